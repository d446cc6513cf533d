// The 3D race session on the fixture ring: set-up and its refusals, refused ticks that leave the
// race as it was, the VS end rule with same-tick finishers, result times, a whole Grand Prix with
// items and actors run twice, and a Battle of pilots with its checksum.
#include "race3d/race_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "race3d/route_aid.h"
#include "support/course3d_ring.h"
#include "support/item_test_rules.h"
#include "support/mesh_time_trial_actors.h"

namespace {

using reports_t = uint8_t[ORVANE_MESH_RACE_RACERS][ORVANE_MESH_RACE_REPORT];

std::unique_ptr<orvane_mesh_race> new_race() { return std::make_unique<orvane_mesh_race>(); }

// The committed race: everything but the tick's scratch.
std::vector<uint8_t> committed(const orvane_mesh_race& r) {
    std::vector<uint8_t> bytes(sizeof(orvane_mesh_race_core) + sizeof(orvane_mesh_race_worlds));
    std::memcpy(bytes.data(), static_cast<const orvane_mesh_race_core*>(&r), sizeof(orvane_mesh_race_core));
    std::memcpy(bytes.data() + sizeof(orvane_mesh_race_core), &r.worlds, sizeof r.worlds);
    return bytes;
}

uint32_t word(const orvane_mesh_drive_input& d) {
    return static_cast<uint32_t>(static_cast<uint16_t>(d.steering)) | (uint32_t{d.buttons} << 16);
}

// The input of human i from its own computer driver.
uint32_t cpu_word(orvane_mesh_cpu& cpu, const orvane_mesh_race& race, uint32_t i) {
    const orvane_mesh_racer view = orvane_mesh_race_view(race, i);
    orvane_mesh_drive_input d{};
    EXPECT_EQ(orvane_mesh_cpu_input(&cpu, &view, &d, nullptr, 0), 0);
    return word(d);
}

int tick(orvane_mesh_race& race, const uint32_t* inputs, const orvane_course_3d_item_input* items = nullptr,
         std::string* text = nullptr) {
    reports_t reports;
    char message[256] = "";
    const int status = orvane_mesh_race_tick_items(&race, inputs, items, reports, message, sizeof message);
    if (text != nullptr) *text = message;
    return status;
}

TEST(MeshRace, SetupRefusesModesFieldsAndDuplicateGrids) {
    auto ring = course3d_ring();
    ASSERT_TRUE(ring->opened);
    const int32_t duplicate[8] = {0, 1, 1, 3, 4, 5, 6, 7};
    struct refusal {
        uint32_t mode, humans, racers;
        const int32_t* grid;
        const char* text;
    };
    const refusal cases[] = {
        {2, 1, 2, nullptr, "racer=0: invalid state/profile/mesh (mode/field setup)"},
        {1, 1, 7, nullptr, "racer=0: invalid state/profile/mesh (mode/field setup)"},
        {4, 2, 8, nullptr, "racer=0: invalid state/profile/mesh (mode/field setup)"},
        {8, 5, 5, nullptr, "racer=0: invalid state/profile/mesh (mode/field setup)"},
        {8, 2, 3, nullptr, "racer=0: invalid state/profile/mesh (mode/field setup)"},
        {16, 5, 8, nullptr, "racer=0: invalid state/profile/mesh (mode/field setup)"},
        {1, 1, 8, duplicate, "racer=2: invalid state/profile/mesh (duplicate grid)"},
    };
    auto race = new_race();
    race->tick = 77;
    for (const refusal& c : cases) {
        char message[256] = "";
        EXPECT_NE(orvane_mesh_race_init_mode(race.get(), &ring->course, &ring->rules, c.mode, c.humans, c.racers,
                                             c.grid, message, sizeof message),
                  0);
        EXPECT_EQ(std::string(message), std::string("3D race mode=0 course=0 tick=0 ") + c.text);
        EXPECT_EQ(race->tick, 77u);
    }
}

TEST(MeshRace, SetupPlacesRacersOnTheirGridRows) {
    auto ring = course3d_ring();
    ASSERT_TRUE(ring->opened);
    auto race = new_race();
    const int32_t grid[8] = {7, 6, 5, 4, 3, 2, 1, 0};
    char message[256] = "x";
    ASSERT_EQ(orvane_mesh_race_init_mode(race.get(), &ring->course, &ring->rules, orvane_mesh_mode_gp, 1, 8, grid,
                                         message, sizeof message),
              0)
        << message;
    EXPECT_STREQ(message, "");
    orvane_course_3d_grid_info slot{};
    ASSERT_EQ(orvane_course_3d_grid(&ring->course, 7, &slot), 1);
    EXPECT_EQ(race->racers[0].kart.position.x, slot.position[0]);
    EXPECT_EQ(race->racers[0].kart.position.y, slot.position[1]);
    EXPECT_EQ(race->lap_stages, 4u);  // the ring's four gates carry stages 0..3
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(race->grid[i], grid[i]);
        EXPECT_EQ(race->standings_order[i], i);
        EXPECT_EQ(race->standings_rank[i], i + 1);
        EXPECT_EQ(race->finish_order[i], ORVANE_MESH_RACE_NO_PLACE);
    }
    // Rules bind only before the first tick.
    EXPECT_EQ(orvane_mesh_race_set_racer_rules(race.get(), 3, &ring->rules, nullptr, 0), 0);
    EXPECT_EQ(race->racer_rules[3], &ring->rules);
    EXPECT_EQ(orvane_mesh_race_set_racer_rules(race.get(), 3, nullptr, nullptr, 0), 0);
    EXPECT_EQ(race->racer_rules[3], nullptr);
    EXPECT_NE(orvane_mesh_race_set_racer_rules(race.get(), 8, &ring->rules, message, sizeof message), 0);
    EXPECT_STREQ(message, "3D race mode=1 course=300 tick=0 racer=8: invalid state/profile/mesh (driver profile)");
    race->tick = 1;
    EXPECT_NE(orvane_mesh_race_set_racer_rules(race.get(), 3, &ring->rules, nullptr, 0), 0);
}

