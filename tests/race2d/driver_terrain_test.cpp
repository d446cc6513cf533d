/*
 * Checks how race2d reads the ground under a driver and how that ground launches, sinks or removes
 * the driver. The first tests cover terrain cells and the combined material sample; the rest drive
 * one orvane_driver_motion through hops, jumps, deep water, pits, lava, the area outside the track
 * and bomb respawns. hop_mode is the state these ticks share: 0 on the ground, 1 in the air, 2 to
 * 5 and 9 for the hazards, and 6 once recovery_height lets the rescue go on. Event bytes such as
 * landed and recovery_event last for one call, so the tests check both their setting and their
 * clearing.
 */
#include "race2d/driver_terrain.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "support/terrain_fixture.h"

namespace {

// Compares the whole object, so a write to a field that the test does not name is caught too.
// Padding takes part in the comparison, which is why ground() fills the object with memset.
bool same_bytes(const orvane_driver_motion& a, const orvane_driver_motion& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A zeroed motion is a driver on the ground in hop_mode 0 with no flags, events or countdowns.
orvane_driver_motion ground() {
    orvane_driver_motion m;
    std::memset(&m, 0, sizeof m);
    return m;
}

// A sine table whose launch entries are chosen numbers.
std::array<int32_t, 1024> launch_sine() {
    std::array<int32_t, 1024> s{};
    s[56] = 16384;  // ramp
    s[200] = 30001;
    s[52] = 20000;  // jump pad
    s[204] = 30000;
    s[32] = 10000;  // deep water skip
    s[224] = 32000;
    s[248] = 4000;  // climbing out of deep water
    s[8] = 32700;
    return s;
}

// Cells are 8 pixels wide and the division truncates, so -7 / 8 is cell 0 while -8 gives cell -1
// and code 2. The grid is 16 cells each way, which makes pixel 127 the last one inside. Code 2
// means outside; code 1 means a missing or empty argument.
TEST(TerrainQuery, CellsRoundTowardZeroAndOutsideCellsGiveTwo) {
    terrain_fixture f;
    f.paint(0, 0, 0x11);
    f.paint(120, 8, 0x12);
    uint8_t b = 0;
    EXPECT_EQ(orvane_terrain_query8(&f.grid, -7, 0, &b), 0);
    EXPECT_EQ(b, 0x11);
    EXPECT_EQ(orvane_terrain_query8(&f.grid, 0, -7, &b), 0);
    EXPECT_EQ(orvane_terrain_query8(&f.grid, -8, 0, &b), 2);
    EXPECT_EQ(orvane_terrain_query8(&f.grid, 0, -8, &b), 2);
    EXPECT_EQ(orvane_terrain_query8(&f.grid, 127, 15, &b), 0);
    EXPECT_EQ(b, 0x12);
    EXPECT_EQ(orvane_terrain_query8(&f.grid, 128, 0, &b), 2);
    EXPECT_EQ(orvane_terrain_query8(&f.grid, 0, 128, &b), 2);

    // A column inside the width but past the row stride is outside too.
    orvane_terrain_grid narrow{f.terrain.data(), 4, 8, 8};
    EXPECT_EQ(orvane_terrain_query8(&narrow, 3 * 8, 0, &b), 0);
    EXPECT_EQ(orvane_terrain_query8(&narrow, 4 * 8, 0, &b), 2);

    orvane_terrain_grid empty{f.terrain.data(), 16, 0, 16};
    EXPECT_EQ(orvane_terrain_query8(&empty, 0, 0, &b), 1);
    orvane_terrain_grid no_data{nullptr, 16, 16, 16};
    EXPECT_EQ(orvane_terrain_query8(&no_data, 0, 0, &b), 1);
    EXPECT_EQ(orvane_terrain_query8(nullptr, 0, 0, &b), 1);
    EXPECT_EQ(orvane_terrain_query8(&f.grid, 0, 0, nullptr), 1);
}

// A fixed-point -1 is pixel -1 after the shift by 16. The terrain query alone would round that to
// cell 0, so the sample has to test its pixel bounds itself. It then reports material 0x26 as
// valid although no terrain byte was read.
TEST(MaterialSample, OutsideTheGridIsOutOfBoundsAndBlocking) {
    terrain_fixture f;
    const int32_t outside[][2] = {{-1, 0x80000}, {0x80000, -1}, {128 << 16, 0x80000}, {0x80000, 128 << 16}};
    for (const auto& pos : outside) {
        SCOPED_TRACE(testing::Message() << pos[0] << ", " << pos[1]);
        orvane_material_sample s{};
        EXPECT_EQ(orvane_driver_material_sample(&f.material, &f.raster, &f.grid, pos[0], pos[1], &s), 2);
        EXPECT_EQ(s.material, 0x26);
        EXPECT_EQ(s.material_valid, 1);
        EXPECT_EQ(s.blocking, 1);
        EXPECT_EQ(s.terrain_status, 2);
        EXPECT_EQ(s.raster_status, 5);
        EXPECT_EQ(s.terrain_valid, 0);
        EXPECT_EQ(s.x_q16, pos[0]);
        EXPECT_EQ(s.pixel_x, pos[0] >> 16);
    }
}

TEST(MaterialSample, InsideSamplesTerrainMaterialAndRaster) {
    terrain_fixture f;
    f.paint(40, 24, 0x84);
    // Raster cells are 16 pixels wide, eight to a row: 40 / 16 = 2 and 24 / 16 = 1 give index 10.
    // cell_is_7f is expected for this 0xFF, although the whole byte is not 0x7F.
    f.raster_cells[1 * 8 + 2] = 0xFF;  // the 16-pixel cell of (40, 24): no zone
    orvane_material_sample s{};
    // The added 5 and 7 are fractions of a pixel and vanish in the shift, leaving pixel (40, 24).
    ASSERT_EQ(orvane_driver_material_sample(&f.material, &f.raster, &f.grid, (40 << 16) + 5, (24 << 16) + 7, &s), 0);
    EXPECT_EQ(s.pixel_x, 40);
    EXPECT_EQ(s.pixel_y, 24);
    EXPECT_EQ(s.terrain_valid, 1);
    EXPECT_EQ(s.terrain_byte, 0x84);
    EXPECT_EQ(s.material, 0x84);
    EXPECT_EQ(s.material_valid, 1);
    EXPECT_EQ(s.blocking, 1);
    EXPECT_EQ(s.raster_cell, 0xFF);
    EXPECT_EQ(s.raster_cell_valid, 1);
    EXPECT_EQ(s.cell_is_7f, 1);
    EXPECT_EQ(s.terrain_status, 0);
    EXPECT_EQ(s.raster_status, 0);

    // A raster smaller than the grid fails the raster query.
    orvane_track_raster small{f.raster_cells.data(), f.raster_cells.size(), 2, 2, 0, 0};
    EXPECT_EQ(orvane_driver_material_sample(&f.material, &small, &f.grid, 40 << 16, 40 << 16, &s), 4);
    EXPECT_EQ(s.raster_status, 5);
    EXPECT_EQ(s.material, 0x40);

    // A terrain byte past the material table fails as an invalid argument.
    orvane_track_material short_table{f.material_table.data(), 0x40, 0, nullptr, 0};
    EXPECT_EQ(orvane_driver_material_sample(&short_table, &f.raster, &f.grid, 0, 0, &s), 1);

    // A grid whose stride is shorter than its width: the terrain query itself fails.
    orvane_terrain_grid narrow{f.terrain.data(), 4, 16, 16};
    EXPECT_EQ(orvane_driver_material_sample(&f.material, &f.raster, &narrow, 40 << 16, 0, &s), 3);
    EXPECT_EQ(s.terrain_status, 2);
}

// Bit 0x20 blocks by itself. Otherwise the material blocks when (material & 0x90) == 0x80: 0x8F
// and 0xC0 give 0x80 and block, 0x94 gives 0x90 and does not.
TEST(MaterialSample, BlockingFollowsBit20OrBits90EqualTo80) {
    const struct {
        uint8_t material;
        int blocking;
    } cases[] = {{0x20, 1}, {0x26, 1}, {0x2A, 1}, {0x40, 0}, {0x5E, 0}, {0x80, 1}, {0x8F, 1}, {0x90, 0}, {0x94, 0}, {0x06, 0}, {0xC0, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(orvane_material_blocking(c.material), c.blocking) << int(c.material);
    }
}

TEST(MaterialSample, MissingViewsGiveOneAndWriteNothing) {
    terrain_fixture f;
    orvane_material_sample s;
    // A pattern unlike any normal result reveals even a write of zero.
    std::memset(&s, 0xAB, sizeof s);
    const orvane_material_sample before = s;
    orvane_terrain_grid empty{f.terrain.data(), 16, 16, 0};
    EXPECT_EQ(orvane_driver_material_sample(nullptr, &f.raster, &f.grid, 0, 0, &s), 1);
    EXPECT_EQ(orvane_driver_material_sample(&f.material, nullptr, &f.grid, 0, 0, &s), 1);
    EXPECT_EQ(orvane_driver_material_sample(&f.material, &f.raster, nullptr, 0, 0, &s), 1);
    EXPECT_EQ(orvane_driver_material_sample(&f.material, &f.raster, &empty, 0, 0, &s), 1);
    EXPECT_EQ(orvane_driver_material_sample(&f.material, &f.raster, &f.grid, 0, 0, nullptr), 1);
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
}

// The numbers fit a velocity that loses 26 before each move. Eight ticks rise by 198 + 172 + 146 +
// 120 + 94 + 68 + 42 + 16 = 856; eight more bring the height down to 48, and the next move of -218
// crosses the ground on tick 17.
TEST(HopTick, APressedHopRisesTo856And17TicksLaterLands) {
    orvane_driver_motion m = ground();
    m.motion_forward_flags = 0x4000;
    // The press only arms the hop: velocity, mode and flags are set, while the height stays 0
    // until the next tick.
    ASSERT_EQ(orvane_driver_hop_tick(&m, 0x0004), 0);
    EXPECT_EQ(m.recovery_height, 0);
    EXPECT_EQ(m.hop_velocity_q8, 224);
    EXPECT_EQ(m.hop_mode, 1);
    EXPECT_EQ(m.motion_forward_flags, 0xC000);
    EXPECT_EQ(m.motion_flags, 0x800u);

    int32_t peak = 0;
    int ticks = 0;
    // The limit of 40 ends the loop if the driver never lands, and the tick count below then
    // fails.
    while (m.hop_mode == 1 && ticks < 40) {
        ASSERT_EQ(orvane_driver_hop_tick(&m, 0), 0);
        ++ticks;
        if (m.recovery_height > peak) peak = m.recovery_height;
        if (ticks < 17) {
            EXPECT_EQ(m.landed, 0) << ticks;
        }
    }
    EXPECT_EQ(ticks, 17);
    EXPECT_EQ(peak, 856 << 8);  // 856/256 pixels
    EXPECT_EQ(m.landed, 1);
    EXPECT_EQ(m.recovery_height, 0);
    EXPECT_EQ(m.hop_velocity_q8, 0);
    // Landing takes off 0x8000 and leaves 0x4000, which was there before the hop.
    EXPECT_EQ(m.motion_forward_flags, 0x4000);

    // Next tick on the ground clears the event and the off-ground flag.
    ASSERT_EQ(orvane_driver_hop_tick(&m, 0), 0);
    EXPECT_EQ(m.landed, 0);
    EXPECT_EQ(m.motion_flags & 0x800u, 0u);
}

// A refused mode leaves landed set here, unlike the hazard ticks, which clear their events before
// they look at the mode.
TEST(HopTick, OtherModesAndNullAreRefused) {
    EXPECT_EQ(orvane_driver_hop_tick(nullptr, 4), 1);
    for (uint8_t mode : {2, 3, 5, 6, 9}) {
        orvane_driver_motion m = ground();
        m.hop_mode = mode;
        m.landed = 1;
        const orvane_driver_motion before = m;
        EXPECT_EQ(orvane_driver_hop_tick(&m, 4), 2);
        EXPECT_TRUE(same_bytes(m, before));
    }
}

// Speeds and heights carry 16 fraction bits, while the vertical velocity carries 8. A cap of 0
// means no cap.
struct jump_case {
    const char* name;
    uint8_t material;
    uint32_t flags;
    int32_t speed_in;
    int32_t cap;
    int launched;
    int32_t speed_out;
    int16_t vertical;
    int32_t height;
};

TEST(SurfaceJump, RampsPadsAndBumpsLaunchAsSpecified) {
    const auto sine = launch_sine();
    const jump_case cases[] = {
        // A ramp at speed 0 is raised to 736.0 first: 736 x 16384 / 32768 up, 736 x 30001 / 32768 on.
        {"ramp from rest", 0x00, 0, 0, 0, 1, 673 << 16, 368, 0x28000},
        {"ramp keeps fraction", 0x10, 0, 0x3008000, 0, 1, (703 << 16) | 0x8000, 384, 0x28000},
        {"ramp backwards", 0x00, 0, -0x640000, 0, 1, -673 << 16, 368, 0x28000},
        {"ramp capped", 0x00, 0, 0x5000000, 0x3000000, 1, 703 << 16, 384, 0x28000},
        {"retired ramp raised", 0x00, 0x20, 0x3000000, 0, 1, 1289 << 16, 704, 0x28000},
        {"pad at 384", 0x02, 0, 0x1800000, 0, 1, 351 << 16, 234, 0},
        {"pad below 384", 0x12, 0, 0x17FFFFF, 0, 0, 0x17FFFFF, 0, 0},
        {"bump at 256", 0x0E, 0, 0x1000000, 0, 1, 0x1000000, 128, 0x100},
        {"bump below 256", 0x1E, 0, 0xFFFFFF, 0, 0, 0xFFFFFF, 0, 0},
        {"finish hop raised", 0x0C, 0x2000, 0x800000, 0, 1, 0x1000000, 256, 0},
        {"no finish hop while racing", 0x0C, 0, 0x800000, 0, 0, 0x800000, 0, 0},
        {"boost panel", 0x06, 0, 0x3000000, 0, 0, 0x3000000, 0, 0},
        {"not a jump surface", 0x40, 0, 0x3000000, 0, 0, 0x3000000, 0, 0},
    };
    for (const jump_case& c : cases) {
        SCOPED_TRACE(c.name);
        orvane_driver_motion m = ground();
        m.motion_flags = c.flags;
        // Preset so that the cases without a launch prove the flag is cleared.
        m.jump_launched = 1;
        int32_t speed = c.speed_in;
        ASSERT_EQ(orvane_driver_surface_jump(&m, 0, c.material, &speed, c.cap, sine.data(), sine.size()), 0);
        EXPECT_EQ(m.jump_launched, c.launched);
        EXPECT_EQ(speed, c.speed_out);
        EXPECT_EQ(m.hop_velocity_q8, c.vertical);
        EXPECT_EQ(m.recovery_height, c.height);
        EXPECT_EQ(m.hop_mode, c.launched ? 1 : 0);
        EXPECT_EQ(m.motion_forward_flags, c.launched ? 0x8000 : 0);
        EXPECT_EQ(m.motion_flags & 0x800u, c.launched ? 0x800u : 0u);
    }
}

TEST(SurfaceJump, OnlyOnTheGroundAndRefusesBadArguments) {
    const auto sine = launch_sine();
    orvane_driver_motion m = ground();
    m.hop_mode = 1;
    int32_t speed = 0x3000000;
    // A driver already in the air passes over the ramp: the call succeeds and leaves the speed
    // alone.
    ASSERT_EQ(orvane_driver_surface_jump(&m, 1, 0x00, &speed, 0, sine.data(), sine.size()), 0);
    EXPECT_EQ(speed, 0x3000000);
    EXPECT_EQ(m.jump_launched, 0);

    // A refusal writes nothing but the reset of jump_launched, which comes first.
    orvane_driver_motion g = ground();
    const orvane_driver_motion before = g;
    g.jump_launched = 1;
    EXPECT_EQ(orvane_driver_surface_jump(&g, 0, 0x00, &speed, -1, sine.data(), sine.size()), 1);
    EXPECT_EQ(orvane_driver_surface_jump(&g, 0, 0x00, &speed, 0, nullptr, 0), 1);
    // The pad's entries 52 and 204 would fit in 512, but the table is accepted only at full
    // length.
    EXPECT_EQ(orvane_driver_surface_jump(&g, 0, 0x02, &speed, 0, sine.data(), 512), 1);
    EXPECT_EQ(orvane_driver_surface_jump(&g, 0, 0x00, nullptr, 0, sine.data(), sine.size()), 1);
    EXPECT_EQ(orvane_driver_surface_jump(nullptr, 0, 0x00, &speed, 0, sine.data(), sine.size()), 1);
    EXPECT_TRUE(same_bytes(g, before));
    EXPECT_EQ(speed, 0x3000000);
    // A bump needs no sine table.
    EXPECT_EQ(orvane_driver_surface_jump(&g, 0, 0x0E, &speed, 0, nullptr, 0), 0);
    EXPECT_EQ(g.hop_velocity_q8, 128);
}

// The hop happens only after the finish, flag 0x2000, on the ground and over material 0x28. From
// class 10 the table entry is class - 10, so class 12 compares with 300 and a speed of 300.0 or
// more loses 64.0. One unit below that the driver still hops, at an unchanged speed.
TEST(ProtectedSurfaceHop, AfterTheFinishHopsOverGuardedPits) {
    const std::array<uint16_t, 6> class_speeds{{100, 200, 300, 400, 500, 2016}};
    orvane_driver_motion m = ground();
    m.motion_flags = 0x2000;
    m.motion_forward_flags = 0x4123;
    int32_t speed = 300 << 16;
    ASSERT_EQ(orvane_driver_protected_surface_hop(&m, 0, 0x28, 12, &speed, class_speeds.data(), 6), 0);
    EXPECT_EQ(speed, 236 << 16);  // at least entry [2] << 16: 64.0 less
    EXPECT_EQ(m.hop_started, 1);
    EXPECT_EQ(m.hop_velocity_q8, 224);
    EXPECT_EQ(m.hop_mode, 1);
    // 0x4123 becomes 0xC000: 0x4000 is kept, 0x8000 is added and the low bits are dropped.
    EXPECT_EQ(m.motion_forward_flags, 0xC000);
    EXPECT_EQ(m.motion_flags, 0x2800u);

    orvane_driver_motion slow = ground();
    slow.motion_flags = 0x2000;
    speed = (300 << 16) - 1;
    ASSERT_EQ(orvane_driver_protected_surface_hop(&slow, 0, 0x28, 12, &speed, class_speeds.data(), 6), 0);
    EXPECT_EQ(speed, (300 << 16) - 1);
    EXPECT_EQ(slow.hop_started, 1);

    // Classes below 10 need no table; racing drivers, other materials and airborne drivers
    // do nothing but clear the event.
    orvane_driver_motion low = ground();
    low.motion_flags = 0x2000;
    EXPECT_EQ(orvane_driver_protected_surface_hop(&low, 0, 0x28, 3, &speed, nullptr, 0), 0);
    EXPECT_EQ(low.hop_mode, 1);
    orvane_driver_motion racing = ground();
    racing.hop_started = 1;
    EXPECT_EQ(orvane_driver_protected_surface_hop(&racing, 0, 0x28, 12, &speed, nullptr, 0), 0);
    EXPECT_EQ(racing.hop_started, 0);
    EXPECT_EQ(racing.hop_mode, 0);

    // Class 10 would read only entry 0, yet a table with 2017 in entry 2 is refused, so the whole
    // table is checked beforehand. 2016 in the first table is still accepted.
    const std::array<uint16_t, 6> too_fast{{100, 200, 2017, 400, 500, 600}};
    orvane_driver_motion bad = ground();
    bad.motion_flags = 0x2000;
    const orvane_driver_motion before = bad;
    // Class 16 would need entry 6, one past the six in the table.
    EXPECT_EQ(orvane_driver_protected_surface_hop(&bad, 0, 0x28, 16, &speed, class_speeds.data(), 6), 1);
    EXPECT_EQ(orvane_driver_protected_surface_hop(&bad, 0, 0x28, 10, &speed, nullptr, 0), 1);
    EXPECT_EQ(orvane_driver_protected_surface_hop(&bad, 0, 0x28, 10, &speed, class_speeds.data(), 5), 1);
    EXPECT_EQ(orvane_driver_protected_surface_hop(&bad, 0, 0x28, 10, &speed, too_fast.data(), 6), 1);
    EXPECT_EQ(orvane_driver_protected_surface_hop(nullptr, 0, 0x28, 3, &speed, nullptr, 0), 1);
    EXPECT_TRUE(same_bytes(bad, before));
}

// Speed decides at the edge of the water. From 512.0 the driver bounces on with less speed; below
// it the speed drops to 0, mode 4 begins and the caller's countdown starts at 144.
TEST(DeepWater, EnteredAtExactly512SkipsAndJustBelowSinks) {
    const auto sine = launch_sine();
    orvane_driver_motion m = ground();
    m.motion_forward_flags = 0x4001;
    int32_t speed = 0x2000000;
    uint16_t countdown = 0;
    ASSERT_EQ(orvane_driver_terrain22_tick(&m, 0, 0x22, &speed, &countdown, sine.data(), 1024), 0);
    // 512 - 160 = 352; up 352 x 10000 / 32768, on 352 x 32000 / 32768.
    EXPECT_EQ(speed, 343 << 16);
    EXPECT_EQ(m.hop_velocity_q8, 107);
    EXPECT_EQ(m.hop_mode, 1);
    // The low bit 0x0001 is dropped and 0x0010 is set beside the airborne bit 0x8000, so this
    // launch can be told from a plain hop.
    EXPECT_EQ(m.motion_forward_flags, 0xC010);
    EXPECT_EQ(m.motion_flags, 0x800u);
    EXPECT_EQ(m.fell_in, 0);

    orvane_driver_motion fast = ground();
    speed = 0x5000000;  // above 1024.0: 704.0 less
    ASSERT_EQ(orvane_driver_terrain22_tick(&fast, 0, 0x22, &speed, &countdown, sine.data(), 1024), 0);
    EXPECT_EQ(speed, 562 << 16);  // 576 x 32000 / 32768

    orvane_driver_motion sink = ground();
    // A height and a velocity left over from before must both be cleared on sinking.
    sink.recovery_height = 0x100;
    sink.hop_velocity_q8 = 9;
    speed = 0x1FFFFFF;
    ASSERT_EQ(orvane_driver_terrain22_tick(&sink, 0, 0x22, &speed, &countdown, sine.data(), 1024), 0);
    EXPECT_EQ(speed, 0);
    EXPECT_EQ(sink.hop_mode, 4);
    EXPECT_EQ(sink.recovery_height, 0);
    EXPECT_EQ(sink.hop_velocity_q8, 0);
    EXPECT_EQ(sink.fell_in, 1);
    EXPECT_EQ(countdown, 144);
}

// The caller owns the sinking countdown and passes it in again each tick, while
// deep_water_countdown lives in the motion. The first takes 84 calls from 144 to 60, where the
// warning flag 0x100 and request 0x400 appear and the second countdown starts at 52.
TEST(DeepWater, SinkingWarnsAt60AndSinksAtZero) {
    const auto sine = launch_sine();
    orvane_driver_motion m = ground();
    m.hop_mode = 4;
    int32_t speed = 0;
    uint16_t countdown = 144;
    for (int tick = 1; tick <= 83; ++tick) {
        ASSERT_EQ(orvane_driver_terrain22_tick(&m, 4, 0x22, &speed, &countdown, sine.data(), 1024), 0);
        EXPECT_EQ(m.motion_flags & 0x100u, 0u) << tick;
    }
    EXPECT_EQ(countdown, 61);
    ASSERT_EQ(orvane_driver_terrain22_tick(&m, 4, 0x22, &speed, &countdown, sine.data(), 1024), 0);
    EXPECT_EQ(countdown, 60);
    EXPECT_EQ(m.hop_mode, 4);
    EXPECT_EQ(m.motion_flags, 0x100u);
    EXPECT_EQ(m.recovery_requests, 0x400);
    EXPECT_EQ(m.deep_water_countdown, 52);
    // Working on a copy keeps m at the moment of the warning. After 52 more calls the sinking
    // countdown still has 60 - 52 = 8 left, so the expiry comes before the driver sinks and the
    // mode stays 4.
    orvane_driver_motion w = m;
    uint16_t at61 = countdown;

    // The deep-water countdown runs down on every call and marks its expiry.
    for (int i = 0; i < 51; ++i) ASSERT_EQ(orvane_driver_terrain22_tick(&w, 4, 0x22, &speed, &at61, sine.data(), 1024), 0);
    EXPECT_EQ(w.deep_water_countdown, 1);
    EXPECT_EQ(w.deep_water_expired, 0);
    ASSERT_EQ(orvane_driver_terrain22_tick(&w, 4, 0x22, &speed, &at61, sine.data(), 1024), 0);
    EXPECT_EQ(w.deep_water_expired, 1);

    orvane_driver_motion last = ground();
    last.hop_mode = 4;
    last.motion_flags = 0x100;
    // The last tick of sinking: the mode becomes 3, the height 48.0, the warning flag goes, and
    // the rescue is requested with 0x10.
    uint16_t one = 1;
    speed = 5;
    ASSERT_EQ(orvane_driver_terrain22_tick(&last, 4, 0x22, &speed, &one, sine.data(), 1024), 0);
    EXPECT_EQ(last.hop_mode, 3);
    EXPECT_EQ(last.recovery_height, 0x300000);
    EXPECT_EQ(last.motion_flags, 0x800u);
    EXPECT_EQ(last.recovery_requests, 0x10);
    EXPECT_EQ(last.recovery_event, 1);
    EXPECT_EQ(speed, 0);
}

// The countdown starts at 100 because the surface below is examined only once it is at 119 or
// less. Road 0x40 then launches the driver out of the water, 0x84 with bit 7 set keeps it there,
// and 0x24 goes straight to mode 3 without waiting for zero.
TEST(DeepWater, ClimbingOutNeedsGroundWithoutBit7AndLavaSinksAtOnce) {
    const auto sine = launch_sine();
    int32_t speed = 0;
    uint16_t countdown = 100;

    orvane_driver_motion road = ground();
    road.hop_mode = 4;
    road.motion_flags = 0x100;
    ASSERT_EQ(orvane_driver_terrain22_tick(&road, 4, 0x40, &speed, &countdown, sine.data(), 1024), 0);
    EXPECT_EQ(road.hop_mode, 1);
    EXPECT_EQ(road.motion_flags, 0u);
    EXPECT_EQ(road.motion_forward_flags, 0x8010);
    EXPECT_EQ(road.recovery_requests, 0x200);

    orvane_driver_motion wall = ground();
    wall.hop_mode = 4;
    countdown = 100;
    ASSERT_EQ(orvane_driver_terrain22_tick(&wall, 4, 0x84, &speed, &countdown, sine.data(), 1024), 0);
    EXPECT_EQ(wall.hop_mode, 4);
    EXPECT_EQ(wall.recovery_requests, 0);

    orvane_driver_motion lava = ground();
    lava.hop_mode = 4;
    lava.motion_flags = 0x8000;  // the official lifts: the height stays
    lava.recovery_height = 0x1234;
    countdown = 100;
    ASSERT_EQ(orvane_driver_terrain22_tick(&lava, 4, 0x24, &speed, &countdown, sine.data(), 1024), 0);
    EXPECT_EQ(lava.hop_mode, 3);
    EXPECT_EQ(lava.recovery_height, 0x1234);
    EXPECT_EQ(countdown, 99);

    // Above 119 nothing but the countdown happens, even on road.
    orvane_driver_motion early = ground();
    early.hop_mode = 4;
    countdown = 130;
    ASSERT_EQ(orvane_driver_terrain22_tick(&early, 4, 0x40, &speed, &countdown, sine.data(), 1024), 0);
    EXPECT_EQ(early.hop_mode, 4);
    EXPECT_EQ(countdown, 129);
}

// Mode 3 holds until the height reaches 7.0: 0x6FFFF is one unit short, 0x70000 is enough for mode
// 6. A finished driver does not wait, since its height is set to 7.0 in the same call.
TEST(DeepWater, SunkWaitsForTheLiftAndRefusesOtherModes) {
    const auto sine = launch_sine();
    int32_t speed = 77;
    uint16_t countdown = 0;
    orvane_driver_motion low = ground();
    low.hop_mode = 3;
    low.recovery_height = 0x6FFFF;
    low.landed = 1;
    ASSERT_EQ(orvane_driver_terrain22_tick(&low, 3, 0x22, &speed, &countdown, sine.data(), 1024), 0);
    EXPECT_EQ(low.hop_mode, 3);
    EXPECT_EQ(low.landed, 0);
    EXPECT_EQ(speed, 0);
    low.recovery_height = 0x70000;
    ASSERT_EQ(orvane_driver_terrain22_tick(&low, 3, 0x22, &speed, &countdown, sine.data(), 1024), 0);
    EXPECT_EQ(low.hop_mode, 6);

    orvane_driver_motion finished = ground();
    finished.hop_mode = 3;
    finished.motion_flags = 0x2000;
    ASSERT_EQ(orvane_driver_terrain22_tick(&finished, 3, 0x22, &speed, &countdown, sine.data(), 1024), 0);
    EXPECT_EQ(finished.recovery_height, 0x70000);
    EXPECT_EQ(finished.hop_mode, 6);

    orvane_driver_motion lifted = ground();
    lifted.hop_mode = 6;
    lifted.landed = 1;
    speed = 9;
    // In mode 6 this tick still forces the speed to 0, whereas the other hazard ticks leave mode 6
    // entirely alone.
    ASSERT_EQ(orvane_driver_terrain22_tick(&lifted, 6, 0x22, &speed, &countdown, sine.data(), 1024), 0);
    EXPECT_EQ(speed, 0);
    EXPECT_EQ(lifted.landed, 0);
    EXPECT_EQ(lifted.hop_mode, 6);

    // Code 2 refuses the mode before the speed is touched, so the 9 survives.
    for (uint8_t mode : {2, 5, 8, 9}) {
        orvane_driver_motion m = ground();
        m.hop_mode = mode;
        speed = 9;
        EXPECT_EQ(orvane_driver_terrain22_tick(&m, mode, 0x22, &speed, &countdown, sine.data(), 1024), 2);
        EXPECT_EQ(m.hop_mode, mode);
        EXPECT_EQ(speed, 9);
    }
    orvane_driver_motion m = ground();
    // Code 1 covers a short sine table and null pointers. The same motion is used for the refusals
    // and must still equal a fresh one at the end.
    EXPECT_EQ(orvane_driver_terrain22_tick(&m, 0, 0x22, &speed, &countdown, sine.data(), 1023), 1);
    EXPECT_EQ(orvane_driver_terrain22_tick(&m, 0, 0x22, &speed, &countdown, nullptr, 1024), 1);
    EXPECT_EQ(orvane_driver_terrain22_tick(&m, 0, 0x22, nullptr, &countdown, sine.data(), 1024), 1);
    EXPECT_EQ(orvane_driver_terrain22_tick(&m, 0, 0x22, &speed, nullptr, sine.data(), 1024), 1);
    EXPECT_EQ(orvane_driver_terrain22_tick(nullptr, 0, 0x22, &speed, &countdown, sine.data(), 1024), 1);
    EXPECT_TRUE(same_bytes(m, ground()));
}

// The entry call sets the countdown to 60 and does not use it up, so mode 2 lasts through 59
// further calls and the 60th lifts the driver. The forward flags keep only 0x4000.
TEST(Fall, APitFallsForSixtyTicksThenTheRescueLifts) {
    orvane_driver_motion m = ground();
    m.motion_forward_flags = 0xC0FF;
    m.landed = 1;
    int32_t speed = 0x3000000;
    uint16_t countdown = 0;
    uint8_t rescue_flags = 3;
    ASSERT_EQ(orvane_driver_fall_tick(&m, 0, &speed, &countdown, &rescue_flags), 0);
    EXPECT_EQ(speed, 0);
    EXPECT_EQ(countdown, 60);
    EXPECT_EQ(m.recovery_height, 0x100);
    EXPECT_EQ(m.hop_mode, 2);
    EXPECT_EQ(m.motion_flags, 0x800u);
    EXPECT_EQ(m.motion_forward_flags, 0x4000);
    // The fall takes bit 0x02 out of the rescue flags, 3 to 1, and the end of the fall puts it
    // back.
    EXPECT_EQ(rescue_flags, 1);
    EXPECT_EQ(m.fell_in, 1);
    EXPECT_EQ(m.landed, 0);

    for (int tick = 1; tick < 60; ++tick) {
        ASSERT_EQ(orvane_driver_fall_tick(&m, 2, &speed, &countdown, &rescue_flags), 0);
        EXPECT_EQ(m.hop_mode, 2) << tick;
    }
    // This call brings the countdown to 0, and height and mode change in the same step: 48.0 is
    // already above the 7.0 that other hazards wait for, so mode 6 follows directly.
    ASSERT_EQ(orvane_driver_fall_tick(&m, 2, &speed, &countdown, &rescue_flags), 0);
    EXPECT_EQ(countdown, 0);
    EXPECT_EQ(m.recovery_height, 0x300000);
    EXPECT_EQ(rescue_flags, 3);
    EXPECT_EQ(m.hop_mode, 6);
    EXPECT_EQ(m.recovery_event, 1);
}

// Lava has no sinking phase: the first call enters mode 3 at height 48.0, and the next one moves
// on to mode 6 because that is above 7.0. The caller's item flags gain 0x2000 and keep their other
// bit.
TEST(Lava, StartsSunkAtHeight48WithTheRescueRequested) {
    orvane_driver_motion m = ground();
    int32_t speed = 0x2000000;
    uint16_t item_flags = 0x0001;
    ASSERT_EQ(orvane_driver_lava_tick(&m, 0, &speed, &item_flags), 0);
    EXPECT_EQ(speed, 0);
    EXPECT_EQ(m.recovery_height, 0x300000);
    EXPECT_EQ(m.motion_flags, 0x800u);
    EXPECT_EQ(m.hop_mode, 3);
    EXPECT_EQ(m.recovery_requests, 0x10);
    EXPECT_EQ(item_flags, 0x2001);
    EXPECT_EQ(m.fell_in, 1);
    EXPECT_EQ(m.recovery_event, 1);

    // Sunk: the mode changes once the height reaches 7.0.
    speed = 5;
    ASSERT_EQ(orvane_driver_lava_tick(&m, 3, &speed, &item_flags), 0);
    EXPECT_EQ(speed, 0);
    EXPECT_EQ(m.hop_mode, 6);
    EXPECT_EQ(m.fell_in, 1);  // the hazard ticks leave fell_in to the next entry
    EXPECT_EQ(m.recovery_event, 0);

    orvane_driver_motion official = ground();
    // With flag 0x8000 the height is left for the official to raise, so it stays 0 while the mode
    // still becomes 3.
    official.motion_flags = 0x8000;
    ASSERT_EQ(orvane_driver_lava_tick(&official, 0, &speed, &item_flags), 0);
    EXPECT_EQ(official.recovery_height, 0);
    EXPECT_EQ(official.hop_mode, 3);
}

// There is no countdown here: mode 5 lasts as long as the height is below 7.0. The hundred ticks
// show that time alone does not end it and that the speed is zeroed again on each of them.
TEST(OutOfBounds, WaitsInMode5UntilTheOfficialRaisesTheHeight) {
    orvane_driver_motion m = ground();
    m.motion_flags = 0x8000;
    int32_t speed = 0x2000000;
    ASSERT_EQ(orvane_driver_bounds_tick(&m, 0, &speed), 0);
    EXPECT_EQ(speed, 0);
    EXPECT_EQ(m.hop_mode, 5);
    EXPECT_EQ(m.motion_flags, 0x8800u);
    EXPECT_EQ(m.recovery_requests, 0x20);
    EXPECT_EQ(m.fell_in, 1);
    EXPECT_EQ(m.recovery_event, 1);
    for (int tick = 0; tick < 100; ++tick) {
        speed = 3;
        ASSERT_EQ(orvane_driver_bounds_tick(&m, 5, &speed), 0);
        ASSERT_EQ(m.hop_mode, 5);
        EXPECT_EQ(speed, 0);
    }
    // The test raises the height itself, standing in for the official.
    m.recovery_height = 0x70000;
    ASSERT_EQ(orvane_driver_bounds_tick(&m, 5, &speed), 0);
    EXPECT_EQ(m.hop_mode, 6);
}

// This tick does not start its own countdown; mode 9 and the value 3 are set up beforehand. The
// third call reaches zero, then sets the height to 48.0 and enters mode 6.
TEST(BombRespawn, CountsDownThenLifts) {
    orvane_driver_motion m = ground();
    m.hop_mode = 9;
    uint16_t countdown = 3;
    ASSERT_EQ(orvane_driver_bomb_respawn_tick(&m, 9, &countdown), 0);
    ASSERT_EQ(orvane_driver_bomb_respawn_tick(&m, 9, &countdown), 0);
    EXPECT_EQ(m.hop_mode, 9);
    ASSERT_EQ(orvane_driver_bomb_respawn_tick(&m, 9, &countdown), 0);
    EXPECT_EQ(countdown, 0);
    EXPECT_EQ(m.recovery_height, 0x300000);
    EXPECT_EQ(m.hop_mode, 6);
}

// Modes 6 and 7 belong to the rescue, so the four ticks return 0 and leave speed and countdown
// alone.
TEST(HazardTicks, RescueModesPassUnchangedAndUnhandledModesGiveTwoAfterTheEntryReset) {
    int32_t speed = 0x123456;
    uint16_t countdown = 7;
    uint16_t item_flags = 0;
    uint8_t rescue_flags = 0;
    for (uint8_t mode : {6, 7}) {
        orvane_driver_motion m = ground();
        m.hop_mode = mode;
        const orvane_driver_motion before = m;
        EXPECT_EQ(orvane_driver_fall_tick(&m, mode, &speed, &countdown, &rescue_flags), 0);
        EXPECT_EQ(orvane_driver_lava_tick(&m, mode, &speed, &item_flags), 0);
        EXPECT_EQ(orvane_driver_bounds_tick(&m, mode, &speed), 0);
        EXPECT_EQ(orvane_driver_bomb_respawn_tick(&m, mode, &countdown), 0);
        EXPECT_TRUE(same_bytes(m, before));
    }
    EXPECT_EQ(speed, 0x123456);
    EXPECT_EQ(countdown, 7);

    // landed and recovery_event are cleared on entry, so even a refused mode clears them;
    // nothing else is written.
    orvane_driver_motion m = ground();
    m.hop_mode = 4;
    const orvane_driver_motion before = m;
    // The ticks take different arguments, so lambdas without captures adapt them to one function
    // pointer type and a single loop can run them.
    const struct {
        const char* name;
        int (*tick)(orvane_driver_motion*, int32_t*, uint16_t*, uint16_t*, uint8_t*);
    } refused[] = {
        {"fall in mode 4",
         [](orvane_driver_motion* mo, int32_t* sp, uint16_t* cd, uint16_t*, uint8_t* rf) {
             return orvane_driver_fall_tick(mo, 4, sp, cd, rf);
         }},
        {"lava in mode 5",
         [](orvane_driver_motion* mo, int32_t* sp, uint16_t*, uint16_t* fl, uint8_t*) {
             return orvane_driver_lava_tick(mo, 5, sp, fl);
         }},
        {"bounds in mode 3",
         [](orvane_driver_motion* mo, int32_t* sp, uint16_t*, uint16_t*, uint8_t*) {
             return orvane_driver_bounds_tick(mo, 3, sp);
         }},
        {"bomb respawn in mode 0",
         [](orvane_driver_motion* mo, int32_t*, uint16_t* cd, uint16_t*, uint8_t*) {
             return orvane_driver_bomb_respawn_tick(mo, 0, cd);
         }},
    };
    for (const auto& r : refused) {
        // Both events are set again for each entry, because the previous call has just cleared
        // them. Matching the zeroed copy proves the reset.
        m.landed = 1;
        m.recovery_event = 1;
        EXPECT_EQ(r.tick(&m, &speed, &countdown, &item_flags, &rescue_flags), 2) << r.name;
        EXPECT_TRUE(same_bytes(m, before)) << r.name;
    }

    EXPECT_EQ(orvane_driver_fall_tick(nullptr, 0, &speed, &countdown, &rescue_flags), 1);
    // An event is set before each of these calls with a null argument. The final comparison fails
    // if one of them returned 1 before clearing it.
    m.landed = 1;
    EXPECT_EQ(orvane_driver_fall_tick(&m, 0, &speed, &countdown, nullptr), 1);
    m.recovery_event = 1;
    EXPECT_EQ(orvane_driver_lava_tick(&m, 0, &speed, nullptr), 1);
    m.landed = 1;
    EXPECT_EQ(orvane_driver_bounds_tick(&m, 0, nullptr), 1);
    m.recovery_event = 1;
    EXPECT_EQ(orvane_driver_bomb_respawn_tick(&m, 9, nullptr), 1);
    EXPECT_TRUE(same_bytes(m, before));
    EXPECT_EQ(speed, 0x123456);
}

// The event bytes of the launches and of deep water are reset before any check, so a refused
// call still clears them (and writes nothing else).
TEST(TerrainSteps, RefusalsComeAfterTheEventReset) {
    const auto sine = launch_sine();
    int32_t speed = 0x3000000;
    uint16_t countdown = 5;

    orvane_driver_motion jump = ground();
    jump.jump_launched = 1;
    // The speed 0x3000000 is 768.0, enough for a pad to launch, so the missing table is what stops
    // this call.
    EXPECT_EQ(orvane_driver_surface_jump(&jump, 0, 0x02, &speed, 0, nullptr, 0), 1);  // a pad without sine
    EXPECT_TRUE(same_bytes(jump, ground()));

    orvane_driver_motion hop = ground();
    hop.motion_flags = 0x2000;
    hop.hop_started = 1;
    orvane_driver_motion hop_expected = ground();
    hop_expected.motion_flags = 0x2000;
    EXPECT_EQ(orvane_driver_protected_surface_hop(&hop, 0, 0x28, 16, &speed, nullptr, 0), 1);  // class 16
    EXPECT_TRUE(same_bytes(hop, hop_expected));
    // Set again because the refusal for class 16 has already cleared it.
    hop.hop_started = 1;
    EXPECT_EQ(orvane_driver_protected_surface_hop(&hop, 0, 0x28, 10, &speed, nullptr, 0), 1);  // no table
    EXPECT_TRUE(same_bytes(hop, hop_expected));

    orvane_driver_motion water = ground();
    water.fell_in = 1;
    water.recovery_event = 1;
    water.deep_water_expired = 1;
    water.deep_water_countdown = 9;
    orvane_driver_motion water_expected = ground();
    water_expected.deep_water_countdown = 9;  // the countdown only runs once the call is accepted
    // 1023 entries are one short. The three events are cleared, while the motion's countdown of 9,
    // the caller's countdown of 5 and the speed stay as they were.
    EXPECT_EQ(orvane_driver_terrain22_tick(&water, 0, 0x22, &speed, &countdown, sine.data(), 1023), 1);
    EXPECT_TRUE(same_bytes(water, water_expected));
    EXPECT_EQ(speed, 0x3000000);
    EXPECT_EQ(countdown, 5);
}

}  // namespace
