// The kart tick on small in-memory meshes: refusals that change nothing, the driving law
// (burnout, slipstream, rough ground, drift tiers and mini-turbos), substeps, floors outside the
// driveable mesh, walls, boost panels, ramps and cannons.
#include "course3d_physics/kart_tick.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "support/kart_test_rules.h"
#include "mesh_test_mesh.h"
#include "support/allocation_counter.h"

namespace {

constexpr int32_t U = 0x40000000;
constexpr uint32_t accelerate = 1u << 16, brake = 2u << 16, hop = 4u << 16;

uint32_t steer(int32_t j) { return static_cast<uint16_t>(static_cast<int16_t>(j)); }

orvane_mesh_surface road(uint32_t kind = 0) {
    orvane_mesh_surface s{};
    s.kind = kind;
    s.speed = 0x10000;
    s.gravity_scale = 0x10000;
    return s;
}

// Surface 0 road, 1 rough (light terrain), 2 boost panel, 3 launch ramp, 4 outside (kind 6),
// 5 cannon, 6 wall.
test_mesh world() {
    test_mesh m;
    m.surfaces.push_back(road());
    orvane_mesh_surface rough = road();
    rough.terrain_class = 2;
    m.surfaces.push_back(rough);
    orvane_mesh_surface panel = road(4);
    m.surfaces.push_back(panel);
    orvane_mesh_surface ramp = road(5);
    ramp.launch_speed = 8 * M;
    m.surfaces.push_back(ramp);
    m.surfaces.push_back(road(6));
    orvane_mesh_surface cannon = road(9);
    cannon.launch_speed = 20 * M;
    cannon.cannon_target[0] = 40 * M;
    cannon.cannon_target[1] = 10 * M;
    cannon.cannon_target[2] = 2 * M;
    cannon.cannon_direction[0] = U;
    m.surfaces.push_back(cannon);
    m.surfaces.push_back(road());
    return m;
}

// A floor of surface `surface` from -100 m to 100 m.
test_mesh flat(uint32_t surface = 0) {
    test_mesh m = world();
    add_floor(m, -100 * M, -100 * M, 100 * M, 100 * M, 0, surface);
    return m;
}

struct kart {
    orvane_mesh_kart_rules rules = template_kart_rules();
    orvane_mesh_kart_state state{};
    orvane_mesh_kart_events events{};
    int32_t stand = 0;  // centre height of a kart standing on z = 0

    explicit kart(int32_t x = 0, int32_t y = 0) {
        stand = rules.body_radius + rules.body_height;
        const int32_t p[3] = {x, y, stand}, h[3] = {M, 0, 0};
        EXPECT_EQ(orvane_mesh_kart_init(&state, &rules, p, h), 0);
        state.grounded = 1;
    }
    int step(test_mesh& m, uint32_t input, const orvane_mesh_kart_effects* fx = nullptr) {
        orvane_mesh mesh = m.view();
        mesh.gravity = 10 * M;
        return orvane_mesh_kart_tick_effects(&state, &rules, &mesh, input, fx, &events);
    }
    // Runs n ticks that must succeed.
    void run(test_mesh& m, uint32_t input, int n, const orvane_mesh_kart_effects* fx = nullptr) {
        for (int i = 0; i < n; ++i) ASSERT_EQ(step(m, input, fx), 0) << "tick " << i;
    }
};

}  // namespace

