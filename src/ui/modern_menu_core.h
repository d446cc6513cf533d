// The modern menus' shared core: the long-lived menu object, the per-frame request and the
// per-frame design-space context (1920 x 1080 design units scaled uniformly onto the canvas and
// centred), and the small easing, smoothing, text and image helpers every page uses.
// Main thread only; nothing here allocates except the menu object.
#pragma once

#include <cstdint>

#include "base/game_tick.h"
#include "canvas/ui_canvas.h"
#include "canvas/ui_text.h"
#include "ui/modern_menu.h"
#include "ui/ui_art.h"

struct orvane_asset_pack;
struct orvane_frontend_flow;
struct orvane_gp_progress;
struct orvane_native_image;
struct orvane_menu_driver_model;
struct modern_menu_options_view;
struct orvane_time_trial_records;

constexpr float MM_DESIGN_WIDTH = 1920.0f;
constexpr float MM_DESIGN_HEIGHT = 1080.0f;
constexpr int MM_FOLLOW_SLOTS = 10;
// Ticks per second of the game clock.
constexpr float MM_TICKS_PER_SECOND = static_cast<float>(TOVA_TICKS_PER_SECOND);

struct modern_menu {
    ui_art* art;                             // owned
    orvane_menu_driver_model* driver_model;  // owned, may be absent
    uint32_t* background;                    // owned, may be absent; grows, never shrinks
    uint64_t background_capacity;            // pixels
    int32_t page_key;
    uint32_t page_start_tick;
    uint32_t last_tick;
    uint8_t clock_started;
    float follow_values[MM_FOLLOW_SLOTS];
    int32_t follow_keys[MM_FOLLOW_SLOTS];
};

// Looks up a 3D course preview image; non-zero when one was found.
using modern_menu_course_preview_fn = int (*)(void* context, uint32_t course_3d_id, orvane_native_image* out);

// The request handed to the menu every presented frame; read-only to the menu.
struct modern_menu_frame {
    const orvane_asset_pack* pack;             // the frame is refused without it
    const orvane_asset_pack* content_3d_pack;  // may be absent
    const orvane_frontend_flow* flow;
    const orvane_gp_progress* gp_progress;            // may be absent
    const orvane_time_trial_records* course_records;  // the highlighted course's records; may be absent
    const modern_menu_options_view* options_view;     // may be absent
    uint8_t gamepad_glyphs;
    uint8_t driving_profile;
    modern_menu_course_preview_fn course_preview;  // may be absent
    void* course_preview_context;
    const char* course_notice;  // the course page's notice (why its course did not start); may be absent
};

// One frame's drawing context; owns nothing.
struct mm_context {
    ui_canvas* canvas;
    const modern_menu_frame* frame;
    const orvane_frontend_flow* flow;  // the menu's private copy; may be absent
    modern_menu* menu;
    float scale;  // canvas pixels per design unit
    float offset_x, offset_y;
    float visible_left, visible_right, visible_top, visible_bottom;  // canvas edges in design units
    float seconds;
    uint32_t tick;
    float entry;     // page entry progress
    uint32_t age;    // ticks since the page clock started
    uint32_t steps;  // ticks since the previous frame, 0 to 8; 9: snap
};

// Changed content: forgets images and models, keeps clock, slots and background.
void modern_menu_content_changed(modern_menu* menu);
// The driver model preview, created on first request; null when none can be had.
orvane_menu_driver_model* modern_menu_driver_model(modern_menu* menu);

void mm_context_init(mm_context* context, modern_menu* menu, const modern_menu_frame* frame,
                     const orvane_frontend_flow* flow, ui_canvas* canvas, uint32_t tick, int32_t page_key);

float mm_clamp01(float x);
float mm_ease_out(float t);
float mm_ease_back(float t);
float mm_stagger(const mm_context* context, float delay, float span);
// The smoothed value of slot 0 to 9; a slot above 9 returns the target and stores nothing.
float mm_follow(mm_context* context, int slot, int32_t key, float target, float rate);

// A race time in ticks as minutes'seconds"hundredths into a 16-byte buffer; the formatter's result.
int mm_format_ticks(uint32_t ticks, char text[16]);
// The selected mode's and engine class's display names; the class is null for modes without one.
void mm_mode_names(const orvane_frontend_flow* flow, const char** mode_name, const char** class_name);
void mm_title_text(mm_context* context, const ui_text_style_info* style, int align, const char* text, float x,
                   float y, float opacity);

// Pack images, in canvas pixels. 1 when drawn, 0 when the image is missing.
const ui_image* mm_art(mm_context* context, uint32_t image_id);
int mm_image(mm_context* context, uint32_t image_id, uint32_t flags, float x, float y, float width, float height,
             float opacity, float corner_radius);
int mm_image_fit(mm_context* context, uint32_t image_id, uint32_t flags, float centre_x, float centre_y,
                 float box_width, float box_height, float opacity);
// A direct-colour native image as a canvas image; 0 for an indexed or empty one.
int mm_native_view(const orvane_native_image* native, ui_image* out);
// The portrait of a content mod's 3D driver; 0 when any piece is missing.
int mm_portrait_3d(mm_context* context, uint32_t driver_id, orvane_native_image* out);
