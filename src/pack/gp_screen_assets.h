// Grand Prix screen art and the Grand Prix race HUD: the lightning flash ("LXF1", kind 20), the
// finish banner ("GFB1", 21), the results screen ("GPR1", 22), the standings screen ("PGS1",
// 23), the minimap markers ("GMK1", 29) and the race HUD ("GGH1", 33). The first five copy their
// regions into a caller-owned store (a slot of the presentation store); the race HUD view points
// into the pack. Every reader returns 1 valid or 0 invalid; a refused payload leaves the store
// and the view untouched.
#pragma once

#include <cstdint>

#include "pack/asset_pack.h"
#include "pack/native_image.h"

// --- Lightning effect (kind 20, content id 1) ---

constexpr uint32_t ORVANE_LIGHTNING_TILE_BYTES = 2048;
constexpr uint32_t ORVANE_LIGHTNING_FRAMES = 4;
constexpr uint16_t ORVANE_LIGHTNING_BASE_TILE = 416;

struct orvane_lightning_effect_store {
    uint8_t tiles[ORVANE_LIGHTNING_TILE_BYTES];
};

struct orvane_lightning_effect_asset {
    const uint8_t* tiles;
    uint64_t tile_bytes;   // 2048
    uint64_t frame_count;  // 4
    uint16_t base_tile;    // 416
};

int lightning_effect(const orvane_asset_pack_section* section, orvane_lightning_effect_store* store,
                     orvane_lightning_effect_asset* view);

// --- Finish banner (kind 21, content id 1) ---

constexpr uint32_t ORVANE_GP_BANNER_TILE_BYTES = 2048;
constexpr uint32_t ORVANE_GP_BANNER_COLOURS = 48;
constexpr uint32_t ORVANE_GP_BANNER_ENTRY_BYTES = 16;

struct orvane_gp_finish_banner_store {
    uint8_t tiles[ORVANE_GP_BANNER_TILE_BYTES];
    uint16_t palette[ORVANE_GP_BANNER_COLOURS];
    uint8_t entries[ORVANE_GP_BANNER_ENTRY_BYTES];
};

struct orvane_gp_finish_banner_asset {
    const uint8_t* tiles;
    uint64_t tile_bytes;  // 2048
    const uint16_t* palette;
    uint64_t colour_count;   // 48
    const uint8_t* entries;  // two 8-byte sprite entries
    uint64_t entry_bytes;    // 16
    uint16_t height;         // 160
    uint16_t centre_column;  // 120
    uint16_t final_word;     // 63
};

int gp_finish_banner(const orvane_asset_pack_section* section, orvane_gp_finish_banner_store* store,
                     orvane_gp_finish_banner_asset* view);

// --- Results screen (kind 22, content id 1; version 7 or 8) ---

constexpr uint32_t ORVANE_GP_RESULTS_TILE_BYTES = 16384;
constexpr uint32_t ORVANE_GP_RESULTS_COLOURS = 256;
constexpr uint32_t ORVANE_GP_RESULTS_DIGIT_WORDS = 20;
constexpr uint32_t ORVANE_GP_RESULTS_SCORE_LAYOUTS = 2;
constexpr uint32_t ORVANE_GP_RESULTS_SCORE_LAYOUT_WORDS = 8;  // 16 bytes each
constexpr uint32_t ORVANE_GP_RESULTS_PATTERN_WORDS = 16;      // 32 bytes each
constexpr uint32_t ORVANE_GP_RESULTS_TIME_PIECES = 4;
constexpr uint32_t ORVANE_GP_RESULTS_MAP_WORDS = 1024;
constexpr uint32_t ORVANE_GP_RESULTS_MENU_MAP_TOP_WORDS = 640;
constexpr uint32_t ORVANE_GP_RESULTS_MENU_MAP_BOTTOM_WORDS = 384;
constexpr uint32_t ORVANE_GP_RESULTS_NAME_PLATES = 20;
constexpr uint32_t ORVANE_GP_RESULTS_NAME_PLATE_WORDS = 9;  // 18 bytes each
constexpr uint32_t ORVANE_GP_RESULTS_RECORD_BLOCK_BYTES = 2048;
constexpr uint32_t ORVANE_GP_RESULTS_RECORD_TABLE_WORDS = 10;
constexpr uint32_t ORVANE_GP_RESULTS_SMALL_PALETTE = 16;
constexpr uint32_t ORVANE_GP_RESULTS_PULSE_WEIGHTS = 64;
constexpr uint32_t ORVANE_GP_RESULTS_RANK_TILE_BYTES = 2816;
constexpr uint32_t ORVANE_GP_RESULTS_LAP_PIECES = 6;
constexpr uint32_t ORVANE_GP_RESULTS_RECORD_IDENTITIES = 8;  // version 8, each at most 7
constexpr uint32_t ORVANE_GP_RESULTS_MENU_OPTIONS = 5;       // version 8, each at most 4
constexpr uint16_t ORVANE_GP_RESULTS_PATTERN_MIN_SIZE = 4;
constexpr uint16_t ORVANE_GP_RESULTS_PATTERN_MAX_SIZE = 32;
constexpr uint64_t ORVANE_GP_RESULTS_V7_SIZE = 45880;
constexpr uint64_t ORVANE_GP_RESULTS_V8_SIZE = 45893;

