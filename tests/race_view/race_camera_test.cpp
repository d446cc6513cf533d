/*
 * Checks the race camera against literal expected values, from its reset through projection and
 * affine ground rows to the presentation setup and the character camera. The projection tests
 * share one path: reset_camera fills a camera, build turns its heading into sine and cosine and
 * then into a matrix with an eye position, and the projecting call takes both camera and matrix.
 * Projection, lift and row calls return 0 for success and a status otherwise, while the trig,
 * setup and character calls return 1 for success. Outputs are often prefilled so that a refused
 * call can be seen to write nothing.
 */
#include "race_view/race_camera.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/course_actor_payloads.h"

namespace {

// The pitch every caller passes.
constexpr int32_t k_pitch_cos = 31414;
// Forms a Q15 pair with k_pitch_cos: 31414² + 9319² is close to 32768². Change the two together,
// or the matrix is no longer a rotation and the literals below stop matching.
constexpr int32_t k_pitch_sin = 9319;

// The camera starts zeroed and then gets the fixed values of the reset. A test that needs another
// focal, height or screen row changes it on the returned copy.
orvane_race_camera reset_camera(int32_t x, int32_t y, uint16_t heading) {
    orvane_race_camera camera{};
    orvane_camera_state_update(&camera, x, y, heading);
    return camera;
}

// The trig call has to come first, because the matrix is made from its s and k. Its success value
// is 1 and the build's is 0. EXPECT is used since the fatal ASSERT macros need a function
// returning void; after a failure the caller goes on with whatever p holds.
orvane_camera_projection build(const orvane_race_camera& camera) {
    const std::vector<int32_t> sine = q15_sine_table();
    int32_t s = 0, k = 0;
    EXPECT_EQ(orvane_camera_heading_trig(sine.data(), sine.size(), camera.heading, &s, &k), 1);
    orvane_camera_projection p{};
    EXPECT_EQ(orvane_camera_projection_build(&camera, s, k, k_pitch_cos, k_pitch_sin, &p), 0);
    return p;
}

TEST(RaceCamera, ResetSetsTheLookPointAndTheFixedValues) {
    orvane_race_camera camera{};
    // Stale values go in first, so the zeros expected below show that the reset clears these three
    // fields instead of leaving them alone.
    camera.row_offset = 9;
    camera.precise_row_offset = 77;
    camera.precise_row_offset_valid = 1;
    orvane_camera_state_update(&camera, 0x123456, -0x654321, 0xABCD);
    EXPECT_EQ(camera.screen_x, 120);
    EXPECT_EQ(camera.screen_y, 140);
    EXPECT_EQ(camera.row_offset, 0);
    // In 16.16 this is 256.0, and the height below is 64.0. Their difference, 192.0, is the
    // distance D between look point and eye in the tests that keep the reset values.
    EXPECT_EQ(camera.focal, 0x1000000);
    EXPECT_EQ(camera.height, 0x400000);
    EXPECT_EQ(camera.x, 0x123456);
    EXPECT_EQ(camera.y, -0x654321);
    EXPECT_EQ(camera.heading, 0xABCD);
    EXPECT_EQ(camera.precise_row_offset, 0);
    EXPECT_EQ(camera.precise_row_offset_valid, 0);
    orvane_camera_state_update(nullptr, 0, 0, 0);  // nothing to reset, no crash
}

TEST(RaceCamera, HeadingIndexTruncatesTowardZero) {
    // A table of its own indices shows which entries the sine and cosine read.
    std::vector<int32_t> index_table(1024);
    for (int i = 0; i < 1024; ++i) index_table[i] = i;
    // The heading acts as a signed 16-bit angle divided by 64. 0xFFC1 is -63 and truncates to
    // entry 0, while 0xFFC0 is -64 and gives -1, wrapped to 1023; an unsigned shift would give
    // 1023 for both. The cosine is read at 256 minus the sine index, again wrapped to 1024
    // entries: 0x7FFF gives 511, and 256 - 511 = -255 becomes 769.
    const struct {
        uint16_t heading;
        int32_t sine_index;
        int32_t cosine_index;
    } cases[] = {
        {0x0000, 0, 256},
        {0xFFC1, 0, 256},
        {0xFFC0, 1023, 257},
        {0x003F, 0, 256},
        {0x0040, 1, 255},
        {0x4000, 256, 0},
        {0x7FFF, 511, 769},
        {0x8000, 512, 768},
        {0xC000, 768, 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heading);
        // No table entry is -1, so a value that was not written can't pass for a result.
        int32_t s = -1, k = -1;
        ASSERT_EQ(orvane_camera_heading_trig(index_table.data(), index_table.size(), c.heading, &s, &k), 1);
        EXPECT_EQ(s, c.sine_index);
        EXPECT_EQ(k, c.cosine_index);
    }
    int32_t s = -1, k = -1;
    // 1023 entries are one short of a full turn, which is refused even though heading 0 would read
    // just entries 0 and 256. With the sine output null, k must stay unwritten too.
    EXPECT_EQ(orvane_camera_heading_trig(index_table.data(), 1023, 0, &s, &k), 0);
    EXPECT_EQ(orvane_camera_heading_trig(nullptr, 1024, 0, &s, &k), 0);
    EXPECT_EQ(orvane_camera_heading_trig(index_table.data(), 1024, 0, nullptr, &k), 0);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(k, -1);
}

// Matrix entries are Q16, made from two Q15 factors with a right shift of 14. A cosine of 32768
// therefore gives 65536, which is 1.0.
TEST(RaceCamera, ProjectionMatrixAndEyeAtHeadingZero) {
    const orvane_race_camera camera = reset_camera(0x100000, 0x200000, 0);
    const orvane_camera_projection p = build(camera);
    EXPECT_EQ(p.m00, 65536);
    EXPECT_EQ(p.m01, 0);
    EXPECT_EQ(p.m02, 0);
    EXPECT_EQ(p.m10, 0);
    EXPECT_EQ(p.m11, 18638);  // 32768 * 9319 / 16384
    EXPECT_EQ(p.m12, 62828);  // 32768 * 31414 / 16384
    EXPECT_EQ(p.m20, 0);
    EXPECT_EQ(p.m21, -62828);
    EXPECT_EQ(p.m22, 18638);
    // D = 192.0 lies in the third band: ((D >> 9) * m) >> 7.
    EXPECT_EQ(p.ox, 0x100000);
    // D >> 9 is 24576, and 24576 * 62828 = 1544060928 still fits in a signed 32-bit product;
    // shifted right by 7 it is 12062976. The z line works the same way with 18638 and gives
    // 3578496.
    EXPECT_EQ(p.oy, 0x200000 - 12062976);
    EXPECT_EQ(p.oz, -3578496);
    orvane_camera_projection out{};
    EXPECT_EQ(orvane_camera_projection_build(nullptr, 0, 32768, k_pitch_cos, k_pitch_sin, &out), 1);
    EXPECT_EQ(orvane_camera_projection_build(&camera, 0, 32768, k_pitch_cos, k_pitch_sin, nullptr), 1);
}

// Both shifts of a band add up to 16, so the scale of the result stays the same and only the low
// bits lost differ. The early shift keeps the product in 32 bits: 0x80000 * 62828 would not fit,
// but (0x80000 >> 5) * 62828 = 1029373952 does.
TEST(RaceCamera, EyeOffsetUsesTheShiftOfItsDistanceBand) {
    // heading 0: m12 = 62828; oy = y - D * m12 / 65536 formed with the band's split shift.
    const struct {
        int32_t distance;  // focal - height
        int32_t offset;
    } cases[] = {
        {0x8000, 31414},  // (D * m) >> 16
        {-0x8000, -31414},
        {0x8001F, 502624},  // ((D >> 5) * m) >> 11 drops D's low bits (exact: 502654)
        {0x80000, 502624},
        {0xC00000, 12062976},   // ((D >> 9) * m) >> 7
        {0x2000000, 32167936},  // ((D >> 13) * m) >> 3
        {0x2001FFF, 32167936},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        orvane_race_camera camera = reset_camera(0, 0, 0);
        camera.height = 0x400000;
        // Setting focal from height makes their difference exactly the distance under test. With
        // the look point at the origin, oy is then the negated offset and nothing else.
        camera.focal = camera.height + c.distance;
        EXPECT_EQ(build(camera).oy, -c.offset);
    }
}

// The eye moves round the look point with the heading, so the look point must land on the same
// pixel at each quarter turn. A wrong sign or a swapped entry in the matrix would pass at heading
// 0 and fail at another one.
TEST(RaceCamera, LookPointProjectsToTheScreenAnchorAtDepth256) {
    for (uint16_t heading : {uint16_t{0}, uint16_t{0x4000}, uint16_t{0x8000}, uint16_t{0xC000}}) {
        SCOPED_TRACE(heading);
        const orvane_race_camera camera = reset_camera(0, 0, heading);
        const orvane_camera_projection p = build(camera);
        orvane_projected_point point{};
        ASSERT_EQ(orvane_camera_projection_project(&camera, &p, 0, 0, &point), 0);
        EXPECT_EQ(point.x, 120);
        EXPECT_EQ(point.y, 140);
        EXPECT_EQ(point.depth, 256);
    }
}

TEST(RaceCamera, GroundPointStatuses) {
    // Heading 0 looks toward -y: larger y comes nearer and then passes behind the eye.
    const orvane_race_camera camera = reset_camera(0, 0, 0);
    const orvane_camera_projection p = build(camera);
    const int32_t window = 0x4000000;  // 1024.0
    // Status 0 means projected, 2 behind the eye and 3 out of range; 1 is kept for bad arguments.
    // The window is measured from the eye and not from the look point, which is why the y cases
    // add p.oy. The "too far" point is about 824 units from p.oy, well inside the window, so it is
    // its depth that gets it refused.
    const struct {
        const char* what;
        int32_t x;
        int32_t y;
        int status;
    } cases[] = {
        {"look point", 0, 0, 0},
        {"beside and ahead", 0x50000, -0x100000, 0},
        {"x 1024.0 from the eye", window, 0, 3},
        {"x -1024.0 from the eye", -window, 0, 3},
        {"x just inside", window - 1, -0x2000000, 0},
        {"y 1024.0 from the eye", 0, p.oy + window, 3},
        {"y -1024.0 from the eye", 0, p.oy - window, 3},
        {"far x wraps no longer", INT32_MAX, 0, 3},
        {"behind the eye", 0, 0x640000, 2},
        {"too near", 0, 0x3C0000, 3},
        {"too far", 0, -0x3F00000, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The sevens are compared again after a refusal, to show that no field of the point is
        // written before the status is known.
        orvane_projected_point point{7, 7, 7};
        EXPECT_EQ(orvane_camera_projection_project(&camera, &p, c.x, c.y, &point), c.status);
        if (c.status != 0) {
            EXPECT_EQ(point.x, 7);
            EXPECT_EQ(point.y, 7);
            EXPECT_EQ(point.depth, 7);
        }
    }
    orvane_projected_point point{};
    // The point is 5.0 to the side and 16.0 ahead. Its distance along the view is about 64 + 16 *
    // 0.959 = 79.3, so x is 120 + 5 * 256 / 79.3 = 136.1. The row offset is about -14.7 and is cut
    // toward zero, which gives 140 - 14 = 126 and not 125.
    ASSERT_EQ(orvane_camera_projection_project(&camera, &p, 0x50000, -0x100000, &point), 0);
    EXPECT_EQ(point.x, 136);
    EXPECT_EQ(point.y, 126);
    EXPECT_EQ(point.depth, 316);
    EXPECT_EQ(orvane_camera_projection_project(nullptr, &p, 0, 0, &point), 1);
    EXPECT_EQ(orvane_camera_projection_project(&camera, nullptr, 0, 0, &point), 1);
    EXPECT_EQ(orvane_camera_projection_project(&camera, &p, 0, 0, nullptr), 1);
    orvane_race_camera flat = camera;
    // The focal length is a divisor in the depth, so zero has to be refused as a bad argument
    // before any division.
    flat.focal = 0;
    EXPECT_EQ(orvane_camera_projection_project(&flat, &p, 0, 0, &point), 1);
}

TEST(RaceCamera, RowOffsetMovesProjectedRows) {
    orvane_race_camera camera = reset_camera(0, 0, 0);
    const orvane_camera_projection p = build(camera);
    // Changed after build on purpose: the row offset is no part of the matrix but is added while
    // projecting, 140 - 54 = 86. A camera can shift its rows without a new matrix.
    camera.row_offset = -54;
    orvane_projected_point point{};
    ASSERT_EQ(orvane_camera_projection_project(&camera, &p, 0, 0, &point), 0);
    EXPECT_EQ(point.y, 86);
    EXPECT_EQ(point.x, 120);
}

TEST(RaceCamera, PrecisePointFollowsTheIntegerOne) {
    orvane_race_camera camera = reset_camera(0, 0, 0);
    const orvane_camera_projection p = build(camera);
    orvane_projected_point_precise point{};
    ASSERT_EQ(orvane_camera_projection_project_precise(&camera, &p, 0, 0, &point), 0);
    // Precise coordinates and depth are 16.16. The depth here is 256.04, where the integer call
    // reports 256.
    EXPECT_EQ(point.x, 120 * 65536);
    EXPECT_EQ(point.y, 140 * 65536);
    EXPECT_EQ(point.depth, 16779968);  // n * 2^26 / focal with n = 4194992
    ASSERT_EQ(orvane_camera_projection_project_precise(&camera, &p, 0x50000, -0x100000, &point), 0);
    // These are 136.13, 125.32 and 317.40, while the integer call gives 136, 126 and 316 for the
    // same point. Rounding a precise result down does not reproduce the integer one, so the two
    // can't be swapped where exact values count.
    EXPECT_EQ(point.x, 8921493);
    EXPECT_EQ(point.y, 8212950);
    EXPECT_EQ(point.depth, 20800960);

    // The same statuses as the integer projection.
    for (int32_t y : {0x640000, 0x3C0000, -0x3F00000, INT32_MAX}) {
        SCOPED_TRACE(y);
        orvane_projected_point coarse{};
        orvane_projected_point_precise fine{1, 2, 3};
        const int status = orvane_camera_projection_project(&camera, &p, 0, y, &coarse);
        EXPECT_NE(status, 0);
        EXPECT_EQ(orvane_camera_projection_project_precise(&camera, &p, 0, y, &fine), status);
        EXPECT_EQ(fine.x, 1);
        EXPECT_EQ(fine.y, 2);
        EXPECT_EQ(fine.depth, 3);
    }

    // The row offset in whole rows, or the sub-pixel one when its flag is set.
    camera.row_offset = 10;
    ASSERT_EQ(orvane_camera_projection_project_precise(&camera, &p, 0, 0, &point), 0);
    EXPECT_EQ(point.y, 150 * 65536);
    // row_offset is still 10 here and must be ignored once the flag is 1: the row is 140.5, not
    // 150.5.
    camera.precise_row_offset = 0x8000;
    camera.precise_row_offset_valid = 1;
    ASSERT_EQ(orvane_camera_projection_project_precise(&camera, &p, 0, 0, &point), 0);
    EXPECT_EQ(point.y, 140 * 65536 + 0x8000);

    // The flag takes 0 or 1, and another value refuses the camera. It goes back to 0 before the
    // focal length is spoiled, so that the next status can't come from the flag.
    camera.precise_row_offset_valid = 2;
    EXPECT_EQ(orvane_camera_projection_project_precise(&camera, &p, 0, 0, &point), 1);
    camera.precise_row_offset_valid = 0;
    camera.focal = -1;
    EXPECT_EQ(orvane_camera_projection_project_precise(&camera, &p, 0, 0, &point), 1);
    EXPECT_EQ(orvane_camera_projection_project_precise(&camera, &p, 0, 0, nullptr), 1);
}

// The expected rows follow (|height| >> 14) * 256 / depth, with the sign put back afterwards.
// 65536 >> 14 is 4, so the lift is 4 rows at depth 256, 2 at 512 and 8 at 128. A positive height
// moves the point up, toward smaller y.
TEST(RaceCamera, LiftByHeight) {
    const struct {
        int16_t y;
        uint16_t depth;
        int32_t height;
        int status;
        int16_t lifted_y;
    } cases[] = {
        {100, 256, 65536, 0, 96},  // one world unit is 4 rows at the look point's depth
        {100, 256, -65536, 0, 104},
        {100, 512, 65536, 0, 98},
        {100, 128, 65536, 0, 92},
        {100, 256, 16383, 0, 100},  // less than a quarter row
        {100, 0, 0, 0, 100},        // height 0 copies, whatever the depth
        {100, 0, 1, 1, 0},
        {32767, 256, -65536, 0, -32765},  // 16-bit wrap
        {0, 256, INT32_MIN, 0, 0},        // |height| in 64 bits: 131072 rows down, wraps to 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        const orvane_projected_point in{50, c.y, c.depth};
        orvane_projected_point out{1, 2, 3};
        ASSERT_EQ(orvane_camera_projection_body(&in, c.height, &out), c.status);
        if (c.status == 0) {
            EXPECT_EQ(out.x, 50);
            EXPECT_EQ(out.y, c.lifted_y);
            EXPECT_EQ(out.depth, c.depth);
        } else {
            EXPECT_EQ(out.x, 1);
            EXPECT_EQ(out.y, 2);
            EXPECT_EQ(out.depth, 3);
        }
    }
    orvane_projected_point same{50, 100, 256};
    // Input and output may be the same point, so a caller can lift in place.
    ASSERT_EQ(orvane_camera_projection_body(&same, 65536, &same), 0);
    EXPECT_EQ(same.y, 96);
    EXPECT_EQ(orvane_camera_projection_body(nullptr, 1, &same), 1);
    EXPECT_EQ(orvane_camera_projection_body(&same, 1, nullptr), 1);
}

// Here y and depth are 16.16, so 0x1000000 is depth 256.0. Two rules differ from the integer lift:
// depth 0 is refused even at height 0, and a result outside 32 bits gives status 3 where the
// integer call wraps.
TEST(RaceCamera, PreciseLiftAndHeightShift) {
    const struct {
        int32_t y;
        int32_t depth;
        int32_t height;
        int status;
        int32_t lifted_y;
    } cases[] = {
        {0x640000, 0x1000000, 65536, 0, 0x640000 - 4 * 65536},
        {0x640000, 0x1000000, -65536, 0, 0x640000 + 4 * 65536},
        {0x640000, 0x2000000, 65536, 0, 0x640000 - 2 * 65536},
        {0x640000, 0, 0, 1, 0},
        {0x640000, -5, 65536, 1, 0},
        {INT32_MIN + 5, 0x1000000, 65536, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        orvane_projected_point_precise p{7, c.y, c.depth};
        // The call works in place, so after a refusal p itself must still hold the input.
        const int status = orvane_camera_projection_body_precise(&p, c.height, &p);
        ASSERT_EQ(status, c.status);
        EXPECT_EQ(p.y, c.status == 0 ? c.lifted_y : c.y);
        EXPECT_EQ(p.x, 7);
        EXPECT_EQ(p.depth, c.depth);
    }

    // This call takes no negative height; the caller has to handle the sign. The largest height
    // shows where bits are lost: 0x7FFFFFFF >> 14 is 131071, and 131071 * 256 / 1 = 33554176,
    // while dividing the whole height by 64 would give 33554431.
    const struct {
        int32_t height;
        int32_t depth;
        int status;
        int32_t lift;
    } shifts[] = {
        {65536, 256, 0, 4},
        {65536, 512, 0, 2},
        {65536, 128, 0, 8},
        {0x7FFFFFFF, 1, 0, 33554176},
        {-1, 256, 1, 0},
        {65536, 0, 1, 0},
        {0, 256, 0, 0},
    };
    for (const auto& s : shifts) {
        SCOPED_TRACE(s.height);
        int32_t lift = -9;
        ASSERT_EQ(orvane_camera_projection_height_shift(s.height, s.depth, &lift), s.status);
        EXPECT_EQ(lift, s.status == 0 ? s.lift : -9);
    }
    EXPECT_EQ(orvane_camera_projection_height_shift(65536, 256, nullptr), 1);
}

// Rows are filled with this pattern before a build, so that those left alone can be told from
// those written.
constexpr orvane_affine_row k_untouched{0x11111111, 0x22222222, 0x33, 0x44, 0x55, 0x66};

// One changed field is enough for a row to count as written.
bool untouched(const orvane_affine_row& r) {
    return r.x0 == k_untouched.x0 && r.y0 == k_untouched.y0 && r.pa == k_untouched.pa && r.pb == k_untouched.pb &&
           r.pc == k_untouched.pc && r.pd == k_untouched.pd;
}

void expect_row(const orvane_affine_row& r, int32_t x0, int32_t y0, int32_t pa, int32_t pb, int32_t pc, int32_t pd) {
    EXPECT_EQ(r.x0, x0);
    EXPECT_EQ(r.y0, y0);
    EXPECT_EQ(r.pa, pa);
    EXPECT_EQ(r.pb, pb);
    EXPECT_EQ(r.pc, pc);
    EXPECT_EQ(r.pd, pd);
}

// A build covers a number of camera rows times the scale, and flips the toggle once when it
// succeeds. The toggle carries over from one call to the next here, so the order of the calls
// decides the values expected for it.
TEST(RaceCamera, AffineRowsOnePerPhysicalScanline) {
    const orvane_race_camera camera = reset_camera(0xA0000, 0, 0);  // look point (10.0, 0)
    std::vector<orvane_affine_row> rows(200, k_untouched);
    uint8_t toggle = 0;

    // Scale 1: 96 rows from camera row 64; row 76 is the look point's row (screen row 140).
    ASSERT_EQ(orvane_camera_affine_build(&camera, 0, k_pitch_cos, k_pitch_sin, 0, 32768, rows.data(), 96, &toggle), 0);
    EXPECT_EQ(toggle, 1);
    // Positions and steps are in 1/256 units. The look point's x of 10.0 is 2560, and the row
    // starts 120 columns to its left at 63 a column: 2560 - 120 * 63 = -5000.
    expect_row(rows[76], -5000, 0, 63, 0, 0, 225);
    // Row 0 lies above the horizon: the 32-bit products wrap and the steps keep 16 bits.
    expect_row(rows[0], -5501720, 2846124, -19667, 0, 0, 28087);
    EXPECT_TRUE(untouched(rows[96]));

    // Scale 2 writes 192 rows; the look point's row is then physical row 152.
    std::fill(rows.begin(), rows.end(), k_untouched);
    ASSERT_EQ(orvane_camera_affine_build_scaled(&camera, 0, k_pitch_cos, k_pitch_sin, 0, 32768, rows.data(), 192,
                                                &toggle, 2),
              0);
    EXPECT_EQ(toggle, 0);
    // 152 is 2 * 76, and the values equal those of row 76 at scale 1. A larger scale adds rows in
    // between without moving the existing ones.
    expect_row(rows[152], -5000, 0, 63, 0, 0, 225);
    EXPECT_FALSE(untouched(rows[191]));
    EXPECT_TRUE(untouched(rows[192]));

    // One row short of the capacity: status 2, nothing written, the toggle kept.
    std::fill(rows.begin(), rows.end(), k_untouched);
    // 96 camera rows at scale 2 need 192 entries. The capacity is tested before the first row is
    // written, so there is no partial result.
    EXPECT_EQ(orvane_camera_affine_build_scaled(&camera, 0, k_pitch_cos, k_pitch_sin, 0, 32768, rows.data(), 191,
                                                &toggle, 2),
              2);
    EXPECT_EQ(toggle, 0);
    EXPECT_TRUE(untouched(rows[0]));

    // A quarter turn swaps the axes.
    const orvane_race_camera turned = reset_camera(0xA0000, 0x140000, 0x4000);
    // The rows are not refilled, as the refused call before left them alone. The check on row 170
    // below depends on that.
    ASSERT_EQ(orvane_camera_affine_build_scaled_rows(&turned, 0, k_pitch_cos, k_pitch_sin, 32768, 0, rows.data(), 200,
                                                     &toggle, 1, 170),
              0);
    EXPECT_EQ(toggle, 1);
    // Pixels along a scanline now run along y, so the 120 columns come off y0: 20.0 is 5120, less
    // 120 * 63. x0 stays at the look point's 2560.
    expect_row(rows[76], 2560, 5120 - 7560, 0, -225, 63, 0);
    EXPECT_FALSE(untouched(rows[169]));
    EXPECT_TRUE(untouched(rows[170]));

    // A raised camera: height 64.0 + 64.0 doubles the row's distance.
    std::fill(rows.begin(), rows.end(), k_untouched);
    ASSERT_EQ(orvane_camera_affine_build(&camera, 0x400000, k_pitch_cos, k_pitch_sin, 0, 32768, rows.data(), 96,
                                         &toggle),
              0);
    // The step is 127 and not 2 * 63 = 126, because the distance doubles before the result is cut
    // to a whole number.
    expect_row(rows[76], 2560 - 120 * 127, 0, 127, 0, 0, 450);
}

TEST(RaceCamera, AffineRowsRefuseBadArguments) {
    const orvane_race_camera camera = reset_camera(0, 0, 0);
    // 1400 entries hold the largest request below, and also 96 rows at scale 9, which is 864. A
    // status of 1 therefore comes from the argument itself and not from the capacity, which has
    // status 2.
    std::vector<orvane_affine_row> rows(1400, k_untouched);
    uint8_t toggle = 1;
    const struct {
        const char* what;
        bool camera;
        bool rows;
        bool toggle;
        int32_t scale;
        int32_t row_count;
    } cases[] = {
        {"no camera", false, true, true, 1, 96},
        {"no rows", true, false, true, 1, 96},
        {"no toggle", true, true, false, 1, 96},
        {"scale 0", true, true, true, 0, 96},
        {"scale 9", true, true, true, 9, 96},
        {"95 rows", true, true, true, 1, 95},
        {"171 rows", true, true, true, 1, 171},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(orvane_camera_affine_build_scaled_rows(c.camera ? &camera : nullptr, 0, k_pitch_cos, k_pitch_sin, 0,
                                                         32768, c.rows ? rows.data() : nullptr, rows.size(),
                                                         c.toggle ? &toggle : nullptr, c.scale, c.row_count),
                  1);
        EXPECT_EQ(toggle, 1);
        EXPECT_TRUE(untouched(rows[0]));
    }
    // Scale 8 with 170 rows is the largest request.
    EXPECT_EQ(orvane_camera_affine_build_scaled_rows(&camera, 0, k_pitch_cos, k_pitch_sin, 0, 32768, rows.data(),
                                                     1360, &toggle, 8, 170),
              0);
    EXPECT_EQ(toggle, 0);
}

TEST(RaceCamera, AffineRowsStopAtAZeroDivisor) {
    // Pitch cosine 128 and sine 0 with the look point at row 74: the divisor is k - 10, zero at
    // row 10. The rows before it stay, the toggle does not flip.
    orvane_race_camera camera = reset_camera(0, 0, 0);
    camera.screen_y = 74;
    std::vector<orvane_affine_row> rows(96, k_untouched);
    uint8_t toggle = 0;
    // Rows are written as they are worked out, so status 3 leaves the first ten behind, unlike
    // statuses 1 and 2. A caller that gets 3 must treat the buffer as partly overwritten; the
    // unflipped toggle marks it as not finished.
    EXPECT_EQ(orvane_camera_affine_build(&camera, 0, 128, 0, 0, 32768, rows.data(), rows.size(), &toggle), 3);
    EXPECT_EQ(toggle, 0);
    for (int k = 0; k < 10; ++k) EXPECT_FALSE(untouched(rows[k])) << k;
    EXPECT_TRUE(untouched(rows[10]));
}

// Zeroing leaves finish_camera_active at 0, so the player's position is the one to use. The finish
// position is far away from the values the tests pass, which makes a wrong choice plain.
orvane_presentation_camera_view view_at(int32_t x, int32_t y) {
    orvane_presentation_camera_view v{};
    v.player_x = x;
    v.player_y = y;
    v.camera_heading = 0x2000;
    v.finish_camera_x = 0x777777;
    v.finish_camera_y = -0x777777;
    return v;
}

TEST(RaceCamera, PresentationCameraSetup) {
    struct row_case {
        const char* what;
        uint8_t valid;
        uint16_t road_line;
        uint8_t smooth;
        uint8_t moving;
        uint16_t moving_row;
        int32_t moving_row_q16;
        uint32_t scale;
        // 0 means the view was refused. The camera is still reset by then, with both row offsets
        // cleared, so it stays usable.
        int result;
        int8_t row_offset;
        uint8_t precise_valid;
        // The moving line is rounded up to a whole physical row and then turned back into camera
        // rows. For 100.5 at scale 3, 301.5 becomes 302, and 302 / 3 - 74 = 26.667, which is
        // 1747627 in 16.16. For 60.25 at scale 2, 120.5 becomes 121, and 60.5 - 74 = -13.5.
        int32_t precise_offset;
    };
    const row_case cases[] = {
        {"no sky view", 0, 100, 0, 0, 0, 0, 1, 1, 0, 0, 0},
        {"no sky view ignores bad fields", 0, 999, 5, 5, 999, 0x7FFFFFFF, 99, 1, 0, 0, 0},
        {"road line 100", 1, 100, 0, 0, 0, 0, 3, 1, 26, 0, 0},
        {"road line 20", 1, 20, 0, 0, 0, 0, 1, 1, -54, 0, 0},
        {"road line 160", 1, 160, 1, 0, 0, 0, 8, 1, 86, 0, 0},
        {"scale 0 read as 1", 1, 100, 1, 1, 100, 0x648000, 0, 1, 26, 0, 0},
        {"moving line 100.5 scale 3", 1, 50, 1, 1, 100, 0x648000, 3, 1, 26, 1, 1747627},     // first row 302
        {"moving line below the anchor", 1, 50, 1, 1, 60, 0x3C4000, 2, 1, -14, 1, -884736},  // first row 121
        {"moving line without smoothing", 1, 50, 0, 1, 100, 0x648000, 3, 1, 26, 0, 0},
        {"moving line at scale 1", 1, 50, 1, 1, 100, 0x648000, 1, 1, 26, 0, 0},
        {"smooth without moving", 1, 100, 1, 0, 7, 0x648000, 3, 1, 26, 0, 0},
        {"road line 161", 1, 161, 0, 0, 0, 0, 1, 0, 0, 0, 0},
        {"scale 9", 1, 100, 0, 0, 0, 0, 9, 0, 0, 0, 0},
        {"smooth flag 2", 1, 100, 2, 0, 0, 0, 1, 0, 0, 0, 0},
        {"moving flag 2", 1, 100, 0, 2, 0, 0, 1, 0, 0, 0, 0},
        {"moving row 161", 1, 100, 1, 1, 161, 0x648000, 2, 0, 0, 0, 0},
        {"moving 16.16 row above 160.0", 1, 100, 1, 1, 100, 0xA00001, 2, 0, 0, 0, 0},
    };
    for (const row_case& c : cases) {
        SCOPED_TRACE(c.what);
        orvane_presentation_camera_view v = view_at(0x50000, 0x60000);
        v.sky_view_valid = c.valid;
        v.sky_road_line = c.road_line;
        v.sky_smooth_line = c.smooth;
        v.sky_moving_line = c.moving;
        v.sky_moving_row = c.moving_row;
        v.sky_moving_row_q16 = c.moving_row_q16;
        orvane_race_camera camera{};
        // A leftover offset, to show that the refused cases clear it as well.
        camera.row_offset = 99;
        ASSERT_EQ(setup_presentation_camera(&camera, &v, c.scale), c.result);
        // The camera is reset at the player in every case.
        EXPECT_EQ(camera.x, 0x50000);
        EXPECT_EQ(camera.y, 0x60000);
        EXPECT_EQ(camera.heading, 0x2000);
        EXPECT_EQ(camera.focal, 0x1000000);
        EXPECT_EQ(camera.row_offset, c.row_offset);
        EXPECT_EQ(camera.precise_row_offset_valid, c.precise_valid);
        EXPECT_EQ(camera.precise_row_offset, c.precise_offset);
    }

    orvane_presentation_camera_view v = view_at(0x50000, 0x60000);
    // The finish flag changes the position alone; the heading still comes from the view.
    v.finish_camera_active = 1;
    orvane_race_camera camera{};
    ASSERT_EQ(setup_presentation_camera(&camera, &v, 1), 1);
    EXPECT_EQ(camera.x, 0x777777);
    EXPECT_EQ(camera.y, -0x777777);
    EXPECT_EQ(camera.heading, 0x2000);
    EXPECT_EQ(setup_presentation_camera(nullptr, &v, 1), 0);
    EXPECT_EQ(setup_presentation_camera(&camera, nullptr, 1), 0);
}

// The turn is the signed 16-bit difference, held to 1152 either way. From 3000 to 1000 the first
// tick reaches 1848 and the second covers the remaining 848. A difference of 0x8000 reads as
// -32768, so an exact half turn goes backward: 0 - 1152 is 0xFB80.
TEST(CharacterCamera, YawTurnsTheShortWayByAtMost1152) {
    const struct {
        uint16_t start;
        uint16_t target;
        uint16_t first;
        uint16_t second;
    } cases[] = {
        {1000, 3000, 2152, 3000},  // 2000 units in two ticks
        {3000, 1000, 1848, 1000},
        {0xFF00, 0x0100, 0x0100, 0x0100},  // across zero, the short way
        {0x0100, 0xFF00, 0xFF00, 0xFF00},
        {0, 0x8000, 0xFB80, 0xF700},  // half a turn goes backward
        {500, 500, 500, 500},
        {0, 1152, 1152, 1152},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        orvane_character_camera camera{};
        ASSERT_EQ(orvane_character_camera_init(&camera, c.start), 1);
        const orvane_character_camera_target target{c.target, 0, 0, 0};
        ASSERT_EQ(orvane_character_camera_tick(&camera, &target), 1);
        EXPECT_EQ(camera.camera_current_yaw, c.first);
        ASSERT_EQ(orvane_character_camera_tick(&camera, &target), 1);
        EXPECT_EQ(camera.camera_current_yaw, c.second);
        EXPECT_EQ(orvane_character_camera_yaw(&camera), c.second);
    }
}

// An adjustment needs drift mode exactly 1, a turn beyond 4096 either way and a steering bit. The
// bit picks the side, not the sign of the turn: 0x0200 gives -1536 (0xFA00) and 0x0100 gives
// +1536. With both bits set 0x0200 wins.
TEST(CharacterCamera, DriftAdjustmentByTurnAndSteering) {
    const struct {
        uint8_t drift_mode;
        int16_t turn;
        uint16_t control;
        uint16_t adjustment;
    } cases[] = {
        {1, 4097, 0x0200, 0xFA00},
        {1, 4097, 0x0100, 0x0600},
        {1, 4097, 0x0300, 0xFA00},
        {1, -4097, 0x0100, 0x0600},
        {1, 4096, 0x0200, 0},
        {1, -4096, 0x0200, 0},
        {1, 4097, 0x0000, 0},
        {0, 8000, 0x0200, 0},
        {2, 8000, 0x0200, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.turn);
        const orvane_character_camera_target target{0, c.drift_mode, c.turn, c.control};
        EXPECT_EQ(orvane_character_camera_target_adjustment(&target), c.adjustment);
    }
    EXPECT_EQ(orvane_character_camera_target_adjustment(nullptr), 0);
}

TEST(CharacterCamera, StepClimbsAndTheLookReturns) {
    orvane_character_camera camera{};
    ASSERT_EQ(orvane_character_camera_init(&camera, 0x1000), 1);
    const orvane_character_camera_target drift{0x1000, 1, 5000, 0x0200};
    // The step grows by 8 a tick up to 48, and the adjustment moves by the new step: -8, then -8 -
    // 16 = -24, then -24 - 24 = -48. The look starts gently and then turns at a steady rate.
    const uint16_t steps[] = {8, 16, 24, 32, 40, 48, 48};
    const int16_t adjustments[] = {-8, -24, -48, -80, -120, -168, -216};
    for (int i = 0; i < 7; ++i) {
        ASSERT_EQ(orvane_character_camera_tick(&camera, &drift), 1);
        EXPECT_EQ(camera.camera_step, steps[i]) << i;
        EXPECT_EQ(camera.camera_adjustment, adjustments[i]) << i;
    }
    // From -216 there are 1320 units left, or 27.5 steps of 48. The 28th tick is cut short at the
    // target, and the other twelve show that it holds there.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(orvane_character_camera_tick(&camera, &drift), 1);
    EXPECT_EQ(camera.camera_adjustment, -1536);  // held at the target
    EXPECT_EQ(orvane_character_camera_yaw(&camera), 0x1000 - 1536);

    // The drift ends: back by 48 a tick to 0, then the step falls to 0.
    const orvane_character_camera_target straight{0x1000, 0, 0, 0};
    ASSERT_EQ(orvane_character_camera_tick(&camera, &straight), 1);
    EXPECT_EQ(camera.camera_step, 48);
    EXPECT_EQ(camera.camera_adjustment, -1488);
    // 1488 / 48 is 31, so the adjustment lands on 0 exactly. The step is still 48 on that tick and
    // drops on the next one, when there is nothing left to turn.
    for (int i = 0; i < 31; ++i) ASSERT_EQ(orvane_character_camera_tick(&camera, &straight), 1);
    EXPECT_EQ(camera.camera_adjustment, 0);
    EXPECT_EQ(camera.camera_step, 48);
    ASSERT_EQ(orvane_character_camera_tick(&camera, &straight), 1);
    EXPECT_EQ(camera.camera_step, 0);
    EXPECT_EQ(orvane_character_camera_yaw(&camera), 0x1000);

    EXPECT_EQ(orvane_character_camera_init(nullptr, 0), 0);
    EXPECT_EQ(orvane_character_camera_tick(nullptr, &straight), 0);
    EXPECT_EQ(orvane_character_camera_tick(&camera, nullptr), 0);
    EXPECT_EQ(orvane_character_camera_yaw(nullptr), 0);
}

}  // namespace
