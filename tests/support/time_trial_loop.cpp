#include "support/time_trial_loop.h"

std::unique_ptr<time_trial_loop> time_trial_loop_make(uint32_t route_mode, uint16_t laps) {
    static const uint8_t kStillHoverPath[128] = {};
    auto loop = std::make_unique<time_trial_loop>();
    synthetic_course_options options;
    options.route_mode = route_mode;
    options.lap_count = laps;
    options.route_at_zone_exits = route_mode == 2;
    loop->track = synthetic_course_make(options);
    loop->driving = synthetic_course_driving_make(*loop->track);
    loop->rules = std::make_unique<orvane_race_rules>();
    orvane_race_rules& rules = *loop->rules;
    rules.setup = loop->track->setup;
    rules.driver_tables = loop->driving->tables;
    rules.initial_driver = synthetic_course_start_driver(*loop->track);
    rules.cirrel_start_values = kStillHoverPath;
    return loop;
}
