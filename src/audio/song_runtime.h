// A base-game song in play. The song runtime owns a sequence player and is its event sink: it
// keeps per-track controls, starts notes as voices in the PCM or tone mixer, releases them when
// their length runs out, and advances song time at the song's tempo once per audio frame. The
// pack song finds and validates a song's sections in the pack and owns everything the runtime
// points at, so that after a rebind it may be moved or copied as plain memory.
#pragma once

#include <cstdint>

#include "audio/pcm_mixer.h"
#include "audio/psg_mixer.h"
#include "audio/sequence_player.h"
#include "audio/song_sections.h"
#include "pack/asset_pack.h"

enum orvane_audio_runtime_status : uint32_t {
    ORVANE_AUDIO_RUNTIME_OK = 0,
    ORVANE_AUDIO_RUNTIME_INVALID_ARGUMENT = 1,
    ORVANE_AUDIO_RUNTIME_BAD_BANK = 2,
    ORVANE_AUDIO_RUNTIME_BAD_VOICE = 3,
    ORVANE_AUDIO_RUNTIME_MISSING_SAMPLE = 4,
    ORVANE_AUDIO_RUNTIME_PLAYER_ERROR = 5,
};

enum orvane_audio_modulation_kind : uint8_t {
    ORVANE_AUDIO_MODULATION_PITCH = 0,
    ORVANE_AUDIO_MODULATION_VOLUME = 1,
    ORVANE_AUDIO_MODULATION_PAN = 2,
};

struct orvane_audio_track_control {
    int16_t bend;  // event argument - 64
    int8_t key_shift;
    int8_t tune;         // event argument - 64
    uint8_t bend_range;  // 2 at start
    uint8_t priority;
    uint8_t modulation_speed;  // 22 at start
    uint8_t modulation_delay;
    uint8_t delay_countdown;
    uint8_t modulation_phase;
    uint8_t modulation_depth;
    uint8_t modulation_kind;
    int8_t modulation_value;
    int16_t pitch_offset;   // from control
    uint8_t volume_factor;  // 64 at start, from control
};

constexpr uint8_t ORVANE_AUDIO_MIXER_KIND_PCM = 1;
constexpr uint8_t ORVANE_AUDIO_MIXER_KIND_PSG = 2;
constexpr uint32_t ORVANE_AUDIO_NOTE_SLOTS = 16;

struct orvane_audio_note_slot {
    orvane_audio_voice voice;  // resolved, with a mapping's key and pan applied
    orvane_audio_mixer_handle handle;
    uint32_t end_tick;
    uint8_t track;
    uint8_t key;
    uint8_t base_key;  // the event key, or a drum map's key
    uint8_t velocity;
    uint8_t mixer_kind;
    uint8_t held;
    uint8_t released;
    uint8_t in_use;
};

struct orvane_audio_song_runtime {
    orvane_audio_sequence_player player;
    const orvane_audio_voice_bank* bank;
    const orvane_audio_sample* samples;
    uint32_t sample_count;
    orvane_audio_pcm_mixer own_pcm;
    orvane_audio_psg_mixer own_psg;
    orvane_audio_pcm_mixer* pcm;  // an outside mixer, or null for the own one
    orvane_audio_psg_mixer* psg;
    uint16_t owner_base;  // track t's voices carry owner base + t
    orvane_audio_track_control controls[ORVANE_AUDIO_MAX_TRACKS];
    orvane_audio_note_slot notes[ORVANE_AUDIO_NOTE_SLOTS];
    uint32_t song_tick;  // the next song tick to process
    uint32_t notes_started;
    uint32_t notes_released;
    uint32_t notes_refused;
    uint16_t accumulator;
    uint16_t tempo_scale;  // 256 = normal
    uint8_t paused;
    uint32_t status;
    // The leading track controls and player cursors, and note slots, that may hold non-zero bytes:
    // a start into outside mixers clears only these.
    uint8_t used_tracks;
    uint8_t used_notes;
};

