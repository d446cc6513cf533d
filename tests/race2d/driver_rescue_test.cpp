// Capture zones, the rescue target and movement, and the scripted water recovery.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "race2d/driver_capture.h"
#include "race2d/driver_rescue.h"

namespace {

// Multiplying instead of shifting keeps negative pixel values well defined. The result fits in 32
// bits up to 32767 pixels.
constexpr int32_t px(int32_t pixels) { return pixels * 65536; }

// A square route on a 256 x 256-pixel course (16 x 16 raster cells of 16 pixels): points
// p0 (40, 200), p1 (40, 40), p2 (200, 40), p3 (200, 200), driven p0 -> p1 -> p2 -> p3. The
// raster cell under each point names the next point; one more cell, under (120, 200), names
// p1, which lies up and to the left of it. Every other cell is 0x7F. The direction table
// holds 0x1234 everywhere.
struct square_course {
    std::vector<orvane_route_point> points{{40, 200}, {40, 40}, {200, 40}, {200, 200}};
    std::vector<uint8_t> cells = std::vector<uint8_t>(256, 0x7F);
    // 2048 entries cover the whole direction table. A uniform value makes a looked-up heading easy
    // to tell from the straight ones, which come out as multiples of 0x4000.
    std::vector<int16_t> directions = std::vector<int16_t>(128 * 16, 0x1234);
    orvane_track_raster raster{};
    // The tables hold raw pointers into this object's vectors and to its raster. A copy of the
    // struct would still point at the original, and resizing a vector would leave its pointer
    // stale.
    orvane_driver_tables tables{};

    square_course() {
        // The index is row times 16 plus column, each being the pixel divided by 16. For p0, 200 /
        // 16 = 12 and 40 / 16 = 2.
        cells[12 * 16 + 2] = 1;   // p0
        cells[2 * 16 + 2] = 2;    // p1
        cells[2 * 16 + 12] = 3;   // p2
        cells[12 * 16 + 12] = 0;  // p3
        cells[12 * 16 + 7] = 1;   // (120, 200)
        raster.cells = cells.data();
        raster.cells_size = cells.size();
        raster.width = 16;
        raster.height = 16;
        tables.route_points = points.data();
        tables.route_point_count = points.size();
        tables.raster = &raster;
        tables.route_directions = directions.data();
        tables.route_direction_count = directions.size();
    }
};

// The response and its status start non-zero so that a capture can be seen to clear them.
orvane_driver_capture record_at(int32_t x_px, int32_t y_px) {
    orvane_driver_capture r{};
    r.x_q16 = px(x_px);
    r.y_q16 = px(y_px);
    r.hop_mode = 0;
    r.response_status = 1;
    r.response_q8 = 300;
    r.forward_flags = 0x4000;
    return r;
}

}  // namespace

// Reach is counted between 8-pixel cells, not in pixels, so it is uneven around the driver. From x
// = 100, a grabber 36 pixels to the left (64, cell 8) is in reach, but one 36 pixels to the right
// (136, cell 17) is not.
TEST(DriverCapture, GrabberReachIsFourCellsInEachDirection) {
    // The driver at (100, 100) is in cell (12, 12); cell 16 starts at pixel 128, cell 17 at 136.
    struct case_t {
        int32_t x_px;
        int32_t y_px;
        bool captured;
    };
    const case_t cases[] = {
        {128, 100, true},
        {135, 100, true},
        {136, 100, false},
        {64, 64, true},
        {63, 100, false},
        {100, 135, true},
        {100, 136, false},
    };
    for (const case_t& c : cases) {
        orvane_driver_capture r = record_at(100, 100);
        const orvane_capture_point grabber{px(c.x_px), px(c.y_px), 0x02};
        // The return value reports whether the arguments were usable, so it is 0 with or without a
        // grab. The captured field holds the outcome.
        ASSERT_EQ(orvane_driver_capture_begin(&r, 0, 0, 0, &grabber, 1), 0);
        EXPECT_EQ(r.captured == 1, c.captured) << c.x_px << "," << c.y_px;
    }
}

TEST(DriverCapture, ACaptureHoldsTheDriverAndPullsItTowardTheGrabber) {
    orvane_driver_capture r = record_at(100, 100);
    r.flags = 0x2001;
    // The first candidate is far out of reach and must be passed over. The second has state 0x03,
    // which still grabs because bit 0x02 is set.
    const orvane_capture_point candidates[] = {{px(900), px(900), 0x02}, {px(128), px(96), 0x03}};
    ASSERT_EQ(orvane_driver_capture_begin(&r, 0, 0, 0, candidates, 2), 0);
    EXPECT_EQ(r.captured, 1);
    EXPECT_EQ(r.contact_timer_62, 1);
    EXPECT_EQ(r.hop_mode, 8);
    EXPECT_EQ(r.response_status, 0);
    // The capture adds 0x4800 and keeps the bits already there: 0x2001 | 0x4800 = 0x6801.
    EXPECT_EQ(r.flags, 0x6801u);
    EXPECT_EQ(r.response_q8, 0);
    EXPECT_EQ(r.countdown, 92);
    EXPECT_EQ(r.motion_x, 224);  // 28 pixels x 65536 / 8192
    EXPECT_EQ(r.motion_y, -32);  // -4 pixels, truncating toward zero
    EXPECT_EQ(r.forward_flags, 0x4300);
    EXPECT_EQ(r.strong_spin_rate, 4096);
}

