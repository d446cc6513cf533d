/*
 * Checks that the race presentation record is a plain block of bytes with fixed sizes, and that
 * the camera taken from it agrees with the road's first row worked out from the same sky state.
 * record() supplies a fresh record whose finish camera lies far from the player, so a position
 * read from the wrong source shows at once. Each table row writes the sky fields, sets up the
 * camera and compares the results. No pack is needed.
 */
#include "present2d/race_presentation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <type_traits>

#include "present2d/sky_layers.h"

namespace {

TEST(RacePresentation, IsAPlainValueOfFixedSize) {
    static_assert(std::is_trivially_copyable_v<orvane_gp_race_presentation>);
    static_assert(std::is_standard_layout_v<orvane_gp_race_presentation>);
    static_assert(std::is_trivially_copyable_v<orvane_racer_pose>);
    // The race's own records sit in it whole: a copy of a race family is a copy of its bytes.
    auto p = std::make_unique<orvane_gp_race_presentation>();
    orvane_crab_family crabs{};
    crabs.count = 3;
    // The last of the three counted slots is the one filled, so a copy that stopped short would
    // show.
    crabs.instances[2].x_q16 = 0x123456;
    crabs.instances[2].flags = 1;
    p->crabs = crabs;
    EXPECT_EQ(std::memcmp(&p->crabs, &crabs, sizeof crabs), 0);
    // Element sizes in bytes come first, then array capacities; changing the layout or a capacity
    // has to be matched here.
    EXPECT_EQ(sizeof p->fantel_attacks[0], 40u);
    EXPECT_EQ(sizeof p->green_shells[0], 16u);
    EXPECT_EQ(sizeof p->palette_override, 8u);
    EXPECT_EQ(sizeof p->racers / sizeof p->racers[0], 7u);
    EXPECT_EQ(sizeof p->item_boxes / sizeof p->item_boxes[0], 64u);
    EXPECT_EQ(sizeof p->coin_pickups / sizeof p->coin_pickups[0], 32u);
}

// A record at the player (0x50000, 0x60000), heading 0x2000, finish camera elsewhere.
std::unique_ptr<orvane_gp_race_presentation> record() {
    auto p = std::make_unique<orvane_gp_race_presentation>();
    p->player_x = 0x50000;
    p->player_y = 0x60000;
    p->camera_heading = 0x2000;
    p->finish_camera_x = 0x777777;
    p->finish_camera_y = -0x777777;
    return p;
}

TEST(RacePresentation, CameraSetupReadsTheSkyView) {
    const struct {
        const char* what;
        uint8_t valid;
        int16_t road_line;
        uint8_t smooth;
        uint8_t moving;
        int16_t moving_row;
        // Row in 16.16 fixed point: 0x648000 is 100.5. At scale 3 that is 301.5, and the road
        // starts on row 302.
        int32_t moving_row_q16;
        uint32_t scale;
        int result;
        int8_t row_offset;
        uint8_t precise_valid;
        // Also 16.16: 1747627 is about 26.67, a finer value than the whole-row offset of 26 beside
        // it.
        int32_t precise_offset;
    } cases[] = {
        {"no sky view", 0, 100, 0, 0, 0, 0, 1, 1, 0, 0, 0},
        {"road line 100", 1, 100, 0, 0, 0, 0, 3, 1, 26, 0, 0},
        {"moving line 100.5 scale 3", 1, 50, 1, 1, 100, 0x648000, 3, 1, 26, 1, 1747627},  // first row 302
        {"road line 161", 1, 161, 0, 0, 0, 0, 1, 0, 0, 0, 0},
        {"negative road line", 1, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0},
        {"negative moving row", 1, 100, 1, 1, -1, 0x648000, 2, 0, 0, 0, 0},
        {"smooth flag 2", 1, 100, 2, 0, 0, 0, 1, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = record();
        p->sky.sky_view_initialized = c.valid;
        p->sky.sky_road_line = c.road_line;
        p->sky.sky_precise_scrolls_valid = c.smooth;
        p->sky.sky_precise_road_valid = c.moving;
        p->sky.sky_prior_road_line = c.moving_row;
        p->sky.sky_road_line_q16 = c.moving_row_q16;
        orvane_race_camera camera{};
        // Position and heading are checked for refused sky views too: a result of 0 still leaves
        // them filled, with the row offsets at zero.
        ASSERT_EQ(setup_presentation_camera(&camera, p.get(), c.scale), c.result);
        EXPECT_EQ(camera.x, 0x50000);
        EXPECT_EQ(camera.y, 0x60000);
        EXPECT_EQ(camera.heading, 0x2000);
        EXPECT_EQ(camera.row_offset, c.row_offset);
        EXPECT_EQ(camera.precise_row_offset_valid, c.precise_valid);
        EXPECT_EQ(camera.precise_row_offset, c.precise_offset);
        // The road's first row and the camera's agree: the same rule in both.
        if (c.result == 1 && c.valid) {
            // Without a moving line the first row is scale times the road line, 3 * 100 = 300. The
            // literal 302 belongs to the one moving case in the table, so another smooth moving
            // case needs its own value.
            EXPECT_EQ(orvane_sky_motion_road_first_row(&p->sky, c.scale),
                      c.moving ? (c.smooth && c.scale != 1 ? 302 : int32_t(c.scale) * c.moving_row)
                               : int32_t(c.scale) * c.road_line);
        }
    }

    // With the finish camera active the position comes from its fields instead of the player's,
    // and the negative y must keep its sign.
    auto p = record();
    p->finish_camera_active = 1;
    orvane_race_camera camera{};
    ASSERT_EQ(setup_presentation_camera(&camera, p.get(), 1), 1);
    EXPECT_EQ(camera.x, 0x777777);
    EXPECT_EQ(camera.y, -0x777777);
    EXPECT_EQ(setup_presentation_camera(nullptr, p.get(), 1), 0);
    EXPECT_EQ(setup_presentation_camera(&camera, static_cast<const orvane_gp_race_presentation*>(nullptr), 1), 0);
}

}  // namespace
