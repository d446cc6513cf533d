/*
 * Exercises the surface trail, impact and coin effects, the terrain cell lookup for coins and the
 * step that turns a driver into trail input. Small builders make valid rules and input, and each
 * test then changes the few fields it is about. The effects keep their state in slots owned by the
 * caller, so a test can preset ages, counters and busy slots and read them back after a call.
 * Return values differ: the trail tick gives 1 for a spawn, 0 for none and -1 for a refusal, while
 * the other calls give 1 for success and 0 for failure.
 */
#include "race2d/surface_effects.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/allocation_counter.h"
#include "support/course_actor_payloads.h"

namespace {

// The table is created once on first use, so a test that counts allocations must call this before
// it starts counting.
const std::vector<int32_t>& sine() {
    static const std::vector<int32_t> table = q15_sine_table();
    return table;
}

// Kinds run from 1 to 5 over all 256 materials; material 10 gives 1 + 10 % 5 = 1. The three
// special materials are kept apart so that a test can pick one rule by its material: 45 lies above
// the threshold without being the no-trail or splash material.
orvane_surface_trail_asset trail_rules() {
    orvane_surface_trail_asset r{};
    for (int m = 0; m < 256; ++m) r.trail_kinds[m] = static_cast<uint8_t>(1 + m % 5);
    for (int k = 0; k < 5; ++k) {
        r.age_ranges[2 * k] = 5;
        r.age_ranges[2 * k + 1] = 20;
    }
    r.material_threshold = 40;
    r.no_trail_material = 50;
    r.splash_material = 60;
    return r;
}

// A grounded kart moving on material 10 with bit 2 of its forward flags: qualifies by rule b.
orvane_surface_trail_input moving() {
    // Fields not set here stay 0, so the kart is on the ground, not retired, and has no yaw
    // difference or steering response.
    orvane_surface_trail_input in{};
    in.forward_flags = 0x4;
    in.speed_q16 = 0x20000;
    in.material = 10;
    in.screen_x = 120;
    in.screen_y = 100;
    return in;
}

int run(orvane_surface_trail& trail, const orvane_surface_trail_asset& rules, const orvane_surface_trail_input& in) {
    return orvane_surface_trail_tick(&trail, &rules, &in, sine().data(), sine().size());
}

// The spawn counter rises on each qualifying tick, and the fourth one spawns, resets it and flips
// the side. An age of 0 marks a free entry.
TEST(SurfaceTrail, EveryFourthQualifyingTickSpawnsAlternatingSides) {
    const orvane_surface_trail_asset rules = trail_rules();
    orvane_surface_trail trail{};
    const orvane_surface_trail_input in = moving();
    EXPECT_EQ(run(trail, rules, in), 0);
    EXPECT_EQ(run(trail, rules, in), 0);
    EXPECT_EQ(run(trail, rules, in), 0);
    EXPECT_EQ(run(trail, rules, in), 1);
    EXPECT_EQ(trail.side, 1);
    const orvane_surface_trail_entry& e = trail.entries[0];
    // The new entry is already aged by the call that spawned it, so it reads 2 at the end.
    EXPECT_EQ(e.age, 2);
    EXPECT_EQ(e.kind, 1 + 10 % 5);
    // Side 0 at yaw difference 0: u 0, angle 31 + 4, v 55.
    EXPECT_EQ(e.angle, 35);
    EXPECT_EQ(trail.visible, 1);
    EXPECT_EQ(trail.splash, 0);
    // Entries live until the age reaches 30: 28 more calls free it.
    for (int t = 0; t < 27; ++t) run(trail, rules, in);
    EXPECT_NE(trail.entries[0].age, 0);
    // Age 2 plus 28 calls is 30, which frees the entry. This is the 32nd call and so a spawning
    // one as well, yet slot 0 ends empty: an entry freed by ageing is not refilled in the same
    // call.
    run(trail, rules, in);
    EXPECT_EQ(trail.entries[0].age, 0);
}

TEST(SurfaceTrail, FullTrailAirborneRetiredAndResponseStatus) {
    const orvane_surface_trail_asset rules = trail_rules();
    orvane_surface_trail trail{};
    // Every entry is busy at age 3, and the counter at 3 makes the next qualifying tick try to
    // spawn. With no free entry the call returns 0 and replaces nothing, but the counter still
    // resets and the side still flips.
    for (orvane_surface_trail_entry& e : trail.entries) e = {0, 0, 0, 3, 1};
    trail.spawn_counter = 3;
    trail.side = 0;
    orvane_surface_trail_input in = moving();
    EXPECT_EQ(run(trail, rules, in), 0);
    EXPECT_EQ(trail.spawn_counter, 0);
    EXPECT_EQ(trail.side, 1);
    EXPECT_EQ(trail.entries[0].age, 4);

    // Airborne: no spawn and no splash, but the entries move and age.
    in.forward_flags = 0x8004;
    in.material = 60;
    in.clock_parity = 1;
    trail.spawn_counter = 3;
    const int16_t x_before = trail.entries[0].x;
    EXPECT_EQ(run(trail, rules, in), 0);
    EXPECT_EQ(trail.spawn_counter, 3);
    EXPECT_EQ(trail.splash, 0);
    EXPECT_EQ(trail.entries[0].age, 5);
    EXPECT_NE(trail.entries[0].x, x_before);
    in.forward_flags = 0x4;
    EXPECT_EQ(run(trail, rules, in), 0);
    EXPECT_EQ(trail.splash, 1);

    // Retired: frozen, visible 0, splash 0.
    in.state_flags = 0x20;
    // The copy holds the ages and the counter from before the retired tick, which must not advance
    // them.
    const orvane_surface_trail frozen_entries = trail;
    EXPECT_EQ(run(trail, rules, in), 0);
    EXPECT_EQ(trail.visible, 0);
    EXPECT_EQ(trail.splash, 0);
    EXPECT_EQ(trail.entries[0].age, frozen_entries.entries[0].age);
    EXPECT_EQ(trail.spawn_counter, frozen_entries.spawn_counter);

    struct row {
        uint8_t status, slot;
        uint16_t forward;
        int32_t speed;
        uint8_t material;
        bool qualifies;
    };
    // A response status of 15 qualifies with slot 3 but not with slot 0, although the same motion
    // qualifies with no response. Flag 0x8 works even at speed 0 on the no-trail material 50,
    // where 0x4 does not. With no flags, material 10 fails and 45 passes, as the threshold is 40.
    const row rows[] = {
        {15, 3, 0x4, 0x20000, 10, true},
        {15, 0, 0x4, 0x20000, 10, false},
        {13, 0, 0x4, 0x20000, 10, false},
        {0, 0, 0x8, 0, 50, true},
        {0, 0, 0x4, 0x20000, 50, false},
        {0, 0, 0x0, 0x20000, 10, false},
        {0, 0, 0x20, 0x20000, 10, true},
        {0, 0, 0x0, 0x20000, 45, true},
    };
    for (const row& r : rows) {
        orvane_surface_trail t{};
        t.spawn_counter = 0;
        orvane_surface_trail_input q = moving();
        q.response_status = r.status;
        q.response_slot = r.slot;
        q.forward_flags = r.forward;
        q.speed_q16 = r.speed;
        q.material = r.material;
        run(t, rules, q);
        // One tick from a zero counter never reaches a spawn, so the return value would be 0
        // either way; the counter is what tells the rows apart.
        EXPECT_EQ(t.spawn_counter, r.qualifies ? 1 : 0) << int(r.status) << " " << int(r.slot) << " " << r.forward;
    }
}

TEST(SurfaceTrail, RefusalsLeaveTheState) {
    orvane_surface_trail_asset rules = trail_rules();
    rules.age_ranges[8] = 5;
    // An age range may reach 29 but not 30, the age at which an entry is freed.
    rules.age_ranges[9] = 30;
    orvane_surface_trail trail{};
    trail.spawn_counter = 2;
    const orvane_surface_trail_input in = moving();
    EXPECT_EQ(run(trail, rules, in), -1);
    rules.age_ranges[9] = 29;
    EXPECT_EQ(orvane_surface_trail_tick(&trail, &rules, &in, sine().data(), 1023), -1);
    EXPECT_EQ(orvane_surface_trail_tick(&trail, nullptr, &in, sine().data(), 1024), -1);
    // All three refusals come before the counter is touched, so the first accepted call takes it
    // from 2 to 3.
    EXPECT_EQ(trail.spawn_counter, 2);
    EXPECT_EQ(run(trail, rules, in), 0);
    EXPECT_EQ(trail.spawn_counter, 3);
}

TEST(ImpactEffect, LifetimeOneAndABadKind) {
    auto driver = std::make_unique<orvane_driver>();
    const uint16_t lifetimes[6] = {1, 8192, 3, 3, 3, 3};
    // The last three values are age 0, kind 0 and active 1; the kind selects the lifetime. With
    // lifetime 1 the slot is still active at age 1 and is released when the age reaches 2, past
    // the lifetime.
    driver->impact_slots[0] = {10, 20, 5, 256, 0, 0, 1};
    ASSERT_EQ(orvane_impact_effect_tick(driver.get(), lifetimes), 1);
    EXPECT_EQ(driver->impact_slots[0].active, 1);
    ASSERT_EQ(orvane_impact_effect_tick(driver.get(), lifetimes), 1);
    EXPECT_EQ(driver->impact_slots[0].active, 0);
    EXPECT_EQ(driver->impact_slots[0].age, 2);

    driver->impact_slots[1] = {0, 0, 0, 256, 0, 1, 1};
    // Kind 6 has no entry among the six lifetimes. Slots are handled in order and nothing is
    // rolled back: slot 1 has already aged when slot 2 fails, and slot 3 is not reached.
    driver->impact_slots[2] = {0, 0, 0, 256, 0, 6, 1};
    driver->impact_slots[3] = {0, 0, 0, 256, 0, 1, 1};
    EXPECT_EQ(orvane_impact_effect_tick(driver.get(), lifetimes), 0);
    EXPECT_EQ(driver->impact_slots[1].age, 1);
    EXPECT_EQ(driver->impact_slots[3].age, 0);
    const uint16_t bad[6] = {1, 8193, 3, 3, 3, 3};
    EXPECT_EQ(orvane_impact_effect_tick(driver.get(), bad), 0);
    EXPECT_EQ(orvane_impact_effect_tick(nullptr, lifetimes), 0);
}

orvane_coin_effect_asset coin_rules() {
    orvane_coin_effect_asset r{};
    // Each speed is its index plus one in Q16, so an expected value shows which entry was used:
    // 0x50000 can only be index 4.
    for (uint32_t i = 0; i < ORVANE_COIN_EFFECT_MOTION_COUNT; ++i) r.speeds[i] = 0x10000 * (i + 1);
    for (uint16_t& s : r.sequence_lengths) s = 10;
    return r;
}

TEST(CoinEffect, CausesStartTheirEffects) {
    const orvane_coin_effect_asset rules = coin_rules();
    orvane_coin_effect slots[32]{};
    // The record starts with the cause, and its sixth value is the coin count. Each started effect
    // takes the next free slot, so the four below land in slots 0 to 3.
    orvane_coin_effect_request_record spray{4, 0, 100, 80, 9, 8, 0};
    ASSERT_EQ(orvane_coin_effect_request(slots, &rules, &spray), 1);
    EXPECT_EQ(slots[0].state, ORVANE_COIN_EFFECT_SPRAY);
    EXPECT_EQ(slots[0].count, 8);
    EXPECT_EQ(slots[0].depth, 256);
    EXPECT_EQ(slots[1].state, 0);

    orvane_coin_effect_request_record fall{3, 1, 100, 80, 9, 2, 0};
    ASSERT_EQ(orvane_coin_effect_request(slots, &rules, &fall), 1);
    EXPECT_EQ(slots[1].state, ORVANE_COIN_EFFECT_FALLING);
    EXPECT_EQ(slots[1].step, 4);
    EXPECT_EQ(slots[1].vertical_speed_q16, 0x50000);  // launch speed 4: the fifth of the nine
    EXPECT_EQ(slots[1].shown, 1);
    EXPECT_EQ(slots[1].depth, 10);
    EXPECT_EQ(slots[1].height_q16, 80 << 16);

    orvane_coin_effect_request_record sideways{1, 7, 100, 80, 9, 1, 0};
    ASSERT_EQ(orvane_coin_effect_request(slots, &rules, &sideways), 1);
    // This effect starts 3 pixels to the left of the requested x of 100.
    EXPECT_EQ(slots[2].x, 97);
    orvane_coin_effect_request_record fountain{2, 0, 100, 80, 9, 1, 0};
    ASSERT_EQ(orvane_coin_effect_request(slots, &rules, &fountain), 1);
    EXPECT_EQ(slots[3].state, ORVANE_COIN_EFFECT_FOUNTAIN);

    // Cause 0 is a valid request that starts nothing, so it returns 1 and leaves slot 4 free. A
    // count of 9 is refused where 8 was accepted, and so is cause 6.
    orvane_coin_effect_request_record none{0, 0, 1, 1, 1, 3, 0}, nine{4, 0, 1, 1, 1, 9, 0}, six{6, 0, 1, 1, 1, 1, 0};
    EXPECT_EQ(orvane_coin_effect_request(slots, &rules, &none), 1);
    EXPECT_EQ(slots[4].state, 0);
    EXPECT_EQ(orvane_coin_effect_request(slots, &rules, &nine), 0);
    EXPECT_EQ(orvane_coin_effect_request(slots, &rules, &six), 0);
    orvane_coin_effect_asset bad = rules;
    // A speed one step above 0x400000 makes the whole rule set invalid, so the spray accepted
    // earlier is now refused.
    bad.speeds[0] = 0x400001;
    EXPECT_EQ(orvane_coin_effect_request(slots, &bad, &spray), 0);
}

TEST(CoinEffect, AllBusyReusesSlot31) {
    orvane_coin_effect slots[32]{};
    // With no free slot the last one is taken over and cleared, so nothing of the old effect, such
    // as its count of 5, leaks into the new one. A free slot is preferred, as slot 30 shows below.
    for (orvane_coin_effect& s : slots) s.state = 2;
    slots[31].count = 5;
    EXPECT_EQ(orvane_coin_effect_allocate(slots), &slots[31]);
    EXPECT_EQ(slots[31].state, 0);
    EXPECT_EQ(slots[31].count, 0);
    slots[31].state = 2;
    slots[30].state = 0;
    EXPECT_EQ(orvane_coin_effect_allocate(slots), &slots[30]);
}

TEST(CoinTerrainCell, EightPixelCells) {
    uint8_t cells[16 * 8]{};
    // Rows are 16 cells apart in memory but only 12 cells wide, with 8 rows. A cell is 8 pixels,
    // or 1 << 19 in Q16, so 0x7FFFF is the last position in cell 0, and column 1 of row 2 has
    // index 1 + 16 * 2 = 33.
    orvane_terrain_grid grid{cells, 16, 12, 8};
    orvane_driver_tables tables{};
    tables.terrain_grid = &grid;
    uint64_t cell = 99;
    EXPECT_EQ(coin_terrain_cell(&tables, 0x7FFFF, 0, &cell), 1);
    EXPECT_EQ(cell, 0u);
    EXPECT_EQ(coin_terrain_cell(&tables, 0x80000, 0x100000, &cell), 1);
    EXPECT_EQ(cell, 1u + 16u * 2u);
    cell = 99;
    EXPECT_EQ(coin_terrain_cell(&tables, -1, 0, &cell), 0);
    // Column 12 is refused although the row storage goes on to 16: the width is the limit. A
    // position outside the grid leaves the output at 99.
    EXPECT_EQ(coin_terrain_cell(&tables, 12 << 19, 0, &cell), 0);
    EXPECT_EQ(coin_terrain_cell(&tables, 0, 8 << 19, &cell), 0);
    EXPECT_EQ(cell, 99u);
    // A replacement buffer must be the grid's data and hold the index; the index stays written.
    tables.cell_replacement = cells;
    // With size 20 the highest usable index is 19, which is column 3 of row 1. Column 4 gives 20
    // and fails.
    tables.cell_replacement_size = 20;
    EXPECT_EQ(coin_terrain_cell(&tables, 3 << 19, 1 << 19, &cell), 1);
    EXPECT_EQ(cell, 19u);
    EXPECT_EQ(coin_terrain_cell(&tables, 4 << 19, 1 << 19, &cell), 0);
    EXPECT_EQ(cell, 20u);
    uint8_t other[128]{};
    tables.cell_replacement = other;
    EXPECT_EQ(coin_terrain_cell(&tables, 0, 0, &cell), 0);
}

TEST(SurfaceEffects, TicksDoNotAllocate) {
    const orvane_surface_trail_asset rules = trail_rules();
    orvane_surface_trail trail{};
    const orvane_surface_trail_input in = moving();
    run(trail, rules, in);  // builds the shared sine table before counting
    allocation_count_begin();
    // These calls cover spawns on every fourth tick and entries that expire 28 calls later, so
    // both paths are counted.
    for (int t = 0; t < 100; ++t) run(trail, rules, in);
    EXPECT_EQ(allocation_count_end(), 0u);
}

}  // namespace

