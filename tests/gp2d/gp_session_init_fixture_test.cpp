// The race session's initialisers on fixture.pack's course: what each rules record gives, the
// session's own terrain plane, and that nothing allocates.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gp_session_kit.h"
#include "gp2d/gp_session.h"
#include "race2d/surface_effects.h"
#include "support/fixture_pack.h"
#include "support/allocation_counter.h"

namespace {

// One row of the table test. change edits a private copy of the course's rules before the call,
// and a null change leaves them as they are. check runs only in rows that expect status 0, so
// refusal rows leave it null.
struct init_case {
    const char* name;
    std::function<void(orvane_race_rules&)> change;
    const uint8_t* order;  // grid order, or null
    // In these tests 0 is success, 1 answers a null session or rules pointer, and 2 refuses rules,
    // grid or engine class that do not fit.
    int status;
    std::function<void(const orvane_gp_race_session&, const orvane_race_rules&)> check;
};

// Turns a copy of race rules into Battle rules. Only the grid count drops to 4 and the grid
// pointer stays, so the course's first four start slots serve the arena. The lap count must be 0
// and the grid count 4: the rows that set 1 lap or 8 slots afterwards are refused.
void make_arena(orvane_race_rules& r) {
    r.setup.route_mode = 3;
    r.setup.progress_mode = 3;
    r.setup.lap_count = 0;
    r.start_grid_count = 4;
}

// These arrays have static storage, so a rules record or session may keep pointing at them after a
// lambda returns. They are shared and writable: a test that needs particular contents must write
// them itself.
orvane_hazard_crab g_crabs[65];
orvane_hazard_seagull g_seagulls[64];
// Scratch space for edited item boxes. The course's boxes are copied here whole, so their count
// must not exceed 64.
orvane_course_item_box g_boxes[64];

}  // namespace

