/*
 * Draws the pause menu straight over the race picture in the frame. The packed value from
 * orvane_pause_menu_opening sets both the darkening and the window size; after the darkening,
 * either the graphics page or the window is drawn, and the items follow once the opening is over.
 * The darkening changes the pixels in place, so the frame needs a fresh race picture for each
 * call. The shorter entry points all end in the palette version, with no palette source.
 */
#include "frontend/pause_render.h"

#include <algorithm>
#include <cstring>

#include "base/int_math.h"
#include "frontend/menu_text.h"
#include "frontend/option_rows.h"
#include "pack/ui_text.h"

namespace {

constexpr uint32_t visible_rows = 6;

// Copies the top bits into the low ones so that full range is kept: 31 becomes 255, and 16 becomes
// 132.
uint32_t expand5(uint32_t v) { return v * 8 + v / 4; }


// Every 5-bit channel lowered by `steps`, alpha kept; alpha-0 pixels stay under a depth test.
void darken(orvane_software_frame* frame, uint32_t steps) {
    // Works on the scaled pixels, so all k * k of them in each native pixel are darkened.
    const size_t k = orvane_software_frame_scale(frame), stride = orvane_software_frame_stride(frame);
    for (size_t py = 0; py < frame->height * k; ++py)
        for (size_t px = 0; px < frame->width * k; ++px) {
            const uint32_t p = frame->pixels[py * stride + px];
            uint32_t out = p & 0xFF000000u;
            for (int shift = 0; shift <= 16; shift += 8) {
                const uint32_t c = ((p >> shift) & 0xFFu) >> 3;
                // The test stops the unsigned subtraction from wrapping. With 8 steps, 0xFF
                // becomes 31, then 23, and is written as 189.
                out |= expand5(c > steps ? c - steps : 0) << shift;
            }
            orvane_frontend_put(frame, px, py, out);
        }
}

// Item ids are added to the image ids below, so an id outside 1..6 would ask for an image that is
// no label.
bool items_valid(const orvane_pause_menu* menu) {
    const uint32_t n = menu->item_count;
    if ((n != 2 && n != 3 && n != 5) || menu->cursor >= n) return false;
    for (uint32_t i = 0; i < n; ++i)
        if (menu->items[i] < 1 || menu->items[i] > 6) return false;
    return true;
}

}  // namespace

int orvane_menu_palette_colors(const orvane_menu_palette_source* source, uint32_t tick, uint16_t out[16]) {
    if (!source || !source->first || !source->second || !source->weights || !out) return 0;
    const int64_t w = source->weights[tick % 64];
    for (int i = 0; i < 16; ++i) {
        uint32_t colour = 0;
        for (int shift = 0; shift <= 10; shift += 5) {
            const int64_t a = (source->first[i] >> shift) & 31, b = (source->second[i] >> shift) & 31;
            // Rounds down for negative differences too: from 31 to 0 at weight 16384 the change is
            // -15.5, taken as -16, which gives 15. The mask keeps a weight above 32768 from
            // spilling into the next channel.
            colour |= static_cast<uint32_t>((a + tova_floor_div((b - a) * w, 32768)) & 31) << shift;
        }
        out[i] = static_cast<uint16_t>(colour);
    }
    return 1;
}