TEST(KartTick, RefusalsLeaveEverythingUnchanged) {
    test_mesh m = flat();
    orvane_mesh_kart_effects bad_fx{0x10000, 0x10000, 0, 0x10000, 0, 0, 2, 0, 0, 0};
    const struct {
        const char* name;
        std::function<void(kart&, uint32_t&, orvane_mesh_kart_effects*&, test_mesh&)> make;
        int status;
    } cases[] = {
        {"input word 0x100000", [](kart&, uint32_t& in, orvane_mesh_kart_effects*&, test_mesh&) { in = 0x100000; }, 1},
        {"drift charge above the third tier",
         [](kart& k, uint32_t&, orvane_mesh_kart_effects*&, test_mesh&) {
             k.state.drift_charge = static_cast<uint32_t>(k.rules.drift_tier_charge[2]) + 1;
         },
         1},
        {"invalid state", [](kart& k, uint32_t&, orvane_mesh_kart_effects*&, test_mesh&) { k.state.up = {0, 0, 0}; }, 1},
        {"invalid rules", [](kart& k, uint32_t&, orvane_mesh_kart_effects*&, test_mesh&) { k.rules.top_speed = 0; }, 1},
        {"invalid effects",
         [&](kart&, uint32_t&, orvane_mesh_kart_effects*& fx, test_mesh&) { fx = &bad_fx; }, 1},
        {"empty mesh", [](kart&, uint32_t&, orvane_mesh_kart_effects*&, test_mesh& w) { w.triangles.clear(); }, 1},
        {"failing surface read",
         [](kart& k, uint32_t&, orvane_mesh_kart_effects*&, test_mesh&) { k.state.floor_surface = 99; }, 1},
        {"kind-6 floor",
         [](kart&, uint32_t&, orvane_mesh_kart_effects*&, test_mesh& w) {
             for (auto& t : w.triangles) t.surface_index = 4;
         },
         4},
        {"256 m/s with a 2.5 cm body",
         [](kart& k, uint32_t&, orvane_mesh_kart_effects*&, test_mesh&) {
             k.rules.body_radius = 3277;  // 5 cm; the effects below halve it
             k.state.grounded = 0;        // in the air, so the speed law keeps the velocity
             k.state.position.z = 50 * M;
             k.state.velocity = {0x1000000, 0, 0};
         },
         3},
        {"leaving the fixed domain",
         [](kart& k, uint32_t&, orvane_mesh_kart_effects*&, test_mesh&) {
             k.state.position.x = 0x10000000 - 100;
             k.state.velocity = {0x100000, 0, 0};
         },
         4},
    };
    const orvane_mesh_kart_effects half{0x10000, 0x10000, 0, 0x8000, 0, 0, 0, 0, 0, 0};
    for (const auto& c : cases) {
        kart k;
        test_mesh w = m;
        uint32_t input = accelerate;
        orvane_mesh_kart_effects* fx = nullptr;
        c.make(k, input, fx, w);
        if (std::string(c.name).find("2.5 cm") != std::string::npos) fx = const_cast<orvane_mesh_kart_effects*>(&half);
        std::memset(&k.events, 0x77, sizeof k.events);
        const orvane_mesh_kart_state before = k.state;
        const orvane_mesh_kart_events events_before = k.events;
        EXPECT_EQ(k.step(w, input, fx), c.status) << c.name;
        EXPECT_EQ(std::memcmp(&k.state, &before, sizeof before), 0) << c.name;
        EXPECT_EQ(std::memcmp(&k.events, &events_before, sizeof events_before), 0) << c.name;
    }
    kart k;
    EXPECT_EQ(orvane_mesh_kart_tick(&k.state, &k.rules, nullptr, 0, &k.events), 1);
    orvane_mesh mesh = m.view();
    EXPECT_EQ(orvane_mesh_kart_tick(&k.state, &k.rules, &mesh, 0, nullptr), 1);
}

