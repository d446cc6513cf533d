// The race HUD's minimap over host3d.pack's course 101 given a minimap (the 8 x 8 preview
// texture) and its mapping: the picture placed at the viewport's right edge and centred, and one
// dot per racer mapped into it, the player last, in a split-screen quadrant.
#include "host3d/course_host_hud.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "canvas/ui_draw_list.h"
#include "host3d/course_host_internal.h"
#include "support/fixture_pack.h"
#include "support/host3d_pack.h"

namespace {

struct HostDeleter {
    void operator()(orvane_course_3d_host* h) const { orvane_course_3d_host_close(h); }
};

constexpr uint32_t kVector = 7;
constexpr int32_t kMetre = 0x10000;

struct Recorded {
    ui_draw_command command;
    uint32_t image_pixel;
};

TEST(HudMinimap, ThePictureAndTheRacersDotsSitInThePlayersViewport) {
    c3d_pack pack;
    c3d_pack_build(host3d_pack_entries([](uint32_t id, c3d_course& c) {
                       if (id != 101) return;
                       c.set_word("META", 0, 10, HOST3D_PREVIEW_TEXTURE);
                       c.add_meta_property("tova:minimap-low", kVector, static_cast<uint32_t>(-32 * kMetre),
                                           static_cast<uint32_t>(-16 * kMetre));
                       c.add_meta_property("tova:minimap-high", kVector, 32 * kMetre, 48 * kMetre);
                   }),
                   pack);
    ASSERT_EQ(pack.status, 0);
    char message[256] = "";
    std::unique_ptr<orvane_course_3d_host, HostDeleter> host(
        orvane_course_3d_host_create(&pack.view, message, sizeof message));
    ASSERT_NE(host, nullptr) << message;
    orvane_course_3d_host* h = host.get();
    for (uint64_t i = 0; i < h->listing_count; ++i)
        if (h->listing[i].course_id == 101) h->selected = i;
    ASSERT_EQ(host3d::select_course(h), 1) << h->error;
    ASSERT_EQ(h->course.course_id, 101u);

    // Racer 3 far beyond the mapping's bounds, as on a course whose bounds leave part of it out.
    orvane_mesh_time_trial runs[4]{};
    runs[0].kart.position = {0, 16 * kMetre, 0};
    runs[1].kart.position = {32 * kMetre, 48 * kMetre, 0};
    runs[2].kart.position = {-32 * kMetre, -16 * kMetre, 0};
    runs[3].kart.position = {400 * kMetre, -300 * kMetre, 0};
    host3d::course_hud_view view{};
    view.runs = runs;
    view.racer_count = 4;
    view.player = 1;
    view.split_screen = 1;
    view.race_ticks = 100;

    std::vector<Recorded> commands;
    ui_canvas_sink sink{&commands, [](void* context, const ui_draw_command* c) -> int32_t {
                            uint32_t pixel = 0;
                            if (c->kind == UI_DRAW_IMAGE) pixel = c->image.image->pixels[0];
                            static_cast<std::vector<Recorded>*>(context)->push_back({*c, pixel});
                            return 1;
                        },
                        0};
    ui_canvas canvas;
    ui_canvas_init(&canvas, nullptr, 1500, 1080, 0);
    ui_canvas_bind_sink(&canvas, &sink);
    // The lower right quadrant of a 1500 x 1080 canvas: s = 0.5, margin 24.
    ASSERT_EQ(host3d::draw_course_hud(h, &canvas, &view, 750, 540, 750, 540), 1);

    std::vector<const Recorded*> images, dots, rings;
    for (const Recorded& r : commands) {
        if (r.command.kind == UI_DRAW_IMAGE) images.push_back(&r);
        // Filled circles are recorded as round rectangles of radius half their side.
        if (r.command.kind == UI_DRAW_ROUND_RECT && r.command.round_rect.radius * 2 == r.command.round_rect.width)
            dots.push_back(&r);
        if (r.command.kind == UI_DRAW_STROKE_CIRCLE) rings.push_back(&r);
    }
    // k = 300s / 8: a 150-pixel square with its right edge at 1500 - 24, centred in 540..1080.
    ASSERT_EQ(images.size(), 1u);
    const ui_draw_image_params& map = images[0]->command.image;
    EXPECT_EQ(images[0]->image_pixel, HOST3D_PREVIEW_ARGB);
    EXPECT_FLOAT_EQ(map.x, 1326);
    EXPECT_FLOAT_EQ(map.y, 735);
    EXPECT_FLOAT_EQ(map.width, 150);
    EXPECT_FLOAT_EQ(map.height, 150);
    EXPECT_FLOAT_EQ(map.opacity, 0.85f);

    // The others in slot order, then the player; low (-32, -16) m and high (32, 48) m. A dot
    // stays inside the map's box, 1326..1476 by 735..885: one on a corner of the mapping, or
    // beyond it, sits its radius inside.
    const struct {
        float x, y, radius;
        uint32_t colour;
    } expected[] = {{1401, 810, 3.5f, 0xFFE6EEF8},
                    {1329.5f, 738.5f, 3.5f, 0xFFE6EEF8},
                    {1472.5f, 738.5f, 3.5f, 0xFFE6EEF8},
                    {1470.5f, 879.5f, 5.5f, 0xFF1F7AE0}};
    ASSERT_EQ(dots.size(), 4u);
    ASSERT_EQ(rings.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const ui_draw_round_rect_params& d = dots[i]->command.round_rect;
        EXPECT_FLOAT_EQ(d.x + d.radius, expected[i].x) << i;
        EXPECT_FLOAT_EQ(d.y + d.radius, expected[i].y) << i;
        EXPECT_FLOAT_EQ(d.radius, expected[i].radius) << i;
        EXPECT_EQ(d.paint.colors[0], expected[i].colour) << i;
        const ui_draw_ellipse_params& ring = rings[i]->command.ellipse;
        EXPECT_FLOAT_EQ(ring.center_x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(ring.stroke_width, 1.25f) << i;
        EXPECT_EQ(ring.paint.colors[0], 0xFF14213Du) << i;
    }
    // Everything of the minimap stays inside the viewport.
    EXPECT_LE(map.x + map.width, 1500.0f);
    EXPECT_GE(map.y, 540.0f);
    EXPECT_LE(map.y + map.height, 1080.0f);
}

}  // namespace
