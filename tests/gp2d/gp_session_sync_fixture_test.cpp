// The copy of the active driver into its racer, the session's surface trail step, and a run of
// every session step that allocates nothing, on fixture.pack's course.
#include <gtest/gtest.h>

#include <functional>

#include "gp_session_kit.h"
#include "gp2d/gp_session.h"
#include "support/allocation_counter.h"
#include "support/fixture_pack.h"

namespace {

// The session is left in the countdown, which the row on the countdown's cell relies on; rows
// about racing set the phase themselves.
std::unique_ptr<orvane_gp_race_session> ready_session(gp_session_course* c) {
    auto s = gp_new_session();
    EXPECT_EQ(orvane_gp_race_session_init(s.get(), c->course->rules.get(), c->slot), 0);
    return s;
}

}  // namespace

// Each row changes a fresh session, runs sync_player once and checks the outcome, so no row sees
// what another one set.
TEST(GpSessionSync, TheDriverIntoItsRacer) {
    GP_SESSION_COURSE_OR_SKIP(c);
    struct row {
        const char* name;
        std::function<void(orvane_gp_race_session&)> set;
        std::function<void(const orvane_gp_race_session&)> check;
    };
    const row rows[] = {
        {"the racer's throw lock replaces the driver's",
         [](orvane_gp_race_session& s) {
             // The one row that checks the opposite direction: the lock is set on the racer and
             // cleared on the driver, and the sync must carry it to the driver.
             s.roster.racers[0].flags |= 0x10000;
             s.driver.steering.steering_state_flags &= ~0x10000u;
         },
         [](const orvane_gp_race_session& s) { EXPECT_EQ(s.driver.steering.steering_state_flags & 0x10000, 0x10000u); }},
        {"position, motion and heading always",
         [](orvane_gp_race_session& s) {
             s.driver.position.position_x_q16 = 0x123456;
             s.driver.kart.speed_q16 = 0x30000;
             // One driver heading feeds two racer fields, the steering heading and the facing.
             s.driver.steering.steering_heading = 0x2000;
             s.driver.input.input_control_word = 0x8000;
         },
         [](const orvane_gp_race_session& s) {
             const orvane_gp_racer& r = s.roster.racers[0];
             EXPECT_EQ(r.position_x_q16, 0x123456);
             EXPECT_EQ(r.speed_q16, 0x30000);
             EXPECT_EQ(r.steering_heading, 0x2000);
             EXPECT_EQ(r.facing, 0x2000);
             EXPECT_EQ(r.control_word, 0x8000);
         }},
        {"flags only with water or hazards",
         [](orvane_gp_race_session& s) {
             // With all three switches off, the racer must keep 0x8000 and hop mode 0. The driver
             // holds different values, so an unwanted copy would show in bit 0x40 or in the hop
             // mode.
             s.driver.hazards_enabled = 0;
             s.driver.water_active = 0;
             s.driver.water_enabled = 0;
             s.driver.steering.steering_state_flags = 0x8040;
             s.driver.motion.hop_mode = 3;
             s.roster.racers[0].flags = 0x8000;
             s.roster.racers[0].hop_mode = 0;
         },
         [](const orvane_gp_race_session& s) {
             EXPECT_EQ(s.roster.racers[0].flags, 0x8000u);
             EXPECT_EQ(s.roster.racers[0].hop_mode, 0);
         }},
        {"flags with hazards",
         [](orvane_gp_race_session& s) {
             // The same driver values as in the row before, now with hazards on, which alone is
             // enough to bring them across.
             s.driver.hazards_enabled = 1;
             s.driver.steering.steering_state_flags = 0x8040;
             s.driver.motion.hop_mode = 3;
         },
         [](const orvane_gp_race_session& s) {
             EXPECT_EQ(s.roster.racers[0].flags, 0x8040u);
             EXPECT_EQ(s.roster.racers[0].hop_mode, 3);
         }},
        {"balloons only in Battle",
         [](orvane_gp_race_session& s) {
             // With item_slot_active at 0 the driver's count of 1 is ignored and the racer keeps
             // its 3 balloons.
             s.driver.item_slot_active = 0;
             s.driver.item_count = 1;
         },
         [](const orvane_gp_race_session& s) { EXPECT_EQ(s.roster.racers[0].balloons, 3); }},
        {"balloons in Battle",
         [](orvane_gp_race_session& s) {
             s.driver.item_slot_active = 1;
             s.driver.item_count = 1;
             s.driver.item_use_result = 2;
         },
         [](const orvane_gp_race_session& s) {
             EXPECT_EQ(s.roster.racers[0].balloons, 1);
             EXPECT_EQ(s.roster.racers[0].balloon_event, 2u);
         }},
        {"the countdown's cell",
         [](orvane_gp_race_session& s) { s.runtime.session.checkpoint_raw = 0x85; },
         [](const orvane_gp_race_session& s) {
             EXPECT_EQ(s.roster.racers[0].track_cell, 5);
             EXPECT_EQ(s.roster.racers[0].update_flag, 0);
         }},
        {"racing: the rescue route cell and the update flag",
         [](orvane_gp_race_session& s) {
             s.runtime.session.phase = ORVANE_RACE_PHASE_RACING;
             s.runtime.session.elapsed_ticks = 9;
             s.roster.racers[0].lap = s.runtime.session.lap_raw;
             // Once racing, the cell comes from this index and no longer from the raw checkpoint.
             s.driver.rescue_route_index = 17;
         },
         [](const orvane_gp_race_session& s) {
             EXPECT_EQ(s.roster.racers[0].track_cell, 17);
             EXPECT_EQ(s.roster.racers[0].update_flag, 1);
         }},
        {"item request bits 0x8001",
         [](orvane_gp_race_session& s) {
             // Only bits 0x8001 of the driver's word are added and the racer's own bits stay:
             // 0x0106 with 0x8001 gives 0x8107, although the driver offers 0xFFFF.
             s.roster.racers[0].item_requests = 0x0106;
             s.driver.item_requests_b2 = 0xFFFF;
         },
         [](const orvane_gp_race_session& s) { EXPECT_EQ(s.roster.racers[0].item_requests, 0x8107); }},
        {"a contact timer brings the flags",
         [](orvane_gp_race_session& s) {
             s.driver.hazards_enabled = 0;
             s.driver.water_enabled = 0;
             // Hazards and water_enabled are off, so it is the nonzero contact timer that lets the
             // flags through; compare the row where they stay behind.
             s.driver.contact_timer_38 = 5;
             s.driver.steering.steering_state_flags = 0x9000;
         },
         [](const orvane_gp_race_session& s) {
             EXPECT_EQ(s.roster.racers[0].contact_timer_38, 5);
             EXPECT_EQ(s.roster.racers[0].flags, 0x9000u);
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = ready_session(c);
        r.set(*s);
        sync_player(s.get());
        r.check(*s);
    }
}

TEST(GpSessionSync, SurfaceTrails) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto s = ready_session(c);
    // Having no trail rules is not an error: the step answers 1 and the session must equal the
    // copy taken before it.
    s->surface_trail_rules = nullptr;
    auto before = gp_new_session();
    std::memcpy(static_cast<void*>(before.get()), s.get(), sizeof *s);
    EXPECT_EQ(tick_surface_trails(s.get()), 1);
    EXPECT_TRUE(gp_same_session(*s, *before));

    // Static because the session keeps a pointer to it.
    static orvane_surface_trail_asset rules{};
    // All kinds are alike, so the result doesn't depend on which entry the kart's ground selects.
    for (uint8_t& kind : rules.trail_kinds) kind = 1;
    // Ten numbers form five pairs, each with 5 first and 20 second.
    for (int i = 0; i < 10; i += 2) rules.age_ranges[i] = 5, rules.age_ranges[i + 1] = 20;
    s->surface_trail_rules = &rules;
    s->surface_trail.visible = 0;
    ASSERT_EQ(tick_surface_trails(s.get()), 1);
    EXPECT_EQ(s->surface_trail.visible, 1);

    // A short sine table refuses before the trail changes.
    s->surface_trail.visible = 0;
    // One entry short of 1024. The visible mark is cleared first so that a trail drawn before the
    // refusal would show.
    s->driver_tables.sine_count = 1023;
    EXPECT_EQ(tick_surface_trails(s.get()), 0);
    EXPECT_EQ(s->surface_trail.visible, 0);
}

TEST(GpSessionSync, TheSessionStepsAllocateNothing) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto s = ready_session(c);
    // Counting starts after the session is made, since making it allocates. All steps then run on
    // this one session, so each starts from the state the earlier ones left.
    allocation_count_begin();
    EXPECT_EQ(orvane_gp_race_session_handoff_clock_boundary(s.get(), 1), 0);
    EXPECT_EQ(orvane_gp_race_session_handoff_launch_rng(s.get(), 103), 0);
    for (int i = 0; i < 30; ++i) tick_player_launch_revs(s.get(), 0x8000);
    EXPECT_EQ(tick_surface_trails(s.get()), 1);
    EXPECT_EQ(tick_player_protection(s.get(), 0), 1);
    EXPECT_EQ(tick_rivals(s.get()), 0);
    // Contact art requests change nothing before the racing phase, so without this line the next
    // call would pass without doing its work.
    s->runtime.session.phase = ORVANE_RACE_PHASE_RACING;
    EXPECT_EQ(request_contact_art_for(s.get(), 0), 1);
    EXPECT_EQ(collide_racer_karts(s.get(), 7), 1);
    // Above the limit of 0x1000000, so the contact response takes its fast path.
    s->driver.kart.speed_q16 = 0x2000000;
    EXPECT_EQ(advance_player_kart_contact_response(s.get(), 0), 1);
    EXPECT_EQ(apply_coin_loss_at(s.get(), 2, 1), 0);
    EXPECT_EQ(orvane_gp_race_session_tick_dropped_coins(s.get()), 1);
    // The position passed in is the first box's own, which puts the racer right on a box.
    EXPECT_EQ(tick_item_boxes(s.get(), 1, s->boxes[0].box.x_q16, s->boxes[0].box.y_q16), 1);
    EXPECT_EQ(tick_player_roulette(s.get(), 0), 1);
    EXPECT_EQ(tick_opponent_roulette(s.get()), 1);
    EXPECT_EQ(orvane_gp_race_session_grant_player_item(s.get(), 0x1005), 1);  // the roulette spins
    // A second local player is declared so that select_local has a player 1 to switch to; the last
    // call returns to player 0.
    s->local_count = 2;
    EXPECT_EQ(orvane_gp_race_session_select_local(s.get(), 1), 0);
    EXPECT_EQ(orvane_gp_race_session_select_local(s.get(), 0), 0);
    EXPECT_EQ(allocation_count_end(), 0u);
}
