/*
 * Checks a kart's collision arithmetic from its smallest steps up to a whole contact tick. The
 * first tests call single functions for angles, cell steps, the schedule word, timers, deflection,
 * pushes and wall replacement. The ContactsTick tests then run a whole tick, where the sampled
 * surface and the previous cell decide the response, and the driver carries the scheduler, timers
 * and last cell into the next tick. Positions are 16.16 fixed point, terrain cells are 8 pixels
 * wide and angles are 16-bit fractions of a turn. Status 0 means the call did its work.
 */
#include "race2d/vector_effects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "race2d/course_props.h"
#include "support/terrain_fixture.h"

namespace {

// Angle 0 points towards negative y and 0x4000 towards positive x. For (1, -2) the angle is
// atan(1/2), about 26.57 degrees, and 26.57 / 360 * 65536 gives 4836, or 0x12E4. The mirrored
// cases follow by symmetry: (2, -1) is 0x4000 - 0x12E4 = 0x2D1C. A zero vector has no direction
// and yields 0x4000.
TEST(SourceAngle, TheBaseGameArctangent) {
    const struct {
        int32_t dx, dy;
        uint16_t angle;
    } cases[] = {
        {0, 0, 0x4000}, {1, -1, 0x2000}, {-1, -1, 0xE000}, {1, 1, 0x6000}, {-1, 1, 0xA000}, {5, 0, 0x4000}, {-5, 0, 0xC000}, {0, -3, 0x0000}, {0, 3, 0x8000}, {1, -2, 0x12E4}, {2, -1, 0x2D1C}, {2, 1, 0x52E4}, {-1, -2, 0xED1C}, {-2, -1, 0xD2E4}, {-1, 2, 0x92E4}, {0x10001, -1, 0x2000},  // dx taken as signed 16-bit: 1
    };
    for (const auto& c : cases) {
        uint16_t a = 0;
        ASSERT_EQ(orvane_driver_vector_effect_source_angle(c.dx, c.dy, &a), 0);
        EXPECT_EQ(a, c.angle) << c.dx << ", " << c.dy;
    }
    EXPECT_EQ(orvane_driver_vector_effect_source_angle(1, 1, nullptr), 1);
}

// Both points are reduced to cells and the cell differences halved, so a difference of one cell
// counts as none. (88, 72) is one cell off on both axes, both halves are 0, and the angle is 0.
// (200, 88) is 15 cells right and one down, which leaves the pure x axis, 0x4000.
TEST(TrackDirectionAngle, NearbyPointsUseAxesAndFarOnesTheTable) {
    std::vector<int16_t> table(400, 0);
    // The four diagonal cases read this one entry and place it by quadrant: 0x1000 as it stands,
    // 0x8000 - 0x1000 = 0x7000, 0x8000 + 0x1000 = 0x9000, and 0x10000 - 0x1000 = 0xF000.
    table[387] = 0x1000;         // |cy / 2| = 4, |cx / 2| = 4
    const int32_t x = 80 << 16;  // cell 10
    const int32_t y = 80 << 16;
    const struct {
        int32_t px, py;
        uint16_t angle;
    } cases[] = {
        {80, 0, 0x0000},
        {88, 72, 0x0000},
        {72, 96, 0x8000},
        {0, 80, 0xC000},
        {200, 88, 0x4000},
        {144, 16, 0x1000},
        {144, 144, 0x7000},
        {16, 144, 0x9000},
        {16, 16, 0xF000},
    };
    for (const auto& c : cases) {
        // Starts at 0xFFFF, which no case expects, so an angle that was never written cannot pass
        // for the expected 0.
        uint16_t a = 0xFFFF;
        ASSERT_EQ(orvane_driver_track_direction_source_angle(x, y, c.px, c.py, table.data(), table.size(), &a), 0)
            << c.px << ", " << c.py;
        EXPECT_EQ(a, c.angle) << c.px << ", " << c.py;
    }
    uint16_t a = 0;
    // With 387 entries the last index is 386, one short of the entry this diagonal needs, so the
    // call must refuse instead of reading past the end.
    EXPECT_EQ(orvane_driver_track_direction_source_angle(x, y, 16, 16, table.data(), 387, &a), 1);
    EXPECT_EQ(orvane_driver_track_direction_source_angle(x, y, 16, 16, nullptr, 0, &a), 1);
}

// A cell word holds the row in its high byte and the column in its low byte, so a step of 1 is one
// column right and 256 one row down. 255 is therefore down and left. Status 0 is returned just for
// a step that maps to a direction; an eligible surface with an unmapped step gives 1 and direction
// -1.
TEST(VectorTrigger, TheEightNeighboursAndTheQuirkySteps) {
    const uint16_t from = 0x0808;
    const struct {
        int32_t step;
        // The entries after -257 are not neighbour steps. Some still map to a direction, such as
        // 254 to 0 and 261 to 7, while 2, 262 and -258 do not. Tidying the lookup to accept the
        // eight true neighbours alone would break these cases.
        int32_t direction;
    } cases[] = {{1, 0}, {255, 1}, {256, 2}, {257, 3}, {-1, 4}, {-255, 5}, {-256, 6}, {-257, 7}, {2, -1}, {-2, 4}, {254, 0}, {261, 7}, {262, -1}, {-249, 4}, {-250, 0}, {-258, -1}};
    for (const auto& c : cases) {
        orvane_vector_effect_trigger t{};
        // The sum is cut to 16 bits like a real cell word. For -257 it is 0x0808 - 0x0101 =
        // 0x0707, and cell_step must still come back as the signed -257.
        const uint16_t to = static_cast<uint16_t>(from + c.step);
        const int r = orvane_driver_vector_effect_source_trigger(0x80, from, to, 1, 0x40000, 0x4000, &t);
        EXPECT_EQ(r, c.direction >= 0 ? 0 : 1) << c.step;
        EXPECT_EQ(t.direction, c.direction) << c.step;
        EXPECT_EQ(t.triggered, c.direction >= 0 ? 1 : 0);
        EXPECT_EQ(t.eligible, 1);
        EXPECT_EQ(t.cell_step, c.step);
        EXPECT_EQ(t.from_cell, from);
        EXPECT_EQ(t.to_cell, to);
        EXPECT_EQ(t.scheduled, 1);
        EXPECT_EQ(t.material, 0x80);
    }
    orvane_vector_effect_trigger t{};
    // 0x40000 was accepted in the loop above, so the limit is inclusive and 0x40001 is the first
    // value to lose eligibility.
    EXPECT_EQ(orvane_driver_vector_effect_source_trigger(0x80, from, from + 1, 1, 0x40001, 0, &t), 1);
    EXPECT_EQ(t.eligible, 0);
    // Material 0x90 is just past the eligible surfaces, while 0x8F below still counts. Eligibility
    // alone does not trigger: a fourth argument of 0 leaves the trigger off.
    EXPECT_EQ(orvane_driver_vector_effect_source_trigger(0x90, from, from + 1, 1, 0, 0, &t), 1);
    EXPECT_EQ(t.eligible, 0);
    EXPECT_EQ(orvane_driver_vector_effect_source_trigger(0x8F, from, from + 1, 0, 0, 0, &t), 1);
    EXPECT_EQ(t.eligible, 1);
    EXPECT_EQ(t.triggered, 0);
    // Staying in the same cell is a step of 0, which neither triggers a deflection nor sets
    // scheduled.
    EXPECT_EQ(orvane_driver_vector_effect_source_trigger(0x8F, from, from, 1, 0, 0, &t), 1);
    EXPECT_EQ(t.scheduled, 0);
    EXPECT_EQ(orvane_driver_vector_effect_source_trigger(0x80, from, from + 1, 1, 0, 0, nullptr), 2);
}

// Bit 15 of the word marks a running count, the low bits hold the count, and bit 14 marks that it
// reached 8. An armed call adds one: 0x8007 becomes 0x8008, and with bit 14 it is 0xC008, where it
// stays. An unarmed call clears the word and fires if the count was running but had not reached 8,
// so a short touch gives one collision and a long one gives none.
TEST(VectorSchedule, CountsHoldsAndFiresOnLeaving) {
    const struct {
        uint16_t word;
        uint8_t armed;
        uint16_t out;
        uint8_t fire;
    } cases[] = {
        {0x0000, 1, 0x8001, 0},
        {0x8003, 1, 0x8004, 0},
        {0x8007, 1, 0xC008, 0},
        {0xC008, 1, 0xC008, 0},
        {0x8003, 0, 0x0000, 1},
        {0xC008, 0, 0x0000, 0},
        {0x0000, 0, 0x0000, 0},
        {0x0103, 1, 0x8104, 0},
    };
    for (const auto& c : cases) {
        orvane_vector_effect_schedule s{};
        ASSERT_EQ(orvane_driver_vector_effect_source_schedule_normal_collision(c.word, c.armed, &s), 0);
        EXPECT_EQ(s.word, c.out) << std::hex << c.word;
        EXPECT_EQ(s.fire, c.fire) << std::hex << c.word;
        // The directional field mirrors bit 14 of the word that comes out, not of the one that
        // went in, so it is already 1 on the step from 0x8007 to 0xC008.
        EXPECT_EQ(s.directional, (c.out & 0x4000) != 0 ? 1 : 0);
    }
    orvane_vector_effect_schedule s{};
    // The armed argument has to be 0 or 1, and the two refusals carry different codes: 2 for a bad
    // armed value, 1 for a null output.
    EXPECT_EQ(orvane_driver_vector_effect_source_schedule_normal_collision(0, 2, &s), 2);
    EXPECT_EQ(orvane_driver_vector_effect_source_schedule_normal_collision(0, 1, nullptr), 1);
}

// The timers run one after the other: contact_timer_62 waits until contact_timer_38 is 0. From 2
// and 1 the calls give 1 and 1, then 0 and 1, then 0 and 0. The hold bit 0x4000 is still set after
// that third call and is dropped by the next one.
TEST(ContactFlagTimers, CountDownThenReleaseTheHold) {
    orvane_contact_flag_state s{0x4000, 2, 1};
    ASSERT_EQ(orvane_driver_b550_finish_flags(0, 1, &s), 0);
    EXPECT_EQ(s.steering_state_flags, 0x5000u);
    EXPECT_EQ(s.contact_timer_38, 1);
    EXPECT_EQ(s.contact_timer_62, 1);
    ASSERT_EQ(orvane_driver_b550_finish_flags(0, 0, &s), 0);
    EXPECT_EQ(s.contact_timer_38, 0);
    ASSERT_EQ(orvane_driver_b550_finish_flags(0, 0, &s), 0);
    EXPECT_EQ(s.contact_timer_62, 0);
    EXPECT_EQ(s.steering_state_flags, 0x5000u);
    // This call starts with both timers at 0, which is the condition for dropping 0x4000. Bit
    // 0x1000 is not part of the hold and survives.
    ASSERT_EQ(orvane_driver_b550_finish_flags(0, 0, &s), 0);
    EXPECT_EQ(s.steering_state_flags, 0x1000u);
    // While scheduled the hold stays and nothing counts.
    orvane_contact_flag_state held{0, 5, 5};
    // A nonzero schedule word sets the hold bit even though the state started without it, and both
    // timers keep their 5.
    ASSERT_EQ(orvane_driver_b550_finish_flags(0x8001, 0, &held), 0);
    EXPECT_EQ(held.steering_state_flags, 0x4000u);
    EXPECT_EQ(held.contact_timer_38, 5);
    EXPECT_EQ(orvane_driver_b550_finish_flags(0, 2, &held), 1);
    EXPECT_EQ(orvane_driver_b550_finish_flags(0, 0, nullptr), 1);
}

class VectorApply : public testing::Test {
protected:
    terrain_fixture f;
    // Points into the vectors of f, so f has to be declared first: members are initialised in
    // declaration order. The count next to each pointer is what the call checks, and 8 covers the
    // eight directions.
    orvane_vector_offset_tables offsets{f.offset_x.data(), 8, f.offset_y.data(), 8};

