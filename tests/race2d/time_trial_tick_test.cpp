// Whole Time Trials driven by the steering aid on the synthetic loop courses of both lap modes:
// the phases, laps and times, the HUD's one-tick lag, the ghost capture and its candidate, the
// after-tick hook, pause, failing steps, and no allocation after init.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "race2d/driving_aids.h"
#include "race2d/time_trial.h"
#include "race2d/time_trial_snapshot.h"
#include "support/allocation_counter.h"
#include "support/time_trial_loop.h"

namespace {

constexpr uint32_t kTickLimit = 20000;

std::unique_ptr<time_trial_loop> make_loop(uint32_t mode, uint16_t laps = 3) { return time_trial_loop_make(mode, laps); }

struct hook_counter {
    int after_ticks = 0;
};
void count_after_tick(void* context) { ++static_cast<hook_counter*>(context)->after_ticks; }

// One tick as the developer run drives: the aid while racing, no buttons otherwise.
int aided_tick(orvane_recovered_time_trial& race, uint32_t* phase) {
    const uint16_t word = race.runtime.session.phase == ORVANE_RACE_PHASE_RACING
                              ? orvane_recovered_race_smoke_control(&race.runtime)
                              : 0;
    return orvane_recovered_time_trial_tick_source(&race, word, phase);
}

struct race_case {
    uint32_t mode;
    uint16_t laps;
};

class TimeTrialTickModes : public ::testing::TestWithParam<race_case> {};

TEST_P(TimeTrialTickModes, AidedRaceFromCountdownToFinish) {
    const race_case c = GetParam();
    auto loop = make_loop(c.mode, c.laps);
    auto race_owner = std::make_unique<orvane_recovered_time_trial>();
    orvane_recovered_time_trial& race = *race_owner;
    ASSERT_EQ(orvane_recovered_time_trial_init(&race, loop->rules.get()), 0);
    hook_counter hooks_seen;
    orvane_script_race_hooks hooks{&hooks_seen, count_after_tick, nullptr, nullptr};
    race.script_hooks = &hooks;

    allocation_count_begin();
    uint32_t ticks = 0;
    uint32_t bad = 0;
    uint32_t hud_lag_breaks = 0;
    uint32_t phase = 0;
    uint8_t first_displayed = 0;
    uint8_t first_pending = 0;
    while (race.runtime.session.phase != ORVANE_RACE_PHASE_FINISHED && ticks < kTickLimit) {
        const uint8_t pending_before = race.lap_hud_pending;
        if (aided_tick(race, &phase) != 0) ++bad;
        ++ticks;
        if (ticks == 1) {
            first_displayed = race.lap_hud_displayed;
            first_pending = race.lap_hud_pending;
        }
        if (race.lap_hud_displayed != pending_before) ++hud_lag_breaks;
    }
    // The drive after the finish keeps running, but the capture and presentation counter stop.
    const uint32_t captured = race.ghost_encoder.ticks;
    const uint32_t presentation = race.presentation_ticks;
    for (int k = 0; k < 20; ++k)
        if (aided_tick(race, &phase) != 0) ++bad;
    const uint64_t allocations = allocation_count_end();

    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(allocations, 0u);
    ASSERT_EQ(race.runtime.session.phase, ORVANE_RACE_PHASE_FINISHED) << "no finish in " << ticks << " ticks";
    EXPECT_EQ(phase, 3u);
    EXPECT_EQ(first_displayed, 1);
    EXPECT_EQ(first_pending, 1);
    EXPECT_EQ(hud_lag_breaks, 0u);
    EXPECT_EQ(race.runtime.session.laps_completed, c.laps);
    uint32_t sum = 0;
    for (int lap = 0; lap < c.laps; ++lap) sum += race.runtime.session.lap_ticks[lap];
    EXPECT_EQ(orvane_race_session_total_ticks(&race.runtime.session), sum);
    EXPECT_EQ(race.scene_clock, ticks + 20);
    EXPECT_EQ(hooks_seen.after_ticks, static_cast<int>(ticks + 20));
    EXPECT_EQ(race.ghost_encoder.ticks, captured);
    EXPECT_EQ(race.presentation_ticks, presentation);
    EXPECT_EQ(presentation, ticks - 1);  // the finishing tick does not count

    std::vector<uint8_t> ghost(4096);
    if (c.laps == 3) {
        // Three aided laps write more control-word runs than a ghost record holds: the
        // capture stops for good and the run gives no ghost.
        EXPECT_EQ(race.ghost_recording, 0);
        EXPECT_EQ(orvane_recovered_time_trial_ghost_candidate(&race, ghost.data()), 0);
        return;
    }
    EXPECT_EQ(captured, ticks);  // one control word per tick, the finishing tick included
    ASSERT_EQ(race.ghost_recording, 1);
    ASSERT_EQ(orvane_recovered_time_trial_ghost_candidate(&race, ghost.data()), 1);
    orvane_time_trial_ghost_record candidate{};
    std::memcpy(&candidate, ghost.data(), sizeof candidate);
    EXPECT_EQ(orvane_time_trial_ghost_record_time(&candidate), sum);
    // The capture replays the control words the race recorded.
    orvane_time_trial_ghost_decoder decoder{};
    ASSERT_EQ(orvane_time_trial_ghost_decoder_init(&decoder, ghost.data() + ORVANE_TIME_TRIAL_GHOST_HEADER_SIZE,
                                                   4096 - ORVANE_TIME_TRIAL_GHOST_HEADER_SIZE),
              1);
    uint32_t decoded = 0;
    uint16_t word = 0;
    while (orvane_time_trial_ghost_decoder_next(&decoder, &word)) ++decoded;
    EXPECT_EQ(decoded, ticks);

    // Restart gives a fresh capture.
    ASSERT_EQ(orvane_recovered_time_trial_restart(&race), 0);
    EXPECT_EQ(race.ghost_recording, 1);
    EXPECT_EQ(race.ghost_encoder.ticks, 0u);
    EXPECT_EQ(orvane_recovered_time_trial_ghost_candidate(&race, ghost.data()), 0);
}

INSTANTIATE_TEST_SUITE_P(LapModes, TimeTrialTickModes,
                         ::testing::Values(race_case{1, 1}, race_case{1, 3}, race_case{2, 1}, race_case{2, 3}));

TEST(TimeTrialTick, PauseChangesOnlyThePreviousButtons) {
    auto loop = make_loop(1);
    auto race_owner = std::make_unique<orvane_recovered_time_trial>();
    orvane_recovered_time_trial& race = *race_owner;
    ASSERT_EQ(orvane_recovered_time_trial_init(&race, loop->rules.get()), 0);
    uint32_t phase = 0;
    ASSERT_EQ(orvane_recovered_time_trial_tick(&race, 0, &phase), 0);
    const uint16_t countdown = race.runtime.session.countdown_remaining;
    ASSERT_EQ(orvane_recovered_time_trial_set_paused(&race, 1), 0);
    auto before = std::make_unique<orvane_recovered_time_trial>();
    std::memcpy(static_cast<void*>(before.get()), &race, sizeof race);
    for (int k = 0; k < 5; ++k) ASSERT_EQ(orvane_recovered_time_trial_tick(&race, 0x41, &phase), 0);
    EXPECT_EQ(phase, 0u);
    EXPECT_EQ(race.previous_buttons, 0x41);
    EXPECT_EQ(race.runtime.session.countdown_remaining, countdown);
    race.previous_buttons = before->previous_buttons;
    EXPECT_EQ(std::memcmp(before.get(), &race, sizeof race), 0);
    EXPECT_EQ(orvane_recovered_time_trial_tick(nullptr, 0, &phase), 1);
    EXPECT_EQ(orvane_recovered_time_trial_tick(&race, 0, nullptr), 1);
    EXPECT_EQ(orvane_recovered_time_trial_tick_source(nullptr, 0, &phase), 1);
}

TEST(TimeTrialTick, AFailingStepSkipsTheHookAndARuntimeFailureLastsUntilRestart) {
    auto loop = make_loop(1);
    auto race_owner = std::make_unique<orvane_recovered_time_trial>();
    orvane_recovered_time_trial& race = *race_owner;
    ASSERT_EQ(orvane_recovered_time_trial_init(&race, loop->rules.get()), 0);
    hook_counter hooks_seen;
    orvane_script_race_hooks hooks{&hooks_seen, count_after_tick, nullptr, nullptr};
    race.script_hooks = &hooks;
    uint32_t phase = 0;

    // A family out of range fails its motion step: status 2, no hook.
    race.crabs.count = 65;
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_recovered_time_trial_tick_source(&race, 0, &phase), 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("crab count=65"), std::string::npos);
    EXPECT_EQ(hooks_seen.after_ticks, 0);
    EXPECT_EQ(race.scene_clock, 1u);  // the steps before it took effect
    race.crabs.count = 0;
    ASSERT_EQ(orvane_recovered_time_trial_tick_source(&race, 0, &phase), 0);
    EXPECT_EQ(hooks_seen.after_ticks, 1);