// Refused ticks leave the committed race byte for byte and write no report.
TEST(MeshRace, RefusedTicksLeaveTheRaceAsItWas) {
    auto ring = course3d_ring();
    ASSERT_TRUE(ring->opened);
    auto race = new_race();
    ASSERT_EQ(orvane_mesh_race_init(race.get(), &ring->course, &ring->rules, 2, nullptr, nullptr, 0), 0);
    const orvane_mesh_item_rules items = test_item_rules();
    ASSERT_EQ(orvane_mesh_race_enable_items(race.get(), &items, 5, nullptr, 0), 0);
    struct refusal {
        uint32_t inputs[2];
        orvane_course_3d_item_input item[2];
        const char* text;
    };
    const refusal cases[] = {
        {{1u << 24, 0}, {}, "3D race mode=8 course=300 tick=0 racer=0: invalid state/profile/mesh (input)"},
        {{0, 16u << 16}, {}, "3D race mode=8 course=300 tick=0 racer=1: invalid state/profile/mesh (input)"},
        {{0, 0}, {{0, 0, 0, 0}, {0, 2, 0, 0}}, "3D race mode=8 course=300 tick=0 racer=1: invalid state/profile/mesh (input)"},
    };
    const std::vector<uint8_t> before = committed(*race);
    for (const refusal& c : cases) {
        reports_t reports;
        std::memset(reports, 0xAB, sizeof reports);
        char message[256] = "";
        EXPECT_EQ(orvane_mesh_race_tick_items(race.get(), c.inputs, c.item, reports, message, sizeof message), 1);
        EXPECT_STREQ(message, c.text);
        EXPECT_EQ(committed(*race), before);
        EXPECT_EQ(reports[0][0], 0xAB);
    }
    // An item use that runs out of actor serials is the item world's budget: status 3.
    const uint32_t idle[2] = {0, 0};
    for (uint32_t t = 0; t <= orvane_mesh_countdown_ticks; ++t) ASSERT_EQ(tick(*race, idle), 0);
    race->worlds.items.inventory.slots[0].held = 4096;
    race->worlds.items.inventory.slots[0].last_drawn = 4096;
    race->worlds.items.serial = 0xFFFFFFFFu;
    const std::vector<uint8_t> armed = committed(*race);
    const orvane_course_3d_item_input use[2] = {{1, 0, 0, 0}, {}};
    std::string text;
    EXPECT_EQ(tick(*race, idle, use, &text), 3) << text;
    EXPECT_EQ(committed(*race), armed);
}

