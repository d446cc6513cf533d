/*
 * Checks the menu background drawing pixel by pixel against small packs built in memory. Pattern
 * images encode their own coordinates in their colours, so one pixel read from the frame tells
 * which source column, row and variant was drawn. Solid images serve where only the choice,
 * blending or placing of layers matters. The tests go from the plain pattern fill through
 * variants, blending and fallbacks to the rotating layer with its emblem, then to the single-pixel
 * sampler and the absence of allocations.
 */
#include "frontend/menu_backgrounds.h"

#include <gtest/gtest.h>

#include <memory>

#include "frontend/menu_test_pack.h"
#include "support/allocation_counter.h"

namespace {

using menu_test::frame_holder;
using menu_test::pack_builder;

// Colours are 32-bit values with alpha in the top byte, then red, green and blue.
constexpr uint32_t black = 0xFF000000u;

// Pixel (x, y) of a coordinate pattern: red = column, green = row mod 256, blue = variant.
std::vector<uint8_t> coordinate_pattern(uint16_t width, uint16_t height) {
    // A height of 1792 holds seven 256-row variants stacked on each other, giving blue 0 to 6. Row
    // 521, for example, is 2 x 256 + 9 and so has green 9 and blue 2.
    std::vector<uint32_t> pixels;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) pixels.push_back(0xFF000000u | (x << 16) | ((y % 256) << 8) | (y / 256));
    return menu_test::direct_image(width, height, pixels);
}

std::unique_ptr<orvane_frontend_flow> flow_at(uint32_t frame_counter, uint32_t page_ticks) {
    // Everything except the two counters is zero, so a background depends only on the values a
    // test passes in.
    auto flow = std::make_unique<orvane_frontend_flow>();
    flow->frame = frame_counter;
    flow->page_ticks = page_ticks;
    return flow;
}

TEST(MenuBackgrounds, PatternFill) {
    pack_builder p;
    p.image(ORVANE_MENU_PATTERN, coordinate_pattern(256, 256));
    p.image(0x23001, coordinate_pattern(256, 1792));
    p.image(0x23002, coordinate_pattern(128, 256));
    // A single byte is no readable image. The entry exists but cannot be decoded, which gives
    // status 3, as opposed to 2 for an image that is absent or has the wrong width.
    p.image(0x23003, {0});
    const orvane_asset_pack* pack = p.open();
    {
        SCOPED_TRACE("a 320-wide frame centres the pattern: column 40 shows the scroll column");
        frame_holder h(320, 160, 2);
        EXPECT_EQ(orvane_frontend_pattern_draw(pack, ORVANE_MENU_PATTERN, &h.frame, 7, -3), 0);
        // The native width is 240, so a 320-wide frame starts (320 - 240) / 2 = 40 columns further
        // left. Column 40 reads source column 7, and row 3 with scroll -3 reads row 0.
        EXPECT_EQ(h.at(40, 3), 0xFF070000u);
        EXPECT_EQ(h.at(0, 0), 0xFF000000u | (223u << 16) | (253u << 8));  // (0 + 7 - 40) mod 256, (0 - 3) mod 256
    }
    struct variant_case {
        uint32_t variant, blue;
    };
    // Variants wrap at 7: 7 gives 0 and 9 gives 2. Blue shows which 256-row block was read, while
    // row 9 inside the block stays the same.
    for (const variant_case& c : {variant_case{0, 0}, {6, 6}, {7, 0}, {9, 2}}) {
        SCOPED_TRACE(c.variant);
        frame_holder h(240, 160);
        EXPECT_EQ(pattern_row_draw(pack, 0x23001, &h.frame, 0, 0, c.variant, 0), 0);
        EXPECT_EQ(h.at(5, 9), 0xFF000000u | (5u << 16) | (9u << 8) | c.blue);
    }
    for (uint32_t id : {0x23002u, 0x23005u}) {
        frame_holder h(240, 160);
        // The refused draw must leave every pixel alone, so the image is checked before the first
        // write.
        const std::vector<uint32_t> before = h.pixels;
        EXPECT_EQ(orvane_frontend_pattern_draw(pack, id, &h.frame, 0, 0), 2) << "128 wide or absent: missing";
        EXPECT_EQ(h.pixels, before);
    }
    frame_holder h(240, 160);
    EXPECT_EQ(orvane_frontend_pattern_draw(pack, 0x23003, &h.frame, 0, 0), 3);
}

TEST(MenuBackgrounds, CoursePatternVariantEveryEightTicksPeriod56) {
    pack_builder p;
    p.image(0x23002, coordinate_pattern(256, 1792));
    const orvane_asset_pack* pack = p.open();
    struct tick_case {
        uint32_t page_ticks, variant;
    };
    // The variant is page_ticks / 8 modulo 7. Tick 55 gives 6, tick 56 gives 7 and wraps to 0, and
    // tick 64 gives 8 and so 1.
    for (const tick_case& c : {tick_case{0, 0}, {7, 0}, {8, 1}, {55, 6}, {56, 0}, {64, 1}}) {
        SCOPED_TRACE(c.page_ticks);
        auto flow = flow_at(0, c.page_ticks);
        frame_holder h(320, 160);  // wide and without motion: no fallback, no rotating layer
        EXPECT_EQ(orvane_menu_background_render(pack, flow.get(), 0x23002, 0x23002, &h.frame), 0);
        EXPECT_EQ(h.at(40, 1) & 0xFFu, c.variant);
    }
}

