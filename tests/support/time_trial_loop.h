// Race rules of a Time Trial on the synthetic loop course, as the Time Trial tests and the Time
// Trial benchmark race it: the loop's track and drivable tables, the start driver and a still
// hover path for the official; optionally every hazard family and five solid props along the
// top straight, where the aided driver passes them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pack/course_prop.h"
#include "pack/fantel_rules.h"
#include "pack/recovered_race.h"
#include "support/hazard_families.h"
#include "support/synthetic_course_track.h"

struct time_trial_loop {
    std::unique_ptr<synthetic_course_track> track;
    std::unique_ptr<synthetic_course_driving> driving;
    std::unique_ptr<orvane_race_rules> rules = std::make_unique<orvane_race_rules>();
    // Filled by time_trial_loop_add_hazards; the rules point into them.
    hazard_families hazards;
    std::vector<orvane_course_prop> props;
    orvane_fantel_rules fantel{};
};

// Route mode 1 or 2 (mode 2 with the route at the zone exits) and 1 to 5 laps.
std::unique_ptr<time_trial_loop> time_trial_loop_make(uint32_t route_mode, uint16_t laps = 3);

// The twelve hazard families (one instance each, a lava bubble with code 7), five solid props
// and the Fantel rules, along the top straight where the route's next point is 2. Returns the
// course actor loader's status (0 success).
int time_trial_loop_add_hazards(time_trial_loop& loop);
