#include "present2d/road_plane.h"

#include <gtest/gtest.h>

#include <vector>

#include "frame/software_frame.h"
#include "race2d/sky_motion.h"
#include "sky_road_art.h"

namespace {

constexpr uint32_t k_fill = 0x00101010;

struct test_frame {
    std::vector<uint32_t> pixels;
    orvane_software_frame frame{};
    test_frame(size_t width, size_t height, uint8_t scale = 1) {
        pixels.assign(width * height * scale * scale, k_fill);
        orvane_software_frame_init(&frame, pixels.data(), width, height);
        frame.scale = scale;
    }
    uint32_t physical(size_t x, size_t y) const {
        return pixels[y * frame.width * orvane_software_frame_scale(&frame) + x];
    }
    uint32_t sum() const { return orvane_software_frame_checksum(&frame); }
};

// A map whose pixel (x, y) shows colour index 1 + (x mod 64) on map row 0 and 200 elsewhere;
// width and height in tiles. The palette's colour i is (i, i, i) in 5 bits (i below 32) or a
// fixed one.
struct column_road {
    test_road_art art;
    column_road(size_t width, size_t height) {
        art.view.width = width;
        art.view.height = height;
        art.map.assign(width * height, 0);
        // Tile t (0..7) for map row 0: pixel x shows 1 + 8t + x on its first row; tile 8 is 200.
        art.tiles.assign(9 * 64, 200);
        for (uint32_t t = 0; t < 8; ++t)
            for (uint32_t x = 0; x < 8; ++x) art.tiles[t * 64 + x] = uint8_t(1 + 8 * t + x);
        for (size_t ty = 0; ty < height; ++ty)
            for (size_t tx = 0; tx < width; ++tx) art.map[ty * width + tx] = uint8_t(ty == 0 ? tx % 8 : 8);
        art.palette.assign(256, 0);
        for (uint32_t i = 1; i < 256; ++i) art.palette[i] = uint16_t(i & 0x7FFF);
        art.refresh();
    }
    // The frame colour of colour index i.
    static uint32_t colour(uint32_t i) { return test_widen(uint16_t(i)); }
    // The colour index at map column x on map row 0.
    static uint32_t index_at(uint32_t x) { return 1 + (x % 64); }
};

std::vector<orvane_affine_row> rows_of(size_t count, int32_t x0, int32_t y0, int32_t dx, int32_t dy) {
    return std::vector<orvane_affine_row>(count, orvane_affine_row{x0, y0, dx, 0, dy, 0});
}

TEST(RoadPlane, RowSamplingAndSteps) {
    column_road road(16, 4);
    test_frame f(240, 160);
    auto rows = rows_of(96, 0, 0, 256, 0);
    ASSERT_EQ(orvane_road_render(&road.art.view, rows.data(), rows.size(), &f.frame), 0);
    for (uint32_t i : {0u, 1u, 63u, 64u, 127u, 128u, 239u})
        EXPECT_EQ(f.physical(i, 64), column_road::colour(column_road::index_at(i))) << i;
    EXPECT_EQ(f.physical(0, 63), k_fill);
    EXPECT_EQ(f.physical(5, 159), column_road::colour(column_road::index_at(5)));

    // dx 128: every map pixel twice.
    test_frame g(240, 160);
    rows = rows_of(96, 0, 0, 128, 0);
    ASSERT_EQ(orvane_road_render(&road.art.view, rows.data(), rows.size(), &g.frame), 0);
    for (uint32_t i : {0u, 1u, 2u, 3u, 100u, 101u})
        EXPECT_EQ(g.physical(i, 70), column_road::colour(column_road::index_at(i / 2))) << i;
}

TEST(RoadPlane, NegativeStartWrapsForAnyMapWidth) {
    for (size_t width : {size_t{128}, size_t{96}, size_t{13}}) {
        column_road road(width, 2);
        test_frame f(240, 160);
        const auto rows = rows_of(96, -256, 0, 256, 0);
        ASSERT_EQ(orvane_road_render(&road.art.view, rows.data(), rows.size(), &f.frame), 0);
        const uint32_t last = uint32_t(width * 8 - 1);
        EXPECT_EQ(f.physical(0, 64), column_road::colour(column_road::index_at(last))) << width;
        EXPECT_EQ(f.physical(1, 64), column_road::colour(column_road::index_at(0))) << width;
    }
    // Rows far below zero wrap as well (floored, not truncated).
    column_road road(96, 2);
    test_frame f(240, 160);
    const auto rows = rows_of(96, 0, -16 * 256 * 100, 256, 0);  // map row -1600 = 0 (mod 16)
    ASSERT_EQ(orvane_road_render(&road.art.view, rows.data(), rows.size(), &f.frame), 0);
    EXPECT_EQ(f.physical(3, 64), column_road::colour(column_road::index_at(3)));
}

TEST(RoadPlane, RowsDrawnPerLayoutAndScale) {
    column_road road(16, 4);
    const struct {
        size_t height;
        uint8_t scale;
        int layout;  // 0 standard, 1 lowered, 2 lowered + 10
        size_t param_rows;
        size_t first;  // first physical row drawn
        size_t end;    // one past the last
        int32_t param_first;
    } cases[] = {
        {160, 1, 0, 96, 64, 160, 0},
        {100, 1, 0, 96, 64, 100, 0},
        {160, 2, 0, 192, 128, 320, 0},
        {160, 1, 1, 94, 74, 160, 8},
        {160, 3, 1, 282, 222, 480, 24},
        {160, 1, 2, 84, 84, 160, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " " << int(c.scale) << " " << c.layout);
        test_frame f(240, c.height, c.scale);
        // Parameter row k samples map row 0 at x = k: the drawn row shows which parameter it used.
        std::vector<orvane_affine_row> rows(c.param_rows);
        for (size_t k = 0; k < rows.size(); ++k) rows[k] = orvane_affine_row{int32_t(k) * 256, 0, 0, 0, 0, 0};
        int status = -1;
        if (c.layout == 0) status = orvane_road_render(&road.art.view, rows.data(), rows.size(), &f.frame);
        if (c.layout == 1) status = orvane_road_render_result(&road.art.view, rows.data(), rows.size(), &f.frame);
        if (c.layout == 2)
            status = orvane_road_render_result_offset(&road.art.view, rows.data(), rows.size(), &f.frame, 10);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(f.physical(0, c.first - 1), k_fill);
        EXPECT_EQ(f.physical(0, c.first), column_road::colour(column_road::index_at(uint32_t(c.param_first))));
        EXPECT_EQ(f.physical(0, c.end - 1),
                  column_road::colour(column_road::index_at(uint32_t(c.param_first + c.end - 1 - c.first))));
        // One parameter row fewer is refused, and draws nothing.
        test_frame g(240, c.height, c.scale);
        const uint32_t before = g.sum();
        if (c.layout == 0) status = orvane_road_render(&road.art.view, rows.data(), rows.size() - 1, &g.frame);
        if (c.layout == 1) status = orvane_road_render_result(&road.art.view, rows.data(), rows.size() - 1, &g.frame);
        if (c.layout == 2)
            status = orvane_road_render_result_offset(&road.art.view, rows.data(), rows.size() - 1, &g.frame, 10);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(g.sum(), before);
    }
}

TEST(RoadPlane, StandardLayoutNeeds96Rows) {
    column_road road(16, 4);
    test_frame f(240, 160);
    const uint32_t before = f.sum();
    auto rows = rows_of(96, 0, 0, 256, 0);
    EXPECT_EQ(orvane_road_render(&road.art.view, rows.data(), 95, &f.frame), 2);
    EXPECT_EQ(f.sum(), before);
    EXPECT_EQ(orvane_road_render(&road.art.view, rows.data(), 96, &f.frame), 0);
    EXPECT_NE(f.sum(), before);
}

TEST(RoadPlane, TransparentIndicesAndTilesBeyondTheData) {
    column_road road(16, 4);
    road.art.tiles.assign(2 * 64, 0);  // tile 0 all index 0; tile 1 index 0 except its first row
    for (uint32_t x = 0; x < 8; ++x) road.art.tiles[64 + x] = 0;
    road.art.palette.resize(4);  // indices 4 and above are transparent
    road.art.tiles[64 + 3] = 3;
    road.art.tiles[64 + 4] = 4;
    for (size_t i = 0; i < road.art.map.size(); ++i) road.art.map[i] = uint8_t(i % 2 == 0 ? 7 : 1);  // 7: no such tile
    road.art.refresh();
    test_frame f(240, 160);
    const auto rows = rows_of(96, 0, 0, 256, 0);
    ASSERT_EQ(orvane_road_render(&road.art.view, rows.data(), rows.size(), &f.frame), 0);
    for (uint32_t i = 0; i < 240; ++i) {
        const bool shown = (i / 8) % 2 == 1 && i % 8 == 3;
        EXPECT_EQ(f.physical(i, 64), shown ? column_road::colour(3) : k_fill) << i;
    }
}

TEST(RoadPlane, BlendingInMotionLayout) {
    EXPECT_EQ(orvane_road_blend_colour(0x00F0F0F0, 0x00101010), 0x00C9C9C9u);  // (240*13 + 16*6) / 16
    EXPECT_EQ(orvane_road_blend_colour(0x00FFFFFF, 0x00FFFFFF), 0x00FFFFFFu);  // 19*255/16 saturates
    EXPECT_EQ(orvane_road_blend_colour(0xFF000000, 0xFF000000), 0x00000000u);

    column_road road(16, 4);
    orvane_sky_motion m{};
    m.sky_view_initialized = 1;
    m.sky_view_split_y = -1;
    m.sky_road_line = 100;
    m.sky_road_mode = 3;
    std::vector<orvane_affine_row> rows(2 * (8 + 60));
    for (size_t k = 0; k < rows.size(); ++k) rows[k] = orvane_affine_row{int32_t(k) * 256, 0, 0, 0, 0, 0};
    test_frame f(240, 160, 2);
    ASSERT_EQ(orvane_road_render_motion(&road.art.view, rows.data(), rows.size(), &f.frame, &m), 0);
    EXPECT_EQ(f.physical(0, 199), k_fill);
    // Physical row 200 uses parameter row 16 (8 * scale): colour index 17, blended over the fill.
    EXPECT_EQ(f.physical(0, 200), orvane_road_blend_colour(column_road::colour(17), k_fill));
    EXPECT_NE(f.physical(0, 200), column_road::colour(17));

    // Road mode 1 draws plainly; a precise road row at 100.5 on scale 2 starts at 201.
    m.sky_road_mode = 1;
    m.sky_precise_scrolls_valid = 1;
    m.sky_precise_road_valid = 1;
    m.sky_prior_road_line = 100;
    m.sky_road_line_q16 = 0x00648000;
    test_frame g(240, 160, 2);
    ASSERT_EQ(orvane_road_render_motion(&road.art.view, rows.data(), rows.size(), &g.frame, &m), 0);
    EXPECT_EQ(g.physical(0, 200), k_fill);
    EXPECT_EQ(g.physical(0, 201), column_road::colour(17));
}

// The rows the road reports covered (every pixel written opaquely) are the ones whose old
// contents the frame no longer shows: not above the plane, not where a pixel is transparent,
// not where it is blended, and not a physical row above a precise road start.
TEST(RoadPlane, CoveredRowsAreTheOnesWrittenWholeAndOpaque) {
    column_road road(16, 4);
    const auto rows = rows_of(96, 0, 0, 256, 0);
    uint8_t covered[10];
    test_frame f(240, 160);
    ASSERT_EQ(orvane_road_render(&road.art.view, rows.data(), rows.size(), &f.frame, {60, 70}, covered), 0);
    EXPECT_EQ(std::vector<uint8_t>(covered, covered + 10), (std::vector<uint8_t>{0, 0, 0, 0, 1, 1, 1, 1, 1, 1}));

    column_road holed(16, 4);
    holed.art.tiles[3] = 0;  // one transparent pixel in each row that shows tile 0's first row
    holed.art.refresh();
    test_frame g(240, 160);
    ASSERT_EQ(orvane_road_render(&holed.art.view, rows.data(), rows.size(), &g.frame, {64, 65}, covered), 0);
    EXPECT_EQ(covered[0], 0);

    orvane_sky_motion m{};
    m.sky_view_initialized = 1;
    m.sky_view_split_y = -1;
    m.sky_road_mode = 1;
    m.sky_precise_scrolls_valid = 1;
    m.sky_precise_road_valid = 1;
    m.sky_prior_road_line = 100;
    m.sky_road_line_q16 = 0x00648000;  // 100.5: physical row 201 on scale 2
    std::vector<orvane_affine_row> motion_rows(2 * (8 + 60), orvane_affine_row{0, 0, 256, 0, 0, 0});
    for (uint8_t mode : {uint8_t{1}, uint8_t{3}}) {
        m.sky_road_mode = mode;
        test_frame h(240, 160, 2);
        std::fill_n(covered, 4, uint8_t{7});
        ASSERT_EQ(orvane_road_render_motion(&road.art.view, motion_rows.data(), motion_rows.size(), &h.frame, &m,
                                            {100, 102}, covered),
                  0);
        const std::vector<uint8_t> expected = mode == 1 ? std::vector<uint8_t>{0, 1, 1, 1} : std::vector<uint8_t>(4, 0);
        EXPECT_EQ(std::vector<uint8_t>(covered, covered + 4), expected) << int{mode};
    }
}

TEST(RoadPlane, SymmetricMapGivesASymmetricFrame) {
    // Map pixel (x, y) and (-x, y) hold the same colour; drawn with x0 = -120 map pixels and one
    // map pixel per column, frame columns 120 - k and 120 + k match.
    test_road_art art;
    art.view.width = 16;
    art.view.height = 4;
    const int wp = 128, hp = 32;
    art.map.resize(16 * 4);
    art.tiles.assign(64 * 64, 0);
    for (int ty = 0; ty < 4; ++ty)
        for (int tx = 0; tx < 16; ++tx) {
            const int t = ty * 16 + tx;
            art.map[size_t(t)] = uint8_t(t);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    const int px = tx * 8 + x, py = ty * 8 + y;
                    const int d = px <= wp / 2 ? px : wp - px;  // distance from column 0, wrapping
                    art.tiles[size_t(t) * 64 + size_t(y) * 8 + size_t(x)] = uint8_t(1 + (d * 3 + py * 7) % 250);
                }
        }
    art.palette.resize(256);
    for (uint32_t i = 0; i < 256; ++i) art.palette[i] = uint16_t((i * 37) & 0x7FFF);
    art.refresh();
    std::vector<orvane_affine_row> rows(96);
    for (size_t k = 0; k < rows.size(); ++k) rows[k] = orvane_affine_row{-120 * 256, int32_t(k % hp) * 256, 256, 0, 0, 0};
    test_frame f(240, 160);
    ASSERT_EQ(orvane_road_render(&art.view, rows.data(), rows.size(), &f.frame), 0);
    int compared = 0;
    for (size_t y = 64; y < 160; ++y)
        for (size_t k = 1; k <= 119; ++k) {
            ASSERT_EQ(f.physical(120 - k, y), f.physical(120 + k, y)) << y << " " << k;
            ++compared;
        }
    EXPECT_EQ(compared, 96 * 119);
    EXPECT_NE(f.physical(120, 64), f.physical(121, 64));  // not a flat colour
}

