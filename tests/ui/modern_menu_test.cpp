/*
 * Checks the loading screen and first-run setup drawing by rendering into plain pixel buffers and
 * looking at return values and pixels, without comparing against stored pictures. The loading
 * tests share a fixture that fills its buffer with a marker colour, so a pixel still holding that
 * value counts as untouched. The last argument of the loading renderer picks the layer: 0 draws
 * the static one, 1 the live one. Setup screens are tested with a menu and canvas of their own.
 */
#include "ui/modern_menu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// One canvas size and the rectangle expected for it, in the order the function writes its four
// values: left, top, right, bottom.
struct rect_case {
    int32_t width, height;
    int32_t left, top, right, bottom;
};

// The live area is the design box (396, 406)-(1524, 936) placed like the rest of the screen:
// scaled by min(w / 1920, h / 1080) and centred.
TEST(ModernMenuLoading, LiveRectangleFollowsTheDesignSpace) {
    const rect_case cases[] = {
        {1920, 1080, 396, 406, 1524, 936},   // the design size itself
        {960, 540, 198, 203, 762, 468},      // half size
        {2560, 1080, 716, 406, 1844, 936},   // wider: centred with 320 on each side
        {1920, 1280, 396, 506, 1524, 1036},  // taller: centred with 100 above and below
    };
    // For 2560 x 1080 the scale is min(1.33, 1) = 1, leaving 2560 - 1920 = 640 spare columns; half
    // of them shift left from 396 to 716 and right from 1524 to 1844.
    for (const rect_case& c : cases) {
        // No expected edge is negative, so an element the call leaves unwritten fails its
        // comparison.
        int32_t rect[4] = {-1, -1, -1, -1};
        modern_menu_loading_live_rect(c.width, c.height, rect);
        EXPECT_EQ(rect[0], c.left) << c.width << "x" << c.height;
        EXPECT_EQ(rect[1], c.top) << c.width << "x" << c.height;
        EXPECT_EQ(rect[2], c.right) << c.width << "x" << c.height;
        EXPECT_EQ(rect[3], c.bottom) << c.width << "x" << c.height;
    }
    // Starting from sevens shows that a zero width still overwrites the rectangle, besides
    // returning 0.
    int32_t empty[4] = {7, 7, 7, 7};
    EXPECT_EQ(modern_menu_loading_live_rect(0, 100, empty), 0.0f);
    EXPECT_EQ(empty[0] + empty[1] + empty[2] + empty[3], 0);
}

class LoadingDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        menu_ = modern_menu_create();
        ASSERT_NE(menu_, nullptr);
        // The canvas draws straight into this storage, so the vector must keep its size once the
        // canvas is initialised.
        pixels_.assign(size_t(width_) * height_, sentinel_);
        ui_canvas_init(&canvas_, pixels_.data(), width_, height_, 0);
        view_.title = "Starting your game";
        view_.step_names = names_;
        view_.step_count = 2;
        view_.cancellable = 1;
    }
    void TearDown() override { modern_menu_destroy(menu_); }

    static constexpr int32_t width_ = 640, height_ = 360;
    static constexpr uint32_t sentinel_ = 0x12345678;
    const char* names_[2] = {"Reading game data", "Checking game data"};
    modern_menu* menu_ = nullptr;
    std::vector<uint32_t> pixels_;
    ui_canvas canvas_{};
    modern_menu_loading_view view_{};
};

TEST_F(LoadingDrawing, LiveLayerStaysInsideItsRectangle) {
    ASSERT_EQ(modern_menu_render_loading(menu_, &view_, &canvas_, 1), 1);
    int32_t rect[4];
    modern_menu_loading_live_rect(width_, height_, rect);
    for (int32_t y = 0; y < height_; ++y)
        for (int32_t x = 0; x < width_; ++x) {
            // Right and bottom are exclusive, so the pixel at rect[2] or rect[3] must already be
            // untouched.
            bool inside = x >= rect[0] && x < rect[2] && y >= rect[1] && y < rect[3];
            uint32_t pixel = pixels_[size_t(y) * width_ + x];
            if (!inside) { ASSERT_EQ(pixel, sentinel_) << x << "," << y; }
        }
    // The live layer is drawn over the static pixels the shell restores: inside, the progress
    // bar's trough (design 484..1436 x 820..858, a third of that here) covers its whole box.
    for (int32_t y = 275; y < 285; ++y)
        for (int32_t x = 166; x < 474; ++x) ASSERT_NE(pixels_[size_t(y) * width_ + x], sentinel_) << x << "," << y;
}