    orvane_material_sample sample_at(int32_t px, int32_t py) {
        orvane_material_sample s{};
        // EXPECT is needed here because the ASSERT macros return without a value and do not
        // compile in a function that returns a sample.
        EXPECT_EQ(orvane_driver_material_sample(&f.material, &f.raster, &f.grid, px << 16, py << 16, &s), 0);
        return s;
    }
};

// Directions 0 and 4 are sideways steps and negate x; 2 and 6 are steps between rows and negate y.
// They need no probe of neighbouring cells, which is why a null sample is accepted. The reflection
// code is 1 when x alone turns and 3 when y turns.
TEST_F(VectorApply, StraightDirectionsNegateOneComponent) {
    const struct {
        int32_t direction;
        int16_t x, y;
        uint8_t reflection;
    } cases[] = {{0, -300, 200, 1}, {4, -300, 200, 1}, {2, 300, -200, 3}, {6, 300, -200, 3}};
    for (const auto& c : cases) {
        int16_t x = 300;
        int16_t y = 200;
        orvane_vector_effect_result r{};
        ASSERT_EQ(orvane_driver_vector_effect_apply(nullptr, &f.material, &f.grid, &offsets, c.direction, &x, &y, &r), 0);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(r.direction, c.direction);
        EXPECT_EQ(r.applied, 1);
        EXPECT_EQ(r.reflection, c.reflection);
    }
    // Negating the lowest 16-bit value gives 32768, which does not fit; its low 16 bits read back
    // as -32768. Clamping to 32767 would fail here.
    int16_t x = -32768;
    int16_t y = 0;
    orvane_vector_effect_result r{};
    ASSERT_EQ(orvane_driver_vector_effect_apply(nullptr, &f.material, &f.grid, &offsets, 0, &x, &y, &r), 0);
    EXPECT_EQ(x, -32768);  // wraps as the 16-bit component does
}

// The first probe sets bit 1 of reflection_bits and the second sets bit 0, each from bit 7 of the
// material found. With one bit set a single component is negated: bits 1 turns x, bits 2 turns y.
// With none or both set, the kart is sent straight back on both axes.
TEST_F(VectorApply, DiagonalsProbeTheNeighboursBit7) {
    // Direction 1 probes (x - 8, y) and (x, y + 8).
    const struct {
        uint8_t first, second;
        int16_t x, y;
        uint8_t bits, reflection;
    } cases[] = {
        {0x40, 0x40, -300, -200, 0, 3},
        {0x84, 0x84, -300, -200, 3, 3},
        {0x40, 0x84, -300, 200, 1, 1},
        {0x84, 0x40, 300, -200, 2, 3},
    };
    for (const auto& c : cases) {
        // Both probed cells are repainted in each round, so no surface from the previous case is
        // left to be read.
        f.paint(56, 64, c.first);
        f.paint(64, 72, c.second);
        const orvane_material_sample s = sample_at(64, 64);
        int16_t x = 300;
        int16_t y = 200;
        orvane_vector_effect_result r{};
        ASSERT_EQ(orvane_driver_vector_effect_apply(&s, &f.material, &f.grid, &offsets, 1, &x, &y, &r), 0);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(r.first_material, c.first);
        EXPECT_EQ(r.second_material, c.second);
        EXPECT_EQ(r.reflection_bits, c.bits);
        EXPECT_EQ(r.reflection, c.reflection);
    }
}

// Status 3 is a probe outside the grid, 2 a direction outside 0 to 7, and 1 an unusable argument.
// The checks at the end prove that none of these calls wrote to the motion or the result, so a
// caller may keep using its old values after a failure.
TEST_F(VectorApply, FailuresLeaveTheMotionAlone) {
    const orvane_material_sample edge = sample_at(0, 64);  // direction 1 probes x - 8: off the grid
    int16_t x = 300;
    int16_t y = 200;
    orvane_vector_effect_result r{};
    // A marker that no successful call leaves behind, since success sets applied to 1.
    r.applied = 9;
    EXPECT_EQ(orvane_driver_vector_effect_apply(&edge, &f.material, &f.grid, &offsets, 1, &x, &y, &r), 3);
    EXPECT_EQ(orvane_driver_vector_effect_apply(&edge, &f.material, &f.grid, &offsets, 8, &x, &y, &r), 2);
    // Direction 3 is diagonal and has to probe around the sample, so the null that direction 0
    // accepts is refused here. A sample without a valid terrain byte is refused in the same way.
    EXPECT_EQ(orvane_driver_vector_effect_apply(nullptr, &f.material, &f.grid, &offsets, 3, &x, &y, &r), 1);
    orvane_material_sample no_byte = edge;
    no_byte.terrain_valid = 0;
    EXPECT_EQ(orvane_driver_vector_effect_apply(&no_byte, &f.material, &f.grid, &offsets, 3, &x, &y, &r), 1);
    // Direction 0 reads no neighbour, yet the material table is still required. The short offset
    // table below is likewise refused although this direction makes no probe.
    EXPECT_EQ(orvane_driver_vector_effect_apply(&edge, nullptr, &f.grid, &offsets, 0, &x, &y, &r), 1);
    orvane_vector_offset_tables short_offsets{f.offset_x.data(), 7, f.offset_y.data(), 8};
    EXPECT_EQ(orvane_driver_vector_effect_apply(&edge, &f.material, &f.grid, &short_offsets, 0, &x, &y, &r), 1);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 200);
    EXPECT_EQ(r.applied, 9);
}

