/*
 * Turns the camera's yaw and vertical offset into scroll positions for three sky layers, in whole
 * pixels and in Q16. The resolve step does the work: it computes parallax from the yaw, lets the
 * controller chosen by the rules adjust it, stores the raw values, then derives the view values by
 * subtracting a vertical offset remembered from the last advancing call. Init and tick are thin
 * entries to it, without and with advancing. The controllers share one set of phase and elapsed
 * fields, whose meaning depends on the controller, so a state must stay with the same rules until
 * it is initialised again.
 */
#include "race2d/sky_motion.h"

#include <cstring>

namespace {

// Wrapping narrowings: the 16-bit fields keep the low 16 bits, the Q16 fields the low 32.
int16_t low16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }
int32_t low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
// Adds as unsigned, because signed overflow would be undefined while these counters are meant to
// wrap.
int32_t add_wrap(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Must list exactly the controllers whose branch reads the table or passes it on, since resolve
// checks the table's pointer and length for these alone.
bool needs_sine(uint8_t controller) { return controller == 1 || controller == 2 || controller == 4 || controller == 7; }

// The layer values that one resolve computes before storing them.
struct layer_work {
    // 64-bit, so that offsets can be summed freely and cut to field width once, when stored. Pixel
    // and Q16 forms are computed separately, so a change to one needs the matching change to the
    // other.
    int64_t x[3];
    int64_t x_q16[3];
    int64_t y[3];
    int64_t y_q16[3];
};

// The sunset's sub-step counter runs 0 to 3; every fourth call it returns to 0 and a step runs.
bool sunset_step_due(orvane_sky_motion* s) {
    if (s->sky_transition_counter >= 3) {
        s->sky_transition_counter = 0;
        return true;
    }
    s->sky_transition_counter = add_wrap(s->sky_transition_counter, 1);
    return false;
}

void set_horizon(orvane_sky_motion* s, int32_t y, int32_t y_q16) {
    s->sky_horizon_y = y;
    s->sky_horizon_q16 = y_q16;
}

// Edits the parallax already in w and may overwrite split fields already in the state. r is the
// signed yaw and t the same value in Q16. Phase and elapsed fields move only when advancing;
// otherwise the current position is just recomputed.
void run_controller(orvane_sky_motion* s, const orvane_sky_motion_rules& rules, const orvane_sky_motion_input& in,
                    const int32_t* sine, bool advancing, int32_t r, int64_t t, layer_work* w) {
    const uint32_t c = in.clock;
    switch (rules.controller) {
        case 1:
        case 7: {
            if (rules.controller == 1) {
                // Starting a quarter turn (256 of 1024 entries) ahead and running backwards reads
                // a cosine that repeats every 256 clock ticks. The unsigned subtraction may wrap,
                // and the mask still picks the right entry: clock 65 gives -4, which becomes 1020.
                const int32_t cosine = sine[(256u - 4u * c) & 0x3FFu];
                w->x[0] += cosine / 2048;
                w->x_q16[0] += int64_t{cosine} * 32;
            }
            // A quarter pixel per tick. Both forms wrap after 2048 ticks: clock 2047 gives 511
            // pixels and 511.75 in Q16, and clock 2048 gives 0 in both.
            w->x[1] += (c >> 2) & 0x1FFu;
            w->x_q16[1] += int64_t{c & 0x7FFu} * 16384;
            const int32_t sv = sine[(8u * c) & 0x3FFu];
            w->y[1] = rules.base_y[1] + sv / 8192;
            w->y_q16[1] += int64_t{sv} * 8;
            break;
        }
        case 6:
            w->x[1] += c >> 4;
            w->x_q16[1] += int64_t{c} * 4096;
            break;
        case 5: {
            // Sampled before the phase can change, so the shake starts on the call after the
            // threshold is met. The step is added to freshly computed parallax and so never
            // accumulates; clock parity alone picks left or right.
            const bool shaking = s->sky_phase >= 1;
            if (s->sky_phase == 0 && advancing && in.progress_b >= 0x8100) s->sky_phase = 1;
            if (shaking) {
                const int64_t step = (c & 1u) ? 1 : -1;
                w->x[1] += step;
                w->x_q16[1] += step * 0x10000;
            }
            break;
        }
        // Phase 0 waits, phase 1 drifts the far layer away, and phase 2 scrolls it in a loop with
        // a vertical sway.
        case 2: {
            int64_t x_off = 0, x_q16_off = 0, y_off = 0, y_q16_off = 0;
            if (s->sky_phase == 0) {
                if (advancing && in.progress_a >= 0x8200) {
                    s->sky_phase = 1;
                    s->sky_elapsed = 0;
                }
            } else if (s->sky_phase == 1) {
                // The offset uses the count before its increment. At 1024, the last count of this
                // phase, it is 128 pixels across and 32 down, exactly where the next phase begins.
                const int32_t elapsed = s->sky_elapsed;
                x_off = elapsed / 8;
                x_q16_off = int64_t{elapsed} * 8192;
                y_off = elapsed / 32;
                y_q16_off = int64_t{elapsed} * 2048;
                if (advancing) {
                    s->sky_elapsed = add_wrap(elapsed, 1);
                    if (elapsed > 1023) {
                        s->sky_phase = 2;
                        s->sky_transition_clock = c;
                    }
                }
            } else {
                // Unsigned difference, so it stays correct when the clock wraps. The horizontal
                // offset runs from 128 up to 639 pixels and returns to 128 every 4096 ticks.
                const uint32_t d = c - s->sky_transition_clock;
                x_off = ((d & 0xFFFu) >> 3) + 128;
                x_q16_off = int64_t{d & 0xFFFu} * 8192 + 0x800000;
                const int32_t sv = sine[(8u * d) & 0x3FFu];
                y_off = sv / 16384 + 32;
                y_q16_off = int64_t{sv} * 4 + 0x200000;
            }
            // The near layer stands still and the far one scrolls at twice the parallax.
            w->x[0] = rules.base_x[0];
            w->x_q16[0] = int64_t{rules.base_x[0]} * 65536;
            const int shift = rules.layer_shift[1];
            // Only the parallax is doubled, not the base. The division comes first: yaw 7 with
            // shift 2 gives 2 here, while the Q16 form keeps 3.5.
            w->x[1] = x_off + 2 * int64_t{r / (1 << shift)} + rules.base_x[1];
            w->x_q16[1] = int64_t{rules.base_x[1]} * 65536 + x_q16_off + 2 * (t / (int64_t{1} << shift));
            w->y[1] = rules.base_y[1] + y_off;
            w->y_q16[1] += y_q16_off;
            break;
        }
        case 3: {
            if (s->sky_phase == 0) {
                if (advancing) {
                    // Without this mode bit the movement starts at once. With it, 300 advancing
                    // calls are counted first and the next one clears the counter, which the
                    // movement then reuses from 0.
                    if ((in.race_mode & 0x100u) == 0) {
                        s->sky_phase = 1;
                    } else if (s->sky_elapsed >= 300) {
                        s->sky_phase = 1;
                        s->sky_elapsed = 0;
                    } else {
                        s->sky_elapsed = add_wrap(s->sky_elapsed, 1);
                    }
                }
            } else {
                const int32_t n = s->sky_elapsed;
                if (n <= 7200) {
                    // Lowers y by 320 over 7200 steps: step 3600 is 160 below the base value. The
                    // products need 64 bits, as 0x1400000 * 7200 does not fit in 32.
                    w->y[0] = rules.base_y[0] - int64_t{320} * n / 7200;
                    w->y_q16[0] = int64_t{rules.base_y[0]} * 65536 - int64_t{0x1400000} * n / 7200;
                    if (advancing) s->sky_elapsed = n + 1;
                } else {
                    // The resting value is fixed and ignores the base. It continues the ramp
                    // without a jump when base_y[0] is 352, since 352 - 320 = 32. The counter
                    // stops at 7201.
                    w->y[0] = 32;
                    w->y_q16[0] = 0x200000;
                }
            }
            break;
        }
        case 4: {
            // Copied first because the advance below rewrites both fields.
            const int32_t horizon = s->sky_horizon_y;
            const int32_t horizon_q16 = s->sky_horizon_q16;
            if (advancing) orvane_sky_motion_sunset_advance(s, &in, sine);
            // The far layer shows the horizon of the previous advance.
            w->y[2] = int64_t{horizon} - 2;
            w->y_q16[2] = int64_t{horizon_q16} - 0x20000;
            // The phase is read after the advance, so the split appears in the very call that
            // reaches phase 5. It replaces the split taken from the rules and follows the
            // remembered offset: an offset of 10 puts the line at 34 and the scroll at 36.
            if (s->sky_phase >= 5) {
                const int32_t p = s->sky_prior_vertical_offset;
                s->sky_view_split_y = low16(p + 24);
                s->sky_view_split_layer = 2;
                s->sky_split_vertical = 1;
                s->sky_split_scroll_y = low16(46 - p);
                s->sky_split_scroll_y_q16 = low32(int64_t{0x2E0000} - s->sky_prior_vertical_offset_q16);
            }
            break;
        }
        // Among valid rules only controller 0 gets here, leaving plain parallax.
        default:
            break;
    }
}

}  // namespace