TEST_F(LoadingDrawing, StaticLayerCoversTheCanvasAndShowsTheCancelState) {
    ASSERT_EQ(modern_menu_render_loading(menu_, &view_, &canvas_, 0), 1);
    for (uint32_t pixel : pixels_) ASSERT_NE(pixel, sentinel_);
    // Later draws reuse pixels_, so the picture for cancel_state 0 has to be copied before the
    // loop overwrites it.
    std::vector<uint32_t> offered = pixels_;
    std::vector<std::vector<uint32_t>> footers;
    for (uint32_t state : {1u, 2u}) {
        view_.cancel_state = state;
        ASSERT_EQ(modern_menu_render_loading(menu_, &view_, &canvas_, 0), 1);
        footers.push_back(pixels_);
    }
    EXPECT_NE(offered, footers[0]);     // "Cancelling..."
    EXPECT_NE(footers[0], footers[1]);  // "Closing after the current step..."
}

TEST_F(LoadingDrawing, RefusesWhatItCannotDraw) {
    EXPECT_EQ(modern_menu_render_loading(nullptr, &view_, &canvas_, 0), 0);
    EXPECT_EQ(modern_menu_render_loading(menu_, nullptr, &canvas_, 0), 0);
    EXPECT_EQ(modern_menu_render_loading(menu_, &view_, nullptr, 0), 0);
    // A copy keeps view_ valid for the canvas checks below, so each refusal there has a single
    // cause.
    modern_menu_loading_view unnamed = view_;
    unnamed.step_names = nullptr;
    EXPECT_EQ(modern_menu_render_loading(menu_, &unnamed, &canvas_, 1), 0);
    unnamed.step_count = 0;  // no steps need no names
    EXPECT_EQ(modern_menu_render_loading(menu_, &unnamed, &canvas_, 1), 1);
    ui_canvas narrow = canvas_;
    // Stride counts pixels per row: at 639 for a width of 640, each row would run into the next.
    narrow.stride = width_ - 1;
    EXPECT_EQ(modern_menu_render_loading(menu_, &view_, &narrow, 0), 0);
    ui_canvas empty{};
    ui_canvas_init(&empty, pixels_.data(), 0, height_, 0);
    EXPECT_EQ(modern_menu_render_loading(menu_, &view_, &empty, 0), 0);
}

TEST(ModernMenuSetup, DrawsTheFourScreensOnly) {
    modern_menu* menu = modern_menu_create();
    ASSERT_NE(menu, nullptr);
    std::vector<uint32_t> pixels(320 * 200, 0);
    ui_canvas canvas;
    ui_canvas_init(&canvas, pixels.data(), 320, 200, 0);
    modern_menu_setup_view view{};
    // Rows 1 and 2 keep null labels from the zeroed view, and the screens must still draw.
    view.row_count = 3;
    view.rows[0].label = "Drift Extras";
    for (uint32_t screen = 0; screen < 4; ++screen) {
        view.screen = screen;
        EXPECT_EQ(modern_menu_render_setup(menu, &view, &canvas), 1) << screen;
    }
    view.screen = 4;
    EXPECT_EQ(modern_menu_render_setup(menu, &view, &canvas), 0);
    ui_canvas_init(&canvas, pixels.data(), 320, 0, 0);
    // Back to a valid screen, so that only the zero height can cause the refusal.
    view.screen = 0;
    EXPECT_EQ(modern_menu_render_setup(menu, &view, &canvas), 0);
    // The checks after creation are all non-fatal, so a failing one still reaches this release.
    modern_menu_destroy(menu);
}

}  // namespace
