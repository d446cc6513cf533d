// The 3D host's render layer over host3d.pack on a software canvas: its refusals and failure
// line, the selector and preview pages, the frozen world kept over a paused or finished race and
// redrawn under a moving replay, split-screen HUDs, and the picture copy of the software world.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host3d/course_host.h"
#include "host3d/course_host_internal.h"
#include "support/fixture_pack.h"
#include "support/host3d_pack.h"
#include "ui/modern_menu.h"
#include "ui/modern_menu_core.h"

namespace {

struct HostDeleter {
    void operator()(orvane_course_3d_host* h) const { orvane_course_3d_host_close(h); }
};
struct MenuDeleter {
    void operator()(modern_menu* m) const { modern_menu_destroy(m); }
};

// The layer's tests look at the pages and screens over the world and at when the world is drawn
// or kept: the world itself draws nothing here (its own tests draw it, the race modes' world with
// a local race).
}  // namespace

extern "C" int __wrap__ZN6host3d10draw_worldEP21orvane_course_3d_hostP9ui_canvas(orvane_course_3d_host*, ui_canvas*) {
    return 1;
}

namespace {

class RenderLayer : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = host3d_pack_path();
        ASSERT_NE(path, nullptr) << HOST3D_PACK_ENV << " is not set";
        pack = fixture_pack_load(path);
        ASSERT_EQ(pack->status, 0);
        char message[256] = "";
        host.reset(orvane_course_3d_host_create(&pack->view, message, sizeof message));
        ASSERT_NE(host, nullptr) << message;
        ASSERT_EQ(orvane_course_3d_host_show(host.get()), 1);
        menu.reset(modern_menu_create());
        ASSERT_NE(menu, nullptr);
        resize(320, 180);
    }
    void resize(int32_t width, int32_t height) {
        pixels.assign(static_cast<size_t>(width) * height, 0xFF010203u);
        ui_canvas_init(&canvas, pixels.data(), width, height, 0);
    }
    int draw() {
        SDL_Texture* backdrop = reinterpret_cast<SDL_Texture*>(&backdrop);
        const int ok = orvane_course_3d_host_render_layer(menu.get(), &canvas, nullptr, &backdrop, host.get());
        EXPECT_EQ(backdrop, nullptr) << "the software world hands back no texture";
        EXPECT_EQ(host->layer_backdrop, nullptr) << "the out-pointer is not kept past the call";
        return ok;
    }
    // A local race of `players` on the selected course, driving.
    void race(uint32_t mode, uint32_t players) {
        orvane_course_3d_host* h = host.get();
        h->driving = 1;
        h->mode = mode;
        h->local_count = players;
        h->racer_count = players;
        h->results.count = players;
        for (uint32_t i = 0; i < players; ++i) {
            h->drivers[i] = 3;
            h->results.order[i] = h->results.cup_order[i] = i;
            h->results.racers[i].place = i + 1;
        }
    }
    std::unique_ptr<fixture_pack_file> pack;
    std::unique_ptr<orvane_course_3d_host, HostDeleter> host;
    std::unique_ptr<modern_menu, MenuDeleter> menu;
    std::vector<uint32_t> pixels;
    ui_canvas canvas{};
};

TEST_F(RenderLayer, RefusalsAndTheFailureLine) {
    EXPECT_EQ(orvane_course_3d_host_render_layer(menu.get(), &canvas, nullptr, nullptr, host.get()), 0);
    SDL_Texture* backdrop = reinterpret_cast<SDL_Texture*>(&backdrop);
    EXPECT_EQ(orvane_course_3d_host_render_layer(menu.get(), &canvas, nullptr, &backdrop, nullptr), 0);
    EXPECT_EQ(backdrop, nullptr);
    EXPECT_EQ(orvane_course_3d_host_render_layer(menu.get(), nullptr, nullptr, &backdrop, host.get()), 0);

    const uint32_t course = host->course.course_id;
    host->active = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(draw(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "3D course=" + std::to_string(course) + " presentation failed: invalid scene or UI state\n");
    std::snprintf(host->error, sizeof host->error, "%s", "world went away");
    testing::internal::CaptureStderr();
    EXPECT_EQ(draw(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "3D course=" + std::to_string(course) + " presentation failed: world went away\n");
}

TEST_F(RenderLayer, SelectorPreviewAndWaitingLaunchPages) {
    const struct {
        uint8_t preview, launched;
        int32_t page;
    } cases[] = {{0, 0, static_cast<int32_t>(0xC3D00000u)},
                 {1, 0, static_cast<int32_t>(0xC3D00001u)},
                 {0, 1, static_cast<int32_t>(0xC3D00000u)}};
    for (const auto& c : cases) {
        host->preview = c.preview;
        host->launched = c.launched;
        std::fill(pixels.begin(), pixels.end(), 0xFF010203u);
        EXPECT_EQ(draw(), 1) << host->error;
        EXPECT_EQ(menu->page_key, c.page);
        // The selector and the waiting page fill the background; the preview leaves the world
        // (not drawn by the stand-in) and draws its header and footer.
        const size_t changed = static_cast<size_t>(
            std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return p != 0xFF010203u; }));
        EXPECT_EQ(changed == pixels.size(), c.preview == 0) << int(c.preview);
        EXPECT_GT(changed, 0u);
    }
    // The selector also draws its error panel and with no course for the mode.
    host->preview = host->launched = 0;
    std::snprintf(host->error, sizeof host->error, "%s", "course failed");
    EXPECT_EQ(draw(), 1);
    host->filtered_count = 0;
    EXPECT_EQ(draw(), 1);
}

