#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "import_ferrow/frrw_kcl.h"
#include "support/ferrow_course.h"
#include "support/import_harness.h"
#include "support/le_bytes.h"

namespace {

std::vector<uint8_t> no_source{0};
const char* const kName = "c.kcl";

// Exact unit normals: up, +x, +z, and the diagonal of a right triangle's long edge.
const std::vector<kcl_normal> kNormals = {{0, 4096, 0}, {4096, 0, 0}, {0, 0, 4096}, {2896, 0, 2896}};
// A right triangle with legs of 10 units along x and z from the origin.
kcl_prism right_prism(int32_t height, uint16_t attribute, uint16_t edge_b = 2) {
    return {height, 0, 0, 1, edge_b, 3, attribute};
}

std::string decode(const std::vector<uint8_t>& bytes, std::vector<frrw_kcl_triangle>* out = nullptr) {
    std::string message;
    run_import(
        no_source, [&](ri_context* ctx) {
            const frrw_kcl_result r = frrw_kcl(ctx, bytes.data(), bytes.size(), kName);
            if (out) out->assign(r.triangles, r.triangles + r.count);
        },
        &message);
    return message;
}

TEST(FrrwKcl, DecodesPrismsAndKeepsNumberingPastDroppedOnes) {
    const auto bytes = ferrow_kcl({{0, 0, 0}}, kNormals,
                                  {right_prism(28960, 0x0001), right_prism(0, 0x0002),
                                   right_prism(28960, 0x0003, 0) /* edge normal parallel to the face */,
                                   right_prism(28960, 0x0004)});
    std::vector<frrw_kcl_triangle> t;
    ASSERT_EQ(decode(bytes, &t), "");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].attribute, 0x0001u);
    EXPECT_EQ(t[1].attribute, 0x0004u);
    // The corners come out wound along the face normal: p, then the z corner, then the x corner.
    const int32_t expected[3][3] = {{0, 0, 0}, {0, 0, 40960}, {40960, 0, 0}};
    for (int v = 0; v < 3; ++v)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(t[0].vertex[v][c], expected[v][c]) << v << "," << c;
    EXPECT_EQ(t[0].normal[1], 4096);
}

TEST(FrrwKcl, DecodeFaults) {
    const auto good = ferrow_kcl({{0, 0, 0}}, kNormals, {right_prism(28960, 0)});
    struct fault_case {
        std::function<void(std::vector<uint8_t>&)> change;
        std::string message;
    };
    const std::vector<fault_case> cases = {
        {[](auto& b) { b.resize(59); }, "c.kcl: KCL header is truncated"},
        {[](auto& b) { le_put32(b, 0, 56); }, "c.kcl: KCL section offsets are out of order"},
        {[](auto& b) { le_put32(b, 12, ri_le32(b.data() + 12) + 4); }, "c.kcl: KCL section offsets are out of order"},
        {[](auto& b) { le_put32(b, 12, ri_le32(b.data() + 8) + 16); }, "c.kcl: KCL has no prisms"},
        {[](auto& b) { le_put16(b, ri_le32(b.data() + 8) + 16 + 4, 1); }, "c.kcl: prism 0 position 1 is out of range"},
        {[](auto& b) { le_put16(b, ri_le32(b.data() + 8) + 16 + 12, 4); }, "c.kcl: prism 0 normal 4 is out of range"},
    };
    for (const fault_case& c : cases) {
        auto bytes = good;
        c.change(bytes);
        EXPECT_EQ(decode(bytes), c.message);
    }
}

uint32_t word(const frrw_model_builder& b, uint32_t table, uint32_t row, uint32_t w) {
    return ferrow_row_word(b, table, row, w);
}

std::string text(const frrw_model_builder& b, uint32_t offset) {
    return reinterpret_cast<const char*>(b.tables[FRRW_STRS].data->data + offset);
}

