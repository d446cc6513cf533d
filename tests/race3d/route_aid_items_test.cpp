// The route aid's item presses on the fixture ring: the finish window opens only on the final lap
// with a level, clear run over the line, the mid-race boost window weighs the whole boost and
// the braking after it against the straight ahead, the press rules keep speed items for those
// windows, and the defensive hold keeps a green shell held while an enemy shell closes in.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "course3d_physics/collision_index.h"
#include "race3d/route_aid_items.h"
#include "support/course3d_ring.h"
#include "support/item_test_rules.h"

namespace {

// Distances and speeds are 16.16 fixed point, so 10 * M (655,360) is 10 m or 10 m/s. The largest
// value an int32_t holds this way is just under 32,768 m, far above anything placed here.
constexpr int32_t M = 0x10000;
// Directions are 2.30 fixed point with Q30 as 1.0, so {0, -Q30, 0} is a unit vector along -y.
constexpr int32_t Q30 = 0x40000000;
// The packed input keeps the steering in its low 16 bits and the buttons above them: 1
// accelerates, 2 brakes, 4 hops, 8 recovers. Accelerate with hop is therefore 5 << 16, or 0x50000.
constexpr uint32_t accelerate = 1u << 16;

// A mesh of hand-placed triangles, all on one ordinary surface; its candidate query offers every
// triangle in turn.
struct hand_mesh {
    std::vector<orvane_mesh_triangle> triangles;
    orvane_mesh mesh{};

    // The mesh holds plain function pointers, so the callbacks are static and find their hand_mesh
    // through the context pointer that view() stores. An index past the last triangle answers 0
    // and leaves the output alone.
    static int triangle(void* context, uint32_t index, orvane_mesh_triangle* out) {
        const auto* self = static_cast<const hand_mesh*>(context);
        if (index >= self->triangles.size()) return 0;
        *out = self->triangles[index];
        return 1;
    }
    // Answers the same for every surface index: speed and gravity scale are 1.0 in 16.16 and all
    // other fields are zero, so the surface cannot be what closes a window.
    static int surface(void*, uint32_t, orvane_mesh_surface* out) {
        *out = {};
        out->speed = 0x10000;
        out->gravity_scale = 0x10000;
        return 1;
    }
    // Both position arguments are ignored, so no triangle is left out for lying far away, and the
    // caller has to judge each one itself. A start equal to the triangle count answers 0, which
    // ends the walk; an empty mesh ends it at once.
    static int next(void* context, const orvane_fixed_3d_vec*, const orvane_fixed_3d_vec*, uint32_t start,
                    uint32_t* index) {
        if (start >= static_cast<const hand_mesh*>(context)->triangles.size()) return 0;
        *index = start;
        return 1;
    }
    // Corners in metres (x, y) at height z metres.
    void add(double ax, double ay, double bx, double by, double cx, double cy, double az = 0, double bz = 0,
             double cz = 0) {
        // The cast cuts toward zero. 7.0 - 1.0 / M times 65,536 is exactly 458,751, one unit below
        // the 458,752 of 7 m, which is how a case can leave a gap of a single unit; 13.4 has no
        // exact value and becomes 878,182.
        const auto q = [](double v) { return static_cast<int32_t>(v * M); };
        triangles.push_back({{q(ax), q(ay), q(az)}, {q(bx), q(by), q(bz)}, {q(cx), q(cy), q(cz)}, 0, 0xFFFFFFFFu});
    }
    // Call it after the last add: the mesh takes a copy of the triangle count, and a triangle
    // added later is missing from it until the next call. It also holds this object's address, so
    // the hand_mesh has to stay alive and in place while a racer points at the result.
    const orvane_mesh* view() {
        mesh = {this, static_cast<uint32_t>(triangles.size()), 0x9CE00, triangle, surface, next, nullptr, nullptr, nullptr};
        return &mesh;
    }
};

// The ring with its crossing route marked continuous and without node speed limits, a GP racer
// on the x = 13 m straight heading -y at 10 m/s, and a pilot on segment 0 -> 1 of route 0.
struct scene {
    std::unique_ptr<course3d_ring_under_test> ring;
    orvane_mesh_collision_index* index = nullptr;
    orvane_mesh_racer racer{};
    orvane_mesh_time_trial_pilot_state pilot{};
    orvane_mesh_item_rules rules = test_item_rules();
    orvane_mesh_item_inventory_slot slot{};
    orvane_mesh_item_racer_status status{};

