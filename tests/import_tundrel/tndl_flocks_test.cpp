// Route-following creatures: seagulls on offset splines drawn from the generator, the emperor and
// circling penguins, and the Gnashets on the primary route reversed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "import_tundrel/tndl_actors.h"
#include "pack/asset_pack.h"
#include "support/ferrow_course.h"
#include "support/tundrel_actors.h"
#include "support/tundrel_cartridge.h"

namespace {

int32_t metres(int32_t units) { return static_cast<int32_t>(int64_t{units} * 327680 / 88); }

uint32_t row(const frrw_model_builder& b, uint32_t r, uint32_t w) { return ferrow_row_word(b, FRRW_OBJS, r, w); }
uint32_t property(const frrw_model_builder& b, uint32_t r, uint32_t k) {
    return ferrow_row_word(b, FRRW_PROP, row(b, r, 14) + k, 2);
}
uint32_t nodes(const frrw_model_builder& b, uint32_t r) { return ferrow_row_word(b, FRRW_RTHD, row(b, r, 13), 2); }

constexpr int32_t kHalf = 759250125;  // sqrt(1/2) in Q2.30

}  // namespace

TEST(TundrelSeagulls, TenGullsDrawTheirOffsetsAndPhases) {
    tundrel_image image = tundrel_image_make();
    const uint64_t splines[4] = {0xE6C34, 0xE6CF0, 0xE6DB4, 0xE6E80};
    for (uint8_t k = 0; k < 4; ++k) image.plant(splines[k], tundrel_spline(4 + k));
    static std::vector<uint8_t> seg6(0x18000, 0);
    tundrel_armature(seg6, 0x169B0, 0x16B60, 0x17000, 12);
    segment_table table{};
    table.views[6] = {seg6.data(), seg6.size()};
    std::string message;
    tundrel_actor_run(
        image.bytes, table, 6, [&](tndl_actor_pass* pass) {
            tndl_seagulls(pass);
            const frrw_model_builder& b = *pass->course;
            ASSERT_EQ(b.tables[FRRW_OBJS].row_count, 10u);
            EXPECT_EQ(*pass->scenery_meshes, 1u);
            EXPECT_EQ(*pass->collidables, 0u);
            // Draws after 24236: gull 0 offset (20, 18, 29) from centre A, phase 96; gull 5
            // (-18, 19, 28) from centre B, phase 102.
            const struct {
                uint32_t row;
                int32_t x, up, z;
                uint32_t phase;
                int32_t qz, qw;
            } gulls[] = {{0, -985 + 20, 15 + 18, 1200 + 29, 96, -kHalf, kHalf},  // heading +x: a quarter turn
                         // Spline 1's first two points coincide: no heading, the identity.
                         {5, 328 - 18, 20 + 19, 2541 + 28, 102, 0, 0x40000000}};
            for (const auto& g : gulls) {
                EXPECT_EQ(row(b, g.row, 0), 0x543700E4u);
                EXPECT_EQ(static_cast<int32_t>(row(b, g.row, 3)), metres(g.x)) << g.row;
                EXPECT_EQ(static_cast<int32_t>(row(b, g.row, 4)), metres(g.z)) << g.row;
                EXPECT_EQ(static_cast<int32_t>(row(b, g.row, 5)), metres(g.up)) << g.row;
                EXPECT_EQ(property(b, g.row, 2), g.phase) << g.row;
                EXPECT_EQ(property(b, g.row, 3), 1u) << g.row;  // faces along its route
                EXPECT_NEAR(static_cast<int32_t>(row(b, g.row, 8)), g.qz, 4) << g.row;
                EXPECT_NEAR(static_cast<int32_t>(row(b, g.row, 9)), g.qw, 4) << g.row;
                EXPECT_EQ(row(b, g.row, 10), 0x3333u);
            }
            // Splines 0, 1, 2, 3, 0, 1, 2, 3, 0, 1: each spline's point count shows in the route.
            for (uint32_t j = 0; j < 10; ++j) EXPECT_EQ(nodes(b, j), nodes(b, j % 4)) << j;
            EXPECT_NE(nodes(b, 0), nodes(b, 1));
            EXPECT_NE(nodes(b, 1), nodes(b, 2));
            EXPECT_NE(nodes(b, 2), nodes(b, 3));
        },
        &message);
    EXPECT_EQ(message, "");
}

