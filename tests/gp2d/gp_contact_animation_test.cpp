// The side-by-side contact animation on a two-racer roster with a small line-up table.
#include <gtest/gtest.h>

#include <cstring>

#include "gp2d/gp_contact_animation.h"
#include "gp2d/gp_roster.h"

namespace {

// Checks the contact animation in two halves: the resolve calls choose which racer of a close pair
// starts it, and the tick call then walks that racer through the table. The racer's contact_art
// fields carry the progress between calls. The timer holds twice the remaining ticks, and the high
// four bits of the state hold the step to read next. Here 0 means success and 1 a refusal. The kit
// supplies a table with two short steps and racers near enough to the camera for the animation to
// run.
struct kit {
    uint8_t table[188] = {};
    orvane_gp_race_roster roster{};
    uint8_t poses[8] = {};

    kit() {
        table[173] = 3;                   // first step: 3 ticks
        table[174] = 11, table[175] = 2;  // step 0: frame 11 for 2 ticks
        table[176] = 12, table[177] = 0;  // step 1: frame 12, then the sequence ends
        table[187] = 2;                   // ending step: 2 ticks
        roster.driver_table = table;
        roster.racer_count = 2;
        for (orvane_gp_racer& r : roster.racers) {
            r.view_distance = 100;
            r.view_y = 100;
        }
    }
    orvane_gp_racer& v() { return roster.racers[0]; }
    orvane_gp_racer& o() { return roster.racers[1]; }
};

}  // namespace