    // Returns early when the ring does not open, with index still null and the racer blank, so a
    // test checks ring->opened before it uses the rest.
    explicit scene(int32_t y_metres, uint32_t laps) {
        ring = course3d_ring([](c3d_course& c) {
            course3d_ring_crossing_route(c);
            for (uint32_t n = 0; n < 4; ++n) c.set_word("RTND", n, 4, 0);
            c.add_row_property("RTHD", 0, 5, "tova:route-pilot-continuous", ORVANE_COURSE_3D_PROPERTY_BOOLEAN, 1);
        });
        if (!ring->opened) return;
        char message[256] = "";
        index = orvane_mesh_collision_index_create(&ring->course, message, sizeof message);
        EXPECT_NE(index, nullptr) << message;
        EXPECT_EQ(orvane_mesh_racer_init(&racer, &ring->course, &ring->rules, 0, 1, message, sizeof message), 0)
            << message;
        racer.collision_mesh = orvane_mesh_collision_index_course(index);
        orvane_mesh_kart_state& k = racer.run.kart;
        // Radius plus body height above zero puts the kart's foot at z = 0, the default height of
        // hand-placed triangles. Position, forward, velocity and signed speed describe one motion,
        // 10 m/s along -y; a case that changes one of them has to keep the others in step or it
        // tests a contradictory kart.
        k.position = {13 * M, y_metres * M, ring->rules.body_radius + ring->rules.body_height};
        k.forward = {0, -Q30, 0};
        k.up = {0, 0, Q30};
        k.velocity = {0, -10 * M, 0};
        k.speed = 10 * M;
        k.grounded = 1;
        k.floor_surface = 0;
        racer.run.phase = 1;
        // The caller's lap count decides which window can open: 2 is the final lap here and 1 the
        // second-to-last. The lap is armed as well, because the finish window stays shut without
        // it.
        racer.run.laps = laps;
        racer.run.lap_armed = 1;
        racer.run.checkpoint = 3;
        EXPECT_EQ(orvane_mesh_cpu_init(&pilot.controller, &racer, 0, message, sizeof message), 0) << message;
        // Set after the controller's init, since these replace whatever segment the init chose.
        // Segment 0 to 1 is the one the kart stands on; another edge, or a kart well off the
        // segment, shuts the finish window.
        pilot.controller.from_node = 0;
        pilot.controller.to_node = 1;
        pilot.controller.edge = 0;
        pilot.controller.corner_speed = 20 * M;
        pilot.valid = 1;
        pilot.mode = 1;
        // Twenty ticks instead of the template's 90, short enough for a boost on this straight to
        // fit in mid-race. Tests that want the finish window alone put test_item_rules() back.
        rules.rules[ORVANE_MESH_ITEM_BOOST_TICKS] = 20;
        slot.held = 4103;
    }
    // The body runs before the members are destroyed, so the index closes while the ring it was
    // built from still exists. The unique_ptr member and this destructor also keep a scene from
    // being copied or moved, so an index is closed by one scene only.
    ~scene() { orvane_mesh_collision_index_close(index); }

    // decision is the press already settled before these rules run. For a speed item the rules
    // replace it; for other items, or without a usable pilot, it comes back unchanged.
    uint8_t press(uint32_t input = accelerate, uint8_t decision = 0) const {
        return orvane_mesh_time_trial_pilot_item_press_rules(&racer, &pilot, &slot, &status, &rules, input, decision);
    }
};

}  // namespace

