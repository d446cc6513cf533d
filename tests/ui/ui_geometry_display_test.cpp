// The geometry UI back end on SDL's GL renderers under Xvfb (Mesa llvmpipe): "opengl", where
// glyphs are rasterised on the CPU, and "opengles2", where the GL ES glyph pass draws them. A list
// of every kind read back from a target texture equals the software canvas exactly for clears,
// rectangles and tints and inside shapes, and within a per-kind tolerance on edges; the failure
// texts, the budgets, the texture cache, tessellation, the background and the glyph pass's care of
// SDL's GL state. Without the GL renderers the program reports skipped (exit 77), never passed.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "canvas/ui_canvas.h"
#include "canvas/ui_draw_list.h"
#include "canvas/ui_shapes.h"
#include "canvas/ui_text.h"
#include "ui/ui_backend_scenes.h"
#include "ui/ui_geometry.h"
#include "ui/ui_geometry_internal.h"
#include "ui/ui_gles_font.h"

// The X11 session's and the GL driver's own buffers live until exit; not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libLLVM\nleak:libgallium\nleak:libGLX_mesa\nleak:libEGL_mesa\nleak:libglapi\n"
           "leak:libX11\nleak:swrast_dri\nleak:libxcb\n";
}

// The glyph pass finds GL through SDL; with `failing_compile` set, shader compilation fails with a
// driver log of several lines.
namespace {
bool failing_compile = false;
void fake_get_shader_iv(unsigned, unsigned, int* value) { *value = 0; }
void fake_shader_log(unsigned, int size, int* length, char* log) {
    const char text[] = "0:12(3): error: first\n\tsecond line\n";
    std::snprintf(log, size_t(size), "%s", text);
    if (length) *length = int(std::strlen(log));
}
}  // namespace

extern "C" SDL_FunctionPointer __real_SDL_GL_GetProcAddress(const char* name);
extern "C" SDL_FunctionPointer __wrap_SDL_GL_GetProcAddress(const char* name) {
    if (failing_compile && std::strcmp(name, "glGetShaderiv") == 0)
        return reinterpret_cast<SDL_FunctionPointer>(fake_get_shader_iv);
    if (failing_compile && std::strcmp(name, "glGetShaderInfoLog") == 0)
        return reinterpret_cast<SDL_FunctionPointer>(fake_shader_log);
    return __real_SDL_GL_GetProcAddress(name);
}

namespace {

using namespace ui_backend_test;

struct display {
    const char* name;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    ui_geometry* geometry = nullptr;
};

display displays[2] = {{"opengl"}, {"opengles2"}};

class GlEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Keeps Mesa's software driver mapped after SDL lets it go, so the driver's own
        // allocations stay attributable (and suppressed) in the leak report.
        dlopen("swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        bool ready = SDL_Init(SDL_INIT_VIDEO);
        for (display& d : displays) {
            if (!ready) break;
            d.window = SDL_CreateWindow(d.name, W, H, SDL_WINDOW_HIDDEN);
            d.renderer = d.window ? SDL_CreateRenderer(d.window, d.name) : nullptr;
            char error[256] = {};
            d.geometry = d.renderer ? ui_geometry_create(d.renderer, error, sizeof error) : nullptr;
            ready = d.geometry != nullptr;
        }
        if (!ready) {
            std::printf("skipped: no SDL GL renderers (opengl, opengles2)\n");
            std::fflush(stdout);
            std::exit(77);
        }
    }
    void TearDown() override {
        for (display& d : displays) {
            ui_geometry_close(d.geometry);
            if (d.renderer) SDL_DestroyRenderer(d.renderer);
            if (d.window) SDL_DestroyWindow(d.window);
        }
        ui_font_release();
        SDL_Quit();
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new GlEnvironment);

display& gl() { return displays[0]; }

// Two GL renderers share the thread: a queued point outside the frame makes SDL switch to this
// renderer's context when it flushes, as a single renderer's context always is.
void activate(display& d) {
    SDL_RenderPoint(d.renderer, -8.0f, -8.0f);
    SDL_FlushRenderer(d.renderer);
}
display& gles() { return displays[1]; }

// Prepares the list at W x H, draws it into a (W k) x (H k) target texture cleared to opaque
// black and reads it back as ARGB; empty on failure (the text in *error_out).
// k = 0 draws into the window (W x H) instead.
std::vector<uint32_t> draw_pixels(display& d, const ui_draw_list* list, int k, std::string* error_out = nullptr) {
    std::vector<uint32_t> pixels;
    SDL_Texture* target = nullptr;
    if (k > 0) {
        target = SDL_CreateTexture(d.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, W * k, H * k);
        if (!target) return pixels;
    }
    k = std::max(k, 1);
    char error[256] = {};
    SDL_SetRenderTarget(d.renderer, target);
    SDL_SetRenderDrawColor(d.renderer, 0, 0, 0, 255);
    SDL_RenderClear(d.renderer);
    activate(d);
    const float rectangle[4] = {0, 0, float(W * k), float(H * k)};
    if (ui_geometry_prepare(d.geometry, list, W, H, error, sizeof error) &&
        ui_geometry_draw(d.geometry, rectangle, error, sizeof error))
        pixels = read_argb(d.renderer, W * k, H * k);
    if (error_out) *error_out = error;
    SDL_SetRenderTarget(d.renderer, nullptr);
    if (target) SDL_DestroyTexture(target);
    return pixels;
}

// The worst difference inside (the software pixel equals its eight neighbours) and on edges.
std::pair<int, int> differences(const std::vector<uint32_t>& drawn, const std::vector<uint32_t>& soft) {
    int inside = 0, edge = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint32_t s = soft[size_t(y * W + x)];
            bool uniform = true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = std::clamp(x + dx, 0, W - 1), ny = std::clamp(y + dy, 0, H - 1);
                    uniform = uniform && soft[size_t(ny * W + nx)] == s;
                }
            const int d = channel_difference(drawn[size_t(y * W + x)], s);
            (uniform ? inside : edge) = std::max(uniform ? inside : edge, d);
        }
    return {inside, edge};
}

