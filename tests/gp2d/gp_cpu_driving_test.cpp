// CPU driving: the turn toward the route, the target speed and its acceleration, prop tile
// contacts, the glide, and the terrain step's hazards.
#include "gp2d/gp_cpu_driving.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "gp_item_kit.h"
#include "race2d/vector_effects.h"
#include "support/allocation_counter.h"

namespace {

// Runs the CPU driver's separate steps on a small course and compares the racer's fields after
// each one: the turn toward the route, the acceleration, prop contacts, the glide, the spin after
// a hit and the terrain hazards. The steps share one racer record and pass work on through its
// modes, flags and timers. The kit fills the tables with values that reveal which entry was read.
// A status of 0 means success; refusals give 1 or 2 and must leave the racer unchanged.
struct cpu_kit {
    gp_item_kit k;
    std::array<uint8_t, ORVANE_GP_CPU_TABLE_SIZE> cpu{};
    // Entry i holds 100 + i, so an acceleration of 103 in the integer part would mean entry 3 was
    // read. The boost table below is filled the same way.
    std::array<int16_t, 8> turn{{100, 101, 102, 103, 104, 105, 106, 107}};
    std::array<int32_t, 28> boost{};
    orvane_course_props props{};
    std::array<orvane_route_point, 40> points{};
    std::vector<int16_t> directions = std::vector<int16_t>(128 * 16, 0x1000);
    cpu_kit() {
        for (int i = 0; i < 40; ++i) points[i] = {16 + 2 * i, 60};
        // The block stores pointers into this object's own arrays, here and below. A copied or
        // moved kit would still point at the old arrays, so tests build a kit where they use it
        // and pass it by reference.
        k.block.setup.points = points.data();
        for (int c = 0; c < 8; ++c)
            for (int band = 0; band < 16; ++band) cpu[c * 16 + band] = static_cast<uint8_t>(band + 1);
        // The stored value is a sixteenth of the speed: 10 x 16 = 160.
        for (int i = 128; i < 288; ++i) cpu[i] = 10;  // every base target speed 160
        // The turn rates sit eight bytes apart, at 295, 303 and so on up to 327 for row 4. Row 3
        // holds 23, which becomes a turn of 23 x 16 = 368 per tick.
        for (int row = 0; row < 5; ++row) cpu[295 + row * 8] = static_cast<uint8_t>(20 + row);
        for (int i = 0; i < 28; ++i) boost[i] = 100 + i;
        k.block.setup.class_motion_profile = cpu.data();
        k.block.tables = {turn.data(), turn.size(), boost.data(), boost.size()};
    }
    orvane_gp_cpu_turn_context context(int index) {
        // Zeroed first, so entry_hop is 0 unless a test sets it. The context only borrows from the
        // kit, which must outlive it.
        orvane_gp_cpu_turn_context c{};
        c.roster = k.roster.get();
        c.block = &k.block;
        c.raster = &k.course->raster;
        c.sine = k.sine();
        c.sine_count = k.sine_count();
        c.props = &props;
        c.racer = &k.racer(index);
        c.index = static_cast<uint8_t>(index);
        return c;
    }
};

}  // namespace

