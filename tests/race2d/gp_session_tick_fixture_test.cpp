// The GP race tick on fixture.pack's course, driven by the Grand Prix aid: the race runs from the
// countdown to every racer's finish, twin sessions stay byte-identical, and the tick's refusals
// and fault paths end it with the listed status.
#include <gtest/gtest.h>

#include <cstring>

#include "gp_course_kit.h"
#include "gp_session_kit.h"
#include "support/gp_rival_run.h"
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

// The fixture course as the races here drive it: its routes moved to the zone exits, so that the
// aid and the rivals always aim ahead, and engine classes with a racing top speed in place of
// the fixture's 3.0, at which a kart crawls about a pixel every hundred ticks.
constexpr uint32_t kRacingTopSpeed = 0x1800000;

struct racing_course {
    std::vector<uint8_t> image;
    orvane_asset_pack pack{};
    std::unique_ptr<gp_opened_course> course;
    orvane_race_rules rules{};
    orvane_motion_class_profile profiles[3];
    uint8_t slot = 0;
};

racing_course* racing_course_shared() {
    static racing_course* shared = [] {
        auto* c = new racing_course;
        if (!fixture_pack_path()) return c;
        c->image = gp_rival_run_exit_route_pack(fixture_pack_entries(), {FIXTURE_PACK_COURSE_ID});
        if (orvane_asset_pack_open(c->image.data(), c->image.size(), &c->pack) != 0) return c;
        c->course = gp_open_course(&c->pack, FIXTURE_PACK_COURSE_ID);
        if (c->course->status != 0) return c;
        c->rules = *c->course->rules;
        for (int i = 0; i < 3; ++i) {
            c->profiles[i] = c->rules.class_motion_profiles[i];
            c->profiles[i].top_speed = kRacingTopSpeed;
        }
        c->rules.class_motion_profiles = c->profiles;
        c->slot = static_cast<uint8_t>(c->rules.setup.record_key.words[6]);
        return c;
    }();
    return shared->course && shared->course->status == 0 ? shared : nullptr;
}

std::unique_ptr<orvane_gp_race_session> started_session(racing_course* c) {
    auto s = gp_new_session();
    EXPECT_EQ(orvane_gp_race_session_init(s.get(), &c->rules, c->slot), 0);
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
    racing_course* c = racing_course_shared();
    ASSERT_NE(c, nullptr) << "fixture.pack's course did not open (run through ctest)";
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
