// Writers of the base-game song sections from their layouts (sequence "TOVAAUD1" with an event
// writer, voice bank "TOVAVOC1", sample "TOVASMP1", audio tuning "TOVAPRI1"), and the named
// songs the audio tests share. Every field can be set, so malformed payloads are one change
// away from valid ones; sizes and offsets are derived unless a test forces them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "support/raw_pack.h"

// ---- Sequence (kind 16) ----

struct audio_event {
    uint32_t tick = 0;
    uint32_t target = 0;
    uint16_t argument = 0;
    uint8_t track = 0;
    uint8_t type = 0;
    uint8_t key = 0;
    uint8_t velocity = 0;
    uint16_t reserved = 0;
};

// Appends events in the order given (the caller keeps ticks non-decreasing); each call returns
// the index of the event it added, so a jump can name its target.
struct audio_event_writer {
    std::vector<audio_event> events;

    uint32_t add(const audio_event& e);
    uint32_t end(uint8_t track, uint32_t tick);                                                   // type 1
    uint32_t tempo(uint8_t track, uint32_t tick, uint16_t half_tempo);                            // type 2
    uint32_t control(uint8_t track, uint32_t tick, uint8_t type, uint16_t value);                 // types 3 to 14
    uint32_t voice(uint8_t track, uint32_t tick, uint16_t index);                                 // type 5
    uint32_t note(uint8_t track, uint32_t tick, uint8_t key, uint8_t velocity, uint16_t length);  // 15
    uint32_t held(uint8_t track, uint32_t tick, uint8_t key, uint8_t velocity);                   // type 16
    uint32_t note_off(uint8_t track, uint32_t tick, uint8_t key);                                 // type 17
    uint32_t variable(uint8_t track, uint32_t tick, uint8_t index, uint8_t value);                // type 18
    uint32_t jump(uint8_t track, uint32_t tick, uint32_t target);                                 // type 19
    uint32_t marker(uint8_t track, uint32_t tick);                                                // type 20
};

struct audio_sequence_spec {
    uint16_t song_id = 1;
    uint16_t version = 2;
    uint16_t header_size = 32;
    uint8_t track_count = 1;
    uint8_t priority = 0;
    uint8_t header_byte = 0;
    uint8_t default_player = 0;
    uint16_t bank_id = 1;
    std::vector<audio_event> events;
    std::optional<uint32_t> event_count;  // forced header values
    std::optional<uint32_t> event_offset;
    std::optional<uint32_t> total_size;
};

std::vector<uint8_t> audio_write_sequence(const audio_sequence_spec& spec);

// ---- Voice bank (kind 17) ----

struct audio_voice_spec {
    uint8_t type_bits = 0;
    uint8_t key = 60;
    uint8_t unused = 0;
    uint8_t pan = 0;  // below 128: centre
    uint8_t attack = 255;
    uint8_t decay = 0;
    uint8_t sustain = 255;
    uint8_t release = 0;
    uint8_t kind = 1;
    uint8_t reserved[3] = {0, 0, 0};
    uint32_t value = 1;  // sample id, duty, wave sample id or noise width
    uint16_t first_mapping = 0;
    uint16_t mapping_count = 0;
};

struct audio_mapping_spec {
    uint8_t low_key = 0;
    uint8_t high_key = 0;
    uint16_t voice = 0;
    uint8_t key = 60;
    uint8_t pan = 0;
    uint16_t reserved = 0;
};

std::vector<uint8_t> audio_write_bank(uint16_t bank_id, const std::vector<audio_voice_spec>& voices,
                                      const std::vector<audio_mapping_spec>& mappings = {});

// Voices of each playable kind with the values the named songs use.
audio_voice_spec audio_pcm_voice(uint16_t sample_id, bool fixed_rate = false);
audio_voice_spec audio_square_voice(uint8_t channel, uint8_t duty);  // channel 1 or 2
audio_voice_spec audio_wave_voice(uint16_t wave_id);
audio_voice_spec audio_noise_voice(uint8_t width);

// ---- Sample (kind 18) ----

struct audio_sample_spec {
    uint16_t sample_id = 1;
    uint8_t encoding = 1;
    uint8_t flags = 0;
    uint32_t rate = 10512 * 1024;
    std::optional<uint32_t> length;  // else the data size (PCM) or 32 (wave)
    uint32_t loop_start = 0;
    std::vector<uint8_t> data;
    std::optional<uint32_t> data_offset;
    std::optional<uint32_t> total_size;
    uint32_t reserved = 0;
};

