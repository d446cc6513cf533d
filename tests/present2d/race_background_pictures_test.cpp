// Golden pictures of the race background: a synthetic sky and road seen from a fixed camera
// (heading 0x2000), drawn as the scene does (back sky, road plane, front sky) with the race's
// static sky and with a motion sky, at 240x160 scales 1 and 3 and at 400x160. The checksums are
// regression guards recorded from this program's own first run (support/golden_pictures.h: with
// TOVA_TEST_PICTURES set, each picture is also written there). Beside them, checks that need no
// golden.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/software_frame.h"
#include "present2d/road_plane.h"
#include "present2d/sky_layers.h"
#include "race_view/race_camera.h"
#include "race2d/sky_motion.h"
#include "sky_road_art.h"
#include "support/allocation_counter.h"
#include "support/course_actor_payloads.h"
#include "support/golden_pictures.h"

namespace {

// Below 0x8000, so the cast to int16_t in draw keeps its value and the static sky gets the same
// heading as the road.
constexpr uint16_t k_heading = 0x2000;
constexpr int32_t k_camera_x = 792 << 16;  // on the ring road, 16.16 map pixels
constexpr int32_t k_camera_y = 520 << 16;
// Fills a picture before anything is drawn, so a pixel that still holds it counts as undrawn. Its
// top byte is zero, like that of the values add_half returns.
constexpr uint32_t k_backdrop = 0x00303060;

// A frame together with the pixels it draws into. Width and height are logical; the buffer is
// scale times as large in both directions. The frame keeps a pointer into the vector, so a copied
// picture would still draw into the first one's buffer.
struct picture {
    size_t width;
    size_t height;
    uint8_t scale;
    std::vector<uint32_t> pixels;
    orvane_software_frame frame{};
    // At 240x160 and scale 3 this makes 240 * 160 * 3 * 3 = 345600 pixels, 720 to a row. init is
    // given the logical size, so the scale is set after it.
    picture(size_t w, size_t h, uint8_t s) : width(w), height(h), scale(s), pixels(w * h * s * s, k_backdrop) {
        orvane_software_frame_init(&frame, pixels.data(), w, h);
        frame.scale = s;
    }
    // Takes physical coordinates and assumes rows of width * scale pixels. It reads the picture's
    // own vector, so it does not see what was drawn through a frame pointed at another buffer.
    uint32_t at(size_t px, size_t py) const { return pixels[py * width * scale + px]; }
};

// The motion sky of the pictures: blended front layer, half-bright over the road, a split row
// on the back layer, sub-pixel scrolls and a road row at 74.5.
orvane_sky_motion picture_motion() {
    orvane_sky_motion m{};
    m.sky_view_initialized = 1;
    m.sky_view_layer_mask = 7;
    m.sky_view_blend_mode = 1;
    m.sky_view_blend_a = 12;
    m.sky_view_blend_b = 4;
    m.sky_view_layer_source_0 = 0;
    m.sky_view_layer_source_1 = 1;
    m.sky_view_layer_source_2 = 2;
    // The whole-number scrolls repeat the integer parts of the 16.16 values below, for example 88
    // beside 0x588000 (0x58 is 88, 0x8000 one half). Change the two together, or they describe
    // different positions.
    m.sky_view_scroll_x_0 = 88;
    m.sky_view_scroll_x_1 = 64;
    m.sky_view_scroll_x_2 = 32;
    m.sky_view_scroll_y_0 = 70;
    m.sky_view_scroll_y_1 = 72;
    m.sky_view_scroll_y_2 = 70;
    m.sky_view_scroll_x_0_q16 = 0x588000;  // 88.5
    m.sky_view_scroll_x_1_q16 = 0x404000;  // 64.25
    m.sky_view_scroll_x_2_q16 = 0x20C000;  // 32.75
    m.sky_view_scroll_y_0_q16 = 70 << 16;
    m.sky_view_scroll_y_1_q16 = 0x482000;  // 72.125
    m.sky_view_scroll_y_2_q16 = 70 << 16;
    m.sky_view_split_y = 30;
    m.sky_view_split_layer = 2;
    m.sky_view_split_scroll_x = 100;
    // 100.5, the 16.16 form of the 100 above.
    m.sky_view_split_scroll_x_q16 = 0x648000;
    m.sky_road_line = 74;
    m.sky_road_mode = 0;
    m.sky_precise_scrolls_valid = 1;
    m.sky_precise_road_valid = 1;
    m.sky_prior_road_line = 74;
    m.sky_road_line_q16 = 0x4A8000;  // 74.5
    return m;
}

// Affine rows of the camera for a frame: the look point sits in the middle of the frame's width.
std::vector<orvane_affine_row> camera_rows(const picture& p) {
    // Built on the first call and shared by the later ones; nothing writes to it afterwards.
    static const std::vector<int32_t> sine = q15_sine_table();
    orvane_race_camera camera{};
    orvane_camera_state_update(&camera, k_camera_x, k_camera_y, k_heading);
    // Adds 0 at width 240 and (400 - 240) / 2 = 80 at width 400. WideFrameIsTheNativeOneShifted
    // relies on the same 80 columns.
    camera.screen_x += int32_t(p.width - 240) / 2;
    int32_t s = 0, c = 0;
    // EXPECT rather than ASSERT, because the function returns a value and ASSERT needs a void
    // function.
    EXPECT_EQ(orvane_camera_heading_trig(sine.data(), sine.size(), k_heading, &s, &c), 1);
    // The row count grows with the scale: 120 at scale 1, 360 at scale 3. The builder gets the
    // same 120 and scale, so the two must change together.
    std::vector<orvane_affine_row> rows(size_t(120) * p.scale);
    uint8_t toggle = 0;
    EXPECT_EQ(orvane_camera_affine_build_scaled_rows(&camera, 0, ORVANE_CAMERA_PITCH_COSINE, ORVANE_CAMERA_PITCH_SINE,
                                                     s, c, rows.data(), rows.size(), &toggle, p.scale, 120),
              0);
    return rows;
}

// How far draw goes. Stopping early gives the picture that lies under the next layer.
enum class stage { back_only,
                   back_and_road,
                   whole };

// Draws back sky, road and front sky in that order. The order matters because the front layer
// blends with what is already in the frame. An ASSERT in here leaves draw alone, not the calling
// test, which then goes on with an unfinished picture. The sky calls report success as 1, the road
// calls as 0.
void draw(picture& p, const test_sky_art& sky, const test_road_art& road, bool motion, stage upto) {
    const std::vector<orvane_affine_row> rows = camera_rows(p);
    const int16_t yaw = int16_t(k_heading);
    const orvane_sky_motion m = picture_motion();
    if (motion)
        ASSERT_EQ(orvane_sky_render_motion_back(&sky.view, &p.frame, &m), 1);
    else
        ASSERT_EQ(orvane_sky_render_race_back(&sky.view, &p.frame, yaw), 1);
    if (upto == stage::back_only) return;
    if (motion)
        ASSERT_EQ(orvane_road_render_motion(&road.view, rows.data(), rows.size(), &p.frame, &m), 0);
    else
        ASSERT_EQ(orvane_road_render(&road.view, rows.data(), rows.size(), &p.frame), 0);
    // HalfBrightWhereLayerAMeetsTheRoad stops here to learn the colours the front layer is then
    // added to.
    if (upto == stage::back_and_road) return;
    if (motion)
        ASSERT_EQ(orvane_sky_render_motion_front(&sky.view, &p.frame, &m), 1);
    else
        ASSERT_EQ(orvane_sky_render_race_front(&sky.view, &p.frame, yaw), 1);
}

// The expected half-bright blend: half the new colour is added to the old one, channel by channel,
// and capped at 255. With old 0xF0 and colour 0x40 a channel gives 240 + 32 = 272, so 255. Halving
// comes first and drops the odd bit.
uint32_t add_half(uint32_t old, uint32_t colour) {
    uint32_t out = 0;
    for (int s = 0; s <= 16; s += 8) {
        const uint32_t v = ((old >> s) & 0xFF) + (((colour >> s) & 0xFF) >> 1);
        out |= (v > 255 ? 255 : v) << s;
    }
    return out;
}

struct golden_case {
    const char* name;
    size_t width;
    uint8_t scale;
    bool motion;
    uint32_t checksum;
};

// The name also labels the picture in same_frame. A change to the art, the camera constants or
// picture_motion changes what these checksums cover.
constexpr golden_case k_goldens[] = {
    {"race_background_240_s1_static", 240, 1, false, 0x5F045DB3},
    {"race_background_240_s3_static", 240, 3, false, 0x7B3241DA},
    {"race_background_400_s1_static", 400, 1, false, 0xF2368B52},
    {"race_background_240_s1_motion", 240, 1, true, 0x24948491},
    {"race_background_240_s3_motion", 240, 3, true, 0x8A9CE9B1},
    {"race_background_400_s1_motion", 400, 1, true, 0xE4E66D28},
};

TEST(RaceBackgroundPictures, GoldenChecksums) {
    const test_sky_art sky = make_scene_sky();
    const test_road_art road = make_scene_road();
    for (const golden_case& g : k_goldens) {
        picture p(g.width, 160, g.scale);
        draw(p, sky, road, g.motion, stage::whole);
        // Rebuilds the row's text up to the checksum. With the "{" and "}," passed below, a
        // checksum placed between them reads as a line of k_goldens.
        const std::string key = std::string("\"") + g.name + "\", " + std::to_string(g.width) + ", " +
                                std::to_string(g.scale) + ", " + (g.motion ? "true" : "false");
        EXPECT_TRUE(same_frame(g.name, p.frame, g.checksum, "{" + key + ", ", "},"));
    }
}

// Row 70 at scroll 70 is layer row 140, and 140 / 8 puts it in tile row 17, four rows down, so a
// small vertical slip would still hit the same tile.
TEST(RaceBackgroundPictures, OneColourSkyTileAtItsPlace) {
    // Layer A's solid tile 4 in bank 7 (colour 116, palette entry 20) covers row 70 for every
    // column: the front layer at vertical scroll 70 shows its tile row 17 there.
    const test_sky_art sky = make_scene_sky();
    const test_road_art road = make_scene_road();
    const uint32_t colour = test_widen(test_sky_colour(20));
    for (uint8_t s : {uint8_t{1}, uint8_t{3}}) {
        picture p(240, 160, s);
        draw(p, sky, road, false, stage::whole);
        // Both edges and one column between them. The offset j runs along the diagonal of the
        // scaled pixel block, touching each of its rows and columns once.
        for (size_t x : {size_t{0}, size_t{37}, size_t{239}})
            for (size_t j = 0; j < s; ++j) EXPECT_EQ(p.at(x * s + j, 70 * s + j), colour) << int(s) << " " << x;
    }
}

// The road is drawn without a sky, so a pixel that differs from the backdrop can only come from
// the road. At scale 3 the two rows looked at are 191 and 192, and more than 600 of the 720 pixels
// in the second must be covered.
TEST(RaceBackgroundPictures, RoadBeginsAtRow64) {
    const test_road_art road = make_scene_road();
    for (uint8_t s : {uint8_t{1}, uint8_t{3}}) {
        picture p(240, 160, s);
        const std::vector<orvane_affine_row> rows = camera_rows(p);
        ASSERT_EQ(orvane_road_render(&road.view, rows.data(), rows.size(), &p.frame), 0);
        size_t above = 0, first = 0;
        for (size_t x = 0; x < 240u * s; ++x) {
            above += p.at(x, 64u * s - 1) != k_backdrop;
            first += p.at(x, 64u * s) != k_backdrop;
        }
        EXPECT_EQ(above, 0u) << int(s);
        EXPECT_GT(first, 200u * s) << int(s);
    }
}

// Row 74 at scroll 70 is layer row 144 = 18 * 8, the first row of a tile row.
TEST(RaceBackgroundPictures, HalfBrightWhereLayerAMeetsTheRoad) {
    // Layer A's checker band (tile 17, bank 8: colour 131, palette entry 35) starts at row 74;
    // on row 74 it covers the odd columns (layer x = column + 88).
    const test_sky_art sky = make_scene_sky();
    const test_road_art road = make_scene_road();
    const uint32_t colour = test_widen(test_sky_colour(35));
    for (uint8_t s : {uint8_t{1}, uint8_t{3}}) {
        // The two pictures differ by the front layer alone, so under supplies the old colour for
        // add_half, and the even columns must come out equal to it.
        picture under(240, 160, s), whole(240, 160, s);
        draw(under, sky, road, false, stage::back_and_road);
        draw(whole, sky, road, false, stage::whole);
        for (size_t x = 100; x < 110; ++x)
            for (size_t j = 0; j < s; ++j) {
                const size_t px = x * s + j, py = 74u * s + j;
                EXPECT_EQ(whole.at(px, py), x % 2 == 1 ? add_half(under.at(px, py), colour) : under.at(px, py))
                    << int(s) << " " << x;
            }
    }
}

// Columns 0 to 239 of the native picture must reappear at 80 to 319 of the wide one, for sky and
// road alike.
TEST(RaceBackgroundPictures, WideFrameIsTheNativeOneShifted) {
    const test_sky_art sky = make_scene_sky();
    const test_road_art road = make_scene_road();
    for (bool motion : {false, true}) {
        picture native(240, 160, 1), wide(400, 160, 1);
        draw(native, sky, road, motion, stage::whole);
        draw(wide, sky, road, motion, stage::whole);
        // Mismatches are counted and checked once, so that a shifted picture gives one failure
        // instead of up to 38400.
        size_t mismatches = 0;
        for (size_t y = 0; y < 160; ++y)
            for (size_t x = 0; x < 240; ++x) mismatches += native.at(x, y) != wide.at(x + 80, y);
        EXPECT_EQ(mismatches, 0u) << motion;
    }
}

TEST(RaceBackgroundPictures, StridedFrameHoldsTheSamePicture) {
    // A frame whose rows are 7 physical pixels longer than its picture: the same pixels, and the
    // pixels between the rows untouched.
    const test_sky_art sky = make_scene_sky();
    const test_road_art road = make_scene_road();
    for (bool motion : {false, true}) {
        picture plain(240, 160, 3);
        draw(plain, sky, road, motion, stage::whole);
        const size_t stride = 240 * 3 + 7;
        std::vector<uint32_t> pixels(stride * 160 * 3, 0x00ABCDEF);
        // The picture part gets the usual backdrop, as undrawn pixels have to match plain too. The
        // 7 pixels after it keep 0x00ABCDEF as a marker.
        for (size_t y = 0; y < 480; ++y) std::fill_n(pixels.begin() + ptrdiff_t(y * stride), 720, k_backdrop);
        // Supplies size and scale for draw, while its frame is turned to the longer rows. Its own
        // vector stays unused, which is why the comparison below reads pixels and not strided.at.
        picture strided(240, 160, 3);
        strided.frame.pixels = pixels.data();
        strided.frame.stride = stride;
        draw(strided, sky, road, motion, stage::whole);
        size_t mismatches = 0, gaps = 0;
        for (size_t y = 0; y < 480; ++y) {
            for (size_t x = 0; x < 720; ++x) mismatches += pixels[y * stride + x] != plain.at(x, y);
            for (size_t x = 720; x < stride; ++x) gaps += pixels[y * stride + x] != 0x00ABCDEFu;
        }
        EXPECT_EQ(mismatches, 0u) << motion;
        EXPECT_EQ(gaps, 0u) << motion;
    }
}

TEST(RaceBackgroundPictures, RoadIgnoresTheDepthTargetAndNothingAllocates) {
    const test_sky_art sky = make_scene_sky();
    const test_road_art road = make_scene_road();
    picture plain(240, 160, 2), tested(240, 160, 2);
    // Rows, depth values and motion are prepared before the count begins, since building them may
    // allocate.
    const std::vector<orvane_affine_row> rows = camera_rows(plain);
    std::vector<uint32_t> depth(480 * 320, 1);
    orvane_software_depth_target target{depth.data(), 480, 100, nullptr};
    tested.frame.depth = &target;
    const orvane_sky_motion m = picture_motion();
    allocation_count_begin();
    ASSERT_EQ(orvane_road_render(&road.view, rows.data(), rows.size(), &plain.frame), 0);
    ASSERT_EQ(orvane_road_render(&road.view, rows.data(), rows.size(), &tested.frame), 0);
    ASSERT_EQ(orvane_sky_render_motion_back(&sky.view, &plain.frame, &m), 1);
    ASSERT_EQ(orvane_sky_render_motion_front(&sky.view, &plain.frame, &m), 1);
    // A heading other than the pictures' own, checked here for its result and for allocations, not
    // for its pixels.
    ASSERT_EQ(orvane_sky_render_race_front(&sky.view, &plain.frame, 0x1234), 1);
    EXPECT_EQ(allocation_count_end(), 0u);
    // By now plain has sky over its road, so the picture with a depth target is compared with a
    // fresh one without. It is made after the count has ended because its vector allocates.
    picture again(240, 160, 2);
    ASSERT_EQ(orvane_road_render(&road.view, rows.data(), rows.size(), &again.frame), 0);
    EXPECT_EQ(tested.pixels, again.pixels);
}

}  // namespace
