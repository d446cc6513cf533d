/*
 * Drives the race official through finish, rescue, drop and wrong-way warning, and compares
 * positions, phases and request bits with literal values. The helper official_race plays the
 * race's part: its tick passes a shared request word to the finish and recovery consumers, lowers
 * the lift height, runs the motion, and takes the reported bits out of the word. Tests set request
 * bits and flags, count ticks and read the record. The later tests cover what refused calls leave
 * unchanged, repeatability, and the functions that derive scale, image, start height and sprite
 * pieces.
 */
#include "race_view/race_official.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A Q15 sine table; only entry 0 = 0 and entry 256 = 32768 matter to the literal positions.
std::vector<int32_t> sine_table() {
    // One full turn is 1024 entries, so the index step is pi / 512. The peak of 32768 does not fit
    // in a signed 16-bit value, hence the 32-bit entries.
    std::vector<int32_t> sine(1024);
    for (int i = 0; i < 1024; ++i) sine[i] = static_cast<int32_t>(std::lround(32768.0 * std::sin(i * M_PI / 512.0)));
    return sine;
}

// The shortest finish used here: 20 ticks in, one wave, one leaving, and a 23rd tick that parks.
// An entry of 19 ticks is refused in a test below, so enter_ticks can't be cut further.
orvane_gp_finish_cirrel_rules short_finish() {
    orvane_gp_finish_cirrel_rules rules{};
    rules.frame_count = 1;
    rules.enter_ticks = 20;
    rules.wave_ticks = 1;
    rules.leave_ticks = 1;
    rules.frames[0] = {21, 0, 22};
    return rules;
}

// The race's side of the official: calls in the race's order, with the driver lowering the
// lift height by lower_step a tick.
struct official_race {
    orvane_gp_cirrel cirrel{};
    // Zeroed steps make a flat hover path, so positions stay put while hovering unless a test
    // fills in steps.
    orvane_gp_cirrel_hover_path hover{};
    std::vector<int32_t> sine = sine_table();
    const orvane_gp_finish_cirrel_rules* rules = nullptr;
    uint16_t requests = 0;
    uint32_t flags = 0;
    int32_t height = 0;
    uint16_t effect = 0;
    int32_t lower_step = 0;

    int tick(uint16_t new_requests = 0) {
        requests |= new_requests;
        // The finish consumer has to run first. It takes bit 0x4000 out of the word even without
        // rules, and the recovery calls refuse a word that still holds that bit.
        if (orvane_gp_finish_cirrel_consume(&cirrel, &requests, rules) != 1) return -1;
        if (orvane_gp_recovery_cirrel_consume(&cirrel, &requests, flags) != 1) return -1;
        // While cirrel_callback is 4 the height is left to the recovery tick below, so lowering
        // can't work against the lift. Otherwise it drops by lower_step and stops at 0, never
        // going negative.
        if (cirrel.cirrel_callback != 4) height = height > lower_step ? height - lower_step : 0;
        if (cirrel.cirrel_phase == 9 &&
            orvane_gp_finish_cirrel_tick(&cirrel, rules, &hover, sine.data()) != 1)
            return -1;
        // The requests were consumed above, so the tick gets an empty word and can't start the
        // same request twice. Bits it wants cleared come back in cirrel_cleared_requests and are
        // taken from the real word afterwards.
        uint16_t empty = 0;
        // The kart's row uses the height from before this tick's lift, in whole rows, so the
        // official trails a rising kart by up to a row.
        const int16_t kart_y = static_cast<int16_t>(140 - (height >> 16));
        if (orvane_gp_recovery_cirrel_tick(&cirrel, &empty, flags, kart_y, &height, &effect, &hover, sine.data()) != 1)
            return -1;
        requests = static_cast<uint16_t>(requests & ~cirrel.cirrel_cleared_requests);
        return 1;
    }
};

