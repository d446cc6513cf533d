/*
 * Runs the cup standings board tick by tick, without drawing. Init copies a standings record into
 * the session, then each tick moves it through award, settle, hold, wipe and dismiss wait to
 * finished. Input shortens the earlier stages, but the points still reach their full totals and
 * the order switch still happens. The wipe is a second state machine inside its own state,
 * numbered 16 to 24. Two small rules for the music and for leaving the results stand apart from
 * the session.
 */
#include "frontend/standings.h"

#include <cstring>

namespace {

enum : uint32_t { kAward = 0,
                  kSettle = 1,
                  kHold = 2,
                  kFinished = 3,
                  kWipe = 4,
                  kDismissWait = 5 };

constexpr uint8_t kHoldTicks = 60;

// The every-third-tick beat of the wipe modes: true on the tick a step happens.
bool beat(orvane_gp_standings_session& s) {
    // A timer preset to 3 passes this test at once, which is how a mode can make its first step
    // without waiting.
    if (++s.wipe_timer < 3) return false;
    s.wipe_timer = 0;
    return true;
}

// Modes run upward from 16 to 24, each setting the step and, where it matters, the timer for the
// next. From a fresh start mode 16 lasts 45 ticks: 14 beats raise the step to 14 and the fifteenth
// moves on.
void wipe(orvane_gp_standings_session& s) {
    switch (s.wipe_mode) {
        case 16:
            if (beat(s)) {
                if (s.wipe_step < 14) {
                    ++s.wipe_step;
                } else {
                    s.wipe_mode = 17;
                    s.wipe_timer = 3;  // the next mode steps on its first tick
                    s.wipe_step = 0;
                }
            }
            break;
        case 17:
        case 21:
            // The beat has to be tested first, since the step may grow only on ticks where it
            // fires.
            if (beat(s) && ++s.wipe_step >= 6) {
                if (s.wipe_mode == 17) {
                    s.wipe_mode = 18;
                    s.wipe_step = 0;
                } else {
                    s.wipe_mode = 22;
                    s.wipe_timer = 3;
                    s.wipe_step = 4;
                }
            }
            break;
        case 18:
            // This mode steps on every tick, not on the beat; the old value is compared, so it
            // lasts 17 ticks.
            if (s.wipe_step++ >= 16) {
                s.wipe_mode = 19;
                s.wipe_step = 0;
            }
            break;
        case 19:
        case 23:
            // The full wipe switches the order in 19, while a shortened one enters at 23, so both
            // modes must set the flag.
            s.order_switched = 1;
            s.wipe_mode = uint8_t(s.wipe_mode + 1);
            break;
        case 20:
            s.wipe_mode = 21;
            s.wipe_timer = 0;
            s.wipe_step = 0;
            break;
        case 22:
            if (beat(s)) {
                if (s.wipe_step < 18) {
                    ++s.wipe_step;
                } else {
                    s.wipe_mode = 23;
                    s.wipe_step = 0;
                }
            }
            break;
        case 24:
            s.state = kDismissWait;
            s.timer = 0;
            break;
        default: break;
    }
}

}  // namespace

int orvane_gp_standings_session_init(orvane_gp_standings_session* session, const orvane_gp_cup_session* record) {
    if (!session || !record) return 1;
    const bool gp_mode = ((record->mode_word >> 8) & 0xF) == 1 || record->mode_word == 0x2200;
    if (record->state != ORVANE_GP_CUP_STANDINGS ||
        (record->follow_up != ORVANE_GP_FOLLOW_UP_CEREMONY && record->follow_up != ORVANE_GP_FOLLOW_UP_NEXT_RACE) ||
        !gp_mode)
        return 2;
    orvane_gp_standings_session s;
    std::memset(&s, 0, sizeof s);
    // The session keeps its own copy of the record, so later ticks do not depend on the caller's.
    s.record = *record;
    for (int r = 0; r < 8; ++r) {
        s.points_shown[r] = record->rows[r].points_before;
        s.points_pending[r] = record->rows[r].points_earned;
    }
    *session = s;
    return 0;
}