// Properties of a SURF row as "key=value" strings.
std::vector<std::string> surface_properties(const frrw_model_builder& b, uint32_t row) {
    std::vector<std::string> out;
    const uint32_t first = word(b, FRRW_SURF, row, 10), count = word(b, FRRW_SURF, row, 11);
    for (uint32_t p = first; p < first + count; ++p)
        out.push_back(text(b, word(b, FRRW_PROP, p, 0)) + "=" + std::to_string(word(b, FRRW_PROP, p, 2)));
    return out;
}

// Decodes the faces and writes the collision; the failure line or "".
std::string write_collision(const std::vector<kcl_face>& faces, const frrw_qom_map* map,
                            const std::function<void(frrw_model_builder&, const frrw_collision_context&)>& check = {},
                            const frrw_checkpoint_sequence* sequence = nullptr) {
    const auto bytes = ferrow_kcl_faces(faces);
    std::string message;
    run_import(
        no_source, [&](ri_context* ctx) {
            frrw_model_builder b;
            frrw_model_init(&b, ctx, "Ferrow t", 0, nullptr, 0, 4);
            const frrw_kcl_result r = frrw_kcl(ctx, bytes.data(), bytes.size(), kName);
            frrw_qom_map empty{};
            frrw_collision_context c{"Ferrow t", r.triangles, r.count, map ? map : &empty, sequence,
                                     nullptr, 0, nullptr, 0};
            frrw_collision(&b, &c);
            if (check) check(b, c);
        },
        &message);
    return message;
}

kcl_face flat(int32_t x, int32_t z, uint16_t attribute) {
    const int32_t s = 20 * 4096;  // one metre
    return {{x, 0, z}, {x + s, 0, z}, {x, 0, z + s}, attribute};
}

TEST(FrrwKcl, SurfacesAreSharedAndCarryTheirProperties) {
    const std::vector<kcl_face> faces = {
        flat(0, 0, 0x0000),        // type 0 variant 0: sound class 0
        flat(0, 1 << 20, 0x0020),  // type 0 variant 1: sound class 3
        flat(1 << 20, 0, 0x0000),  // same surface again
        flat(2 << 20, 0, 0x0810),  // left out: bit 4
        flat(3 << 20, 0, 0x1300),  // type 19 variant 0
        flat(4 << 20, 0, 0x0400),  // type 4: not solid
        flat(5 << 20, 0, 0x0802),  // type 8: one-sided wall, light 2
    };
    EXPECT_EQ(write_collision(faces, nullptr, [](frrw_model_builder& b, const frrw_collision_context&) {
                  ASSERT_EQ(b.tables[FRRW_SURF].row_count, 4u);
                  ASSERT_EQ(b.tables[FRRW_COLT].row_count, 5u);
                  const std::vector<uint32_t> rows_used = {0, 1, 0, 2, 3};
                  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(word(b, FRRW_COLT, i, 3), rows_used[i]) << i;
                  EXPECT_EQ(surface_properties(b, 0), (std::vector<std::string>{"tova:sound-surface=1"}));
                  EXPECT_EQ(surface_properties(b, 1), (std::vector<std::string>{"tova:sound-surface=4"}));
                  EXPECT_EQ(surface_properties(b, 2),
                            (std::vector<std::string>{"tova:surface-gravity=1", "tova:sound-surface=16"}));
                  EXPECT_EQ(surface_properties(b, 3), (std::vector<std::string>{"tova:one-sided=1", "tova:light=2"}));
                  const uint32_t wall[10] = {3, 0, 65536, 65536, 0, 13107, 0, 0, 0x10000, 0};
                  for (uint32_t w = 0; w < 10; ++w) EXPECT_EQ(word(b, FRRW_SURF, 3, w), wall[w]) << w;
                  EXPECT_EQ(word(b, FRRW_COLT, 4, 5), 0xFFFFFFFFu);  // walls name no respawn
                  EXPECT_EQ(word(b, FRRW_COLT, 0, 7), 0xFFFFFFFFu);
                  // One metre of the source is 65536 in the tables, with y and z exchanged.
                  // Written p, r, q: the x corner second, the z corner (now y) third. The fixture's
                  // normals are rounded to 4096ths, so the far corners land within a few 65536ths.
                  EXPECT_NEAR(static_cast<int32_t>(word(b, FRRW_COLV, word(b, FRRW_COLT, 0, 1), 0)), 65536, 16);
                  EXPECT_NEAR(static_cast<int32_t>(word(b, FRRW_COLV, word(b, FRRW_COLT, 0, 2), 1)), 65536, 16);
                  EXPECT_EQ(word(b, FRRW_COLV, word(b, FRRW_COLT, 0, 2), 2), 0u);
              }),
              "");
}

