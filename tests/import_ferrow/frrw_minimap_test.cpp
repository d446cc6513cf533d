#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_ferrow/frrw_minimap.h"
#include "support/import_harness.h"

namespace {

std::vector<uint8_t> no_source{0};
constexpr int32_t E = 60 * 20 * 4096;  // the points' extent: 60 m

// A band three pixels tall across the whole screen, rows 126..128.
frrw_screen_image band(ri_context* ctx) {
    ri_buffer* pixels = ri_buf(ctx);
    for (int i = 0; i < 256 * 3; ++i) ri_u32(ctx, pixels, 0xFF00FF00u);
    return {pixels, 256, 3, 0, 126};
}

std::string place(const std::vector<std::array<int32_t, 2>>& xz, frrw_minimap_placement* out = nullptr,
                  const std::function<frrw_screen_image(ri_context*)>& image = band) {
    std::vector<frrw_qom_point> points;
    for (const auto& p : xz) points.push_back({p[0], 0, p[1], 0});
    frrw_qom_map map{};
    map.cpu_points = points.data();
    map.cpu_point_count = static_cast<uint32_t>(points.size());
    std::string message;
    run_import(
        no_source, [&](ri_context* ctx) {
            const frrw_screen_image screen = image(ctx);
            frrw_minimap_placement p;
            frrw_minimap(&p, ctx, "Ferrow t", &map, &screen);
            if (out) *out = p;
        },
        &message);
    return message;
}

// `on` points evenly along x at z = 0, then `off` points half the extent to either side.
std::vector<std::array<int32_t, 2>> line_and_strays(int on, int off) {
    std::vector<std::array<int32_t, 2>> out;
    for (int i = 0; i < on; ++i) out.push_back({static_cast<int32_t>(int64_t{E} * i / (on - 1)), 0});
    const int32_t x[3] = {0, E / 2, E};
    for (int i = 0; i < off; ++i) out.push_back({x[i], i % 2 == 0 ? E / 2 : -E / 2});
    return out;
}

TEST(FrrwMinimap, PlacesPointsOnTheDrawnPart) {
    frrw_minimap_placement p{};
    EXPECT_EQ(place({{0, 0}, {E / 2, 0}, {E, 0}}, &p), "");
    EXPECT_EQ(p.orientation, 0u);
    // Every scale fits all points, so the largest wins: 256 pixels span the extent exactly.
    EXPECT_EQ(place(line_and_strays(8, 2), &p), "");
    EXPECT_EQ(p.orientation, 0u);
    // (One scale step less would widen it by about 12,500.)
    EXPECT_NEAR(static_cast<double>(p.high[0] - p.low[0]), static_cast<double>(E), 8.0);
    EXPECT_EQ(p.width, 256u);
    EXPECT_EQ(p.height, 3u);
}

TEST(FrrwMinimap, TurnedMapGivesTurnedTexture) {
    frrw_minimap_placement p{};
    std::vector<std::array<int32_t, 2>> along_z = {{0, 0}, {0, E / 2}, {0, E}};
    EXPECT_EQ(place(along_z, &p), "");
    EXPECT_EQ(p.orientation, 1u);
    EXPECT_EQ(p.width, 3u);
    EXPECT_EQ(p.height, 256u);
    // Columns follow x, so the rectangle is narrow in x and long in z.
    EXPECT_LT(p.high[0] - p.low[0], int64_t{E} / 8);
    EXPECT_GT(p.high[1] - p.low[1], int64_t{E} / 2);
}

TEST(FrrwMinimap, Faults) {
    EXPECT_EQ(place(line_and_strays(7, 3)), "Ferrow t: Map2D minimap fits only 7 of 10 CPU points");
    EXPECT_EQ(place({{5, 5}, {5, 5}, {5, 5}}), "Ferrow t: CPU points have no extent for the minimap");
    EXPECT_EQ(place({{0, 0}, {E, 0}}), "Ferrow t: course_map.qom has too few CPU points to place the minimap");
    EXPECT_EQ(place({{0, 0}, {E / 2, 0}, {E, 0}}, nullptr,
                    [](ri_context* ctx) {
                        frrw_screen_image s = band(ctx);
                        s.x = 60;
                        s.width = 200;
                        s.pixels = ri_buf_zero(ctx, 200 * 3 * 4);
                        return s;
                    }),
              "Ferrow t: Map2D minimap is larger than a 256x256 screen");
}

}  // namespace
