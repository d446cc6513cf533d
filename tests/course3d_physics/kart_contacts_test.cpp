/*
 * Checks the contacts that change a kart's state: the push out of a hazard or spin bumper, the
 * reaction to a hazard kind and the bump between two karts. It also covers two helpers that
 * compute a value, the drawn spin turn and the gravity segment test. Hazard and bumper calls
 * return 1 for a contact, 0 for none and -1 for a refusal, while the kart pair returns 0 with or
 * without a contact and 1 for a refusal.
 */
#include "course3d_physics/kart_contacts.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/kart_test_rules.h"

namespace {

constexpr int32_t M = 0x10000;
constexpr int32_t U = 0x40000000;

// A grounded kart at z = 1 m heading along +x, with speed and velocity set to agree. Sharing that
// z with the centres it touches keeps the pushes horizontal. The constructor uses EXPECT because a
// fatal ASSERT cannot be used in one.
struct kart {
    orvane_mesh_kart_rules rules = template_kart_rules();  // body radius 0.5 m, top 24 m/s
    orvane_mesh_kart_state state{};
    explicit kart(int32_t x = 0, int32_t y = 0, int32_t speed = 0) {
        const int32_t p[3] = {x, y, M}, h[3] = {M, 0, 0};
        EXPECT_EQ(orvane_mesh_kart_init(&state, &rules, p, h), 0);
        state.grounded = 1;
        state.speed = speed;
        state.velocity = {speed, 0, 0};
    }
};

}  // namespace

TEST(KartContacts, HazardPushOut) {
    const orvane_fixed_3d_vec centre{5 * M, 0, M};
    // A kart on the centre is pushed backward along -forward by the whole reach.
    kart on(5 * M, 0, 4 * M);
    // Kart and centre coincide, so their offset gives no direction and the heading has to supply
    // it. The reach is 1 m of hazard plus 0.5 m of body, which takes x from 5 m to 3.5 m.
    ASSERT_EQ(orvane_mesh_kart_hazard(&on.state, &on.rules, &centre, M), 1);
    EXPECT_EQ(on.state.position.x, 5 * M - M - M / 2);
    EXPECT_EQ(on.state.position.y, 0);
    EXPECT_EQ(on.state.push_velocity.x, -0x60000);
    EXPECT_EQ(on.state.velocity.x, 0);  // halved, then its part into the hazard removed
    EXPECT_EQ(on.state.grip_delay, 5);
    EXPECT_EQ(on.state.speed, 0);

    // A drifting kart touching the hazard from behind keeps half its velocity away from it.
    kart near(5 * M - M, 0, -2 * M);
    near.state.drift_direction = 1;
    near.state.drift_charge = 100;
    near.state.slip_angle = 0x800;
    near.state.push_velocity = {-0x80000, 0x10000, 0};
    ASSERT_EQ(orvane_mesh_kart_hazard(&near.state, &near.rules, &centre, M), 1);
    EXPECT_EQ(near.state.position.x, 5 * M - M - M / 2);
    // Halved from -2 m/s to -1 m/s; it already points away from the centre, so nothing more is
    // removed.
    EXPECT_EQ(near.state.velocity.x, -M);
    EXPECT_EQ(near.state.push_velocity.x, -0x80000);  // the larger negative part stays
    EXPECT_EQ(near.state.push_velocity.y, 0x10000);
    EXPECT_EQ(near.state.drift_direction, 0);
    EXPECT_EQ(near.state.drift_charge, 0u);
    EXPECT_EQ(near.state.slip_angle, 0);

    const struct {
        const char* name;
        int32_t x;
        int32_t radius;
        orvane_fixed_3d_vec centre;
        uint16_t cannon_ticks;
        int result;
    } cases[] = {
        {"out of reach", 5 * M - 3 * M / 2, M, centre, 0, 0},
        {"just in reach", 5 * M - 3 * M / 2 + 1, M, centre, 0, 1},
        {"in a cannon flight", 5 * M, M, centre, 10, 0},
        {"radius 0", 5 * M, 0, centre, 0, -1},
        {"radius past 64 m", 5 * M, 0x400001, centre, 0, -1},
        {"centre outside", 5 * M, M, {0x10000001, 0, 0}, 0, -1},
    };
    // The reach is 1.5 m, so a kart exactly at x = 3.5 m does not touch, and one unit nearer it
    // does.
    for (const auto& c : cases) {
        kart k(c.x);
        if (c.cannon_ticks) {
            k.state.cannon_ticks = c.cannon_ticks;
            k.state.grounded = 0;
        }
        const orvane_mesh_kart_state before = k.state;
        EXPECT_EQ(orvane_mesh_kart_hazard(&k.state, &k.rules, &c.centre, c.radius), c.result) << c.name;
        if (c.result != 1) { EXPECT_EQ(std::memcmp(&k.state, &before, sizeof before), 0) << c.name; }
        // Without this reset the kart would already stand pushed out to the edge of the reach,
        // where there is no contact left to find.
        k.state = before;  // the bumper meets the same cases
        EXPECT_EQ(orvane_mesh_kart_spin_bumper(&k.state, &k.rules, &c.centre, c.radius), c.result) << c.name;
    }
    kart k;
    EXPECT_EQ(orvane_mesh_kart_hazard(nullptr, &k.rules, &centre, M), -1);
    EXPECT_EQ(orvane_mesh_kart_hazard(&k.state, &k.rules, nullptr, M), -1);
}

