// Item boxes and the roulettes of the player and the CPU racers, on fixture.pack's course.
#include <gtest/gtest.h>

#include "gp_session_kit.h"
#include "gp2d/gp_items.h"
#include "gp2d/gp_roster_items.h"
#include "gp2d/gp_session.h"
#include "support/fixture_pack.h"

namespace {

// These tests cover how karts take item boxes, how boxes come back and how the roulettes of the
// player and the CPU racers settle. Each session starts from the course rules, or from a Battle
// variant of them, with all karts moved 1024 pixels off to the negative side on both axes, so a
// box is touched just where a test arranges it. A box taken by a racer with an empty slot sets
// that slot spinning, and the two roulette steps then advance it until an item is drawn. All draws
// share the session's item generator, so the tests watch its state to see when one happened.
std::unique_ptr<orvane_gp_race_session> ready_session(gp_session_course* c, bool arena = false) {
    orvane_race_rules rules = *c->course->rules;
    if (arena) {
        rules.setup.route_mode = 3;
        rules.setup.progress_mode = 3;
        rules.setup.lap_count = 0;
        rules.start_grid_count = 4;
    }
    auto s = gp_new_session();
    EXPECT_EQ(orvane_gp_race_session_init(s.get(), &rules, c->slot), 0);
    // Every kart far from every box unless a test puts it there.
    for (orvane_gp_racer& r : s->roster.racers) r.position_x_q16 = r.position_y_q16 = -0x4000000;
    return s;
}

// The offset is in 16.16 pixels along x, so 0x90000 places the kart 9 pixels to the side, level
// with the box.
void put_on_box(orvane_gp_racer& r, const orvane_gp_item_box_state& box, int32_t dx = 0) {
    r.position_x_q16 = box.box.x_q16 + dx;
    r.position_y_q16 = box.box.y_q16;
}

// Unsigned arithmetic wraps at 32 bits, as the expected states need. State 0 gives 12345, for
// example.
uint32_t lcg(uint32_t state) { return state * 1103515245u + 12345u; }

}  // namespace

TEST(GpSessionBoxes, TheLowerIndexTakesABoxAndOneBoxGoesPerTick) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto s = ready_session(c);
    ASSERT_GE(s->box_count, 2u);
    ASSERT_NE(s->class_item_odds, nullptr);
    put_on_box(s->roster.racers[2], s->boxes[0], 0x90000);  // 9 pixels off: still touching
    put_on_box(s->roster.racers[1], s->boxes[0]);
    put_on_box(s->roster.racers[3], s->boxes[1]);
    // A second argument of 1 tests a player position, as the next test does; with 0 the CPU racers
    // are the takers here.
    ASSERT_EQ(tick_item_boxes(s.get(), 0, 0, 0), 1);
    EXPECT_EQ(s->boxes[0].active, 0);
    // The count starts at its full 50 on the tick of the taking and first drops on the next one,
    // hence the 49 below.
    EXPECT_EQ(s->boxes[0].respawn, 50);
    EXPECT_EQ(s->roster.racers[1].item_slot.spinning, 1);
    EXPECT_EQ(s->roster.racers[2].item_slot.spinning, 0);
    EXPECT_EQ(s->boxes[1].active, 1);
    EXPECT_EQ(s->roster.racers[3].item_slot.spinning, 0);
    EXPECT_EQ(s->boxes_taken, 1u);
    EXPECT_EQ(s->cpu_boxes_taken, 1u);
    EXPECT_EQ(s->event_count, 0);  // CPU racers make no sound
    // Racers 1 and 2 still stand on box 0, but it is inactive now, so this tick's single taking
    // goes to racer 3.
    ASSERT_EQ(tick_item_boxes(s.get(), 0, 0, 0), 1);
    EXPECT_EQ(s->boxes[1].active, 0);
    EXPECT_EQ(s->roster.racers[3].item_slot.spinning, 1);
    EXPECT_EQ(s->boxes[0].respawn, 49);
    // 11 pixels off misses.
    auto t = ready_session(c);
    put_on_box(t->roster.racers[1], t->boxes[0], 0xB0000);
    ASSERT_EQ(tick_item_boxes(t.get(), 0, 0, 0), 1);
    EXPECT_EQ(t->boxes[0].active, 1);
}

