// The OpenGL ES back end on the "opengles2" renderer (llvmpipe under Xvfb): a pixel-aligned scene
// captures with the software back end's checksum, lit and fogged pixels match the shader
// reference, the compositor's GL state survives every operation, a lost context is rebuilt
// without deleting anything of the old one, and the failures name their stage. Without a device
// the program reports skipped (exit 77), never passed.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <dlfcn.h>

// Checks a GL ES scene back end by drawing small scenes through SDL's "opengles2" renderer and
// reading the pixels back. One window, renderer and back end are built before the first test and
// closed after the last, so the tests share targets, caches and GL state. Pixel tests go through
// one helper that empties the geometry caches, draws, then captures. GL entry points are looked up
// through a link-time wrapper, which lets a test count deletions or make one function appear
// missing.
#define GL_GLES_PROTOTYPES 0
#include <GLES3/gl3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/fnv.h"
#include "render3d/render_gles.h"
#include "render3d/scene_reference.h"
#include "render3d/scene_rules.h"
#include "scene_backend_scenes.h"

// The X11 session's and the GL driver's own buffers live until exit; not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this hook itself. Each newline-separated entry drops leaks whose stack
    // has a module, function or source file matching the text after "leak:".
    return "leak:libdbus-1.so\nleak:libLLVM\nleak:libgallium\nleak:libGLX_mesa\nleak:libEGL_mesa\nleak:libglapi\n"
           "leak:libX11\nleak:swrast_dri\nleak:libxcb\n";
}

namespace {

using namespace scene_backend_test;

// Counts the GL deletions the back end makes, and can hide one entry point from it.
int deletions = 0;
const char* hidden_entry = nullptr;
// Each pointer is filled when its name is looked up, just before the counting function is handed
// out, so that function has a target to forward to. A lookup for a second context overwrites the
// pointer.
PFNGLDELETETEXTURESPROC real_delete_textures;
PFNGLDELETEBUFFERSPROC real_delete_buffers;
PFNGLDELETEFRAMEBUFFERSPROC real_delete_framebuffers;
PFNGLDELETEPROGRAMPROC real_delete_program;

// Adds the number of names, not of calls: one call with n = 3 raises the count by 3.
void GL_APIENTRY count_delete_textures(GLsizei n, const GLuint* names) {
    deletions += n;
    real_delete_textures(n, names);
}
void GL_APIENTRY count_delete_buffers(GLsizei n, const GLuint* names) {
    deletions += n;
    real_delete_buffers(n, names);
}
void GL_APIENTRY count_delete_framebuffers(GLsizei n, const GLuint* names) {
    deletions += n;
    real_delete_framebuffers(n, names);
}
// glDeleteProgram takes a single name, so it counts as one.
void GL_APIENTRY count_delete_program(GLuint name) {
    ++deletions;
    real_delete_program(name);
}

}  // namespace

// With the linker's --wrap option for this symbol, calls to SDL_GL_GetProcAddress land in the
// __wrap_ function, and the __real_ name reaches SDL's own.
extern "C" SDL_FunctionPointer __real_SDL_GL_GetProcAddress(const char* name);
extern "C" SDL_FunctionPointer __wrap_SDL_GL_GetProcAddress(const char* name) {
    // Returns null as for an absent function, before SDL is asked at all.
    if (hidden_entry != nullptr && std::strcmp(name, hidden_entry) == 0) return nullptr;
    SDL_FunctionPointer real = __real_SDL_GL_GetProcAddress(name);
    // A missing function stays missing. Handing out a counter here would give the caller a
    // non-null pointer that forwards to nothing.
    if (real == nullptr) return nullptr;
    if (std::strcmp(name, "glDeleteTextures") == 0) {
        real_delete_textures = reinterpret_cast<PFNGLDELETETEXTURESPROC>(real);
        return reinterpret_cast<SDL_FunctionPointer>(count_delete_textures);
    }
    if (std::strcmp(name, "glDeleteBuffers") == 0) {
        real_delete_buffers = reinterpret_cast<PFNGLDELETEBUFFERSPROC>(real);
        return reinterpret_cast<SDL_FunctionPointer>(count_delete_buffers);
    }
    if (std::strcmp(name, "glDeleteFramebuffers") == 0) {
        real_delete_framebuffers = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(real);
        return reinterpret_cast<SDL_FunctionPointer>(count_delete_framebuffers);
    }
    if (std::strcmp(name, "glDeleteProgram") == 0) {
        real_delete_program = reinterpret_cast<PFNGLDELETEPROGRAMPROC>(real);
        return reinterpret_cast<SDL_FunctionPointer>(count_delete_program);
    }
    return real;
}

