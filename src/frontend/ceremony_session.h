// The award ceremony's session: a finished Pallo GP cup closed into the podium, the player's
// place, grade and coins, and the clock-level rules of the ceremony that do not depend on the
// stage: the songs, the sound cues of each tick, the tick from which it waits for the player and
// the five-state presentation timeline (entrance, settle, waiting, fade-out, done).
#pragma once

#include <cstdint>

#include "frontend/cup_session.h"
#include "frontend/gp_progress.h"
#include "pack/gp_ceremony_asset.h"

struct orvane_gp_ceremony_session {
    uint8_t cup;            // 0..4
    uint8_t cup_set;        // 0, 1 or 3
    uint8_t engine_class;   // 0..2
    uint8_t course_header;  // of the final race; printed by a failed set-up
    uint8_t player_character;
    uint8_t place;  // 0 = first
    uint8_t podium_characters[3];
    uint8_t rank_grade;  // 0 best .. 7
    int16_t driving_score;
    uint16_t coin_total;         // at most 396
    uint8_t extra_cup_unlocked;  // filled by the progress step
    uint8_t ultren_cup_unlocked;
    uint16_t main_song;  // 56 on the podium, else 59
    uint8_t branch;      // 6 on the podium, else 11
    uint8_t pending[2];
    uint32_t course_ids[4];
    uint32_t voice_roster_id;  // the player's driver, stored by the host
    uint32_t race_ticks[4];    // carried, not read
    uint32_t race_centiseconds[4];
    uint8_t race_places[4];
    uint8_t race_coins[4];  // each 0..99
    uint8_t race_points[4];
    uint32_t voice_override;  // 0: the player's character speaks; else 1 + the voice's class
};

constexpr uint16_t ORVANE_CEREMONY_SONG_PODIUM_INTRO = 55;
constexpr uint16_t ORVANE_CEREMONY_SONG_PODIUM = 56;
constexpr uint16_t ORVANE_CEREMONY_SONG_OTHER_INTRO = 57;
constexpr uint16_t ORVANE_CEREMONY_SONG_OTHER = 59;
constexpr uint8_t ORVANE_CEREMONY_BRANCH_PODIUM = 6;
constexpr uint8_t ORVANE_CEREMONY_BRANCH_OTHER = 11;
constexpr uint32_t ORVANE_CEREMONY_MAX_CUES = 6;
// Entries of the audio director's character voice cue table the ceremony reads (57 + voice).
constexpr uint32_t ORVANE_CEREMONY_VOICE_TABLE_SIZE = 65;

enum : uint32_t {
    ORVANE_CEREMONY_ENTRANCE = 0,
    ORVANE_CEREMONY_SETTLE = 1,
    ORVANE_CEREMONY_WAITING = 2,
    ORVANE_CEREMONY_FADE = 3,
    ORVANE_CEREMONY_DONE = 4,
};

struct orvane_gp_ceremony_presentation {
    uint32_t state;  // 0..4
    uint32_t timer;
    uint32_t entrance_ticks, settle_ticks, fade_ticks;
};

inline bool orvane_gp_ceremony_on_podium(const orvane_gp_ceremony_session* s) { return s->place <= 2; }

// 0 and out filled; 1 for a null pointer; 2 when the cup session is not a finished, consistent
// Pallo GP cup (out untouched).
int orvane_gp_ceremony_session_init(orvane_gp_ceremony_session* out, const orvane_gp_cup_session* cup);
// The rank grade 0..7 from the player's cup points and the driving score.
uint8_t source_performance_rating(uint8_t points, int16_t driving_score);
// The song to start at `tick`, or 0.
uint16_t orvane_gp_ceremony_song_at(const orvane_gp_ceremony_session* session, uint32_t tick);
// The tick from which the ceremony waits for the player; 0 for a null pointer.
uint32_t orvane_gp_ceremony_input_tick(const orvane_gp_ceremony_session* session,
                                       const orvane_gp_ceremony_asset* stage);
// The tick of the main song: 730 on the podium, 1338 otherwise.
uint32_t orvane_gp_ceremony_main_song_tick(const orvane_gp_ceremony_session* session);
// Writes the cues of `tick` (room for six) and returns their number; voice_table (65 entries or
// more) may be null when there is no audio.
uint32_t orvane_gp_ceremony_cues_at(const orvane_gp_ceremony_session* session, const orvane_gp_ceremony_asset* stage,
                                    const uint16_t* voice_table, uint32_t tick, uint16_t* out);

// 1, or 0 for a null record or a duration out of range (entrance and settle 1..3600, fade 1..600).
int orvane_gp_ceremony_presentation_init(orvane_gp_ceremony_presentation* p, uint32_t entrance, uint32_t settle,
                                         uint32_t fade);
void orvane_gp_ceremony_presentation_tick(orvane_gp_ceremony_presentation* p, int continue_pressed);
// 1 when it jumped from the entrance or settle state to waiting.
int orvane_gp_ceremony_presentation_skip(orvane_gp_ceremony_presentation* p);

// The part of the session that recording the cup reads and writes, and the unlock notices back.
orvane_gp_ceremony_outcome orvane_gp_ceremony_outcome_of(const orvane_gp_ceremony_session* session);
void orvane_gp_ceremony_take_unlocks(orvane_gp_ceremony_session* session, const orvane_gp_ceremony_outcome* outcome);
