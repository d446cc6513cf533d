// The modern menu host with a back end, on SDL's "opengl" renderer under Xvfb (the geometry back
// end): a large output keeps its size, the compositor line prints once per driver, a
// back end that cannot prepare falls back to software (or fails with fallback off), and composed
// frames match the software drawing of the same screens: the setup screens and the menu pages of
// menus.pack (TOVA_MENUS_PACK); the race screens over the race texture match their software
// pictures, the results reveal through the card texture matches the software reveal, and a race
// frame the back end cannot take is drawn in software with its line printed once per back-end
// choice. Without the renderer the program reports skipped (exit 77), never passed.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "canvas/ui_text.h"
#include "frame/software_frame.h"
#include "frontend/pause_menu.h"
#include "present2d/screen_capture.h"
#include "support/fixture_pack.h"
#include "ui/modern_menu_host.h"
#include "ui/modern_picture_states.h"
#include "ui/ui_backend_scenes.h"
#include "ui/ui_geometry.h"

// The X11 session's and the GL driver's own buffers live until exit; not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libLLVM\nleak:libgallium\nleak:libGLX_mesa\nleak:libEGL_mesa\nleak:libglapi\n"
           "leak:libX11\nleak:swrast_dri\nleak:libxcb\n";
}

namespace {
bool failing_prepare = false;
bool failing_race_uploads = false;  // uploads into 240 x 160 textures (the race frame's) fail
}  // namespace

// SDL_UpdateTexture, failing for the race frame's texture with a reason of its own.
extern "C" bool __real_SDL_UpdateTexture(SDL_Texture*, const SDL_Rect*, const void*, int);
extern "C" bool __wrap_SDL_UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch) {
    float w = 0, h = 0;
    if (failing_race_uploads && SDL_GetTextureSize(texture, &w, &h) && w == 240 && h == 160)
        return SDL_SetError("test: refused");
    return __real_SDL_UpdateTexture(texture, rect, pixels, pitch);
}

extern "C" int __real__Z19ui_geometry_prepareP11ui_geometryPK12ui_draw_listiiPcm(ui_geometry*, const ui_draw_list*,
                                                                                 int32_t, int32_t, char*, size_t);
extern "C" int __wrap__Z19ui_geometry_prepareP11ui_geometryPK12ui_draw_listiiPcm(ui_geometry* g,
                                                                                 const ui_draw_list* list,
                                                                                 int32_t w, int32_t h, char* error,
                                                                                 size_t size) {
    if (failing_prepare) {
        std::snprintf(error, size, "Geometry UI: test: refused");
        return 0;
    }
    return __real__Z19ui_geometry_prepareP11ui_geometryPK12ui_draw_listiiPcm(g, list, w, h, error, size);
}

namespace {

SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;

class GlEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        dlopen("swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        if (SDL_Init(SDL_INIT_VIDEO)) {
            window = SDL_CreateWindow("host", 1280, 720, SDL_WINDOW_HIDDEN);
            renderer = window ? SDL_CreateRenderer(window, "opengl") : nullptr;
        }
        if (!renderer) {
            std::printf("skipped: no SDL GL renderer (opengl)\n");
            std::fflush(stdout);
            std::exit(77);
        }
    }
    void TearDown() override {
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        ui_font_release();
        SDL_Quit();
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new GlEnvironment);

class ModernMenuHostDisplay : public ::testing::Test {
protected:
    void TearDown() override {
        failing_prepare = false;
        failing_race_uploads = false;
        SDL_SetRenderTarget(renderer, nullptr);
        if (target) SDL_DestroyTexture(target);
        modern_menu_host_close(&host);
    }
    void fresh_host(int w, int h) {
        modern_menu_host_close(&host);
        host.forced_width = w;
        host.forced_height = h;
    }
    void target_of(int w, int h) {
        target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(SDL_SetRenderTarget(renderer, target));
    }
    // Presents and returns what the host printed on stdout and stderr.
    int present(std::string* out, std::string* err) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        int result = modern_menu_host_present_setup(&host, renderer, &view);
        *out = ::testing::internal::GetCapturedStdout();
        *err = ::testing::internal::GetCapturedStderr();
        return result;
    }

    modern_menu_host host{};
    modern_menu_setup_view view{};
    SDL_Texture* target = nullptr;
};

