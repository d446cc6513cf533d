/*
 * Steps two state machines, the GP results flow and the GP time board, one tick per call and
 * checks their states, durations and outputs. The flow goes from state 0 to 13 through entry, lap
 * reveal, hold, exit wipe, record board, menu and dispatch, and its tick functions refuse a flow
 * that is not in their state. They return 0 when done, 1 for bad input or a missing set-up and 2
 * for a wrong state, and a refusal must leave the struct as it was. The time board has a single
 * tick function and starts at state 3. Both report what to show or play through fields, which the
 * tests read after each step.
 */
#include "frontend/results_flow.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "support/allocation_counter.h"

namespace {

// Starts a flow in the middle by forcing the state after a normal init. What earlier states would
// have stored is absent, so a test that needs it must set it or run those states.
orvane_gp_results_flow flow_in(uint8_t state) {
    orvane_gp_results_flow f;
    orvane_gp_results_flow_init(&f);
    f.state = state;
    return f;
}

// Compares the raw bytes, so a refused call that changed a field no test names would still be
// noticed.
bool same(const orvane_gp_results_flow& a, const orvane_gp_results_flow& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ResultsFlow, EntryLasts181Ticks) {
    orvane_gp_results_flow f;
    ASSERT_EQ(orvane_gp_results_flow_init(&f), 0);
    for (int t = 1; t <= 180; ++t) ASSERT_EQ(orvane_gp_results_flow_tick_entry(&f, 0, 0), 0);
    EXPECT_EQ(f.state, 0);
    // Tick 181 ends the entry, and the input of 7 given on it is stored as 1. The step counter
    // starts again at 0, while ticks runs on and later decides when the hold ends.
    orvane_gp_results_flow_tick_entry(&f, 0, 7);
    EXPECT_EQ(f.state, 1);
    EXPECT_EQ(f.entry_input, 1);
    EXPECT_EQ(f.ticks, 181u);
    EXPECT_EQ(f.step_ticks, 0u);
    orvane_gp_results_flow_tick_entry(&f, 0, 0);
    EXPECT_EQ(f.state, 2);
    EXPECT_EQ(f.results_redraw, 1);
    EXPECT_EQ(f.lap_board_redraw, 1);
    EXPECT_EQ(orvane_gp_results_flow_tick_entry(&f, 0, 0), 2);
}

TEST(ResultsFlow, RevealOfThreeLaps) {
    orvane_gp_results_flow f = flow_in(2);
    // A step takes two ticks, and lap_board_changed is set on the second. An entry appears once
    // reveal_rows is greater than its row: the entries lie on rows 1, 3, 5 and 7, so reveal_rows 2
    // shows one, 4 shows two and 8 shows all four.
    const uint8_t counts[8] = {0, 1, 1, 2, 2, 3, 3, 4};
    for (int step = 0; step < 8; ++step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(orvane_gp_results_flow_tick_reveal(&f, 3), 0);
        EXPECT_EQ(f.lap_board_changed, 0);
        ASSERT_EQ(orvane_gp_results_flow_tick_reveal(&f, 3), 0);
        EXPECT_EQ(f.lap_board_changed, 1);
        EXPECT_EQ(f.reveal_rows, step + 1);
        EXPECT_EQ(f.time_entry_count, counts[step]);
    }
    EXPECT_EQ(f.score_column, 9);
    EXPECT_EQ(f.score_row, 8);
    EXPECT_EQ(f.score_layout, 1);
    const uint8_t entries[4][3] = {{0, 9, 1}, {1, 9, 3}, {2, 9, 5}, {3, 8, 7}};  // three laps, then the total
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f.time_entries[i].piece, entries[i][0]);
        EXPECT_EQ(f.time_entries[i].column, entries[i][1]);
        EXPECT_EQ(f.time_entries[i].row, entries[i][2]);
    }
    orvane_gp_results_flow_tick_reveal(&f, 3);
    orvane_gp_results_flow_tick_reveal(&f, 3);
    EXPECT_EQ(f.state, 3);
    EXPECT_EQ(f.reveal_rows, 0);
    EXPECT_EQ(f.time_entry_count, 0);

    // Five laps place the rows one apart.
    orvane_gp_results_flow g = flow_in(2);
    // Puts the flow one tick before its last step, so a single call reaches reveal_rows 8. Five
    // laps and the total then take rows 2 to 7, where three laps used every second row.
    g.reveal_rows = 7;
    g.step_ticks = 1;
    orvane_gp_results_flow_tick_reveal(&g, 5);
    EXPECT_EQ(g.time_entry_count, 6);
    EXPECT_EQ(g.time_entries[5].piece, 5);
    EXPECT_EQ(g.time_entries[5].row, 7);
    EXPECT_EQ(g.time_entries[0].row, 2);
}

TEST(ResultsFlow, Refusals) {
    // Six laps are too many and give 1. In state 13 the other calls give 2; their arguments are
    // ones that the right state would accept, so the state is the cause. One comparison after the
    // calls shows that none of them changed the flow.
    orvane_gp_results_flow f = flow_in(2);
    orvane_gp_results_flow before = f;
    EXPECT_EQ(orvane_gp_results_flow_tick_reveal(&f, 6), 1);
    EXPECT_TRUE(same(f, before));
    // Every operation refuses a flow outside its state.
    f = flow_in(13);
    before = f;
    const orvane_gp_results_record_input rows[6] = {{0x10, 0, 0, 0}, {0x10, 0, 0, 0}, {0x10, 0, 0, 0}, {0x10, 0, 0, 0}, {0x10, 0, 0, 0}, {0x10, 0, 0, 0}};
    const uint8_t items[5] = {0, 1, 2, 3, 4};
    EXPECT_EQ(orvane_gp_results_flow_tick_entry(&f, 0, 0), 2);
    EXPECT_EQ(orvane_gp_results_flow_tick_reveal(&f, 3), 2);
    EXPECT_EQ(orvane_gp_results_flow_tick_lap_hold(&f), 2);
    EXPECT_EQ(orvane_gp_results_flow_tick_hold(&f, 0), 2);
    EXPECT_EQ(orvane_gp_results_flow_tick_exit_wipe(&f, 0), 2);
    EXPECT_EQ(orvane_gp_results_flow_tick_followup_setup(&f), 2);
    EXPECT_EQ(orvane_gp_results_flow_tick_record_setup(&f, rows, nullptr), 2);
    EXPECT_EQ(orvane_gp_results_flow_tick_record_slide(&f, 0), 2);
    EXPECT_EQ(orvane_gp_results_flow_tick_menu_reveal(&f, 0, 3), 2);
    EXPECT_EQ(orvane_gp_results_flow_tick_menu_setup(&f, 0, 3), 2);
    EXPECT_EQ(orvane_gp_results_flow_tick_menu_record_setup(&f), 2);
    EXPECT_EQ(orvane_gp_results_flow_tick_menu_selection(&f, 0, 0, 0, items), 2);
    EXPECT_EQ(orvane_gp_results_flow_tick_action_dispatch(&f), 2);
    EXPECT_TRUE(same(f, before));
    EXPECT_EQ(orvane_gp_results_flow_tick_lap_hold(nullptr), 1);
    EXPECT_EQ(orvane_gp_results_flow_init(nullptr), 1);
}

TEST(ResultsFlow, Holds) {
    // GP: the lap hold ends when the flow has run 541 ticks.
    orvane_gp_results_flow f = flow_in(3);
    // Skips the long wait: the first call makes 540 ticks and stays, the second makes 541 and
    // leaves.
    f.ticks = 539;
    orvane_gp_results_flow_tick_lap_hold(&f);
    EXPECT_EQ(f.state, 3);
    EXPECT_EQ(f.results_redraw, 1);
    orvane_gp_results_flow_tick_lap_hold(&f);
    EXPECT_EQ(f.state, 4);

    // Time Trial: the hold requests the exit, or jumps to the menu with flag 0x4000.
    struct Case {
        uint32_t flags;
        uint8_t entry_input;
        uint8_t state, hold_request, jump_request, jump_state;
        uint16_t hold_value;
    } const cases[] = {{0, 1, 4, 1, 0, 0, 14}, {0, 0, 4, 1, 0, 0, 15}, {0x4000, 0, 3, 0, 1, 9, 0}};
    // Without the flag the flow moves to state 4, and hold_value is 14 if there was input during
    // the entry and 15 if not. With 0x4000 the flow stays in state 3 and just names 9 as the jump
    // target, so a caller has to look at jump_request as well as at state.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        orvane_gp_results_flow h = flow_in(3);
        h.entry_input = c.entry_input;
        h.ticks = 539;
        orvane_gp_results_flow_tick_hold(&h, c.flags);
        EXPECT_EQ(h.state, 3);
        EXPECT_EQ(h.hold_request, 0);
        orvane_gp_results_flow_tick_hold(&h, c.flags);
        EXPECT_EQ(h.state, c.state);
        EXPECT_EQ(h.hold_request, c.hold_request);
        EXPECT_EQ(h.jump_request, c.jump_request);
        EXPECT_EQ(h.jump_state, c.jump_state);
        EXPECT_EQ(h.hold_value, c.hold_value);
        EXPECT_EQ(h.hold_value_b, c.hold_request ? 15 : 0);
    }
}

TEST(ResultsFlow, ExitWipeBands) {
    // A new band sets off every third tick and moves one column left per tick. After 13 ticks band
    // 0 has moved 13 columns, band 1 has moved 13 - 3 = 10 and band 4, which started on this tick,
    // has moved 1. The bands cover rows 1 to 9, and the fourth is a single row.
    orvane_gp_results_flow f = flow_in(4);
    orvane_gp_results_flow_tick_exit_wipe(&f, 0);
    EXPECT_EQ(f.wipe_band_count, 1);
    EXPECT_EQ(f.wipe_bands[0].column_shift, -1);
    for (int t = 2; t <= 13; ++t) orvane_gp_results_flow_tick_exit_wipe(&f, 0);
    ASSERT_EQ(f.wipe_step, 13);
    ASSERT_EQ(f.wipe_band_count, 5);
    const int bands[5][3] = {{1, 2, -13}, {3, 2, -10}, {5, 2, -7}, {7, 1, -4}, {8, 2, -1}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(f.wipe_bands[i].first_row, bands[i][0]);
        EXPECT_EQ(f.wipe_bands[i].row_count, bands[i][1]);
        EXPECT_EQ(f.wipe_bands[i].column_shift, bands[i][2]);
    }
    for (int t = 14; t <= 43; ++t) orvane_gp_results_flow_tick_exit_wipe(&f, 0);
    EXPECT_EQ(f.state, 4);
    EXPECT_EQ(f.wipe_visible, 1);
    orvane_gp_results_flow_tick_exit_wipe(&f, 0);
    EXPECT_EQ(f.state, 5);
    EXPECT_EQ(f.wipe_visible, 0);
    EXPECT_EQ(f.wipe_step, 0);

    orvane_gp_results_flow s = flow_in(4);
    // A skip goes straight to the menu set-up in state 9 and passes over the record board states.
    orvane_gp_results_flow_tick_exit_wipe(&s, 1);
    EXPECT_EQ(s.state, 9);
    EXPECT_EQ(s.skipped, 1);
}

