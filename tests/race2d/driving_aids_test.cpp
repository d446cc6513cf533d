// The steering aid: its pedal, steering and hop rules at their thresholds, and the target
// point of each route mode.
#include "race2d/driving_aids.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/synthetic_course_track.h"

namespace {

struct aid_fixture {
    std::unique_ptr<synthetic_course_track> track;
    orvane_driver driver{};
    std::unique_ptr<orvane_race_runtime> runtime = std::make_unique<orvane_race_runtime>();

    explicit aid_fixture(uint32_t mode = 1) {
        synthetic_course_options o;
        o.route_mode = mode;
        track = synthetic_course_make(o);
        EXPECT_EQ(orvane_race_session_init(&runtime->session, &track->setup), 1);
        runtime->driver = &driver;
        runtime->state = ORVANE_RACE_RUNTIME_READY;
    }
    // The driver at whole-pixel (x, y) facing heading; the target is route point `next`.
    uint16_t control(int32_t x, int32_t y, uint16_t heading, uint64_t next = 0) {
        driver.position.position_x_q16 = x << 16;
        driver.position.position_y_q16 = y << 16;
        driver.kart.heading = static_cast<int16_t>(heading);
        runtime->session.next_route_index = next;
        return orvane_recovered_race_smoke_control(runtime.get());
    }
};

TEST(SteeringAid, PedalsSteeringAndHopAtTheirThresholds) {
    // Route point 0 is (800, 400): straight up (bearing 0) from (800, 560).
    struct aid_case {
        const char* name;
        uint16_t heading;
        int16_t response_q8;
        int32_t speed_q16;
        uint8_t hop_mode;
        uint16_t expected;
    };
    const aid_case cases[] = {
        {"facing the target", 0, 0, 0, 0, 0x8000},
        {"e = 7001 at rest", static_cast<uint16_t>(-7001), 0, 0, 0, 0xC100},
        {"e = 7000 at rest", static_cast<uint16_t>(-7000), 0, 0, 0, 0x8100},
        {"e = -7001 at rest", 7001, 0, 0, 0, 0xC200},
        {"f = 250", 0, -125, 0, 0, 0x8000},
        {"f = 251", 0xFFFF, -125, 0, 0, 0x8100},
        {"f = -250", 0, 125, 0, 0, 0x8000},
        {"f = -251", 1, 125, 0, 0, 0x8200},
        {"target behind at 0x1000000", 0x8000, 0, 0x1000000, 0, 0xC200},
        {"target behind above 0x1000000", 0x8000, 0, 0x1000001, 0, 0x4200},
        {"braking backwards", 0x8000, 0, -0x1000001, 0, 0x4200},
        {"braking on the ground", 0x8000, 0, 0x1C00000, 0, 0x4200},
        {"braking airborne at 0x1BFFFFF", 0x8000, 0, 0x1BFFFFF, 1, 0x4200},
        {"braking airborne above 0x1BFFFFF", 0x8000, 0, 0x1C00000, 1, 0x4210},
        {"accelerating airborne", 0, 0, 0x1C00000, 1, 0x8000},
    };
    for (const aid_case& c : cases) {
        aid_fixture f;
        f.driver.steering.steering_response_q8 = c.response_q8;
        f.driver.kart.speed_q16 = c.speed_q16;
        f.driver.motion.hop_mode = c.hop_mode;
        EXPECT_EQ(f.control(800, 560, c.heading), c.expected) << c.name;
    }
}

TEST(SteeringAid, PositionsAreTakenInWholePixels) {
    // Route point 0 is (800, 400). From y = 401 it lies straight ahead; from just below 401 the
    // whole-pixel position is (800, 400) itself, whose bearing is 0x8000: turn and brake.
    aid_fixture f;
    f.runtime->session.next_route_index = 0;
    f.driver.position.position_x_q16 = 800 << 16;
    f.driver.position.position_y_q16 = 401 << 16;
    EXPECT_EQ(orvane_recovered_race_smoke_control(f.runtime.get()), 0x8000);
    f.driver.position.position_y_q16 = (401 << 16) - 1;
    EXPECT_EQ(orvane_recovered_race_smoke_control(f.runtime.get()), 0xC200);
}

TEST(SteeringAid, ModeTwoAimsAtTheZoneTheDriverIsIn) {
    // Point 1 is (800, 200), straight up from (800, 300); point 3 is (200, 800).
    aid_fixture zones(2);
    zones.runtime->session.checkpoint_raw = 0x81;
    EXPECT_EQ(zones.control(800, 300, 0, 3), 0x8000);
    zones.runtime->session.checkpoint_raw = 3;
    EXPECT_NE(zones.control(800, 300, 0, 1), 0x8000);

    aid_fixture native(1);
    native.runtime->session.checkpoint_raw = 0x81;
    EXPECT_NE(native.control(800, 300, 0, 3), 0x8000);
    EXPECT_EQ(native.control(800, 300, 0, 1), 0x8000);
}

TEST(SteeringAid, NothingWithoutARuntimeOrARoute) {
    EXPECT_EQ(orvane_recovered_race_smoke_control(nullptr), 0);
    aid_fixture f;
    f.runtime->session.next_route_index = 6;  // beyond the route
    EXPECT_EQ(orvane_recovered_race_smoke_control(f.runtime.get()), 0);
    f.runtime->session.next_route_index = 0;
    f.runtime->driver = nullptr;
    EXPECT_EQ(orvane_recovered_race_smoke_control(f.runtime.get()), 0);
}

}  // namespace

