// The post-race results sequence (entry delay, lap-time scoreboard reveal, holds, exit wipe,
// record board, results menu and its choice) and the Pallo GP per-race time board. Both are
// drawing-free records ticked once per game tick by their host; the results renders read them.
// Each flow operation handles exactly one state and refuses the others, so a host calls the
// operation of the flow's current state.
#pragma once

#include <cstdint>

#include "platform/menu_input.h"

struct orvane_gp_results_time_entry {
    uint8_t piece;  // lap 0..laps - 1, or the lap count for the total
    uint8_t column;
    uint8_t row;
};

struct orvane_gp_results_wipe_band {
    uint8_t first_row;
    uint8_t row_count;
    int8_t column_shift;  // modulo 256
};

struct orvane_gp_results_record {
    uint8_t kind;   // 0..4 best totals, 6 best lap
    uint8_t plate;  // character 0..7, 9 none
    uint16_t time;  // centiseconds
    uint8_t highlight;
    uint32_t record_id;
};

struct orvane_gp_results_slide_band {
    uint8_t map_row;
    uint8_t count;
    uint8_t column;
};

struct orvane_gp_results_flow {
    uint32_t ticks;
    uint32_t step_ticks;
    uint8_t state;  // 0..13
    uint8_t entry_input;
    uint8_t results_redraw;
    uint8_t lap_board_redraw;
    uint8_t lap_board_changed;
    uint8_t reveal_rows;  // 0..8
    uint8_t time_entry_count;
    orvane_gp_results_time_entry time_entries[6];
    uint8_t score_column;
    uint8_t score_row;
    uint8_t score_layout;
    uint8_t hold_request;
    uint16_t hold_value;
    uint8_t hold_value_b;
    uint8_t jump_request;
    uint8_t jump_state;
    uint8_t wipe_visible;
    uint8_t wipe_step;
    uint8_t wipe_band_count;
    orvane_gp_results_wipe_band wipe_bands[5];
    uint8_t skipped;
    uint8_t followup_visible[3];
    uint8_t record_flag_a;
    uint8_t record_flag_b;
    uint8_t record_visible;
    uint8_t record_count;
    orvane_gp_results_record records[6];
    uint16_t board_offset;  // 364 at set-up down to 108
    uint16_t board_offset_b;
    uint8_t slide_visible;
    uint8_t slide_step;
    uint8_t slide_band_count;
    orvane_gp_results_slide_band slide_bands[9];
    uint8_t board_visible;
    uint8_t menu_reveal_visible;
    uint8_t menu_reveal_step;
    uint8_t menu_visible[3];
    uint8_t menu_box_present;
    uint8_t menu_box_enabled;
    uint8_t menu_box_column;
    uint8_t menu_box_row;
    uint8_t menu_box_width;
    uint8_t menu_box_height;
    uint8_t menu_box_bank;
    uint8_t cursor;
    uint8_t shown_cursor;
    uint8_t arrow_visible;
    uint8_t cursor_moving;
    uint8_t cursor_pulse;
    uint8_t cursor_disabled;
    uint8_t cursor_moved;
    uint8_t confirmed;
    uint16_t move_cue;
    uint16_t decide_cue;
    uint8_t choice;  // item code under the cursor
    uint8_t action_valid;
    uint8_t action;
    uint8_t dispatched;
    uint32_t action_ready;
};

// One input row of the record board.
struct orvane_gp_results_record_input {
    uint32_t key;  // bit 0x10: no character; else the low three bits index the character map
    uint16_t time;
    uint8_t highlight;
    uint32_t record_id;
};

// Menu item codes and the actions they choose.
enum orvane_gp_results_item : uint8_t {
    ORVANE_GP_RESULTS_TRY_AGAIN = 0,
    ORVANE_GP_RESULTS_CHANGE_COURSE = 1,
    ORVANE_GP_RESULTS_CHANGE_DRIVER = 2,
    ORVANE_GP_RESULTS_REPLAY = 3,
    ORVANE_GP_RESULTS_QUIT = 4,
};

