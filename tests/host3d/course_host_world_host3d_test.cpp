// The world drawing of the 3D course host over host3d.pack's course 101: the split views and
// their focal lengths, the software draw (under a recording canvas shown through a texture of the
// renderer),
// the built-in shadow levels, the mirror copy on a reflecting surface and the ghost's tint.
#include "host3d/course_host.h"
#include "host3d/course_host_internal.h"
#include "host3d/course_host_light.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "canvas/ui_canvas.h"
#include "canvas/ui_draw_list.h"
#include "race3d/time_trial.h"
#include "support/host3d_pack.h"
#include "support/kart_test_rules.h"

namespace {

constexpr uint32_t kCourse = 101;
constexpr uint32_t kDriver = 3;

struct HostDeleter {
    void operator()(orvane_course_3d_host* h) const { orvane_course_3d_host_close(h); }
};

struct World {
    c3d_pack pack;
    std::unique_ptr<orvane_course_3d_host, HostDeleter> host;
};

using CourseEdit = void (*)(c3d_course&);

// Course 101 in a Time Trial on grid slot 0, driving, with the chase and animation published.
std::unique_ptr<World> trial(CourseEdit edit = nullptr) {
    auto w = std::make_unique<World>();
    c3d_pack_build(host3d_pack_entries([&](uint32_t id, c3d_course& c) {
                       if (id == kCourse && edit) edit(c);
                   }),
                   w->pack);
    EXPECT_EQ(w->pack.status, 0);
    char message[256] = "";
    w->host.reset(orvane_course_3d_host_create(&w->pack.view, message, sizeof message));
    EXPECT_NE(w->host, nullptr) << message;
    if (!w->host) return w;
    orvane_course_3d_host* h = w->host.get();
    h->mode = ORVANE_MESH_MODE_TIME_TRIAL;
    h->driver = kDriver;
    h->views = 1;
    for (uint64_t i = 0; i < h->listing_count; ++i)
        if (h->listing[i].course_id == kCourse) h->selected = i;
    EXPECT_EQ(host3d::select_course(h), 1) << h->error;
    h->base_rules = template_kart_rules();
    h->kart_scale = 1.0;
    EXPECT_EQ(orvane_mesh_time_trial_init(&h->trial_racer, &h->course, &h->base_rules, 0, message, sizeof message), 0)
        << message;
    h->driving = 1;
    uint8_t publication[14];
    for (int i = 0; i < 8; ++i)  // settle on the ground
        EXPECT_EQ(orvane_mesh_time_trial_tick(&h->trial_racer, 0, publication, message, sizeof message), 0) << message;
    EXPECT_EQ(host3d::publish_chase(h, 1), 1) << h->error;
    EXPECT_EQ(host3d::publish_animation(h, 1), 1) << h->error;
    return w;
}

const orvane_render_instance* instances(const orvane_course_3d_host* h) {
    return static_cast<const orvane_render_instance*>(h->instances);
}

// The index of the first instance drawing one of the built-in shadow levels, or -1; `level` out.
int shadow_instance(const orvane_course_3d_host* h, const orvane_render_frame& f, int* level) {
    for (size_t i = 0; i < f.instance_count; ++i)
        for (int l = 0; l < 8; ++l)
            if (instances(h)[i].mesh == &h->shadow_meshes[l]) {
                *level = l;
                return static_cast<int>(i);
            }
    return -1;
}

TEST(WorldViews, SplitViewportsAndFocalLengths) {
    auto w = trial();
    orvane_course_3d_host* h = w->host.get();
    // The race modes' players use the Time Trial's chase record in every slot; no racers to draw.
    for (int i = 1; i < 4; ++i) {
        h->chase_previous[i] = h->chase_previous[0];
        h->chase_current[i] = h->chase_current[0];
    }
    h->chase_valid = 0xF;
    h->mode = ORVANE_MESH_MODE_VS;
    h->racer_count = 0;
    orvane_render_chase_view snap{};
    ASSERT_EQ(orvane_render_chase_snapshot(&snap, &h->chase_previous[0], &h->chase_current[0], 0x10000), 1);

    struct Case {
        uint32_t players, width, height;
        std::vector<std::vector<size_t>> views;
    };
    const Case cases[] = {
        {2, 1280, 720, {{0, 0, 1280, 360}, {0, 360, 1280, 360}}},
        {3, 1281, 721, {{0, 0, 640, 360}, {640, 0, 641, 360}, {0, 360, 640, 361}}},
        {4, 1281, 721, {{0, 0, 640, 360}, {640, 0, 641, 360}, {0, 360, 640, 361}, {640, 360, 641, 361}}},
        {1, 640, 360, {{0, 0, 640, 360}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.players);
        h->local_count = c.players;
        orvane_render_frame f{};
        ASSERT_EQ(host3d::assemble_world(h, c.width, c.height, &f), 1) << h->error;
        ASSERT_EQ(f.view_count, c.views.size());
        for (size_t v = 0; v < f.view_count; ++v) {
            const orvane_render_view& view = f.views[v];
            EXPECT_EQ((std::vector<size_t>{view.x, view.y, view.width, view.height}), c.views[v]) << v;
            EXPECT_DOUBLE_EQ(view.centre_x, view.width / 2.0);
            EXPECT_DOUBLE_EQ(view.centre_y, view.height / 2.0);
            EXPECT_DOUBLE_EQ(view.position[0], snap.eye[0]);
        }
    }
    // Without an authored field of view a 640 x 360 view: 0.95 x max(360, 268.8) = 342, then the
    // chase's own focal factor.
    EXPECT_DOUBLE_EQ(h->chase.fov, 0u);
    orvane_render_frame f{};
    h->local_count = 1;
    ASSERT_EQ(host3d::assemble_world(h, 640, 360, &f), 1) << h->error;
    EXPECT_NEAR(f.views[0].focal_x, 342.0 * snap.focal, 1e-9);
    EXPECT_NEAR(f.views[0].focal_y, 342.0 * snap.focal, 1e-9);

    // Racers the race record does not hold have no pose: the frame fails.
    h->racer_count = 2;
    EXPECT_EQ(host3d::assemble_world(h, 640, 360, &f), 0);
}

// Two intro shots looking from (1, 2, 3) m toward (10, 0, 3) m: order 0 without a route, order 1
// on an open route of three nodes in a line ending at (20, 8, 5) m; one tick long each.
void intro_shots(c3d_course& c) {
    const uint32_t m = 0x10000;
    const uint32_t node = c.rows("RTND"), edge = c.rows("RTED");
    c.add_row("RTND", {0, 8 * m, 5 * m, m, 4 * m, edge, 1, 0});
    c.add_row("RTND", {10 * m, 8 * m, 5 * m, m, 4 * m, edge + 1, 1, 0});
    c.add_row("RTND", {20 * m, 8 * m, 5 * m, m, 4 * m, edge + 2, 0, 0});
    c.add_row("RTED", {node + 1});
    c.add_row("RTED", {node + 2});
    const uint32_t route = c.add_row("RTHD", {2, node, 3, node, 0, 0, 0, 0});
    for (uint32_t order = 0; order < 2; ++order) {
        const uint32_t row = c.add_row("CAMR", {1 * m, 2 * m, 3 * m, 0, 0, 0, 0x40000000u, 0x2000, m / 10, 4096 * m,
                                                order == 0 ? 0xFFFFFFFFu : route, 0xFFFFFFFFu, 0, 0, 0, 0});
        c.add_row_property("CAMR", row, 14, "tova:intro-order", 0, order);
        c.add_row_property("CAMR", row, 14, "tova:camera-ticks", 0, 1);
        c.add_row_property("CAMR", row, 14, "tova:camera-fov-end", 0, 0x2000);
        c.add_row_property("CAMR", row, 14, "tova:camera-target-begin", 7, 10 * m, 0, 3 * m);
        c.add_row_property("CAMR", row, 14, "tova:camera-target-end", 7, 10 * m, 0, 3 * m);
    }
}

TEST(WorldViews, IntroShotCameraStaysPutOrEndsOnItsRoute) {
    auto w = trial(intro_shots);
    orvane_course_3d_host* h = w->host.get();
    h->intro_running = 1;
    h->intro_tick = 0;  // without interpolation a full tick is added: t = 1
    const double focal = 180.0 / std::tan(0x2000 / 65536.0 * 3.14159265358979323846);
    struct Case {
        uint32_t shot;
        double position[3];
    };
    for (const Case c : {Case{0, {1, 2, 3}}, Case{1, {20, 8, 5}}}) {
        SCOPED_TRACE(c.shot);
        h->intro_shot = c.shot;
        orvane_render_frame f{};
        ASSERT_EQ(host3d::assemble_world(h, 640, 360, &f), 1) << h->error;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(f.views[0].position[k], c.position[k], 1e-9) << k;
        double d[3];
        for (int k = 0; k < 3; ++k) d[k] = (k == 0 ? 10.0 : k == 1 ? 0.0
                                                                   : 3.0) -
                                           c.position[k];
        const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(f.views[0].basis[2][k], d[k] / len, 1e-9);
        EXPECT_NEAR(f.views[0].basis[0][2], 0.0, 1e-12);  // the right row stays level
        EXPECT_NEAR(f.views[0].focal_x, focal, 1e-9);
        EXPECT_EQ(f.views[0].width, 640u);
    }
    h->intro_shot = 2;
    orvane_render_frame f{};
    EXPECT_EQ(host3d::assemble_world(h, 640, 360, &f), 0);
    EXPECT_STREQ(h->error, "3D course=101 mode=2 intro shot 2 invalid");
}

TEST(WorldDrawing, SoftwareDrawAndARecordingCanvas) {
    auto w = trial();
    orvane_course_3d_host* h = w->host.get();
    std::vector<uint32_t> pixels(160 * 90, 0x12345678u);
    ui_canvas canvas{};
    ui_canvas_init_transparent(&canvas, pixels.data(), 160, 90, 160);
    ASSERT_EQ(host3d::draw_world(h, &canvas), 1) << h->error;
    EXPECT_EQ(canvas.transparent, 0);
    EXPECT_EQ(h->world_width, 160u);
    EXPECT_EQ(h->world_height, 90u);
    EXPECT_EQ(h->world_flags[1], 1);
    size_t changed = 0;
    for (uint32_t p : pixels) changed += p != 0x12345678u;
    EXPECT_GT(changed, 0u);

    const std::vector<uint32_t> drawn = pixels;

    // A canvas bound to a command sink (a UI back end on a renderer without a 3D back end, as
    // SDL's "opengl" renderer): the same software world goes into a texture of the renderer, the
    // layer's backdrop, and the canvas is left transparent for the overlays. Without a renderer
    // to make the texture on, the frame fails with its reason before any canvas pixel is touched.
    std::vector<uint32_t> untouched(160 * 90, 0x0BADF00Du);
    ui_canvas recording{};
    ui_canvas_init(&recording, untouched.data(), 160, 90, 160);
    std::unique_ptr<ui_draw_list, void (*)(ui_draw_list*)> list(ui_draw_list_create(64, 65536), ui_draw_list_close);
    ASSERT_NE(list, nullptr);
    ui_canvas_bind_sink(&recording, ui_draw_list_sink(list.get()));
    EXPECT_EQ(host3d::draw_world(h, &recording), 0);
    EXPECT_STREQ(h->error, "3D course=101 software world: no renderer to show it");
    for (uint32_t p : untouched) ASSERT_EQ(p, 0x0BADF00Du);

    SDL_Surface* shown = SDL_CreateSurface(160, 90, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(shown, nullptr) << SDL_GetError();
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(shown);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    SDL_Texture* backdrop = nullptr;
    h->layer_renderer = renderer;
    h->layer_backdrop = &backdrop;
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(host3d::draw_world(h, &recording), 1) << h->error;
        ASSERT_NE(backdrop, nullptr);
        EXPECT_EQ(backdrop, h->world_texture) << "one texture, kept from frame to frame";
    }
    EXPECT_STREQ(ui_draw_list_error(list.get()), "");
    for (uint32_t p : untouched) ASSERT_EQ(p, 0x0BADF00Du);
    EXPECT_EQ(recording.transparent, 1);
    EXPECT_EQ(h->world_texture_width, 160u);
    EXPECT_EQ(h->world_texture_height, 90u);
    ASSERT_TRUE(SDL_RenderTexture(renderer, backdrop, nullptr, nullptr) && SDL_FlushRenderer(renderer))
        << SDL_GetError();
    ASSERT_TRUE(SDL_LockSurface(shown));
    size_t differ = 0;
    for (int y = 0; y < 90; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(shown->pixels) + y * shown->pitch);
        for (int x = 0; x < 160; ++x) differ += (row[x] | 0xFF000000u) != (drawn[size_t(y) * 160 + x] | 0xFF000000u);
    }
    SDL_UnlockSurface(shown);
    EXPECT_EQ(differ, 0u) << "the renderer shows the software world as the software canvas held it";
    host3d::release_world_texture(h);
    EXPECT_EQ(h->world_texture, nullptr);
    h->layer_renderer = nullptr;
    h->layer_backdrop = nullptr;
    SDL_DestroyRenderer(renderer);
    SDL_DestroySurface(shown);
}

// Under a recording canvas, sized for a UI back end, the software world is no larger than a
// software canvas would be; over pixels it is the canvas.
TEST(WorldDrawing, SoftwareWorldUnderARecordingCanvasKeepsTheSoftwareSize) {
    auto w = trial();
    orvane_course_3d_host* h = w->host.get();
    ui_canvas_sink sink{};
    const struct {
        int32_t width, height;
        bool recording;
        uint32_t world_width, world_height;
    } cases[] = {{3840, 2160, true, 2160, 1215}, {3840, 2160, false, 3840, 2160}, {1920, 1080, true, 1920, 1080}, {640, 360, true, 640, 360}};
    for (const auto& c : cases) {
        ui_canvas canvas{};
        ui_canvas_init(&canvas, nullptr, c.width, c.height, c.width);
        if (c.recording) ui_canvas_bind_sink(&canvas, &sink);
        uint32_t width = 0, height = 0;
        ASSERT_EQ(host3d::world_extent(h, &canvas, &width, &height), 1);
        EXPECT_EQ(width, c.world_width) << c.width << " " << c.recording;
        EXPECT_EQ(height, c.world_height) << c.width << " " << c.recording;
    }
}

TEST(WorldDrawing, RendererWithoutGpuFallsBackOncePerRenderer) {
    auto w = trial();
    orvane_course_3d_host* h = w->host.get();
    SDL_Surface* surfaces[2] = {SDL_CreateSurface(64, 64, SDL_PIXELFORMAT_ARGB8888),
                                SDL_CreateSurface(64, 64, SDL_PIXELFORMAT_ARGB8888)};
    SDL_Renderer* renderers[2] = {SDL_CreateSoftwareRenderer(surfaces[0]), SDL_CreateSoftwareRenderer(surfaces[1])};
    ASSERT_NE(renderers[0], nullptr) << SDL_GetError();
    ASSERT_NE(renderers[1], nullptr) << SDL_GetError();
    std::vector<uint32_t> pixels(96 * 54);
    ui_canvas canvas{};
    ui_canvas_init(&canvas, pixels.data(), 96, 54, 96);
    const std::string line = "3D renderer CPU fallback: renderer has no GPU depth backend\n";
    for (SDL_Renderer* r : renderers) {
        h->layer_renderer = r;
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(host3d::draw_world(h, &canvas), 1) << h->error;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
        const size_t at = out.find("3D renderer: CPU driver=software course=101\n");
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_EQ(out.find("3D renderer:", at + 1), std::string::npos) << out;  // once per renderer
        EXPECT_EQ(h->gpu_renderer, nullptr);
        EXPECT_EQ(h->gles_renderer, nullptr);
        EXPECT_EQ(h->world_width, 96u);
    }
    h->layer_renderer = nullptr;
    for (int i = 0; i < 2; ++i) {
        SDL_DestroyRenderer(renderers[i]);
        SDL_DestroySurface(surfaces[i]);
    }
}

// Before a launch the host asks the software back end's own refusal of the course's mesh, and
// only where that back end would draw it: course 101 with vertex colours is refused on SDL's
// software renderer, the plain course is not, and without a renderer nothing is refused.
void vertex_coloured(c3d_course& c) {
    for (uint32_t v = 0, n = c.rows("VERT"); v < n; ++v) c.add_row("VCOL", {0xFF808080u});
}

TEST(WorldDrawing, SoftwareRendererRefusesACourseItsBackEndCannotDraw) {
    SDL_Surface* surface = SDL_CreateSurface(64, 64, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* software = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(software, nullptr) << SDL_GetError();
    const struct {
        const char* name;
        CourseEdit edit;
        SDL_Renderer* renderer;
        int drawable;
        const char* error;
    } cases[] = {
        {"plain", nullptr, software, 1, ""},
        {"vertex colours", vertex_coloured, software, 0, "vertex colours require the GPU/GLES backend"},
        {"vertex colours, no renderer", vertex_coloured, nullptr, 1, ""},
    };
    for (const auto& k : cases) {
        c3d_pack pack;
        c3d_pack_build(host3d_pack_entries([&](uint32_t id, c3d_course& c) {
                           if (id == kCourse && k.edit) k.edit(c);
                       }),
                       pack);
        ASSERT_EQ(pack.status, 0) << k.name;
        char message[256] = "";
        std::unique_ptr<orvane_course_3d_host, HostDeleter> host(
            orvane_course_3d_host_create(&pack.view, message, sizeof message));
        ASSERT_NE(host, nullptr) << message;
        orvane_course_3d_host* h = host.get();
        ASSERT_EQ(orvane_course_3d_host_configure(h, pack.view.deterministic_sha256, kDriver, nullptr, nullptr), 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(orvane_course_3d_host_drawable(h, k.renderer, kCourse), k.drawable) << k.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << k.name;
        if (!k.drawable) EXPECT_STREQ(orvane_course_3d_host_error(h), k.error) << k.name;
        // Asking starts nothing and makes no back end.
        EXPECT_EQ(orvane_course_3d_host_active(h), 0) << k.name;
        EXPECT_EQ(h->gpu_renderer, nullptr);
        EXPECT_EQ(h->gles_renderer, nullptr);
        EXPECT_EQ(h->course.course_id, kCourse);
    }
    SDL_DestroyRenderer(software);
    SDL_DestroySurface(surface);
}

TEST(KartDrawing, ShadowLevelsFollowTheGap) {
    auto w = trial();
    orvane_course_3d_host* h = w->host.get();
    h->snapshot_valid = 0;  // seat the kart from its state on the course
    const orvane_mesh_kart_state grounded = h->trial_racer.run.kart;
    struct Case {
        double lift;  // metres above the grid
        int level;    // -1: no shadow
    };
    for (const Case c : {Case{0.0, 7}, Case{1.0, 3}, Case{3.0, -1}}) {
        SCOPED_TRACE(c.lift);
        h->trial_racer.run.kart = grounded;
        h->trial_racer.run.kart.position.z += static_cast<int32_t>(c.lift * 65536.0);
        orvane_render_frame f{};
        ASSERT_EQ(host3d::assemble_world(h, 320, 180, &f), 1) << h->error;
        int level = -1;
        const int at = shadow_instance(h, f, &level);
        EXPECT_EQ(level, c.level);
        if (at >= 0) { EXPECT_EQ(instances(h)[at].hidden_views & 1u, 0u); }
    }
    // The texture: a dark middle that fades to white at the corners (level 7: k = -0.7).
    ASSERT_EQ(h->shadows_ready, 1);
    const uint32_t* level7 = h->shadow_texels + 7 * 64 * 64;
    EXPECT_EQ(level7[0], 0xFFFFFFFFu);
    EXPECT_EQ(level7[32 * 64 + 32], 0xFF585E68u);  // w = 0.9 k: 88, 94, 104
    EXPECT_EQ(h->shadow_materials[3].flags, 0x44u);

    // The course instance, the shadow and the kart do not fit in two slots.
    h->trial_racer.run.kart = grounded;
    h->instance_capacity = 2;
    orvane_render_frame f{};
    EXPECT_EQ(host3d::assemble_world(h, 320, 180, &f), 0);
    EXPECT_STREQ(h->error, "3D course=101 racer=0 kart instance budget exceeded");
}

TEST(KartDrawing, ReflectingSurfaceMirrorsTheKartWithoutShadow) {
    auto w = trial();
    orvane_course_3d_host* h = w->host.get();
    h->snapshot_valid = 0;
    orvane_render_frame f{};
    ASSERT_EQ(host3d::assemble_world(h, 320, 180, &f), 1) << h->error;
    const size_t plain = f.instance_count;
    const int32_t surface = 0;  // the kart stands on SURF row 0
    ASSERT_GT(h->surface_count, 0u);
    h->trial_racer.run.kart.floor_surface = surface;
    h->surface_kart[surface * host3d::SURFACE_KART_WORDS + host3d::SURFACE_KART_REFLECT] = 1;
    h->trial_racer.run.kart.position.z += static_cast<int32_t>(0.2 * 65536.0);
    ASSERT_EQ(host3d::assemble_world(h, 320, 180, &f), 1) << h->error;
    int level = -1;
    EXPECT_EQ(shadow_instance(h, f, &level), -1);
    ASSERT_EQ(f.instance_count, plain);  // the mirror copy takes the shadow's place
    const orvane_render_instance& kart = instances(h)[f.instance_count - 2];
    const orvane_render_instance& mirror = instances(h)[f.instance_count - 1];
    EXPECT_EQ(mirror.mesh, kart.mesh);
    EXPECT_EQ(mirror.tint_argb >> 24, (kart.tint_argb >> 24) >> 1);
    EXPECT_EQ(mirror.tint_argb & 0xFFFFFFu, kart.tint_argb & 0xFFFFFFu);
    // Mirrored about the ground plane: the kart's up column flips its vertical part.
    EXPECT_LT(mirror.transform[2][2] * kart.transform[2][2], 0.0);
}

TEST(KartDrawing, GhostIsTintedAndUsesItsOwnSlot) {
    auto w = trial();
    orvane_course_3d_host* h = w->host.get();
    char message[256] = "";
    ASSERT_EQ(orvane_mesh_time_trial_init(&h->ghost_racer, &h->course, &h->base_rules, 0, message, sizeof message), 0);
    h->ghost_active = 1;
    ASSERT_EQ(host3d::publish_animation(h, 3), 1) << h->error;
    h->snapshot_valid = 0;
    orvane_render_frame f{};
    ASSERT_EQ(host3d::assemble_world(h, 320, 180, &f), 1) << h->error;
    bool ghost = false;
    for (size_t i = 1; i < f.instance_count; ++i) ghost |= instances(h)[i].tint_argb == 0xFF80D8EFu;
    EXPECT_TRUE(ghost);
    // Without the ghost's animation record the frame fails, silently.
    h->animation_valid &= ~2u;
    std::strcpy(h->error, "earlier");
    EXPECT_EQ(host3d::assemble_world(h, 320, 180, &f), 0);
    EXPECT_STREQ(h->error, "earlier");
    // A sprite racer without any frame of its art fails with the racer named.
    h->animation_valid |= 2u;
    orvane_mesh_driver_art_close(h->driver_art[0]);
    h->driver_art[0] = nullptr;
    EXPECT_EQ(host3d::assemble_world(h, 320, 180, &f), 0);
    EXPECT_STREQ(h->error, "3D course=101 racer=0 source kart art unavailable");
}

}  // namespace
