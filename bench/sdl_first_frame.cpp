// A bare SDL3 program's first presented frame: from the start of main through SDL's video
// start-up, a 960x640 window, SDL's default renderer (or the one "--renderer NAME" names, so it
// can be the renderer the game's loading window has), one clear and one present. The start-up
// benchmark (menu_tour_startup.sh) sets the game's first loading frame and first menu frame
// beside it on the same video driver. With "--each" it also times every renderer the start-up
// window may try, each in a window of its own, so a slow failing attempt shows.
#include <chrono>
#include <cstdio>
#include <cstring>

#include <SDL3/SDL.h>

#include "platform/startup_timing.h"

namespace {

double ms_since(uint64_t start) { return static_cast<double>(orvane_startup_clock() - start) / 1e6; }

// Creates a renderer by name (null: SDL's choice), with the OpenGL ES version when `gles` is set.
SDL_Renderer* create(SDL_Window* window, const char* name, int gles) {
    if (gles) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, gles);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    }
    return SDL_CreateRenderer(window, name);
}

void time_each() {
    std::printf("render drivers SDL lists:");
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) std::printf(" %s", SDL_GetRenderDriver(i));
    std::printf("\n");
    const struct {
        const char* label;
        const char* name;
        int gles;
    } attempts[] = {{"gpu", "gpu", 0}, {"opengles2 (ES 3.0)", "opengles2", 3}, {"opengles2 (ES 2.0)", "opengles2", 2}, {"default", nullptr, 0}, {"software", "software", 0}};
    for (const auto& a : attempts) {
        SDL_GL_ResetAttributes();
        SDL_Window* window = SDL_CreateWindow("renderer attempt", 960, 640, SDL_WINDOW_HIDDEN);
        if (!window) continue;
        const uint64_t start = orvane_startup_clock();
        SDL_Renderer* renderer = create(window, a.name, a.gles);
        const double took = ms_since(start);
        std::printf("  %-20s %8.1f ms  %s\n", a.label, took, renderer ? SDL_GetRendererName(renderer) : "failed");
        if (renderer) SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t start = orvane_startup_clock();
    const char* renderer_name = nullptr;
    bool each = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--each") == 0) {
            each = true;
        } else if (std::strcmp(argv[i], "--renderer") == 0 && i + 1 < argc) {
            renderer_name = argv[++i];
        } else {
            std::fprintf(stderr, "usage: sdl_first_frame [--renderer NAME] [--each]\n");
            return 2;
        }
    }
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "sdl_first_frame: SDL did not start: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("first frame", 960, 640, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, renderer_name) : nullptr;
    const bool presented = renderer && SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255) && SDL_RenderClear(renderer) &&
                           SDL_RenderPresent(renderer);
    const double first = ms_since(start);
    if (!presented) {
        std::fprintf(stderr, "sdl_first_frame: no frame presented: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    std::printf("bare SDL3 first frame: %.1f ms (video driver %s, renderer %s)\n", first, SDL_GetCurrentVideoDriver(),
                SDL_GetRendererName(renderer));
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    if (each) time_each();
    SDL_Quit();
    return 0;
}