TEST(ResultsFlow, RecordBoardSetUpAndSlide) {
    orvane_gp_results_flow f = flow_in(5);
    orvane_gp_results_flow_tick_followup_setup(&f);
    EXPECT_EQ(f.state, 6);
    EXPECT_EQ(f.followup_visible[2], 1);

    // The low three bits of the first value index the map: 0x2 gives map[2] = 5, 0x5 gives map[5]
    // = 2, and 0xA is 2 again once masked. A row with 0x10 gets plate 9 without using the map.
    const orvane_gp_results_record_input rows[6] = {{0x2, 5000, 1, 11}, {0x10, 5100, 0, 12}, {0x5, 5200, 0, 13}, {0x10, 0, 0, 0}, {0x10, 0, 0, 0}, {0xA, 3000, 2, 16}};
    const uint8_t map[8] = {7, 6, 5, 4, 3, 2, 1, 0};
    uint8_t bad_map[8] = {7, 6, 8, 4, 3, 2, 1, 0};
    orvane_gp_results_flow before = f;
    // These rows need the map, so a null one is refused, and so is one with an entry of 8, above
    // the last valid value 7. When each row has 0x10, as in the full run below, a null map is
    // accepted.
    EXPECT_EQ(orvane_gp_results_flow_tick_record_setup(&f, rows, nullptr), 1);
    EXPECT_EQ(orvane_gp_results_flow_tick_record_setup(&f, rows, bad_map), 1);
    EXPECT_TRUE(same(f, before));
    ASSERT_EQ(orvane_gp_results_flow_tick_record_setup(&f, rows, map), 0);
    EXPECT_EQ(f.state, 7);
    EXPECT_EQ(f.record_count, 6);
    EXPECT_EQ(f.board_offset, 364);
    const uint8_t kinds[6] = {0, 1, 2, 3, 4, 6};
    const uint8_t plates[6] = {5, 9, 2, 9, 9, 5};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(f.records[k].kind, kinds[k]);
        EXPECT_EQ(f.records[k].plate, plates[k]);
    }
    EXPECT_EQ(f.records[0].highlight, 1);
    EXPECT_EQ(f.records[5].highlight, 1);
    EXPECT_EQ(f.records[5].time, 3000);
    EXPECT_EQ(f.records[5].record_id, 16u);

    // The board slides 8 pixels per tick: 364 - 32 * 8 = 108. It then rests there until the 60th
    // tick moves the flow on.
    for (int a = 1; a <= 32; ++a) orvane_gp_results_flow_tick_record_slide(&f, 0);
    EXPECT_EQ(f.board_offset, 108);
    EXPECT_EQ(f.slide_band_count, 9);
    // Map rows and columns rise by 2 and 3 per band, except that row 14 with column 21 is left out
    // between the last two steps.
    const uint8_t bands[9][3] = {{0, 2, 0}, {2, 2, 3}, {4, 2, 6}, {6, 2, 9}, {8, 2, 12}, {10, 2, 15}, {12, 2, 18}, {15, 2, 24}, {17, 2, 27}};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(f.slide_bands[i].map_row, bands[i][0]);
        EXPECT_EQ(f.slide_bands[i].count, bands[i][1]);
        EXPECT_EQ(f.slide_bands[i].column, bands[i][2]);
    }
    for (int a = 33; a <= 59; ++a) orvane_gp_results_flow_tick_record_slide(&f, 0);
    EXPECT_EQ(f.state, 7);
    EXPECT_EQ(f.board_offset, 108);
    orvane_gp_results_flow_tick_record_slide(&f, 0);
    EXPECT_EQ(f.state, 8);

    for (int t = 1; t <= 5; ++t) {
        orvane_gp_results_flow_tick_menu_reveal(&f, 0, 3);
        EXPECT_EQ(f.menu_reveal_step, t);
        EXPECT_EQ(f.menu_reveal_visible, 1);
    }
    orvane_gp_results_flow_tick_menu_reveal(&f, 0, 3);
    EXPECT_EQ(f.state, 9);
    EXPECT_EQ(f.skipped, 0);

    // The box is expected here because the replay is refused; with flags of 0 the next test finds
    // none.
    orvane_gp_results_flow_tick_menu_setup(&f, ORVANE_GP_RESULTS_REPLAY_REFUSED, 3);
    EXPECT_EQ(f.state, 10);
    const uint8_t box[7] = {1, 1, 22, 11, 7, 2, 4};
    const uint8_t got[7] = {f.menu_box_present, f.menu_box_enabled, f.menu_box_column, f.menu_box_row,
                            f.menu_box_width, f.menu_box_height, f.menu_box_bank};
    EXPECT_EQ(std::memcmp(got, box, 7), 0);
    ASSERT_EQ(orvane_gp_results_flow_tick_menu_record_setup(&f), 0);
    EXPECT_EQ(f.state, 11);
    EXPECT_EQ(f.board_offset, 108);
    EXPECT_EQ(f.record_visible, 1);
}

TEST(ResultsFlow, MenuRecordSetUpWithoutBoard) {
    orvane_gp_results_flow f = flow_in(9);
    orvane_gp_results_flow_tick_menu_setup(&f, 0, 3);
    EXPECT_EQ(f.menu_box_present, 0);
    // Starting at state 9 means that orvane_gp_results_flow_tick_record_setup never ran. The state
    // is right, so the refusal is 1 and not 2.
    const orvane_gp_results_flow before = f;
    EXPECT_EQ(orvane_gp_results_flow_tick_menu_record_setup(&f), 1);
    EXPECT_TRUE(same(f, before));
}

TEST(ResultsFlow, SkipsToTheMenu) {
    orvane_gp_results_flow slide = flow_in(7);
    orvane_gp_results_flow_tick_record_slide(&slide, 1);
    EXPECT_EQ(slide.state, 9);
    EXPECT_EQ(slide.skipped, 1);
    orvane_gp_results_flow reveal = flow_in(8);
    orvane_gp_results_flow_tick_menu_reveal(&reveal, 1, 3);
    EXPECT_EQ(reveal.state, 9);
    EXPECT_EQ(reveal.skipped, 1);
}

