// The start-up loading screen in two layers: the static layer (background, logo, panel, footer)
// drawn when the shell's inputs change, and the live layer (title, phase, steps, counter and
// progress bar) redrawn every frame inside its own rectangle over a copy of the static pixels.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "canvas/ui_shapes.h"
#include "canvas/ui_text.h"
#include "ui/modern_menu.h"
#include "ui/modern_menu_chrome.h"
#include "ui/modern_menu_core.h"
#include "ui/modern_menu_pages.h"

namespace {

// Paints every pixel that does not move, in back-to-front order: background, the two tinted bands,
// logo, panel, accent bar, footer. The footer depends on the error and the cancel state, so a
// change in either needs this layer drawn again.
void draw_static(mm_context* c, const modern_menu_loading_view* view) {
    ui_canvas* canvas = c->canvas;
    const float W = float(canvas->width), H = float(canvas->height);
    mm_background(c, 0);
    // Both ends of the gradient share one colour and differ only in alpha, so the tint fades out
    // instead of shifting hue. The quads reach 2 pixels past the canvas to keep their outer edges
    // out of the picture.
    const ui_paint upper = mm_vertical(0x50001A40, 0x00001A40, 0, 0.35f * H);
    mm_quad(canvas, -2, -2, W + 2, -2, W + 2, 0.35f * H - 2, -2, 0.35f * H - 2, upper, 1.0f, 1.0f);
    const ui_paint lower = mm_vertical(0x00001A40, 0x60001A40, 0.6f * H, H);
    mm_quad(canvas, -2, 0.6f * H, W + 2, 0.6f * H, W + 2, H + 2, -2, H + 2, lower, 1.0f, 1.0f);
    mm_title_logo(c, mm_x(c, 960), mm_y(c, 120), 0.62f, 1.0f);
    mm_panel(c, 420, 430, 1080, 470, 36, 1.0f);
    const ui_paint accent = mm_vertical(0xFFFF5A52, 0xFFD0141A, mm_y(c, 430), mm_y(c, 550));
    ui_fill_round_rect(canvas, &accent, mm_x(c, 410), mm_y(c, 470), mm_u(c, 20), mm_u(c, 96), mm_u(c, 6), 0.0f, 1.0f,
                       1.0f);
    // An error takes the whole footer over: Close is offered and the cancel state is ignored. An
    // empty string counts as no error, the same test draw_live makes, so both layers agree on
    // which card is shown.
    if (view->error && view->error[0]) {
        const mm_hint close[1] = {{0, "Close"}};
        mm_footer(c, nullptr, close, 1);
        return;
    }
    const char* message = nullptr;
    if (view->cancel_state == 2) message = "Closing after the current step...";
    else if (view->cancel_state != 0) message = "Cancelling...";
    const mm_hint cancel[1] = {{1, "Cancel"}};
    // Once a cancel is under way the hint goes and the message stands in its place, so the two
    // never appear together.
    const bool offer = view->cancel_state == 0 && view->cancellable;
    mm_footer(c, message, offer ? cancel : nullptr, offer ? 1u : 0u);
}

// Draws one step marker centred on x, y, which are canvas pixels already converted by the caller.
// Negative kind is done, zero is current and positive is pending.
void draw_marker(mm_context* c, int kind, float x, float y) {
    ui_canvas* canvas = c->canvas;
    const float r = mm_u(c, 18);
    if (kind < 0) {  // done
        const ui_paint disc = mm_vertical(0xFFFFF07A, 0xFFFFB800, y - r, y + r);
        ui_fill_circle(canvas, &disc, x, y, r, 1.0f, 1.0f);
        const ui_paint tick = mm_solid(0xFF3A2A00);
        // The tick is two slanted quads that share the corner at (-0.12r, 0.5r), so the short and
        // the long arm join without a gap.
        mm_quad(canvas, x - 0.5f * r, y - 0.04f * r, x - 0.3f * r, y - 0.18f * r, x + 0.02f * r, y + 0.32f * r,
                x - 0.12f * r, y + 0.5f * r, tick, 1.0f, 1.0f);
        mm_quad(canvas, x - 0.12f * r, y + 0.5f * r, x - 0.2f * r, y + 0.2f * r, x + 0.38f * r, y - 0.48f * r,
                x + 0.52f * r, y - 0.32f * r, tick, 1.0f, 1.0f);
    } else if (kind == 0) {  // current
        // Ten dots form a spinner turning 1.4 times a second. Each dot lags its neighbour by a
        // tenth of a cycle, and the fraction f sets its colour, size and opacity: at time 0, dot 1
        // has t = 0.9 and is nearly full, while dot 0 has t = 1.0, so f = 0 and it is at its
        // smallest.
        for (int j = 0; j < 10; ++j) {
            const float a = 6.28318531f * float(j) / 10.0f;
            const float t = 1.4f * c->seconds - float(j) / 10.0f + 1.0f;
            const float f = t - std::floor(t);
            const ui_paint dot = mm_solid(ui_mix(0xFFFFFFFFu, 0xFFFFD21E, f));
            ui_fill_circle(canvas, &dot, x + std::cos(a) * 0.82f * r, y + std::sin(a) * 0.82f * r,
                           0.12f * r * (1.0f + f), 1.0f, 0.35f + 0.65f * f);
        }
    } else {  // pending
        ui_stroke_circle(canvas, 0x90FFFFFF, x, y, 0.9f * r, 0.18f * r, 1.0f);
    }
}

// The error card's body: the reason under the title, in as many lines as it needs (at most five).
void draw_error(mm_context* c, const char* error) {
    ui_text_style_info reason = mm_style(UI_FONT_EXTRA_BOLD, 0xFFFFFFFFu, mm_u(c, 34));
    reason.shadow_y = mm_u(c, 2);
    reason.shadow_color = 0x60002A5A;
    ui_text_draw_wrapped(c->canvas, &reason, 5, 0, error, mm_x(c, 490), mm_y(c, 640), mm_u(c, 940), mm_u(c, 46), 1.0f);
}

// Draws the moving parts clipped to rect, which is in canvas pixels. The clip is still set on
// return, also on the early return for an error, so the caller has to lift it.
void draw_live(mm_context* c, const modern_menu_loading_view* view, const int32_t rect[4]) {
    ui_canvas* canvas = c->canvas;
    ui_canvas_clip(canvas, rect[0], rect[1], rect[2], rect[3]);
    const bool failed = view->error && view->error[0];
    const bool phase = !failed && view->phase && view->phase[0];
    // Without a phase chip there is a hole under the title. This offset closes it from both sides:
    // the title moves down from 518 to 548 and the first step up from 666 to 636. The error card
    // keeps 0 because its text has a fixed place.
    const float u = phase || failed ? 0.0f : 30.0f;

    ui_text_style_info title = mm_style(UI_FONT_BLACK_ITALIC, 0xFFFFFFFFu, mm_u(c, 58));
    title.outline_width = mm_u(c, 2);
    title.outline_color = 0x60003060;
    title.shadow_y = mm_u(c, 4);
    title.shadow_blur = mm_u(c, 6);
    title.shadow_color = 0x80002A5A;
    const char* title_text = view->title ? view->title : "Loading";
    ui_text_style_info fitted;
    ui_text_fit(&fitted, &title, title_text, mm_u(c, 940));
    ui_text_draw(canvas, &fitted, 0, title_text, mm_x(c, 490), mm_y(c, 518 + u), 1.0f);

    if (phase) {
        const ui_text_style_info chip_text = mm_style(UI_FONT_BLACK, 0xFF2E3440, mm_u(c, 28));
        // 892 is the 940 column less the 48 of padding added below, so a long phase still gives a
        // chip no wider than the column.
        ui_text_fit(&fitted, &chip_text, view->phase, mm_u(c, 892));
        const float w = ui_text_width(&fitted, view->phase) + mm_u(c, 48);
        const ui_paint chip = mm_vertical(0xFFFFF38C, 0xFFFFC61A, mm_y(c, 570), mm_y(c, 620));
        ui_fill_round_rect(canvas, &chip, mm_x(c, 490), mm_y(c, 570), w, mm_u(c, 50), mm_u(c, 12), 0.3f, 1.0f, 1.0f);
        ui_text_draw_centered(canvas, &fitted, 1, view->phase, mm_x(c, 490) + w / 2.0f, mm_y(c, 595), 1.0f);
    }
    if (failed) {
        draw_error(c, view->error);
        return;
    }

    // At most four steps are shown and the current one is clamped to the last of them. With
    // step_count 6 and current_step 5, n is 4 and current is 3, so the counter reads "Step 4 of
    // 4".
    const uint32_t n = std::min<uint32_t>(view->step_count, 4);
    const uint32_t current = n == 0 ? 0 : (view->current_step < n ? view->current_step : n - 1);
    // The tighter spacing makes four rows fit above the bar: the last sits at 666 + 3 * 46 = 804,
    // and the trough starts at 820.
    const float spacing = n >= 3 ? 46.0f : 58.0f;
    for (uint32_t i = 0; i < n; ++i) {
        const float y = mm_y(c, 666.0f - u + float(i) * spacing);
        const int kind = i < current ? -1 : i == current ? 0
                                                         : 1;
        draw_marker(c, kind, mm_x(c, 510), y);
        ui_text_style_info name = mm_style(kind == 0 ? UI_FONT_BLACK : UI_FONT_EXTRA_BOLD,
                                           kind > 0 ? 0xB0FFFFFF : 0xFFFFFFFFu, mm_u(c, 32));
        name.shadow_y = mm_u(c, 2);
        name.shadow_color = 0x60002A5A;
        const char* text = view->step_names[i] ? view->step_names[i] : "";
        ui_text_fit(&fitted, &name, text, mm_u(c, 680));
        ui_text_draw_centered(canvas, &fitted, 0, text, mm_x(c, 552), y, 1.0f);
    }

    char counter[48];
    std::snprintf(counter, sizeof counter, "Step %u of %u", n == 0 ? 0u : current + 1u, n);
    ui_text_style_info count = mm_style(UI_FONT_BLACK, 0xFFFFD21E, mm_u(c, 30));
    count.shadow_y = mm_u(c, 2);
    count.shadow_color = 0x80002A5A;
    // 1430 is 490 + 940, the right end of the column, and the y is that of the first step row, so
    // the counter stays level with it when u shifts the list.
    ui_text_draw_centered(canvas, &count, 2, counter, mm_x(c, 1430), mm_y(c, 666 - u), 1.0f);

    const ui_paint trough = mm_vertical(0x90001A40, 0x60003060, mm_y(c, 826), mm_y(c, 852));
    // The trough is the segment row grown by 6 units on each side: 484 = 490 - 6, 952 = 940 + 12,
    // 38 = 26 + 12.
    ui_fill_round_rect(canvas, &trough, mm_x(c, 484), mm_y(c, 820), mm_u(c, 952), mm_u(c, 38), mm_u(c, 19), 0.0f,
                       1.0f, 1.0f);
    // With no steps a single empty segment is drawn, which also keeps the division below away from
    // zero.
    const uint32_t segments = n == 0 ? 1 : n;
    // The gaps of 8 come off before dividing. Four segments give (940 - 24) / 4 = 229 each, and
    // the last ends at 490 + 3 * 237 + 229 = 1430.
    const float sw = (940.0f - 8.0f * float(segments - 1)) / float(segments);
    const float top = mm_y(c, 826), bottom = mm_y(c, 852), h = mm_u(c, 26), radius = mm_u(c, 13);
    for (uint32_t i = 0; i < segments; ++i) {
        const float x = mm_x(c, 490.0f + float(i) * (sw + 8.0f)), w = mm_u(c, sw);
        ui_paint fill = mm_solid(0x38FFFFFF);
        if (n != 0 && i < current) {
            fill = mm_vertical(0xFFFFF38C, 0xFFFFB800, top, bottom);
            ui_paint_stop(&fill, 0xFFFFD21E, 0.5f);
        }
        ui_fill_round_rect(canvas, &fill, x, top, w, h, radius, 0.0f, 1.0f, 1.0f);
        if (n == 0 || i != current) continue;
        // The stripes run past the segment's ends, so they are clipped to its box, intersected
        // with the live clip so that nothing escapes the live rectangle. The old clip is restored
        // before the next segment.
        const int32_t saved[4] = {canvas->clip_x0, canvas->clip_y0, canvas->clip_x1, canvas->clip_y1};
        ui_canvas_clip(canvas, std::max(saved[0], int32_t(std::floor(x))), std::max(saved[1], int32_t(std::floor(top))),
                       std::min(saved[2], int32_t(std::ceil(x + w))), std::min(saved[3], int32_t(std::ceil(bottom))));
        const ui_paint busy = mm_vertical(0xFFFFE55A, 0xFFFFB000, top, bottom);
        ui_fill_round_rect(canvas, &busy, x, top, w, h, radius, 0.0f, 1.0f, 1.0f);
        const float sw_px = mm_u(c, 1.2f * 26.0f), period = 2.0f * sw_px, slope = mm_u(c, 26);
        // Stripes move 2.2 stripe widths a second. Wrapping at one period, a stripe plus a gap, is
        // invisible because the pattern repeats there.
        const float offset = std::fmod(c->seconds * 2.2f * sw_px, period);
        const ui_paint stripe = mm_solid(0x80FFFBD0);
        // Starting one period to the left lets stripes slide in from the edge. The next one
        // further left would end at least 5.2 units short of the segment even at its slanted top.
        for (float a = x - period + offset; a < x + w + sw_px; a += period)
            mm_quad(canvas, a, bottom, a + sw_px, bottom, a + sw_px + slope, top, a + slope, top, stripe, 1.0f, 1.0f);
        ui_canvas_clip(canvas, saved[0], saved[1], saved[2], saved[3]);
    }
}

}  // namespace