enum orvane_gp_results_action : uint8_t {
    ORVANE_GP_RESULTS_ACTION_TRY_AGAIN = 1,
    ORVANE_GP_RESULTS_ACTION_CHANGE_COURSE = 2,
    ORVANE_GP_RESULTS_ACTION_CHANGE_DRIVER = 3,
    ORVANE_GP_RESULTS_ACTION_QUIT = 4,
    ORVANE_GP_RESULTS_ACTION_REPLAY = 6,
};

// Flags of the hold, menu set-up and selection.
constexpr uint32_t ORVANE_GP_RESULTS_REPLAY_REFUSED = 0x4;  // Replay is refused; the menu box shows
constexpr uint32_t ORVANE_GP_RESULTS_MENU_JUMP = 0x4000;    // the hold jumps to the menu

// Every operation: 0 done; 1 a missing pointer or an invalid argument; 2 the flow is not in the
// operation's state. Nothing changes on a refusal.
int orvane_gp_results_flow_init(orvane_gp_results_flow* flow);
int orvane_gp_results_flow_tick_entry(orvane_gp_results_flow* flow, uint32_t a, uint32_t b);  // states 0, 1
int orvane_gp_results_flow_tick_reveal(orvane_gp_results_flow* flow, uint32_t laps);          // 2; laps 0..5
int orvane_gp_results_flow_tick_lap_hold(orvane_gp_results_flow* flow);                       // 3, GP
int orvane_gp_results_flow_tick_hold(orvane_gp_results_flow* flow, uint32_t flags);           // 3, Time Trial
int orvane_gp_results_flow_tick_exit_wipe(orvane_gp_results_flow* flow, int skip);            // 4
int orvane_gp_results_flow_tick_followup_setup(orvane_gp_results_flow* flow);                 // 5
// State 6. With a character map every keyed row's character must be 0..7; without one every
// key must carry 0x10.
int orvane_gp_results_flow_tick_record_setup(orvane_gp_results_flow* flow,
                                             const orvane_gp_results_record_input rows[6],
                                             const uint8_t* character_map);
int orvane_gp_results_flow_tick_record_slide(orvane_gp_results_flow* flow, int skip);                     // 7
int orvane_gp_results_flow_tick_menu_reveal(orvane_gp_results_flow* flow, int skip, uint32_t laps);       // 8
int orvane_gp_results_flow_tick_menu_setup(orvane_gp_results_flow* flow, uint32_t flags, uint32_t laps);  // 9
// State 10; 1 when no record board was set up.
int orvane_gp_results_flow_tick_menu_record_setup(orvane_gp_results_flow* flow);
// State 11: navigation carries held-repeat directions, presses the new presses.
int orvane_gp_results_flow_tick_menu_selection(orvane_gp_results_flow* flow, orvane_button_word navigation,
                                               orvane_button_word presses, uint32_t flags,
                                               const uint8_t items[5]);
int orvane_gp_results_flow_tick_action_dispatch(orvane_gp_results_flow* flow);  // 12

struct orvane_gp_time_board {
    uint32_t ticks;
    uint16_t timer;
    uint8_t state;  // 3..13
    uint8_t wipe_step;
    uint8_t wipe_timer;
    uint8_t visible;
    uint8_t skipped;
    uint8_t offsets[8];  // row slide offsets
    uint8_t delays[8];   // row start delays
};

void orvane_gp_time_board_init(orvane_gp_time_board* board);
// 1 in the states that accept a confirmation (5, 9, 10, 11), else 0.
int orvane_gp_time_board_can_confirm(const orvane_gp_time_board* board);
// 0; 1 for a missing board; 2 for a state outside 3..13.
int orvane_gp_time_board_tick(orvane_gp_time_board* board, int skip);
