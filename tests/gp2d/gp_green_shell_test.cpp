// Green shells: use, hold, throw, orbit, walls, destruction and kart hits; the shared orbit
// helpers, the target angle and the shell victim resolution.
#include "gp2d/gp_green_shell.h"

#include <gtest/gtest.h>

#include "gp_item_kit.h"
#include "gp2d/gp_item_pool.h"
#include "support/allocation_counter.h"

namespace {

// Racer 0 throws a single green shell with the given speed and buttons; returns the held shell
// after the release.
struct thrown {
    gp_item_kit k;
    // Racer 0's held shell is also actor index 0, so the calls below that take an actor index
    // reach this same shell. Pool shells start at index 8.
    orvane_gp_green_shell& shell() { return k.racer(0).held_green_shell; }
    int use() { return orvane_gp_race_roster_use_green_shell(k.roster.get(), 0, k.sine(), k.sine_count()); }
    int attached() { return orvane_gp_race_roster_tick_green_shell_attached(k.roster.get(), 0, k.sine(), k.sine_count()); }
    int held() { return orvane_gp_race_roster_tick_green_shell_held_active(k.roster.get(), 0, k.sine(), k.sine_count()); }
    // The flight step needs the track and no sine table: direction and speed were turned into a
    // velocity at release.
    int fly() { return orvane_gp_race_roster_tick_green_shell_released(k.roster.get(), 0, &k.track); }
    int orbit(uint32_t i) { return orvane_gp_race_roster_tick_green_shell_orbit(k.roster.get(), i, k.sine(), k.sine_count()); }
};

}  // namespace

// Follows one shell through its states: 1 after use, 2 once attached to the kart, 3 when released.
// Each operation expects the state left by the one before, so the order of use(), attached() and
// held() is fixed.
TEST(GpGreenShell, UseHoldAndThrow) {
    thrown t;
    t.k.place(0, 60, 80);
    t.k.hand(0, ORVANE_GP_ITEM_GREEN_SHELL);
    ASSERT_EQ(t.use(), 0);
    EXPECT_EQ(t.shell().state, 1);
    EXPECT_EQ(t.shell().active, 1);
    EXPECT_EQ(t.shell().body_tag, 0x8401);
    // Stamps number the shells in order of creation, and the update order later relies on them.
    EXPECT_EQ(t.shell().stamp, 1u);
    EXPECT_EQ(t.k.racer(0).held_shell_count, 1);
    EXPECT_EQ(t.k.racer(0).item_slot.item, 0);
    EXPECT_EQ(t.k.racer(0).item_slot.settled, 0);
    // A second use while the first is still in hand is refused.
    t.k.hand(0, ORVANE_GP_ITEM_GREEN_SHELL);
    // The kart has an item again, but held_shell_count is still 1, and that count blocks the use.
    EXPECT_EQ(t.use(), ORVANE_GP_ROSTER_ITEM_INELIGIBLE);
    // Takes the refused item away again, so the steps below run with the empty slot that a normal
    // use leaves behind.
    t.k.racer(0).item_slot.item = 0;

    ASSERT_EQ(t.attached(), 0);
    EXPECT_EQ(t.shell().state, 2);
    EXPECT_EQ(t.k.racer(0).held_count_word, 0x1000);
    // Facing up, the shell sits 8 pixels below the kart.
    EXPECT_EQ(t.shell().x_q16, 60 << 16);
    // The kart is at y 80 and y grows downward, so 8 pixels behind an upward facing kart is 88.
    EXPECT_EQ(t.shell().y_q16, 88 << 16);
    EXPECT_EQ(t.shell().draw_flags, 3);

    t.k.racer(0).control_word = 0x40;  // item button held
    // While the button stays down, this call only carries the shell along and advances its counter
    // and frame; the same call throws it once the button is up.
    ASSERT_EQ(t.held(), 0);
    EXPECT_EQ(t.shell().state, 2);
    EXPECT_EQ(t.shell().tick_counter, 1);
    EXPECT_EQ(t.shell().frame, 1);

    t.k.racer(0).control_word = 0;
    t.k.racer(0).speed_q16 = 0x3000000;  // (768 + 16) / 16 = 49
    ASSERT_EQ(t.held(), 0);
    EXPECT_EQ(t.shell().state, 3);
    EXPECT_EQ(t.shell().speed, 49);
    EXPECT_EQ(t.shell().x_q16, 60 << 16);  // thrown from the kart's own position
    EXPECT_EQ(t.shell().y_q16, 80 << 16);
    EXPECT_EQ(t.shell().velocity_x_q16, 0);
    // 49 x 16 / 128 is 6.125 half pixels, or 3.0625 pixels a tick; the minus sign sends the shell
    // up the map.
    EXPECT_EQ(t.shell().velocity_y_q16, -(32768 * 49 * 16 / 128));
    EXPECT_EQ(t.shell().release_cue, 1);
    EXPECT_EQ(t.shell().grace_ticks, 2);
    EXPECT_EQ(t.shell().bounce_budget, 3);
    EXPECT_EQ(t.k.racer(0).held_shell_count, 0);
    // The count and the word must be cleared together, since other code reads either one to tell
    // whether something is in hand.
    EXPECT_EQ(t.k.racer(0).held_count_word, 0);
    // The lock outlasts the throw. It keeps the racer from using another shell until this one is
    // destroyed or leaves the course.
    EXPECT_NE(t.k.racer(0).flags & ORVANE_GP_RACER_THROW_LOCK, 0u);
}