// The state drawn in software on a fresh menu; 1 when drawn.
int software_picture(const orvane_asset_pack* pack, const modern_pictures::state& s, std::vector<uint32_t>& out,
                     int w, int h) {
    modern_menu* menu = modern_menu_create();
    const int drawn = modern_pictures::draw(pack, s, menu, out, w, h);
    modern_menu_destroy(menu);
    return drawn;
}

size_t count(const std::string& text, const std::string& line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

TEST_F(ModernMenuHostDisplay, ALargeOutputKeepsItsSizeAndTheCompositorLinePrintsOnce) {
    target_of(3840, 2160);
    std::string out, err;
    ASSERT_EQ(present(&out, &err), 1) << err;
    EXPECT_EQ(host.canvas_width, 3840);
    EXPECT_EQ(host.canvas_height, 2160);
    EXPECT_EQ(host.last_frame_composed, 1);
    EXPECT_EQ(host.canvas_holds_frame, 0);
    const std::string line = "GPU UI compositor: driver=opengl commands=";
    EXPECT_EQ(out.rfind(line, 0), 0u) << out;
    EXPECT_NE(out.find(" full_canvas_upload=0\n"), std::string::npos) << out;
    ASSERT_EQ(present(&out, &err), 1);
    EXPECT_EQ(count(out, line), 0u) << "printed once";

    SDL_Event event{};
    event.type = SDL_EVENT_RENDER_DEVICE_RESET;
    modern_menu_host_event(&host, &event);
    EXPECT_EQ(host.draw_list, nullptr);
    ASSERT_EQ(present(&out, &err), 1);
    EXPECT_EQ(count(out, line), 0u) << "the same driver chosen again prints nothing: " << out;
    // Another host (a race's pause screens, the first-run window) on the same driver neither.
    modern_menu_host other{};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(modern_menu_host_present_setup(&other, renderer, &view), 1);
    EXPECT_EQ(count(::testing::internal::GetCapturedStdout(), line), 0u);
    modern_menu_host_close(&other);
}

TEST_F(ModernMenuHostDisplay, AFailingPrepareFallsBackToSoftwareOnceOrFailsWithFallbackOff) {
    target_of(1280, 720);
    failing_prepare = true;
    std::string out, err;
    ASSERT_EQ(present(&out, &err), 1) << err;
    EXPECT_EQ(err, "GPU UI fallback: Geometry UI: test: refused \n");
    EXPECT_EQ(host.last_frame_composed, 0);
    EXPECT_EQ(host.canvas_holds_frame, 1) << "the software frame is in the CPU pixels";
    EXPECT_EQ(host.cpu_forced, 0) << "the next frame tries the back end again";
    ASSERT_EQ(present(&out, &err), 1);
    EXPECT_EQ(err, "") << "the reason prints once";

    host.fallback_off = 1;
    EXPECT_EQ(present(&out, &err), 0);
    failing_prepare = false;
    ASSERT_EQ(present(&out, &err), 1);
    EXPECT_EQ(host.last_frame_composed, 1);
}

// The composed frame, read back through the PPM, against the software drawing of the same
// screen on a fresh menu.
TEST_F(ModernMenuHostDisplay, ComposedSetupScreensMatchTheirSoftwareFrames) {
    constexpr int W = 1280, H = 720;
    const std::filesystem::path ppm =
        std::filesystem::temp_directory_path() / ("tova_host_display_" + std::to_string(::getpid()) + ".ppm");
    for (uint32_t screen = 0; screen < 4; ++screen) {
        modern_menu_host_close(&host);
        host.forced_width = W;
        host.forced_height = H;
        view = modern_menu_setup_view{};
        view.screen = screen;
        view.tick = 600;
        view.status = "Checking the game file";
        ASSERT_EQ(modern_menu_host_present_setup(&host, renderer, &view), 1) << screen;
        ASSERT_EQ(host.last_frame_composed, 1) << screen;
        ASSERT_EQ(modern_menu_host_write_ppm(&host, ppm.string().c_str()), 1);
        std::ifstream in(ppm, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string header = "P6\n1280 720\n255\n";
        ASSERT_EQ(bytes.size(), header.size() + size_t(W) * H * 3);

        std::vector<uint32_t> reference(size_t(W) * H);
        modern_menu* menu = modern_menu_create();
        ui_canvas canvas;
        ui_canvas_init(&canvas, reference.data(), W, H, W);
        ASSERT_EQ(modern_menu_render_setup(menu, &view, &canvas), 1);
        modern_menu_destroy(menu);

        size_t far = 0;
        for (size_t i = 0; i < reference.size(); ++i) {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + header.size() + i * 3);
            const uint32_t composed = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            if (ui_backend_test::channel_difference(composed, reference[i]) > 48) ++far;
        }
        // Edges of shapes and glyphs are where the back end may differ; areas must agree.
        EXPECT_LT(far, reference.size() / 100) << "screen " << screen;
    }
    std::filesystem::remove(ppm);
}

// Menu pages drawn through the host as a canvas request, primed at their entry as the picture
// states are, against the same state drawn in software on a fresh menu.
struct page_request {
    const orvane_asset_pack* pack;
    const modern_pictures::state* state;
};

int draw_page(modern_menu* menu, ui_canvas* canvas, void* context) {
    const auto* r = static_cast<const page_request*>(context);
    return modern_pictures::draw_page(r->pack, *r->state, menu, canvas);
}

TEST_F(ModernMenuHostDisplay, ComposedMenuPagesMatchTheirSoftwareFrames) {
    const char* path = std::getenv("TOVA_MENUS_PACK");
    ASSERT_NE(path, nullptr) << "TOVA_MENUS_PACK is not set";
    const auto file = fixture_pack_load(path);
    ASSERT_EQ(file->status, 0);
    constexpr int W = 1280, H = 720;
    const std::filesystem::path ppm =
        std::filesystem::temp_directory_path() / ("tova_host_pages_" + std::to_string(::getpid()) + ".ppm");
    size_t compared = 0;
    for (const modern_pictures::state& s : modern_pictures::states()) {
        // Race screens are drawn over a frozen race frame by the race presenters, not as pages.
        if (s.loading || s.setup >= 0 || s.race) continue;
        SCOPED_TRACE(s.slug);
        std::vector<uint32_t> reference;
        ASSERT_EQ(software_picture(&file->view, s, reference, W, H), 1);
        fresh_host(W, H);
        page_request request{&file->view, &s};
        ASSERT_EQ(modern_menu_host_present_canvas(&host, renderer, draw_page, &request), 1);
        ASSERT_EQ(host.last_frame_composed, 1);
        ASSERT_EQ(modern_menu_host_write_ppm(&host, ppm.string().c_str()), 1);
        std::ifstream in(ppm, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t header = std::string("P6\n1280 720\n255\n").size();
        ASSERT_EQ(bytes.size(), header + size_t(W) * H * 3);
        size_t far = 0;
        for (size_t i = 0; i < reference.size(); ++i) {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + header + i * 3);
            const uint32_t composed = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            if (ui_backend_test::channel_difference(composed, reference[i]) > 48) ++far;
        }
        EXPECT_LT(far, reference.size() / 100);
        ++compared;
    }
    EXPECT_GT(compared, 0u);
    std::filesystem::remove(ppm);
}

// The composed PPM against a software picture: a pixel is far when a channel lies more than 48
// outside the range of its reference neighbourhood (the race texture is filtered, the software
// drawing samples the nearest pixel). Fewer than 1 in 100 may be far; none of the `must` points
// (canvas pixels) may be more than 48 from the reference in any channel.
void expect_near(modern_menu_host* host, const std::vector<uint32_t>& reference, int W, int H,
                 const std::vector<std::pair<int, int>>& must = {}) {
    const std::filesystem::path ppm =
        std::filesystem::temp_directory_path() / ("tova_host_race_" + std::to_string(::getpid()) + ".ppm");
    ASSERT_EQ(modern_menu_host_write_ppm(host, ppm.string().c_str()), 1);
    std::ifstream in(ppm, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(ppm);
    const std::string header = "P6\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
    ASSERT_EQ(bytes.size(), header.size() + size_t(W) * H * 3);
    size_t far = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + header.size() + (size_t(y) * W + x) * 3);
            const uint32_t composed = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            if (ui_backend_test::channel_difference(composed, reference[size_t(y) * W + x]) <= 48) continue;
            int worst = 0;
            for (int c = 0; c < 3; ++c) {
                int low = 255, high = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int sx = std::clamp(x + dx, 0, W - 1), sy = std::clamp(y + dy, 0, H - 1);
                        const int v = int(reference[size_t(sy) * W + sx] >> (16 - 8 * c) & 0xFF);
                        low = std::min(low, v);
                        high = std::max(high, v);
                    }
                worst = std::max({worst, low - int(p[c]), int(p[c]) - high});
            }
            if (worst > 48) ++far;
        }
    }
    EXPECT_LT(far, reference.size() / 100);
    for (const auto& [x, y] : must) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + header.size() + (size_t(y) * W + x) * 3);
        const uint32_t composed = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        EXPECT_LE(ui_backend_test::channel_difference(composed, reference[size_t(y) * W + x]), 48)
            << "at " << x << "," << y << std::hex << ": " << composed << " against " << reference[size_t(y) * W + x];
    }
}

