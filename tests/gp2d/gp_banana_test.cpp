// Bananas: use, hold, drop and throw (CPU route aim), flight and landing, collisions, kart hits
// with their victim cues, and the CPU spin response.
#include "gp2d/gp_banana.h"

#include <gtest/gtest.h>

#include <vector>

#include "gp_item_kit.h"
#include "support/allocation_counter.h"

namespace {

// A roster with a course and routes for one test. The track holds pointers into this object's own
// vectors and course, so a kit is used in place, by reference or pointer, and must outlive the
// ticks that read the track.
struct banana_kit {
    gp_item_kit k;
    std::vector<orvane_gp_route_point> main_points;
    std::vector<orvane_gp_route_point> alternatives;
    orvane_gp_banana_track track{};
    banana_kit() {
        for (int i = 0; i < 8; ++i) main_points.push_back({10 * i, 20});
        // The alternative rows lie end to end in one array, so point i of row r is entry 8 * r +
        // i. Giving each route its own height (20, 40 or 60) lets a test tell from the aim which
        // one was used.
        for (int row = 0; row < 2; ++row)
            for (int i = 0; i < 8; ++i) alternatives.push_back({10 * i, 40 + 20 * row});
        // The data pointers are taken only after the vectors are full, because a later push_back
        // could move the points elsewhere.
        track = {&k.course->material, &k.course->raster, &k.course->grid, main_points.data(), alternatives.data(), 2, 8};
    }
    orvane_gp_banana& held(int r) { return k.racer(r).held_banana; }
    int use(int r) { return orvane_gp_race_roster_use_banana(k.roster.get(), static_cast<uint8_t>(r), k.sine(), k.sine_count()); }
    int tick(uint32_t i) { return orvane_gp_race_roster_tick_banana(k.roster.get(), i, &track, k.sine(), k.sine_count()); }
    // Racer r takes a banana and lets go of it with the buttons and intent.
    int let_go(int r, uint16_t buttons, uint8_t intent) {
        // The -1 for a failed use cannot be mistaken for the result of the tick. The buttons steer
        // a player's release and the intent a CPU racer's; both are set after the use, so they act
        // on the tick alone.
        k.hand(r, ORVANE_GP_ITEM_BANANA);
        if (use(r) != 0) return -1;
        k.racer(r).control_word = buttons;
        k.racer(r).held_shell_state = intent;
        return tick(static_cast<uint32_t>(r));
    }
};

}  // namespace

TEST(GpBanana, UseAndHold) {
    banana_kit t;
    t.k.place(0, 50, 60);
    t.k.hand(0, ORVANE_GP_ITEM_BANANA);
    ASSERT_EQ(t.use(0), 0);
    // A reference, not a copy, so the checks after the tick see the banana as the tick left it.
    const orvane_gp_banana& b = t.held(0);
    EXPECT_EQ(b.state, 1);
    EXPECT_EQ(b.body_tag, 0x8001);
    EXPECT_EQ(b.draw_flags, 3);
    EXPECT_EQ(b.stamp, 1u);
    EXPECT_EQ(b.x_q16, 50 << 16);
    // A kart facing up holds its banana 8 pixels behind, which is down the screen: 60 + 8 = 68.
    EXPECT_EQ(b.y_q16, 68 << 16);
    EXPECT_EQ(t.k.racer(0).held_count_word, 0x1005);
    EXPECT_EQ(t.k.racer(0).item_slot.item, 0);
    t.k.hand(0, ORVANE_GP_ITEM_BANANA);
    EXPECT_EQ(t.use(0), ORVANE_GP_ROSTER_ITEM_INELIGIBLE);  // one still in hand
    // Bit 0x40 keeps the banana in hand: it stays in state 1 and only its tick counter moves. With
    // the bit clear, the same tick lets it go, as the release table shows.
    t.k.racer(0).control_word = 0x40;
    ASSERT_EQ(t.tick(0), 0);
    EXPECT_EQ(b.state, 1);
    EXPECT_EQ(b.tick_counter, 1);
}

