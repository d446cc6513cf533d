// Surface types, the faces surface flags keep, the coarse grid's size check and floor queries of
// Tundrel course collision.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "import_tundrel/tndl_course_collision.h"
#include "support/import_harness.h"
#include "support/tundrel_cartridge.h"

namespace {

// One metre in 16.16 fixed point.
constexpr int32_t kMetre = 0x10000;

}  // namespace

TEST(TundrelCourseCollision, SurfaceTypes) {
    const struct {
        uint32_t type, kind;
        int32_t a, b, c;
        uint8_t floor, reflect;
    } cases[] = {
        {8, 1, 0x10000, 0x999A, 0, 1, 0},
        {9, 2, 0x4CCD, 0x10000, 0, 1, 1},
        {12, 3, 0x10000, 0x10000, 0, 0, 0},
        {254, 4, 0x10000, 0x10000, 0x30000, 1, 0},
        {253, 8, 0x10000, 0x10000, 0, 1, 0},
        {17, 0, 0x10000, 0x10000, 0, 1, 0},
        {255, 0, 0x10000, 0x10000, 0, 1, 0},
    };
    for (const auto& c : cases) {
        tndl_surface_kind k{};
        // An empty string means that the call finished without raising an import failure.
        ASSERT_EQ(import_failure([&](ri_context* ctx) { k = tndl_surface_type(ctx, "TNDL X", c.type); }), "") << c.type;
        EXPECT_EQ(k.kind, c.kind) << c.type;
        EXPECT_EQ(k.a, c.a) << c.type;
        EXPECT_EQ(k.b, c.b) << c.type;
        EXPECT_EQ(k.c, c.c) << c.type;
        EXPECT_EQ(k.floor, c.floor) << c.type;
        EXPECT_EQ(k.reflect, c.reflect) << c.type;
    }
    for (uint32_t unknown : {18u, 251u})
        EXPECT_EQ(import_failure([&](ri_context* ctx) { tndl_surface_type(ctx, "TNDL X", unknown); }),
                  "TNDL X: unknown surface " + std::to_string(unknown));
}

