/*
 * Closes finished cups into ceremony sessions and checks what follows from them by tick: the
 * songs, the sound cues, the first tick that accepts input, and a small presentation timer. Most
 * tests start from session_for, which turns the shared test cup into a session for a chosen place.
 * The schedule tests pair that session with a stage in which just the trophy delays are filled,
 * then ask for the cues of one tick at a time. Nothing is shared between tests, and the timer test
 * needs no session.
 */
#include "frontend/ceremony_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "support/ceremony_cup.h"

namespace {

// A refusal is recorded with EXPECT_EQ, so the calling test goes on with the zeroed session and
// fails there as well.
orvane_gp_ceremony_session session_for(uint8_t place) {
    const orvane_gp_cup_session cup = ceremony_cup(place);
    orvane_gp_ceremony_session s{};
    EXPECT_EQ(orvane_gp_ceremony_session_init(&s, &cup), 0);
    return s;
}

// make_unique zeroes the rest of the asset, so the schedules below rest on the session and these
// delays alone. The three delays differ, so a delay taken from the wrong index shifts the expected
// ticks.
std::unique_ptr<orvane_gp_ceremony_asset> stage_with_delay(uint8_t delay) {
    auto a = std::make_unique<orvane_gp_ceremony_asset>();
    a->trophy_delays[0] = delay;
    a->trophy_delays[1] = 30;
    a->trophy_delays[2] = 40;
    return a;
}

// Every (tick, cue) pair of ticks 0..2000.
std::vector<std::pair<uint32_t, uint16_t>> cue_schedule(const orvane_gp_ceremony_session& s,
                                                        const orvane_gp_ceremony_asset& stage,
                                                        const uint16_t* voices) {
    std::vector<std::pair<uint32_t, uint16_t>> all;
    // Each tick is asked on its own and nothing is carried over between calls, so a cue that came
    // out on two neighbouring ticks would appear twice in the list and break the comparison.
    for (uint32_t t = 0; t <= 2000; ++t) {
        uint16_t out[ORVANE_CEREMONY_MAX_CUES];
        const uint32_t n = orvane_gp_ceremony_cues_at(&s, &stage, voices, t, out);
        for (uint32_t i = 0; i < n; ++i) all.emplace_back(t, out[i]);
    }
    return all;
}

// The two sessions show how place drives the result. Fourth place leaves the player off the
// podium, while first place puts character 1 on its top spot and changes both the main song and
// the branch.
TEST(CeremonySession, ClosesAFinishedCup) {
    const orvane_gp_ceremony_session s = session_for(3);
    EXPECT_EQ(s.place, 3);
    EXPECT_EQ(s.player_character, 1);
    EXPECT_EQ(s.podium_characters[0], 4);  // racers 3, 5, 6
    EXPECT_EQ(s.podium_characters[1], 6);
    EXPECT_EQ(s.podium_characters[2], 7);
    EXPECT_EQ(s.coin_total, 100);
    EXPECT_EQ(s.rank_grade, 5);
    EXPECT_EQ(s.main_song, 59);
    EXPECT_EQ(s.branch, 11);
    EXPECT_EQ(s.pending[0] + s.pending[1], 2);
    EXPECT_EQ(s.race_centiseconds[3], 6300u);
    EXPECT_EQ(s.course_ids[2], 3u);
    const orvane_gp_ceremony_session w = session_for(0);
    EXPECT_EQ(w.place, 0);
    EXPECT_EQ(w.podium_characters[0], 1);
    EXPECT_EQ(w.main_song, 56);
    EXPECT_EQ(w.branch, 6);
}

// Each case starts from a cup that closes and spoils one thing, so the refusal can only come from
// that change.
TEST(CeremonySession, RefusesUnfinishedOrInconsistentCups) {
    using patch = std::function<void(orvane_gp_cup_session&)>;
    const std::pair<const char*, patch> cases[] = {
        {"race index 2", [](orvane_gp_cup_session& c) { c.race_index = 2; }},
        {"a repeated racer", [](orvane_gp_cup_session& c) { c.finish_order[7] = c.finish_order[0]; }},
        {"racer 8", [](orvane_gp_cup_session& c) { c.finish_order[7] = 8; }},
        {"100 coins", [](orvane_gp_cup_session& c) { c.race_coins[2] = 100; }},
        {"next race follows", [](orvane_gp_cup_session& c) { c.follow_up = ORVANE_GP_FOLLOW_UP_NEXT_RACE; }},
        {"advanced", [](orvane_gp_cup_session& c) { c.state = ORVANE_GP_CUP_ADVANCED; }},
        {"three races scored", [](orvane_gp_cup_session& c) { c.quality_races = 7; }},
        {"Quick Run", [](orvane_gp_cup_session& c) { c.mode_word = 0x210; }},
        {"cup set 2", [](orvane_gp_cup_session& c) { c.catalog = 2; }},
        {"cup 5", [](orvane_gp_cup_session& c) { c.cup = 5; }},
        {"class 3", [](orvane_gp_cup_session& c) { c.engine_class = 3; }},
    };
    for (const auto& [what, change] : cases) {
        orvane_gp_cup_session cup = ceremony_cup(3);
        change(cup);
        orvane_gp_ceremony_session s;
        // The fill pattern shows that a refusal leaves the place untouched: it must still read
        // 0xA5 afterwards.
        std::memset(&s, 0xA5, sizeof s);
        EXPECT_EQ(orvane_gp_ceremony_session_init(&s, &cup), 2) << what;
        EXPECT_EQ(s.place, 0xA5) << what;
    }
    const orvane_gp_cup_session cup = ceremony_cup(3);
    // A null session gives 1, apart from the 2 of an unacceptable cup.
    EXPECT_EQ(orvane_gp_ceremony_session_init(nullptr, &cup), 1);
}

TEST(CeremonySession, RankGrades) {
    const struct {
        uint8_t points;
        int16_t score;
        uint8_t grade;
    } cases[] = {{36, 320, 0}, {14, -121, 7}, {22, 30, 5}, {36, 319, 1}, {28, 100, 3}, {28, 99, 4}, {21, 29, 7}, {15, -120, 7}, {27, 200, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(source_performance_rating(c.points, c.score), c.grade) << int(c.points) << " " << c.score;
}

TEST(CeremonySession, FourthPlaceSongsWaitingAndCues) {
    const orvane_gp_ceremony_session s = session_for(3);
    const auto stage = stage_with_delay(20);
    EXPECT_EQ(orvane_gp_ceremony_song_at(&s, 0), 57);
    EXPECT_EQ(orvane_gp_ceremony_song_at(&s, 1338), 59);
    // Tick 730 is where the winner's main song starts; in fourth place that tick starts nothing
    // and gives 0.
    EXPECT_EQ(orvane_gp_ceremony_song_at(&s, 730), 0);
    EXPECT_EQ(orvane_gp_ceremony_song_at(nullptr, 0), 0);
    EXPECT_EQ(orvane_gp_ceremony_input_tick(&s, stage.get()), 1300u);
    const uint16_t voices[ORVANE_CEREMONY_VOICE_TABLE_SIZE] = {};
    // The last cue comes four times, 21 ticks apart: 1094, 1115, 1136 and 1157. The first four
    // cues fall 243 ticks later than in the winner's schedule.
    const std::vector<std::pair<uint32_t, uint16_t>> want = {{807, 174}, {910, 175}, {926, 175}, {934, 175}, {1094, 101}, {1115, 101}, {1136, 101}, {1157, 101}};
    EXPECT_EQ(cue_schedule(s, *stage, voices), want);
    // A missing voice table gives the same list as a table of zeros, so a zero voice adds no cue.
    EXPECT_EQ(cue_schedule(s, *stage, nullptr), want);
    // An unlock adds cue 110 at A + 325.
    orvane_gp_ceremony_session unlocked = s;
    unlocked.extra_cup_unlocked = 1;
    uint16_t out[ORVANE_CEREMONY_MAX_CUES];
    // The tick is 954 + 325 = 1279, and the unlock cue is the only one there.
    ASSERT_EQ(orvane_gp_ceremony_cues_at(&unlocked, stage.get(), nullptr, 954 + 325, out), 1u);
    EXPECT_EQ(out[0], 110);
}

TEST(CeremonySession, WinnerSchedule) {
    orvane_gp_ceremony_session s = session_for(0);
    const auto stage = stage_with_delay(20);
    EXPECT_EQ(orvane_gp_ceremony_song_at(&s, 0), 55);
    EXPECT_EQ(orvane_gp_ceremony_song_at(&s, 730), 56);
    EXPECT_EQ(orvane_gp_ceremony_input_tick(&s, stage.get()), 1537u);
    uint16_t voices[ORVANE_CEREMONY_VOICE_TABLE_SIZE] = {};
    voices[57 + 1] = 300;  // the player's character 1
    voices[57 + 4] = 400;
    const auto all = cue_schedule(s, *stage, voices);
    // The list must be in tick order because cue_schedule collects it that way. The seven cues of
    // the first loop run from 829 to 829 + 28 * 6 = 997, and the voice at 1315 comes before the
    // last four.
    std::vector<std::pair<uint32_t, uint16_t>> want = {{564, 174}, {667, 175}, {683, 175}, {691, 175}, {720, 156}, {730, 156}, {740, 156}};
    for (uint32_t k = 0; k < 7; ++k) want.emplace_back(829 + 28 * k, 120);
    want.emplace_back(1191, 109);
    want.emplace_back(1315, 300);
    for (uint32_t k = 0; k < 4; ++k) want.emplace_back(1331 + 21 * k, 101);
    EXPECT_EQ(all, want);
    // A roster driver speaking with class 4's voice.
    s.voice_override = 1 + 4;
    uint16_t out[ORVANE_CEREMONY_MAX_CUES];
    // The override holds the class plus one, so 5 selects voices[57 + 4] and the cue changes from
    // 300 to 400 although the player's character is still 1.
    ASSERT_EQ(orvane_gp_ceremony_cues_at(&s, stage.get(), voices, 1315, out), 1u);
    EXPECT_EQ(out[0], 400);
    // Without a stage there are no cues, even at tick 564, where this session otherwise has one.
    EXPECT_EQ(orvane_gp_ceremony_cues_at(&s, nullptr, voices, 564, out), 0u);
}

TEST(CeremonySession, PresentationTimeline) {
    orvane_gp_ceremony_presentation p{};
    // Zero and 3601 are both refused as durations.
    EXPECT_EQ(orvane_gp_ceremony_presentation_init(&p, 2, 3, 0), 0);
    EXPECT_EQ(orvane_gp_ceremony_presentation_init(&p, 3601, 3, 4), 0);
    ASSERT_EQ(orvane_gp_ceremony_presentation_init(&p, 2, 3, 4), 1);
    const struct {
        int press;
        uint32_t state, timer;
    } steps[] = {{0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 2}, {0, 2, 0}, {0, 2, 1}, {1, 3, 0}, {0, 3, 1}, {0, 3, 2}, {0, 3, 3}, {0, 4, 0}, {1, 4, 0}};
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        orvane_gp_ceremony_presentation_tick(&p, steps[i].press);
        EXPECT_EQ(p.state, steps[i].state) << i;
        EXPECT_EQ(p.timer, steps[i].timer) << i;
    }
    // The waiting timer wraps at 60; a skip there does nothing and keeps the timer.
    ASSERT_EQ(orvane_gp_ceremony_presentation_init(&p, 1, 1, 1), 1);
    EXPECT_EQ(orvane_gp_ceremony_presentation_skip(&p), 1);
    EXPECT_EQ(p.state, 2u);
    // Sixty ticks bring the timer back to 0 and the 61st leaves it at 1.
    for (int i = 0; i < 61; ++i) orvane_gp_ceremony_presentation_tick(&p, 0);
    EXPECT_EQ(p.timer, 1u);
    EXPECT_EQ(orvane_gp_ceremony_presentation_skip(&p), 0);
    EXPECT_EQ(p.timer, 1u);
}

}  // namespace
