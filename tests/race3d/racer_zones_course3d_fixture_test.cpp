// The 3D racer's move and publication beyond the lap: course hazards met inside the move, Battle's
// publication and respawns, the gravity and glide path segments chosen before each kart tick, and
// moves that allocate nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "course3d_physics/collision_index.h"
#include "race3d/racer.h"
#include "support/allocation_counter.h"
#include "support/course3d_ring.h"

namespace {

constexpr int32_t M = 0x10000;
constexpr uint32_t accelerate = 1u << 16;

orvane_mesh_racer racing(const course3d_ring_under_test& r, uint32_t mode = 2) {
    orvane_mesh_racer racer{};
    char message[256] = "";
    EXPECT_EQ(orvane_mesh_racer_init(&racer, &r.course, &r.rules, 0, mode, message, sizeof message), 0) << message;
    orvane_mesh_tick_report report{};
    while (racer.run.phase == 0) EXPECT_EQ(orvane_mesh_racer_move(&racer, 0, &report, nullptr, 0), 0);
    return racer;
}

void move(orvane_mesh_racer& racer, uint32_t input, orvane_mesh_tick_report& report) {
    char message[256] = "";
    ASSERT_EQ(orvane_mesh_racer_move(&racer, input, &report, message, sizeof message), 0) << message;
}

// A gravity (kind 1) or glide (kind 2) point of the given reach at (x, y, z) (Q16.16), pulled
// along `pull`, leading on to ZONE row `next` (or none) and carrying the anti-gravity or
// glide-cannon flag.
uint32_t add_point(c3d_course& c, uint32_t kind, int32_t x, int32_t y, int32_t z, int32_t reach,
                   const int32_t pull[3], int32_t next, bool flag) {
    const auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
    const uint32_t row = c.add_row("ZONE", {u(x), u(y), u(z), u(reach), u(reach), u(reach), 0, 0, 0, 1u << 30,
                                            u(pull[0]), u(pull[1]), u(pull[2]), kind, 0, 0, 0, 0, 0, 0});
    const bool gravity = kind == 1;
    if (next >= 0)
        c.add_row_property("ZONE", row, 17, gravity ? "tova:gravity-next" : "tova:glide-next",
                           ORVANE_COURSE_3D_PROPERTY_INTEGER, u(next));
    c.add_row_property("ZONE", row, 17, gravity ? "tova:anti-gravity" : "tova:glide-cannon",
                       ORVANE_COURSE_3D_PROPERTY_BOOLEAN, flag ? 1 : 0);
    return row;
}

// A straight path segment of two points along x from -4 to 20 m at height z and y metres.
void add_segment(c3d_course& c, uint32_t kind, int32_t y, int32_t z, const int32_t pull[3], bool flag) {
    const uint32_t first = c.rows("ZONE");
    add_point(c, kind, -4 * M, y, z, 2 * M, pull, static_cast<int32_t>(first + 1), flag);
    add_point(c, kind, 20 * M, y, z, 2 * M, pull, -1, false);
}

}  // namespace