TEST_F(RenderLayer, FrozenWorldIsKeptOverMenusAndRedrawnUnderMovingPictures) {
    orvane_course_3d_host* h = host.get();
    race(ORVANE_MESH_MODE_VS, 2);
    h->paused = 1;
    ASSERT_EQ(draw(), 1) << h->error;
    EXPECT_EQ(h->world_valid, 1);
    EXPECT_EQ(h->frozen_canvas_width, 320);
    EXPECT_EQ(h->frozen_extent_height, 180u);
    // The frozen picture is the canvas as the world left it, not the pause menu over it.
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(h->world_picture)[0], 0xFF010203u);
    const uint64_t capacity = h->world_picture_capacity;
    EXPECT_EQ(capacity, 320u * 180u);

    // Reused on the next frame: the world is neither drawn nor copied again (a mark in the
    // picture survives).
    reinterpret_cast<uint32_t*>(h->world_picture)[0] = 0xFF00FF00u;
    ASSERT_EQ(draw(), 1);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(h->world_picture)[0], 0xFF00FF00u);

    // A new canvas size draws and freezes again; a smaller one keeps the larger buffer.
    resize(400, 200);
    ASSERT_EQ(draw(), 1);
    EXPECT_EQ(h->frozen_canvas_width, 400);
    EXPECT_EQ(h->world_picture_capacity, 400u * 200u);
    resize(200, 100);
    ASSERT_EQ(draw(), 1);
    EXPECT_EQ(h->world_picture_capacity, 400u * 200u);

    // Results over the finished race stay frozen; the running race is drawn every frame.
    h->paused = 0;
    h->race.over = 1;
    ASSERT_EQ(draw(), 1) << h->error;
    EXPECT_EQ(h->world_valid, 1);
    h->race.over = 0;
    ASSERT_EQ(draw(), 1) << h->error;
    EXPECT_EQ(h->world_valid, 0);

    // Time Trial: the finished run's results freeze the world, its replay moves.
    h->mode = ORVANE_MESH_MODE_TIME_TRIAL;
    h->local_count = h->racer_count = 1;
    h->trial_racer.run.phase = orvane_mesh_phase_finished;
    h->trial_racer.run.finish_ticks = 3584;
    ASSERT_EQ(draw(), 1) << h->error;
    EXPECT_EQ(h->world_valid, 1);
    h->replay_active = 1;
    ASSERT_EQ(draw(), 1) << h->error;
    EXPECT_EQ(h->world_valid, 0);
    h->paused = 1;
    ASSERT_EQ(draw(), 1) << h->error;
    EXPECT_EQ(h->world_valid, 1);
}


TEST_F(RenderLayer, RaceScreensOfEveryModeDraw) {
    orvane_course_3d_host* h = host.get();
    const struct {
        uint32_t mode, players;
        uint8_t podium, intro;
    } cases[] = {{ORVANE_MESH_MODE_GP, 1, 1, 0}, {ORVANE_MESH_MODE_QUICK, 1, 0, 1}, {ORVANE_MESH_MODE_VS, 3, 0, 0}, {ORVANE_MESH_MODE_BATTLE, 4, 0, 0}, {ORVANE_MESH_MODE_VS, 2, 0, 0}};
    for (const auto& c : cases) {
        race(c.mode, c.players);
        h->gp_podium = c.podium;
        h->intro_running = c.intro;
        EXPECT_EQ(draw(), 1) << c.mode << ": " << h->error;
    }
    // A HUD the item world refuses fails the frame.
    h->gp_podium = h->intro_running = 0;
    h->items_enabled = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(draw(), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("presentation failed"), std::string::npos);
}

TEST(SavePicture, CopiesRowsPastTheStrideAndRefusesEmptyCanvases) {
    auto* h = static_cast<orvane_course_3d_host*>(std::calloc(1, sizeof(orvane_course_3d_host)));
    ASSERT_NE(h, nullptr);
    uint32_t pixels[3 * 5];
    for (uint32_t i = 0; i < 15; ++i) pixels[i] = 0xFF000000u | i;
    ui_canvas canvas;
    ui_canvas_init(&canvas, pixels, 3, 3, 5);
    ASSERT_EQ(host3d::save_picture(h, &canvas), 1);
    const auto* picture = reinterpret_cast<const uint32_t*>(h->world_picture);
    const uint32_t expected[9] = {0xFF000000, 0xFF000001, 0xFF000002, 0xFF000005, 0xFF000006,
                                  0xFF000007, 0xFF00000A, 0xFF00000B, 0xFF00000C};
    EXPECT_EQ(std::memcmp(picture, expected, sizeof expected), 0);

    // A canvas without pixels or area is refused and the buffer kept.
    ui_canvas empty = canvas;
    empty.height = 0;
    EXPECT_EQ(host3d::save_picture(h, &empty), 0);
    empty = canvas;
    empty.pixels = nullptr;
    EXPECT_EQ(host3d::save_picture(h, &empty), 0);
    EXPECT_EQ(h->world_picture_capacity, 9u);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(h->world_picture)[4], 0xFF000006u);
    std::free(h->world_picture);
    std::free(h);
}

}  // namespace