TEST(KartContacts, HazardReactions) {
    kart base(0, 0, 5 * M);
    base.state.push_velocity = {M, 0, 0};
    // Kinds 0 to 2 are accepted but change nothing, 3 throws the kart upward, 4 stops it and 5 is
    // refused. The base kart has both a velocity and a push velocity, so the stop is visible in
    // each.
    for (uint32_t kind = 0; kind < 3; ++kind) {
        kart k = base;
        ASSERT_EQ(orvane_mesh_kart_hazard_reaction(&k.state, kind), 0);
        EXPECT_EQ(std::memcmp(&k.state, &base.state, sizeof k.state), 0) << kind;
    }
    kart tumble = base;
    ASSERT_EQ(orvane_mesh_kart_hazard_reaction(&tumble.state, 3), 0);
    EXPECT_EQ(tumble.state.velocity.z, 4 * M);
    EXPECT_EQ(tumble.state.grounded, 0);
    kart squash = base;
    ASSERT_EQ(orvane_mesh_kart_hazard_reaction(&squash.state, 4), 0);
    EXPECT_EQ(squash.state.velocity.x, 0);
    EXPECT_EQ(squash.state.push_velocity.x, 0);
    EXPECT_EQ(squash.state.speed, 0);
    kart refused = base;
    EXPECT_EQ(orvane_mesh_kart_hazard_reaction(&refused.state, 5), -1);
    EXPECT_EQ(std::memcmp(&refused.state, &base.state, sizeof base.state), 0);
    EXPECT_EQ(orvane_mesh_kart_hazard_reaction(nullptr, 0), -1);
}

