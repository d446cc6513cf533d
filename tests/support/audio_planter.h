// Audio sources for converter tests: the sound rule tables, the note length table, the song
// table with song headers, track command streams, voice groups and samples, planted at the
// fixed offsets of the supported release on a synthetic cartridge. Every value is chosen here
// from the layouts; nothing comes from a cartridge.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "support/synthetic_cartridge.h"

constexpr uint64_t AUDIO_SONG_TABLE = 0x102498;
constexpr uint64_t AUDIO_LENGTH_TABLE = 0xF3444;
constexpr uint64_t AUDIO_EMPTY_HEADER = 0x1FFFF0;  // the shared header of every empty song slot
constexpr uint32_t AUDIO_SONG_COUNT = 402;

// The music player table (11 entries of 12 bytes, the priority flag in the last halfword)
// lies just below the song table. Top-level voice groups end at the next group or the song
// table, so the highest group runs on through this table: its entries are planted as square
// voices (type 1, key 60, duty 0) and a test's last group should end at AUDIO_PLAYER_TABLE.
constexpr uint64_t AUDIO_PLAYER_TABLE = 0x102414;

// Valid sources of all four rule tables (with the player table as above), and the length
// table with entry k = k.
[[nodiscard]] bool audio_plant_rules(synthetic_cartridge& cart);

struct audio_song_spec {
    uint32_t id;
    uint64_t header;  // where the header goes
    uint64_t group;   // voice group offset
    std::vector<uint64_t> tracks;
    uint16_t player = 0;
    uint8_t priority = 0;
    uint8_t byte3 = 0;
};

// The whole song table (entries of songs not listed name AUDIO_EMPTY_HEADER, track count 0)
// and the listed headers.
[[nodiscard]] bool audio_plant_songs(synthetic_cartridge& cart, std::span<const audio_song_spec> songs);

// A track command stream being written at a known cartridge offset.
struct audio_track {
    uint64_t base;
    std::vector<uint8_t> bytes;

    uint64_t here() const { return base + bytes.size(); }
    audio_track& raw(std::initializer_list<uint8_t> b);
    audio_track& wait(uint8_t k) { return raw({static_cast<uint8_t>(0x80 + k)}); }
    audio_track& fine() { return raw({0xB1}); }
    audio_track& pattern_end() { return raw({0xB4}); }
    audio_track& go_to(uint64_t target);
    audio_track& call(uint64_t target);
    audio_track& memacc(uint8_t op, uint8_t address, uint8_t value) { return raw({0xB9, op, address, value}); }
    audio_track& param(uint8_t command, uint8_t value) { return raw({command, value}); }
    // A note (0xD0-0xFF) or tie (0xCF) with whatever optional argument bytes are given.
    audio_track& note(uint8_t command, std::initializer_list<uint8_t> args = {});
};

[[nodiscard]] bool audio_plant_track(synthetic_cartridge& cart, const audio_track& track);

using audio_entry = std::array<uint8_t, 12>;
// Direct entries: type low bits 0 PCM, 1/2 square, 3 wave, 4 noise; word is the pointer target
// (PCM, wave: a cartridge offset) or the duty / noise mode.
audio_entry audio_direct(uint8_t type, uint8_t key, uint64_t sample_or_word, uint8_t pan = 0,
                         std::array<uint8_t, 4> adsr = {1, 2, 3, 4});
audio_entry audio_key_split(uint64_t nested_group, uint64_t split_table, uint8_t type = 0x40);
audio_entry audio_drum_map(uint64_t nested_group, uint8_t type = 0x80);

[[nodiscard]] bool audio_plant_group(synthetic_cartridge& cart, uint64_t offset, std::span<const audio_entry> entries);
// A PCM sample of data.size() = L + 1 bytes; status 0x4000 loops.
[[nodiscard]] bool audio_plant_pcm(synthetic_cartridge& cart, uint64_t offset, uint16_t status, uint32_t rate,
                                   uint32_t loop_start, std::span<const uint8_t> data);
[[nodiscard]] bool audio_plant_wave(synthetic_cartridge& cart, uint64_t offset, uint8_t fill);

// Direct edits of planted bytes (tests that change one field after planting).
void audio_poke16(synthetic_cartridge& cart, uint64_t offset, uint16_t value);
void audio_poke32(synthetic_cartridge& cart, uint64_t offset, uint32_t value);

// A complete small audio source: the rules, two songs (ids 1 and 3; id 2 empty) on two voice
// groups (B holds 2 entries and the 11 player-table voices), with a PCM voice, a wave voice, a square voice, a key split and a drum map. The
// offsets are the constants below.
constexpr uint64_t AUDIO_STD_GROUP_B = AUDIO_PLAYER_TABLE - 24;  // song 1's group (bank 2), 13 voices
constexpr uint64_t AUDIO_STD_GROUP_A = AUDIO_STD_GROUP_B - 60;    // song 3's group (bank 1), 5 voices
constexpr uint64_t AUDIO_STD_NESTED = 0x210000;                   // 2 entries, then the split table
constexpr uint64_t AUDIO_STD_PCM = 0x220000;
constexpr uint64_t AUDIO_STD_WAVE = 0x220100;
constexpr uint64_t AUDIO_STD_TRACKS = 0x230000;
[[nodiscard]] bool audio_plant_standard(synthetic_cartridge& cart);

// The standard source with every other song id playable too (what a race needs of a real
// release): ids 2 and 4 to 402 share one header whose one track plays two notes of group A's
// square voice, on player id mod 11.
constexpr uint64_t AUDIO_STD_RACE_HEADER = 0x200080;
constexpr uint64_t AUDIO_STD_RACE_TRACK = AUDIO_STD_TRACKS + 0x300;
[[nodiscard]] bool audio_plant_standard_every_song(synthetic_cartridge& cart);
