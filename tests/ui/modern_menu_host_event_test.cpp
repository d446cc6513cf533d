// The modern menu host's event handling: a reset render device drops the canvas texture so the
// next presentation makes it again; other events leave it alone; null is harmless.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>

#include "ui/modern_menu_host.h"

namespace {

TEST(ModernMenuHostEvent, DeviceResetDropsTheCanvasTexture) {
    setenv("SDL_VIDEO_DRIVER", "dummy", 1);
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO));
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    ASSERT_TRUE(SDL_CreateWindowAndRenderer("event", 640, 400, 0, &window, &renderer));
    modern_menu_host host{};
    modern_menu_setup_view view{};
    ASSERT_EQ(modern_menu_host_present_setup(&host, renderer, &view), 1);
    ASSERT_NE(host.canvas_texture, nullptr);

    SDL_Event event{};
    event.type = SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED;
    modern_menu_host_event(&host, &event);
    EXPECT_NE(host.canvas_texture, nullptr);
    modern_menu_host_event(&host, nullptr);
    modern_menu_host_event(nullptr, &event);

    event.type = SDL_EVENT_RENDER_DEVICE_RESET;
    modern_menu_host_event(&host, &event);
    EXPECT_EQ(host.canvas_texture, nullptr);
    EXPECT_EQ(host.texture_width, 0);
    EXPECT_EQ(modern_menu_host_present_setup(&host, renderer, &view), 1);
    EXPECT_NE(host.canvas_texture, nullptr);

    modern_menu_host_close(&host);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace
