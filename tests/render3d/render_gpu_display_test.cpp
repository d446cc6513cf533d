// The SDL GPU back end on the "gpu" renderer (Vulkan through lavapipe under Xvfb): a pixel-aligned
// scene captures with the software back end's checksum, lit and fogged pixels match the shader
// reference, skies, blending and animated textures capture as the GL ES back end draws them, the
// hd2d switches build what they need and no more, blur taps stay inside their view, frames keep
// no GPU object, and the failures name their stage and keep the targets. Without a device the program reports skipped
// (exit 77), never passed.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/fnv.h"
#include "platform/settings.h"
#include "render3d/render_gles.h"
#include "render3d/render_gpu.h"
#include "render3d/scene_reference.h"
#include "render3d/scene_rules.h"
#include "scene_backend_scenes.h"

// The X11 session's and the drivers' own buffers live until exit; not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libvulkan_lvp.so\nleak:libLLVM\nleak:libgallium\nleak:libGLX_mesa\n"
           "leak:libEGL_mesa\nleak:libglapi\nleak:libX11\nleak:swrast_dri\nleak:libxcb\n";
}

// With `no_shader_formats` set the device reports no shader format the back end could take.
bool no_shader_formats = false;
extern "C" SDL_GPUShaderFormat __real_SDL_GetGPUShaderFormats(SDL_GPUDevice* device);
extern "C" SDL_GPUShaderFormat __wrap_SDL_GetGPUShaderFormats(SDL_GPUDevice* device) {
    return no_shader_formats ? SDL_GPU_SHADERFORMAT_INVALID : __real_SDL_GetGPUShaderFormats(device);
}

namespace {

using namespace scene_backend_test;

struct display {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    orvane_render_gpu* gpu = nullptr;
};

display& shared() {
    static display d;
    return d;
}

class GpuEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        display& d = shared();
        // Keeps the software drivers mapped after the loaders let them go, so their own
        // allocations stay attributable (and suppressed) in the leak report.
        dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        if (SDL_Init(SDL_INIT_VIDEO)) {
            d.window = SDL_CreateWindow("gpu scene", int(W), int(H), SDL_WINDOW_HIDDEN);
            if (d.window) d.renderer = SDL_CreateRenderer(d.window, "gpu");
        }
        char text[256] = {};
        if (d.renderer) d.gpu = orvane_render_gpu_create(d.renderer, text, sizeof text);
        if (!d.gpu) {
            std::printf("skipped: no GPU device (%s)\n", d.renderer ? text : SDL_GetError());
            std::fflush(stdout);
            std::exit(77);
        }
    }
    void TearDown() override {
        display& d = shared();
        orvane_render_gpu_close(d.gpu);
        if (d.renderer) SDL_DestroyRenderer(d.renderer);
        if (d.window) SDL_DestroyWindow(d.window);
        SDL_Quit();
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new GpuEnvironment);

std::vector<uint32_t> draw_and_capture(const orvane_render_frame& frame, std::string* error = nullptr) {
    display& d = shared();
    char text[256] = {};
    std::vector<uint32_t> pixels;
    // Each test's scene lives on its stack: a later one may reuse the addresses the caches key on.
    orvane_render_gpu_forget_meshes(d.gpu);
    if (orvane_render_gpu_draw(d.gpu, &frame, W, H, text, sizeof text) != nullptr) {
        pixels.assign(W * H, 0);
        if (!orvane_render_gpu_read_pixels(d.gpu, pixels.data(), W, text, sizeof text)) pixels.clear();
    }
    if (error) *error = text;
    return pixels;
}

uint32_t hash(const std::vector<uint32_t>& p) { return tova_fnv1a32(p.data(), p.size() * 4); }

orvane_settings hd2d(uint8_t dof, uint8_t bloom, uint8_t ao, uint8_t grade, uint8_t fog, uint8_t light) {
    orvane_settings s{};
    s.hd2d_dof = dof;
    s.hd2d_bloom = bloom;
    s.hd2d_ao = ao;
    s.hd2d_grade = grade;
    s.hd2d_fog = fog;
    s.hd2d_light = light;
    return s;
}

