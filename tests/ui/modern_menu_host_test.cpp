// The modern menu host on SDL's software renderer (no back end): canvas sizing, the glyph style
// from input events, the PPM write of the last frame with its failures, captures, and the
// presentation requests it refuses.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ui/modern_menu_host.h"

namespace {

// Gives each test a hidden 640 x 400 window with a software renderer, a zeroed host and its own
// directory. The host starts without a canvas, so tests that need a certain size set forced_width
// and forced_height before presenting.
class ModernMenuHost : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEO_DRIVER", "dummy", 1);
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO));
        window = SDL_CreateWindow("host", 640, 400, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr);
        renderer = SDL_CreateRenderer(window, "software");
        ASSERT_NE(renderer, nullptr);
        dir = std::filesystem::temp_directory_path() /
              ("tova_host_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // The host goes first because its canvas texture belongs to the renderer and would be
        // freed with it.
        modern_menu_host_close(&host);
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        SDL_Quit();
        std::filesystem::remove_all(dir);
    }

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    modern_menu_host host{};
    // A zeroed view is enough for a setup screen to be drawn, so the tests leave it as it is.
    modern_menu_setup_view view{};
    std::filesystem::path dir;
};

// Binary mode keeps the pixel bytes unchanged. A file that can't be opened gives an empty string,
// which then fails the comparisons of the caller.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Small outputs grow to the minimum sides and large ones shrink in steps of 3/4, keeping their
// shape. With the software budget 3840 x 2160 takes two steps: 2880 x 1620, then 2160 x 1215. The
// wide 20000 x 200 case ends at 150 high, so the minimum height of 200 isn't applied again after
// shrinking.
TEST(ModernMenuHostSize, OutputsBecomeCanvasesWithinTheirBudget) {
    constexpr int64_t backend = MODERN_MENU_HOST_BACKEND_PIXELS;
    struct {
        int32_t w, h;
        int64_t budget;
        int32_t expect_w, expect_h;
    } cases[] = {
        {200, 100, MODERN_MENU_HOST_SOFTWARE_PIXELS, 400, 200},  // width to 320 first, then height to 200
        {3840, 2160, MODERN_MENU_HOST_SOFTWARE_PIXELS, 2160, 1215},
        {3840, 2160, backend, 3840, 2160},
        {1280, 720, MODERN_MENU_HOST_SOFTWARE_PIXELS, 1280, 720},
        {20000, 200, backend, 15000, 150},  // above 16384 on a side: one 3/4 step
    };
    for (const auto& c : cases) {
        int32_t w = 0, h = 0;
        ASSERT_EQ(modern_menu_host_canvas_size(c.w, c.h, &w, &h, c.budget), 1) << c.w << "x" << c.h;
        EXPECT_EQ(w, c.expect_w) << c.w << "x" << c.h << " budget " << c.budget;
        EXPECT_EQ(h, c.expect_h) << c.w << "x" << c.h << " budget " << c.budget;
    }
    // A zero or negative side is refused with 0 instead of being raised to the minimum. These
    // calls also leave out the budget and use its default.
    int32_t w = 0, h = 0;
    EXPECT_EQ(modern_menu_host_canvas_size(0, 0, &w, &h), 0);
    EXPECT_EQ(modern_menu_host_canvas_size(640, -1, &w, &h), 0);
}

TEST_F(ModernMenuHost, ALargeOutputIsDrawnInSoftwareAtTheReducedSize) {
    // The canvas size follows the current render target, so a large texture stands in for a large
    // output while the window stays at 640 x 400.
    SDL_Texture* target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 3840, 2160);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(SDL_SetRenderTarget(renderer, target));
    ASSERT_EQ(modern_menu_host_present_setup(&host, renderer, &view), 1);
    EXPECT_EQ(host.canvas_width, 2160);
    EXPECT_EQ(host.canvas_height, 1215);
    EXPECT_EQ(host.draw_list, nullptr) << "the software renderer gets no back end";
    EXPECT_EQ(host.last_frame_composed, 0);
    // Without a back end the pixels lie in the canvas itself, so it is marked as holding the frame
    // and the frame isn't marked as composed.
    EXPECT_EQ(host.canvas_holds_frame, 1);
    // Puts the window back as target, so the texture is no longer in use when it is destroyed.
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_DestroyTexture(target);
}