// Letting go leads to one of four states: 2 lies on the ground, 3 bounces up off a wall, 4 is gone
// and inactive, and 5 is in flight. Only the thrown rows leave the owner's throw lock set.
TEST(GpBanana, ReleaseTable) {
    struct row {
        const char* name;
        int racer;
        int x, y;
        uint8_t ground;  // material painted under the drop
        uint16_t buttons;
        uint8_t intent;
        uint8_t state;
        uint8_t active;
        uint16_t motion;
        bool lock;
    };
    // Bit 0x10 beside the wall bit 0x80 makes 0x90 take a banana as road does. With no intent a
    // player (racer 0) drops and a CPU racer (racer 3) throws, so the CPU needs intent 2 to drop.
    const row rows[] = {
        {"dropped on road", 0, 50, 60, 0x40, 0, 0, 2, 1, 122, false},
        {"dropped on a wall", 0, 50, 60, 0x80, 0, 0, 3, 1, 0, false},
        {"dropped on a guarded wall", 0, 50, 60, 0x90, 0, 0, 2, 1, 122, false},
        {"dropped in a pit", 0, 50, 60, 0x20, 0, 0, 4, 0, 0, false},
        {"dropped off the grid", 0, -3, 60, 0x40, 0, 0, 4, 0, 0, false},
        {"thrown with up", 0, 50, 60, 0x40, 0x800, 0, 5, 1, 123, true},
        {"CPU drops with intent", 3, 50, 60, 0x40, 0, 2, 2, 1, 122, false},
        {"CPU throws by default", 3, 50, 60, 0x40, 0, 0, 5, 1, 123, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        banana_kit t;
        t.k.place(r.racer, r.x, r.y - 8);  // the banana sits 8 pixels behind (below) the kart
        // A spot left of the grid has no cell to paint, so that row relies on the position alone.
        if (r.x >= 0) t.k.course->paint(r.x, r.y, r.ground);
        ASSERT_EQ(t.let_go(r.racer, r.buttons, r.intent), 0);
        const orvane_gp_banana& b = t.held(r.racer);
        EXPECT_EQ(b.state, r.state);
        EXPECT_EQ(b.active, r.active);
        EXPECT_EQ(b.motion_sound, r.motion);
        EXPECT_EQ((t.k.racer(r.racer).flags & ORVANE_GP_RACER_THROW_LOCK) != 0, r.lock);
        EXPECT_EQ(t.k.racer(r.racer).held_count_word, 0);
        if (r.state == 3) {
            // In 16.16 fixed point this is an upward speed of 2 pixels a tick, and the thrown
            // banana below starts at a height of 1 pixel.
            EXPECT_EQ(b.velocity_z_q16, 0x20000);
        }
        if (r.state == 5) {
            EXPECT_EQ(b.z_q16, 0x10000);
        }
    }
    // A banana dropped off the grid also frees a throw lock left from before.
    banana_kit lock;
    lock.k.place(3, -3, 52);
    lock.k.racer(3).flags |= ORVANE_GP_RACER_THROW_LOCK;
    lock.k.hand(3, ORVANE_GP_ITEM_BANANA);
    lock.k.racer(3).flags &= ~ORVANE_GP_RACER_THROW_LOCK;
    ASSERT_EQ(lock.use(3), 0);
    // The lock is off for the use and on again before the tick, so its clearing below can only
    // come from the drop.
    lock.k.racer(3).flags |= ORVANE_GP_RACER_THROW_LOCK;
    lock.k.racer(3).held_shell_state = 2;
    ASSERT_EQ(lock.tick(3), 0);
    EXPECT_EQ(lock.held(3).state, 4);
    EXPECT_EQ(lock.k.racer(3).flags & ORVANE_GP_RACER_THROW_LOCK, 0u);
}

TEST(GpBanana, CpuThrowWithoutRoutesFliesAlongItsAim) {
    // An arena has no alternative routes: the CPU racer throws like a player instead of failing.
    banana_kit routed;
    // Only the alternative rows are taken away. The main points stay and route row 2 still selects
    // them, so the missing alternatives alone must switch the aim off.
    banana_kit arena;
    arena.track.alternative_points = nullptr;
    arena.track.alternative_rows = 0;
    for (banana_kit* t : {&routed, &arena}) {
        t->k.place(3, 30, 100);
        t->k.racer(3).route_row = 2;
        t->k.racer(3).track_cell = 4;
        ASSERT_EQ(t->let_go(3, 0, 0), 0);
        ASSERT_EQ(t->held(3).state, 5);
    }
    // Point 7 of the main route is at x = 70 and the banana starts at 30, so 40 pixels in 20 ticks
    // give 2 pixels a tick, or 0x20000.
    EXPECT_EQ(routed.held(3).velocity_x_q16, static_cast<int32_t>((70LL * 65536 - (30 << 16)) / 20));
    EXPECT_NE(arena.held(3).velocity_x_q16, routed.held(3).velocity_x_q16);
    EXPECT_EQ(arena.held(3).velocity_x_q16, 0) << "a kart facing up throws straight up";
    EXPECT_LT(arena.held(3).velocity_y_q16, 0);
}

TEST(GpBanana, CpuThrowAimsThreeCellsAhead) {
    struct row {
        uint8_t route_row;
        uint8_t track_cell;
        int32_t px, py;
    };
    // The aim is three points past the kart's cell, modulo the 8 points of a route: 4 + 3 = 7,
    // while 6 + 3 = 9 wraps to 1.
    const row rows[] = {
        {2, 4, 70, 20},  // main route, point 7
        {0, 4, 70, 40},  // alternative row 0
        {1, 6, 10, 60},  // alternative row 1, wrapping to point 1
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.route_row) << " " << int(r.track_cell));
        banana_kit t;
        t.k.place(3, 30, 100);
        t.k.racer(3).route_row = r.route_row;
        t.k.racer(3).track_cell = r.track_cell;
        ASSERT_EQ(t.let_go(3, 0, 0), 0);
        const orvane_gp_banana& b = t.held(3);
        ASSERT_EQ(b.state, 5);
        // The banana started at the held spot, 8 pixels behind a kart facing up.
        EXPECT_EQ(b.velocity_x_q16, static_cast<int32_t>((static_cast<int64_t>(r.px) * 65536 - (30 << 16)) / 20));
        // The throw covers the distance in 20 ticks, and the division drops the fraction toward
        // zero. For the main route, (20 - 108) * 65536 / 20 = -288358.4 becomes -288358; the minus
        // sign means up the screen.
        EXPECT_EQ(b.velocity_y_q16, static_cast<int32_t>((static_cast<int64_t>(r.py) * 65536 - (108 << 16)) / 20));
        EXPECT_EQ(b.angle, 0);
    }
    // A route row above 2 cannot be aimed along: 1, and the banana stays held as it was.
    banana_kit t;
    t.k.racer(3).route_row = 3;
    t.k.hand(3, ORVANE_GP_ITEM_BANANA);
    ASSERT_EQ(t.use(3), 0);
    t.k.racer(3).held_shell_state = 0;
    // Copied after the use, so it includes the held banana. The failing tick must find the bad row
    // before it changes anything, or a half-released banana would remain.
    const auto before = t.k.copy();
    EXPECT_EQ(t.tick(3), 1);
    EXPECT_TRUE(same_roster(*before, *t.k.roster));
}

