// The Battle planner over hand-built arenas of 16-pixel cells.
#include "gp2d/battle_navigation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "support/allocation_counter.h"

namespace {

// An arena drawn in 16-pixel cells ('#' a wall), laid out as 8-pixel terrain bytes: 0 open,
// 1 a wall (material 0x80).
struct arena {
    // The grid and material filled in by the constructor point into this object's own bytes and
    // table. A copied arena still points at the one it was copied from until both pointers are set
    // again.
    std::vector<uint8_t> bytes;
    uint8_t table[256] = {};
    orvane_terrain_grid grid{};
    orvane_track_material material{};
    explicit arena(const std::vector<const char*>& map) {
        const size_t rows = map.size();
        // The first row sets the width for the whole map, so the rows must be equally long; a
        // shorter one would be read past its end.
        const size_t columns = std::strlen(map[0]);
        bytes.assign(rows * 2 * columns * 2, 0);
        // Each map cell becomes a block of two by two bytes: cell (2, 1) fills columns 4 and 5 of
        // byte rows 2 and 3.
        for (size_t y = 0; y < rows * 2; ++y)
            for (size_t x = 0; x < columns * 2; ++x) bytes[y * columns * 2 + x] = map[y / 2][x / 2] == '#' ? 1 : 0;
        table[1] = 0x80;
        grid = {bytes.data(), columns * 2, columns * 2, rows * 2};
        material = {table, 256, 0, nullptr, 0};
    }
};

// Cells (1, 1) and (6, 1) join only the long way round through row 5, so a target 80 pixels to the
// right has solid wall on the straight line to it.
const std::vector<const char*> kCorridor = {
    "########",
    "#..###.#",
    "##.###.#",
    "##.###.#",
    "##.###.#",
    "##.....#",
    "########",
    "########",
};

const std::vector<const char*> kOpen = {
    "........",
    "........",
    "........",
    "........",
    "........",
    "........",
    "........",
    "........",
};

// The order is near speed cap, far speed cap, near angle, far angle, probe offset and reach, as
// the refusal cases show. 2016 is the highest near speed cap accepted, since 2017 is refused.
orvane_battle_navigation_settings settings(uint16_t reach) { return {2016, 1000, 100, 2000, 2, reach}; }

}  // namespace

TEST(BattleNavigation, PlansTable) {
    // The same scratch is reused from one map to the next, so a plan that leaned on what the case
    // before left in it would show up here.
    auto scratch = std::make_unique<orvane_battle_navigation_scratch>();
    struct plan_case {
        const char* name;
        const std::vector<const char*>* map;
        orvane_battle_point start;
        std::vector<orvane_battle_point> targets;
        uint16_t reach;
        uint8_t found;
        uint16_t target;
        int32_t x, y;
    };
    const std::vector<const char*> walled_in = {
        "########",
        "########",
        "########",
        "########",
        "########",
        "########",
        "#######.",
        "#######.",
    };
    const std::vector<const char*> two_rooms = {
        "########",
        "#..##..#",
        "#..##..#",
        "########",
        "########",
        "########",
        "########",
        "########",
    };
    // In each tie between directions the winner is listed second, so a planner that took the lower
    // index would fail. Where nothing is in sight, the next cell centre (40, 24) is 22 pixels
    // right of the start, beyond the reach of 16, so the answer falls back to (24, 24).
    const plan_case cases[] = {
        {"in reach and in sight: the target itself", &kCorridor, {24, 24}, {{38, 22}}, 40, 1, 0, 38, 22},
        // Around the corridor, only the next cell along it is in sight within reach.
        {"behind walls: the last path cell in sight", &kCorridor, {24, 24}, {{104, 24}}, 40, 1, 0, 40, 24},
        {"nothing in sight: the start cell's centre", &kCorridor, {18, 18}, {{104, 24}}, 16, 1, 0, 24, 24},
        {"two targets in one cell: the lower index", &kCorridor, {24, 24}, {{104, 24}, {100, 20}}, 40, 1, 0, 40, 24},
        {"a target outside the arena never matches", &kCorridor, {24, 24}, {{-5, 24}, {38, 22}}, 40, 1, 1, 38, 22},
        // From cell (3, 3): right (4, 3) and up (3, 2) are both one step; up is reached first.
        {"equal targets: up before right", &kOpen, {56, 56}, {{72, 56}, {56, 40}}, 256, 1, 1, 56, 40},
        {"equal targets: right before down", &kOpen, {56, 56}, {{56, 72}, {72, 56}}, 256, 1, 1, 72, 56},
        {"equal targets: down before left", &kOpen, {56, 56}, {{40, 56}, {56, 72}}, 256, 1, 1, 56, 72},
        {"a start in a wall with nothing open near", &walled_in, {20, 20}, {{120, 120}}, 40, 0, 0, 0, 0},
        {"an unreachable target", &two_rooms, {24, 24}, {{88, 24}}, 40, 0, 0, 0, 0},
    };
    for (const plan_case& c : cases) {
        SCOPED_TRACE(c.name);
        arena a(*c.map);
        const orvane_battle_navigation_settings s = settings(c.reach);
        // The sevens prove that a plan with no route still writes its zeros. The call returns 1
        // there too: the return value says the input was accepted, and found says whether there is
        // a way.
        orvane_battle_navigation_result result{7, 7, 7, 7};
        allocation_count_begin();
        ASSERT_EQ(orvane_battle_navigation_route(scratch.get(), &a.grid, &a.material, &s, c.start, c.targets.data(),
                                                 static_cast<uint32_t>(c.targets.size()), &result),
                  1);
        EXPECT_EQ(allocation_count_end(), 0u);
        EXPECT_EQ(result.found, c.found);
        EXPECT_EQ(result.target, c.target);
        EXPECT_EQ(result.x, c.x);
        EXPECT_EQ(result.y, c.y);
    }
}

