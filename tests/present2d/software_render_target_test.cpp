/*
 * Checks how a software frame reaches the screen: its placement and scaling in the output, the
 * frame width chosen for an output's shape, and what a resize of the render target keeps or
 * replaces. A placement case picks an output size, resizes the target, fills the frame, presents
 * it and then measures the picture read back from the renderer. The fixture owns the window,
 * renderer, output texture and target, which the helpers and cases share.
 */
#include "present2d/software_render_target.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include "platform/touch_overlay.h"
#include "frame/software_frame.h"

namespace {

// An offscreen window with the "software" renderer; each case draws into a target texture of the
// output size it needs and reads the picture back.
class FramePresentation : public ::testing::Test {
protected:
    // The driver hint has to be set before SDL_Init, which picks the video driver, and override
    // priority makes it win over an environment setting. The touch overlay is turned off last so
    // that its drawing can't widen the box that picture() measures.
    void SetUp() override {
        SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "offscreen", SDL_HINT_OVERRIDE);
        // A plain window surface: an accelerated one would load GL libraries that never free their memory.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        window = SDL_CreateWindow("frame test", 1280, 720, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        renderer = SDL_CreateRenderer(window, "software");
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        orvane_mobile_touch_configure(0);
    }
    // Runs even when an assertion in SetUp failed, hence the null checks. Textures go before the
    // renderer because destroying a renderer also frees its textures, and the window outlives the
    // renderer that draws to it.
    void TearDown() override {
        orvane_software_render_target_close(&target);
        if (output) SDL_DestroyTexture(output);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    void use_output(int w, int h) {
        if (output) SDL_DestroyTexture(output);
        output = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
        ASSERT_NE(output, nullptr) << SDL_GetError();
        ASSERT_TRUE(SDL_SetRenderTarget(renderer, output));
    }
    // The bounding box of the non-black pixels of the presented output.
    SDL_Rect picture() {
        // Reads the current render target, so it has to follow the present. The surface stays in
        // last for at(), and the caller destroys it; another call overwrites the pointer without
        // freeing the old surface.
        SDL_Surface* read = SDL_RenderReadPixels(renderer, nullptr);
        EXPECT_NE(read, nullptr) << SDL_GetError();
        SDL_Surface* argb = SDL_ConvertSurface(read, SDL_PIXELFORMAT_ARGB8888);
        SDL_DestroySurface(read);
        // Starting from an inverted box makes an all-black picture come out with a negative size,
        // for example 0 - 1280 = -1280 wide, so it can't match an expected rectangle.
        int x0 = argb->w, y0 = argb->h, x1 = -1, y1 = -1;
        for (int y = 0; y < argb->h; ++y)
            for (int x = 0; x < argb->w; ++x) {
                // The pitch is in bytes and may include padding, so rows are stepped by pitch / 4
                // pixels and not by the width.
                const uint32_t p = static_cast<const uint32_t*>(argb->pixels)[y * (argb->pitch / 4) + x];
                if (p != 0xFF000000u) {
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
            }
        last = argb;
        return SDL_Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }
    uint32_t at(int x, int y) const { return static_cast<const uint32_t*>(last->pixels)[y * (last->pitch / 4) + x]; }
    // Gives logical pixel (x, y) a grey level from 1 to 200. Level 0 is left out so that no frame
    // pixel is mistaken for the black border, and neighbours differ so that a shifted or blended
    // block shows. The top byte stays 0, which lets a case see the present set it.
    void fill_pattern() {
        orvane_software_frame& f = target.frame;
        for (size_t y = 0; y < f.height; ++y)
            for (size_t x = 0; x < f.width; ++x)
                orvane_software_frame_rect(&f, x, y, 1, 1, 0x00010101u * static_cast<uint32_t>(1 + (x + y) % 200));
    }
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* output = nullptr;
    SDL_Surface* last = nullptr;
    orvane_software_render_target target{};
};

TEST_F(FramePresentation, IntegerScalingCentresWholeBlocks) {
    use_output(1280, 720);
    // The largest whole factor that fits is min(1280 / 240, 720 / 160) = min(5, 4) = 4, giving 960
    // x 640 with margins of 160 and 40. The frame's own scale of 2 doesn't change this size on
    // screen.
    ASSERT_EQ(orvane_software_render_target_resize(renderer, &target, 240, 160, 2, 0), 1);
    fill_pattern();
    ASSERT_EQ(orvane_software_frame_present(renderer, target.texture, &target.frame, 0), 1) << SDL_GetError();
    const SDL_Rect r = picture();
    EXPECT_EQ(r.x, 160);
    EXPECT_EQ(r.y, 40);
    EXPECT_EQ(r.w, 960);
    EXPECT_EQ(r.h, 640);
    // Logical pixel (x, y) is a 4 x 4 block of its own colour, opaque.
    for (int y : {0, 1, 77, 159})
        for (int x : {0, 1, 120, 239}) {
            const uint32_t colour = 0xFF000000u | 0x00010101u * static_cast<uint32_t>(1 + (x + y) % 200);
            for (int dy = 0; dy < 4; ++dy)
                for (int dx = 0; dx < 4; ++dx) ASSERT_EQ(at(160 + 4 * x + dx, 40 + 4 * y + dy), colour) << x << "," << y;
        }
    EXPECT_EQ(at(0, 0), 0xFF000000u);
    EXPECT_EQ(at(1279, 719), 0xFF000000u);
    // The frame itself now holds opaque pixels.
    EXPECT_EQ(target.frame.pixels[0] >> 24, 0xFFu);
    SDL_DestroySurface(last);
}

TEST_F(FramePresentation, FitAndSmallOutputs) {
    use_output(1280, 720);
    ASSERT_EQ(orvane_software_render_target_resize(renderer, &target, 240, 160, 2, 0), 1);
    orvane_software_frame_clear(&target.frame, 0x00FFFFFF);
    // A last argument of 1 allows a fractional factor: 720 / 160 = 4.5 gives 1080 x 720 and side
    // margins of 100.
    ASSERT_EQ(orvane_software_frame_present(renderer, target.texture, &target.frame, 1), 1);
    SDL_Rect r = picture();
    SDL_DestroySurface(last);
    EXPECT_EQ(r.x, 100);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.w, 1080);
    EXPECT_EQ(r.h, 720);

    use_output(200, 100);
    ASSERT_EQ(orvane_software_render_target_resize(renderer, &target, 240, 160, 1, 0), 1);
    orvane_software_frame_clear(&target.frame, 0x00FFFFFF);
    // No whole factor fits 240 x 160 into 200 x 100, so even integer mode shrinks the picture: 100
    // / 160 = 0.625 gives 150 x 100, centred at x = 25.
    ASSERT_EQ(orvane_software_frame_present(renderer, target.texture, &target.frame, 0), 1);
    r = picture();
    SDL_DestroySurface(last);
    EXPECT_EQ(r.x, 25);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.w, 150);
    EXPECT_EQ(r.h, 100);
}

