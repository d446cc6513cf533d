/*
 * Runs one job on its own thread and reports how it ended through an atomic state that both
 * threads share. Starting moves the state from idle to running, the worker or a cancel request
 * moves it on, and finishing joins the thread and returns the state to idle, which the next start
 * requires.
 */
#include "platform/load_job.h"

#include <SDL3/SDL_properties.h>

namespace {

int SDLCALL load_worker(void* data) {
    auto* job = static_cast<orvane_load_job*>(data);
    int ok = job->job(job->user_data, job);
    // One swap from "running" decides the end, so a cancel request and the job's return
    // cannot both win: when the cancel came first the swap fails and the job counts as
    // cancelled.
    if (!SDL_CompareAndSwapAtomicInt(&job->state, ORVANE_LOAD_RUNNING, ok ? ORVANE_LOAD_SUCCEEDED : ORVANE_LOAD_FAILED))
        SDL_SetAtomicInt(&job->state, ORVANE_LOAD_CANCELLED);
    // The outcome travels in `state`; orvane_load_finish ignores the thread's exit code.
    return 0;
}

}  // namespace

int orvane_load_start(orvane_load_job* job, orvane_load_job_fn fn, void* user_data) {
    if (!job || !fn || SDL_GetAtomicInt(&job->state) != ORVANE_LOAD_IDLE || job->thread) return 0;
    job->job = fn;
    job->user_data = user_data;
    SDL_SetAtomicInt(&job->phase, 0);
    // Set before the thread exists: a fast worker that found another state here would record its
    // job as cancelled.
    SDL_SetAtomicInt(&job->state, ORVANE_LOAD_RUNNING);
    SDL_PropertiesID props = SDL_CreateProperties();
    if (props == 0) {
        SDL_SetAtomicInt(&job->state, ORVANE_LOAD_FAILED);
        return 0;
    }
    SDL_SetPointerProperty(props, SDL_PROP_THREAD_CREATE_ENTRY_FUNCTION_POINTER, reinterpret_cast<void*>(load_worker));
    SDL_SetStringProperty(props, SDL_PROP_THREAD_CREATE_NAME_STRING, "content-load");
    SDL_SetPointerProperty(props, SDL_PROP_THREAD_CREATE_USERDATA_POINTER, job);
    SDL_SetNumberProperty(props, SDL_PROP_THREAD_CREATE_STACKSIZE_NUMBER, ORVANE_LOAD_STACK_SIZE);
    job->thread = SDL_CreateThreadWithProperties(props);
    SDL_DestroyProperties(props);
    if (!job->thread) {
        SDL_SetAtomicInt(&job->state, ORVANE_LOAD_FAILED);
        return 0;
    }
    return 1;
}

int orvane_load_state(orvane_load_job* job) {
    return job ? SDL_GetAtomicInt(&job->state) : ORVANE_LOAD_IDLE;
}

// Only asks: the job has to poll orvane_load_cancelled and return by itself. A second request in
// the same run gives 0, since it no longer finds the running state.
int orvane_load_cancel(orvane_load_job* job) {
    return job && SDL_CompareAndSwapAtomicInt(&job->state, ORVANE_LOAD_RUNNING, ORVANE_LOAD_CANCEL_REQUESTED) ? 1 : 0;
}

int orvane_load_cancelled(orvane_load_job* job) {
    return job && SDL_GetAtomicInt(&job->state) == ORVANE_LOAD_CANCEL_REQUESTED ? 1 : 0;
}

void orvane_load_phase(orvane_load_job* job, int index) {
    if (job) SDL_SetAtomicInt(&job->phase, index);
}

int orvane_load_finish(orvane_load_job* job) {
    if (!job) return 0;
    int state = SDL_GetAtomicInt(&job->state);
    if (state < ORVANE_LOAD_SUCCEEDED) return 0;
    // The end state is already set, so the wait covers just the worker's return. A failed start
    // leaves no thread to wait for.
    if (job->thread) SDL_WaitThread(job->thread, nullptr);
    job->thread = nullptr;
    job->job = nullptr;
    job->user_data = nullptr;
    SDL_SetAtomicInt(&job->state, ORVANE_LOAD_IDLE);
    return state;
}
