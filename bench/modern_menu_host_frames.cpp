// Times the modern title menu and character page at 1280 x 720 presented through the modern menu
// host: in software (the "software" renderer), through the geometry back end ("opengl" and
// "opengles2") and through the GPU back end ("gpu", e.g. lavapipe). Renderers the display does not
// offer are reported as skipped. Run under `xvfb-run -a env SDL_VIDEO_DRIVER=x11` for the
// accelerated ones. Frames are presented into a 1280 x 720 off-screen target. Prints milliseconds
// per presented frame.
// usage: bench_modern_menu_host_frames MENUS_PACK [FRAMES]
#include <SDL3/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/bench_short.h"
#include "support/fixture_pack.h"
#include "ui/modern_menu_host.h"
#include "ui/modern_picture_states.h"

namespace {

using clock_type = std::chrono::steady_clock;

const modern_pictures::state* find_state(const char* slug) {
    for (const modern_pictures::state& s : modern_pictures::states())
        if (std::strcmp(s.slug, slug) == 0) return &s;
    return nullptr;
}

const char* backend_name(const modern_menu_host& host) {
    if (host.gpu) return "GPU back end";
    if (host.geometry) return "geometry back end";
    return "software";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: bench_modern_menu_host_frames MENUS_PACK [FRAMES]\n");
        return 2;
    }
    const int frames = argc == 3 ? std::atoi(argv[2]) : bench_count(120, 4);
    if (frames < 1) {
        std::fprintf(stderr, "bench_modern_menu_host_frames: FRAMES must be a positive number\n");
        return 2;
    }
    const auto file = fixture_pack_load(argv[1]);
    if (file->status != 0) {
        std::fprintf(stderr, "bench_modern_menu_host_frames: %s is not a readable pack\n", argv[1]);
        return 1;
    }
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "bench_modern_menu_host_frames: SDL: %s\n", SDL_GetError());
        return 1;
    }
    const char* pages[2] = {"title-menu", "character-ready"};
    const char* renderers[4] = {"software", "opengl", "opengles2", "gpu"};
    int failures = 0;
    for (const char* renderer_name : renderers) {
        SDL_Window* window = SDL_CreateWindow("bench", 1280, 720, SDL_WINDOW_HIDDEN);
        SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, renderer_name) : nullptr;
        if (!renderer) {
            std::printf("%s: skipped (%s)\n", renderer_name, SDL_GetError());
            if (window) SDL_DestroyWindow(window);
            continue;
        }
        SDL_SetRenderVSync(renderer, 0);
        // Frames go to an off-screen target: a hidden window has nothing to present to (the GPU
        // renderer cannot acquire its swapchain), and the host then flushes instead of presenting.
        SDL_Texture* target =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 1280, 720);
        if (!target || !SDL_SetRenderTarget(renderer, target)) {
            std::printf("%s: skipped (no render target: %s)\n", renderer_name, SDL_GetError());
            if (target) SDL_DestroyTexture(target);
            SDL_DestroyRenderer(renderer);
            SDL_DestroyWindow(window);
            continue;
        }
        for (const char* slug : pages) {
            const modern_pictures::state* state = find_state(slug);
            modern_pictures::configured configured;
            const auto flow = state ? modern_pictures::drive(&file->view, configured, *state) : nullptr;
            if (!flow) {
                std::fprintf(stderr, "bench_modern_menu_host_frames: %s cannot be driven\n", slug);
                ++failures;
                continue;
            }
            modern_menu_host host{};
            host.forced_width = 1280;
            host.forced_height = 720;
            modern_menu_frame frame{};
            frame.pack = &file->view;
            frame.flow = flow.get();
            bool ok = true;
            for (int i = 0; ok && i < 8; ++i) ok = modern_menu_host_present(&host, renderer, &frame) == 1;
            SDL_FlushRenderer(renderer);
            const auto start = clock_type::now();
            for (int i = 0; ok && i < frames; ++i) ok = modern_menu_host_present(&host, renderer, &frame) == 1;
            // Reading one pixel back waits for the queued work, so the time covers the drawing.
            SDL_Surface* one = SDL_RenderReadPixels(renderer, nullptr);
            SDL_DestroySurface(one);
            const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
            if (!ok) {
                std::fprintf(stderr, "bench_modern_menu_host_frames: %s on %s: presentation failed: %s\n", slug,
                             renderer_name, SDL_GetError());
                ++failures;
            } else {
                std::printf("%s %s (%s): %.3f ms/frame over %d frames\n", renderer_name, slug, backend_name(host),
                            ms / frames, frames);
            }
            modern_menu_host_close(&host);
        }
        SDL_SetRenderTarget(renderer, nullptr);
        SDL_DestroyTexture(target);
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
    }
    SDL_Quit();
    return failures == 0 ? 0 : 1;
}
