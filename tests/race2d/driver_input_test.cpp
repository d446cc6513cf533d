/*
 * Checks the driver's per-tick input and acceleration steps with tables whose entries give away
 * which table and index were read. The first tests call one step at a time, from the control word
 * to the kart's motion. The later ones set up a whole driver and go through
 * compute_source_mode_acceleration, which returns 0 to leave the choice to
 * compute_control_acceleration, 1 when it has decided itself and -1 on failure. Speeds and
 * accelerations are Q16, with whole units in the high half. Several tests change one driver step
 * by step, so the order of their statements matters.
 */
#include "race2d/driver_input.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Tables whose entries are easy to tell apart: entry i of a table holds base + i.
template <size_t N>
std::array<int16_t, N> marked(int16_t base) {
    std::array<int16_t, N> t{};
    for (size_t i = 0; i < N; ++i) t[i] = static_cast<int16_t>(base + static_cast<int16_t>(i));
    return t;
}

// The marked value ranges do not overlap: coast 100 to 163, forward 30 to 45, brake A -20 to -13,
// brake B -40 to -33, over-target -70 to -63. One expected number therefore names both table and
// index. Do not copy the struct, since t points into the arrays of the object it was built in.
struct tables_fixture {
    std::array<int16_t, 64> coast = marked<64>(100);
    std::array<int16_t, 8> brake_a = marked<8>(-20);
    std::array<int16_t, 8> brake_b = marked<8>(-40);
    // Only entries 1 and 7 are non-zero: band 1 shrinks the response by 8192/65536, an eighth, and
    // band 7 enlarges it by 4096/65536, a sixteenth.
    std::array<int16_t, 8> factors = {0, -8192, 0, 0, 0, 0, 0, 4096};
    std::array<int16_t, 16> forward = marked<16>(30);
    std::array<int16_t, 8> over_target = marked<8>(-70);
    std::array<int16_t, 16> limits = {};
    std::array<uint8_t, 416> rows = {};
    std::array<int32_t, 8> normal_entries = {-1, -2, -3, -4, -5, -6, -7, -8};
    orvane_normal_response_table normal = {normal_entries.data(), 8};
    orvane_mushroom_rules mushroom = {300, 40, 600, 128, 0x400000};
    orvane_driver_tables t{};

    // The over-target, surface-limit, finished-speed-row and normal-response pointers stay null
    // here, which is a case some tests rely on. A test that needs one of these tables links it in
    // itself.
    tables_fixture() {
        t.coast_acceleration = coast.data();
        t.coast_acceleration_count = coast.size();
        t.brake_acceleration_a = brake_a.data();
        t.brake_acceleration_a_count = brake_a.size();
        t.brake_acceleration_b = brake_b.data();
        t.brake_acceleration_b_count = brake_b.size();
        t.forward_response_factors = factors.data();
        t.forward_response_factor_count = factors.size();
        t.forward_acceleration = forward.data();
        t.forward_acceleration_count = forward.size();
        t.mushroom_rules = &mushroom;
    }
};

// A driver repeats its speed in the kart, auto, brake, forward and steering blocks. All five start
// equal so that a result does not depend on which copy a step reads. The speed target stays 0
// until a test sets it.
orvane_driver driver_at(int32_t speed) {
    orvane_driver d{};
    d.full_rules = 1;
    d.kart.speed_q16 = speed;
    d.auto_accel.auto_speed_q16 = speed;
    d.brake.brake_speed_q16 = speed;
    d.forward.forward_speed_q16 = speed;
    d.steering.steering_speed_q16 = speed;
    return d;
}

// Whole part of a Q16 value. The unsigned shift brings down the top 16 bits and the cast to
// int16_t restores the sign: 0xFFEE0042 gives 0xFFEE, which is -18.
int16_t high(int32_t v) { return static_cast<int16_t>(static_cast<uint32_t>(v) >> 16); }