// The top two bits of the heading choose the entry: 0x8123 >> 14 is 2, so x becomes xt[2] = 3 and
// y becomes yt[2] = -3. The old motion of 99 is replaced, not reflected, and the direction 5 is
// merely passed on to the result.
TEST(VectorAlternate, TheHeadingQuadrantPicksTheTableEntries) {
    const int16_t xt[4] = {1, 2, 3, 4};
    const int16_t yt[4] = {-1, -2, -3, -4};
    int16_t x = 99;
    int16_t y = 99;
    orvane_vector_effect_result r{};
    ASSERT_EQ(orvane_driver_vector_effect_apply_alternate(0x8123, 5, xt, 4, yt, 4, &x, &y, &r), 0);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, -3);
    EXPECT_EQ(r.direction, 5);
    EXPECT_EQ(r.applied, 1);
    EXPECT_EQ(r.reflection, 2);
    // Heading 0xC000 selects entry 3, which a table of three entries lacks. Status 3 reports that,
    // 1 a null table, and x keeps the 3 from the earlier success.
    EXPECT_EQ(orvane_driver_vector_effect_apply_alternate(0xC000, 5, xt, 3, yt, 4, &x, &y, &r), 3);
    EXPECT_EQ(orvane_driver_vector_effect_apply_alternate(0xC000, 5, nullptr, 4, yt, 4, &x, &y, &r), 1);
    EXPECT_EQ(x, 3);
}

