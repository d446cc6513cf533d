// Drives the 3D course host's Time Trial the way a player would: menu buttons pressed on one tick
// and released on the next, the intro skipped, the route aid at the wheel until the result
// screen, then a row of the result menu picked. Tests and course_3d_host_run share it.
#pragma once

#include <cstdint>

#include "host3d/course_host.h"

// From a launch or a running Time Trial to the result screen (or until the host stops driving);
// at most `limit` ticks. 1 at the result screen, 0 otherwise (a route aid failure is printed).
int course_3d_host_drive_to_results(orvane_course_3d_host* host, uint32_t limit = 20000);
// On the result screen: moves the cursor to `row` (0 start again, 1 replay, 2 leave) and presses A.
void course_3d_host_pick(orvane_course_3d_host* host, uint32_t row);
// Plays a started replay to its end: 1 when it completed, 0 when it failed or did not end in time.
int course_3d_host_watch_replay(orvane_course_3d_host* host, uint32_t limit = 20000);

// The local races (Grand Prix, Quick Run, VS, Battle): from a launch or a running race to its
// result screen, at most `limit` ticks. Player one drives on the route aid (in a Grand Prix it
// holds accelerate instead of coasting unless it leads, so that the cup goes on), every other
// local player holds accelerate. 1 at the result screen, 0 otherwise (a route aid failure is printed).
int course_3d_host_drive_race(orvane_course_3d_host* host, uint32_t limit = 20000);
// One step of that drive: a press of A while the race has not begun or its intro runs, else one
// race tick with player one on the route aid and every other local player's input `others`. 0
// when the route aid failed (printed).
int course_3d_host_race_tick(orvane_course_3d_host* host, uint32_t others = orvane_course_3d_input_accelerate);
// One press of `buttons` (released on the next tick) through the local race tick.
void course_3d_host_press_race(orvane_course_3d_host* host, uint16_t buttons);
