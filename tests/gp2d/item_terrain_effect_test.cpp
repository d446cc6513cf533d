// Item bodies bouncing off terrain walls: the cell step and direction, and the dispatch that
// reverses velocity components (probing both neighbours on a diagonal).
#include "gp2d/item_terrain_effect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/allocation_counter.h"

namespace {

// Builds a sample whose Q16 position is the pixel shifted left by 16, so pixel 24 becomes
// 0x180000. Both valid flags start set, and a test that needs a failing sample clears one
// afterwards.
orvane_material_sample sample_at(int32_t x, int32_t y, uint8_t material) {
    orvane_material_sample s{};
    s.pixel_x = x;
    s.pixel_y = y;
    s.x_q16 = x << 16;
    s.y_q16 = y << 16;
    s.terrain_valid = 1;
    s.material = material;
    s.material_valid = 1;
    return s;
}

// A 4 x 4-cell terrain: byte 1 (material 0x80, a bouncing wall) where the map says '#'.
struct walls {
    uint8_t bytes[16];
    uint8_t table[256] = {};
    orvane_terrain_grid grid{};
    orvane_track_material material{};
    explicit walls(const char* map) {
        for (int i = 0; i < 16; ++i) bytes[i] = map[i] == '#' ? 1 : 0;
        // Byte 0 keeps table value 0, so open cells read as material 0.
        table[1] = 0x80;
        grid = {bytes, 4, 4, 4};
        material = {table, 256, 0, nullptr, 0};
    }
};

// Probes one cell ahead along each direction.
const int32_t kOffsetX[8] = {8, -8, 0, 8, -8, 8, 0, -8};
const int32_t kOffsetY[8] = {0, 8, 8, 8, 0, -8, -8, -8};

}  // namespace

TEST(ItemTerrainEffect, StepAndDirectionTable) {
    struct step_case {
        const char* name;
        uint16_t previous;
        int32_t x, y;
        uint8_t material;
        // Q16 height: 0x50000 is exactly five pixels and is rejected, while 0x4FFFF still passes.
        int32_t height;
        int status;
        // New cell word minus the previous one. For down-left, pixel (16, 24) gives 0x0302, and
        // 0x0302 - 0x0203 = 255. When the height is rejected it stays 0.
        int32_t step;
        // Index into the offset tables for a moving body; an unchanged cell yields -254, which
        // lies outside 0 to 7.
        int32_t direction;
        uint8_t bounce;
    };
    // Cell word of (x, y): row y / 8 in the high byte, column x / 8 in the low byte.
    const step_case cases[] = {
        {"one right into a wall", 0x0202, 24, 16, 0x80, 0, 0, 1, 0, 1},
        {"down-left", 0x0203, 16, 24, 0x80, 0, 0, 255, 1, 1},
        {"down", 0x0202, 16, 24, 0x80, 0, 0, 256, 2, 1},
        {"down-right", 0x0202, 24, 24, 0x80, 0, 0, 257, 3, 1},
        {"left", 0x0203, 16, 16, 0x80, 0, 0, -1, 4, 1},
        {"two columns left", 0x0204, 16, 16, 0x80, 0, 0, -2, 4, 1},
        {"up-right", 0x0303, 32, 16, 0x80, 0, 0, -255, 5, 1},
        {"up", 0x0302, 16, 16, 0x80, 0, 0, -256, 6, 1},
        {"up-left", 0x0303, 16, 16, 0x80, 0, 0, -257, 7, 1},
        {"same cell", 0x0202, 20, 20, 0x80, 0, 0, 0, -254, 1},
        {"not a bouncing wall", 0x0202, 24, 16, 0x90, 0, 0, 1, 0, 0},
        {"five pixels high", 0x0202, 24, 16, 0x80, 0x50000, 2, 0, 0, 0},
        {"just under five pixels", 0x0202, 24, 16, 0x80, 0x4FFFF, 0, 1, 0, 1},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.name);
        const orvane_material_sample s = sample_at(c.x, c.y, c.material);
        orvane_driver_terrain_effect state{};
        // The tick moves this word into previous_cell before it works out the step. The check
        // below expects that even in the too-high case, so the move must not depend on the height.
        state.current_cell = c.previous;
        EXPECT_EQ(orvane_driver_terrain_effect_tick(&s, c.height, &state), c.status);
        EXPECT_EQ(state.previous_cell, c.previous);
        EXPECT_EQ(state.cell_step, c.step);
        EXPECT_EQ(state.direction, c.direction);
        EXPECT_EQ(state.bounce, c.bounce);
        EXPECT_EQ(state.bounce_copy, c.bounce);
        EXPECT_EQ(state.too_high, c.status == 2 ? 1 : 0);
    }
    // Missing terrain (3) and missing material (1) have separate statuses, so each flag is cleared
    // alone. A null sample shares status 1.
    orvane_material_sample off = sample_at(8, 8, 0x80);
    off.terrain_valid = 0;
    orvane_driver_terrain_effect state{};
    EXPECT_EQ(orvane_driver_terrain_effect_tick(&off, 0, &state), 3);
    EXPECT_EQ(state.no_terrain, 1);
    off.terrain_valid = 1;
    off.material_valid = 0;
    EXPECT_EQ(orvane_driver_terrain_effect_tick(&off, 0, &state), 1);
    EXPECT_EQ(orvane_driver_terrain_effect_tick(nullptr, 0, &state), 1);
}