TEST(KartContacts, SpinBumperAndSpinTurn) {
    const orvane_fixed_3d_vec centre{2 * M, 0, M};
    const struct {
        const char* name;
        int32_t speed;
        uint8_t gravity_path;
        uint8_t spin_running;
        uint8_t want_ticks, want_boost;
    } cases[] = {
        {"slow", 4 * M, 0, 0, 50, 0},
        {"fast", 20 * M, 0, 0, 40, 0},
        {"on a gravity path", 20 * M, 1, 0, 40, 1},
        {"already spinning", 20 * M, 1, 7, 7, 0},
    };
    // The top speed is 24 m/s and 0.6 of it is 14.4 m/s: 4 m/s is below that and gets 50 ticks, 20
    // m/s is above and gets 40. A spin already running keeps its 7 ticks and gains no boost, yet
    // the kart is still pushed out.
    for (const auto& c : cases) {
        kart k(2 * M - M, 0, c.speed);
        k.state.on_gravity_path = c.gravity_path;
        k.state.spin_ticks = k.state.spin_total = c.spin_running;
        ASSERT_EQ(orvane_mesh_kart_spin_bumper(&k.state, &k.rules, &centre, M), 1) << c.name;
        EXPECT_EQ(k.state.position.x, 2 * M - M - M / 2) << c.name;
        EXPECT_EQ(k.state.spin_ticks, c.want_ticks) << c.name;
        EXPECT_EQ(k.state.spin_boost, c.want_boost) << c.name;
        if (!c.spin_running) {
            EXPECT_LT(k.state.push_velocity.x, 0) << c.name;
            EXPECT_EQ(k.state.velocity.x, 0) << c.name;
            EXPECT_EQ(k.state.grip_delay, 18) << c.name;
        }
    }

    // The drawn turn: 0 at the start, half at the middle, a full turn at the end.
    orvane_mesh_kart_state s{};
    s.spin_boost = 1;
    s.spin_total = 40;
    s.spin_direction = 1;
    const struct {
        uint8_t ticks;
        int32_t turn;
    } turns[] = {{40, 0}, {20, 0x8000}, {0, 0x10000}, {41, 0}};
    // The ticks are those left of spin_total: 20 of 40 gives half a turn, 0x8000, and 0 gives a
    // full one, 0x10000. A value above the total, 41, gives 0.
    for (const auto& t : turns) {
        s.spin_ticks = t.ticks;
        EXPECT_EQ(orvane_mesh_kart_spin_turn(&s), t.turn) << int{t.ticks};
    }
    s.spin_ticks = 0;
    s.spin_direction = -1;
    EXPECT_EQ(orvane_mesh_kart_spin_turn(&s), -0x10000);
    // Without the boost the turn is 0, even with no ticks left, where the boosted spin gave a full
    // turn.
    s.spin_boost = 0;
    EXPECT_EQ(orvane_mesh_kart_spin_turn(&s), 0);
    EXPECT_EQ(orvane_mesh_kart_spin_turn(nullptr), 0);
}

TEST(KartContacts, GravitySegment) {
    // The radius grows from 2 m at a to 4 m at b, so it is 3 m at the middle. A point exactly at
    // the radius still counts as inside.
    const orvane_mesh_path_node a{{0, 0, 0}, {0, 0, U}, 2 * M}, b{{10 * M, 0, 0}, {0, U, 0}, 4 * M};
    const struct {
        const char* name;
        orvane_fixed_3d_vec p;
        int inside;
        uint64_t squared;
    } cases[] = {
        {"before A", {-1, 0, 0}, 0, 0},
        {"past B", {10 * M + 1, 0, 0}, 0, 0},
        {"at A on the axis", {0, 0, 0}, 1, 0},
        {"middle, 3 m off", {5 * M, 0, 3 * M}, 1, uint64_t{9} * M * M},
        {"middle, past the 3 m radius", {5 * M, 0, 3 * M + 1}, 0, 0},
        {"at B, 4 m off", {10 * M, 4 * M, 0}, 1, uint64_t{16} * M * M},
    };
    for (const auto& c : cases) {
        uint64_t sq = 0;
        orvane_fixed_3d_vec up{};
        EXPECT_EQ(orvane_mesh_gravity_segment(&a, &b, &c.p, &sq, &up), c.inside) << c.name;
        if (c.inside) {
            // The distance is squared in fixed-point units: 3 m gives 9 * 2^32, which needs 64
            // bits.
            EXPECT_EQ(sq, c.squared) << c.name;
            EXPECT_EQ(orvane_mesh_kart_unit(&up), 1) << c.name;
        }
    }
    uint64_t sq = 0;
    orvane_fixed_3d_vec up{};
    const orvane_fixed_3d_vec mid{5 * M, 0, 0};
    ASSERT_EQ(orvane_mesh_gravity_segment(&a, &b, &mid, &sq, &up), 1);
    EXPECT_EQ(up.y, up.z);  // halfway between z up and y up
    // A segment of zero length reports outside, and so does a null point: here 0 also stands for
    // bad input.
    EXPECT_EQ(orvane_mesh_gravity_segment(&a, &a, &mid, &sq, &up), 0);
    EXPECT_EQ(orvane_mesh_gravity_segment(&a, &b, nullptr, &sq, &up), 0);
}