TEST(GpGreenShell, ReleaseSpeedAndDirection) {
    struct row {
        const char* name;
        int32_t speed_q16;
        int16_t bonus;
        uint16_t max_speed;
        uint16_t buttons;
        uint8_t cpu_intent;  // 0xFF: a human thrower
        uint8_t speed;
        uint16_t angle;
    };
    // Speed is (whole part of the kart speed + bonus) / 16, cut to 8 bits and then capped. Capped:
    // 0x7E0 is 2016, plus 16 is 2032, giving 127 and then 60. Wrap: 0x1010 is 4112, giving 257,
    // which becomes 1 and passes below the cap of 255.
    const row rows[] = {
        {"standing still", 0, 0, 60, 0, 0xFF, 0, 0},
        {"capped", 0x7E00000, 16, 60, 0, 0xFF, 60, 0},
        {"8-bit wrap before the cap", 0x10100000, 0, 255, 0, 0xFF, 1, 0},
        {"down throws backward", 0x1000000, 0, 60, 0x400, 0xFF, 16, 0x8000},
        {"cpu backward intent", 0x1000000, 0, 60, 0, 2, 16, 0x8000},
        {"cpu forward", 0x1000000, 0, 60, 0x400, 0, 16, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        thrown t;
        t.k.green.launch_speed_bonus = r.bonus;
        t.k.green.max_speed = r.max_speed;
        // Racer 0 is the local player and racer 1 a CPU kart. The choice decides what sets the
        // direction: the down button for a player, held_shell_state for a CPU, as the last row
        // shows by holding down and still throwing forward.
        const int racer = r.cpu_intent == 0xFF ? 0 : 1;
        t.k.hand(racer, ORVANE_GP_ITEM_GREEN_SHELL);
        ASSERT_EQ(orvane_gp_race_roster_use_green_shell(t.k.roster.get(), racer, t.k.sine(), t.k.sine_count()), 0);
        orvane_gp_green_shell& s = t.k.racer(racer).held_green_shell;
        ASSERT_EQ(orvane_gp_race_roster_tick_green_shell_attached(t.k.roster.get(), racer, t.k.sine(), t.k.sine_count()), 0);
        // Set between attaching and releasing because the release reads speed, buttons and intent
        // at that moment.
        t.k.racer(racer).speed_q16 = r.speed_q16;
        t.k.racer(racer).control_word = r.buttons;
        // 0xFF only marks a human row in the table and must not reach the racer, so it is replaced
        // by 0.
        t.k.racer(racer).held_shell_state = r.cpu_intent == 0xFF ? 0 : r.cpu_intent;
        ASSERT_EQ(orvane_gp_race_roster_release_green_shell(t.k.roster.get(), racer, t.k.sine(), t.k.sine_count()), 0);
        EXPECT_EQ(s.speed, r.speed);
        EXPECT_EQ(s.angle, r.angle);
        // A shell without speed stays where it was thrown.
        const int32_t x = s.x_q16, y = s.y_q16;
        ASSERT_EQ(orvane_gp_race_roster_tick_green_shell_released(t.k.roster.get(), racer, &t.k.track), 0);
        if (r.speed == 0) {
            EXPECT_EQ(s.x_q16, x);
            EXPECT_EQ(s.y_q16, y);
        } else {
            // Comparing y alone is enough, because the angles in these rows are 0 and 0x8000,
            // straight up or down.
            EXPECT_NE(s.y_q16, y);
        }
    }
}

TEST(GpGreenShell, WallBudgetDestructionAndFall) {
    thrown t;
    // A budget of 1 makes the first wall contact the last one.
    t.k.green.wall_contact_budget = 1;
    t.k.course->paint(64, 48, 0x80);  // a bouncing wall cell at x 64..71
    // y 50 lies in the painted row of cells, 48 to 55, and x 60 leaves 4 pixels before the wall,
    // so the third tick at 3 pixels each is the first inside it.
    t.k.place(0, 60, 50);
    t.k.racer(0).steering_offset = 0x4000;  // aims right
    t.k.racer(0).speed_q16 = 0x2F00000;     // (752 + 16) / 16 = 48: 3 pixels a tick
    t.k.hand(0, ORVANE_GP_ITEM_GREEN_SHELL);
    ASSERT_EQ(t.use(), 0);
    ASSERT_EQ(t.attached(), 0);
    t.k.racer(0).control_word = 0;
    ASSERT_EQ(t.held(), 0);
    ASSERT_EQ(t.shell().state, 3);
    ASSERT_EQ(t.shell().velocity_x_q16, 3 << 16);
    ASSERT_EQ(t.fly(), 0);  // at x 60
    ASSERT_EQ(t.fly(), 0);  // at x 63
    EXPECT_EQ(t.shell().state, 3);
    ASSERT_EQ(t.fly(), 0);  // at x 66: the wall
    // State 6 is a step between flight and destruction. The contact tick already reverses the
    // velocity and sets the sound cue, but the shell is broken only by the next flight tick.
    EXPECT_EQ(t.shell().state, 6);
    EXPECT_EQ(t.shell().wall_contact, 0x8001);
    EXPECT_EQ(t.shell().contact_cue, 1);
    EXPECT_EQ(t.shell().velocity_x_q16, -(3 << 16));
    EXPECT_EQ(t.shell().material_flags, 0x80);
    EXPECT_EQ(t.shell().route_floor, 1);
    ASSERT_EQ(t.fly(), 0);
    EXPECT_EQ(t.shell().state, 4);
    EXPECT_EQ(t.shell().destruction_mark, 0x8000);
    EXPECT_EQ(t.shell().draw_flags & 2, 0);
    // The lock goes as soon as destruction starts, so the thrower does not have to wait for the
    // tumbling shell to disappear.
    EXPECT_EQ(t.k.racer(0).flags & ORVANE_GP_RACER_THROW_LOCK, 0u);
    // 0x20000 up, 0x8000 less each tick: heights 2, 3.5, 4.5, 5, 5, 4.5, 3.5, 2, 0, then below.
    int ticks = 0;
    // The limit of 20 ends the loop if the shell never becomes inactive; the exact count is
    // checked after it.
    while (t.shell().active && ticks < 20) {
        ASSERT_EQ(orvane_gp_race_roster_tick_green_shell_destroying(t.k.roster.get(), 0), 0);
        ++ticks;
    }
    EXPECT_EQ(ticks, 10);
    EXPECT_EQ(t.shell().state, 5);
    // The tenth step would end at -2.5 pixels, so the height is set back to 0 when the shell
    // finishes.
    EXPECT_EQ(t.shell().z_q16, 0);
    // Leaving the course (material 0x20) ends a flying shell at once.
    thrown off;
    // The shell is thrown from the kart's own position, so painting the cell under the kart makes
    // the first flight tick meet the material.
    off.k.course->paint(60, 80, 0x20);
    off.k.place(0, 60, 80);
    off.k.hand(0, ORVANE_GP_ITEM_GREEN_SHELL);
    ASSERT_EQ(off.use(), 0);
    ASSERT_EQ(off.attached(), 0);
    off.k.racer(0).control_word = 0;
    ASSERT_EQ(off.held(), 0);
    ASSERT_EQ(off.fly(), 0);
    // Goes from 3 straight to 5 without the tumble of state 4, and the throw lock has to be lifted
    // on this path as well.
    EXPECT_EQ(off.shell().state, 5);
    EXPECT_EQ(off.shell().active, 0);
    EXPECT_EQ(off.k.racer(0).flags & ORVANE_GP_RACER_THROW_LOCK, 0u);
}

TEST(GpGreenShell, TripleOrbitFiresOneShellPerPress) {
    thrown t;
    t.k.hand(0, ORVANE_GP_ITEM_TRIPLE_GREEN);
    ASSERT_EQ(t.use(), 0);
    EXPECT_EQ(t.k.racer(0).held_shell_count, 3);
    EXPECT_EQ(t.k.roster->item_counters[ORVANE_GP_COUNTER_TRIPLE_GREENS], 1u);
    // Shells 0 and 1 went to the pool, shell 2 is held; each has the next stamp.
    EXPECT_EQ(t.k.roster->green_shells[0].shell.stamp, 1u);
    EXPECT_EQ(t.k.roster->green_shells[1].shell.stamp, 2u);
    EXPECT_EQ(t.shell().stamp, 3u);
    // An orbiting shell starts in state 7, waiting for its launch, and goes to 8 when it circles
    // the kart. It also carries a bounce budget of 8, where a single thrown shell gets 3.
    EXPECT_EQ(t.shell().state, 7);
    EXPECT_EQ(t.shell().bounce_budget, 8);
    // Index 8 is the first pool slot. The owner has to be looked up there, while for the held
    // shells the index is the racer itself.
    EXPECT_EQ(orvane_gp_green_actor_owner(t.k.roster.get(), 8), 0);
    t.k.racer(0).control_word = 0;
    for (int tick = 0; tick < 9; ++tick) {
        uint8_t order[ORVANE_GP_POOL_INDICES];
        // The order is built again on each tick from the live shells, and its result is the number
        // of valid entries; the rest of the array must not be read.
        const uint32_t n = orvane_gp_green_actor_order(t.k.roster.get(), order);
        for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(t.orbit(order[i]), 0);
    }
    EXPECT_EQ(t.k.roster->green_shells[0].shell.state, 8);
    EXPECT_EQ(t.k.roster->green_shells[1].shell.state, 8);
    EXPECT_EQ(t.shell().state, 8);
    EXPECT_EQ(t.shell().orbit_cue, 1);
    // Shell 0 launched on the first tick and orbited eight: its last angle was 0x800 x 7.
    const orvane_gp_green_shell& first = t.k.roster->green_shells[0].shell;
    EXPECT_EQ(first.tick_counter, 8);
    // The first orbiting tick uses angle 0 and each later one adds 0x800, so eight ticks reach 7 x
    // 0x800 = 0x3800.
    EXPECT_EQ(first.angle, 0x3800);
    t.k.racer(0).control_word = 0x80;
    uint8_t order[ORVANE_GP_POOL_INDICES];
    const uint32_t n = orvane_gp_green_actor_order(t.k.roster.get(), order);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(order[0], 0);  // newest first
    // All three shells are ticked with the same press still set, yet only one may leave. Racer 0's
    // held shell has the highest stamp, comes first and is the one released; the other two stay in
    // orbit.
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(t.orbit(order[i]), 0);
    int flying = 0;
    for (uint32_t i : {0u, 8u, 9u}) flying += orvane_gp_green_actor(t.k.roster.get(), i)->state == 3 ? 1 : 0;
    EXPECT_EQ(flying, 1);
    EXPECT_EQ(t.shell().state, 3);
    EXPECT_EQ(t.shell().orbiting, 0);
    EXPECT_EQ(t.shell().angle, 0);  // always forward
    // Two shells are still circling, so the count drops by one and is not cleared as after a
    // single throw.
    EXPECT_EQ(t.k.racer(0).held_shell_count, 2);
    EXPECT_NE(t.k.racer(0).flags & ORVANE_GP_RACER_THROW_LOCK, 0u);
}

TEST(GpGreenShell, TargetAngles) {
    struct row {
        int16_t dx, dy;
        uint16_t angle;
    };
    // Angles run clockwise from 0 for straight up, a full turn being 0x10000: 0x4000 is right,
    // 0x8000 down and 0xC000 left. A target at distance zero has no direction and gives 0x4000 by
    // convention, not an error.
    const row rows[] = {
        {1, -1, 0x2000},
        {-1, 1, 0xA000},
        {1, 1, 0x6000},
        {-1, -1, 0xE000},
        {0, -5, 0},
        {3, 0, 0x4000},
        {0, 0, 0x4000},
        {0, 2, 0x8000},
        {-4, 0, 0xC000},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.dx << "," << r.dy);
        EXPECT_EQ(orvane_gp_red_shell_target_angle(r.dx, r.dy), r.angle);
    }
    // Between the axes the angle grows monotonically as the target swings clockwise.
    uint16_t last = 0;
    // At dx 100 the target lies exactly on the diagonal, the upper limit 0x2000. The strict
    // comparison also demands that the smallest step, dx 1, already gives an angle above 0.
    for (int16_t dx = 1; dx <= 100; ++dx) {
        const uint16_t a = orvane_gp_red_shell_target_angle(dx, -100);
        EXPECT_GT(a, last);
        EXPECT_LE(a, 0x2000);
        last = a;
    }
}

