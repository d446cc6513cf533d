/*
 * Sets up the state a menu page draws with, then supplies the easing, smoothing, text and image
 * helpers that work from it. A long-lived menu object owns the art cache, the driver model and the
 * background buffer. For each frame mm_context_init fits the design space to the canvas and
 * advances that object's page clock, so it has to run before any helper that reads age, steps or
 * scale. The image helpers look pictures up through the menu's art cache and the frame's pack, and
 * report a missing picture through their result.
 */
#include "ui/modern_menu_core.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/game_tick.h"
#include "canvas/ui_shapes.h"
#include "frontend/frontend_flow.h"
#include "pack/native_image.h"
#include "ui/menu_driver_model.h"

modern_menu* modern_menu_create() {
    // The zeroed memory matters: the driver model and background start as null, and clock_started
    // is 0, so the first frame starts the page clock.
    auto* menu = static_cast<modern_menu*>(std::calloc(1, sizeof(modern_menu)));
    if (!menu) return nullptr;
    menu->art = ui_art_create();
    if (!menu->art) {
        std::free(menu);
        return nullptr;
    }
    return menu;
}

void modern_menu_destroy(modern_menu* menu) {
    if (!menu) return;
    ui_art_destroy(menu->art);
    orvane_menu_driver_model_destroy(menu->driver_model);
    std::free(menu->background);
    std::free(menu);
}

void modern_menu_content_changed(modern_menu* menu) {
    if (!menu) return;
    ui_art_clear(menu->art);
    orvane_menu_driver_model_forget(menu->driver_model);
}

// The model stays with the menu, which destroys it, so callers only borrow it. A failed creation
// leaves the pointer null and the next request tries again.
orvane_menu_driver_model* modern_menu_driver_model(modern_menu* menu) {
    if (!menu) return nullptr;
    if (!menu->driver_model) menu->driver_model = orvane_menu_driver_model_create();
    return menu->driver_model;
}

void mm_context_init(mm_context* context, modern_menu* menu, const modern_menu_frame* frame,
                     const orvane_frontend_flow* flow, ui_canvas* canvas, uint32_t tick, int32_t page_key) {
    if (!context) return;
    *context = mm_context{};
    context->canvas = canvas;
    context->frame = frame;
    context->flow = flow;
    context->menu = menu;
    const float w = canvas ? float(canvas->width) : 0.0f, h = canvas ? float(canvas->height) : 0.0f;
    // The smaller ratio keeps the whole design area on the canvas. At 2560 x 1080 the scale is
    // min(1.33, 1) = 1 and offset_x is 320, so the visible range runs from -320 to 2240 design
    // units.
    const float scale = std::min(w / MM_DESIGN_WIDTH, h / MM_DESIGN_HEIGHT);
    context->scale = scale;
    context->offset_x = (w - MM_DESIGN_WIDTH * scale) / 2.0f;
    context->offset_y = (h - MM_DESIGN_HEIGHT * scale) / 2.0f;
    if (scale > 0.0f) {
        context->visible_left = -context->offset_x / scale;
        context->visible_right = MM_DESIGN_WIDTH + context->offset_x / scale;
        context->visible_top = -context->offset_y / scale;
        context->visible_bottom = MM_DESIGN_HEIGHT + context->offset_y / scale;
    }
    context->tick = tick;
    context->seconds = float(tick) / MM_TICKS_PER_SECOND;
    // Without a menu there is no clock to keep: age and entry stay 0 from the reset above, and 9
    // steps makes smoothed values snap.
    if (!menu) {
        context->steps = 9;
        return;
    }
    // A new page key restarts the entry animation. The same key on later frames keeps the start
    // tick, so age goes on growing.
    if (!menu->clock_started || menu->page_key != page_key) {
        menu->page_key = page_key;
        menu->page_start_tick = tick;
        menu->clock_started = 1;
    }
    // A tick that went backwards, or a gap of 9 or more, becomes 9, which mm_follow takes as snap.
    // From last_tick 97 to tick 100 it is 3. last_tick must be updated after this line, or the
    // difference would be 0.
    context->steps = (tick >= menu->last_tick && tick - menu->last_tick < 9) ? tick - menu->last_tick : 9;
    menu->last_tick = tick;
    context->age = tick - menu->page_start_tick;
    // Entry is a cubic ease-out over 18 ticks: at age 9 the progress is 0.5 and the entry 1 -
    // 0.125 = 0.875.
    const float progress = std::min(1.0f, float(context->age) / 18.0f);
    const float rest = 1.0f - progress;
    context->entry = 1.0f - rest * rest * rest;
}

float mm_clamp01(float x) { return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f
                                                              : x; }

float mm_ease_out(float t) {
    const float rest = 1.0f - mm_clamp01(t);
    return 1.0f - rest * rest * rest;
}

// Runs from 0 to 1 but overshoots on the way: t = 0.5 already gives about 1.09. Callers that use
// the result as an opacity must clamp it.
float mm_ease_back(float t) {
    const float u = mm_clamp01(t) - 1.0f;
    return 1.0f + 2.70158f * u * u * u + 1.70158f * u * u;
}

