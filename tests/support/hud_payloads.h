// Hand-built HUD, screen-art, sound-set, effect-set and records payloads, laid out field by field
// from their published layouts (never through the importer): "HUD1"/"HUD2" (kind 12), "LXF1"
// (20), "GFB1" (21), "GPR1" (22), "PGS1" (23), "GMK1" (29), "GGH1" (33), "RGH1" (94),
// "TOVASND1" (114) and "FXS1" (116). Every builder returns, with its defaults, a payload that its
// reader accepts; tests then break single fields with le_put16 / le_put32 (support/le_bytes.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/asset_pack.h"
#include "pack/gp_screen_assets.h"
#include "pack/hud_layout.h"
#include "pack/sound_sets.h"
#include "support/raw_pack.h"

using hud_bytes = std::vector<uint8_t>;

// A found-section record over a payload (entry word 1, flags 3), for reader tests without a pack.
orvane_asset_pack_section hud_section(uint32_t kind, uint32_t content_id, uint32_t version, const hud_bytes& payload);
// A pack entry (flags 3) for raw_pack_write.
raw_pack_entry hud_entry(uint32_t kind, uint32_t content_id, uint32_t version, const hud_bytes& payload);

// --- Kind 12: HUD layout ---
// Counts N0..N8 of the header ("HUD1" forces N7 and N8 to 0 and leaves the word at 32 zero);
// the item graphic count word (at 40) is written for "HUD2" version 2 only.
// Body fill: byte element i of byte region r (0, 3, 7) is (i + 16 r) & 0xFF; word element i of
// word region r (1, 2, 4, 5, 6, 8) is 0x1000 r + i; item graphic i is 0x1000 x (10 + i % 6).
// "HUD2" version 2 always carries 17 item graphic words in its body, whatever the word at 40.
// The defaults are the importer's payload: "HUD2" version 2, every count at its limit (6,318 bytes).
struct hud_layout_spec {
    const char* tag = "HUD2";
    uint32_t version = 2;
    uint32_t counts[9] = {4096, 96, 20, 60, 6, 2, 6, 1792, 16};
    uint32_t item_graphic_word = 17;
};
hud_bytes hud_layout_payload(const hud_layout_spec& spec = {});

// Ten HUD buffers with exactly the presentation store's capacities (each region's limit).
using hud_buffer_store = orvane_hud_store;
orvane_hud_buffers hud_buffers_of(hud_buffer_store& store);

// --- Kind 20: lightning effect (2,064 bytes); tile byte i = (3 i) & 0xFF ---
hud_bytes hud_lightning_payload();

// --- Kind 21: finish banner (2,192 bytes); tile byte i = i & 0xFF, colour i = 0x100 + i, entry
// byte i = 0xE0 + i, reserved word 0 ---
hud_bytes hud_finish_banner_payload();

// --- Kind 22: results screen, version 7 (45,880 bytes) or 8 (45,893 bytes) ---
// Fill: every byte region's byte i = (i + region offset) & 0xFF; every word region's word i =
// (region offset / 4 + i) & 0xFFFF; time piece sizes 4, 12, 20, 32; lap piece sizes 4, 8, 16,
// 24, 28, 32; version 8: record identity bytes 0 to 7, menu option bytes 0 to 4.
hud_bytes hud_gp_results_payload(uint32_t version = 8);

// --- Kind 23: standings screen (15,186 bytes); course id and position words as given; tile byte
// i = (i * 5) & 0xFF; word regions word i = 0x2000 + i, 0x3000 + i, 0x4000 + i, 0x5000 + i ---
hud_bytes hud_gp_standings_payload(uint32_t course_id = 1, uint32_t course_position = 3);

// --- Drawable screen art: the same layouts with art that draws real boards ---
// A small tile set: tile 0 is transparent; every other tile has its top row and left column
// opaque (value 1) and a diagonal pattern of values 2..15 that depends on the tile number.
std::vector<uint8_t> hud_drawable_tiles(size_t tile_count);
// Colour of bank k in every drawable palette (all 16 entries of the bank; one colour per bank):
// red 31 - 2k, green 2k, blue 16, so the tile layers' widening gives blue 132.
uint16_t hud_drawable_bank_colour(uint32_t bank);