TEST(RenderGpuDisplay, AlignedSceneHashesLikeTheSoftwareBackEnd) {
    orvane_render_gpu_set_hd2d(shared().gpu, nullptr);
    aligned_scene scene;
    const std::vector<uint32_t> soft = software_pixels(scene.frame);
    ASSERT_EQ(soft.size(), W * H);
    std::string error;
    const std::vector<uint32_t> pixels = draw_and_capture(scene.frame, &error);
    ASSERT_EQ(pixels.size(), W * H) << error;
    EXPECT_EQ(error, "");
    size_t off = 0;
    for (size_t i = 0; i < pixels.size(); ++i) off += pixels[i] != soft[i];
    EXPECT_EQ(off, 0u);
    EXPECT_EQ(hash(pixels), hash(soft));
    EXPECT_EQ(pixels[34 * W + 22], 0xFFFF8040u);
}

TEST(RenderGpuDisplay, LitAndFoggedPixelsMatchTheReference) {
    orvane_render_gpu_set_hd2d(shared().gpu, nullptr);
    lit_scene scene;
    std::string error;
    const std::vector<uint32_t> pixels = draw_and_capture(scene.frame, &error);
    ASSERT_EQ(pixels.size(), W * H) << error;
    orvane_render_instance resolved = scene.instances[0];
    orvane_scene_material_block block{};
    orvane_scene_material_fill(&scene.frame, &scene.frame.views[0], &resolved, &scene.wall.material, 1, 0, &block,
                               nullptr, nullptr);
    const float white[4] = {1, 1, 1, 1}, normal[3] = {0, -1, 0};
    uint8_t expected[4] = {};
    ASSERT_EQ(orvane_scene_reference_fragment(&block, white, white, 0.5f, normal, 40.0f, expected), 1);
    const uint32_t got = pixels[24 * W + 16];
    const int channels[3] = {int(got >> 16 & 0xFF), int(got >> 8 & 0xFF), int(got & 0xFF)};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(channels[k], expected[k], 1) << k;
    EXPECT_EQ(got >> 24, 0xFFu);
    // Outside every view the target stays (0, 0, 0, 1).
    EXPECT_EQ(pixels[24 * W + 40], 0xFF000000u);
}

// Skies, blending and an animated texture: the GL ES back end on a second window draws the same.
TEST(RenderGpuDisplay, EffectsCaptureAsTheGlesBackEndDrawsThem) {
    orvane_render_gpu_set_hd2d(shared().gpu, nullptr);
    effects_scene scene;
    std::string error;
    const std::vector<uint32_t> pixels = draw_and_capture(scene.frame, &error);
    ASSERT_EQ(pixels.size(), W * H) << error;
    EXPECT_EQ(pixels[2 * W + 2], 0xFF80C0F0u);  // the sky fills the corner
    SDL_Window* window = SDL_CreateWindow("gles", int(W), int(H), SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, "opengles2") : nullptr;
    char text[256] = {};
    orvane_render_gles* gles = renderer ? orvane_render_gles_create(renderer, text, sizeof text) : nullptr;
    if (gles == nullptr) {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        GTEST_SKIP() << "no opengles2 renderer beside the gpu one: " << text;
    }
    std::vector<uint32_t> other(W * H);
    ASSERT_NE(orvane_render_gles_draw(gles, &scene.frame, W, H, text, sizeof text), nullptr) << text;
    ASSERT_EQ(orvane_render_gles_read_pixels(gles, other.data(), W, text, sizeof text), 1) << text;
    orvane_render_gles_close(gles);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    size_t off = 0;
    for (size_t i = 0; i < pixels.size(); ++i) off += pixels[i] != other[i];
    EXPECT_LE(off, pixels.size() / 100);  // at least 99 % alike
}

