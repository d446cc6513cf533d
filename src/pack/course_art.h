// Course art of a 2D race: the static scenery of a course ("SCN1", kind 28) and the art of
// its twelve course actor families (kinds 40 to 56 even, 74, 76, 78). Pictures are native
// images read in place; placement entries, version-1 art and palettes are copied into
// caller-owned slots. Nothing is allocated.
#pragma once

#include <cstdint>

#include "pack/asset_pack.h"
#include "pack/content_registry.h"
#include "pack/course_actor_rules.h"
#include "pack/native_image.h"

constexpr uint32_t ORVANE_ACTOR_ART_IMAGES = 4;  // per frame or image set, near to far
constexpr uint32_t ORVANE_SCENERY_MAX_ENTRIES = 64;
constexpr uint32_t ORVANE_SCENERY_MAX_SETS = 64;
constexpr uint32_t ORVANE_SCENERY_ART_BYTES = 2720;  // the largest version-1 art block
constexpr uint32_t ORVANE_SCENERY_COLOURS = 16;
constexpr uint32_t ORVANE_ACTOR_FAMILY_COUNT = 12;

// One frame of a course actor, or one scenery image set: four pictures from near to far, each
// with its image kind byte (0 to 3).
struct orvane_actor_art {
    orvane_native_image images[ORVANE_ACTOR_ART_IMAGES];
    uint8_t image_kinds[ORVANE_ACTOR_ART_IMAGES];
};

// A stored scenery placement.
struct orvane_scenery_entry {
    int32_t x_q16;  // 16.16 pixels
    int32_t y_q16;
    uint8_t kind;        // scenery kind (version 1: the image byte)
    uint8_t set_index;   // image set (0 for version 1)
    int16_t scale;       // 1 to 256 (256 for version 2, 0 for version 1)
    uint32_t prop_type;  // prop type word (versions 3 and 4, else 0)
};
static_assert(sizeof(orvane_scenery_entry) == 16);

// The scenery view. Version 1 has tiles, palette and blocks A to C (each null when its art
// length lacks it) and no image sets; versions 2 to 4 have image sets only. The tile blocks are
// the 16-pixel (tiles), 32-pixel (B), 8-pixel (C) and 64-pixel (A) sprites.
struct orvane_scenery_asset {
    const orvane_scenery_entry* entries;
    uint64_t entry_count;
    const uint8_t* tiles;     // 128 bytes
    const uint16_t* palette;  // 16 colours
    const uint8_t* block_b;   // 512 bytes
    const uint8_t* block_c;   // 32 bytes
    const uint8_t* block_a;   // 2,048 bytes
    const uint8_t* cells;     // sprite cells, four of 12 bytes (one per distance band); null from this loader
    const orvane_actor_art* image_sets;
    uint64_t set_count;
};

// The course actor families in load order; the art kind, tag, frame count and size limit of
// each are fixed.
enum orvane_actor_family : uint32_t {
    ORVANE_ACTOR_LAVA_BUBBLE = 0,
    ORVANE_ACTOR_DOLMAR = 1,
    ORVANE_ACTOR_CRAB = 2,
    ORVANE_ACTOR_SEAGULL = 3,
    ORVANE_ACTOR_GULPA = 4,
    ORVANE_ACTOR_SNOWMAN = 5,
    ORVANE_ACTOR_MOUSE = 6,
    ORVANE_ACTOR_THUNDERCLOUD = 7,
    ORVANE_ACTOR_FALLING_STAR = 8,
    ORVANE_ACTOR_PENGUIN = 9,
    ORVANE_ACTOR_FANTEL = 10,
    ORVANE_ACTOR_CANNONBALL = 11,
};

// The course actor art frame slots of the presentation store, one array per family.
struct orvane_course_actor_art {
    orvane_actor_art lava_bubble[2];
    orvane_actor_art dolmar[1];
    orvane_actor_art crab[4];
    orvane_actor_art seagull[3];
    orvane_actor_art gulpa[5];
    orvane_actor_art snowman[2];
    orvane_actor_art mouse[2];
    orvane_actor_art thundercloud[72];
    orvane_actor_art falling_star[5];
    orvane_actor_art penguin[6];
    orvane_actor_art fantel[2];
    orvane_actor_art cannonball[7];
};

// Frame count of a family (0 for an unknown one).
uint32_t orvane_actor_family_frames(uint32_t family);

// Opens a scenery section of version 1 to 4 into the slots (entry_slots: 64 entries; set_slots:
// 64 image sets; art_slot: 2,720 bytes; palette_slot: 16 colours) and fills view. 1 valid; 0
// invalid, with slots and view untouched.
int scenery(const orvane_asset_pack_section* section, orvane_scenery_entry* entry_slots, orvane_actor_art* set_slots,
            uint8_t* art_slot, uint16_t* palette_slot, orvane_scenery_asset* view);

// Opens one family's art section (version 1, exactly frame_count frames under the 4-byte tag,
// pictures at most size_limit on each side with anchors in -64 to 64) into frame_count frame
// slots. 1 valid; 0 invalid, with the slots untouched.
int actor_art(const orvane_asset_pack_section* section, orvane_actor_art* frame_slots, const char* tag,
              uint32_t frame_count, uint32_t size_limit);

// For every family whose actor list in the race rules is not empty, opens its art section (the
// course's content id) into its slots and points out[family] at the first frame; other
// families get null. 0 done; 1 a null argument; 2 a family with actors has no art section (or
// its lookup failed); 3 an art section fails.
int load_course_actor_art(const orvane_asset_pack* pack, const orvane_content_selection* selection,
                          const orvane_course_actor_lists* lists, orvane_course_actor_art* slots,
                          const orvane_actor_art* out[ORVANE_ACTOR_FAMILY_COUNT]);