TEST(GpGreenShell, VictimResolution) {
    struct row {
        const char* name;
        int32_t offset_x;  // shell position relative to the victim, 16.16
        uint8_t speed;
        int32_t hit_kind;
        uint8_t strike;
        uint16_t star, protection, exempt;
        uint8_t hop_mode;
        uint8_t result;  // victim's shell_hit_result
        int16_t motion_x, motion_y;
        uint16_t contact_timer;
    };
    // The expected pushes fit speed x 8 held between 384 and 1024: 0 and 20 give 384, 60 gives
    // 480, and 200 would be 1600 but gives 1024. From 5 pixels away the push points away from the
    // shell. A star records result 2 without a push; protection, exemption and hop mode 2 record
    // nothing.
    const row rows[] = {
        {"within one pixel: along angle 0", 0x8000, 0, 0, 0, 0, 0, 0, 0, 1, 0, -384, 8},
        {"slow shell from the left", -(5 << 16), 20, 0, 0, 0, 0, 0, 0, 1, 384, 0, 8},
        {"fast shell turns a quarter back", 0x8000, 60, 0, 0, 0, 0, 0, 0, 1, -480, 0, 8},
        {"fast shell with a hit kind", 0x8000, 60, 1, 0, 0, 0, 0, 0, 1, 480, 0, 8},
        {"very fast shell", 0x8000, 200, 1, 0, 0, 0, 0, 0, 1, 1024, 0, 8},
        {"star bump", 0x8000, 60, 0, 0, 30, 0, 0, 0, 2, 0, 0, 0},
        {"protected", 0x8000, 60, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0},
        {"exempt", 0x8000, 60, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
        {"falling", 0x8000, 60, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        gp_item_kit k;
        orvane_gp_racer& v = k.racer(3);
        v.star_timer = r.star;
        v.protection_timer = r.protection;
        v.contact_exempt = r.exempt;
        v.hop_mode = r.hop_mode;
        // The offset is added to the victim's own position, so a row does not depend on where the
        // kit puts racer 3.
        ASSERT_EQ(orvane_gp_race_roster_resolve_shell_victim(k.roster.get(), 3, v.position_x_q16 + r.offset_x,
                                                             v.position_y_q16, 0, 0, r.speed, r.hit_kind, r.strike,
                                                             k.sine(), k.sine_count()),
                  0);
        EXPECT_EQ(v.shell_hit_result, r.result);
        EXPECT_EQ(v.motion_component_x, r.motion_x);
        EXPECT_EQ(v.motion_component_y, r.motion_y);
        // The timer of 8 starts only with a real hit; the star bump leaves it at 0 although it
        // reports a result.
        EXPECT_EQ(v.contact_timer_38, r.contact_timer);
    }
    gp_item_kit k;
    ASSERT_EQ(orvane_gp_race_roster_resolve_shell_victim(k.roster.get(), 3, 0, 0, 0, 0, 0, 0, 1, k.sine(),
                                                         k.sine_count()),
              0);
    // The strike argument, 1 in this call and 0 in the table, is what brings the strong spin of
    // 4096.
    EXPECT_EQ(k.racer(3).strong_spin_rate, 4096);
    // A Battle bomb detonates.
    gp_item_kit b;
    b.roster->mode = ORVANE_GP_MODE_BATTLE;
    // Battle mode and the bomb flag together turn the shell contact into an explosion with a
    // respawn wait of 60.
    b.racer(2).bomb = 1;
    ASSERT_EQ(orvane_gp_race_roster_resolve_shell_victim(b.roster.get(), 2, 0, 0, 0, 0, 0, 0, 0, b.sine(),
                                                         b.sine_count()),
              0);
    EXPECT_EQ(b.racer(2).contact_word, 0x8007);
    EXPECT_EQ(b.racer(2).respawn_countdown, 60);
}

TEST(GpGreenShell, KartHits) {
    // A flying shell spins the kart out and counts a green hit.
    thrown t;
    t.k.hand(0, ORVANE_GP_ITEM_GREEN_SHELL);
    ASSERT_EQ(t.use(), 0);
    ASSERT_EQ(t.attached(), 0);
    t.k.racer(0).control_word = 0;
    ASSERT_EQ(t.held(), 0);
    t.shell().x_q16 = t.k.racer(4).position_x_q16;
    // Half a pixel away is a clear overlap, and below the one pixel under which the push takes its
    // direction from the given angle.
    t.shell().y_q16 = t.k.racer(4).position_y_q16 + 0x8000;
    ASSERT_EQ(orvane_gp_race_roster_resolve_green_shell_kart_hit(t.k.roster.get(), 0, 4, 0, 0, t.k.sine(),
                                                                 t.k.sine_count()),
              0);
    EXPECT_EQ(t.shell().state, 4);
    EXPECT_EQ(t.shell().hit_result, 2);
    EXPECT_EQ(t.k.racer(4).shell_hit_result, 1);
    EXPECT_EQ(t.k.roster->item_counters_b[2], 1u);
    // The same shell bouncing off a wall is destroyed by the kart but spins nobody.
    thrown w;
    w.k.hand(0, ORVANE_GP_ITEM_GREEN_SHELL);
    ASSERT_EQ(w.use(), 0);
    ASSERT_EQ(w.attached(), 0);
    w.k.racer(0).control_word = 0;
    ASSERT_EQ(w.held(), 0);
    // This mark is the only difference from the first case. The shell still breaks, but the kart
    // is not even given a contact timer.
    w.shell().wall_contact = 0x8001;
    ASSERT_EQ(orvane_gp_race_roster_resolve_green_shell_kart_hit(w.k.roster.get(), 0, 4, 0, 0, w.k.sine(),
                                                                 w.k.sine_count()),
              0);
    EXPECT_EQ(w.shell().state, 4);
    EXPECT_EQ(w.k.racer(4).shell_hit_result, 0);
    EXPECT_EQ(w.k.racer(4).contact_timer_38, 0);
    // A held shell against a kart: destroyed out of the owner's hand.
    thrown h;
    h.k.hand(0, ORVANE_GP_ITEM_GREEN_SHELL);
    ASSERT_EQ(h.use(), 0);
    ASSERT_EQ(h.attached(), 0);
    ASSERT_EQ(orvane_gp_race_roster_resolve_green_shell_kart_hit(h.k.roster.get(), 0, 4, 0, 0, h.k.sine(),
                                                                 h.k.sine_count()),
              0);
    EXPECT_EQ(h.shell().state, 4);
    // The shell never went through a release, so the hit itself has to empty the hand; otherwise
    // the owner would be refused every later shell.
    EXPECT_EQ(h.k.racer(0).held_shell_count, 0);
    EXPECT_EQ(h.k.racer(0).held_count_word, 0);
    // Held collisions that do nothing: an item box, a high body, a kart with the owner flag.
    struct row {
        uint16_t tag;
        int32_t height;
        uint8_t flag;
        uint8_t result;
        uint8_t state;
        uint8_t cue;
    };
    // Height decides at 0x42000, 4.125 pixels: that value passes over the shell, while 0x41FFF
    // still hits. The flag spares the shell from a kart tag, 0x2002, but not from 0x8001, which
    // destroys it with result 3 and sets the sound cue.
    const row rows[] = {
        {0x8800, 0, 0, 1, 2, 0},
        {0x1000, 0, 0, 1, 2, 0},
        {0x2002, 0x42000, 0, 1, 2, 0},
        {0x2002, 0, 1, 1, 2, 0},
        {0x8001, 0, 1, 3, 4, 1},
        {0x2001, 0x41FFF, 0, 2, 4, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.tag << " " << r.height);
        thrown c;
        c.k.hand(0, ORVANE_GP_ITEM_GREEN_SHELL);
        ASSERT_EQ(c.use(), 0);
        ASSERT_EQ(c.attached(), 0);
        // The collision works on an owner and a shell alone, without the roster, so a separate
        // owner with a count of 1 is enough.
        orvane_gp_green_shell_owner o{};
        o.held_shell_count = 1;
        ASSERT_EQ(orvane_gp_green_shell_collide_held(&o, &c.shell(), r.tag, r.height, r.flag), 0);
        EXPECT_EQ(c.shell().hit_result, r.result);
        EXPECT_EQ(c.shell().state, r.state);
        EXPECT_EQ(c.shell().contact_cue, r.cue);
    }
    // The contact cue is taken once, and not at all for a finished owner.
    orvane_gp_green_shell s{};
    orvane_gp_item_cue cue{};
    s.contact_cue = 1;
    ASSERT_EQ(orvane_gp_green_shell_take_contact_audio(&s, 0, 200, &cue), 0);
    EXPECT_EQ(cue.sound, 124);
    EXPECT_EQ(cue.volume, 200);
    EXPECT_EQ(cue.kind, 4);
    // Taking the cue clears it, so a second call finds nothing and returns 2. The same cue can
    // therefore not be played twice.
    EXPECT_EQ(orvane_gp_green_shell_take_contact_audio(&s, 0, 200, &cue), 2);
    s.contact_cue = 1;
    EXPECT_EQ(orvane_gp_green_shell_take_contact_audio(&s, 1, 200, &cue), 2);
    // For a finished owner the cue is dropped, not kept: no sound is given out, but the flag is
    // cleared all the same.
    EXPECT_EQ(s.contact_cue, 0);
}

TEST(GpGreenShell, RefusalsChangeNothing) {
    struct row {
        const char* name;
        void (*setup)(gp_item_kit&);
        uint64_t sine_count;
        int result;
    };
    // Result 1 means unusable rules or tables, 4 a racer that may not use the shell now. The orbit
    // delays and orbit rules are needed only by the triple item, so those rows switch the slot to
    // 0x1001 first.
    const row rows[] = {
        {"invalid rules", [](gp_item_kit& k) { k.green.max_speed = 0; }, 1024, 1},
        {"short sine table", [](gp_item_kit&) {}, 1023, 1},
        {"wrong item", [](gp_item_kit& k) { k.racer(0).item_slot.item = 0x1005; }, 1024, 4},
        {"button not newly pressed", [](gp_item_kit& k) { k.racer(0).control_word = 0; }, 1024, 4},
        {"throw lock", [](gp_item_kit& k) { k.racer(0).flags |= ORVANE_GP_RACER_THROW_LOCK; }, 1024, 4},
        {"bomb went off", [](gp_item_kit& k) { k.racer(0).flags |= ORVANE_GP_RACER_BOMB_WENT_OFF; }, 1024, 4},
        {"shells in hand", [](gp_item_kit& k) { k.racer(0).held_shell_count = 1; }, 1024, 4},
        {"triple without orbit delays",
         [](gp_item_kit& k) {
             k.racer(0).item_slot.item = 0x1001;
             k.roster->orbit_delays[6] = 0;
         },
         1024, 1},
        {"triple with invalid orbit rules",
         [](gp_item_kit& k) {
             k.racer(0).item_slot.item = 0x1001;
             k.orbit.angle_step = 0;
         },
         1024, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        gp_item_kit k;
        k.hand(0, ORVANE_GP_ITEM_GREEN_SHELL);
        // Called between handing out the item and the snapshot, so each row spoils exactly one
        // condition of an otherwise valid use.
        r.setup(k);
        const auto before = k.copy();
        EXPECT_EQ(orvane_gp_race_roster_use_green_shell(k.roster.get(), 0, k.sine(), r.sine_count), r.result);
        EXPECT_TRUE(same_roster(*before, *k.roster));
    }
    // Per-state operations in the wrong state give 4 (actor 2) and change nothing.
    thrown t;
    t.k.hand(0, ORVANE_GP_ITEM_GREEN_SHELL);
    ASSERT_EQ(t.use(), 0);
    ASSERT_EQ(t.attached(), 0);
    auto before = t.k.copy();
    // The shell is in state 2, held. Attaching belongs to state 1, flying to 3 and destroying to
    // 4, so each call is turned away before it writes.
    EXPECT_EQ(t.attached(), 4);
    EXPECT_EQ(t.fly(), 4);
    EXPECT_EQ(t.orbit(0), 4);
    EXPECT_EQ(orvane_gp_race_roster_tick_green_shell_destroying(t.k.roster.get(), 0), 4);
    EXPECT_TRUE(same_roster(*before, *t.k.roster));
    // With the button still down the state is right but the release is not due, which also gives 4
    // and leaves the shell in hand.
    t.k.racer(0).control_word = 0x40;
    before = t.k.copy();
    EXPECT_EQ(orvane_gp_race_roster_release_green_shell(t.k.roster.get(), 0, t.k.sine(), t.k.sine_count()), 4);
    EXPECT_TRUE(same_roster(*before, *t.k.roster));
    EXPECT_EQ(orvane_gp_race_roster_tick_green_shell_held_active(t.k.roster.get(), 24, t.k.sine(), t.k.sine_count()), 1);
    // A lock time of 0 makes the rules invalid. They are checked even on a tick that would only
    // carry the shell, as the button is still held here.
    t.k.green.release_lock_ticks = 0;
    before = t.k.copy();
    EXPECT_EQ(t.held(), 1);
    EXPECT_TRUE(same_roster(*before, *t.k.roster));
}

TEST(GpGreenShell, OrbitHelpersRefuseBadRulesAndAllocateNothing) {
    gp_item_kit k;
    // The centre stands for the owner: position (100, 50) and route floor 7, which the shell has
    // to take over.
    orvane_gp_shell_orbit centre{100 << 16, 50 << 16, 0, 7, 0, 0, 0, 0, 0};
    orvane_gp_shell_orbit shell{};
    shell.angle = 0x4000;
    orvane_shell_orbit_rules bad = k.orbit;
    // 256 is outside the accepted range, so the whole rule set is refused.
    bad.radius_multiplier = 256;
    const orvane_gp_shell_orbit untouched = shell;
    EXPECT_EQ(orvane_gp_shell_orbit_position(&bad, k.sine(), k.sine_count(), &centre, &shell), 1);
    EXPECT_EQ(orvane_gp_shell_orbit_tick(nullptr, k.sine(), k.sine_count(), &centre, 0, &shell), 1);
    // Neither refusal may leave a half written shell, so the bytes are compared with the copy made
    // before both calls.
    EXPECT_EQ(std::memcmp(&untouched, &shell, sizeof shell), 0);
    allocation_count_begin();
    ASSERT_EQ(orvane_gp_shell_orbit_position(&k.orbit, k.sine(), k.sine_count(), &centre, &shell), 0);
    // The shell's angle 0x4000 points right, so the radius of 12 half pixels, 6 pixels, appears in
    // x alone and y stays at the centre's 50.
    EXPECT_EQ(shell.x_q16, (100 << 16) + 12 * 32768);
    EXPECT_EQ(shell.y_q16, 50 << 16);
    EXPECT_EQ(shell.route_floor, 7);
    // Every fourth tick advances the frame; a falling owner hides the shell.
    shell = {};
    // The frame advances on the first and the fifth tick, so five ticks from a cleared shell end
    // on frame 2 with 1 before it. Four would still show frame 1.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(orvane_gp_shell_orbit_tick(&k.orbit, k.sine(), k.sine_count(), &centre, 0, &shell), 0);
    EXPECT_EQ(shell.frame, 2);
    EXPECT_EQ(shell.previous_frame, 1);
    EXPECT_EQ(shell.draw_flags, 3);
    // The 2 is the owner's hop mode for falling, the same value that keeps a victim from being
    // hit.
    ASSERT_EQ(orvane_gp_shell_orbit_tick(&k.orbit, k.sine(), k.sine_count(), &centre, 2, &shell), 0);
    EXPECT_EQ(shell.draw_flags, 0);
    EXPECT_EQ(allocation_count_end(), 0u);
}
