/*
 * Checks the driver's other art effects: recovery effects with their palette, sparkle and puffs,
 * wheel and bob motion, the finish animation, the finish camera offset and lava smoke. Each group
 * drives its functions tick by tick on small hand-made states and tables, then compares the packed
 * words, counters and frames left behind. Several effects keep their progress in bit fields of one
 * word or byte, so many expected values are spelled out as bit patterns. Puff positions and delays
 * follow from the clock passed in, which makes them repeatable.
 */
#include "race2d/driver_art_effects.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/course_actor_payloads.h"

namespace {

orvane_recovery_fx_asset recovery_rules(int8_t a, int8_t b, int8_t c) {
    orvane_recovery_fx_asset r{};
    r.freeze_steps[0] = a;
    r.freeze_steps[1] = b;
    r.freeze_steps[2] = c;
    // Entry 0 goes into a new puff's starting y; entry 1 is the step added at age 1, as the puff
    // checks below show.
    const int8_t drip[9] = {-6, 1, 2, 3, 4, -1, -2, -3, -4};
    for (int i = 0; i < 9; ++i) r.drip[i] = drip[i];
    return r;
}

TEST(RecoveryFx, CarryWithStages321SetsTheBankFiveTicksAndEndsOnTheSixth) {
    const orvane_recovery_fx_asset rules = recovery_rules(3, 2, 1);
    orvane_recovery_fx_state state{};
    uint16_t word = 0x100;
    ASSERT_EQ(orvane_recovery_fx_request(&state, &rules, &word, 12, 1), 1);
    // The low four bits hold the request, bits 4 to 8 the stage, and the bits from 9 up the ticks
    // left in that stage. A carry thus starts at stage 0 with the 3 ticks of freeze_steps[0], and
    // the old bit 8 is gone.
    EXPECT_EQ(word, 3 * 512 + 12);
    uint16_t palette = 0;
    for (int tick = 1; tick <= 5; ++tick) {
        // Clearing the palette each time proves that each tick sets the bit itself rather than
        // leaving an earlier one in place.
        palette = 0;
        EXPECT_EQ(orvane_recovery_fx_tick(&state, &rules, &word, 0, &palette, 0, 1, 1), 0) << tick;
        EXPECT_EQ(palette, 0x0800) << tick;
        EXPECT_EQ(word & 0x0F, 12) << tick;
    }
    // Stage 0 used ticks 1 to 3 and stage 1 ticks 4 and 5, so stage 2 is waiting with its single
    // tick.
    EXPECT_EQ((word >> 4) & 0x1F, 2);
    EXPECT_EQ(orvane_recovery_fx_tick(&state, &rules, &word, 0, &palette, 0, 1, 1), ORVANE_RECOVERY_FX_CARRY_ENDED);
    // The palette still held 0x0800 from tick 5, so the ending tick has to clear it.
    EXPECT_EQ(palette, 0);
    EXPECT_EQ(word, 0);
    EXPECT_EQ(state.sparkle_trigger, 1);
    // The sparkle runs 1 to 12, then stops.
    std::vector<int> sparkle;
    for (int t = 0; t < 13; ++t) {
        orvane_recovery_fx_tick(&state, &rules, &word, 0, &palette, 0, 1, 1);
        sparkle.push_back(state.sparkle_counter);
    }
    EXPECT_EQ(sparkle, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0}));
}