uint32_t orvane_audio_song_runtime_init(orvane_audio_song_runtime* runtime, const orvane_audio_sequence* sequence,
                                        const orvane_audio_voice_bank* bank, const orvane_audio_sample* samples,
                                        uint32_t sample_count);
uint32_t orvane_audio_song_runtime_advance_frame(orvane_audio_song_runtime* runtime);
// frame: 176 stereo pairs, left first.
uint32_t orvane_audio_song_runtime_render_frame(orvane_audio_song_runtime* runtime, int16_t* frame);
void orvane_audio_song_runtime_mix(orvane_audio_pcm_mixer* pcm, orvane_audio_psg_mixer* psg, int16_t* frame);
uint32_t orvane_audio_song_runtime_control(orvane_audio_song_runtime* runtime, uint16_t track_mask, uint32_t volume,
                                           int16_t pitch);
void orvane_audio_song_runtime_pause(orvane_audio_song_runtime* runtime, int flag);
void orvane_audio_song_runtime_stop(orvane_audio_song_runtime* runtime);
// Stops the song's voices in the mixers but keeps its note slots: for a runtime about to be
// started again, whose init clears them.
void orvane_audio_song_runtime_silence(orvane_audio_song_runtime* runtime);
const char* orvane_audio_runtime_status_name(uint32_t code);

enum orvane_audio_pack_song_status : uint32_t {
    ORVANE_AUDIO_PACK_SONG_OK = 0,
    ORVANE_AUDIO_PACK_SONG_INVALID_ARGUMENT = 1,
    ORVANE_AUDIO_PACK_SONG_MISSING_SEQUENCE = 2,
    ORVANE_AUDIO_PACK_SONG_BAD_SEQUENCE = 3,
    ORVANE_AUDIO_PACK_SONG_MISSING_BANK = 4,
    ORVANE_AUDIO_PACK_SONG_BAD_BANK = 5,
    ORVANE_AUDIO_PACK_SONG_TOO_MANY_SAMPLES = 6,
    ORVANE_AUDIO_PACK_SONG_BAD_SAMPLE = 7,
    ORVANE_AUDIO_PACK_SONG_RUNTIME_ERROR = 8,
    ORVANE_AUDIO_PACK_SONG_BAD_TUNING = 9,
};

constexpr uint32_t ORVANE_AUDIO_MAX_SAMPLES = 256;

constexpr uint32_t ORVANE_AUDIO_SECTION_MEMO = 128;

// One remembered section lookup: the pack's own answer for (kind, content id), and for a song or
// voice bank section its opened view, checked once instead of at every song start. A song's entry
// also keeps its own bank's view, so that a start reads one entry instead of two.
struct orvane_audio_section_memo {
    uint32_t kind;  // 0: empty
    uint32_t content_id;
    int result;
    orvane_asset_pack_section section;
    uint32_t view_status;   // 0: not opened yet, else 1 + the pack song status of the open
    uint32_t bank_status;   // a song's entry: 0 when its bank is not looked up yet, else 1 + that status
    uint32_t start_status;  // a song's entry: 0 when not worked out yet, else 1 + its shared start's status
    orvane_audio_sequence sequence;
    orvane_audio_voice_bank bank;  // a bank's view; in a song's entry, the view of the song's bank
};

// Every sample of a pack and its audio tuning, opened once per pack binding so that starting a
// song does not scan the pack, and the section lookups song starts make, remembered as they are
// first made. The statuses are the ones a pack song init would give for them.
struct orvane_audio_pack_samples {
    const orvane_asset_pack* pack;  // the pack it was filled from; null when never filled
    orvane_audio_tuning tuning;
    orvane_audio_sample samples[ORVANE_AUDIO_MAX_SAMPLES];
    uint32_t sample_count;
    uint32_t sample_status;                                         // OK, TOO_MANY_SAMPLES or BAD_SAMPLE
    uint32_t tuning_status;                                         // OK or BAD_TUNING
    orvane_audio_section_memo sections[ORVANE_AUDIO_SECTION_MEMO];  // by a hash of kind and id
};