TEST(RouteAidItems, FinishWindowOpensOnlyForACleanFinalLapRun) {
    scene s(14, 2);
    ASSERT_TRUE(s.ring->opened);
    orvane_mesh_time_trial_pilot_finish f{};
    ASSERT_EQ(orvane_mesh_time_trial_pilot_finish_window(&s.racer, &s.pilot, &f), 1);
    EXPECT_EQ(f.crossing[0], 13 * M);
    // The gate's crossing fraction rounds toward zero: one unit either way.
    EXPECT_NEAR(f.crossing[1], 8 * M, 1);
    EXPECT_NEAR(f.distance, 6 * M, 1);
    EXPECT_EQ(f.gates, 1u);
    // With the template's 90-tick boost no mid-race stretch of the ring is long enough, so the
    // press comes from the finish window alone.
    s.rules = test_item_rules();
    EXPECT_EQ(s.press(), 1);
    EXPECT_EQ(orvane_mesh_time_trial_pilot_item_press(&s.racer, &s.pilot, &s.slot, &s.status, accelerate, 0), 1);

    struct variant {
        const char* name;
        std::function<void(scene&)> edit;
    };
    // Each edit breaks one condition of a scene whose window is open, so the 0 comes from that
    // condition. At y = 49 m the line at 8 m is 41 m away, just past the 40 m limit. The tilted up
    // vector still has unit length, since 0x200000 squared over twice Q30 is the 2,048 taken off
    // its z, yet a lean of about 0.11 degrees is enough to refuse.
    const variant closed[] = {
        {"second-to-last lap", [](scene& x) { x.racer.run.laps = 1; }},
        {"lap not armed", [](scene& x) { x.racer.run.lap_armed = 0; }},
        {"Time Trial mode", [](scene& x) { x.racer.mode = 2; x.pilot.mode = 2; }},
        {"pilot of another mode", [](scene& x) { x.pilot.mode = 4; }},
        {"pilot of another course", [](scene& x) { x.pilot.controller.course += 1; }},
        {"airborne", [](scene& x) { x.racer.run.kart.grounded = 0; }},
        {"respawn freeze", [](scene& x) { x.racer.run.kart.hold_ticks = 3; }},
        {"hazard grace", [](scene& x) { x.racer.run.hazard_grace = 1; }},
        {"kart tilted", [](scene& x) { x.racer.run.kart.up = {0x200000, 0, Q30 - 2048}; }},
        {"finish line beyond 40 m", [](scene& x) { x.racer.run.kart.position.y = 49 * M; }},
        {"route segment not the from node's edge", [](scene& x) { x.pilot.controller.edge = 1; }},
        {"heading off the route", [](scene& x) { x.racer.run.kart.position.x = 5 * M; }},
        {"course-table mesh only", [](scene& x) { x.racer.collision_mesh = nullptr; }},
    };
    for (const variant& v : closed) {
        scene x(14, 2);
        // The long boost goes back in before the edit, otherwise the mid-race window could still
        // answer 1 after the finish window had closed. The window call below passes null for its
        // result, which is allowed when only the answer matters.
        x.rules = test_item_rules();
        v.edit(x);
        EXPECT_EQ(orvane_mesh_time_trial_pilot_finish_window(&x.racer, &x.pilot, nullptr), 0) << v.name;
        EXPECT_EQ(x.press(), 0) << v.name;
    }
}

TEST(RouteAidItems, FinishLineMustLieOverLevelGroundAtTheFoot) {
    // The kart at y = 14 m: the line runs from it over the finish crossing at y = 8 m to y = 0,
    // its middle at y = 7 m.
    struct ground {
        const char* name;
        std::function<void(hand_mesh&)> build;
        int open;
    };
    // Along x = 13 m the first triangle covers y = 20 to 7 and the second 7 to -6, so together
    // they carry the whole line from 14 to 0 and share the edge at its middle. The other cases
    // disturb this pair in one way each.
    const ground cases[] = {
        {"two triangles meeting at the middle",
         [](hand_mesh& m) {
             m.add(10, 7, 16, 7, 13, 20);
             m.add(10, 7, 13, -6, 16, 7);
         },
         1},
        {"a one-unit gap at the middle",
         [](hand_mesh& m) {
             m.add(10, 7, 16, 7, 13, 20);
             const double below = 7.0 - 1.0 / M;
             m.add(10, below, 13, -6, 16, below);
         },
         0},
        {"half of it over a ramp",
         [](hand_mesh& m) {
             m.add(10, 7, 16, 7, 13, 20);
             m.add(10, 7, 13, -6, 16, 7);
             // The flat ground stays underneath; the ramp rises 0.5 m between y = 3 and 5 on top
             // of it. Level ground below is not enough when something sloped also lies on the
             // line.
             m.add(12, 3, 14, 3, 13, 5, 0, 0, 0.5);
         },
         0},
        {"a wall beside it",
         [](hand_mesh& m) {
             m.add(10, 7, 16, 7, 13, 20);
             m.add(10, 7, 13, -6, 16, 7);
             // The wall stands at x = 13.4 m, 0.4 m beside the line and 1 m high, so the run needs
             // room to its side as well as ground below.
             m.add(13.4, 2, 13.4, 4, 13.4, 3, 0, 0, 1);
         },
         0},
        {"ground a step below the foot",
         [](hand_mesh& m) {
             // Still level and without a gap, but 0.25 m under the foot at z = 0: the ground has
             // to be at the kart's own height.
             m.add(10, 7, 16, 7, 13, 20, -0.25, -0.25, -0.25);
             m.add(10, 7, 13, -6, 16, 7, -0.25, -0.25, -0.25);
         },
         0},
        {"a ceiling far overhead is not ground",
         [](hand_mesh& m) {
             m.add(10, 7, 16, 7, 13, 20);
             m.add(10, 7, 13, -6, 16, 7);
             m.add(16, 7, 10, 7, 13, -6, 3, 3, 3);
         },
         1},
    };
    for (const ground& g : cases) {
        scene s(14, 2);
        ASSERT_TRUE(s.ring->opened);
        hand_mesh m;
        g.build(m);
        // Only the collision mesh is swapped; the finish line, the route and the pilot are still
        // the ring's.
        s.racer.collision_mesh = m.view();
        EXPECT_EQ(orvane_mesh_time_trial_pilot_finish_window(&s.racer, &s.pilot, nullptr), g.open) << g.name;
    }
}