TEST(ResultsFlow, SelectionActions) {
    const uint8_t items[5] = {0, 1, 2, 3, 4};
    // Indexed by the chosen item. The actions do not simply count up: item 3, the replay, gives 6
    // and item 4 gives 4.
    const uint8_t actions[5] = {1, 2, 3, 6, 4};
    for (uint8_t row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        orvane_gp_results_flow f = flow_in(11);
        f.cursor = row == 0 ? 1 : uint8_t(row - 1);
        // Move down onto the row (UP from row 1 onto row 0), then confirm.
        const uint16_t move = row == 0 ? ORVANE_BUTTON_UP : ORVANE_BUTTON_DOWN;
        // The second argument moves the cursor and the third confirms. A tick that moves hides the
        // arrow, and the next one without a move shows it again.
        ASSERT_EQ(orvane_gp_results_flow_tick_menu_selection(&f, move, 0, 0, items), 0);
        EXPECT_EQ(f.cursor, row);
        EXPECT_EQ(f.cursor_moved, 1);
        EXPECT_EQ(f.arrow_visible, 0);
        EXPECT_EQ(f.move_cue, 141);
        ASSERT_EQ(orvane_gp_results_flow_tick_menu_selection(&f, 0, ORVANE_BUTTON_A, 0, items), 0);
        EXPECT_EQ(f.cursor_moved, 0);
        EXPECT_EQ(f.arrow_visible, 1);
        EXPECT_EQ(f.confirmed, 1);
        EXPECT_EQ(f.decide_cue, 143);
        EXPECT_EQ(f.state, 12);
        ASSERT_EQ(orvane_gp_results_flow_tick_action_dispatch(&f), 0);
        EXPECT_EQ(f.state, 13);
        EXPECT_EQ(f.action_valid, 1);
        EXPECT_EQ(f.action, actions[row]);
        EXPECT_EQ(f.action_ready, 1u);
    }
}

TEST(ResultsFlow, SelectionWrapsAndRefusesReplay) {
    const uint8_t items[5] = {0, 1, 2, 3, 4};
    orvane_gp_results_flow f = flow_in(11);
    orvane_gp_results_flow_tick_menu_selection(&f, ORVANE_BUTTON_UP, 0, 0, items);
    EXPECT_EQ(f.cursor, 4);
    orvane_gp_results_flow_tick_menu_selection(&f, ORVANE_BUTTON_DOWN, 0, 0, items);
    EXPECT_EQ(f.cursor, 0);
    orvane_gp_results_flow_tick_menu_selection(&f, ORVANE_BUTTON_UP | ORVANE_BUTTON_DOWN, 0, 0, items);
    EXPECT_EQ(f.cursor, 0);  // up to 4, then down wraps back
    // cursor_moved compares the row before and after the whole tick, so two moves that cancel out
    // count as none.
    EXPECT_EQ(f.cursor_moved, 0);

    f.cursor = 3;
    // A refused replay sets confirmed and choice but plays cue 145 and stays in state 11. So
    // confirmed alone does not mean that the menu was left.
    orvane_gp_results_flow_tick_menu_selection(&f, 0, ORVANE_BUTTON_START, ORVANE_GP_RESULTS_REPLAY_REFUSED, items);
    EXPECT_EQ(f.state, 11);
    EXPECT_EQ(f.decide_cue, 145);
    EXPECT_EQ(f.confirmed, 1);
    EXPECT_EQ(f.cursor_disabled, 1);
    EXPECT_EQ(f.cursor_pulse, 0);
    EXPECT_EQ(f.choice, 3);
    EXPECT_EQ(f.board_visible, 1);

    // Moves step over the refused Replay, in the art's order too.
    for (const auto& order : {std::array<uint8_t, 5>{0, 1, 2, 3, 4}, std::array<uint8_t, 5>{3, 4, 0, 1, 2}}) {
        orvane_gp_results_flow g = flow_in(11);
        // Item 3 is the replay, on row 3 in the first order and row 0 in the second. The cursor
        // starts one row before it, so in the second order the move goes from row 4 over row 0 to
        // row 1, which tests the step and the wrap together.
        const uint8_t replay_row = order[0] == 3 ? 0 : 3;
        g.cursor = uint8_t((replay_row + 4) % 5);
        orvane_gp_results_flow_tick_menu_selection(&g, ORVANE_BUTTON_DOWN, 0, ORVANE_GP_RESULTS_REPLAY_REFUSED,
                                                   order.data());
        EXPECT_EQ(g.cursor, (replay_row + 1) % 5) << "down over Replay";
        orvane_gp_results_flow_tick_menu_selection(&g, ORVANE_BUTTON_UP, 0, ORVANE_GP_RESULTS_REPLAY_REFUSED,
                                                   order.data());
        EXPECT_EQ(g.cursor, (replay_row + 4) % 5) << "up over Replay";
        orvane_gp_results_flow_tick_menu_selection(&g, ORVANE_BUTTON_DOWN, 0, 0, order.data());
        EXPECT_EQ(g.cursor, replay_row) << "an available replay is a row like the others";
    }

    const uint8_t bad_items[5] = {0, 1, 2, 3, 5};
    // Item 5 and cursor 5 both lie past the last valid value, 4. The cursor was 3 when this copy
    // was taken, so putting 3 back at the end and comparing shows that the call with bad_items
    // changed nothing either.
    const orvane_gp_results_flow before = f;
    EXPECT_EQ(orvane_gp_results_flow_tick_menu_selection(&f, 0, ORVANE_BUTTON_A, 0, bad_items), 1);
    f.cursor = 5;
    const orvane_gp_results_flow bad_cursor = f;
    EXPECT_EQ(orvane_gp_results_flow_tick_menu_selection(&f, 0, ORVANE_BUTTON_A, 0, items), 1);
    EXPECT_TRUE(same(f, bad_cursor));
    f.cursor = 3;
    EXPECT_TRUE(same(f, before));
}

