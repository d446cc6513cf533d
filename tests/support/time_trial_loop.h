// A Time Trial's race rules over the synthetic loop course (synthetic_course_track.h): the
// route, the drivable tables and the start driver, with the official's hover path of 16 still
// steps. The loop owns every buffer its rules point into.
#pragma once

#include <cstdint>
#include <memory>

#include "pack/recovered_race.h"
#include "support/synthetic_course_track.h"

struct time_trial_loop {
    std::unique_ptr<synthetic_course_track> track;
    std::unique_ptr<synthetic_course_driving> driving;
    std::unique_ptr<orvane_race_rules> rules;
};

// Mode 1 or 2, 1 to 5 laps. In mode 2 the route points sit at the zone exits.
std::unique_ptr<time_trial_loop> time_trial_loop_make(uint32_t route_mode, uint16_t laps);