// A race frame of the pictures' made-up race.
struct race_frame {
    std::vector<uint32_t> pixels;
    orvane_software_frame frame{};
    explicit race_frame(int32_t width) : pixels(modern_pictures::frozen_frame(width)) {
        frame.pixels = pixels.data();
        frame.width = size_t(width);
        frame.height = 160;
        frame.scale = 1;
    }
};

// The race pictures' views, presented through the race presenters with the back end: the race
// frame goes in as the race texture beneath the transparent UI. Their clocks run as the
// pictures' do: pause frame 200 then 240, results revealed at 300 and plain at 340.
TEST_F(ModernMenuHostDisplay, RaceScreensOverTheRaceTextureMatchTheirSoftwarePictures) {
    const char* path = std::getenv("TOVA_MENUS_PACK");
    ASSERT_NE(path, nullptr) << "TOVA_MENUS_PACK is not set";
    const auto file = fixture_pack_load(path);
    ASSERT_EQ(file->status, 0);
    constexpr int W = 1280, H = 720;
    size_t compared = 0;
    for (const modern_pictures::state& s : modern_pictures::states()) {
        // The graphics page's rows come from the pause menu's own state, not the pictures' view.
        if (!s.race || (s.race == 1 && s.variant == 0)) continue;
        SCOPED_TRACE(s.slug);
        std::vector<uint32_t> reference;
        ASSERT_EQ(software_picture(&file->view, s, reference, W, H), 1);
        fresh_host(W, H);
        race_frame race(s.frozen_width);
        if (s.race == 1) {
            orvane_pause_menu pause{};
            pause.item_count = uint8_t(s.variant);
            for (uint8_t i = 0; i < 5; ++i) pause.items[i] = uint8_t(i + 1);
            pause.cursor = uint8_t(s.variant - 1);
            host.pause_frames = 200;
            ASSERT_EQ(modern_menu_host_present_pause(&host, renderer, &race.frame, 0, &pause, "Time Trial", nullptr), 1);
            host.pause_frames = 240;
            ASSERT_EQ(modern_menu_host_present_pause(&host, renderer, &race.frame, 0, &pause, "Time Trial", nullptr), 1);
        } else if (s.race == 2) {
            const orvane_asset_pack* pack = s.mod_3d ? modern_pictures::with_mod_3d(&file->view) : &file->view;
            ASSERT_NE(pack, nullptr);
            modern_menu_results_view view = modern_pictures::race_results_view(pack, s);
            view.tick = 300;
            ASSERT_EQ(modern_menu_host_present_results(&host, renderer, &race.frame, 0, &view, nullptr), 1);
            view.tick = 340;
            ASSERT_EQ(modern_menu_host_present_results(&host, renderer, &race.frame, 0, &view, nullptr), 1);
        } else {
            modern_menu_transition_view view{};
            view.pack = &file->view;
            view.kind = s.variant;
            view.course = s.variant == 3 ? 0 : 9;
            view.detail = "3 laps";
            view.total = 100;
            view.elapsed = s.progress_percent;
            ASSERT_EQ(modern_menu_host_present_transition(&host, renderer, &race.frame, 0, &view, nullptr), 1);
        }
        ASSERT_EQ(host.last_frame_composed, 1);
        ASSERT_NE(host.race_texture, nullptr);
        // The mod's drivers' 3D portraits on rows 5 and 6 (design points (242, 594) and (242, 678)).
        std::vector<std::pair<int, int>> portraits;
        if (s.mod_3d) portraits = {{242 * W / 1920, 594 * W / 1920}, {242 * W / 1920, 678 * W / 1920}};
        expect_near(&host, reference, W, H, portraits);
        ++compared;
    }
    EXPECT_GT(compared, 0u);
    // New content: the race frame of the old one is dropped with its texture.
    modern_menu_host_content_changed(&host);
    EXPECT_EQ(host.race_texture, nullptr);
    EXPECT_EQ(host.results_frozen, 0);
}