// These limits protect later arithmetic: shifts up to 15 keep 1 << shift in range, and flash_layer
// up to 2 keeps its bit within the three-bit layer mask. Base positions go unchecked because any
// value is simply wrapped when stored.
int orvane_sky_motion_rules_valid(const orvane_sky_motion_rules* rules) {
    if (rules == nullptr) return 0;
    const orvane_sky_motion_rules& r = *rules;
    if (r.controller > 7 || r.layer_mask > 7 || r.blend_mode > 1 || r.blend_a > 16 || r.blend_b > 16) return 0;
    if (r.split_layer > 2 || r.split_shift > 15 || r.flash_layer > 2 || r.road_mode > 3) return 0;
    if (r.split_line < -1 || r.split_line > 159) return 0;
    for (int i = 0; i < 3; ++i)
        if (r.layer_shift[i] > 15 || r.layer_source[i] > 2) return 0;
    return 1;
}

// Returns 0 without touching the state when there are no rules. Otherwise the state is cleared
// before resolve checks the rest, so a -1 for bad input or rules still leaves it zeroed.
int orvane_sky_motion_init(orvane_sky_motion* state, const orvane_sky_motion_rules* rules,
                           const orvane_sky_motion_input* input, const int32_t* sine, size_t sine_length) {
    if (rules == nullptr) return 0;
    if (state == nullptr) return -1;
    std::memset(state, 0, sizeof *state);
    return orvane_sky_motion_resolve(state, rules, input, sine, sine_length, 0);
}

// Call once per tick: several phases count advancing calls rather than reading the clock.
int orvane_sky_motion_tick(orvane_sky_motion* state, const orvane_sky_motion_rules* rules,
                           const orvane_sky_motion_input* input, const int32_t* sine, size_t sine_length) {
    return orvane_sky_motion_resolve(state, rules, input, sine, sine_length, 1);
}

// Returns 1 when resolved, 0 without rules and -1 for unusable arguments, with every check made
// before the first write. Only an advance of exactly 1 moves the animation, so other values can
// repeat a call without changing its result.
int orvane_sky_motion_resolve(orvane_sky_motion* state, const orvane_sky_motion_rules* rules,
                              const orvane_sky_motion_input* input, const int32_t* sine, size_t sine_length,
                              int advance) {
    if (rules == nullptr) return 0;
    if (state == nullptr || input == nullptr || !orvane_sky_motion_rules_valid(rules)) return -1;
    if (needs_sine(rules->controller) && (sine == nullptr || sine_length != ORVANE_SKY_MOTION_SINE_LENGTH))
        return -1;
    const orvane_sky_motion_rules& ru = *rules;
    const orvane_sky_motion_input& in = *input;
    orvane_sky_motion* s = state;
    const bool advancing = advance == 1;

    // A zeroed state gets its defaults here, so tick also works without init. The horizon starts
    // at 184 in both forms (0xB80000 is 184 * 65536).
    if (!s->sky_initialized) {
        std::memset(s, 0, sizeof *s);
        s->sky_initialized = 1;
        s->sky_horizon_y = 184;
        s->sky_horizon_q16 = 0xB80000;
        s->sky_view_split_y = -1;
    }

    // Holding keeps the raw scrolls and freezes the controller, yet the view values below still
    // follow the vertical offset.
    if (!in.hold) {
        // Camera parallax: each layer scrolls by the yaw divided by its shift.
        const int32_t r = static_cast<int16_t>(in.yaw);
        const int64_t t = int64_t{r} * 65536;
        layer_work w;
        for (int n = 0; n < 3; ++n) {
            const int shift = ru.layer_shift[n];
            // Division truncates toward zero, unlike a right shift: yaw -3 with shift 1 gives -1
            // pixel, while the Q16 form keeps -1.5.
            w.x[n] = r / (1 << shift) + ru.base_x[n];
            w.x_q16[n] = t / (int64_t{1} << shift) + int64_t{ru.base_x[n]} * 65536;
            w.y[n] = ru.base_y[n];
            w.y_q16[n] = int64_t{ru.base_y[n]} * 65536;
        }
        s->sky_view_layer_source_0 = ru.layer_source[0];
        s->sky_view_layer_source_1 = ru.layer_source[1];
        s->sky_view_layer_source_2 = ru.layer_source[2];
        s->sky_view_blend_mode = ru.blend_mode;
        s->sky_view_blend_a = ru.blend_a;
        s->sky_view_blend_b = ru.blend_b;
        s->sky_road_mode = ru.road_mode;
        uint8_t mask = ru.layer_mask;
        // Hides one layer for this call only, as the mask is rebuilt from the rules each time:
        // mask 7 with flash_layer 1 becomes 5.
        if (in.flash == 2) mask = static_cast<uint8_t>(mask & ~(1u << ru.flash_layer));
        s->sky_view_layer_mask = mask;
        s->sky_view_split_y = ru.split_line;
        s->sky_view_split_layer = ru.split_layer;
        s->sky_view_split_scroll_x = low16(r / (1 << ru.split_shift) + ru.split_base_x);
        s->sky_view_split_scroll_x_q16 =
            low32(t / (int64_t{1} << ru.split_shift) + int64_t{ru.split_base_x} * 65536);
        s->sky_split_vertical = 0;
        s->sky_split_scroll_y = 0;
        s->sky_split_scroll_y_q16 = 0;

        // Must come after the split defaults, which controller 4 overrides, and before the layer
        // values are stored.
        run_controller(s, ru, in, sine, advancing, r, t, &w);

        s->sky_view_scroll_x_0 = low16(w.x[0]);
        s->sky_view_scroll_x_1 = low16(w.x[1]);
        s->sky_view_scroll_x_2 = low16(w.x[2]);
        s->sky_view_scroll_x_0_q16 = low32(w.x_q16[0]);
        s->sky_view_scroll_x_1_q16 = low32(w.x_q16[1]);
        s->sky_view_scroll_x_2_q16 = low32(w.x_q16[2]);
        s->sky_raw_y0 = low16(w.y[0]);
        s->sky_raw_y1 = low16(w.y[1]);
        s->sky_raw_y2 = low16(w.y[2]);
        s->sky_raw_y0_q16 = low32(w.y_q16[0]);
        s->sky_raw_y1_q16 = low32(w.y_q16[1]);
        s->sky_raw_y2_q16 = low32(w.y_q16[2]);
    }

    // View values, against the vertical offset of the previous advancing call.
    const int32_t p = s->sky_prior_vertical_offset;
    const int64_t pq = s->sky_prior_vertical_offset_q16;
    s->sky_view_scroll_y_0 = low16(int64_t{s->sky_raw_y0} - p);
    s->sky_view_scroll_y_1 = low16(int64_t{s->sky_raw_y1} - p);
    s->sky_view_scroll_y_2 = low16(int64_t{s->sky_raw_y2} - p);
    s->sky_view_scroll_y_0_q16 = low32(s->sky_raw_y0_q16 - pq);
    s->sky_view_scroll_y_1_q16 = low32(s->sky_raw_y1_q16 - pq);
    s->sky_view_scroll_y_2_q16 = low32(s->sky_raw_y2_q16 - pq);
    s->sky_precise_scrolls_valid = 1;
    s->sky_road_line = low16(int32_t{in.vertical} + 74);
    // This line and the Q16 one use the remembered offset, while sky_road_line uses the current
    // one. With 0 remembered and a new vertical of 3 they give 74, 74.0 and 77.
    s->sky_prior_road_line = low16(p + 74);
    s->sky_road_line_q16 = low32(pq + 0x4A0000);
    s->sky_precise_road_valid = 1;
    s->sky_view_initialized = 1;

    // Stored last, so the view values above see the previous offset and the next call sees this
    // one.
    if (advancing) {
        s->sky_prior_vertical_offset = in.vertical;
        s->sky_prior_vertical_offset_q16 = in.precise ? in.vertical_q16 : int32_t{in.vertical} * 65536;
    }
    return 1;
}