TEST(DriverControlWord, ButtonsAndKeysMapToTheControlBits) {
    EXPECT_EQ(ORVANE_CONTROL_ACCELERATE, 0x8000);
    EXPECT_EQ(ORVANE_CONTROL_BRAKE, 0x4000);
    EXPECT_EQ(ORVANE_CONTROL_UP, 0x0800);
    EXPECT_EQ(ORVANE_CONTROL_DOWN, 0x0400);
    EXPECT_EQ(ORVANE_CONTROL_LEFT, 0x0200);
    EXPECT_EQ(ORVANE_CONTROL_RIGHT, 0x0100);
    EXPECT_EQ(ORVANE_CONTROL_ITEM, 0x0040);
    EXPECT_EQ(ORVANE_CONTROL_HOP, 0x0010);
    EXPECT_EQ(ORVANE_CONTROL_HOP_PRESSED, 0x0004);

    const uint16_t semantic[8][2] = {{0x01, 0x0200}, {0x02, 0x0100}, {0x04, 0x0800}, {0x08, 0x0400}, {0x10, 0x8000}, {0x20, 0x4000}, {0x40, 0x0010}, {0x80, 0x0040}};
    for (const auto& c : semantic)
        EXPECT_EQ(orvane_driver_control_word_from_semantic_buttons(static_cast<uint8_t>(c[0])), c[1]) << c[0];
    EXPECT_EQ(orvane_driver_control_word_from_semantic_buttons(0x30), 0xC000);
    // All eight buttons give 0xC000 for the pedals, 0x0F00 for the directions and 0x50 for item
    // and hop. ORVANE_CONTROL_HOP_PRESSED (0x0004) is absent, so this mapping does not produce it.
    EXPECT_EQ(orvane_driver_control_word_from_semantic_buttons(0xFF), 0xCF50);
    EXPECT_EQ(orvane_driver_control_word_from_semantic_buttons(0), 0);

    const uint16_t keys[8][2] = {{0x001, 0x8000}, {0x002, 0x4000}, {0x010, 0x0100}, {0x020, 0x0200}, {0x040, 0x0800}, {0x080, 0x0400}, {0x100, 0x0010}, {0x200, 0x0040}};
    for (const auto& c : keys) EXPECT_EQ(orvane_driver_control_word_from_vhx_keys(c[0]), c[1]) << c[0];
    EXPECT_EQ(orvane_driver_control_word_from_vhx_keys(0x001 | 0x002 | 0x100 | 0x200), 0xC050);
    // Keys 0x004 and 0x008 have no control bit, which is why all ten keys give the same 0xCF50 as
    // the eight buttons.
    EXPECT_EQ(orvane_driver_control_word_from_vhx_keys(0x004 | 0x008), 0);
    EXPECT_EQ(orvane_driver_control_word_from_vhx_keys(0x3FF), 0xCF50);
}

TEST(DriverInputTick, SpeedLevelBonusAndLock) {
    const struct {
        uint16_t level;
        int32_t bonus;
    } cases[] = {{0, 0}, {3, 0x18000}, {4, 0x20000}, {5, 0}, {20, 30 << 16}, {21, 39 << 16}, {36, 54 << 16}, {37, 0x348000}, {64, 66 << 16}, {65, 0}, {0xFFFF, 0}};
    // The levels sit on both sides of the steps in the bonus: 4 gives 2.0 and 5 nothing, 20 gives
    // 30.0 and 21 gives 39.0, 36 gives 54.0 and 37 drops to 52.5, 64 gives 66.0 and 65 nothing.
    for (const auto& c : cases) {
        orvane_driver_input_block in{};
        in.input_base_speed_q16 = 0x1000000;
        in.input_speed_level = c.level;
        ASSERT_EQ(orvane_driver_input_tick(&in, 0x8100), 0);
        EXPECT_EQ(in.input_speed_target_q16, 0x1000000 + c.bonus) << "level " << c.level;
        EXPECT_EQ(in.input_control_word, 0x8100);
    }
    // A locked block returns 2 and keeps its old word and target, so 0x0200 and 77 must survive
    // the tick.
    orvane_driver_input_block locked{};
    locked.input_lock = 1;
    locked.input_control_word = 0x0200;
    locked.input_speed_target_q16 = 77;
    EXPECT_EQ(orvane_driver_input_tick(&locked, 0x8000), 2);
    EXPECT_EQ(locked.input_control_word, 0x0200);
    EXPECT_EQ(locked.input_speed_target_q16, 77);
    EXPECT_EQ(orvane_driver_input_tick(nullptr, 0), 1);
}

