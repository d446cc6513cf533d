// Hand-built presentation sections of one course, laid out field by field from their published
// layouts (never through the importer): the minimap ("MIN1", kind 11) built here, and every other
// section a presentation opens taken from the other payload builders (road, sky, character
// graphics, HUD, race particles, driver projection, Grand Prix screens, item box art, scenery,
// Grand Prix opening and course actor art).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "support/raw_pack.h"

// ---- minimap (kind 11 "MIN1") ----

// Map entry i = 0x3000 + i; tile byte i = (7 i) & 0xFF. The defaults are the largest minimap:
// 30 entries in 6 x 5 and 576 tile bytes (18 tiles).
struct minimap_spec {
    uint32_t entries = 30;
    uint32_t width = 6;
    uint32_t height = 5;
    uint32_t tile_bytes = 576;
    std::optional<uint32_t> entry_count_field;  // stored M; default `entries`
    std::optional<uint32_t> tile_count_field;   // stored T; default `tile_bytes`
    uint32_t extra_bytes = 0;                   // zero bytes after the tiles
};

// Tag, M, width, height, T, reserved 0, M u16 entries, T tile bytes.
std::vector<uint8_t> minimap_payload(const minimap_spec& spec = {});

// ---- every presentation section of one course ----

// Which sections to write. The sky (kind 9) and scenery (kind 28) are read by the race opener
// too, and the character graphics (kind 10) by the character registry: a pack that already
// carries them from another builder turns these off to avoid duplicate sections.
struct presentation_pack_spec {
    uint32_t course_id = 1;
    uint32_t road_id = 1;     // kind 8
    uint32_t sky_id = 1;      // kind 9
    uint32_t minimap_id = 1;  // kind 11
    uint32_t hud_id = 1;      // kind 12
    // Kind 10 "CAR3" version 3 sheets (34 frames, 256 colours, class id - 1), one per id.
    std::vector<uint32_t> graphics_ids = {1};
    bool with_sky = true;
    bool with_driver_projection = true;  // kind 82 id 1
    // Kind 19 ids 2 to 22 (id 4 the balloon image) and the battle bomb (kind 10 id 9, "CAR2"
    // version 4). Kind 19 id 1 is always written. The particle sequence ticks match the coin
    // and impact effect records of effect_track_entries.
    bool with_effect_art = true;
    bool with_gp_screens = true;  // kinds 20, 21, 22, 29 (id 1), 23 and 33 (course id)
    bool with_item_box = true;    // kind 26 id 1
    bool with_scenery = true;     // kind 28, version 4, one entry and one image set
    bool with_gp_opening = true;  // kind 36 version 27
    // Course actor art sections (family indices in load order, 0 lava bubble ... 11 cannonball).
    std::vector<uint32_t> actor_art_families;
};

// The sections, each a valid payload of its reader, flags 3.
std::vector<raw_pack_entry> presentation_entries(const presentation_pack_spec& spec = {});