TEST(KartContacts, KartsBumpEachOther) {
    // Side by side, 0.6 m apart: 0.4 m of overlap.
    kart a(0, 0, 10 * M), b(0, 39322, 10 * M);
    ASSERT_EQ(orvane_mesh_karts_contact(&a.state, &a.rules, &b.state, &b.rules), 0);
    // The overlap is 65536 - 39322 = 26214 and each kart takes 13107 of it, ending at -13107 and
    // 52429, exactly 65536 apart.
    EXPECT_EQ(a.state.position.y, -(65536 - 39322) / 2);
    EXPECT_EQ(b.state.position.y, 39322 + (65536 - 39322) / 2);
    EXPECT_EQ(a.state.pending_push_ticks, 3);
    EXPECT_EQ(b.state.pending_push_ticks, 3);
    EXPECT_LT(a.state.pending_push.y, 0);
    EXPECT_GT(b.state.pending_push.y, 0);
    EXPECT_EQ(a.state.spin_ticks, 50);  // below 0.6 of the top speed, no boost
    EXPECT_EQ(b.state.spin_ticks, 50);
    EXPECT_EQ(a.state.spin_boost, 0);  // not on a gravity path

    // A kart with the extra effect is not moved; the other takes the whole overlap.
    const orvane_mesh_kart_effects extra{0x10000, 0x10000, 0, 0x10000, 0x10000, 0, 0, 0, 0, 1};
    kart c = kart(0, 0, 10 * M), d = kart(0, 39322, 10 * M);
    ASSERT_EQ(orvane_mesh_karts_contact_effects(&c.state, &c.rules, &extra, &d.state, &d.rules, nullptr), 0);
    EXPECT_EQ(c.state.position.y, 0);
    EXPECT_EQ(d.state.position.y, 65536);
    EXPECT_EQ(c.state.pending_push_ticks, 0);  // only a kart with share 1 is bumped
    EXPECT_EQ(d.state.pending_push_ticks, 0);

    // A bump while a spin-out runs sets the pending push but starts no new spin-out.
    kart e(0, 0, 10 * M), f(0, 39322, 10 * M);
    // 9 differs from the 50 ticks that a new spin-out gets at this speed, so a restart would show.
    e.state.spin_ticks = e.state.spin_total = 9;
    ASSERT_EQ(orvane_mesh_karts_contact(&e.state, &e.rules, &f.state, &f.rules), 0);
    EXPECT_EQ(e.state.pending_push_ticks, 3);
    EXPECT_EQ(e.state.spin_ticks, 9);

    // No contact: apart, or one kart in a cannon flight; refused: the same record.
    kart g(0, 0, 10 * M), h(0, 65536, 10 * M);
    const orvane_mesh_kart_state g0 = g.state;
    ASSERT_EQ(orvane_mesh_karts_contact(&g.state, &g.rules, &h.state, &h.rules), 0);
    // The return value is 0 either way, so only the unchanged state shows that nothing happened.
    EXPECT_EQ(std::memcmp(&g.state, &g0, sizeof g0), 0);
    // Now the karts overlap, so only the cannon flight can keep them from making contact.
    h.state.position.y = 1000;
    h.state.cannon_ticks = 5;
    h.state.grounded = 0;
    ASSERT_EQ(orvane_mesh_karts_contact(&g.state, &g.rules, &h.state, &h.rules), 0);
    EXPECT_EQ(std::memcmp(&g.state, &g0, sizeof g0), 0);
    EXPECT_EQ(orvane_mesh_karts_contact(&g.state, &g.rules, &g.state, &g.rules), 1);
    orvane_mesh_kart_rules bad = g.rules;
    bad.top_speed = 0;
    EXPECT_EQ(orvane_mesh_karts_contact(&g.state, &bad, &b.state, &b.rules), 1);
    EXPECT_EQ(orvane_mesh_karts_contact(nullptr, &g.rules, &b.state, &b.rules), 1);
}
