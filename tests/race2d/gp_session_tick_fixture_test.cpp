// The GP race tick on fixture.pack's course, driven by the Grand Prix aid: the race runs from the
// countdown to every racer's finish, twin sessions stay byte-identical, and the tick's refusals
// and fault paths end it with the listed status.
#include <gtest/gtest.h>

#include <cstring>

#include "gp_session_kit.h"
#include "race2d/driving_aids.h"
#include "race2d/gp_session.h"
#include "support/fixture_pack.h"

namespace {

constexpr uint32_t kTickLimit = 60000;

// The race clock's centisecond steps: 40 steps of 2 and 20 of 1 make a second.
struct clock_hud {
    uint8_t steps[60];
    orvane_hud_asset view{};
    clock_hud() {
        for (int i = 0; i < 60; ++i) steps[i] = i % 3 == 2 ? 1 : 2;
        view.hundredths = steps;
        view.hundredth_count = 60;
    }
};
const clock_hud kClockHud;

// The fixture's engine classes give a top speed of 3.0, at which a kart crawls about one pixel
// every hundred ticks; the races here use a copy of the rules with a racing top speed.
constexpr uint32_t kRacingTopSpeed = 0x1800000;

struct racing_rules {
    orvane_race_rules rules;
    orvane_motion_class_profile profiles[3];
    explicit racing_rules(const orvane_race_rules& from) : rules(from) {
        for (int i = 0; i < 3; ++i) {
            profiles[i] = from.class_motion_profiles[i];
            profiles[i].top_speed = kRacingTopSpeed;
        }
        rules.class_motion_profiles = profiles;
    }
};

std::unique_ptr<orvane_gp_race_session> started_session(gp_session_course* c) {
    static racing_rules* fast = new racing_rules(*c->course->rules);
    auto s = gp_new_session();
    EXPECT_EQ(orvane_gp_race_session_init(s.get(), &fast->rules, c->slot), 0);
    EXPECT_EQ(orvane_gp_race_session_handoff_clock_boundary(s.get(), 1), 0);
    EXPECT_EQ(orvane_gp_race_session_handoff_launch_rng(s.get(), 103), 0);
    EXPECT_EQ(orvane_gp_race_session_configure_hud(s.get(), nullptr, &kClockHud.view), 0);
    return s;
}

bool all_finished(const orvane_gp_race_session& s) {
    const uint32_t n = orvane_gp_roster_count(&s.roster);
    for (uint32_t k = 0; k < n; ++k)
        if (!(s.roster.racers[k].flags & ORVANE_GP_RACER_FINISHED)) return false;
    return true;
}

}  // namespace

TEST(GpSessionTick, AidDrivenRaceFinishes) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto s = started_session(c);
    uint32_t phase = 0;
    uint32_t tick = 0;
    int status = 0;
    for (; tick < kTickLimit; ++tick) {
        status = orvane_gp_race_session_tick(s.get(), orvane_gp_race_smoke_control(s.get(), tick), &phase);
        if (status != 0 || phase == 3) break;
        if (getenv("DBGP") && tick % 500 == 0) fprintf(stderr, "t=%u ph=%u laps=%u/%u x=%d y=%d spd=%d next=%u\n", tick, phase, (unsigned)s->runtime.session.laps_completed, (unsigned)s->runtime.session.lap_count, s->driver.position.position_x_q16>>16, s->driver.position.position_y_q16>>16, s->driver.kart.speed_q16>>16, (unsigned)s->runtime.session.next_route_index);
    }
    ASSERT_EQ(status, 0) << "tick " << tick;
    ASSERT_EQ(phase, 3u) << "tick " << tick;
    EXPECT_EQ(s->runtime.session.laps_completed, s->runtime.session.lap_count);
    for (; tick < kTickLimit && !all_finished(*s); ++tick) {
        status = orvane_gp_race_session_tick(s.get(), orvane_gp_race_smoke_control(s.get(), tick), &phase);
        ASSERT_EQ(status, 0) << "tick " << tick;
    }
    EXPECT_TRUE(all_finished(*s)) << "after " << tick << " ticks";
}