std::vector<uint8_t> audio_write_sample(const audio_sample_spec& spec);
std::vector<uint8_t> audio_write_pcm_sample(uint16_t id, uint32_t rate, const std::vector<int8_t>& data,
                                            bool loop = false, uint32_t loop_start = 0);
std::vector<uint8_t> audio_write_wave_sample(uint16_t id, const uint8_t (&steps)[16]);

// ---- Audio tuning (kind 69, content id 1) ----

struct audio_tuning_tables {
    uint32_t frequency[12];
    int16_t tone[12];
    uint8_t noise[60];
};

// Tables in which a square at key 36 has x = 1024, so it sounds at 131072 / 1024 = 128 Hz; a PCM
// voice of rate 10512 x 1024 at key 60 plays close to one sample per output sample.
audio_tuning_tables audio_standard_tuning();
// The 132 table bytes in section order.
std::vector<uint8_t> audio_tuning_table_bytes(const audio_tuning_tables& tables);
// A whole section payload: 23 bytes for version 1, 155 with the tables for version 2.
std::vector<uint8_t> audio_write_tuning(const audio_tuning_tables& tables, uint16_t version = 2,
                                        const uint8_t (*flags)[11] = nullptr);

// ---- Named songs ----
// One pack holds them all: the standard tuning, voice bank 1 (voice 0 square on channel 1 with
// duty 2, voice 1 PCM of sample 1, voice 2 wave 0x8000, voice 3 noise), the looped PCM sample 1
// (length 100, loop start 40), the wave sample 0x8000, and these songs.
constexpr uint16_t AUDIO_SONG_SQUARE = 1;    // one track: a key-36 square note ticks 0-95, end at 120
constexpr uint16_t AUDIO_SONG_PCM_LOOP = 2;  // one track looping for ever: a key-60 PCM note every 64 ticks
constexpr uint16_t AUDIO_SONG_SILENT = 3;    // one track that ends at tick 0
constexpr uint16_t AUDIO_FIXTURE_BANK = 1;
constexpr uint16_t AUDIO_FIXTURE_PCM_SAMPLE = 1;
constexpr uint16_t AUDIO_FIXTURE_WAVE_SAMPLE = 0x8000;

std::vector<uint8_t> audio_fixture_bank();
std::vector<uint8_t> audio_fixture_pcm_sample();
std::vector<uint8_t> audio_fixture_wave_sample();
audio_sequence_spec audio_square_song();
audio_sequence_spec audio_pcm_loop_song();
audio_sequence_spec audio_silent_song();
// The pack entries of everything above (kinds 16, 17, 18, 69), in directory order.
std::vector<raw_pack_entry> audio_fixture_entries();
std::vector<uint8_t> audio_fixture_pack();

// ---- Second-game sequence (kind 112, "TOVANSQ1") ----

struct wrz_region_spec {
    uint8_t low_key = 0;
    uint8_t high_key = 127;
    uint8_t kind = 2;  // 1 sample, 2 square, 3 noise
    uint8_t root_key = 69;
    uint8_t attack = 127;
    uint8_t decay = 127;
    uint8_t sustain = 127;
    uint8_t release = 127;
    uint8_t pan = 64;
    uint8_t reserved = 0;
    uint16_t value = 3;  // sample index or duty
};

struct wrz_sample_spec {
    uint8_t format = 0;  // 0 8-bit, 1 16-bit, 2 IMA ADPCM
    uint8_t loops = 0;
    uint16_t timer = 1594;  // about 10512 Hz
    uint32_t loop_start = 0;
    uint32_t length = 0;  // 0: derived from the data
    std::vector<uint8_t> data;
    std::optional<uint32_t> data_size;  // forced
};

struct wrz_sequence_spec {
    uint16_t version = 2;
    std::optional<uint16_t> header_size;
    uint8_t volume = 127;
    uint8_t default_player = 0;
    uint16_t follow_on = 0;
    std::vector<uint8_t> events;
    uint32_t start_offset = 0;
    std::vector<std::pair<uint16_t, uint16_t>> programs = {{0, 1}};  // first region, count
    std::vector<wrz_region_spec> regions = {wrz_region_spec{}};
    std::vector<wrz_sample_spec> samples;
};

std::vector<uint8_t> wrz_write_sequence(const wrz_sequence_spec& spec);
// Event bytes: a variable-length number, and a note (key, velocity, length).
void wrz_put_varlen(std::vector<uint8_t>& events, uint32_t value);
void wrz_put_note(std::vector<uint8_t>& events, uint8_t key, uint8_t velocity, uint32_t length);
// Named fixtures: a duty-3 square held at its root key; a looping ADPCM sample played once.
wrz_sequence_spec wrz_square_song();
wrz_sequence_spec wrz_adpcm_loop_song();