// Each row gets its own rules copy and a new session, so rows cannot affect one another and may
// stand in any order.
TEST(GpSessionInit, RulesRecordsGiveTheirStatusAndStart) {
    GP_SESSION_COURSE_OR_SKIP(c);
    const orvane_race_rules& base = *c->course->rules;
    // Two rows below edit the first and the last box of the list, and item_box_count - 1 is a
    // valid index only when there is at least one.
    ASSERT_GE(base.item_box_count, 1u);
    // With this order the player starts from slot 0 instead of slot 7, so the row that passes it
    // can tell a used order from an ignored one.
    static const uint8_t in_order[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<init_case> cases = {
        {"fixture course as it stands", nullptr, nullptr, 0,
         [](const orvane_gp_race_session& s, const orvane_race_rules& r) {
             // The mode word tells the kinds of session apart: 0x100 here, 0x800 for Battle and
             // 0x110 after the quick run initialiser.
             EXPECT_EQ(s.roster.mode, 0x100);
             EXPECT_EQ(s.scene_clock, 6u);
             EXPECT_EQ(s.cup_race_index, 3);
             EXPECT_EQ(s.box_count, r.item_box_count);
             // First race of a cup: the player starts from grid slot 7 with 5 coins like everyone.
             EXPECT_EQ(s.driver.position.position_x_q16, r.start_grid[7].x_q16);
             EXPECT_EQ(s.driver.position.position_y_q16, r.start_grid[7].y_q16);
             for (const orvane_gp_racer& racer : s.roster.racers) EXPECT_EQ(racer.coins, 5);
             // The high-water mark starts at the coins handed out, not at zero: 5 here, 2 with a
             // grid order, 0 in a quick run without coins.
             EXPECT_EQ(s.coins_high_water, 5);
             EXPECT_EQ(s.lap_display[0], 1);
             EXPECT_EQ(s.lap_display[2], 1);
             // The runtime points back into the session that holds it. A byte copy of a session
             // therefore still points at the original's driver and tables, and serves for
             // comparison rather than for running.
             EXPECT_EQ(s.runtime.driver, &s.driver);
             EXPECT_EQ(s.runtime.tables, &s.driver_tables);
         }},
        {"Battle with a lap count of 1", [](orvane_race_rules& r) { make_arena(r); r.setup.lap_count = 1; }, nullptr, 2,
         nullptr},
        {"Battle arena", make_arena, nullptr, 0,
         [](const orvane_gp_race_session& s, const orvane_race_rules& r) {
             EXPECT_EQ(s.roster.mode, 0x800);
             EXPECT_EQ(s.roster.finish_state, 3);
             EXPECT_EQ(s.roster.battle_state, 3);
             EXPECT_EQ(s.driver.item_slot_active, 1);
             EXPECT_EQ(s.driver.item_kind, 3);
             EXPECT_EQ(s.coin_count, 0u);
             // Battle takes the first grid slot for the player, where the plain race above takes
             // slot 7.
             EXPECT_EQ(s.driver.position.position_x_q16, r.start_grid[0].x_q16);
             // Only the first four racers are checked, matching the four start slots of the arena.
             for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(s.roster.racers[k].coins, 0);
             // The respawn position is kept in whole units, the Q16 position divided by 65536:
             // 0x180000 becomes 24.
             EXPECT_EQ(s.roster.racers[1].respawn_x, s.roster.racers[1].position_x_q16 / 65536);
         }},
        {"Battle with an eight-slot grid", [](orvane_race_rules& r) { make_arena(r); r.start_grid_count = 8; }, nullptr,
         2, nullptr},
        {"race with a four-slot grid", [](orvane_race_rules& r) { r.start_grid_count = 4; }, nullptr, 2, nullptr},
        {"grid pointer without a count", [](orvane_race_rules& r) { r.start_grid_count = 0; }, nullptr, 2, nullptr},
        {"grid order without a grid",
         [](orvane_race_rules& r) {
             // Pointer and count are cleared together because a pointer with a zero count is
             // refused by itself, and this row is meant to test the order.
             r.start_grid = nullptr;
             r.start_grid_count = 0;
         },
         in_order, 2, nullptr},
        {"no grid, no order",
         [](orvane_race_rules& r) {
             r.start_grid = nullptr;
             r.start_grid_count = 0;
         },
         nullptr, 0,
         [](const orvane_gp_race_session& s, const orvane_race_rules& r) {
             // Without a grid the start comes from the setup's own point, moved by 20 and 176
             // whole units. The offsets are multiplied by 65536 to match the Q16 coordinates.
             EXPECT_EQ(s.driver.position.position_x_q16, r.setup.start_x_q16 + 20 * 65536);
             EXPECT_EQ(s.driver.position.position_y_q16, r.setup.start_y_q16 + 176 * 65536);
             for (const orvane_gp_racer& racer : s.roster.racers) EXPECT_EQ(racer.coins, 5);
         }},
        {"grid order 0, 1, ...", nullptr, in_order, 0,
         [](const orvane_gp_race_session& s, const orvane_race_rules& r) {
             EXPECT_EQ(s.driver.position.position_x_q16, r.start_grid[0].x_q16);
             EXPECT_EQ(s.driver.position.position_y_q16, r.start_grid[0].y_q16);
             // Passing a grid order also changes the starting purse, from 5 coins to 2 for every
             // racer.
             for (const orvane_gp_racer& racer : s.roster.racers) EXPECT_EQ(racer.coins, 2);
             EXPECT_EQ(s.coins_high_water, 2);
         }},
        {"65 crabs",
         [](orvane_race_rules& r) {
             // The array really holds 65 crabs, so reading the whole list stays within bounds even
             // if the count is not refused first.
             r.actor_lists.crabs = g_crabs;
             r.actor_lists.crab_count = 65;
         },
         nullptr, 2, nullptr},
        {"no crabs and no pointer",
         [](orvane_race_rules& r) {
             // A null list is accepted as long as its count is 0. The next row keeps the null
             // pointer with a count of 1 and is refused.
             r.actor_lists.crabs = nullptr;
             r.actor_lists.crab_count = 0;
         },
         nullptr, 0, nullptr},
        {"crabs counted without a pointer",
         [](orvane_race_rules& r) {
             r.actor_lists.crabs = nullptr;
             r.actor_lists.crab_count = 1;
         },
         nullptr, 2, nullptr},
        {"an item box of another code",
         [](orvane_race_rules& r) {
             // The rules copy is shallow, and its item_boxes still point at the course that all
             // tests share. Editing through that pointer would spoil the later rows and tests, so
             // the boxes are copied first and the pointer is moved to the copy.
             std::memcpy(g_boxes, r.item_boxes, r.item_box_count * sizeof *g_boxes);
             // The last box is the one changed, so a check that stops before the end of the list
             // would miss it.
             g_boxes[r.item_box_count - 1].kind = 0x0800;
             r.item_boxes = g_boxes;
         },
         nullptr, 2, nullptr},
        {"an item box whose last byte is not 30",
         [](orvane_race_rules& r) {
             std::memcpy(g_boxes, r.item_boxes, r.item_box_count * sizeof *g_boxes);
             // Here the first box is changed instead, and the copy is made afresh so that the kind
             // written by the row before is gone.
             g_boxes[0].last = 31;
             r.item_boxes = g_boxes;
         },
         nullptr, 2, nullptr},
        {"another driver slot", [](orvane_race_rules& r) { r.setup.record_key.words[6] ^= 1; }, nullptr, 2, nullptr},
        {"no per-character table", [](orvane_race_rules& r) { r.per_character_table = nullptr; }, nullptr, 2, nullptr},
        {"no engine class records", [](orvane_race_rules& r) { r.class_motion_profile_count = 0; }, nullptr, 2,
         nullptr},
        {"lightning shorter than 48 ticks",
         [](orvane_race_rules& r) {
             // Static, because the rules keep its address after the lambda has returned. It is
             // filled by assignment on each call, so only lightning_ticks differs from the
             // course's own rules.
             static orvane_item_status_rules status;
             status = *r.driver_tables.item_status_rules;
             status.lightning_ticks = 47;
             r.driver_tables.item_status_rules = &status;
         },
         nullptr, 2, nullptr},
        {"a cup's third race with a launch table",
         [](orvane_race_rules& r) {
             // The cup record counts races from 0: a 2 is the third race and arrives unchanged in
             // cup_race_index. By the same count the 4 in the last row would be a fifth race.
             static const orvane_race_cup_record cup{2};
             // Three rows of five values, one row for each engine class. Class 0 takes 1 to 5,
             // which is why the check looks for 1 at index 0 and 5 at index 4.
             static const int16_t launch[15] = {1, 2, 3, 4, 5, 4000, 16, 8, 24, 48, 9, 9, 9, 9, 9};
             r.cup_record = &cup;
             r.launch_rev_table = launch;
         },
         nullptr, 0,
         [](const orvane_gp_race_session& s, const orvane_race_rules&) {
             EXPECT_EQ(s.cup_race_index, 2);
             EXPECT_EQ(s.launch_table[0], 1);  // engine class 0's row
             EXPECT_EQ(s.launch_table[4], 5);
         }},
        {"a cup record past its fourth race",
         [](orvane_race_rules& r) {
             static const orvane_race_cup_record cup{4};
             r.cup_record = &cup;
         },
         nullptr, 2, nullptr},
    };
    for (const init_case& t : cases) {
        SCOPED_TRACE(t.name);
        // Copied anew for every row, so that one row's change cannot reach the next. The copy is
        // shallow, and a change must replace pointers rather than write through them.
        orvane_race_rules rules = base;
        if (t.change) t.change(rules);
        auto s = gp_new_session();
        EXPECT_EQ(orvane_gp_race_session_init_engine_grid_order(s.get(), &rules, c->slot, t.order, 0), t.status);
        // The check reads fields that only a successful initialisation fills, so it is tied to the
        // rows that expect status 0.
        if (t.status == 0 && t.check) t.check(*s, rules);
    }
    EXPECT_EQ(orvane_gp_race_session_init(nullptr, &base, c->slot), 1);
    EXPECT_EQ(orvane_gp_race_session_init(gp_new_session().get(), nullptr, c->slot), 1);
    // Engine classes run from 0 to 2, so 3 is the first one out of range. It gives 2, unlike the
    // null pointers above, which give 1.
    EXPECT_EQ(orvane_gp_race_session_init_engine_grid_order(gp_new_session().get(), &base, c->slot, nullptr, 3), 2);
}

TEST(GpSessionInit, TheFixtureCourseRacesInEveryEngineClassWithoutAllocating) {
    GP_SESSION_COURSE_OR_SKIP(c);
    const orvane_race_rules& rules = *c->course->rules;
    for (uint8_t engine_class = 0; engine_class < 3; ++engine_class) {
        SCOPED_TRACE(engine_class);
        auto s = gp_new_session();
        // Counting begins after gp_new_session, which itself allocates, and ends before the status
        // is asserted. Only the initialiser's own allocations can be counted.
        allocation_count_begin();
        const int status = orvane_gp_race_session_init_engine_grid_order(s.get(), &rules, c->slot, nullptr, engine_class);
        EXPECT_EQ(allocation_count_end(), 0u);
        ASSERT_EQ(status, 0);
        // The class is a plain index into the course's profiles, and the expectations below tie
        // the session's speeds and tables to that one record.
        const orvane_motion_class_profile& profile = rules.class_motion_profiles[engine_class];
        EXPECT_EQ(s->engine_class, engine_class);
        EXPECT_EQ(s->setup.setup.class_motion_profile, profile.profile_head);
        EXPECT_EQ(s->driver.input.input_base_speed_q16, static_cast<int32_t>(profile.top_speed));
        EXPECT_EQ(s->driver_tables.surface_speed_limits, profile.speed_values);
        EXPECT_EQ(s->driver_tables.finished_speed_rows, profile.profile);
        EXPECT_EQ(s->driver_tables.per_character_count, 8u);
        // Classes 0 and 1 take the lower-class forward table; class 2 keeps the tables' own.
        const int16_t* expected = engine_class < 2 ? reinterpret_cast<const int16_t*>(rules.motion_a_row)
                                                   : rules.driver_tables.forward_acceleration;
        // This compares addresses, not contents. The session refers to the table inside the rules,
        // so the rules' data must outlive it.
        EXPECT_EQ(s->driver_tables.forward_acceleration, expected);
        EXPECT_EQ(s->driver_tables.forward_acceleration_count, 16u);
        // Outside Battle both route modes become 2; the start cell is the raster's.
        EXPECT_EQ(s->setup.setup.route_mode, 2u);
        EXPECT_EQ(s->setup.setup.progress_mode, 2u);
        // The start checkpoint is the raw value with its top bit removed: a raw 0x85 would give 5.
        EXPECT_EQ(s->setup.setup.start_checkpoint, s->setup.setup.start_checkpoint_raw & 0x7F);
    }
}

TEST(GpSessionInit, QuickRunOptions) {
    GP_SESSION_COURSE_OR_SKIP(c);
    const orvane_race_rules& rules = *c->course->rules;
    auto s = gp_new_session();
    // The option word is read byte by byte from the low end, so 0x10001 is 1, 0, 1 and shows up in
    // quick_run[0] and quick_run[2]. It gives five laps, keeps the item boxes and removes all
    // coins.
    ASSERT_EQ(orvane_gp_race_session_init_quick_run(s.get(), &rules, c->slot, 1, 0x10001), 0);
    EXPECT_EQ(s->setup.setup.lap_count, 5);
    EXPECT_EQ(s->race_clock.lap_count, 5);
    EXPECT_EQ(s->box_count, rules.item_box_count);
    EXPECT_EQ(s->coin_count, 0u);
    for (const orvane_gp_racer& r : s->roster.racers) EXPECT_EQ(r.coins, 0);
    EXPECT_EQ(s->coins_high_water, 0);
    EXPECT_EQ(s->roster.mode, 0x110);
    EXPECT_EQ(s->quick_run[0], 1);
    EXPECT_EQ(s->quick_run[2], 1);

    // 0x100 sets only the second byte: three laps, no boxes, and the usual 5 coins. The same
    // session is used again, so the call must also replace what the first run left, such as the
    // racers' zero coins.
    ASSERT_EQ(orvane_gp_race_session_init_quick_run(s.get(), &rules, c->slot, 0, 0x100), 0);
    EXPECT_EQ(s->setup.setup.lap_count, 3);
    EXPECT_EQ(s->box_count, 0u);
    EXPECT_EQ(s->roster.racers[3].coins, 5);

    // Refusals: option bytes out of range, and Battle rules.
    auto copy = gp_new_session();
    // A byte copy also carries the padding between members, which gp_same_session compares along
    // with the rest.
    std::memcpy(copy.get(), s.get(), sizeof *s);
    // Each option byte tried here is 0 or 1 when accepted. The value 2 is refused in the lowest
    // byte, and on the next line in the third.
    EXPECT_EQ(orvane_gp_race_session_init_quick_run(s.get(), &rules, c->slot, 0, 2), 1);
    EXPECT_EQ(orvane_gp_race_session_init_quick_run(s.get(), &rules, c->slot, 0, 0x20000), 1);
    // A refused call must not write anything, so a caller can keep using the session it had.
    EXPECT_TRUE(gp_same_session(*s, *copy));
    orvane_race_rules arena = rules;
    make_arena(arena);
    EXPECT_EQ(orvane_gp_race_session_init_quick_run(s.get(), &arena, c->slot, 0, 0), 2);
    EXPECT_TRUE(gp_same_session(*s, *copy));
}

TEST(GpSessionInit, CoreOnlyKeepsTheLocalPlayerBlocks) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto s = gp_new_session();
    // A new session is all zeros, so an initialiser that merely cleared the blocks would go
    // unnoticed. Filling them with 0x5A makes such a write visible.
    std::memset(static_cast<void*>(s->blocks), 0x5A, sizeof s->blocks);
    std::vector<uint8_t> blocks(sizeof s->blocks);
    std::memcpy(blocks.data(), s->blocks, blocks.size());
    // The last argument of 1 asks for the core only, which must leave every byte of the blocks
    // alone.
    ASSERT_EQ(init_engine_grid_order(s.get(), c->course->rules.get(), c->slot, nullptr, 0, 1), 0);
    EXPECT_EQ(std::memcmp(blocks.data(), s->blocks, blocks.size()), 0);
    // The counter-check: the same call with 0 must change the blocks, or the comparison above
    // would prove nothing.
    ASSERT_EQ(init_engine_grid_order(s.get(), c->course->rules.get(), c->slot, nullptr, 0, 0), 0);
    EXPECT_NE(std::memcmp(blocks.data(), s->blocks, blocks.size()), 0);
}

