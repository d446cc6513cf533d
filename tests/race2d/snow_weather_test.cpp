/*
 * Drives the snow weather through plain calls: build a rule set, init a state, tick it with camera
 * input and a sine table, then read the flakes and their render entries. Init and tick return -1
 * for refused input, 0 when no weather runs and 1 when it does. A tick judges camera movement
 * against the tick before, so the tests keep one input alive and change its position step by step.
 * Passing no random state makes the draws 0, which fixes the tick and place of each spawn.
 */
#include "race2d/snow_weather.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/allocation_counter.h"
#include "support/course_actor_payloads.h"

namespace {

// The enable flag follows the count, because a mismatch between the two is refused. The stage
// choices cycle through 0 to 3, the values that init accepts.
orvane_snow_weather_rules snowing(uint8_t count) {
    orvane_snow_weather_rules r{};
    r.enabled = count ? 1 : 0;
    r.particle_count = count;
    for (int i = 0; i < 16; ++i) r.stage_choices[i] = static_cast<uint8_t>(i & 3);
    return r;
}

// The table is built on the first call and then shared, so its allocation happens once, outside
// any later counting window.
const std::vector<int32_t>& sine() {
    static const std::vector<int32_t> table = q15_sine_table();
    return table;
}

TEST(SnowWeather, InvalidRulesFailInitAndTick) {
    orvane_snow_weather_rules cases[3] = {snowing(3), snowing(3), snowing(3)};
    cases[0].particle_count = 0;  // enable 1 with no flakes
    cases[1].enabled = 0;         // flakes without enable
    // One choice above 3 among the sixteen is enough to refuse the whole rule set.
    cases[2].stage_choices[5] = 4;
    for (const orvane_snow_weather_rules& r : cases) {
        orvane_snow_weather state{};
        EXPECT_EQ(orvane_snow_weather_init(&state, &r, 0, 0, 0), -1);
        EXPECT_EQ(state.initialized, 0);
        const orvane_snow_input in{};
        EXPECT_EQ(orvane_snow_weather_tick(&state, &r, &in, sine().data(), sine().size(), nullptr), -1);
    }
    const orvane_snow_weather_rules good = snowing(3);
    EXPECT_EQ(orvane_snow_weather_init(nullptr, &good, 0, 0, 0), -1);
}

TEST(SnowWeather, DisabledOrAbsentWeatherNeverMoves) {
    orvane_snow_weather state{};
    const orvane_snow_input in{};
    EXPECT_EQ(orvane_snow_weather_init(&state, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(orvane_snow_weather_tick(&state, nullptr, &in, sine().data(), sine().size(), nullptr), 0);
    const orvane_snow_weather_rules r = snowing(4);
    // The last argument 0 withholds the weather: init returns 0 but still publishes a valid render
    // list of 4 entries, and the later tick leaves the flakes inactive.
    EXPECT_EQ(orvane_snow_weather_init_allowed(&state, &r, 0, 0, 0, 0), 0);
    EXPECT_EQ(state.render_count, 4);
    EXPECT_EQ(state.render_valid, 1);
    EXPECT_EQ(orvane_snow_weather_tick(&state, &r, &in, sine().data(), sine().size(), nullptr), 0);
    EXPECT_EQ(state.flakes[0].active, 0);
    // A short sine table fails an enabled weather before anything changes.
    ASSERT_EQ(orvane_snow_weather_init(&state, &r, 0, 0, 0), 1);
    EXPECT_EQ(orvane_snow_weather_tick(&state, &r, &in, sine().data(), 1023, nullptr), -1);
    EXPECT_EQ(orvane_snow_weather_tick(&state, &r, &in, nullptr, 1024, nullptr), -1);
    EXPECT_EQ(state.flakes[0].phase, 0);
}

TEST(SnowWeather, FlakeISpawnsOnTickIPlusOne) {
    const orvane_snow_weather_rules r = snowing(12);
    orvane_snow_weather state{};
    ASSERT_EQ(orvane_snow_weather_init(&state, &r, 0, 0, 0), 1);
    EXPECT_EQ(state.flakes[5].y, -16 * 65536);
    // Without a random state every draw is 0: flakes appear at x 0, where none leaves the screen.
    const orvane_snow_input in{};
    for (uint32_t tick = 1; tick <= 12; ++tick) {
        ASSERT_EQ(orvane_snow_weather_tick(&state, &r, &in, sine().data(), sine().size(), nullptr), 1);
        // Flake i is active once tick exceeds i: after tick 1 only flake 0, after tick 12 all
        // twelve.
        for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(state.flakes[i].active, i < tick ? 1 : 0) << tick << " " << i;
    }
    EXPECT_EQ(state.render[11].shown, 1);
    // Kind from entry 0 of the standing-still table (kind 0): base 16, minus 8.
    EXPECT_EQ(state.flakes[11].kind, 0);
    EXPECT_EQ(state.flakes[11].y, 8 * 65536);  // spawned this tick, not fallen yet
    // Flake 10 spawned on tick 11 and has fallen for one tick, by 0x4800, or 0.28125 pixel.
    EXPECT_EQ(state.flakes[10].y, 8 * 65536 + 0x4800);
}

TEST(SnowWeather, FlakesTenAndElevenWaitWhileTheCameraMoves) {
    const orvane_snow_weather_rules r = snowing(12);
    orvane_snow_weather state{};
    ASSERT_EQ(orvane_snow_weather_init(&state, &r, 0, 0, 0), 1);
    orvane_snow_input in{};
    for (int tick = 1; tick <= 20; ++tick) {
        // With a still camera these two would spawn on ticks 11 and 12. Moving 4 pixels on each of
        // 20 ticks carries the test well past both.
        in.camera_x += 4 * 65536;  // sideways at yaw 0
        ASSERT_EQ(orvane_snow_weather_tick(&state, &r, &in, sine().data(), sine().size(), nullptr), 1);
        EXPECT_EQ(state.flakes[10].active, 0) << tick;
        EXPECT_EQ(state.flakes[11].active, 0) << tick;
    }
    // Without a random state the new delay is 0: one still tick spawns both.
    ASSERT_EQ(orvane_snow_weather_tick(&state, &r, &in, sine().data(), sine().size(), nullptr), 1);
    EXPECT_EQ(state.flakes[10].active, 1);
    EXPECT_EQ(state.flakes[11].active, 1);
}

TEST(SnowWeather, IntegerY200RendersAsMinus56) {
    const orvane_snow_weather_rules r = snowing(2);
    orvane_snow_weather state{};
    ASSERT_EQ(orvane_snow_weather_init(&state, &r, 0, 0, 0), 1);
    // The fields are set by hand and only the snapshot runs, so the values read below come from
    // the conversion alone, with no fall or spawn mixed in.
    state.flakes[1].y = 200 * 65536;
    state.flakes[1].x = 0x1234567;
    state.flakes[1].kind = 2;
    state.flakes[1].active = 1;
    state.flakes[1].flags = 1;
    orvane_snow_weather_snapshot(&state, &r, 1);
    const orvane_snow_render_entry& e = state.render[1];
    EXPECT_EQ(e.y, 200);
    // The integer y is taken as a byte and moved up one 256-pixel turn: 200 - 256 = -56.
    EXPECT_EQ(e.y_q16, -56 * 65536);
    EXPECT_EQ(e.x, 0x23);
    // Bits above the low 24 are dropped, so 0x1234567 wraps to 0x234567, whose integer part is
    // 0x23.
    EXPECT_EQ(e.x_q16, 0x234567);
    EXPECT_EQ(e.size, 1);
    EXPECT_EQ(e.blink, 1);  // odd flake, parity 1, visible
    EXPECT_EQ(e.shown, 1);
    EXPECT_EQ(state.render[0].blink, 0);
    EXPECT_EQ(state.render[0].y_q16, -16 * 65536);  // integer byte 240 lies above the screen
}

TEST(SnowWeather, KindTwoCrossingY70AndGrowingEndsAsKindFour) {
    const orvane_snow_weather_rules r = snowing(1);
    orvane_snow_weather state{};
    ASSERT_EQ(orvane_snow_weather_init(&state, &r, 0, 0, 0), 1);
    orvane_snow_flake& flake = state.flakes[0];
    flake = {};
    flake.kind = 2;
    flake.active = 1;
    flake.flags = 1;
    flake.x = 0x780000;
    // The start is 69.9375 pixels and the fall 0x6800 is 0.40625, giving 70.34375, so y passes 70
    // in this tick. Growth starts one pixel short of 80 and the camera step supplies that pixel,
    // so both limits are met together.
    flake.y = 0x45F000;
    flake.growth = 0x500000 - 65536;
    orvane_snow_input in{};
    in.camera_y = -65536;  // one pixel up the screen at yaw 0: forward motion 65,536
    ASSERT_EQ(orvane_snow_weather_tick(&state, &r, &in, sine().data(), sine().size(), nullptr), 1);
    EXPECT_EQ(flake.kind, 4);
    EXPECT_EQ(flake.y, 0x45F000 + 0x6800);
    EXPECT_EQ(flake.growth, 0);
    EXPECT_EQ(state.render[0].size, 2);
    // A second step forward shows that kind 4 is final here: it neither changes again nor gathers
    // growth.
    in.camera_y -= 65536;
    ASSERT_EQ(orvane_snow_weather_tick(&state, &r, &in, sine().data(), sine().size(), nullptr), 1);
    EXPECT_EQ(flake.kind, 4);
    EXPECT_EQ(flake.growth, 0);
}

TEST(SnowWeather, SkipChangesNothingAndTicksDoNotAllocate) {
    const orvane_snow_weather_rules r = snowing(12);
    orvane_snow_weather state{};
    ASSERT_EQ(orvane_snow_weather_init(&state, &r, 0, 0, 0), 1);
    uint32_t random = 7;
    orvane_snow_input in{};
    for (int t = 0; t < 30; ++t) orvane_snow_weather_tick(&state, &r, &in, sine().data(), sine().size(), &random);
    // The copy is compared byte by byte, so a skipped tick may not even store the new camera
    // position or parity. It still returns 1.
    const orvane_snow_weather before = state;
    in.skip = 1;
    in.camera_x = 99 * 65536;
    in.parity = 1;
    EXPECT_EQ(orvane_snow_weather_tick(&state, &r, &in, sine().data(), sine().size(), &random), 1);
    EXPECT_EQ(std::memcmp(&before, &state, sizeof state), 0);
    in.skip = 0;
    // No test macros run inside the counted window, so their own allocations cannot disturb the
    // count. The loop moves and turns the camera to take the ticks through changing input.
    allocation_count_begin();
    for (int t = 0; t < 100; ++t) {
        in.camera_y -= 3 * 65536;
        in.camera_yaw = static_cast<uint16_t>(in.camera_yaw + 100);
        orvane_snow_weather_tick(&state, &r, &in, sine().data(), sine().size(), &random);
    }
    EXPECT_EQ(allocation_count_end(), 0u);
}

}  // namespace
