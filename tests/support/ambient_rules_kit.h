// Ambient animation rules built in place for tests: lanes, script entries and patch tables in
// vectors, viewed as one orvane_ambient_asset.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/ambient_asset.h"

// A small ambient rule set built in place: every table has room for the cases below.
struct ambient_fixture {
    std::vector<orvane_ambient_lane> lanes;
    std::vector<orvane_ambient_script_entry> scripts;
    std::vector<orvane_ambient_patch_record> a;
    std::vector<orvane_ambient_patch_record> b;
    std::vector<uint8_t> data = std::vector<uint8_t>(1024, 0);
    orvane_ambient_asset view{};
    uint16_t palette[256]{};

    const orvane_ambient_asset* rules() {
        view.lanes = lanes.empty() ? nullptr : lanes.data();
        view.script_entries = scripts.empty() ? nullptr : scripts.data();
        view.patches_a = a.empty() ? nullptr : a.data();
        view.patches_b = b.empty() ? nullptr : b.data();
        view.patch_data = data.data();
        view.lane_count = static_cast<uint16_t>(lanes.size());
        view.script_count = static_cast<uint16_t>(scripts.size());
        view.patch_a_count = static_cast<uint16_t>(a.size());
        view.patch_b_count = static_cast<uint16_t>(b.size());
        view.patch_data_size = static_cast<uint32_t>(data.size());
        return &view;
    }
    // A lane whose frames are fresh script entries, one patch-less frame each.
    uint16_t add_lane(uint8_t kind, uint8_t priority, uint16_t frames, uint8_t deferred = 0) {
        orvane_ambient_lane lane{};
        lane.priority = priority;
        lane.kind = kind;
        lane.deferred = deferred;
        lane.first_entry = static_cast<uint16_t>(scripts.size());
        lane.frame_count = frames;
        lane.loop_frame = 0;
        for (uint16_t f = 0; f < frames; ++f) scripts.push_back({1, 0, 0});
        lanes.push_back(lane);
        return static_cast<uint16_t>(lanes.size() - 1);
    }
};

// Tile patches: ids 0..32 of kind 4, distinct starts; id 33 repeats id 0's range.
struct tile_fixture : ambient_fixture {
    tile_fixture() {
        for (uint16_t i = 0; i < 33; ++i) a.push_back({4, 0, static_cast<uint16_t>(i * 4), 4, 0, 0});
        a.push_back({4, 0, 0, 4, 0, 8});
    }
};
