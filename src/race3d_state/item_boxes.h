// Item boxes of a 3D course (the rows of its ITEM table): per box the ticks before it can be taken
// again, and once per race tick which empty-handed racers swept through which available boxes.
// A taken box starts the racer's roulette and goes into its respawn cooldown. The tick works on
// copies of the boxes and the inventory and writes both back only when all of it succeeded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "course3d_format/course_3d.h"
#include "course3d_format/item_rules.h"
#include "race3d_state/item_inventory.h"

constexpr uint32_t ORVANE_MESH_ITEM_MAX_BOXES = 4096;

struct orvane_mesh_item_boxes {
    uint16_t cooldowns[ORVANE_MESH_ITEM_MAX_BOXES];  // ticks until the box may be taken, 0 = available
    uint32_t box_count;
};
static_assert(std::has_unique_object_representations_v<orvane_mesh_item_boxes>);

struct orvane_mesh_item_box_sample {
    int32_t from[3];  // the racer's position before its move this tick
    int32_t to[3];    // and after it
    int32_t radius;
    uint8_t may_collect;
    uint8_t reserved[3];
};

struct orvane_mesh_item_pickup {
    uint32_t box;
    uint32_t reserved0;
    uint64_t fraction;  // contact fraction along the move, 2^32 = the whole move
    uint8_t racer;
    uint8_t reserved1[7];
};

struct orvane_mesh_item_pickups {
    orvane_mesh_item_pickup pickups[ORVANE_MESH_ITEM_MAX_RACERS];
    uint8_t pickup_count;
    uint8_t reserved[7];
};
static_assert(std::has_unique_object_representations_v<orvane_mesh_item_pickups>);

// Both return 0 on success (text emptied) and 1 with "course %u item boxes: invalid %s row %u".
uint32_t orvane_mesh_item_boxes_init(orvane_mesh_item_boxes* boxes, const orvane_course_3d* course, char* text,
                                     size_t size);
uint32_t orvane_mesh_item_boxes_tick(orvane_mesh_item_boxes* boxes, orvane_mesh_item_inventory* inventory,
                                     const orvane_course_3d* course, const orvane_mesh_item_rules* rules,
                                     const orvane_mesh_item_box_sample* samples, uint32_t racer_count,
                                     orvane_mesh_item_pickups* pickups, char* text, size_t size);
// The same tick on boxes and a course a committed tick of the caller's checked and left, with
// rules the caller checked this tick: the cooldowns and the ITEM rows are not checked again. The
// boxes are the caller's own working copy (kept only when its tick succeeds): they change in
// place and may be left part-way on failure.
uint32_t orvane_mesh_item_boxes_tick_trusted(orvane_mesh_item_boxes* boxes, orvane_mesh_item_inventory* inventory,
                                             const orvane_course_3d* course, const orvane_mesh_item_rules* rules,
                                             const orvane_mesh_item_box_sample* samples, uint32_t racer_count,
                                             orvane_mesh_item_pickups* pickups, char* text, size_t size);