TEST(TundrelPenguins, TheEmperorAndTheCirclingPenguins) {
    tundrel_image image = tundrel_image_make();
    image.plant(0xE719C, tundrel_spline(4));
    static std::vector<uint8_t> seg6(0xB000, 0);
    tundrel_armature(seg6, 0x8EB0, 0x9AC8, 0xA000, 12);
    segment_table table{};
    table.views[6] = {seg6.data(), seg6.size()};
    std::string message;
    tundrel_actor_run(
        image.bytes, table, 12, [&](tndl_actor_pass* pass) {
            tndl_emperor_penguin(pass);
            tndl_circling_penguins(pass);
            const frrw_model_builder& b = *pass->course;
            ASSERT_EQ(b.tables[FRRW_OBJS].row_count, 9u);
            EXPECT_EQ(*pass->scenery_meshes, 2u);
            EXPECT_EQ(*pass->collidables, 8u);
            EXPECT_EQ(row(b, 0, 0), 0x543700E1u);
            EXPECT_EQ(static_cast<int32_t>(row(b, 0, 3)), metres(-383));
            EXPECT_EQ(static_cast<int32_t>(row(b, 0, 4)), metres(-690));
            EXPECT_EQ(static_cast<int32_t>(row(b, 0, 5)), metres(2));
            EXPECT_EQ(row(b, 0, 15), 4u);
            // Penguin i circles circle i / 2 from the point r units along +z of its centre; speed
            // 336 gives phase 65536 / 336 = 195 to the even one of the pair; -256 runs the other way.
            const struct {
                uint32_t i;
                int32_t x, z;
                uint32_t phase;
                int sign;  // of the turn's z component: heading -x is positive
            } circling[] = {{0, -2960, 1521 + 100, 195, -1}, {1, -2960, 1521 + 100, 0, -1}, {4, -2098, 1624 + 80, 256, 1}, {7, -2080, 1171 + 80, 0, -1}};
            for (const auto& c : circling) {
                const uint32_t r = 1 + c.i;
                EXPECT_EQ(row(b, r, 0), 0x543700E2u) << c.i;
                EXPECT_EQ(row(b, r, 2), 0x54500D01u) << c.i;
                EXPECT_EQ(static_cast<int32_t>(row(b, r, 3)), metres(c.x)) << c.i;
                EXPECT_EQ(static_cast<int32_t>(row(b, r, 4)), metres(c.z)) << c.i;
                EXPECT_EQ(static_cast<int32_t>(row(b, r, 5)), -297890) << c.i;
                EXPECT_EQ(row(b, r, 10), 0x147Bu) << c.i;
                EXPECT_EQ(row(b, r, 15), 5u) << c.i;
                EXPECT_EQ(property(b, r, 2), c.phase) << c.i;
                EXPECT_EQ(property(b, r, 4), 14894u) << c.i;
                EXPECT_EQ(nodes(b, r), 32u) << c.i;
                EXPECT_EQ(static_cast<int32_t>(row(b, r, 8)) > 0 ? 1 : -1, c.sign) << c.i;
            }
        },
        &message);
    EXPECT_EQ(message, "");
}

TEST(TundrelPenguins, SlidersRecordTwoSlides) {
    const struct {
        uint16_t difference;
        int32_t step;
    } steps[] = {{0, 128}, {1023, 128}, {1024, 512}, {2047, 512}, {2048, 1024}, {0x3FFF, 1024}, {0x4000, 1792}, {0x7FFF, 1792}, {0x8000, -1792}, {0xBFFF, -1792}, {0xC000, -1024}, {0xF7FF, -1024}, {0xF800, -512}, {0xFBFF, -512}, {0xFC00, -128}, {0xFFFF, -128}};
    for (const auto& t : steps) EXPECT_EQ(tndl_step_angle(t.difference), t.step) << t.difference;

    static tndl_slide_sample samples[TNDL_SLIDE_SAMPLES];
    const uint16_t headings[6] = {0x9000, 0x5000, 0xC000, 0x4000, 0x8000, 0x9000};
    for (uint32_t k = 0; k < 6; ++k) {
        ASSERT_EQ(tndl_penguin_slide(k, samples, TNDL_SLIDE_SAMPLES), 288u) << k;
        // Recording starts where the first slide stopped, still facing along the row's heading,
        // with the waddle restarting and then advancing one frame a step.
        EXPECT_EQ(samples[0].heading, headings[k]) << k;
        EXPECT_EQ(samples[2].frame, 1u) << k;
        EXPECT_EQ(samples[287].heading, headings[k]) << k;
    }
    // Slider 2 slides along -x (heading 0xC000): it stops about 170 units out.
    ASSERT_EQ(tndl_penguin_slide(2, samples, TNDL_SLIDE_SAMPLES), 288u);
    EXPECT_LT(samples[0].x, -150 * 65536);
    EXPECT_EQ(samples[0].z, 0);
    EXPECT_EQ(tndl_penguin_slide(2, samples, 287), 0u);  // out of room: refused, never cut short

    tundrel_image image = tundrel_image_make();
    static std::vector<uint8_t> seg6(0xB000, 0);
    tundrel_armature(seg6, 0x8EB0, 0x9AC8, 0xA000, 30, true, 3);
    segment_table table{};
    table.views[6] = {seg6.data(), seg6.size()};
    std::string message;
    tova_rom_import_result result{};
    tundrel_actor_run(
        image.bytes, table, 12, [&](tndl_actor_pass* pass) {
            tndl_sliding_penguins(pass, nullptr);
            const frrw_model_builder& b = *pass->course;
            ASSERT_EQ(b.tables[FRRW_OBJS].row_count, 6u);
            EXPECT_EQ(*pass->collidables, 6u);
            for (uint32_t k = 0; k < 6; ++k) {
                EXPECT_EQ(row(b, k, 0), 0x543700E3u);
                EXPECT_EQ(row(b, k, 10), 0xA3Du);
                EXPECT_EQ(row(b, k, 15), 5u);
                EXPECT_EQ(nodes(b, k), 72u) << k;  // a point every fourth sample
                EXPECT_EQ(row(b, k, 5), 0u);       // no floor: height 0
            }
            // Slider 4 (heading 0x8000): turned by sin(-0x4000), cos(-0x4000).
            EXPECT_EQ(static_cast<int32_t>(row(b, 4, 8)), -0x40000000);
            EXPECT_EQ(static_cast<int32_t>(row(b, 4, 9)), 0);
        },
        &message, &result);
    EXPECT_EQ(message, "");
    orvane_asset_pack pack{};
    ASSERT_EQ(orvane_asset_pack_open(result.bytes, result.size, &pack), 0);
    orvane_asset_pack_section rig{};
    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 109, 0x54500D00, &rig), 0);
    EXPECT_EQ(orvane_le32(rig.data + 16) / orvane_le32(rig.data + 8), 576u);  // every sample twice
    tova_rom_import_free(&result);
}