// Gives the live rectangle in canvas pixels and returns the layout scale, or 0 with an all-zero
// rectangle for an empty size. The edges round outward so partly covered pixels are included, then
// are clamped to the canvas.
float modern_menu_loading_live_rect(int32_t width, int32_t height, int32_t rect[4]) {
    if (!rect) return 0.0f;
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    if (width <= 0 || height <= 0) return 0.0f;
    ui_canvas sized{};
    sized.width = width;
    sized.height = height;
    mm_context c;
    // Going through the same context set-up as the renderer keeps this rectangle in step with what
    // draw_live paints. Only the size of the canvas is filled in.
    mm_context_init(&c, nullptr, nullptr, nullptr, &sized, 0, 0);
    rect[0] = std::max(0, int32_t(std::floor(MODERN_MENU_LOADING_LIVE_LEFT * c.scale + c.offset_x)));
    rect[1] = std::max(0, int32_t(std::floor(MODERN_MENU_LOADING_LIVE_TOP * c.scale + c.offset_y)));
    rect[2] = std::min(width, int32_t(std::ceil(MODERN_MENU_LOADING_LIVE_RIGHT * c.scale + c.offset_x)));
    rect[3] = std::min(height, int32_t(std::ceil(MODERN_MENU_LOADING_LIVE_BOTTOM * c.scale + c.offset_y)));
    return c.scale;
}