// Bit 0x1000 is cleared from the flags even at rest: 0x11001 becomes 0x10001. At rest the value
// and mode pass through unchanged. With motion the value becomes the difference of the two angles,
// 0x1000 - 0x5000 = -0x4000, the mode goes from 3 to 11, and the record is marked valid.
TEST(CpuCollisionRecord, OnlyAMovingKartTurns) {
    orvane_cpu_collision_record r{};
    ASSERT_EQ(orvane_driver_vector_effect_apply_collision(0, 0, 0x5000, 0x1000, 0x11001, 77, 3, &r), 0);
    EXPECT_EQ(r.flags, 0x10001u);
    EXPECT_EQ(r.value, 77);
    EXPECT_EQ(r.mode, 3);
    EXPECT_EQ(r.valid, 0);
    ASSERT_EQ(orvane_driver_vector_effect_apply_collision(0, -1, 0x1000, 0x5000, 0x1000, 77, 3, &r), 0);
    EXPECT_EQ(r.value, -0x4000);
    EXPECT_EQ(r.mode, 11);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(orvane_driver_vector_effect_apply_collision(1, 1, 0, 0, 0, 0, 0, nullptr), 1);
}

// The first point is the anchor and the second the centre. An anchor at (10, 4) lies to the right
// of (4, 4), so the push is +512 in x; one at (4, 0) lies above, so it is -512 in y. The sine
// table must hold 1024 entries, and 1023 are refused.
TEST(ObjectContact, EscapePushesStraightAwayFromTheCellCentre) {
    terrain_fixture f;
    orvane_object_contact c{};
    ASSERT_EQ(orvane_driver_object_contact_escape(10, 4, 4, 4, f.sine.data(), 1024, &c), 0);
    EXPECT_EQ(c.contact_angle, 0x4000);
    EXPECT_EQ(c.push_angle, 0x4000);
    EXPECT_EQ(c.push_x, 512);
    EXPECT_EQ(c.push_y, 0);
    ASSERT_EQ(orvane_driver_object_contact_escape(4, 0, 4, 4, f.sine.data(), 1024, &c), 0);
    EXPECT_EQ(c.contact_angle, 0);
    EXPECT_EQ(c.push_x, 0);
    EXPECT_EQ(c.push_y, -512);
    EXPECT_EQ(orvane_driver_object_contact_escape(4, 0, 4, 4, f.sine.data(), 1023, &c), 1);
    EXPECT_EQ(orvane_driver_object_contact_escape(4, 0, 4, 4, f.sine.data(), 1024, nullptr), 1);
}