// An axis must pass 16000 in either direction to switch to gamepad glyphs, so exactly 16000 does
// nothing. A small movement never switches back: that takes a key press, and releasing a key
// changes nothing.
TEST_F(ModernMenuHost, InputEventsChooseTheGlyphStyle) {
    struct {
        SDL_EventType type;
        int16_t axis;
        uint8_t before, after;
    } cases[] = {
        {SDL_EVENT_GAMEPAD_AXIS_MOTION, 16000, 0, 0},
        {SDL_EVENT_GAMEPAD_AXIS_MOTION, -16000, 0, 0},
        {SDL_EVENT_GAMEPAD_AXIS_MOTION, 16001, 0, 1},
        {SDL_EVENT_GAMEPAD_AXIS_MOTION, -16001, 0, 1},
        {SDL_EVENT_GAMEPAD_AXIS_MOTION, 100, 1, 1},
        {SDL_EVENT_GAMEPAD_BUTTON_DOWN, 0, 0, 1},
        {SDL_EVENT_KEY_DOWN, 0, 1, 0},
        {SDL_EVENT_KEY_UP, 0, 1, 1},
    };
    for (const auto& c : cases) {
        // Setting the style before each event makes the cases independent of their order.
        host.gamepad_glyphs = c.before;
        SDL_Event event{};
        event.type = c.type;
        // SDL_Event is a union, so this also writes into the button and key events. Their axis
        // value is 0 and the event is already zeroed, so nothing changes there.
        event.gaxis.value = c.axis;
        modern_menu_host_event(&host, &event);
        EXPECT_EQ(host.gamepad_glyphs, c.after) << "event " << c.type << " axis " << c.axis;
    }
    modern_menu_host_event(&host, nullptr);
    modern_menu_host_event(nullptr, nullptr);
}

TEST_F(ModernMenuHost, ThePpmHoldsTheForcedCanvasAndFailuresReturnZero) {
    const std::string path = (dir / "frame.ppm").string();
    // Without a presented frame the write must fail before it creates the file, which the next
    // check confirms.
    EXPECT_EQ(modern_menu_host_write_ppm(&host, path.c_str()), 0) << "no frame presented yet";
    EXPECT_FALSE(std::filesystem::exists(path));

    host.forced_width = 1280;
    host.forced_height = 720;
    ASSERT_EQ(modern_menu_host_present_setup(&host, renderer, &view), 1);
    ASSERT_EQ(modern_menu_host_write_ppm(&host, path.c_str()), 1);
    const std::string bytes = read_file(path);
    const std::string header = "P6\n1280 720\n255\n";
    ASSERT_EQ(bytes.substr(0, header.size()), header);
    // Three bytes per pixel: 1280 * 720 * 3 = 2764800.
    EXPECT_EQ(bytes.size() - header.size(), 2764800u);
    // The pixels are the presented canvas: a setup screen is not one flat colour.
    EXPECT_NE(bytes.find_first_not_of(bytes[header.size()], header.size()), std::string::npos);

    // On Linux this device opens normally but fails writes for lack of space. With buffered output
    // the error may appear only at the flush or close, so those results count too.
    EXPECT_EQ(modern_menu_host_write_ppm(&host, "/dev/full"), 0) << "a short write";
    // The parent directory doesn't exist, so the file can't be opened, and the host doesn't create
    // the directory.
    EXPECT_EQ(modern_menu_host_write_ppm(&host, (dir / "missing" / "x.ppm").string().c_str()), 0);
    EXPECT_EQ(modern_menu_host_write_ppm(&host, nullptr), 0);
    EXPECT_EQ(modern_menu_host_write_ppm(nullptr, path.c_str()), 0);
}