TEST(RaceOfficialFinish, ShortFinishArrivesWavesAndParks) {
    official_race race;
    const orvane_gp_finish_cirrel_rules rules = short_finish();
    race.rules = &rules;
    race.requests = 0x4000 | 0x0470 | 0x0800;
    // Consumed directly and not through tick, so that the state before the first motion tick can
    // be checked. The finish also swallows the rescue bits 0x0470, and 0x0800 stays for others.
    ASSERT_EQ(orvane_gp_finish_cirrel_consume(&race.cirrel, &race.requests, &rules), 1);
    EXPECT_EQ(race.requests, 0x0800);
    EXPECT_EQ(race.cirrel.cirrel_phase, 9);
    EXPECT_EQ(race.cirrel.cirrel_inverse_q8, 128);
    EXPECT_EQ(race.cirrel.cirrel_visible & 1, 1);
    // In phase 9 the scale is 65536 / cirrel_inverse_q8, so an inverse of 128 gives 512. A growing
    // inverse means a smaller scale.
    EXPECT_EQ(orvane_gp_cirrel_scale(&race.cirrel), 512);
    EXPECT_EQ(orvane_gp_cirrel_source_state(&race.cirrel), 0xD000);

    // During the 20 entry ticks the inverse goes from 128 to 256, which brings the scale from 512
    // down to 256.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(race.tick(), 1);
    EXPECT_EQ(race.cirrel.cirrel_x, 120);
    EXPECT_EQ(race.cirrel.cirrel_y, 64);
    EXPECT_EQ(race.cirrel.cirrel_inverse_q8, 256);
    EXPECT_EQ(orvane_gp_cirrel_scale(&race.cirrel), 256);
    EXPECT_EQ(race.cirrel.cirrel_art_bank, 21);
    ASSERT_EQ(race.tick(), 1);  // wave
    EXPECT_EQ(race.cirrel.cirrel_counter, 1u);
    ASSERT_EQ(race.tick(), 1);  // leave: shrink back and turn away
    EXPECT_EQ(race.cirrel.cirrel_inverse_q8, 248);
    EXPECT_EQ(race.cirrel.cirrel_x, 128);
    EXPECT_EQ(race.cirrel.cirrel_y, 64);
    EXPECT_EQ(race.cirrel.cirrel_phase, 9);
    ASSERT_EQ(race.tick(), 1);  // the 23rd finish tick parks it
    EXPECT_EQ(race.cirrel.cirrel_phase, 0);
    EXPECT_EQ(race.cirrel.cirrel_visible & 1, 0);
    EXPECT_EQ(race.cirrel.cirrel_x, -128);
    EXPECT_EQ(race.cirrel.cirrel_y, -128);
    EXPECT_EQ(race.cirrel.cirrel_inverse_q8, 261);
    // Parking leaves phase 9, and a finish tick outside that phase fails. This is why
    // official_race calls it in phase 9 only.
    EXPECT_EQ(orvane_gp_finish_cirrel_tick(&race.cirrel, &rules, &race.hover, race.sine.data()), -1);
}

TEST(RaceOfficialFinish, NoRulesClearsOnlyTheFinishBitAndBadRulesFail) {
    orvane_gp_cirrel cirrel{};
    // Holds the finish bit together with rescue bits. Without rules just 0x4000 goes, so the
    // recovery consumer can still take 0x0470.
    uint16_t word = 0x4470;
    ASSERT_EQ(orvane_gp_finish_cirrel_consume(&cirrel, &word, nullptr), 1);
    EXPECT_EQ(word, 0x0470);
    const orvane_gp_cirrel zero{};
    EXPECT_EQ(std::memcmp(&cirrel, &zero, sizeof cirrel), 0);

    orvane_gp_finish_cirrel_rules bad = short_finish();
    bad.enter_ticks = 19;
    word = 0x4000;
    EXPECT_EQ(orvane_gp_finish_cirrel_consume(&cirrel, &word, &bad), -1);
    // The word keeps its finish bit when the rules are refused, so the request isn't lost.
    EXPECT_EQ(word, 0x4000);
    EXPECT_EQ(std::memcmp(&cirrel, &zero, sizeof cirrel), 0);
    EXPECT_EQ(orvane_gp_finish_cirrel_consume(&cirrel, nullptr, &bad), -1);
}

TEST(RaceOfficialRescue, ApproachHoversAndPickUpAtHoverKeepsPosition) {
    official_race race;
    ASSERT_EQ(race.tick(0x0400), 1);
    EXPECT_EQ(race.requests, 0);
    EXPECT_EQ(race.cirrel.cirrel_phase, 1);
    EXPECT_EQ(orvane_gp_cirrel_source_state(&race.cirrel), 0xE000);
    EXPECT_EQ(race.cirrel.cirrel_art_bank, 19);
    // The tick with the request is already the first of the descent. Thirty more make 31, and the
    // next one is the last, which switches the callback from 1 to 2.
    for (int i = 1; i < 31; ++i) ASSERT_EQ(race.tick(), 1);
    EXPECT_EQ(race.cirrel.cirrel_callback, 1u);
    ASSERT_EQ(race.tick(), 1);  // the 32nd descent tick
    EXPECT_EQ(race.cirrel.cirrel_callback, 2u);
    EXPECT_EQ(race.cirrel.cirrel_x, 120);
    EXPECT_EQ(race.cirrel.cirrel_y, 48);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(race.tick(), 1);
    EXPECT_EQ(race.cirrel.cirrel_y, 48);  // a flat hover path

    // A copy of the whole race lets both pick-up bits start from the same hover state.
    official_race plain = race;
    ASSERT_EQ(race.tick(0x0010), 1);
    EXPECT_EQ(race.cirrel.cirrel_phase, 2);
    // 0x0010 carries on from the hover row, 48 + 2 = 50. 0x0020 starts again above the screen at
    // -16, so its first tick ends at -14.
    EXPECT_EQ(race.cirrel.cirrel_y, 50);
    ASSERT_EQ(plain.tick(0x0020), 1);
    EXPECT_EQ(plain.cirrel.cirrel_y, -14);
    EXPECT_EQ(plain.cirrel.cirrel_x, 120);
}