TEST(GpCpuDriving, TurnTowardTheRoute) {
    struct turn_case {
        uint16_t route_angle;
        uint16_t heading;
        uint8_t row;
        uint16_t expected;
    };
    // The difference is read as a signed 16-bit angle. 0xFE01 is -511, inside the snap range, and
    // 0xC000 is -16384, so the kart turns down by 21 x 16 = 336. At exactly 512 the kart turns by
    // 20 x 16 = 320 and stops short of the route angle.
    const turn_case cases[] = {
        {0x0100, 0x0000, 0, 0x0100},   // within 512: snaps
        {0xFE01, 0x0000, 0, 0xFE01},   // within 512 the other way
        {0x4000, 0x0000, 0, 20 * 16},  // the row's turn rate x 16
        {0x4000, 0x0000, 3, 23 * 16},
        {0xC000, 0x0000, 1, 0x10000 - 21 * 16},  // a negative difference turns down
        {0x0200, 0x0000, 0, 20 * 16},            // exactly 512 away is no snap
    };
    for (const turn_case& t : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << t.route_angle << " from " << t.heading);
        cpu_kit c;
        orvane_gp_racer& r = c.k.racer(3);
        r.route_angle = t.route_angle;
        r.heading = t.heading;
        r.behaviour_row = t.row;
        r.flags |= ORVANE_GP_RACER_SUSPENDED;  // no motion tick: only the turn
        orvane_gp_cpu_turn_context ctx = c.context(3);
        ASSERT_EQ(cpu_turn_motion(&ctx), 0);
        EXPECT_EQ(r.heading, t.expected);
        EXPECT_EQ(r.steering_heading, t.expected);
    }
    // A rescued kart keeps its heading.
    cpu_kit c;
    c.k.racer(3).route_angle = 0x4000;
    c.k.racer(3).flags |= ORVANE_GP_RACER_SUSPENDED;
    orvane_gp_cpu_turn_context ctx = c.context(3);
    // With entry_hop left at 0 the same racer would turn by 320, as in the third case above.
    ctx.entry_hop = 6;
    ASSERT_EQ(cpu_turn_motion(&ctx), 0);
    EXPECT_EQ(c.k.racer(3).heading, 0);
}

TEST(GpCpuDriving, AccelerationTowardTheTargetSpeed) {
    struct accel_case {
        uint16_t coins;
        // Shifted left by 16 below to make the Q16 speed.
        int32_t speed;  // whole units
        int32_t expected;
    };
    // Base target 160; 20 coins add 32, 3 coins add 6. Over the target the integer part comes
    // from the turn table at min(excess, 511) >> 6; at or below it the CPU table's band << 12.
    const accel_case cases[] = {
        {20, 160 + 32 + 100, (101 << 16) | 0x1234},
        {3, 160 + 6 + 100, (101 << 16) | 0x1234},
        {3, 160 + 6 + 600, (107 << 16) | 0x1234},
        {17, 160 + 32 + 63, (100 << 16) | 0x1234},
        {3, 160 + 6, ((166 >> 6) + 1) << 12},
        {0, 0, 1 << 12},
        {0, 2000, (107 << 16) | 0x1234},
    };
    // With 20 coins the target is 192, so a speed of 292 is 100 over and 100 >> 6 picks entry 1,
    // giving 101. An excess of 600 is cut to 511 and picks entry 7. Speed 166 with 3 coins is
    // exactly on target, so it takes band 166 >> 6 = 2, whose value 3 becomes 3 << 12. Seventeen
    // coins add 32 and not 34: the bonus stops there.
    for (const accel_case& t : cases) {
        SCOPED_TRACE(testing::Message() << t.coins << " coins at " << t.speed);
        cpu_kit c;
        orvane_gp_racer& r = c.k.racer(2);
        r.coins = t.coins;
        r.speed_q16 = t.speed << 16;
        // A marker for the low half. Over the target just the integer part is replaced and 0x1234
        // survives; at or below it the whole word is overwritten.
        r.acceleration_q16 = 0x1234;
        ASSERT_EQ(update_initial_acceleration(&r, &c.k.block), 0);
        EXPECT_EQ(r.acceleration_q16, t.expected);
    }
    // A target cap of 0 stops a kart that stands still.
    cpu_kit c;
    orvane_gp_racer& r = c.k.racer(2);
    r.target_valid = 1;
    r.target_speed_cap = 0;
    // Starts above zero, so the 0 expected below has to be written by the call.
    r.acceleration_q16 = 0x50000;
    ASSERT_EQ(update_initial_acceleration(&r, &c.k.block), 0);
    EXPECT_EQ(r.acceleration_q16, 0);

    // Refusals leave the racer byte-identical.
    struct refusal {
        const char* what;
        void (*spoil)(cpu_kit&);
    };
    // The excess index can reach 511 >> 6 = 7, so a turn table needs eight entries and one of
    // seven is refused even when the current speed would not read the last.
    const refusal refusals[] = {
        {"no CPU table", [](cpu_kit& k) { k.k.block.setup.class_motion_profile = nullptr; }},
        {"no turn table", [](cpu_kit& k) { k.k.block.tables.cpu_turn_table = nullptr; }},
        {"turn table of 7", [](cpu_kit& k) { k.k.block.tables.cpu_turn_length = 7; }},
        {"behaviour row 5", [](cpu_kit& k) { k.k.racer(2).behaviour_row = 0x15; }},
    };
    for (const refusal& f : refusals) {
        SCOPED_TRACE(f.what);
        cpu_kit k;
        f.spoil(k);
        // Taken after spoil, since one of the cases changes the racer itself.
        const orvane_gp_racer before = k.k.racer(2);
        EXPECT_EQ(update_initial_acceleration(&k.k.racer(2), &k.k.block), 1);
        EXPECT_EQ(std::memcmp(&before, &k.k.racer(2), sizeof before), 0);
    }
}