TEST_F(ModernMenuHost, ANamedCaptureWritesTheLastFrameOnlyWhenAsked) {
    // Clears a value inherited from the shell, which would otherwise switch captures on.
    unsetenv("TOVA_SCREEN_DIR");
    EXPECT_EQ(modern_menu_host_capture(&host, "setup-drop"), 1) << "switched off: nothing to do";
    host.forced_width = 640;
    host.forced_height = 360;
    ASSERT_EQ(modern_menu_host_present_setup(&host, renderer, &view), 1);
    // The variable is set after the frame was presented, so the capture must read it when called
    // and write the frame already held. A null name still counts as success.
    setenv("TOVA_SCREEN_DIR", dir.string().c_str(), 1);
    EXPECT_EQ(modern_menu_host_capture(&host, nullptr), 1);
    EXPECT_EQ(modern_menu_host_capture(&host, "host-setup"), 1);
    // The environment belongs to the whole process, so a value left behind would reach later
    // tests.
    unsetenv("TOVA_SCREEN_DIR");
    EXPECT_EQ(read_file(dir / "host-setup.ppm").substr(0, 14), "P6\n640 360\n255");
}

TEST_F(ModernMenuHost, RefusedRequestsAndAResetKeepTheMenu) {
    EXPECT_EQ(modern_menu_host_present(&host, renderer, nullptr), 0);
    EXPECT_EQ(modern_menu_host_present_setup(&host, renderer, nullptr), 0);
    EXPECT_EQ(modern_menu_host_present_canvas(&host, renderer, nullptr, nullptr), 0);
    EXPECT_EQ(modern_menu_host_present_layer(&host, renderer, nullptr, nullptr), 0);
    EXPECT_EQ(modern_menu_host_present_setup(&host, nullptr, &view), 0);
    EXPECT_EQ(modern_menu_host_present_setup(nullptr, renderer, &view), 0);
    EXPECT_EQ(modern_menu_host_driver_model(nullptr), nullptr);

    // A canvas callback draws the whole screen; its failure fails the frame.
    auto red = [](modern_menu*, ui_canvas* canvas, void*) -> int {
        ui_canvas_clear(canvas, 0xFFFF0000u);
        return 1;
    };
    // Returns 0 without drawing, to show that the callback's result becomes the result of the
    // present call.
    auto failing = [](modern_menu*, ui_canvas*, void*) -> int { return 0; };
    host.forced_width = 320;
    host.forced_height = 200;
    ASSERT_EQ(modern_menu_host_present_canvas(&host, renderer, red, nullptr), 1);
    EXPECT_EQ(host.canvas_pixels[0], 0xFFFF0000u);
    EXPECT_EQ(modern_menu_host_present_canvas(&host, renderer, failing, nullptr), 0);

    modern_menu* menu = host.menu;
    SDL_Event event{};
    // A device reset makes textures unusable, so the host drops its canvas texture and marks the
    // back end as not ready. The menu holds its own state and must keep the same address.
    event.type = SDL_EVENT_RENDER_DEVICE_RESET;
    modern_menu_host_event(&host, &event);
    EXPECT_EQ(host.canvas_texture, nullptr);
    EXPECT_EQ(host.backend_ready, 0);
    EXPECT_EQ(host.menu, menu) << "the menu outlives a reset";
    // Presenting again proves that the host makes a new texture after the reset. It also comes
    // before content_changed, so the flag is cleared after a frame was really held.
    EXPECT_EQ(modern_menu_host_present_canvas(&host, renderer, red, nullptr), 1);
    modern_menu_host_content_changed(&host);
    modern_menu_host_content_changed(nullptr);
    EXPECT_EQ(host.canvas_holds_frame, 0);
}

}  // namespace