TEST(RaceOfficialRescue, CallOffFliesAwayThenIdles) {
    official_race race;
    ASSERT_EQ(race.tick(0x0400), 1);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(race.tick(), 1);
    ASSERT_EQ(race.tick(0x0200), 1);
    EXPECT_EQ(race.requests, 0);
    EXPECT_EQ(race.cirrel.cirrel_phase, 5);
    int ticks = 1;
    // The limit ends the loop if the phase never returns to 0; the check after it then fails and
    // the test doesn't hang.
    while (race.cirrel.cirrel_phase != 0 && ticks < 100) {
        ASSERT_EQ(race.tick(), 1);
        ++ticks;
    }
    EXPECT_EQ(race.cirrel.cirrel_phase, 0);
    EXPECT_EQ(race.cirrel.cirrel_x, -128);
}

TEST(RaceOfficialRescue, PickUpDescendsWaitsLiftsThenDropSetsDown) {
    official_race race;
    race.effect = 0x010B;
    ASSERT_EQ(race.tick(0x0020), 1);
    EXPECT_EQ(race.cirrel.cirrel_x, 120);
    EXPECT_EQ(race.cirrel.cirrel_y, -14);
    int tick = 1;
    while (race.cirrel.cirrel_y != 88) {
        ASSERT_EQ(race.tick(), 1);
        ++tick;
        ASSERT_LT(tick, 100);
    }
    EXPECT_EQ(tick, 52);  // 2 px a tick from -16, then set to 88
    EXPECT_EQ(race.cirrel.cirrel_retrieval_effect_started, 1);
    // The low byte of the effect word goes from 0x0B to 0x0C on the tick of the grab. The started
    // mark lasts for that one tick.
    EXPECT_EQ(race.effect, 0x010C);
    ASSERT_EQ(race.tick(), 1);
    EXPECT_EQ(race.cirrel.cirrel_retrieval_effect_started, 0);
    // Together with the tick above these are ten ticks of waiting at the kart before the height
    // starts to grow.
    for (int i = 0; i < 9; ++i) {
        ASSERT_EQ(race.tick(), 1);
        EXPECT_EQ(race.height, 0);
    }
    // The lift adds 0x4000 a tick, and 28 * 0x4000 = 0x70000. After that the callback is 0 and the
    // height holds.
    for (int i = 0; i < 28; ++i) ASSERT_EQ(race.tick(), 1);
    EXPECT_EQ(race.height, 0x70000);
    EXPECT_EQ(race.cirrel.cirrel_callback, 0u);
    EXPECT_EQ(race.cirrel.cirrel_art_bank, 20);
    // On the last lift tick the kart's row was taken from 27 * 0x4000 = 0x6C000, whose whole part
    // is 6 and not 7. The official stays 52 rows above it: 140 - 6 - 52 = 82.
    EXPECT_EQ(race.cirrel.cirrel_y, 140 - 6 - 52);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(race.tick(), 1);
    EXPECT_EQ(race.height, 0x70000);

    // The drop also clears a pending wrong-way request.
    race.effect = 0x010E;
    // At 0x8000 a tick the 0x70000 height is gone after 14 ticks, the first of them in the drop
    // tick itself, so the limit of 30 below leaves room.
    race.lower_step = 0x8000;
    ASSERT_EQ(race.tick(0x1000 | 0x0800 | 0x0040), 1);
    EXPECT_EQ(race.requests, 0x0800);
    EXPECT_EQ(race.cirrel.cirrel_phase, 3);
    // The drop clears the low byte of the effect word and keeps the high one.
    EXPECT_EQ(race.effect, 0x0100);
    EXPECT_EQ(race.cirrel.cirrel_art_bank, 20);
    EXPECT_EQ(orvane_gp_cirrel_source_state(&race.cirrel), 0xE002);
    int set_down = 0;
    for (int i = 0; i < 30 && race.cirrel.cirrel_phase == 3; ++i) {
        ASSERT_EQ(race.tick(), 1);
        set_down = i;
    }
    ASSERT_EQ(race.cirrel.cirrel_phase, 4);
    // The coin loss is reported on the tick that ends the drop and is back to 0 on the next, so a
    // reader has to look at it every tick or it is missed.
    EXPECT_EQ(race.cirrel.cirrel_coin_loss_kind, 2);
    EXPECT_GT(set_down, 10);
    int rising = 0;
    while (race.cirrel.cirrel_phase == 4) {
        ASSERT_EQ(race.tick(), 1);
        EXPECT_EQ(race.cirrel.cirrel_coin_loss_kind, 0);
        ++rising;
        ASSERT_LT(rising, 100);
    }
    EXPECT_EQ(rising, 62);  // script 8, 59 waiting ticks, script 9, then script 10 parks
    EXPECT_EQ(race.cirrel.cirrel_x, -128);
    EXPECT_EQ(race.cirrel.cirrel_y, -128);
}

