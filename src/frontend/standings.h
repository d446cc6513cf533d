// The cup standings shown after a Pallo GP race: each racer's new points are added one at a
// time from last place to first, then the board holds and wipes from the race order to the
// standings order. Drawing-free; the standings render reads the record. Also the standings
// music and the gate that lets the results advance.
#pragma once

#include <cstdint>

#include "frontend/cup_session.h"

struct orvane_gp_standings_session {
    orvane_gp_cup_session record;
    uint8_t points_shown[8];    // by racer; from each row's points_before
    uint8_t points_pending[8];  // by racer; from each row's points_earned
    uint8_t award_cursor;       // finishing positions handled, counted from last place
    uint8_t award_delay;        // 0..2 between two single points
    uint8_t timer;              // ticks in states 2 and 5
    uint8_t player_point_cue;   // the player's shown points grew; taken by the host
    uint8_t done;               // the player dismissed the board
    uint8_t wipe_mode;          // 16..24
    uint8_t wipe_timer;         // 0..2
    uint8_t wipe_step;
    uint8_t order_switched;  // the board shows the standings order
    uint8_t skip_allowed;    // input ends the hold early
    uint32_t state;          // 0 award, 1 settle, 2 hold, 3 finished, 4 wipe, 5 dismiss wait
};

// 0; 1 for a missing pointer; 2 for a record that is not a standings record (state 1,
// follow-up 7 or 8, a GP mode word or 0x2200).
int orvane_gp_standings_session_init(orvane_gp_standings_session* session, const orvane_gp_cup_session* record);
// One tick; input is nonzero on a tick with a confirming press. 0; 1 for a missing session; 2
// for a state, wipe mode or finish-order entry out of range, with nothing changed.
int orvane_gp_standings_session_tick(orvane_gp_standings_session* session, int input);
// The cue flag, then cleared; 0 for a missing session.
int orvane_gp_standings_session_take_player_point_cue(orvane_gp_standings_session* session);

// The standings song of the player's place: 14 for the lead, 15 for places 1..3, else 16.
uint16_t orvane_gp_standings_music(uint8_t place);
// 1 once the results have run more than 540 ticks, or when forced.
int orvane_gp_results_advance_allowed(uint32_t ticks, int forced);
