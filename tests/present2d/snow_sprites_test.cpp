/*
 * Draws one solid flake through render_snow_weather into a frame buffer and reads single pixels
 * back. Each case builds a snow_world, changes the flake or the snow settings, renders, then
 * checks which pixels are lit or whether the call returned 1 or 0. The cases cover clipping at the
 * top, sub-pixel placement, centring on wide frames and refused input.
 */
#include "present2d/snow_sprites.h"

#include <gtest/gtest.h>

#include <memory>

#include "present2d/race_presentation.h"
#include "present2d/race_scene.h"
#include "sprite_world.h"

namespace {

struct snow_world {
    solid_image flake{2, 60, 0xFFFFFFFF};
    orvane_native_image art[3] = {};
    orvane_race_scene scene{};
    std::unique_ptr<orvane_gp_race_presentation> presentation = std::make_unique<orvane_gp_race_presentation>();
    // scene.snow_art points into this object's own array, so a snow_world has to stay where it was
    // built.
    snow_world() {
        art[0] = art[1] = art[2] = flake.image;
        scene.snow_art = art;
        presentation->snow.render_enabled = 1;
        presentation->snow.render_count = 1;
        presentation->snow.render[0].blink = 1;
    }
    orvane_snow_render_entry& entry() { return presentation->snow.render[0]; }
};

TEST(SnowSprites, LowByteRowsAboveTheScreenAreClipped) {
    snow_world w;
    w.entry().x = 10;
    w.entry().y = 200;  // row -56
    frame_buffer f(240, 160);
    ASSERT_EQ(render_snow_weather(&w.scene, w.presentation.get(), &f.frame), 1);
    EXPECT_EQ(f.lit(), 2u * 4u);  // rows 0..3 of the 60-row flake remain
    EXPECT_NE(f.at(10, 3), 0u);
    EXPECT_EQ(f.at(10, 4), 0u);
}

TEST(SnowSprites, SubPixelPositionsOnScaledFrames) {
    snow_world w;
    w.presentation->snow.render_valid = 1;
    w.entry().x = 10;
    // At scale 3, 10.5 becomes 31.5 and the flake starts at column 31; its 2 pixels cover 6
    // columns, 31 to 36. A y of 1.0 becomes row 3.
    w.entry().x_q16 = 0xA8000;  // 10.5
    w.entry().y_q16 = 0x10000;
    frame_buffer f(240, 160, 3);
    ASSERT_EQ(render_snow_weather(&w.scene, w.presentation.get(), &f.frame), 1);
    EXPECT_EQ(f.at(30, 3), 0u);
    EXPECT_NE(f.at(31, 3), 0u);
    EXPECT_NE(f.at(36, 3), 0u);
    EXPECT_EQ(f.at(37, 3), 0u);
    // Without the sub-pixel byte the byte position is used.
    w.presentation->snow.render_valid = 0;
    frame_buffer g(240, 160, 3);
    ASSERT_EQ(render_snow_weather(&w.scene, w.presentation.get(), &g.frame), 1);
    EXPECT_NE(g.at(30, 0), 0u);
}

TEST(SnowSprites, WideFramesDrawInTheCentredView) {
    snow_world w;
    w.entry().x = 0;
    w.entry().y = 0;
    frame_buffer f(400, 160);
    ASSERT_EQ(render_snow_weather(&w.scene, w.presentation.get(), &f.frame), 1);
    // The 240-wide view is centred in 400 columns, so x = 0 lands at (400 - 240) / 2 = 80.
    EXPECT_NE(f.at(80, 0), 0u);
    EXPECT_EQ(f.at(79, 0), 0u);
}

TEST(SnowSprites, InvalidFlakesAndSnowOff) {
    snow_world w;
    frame_buffer f(240, 160);
    w.entry().size = 3;
    EXPECT_EQ(render_snow_weather(&w.scene, w.presentation.get(), &f.frame), 0);
    w.entry().blink = 0;  // inactive flakes are not checked
    EXPECT_EQ(render_snow_weather(&w.scene, w.presentation.get(), &f.frame), 1);
    w.presentation->snow.render_count = 13;
    EXPECT_EQ(render_snow_weather(&w.scene, w.presentation.get(), &f.frame), 0);
    // Switched off, snow succeeds even while the count is still the refused 13.
    w.presentation->snow.render_enabled = 0;
    EXPECT_EQ(render_snow_weather(&w.scene, w.presentation.get(), &f.frame), 1);
    w.presentation->snow.render_enabled = 1;
    w.presentation->snow.render_count = 1;
    // The flake is still inactive here, so missing art is refused even when there is no flake to
    // draw.
    w.scene.snow_art = nullptr;
    EXPECT_EQ(render_snow_weather(&w.scene, w.presentation.get(), &f.frame), 0);
}

}  // namespace