TEST(ResultsFlow, DispatchOfAnUnknownChoice) {
    orvane_gp_results_flow f = flow_in(12);
    // Items end at 4, so 5 has no action. The flow still reaches state 13, and action_valid tells
    // the two outcomes apart.
    f.choice = 5;
    orvane_gp_results_flow_tick_action_dispatch(&f);
    EXPECT_EQ(f.state, 13);
    EXPECT_EQ(f.action_valid, 0);
    EXPECT_EQ(f.action_ready, 0u);
}

TEST(ResultsFlow, TimeTrialRunTicksCopiesAlikeWithoutAllocating) {
    orvane_gp_results_flow a;
    orvane_gp_results_flow_init(&a);
    const orvane_gp_results_record_input rows[6] = {{0x10, 1, 0, 1}, {0x10, 2, 0, 2}, {0x10, 3, 0, 3}, {0x10, 4, 0, 4}, {0x10, 5, 0, 5}, {0x10, 6, 1, 6}};
    const uint8_t items[5] = {0, 1, 2, 3, 4};
    allocation_count_begin();
    // Calls the tick function that belongs to the current state until dispatch is done. The limit
    // of 2000 stops a flow that is stuck in one state, and the checks wait until the allocation
    // count has ended.
    for (int t = 0; t < 2000 && a.state != 13; ++t) {
        switch (a.state) {
            case 0:
            case 1: orvane_gp_results_flow_tick_entry(&a, 1, 0); break;
            case 2: orvane_gp_results_flow_tick_reveal(&a, 3); break;
            case 3: orvane_gp_results_flow_tick_hold(&a, 0); break;
            case 4: orvane_gp_results_flow_tick_exit_wipe(&a, 0); break;
            case 5: orvane_gp_results_flow_tick_followup_setup(&a); break;
            case 6: orvane_gp_results_flow_tick_record_setup(&a, rows, nullptr); break;
            case 7: orvane_gp_results_flow_tick_record_slide(&a, 0); break;
            case 8: orvane_gp_results_flow_tick_menu_reveal(&a, 0, 3); break;
            case 9: orvane_gp_results_flow_tick_menu_setup(&a, 0, 3); break;
            case 10: orvane_gp_results_flow_tick_menu_record_setup(&a); break;
            case 11: orvane_gp_results_flow_tick_menu_selection(&a, 0, ORVANE_BUTTON_A, 0, items); break;
            case 12: orvane_gp_results_flow_tick_action_dispatch(&a); break;
        }
    }
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(a.state, 13);
    EXPECT_EQ(a.action, 1);
    EXPECT_EQ(a.entry_input, 1);
    EXPECT_EQ(a.hold_value, 14);
}