// Moves the horizon 184, 144, 48, 32 through phases that only go forward, waiting for race
// progress in phases 0 and 2. The table's length is not checked here; the masked indexes need 1024
// entries.
void orvane_sky_motion_sunset_advance(orvane_sky_motion* state, const orvane_sky_motion_input* input,
                                      const int32_t* sine) {
    if (state == nullptr || input == nullptr || sine == nullptr) return;
    orvane_sky_motion* s = state;
    const uint32_t lap = input->lap & 0x0Fu;
    const uint32_t checkpoint = input->checkpoint;
    switch (s->sky_phase) {
        case 0:
            if (lap == 0 && checkpoint >= 86) s->sky_phase = 1;
            break;
        case 1: {
            if (!sunset_step_due(s)) break;
            const int32_t c = s->sky_elapsed;
            if (c > 31) {
                set_horizon(s, 144, 0x900000);
                s->sky_elapsed = 0;
                s->sky_phase = 2;
            } else {
                // Spreads counts 0 to 31 over a quarter turn, so count 31 reads entry 256 and the
                // movement slows toward its end. A table value of 32768 gives 184 - 40 = 144, the
                // value set exactly on the following step. With one step per four calls, the phase
                // takes 132 calls.
                const int64_t angle = int64_t{c} * 16384 / 31;
                const int32_t sv = sine[static_cast<uint64_t>(angle / 64) & 0x3FFu];
                set_horizon(s, low32(184 + ((int64_t{-40} * sv) >> 15)), low32(0xB80000 - int64_t{80} * sv));
                s->sky_elapsed = c + 1;
            }
            break;
        }
        case 2:
            if (lap == 1 && checkpoint >= 86) s->sky_phase = 3;
            break;
        case 3: {
            const int32_t previous = s->sky_elapsed;
            const int32_t e = add_wrap(previous, 1);
            s->sky_elapsed = e;
            if (previous < 128) {
                // Steps on every call: e runs from 1 to 128 and the index from 2 to 256. It relies
                // on phase 1 having left the counter at 0.
                const int32_t sv = sine[(2u * static_cast<uint32_t>(e)) & 0x3FFu];
                set_horizon(s, low32(144 + ((int64_t{-96} * sv) >> 15)), low32(0x900000 - int64_t{192} * sv));
            } else {
                set_horizon(s, 48, 0x300000);
                // Preloads the next phase's counter, which runs to 64: 32 counting steps and one
                // to leave, again 132 calls with the horizon resting at 48.
                s->sky_elapsed = 32;
                s->sky_phase = 4;
            }
            break;
        }
        case 4:
            if (!sunset_step_due(s)) break;
            if (s->sky_elapsed > 63) {
                s->sky_elapsed = 0;
                s->sky_phase = 5;
            } else {
                s->sky_elapsed = s->sky_elapsed + 1;
            }
            break;
        case 5: {
            const int32_t previous = s->sky_elapsed;
            const int32_t e = add_wrap(previous, 1);
            s->sky_elapsed = e;
            if (previous < 64) {
                // The same quarter-turn easing at twice the speed: e reaches 64 at entry 256, and
                // the following call fixes the horizon at 32.
                const int32_t sv = sine[(4u * static_cast<uint32_t>(e)) & 0x3FFu];
                set_horizon(s, low32(48 + ((int64_t{-16} * sv) >> 15)), low32(0x300000 - int64_t{32} * sv));
            } else {
                set_horizon(s, 32, 0x200000);
                s->sky_phase = 6;
            }
            break;
        }
        default:
            break;
    }
}