TEST(DriverAccelerationTables, CoastIndexesRowAndSpeedBandAndKeepsTheLowHalf) {
    tables_fixture f;
    orvane_driver_auto_block a{};
    a.auto_table_row = 3 + 8;      // only the low three bits pick the row
    a.auto_speed_q16 = 0x2500000;  // band 2
    a.auto_acceleration_q16 = 0x00051234;
    // Speed 0x2500000 is 592.0, and 592 >> 8 is band 2; row 11 & 7 is 3. Index 3 * 8 + 2 = 26
    // holds 126, which replaces the high half while 0x1234 stays.
    ASSERT_EQ(orvane_driver_acceleration_tick(&a, f.coast.data(), 64), 0);
    EXPECT_EQ(a.auto_acceleration_q16, (126 << 16) | 0x1234);

    // A negative speed is not clamped to band 0: the high half 0xFFFF gives (0xFFFF >> 8) & 7 = 7,
    // and with row 3 that is index 31.
    a.auto_speed_q16 = -1;  // band 7 of the raw word
    ASSERT_EQ(orvane_driver_acceleration_tick(&a, f.coast.data(), 64), 0);
    EXPECT_EQ(high(a.auto_acceleration_q16), 131);

    // The refusals below have their own codes and must not touch the acceleration: 2 for a short
    // table, 3 for mode 5, 4 for the brake bit in mode 4.
    const int32_t before = a.auto_acceleration_q16;
    EXPECT_EQ(orvane_driver_acceleration_tick(&a, f.coast.data(), 63), 2);
    a.auto_mode = 5;
    EXPECT_EQ(orvane_driver_acceleration_tick(&a, f.coast.data(), 64), 3);
    a.auto_mode = 4;
    a.auto_control_word = 0x4000;
    EXPECT_EQ(orvane_driver_acceleration_tick(&a, f.coast.data(), 64), 4);
    EXPECT_EQ(a.auto_acceleration_q16, before);
    EXPECT_EQ(orvane_driver_acceleration_tick(nullptr, f.coast.data(), 64), 1);
}

TEST(DriverAccelerationTables, BrakeUsesTableBWhileAcceleratorIsHeld) {
    tables_fixture f;
    orvane_driver_brake_block b{};
    b.brake_speed_q16 = 0x3000000;  // band 3
    b.brake_control_word = 0x4000;
    ASSERT_EQ(orvane_driver_brake_acceleration_tick(&b, f.brake_a.data(), 8, f.brake_b.data(), 8), 0);
    EXPECT_EQ(high(b.brake_acceleration_q16), -17);
    b.brake_control_word = 0xC000;
    ASSERT_EQ(orvane_driver_brake_acceleration_tick(&b, f.brake_a.data(), 8, f.brake_b.data(), 8), 0);
    EXPECT_EQ(high(b.brake_acceleration_q16), -37);
    b.brake_control_word = 0x8000;
    EXPECT_EQ(orvane_driver_brake_acceleration_tick(&b, f.brake_a.data(), 8, f.brake_b.data(), 8), 3);
    b.brake_control_word = 0x4000;
    // Both tables are checked before one is chosen: B is a single entry short and the call fails,
    // though brake alone reads only A.
    EXPECT_EQ(orvane_driver_brake_acceleration_tick(&b, f.brake_a.data(), 8, f.brake_b.data(), 7), 2);
    EXPECT_EQ(orvane_driver_brake_acceleration_tick(&b, nullptr, 8, f.brake_b.data(), 8), 1);
}

TEST(DriverAccelerationTables, ForwardResponseAndAcceleration) {
    tables_fixture f;
    orvane_driver_forward_block fw{};
    fw.forward_speed_q16 = 800 << 16;  // forward band 1, forward index 12
    fw.forward_response_q8 = 512;
    // The response gains factor * response / 65536: -8192 * 512 / 65536 is -64, so 512 becomes
    // 448. The acceleration index is 800 >> 6 = 12, and its entry 42 counts in 1/256 units, hence
    // 42 * 256 in Q16.
    ASSERT_EQ(orvane_driver_forward_acceleration_tick(&fw, f.factors.data(), 8, f.forward.data(), 16), 0);
    EXPECT_EQ(fw.forward_response_q8, 448);
    EXPECT_EQ(fw.forward_acceleration_q16, 42 * 256);

    fw.forward_speed_q16 = 1023 << 16;  // band 7, index 15
    fw.forward_response_q8 = -100;
    ASSERT_EQ(orvane_driver_forward_acceleration_tick(&fw, f.factors.data(), 8, f.forward.data(), 16), 0);
    // Rounding down instead of toward zero would turn -6.25 into -7 and give -107.
    EXPECT_EQ(fw.forward_response_q8, -106);  // -100 + trunc(4096 x -100 / 65536) = -100 - 6
    EXPECT_EQ(fw.forward_acceleration_q16, 45 * 256);

    fw.forward_speed_q16 = 767 << 16;  // band 0 (factor 0), index 11
    fw.forward_response_q8 = 300;
    ASSERT_EQ(orvane_driver_forward_acceleration_tick(&fw, f.factors.data(), 8, f.forward.data(), 16), 0);
    EXPECT_EQ(fw.forward_response_q8, 300);
    EXPECT_EQ(fw.forward_acceleration_q16, 41 * 256);

    fw.forward_flags = 1;
    ASSERT_EQ(orvane_driver_forward_acceleration_tick(&fw, f.factors.data(), 8, f.forward.data(), 16), 0);
    EXPECT_EQ(fw.forward_acceleration_q16, 0xC000);

    EXPECT_EQ(orvane_driver_forward_acceleration_tick(&fw, f.factors.data(), 7, f.forward.data(), 16), 2);
    // The length is checked even while the flag above replaces the table value with a fixed 0.75.
    EXPECT_EQ(orvane_driver_forward_acceleration_tick(&fw, f.factors.data(), 8, f.forward.data(), 15), 3);
    EXPECT_EQ(orvane_driver_forward_acceleration_tick(nullptr, f.factors.data(), 8, f.forward.data(), 16), 1);
}

