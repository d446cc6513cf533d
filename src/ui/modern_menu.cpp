/*
 * Paints the setup screens into a canvas of pixels, redrawing everything on each call. Positions
 * are written in a fixed 1920 x 1080 design space, and a placement maps them onto the real canvas.
 * Text goes through a frame laid over the same pixels, with a coarser logical grid for the
 * built-in font, so coordinates pass from design to canvas to logical pixels. The view supplies
 * the screen number, texts and cursor; the menu struct keeps just the page clock here.
 */
#include "ui/modern_menu.h"
#include "ui/modern_menu_core.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/software_frame.h"
#include "frame/software_text.h"

namespace {

constexpr float design_width = 1920.0f;
constexpr float design_height = 1080.0f;

// Colours are written as 0xAARRGGBB, all of them opaque.
constexpr uint32_t background_colour = 0xFF0B4F9C;
constexpr uint32_t panel_colour = 0xFF17324D;
constexpr uint32_t text_colour = 0xFFFFFFFF;
constexpr uint32_t dim_colour = 0xFF9FB4C8;
constexpr uint32_t accent_colour = 0xFFFFD21E;
constexpr uint32_t error_colour = 0xFFF0424A;

// The design space placed on a canvas: scale and centring offsets.
struct placement {
    float scale, offset_x, offset_y;
};

placement place(int32_t width, int32_t height) {
    float w = float(width), h = float(height);
    // The smaller ratio keeps the whole design visible and the rest becomes an even margin. A 1280
    // x 1024 canvas gives scale 0.667, offset_x 0 and offset_y (1024 - 720) / 2 = 152.
    float s = std::min(w / design_width, h / design_height);
    return {s, (w - design_width * s) / 2.0f, (h - design_height * s) / 2.0f};
}

// A software frame over a pixel rectangle of the canvas, with the built-in font's pixel size
// chosen from the canvas height, so texts grow with the window.
struct text_target {
    orvane_software_frame frame;
    int32_t left, top;  // canvas pixel of logical (0, 0)
    int32_t pixel;      // canvas pixels per logical pixel
};

text_target target_over(ui_canvas* canvas, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    text_target t{};
    // A height of 1080 gives 6 canvas pixels per font pixel and 720 gives 4. The clamp keeps small
    // canvases from reaching 0, which would break the divisions below.
    t.pixel = std::clamp(canvas->height / 180, 1, 8);
    t.left = left;
    t.top = top;
    // The frame borrows the canvas memory and starts at the rectangle's corner, so the corner must
    // lie inside the canvas. The stride remains that of the whole canvas.
    t.frame.pixels = canvas->pixels + size_t(top) * size_t(canvas->stride) + size_t(left);
    // Rounds down to whole logical pixels: a canvas 1366 wide with 4 per pixel gives 341, leaving
    // the last two columns out of reach of text and design fills.
    t.frame.width = size_t(std::max(0, (right - left) / t.pixel));
    t.frame.height = size_t(std::max(0, (bottom - top) / t.pixel));
    t.frame.scale = uint8_t(t.pixel);
    t.frame.stride = size_t(canvas->stride);
    return t;
}

// The font has no lower case: texts are shown in capitals, at most one line of the buffer.
void upper(const char* text, char* out, size_t size) {
    // A null text gives an empty string. The size must be at least 1, since the terminator is
    // always written; longer texts are cut.
    size_t i = 0;
    for (; text && text[i] && i + 1 < size; ++i) {
        char c = text[i];
        out[i] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    out[i] = '\0';
}

// Draws a text centred on design x at design y (the text's top).
void text_centred(text_target& t, const placement& p, float x, float y, const char* text, uint32_t colour) {
    // Accepting null and empty texts lets callers pass optional strings, such as missing hints,
    // without testing them.
    if (!text || !text[0] || t.frame.width == 0) return;
    char shown[160];
    upper(text, shown, sizeof shown);
    // Each character advances 4 logical pixels and the last one needs no gap: 10 characters
    // measure 39.
    int32_t logical_width = int32_t(std::strlen(shown)) * 4 - 1;
    int32_t cx = int32_t(p.offset_x + x * p.scale) - t.left;
    int32_t cy = int32_t(p.offset_y + y * p.scale) - t.top;
    // On a 1920 x 1080 canvas, x = 960 becomes logical 160, and a text 39 wide starts at 160 - 19
    // = 141.
    int32_t lx = cx / t.pixel - logical_width / 2;
    int32_t ly = cy / t.pixel;
    // A text too wide for the target starts at the left edge, so its beginning is what remains
    // visible. One that would start above the target is not drawn.
    if (lx < 0) lx = 0;
    if (ly < 0) return;
    orvane_software_frame_text(&t.frame, lx, ly, shown, colour);
}

// A long text centred on lines that fit the target (at most 60 characters, broken at spaces),
// 50 design units apart, at most `max_lines`.
void text_wrapped(text_target& t, const placement& p, float x, float y, const char* text, uint32_t colour,
                  int max_lines) {
    if (!text) return;
    // The clamp gives 1 to 60 characters: a frame 320 wide yields 80, limited to 62, less 2 is 60.
    // The lower bound keeps each row advancing through the text; the upper one leaves room in
    // `line` for the terminator.
    size_t fit = std::clamp<size_t>(t.frame.width / 4, 3, 62) - 2;
    char line[64];
    const char* at = text;
    for (int row = 0; row < max_lines && *at; ++row) {
        size_t length = std::strlen(at);
        size_t take = std::min(length, fit);
        if (take < length) {
            // Looks backwards for a space, starting just past the last fitting character so that a
            // word ending exactly there is kept whole. Without a space the word is cut at the
            // limit.
            size_t space = take;
            while (space > 1 && at[space] != ' ') --space;
            if (space > 1) take = space;
        }
        std::memcpy(line, at, take);
        line[take] = '\0';
        text_centred(t, p, x, y + 50.0f * float(row), line, colour);
        at += take;
        while (*at == ' ') ++at;
    }
}

// Fills a design rectangle, clipped to the target.
void fill_design(text_target& t, const placement& p, float x, float y, float w, float h, uint32_t colour) {
    // Rounding down at the start and up at the end covers every canvas pixel the rectangle
    // touches, so a thin bar does not vanish at small scales.
    int32_t x0 = int32_t(std::floor(p.offset_x + x * p.scale)) - t.left;
    int32_t y0 = int32_t(std::floor(p.offset_y + y * p.scale)) - t.top;
    int32_t x1 = int32_t(std::ceil(p.offset_x + (x + w) * p.scale)) - t.left;
    int32_t y1 = int32_t(std::ceil(p.offset_y + (y + h) * p.scale)) - t.top;
    int32_t width = int32_t(t.frame.width) * t.pixel, height = int32_t(t.frame.height) * t.pixel;
    // Both ends are clamped, so a rectangle wholly outside becomes empty and the loops do not run.
    x0 = std::clamp(x0, 0, width);
    x1 = std::clamp(x1, 0, width);
    y0 = std::clamp(y0, 0, height);
    y1 = std::clamp(y1, 0, height);
    for (int32_t row = y0; row < y1; ++row)
        for (int32_t col = x0; col < x1; ++col) orvane_software_frame_store_physical(&t.frame, col, row, colour);
}

// Does no clipping of its own: the caller must pass a rectangle inside the canvas. Pixels between
// the width and the stride are not written.
void fill_canvas(ui_canvas* canvas, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour) {
    for (int32_t y = top; y < bottom; ++y) std::fill_n(canvas->pixels + size_t(y) * size_t(canvas->stride) + left, right - left, colour);
}

// Restarts the page clock when the page changes; returns the ticks since the page began.
uint32_t page_age(modern_menu* menu, uint32_t key, uint32_t tick) {
    // The started flag is needed because the first page's key could equal whatever page_key holds
    // initially.
    if (!menu->clock_started || menu->page_key != int32_t(key)) {
        menu->page_key = int32_t(key);
        menu->page_start_tick = tick;
        menu->clock_started = 1;
    }
    // Unsigned subtraction stays right when the tick counter wraps: a start of 0xFFFFFFF0 and a
    // tick of 0x10 give 32.
    return tick - menu->page_start_tick;
}

}  // namespace

int modern_menu_render_setup(modern_menu* menu, const modern_menu_setup_view* view, ui_canvas* canvas) {
    if (!menu || !view || !canvas || !canvas->pixels || canvas->width <= 0 || canvas->height <= 0) return 0;
    // A stride below the width would make rows overlap, so such a canvas is refused along with
    // unknown screen numbers, before anything is painted.
    if (view->screen > 3 || canvas->stride < canvas->width) return 0;
    // Called for its effect on the clock; adding the screen number gives each setup screen its own
    // key.
    page_age(menu, 0x5E7000u + view->screen, view->tick);
    placement p = place(canvas->width, canvas->height);
    fill_canvas(canvas, 0, 0, canvas->width, canvas->height, background_colour);
    text_target t = target_over(canvas, 0, 0, canvas->width, canvas->height);
    const char* hints = nullptr;
    switch (view->screen) {
        case 0:
            text_centred(t, p, 960, 160, "TOVA Tivel", accent_colour);
            text_centred(t, p, 960, 560, "Drop your game here", text_colour);
            text_centred(t, p, 960, 660,
                         view->gamepad ? "Your own Quorrel (USA) .vhx file - or press (A) to browse."
                                       : "Your own Quorrel (USA) .vhx file - or press Enter to browse.",
                         text_colour);
            text_centred(t, p, 960, 780, "It is converted once on this computer.", dim_colour);
            text_centred(t, p, 960, 830, "The ROM itself is never changed or shared.", dim_colour);
            hints = view->gamepad ? "(B) Quit   (A) Choose File" : "Esc Quit   Enter Choose File";
            break;
        case 1:
            text_centred(t, p, 960, 260, "TOVA Tivel", accent_colour);
            text_centred(t, p, 960, 640, "Building your game data", text_colour);
            fill_design(t, p, 660, 760, 600, 18, panel_colour);
            // The block moves 4 units per tick and starts over after 120 ticks. Its largest offset
            // is 476, so its right end reaches 660 + 476 + 120 = 1256 and stays inside the track,
            // which ends at 1260.
            fill_design(t, p, 660 + float((view->tick * 4u) % 480u), 760, 120, 18, accent_colour);
            text_centred(t, p, 960, 860, "Converting courses, karts, music and menus.", dim_colour);
            text_centred(t, p, 960, 910, "This takes a moment.", dim_colour);
            break;
        case 2:
            text_centred(t, p, 960, 120, "Update Game Data", accent_colour);
            text_centred(t, p, 960, 480, "This version converts more of the game", text_colour);
            text_wrapped(t, p, 960, 570, view->reason, text_colour, 3);
            text_centred(t, p, 960, 740, view->version, dim_colour);
            hints = view->gamepad ? "(B) Keep Old Data   (A) Convert Again" : "Esc Keep Old Data   Enter Convert Again";
            break;
        case 3: {
            text_centred(t, p, 960, 120, "Before You Race", accent_colour);
            text_centred(t, p, 960, 220, "Game data is ready. Pick a few basics.", text_colour);
            // At most six rows are shown. The loop runs one step further, and index `rows` is the
            // start line, so a cursor equal to `rows` selects it.
            uint32_t rows = std::min<uint32_t>(view->row_count, 6);
            for (uint32_t i = 0; i <= rows; ++i) {
                bool selected = i == view->cursor;
                uint32_t colour = selected ? accent_colour : text_colour;
                char line[96];
                if (i == rows) std::snprintf(line, sizeof line, "%sStart Racing!%s", selected ? "> " : "", selected ? " <" : "");
                else
                    std::snprintf(line, sizeof line, "%s%s: %s%s", selected ? "< " : "",
                                  view->rows[i].label ? view->rows[i].label : "", view->rows[i].value, selected ? " >" : "");
                // Lines stand 100 units apart with 30 more before the start line: after six rows
                // it sits at 320 + 600 + 30 = 950.
                text_centred(t, p, 960, 320 + 100.0f * float(i) + (i == rows ? 30.0f : 0.0f), line, colour);
            }
            // The help is read just for a cursor on a real row; on the start line the index would
            // lie past the shown rows.
            if (view->cursor < rows) text_wrapped(t, p, 960, 780, view->rows[view->cursor].help, dim_colour, 3);
            hints = view->cursor < rows ? "Change   Next" : "Change   Start";
            break;
        }
    }
    if (view->status && view->status[0])
        text_wrapped(t, p, 960, view->screen == 2 ? 860 : 910, view->status, view->status_error ? error_colour : accent_colour,
                     2);
    // Screen 1 sets no hints, so the null pointer passes through and nothing is drawn.
    text_centred(t, p, 960, 1020, hints, dim_colour);
    return 1;
}
