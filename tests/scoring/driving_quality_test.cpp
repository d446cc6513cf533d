/*
 * Exercises a record that rates driving across the races of a cup. Ticks, events and item uses
 * feed its counters during a race, finish_race turns the counters and an input struct into a
 * 16-bit score for one race slot, and begin_race clears everything but those slots. Status 0 means
 * accepted, even when nothing was counted; 1 is a missing pointer, and 2 an unknown code or a
 * value out of range.
 */
#include "scoring/driving_quality.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

bool same(const orvane_gp_driving_quality& a, const orvane_gp_driving_quality& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The fill goes in before init, so a field that init skipped would hold 0xA5 bytes rather than a
// plausible zero.
orvane_gp_driving_quality fresh() {
    orvane_gp_driving_quality q;
    std::memset(&q, 0xA5, sizeof q);
    orvane_gp_driving_quality_init(&q);
    return q;
}

struct Rating {
    // Words 0 to 11 are indexed by 4 x gap class + position, words 12 to 14 hold a time factor per
    // class, and words 15 to 22 a value per character.
    int32_t words[23] = {};
};

// Builds a neutral input: rating level 3 costs nothing, while level 0 costs 360, and a checkpoint
// count of 0 would be refused. The input keeps a pointer into the caller's Rating, which must
// outlive it.
orvane_gp_driving_quality_input plain_input(const Rating& rating) {
    orvane_gp_driving_quality_input in{};
    in.rating = rating.words;
    in.rating_level = 3;
    in.checkpoints = 1;
    return in;
}

TEST(DrivingQuality, TicksCountOnlyInAGpRaceBeforeTheFinish) {
    struct Case {
        const char* name;
        uint16_t mode;
        uint8_t flags;
        // 0x8000 is the accelerate bit and 0x4000 the brake bit; a tick without the first counts
        // as unaccelerated.
        uint16_t control;
        uint8_t material;
        uint32_t unaccelerated, braking, rough;
    } const cases[] = {
        {"GP, coasting on rough ground while braking", 0x100, 0, 0x4000, 90, 1, 1, 1},
        {"GP, accelerating on material 89", 0x100, 0, 0x8000, 89, 0, 0, 0},
        {"Quick Run counts nothing", 0x110, 0, 0x4000, 200, 0, 0, 0},
        {"finished racer counts nothing", 0x100, 0x20, 0x4000, 200, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orvane_gp_driving_quality q = fresh();
        EXPECT_EQ(orvane_gp_driving_quality_tick(&q, c.mode, c.flags, c.control, c.material), 0);
        EXPECT_EQ(q.ticks_unaccelerated, c.unaccelerated);
        EXPECT_EQ(q.ticks_braking, c.braking);
        EXPECT_EQ(q.ticks_rough, c.rough);
    }
    EXPECT_EQ(orvane_gp_driving_quality_tick(nullptr, 0x100, 0, 0, 0), 1);
}

TEST(DrivingQuality, TickCountersStopAt65536) {
    orvane_gp_driving_quality q = fresh();
    q.ticks_braking = 65535;
    q.ticks_unaccelerated = 65536;
    q.ticks_rough = 70000;
    // The first tick takes braking from 65535 to 65536 and the second leaves it there. A counter
    // already past the limit, such as 70000, is left alone rather than pulled down.
    orvane_gp_driving_quality_tick(&q, 0x100, 0, 0x4000, 95);
    orvane_gp_driving_quality_tick(&q, 0x100, 0, 0x4000, 95);
    EXPECT_EQ(q.ticks_braking, 65536u);
    EXPECT_EQ(q.ticks_unaccelerated, 65536u);
    EXPECT_EQ(q.ticks_rough, 70000u);
}

// With the finish flag 0x20 set, codes 20, 21 and 22 still count, while 23 and 10 are accepted
// with status 0 but ignored. Codes without a counter, such as 11 and 29, give status 2.
TEST(DrivingQuality, Events) {
    struct Case {
        const char* name;
        uint8_t code;
        uint16_t mode;
        uint8_t flags;
        int status;
        int counted;  // 1 when the code's counter grew
    } const cases[] = {
        {"10 while racing", 10, 0x100, 0, 0, 1},
        {"36 while racing", 36, 0x100, 0, 0, 1},
        {"28 while racing", 28, 0x100, 0, 0, 1},
        {"20 after the finish", 20, 0x100, 0x20, 0, 1},
        {"21 after the finish", 21, 0x100, 0x20, 0, 1},
        {"22 after the finish", 22, 0x100, 0x20, 0, 1},
        {"23 after the finish", 23, 0x100, 0x20, 0, 0},
        {"10 after the finish", 10, 0x100, 0x20, 0, 0},
        {"20 in Quick Run", 20, 0x110, 0, 0, 0},
        {"code 11", 11, 0x100, 0, 2, 0},
        {"code 29", 29, 0x100, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orvane_gp_driving_quality q = fresh();
        const orvane_gp_driving_quality before = q;
        EXPECT_EQ(orvane_gp_driving_quality_record_event(&q, c.code, c.mode, c.flags), c.status);
        uint8_t counter = 0;
        if (c.code == 10) counter = q.event_10;
        else if (c.code == 36) counter = q.event_36;
        else if (c.code >= 20 && c.code <= 28) counter = q.events_20_28[c.code - 20];
        EXPECT_EQ(counter, c.counted);
        if (!c.counted) {
            EXPECT_TRUE(same(q, before));
        }
    }
    EXPECT_EQ(orvane_gp_driving_quality_record_event(nullptr, 10, 0x100, 0), 1);
}

// Unlike the tick counters, these bytes don't stop at a limit: 255 + 1 comes back as 0.
TEST(DrivingQuality, EventCountersWrapAt256) {
    orvane_gp_driving_quality q = fresh();
    q.event_10 = 255;
    orvane_gp_driving_quality_record_event(&q, 10, 0x100, 0);
    EXPECT_EQ(q.event_10, 0);
}

TEST(DrivingQuality, ItemUses) {
    struct Case {
        uint16_t item, mode;
        int status;
        int event;  // counted event code, 0 none
    } const cases[] = {
        {0x1003, 0x100, 0, 20},
        {0x2003, 0x100, 0, 20},
        {0x100A, 0x100, 0, 21},
        {0x200A, 0x100, 0, 21},
        {0x100C, 0x100, 0, 22},
        {0x200C, 0x100, 0, 22},
        {0x1003, 0x110, 0, 0},
        {0x1004, 0x100, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        orvane_gp_driving_quality q = fresh();
        EXPECT_EQ(orvane_gp_driving_quality_record_item_use(&q, c.item, c.mode), c.status);
        for (int code = 20; code <= 22; ++code) EXPECT_EQ(q.events_20_28[code - 20], code == c.event ? 1 : 0);
    }
    EXPECT_EQ(orvane_gp_driving_quality_record_item_use(nullptr, 0x1003, 0x100), 1);
    // Item 0x1004 alone would give 2, so a null record takes precedence over an unknown item.
    EXPECT_EQ(orvane_gp_driving_quality_record_item_use(nullptr, 0x1004, 0x100), 1);
}

TEST(DrivingQuality, BeginRaceKeepsOnlyTheRaceScores) {
    orvane_gp_driving_quality q;
    // Slots 1 and 2 are left at the fill, so they must survive as 0x1111 while the other fields
    // return to their init values.
    std::memset(&q, 0x11, sizeof q);
    q.race_scores[0] = -8;
    q.race_scores[3] = 500;
    orvane_gp_driving_quality_begin_race(&q);
    orvane_gp_driving_quality expected = fresh();
    expected.race_scores[0] = -8;
    expected.race_scores[1] = 0x1111;
    expected.race_scores[2] = 0x1111;
    expected.race_scores[3] = 500;
    EXPECT_TRUE(same(q, expected));
}

TEST(DrivingQuality, ScoreUsingEveryTerm) {
    Rating rating;
    rating.words[1 * 4 + 2] = 50;  // gap class 1, third place
    rating.words[12 + 1] = 300;    // time factor of class 1
    rating.words[15 + 5] = 70;     // character 5
    orvane_gp_driving_quality q = fresh();
    q.event_10 = 2;
    q.ticks_unaccelerated = 9;
    q.ticks_braking = 3;
    q.ticks_rough = 11;
    const uint8_t events[9] = {1, 1, 2, 1, 1, 1, 1, 2, 3};  // events 20..28
    std::memcpy(q.events_20_28, events, sizeof events);
    q.event_36 = 1;
    orvane_gp_driving_quality_input in = plain_input(rating);
    in.race_index = 1;
    in.gap_class = 1;
    in.position = 2;
    in.engine_class = 1;
    in.character = 5;
    in.catalog_1 = 1;
    in.rating_level = 1;
    in.coins = 10;
    in.checkpoints = 20;
    in.race_ticks = 4000;
    // 80 + 40 + 70 - 240 - (2 + 6 + 2) + (20 x 300 - 4000) / 8 - 15 - 60 - 20 + 50 + 30 + (100 + 50)
    int16_t score = 0;
    // The sum runs 190, -50, -60, 190, 175, 115, 95, 145, 175, 325. The 240 is the cost of rating
    // level 1, the 6 is twice the 3 braking ticks, and the time under par adds 2000 / 8 = 250.
    ASSERT_EQ(orvane_gp_driving_quality_finish_race(&q, &in, &score), 0);
    EXPECT_EQ(score, 325);
    EXPECT_EQ(q.race_scores[1], 325);
    // Race index 1 isn't the last slot, so no average is taken yet; 325 / 4 would give 81.
    EXPECT_EQ(q.cup_average, 0);
}

// Par is checkpoints x time factor, 10 x 100 = 1000 in most rows, and each full 8 ticks under it
// earn a point. Without the cap at 59999, the 700-checkpoint row would be slower than its par of
// 70000 and score 0.
TEST(DrivingQuality, FinishRaceTable) {
    Rating rating;
    rating.words[12] = 100;  // time factor of class 0
    struct Case {
        const char* name;
        uint32_t ticks_braking;
        uint16_t checkpoints;
        uint32_t race_ticks;
        uint8_t race_index, position;
        int status;
        int16_t score;
    } const cases[] = {
        // 10 x 100 - 999 = 1 under par: B = 0 (1 / 8)
        {"just under par", 0, 10, 999, 0, 0, 0, 0},
        {"on par", 0, 10, 1000, 0, 0, 0, 0},
        {"16 under par", 0, 10, 984, 0, 0, 0, 2},
        {"slower than par gives no negative B", 0, 10, 5000, 0, 0, 0, 0},
        {"ticks capped at 59999", 0, 700, 100000, 0, 0, 0, 1250},  // (70000 - 59999) / 8
        {"braking 65536 accepted", 65536, 10, 1000, 0, 0, 0, 0},
        {"braking 65537 refused", 65537, 10, 1000, 0, 0, 2, 0},
        {"checkpoint count 0", 0, 0, 1000, 0, 0, 2, 0},
        {"race index 4", 0, 10, 1000, 4, 0, 2, 0},
        {"position 7 earns no bonus but is accepted", 0, 10, 1000, 0, 7, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orvane_gp_driving_quality q = fresh();
        q.ticks_braking = c.ticks_braking;
        orvane_gp_driving_quality_input in = plain_input(rating);
        in.checkpoints = c.checkpoints;
        in.race_ticks = c.race_ticks;
        in.race_index = c.race_index;
        in.position = c.position;
        const orvane_gp_driving_quality before = q;
        int16_t score = 0x5A5A;
        EXPECT_EQ(orvane_gp_driving_quality_finish_race(&q, &in, &score), c.status);
        if (c.status) {
            EXPECT_TRUE(same(q, before));
            EXPECT_EQ(score, 0x5A5A);
        } else if (c.ticks_braking == 0) {
            // The row with 65536 braking ticks is checked for status only, as its wrapped score
            // has a test of its own.
            EXPECT_EQ(score, c.score);
        }
    }
}

TEST(DrivingQuality, BrakingAtTheLimitWrapsTheStoredScore) {
    Rating rating;
    orvane_gp_driving_quality q = fresh();
    q.ticks_braking = 65536;
    const orvane_gp_driving_quality_input in = plain_input(rating);
    int16_t score = 1;
    ASSERT_EQ(orvane_gp_driving_quality_finish_race(&q, &in, &score), 0);
    // -2 x 65536 is a multiple of 65536: the stored score is 0.
    EXPECT_EQ(score, 0);
}

TEST(DrivingQuality, NegativeScoresAverageTowardZero) {
    Rating rating;
    orvane_gp_driving_quality q = fresh();
    q.race_scores[0] = -8;
    orvane_gp_driving_quality_input in = plain_input(rating);
    // Race index 3 is the last slot and triggers the average over four races: (-8 + 0 + 0 + 0) / 4
    // = -2.
    in.race_index = 3;
    int16_t score = 1;
    ASSERT_EQ(orvane_gp_driving_quality_finish_race(&q, &in, &score), 0);
    EXPECT_EQ(score, 0);
    EXPECT_EQ(q.cup_average, -2);

    // Rating level 0 alone costs 360: stored as a negative signed value.
    q.race_scores[0] = 0;
    in.rating_level = 0;
    ASSERT_EQ(orvane_gp_driving_quality_finish_race(&q, &in, &score), 0);
    EXPECT_EQ(score, -360);
    EXPECT_EQ(q.race_scores[3], -360);
    // Slot 0 was cleared and slot 3 overwritten, so only the new score is left: -360 / 4 = -90.
    EXPECT_EQ(q.cup_average, -90);
}

TEST(DrivingQuality, MissingRatingTableIsRefused) {
    orvane_gp_driving_quality q = fresh();
    orvane_gp_driving_quality_input in{};
    // A count of 0 would be a bad value with status 2, so 1 leaves the null pointers as the reason
    // for status 1.
    in.checkpoints = 1;
    EXPECT_EQ(orvane_gp_driving_quality_finish_race(&q, &in, nullptr), 1);
    EXPECT_EQ(orvane_gp_driving_quality_finish_race(nullptr, &in, nullptr), 1);
}

}  // namespace
