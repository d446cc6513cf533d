// The rival step, the Battle draw cap and the race voices, on fixture.pack's course.
#include <gtest/gtest.h>

#include "gp_session_kit.h"
#include "gp2d/gp_session.h"
#include "support/fixture_pack.h"

namespace {

// The course's rules are copied before the arena changes, so a Battle session doesn't alter the
// rules other tests share. With arena set, the session starts with four racers and roster mode
// 0x800.
std::unique_ptr<orvane_gp_race_session> ready_session(gp_session_course* c, bool arena = false) {
    orvane_race_rules rules = *c->course->rules;
    if (arena) {
        rules.setup.route_mode = 3;
        rules.setup.progress_mode = 3;
        rules.setup.lap_count = 0;
        rules.start_grid_count = 4;
    }
    auto s = gp_new_session();
    EXPECT_EQ(orvane_gp_race_session_init(s.get(), &rules, c->slot), 0);
    return s;
}

// Each filled value names its own entry, so a sound number in an event tells which entry was read:
// 1022 can only be entry 54.
orvane_hazard_sound_rules voice_table() {
    orvane_hazard_sound_rules t{};
    for (int i = 0; i < 32; ++i) {
        t.hazard_songs[1][i] = static_cast<int16_t>(1000 + i);  // entries 32 to 63
        t.hazard_songs[2][i] = static_cast<int16_t>(2000 + i);  // entries 64 to 95
    }
    return t;
}

// The roster keeps a pointer to this table, so it has static storage and outlives each session.
const orvane_hazard_sound_rules kVoices = voice_table();

}  // namespace

TEST(GpSessionRivals, BattleDrawCap) {
    struct row {
        const char* name;
        uint16_t green_tags[4];
        uint16_t red_tags[3];
        int32_t cap;
    };
    // The cap starts at 8 and drops by one for each shell that counts. The first row has four,
    // giving 4; in the second the green and one of the two reds count, giving 6.
    const row rows[] = {
        {"three orbiting greens and a red in flight", {0x8401, 0x8401, 0x8401, 0}, {0x8402, 0, 0}, 4},
        {"a dropped green counts, a Nettik shell does not", {0x8001, 0, 0, 0}, {0x8403, 0x8002, 0}, 6},
        {"nothing out", {0, 0, 0, 0}, {0, 0, 0}, 8},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto roster = std::make_unique<orvane_gp_race_roster>();
        roster->racer_count = 4;
        for (int i = 0; i < 4; ++i) {
            roster->green_shells[i].shell.body_tag = r.green_tags[i];
            roster->green_shells[i].shell.active = r.green_tags[i] != 0;
        }
        for (int i = 0; i < 3; ++i) {
            roster->red_shells[i].shell.body_tag = r.red_tags[i];
            roster->red_shells[i].shell.active = r.red_tags[i] != 0;
        }
        roster->green_shells[10].shell.body_tag = 0x8401;  // not active: not counted
        EXPECT_EQ(battle_item_strength_threshold(roster.get()), r.cap);
    }
}

TEST(GpSessionRivals, BattlePlansEveryEighthTickPerRacer) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto s = ready_session(c, true);
    ASSERT_EQ(s->roster.mode, 0x800);
    // Static because the session points to it after the assignment below. It starts as a copy of
    // the session's own odds, so only the navigation values differ.
    static orvane_gp_battle_odds odds;
    odds = *s->battle_odds;
    const uint16_t nav[6] = {64, 32, 0x2000, 0x6000, 2, 32};
    std::memcpy(odds.navigation, nav, sizeof nav);
    s->battle_odds = &odds;
    orvane_gp_racer& r = s->roster.racers[3];
    // A recognisable target is planted first: if the racer's turn to plan hasn't come, (1, 2) must
    // still be there.
    r.target_valid = 1;
    r.target_x = 1;
    r.target_y = 2;
    s->scene_clock = 18;  // 2 modulo 8: racer 3 keeps its target
    ASSERT_EQ(plan_battle_rivals(s.get()), 0);
    EXPECT_EQ(r.target_x, 1);
    EXPECT_EQ(r.target_y, 2);
    s->scene_clock = 19;  // 3 modulo 8: it plans again, toward an item box
    ASSERT_EQ(plan_battle_rivals(s.get()), 0);
    EXPECT_EQ(r.target_valid, 1);
    // Targets are whole pixels while positions are 16.16, hence the division. The planner falls
    // back to the racer's own position, so a different target shows that it found something to aim
    // at.
    const bool own = r.target_x == r.position_x_q16 / 65536 && r.target_y == r.position_y_q16 / 65536;
    EXPECT_FALSE(own);

    // Holding an item, with no other racer holding balloons: no box is a target, so the racer
    // stays on its own position with no speed cap.
    r.item_slot.item = 0x1007;
    for (uint32_t k = 0; k < 4; ++k)
        if (k != 3) s->roster.racers[k].balloons = 0;
    // The scene clock is still 19, so racer 3 plans again in this call.
    ASSERT_EQ(plan_battle_rivals(s.get()), 0);
    EXPECT_EQ(r.target_x, r.position_x_q16 / 65536);
    EXPECT_EQ(r.target_y, r.position_y_q16 / 65536);
    EXPECT_EQ(r.target_speed_cap, 0);
}