TEST(DriverAccelerationTables, ForwardLimitAndLimitSelect) {
    tables_fixture f;
    orvane_driver_forward_block fw{};
    fw.forward_acceleration_q16 = 0x00090042;
    const int32_t speed = 0x2400000;  // integer speed 576, band 2
    // A negative limit means no limit, and a speed equal to the limit is not over it. Both return
    // 0 and leave the acceleration alone.
    EXPECT_EQ(orvane_driver_forward_limit(-1, speed, &fw, f.brake_a.data(), 8), 0);
    EXPECT_EQ(orvane_driver_forward_limit(576, speed, &fw, f.brake_a.data(), 8), 0);
    EXPECT_EQ(fw.forward_acceleration_q16, 0x00090042);
    EXPECT_EQ(orvane_driver_forward_limit(575, speed, &fw, f.brake_a.data(), 8), 1);
    EXPECT_EQ(fw.forward_acceleration_q16, static_cast<int32_t>(0xFFEE0042));  // -18, low half kept
    EXPECT_EQ(orvane_driver_forward_limit(575, speed, &fw, f.brake_a.data(), 7), 2);
    EXPECT_EQ(orvane_driver_forward_limit(575, speed, nullptr, f.brake_a.data(), 8), 2);

    uint8_t out = 0xAA;
    EXPECT_EQ(orvane_driver_forward_limit_select(0x1E000000, nullptr), 2);
    // A negative word selects nothing, and the 0xAA shows that the output is left untouched. The
    // other results match bits 25 to 28: 0x1E000000 >> 25 is 0xF and 0x06000000 >> 25 is 3.
    EXPECT_EQ(orvane_driver_forward_limit_select(-5, &out), 0);
    EXPECT_EQ(out, 0xAA);
    EXPECT_EQ(orvane_driver_forward_limit_select(0x1E000000, &out), 1);
    EXPECT_EQ(out, 0xF);
    EXPECT_EQ(orvane_driver_forward_limit_select(0x06000000, &out), 1);
    EXPECT_EQ(out, 0x3);
}

TEST(KartMotion, CapsTheSpeedAndProjectsTheHeading) {
    // Filled by hand in Q15, where 32768 is 1.0, and not a true sine: entries 100 and 156 have
    // opposite signs so that both components of that heading come out positive.
    std::array<int32_t, 1024> sine{};
    sine[0] = 0;
    sine[256] = 32768;
    sine[1023] = -201;
    sine[255] = 32767;
    sine[100] = 16385;
    sine[156] = -16385;

    orvane_kart_motion_block k{};
    k.speed_q16 = 0x7DFFFFF;
    k.acceleration_q16 = 0x10000;
    k.heading = 0x4000;  // index 256
    ASSERT_EQ(orvane_kart_motion_tick(&k, sine.data(), 1024), 0);
    EXPECT_EQ(k.speed_q16, 0x7E00000);
    EXPECT_EQ(k.motion_component_x, 2016);
    EXPECT_EQ(k.motion_component_y, 0);

    // Heading 0xFFFF divides toward zero to index 0, not 1023.
    k = {};
    k.speed_q16 = 0x1000000;
    // As int16_t this is -1, and -1 / 64 is 0. Index 1023 would have made x 256 * -201 / 32768,
    // cut to -1.
    k.heading = static_cast<int16_t>(0xFFFF);
    ASSERT_EQ(orvane_kart_motion_tick(&k, sine.data(), 1024), 0);
    EXPECT_EQ(k.motion_component_x, 0);
    EXPECT_EQ(k.motion_component_y, -256);

    // Truncation toward zero both ways; no lower bound on the speed.
    k = {};
    k.speed_q16 = 100 << 16;
    k.heading = 100 * 64;  // index 100, cosine index 156
    ASSERT_EQ(orvane_kart_motion_tick(&k, sine.data(), 1024), 0);
    EXPECT_EQ(k.motion_component_x, 50);
    EXPECT_EQ(k.motion_component_y, 50);
    // The tick reaches -100 - 1792 = -1892 whole units. x is then about -946.06, which truncates
    // to -946 where rounding down would give -947.
    k.speed_q16 = -(100 << 16);
    k.acceleration_q16 = -0x7000000;
    ASSERT_EQ(orvane_kart_motion_tick(&k, sine.data(), 1024), 0);
    EXPECT_EQ(k.speed_q16, -(100 << 16) - 0x7000000);
    EXPECT_EQ(k.motion_component_x, -946);

    // A short sine table changes nothing.
    k = {};
    k.speed_q16 = 0x100000;
    k.acceleration_q16 = 0x10000;
    // The table length is checked before the acceleration is added, so a refused tick does not
    // speed the kart up.
    EXPECT_EQ(orvane_kart_motion_tick(&k, sine.data(), 1023), 2);
    EXPECT_EQ(k.speed_q16, 0x100000);
    EXPECT_EQ(orvane_kart_motion_tick(&k, nullptr, 1024), 1);
    EXPECT_EQ(orvane_kart_motion_tick(nullptr, sine.data(), 1024), 1);
}

