// Surface types, the faces surface flags keep, the coarse grid's size check and floor queries of
// Tundrel course collision.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_tundrel/tndl_course_collision.h"
#include "support/import_harness.h"

namespace {

const std::vector<uint8_t> kNothing(8, 0);

template <typename F>
std::string outcome(F body) {
    std::string message;
    run_import(kNothing, [&](ri_context* ctx) { body(ctx); }, &message);
    return message;
}

constexpr int32_t kMetre = 0x10000;

}  // namespace

TEST(TundrelCourseCollision, SurfaceTypes) {
    const struct {
        uint32_t type, kind;
        int32_t a, b, c;
        uint8_t floor, reflect;
    } cases[] = {
        {8, 1, 0x10000, 0x999A, 0, 1, 0},       {9, 2, 0x4CCD, 0x10000, 0, 1, 1},
        {12, 3, 0x10000, 0x10000, 0, 0, 0},     {254, 4, 0x10000, 0x10000, 0x30000, 1, 0},
        {253, 8, 0x10000, 0x10000, 0, 1, 0},    {17, 0, 0x10000, 0x10000, 0, 1, 0},
        {255, 0, 0x10000, 0x10000, 0, 1, 0},
    };
    for (const auto& c : cases) {
        tndl_surface_kind k{};
        ASSERT_EQ(outcome([&](ri_context* ctx) { k = tndl_surface_type(ctx, "TNDL X", c.type); }), "") << c.type;
        EXPECT_EQ(k.kind, c.kind) << c.type;
        EXPECT_EQ(k.a, c.a) << c.type;
        EXPECT_EQ(k.b, c.b) << c.type;
        EXPECT_EQ(k.c, c.c) << c.type;
        EXPECT_EQ(k.floor, c.floor) << c.type;
        EXPECT_EQ(k.reflect, c.reflect) << c.type;
    }
    for (uint32_t unknown : {18u, 251u})
        EXPECT_EQ(outcome([&](ri_context* ctx) { tndl_surface_type(ctx, "TNDL X", unknown); }),
                  "TNDL X: unknown surface " + std::to_string(unknown));
}

TEST(TundrelCourseCollision, FlagsKeepFacesBySlope) {
    const struct {
        uint32_t flags;
        int32_t nz;
        int keeps;
    } cases[] = {
        {0x2000, 107374182, 1},  {0x2000, 107374181, 0},  {0x2000, -107374182, 1}, {0x2000, 0x40000000, 1},
        {0x8000, 966367641, 1},  {0x8000, 966367642, 0},  {0x8000, -0x40000000, 0}, {0x8000, 0, 1},
        {0xA000, 0x20000000, 1}, {0xA000, 0, 0},          {0x4000, 0, 1},           {0, 0x40000000, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(tndl_surface_keeps(c.flags, c.nz), c.keeps) << std::hex << c.flags << " " << c.nz;
}

TEST(TundrelCourseCollision, GridExtent) {
    EXPECT_EQ(outcome([&](ri_context* ctx) { EXPECT_EQ(tndl_collision_grid_cells(ctx, "TNDL X", 255LL << 22, 255LL << 22), 65536u); }), "");
    EXPECT_EQ(outcome([&](ri_context* ctx) { tndl_collision_grid_cells(ctx, "TNDL X", 256LL << 22, 255LL << 22); }),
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
    const struct {
        const char* what;
        int32_t x, y, z;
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
        int32_t height = -1;
        const int32_t point[3] = {c.x, c.y, c.z};
        EXPECT_EQ(tndl_surface_at(faces.data(), static_cast<uint32_t>(faces.size()), point, c.all, &height), c.found) << c.what;
        EXPECT_EQ(height, c.found ? c.height : -1) << c.what;
    }
}