TEST(KartTick, RestingKartStaysGroundedAndAccelerates) {
    test_mesh m = flat();
    kart k;
    // At rest: one zero-length substep still runs the contacts and the probe.
    ASSERT_EQ(k.step(m, 0), 0);
    EXPECT_EQ(k.state.grounded, 1);
    EXPECT_EQ(k.state.floor_triangle, 1);  // on the floor's shared edge the later contact stays
    EXPECT_EQ(k.state.floor_surface, 0);
    EXPECT_EQ(k.state.position.z, k.stand);
    EXPECT_EQ(k.state.speed, 0);
    for (uint8_t e : k.events.flags) EXPECT_EQ(e, 0);

    k.run(m, accelerate, 120);
    EXPECT_EQ(k.state.grounded, 1);
    EXPECT_GT(k.state.speed, 10 * M);
    EXPECT_LE(k.state.speed, k.rules.top_speed);
    EXPECT_GT(k.state.position.x, 10 * M);
    EXPECT_NEAR(k.state.position.z, k.stand, 2);
    EXPECT_EQ(k.state.position.y, 0);

    // Steering turns the kart; the opposite steering turns it the other way.
    kart left = k, right = k;
    left.run(m, accelerate | steer(-32768), 30);
    right.run(m, accelerate | steer(32767), 30);
    EXPECT_NE(left.state.forward.y, 0);
    EXPECT_EQ(left.state.forward.y > 0, right.state.forward.y < 0);
}

TEST(KartTick, NeutralEffectsGiveThePlainTick) {
    test_mesh m = flat();
    const orvane_mesh_kart_effects neutral{0x10000, 0x10000, 0, 0x10000, 0, 0, 0, 0, 0, 0};
    kart a, b;
    const uint32_t script[] = {accelerate, accelerate | steer(20000), accelerate | hop, accelerate | hop | steer(32767),
                               brake, 0, brake | steer(-32768)};
    for (int t = 0; t < 210; ++t) {
        const uint32_t in = script[(t / 30) % 7];
        ASSERT_EQ(a.step(m, in), 0);
        ASSERT_EQ(b.step(m, in, &neutral), 0);
        ASSERT_EQ(std::memcmp(&a.state, &b.state, sizeof a.state), 0) << t;
        ASSERT_EQ(std::memcmp(&a.events, &b.events, sizeof a.events), 0) << t;
    }
}

TEST(KartTick, BurnoutBlocksAccelerateNotBrake) {
    test_mesh m = flat();
    kart k;
    k.state.burnout_ticks = 60;
    k.run(m, accelerate, 30);
    EXPECT_EQ(k.state.speed, 0);
    EXPECT_EQ(k.state.burnout_ticks, 30);
    k.run(m, accelerate | brake, 10);
    EXPECT_LT(k.state.speed, 0);
    k.run(m, accelerate, 20);
    EXPECT_EQ(k.state.burnout_ticks, 0);
    k.run(m, accelerate, 30);
    EXPECT_GT(k.state.speed, 0);
}

TEST(KartTick, SlipstreamChargeBoostAndRoughGround) {
    test_mesh m = flat();
    kart k;
    for (int t = 0; t < 90; ++t) {
        k.state.drafting = 1;
        ASSERT_EQ(k.step(m, accelerate), 0);
    }
    EXPECT_EQ(k.state.draft_charge, 90);
    EXPECT_EQ(k.state.draft_boost_ticks, 0);
    k.state.drafting = 1;
    ASSERT_EQ(k.step(m, accelerate), 0);
    EXPECT_EQ(k.state.draft_charge, 0);
    EXPECT_EQ(k.state.draft_boost_ticks, 134);  // 135, of which this tick counted one
    EXPECT_EQ(orvane_mesh_kart_boosting(&k.state), 1);
    // Leaving the slipstream: the charge survives 15 ticks.
    kart linger;
    linger.state.drafting = 1;
    ASSERT_EQ(linger.step(m, 0), 0);
    linger.run(m, 0, 14);
    EXPECT_EQ(linger.state.draft_charge, 15);
    linger.run(m, 0, 1);
    EXPECT_EQ(linger.state.draft_charge, 0);

    // 12 grounded ticks on rough ground end a running slipstream boost.
    test_mesh rough = flat(1);
    kart r;
    r.run(rough, 0, 1);  // finds its floor
    r.state.draft_boost_ticks = 100;
    r.run(rough, accelerate, 11);
    EXPECT_EQ(r.state.rough_ticks, 11);
    EXPECT_EQ(r.state.draft_boost_ticks, 89);
    r.run(rough, accelerate, 1);
    EXPECT_EQ(r.state.rough_ticks, 12);
    EXPECT_EQ(r.state.draft_boost_ticks, 0);
}