TEST(GpCpuDriving, PropTileContacts) {
    struct prop_case {
        const char* what;
        uint16_t contact_timer;
        uint16_t star_timer;
        uint8_t material;
        uint8_t expect_hit;
        uint8_t expect_state_change;
    };
    // The contact timer picks the path: 0 gives the resultant push, 1 the escape push, and 2 means
    // an earlier contact is still running and nothing happens. A star breaks the prop and reports
    // no hit.
    const prop_case cases[] = {
        {"resultant", 0, 0, 0x90, 1, 0},
        {"escape", 1, 0, 0x90, 1, 0},
        {"star breaks the prop", 0, 30, 0x90, 0, 1},
        {"not a prop material", 0, 0, 0x80, 0, 0},
        {"contact still running", 2, 0, 0x90, 0, 0},
    };
    for (const prop_case& t : cases) {
        SCOPED_TRACE(t.what);
        cpu_kit c;
        orvane_course_prop source{};
        // The prop initialisers return 1 on success, unlike the CPU steps, which return 0.
        ASSERT_EQ(orvane_course_prop_init(&source, 60 << 16, 60 << 16, 0x40000, 256, 0), 1);
        ASSERT_EQ(orvane_course_props_init(&c.props, &source, 1), 1);
        orvane_gp_racer& r = c.k.racer(1);
        c.k.place(1, 62, 61);
        // Deliberately different from the placed position of 62, 61. The resultant push is worked
        // out from the pixel position and the escape push from the placed one, so mixing them up
        // would show.
        r.pixel_x = 58;
        r.pixel_y = 61;
        r.motion_component_x = 200;
        r.material = t.material;
        r.contact_timer_38 = t.contact_timer;
        r.star_timer = t.star_timer;
        r.flags |= ORVANE_GP_RACER_CPU_DRIVEN;
        const uint8_t state_before = c.props.props[0].state;
        // Neither 0 nor 1, so a call that forgot to write its answer would fail the check.
        uint8_t hit = 9;
        ASSERT_EQ(cpu_prop_tile_contact(&c.props, &r, c.k.sine(), c.k.sine_count(), &hit), 0);
        EXPECT_EQ(hit, t.expect_hit);
        EXPECT_EQ(c.props.props[0].state != state_before, t.expect_state_change != 0);
        if (t.expect_hit) {
            // The expected push comes from the lower-level contact functions given the same
            // inputs. This checks that the step picks the right function and arguments, not the
            // push arithmetic itself.
            orvane_object_contact want{};
            if (t.contact_timer == 1)
                ASSERT_EQ(orvane_driver_object_contact_escape(62, 61, 60, 60, c.k.sine(), c.k.sine_count(), &want), 0);
            else
                ASSERT_EQ(orvane_driver_object_contact_resultant(58, 61, 60, 60, 200, 0, 0, c.k.sine(), c.k.sine_count(),
                                                                 &want),
                          0);
            EXPECT_EQ(r.motion_component_x, want.push_x);
            EXPECT_EQ(r.motion_component_y, want.push_y);
            EXPECT_EQ(r.contact_word, 0x8007);
            // Both kinds of push restart the timer at 8, so the escape case goes from 1 back to 8.
            EXPECT_EQ(r.contact_timer_38, 8);
        }
    }
}