// One scene per shape kind, each over a dark clear.
void round_rect_scene(ui_canvas* c) {
    ui_canvas_clear(c, 0xFF102030u);
    ui_paint paint{};
    ui_paint_solid(&paint, 0xFFF0A020u);
    ui_fill_round_rect(c, &paint, 4.5f, 4.25f, 40.0f, 20.0f, 6.0f, 0.0f, 1.0f, 1.0f);
    ui_paint_solid(&paint, 0xC040C0F0u);
    ui_fill_round_rect(c, &paint, 50.0f, 30.0f, 40.0f, 24.0f, 30.0f, 0.0f, 1.0f, 0.8f);  // a pill
}
void circle_scene(ui_canvas* c) {
    ui_canvas_clear(c, 0xFF102030u);
    ui_paint paint{};
    ui_paint_solid(&paint, 0xFF40C0F0u);
    ui_fill_circle(c, &paint, 70.0f, 20.0f, 14.5f, 1.0f, 1.0f);
    ui_stroke_circle(c, 0xFFFFFFFFu, 30.0f, 40.0f, 12.0f, 3.0f, 1.0f);
}
void ellipse_scene(ui_canvas* c) {
    ui_canvas_clear(c, 0xFF102030u);
    ui_paint paint{};
    ui_paint_solid(&paint, 0xFF40C0F0u);
    ui_fill_ellipse(c, &paint, 24.0f, 46.0f, 18.0f, 9.0f, 1.0f, 1.0f);
}
void outline_scene(ui_canvas* c) {
    ui_canvas_clear(c, 0xFF102030u);
    ui_stroke_round_rect(c, 0xFF80FF80u, 2.0f, 30.0f, 44.0f, 30.0f, 5.0f, 0.0f, 2.0f, 1.0f);
}

void gradient_scene(ui_canvas* c) {
    ui_canvas_clear(c, 0xFF000000u);
    ui_paint paint{};
    const float triangle[] = {10.0f, 60.0f, 40.0f, 4.0f, 90.0f, 62.0f};
    ui_paint_linear(&paint, 0xFFFF0000u, 0xFF0000FFu, 10.0f, 0.0f, 90.0f, 0.0f);
    ui_fill_convex(c, triangle, 3, &paint, 1.0f, 1.0f);
}

// A gradient over a shape wider than its axis: the ends keep the first and last colours (the
// ramp is clamped, never repeated).
void gradient_ends_scene(ui_canvas* c) {
    ui_canvas_clear(c, 0xFF000000u);
    ui_paint paint{};
    ui_paint_linear(&paint, 0xFFFF0000u, 0xFF0000FFu, 30.0f, 0.0f, 60.0f, 0.0f);
    ui_fill_round_rect(c, &paint, 4.0f, 8.0f, 88.0f, 48.0f, 0.0f, 0.0f, 1.0f, 1.0f);
}

void text_scene(ui_canvas* c) {
    ui_canvas_clear(c, 0xFF101820u);
    ui_text_style_info style{};
    ui_text_style(&style, UI_FONT_BLACK, 0xFFFFE040u, 30.0f);
    ui_text_draw(c, &style, 0, "Go!", 6.0f, 40.0f, 1.0f);
}

TEST(UiGeometryDisplay, ClearsRectanglesAndTintsAreExactOnBothRenderers) {
    recorded r;
    record(exact_scene, &r);
    for (display& d : displays) {
        SCOPED_TRACE(d.name);
        activate(d);
        std::string error;
        const auto pixels = draw_pixels(d, r.list, 1, &error);
        ASSERT_EQ(pixels.size(), r.software.size()) << error;
        const auto [inside, edge] = differences(pixels, r.software);
        EXPECT_EQ(inside, 0);
        EXPECT_EQ(edge, 0);
        // Twice the prepared size: the centre of each 2 x 2 block is the prepared pixel.
        const auto twice = draw_pixels(d, r.list, 2, &error);
        ASSERT_EQ(twice.size(), r.software.size() * 4) << error;
        int worst = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                worst = std::max(worst, channel_difference(twice[size_t((2 * y + 1) * 2 * W + 2 * x + 1)],
                                                           r.software[size_t(y * W + x)]));
        EXPECT_EQ(worst, 0);
    }
}