TEST(RaceOfficialWarning, CannotEndInItsFirstTwentyTurns) {
    official_race race;
    race.flags = 0x0400;
    ASSERT_EQ(race.tick(0x1000), 1);
    EXPECT_EQ(race.cirrel.cirrel_phase, 6);
    EXPECT_EQ(orvane_gp_cirrel_scale(&race.cirrel), 512);
    // Flag 0x0400 is the wrong-way state, and request 0x1000 starts the warning. With the flag
    // gone at once, only the minimum length keeps the warning up.
    race.flags = 0;  // the driver turns back at once
    for (int i = 1; i < 20; ++i) {
        ASSERT_EQ(race.tick(), 1);
        EXPECT_EQ(race.cirrel.cirrel_phase, 6) << i;
        // The request stays in the word for the whole warning. It is cleared through
        // cirrel_cleared_requests on the tick that ends it.
        EXPECT_EQ(race.requests, 0x1000);
    }
    ASSERT_EQ(race.tick(), 1);
    EXPECT_EQ(race.cirrel.cirrel_phase, 7);
    EXPECT_EQ(race.cirrel.cirrel_cleared_requests, 0x1000);
    EXPECT_EQ(race.requests, 0);
    EXPECT_EQ(orvane_gp_cirrel_source_state(&race.cirrel), 0xC000);
    int turning = 0;
    while (race.cirrel.cirrel_phase == 7) {
        ASSERT_EQ(race.tick(), 1);
        ++turning;
        ASSERT_LT(turning, 100);
    }
    EXPECT_EQ(turning, 22);
    EXPECT_EQ(race.cirrel.cirrel_visible & 1, 0);
}

TEST(RaceOfficialWarning, HeldWrongWayCyclesPosesAndEndsOnFirstTickWithout) {
    official_race race;
    race.flags = 0x0400;
    ASSERT_EQ(race.tick(0x1000), 1);
    // 300 ticks outlast the 96 values the turn counter may take, so it has to wrap while the
    // warning holds and the pose bank has to stay within 15 to 18.
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(race.tick(), 1);
        ASSERT_EQ(race.cirrel.cirrel_phase, 6);
        ASSERT_LE(race.cirrel.cirrel_warning_turn, 95);
        ASSERT_GE(race.cirrel.cirrel_art_bank, 15);
        ASSERT_LE(race.cirrel.cirrel_art_bank, 18);
    }
    EXPECT_EQ(orvane_gp_cirrel_scale(&race.cirrel), 256);
    race.flags = 0;
    ASSERT_EQ(race.tick(), 1);
    EXPECT_EQ(race.cirrel.cirrel_phase, 7);
    EXPECT_EQ(race.requests, 0);
}

TEST(RaceOfficialWarning, FlagTwentyBlocksItAndCallOffIsDropped) {
    official_race race;
    race.flags = 0x0020 | 0x0400;
    ASSERT_EQ(race.tick(0x1000), 1);
    EXPECT_EQ(race.cirrel.cirrel_phase, 0);
    // A blocked warning leaves its request pending. The next tick has no new request, and the
    // warning starts as soon as flag 0x0020 is gone.
    EXPECT_EQ(race.requests, 0x1000);

    race.flags = 0x0400;
    ASSERT_EQ(race.tick(), 1);
    ASSERT_EQ(race.cirrel.cirrel_phase, 6);
    // A call-off has nothing to end during a warning. It is removed from the word without a change
    // of phase, so it can't act later on.
    ASSERT_EQ(race.tick(0x0200), 1);
    EXPECT_EQ(race.cirrel.cirrel_phase, 6);
    EXPECT_EQ(race.requests, 0x1000);
}