// The copy of a results payload: the regions in payload order, except that each pattern block
// lies before its size words. Word regions are decoded to host 16-bit values.
struct orvane_gp_results_store {
    uint8_t tiles[ORVANE_GP_RESULTS_TILE_BYTES];
    uint16_t palette[ORVANE_GP_RESULTS_COLOURS];
    uint16_t digit_glyphs[ORVANE_GP_RESULTS_DIGIT_WORDS];
    uint16_t score_layouts[ORVANE_GP_RESULTS_SCORE_LAYOUTS * ORVANE_GP_RESULTS_SCORE_LAYOUT_WORDS];
    uint16_t time_pieces[ORVANE_GP_RESULTS_TIME_PIECES * ORVANE_GP_RESULTS_PATTERN_WORDS];
    uint16_t time_piece_sizes[ORVANE_GP_RESULTS_TIME_PIECES];
    uint16_t main_map[ORVANE_GP_RESULTS_MAP_WORDS];
    uint8_t menu_tiles[ORVANE_GP_RESULTS_TILE_BYTES];
    uint16_t menu_palette[ORVANE_GP_RESULTS_COLOURS];
    uint16_t menu_map_top[ORVANE_GP_RESULTS_MENU_MAP_TOP_WORDS];
    uint16_t menu_map_bottom[ORVANE_GP_RESULTS_MENU_MAP_BOTTOM_WORDS];
    uint16_t name_plates[ORVANE_GP_RESULTS_NAME_PLATES * ORVANE_GP_RESULTS_NAME_PLATE_WORDS];
    uint8_t record_block[ORVANE_GP_RESULTS_RECORD_BLOCK_BYTES];
    uint16_t record_table[ORVANE_GP_RESULTS_RECORD_TABLE_WORDS];
    uint16_t highlight_palette[ORVANE_GP_RESULTS_SMALL_PALETTE];
    uint16_t pulse_base_palette[ORVANE_GP_RESULTS_SMALL_PALETTE];
    uint16_t pulse_weights[ORVANE_GP_RESULTS_PULSE_WEIGHTS];
    uint8_t rank_tiles[ORVANE_GP_RESULTS_RANK_TILE_BYTES];
    uint16_t rank_palette[ORVANE_GP_RESULTS_SMALL_PALETTE];
    uint16_t lap_pieces[ORVANE_GP_RESULTS_LAP_PIECES * ORVANE_GP_RESULTS_PATTERN_WORDS];
    uint16_t lap_piece_sizes[ORVANE_GP_RESULTS_LAP_PIECES];
    uint16_t board_map[ORVANE_GP_RESULTS_MAP_WORDS];
    uint8_t record_identities[ORVANE_GP_RESULTS_RECORD_IDENTITIES];
    uint8_t menu_options[ORVANE_GP_RESULTS_MENU_OPTIONS];
};

constexpr uint32_t ORVANE_GP_RESULTS_RECORD_IMAGES = 6;

// One record row's pictures; an absent picture (or record id 0) draws nothing.
struct orvane_gp_results_record_image {
    uint32_t record_id;
    const orvane_native_image* face;
    const orvane_native_image* name;
};

