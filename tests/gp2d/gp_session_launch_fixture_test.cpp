// The session's start hand-offs, launch revs and item grants, and the local-player exchange, on
// fixture.pack's course. Every refusal leaves the session byte for byte as it was.
#include <gtest/gtest.h>

#include <vector>

#include "gp_session_kit.h"
#include "gp2d/gp_items.h"
#include "gp2d/gp_session.h"
#include "support/fixture_pack.h"

namespace {

// A session at the start of its countdown. EXPECT is used because ASSERT works only in functions
// that return void, so a failed start is reported but the session is still handed back.
std::unique_ptr<orvane_gp_race_session> ready_session(gp_session_course* c) {
    auto s = gp_new_session();
    EXPECT_EQ(orvane_gp_race_session_init(s.get(), c->course->rules.get(), c->slot), 0);
    return s;
}

// A snapshot for gp_same_session. Copying raw bytes keeps the padding equal, while pointers into
// the session still lead to the original, so the copy is for comparing and not for ticking.
std::unique_ptr<orvane_gp_race_session> copy_of(const orvane_gp_race_session& s) {
    auto copy = gp_new_session();
    std::memcpy(static_cast<void*>(copy.get()), &s, sizeof s);
    return copy;
}

// The top bit of the control word. The launch table test adds 0x4000 to it for the brake, giving
// 0xC000.
constexpr uint16_t kAccelerate = 0x8000;

}  // namespace

TEST(GpSessionLaunch, ItemGeneratorSteps) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto s = ready_session(c);
    EXPECT_EQ(s->item_random_state, 0u);
    auto before = copy_of(*s);
    // A count of 0 is valid: it succeeds and takes no step, so the state stays at its starting 0.
    // The 103 steps after it therefore begin from that same state.
    EXPECT_EQ(orvane_gp_race_session_handoff_launch_rng(s.get(), 0), 0);
    EXPECT_TRUE(gp_same_session(*s, *before));
    EXPECT_EQ(orvane_gp_race_session_handoff_launch_rng(s.get(), 103), 0);
    EXPECT_EQ(s->item_random_state, 0x00797A9Bu);
    EXPECT_EQ(orvane_gp_race_session_handoff_launch_rng(nullptr, 103), 1);
}

TEST(GpSessionLaunch, ClockBoundaryOnlyAtTheStartOfTheCountdown) {
    GP_SESSION_COURSE_OR_SKIP(c);
    struct row {
        const char* name;
        uint8_t mode;
        void (*change)(orvane_gp_race_session&);
        int status;
    };
    // A mode outside 0 and 1 gives status 1. A valid mode at the wrong moment gives 3, whether the
    // countdown has moved, the race has begun or the clock is running.
    const row rows[] = {
        {"mode 2", 2, nullptr, 1},
        {"after the first tick", 1, [](orvane_gp_race_session& s) { --s.runtime.session.countdown_remaining; }, 3},
        {"racing", 0, [](orvane_gp_race_session& s) { s.runtime.session.phase = ORVANE_RACE_PHASE_RACING; }, 3},
        {"race clock already running", 0, [](orvane_gp_race_session& s) { s.race_clock.enabled = 1; }, 3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = ready_session(c);
        if (r.change) r.change(*s);
        // Taken after the row's change, so the comparison shows only what the refused call did.
        auto before = copy_of(*s);
        EXPECT_EQ(orvane_gp_race_session_handoff_clock_boundary(s.get(), r.mode), r.status);
        EXPECT_TRUE(gp_same_session(*s, *before));
    }
    auto s = ready_session(c);
    ASSERT_GE(s->runtime.session.countdown_ticks, 2);
    EXPECT_EQ(orvane_gp_race_session_handoff_clock_boundary(s.get(), 1), 0);
    EXPECT_EQ(s->clock_boundary_mode, 1);
    // Mode 1 clears the scene clock, which starts at 6, while mode 0 below leaves it at 6.
    EXPECT_EQ(s->scene_clock, 0u);
    auto t = ready_session(c);
    EXPECT_EQ(orvane_gp_race_session_handoff_clock_boundary(t.get(), 0), 0);
    EXPECT_EQ(t->scene_clock, 6u);
}

TEST(GpSessionLaunch, RevsThroughTheCountdown) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto s = ready_session(c);
    // Each tick with accelerate adds 32, so 126 ticks give 4032.
    for (int i = 0; i < 126; ++i) tick_player_launch_revs(s.get(), kAccelerate);
    EXPECT_EQ(s->launch_revs, 4032);
    EXPECT_EQ(s->rev_overheat, -1);
    tick_player_launch_revs(s.get(), kAccelerate);
    // The next tick overheats the engine: the revs drop by 512 although accelerate is still held.
    // It lasts two ticks, 4032 to 3520 to 3008, and rev_overheat then moves from -1 to 0.
    EXPECT_EQ(s->launch_revs, 3520);
    EXPECT_EQ(s->rev_overheat, -1);
    tick_player_launch_revs(s.get(), kAccelerate);
    EXPECT_EQ(s->launch_revs, 3008);
    EXPECT_EQ(s->rev_overheat, 0);
    tick_player_launch_revs(s.get(), kAccelerate);
    // With the overheat over, the normal gain returns: 3008 + 32 = 3040.
    EXPECT_EQ(s->launch_revs, 3040);
    // Far above the start window: no start boost; high revs set bit 0 of the response flags.
    EXPECT_EQ(s->roster.racers[0].item_requests & 1, 0);
    EXPECT_EQ(s->driver.steering.steering_response_flags & 1, 1);
    // The forward part of the driver gets the same flags as the steering part, so a change to one
    // must be carried to the other.
    EXPECT_EQ(s->driver.forward.forward_flags, s->driver.steering.steering_response_flags);
}