// Refills the table from `pack` (an empty table for null), forgetting every remembered lookup.
void orvane_audio_pack_samples_fill(orvane_audio_pack_samples* table, const orvane_asset_pack* pack);
// orvane_asset_pack_find_section on the table's pack, remembered in the table.
int orvane_audio_pack_samples_find(orvane_audio_pack_samples* table, uint32_t kind, uint32_t content_id,
                                   orvane_asset_pack_section* out);
// Song `song_id`'s section and sequence view, opened once and remembered in the table: OK,
// MISSING_SEQUENCE, or BAD_SEQUENCE for a view that does not open or names another song.
uint32_t orvane_audio_pack_samples_sequence(orvane_audio_pack_samples* table, uint32_t song_id,
                                            orvane_asset_pack_section* section, orvane_audio_sequence* view);
// The same for voice bank `bank_id`: OK, MISSING_BANK or BAD_BANK.
uint32_t orvane_audio_pack_samples_bank(orvane_audio_pack_samples* table, uint32_t bank_id,
                                        orvane_audio_voice_bank* view);
// The status orvane_audio_pack_song_init_shared gives song `song_id` on the table's pack, worked out
// once and remembered, with the song's sequence view when OK; nothing is started. For a start
// carried out later, which must then succeed.
uint32_t orvane_audio_pack_samples_start(orvane_audio_pack_samples* table, uint32_t song_id,
                                         orvane_audio_sequence* view);

struct orvane_audio_pack_song {
    orvane_audio_tuning tuning;
    orvane_audio_sequence sequence;
    orvane_audio_voice_bank bank;
    orvane_audio_sample samples[ORVANE_AUDIO_MAX_SAMPLES];  // unused with a shared table
    uint32_t sample_count;
    // A table owned elsewhere that the runtime's samples point into, or null for the own array.
    // Its owner re-points this (orvane_audio_pack_song_share) after moving the song or the table.
    const orvane_audio_pack_samples* shared;
    orvane_audio_song_runtime runtime;
    uint32_t status;
};

uint32_t orvane_audio_pack_song_init(orvane_audio_pack_song* song, const orvane_asset_pack* pack, uint32_t song_id);
// The same song and statuses as orvane_audio_pack_song_init, with the samples and tuning taken from
// `table`, which must have been filled from `pack` and outlive the song; the song's own sample
// array is left as it was (see orvane_audio_pack_song_clear). Given outside mixers (both), the
// song plays on them and its own ones are neither set up nor used; then the song must hold zero
// or an earlier song, and only what that one used is cleared.
uint32_t orvane_audio_pack_song_init_shared(orvane_audio_pack_song* song, const orvane_asset_pack* pack,
                                            uint32_t song_id, orvane_audio_pack_samples* table,
                                            orvane_audio_pcm_mixer* pcm = nullptr,
                                            orvane_audio_psg_mixer* psg = nullptr);
void orvane_audio_pack_song_rebind(orvane_audio_pack_song* song);
// Zeroes the song but for its own sample array, which only a plain init writes: songs that always
// start from a shared table keep that array as it was (zero) and need not clear it again.
void orvane_audio_pack_song_clear(orvane_audio_pack_song* song);
// Re-points a song started with a shared table at `table` (its new address), then rebinds it.
void orvane_audio_pack_song_share(orvane_audio_pack_song* song, const orvane_audio_pack_samples* table);
uint32_t orvane_audio_pack_song_render_frame(orvane_audio_pack_song* song, int16_t* frame);
void orvane_audio_pack_song_pause(orvane_audio_pack_song* song, int flag);
uint32_t orvane_audio_pack_song_control(orvane_audio_pack_song* song, uint16_t track_mask, uint32_t volume,
                                        int16_t pitch);
const char* orvane_audio_pack_song_status_name(uint32_t code);