// Draws one layer per call and returns 1, or 0 without drawing when an argument is unusable. A
// full picture needs the static layer first, then the live one over it.
int modern_menu_render_loading(modern_menu* menu, const modern_menu_loading_view* view, ui_canvas* canvas, int live,
                               float) {
    if (!menu || !view || !canvas || (!canvas->pixels && !canvas->sink)) return 0;
    if (canvas->width <= 0 || canvas->height <= 0 || canvas->stride < canvas->width) return 0;
    // draw_live indexes step_names without testing the array itself; single null names are fine
    // and draw as empty text.
    if (view->step_count != 0 && !view->step_names) return 0;
    modern_menu_frame frame{};
    frame.gamepad_glyphs = view->gamepad;
    mm_context c;
    mm_context_init(&c, menu, &frame, nullptr, canvas, view->tick, 0x7B000000);
    // Nothing on this screen animates in.
    c.entry = 1.0f;
    c.age = 600;
    // A clip left from earlier drawing would cut off the static layer, which has to cover the
    // whole canvas.
    ui_canvas_unclip(canvas);
    if (!live) {
        draw_static(&c, view);
        return 1;
    }
    int32_t rect[4];
    modern_menu_loading_live_rect(canvas->width, canvas->height, rect);
    draw_live(&c, view, rect);
    ui_canvas_unclip(canvas);
    return 1;
}