TEST(RaceOfficialWarning, RescueKnocksItAwayAndIsTakenOnceIdle) {
    official_race race;
    race.flags = 0x0400;
    ASSERT_EQ(race.tick(0x1000), 1);
    for (int i = 0; i < 25; ++i) ASSERT_EQ(race.tick(), 1);
    race.flags = 0;
    ASSERT_EQ(race.tick(0x0400), 1);
    EXPECT_EQ(race.cirrel.cirrel_phase, 8);
    EXPECT_EQ(orvane_gp_cirrel_source_state(&race.cirrel), 0x1000);
    // The rescue bit waits in the word while the warning is knocked away in phase 8, and is taken
    // when the official is idle again.
    EXPECT_EQ(race.requests & 0x0400, 0x0400);
    int ticks = 0;
    while (race.cirrel.cirrel_phase != 1) {
        ASSERT_EQ(race.tick(), 1);
        ++ticks;
        ASSERT_LT(ticks, 200);
    }
    EXPECT_GE(ticks, 2);
    EXPECT_EQ(race.requests & 0x0400, 0);
}

// A failing call leaves the record and every word byte-identical.
TEST(RaceOfficialRefusals, FailuresChangeNothing) {
    const std::vector<int32_t> sine = sine_table();
    const orvane_gp_cirrel_hover_path hover{};
    // Fields go straight into a zeroed record, so a case can hold a state that normal ticks would
    // not reach, such as phase 10 or callback 8.
    struct refusal {
        const char* name;
        uint8_t phase;
        uint32_t callback;
        uint32_t counter;
        uint8_t flags;
        uint16_t word;
    };
    std::vector<refusal> cases = {
        {"pick-up during pick-up", 2, 3, 0, 0, 0x0020},
        {"pick-up during drop", 3, 5, 0, 0, 0x0010},
        {"approach while approaching", 1, 1, 5, 0, 0x0400},
        {"approach during pick-up", 2, 0, 0, 0, 0x0400},
        {"drop while approaching", 1, 2, 5, 0, 0x0040},
        {"drop during drop", 3, 5, 0, 0, 0x0040},
        {"phase out of range", 10, 0, 0, 0, 0},
        {"motion routine out of range", 2, 8, 0, 0, 0},
        {"descent counter out of range", 1, 1, 33, 0, 0},
    };
    // Goes through the sixteen single bits; after 0x8000 the cast makes the shifted value 0 and
    // the loop ends. The mask 0xE18F picks nine bits the recovery calls refuse, 0x4000 among them.
    for (uint16_t bit = 1; bit != 0; bit = static_cast<uint16_t>(bit << 1))
        if (bit & 0xE18F) cases.push_back({"error bit", 0, 0, 0, 0, bit});
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(c.word);
        orvane_gp_cirrel cirrel{};
        cirrel.cirrel_phase = c.phase;
        cirrel.cirrel_callback = c.callback;
        cirrel.cirrel_counter = c.counter;
        cirrel.cirrel_flags = c.flags;
        cirrel.cirrel_x = 33;
        cirrel.cirrel_y = 44;
        const orvane_gp_cirrel before = cirrel;
        uint16_t word = c.word;
        int32_t height = 0x12345;
        uint16_t effect = 0x010B;
        EXPECT_EQ(orvane_gp_recovery_cirrel_tick(&cirrel, &word, 0, 100, &height, &effect, &hover, sine.data()), -1);
        EXPECT_EQ(std::memcmp(&cirrel, &before, sizeof cirrel), 0);
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(height, 0x12345);
        EXPECT_EQ(effect, 0x010B);
        // Callback and counter ranges are tested through the tick alone, so cases with callback 8
        // or counter 33 skip the consumer check. The other refusals must come from both calls.
        const bool consume_takes_it = c.callback <= 7 && c.counter <= 32;
        if (consume_takes_it) {
            EXPECT_EQ(orvane_gp_recovery_cirrel_consume(&cirrel, &word, 0), -1);
            EXPECT_EQ(std::memcmp(&cirrel, &before, sizeof cirrel), 0);
            EXPECT_EQ(word, c.word);
        }
    }

    orvane_gp_cirrel cirrel{};
    uint16_t word = 0;
    int32_t height = 0;
    uint16_t effect = 0;
    EXPECT_EQ(orvane_gp_recovery_cirrel_tick(&cirrel, nullptr, 0, 0, &height, &effect, &hover, sine.data()), -1);
    EXPECT_EQ(orvane_gp_recovery_cirrel_tick(&cirrel, &word, 0, 0, nullptr, &effect, &hover, sine.data()), -1);
    EXPECT_EQ(orvane_gp_recovery_cirrel_tick(&cirrel, &word, 0, 0, &height, nullptr, &hover, sine.data()), -1);
    // A descent needs the sine table.
    word = 0x0400;
    EXPECT_EQ(orvane_gp_recovery_cirrel_tick(&cirrel, &word, 0, 0, &height, &effect, &hover, nullptr), -1);
    EXPECT_EQ(word, 0x0400);
    EXPECT_EQ(cirrel.cirrel_phase, 0);
    // A finish tick outside the finish, or past its end.
    const orvane_gp_finish_cirrel_rules rules = short_finish();
    EXPECT_EQ(orvane_gp_finish_cirrel_tick(&cirrel, &rules, &hover, sine.data()), -1);
    cirrel.cirrel_phase = 9;
    // Enter, wave and leave take 22 turns and the 23rd tick parks, so a stored turn of 23 is
    // already past the end.
    cirrel.cirrel_finish_turn = 23;
    const orvane_gp_cirrel before = cirrel;
    EXPECT_EQ(orvane_gp_finish_cirrel_tick(&cirrel, &rules, &hover, sine.data()), -1);
    EXPECT_EQ(std::memcmp(&cirrel, &before, sizeof cirrel), 0);
}