TEST(KartTick, DriftTiersAndMiniTurbos) {
    test_mesh m = flat();
    kart k;
    k.run(m, accelerate, 150);
    ASSERT_GT(2 * int64_t{k.state.speed}, k.rules.top_speed);
    // Hop with full right lock: the drift starts on the hop.
    ASSERT_EQ(k.step(m, accelerate | hop | steer(32767)), 0);
    EXPECT_EQ(k.events.flags[orvane_mesh_event_left_ground], 1);
    EXPECT_EQ(k.state.drift_direction, 1);
    int grounded = 0, tier_events = 0;
    while (grounded < 60) {
        ASSERT_EQ(k.step(m, accelerate | hop | steer(32767)), 0);
        ASSERT_EQ(k.state.drift_direction, 1) << grounded;
        grounded += k.state.grounded;
        tier_events += k.events.flags[orvane_mesh_event_drift_tier];
    }
    EXPECT_EQ(k.state.drift_tier, 1);
    EXPECT_EQ(tier_events, 1);
    // Release: 30 tier-1 mini-turbo ticks (one counted this tick), the drift ends.
    ASSERT_EQ(k.step(m, accelerate | steer(32767)), 0);
    EXPECT_EQ(k.events.flags[orvane_mesh_event_mini_turbo], 1);
    EXPECT_EQ(k.state.mini_turbo_ticks[0], 29u);
    EXPECT_EQ(k.state.drift_direction, 0);
    EXPECT_EQ(k.state.drift_tier, 0);
    // The next tick drives with the tier-1 boost.
    ASSERT_EQ(k.step(m, accelerate), 0);
    EXPECT_EQ(k.state.boost_tier, 1);

    // A tier-0 release grants nothing and still ends the drift; a running longer mini-turbo of
    // the same tier is never shortened.
    const struct {
        uint32_t charge, running;
        uint32_t want;
        uint8_t event;
    } releases[] = {{10, 0, 0, 0}, {300, 0, 29, 1}, {300, 100, 99, 1}, {300, 20, 29, 1}};
    for (const auto& c : releases) {
        kart d = k;
        d.state.drift_direction = 1;
        d.state.drift_charge = c.charge;
        d.state.drift_tier = c.charge >= 242 ? 1 : 0;
        d.state.mini_turbo_ticks[0] = c.running;
        ASSERT_EQ(d.step(m, accelerate), 0);
        EXPECT_EQ(d.state.mini_turbo_ticks[0], c.want) << c.charge << " " << c.running;
        EXPECT_EQ(d.events.flags[orvane_mesh_event_mini_turbo], c.event);
        EXPECT_EQ(d.state.drift_direction, 0);
    }
}