TEST(GpSessionBoxes, AHeldItemKeepsItsSlotAndTheBoxReturnsAfter50Ticks) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto s = ready_session(c);
    s->runtime.session.phase = ORVANE_RACE_PHASE_RACING;
    orvane_gp_racer& player = s->roster.racers[0];
    // A nonzero item means the slot is occupied: the box is still used up and sounds, but no
    // roulette starts.
    player.item_slot.item = 0x1005;
    const orvane_gp_item_slot slot = player.item_slot;
    ASSERT_EQ(tick_item_boxes(s.get(), 1, s->boxes[0].box.x_q16, s->boxes[0].box.y_q16), 1);
    EXPECT_EQ(player.item_slot.item, slot.item);
    EXPECT_EQ(player.item_slot.spinning, 0);
    EXPECT_EQ(s->boxes[0].active, 0);
    EXPECT_EQ(s->driving_quality.event_36, 1);
    ASSERT_EQ(s->event_count, 1);
    EXPECT_EQ(s->events[0].sound, 121);
    EXPECT_EQ(s->events[0].kind, 6);
    // These 49 ticks bring the count from 50 to 1, so the box is still away; the next tick brings
    // it back. With no kart near, it is not taken again at once.
    for (int tick = 1; tick < 50; ++tick) ASSERT_EQ(tick_item_boxes(s.get(), 0, 0, 0), 1);
    EXPECT_EQ(s->boxes[0].active, 0);
    ASSERT_EQ(tick_item_boxes(s.get(), 0, 0, 0), 1);
    EXPECT_EQ(s->boxes[0].active, 1);

    // With an empty slot the player's roulette starts and ticks once at once.
    auto t = ready_session(c);
    t->runtime.session.phase = ORVANE_RACE_PHASE_RACING;
    ASSERT_EQ(tick_item_boxes(t.get(), 1, t->boxes[1].box.x_q16, t->boxes[1].box.y_q16), 1);
    EXPECT_EQ(t->roster.racers[0].item_slot.spinning, 1);
    // The first event is the pickup and the second comes from the roulette's first tick, which
    // runs in the same call.
    ASSERT_EQ(t->event_count, 2);
    EXPECT_EQ(t->events[1].sound, 103);
    EXPECT_EQ(t->cpu_boxes_taken, 0u);
}

TEST(GpSessionBoxes, TheLeadersDrawStepsTheGeneratorTwice) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto s = ready_session(c);
    s->roster.standings[0] = 0;
    ASSERT_EQ(orvane_gp_race_roster_begin_item_box(&s->roster, 0, 0x8800, 0), 0);
    orvane_gp_item_slot& slot = s->roster.racers[0].item_slot;
    ASSERT_EQ(slot.animated, 1);
    // A plain tick settles nowhere near the end: the generator stays.
    s->item_random_state = 0x1234;
    ASSERT_EQ(tick_player_roulette(s.get(), 0), 1);
    EXPECT_EQ(s->item_random_state, 0x1234u);
    // Delay 1 at step 27 puts the roulette on the tick where it settles, so the draw happens in
    // the next call.
    slot.delay = 1;
    slot.step = 27;
    ASSERT_EQ(tick_player_roulette(s.get(), 0), 1);
    EXPECT_EQ(s->item_random_state, lcg(lcg(0x1234)));
    EXPECT_EQ(slot.spinning, 0);
    EXPECT_GE(slot.item, 0x1000);
    EXPECT_LE(slot.item, 0x100C);
    // A leader index out of range fails the step.
    ASSERT_EQ(orvane_gp_race_roster_begin_item_box(&s->roster, 1, 0x8800, 0), 0);
    // Racer indices run from 0 to 7, so 8 is the first invalid one. The active player is moved to
    // racer 1 and its roulette set to the settling tick, because the leader is looked up when an
    // item is drawn.
    s->roster.standings[0] = 8;
    s->active_local = 1;
    s->roster.racers[1].item_slot.animated = 1;
    s->roster.racers[1].item_slot.delay = 1;
    s->roster.racers[1].item_slot.step = 27;
    EXPECT_EQ(tick_player_roulette(s.get(), 0), 0);
}