TEST(RenderGpuDisplay, Hd2dSwitchesBuildWhatTheyNeed) {
    display& d = shared();
    aligned_scene scene;
    orvane_render_gpu_set_hd2d(d.gpu, nullptr);
    char text[256];
    SDL_Texture* handed = orvane_render_gpu_draw(d.gpu, &scene.frame, W, H, text, sizeof text);
    ASSERT_NE(handed, nullptr) << text;
    const orvane_render_gpu_targets plain = orvane_render_gpu_target_state(d.gpu);
    orvane_settings s = hd2d(0, 0, 0, 0, 0, 1);
    orvane_render_gpu_set_hd2d(d.gpu, &s);
    ASSERT_EQ(draw_and_capture(scene.frame).size(), W * H);
    orvane_render_gpu_targets t = orvane_render_gpu_target_state(d.gpu);
    EXPECT_EQ(t.has_scene_colour, 0u);
    EXPECT_EQ(t.builds, plain.builds);
    s = hd2d(0, 0, 0, 0, 1, 1);
    orvane_render_gpu_set_hd2d(d.gpu, &s);
    ASSERT_EQ(draw_and_capture(scene.frame).size(), W * H);
    ASSERT_EQ(draw_and_capture(scene.frame).size(), W * H);
    t = orvane_render_gpu_target_state(d.gpu);
    EXPECT_EQ(t.has_scene_colour, 1u);
    EXPECT_EQ(t.has_finish_pipeline, 1u);
    EXPECT_EQ(t.builds, plain.builds + 1);
    // The handed-back texture belongs to the size, not to the finishing targets.
    EXPECT_EQ(orvane_render_gpu_draw(d.gpu, &scene.frame, W, H, text, sizeof text), handed);
    // Only the grade on: mid grey 0.5 gains +0.008 on red (0.5 x 0.028 - 0.5 x 0.012).
    s = hd2d(0, 0, 0, 1, 0, 0);
    orvane_render_gpu_set_hd2d(d.gpu, &s);
    orvane_render_frame grey = scene.frame;
    grey.instance_count = 0;
    grey.views[0].sky_argb = grey.views[1].sky_argb = 0xFF808080u;
    const std::vector<uint32_t> graded = draw_and_capture(grey);
    ASSERT_EQ(graded.size(), W * H);
    const double red = double(graded[10 * W + 10] >> 16 & 0xFF) / 255.0;
    EXPECT_NEAR(red, 128.0 / 255.0 + 0.008, 1.5 / 255.0);
    // Occlusion and haze leave the background (depth 1, the far plane) alone.
    s = hd2d(0, 0, 1, 0, 1, 0);
    orvane_render_gpu_set_hd2d(d.gpu, &s);
    grey.views[0].sky_argb = 0xFF336699u;
    const std::vector<uint32_t> background = draw_and_capture(grey);
    ASSERT_EQ(background.size(), W * H);
    EXPECT_EQ(background[10 * W + 10], 0xFF336699u);
    EXPECT_EQ(background[40 * W + 20], 0xFF336699u);
    orvane_render_gpu_set_hd2d(d.gpu, nullptr);
}

// Depth of field and bloom on two views of pure red and pure blue: no tap crosses the shared edge.
TEST(RenderGpuDisplay, BlurTapsStayInsideTheirView) {
    display& d = shared();
    aligned_scene scene;
    orvane_render_frame frame = scene.frame;
    frame.instance_count = 0;
    frame.views[0].sky_argb = 0xFFFF0000u;
    frame.views[1].sky_argb = 0xFF0000FFu;
    orvane_settings s = hd2d(1, 1, 0, 0, 0, 0);
    orvane_render_gpu_set_hd2d(d.gpu, &s);
    const std::vector<uint32_t> pixels = draw_and_capture(frame);
    orvane_render_gpu_set_hd2d(d.gpu, nullptr);
    ASSERT_EQ(pixels.size(), W * H);
    for (size_t y = 0; y < H; ++y) {
        EXPECT_EQ(pixels[y * W + 31] & 0xFFu, 0u) << y;
        EXPECT_EQ(pixels[y * W + 32] >> 16 & 0xFFu, 0u) << y;
    }
}