    // A race runtime whose motion is pending refuses every tick until the restart.
    race.runtime.session.motion_pending = 1;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(orvane_recovered_time_trial_tick_source(&race, 0, &phase), 2);
    EXPECT_NE(race.last_runtime_status, 0u);
    ASSERT_EQ(orvane_recovered_time_trial_restart(&race), 0);
    EXPECT_EQ(orvane_recovered_time_trial_tick_source(&race, 0, &phase), 0);
}

TEST(TimeTrialTick, SeventeenthFantelAttackFails) {
    auto loop = make_loop(1);
    auto race_owner = std::make_unique<orvane_recovered_time_trial>();
    orvane_recovered_time_trial& race = *race_owner;
    ASSERT_EQ(orvane_recovered_time_trial_init(&race, loop->rules.get()), 0);
    uint32_t phase = 0;
    while (race.runtime.session.phase != ORVANE_RACE_PHASE_RACING)
        ASSERT_EQ(orvane_recovered_time_trial_tick_source(&race, 0, &phase), 0);
    for (orvane_fantel_attack& f : race.fantel_attacks) f.active = 1;
    // A pier ghost under the kart vanishes on contact and asks for a 17th attack.
    orvane_course_prop& ghost = race.props.props[0];
    ghost = orvane_course_prop{};
    ghost.x_q16 = race.driver.position.position_x_q16;
    ghost.y_q16 = race.driver.position.position_y_q16;
    ghost.code = 0xA30000u;
    ghost.flags = 3;
    ghost.checkpoint = 127;
    race.props.count = 1;
    EXPECT_EQ(orvane_recovered_time_trial_tick_source(&race, 0, &phase), 2);
    EXPECT_EQ(race.ghost_recording, 0);  // the disturbed pier ghost voided the run
}