TEST(MeshRace, CourseDeclaringCoinsNeedsItsActors) {
    auto ring = course3d_ring([](c3d_course& c) { c.add_meta_property("tova:coin-rules", 0, 1); });
    ASSERT_TRUE(ring->opened);
    auto race = new_race();
    ASSERT_EQ(orvane_mesh_race_init(race.get(), &ring->course, &ring->rules, 2, nullptr, nullptr, 0), 0);
    const uint32_t idle[2] = {0, 0};
    for (int t = 0; t < 3; ++t) {
        std::string text;
        EXPECT_EQ(tick(*race, idle, nullptr, &text), 2);
        EXPECT_EQ(text,
                  "3D race mode=8 course=300 tick=0 racer=0: unsupported mesh feature "
                  "(declared source actor owner not enabled)");
    }
    EXPECT_EQ(race->tick, 0u);
}

// Drives a three-racer VS until racer 0's next tick would finish; racer 2 never moves.
std::unique_ptr<orvane_mesh_race> vs_before_finish(const course3d_ring_under_test& ring,
                                                   const orvane_mesh_item_rules& items, orvane_mesh_cpu cpu[2]) {
    auto race = new_race();
    EXPECT_EQ(orvane_mesh_race_init(race.get(), &ring.course, &ring.rules, 3, nullptr, nullptr, 0), 0);
    EXPECT_EQ(orvane_mesh_race_enable_items(race.get(), &items, 5, nullptr, 0), 0);
    for (uint32_t i = 0; i < 2; ++i) {
        const orvane_mesh_racer view = orvane_mesh_race_view(*race, i);
        EXPECT_EQ(orvane_mesh_cpu_init(&cpu[i], &view, -1, nullptr, 0), 0);
    }
    auto trial = new_race();
    for (uint32_t t = 0; t < 4000; ++t) {
        // Only a racer on the last stage can finish this tick: try the tick on a copy then.
        const bool last = race->racers[0].stage + 1 == race->lap_stages;
        orvane_mesh_cpu probe = cpu[0];
        const uint32_t in[3] = {cpu_word(probe, *race, 0), 0, 0};
        if (last) {
            static_cast<orvane_mesh_race_core&>(*trial) = *race;
            trial->worlds = race->worlds;
        }
        std::string text;
        if (last && tick(*trial, in, nullptr, &text) != 0) break;
        if (last && trial->racers[0].phase == orvane_mesh_phase_finished) return race;
        const uint32_t both[3] = {cpu_word(cpu[0], *race, 0), cpu_word(cpu[1], *race, 1), 0};
        if (tick(*race, both, nullptr, &text) != 0) {
            ADD_FAILURE() << text;
            return race;
        }
    }
    ADD_FAILURE() << "racer 0 did not reach the line";
    return race;
}

