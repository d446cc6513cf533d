// The GPU UI back end on the "gpu" renderer (Vulkan through lavapipe under Xvfb): a list drawn
// through the UI fragment shader equals the software canvas exactly for clears, rectangles and
// tints and within a small tolerance on anti-aliased edges; the bounded image cache, the preflight
// and the draw rules. Without a device the program reports skipped (exit 77), never passed.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "canvas/ui_canvas.h"
#include "canvas/ui_draw_list.h"
#include "canvas/ui_shapes.h"
#include "ui/ui_backend_scenes.h"
#include "ui/ui_gpu.h"

// The X11 session's D-Bus library keeps one buffer until exit; not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libvulkan_lvp.so\nleak:libLLVM\nleak:libgallium\n"; }

namespace {

using namespace ui_backend_test;

struct display {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    ui_gpu* gpu = nullptr;
};

display& shared() {
    static display d;
    return d;
}

class GpuEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        display& d = shared();
        // Keeps the software Vulkan driver mapped after the loader lets it go, so the driver's
        // own allocations stay attributable (and suppressed) in the leak report.
        dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
        if (SDL_Init(SDL_INIT_VIDEO) && SDL_CreateWindowAndRenderer("gpu ui", W, H, SDL_WINDOW_HIDDEN, &d.window, &d.renderer)) {
            SDL_DestroyRenderer(d.renderer);
            d.renderer = SDL_CreateRenderer(d.window, "gpu");
        }
        char error[256] = {};
        if (d.renderer) d.gpu = ui_gpu_create(d.renderer, error, sizeof error);
        if (!d.gpu) {
            std::printf("skipped: no SDL GPU device (Vulkan)\n");
            std::fflush(stdout);
            std::exit(77);
        }
    }
    void TearDown() override {
        display& d = shared();
        ui_gpu_close(d.gpu);
        if (d.renderer) SDL_DestroyRenderer(d.renderer);
        if (d.window) SDL_DestroyWindow(d.window);
        SDL_Quit();
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new GpuEnvironment);

// Draws the prepared list into a W*k x H*k target texture and reads it back as ARGB.
std::vector<uint32_t> gpu_pixels(const ui_draw_list* list, int k, std::string* error_out = nullptr) {
    display& d = shared();
    std::vector<uint32_t> pixels;
    SDL_Texture* target = SDL_CreateTexture(d.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, W * k, H * k);
    if (!target) return pixels;
    char error[256] = {};
    SDL_SetRenderTarget(d.renderer, target);
    SDL_SetRenderDrawColor(d.renderer, 0, 0, 0, 255);
    SDL_RenderClear(d.renderer);
    const float destination[4] = {0, 0, float(W * k), float(H * k)};
    if (ui_gpu_prepare(d.gpu, list, W, H, error, sizeof error) && ui_gpu_draw(d.gpu, destination, error, sizeof error))
        pixels = read_argb(d.renderer, W * k, H * k);
    if (error_out) *error_out = error;
    SDL_SetRenderTarget(d.renderer, nullptr);
    SDL_DestroyTexture(target);
    return pixels;
}

int worst_difference(const std::vector<uint32_t>& gpu, const std::vector<uint32_t>& soft) {
    int worst = 0;
    for (size_t i = 0; i < soft.size(); ++i) worst = std::max(worst, channel_difference(gpu[i], soft[i]));
    return worst;
}

