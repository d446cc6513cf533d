// Texel conversion, mirrored textures, scrolling offsets, scrolling list positions and fog
// distances of Tundrel course materials.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_tundrel/tndl_course_materials.h"
#include "support/import_harness.h"

namespace {

}  // namespace

// Sixteen-bit texels go in and 0xAARRGGBB values come out. Format 3 holds grey in the high byte
// and alpha in the low one; format 0 holds three five-bit channels and a final alpha bit. Under
// alpha_mode 0 the stored alpha is ignored: 0x80C0 keeps alpha 0xC0 with mode 0x20 but becomes
// opaque with mode 0.
TEST(TundrelCourseMaterials, Texels) {
    const struct {
        uint32_t format, alpha_mode, texel, argb;
    } cases[] = {
        {3, 0x20, 0x80C0, 0xC0808080u},
        {3, 0, 0x80C0, 0xFF808080u},
        {3, 0x10, 0xFF00, 0x00FFFFFFu},
        {0, 0, 0xF800, 0xFFFF0000u},  // alpha bit clear, but blending off
        {0, 0x10, 0xF800, 0x00FF0000u},
        {0, 0x10, 0x07C1, 0xFF00FF00u},
        {0, 0x20, 0x003F, 0xFF0000FFu},
        {0, 0x10, 0x0843, 0xFF080808u},  // 1 in each channel widens to 8
    };
    for (const auto& c : cases)
        EXPECT_EQ(tndl_course_texel(c.format, c.alpha_mode, c.texel), c.argb) << std::hex << c.texel << " " << c.alpha_mode;
}

TEST(TundrelCourseMaterials, MirroredAxesUnfold) {
    // A 32 x 32 intensity texture whose texel (x, y) holds intensity x + 4y.
    std::vector<uint8_t> memory(16 + 2 * 32 * 32);
    // The 16 bytes in front match the offset 0x10 in address 0x05000010. Only the grey byte of
    // each pair is written; the alpha byte stays 0, and the pixels still come out opaque because
    // alpha mode 0 is passed. The largest grey, 31 + 4 * 31 = 155, fits a byte.
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) memory[16 + 2 * (y * 32 + x)] = static_cast<uint8_t>(x + 4 * y);
    std::vector<uint32_t> image(64 * 64);
    ASSERT_EQ(import_failure([&](ri_context* ctx) {
                  tndl_course_image(ctx, "TNDL X", memory.data(), memory.size(), 0x05000010, 32, 32, 3, 1, 0, image.data());
              }),
              "");
    for (uint32_t y : {0u, 31u})
        for (uint32_t x = 0; x < 32; ++x) {
            EXPECT_EQ(image[y * 64 + x], 0xFF000000u | (x + 4 * y) * 0x010101u);
            // Mirroring in s makes the rows 64 pixels long, so the index steps by 64 and columns
            // 31 and 32 hold the same texel.
            EXPECT_EQ(image[y * 64 + 63 - x], image[y * 64 + x]) << x;
        }
    // Mirrored in t: the lower half is the upper half upside down.
    ASSERT_EQ(import_failure([&](ri_context* ctx) {
                  tndl_course_image(ctx, "TNDL X", memory.data(), memory.size(), 0x05000010, 32, 32, 3, 2, 0, image.data());
              }),
              "");
    // Only t is mirrored here, so rows stay 32 pixels long: row 63 repeats row 0, and rows 31 and
    // 32 meet as equals at the fold.
    EXPECT_EQ(image[63 * 32 + 5], image[5]);
    EXPECT_EQ(image[32 * 32 + 7], image[31 * 32 + 7]);

    const struct {
        const char* what;
        uint32_t address, width, height, format;
        // A null message accepts any failure text, as long as there is one.
        const char* message;
    } failures[] = {
        {"segment 6", 0x06000010, 32, 32, 3, "TNDL X: unsupported texture layout"},
        {"65 wide", 0x05000010, 65, 8, 3, "TNDL X: unsupported texture layout"},
        {"no rows", 0x05000010, 8, 0, 3, "TNDL X: unsupported texture layout"},
        {"colour-indexed", 0x05000010, 8, 8, 2, "TNDL X: unsupported texture layout"},
        {"past texture memory", 0x05000012, 32, 32, 3, nullptr},
    };
    // The layout cases would fit the 2064 bytes of memory, 65 x 8 needing just 1040, so their
    // refusal does not depend on the range. The last case has a valid layout but runs from byte 18
    // to 2066, two bytes too far.
    for (const auto& f : failures) {
        const std::string message = import_failure([&](ri_context* ctx) {
            tndl_course_image(ctx, "TNDL X", memory.data(), memory.size(), f.address, f.width, f.height, f.format, 0, 0,
                              image.data());
        });
        if (f.message != nullptr) {
            EXPECT_EQ(message, f.message) << f.what;
        } else EXPECT_NE(message, "") << f.what;
    }
}