TEST(GpCpuDriving, GlideWindsDownAndEnds) {
    struct glide_case {
        int32_t speed;
        int16_t turn;
        int16_t expected_turn;
        uint8_t expected_mode;
        int32_t expected_acceleration;
    };
    // Each tick winds 0x400 off the turn angle toward zero from either side: 0x3000 becomes
    // 0x2C00. Reaching zero ends the glide, and so does a speed below 0x1000000, which drops the
    // whole remaining angle at once. A glide that ends leaves the acceleration at 0x777; one that
    // goes on takes entry 25 of the boost table, 125.
    const glide_case cases[] = {
        {0x0FFFFFF, 0x3000, 0, 0, 0x777},  // too slow: ends at once
        {0x2000000, 0, 0, 0, 0x777},       // nothing left to wind
        {0x2000000, 0x400, 0, 0, 0x777},   // the last step ends it
        {0x2000000, -0x400, 0, 0, 0x777},
        {0x2000000, 0x3000, 0x2C00, 11, (100 + 20 + 5) << 16},
        {0x2000000, -0x3000, -0x2C00, 11, (100 + 20 + 5) << 16},
    };
    for (const glide_case& t : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << t.speed << " " << t.turn);
        cpu_kit c;
        orvane_gp_racer& r = c.k.racer(4);
        // Mode 11 is the glide; the step sets it to 0 when the glide ends.
        r.steering_driver_mode = 11;
        r.speed_q16 = t.speed;
        r.steering_turn_angle = t.turn;
        r.acceleration_q16 = 0x777;
        r.target_valid = 1;  // aim at a point, no raster needed
        r.target_x = 100;
        r.target_y = 10;
        orvane_gp_cpu_turn_context ctx = c.context(4);
        ASSERT_EQ(cpu_turn_publish(&ctx), 0);
        EXPECT_EQ(r.steering_turn_angle, t.expected_turn);
        EXPECT_EQ(r.steering_driver_mode, t.expected_mode);
        EXPECT_EQ(r.acceleration_q16, t.expected_acceleration);
    }
    // Without the boost speed table the glide refuses.
    cpu_kit c;
    c.k.racer(4).steering_driver_mode = 11;
    c.k.racer(4).target_valid = 1;
    c.k.block.tables.boost_speed_table = nullptr;
    orvane_gp_cpu_turn_context ctx = c.context(4);
    EXPECT_EQ(cpu_turn_publish(&ctx), 1);
}

TEST(GpCpuDriving, TurnStepFailureLeavesTheRacerAlone) {
    cpu_kit c;
    orvane_gp_racer& r = c.k.racer(5);
    // Motion and a valid track cell give the step something to change, so work left half done
    // before the refusal would show in the byte comparison.
    r.motion_component_x = 300;
    r.track_cell_valid = 1;
    r.behaviour_row = 0x07;  // a row the acceleration step refuses
    r.target_valid = 1;
    r.target_x = 100;
    r.target_y = 10;
    const orvane_gp_racer before = r;
    orvane_gp_cpu_turn_context ctx = c.context(5);
    // The refusing path has to run without allocating too.
    allocation_count_begin();
    const int status = cpu_turn_step(&ctx);
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_NE(status, 0);
    EXPECT_EQ(std::memcmp(&before, &r, sizeof before), 0);
}