TEST(MenuBackgrounds, LightOverTheBasePatternIsCappedAt31) {
    pack_builder p;
    // Blending works on five-bit levels and adds half of the pattern, rounded down, to the base.
    // Red 0xF0 is level 30 and 0xFF is level 31, whose half is 15.
    p.image(ORVANE_MENU_BASE_PATTERN, menu_test::solid_image(256, 256, 0xFFF01008u));
    p.image(ORVANE_MENU_PATTERN, menu_test::solid_image(256, 256, 0xFFFF2010u));
    const orvane_asset_pack* pack = p.open();
    auto flow = flow_at(12, 0);
    frame_holder h(320, 160, 2);
    EXPECT_EQ(orvane_menu_background_render(pack, flow.get(), ORVANE_MENU_PATTERN, 0x21000, &h.frame), 0);
    // Red 30 + 15 stops at 31 (255); green 2 + 2 = 4 (33); blue 1 + 1 = 2 (16).
    EXPECT_EQ(h.at(0, 0), 0xFFFF2110u);
    EXPECT_EQ(h.count(0xFFFF2110u), h.pixels.size());

    pack_builder only;
    only.image(ORVANE_MENU_PATTERN, menu_test::solid_image(256, 256, 0xFFFF2010u));
    frame_holder o(320, 160);
    EXPECT_EQ(orvane_menu_background_render(only.open(), flow.get(), ORVANE_MENU_PATTERN, 0x21000, &o.frame), 0);
    // Green stays 0x20 and does not become 0x21, so a pattern drawn alone is copied without the
    // five-bit rounding.
    EXPECT_EQ(o.at(0, 0), 0xFFFF2010u) << "without the base pattern: opaque";
}

TEST(MenuBackgrounds, FallbacksWithoutMotion) {
    pack_builder p;
    p.image(0x21000, menu_test::solid_image(240, 160, 0xFF123456u));
    p.image(ORVANE_MENU_PATTERN, menu_test::solid_image(256, 256, 0xFF654321u));
    const orvane_asset_pack* pack = p.open();
    auto flow = flow_at(0, 0);
    // The frame starts white, so a pixel the fallback did not draw would be missing from the
    // count.
    frame_holder native(240, 160, 1, 0xFFFFFFFFu);
    EXPECT_EQ(orvane_menu_background_render(pack, flow.get(), ORVANE_MENU_PATTERN, 0x21000, &native.frame), 0);
    EXPECT_EQ(native.count(0xFF123456u), native.pixels.size()) << "the static picture";
    frame_holder wide(400, 160, 1, 0xFFFFFFFFu);
    // The static picture is used only at the native width. A wide frame asks for the pattern, and
    // when that is absent too, black still counts as success.
    EXPECT_EQ(orvane_menu_background_render(pack, flow.get(), 0x21007, 0x21000, &wide.frame), 0);
    EXPECT_EQ(wide.count(black), wide.pixels.size()) << "no pattern on a wide frame: plain black";
    frame_holder missing(240, 160);
    // At native width without motion data the static picture is the last resort, so its absence is
    // reported as 2.
    EXPECT_EQ(orvane_menu_background_render(pack, flow.get(), ORVANE_MENU_PATTERN, 0x21009, &missing.frame), 2);
    pack_builder bad;
    // Absent motion data leads to the fallbacks, but motion data that is present and unreadable is
    // an error, status 3.
    bad.motion({1, 2, 3});
    frame_holder b(240, 160, 1, 0xFFFFFFFFu);
    EXPECT_EQ(orvane_menu_background_render(bad.open(), flow.get(), ORVANE_MENU_PATTERN, 0x21000, &b.frame), 3);
}

