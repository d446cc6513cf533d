// The race screens through the menu host: the race's software frame is frozen once into the
// host, placed on the canvas as the race would be shown, and either handed to the back end as a
// texture beneath a transparent UI or drawn in software under the pause overlay, the results
// (revealed behind a short "Race complete" card) or a transition card.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL3/SDL_error.h>

#include "canvas/menu_names.h"
#include "frame/software_frame.h"
#include "frontend/pause_menu.h"
#include "ui/modern_menu.h"
#include "ui/modern_menu_host.h"

namespace {

constexpr int32_t largest_side = 16384;
constexpr uint32_t reveal_ticks = 16;

struct frame_size {
    int32_t width, height;  // physical pixels
    float scale;
};

// The physical size of a race frame; false for one without pixels or of an unusable size.
bool measure(const orvane_software_frame* frame, frame_size* out) {
    if (!frame || !frame->pixels) return false;
    const size_t s = frame->scale ? frame->scale : 1;
    const size_t w = frame->width * s, h = frame->height * s;
    if (w < 1 || h < 1 || w > size_t(largest_side) || h > size_t(largest_side)) return false;
    if (frame->stride != 0 && frame->stride < w) return false;
    *out = frame_size{int32_t(w), int32_t(h), float(s)};
    return true;
}

// Copies the frame into the host with its alpha made opaque.
bool freeze(modern_menu_host* host, const orvane_software_frame* frame, const frame_size& size) {
    const size_t needed = size_t(size.width) * size_t(size.height);
    if (needed > host->frozen_capacity) {
        auto* grown = static_cast<uint32_t*>(std::realloc(host->frozen_pixels, needed * sizeof(uint32_t)));
        if (!grown) return false;
        host->frozen_pixels = grown;
        host->frozen_capacity = needed;
    }
    const size_t stride = frame->stride ? frame->stride : size_t(size.width);
    for (int32_t y = 0; y < size.height; ++y) {
        const uint32_t* in = frame->pixels + size_t(y) * stride;
        uint32_t* out = host->frozen_pixels + size_t(y) * size_t(size.width);
        for (int32_t x = 0; x < size.width; ++x) out[x] = in[x] | 0xFF000000u;
    }
    return true;
}

bool backend_in_use(const modern_menu_host* host, SDL_Renderer* renderer) {
    return host->backend_renderer == renderer && host->backend_ready && host->draw_list &&
           (host->gpu || host->geometry) && !host->cpu_forced;
}

// Puts the frozen pixels into the race texture; a failure forces software for this frame and
// says so once per back-end choice.
bool upload_race(modern_menu_host* host, SDL_Renderer* renderer, const frame_size& size) {
    if (!host->race_texture || host->race_texture_width != size.width || host->race_texture_height != size.height) {
        if (host->race_texture) SDL_DestroyTexture(host->race_texture);
        host->race_texture_width = host->race_texture_height = 0;
        host->race_texture =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, size.width, size.height);
        if (host->race_texture) {
            SDL_SetTextureScaleMode(host->race_texture, SDL_SCALEMODE_LINEAR);
            host->race_texture_width = size.width;
            host->race_texture_height = size.height;
        }
    }
    if (host->race_texture && SDL_UpdateTexture(host->race_texture, nullptr, host->frozen_pixels, size.width * 4))
        return true;
    if (host->race_texture) SDL_DestroyTexture(host->race_texture);
    host->race_texture = nullptr;
    host->race_texture_width = host->race_texture_height = 0;
    if (!host->fallback_logged) {
        host->fallback_logged = 1;
        std::fprintf(stderr, "GPU UI fallback: frozen race upload: %s\n", SDL_GetError());
    }
    host->cpu_forced = 1;
    return false;
}

// Where the race would show on the output, in canvas pixels; per_axis scales each axis by its
// own canvas-to-output ratio (else both by the horizontal one).
bool place(SDL_Renderer* renderer, const frame_size& size, int fit_scaling, const ui_canvas* canvas, bool per_axis,
           float rect[4]) {
    int ow = 0, oh = 0;
    if (!SDL_GetCurrentRenderOutputSize(renderer, &ow, &oh) || ow <= 0 || oh <= 0) return false;
    const float W = float(size.width), H = float(size.height);
    float f = std::min(float(ow) / W, float(oh) / H);
    if (fit_scaling == 0 && f * size.scale >= 1.0f) f = std::floor(f * size.scale) / size.scale;
    const float sx = float(canvas->width) / float(ow);
    const float sy = per_axis ? float(canvas->height) / float(oh) : sx;
    rect[0] = (float(ow) - W * f) / 2.0f * sx;
    rect[1] = (float(oh) - H * f) / 2.0f * sy;
    rect[2] = W * f * sx;
    rect[3] = H * f * sy;
    return true;
}

