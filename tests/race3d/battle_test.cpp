// Battle scoring: balloons, the hit cool-down, elimination, the end of the Battle, tick order and
// the checks a step runs before it changes anything.
#include "race3d/battle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

orvane_mesh_battle fresh(uint32_t racers, uint32_t balloons = 3, int32_t delay = 1) {
    orvane_mesh_battle b{};
    const orvane_mesh_battle_config config{racers, balloons, delay};
    EXPECT_EQ(orvane_mesh_battle_init(&b, &config, nullptr, 0), 1);
    return b;
}

orvane_mesh_battle_output step(orvane_mesh_battle& b, uint32_t tick, uint32_t hits) {
    orvane_mesh_battle_output out{};
    char message[128] = "x";
    EXPECT_EQ(orvane_mesh_battle_step(&b, tick, hits, &out, message, sizeof message), 1) << message;
    EXPECT_STREQ(message, "");
    return out;
}

TEST(Battle, InitRefusesOutOfRangeConfigurations) {
    const orvane_mesh_battle_config bad[] = {{1, 3, 1}, {9, 3, 1}, {4, 0, 1}, {4, 4, 1}, {4, 3, 0}, {4, 3, -2}};
    for (const auto& config : bad) {
        orvane_mesh_battle b{};
        b.racer_count = 77;
        char message[128] = "";
        EXPECT_EQ(orvane_mesh_battle_init(&b, &config, message, sizeof message), 0);
        EXPECT_STREQ(message, "3D Battle tick=0 state=invalid configuration");
        EXPECT_EQ(b.racer_count, 77);
    }
    const orvane_mesh_battle b = fresh(4, 2);
    EXPECT_EQ(orvane_mesh_battle_valid(&b), 1);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(b.balloons[i], i < 4 ? 2 : 0);
        EXPECT_EQ(b.rank[i], i < 4 ? i + 1 : 0);
    }
}

// A hit at t costs a balloon at t; a hit at t + 1 waits out the cool-down and costs at t + 2.
TEST(Battle, ConsecutiveHitsWaitForTheCooldown) {
    orvane_mesh_battle b = fresh(2);
    orvane_mesh_battle_output o = step(b, 10, 0b01);
    EXPECT_EQ(o.lost, 1u);
    EXPECT_EQ(b.balloons[0], 2);
    o = step(b, 11, 0b01);
    EXPECT_EQ(o.lost, 0u);
    EXPECT_EQ(b.balloons[0], 2);
    EXPECT_EQ(b.hit[0], ORVANE_MESH_BATTLE_HIT_PENDING);
    o = step(b, 12, 0);
    EXPECT_EQ(o.lost, 1u);
    EXPECT_EQ(b.balloons[0], 1);
    // Racer 1 now leads on balloons.
    EXPECT_EQ(b.order[0], 1);
    EXPECT_EQ(b.rank[0], 2);
}

TEST(Battle, ThreeSingleBalloonRacersEndWhenTheSecondPops) {
    orvane_mesh_battle b = fresh(3, 1);
    orvane_mesh_battle_output o = step(b, 1, 0b001);
    EXPECT_EQ(o.popped, 1u);
    EXPECT_EQ(o.eliminated, 1u);  // delay 1: eliminated in the step it pops
    EXPECT_EQ(b.elimination[0].eliminated, 1);
    EXPECT_EQ(b.over, 0);
    step(b, 2, 0);  // racer 0's cool-down runs out
    // A hit on a racer without balloons is discarded.
    o = step(b, 3, 0b101);
    EXPECT_EQ(o.lost, 0b100u);
    EXPECT_EQ(b.over, 1);
    EXPECT_EQ(b.order[0], 1);  // the survivor
    EXPECT_EQ(b.hit[0], 0);
    // An over Battle steps to nothing.
    const orvane_mesh_battle before = b;
    o = step(b, 4, 0b010);
    EXPECT_EQ(o.lost, 0u);
    EXPECT_EQ(std::memcmp(&before, &b, sizeof b), 0);
}

TEST(Battle, LongerDelayCountsDownWithoutBalloons) {
    orvane_mesh_battle b = fresh(3, 1, 2);
    orvane_mesh_battle_output o = step(b, 1, 0b001);
    EXPECT_EQ(o.popped, 1u);
    EXPECT_EQ(o.eliminated, 0u);
    EXPECT_EQ(b.elimination[0].countdown, 1);
    EXPECT_EQ(orvane_mesh_battle_valid(&b), 1);
    o = step(b, 2, 0);
    EXPECT_EQ(o.eliminated, 1u);
    EXPECT_EQ(b.elimination[0].eliminated, 1);
}

TEST(Battle, TickOrderAndRefusalsLeaveTheRecord) {
    orvane_mesh_battle b = fresh(4);
    step(b, 5, 0b10);
    const orvane_mesh_battle after = b;
    // The same tick again is a no-op.
    orvane_mesh_battle_output o = step(b, 5, 0b1);
    EXPECT_EQ(o.lost, 0u);
    EXPECT_EQ(std::memcmp(&after, &b, sizeof b), 0);

    struct refusal {
        uint32_t tick;
        uint32_t hits;
        const char* text;
    };
    const refusal cases[] = {
        {7, 0, "3D Battle tick=7 state=stale or skipped live tick"},
        {4, 0, "3D Battle tick=4 state=stale or skipped live tick"},
        {6, 1u << 5, "3D Battle tick=6 state=invalid owner/damage/output"},
    };
    for (const refusal& c : cases) {
        char message[128] = "";
        o = {9, 9, 9};
        EXPECT_EQ(orvane_mesh_battle_step(&b, c.tick, c.hits, &o, message, sizeof message), 0);
        EXPECT_STREQ(message, c.text);
        EXPECT_EQ(std::memcmp(&after, &b, sizeof b), 0);
    }
}

// Every broken invariant refuses the step.
TEST(Battle, BrokenRecordsAreRefused) {
    const auto breaks = {
        +[](orvane_mesh_battle& b) { b.hit[1] = 2; },
        +[](orvane_mesh_battle& b) { b.balloons[2] = 4; },
        +[](orvane_mesh_battle& b) { b.balloons[3] = 0; },  // no balloons but not out
        +[](orvane_mesh_battle& b) { b.elimination[0].countdown = 1; b.balloons[0] = 0; b.elimination[0].eliminated = 1; },
        +[](orvane_mesh_battle& b) { b.order[1] = 0; },
        +[](orvane_mesh_battle& b) { b.rank[0] = 2; },
        +[](orvane_mesh_battle& b) { b.over = 1; },
        +[](orvane_mesh_battle& b) { b.stepped = 2; },
        +[](orvane_mesh_battle& b) { b.balloons[0] = 1; },  // balloons rise along the order
    };
    for (auto edit : breaks) {
        orvane_mesh_battle b = fresh(4);
        edit(b);
        const orvane_mesh_battle before = b;
        orvane_mesh_battle_output o{};
        char message[128] = "";
        EXPECT_EQ(orvane_mesh_battle_step(&b, 1, 0, &o, message, sizeof message), 0);
        EXPECT_STREQ(message, "3D Battle tick=1 state=invalid owner/damage/output");
        EXPECT_EQ(std::memcmp(&before, &b, sizeof b), 0);
    }
}

}  // namespace