TEST_F(FramePresentation, PresentsToTheWindowAndFailsOnBadArguments) {
    // There is no use_output() call here, so the present goes to the window itself.
    ASSERT_EQ(orvane_software_render_target_resize(renderer, &target, 240, 160, 1, 1), 1);
    EXPECT_EQ(orvane_software_frame_present(renderer, target.texture, &target.frame, 0), 1) << SDL_GetError();
    EXPECT_EQ(orvane_software_frame_present(nullptr, target.texture, &target.frame, 0), 0);
    EXPECT_EQ(orvane_software_frame_present(renderer, nullptr, &target.frame, 0), 0);
    EXPECT_EQ(orvane_software_frame_present(renderer, target.texture, nullptr, 0), 0);
    // With the touch overlay on, the present draws it over the frame.
    orvane_mobile_touch_configure(1);
    EXPECT_EQ(orvane_software_frame_present(renderer, target.texture, &target.frame, 0), 1) << SDL_GetError();
    orvane_mobile_touch_close();
    orvane_mobile_touch_configure(0);
}

TEST_F(FramePresentation, WindowWidthFollowsTheOutputAspect) {
    const struct {
        int w, h;
        uint16_t configured;
        // With 0 configured, the width is 160 rows times the output aspect: 1920 x 1080 gives
        // 284.4, cut to 284. 1024 x 768 gives 213 and is raised to 240, while 5120 x 720 gives
        // 1137 and is held at 1024. A configured 300 is used as it stands.
        size_t width;
    } cases[] = {{1920, 1080, 0, 284}, {1024, 768, 0, 240}, {5120, 720, 0, 1024}, {1024, 768, 300, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        use_output(c.w, c.h);
        EXPECT_EQ(orvane_software_frame_window_width(renderer, c.configured), c.width);
    }
    EXPECT_EQ(orvane_software_frame_window_width(nullptr, 0), 240u);
}

TEST_F(FramePresentation, RefusedResizesKeepTheTarget) {
    ASSERT_EQ(orvane_software_render_target_resize(renderer, &target, 240, 160, 2, 0), 1);
    // This marker pixel tells a kept buffer from a cleared or replaced one in the checks below.
    target.frame.pixels[5] = 0x12345678;
    target.frame.artwork_lod = 2;
    SDL_Texture* texture = target.texture;
    uint32_t* pixels = target.frame.pixels;
    const struct {
        size_t w, h;
        unsigned scale;
    } refused[] = {{2049, 160, 1}, {240, 0, 1}, {240, 160, 9}, {0, 160, 1}, {240, 641, 1}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.w);
        EXPECT_EQ(orvane_software_render_target_resize(renderer, &target, c.w, c.h, c.scale, 0), 0);
        EXPECT_EQ(target.texture, texture);
        EXPECT_EQ(target.frame.pixels, pixels);
        EXPECT_EQ(target.frame.width, 240u);
        EXPECT_EQ(target.frame.pixels[5], 0x12345678u);
    }
    EXPECT_EQ(orvane_software_render_target_resize(nullptr, &target, 240, 160, 2, 0), 0);
    // The same size only changes the filter.
    ASSERT_EQ(orvane_software_render_target_resize(renderer, &target, 240, 160, 2, 1), 1);
    EXPECT_EQ(target.texture, texture);
    EXPECT_EQ(target.frame.pixels[5], 0x12345678u);
    SDL_ScaleMode mode = SDL_SCALEMODE_NEAREST;
    ASSERT_TRUE(SDL_GetTextureScaleMode(target.texture, &mode));
    EXPECT_EQ(mode, SDL_SCALEMODE_LINEAR);
    // A new size gives fresh zeroed pixels and keeps the carried settings.
    ASSERT_EQ(orvane_software_render_target_resize(renderer, &target, 284, 160, 0, 0), 1);
    EXPECT_EQ(target.frame.width, 284u);
    EXPECT_EQ(target.frame.scale, 1);
    EXPECT_EQ(target.frame.artwork_lod, 2);
    EXPECT_EQ(target.frame.pixels[5], 0u);
    float w = 0, h = 0;
    ASSERT_TRUE(SDL_GetTextureSize(target.texture, &w, &h));
    EXPECT_EQ(w, 284.0f);
    EXPECT_EQ(h, 160.0f);
    EXPECT_EQ(target.texture->format, SDL_PIXELFORMAT_ARGB8888);
    orvane_software_render_target_close(&target);
    EXPECT_EQ(target.frame.pixels, nullptr);
    EXPECT_EQ(target.texture, nullptr);
    // Closing a closed target or a null one has to be harmless, as TearDown closes this target
    // once more.
    orvane_software_render_target_close(&target);
    orvane_software_render_target_close(nullptr);
}

}  // namespace