TEST(GpBanana, FlightAndLanding) {
    struct row {
        const char* name;
        uint8_t ground;
        uint8_t state;
        uint8_t active;
    };
    const row rows[] = {
        {"lands on road", 0x40, 2, 1},
        {"lands on a wall", 0x80, 3, 1},
        {"lands in a pit", 0x20, 4, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        banana_kit t;
        // Up 0.5 a tick less 0.5 each tick from a height of 1: heights 1.5, 1.5, 1, 0; one pixel
        // up the screen a tick from 8 pixels below the kart.
        t.k.banana.throw_velocity_q16 = 0x8000;
        t.k.banana.throw_gravity_q16 = 0x8000;
        t.k.banana.release_lock_ticks = 3;
        t.k.banana.throw_speed_q16 = 0x10000;
        t.k.place(0, 60, 100);
        ASSERT_EQ(t.let_go(0, 0x800, 0), 0);
        orvane_gp_banana& b = t.held(0);
        ASSERT_EQ(b.state, 5);
        // Four ticks of one pixel take the banana from y = 108 to 104, so that is where the ground
        // must be painted.
        t.k.course->paint(60, 104, r.ground);  // the cell it lands in
        ASSERT_EQ(t.tick(0), 0);
        ASSERT_EQ(t.tick(0), 0);
        EXPECT_EQ(b.z_q16, 0x18000);
        EXPECT_EQ(b.grace_ticks, 0);
        EXPECT_NE(t.k.racer(0).flags & ORVANE_GP_RACER_THROW_LOCK, 0u);
        // The lock clears on the third tick, while still in the air.
        ASSERT_EQ(t.tick(0), 0);
        EXPECT_EQ(b.z_q16, 0x10000);
        EXPECT_EQ(b.state, 5);
        EXPECT_EQ(t.k.racer(0).flags & ORVANE_GP_RACER_THROW_LOCK, 0u);
        ASSERT_EQ(t.tick(0), 0);
        EXPECT_EQ(b.z_q16, 0);
        EXPECT_EQ(b.state, r.state);
        EXPECT_EQ(b.active, r.active);
        EXPECT_EQ(b.y_q16, 104 << 16);
    }
}

TEST(GpBanana, RulesRefusedEverywhere) {
    banana_kit t;
    // Racer 0 takes its banana while the rules are still good, which gives the later calls
    // something to tick. Racer 1 is handed one under the bad rules, so its use can fail only on
    // them.
    t.k.hand(0, ORVANE_GP_ITEM_BANANA);
    ASSERT_EQ(t.use(0), 0);
    // The lock clears only after the banana has landed: refused by every operation.
    t.k.banana = {0x40000, 20, 0x30000, 0x4000, 2, 30, 30, 0x20000, 0x8000};
    ASSERT_EQ(orvane_banana_rules_valid(&t.k.banana), 0);
    t.k.hand(1, ORVANE_GP_ITEM_BANANA);
    const auto before = t.k.copy();
    EXPECT_EQ(t.use(1), 1);
    EXPECT_EQ(t.tick(0), 1);
    EXPECT_EQ(orvane_gp_race_roster_tick_banana_destroying(t.k.roster.get(), 0), 1);
    orvane_gp_banana_owner o{};
    EXPECT_EQ(orvane_gp_banana_collide_held(&o, &t.held(0), 0x2002, 0), 1);
    EXPECT_EQ(orvane_gp_banana_collide(&o, &t.held(0), 0x2002, 0), 1);
    EXPECT_TRUE(same_roster(*before, *t.k.roster));
    // A short sine table and the wrong state are refused too.
    t.k.banana = {0x40000, 20, 0x30000, 0x8000, 2, 4, 30, 0x20000, 0x8000};
    EXPECT_EQ(orvane_gp_race_roster_tick_banana(t.k.roster.get(), 0, &t.track, t.k.sine(), 1023), 1);
    EXPECT_EQ(orvane_gp_race_roster_tick_banana_destroying(t.k.roster.get(), 0), 4);
    EXPECT_TRUE(same_roster(*before, *t.k.roster));
}

TEST(GpBanana, KartHitsAndCues) {
    static orvane_hazard_sound_rules sounds{};
    // Distinct values make the chosen entry visible in the cue: sound 314 can only be entry 14 of
    // group 1. The rosters store just a pointer to these rules.
    for (int i = 0; i < 32; ++i) sounds.hazard_songs[1][i] = static_cast<int16_t>(300 + i);
    struct row {
        const char* name;
        int victim;
        uint16_t star;
        int32_t speed_q16;
        uint16_t volume;
        uint16_t contact_timer;
        uint8_t reaction;
        uint16_t detail;
        int16_t pan;
        uint8_t class_pending;
        uint16_t class_sound;
        uint16_t class_volume;
        uint32_t hits;
    };
    // A star turns the spin into a bump: no contact timer, no counted hit, and the volume passed
    // in becomes the reaction detail unchanged. The class cue has a floor instead, so a volume of
    // 20 comes out as 64.
    const row rows[] = {
        {"the player spins", 0, 0, 0x2500000, 256, 3, 1, 0xE5, 80, 0, 0, 0, 1},
        {"a starred player bumps it", 0, 40, 0x2500000, 200, 0, 2, 200, 0, 0, 0, 0, 0},
        {"a CPU kart spins with its class cue", 3, 0, 0x2500000, 20, 3, 0, 0, 0, 1, 300 + 12 + 2, 64, 1},
        {"a starred CPU kart bumps it", 3, 9, 0x2500000, 20, 0, 2, 20, 0, 0, 0, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        banana_kit t;
        t.k.roster->hazard_sound_rules = &sounds;
        t.k.place(5, 60, 52);
        ASSERT_EQ(t.let_go(5, 0, 2), 0);  // racer 5 drops one at (60, 60)
        ASSERT_EQ(t.held(5).state, 2);
        orvane_gp_racer& v = t.k.racer(r.victim);
        v.star_timer = r.star;
        v.speed_q16 = r.speed_q16;
        ASSERT_EQ(orvane_gp_race_roster_resolve_banana_kart_hit_with_context(t.k.roster.get(), 5,
                                                                             static_cast<uint8_t>(r.victim), 0, r.volume),
                  0);
        // The banana goes to state 3 whether or not the victim has a star, so these two checks do
        // not depend on the row.
        EXPECT_EQ(t.held(5).state, 3);
        EXPECT_EQ(t.held(5).hit_result, 2);
        EXPECT_EQ(v.contact_timer_38, r.contact_timer);
        EXPECT_EQ(v.banana_response.reaction_kind, r.reaction);
        EXPECT_EQ(v.banana_response.reaction_detail, r.detail);
        EXPECT_EQ(static_cast<int16_t>(v.banana_response.reaction_pan), r.pan);
        EXPECT_EQ(v.banana_response.class_cue_pending, r.class_pending);
        EXPECT_EQ(t.k.roster->item_counters_b[4], r.hits);
        orvane_gp_item_cue cue{};
        if (r.reaction == 1) {
            // Reaction 1 occurs in these rows only for the player, hence the fixed racer 0. Bit
            // 0x1000 in the steering flags is what starts a CPU kart's spin in the spin response
            // test.
            ASSERT_EQ(orvane_gp_race_roster_take_banana_reaction_audio(t.k.roster.get(), 0, 0, &cue), 0);
            EXPECT_EQ(cue.sound, 135);
            EXPECT_EQ(cue.kind, 6);
            EXPECT_EQ(v.steering_response_flags & 0x1000, 0x1000);
        } else if (r.reaction == 2) {
            ASSERT_EQ(orvane_gp_race_roster_take_banana_reaction_audio(t.k.roster.get(), static_cast<uint8_t>(r.victim), 0,
                                                                       &cue),
                      0);
            EXPECT_EQ(cue.sound, 124);
            EXPECT_EQ(cue.volume, r.volume);
            EXPECT_EQ(cue.kind, 4);
        }
        if (r.class_pending) {
            ASSERT_EQ(orvane_gp_race_roster_take_banana_special_class_audio(t.k.roster.get(), 3, 0, &cue), 0);
            EXPECT_EQ(cue.sound, r.class_sound);
            EXPECT_EQ(cue.volume, r.class_volume);
            EXPECT_EQ(cue.kind, 4);
            EXPECT_EQ(v.motion_component_x, 0);
        }
        // Taking a cue uses it up, so this second call finds nothing. Rows that never had a class
        // cue get the same 4.
        EXPECT_EQ(orvane_gp_race_roster_take_banana_special_class_audio(t.k.roster.get(), static_cast<uint8_t>(r.victim),
                                                                        0, &cue),
                  4);
    }
    // A CPU victim without the hazard sound rules is refused and left as it was.
    banana_kit t;
    t.k.place(5, 60, 52);
    ASSERT_EQ(t.let_go(5, 0, 2), 0);
    orvane_gp_racer& v = t.k.racer(3);
    EXPECT_EQ(v.contact_timer_38, 0);
    EXPECT_EQ(orvane_gp_race_roster_resolve_banana_kart_hit(t.k.roster.get(), 5, 3), 1);
    EXPECT_EQ(v.contact_timer_38, 0);
    EXPECT_EQ(t.k.roster->item_counters_b[4], 0u);
    // A protected kart is never touched.
    t.k.racer(3).protection_timer = 4;
    const auto protected_before = t.k.copy();
    EXPECT_EQ(orvane_gp_race_roster_resolve_banana_kart_hit(t.k.roster.get(), 5, 3), 0);
    EXPECT_TRUE(same_roster(*protected_before, *t.k.roster));
}

TEST(GpBanana, MotionAndContactCues) {
    banana_kit t;
    t.k.place(0, 60, 100);
    ASSERT_EQ(t.let_go(0, 0x800, 0), 0);
    orvane_gp_item_cue cue{};
    // The banana is still at its start, (60, 108), only 16 pixels from the point passed in, so the
    // cue plays at the full 256.
    ASSERT_EQ(orvane_gp_banana_take_motion_audio(&t.held(0), 0, 60 << 16, 92 << 16, &cue), 0);
    EXPECT_EQ(cue.sound, 123);
    EXPECT_EQ(cue.volume, 256);
    // The first call used the motion sound up. The test writes 122 by hand afterwards to have
    // another one to take.
    EXPECT_EQ(orvane_gp_banana_take_motion_audio(&t.held(0), 0, 0, 0, &cue), 2);
    t.held(0).motion_sound = 122;
    ASSERT_EQ(orvane_gp_banana_take_motion_audio(&t.held(0), 0, 1000 << 16, 0, &cue), 0);
    EXPECT_EQ(cue.volume, 64);  // far away: the floor
    t.held(0).contact_cue = 1;
    ASSERT_EQ(orvane_gp_banana_take_contact_audio(&t.held(0), 0, 90, &cue), 0);
    EXPECT_EQ(cue.sound, 124);
    EXPECT_EQ(cue.volume, 90);
}

// One tick of a CPU kart's answer to a hit. Status 6 turns right and 5 turns left by 2560 a tick,
// 14 straightens the kart, and 11 glides.
TEST(GpBanana, SpinResponse) {
    struct row {
        const char* name;
        uint16_t flags;
        uint8_t status;
        int16_t angle;
        int32_t speed;
        // Goes into the first spin counter only. With 7 ticks left the spin continues even at zero
        // speed.
        uint16_t a;
        // The glide still to go. It shrinks with the angle by 1024 a tick, 3000 to 1976, and stops
        // at zero: 500 becomes 0 and not -524.
        uint16_t response;
        // With 0x8000 set the glide runs down while the kart turns. Without it nothing moves until
        // the speed falls below 0x100000, which ends the glide.
        uint16_t reaction;
        int result;
        uint8_t status_after;
        int16_t angle_after;
        uint16_t flags_after;
        uint16_t response_after;
    };
    // Straightening takes 224 off the angle, so 300 becomes 76, and 100 stops at 0 instead of
    // crossing over. A spin ends only when its angle comes square, as -2560 + 2560 = 0 does,
    // unless bit 2 ends it with the angle left at 77.
    const row rows[] = {
        {"new hit turns right", 0x1800, 0, 0, 0x4000000, 0, 0, 0, 0, 6, 2560, 0x0008, 0},
        {"new hit turns left", 0x1000, 0, -5, 0x100000, 0, 0, 0, 0, 5, -2565, 0x0008, 0},
        {"spin ends slow and square", 0, 6, -2560, 0x2000000, 0, 0, 0, 0, 14, 0, 0x0408, 0},
        {"spin goes on while fast", 0, 6, 1000, 0x3000000, 0, 0, 0, 0, 6, 3560, 0x0008, 0},
        {"spin counts its ticks", 0, 5, 0, 0, 7, 0, 0, 0, 5, -2560, 0x0008, 0},
        {"bit 2 ends the spin at once", 2, 5, 77, 0x7000000, 9, 0, 0, 0, 14, 77, 0x040A, 0},
        {"straightening", 0, 14, 300, 0, 0, 0, 0, 0, 0, 76, 0, 0},
        {"straightening into a glide", 0, 14, 100, 0, 0, 0x5000, 0, 0, 11, 0, 0, 0x5000},
        {"gliding on", 0, 11, 2000, 0x2000000, 0, 3000, 0x8000, 0, 11, 976, 0, 1976},
        {"glide ends", 0, 11, 2000, 0x2000000, 0, 500, 0x8000, 0, 14, 976, 0, 0},
        {"slow glide stops turning", 0, 11, 2000, 0xFFFFFF, 0, 500, 0x8000, 0, 11, 2000, 0, 0},
        {"fast glide waits", 0, 11, 2000, 0x100000, 0, 500, 0, 0, 11, 2000, 0, 500},
        {"slow glide ends", 0, 11, 2000, 0xFFFFF, 0, 500, 0, 0, 14, 2000, 0, 0},
        {"no spin", 0, 3, 0, 0, 0, 0, 0, 4, 3, 0, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        gp_item_kit k;
        orvane_gp_racer& c = k.racer(4);
        c.steering_response_flags = r.flags;
        c.steering_response_status = r.status;
        c.steering_turn_angle = r.angle;
        c.speed_q16 = r.speed;
        c.banana_response.spin_ticks[0] = r.a;
        c.response_word = r.response;
        c.reaction_word = r.reaction;
        EXPECT_EQ(orvane_gp_race_roster_tick_banana_hit_response(k.roster.get(), 4), r.result);
        EXPECT_EQ(c.steering_response_status, r.status_after);
        EXPECT_EQ(c.steering_turn_angle, r.angle_after);
        EXPECT_EQ(c.steering_response_flags, r.flags_after);
        EXPECT_EQ(c.response_word, r.response_after);
    }
    // A new hit sets both spin counters, already one tick down at 59, and cuts the speed on that
    // same tick.
    gp_item_kit k;
    k.racer(4).steering_response_flags = 0x1000;
    k.racer(4).speed_q16 = 0x5000000;
    ASSERT_EQ(orvane_gp_race_roster_tick_banana_hit_response(k.roster.get(), 4), 0);
    EXPECT_EQ(k.racer(4).speed_q16, 0x3800000);
    EXPECT_EQ(k.racer(4).banana_response.spin_ticks[0], 59);
    EXPECT_EQ(k.racer(4).banana_response.spin_ticks[1], 59);
}