TEST(RecoveryFx, RequestsRefusalsAndWaterPuffs) {
    const orvane_recovery_fx_asset rules = recovery_rules(3, 2, 1);
    orvane_recovery_fx_state state{};
    uint16_t word = 0x1F5;
    EXPECT_EQ(orvane_recovery_fx_request(&state, &rules, &word, 4, 1), 0);
    // Request 4 is not accepted, and the word keeps its old contents.
    EXPECT_EQ(word, 0x1F5);
    orvane_recovery_fx_asset bad = rules;
    // A stage of zero ticks makes the rules unusable: the request returns 0 and the tick -1.
    bad.freeze_steps[1] = 0;
    EXPECT_EQ(orvane_recovery_fx_request(&state, &bad, &word, 3, 1), 0);
    uint16_t palette = 0x0800;
    EXPECT_EQ(orvane_recovery_fx_tick(&state, &bad, &word, 0, &palette, 0, 1, 1), -1);
    EXPECT_EQ(orvane_recovery_fx_request(&state, &rules, &word, 3, 1), 1);
    // The whole word is replaced here, while the next request, passing 0 as its last argument,
    // changes only the low four bits: 0x1F5 becomes 0x1FB.
    EXPECT_EQ(word, 3);
    word = 0x1F5;
    EXPECT_EQ(orvane_recovery_fx_request(&state, &rules, &word, 11, 0), 1);
    EXPECT_EQ(word, 0x1FB);
    // Airborne while waiting in water keeps only bit 8 and drops the bank request.
    EXPECT_EQ(orvane_recovery_fx_tick(&state, &rules, &word, 0x8000, &palette, 0, 1, 1), 0);
    EXPECT_EQ(word, 0x100);
    EXPECT_EQ(palette, 0);

    word = 0;
    ASSERT_EQ(orvane_recovery_fx_request(&state, &rules, &word, 14, 1), 1);
    EXPECT_EQ(state.puff_timer, 257);
    // Clock 5: x = 5 - 16, y = 10 - 4 - 6, delay 4 + 4.
    EXPECT_EQ(orvane_recovery_fx_tick(&state, &rules, &word, 0, &palette, 5, 1, 1), ORVANE_RECOVERY_FX_PUFF_STARTED);
    EXPECT_EQ(state.puffs[0].x, -11);
    EXPECT_EQ(state.puffs[0].y, 0);
    EXPECT_EQ(state.puffs[0].age, 1);
    EXPECT_EQ(state.puff_delay, 8);
    // The delay of 8 is still running, so no second puff starts and the return is 0, but the
    // existing puff moves and ages.
    EXPECT_EQ(orvane_recovery_fx_tick(&state, &rules, &word, 0, &palette, 6, 1, 1), 0);
    EXPECT_EQ(state.puffs[0].y, 1);  // rise at age 1
    EXPECT_EQ(state.puffs[0].age, 2);
    // Stages run from 0 to 2, one for each freeze_steps entry, so 3 is out of range.
    word = static_cast<uint16_t>((3u << 4) | 12u);  // a carry at stage 3
    EXPECT_EQ(orvane_recovery_fx_tick(&state, &rules, &word, 0, &palette, 6, 1, 1), -1);
}