// Racer 1 is put beside racer 0 on the finish line's axis (2.5 m towards the gate's centre) with
// the same state, so both cross the line in the same tick; with `ahead` it also starts half of
// racer 0's way to the line further on, so it crosses earlier in the move.
TEST(MeshRace, VsEndsWhenAllButOneFinishedAndOrdersSameTickFinishers) {
    auto ring = course3d_ring([](c3d_course& c) {
        course3d_ring_crossing_route(c);
        c.set_word("META", 0, 4, 1);
    });
    ASSERT_TRUE(ring->opened);
    orvane_course_3d_checkpoint_info line{};
    for (uint32_t g = 0; g < 4; ++g)
        if (orvane_course_3d_checkpoint(&ring->course, g, &line) == 1 && (line.flags & 1u) != 0) break;
    ASSERT_NE(line.flags & 1u, 0u);
    struct both_finish {
        bool ahead;
        uint8_t order[3];
    };
    orvane_mesh_cpu start_cpu[2];
    const orvane_mesh_item_rules items = test_item_rules();
    const auto start = vs_before_finish(*ring, items, start_cpu);
    ASSERT_EQ(start->over, 0);
    for (const both_finish& c : {both_finish{false, {0, 1, 2}}, both_finish{true, {1, 0, 2}}}) {
        orvane_mesh_cpu cpu[2] = {start_cpu[0], start_cpu[1]};
        auto race = std::make_unique<orvane_mesh_race>(*start);
        orvane_mesh_time_trial& r1 = race->racers[1];
        r1 = race->racers[0];
        int32_t* p[3] = {&r1.kart.position.x, &r1.kart.position.y, &r1.kart.position.z};
        int64_t lateral = 0, before = 0;
        for (int k = 0; k < 3; ++k) {
            lateral += (int64_t{*p[k]} - line.centre[k]) * line.axis[k];
            before += (int64_t{line.centre[k]} - *p[k]) * line.normal[k];
        }
        const int64_t side = lateral > 0 ? -5 * 0x8000 : 5 * 0x8000;
        for (int k = 0; k < 3; ++k) {
            int64_t shift = side * line.axis[k] >> 30;
            if (c.ahead) shift += (before / 2 >> 30) * line.normal[k] >> 30;
            *p[k] += static_cast<int32_t>(shift);
            r1.previous_position[k] += static_cast<int32_t>(shift);
        }
        const uint32_t w0 = cpu_word(cpu[0], *race, 0);
        const uint32_t in[3] = {w0, w0, 0};
        ASSERT_EQ(tick(*race, in), 0);
        EXPECT_EQ(race->over, 1);
        EXPECT_EQ(race->finished_count, 3u);
        for (uint32_t k2 = 0; k2 < 3; ++k2) {
            EXPECT_EQ(race->finish_order[k2], c.order[k2]) << "ahead " << c.ahead << " place " << k2;
            EXPECT_EQ(race->finish_rank[c.order[k2]], k2 + 1);
        }
        EXPECT_EQ(race->placed_at_end[2], 1);
        EXPECT_EQ(race->placed_at_end[0] + race->placed_at_end[1], 0);
        uint32_t ticks = 9, estimated = 9;
        ASSERT_EQ(orvane_mesh_race_result_ticks(race.get(), 2, &ticks, &estimated), 1);
        EXPECT_EQ(ticks, 0u);
        EXPECT_EQ(estimated, 0u);
        ASSERT_EQ(orvane_mesh_race_result_ticks(race.get(), 0, &ticks, &estimated), 1);
        EXPECT_EQ(ticks, race->racers[0].finish_ticks);
        EXPECT_NE(ticks, 0u);

        // An over race keeps its tick and zeroes every report.
        const uint32_t tick_before = race->tick;
        reports_t reports;
        std::memset(reports, 0xAB, sizeof reports);
        ASSERT_EQ(orvane_mesh_race_tick(race.get(), in, reports, nullptr, 0), 0);
        EXPECT_EQ(race->tick, tick_before);
        for (uint32_t i = 0; i < 3; ++i)
            for (uint32_t b = 0; b < ORVANE_MESH_RACE_REPORT; ++b) EXPECT_EQ(reports[i][b], 0);
    }
}