TEST(BattleNavigation, RefusalsLeaveTheResult) {
    auto scratch = std::make_unique<orvane_battle_navigation_scratch>();
    arena a(kOpen);
    // The zeroed targets lie in the open corner cell, so they are valid points, and there are
    // enough of them to back the largest count asked for below.
    const orvane_battle_point targets[69] = {};
    struct refusal {
        const char* name;
        orvane_battle_navigation_settings settings;
        orvane_battle_point start;
        uint32_t count;
        void (*spoil)(arena&);
    };
    auto none = [](arena&) {};
    // Reaches of 16 and 256 pass in the plans above, so 15 and 257 are the first values outside
    // the range. The open arena is 128 pixels high, which makes y = 128 the first row below it.
    // The 257-wide grid gets a stride to match, so that only its width is tested.
    const refusal cases[] = {
        {"no targets", settings(40), {20, 20}, 0, none},
        {"69 targets", settings(40), {20, 20}, 69, none},
        {"start left of the arena", settings(40), {-1, 20}, 1, none},
        {"start below the arena", settings(40), {20, 128}, 1, none},
        {"probe offset 8", {2016, 1000, 100, 2000, 8, 40}, {20, 20}, 1, none},
        {"reach 15", {2016, 1000, 100, 2000, 2, 15}, {20, 20}, 1, none},
        {"reach 257", {2016, 1000, 100, 2000, 2, 257}, {20, 20}, 1, none},
        {"far speed cap above the near cap", {100, 101, 100, 2000, 2, 40}, {20, 20}, 1, none},
        {"near speed cap 2017", {2017, 1000, 100, 2000, 2, 40}, {20, 20}, 1, none},
        {"far angle not above the near", {2016, 1000, 100, 100, 2, 40}, {20, 20}, 1, none},
        {"far angle 32769", {2016, 1000, 100, 32769, 2, 40}, {20, 20}, 1, none},
        {"material of 255 entries", settings(40), {20, 20}, 1, [](arena& x) { x.material.table_size = 255; }},
        {"grid 257 wide", settings(40), {20, 20}, 1, [](arena& x) { x.grid.width = 257; x.grid.stride = 257; }},
        {"stride below the width", settings(40), {20, 20}, 1, [](arena& x) { x.grid.stride = 15; }},
        {"no terrain data", settings(40), {20, 20}, 1, [](arena& x) { x.grid.data = nullptr; }},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        arena b = a;
        // The copy has its own bytes, but its pointers still lead to a. They are set before spoil
        // runs, or the null data pointer would be overwritten.
        b.grid.data = b.bytes.data();
        b.material.table = b.table;
        c.spoil(b);
        orvane_battle_navigation_result result{7, 7, 7, 7};
        EXPECT_EQ(orvane_battle_navigation_route(scratch.get(), &b.grid, &b.material, &c.settings, c.start, targets,
                                                 c.count, &result),
                  0);
        EXPECT_EQ(result.x, 7);
        EXPECT_EQ(result.found, 7);
    }
    const orvane_battle_navigation_settings s = settings(40);
    orvane_battle_navigation_result result{};
    EXPECT_EQ(orvane_battle_navigation_route(nullptr, &a.grid, &a.material, &s, {20, 20}, targets, 1, &result), 0);
    EXPECT_EQ(orvane_battle_navigation_route(scratch.get(), &a.grid, &a.material, &s, {20, 20}, nullptr, 1, &result), 0);
}