TEST(GpSessionInit, MoreThan64SolidCourseActorsAreRefusedWithTheContactLine) {
    GP_SESSION_COURSE_OR_SKIP(c);
    // Flag value 2 makes an actor count as solid. All the entries are marked, and the counts set
    // further down decide how many of them take part.
    for (orvane_hazard_crab& crab : g_crabs) crab.flags = 2;
    for (orvane_hazard_seagull& gull : g_seagulls) gull.flags = 2;
    const uint64_t props = c->course->rules->actor_lists.prop_count;
    struct row {
        uint64_t solid;
        int status;
    };
    for (const row& r : {row{64, 0}, row{65, 2}}) {
        SCOPED_TRACE(r.solid);
        // Another shallow copy: replacing the list pointers and counts here leaves the shared
        // course as it was.
        orvane_race_rules rules = *c->course->rules;
        rules.actor_lists.props = nullptr;  // only the hazards below are solid
        rules.actor_lists.prop_count = 0;
        rules.actor_lists.crabs = g_crabs;
        rules.actor_lists.crab_count = 32;
        rules.actor_lists.seagulls = g_seagulls;
        // With 32 crabs fixed, the gulls make up the rest: 32 for a total of 64, 33 for 65.
        // Neither list passes 64 by itself, so the refusal must come from the sum.
        rules.actor_lists.seagull_count = r.solid - 32;
        auto s = gp_new_session();
        // Only one capture of stderr can be open at a time, so each pass must fetch its text
        // before the next pass starts another.
        testing::internal::CaptureStderr();
        EXPECT_EQ(orvane_gp_race_session_init(s.get(), &rules, c->slot), r.status);
        const std::string err = testing::internal::GetCapturedStderr();
        // The accepted case must stay silent, since stray output would also be a change in
        // behaviour.
        if (r.status == 0)
            EXPECT_EQ(err, "");
        else
            EXPECT_EQ(err, "course=1 mode=Pallo GP passive course actors exceed 64\n");
    }
    (void)props;
}