TEST(TundrelGnashets, ThreeRoamThePrimaryRouteBackwards) {
    static std::vector<uint8_t> seg6(0x18000, 0);
    tundrel_armature(seg6, 0x16110, 0x1610C, 0x17000, 12);
    segment_table table{};
    table.views[6] = {seg6.data(), seg6.size()};
    // A 200 m circle of `count` points, counter-clockwise from (200 m, 0), 1 m up.
    auto run = [&](uint32_t count, uint32_t tracks_before, const std::function<void(const frrw_model_builder&)>& check) {
        std::vector<int32_t> route(3 * count);
        for (uint32_t i = 0; i < count; ++i) {
            const double a = 2 * M_PI * i / count;
            route[3 * i] = static_cast<int32_t>(std::lround(200 * 65536 * std::cos(a)));
            route[3 * i + 1] = static_cast<int32_t>(std::lround(200 * 65536 * std::sin(a)));
            route[3 * i + 2] = 0x10000;
        }
        std::string message;
        tundrel_actor_run(
            std::vector<uint8_t>(16, 0), table, 13, [&](tndl_actor_pass* pass) {
                *pass->vehicle_tracks = tracks_before;
                const tndl_actor_ground ground{nullptr, nullptr, nullptr, reinterpret_cast<const int32_t(*)[3]>(route.data()), count};
                tndl_gnashets(pass, &ground);
                EXPECT_EQ(*pass->vehicle_tracks, tracks_before + 1);
                check(*pass->course);
            },
            &message);
        return message;
    };
    EXPECT_EQ(run(1400, 0, [](const frrw_model_builder& b) {
                  ASSERT_EQ(b.tables[FRRW_OBJS].row_count, 3u);
                  for (uint32_t i = 0; i < 3; ++i) {
                      EXPECT_EQ(row(b, i, 0), 0x543700D0u | i);
                      EXPECT_EQ(static_cast<int32_t>(row(b, i, 3)), 200 * 65536);
                      EXPECT_EQ(static_cast<int32_t>(row(b, i, 5)), 0x10000 - 55854);  // 15 units lower
                      EXPECT_EQ(row(b, i, 10), 0x7AEu);
                      EXPECT_EQ(row(b, i, 13), row(b, 0, 13));  // one track for all three
                      EXPECT_EQ(row(b, i, 15), 7u);
                      // The hazard centre: 17 units above the track's first point.
                      EXPECT_EQ(static_cast<int32_t>(ferrow_row_word(b, FRRW_PROP, row(b, i, 14) + 4, 4)), 0x10000 - 55854 + 63301);
                      EXPECT_EQ(property(b, i, 5), 37236u);
                      // Backwards round the circle: heading -y from (200 m, 0), a half turn from +y.
                      EXPECT_NEAR(static_cast<int32_t>(row(b, i, 8)), 0x40000000, 1 << 20);
                  }
                  // Starts 900, 600 and 300 points along the reversed circle: phases in proportion.
                  const double p0 = property(b, 0, 2), p1 = property(b, 1, 2), p2 = property(b, 2, 2);
                  EXPECT_GT(p2, 0.0);
                  EXPECT_NEAR(p0 / p2, 3.0, 0.05);
                  EXPECT_NEAR(p1 / p2, 2.0, 0.05);
              }),
              "");
    EXPECT_EQ(run(1399, 0, [](const frrw_model_builder&) {}), "T7Q Test: Gnashets need race path 0");
    EXPECT_EQ(run(1400, 16, [](const frrw_model_builder&) {}), "T7Q Test: too many vehicle routes");
}
