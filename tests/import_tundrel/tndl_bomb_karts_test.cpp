// Bomb karts: one shared sprite mesh, circles of 25 units in either direction or a bob in place
// 4.5 units above the route point, VS-only hazards, and the refusals of damaged records.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "import_tundrel/tndl_actors.h"
#include "support/ferrow_course.h"
#include "support/import_harness.h"
#include "support/tundrel_actors.h"
#include "support/tundrel_cartridge.h"

namespace {

// The point is an index into the route. State 0 leaves the kart out, 1 and 2 circle in opposite
// directions, 3 bobs in place, and any higher value tested is refused.
struct kart {
    uint16_t point, state;
};

// A course has seven records of 24 bytes, 168 in all, with point and state big-endian in the first
// four bytes. Karts not listed stay zero and so have state 0. More than seven would write past the
// buffer.
std::vector<uint8_t> image_with(uint32_t course, const std::vector<kart>& karts) {
    tundrel_image image = tundrel_image_make();
    std::vector<uint8_t> records(168, 0);
    for (size_t k = 0; k < karts.size(); ++k) {
        records[24 * k] = static_cast<uint8_t>(karts[k].point >> 8), records[24 * k + 1] = static_cast<uint8_t>(karts[k].point);
        records[24 * k + 2] = static_cast<uint8_t>(karts[k].state >> 8), records[24 * k + 3] = static_cast<uint8_t>(karts[k].state);
    }
    // The courses' blocks lie one after another, so course 8 starts 8 * 168 = 1344 bytes into the
    // table.
    image.plant(0xDD808 + 168 * uint64_t{course}, records);
    // The bytes are a member of a local object, which a plain return would copy; the move hands
    // over the large buffer instead.
    return std::move(image.bytes);
}

// Runs the bomb karts of course 8 over a 10-point route (point i at (i m, 2 m, 1 m)).
std::string run(const std::vector<uint8_t>& image, const std::function<void(const frrw_model_builder&, uint32_t)>& check) {
    static std::vector<uint8_t> seg13(0x2B000, 0x11);
    std::string message;
    segment_table table{};
    table.views[13] = {seg13.data(), seg13.size()};
    tundrel_actor_run(
        image, table, 8, [&](tndl_actor_pass* pass) {
            const frrw_model_builder& course = *pass->course;
            // These are references and not copies: they are bound before the karts are built and
            // must show the counts afterwards.
            const uint32_t& meshes = *pass->scenery_meshes;
            const uint32_t& collidables = *pass->collidables;
            int32_t route[10][3];
            for (int i = 0; i < 10; ++i) route[i][0] = i * 0x10000, route[i][1] = 0x20000, route[i][2] = 0x10000;
            // Both floor lookups are null, so the karts have to take their height from the route
            // point.
            const tndl_actor_ground ground{nullptr, nullptr, nullptr, route, 10};
            tndl_bomb_karts(pass, &ground);
            // However many karts there are, they add one mesh between them, and none at all when
            // no kart is present.
            EXPECT_EQ(meshes, course.tables[FRRW_OBJS].row_count == 0 ? 0u : 1u);
            EXPECT_EQ(collidables, course.tables[FRRW_OBJS].row_count);
            check(course, meshes);
        },
        &message);
    return message;
}

}  // namespace

TEST(TundrelBombKarts, CirclesAndBobsAroundTheirRoutePoints) {
    // Record 1 has state 0 and produces no row, so rows 0, 1 and 2 come from records 0, 2 and 3.
    const std::string message = run(image_with(8, {{3, 2}, {0, 0}, {3, 1}, {5, 3}}), [](const frrw_model_builder& b, uint32_t) {
        ASSERT_EQ(b.tables[FRRW_OBJS].row_count, 3u);
        // The circle's radius: 25 * 327680 / 88 = 93090 after truncation.
        const double r = 93090.0;
        // A circle has 90 nodes, 4 degrees apart, and its first node is at 4 degrees, not at 0.
        // State 2 starts toward positive y and state 1 toward negative y.
        const struct {
            int32_t x, y, z;  // expected point 0
            uint32_t nodes;
        } karts[] = {
            {3 * 0x10000 + static_cast<int32_t>(r * std::cos(4 * M_PI / 180)), 0x20000 + static_cast<int32_t>(r * std::sin(4 * M_PI / 180)), 0x10000 + 16755, 90},
            {3 * 0x10000 + static_cast<int32_t>(r * std::cos(4 * M_PI / 180)), 0x20000 - static_cast<int32_t>(r * std::sin(4 * M_PI / 180)), 0x10000 + 16755, 90},
            {5 * 0x10000, 0x20000, 0x10000 + 16755, 20},  // 18 points; the bob tops at 80/100 and 260/280 degrees coincide
        };
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(ferrow_row_word(b, FRRW_OBJS, k, 0), 0x543700E8u);
            EXPECT_EQ(ferrow_row_word(b, FRRW_OBJS, k, 2), 0x54500900u);
            // Angles are d x 65535 / 360 degrees, truncated: a few units off the exact circle.
            EXPECT_NEAR(static_cast<int32_t>(ferrow_row_word(b, FRRW_OBJS, k, 3)), karts[k].x, 20) << k;
            EXPECT_NEAR(static_cast<int32_t>(ferrow_row_word(b, FRRW_OBJS, k, 4)), karts[k].y, 20) << k;
            EXPECT_EQ(static_cast<int32_t>(ferrow_row_word(b, FRRW_OBJS, k, 5)), karts[k].z) << k;
            // A quarter of full size in 16.16.
            EXPECT_EQ(ferrow_row_word(b, FRRW_OBJS, k, 10), 0x4000u);
            EXPECT_EQ(ferrow_row_word(b, FRRW_OBJS, k, 15), 7u);
            // Each row leads to its own route header through word 13, so two karts at the same
            // point can still circle in different directions.
            EXPECT_EQ(ferrow_row_word(b, FRRW_RTHD, ferrow_row_word(b, FRRW_OBJS, k, 13), 2), karts[k].nodes) << k;
            // Present in VS only.
            EXPECT_EQ(ferrow_row_word(b, FRRW_PROP, ferrow_row_word(b, FRRW_OBJS, k, 14) + 6, 2), 0xF000u);
            // The hazard radius is 5 units, 5 * 327680 / 88 = 18618.
            EXPECT_EQ(ferrow_row_word(b, FRRW_PROP, ferrow_row_word(b, FRRW_OBJS, k, 14) + 4, 2), 18618u);
        }
    });
    EXPECT_EQ(message, "");

    // Messages count records, not rows: the kart with state 4 is number 1 although record 0 adds
    // no row. The route has points 0 to 9, so index 10 is the first one past its end.
    const struct {
        std::vector<kart> karts;
        const char* message;
    } cases[] = {
        {{}, ""},  // seven state-0 records: no mesh, no rows
        {{{0, 0}, {2, 4}}, "T7Q Test: bomb kart 1 has state 4"},
        {{{10, 1}}, "T7Q Test: bomb kart 0 past race path 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(image_with(8, c.karts), [](const frrw_model_builder& b, uint32_t meshes) {
                      EXPECT_EQ(b.tables[FRRW_OBJS].row_count, 0u);
                      EXPECT_EQ(meshes, 0u);
                  }),
                  c.message);
}