TEST(UiGeometryDisplay, ShapesImagesAndGlyphsMatchInsideAndWithinEdgeTolerance) {
    ASSERT_EQ(ui_font_ready(), 1);
    // scene, worst channel difference on edges (interpolated ring coverage against the exact
    // per-pixel distance; largest where a curve meets a straight side)
    const std::tuple<const char*, scene, int> cases[] = {
        {"rounded rectangles", round_rect_scene, 40},
        {"circle and circle outline", circle_scene, 16},
        {"ellipse", ellipse_scene, 40},
        {"rounded rectangle outline", outline_scene, 32},
        {"gradient polygon", gradient_scene, 2},
        {"gradient beyond its ends", gradient_ends_scene, 40},  // sharp corners; exact inside
        {"images", image_scene, 0},
        {"text", text_scene, 3},
    };
    for (display& d : displays) {
        for (const auto& [name, draw, tolerance] : cases) {
            SCOPED_TRACE(std::string(d.name) + " " + name);
            recorded r;
            record(draw, &r);
            std::string error;
            const auto pixels = draw_pixels(d, r.list, 1, &error);
            ASSERT_EQ(pixels.size(), r.software.size()) << error;
            const auto [inside, edge] = differences(pixels, r.software);
            EXPECT_EQ(inside, 0);
            EXPECT_LE(edge, tolerance);
            if (draw != text_scene) continue;
            // Glyphs go through the GL ES pass on "opengles2" only; to the window as well (its
            // rows run bottom up and its colour order is red first).
            int glyph_batches = 0;
            for (uint64_t b = 0; b < d.geometry->batch_count; ++b) glyph_batches += d.geometry->batches[b].sdf_width != 0;
            EXPECT_EQ(glyph_batches > 0, &d == &gles());
            const auto window = draw_pixels(d, r.list, 0, &error);
            ASSERT_EQ(window.size(), r.software.size()) << error;
            const auto [window_inside, window_edge] = differences(window, r.software);
            EXPECT_EQ(window_inside, 0);
            EXPECT_LE(window_edge, tolerance);
        }
    }
}

TEST(UiGeometryDisplay, SilhouetteTintGivesPremultipliedRed) {
    recorded r;
    record(image_scene, &r);
    for (display& d : displays) {
        SCOPED_TRACE(d.name);
        activate(d);
        const auto pixels = draw_pixels(d, r.list, 1);
        ASSERT_FALSE(pixels.empty());
        // Texel (1, 1) of the silhouette (opaque) over black: red 128 at alpha 128.
        EXPECT_EQ(pixels[size_t(20 * W + 60)] & 0x00FFFFFFu, 0x00800000u);
    }
}

ui_draw_command command_of(uint32_t kind) {
    ui_draw_command c{};
    c.kind = kind;
    c.clip_x1 = 4096;
    c.clip_y1 = 4096;
    return c;
}

// An image region of an empty destination: its texture is resolved, nothing is drawn.
ui_draw_command image_command(const ui_image* source, uint32_t flags = 0, uint32_t tint = 0xFFFFFFFFu) {
    ui_draw_command c = command_of(UI_DRAW_IMAGE);
    c.image = ui_draw_image_params{source, 0, 0, float(source->width), float(source->height), 1, 1, 0, 0, 1, 0,
                                   flags, tint};
    return c;
}

ui_draw_command glyph_command(const uint8_t* field, uint32_t width, uint32_t height) {
    ui_draw_command c = command_of(UI_DRAW_GLYPH);
    c.glyph = ui_draw_glyph_params{field, width, height, 0, 0, 2.0f, 3.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0xFFFFFFFFu};
    return c;
}

ui_draw_command background_command(float scale) {
    ui_draw_command c = command_of(UI_DRAW_MENU_BACKGROUND);
    c.background = ui_draw_menu_background_params{scale, 0.0f};
    return c;
}

ui_draw_command ellipse_command(float cx, float cy, float rx, float ry) {
    ui_draw_command c = command_of(UI_DRAW_ELLIPSE);
    c.ellipse.center_x = cx;
    c.ellipse.center_y = cy;
    c.ellipse.radius_x = rx;
    c.ellipse.radius_y = ry;
    c.ellipse.feather = 1.0f;
    c.ellipse.opacity = 1.0f;
    ui_paint_solid(&c.ellipse.paint, 0xFFFFFFFFu);
    return c;
}

std::string prepare_text(display& d, std::vector<ui_draw_command>& commands, int32_t width = W, int32_t height = H) {
    ui_draw_list list = bare_list(commands.data(), commands.size());
    char error[256] = {};
    activate(d);
    return ui_geometry_prepare(d.geometry, &list, width, height, error, sizeof error) ? "prepared" : error;
}

