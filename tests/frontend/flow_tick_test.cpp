/*
 * Drives the frontend flow with button words, one per tick, and checks the pages it reaches and
 * the events it queues. The menus fixture builds a small configuration, settles the flow on the
 * title page and offers helpers that walk to the character page; to_race continues to a running
 * race. Events pile up in the flow until they are consumed, so tests clear the queue before the
 * press they want to observe. Most tests use instant transitions, where a page change completes on
 * the tick after the press; the timing and motion tests turn that off.
 */
#include "frontend/frontend_flow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "frontend/flow_checksum.h"

namespace {

constexpr uint16_t A = ORVANE_BUTTON_A, B = ORVANE_BUTTON_B, SELECT = ORVANE_BUTTON_SELECT,
                   START = ORVANE_BUTTON_START, RIGHT = ORVANE_BUTTON_RIGHT, UP = ORVANE_BUTTON_UP,
                   DOWN = ORVANE_BUTTON_DOWN;

// `pages` pages of drivers (page 0 the base characters), GP cups 0 and 1 of four courses each
// (ids 11..14, 21..24) and battle courses 31 and 32.
struct menus {
    // Room for eight pages of nine drivers, the most a test here asks for.
    orvane_frontend_driver_slot slots[72]{};
    orvane_frontend_course_set sets[64]{};
    orvane_frontend_config config{};
    std::unique_ptr<orvane_frontend_flow> flow = std::make_unique<orvane_frontend_flow>();
    // Bound to *flow, so it must stay declared after flow: members are initialised in declaration
    // order.
    orvane_frontend_flow& f = *flow;

