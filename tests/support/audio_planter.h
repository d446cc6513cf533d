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

// The song ids the rule tables name (defaults: the values the converter tests check).
struct audio_rule_songs {
    uint16_t engine_first = 1;                                         // the 32 engine values at 0xECB88: first, first + 1, ...
    uint16_t hazard_a_first = 10;                                      // 32 at 0xECC08
    uint16_t hazard_b_first = 50;                                      // 32 at 0xECBC8
    uint16_t reaction_a_first = 100;                                   // 16 at 0xECC88
    uint16_t reaction_b_first = 120;                                   // 16 at 0xECC68
    std::array<uint16_t, 9> optional = {0, 402, 1, 0, 5, 6, 7, 8, 0};  // at 0xD92E8
    std::array<uint32_t, 8> cues = {1, 2, 3, 4, 5, 6, 7, 402};         // at 0xDBC48
};

// Valid sources of all four rule tables (with the player table as above), and the length
// table with entry k = k.
[[nodiscard]] bool audio_plant_rules(synthetic_cartridge& cart, const audio_rule_songs& songs = {});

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
constexpr uint64_t AUDIO_STD_GROUP_A = AUDIO_STD_GROUP_B - 60;   // song 3's group (bank 1), 5 voices
constexpr uint64_t AUDIO_STD_NESTED = 0x210000;                  // 2 entries, then the split table
constexpr uint64_t AUDIO_STD_PCM = 0x220000;
constexpr uint64_t AUDIO_STD_WAVE = 0x220100;
constexpr uint64_t AUDIO_STD_TRACKS = 0x230000;
[[nodiscard]] bool audio_plant_standard(synthetic_cartridge& cart);

// The standard source as the game's whole song table: songs 1 and 3 as above and every other id
// from 2 to 402 a song of one track on group B, its header at AUDIO_GAME_HEADERS + 12 (id - 2).
// Ids up to AUDIO_GAME_LAST_MUSIC and 402 are music (one note looping for ever on player 0: the
// menus', courses' and finish songs the rules name; song 1 loops on player 3); the others are
// sounds and voices (one short note on player 4 + id % 7, never a music player). Both tracks
// select group B's square voice, so that every song is heard. A real cartridge fills every id
// the game plays (menu music, menu sounds, voices, race music and cues), so synthetic.pack
// plants them all.
constexpr uint64_t AUDIO_GAME_TRACK = AUDIO_STD_TRACKS + 0x300;
constexpr uint64_t AUDIO_GAME_LOOP_TRACK = AUDIO_STD_TRACKS + 0x340;
constexpr uint64_t AUDIO_GAME_HEADERS = AUDIO_STD_TRACKS + 0x1000;
constexpr uint32_t AUDIO_GAME_LAST_MUSIC = 60;
// The rule tables of the whole game name sounds outside the music: engine songs 201 to 232,
// hazard voices 240 to 271 and 160 to 191, reactions 100 to 115 and 120 to 135, the optional
// songs 0, 280, 281, 0, 285 to 288, 0 and the character cues 290 to 297. Only the finish scripts
// (lead songs 41 and 402, songs 40, 42, 402 and 1) and the lap song 1 name music.
extern const audio_rule_songs AUDIO_GAME_RULE_SONGS;
[[nodiscard]] bool audio_plant_game(synthetic_cartridge& cart);