TEST(FrrwKcl, CollisionFaults) {
    EXPECT_EQ(write_collision({flat(0, 0, 0x0400), flat(1 << 20, 0, 0x0410)}, nullptr),
              "Ferrow t: course_collision.kcl has no drivable collision");
    EXPECT_EQ(write_collision({flat(0, 0, 0), flat(1 << 20, 0, 0x1700)}, nullptr),
              "Ferrow t: course_collision.kcl prism 1 has unknown collision type 23 (attribute 0x1700)");
    EXPECT_EQ(write_collision({flat(0, 0, 0x0F40)}, nullptr), "Ferrow t: cannon variant 2 has no KTPC target");
}

TEST(FrrwKcl, CannonSurfaceAimsAtItsPose) {
    frrw_qom_pose poses[2] = {};
    poses[0].index = 2;
    poses[0].position[0] = 20 * 4096;
    poses[0].position[1] = 40 * 4096;  // up: becomes the third component
    poses[0].rotation[1] = 0x5A000;    // 90 degrees
    poses[1].index = -1;
    frrw_qom_map map{};
    map.cannon_poses = poses;
    map.cannon_pose_count = 2;
    EXPECT_EQ(write_collision({flat(0, 0, 0x0F40), flat(1 << 20, 0, 0x0F40), flat(2 << 20, 0, 0x0F20)}, &map,
                              [](frrw_model_builder& b, const frrw_collision_context&) {
                                  ASSERT_EQ(b.tables[FRRW_SURF].row_count, 2u);  // variant 2 once, variant 1 takes pose 1 (index -1)
                                  EXPECT_EQ(word(b, FRRW_SURF, 0, 0), 9u);
                                  EXPECT_EQ(word(b, FRRW_SURF, 0, 7), 0x480000u);
                                  EXPECT_EQ(word(b, FRRW_SURF, 0, 11), 2u);
                                  const uint32_t first = word(b, FRRW_SURF, 0, 10);
                                  EXPECT_EQ(text(b, word(b, FRRW_PROP, first, 0)), "tova:cannon-target");
                                  EXPECT_EQ(word(b, FRRW_PROP, first, 2), 65536u);
                                  EXPECT_EQ(word(b, FRRW_PROP, first, 4), 131072u);
                                  EXPECT_EQ(text(b, word(b, FRRW_PROP, first + 1, 0)), "tova:cannon-heading");
                                  EXPECT_EQ(word(b, FRRW_PROP, first + 1, 2), 65536u);  // sine of a quarter turn
                                  EXPECT_EQ(word(b, FRRW_PROP, first + 1, 3), 0u);
                              }),
              "");
}

TEST(FrrwKcl, RespawnIndexIsTheNearestLapSegment) {
    // Two checkpoints 10 m apart on x, each its own group: segments 0->1 and 1->0.
    const int32_t centres[2][3] = {{0, 0, 0}, {10 << 16, 0, 0}};
    const uint32_t groups[2] = {0, 1}, starts[3] = {0, 1, 2};
    const frrw_checkpoint_sequence sequence{2, groups, starts, 2, centres};
    const int32_t m = 20 * 4096;
    EXPECT_EQ(write_collision(
                  {flat(2 * m, 3 * m, 0), flat(8 * m, -40 * m, 0)}, nullptr,
                  [](frrw_model_builder& b, const frrw_collision_context&) {
                      EXPECT_EQ(word(b, FRRW_COLT, 0, 5), 0u);
                      EXPECT_EQ(word(b, FRRW_COLT, 1, 5), 0u);  // both segments tie; the first wins
                  },
                  &sequence),
              "");
}