// The regions of a results payload ("GPR1"), drawable by default (hud_gp_results_drawable_art):
// - tiles and menu tiles: hud_drawable_tiles(512); palette and menu palette: the bank colours;
// - digit glyphs: upper halves tiles 0x30 + d, lower halves 0x40 + d (bank 0);
// - score layouts: 3 x 2 cells 0xC060 + 6k + i; time pieces 0..2: 4 x 1 cells 0xC070 + 4k + i
//   (12 bytes), piece 3: 5 x 2 cells 0xC080 + i (24 bytes);
// - main map: rows 0..4 bank 2, rows 12..20 columns 22..29 bank 3, rows 16..18 columns 1..5 bank
//   4, elsewhere bank 1; tile 0x80 + (row + column) % 32;
// - menu maps (rows 0..31 together): the window (rows 8..19, columns 20..29) bank 3 tile 0x1A0,
//   its items (rows 9 + 2n, 10 + 2n, columns 22..28) bank 5 tile 0x1B0 + n, the arrow (column
//   27 of rows 30 and 31) bank 6 tiles 0x1C0 and 0x1C1, elsewhere bank 1 tile 0x140 + column;
// - name plates: plate p upper cells 0x7150 + 2p, lower 0x7151 + 2p;
// - highlight palette bank colour 4, pulse base bank colour 9, pulse weights 512 i;
// - rank tiles: rank r tile j has its top row and left column value 9 + j % 4 and the rest value
//   1 + r; rank palette: value v is bank colour v;
// - lap pieces k: 5 x 1 cells 0xC090 + 5k + i (14 bytes); board map: bank 8 tile 0x20 + column;
// - record identities 0..7, menu options 0..4.
struct hud_gp_results_art {
    std::vector<uint8_t> tiles, menu_tiles, record_block, rank_tiles, record_identities, menu_options;
    std::vector<uint16_t> palette, digit_glyphs, score_layouts, time_piece_sizes, time_pieces, main_map,
        menu_palette, menu_map_top, menu_map_bottom, name_plates, record_table, highlight_palette,
        pulse_base_palette, pulse_weights, rank_palette, lap_piece_sizes, lap_pieces, board_map;
};
hud_gp_results_art hud_gp_results_drawable_art();
hud_bytes hud_gp_results_payload(const hud_gp_results_art& art, uint32_t version = 8);

// The regions of a standings payload ("PGS1"), drawable by default: tiles hud_drawable_tiles(384);
// the bank colours; map rows 28..29 columns 0..8 bank 9 tile 0x60 + column (the class headers),
// elsewhere bank 1 tile 0x40 + column % 16; plate c upper cells 0x7020 + 2c (P4..P8 0x7080 + c),
// lower 0x7021 + 2c; footer cells 0xA030 + i.
struct hud_gp_standings_art {
    std::vector<uint8_t> tiles;
    std::vector<uint16_t> palette, map, name_plates, footer;
};
hud_gp_standings_art hud_gp_standings_drawable_art();
hud_bytes hud_gp_standings_payload(const hud_gp_standings_art& art, uint32_t course_id = 1,
                                   uint32_t course_position = 3);

// A drawable finish banner: tiles hud_drawable_tiles(64), banks 0..2 the bank colours, entry 0
// tile 160 bank 0 and entry 1 tile 192 bank 1, both 64 x 32.
hud_bytes hud_finish_banner_drawable_payload();
// Drawable markers (version 2): tile 0 a filled diamond of value 1, tile 1 a filled square of
// value 2; palette a bank colour 5 in every entry, palette b bank colour 6.
hud_bytes hud_gp_minimap_markers_drawable_payload();

// The four drawable sections opened through the pack's own readers (content id 1), for drawing
// tests that need no pack file.
struct hud_drawable_screens {
    std::unique_ptr<orvane_gp_results_store> results_store = std::make_unique<orvane_gp_results_store>();
    std::unique_ptr<orvane_gp_standings_store> standings_store = std::make_unique<orvane_gp_standings_store>();
    orvane_gp_finish_banner_store banner_store{};
    orvane_gp_minimap_markers_store markers_store{};
    orvane_gp_results_asset results{};
    orvane_gp_standings_asset standings{};
    orvane_gp_finish_banner_asset banner{};
    orvane_gp_minimap_markers_asset markers{};
};
// Throws when a reader refuses its payload.
void hud_open_drawable_screens(hud_drawable_screens& out, const hud_gp_results_art& results = hud_gp_results_drawable_art(),
                               const hud_gp_standings_art& standings = hud_gp_standings_drawable_art());

