/*
 * Turns a driver's control bits into steering angles with integer tables. The row selection stores
 * a slot and row in the steering block, the response tick ramps steering_response_q8 with a row of
 * four numbers, and the steering tick adds an eighth of that response, or a table step at low
 * speed, to steering_offset, from which angle and heading follow. The angle functions take plain
 * values instead: orvane_driver_angle_compose picks one of the limit, target and catch-up steps
 * and copies its result into a new state.
 */
#include "race2d/driver_steering.h"

namespace {

constexpr uint64_t kSteeringEntries = 10;
constexpr uint64_t kResponseRowEntries = 4;
constexpr uint64_t kSpeedRowsBytes = 416;

constexpr uint32_t kStateRetired = 0x20;
constexpr uint32_t kStateAfterFinish = 0x2000;
constexpr uint16_t kFlagAirborne = 0x8000;

// Wraps to 16 bits, so an angle that runs past 32767 continues at -32768, as on a circle.
int16_t s16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }

bool spinning(uint8_t status) { return status >= 5 && status <= 8; }

}  // namespace

int orvane_driver_response_row_select(orvane_driver_steering_block* block, uint16_t control_word,
                                      const orvane_driver_response_rules* table) {
    if (!block || !table) return 1;
    orvane_driver_steering_block& b = *block;
    uint8_t slot = 0;
    uint8_t row = 0;
    // The order of the tests is the priority: retirement beats the control bits, and those beat
    // flag 0x02. The block is written only once the row is known, so a failed call leaves the old
    // slot and row.
    if (b.steering_state_flags & kStateRetired) {
        slot = 2;
        row = 0;
    } else if (control_word & 0x4010u) {
        slot = 2;
        row = 7;
    } else if (b.steering_response_flags & 0x02u) {
        slot = 1;
        row = 1;
    } else {
        if (b.steering_response_selector_index > 15) return 1;
        // Addends 2 and -5 give -3, which becomes row 0, while 6 and 2 give 8 and fail.
        const int64_t sum = static_cast<int64_t>(static_cast<int32_t>(table->selectors[b.steering_response_selector_index])) +
                            table->class_offsets[b.steering_response_selector_flags & 7u];
        if (sum > 7) return 1;
        row = sum < 0 ? 0 : static_cast<uint8_t>(sum);
    }
    b.steering_response_slot = slot;
    b.steering_response_row = row;
    return 0;
}

int orvane_driver_steering_tick(orvane_driver_steering_block* block, const uint16_t* table, uint64_t count) {
    if (!block || !table) return 1;
    if (count < kSteeringEntries) return 2;
    orvane_driver_steering_block& b = *block;
    const int64_t speed = b.steering_speed_q16;
    const int64_t magnitude = speed < 0 ? -speed : speed;
    int32_t step = 0;
    // The limit also guards the table index: the greatest slow magnitude, 0x6FFFFF, shifted right
    // by 20 gives 6.
    if (magnitude > 0x6FFFFF || (b.steering_response_flags & kFlagAirborne)) {
        step = b.steering_response_q8 / 8;
    } else {
        uint32_t entry;
        if (b.steering_source_mode == 4) {
            entry = table[8];
        } else {
            // Slow steering discards the response, so turning above the limit ramps up from zero
            // again; mode 4 keeps it.
            b.steering_response_q8 = 0;
            entry = table[magnitude >> 20];
        }
        if (b.steering_state_flags & kStateAfterFinish)
            step = 0;
        else if (b.steering_control_word & 0x0200u)
            step = -static_cast<int32_t>(entry);
        else if (b.steering_control_word & 0x0100u)
            step = static_cast<int32_t>(entry);
    }
    if (speed < 0) step = -step;
    b.steering_offset = s16(b.steering_offset + step);
    if (!(b.steering_state_flags & kStateAfterFinish)) {
        b.steering_angle = s16(b.steering_offset + b.steering_base_angle);
        b.steering_heading = s16(b.steering_offset - b.steering_turn_angle);
    }
    return 0;
}

int orvane_driver_steering_response_tick(orvane_driver_steering_block* block, const int16_t* row, uint64_t count) {
    if (!block || !row) return 1;
    if (count < kResponseRowEntries) return 3;
    orvane_driver_steering_block& b = *block;
    if (b.steering_state_flags & 0x80u) {
        b.steering_response_q8 = 0;
        return 0;
    }
    const uint8_t status = b.steering_response_status;
    if ((b.steering_response_flags & 0x600u) == 0x200u || spinning(status) || status == 13) return 0;
    const int32_t max = row[0];
    const int32_t reverse = row[1];
    const int32_t ramp = row[2];
    const int32_t decay = row[3];
    int32_t r = b.steering_response_q8;
    if (b.steering_control_word & 0x0200u) {
        // The maximum is checked before the step, so the response can pass it for one tick: with
        // maximum 100 and ramp 30 it runs -30, -60, -90, -120, then -100.
        if (r <= 0)
            r = r <= -max ? -max : r - ramp;
        else
            r -= reverse;
    } else if (b.steering_control_word & 0x0100u) {
        if (r < 0)
            r += reverse;
        else if (r < max)
            r += ramp;
        else
            r = max;
    } else if (r > 0) {
        r = r - decay < 0 ? 0 : r - decay;
    } else if (r < 0) {
        r = r + decay > 0 ? 0 : r + decay;
    }
    b.steering_response_q8 = s16(r);
    return 0;
}