TEST(RouteAidItems, PressRulesKeepSpeedItemsForTheirWindows) {
    struct press_case {
        const char* name;
        std::function<void(scene&)> edit;
        uint32_t input;
        uint8_t decision;
        uint8_t expected;
    };
    // The unedited scene gives 1, so a row that expects 0 shows what one change alone prevents.
    // Rows with decision 1 show who has the last word: a speed item without accelerate drops to 0
    // and so do invalid rules, while a green shell or an unusable pilot leaves the 1 standing.
    const press_case cases[] = {
        {"a mushroom on a long enough straight", {}, accelerate, 0, 1},
        {"the star", [](scene& s) { s.slot.held = 4106; s.rules.rules[ORVANE_MESH_ITEM_STAR_TICKS_PLAYER] = 20; },
         accelerate, 0, 1},
        {"accelerate with hop", {}, accelerate | (4u << 16), 0, 0},
        {"braking", {}, 2u << 16, 0, 0},
        {"no buttons", {}, 0, 1, 0},
        {"steering hard", {}, accelerate | 3000u, 0, 0},
        {"roulette spinning", [](scene& s) { s.slot.spinning = 1; }, accelerate, 0, 0},
        {"use held at the previous tick", [](scene& s) { s.slot.prev_use = 1; }, accelerate, 0, 0},
        {"boost already asked for", [](scene& s) { s.status.boost_request = 1; }, accelerate, 0, 0},
        {"item boost running", [](scene& s) { s.status.boost_left = 5; }, accelerate, 0, 0},
        {"star running", [](scene& s) { s.status.star_left = 5; }, accelerate, 0, 0},
        {"spinning out", [](scene& s) { s.status.spin_left = 5; }, accelerate, 0, 0},
        {"kart dash running", [](scene& s) { s.racer.run.kart.dash_ticks = 4; }, accelerate, 0, 0},
        {"mini-turbo running", [](scene& s) { s.racer.run.kart.mini_turbo_ticks[1] = 4; }, accelerate, 0, 0},
        {"golden follow-up inside the golden window",
         [](scene& s) { s.slot.held = 4110; s.status.golden_left = 30; }, accelerate, 0, 1},
        {"golden follow-up after the window", [](scene& s) { s.slot.held = 4110; }, accelerate, 0, 0},
        {"golden mushroom outside the window", [](scene& s) { s.slot.held = 4105; }, accelerate, 0, 1},
        {"golden mushroom inside the window", [](scene& s) { s.slot.held = 4105; s.status.golden_left = 30; },
         accelerate, 0, 0},
        {"a green shell is not a speed item", [](scene& s) { s.slot.held = 4096; }, accelerate, 1, 1},
        {"an idle pilot leaves the decision", [](scene& s) { s.pilot.valid = 0; }, accelerate, 1, 1},
        {"a broken pilot state leaves the decision", [](scene& s) { s.pilot.valid = 2; }, accelerate, 1, 1},
        {"invalid item rules", [](scene& s) { s.rules.profile = 0; },
         accelerate, 1, 0},
        {"the template boost outlasts the straight", [](scene& s) { s.rules = test_item_rules(); }, accelerate, 0, 0},
        {"starting too close to the corner", [](scene& s) { s.racer.run.kart.position.y = 4 * M; }, accelerate, 0, 0},
        {"slow corner speed after the straight", [](scene& s) { s.pilot.controller.corner_speed = 3 * M; },
         accelerate, 0, 0},
        {"drifting", [](scene& s) { s.racer.run.kart.drift_direction = 1; }, accelerate, 0, 0},
        {"sliding sideways", [](scene& s) { s.racer.run.kart.velocity.x = M / 2; }, accelerate, 0, 0},
        {"rolling backwards", [](scene& s) {
             // Velocity and speed turn round together while forward stays -y, which makes a kart
             // that really reverses and not one whose fields disagree.
             s.racer.run.kart.velocity.y = 10 * M;
             s.racer.run.kart.speed = -10 * M;
         },
         accelerate, 0, 0},
        {"on a slow surface", [](scene& s) { s.racer.run.kart.floor_surface = 1; }, accelerate, 0, 0},
    };
    for (const press_case& c : cases) {
        // Lap 0 keeps the finish window shut, so a speed item that gets its press here gets it
        // from the mid-race window.
        scene s(12, 0);
        ASSERT_TRUE(s.ring->opened);
        // Calling an empty std::function throws, so rows without an edit are skipped here.
        if (c.edit) c.edit(s);
        EXPECT_EQ(s.press(c.input, c.decision), c.expected) << c.name;
    }
}

