// The driver's reports: contact sounds, the wrong-way watch and the retire operation.
#include <gtest/gtest.h>

#include "race2d/driver_reports.h"

// Volume and pitch both come from the magnitude of the 16.16 speed. Volume is the speed shifted
// right by 20 with 0xC0 ORed in, so its floor is 0xC0. Pitch is the low ten bits of the whole
// speed, less 512.
TEST(DriverReports, ContactSoundFollowsTheSpeed) {
    struct case_t {
        int32_t speed_q16;
        uint16_t volume;
        int16_t pitch;
    };
    const case_t cases[] = {
        {0, 0xC0, -512},
        {0x3500000, 0xF5, 336},   // 848.0: (0x35 | 0xC0), 848 - 512
        {-0x3500000, 0xF5, 336},  // the magnitude counts
        {0x7E00000, 0xFE, 480},   // the speed cap: 0x7E | 0xC0, (2016 & 0x3FF) - 512
        {0x4000000, 0xC0, -512},  // 1024.0: both fields wrap to their low bits
    };
    for (const case_t& c : cases) {
        orvane_driver d{};
        d.kart.speed_q16 = c.speed_q16;
        // Starting from 7 shows that a request adds one to the serial instead of setting it to a
        // fixed value.
        d.sound_request.serial = 7;
        orvane_driver_pilot_request_contact_audio(&d, 170, 1);
        EXPECT_EQ(d.sound_request.serial, 8u);
        EXPECT_EQ(d.sound_request.sound, 170);
        EXPECT_EQ(d.sound_request.sound2, 0);
        EXPECT_EQ(d.sound_request.volume, c.volume) << c.speed_q16;
        EXPECT_EQ(d.sound_request.pitch, c.pitch) << c.speed_q16;
        EXPECT_EQ(d.sound_request.flag, 1);
        EXPECT_EQ(d.sound_request.flag2, 0);
    }
}

// Both request functions check for a retired driver, so the serial must still be 0 after one call
// to each. Sound 0 is dropped before that, while the driver is still active.
TEST(DriverReports, NoSoundForSoundZeroOrARetiredDriver) {
    orvane_driver d{};
    orvane_driver_pilot_request_contact_audio(&d, 0, 1);
    EXPECT_EQ(d.sound_request.serial, 0u);
    orvane_driver_pilot_retire_selected(&d);
    orvane_driver_pilot_request_contact_audio(&d, 124, 1);
    driver_request_sound(&d, 125, 163, 1, 0);
    EXPECT_EQ(d.sound_request.serial, 0u);
    // A null driver has to be tolerated; returning without a crash is the whole check.
    orvane_driver_pilot_request_contact_audio(nullptr, 124, 1);

    // The plain request on a live driver uses fixed values. At speed 0 it gives volume 256 and
    // pitch 0, where the contact request would give 0xC0 and -512.
    orvane_driver live{};
    driver_request_sound(&live, 381, 0, 1, 0);
    EXPECT_EQ(live.sound_request.serial, 1u);
    EXPECT_EQ(live.sound_request.sound, 381);
    EXPECT_EQ(live.sound_request.volume, 256);
    EXPECT_EQ(live.sound_request.pitch, 0);
    EXPECT_EQ(live.sound_request.flag, 1);
}

