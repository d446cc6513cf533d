// Race sound rule tables read from the pack: the engine sound rules ("ENG1", kind 68), the
// surface sound rules of a course ("SRF1", kind 70), the hazard sound rules ("HAZ1", kind 71)
// with the character voice cue table, and the finish sound rules ("FIN1", kind 72). The loaders check
// every field and copy into the caller's record only when all checks pass.
//
// Owned by the pack: the race opener loads them with the course, and the race engines and the
// audio engine above only read them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/asset_pack.h"
#include "pack/song_id.h"

constexpr uint16_t ORVANE_AUDIO_MAX_VOLUME = 1023;

// One engine class: how the engine revs.
struct orvane_engine_rev_group {
    int16_t rev_limit;         // at least 1
    int16_t rev_step_up;       // at least 0
    int16_t rev_step_down[3];  // each 0 or below
};

struct orvane_engine_sound_rules {
    orvane_engine_rev_group rev_groups[3];  // by engine class
    uint16_t volume_curve[8][16];           // by driver, 16 steps; each at most 256
    int16_t engine_songs[4][8];             // four lists of one song per driver; each nonzero
    int16_t tire_songs[4];                  // each nonzero
};

struct orvane_character_audio_cue {
    uint16_t song;    // 1 to 402
    uint16_t volume;  // at most 1023
};

// The character voice cue table (130 bytes as stored).
struct orvane_character_audio_rules {
    uint16_t voice_songs[8];              // by driver, 1 to 402
    orvane_character_audio_cue cues[16];  // two per driver: drivers 0 to 7, then 0 to 7 again
    uint16_t optional_songs[9];           // at most 402, 0 = none
    uint16_t horn_songs[8];               // by driver, 1 to 402
    uint16_t character_songs[8];          // by driver, 1 to 402
};

// Three tables of 32 songs read as one run of 16-bit entries (the race voices index entries 32
// to 95), then the character voice cue table. Parts that the section's format lacks stay zero.
struct orvane_hazard_sound_rules {
    int16_t hazard_songs[3][32];  // each 1 to 402 when present
    orvane_character_audio_rules character;
};

// The sound of each road surface type of one course.
struct orvane_surface_sound_rules {
    uint16_t songs[16];     // 0 = none, else below 403
    uint8_t intervals[16];  // below 16
    uint8_t extra;          // the low byte of the section's last word
    uint8_t zero;
};

// A finish jingle: the first song at once (0 = none), the delayed song after the delay.
struct orvane_finish_entry {
    uint16_t first_song;    // at most 402
    uint16_t delay;         // ticks, not 0
    uint16_t delayed_song;  // 1 to 402
};

struct orvane_finish_sound_rules {
    orvane_finish_entry entries[4];
    uint16_t battle_win_song;     // 1 to 402
    uint16_t battle_lose_song;    // 1 to 402
    uint16_t lap_song;            // 1 to 402
    uint16_t final_lap_duration;  // ticks, not 0
};

static_assert(sizeof(orvane_character_audio_rules) == 130);
static_assert(offsetof(orvane_hazard_sound_rules, character) == 192);

// 1 when the pack's kind-68 section (content id 1, version 3, 380 bytes) passes every check and
// *out holds it; 0 otherwise, *out untouched.
int orvane_engine_sound_rules_load(const orvane_asset_pack* pack, orvane_engine_sound_rules* out);
// The same checks on a section's payload alone (the importer checks what it writes with it).
int orvane_engine_sound_rules_parse(const uint8_t* payload, uint64_t size, orvane_engine_sound_rules* out);

// 1 when the pack's kind-71 section (content id 1, version 1; 140, 204 or 334 bytes for the
// formats 2, 3 and 4) passes every check and *out holds it; 0 otherwise, *out untouched.
int orvane_hazard_sound_rules_load(const orvane_asset_pack* pack, orvane_hazard_sound_rules* out);
// The same checks except the character voice cue table's, which the caller checks itself (the
// menus start without character voices when it is out of range). The format version 2 to 4,
// or 0 when refused (*out untouched).
int orvane_hazard_sound_rules_read(const orvane_asset_pack* pack, orvane_hazard_sound_rules* out);

// 1 when every song and volume of the table is in range; 0 otherwise or for null.
int orvane_character_audio_rules_valid(const orvane_character_audio_rules* rules);

// 1 when the pack's kind-70 section of the course (version 2, 60 bytes) passes every check and
// *out holds it; 0 otherwise, *out untouched.
int orvane_surface_sound_rules_load(const orvane_asset_pack* pack, uint32_t course, orvane_surface_sound_rules* out);

// 1 when the pack's kind-72 section (content id 1, version 1, 40 bytes) passes every check and
// *out holds it; 0 otherwise, *out untouched.
int orvane_finish_sound_rules_load(const orvane_asset_pack* pack, orvane_finish_sound_rules* out);