// What a presentation's drawing needs; the drawing places the frozen image for the canvas it
// is given (its size is known only then).
struct screen {
    modern_menu_host* host;
    SDL_Renderer* renderer;
    frame_size size;
    int fit_scaling;
    bool placed;        // a frozen race frame is to be placed
    bool over_texture;  // the race texture is ready for the back end
    modern_menu_pause_view* pause;
    modern_menu_results_view* results;
    modern_menu_transition_view* transition;
    bool reveal;  // results beneath a "Race complete" card, in software
    uint32_t reveal_tick;
};

// Sets the view's image fields, or hands the race texture to the back end.
template <typename View>
bool set_image(screen* s, ui_canvas* canvas, View* view, bool per_axis) {
    if (!s->placed) return true;
    float rect[4];
    if (!place(s->renderer, s->size, s->fit_scaling, canvas, per_axis, rect)) return false;
    view->frozen = ui_image{s->host->frozen_pixels, s->size.width, s->size.height};
    view->image_x = rect[0];
    view->image_y = rect[1];
    view->image_width = rect[2];
    view->image_height = rect[3];
    if (s->over_texture && canvas->sink) {
        view->transparent = 1;
        s->host->backdrop_texture = s->host->race_texture;
        std::memcpy(s->host->backdrop_rect, rect, sizeof rect);
    } else {
        view->transparent = 0;
    }
    return true;
}

bool grow_card(modern_menu_host* host, size_t needed) {
    if (needed <= host->card_capacity) return true;
    auto* grown = static_cast<uint32_t*>(std::realloc(host->card_pixels, needed * sizeof(uint32_t)));
    if (!grown) return false;
    host->card_pixels = grown;
    host->card_capacity = needed;
    return true;
}

int draw_screen(modern_menu* menu, ui_canvas* canvas, void* context) {
    auto* s = static_cast<screen*>(context);
    if (s->pause) {
        if (!set_image(s, canvas, s->pause, false)) return 0;
        return modern_menu_render_pause(menu, s->pause, canvas);
    }
    if (s->transition) {
        if (!set_image(s, canvas, s->transition, true)) return 0;
        return modern_menu_render_transition(menu, s->transition, canvas);
    }
    if (!set_image(s, canvas, s->results, true)) return 0;
    if (!s->reveal) return modern_menu_render_results(menu, s->results, canvas);
    // The reveal: the results drawn once in software, then the card sliding away over them.
    if (!canvas->pixels || canvas->sink) return 0;
    s->results->transparent = 0;
    if (!modern_menu_render_results(menu, s->results, canvas)) return 0;
    const size_t count = size_t(canvas->width) * size_t(canvas->height);
    if (!grow_card(s->host, count)) return 0;
    for (int32_t y = 0; y < canvas->height; ++y)
        std::memcpy(s->host->card_pixels + size_t(y) * size_t(canvas->width),
                    canvas->pixels + size_t(y) * size_t(canvas->stride), size_t(canvas->width) * sizeof(uint32_t));
    modern_menu_transition_view card{};
    card.pack = s->results->pack;
    card.frozen = ui_image{s->host->card_pixels, canvas->width, canvas->height};
    card.image_width = float(canvas->width);
    card.image_height = float(canvas->height);
    card.label = s->results->title;
    card.detail = "Race complete";
    card.course = s->results->course;
    card.elapsed = s->reveal_tick;
    card.total = reveal_ticks;
    card.kind = 2;
    card.gamepad = s->results->gamepad;
    return modern_menu_render_transition(menu, &card, canvas);
}

// A frozen race frame to place; the race texture is reused when `reuse` allows and it still has
// the frame's size, else uploaded (with a back end in use).
screen placed_screen(modern_menu_host* host, SDL_Renderer* renderer, const frame_size& size, int fit_scaling,
                     bool reuse) {
    screen s{};
    // The back end is chosen by sizing; a failure here fails the presentation that follows.
    modern_menu_host_size(host, renderer);
    s.host = host;
    s.renderer = renderer;
    s.size = size;
    s.fit_scaling = fit_scaling;
    s.placed = true;
    if (backend_in_use(host, renderer)) {
        s.over_texture = reuse && host->race_texture && host->race_texture_width == size.width &&
                         host->race_texture_height == size.height;
        if (!s.over_texture) s.over_texture = upload_race(host, renderer, size);
    }
    return s;
}