// Every hazard family and the solid props along the loop's top straight, where the route's next
// point is 2: one aided race goes through the contacts and every motion step.
TEST(TimeTrialTick, HazardLoopRunsEveryStep) {
    auto loop = make_loop(1, 1);
    ASSERT_EQ(time_trial_loop_add_hazards(*loop), 0);
    auto race_owner = std::make_unique<orvane_recovered_time_trial>();
    orvane_recovered_time_trial& race = *race_owner;
    ASSERT_EQ(orvane_recovered_time_trial_init(&race, loop->rules.get()), 0);
    EXPECT_EQ(race.crabs.count, 1u);
    EXPECT_EQ(race.props.count, 5u);
    allocation_count_begin();
    uint32_t phase = 0;
    uint32_t ticks = 0;
    int status = 0;
    uint32_t voices = 0;
    uint32_t attacks = 0;
    uint32_t bumps = 0;  // ticks with a contact timer running or a run voided by a disturbed object
    while (race.runtime.session.phase != ORVANE_RACE_PHASE_FINISHED && ticks < kTickLimit && status == 0) {
        status = aided_tick(race, &phase);
        ++ticks;
        voices += race.contact_voices.count;
        if (race.driver.contact_timer_38 != 0 || race.ghost_recording == 0) ++bumps;
        for (const orvane_fantel_attack& f : race.fantel_attacks) attacks += f.active;
    }
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(status, 0) << "failed at tick " << ticks;
    EXPECT_GT(voices + attacks + bumps, 0u);
    EXPECT_EQ(race.runtime.session.phase, ORVANE_RACE_PHASE_FINISHED) << ticks;
}

