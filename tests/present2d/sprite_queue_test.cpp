// The world sprite queue's order and capacity, and the frame numbers of the race scene renderer
// that need no art: the road rows a sky view asks for and the lift modes.
#include "present2d/sprite_queue.h"

#include <gtest/gtest.h>

#include <vector>

#include "present2d/race_presentation.h"
#include "present2d/race_scene.h"
#include "present2d/race_scene_render.h"
#include "support/course_actor_payloads.h"

namespace {

// The sequence number fills both index and order, and the precise depth is the depth in 16.16, the
// same pairing that world_sprite_add gives the points queued below.
world_sprite entry(uint16_t depth, uint64_t order) { return {WORLD_SPRITE_SCENERY, order, order, depth, depth << 16}; }

TEST(WorldSpriteQueue, FartherFirstThenInsertionOrder) {
    std::vector<world_sprite> queue = {entry(300, 0), entry(900, 1), entry(300, 2), entry(128, 3),
                                       entry(900, 4), entry(300, 5), entry(4096, 6)};
    // Depth falls first: 4096 is entry 6, the two at 900 are entries 1 and 4, the three at 300 are
    // 0, 2 and 5, and 128 is entry 3.
    world_sprite_sort(queue.data(), queue.size());
    std::vector<uint64_t> orders;
    for (const auto& e : queue) orders.push_back(e.order);
    EXPECT_EQ(orders, (std::vector<uint64_t>{6, 1, 4, 0, 2, 5, 3}));
    const world_sprite a = entry(500, 7), b = entry(500, 8), c = entry(501, 9);
    // A negative result means the first argument is drawn earlier. At equal depth 500 the order
    // decides, 7 before 8; c goes ahead of a because 501 is farther, although its order 9 is
    // larger. Distinct orders leave no ties, so the sort's outcome does not depend on the sort
    // being stable.
    EXPECT_EQ(world_sprite_compare(&a, &b), -1);
    EXPECT_EQ(world_sprite_compare(&b, &a), 1);
    EXPECT_EQ(world_sprite_compare(&a, &a), 0);
    EXPECT_EQ(world_sprite_compare(&c, &a), -1);
}

// The context and the scene point at this object's own members, so a copy would still refer to the
// original. Tests build one in place and change its scene and presentation through those same
// members.
struct camera_view {
    std::vector<int32_t> sine = q15_sine_table();
    orvane_race_scene scene{};
    orvane_gp_race_presentation presentation{};
    orvane_race_camera camera{};
    orvane_camera_projection projection{};
    world_sprite_context context{};
    camera_view() {
        presentation.player_x = 800 << 16;
        presentation.player_y = 560 << 16;
        EXPECT_EQ(setup_presentation_camera(&camera, &presentation, 1), 1);
        int32_t s = 0, c = 0;
        EXPECT_EQ(orvane_camera_heading_trig(sine.data(), sine.size(), 0, &s, &c), 1);
        // This call reports success as 0, while the two camera calls before it report success as
        // 1.
        EXPECT_EQ(orvane_camera_projection_build(&camera, s, c, ORVANE_CAMERA_PITCH_COSINE, ORVANE_CAMERA_PITCH_SINE,
                                                 &projection),
                  0);
        scene.sine = sine.data();
        scene.sine_count = sine.size();
        context.scene = &scene;
        context.presentation = &presentation;
        context.camera = &camera;
        context.projection = &projection;
    }
};

TEST(WorldSpriteQueue, TheSpriteAfterTheLastPlaceFailsAndHiddenPointsAreLeftOut) {
    camera_view v;
    // There is one element more than the capacity, so a write at the index just past the limit
    // would still land inside the vector.
    std::vector<world_sprite> queue(ORVANE_WORLD_SPRITE_CAPACITY + 1);
    size_t count = 0;
    // Behind the camera: not visible, nothing added, no failure.
    EXPECT_EQ(world_sprite_add(queue.data(), &count, &v.context, WORLD_SPRITE_CRAB, 0, 800 << 16, 700 << 16), 1);
    EXPECT_EQ(count, 0u);
    // At heading 0 the view runs toward smaller y: from a player at y 560 the point at 500 is in
    // front, where 700 was behind.
    for (size_t i = 0; i < 1058; ++i)
        ASSERT_EQ(world_sprite_add(queue.data(), &count, &v.context, WORLD_SPRITE_CRAB, i, 800 << 16, 500 << 16), 1);
    EXPECT_EQ(count, 1058u);
    EXPECT_EQ(queue[1057].order, 1057u);
    EXPECT_EQ(queue[0].precise_depth, int32_t{queue[0].depth} << 16);
    EXPECT_GT(queue[0].depth, 256);  // farther than the look point
    // A full queue returns 0 and keeps its count, while a hidden point returned 1, so a caller can
    // tell a failure from a sprite that was merely left out.
    EXPECT_EQ(world_sprite_add(queue.data(), &count, &v.context, WORLD_SPRITE_CRAB, 1058, 800 << 16, 500 << 16), 0);
    EXPECT_EQ(count, 1058u);
}

TEST(WorldSpriteQueue, HiddenOverlaysQueueNoKart) {
    camera_view v;
    orvane_character_asset art{};
    v.scene.ghost = &art;
    v.scene.opponent_count = 7;
    v.presentation.racer_count = 7;
    // Every racer gets the same position and so the same depth, which leaves the order of adding
    // as the only thing that tells opponents apart.
    for (auto& r : v.presentation.racers) {
        r.x = 800 << 16;
        r.y = 500 << 16;
        r.visible = 1;
    }
    v.presentation.ghost_visible = 1;
    v.presentation.ghost_x = 800 << 16;
    v.presentation.ghost_y = 520 << 16;
    v.context.player_visible = 1;
    std::vector<world_sprite> queue(ORVANE_WORLD_SPRITE_CAPACITY);
    size_t count = 0;
    ASSERT_EQ(add_racer_sprites(&v.context, queue.data(), &count), 1);
    // Seven opponents, one ghost and one player make nine.
    ASSERT_EQ(count, 9u);
    // Opponents from the last to the first, then the ghost and the player: at equal depths the
    // karts of lower roster order are drawn last.
    EXPECT_EQ(queue[0].kind, WORLD_SPRITE_OPPONENT);
    EXPECT_EQ(queue[0].index, 6u);
    EXPECT_EQ(queue[6].index, 0u);
    EXPECT_EQ(queue[7].kind, WORLD_SPRITE_GHOST);
    EXPECT_EQ(queue[8].kind, WORLD_SPRITE_PLAYER);
    v.presentation.ghost_and_overlays_hidden = 1;
    // The count has to go back to zero, because sprites are added after those it already covers.
    // The single hidden flag then drops opponents and player as well as the ghost, and the call
    // still succeeds.
    count = 0;
    ASSERT_EQ(add_racer_sprites(&v.context, queue.data(), &count), 1);
    EXPECT_EQ(count, 0u);
}

TEST(WorldSpriteQueue, KindAboveTheLastFailsTheQueue) {
    camera_view v;
    std::vector<uint32_t> pixels(240 * 160);
    orvane_software_frame frame{};
    orvane_software_frame_init(&frame, pixels.data(), 240, 160);
    std::vector<uint32_t> depth(240 * 160);
    orvane_software_depth_target target{depth.data(), 240, 0, nullptr};
    frame.depth = &target;
    v.context.frame = &frame;
    const world_sprite bad{23, 0, 0, 300, 300 << 16};
    EXPECT_EQ(world_sprite_draw_queue(&v.context, &bad, 1), 0);
    // Failing also detaches the depth target from the frame, so the frame keeps no pointer to it
    // and the target has to be set again for the second case.
    EXPECT_EQ(frame.depth, nullptr);
    // An opponent past the presentation's racers fails instead of reading past them.
    frame.depth = &target;
    const world_sprite past{WORLD_SPRITE_OPPONENT, ORVANE_PRESENTATION_RACERS, 0, 300, 300 << 16};
    EXPECT_EQ(world_sprite_draw_queue(&v.context, &past, 1), 0);
}

TEST(RaceSceneRender, RoadRowsFollowTheSkyView) {
    orvane_gp_race_presentation p{};
    EXPECT_EQ(orvane_race_scene_road_rows(&p, 1), 96);  // no sky view
    p.sky.sky_view_initialized = 1;
    const struct {
        int32_t road_line;
        uint32_t scale;
        int32_t rows;
    } cases[] = {{73, 1, 96}, {40, 1, 128}, {74, 1, 96}, {40, 2, 128}, {0, 1, 168}, {160, 8, 96}};
    for (const auto& c : cases) {
        p.sky.sky_road_line = static_cast<int16_t>(c.road_line);
        EXPECT_EQ(orvane_race_scene_road_rows(&p, c.scale), c.rows) << c.road_line << " at " << c.scale;
    }
    EXPECT_EQ(orvane_race_scene_road_rows(&p, 9), -1);
    p.sky.sky_road_line = 161;
    EXPECT_EQ(orvane_race_scene_road_rows(&p, 1), -1);
}

TEST(RaceSceneRender, LiftModes) {
    // Mode 2 reaches -18 at 59, mode 3 still gives -18 at 99, and mode 4 comes back from -18 at 0
    // through -10 at 7 to 0 at 15. Modes 0 and 5, on either side of the range, give 0 even at 50.
    const struct {
        uint32_t mode;
        uint32_t n;
        int32_t rows;
    } cases[] = {{1, 0, 0}, {1, 7, 1}, {1, 40, 8}, {2, 59, -18}, {2, 10, -3}, {3, 99, -18}, {4, 0, -18}, {4, 15, 0}, {4, 7, -10}, {0, 50, 0}, {5, 50, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(orvane_race_scene_lift_rows(c.mode, c.n), c.rows) << c.mode << " " << c.n;
}

}  // namespace
