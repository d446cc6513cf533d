// The 3D host as a layer of the modern menus: the course selector, the free-camera preview, and
// the world with the race HUD, the intro overlay or a pause or results overlay. Over a paused or
// finished race the world is drawn once and reused, so those menus cost no 3D drawing.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "canvas/ui_shapes.h"
#include "canvas/ui_text.h"
#include "host3d/course_host.h"
#include "host3d/course_host_hud.h"
#include "host3d/course_host_internal.h"
#include "host3d/course_host_screens.h"
#include "ui/modern_menu.h"
#include "ui/modern_menu_chrome.h"
#include "ui/modern_menu_core.h"

namespace host3d {

// Makes world_picture hold at least `pixels` 32-bit pixels. The capacity is counted in pixels, not
// bytes, and the buffer only grows here: a smaller request returns 1 and leaves it alone.
int grow_picture(orvane_course_3d_host* h, uint64_t pixels) {
    // At 2^62 pixels the size of 4 bytes each would be 2^64 and wrap to 0, so the request is
    // refused before the multiplication.
    if (pixels >= (uint64_t{1} << 62)) return 0;
    if (pixels <= h->world_picture_capacity) return 1;
    // The result goes to a separate pointer because a failed realloc leaves the old block
    // allocated. On failure the host keeps its old buffer and a capacity that still matches it.
    void* grown = std::realloc(h->world_picture, pixels * sizeof(uint32_t));
    if (grown == nullptr) return 0;
    h->world_picture = static_cast<uint8_t*>(grown);
    h->world_picture_capacity = pixels;
    return 1;
}

// Copies the canvas into world_picture with the rows packed tightly, so width and height alone
// describe the saved picture. With a width of 1920 and a stride of 2048, row 2 is read from pixel
// 4096 and written at pixel 3840.
int save_picture(orvane_course_3d_host* h, const ui_canvas* canvas) {
    if (h == nullptr || canvas == nullptr || canvas->pixels == nullptr || canvas->width <= 0 || canvas->height <= 0)
        return 0;
    uint64_t pixels = 0;
    // The product is checked for overflow so that a wrapped, too small count can never size the
    // buffer for the copy below.
    if (__builtin_mul_overflow(static_cast<uint64_t>(canvas->width), static_cast<uint64_t>(canvas->height), &pixels) ||
        !grow_picture(h, pixels))
        return 0;
    auto* out = reinterpret_cast<uint32_t*>(h->world_picture);
    const size_t width = static_cast<size_t>(canvas->width);
    // A stride of zero or less is taken to mean rows without padding, so the width stands in for
    // it.
    const size_t stride = static_cast<size_t>(canvas->stride > 0 ? canvas->stride : canvas->width);
    for (size_t y = 0; y < static_cast<size_t>(canvas->height); ++y)
        std::memcpy(out + y * width, canvas->pixels + y * stride, width * sizeof(uint32_t));
    return 1;
}

// Writes x, y, width and height of one player's part of the screen. One player gets all of it, two
// get the top and bottom halves, and three or four get quadrants; with three players the bottom
// right quadrant belongs to nobody.
void split_viewport(uint32_t players, uint32_t index, uint32_t width, uint32_t height, uint32_t out[4]) {
    out[0] = 0;
    out[1] = 0;
    out[2] = width;
    out[3] = height;
    if (players == 2) {
        out[1] = index == 0 ? 0 : height / 2;
        // The lower half takes the odd row, so the two halves cover the full height: 721 rows give
        // 360 at y 0 and 361 at y 360.
        out[3] = index == 0 ? height / 2 : height - height / 2;
    } else if (players > 2) {
        // Bit 0 of the index picks the column and index >= 2 the row. On 1281x721, index 3 gets x
        // 640, y 360, width 641 and height 361, so odd sizes leave no gap.
        out[0] = (index & 1) ? width / 2 : 0;
        out[1] = index >= 2 ? height / 2 : 0;
        out[2] = (index & 1) ? width - width / 2 : width / 2;
        out[3] = index >= 2 ? height - height / 2 : height / 2;
    }
}

namespace {

// The preview uses this id plus 1, which gives the selector and the preview different page ids in
// mm_context_init.
constexpr int32_t kPageId = static_cast<int32_t>(0xC3D00000u);
constexpr uint32_t kRed = 0xFFE5262Cu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Time Trial is left out on purpose of the routing: while driving, dispatch sends every mode not
// listed here to trial_screens.
bool race_mode(uint32_t mode) {
    return mode == ORVANE_MESH_MODE_GP || mode == ORVANE_MESH_MODE_QUICK || mode == ORVANE_MESH_MODE_VS ||
           mode == ORVANE_MESH_MODE_BATTLE;
}

// How the overlays see the world under them: a texture beneath a transparent overlay, or the
// frozen software picture.
struct world_under {
    // After prepare_world succeeds, either this flag is set or `frozen` points at the saved
    // picture, never both.
    uint8_t transparent;
    ui_image frozen;
};

// Draws the world, or over a frozen screen reuses the drawing while the canvas size and world
// extent stay; 0 on failure.
int prepare_world(orvane_course_3d_host* h, ui_canvas* canvas, bool frozen, world_under* out) {
    *out = world_under{};
    ensure_acceleration(h);
    uint32_t width = 0, height = 0;
    if (!world_extent(h, canvas, &width, &height)) return 0;
    if (!frozen) {
        // A live frame drops the cached drawing, so the next pause or finish starts from a new one
        // and cannot show the world of an earlier pause.
        h->world_valid = 0;
        if (!draw_world(h, canvas)) return 0;
        out->transparent = 1;  // the world is already under the overlay: texture or canvas pixels
        return 1;
    }
    const bool textured = world_textured(h, canvas);
    // The cached drawing counts only while the canvas size, the world extent and the drawing path
    // all match. The path matters because the cache is a texture in one case and a copy of pixels
    // in the other.
    const bool same = h->world_valid && h->frozen_canvas_width == canvas->width &&
                      h->frozen_canvas_height == canvas->height && h->frozen_extent_width == width &&
                      h->frozen_extent_height == height && (h->frozen_textured != 0) == textured;
    if (!same) {
        // Cleared before drawing, so a failure in draw_world or save_picture leaves no
        // half-updated cache for the next frame to reuse.
        h->world_valid = 0;
        if (!draw_world(h, canvas)) return 0;
        // The texture path keeps just the texture pointer that the layer now holds. The software
        // path must copy the pixels, because the overlay is drawn onto the same canvas.
        if (textured)
            h->frozen_backdrop = *h->layer_backdrop;
        else if (!save_picture(h, canvas))
            return 0;
        // The key is stored only once the drawing has succeeded, and world_valid is set last.
        h->frozen_canvas_width = canvas->width;
        h->frozen_canvas_height = canvas->height;
        h->frozen_extent_width = width;
        h->frozen_extent_height = height;
        h->frozen_textured = textured ? 1 : 0;
        h->world_valid = 1;
    } else if (textured) {
        // The overlay goes over the cached texture on a cleared transparent canvas.
        ui_canvas_reset_mode(canvas, 1);
        ui_canvas_clear(canvas, 0);
    }
    // The render entry point resets the caller's backdrop to null on every call, so the cached
    // texture has to be handed back on each frozen frame.
    if (textured) {
        *h->layer_backdrop = h->frozen_backdrop;
        out->transparent = 1;
    } else {
        // The image borrows world_picture and owns nothing. It is good until grow_picture next
        // moves the buffer, and its size is right because save_picture packed the rows to this
        // canvas width.
        out->frozen = ui_image{reinterpret_cast<const uint32_t*>(h->world_picture), canvas->width, canvas->height};
    }
    return 1;
}

// Takes separate output pointers because the pause and results views are different types that
// carry the same placement fields. The picture always covers the whole canvas.
void place_world(const world_under& w, const ui_canvas* canvas, ui_image* frozen, float* x, float* y, float* width,
                 float* height, uint8_t* transparent) {
    *frozen = w.frozen;
    *x = 0;
    *y = 0;
    *width = static_cast<float>(canvas->width);
    *height = static_cast<float>(canvas->height);
    *transparent = w.transparent;
}

int show_pause(orvane_course_3d_host* h, modern_menu* menu, ui_canvas* canvas, const world_under& w) {
    modern_menu_pause_view view{};
    place_world(w, canvas, &view.frozen, &view.image_x, &view.image_y, &view.image_width, &view.image_height,
                &view.transparent);
    view.subtitle = h->meta.name;
    // pause_items may store a pointer to this buffer as an item label, so it has to live until the
    // render call below returns.
    char retry[32];
    pause_items(h, &view, retry, sizeof retry);
    view.selection = h->menu_cursor;
    view.tick = h->result_ticks;
    view.gamepad = h->gamepad_prompts;
    // Declared outside the `if` because the view keeps a pointer to it that is still needed at the
    // render call.
    modern_menu_options_view graphics{};
    if (h->pause_graphics.open) {
        orvane_graphics_modern_options(&graphics, &h->pause_graphics);
        view.graphics_page = &graphics;
    }
    return modern_menu_render_pause(menu, &view, canvas);
}

// Adds what the results screens have in common, the pack and the world placement. The caller fills
// in the title, rows and actions first.
int show_results(orvane_course_3d_host* h, modern_menu* menu, ui_canvas* canvas, const world_under& w,
                 modern_menu_results_view* view) {
    view->pack = h->pack;
    place_world(w, canvas, &view->frozen, &view->image_x, &view->image_y, &view->image_width, &view->image_height,
                &view->transparent);
    return modern_menu_render_results(menu, view, canvas);
}

// The fields of a HUD view that one run record gives: the lap shown (the run's lap + 1, at most
// the lap count), the ticks since the start and the countdown.
void fill_run(course_hud_view* view, const orvane_mesh_time_trial& run, uint32_t laps) {
    view->lap_count = laps;
    // With 3 laps, a run with 0 laps done shows lap 1, 2 done shows lap 3, and 3 done still shows
    // lap 3 instead of 4.
    view->lap = run.laps < laps ? run.laps + 1 : laps;
    view->race_ticks = run.run_ticks;
    view->countdown_ticks = run.countdown;
    view->countdown = run.phase == orvane_mesh_phase_countdown;
}

// One HUD per local player, each clipped to its viewport and filled from the race's own records:
// the player's run, its place and, in Battle, its balloons and revenge flag.
int race_huds(orvane_course_3d_host* h, ui_canvas* canvas) {
    const int32_t w = canvas->width, ht = canvas->height;
    const orvane_mesh_race& race = h->race;
    const uint32_t racers = std::min(race.racer_count, ORVANE_COURSE_3D_HOST_RACERS);
    const bool battle = h->mode == ORVANE_MESH_MODE_BATTLE;
    // Clamped to 1 to 4: a count of 0 still gets one full-screen HUD, and split_viewport has no
    // more than four places to give.
    uint32_t players = h->local_count < 1 ? 1 : h->local_count > 4 ? 4
                                                                   : h->local_count;
    for (uint32_t i = 0; i < players; ++i) {
        uint32_t port[4];
        split_viewport(players, i, static_cast<uint32_t>(w), static_cast<uint32_t>(ht), port);
        const int32_t x = static_cast<int32_t>(port[0]), y = static_cast<int32_t>(port[1]);
        const int32_t vw = static_cast<int32_t>(port[2]), vh = static_cast<int32_t>(port[3]);
        course_hud_view view{};
        // The race's own item and actor worlds: the host's belong to the Time Trial.
        view.items = &race.worlds.items;
        view.actors = live_actor_world(h);
        view.runs = race.racers;
        view.racer_count = racers;
        view.player = i;
        // Set here as well as in fill_run, so a local player without a racer record still has the
        // course's lap count.
        view.lap_count = h->meta.laps;
        view.battle = battle;
        // A local player beyond the racer list keeps the zeroed view, which avoids reading records
        // past the racers in the race.
        if (i < racers) {
            fill_run(&view, race.racers[i], h->meta.laps);
            view.place = battle ? 0 : race_place(race, i);
            view.balloons = battle ? race.battle.balloons[i] : 0;
            view.revenge = battle && race.battle.elimination[i].eliminated != 0;
        }
        view.split_screen = players >= 2;
        // The clip takes the right and bottom edges, while draw_course_hud takes a width and a
        // height.
        ui_canvas_clip(canvas, x, y, x + vw, y + vh);
        const int ok = draw_course_hud(h, canvas, &view, x, y, vw, vh);
        // The clip is lifted before the result is tested, so a failed HUD does not leave the
        // canvas clipped for later drawing.
        ui_canvas_unclip(canvas);
        if (!ok) return 0;
    }
    return 1;
}

// Picks one screen in a fixed order: podium, quit question, pause, results, intro, then the HUDs.
// Several of the flags may be set together, so moving a test changes which screen wins.
int race_screens(orvane_course_3d_host* h, modern_menu* menu, ui_canvas* canvas) {
    world_under w{};
    if (h->gp_podium) {
        // The podium asks for a live world, so it is redrawn every frame even if the race is over.
        if (!prepare_world(h, canvas, false, &w)) return 0;
        modern_menu_results_view view{};
        podium_results_of(h, &view);
        view.no_veil = 0;
        return show_results(h, menu, canvas, w, &view);
    }
    if (!prepare_world(h, canvas, h->paused || h->race.over, &w)) return 0;
    // Tested before the pause and the results, so the quit question replaces whichever of them
    // would otherwise show. The world under it is frozen only when one of those two states holds.
    if (h->gp_quit_asked) {
        modern_menu_results_view view{};
        quit_question_of(h, &view);
        return show_results(h, menu, canvas, w, &view);
    }
    if (h->paused) return show_pause(h, menu, canvas, w);
    if (h->race.over) {
        modern_menu_results_view view{};
        if (!race_results_of(h, &view)) return 0;
        return show_results(h, menu, canvas, w, &view);
    }
    if (h->intro_running) {
        draw_intro_hud(h, canvas);
        return 1;
    }
    return race_huds(h, canvas);
}

// Serves both the Time Trial and its replay. A replay skips the intro and the results page and
// stays on the HUD after the trial itself has finished.
int trial_screens(orvane_course_3d_host* h, modern_menu* menu, ui_canvas* canvas) {
    const bool replay = h->replay_active != 0;
    const bool finished = h->trial_racer.run.phase == orvane_mesh_phase_finished;
    // A replay moves, so its world is drawn anew every frame unless it is paused.
    world_under w{};
    if (!prepare_world(h, canvas, h->paused || (finished && !replay), &w)) return 0;
    // The intro is tested ahead of the pause here, while race_screens tests the pause first.
    if (h->intro_running && !replay) {
        draw_intro_hud(h, canvas);
        return 1;
    }
    if (h->paused) return show_pause(h, menu, canvas, w);
    if (!replay && finished) {
        modern_menu_results_view view{};
        trial_results_of(h, &view);
        return show_results(h, menu, canvas, w, &view);
    }
    // The racer, the items and the actors must all come from the same side, replay or trial, or
    // the HUD would mix two runs.
    const orvane_mesh_racer& racer = replay ? h->replay_racer : h->trial_racer;
    course_hud_view view{};
    view.items = replay ? &h->replay_items : &h->items;
    view.actors = replay ? &h->replay_actors : &h->actors;
    // The single run is passed as a list of one, and the zeroed view leaves `player` at 0, which
    // is its index.
    view.runs = &racer.run;
    view.racer_count = 1;
    fill_run(&view, racer.run, h->meta.laps);
    view.label = replay ? "Replay" : nullptr;
    return draw_course_hud(h, canvas, &view, 0, 0, canvas->width, canvas->height);
}

// The world is drawn live on every call, since the camera can move, and the header, hints and
// prompt go over it.
int preview_screen(orvane_course_3d_host* h, mm_context* c) {
    world_under w{};
    if (!prepare_world(h, c->canvas, false, &w)) return 0;
    mm_header(c, h->meta.name, "3D course / free-camera preview");
    static constexpr mm_hint kHints[] = {{1, "Courses"}, {2, "Reset camera"}, {7, "Move / turn"}, {6, "Height"}};
    mm_footer(c, nullptr, kHints, 4);
    ui_text_style_info style = mm_style(UI_FONT_EXTRA_BOLD, kWhite, mm_u(c, 32));
    style.outline_width = mm_u(c, 3);
    style.outline_color = 0xFF2E3440u;
    ui_text_draw_centered(c->canvas, &style, 2, "Confirm / Select: look up / down", mm_x(c, c->visible_right - 52),
                          mm_y(c, c->visible_bottom - 126), 1.0f);
    return 1;
}

// Position, size, width and line height are in page units; mm_x, mm_y and mm_u turn them into
// canvas units.
void wrapped(mm_context* c, uint32_t colour, float size, const char* text, float x, float y, float width,
             float line_height) {
    const ui_text_style_info style = mm_style(UI_FONT_EXTRA_BOLD, colour, mm_u(c, size));
    ui_text_draw_wrapped(c->canvas, &style, 64, 0, text, mm_x(c, x), mm_y(c, y), mm_u(c, width),
                         mm_u(c, line_height), 1.0f);
}

void selector_screen(orvane_course_3d_host* h, mm_context* c) {
    selector_layout layout;
    selector_layout_of(h, &layout);
    mm_background(c, 0);
    mm_header(c, "3D courses", layout.subtitle);
    // With no courses a single message tab and the way back are shown, and the function returns
    // before anything that needs a selected course.
    if (layout.tab_count == 0) {
        mm_tab(c, "No courses for this mode", "Choose another mode or install a compatible 3D course", 0, 0, 0, 200,
               240, 1520, 104, 1.0f, 0);
        static constexpr mm_hint kBack[] = {{1, "2D courses"}};
        mm_footer(c, nullptr, kBack, 1);
        return;
    }
    for (uint32_t j = 0; j < layout.tab_count; ++j) {
        // Two lookups are needed: on a page whose first entry is 10, tab 2 reads filtered[12], and
        // that value is the index into the listing.
        const orvane_course_3d_listing_entry& e = h->listing[h->filtered[layout.first + j]];
        mm_tab(c, e.name, "3D course", j == layout.selected_tab, 0, 0, 200, 240.0f + 130.0f * j, layout.tab_width,
               104, 1.0f, 0);
    }
    if (layout.preview_shown) {
        mm_panel(c, 1240, 240, 480, 624, 18, 1.0f);
        // The smaller ratio fits the preview into 440x584 without distortion. A 1280x720 picture
        // gets 0.34375 and becomes 440x247.5, centred on (1480, 552), the middle of the panel.
        const float f = std::min(440.0f / layout.preview.width, 584.0f / layout.preview.height);
        const float pw = layout.preview.width * f, ph = layout.preview.height * f;
        ui_draw_image(c->canvas, &layout.preview, 0, kWhite, mm_x(c, 1480 - pw / 2), mm_y(c, 552 - ph / 2),
                      mm_u(c, pw), mm_u(c, ph), 1.0f, 0);
    }
    orvane_course_3d_property property{};
    // The order of the tests matters: the course must be open before the lookup, and the lookup
    // must succeed before the property's type is read.
    if (h->course_open &&
        orvane_course_3d_property_find(&h->course, h->meta.property_first, h->meta.property_count, "tova:incomplete",
                                       &property) &&
        property.type == ORVANE_COURSE_3D_PROPERTY_STRING) {
        const char* reason = orvane_course_3d_property_string(property);
        if (reason != nullptr && reason[0] != 0) {
            char text[512];
            std::snprintf(text, sizeof text, "Incomplete: %s", reason);
            wrapped(c, kRed, 24, text, 1240, 900, 480, 28);
        }
    }
    const mm_hint hints[] = {{1, "2D courses"}, {0, layout.confirm}, {2, "Explore"}};
    // The selection can lie outside the listing, for example when the listing is empty; the footer
    // then gets no status text.
    const char* status = h->selected < h->listing_count ? h->listing[h->selected].second_text : nullptr;
    mm_footer(c, status, hints, 3);
    if (h->error[0] != 0 || h->gp_best_text[0] != 0) {
        mm_panel(c, 200, 885, 1520, 80, 12, 1.0f);
        // The error and the best Grand Prix text share one panel, and the error wins when both are
        // set.
        if (h->error[0] != 0)
            wrapped(c, kRed, 30, h->error, 225, 918, 1470, 32);
        else
            wrapped(c, kWhite, 30, h->gp_best_text, 225, 918, 1470, 32);
    }
}

// Chooses the screen from the host's state. An inactive host returns 0, which the entry point
// reports as a failure in the same way as a failed drawing.
int dispatch(orvane_course_3d_host* h, modern_menu* menu, ui_canvas* canvas) {
    if (!h->active) return 0;
    if (h->driving) return race_mode(h->mode) ? race_screens(h, menu, canvas) : trial_screens(h, menu, canvas);
    modern_menu_frame frame{};
    frame.pack = h->pack;
    frame.gamepad_glyphs = h->gamepad_prompts;
    mm_context context;
    mm_context_init(&context, menu, &frame, nullptr, canvas, h->selector_ticks, kPageId + (h->preview ? 1 : 0));
    if (h->preview) return preview_screen(h, &context);
    // Once launched but not yet driving, only the background is drawn, so the selector does not
    // show in between.
    if (h->launched) {
        mm_background(&context, 0);
        return 1;
    }
    selector_screen(h, &context);
    return 1;
}

}  // namespace

}  // namespace host3d

// The entry point the menu layer calls, with the host passed as `context`. It returns 1 when a
// screen was drawn and 0 otherwise, and prints the host's error or a general text on failure.
int orvane_course_3d_host_render_layer(modern_menu* menu, ui_canvas* canvas, SDL_Renderer* renderer,
                                       SDL_Texture** backdrop, void* context) {
    if (backdrop == nullptr) return 0;
    *backdrop = nullptr;
    auto* h = static_cast<orvane_course_3d_host*>(context);
    if (h == nullptr || canvas == nullptr) return 0;
    // The renderer and the backdrop slot are lent to the host for this call; prepare_world reaches
    // the slot through layer_backdrop.
    h->layer_renderer = renderer;
    h->layer_backdrop = backdrop;
    const int ok = host3d::dispatch(h, menu, canvas);
    if (!ok)
        std::fprintf(stderr, "3D course=%u presentation failed: %s\n", h->course.course_id,
                     h->error[0] != 0 ? h->error : "invalid scene or UI state");
    // Cleared on success and failure alike, so the host never holds pointers into the caller's
    // frame after the call.
    h->layer_renderer = nullptr;
    h->layer_backdrop = nullptr;
    return ok;
}