// Bit 0x8000 is accelerate and 0x4000 is brake. At 384.0 the band is 384 >> 8 = 1, so entry 1
// answers for coast, brake A and brake B alike.
TEST(ControlAcceleration, PedalsChooseTheTable) {
    tables_fixture f;
    // Neither pedal: coast row 0, band 1.
    orvane_driver d = driver_at(0x1800000);
    ASSERT_EQ(compute_control_acceleration(&d, 0, &f.t), 0);
    EXPECT_EQ(high(d.auto_accel.auto_acceleration_q16), 101);

    // Brake alone, and brake with accelerate.
    d = driver_at(0x1800000);
    ASSERT_EQ(compute_control_acceleration(&d, 0x4000, &f.t), 0);
    EXPECT_EQ(high(d.auto_accel.auto_acceleration_q16), -19);
    EXPECT_EQ(high(d.brake.brake_acceleration_q16), -19);
    ASSERT_EQ(compute_control_acceleration(&d, 0xC000, &f.t), 0);
    EXPECT_EQ(high(d.auto_accel.auto_acceleration_q16), -39);

    // Accelerate below the target: the forward table.
    d = driver_at(0x1800000);
    d.input.input_speed_target_q16 = 0x2000000;
    ASSERT_EQ(compute_control_acceleration(&d, 0x8000, &f.t), 0);
    EXPECT_EQ(d.auto_accel.auto_acceleration_q16, 36 * 256);  // index (384 >> 6) & 15 = 6

    // Coasting with a special auto mode is a table failure.
    d = driver_at(0x1800000);
    // With full rules the steering mode would overwrite auto_mode, so they are off to let the 5
    // reach the coast step.
    d.full_rules = 0;
    d.auto_accel.auto_mode = 5;
    // The coast step has separate codes for a bad mode (3) and a short table (2); this function
    // reports both as 3.
    EXPECT_EQ(compute_control_acceleration(&d, 0, &f.t), 3);
    f.t.coast_acceleration_count = 63;
    d.auto_accel.auto_mode = 0;
    EXPECT_EQ(compute_control_acceleration(&d, 0, &f.t), 3);
}

TEST(ControlAcceleration, HitModeDeceleratesWhateverThePedals) {
    tables_fixture f;
    // All four pedal combinations must agree, because mode 10 comes before the pedal tables. The
    // high half becomes 0xFFC8, or -56, and the fraction 0x1234 is taken over from the kart's
    // acceleration.
    for (uint16_t control : {0, 0x8000, 0x4000, 0xC000}) {
        orvane_driver d = driver_at(0x3000000);
        d.kart.acceleration_q16 = 0x00001234;
        d.steering.steering_driver_mode = 10;
        EXPECT_EQ(compute_source_mode_acceleration(&d, &f.t), 0);
        ASSERT_EQ(compute_control_acceleration(&d, control, &f.t), 0);
        EXPECT_EQ(d.auto_accel.auto_acceleration_q16, static_cast<int32_t>(0xFFC81234)) << control;
        EXPECT_EQ(d.forward.forward_acceleration_q16, static_cast<int32_t>(0xFFC81234));
        EXPECT_EQ(d.auto_accel.auto_mode, 10);
    }
}

