/*
 * Paints the current driving buttons and stick as one small panel, back to front: background,
 * stick field with its cross, dot, then the lettered button boxes. The corner variant makes a view
 * of the frame, works out a position near its bottom edge and hands over to the general renderer.
 * Left and right have no box of their own and show only through the dot.
 */
#include "platform/input_display.h"

#include "platform/input_devices.h"
#include "frame/software_text.h"

namespace {

constexpr uint32_t kPanel = 0xFF101828;
constexpr uint32_t kUnlitBox = 0xFF303848;
constexpr uint32_t kUnlitLetter = 0xFFA0A8B8;
constexpr uint32_t kLitLetter = 0xFF101010;
constexpr uint32_t kCross = 0xFF505A6C;
constexpr uint32_t kDot = 0xFFFFDD00;

void rect(orvane_software_frame* frame, int64_t x, int64_t y, uint64_t w, uint64_t h, uint32_t colour) {
    // A negative coordinate would turn into a huge unsigned one in the casts below, so the
    // rectangle is dropped whole instead of clipped.
    if (x < 0 || y < 0) return;
    orvane_software_frame_rect(frame, static_cast<uint64_t>(x), static_cast<uint64_t>(y), w, h, colour);
}

// 0 for full left or up, 6 centred, 12 for full right or down.
int64_t stick_offset(int32_t v) { return (static_cast<int64_t>(v) * 12 + 393216) / 65535; }

struct button_box {
    int dx, dy;
    const char* letter;
    uint16_t bit;
    uint32_t lit;
};

constexpr button_box kBoxes[6] = {
    {22, 2, "A", ORVANE_DRIVE_ACCELERATE, 0xFF60E070},
    {22, 11, "B", ORVANE_DRIVE_BRAKE, 0xFFFF6060},
    {33, 2, "R", ORVANE_DRIVE_HOP, 0xFF60B0FF},
    {33, 11, "L", ORVANE_DRIVE_ITEM, 0xFFFFB040},
    {46, 2, "^", ORVANE_DRIVE_UP, 0xFFFFFFFF},
    {46, 11, "V", ORVANE_DRIVE_DOWN, 0xFFFFFFFF},
};

}  // namespace

void orvane_input_display_render(orvane_software_frame* frame, int32_t x, int32_t y, uint16_t buttons,
                                 int16_t stick_x, int16_t stick_y) {
    if (!frame) return;
    // 64-bit copies, so adding the offsets to a position near INT32_MAX cannot overflow.
    const int64_t X = x, Y = y;
    rect(frame, X, Y, 60, 22, kPanel);
    rect(frame, X + 3, Y + 3, 16, 16, kUnlitBox);
    rect(frame, X + 10, Y + 3, 1, 16, kCross);
    rect(frame, X + 3, Y + 10, 16, 1, kCross);

    int32_t vx = stick_x, vy = stick_y;
    if (vx == 0 && vy == 0) {
        // A centred stick lets the d-pad bits move the dot; left and up win over right and down.
        if (buttons & ORVANE_DRIVE_LEFT) vx = -32767;
        else if (buttons & ORVANE_DRIVE_RIGHT) vx = 32767;
        if (buttons & ORVANE_DRIVE_UP) vy = -32767;
        else if (buttons & ORVANE_DRIVE_DOWN) vy = 32767;
    }
    // The dot is 4 wide in a 16-wide field, so offsets 0 to 12 keep it inside: 32767 gives (393204
    // + 393216) / 65535 = 12, and -32768 gives 0.
    rect(frame, X + 3 + stick_offset(vx), Y + 3 + stick_offset(vy), 4, 4, kDot);

    for (const button_box& box : kBoxes) {
        const bool lit = (buttons & box.bit) != 0;
        const int64_t bx = X + box.dx, by = Y + box.dy;
        rect(frame, bx, by, 9, 9, lit ? box.lit : kUnlitBox);
        // The font has no "^": that box stays without a letter.
        if (bx + 3 > INT32_MAX || by + 2 > INT32_MAX) continue;
        orvane_software_frame_text(frame, static_cast<int32_t>(bx + 3), static_cast<int32_t>(by + 2), box.letter,
                                   lit ? kLitLetter : kUnlitLetter);
    }
}

void orvane_input_display_render_corner(orvane_software_frame* frame, uint16_t buttons, int16_t stick_x,
                                        int16_t stick_y) {
    if (!frame) return;
    orvane_software_frame view{};
    if (!orvane_software_frame_native_view(&view, frame, 0)) return;
    // The panel is 22 high, which leaves 3 rows free below it: a view 160 high puts its top at
    // 135.
    const int64_t y = static_cast<int64_t>(view.height) - 25;
    if (y > INT32_MAX) return;
    orvane_input_display_render(&view, 42, static_cast<int32_t>(y), buttons, stick_x, stick_y);
}
