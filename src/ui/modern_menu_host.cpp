#include "ui/modern_menu_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/startup_timing.h"
#include "platform/touch_overlay.h"

namespace {

// Software canvases stay below this many pixels.
constexpr int64_t software_budget = 3686400;
constexpr int32_t largest_side = 16384;

// Grows the canvas pixels and the texture for the canvas size.
int prepare(modern_menu_host* host, SDL_Renderer* renderer) {
    int32_t width = host->forced_width, height = host->forced_height;
    if (width < 1 || height < 1) {
        int w = 0, h = 0;
        if (!SDL_GetCurrentRenderOutputSize(renderer, &w, &h) || w <= 0 || h <= 0) return 0;
        if (!modern_menu_host_canvas_size(w, h, &width, &height)) return 0;
    }
    size_t needed = size_t(width) * size_t(height);
    if (needed > host->canvas_capacity) {
        auto* grown = static_cast<uint32_t*>(std::realloc(host->canvas_pixels, needed * sizeof(uint32_t)));
        if (!grown) return 0;
        host->canvas_pixels = grown;
        host->canvas_capacity = needed;
    }
    host->canvas_width = width;
    host->canvas_height = height;
    if (host->last_renderer != renderer && host->canvas_texture) {
        // A texture belongs to the renderer that made it.
        SDL_DestroyTexture(host->canvas_texture);
        host->canvas_texture = nullptr;
    }
    if (!host->canvas_texture || host->texture_width != width || host->texture_height != height) {
        if (host->canvas_texture) SDL_DestroyTexture(host->canvas_texture);
        host->canvas_texture =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
        host->texture_width = host->texture_height = 0;
        if (!host->canvas_texture) return 0;
        SDL_SetTextureScaleMode(host->canvas_texture, SDL_SCALEMODE_LINEAR);
        SDL_SetTextureBlendMode(host->canvas_texture, SDL_BLENDMODE_NONE);
        host->texture_width = width;
        host->texture_height = height;
    }
    host->last_renderer = renderer;
    return 1;
}

int show(modern_menu_host* host, SDL_Renderer* renderer) {
    if (!SDL_UpdateTexture(host->canvas_texture, nullptr, host->canvas_pixels, host->canvas_width * 4)) return 0;
    int w = 0, h = 0;
    if (!SDL_GetCurrentRenderOutputSize(renderer, &w, &h)) return 0;
    float scale = std::min(float(w) / float(host->canvas_width), float(h) / float(host->canvas_height));
    SDL_FRect destination{(float(w) - float(host->canvas_width) * scale) / 2.0f,
                          (float(h) - float(host->canvas_height) * scale) / 2.0f, float(host->canvas_width) * scale,
                          float(host->canvas_height) * scale};
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    if (!SDL_RenderClear(renderer)) return 0;
    if (!SDL_RenderTexture(renderer, host->canvas_texture, nullptr, &destination)) return 0;
    if (!orvane_mobile_touch_draw(renderer)) return 0;
    return SDL_RenderPresent(renderer) ? 1 : 0;
}

}  // namespace

int modern_menu_host_canvas_size(int32_t output_width, int32_t output_height, int32_t* width, int32_t* height) {
    if (output_width <= 0 || output_height <= 0 || !width || !height) return 0;
    int64_t w = output_width, h = output_height;
    if (w < 320) {
        h = (h * 320 + w - 1) / w;
        w = 320;
    }
    if (h < 200) {
        w = (w * 200 + h - 1) / h;
        h = 200;
    }
    while (w > largest_side || h > largest_side || w * h > software_budget) {
        w = w * 3 / 4;
        h = h * 3 / 4;
    }
    if (w < 1 || h < 1) return 0;
    *width = int32_t(w);
    *height = int32_t(h);
    return 1;
}

int modern_menu_host_present_setup(modern_menu_host* host, SDL_Renderer* renderer, const modern_menu_setup_view* view) {
    if (!host || !renderer || !view) return 0;
    if (!host->menu && !(host->menu = modern_menu_create())) return 0;
    if (!prepare(host, renderer)) return 0;
    ui_canvas canvas;
    ui_canvas_init(&canvas, host->canvas_pixels, host->canvas_width, host->canvas_height, host->canvas_width);
    if (!modern_menu_render_setup(host->menu, view, &canvas)) return 0;
    static bool reported = false;
    if (!reported) {
        reported = true;
        orvane_startup_mark("first menu artwork/fonts");
    }
    return show(host, renderer);
}

void modern_menu_host_event(modern_menu_host* host, const SDL_Event* event) {
    if (!host || !event) return;
    if (event->type != SDL_EVENT_RENDER_DEVICE_RESET && event->type != SDL_EVENT_RENDER_TARGETS_RESET) return;
    if (host->canvas_texture) SDL_DestroyTexture(host->canvas_texture);
    host->canvas_texture = nullptr;
    host->texture_width = host->texture_height = 0;
}

void modern_menu_host_close(modern_menu_host* host) {
    if (!host) return;
    if (host->canvas_texture) SDL_DestroyTexture(host->canvas_texture);
    modern_menu_destroy(host->menu);
    std::free(host->canvas_pixels);
    *host = modern_menu_host{};
}