namespace {

// Modern rules with tier thresholds 20, 40, 60 and air rewards on (2 airborne ticks, half speed).
orvane_modern_drift_rules modern_rules() {
    orvane_modern_drift_rules r{};
    r.charge_ticks[0] = 20;
    r.charge_ticks[1] = 40;
    r.charge_ticks[2] = 60;
    r.air.min_air_ticks = 2;
    r.air.min_speed_scale = 128;
    r.air.launch_mask = 1;
    return r;
}

TEST(ModernDriftAid, HoldsTheHopUntilEachDriftsTierThenLetsGo) {
    const orvane_modern_drift_rules rules = modern_rules();
    orvane_driver d{};
    // Off, or without rules: the word comes back as it was, hop included.
    EXPECT_EQ(orvane_recovered_modern_drift_aid(0x51, 0, &d, &rules), 0x51);
    EXPECT_EQ(orvane_recovered_modern_drift_aid(0x51, 1, &d, nullptr), 0x51);
    EXPECT_EQ(orvane_recovered_modern_drift_aid(0x51, 1, nullptr, &rules), 0x51);
    struct drift_case {
        const char* name;
        uint16_t buttons, charge, boost;
        uint32_t exits;
        uint16_t expected;
    } cases[] = {
        {"steering below tier 1 holds", 0x11, 19, 0, 0, 0x51},
        {"tier 1 reached lets go", 0x51, 20, 0, 0, 0x11},
        {"second drift waits for tier 2", 0x12, 39, 0, 1, 0x52},
        {"third drift lets go at tier 3", 0x52, 60, 0, 2, 0x12},
        {"fourth drift is tier 1 again", 0x11, 20, 0, 3, 0x11},
        {"no steering, no hop", 0x50, 0, 0, 0, 0x10},
        {"a running boost clears a held hop", 0x51, 0, 5, 0, 0x11},
    };
    for (const drift_case& c : cases) {
        SCOPED_TRACE(c.name);
        d.modern_drift.modern_charge_ticks = c.charge;
        d.modern_drift.modern_boost_ticks = c.boost;
        d.charged_exit_count = c.exits;
        EXPECT_EQ(orvane_recovered_modern_drift_aid(c.buttons, 1, &d, &rules), c.expected);
    }
}

TEST(ModernAirAid, TricksInTheAirAndHopsWhenFastEnough) {
    orvane_modern_drift_rules rules = modern_rules();
    orvane_driver d{};
    d.input.input_speed_target_q16 = 0x40000;
    d.kart.speed_q16 = 0x20000;  // exactly half the target speed
    EXPECT_EQ(orvane_recovered_modern_air_aid(0x50, 0, &d, &rules), 0x50);
    EXPECT_EQ(orvane_recovered_modern_air_aid(0x10, 1, &d, &rules), 0x50);
    d.kart.speed_q16 = 0x1FFFF;
    EXPECT_EQ(orvane_recovered_modern_air_aid(0x50, 1, &d, &rules), 0x10);
    d.kart.speed_q16 = 0x20000;
    d.modern_air.air_boost_ticks = 3;  // a boost runs: no hop from the ground
    EXPECT_EQ(orvane_recovered_modern_air_aid(0x50, 1, &d, &rules), 0x10);
    d.modern_air.air_boost_ticks = 0;

    // Airborne: a fresh hop once armed, untricked and long enough in the air.
    d.motion.hop_mode = 1;
    d.modern_air.air_armed = 1;
    d.modern_air.air_ticks = 1;
    EXPECT_EQ(orvane_recovered_modern_air_aid(0x50, 1, &d, &rules), 0x10);
    d.modern_air.air_ticks = 2;
    EXPECT_EQ(orvane_recovered_modern_air_aid(0x10, 1, &d, &rules), 0x50);
    d.modern_air.air_previous_hop = 1;
    EXPECT_EQ(orvane_recovered_modern_air_aid(0x50, 1, &d, &rules), 0x10);
    d.modern_air.air_previous_hop = 0;
    d.modern_air.air_tricked = 1;
    EXPECT_EQ(orvane_recovered_modern_air_aid(0x50, 1, &d, &rules), 0x10);
    d.modern_air.air_tricked = 0;
    d.motion.hop_mode = 3;
    EXPECT_EQ(orvane_recovered_modern_air_aid(0x50, 1, &d, &rules), 0x10);

    // Mode 2 stops after the first charged drift exit; air rewards off leave the word alone.
    d.motion.hop_mode = 0;
    d.charged_exit_count = 1;
    EXPECT_EQ(orvane_recovered_modern_air_aid(0x10, 2, &d, &rules), 0x10);
    EXPECT_EQ(orvane_recovered_modern_air_aid(0x10, 1, &d, &rules), 0x50);
    rules.air.launch_mask = 0;
    EXPECT_EQ(orvane_recovered_modern_air_aid(0x50, 1, &d, &rules), 0x50);
}

}  // namespace
