/*
 * Carries a four-race cup from the end of one race to the start of the next and checks every step.
 * begin_standings turns an ended race into a record in state 1, advance turns that into a record
 * in state 2 for the next course, and resume_race puts the carried values into the fresh race. The
 * advanced record is also the previous record for the next begin_standings, so the calls have to
 * come in this order. The refusal tests start from valid inputs, spoil them with one edit per
 * case, and expect a refused call to leave its output unchanged byte for byte.
 */
#include "frontend/cup_session.h"

#include <gtest/gtest.h>

#include "support/allocation_counter.h"

#include <cstring>

namespace {

// finished_race stores only a pointer to the view, so each test keeps the returned copy in a local
// that lives as long as its races.
orvane_gp_scoring points_view() {
    orvane_gp_scoring v{};
    const uint8_t points[8] = {9, 6, 4, 3, 2, 1, 0, 0};
    std::memcpy(v.points, points, 8);
    v.retry_credits = 3;
    v.has_words = 1;  // every rating word 0: a race scores 4 x coins minus the driving penalties
    return v;
}

// Cup 2 of catalog 0. Course ids and base numbers share no value, so a field filled from the wrong
// array fails its check.
const orvane_frontend_cup kCup = {{101, 102, 103, 104}, {10, 11, 12, 13}, 2, 0};

// Gives the eight racers eight different characters, none equal to its racer number, so a mix-up
// of the two shows. Racer 0, the player, gets 3 and racer 5 gets 0.
uint8_t character_of(int racer) { return uint8_t((racer + 3) % 8); }

// A race that has just ended with the player finished, in the given finishing order.
orvane_gp_race_end finished_race(const orvane_gp_scoring* view, uint32_t course, const uint8_t order[8]) {
    orvane_gp_race_end r;
    // What is not set below stays zero, such as the coins and the quality counters, so a test sets
    // only what it wants to score.
    std::memset(&r, 0, sizeof r);
    // A count of 10 is valid and turns the quality scoring on. With a count of 0 or 65536 the
    // standings are still built, but without it.
    r.checkpoints_per_lap = 10;
    r.lap_count = 3;
    r.engine_class = 1;
    r.rating_level = 3;
    r.points_view = view;
    r.course_id = course;
    r.racer_count = 8;
    std::memcpy(r.standings, order, 8);
    r.mode_word = 0x100;
    // This value, race_phase 3 and a lap equal to the lap count together mark the race as ended.
    // The refusal tests break each of the three in turn.
    r.roster_phase = 0x45;
    for (int p = 0; p < 8; ++p) {
        // order lists racers by place, while racers is indexed by racer. The rank slot is twice
        // the place: 0 for the winner and 6 for the fourth.
        orvane_gp_race_end_racer& racer = r.racers[order[p]];
        racer.flags = 0x20;
        racer.character = character_of(order[p]);
        racer.rank_slot = uint16_t(2 * p);
    }
    r.race_phase = 3;
    r.lap = 3;
    r.race_lap_count = 3;
    r.race_ticks = 5000;
    r.clock.total = 8350;
    // The trail, item-art and racing-tick values from here on have to survive into the next race.
    // FourRaceCup follows them through the record into the fresh race.
    r.trail_counter = 2;
    r.trail_toggle = 1;
    r.item_art_clock = {500, 0};
    r.racing_ticks = 900;
    r.racing_ticks_previous = 899;
    r.item_random = 77;
    r.session_ticks = 5100;
    return r;
}

// The next race's fresh session, before its countdown has ticked.
orvane_gp_race_end fresh_race(uint32_t course) {
    orvane_gp_race_end r;
    // Clears the padding along with the fields, since ResumeRefusals compares whole races with
    // memcmp.
    std::memset(&r, 0, sizeof r);
    r.engine_class = 1;
    // Differs from the 3 of finished_race, so a resume that fails to bring the cup's rating level
    // across is noticed.
    r.rating_level = 1;
    r.course_id = course;
    for (int i = 0; i < 8; ++i) r.racers[i].character = character_of(i);
    r.race_phase = 1;
    // A counter equal to the length means that no tick has passed. One tick less, 179, is enough
    // for resume_race to refuse.
    r.countdown_counter = 180;
    r.countdown_length = 180;
    // Both this and the session ticks start nonzero so that the reset to 0 by resume_race can be
    // seen.
    r.item_random = 1234;
    r.session_ticks = 55;
    return r;
}

// Fills a record with a byte pattern that a real result would hardly match. After a refusal it
// shows any write, and after a success it shows any checked field that was not filled in.
orvane_gp_cup_session sentinel() {
    orvane_gp_cup_session s;
    std::memset(&s, 0xA5, sizeof s);
    return s;
}

// Compares every byte, padding included. The callers compare a record with a copy taken just
// before the call.
bool same(const orvane_gp_cup_session& a, const orvane_gp_cup_session& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Plays the whole cup. Each pass ends a race, builds its standings, advances the record and
// resumes the next race; the last pass stops at the standings. The totals are checked after the
// loop.
TEST(CupSession, FourRaceCup) {
    const orvane_gp_scoring view = points_view();
    // Racer 0 is the player and finishes first, second, third and fourth in turn, so the finish
    // route is 1 after each race.
    const uint8_t orders[4][8] = {
        {0, 1, 2, 3, 4, 5, 6, 7}, {1, 0, 2, 3, 4, 5, 6, 7}, {2, 3, 0, 1, 4, 5, 6, 7}, {3, 2, 1, 0, 4, 5, 6, 7}};
    // No race has more than one source of score: 10 coins give 40, 5 coins give 20, 30 braking
    // ticks give -60 and 30 unaccelerated ticks give -7.
    const uint16_t coins[4] = {10, 5, 0, 0};
    const uint32_t braking[4] = {0, 0, 30, 0};
    const uint32_t unaccelerated[4] = {0, 0, 0, 30};
    orvane_gp_cup_session advanced{};
    orvane_gp_cup_session record{};
    for (uint8_t race = 0; race < 4; ++race) {
        SCOPED_TRACE(int(race));
        orvane_gp_race_end end = finished_race(&view, kCup.course_ids[race], orders[race]);
        end.racers[0].coins = coins[race];
        // The ticks and the clock total differ from race to race, so a value stored for the wrong
        // race can be told apart.
        end.race_ticks = 5000u + race;
        end.clock.total = 8000u + race;
        end.quality.ticks_braking = braking[race];
        end.quality.ticks_unaccelerated = unaccelerated[race];
        EXPECT_EQ(orvane_gp_cup_session_finish_route(&end), 1);
        // Starting from the pattern proves that begin_standings itself zeroes the entries of races
        // not yet run.
        record = sentinel();
        // The first race has no previous record and passes null. Later races pass the record that
        // the pass before advanced.
        ASSERT_EQ(orvane_gp_cup_session_begin_standings(&end, race ? &advanced : nullptr, kCup.cup, race,
                                                        kCup.base_numbers[race], kCup.catalog, &record),
                  0);
        EXPECT_EQ(record.state, 1u);
        EXPECT_EQ(record.race_index, race);
        EXPECT_EQ(record.course_id, kCup.course_ids[race]);
        EXPECT_EQ(record.base_number, kCup.base_numbers[race]);
        // The player is racer 0, and character_of(0) is 3.
        EXPECT_EQ(record.player_character, 3);
        EXPECT_EQ(std::memcmp(record.finish_order, orders[race], 8), 0);
        for (int r = 0; r < 8; ++r) {
            const orvane_gp_standings_row& row = record.rows[r];
            EXPECT_EQ(row.racer, r);
            EXPECT_EQ(row.character, character_of(r));
            // The rows are indexed by racer, and each must add up: points before plus points
            // earned give points after. The cast brings the int sum back to the width of the
            // points.
            EXPECT_EQ(uint8_t(row.points_before + row.points_earned), row.points_after);
            EXPECT_EQ(row.points_after, record.points[r]);
            // position is the inverse of the finishing order. In the third race the order starts
            // 2, 3, 0, so racer 0 has position 2.
            EXPECT_EQ(orders[race][row.position], r);
        }
        // After one race only entry 0 of the per-race arrays is filled, and every racer starts
        // from no points.
        if (race == 0) {
            for (int r = 0; r < 8; ++r) EXPECT_EQ(record.rows[r].points_before, 0);
            const uint8_t coins_0[4] = {10, 0, 0, 0};
            EXPECT_EQ(std::memcmp(record.race_coins, coins_0, 4), 0);
            const uint8_t points_0[4] = {9, 0, 0, 0};
            EXPECT_EQ(std::memcmp(record.race_points, points_0, 4), 0);
            EXPECT_EQ(record.race_course_ids[0], 101u);
            EXPECT_EQ(record.race_course_ids[1], 0u);
            EXPECT_EQ(record.race_ticks[0], 5000u);
            EXPECT_EQ(record.race_ticks[1], 0u);
            EXPECT_EQ(record.race_centiseconds[0], 8000u);
            EXPECT_EQ(record.race_centiseconds[3], 0u);
            // This is a bit mask with one bit per scored race, not a count: 1 after the first race
            // and 15 after all four.
            EXPECT_EQ(record.quality_races, 1);
            EXPECT_EQ(record.quality.race_scores[0], 40);
            // The value 8 means that another race follows, and 7 that the cup is over. advance
            // refuses a record with 7.
            EXPECT_EQ(record.follow_up, 8);
            EXPECT_EQ(record.trail_counter, 2u);
            EXPECT_EQ(record.item_art_clock.ticks, 500u);
            EXPECT_EQ(record.racing_ticks, 900u);
            EXPECT_EQ(record.racing_ticks_previous, 899u);
        }
        if (race < 3) {
            orvane_gp_cup_session next = sentinel();
            ASSERT_EQ(orvane_gp_cup_session_advance(&record, &kCup, &next), 0);
            EXPECT_EQ(next.state, 2u);
            EXPECT_EQ(next.race_index, race + 1);
            EXPECT_EQ(next.course_id, kCup.course_ids[race + 1]);
            EXPECT_EQ(next.base_number, kCup.base_numbers[race + 1]);
            EXPECT_EQ(next.follow_up, 8);
            orvane_gp_race_end fresh = fresh_race(kCup.course_ids[race + 1]);
            ASSERT_EQ(orvane_gp_cup_session_resume_race(&next, &fresh), 0);
            // The rating level comes from the record and replaces the fresh race's 1. The item
            // random value and the session ticks, 1234 and 55 before the call, restart at 0.
            EXPECT_EQ(fresh.rating_level, 3);
            EXPECT_EQ(fresh.item_random, 0u);
            EXPECT_EQ(fresh.session_ticks, 0u);
            EXPECT_EQ(fresh.trail_counter, 2);
            EXPECT_EQ(fresh.trail_toggle, 1);
            EXPECT_EQ(fresh.item_art_clock.ticks, 500u);
            EXPECT_EQ(fresh.item_art_clock.state, 0);
            EXPECT_EQ(fresh.racing_ticks, 900u);
            EXPECT_EQ(fresh.racing_ticks_previous, 899u);
            // The next pass hands this record to begin_standings, which checks cup, catalog, race
            // index, class, course and base number against it.
            advanced = next;
        }
    }
    // Points after four races of 9, 6, 4, 3, 2, 1, 0, 0.
    const uint8_t points[8] = {9 + 6 + 4 + 3, 6 + 9 + 3 + 4, 4 + 4 + 9 + 6, 3 + 3 + 6 + 9, 2 * 4, 1 * 4, 0, 0};
    // The player has 9 + 6 + 4 + 3 = 22, racer 1 has 6 + 9 + 3 + 4 = 22, racer 2 has 23 and racer
    // 3 has 21.
    EXPECT_EQ(std::memcmp(record.points, points, 8), 0);
    const uint8_t standings[8] = {2, 0, 1, 3, 4, 5, 6, 7};  // 23, then 22 tied with the player first, 21
    EXPECT_EQ(std::memcmp(record.standings, standings, 8), 0);
    // Racers 0 and 1 tie on 22 and share standing 1. The tie uses up standing 2, so racer 3 with
    // 21 points gets 3.
    EXPECT_EQ(record.rows[0].standing, 1);
    EXPECT_EQ(record.rows[1].standing, 1);
    EXPECT_EQ(record.rows[3].standing, 3);
    EXPECT_EQ(record.follow_up, 7);
    EXPECT_EQ(record.quality_races, 15);
    const int16_t scores[4] = {40, 20, -60, -7};
    EXPECT_EQ(std::memcmp(record.quality.race_scores, scores, sizeof scores), 0);
    // The four scores add up to 40 + 20 - 60 - 7 = -7.
    EXPECT_EQ(record.quality.cup_average, -1);  // -7 / 4 truncated toward zero
    const uint8_t positions[4] = {0, 1, 2, 3};
    EXPECT_EQ(std::memcmp(record.race_positions, positions, 4), 0);
    const uint8_t race_points[4] = {9, 6, 4, 3};
    EXPECT_EQ(std::memcmp(record.race_points, race_points, 4), 0);
    const uint32_t ids[4] = {101, 102, 103, 104};
    EXPECT_EQ(std::memcmp(record.race_course_ids, ids, sizeof ids), 0);

    // The finished cup advances no further.
    orvane_gp_cup_session out = sentinel();
    const orvane_gp_cup_session before = out;
    // The record has follow-up 7 after the fourth race, so advance returns 3 and must not write to
    // out.
    EXPECT_EQ(orvane_gp_cup_session_advance(&record, &kCup, &out), 3);
    EXPECT_TRUE(same(out, before));
}

// A first-race standings record of the cup.
orvane_gp_cup_session first_record(const orvane_gp_scoring* view) {
    const uint8_t order[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const orvane_gp_race_end end = finished_race(view, kCup.course_ids[0], order);
    orvane_gp_cup_session record{};
    orvane_gp_cup_session_begin_standings(&end, nullptr, kCup.cup, 0, kCup.base_numbers[0], kCup.catalog, &record);
    return record;
}

TEST(CupSession, AdvanceRefusals) {
    const orvane_gp_scoring view = points_view();
    const orvane_gp_cup_session first = first_record(&view);
    // first_record does not pass on the status of its call, so the state is checked before the
    // cases build on the record.
    ASSERT_EQ(first.state, 1u);
    // Status 0 is success, 1 a null argument and 3 a refusal. Cases about a catalog's own rules
    // change it in both record and cup, because a mismatch alone is refused. The base number limit
    // depends on the catalog: 43 is the last accepted in catalog 0 and 51 in catalog 1, while
    // catalog 3 takes 200 but wants four different ids and base numbers.
    struct Case {
        const char* name;
        void (*edit)(orvane_gp_cup_session&, orvane_frontend_cup&);
        int status;
    } const cases[] = {
        {"valid", [](orvane_gp_cup_session&, orvane_frontend_cup&) {}, 0},
        {"race index 3", [](orvane_gp_cup_session& r, orvane_frontend_cup&) { r.race_index = 3; }, 3},
        {"follow-up 7", [](orvane_gp_cup_session& r, orvane_frontend_cup&) { r.follow_up = 7; }, 3},
        {"state 2", [](orvane_gp_cup_session& r, orvane_frontend_cup&) { r.state = 2; }, 3},
        {"mode 0x2200", [](orvane_gp_cup_session& r, orvane_frontend_cup&) { r.mode_word = 0x2200; }, 3},
        {"mode 0x110", [](orvane_gp_cup_session& r, orvane_frontend_cup&) { r.mode_word = 0x110; }, 0},
        {"catalog 2", [](orvane_gp_cup_session& r, orvane_frontend_cup& c) { r.catalog = c.catalog = 2; }, 3},
        {"catalog differs", [](orvane_gp_cup_session&, orvane_frontend_cup& c) { c.catalog = 1; }, 3},
        {"cup differs", [](orvane_gp_cup_session&, orvane_frontend_cup& c) { c.cup = 3; }, 3},
        {"course id differs", [](orvane_gp_cup_session&, orvane_frontend_cup& c) { c.course_ids[0] = 99; }, 3},
        {"base number differs", [](orvane_gp_cup_session&, orvane_frontend_cup& c) { c.base_numbers[0] = 9; }, 3},
        {"course id 0", [](orvane_gp_cup_session&, orvane_frontend_cup& c) { c.course_ids[3] = 0; }, 3},
        {"equal course ids in catalog 3",
         [](orvane_gp_cup_session& r, orvane_frontend_cup& c) { r.catalog = c.catalog = 3; c.course_ids[3] = 102; }, 3},
        {"equal base numbers in catalog 3",
         [](orvane_gp_cup_session& r, orvane_frontend_cup& c) { r.catalog = c.catalog = 3; c.base_numbers[3] = 11; }, 3},
        {"base 43 in catalog 0", [](orvane_gp_cup_session&, orvane_frontend_cup& c) { c.base_numbers[3] = 43; }, 0},
        {"base 44 in catalog 0", [](orvane_gp_cup_session&, orvane_frontend_cup& c) { c.base_numbers[3] = 44; }, 3},
        {"base 51 in catalog 1",
         [](orvane_gp_cup_session& r, orvane_frontend_cup& c) { r.catalog = c.catalog = 1; c.base_numbers[3] = 51; }, 0},
        {"base 52 in catalog 1",
         [](orvane_gp_cup_session& r, orvane_frontend_cup& c) { r.catalog = c.catalog = 1; c.base_numbers[3] = 52; }, 3},
        {"base 200 in catalog 3",
         [](orvane_gp_cup_session& r, orvane_frontend_cup& c) { r.catalog = c.catalog = 3; c.base_numbers[3] = 200; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits its own copies, so an edit cannot reach the next case.
        orvane_gp_cup_session record = first;
        orvane_frontend_cup cup = kCup;
        c.edit(record, cup);
        orvane_gp_cup_session out = sentinel();
        const orvane_gp_cup_session before = out;
        EXPECT_EQ(orvane_gp_cup_session_advance(&record, &cup, &out), c.status);
        if (c.status) {
            EXPECT_TRUE(same(out, before));
        }
    }
    orvane_gp_cup_session out = sentinel();
    EXPECT_EQ(orvane_gp_cup_session_advance(nullptr, &kCup, &out), 1);
    EXPECT_EQ(orvane_gp_cup_session_advance(&first, nullptr, &out), 1);

    // out may be the record itself.
    orvane_gp_cup_session record = first;
    // With input and output the same object, advance must not lose a field it still needs by
    // overwriting it first.
    ASSERT_EQ(orvane_gp_cup_session_advance(&record, &kCup, &record), 0);
    EXPECT_EQ(record.race_index, 1);
    EXPECT_EQ(record.course_id, 102u);
    EXPECT_EQ(record.state, 2u);
}

// Runs every case as the second race of the cup, so that a previous record exists whose agreement
// with the race can be broken.
TEST(CupSession, BeginStandingsRefusals) {
    const orvane_gp_scoring view = points_view();
    orvane_gp_scoring no_words = view;
    // A view with points but no rating words. It is accepted only if the race has no valid
    // checkpoint count, because then no quality score is worked out.
    no_words.has_words = 0;
    orvane_gp_cup_session advanced{};
    {
        // The previous record has to be in state 2 for race 1, which takes a finished first race
        // and one advance.
        orvane_gp_cup_session first = first_record(&view);
        ASSERT_EQ(orvane_gp_cup_session_advance(&first, &kCup, &advanced), 0);
    }
    // Status 2 means that the race has not ended yet, 3 that its data are refused. The edit gets
    // the view without words as an argument, because a lambda that captures cannot become a plain
    // function pointer. Class 3 is set in the race and in the previous record, so the value itself
    // is refused and not a mismatch. Mode 0x2200 is accepted here, although advance refuses it.
    struct Case {
        const char* name;
        void (*edit)(orvane_gp_race_end&, orvane_gp_cup_session&, const orvane_gp_scoring*);
        bool with_previous;
        int status;
    } const cases[] = {
        {"valid", [](orvane_gp_race_end&, orvane_gp_cup_session&, const orvane_gp_scoring*) {}, true, 0},
        {"99 coins", [](orvane_gp_race_end& e, orvane_gp_cup_session&, const orvane_gp_scoring*) { e.racers[0].coins = 99; }, true, 0},
        {"100 coins", [](orvane_gp_race_end& e, orvane_gp_cup_session&, const orvane_gp_scoring*) { e.racers[0].coins = 100; }, true, 3},
        {"no points view", [](orvane_gp_race_end& e, orvane_gp_cup_session&, const orvane_gp_scoring*) { e.points_view = nullptr; }, true, 3},
        {"no rating words with a valid checkpoint count",
         [](orvane_gp_race_end& e, orvane_gp_cup_session&, const orvane_gp_scoring* w) { e.points_view = w; }, true, 3},
        {"no rating words without a checkpoint count",
         [](orvane_gp_race_end& e, orvane_gp_cup_session&, const orvane_gp_scoring* w) { e.points_view = w; e.checkpoints_per_lap = 0; }, true, 0},
        {"class 3", [](orvane_gp_race_end& e, orvane_gp_cup_session& p, const orvane_gp_scoring*) { e.engine_class = p.engine_class = 3; }, true, 3},
        {"rating level 4", [](orvane_gp_race_end& e, orvane_gp_cup_session&, const orvane_gp_scoring*) { e.rating_level = 4; }, true, 3},
        {"standings not a permutation", [](orvane_gp_race_end& e, orvane_gp_cup_session&, const orvane_gp_scoring*) { e.standings[7] = 0; }, true, 3},
        {"race still running", [](orvane_gp_race_end& e, orvane_gp_cup_session&, const orvane_gp_scoring*) { e.race_phase = 2; }, true, 2},
        {"lap short of the count", [](orvane_gp_race_end& e, orvane_gp_cup_session&, const orvane_gp_scoring*) { e.lap = 2; }, true, 2},
        {"roster not ended", [](orvane_gp_race_end& e, orvane_gp_cup_session&, const orvane_gp_scoring*) { e.roster_phase = 0x44; }, true, 2},
        {"mode 0x400", [](orvane_gp_race_end& e, orvane_gp_cup_session&, const orvane_gp_scoring*) { e.mode_word = 0x400; }, true, 3},
        {"mode 0x2200", [](orvane_gp_race_end& e, orvane_gp_cup_session&, const orvane_gp_scoring*) { e.mode_word = 0x2200; }, true, 0},
        {"previous cup", [](orvane_gp_race_end&, orvane_gp_cup_session& p, const orvane_gp_scoring*) { p.cup = 1; }, true, 3},
        {"previous catalog", [](orvane_gp_race_end&, orvane_gp_cup_session& p, const orvane_gp_scoring*) { p.catalog = 1; }, true, 3},
        {"previous race index", [](orvane_gp_race_end&, orvane_gp_cup_session& p, const orvane_gp_scoring*) { p.race_index = 2; }, true, 3},
        {"previous class", [](orvane_gp_race_end&, orvane_gp_cup_session& p, const orvane_gp_scoring*) { p.engine_class = 2; }, true, 3},
        {"previous course id", [](orvane_gp_race_end&, orvane_gp_cup_session& p, const orvane_gp_scoring*) { p.course_id = 103; }, true, 3},
        {"previous base number", [](orvane_gp_race_end&, orvane_gp_cup_session& p, const orvane_gp_scoring*) { p.base_number = 12; }, true, 3},
        {"previous state 1", [](orvane_gp_race_end&, orvane_gp_cup_session& p, const orvane_gp_scoring*) { p.state = 1; }, true, 3},
    };
    // The player, racer 0, is third. The case that sets the last place to 0 therefore lists racer
    // 0 twice and racer 6 not at all.
    const uint8_t order[8] = {3, 1, 0, 2, 5, 4, 7, 6};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The course is the one the advanced record names, so the unedited pair is valid.
        orvane_gp_race_end end = finished_race(&view, kCup.course_ids[1], order);
        orvane_gp_cup_session previous = advanced;
        c.edit(end, previous, &no_words);
        orvane_gp_cup_session out = sentinel();
        const orvane_gp_cup_session before = out;
        EXPECT_EQ(orvane_gp_cup_session_begin_standings(&end, c.with_previous ? &previous : nullptr, kCup.cup, 1,
                                                        kCup.base_numbers[1], kCup.catalog, &out),
                  c.status);
        if (c.status) {
            EXPECT_TRUE(same(out, before));
        }
    }
    const orvane_gp_race_end end = finished_race(&view, kCup.course_ids[1], order);
    orvane_gp_cup_session out = sentinel();
    const orvane_gp_cup_session before = out;
    // A previous record for race 0, and arguments out of range.
    EXPECT_EQ(orvane_gp_cup_session_begin_standings(&end, &advanced, kCup.cup, 0, kCup.base_numbers[1], 0, &out), 3);
    // The next four calls each put one argument out of range: cup 5, race index 4, catalog 2 and
    // catalog 4.
    EXPECT_EQ(orvane_gp_cup_session_begin_standings(&end, nullptr, 5, 0, 10, 0, &out), 3);
    EXPECT_EQ(orvane_gp_cup_session_begin_standings(&end, nullptr, 0, 4, 10, 0, &out), 3);
    EXPECT_EQ(orvane_gp_cup_session_begin_standings(&end, nullptr, 0, 0, 10, 2, &out), 3);
    EXPECT_EQ(orvane_gp_cup_session_begin_standings(&end, nullptr, 0, 0, 10, 4, &out), 3);
    EXPECT_EQ(orvane_gp_cup_session_begin_standings(nullptr, nullptr, 0, 0, 10, 0, &out), 1);
    // out was filled once before these calls, so one comparison covers all the refusals since
    // then.
    EXPECT_TRUE(same(out, before));
    EXPECT_EQ(orvane_gp_cup_session_begin_standings(&end, nullptr, 0, 0, 10, 0, nullptr), 1);
    // Without a valid checkpoint count the quality fields stay zero.
    orvane_gp_race_end no_checkpoints = end;
    // This is one more than 16 bits can hold. It is refused as a checkpoint count but not as a
    // race, so the standings still succeed.
    no_checkpoints.checkpoints_per_lap = 65536;
    // A nonzero counter in the race shows that the quality data are left out and not copied over.
    no_checkpoints.quality.event_10 = 3;
    ASSERT_EQ(orvane_gp_cup_session_begin_standings(&no_checkpoints, nullptr, 0, 0, 10, 0, &out), 0);
    EXPECT_EQ(out.quality_races, 0);
    EXPECT_EQ(out.quality.event_10, 0);
}

// resume_race writes into the race it checks, so a refusal must come before the first write.
TEST(CupSession, ResumeRefusals) {
    const orvane_gp_scoring view = points_view();
    orvane_gp_cup_session advanced{};
    {
        orvane_gp_cup_session first = first_record(&view);
        ASSERT_EQ(orvane_gp_cup_session_advance(&first, &kCup, &advanced), 0);
    }
    // Some edits spoil the record and some the race. Race index 0 is refused because an advanced
    // record is at race 1 or later. Character 0 breaks the match for racer 7, whose character is
    // (7 + 3) % 8 = 2.
    struct Case {
        const char* name;
        void (*edit)(orvane_gp_cup_session&, orvane_gp_race_end&);
        int status;
    } const cases[] = {
        {"valid", [](orvane_gp_cup_session&, orvane_gp_race_end&) {}, 0},
        {"countdown ticked", [](orvane_gp_cup_session&, orvane_gp_race_end& e) { e.countdown_counter = 179; }, 3},
        {"race tick counted", [](orvane_gp_cup_session&, orvane_gp_race_end& e) { e.race_ticks = 1; }, 3},
        {"racing phase", [](orvane_gp_cup_session&, orvane_gp_race_end& e) { e.race_phase = 2; }, 3},
        {"state 1", [](orvane_gp_cup_session& r, orvane_gp_race_end&) { r.state = 1; }, 3},
        {"race index 0", [](orvane_gp_cup_session& r, orvane_gp_race_end&) { r.race_index = 0; }, 3},
        {"catalog 2", [](orvane_gp_cup_session& r, orvane_gp_race_end&) { r.catalog = 2; }, 3},
        {"rating level 4", [](orvane_gp_cup_session& r, orvane_gp_race_end&) { r.rating_level = 4; }, 3},
        {"cup 5", [](orvane_gp_cup_session& r, orvane_gp_race_end&) { r.cup = 5; }, 3},
        {"class differs", [](orvane_gp_cup_session&, orvane_gp_race_end& e) { e.engine_class = 2; }, 3},
        {"course differs", [](orvane_gp_cup_session&, orvane_gp_race_end& e) { e.course_id = 101; }, 3},
        {"trail counter 4", [](orvane_gp_cup_session& r, orvane_gp_race_end&) { r.trail_counter = 4; }, 3},
        {"trail toggle 2", [](orvane_gp_cup_session& r, orvane_gp_race_end&) { r.trail_toggle = 2; }, 3},
        {"item-art clock suspended", [](orvane_gp_cup_session& r, orvane_gp_race_end&) { r.item_art_clock.state = 1; }, 3},
        {"character differs", [](orvane_gp_cup_session&, orvane_gp_race_end& e) { e.racers[7].character = 0; }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orvane_gp_cup_session record = advanced;
        orvane_gp_race_end race = fresh_race(kCup.course_ids[1]);
        c.edit(record, race);
        // Taken after the edit, so the comparison shows only what resume_race wrote.
        const orvane_gp_race_end before = race;
        EXPECT_EQ(orvane_gp_cup_session_resume_race(&record, &race), c.status);
        if (c.status) {
            EXPECT_EQ(std::memcmp(&race, &before, sizeof race), 0);
        }
    }
    // Course 102 is the one that the advanced record expects, which leaves the null argument as
    // the only reason to refuse.
    orvane_gp_race_end race = fresh_race(102);
    EXPECT_EQ(orvane_gp_cup_session_resume_race(nullptr, &race), 1);
    EXPECT_EQ(orvane_gp_cup_session_resume_race(&advanced, nullptr), 1);
}

// Route 1 is for a player placed fourth or better, 2 for one placed lower, and 0 for a race that
// has not ended for the player.
TEST(CupSession, FinishRoute) {
    const orvane_gp_scoring view = points_view();
    // The player stands at index 3, which finished_race turns into rank slot 6.
    const uint8_t order[8] = {1, 2, 3, 0, 4, 5, 6, 7};
    // The fifth-place case changes only the rank slot and leaves the standings as they are, which
    // shows that the route follows the slot. Slot 6 still gives 1, and slot 8 gives 2.
    struct Case {
        const char* name;
        void (*edit)(orvane_gp_race_end&);
        int route;
    } const cases[] = {
        {"fourth place, rank slot 6", [](orvane_gp_race_end&) {}, 1},
        {"fifth place, rank slot 8", [](orvane_gp_race_end& e) { e.racers[0].rank_slot = 8; }, 2},
        {"still racing", [](orvane_gp_race_end& e) { e.race_phase = 2; }, 0},
        {"lap short", [](orvane_gp_race_end& e) { e.lap = 2; }, 0},
        {"roster not ended", [](orvane_gp_race_end& e) { e.roster_phase = 0x44; }, 0},
        {"player not finished", [](orvane_gp_race_end& e) { e.racers[0].flags = 0; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orvane_gp_race_end end = finished_race(&view, 101, order);
        c.edit(end);
        EXPECT_EQ(orvane_gp_cup_session_finish_route(&end), c.route);
    }
    // A null race gives 0, the same answer as a race still running.
    EXPECT_EQ(orvane_gp_cup_session_finish_route(nullptr), 0);
}

TEST(CupSession, NothingAllocates) {
    const orvane_gp_scoring view = points_view();
    const uint8_t order[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const orvane_gp_race_end end = finished_race(&view, kCup.course_ids[0], order);
    // The fresh race is on the second course, the one the record points to after the advance.
    orvane_gp_race_end fresh = fresh_race(kCup.course_ids[1]);
    orvane_gp_cup_session record{}, next{};
    allocation_count_begin();
    // The statuses are kept and checked later, so that no test macro runs while allocations are
    // counted.
    const int begun = orvane_gp_cup_session_begin_standings(&end, nullptr, kCup.cup, 0, 10, 0, &record);
    const int advanced = orvane_gp_cup_session_advance(&record, &kCup, &next);
    const int resumed = orvane_gp_cup_session_resume_race(&next, &fresh);
    EXPECT_EQ(allocation_count_end(), 0u);
    // No status is negative, so a sum of 0 means that all three calls succeeded.
    EXPECT_EQ(begun + advanced + resumed, 0);
}

TEST(CupSession, GapClass) {
    // The class grows with the leader's lead over the player: 0 and 2 points give 0, 3 and 8 give
    // 1, and 9 gives 2. The last case has a lead of 5 at the top of the 8-bit range, where adding
    // a margin to the player's points could wrap.
    struct Case {
        uint8_t player, leader;
        int gap;
    } const cases[] = {{10, 10, 0}, {10, 12, 0}, {10, 13, 1}, {10, 18, 1}, {10, 19, 2}, {250, 255, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.leader));
        orvane_gp_cup_session previous{};
        previous.points[0] = c.player;
        // The leader is racer 5 and the standings stay zero, so the best score has to be found
        // among the points themselves.
        previous.points[5] = c.leader;
        previous.points[2] = 1;
        EXPECT_EQ(standings_gap_class(&previous), c.gap);
    }
    // Without a previous record there is no gap, and the class is 0.
    EXPECT_EQ(standings_gap_class(nullptr), 0);
}

}  // namespace