TEST(RenderGpuDisplay, TargetsCapturesAndFailures) {
    display& d = shared();
    orvane_render_gpu_set_hd2d(d.gpu, nullptr);
    aligned_scene scene;
    const std::vector<uint32_t> first = draw_and_capture(scene.frame);
    ASSERT_EQ(first.size(), W * H);
    char text[256];
    SDL_Texture* texture = orvane_render_gpu_draw(d.gpu, &scene.frame, W, H, text, sizeof text);
    EXPECT_NE(texture, nullptr) << text;
    // The same size reuses the texture; forgetting keeps it.
    orvane_render_gpu_forget_meshes(d.gpu);
    EXPECT_EQ(orvane_render_gpu_draw(d.gpu, &scene.frame, W, H, text, sizeof text), texture);
    EXPECT_EQ(orvane_render_gpu_draw(d.gpu, &scene.frame, 16384, 1025, text, sizeof text), nullptr);
    EXPECT_STREQ(text, "GPU scene: target: target capacity");
    orvane_render_frame broken = scene.frame;
    broken.view_count = 0;
    EXPECT_EQ(orvane_render_gpu_draw(d.gpu, &broken, W, H, text, sizeof text), nullptr);
    // Failed draws keep the targets: the last image still captures.
    std::vector<uint32_t> pixels(W * H);
    ASSERT_EQ(orvane_render_gpu_read_pixels(d.gpu, pixels.data(), W, text, sizeof text), 1) << text;
    EXPECT_EQ(pixels, first);
    EXPECT_EQ(orvane_render_gpu_read_pixels(d.gpu, pixels.data(), W - 1, text, sizeof text), 0);
    EXPECT_STREQ(text, "GPU scene: capture: invalid capture destination");
    // A wider stride leaves the gap alone.
    std::vector<uint32_t> wide(2 * W * H, 0x12345678u);
    ASSERT_EQ(orvane_render_gpu_read_pixels(d.gpu, wide.data(), 2 * W, text, sizeof text), 1) << text;
    EXPECT_EQ(wide[W + 3], 0x12345678u);
    EXPECT_EQ(wide[2 * W + 5], first[W + 5]);
    EXPECT_EQ(orvane_render_gpu_wait_idle(d.gpu, text, sizeof text), 1) << text;
    EXPECT_EQ(orvane_render_gpu_wait_idle(nullptr, text, sizeof text), 0);
    EXPECT_STREQ(text, "GPU scene: wait: null GPU backend");

    // The largest target: 16384 x 1024, one small view.
    orvane_render_frame big = scene.frame;
    big.instance_count = 0;
    big.view_count = 1;
    EXPECT_NE(orvane_render_gpu_draw(d.gpu, &big, 16384, 1024, text, sizeof text), nullptr) << text;
    EXPECT_NE(orvane_render_gpu_draw(d.gpu, &scene.frame, W, H, text, sizeof text), nullptr) << text;
}

// Frames, captures and a refused draw of the same scene keep no object: the live count beyond
// the caches stays, the caches keep what they hold, and forgetting the meshes empties them alone.
TEST(RenderGpuDisplay, FramesAndCapturesKeepNoObject) {
    display& d = shared();
    orvane_render_gpu_set_hd2d(d.gpu, nullptr);
    aligned_scene scene;
    ASSERT_EQ(draw_and_capture(scene.frame).size(), W * H);
    uint64_t cached = 0, cached_after = 0;
    const uint64_t live = orvane_render_gpu_live_objects(d.gpu, &cached);
    EXPECT_GT(live, 0u);
    EXPECT_GT(cached, 0u);
    char text[256];
    std::vector<uint32_t> pixels(W * H);
    for (int frame = 0; frame < 20; ++frame) {
        ASSERT_NE(orvane_render_gpu_draw(d.gpu, &scene.frame, W, H, text, sizeof text), nullptr) << text;
        ASSERT_EQ(orvane_render_gpu_read_pixels(d.gpu, pixels.data(), W, text, sizeof text), 1) << text;
    }
    orvane_render_frame broken = scene.frame;
    broken.view_count = 0;
    EXPECT_EQ(orvane_render_gpu_draw(d.gpu, &broken, W, H, text, sizeof text), nullptr);
    EXPECT_EQ(orvane_render_gpu_live_objects(d.gpu, &cached_after), live);
    EXPECT_EQ(cached_after, cached);
    orvane_render_gpu_forget_meshes(d.gpu);
    EXPECT_EQ(orvane_render_gpu_live_objects(d.gpu, &cached_after), live);
    EXPECT_EQ(cached_after, 0u);
}

TEST(RenderGpuDisplay, RendererWithoutDeviceIsRefused) {
    SDL_Window* window = SDL_CreateWindow("software", 8, 8, SDL_WINDOW_HIDDEN);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, "software") : nullptr;
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    char text[256];
    EXPECT_EQ(orvane_render_gpu_create(renderer, text, sizeof text), nullptr);
    EXPECT_EQ(std::string(text).rfind("GPU scene: SDL renderer has no shared GPU device: ", 0), 0u) << text;
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    // A device without an authored format leaves nothing behind.
    no_shader_formats = true;
    EXPECT_EQ(orvane_render_gpu_create(shared().renderer, text, sizeof text), nullptr);
    no_shader_formats = false;
    EXPECT_STREQ(text, "GPU scene: create scene resources: no authored shader format supported");
}

}  // namespace