// An unfinished racer at half the race's progress with 4,000 run ticks, racer 0 done in 6,000.
TEST(MeshRace, ResultTicksEstimateUnfinishedRacersFromProgress) {
    auto ring = course3d_ring();
    ASSERT_TRUE(ring->opened);
    orvane_course_3d_meta_info meta{};
    ASSERT_EQ(orvane_course_3d_meta(&ring->course, &meta), 1);
    auto race = new_race();
    ASSERT_EQ(orvane_mesh_race_init_mode(race.get(), &ring->course, &ring->rules, orvane_mesh_mode_gp, 1, 8, nullptr,
                                         nullptr, 0),
              0);
    uint32_t ticks = 0, estimated = 0;
    EXPECT_EQ(orvane_mesh_race_result_ticks(race.get(), 0, &ticks, &estimated), 0);  // not over
    // The gate halfway round: laps x stages + stage = half of laps x 4.
    const uint32_t half = meta.laps * race->lap_stages / 2;
    uint32_t gate = UINT32_MAX;
    for (uint32_t g = 0; g < 8 && gate == UINT32_MAX; ++g) {
        orvane_course_3d_checkpoint_info info{};
        if (orvane_course_3d_checkpoint(&ring->course, g, &info) == 1 && info.lap_stage == half % race->lap_stages)
            gate = g;
    }
    ASSERT_NE(gate, UINT32_MAX);
    orvane_course_3d_checkpoint_info info{};
    ASSERT_EQ(orvane_course_3d_checkpoint(&ring->course, gate, &info), 1);
    orvane_mesh_time_trial& r3 = race->racers[3];
    r3.phase = orvane_mesh_phase_racing;
    r3.laps = half / race->lap_stages;
    r3.stage = half % race->lap_stages;
    r3.checkpoint = static_cast<int32_t>(gate);
    r3.kart.position = {info.centre[0], info.centre[1], info.centre[2]};
    r3.run_ticks = 4000;
    race->racers[0].phase = orvane_mesh_phase_finished;
    race->racers[0].finish_ticks = race->racers[0].run_ticks = 6000;
    race->finish_rank[0] = 1;
    race->finish_rank[3] = 2;
    race->over = 1;
    ASSERT_EQ(orvane_mesh_race_result_ticks(race.get(), 3, &ticks, &estimated), 1);
    EXPECT_EQ(ticks, 7000u);
    EXPECT_EQ(estimated, 1u);
    ASSERT_EQ(orvane_mesh_race_result_ticks(race.get(), 0, &ticks, &estimated), 1);
    EXPECT_EQ(ticks, 6000u);
    EXPECT_EQ(estimated, 0u);
    EXPECT_EQ(orvane_mesh_race_result_ticks(race.get(), 8, &ticks, &estimated), 0);
}

// A Grand Prix on the ring with items, every actor family and a sky: racer 0 driven by the route
// aid, seven computer racers. Returns the committed race after the end.
std::unique_ptr<orvane_mesh_race> grand_prix(const mesh_tt_v3_course& c, std::vector<uint8_t>* standings_at_finish) {
    auto race = new_race();
    char message[256] = "";
    EXPECT_EQ(orvane_mesh_race_init_mode(race.get(), &c.ring->course, &c.rules, orvane_mesh_mode_gp, 1, 8, nullptr,
                                         message, sizeof message),
              0)
        << message;
    race->collision_mesh = c.config.collision_mesh;
    EXPECT_EQ(orvane_mesh_race_enable_items(race.get(), &c.item_rules, 11, message, sizeof message), 0) << message;
    EXPECT_EQ(orvane_mesh_race_enable_actors(race.get(), c.actors_config.get(), message, sizeof message), 0) << message;
    for (uint32_t t = 0; t < 6000 && race->over == 0; ++t) {
        const orvane_mesh_racer view = orvane_mesh_race_view(*race, 0);
        orvane_mesh_drive_input d{};
        EXPECT_EQ(orvane_mesh_time_trial_pilot(&view, &d, message, sizeof message), 0) << message;
        const uint32_t in[8] = {word(d)};
        const orvane_course_3d_item_input use[1] = {{static_cast<uint8_t>(t % 89 == 0), 0, 0, 0}};
        std::string text;
        const int status = tick(*race, in, use, &text);
        EXPECT_EQ(status, 0) << text;
        if (status != 0) break;
        if (race->over != 0) {
            standings_at_finish->assign(race->standings_order, race->standings_order + 8);
        }
    }
    return race;
}