// Stays 0 until the page is delay ticks old and reaches 1 span ticks later: delay 4 and span 10
// run from age 4 to age 14. The span must not be 0.
float mm_stagger(const mm_context* context, float delay, float span) {
    return mm_clamp01((float(context->age) - delay) / span);
}

float mm_follow(mm_context* context, int slot, int32_t key, float target, float rate) {
    if (!context || !context->menu || slot < 0 || slot >= MM_FOLLOW_SLOTS) return target;
    modern_menu* menu = context->menu;
    // A changed key means the slot now follows something else, so it jumps to the target and does
    // not glide over from the old value.
    if (menu->follow_keys[slot] != key || context->steps >= 9) {
        menu->follow_keys[slot] = key;
        menu->follow_values[slot] = target;
        return target;
    }
    float v = menu->follow_values[slot];
    // One step for each elapsed tick makes the speed independent of the frame rate. From 0 towards
    // 100 at rate 0.5, two ticks give 50, then 75. The 0.05 threshold below ends the otherwise
    // endless approach.
    for (uint32_t i = 0; i < context->steps; ++i) v += (target - v) * rate;
    if (std::fabs(target - v) < 0.05f) v = target;
    menu->follow_values[slot] = v;
    return v;
}

int mm_format_ticks(uint32_t ticks, char text[16]) {
    // The time in hundredths, truncated, shown up to 9'59"99.
    const uint64_t cs = std::min<uint64_t>(tova_ticks_hundredths(ticks), 59999u);
    return std::snprintf(text, 16, "%u'%02u\"%02u", unsigned(cs / 6000), unsigned((cs / 100) % 60),
                         unsigned(cs % 100));
}

// A null flow leaves both outputs untouched, so callers must initialise them. Either output
// pointer may be null.
void mm_mode_names(const orvane_frontend_flow* flow, const char** mode_name, const char** class_name) {
    static const char* const modes[] = {"Grand Prix", "Time Trial", "Quick Run", "Battle"};
    static const char* const classes[] = {"50cc", "100cc", "150cc"};
    if (!flow) return;
    const uint32_t mode = flow->mode % 4u;
    const char* name = modes[mode];
    if (mode == 2 && flow->players >= 2) name = "VS Race";
    if (mode_name) *mode_name = name;
    if (class_name) *class_name = (mode == 1 || mode == 3) ? nullptr : classes[flow->engine_class % 3u];
}

void mm_title_text(mm_context* context, const ui_text_style_info* style, int align, const char* text, float x,
                   float y, float opacity) {
    if (context && text) ui_text_draw_centered(context->canvas, style, align, text, x, y, opacity);
}

const ui_image* mm_art(mm_context* context, uint32_t image_id) {
    if (!context || !context->menu || !context->frame) return nullptr;
    return ui_art_image(context->menu->art, context->frame->pack, image_id, 1);
}

int mm_image(mm_context* context, uint32_t image_id, uint32_t flags, float x, float y, float width, float height,
             float opacity, float corner_radius) {
    const ui_image* image = mm_art(context, image_id);
    if (!image) return 0;
    ui_draw_image(context->canvas, image, flags, 0xFFFFFFFFu, x, y, width, height, opacity, corner_radius);
    return 1;
}

int mm_image_fit(mm_context* context, uint32_t image_id, uint32_t flags, float centre_x, float centre_y,
                 float box_width, float box_height, float opacity) {
    const ui_image* image = mm_art(context, image_id);
    if (!image || image->width <= 0 || image->height <= 0) return 0;
    const float iw = float(image->width), ih = float(image->height);
    // Fits the width first, then the height if that overflows. In a 100 x 100 box a 200 x 100
    // image becomes 100 x 50, and a 100 x 200 one 50 x 100.
    float s = box_width / iw;
    if (ih * s > box_height) s = box_height / ih;
    ui_draw_image(context->canvas, image, flags, 0xFFFFFFFFu, centre_x - iw * s / 2.0f, centre_y - ih * s / 2.0f,
                  iw * s, ih * s, opacity, 0.0f);
    return 1;
}

int mm_native_view(const orvane_native_image* native, ui_image* out) {
    if (!native || !out || !native->pixels || native->palette || native->width == 0 || native->height == 0) return 0;
    // The pixels are read as 32-bit words below, so a misaligned buffer is refused. The view
    // copies nothing and is valid only as long as the native image's pixels are.
    if (reinterpret_cast<uintptr_t>(native->pixels) % alignof(uint32_t) != 0) return 0;
    *out = ui_image{reinterpret_cast<const uint32_t*>(native->pixels), int32_t(native->width),
                    int32_t(native->height)};
    return 1;
}

int mm_portrait_3d(mm_context* context, uint32_t driver_id, orvane_native_image* out) {
    if (!context || !context->frame) return 0;
    return orvane_menu_driver_portrait(context->frame->content_3d_pack, driver_id, out);
}