void shape_scene(ui_canvas* c) {
    ui_canvas_clear(c, 0xFF102030u);
    ui_paint paint{};
    ui_paint_solid(&paint, 0xFFF0A020u);
    ui_fill_round_rect(c, &paint, 4.5f, 4.25f, 40.0f, 20.0f, 6.0f, 0.0f, 1.0f, 1.0f);
    ui_paint_solid(&paint, 0xC040C0F0u);
    ui_fill_circle(c, &paint, 70.0f, 20.0f, 14.5f, 1.0f, 0.8f);
    ui_fill_ellipse(c, &paint, 24.0f, 46.0f, 18.0f, 9.0f, 1.0f, 1.0f);
    ui_stroke_circle(c, 0xFFFFFFFFu, 70.0f, 48.0f, 12.0f, 3.0f, 1.0f);
    const float triangle[] = {50.0f, 60.0f, 60.0f, 34.0f, 90.0f, 62.0f};
    ui_paint_linear(&paint, 0xFFFF0000u, 0xFF0000FFu, 50.0f, 0.0f, 90.0f, 0.0f);
    ui_fill_convex(c, triangle, 3, &paint, 1.0f, 1.0f);
    ui_stroke_round_rect(c, 0xFF80FF80u, 2.0f, 30.0f, 44.0f, 30.0f, 5.0f, 0.0f, 2.0f, 1.0f);
}

TEST(UiGpuDisplay, ClearsRectanglesAndTintsAreExact) {
    recorded r;
    record(exact_scene, &r);
    std::string error;
    const auto pixels = gpu_pixels(r.list, 1, &error);
    ASSERT_EQ(pixels.size(), r.software.size()) << error;
    EXPECT_EQ(worst_difference(pixels, r.software), 0);
    // Twice the prepared size: every quad and clip scaled by 2.
    const auto twice = gpu_pixels(r.list, 2, &error);
    ASSERT_EQ(twice.size(), r.software.size() * 4) << error;
    int worst = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            worst = std::max(worst, channel_difference(twice[size_t((2 * y + 1) * 2 * W + 2 * x + 1)], r.software[size_t(y * W + x)]));
    EXPECT_EQ(worst, 0);
}

TEST(UiGpuDisplay, ShapesAndImagesMatchWithinEdgeTolerance) {
    for (scene s : {shape_scene, image_scene}) {
        recorded r;
        record(s, &r);
        std::string error;
        const auto pixels = gpu_pixels(r.list, 1, &error);
        ASSERT_EQ(pixels.size(), r.software.size()) << error;
        EXPECT_LE(worst_difference(pixels, r.software), 24);
        size_t off = 0;
        for (size_t i = 0; i < pixels.size(); ++i) off += channel_difference(pixels[i], r.software[i]) > 2;
        EXPECT_LE(off, pixels.size() / 20);  // differences stay on edges
    }
    // A silhouette with tint 0x80FF0000 over black: premultiplied red 128 on opaque texels.
    recorded r;
    record(image_scene, &r);
    const auto pixels = gpu_pixels(r.list, 1);
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(pixels[size_t(20 * W + 60)] & 0x00FFFFFFu, 0x00800000u);
}

TEST(UiGpuDisplay, PreflightAndImageFailures) {
    display& d = shared();
    char error[256] = {};
    ui_draw_command clear{};
    clear.kind = UI_DRAW_CLEAR;
    clear.clip_x1 = W;
    clear.clip_y1 = H;
    ui_draw_list list = bare_list(&clear, 1);
    EXPECT_EQ(ui_gpu_prepare(d.gpu, &list, 16385, 10, error, sizeof error), 0);
    EXPECT_STREQ(error, "GPU UI: preflight: invalid or incomplete UI command list");
    std::strcpy(list.error, "full");
    EXPECT_EQ(ui_gpu_prepare(d.gpu, &list, W, H, error, sizeof error), 0);
    EXPECT_STREQ(error, "GPU UI: preflight: invalid or incomplete UI command list");

    static std::vector<uint32_t> wide(4097, 0xFFFFFFFFu);
    static const ui_image wide_image{wide.data(), 4097, 1};
    ui_draw_command image{};
    image.kind = UI_DRAW_IMAGE;
    image.clip_x1 = W;
    image.clip_y1 = H;
    image.image = ui_draw_image_params{&wide_image, 0, 0, 4097, 1, 0, 0, 10, 10, 1, 0, 0, 0xFFFFFFFFu};
    list = bare_list(&image, 1);
    EXPECT_EQ(ui_gpu_prepare(d.gpu, &list, W, H, error, sizeof error), 0);
    EXPECT_STREQ(error, "GPU UI: command resources: invalid image dimensions");
    const float destination[4] = {0, 0, W, H};
    EXPECT_EQ(ui_gpu_draw(d.gpu, destination, error, sizeof error), 0);  // failed prepare: nothing

    // 1024 distinct images and the white one in one frame exhaust the cache.
    static std::vector<uint32_t> pixels(1024);
    static std::vector<ui_image> images(1024);
    std::vector<ui_draw_command> commands(1024);
    for (uint32_t i = 0; i < 1024; ++i) {
        pixels[i] = 0xFF000000u | i;
        images[i] = ui_image{&pixels[i], 1, 1};
        commands[i].kind = UI_DRAW_IMAGE;
        commands[i].clip_x1 = W;
        commands[i].clip_y1 = H;
        commands[i].image = ui_draw_image_params{&images[i], 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0xFFFFFFFFu};
    }
    list = bare_list(commands.data(), 1024);
    EXPECT_EQ(ui_gpu_prepare(d.gpu, &list, W, H, error, sizeof error), 0);
    EXPECT_STREQ(error, "GPU UI: command resources: frame exhausts bounded GPU UI image cache");
    // One fewer fits, evicting older frames' images as needed.
    list = bare_list(commands.data(), 1023);
    EXPECT_EQ(ui_gpu_prepare(d.gpu, &list, W, H, error, sizeof error), 1) << error;
    ui_gpu_forget_images(d.gpu);
}

