/*
 * Decodes small synthetic screens and shadow volumes and checks the resulting pixels. The screen
 * tests pass palette, tile and map bytes through decode, which copies out the cropped image and
 * the failure line. The shadow tests wrap a triangle list in a complete model file, load it, and
 * keep only the alpha of the 64 x 64 plan seen from above. Both helpers copy their results inside
 * the import callback, so the checks use no buffer from the import after it ends.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "import_ferrow/frrw_screen.h"
#include "support/ferrow_course.h"
#include "support/import_harness.h"
#include "support/kestin_files.h"
#include "support/le_bytes.h"

namespace {

std::vector<uint8_t> no_source{0};

struct screen_out {
    std::string message;
    uint32_t width = 0, height = 0, x = 0, y = 0;
    std::vector<uint32_t> pixels;
};

screen_out decode(const std::vector<uint8_t>& palette, const std::vector<uint8_t>& tiles,
                  const std::vector<uint8_t>& screen) {
    screen_out out;
    run_import(
        no_source, [&](ri_context* ctx) {
            frrw_screen_image image;
            kestin_screen(&image, ctx, {palette.data(), palette.size()}, {tiles.data(), tiles.size()},
                          {screen.data(), screen.size()}, "map");
            out.width = image.width;
            out.height = image.height;
            out.x = image.x;
            out.y = image.y;
            // The length is in bytes and a pixel takes four, read as a little-endian word with
            // alpha in its top byte.
            for (uint64_t i = 0; i < image.pixels->length; i += 4) out.pixels.push_back(orvane_le32(image.pixels->data + i));
        },
        &out.message);
    return out;
}

// A tile with one texel of colour 1 at (x, y).
std::array<uint8_t, 32> dot(uint32_t x, uint32_t y) {
    // A tile row is four bytes with two texels in each, the even column in the low half. The texel
    // (2, 4) goes to byte 17 as 0x01, and (3, 3) to byte 13 as 0x10.
    std::array<uint8_t, 32> t{};
    t[4 * y + x / 2] = static_cast<uint8_t>(x % 2 ? 0x10 : 0x01);
    return t;
}

const std::vector<uint16_t> kColours = {0, 0x001F, 0x03E0};

TEST(FrrwScreen, CropsToVisiblePixels) {
    // Visible texels at (10, 20) and (99, 59): cells (1, 2) and (12, 7).
    std::vector<uint16_t> map(32 * 32, 0);
    // Cells are eight texels wide and the map is 32 cells across. Cell (1, 2) with the texel (2,
    // 4) gives (8 + 2, 16 + 4) = (10, 20), and cell (12, 7) with (3, 3) gives (99, 59). The crop
    // includes both ends: 99 - 10 + 1 = 90 wide and 59 - 20 + 1 = 40 high.
    map[2 * 32 + 1] = 1;
    map[7 * 32 + 12] = 2;
    const auto out = decode(ferrow_vplt(kColours), ferrow_vchr({{}, dot(2, 4), dot(3, 3)}), ferrow_vscn(256, 256, map));
    ASSERT_EQ(out.message, "");
    EXPECT_EQ(out.width, 90u);
    EXPECT_EQ(out.height, 40u);
    EXPECT_EQ(out.x, 10u);
    EXPECT_EQ(out.y, 20u);
    // The two dots sit at opposite corners of the crop, so the first and last pixels are opaque.
    // The texel beside the first dot has colour 0 and must come out fully transparent.
    EXPECT_EQ(out.pixels.front() >> 24, 0xFFu);
    EXPECT_EQ(out.pixels.back() >> 24, 0xFFu);
    EXPECT_EQ(out.pixels[1], 0u);
}

TEST(FrrwScreen, TilesPastTheDataRenderBlank) {
    std::vector<std::array<uint8_t, 32>> tiles(30);
    tiles[29] = dot(0, 0);
    std::vector<uint16_t> map(32 * 32, 0);
    map[0] = 29;
    // Tile 40 is past the 30 tiles given. If cell 5 drew anything, the crop would reach at least x
    // = 40 and be 41 wide; a width of 1 shows that the cell stayed blank and was not refused.
    map[5] = 40;
    const auto out = decode(ferrow_vplt(kColours), ferrow_vchr(tiles), ferrow_vscn(256, 256, map));
    ASSERT_EQ(out.message, "");
    EXPECT_EQ(out.width, 1u);
    EXPECT_EQ(out.height, 1u);
}

TEST(FrrwScreen, Faults) {
    std::vector<uint16_t> map(32 * 32, 1);
    const auto palette = ferrow_vplt(kColours);
    const auto tiles = ferrow_vchr({{}, dot(0, 0)});
    const auto screen = ferrow_vscn(256, 256, map);
    auto no_bom = tiles;
    le_put16(no_bom, 4, 0xFFFE);
    auto empty = palette;
    // A size word of 7 is too small for the palette's section to hold any data.
    le_put32(empty, 16 + 4, 7);
    // A 16 MiB map would ask for a 2 GiB image: refused from the header alone.
    auto huge = screen;
    // Only the width changes, while the data still covers 32 x 32 cells. The expected message
    // names the size limit, so that check has to come before any check of the data's length.
    le_put16(huge, 24 + 0, 8192);
    struct fault_case {
        std::vector<uint8_t> palette, tiles, screen;
        std::string message;
    };
    const std::vector<fault_case> cases = {
        {screen, tiles, screen, "map: not a Kestin TLPV file"},
        {palette, no_bom, screen, "map: not a Kestin RHCV file"},
        {empty, tiles, screen, "map: empty Kestin section"},
        {palette, ferrow_vchr({{}, dot(0, 0)}, 4), screen, "map: VCHR depth 4 flags 0x0 unsupported (want tiled 4bpp)"},
        {palette, ferrow_vchr({{}, dot(0, 0)}, 3, 1), screen, "map: VCHR depth 3 flags 0x1 unsupported (want tiled 4bpp)"},
        {palette, tiles, ferrow_vscn(255, 256, {}), "map: VSCN 255x256 is not whole 256-pixel screens"},
        {palette, tiles, huge, "map: VSCN 8192x256 is larger than 4096x4096"},
        {palette, tiles, ferrow_vscn(256, 256, std::vector<uint16_t>(32 * 32, 0)), "map: screen has no opaque pixel"},
    };
    for (const fault_case& c : cases) EXPECT_EQ(decode(c.palette, c.tiles, c.screen).message, c.message);
}

// ---- Shadow plans ----

using point = std::array<int, 3>;

std::vector<uint8_t> triangle_list(const std::vector<point>& corners) {
    std::vector<std::pair<uint8_t, std::vector<uint32_t>>> list = {{0x40, {0}}};
    // Each coordinate is cut to 16 bits before it is widened, or the sign bits of a negative x
    // would spill over y. For x = -8192 and y = -4096 the first word is 0xF000E000; z goes alone
    // into the second.
    for (const point& c : corners)
        list.push_back({0x23, {static_cast<uint16_t>(c[0]) | static_cast<uint32_t>(static_cast<uint16_t>(c[1])) << 16, static_cast<uint16_t>(c[2])}});
    list.push_back({0x41, {}});
    return kestin_display_list(list);
}

struct plan_out {
    std::string message;
    std::vector<uint32_t> alpha;  // 64 x 64
};

plan_out plan(const std::vector<point>& corners) {
    kestin_model_spec m;
    m.name = "shadow";
    m.nodes = {{"root", kestin_node_bytes(7, {}, {}, {})}};
    kestin_material_spec mat;
    mat.name = "m";
    mat.polygon_attributes = 3u << 6 | 31u << 16;
    m.materials = {mat};
    m.commands = {0x06, 0, 0, 0, 0x04, 0, 0x05, 0, 0x01};
    m.shapes = {{"s", triangle_list(corners)}};
    const auto file = kestin_bmd_file({m});
    plan_out out;
    run_import(
        no_source, [&](ri_context* ctx) {
            kestin_model_file f;
            kestin_bmd(&f, ctx, file.data(), file.size(), "shadow.bmd");
            int32_t lo[3], hi[3];
            const ri_buffer* image = frrw_shadow_plan(ctx, "shadow", &f.models[0], 0, lo, hi);
            for (uint64_t i = 0; i < image->length; i += 4) out.alpha.push_back(orvane_le32(image->data + i) >> 24);
        },
        &out.message);
    return out;
}

constexpr int A = 8192;                 // half the volume's width: 64 texels of 256 units
// T is -8192 + 2560 + 128 = -5504, halfway through column 10, which runs from -5632 to -5376.
constexpr int T = -A + 256 * 10 + 128;  // the middle of column 10

// A floor from x = -A to T under the whole depth, and a vertical sliver at x = A that only
// widens the box.
std::vector<point> half_texel_volume(bool reversed) {
    // The first six corners are the two floor triangles. The last three all have x = A, so from
    // above that triangle has no area: it sets the width without covering a sample.
    std::vector<point> c = {{-A, -4096, -A}, {T, -4096, -A}, {T, -4096, A}, {-A, -4096, -A}, {T, -4096, A}, {-A, -4096, A}, {A, 0, -A}, {A, -4096, A}, {A, 0, A}};
    // Swapping the last two corners of each triangle reverses its winding and leaves its shape as
    // it was.
    if (reversed)
        for (size_t i = 0; i < c.size(); i += 3) std::swap(c[i + 1], c[i + 2]);
    return c;
}

TEST(FrrwShadowPlan, CoverageByQuarterSamples) {
    const plan_out out = plan(half_texel_volume(false));
    ASSERT_EQ(out.message, "");
    ASSERT_EQ(out.alpha.size(), 64u * 64u);
    EXPECT_EQ(out.alpha[5 * 64 + 9], 255u);
    // Half coverage gives 255 * 8 / 16 = 127.5, cut to 127. Row 5 is an arbitrary choice, since
    // the floor spans the full depth.
    EXPECT_EQ(out.alpha[5 * 64 + 10], 127u);  // 8 of 16 samples
    EXPECT_EQ(out.alpha[5 * 64 + 11], 0u);
    EXPECT_EQ(plan(half_texel_volume(true)).alpha, out.alpha);
}

TEST(FrrwShadowPlan, VolumeMustReachBelowItsOrigin) {
    auto corners = half_texel_volume(false);
    // This lifts the whole volume by 4096, so its lowest corners lie exactly at height 0. Touching
    // the origin is not enough; the volume has to go below it.
    for (point& c : corners) c[1] = c[1] == -4096 ? 0 : 4096;
    EXPECT_EQ(plan(corners).message, "shadow: shadow volume does not reach below its origin");
}

}  // namespace