TEST(GpCpuDriving, HitStepSpinsThenUnwinds) {
    cpu_kit c;
    orvane_gp_racer& r = c.k.racer(6);
    // 0x200 marks the queued hit and keeps the spin going; both bits must be gone at the end.
    r.steering_response_flags = 0x200 | 0x100;
    r.strong_spin_rate = 0x2000;
    r.steering_driver_mode = 10;
    r.heading = 0x1000;
    allocation_count_begin();
    ASSERT_EQ(orvane_gp_race_roster_cpu_pending_hit_motion(&r, c.k.sine(), c.k.sine_count()), 0);
    EXPECT_EQ(allocation_count_end(), 0u);
    // The first tick turns the kart by 0x1000 and takes 0x40 off the rate. The steering heading is
    // the heading plus that angle, 0x1000 + 0x1000, while the spin itself is kept apart in
    // steering_turn_angle.
    EXPECT_EQ(r.steering_turn_angle, 0x1000);
    EXPECT_EQ(r.strong_spin_rate, 0x1FC0);
    EXPECT_EQ(r.steering_heading, 0x2000);
    ASSERT_EQ(orvane_gp_race_roster_cpu_pending_hit_motion(&r, c.k.sine(), c.k.sine_count()), 0);
    EXPECT_EQ(r.steering_turn_angle, 0x2000);
    // It keeps spinning until the rate falls below 0x100, then winds back and hands the kart
    // back to the turn step.
    int ticks = 2;
    // At 0x40 a tick the rate needs 125 ticks to fall from 0x2000 below 0x100. The limit of 1000
    // leaves room for winding back and stops a spin that does not end.
    while ((r.steering_response_flags & 0x200) != 0 && ticks < 1000) {
        ASSERT_EQ(orvane_gp_race_roster_cpu_pending_hit_motion(&r, c.k.sine(), c.k.sine_count()), 0);
        ++ticks;
    }
    EXPECT_LT(ticks, 1000);
    EXPECT_LT(r.strong_spin_rate, 0x100);
    EXPECT_EQ(r.steering_driver_mode, 0);
    EXPECT_EQ(r.steering_turn_angle, 0);
    // An exact comparison: 0x200 is cleared as well, and 0x400 is set by the end of the spin.
    EXPECT_EQ(r.steering_response_flags, 0x400);  // 0x100 goes with the spin
}

TEST(GpCpuDriving, HitStepRefusalsAndStops) {
    struct refusal {
        const char* what;
        void (*set)(orvane_gp_racer&);
        int expected;
    };
    // Status 2 means the racer's state does not allow the hit step; the short sine table further
    // down gives 1 instead.
    const refusal refusals[] = {
        {"lava", [](orvane_gp_racer& r) { r.hop_mode = 3; }, 2},
        {"local player", [](orvane_gp_racer& r) { r.local_player = 1; }, 2},
        {"no queued hit", [](orvane_gp_racer& r) { r.steering_response_flags = 0; }, 2},
        {"airborne on the ground", [](orvane_gp_racer& r) { r.position_z_q16 = 0x10000; }, 2},
        {"stopped mode", [](orvane_gp_racer& r) { r.steering_driver_mode = 2; }, 2},
        {"foreign flag", [](orvane_gp_racer& r) { r.flags |= 0x40000; }, 2},
        {"captured without a context", [](orvane_gp_racer& r) { r.hop_mode = 8; }, 2},
    };
    for (const refusal& f : refusals) {
        SCOPED_TRACE(f.what);
        cpu_kit c;
        orvane_gp_racer& r = c.k.racer(6);
        r.steering_response_flags = 0x200;
        r.strong_spin_rate = 0x1000;
        // Applied after the valid queued hit is set up, so each case differs from it in one
        // respect. Set earlier, the cleared flags of the case without a hit would be overwritten.
        f.set(r);
        const orvane_gp_racer before = r;
        // This form of the call takes no hit context, which is why a captured kart is refused
        // here. cpu_pending_hit_motion takes one as its last argument.
        EXPECT_EQ(orvane_gp_race_roster_cpu_pending_hit_motion(&r, c.k.sine(), c.k.sine_count()), f.expected);
        EXPECT_EQ(std::memcmp(&before, &r, sizeof before), 0);
    }
    cpu_kit c;
    orvane_gp_racer& r = c.k.racer(6);
    EXPECT_EQ(orvane_gp_race_roster_cpu_pending_hit_motion(&r, c.k.sine(), 1023), 1);
    // In the spin mode a kart at speed 0x200000 stops in one tick.
    r.steering_response_flags = 0x200;
    r.strong_spin_rate = 0x1000;
    r.steering_driver_mode = 10;
    r.speed_q16 = 0x200000;
    ASSERT_EQ(orvane_gp_race_roster_cpu_pending_hit_motion(&r, c.k.sine(), c.k.sine_count()), 0);
    EXPECT_EQ(r.speed_q16, 0);
    EXPECT_EQ(r.acceleration_q16, 0);
}