int orvane_driver_angle_limit_callback(uint16_t rate, uint16_t flags, int16_t turn_angle, orvane_driver_angle_limit* out) {
    if (!out) return 1;
    const int32_t applied = rate < 4096 ? rate : 4096;
    int32_t turn = (flags & 0x100u) ? turn_angle + applied : turn_angle - applied;
    turn = s16(turn);
    uint8_t status;
    // A fast spin only loses 64 from its rate. Below 256 each tick also takes 1152 off the turn
    // until it lies within -1152 to 1151: with rate 200, flag 0x100 clear and turn 3000, the
    // results are 1648, 296, then 0 with status 3.
    if (rate >= 256) {
        rate = static_cast<uint16_t>(rate - 64);
        status = 2;
    } else if (turn <= -1153) {
        turn += 1152;
        status = 1;
    } else if (turn >= 1152) {
        turn -= 1152;
        status = 1;
    } else {
        turn = 0;
        flags = static_cast<uint16_t>((flags & 0x40FFu) | 0x400u);
        status = 3;
    }
    *out = orvane_driver_angle_limit{flags, rate, s16(turn), status};
    return 0;
}

int orvane_driver_angle_target_callback(uint16_t target_angle, int16_t heading, uint8_t selector,
                                        const uint8_t* speed_rows, uint64_t length, int16_t* out) {
    if (!out) return 1;
    if (!speed_rows || length < kSpeedRowsBytes) return 2;
    // The wrapped difference picks the shorter way round: target 65280 and heading 256 differ by
    // -512, which is still close enough to snap.
    const int32_t d = s16(static_cast<int32_t>(target_angle) - heading);
    if (d >= -512 && d <= 511) {
        *out = s16(target_angle);
        return 0;
    }
    // Selector 15 reads byte 288 + 7 + 120 = 415, the last of the 416 required.
    const int32_t step = 16 * speed_rows[288u + 7u + 8u * (selector & 15u)];
    *out = s16(d <= 0 ? heading - step : heading + step);
    return 0;
}

int orvane_driver_angle_target_update(int16_t heading, int16_t angle, uint16_t flags, int16_t* out) {
    if (!out) return 1;
    if (flags & 0x0A00u) return 2;
    if (heading == angle) return 3;
    const int32_t diff = static_cast<int32_t>(heading) - angle;
    const int32_t u = diff < 0 ? -diff : diff;
    // A heading of 5000 and an angle of 1000 give 2536, then 4072, and then the gap of 928 is
    // closed at once.
    if (u >= 2048)
        *out = s16(diff > 0 ? angle + 1536 : angle - 1536);
    else
        *out = heading;
    return 0;
}

int orvane_driver_angle_compose(const orvane_driver_angle_input* input, orvane_driver_angle_output* output) {
    if (!input || !output) return 1;
    const orvane_driver_angle_state& in = input->state;
    // The steps work on a copy, so a failing one leaves the output untouched.
    orvane_driver_angle_output out{in, 0};
    if (in.flags & 0x0A00u) {
        orvane_driver_angle_limit limit;
        if (orvane_driver_angle_limit_callback(in.rate, in.flags, in.turn_angle, &limit) != 0) return 2;
        out.path = 1;
        out.state.flags = limit.flags;
        out.state.rate = limit.rate;
        out.state.turn_angle = limit.turn_angle;
        if (limit.status == 3) {
            out.state.base_angle = 0;
            out.state.mode = 0;
            out.state.status = 0;
        }
        out.state.heading = s16(limit.turn_angle + in.angle);
    } else if (in.heading == in.angle) {
        int16_t heading;
        if (orvane_driver_angle_target_callback(input->target_angle, in.heading, input->selector, input->speed_rows,
                                                input->speed_rows_size, &heading) != 0)
            return 3;
        out.path = 2;
        out.state.heading = heading;
        // Moving both together keeps them equal, so the next tick takes this path again unless a
        // spin flag or another change parts them.
        out.state.angle = heading;
    } else {
        int16_t angle;
        if (orvane_driver_angle_target_update(in.heading, in.angle, in.flags, &angle) != 0) return 1;
        const int32_t diff = static_cast<int32_t>(in.heading) - in.angle;
        out.path = (diff >= 2048 || diff <= -2048) ? 4 : 3;
        out.state.angle = angle;
    }
    *output = out;
    return 0;
}
