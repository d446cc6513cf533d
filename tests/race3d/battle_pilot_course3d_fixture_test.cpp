// The Battle pilot on the fixture ring as a Battle arena: racers placed by hand on the plate,
// item holdings and timers set in the item world, and what the pilot decides for one tick.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "race3d/race_session.h"
#include "race3d/route_aid.h"
#include "support/course3d_ring.h"
#include "support/item_test_rules.h"

namespace {

constexpr int32_t M = 0x10000;
constexpr int32_t Q30 = 1 << 30;

struct arena {
    std::unique_ptr<course3d_ring_under_test> ring;
    std::unique_ptr<orvane_mesh_race> race = std::make_unique<orvane_mesh_race>();
    orvane_mesh_item_rules items = test_item_rules();
    int32_t z = 0;  // kart height above the plate
};

course3d_fixture_options arena_options() {
    course3d_fixture_options o;
    o.battle_arena = true;
    return o;
}

// Four racers, one human, items on, every racer racing at rest facing +x; racers parked far apart
// in the corners unless placed.
std::unique_ptr<arena> open_arena(const std::function<void(c3d_course&)>& edit = {}) {
    auto a = std::make_unique<arena>();
    a->ring = course3d_ring(edit, 0, arena_options());
    if (!a->ring->opened) return a;
    char message[256] = "";
    EXPECT_EQ(orvane_mesh_race_init_mode(a->race.get(), &a->ring->course, &a->ring->rules, orvane_mesh_mode_battle, 1,
                                         4, nullptr, message, sizeof message),
              0)
        << message;
    EXPECT_EQ(orvane_mesh_race_enable_items(a->race.get(), &a->items, 3, message, sizeof message), 0) << message;
    a->z = a->race->racers[0].kart.position.z;
    const int32_t corners[4][2] = {{-17, -17}, {-17, 17}, {17, 17}, {17, -17}};
    for (uint32_t i = 0; i < 4; ++i) {
        orvane_mesh_time_trial& r = a->race->racers[i];
        r.phase = orvane_mesh_phase_racing;
        r.countdown = 0;
        r.kart.forward = {Q30, 0, 0};
        r.kart.up = {0, 0, Q30};
        r.kart.velocity = {0, 0, 0};
        r.kart.speed = 0;
        r.kart.position = {corners[i][0] * M, corners[i][1] * M, a->z};
    }
    return a;
}

void place(arena& a, uint32_t racer, int32_t x, int32_t y) { a.race->racers[racer].kart.position = {x, y, a.z}; }

struct decision {
    int status;
    int16_t steering;
    uint16_t buttons;
    orvane_course_3d_item_input item;
    std::string text;
};

decision pilot(const arena& a, uint32_t racer) {
    decision d{};
    uint32_t word = 0xDEAD;
    char message[256] = "";
    d.status = orvane_mesh_battle_pilot(a.race.get(), racer, &word, &d.item, message, sizeof message);
    d.steering = static_cast<int16_t>(word & 0xFFFF);
    d.buttons = static_cast<uint16_t>(word >> 16);
    d.text = message;
    return d;
}

// What the route aid would do for the racer: the patrol's input.
orvane_mesh_drive_input patrol_of(const arena& a, uint32_t racer) {
    orvane_mesh_racer view = orvane_mesh_race_view(*a.race, racer);
    view.collision_mesh = nullptr;
    orvane_mesh_drive_input d{};
    EXPECT_EQ(orvane_mesh_time_trial_pilot(&view, &d, nullptr, 0), 0);
    return d;
}

// With nothing in hand a racer drives for the nearest free box, unless a wall hides it.
TEST(BattlePilot, BoxBehindAWallMeansPatrol) {
    auto a = open_arena();
    ASSERT_TRUE(a->ring->opened);
    // In sight: the box at (0, 8) lies ahead and to the left.
    place(*a, 1, -6 * M, 4 * M);
    decision d = pilot(*a, 1);
    ASSERT_EQ(d.status, 0) << d.text;
    EXPECT_GT(d.steering, 0);
    EXPECT_EQ(d.buttons, 1);
    // Outside the plate's wall at y = 20 the nearest box is behind it.
    place(*a, 1, 0, 24 * M);
    d = pilot(*a, 1);
    ASSERT_EQ(d.status, 0) << d.text;
    const orvane_mesh_drive_input p = patrol_of(*a, 1);
    EXPECT_EQ(d.steering, p.steering);
    EXPECT_EQ(d.buttons, p.buttons);
    EXPECT_EQ(d.item.use_item, 0);
}

// An eliminated racer hunts as a bomb: a star does not hide a target, a Fantel does.
TEST(BattlePilot, BombChasesBalloonHoldersUnderStar) {
    auto a = open_arena();
    ASSERT_TRUE(a->ring->opened);
    orvane_mesh_battle& b = a->race->battle;
    b.balloons[1] = 0;
    b.elimination[1].eliminated = 1;
    b.order[0] = 0, b.order[1] = 2, b.order[2] = 3, b.order[3] = 1;
    b.rank[0] = 1, b.rank[2] = 2, b.rank[3] = 3, b.rank[1] = 4;
    ASSERT_EQ(orvane_mesh_battle_valid(&b), 1);
    place(*a, 1, 6 * M, -4 * M);
    place(*a, 2, 12 * M, -1 * M);  // nearer, to the left
    place(*a, 3, 12 * M, -8 * M);  // to the right
    a->race->worlds.items.status.racers[2].star_left = 100;
    a->race->worlds.items.status.racers[2].recover_left = 10;
    decision d = pilot(*a, 1);
    ASSERT_EQ(d.status, 0) << d.text;
    EXPECT_GT(d.steering, 0);
    EXPECT_EQ(d.item.use_item + d.item.aim_up + d.item.aim_down, 0);
    a->race->worlds.items.status.racers[2].fantel_left = 100;
    d = pilot(*a, 1);
    ASSERT_EQ(d.status, 0) << d.text;
    EXPECT_LT(d.steering, 0);
    // A racer with balloons does not hunt a shielded one.
    EXPECT_FALSE(orvane_mesh_battle_pilot_eligible(*a->race, a->race->worlds.items, 2, true));
    a->race->worlds.items.status.racers[2].fantel_left = 0;
    EXPECT_TRUE(orvane_mesh_battle_pilot_eligible(*a->race, a->race->worlds.items, 2, false));
    EXPECT_FALSE(orvane_mesh_battle_pilot_eligible(*a->race, a->race->worlds.items, 2, true));
}

// A target dead behind: full lock, and no faster than 1.0 (a bomb, so no item rule changes the
// buttons).
TEST(BattlePilot, TargetDeadBehindTurnsAtFullLock) {
    auto a = open_arena();
    ASSERT_TRUE(a->ring->opened);
    orvane_mesh_battle& b = a->race->battle;
    b.balloons[1] = 0;
    b.elimination[1].eliminated = 1;
    b.order[1] = 2, b.order[2] = 3, b.order[3] = 1;
    b.rank[2] = 2, b.rank[3] = 3, b.rank[1] = 4;
    place(*a, 1, 8 * M, -4 * M);
    place(*a, 2, 2 * M, -4 * M);
    a->race->racers[1].kart.speed = 0x16000;
    decision d = pilot(*a, 1);
    ASSERT_EQ(d.status, 0) << d.text;
    EXPECT_EQ(d.steering == 32767 || d.steering == -32767, true) << d.steering;
    EXPECT_NE(d.buttons, 1);  // 1.375 is above the 1.0 limit and its margin
    a->race->racers[1].kart.speed = 0x12000;
    d = pilot(*a, 1);
    EXPECT_EQ(d.buttons, 1);
}

// A banana lined up ahead: pressed with aim up; once it trails the kart the next lined-up shot
// lets go of use.
TEST(BattlePilot, BananaLinedUpPressesThenReleases) {
    auto a = open_arena();
    ASSERT_TRUE(a->ring->opened);
    place(*a, 1, 2 * M, -4 * M);
    place(*a, 2, 6 * M, -4 * M);
    orvane_mesh_items& w = a->race->worlds.items;
    w.inventory.slots[1].held = 4101;
    decision d = pilot(*a, 1);
    ASSERT_EQ(d.status, 0) << d.text;
    EXPECT_EQ(d.item.use_item, 1);
    EXPECT_EQ(d.item.aim_up, 1);
    EXPECT_EQ(d.item.aim_down, 0);
    // Not again while the fire cool-down runs or the use was pressed last tick.
    w.fire_cooldown[1] = 3;
    EXPECT_EQ(pilot(*a, 1).item.use_item, 0);
    w.fire_cooldown[1] = 0;
    w.previous_use[1] = 1;
    EXPECT_EQ(pilot(*a, 1).item.use_item, 0);
    w.previous_use[1] = 0;
    // Held behind the kart: kept pressed until a shot lines up.
    w.inventory.slots[1].held = 0;
    w.actors[5].kind = ORVANE_MESH_ITEM_ACTOR_HELD;
    w.actors[5].owner = 1;
    w.actors[5].code = 4101;
    w.actors[5].serial = 1;
    d = pilot(*a, 1);
    EXPECT_EQ(d.item.use_item, 0);
    EXPECT_EQ(d.item.aim_up, 1);
    place(*a, 2, 2 * M, 4 * M);  // off to the left: no shot
    d = pilot(*a, 1);
    EXPECT_EQ(d.item.use_item, 1);
    // An actor kind the item world does not define.
    w.actors[5].kind = 10;
    d = pilot(*a, 1);
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.text, "3D Battle course=300 tick=0 racer=1 pilot: invalid actor role");
}