TEST(GpSessionBoxes, ACpuDrawWithinTheItemBudget) {
    GP_SESSION_COURSE_OR_SKIP(c);
    // With the same code in every cell, the outcome does not depend on the random number or the
    // row it picks. The table is static, so it outlives the sessions that point to it.
    static orvane_gp_cpu_item_table triple_reds;
    for (auto& tier : triple_reds.codes)
        for (auto& row : tier)
            for (uint16_t& code : row) code = 0x1003;
    struct row {
        uint32_t boosts_out;
        uint16_t item;
    };
    // The two rows sit on either side of the limit: with four active boost actors the racer gets
    // the item, with five it ends up with an empty slot.
    for (const row& r : {row{5, 0}, row{4, 0x1003}}) {
        SCOPED_TRACE(r.boosts_out);
        auto s = ready_session(c);
        s->class_item_odds = &triple_reds;
        for (uint32_t i = 0; i < r.boosts_out; ++i) s->roster.boost_actors[i].active = 1;
        orvane_gp_racer& last = s->roster.racers[7];
        // Slot 14 is standing 7, the last place of eight.
        last.rank_slot = 14;
        ASSERT_EQ(orvane_gp_race_roster_begin_item_box(&s->roster, 7, 0x8800, 0), 0);
        // The loop ends when the roulette stops; the 40 ticks merely bound it, and the check below
        // tells the two exits apart.
        for (int tick = 0; tick < 40 && last.item_slot.spinning; ++tick) ASSERT_EQ(tick_opponent_roulette(s.get()), 1);
        EXPECT_EQ(last.item_slot.spinning, 0);
        EXPECT_EQ(last.item_slot.item, r.item);
    }
    // Without a CPU item table a spinning CPU roulette fails the step.
    auto s = ready_session(c);
    s->class_item_odds = nullptr;
    // A missing table is tolerated as long as nothing spins; the step fails once a racer needs it.
    EXPECT_EQ(tick_opponent_roulette(s.get()), 1);
    s->roster.racers[4].item_slot.spinning = 1;
    EXPECT_EQ(tick_opponent_roulette(s.get()), 0);
}

TEST(GpSessionBoxes, BattleRoulettesAndRespawn) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto s = ready_session(c, true);
    ASSERT_EQ(s->roster.mode, 0x800);
    ASSERT_GE(s->box_count, 1u);
    static orvane_gp_battle_odds odds;
    // The odds are copied before the change, so the table other sessions use keeps its own respawn
    // time.
    odds = *s->battle_odds;
    odds.respawn_ticks = 600;
    s->battle_odds = &odds;
    ASSERT_EQ(tick_item_boxes(s.get(), 1, s->boxes[0].box.x_q16, s->boxes[0].box.y_q16), 1);
    // The count reads 648 right after the taking, 48 more than the table's 600; outside Battle it
    // was 50.
    EXPECT_EQ(s->boxes[0].respawn, 648);

    // A CPU racer's Battle roulette draws only on its settling tick.
    ASSERT_EQ(orvane_gp_race_roster_begin_item_box(&s->roster, 2, 0x8800, 0), 0);
    orvane_gp_item_slot& slot = s->roster.racers[2].item_slot;
    ASSERT_EQ(slot.animated, 0);
    int draws = 0;
    for (int tick = 0; tick < 40 && slot.spinning; ++tick) {
        const uint32_t before = s->item_random_state;
        // The cursor must be read before the call, since the tick that finds it at 0 is the one
        // that settles.
        const bool settling = slot.cursor == 0;
        ASSERT_EQ(tick_opponent_roulette(s.get()), 1);
        // Multiplier and increment are both odd, so one generator step flips the state's low bit
        // and a single draw cannot go unnoticed.
        if (s->item_random_state != before) {
            ++draws;
            EXPECT_TRUE(settling);
        }
    }
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(slot.spinning, 0);
    s->battle_odds = nullptr;
    EXPECT_EQ(tick_item_boxes(s.get(), 0, 0, 0), 0);
    // No roulette is spinning at this point, so in Battle the missing odds alone fail the step,
    // unlike the missing CPU table in a race.
    EXPECT_EQ(tick_opponent_roulette(s.get()), 0);
}
