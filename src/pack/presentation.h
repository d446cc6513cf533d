// The presentation of one course for one racer: every view a 2D race is drawn from (road, road
// map, sky, the racer's graphics, minimap, HUD, effect art, scenery, course actor art and the
// Grand Prix screens). The opener fills a caller-owned presentation and its caller-owned store;
// each view points into the store, into the pack, or into the race record and race rules that
// the race opener filled for the same course. Nothing is allocated.
#pragma once

#include <cstdint>

#include "pack/ambient_asset.h"
#include "pack/asset_pack.h"
#include "pack/character_graphics.h"
#include "pack/content_registry.h"
#include "pack/course_art.h"
#include "pack/driver_sprites.h"
#include "pack/effect_art.h"
#include "pack/gp_rules.h"
#include "pack/gp_screen_assets.h"
#include "pack/hud_layout.h"
#include "pack/recovered_race.h"
#include "pack/road_map.h"
#include "pack/sky_asset.h"
#include "pack/track_effect_assets.h"
#include "pack/gp_opening_asset.h"
#include "pack/item_box_asset.h"

// Route point block: a 5-byte header (three zero bytes, u16 header length 5), then one unaligned
// 8-byte record per main route point {u16 x / 8, u16 y / 8, u32 0}.
constexpr uint32_t ORVANE_ROUTE_POINT_HEADER_LENGTH = 5;
constexpr uint32_t ORVANE_ROUTE_POINT_RECORD_SIZE = 8;
constexpr uint32_t ORVANE_ROUTE_POINT_MAX = 256;
constexpr uint32_t ORVANE_ROUTE_POINT_BLOCK_SIZE =
    ORVANE_ROUTE_POINT_HEADER_LENGTH + ORVANE_ROUTE_POINT_MAX * ORVANE_ROUTE_POINT_RECORD_SIZE;  // 2,053
constexpr uint8_t ORVANE_ROUTE_POINT_VIEW_BYTE = 32;

// Road ("RAD1", kind 8): 8-bit road tiles and their palette.
constexpr uint32_t ORVANE_ROAD_HEADER_SIZE = 24;
constexpr uint32_t ORVANE_ROAD_MAX_TILE_BYTES = 16384;
constexpr uint32_t ORVANE_ROAD_MAX_COLOURS = 64;

// Minimap ("MIN1", kind 11): 16-bit map entries and 4-bit tiles.
constexpr uint32_t ORVANE_MINIMAP_HEADER_SIZE = 24;
constexpr uint32_t ORVANE_MINIMAP_MAX_ENTRIES = 30;
constexpr uint32_t ORVANE_MINIMAP_MAX_TILE_BYTES = 576;

constexpr uint32_t ORVANE_PRESENTATION_PARTICLE_ID = 1;  // FXC1 content id read by the opener itself
constexpr uint32_t ORVANE_PRESENTATION_PARTICLE_ENTRIES = 5;
constexpr uint32_t ORVANE_PRESENTATION_PARTICLE_CELL_BYTES = 160;
constexpr uint32_t ORVANE_DRIVER_PROJECTION_ID = 1;

struct orvane_route_point_view {
    const uint8_t* block;  // the store's route point block
    uint64_t block_size;   // 2,053
    uint16_t point_count;
    uint64_t word;           // 0
    uint16_t header_length;  // 5
    uint8_t value;           // 32
};

struct orvane_road_asset {
    const uint8_t* tiles;  // 64 bytes per 8 x 8 tile, one byte per pixel
    uint64_t tile_bytes;
    const uint16_t* palette;  // 15-bit colours
    uint64_t colour_count;
    uint64_t word;  // 0
    uint8_t road_byte_a;
    uint8_t road_byte_b;
};

struct orvane_minimap_asset {
    const uint16_t* map;  // width x height entries, row by row; never more than entry_count
    uint64_t entry_count;
    uint64_t width;        // in map entries
    uint64_t height;       // in map entries
    uint32_t word;         // 0
    const uint8_t* tiles;  // 32 bytes per 8 x 8 tile, 4 bits per pixel
    uint64_t tile_bytes;
    uint32_t tile_word;  // 0
};

struct orvane_presentation {
    orvane_route_point_view route_points;
    orvane_road_map_asset road_map;  // the race record's terrain plane
    orvane_road_asset road;
    orvane_sky_asset sky;

    // Taken from the race rules; each may be null.
    const orvane_ambient_asset* ambient;
    const orvane_character_view_asset* character_view;
    const orvane_finish_asset* finish;
    const orvane_weather_asset* weather;
    const orvane_recovery_fx_asset* recovery_effect;
    const orvane_surface_trail_asset* surface_trail;
    const orvane_coin_effect_asset* coin_effect;
    const orvane_impact_effect_asset* impact_effect;
    const orvane_gp_finish_cirrel_rules* finish_cirrel_rules;
    const orvane_default_time_trial_record* default_time_trial_records;  // six, or null
    const uint16_t* ambient_initial_palette;                             // 256 colours