TEST(ArtMotion, BelowOnePixelTheWheelTurnsOnceThenStops) {
    auto driver = std::make_unique<orvane_driver>();
    orvane_driver_art_motion_table table{};
    // Band b gets period 16 - b, so each band is recognisable by its countdown: 13 for band 3 and
    // 1 for band 15.
    for (int i = 0; i < 16; ++i) table.wheel_periods[i] = static_cast<uint16_t>(16 - i);
    std::vector<int> phases;
    for (int t = 0; t < 5; ++t) {
        // Speed has 16 fraction bits, so 0xFFFF is just under one pixel a tick.
        orvane_driver_art_motion_step(driver.get(), &table, 0xFFFF, 0, 0, 0, 0, 2);
        phases.push_back(driver->wheel_phase);
    }
    EXPECT_EQ(phases, (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_EQ(driver->bob_phase, 1);
    EXPECT_EQ(driver->wheel_bank, 15);
    EXPECT_EQ(driver->wheel_valid, 1);

    // At 3 pixels a tick the period of band 3 (13) restarts the countdown on each turn.
    driver->wheel_countdown = 0;
    orvane_driver_art_motion_step(driver.get(), &table, 3 << 16, 0, 0, 0, 0x0800, 2);
    EXPECT_EQ(driver->wheel_phase, 1);
    EXPECT_EQ(driver->wheel_countdown, 13);
    EXPECT_EQ(driver->wheel_bank, 14);
    // A slower band caps the running countdown.
    orvane_driver_art_motion_step(driver.get(), &table, 15 << 16, 0, 0, 0, 0, 2);
    // Without the cap the countdown would go on from the 13 loaded above.
    EXPECT_EQ(driver->wheel_countdown, 1);
}

TEST(ArtMotion, CellBob) {
    struct row {
        int32_t speed;
        uint32_t flags;
        uint16_t forward;
        uint8_t material;
        uint8_t bob_phase;
        uint32_t clock;
        int expected;
    };
    // The first row is the plain case, a bob of 1 at clock 1; the next three each change one
    // input, speed, flag 0x40 or clock, and get 0. Materials 14 and 0x5C give larger bobs that
    // vary with the inputs, but 0x5C with forward 0x8000 falls back to the plain 1, and material
    // 12 behaves like plain ground.
    const row rows[] = {
        {0x10000, 0, 0, 0, 0, 1, 1},
        {0xA00000, 0, 0, 0, 0, 1, 0},
        {0x10000, 0x40, 0, 0, 0, 1, 0},
        {0x10000, 0, 0, 0, 0, 2, 0},
        {0x10000, 0, 0, 14, 3, 1, 3},
        {0x10000, 0, 0x8000, 0x5C, 3, 1, 1},
        {0x10000, 0, 0, 0x5C, 2, 2, 5},
        {0x10000, 0, 0, 12, 2, 2, 0},
    };
    for (const row& r : rows) {
        auto driver = std::make_unique<orvane_driver>();
        driver->art_initialized = 1;
        driver->wheel_countdown = 5;
        driver->bob_phase = r.bob_phase;
        // The table is null: with the driver already initialised, the bob comes out right without
        // one.
        orvane_driver_art_motion_step(driver.get(), nullptr, r.speed, r.flags, r.forward, r.material, 0, r.clock);
        EXPECT_EQ(driver->cell_bob, r.expected) << r.speed << " " << int(r.material) << " " << r.clock;
    }
    // The race session's other racers bob only on their rate's ticks.
    auto racer = std::make_unique<orvane_driver>();
    orvane_driver_art_motion_table table{};
    table.update_rates[2] = 3;
    racer->art_initialized = 1;
    // A bob of 9 is a marker that none of the rows above produce, so an untouched field can be
    // told from a recomputed one.
    racer->cell_bob = 9;
    orvane_gp_driver_art_motion_step(racer.get(), &table, 0x10000, 0, 0, 0, 0, 5, 2, 2, 0, 0x40, 0);
    EXPECT_EQ(racer->cell_bob, 9);
    // Only the argument after the clock differs from the previous call, 1 instead of 2, and that
    // alone lets the bob update.
    orvane_gp_driver_art_motion_step(racer.get(), &table, 0x10000, 0, 0, 0, 0, 5, 1, 2, 0, 0x40, 0);
    EXPECT_EQ(racer->cell_bob, 1);
    EXPECT_EQ(racer->wheel_valid, 0);  // bit 6 of the race stage holds the wheel
}

TEST(FinishAnimation, RequestAndTableChecks) {
    // A row is a frame, a duration in ticks and the next row; 255 as the next row closes the
    // animation.
    orvane_finish_row rows[2] = {{4, 6, 1}, {33, 0, 255}};
    orvane_finish_schedule table{2, rows};
    uint8_t state = 0x31, timer = 0, flags = 0xFF;
    EXPECT_EQ(orvane_finish_animation_request(&state, &timer, &flags, nullptr), 0);
    EXPECT_EQ(orvane_finish_animation_request(&state, &timer, &flags, &table), 1);
    // The low four bits of the state name the running animation, 2 for the finish, and the high
    // four bits hold the row. The old 0x31 is replaced outright, which resets the row to 0.
    EXPECT_EQ(state, 2);
    // The duration is stored doubled, 6 * 2 = 12, which keeps the lowest bit free for the row
    // index.
    EXPECT_EQ(timer, 12);
    EXPECT_EQ(flags, 0xFD);
    // The finish animation is already running, so a repeated request does not restart it.
    EXPECT_EQ(orvane_finish_animation_request(&state, &timer, &flags, &table), 0);
    state = 0;
    // In order: a frame above 33, a negative duration, a next row outside the two-row table, an
    // untimed row that does not close, and an untimed row before the last. A single fault in any
    // row rejects the whole table at request time.
    orvane_finish_row bad_rows[5][2] = {{{34, 6, 1}, {0, 0, 255}},
                                        {{4, -1, 1}, {0, 0, 255}},
                                        {{4, 6, 2}, {0, 0, 255}},
                                        {{4, 6, 1}, {0, 0, 0}},
                                        {{4, 0, 255}, {0, 0, 255}}};
    for (auto& bad : bad_rows) {
        orvane_finish_schedule t{2, bad};
        EXPECT_EQ(orvane_finish_animation_request(&state, &timer, &flags, &t), -1);
    }
    EXPECT_EQ(state, 0);
    orvane_finish_schedule empty{0, rows};
    EXPECT_EQ(orvane_finish_animation_request(&state, &timer, &flags, &empty), -1);
}

// The frames a finish animation shows tick by tick: each row for its duration, then its next row;
// the closing row holds. Rows past 15 keep their fifth index bit in the timer.
TEST(FinishAnimation, TickStepsThroughTheFrameTable) {
    struct schedule_case {
        const char* name;
        std::vector<orvane_finish_row> rows;
        std::vector<uint8_t> frames;  // after each tick, from the request on
    };
    std::vector<orvane_finish_row> long_rows;
    // Nineteen one-tick rows lead to row 19, so the index has to pass 15 and carry into its fifth
    // bit.
    for (uint8_t i = 0; i < 19; ++i) long_rows.push_back({static_cast<uint8_t>(i % 30), 1, static_cast<uint8_t>(i + 1)});
    long_rows.push_back({33, 0, 255});
    std::vector<uint8_t> long_frames;
    for (uint8_t i = 0; i < 19; ++i) long_frames.push_back(static_cast<uint8_t>(i % 30));
    long_frames.insert(long_frames.end(), {33, 33, 33});
    // In the loop case, row 1 shows frame 2 for two ticks and row 2 shows frame 3 for one, then
    // control returns to row 1: 1, 2, 2, 3, 2, 2, 3.
    const schedule_case cases[] = {
        {"two rows, closing pose held", {{4, 3, 1}, {9, 0, 255}}, {4, 4, 4, 9, 9, 9}},
        {"a loop back to row 1", {{1, 1, 1}, {2, 2, 2}, {3, 1, 1}}, {1, 2, 2, 3, 2, 2, 3}},
        {"a single timed row holds", {{7, 2, 255}}, {7, 7, 7, 7}},
        {"twenty rows, past index 15", long_rows, long_frames},
    };
    for (const schedule_case& c : cases) {
        const orvane_finish_schedule table{static_cast<uint8_t>(c.rows.size()), c.rows.data()};
        uint8_t state = 0, timer = 0, flags = 0, frame = 0xEE;
        ASSERT_EQ(orvane_finish_animation_request(&state, &timer, &flags, &table), 1) << c.name;
        for (size_t t = 0; t < c.frames.size(); ++t) {
            // A tick shows the current row before moving on, so a duration of 3 gives exactly
            // three ticks of that frame, the first right after the request.
            ASSERT_EQ(orvane_finish_animation_tick(&state, &timer, &frame, &table), 1) << c.name << " tick " << t;
            EXPECT_EQ(frame, c.frames[t]) << c.name << " tick " << t;
            // The animation stays marked as running even while its closing pose is held.
            EXPECT_EQ(state & 0x0F, 2) << c.name;
        }
    }

    orvane_finish_row rows[2] = {{4, 2, 1}, {9, 0, 255}};
    orvane_finish_schedule table{2, rows};
    uint8_t state = 0x08, timer = 6, frame = 5;
    EXPECT_EQ(orvane_finish_animation_tick(&state, &timer, &frame, nullptr), 0);
    EXPECT_EQ(orvane_finish_animation_tick(&state, &timer, &frame, &table), 0) << "a contact animation is left alone";
    EXPECT_EQ(state, 0x08);
    EXPECT_EQ(timer, 6);
    EXPECT_EQ(frame, 5);
    state = 0x22;  // row 2 of a two-row table
    EXPECT_EQ(orvane_finish_animation_tick(&state, &timer, &frame, &table), -1);
    // The state is valid again, so the -1 below can come only from the frame of 34.
    state = 0x02;
    rows[0].art_frame = 34;
    EXPECT_EQ(orvane_finish_animation_tick(&state, &timer, &frame, &table), -1) << "a malformed table";
    EXPECT_EQ(orvane_finish_animation_tick(nullptr, &timer, &frame, &table), -1);
}

TEST(FinishCamera, TurnsTheOffsetByTheAngle) {
    const std::vector<int32_t> sine = q15_sine_table();
    orvane_finish_camera_view view{100 << 16, 50 << 16, 0x4000, 10, 4};
    int32_t x = 0, y = 0;
    // Angle 0x4000: S = 32768, C = 0.
    orvane_finish_camera_position(&x, &y, &view, sine.data());
    // S is 1.0 in Q15, and halving it gives half a pixel in 16.16 for each unit of offset. The
    // last field, 4, moves x by 2 pixels, and the 10 moves y by 5.
    EXPECT_EQ(x, (100 << 16) + 4 * 32768 / 2);
    EXPECT_EQ(y, (50 << 16) + 10 * 32768 / 2);
    // A zero offset leaves nothing to turn, so the base position comes back unchanged at any
    // angle.
    view.u = view.v = 0;
    view.angle = 0x1234;
    orvane_finish_camera_position(&x, &y, &view, sine.data());
    EXPECT_EQ(x, 100 << 16);
    EXPECT_EQ(y, 50 << 16);
}

TEST(LavaSmoke, PuffsStartAtLeastFiveTicksApartAndLiveFourteen) {
    orvane_lava_smoke_state state{};
    state.timer = 181;
    std::vector<uint32_t> starts;
    for (uint32_t clock = 0; clock < 60; ++clock)
        if (orvane_lava_smoke_tick_eligible(&state, clock, 1)) starts.push_back(clock);
    // ASSERT stops the test here, since the checks below read the list by index.
    ASSERT_GE(starts.size(), 3u);
    for (size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i] - starts[i - 1], 5u);
    // Clock 0 starts the first: x -16, y 0xF0 (-16), next delay 4 -> the next on clock 5.
    EXPECT_EQ(starts[0], 0u);
    EXPECT_EQ(starts[1], 5u);

    orvane_lava_smoke_state one{};
    // One tick left on the timer is still enough to start a puff.
    one.timer = 1;
    ASSERT_EQ(orvane_lava_smoke_tick_eligible(&one, 3, 1), 1);
    EXPECT_EQ(one.puffs[0].x, -13);
    EXPECT_EQ(one.puffs[0].y, -10);  // (6 | 0xF0) as a signed byte
    int ticks = 0;
    // The timer has run out by now, yet later ticks must go on ageing the puff until its slot is
    // free again.
    while (one.puffs[0].age != 0) {
        orvane_lava_smoke_tick_eligible(&one, 0, 1);
        ++ticks;
    }
    EXPECT_EQ(ticks, 14);
    EXPECT_EQ(orvane_lava_smoke_tick_eligible(&one, 0, 1), 0);

    // Four slots taken: no puff, and the delay restarts all the same.
    orvane_lava_smoke_state full{};
    full.timer = 10;
    // Age 2 is far from the end of a puff's life, so this tick frees no slot.
    for (orvane_effect_puff& p : full.puffs) p.age = 2;
    EXPECT_EQ(orvane_lava_smoke_tick_eligible(&full, 1, 1), 0);
    EXPECT_EQ(full.puff_delay, 8);
}

}  // namespace