TEST(RaceOfficialDeterminism, ScriptedThousandTicksRepeatByteForByte) {
    auto run = [] {
        official_race race;
        // The steps give dx from -1 to 1 and dy from -2 to 2, so the hover path takes part in the
        // trace, unlike in the tests with a flat one.
        for (int i = 0; i < 16; ++i) race.hover.steps[i] = {i % 3 - 1, (i * 7) % 5 - 2};
        const orvane_gp_finish_cirrel_rules rules = short_finish();
        race.rules = &rules;
        race.effect = 0x000B;
        race.lower_step = 0x4000;
        std::vector<uint8_t> trace;
        // The requests are spaced so that one motion can finish before the next begins: approach,
        // pick-up from the hover and drop, then a warning of 70 ticks, a direct pick-up and drop,
        // and last the finish.
        for (int t = 0; t < 1000; ++t) {
            uint16_t request = 0;
            if (t == 10) request = 0x0400;
            if (t == 80) request = 0x0010;
            if (t == 220) request = 0x0040;
            if (t >= 400 && t < 470) race.flags = 0x0400;
            if (t == 400) request = 0x1000;
            if (t == 470) race.flags = 0;
            if (t == 600) request = 0x0020;
            if (t == 760) request = 0x0040;
            if (t == 990) request = 0x4000;
            EXPECT_EQ(race.tick(request), 1) << t;
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&race.cirrel);
            trace.insert(trace.end(), bytes, bytes + sizeof race.cirrel);
            trace.push_back(static_cast<uint8_t>(race.requests));
            trace.push_back(static_cast<uint8_t>(race.requests >> 8));
            // Height moves in steps of 0x4000 up to 0x70000, so after the shift by 12 it fits in
            // one byte without loss.
            trace.push_back(static_cast<uint8_t>(race.height >> 12));
        }
        // The finish begins at tick 990 and has had ten ticks by the end, half of its 20 entry
        // ticks, so phase 9 must still be running.
        EXPECT_EQ(race.cirrel.cirrel_phase, 9);
        return trace;
    };
    const std::vector<uint8_t> first = run();
    const std::vector<uint8_t> second = run();
    EXPECT_EQ(first, second);
}