// ---- Third-game sequence (kind 115, "TOVAT7QS") ----

struct t7q_sound_spec {
    uint16_t sample = 0xFFFF;
    float tuning = 1.0f;
};

struct t7q_instrument_spec {
    uint8_t present = 1;
    uint8_t range_low = 0;
    uint8_t range_high = 127;
    uint8_t release_rate = 0;
    uint32_t envelope = 0;  // offset in the data area
    t7q_sound_spec low;
    t7q_sound_spec normal;
    t7q_sound_spec high;
};

struct t7q_drum_spec {
    uint8_t present = 1;
    uint8_t release_rate = 0;
    uint8_t pan = 64;
    uint32_t envelope = 0;
    uint16_t sample = 0xFFFF;
    float tuning = 1.0f;
};

// Offsets are in the data area.
struct t7q_sample_spec {
    uint32_t frames = 0;
    uint32_t frames_size = 0;
    uint32_t codebook = 0;
    uint32_t loop_start = 0;
    uint32_t loop_end = 0;
    uint32_t loop_count = 0;
    uint32_t loop_state = 0;
};

struct t7q_sequence_spec {
    uint16_t version = 1;
    uint16_t header_size = 72;
    uint8_t default_player = 0;
    uint8_t initial_variation = 0;
    uint16_t follow_on = 0;
    std::array<uint8_t, 8> effect_entries{};
    std::array<uint8_t, 8> effect_players{255, 255, 255, 255, 255, 255, 255, 255};
    std::vector<uint8_t> script;
    std::vector<t7q_instrument_spec> instruments;
    std::vector<t7q_drum_spec> drums;
    std::vector<t7q_sample_spec> samples;
    std::vector<uint8_t> data;                 // the data area, big-endian pieces from the t7q_put_* builders
    std::optional<uint32_t> instrument_count;  // forced header values
    std::optional<uint32_t> drum_count;
    std::optional<uint32_t> script_size;
};

// Header, script, instrument, drum and sample tables (each table 4-aligned), then the data area.
std::vector<uint8_t> t7q_write_sequence(const t7q_sequence_spec& spec);
// Data-area pieces; each appends big-endian bytes and returns the offset where it starts.
uint32_t t7q_put_envelope(std::vector<uint8_t>& data, const std::vector<std::pair<int16_t, int16_t>>& entries);
uint32_t t7q_put_codebook(std::vector<uint8_t>& data, const std::vector<std::array<int16_t, 16>>& predictors,
                          uint32_t order = 2);
uint32_t t7q_put_words(std::vector<uint8_t>& data, const std::vector<int16_t>& words);
uint32_t t7q_put_bytes(std::vector<uint8_t>& data, const std::vector<uint8_t>& bytes);
// One 9-byte frame: scale, predictor and sixteen signed 4-bit codes.
std::vector<uint8_t> t7q_frame(uint8_t scale, uint8_t predictor, const std::array<int8_t, 16>& codes);

// The named fixture: two channels and one effect. Channel 0 loops three notes of instrument 0 (a
// looping VADPCM sample with an envelope); channel 1 (effect 0's channel, entry 0x11, player 10)
// waits for the effect: then it stops channel 0, plays one square-wave note whose key is 0x20 plus
// the effect parameter (a script patch), and writes -128 to its port 7.
t7q_sequence_spec t7q_two_channel_song();

// ---- Race sound rules: surfaces (kind 70, "SRF1") and finish jingles (kind 72, "FIN1") ----

struct srf1_spec {
    uint16_t version = 2;
    uint16_t surface_count = 16;
    std::array<uint16_t, 16> songs{};  // 0 = none
    std::array<uint8_t, 16> intervals{};
    uint32_t extra = 0;
};
// 60 bytes.
std::vector<uint8_t> srf1_write(const srf1_spec& spec);

struct fin1_spec {
    uint16_t version = 2;
    uint16_t entry_count = 4;
    // first song, delay, delayed song of entries 0 to 3
    std::array<std::array<uint16_t, 3>, 4> entries{{{0, 30, 101}, {102, 60, 103}, {104, 90, 105}, {106, 120, 107}}};
    uint16_t battle_win_song = 110;
    uint16_t battle_lose_song = 111;
    uint16_t lap_song = 112;
    uint16_t final_lap_duration = 180;
};
// 40 bytes.
std::vector<uint8_t> fin1_write(const fin1_spec& spec);