// Fills only the yaw and the two vertical fields; the caller sets the rest of the input. An active
// finish camera takes priority over the driver's height, but a null driver still leaves the input
// unchanged.
void orvane_sky_motion_camera_input(orvane_sky_motion_input* input, const orvane_driver* driver,
                                    uint8_t finish_active, uint16_t finish_yaw, int8_t finish_vertical,
                                    uint16_t character_yaw) {
    if (!input || !driver) return;
    orvane_sky_motion_input& in = *input;
    if (finish_active) {
        in.yaw = finish_yaw;
        in.vertical = finish_vertical;
        in.vertical_q16 = static_cast<int32_t>(finish_vertical) * 65536;
        return;
    }
    in.yaw = character_yaw;
    const int32_t z = driver->position.position_z_q16;
    if (z < 1) {
        // At or below ground level the view bobs by one pixel on even bob phases, when the low
        // five bits of the material are 14 or more. The mask drops bit 0, so 12 and 13 both count
        // as 12 and do not bob.
        in.vertical = ((driver->last_material & 0x1E) > 12 && (driver->bob_phase & 1) == 0) ? 1 : 0;
        in.vertical_q16 = in.vertical * 65536;
    } else {
        // Shifting by 15 instead of 16 doubles the height: 1.25 (0x14000) gives 2 pixels, and 2.5
        // in Q16. Both forms stop at 24, reached at height 12 (0xC0000), and capping before the
        // cast keeps the value within int8_t.
        const int32_t v = z >> 15;
        in.vertical = static_cast<int8_t>(v < 24 ? v : 24);
        in.vertical_q16 = z < 0xC0000 ? 2 * z : 0x180000;
    }
}
