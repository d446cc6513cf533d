// The background load job: one piece of start-up work (reading the pack, loading content,
// preparing mods) on a worker thread named "content-load", while the main thread keeps the
// loading screen alive. Only the state and the phase cross threads while the job runs; the
// job's results live in its user data and are read after orvane_load_finish.
#pragma once

#include <SDL3/SDL_atomic.h>
#include <SDL3/SDL_thread.h>

enum orvane_load_job_state : int {
    ORVANE_LOAD_IDLE = 0,  // no job, or the last one was finished and joined
    ORVANE_LOAD_RUNNING = 1,
    ORVANE_LOAD_CANCEL_REQUESTED = 2,  // cancel asked while running
    ORVANE_LOAD_SUCCEEDED = 3,
    ORVANE_LOAD_FAILED = 4,     // the job returned 0, or the thread could not be created
    ORVANE_LOAD_CANCELLED = 5,  // ended after a cancel request, whatever it returned
};

struct orvane_load_job;

// The work; non-zero means success. Runs on the worker thread.
using orvane_load_job_fn = int (*)(void* user_data, orvane_load_job* job);

// Caller-owned, zero-initialised before first use, reusable after orvane_load_finish.
struct orvane_load_job {
    SDL_Thread* thread;
    SDL_AtomicInt state;  // orvane_load_job_state
    SDL_AtomicInt phase;  // index of the job's current named step
    orvane_load_job_fn job;
    void* user_data;
};

// Worker stack: the jobs keep large records (pack views, mod composition) on their stack.
constexpr int ORVANE_LOAD_STACK_SIZE = 8388608;

// Starts the worker; 1 when started. Refused (0, nothing changed) without a record or a
// function, or unless the record is idle with no thread. 0 with state 4 when the thread
// could not be created.
int orvane_load_start(orvane_load_job* job, orvane_load_job_fn fn, void* user_data);

int orvane_load_state(orvane_load_job* job);

// Turns running into cancel-requested; 1 when it did. A finished or idle job is not changed.
int orvane_load_cancel(orvane_load_job* job);

// 1 when a cancel was requested; jobs ask between their steps.
int orvane_load_cancelled(orvane_load_job* job);

// Jobs record the index of the step they move to.
void orvane_load_phase(orvane_load_job* job, int index);

// 0 without blocking while the job runs. Once final: joins, resets the record to idle and
// returns the final state (3, 4 or 5).
int orvane_load_finish(orvane_load_job* job);
