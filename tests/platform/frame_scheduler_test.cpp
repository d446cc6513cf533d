/*
 * Checks how nanosecond timestamps become fixed ticks, and when the next picture is due. update
 * feeds a scheduler one timestamp and returns its status and counts, while the tests read the
 * carried remainder straight from accumulator. started_at gives a scheduler that is already
 * running, because the first update on a fresh one only starts the clock.
 */
#include "platform/frame_scheduler.h"

#include <gtest/gtest.h>

#include <cstring>

#include <SDL3/SDL_timer.h>

namespace {

struct Outcome {
    int status;
    uint32_t count;
    uint32_t dropped;
};

Outcome update(orvane_frame_scheduler& s, uint64_t now, int running = 1, uint16_t value = 0x1234) {
    uint16_t values[4] = {0, 0, 0, 0};
    Outcome r{};
    r.status = orvane_frame_scheduler_update(&s, now, running, value, values, 4, &r.count, &r.dropped);
    // The value goes into the first count slots and the rest stay 0, so value itself must not be 0
    // or the two could not be told apart.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(values[i], i < r.count ? value : 0) << i;
    return r;
}

orvane_frame_scheduler started_at(uint64_t now) {
    orvane_frame_scheduler s;
    orvane_frame_scheduler_init(&s);
    orvane_frame_scheduler_reset(&s, now, 1);
    return s;
}

TEST(FrameScheduler, TurnsElapsedTimeIntoTicks) {
    const struct {
        uint64_t elapsed;
        uint32_t ticks;
        // In units of 1/262144 ns, with 4389000000000 to a tick: 16742706 ns give 4388999921664,
        // just short, and one ns more gives a tick and 183808 over.
        uint64_t left;
        // At most 4 ticks come out of one update. 83713532 ns hold 5, so 4 are given, 1 is dropped
        // and the remainder is cleared too.
        uint32_t dropped;
    } cases[] = {
        {16742707, 1, 183808, 0},
        {16742706, 0, 4388999921664ull, 0},
        {100000000, 4, 0, 1},
        {83713531, 4, 4388999870464ull, 0},
        {83713532, 4, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsed);
        orvane_frame_scheduler s = started_at(1000);
        const Outcome r = update(s, 1000 + c.elapsed);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.count, c.ticks);
        EXPECT_EQ(r.dropped, c.dropped);
        EXPECT_EQ(s.accumulator, c.left);
        EXPECT_EQ(s.last_ns, 1000 + c.elapsed);
    }
}

TEST(FrameScheduler, FiveFramesEachGiveOneTick) {
    orvane_frame_scheduler s = started_at(0);
    for (uint64_t i = 1; i <= 5; ++i) EXPECT_EQ(update(s, i * 16742707).count, 1u);
    // Each frame leaves 183808 behind, and 5 x 183808 = 919040.
    EXPECT_EQ(s.accumulator, 919040u);
}

TEST(FrameScheduler, FirstUpdateStartsAndPausesAreNeverCaughtUp) {
    orvane_frame_scheduler s;
    orvane_frame_scheduler_init(&s);
    EXPECT_EQ(update(s, 5000).count, 0u);
    EXPECT_EQ(s.started, 1u);
    EXPECT_EQ(s.running, 1u);
    update(s, 5000 + 16742706);  // leave most of a tick owed
    // 30 ms would be worth a tick if running; stopping throws the owed time away instead.
    EXPECT_EQ(update(s, 5000 + 30000000, 0).count, 0u);
    EXPECT_EQ(s.running, 0u);
    EXPECT_EQ(s.accumulator, 0u);
    EXPECT_EQ(update(s, 9000000000ull).count, 0u);  // late, but resuming
    EXPECT_EQ(s.running, 1u);
    EXPECT_EQ(update(s, 9000000000ull + 16742707).count, 1u);
}

TEST(FrameScheduler, RefusesBadCallsAndLeavesTheRecord) {
    orvane_frame_scheduler s = started_at(1000);
    // Leaves 10 ms owed, so that a cleared accumulator would show up in memcmp.
    update(s, 1000 + 10000000);
    const orvane_frame_scheduler before = s;
    uint16_t values[4] = {};
    uint32_t count = 9, dropped = 9;
    // 999 lies before last_ns, and time running backwards has its own status, 2. The outputs are
    // still set to 0.
    EXPECT_EQ(orvane_frame_scheduler_update(&s, 999, 1, 1, values, 4, &count, &dropped), 2);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
    count = dropped = 9;
    EXPECT_EQ(orvane_frame_scheduler_update(&s, 900000000, 1, 1, values, 3, &count, &dropped), 1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(orvane_frame_scheduler_update(nullptr, 1, 1, 1, values, 4, &count, nullptr), 1);
    EXPECT_EQ(orvane_frame_scheduler_update(&s, 1, 1, 1, nullptr, 4, &count, nullptr), 1);
    EXPECT_EQ(orvane_frame_scheduler_update(&s, 1, 1, 1, values, 4, nullptr, &dropped), 1);
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
}

TEST(FrameScheduler, AlphaIsTheOwedFractionOfATick) {
    orvane_frame_scheduler s = started_at(0);
    // Half a tick, so half of 65536.
    s.accumulator = 2194500000000ull;
    EXPECT_EQ(orvane_frame_scheduler_alpha(&s), 32768u);
    s.running = 0;
    EXPECT_EQ(orvane_frame_scheduler_alpha(&s), 65536u);
    orvane_frame_scheduler_init(&s);
    EXPECT_EQ(orvane_frame_scheduler_alpha(&s), 65536u);
    EXPECT_EQ(orvane_frame_scheduler_alpha(nullptr), 65536u);
}

TEST(PresentDue, KeepsASteadyCadence) {
    uint64_t next = 1000000000;
    EXPECT_EQ(orvane_present_due(999999999, 60, &next), 0);
    EXPECT_EQ(next, 1000000000u);
    // The next time is counted from the due time, not from now: 1000000000 + 16666667, so being 5
    // ns late does not add up.
    EXPECT_EQ(orvane_present_due(1000000005, 60, &next), 1);
    EXPECT_EQ(next, 1016666667u);
    EXPECT_EQ(orvane_present_due(1020000000, 60, &next), 1);
    EXPECT_EQ(next, 1033333334u);
    // One step on from 1033333334 is already past, so the cadence starts again from now:
    // 1100000000 + 16666667.
    EXPECT_EQ(orvane_present_due(1100000000, 60, &next), 1);
    EXPECT_EQ(next, 1116666667u);
    // 0 stands for no due time yet: the step of 1000000 is added to now, 500, and not to 0.
    uint64_t first = 0;
    EXPECT_EQ(orvane_present_due(500, 1000, &first), 1);
    EXPECT_EQ(first, 1000500u);
    uint64_t untouched = 77;
    EXPECT_EQ(orvane_present_due(5, 0, &untouched), 1);
    EXPECT_EQ(untouched, 77u);
}

TEST(FrontendNow, FollowsThePerformanceCounter) {
    const uint64_t frequency = SDL_GetPerformanceFrequency();
    const uint64_t a = frontend_now_ns(frequency);
    const uint64_t b = frontend_now_ns(frequency);
    EXPECT_GT(a, 0u);
    EXPECT_GE(b, a);
}

}  // namespace