TEST(TimeTrialSnapshot, IdenticalWithoutATickAndFreshAfterRestart) {
    auto loop = make_loop(2);
    auto race_owner = std::make_unique<orvane_recovered_time_trial>();
    orvane_recovered_time_trial& race = *race_owner;
    ASSERT_EQ(orvane_recovered_time_trial_init(&race, loop->rules.get()), 0);
    auto fresh = std::make_unique<orvane_time_trial_snapshot>();
    ASSERT_EQ(orvane_recovered_time_trial_snapshot(&race, fresh.get()), 0);
    EXPECT_EQ(fresh->phase, 1u);
    EXPECT_EQ(fresh->mushrooms_remaining, 3);
    EXPECT_EQ(fresh->total_ticks, 0u);
    EXPECT_EQ(fresh->current_lap_ticks, 0u);

    uint32_t phase = 0;
    for (int k = 0; k < 400; ++k) ASSERT_EQ(aided_tick(race, &phase), 0);
    auto a = std::make_unique<orvane_time_trial_snapshot>();
    auto b = std::make_unique<orvane_time_trial_snapshot>();
    std::memset(static_cast<void*>(b.get()), 0x5A, sizeof *b);
    allocation_count_begin();
    ASSERT_EQ(orvane_recovered_time_trial_snapshot(&race, a.get()), 0);
    ASSERT_EQ(orvane_recovered_time_trial_snapshot(&race, b.get()), 0);
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof *a), 0);
    EXPECT_EQ(a->phase, 2u);
    EXPECT_EQ(a->elapsed_ticks, race.runtime.session.elapsed_ticks);
    EXPECT_EQ(a->art.snow_weather_digest, orvane_snow_weather_digest(&race.snow_weather));

    // While paused only the paused byte differs.
    orvane_recovered_time_trial_set_paused(&race, 1);
    for (int k = 0; k < 3; ++k) ASSERT_EQ(orvane_recovered_time_trial_tick(&race, 0x80, &phase), 0);
    ASSERT_EQ(orvane_recovered_time_trial_snapshot(&race, b.get()), 0);
    EXPECT_EQ(b->paused, 1);
    b->paused = 0;
    EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof *a), 0);

    // Restart from the racing phase: a fresh init's snapshot, the owner's counter aside.
    ASSERT_EQ(orvane_recovered_time_trial_restart(&race), 0);
    ASSERT_EQ(orvane_recovered_time_trial_snapshot(&race, b.get()), 0);
    b->presentation_ticks_previous = fresh->presentation_ticks_previous;
    EXPECT_EQ(std::memcmp(fresh.get(), b.get(), sizeof *b), 0);
}

TEST(TimeTrialSnapshot, RefusalsWriteNothing) {
    auto out = std::make_unique<orvane_time_trial_snapshot>();
    std::memset(static_cast<void*>(out.get()), 0xAB, sizeof *out);
    auto race = std::make_unique<orvane_recovered_time_trial>();  // never initialised
    EXPECT_EQ(orvane_recovered_time_trial_snapshot(race.get(), out.get()), 1);
    EXPECT_EQ(orvane_recovered_time_trial_snapshot(nullptr, out.get()), 1);
    EXPECT_EQ(orvane_recovered_time_trial_snapshot(race.get(), nullptr), 1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(out.get());
    size_t changed = 0;
    for (size_t i = 0; i < sizeof *out; ++i) changed += bytes[i] != 0xAB;
    EXPECT_EQ(changed, 0u);
}

TEST(TimeTrialSnapshot, SnowDigestOfAnEmptyWeather) {
    const orvane_snow_weather empty{};
    // FNV-1a 64 over 91 zero words.
    EXPECT_EQ(orvane_snow_weather_digest(&empty), 0x6924ABB5B3AE1815ull);
    orvane_snow_weather moved{};
    moved.anchor_yaw = -1;
    EXPECT_NE(orvane_snow_weather_digest(&moved), 0x6924ABB5B3AE1815ull);
}

// The remembering snow digest equals the plain one while the flakes stay, move, and come back.
TEST(TimeTrialSnapshot, RememberingSnowDigestEqualsThePlainOne) {
    auto cache = std::make_unique<orvane_snow_digest_cache>();
    orvane_snow_weather w{};
    for (int step = 0; step < 200; ++step) {
        w.anchor_x += 0x10000;
        if (step % 3 == 0) w.flakes[step % ORVANE_SNOW_FLAKES].y += 0x8000;
        if (step % 7 == 0) w.flakes[(step / 7) % ORVANE_SNOW_FLAKES].phase = static_cast<int16_t>(-step);
        if (step == 100) w = orvane_snow_weather{};
        ASSERT_EQ(orvane_snow_weather_digest_cached(&w, cache.get()), orvane_snow_weather_digest(&w)) << step;
    }
    EXPECT_EQ(orvane_snow_weather_digest_cached(&w, nullptr), orvane_snow_weather_digest(&w));
}

}  // namespace