TEST(KartTick, WallsPanelsRampsAndCannons) {
    // A wall across x = 5 m.
    test_mesh walled = flat();
    walled.triangles.push_back(tri({5 * M, -50 * M, 0}, {5 * M, 50 * M, 0}, {5 * M, 0, 10 * M}, 6));
    kart w;
    int wall_events = 0;
    for (int t = 0; t < 200; ++t) {
        ASSERT_EQ(w.step(walled, accelerate), 0) << t;
        wall_events += w.events.flags[orvane_mesh_event_wall];
        ASSERT_LT(w.state.position.x, 5 * M - w.rules.body_radius + 2) << t;
    }
    EXPECT_GT(wall_events, 0);

    // A boost panel from x = 2 m: event 4 and the rules' dash (one tick counted).
    test_mesh panel = world();
    add_floor(panel, -100 * M, -100 * M, 2 * M, 100 * M, 0);
    add_floor(panel, 2 * M, -100 * M, 100 * M, 100 * M, 0, 2);
    kart p;
    bool dashed = false;
    for (int t = 0; t < 100 && !dashed; ++t) {
        ASSERT_EQ(p.step(panel, accelerate), 0);
        if (p.state.floor_surface == 2) {
            ASSERT_EQ(p.step(panel, accelerate), 0);
            EXPECT_EQ(p.events.flags[orvane_mesh_event_boost_panel], 1);
            EXPECT_EQ(p.state.dash_ticks, 59u);
            dashed = true;
        }
    }
    EXPECT_TRUE(dashed);

    // A launch ramp: the kart leaves the ground (event 0) and lands again (event 1).
    test_mesh ramp = world();
    add_floor(ramp, -100 * M, -100 * M, 2 * M, 100 * M, 0);
    add_floor(ramp, 2 * M, -100 * M, 4 * M, 100 * M, 0, 3);
    add_floor(ramp, 4 * M, -100 * M, 100 * M, 100 * M, 0);
    kart j;
    int left = 0, landed = 0;
    for (int t = 0; t < 300; ++t) {
        ASSERT_EQ(j.step(ramp, accelerate), 0);
        left += j.events.flags[orvane_mesh_event_left_ground];
        landed += j.events.flags[orvane_mesh_event_landed];
    }
    EXPECT_EQ(left, 1);
    EXPECT_EQ(landed, 1);

    // A cannon: fired on contact (event 6), the flight ends r + h above the target at top speed
    // along the cannon direction.
    test_mesh cannon = flat();
    cannon.triangles.push_back(tri({2 * M, -5 * M, 0}, {2 * M, 5 * M, 0}, {2 * M, 0, 3 * M}, 5));
    kart c;
    int fired = -1;
    for (int t = 0; t < 200 && fired < 0; ++t) {
        ASSERT_EQ(c.step(cannon, accelerate), 0);
        if (c.events.flags[orvane_mesh_event_cannon]) fired = t;
    }
    ASSERT_GE(fired, 0);
    const uint16_t n = c.state.cannon_ticks;
    ASSERT_GT(n, 0);
    EXPECT_EQ(c.state.cannon_index, 5);
    for (uint16_t t = 0; t < n; ++t) {
        ASSERT_EQ(c.step(cannon, accelerate), 0);
        for (uint8_t e : c.events.flags) EXPECT_EQ(e, 0);
    }
    EXPECT_EQ(c.state.cannon_ticks, 0);
    EXPECT_EQ(c.state.position.x, 40 * M);
    EXPECT_EQ(c.state.position.y, 10 * M);
    EXPECT_EQ(c.state.position.z, 2 * M + c.stand);
    EXPECT_EQ(c.state.speed, c.rules.top_speed);
    EXPECT_EQ(c.state.forward.x, U);
    EXPECT_EQ(c.state.velocity.x, c.rules.top_speed);
    EXPECT_EQ(c.state.velocity.y, 0);
}