TEST(TundrelCourseMaterials, ScrollOffsets) {
    int32_t offsets[TNDL_MAX_SCROLL_ROWS];
    // Row 3 counts 255, 235, ... 15, then wraps to 255 and stops.
    ASSERT_EQ(tndl_scroll_offsets(3, 32, offsets), 13u);
    // An offset is the negated count times 16384 over the second argument, here 255 * 512 =
    // 130560.
    EXPECT_EQ(offsets[0], -(255 * 16384 / 32));
    EXPECT_EQ(offsets[12], -(15 * 16384 / 32));
    // Row 1 counts 9, 18, ... 252, then 0, and stops on 9.
    ASSERT_EQ(tndl_scroll_offsets(1, 64, offsets), 29u);
    EXPECT_EQ(offsets[0], -2304);
    // Counts 9 to 252 in steps of 9 fill entries 0 to 27; the wrapped 0 takes entry 28, which
    // makes 29.
    EXPECT_EQ(offsets[27], -(252 * 16384 / 64));
    EXPECT_EQ(offsets[28], 0);
}

TEST(TundrelCourseMaterials, FogDistances) {
    // Both ends of an environment's range are compared as exact integers, so even a change in
    // rounding shows up here.
    EXPECT_EQ(tndl_fog_distance(&tndl_environments[0], tndl_environments[0].minimum), 1176669);
    EXPECT_EQ(tndl_fog_distance(&tndl_environments[0], tndl_environments[0].maximum), 5585454);
    EXPECT_EQ(tndl_fog_distance(&tndl_environments[1], tndl_environments[1].minimum), 3731083);
    EXPECT_EQ(tndl_fog_distance(&tndl_environments[1], tndl_environments[1].maximum), 16756363);
}

TEST(TundrelCourseMaterials, ScrollPositions) {
    // Course 7's rows 3 and 4 start at 0x0700A6A8 and 0x0700A648.
    std::vector<uint8_t> list(0xA700, 0);
    // The search moves past the zeroed commands, eight bytes each, until it meets 0xF2, and
    // reports that command's offset in the list: two commands on for row 4, one for row 3.
    list[0xA648 + 16] = 0xF2;
    list[0xA6A8 + 8] = 0xF2;
    uint32_t positions[11];
    ASSERT_EQ(import_failure([&](ri_context* ctx) { tndl_scroll_positions(ctx, "TNDL X", 7, list.data(), list.size(), positions); }), "");
    EXPECT_EQ(positions[3], 0xA6B0u);
    EXPECT_EQ(positions[4], 0xA658u);
    // The array starts uninitialised, so this 0 has to be written by the call itself.
    EXPECT_EQ(positions[1], 0u);

    // The 0xF2 at 0xA6B0 is still there, but 0xB8 now comes before it and ends the search.
    list[0xA6A8] = 0xB8;
    EXPECT_EQ(import_failure([&](ri_context* ctx) { tndl_scroll_positions(ctx, "TNDL X", 7, list.data(), list.size(), positions); }),
              "TNDL X: scrolled list without tile size");
    // A list that runs off the end is the engine's range failure.
    std::vector<uint8_t> cut(0xA6B0, 0);
    // Just eight zero bytes follow row 3's start, with neither 0xF2 nor 0xB8 to stop on.
    EXPECT_NE(import_failure([&](ri_context* ctx) { tndl_scroll_positions(ctx, "TNDL X", 7, cut.data(), cut.size(), positions); }), "");
}