TEST(RacerZones, HazardsInsideTheMove) {
    course3d_fixture_options options;
    options.hazards = true;
    auto r = course3d_ring({}, 0, options);
    ASSERT_TRUE(r->opened);
    char message[256] = "";
    std::unique_ptr<orvane_mesh_collision_index, void (*)(orvane_mesh_collision_index*)> owned(
        orvane_mesh_collision_index_create(&r->course, message, sizeof message), orvane_mesh_collision_index_close);
    ASSERT_NE(owned, nullptr) << message;
    const orvane_mesh_collision_index* index = owned.get();
    // Reaction kinds: 0 bump, 1 spin bumper, 2 spin, 3 tumble, 4 squash.
    const struct {
        const char* name;
        int32_t x, y;
        uint8_t reaction;
        uint32_t grace;
    } cases[] = {
        {"bump", 13, 14, 0, 0},
        {"spin", 13, -14, 2, 0},
        {"tumble", -13, -14, 3, 0},
        {"squash", -13, 14, 4, 0},
        {"spin bumper", 13, 0, 1, 0},
        {"bump under hazard grace", 13, 14, 0, 5},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        orvane_mesh_racer racer = racing(*r);
        racer.collision_mesh = orvane_mesh_collision_index_course(index);
        racer.run.kart.position.x = k.x * M;
        racer.run.kart.position.y = k.y * M;
        racer.run.hazard_grace = k.grace;
        orvane_mesh_tick_report report{};
        move(racer, 0, report);
        EXPECT_EQ(report.moved, 1);
        EXPECT_EQ(report.may_touch, k.grace == 0 ? 1 : 0);
        if (k.grace == 0) {
            EXPECT_GT(report.events.flags[orvane_mesh_event_hazard], 0);
            EXPECT_EQ(report.events.flags[orvane_mesh_event_hazard_reaction], k.reaction);
        } else {
            EXPECT_EQ(report.events.flags[orvane_mesh_event_hazard], 0);
            EXPECT_EQ(report.events.flags[orvane_mesh_event_hazard_reaction], 0);
        }
        // Publication counts the grace down.
        ASSERT_EQ(orvane_mesh_racer_publish(&racer, &report, nullptr, 0), 0);
        EXPECT_EQ(racer.run.hazard_grace, k.grace == 0 ? 0u : k.grace - 1);
    }
    // Far from every hazard nothing is reported. On this tick (181) the periodic hazard is outside
    // its active 40 ticks of 120 and is listed with radius 0: that is no contact, not a failure.
    orvane_mesh_racer racer = racing(*r);
    racer.collision_mesh = orvane_mesh_collision_index_course(index);
    orvane_mesh_tick_report report{};
    move(racer, 0, report);
    EXPECT_EQ(report.events.flags[orvane_mesh_event_hazard], 0);
}