TEST(ControlAcceleration, OverTargetSurfaceLimitAndShrink) {
    tables_fixture f;
    // Over target without an over-target table: the forward table still decides.
    orvane_driver d = driver_at(0x2500000);
    d.input.input_speed_target_q16 = 0x2000000;
    ASSERT_EQ(compute_control_acceleration(&d, 0x8000, &f.t), 0);
    EXPECT_EQ(d.auto_accel.auto_acceleration_q16, 39 * 256);

    // With the table: excess 80.0 is band 1.
    f.t.over_target_acceleration = f.over_target.data();
    f.t.over_target_acceleration_count = 8;
    ASSERT_EQ(compute_control_acceleration(&d, 0x8000, &f.t), 0);
    EXPECT_EQ(high(d.auto_accel.auto_acceleration_q16), -69);
    f.t.over_target_acceleration_count = 7;
    EXPECT_EQ(compute_control_acceleration(&d, 0x8000, &f.t), 3);
    f.t.over_target_acceleration_count = 8;

    // Lightning-shrunk karts are over target 128.0 early.
    d = driver_at(0x1C00000);
    d.input.input_speed_target_q16 = 0x2000000;
    // A negative timer counts as shrunk. The threshold drops to 512 - 128 = 384, which the speed
    // of 448 exceeds, but the table index still uses the full target: 448 - 512 = -64.
    d.lightning_timer = -1;
    ASSERT_EQ(compute_control_acceleration(&d, 0x8000, &f.t), 0);
    EXPECT_EQ(high(d.auto_accel.auto_acceleration_q16), -63);  // (-64 >> 6) & 7 = 7

    // A slowed kart needs the speed rows; row byte 143 caps it.
    d = driver_at(0x300000);
    d.input.input_speed_target_q16 = 0x2000000;
    d.shrink_timer = 10;
    EXPECT_EQ(compute_control_acceleration(&d, 0x8000, &f.t), 3);
    // Index 143 needs a table of at least 144 bytes, so the size of 143 set below has to fail.
    f.rows[143] = 2;
    f.t.finished_speed_rows = f.rows.data();
    f.t.finished_speed_rows_size = 143;
    EXPECT_EQ(compute_control_acceleration(&d, 0x8000, &f.t), 3);
    f.t.finished_speed_rows_size = 416;
    ASSERT_EQ(compute_control_acceleration(&d, 0x8000, &f.t), 0);
    // 48 - 512 is -464, and the shift rounds down to -8, whose low three bits are 0. Division
    // toward zero would give -7 and entry 1.
    EXPECT_EQ(high(d.auto_accel.auto_acceleration_q16), -70);  // (-464 >> 6) & 7 = 0

    // Surface speed limit: class 4 limited to 500 at integer speed 576.
    d = driver_at(0x2400000);
    d.input.input_speed_target_q16 = 0x4000000;
    d.surface_class = 4;
    f.limits[4] = 500;
    f.t.surface_speed_limits = f.limits.data();
    f.t.surface_speed_limit_count = 16;
    ASSERT_EQ(compute_control_acceleration(&d, 0x8000, &f.t), 0);
    EXPECT_EQ(high(d.auto_accel.auto_acceleration_q16), -18);
    d.surface_class = 16;
    EXPECT_EQ(compute_control_acceleration(&d, 0x8000, &f.t), 3);
    d.surface_class = 4;
    d.steering.steering_driver_mode = 5;  // copied into auto_mode with full rules
    EXPECT_EQ(compute_control_acceleration(&d, 0x8000, &f.t), 3);
}

TEST(ControlAcceleration, BurnoutWaterAndHazards) {
    tables_fixture f;
    // 0x800000 is 128.0, the turning point: exactly there the burnout still gains 8.0, and one Q16
    // step above it loses 8.0, so the speed is held near 128.0 while both pedals are down.
    orvane_driver d = driver_at(0x800000);
    d.steering.steering_response_status = 15;
    ASSERT_EQ(compute_control_acceleration(&d, 0xC000, &f.t), 0);
    EXPECT_EQ(high(d.auto_accel.auto_acceleration_q16), 8);
    EXPECT_EQ(d.forward.forward_flags & 0x08, 0x08);
    EXPECT_EQ(d.steering.steering_response_flags & 0x08, 0x08);
    EXPECT_EQ(d.motion.motion_forward_flags & 0x08, 0x08);
    d = driver_at(0x800001);
    d.steering.steering_response_status = 15;
    ASSERT_EQ(compute_control_acceleration(&d, 0xC000, &f.t), 0);
    EXPECT_EQ(high(d.auto_accel.auto_acceleration_q16), -8);

    // Sinking in water.
    d = driver_at(0x7BFFFF);
    d.water_active = 1;
    d.motion.hop_mode = 4;
    ASSERT_EQ(compute_control_acceleration(&d, 0x8000, &f.t), 0);
    EXPECT_EQ(high(d.auto_accel.auto_acceleration_q16), 1);
    // Only the kart's copy of the speed changes, which shows that this is the copy compared with
    // 124.0.
    d.kart.speed_q16 = 0x7C0000;
    ASSERT_EQ(compute_control_acceleration(&d, 0x8000, &f.t), 0);
    EXPECT_EQ(high(d.auto_accel.auto_acceleration_q16), -1);
    ASSERT_EQ(compute_control_acceleration(&d, 0, &f.t), 0);
    EXPECT_EQ(high(d.auto_accel.auto_acceleration_q16), -1);

    // A hazard mode stops everything.
    d = driver_at(0x3000000);
    d.hazard_kind = 1;
    d.steering.steering_driver_mode = 2;
    d.kart.acceleration_q16 = 0x50000;
    d.steering.steering_response_q8 = 100;
    d.forward.forward_response_q8 = 100;
    d.steering.steering_response_status = 1;
    d.steering.steering_base_angle = 300;
    d.steering.steering_turn_angle = 400;
    d.normal_collision.status = 11;
    d.normal_collision.base_angle = 5;
    d.normal_response_pending = 257;
    EXPECT_EQ(compute_source_mode_acceleration(&d, &f.t), 0);
    ASSERT_EQ(compute_control_acceleration(&d, 0x8000, &f.t), 0);
    EXPECT_EQ(d.kart.speed_q16, 0);
    EXPECT_EQ(d.kart.acceleration_q16, 0);
    EXPECT_EQ(d.steering.steering_speed_q16, 0);
    EXPECT_EQ(d.forward.forward_speed_q16, 0);
    EXPECT_EQ(d.steering.steering_response_q8, 0);
    EXPECT_EQ(d.forward.forward_response_q8, 0);
    EXPECT_EQ(d.steering.steering_response_status, 0);
    EXPECT_EQ(d.steering.steering_base_angle, 0);
    EXPECT_EQ(d.steering.steering_turn_angle, 0);
    EXPECT_EQ(d.normal_collision.status, 0);
    EXPECT_EQ(d.normal_collision.base_angle, 0);
    EXPECT_EQ(d.normal_response_pending, 1);
}