TEST(GpSessionRivals, LapTimes) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto s = ready_session(c);
    ASSERT_EQ(s->setup.setup.lap_count, 3);
    struct row {
        uint8_t racer;
        // The high byte counts laps from 0x80. Going from 0x8100 to 0x8200 completes lap 2, which
        // belongs in position 1.
        uint16_t before, after;
        uint32_t flags;
        int slot;  // lap time position written, or -1
    };
    const row rows[] = {
        {2, 0x8100, 0x8200, 0, 1},       // lap 2 of 3 done: recorded
        {3, 0x8000, 0x8100, 0, -1},      // lap 1 of 3: nothing
        {4, 0x8000, 0x8100, 0x8000, 0},  // a human-driven racer records every lap
        {5, 0x8200, 0x8200, 0, -1},      // no progress
    };
    // Rivals 1 to 7 use index racer - 1, here and in the lap time arrays; racer 0 has no entry.
    uint16_t before[7] = {};
    for (const row& r : rows) {
        before[r.racer - 1] = r.before;
        s->roster.racers[r.racer].max_progress = r.after;
        s->roster.racers[r.racer].flags = r.flags;
        s->lap_times.starts[r.racer - 1] = 1000;
    }
    s->race_clock.clock = 71000;  // 70000 centiseconds after the starts: capped
    record_rival_lap_times(s.get(), before);
    for (const row& r : rows) {
        SCOPED_TRACE(r.racer);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(s->lap_times.times[r.racer - 1][i], i == r.slot ? 59999 : 0);
        // The start moves to the current clock only when a time is recorded. Racer 3 completes a
        // lap without a record and keeps 1000.
        EXPECT_EQ(s->lap_times.starts[r.racer - 1], r.slot >= 0 ? 71000u : 1000u);
    }
}

TEST(GpSessionRivals, OneRivalStepOnTheCourse) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto s = ready_session(c);
    EXPECT_EQ(tick_rivals(s.get()), 0);
    EXPECT_EQ(s->roster.cpu_items_enabled, 1);
    EXPECT_EQ(s->roster.cpu_item_clock, s->scene_clock);
}

TEST(GpSessionVoices, QueueAndOvertaking) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto s = ready_session(c);
    s->roster.hazard_sound_rules = &kVoices;
    orvane_gp_racer& two = s->roster.racers[2];
    two.character = 5;
    two.display_character = 0;
    two.status_word = 0x10;  // full size
    two.position_x_q16 = s->roster.racers[0].position_x_q16;
    two.position_y_q16 = s->roster.racers[0].position_y_q16;
    // The 5 is the wait in ticks: four calls are silent and the fifth speaks. The entry is then
    // kept with a wait of 60 and argument 2, and when that runs out the player's voice sounds and
    // the queue empties.
    s->roster.voice_queue[0] = {2, 5, 1};
    s->roster.voice_count = 1;
    for (int tick = 0; tick < 4; ++tick) {
        ASSERT_EQ(tick_race_voices(s.get(), 2), 1);
        EXPECT_EQ(s->event_count, 0);
    }
    ASSERT_EQ(tick_race_voices(s.get(), 2), 1);
    ASSERT_EQ(s->event_count, 1);
    EXPECT_EQ(s->events[0].sound, 1000 + 4 * 5 + 2);  // entry 32 + 4c + 2n + s
    EXPECT_EQ(s->events[0].level, 256);
    EXPECT_EQ(s->events[0].kind, 4);
    ASSERT_EQ(s->roster.voice_count, 1);
    EXPECT_EQ(s->roster.voice_queue[0].cue, 60);
    EXPECT_EQ(s->roster.voice_queue[0].argument, 2);
    for (int tick = 0; tick < 59; ++tick) ASSERT_EQ(tick_race_voices(s.get(), 2), 1);
    EXPECT_EQ(s->event_count, 1);
    ASSERT_EQ(tick_race_voices(s.get(), 2), 1);
    ASSERT_EQ(s->event_count, 2);
    const orvane_gp_racer& player = s->roster.racers[0];
    // A nonzero display_character is one more than the character shown; zero means the racer's own
    // character.
    const int c0 = (player.display_character ? player.display_character - 1 : player.character) & 7;
    EXPECT_EQ(s->events[1].sound, 2000 + 2 * c0 + ((player.status_word & 0x10) ? 0 : 1));
    EXPECT_EQ(s->roster.voice_count, 0);

    // Overtaking: the first call remembers the rank; falling back two places makes the racer
    // now one place ahead speak.
    s->event_count = 0;
    s->roster.racers[0].rank_slot = 2;
    ASSERT_EQ(tick_race_voices(s.get(), 1), 1);
    EXPECT_EQ(s->event_count, 0);
    s->roster.racers[0].rank_slot = 6;
    // Rank slots go up by two per place, so slot 6 is index 3 in the standings and the racer one
    // place ahead is at index 2.
    s->roster.standings[2] = 2;
    ASSERT_EQ(tick_race_voices(s.get(), 1), 1);
    ASSERT_EQ(s->event_count, 1);
    EXPECT_EQ(s->events[0].sound, 2016 + 2 * 5);  // entry 80 + 2c + s
    EXPECT_EQ(s->events[0].kind, 4);
    ASSERT_EQ(tick_race_voices(s.get(), 1), 1);  // no change in rank: silent
    EXPECT_EQ(s->event_count, 1);

    s->roster.hazard_sound_rules = nullptr;
    // Without the sound rules the step fails with 0.
    EXPECT_EQ(tick_race_voices(s.get(), 3), 0);
}
