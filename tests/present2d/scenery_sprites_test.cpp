/*
 * Checks how scenery art is chosen by detail level and depth, and how it lands in a software frame
 * as pack images, as 4-bit tiles or as course instances and props. The tests build an asset list
 * on the stack, draw it into a new frame and then read pixels back. Both steps matter: the draw
 * calls return 0 for unusable input but 1 for a valid object that is simply out of range or
 * hidden, so a return of 1 does not show that something was drawn. The course tests add a camera,
 * a projection and a presentation record, whose live props must agree with the asset list.
 */
#include "present2d/scenery_sprites.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "present2d/race_presentation.h"
#include "present2d/race_scene.h"
#include "sprite_world.h"

namespace {

// A pack-art list of one instance whose four band images are given.
struct pack_list {
    solid_image near_image{32, 32, 0xFF00FF00};
    solid_image far_image{16, 16, 0xFFFF0000};
    orvane_actor_art art{};
    orvane_scenery_entry entry{};
    orvane_scenery_asset list{};
    pack_list() {
        // Bands 0 to 2 share the green 32-pixel image and band 3 has the red 16-pixel one, so the
        // colour of a drawn pixel tells whether the far band was used.
        art.images[0] = near_image.image;
        art.images[1] = near_image.image;
        art.images[2] = near_image.image;
        art.images[3] = far_image.image;
        list.entries = &entry;
        list.entry_count = 1;
        list.image_sets = &art;
        list.set_count = 1;
    }
};

// The arguments are the detail level, the four band sizes, the band the object would normally use
// and the size wanted on screen. A size of 0 marks a band without an image.
TEST(SceneryLod, SelectionByLevel) {
    const uint32_t sizes[4] = {64, 32, 16, 0};
    EXPECT_EQ(orvane_artwork_lod_select(0, sizes, 2, 40), 2u);  // original keeps its own
    EXPECT_EQ(orvane_artwork_lod_select(2, sizes, 2, 1), 0u);   // max takes the largest
    EXPECT_EQ(orvane_artwork_lod_select(1, sizes, 2, 20), 0u);  // high: best 32, one size finer is 64
    EXPECT_EQ(orvane_artwork_lod_select(1, sizes, 2, 10), 1u);  // best is the native 16: 32
    const uint32_t none[4] = {0, 0, 0, 0};
    // With no image in the four bands the result is 4, one past the last index, so a caller has to
    // test for it before indexing.
    EXPECT_EQ(orvane_artwork_lod_select(1, none, 0, 1), 4u);
    const uint32_t missing_native[4] = {0, 32, 0, 8};
    // The normal band 0 is empty here, so even level 0 has to search. For a wanted size of 10 the
    // 8 is too small and 32 is the smallest that covers it, hence band 1.
    EXPECT_EQ(orvane_artwork_lod_select(0, missing_native, 0, 10), 1u);  // best: 32 covers 10
    EXPECT_EQ(orvane_artwork_lod_select(0, missing_native, 0, 40), 1u);  // no best: the largest
}

// The selection is checked first by address, since scenery_texture returns a pointer into the
// art's own image array, and then by drawing.
TEST(SceneryLod, MaxDetailDrawsAFarObjectFromItsNearImage) {
    pack_list p;
    solid_image big(64, 64, 0xFF0000FF);
    p.art.images[0] = big.image;
    frame_buffer f(240, 160);
    f.frame.artwork_lod = 2;
    EXPECT_EQ(scenery_texture(&p.art, 3, &f.frame, 256 * 65536, 256 * 65536), &p.art.images[0]);
    f.frame.artwork_lod = 0;
    EXPECT_EQ(scenery_texture(&p.art, 3, &f.frame, 256 * 65536, 256 * 65536), &p.art.images[3]);
    // Drawn: the band-3 size, the band-0 colour.
    f.frame.artwork_lod = 2;
    // Depth 4096 falls in band 3, whose own image is red. A blue pixel therefore shows that the
    // larger band 0 image was substituted.
    const orvane_projected_point point{100, 80, 4096};
    ASSERT_EQ(render_projected_scenery_transform(nullptr, &p.list, &point, &f.frame, 0, 0, 256, 256, 0), 1);
    EXPECT_EQ(f.at(100, 80), 0xFF0000FFu);
}

// The drawable range is 128 to 4096 with both ends included. Outside it the call still returns 1,
// so the lit pixel count is what separates the cases.
TEST(SceneryPackArt, DepthLimits) {
    struct depth_case {
        uint16_t depth;
        bool drawn;
    };
    for (const depth_case c : {depth_case{127, false}, {128, true}, {4096, true}, {4097, false}}) {
        pack_list p;
        frame_buffer f(240, 160);
        const orvane_projected_point point{100, 80, c.depth};
        ASSERT_EQ(render_projected_scenery_transform(nullptr, &p.list, &point, &f.frame, 0, 0, 256, 256, 0), 1);
        EXPECT_EQ(f.lit() != 0, c.drawn) << c.depth;
    }
    // 128 draws the near image (green), 4096 the far one (red).
    pack_list p;
    // Both objects project to the same point, so they need separate frames; in one frame the
    // second would cover the first.
    frame_buffer near(240, 160), far(240, 160);
    const orvane_projected_point a{100, 80, 128}, b{100, 80, 4096};
    render_projected_scenery_transform(nullptr, &p.list, &a, &near.frame, 0, 0, 256, 256, 0);
    render_projected_scenery_transform(nullptr, &p.list, &b, &far.frame, 0, 0, 256, 256, 0);
    EXPECT_EQ(near.at(100, 80), 0xFF00FF00u);
    EXPECT_EQ(far.at(100, 80), 0xFFFF0000u);
}

// The step is the texture advance per pixel in 1/256 texel. At 256 the 32-texel image covers 32
// pixels, from x = 100 to x = 131.
TEST(SceneryPackArt, CoverageAtStepsAndScales) {
    // Depth 293 gives band 0 a step of 256.
    {
        pack_list p;
        frame_buffer f(240, 160);
        const orvane_projected_point point{100, 80, 293};
        ASSERT_EQ(render_projected_scenery_transform(nullptr, &p.list, &point, &f.frame, 0, 0, 256, 256, 0), 1);
        EXPECT_EQ(f.lit_in_row(80), 32u);
        EXPECT_EQ(f.at(100, 80), 0xFF00FF00u);
        EXPECT_EQ(f.at(131, 80), 0xFF00FF00u);
    }
    {
        // Scale x 384 on step 256: 384 texture units per pixel; at frame scale 2, 43 columns.
        pack_list p;
        frame_buffer f(240, 160, 2);
        const orvane_projected_point point{100, 80, 293};
        ASSERT_EQ(render_projected_scenery_transform(nullptr, &p.list, &point, &f.frame, 0, 0, 384, 256, 0), 1);
        // 384 / 256 is 1.5 texels per logical pixel, or 0.75 per physical pixel at frame scale 2.
        // 32 / 0.75 is 42.67, which makes 43 columns. Row 160 is logical row 80 in physical rows.
        EXPECT_EQ(f.lit_in_row(160), 43u);
    }
}

TEST(SceneryPackArt, InvalidArtIndexFails) {
    pack_list p;
    // The list holds one image set, so 0 is the last valid index. Depth 300 is within the drawable
    // range, which leaves the index as the reason for the 0.
    p.entry.set_index = 1;
    frame_buffer f(240, 160);
    const orvane_projected_point point{100, 80, 300};
    EXPECT_EQ(render_projected_scenery_transform(nullptr, &p.list, &point, &f.frame, 0, 0, 256, 256, 0), 0);
}

TEST(SceneryTiles, MagnifiedSixteenPixelSpriteUsesADoubleBox) {
    // 16 x 16 pixels at four bits each take 128 bytes. The fill value 0x11 puts colour 1 in both
    // nibbles, so the sprite has no transparent pixel and the lit count equals its area.
    uint8_t tiles[128];
    std::fill(std::begin(tiles), std::end(tiles), 0x11);
    const uint16_t palette[16] = {0, 0x001F};
    orvane_scenery_asset list{};
    list.tiles = tiles;
    list.palette = palette;
    frame_buffer f(240, 160);
    ASSERT_EQ(render_scenery(&list, &f.frame, 50, 40, 128, 16, tiles), 1);
    // Step 128 doubles the sprite: 32 x 32 pixels inside the 32 x 32 box at (50, 40).
    EXPECT_EQ(f.lit(), 32u * 32u);
    EXPECT_EQ(f.at(50, 40), 0x00FF0000u);
    // The last pixel of the doubled sprite: 50 + 31 and 40 + 31.
    EXPECT_EQ(f.at(81, 71), 0x00FF0000u);
    frame_buffer g(240, 160);
    ASSERT_EQ(render_scenery(&list, &g.frame, 50, 40, 256, 16, tiles), 1);
    EXPECT_EQ(g.lit(), 16u * 16u);
    // The list still has its tiles, so this shows that the pointer passed as the last argument
    // decides.
    EXPECT_EQ(render_scenery(&list, &g.frame, 50, 40, 256, 16, nullptr), 0);  // no tiles at level 0
}

TEST(SceneryCells, MissingTilesAtOriginalDetailFail) {
    uint8_t cells[48] = {};
    const uint16_t palette[16] = {};
    orvane_scenery_asset list{};
    list.cells = cells;
    list.palette = palette;
    frame_buffer f(240, 160);
    // The depth is drawable, so the call gets as far as looking for art. The error line repeats
    // this point, which is why the text below ends in 100,80,300.
    const orvane_projected_point point{100, 80, 300};
    testing::internal::CaptureStderr();
    EXPECT_EQ(render_projected_scenery_transform(nullptr, &list, &point, &f.frame, 0, 0, 256, 256, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ROM scenery cell lacks art: lod=0 projection=100,80,300\n");
}

// Index -1 checks the scene and the presentation without drawing an instance, so success leaves
// the frame unlit. A prop count of 0 means no live props; otherwise it has to equal the number of
// list entries.
TEST(CourseScenery, ValidatesWithIndexMinusOne) {
    camera_world w;
    pack_list p;
    orvane_scenery_entry entries[2] = {};
    p.list.entries = entries;
    p.list.entry_count = 2;
    orvane_race_scene scene{};
    scene.scenery = &p.list;
    auto presentation = std::make_unique<orvane_gp_race_presentation>();
    frame_buffer f(240, 160);
    EXPECT_EQ(render_course_scenery(&scene, &w.camera, &w.projection, &f.frame, presentation.get(), -1, 0), 1);
    EXPECT_EQ(f.lit(), 0u);
    presentation->props.count = 1;  // neither 0 nor the instance count
    EXPECT_EQ(render_course_scenery(&scene, &w.camera, &w.projection, &f.frame, presentation.get(), -1, 0), 0);
    presentation->props.count = 2;
    EXPECT_EQ(render_course_scenery(&scene, &w.camera, &w.projection, &f.frame, presentation.get(), -1, 0), 1);
    p.list.entry_count = 65;
    EXPECT_EQ(render_course_scenery(&scene, &w.camera, &w.projection, &f.frame, presentation.get(), -1, 0), 0);
}

// The type sits in the upper 16 bits of prop_type, hence the shift by 16.
TEST(CourseScenery, TypeOneInstancesSinkEightPixels) {
    // The same instance drawn with type id 0 and type id 1: the sunk one starts lower on screen.
    const auto top_row = [](uint32_t type) {
        camera_world w;
        pack_list p;
        p.entry.x_q16 = 0x400000;
        p.entry.y_q16 = 0x400000 - 0x300000;  // ahead of the camera
        p.entry.prop_type = type << 16;
        orvane_race_scene scene{};
        scene.scenery = &p.list;
        auto presentation = std::make_unique<orvane_gp_race_presentation>();
        frame_buffer f(240, 160);
        // EXPECT is needed here because the ASSERT macros return without a value, which a lambda
        // returning int does not allow.
        EXPECT_EQ(render_course_scenery(&scene, &w.camera, &w.projection, &f.frame, presentation.get(), 0, 0), 1);
        for (size_t y = 0; y < 160; ++y)
            if (f.lit_in_row(y) != 0) return static_cast<int>(y);
        return -1;
    };
    const int plain = top_row(0), sunk = top_row(1);
    // top_row gives -1 for an empty frame. Without this check a plain instance that was not drawn
    // would let the comparison below pass.
    ASSERT_GE(plain, 0);
    EXPECT_GT(sunk, plain);
}

// The last argument of render_course_scenery picks the pass: 0 draws the prop itself and 1 draws
// its rider.
TEST(CourseScenery, LivePropsAndTheirRiders) {
    camera_world w;
    solid_image picture(8, 8, 0xFF123456, -4, -8);
    // All twelve sets hold the same picture, so the result does not depend on which of them a prop
    // code selects. The list keeps a pointer to the vector's data, so the vector must not be
    // resized afterwards.
    std::vector<orvane_actor_art> sets(12);
    for (orvane_actor_art& a : sets)
        for (orvane_native_image& image : a.images) image = picture.image;
    orvane_scenery_entry entry{};
    orvane_scenery_asset list{};
    list.entries = &entry;
    list.entry_count = 1;
    list.image_sets = sets.data();
    list.set_count = sets.size();
    orvane_race_scene scene{};
    scene.scenery = &list;
    auto presentation = std::make_unique<orvane_gp_race_presentation>();
    presentation->props.count = 1;
    orvane_course_prop& prop = presentation->props.props[0];
    prop.code = 3u << 16;  // a teepee
    prop.flags = ORVANE_PROP_SHOWN;
    prop.scale = 256;
    prop.vertical_scale = 256;
    // In 16.16 the prop stands at x = 48 and its rider at x = 80, both at y = 16, so the two
    // differ on screen in their column.
    prop.x_q16 = 0x300000;
    prop.y_q16 = 0x100000;
    prop.rider_x = 0x500000;
    prop.rider_y = 0x100000;
    EXPECT_EQ(course_prop_has_rider(&prop), 0);
    frame_buffer none(240, 160);
    ASSERT_EQ(render_course_scenery(&scene, &w.camera, &w.projection, &none.frame, presentation.get(), 0, 1), 1);
    EXPECT_EQ(none.lit(), 0u);  // no rider aboard

    prop.rider_state = 1;
    ASSERT_EQ(course_prop_has_rider(&prop), 1);
    frame_buffer tent(240, 160), rider(240, 160);
    ASSERT_EQ(render_course_scenery(&scene, &w.camera, &w.projection, &tent.frame, presentation.get(), 0, 0), 1);
    ASSERT_EQ(render_course_scenery(&scene, &w.camera, &w.projection, &rider.frame, presentation.get(), 0, 1), 1);
    ASSERT_NE(tent.lit(), 0u);
    ASSERT_NE(rider.lit(), 0u);
    // The rider stands to the right of the tent.
    const auto first_column = [](const frame_buffer& f) {
        for (size_t x = 0; x < 240; ++x)
            for (size_t y = 0; y < 160; ++y)
                if (f.at(x, y) != 0) return static_cast<int>(x);
        return -1;
    };
    EXPECT_GT(first_column(rider), first_column(tent));

    prop.flags = 0;  // hidden props are not drawn
    frame_buffer hidden(240, 160);
    ASSERT_EQ(render_course_scenery(&scene, &w.camera, &w.projection, &hidden.frame, presentation.get(), 0, 0), 1);
    EXPECT_EQ(hidden.lit(), 0u);

    prop.flags = ORVANE_PROP_SHOWN;
    prop.code = 0x860000;  // two-state art
    // For this code state 2 is refused with 0, while state 1 is accepted below.
    prop.state = 2;
    EXPECT_EQ(render_course_scenery(&scene, &w.camera, &w.projection, &hidden.frame, presentation.get(), 0, 0), 0);
    prop.state = 1;
    EXPECT_EQ(render_course_scenery(&scene, &w.camera, &w.projection, &hidden.frame, presentation.get(), 0, 0), 1);
}

}  // namespace