TEST(ModeAcceleration, SpecialModesAndStatuses) {
    tables_fixture f;
    // Airborne keeps only the fraction.
    orvane_driver d = driver_at(0x3000000);
    // Mode 1 decides by itself, so the result is 1 and no pedal is asked. 0x00051234 loses its
    // whole part 5, and the same 0x1234 goes to the kart, auto, brake and forward blocks.
    d.steering.steering_driver_mode = 1;
    d.kart.acceleration_q16 = 0x00051234;
    EXPECT_EQ(compute_source_mode_acceleration(&d, &f.t), 1);
    EXPECT_EQ(d.kart.acceleration_q16, 0x1234);
    EXPECT_EQ(d.auto_accel.auto_acceleration_q16, 0x1234);
    EXPECT_EQ(d.brake.brake_acceleration_q16, 0x1234);
    EXPECT_EQ(d.forward.forward_acceleration_q16, 0x1234);

    // Spins brake by 8.0 or 16.0, and not at all while the delay runs.
    const struct {
        uint8_t status;
        uint16_t delay;
        int32_t acceleration;
    } spins[] = {{5, 0, static_cast<int32_t>(0xFFF80010)},
                 {6, 0, static_cast<int32_t>(0xFFF80010)},
                 {7, 0, static_cast<int32_t>(0xFFF00010)},
                 {8, 0, static_cast<int32_t>(0xFFF00010)},
                 {6, 3, 0}};
    for (const auto& c : spins) {
        d = driver_at(0x3000000);
        d.kart.acceleration_q16 = 0x00050010;
        d.steering.steering_response_status = c.status;
        d.steering.steering_spin_delay = c.delay;
        EXPECT_EQ(compute_source_mode_acceleration(&d, &f.t), 1);
        EXPECT_EQ(d.kart.acceleration_q16, c.acceleration) << int(c.status);
        EXPECT_EQ(d.auto_accel.auto_acceleration_q16, c.acceleration);
    }

    // Nothing special: the control acceleration decides.
    d = driver_at(0x3000000);
    EXPECT_EQ(compute_source_mode_acceleration(&d, &f.t), 0);
    EXPECT_EQ(compute_source_mode_acceleration(&d, nullptr), -1);
}

TEST(ModeAcceleration, NormalResponseBrakesThenHandsOver) {
    tables_fixture f;
    orvane_driver d = driver_at(0x3000000);
    d.steering.steering_response_status = 11;
    d.steering.steering_driver_mode = 11;
    d.steering.steering_base_angle = 0x1000;  // index 2
    // Without a normal-response table the pedals decide.
    EXPECT_EQ(compute_source_mode_acceleration(&d, &f.t), 0);
    f.t.normal_response = &f.normal;
    EXPECT_EQ(compute_source_mode_acceleration(&d, &f.t), 1);
    EXPECT_EQ(d.kart.acceleration_q16, -3 * 65536);
    EXPECT_EQ(d.forward.forward_acceleration_q16, -3 * 65536);
    EXPECT_EQ(d.steering.steering_response_status, 11);

    // An angle of 0 ends the response: status 11 becomes 14 and mode 11 is cleared in three
    // blocks, two of which are set here so that the clearing shows. The call still returns 1.
    d.steering.steering_base_angle = 0;
    d.normal_collision.mode = 11;
    d.auto_accel.auto_mode = 11;
    EXPECT_EQ(compute_source_mode_acceleration(&d, &f.t), 1);
    EXPECT_EQ(d.steering.steering_response_status, 14);
    EXPECT_EQ(d.steering.steering_driver_mode, 0);
    EXPECT_EQ(d.auto_accel.auto_mode, 0);
    EXPECT_EQ(d.normal_collision.mode, 0);

    // Seven entries are refused although angle 0 would need only the first. The status is set back
    // to 11 because the previous call moved it to 14.
    orvane_normal_response_table short_table = {f.normal_entries.data(), 7};
    f.t.normal_response = &short_table;
    d.steering.steering_response_status = 11;
    EXPECT_EQ(compute_source_mode_acceleration(&d, &f.t), -1);
}