int orvane_pause_menu_render_menu_palette(const orvane_asset_pack* pack, const orvane_pause_menu* menu,
                                          const orvane_menu_palette_source* source, orvane_software_frame* frame) {
    if (!pack || !menu || !frame || !frame->pixels || !items_valid(menu)) return ORVANE_FRONTEND_INVALID;
    const uint32_t opening = orvane_pause_menu_opening(menu);
    const uint32_t steps = opening >> 24;
    // Done before the native view is taken, and kept under the graphics page as well.
    if (steps >= 1) darken(frame, steps);
    orvane_software_frame view{};
    orvane_software_frame_native_view(&view, frame, 1);
    if (menu->graphics.open) {
        orvane_graphics_render_classic(pack, &view, &menu->graphics);
        return ORVANE_FRONTEND_DRAWN;
    }
    const int32_t e = 8 * static_cast<int32_t>(opening & 0xFFu);
    const int32_t f = 8 * static_cast<int32_t>((opening >> 8) & 0xFFu);
    // The early opening steps round to an empty window, so only the darkening shows.
    if (e == 0 || f == 0) return ORVANE_FRONTEND_DRAWN;
    const uint32_t count = menu->item_count;
    const int32_t g = count == 2 ? 40 : 32;
    const int32_t h = count == 5 ? 48 : count == 3 ? 32
                                                   : 24;
    const int32_t o = g + h;
    const uint32_t window = count == 5 ? ORVANE_PAUSE_WINDOW_FIVE : count == 3 ? ORVANE_PAUSE_WINDOW_THREE
                                                                               : ORVANE_PAUSE_WINDOW_TWO;
    // Four quarters slide apart from the centre (120, o); fully open the picture stands at (80, g).
    struct piece {
        int32_t x, y, x0, y0, x1, y1;
    };
    // Each quarter moves the whole picture and clips it to its own part. With e = 8 the left half
    // shows picture columns 0..7 at x 112, and the right half columns 72..79 at x 120, so the
    // outer border is visible from the start.
    const piece pieces[4] = {
        {120 - e, g + h - f, 120 - e, g + h - f, 120, o},
        {e + 40, g + h - f, 120, g + h - f, 120 + e, o},
        {120 - e, f + g - h, 120 - e, o, 120, o + f},
        {e + 40, f + g - h, 120, o, 120 + e, o + f},
    };
    for (const piece& p : pieces) {
        const int r = orvane_frontend_image_draw(pack, window, &view, p.x, p.y, p.x0, p.y0, p.x1, p.y1);
        if (r != ORVANE_FRONTEND_DRAWN) return r;
    }
    // The labels have fixed places that fit only the fully open window.
    if (menu->opening_timer < ORVANE_PAUSE_OPENING_TICKS) return ORVANE_FRONTEND_DRAWN;
    uint16_t colours[16];
    // Without a source the highlighted label is drawn in its image's own colours.
    const bool cycling = orvane_menu_palette_colors(source, menu->tick_counter, colours) == 1;
    static constexpr uint8_t all_replaced[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (uint32_t n = 0; n < count; ++n) {
        const bool highlighted = n == menu->cursor;
        const uint32_t id = (highlighted ? ORVANE_PAUSE_LABEL_HIGHLIGHT : ORVANE_PAUSE_LABEL) + menu->items[n];
        // Five items start at g = 32, so their labels stand at y 40, 56, 72, 88 and 104.
        const int32_t y = g + 8 + 16 * static_cast<int32_t>(n);
        const int r = highlighted && cycling
                          ? orvane_frontend_image_draw_palette(pack, id, &view, 96, y, 0, 0, 240, 160, colours, 16,
                                                               all_replaced)
                          : orvane_frontend_image_draw(pack, id, &view, 96, y, 0, 0, 240, 160);
        if (r != ORVANE_FRONTEND_DRAWN) return r;
    }
    return orvane_frontend_image_draw(pack, ORVANE_PAUSE_CURSOR, &view, 88, g + 8 + 16 * menu->cursor, 0, 0, 240, 160);
}

int orvane_pause_menu_render_menu(const orvane_asset_pack* pack, const orvane_pause_menu* menu,
                                  orvane_software_frame* frame) {
    return orvane_pause_menu_render_menu_palette(pack, menu, nullptr, frame);
}

int orvane_pause_menu_render(const orvane_asset_pack* pack, uint32_t cursor, uint8_t opening_timer,
                             orvane_software_frame* frame) {
    if (cursor > 4) return ORVANE_FRONTEND_INVALID;
    orvane_pause_menu menu{};
    orvane_pause_menu_init(&menu, 0);
    menu.cursor = static_cast<uint8_t>(cursor);
    // Set directly, so any moment of the opening can be drawn without ticking the menu.
    menu.opening_timer = opening_timer;
    return orvane_pause_menu_render_menu_palette(pack, &menu, nullptr, frame);
}

void orvane_graphics_render_classic(const orvane_asset_pack* pack, orvane_software_frame* frame,
                                    const orvane_pause_graphics_page* page) {
    if (!pack || !frame || !frame->pixels || !page) return;
    const uint32_t cursor = page->cursor < ORVANE_GRAPHICS_PAGE_ROW_COUNT ? page->cursor : 0;
    // The cursor stays on the lowest visible row once it passes row 5: cursor 10 gives rows 5..10,
    // so `first + n` stays inside the page.
    const uint32_t first = cursor < 5 ? 0 : cursor - 5;
    orvane_option_page(pack, frame, "GRAPHICS", first, visible_rows, ORVANE_GRAPHICS_PAGE_ROW_COUNT);
    for (uint32_t n = 0; n < visible_rows; ++n) {
        const uint32_t row = first + n;
        char label[32] = {};
        // The buffer starts zeroed and its last byte is left alone, so a long label is cut but
        // still terminated.
        std::strncpy(label, orvane_graphics_label(row), sizeof label - 1);
        for (char& c : label)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // One byte longer than the stored text, so a value that fills its whole field still ends
        // in a zero.
        char value[ORVANE_GRAPHICS_PAGE_VALUE_SIZE + 1] = {};
        std::memcpy(value, page->values[row], ORVANE_GRAPHICS_PAGE_VALUE_SIZE);
        orvane_option_row(pack, frame, n, row == cursor, label, value);
    }
    // A notice takes the place of the key hint until the page clears it, which happens when the
    // cursor moves or the page is opened again.
    const char* hint = page->notice ? page->notice : "LEFT/RIGHT CHANGE - B BACK";
    int line = 0;
    orvane_menu_wrap(hint, 27, 2, [&](const char* text, size_t length) {
        text_span(pack, frame, 12, 114 + 14 * line, text, length);
        ++line;
    });
}
