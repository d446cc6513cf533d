#include "platform/input_display.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t kBackground = 0xFF000000;
constexpr uint32_t kPanel = 0xFF101828;
constexpr uint32_t kUnlitBox = 0xFF303848;
constexpr uint32_t kUnlitLetter = 0xFFA0A8B8;
constexpr uint32_t kLitLetter = 0xFF101010;
constexpr uint32_t kDot = 0xFFFFDD00;

struct Frame {
    std::vector<uint32_t> pixels;
    orvane_software_frame frame{};
    Frame(size_t w, size_t h) : pixels(w * h, kBackground) {
        orvane_software_frame_init(&frame, pixels.data(), w, h);
    }
    uint32_t at(size_t x, size_t y) const { return pixels[y * frame.width + x]; }
};

// Every pixel of the 4 x 4 dot sits at the given corner, and the dot is nowhere else in the stick box.
void ExpectDot(const Frame& f, size_t x, size_t y, size_t dot_x, size_t dot_y) {
    for (size_t py = y + 3; py < y + 19; ++py)
        for (size_t px = x + 3; px < x + 19; ++px) {
            const bool inside = px >= dot_x && px < dot_x + 4 && py >= dot_y && py < dot_y + 4;
            EXPECT_EQ(f.at(px, py) == kDot, inside) << px << "," << py;
        }
}

TEST(InputDisplay, AccelerateLightsOnlyTheABoxWithACentredStick) {
    Frame f(240, 160);
    const size_t x = 10, y = 20;
    orvane_input_display_render(&f.frame, 10, 20, 0x10, 0, 0);
    EXPECT_EQ(f.at(x, y), kPanel);
    EXPECT_EQ(f.at(x + 59, y + 21), kPanel);
    EXPECT_EQ(f.at(x + 60, y), kBackground);
    EXPECT_EQ(f.at(x, y + 22), kBackground);
    ExpectDot(f, x, y, x + 9, y + 9);
    // Box corners: A lit in its colour, every other box unlit.
    EXPECT_EQ(f.at(x + 22, y + 2), 0xFF60E070u);
    for (auto [dx, dy] : {std::pair{22, 11}, {33, 2}, {33, 11}, {46, 2}, {46, 11}})
        EXPECT_EQ(f.at(x + dx, y + dy), kUnlitBox) << dx << "," << dy;
    // "A" has its top row's middle pixel lit: dark on the lit box.
    EXPECT_EQ(f.at(x + 22 + 4, y + 2 + 2), kLitLetter);
    // "B" has its top-left pixel lit: grey on an unlit box.
    EXPECT_EQ(f.at(x + 22 + 3, y + 11 + 2), kUnlitLetter);
    // No glyph for "^": its box is plain.
    for (size_t py = y + 2; py < y + 11; ++py)
        for (size_t px = x + 46; px < x + 55; ++px) EXPECT_EQ(f.at(px, py), kUnlitBox);
}

TEST(InputDisplay, ButtonColoursAndStickPositions) {
    struct Case {
        uint16_t buttons;
        int16_t sx, sy;
        size_t dot_dx, dot_dy;  // dot corner relative to the panel
    };
    const Case cases[] = {
        {0x03, 0, 0, 3, 9},            // left wins over right: left edge
        {0x02, 0, 0, 15, 9},           // right alone: right edge
        {0x0C, 0, 0, 9, 3},            // up wins over down
        {0x08, 0, 0, 9, 15},           // down alone
        {0x01, 32767, 0, 15, 9},       // a moved stick overrides the d-pad
        {0x00, -32768, 32767, 3, 15},  // full left, full down
    };
    for (const Case& c : cases) {
        Frame f(240, 160);
        orvane_input_display_render(&f.frame, 0, 0, c.buttons, c.sx, c.sy);
        ExpectDot(f, 0, 0, c.dot_dx, c.dot_dy);
    }
    Frame f(240, 160);
    orvane_input_display_render(&f.frame, 0, 0, 0xFC, 0, 0);
    EXPECT_EQ(f.at(22, 11), 0xFFFF6060u);
    EXPECT_EQ(f.at(33, 2), 0xFF60B0FFu);
    EXPECT_EQ(f.at(33, 11), 0xFFFFB040u);
    EXPECT_EQ(f.at(46, 2), 0xFFFFFFFFu);
    EXPECT_EQ(f.at(46, 11), 0xFFFFFFFFu);
}

TEST(InputDisplay, NegativeCornersAreSkippedAndNullIsHarmless) {
    Frame f(240, 160);
    orvane_input_display_render(&f.frame, -5, 0, 0x10, 0, 0);
    // The panel and stick box start left of the frame and are skipped; the A box at x 17 is drawn.
    EXPECT_EQ(f.at(0, 0), kBackground);
    EXPECT_EQ(f.at(17, 2), 0xFF60E070u);
    orvane_input_display_render(nullptr, 0, 0, 0x10, 0, 0);
    orvane_input_display_render_corner(nullptr, 0x10, 0, 0);
}

TEST(InputDisplay, CornerSitsAt42AndHeightMinus25OnAnyWidth) {
    for (size_t width : {size_t{240}, size_t{428}}) {
        Frame f(width, 160);
        orvane_input_display_render_corner(&f.frame, 0x10, 0, 0);
        EXPECT_EQ(f.at(42, 135), kPanel) << width;
        EXPECT_EQ(f.at(41, 135), kBackground) << width;
        EXPECT_EQ(f.at(42, 134), kBackground) << width;
        EXPECT_EQ(f.at(42 + 22, 135 + 2), 0xFF60E070u) << width;
        ExpectDot(f, 42, 135, 51, 144);
    }
}

}  // namespace