// A lightning that strikes a kart sinking in deep water queues its spin; once the kart carries the
// deep-water warning (its last 60 ticks in the water) the hit step still spins it, and the water
// goes on until the kart is lifted out. (A refusal there failed the roster tick, and so every
// tick of the race after it.)
TEST(GpCpuDriving, HitStepSpinsAKartSinkingInDeepWater) {
    cpu_kit c;
    orvane_gp_racer& r = c.k.racer(5);
    r.material = 0x22;
    r.speed_q16 = 0x100000;
    // One terrain tick on the kart, used both to bring it into the water before the strike and to
    // finish the sinking after the spin.
    auto terrain = [&] {
        return orvane_gp_race_roster_terrain_tick(&r, &c.k.block, &c.k.course->raster, &c.k.course->material, c.k.sine(),
                                                  c.k.sine_count(), 0x40000, c.directions.data(), c.directions.size());
    };
    // Into the water, where it sinks (hop mode 4) until 70 ticks are left.
    while (r.hop_mode != 4 || r.respawn_countdown > 70) ASSERT_EQ(terrain(), 0);
    ASSERT_EQ(r.hazard_kind, 0x22);
    // The warning must not be up yet: at 70 ticks left it is still ahead, so it comes on during
    // the spin.
    ASSERT_EQ(r.flags & 0x100, 0u);
    // The strike, as the lightning deals it: the spin runs through the warning.
    r.steering_response_flags |= 0x300;
    r.strong_spin_rate = 4096;
    // Filled by position, so the order must follow the struct's fields. It carries the same block,
    // course and direction table as the terrain tick, which lets the hit step keep the water
    // going.
    const orvane_gp_cpu_hit_context hit{&c.k.block, &c.k.course->raster, &c.k.course->material, 0x40000,
                                        c.directions.data(), c.directions.size(), 0, 0, &c.props};
    uint32_t warned_spins = 0;
    int ticks = 0;
    // The terrain tick is not called in this loop, so the warning flag can only come on because
    // the hit step advances the water itself.
    while ((r.steering_response_flags & 0x200) != 0 && ticks < 200) {
        const int16_t angle = r.steering_turn_angle;
        ASSERT_EQ(cpu_pending_hit_motion(&r, c.k.sine(), c.k.sine_count(), &hit), 0) << "tick " << ticks;
        // Counts a tick only if the warning is up and the angle really moved. A hit step that
        // returned 0 without spinning would leave the count at 0.
        if ((r.flags & 0x100) != 0 && r.steering_turn_angle != angle) ++warned_spins;
        ++ticks;
    }
    EXPECT_GT(warned_spins, 0u);
    // The water goes on to its end: the kart sinks and waits to be lifted out.
    while (r.hop_mode == 4 && ticks < 400) {
        ASSERT_EQ(terrain(), 0);
        ++ticks;
    }
    EXPECT_EQ(r.hop_mode, 3);
}

