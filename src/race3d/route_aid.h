// The route aid: drives a 3D racer by itself for the shell's aid runs. The plain pilot is
// stateless and follows the first CPU route; the continuous pilot keeps a full computer driver in
// a caller-owned state. The tick budget bounds how long an aid run may take. Integer only, no
// allocation; a failing call writes neither state nor output.
#pragma once

#include "race3d/cpu_driver.h"
#include "race3d/racer.h"

#include <cstddef>
#include <cstdint>

struct orvane_mesh_time_trial_pilot_state {
    orvane_mesh_cpu controller;
    uint32_t tick;    // the racer's tick at the last computed step
    uint32_t mode;    // racer mode bit at that step
    int32_t hint;     // route hint of that step, -1 none
    uint32_t output;  // steering in the low 16 bits, buttons in the high 16
    uint8_t valid;    // 1 when the fields above hold a step, 0 after a reset
    uint8_t spare[3];
};

// 0 input written, 1 missing racer/output/course/rules, 2 no connected CPU route.
int orvane_mesh_time_trial_pilot(const orvane_mesh_racer* racer, orvane_mesh_drive_input* out, char* message,
                                 size_t message_size);
// 0, 1 or 2; hint -1 means none. `in` and `out` may be the same record.
int orvane_mesh_time_trial_pilot_step_route(const orvane_mesh_time_trial_pilot_state* in,
                                            orvane_mesh_time_trial_pilot_state* out, const orvane_mesh_racer* racer,
                                            int32_t hint, uint32_t* output, char* message, size_t message_size);
int orvane_mesh_time_trial_pilot_step(const orvane_mesh_time_trial_pilot_state* in,
                                      orvane_mesh_time_trial_pilot_state* out, const orvane_mesh_racer* racer,
                                      uint32_t* output, char* message, size_t message_size);
// The ticks an aid run on this course may take: 12,000..180,000.
uint32_t orvane_mesh_time_trial_pilot_tick_budget(const orvane_course_3d* course);
