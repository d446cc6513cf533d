// Fantels: one blended sprite drawn from their own frame block, ten spline routes offset from
// two route points by the drifting actors' generator, and the refusals of a short route or
// frame block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_tundrel/tndl_actors.h"
#include "support/ferrow_course.h"
#include "support/tundrel_actors.h"
#include "support/tundrel_cartridge.h"

namespace {

// Course 3 with a frame block of `frame_bytes` and five 4-point splines whose control points
// lie at the source origin but the last at x = 88 (the first sampled point ignores it), run over a route of `route_points` (point i at (i m, 2 m, 1 m)).
std::string run(uint32_t frame_bytes, uint32_t route_points, const std::function<void(const frrw_model_builder&)>& check) {
    tundrel_image image = tundrel_image_make();
    image.plant(0x712DC0, tundrel_mio0(std::vector<uint8_t>(frame_bytes, 0x21)));
    for (const uint64_t at : {0xE6588, 0xE6644, 0xE6708, 0xE67D4, 0xE6890}) image.plant(at, tundrel_spline(4));
    static std::vector<uint8_t> seg6(0x6000, 0x11);
    segment_table table{};
    table.views[6] = {seg6.data(), seg6.size()};
    std::vector<int32_t> route(3 * route_points);
    for (uint32_t i = 0; i < route_points; ++i) route[3 * i] = static_cast<int32_t>(i) * 0x10000, route[3 * i + 1] = 0x20000, route[3 * i + 2] = 0x10000;
    std::string message;
    tundrel_actor_run(
        image.bytes, table, 3, [&](tndl_actor_pass* pass) {
            const tndl_actor_ground ground{nullptr, nullptr, nullptr, reinterpret_cast<const int32_t(*)[3]>(route.data()),
                                           route_points};
            tndl_fantels(pass, &ground);
            EXPECT_EQ(*pass->collidables, 0u);
            check(*pass->course);
        },
        &message);
    return message;
}

int32_t metres(int32_t units) { return static_cast<int32_t>(int64_t{units} * 327680 / 88); }

}  // namespace

TEST(TundrelFantels, TenGhostsDriftAroundTwoRoutePoints) {
    const std::string message = run(55680, 516, [](const frrw_model_builder& b) {
        ASSERT_EQ(b.tables[FRRW_OBJS].row_count, 10u);
        for (uint32_t k = 0; k < 10; ++k) {
            EXPECT_EQ(ferrow_row_word(b, FRRW_OBJS, k, 0), 0x543700EAu) << k;
            EXPECT_EQ(ferrow_row_word(b, FRRW_OBJS, k, 2), 0x54500400u) << k;  // one shared mesh
            EXPECT_EQ(ferrow_row_word(b, FRRW_OBJS, k, 10), 0x2666u) << k;
            EXPECT_EQ(ferrow_row_word(b, FRRW_OBJS, k, 15), 4u) << k;
            EXPECT_EQ(ferrow_row_word(b, FRRW_RTHD, ferrow_row_word(b, FRRW_OBJS, k, 13), 2), 8u) << k;
        }
        // Route point 205 is (3608, 17 up, 35) source units; point 515 (9064, 17 up, 35). The
        // generator's offsets: (24, 3, -25) for the first Fantel, (-26, 6, 26) for the sixth,
        // (25, 6, -40) for the fifth.
        const struct {
            uint32_t row;
            int32_t x, up, z;
        } starts[] = {{0, 3608 + 24, 17 + 3, 35 - 25}, {4, 3608 + 25, 17 + 6, 35 - 40}, {5, 9064 - 26, 17 + 6, 35 + 26}};
        for (const auto& s : starts) {
            EXPECT_EQ(static_cast<int32_t>(ferrow_row_word(b, FRRW_OBJS, s.row, 3)), metres(s.x)) << s.row;
            EXPECT_EQ(static_cast<int32_t>(ferrow_row_word(b, FRRW_OBJS, s.row, 4)), metres(s.z)) << s.row;
            EXPECT_EQ(static_cast<int32_t>(ferrow_row_word(b, FRRW_OBJS, s.row, 5)), metres(s.up)) << s.row;
        }
    });
    EXPECT_EQ(message, "");

    const struct {
        uint32_t frame_bytes, route_points;
        const char* message;
    } refused[] = {
        {55680, 515, "T7Q Test: Fantels need race path 0"},
        {55679, 516, "T7Q Test: Fantel frames are 55679 bytes"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(run(c.frame_bytes, c.route_points, [](const frrw_model_builder& b) {
                      EXPECT_EQ(b.tables[FRRW_OBJS].row_count, 0u);
                  }),
                  c.message);
}

TEST(TundrelFantels, TheGeneratorDrawsFifteenBits) {
    uint32_t state = 2816;
    const uint32_t draws[3] = {tndl_actor_random(&state), tndl_actor_random(&state), tndl_actor_random(&state)};
    EXPECT_EQ(draws[0] % 60, 54u);
    EXPECT_EQ(draws[1] % 20, 6u);
    EXPECT_EQ(draws[2] % 80, 15u);
    EXPECT_EQ(state, 2816u * 1103515245u * 1103515245u * 1103515245u + 12345u * 1103515245u * 1103515245u +
                         12345u * 1103515245u + 12345u);
    for (uint32_t i = 0; i < 64; ++i) EXPECT_LE(tndl_actor_random(&state), 0x7FFFu);
}