// One presentation, then the flags it may have set are cleared.
int present_screen(modern_menu_host* host, SDL_Renderer* renderer, screen* s) {
    const int presented = modern_menu_host_present_canvas(host, renderer, draw_screen, s);
    host->backdrop_texture = nullptr;
    host->cpu_forced = 0;
    return presented;
}

// Copies the composed frame into the card texture; 1 copied, 0 not, -1 the render target could
// not be restored.
int copy_composed_to_card(modern_menu_host* host, SDL_Renderer* renderer) {
    const int32_t w = host->canvas_width, h = host->canvas_height;
    if (!host->composed_texture || !host->last_frame_composed) return 0;
    if (!host->card_texture || host->card_texture_width != w || host->card_texture_height != h) {
        if (host->card_texture) SDL_DestroyTexture(host->card_texture);
        host->card_texture_width = host->card_texture_height = 0;
        host->card_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
        if (!host->card_texture) return 0;
        host->card_texture_width = w;
        host->card_texture_height = h;
    }
    SDL_Texture* previous = SDL_GetRenderTarget(renderer);
    const bool copied = SDL_SetRenderTarget(renderer, host->card_texture) &&
                        SDL_SetTextureBlendMode(host->composed_texture, SDL_BLENDMODE_NONE) &&
                        SDL_RenderTexture(renderer, host->composed_texture, nullptr, nullptr);
    if (!SDL_SetRenderTarget(renderer, previous)) return -1;
    return copied ? 1 : 0;
}

// The reveal on a back end: the results composed without being shown, kept in the card
// texture, and the card presented over it. 1 presented, -1 failed, 0 when the software reveal
// must draw it instead.
int reveal_through_backend(modern_menu_host* host, SDL_Renderer* renderer, screen* s, uint32_t d) {
    if (!backend_in_use(host, renderer)) return 0;
    host->present_off = 1;
    host->fallback_off = 1;
    const int composed = modern_menu_host_present_canvas(host, renderer, draw_screen, s);
    host->present_off = 0;
    host->backdrop_texture = nullptr;
    const int copied = composed ? copy_composed_to_card(host, renderer) : 0;
    if (copied <= 0) {
        host->fallback_off = 0;
        return copied < 0 ? -1 : 0;
    }
    modern_menu_transition_view card{};
    card.pack = s->results->pack;
    card.label = s->results->title;
    card.detail = "Race complete";
    card.course = s->results->course;
    card.elapsed = d;
    card.total = reveal_ticks;
    card.kind = 2;
    card.gamepad = s->results->gamepad;
    card.transparent = 1;
    host->backdrop_texture = host->card_texture;
    host->backdrop_rect[0] = host->backdrop_rect[1] = 0.0f;
    host->backdrop_rect[2] = float(host->canvas_width);
    host->backdrop_rect[3] = float(host->canvas_height);
    screen over{};
    over.host = host;
    over.renderer = renderer;
    over.transition = &card;
    const int presented = modern_menu_host_present_canvas(host, renderer, draw_screen, &over);
    host->fallback_off = 0;
    host->backdrop_texture = nullptr;
    return presented ? 1 : 0;
}

struct pause_item {
    const char* label;
    uint32_t kind;
};

pause_item pause_item_of(uint8_t id) {
    switch (id) {
        case 1: return {"Continue", 0};
        case 2: return {"Restart", 1};
        case 3: return {"Change Course", 2};
        case 4: return {"Change Driver", 3};
        case 6: return {"Restart (uses a life)", 1};
        default: return {"Quit", 4};
    }
}

}  // namespace

