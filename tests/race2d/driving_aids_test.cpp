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
