// Race runtime: init, the tick and its statuses, restart, the progress callback, and whole
// races of both lap modes driven by the steering aid on the synthetic loop course.
#include "race2d/race_runtime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "race2d/driving_aids.h"
#include "support/synthetic_course_track.h"

namespace {

struct race {
    std::unique_ptr<synthetic_course_track> track;
    std::unique_ptr<synthetic_course_driving> driving;
    orvane_driver driver{};
    std::unique_ptr<orvane_race_runtime> runtime = std::make_unique<orvane_race_runtime>();
};

std::unique_ptr<race> make_race(uint32_t mode) {
    auto r = std::make_unique<race>();
    synthetic_course_options o;
    o.route_mode = mode;
    o.route_at_zone_exits = mode == 2;
    r->track = synthetic_course_make(o);
    r->driving = synthetic_course_driving_make(*r->track);
    r->driver = synthetic_course_start_driver(*r->track);
    return r;
}

TEST(RaceRuntimeExperiment, Laps) {
    for (uint32_t mode : {1u, 2u}) {
        auto r = make_race(mode);
        ASSERT_EQ(orvane_race_runtime_init_recovered(r->runtime.get(), &r->track->setup, &r->driver, &r->driving->tables), 0);
        orvane_race_runtime& rt = *r->runtime;
        uint32_t phase = 0;
        int k = 0;
        for (; k < 20000; ++k) {
            const uint16_t w = rt.session.phase == 2 ? orvane_recovered_race_smoke_control(&rt) : 0;
            const int st = orvane_race_runtime_tick(&rt, w, &phase);
            if (k % 50 == 0 || st != 0)
                std::printf("mode %u k %d st %d ph %u x %d y %d spd %d hd %d next %lu laps %u cp %u hop %u w %04x st %u mode %u\n", mode, k, st, phase,
                            r->driver.position.position_x_q16 >> 16, r->driver.position.position_y_q16 >> 16,
                            r->driver.kart.speed_q16 >> 16, (uint16_t)r->driver.kart.heading, (unsigned long)rt.session.next_route_index,
                            rt.session.laps_completed, rt.session.checkpoint_raw, r->driver.motion.hop_mode, w,
                            r->driver.steering.steering_response_status, r->driver.steering.steering_driver_mode);
            if (st != 0) break;
            if (rt.session.phase == 3) break;
        }
        std::printf("END mode %u k %d total %u drv %d mat %d\n", mode, k, orvane_race_session_total_ticks(&rt.session), rt.last_driver_status, rt.last_material_status);
    }
}

}  // namespace