// In the notes below, m is the contact angle, R the facing plus 0x8000, and d the signed 16-bit
// difference R - m. If the push lies within 2048 of the facing or its reverse, it is moved to 2048
// away from that line; otherwise it stays m.
TEST(ObjectContact, ResultantKeepsThePushAwayFromTheFacingAndItsReverse) {
    terrain_fixture f;
    orvane_object_contact c{};
    // m = 0x4000 and R = 0x8000: the push angle is m; u = 1.0, v = 0.
    ASSERT_EQ(orvane_driver_object_contact_resultant(10, 4, 4, 4, 100, -300, 0, f.sine.data(), 1024, &c), 0);
    EXPECT_EQ(c.contact_angle, 0x4000);
    EXPECT_EQ(c.push_angle, 0x4000);
    EXPECT_EQ(c.push_x, 256);  // b = -50, raised to 256
    // The component across the push is halved, -300 to -150, and limited to 1024: the 4000 in the
    // next call would halve to 2000 and is cut back.
    EXPECT_EQ(c.push_y, -150);
    ASSERT_EQ(orvane_driver_object_contact_resultant(10, 4, 4, 4, 0, 4000, 0, f.sine.data(), 1024, &c), 0);
    EXPECT_EQ(c.push_y, 1024);

    // With m = 0xC000 (anchor left of the centre) the push angle moves by R - m.
    const struct {
        uint16_t steering;
        uint16_t push_angle;
    } cases[] = {
        {0x4000, 0xB800},  // d = 0: R - 2048
        {0x4800, 0xC000},  // d = 2048
        {0x4801, 0xC000},  // d = 2049: m
        {0x3FFF, 0xC7FF},  // d = -1: R + 2048
        {0x3800, 0xC000},  // d = -2048
        {0xB801, 0xC001},  // d = 30721: the facing + 2048
        {0xC7FF, 0xBFFF},  // d = -30721: the facing - 2048
    };
    for (const auto& k : cases) {
        ASSERT_EQ(orvane_driver_object_contact_resultant(-2, 4, 4, 4, 256, 0, static_cast<int16_t>(k.steering),
                                                         f.sine.data(), 1024, &c),
                  0);
        EXPECT_EQ(c.contact_angle, 0xC000);
        EXPECT_EQ(c.push_angle, k.push_angle) << std::hex << k.steering;
    }
}