TEST(DriverReports, WrongWayIsRaisedOnceAndClearedWhenTurningBack) {
    orvane_driver d{};
    const uint16_t route = 0x1000;
    d.steering.steering_angle = static_cast<int16_t>(0x9000);  // exactly backwards
    d.steering.steering_heading = static_cast<int16_t>(0x9000);
    orvane_driver_pilot_wrong_way(&d, route);
    EXPECT_EQ(d.steering.steering_state_flags & 0x400u, 0x400u);
    EXPECT_EQ(d.motion.recovery_requests, 0x1000);
    // Clearing the request lets the next call show that 0x1000 is raised on the change alone, not
    // again while bit 0x400 stays set.
    d.motion.recovery_requests = 0;
    orvane_driver_pilot_wrong_way(&d, route);
    EXPECT_EQ(d.motion.recovery_requests, 0);

    // 0x3000 away is not yet facing the right way; 0x2FFF is.
    d.steering.steering_heading = static_cast<int16_t>(route + 0x3000);
    orvane_driver_pilot_wrong_way(&d, route);
    EXPECT_EQ(d.steering.steering_state_flags & 0x400u, 0x400u);
    EXPECT_EQ(d.motion.recovery_requests, 0);
    // This heading lies on the other side of the route, so the distance must be measured both ways
    // round. The steering angle still points backwards, so the heading alone decides the clearing.
    d.steering.steering_heading = static_cast<int16_t>(route - 0x2FFF);
    orvane_driver_pilot_wrong_way(&d, route);
    EXPECT_EQ(d.steering.steering_state_flags & 0x400u, 0u);
    EXPECT_EQ(d.motion.recovery_requests, 0x800);
}

// With a route direction of 0 the stored angles are themselves the distances. Both must reach
// their threshold: 0xA800 and 0x9800 count as 0x5800 and 0x6800, because 0x10000 - 0xA800 =
// 0x5800.
TEST(DriverReports, WrongWayThresholdsAndTheBurnout) {
    struct case_t {
        const char* name;
        uint16_t angle_distance;
        uint16_t heading_distance;
        uint8_t slot;
        bool raised;
    };
    const case_t cases[] = {
        {"both at their thresholds", 0x5800, 0x6800, 0, true},
        {"heading just short", 0x5800, 0x67FF, 0, false},
        {"facing just short", 0x57FF, 0x8000, 0, false},
        {"measured the short way round", 0xA800, 0x9800, 0, true},
        {"burnout", 0x8000, 0x8000, 3, false},
    };
    for (const case_t& c : cases) {
        orvane_driver d{};
        d.steering.steering_angle = static_cast<int16_t>(c.angle_distance);
        d.steering.steering_heading = static_cast<int16_t>(c.heading_distance);
        d.steering.steering_response_slot = c.slot;
        orvane_driver_pilot_wrong_way(&d, 0);
        EXPECT_EQ(d.motion.recovery_requests == 0x1000, c.raised) << c.name;
    }
    // A burnout while the wrong-way bit is set counts as turning back.
    orvane_driver d{};
    // The heading is still exactly backwards here, so response slot 3 is the sole cause of the
    // clearing.
    d.steering.steering_state_flags = 0x400;
    d.steering.steering_angle = static_cast<int16_t>(0x8000);
    d.steering.steering_heading = static_cast<int16_t>(0x8000);
    d.steering.steering_response_slot = 3;
    orvane_driver_pilot_wrong_way(&d, 0);
    EXPECT_EQ(d.steering.steering_state_flags, 0u);
    EXPECT_EQ(d.motion.recovery_requests, 0x800);
}

TEST(DriverReports, RetireHandsTheDriverToTheAfterFinishDrive) {
    // The two flag values differ in bit 15, which must end up in finished_route_row_191: 0x8001
    // gives 1 and 0x0001 gives 0. The retire bits 0x2038 are added and the earlier bits stay.
    for (uint32_t flags : {0x8001u, 0x0001u}) {
        orvane_driver d{};
        d.steering.steering_state_flags = flags;
        d.steering.steering_base_angle = 100;
        d.steering.steering_turn_angle = -300;
        d.steering.steering_response_status = 11;
        orvane_driver_pilot_retire_selected(&d);
        EXPECT_EQ(d.steering.steering_state_flags, flags | 0x2038u);
        EXPECT_EQ(d.steering.steering_base_angle, 0);
        EXPECT_EQ(d.steering.steering_turn_angle, 0);
        EXPECT_EQ(d.steering.steering_response_status, 0);
        EXPECT_EQ(d.finished_initialized, 1);
        EXPECT_EQ(d.finished_route_row_191, flags >> 15);
        EXPECT_EQ(driver_is_retired(&d), 1);
    }
    orvane_driver_pilot_retire_selected(nullptr);
}