TEST(GpSessionTerrain, EachSessionOwnsItsPlane) {
    GP_SESSION_COURSE_OR_SKIP(c);
    const orvane_race_rules& rules = *c->course->rules;
    // The test follows coins[0] to its terrain cell, so the course must have at least one coin.
    ASSERT_GE(rules.coin_count, 1u);
    const orvane_recovered_race& race = *c->course->race;
    // Both course planes are copied before any session exists. The comparisons at the end then
    // catch a write by the initialisers as well as one made through session a.
    std::vector<uint8_t> record_plane(race.terrain_plane, race.terrain_plane + sizeof race.terrain_plane);
    const uint64_t pristine_size = rules.driver_tables.cell_replacement_size;
    std::vector<uint8_t> pristine(race.terrain_plane_in_use, race.terrain_plane_in_use + pristine_size);

    auto a = gp_new_session();
    auto b = gp_new_session();
    ASSERT_EQ(orvane_gp_race_session_init(a.get(), &rules, c->slot), 0);
    ASSERT_EQ(orvane_gp_race_session_init(b.get(), &rules, c->slot), 0);
    uint64_t cell = 0;
    // Turns the coin's Q16 position into an index into the plane and returns 1 on success. The
    // index holds for both sessions because they are built from the same rules.
    ASSERT_EQ(coin_terrain_cell(&a->driver_tables, rules.coins[0].x_q16, rules.coins[0].y_q16, &cell), 1);
    // The tables in the rules describe the course's plane. The initialiser must redirect both
    // pointers to the session's copy, or collecting a coin would alter the course for everyone.
    ASSERT_EQ(a->driver_tables.terrain_grid, &a->terrain.grid);
    ASSERT_EQ(a->driver_tables.cell_replacement, a->terrain.cells);
    EXPECT_EQ(a->terrain.cells[cell], 0xC0);
    EXPECT_EQ(a->runtime.terrain_plane_owned, 0);  // the runtime uses the session's plane

    a->driver_tables.terrain_grid->data[cell] = 0xC1;  // the coin collected in session a
    EXPECT_EQ(b->terrain.cells[cell], 0xC0);
    EXPECT_EQ(std::memcmp(pristine.data(), race.terrain_plane_in_use, pristine_size), 0);
    EXPECT_EQ(std::memcmp(record_plane.data(), race.terrain_plane, record_plane.size()), 0);

    // Initialising again must bring back the coin collected above. The loop covers the other coins
    // too, as a partial restore could miss some.
    ASSERT_EQ(orvane_gp_race_session_init(a.get(), &rules, c->slot), 0);
    for (uint64_t i = 0; i < a->coin_count; ++i) {
        ASSERT_EQ(coin_terrain_cell(&a->driver_tables, rules.coins[i].x_q16, rules.coins[i].y_q16, &cell), 1);
        EXPECT_EQ(a->terrain.cells[cell], 0xC0) << i;
    }
}