TEST(MeshRace, GrandPrixWithItemsAndActorsEndsAtThePlayersFinishTheSameTwice) {
    auto c = mesh_tt_v3_open(0, true, true);
    ASSERT_TRUE(c->opened) << c->message;
    std::vector<uint8_t> standings;
    auto first = grand_prix(*c, &standings);
    ASSERT_EQ(first->over, 1);
    EXPECT_EQ(first->racers[0].phase, orvane_mesh_phase_finished);
    uint32_t seen = 0;
    for (uint32_t k = 0; k < 8; ++k) {
        ASSERT_LT(first->finish_order[k], 8);
        seen |= 1u << first->finish_order[k];
        EXPECT_EQ(first->finish_order[k], standings[k]);
        EXPECT_EQ(first->finish_rank[first->finish_order[k]], k + 1);
    }
    EXPECT_EQ(seen, 0xFFu);
    EXPECT_GT(first->worlds.actor_world.tick, 1000u);
    uint32_t ticks = 0, estimated = 0;
    ASSERT_EQ(orvane_mesh_race_result_ticks(first.get(), 0, &ticks, &estimated), 1);
    EXPECT_EQ(ticks, first->racers[0].finish_ticks);
    std::vector<uint8_t> again;
    auto second = grand_prix(*c, &again);
    EXPECT_EQ(committed(*first), committed(*second));
}

// A race takes as checked the worlds its last committed racing tick left, at the ticks it left
// them: that changes nothing it computes. A second race whose mark is cleared before every tick,
// so that every tick checks its worlds, ticks byte for byte the same; and worlds damaged between
// ticks at another tick are checked and refused with the race as it was.
TEST(MeshRace, WorldsTakenAsCheckedTickTheSameAsWorldsCheckedAgain) {
    auto c = mesh_tt_v3_open(0, true, true);
    ASSERT_TRUE(c->opened) << c->message;
    std::unique_ptr<orvane_mesh_race> races[2] = {new_race(), new_race()};
    char message[256] = "";
    for (auto& race : races) {
        ASSERT_EQ(orvane_mesh_race_init_mode(race.get(), &c->ring->course, &c->rules, orvane_mesh_mode_gp, 1, 8,
                                             nullptr, message, sizeof message),
                  0)
            << message;
        race->collision_mesh = c->config.collision_mesh;
        ASSERT_EQ(orvane_mesh_race_enable_items(race.get(), &c->item_rules, 11, message, sizeof message), 0) << message;
        ASSERT_EQ(orvane_mesh_race_enable_actors(race.get(), c->actors_config.get(), message, sizeof message), 0)
            << message;
    }
    uint32_t taken = 0;
    for (uint32_t t = 0; t < 1500 && races[0]->over == 0; ++t) {
        const orvane_mesh_racer view = orvane_mesh_race_view(*races[0], 0);
        orvane_mesh_drive_input d{};
        ASSERT_EQ(orvane_mesh_time_trial_pilot(&view, &d, message, sizeof message), 0) << message;
        const uint32_t in[8] = {word(d)};
        const orvane_course_3d_item_input use[1] = {{static_cast<uint8_t>(t % 89 == 0), 0, 0, 0}};
        taken += races[0]->worlds_checked;
        races[1]->worlds_checked = 0;
        std::string text;
        ASSERT_EQ(tick(*races[0], in, use, &text), 0) << text;
        ASSERT_EQ(tick(*races[1], in, use, &text), 0) << text;
        ASSERT_EQ(committed(*races[0]), committed(*races[1])) << "tick " << t;
    }
    EXPECT_GT(taken, 1000u);
    EXPECT_GT(races[0]->worlds.items.tick, 1000u);

    const struct {
        const char* what;
        void (*damage)(orvane_mesh_race_worlds&);
        const char* line;
    } cases[] = {
        {"a cooldown past the boxes",
         [](orvane_mesh_race_worlds& w) { w.items.boxes.cooldowns[w.items.boxes.box_count] = 1; }, "box collection"},
        {"an actor victim", [](orvane_mesh_race_worlds& w) { w.actor_world.victims[0] = 9; }, "invalid world/tick"},
    };
    for (const auto& k : cases) {
        auto race = std::make_unique<orvane_mesh_race>(*races[0]);
        ASSERT_EQ(race->worlds_checked, 1) << k.what;
        k.damage(race->worlds);
        race->worlds.items.tick += 1;
        race->worlds.actor_world.tick += 1;
        const std::vector<uint8_t> before = committed(*race);
        const uint32_t in[8] = {};
        std::string text;
        EXPECT_NE(tick(*race, in, nullptr, &text), 0) << k.what;
        EXPECT_NE(text.find(k.line), std::string::npos) << k.what << ": " << text;
        EXPECT_EQ(committed(*race), before) << k.what;
    }
}

