// menus.pack: fixture.pack plus the content the classic menus read, built from
// fixture_pack_entries(): courses 1 to 4 in a complete version-2 GP catalogue, courses 5 and 6 in
// a battle catalogue, a driver roster that fills a second driver page, the frontend motion section
// with its heading block, and a small picture or animation of its own colour for every image id
// that the classic menu screens, headings, countdown and pause menu draw.
//
// The CTest fixture "menus_pack" writes it to <build>/fixture/menus.pack; test files named
// *_menus_test.cpp require that fixture and find the path in TOVA_MENUS_PACK (load it with
// fixture_pack_load). Contents: tests/support/README.md.
#pragma once

#include <cstdint>
#include <vector>

#include "support/raw_pack.h"

constexpr uint32_t MENUS_PACK_FIRST_ROSTER_DRIVER = 20;  // roster drivers 20..27, classes 0..7
constexpr uint32_t MENUS_PACK_ROSTER_COUNT = 8;
constexpr uint32_t MENUS_PACK_FRAME_IMAGE_BASE = 0x30000;  // animation frames, in order of use
constexpr const char* MENUS_PACK_ENV = "TOVA_MENUS_PACK";
constexpr uint32_t MENUS_PACK_TIME_GLYPHS = 0x23803;
constexpr uint32_t MENUS_PACK_TIME_GLYPH_CELLS = 14;
// The records and ghost rules (kind 94) name images 0x23860.. (base, stored counts 0..10,
// received counts 0..2) and sequence frames 0x23880 + 8 x sequence + frame (2 or 8 frames).
constexpr uint32_t MENUS_PACK_GHOST_RULES_IMAGES = 0x23860;
constexpr uint32_t MENUS_PACK_GHOST_SEQUENCE_FRAMES = 0x23880;

// Audio: every base-game song id 1 to 402 is a short song on voice bank 1 with the standard tuning
// (audio_payloads.h). Most are silent; these are not. Song n's default player is n % 11, except
// the course songs 3 to 7 (player 0), the engine songs C 26 to 33 (player 3), the countdown
// beeps 114 and 115 (player 7) and the pause jingle 142 (player 9).
constexpr uint16_t MENUS_PACK_SONG_TONE = 1;             // a key-36 square (128 Hz), ticks 0 to 95
constexpr uint16_t MENUS_PACK_SONG_PCM_LOOP = 2;         // a key-60 PCM note every 64 ticks, for ever
constexpr uint16_t MENUS_PACK_SONG_FINISH_LOOP = 101;    // FIN1 entry 0's delayed song: the square, looping
constexpr uint16_t MENUS_PACK_SONG_SQUARE_2ND = 0x8001;  // second game: a duty-3 square held at 440 Hz
constexpr uint16_t MENUS_PACK_SONG_T7Q = 0x4001;         // third game: t7q_two_channel_song
constexpr uint16_t MENUS_PACK_SONG_T7Q_EFFECT = 0x6000;  // its effect 0 (parameter 0), player 10
// The default player of base-game song `song` (1 to 402).
uint8_t menus_pack_song_player(uint16_t song);

// The colour of cell `cell` of the time glyph strip.
uint32_t menus_pack_glyph_colour(uint32_t cell);

// One kind-15 section of the menu art: a picture, or an animation whose frames are pictures.
struct menus_pack_art {
    uint32_t id;
    uint8_t animation;       // 1 for "TOVAANI1"
    uint16_t width, height;  // pictures only
    int16_t anchor_x, anchor_y;
    uint32_t colour;  // pictures: 0xAARRGGBB of every pixel (distinct per picture)
};

// The menu art in the order written (frames of animations included, after their animation).
std::vector<menus_pack_art> menus_pack_art_list();

// Every section, sorted by kind and content id.
std::vector<raw_pack_entry> menus_pack_entries();
std::vector<uint8_t> menus_pack_image();
// Writes the image to `path` through "%s.tmp" and a rename; 0 on success, else the write's status.
int menus_pack_write(const char* path);
// The path in TOVA_MENUS_PACK, or null when unset or empty.
const char* menus_pack_path();