int orvane_gp_standings_session_tick(orvane_gp_standings_session* session, int input) {
    if (!session) return 1;
    orvane_gp_standings_session& s = *session;
    // Everything is checked before anything changes. An award cursor of 8 is valid and means all
    // places are done, but it must not reach the finish_order lookup below.
    if (s.state > kDismissWait || (s.state == kAward && s.award_cursor > 8) ||
        (s.state == kWipe && (s.wipe_mode < 16 || s.wipe_mode > 24)))
        return 2;
    if (s.state == kAward && s.award_cursor < 8 && s.record.finish_order[7 - s.award_cursor] > 7) return 2;

    switch (s.state) {
        case kAward:
            if (s.award_cursor == 8) {
                s.state = kSettle;
            } else {
                // Cursor 0 reads entry 7, the last place, and cursor 7 reads entry 0, the winner.
                const uint8_t racer = s.record.finish_order[7 - s.award_cursor];
                if (s.points_pending[racer]) {
                    // One point moves on every third tick, and one more tick passes to the next
                    // place: 9 points take 27 ticks and then 1.
                    if (++s.award_delay >= 3) {
                        s.award_delay = 0;
                        --s.points_pending[racer];
                        ++s.points_shown[racer];
                        if (racer == 0) s.player_point_cue = 1;
                    }
                } else {
                    ++s.award_cursor;
                    s.award_delay = 0;
                }
            }
            // Points not yet counted stay pending, so settling adds them: 10 before and 9 earned,
            // cut off after 4, shows 14 and then 14 + 5 = 19.
            if (input) {
                s.award_cursor = 0;
                s.award_delay = 0;
                s.state = kSettle;
            }
            break;
        case kSettle:
            for (int r = 0; r < 8; ++r) s.points_shown[r] = uint8_t(s.points_shown[r] + s.points_pending[r]);
            std::memset(s.points_pending, 0, sizeof s.points_pending);
            s.timer = 0;
            s.state = kHold;
            break;
        case kHold:
            ++s.timer;
            // The hold ends on tick 61. Init leaves skip_allowed at zero, so input cannot end it
            // sooner unless the flag is set from outside.
            if (s.timer > kHoldTicks || (input && s.skip_allowed)) {
                s.state = kWipe;
                // Input on the closing tick goes straight to mode 23, which switches the order and
                // leaves out the animation.
                s.wipe_mode = input ? 23 : 16;
                s.wipe_timer = 0;
                s.wipe_step = 0;
            }
            break;
        case kFinished: break;
        case kWipe: {
            // The mode from before the step is kept, so input does not restart a wipe that has
            // already reached 23 or 24.
            const uint8_t mode = s.wipe_mode;
            wipe(s);
            // Input cuts the wipe short to the switch to the standings order.
            if (mode <= 22 && input && s.wipe_mode < 23) {
                s.wipe_mode = 23;
                s.wipe_timer = 0;
                s.wipe_step = 0;
            }
            break;
        }
        case kDismissWait:
            // The timer is one byte and wraps from 255 to 0 during a long wait, so it cannot serve
            // as a total.
            ++s.timer;
            if (input) {
                s.done = 1;
                s.state = kFinished;
            }
            break;
        default: break;
    }
    return 0;
}

int orvane_gp_standings_session_take_player_point_cue(orvane_gp_standings_session* session) {
    if (!session) return 0;
    const int cue = session->player_point_cue;
    session->player_point_cue = 0;
    // Reading clears the flag, so points gained between two reads give a single cue.
    return cue;
}

uint16_t orvane_gp_standings_music(uint8_t place) {
    if (place == 0) return 14;
    return place <= 3 ? 15 : 16;
}

// Tick 540 is still refused and 541 is the first allowed.
int orvane_gp_results_advance_allowed(uint32_t ticks, int forced) { return ticks > 540 || forced ? 1 : 0; }