// The race checks every racer's rules once at a tick's entry and its steps take them as checked:
// rules damaged between ticks are refused there with the race as it was.
TEST(MeshRace, RulesDamagedBetweenTicksAreRefusedAtTheEntry) {
    auto c = mesh_tt_v3_open(0, true, true);
    ASSERT_TRUE(c->opened) << c->message;
    for (const bool own : {false, true}) {
        SCOPED_TRACE(own ? "a racer's own rules" : "the race's rules");
        orvane_mesh_kart_rules rules = c->rules, racer_rules = c->rules;
        auto race = new_race();
        char message[256] = "";
        ASSERT_EQ(orvane_mesh_race_init_mode(race.get(), &c->ring->course, &rules, orvane_mesh_mode_gp, 1, 8, nullptr,
                                             message, sizeof message),
                  0)
            << message;
        race->collision_mesh = c->config.collision_mesh;
        ASSERT_EQ(orvane_mesh_race_enable_items(race.get(), &c->item_rules, 11, message, sizeof message), 0) << message;
        ASSERT_EQ(orvane_mesh_race_enable_actors(race.get(), c->actors_config.get(), message, sizeof message), 0)
            << message;
        ASSERT_EQ(orvane_mesh_race_set_racer_rules(race.get(), 3, &racer_rules, message, sizeof message), 0)
            << message;
        const uint32_t in[8] = {1u << 16};
        for (uint32_t t = 0; t < 400; ++t) {
            std::string text;
            ASSERT_EQ(tick(*race, in, nullptr, &text), 0) << text;
        }
        ASSERT_EQ(race->racers[3].phase, orvane_mesh_phase_racing);
        (own ? racer_rules : rules).top_speed = 0;
        const std::vector<uint8_t> before = committed(*race);
        std::string text;
        EXPECT_EQ(tick(*race, in, nullptr, &text), 1);
        EXPECT_EQ(text, own ? "3D race mode=1 course=300 tick=400 racer=3: invalid state/profile/mesh "
                              "(driver profile rebind)"
                            : "3D race mode=1 course=300 tick=400 racer=0: invalid state/profile/mesh "
                              "(unprepared world)");
        EXPECT_EQ(committed(*race), before);
    }
}

course3d_fixture_options battle_arena() {
    course3d_fixture_options o;
    o.battle_arena = true;
    return o;
}