// Pixel (20, 12) is column 2, row 1 of a grid 16 cells wide, so the index is 1 * 16 + 2 = 18. The
// output stands tells whether the sampled material still counts for the rest of the contact,
// separately from the write to the terrain.
TEST(WallContact, ReplacesTheCellUnderTheSample) {
    terrain_fixture f;
    f.paint(20, 12, 0x84);
    orvane_material_sample s{};
    ASSERT_EQ(orvane_driver_material_sample(&f.material, &f.raster, &f.grid, 20 << 16, 12 << 16, &s), 0);
    uint8_t stands = 9;
    uint32_t index = 0;
    ASSERT_EQ(orvane_driver_wall_material_contact(&s, &f.grid, f.terrain.data(), f.terrain.size(), 0x41, 0, &stands,
                                                  &index),
              0);
    EXPECT_EQ(index, 18u);
    EXPECT_EQ(f.terrain[18], 0x41);
    EXPECT_EQ(stands, 1);
    // The terrain already holds 0x41, but the sample still says 0x84, and the decision follows the
    // sample. That is why the same sample can be used again here.
    ASSERT_EQ(orvane_driver_wall_material_contact(&s, &f.grid, f.terrain.data(), f.terrain.size(), 0x41, 5, &stands,
                                                  &index),
              0);
    EXPECT_EQ(stands, 0);  // a starred driver on 0x84 is not deflected
    s.material = 0x85;
    ASSERT_EQ(orvane_driver_wall_material_contact(&s, &f.grid, f.terrain.data(), f.terrain.size(), 0x41, 5, &stands,
                                                  &index),
              0);
    EXPECT_EQ(stands, 1);

    // A buffer of the right size is not enough: it must be the one the grid reads, or the write
    // would never be seen by later samples.
    std::vector<uint8_t> other(256);
    EXPECT_EQ(orvane_driver_wall_material_contact(&s, &f.grid, other.data(), other.size(), 0x41, 0, &stands, &index), 1);
    orvane_material_sample negative = s;
    negative.pixel_x = -1;
    EXPECT_EQ(orvane_driver_wall_material_contact(&negative, &f.grid, f.terrain.data(), 256, 0x41, 0, &stands, &index), 1);
    orvane_material_sample no_byte = s;
    no_byte.terrain_valid = 0;
    EXPECT_EQ(orvane_driver_wall_material_contact(&no_byte, &f.grid, f.terrain.data(), 256, 0x41, 0, &stands, &index), 1);
    orvane_terrain_grid narrow{f.terrain.data(), 8, 16, 16};
    EXPECT_EQ(orvane_driver_wall_material_contact(&s, &narrow, f.terrain.data(), 256, 0x41, 0, &stands, &index), 1);
    orvane_material_sample far = s;
    // Pixel 200 is column 25, beyond the 16 columns. Range failures give 2, as does a buffer of 18
    // bytes, whose last index is 17; malformed input gives 1.
    far.pixel_x = 200;
    EXPECT_EQ(orvane_driver_wall_material_contact(&far, &f.grid, f.terrain.data(), 256, 0x41, 0, &stands, &index), 2);
    EXPECT_EQ(orvane_driver_wall_material_contact(&s, &f.grid, f.terrain.data(), 18, 0x41, 0, &stands, &index), 2);
}

orvane_driver racer() {
    orvane_driver d;
    // Starts from zero so that timers, slots and latches are idle; the tests then set just what
    // they need.
    std::memset(&d, 0, sizeof d);
    d.full_rules = 1;
    d.impact_effects_enabled = 1;
    d.impact_anchor_x = 120;
    d.impact_anchor_y = 140;
    d.impact_anchor_depth = 256;
    return d;
}

// Without bit 14 in the contact word the kind is 0, or 1 at negative speed. With it the kinds are
// 2, 4 or 5 and impact_spawned is 2 instead of 1. The word is consumed by the spawn, and the slot
// is placed one depth unit beyond the anchor: 256 gives 257.
TEST(ImpactSpawn, KindsFollowTheSpeedAndContactDirection) {
    terrain_fixture f;
    const struct {
        uint16_t word;
        int32_t speed;
        uint16_t contact_direction;
        int16_t mx, my;
        uint8_t kind;
        uint8_t spawned;
    } cases[] = {
        {0x8000, 0x100000, 0, 0, 0, 0, 1},
        {0x8007, -1, 0, 0, 0, 1, 1},
        {0xC007, 5, 0, 0, 3, 2, 2},
        {0xC007, 5, 1, 0, 3, 4, 2},
        {0xC007, -5, 1, 0, -3, 5, 2},
        {0xC007, -5, 2, -1, 0, 5, 2},
        {0xC007, 5, 3, -1, 0, 4, 2},
        {0xC007, 5, 9, 0, 0, 4, 2},
    };
    for (const auto& c : cases) {
        orvane_driver d = racer();
        d.contact_word = c.word;
        d.kart.speed_q16 = c.speed;
        d.contact_direction = c.contact_direction;
        d.kart.motion_component_x = c.mx;
        d.kart.motion_component_y = c.my;
        orvane_driver_impact_spawn(&d, &f.tables);
        EXPECT_EQ(d.contact_word, 0);
        EXPECT_EQ(d.impact_slots[0].kind, c.kind) << std::hex << c.word << " " << c.contact_direction;
        EXPECT_EQ(d.impact_slots[0].active, 1);
        EXPECT_EQ(d.impact_slots[0].x, 120);
        EXPECT_EQ(d.impact_slots[0].y, 140);
        EXPECT_EQ(d.impact_slots[0].depth, 257);
        EXPECT_EQ(d.impact_slots[0].scale, 256);
        EXPECT_EQ(d.impact_spawned, c.spawned);
    }
}

