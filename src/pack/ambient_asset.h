// Ambient animation of a course ("AMB1", kind 84, content id = the course id): the lanes,
// script entries and patches that animate the course's palettes and sky graphics during a
// race, copied into a fixed-capacity view, with the course's 256-colour initial palette.
#pragma once

#include <cstdint>

#include "pack/asset_pack.h"
#include "pack/content_registry.h"
#include "pack/ambient_rules.h"

constexpr uint32_t ORVANE_AMBIENT_HEADER_SIZE = 32;
constexpr uint32_t ORVANE_AMBIENT_LANE_SIZE = 32;
constexpr uint32_t ORVANE_AMBIENT_SCRIPT_SIZE = 8;
constexpr uint32_t ORVANE_AMBIENT_PATCH_SIZE = 12;
// Parts of the initial palette: road colours, sky colours, then object colours.
constexpr uint32_t ORVANE_AMBIENT_ROAD_COLOURS = 64;
constexpr uint32_t ORVANE_AMBIENT_SKY_COLOURS = 64;
constexpr uint32_t ORVANE_AMBIENT_OBJECT_COLOURS = 128;
constexpr uint32_t ORVANE_AMBIENT_OBJECT_BASE = ORVANE_AMBIENT_ROAD_COLOURS + ORVANE_AMBIENT_SKY_COLOURS;

// Caller-owned. The table pointers point at the copies inside the view itself, so a view that
// is copied must be re-pointed; patch_data points into the pack payload.
struct orvane_ambient_asset {
    const orvane_ambient_lane* lanes;
    const orvane_ambient_script_entry* script_entries;
    const orvane_ambient_patch_record* patches_a;  // applied by frames
    const orvane_ambient_patch_record* patches_b;  // applied once when the animation starts
    const uint8_t* patch_data;
    uint16_t lane_count;
    uint16_t script_count;
    uint16_t patch_a_count;
    uint16_t patch_b_count;
    uint32_t patch_data_size;
    uint32_t initial_palette_offset;  // the 128 object colours in the patch data
    orvane_ambient_lane lane_copies[ORVANE_AMBIENT_MAX_LANES];
    orvane_ambient_script_entry script_copies[ORVANE_AMBIENT_MAX_SCRIPTS];
    orvane_ambient_patch_record patch_a_copies[ORVANE_AMBIENT_MAX_PATCHES];
    orvane_ambient_patch_record patch_b_copies[ORVANE_AMBIENT_MAX_INITIAL_PATCHES];
    uint16_t initial_palette[ORVANE_AMBIENT_PALETTE_COLOURS];  // road 64, sky 64, objects 128
};

// 1 when the section is a valid version-1 "AMB1" whose rules pass orvane_ambient_rules_valid
// (view filled: tables copied, object colours of the initial palette taken from the data),
// else 0 with the view untouched.
int orvane_ambient_asset_open(const orvane_asset_pack_section* section, orvane_ambient_asset* view);

// Opens the course's animation and completes its initial palette from the road, sky and
// scenery palettes, checking its sky patches against the course's sky. 1 on success (out
// pointers: the view and its initial palette) or when the course has no animation (both null);
// 0 on failure, with the view untouched and both out pointers null.
int orvane_ambient_asset_load(const orvane_asset_pack* pack, const orvane_content_selection* selection,
                              orvane_ambient_asset* view, const orvane_ambient_asset** out_view,
                              const uint16_t** out_palette);