    orvane_character_asset character;                         // the racer's graphics
    const orvane_driver_projection_asset* driver_projection;  // null without the section
    orvane_effect_art effect_art;                             // race particles, effect image (balloon), battle bomb
    orvane_item_box_asset item_box;
    orvane_scenery_asset scenery;
    const orvane_actor_art* course_actor_art[ORVANE_ACTOR_FAMILY_COUNT];  // null for a family without actors
    orvane_gp_minimap_markers_asset gp_minimap_markers;
    orvane_gp_race_hud_asset gp_race_hud;
    orvane_gp_opening_asset gp_opening;
    orvane_lightning_effect_asset lightning;
    orvane_gp_finish_banner_asset gp_finish_banner;
    orvane_gp_results_asset gp_results;
    orvane_gp_standings_asset gp_standings;
    orvane_minimap_asset minimap;
    orvane_hud_asset hud;
};

// Large (over 400 KiB): allocate it on the heap.
struct orvane_presentation_store {
    uint8_t route_points[ORVANE_ROUTE_POINT_BLOCK_SIZE];
    uint8_t road_tiles[ORVANE_ROAD_MAX_TILE_BYTES];
    uint16_t road_palette[ORVANE_ROAD_MAX_COLOURS];
    orvane_sky_motion_rules sky_motion;
    uint8_t sky_tiles[ORVANE_SKY_MAX_TILE_BYTES];
    uint16_t sky_palette[ORVANE_SKY_MAX_COLOURS];
    uint8_t sky_maps[3][ORVANE_SKY_MAX_MAP_BYTES];
    orvane_character_asset_store character;
    orvane_driver_projection_asset driver_projection;
    orvane_effect_art_slots effect_art;  // battle bomb palette, then the 21 race particle slots
    uint8_t item_box_tiles[ORVANE_ITEM_BOX_TILE_BYTES];
    uint16_t item_box_palette[ORVANE_ITEM_BOX_COLOURS];
    orvane_course_actor_art course_actor_art;
    orvane_actor_art scenery_sets[ORVANE_SCENERY_MAX_SETS];
    uint8_t scenery_art[ORVANE_SCENERY_ART_BYTES];
    uint16_t scenery_palette[ORVANE_SCENERY_COLOURS];
    orvane_gp_minimap_markers_store gp_minimap_markers;
    orvane_scenery_entry scenery_entries[ORVANE_SCENERY_MAX_ENTRIES];
    orvane_lightning_effect_store lightning;
    orvane_gp_finish_banner_store gp_finish_banner;
    orvane_gp_results_store gp_results;
    orvane_gp_standings_store gp_standings;
    uint16_t minimap_map[ORVANE_MINIMAP_MAX_ENTRIES];
    uint8_t minimap_tiles[ORVANE_MINIMAP_MAX_TILE_BYTES];
    uint8_t hud_tiles[ORVANE_HUD_TILE_BYTES];
    uint16_t hud_palette[ORVANE_HUD_COLOURS];
    uint16_t hud_digits[ORVANE_HUD_DIGIT_WORDS];
    uint8_t hud_hundredths[ORVANE_HUD_HUNDREDTH_BYTES];
    uint16_t hud_lap_label[ORVANE_HUD_LAP_LABEL_WORDS];
    uint16_t hud_lap_separator[ORVANE_HUD_LAP_SEPARATOR_WORDS];
    uint16_t hud_clock_label[ORVANE_HUD_CLOCK_LABEL_WORDS];
    uint8_t hud_item_art[ORVANE_HUD_ITEM_ART_BYTES];
    uint16_t hud_item_frame[ORVANE_HUD_ITEM_FRAME_WORDS];
    uint16_t hud_item_graphics[ORVANE_HUD_ITEM_GRAPHIC_WORDS];
    uint8_t mirrored_race_hud_minimap[ORVANE_GP_RACE_HUD_MINIMAP_BYTES];  // written by the mirror pass only
};

// Opens the presentation of the selection's course and character. The race record and race
// rules must have been filled by the race opener for the same course; the presentation keeps
// pointers into them, into the store and into the pack, so all four must outlive it. Zeroes
// store and presentation first. Returns an orvane_recovered_pack_status (pack/race_opener.h): 0 ok; 1 a null
// argument; 2 a required section is missing (or its lookup failed), or a course actor family
// with actors has no art; 3 a payload fails its checks or a reader refuses it. On any nonzero
// status both records hold partial data and must be discarded.
int orvane_presentation_pack_open(const orvane_asset_pack* pack, const orvane_content_selection* selection,
                                  const orvane_recovered_race* race, const orvane_race_rules* rules,
                                  orvane_presentation_store* store, orvane_presentation* presentation);
