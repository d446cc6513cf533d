#include "frontend/failure_menu.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Ticks count times with the buttons; every tick but the last must stay in the state it starts
// in, and the last must end in the expected state with the expected cue.
struct Step {
    uint16_t buttons;
    int count;
    uint32_t state;
    uint16_t cue;
};

void run(orvane_gp_failure_menu& menu, const Step* steps, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const Step& s = steps[i];
        const uint32_t start = menu.state;
        for (int t = 0; t < s.count; ++t) {
            ASSERT_EQ(orvane_gp_failure_menu_tick(&menu, s.buttons), 1);
            if (t + 1 < s.count) {
                ASSERT_EQ(menu.state, start) << "tick " << t + 1;
            }
        }
        EXPECT_EQ(menu.state, s.state);
        EXPECT_EQ(menu.cue, s.cue);
    }
}

constexpr uint16_t A = ORVANE_BUTTON_A, START = ORVANE_BUTTON_START, DOWN = ORVANE_BUTTON_DOWN,
                   UP = ORVANE_BUTTON_UP, RIGHT = ORVANE_BUTTON_RIGHT, LEFT = ORVANE_BUTTON_LEFT;

TEST(FailureMenu, RetrySpendsACreditAndCloses) {
    orvane_gp_failure_menu menu;
    ASSERT_EQ(orvane_gp_failure_menu_init(&menu, 2), 1);
    EXPECT_EQ(menu.state, 10u);
    const Step steps[] = {
        {0, 6, 0, 0},    // the window opens
        {A, 1, 11, 0},   // retry taken
        {0, 1, 6, 143},  // credit spent
        {0, 49, 7, 0},   // 49 ticks of acceptance
        {0, 64, 9, 0},   // 64 of closing
        {A, 3, 9, 0},    // finished
    };
    run(menu, steps, std::size(steps));
    EXPECT_EQ(menu.result, 1u);
    EXPECT_EQ(menu.credits, 1);
}

TEST(FailureMenu, QuitAfterConfirmation) {
    orvane_gp_failure_menu menu;
    ASSERT_EQ(orvane_gp_failure_menu_init(&menu, 1), 1);
    const Step steps[] = {
        {0, 6, 0, 0},
        {DOWN, 1, 0, 141},  // quit selected
        {START, 1, 11, 0},
        {0, 1, 2, 142},
        {0, 8, 1, 0},        // the confirmation opens
        {0, 5, 1, 0},        // waiting counts ticks
        {RIGHT, 1, 1, 141},  // yes
        {A, 1, 4, 143},
        {0, 1, 5, 0},
        {0, 64, 9, 0},
    };
    run(menu, steps, std::size(steps));
    EXPECT_EQ(menu.result, 4u);
    EXPECT_EQ(menu.credits, 1);
    EXPECT_EQ(menu.confirm, 1);
}

TEST(FailureMenu, DecliningKeepsQuitSelected) {
    orvane_gp_failure_menu menu;
    ASSERT_EQ(orvane_gp_failure_menu_init(&menu, 3), 1);
    const Step steps[] = {
        {0, 6, 0, 0},
        {UP, 1, 0, 141},
        {A, 1, 11, 0},
        {0, 1, 2, 142},
        {0, 8, 1, 0},
        {LEFT, 1, 1, 141},
        {LEFT, 1, 1, 141},  // yes, then back to no
        {A, 1, 3, 142},
        {0, 7, 0, 0},
    };
    run(menu, steps, std::size(steps));
    EXPECT_EQ(menu.choice, 1);
    EXPECT_EQ(menu.result, 0u);
    EXPECT_EQ(menu.credits, 3);
}

TEST(FailureMenu, GameOverWithoutCredits) {
    orvane_gp_failure_menu menu;
    ASSERT_EQ(orvane_gp_failure_menu_init(&menu, 0), 1);
    EXPECT_EQ(menu.state, 12u);
    const Step steps[] = {
        {0, 3, 8, 0},
        {A, 60, 8, 0},   // confirm is ignored for 60 ticks
        {A, 1, 4, 143},  // and taken on the 61st
        {0, 1, 5, 0},
        {0, 64, 9, 0},
    };
    run(menu, steps, std::size(steps));
    EXPECT_EQ(menu.result, 4u);
}

TEST(FailureMenu, Refusals) {
    orvane_gp_failure_menu menu;
    std::memset(&menu, 0x5A, sizeof menu);
    const orvane_gp_failure_menu untouched = menu;
    EXPECT_EQ(orvane_gp_failure_menu_init(&menu, 4), 0);
    EXPECT_EQ(std::memcmp(&menu, &untouched, sizeof menu), 0);
    EXPECT_EQ(orvane_gp_failure_menu_init(nullptr, 1), 0);
    EXPECT_EQ(orvane_gp_failure_menu_tick(nullptr, 0), 0);

    // A retry taken with no credit left changes nothing, not even the cue.
    ASSERT_EQ(orvane_gp_failure_menu_init(&menu, 0), 1);
    menu.state = 11;
    menu.cue = 141;
    orvane_gp_failure_menu before = menu;
    EXPECT_EQ(orvane_gp_failure_menu_tick(&menu, A), 0);
    EXPECT_EQ(std::memcmp(&menu, &before, sizeof menu), 0);

    menu.state = 13;
    before = menu;
    EXPECT_EQ(orvane_gp_failure_menu_tick(&menu, A), 0);
    EXPECT_EQ(std::memcmp(&menu, &before, sizeof menu), 0);
}

}  // namespace