TEST(BattlePilot, OpenFirstPatrolRouteIsRefused) {
    auto a = open_arena();
    ASSERT_TRUE(a->ring->opened);
    // Every box taken: nothing to drive for, so the racer patrols.
    orvane_mesh_items& w = a->race->worlds.items;
    for (uint32_t b = 0; b < w.boxes.box_count; ++b) w.boxes.cooldowns[b] = 50;
    decision d = pilot(*a, 2);
    ASSERT_EQ(d.status, 0) << d.text;
    // The opened course as the validator would never let it be: route 0 (kind 0) made open, and
    // the closed item route after it turned into a kind-0 route.
    const orvane_course_3d_table_view* heads = orvane_course_3d_table(&a->ring->course, orvane_course_3d_tag("RTHD"));
    ASSERT_NE(heads, nullptr);
    ASSERT_GE(heads->rows, 2u);
    auto* bytes = const_cast<uint8_t*>(heads->first);
    orvane_course_3d_route_info second{};
    ASSERT_EQ(orvane_course_3d_route(&a->ring->course, 1, &second), 1);
    ASSERT_EQ(second.loop, 1u);
    std::memset(bytes + 16, 0, 4);
    std::memset(bytes + heads->stride, 0, 4);
    d = pilot(*a, 2);
    EXPECT_EQ(d.status, 2);
    EXPECT_EQ(d.text, "3D Battle course=300 tick=0 racer=2 pilot: no closed CPU patrol route");
}

TEST(BattlePilot, StandsStillOrRefuses) {
    auto a = open_arena();
    ASSERT_TRUE(a->ring->opened);
    a->race->racers[1].kart.hold_ticks = 4;
    decision d = pilot(*a, 1);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.steering, 0);
    EXPECT_EQ(d.buttons, 0);
    a->race->racers[1].kart.hold_ticks = 0;
    a->race->worlds.items.inventory.slots[1].held = 4109;
    d = pilot(*a, 1);
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.text, "3D Battle course=300 tick=0 racer=1 pilot: invalid held inventory");
    a->race->worlds.items.inventory.slots[1].held = 0;
    a->race->items_enabled = 0;
    d = pilot(*a, 1);
    EXPECT_EQ(d.status, 2);
    EXPECT_EQ(d.text, "3D Battle course=300 tick=0 racer=1 pilot: live combat requires enabled item rules");
    a->race->mode = orvane_mesh_mode_vs;
    EXPECT_EQ(pilot(*a, 1).text, "3D Battle course=300 tick=0 racer=1 pilot: invalid world/profile/outputs");
}

}  // namespace