// The reveal on the back end (results composed unseen into the card texture, the card over it)
// against the reveal drawn in software on a software renderer, at d = 12 when the card is
// half gone.
TEST_F(ModernMenuHostDisplay, ResultsRevealThroughTheCardTextureMatchesTheSoftwareReveal) {
    constexpr int W = 1280, H = 720;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tova_host_reveal_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    setenv("TOVA_SCREEN_DIR", dir.c_str(), 1);
    orvane_screen_capture_reset();
    SDL_Window* soft_window = SDL_CreateWindow("software", W, H, SDL_WINDOW_HIDDEN);
    SDL_Renderer* soft = soft_window ? SDL_CreateRenderer(soft_window, "software") : nullptr;
    ASSERT_NE(soft, nullptr);
    modern_menu_host reference{};
    race_frame race(240);
    modern_menu_results_view view{};
    view.title = "Time Trial Results";
    view.row_count = 1;
    view.rows[0].name = "Total";
    std::snprintf(view.rows[0].time, sizeof view.rows[0].time, "%s", "2:03.45");
    view.course = 9;
    for (modern_menu_host* h : {&host, &reference}) {
        h->forced_width = W;
        h->forced_height = H;
        for (uint32_t tick : {100u, 112u}) {
            view.tick = tick;
            ASSERT_EQ(modern_menu_host_present_results(h, h == &host ? renderer : soft, &race.frame, 0, &view, nullptr), 1);
        }
    }
    EXPECT_EQ(host.last_frame_composed, 1);
    EXPECT_NE(host.card_texture, nullptr);
    EXPECT_EQ(reference.last_frame_composed, 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "results-card-modern.ppm"));
    std::vector<uint32_t> software(reference.canvas_pixels, reference.canvas_pixels + size_t(W) * H);
    expect_near(&host, software, W, H);
    modern_menu_host_close(&reference);
    SDL_DestroyRenderer(soft);
    SDL_DestroyWindow(soft_window);
    unsetenv("TOVA_SCREEN_DIR");
    std::filesystem::remove_all(dir);
}

