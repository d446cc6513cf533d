// Sky dome, minimap outline and preview picture of Tundrel courses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_tundrel/tndl_course_sky.h"
#include "support/import_harness.h"

namespace {

}  // namespace

TEST(TundrelCourseSky, DomeBandsAndColours) {
    const uint32_t a[2] = {0x112233FFu, 0x445566FFu}, b[2] = {0x778899FFu, 0xAABBCCFFu};
    std::vector<tndl_sky_point[3]> triangles(TNDL_SKY_TRIANGLES);
    // Band 0 has 16 triangles, one per segment, which is why band 1 starts at index 16. Colours
    // are 0xRRGGBBAA here, and positions are 16.16 fixed point with height in the third component.
    ASSERT_EQ(tndl_sky_dome(a, b, triangles.data()), 96u);
    // The first band closes on the zenith, in A's first colour.
    EXPECT_EQ(triangles[0][0].position[2], 400 << 16);
    EXPECT_EQ(triangles[0][0].position[0], 0);
    EXPECT_EQ(triangles[0][0].rgba, 0x112233FFu);
    // Band 1 reaches the horizon ring: 400 m out along x at angle 0, A's second colour.
    const tndl_sky_point& horizon = triangles[16 + 1][2];  // segment 0 of band 1, (p, r, t): t
    EXPECT_EQ(horizon.position[0], 400 << 16);
    EXPECT_EQ(horizon.position[1], 0);
    EXPECT_EQ(horizon.position[2], 0);
    EXPECT_EQ(horizon.rgba, 0x445566FFu);
    // The last band closes on the nadir in B's second colour.
    EXPECT_EQ(triangles[95][2].position[2], -(400 << 16));
    EXPECT_EQ(triangles[95][2].rgba, 0xAABBCCFFu);
    // Vertex 0 lies away from the nadir yet has the same colour, so the last band is not shaded
    // from one colour to another.
    EXPECT_EQ(triangles[95][0].rgba, 0xAABBCCFFu);
}

TEST(TundrelCourseSky, OutlineSizes) {
    const struct {
        uint32_t course;
        uint64_t length;
        uint32_t width, height;  // 0: fails
    } cases[] = {
        {0, 2048, 64, 64},
        {0, 3072, 64, 96},
        {0, 4096, 0, 0},
        {0, 2047, 0, 0},
        {0, 2016, 0, 0},
        {10, 4096, 128, 64},
        {10, 6144, 128, 96},
        {10, 2048, 0, 0},
    };
    // Two pixels share a byte, so the height is length * 2 / width: 3072 bytes at 64 wide give 96
    // rows. Lengths that would give 128, 63 or 32 rows are refused, as is 2047, which does not
    // fill whole rows.
    for (const auto& c : cases) {
        uint32_t w = 0, h = 0;
        const std::string message =
            import_failure([&](ri_context* ctx) { tndl_outline_size(ctx, "TNDL X", &tndl_outlines[c.course], c.length, &w, &h); });
        if (c.width == 0) {
            EXPECT_EQ(message, "TNDL X: course outline is not a 64- or 128-wide I4 image") << c.length;
        } else {
            EXPECT_EQ(message, "") << c.length;
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
        }
    }
}

TEST(TundrelCourseSky, OutlinePixelsAndMinimapBounds) {
    const uint8_t bytes[2] = {0x0F, 0x31};
    uint32_t plain[4], blue[4];
    tndl_outline_pixels(&tndl_outlines[0], bytes, 4, 1, plain);
    tndl_outline_pixels(&tndl_outlines[5], bytes, 4, 1, blue);
    // The high nibble comes first and is repeated to form alpha, so 0x31 yields 0x33 and then
    // 0x11. A zero nibble clears the colour too, giving 0 and not 0x00FFFFFF.
    EXPECT_EQ(plain[0], 0u);
    EXPECT_EQ(plain[1], 0xFFFFFFFFu);
    EXPECT_EQ(plain[2], 0x33FFFFFFu);
    EXPECT_EQ(plain[3], 0x11FFFFFFu);
    EXPECT_EQ(blue[1], 0xFF4864FFu);

    int32_t low[2], high[2];
    // One pixel spans 3,276,800,000 / 19,360, about 169,256.2 units. The x bounds are -6 and 58
    // pixels and the y bounds -28 and 36, both 64 apart like the image. Results round to nearest:
    // -6 pixels is -1015537.19 and gives -1015537.
    tndl_minimap_bounds(&tndl_outlines[0], 64, 64, low, high);
    EXPECT_EQ(low[0], -1015537);
    EXPECT_EQ(low[1], -4739174);  // -28 x 3,276,800,000 / 19,360
    EXPECT_EQ(high[0], 9816860);  // 58 x ...
    EXPECT_EQ(high[1], 6093223);  // 36 x ...
}

TEST(TundrelCourseSky, PreviewPicture) {
    // 128 x 78 pixels of two bytes make 19968. Each pair is read high byte first, so 0x07, 0xC1 is
    // texel 0x07C1, and the untouched third pixel becomes opaque black.
    std::vector<uint8_t> bytes(19968, 0);
    bytes[0] = 0xF8;  // pure red, alpha bit clear: still opaque
    bytes[2] = 0x07;
    bytes[3] = 0xC1;
    std::vector<uint32_t> pixels(128 * 78);
    ASSERT_EQ(import_failure([&](ri_context* ctx) { tndl_preview_pixels(ctx, "TNDL X", bytes.data(), bytes.size(), pixels.data()); }), "");
    EXPECT_EQ(pixels[0], 0xFFFF0000u);
    EXPECT_EQ(pixels[1], 0xFF00FF00u);
    EXPECT_EQ(pixels[2], 0xFF000000u);
    // The length must match exactly, in both directions. The two larger values exceed the real
    // buffer, so they have to be refused before any pixel is read.
    for (uint64_t length : {uint64_t{19966}, uint64_t{19970}, uint64_t{2 * 128 * 80}})
        EXPECT_EQ(import_failure([&](ri_context* ctx) { tndl_preview_pixels(ctx, "TNDL X", bytes.data(), length, pixels.data()); }),
                  "TNDL X: course preview is not 128x78 RGBA16")
            << length;
}