    // EXPECT is used here because the fatal ASSERT macros return from the function and cannot be
    // used in a constructor.
    explicit menus(uint32_t pages = 1, bool instant = true, uint32_t gp_cups = 2) {
        const uint32_t ids[9] = {1, 2, 3, 4, 0, 5, 6, 7, 8};
        for (int c = 0; c < 9; ++c) slots[c] = {ids[c], 1, 0, 0, 0, 0, 0};
        // Later pages leave their centre cell (s % 9 == 4) zeroed, unlike page 0, whose centre is
        // present with id 0. Slot 9 gets id 109; with one page the loop does nothing.
        for (uint32_t s = 9; s < pages * 9; ++s)
            if (s % 9 != 4) slots[s] = {100 + s, 1, 1, 0, 0, 0, 0};
        uint64_t n = 0;
        for (uint8_t cup = 0; cup < gp_cups; ++cup)
            for (uint8_t slot = 0; slot < 4; ++slot) sets[n++] = {uint32_t(11 + 10 * cup + slot), cup, slot, 1};
        // Battle courses go into group 10, outside the groups 0 to 4 used for GP cups.
        sets[n++] = {31, 10, 0, 1};
        sets[n++] = {32, 10, 1, 1};
        config = {slots, pages * 9, sets, n};
        EXPECT_EQ(orvane_frontend_flow_init(flow.get(), &config), 1);
        EXPECT_EQ(orvane_frontend_flow_settle_title(flow.get()), 1);
        f.instant_transitions = instant ? 1 : 0;
        f.max_players = 4;
    }
    // One tick with the word, then one with nothing held (so the next word is a new press).
    void press(uint16_t word) {
        // A failed ASSERT leaves only press, so the calling test runs on; the word in the message
        // helps to find the first failure.
        ASSERT_EQ(orvane_frontend_flow_tick(flow.get(), word), 1) << word;
        ASSERT_EQ(orvane_frontend_flow_tick(flow.get(), 0), 1);
    }
    // Searches everything queued since the last consume, in any position, so an old matching event
    // would also satisfy it.
    bool queued(uint8_t code, int32_t value) const {
        for (uint64_t i = 0; i < f.event_count; ++i)
            if (f.events[i].code == code && f.events[i].value == value) return true;
        return false;
    }
    // From the title menu through mode (and class) to the character page.
    void to_characters(uint8_t mode, uint8_t players) {
        // The second title entry opens the player menu at two players and each RIGHT adds one, so
        // four players take two presses.
        if (players > 1) {
            press(DOWN);
            press(A);
            ASSERT_EQ(f.player_menu_open, 1);
            for (uint8_t p = 2; p < players; ++p) press(RIGHT);
            ASSERT_EQ(f.players, players);
            press(A);
            ASSERT_EQ(f.page, 3u);
            // With several players the mode page starts at mode 2, so only mode 3 needs a DOWN and
            // modes 0 and 1 cannot be asked for. A single player starts at mode 0 and steps down
            // mode times.
            if (mode == 3) press(DOWN);
        } else {
            press(A);
            ASSERT_EQ(f.page, 3u);
            for (uint8_t m = 0; m < mode; ++m) press(DOWN);
        }
        ASSERT_EQ(f.mode, mode);
        press(A);
        // Mode 1 passes through page 4, while the other modes open the class menu on the mode
        // page. Both need one more A to reach page 5.
        if (mode != 1) {
            ASSERT_EQ(f.class_menu, 1);
            press(A);
        } else {
            ASSERT_EQ(f.page, 4u);
            press(A);
        }
        ASSERT_EQ(f.page, 5u);
    }
};

TEST(FlowTick, ButtonWordsDriveEveryModeFromTheTitleToTheRace) {
    struct journey {
        uint8_t mode;
        uint8_t players;
        uint32_t course;
    };
    // The course is the first one of the mode's list: 11 from GP cup 0, or 31 from the battle
    // group in mode 3.
    const journey journeys[] = {{0, 1, 11}, {1, 1, 11}, {2, 1, 11}, {3, 1, 31}, {2, 2, 11}, {3, 3, 31}, {2, 4, 11}};
    for (const journey& j : journeys) {
        menus m;
        m.to_characters(j.mode, j.players);
        // The cursor starts on the centre cell, whose slot has id 0, yet confirming it is expected
        // to give character 1.
        for (uint8_t p = 0; p < j.players; ++p) m.press(A);  // every player takes the centre's driver
        ASSERT_EQ(m.f.character_confirmed, 1);
        EXPECT_EQ(m.f.character_id, 1u);
        m.press(A);
        ASSERT_EQ(m.f.page, 6u);
        // Stops one press short of the race. Mode 0 needs only an open cup, modes 1 and 2 also a
        // chosen course, and mode 3 starts with the list already open.
        if (j.mode == 0) {
            m.press(A);  // open the cup
            EXPECT_EQ(m.f.course_view, 1);
        } else if (j.mode != 3) {
            m.press(A);  // open the cup, then choose the first course
            m.press(A);
            EXPECT_EQ(m.f.course_view, 2);
        } else {
            m.press(A);  // Battle starts on the course list
            EXPECT_EQ(m.f.course_view, 2);
        }
        orvane_frontend_flow_consume_events(m.flow.get());
        // Ticks directly instead of using press, so the events of the button tick are checked
        // before the next tick changes the page to 7.
        ASSERT_EQ(orvane_frontend_flow_tick(m.flow.get(), A), 1);
        EXPECT_TRUE(m.queued(7, static_cast<int32_t>(j.course))) << int(j.mode) << " " << int(j.players);
        EXPECT_TRUE(m.queued(3, 7));
        ASSERT_EQ(orvane_frontend_flow_tick(m.flow.get(), 0), 1);
        EXPECT_EQ(m.f.page, 7u);
        EXPECT_EQ(m.f.race_course_id, j.course);
    }
}

// A flow on page 7 racing course 11 in Pallo GP.
void to_race(menus& m) {
    // After the mode and class, the four presses confirm the driver, move on to page 6, open the
    // cup and start the race.
    m.to_characters(0, 1);
    m.press(A);
    m.press(A);
    m.press(A);
    m.press(A);
    ASSERT_EQ(m.f.page, 7u);
}

TEST(FlowTick, PauseContinueRetryAndLeave) {
    menus m;
    to_race(m);
    m.press(START);
    ASSERT_EQ(m.f.page, 8u);
    EXPECT_EQ(m.f.paused, 1);
    // Twelve idle ticks pass between opening the pause menu and choosing from it, here and in both
    // later rounds.
    for (int i = 0; i < 12; ++i) ASSERT_EQ(orvane_frontend_flow_tick(m.flow.get(), 0), 1);
    orvane_frontend_flow_consume_events(m.flow.get());
    // The cursor starts on the first item, so A alone continues the race.
    m.press(A);
    EXPECT_EQ(m.f.page, 7u);
    EXPECT_TRUE(m.queued(11, 0));
    EXPECT_TRUE(m.queued(1, 7));

    m.press(START);
    for (int i = 0; i < 12; ++i) ASSERT_EQ(orvane_frontend_flow_tick(m.flow.get(), 0), 1);
    m.press(DOWN);
    orvane_frontend_flow_consume_events(m.flow.get());
    m.press(A);
    EXPECT_TRUE(m.queued(9, 11)) << "retry restarts the race course";
    EXPECT_EQ(m.f.page, 7u);

    // The previous round left the cursor on the second item. UP reaches the last item only if
    // pausing again puts the cursor back on the first and moving up wraps around.
    m.press(START);
    for (int i = 0; i < 12; ++i) ASSERT_EQ(orvane_frontend_flow_tick(m.flow.get(), 0), 1);
    m.press(UP);  // the last item: quit to the mode page
    orvane_frontend_flow_consume_events(m.flow.get());
    m.press(A);
    EXPECT_EQ(m.f.page, 3u);
    EXPECT_TRUE(m.queued(13, 3));
    EXPECT_EQ(m.f.class_menu, 0);
}

TEST(FlowTick, ResultsAndCancel) {
    menus m;
    to_race(m);
    // Both refusals come first, while the flow is on page 7, to show that the values 0 and 4 are
    // at fault and not the page.
    EXPECT_EQ(orvane_frontend_flow_finish_race(m.flow.get(), 0), 0) << "a finish of 0 is refused";
    EXPECT_EQ(orvane_frontend_flow_cancel_race_to(m.flow.get(), 4), 0);
    // The event is queued by the call itself, but the page changes to 9 only on the next tick.
    ASSERT_EQ(orvane_frontend_flow_finish_race(m.flow.get(), 3), 1);
    EXPECT_TRUE(m.queued(8, 3));
    ASSERT_EQ(orvane_frontend_flow_tick(m.flow.get(), 0), 1);
    ASSERT_EQ(m.f.page, 9u);
    EXPECT_EQ(orvane_frontend_flow_cancel_race_to(m.flow.get(), 6), 0) << "refused on page 9";
    orvane_frontend_flow_consume_events(m.flow.get());
    // A on the results page races the same course again, so course 11 is announced once more and
    // the old finish value is cleared.
    m.press(A);
    EXPECT_TRUE(m.queued(9, 7));
    EXPECT_TRUE(m.queued(7, 11));
    EXPECT_EQ(m.f.page, 7u);
    EXPECT_EQ(m.f.finish_value, 0u);
    // Cancelling changes the page within the call, without a tick.
    ASSERT_EQ(orvane_frontend_flow_cancel_race(m.flow.get()), 1);
    EXPECT_EQ(m.f.page, 6u);
    EXPECT_TRUE(m.queued(13, 6));
}

// A held button navigates on its first tick, again after 24 more and then every 6: 1, 25, 31, 37.
// The next repeat would be 43, past the 40 ticks run here.
TEST(FlowTick, HeldButtonsRepeatOnThe25thTickThenEverySix) {
    menus m;
    std::vector<int> navigated;
    for (int t = 1; t <= 40; ++t) {
        ASSERT_EQ(orvane_frontend_flow_tick(m.flow.get(), DOWN), 1);
        if (m.f.navigation != 0) navigated.push_back(t);
    }
    EXPECT_EQ(navigated, (std::vector<int>{1, 25, 31, 37}));
    // 1024 is a word the flow does not accept, so the tick reports failure.
    EXPECT_EQ(orvane_frontend_flow_tick(m.flow.get(), 1024), 0);
}

TEST(FlowTick, UpAndDownTogetherGiveNoDirection) {
    menus m;
    m.press(UP | DOWN);
    EXPECT_EQ(m.f.title_cursor, 0);
    m.press(DOWN);
    EXPECT_EQ(m.f.title_cursor, 1);
}

// Settling leaves page_ticks at 70, which already satisfies the title menu's wait, so the first A
// is taken.
TEST(FlowTick, TitleGateAndTimedTransitions) {
    menus settled(1, false);
    ASSERT_EQ(orvane_frontend_flow_tick(settled.flow.get(), A), 1) << "settled: A at once";
    EXPECT_EQ(settled.f.target_page, 3u);
    EXPECT_EQ(settled.f.transition_length, 18 + 114);
    EXPECT_EQ(settled.f.transition_out, 18);
    int ticks = 0;
    // The limit of 500 ends the loop if the page never changes, so that the test fails instead of
    // hanging.
    while (settled.f.page != 3 && ticks < 500) {
        ASSERT_EQ(orvane_frontend_flow_tick(settled.flow.get(), 0), 1);
        ++ticks;
    }
    // 18 ticks out plus 114 in, counted from the tick after the press.
    EXPECT_EQ(ticks, 132);

    // Through the intro the title menu waits for 70 page ticks.
    menus intro(1, false);
    intro.f.page = 2;
    orvane_frontend_flow_cancel_race_to(intro.flow.get(), 3);  // refused: not racing
    // Puts the flow on page 1 by hand so that the title page is entered through a real transition,
    // which restarts page_ticks at 0.
    intro.f.page = 1;
    intro.f.page_ticks = 40;
    ASSERT_EQ(orvane_frontend_flow_tick(intro.flow.get(), A), 1);
    EXPECT_EQ(intro.f.target_page, 2u);
    while (intro.f.page != 2) ASSERT_EQ(orvane_frontend_flow_tick(intro.flow.get(), 0), 1);
    EXPECT_EQ(intro.f.page_ticks, 0u);
    for (int t = 1; t < 70; ++t) {
        // A is pressed on odd ticks up to 67, each a new press that must be ignored. Ticks 68 and
        // 69 are idle, so the A on tick 70 counts as new as well.
        ASSERT_EQ(orvane_frontend_flow_tick(intro.flow.get(), t % 2 && t < 69 ? A : 0), 1);
        ASSERT_EQ(intro.f.transition_timer, 0) << t;
    }
    ASSERT_EQ(orvane_frontend_flow_tick(intro.flow.get(), A), 1);
    EXPECT_EQ(intro.f.target_page, 3u);
}

TEST(FlowTick, InstantTransitionsTakeOneTick) {
    menus m;
    ASSERT_EQ(orvane_frontend_flow_tick(m.flow.get(), A), 1);
    // The press tick only starts the one-tick transition; the page changes on the tick after it.
    EXPECT_EQ(m.f.transition_timer, 1);
    EXPECT_EQ(m.f.transition_length, 1);
    ASSERT_EQ(orvane_frontend_flow_tick(m.flow.get(), 0), 1);
    EXPECT_EQ(m.f.page, 3u);
    ASSERT_EQ(orvane_frontend_flow_tick(m.flow.get(), A), 1) << "the new page accepts A at once";
    EXPECT_EQ(m.f.transition_timer, 1);
}

TEST(FlowTick, CharacterPagesWrapAndPlayersStepBack) {
    menus m(8);
    m.to_characters(0, 1);
    m.press(RIGHT);  // cell 5
    m.press(UP);     // cell 2
    ASSERT_EQ(m.f.character_cell, 2);
    // Cell 2 is the right end of the top row. The first RIGHT enters the next page at cell 0 and
    // two more return to cell 2, so seven rounds reach page 7, the last of the eight.
    for (int p = 0; p < 7; ++p) {
        m.press(RIGHT);
        m.press(RIGHT);
        m.press(RIGHT);
    }
    ASSERT_EQ(m.f.character_page, 7);
    ASSERT_EQ(m.f.character_cell, 2);
    m.press(RIGHT);
    EXPECT_EQ(m.f.character_page, 0);
    EXPECT_EQ(m.f.character_cell, 0);

    menus three;
    three.to_characters(2, 3);
    three.press(A);
    three.press(RIGHT);  // player 2 takes cell 5: character 5
    three.press(A);
    // choosing_player counts from 0, so 2 means the third player is choosing. B hands the choice
    // back to index 1 and clears that player's driver, but keeps index 0's.
    ASSERT_EQ(three.f.choosing_player, 2);
    EXPECT_EQ(three.f.player_choices[1], 5u);
    three.press(B);
    EXPECT_EQ(three.f.choosing_player, 1);
    EXPECT_EQ(three.f.player_choices[1], 0u);
    EXPECT_EQ(three.f.player_choices[0], 1u);
    EXPECT_TRUE(three.queued(5, 5));
}

TEST(FlowTick, RecordsDialogsAskTheShell) {
    menus m;
    m.press(DOWN);
    m.press(DOWN);
    m.press(A);
    ASSERT_EQ(m.f.page, 10u);
    ASSERT_EQ(m.f.course_view, 2);
    EXPECT_EQ(m.f.race_course_id, 11u);
    // Moves to the second course, so the value 12 in the steps below cannot come from a default
    // selection.
    m.press(DOWN);
    EXPECT_EQ(m.f.race_course_id, 12u);
    struct step {
        uint16_t word;
        uint8_t code;
        int32_t value;
    };
    // One continuous session, so each row depends on those before it. SELECT asks for an erase,
    // RIGHT moves to yes and A confirms. What gets erased depends on where it is pressed: the
    // records from the course list, and in the option menu the own ghost at cursor 0 or the
    // received ghost at cursor 1.
    const step steps[] = {
        {SELECT, 4, 12},
        {RIGHT, 2, 1},
        {A, 14, 12},  // erase this course's records
        {A, 4, 12},
        {A, 16, 12},  // option menu, export own ghost
        {RIGHT, 2, 1},
        {A, 4, 1},
        {RIGHT, 2, 1},
        {A, 17, 1},  // receive ghost 1
        {SELECT, 4, 12},
        {RIGHT, 2, 1},
        {A, 18, 1},  // erase received ghost 1
        {ORVANE_BUTTON_LEFT, 2, 0},
        {SELECT, 4, 12},
        {RIGHT, 2, 1},
        {A, 15, 12},  // erase own ghost
        {B, 5, 12},
    };
    for (const step& s : steps) {
        // Clears the queue so a repeated pair such as 4 with 12 has to come from this press.
        orvane_frontend_flow_consume_events(m.flow.get());
        m.press(s.word);
        EXPECT_TRUE(m.queued(s.code, s.value)) << s.word << " -> " << int(s.code);
    }
    EXPECT_EQ(m.f.course_view, 2);
}

// The records list's Back returns to the menu it was opened from, however often it is opened.
TEST(FlowTick, RecordsBackReturnsToTheMenuThatOpenedThem) {
    menus m;
    // The second round shows that coming back from one menu does not leave a stale return page for
    // the other.
    for (int round = 0; round < 2; ++round) {
        // From the title menu's third entry.
        for (uint16_t word : {UP, UP, UP, DOWN, DOWN, A}) m.press(word);
        ASSERT_EQ(m.f.page, 10u);
        m.press(B);
        EXPECT_EQ(m.f.page, 2u) << "round " << round;
        EXPECT_TRUE(m.queued(ORVANE_EVENT_BACK, 2));
        // From the Time Trial menu (the mode the records left chosen).
        m.press(UP);
        m.press(UP);
        m.press(A);
        ASSERT_EQ(m.f.page, 3u);
        ASSERT_EQ(m.f.mode, 1);
        m.press(A);
        ASSERT_EQ(m.f.page, 4u);
        // Opening the records may have left the Time Trial cursor on their entry already, so DOWN
        // is pressed only from the first entry.
        if (m.f.time_trial_cursor == 0) m.press(DOWN);
        m.press(A);
        ASSERT_EQ(m.f.page, 10u);
        m.press(B);
        EXPECT_EQ(m.f.page, 4u) << "round " << round;
        m.press(B);
        m.press(B);
        ASSERT_EQ(m.f.page, 1u);
        m.press(A);
        ASSERT_EQ(m.f.page, 2u);
        // Without this, the BACK event of round 0 would satisfy the check in round 1.
        orvane_frontend_flow_consume_events(m.flow.get());
    }
}

TEST(FlowTick, RecordsListKeepsTwentyRowsInAnEightRowWindow) {
    menus m(1, true, 5);  // five GP cups: 20 courses
    // Written just past the counted sets (index 22) without raising the count, so course 99 must
    // not turn up in the list.
    m.sets[m.config.course_set_count] = {99, 4, 3, 1};
    m.press(DOWN);
    m.press(DOWN);
    m.press(A);
    uint8_t list[20];
    ASSERT_EQ(orvane_frontend_flow_records_list(m.flow.get(), list), 20u);
    EXPECT_EQ(list[19], 19);
    for (int row = 1; row < 20; ++row) {
        m.press(DOWN);
        // The selected row must lie within the window: records_scroll <= row < records_scroll + 8.
        EXPECT_LE(m.f.records_scroll, row);
        EXPECT_GT(m.f.records_scroll + 8, row);
    }
    // The largest scroll is 20 rows minus the 8 visible. The last course is cup 4, slot 3: 11 + 40
    // + 3 = 54.
    EXPECT_EQ(m.f.records_scroll, 12);
    EXPECT_EQ(m.f.race_course_id, 54u);
    for (int row = 18; row >= 0; --row) m.press(UP);
    EXPECT_EQ(m.f.records_scroll, 0);
}

TEST(FlowTick, ReplayOfStepsAndChecksumsAreDeterministic) {
    // Seven presses of A, each followed by an idle step or two, take the same route as to_race.
    // The step with 1 and 7 in its other fields then carries the flow from the race to page 9.
    const std::vector<orvane_frontend_flow_step> steps = {
        {A, 0, 0},
        {0, 0, 0},
        {A, 0, 0},
        {0, 0, 0},
        {A, 0, 0},
        {0, 0, 0},
        {A, 0, 0},
        {0, 0, 0},
        {A, 0, 0},
        {0, 0, 0},
        {A, 0, 0},
        {0, 0, 0},
        {0, 0, 0},
        {A, 0, 0},
        {0, 1, 7},
        {0, 0, 0},
    };
    menus a;
    menus b;
    ASSERT_EQ(orvane_frontend_flow_replay(a.flow.get(), steps.data(), steps.size()), 1);
    ASSERT_EQ(orvane_frontend_flow_replay(b.flow.get(), steps.data(), steps.size()), 1);
    EXPECT_EQ(a.f.page, 9u);
    EXPECT_EQ(orvane_frontend_flow_checksum(a.flow.get()), orvane_frontend_flow_checksum(b.flow.get()));
}

TEST(FlowTick, OverflowFailsTheTickAndEveryLaterOne) {
    menus m;
    while (m.f.event_count < 256) orvane_frontend_flow_queue_event(m.flow.get(), 2, 0);
    // The queue is full at 256 events, so the navigation event of DOWN no longer fits.
    EXPECT_EQ(orvane_frontend_flow_tick(m.flow.get(), DOWN), 0);
    EXPECT_EQ(m.f.overflow, 1);
    // Emptying the queue makes room again but does not clear overflow, so even an idle tick keeps
    // failing.
    orvane_frontend_flow_consume_events(m.flow.get());
    EXPECT_EQ(orvane_frontend_flow_tick(m.flow.get(), 0), 0);
}

TEST(FlowTick, HeadingLettersFlyInAndRestWithMotionInstalled) {
    menus m(1, false);
    orvane_frontend_heading_rules rules{};
    // Each group gets three letters that rest at x 40, 56 and 72.
    for (int g = 0; g < 4; ++g) {
        rules.groups[g].letter_count = 3;
        for (int l = 0; l < 3; ++l) rules.groups[g].letters[l] = {uint32_t(1 + l), int16_t(40 + 16 * l), int16_t(8)};
    }
    std::vector<int32_t> sine(1024);
    // One full period in 1024 steps, scaled so that 32768 stands for 1.
    for (int i = 0; i < 1024; ++i) sine[i] = static_cast<int32_t>(std::lround(32768 * std::sin(i * 6.283185307179586 / 1024)));
    // Eight equal steps up to 32768, so the cursor has arrived after the eight idle ticks below.
    const uint32_t weights[8] = {4096, 8192, 12288, 16384, 20480, 24576, 28672, 32768};
    ASSERT_EQ(orvane_frontend_flow_set_title_cursor_sine(m.flow.get(), weights), 1);
    ASSERT_EQ(orvane_frontend_flow_set_heading_rules(m.flow.get(), &rules, sine.data()), 1);
    m.press(DOWN);  // the title cursor glides to row 1
    for (int t = 0; t < 8; ++t) ASSERT_EQ(orvane_frontend_flow_tick(m.flow.get(), 0), 1);
    EXPECT_EQ(m.f.title_cursor_y, 116);
    // Returns to the first title entry, so that A leads to the mode page.
    m.press(UP);
    ASSERT_EQ(orvane_frontend_flow_tick(m.flow.get(), A), 1);
    // 300 ticks cover the 132 of the page change and leave the letters time to come to rest.
    for (int t = 0; t < 300; ++t) ASSERT_EQ(orvane_frontend_flow_tick(m.flow.get(), 0), 1) << t;
    ASSERT_EQ(m.f.page, 3u);
    EXPECT_EQ(m.f.heading_active, 1);
    EXPECT_EQ(m.f.heading_group, 0);
    for (int l = 0; l < 3; ++l) {
        EXPECT_EQ(m.f.heading_letters[l].x, 40 + 16 * l) << l;
        // A range is checked because a resting letter may be in one of several states, depending
        // on the tick.
        EXPECT_GE(m.f.heading_letters[l].state, 13) << l;
        EXPECT_LE(m.f.heading_letters[l].state, 16) << l;
    }
    EXPECT_EQ(m.f.scale_active, 1);
    EXPECT_EQ(m.f.scale_owner, 0);
    EXPECT_GE(m.f.menu_scales[0], 192);
    EXPECT_EQ(m.f.menu_scales[1], 256);
}

}  // namespace