TEST(ModeAcceleration, BoostModesHoldTheSpeed) {
    tables_fixture f;
    // Mushroom: below the boost speed the rules' acceleration applies.
    orvane_driver d = driver_at(0x300000);
    d.steering.steering_driver_mode = 8;
    d.steering.steering_exit_timer = 10;
    d.forward.forward_flags = 0x80;
    // The whole part 2 gives way to 128 from the rules and the fraction 0x1111 stays. The call
    // also takes one off the exit timer and carries forward flag 0x80 into the steering response
    // flags.
    d.kart.acceleration_q16 = 0x00021111;
    EXPECT_EQ(compute_source_mode_acceleration(&d, &f.t), 1);
    EXPECT_EQ(d.kart.acceleration_q16, (128 << 16) | 0x1111);
    EXPECT_EQ(d.brake.brake_acceleration_q16, (128 << 16) | 0x1111);
    EXPECT_EQ(d.steering.steering_exit_timer, 9);
    EXPECT_EQ(d.steering.steering_response_flags, 0x80);

    // Invalid mushroom rules fail the step.
    f.mushroom.golden_actor_ticks = 0;
    EXPECT_EQ(compute_source_mode_acceleration(&d, &f.t), -1);

    // Charged boost (full rules): at the ceiling the speed is held at target + 192.0.
    d = driver_at(0x3000000);
    d.steering.steering_driver_mode = 12;
    d.steering.steering_exit_timer = 48;
    // The ceiling is 512.0 + 192.0 = 704.0, or 0x2C00000. The kart is above it at 768.0, so its
    // speed is pulled down in the kart, auto and forward copies, and the acceleration keeps only
    // its fraction.
    d.input.input_speed_target_q16 = 0x2000000;
    d.kart.acceleration_q16 = 0x00071111;
    EXPECT_EQ(compute_source_mode_acceleration(&d, &f.t), 1);
    EXPECT_EQ(d.kart.speed_q16, 0x2C00000);
    EXPECT_EQ(d.auto_accel.auto_speed_q16, 0x2C00000);
    EXPECT_EQ(d.forward.forward_speed_q16, 0x2C00000);
    EXPECT_EQ(d.kart.acceleration_q16, 0x1111);
    EXPECT_EQ(d.steering.steering_exit_timer, 47);
}

TEST(SpeedFloor, StopsTheKartUnlessAirborne) {
    orvane_driver d = driver_at(0x10000);
    // The floor looks at speed plus acceleration: 0x10000 - 0x10000 is 0, so the kart is stopped
    // now and all five copies of its speed are cleared.
    d.kart.acceleration_q16 = -0x10000;
    d.auto_accel.auto_acceleration_q16 = 5;
    apply_source_normal_speed_floor(&d);
    EXPECT_EQ(d.kart.speed_q16, 0);
    EXPECT_EQ(d.kart.acceleration_q16, 0);
    EXPECT_EQ(d.auto_accel.auto_speed_q16, 0);
    EXPECT_EQ(d.auto_accel.auto_acceleration_q16, 0);
    EXPECT_EQ(d.brake.brake_speed_q16, 0);
    EXPECT_EQ(d.forward.forward_speed_q16, 0);
    EXPECT_EQ(d.steering.steering_speed_q16, 0);

    d = driver_at(0x10000);
    // A sum of 1 is still above zero. The speed stays 0x10000, so the function only tests the sum
    // and does not add the acceleration.
    d.kart.acceleration_q16 = -0xFFFF;
    apply_source_normal_speed_floor(&d);
    EXPECT_EQ(d.kart.speed_q16, 0x10000);

    d = driver_at(0x10000);
    d.kart.acceleration_q16 = -0x20000;
    d.steering.steering_driver_mode = 1;
    apply_source_normal_speed_floor(&d);
    EXPECT_EQ(d.kart.speed_q16, 0x10000);
}

}  // namespace