// The checksum of a fresh two-racer Battle without items: pins the start value, the three
// multipliers and the order of the fields.
TEST(MeshRace, BattleChecksumOfAHandBuiltRace) {
    auto ring = course3d_ring({}, 0, battle_arena());
    ASSERT_TRUE(ring->opened);
    auto race = new_race();
    ASSERT_EQ(orvane_mesh_race_init_mode(race.get(), &ring->course, &ring->rules, orvane_mesh_mode_battle, 1, 2,
                                         nullptr, nullptr, 0),
              0);
    EXPECT_EQ(orvane_mesh_race_battle_checksum(race.get()), 0x1780b555a6e860bull);
    const uint64_t fresh = orvane_mesh_race_battle_checksum(race.get());
    race->battle.hit[1] = ORVANE_MESH_BATTLE_HIT_COOLDOWN;
    EXPECT_NE(orvane_mesh_race_battle_checksum(race.get()), fresh);
    race->battle.hit[1] = 0;
    race->respawn_wait[1] = 1;
    EXPECT_NE(orvane_mesh_race_battle_checksum(race.get()), fresh);
    race->mode = orvane_mesh_mode_vs;
    EXPECT_EQ(orvane_mesh_race_battle_checksum(race.get()), 0u);
}

// A four-racer Battle, racer 0 and the three computer racers all driven by the pilot: it ends
// with one racer keeping balloons, and the checksum after every tick is the same in two runs.
std::vector<uint64_t> battle_of_pilots(const course3d_ring_under_test& ring, const orvane_mesh* mesh,
                                       const orvane_mesh_item_rules& items, std::unique_ptr<orvane_mesh_race>& race) {
    race = new_race();
    char message[256] = "";
    EXPECT_EQ(orvane_mesh_race_init_mode(race.get(), &ring.course, &ring.rules, orvane_mesh_mode_battle, 1, 4, nullptr,
                                         message, sizeof message),
              0)
        << message;
    race->collision_mesh = mesh;
    EXPECT_EQ(orvane_mesh_race_enable_items(race.get(), &items, 21, message, sizeof message), 0) << message;
    // One balloon each keeps the run short.
    race->battle.starting_balloons = 1;
    for (uint32_t i = 0; i < 4; ++i) race->battle.balloons[i] = 1;
    std::vector<uint64_t> sums;
    for (uint32_t t = 0; t < 20000 && race->over == 0; ++t) {
        uint32_t in[4] = {};
        orvane_course_3d_item_input item[1] = {};
        EXPECT_EQ(orvane_mesh_battle_pilot(race.get(), 0, &in[0], &item[0], message, sizeof message), 0) << message;
        std::string text;
        const int status = tick(*race, in, item, &text);
        EXPECT_EQ(status, 0) << text;
        if (status != 0) break;
        sums.push_back(orvane_mesh_race_battle_checksum(race.get()));
    }
    return sums;
}

TEST(MeshRace, BattleOfPilotsEndsWithOneSurvivorTheSameTwice) {
    auto ring = course3d_ring({}, 0, battle_arena());
    ASSERT_TRUE(ring->opened);
    const orvane_mesh_item_rules items = test_item_rules();
    std::unique_ptr<orvane_mesh_collision_index, mesh_tt_index_closer> index(
        orvane_mesh_collision_index_create(&ring->course, nullptr, 0));
    ASSERT_NE(index, nullptr);
    const orvane_mesh* mesh = orvane_mesh_collision_index_course(index.get());
    std::unique_ptr<orvane_mesh_race> first, second;
    const std::vector<uint64_t> a = battle_of_pilots(*ring, mesh, items, first);
    ASSERT_EQ(first->over, 1);
    uint32_t alive = 0;
    for (uint32_t i = 0; i < 4; ++i) alive += first->battle.balloons[i] != 0;
    EXPECT_EQ(alive, 1u);
    EXPECT_NE(first->battle.balloons[first->finish_order[0]], 0);
    EXPECT_EQ(first->finished_count, 4u);
    const std::vector<uint64_t> b = battle_of_pilots(*ring, mesh, items, second);
    EXPECT_EQ(a, b);
    EXPECT_EQ(committed(*first), committed(*second));
    RecordProperty("ticks", static_cast<int>(a.size()));
}

}  // namespace