TEST(UiGeometryDisplay, FailureTexts) {
    char error[256] = {};
    SDL_Surface* surface = SDL_CreateSurface(8, 8, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* software = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(software, nullptr);
    EXPECT_EQ(ui_geometry_create(software, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "Geometry UI: create: accelerated SDL geometry renderer required");
    EXPECT_EQ(ui_geometry_create(nullptr, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "Geometry UI: create: accelerated SDL geometry renderer required");
    SDL_DestroyRenderer(software);
    SDL_DestroySurface(surface);

    // Sources shared by the cases below.
    static const std::vector<uint32_t> wide_pixels(4097, 0xFFFFFFFFu);
    static const ui_image wide_image{wide_pixels.data(), 4097, 1};
    static const std::vector<uint8_t> field_2047(2047, 200), field_2046(2046 * 2046, 200);
    static std::vector<uint32_t> pixels(1025);
    static std::vector<ui_image> images(1025);
    for (uint32_t i = 0; i < 1025; ++i) {
        pixels[i] = 0xFF000000u | i;
        images[i] = ui_image{&pixels[i], 1, 1};
    }
    std::vector<ui_draw_command> many_images;
    for (const ui_image& im : images) many_images.push_back(image_command(&im));
    ui_draw_command concave = command_of(UI_DRAW_CONVEX);
    // An arrow head whose mean point lies outside its notch.
    static const float arrow[] = {0, 0, 40, 20, 0, 40, 38, 20};
    concave.convex = ui_draw_convex_params{arrow, 4, {}, 1.0f, 1.0f};
    ui_paint_solid(&concave.convex.paint, 0xFFFFFFFFu);
    ui_draw_command huge_background = background_command(1e38f);
    ui_draw_command wide_raster = glyph_command(field_2047.data(), 1025, 1);
    wide_raster.glyph.scale = 2.0f;  // 2050 pixels wide

    struct failure_case {
        const char* what;
        int renderer;  // 0 opengl, 1 opengles2, 2 both
        std::vector<ui_draw_command> commands;
        const char* expected;
        int32_t width = W, height = H;
    } cases[] = {
        {"4097-wide image", 2, {image_command(&wide_image)}, "Geometry UI: command preflight: invalid image source"},
        {"1025 images in one frame", 2, many_images,
         "Geometry UI: command preflight: frame exhausts geometry texture cache"},
        {"scale 0.05 background", 2, {background_command(0.05f)}, "Geometry UI: command preflight: checker cell budget exceeded", 1920, 1080},
        {"overflowing cell", 2, {huge_background}, "Geometry UI: command preflight: invalid checker cell extent"},
        {"concave polygon", 2, {concave}, "Geometry UI: command preflight: unsupported nonconvex contour"},
        {"unknown kind", 2, {command_of(11)}, "Geometry UI: command preflight: unknown geometry command"},
        {"2047-wide GLES glyph", 1, {glyph_command(field_2047.data(), 2047, 1)}, "Geometry UI: command preflight: invalid SDF glyph extent or style"},
        {"2047-wide raster glyph", 0, {glyph_command(field_2047.data(), 2047, 1)}, "prepared"},
        {"raster glyph over 2048 pixels", 0, {wide_raster}, "Geometry UI: command preflight: SDF glyph raster exceeds its budget"},
        {"GLES glyph over the cache", 1, {glyph_command(field_2046.data(), 2046, 2046)}, "Geometry UI: command preflight: texture exceeds geometry cache budget"},
    };
    for (auto& c : cases) {
        for (int i = 0; i < 2; ++i) {
            if (c.renderer != 2 && c.renderer != i) continue;
            SCOPED_TRACE(std::string(displays[i].name) + ": " + c.what);
            activate(displays[i]);
            ui_geometry_forget_images(displays[i].geometry);
            EXPECT_EQ(prepare_text(displays[i], c.commands, c.width, c.height), c.expected);
        }
    }

    for (display& d : displays) {
        SCOPED_TRACE(d.name);
        activate(d);
        ui_draw_command clear = command_of(UI_DRAW_CLEAR);
        ui_draw_list list = bare_list(&clear, 1);
        for (const auto& [width, height] : {std::pair{0, 10}, std::pair{65537, 10}, std::pair{10, -1}}) {
            EXPECT_EQ(ui_geometry_prepare(d.geometry, &list, width, height, error, sizeof error), 0);
            EXPECT_STREQ(error, "Geometry UI: preflight: invalid or failed draw list");
        }
        EXPECT_EQ(ui_geometry_prepare(d.geometry, nullptr, W, H, error, sizeof error), 0);
        EXPECT_STREQ(error, "Geometry UI: preflight: invalid or failed draw list");
        std::strcpy(list.error, "full");
        EXPECT_EQ(ui_geometry_prepare(d.geometry, &list, W, H, error, sizeof error), 0);
        EXPECT_STREQ(error, "Geometry UI: preflight: invalid or failed draw list");
        list = bare_list(&clear, 4097);
        EXPECT_EQ(ui_geometry_prepare(d.geometry, &list, W, H, error, sizeof error), 0);
        EXPECT_EQ(std::string(error).rfind("Geometry UI: command budget: ", 0), 0u) << error;

        // No list reaches 8193 batches (a command opens at most two), so the budget is shown on
        // the batch store itself after an empty prepare.
        list = bare_list(nullptr, 0);
        ASSERT_EQ(ui_geometry_prepare(d.geometry, &list, W, H, error, sizeof error), 1);
        const ui_draw_command rect = command_of(UI_DRAW_RECT);
        for (int i = 0; i < 8192; ++i)
            ASSERT_NE(ui_geometry_detail::begin_draw(d.geometry, rect, nullptr, SDL_BLENDMODE_BLEND, 1), nullptr);
        EXPECT_EQ(ui_geometry_detail::begin_draw(d.geometry, rect, nullptr, SDL_BLENDMODE_BLEND, 1), nullptr);
        EXPECT_STREQ(SDL_GetError(), "geometry draw budget exceeded");
        // A texture alone above 16 MiB is refused before anything is made.
        EXPECT_EQ(ui_geometry_detail::upload(d.geometry, nullptr, 0, 0, nullptr, 2049, 2048), nullptr);
        EXPECT_STREQ(SDL_GetError(), "texture exceeds geometry cache budget");
        list = bare_list(nullptr, 0);
        ASSERT_EQ(ui_geometry_prepare(d.geometry, &list, W, H, error, sizeof error), 1);
    }
}

TEST(UiGeometryDisplay, OnePrepareDrawsOnceAndTheCacheKeepsTexturesAcrossFrames) {
    recorded r;
    record(image_scene, &r);
    for (display& d : displays) {
        SCOPED_TRACE(d.name);
        activate(d);
        ui_geometry_forget_images(d.geometry);
        char error[256] = {};
        const float rectangle[4] = {0, 0, W, H};
        EXPECT_EQ(ui_geometry_draw(d.geometry, rectangle, error, sizeof error), 0);  // nothing prepared
        ASSERT_EQ(ui_geometry_prepare(d.geometry, r.list, W, H, error, sizeof error), 1) << error;
        EXPECT_EQ(ui_geometry_uploaded_bytes(d.geometry), 2u * 16u * 4u);  // plain and silhouette: two keys
        EXPECT_EQ(ui_geometry_draw(d.geometry, rectangle, error, sizeof error), 1) << error;
        EXPECT_EQ(ui_geometry_draw(d.geometry, rectangle, error, sizeof error), 0);
        ASSERT_EQ(ui_geometry_prepare(d.geometry, r.list, W, H, error, sizeof error), 1) << error;
        EXPECT_EQ(ui_geometry_uploaded_bytes(d.geometry), 0u);

        // Off-range or empty rectangles draw nothing and write no text.
        const float far_away[4] = {70000, 0, W, H}, empty[4] = {0, 0, 0, H}, nan[4] = {0, NAN, W, H};
        for (const float* bad : {far_away, empty, nan}) {
            char quiet[64] = {};
            ASSERT_EQ(ui_geometry_prepare(d.geometry, r.list, W, H, error, sizeof error), 1);
            EXPECT_EQ(ui_geometry_draw(d.geometry, bad, quiet, sizeof quiet), 0);
            EXPECT_STREQ(quiet, "");
        }
        // Forgetting images after a prepare leaves nothing to draw; the next frame uploads again.
        ASSERT_EQ(ui_geometry_prepare(d.geometry, r.list, W, H, error, sizeof error), 1);
        ui_geometry_forget_images(d.geometry);
        EXPECT_EQ(ui_geometry_draw(d.geometry, rectangle, error, sizeof error), 0);
        ASSERT_EQ(ui_geometry_prepare(d.geometry, r.list, W, H, error, sizeof error), 1);
        EXPECT_EQ(ui_geometry_uploaded_bytes(d.geometry), 2u * 16u * 4u);

        // An empty list prepares with no batches; drawing it submits nothing and succeeds.
        ui_draw_list none = bare_list(nullptr, 0);
        ASSERT_EQ(ui_geometry_prepare(d.geometry, &none, W, H, error, sizeof error), 1);
        EXPECT_EQ(d.geometry->batch_count, 0u);
        EXPECT_EQ(ui_geometry_draw(d.geometry, rectangle, error, sizeof error), 1) << error;
        EXPECT_EQ(ui_geometry_uploaded_bytes(nullptr), 0u);
    }
}

TEST(UiGeometryDisplay, CurrentFrameTexturesAreNeverEvictedOlderOnesAre) {
    static std::vector<uint32_t> pixels(1025);
    static std::vector<ui_image> images(1025);
    std::vector<ui_draw_command> commands;
    for (uint32_t i = 0; i < 1025; ++i) {
        pixels[i] = 0xFF000000u | (i * 7919u);
        images[i] = ui_image{&pixels[i], 1, 1};
        commands.push_back(image_command(&images[i]));
    }
    for (display& d : displays) {
        SCOPED_TRACE(d.name);
        activate(d);
        ui_geometry_forget_images(d.geometry);
        std::vector<ui_draw_command> first(commands.begin(), commands.begin() + 1024);
        EXPECT_EQ(prepare_text(d, first), "prepared");
        EXPECT_EQ(d.geometry->cache_count, 1024u);
        // A frame of the newcomer and the first image: the oldest unused entry makes room.
        std::vector<ui_draw_command> second = {commands[0], commands[1024]};
        EXPECT_EQ(prepare_text(d, second), "prepared");
        EXPECT_EQ(ui_geometry_uploaded_bytes(d.geometry), 4u);
        // Image 1 was evicted, image 0 was not: drawing both again uploads image 1 only.
        std::vector<ui_draw_command> third = {commands[0], commands[1]};
        EXPECT_EQ(prepare_text(d, third), "prepared");
        EXPECT_EQ(ui_geometry_uploaded_bytes(d.geometry), 4u);
        // The same image twice in a frame with the same tint is resolved once; another tint uploads.
        const uint64_t hits = d.geometry->resolved_hits;
        std::vector<ui_draw_command> repeated = {image_command(&images[5]), image_command(&images[5]),
                                                 image_command(&images[5], 0, 0xFF808080u)};
        ui_geometry_forget_images(d.geometry);
        EXPECT_EQ(prepare_text(d, repeated), "prepared");
        EXPECT_EQ(ui_geometry_uploaded_bytes(d.geometry), 8u);
        EXPECT_EQ(d.geometry->resolved_hits, hits + 1);
    }
}

// The vertices of the last prepare, as a set of rounded triangles.
std::multiset<std::vector<long>> triangle_set(const ui_geometry* g) {
    std::multiset<std::vector<long>> out;
    for (uint64_t i = 0; i + 2 < g->vertex_count; i += 3) {
        std::vector<std::vector<long>> corners;
        for (uint64_t k = 0; k < 3; ++k) {
            const SDL_Vertex& v = g->vertices[i + k];
            corners.push_back({std::lround(v.position.x * 1000), std::lround(v.position.y * 1000),
                               std::lround(v.color.a * 1000)});
        }
        std::sort(corners.begin(), corners.end());
        std::vector<long> flat;
        for (const auto& c : corners) flat.insert(flat.end(), c.begin(), c.end());
        out.insert(flat);
    }
    return out;
}

TEST(UiGeometryDisplay, TessellationFollowsCurvatureAndSkipsEmptyShapes) {
    display& d = gl();
    // radius, angles: each angle is 1 + 2 x 2 triangles of a filled shape's three rings.
    const std::pair<float, uint64_t> circles[] = {{9, 16}, {10, 32}, {20, 32}, {50, 64}, {100, 64}, {200, 128}, {1000, 256}};
    for (const auto& [radius, angles] : circles) {
        SCOPED_TRACE(radius);
        std::vector<ui_draw_command> one = {ellipse_command(1100, 1100, radius, radius)};
        ASSERT_EQ(prepare_text(d, one, 2200, 2200), "prepared");
        EXPECT_EQ(d.geometry->batch_count, 1u);
        EXPECT_EQ(d.geometry->vertex_count, angles * 5u * 3u);
    }

    // Either winding gives the same triangles; collinear points, zero strokes and zero sizes draw
    // nothing and succeed.
    static const float counter_clockwise[] = {10, 10, 60, 12, 50, 50, 15, 40};
    static const float clockwise[] = {15, 40, 50, 50, 60, 12, 10, 10};
    static const float collinear[] = {0, 0, 10, 10, 20, 20};
    const auto polygon = [](const float* points, uint32_t count) {
        ui_draw_command c = command_of(UI_DRAW_CONVEX);
        c.convex = ui_draw_convex_params{points, count, {}, 1.0f, 1.0f};
        ui_paint_solid(&c.convex.paint, 0xFFFFFFFFu);
        return c;
    };
    std::vector<ui_draw_command> list = {polygon(counter_clockwise, 4)};
    ASSERT_EQ(prepare_text(d, list), "prepared");
    const auto first = triangle_set(d.geometry);
    EXPECT_FALSE(first.empty());
    list = {polygon(clockwise, 4)};
    ASSERT_EQ(prepare_text(d, list), "prepared");
    EXPECT_EQ(triangle_set(d.geometry), first);

    ui_draw_command ring = command_of(UI_DRAW_STROKE_CIRCLE);
    ring.ellipse.center_x = ring.ellipse.center_y = 30;
    ring.ellipse.radius_x = ring.ellipse.radius_y = 10;
    ring.ellipse.opacity = 1;
    ring.ellipse.stroke_width = 0;
    ui_paint_solid(&ring.ellipse.paint, 0xFFFFFFFFu);
    list = {polygon(collinear, 3), ring, ellipse_command(30, 30, 0, 10)};
    ASSERT_EQ(prepare_text(d, list), "prepared");
    EXPECT_EQ(d.geometry->vertex_count, 0u);

    // A gradient whose start and end coincide is the first stop's solid colour, untextured.
    ui_draw_command point = ellipse_command(30, 30, 10, 10);
    ui_paint_linear(&point.ellipse.paint, 0xFF336699u, 0xFFFFFFFFu, 5, 5, 5, 5);
    list = {point};
    ASSERT_EQ(prepare_text(d, list), "prepared");
    ASSERT_EQ(d.geometry->batch_count, 1u);
    EXPECT_EQ(d.geometry->batches[0].texture, nullptr);
    const SDL_Vertex& center = d.geometry->vertices[0];
    EXPECT_EQ(std::lround(center.color.r * 255), 0x33);
    EXPECT_EQ(std::lround(center.color.g * 255), 0x66);
    EXPECT_EQ(std::lround(center.color.b * 255), 0x99);

    // Decreasing stop positions fail the command.
    ui_draw_command bad = ellipse_command(30, 30, 10, 10);
    ui_paint_linear(&bad.ellipse.paint, 0xFFFF0000u, 0xFF0000FFu, 0, 0, 40, 0);
    bad.ellipse.paint.positions[0] = 0.8f;
    bad.ellipse.paint.positions[1] = 0.2f;
    list = {bad};
    EXPECT_EQ(prepare_text(d, list).rfind("Geometry UI: command preflight: ", 0), 0u);
}

TEST(UiGeometryDisplay, BackgroundIsAGradientACheckerFieldAndAGlow) {
    display& d = gl();
    std::vector<ui_draw_command> list = {background_command(1.0f)};
    ASSERT_EQ(prepare_text(d, list, 1920, 1080), "prepared");
    ASSERT_EQ(d.geometry->batch_count, 2u);
    const ui_geometry_batch& gradient = d.geometry->batches[0];
    const ui_geometry_batch& field = d.geometry->batches[1];
    EXPECT_EQ(gradient.blend, SDL_BLENDMODE_NONE);
    EXPECT_EQ(gradient.vertex_count, 6u);
    EXPECT_EQ(field.blend, SDL_BLENDMODE_ADD);
    // 10 x 14 cells of 9 quads each, then 16 rings of 64 segments of two triangles.
    EXPECT_EQ(field.vertex_count, 10u * 14u * 9u * 6u + 16u * 64u * 6u);
    EXPECT_EQ(field.clip_width, 1920);
    EXPECT_EQ(field.clip_height, 1080);
    // The top edge's colour.
    const SDL_Vertex& top = d.geometry->vertices[0];
    EXPECT_FLOAT_EQ(top.color.r * 255.0f, 52.0f);
    EXPECT_FLOAT_EQ(top.color.g * 255.0f, 190.0f);
    EXPECT_FLOAT_EQ(top.color.b * 255.0f, 246.0f);
}

TEST(UiGeometryDisplay, ProfileLineOnlyForExactlyOne) {
    for (const char* value : {"1", "1 "}) {
        SCOPED_TRACE(std::string("'") + value + "'");
        setenv("TOVA_UI_GEOMETRY_PROFILE", value, 1);
        char error[256] = {};
        ui_geometry* g = ui_geometry_create(gl().renderer, error, sizeof error);
        unsetenv("TOVA_UI_GEOMETRY_PROFILE");
        ASSERT_NE(g, nullptr) << error;
        recorded r;
        record(image_scene, &r);
        ASSERT_EQ(ui_geometry_prepare(g, r.list, W, H, error, sizeof error), 1) << error;
        const float rectangle[4] = {0, 0, W, H};
        ASSERT_EQ(ui_geometry_draw(g, rectangle, error, sizeof error), 1) << error;
        testing::internal::CaptureStderr();
        ui_geometry_close(g);
        const std::string printed = testing::internal::GetCapturedStderr();
        if (value[1] == 0) {
            EXPECT_EQ(printed.rfind("Geometry UI profile: prepared=1 drawn=1 mean_prepare_ms=", 0), 0u) << printed;
            EXPECT_NE(printed.find(" uploads=2 mean_uploaded_bytes=128.0\n"), std::string::npos) << printed;
        } else {
            EXPECT_EQ(printed, "");
        }
    }
}

// GL ES state as the glyph pass must leave it.
using get_integer_fn = void (*)(unsigned, int*);
using get_boolean_fn = void (*)(unsigned, unsigned char*);
using is_enabled_fn = unsigned char (*)(unsigned);
using get_attrib_fn = void (*)(unsigned, unsigned, int*);

std::vector<int> gl_state() {
    const auto get = reinterpret_cast<get_integer_fn>(SDL_GL_GetProcAddress("glGetIntegerv"));
    const auto get_bool = reinterpret_cast<get_boolean_fn>(SDL_GL_GetProcAddress("glGetBooleanv"));
    const auto enabled = reinterpret_cast<is_enabled_fn>(SDL_GL_GetProcAddress("glIsEnabled"));
    const auto attrib = reinterpret_cast<get_attrib_fn>(SDL_GL_GetProcAddress("glGetVertexAttribiv"));
    std::vector<int> state;
    const auto push = [&](unsigned name, int count) {
        int values[4] = {};
        get(name, values);
        state.insert(state.end(), values, values + count);
    };
    push(0x8B8D, 1);  // current program
    push(0x8894, 1);  // array buffer
    push(0x84E0, 1);  // active texture
    // Unit 0's texture and sampler, then the active unit again.
    const auto active = reinterpret_cast<void (*)(unsigned)>(SDL_GL_GetProcAddress("glActiveTexture"));
    active(0x84C0);
    push(0x8069, 1);
    push(0x8919, 1);
    active(unsigned(state[2]));
    push(0x0BA2, 4);  // viewport
    push(0x0C10, 4);  // scissor box
    for (unsigned blend : {0x80C9u, 0x80C8u, 0x80CBu, 0x80CAu, 0x8009u, 0x883Du}) push(blend, 1);
    unsigned char mask[4] = {};
    get_bool(0x0C23, mask);
    state.insert(state.end(), mask, mask + 4);
    for (unsigned cap : {0x0BE2u, 0x0C11u, 0x0B71u, 0x0B44u, 0x0B90u}) state.push_back(enabled(cap));
    for (unsigned index = 0; index < 2; ++index)
        for (unsigned name : {0x8622u, 0x8623u, 0x8625u, 0x886Au, 0x8624u, 0x889Fu}) {
            int value = 0;
            attrib(index, name, &value);
            state.push_back(value);
        }
    return state;
}

TEST(UiGeometryDisplay, GlesGlyphPassLeavesSdlGlStateAsItFoundIt) {
    display& d = gles();
    ASSERT_EQ(SDL_GetNumberProperty(SDL_GetRendererProperties(d.renderer), SDL_PROP_RENDERER_MAX_TEXTURE_SIZE_NUMBER, 0) > 0, true);
    // A glyph texture as the back end makes it, and one glyph quad.
    SDL_Texture* texture = SDL_CreateTexture(d.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 6, 6);
    ASSERT_NE(texture, nullptr);
    std::vector<uint32_t> texels(36, 0);
    for (int y = 1; y < 5; ++y)
        for (int x = 1; x < 5; ++x) texels[size_t(y * 6 + x)] = 0xFFC8C8C8u;
    ASSERT_TRUE(SDL_UpdateTexture(texture, nullptr, texels.data(), 24));
    const SDL_Vertex quad[6] = {{{4, 4}, {1, 1, 1, 1}, {0, 0}}, {{12, 4}, {1, 1, 1, 1}, {4, 0}}, {{12, 12}, {1, 1, 1, 1}, {4, 4}}, {{4, 4}, {1, 1, 1, 1}, {0, 0}}, {{12, 12}, {1, 1, 1, 1}, {4, 4}}, {{4, 12}, {1, 1, 1, 1}, {0, 4}}};
    activate(d);

    // A state unlike the glyph pass's own.
    using enable_fn = void (*)(unsigned);
    using viewport_fn = void (*)(int, int, int, int);
    using mask_fn = void (*)(unsigned char, unsigned char, unsigned char, unsigned char);
    using blend_fn = void (*)(unsigned, unsigned, unsigned, unsigned);
    using equation_fn = void (*)(unsigned, unsigned);
    using active_fn = void (*)(unsigned);
    using attrib_fn = void (*)(unsigned, int, unsigned, unsigned char, int, const void*);
    using bind_fn = void (*)(unsigned, unsigned);
    using gen_fn = void (*)(int, unsigned*);
    const auto proc = [](const char* name) { return SDL_GL_GetProcAddress(name); };
    unsigned buffer = 0, sampler = 0;
    reinterpret_cast<gen_fn>(proc("glGenBuffers"))(1, &buffer);
    reinterpret_cast<gen_fn>(proc("glGenSamplers"))(1, &sampler);
    reinterpret_cast<active_fn>(proc("glActiveTexture"))(0x84C0);  // unit 0
    reinterpret_cast<bind_fn>(proc("glBindSampler"))(0, sampler);
    reinterpret_cast<active_fn>(proc("glActiveTexture"))(0x84C2);  // unit 2 stays selected
    reinterpret_cast<bind_fn>(proc("glBindBuffer"))(0x8892, buffer);
    reinterpret_cast<attrib_fn>(proc("glVertexAttribPointer"))(1, 3, 0x1406, 1, 20, reinterpret_cast<const void*>(8));
    reinterpret_cast<enable_fn>(proc("glEnableVertexAttribArray"))(1);
    reinterpret_cast<enable_fn>(proc("glDisableVertexAttribArray"))(0);
    reinterpret_cast<viewport_fn>(proc("glViewport"))(3, 5, 40, 30);
    reinterpret_cast<viewport_fn>(proc("glScissor"))(1, 2, 7, 9);
    reinterpret_cast<blend_fn>(proc("glBlendFuncSeparate"))(0x0302, 0x0303, 0, 1);   // src alpha, 1 - src alpha, zero, one
    reinterpret_cast<equation_fn>(proc("glBlendEquationSeparate"))(0x800A, 0x8006);  // subtract, add
    reinterpret_cast<mask_fn>(proc("glColorMask"))(1, 0, 1, 0);
    reinterpret_cast<enable_fn>(proc("glEnable"))(0x0B71);   // depth test
    reinterpret_cast<enable_fn>(proc("glEnable"))(0x0B44);   // cull face
    reinterpret_cast<enable_fn>(proc("glDisable"))(0x0BE2);  // blend
    reinterpret_cast<enable_fn>(proc("glDisable"))(0x0C11);  // scissor test
    const std::vector<int> before = gl_state();

    char error[256] = {};
    ASSERT_EQ(ui_gles_font_prepare(nullptr, quad, 6, error, sizeof error), 0);
    EXPECT_STREQ(error, "GLES UI font: prepare: invalid glyph vertices");
    ui_gles_font* font = ui_gles_font_create(d.renderer);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(ui_gles_font_create(gl().renderer), nullptr);
    ASSERT_EQ(ui_gles_font_prepare(font, quad, 6, error, sizeof error), 1) << error;
    EXPECT_EQ(gl_state(), before);
    const float target[4] = {0, 0, W, H};
    ASSERT_EQ(ui_gles_font_begin(font, target, W, H, error, sizeof error), 1) << error;
    const int32_t clip[4] = {0, 0, W, H};
    EXPECT_EQ(ui_gles_font_draw(font, texture, 0, 6, clip, 4, 2.0f, 0.0f, 1.0f, 1.0f, 4, 0xFFFFFFFFu), 1)
        << SDL_GetError();
    EXPECT_EQ(ui_gles_font_draw(font, texture, 4, 6, clip, 4, 2.0f, 0.0f, 1.0f, 1.0f, 4, 0xFFFFFFFFu), 0);
    EXPECT_EQ(ui_gles_font_draw(font, nullptr, 0, 6, clip, 4, 2.0f, 0.0f, 1.0f, 1.0f, 4, 0xFFFFFFFFu), 0);
    EXPECT_STREQ(SDL_GetError(), "missing GLES SDF texture");
    EXPECT_EQ(ui_gles_font_end(font), 1);
    EXPECT_EQ(gl_state(), before);
    // Forgetting deletes the program, so begin refuses until the next prepare builds it again.
    ui_gles_font_forget(font);
    EXPECT_EQ(ui_gles_font_begin(font, target, W, H, error, sizeof error), 0);
    EXPECT_STREQ(error, "GLES UI font: begin: unprepared glyph context");
    ASSERT_EQ(ui_gles_font_prepare(font, nullptr, 0, error, sizeof error), 1) << error;  // a frame with no glyphs
    EXPECT_EQ(gl_state(), before);
    ASSERT_EQ(ui_gles_font_begin(font, target, W, H, error, sizeof error), 1) << error;  // built again
    EXPECT_EQ(ui_gles_font_end(font), 1);
    EXPECT_EQ(gl_state(), before);
    ui_gles_font_close(font);

    // A shader that does not compile fails the prepare with the driver's log on one line, and
    // the state is put back all the same.
    failing_compile = true;
    font = ui_gles_font_create(d.renderer);
    EXPECT_EQ(ui_gles_font_prepare(font, quad, 6, error, sizeof error), 0);
    failing_compile = false;
    EXPECT_STREQ(error, "GLES UI font: prepare resources: SDF shader compile: 0:12(3): error: first  second line");
    EXPECT_EQ(gl_state(), before);
    ui_gles_font_close(font);

    // Give SDL back the state it expects before anything else draws.
    reinterpret_cast<enable_fn>(proc("glDisable"))(0x0B71);
    reinterpret_cast<enable_fn>(proc("glDisable"))(0x0B44);
    reinterpret_cast<mask_fn>(proc("glColorMask"))(1, 1, 1, 1);
    reinterpret_cast<equation_fn>(proc("glBlendEquationSeparate"))(0x8006, 0x8006);
    reinterpret_cast<active_fn>(proc("glActiveTexture"))(0x84C0);
    reinterpret_cast<bind_fn>(proc("glBindSampler"))(0, 0);
    reinterpret_cast<gen_fn>(proc("glDeleteSamplers"))(1, &sampler);
    reinterpret_cast<gen_fn>(proc("glDeleteBuffers"))(1, &buffer);
    SDL_DestroyTexture(texture);
}

}  // namespace