TEST(RouteAidItems, PlainPressUsesTheFinishWindowOnly) {
    scene s(14, 2);
    ASSERT_TRUE(s.ring->opened);
    // Takes the scene by reference, so each call sees the slot and status as edited so far. The
    // edits add up: golden_left is still 30 when the follow-up code is tried.
    const auto plain = [&](uint8_t decision = 0) {
        return orvane_mesh_time_trial_pilot_item_press(&s.racer, &s.pilot, &s.slot, &s.status, accelerate, decision);
    };
    EXPECT_EQ(plain(), 1);
    s.slot.held = 4105;
    s.status.golden_left = 30;
    EXPECT_EQ(plain(), 0) << "never inside a golden window";
    s.slot.held = 4110;
    EXPECT_EQ(plain(1), 1) << "the follow-up is not a code of the plain variant";
    // The same kart on the same straight gets a press from the rules variant and none from the
    // plain one, which is not given the item rules.
    scene mid(12, 0);
    EXPECT_EQ(mid.press(), 1);
    EXPECT_EQ(orvane_mesh_time_trial_pilot_item_press(&mid.racer, &mid.pilot, &mid.slot, &mid.status, accelerate, 0),
              0)
        << "no mid-race boosts";
}

TEST(RouteAidItems, DefensiveHoldKeepsTheShieldAgainstClosingShells) {
    const orvane_mesh_item_rules rules = test_item_rules();  // aim range 12 m
    // Slot 0 is racer 0's held shell and slot 1 the enemy's. The racer sits at the origin doing 10
    // m/s along +x and the shell comes from 5 m behind at 20 m/s, so the gap shrinks by 10 m/s,
    // well inside the 12 m range.
    const auto world = [](uint8_t racers) {
        orvane_mesh_items w{};
        w.status.racer_count = racers;
        orvane_mesh_item_actor& shield = w.actors[0];
        shield.kind = ORVANE_MESH_ITEM_ACTOR_HELD;
        shield.code = 4096;
        shield.owner = 0;
        shield.serial = 1;
        orvane_mesh_item_actor& shell = w.actors[1];
        shell.kind = ORVANE_MESH_ITEM_ACTOR_MOVING;
        shell.code = 4096;
        shell.owner = 1;
        shell.serial = 2;
        shell.target = 255;
        shell.body.position = {-5 * M, 0, 0};
        shell.body.velocity = {20 * M, 0, 0};
        return w;
    };
    orvane_mesh_time_trial run{};
    run.phase = 1;
    run.kart.velocity = {10 * M, 0, 0};

    struct hold_case {
        const char* name;
        std::function<void(orvane_mesh_items&, orvane_mesh_time_trial&)> edit;
        uint32_t input;
        uint8_t decision;
        uint8_t expected;
    };
    // Slowing the shell to 5 m/s makes the 10 m/s kart pull away, which ends the threat of a green
    // shell but not of a red one whose target is this racer. Setting a serial to 0 empties that
    // slot.
    const hold_case cases[] = {
        {"green shell closing from behind turns a release into a hold", {}, accelerate, 0, 1},
        {"a receding green shell", [](orvane_mesh_items& w, orvane_mesh_time_trial&) {
             w.actors[1].body.velocity.x = 5 * M;
         },
         accelerate, 0, 0},
        {"a receding red shell aimed at the racer", [](orvane_mesh_items& w, orvane_mesh_time_trial&) {
             w.actors[1].code = 4098;
             w.actors[1].body.velocity.x = 5 * M;
             w.actors[1].target = 0;
         },
         accelerate, 0, 1},
        {"a receding red shell aimed at someone else", [](orvane_mesh_items& w, orvane_mesh_time_trial&) {
             w.actors[1].code = 4098;
             w.actors[1].body.velocity.x = 5 * M;
             w.actors[1].target = 1;
         },
         accelerate, 0, 0},
        {"beyond the aim range", [](orvane_mesh_items& w, orvane_mesh_time_trial&) {
             w.actors[1].body.position.x = -13 * M;
         },
         accelerate, 0, 0},
        {"the racer's own thrown shell", [](orvane_mesh_items& w, orvane_mesh_time_trial&) {
             w.actors[1].owner = 0;
         },
         accelerate, 0, 0},
        {"a shell of no racer in the race", [](orvane_mesh_items& w, orvane_mesh_time_trial&) {
             w.actors[1].owner = 5;
         },
         accelerate, 0, 0},
        {"a shell still held by its owner", [](orvane_mesh_items& w, orvane_mesh_time_trial&) {
             w.actors[1].kind = ORVANE_MESH_ITEM_ACTOR_HELD;
         },
         accelerate, 0, 0},
        {"a banana is no threat", [](orvane_mesh_items& w, orvane_mesh_time_trial&) {
             w.actors[1].code = 4097;
         },
         accelerate, 0, 0},
        {"nothing held keeps the decision", [](orvane_mesh_items& w, orvane_mesh_time_trial&) {
             w.actors[0].serial = 0;
         },
         accelerate, 0, 0},
        {"a press already decided stays", {}, accelerate, 1, 1},
        {"the recover button", {}, accelerate | (8u << 16), 0, 0},
        {"respawn freeze", [](orvane_mesh_items&, orvane_mesh_time_trial& r) { r.kart.hold_ticks = 2; }, accelerate, 0, 0},
        {"hazard grace", [](orvane_mesh_items&, orvane_mesh_time_trial& r) { r.hazard_grace = 2; }, accelerate, 0, 0},
        {"countdown", [](orvane_mesh_items&, orvane_mesh_time_trial& r) { r.phase = 0; }, accelerate, 0, 0},
        {"a decision above 1", {}, accelerate, 2, 0},
        {"a shell moving impossibly fast", [](orvane_mesh_items& w, orvane_mesh_time_trial&) {
             // One unit above 256 m/s, which is 0x1000000 in 16.16.
             w.actors[1].body.velocity.x = 0x1000001;
         },
         accelerate, 0, 0},
    };
    for (const hold_case& c : cases) {
        // Each row edits its own copies, so a change to a shell or to the run does not reach the
        // next row.
        orvane_mesh_items w = world(2);
        orvane_mesh_time_trial r = run;
        if (c.edit) c.edit(w, r);
        EXPECT_EQ(orvane_mesh_time_trial_pilot_defensive_hold(&w, &r, &rules, 0, c.input, c.decision), c.expected)
            << c.name;
    }
    const orvane_mesh_items two = world(2);
    EXPECT_EQ(orvane_mesh_time_trial_pilot_defensive_hold(&two, &run, &rules, 2, accelerate, 0), 0) << "racer 2 of 2";
    const orvane_mesh_items none = world(0);
    EXPECT_EQ(orvane_mesh_time_trial_pilot_defensive_hold(&none, &run, &rules, 0, accelerate, 0), 0);
    // Without an item world the answer is 0 even though the decision was 1, so it is not simply
    // handed back.
    EXPECT_EQ(orvane_mesh_time_trial_pilot_defensive_hold(nullptr, &run, &rules, 0, accelerate, 1), 0);
}