// Slot 5 is the single free one, so the first spawn takes it. The second finds none free and
// overwrites slot 31, leaving slot 30 as it was.
TEST(ImpactSpawn, AFullSetReplacesTheLastSlot) {
    terrain_fixture f;
    orvane_driver d = racer();
    for (auto& slot : d.impact_slots) slot = orvane_impact_slot{1, 1, 1, 1, 9, 3, 1};
    d.impact_slots[5].active = 0;
    d.contact_word = 0x8000;
    orvane_driver_impact_spawn(&d, &f.tables);
    EXPECT_EQ(d.impact_slots[5].age, 0);
    EXPECT_EQ(d.impact_slots[5].active, 1);
    d.contact_word = 0x8000;
    orvane_driver_impact_spawn(&d, &f.tables);
    EXPECT_EQ(d.impact_slots[31].x, 120);
    EXPECT_EQ(d.impact_slots[31].age, 0);
    EXPECT_EQ(d.impact_slots[30].x, 1);

    orvane_driver retired = racer();
    // This flag stops the spawn before the contact word is consumed. Missing impact parameters
    // below behave differently: the word is cleared although no slot is filled.
    retired.steering.steering_state_flags = 0x20;
    retired.contact_word = 0x8000;
    orvane_driver_impact_spawn(&retired, &f.tables);
    EXPECT_EQ(retired.contact_word, 0x8000);
    EXPECT_EQ(retired.impact_spawned, 0);

    orvane_driver no_params = racer();
    no_params.contact_word = 0x8000;
    f.tables.impact_parameters = nullptr;
    orvane_driver_impact_spawn(&no_params, &f.tables);
    EXPECT_EQ(no_params.contact_word, 0);
    EXPECT_EQ(no_params.impact_slots[0].active, 0);
}

// The driver and the props live as long as the test, so several runs in one test act as successive
// ticks.
class ContactsTick : public testing::Test {
protected:
    terrain_fixture f;
    orvane_course_props props{};
    orvane_driver d = racer();

    // Moves the driver and samples the same pixel, since the tick takes the sample separately from
    // the driver and the two have to agree.
    int run(int32_t px, int32_t py, orvane_driver_contact_tick* tick) {
        d.position.position_x_q16 = px << 16;
        d.position.position_y_q16 = py << 16;
        orvane_material_sample s{};
        EXPECT_EQ(orvane_driver_material_sample(&f.material, &f.raster, &f.grid, px << 16, py << 16, &s), 0);
        return orvane_driver_contacts_tick(&d, &f.tables, &s, tick);
    }
};

TEST_F(ContactsTick, APropBouncesTheKartAndArmsACollision) {
    orvane_course_prop post{};
    ASSERT_EQ(orvane_course_prop_init(&post, 66 << 16, 66 << 16, 0x40000, 256, 0), 1);
    ASSERT_EQ(orvane_course_props_init(&props, &post, 1), 1);
    f.tables.course_props = &props;
    // Material 0x90 is not eligible for a vector deflection, so the response comes from the prop
    // alone.
    f.paint(64, 64, 0x90);
    d.contact_anchor_x = 70;
    d.contact_anchor_y = 68;  // m = 0x4000 from the cell centre (68, 68)
    d.kart.motion_component_x = 100;
    d.kart.motion_component_y = -300;
    d.kart.speed_q16 = 0x3000000;
    orvane_driver_contact_tick tick{0, 0, 0, 0, 0};
    ASSERT_EQ(run(64, 64, &tick), 0);
    EXPECT_EQ(tick.contact_flag, 1);
    EXPECT_EQ(d.contact_word, 0x8007);
    // The same numbers as in the resultant test: facing 0 and a contact angle of 0x4000 turn (100,
    // -300) into (256, -150).
    EXPECT_EQ(d.kart.motion_component_x, 256);
    EXPECT_EQ(d.kart.motion_component_y, -150);
    EXPECT_EQ(d.contact_active, 1);
    EXPECT_EQ(d.contact_push, 1);
    EXPECT_EQ(d.collision_armed, 1);
    EXPECT_EQ(d.collision_pending, 1);
    EXPECT_EQ(d.collision_from_contact, 1);
    EXPECT_EQ(d.contact_timer_38, 7);  // 8, then the timers ran once
    EXPECT_EQ(tick.timers_ran, 1);
    EXPECT_EQ(d.steering.steering_state_flags, 0x5000u);
    EXPECT_EQ(tick.hold_motion, 1);
    EXPECT_EQ(d.sound_request.serial, 1u);
    EXPECT_EQ(d.sound_request.sound, 170);
    EXPECT_EQ(d.sound_request.flag, 1);
    // The 48 is the speed shifted down by 20 bits: 0x3000000 >> 20 = 0x30, and 0x30 | 0xC0 = 0xF0.
    EXPECT_EQ(d.sound_request.volume, 0xF0);  // (48 & 0xFF) | 0xC0
    EXPECT_EQ(d.contact_cell, 0x0808);
    EXPECT_EQ(d.contact_cell_valid, 1);
    EXPECT_EQ(props.props[0].state, 0);
}