TEST(GpSessionLaunch, OnlyTheLastCountdownTickDecidesTheStartBoost) {
    GP_SESSION_COURSE_OR_SKIP(c);
    struct row {
        int held;           // ticks of accelerate
        bool release_last;  // one more tick without accelerate
        int revs;
        int request;
    };
    // The request is judged on the revs before the tick adds its 32. After 15 ticks the last one
    // saw 14 * 32 = 448, which is inside the window, and after 31 it saw 960, which is outside.
    // The request does not stick: ticks 15 to 30 make it and tick 31 takes it back.
    const row rows[] = {
        {14, false, 448, 0},  // the revs reached the window, but the request is made from within it
        {15, false, 480, 1},  // 448 on the tick: requested
        {30, false, 960, 1},  // 928 on the tick
        {31, false, 992, 0},  // 960 on the tick: outside
        {20, true, 384, 0},   // released: the request goes, the revs fall 256
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.held);
        auto s = ready_session(c);
        for (int i = 0; i < r.held; ++i) tick_player_launch_revs(s.get(), kAccelerate);
        // One tick without accelerate takes off 256, so 20 * 32 = 640 falls to 384.
        if (r.release_last) tick_player_launch_revs(s.get(), 0);
        EXPECT_EQ(s->launch_revs, r.revs);
        EXPECT_EQ(s->roster.racers[0].item_requests & 1, r.request);
    }
}

TEST(GpSessionLaunch, ABurnoutFromHighRevsLastsUntilTheRevsFallBelow512) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto s = ready_session(c);
    // 46 * 32 = 1472. The next tick judges that value, sets bit 0 for high revs and then raises
    // the revs to 1504.
    for (int i = 0; i < 46; ++i) tick_player_launch_revs(s.get(), kAccelerate);
    ASSERT_EQ(s->launch_revs, 1472);
    tick_player_launch_revs(s.get(), kAccelerate);  // the last countdown tick at 1,472
    ASSERT_EQ(s->launch_revs, 1504);
    ASSERT_EQ(s->driver.steering.steering_response_flags & 1, 1);
    // The phase is switched by hand, so the race starts with the flags and revs that the last
    // countdown tick left.
    s->runtime.session.phase = ORVANE_RACE_PHASE_RACING;
    s->runtime.session.elapsed_ticks = 1;  // never a launch table step here
    // With accelerate held, the burnout costs 16 revs a tick: 1504 - 63 * 16 = 496. The 63rd tick
    // still starts at 512, which is not below the limit, so the flags hold through the whole loop.
    for (int i = 0; i < 63; ++i) {
        tick_player_launch_revs(s.get(), kAccelerate);
        // Bits 0 and 5 must both be set during the burnout. ASSERT stops at the first tick that
        // loses one, and the index shows which.
        ASSERT_EQ(s->driver.steering.steering_response_flags & 0x21, 0x21) << i;
    }
    EXPECT_EQ(s->launch_revs, 496);
    // This tick starts at 496, below 512, so it ends the burnout: both bits are cleared and the
    // revs stay where they are.
    tick_player_launch_revs(s.get(), 0);
    EXPECT_EQ(s->driver.steering.steering_response_flags & 0x21, 0);
    EXPECT_EQ(s->launch_revs, 496);
    // Without accelerate the burnout falls 64 a tick.
    auto t = ready_session(c);
    // Again 1504 revs, reached in 47 ticks, so one tick without accelerate gives 1504 - 64 = 1440.
    for (int i = 0; i < 47; ++i) tick_player_launch_revs(t.get(), kAccelerate);
    t->runtime.session.phase = ORVANE_RACE_PHASE_RACING;
    t->runtime.session.elapsed_ticks = 1;
    tick_player_launch_revs(t.get(), 0);
    EXPECT_EQ(t->launch_revs, 1440);
}

