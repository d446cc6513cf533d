/*
 * Drives the sky motion functions through Google Test and checks how rules, a per-tick input and a
 * sine table become scroll positions, a road line and transition stages in one orvane_sky_motion
 * state. Calls return 1 on success, 0 when there are no rules and -1 when something is refused,
 * and the refusal checks also compare the state with a copy taken beforehand. Many results exist
 * twice, as whole pixels and as a q16 value that keeps the fraction, so both are checked. Several
 * outputs are drawn from what the previous advance stored, so the number and order of ticks before
 * an expectation is part of that expectation.
 */
#include "race2d/sky_motion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "support/course_actor_payloads.h"

namespace {

// Smallest valid rule set the tests start from before changing single fields. Every layer gets its
// own shift and base positions, so a mix-up between layers shows as a wrong number. A split_line
// of -1 is accepted by validation, while -2 is refused.
orvane_sky_motion_rules base_rules(uint8_t controller = 0) {
    orvane_sky_motion_rules r{};
    r.controller = controller;
    r.layer_shift[0] = 2;
    r.layer_shift[1] = 3;
    r.layer_shift[2] = 4;
    r.layer_mask = 7;
    r.base_x[0] = 10;
    r.base_x[1] = 20;
    r.base_x[2] = 30;
    r.base_y[0] = 40;
    r.base_y[1] = 50;
    r.base_y[2] = 60;
    r.split_line = -1;
    r.layer_source[0] = 0;
    r.layer_source[1] = 1;
    r.layer_source[2] = 2;
    return r;
}

// Sets precise so that the q16 vertical offset is used. The fields left at zero mean no yaw, no
// vertical offset, no flash and no hold.
orvane_sky_motion_input input_at(uint32_t clock) {
    orvane_sky_motion_input in{};
    in.clock = clock;
    in.precise = 1;
    return in;
}

// Compares raw memory, so a change to a field that no expectation names is caught as well.
bool same_bytes(const orvane_sky_motion& a, const orvane_sky_motion& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Fills every byte with a nonzero pattern, so a stray write in a refused call, or a field that
// init forgets to set, does not hide behind a zero.
orvane_sky_motion garbage_state() {
    orvane_sky_motion s;
    std::memset(&s, 0x5A, sizeof s);
    return s;
}

// Google Test builds a new fixture for each test, so state starts zeroed every time. Within a
// test, init and tick work on that same state and results carry over from call to call, which is
// why tests that compare controllers reset it by hand.
class SkyMotion : public testing::Test {
protected:
    std::vector<int32_t> sine = q15_sine_table();
    orvane_sky_motion state{};

    int init(const orvane_sky_motion_rules& rules, const orvane_sky_motion_input& in) {
        return orvane_sky_motion_init(&state, &rules, &in, sine.data(), sine.size());
    }
    int tick(const orvane_sky_motion_rules& rules, const orvane_sky_motion_input& in) {
        return orvane_sky_motion_tick(&state, &rules, &in, sine.data(), sine.size());
    }
};

TEST_F(SkyMotion, WithoutRulesNothingIsTouched) {
    const orvane_sky_motion before = garbage_state();
    state = before;
    const orvane_sky_motion_input in = input_at(5);
    EXPECT_EQ(orvane_sky_motion_init(&state, nullptr, &in, sine.data(), sine.size()), 0);
    EXPECT_EQ(orvane_sky_motion_tick(&state, nullptr, &in, sine.data(), sine.size()), 0);
    EXPECT_EQ(orvane_sky_motion_resolve(&state, nullptr, &in, sine.data(), sine.size(), 0), 0);
    EXPECT_TRUE(same_bytes(state, before));
    // Missing rules are decided before a missing state: this returns 0, while a null state with
    // valid rules returns -1.
    EXPECT_EQ(orvane_sky_motion_init(nullptr, nullptr, &in, nullptr, 0), 0);
}

TEST_F(SkyMotion, MissingStateOrInputIsRefused) {
    const orvane_sky_motion_rules rules = base_rules();
    const orvane_sky_motion_input in = input_at(0);
    EXPECT_EQ(orvane_sky_motion_init(nullptr, &rules, &in, sine.data(), sine.size()), -1);
    EXPECT_EQ(orvane_sky_motion_resolve(nullptr, &rules, &in, sine.data(), sine.size(), 1), -1);
    EXPECT_EQ(orvane_sky_motion_resolve(&state, &rules, nullptr, sine.data(), sine.size(), 1), -1);
}

TEST_F(SkyMotion, RulesOutOfRangeFailEveryResolveAndLeaveTheState) {
    // Each entry spoils one field of an otherwise valid rule set, mostly with the first value past
    // its limit, such as 8 for a controller that may be 0 to 7, or 160 for a split line that may
    // be -1 to 159.
    const std::function<void(orvane_sky_motion_rules&)> breaks[] = {
        [](orvane_sky_motion_rules& r) { r.controller = 8; },
        [](orvane_sky_motion_rules& r) { r.layer_mask = 8; },
        [](orvane_sky_motion_rules& r) { r.blend_mode = 2; },
        [](orvane_sky_motion_rules& r) { r.blend_a = 17; },
        [](orvane_sky_motion_rules& r) { r.blend_b = 17; },
        [](orvane_sky_motion_rules& r) { r.layer_shift[2] = 16; },
        [](orvane_sky_motion_rules& r) { r.split_line = 160; },
        [](orvane_sky_motion_rules& r) { r.split_line = -2; },
        [](orvane_sky_motion_rules& r) { r.split_layer = 3; },
        [](orvane_sky_motion_rules& r) { r.split_shift = 16; },
        [](orvane_sky_motion_rules& r) { r.flash_layer = 3; },
        [](orvane_sky_motion_rules& r) { r.road_mode = 4; },
        [](orvane_sky_motion_rules& r) { r.layer_source[1] = 3; },
    };
    int index = 0;
    for (const auto& change : breaks) {
        // The printed index counts from 0 and names the entry of the list that failed.
        SCOPED_TRACE(index++);
        orvane_sky_motion_rules rules = base_rules();
        change(rules);
        EXPECT_EQ(orvane_sky_motion_rules_valid(&rules), 0);
        const orvane_sky_motion before = garbage_state();
        state = before;
        EXPECT_EQ(orvane_sky_motion_resolve(&state, &rules, nullptr, sine.data(), sine.size(), 1), -1);
        // The null input above is refused even with good rules, so this tick with a complete input
        // is what ties the -1 to the rules.
        const orvane_sky_motion_input in = input_at(0);
        EXPECT_EQ(orvane_sky_motion_tick(&state, &rules, &in, sine.data(), sine.size()), -1);
        EXPECT_TRUE(same_bytes(state, before));
    }
    // Counterpart of the list above: the highest accepted controller, split line, blend weights
    // and road mode must pass together, so a limit that is one too strict fails here.
    orvane_sky_motion_rules edges = base_rules(7);
    edges.split_line = 159;
    edges.blend_a = edges.blend_b = 16;
    edges.road_mode = 3;
    EXPECT_EQ(orvane_sky_motion_rules_valid(&edges), 1);
    EXPECT_EQ(orvane_sky_motion_rules_valid(nullptr), 0);
}

TEST_F(SkyMotion, SineControllersNeedTheFullTable) {
    const orvane_sky_motion_input in = input_at(0);
    for (uint8_t controller = 0; controller <= 7; ++controller) {
        SCOPED_TRACE(int(controller));
        const orvane_sky_motion_rules rules = base_rules(controller);
        // Only these four controllers look up the sine table. The others must run with a null
        // table, and for these four 1023 entries is already one too few.
        const bool needs = controller == 1 || controller == 2 || controller == 4 || controller == 7;
        // Clears what the previous tick left behind. A tick on a zeroed state is accepted without
        // a separate init.
        state = {};
        EXPECT_EQ(orvane_sky_motion_tick(&state, &rules, &in, nullptr, 0), needs ? -1 : 1);
        state = {};
        EXPECT_EQ(orvane_sky_motion_tick(&state, &rules, &in, sine.data(), 1023), needs ? -1 : 1);
        state = {};
        EXPECT_EQ(orvane_sky_motion_tick(&state, &rules, &in, sine.data(), 1024), 1);
    }
}

TEST_F(SkyMotion, InitStartsFromZeroAndCopiesTheRules) {
    orvane_sky_motion_rules rules = base_rules();
    rules.blend_mode = 1;
    rules.blend_a = 9;
    rules.blend_b = 7;
    rules.road_mode = 2;
    rules.split_line = 100;
    rules.split_layer = 1;
    rules.split_shift = 5;
    rules.split_base_x = 3;
    // Starting from garbage shows that init sets the fields itself instead of relying on a zeroed
    // state.
    state = garbage_state();
    orvane_sky_motion_input in = input_at(0);
    // Only the whole-pixel offset is set and vertical_q16 stays 0. The road line therefore becomes
    // 74 + 5 = 79, while its q16 twin stays at 74 * 65536 = 0x4A0000.
    in.vertical = 5;
    ASSERT_EQ(init(rules, in), 1);
    EXPECT_EQ(state.sky_initialized, 1);
    EXPECT_EQ(state.sky_phase, 0);
    EXPECT_EQ(state.sky_horizon_y, 184);
    EXPECT_EQ(state.sky_horizon_q16, 0xB80000);
    EXPECT_EQ(state.sky_elapsed, 0);
    EXPECT_EQ(state.sky_view_layer_mask, 7);
    EXPECT_EQ(state.sky_view_blend_mode, 1);
    EXPECT_EQ(state.sky_view_blend_a, 9);
    EXPECT_EQ(state.sky_view_blend_b, 7);
    EXPECT_EQ(state.sky_road_mode, 2);
    EXPECT_EQ(state.sky_view_layer_source_0, 0);
    EXPECT_EQ(state.sky_view_layer_source_1, 1);
    EXPECT_EQ(state.sky_view_layer_source_2, 2);
    EXPECT_EQ(state.sky_view_split_y, 100);
    EXPECT_EQ(state.sky_view_split_layer, 1);
    EXPECT_EQ(state.sky_view_split_scroll_x, 3);
    EXPECT_EQ(state.sky_view_scroll_x_0, 10);
    EXPECT_EQ(state.sky_view_scroll_x_2_q16, 30 * 65536);
    EXPECT_EQ(state.sky_raw_y1, 50);
    EXPECT_EQ(state.sky_raw_y1_q16, 50 * 65536);
    // The first resolve does not advance: the prior offset stays 0, the road line follows the input.
    EXPECT_EQ(state.sky_prior_vertical_offset, 0);
    EXPECT_EQ(state.sky_view_scroll_y_1, 50);
    EXPECT_EQ(state.sky_road_line, 79);
    EXPECT_EQ(state.sky_prior_road_line, 74);
    EXPECT_EQ(state.sky_road_line_q16, 0x4A0000);
    EXPECT_EQ(state.sky_view_initialized, 1);
    EXPECT_EQ(state.sky_precise_scrolls_valid, 1);
    EXPECT_EQ(state.sky_precise_road_valid, 1);
}

TEST_F(SkyMotion, YawScrollsEachLayerByItsShift) {
    orvane_sky_motion_rules rules = base_rules();
    rules.layer_shift[0] = 4;
    rules.base_x[0] = 100;
    orvane_sky_motion_input in = input_at(0);
    // Yaw is read as a signed 16-bit value, so 0x8000 is -32768. With shift 4 that is -32768 / 16
    // = -2048 pixels, and with shift 3 it is -4096.
    in.yaw = 0x8000;
    ASSERT_EQ(tick(rules, in), 1);
    EXPECT_EQ(state.sky_view_scroll_x_0, 100 - 2048);
    EXPECT_EQ(state.sky_view_scroll_x_0_q16, 100 * 65536 - 0x8000000);
    EXPECT_EQ(state.sky_view_scroll_x_1, 20 - 4096);  // shift 3
    // Truncation toward zero: -1 / 4 is 0.
    in.yaw = 0xFFFF;
    ASSERT_EQ(tick(rules, in), 1);
    EXPECT_EQ(state.sky_view_scroll_x_0, 100);
    EXPECT_EQ(state.sky_view_scroll_x_0_q16, 100 * 65536 - 4096);
    // A scroll beyond 16 bits keeps its low 16 bits.
    rules.layer_shift[0] = 0;
    // -32768 from the base plus -32768 from the yaw is -65536, whose low 16 bits are 0.
    rules.base_x[0] = -32768;
    in.yaw = 0x8000;
    ASSERT_EQ(tick(rules, in), 1);
    EXPECT_EQ(state.sky_view_scroll_x_0, 0);
}

TEST_F(SkyMotion, FlashHidesTheFlashLayerOnlyWhenItIsTwo) {
    orvane_sky_motion_rules rules = base_rules();
    // Hiding layer 1 clears bit 1 of the mask, so 7 becomes 5. The later tick with flash 1 gets 7
    // back, because the mask is taken from the rules again and not from the already reduced state.
    rules.flash_layer = 1;
    orvane_sky_motion_input in = input_at(0);
    in.flash = 2;
    ASSERT_EQ(tick(rules, in), 1);
    EXPECT_EQ(state.sky_view_layer_mask, 5);
    in.flash = 1;
    ASSERT_EQ(tick(rules, in), 1);
    EXPECT_EQ(state.sky_view_layer_mask, 7);
}

TEST_F(SkyMotion, ViewRowsFollowTheVerticalOffsetOfThePreviousAdvance) {
    const orvane_sky_motion_rules rules = base_rules();
    orvane_sky_motion_input in = input_at(0);
    in.vertical = 6;
    // 0x68000 is 6.5, deliberately different from the whole value 6, so the two paths can be told
    // apart.
    in.vertical_q16 = 0x68000;
    ASSERT_EQ(init(rules, in), 1);
    ASSERT_EQ(tick(rules, in), 1);  // still drawn against the start's offset 0
    EXPECT_EQ(state.sky_view_scroll_y_0, 40);
    EXPECT_EQ(state.sky_prior_vertical_offset, 6);
    EXPECT_EQ(state.sky_prior_vertical_offset_q16, 0x68000);
    // The layer row still uses the stored 6, giving 40 - 6 = 34, while the road line already uses
    // the new 2, giving 74 + 2 = 76. vertical_q16 was not changed, so the precise road line is 6.5
    // + 74.
    in.vertical = 2;
    ASSERT_EQ(tick(rules, in), 1);
    EXPECT_EQ(state.sky_view_scroll_y_0, 34);
    EXPECT_EQ(state.sky_view_scroll_y_0_q16, 40 * 65536 - 0x68000);
    EXPECT_EQ(state.sky_road_line, 76);
    EXPECT_EQ(state.sky_prior_road_line, 80);
    EXPECT_EQ(state.sky_road_line_q16, 0x68000 + 0x4A0000);
    // Without precise offsets the byte is used.
    in.precise = 0;
    in.vertical = -3;
    ASSERT_EQ(tick(rules, in), 1);
    EXPECT_EQ(state.sky_prior_vertical_offset_q16, -3 * 65536);
}

TEST_F(SkyMotion, HoldFreezesTheLayersButNotTheViewRows) {
    orvane_sky_motion_rules rules = base_rules(6);
    // Controller 6 moves layer 1 by a sixteenth of the clock, so 160 gives 10 pixels on top of the
    // base 20.
    orvane_sky_motion_input in = input_at(160);
    ASSERT_EQ(init(rules, in), 1);
    const int16_t x1 = state.sky_view_scroll_x_1;
    EXPECT_EQ(x1, 20 + 10);
    in.hold = 1;
    in.clock = 320;
    in.yaw = 0x4000;
    in.vertical = 4;
    // Two held ticks are needed: the first draws with offset 0 and stores 4, and the second draws
    // 40 - 4 = 36. This shows that the stored offset keeps advancing during a hold.
    ASSERT_EQ(tick(rules, in), 1);
    ASSERT_EQ(tick(rules, in), 1);
    EXPECT_EQ(state.sky_view_scroll_x_1, x1);
    EXPECT_EQ(state.sky_raw_y0, 40);
    EXPECT_EQ(state.sky_view_scroll_y_0, 36);
    EXPECT_EQ(state.sky_road_line, 78);
    // After the hold the layer jumps straight to the position for the current clock and yaw, 320 /
    // 16 = 20 and 0x4000 / 8 = 2048, because the drift comes from the clock and not from a count
    // of ticks that ran.
    in.hold = 0;
    ASSERT_EQ(tick(rules, in), 1);
    EXPECT_EQ(state.sky_view_scroll_x_1, 0x4000 / 8 + 20 + 20);
}

TEST_F(SkyMotion, DriftingControllersMoveWithTheClock) {
    orvane_sky_motion_input in = input_at(100);
    ASSERT_EQ(tick(base_rules(1), in), 1);
    // The cosine of 4c reads entry (256 - 400) & 1023 = 880 of the table: -25330.
    EXPECT_EQ(sine[880], -25330);
    // 25330 * 32 / 65536 is about 12.4, and the whole-pixel value drops the fraction toward zero,
    // giving -12 and not -13. The sway below works alike: 32138 * 8 / 65536 is about 3.9 and
    // becomes -3.
    EXPECT_EQ(state.sky_view_scroll_x_0, 10 - 12);
    EXPECT_EQ(state.sky_view_scroll_x_0_q16, 10 * 65536 - 25330 * 32);
    EXPECT_EQ(state.sky_view_scroll_x_1, 20 + 25);
    EXPECT_EQ(state.sky_view_scroll_x_1_q16, 20 * 65536 + 100 * 16384);
    // The sway of layer 1 reads entry 800: -32138.
    EXPECT_EQ(sine[800], -32138);
    EXPECT_EQ(state.sky_raw_y1, 50 - 3);
    EXPECT_EQ(state.sky_raw_y1_q16, 50 * 65536 - 32138 * 8);

    // Controller 7 shares the layer 1 drift of a quarter of the clock, 100 / 4 = 25, but leaves
    // layer 0 at its base.
    state = {};
    ASSERT_EQ(tick(base_rules(7), in), 1);
    EXPECT_EQ(state.sky_view_scroll_x_0, 10);
    EXPECT_EQ(state.sky_view_scroll_x_1, 20 + 25);

    state = {};
    // 100 / 16 is 6.25, so the whole value is 6 and the q16 value keeps the quarter.
    ASSERT_EQ(tick(base_rules(6), in), 1);
    EXPECT_EQ(state.sky_view_scroll_x_1, 20 + 6);
    EXPECT_EQ(state.sky_view_scroll_x_1_q16, 20 * 65536 + 100 * 4096);
}

TEST_F(SkyMotion, ControllerTwoEntersPhaseTwoOnThe1026thAdvance) {
    const orvane_sky_motion_rules rules = base_rules(2);
    orvane_sky_motion_input in = input_at(1000);
    ASSERT_EQ(init(rules, in), 1);
    in.progress_a = 0x81FF;
    ASSERT_EQ(tick(rules, in), 1);
    EXPECT_EQ(state.sky_phase, 0);
    in.progress_a = 0x8200;
    // A resolve without advancing never starts it.
    ASSERT_EQ(orvane_sky_motion_resolve(&state, &rules, &in, sine.data(), sine.size(), 0), 1);
    EXPECT_EQ(state.sky_phase, 0);
    int calls = 0;
    // The first call only starts phase 1. The next 1025 run the elapsed values 0 to 1024, and the
    // last of them enters phase 2 with 1025 stored. The limit of 2000 keeps a transition that
    // never ends from hanging the test.
    while (state.sky_phase < 2 && calls < 2000) {
        ++in.clock;
        ASSERT_EQ(tick(rules, in), 1);
        ++calls;
    }
    EXPECT_EQ(calls, 1026);
    EXPECT_EQ(state.sky_elapsed, 1025);
    EXPECT_EQ(state.sky_transition_clock, in.clock);
    // The far layer stands still and the next one slides with twice the parallax.
    EXPECT_EQ(state.sky_view_scroll_x_0, 10);
    EXPECT_EQ(state.sky_view_scroll_x_1, 1024 / 8 + 20);
    EXPECT_EQ(state.sky_raw_y1, 50 + 1024 / 32);
    in.yaw = 0x800;
    ++in.clock;
    ASSERT_EQ(tick(rules, in), 1);  // phase 2, one tick after the transition
    // The leading 0 is the drift since the transition: one tick is an eighth of a pixel, lost here
    // but present as 8192 in the q16 value. The 128 is the distance covered in phase 1, carried on
    // so that the layer does not jump.
    EXPECT_EQ(state.sky_view_scroll_x_1, 0 + 128 + 2 * (0x800 / 8) + 20);
    EXPECT_EQ(state.sky_view_scroll_x_1_q16, 20 * 65536 + 8192 + 0x800000 + 2 * (0x800 * 65536 / 8));
    EXPECT_EQ(state.sky_raw_y1, 50 + 32);  // entry 8 / 16384 is 0
}

TEST_F(SkyMotion, ControllerThreeWaitsThenDescendsFor7200Ticks) {
    orvane_sky_motion_rules rules = base_rules(3);
    rules.base_y[0] = 352;
    orvane_sky_motion_input in = input_at(0);
    // Bit 0x100 turns on the wait. Ticks 1 to 300 count up in phase 0, and tick 301 switches to
    // phase 1 and restarts the count at 0.
    in.race_mode = 0x100;
    ASSERT_EQ(init(rules, in), 1);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(tick(rules, in), 1);
    EXPECT_EQ(state.sky_phase, 0);
    EXPECT_EQ(state.sky_elapsed, 300);
    ASSERT_EQ(tick(rules, in), 1);
    EXPECT_EQ(state.sky_phase, 1);
    EXPECT_EQ(state.sky_elapsed, 0);
    // These ticks use N = 0 to 3599, so one more is needed to see N = 3600. The drop is 320 pixels
    // over 7200 ticks, so half way it is 160.
    for (int i = 0; i < 3600; ++i) ASSERT_EQ(tick(rules, in), 1);
    ASSERT_EQ(tick(rules, in), 1);  // N = 3600
    EXPECT_EQ(state.sky_raw_y0, 352 - 160);
    for (int i = 0; i < 3600; ++i) ASSERT_EQ(tick(rules, in), 1);  // through N = 7200
    EXPECT_EQ(state.sky_raw_y0, 32);
    EXPECT_EQ(state.sky_elapsed, 7201);
    // Past N = 7200 both the position and the counter stand still, so further ticks cannot push
    // the layer below 32.
    ASSERT_EQ(tick(rules, in), 1);
    EXPECT_EQ(state.sky_raw_y0, 32);
    EXPECT_EQ(state.sky_raw_y0_q16, 0x200000);
    EXPECT_EQ(state.sky_elapsed, 7201);

    // Without the delay bit the descent starts on the first advance.
    state = {};
    in.race_mode = 0;
    ASSERT_EQ(tick(rules, in), 1);
    EXPECT_EQ(state.sky_phase, 1);
}

TEST_F(SkyMotion, ControllerFiveShakesOnceProgressReaches0x8100) {
    const orvane_sky_motion_rules rules = base_rules(5);
    orvane_sky_motion_input in = input_at(7);
    in.progress_b = 0x80FF;
    ASSERT_EQ(tick(rules, in), 1);
    EXPECT_EQ(state.sky_phase, 0);
    in.progress_b = 0x8100;
    ASSERT_EQ(tick(rules, in), 1);
    EXPECT_EQ(state.sky_phase, 1);
    EXPECT_EQ(state.sky_view_scroll_x_1, 20);  // the shake starts with the next tick, as controller 2 does
    // In phase 1 the parity of the clock picks the side: odd adds one pixel to the base 20, even
    // takes one away.
    ASSERT_EQ(tick(rules, in), 1);             // odd clock
    EXPECT_EQ(state.sky_view_scroll_x_1, 21);
    EXPECT_EQ(state.sky_view_scroll_x_1_q16, 21 * 65536);
    in.clock = 8;
    ASSERT_EQ(tick(rules, in), 1);
    EXPECT_EQ(state.sky_view_scroll_x_1, 19);
}

TEST_F(SkyMotion, SunsetHorizonFallsThroughItsStages) {
    const orvane_sky_motion_rules rules = base_rules(4);
    orvane_sky_motion_input in = input_at(0);
    ASSERT_EQ(init(rules, in), 1);
    EXPECT_EQ(state.sky_raw_y2, 184 - 2);
    in.checkpoint = 85;
    for (int i = 0; i < 10; ++i) ASSERT_EQ(tick(rules, in), 1);
    EXPECT_EQ(state.sky_phase, 0);
    EXPECT_EQ(state.sky_horizon_y, 184);
    in.checkpoint = 86;
    // A resolve that does not advance never moves a stage.
    ASSERT_EQ(orvane_sky_motion_resolve(&state, &rules, &in, sine.data(), sine.size(), 0), 1);
    EXPECT_EQ(state.sky_phase, 0);

    // A failed ASSERT inside the lambda leaves only the lambda, and the call limit ends the loop
    // without an error, so the phase has to be checked after each run.
    auto run_until_stage = [&](int stage) {
        int calls = 0;
        while (state.sky_phase < stage && calls < 5000) {
            ASSERT_EQ(tick(rules, in), 1);
            ++calls;
        }
    };
    run_until_stage(2);
    EXPECT_EQ(state.sky_phase, 2);
    EXPECT_EQ(state.sky_horizon_y, 144);
    EXPECT_EQ(state.sky_horizon_q16, 0x900000);
    // Stage 2 waits for lap 1 at checkpoint 86.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(tick(rules, in), 1);
    EXPECT_EQ(state.sky_phase, 2);
    // 0x21 has 1 in its low four bits, which counts as lap 1 and releases stage 2. From here the
    // stages run on to 6 with no further change of input.
    in.lap = 0x21;  // only the low four bits count
    run_until_stage(4);
    EXPECT_EQ(state.sky_phase, 4);
    EXPECT_EQ(state.sky_horizon_y, 48);
    EXPECT_EQ(state.sky_horizon_q16, 0x300000);
    run_until_stage(6);
    EXPECT_EQ(state.sky_phase, 6);
    EXPECT_EQ(state.sky_horizon_y, 32);
    EXPECT_EQ(state.sky_horizon_q16, 0x200000);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(tick(rules, in), 1);
    EXPECT_EQ(state.sky_horizon_y, 32);
    // The far layer shows the horizon of the previous advance; from stage 5 on the split follows it.
    EXPECT_EQ(state.sky_raw_y2, 30);
    EXPECT_EQ(state.sky_raw_y2_q16, 0x200000 - 0x20000);
    // The rules still hold split_line -1 and split_layer 0, so the split row and layer seen here
    // are set by the controller and not copied from the rules.
    EXPECT_EQ(state.sky_view_split_y, 24);
    EXPECT_EQ(state.sky_view_split_layer, 2);
    EXPECT_EQ(state.sky_split_vertical, 1);
    EXPECT_EQ(state.sky_split_scroll_y, 46);
    EXPECT_EQ(state.sky_split_scroll_y_q16, 0x2E0000);
}

// Calls the advance step directly on a hand-made state, so single steps can be checked without
// running the stages before. Three calls only raise the counter; the fourth resets it and moves
// the elapsed count by one.
TEST_F(SkyMotion, SunsetStepsEveryFourthCallInStageOne) {
    orvane_sky_motion s{};
    s.sky_phase = 1;
    s.sky_horizon_y = 184;
    s.sky_horizon_q16 = 0xB80000;
    const orvane_sky_motion_input in = input_at(0);
    for (int call = 1; call <= 3; ++call) {
        orvane_sky_motion_sunset_advance(&s, &in, sine.data());
        EXPECT_EQ(s.sky_transition_counter, call);
        EXPECT_EQ(s.sky_elapsed, 0);
    }
    orvane_sky_motion_sunset_advance(&s, &in, sine.data());
    EXPECT_EQ(s.sky_transition_counter, 0);
    EXPECT_EQ(s.sky_elapsed, 1);
    EXPECT_EQ(s.sky_horizon_y, 184);  // c = 0 reads entry 0
    // c = 31 reaches the quarter wave: 184 - 40.
    s.sky_elapsed = 31;
    // Puts the counter one call before a step, so the next call acts at once.
    s.sky_transition_counter = 3;
    orvane_sky_motion_sunset_advance(&s, &in, sine.data());
    EXPECT_EQ(s.sky_horizon_y, 144);
    EXPECT_EQ(s.sky_horizon_q16, 0x900000);
    EXPECT_EQ(s.sky_phase, 1);
    // The horizon reaches 144 while still in stage 1. It takes one more step to enter stage 2,
    // which also clears the elapsed count for the next stage.
    s.sky_transition_counter = 3;
    orvane_sky_motion_sunset_advance(&s, &in, sine.data());
    EXPECT_EQ(s.sky_phase, 2);
    EXPECT_EQ(s.sky_elapsed, 0);
}

}  // namespace
