/*
 * Checks the text renderer pixel by pixel on in-memory frames that start as all zeros. Canvas ties
 * a pixel buffer to a frame and turns whatever was drawn into a set of coordinates, which the
 * tests compare with positions worked out by hand or with a second canvas drawn another way. Text
 * has to use nonzero colours here, because a pixel of value 0 counts as unlit.
 */
#include "frame/software_text.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "pack/ui_text.h"
#include "pack/ui_text_overrides.h"

namespace {

// The frame is set up on this vector's storage, so pixels must not be resized afterwards, and a
// copied Canvas would not get a frame of its own.
struct Canvas {
    std::vector<uint32_t> pixels;
    orvane_software_frame frame{};
    Canvas(size_t width, size_t height) : pixels(width * height, 0) {
        orvane_software_frame_init(&frame, pixels.data(), width, height);
    }
    std::set<std::pair<size_t, size_t>> lit() const {
        std::set<std::pair<size_t, size_t>> out;
        // On a 40-wide canvas index 811 becomes (11, 20). This holds for scale 1 only; a scaled
        // frame has longer rows.
        for (size_t i = 0; i < pixels.size(); ++i)
            if (pixels[i] != 0) out.insert({i % frame.width, i / frame.width});
        return out;
    }
};

TEST(SoftwareText, DrawsGlyphsFourColumnsApart) {
    Canvas c(40, 30);
    orvane_software_frame_text(&c.frame, 10, 20, "AB", 0xFFFFFFFF);
    const auto lit = c.lit();
    ASSERT_FALSE(lit.empty());
    std::set<size_t> columns;
    for (const auto& [x, y] : lit) {
        EXPECT_TRUE((x >= 10 && x <= 12) || (x >= 14 && x <= 16)) << x;
        EXPECT_TRUE(y >= 20 && y <= 24) << y;
        columns.insert(x);
    }
    // Set equality also proves that no column is missing and that the gap at 13 stays empty.
    EXPECT_EQ(columns, (std::set<size_t>{10, 11, 12, 14, 15, 16}));
    // A is 0x2BED: top row only the middle pixel, bottom row both outer pixels.
    EXPECT_TRUE(lit.count({11, 20}));
    EXPECT_FALSE(lit.count({10, 20}));
    EXPECT_TRUE(lit.count({10, 24}));
    EXPECT_FALSE(lit.count({11, 24}));
}

TEST(SoftwareText, LowerCaseAdvancesBlankAndNegativeColumnsAreSkipped) {
    Canvas lower(30, 8), upper(30, 8);
    orvane_software_frame_text(&lower.frame, 1, 0, "abC", 0xFF00FF00);
    orvane_software_frame_text(&upper.frame, 9, 0, "C", 0xFF00FF00);
    // Two blank cells of four columns each move the C from 1 to 1 + 2 * 4 = 9.
    EXPECT_EQ(lower.pixels, upper.pixels);

    // At x = -2 only the third column of the first glyph shows; "0" then "8" in full.
    Canvas clipped(12, 6), whole(12, 6);
    orvane_software_frame_text(&clipped.frame, -2, 0, "08", 0xFFFFFFFF);
    // The "0" covers columns -2 to 0 and the "8" starts at -2 + 4 = 2.
    orvane_software_frame_text(&whole.frame, 2, 0, "8", 0xFFFFFFFF);
    std::set<std::pair<size_t, size_t>> expected = whole.lit();
    for (size_t y = 0; y < 5; ++y) expected.insert({0, y});  // 0x7B6F: the right column is all lit
    EXPECT_EQ(clipped.lit(), expected);

    Canvas off(8, 8);
    orvane_software_frame_text(&off.frame, 0, -5, "8", 0xFFFFFFFF);
    orvane_software_frame_text(&off.frame, -40, 0, "8", 0xFFFFFFFF);
    orvane_software_frame_text(&off.frame, 0, 0, nullptr, 0xFFFFFFFF);
    orvane_software_frame_text(nullptr, 0, 0, "8", 0xFFFFFFFF);
    EXPECT_TRUE(off.lit().empty());
}

TEST(SoftwareText, DrawsTheFramesReplacement) {
    orvane_ui_text_overrides table{};
    // Index 21 has to be the entry that belongs to "B: BACK", or the frame would draw the
    // unreplaced text.
    table.text[22 - 1] = "BACK";
    Canvas replaced(40, 6), direct(40, 6);
    replaced.frame.ui_text = &table;
    orvane_software_frame_text(&replaced.frame, 0, 0, "B: BACK", 0xFFFFFFFF);
    orvane_software_frame_text(&direct.frame, 0, 0, "BACK", 0xFFFFFFFF);
    EXPECT_EQ(replaced.pixels, direct.pixels);
}

TEST(SoftwareText, ScaledTextCoversWholeBlocks) {
    std::vector<uint32_t> pixels(8 * 3 * 10 * 3, 0);
    orvane_software_frame frame{};
    orvane_software_frame_init(&frame, pixels.data(), 8, 10);
    // The frame is described as 8 by 10 but writes 24 by 30 real pixels, hence the larger buffer.
    // The dot at column 1, row 4 fills x 3 to 5 and y 12 to 14, nine pixels.
    frame.scale = 3;
    orvane_software_frame_text(&frame, 0, 0, ".", 0xFF123456);  // 0x0002: the bottom-middle pixel
    size_t count = 0;
    for (size_t py = 0; py < 30; ++py)
        for (size_t px = 0; px < 24; ++px)
            if (pixels[py * 24 + px] != 0) {
                ++count;
                EXPECT_EQ(px / 3, 1u);
                EXPECT_EQ(py / 3, 4u);
            }
    EXPECT_EQ(count, 9u);
}

TEST(SoftwareText, FontAndValidityRuleAgree) {
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(orvane_software_font_glyph(static_cast<unsigned char>(c)) >= 0,
                  orvane_ui_text_drawable(static_cast<unsigned char>(c)) == 1);
    }
}

}  // namespace