TEST(SurfaceTrailInputs, ProjectsTheDriverOrTheFinishCamera) {
    orvane_driver d{};
    d.position.position_x_q16 = 300 << 16;
    d.position.position_y_q16 = 200 << 16;
    // This heading and the normal offset test the narrowing to 16 bits: -0x4000 is read back as
    // 0xC000, and 0x12345678 keeps its low half, 0x5678.
    d.steering.steering_heading = -0x4000;
    d.normal_offset = 0x12345678;
    d.forward.forward_flags = 0x24;
    d.kart.speed_q16 = 0x30000;
    d.last_material = 7;
    d.steering.steering_response_status = 15;
    d.steering.steering_response_slot = 3;
    orvane_trail_finish_camera finish{};
    orvane_surface_trail_input in{};

    // The look point itself lands on the screen anchor; the horizon byte moves it down.
    ASSERT_EQ(orvane_surface_trail_driver_inputs(&d, 0x1000, &finish, 5, 0, sine().data(), sine().size(), &in), 1);
    EXPECT_EQ(in.screen_x, 120);
    EXPECT_EQ(in.screen_y, 140);
    EXPECT_EQ(in.camera_yaw, 0x1000);
    EXPECT_EQ(in.heading, 0xC000);
    EXPECT_EQ(in.reference_angle, 0x5678);
    EXPECT_EQ(in.forward_flags, 0x24);
    EXPECT_EQ(in.speed_q16, 0x30000);
    EXPECT_EQ(in.material, 7);
    EXPECT_EQ(in.response_status, 15);
    EXPECT_EQ(in.response_slot, 3);
    EXPECT_EQ(in.clock_parity, 1);
    ASSERT_EQ(orvane_surface_trail_driver_inputs(&d, 0x1000, &finish, 4, 6, sine().data(), sine().size(), &in), 1);
    EXPECT_EQ(in.screen_y, 146);
    EXPECT_EQ(in.clock_parity, 0);

    // A driver in the air is raised above the anchor.
    d.position.position_z_q16 = 8 << 16;
    ASSERT_EQ(orvane_surface_trail_driver_inputs(&d, 0, &finish, 0, 0, sine().data(), sine().size(), &in), 1);
    EXPECT_EQ(in.screen_x, 120);
    EXPECT_LT(in.screen_y, 140);
    // Back on the ground, so that any later change in screen y comes from the camera alone.
    d.position.position_z_q16 = 0;

    // The active finish camera stands elsewhere: the driver is no longer at the anchor, and
    // its yaw replaces the given one.
    finish = {300 << 16, 260 << 16, 0x0000, 1};
    ASSERT_EQ(orvane_surface_trail_driver_inputs(&d, 0x1000, &finish, 0, 0, sine().data(), sine().size(), &in), 1);
    EXPECT_EQ(in.camera_yaw, 0);
    EXPECT_EQ(in.screen_x, 120);
    EXPECT_LT(in.screen_y, 140);

    // A retired driver is not projected at all: even a camera looking away succeeds.
    d.steering.steering_state_flags = 0x20;
    finish = {300 << 16, 100 << 16, 0x0000, 1};
    ASSERT_EQ(orvane_surface_trail_driver_inputs(&d, 0, &finish, 0, 0, sine().data(), sine().size(), &in), 1);
    // The earlier screen position is overwritten with zeros rather than left in place, and the
    // state flags are still copied.
    EXPECT_EQ(in.screen_x, 0);
    EXPECT_EQ(in.screen_y, 0);
    EXPECT_EQ(in.state_flags, 0x20u);

    // Behind the finish camera the projection fails.
    d.steering.steering_state_flags = 0;
    EXPECT_EQ(orvane_surface_trail_driver_inputs(&d, 0, &finish, 0, 0, sine().data(), sine().size(), &in), 0);

    // Refusals.
    finish.active = 0;
    EXPECT_EQ(orvane_surface_trail_driver_inputs(nullptr, 0, &finish, 0, 0, sine().data(), 1024, &in), 0);
    EXPECT_EQ(orvane_surface_trail_driver_inputs(&d, 0, nullptr, 0, 0, sine().data(), 1024, &in), 0);
    EXPECT_EQ(orvane_surface_trail_driver_inputs(&d, 0, &finish, 0, 0, nullptr, 1024, &in), 0);
    EXPECT_EQ(orvane_surface_trail_driver_inputs(&d, 0, &finish, 0, 0, sine().data(), 1023, &in), 0);
    EXPECT_EQ(orvane_surface_trail_driver_inputs(&d, 0, &finish, 0, 0, sine().data(), 1024, nullptr), 0);
}
