/*
 * Steps two screen sequences one frame at a time: the GP results flow, from entry wait through lap
 * reveal, hold, wipes and records to the menu, and the separate time board. Nothing is drawn here;
 * each tick writes visibility flags, offsets and counters into the caller's struct. Each flow step
 * runs in its own state only and moves the state on itself, so the caller picks the tick function
 * that matches the current state. Ticks return 0 when done, 1 for bad arguments and 2 for the
 * wrong state. The struct must first be zeroed by init, because the steps count up from what it
 * holds.
 */
#include "frontend/results_flow.h"

#include <cstring>

namespace {

enum : uint8_t {
    kEntry = 0,
    kEntryEnd = 1,
    kReveal = 2,
    kHold = 3,
    kExitWipe = 4,
    kFollowup = 5,
    kRecordSetup = 6,
    kRecordSlide = 7,
    kMenuReveal = 8,
    kMenuSetup = 9,
    kMenuRecordSetup = 10,
    kSelection = 11,
    kDispatch = 12,
    kDone = 13,
};

// Compared with step_ticks, which restarts per step, whereas kHoldEndTicks is compared with the
// running total in ticks. The entry takes 181 counted ticks and the reveal 18, so the hold starts
// at 199 and lasts 342 more.
constexpr uint32_t kEntryTicks = 181;
constexpr uint32_t kHoldEndTicks = 541;
constexpr uint16_t kBoardOffsetStart = 364;
constexpr uint16_t kBoardOffsetEnd = 108;
constexpr uint16_t kCueMove = 141;
constexpr uint16_t kCueDecide = 143;
constexpr uint16_t kCueRefused = 145;

// A non-zero result is returned by the callers before they write anything, so a tick in the wrong
// state leaves the flow as it was.
int check(const orvane_gp_results_flow* flow, uint8_t state) {
    if (!flow) return 1;
    return flow->state == state ? 0 : 2;
}

// Called at the end of a tick so that it overrides whatever next state that tick has just chosen.
void skip_to_menu(orvane_gp_results_flow& f) {
    f.state = kMenuSetup;
    f.skipped = 1;
}

// Only the Replay item can be refused, and only while the flag is set; it is tested on the item,
// not on the cursor row, because the row order comes from the caller.
bool refused(uint32_t flags, uint8_t item) {
    return (flags & ORVANE_GP_RESULTS_REPLAY_REFUSED) && item == ORVANE_GP_RESULTS_REPLAY;
}

}  // namespace

int orvane_gp_results_flow_init(orvane_gp_results_flow* flow) {
    if (!flow) return 1;
    std::memset(flow, 0, sizeof *flow);
    return 0;
}

int orvane_gp_results_flow_tick_entry(orvane_gp_results_flow* flow, uint32_t a, uint32_t b) {
    if (!flow) return 1;
    orvane_gp_results_flow& f = *flow;
    if (f.state == kEntry) {
        f.results_redraw = 0;
        f.lap_board_redraw = 0;
        ++f.ticks;
        if (++f.step_ticks >= kEntryTicks) {
            // The inputs are sampled on this last tick alone; earlier values are ignored. The
            // result is kept until the end of the hold, where it selects hold_value.
            f.entry_input = (a || b) ? 1 : 0;
            f.state = kEntryEnd;
            f.step_ticks = 0;
        }
        return 0;
    }
    // This one-tick state raises both redraw flags, and the first reveal tick clears them again.
    // It does not advance the tick total.
    if (f.state == kEntryEnd) {
        f.results_redraw = 1;
        f.lap_board_redraw = 1;
        f.state = kReveal;
        return 0;
    }
    return 2;
}

// Every second tick uncovers one more of eight rows, and the call after the eighth goes to the
// hold. The limit of 5 laps keeps the time list to at most six entries: one per lap and one more.
int orvane_gp_results_flow_tick_reveal(orvane_gp_results_flow* flow, uint32_t laps) {
    if (!flow || laps > 5) return 1;
    if (const int s = check(flow, kReveal)) return s;
    orvane_gp_results_flow& f = *flow;
    f.results_redraw = 0;
    f.lap_board_redraw = 0;
    f.lap_board_changed = 0;
    ++f.ticks;
    if (++f.step_ticks < 2) return 0;
    f.step_ticks = 0;
    const uint8_t b = f.reveal_rows;
    if (b >= 8) {
        f.state = kHold;
        f.reveal_rows = 0;
        f.time_entry_count = 0;
        return 0;
    }
    const uint8_t c = uint8_t(b + 1);
    f.reveal_rows = c;
    f.lap_board_redraw = 1;
    f.lap_board_changed = 1;
    // Spreads laps + 1 entries over the eight steps, rounding down. With 3 laps, step 2 gives 2 *
    // 4 / 8 = 1 entry and step 8 gives 4; the extra entry after the laps therefore appears only on
    // the last step.
    const uint32_t d = c * (laps + 1);
    f.time_entry_count = uint8_t(d / 8);
    // Moves left one column per step, from 17 down to 11, then two on the last step because c / 8
    // becomes 1: 17 - 7 - 1 = 9.
    f.score_column = uint8_t(17 - b - c / 8);
    f.score_row = c;
    if (b == 7) f.score_layout = 1;
    for (uint32_t i = 0; i < d / 8; ++i) {
        orvane_gp_results_time_entry& e = f.time_entries[i];
        e.piece = uint8_t(i < laps ? i : laps);
        // Lap entries sit in score_column itself, the entry after them one column further left.
        e.column = uint8_t(f.score_column - 1 + (i < laps ? 1 : 0));
        // Up to 3 laps use every other row (1, 3, 5, 7); with 4 or 5 laps the entries are packed
        // into consecutive rows from 2, so six of them end at row 7.
        e.row = uint8_t(laps < 4 ? i * 2 + 1 : i + 2);
    }
    return 0;
}

// Alternative to orvane_gp_results_flow_tick_hold for the same state: it asks for a redraw on
// every tick and makes no hold or jump request when the time is up.
int orvane_gp_results_flow_tick_lap_hold(orvane_gp_results_flow* flow) {
    if (const int s = check(flow, kHold)) return s;
    orvane_gp_results_flow& f = *flow;
    ++f.ticks;
    f.results_redraw = 1;
    f.lap_board_redraw = 1;
    f.hold_request = 0;
    if (f.ticks >= kHoldEndTicks) f.state = kExitWipe;
    return 0;
}

int orvane_gp_results_flow_tick_hold(orvane_gp_results_flow* flow, uint32_t flags) {
    if (const int s = check(flow, kHold)) return s;
    orvane_gp_results_flow& f = *flow;
    f.results_redraw = 0;
    f.lap_board_redraw = 0;
    f.hold_request = 0;
    f.jump_request = 0;
    ++f.ticks;
    if (f.ticks < kHoldEndTicks) return 0;
    // The jump is only requested: state stays at kHold, so the caller has to apply jump_state
    // itself, and the request is raised again on each further tick until it does.
    if (flags & ORVANE_GP_RESULTS_MENU_JUMP) {
        f.lap_board_redraw = 1;
        f.jump_request = 1;
        f.jump_state = kMenuSetup;
    } else {
        f.hold_request = 1;
        f.hold_value = f.entry_input ? 14 : 15;
        f.hold_value_b = 15;
        f.results_redraw = 1;
        f.state = kExitWipe;
    }
    return 0;
}

// Shows 43 wipe steps; the 44th tick hides the wipe and moves on. The visible flag and band count
// are cleared first, so that closing tick leaves no bands behind.
int orvane_gp_results_flow_tick_exit_wipe(orvane_gp_results_flow* flow, int skip) {
    if (const int s = check(flow, kExitWipe)) return s;
    orvane_gp_results_flow& f = *flow;
    f.results_redraw = 0;
    f.lap_board_redraw = 0;
    f.hold_request = 0;
    f.wipe_visible = 0;
    f.wipe_band_count = 0;
    f.skipped = 0;
    ++f.ticks;
    const uint8_t s = f.wipe_step;
    f.wipe_step = uint8_t(s + 1);
    if (f.wipe_step > 43) {
        f.state = kFollowup;
        f.wipe_step = 0;
    } else {
        f.wipe_visible = 1;
        // Bands join the wipe one by one, each sliding one column per tick.
        struct Band {
            // Each base is the band's start step minus 2, so every band enters at -1. The second
            // starts at step 4, where s is 3: 2 - 3 = -1, then -2 on the next tick.
            uint8_t from, first_row, row_count;
            int base;
        } const bands[5] = {{0, 1, 2, -1}, {4, 3, 2, 2}, {7, 5, 2, 5}, {10, 7, 1, 8}, {13, 8, 2, 11}};
        uint8_t n = 0;
        for (const Band& band : bands)
            if (f.wipe_step >= band.from)
                f.wipe_bands[n++] = {band.first_row, band.row_count, int8_t(uint8_t(band.base - s))};
        f.wipe_band_count = n;
    }
    if (skip) skip_to_menu(f);
    return 0;
}

int orvane_gp_results_flow_tick_followup_setup(orvane_gp_results_flow* flow) {
    if (const int s = check(flow, kFollowup)) return s;
    orvane_gp_results_flow& f = *flow;
    ++f.ticks;
    f.followup_visible[0] = f.followup_visible[1] = f.followup_visible[2] = 1;
    f.state = kRecordSetup;
    return 0;
}

int orvane_gp_results_flow_tick_record_setup(orvane_gp_results_flow* flow,
                                             const orvane_gp_results_record_input rows[6],
                                             const uint8_t* character_map) {
    if (!flow || !rows) return 1;
    // All six rows are checked before anything is written, so a bad row leaves the flow untouched.
    // Bit 0x10 marks a row that needs no character lookup; character_map may be null if all six
    // rows have it.
    for (int k = 0; k < 6; ++k) {
        const bool keyed = !(rows[k].key & 0x10);
        if (keyed && (!character_map || character_map[rows[k].key & 7] > 7)) return 1;
    }
    if (const int s = check(flow, kRecordSetup)) return s;
    orvane_gp_results_flow& f = *flow;
    ++f.ticks;
    f.record_flag_a = f.record_flag_b = f.record_visible = 1;
    f.record_count = 6;
    const uint8_t kinds[6] = {0, 1, 2, 3, 4, 6};
    for (int k = 0; k < 6; ++k) {
        const orvane_gp_results_record_input& in = rows[k];
        // Rows with bit 0x10 get 9, which lies outside the 0..7 that the check above allows for
        // mapped characters.
        f.records[k] = {kinds[k], uint8_t((in.key & 0x10) ? 9 : character_map[in.key & 7]), in.time,
                        uint8_t(in.highlight ? 1 : 0), in.record_id};
    }
    f.board_offset = kBoardOffsetStart;
    f.step_ticks = 0;
    f.wipe_step = 0;
    f.state = kRecordSlide;
    return 0;
}

int orvane_gp_results_flow_tick_record_slide(orvane_gp_results_flow* flow, int skip) {
    if (const int s = check(flow, kRecordSlide)) return s;
    orvane_gp_results_flow& f = *flow;
    f.slide_visible = 0;
    f.slide_band_count = 0;
    f.board_visible = 0;
    f.skipped = 0;
    ++f.ticks;
    // s is the step before this tick and a the one after it, so a runs from 1 to 59 while the
    // slide is visible.
    const int s = f.slide_step;
    const int a = ++f.slide_step;
    if (a > 59) {
        f.state = kMenuReveal;
        f.slide_step = 0;
    } else {
        const auto at_least_0 = [](int v) { return uint8_t(v > 0 ? v : 0); };
        // The bands close one after another: the first reaches 0 at a = 32, each following one 3
        // ticks later, the seventh at 50. The clamp holds finished bands at 0 instead of letting
        // them wrap.
        for (int k = 0; k < 7; ++k) f.slide_bands[k] = {uint8_t(2 * k), 2, at_least_0(32 + 3 * k - a)};
        f.slide_bands[7] = {15, 2, at_least_0(56 - a)};
        // Needs no clamp, since s is at most 58 here; it reaches 0 exactly on the last visible
        // tick.
        f.slide_bands[8] = {17, 2, uint8_t(58 - s)};
        f.slide_band_count = 9;
        f.slide_visible = 1;
        f.board_visible = 1;
        // Arrives at 364 - 8 * 32 = 108, which is kBoardOffsetEnd, and then rests there for the
        // remaining ticks.
        if (a <= 32) f.board_offset = uint16_t(kBoardOffsetStart - 8 * a);
    }
    f.board_offset_b = 0;
    if (skip) skip_to_menu(f);
    return 0;
}

// Five visible steps, then a sixth tick that hides the board and moves on; the board is shown
// again by orvane_gp_results_flow_tick_menu_record_setup.
int orvane_gp_results_flow_tick_menu_reveal(orvane_gp_results_flow* flow, int skip, uint32_t) {
    if (const int s = check(flow, kMenuReveal)) return s;
    orvane_gp_results_flow& f = *flow;
    f.board_visible = 0;
    f.menu_reveal_visible = 0;
    f.skipped = 0;
    ++f.ticks;
    if (f.menu_reveal_step < 5) {
        ++f.menu_reveal_step;
        f.board_visible = 1;
        f.menu_reveal_visible = 1;
    } else {
        f.state = kMenuSetup;
        f.menu_reveal_step = 0;
    }
    if (skip) skip_to_menu(f);
    return 0;
}

int orvane_gp_results_flow_tick_menu_setup(orvane_gp_results_flow* flow, uint32_t flags, uint32_t) {
    if (const int s = check(flow, kMenuSetup)) return s;
    orvane_gp_results_flow& f = *flow;
    ++f.ticks;
    f.menu_visible[0] = f.menu_visible[1] = f.menu_visible[2] = 1;
    // The box fields are cleared first so that they stay zero when Replay is allowed; only a
    // refused Replay fills them in.
    f.menu_box_present = f.menu_box_enabled = f.menu_box_column = f.menu_box_row = 0;
    f.menu_box_width = f.menu_box_height = f.menu_box_bank = 0;
    if (flags & ORVANE_GP_RESULTS_REPLAY_REFUSED) {
        f.menu_box_present = 1;
        f.menu_box_enabled = 1;
        f.menu_box_column = 22;
        f.menu_box_row = 11;
        f.menu_box_width = 7;
        f.menu_box_height = 2;
        f.menu_box_bank = 4;
    }
    f.state = kMenuRecordSetup;
    return 0;
}

int orvane_gp_results_flow_tick_menu_record_setup(orvane_gp_results_flow* flow) {
    if (!flow) return 1;
    // Six records must be in place before the menu can open. Otherwise the state stays put, and
    // the same tick can be repeated once they are.
    if (flow->state == kMenuRecordSetup && flow->record_count != 6) return 1;
    if (const int s = check(flow, kMenuRecordSetup)) return s;
    orvane_gp_results_flow& f = *flow;
    ++f.ticks;
    f.record_flag_a = f.record_flag_b = f.record_visible = f.board_visible = 1;
    // Sets the end position outright, because a skip may have cut the slide short with the board
    // still on its way.
    f.board_offset = kBoardOffsetEnd;
    f.step_ticks = 0;
    f.wipe_step = 0;
    f.state = kSelection;
    return 0;
}

int orvane_gp_results_flow_tick_menu_selection(orvane_gp_results_flow* flow, orvane_button_word navigation,
                                               orvane_button_word presses, uint32_t flags,
                                               const uint8_t items[5]) {
    if (!flow || !items) return 1;
    // Keeping every item and the cursor within 0..4 protects the items[] lookups here and the
    // action table lookup in the dispatch step.
    for (int i = 0; i < 5; ++i)
        if (items[i] > 4) return 1;
    if (flow->cursor > 4) return 1;
    if (const int s = check(flow, kSelection)) return s;
    orvane_gp_results_flow& f = *flow;
    ++f.ticks;
    // The displayed cursor and its disabled state describe the row before this tick's move, so a
    // move becomes visible on the next tick.
    f.shown_cursor = f.cursor;
    f.arrow_visible = 1;
    f.cursor_moving = f.cursor_moved = f.confirmed = 0;
    f.cursor_disabled = refused(flags, items[f.cursor]) ? 1 : 0;
    f.cursor_pulse = f.cursor_disabled ? 0 : 1;
    // A move steps over a refused row (Replay without a replay): the cursor stops only on rows
    // that can be chosen.
    auto up = [&] { f.cursor = uint8_t(f.cursor == 0 ? 4 : f.cursor - 1); };
    auto down = [&] { f.cursor = uint8_t(f.cursor == 4 ? 0 : f.cursor + 1); };
    if (navigation & ORVANE_BUTTON_UP) {
        up();
        if (refused(flags, items[f.cursor])) up();
    }
    if (navigation & ORVANE_BUTTON_DOWN) {
        down();
        if (refused(flags, items[f.cursor])) down();
    }
    if (f.cursor != f.shown_cursor) {
        f.arrow_visible = 0;
        f.cursor_moving = 1;
        f.cursor_pulse = 0;
        f.cursor_moved = 1;
        f.move_cue = kCueMove;
    }
    // Read after the move, so a direction and a confirm press in the same tick choose the new row.
    f.choice = items[f.cursor];
    if (presses & (ORVANE_BUTTON_A | ORVANE_BUTTON_START)) {
        f.confirmed = 1;
        // Still needed despite the stepping over, as the cursor may already rest on the refused
        // row. A refused choice sets confirmed and its cue but stays in the menu.
        if (refused(flags, f.choice)) {
            f.decide_cue = kCueRefused;
        } else {
            f.decide_cue = kCueDecide;
            f.state = kDispatch;
        }
    }
    f.board_visible = 1;
    return 0;
}

int orvane_gp_results_flow_tick_action_dispatch(orvane_gp_results_flow* flow) {
    if (const int s = check(flow, kDispatch)) return s;
    orvane_gp_results_flow& f = *flow;
    ++f.ticks;
    f.action_valid = 0;
    f.dispatched = 0;
    f.action_ready = 0;
    // The item number is the index into the action table. The state ends at kDone either way;
    // action_valid tells whether action was set.
    if (f.choice <= 4) {
        const uint8_t actions[5] = {ORVANE_GP_RESULTS_ACTION_TRY_AGAIN, ORVANE_GP_RESULTS_ACTION_CHANGE_COURSE,
                                    ORVANE_GP_RESULTS_ACTION_CHANGE_DRIVER, ORVANE_GP_RESULTS_ACTION_REPLAY,
                                    ORVANE_GP_RESULTS_ACTION_QUIT};
        f.action_valid = 1;
        f.action = actions[f.choice];
        f.dispatched = 1;
        f.action_ready = 1;
    }
    f.state = kDone;
    return 0;
}

void orvane_gp_time_board_init(orvane_gp_time_board* board) {
    if (!board) return;
    std::memset(board, 0, sizeof *board);
    board->state = 3;
}

// These are the same states in which orvane_gp_time_board_tick acts on skip.
int orvane_gp_time_board_can_confirm(const orvane_gp_time_board* board) {
    if (!board) return 0;
    const uint8_t s = board->state;
    return s == 5 || s == 9 || s == 10 || s == 11 ? 1 : 0;
}

int orvane_gp_time_board_tick(orvane_gp_time_board* board, int skip) {
    if (!board) return 1;
    orvane_gp_time_board& b = *board;
    if (b.state < 3 || b.state > 13) return 2;
    ++b.ticks;
    // Keeps the state from the start of the tick, so the skip test at the end is not affected by a
    // change made in the switch.
    const uint8_t state = b.state;
    switch (state) {
        case 3:
            b.visible = 0;
            b.state = 4;
            break;
        case 4:
            for (uint8_t i = 0; i < 8; ++i) {
                b.offsets[i] = 32;
                // Staggers the rows by 3 ticks. The last waits 21 and then needs 32 to reach
                // offset 0, so it is done after 53 ticks, within the 61 of state 5.
                b.delays[i] = uint8_t(3 * i);
            }
            b.visible = 1;
            b.timer = 0;
            b.state = 5;
            break;
        case 5:
            for (int i = 0; i < 8; ++i) {
                if (b.delays[i]) --b.delays[i];
                else if (b.offsets[i]) --b.offsets[i];
            }
            if (++b.timer >= 61 || skip) {
                b.timer = 0;
                b.state = 6;
            }
            break;
        case 6:
            b.visible = 0;
            b.state = 7;
            break;
        case 7:
            // A skip in state 5 can leave rows part way, so the offsets are forced to their final
            // 0.
            std::memset(b.offsets, 0, sizeof b.offsets);
            b.visible = 1;
            b.timer = 0;
            b.state = 8;
            break;
        case 8:
            if (++b.timer >= 61) {
                b.timer = 0;
                b.state = 9;
                b.wipe_step = 0;
                b.wipe_timer = 0;
            }
            break;
        case 9:
        case 10:
            if (++b.wipe_timer >= 3) {
                b.wipe_timer = 0;
                ++b.wipe_step;
            }
            // One wipe step lasts 3 ticks, giving 15 ticks in state 9 and 12 in state 10. The step
            // is reset on reaching its limit, so after a tick state 10 shows only steps 0 to 3.
            if (b.wipe_step >= (state == 9 ? 5 : 4)) {
                b.state = uint8_t(state + 1);
                b.wipe_step = 0;
            }
            break;
        case 11:
            if (++b.timer >= 31) {
                b.timer = 0;
                b.state = 12;
            }
            break;
        default: break;
    }
    // A skip wins over the normal step, even on the tick that moves 11 to 12. The board thus rests
    // in 13 when skipped and in 12 when it ran out; in both, further ticks only count.
    if (skip && state >= 9 && state <= 11) {
        b.state = 13;
        b.skipped = 1;
    }
    return 0;
}