TEST(UiGpuDisplay, OnePrepareDrawsOnceAndImagesUploadOnce) {
    display& d = shared();
    ui_gpu_forget_images(d.gpu);
    recorded r;
    record(image_scene, &r);
    char error[256] = {};
    const float destination[4] = {0, 0, W, H};
    EXPECT_EQ(ui_gpu_draw(d.gpu, destination, error, sizeof error), 0);  // no prepare yet
    ASSERT_EQ(ui_gpu_prepare(d.gpu, r.list, W, H, error, sizeof error), 1) << error;
    EXPECT_EQ(ui_gpu_uploaded_bytes(d.gpu), 4u + 16u * 4u);  // the white image and the 4 x 4 image
    EXPECT_EQ(ui_gpu_draw(d.gpu, destination, error, sizeof error), 1) << error;
    EXPECT_EQ(ui_gpu_draw(d.gpu, destination, error, sizeof error), 0);
    ASSERT_EQ(ui_gpu_prepare(d.gpu, r.list, W, H, error, sizeof error), 1) << error;
    EXPECT_EQ(ui_gpu_uploaded_bytes(d.gpu), 0u);

    // Off-range or empty destinations draw nothing and write no text.
    const float off_range[4] = {70000, 0, W, H}, no_area[4] = {0, 0, 0, H};
    for (const float* bad : {off_range, no_area}) {
        char quiet[64] = {};
        ASSERT_EQ(ui_gpu_prepare(d.gpu, r.list, W, H, error, sizeof error), 1);
        EXPECT_EQ(ui_gpu_draw(d.gpu, bad, quiet, sizeof quiet), 0);
        EXPECT_STREQ(quiet, "");
    }
    // An empty list is prepared with nothing to draw.
    ui_draw_list empty = bare_list(nullptr, 0);
    EXPECT_EQ(ui_gpu_prepare(d.gpu, &empty, W, H, error, sizeof error), 1);
    EXPECT_EQ(ui_gpu_draw(d.gpu, destination, error, sizeof error), 1);
    EXPECT_EQ(ui_gpu_uploaded_bytes(nullptr), 0u);
}

TEST(UiGpuDisplay, SoftwareRendererHasNoDevice) {
    SDL_Surface* surface = SDL_CreateSurface(8, 8, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr);
    char error[128] = {};
    EXPECT_EQ(ui_gpu_create(renderer, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "GPU UI: device: renderer has no shared SDL_GPU device");
    EXPECT_EQ(ui_gpu_create(nullptr, error, sizeof error), nullptr);
    SDL_DestroyRenderer(renderer);
    SDL_DestroySurface(surface);
}

}  // namespace