int modern_menu_host_present_pause(modern_menu_host* host, SDL_Renderer* renderer, const orvane_software_frame* frame,
                                   int fit_scaling, const orvane_pause_menu* pause, const char* subtitle,
                                   const char* capture_name) {
    if (!host || !renderer || !pause || pause->item_count < 1 || pause->item_count > 5) return 0;
    frame_size size{};
    if (!measure(frame, &size)) return 0;
    const bool keep = host->pause_frames != 0 && host->pause_frozen_width == size.width &&
                      host->pause_frozen_height == size.height;
    if (!keep) {
        if (!freeze(host, frame, size)) return 0;
        host->pause_frozen_width = size.width;
        host->pause_frozen_height = size.height;
    }
    screen s = placed_screen(host, renderer, size, fit_scaling, keep);
    modern_menu_pause_view view{};
    view.subtitle = subtitle;
    for (uint32_t i = 0; i < pause->item_count; ++i) {
        const pause_item item = pause_item_of(pause->items[i]);
        view.item_labels[i] = item.label;
        view.item_kinds[i] = item.kind;
    }
    view.item_count = pause->item_count;
    view.selection = pause->cursor;
    view.tick = host->pause_frames++;
    view.gamepad = host->gamepad_glyphs;
    modern_menu_options_view graphics{};
    if (pause->graphics.open) {
        orvane_graphics_modern_options(&graphics, &pause->graphics);
        view.graphics_page = &graphics;
    }
    s.pause = &view;
    if (!present_screen(host, renderer, &s)) return 0;
    if (capture_name && host->pause_frames == 12) return modern_menu_host_capture(host, capture_name);
    return 1;
}

void modern_menu_host_pause_closed(modern_menu_host* host) {
    if (host) host->pause_frames = 0;
}

int modern_menu_host_present_results(modern_menu_host* host, SDL_Renderer* renderer,
                                     const orvane_software_frame* frame, int fit_scaling,
                                     const modern_menu_results_view* view, const char* capture_name) {
    if (!host || !renderer || !frame || !frame->pixels || !view) return 0;
    bool frozen_now = false;
    if (!host->results_frozen || view->refresh) {
        frame_size size{};
        if (!measure(frame, &size) || !freeze(host, frame, size)) return 0;
        host->results_frozen_width = size.width;
        host->results_frozen_height = size.height;
        host->pause_frozen_width = host->pause_frozen_height = 0;  // the buffer now holds the results' frame
        if (!host->results_frozen) host->results_start_tick = view->tick;
        host->results_frozen = 1;
        frozen_now = true;
    }
    const frame_size size{host->results_frozen_width, host->results_frozen_height,
                          float(frame->scale ? frame->scale : 1)};
    modern_menu_results_view copy = *view;
    copy.gamepad = host->gamepad_glyphs;
    if (capture_name != host->capture_name) {
        host->capture_name = capture_name;
        host->capture_start_tick = view->tick;
    }
    screen s = placed_screen(host, renderer, size, fit_scaling, !frozen_now);
    s.results = &copy;
    const uint32_t d = view->tick - host->results_start_tick;
    if (d >= reveal_ticks) {
        if (!present_screen(host, renderer, &s)) return 0;
        if (view->tick - host->capture_start_tick < 32u) return 1;
        return modern_menu_host_capture(host, capture_name);
    }
    // The reveal: a "Race complete" card slides off the results beneath it.
    const int card = reveal_through_backend(host, renderer, &s, d);
    if (card != 0) return card > 0 ? modern_menu_host_capture(host, "results-card-modern") : 0;
    s.over_texture = false;
    s.reveal = true;
    s.reveal_tick = d;
    host->cpu_forced = 1;
    if (!present_screen(host, renderer, &s)) return 0;
    return modern_menu_host_capture(host, "results-card-modern");
}

void modern_menu_host_results_closed(modern_menu_host* host) {
    if (!host) return;
    host->results_frozen = 0;
    host->capture_name = nullptr;
}

int modern_menu_host_present_transition(modern_menu_host* host, SDL_Renderer* renderer,
                                        const orvane_software_frame* frame, int fit_scaling,
                                        const modern_menu_transition_view* view, const char* capture_name) {
    if (!host || !renderer || !view) return 0;
    modern_menu_transition_view copy = *view;
    screen s{};
    s.host = host;
    s.renderer = renderer;
    if (frame) {
        // The frozen buffer belongs to the results while they are shown.
        frame_size size{};
        if (!frame->pixels || host->results_frozen) return 0;
        if (!measure(frame, &size) || !freeze(host, frame, size)) return 0;
        host->pause_frozen_width = host->pause_frozen_height = 0;
        s = placed_screen(host, renderer, size, fit_scaling, false);
    }
    s.transition = &copy;
    copy.gamepad = host->gamepad_glyphs;
    if (!present_screen(host, renderer, &s)) return 0;
    return modern_menu_host_capture(host, capture_name);
}
