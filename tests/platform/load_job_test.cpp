#include "platform/load_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include <SDL3/SDL_timer.h>

namespace {

// A job that waits at a gate, so that the test decides when it returns and with what.
struct gated {
    std::atomic<bool> open{false};
    std::atomic<bool> entered{false};
    int result = 1;
    int phase_to_set = -1;
    bool saw_cancel = false;
};

int gated_job(void* user, orvane_load_job* job) {
    auto* g = static_cast<gated*>(user);
    if (g->phase_to_set >= 0) orvane_load_phase(job, g->phase_to_set);
    g->entered = true;
    while (!g->open) SDL_Delay(1);
    g->saw_cancel = orvane_load_cancelled(job) != 0;
    return g->result;
}

int quick_success(void*, orvane_load_job*) { return 1; }

void wait_until_final(orvane_load_job* job) {
    while (orvane_load_state(job) < ORVANE_LOAD_SUCCEEDED) SDL_Delay(1);
}

void wait_entered(const gated& g) {
    while (!g.entered) SDL_Delay(1);
}

TEST(LoadJob, EndStatesOfTheStateMachine) {
    struct case_ {
        const char* name;
        int result;          // what the job returns
        bool cancel_first;   // cancel while it runs
        bool cancel_after;   // cancel once it has returned
        int cancel_returns;  // of the cancel made
        int final_state;
    };
    const case_ cases[] = {
        {"success", 1, false, false, 0, ORVANE_LOAD_SUCCEEDED},
        {"failure", 0, false, false, 0, ORVANE_LOAD_FAILED},
        {"cancel then success", 1, true, false, 1, ORVANE_LOAD_CANCELLED},
        {"cancel then failure", 0, true, false, 1, ORVANE_LOAD_CANCELLED},
        {"cancel after success", 1, false, true, 0, ORVANE_LOAD_SUCCEEDED},
        {"cancel after failure", 0, false, true, 0, ORVANE_LOAD_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orvane_load_job job{};
        gated g;
        g.result = c.result;
        ASSERT_EQ(orvane_load_start(&job, gated_job, &g), 1);
        wait_entered(g);
        EXPECT_EQ(orvane_load_state(&job), ORVANE_LOAD_RUNNING);
        if (c.cancel_first) {
            EXPECT_EQ(orvane_load_cancel(&job), c.cancel_returns);
            EXPECT_EQ(orvane_load_state(&job), ORVANE_LOAD_CANCEL_REQUESTED);
            EXPECT_EQ(orvane_load_cancelled(&job), 1);
            EXPECT_EQ(orvane_load_cancel(&job), 0);  // asking twice changes nothing
        }
        g.open = true;
        wait_until_final(&job);
        if (c.cancel_after) {
            EXPECT_EQ(orvane_load_cancel(&job), c.cancel_returns);
            EXPECT_EQ(orvane_load_cancelled(&job), 0);
        }
        EXPECT_EQ(orvane_load_state(&job), c.final_state);
        EXPECT_EQ(g.saw_cancel, c.cancel_first);
        EXPECT_EQ(orvane_load_finish(&job), c.final_state);
        EXPECT_EQ(orvane_load_state(&job), ORVANE_LOAD_IDLE);
        EXPECT_EQ(job.thread, nullptr);
        EXPECT_EQ(job.job, nullptr);
        EXPECT_EQ(job.user_data, nullptr);
    }
}

TEST(LoadJob, RefusalsAndTheNonBlockingFinish) {
    orvane_load_job job{};
    gated g;
    EXPECT_EQ(orvane_load_start(nullptr, gated_job, &g), 0);
    EXPECT_EQ(orvane_load_start(&job, nullptr, &g), 0);
    EXPECT_EQ(orvane_load_state(&job), ORVANE_LOAD_IDLE);
    EXPECT_EQ(orvane_load_cancel(&job), 0);  // never started: nothing to cancel
    EXPECT_EQ(orvane_load_finish(&job), 0);

    ASSERT_EQ(orvane_load_start(&job, gated_job, &g), 1);
    EXPECT_STREQ(SDL_GetThreadName(job.thread), "content-load");
    EXPECT_EQ(orvane_load_start(&job, gated_job, &g), 0);  // already running
    // Finishing a running job answers at once and leaves it running.
    EXPECT_EQ(orvane_load_finish(&job), 0);
    EXPECT_EQ(orvane_load_state(&job), ORVANE_LOAD_RUNNING);
    g.open = true;
    wait_until_final(&job);
    // Final but not finished: a new start is refused and the result is kept.
    EXPECT_EQ(orvane_load_start(&job, quick_success, nullptr), 0);
    EXPECT_EQ(orvane_load_state(&job), ORVANE_LOAD_SUCCEEDED);
    EXPECT_EQ(orvane_load_finish(&job), ORVANE_LOAD_SUCCEEDED);
    EXPECT_EQ(orvane_load_finish(&job), 0);  // nothing left to finish

    // The record is reused after finish, and the phase starts from 0 again.
    gated h;
    h.phase_to_set = 1;
    SDL_SetAtomicInt(&job.phase, 7);
    ASSERT_EQ(orvane_load_start(&job, gated_job, &h), 1);
    wait_entered(h);
    EXPECT_EQ(SDL_GetAtomicInt(&job.phase), 1);
    h.open = true;
    wait_until_final(&job);
    EXPECT_EQ(orvane_load_finish(&job), ORVANE_LOAD_SUCCEEDED);
}

TEST(LoadJob, ACancelRacingTheJobsEndHasOneWinner) {
    for (int i = 0; i < 300; ++i) {
        orvane_load_job job{};
        ASSERT_EQ(orvane_load_start(&job, quick_success, nullptr), 1);
        int cancelled = orvane_load_cancel(&job);
        wait_until_final(&job);
        int final_state = orvane_load_finish(&job);
        // Whoever swapped first wins: the cancel that took hold always ends cancelled.
        ASSERT_EQ(final_state, cancelled ? ORVANE_LOAD_CANCELLED : ORVANE_LOAD_SUCCEEDED) << "round " << i;
    }
}

}  // namespace