// The results view, pointing into the store. Counts are in elements: bytes for the tile and
// block regions, patterns for the pattern regions, words otherwise.
struct orvane_gp_results_asset {
    const uint8_t* tiles;
    uint64_t tile_bytes;  // 16,384
    const uint16_t* palette;
    uint64_t colour_count;  // 256
    const uint16_t* digit_glyphs;
    uint64_t digit_glyph_count;  // 20
    const uint16_t* score_layouts;
    uint64_t score_layout_count;  // 2 patterns of 8 words
    const uint16_t* time_pieces;  // 4 patterns of 16 words (word width, word height, map entries)
    const uint16_t* time_piece_sizes;
    uint64_t time_piece_count;  // 4
    const uint16_t* main_map;
    uint64_t main_map_count;  // 1,024
    const uint8_t* menu_tiles;
    uint64_t menu_tile_bytes;  // 16,384
    const uint16_t* menu_palette;
    uint64_t menu_colour_count;  // 256
    const uint16_t* menu_map_top;
    uint64_t menu_map_top_count;  // 640
    const uint16_t* menu_map_bottom;
    uint64_t menu_map_bottom_count;  // 384
    const uint16_t* name_plates;
    uint64_t name_plate_count;  // 20 patterns of 9 words
    const uint8_t* record_block;
    uint64_t record_block_bytes;  // 2,048
    const uint16_t* record_table;
    uint64_t record_table_count;  // 10
    const uint16_t* highlight_palette;
    uint64_t highlight_colour_count;  // 16
    const uint16_t* pulse_base_palette;
    uint64_t pulse_base_colour_count;  // 16
    const uint16_t* pulse_weights;
    uint64_t pulse_weight_count;  // 64
    const uint8_t* rank_tiles;
    uint64_t rank_tile_bytes;  // 2,816
    const uint16_t* rank_palette;
    uint64_t rank_colour_count;  // 16
    const uint16_t* lap_pieces;  // 6 patterns of 16 words
    const uint16_t* lap_piece_sizes;
    uint64_t lap_piece_count;  // 6
    const uint16_t* board_map;
    uint64_t board_map_count;          // 1,024
    const uint8_t* menu_options;       // 5 bytes; null in version 7
    const uint8_t* record_identities;  // 8 bytes; null in version 7
    // Filled by the hosts, never by the reader: the recorded race-official sprite art (24 tiles of
    // 768 bytes per frame, sprite tile numbers 320..343) and the pictures of the six record rows.
    const uint8_t* cirrel_tiles;
    uint64_t cirrel_tile_bytes;
    uint32_t cirrel_frame_count;
    const uint16_t* cirrel_palette;
    uint64_t cirrel_colour_count;  // 16
    orvane_gp_results_record_image record_images[ORVANE_GP_RESULTS_RECORD_IMAGES];
};

int gp_results(const orvane_asset_pack_section* section, orvane_gp_results_store* store,
               orvane_gp_results_asset* view);

// --- Standings screen (kind 23, content id = the course id) ---

constexpr uint32_t ORVANE_GP_STANDINGS_TILE_BYTES = 0x3000;
constexpr uint32_t ORVANE_GP_STANDINGS_COLOURS = 256;
constexpr uint32_t ORVANE_GP_STANDINGS_MAP_WORDS = 1024;
constexpr uint32_t ORVANE_GP_STANDINGS_NAME_PLATES = 8;
constexpr uint32_t ORVANE_GP_STANDINGS_NAME_PLATE_WORDS = 18;
constexpr uint32_t ORVANE_GP_STANDINGS_FOOTER_WORDS = 9;

struct orvane_gp_standings_store {
    uint8_t tiles[ORVANE_GP_STANDINGS_TILE_BYTES];
    uint16_t palette[ORVANE_GP_STANDINGS_COLOURS];
    uint16_t map[ORVANE_GP_STANDINGS_MAP_WORDS];
    uint16_t name_plates[ORVANE_GP_STANDINGS_NAME_PLATES * ORVANE_GP_STANDINGS_NAME_PLATE_WORDS];
    uint16_t footer[ORVANE_GP_STANDINGS_FOOTER_WORDS];
};