TEST(TundrelCourseCollision, FlagsKeepFacesBySlope) {
    // `nz` has 30 fraction bits, so 0x40000000 is 1.0. Flag 0x2000 keeps faces whose |nz| is at
    // least about 0.1 (107374182), and 0x8000 those up to about 0.9 (966367641). With both set a
    // face must pass both tests: 0.5 is kept, 0 is not. The other flags shown drop nothing.
    const struct {
        uint32_t flags;
        int32_t nz;
        int keeps;
    } cases[] = {
        {0x2000, 107374182, 1},
        {0x2000, 107374181, 0},
        {0x2000, -107374182, 1},
        {0x2000, 0x40000000, 1},
        {0x8000, 966367641, 1},
        {0x8000, 966367642, 0},
        {0x8000, -0x40000000, 0},
        {0x8000, 0, 1},
        {0xA000, 0x20000000, 1},
        {0xA000, 0, 0},
        {0x4000, 0, 1},
        {0, 0x40000000, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(tndl_surface_keeps(c.flags, c.nz), c.keeps) << std::hex << c.flags << " " << c.nz;
}

TEST(TundrelCourseCollision, GridExtent) {
    // A cell is 1 << 22, which is 64 m in 16.16. An extent of 255 cells needs 256 per axis, as the
    // far edge falls in a cell of its own: 256 * 256 = 65536. One more cell on one axis is
    // refused.
    EXPECT_EQ(import_failure([&](ri_context* ctx) { EXPECT_EQ(tndl_collision_grid_cells(ctx, "TNDL X", 255LL << 22, 255LL << 22), 65536u); }), "");
    EXPECT_EQ(import_failure([&](ri_context* ctx) { tndl_collision_grid_cells(ctx, "TNDL X", 256LL << 22, 255LL << 22); }),
              "TNDL X: collision extent too large");
}

TEST(TundrelCourseCollision, FloorQueries) {
    // A flat floor 10 m up, a ramp rising 1 m per metre of x, and a wall-like surface (not a floor).
    const std::vector<tndl_collision_face> faces = {
        {{{0, 0, 10 * kMetre}, {20 * kMetre, 0, 10 * kMetre}, {0, 20 * kMetre, 10 * kMetre}}, 1},
        {{{30 * kMetre, 0, 0}, {30 * kMetre, 20 * kMetre, 0}, {50 * kMetre, 0, 20 * kMetre}}, 1},  // other winding
        {{{60 * kMetre, 0, 5 * kMetre}, {80 * kMetre, 0, 5 * kMetre}, {60 * kMetre, 20 * kMetre, 5 * kMetre}}, 0},
        {{{0, 0, 0}, {10 * kMetre, 0, 0}, {20 * kMetre, 0, 0}}, 1},  // no area
    };
    // Offsets 190054 and 203162 are 2.9 m and 3.1 m, so the reach above the query point ends
    // between them. The flat triangle's long edge is x + y = 20 m: (10, 10) lies on it and counts,
    // (15, 15) lies outside. On the ramp, x = 40 m is 10 m past its foot, so the height is 10 m.
    const struct {
        const char* what;
        int32_t x, y, z;
        // Nonzero also accepts faces whose floor flag is 0.
        int all;
        int found;
        int32_t height;
    } cases[] = {
        {"2.9 m under the floor", 5 * kMetre, 5 * kMetre, 10 * kMetre - 190054, 0, 1, 10 * kMetre},
        {"3.1 m under the floor", 5 * kMetre, 5 * kMetre, 10 * kMetre - 203162, 0, 0, 0},
        {"above the floor", 5 * kMetre, 5 * kMetre, 50 * kMetre, 0, 1, 10 * kMetre},
        {"on an edge", 10 * kMetre, 10 * kMetre, 10 * kMetre, 0, 1, 10 * kMetre},
        {"beside it", 15 * kMetre, 15 * kMetre, 10 * kMetre, 0, 0, 0},
        {"on the ramp", 40 * kMetre, 2 * kMetre, 20 * kMetre, 0, 1, 10 * kMetre},
        {"not a floor", 65 * kMetre, 5 * kMetre, 5 * kMetre, 0, 0, 0},
        {"every surface", 65 * kMetre, 5 * kMetre, 5 * kMetre, 1, 1, 5 * kMetre},
    };
    for (const auto& c : cases) {
        // A height no case expects: a query that finds nothing must leave it untouched.
        int32_t height = -1;
        const int32_t point[3] = {c.x, c.y, c.z};
        EXPECT_EQ(tndl_surface_at(faces.data(), static_cast<uint32_t>(faces.size()), point, c.all, &height), c.found) << c.what;
        EXPECT_EQ(height, c.found ? c.height : -1) << c.what;
    }
}

namespace {

using command = std::pair<uint32_t, uint32_t>;


struct walked {
    std::string message;
    std::vector<std::vector<int64_t>> triangles;  // three vertices and the mask
    uint32_t commands = 0;
};

walked walk_list(const std::vector<uint8_t>& segment6, const std::vector<uint8_t>& segment7, uint32_t course,
                 uint32_t address) {
    walked w;
    tndl_collision_walk walk{segment6.data(), segment6.size(), segment7.data(), segment7.size(), 100, course, 0, {}};
    w.message = import_failure([&](ri_context* ctx) {
        // The callback captures nothing, so the result reaches it through the user pointer passed
        // last.
        tndl_collision_list(
            ctx, "TNDL X", &walk, address, [](void* user, const uint32_t t[3], int32_t mask) {
                static_cast<walked*>(user)->triangles.push_back({t[0], t[1], t[2], mask});
            },
            &w);
    });
    // Read back whether or not the walk failed.
    w.commands = walk.commands;
    return w;
}

constexpr command kEnd{0xB8000000u, 0};
// The low half is 3 << 10 | 0x2F: the vertex count, then the length 3 * 16 - 1. Offset 0x50 is
// vertex 5 at 16 bytes per vertex.
constexpr command kLoad{0x04000000u | (3 * 1040 - 1), 0x04000050u};  // vertices 5..7 into slots 0..2
// Slot numbers are stored doubled, so the bytes 0, 2, 4 mean slots 0, 1, 2.
constexpr command kTriangle{0xBF000000u, 0x00000204u};

}  // namespace

TEST(TundrelCourseCollision, ListWalk) {
    // Segment 7: 0x00 a guarded list of course 1 calling the course data's list, 0x40 a branch to it.
    std::vector<uint8_t> segment7(0x400, 0);
    tundrel_commands_at(segment7, 0x00, {kLoad, {0x06000000u, 0x06000010u}, kTriangle, kEnd});
    tundrel_commands_at(segment7, 0x40, {{0xFC000000u, 0}, {0x06010000u, 0x07000000u}});
    std::vector<uint8_t> segment6(0x40, 0);
    tundrel_commands_at(segment6, 0x10, {{0xE7000000u, 0}, {0x00000001u, 0}, kLoad, kTriangle, kEnd});

    // The mask set for course 1 also covers the list it calls in segment 6; for course 2 the same
    // lists give -1.
    for (const auto& [course, mask] : {std::pair{1u, int64_t{0x11F1}}, std::pair{2u, int64_t{-1}}}) {
        const walked w = walk_list(segment6, segment7, course, 0x07000040);
        ASSERT_EQ(w.message, "") << course;
        ASSERT_EQ(w.triangles.size(), 2u);
        // Slots 0, 1, 2 hold vertices 5, 6, 7, and the walk reports the last two corners swapped.
        EXPECT_EQ(w.triangles[0], (std::vector<int64_t>{5, 7, 6, mask}));
        EXPECT_EQ(w.triangles[1], w.triangles[0]);
        // 2 commands in the branching list, 4 in the guarded one and 5 in the called one, counting
        // the end commands.
        EXPECT_EQ(w.commands, 11u);
    }
}

TEST(TundrelCourseCollision, ListWalkFailures) {
    std::vector<uint8_t> segment6(0x40, 0);
    // A branch adds no nesting level, so a loop of branches is stopped by the command budget,
    // while a list calling itself runs into the nesting limit first.
    const struct {
        const char* what;
        std::vector<command> list;
        const char* message;
    } cases[] = {
        {"a branch to itself", {{0x06010000u, 0x07000000u}}, "TNDL X: collision display-list cycle/budget"},
        {"a call of itself", {{0x06000000u, 0x07000000u}}, "TNDL X: display-list nesting limit"},
        {"an unaligned call", {{0x06000000u, 0x07000004u}, kEnd}, "TNDL X: invalid display-list address"},
        {"a call into segment 5", {{0x06000000u, 0x05000000u}, kEnd}, "TNDL X: invalid display-list address"},
        {"an unknown command", {{0xE4000000u, 0}, kEnd}, "TNDL X: unsupported collision command 0xE4"},
        {"a triangle before any load", {kTriangle, kEnd}, "TNDL X: triangle uses unloaded vertex"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> segment7(0x40, 0);
        tundrel_commands_at(segment7, 0, c.list);
        EXPECT_EQ(walk_list(segment6, segment7, 0, 0x07000000).message, c.message) << c.what;
    }
    // 32 nested calls pass, a 33rd fails.
    for (const auto& [calls, message] : {std::pair{32u, ""}, std::pair{33u, "TNDL X: display-list nesting limit"}}) {
        std::vector<uint8_t> segment7;
        // Each list is two 8-byte commands, a call of the list 0x10 further on and an end, so list
        // i sits at 0x10 * i.
        for (uint32_t i = 0; i < calls; ++i) tundrel_commands_at(segment7, 0x10 * i, {{0x06000000u, 0x07000000u + 0x10 * (i + 1)}, kEnd});
        // The innermost list only ends, so the chain holds exactly `calls` nested calls.
        tundrel_commands_at(segment7, 0x10 * calls, {kEnd});
        EXPECT_EQ(walk_list(segment6, segment7, 0, 0x07000000).message, message) << calls;
    }
}