TEST(TimeBoard, SequenceAndConfirmation) {
    // Confirming is possible in states 5, 9 and 11, but not in 3, 8 or 12. Row i gets a delay of 3
    // * i ticks, so the last row starts 21 ticks after the first.
    orvane_gp_time_board b;
    orvane_gp_time_board_init(&b);
    EXPECT_EQ(b.state, 3);
    EXPECT_EQ(orvane_gp_time_board_can_confirm(&b), 0);
    orvane_gp_time_board_tick(&b, 0);
    EXPECT_EQ(b.state, 4);
    orvane_gp_time_board_tick(&b, 0);
    EXPECT_EQ(b.state, 5);
    EXPECT_EQ(b.visible, 1);
    const uint8_t delays[8] = {0, 3, 6, 9, 12, 15, 18, 21};
    EXPECT_EQ(std::memcmp(b.delays, delays, 8), 0);
    EXPECT_EQ(orvane_gp_time_board_can_confirm(&b), 1);
    for (int t = 1; t <= 60; ++t) orvane_gp_time_board_tick(&b, 0);
    EXPECT_EQ(b.state, 5);
    orvane_gp_time_board_tick(&b, 0);
    EXPECT_EQ(b.state, 6);
    orvane_gp_time_board_tick(&b, 0);
    EXPECT_EQ(b.state, 7);
    EXPECT_EQ(b.visible, 0);
    orvane_gp_time_board_tick(&b, 0);
    EXPECT_EQ(b.state, 8);
    EXPECT_EQ(orvane_gp_time_board_can_confirm(&b), 0);
    orvane_gp_time_board_tick(&b, 1);  // skip is ignored while the board flashes
    EXPECT_EQ(b.state, 8);
    EXPECT_EQ(b.skipped, 0);
    // The count starts at 2 because the ignored skip was still an ordinary tick, the first of the
    // 61 in state 8.
    for (int t = 2; t <= 61; ++t) orvane_gp_time_board_tick(&b, 0);
    EXPECT_EQ(b.state, 9);
    EXPECT_EQ(orvane_gp_time_board_can_confirm(&b), 1);
    for (int t = 1; t <= 14; ++t) orvane_gp_time_board_tick(&b, 0);
    EXPECT_EQ(b.state, 9);
    orvane_gp_time_board_tick(&b, 0);  // fifteen ticks: five steps of three
    EXPECT_EQ(b.state, 10);
    for (int t = 1; t <= 12; ++t) orvane_gp_time_board_tick(&b, 0);
    EXPECT_EQ(b.state, 11);
    EXPECT_EQ(orvane_gp_time_board_can_confirm(&b), 1);
    for (int t = 1; t <= 31; ++t) orvane_gp_time_board_tick(&b, 0);
    EXPECT_EQ(b.state, 12);
    EXPECT_EQ(orvane_gp_time_board_can_confirm(&b), 0);
    // Sums the stages in order: 2 ticks up to state 5, 61 in it, 2 through states 6 and 7, then
    // 61, 15, 12 and 31, which makes 184.
    EXPECT_EQ(b.ticks, 2u + 61 + 2 + 61 + 15 + 12 + 31);
}

TEST(TimeBoard, SkipAndRefusals) {
    for (uint8_t state : {5, 9, 10, 11}) {
        SCOPED_TRACE(int(state));
        orvane_gp_time_board b;
        orvane_gp_time_board_init(&b);
        b.state = state;
        orvane_gp_time_board_tick(&b, 1);
        // In state 5 a skip just cuts the slide short and goes on to state 6, without setting
        // skipped. In states 9, 10 and 11 it ends the board in state 13.
        EXPECT_EQ(b.state, state == 5 ? 6 : 13);
        EXPECT_EQ(b.skipped, state == 5 ? 0 : 1);
    }
    orvane_gp_time_board b;
    orvane_gp_time_board_init(&b);
    // States 14 and 2 lie on either side of the range the board uses, 3 to 13, and both are
    // refused with 2.
    b.state = 14;
    const orvane_gp_time_board before = b;
    EXPECT_EQ(orvane_gp_time_board_tick(&b, 0), 2);
    EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0);
    b.state = 2;
    EXPECT_EQ(orvane_gp_time_board_tick(&b, 0), 2);
    EXPECT_EQ(orvane_gp_time_board_tick(nullptr, 0), 1);
}

}  // namespace