struct orvane_gp_standings_asset {
    const uint8_t* tiles;
    uint64_t tile_bytes;  // 0x3000
    const uint16_t* palette;
    uint64_t colour_count;  // 256
    const uint16_t* map;
    uint64_t map_count;           // 1,024
    const uint16_t* name_plates;  // one display row per driver
    uint64_t name_plate_count;    // 8
    uint64_t name_plate_words;    // 18
    const uint16_t* footer;
    uint64_t footer_count;  // 9
    uint32_t course_id;
    uint8_t course_position;  // the course's place in its table
    // Filled by the hosts, never by the reader: pictures by racer slot; null draws nothing.
    const orvane_native_image* face_images[ORVANE_GP_STANDINGS_NAME_PLATES];
    const orvane_native_image* name_images[ORVANE_GP_STANDINGS_NAME_PLATES];
};

int gp_standings(const orvane_asset_pack_section* section, orvane_gp_standings_store* store,
                 orvane_gp_standings_asset* view);

// --- Minimap markers (kind 29, content id 1; version 1 or 2) ---

constexpr uint32_t ORVANE_GP_MARKER_TILE_BYTES = 64;
constexpr uint32_t ORVANE_GP_MARKER_PALETTE_COLOURS = 16;

struct orvane_gp_minimap_markers_store {
    uint8_t tiles[ORVANE_GP_MARKER_TILE_BYTES];
    uint16_t palette[2 * ORVANE_GP_MARKER_PALETTE_COLOURS];
};

struct orvane_gp_minimap_markers_asset {
    const uint8_t* tiles;       // 64 bytes: two 8 x 8 tiles of 4 bits
    const uint16_t* palette_a;  // 16 colours
    const uint16_t* palette_b;  // 16 colours; the same as palette_a in version 1
};

int gp_minimap_markers(const orvane_asset_pack_section* section, orvane_gp_minimap_markers_store* store,
                       orvane_gp_minimap_markers_asset* view);

// --- Race HUD (kind 33, content id = the course id; versions 2 to 5) ---

constexpr uint32_t ORVANE_GP_RACE_HUD_PORTRAIT_PAGES = 8;
constexpr uint32_t ORVANE_GP_RACE_HUD_TILE_BYTES = 1024;
constexpr uint32_t ORVANE_GP_RACE_HUD_MINIMAP_BYTES = 2048;  // 64 x 64 pixels of 4 bits
constexpr uint32_t ORVANE_GP_RACE_HUD_RANK_STRIPS = 5;
constexpr uint32_t ORVANE_GP_RACE_HUD_TRANSITION_STRIPS = 4;
constexpr uint32_t ORVANE_GP_RACE_HUD_STRIP_BYTES = 104;  // 4 x 13 map entries
constexpr uint32_t ORVANE_GP_RACE_HUD_FINISH_PORTRAITS = 8;
constexpr uint32_t ORVANE_GP_RACE_HUD_FINISH_FRAME_BYTES = 36;
constexpr uint32_t ORVANE_GP_RACE_HUD_FINISH_PATTERN_BYTES = 12;
constexpr uint8_t ORVANE_GP_RACE_HUD_DEFAULT_VARIANT = 21;

// Points into the pack payload; nothing is copied (mirroring swaps minimap_image for a copy).
struct orvane_gp_race_hud_asset {
    uint32_t content_id;
    uint8_t hud_variant;            // 20 or 21 (21 before version 5)
    const uint8_t* portrait_pages;  // 8 bytes, each at most 7
    const uint8_t* hud_tiles;       // 1,024 bytes
    const uint8_t* minimap_image;   // 2,048 bytes: 8 x 8 tiles of 32 bytes in row order
    const uint8_t* rank_strips;     // 5 x 104 bytes
    const uint8_t* block_64;
    const uint8_t* rank_transition_strips;  // 4 x 104 bytes; null before version 3
    const uint8_t* block_16;                // null before version 3
    const uint8_t* block_32;                // null before version 3
    const uint8_t* blocks_6;                // three 6-byte blocks; null before version 3
    const uint8_t* block_8;                 // null before version 3
    const uint8_t* finish_frames;           // 8 x 36 bytes; null before version 4
    const uint8_t* finish_patterns;         // 8 x 12 bytes; null before version 4
};

int orvane_gp_race_hud_asset_open(const orvane_asset_pack_section* section, orvane_gp_race_hud_asset* view);
