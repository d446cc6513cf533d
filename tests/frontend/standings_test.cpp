/*
 * Checks the session that plays the points display between cup races, from its start on a cup
 * record to its dismissal. Init accepts or refuses the record, and each tick then advances the
 * session by one step, with an input flag that can cut a phase short. Without shortcuts the state
 * goes 0 (points arriving), 1 (remaining points added), 2 (hold), 4 (wipe to the standings order),
 * 5 (wait for dismissal) and 3 (done). Some tests set the state directly to reach a later phase
 * without playing the earlier ones. The last test covers two stateless helpers, the music choice
 * and the gate for advancing.
 */
#include "frontend/standings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/allocation_counter.h"

namespace {

// A standings record of a race that finished in racer order; earned[r] points to racer r.
orvane_gp_cup_session record_with(const uint8_t earned[8]) {
    orvane_gp_cup_session r;
    std::memset(&r, 0, sizeof r);
    r.mode_word = 0x100;
    r.state = 1;
    r.follow_up = 8;
    // Starting points are 10 + racer number, so a displayed total shows which racer it belongs to.
    for (uint8_t i = 0; i < 8; ++i) {
        r.finish_order[i] = i;
        r.rows[i].racer = i;
        r.rows[i].points_before = uint8_t(10 + i);
        r.rows[i].points_earned = earned[i];
        r.rows[i].points_after = uint8_t(10 + i + earned[i]);
    }
    return r;
}

// Cases with status 0 stand beside the refusals to mark the border: follow-up 7 and 8 pass and 6
// does not, and record state 1 passes and 2 does not.
TEST(StandingsSession, InitRefusals) {
    const uint8_t earned[8] = {};
    struct Case {
        const char* name;
        void (*edit)(orvane_gp_cup_session&);
        int status;
    } const cases[] = {
        {"standings record", [](orvane_gp_cup_session&) {}, 0},
        {"cup complete", [](orvane_gp_cup_session& r) { r.follow_up = 7; }, 0},
        {"mode 0x2200", [](orvane_gp_cup_session& r) { r.mode_word = 0x2200; }, 0},
        {"advanced record", [](orvane_gp_cup_session& r) { r.state = 2; }, 2},
        {"follow-up 6", [](orvane_gp_cup_session& r) { r.follow_up = 6; }, 2},
        {"VS mode", [](orvane_gp_cup_session& r) { r.mode_word = 0x400; }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orvane_gp_cup_session record = record_with(earned);
        c.edit(record);
        orvane_gp_standings_session s;
        // The pattern makes sure that a successful init sets the state itself, and it gives the
        // refusals something to compare against.
        std::memset(&s, 0xA5, sizeof s);
        const orvane_gp_standings_session before = s;
        EXPECT_EQ(orvane_gp_standings_session_init(&s, &record), c.status);
        if (c.status) {
            EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
        } else {
            EXPECT_EQ(s.state, 0u);
            // Racer 3 starts from its points before the race, 10 + 3.
            EXPECT_EQ(s.points_shown[3], 13);
        }
    }
    orvane_gp_standings_session s;
    EXPECT_EQ(orvane_gp_standings_session_init(&s, nullptr), 1);
    EXPECT_EQ(orvane_gp_standings_session_tick(nullptr, 0), 1);
}

TEST(StandingsSession, NobodyEarnedPoints) {
    const uint8_t earned[8] = {};
    const orvane_gp_cup_session record = record_with(earned);
    orvane_gp_standings_session s;
    ASSERT_EQ(orvane_gp_standings_session_init(&s, &record), 0);
    // A position with nothing to award costs one tick, so the cursor equals the number of ticks.
    // After the eighth tick it is past the last position but the state is still 0; the ninth tick
    // makes the change.
    for (int t = 1; t <= 8; ++t) {
        ASSERT_EQ(orvane_gp_standings_session_tick(&s, 0), 0);
        EXPECT_EQ(s.state, 0u);
        EXPECT_EQ(s.award_cursor, t);
    }
    orvane_gp_standings_session_tick(&s, 0);
    EXPECT_EQ(s.state, 1u);
}

// The cursor counts up from last place, so cursor c stands for finish_order[7 - c]. Here cursor 0
// is racer 0 (the player), cursor 1 is racer 7 and cursor 2 is racer 6.
TEST(StandingsSession, PointsArriveOneByOneFromLastPlace) {
    uint8_t earned[8] = {};
    earned[7] = 1;  // last place
    earned[6] = 2;
    orvane_gp_cup_session record = record_with(earned);
    // The player finished last.
    const uint8_t order[8] = {1, 2, 3, 4, 5, 6, 7, 0};
    std::memcpy(record.finish_order, order, 8);
    // Moves the single point from racer 7 to the player. The player's points_after stays at 10,
    // yet 11 is expected below, so the display must count up from the earned points and not copy
    // the final total.
    record.rows[0].points_earned = 1;
    record.rows[7].points_earned = 0;
    orvane_gp_standings_session s;
    ASSERT_EQ(orvane_gp_standings_session_init(&s, &record), 0);
    // Three ticks per point: the player's point on the third.
    orvane_gp_standings_session_tick(&s, 0);
    orvane_gp_standings_session_tick(&s, 0);
    EXPECT_EQ(s.points_shown[0], 10);
    EXPECT_EQ(orvane_gp_standings_session_take_player_point_cue(&s), 0);
    orvane_gp_standings_session_tick(&s, 0);
    EXPECT_EQ(s.points_shown[0], 11);
    EXPECT_EQ(s.points_pending[0], 0);
    EXPECT_EQ(orvane_gp_standings_session_take_player_point_cue(&s), 1);
    // Taking the cue clears it, so one point gives one cue however often it is asked for.
    EXPECT_EQ(orvane_gp_standings_session_take_player_point_cue(&s), 0);
    orvane_gp_standings_session_tick(&s, 0);  // nothing left for the player: next position
    EXPECT_EQ(s.award_cursor, 1);
    // Position 6 is racer 7 (nothing), position 5 racer 6 with two points: six ticks.
    orvane_gp_standings_session_tick(&s, 0);
    EXPECT_EQ(s.award_cursor, 2);
    for (int t = 0; t < 6; ++t) orvane_gp_standings_session_tick(&s, 0);
    // Racer 6 goes from 16 to 18. No cue follows, since cues are raised only for the player's
    // points.
    EXPECT_EQ(s.points_shown[6], 18);
    EXPECT_EQ(orvane_gp_standings_session_take_player_point_cue(&s), 0);
}

TEST(StandingsSession, ConfirmAddsAllPendingPointsNextTick) {
    const uint8_t earned[8] = {9, 6, 4, 3, 2, 1, 0, 0};
    const orvane_gp_cup_session record = record_with(earned);
    orvane_gp_standings_session s;
    ASSERT_EQ(orvane_gp_standings_session_init(&s, &record), 0);
    // Last place earned nothing, so this tick moves the cursor on to 1. The confirm in the next
    // tick sets it back to 0.
    orvane_gp_standings_session_tick(&s, 0);
    orvane_gp_standings_session_tick(&s, 1);
    EXPECT_EQ(s.state, 1u);
    EXPECT_EQ(s.award_cursor, 0);
    // The confirming tick changes only the phase. The points are added one tick later, when racer
    // 0 jumps from 10 to 19.
    EXPECT_EQ(s.points_shown[0], 10);
    orvane_gp_standings_session_tick(&s, 0);
    EXPECT_EQ(s.state, 2u);
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(s.points_shown[r], 10 + r + earned[r]);
        EXPECT_EQ(s.points_pending[r], 0);
    }
}

// The wipe modes a hold of the given input passes through, until the dismiss wait.
std::vector<int> wipe_modes(orvane_gp_standings_session s, int input_tick) {
    // The session is passed by value, so the caller can replay the same starting point with
    // another input. An input_tick of -1 never matches, which means no input at all. The limit of
    // 2000 ticks ends the loop if the wait is never reached.
    std::vector<int> modes;
    for (int t = 0; t < 2000 && s.state != 5; ++t) {
        EXPECT_EQ(orvane_gp_standings_session_tick(&s, t == input_tick), 0);
        if (s.state == 4 && (modes.empty() || modes.back() != s.wipe_mode)) modes.push_back(s.wipe_mode);
    }
    return modes;
}

TEST(StandingsSession, HoldAndWipe) {
    const uint8_t earned[8] = {};
    const orvane_gp_cup_session record = record_with(earned);
    orvane_gp_standings_session s;
    ASSERT_EQ(orvane_gp_standings_session_init(&s, &record), 0);
    s.state = 2;
    // With skip_allowed at 0 the input has no effect: the hold lasts its full 60 ticks and ends on
    // the next one.
    for (int t = 1; t <= 60; ++t) orvane_gp_standings_session_tick(&s, 1);  // skip not allowed
    EXPECT_EQ(s.state, 2u);
    orvane_gp_standings_session_tick(&s, 0);
    EXPECT_EQ(s.state, 4u);
    EXPECT_EQ(s.wipe_mode, 16);
    const orvane_gp_standings_session wiping = s;
    EXPECT_EQ(wipe_modes(wiping, -1), (std::vector<int>{16, 17, 18, 19, 20, 21, 22, 23, 24}));
    // Input during the wipe jumps to the switch to the standings order.
    EXPECT_EQ(wipe_modes(wiping, 5), (std::vector<int>{16, 23, 24}));

    orvane_gp_standings_session held;
    ASSERT_EQ(orvane_gp_standings_session_init(&held, &record), 0);
    held.state = 2;
    // With skipping allowed, one input in the hold goes directly to wipe mode 23 and leaves out 16
    // to 22. The following tick switches the order, and the one after that ends the wipe.
    held.skip_allowed = 1;
    orvane_gp_standings_session_tick(&held, 1);
    EXPECT_EQ(held.state, 4u);
    EXPECT_EQ(held.wipe_mode, 23);
    orvane_gp_standings_session_tick(&held, 0);
    EXPECT_EQ(held.order_switched, 1);
    EXPECT_EQ(held.wipe_mode, 24);
    orvane_gp_standings_session_tick(&held, 0);
    EXPECT_EQ(held.state, 5u);
    orvane_gp_standings_session_tick(&held, 0);
    EXPECT_EQ(held.timer, 1);
    orvane_gp_standings_session_tick(&held, 1);
    EXPECT_EQ(held.state, 3u);
    EXPECT_EQ(held.done, 1);
}

// The bad values lie just outside the valid ranges: states 0 to 5, wipe modes 16 to 24, racers 0
// to 7. The entry is spoiled in finish_order[7] because the cursor starts there, so the first tick
// would use it as an index.
TEST(StandingsSession, TickRefusals) {
    const uint8_t earned[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    const orvane_gp_cup_session record = record_with(earned);
    orvane_gp_standings_session base;
    ASSERT_EQ(orvane_gp_standings_session_init(&base, &record), 0);
    struct Case {
        const char* name;
        void (*edit)(orvane_gp_standings_session&);
    } const cases[] = {
        {"state 6", [](orvane_gp_standings_session& s) { s.state = 6; }},
        {"wipe mode 15", [](orvane_gp_standings_session& s) { s.state = 4; s.wipe_mode = 15; }},
        {"wipe mode 25", [](orvane_gp_standings_session& s) { s.state = 4; s.wipe_mode = 25; }},
        {"finish order entry 8", [](orvane_gp_standings_session& s) { s.record.finish_order[7] = 8; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orvane_gp_standings_session s = base;
        c.edit(s);
        const orvane_gp_standings_session before = s;
        EXPECT_EQ(orvane_gp_standings_session_tick(&s, 1), 2);
        EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
    }
}

// A copied session must behave like the original, which shows that its progress lies in the struct
// and not in hidden shared state. Input falls on ticks 0, 97, 194, 291 and 388, so confirms reach
// more than one phase.
TEST(StandingsSession, CopiesTickAlike) {
    const uint8_t earned[8] = {9, 6, 4, 3, 2, 1, 0, 0};
    const orvane_gp_cup_session record = record_with(earned);
    orvane_gp_standings_session a;
    ASSERT_EQ(orvane_gp_standings_session_init(&a, &record), 0);
    orvane_gp_standings_session b = a;
    allocation_count_begin();
    for (int t = 0; t < 400; ++t) {
        orvane_gp_standings_session_tick(&a, t % 97 == 0);
        orvane_gp_standings_session_tick(&b, t % 97 == 0);
    }
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(StandingsMusicAndGate, Table) {
    // The song depends on the finishing position counted from 0: one for first place, one for
    // positions 1 to 3 and one for the rest.
    const uint16_t songs[8] = {14, 15, 15, 15, 16, 16, 16, 16};
    for (uint8_t p = 0; p < 8; ++p) EXPECT_EQ(orvane_gp_standings_music(p), songs[p]);
    // The gate opens once the first argument exceeds 540, or at once if the second is set.
    EXPECT_EQ(orvane_gp_results_advance_allowed(540, 0), 0);
    EXPECT_EQ(orvane_gp_results_advance_allowed(541, 0), 1);
    EXPECT_EQ(orvane_gp_results_advance_allowed(0, 1), 1);
}

}  // namespace