TEST(RaceOfficialViews, SourceStateScaleAndImages) {
    orvane_gp_cirrel cirrel{};
    const uint16_t states[10] = {0, 0xE000, 0xE001, 0xE002, 0xE003, 0xE004, 0xC000, 0xC000, 0x1000, 0xD000};
    for (uint8_t p = 0; p < 10; ++p) {
        cirrel.cirrel_phase = p;
        EXPECT_EQ(orvane_gp_cirrel_source_state(&cirrel), states[p]) << int(p);
    }
    EXPECT_EQ(orvane_gp_cirrel_source_state(nullptr), 0);
    EXPECT_EQ(orvane_gp_cirrel_scale(nullptr), 0);

    // Phase 6 shrinks from 512 to 256 between turns 4 and 20, and phase 7 grows back. The values
    // fit an inverse that moves by 8 a turn: at turn 5 it is 136, and 65536 / 136 = 481. Phase 9
    // uses the stored inverse; 0 gives 0 without a division, and 1 gives 65536, which wraps to 0
    // in 16 bits. Other phases give 256 whatever the fields hold.
    const struct {
        uint8_t phase;
        uint16_t turn;
        uint16_t inverse;
        uint16_t scale;
    } scales[] = {
        {6, 0, 0, 512},
        {6, 4, 0, 512},
        {6, 5, 0, 481},
        {6, 20, 0, 256},
        {6, 21, 0, 256},
        {7, 0, 0, 256},
        {7, 15, 0, 481},
        {7, 16, 0, 512},
        {9, 0, 128, 512},
        {9, 0, 261, 251},
        {9, 0, 0, 0},
        {9, 0, 1, 0},
        {1, 50, 7, 256},
        {0, 0, 0, 256},
    };
    for (const auto& s : scales) {
        cirrel.cirrel_phase = s.phase;
        cirrel.cirrel_warning_turn = s.turn;
        cirrel.cirrel_inverse_q8 = s.inverse;
        EXPECT_EQ(orvane_gp_cirrel_scale(&cirrel), s.scale) << int(s.phase) << " " << s.turn << " " << s.inverse;
    }

    // Banks 15 to 28 have images and the rest give 0. Only the low byte counts, so 256 + 19 gives
    // the same image as 19.
    const struct {
        uint32_t bank;
        uint32_t image;
    } images[] = {{0, 0}, {14, 0}, {15, 0x27020}, {18, 0x27023}, {19, 0x27010}, {20, 0x27011}, {21, 0x27030}, {28, 0x27037}, {29, 0}, {255, 0}, {256 + 19, 0x27010}};
    for (const auto& i : images) EXPECT_EQ(orvane_gp_cirrel_image(i.bank), i.image) << i.bank;
}

TEST(RaceOfficialStartSignal, HeightsAndLimits) {
    const std::vector<int32_t> sine = sine_table();
    orvane_gp_cirrel_hover_path hover{};
    // Distinct dy values show which steps have been added up. The dx of 100 would stand out at
    // once if it got into a height.
    for (int i = 0; i < 16; ++i) hover.steps[i] = {100, i};
    int32_t y = 777;
    for (uint32_t tick = 1471; tick <= 1478; ++tick) {
        ASSERT_EQ(orvane_gp_start_cirrel_y(tick, &hover, sine.data(), &y), 1) << tick;
        EXPECT_EQ(y, 45);
    }
    ASSERT_EQ(orvane_gp_start_cirrel_y(1486, &hover, sine.data(), &y), 1);
    // By this tick steps 0, 1 and 2 have been added to the base of 56, while at tick 1479 it is
    // steps 0 and 1.
    EXPECT_EQ(y, 56 + 1 + 2 - 11);
    ASSERT_EQ(orvane_gp_start_cirrel_y(1479, &hover, sine.data(), &y), 1);
    EXPECT_EQ(y, 56 + 1 - 11);
    // Ticks 1730 and 1731 use sine entry 0: y = -16, so none shows.
    EXPECT_EQ(orvane_gp_start_cirrel_y(1731, &hover, sine.data(), &y), 0);
    // Set again because the call before may have written y. The checks from here on return 0 or
    // -1, and y must still be 777 after the last of them.
    y = 777;
    EXPECT_EQ(orvane_gp_start_cirrel_y(1732, &hover, sine.data(), &y), 0);
    EXPECT_EQ(orvane_gp_start_cirrel_y(2629, &hover, sine.data(), &y), 0);
    EXPECT_EQ(orvane_gp_start_cirrel_y(1470, &hover, sine.data(), &y), -1);
    EXPECT_EQ(orvane_gp_start_cirrel_y(2630, &hover, sine.data(), &y), -1);
    // The continuation goes on past 2629, where the plain call fails, and has a limit of its own:
    // 2750 is refused.
    EXPECT_EQ(orvane_gp_start_cirrel_y_hit_continuation(2630, &hover, sine.data(), &y), 0);
    EXPECT_EQ(orvane_gp_start_cirrel_y_hit_continuation(2750, &hover, sine.data(), &y), -1);
    EXPECT_EQ(orvane_gp_start_cirrel_y(1500, nullptr, sine.data(), &y), -1);
    EXPECT_EQ(y, 777);
}

