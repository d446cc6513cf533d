// The race screens through the menu host on SDL's software renderer: the frozen race frame, its
// placement, the pause capture, the results reveal and the transitions refused while results
// hold the frozen frame.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/software_frame.h"
#include "frontend/pause_menu.h"
#include "present2d/screen_capture.h"
#include "ui/modern_menu_host.h"

namespace {

// The low byte is 0x40, far below the 0xE0 that the reveal test asks of the white card, so one
// pixel tells race and card apart. It also differs from the black around the picture.
constexpr uint32_t race_colour = 0xFF20C040u;

class RaceHost : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL picks its video driver during SDL_Init, so the variable must be set first. The dummy
        // driver lets the tests run without a display.
        setenv("SDL_VIDEO_DRIVER", "dummy", 1);
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO));
        window = SDL_CreateWindow("race", 1000, 700, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr);
        renderer = SDL_CreateRenderer(window, "software");
        ASSERT_NE(renderer, nullptr);
        // The process id and the test name keep captures apart when tests run in parallel, so an
        // exists() check can't see another test's file.
        dir = std::filesystem::temp_directory_path() /
              ("tova_race_host_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        setenv("TOVA_SCREEN_DIR", dir.c_str(), 1);
        orvane_screen_capture_reset();
        use_frame(240, 160, race_colour);
        pause.item_count = 3;
        pause.items[0] = 1;
        pause.items[1] = 2;
        pause.items[2] = 5;
    }
    // GoogleTest calls this even after a failed ASSERT in SetUp, which is why the pointers start
    // as null. The host is closed before the renderer because it holds a texture, and
    // SDL_DestroyRenderer frees the textures that belong to it.
    void TearDown() override {
        unsetenv("TOVA_SCREEN_DIR");
        modern_menu_host_close(&host);
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        SDL_Quit();
        std::filesystem::remove_all(dir);
    }
    // The frame only points into the pixels vector. assign may move that storage, so the frame is
    // rebuilt each time, and a new size or colour must go through here rather than through pixels
    // directly.
    void use_frame(size_t w, size_t h, uint32_t colour) {
        pixels.assign(w * h, colour & 0x00FFFFFFu);  // the copy makes every pixel opaque
        frame = orvane_software_frame{};
        frame.pixels = pixels.data();
        frame.width = w;
        frame.height = h;
        frame.scale = 1;
    }
    // Rows follow each other without padding, so the index is y * canvas_width + x. Nothing is
    // range checked: call it after a successful present and with a point inside the canvas.
    uint32_t canvas_at(int32_t x, int32_t y) const {
        return host.canvas_pixels[size_t(y) * size_t(host.canvas_width) + size_t(x)];
    }
    // The tests compare canvas pixels with race_colour exactly, so the view is marked no_veil.
    // Only the tick changes between calls.
    modern_menu_results_view plain_results(uint32_t tick) const {
        modern_menu_results_view v{};
        v.no_veil = 1;
        v.tick = tick;
        return v;
    }

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    modern_menu_host host{};
    std::vector<uint32_t> pixels;
    orvane_software_frame frame{};
    orvane_pause_menu pause{};
    std::filesystem::path dir;
};

TEST_F(RaceHost, PauseFreezesTheFrameOncePerPauseAndSize) {
    // An empty list and one of six items are both refused before the accepted pause of three items
    // below.
    for (uint8_t count : {uint8_t(0), uint8_t(6)}) {
        orvane_pause_menu bad = pause;
        bad.item_count = count;
        EXPECT_EQ(modern_menu_host_present_pause(&host, renderer, &frame, 0, &bad, nullptr, nullptr), 0);
    }
    ASSERT_EQ(modern_menu_host_present_pause(&host, renderer, &frame, 0, &pause, nullptr, nullptr), 1);
    EXPECT_EQ(host.frozen_pixels[0], race_colour);
    // Same size, other colour: if the host copied the frame on each call, pixel 0 would now be
    // 0xFF0000FF.
    use_frame(240, 160, 0xFF0000FFu);
    ASSERT_EQ(modern_menu_host_present_pause(&host, renderer, &frame, 0, &pause, nullptr, nullptr), 1);
    EXPECT_EQ(host.frozen_pixels[0], race_colour) << "the first frame of the pause stays";
    use_frame(480, 320, 0xFF0000FFu);
    ASSERT_EQ(modern_menu_host_present_pause(&host, renderer, &frame, 0, &pause, nullptr, nullptr), 1);
    EXPECT_EQ(host.frozen_pixels[0], 0xFF0000FFu) << "a new size freezes again";
    // The size stays at 480 x 320, so the new colour can reach frozen_pixels only because the
    // pause was closed in between.
    use_frame(480, 320, 0xFFFF0000u);
    modern_menu_host_pause_closed(&host);
    ASSERT_EQ(modern_menu_host_present_pause(&host, renderer, &frame, 0, &pause, nullptr, nullptr), 1);
    EXPECT_EQ(host.frozen_pixels[0], 0xFFFF0000u) << "a new pause freezes again";
}