TEST(KartTick, ContactsSettleBesideALedgeButNotInATrap) {
    // A kart on the road beside the open side edge of a ramp (x = 0, rising 4 m over 8 m along y)
    // that cuts into its body: road and edge push it in turn, each pass less, and it is still a
    // few units inside after the eighth pass; it settles over the next ticks. A ceiling below the
    // kart's top is a trap: road and ceiling push it by the same depth on every pass.
    const auto ledge = [](test_mesh& m) {
        m.triangles.push_back(tri({0, -4 * M, 0}, {0, 4 * M, 4 * M}, {8 * M, 4 * M, 4 * M}));
        m.triangles.push_back(tri({0, -4 * M, 0}, {8 * M, 4 * M, 4 * M}, {8 * M, -4 * M, 0}));
    };
    const auto ceiling = [](test_mesh& m) {
        m.triangles.push_back(tri({-10 * M, -10 * M, M}, {10 * M, -10 * M, M}, {10 * M, 10 * M, M}));
    };
    const struct {
        const char* name;
        std::function<void(test_mesh&)> add;
        int32_t x, y;
        int status;
    } cases[] = {
        {"edge of a ramp", ledge, -21095, -99979, 0},  // 0.32 m out, 1.53 m before its middle
        {"ceiling at 1 m", ceiling, 0, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_mesh m = flat();
        c.add(m);
        kart k(c.x, c.y);
        const orvane_mesh_kart_state before = k.state;
        ASSERT_EQ(k.step(m, 0), c.status);
        if (c.status != 0) {
            EXPECT_EQ(std::memcmp(&k.state, &before, sizeof before), 0);
            continue;
        }
        // Pushed out toward -x, a hair inside the edge at most, and on the floor.
        EXPECT_LT(k.state.position.x, c.x);
        EXPECT_EQ(k.state.grounded, 1);
        for (int t = 0; t < 5; ++t) ASSERT_EQ(k.step(m, 0), 0) << t;
        EXPECT_EQ(k.state.position.z, k.stand);
    }
}

TEST(KartTick, NothingAllocates) {
    test_mesh m = flat();
    kart k;
    orvane_mesh mesh = m.view();
    mesh.gravity = 10 * M;
    int failures = 0;
    allocation_count_begin();
    for (int t = 0; t < 200; ++t)
        failures += orvane_mesh_kart_tick(&k.state, &k.rules, &mesh, accelerate | (t % 40 < 20 ? steer(30000) : hop),
                                          &k.events) != 0;
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(failures, 0);
}

TEST(KartTick, GlideSegment) {
    const orvane_mesh_path_node a{{0, 0, 0}, {0, 0, U}, 2 * M}, b{{10 * M, 0, 0}, {0, U, 0}, 4 * M};
    const struct {
        orvane_fixed_3d_vec p;
        orvane_fixed_3d_vec nearest;
        uint64_t squared;
        int32_t radius;
    } cases[] = {
        {{-3 * M, 1 * M, 0}, {0, 0, 0}, uint64_t{10} * M * M, 2 * M},  // before A: clamped to A
        {{5 * M, 0, 2 * M}, {5 * M, 0, 0}, uint64_t{4} * M * M, 3 * M},
        {{20 * M, 0, 0}, {10 * M, 0, 0}, uint64_t{100} * M * M, 4 * M},
    };
    for (const auto& c : cases) {
        uint64_t sq = 0;
        orvane_fixed_3d_vec q{}, dir{}, frame{};
        int32_t radius = 0;
        ASSERT_EQ(orvane_mesh_glide_segment(&a, &b, &c.p, &sq, &q, &dir, &frame, &radius), 1);
        EXPECT_EQ(q.x, c.nearest.x);
        EXPECT_EQ(sq, c.squared);
        EXPECT_EQ(radius, c.radius);
        EXPECT_EQ(dir.x, U);
        EXPECT_EQ(orvane_mesh_kart_unit(&frame), 1);
    }
    uint64_t sq = 0;
    orvane_fixed_3d_vec q{}, dir{}, frame{};
    int32_t radius = 0;
    const orvane_fixed_3d_vec p{0, 0, 0};
    EXPECT_EQ(orvane_mesh_glide_segment(&a, &a, &p, &sq, &q, &dir, &frame, &radius), 0);
    EXPECT_EQ(orvane_mesh_glide_segment(&a, &b, nullptr, &sq, &q, &dir, &frame, &radius), 0);
    const orvane_mesh_path_node flipped{{10 * M, 0, 0}, {0, 0, -U}, 4 * M};
    const orvane_fixed_3d_vec mid{5 * M, 0, 0};
    EXPECT_EQ(orvane_mesh_glide_segment(&a, &flipped, &mid, &sq, &q, &dir, &frame, &radius), 0);
}

TEST(KartTick, BrakeSlideTrickAndEffects) {
    test_mesh m = flat();
    kart base;
    base.run(m, accelerate, 150);
    ASSERT_GT(base.state.speed, 10 * M);

    // Full lock and brake at speed start a brake slide.
    kart slide = base;
    slide.run(m, accelerate | steer(32767), 5);
    ASSERT_EQ(slide.step(m, brake | steer(32767)), 0);
    EXPECT_GE(slide.state.slide_ticks, 40);

    // No control: steering and buttons but the fourth are ignored.
    const orvane_mesh_kart_effects frozen{0x10000, 0x10000, 0, 0x10000, 0, 0, 0, 0, 1, 0};
    kart held = base;
    held.run(m, accelerate | hop | steer(32767), 10, &frozen);
    EXPECT_EQ(held.state.steering, 0);
    EXPECT_LT(held.state.speed, base.state.speed);
    EXPECT_EQ(held.state.forward.y, base.state.forward.y);

    // Cancel: drift, boosts and the drift charge end.
    const orvane_mesh_kart_effects cancel{0x10000, 0x10000, 0, 0x10000, 0, 0, 0, 1, 0, 0};
    kart drifting = base;
    drifting.state.drift_direction = 1;
    drifting.state.drift_charge = 300;
    drifting.state.drift_tier = 1;
    drifting.state.mini_turbo_ticks[2] = 50;
    drifting.state.dash_ticks = 9;
    ASSERT_EQ(drifting.step(m, accelerate | hop | steer(32767), &cancel), 0);
    EXPECT_EQ(drifting.state.drift_direction, 0);
    EXPECT_EQ(drifting.state.drift_charge, 0u);
    EXPECT_EQ(drifting.state.mini_turbo_ticks[2], 0u);
    EXPECT_EQ(drifting.state.dash_ticks, 0u);
    EXPECT_EQ(drifting.events.flags[orvane_mesh_event_left_ground], 0);  // no hop either

    // A trick from a trick surface at speed: event 8 on the hop, a trick boost on a late landing.
    test_mesh tricky = world();
    tricky.surfaces[0].trick_flag = 1;
    add_floor(tricky, -100 * M, -100 * M, 100 * M, 100 * M, 0);
    kart t = base;
    ASSERT_EQ(t.step(tricky, accelerate), 0);
    ASSERT_EQ(t.state.trick_surface, 1);
    ASSERT_EQ(t.step(tricky, accelerate | hop), 0);
    EXPECT_EQ(t.events.flags[orvane_mesh_event_trick], 1);
    EXPECT_EQ(t.events.flags[orvane_mesh_event_left_ground], 1);
    EXPECT_EQ(t.state.trick_direction, 1);
}

TEST(KartTick, GliderOpensFliesAndEnds) {
    test_mesh m = flat();
    kart k;
    k.state.position.z = 30 * M;
    k.state.grounded = 0;
    k.state.air_ticks = 16;
    k.state.path_mode = 1;
    k.state.velocity = {12 * M, 0, 0};
    k.state.speed = 12 * M;
    k.state.glide_segment = 1;
    k.state.glide_direction = {U, 0, 0};
    k.state.glide_up = {0, 0, U};
    k.state.glide_point = {40 * M, 0, 28 * M};
    k.state.glide_radius = 4 * M;
    ASSERT_EQ(k.step(m, accelerate), 0);
    EXPECT_EQ(k.events.flags[orvane_mesh_event_glider_open], 1);
    EXPECT_EQ(k.state.path_mode, 2);
    for (int t = 0; t < 60; ++t) {
        k.state.glide_point = k.state.position;  // the race rules keep the nearest path point here
        ASSERT_EQ(k.step(m, accelerate | (t < 30 ? hop : brake)), 0) << t;
        ASSERT_EQ(k.state.path_mode, 2) << t;
    }
    EXPECT_GT(k.state.position.x, 10 * M);
    EXPECT_GT(k.state.position.z, 10 * M);
    EXPECT_EQ(k.state.glide_ticks, 61);  // the opening tick counts
    const orvane_mesh_kart_effects cancel{0x10000, 0x10000, 0, 0x10000, 0, 0, 0, 1, 0, 0};
    ASSERT_EQ(k.step(m, accelerate, &cancel), 0);
    EXPECT_EQ(k.events.flags[orvane_mesh_event_glide_end], 1);
    EXPECT_EQ(k.state.path_mode, 0);
}