TEST(GpCpuDriving, TerrainStepHazards) {
    struct hazard_case {
        const char* what;
        uint8_t material;
        uint16_t status_word;
        uint16_t palette_word;
        // Says whether the kart was small when it fell: 1 when status bit 0x10 was clear at the
        // start, 0 when it was set.
        uint8_t fall_shrunk;
        uint32_t fall_count;
    };
    const hazard_case cases[] = {
        {"lava", 0x24, 0x10, 250, 0, 0},
        {"pit while shrunk", 0x20, 0x00, 0, 1, 1},
        {"pit at full size", 0x20, 0x10, 0, 0, 1},
    };
    for (const hazard_case& t : cases) {
        SCOPED_TRACE(t.what);
        cpu_kit c;
        orvane_gp_racer& r = c.k.racer(3);
        r.material = t.material;
        r.status_word = t.status_word;
        r.speed_q16 = 0x100000;
        int ticks = 0;
        // Stops at the first sign that the hazard has taken hold: lava sets the palette word to
        // 250 and leaves the fall count at 0, while a pit counts one fall and leaves the palette
        // alone.
        while (r.palette_word == 0 && r.fall_count == 0 && ticks < 200) {
            ASSERT_EQ(orvane_gp_race_roster_terrain_tick(&r, &c.k.block, &c.k.course->raster, &c.k.course->material,
                                                         c.k.sine(), c.k.sine_count(), 0x40000, c.directions.data(), c.directions.size()),
                      0);
            ++ticks;
        }
        EXPECT_EQ(r.hazard_kind, t.material);
        EXPECT_EQ(r.palette_word, t.palette_word);
        EXPECT_EQ(r.fall_shrunk, t.fall_shrunk);
        EXPECT_EQ(r.fall_count, t.fall_count);
        // The bit is set afterwards in every case, including the kart that went in with it clear,
        // so the fall also undoes the shrinking.
        EXPECT_NE(r.status_word & 0x10, 0);
    }
    // A bomb racer waiting to respawn runs the bomb step whatever hazard it stands on.
    cpu_kit c;
    orvane_gp_racer& r = c.k.racer(3);
    r.bomb = 1;
    r.hop_mode = 9;
    // Lava on purpose: the ordinary hazard path would set the palette word, and the check for 0
    // below shows that it was not taken.
    r.hazard_kind = 0x24;
    r.respawn_countdown = 40;
    // A bare motion record with the same hop mode and countdown goes through the bomb step alone,
    // and its result is what the roster tick has to match.
    orvane_driver_motion m{};
    m.hop_mode = 9;
    uint16_t countdown = 40;
    ASSERT_EQ(orvane_driver_bomb_respawn_tick(&m, 9, &countdown), 0);
    // The bomb step gets by without a direction table, so none is passed.
    ASSERT_EQ(orvane_gp_race_roster_terrain_tick(&r, &c.k.block, &c.k.course->raster, &c.k.course->material, c.k.sine(),
                                                 c.k.sine_count(), 0x40000, nullptr, 0),
              0);
    EXPECT_EQ(r.respawn_countdown, countdown);
    EXPECT_EQ(r.hop_mode, m.hop_mode);
    EXPECT_EQ(r.palette_word, 0);
    // An unknown hazard is refused with the racer unchanged.
    r.bomb = 0;
    r.hop_mode = 3;
    // Not one of the hazards used above. The refusal is status 2, and the snapshot is taken after
    // these writes so that it compares only what the call does.
    r.hazard_kind = 0x30;
    const orvane_gp_racer before = r;
    EXPECT_EQ(orvane_gp_race_roster_terrain_tick(&r, &c.k.block, &c.k.course->raster, &c.k.course->material, c.k.sine(),
                                                 c.k.sine_count(), 0x40000, nullptr, 0),
              2);
    EXPECT_EQ(std::memcmp(&before, &r, sizeof before), 0);
}