TEST(DriverCapture, RefusedWhileProtectedOrWhenTheFirstGrabberInReachDoesNotGrab) {
    const orvane_capture_point grabber{px(100), px(100), 0x02};
    struct case_t {
        const char* name;
        uint16_t cue;
        uint16_t star;
        uint16_t guard;
    };
    // Each row sets one protection and leaves the other two at zero, so each is shown to block the
    // grab by itself.
    const case_t cases[] = {{"starred", 0, 1, 0}, {"contact guard", 0, 0, 5}, {"item cue 0x20", 0x20, 0, 0}};
    for (const case_t& c : cases) {
        orvane_driver_capture r = record_at(100, 100);
        ASSERT_EQ(orvane_driver_capture_begin(&r, c.cue, c.star, c.guard, &grabber, 1), 0);
        EXPECT_EQ(r.captured, 0) << c.name;
        EXPECT_EQ(r.hop_mode, 0) << c.name;
    }
    // The search settles on the first candidate in reach. It lacks bit 0x02, so the capture is
    // refused even though the second one sits exactly on the driver and would grab.
    const orvane_capture_point shy_first[] = {{px(104), px(100), 0x01}, {px(100), px(100), 0x02}};
    orvane_driver_capture r = record_at(100, 100);
    ASSERT_EQ(orvane_driver_capture_begin(&r, 0, 0, 0, shy_first, 2), 0);
    EXPECT_EQ(r.captured, 0);
    EXPECT_EQ(r.countdown, 0);

    // An empty list may be null and simply captures nothing. A null list with a non-zero count is
    // an argument error and returns 1.
    EXPECT_EQ(orvane_driver_capture_begin(&r, 0, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(r.captured, 0);
    EXPECT_EQ(orvane_driver_capture_begin(&r, 0, 0, 0, nullptr, 1), 1);
    EXPECT_EQ(orvane_driver_capture_begin(nullptr, 0, 0, 0, &grabber, 1), 1);
}

// The countdown of 92 drives the whole sequence: 33 spinning ticks bring it to 59, tick 34 stops
// the kart, and tick 92 throws it out.
TEST(DriverCapture, SpinsThirtyThreeTicksHoldsFiftyEightAndThrows) {
    orvane_driver_capture r = record_at(100, 100);
    const orvane_capture_point grabber{px(100), px(100), 0x02};
    ASSERT_EQ(orvane_driver_capture_begin(&r, 0, 0, 0, &grabber, 1), 0);
    // Speed and motion are given values so that the test can see them survive the spin and then be
    // cleared on tick 34.
    r.speed_q16 = 0x2000000;
    r.motion_x = 40;
    for (int t = 1; t <= 33; ++t) ASSERT_EQ(orvane_driver_capture_tick(&r), 0);
    EXPECT_EQ(r.countdown, 59);
    // The turn is 3072 units a tick and wraps at 16 bits: 33 x 3072 = 101376, which is stored as
    // 35840. Both sides are cast so that the wrapped values compare equal.
    EXPECT_EQ(static_cast<uint16_t>(r.turn_angle), static_cast<uint16_t>(33 * 3072));
    EXPECT_EQ(r.forward_flags & 0x08, 0x08);
    EXPECT_EQ(r.speed_q16, 0x2000000);
    ASSERT_EQ(orvane_driver_capture_tick(&r), 0);
    EXPECT_EQ(r.forward_flags & 0x08, 0);
    EXPECT_EQ(r.speed_q16, 0);
    EXPECT_EQ(r.motion_x, 0);
    // Ticks 35 to 91 hold the driver. Checking every one of them catches a release that comes too
    // early, and 92 - 91 leaves a countdown of 1.
    for (int t = 35; t <= 91; ++t) {
        ASSERT_EQ(orvane_driver_capture_tick(&r), 0);
        ASSERT_EQ(r.released, 0) << "tick " << t;
    }
    EXPECT_EQ(r.countdown, 1);
    ASSERT_EQ(orvane_driver_capture_tick(&r), 0);
    EXPECT_EQ(r.released, 1);
    EXPECT_EQ(r.countdown, 0);
    EXPECT_EQ(r.hop_mode, 1);
    EXPECT_EQ(r.response_status, 12);
    EXPECT_EQ(r.steering_mode, 1);
    EXPECT_EQ(r.vertical_speed_q8, 752);
    EXPECT_EQ(r.height_q16, 0x100);
    EXPECT_EQ(r.forward_flags, 0x8000);
    EXPECT_EQ(r.base_angle, 0);
    EXPECT_EQ(r.turn_angle, 0);
    // The throw sets a speed of its own, 496.0, because the hold has already cleared the one the
    // driver came in with.
    EXPECT_EQ(r.speed_q16, 0x1F00000);
    // Once released, the record refuses further ticks with 2, which is distinct from 1 for a null
    // record.
    EXPECT_EQ(orvane_driver_capture_tick(&r), 2);
    EXPECT_EQ(orvane_driver_capture_tick(nullptr), 1);
}

TEST(DriverCapture, PilotCaptureFromGrabToThrow) {
    square_course course;
    const orvane_capture_point hazard{px(44), px(200), 0x02};
    const orvane_hazard_list hazards{&hazard, 1};
    course.tables.hazard_list = &hazards;

    orvane_driver d{};
    d.position.position_x_q16 = px(40);  // on p0, whose cell names p1 straight up
    d.position.position_y_q16 = px(200);
    // A heading that matches no course direction here proves that the throw writes a new one.
    d.kart.heading = 0x1234;
    d.forward.forward_flags = 0x4081;
    d.kart.speed_q16 = 0x3000000;
    orvane_driver_tick_context context{};
    // The last argument is the hop mode on entry: 0 looks for a grabber, and 8 continues a capture
    // already under way.
    ASSERT_EQ(pilot_capture_tick(&d, &course.tables, &context, 0), 0);
    EXPECT_EQ(context.hold_motion, 1);
    EXPECT_EQ(d.motion.hop_mode, 8);
    EXPECT_EQ(d.motion.motion_forward_flags, 0x4000);
    EXPECT_EQ(d.motion.motion_flags, 0x4800u);
    // Between ticks the capture countdown is kept in drift_charge, so code that changes this field
    // during a capture would move the throw.
    EXPECT_EQ(d.drift_charge, 92);
    // The hazard is 4 pixels to the right, and the pull is 8 units per pixel: 4 x 65536 / 8192 =
    // 32.
    EXPECT_EQ(d.kart.motion_component_x, 32);
    EXPECT_EQ(d.sound_request.serial, 1u);
    EXPECT_EQ(d.sound_request.sound, 162);
    EXPECT_EQ(d.sound_request.flag, 0);
    EXPECT_EQ(orvane_driver_effects_visible(&d), 1);

    int hidden_from = 0;
    int ticks = 0;
    // The limit of 100 keeps a capture that does not end from hanging the test; the tick count is
    // checked after the loop.
    while (d.motion.hop_mode == 8 && ticks < 100) {
        ++ticks;
        ASSERT_EQ(pilot_capture_tick(&d, &course.tables, &context, 8), 0);
        if (hidden_from == 0 && orvane_driver_effects_visible(&d) == 0) hidden_from = ticks;
        // Once hidden, the effects must stay hidden until the throw. The hop mode is tested first
        // because they become visible again on the throwing tick itself.
        if (d.motion.hop_mode == 8 && hidden_from != 0) {
            ASSERT_EQ(orvane_driver_effects_visible(&d), 0);
        }
    }
    EXPECT_EQ(ticks, 92);
    EXPECT_EQ(hidden_from, 32);  // the countdown has dropped to 60
    EXPECT_EQ(orvane_driver_effects_visible(&d), 1);
    EXPECT_EQ(d.motion.hop_mode, 1);
    EXPECT_EQ(d.kart.heading, 0);  // thrown out facing the course
    EXPECT_EQ(d.steering.steering_driver_mode, 1);
    EXPECT_EQ(d.auto_accel.auto_mode, 1);
    EXPECT_EQ(d.kart.speed_q16, 0x1F00000);
    EXPECT_EQ(d.sound_request.sound, 381);
    EXPECT_EQ(d.sound_request.flag, 1);
}

TEST(DriverCapture, ReleaseTurnsTheDriverToTheCourseHeading) {
    square_course course;
    orvane_driver d{};
    d.position.position_x_q16 = px(200);  // on p3: the cell names p0, to the left
    d.position.position_y_q16 = px(200);
    d.motion.hop_mode = 8;
    // A countdown of 1 makes the very next tick the throwing one, without playing through the
    // spin.
    d.drift_charge = 1;
    d.kart.heading = 0x1111;
    orvane_driver_tick_context context{};
    ASSERT_EQ(pilot_capture_tick(&d, &course.tables, &context, 8), 0);
    EXPECT_EQ(d.motion.hop_mode, 1);
    EXPECT_EQ(static_cast<uint16_t>(d.kart.heading), 0xC000);
    EXPECT_EQ(static_cast<uint16_t>(d.steering.steering_angle), 0xC000);
    EXPECT_EQ(static_cast<uint16_t>(d.steering.steering_offset), 0xC000);
    EXPECT_EQ(static_cast<uint16_t>(d.steering.steering_heading), 0xC000);
    // The normal offset carries the 16-bit course heading in both halves, so it must be updated
    // together with the four separate angles.
    EXPECT_EQ(static_cast<uint32_t>(d.normal_offset), 0xC000C000u);

    // No course heading where the driver is thrown: the pilot fails with 5.
    orvane_driver lost{};
    // Pixel (100, 100) falls in raster cell (6, 6), which holds 0x7F and so names no route point
    // to face.
    lost.position.position_x_q16 = px(100);
    lost.position.position_y_q16 = px(100);
    lost.motion.hop_mode = 8;
    lost.drift_charge = 1;
    EXPECT_EQ(pilot_capture_tick(&lost, &course.tables, &context, 8), 5);

    // Nothing to grab at entry hop mode 0: 5.
    orvane_driver free{};
    free.position.position_x_q16 = px(100);
    free.position.position_y_q16 = px(100);
    EXPECT_EQ(pilot_capture_tick(&free, &course.tables, &context, 0), 5);
}

TEST(DriverCapture, CoursePropsGrabByTheirStateByteAfterTheHazards) {
    orvane_course_props props{};
    props.count = 2;
    props.props[0].x_q16 = px(100);
    props.props[0].y_q16 = px(100);
    // Being first in reach, this prop ends the search, so the second prop is not tried although
    // its state would grab.
    props.props[0].state = 0;  // in reach, but it does not grab
    props.props[1].x_q16 = px(104);
    props.props[1].y_q16 = px(100);
    props.props[1].state = 2;
    orvane_driver d{};
    d.position.position_x_q16 = px(100);
    d.position.position_y_q16 = px(100);
    orvane_driver_capture r{};
    EXPECT_FALSE(capture_begin(&d, &props, nullptr, &r));

    const orvane_capture_point hazard{px(108), px(100), 0x02};
    const orvane_hazard_list hazards{&hazard, 1};
    // The hazard wins over the refusing prop because hazards are searched first. It is 8 pixels to
    // the right, which gives 8 x 8 = 64.
    EXPECT_TRUE(capture_begin(&d, &props, &hazards, &r));
    EXPECT_EQ(r.motion_x, 64);  // toward the hazard, which comes first

    // With its state changed to 2 the same prop now grabs. It sits on the driver, so there is no
    // pull; the second prop would have given 32.
    props.props[0].state = 2;
    EXPECT_TRUE(capture_begin(&d, &props, nullptr, &r));
    EXPECT_EQ(r.motion_x, 0);
}

// Straight directions are worked out without the table, or they would show its 0x1234. Up and to
// the left mirrors the table value: 0x10000 - 0x1234 = 0xEDCC. With 1156 entries that lookup must
// fail instead of reading past the end.
TEST(DriverCourseHeading, FollowsTheRouteDirectionNamedByTheRaster) {
    square_course c;
    struct case_t {
        const char* name;
        int32_t x_px;
        int32_t y_px;
        uint64_t direction_count;
        int found;
        uint16_t heading;
    };
    const case_t cases[] = {
        {"p0 toward p1: up", 40, 200, 2048, 1, 0x0000},
        {"p1 toward p2: right", 40, 40, 2048, 1, 0x4000},
        {"p2 toward p3: down", 200, 40, 2048, 1, 0x8000},
        {"p3 toward p0: left", 200, 200, 2048, 1, 0xC000},
        {"up-left through the table", 120, 200, 2048, 1, 0xEDCC},
        {"the table too short", 120, 200, 1156, 0, 0},
        {"a cell without a zone", 100, 100, 2048, 0, 0},
        {"off the raster", 300, 100, 2048, 0, 0},
    };
    for (const case_t& k : cases) {
        // The preset value makes sure that a heading of 0 was written by the call and not left
        // over.
        uint16_t heading = 0x5555;
        EXPECT_EQ(orvane_driver_course_heading(px(k.x_px), px(k.y_px), c.points.data(), c.points.size(), &c.raster,
                                               c.directions.data(), k.direction_count, &heading),
                  k.found)
            << k.name;
        if (k.found) {
            EXPECT_EQ(heading, k.heading) << k.name;
        }
    }
    uint16_t heading = 0;
    EXPECT_EQ(orvane_driver_course_heading(px(40), px(200), c.points.data(), 1, &c.raster, c.directions.data(), 2048,
                                           &heading),
              0);  // the cell names point 1 of a one-point route
}

// The target is the route point itself, and the heading comes from the raster cell under it. The
// last index steps back by one, so index 3 of four gives point 2 at (200, 40), facing down.
TEST(DriverRescueTarget, UsesTheRoutePointAndTheDirectionToTheNextOne) {
    square_course c;
    struct case_t {
        const char* name;
        uint32_t route_index;
        uint64_t count;
        bool found;
        uint32_t index;
        int32_t x;
        int32_t y;
        uint16_t heading;
    };
    const case_t cases[] = {
        {"first point", 0, 4, true, 0, 40, 200, 0x0000},
        {"second point", 1, 4, true, 1, 40, 40, 0x4000},
        {"the last index uses the point before it", 3, 4, true, 2, 200, 40, 0x8000},
        {"beyond the route", 4, 4, false, 0, 0, 0, 0},
        {"a one-point route", 0, 1, false, 0, 0, 0, 0},
    };
    for (const case_t& k : cases) {
        // These presets stand for untouched outputs: on failure the index must still be 99.
        uint32_t index = 99;
        int32_t x = -1;
        int32_t y = -1;
        uint16_t heading = 0x5555;
        EXPECT_EQ(orvane_driver_recovery_target(c.points.data(), k.count, k.route_index, &c.raster,
                                                c.directions.data(), c.directions.size(), &index, &x, &y, &heading),
                  k.found)
            << k.name;
        if (!k.found) {
            EXPECT_EQ(index, 99u) << k.name;
            continue;
        }
        EXPECT_EQ(index, k.index) << k.name;
        EXPECT_EQ(x, k.x) << k.name;
        EXPECT_EQ(y, k.y) << k.name;
        EXPECT_EQ(heading, k.heading) << k.name;
    }

    std::vector<orvane_route_point> far = c.points;
    // 32768 pixels is one more than a signed 16.16 coordinate can hold, so the point must be
    // rejected before it is converted.
    far[0] = {0x8000, 200};
    uint32_t index = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint16_t heading = 0;
    EXPECT_FALSE(orvane_driver_recovery_target(far.data(), 4, 0, &c.raster, c.directions.data(), 2048, &index, &x, &y,
                                               &heading));
    far[0] = {100, 100};  // a point in a cell without a zone
    EXPECT_FALSE(orvane_driver_recovery_target(far.data(), 4, 0, &c.raster, c.directions.data(), 2048, &index, &x, &y,
                                               &heading));
    far[0] = {200, 40};  // its cell names point 3, beyond a three-point route
    EXPECT_FALSE(orvane_driver_recovery_target(far.data(), 3, 0, &c.raster, c.directions.data(), 2048, &index, &x, &y,
                                               &heading));

    // The pilot call reads the route index from the driver and stores the target in it. Index 3
    // again steps back to point 2, and an index beyond the route turns into result 5.
    orvane_driver d{};
    d.rescue_route_index = 3;
    ASSERT_EQ(pilot_rescue_target(&d, &c.tables), 0);
    EXPECT_EQ(d.rescue_target_x, 200);
    EXPECT_EQ(d.rescue_target_y, 40);
    EXPECT_EQ(d.rescue_heading, 0x8000);
    d.rescue_route_index = 9;
    EXPECT_EQ(pilot_rescue_target(&d, &c.tables), 5);
}

// Each call turns 320 units along the shorter way, wrapping at 16 bits: from 0x0100 toward 0xFF00
// it gives 0xFFC0. The snap range is uneven: 512 below the target snaps, while 512 above still
// steps and leaves 192. An exact half turn goes upward.
TEST(DriverRescue, HeadingTurnSnapsWithin512Units) {
    struct case_t {
        uint16_t heading;
        uint16_t target;
        uint16_t expected;
    };
    const case_t cases[] = {
        {0x1000 + 511, 0x1000, 0x1000},
        {0x1000 + 512, 0x1000, 0x1000 + 192},
        {0x1000 - 512, 0x1000, 0x1000},
        {0x1000 - 513, 0x1000, 0x1000 - 193},
        {0x0100, 0xFF00, 0xFFC0},
        {0x0000, 0x8000, 0x0140},
        {0x2000, 0x2000, 0x2000},
    };
    for (const case_t& c : cases) {
        EXPECT_EQ(orvane_water_recovery_approach_heading(c.heading, c.target), c.expected)
            << std::hex << c.heading << " -> " << c.target;
    }
}

// Hop mode 6 carries the driver, first along x and then along y, at 3 pixels a tick. Hop mode 7
// lowers it. The heading is turned in both modes, but only the drop waits for it.
TEST(DriverRescue, LiftTurnsAndCarriesXThenYThenDrops) {
    orvane_driver_motion m{};
    m.hop_mode = 6;
    m.recovery_height = 0x30000;
    int32_t x = px(60);
    int32_t y = px(20);
    uint16_t heading = 0x0000;
    uint16_t flags74 = 0x2000;
    uint8_t events = 0;
    // Every tick shares the same target, pixel (50, 30) with heading 0x0400, so the state carried
    // between calls sits in the captured variables.
    auto tick = [&] { return orvane_driver_recovery_tick(&m, &x, &y, &heading, &flags74, &events, 50, 30, 0x0400); };

    ASSERT_EQ(tick(), 0);  // turns and moves in the same tick
    EXPECT_EQ(heading, 0x0140);
    EXPECT_EQ(x, px(57));
    EXPECT_EQ(m.rescue_moving, 0);
    ASSERT_EQ(tick(), 0);
    EXPECT_EQ(x, px(54));
    ASSERT_EQ(tick(), 0);
    EXPECT_EQ(x, px(51));
    EXPECT_EQ(heading, 0x0400);
    ASSERT_EQ(tick(), 0);  // 51 is within 3 pixels of 50: snap
    EXPECT_EQ(x, px(50));
    // The tick that snaps x must leave y alone; y starts on the following tick.
    EXPECT_EQ(y, px(20));
    ASSERT_EQ(tick(), 0);
    EXPECT_EQ(y, px(23));
    EXPECT_EQ(m.rescue_moving, 1);
    ASSERT_EQ(tick(), 0);
    EXPECT_EQ(y, px(26));
    ASSERT_EQ(tick(), 0);  // 26 is more than 3 away from 30: one more step
    EXPECT_EQ(y, px(29));
    EXPECT_EQ(m.hop_mode, 6);
    ASSERT_EQ(tick(), 0);  // within 3: snaps and starts the drop
    EXPECT_EQ(y, px(30));
    EXPECT_EQ(m.rescue_moving, 0);
    // Reaching y switches to the drop in the same tick: it raises request 0x40, clears the 0x2000
    // set at the start and reports events 3.
    EXPECT_EQ(m.hop_mode, 7);
    EXPECT_EQ(m.recovery_requests, 0x40);
    EXPECT_EQ(flags74, 0);
    EXPECT_EQ(events, 3);

    // The drop takes 0x8000 a tick. The extra 1 leaves a remainder after two steps, so the third
    // must stop at zero instead of going below it.
    m.recovery_height = 0x10001;
    heading = 0x0400 + 600;  // the drop waits for the heading
    ASSERT_EQ(tick(), 0);
    EXPECT_EQ(m.recovery_height, 0x10001);
    EXPECT_EQ(heading, 0x0400 + 280);
    ASSERT_EQ(tick(), 0);
    EXPECT_EQ(heading, 0x0400);
    // The height is held even on the tick that snaps the heading; the drop begins one tick later.
    EXPECT_EQ(m.recovery_height, 0x10001);
    ASSERT_EQ(tick(), 0);
    EXPECT_EQ(m.recovery_height, 0x8001);
    ASSERT_EQ(tick(), 0);
    EXPECT_EQ(m.recovery_height, 0x1);
    EXPECT_EQ(m.rescue_landed, 0);
    ASSERT_EQ(tick(), 0);
    EXPECT_EQ(m.recovery_height, 0);
    EXPECT_EQ(m.hop_mode, 0);
    EXPECT_EQ(m.rescue_landed, 1);
    EXPECT_EQ(flags74 & 1, 1);
    // Landing put the hop mode back to 0, so there is no recovery to run and the tick returns 2.
    EXPECT_EQ(tick(), 2);
    EXPECT_EQ(orvane_driver_recovery_tick(nullptr, &x, &y, &heading, &flags74, &events, 0, 0, 0), 1);
}

TEST(DriverRescue, NegativeCoordinatesGrowByThreePixels) {
    orvane_driver_motion m{};
    m.hop_mode = 6;
    int32_t x = px(10);
    // Half a pixel below zero, y is only 1.5 pixels from its target, yet it takes the full 3-pixel
    // step instead of snapping: -0.5 + 3 = 2.5 pixels, or 0x28000. The carry therefore goes on in
    // hop mode 6.
    int32_t y = -0x8000;
    uint16_t heading = 0;
    uint16_t flags74 = 0;
    uint8_t events = 0;
    ASSERT_EQ(orvane_driver_recovery_tick(&m, &x, &y, &heading, &flags74, &events, 10, 1, 0), 0);
    EXPECT_EQ(y, 0x28000);
    EXPECT_EQ(m.hop_mode, 6);

    int32_t rx = -0x10000;
    int32_t ry = px(5);
    uint16_t rh = 0;
    // Relocate returns 0 while it is still moving, here from -1 to 2 pixels, and 2 once position
    // and heading both match the target.
    ASSERT_EQ(orvane_driver_recovery_relocate(&rx, &ry, &rh, 20, 5, 0), 0);
    EXPECT_EQ(rx, 0x20000);
    EXPECT_EQ(orvane_driver_recovery_relocate(&rx, &ry, &rh, 2, 5, 0), 2);
    EXPECT_EQ(orvane_driver_recovery_relocate(nullptr, &ry, &rh, 2, 5, 0), 1);
}

// Phase 1 covers calls 1 to 162 and phase 2 starts on call 163. The move takes 58 steps, calls 222
// to 279, and phase 4 runs from call 280 until the end.
TEST(WaterRecovery, EndsOnThe294thCallExactlyOnTheTarget) {
    orvane_water_recovery w{};
    // The odd fraction in the target x does not divide evenly by 58. Adding a truncated step 58
    // times would miss the target, so this exposes accumulated rounding.
    const int32_t sx = px(100), sy = px(100), tx = px(158) + 0x1234, ty = px(42);
    ASSERT_EQ(orvane_water_recovery_begin(&w, sx, sy, tx, ty, 0x4000), 1);
    EXPECT_EQ(w.tick_counter, 1);
    // A recovery already running refuses a second start and must keep its own target, which the
    // final checks confirm.
    EXPECT_EQ(orvane_water_recovery_begin(&w, 0, 0, 0, 0, 0), 0);
    int32_t x = sx;
    int32_t y = sy;
    uint16_t heading = 0x3000;
    for (int call = 1; call <= 293; ++call) {
        ASSERT_EQ(orvane_water_recovery_tick(&w, &x, &y, &heading), 1) << "call " << call;
        if (call == 162) {
            EXPECT_EQ(w.phase, 1);
            EXPECT_EQ(w.phase_tick, 162);
            EXPECT_EQ(x, sx);
        }
        if (call == 163) {
            EXPECT_EQ(w.phase, 2);
            EXPECT_EQ(w.phase_tick, 0);
        }
        if (call == 222) {  // the first step, without turning
            EXPECT_EQ(w.phase, 3);
            EXPECT_EQ(w.phase_tick, 0);
            EXPECT_EQ(x, sx + (tx - sx) / 58);
            EXPECT_EQ(y, sy + (ty - sy) / 58);
            EXPECT_EQ(heading, 0x3000);
        }
        if (call == 223) {
            EXPECT_EQ(heading, 0x3000 + 320);
        }
        // Call 250 makes the 29th of the 58 steps (250 - 222 + 1), so y is exactly halfway.
        if (call == 250) {
            EXPECT_EQ(y, sy + (ty - sy) * 29 / 58);
        }
        if (call == 279) {
            EXPECT_EQ(x, tx);
            EXPECT_EQ(y, ty);
        }
        if (call == 280) {
            EXPECT_EQ(w.phase, 4);
            EXPECT_EQ(w.phase_tick, 0);
            EXPECT_EQ(heading, 0x4000);
        }
    }
    // Clearing the caller's values before the last call shows that it writes the stored target
    // itself and does not rely on what the caller passes in.
    x = 0;
    y = 0;
    heading = 0;
    EXPECT_EQ(orvane_water_recovery_tick(&w, &x, &y, &heading), 0);
    EXPECT_EQ(x, tx);
    EXPECT_EQ(y, ty);
    EXPECT_EQ(heading, 0x4000);
    EXPECT_EQ(w.phase, 0);
    EXPECT_EQ(w.phase_tick, 0);
    EXPECT_EQ(orvane_water_recovery_tick(&w, &x, &y, &heading), 0);
    EXPECT_EQ(orvane_water_recovery_begin(&w, sx, sy, tx, ty, 0), 1);  // free again
    EXPECT_EQ(orvane_water_recovery_begin(nullptr, sx, sy, tx, ty, 0), 0);
}

namespace {

// Ten steering entries and sixteen response entries are enough for the paddling to run. The tables
// point into this object's vectors, so the struct must outlive every use of them and must not be
// copied.
struct paddle_tables {
    std::vector<uint16_t> steering = std::vector<uint16_t>(10, 100);
    std::vector<int16_t> response{512, 64, 32, 16, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    orvane_driver_tables tables{};
    paddle_tables() {
        tables.steering = steering.data();
        tables.steering_count = steering.size();
        tables.steering_response = response.data();
        tables.steering_response_count = response.size();
    }
};

}  // namespace

// The speed is left alone for 17 ticks, cleared on tick 18, and then paddling adds 1.0 a tick.
// Tick 142 reaches 142 - 18 = 124, where the acceleration turns negative; tick 143 drops back to
// 123 and turns it positive again.
TEST(WaterRecovery, TheDriverPaddlesThenIsCarriedToTheTarget) {
    paddle_tables t;
    orvane_driver d{};
    d.position.position_x_q16 = px(100);
    d.position.position_y_q16 = px(100);
    d.kart.speed_q16 = 0x2000000;
    d.kart.heading = 0x2000;
    d.steering.steering_angle = 0x2000;
    d.steering.steering_offset = 0x2000;
    d.steering.steering_response_q8 = 200;
    d.steering.steering_response_status = 11;
    d.steering.steering_turn_angle = 500;
    d.forward.forward_response_q8 = 200;
    d.kart.motion_component_x = 90;
    d.position.pose_component_y = -90;
    orvane_water_recovery w{};
    ASSERT_EQ(orvane_water_recovery_begin(&w, px(100), px(100), px(40), px(200), 0x0000), 1);

    for (int tick = 1; tick <= 162; ++tick) {
        ASSERT_TRUE(orvane_driver_water_recovery_tick(&w, &d, &t.tables)) << tick;
        // Both motion components start non-zero and must be cleared from the first tick, so that
        // the driver does not drift while paddling in place.
        EXPECT_EQ(d.kart.motion_component_x, 0);
        EXPECT_EQ(d.position.pose_component_y, 0);
        if (tick == 17) {
            // Up to tick 17 the steering still works from the speed the driver arrived with; from
            // tick 19 it gets the paddling speed and source mode 4.
            EXPECT_EQ(d.steering.steering_source_mode, 1);
            EXPECT_EQ(d.steering.steering_speed_q16, 0x2000000);
        }
        if (tick == 18) {
            EXPECT_EQ(d.kart.speed_q16, 0);
            EXPECT_EQ(d.steering.steering_response_status, 0);
            EXPECT_EQ(d.steering.steering_turn_angle, 0);
            EXPECT_EQ(d.forward.forward_response_q8, 0);
        }
        if (tick == 19) {
            EXPECT_EQ(d.kart.speed_q16, 0x10000);
            EXPECT_EQ(d.kart.acceleration_q16, 0x10000);
            EXPECT_EQ(d.steering.steering_source_mode, 4);
            EXPECT_EQ(d.steering.steering_speed_q16, 0x10000);
        }
        if (tick == 141) {
            EXPECT_EQ(d.kart.speed_q16, 123 * 0x10000);
        }
        if (tick == 142) {
            EXPECT_EQ(d.kart.speed_q16, 124 * 0x10000);
            EXPECT_EQ(d.kart.acceleration_q16, -0x10000);
        }
        if (tick == 143) {
            EXPECT_EQ(d.kart.speed_q16, 123 * 0x10000);
            EXPECT_EQ(d.kart.acceleration_q16, 0x10000);
        }
        // The kart heading has to follow the steering angle on every paddling tick, while the
        // position stays at the starting point.
        EXPECT_EQ(d.kart.heading, d.steering.steering_angle);
        EXPECT_EQ(d.position.position_x_q16, px(100));
    }
    // Call 163 ends the paddling. Speed, acceleration and both responses must be zero before the
    // driver is carried.
    ASSERT_TRUE(orvane_driver_water_recovery_tick(&w, &d, &t.tables));  // phase 2 begins
    EXPECT_EQ(w.phase, 2);
    EXPECT_EQ(d.kart.speed_q16, 0);
    EXPECT_EQ(d.kart.acceleration_q16, 0);
    EXPECT_EQ(d.steering.steering_response_q8, 0);
    EXPECT_EQ(d.forward.forward_response_q8, 0);
    for (int call = 164; call <= 293; ++call) ASSERT_TRUE(orvane_driver_water_recovery_tick(&w, &d, &t.tables));
    // Call 294 returns true although the inner recovery reports its end with 0, because the driver
    // was still updated on it. The call after that returns false.
    EXPECT_TRUE(orvane_driver_water_recovery_tick(&w, &d, &t.tables));  // the last tick still ran
    EXPECT_EQ(w.phase, 0);
    EXPECT_EQ(d.position.position_x_q16, px(40));
    EXPECT_EQ(d.position.position_y_q16, px(200));
    // The target heading must reach the kart and all three steering angles, or they would disagree
    // when normal driving resumes.
    EXPECT_EQ(d.kart.heading, 0);
    EXPECT_EQ(d.steering.steering_angle, 0);
    EXPECT_EQ(d.steering.steering_offset, 0);
    EXPECT_EQ(d.steering.steering_heading, 0);
    EXPECT_FALSE(orvane_driver_water_recovery_tick(&w, &d, &t.tables));
}

// A steering table of 9 entries, a response table of 3 or null tables each make the tick return
// false. An idle recovery gives the same result, so a caller cannot tell the two apart by the
// return value.
TEST(WaterRecovery, SteeringFailuresReportFalse) {
    paddle_tables t;
    t.tables.steering_count = 9;
    orvane_driver d{};
    orvane_water_recovery w{};
    ASSERT_EQ(orvane_water_recovery_begin(&w, 0, 0, 0, 0, 0), 1);
    EXPECT_FALSE(orvane_driver_water_recovery_tick(&w, &d, &t.tables));
    paddle_tables short_rows;
    short_rows.tables.steering_response_count = 3;
    EXPECT_FALSE(orvane_driver_water_recovery_tick(&w, &d, &short_rows.tables));
    EXPECT_FALSE(orvane_driver_water_recovery_tick(&w, &d, nullptr));
}
