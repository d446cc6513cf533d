/*
 * Checks the function that turns a race's finishing order into cup points, standings and places
 * for eight racers. The tests call it directly or through score(), which spreads an Outputs over
 * the four output pointers and hands back the status: 1 when the race is scored, 0 when the input
 * is refused. Outputs start from a known fill, so a written byte can be told from an untouched
 * one.
 */
#include "scoring/cup_scoring.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using Bytes = std::array<uint8_t, 8>;

struct Outputs {
    Bytes points, earned, standings, places;
};

Outputs sentinel() {
    Outputs o;
    o.points.fill(0xA5);
    o.earned.fill(0xA5);
    o.standings.fill(0xA5);
    o.places.fill(0xA5);
    return o;
}

int score(const Bytes& table, const Bytes& order, const Bytes& previous, Outputs& o) {
    return orvane_gp_cup_scoring(table.data(), order.data(), previous.data(), o.points.data(), o.earned.data(),
                                 o.standings.data(), o.places.data());
}

// Rows fill this by position: three inputs, then four expected outputs. order lists racers by
// finish, so order[0] takes table[0]; earned, points and places are indexed by racer, while
// standings lists racers from first to last. In the first row racer 3 finishes first, earns 9 and
// goes from 5 to 14.
struct Example {
    const char* name;
    Bytes table, order, previous;
    Bytes points, earned, standings, places;
};

// Racers with equal points share a place and the next one is skipped: in the first row racers 0
// and 3 both have 14 and place 1, so racer 2 with 13 gets place 3.
TEST(CupScoring, WorkedExamples) {
    const Example examples[] = {
        {"player ties racer 3 and is listed first",
         {9, 6, 4, 3, 2, 1, 0, 0},
         {3, 1, 0, 2, 5, 4, 7, 6},
         {10, 20, 10, 5, 0, 0, 3, 3},
         {14, 26, 13, 14, 1, 2, 3, 3},
         {4, 6, 3, 9, 1, 2, 0, 0},
         {1, 0, 3, 2, 6, 7, 5, 4},
         {1, 0, 3, 1, 7, 6, 4, 4}},
        {"tied rivals keep the exchange order",
         {0, 0, 0, 0, 0, 0, 0, 0},
         {1, 5, 3, 7, 2, 6, 0, 4},
         {10, 5, 2, 0, 0, 3, 20, 2},
         {10, 5, 2, 0, 0, 3, 20, 2},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {6, 0, 1, 5, 2, 7, 4, 3},
         {1, 2, 4, 6, 6, 3, 0, 4}},
        {"points wrap at 256",
         {9, 0, 0, 0, 0, 0, 0, 0},
         {0, 1, 2, 3, 4, 5, 6, 7},
         {250, 0, 0, 0, 0, 0, 0, 0},
         {3, 0, 0, 0, 0, 0, 0, 0},
         {9, 0, 0, 0, 0, 0, 0, 0},
         {0, 1, 2, 3, 4, 5, 6, 7},
         {0, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Example& e : examples) {
        SCOPED_TRACE(e.name);
        Outputs o = sentinel();
        ASSERT_EQ(score(e.table, e.order, e.previous, o), 1);
        EXPECT_EQ(o.points, e.points);
        EXPECT_EQ(o.earned, e.earned);
        EXPECT_EQ(o.standings, e.standings);
        EXPECT_EQ(o.places, e.places);
    }
}

TEST(CupScoring, RefusalsLeaveEveryOutputUntouched) {
    struct Case {
        const char* name;
        Bytes table, order;
    } const cases[] = {
        {"points 64", {9, 6, 4, 3, 2, 1, 0, 64}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"racer 8", {9, 6, 4, 3, 2, 1, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 8}},
        {"repeated racer", {9, 6, 4, 3, 2, 1, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 6}},
    };
    const Bytes previous{1, 2, 3, 4, 5, 6, 7, 8};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outputs o = sentinel();
        const Outputs before = o;
        EXPECT_EQ(score(c.table, c.order, previous, o), 0);
        EXPECT_EQ(std::memcmp(&o, &before, sizeof o), 0);
    }
    // The order reused here is a valid one, so the null table is the only reason to refuse.
    Outputs o = sentinel();
    EXPECT_EQ(orvane_gp_cup_scoring(nullptr, cases[0].order.data(), previous.data(), o.points.data(), o.earned.data(),
                                    o.standings.data(), o.places.data()),
              0);
}

TEST(CupScoring, PointsMayAliasThePreviousPoints) {
    Bytes points{10, 20, 10, 5, 0, 0, 3, 3};
    Outputs o = sentinel();
    ASSERT_EQ(orvane_gp_cup_scoring(Bytes{9, 6, 4, 3, 2, 1, 0, 0}.data(), Bytes{3, 1, 0, 2, 5, 4, 7, 6}.data(),
                                    points.data(), points.data(), o.earned.data(), o.standings.data(),
                                    o.places.data()),
              1);
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(points, (Bytes{14, 26, 13, 14, 1, 2, 3, 3}));
    EXPECT_EQ(o.standings, (Bytes{1, 0, 3, 2, 6, 7, 5, 4}));
}

}  // namespace