TEST(GpSessionLaunch, RacingRevsFollowTheLaunchTableEveryEighthTick) {
    GP_SESSION_COURSE_OR_SKIP(c);
    struct row {
        const char* name;
        // The table is applied only when elapsed + 2 is a multiple of 8, so 6 and 14 are step
        // ticks and 7 is not.
        uint32_t elapsed;
        uint16_t control;
        uint8_t source_mode;
        int16_t revs_before;
        int16_t revs_after;
    };
    // Cap 4000, steps 16, 8, 24, 48.
    const row rows[] = {
        {"accelerate alone", 6, 0x8000, 0, 100, 116},
        {"not on the eighth tick", 7, 0x8000, 0, 100, 100},
        {"before tick 6", 0, 0x8000, 0, 100, 100},  // (0 + 2) is no multiple of 8 anyway
        {"with the brake", 14, 0xC000, 0, 100, 108},
        {"capped", 6, 0x8000, 0, 3990, 4000},
        {"source mode 7 rising", 6, 0x8000, 7, 100, 356},
        {"source mode 7 falling", 6, 0, 7, 3000, 952},
        {"source mode 3 holds", 6, 0x8000, 3, 100, 100},
        {"source mode 8 adds eight third steps", 6, 0, 8, 100, 292},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = ready_session(c);
        // Written over the session's own launch table after initialisation, so the results do not
        // depend on what the course supplies.
        const int16_t table[5] = {4000, 16, 8, 24, 48};
        std::memcpy(s->launch_table, table, sizeof table);
        s->runtime.session.phase = ORVANE_RACE_PHASE_RACING;
        s->runtime.session.elapsed_ticks = r.elapsed;
        s->driver.steering.steering_source_mode = r.source_mode;
        s->driver.steering.steering_response_selector_index = 0;
        // The revs are set directly, with no countdown ticks before them, so no burnout is under
        // way when the single tick runs.
        s->launch_revs = r.revs_before;
        tick_player_launch_revs(s.get(), r.control);
        EXPECT_EQ(s->launch_revs, r.revs_after);
    }
}

TEST(GpSessionLaunch, LaunchInputsOnceAtTheStart) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto s = ready_session(c);
    std::vector<uint16_t> buttons(20, 0x01);
    auto before = copy_of(*s);
    // The hand-off needs all 20 button words. With 19 it gives status 1 and takes none of them.
    EXPECT_EQ(orvane_gp_race_session_handoff_launch_inputs(s.get(), buttons.data(), 19), 1);
    EXPECT_TRUE(gp_same_session(*s, *before));
    ASSERT_EQ(orvane_gp_race_session_handoff_launch_inputs(s.get(), buttons.data(), 20), 0);
    EXPECT_EQ(s->launch_inputs_done, 1);
    auto after = copy_of(*s);
    // launch_inputs_done now blocks a second hand-off: the same valid input gives status 3, and
    // the session keeps the result of the first.
    EXPECT_EQ(orvane_gp_race_session_handoff_launch_inputs(s.get(), buttons.data(), 20), 3);
    EXPECT_TRUE(gp_same_session(*s, *after));
}

TEST(GpSessionGrant, OneItemAtATime) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto s = ready_session(c);
    auto before = copy_of(*s);
    // These two values lie just outside the accepted item codes, one above and one below, and
    // neither may touch the session.
    EXPECT_EQ(orvane_gp_race_session_grant_player_item(s.get(), 0x100D), 1);
    EXPECT_EQ(orvane_gp_race_session_grant_player_item(s.get(), 0x0FFF), 1);
    EXPECT_TRUE(gp_same_session(*s, *before));
    ASSERT_EQ(orvane_gp_race_session_grant_player_item(s.get(), 0x1005), 0);
    // A grant writes the item in two places, the racer's slot and the HUD, and they must agree.
    EXPECT_EQ(s->roster.racers[0].item_slot.item, 0x1005);
    EXPECT_EQ(s->roster.item_hud.item, 0x1005);
    auto granted = copy_of(*s);
    // The slot is still full, so a second grant is refused even for the same item.
    EXPECT_EQ(orvane_gp_race_session_grant_player_item(s.get(), 0x1005), 1);
    EXPECT_TRUE(gp_same_session(*s, *granted));
    // A finished race grants nothing.
    auto t = ready_session(c);
    t->runtime.session.phase = ORVANE_RACE_PHASE_FINISHED;
    EXPECT_EQ(orvane_gp_race_session_grant_player_item(t.get(), 0x1007), 1);
    EXPECT_EQ(orvane_gp_race_session_begin_player_item_box(nullptr, 0), 1);
}