TEST(RoadPlane, BadInputLeavesTheFrameUntouched) {
    const column_road good(16, 4);
    const auto rows = rows_of(200, 0, 0, 256, 0);
    test_frame f(240, 160);
    const uint32_t before = f.sum();
    orvane_software_frame no_pixels = f.frame;
    no_pixels.pixels = nullptr;
    orvane_software_frame scale_9 = f.frame;
    scale_9.scale = 9;
    EXPECT_EQ(orvane_road_render(nullptr, rows.data(), rows.size(), &f.frame), 1);
    EXPECT_EQ(orvane_road_render(&good.art.view, nullptr, rows.size(), &f.frame), 1);
    EXPECT_EQ(orvane_road_render(&good.art.view, rows.data(), rows.size(), nullptr), 1);
    EXPECT_EQ(orvane_road_render(&good.art.view, rows.data(), rows.size(), &no_pixels), 1);
    EXPECT_EQ(orvane_road_render(&good.art.view, rows.data(), rows.size(), &scale_9), 1);
    EXPECT_EQ(orvane_road_render_result_offset(&good.art.view, rows.data(), rows.size(), &f.frame, 25), 1);
    EXPECT_EQ(orvane_road_render_result_offset(&good.art.view, rows.data(), rows.size(), &f.frame, 87), 1);

    for (int which = 0; which < 8; ++which) {
        column_road bad(16, 4);
        switch (which) {
            case 0: bad.art.view.map = nullptr; break;
            case 1: bad.art.view.tiles = nullptr; break;
            case 2: bad.art.view.palette = nullptr; break;
            case 3: bad.art.view.width = 0; break;
            case 4: bad.art.view.height = 0; break;
            case 5: bad.art.view.palette_size = 0; break;
            case 6: bad.art.view.map_size = 16 * 4 - 1; break;
            case 7: bad.art.view.tiles_size = 63; break;
        }
        EXPECT_EQ(orvane_road_render(&bad.art.view, rows.data(), rows.size(), &f.frame), 2) << which;
        EXPECT_EQ(orvane_road_render_result(&bad.art.view, rows.data(), rows.size(), &f.frame), 2) << which;
    }

    orvane_sky_motion ok{};
    ok.sky_view_initialized = 1;
    ok.sky_road_line = 100;
    for (int which = 0; which < 7; ++which) {
        orvane_sky_motion m = ok;
        switch (which) {
            case 0: m.sky_view_initialized = 0; break;
            case 1: m.sky_road_line = 161; break;
            case 2: m.sky_road_mode = 4; break;
            case 3: m.sky_precise_scrolls_valid = 2; break;
            case 4: m.sky_precise_road_valid = 2; break;
            case 5:
                m.sky_precise_road_valid = 1;
                m.sky_prior_road_line = 161;
                break;
            case 6:
                m.sky_precise_road_valid = 1;
                m.sky_road_line_q16 = 0xA00001;
                break;
        }
        EXPECT_EQ(orvane_road_render_motion(&good.art.view, rows.data(), rows.size(), &f.frame, &m), 1) << which;
    }
    EXPECT_EQ(orvane_road_render_motion(&good.art.view, rows.data(), rows.size(), &f.frame, nullptr), 1);
    EXPECT_EQ(f.sum(), before);

    // A first row at or below the frame's end draws nothing and succeeds, even without rows.
    test_frame low(240, 60);
    EXPECT_EQ(orvane_road_render(&good.art.view, rows.data(), 0, &low.frame), 0);
}

}  // namespace
