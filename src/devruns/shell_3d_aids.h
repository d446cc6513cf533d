// The developer aids around the 3D course host that are not race input: the tour's look at its
// current token before each press (the 3D tokens' waits and refusals, the GP retry rewind), the
// deterministic clock with presentation subframes, and the aids of the drawn 3D frame (race and
// tick shots, the fractional presentation check, the off-screen benchmark). Aid runs only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/aid_hooks.h"

struct game_application;
struct orvane_course_3d_host;
struct orvane_mesh_items;

constexpr uint32_t SHELL_3D_RACE_SHOTS = 60;
constexpr uint32_t SHELL_3D_RACE_SHOT_EVERY = 240;
constexpr uint32_t SHELL_3D_RACE_SHOT_NEAR_EVERY = 20;
constexpr uint32_t SHELL_3D_SUBFRAME_CAPTURES = 12;
constexpr uint32_t SHELL_3D_BENCHMARK_WARMUP = 64;
constexpr uint32_t SHELL_3D_BENCHMARK_SAMPLES = 300;
constexpr uint32_t SHELL_3D_BENCHMARK_BATCH = 16;
// Ticks the "I" and "Y" aids wait once what they look for has shown.
constexpr uint32_t SHELL_3D_AID_SETTLE_TICKS = 30;


// ---- Set-up ----

// TOVA_AID_MESH_SHOTS: comma-separated decimal ticks, at least one and at most 32. 1 with them.
int shell_3d_shot_ticks_parse(const char* text, uint32_t ticks[SHELL_3D_SHOT_TICKS], uint32_t* count);
// Reads the drawing aids' variables into app->aid_3d. 0 when refused, with its line on stderr.
int shell_3d_aids_setup(game_application* app);

// ---- The clock ----

// One step of the aid clock in ns: 16,742,707, or with n (2 or 3) subframes and a live 3D world
// (accumulator + 4,389,000,000,000) / (n x 262,144), the remainder kept, so that n steps make one
// tick of 4389/262144 s.
uint64_t shell_3d_aid_clock_step(uint32_t subframes, int world_live, uint64_t* accumulator);
// 1 while a 3D race or Time Trial races in a live 3D world.
int shell_3d_world_live(game_application* app);
// Advances app->aid_clock_ns by one step and records the 3D-world-live flag.
void shell_3d_aid_clock(game_application* app);
// The presentation alpha of an aid run: the scheduler's while the subframe world is live, else
// whole ticks (0x10000).
uint32_t shell_3d_aid_alpha(const game_application* app);

// ---- The tour's presses ----

// Under subframes with a live 3D world: whether a tick is due now (asked on a copy of the
// scheduler); 1 otherwise.
int shell_3d_tour_tick_due(const game_application* app, uint64_t now_ns);
// The look at the current token before a press: 1 the tour may go on, 0 it waits this frame (no
// press), -1 the run failed (failed step set).
int shell_3d_tour_examine(game_application* app);

// ---- The drawn frame ----

// Whether an item actor is near the kart at `position` (Q16.16; squared distance below 400
// whole units) or in the air.
int shell_3d_item_near(const orvane_mesh_items* items, const int32_t position[3]);
// Whether a race shot is taken at `tick` (1), with the state's folder, first tick, period and cap.
int shell_3d_race_shot_due(const shell_3d_aid_state* state, uint32_t tick, int item_near);
// The race shot's file, "%s/race-%u-%05u.ppm". 0 when it does not fit.
int shell_3d_race_shot_path(char* out, size_t size, const char* folder, uint32_t course, uint32_t tick);
// The simulation's checksum: the Time Trial's run with its items and actors, or every racer of a
// local race with its worlds. 0 without either.
uint64_t shell_3d_simulation_checksum(orvane_course_3d_host* host);

// The benchmark's view of the host and the clock (tests give their own).
struct shell_3d_benchmark_ops {
    void* context;
    int (*present)(void* context);  // 1 presented
    int (*wait_idle)(void* context, char* message, size_t size);
    int (*info)(void* context, uint32_t* width, uint32_t* height, uint32_t* views);
    uint64_t (*checksum)(void* context);
    uint64_t (*now_ns)(void* context);
};
struct shell_3d_benchmark_result {
    uint32_t width, height, views;
    uint32_t samples;  // timed presentations made
    uint32_t batches;
    uint64_t cpu_submit_ns, completed_ns, worst_batch_ns, worst_batch_frame_ns;
};
// 64 warm-up presentations, the host waited idle, then 300 timed presentations in batches of 16,
// each waited idle with the checksum unchanged; the throughput line on stdout. Null when it
// passed, else the failed step's text (its line on stderr).
const char* shell_3d_benchmark_run(const shell_3d_benchmark_ops& ops, shell_3d_benchmark_result* out);

// After the host's layer was presented in an aid run: the benchmark, the fractional check and
// its subframe captures, the race shots and the tick shots. 0 when the run failed.
int shell_3d_aids_presented(game_application* app);