// --- Kind 29: minimap markers, version 1 (16 colours, 112 bytes) or 2 (32 colours, 144 bytes);
// tile byte i = 0x40 + i, colour i = 0x200 + i ---
hud_bytes hud_gp_minimap_markers_payload(uint32_t version = 2);

// --- Kind 33: race HUD, versions 2 to 5 (3,680 / 4,170 / 4,554 / 4,558 bytes) ---
// Content id word as given, 5, 52, portrait pages 7 - i; block bytes (i + offset) & 0xFF; finish
// frames and patterns start with 4, 4 and 2, 2; version 5 ends in the variant word.
hud_bytes hud_gp_race_hud_payload(uint32_t version = 5, uint32_t content_id = 1, uint32_t variant = 20);

// The Grand Prix screen sections a presentation may open: kinds 20, 21, 22 (version 8), 29
// (version 2) with content id 1, and 23 and 33 (version 5) with the course id. The results and
// standings sections are the drawable ones, so hosts draw real boards.
std::vector<raw_pack_entry> hud_gp_screen_entries(uint32_t course_id);

// --- Kind 94: records and ghost rules ---
// Image ids 0x23860 + i; frame f of sequence s: image 0x23880 + 8 s + f, ticks 10 + 8 s + f.
// The default frame counts 2, 8, 2, 8, 2, 8 give 340 bytes.
hud_bytes hud_records_rules_payload(const std::vector<uint32_t>& frame_counts = {2, 8, 2, 8, 2, 8});

// --- Kind 114: sound set ---
struct hud_sound_cue {
    int16_t id;
    uint16_t sound;
};

struct hud_sound_row {
    uint32_t driver_id;
    uint16_t sound_a;
    uint16_t sound_b;
    uint16_t engine;      // version 2 and 3
    uint16_t zero_word;   // version 2 and 3; must be 0
    uint16_t events[10];  // version 3
};

// Defaults: the second game's form (version 3, parameters 5632, 0, 300) with three cues and
// two drivers.
struct hud_sound_set_spec {
    uint32_t version = 3;
    uint16_t header_version = 3;  // the u16 at 10
    int16_t parameter_a = 5632;
    uint16_t parameter_b = 0;
    uint16_t parameter_c = 300;
    std::vector<hud_sound_cue> cues = {{1, 0x8001}, {19, 0x8002}, {-3, 0xA003}};
    std::vector<hud_sound_row> rows = {
        {5, 0x8010, 0x8011, 0x8012, 0, {0x8020, 0, 0x8022, 0, 0, 0, 0, 0, 0, 0x8029}},
        {7, 0x8030, 0x8031, 0, 0, {}},
    };
};
hud_bytes hud_sound_set_payload(const hud_sound_set_spec& spec = {});

// --- Kind 116: effect set; rows are written field by field, shadow word 28 as 0 ---
struct hud_fx_set_spec {
    uint32_t colours[8] = {0xFF000000, 0xFF112233, 0xFF445566, 0xFF778899, 0x80AABBCC, 0x00DDEEFF, 1, 2};
    std::vector<orvane_fx_shadow> shadows = {
        {0, 0x51600010, 0x10000, 0x18000, -0x8000, 0x20000, 0},
        {3, 0x51600020, 0x400000, 1, 0x400000, 0x400000, 1},
    };
    std::vector<orvane_fx_style> styles = {{0, 0x51600100, 1, 3}, {1, 0x51600200, 16, 7}};
    std::vector<orvane_fx_emitter> emitters = {
        {9, 1, 600, 16, 1, 0x400000, -0x400000, 0x400000, -1, 0, 0x400000, -0x10000, 0, 0xFFFFFFFF},
    };
};
hud_bytes hud_fx_set_payload(const hud_fx_set_spec& spec = {});