TEST(GpSessionLocals, SelectionAndItsInverse) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto s = ready_session(c);
    // The count is raised by hand and block 0 is then filled for player 1. While player 0 is
    // active, player k waits in blocks[k - 1].
    s->local_count = 2;
    exchange_local(s.get(), &s->blocks[0], 0);
    // Player 1 gets a position and revs of its own, so a later exchange can be recognised by its
    // values.
    s->blocks[0].driver.position.position_x_q16 += 0x100000;
    s->blocks[0].launch_revs = 77;
    auto before = copy_of(*s);
    // Selecting the player who is already active succeeds without changing a byte. With two
    // players the valid numbers are 0 and 1, so 2 is refused below.
    EXPECT_EQ(orvane_gp_race_session_select_local(s.get(), 0), 0);
    EXPECT_TRUE(gp_same_session(*s, *before));
    EXPECT_EQ(orvane_gp_race_session_select_local(s.get(), 2), 1);
    EXPECT_EQ(orvane_gp_race_session_select_local(nullptr, 0), 1);
    EXPECT_TRUE(gp_same_session(*s, *before));

    s->local_count = 3;
    exchange_local(s.get(), &s->blocks[1], 0);
    s->blocks[1].launch_revs = 99;
    s->blocks[1].item_hud.item = 0x1002;
    // The reference for the whole round trip, taken while player 0 is active and both blocks hold
    // their own players.
    auto three = copy_of(*s);
    ASSERT_EQ(orvane_gp_race_session_select_local(s.get(), 2), 0);
    EXPECT_EQ(s->active_local, 2);
    EXPECT_EQ(s->roster.hud_racer, 2);
    EXPECT_EQ(s->launch_revs, 99);
    EXPECT_EQ(s->roster.item_hud.item, 0x1002);
    EXPECT_EQ(s->blocks[1].launch_revs, 0);  // player 0 waits where player 2 was
    // A direct change from player 2 to player 1. Player 2 must go back to its own block on the
    // way, or the last comparison would find the players in each other's places.
    ASSERT_EQ(orvane_gp_race_session_select_local(s.get(), 1), 0);
    EXPECT_EQ(s->launch_revs, 77);
    EXPECT_EQ(s->driver.position.position_x_q16, three->blocks[0].driver.position.position_x_q16);
    ASSERT_EQ(orvane_gp_race_session_select_local(s.get(), 0), 0);
    // After 0, 2, 1 and 0 again every byte is back where it was, so selecting loses nothing and
    // leaves no trace.
    EXPECT_TRUE(gp_same_session(*s, *three));
}

TEST(GpSessionLocals, AFailedContactPassLeavesPlayerZeroActive) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto s = ready_session(c);
    s->local_count = 2;
    exchange_local(s.get(), &s->blocks[0], 0);
    // Each player carries a runtime with its own phase, so both are set to racing. During the
    // countdown the contact pass returns before it does any work.
    s->runtime.session.phase = ORVANE_RACE_PHASE_RACING;
    s->blocks[0].runtime.session.phase = ORVANE_RACE_PHASE_RACING;
    ASSERT_EQ(orvane_gp_race_session_select_local(s.get(), 1), 0);
    // Player 1 is active here, so block 0 holds player 0. Clearing the pointer there spoils player
    // 0's tables and leaves the active ones whole.
    s->blocks[0].driver_tables.sine = nullptr;  // player 0's tables cannot carry the pass
    EXPECT_EQ(collide_racer_karts(s.get(), 7), 0);
    EXPECT_EQ(s->active_local, 0);
    // The null pointer is now in the session's own tables, which shows that player 0's state was
    // really loaded and not just the number changed.
    EXPECT_EQ(s->driver_tables.sine, nullptr);

    // The countdown passes at once; with a working table the pass returns to the player it found.
    auto t = ready_session(c);
    auto before = copy_of(*t);
    EXPECT_EQ(collide_racer_karts(t.get(), 7), 1);
    EXPECT_TRUE(gp_same_session(*t, *before));
    t->local_count = 2;
    exchange_local(t.get(), &t->blocks[0], 0);
    t->runtime.session.phase = ORVANE_RACE_PHASE_RACING;
    t->blocks[0].runtime.session.phase = ORVANE_RACE_PHASE_RACING;
    ASSERT_EQ(orvane_gp_race_session_select_local(t.get(), 1), 0);
    EXPECT_EQ(collide_racer_karts(t.get(), 7), 1);
    // The pass has to put back the player it found active, since the caller goes on working with
    // that one.
    EXPECT_EQ(t->active_local, 1);
}