TEST(RacerZones, BattlePublicationAndRespawns) {
    // RESP row 0 moved 3 m aside so it is told from the grid slot.
    auto r = course3d_ring(
        [](c3d_course& c) {
            c.set_word("RESP", 0, 0, c.word("RESP", 0, 0) + 3 * M);
            c.set_word("RESP", 0, 7, 0);
        },
        31);
    ASSERT_TRUE(r->opened);
    orvane_course_3d_respawn_info point{};
    orvane_course_3d_grid_info slot{};
    orvane_course_3d_checkpoint_info start{};
    ASSERT_EQ(orvane_course_3d_respawn(&r->course, 0, &point), 1);
    ASSERT_EQ(orvane_course_3d_grid(&r->course, 0, &slot), 1);
    ASSERT_EQ(orvane_course_3d_checkpoint(&r->course, 0, &start), 1);

    // A move through the start gate (RESP row 0's gate): counted outside Battle when it is the next
    // gate, ignored in Battle. The kart stands on a floor naming RESP row 0: Battle takes any such
    // point, the others only one of a gate equivalent to the current one.
    const struct {
        const char* name;
        uint32_t mode;
        int32_t checkpoint;
        int32_t checkpoint_after;
        uint8_t armed_after;
        int32_t recovery_after;
    } cases[] = {
        {"Battle", 16, -1, -1, 0, 0},
        {"Time Trial one gate before the start", 2, 3, 0, 1, 0},
        {"Time Trial two gates before the start", 2, 2, 2, 0, -1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        orvane_mesh_racer racer = racing(*r, k.mode);
        racer.run.checkpoint = k.checkpoint;
        for (int i = 0; i < 3; ++i) racer.run.previous_position[i] = start.centre[i] - start.normal[i] / (1 << 14);
        racer.run.kart.position = {start.centre[0] + start.normal[0] / (1 << 14),
                                   start.centre[1] + start.normal[1] / (1 << 14), start.centre[2]};
        racer.run.kart.grounded = 1;
        racer.run.kart.floor_respawn = 0;
        orvane_mesh_tick_report report{};
        report.moved = 1;
        report.finish_fraction = -1;
        char message[256] = "x";
        ASSERT_EQ(orvane_mesh_racer_publish(&racer, &report, message, sizeof message), 0) << message;
        EXPECT_STREQ(message, "");
        EXPECT_EQ(racer.run.checkpoint, k.checkpoint_after);
        EXPECT_EQ(racer.run.lap_armed, k.armed_after);
        EXPECT_EQ(racer.run.laps, 0u);
        EXPECT_EQ(racer.run.recovery_point, k.recovery_after);
    }

    // Battle: a fall returns to the recovery point, with no gate to check; the public respawn
    // first forgets it and returns to the grid slot.
    orvane_mesh_racer racer = racing(*r, 16);
    racer.run.recovery_point = 0;
    racer.run.stage = 3;
    racer.run.lap_armed = 1;
    racer.run.kart.position.z = racer.fall_height - 1;
    orvane_mesh_tick_report report{};
    move(racer, accelerate, report);
    EXPECT_EQ(racer.run.kart.position.x, point.position[0]);
    EXPECT_EQ(racer.run.recovery_point, 0);
    EXPECT_EQ(racer.run.checkpoint, -1);
    EXPECT_EQ(racer.run.stage, 0u);
    EXPECT_EQ(racer.run.lap_armed, 0);
    char message[256] = "x";
    ASSERT_EQ(orvane_mesh_racer_respawn(&racer, message, sizeof message), 0) << message;
    EXPECT_STREQ(message, "");
    EXPECT_EQ(racer.run.kart.position.x, slot.position[0]);
    EXPECT_EQ(racer.run.recovery_point, -1);
    EXPECT_EQ(racer.run.checkpoint, -1);
    EXPECT_EQ(racer.run.kart.hold_ticks, static_cast<uint32_t>(r->rules.respawn_hold_ticks));
    EXPECT_EQ(racer.run.hazard_grace, static_cast<uint32_t>(r->rules.respawn_guard_ticks));

    // The Battle arena itself: no gates at all, and the racer never finishes.
    course3d_fixture_options arena;
    arena.battle_arena = true;
    auto a = course3d_ring({}, 0, arena);
    ASSERT_TRUE(a->opened);
    orvane_mesh_racer fighter = racing(*a, 16);
    EXPECT_EQ(fighter.run.checkpoint, -1);
    for (int t = 0; t < 120; ++t) {
        move(fighter, accelerate, report);
        ASSERT_EQ(orvane_mesh_racer_publish(&fighter, &report, nullptr, 0), 0);
    }
    EXPECT_EQ(fighter.run.phase, 1u);
    EXPECT_EQ(fighter.run.checkpoint, -1);
}

TEST(RacerZones, GravityAndGlidePathsChooseTheNearestSegment) {
    auto plain = course3d_ring();
    ASSERT_TRUE(plain->opened);
    const orvane_mesh_racer reference = racing(*plain);
    const int32_t x = reference.run.kart.position.x, y = reference.run.kart.position.y;
    const int32_t z = reference.run.kart.position.z;
    ASSERT_EQ(x, 8 * M);
    const int32_t down[3] = {0, 0, -M}, slanted[3] = {0, -M / 16, -M};
    // The points' frames are the pulls reversed and normalised; a segment's frame is normalised
    // again after blending its two ends.
    orvane_fixed_3d_vec frame{}, slanted_up{};
    const orvane_fixed_3d_wide_vec raw{0, M / 16, M};
    ASSERT_EQ(orvane_fixed_3d_normalize(&raw, &frame), 1);
    const orvane_fixed_3d_wide_vec again{frame.x, frame.y, frame.z};
    ASSERT_EQ(orvane_fixed_3d_normalize(&again, &slanted_up), 1);
    const orvane_fixed_3d_vec straight_up{0, 0, 1 << 30};

    struct path_case {
        const char* name;
        uint32_t kind;
        int32_t first_y, second_y;  // offsets (Q16) of the two segments from the kart
        bool chosen_second;         // the second segment governs (else the first, or none)
        bool none;
    };
    const path_case cases[] = {
        {"gravity: the nearer second segment", 1, M, M / 2, true, false},
        {"gravity: the nearer first segment", 1, M / 2, M, false, false},
        {"gravity: a tie goes to the first", 1, M, -M, false, false},
        {"gravity: both out of reach", 1, 3 * M, -3 * M, false, true},
        {"glide: the nearer second segment", 2, M, M / 2, true, false},
        {"glide: a tie goes to the first", 2, -M, M, false, false},
    };
    for (const path_case& k : cases) {
        SCOPED_TRACE(k.name);
        // The first segment pulls straight down without a flag; the second pulls slanted with it.
        auto r = course3d_ring([&](c3d_course& c) {
            add_segment(c, k.kind, y + k.first_y, z, down, false);
            add_segment(c, k.kind, y + k.second_y, z, slanted, true);
        });
        ASSERT_TRUE(r->opened) << c3d_pack_check(r->pack.view);
        orvane_mesh_racer racer = racing(*r);
        // Stale path state from an earlier tick is always replaced.
        racer.run.kart.path_up = slanted_up;
        racer.run.kart.on_gravity_path = 1;
        orvane_mesh_tick_report report{};
        move(racer, 0, report);
        const orvane_mesh_kart_state& s = racer.run.kart;
        if (k.kind == 1) {
            const orvane_fixed_3d_vec expected = k.none ? orvane_fixed_3d_vec{0, 0, 0}
                                                        : (k.chosen_second ? slanted_up : straight_up);
            EXPECT_EQ(s.path_up.x, expected.x);
            EXPECT_EQ(s.path_up.y, expected.y);
            EXPECT_EQ(s.path_up.z, expected.z);
            EXPECT_EQ(s.on_gravity_path, k.chosen_second ? 1 : 0);
            EXPECT_EQ(s.glide_segment, 0);
        } else {
            EXPECT_EQ(s.glide_segment, k.none ? 0 : 1);
            EXPECT_EQ(s.glide_final, k.chosen_second ? 1 : 0);
            EXPECT_EQ(s.path_up.z, 0);
            if (!k.none) {
                // The target lies on the chosen segment's line.
                EXPECT_EQ(s.glide_point.y, y + (k.chosen_second ? k.second_y : k.first_y));
                EXPECT_EQ(s.glide_up.x, 0);
                EXPECT_EQ(s.glide_up.y, k.chosen_second ? slanted_up.y : 0);
            }
        }
    }
}

TEST(RacerZones, MovesPublicationsAndRespawnsAllocateNothing) {
    // The course's own tables serve a course without moving objects; the collision index (made
    // before counting) serves one with them and with hazards.
    course3d_fixture_options hazards;
    hazards.hazards = true;
    course3d_fixture_options moving = hazards;
    moving.moving_objects = true;
    for (const bool own_mesh : {false, true}) {
        SCOPED_TRACE(own_mesh ? "collision index" : "course tables");
        auto r = course3d_ring({}, 0, own_mesh ? moving : hazards);
        ASSERT_TRUE(r->opened);
        std::unique_ptr<orvane_mesh_collision_index, void (*)(orvane_mesh_collision_index*)> index(
            orvane_mesh_collision_index_create(&r->course, nullptr, 0), orvane_mesh_collision_index_close);
        ASSERT_NE(index, nullptr);
        orvane_mesh_racer racer{};
        ASSERT_EQ(orvane_mesh_racer_init(&racer, &r->course, &r->rules, 0, 2, nullptr, 0), 0);
        if (own_mesh) racer.collision_mesh = orvane_mesh_collision_index_course(index.get());
        uint64_t allocations = 0;
        for (uint32_t t = 0; t < 400; ++t) {
            orvane_mesh_tick_report report{};
            char message[256];
            const uint32_t input = accelerate | (t % 90 < 45 ? 0x4000u : 0u) | (t == 300 ? 8u << 16 : 0u);
            allocation_count_begin();
            const int moved = orvane_mesh_racer_move(&racer, input, &report, message, sizeof message);
            const int published = moved == 0 ? orvane_mesh_racer_publish(&racer, &report, message, sizeof message) : 0;
            const int respawned =
                t == 350 && moved == 0 ? orvane_mesh_racer_respawn(&racer, message, sizeof message) : 0;
            allocations += allocation_count_end();
            ASSERT_EQ(moved, 0) << t << ": " << message;
            ASSERT_EQ(published, 0) << message;
            ASSERT_EQ(respawned, 0) << message;
        }
        EXPECT_EQ(allocations, 0u);
    }
}