TEST_F(ModernMenuHostDisplay, ARaceFrameTheBackEndCannotTakeIsDrawnInSoftwareAndSaidOncePerChoice) {
    race_frame race(240);
    orvane_pause_menu pause{};
    pause.item_count = 2;
    pause.items[0] = 1;
    pause.items[1] = 5;
    host.forced_width = 1280;
    host.forced_height = 720;
    auto present = [&](std::string* err) {
        ::testing::internal::CaptureStderr();
        const int result = modern_menu_host_present_pause(&host, renderer, &race.frame, 0, &pause, nullptr, nullptr);
        *err = ::testing::internal::GetCapturedStderr();
        return result;
    };
    std::string err;
    ASSERT_EQ(present(&err), 1) << err;
    ASSERT_EQ(host.last_frame_composed, 1) << "the back end takes the race frame";
    ASSERT_NE(host.race_texture, nullptr);
    failing_race_uploads = true;
    const std::string line = "GPU UI fallback: frozen race upload: test: refused\n";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        modern_menu_host_pause_closed(&host);
        for (int frame = 0; frame < 3; ++frame) {
            ASSERT_EQ(present(&err), 1) << err;
            EXPECT_EQ(err, frame == 0 ? line : "") << frame;
            // Drawn in software, the frozen race included (an opaque pause needs it).
            EXPECT_EQ(host.last_frame_composed, 0);
            EXPECT_EQ(host.last_frame_had_backdrop, 0);
            EXPECT_EQ(host.canvas_holds_frame, 1);
            EXPECT_EQ(host.race_texture, nullptr);
            EXPECT_EQ(host.cpu_forced, 0) << "the next frame tries the back end again";
        }
        SDL_Event reset{};
        reset.type = SDL_EVENT_RENDER_DEVICE_RESET;
        modern_menu_host_event(&host, &reset);  // a new back-end choice says it again
    }
}

}  // namespace