TEST(FrrwKcl, QueriesSpanningTheWholeCoordinateRange) {
    // Points at both ends of 32 bits: the differences take 33 bits and their products more than
    // 64, which a fuzzed collision file reached.
    constexpr int32_t lo = INT32_MIN, hi = INT32_MAX;
    const frrw_kcl_triangle wide[1] = {{{{lo, 0, lo}, {hi, 0, lo}, {lo, 0, hi}}, {0, 4096, 0}, 0}};
    int32_t h = -1;
    EXPECT_TRUE(frrw_floor_at(wide, 1, lo + 1, lo + 1, 0, &h, nullptr));
    EXPECT_EQ(h, 0);
    EXPECT_FALSE(frrw_floor_at(wide, 1, hi, hi, 0, &h, nullptr));

    // Checkpoints at the far ends of x, one per group: the road near the origin lies on 0 -> 1.
    const int32_t centres[3][3] = {{lo, 0, 0}, {hi, 0, 0}, {hi, 0, hi}};
    const uint32_t groups[3] = {0, 1, 2}, starts[4] = {0, 1, 2, 3};
    const frrw_checkpoint_sequence sequence{3, groups, starts, 3, centres};
    const int32_t m = 20 * 4096;
    EXPECT_EQ(write_collision(
                  {flat(2 * m, 3 * m, 0)}, nullptr,
                  [](frrw_model_builder& b, const frrw_collision_context&) { EXPECT_EQ(word(b, FRRW_COLT, 0, 5), 0u); },
                  &sequence),
              "");
}

TEST(FrrwKcl, FloorQueries) {
    const int32_t m = 20 * 4096;
    // A road at height 0, a jump ramp (type 12) at 10 m, a no-respawn surface (type 10) beside them.
    std::vector<kcl_face> faces = {{{0, 0, 0}, {4 * m, 0, 0}, {0, 0, 4 * m}, 0x0000},
                                   {{0, 10 * m, 0}, {4 * m, 10 * m, 0}, {0, 10 * m, 4 * m}, 0x0C00},
                                   {{8 * m, 0, 0}, {12 * m, 0, 0}, {8 * m, 0, 4 * m}, 0x0A00}};
    EXPECT_EQ(write_collision(faces, nullptr, [&](frrw_model_builder& b, const frrw_collision_context& c) {
                  int32_t h = -1;
                  uint32_t kind = 99;
                  ASSERT_TRUE(frrw_floor_at(c.triangles, c.triangle_count, m, m, m, &h, &kind));
                  EXPECT_EQ(h, 0);
                  EXPECT_EQ(kind, 0u);
                  ASSERT_TRUE(frrw_floor_at(c.triangles, c.triangle_count, m, m, 8 * m, &h, &kind));
                  EXPECT_EQ(h, 10 * m);
                  EXPECT_EQ(kind, 5u);
                  EXPECT_FALSE(frrw_floor_at(c.triangles, c.triangle_count, 6 * m, m, 0, &h, &kind));
                  EXPECT_TRUE(frrw_runway_at(&b, &c, m, m, m, &h));
                  EXPECT_EQ(h, 0);
                  EXPECT_FALSE(frrw_runway_at(&b, &c, m, m, 10 * m + 0x27FFF, &h));  // on the ramp
                  EXPECT_FALSE(frrw_runway_at(&b, &c, 9 * m, m, 0, &h));             // never respawn there
                  EXPECT_FALSE(frrw_runway_at(&b, &c, 6 * m, m, 0, &h));             // nothing below
              }),
              "");
}

}  // namespace