TEST(ItemTerrainEffect, DispatchTable) {
    const orvane_driver_terrain_offsets offsets{kOffsetX, 8, kOffsetY, 8};
    struct dispatch_case {
        const char* name;
        const char* map;
        int32_t direction;
        int status;
        int32_t vx, vy;  // after, from (100, 200)
        // Bit 1 is set when the y probe hits a wall and bit 2 when the x probe does. Straight
        // steps leave it 0, as does a diagonal with two open neighbours, yet both still bounce;
        // bounced therefore cannot be derived from these bits.
        uint8_t wall_bits;
        uint8_t bounced;
    };
    // The body stands in cell (1, 1) at pixel (12, 12).
    const dispatch_case cases[] = {
        {"horizontal step", "................", 0, 0, -100, 200, 0, 1},
        {"left step", "................", 4, 0, -100, 200, 0, 1},
        {"vertical step", "................", 6, 0, 100, -200, 0, 1},
        {"same cell is ignored", "................", -254, 0, 100, 200, 0, 0},
        {"direction 8 is ignored", "................", 8, 0, 100, 200, 0, 0},
        {"corner: both probes walls", "......#..#......", 3, 0, -100, -200, 3, 1},
        {"open diagonal: neither a wall", "................", 3, 0, -100, -200, 0, 1},
        // Down-right from (1, 1): the x probe is (2, 1), the y probe (1, 2).
        {"only the y probe a wall", ".........#......", 3, 0, -100, 200, 1, 1},
        {"only the x probe a wall", "......#.........", 3, 0, 100, -200, 2, 1},
    };
    for (const dispatch_case& c : cases) {
        SCOPED_TRACE(c.name);
        walls w(c.map);
        const orvane_material_sample s = sample_at(12, 12, 0x80);
        // Dispatch changes the velocities in place, so each case starts again from (100, 200).
        int32_t vx = 100;
        int32_t vy = 200;
        orvane_driver_terrain_effect_result result{};
        // The walls and sample are built before counting starts, so the zero expected below covers
        // the dispatch call and its status check.
        allocation_count_begin();
        EXPECT_EQ(orvane_driver_terrain_effect_dispatch(&s, &w.material, &w.grid, &offsets, c.direction, &vx, &vy, &result),
                  c.status);
        EXPECT_EQ(allocation_count_end(), 0u);
        EXPECT_EQ(vx, c.vx);
        EXPECT_EQ(vy, c.vy);
        EXPECT_EQ(result.wall_bits, c.wall_bits);
        EXPECT_EQ(result.bounced, c.bounced);
        // The direction is reported even when ignored; -254 comes back as 0xFFFFFF02.
        EXPECT_EQ(result.direction, static_cast<uint32_t>(c.direction));
    }

    // Failures leave the velocities as they were.
    walls w("................");
    // Direction 3 would fit in seven entries, so this case shows that the table length itself is
    // checked, not just the index in use.
    const int32_t short_x[7] = {};
    const orvane_driver_terrain_offsets short_offsets{short_x, 7, kOffsetY, 8};
    // Only entry 3 matters, since every failure case uses that direction. 12 + 0x7FFFFFFF exceeds
    // int32_t.
    const int32_t far_x[8] = {0, 0, 0, 0x7FFFFFFF, 0, 0, 0, 0};
    const orvane_driver_terrain_offsets overflow{far_x, 8, kOffsetY, 8};
    // 12 + 64 = 76 lands in column 9 of a grid four columns wide.
    const int32_t outside_x[8] = {0, 0, 0, 64, 0, 0, 0, 0};
    const orvane_driver_terrain_offsets outside{outside_x, 8, kOffsetY, 8};
    orvane_material_sample invalid = sample_at(12, 12, 0x80);
    invalid.material_valid = 0;
    const orvane_material_sample s = sample_at(12, 12, 0x80);
    struct failure {
        const char* name;
        const orvane_material_sample* sample;
        const orvane_driver_terrain_offsets* offsets;
        const orvane_track_material* material;
        int status;
    };
    const failure failures[] = {
        {"offset table of 7", &s, &short_offsets, &w.material, 1},
        {"no offsets", &s, nullptr, &w.material, 1},
        {"diagonal without a valid material", &invalid, &offsets, &w.material, 1},
        {"diagonal without a material view", &s, &offsets, nullptr, 1},
        {"probe that overflows", &s, &overflow, &w.material, 4},
        {"probe outside the grid", &s, &outside, &w.material, 4},
    };
    for (const failure& f : failures) {
        SCOPED_TRACE(f.name);
        int32_t vx = 100;
        int32_t vy = 200;
        orvane_driver_terrain_effect_result result{};
        EXPECT_EQ(orvane_driver_terrain_effect_dispatch(f.sample, f.material, &w.grid, f.offsets, 3, &vx, &vy, &result),
                  f.status);
        EXPECT_EQ(vx, 100);
        EXPECT_EQ(vy, 200);
    }
    uint8_t m = 0;
    // Pixel x 40 is column 5, past the last column 3, so the query reports the same status 4 as a
    // failed probe. Pixel (8, 8) is open cell (1, 1) and reads material 0.
    EXPECT_EQ(query_material_flags(&w.material, &w.grid, 40, 0, &m), 4);
    EXPECT_EQ(query_material_flags(&w.material, &w.grid, 8, 8, &m), 0);
    EXPECT_EQ(m, 0);
}