TEST_F(RaceHost, PauseCaptureIsWrittenAtTheTwelfthFrameOnly) {
    const std::filesystem::path capture = dir / "pause-modern.ppm";
    // Eleven frames leave no file and the twelfth writes it. The count runs over presented frames,
    // as the tick argument stays 0 throughout.
    for (int i = 1; i <= 11; ++i)
        ASSERT_EQ(modern_menu_host_present_pause(&host, renderer, &frame, 0, &pause, "Paused", "pause-modern"), 1);
    EXPECT_FALSE(std::filesystem::exists(capture));
    ASSERT_EQ(modern_menu_host_present_pause(&host, renderer, &frame, 0, &pause, "Paused", "pause-modern"), 1);
    ASSERT_TRUE(std::filesystem::exists(capture));
    // With the file removed, a second write during frames 13 to 17 would show up as a new file.
    std::filesystem::remove(capture);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(modern_menu_host_present_pause(&host, renderer, &frame, 0, &pause, "Paused", "pause-modern"), 1);
    EXPECT_FALSE(std::filesystem::exists(capture));
}

TEST_F(RaceHost, WholeNumberFitPlacesTheRaceCentred) {
    // 240 x 160 on 1000 x 700 shows four times enlarged: 960 x 640 at (20, 30).
    modern_menu_results_view v = plain_results(0);
    ASSERT_EQ(modern_menu_host_present_results(&host, renderer, &frame, 0, &v, nullptr), 1);
    // The first call at tick 0 starts the reveal. Sixteen ticks later the card is gone and the
    // race pixels can be read.
    v.tick = 16;
    ASSERT_EQ(modern_menu_host_present_results(&host, renderer, &frame, 0, &v, nullptr), 1);
    ASSERT_EQ(host.canvas_width, 1000);
    ASSERT_EQ(host.canvas_height, 700);
    // The picture covers columns 20 to 979, since 20 + 960 = 980 is the first column after it. The
    // four reads test both edges from inside and outside.
    EXPECT_EQ(canvas_at(20, 350), race_colour);
    EXPECT_EQ(canvas_at(979, 350), race_colour);
    EXPECT_EQ(canvas_at(19, 350), 0xFF000000u);
    EXPECT_EQ(canvas_at(980, 350), 0xFF000000u);
}

TEST_F(RaceHost, ResultsRevealLastsSixteenTicks) {
    const std::filesystem::path card = dir / "results-card-modern.ppm";
    // Starting at 100 rather than 0 shows that the reveal is measured from the first presented
    // tick, not from the tick's own value.
    modern_menu_results_view v = plain_results(100);
    for (uint32_t d = 0; d < 16; ++d) {
        v.tick = 100 + d;
        ASSERT_EQ(modern_menu_host_present_results(&host, renderer, &frame, 0, &v, nullptr), 1) << d;
        if (d == 0) {
            EXPECT_GT(canvas_at(500, 330) & 0xFFu, 0xE0u) << "the white card covers the middle";
        }
    }
    // The reveal wrote this capture although the calls passed a null name. Removing it proves that
    // the plain frame at tick 116 doesn't write it again.
    EXPECT_TRUE(std::filesystem::exists(card));
    std::filesystem::remove(card);
    v.tick = 116;
    ASSERT_EQ(modern_menu_host_present_results(&host, renderer, &frame, 0, &v, nullptr), 1);
    EXPECT_EQ(canvas_at(500, 330), race_colour) << "plain results at 16";
    EXPECT_FALSE(std::filesystem::exists(card));
}

TEST_F(RaceHost, TransitionsWithARaceFrameWaitForTheResultsToClose) {
    modern_menu_transition_view card{};
    card.total = 60;
    card.kind = 1;
    modern_menu_results_view v = plain_results(0);
    ASSERT_EQ(modern_menu_host_present_results(&host, renderer, &frame, 0, &v, nullptr), 1);
    // The results still hold the frozen frame, so a transition that brings its own race frame is
    // refused. The next call passes no frame, has nothing to freeze and goes through.
    EXPECT_EQ(modern_menu_host_present_transition(&host, renderer, &frame, 0, &card, nullptr), 0);
    EXPECT_EQ(modern_menu_host_present_transition(&host, renderer, nullptr, 0, &card, nullptr), 1);
    // Closing the results releases the frozen frame, and the request refused above is then
    // accepted.
    modern_menu_host_results_closed(&host);
    EXPECT_EQ(modern_menu_host_present_transition(&host, renderer, &frame, 0, &card, "intro-card"), 1);
    EXPECT_TRUE(std::filesystem::exists(dir / "intro-card.ppm"));
    EXPECT_EQ(modern_menu_host_present_transition(&host, nullptr, &frame, 0, &card, nullptr), 0);
}

}  // namespace