TEST_F(ContactsTick, AStarKnocksThePropOverWithoutABounce) {
    orvane_course_prop post{};
    ASSERT_EQ(orvane_course_prop_init(&post, 66 << 16, 66 << 16, 0x40000, 256, 0), 1);
    ASSERT_EQ(orvane_course_props_init(&props, &post, 1), 1);
    f.tables.course_props = &props;
    f.paint(64, 64, 0x90);
    // A running timer turns the bounce into a knock-down: the prop changes state, another sound is
    // requested, and neither the motion nor the contact word is touched.
    d.invulnerability_timer = 100;
    d.kart.motion_component_x = 100;
    orvane_driver_contact_tick tick{0, 0, 0, 0, 0};
    ASSERT_EQ(run(64, 64, &tick), 0);
    EXPECT_EQ(props.props[0].state, 1);
    EXPECT_EQ(d.sound_request.sound, 160);
    EXPECT_EQ(d.sound_request.volume, 256);
    EXPECT_EQ(d.kart.motion_component_x, 100);
    EXPECT_EQ(tick.contact_flag, 0);
    EXPECT_EQ(d.contact_word, 0);
    // Knocked over now: the next touch finds nothing to hit.
    d.invulnerability_timer = 0;
    ASSERT_EQ(run(64, 64, &tick), 0);
    EXPECT_EQ(d.kart.motion_component_x, 100);
}

TEST_F(ContactsTick, AVectorSurfaceDeflectsCellByCellAndFiresOnLeaving) {
    f.paint(64, 64, 0x80);
    f.paint(72, 64, 0x80);
    d.kart.motion_component_x = 300;
    d.kart.motion_component_y = 20;
    orvane_driver_contact_tick tick{0, 0, 0, 0, 0};
    ASSERT_EQ(run(64, 64, &tick), 0);  // first cell: eligible, nothing triggered yet
    // Entering the surface starts the count, but there is no earlier cell to measure a step from.
    // The timer keeps its full 8 because timers do not count while the schedule is running.
    EXPECT_EQ(d.contact_scheduler, 0x8001);
    EXPECT_EQ(d.vector_effects_triggered, 0u);
    EXPECT_EQ(d.contact_timer_62, 8);
    EXPECT_EQ(d.sound_request.sound, 165);
    EXPECT_EQ(d.sound_request.flag, 0);
    EXPECT_EQ(tick.hold_motion, 1);

    // The cell goes from 0x0808 to 0x0809, a step of 1, so x is negated. The latch is already
    // empty again after the tick, and contact_direction holds the reflection code 1, not the
    // direction 0.
    ASSERT_EQ(run(72, 64, &tick), 0);  // one cell right: direction 0
    EXPECT_EQ(d.vector_effects_triggered, 1u);
    EXPECT_EQ(d.vector_effects_applied, 1u);
    EXPECT_EQ(d.kart.motion_component_x, -300);
    EXPECT_EQ(d.kart.motion_component_y, 20);
    EXPECT_EQ(d.contact_word, 0xC007);
    EXPECT_EQ(d.contact_direction, 1);
    EXPECT_EQ(d.vector_effect_latched, 0);
    EXPECT_EQ(d.latched_effect_direction, 0);
    EXPECT_EQ(d.contact_scheduler, 0x8002);

    // Back on the road while counting: one normal collision fires.
    ASSERT_EQ(run(80, 64, &tick), 0);
    EXPECT_EQ(d.contact_scheduler, 0);
    EXPECT_EQ(d.collision_ticks, 1u);
    EXPECT_EQ(d.collision_pending, 1);
    EXPECT_EQ(d.steering.steering_state_flags & 0x1000u, 0x1000u);
}

// The wall cell is rewritten before the vector trigger looks at the material. With the star the
// new road counts, so nothing is eligible; without it the old 0x84 still counts for this tick,
// even though the cell has been replaced.
TEST_F(ContactsTick, AStarredDriverReplacesAWallWithoutBeingDeflected) {
    f.paint(64, 64, 0x84);
    d.invulnerability_timer = 50;
    d.kart.motion_component_x = 300;
    d.kart.speed_q16 = 0x2000000;
    orvane_driver_contact_tick tick{0, 0, 0, 0, 0};
    ASSERT_EQ(run(64, 64, &tick), 0);
    EXPECT_EQ(f.at(64, 64), TERRAIN_FIXTURE_ROAD);
    EXPECT_EQ(d.sound_request.sound, 124);
    EXPECT_EQ(d.sound_request.flag, 1);
    EXPECT_EQ(d.wall_mutation_count, 1u);
    // Pixel (64, 64) is row 8, column 8, which makes index 136.
    EXPECT_EQ(d.wall_mutation_cell, 8u * 16 + 8);
    EXPECT_EQ(d.vector_effect_trigger.material, 0x40);  // the rest of the contact saw road
    EXPECT_EQ(d.vector_effect_trigger.eligible, 0);
    EXPECT_EQ(d.vector_effects_triggered, 0u);
    EXPECT_EQ(d.kart.motion_component_x, 300);
    EXPECT_EQ(d.contact_scheduler, 0);

    // Without the star the replaced cell is the wall's last bounce: the material stands.
    f.paint(80, 64, 0x84);
    d.invulnerability_timer = 0;
    ASSERT_EQ(run(80, 64, &tick), 0);
    EXPECT_EQ(d.vector_effect_trigger.material, 0x84);
    EXPECT_EQ(d.vector_effect_trigger.eligible, 1);
    EXPECT_EQ(d.wall_mutation_count, 2u);
}

}  // namespace