TEST(RaceOfficialSprite, RescuePoseRecord) {
    // Count 3; two tall 8x32 pieces (attr0 high 0x80, attr1 high 0x40), one square 32x32 (0x00, 0x80).
    const std::vector<uint8_t> layout = {
        3, 0,                                // count
        0xF0, 0x80, 0xF8, 0x41, 0x34, 0x12,  // y -16, x field 0x1F8 = -7
        0xF0, 0x80, 0x00, 0x40, 0x35, 0x12,  // y -16, x 0
        0xE0, 0x20, 0xF0, 0x81, 0x36, 0x12,  // y -32, x field 0x1F0 = -15
    };
    orvane_gp_cirrel cirrel{};
    cirrel.cirrel_visible = 1;
    cirrel.cirrel_x = 120;
    cirrel.cirrel_y = 88;
    cirrel.cirrel_art_bank = 20;
    orvane_gp_cirrel_sprite_record out;
    // Filled with a nonzero pattern, so fields the call leaves unwritten don't look like zeros.
    std::memset(&out, 0xAA, sizeof out);
    ASSERT_EQ(orvane_gp_recovery_cirrel_record(&cirrel, layout, &out), 1);
    EXPECT_EQ(out.pose, 1);
    EXPECT_EQ(out.piece_count, 3);
    // y: 88 - 16 + 0 = 72; x: 120 - 4 + (-3) * 256 / 261 = 116 + (-2) = 114.
    EXPECT_EQ(out.pieces[0].y, 72);
    EXPECT_EQ(out.pieces[0].x_low, 114);
    // The low bit added to 0x80 turns on affine drawing for the piece. The low bit of attr1_high
    // is bit 8 of x, clear here because 114 fits in a byte although the layout's x was negative.
    EXPECT_EQ(out.pieces[0].attr0_high, 0x81);
    EXPECT_EQ(out.pieces[0].attr1_high, 0x40);
    EXPECT_EQ(out.pieces[0].attr2, 0x1234);
    EXPECT_EQ(out.pieces[1].x_low, 119);  // 116 + 4 * 256 / 261
    // y: 72 + (-16) * 256 / 261 = 72 - 15 = 57; x: 104 + 1 * 256 / 261 = 104.
    EXPECT_EQ(out.pieces[2].y, 57);
    EXPECT_EQ(out.pieces[2].x_low, 104);
    EXPECT_EQ(out.pieces[2].attr0_high, 0x21);
    EXPECT_EQ(out.pieces[2].attr1_high, 0x80);
    EXPECT_EQ(out.affine[0], 261);
    EXPECT_EQ(out.affine[1], 0);
    EXPECT_EQ(out.affine[2], 0);
    EXPECT_EQ(out.affine[3], 261);

    const orvane_gp_cirrel_sprite_record zero{};
    cirrel.cirrel_visible = 0;
    ASSERT_EQ(orvane_gp_recovery_cirrel_record(&cirrel, layout, &out), 1);
    // An invisible official succeeds with an all-zero record, which also wipes the pieces of the
    // call before.
    EXPECT_EQ(std::memcmp(&out, &zero, sizeof out), 0);
    cirrel.cirrel_visible = 1;
    cirrel.cirrel_art_bank = 21;
    EXPECT_EQ(orvane_gp_recovery_cirrel_record(&cirrel, layout, &out), 0);
    cirrel.cirrel_art_bank = 19;
    std::vector<uint8_t> wrong = layout;
    // Skips the count and two pieces of six bytes to reach the third piece's shape byte. The piece
    // must be square, so a tall one is refused.
    wrong[2 + 6 * 2 + 1] = 0x80;  // the third piece tall
    EXPECT_EQ(orvane_gp_recovery_cirrel_record(&cirrel, wrong, &out), 0);
    // Three pieces need 2 + 3 * 6 = 20 bytes; 10 end inside the second one.
    EXPECT_EQ(orvane_gp_recovery_cirrel_record(&cirrel, std::span<const uint8_t>(layout.data(), 10), &out), 0);
    EXPECT_EQ(orvane_gp_recovery_cirrel_record(nullptr, layout, &out), 0);
}

TEST(RaceOfficialHoverPath, ReadsLittleEndianPairs) {
    // 128 bytes are 16 pairs of 32-bit values, with dx of step i at byte 8 * i and dy four bytes
    // later. Step 15 thus begins at byte 120.
    std::vector<uint8_t> values(128);
    values[0] = 0xFF;
    values[1] = 0xFF;
    values[2] = 0xFF;
    values[3] = 0xFF;  // dx0 = -1
    values[4] = 5;     // dy0 = 5
    values[120] = 7;   // dx15
    orvane_gp_cirrel_hover_path path{};
    ASSERT_EQ(orvane_gp_cirrel_hover_path_read(values.data(), &path), 1);
    EXPECT_EQ(path.steps[0].dx, -1);
    EXPECT_EQ(path.steps[0].dy, 5);
    EXPECT_EQ(path.steps[15].dx, 7);
    EXPECT_EQ(orvane_gp_cirrel_hover_path_read(nullptr, &path), 0);
}

}  // namespace