namespace {

// Owns the three handles. Each stays null until its step in SetUp succeeds, and each depends on
// the one before it.
struct display {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    orvane_render_gles* gles = nullptr;
};

display& shared() {
    static display d;
    return d;
}

class GlesEnvironment : public ::testing::Environment {
public:
    // Each step runs only if the one before it worked, so one check of the back end at the end
    // covers a failure anywhere in the chain.
    void SetUp() override {
        display& d = shared();
        // Keeps Mesa's software driver mapped after SDL lets it go, so the driver's own
        // allocations stay attributable (and suppressed) in the leak report.
        dlopen("swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        if (SDL_Init(SDL_INIT_VIDEO)) {
            SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengles2");
            d.window = SDL_CreateWindow("gles scene", int(W), int(H), SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
            if (d.window) d.renderer = SDL_CreateRenderer(d.window, "opengles2");
        }
        char text[256] = {};
        if (d.renderer) d.gles = orvane_render_gles_create(d.renderer, text, sizeof text);
        if (!d.gles) {
            // Without a renderer the reason is SDL's error; with one, it is the text the back end
            // wrote while refusing to start.
            std::printf("skipped: no GPU device (%s)\n", d.renderer ? text : SDL_GetError());
            std::fflush(stdout);
            std::exit(77);
        }
    }
    // Tears down in reverse order of creation: the back end goes while the renderer it was created
    // on still exists, then the renderer, its window and SDL.
    void TearDown() override {
        display& d = shared();
        orvane_render_gles_close(d.gles);
        if (d.renderer) SDL_DestroyRenderer(d.renderer);
        if (d.window) SDL_DestroyWindow(d.window);
        SDL_Quit();
    }
};
// Static initialisation registers the environment before main starts. GoogleTest takes ownership
// and deletes it, so it must not be freed here.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new GlesEnvironment);

// Returns W * H pixels, or an empty vector if either the draw or the capture fails, so callers
// check the size before indexing. The capture reads the target kept by the back end, not the
// returned texture.
std::vector<uint32_t> draw_and_capture(const orvane_render_frame& frame, std::string* error = nullptr) {
    display& d = shared();
    char text[256] = {};
    std::vector<uint32_t> pixels;
    // Each test's scene lives on its stack: a later one may reuse the addresses the caches key on.
    orvane_render_gles_forget_meshes(d.gles);
    if (orvane_render_gles_draw(d.gles, &frame, W, H, text, sizeof text) != nullptr) {
        pixels.assign(W * H, 0);
        // Clearing keeps a failed capture from passing as a full image of zeros.
        if (!orvane_render_gles_read_pixels(d.gles, pixels.data(), W, text, sizeof text)) pixels.clear();
    }
    if (error) *error = text;
    return pixels;
}

uint32_t hash(const std::vector<uint32_t>& p) { return tova_fnv1a32(p.data(), p.size() * 4); }

TEST(RenderGlesDisplay, AlignedSceneHashesLikeTheSoftwareBackEnd) {
    aligned_scene scene;
    const std::vector<uint32_t> soft = software_pixels(scene.frame);
    ASSERT_EQ(soft.size(), W * H);
    std::string error;
    const std::vector<uint32_t> pixels = draw_and_capture(scene.frame, &error);
    ASSERT_EQ(pixels.size(), W * H) << error;
    EXPECT_EQ(error, "");
    size_t off = 0;
    // Each mismatch adds 1, so a failure reports how many pixels differ, which a checksum alone
    // can't tell.
    for (size_t i = 0; i < pixels.size(); ++i) off += pixels[i] != soft[i];
    EXPECT_EQ(off, 0u);
    EXPECT_EQ(hash(pixels), hash(soft));
    // The cutoff keeps the alpha-128 half only; the sky of each view with alpha 1.
    EXPECT_EQ(pixels[34 * W + 22], 0xFFFF8040u);
    // Pixels are packed 0xAARRGGBB and indexed as row * W + column: row 34, column 14 must read
    // red 0x60, green 0x80, blue 0xC0.
    EXPECT_EQ(pixels[34 * W + 14], 0xFF6080C0u);
    EXPECT_EQ(pixels[0 * W + 40], 0xFF203040u);
}

TEST(RenderGlesDisplay, LitAndFoggedPixelsMatchTheReference) {
    lit_scene scene;
    std::string error;
    const std::vector<uint32_t> pixels = draw_and_capture(scene.frame, &error);
    ASSERT_EQ(pixels.size(), W * H) << error;
    orvane_render_instance resolved = scene.instances[0];
    orvane_scene_material_block block{};
    orvane_scene_material_fill(&scene.frame, &scene.frame.views[0], &resolved, &scene.wall.material, 1, 0, &block,
                               nullptr, nullptr);
    // These values describe the fragment behind the one pixel read below. If the scene's geometry
    // or lighting changes, they must be brought back in line with it.
    const float white[4] = {1, 1, 1, 1}, normal[3] = {0, -1, 0};
    uint8_t expected[4] = {};
    ASSERT_EQ(orvane_scene_reference_fragment(&block, white, white, 0.5f, normal, 40.0f, expected), 1);
    const uint32_t got = pixels[24 * W + 16];
    // The narrowing to 8 bits drops the higher channels, so no mask is needed: 0xFF336699 gives
    // 0x33, 0x66, 0x99.
    const uint8_t channels[3] = {uint8_t(got >> 16), uint8_t(got >> 8), uint8_t(got)};
    // One step of 255 is allowed for rounding between the GPU's arithmetic and the reference;
    // alpha below must be exact.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(channels[k], expected[k], 1) << k;
    EXPECT_EQ(got >> 24, 0xFFu);
}

// GL queries answer for the current context, so the renderer's context must be current when this
// is built and read.
struct gl_probe {
    PFNGLGETINTEGERVPROC get = reinterpret_cast<PFNGLGETINTEGERVPROC>(SDL_GL_GetProcAddress("glGetIntegerv"));
    PFNGLISENABLEDPROC enabled = reinterpret_cast<PFNGLISENABLEDPROC>(SDL_GL_GetProcAddress("glIsEnabled"));
    std::vector<GLint> read() const {
        // The scissor box fills slots 0 to 3 and the viewport 12 to 15; the single values lie
        // between. Moving one must not let a four-value query overrun its neighbours or the end.
        // The texture and sampler bindings are those of the active unit.
        std::vector<GLint> v(16, 0);
        get(GL_SCISSOR_BOX, &v[0]);
        v[4] = enabled(GL_SCISSOR_TEST);
        v[5] = enabled(GL_BLEND);
        get(GL_BLEND_SRC_RGB, &v[6]);
        get(GL_BLEND_DST_RGB, &v[7]);
        get(GL_CURRENT_PROGRAM, &v[8]);
        get(GL_TEXTURE_BINDING_2D, &v[9]);
        get(GL_SAMPLER_BINDING, &v[10]);
        get(GL_DRAW_FRAMEBUFFER_BINDING, &v[11]);
        get(GL_VIEWPORT, &v[12]);
        return v;
    }
};

TEST(RenderGlesDisplay, CompositorStateSurvivesDrawCaptureAndForget) {
    display& d = shared();
    SDL_Texture* compositor = SDL_CreateTexture(d.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, 4, 4);
    ASSERT_NE(compositor, nullptr);
    // SDL batches its commands, so they are pushed out before raw GL calls set state that a late
    // batch could change.
    ASSERT_TRUE(SDL_FlushRenderer(d.renderer));
    gl_probe gl;
    const auto enable = reinterpret_cast<PFNGLENABLEPROC>(SDL_GL_GetProcAddress("glEnable"));
    const auto scissor = reinterpret_cast<PFNGLSCISSORPROC>(SDL_GL_GetProcAddress("glScissor"));
    const auto blend = reinterpret_cast<PFNGLBLENDFUNCSEPARATEPROC>(SDL_GL_GetProcAddress("glBlendFuncSeparate"));
    const auto bind = reinterpret_cast<PFNGLBINDTEXTUREPROC>(SDL_GL_GetProcAddress("glBindTexture"));
    const auto active = reinterpret_cast<PFNGLACTIVETEXTUREPROC>(SDL_GL_GetProcAddress("glActiveTexture"));
    enable(GL_SCISSOR_TEST);
    // Four different numbers, so a swapped or partly restored box shows up.
    scissor(1, 2, 3, 4);
    enable(GL_BLEND);
    blend(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
    active(GL_TEXTURE0);
    bind(GL_TEXTURE_2D, static_cast<GLuint>(SDL_GetNumberProperty(SDL_GetTextureProperties(compositor),
                                                                  SDL_PROP_TEXTURE_OPENGLES2_TEXTURE_NUMBER, 0)));
    const std::vector<GLint> before = gl.read();
    aligned_scene scene;
    ASSERT_EQ(draw_and_capture(scene.frame).size(), W * H);
    EXPECT_EQ(gl.read(), before);
    // The helper forgets before it draws, so this call is the one that has the drawn scene's
    // geometry to drop.
    orvane_render_gles_forget_meshes(d.gles);
    EXPECT_EQ(gl.read(), before);
    EXPECT_EQ(orvane_render_gles_geometry_count(d.gles), 0u);
    char text[256];
    EXPECT_EQ(orvane_render_gles_wait_idle(d.gles, text, sizeof text), 1) << text;
    EXPECT_EQ(gl.read(), before);
    // Destroyed after the last comparison, because deleting a bound texture resets its binding to
    // 0.
    SDL_DestroyTexture(compositor);
}

TEST(RenderGlesDisplay, InvalidateRebuildsWithoutDeletingTheOldObjects) {
    display& d = shared();
    aligned_scene scene;
    const std::vector<uint32_t> first = draw_and_capture(scene.frame);
    ASSERT_EQ(first.size(), W * H);
    EXPECT_EQ(orvane_render_gles_geometry_count(d.gles), 3u);
    // Reset after the first draw, whose helper may delete geometry cached by earlier tests. From
    // here on, even the forget inside the second draw must delete nothing.
    deletions = 0;
    orvane_render_gles_invalidate(d.gles);
    char text[256];
    std::vector<uint32_t> none(W * H);
    // A lost context keeps no framebuffer: a capture needs a new frame first.
    EXPECT_EQ(orvane_render_gles_read_pixels(d.gles, none.data(), W, text, sizeof text), 0);
    EXPECT_STREQ(text, "GLES scene: capture: context reset requires a new frame before capture");
    const std::vector<uint32_t> again = draw_and_capture(scene.frame);
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(again, first);
    EXPECT_EQ(orvane_render_gles_geometry_count(d.gles), 3u);
}

TEST(RenderGlesDisplay, FailuresNameTheirStage) {
    display& d = shared();
    aligned_scene scene;
    char text[256];
    // 16384 * 1025 is 16,793,600 pixels, one row more than 16384 * 1024 = 16,777,216.
    EXPECT_EQ(orvane_render_gles_draw(d.gles, &scene.frame, 16384, 1025, text, sizeof text), nullptr);
    EXPECT_STREQ(text, "GLES scene: target: target capacity");
    ASSERT_EQ(draw_and_capture(scene.frame).size(), W * H);
    std::vector<uint32_t> pixels(W * H);
    // The stride is counted in pixels; at W - 1 each row would overlap the start of the next.
    EXPECT_EQ(orvane_render_gles_read_pixels(d.gles, pixels.data(), W - 1, text, sizeof text), 0);
    EXPECT_STREQ(text, "GLES scene: capture: invalid capture destination");
    // A failed draw keeps the target: the last image still captures.
    EXPECT_EQ(orvane_render_gles_read_pixels(d.gles, pixels.data(), W, text, sizeof text), 1) << text;

    // An ES 3.0 function, so SDL's ES 2 renderer can still start without it and the refusal comes
    // from the back end.
    hidden_entry = "glGetInteger64i_v";
    SDL_Window* window = SDL_CreateWindow("second", 8, 8, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, "opengles2") : nullptr;
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    EXPECT_EQ(orvane_render_gles_create(renderer, text, sizeof text), nullptr);
    EXPECT_STREQ(text, "GLES scene: context: missing ES3 function glGetInteger64i_v");
    hidden_entry = nullptr;
    // A refused create returns no back end to close, so just the renderer and then its window are
    // released.
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);

    window = SDL_CreateWindow("software", 8, 8, SDL_WINDOW_HIDDEN);
    // A failed window leaves the renderer null too, so the one assertion below covers both steps.
    renderer = window ? SDL_CreateRenderer(window, "software") : nullptr;
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    EXPECT_EQ(orvane_render_gles_create(renderer, text, sizeof text), nullptr);
    EXPECT_STREQ(text, "GLES scene: context: opengles2 SDL renderer required");
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
}

}  // namespace