TEST(GpContactAnimation, WhoStartsAnAnimation) {
    struct row {
        const char* name;
        uint8_t viewer_cell, other_cell;
        // The allowed gap is 55 lines: 155 - 100 starts the animation and 156 - 100 does not. With
        // the other racer higher up, at 60, the roles swap and the other one starts.
        int16_t other_view_y;  // the viewer's is 100
        uint8_t viewer_pose, other_pose;
        uint8_t viewer_state;
        // Kept as 0 or 1 so that their sum is also the number of contacts the roster should have
        // counted.
        uint8_t viewer_starts, other_starts;
    };
    const row rows[] = {
        {"55 lines lower", 4, 5, 155, 0, 0, 0, 1, 0},
        {"56 lines lower", 4, 5, 156, 0, 0, 0, 0, 0},
        {"55 lines lower, the viewer turned", 4, 5, 155, 5, 0, 0, 0, 0},
        {"three cells apart", 4, 7, 120, 0, 0, 0, 0, 0},
        {"around the ring", 31, 0, 120, 127, 0, 0, 1, 0},
        {"ahead of the viewer: the other one starts", 4, 4, 60, 0, 127, 0, 0, 1},
        {"already animating", 4, 5, 120, 0, 0, 0x18, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        kit k;
        // Cells form a ring of 32, so 31 and 0 are neighbours just as 4 and 5 are, while 4 and 7
        // are too far apart.
        k.v().track_cell = r.viewer_cell;
        k.o().track_cell = r.other_cell;
        k.o().view_y = r.other_view_y;
        // The view x values differ so the side can be checked: the viewer at 80 is on the greater
        // side and gets state 9, the other racer at 50 gets state 8.
        k.o().view_x = 50;
        k.v().view_x = 80;
        k.v().contact_art_state = r.viewer_state;
        k.poses[0] = r.viewer_pose;
        k.poses[1] = r.other_pose;
        ASSERT_EQ(orvane_gp_race_roster_resolve_view_contacts(&k.roster, 0, 32, k.poses), 0);
        if (r.viewer_starts) {
            EXPECT_EQ(k.v().contact_art_state, 9);  // running, on the greater view x
            // The table's first step of 3 ticks, stored doubled.
            EXPECT_EQ(k.v().contact_art_timer, 6);
            EXPECT_EQ(k.v().contact_art_side & 1, 1);
        } else {
            // A viewer that does not start keeps the state it had, so one already at 0x18 is not
            // sent back to the beginning.
            EXPECT_EQ(k.v().contact_art_state, r.viewer_state);
        }
        if (r.other_starts) {
            EXPECT_EQ(k.o().contact_art_state, 8);
            EXPECT_EQ(k.o().contact_art_side & 2, 0);
        } else {
            EXPECT_EQ(k.o().contact_art_state, 0);
        }
        EXPECT_EQ(k.roster.contact_total, static_cast<uint32_t>(r.viewer_starts + r.other_starts));
    }
    kit k;
    // Refused in turn: a viewer index equal to the racer count, a ring without cells, and missing
    // poses.
    EXPECT_EQ(orvane_gp_race_roster_resolve_view_contacts(&k.roster, 2, 32, k.poses), 1);
    EXPECT_EQ(orvane_gp_race_roster_resolve_view_contacts(&k.roster, 0, 0, k.poses), 1);
    EXPECT_EQ(orvane_gp_race_roster_resolve_view_contacts(&k.roster, 0, 32, nullptr), 1);
}

TEST(GpContactAnimation, StepsThroughTheTableAndEnds) {
    kit k;
    orvane_gp_racer& r = k.v();
    r.contact_art_state = 8;
    r.contact_art_timer = 6;
    // The timer goes 6, 4, 2, 0. The first two ticks still show frame 0, and the third runs out
    // and loads step 0, frame 11 with timer 4. The fifth tick loads step 1, whose frame 12 is
    // shown although its length is 0.
    const uint8_t expected_frames[] = {0, 0, 11, 11, 12};
    for (uint8_t frame : expected_frames) {
        ASSERT_EQ(orvane_gp_race_roster_tick_contact_animation(&r, 0, k.table), 0);
        EXPECT_EQ(r.contact_art_frame, frame);
    }
    // Step 1 has length 0: the ending step (2 ticks), then idle.
    EXPECT_EQ(r.contact_art_state, 10);
    // The ending step's 2 ticks from table[187], doubled. The two ticks that follow use them up.
    EXPECT_EQ(r.contact_art_timer, 4);
    ASSERT_EQ(orvane_gp_race_roster_tick_contact_animation(&r, 0, k.table), 0);
    ASSERT_EQ(orvane_gp_race_roster_tick_contact_animation(&r, 0, k.table), 0);
    EXPECT_EQ(r.contact_art_state, 26);  // the ending walks on while lengths remain
    k.table[177] = 0;
    while (r.contact_art_state != 0) ASSERT_EQ(orvane_gp_race_roster_tick_contact_animation(&r, 0, k.table), 0);
    EXPECT_EQ(r.contact_art_timer, 0);
}

TEST(GpContactAnimation, EndingEarly) {
    struct row {
        const char* name;
        uint8_t pose;
        uint16_t distance;
        uint8_t first_length;
        uint8_t state_after_one;
    };
    // Each row is one tick away from leaving the first step. Distance 512 ends the animation and
    // 511 does not; pose 127 passes like pose 0, while pose 5 counts as turned away. Running on
    // gives 0x18: step 1 is next.
    const row rows[] = {
        {"a kart turning away", 5, 100, 2, 10},
        {"too far from the camera", 0, 512, 2, 10},
        {"step 0 of length 0", 0, 100, 0, 10},
        {"running on", 127, 511, 2, 0x18},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(t.name);
        kit k;
        k.table[175] = t.first_length;
        orvane_gp_racer& r = k.v();
        r.contact_art_state = 8;
        r.contact_art_timer = 2;  // the first step's last tick
        r.view_distance = t.distance;
        ASSERT_EQ(orvane_gp_race_roster_tick_contact_animation(&r, t.pose, k.table), 0);
        EXPECT_EQ(r.contact_art_state, t.state_after_one);
        if (t.state_after_one == 10) { EXPECT_EQ(r.contact_art_timer, 4); }
    }
    kit k;
    k.v().contact_art_state = 3;
    EXPECT_EQ(orvane_gp_race_roster_tick_contact_animation(&k.v(), 0, k.table), 1);
    k.v().contact_art_state = 8;
    EXPECT_EQ(orvane_gp_race_roster_tick_contact_animation(&k.v(), 0, nullptr), 1);
    // Step 6 would lie at table[186] and table[187], but table[187] is already the ending step's
    // length, so the tick refuses it.
    k.v().contact_art_state = 0x68;  // step 6
    k.v().contact_art_timer = 2;
    EXPECT_EQ(orvane_gp_race_roster_tick_contact_animation(&k.v(), 0, k.table), 1);
}

TEST(GpContactAnimation, PlayerAndInitialContactsAndTheCachedCentre) {
    kit k;
    k.v().track_cell = 3;
    k.o().track_cell = 3;
    // This call takes a view angle instead of poses, so the viewer's heading and the other racer's
    // facing are both set to match it.
    k.v().heading = 0x4000;
    k.o().facing = 0x4000;
    k.o().view_y = 140;
    // Both seen from straight behind along heading 0x4000: the viewer animates.
    ASSERT_EQ(orvane_gp_race_roster_resolve_player_contact(&k.roster, 32, 0x4000), 0);
    EXPECT_EQ(k.v().contact_art_state & 0x0F, 8);

    kit m;
    m.v().track_cell = 3;
    m.o().track_cell = 4;
    // Ten lines above the viewer's 100, so the other racer is the one that starts.
    m.o().view_y = 90;
    ASSERT_EQ(orvane_gp_race_roster_resolve_initial_contact(&m.roster, 32), 0);
    EXPECT_EQ(m.o().contact_art_state & 0x0F, 8);
    EXPECT_EQ(m.v().contact_art_state, 0);
    EXPECT_EQ(orvane_gp_race_roster_resolve_initial_contact(nullptr, 32), 1);

    orvane_gp_racer r{};
    r.position_x_q16 = -0x18000;  // -1.5 pixels
    r.position_y_q16 = 0x28000;
    orvane_gp_race_roster_cache_contact_center(&r);
    // The fraction is dropped toward zero. A plain right shift by 16 would round -1.5 down to -2.
    EXPECT_EQ(r.pixel_x, -1);
    EXPECT_EQ(r.pixel_y, 2);
}