TEST(MenuBackgrounds, RotatingLayerEmblemAndSatellites) {
    pack_builder p;
    p.image(ORVANE_MENU_PATTERN, menu_test::solid_image(256, 256, 0xFF202020u));
    p.image(ORVANE_MENU_ROTATING_TEXTURE, coordinate_pattern(256, 256));
    // The offsets of -4 and -1 centre the images on their anchor points: the emblem covers columns
    // 196 to 203 around 200.
    p.image(ORVANE_MENU_EMBLEM, menu_test::solid_image(8, 8, 0xFFEE0000u, -4, -4));
    p.image(ORVANE_MENU_SATELLITE, menu_test::solid_image(2, 2, 0xFF00EE00u, -1, -1));
    p.motion();
    const orvane_asset_pack* pack = p.open();
    auto flow = flow_at(0, 0);
    {
        SCOPED_TRACE("frame counter 0: texture point (96, 112) at (200, 80), 1.2 times enlarged");
        frame_holder h(240, 160);
        EXPECT_EQ(orvane_menu_background_render(pack, flow.get(), ORVANE_MENU_PATTERN, 0x21000, &h.frame), 0);
        // 213 / 256 is about 1 / 1.2, the step in the texture for one screen pixel. Twenty pixels
        // make 16.6, so 96 - 16.6 gives column 79 and 112 - 16.6 gives row 95.
        EXPECT_EQ(h.at(180, 60), 0xFF000000u | (79u << 16) | (95u << 8)) << "96 - 20 x 213 / 256 rounded down";
        EXPECT_EQ(h.at(200, 80), 0xFFEE0000u) << "the emblem";
        // Radius 38, an eighth of a turn apart; negative offsets round away from the centre.
        const int centres[8][2] = {{238, 80}, {226, 106}, {200, 118}, {173, 106}, {162, 80}, {173, 53}, {200, 42}, {226, 53}};
        for (const auto& c : centres) EXPECT_EQ(h.at(c[0], c[1]), 0xFF00EE00u) << c[0] << ", " << c[1];
    }
    {
        SCOPED_TRACE("no emblem on a wide frame; the layer is centred");
        frame_holder h(320, 160);
        EXPECT_EQ(orvane_menu_background_render(pack, flow.get(), ORVANE_MENU_PATTERN, 0x21000, &h.frame), 0);
        EXPECT_EQ(h.count(0xFFEE0000u), 0u);
        EXPECT_EQ(h.count(0xFF00EE00u), 0u);
        // Centring moves the layer right by the same 40 columns as the pattern, so the native
        // pixel (180, 60) turns up at 220.
        EXPECT_EQ(h.at(40 + 180, 60), 0xFF000000u | (79u << 16) | (95u << 8));
    }
    pack_builder missing_emblem;
    missing_emblem.image(ORVANE_MENU_PATTERN, menu_test::solid_image(256, 256, 0xFF202020u));
    missing_emblem.image(ORVANE_MENU_ROTATING_TEXTURE, menu_test::solid_image(256, 128, 0xFF202020u));
    missing_emblem.motion();
    frame_holder h(240, 160);
    EXPECT_EQ(orvane_menu_background_render(missing_emblem.open(), flow.get(), ORVANE_MENU_PATTERN, 0x21000, &h.frame), 3)
        << "a rotating texture that is not 256 x 256";
}

TEST(MenuBackgrounds, LayerSampler) {
    pack_builder p;
    p.image(1, coordinate_pattern(256, 1792));
    // All pixels have alpha 0, so the rotating layer is present but never hides the pattern.
    p.image(2, menu_test::solid_image(256, 256, 0x00000000u));
    const orvane_asset_pack* pack = p.open();
    orvane_native_image pattern{}, clear{};
    ASSERT_EQ(orvane_frontend_image_open(pack, 1, &pattern), 0);
    ASSERT_EQ(orvane_frontend_image_open(pack, 2, &clear), 0);
    auto flow = flow_at(1030, 17);  // frame mod 1024 = 6: scroll (1, -2); variant 2
    orvane_menu_background_layers layers{};
    orvane_menu_background_layers_init(&layers, &pattern, &clear, flow.get(), nullptr);
    EXPECT_EQ(layers.scroll_x, 1);
    EXPECT_EQ(layers.scroll_y, -2);
    EXPECT_EQ(layers.variant, 2u);
    // The last argument is the scale. Pixel (6, 1) at scale 3 is point (2, 0); the scroll of (1,
    // -2) turns that into column 3 and row -2, which wraps to 254. Blue 2 is the variant, 17 / 8.
    EXPECT_EQ(orvane_menu_background_layers_sample(&layers, 6, 1, 3), 0xFF000000u | (3u << 16) | (254u << 8) | 2u)
        << "the clear rotating sample lets the pattern through";
    // Scale 0 cannot be divided by, so the sampler returns 0, a fully transparent pixel.
    EXPECT_EQ(orvane_menu_background_layers_sample(&layers, 6, 1, 0), 0u);
}

TEST(MenuBackgrounds, NoDrawAllocates) {
    // Every layer has its image and the frame has the native width, so the counted call goes
    // through the pattern, the rotating texture, the emblem and the satellites.
    pack_builder p;
    p.image(ORVANE_MENU_PATTERN, menu_test::solid_image(256, 256, 0xFF202020u));
    p.image(ORVANE_MENU_ROTATING_TEXTURE, coordinate_pattern(256, 256));
    p.image(ORVANE_MENU_EMBLEM, menu_test::solid_image(8, 8, 0xFFEE0000u, -4, -4));
    p.image(ORVANE_MENU_SATELLITE, menu_test::solid_image(2, 2, 0xFF00EE00u, -1, -1));
    p.motion();
    const orvane_asset_pack* pack = p.open();
    auto flow = flow_at(77, 5);
    frame_holder h(240, 160, 2);
    // The pack, flow and frame are made before counting starts, because they allocate. Only the
    // render call and its check fall inside the counted stretch.
    allocation_count_begin();
    EXPECT_EQ(orvane_menu_background_render(pack, flow.get(), ORVANE_MENU_PATTERN, 0x21000, &h.frame), 0);
    EXPECT_EQ(allocation_count_end(), 0u);
}

}  // namespace
