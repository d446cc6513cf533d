/*
 * Drives the race official through three jobs, the rescue of a kart, the wrong-way warning and the
 * finish, and supplies the official's zoom, image, sprite pieces and height at the start. Requests
 * arrive as bits in a word; a consume step turns them into a phase, and a tick moves the official
 * within that phase. In a rescue, a script step picks the motion routine and the motion routine in
 * turn sets the next script step. Phase 9 belongs to the finish functions, and the recovery tick
 * leaves it alone. Ticks work on a copy of the record, so a result of -1 leaves the caller's data
 * as it was.
 */
#include "race_view/race_official.h"

#include <cstring>
#include <limits>

#include "base/payload_bytes.h"

namespace {

constexpr int16_t PARKED = -128;
constexpr uint8_t FLAG_JUST_STARTED = 0x02;
constexpr uint32_t DRIVER_FLAG_NO_WARNING = 0x0020;
constexpr uint32_t DRIVER_FLAG_WRONG_WAY = 0x0400;
constexpr uint16_t FINISH_CANCELS = 0x4000 | 0x0400 | 0x0100 | 0x0040 | 0x0020 | 0x0010;
constexpr uint16_t PICK_UP_BITS = ORVANE_CIRREL_REQUEST_PICK_UP | ORVANE_CIRREL_REQUEST_PICK_UP_AT_HOVER;
constexpr uint16_t RESCUE_BITS = ORVANE_CIRREL_REQUEST_APPROACH | ORVANE_CIRREL_REQUEST_DROP | PICK_UP_BITS;

// Keeps the low 16 bits, so 40000 becomes -25536; used where positions may wrap instead of
// failing.
int16_t wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

bool fits16(int64_t v) { return v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max(); }

// Phase 0 is idle and lets the next request in. Counters, art bank and warning turn keep their old
// values, so whoever starts a new phase must set the ones it needs.
void park(orvane_gp_cirrel& c) {
    c.cirrel_phase = 0;
    c.cirrel_visible = 0;
    c.cirrel_x = PARKED;
    c.cirrel_y = PARKED;
}

// sin[i] * scale / 32768, truncated toward zero.
int32_t sine_scaled(const int32_t* sine, int32_t index, int32_t scale) {
    // The mask makes a negative index count back from the end of the table (-1 reads entry 1023);
    // the 64-bit product cannot overflow before the division.
    return static_cast<int32_t>(static_cast<int64_t>(sine[index & 1023]) * scale / 32768);
}

// Each entry serves eight counts and the path repeats after 128. Callers that step when the
// counter is a multiple of 8 therefore begin with entry 1 at count 8 and reach entry 0 at count
// 128.
const orvane_gp_cirrel_hover_step& hover_entry(const orvane_gp_cirrel_hover_path* path, uint32_t counter) {
    return path->steps[(counter >> 3) & 15];
}

// Adds the low 16 bits of the entry's dx and dy, as the finish and the warning do.
void hover_nudge(orvane_gp_cirrel& c, const orvane_gp_cirrel_hover_path* path) {
    const orvane_gp_cirrel_hover_step& step = hover_entry(path, c.cirrel_counter);
    c.cirrel_x = wrap16(c.cirrel_x + static_cast<int16_t>(step.dx));
    c.cirrel_y = wrap16(c.cirrel_y + static_cast<int16_t>(step.dy));
}

// Turning away: both from the old position.
void turn_away(orvane_gp_cirrel& c) {
    // Both old values are saved first because each new coordinate depends on both. From (120, 48)
    // the official drifts right by 6 a tick and starts to climb once x reaches 144, where 16 / 16
    // takes 1 from y.
    const int32_t x = c.cirrel_x;
    const int32_t y = c.cirrel_y;
    c.cirrel_x = wrap16(x + y / 8);
    c.cirrel_y = wrap16(y - (x - 128) / 16);
}

bool rules_valid(const orvane_gp_finish_cirrel_rules* rules) {
    return rules && orvane_gp_finish_cirrel_rules_valid(rules) == 1;
}

// t counts from 1; the caller increments it first, as t - 1 would wrap at 0. With frames of 8 and
// 4 ticks, t 1 to 8 gives the first code and 9 to 12 the second.
uint8_t finish_art(const orvane_gp_finish_cirrel_rules& rules, uint32_t t) {
    uint32_t covered = 0;
    for (uint32_t k = 0; k < rules.frame_count; ++k) {
        covered += rules.frames[k].ticks;
        if (covered > t - 1) return rules.frames[k].code;
    }
    // Past the summed durations the last frame stays on; this needs at least one frame.
    return rules.frames[rules.frame_count - 1].code;
}

// The consume on a working copy; false for a request the phase cannot take.
bool consume(orvane_gp_cirrel& c, uint16_t& r, uint32_t driver_flags) {
    const uint8_t p = c.cirrel_phase;
    // A phase above 9 or an error bit refuses the whole word. Callers then drop the working
    // copies, so nothing is half applied.
    if (p > 9 || (r & ORVANE_CIRREL_REQUEST_ERRORS)) return false;
    // These phases run to their end undisturbed. The word is left untouched, so a request waits
    // until the official is idle again.
    if (p >= 7 || p == 4 || p == 5) return true;
    if (p == 6 && (r & RESCUE_BITS)) {
        // A rescue knocks the warning away; the request waits until the official is idle.
        c.cirrel_phase = 8;
        c.cirrel_exit_velocity = 0;
        c.cirrel_warning_turn = 0;
        return true;
    }
    // The order of these branches is the priority: call-off, approach, pick-up, drop. Just one of
    // them acts per consume, and its mask decides which of the other bits survive.
    if (r & ORVANE_CIRREL_REQUEST_CALL_OFF) {
        if (p == 1) {
            // Calling off an approach sends the official away with motion 7, starting at zero
            // speed; the masks here keep just the bits they list.
            r &= 0x1870;
            c.cirrel_phase = 5;
            c.cirrel_callback = 7;
            c.cirrel_script = 0;
            c.cirrel_exit_velocity = 0;
            c.cirrel_wait = 0;
        } else if (p == 2 || p == 3) {
            r &= 0x1A70;  // the call-off stays pending
        } else {
            r &= 0x1870;
        }
    } else if (r & ORVANE_CIRREL_REQUEST_APPROACH) {
        if (p != 0) return false;
        r &= 0x1870;
        c.cirrel_phase = 1;
        c.cirrel_callback = 1;
        c.cirrel_script = 1;
        c.cirrel_art_bank = 19;
        c.cirrel_flags = FLAG_JUST_STARTED;
        c.cirrel_wait = 0;
        c.cirrel_visible |= 1;
    } else if (r & PICK_UP_BITS) {
        // A pick-up may start from idle or replace an approach, but not interrupt a pick-up or
        // drop under way.
        if (p > 1) return false;
        const bool at_hover = (r & ORVANE_CIRREL_REQUEST_PICK_UP_AT_HOVER) != 0;
        // Only a hover pick-up during an approach continues from the current position; every other
        // case starts above the screen at (120, -16).
        if (!(at_hover && p == 1)) {
            c.cirrel_x = 120;
            c.cirrel_y = -16;
        }
        r &= at_hover ? 0x1860 : 0x1850;
        c.cirrel_phase = 2;
        c.cirrel_callback = 3;
        c.cirrel_script = 2;
        c.cirrel_art_bank = 19;
        c.cirrel_flags = FLAG_JUST_STARTED;
        c.cirrel_wait = 0;
        c.cirrel_visible |= 1;
    } else if (r & ORVANE_CIRREL_REQUEST_DROP) {
        // A drop starts from idle or after a pick-up, the two phases that remain once 1 and 3 are
        // refused.
        if (p == 1 || p == 3) return false;
        r &= ORVANE_CIRREL_REQUEST_WRONG_WAY_ENDED;
        // The start row of -128 is provisional: motion 5 places the official relative to the kart
        // on its first run.
        c.cirrel_phase = 3;
        c.cirrel_x = 120;
        c.cirrel_y = -128;
        c.cirrel_callback = 5;
        c.cirrel_script = 6;
        c.cirrel_drop_started = 1;
        c.cirrel_wait = 0;
        c.cirrel_visible |= 1;
    }
    // Tested last and only in phase 0, so a rescue accepted above wins over the warning. The
    // request bit stays set here; warning_tick names it for clearing when the warning ends.
    if (!(driver_flags & DRIVER_FLAG_NO_WARNING) && c.cirrel_phase == 0 && (r & ORVANE_CIRREL_REQUEST_WRONG_WAY)) {
        c.cirrel_phase = 6;
        c.cirrel_counter = 20;
        c.cirrel_art_bank = 15;
        c.cirrel_flags = FLAG_JUST_STARTED;
        c.cirrel_warning_turn = 0;
        c.cirrel_visible |= 1;
    }
    return true;
}

// From turn 32 on, the banks 17, 18, 15 and 16 last 16 ticks each, which matches the 64-tick loop
// from 95 back to 32. Turns 20 to 31 show bank 16 once, before the loop.
uint8_t warning_art(uint16_t w) {
    if (w < 32) return 16;
    if (w < 48) return 17;
    if (w < 64) return 18;
    if (w < 80) return 15;
    return 16;
}

// Handles phases 6 (warn), 7 (turn away) and 8 (knocked away by a rescue). The warning turn is a
// tick counter in 6 and 7, and in 8 a mark that the official has left the top.
bool warning_tick(orvane_gp_cirrel& c, uint32_t driver_flags, const orvane_gp_cirrel_hover_path* hover_path,
                  const int32_t* sine) {
    uint16_t& w = c.cirrel_warning_turn;
    if (c.cirrel_phase == 7) {
        turn_away(c);
        w = static_cast<uint16_t>(w + 1);
        // Phase 7 starts with the turn at 0, so it moves 22 times and parks on the last one.
        if (w == 22) park(c);
        return true;
    }
    if (c.cirrel_phase == 8) {
        // The mark was set on the previous tick, when the row went negative; parking now returns
        // to phase 0, where the waiting rescue request can be taken.
        if (w != 0) {
            park(c);
            return true;
        }
        const int64_t y = static_cast<int64_t>(c.cirrel_y) - c.cirrel_exit_velocity / 65536;
        const int64_t v = static_cast<int64_t>(c.cirrel_exit_velocity) + 0x8000;
        if (!fits16(y) || v > std::numeric_limits<int32_t>::max()) return false;
        c.cirrel_y = static_cast<int16_t>(y);
        c.cirrel_exit_velocity = static_cast<int32_t>(v);
        if (c.cirrel_y < 0) w = 1;
        return true;
    }
    // The tables are needed in phase 6 alone, so the two exits above work without them.
    if (!sine || !hover_path || w > 95) return false;
    if (w < 20) {
        // Swoop in along an arc.
        c.cirrel_art_bank = w <= 15 ? 15 : 16;
        // The index runs from 243 at turn 0 down to 0 at turn 19, so x ends at 120. The row's
        // index runs from 12 up to 256; with 32768 in that entry, y ends at 60 - 12 = 48.
        c.cirrel_x = wrap16(120 - sine_scaled(sine, (4864 - 256 * w) / 20, 60));
        c.cirrel_y = wrap16(sine_scaled(sine, (256 * w + 256) / 20, 60) - 12);
        w = static_cast<uint16_t>(w + 1);
        return true;
    }
    c.cirrel_art_bank = warning_art(w);
    // Restarts the hover path as the swoop ends; the count then rises to 1 on this tick, and the
    // first nudge falls on turn 27.
    if (w == 20) c.cirrel_counter = 0;
    c.cirrel_counter += 1;
    if (c.cirrel_counter % 8 == 0) hover_nudge(c, hover_path);
    // The flag is not read during the swoop, so even a brief wrong turn lets the arrival finish
    // before the official leaves.
    if (driver_flags & DRIVER_FLAG_WRONG_WAY) {
        w = w == 95 ? 32 : static_cast<uint16_t>(w + 1);
    } else {
        c.cirrel_phase = 7;
        w = 0;
        // Without this the request bit would still be set when the official parks, and the warning
        // would start again.
        c.cirrel_cleared_requests = ORVANE_CIRREL_REQUEST_WRONG_WAY;
    }
    return true;
}

// Runs one step when the wait has reached 0. Steps not listed are resting points that last until a
// motion or a request changes the script.
void run_script(orvane_gp_cirrel& c) {
    switch (c.cirrel_script) {
        case 3:
            // Touching the kart sets step 3. The next tick loads the wait, nine ticks count it
            // down, and the one after runs step 4, so the lift begins 11 ticks after the touch if
            // no request is consumed meanwhile.
            c.cirrel_wait = 9;
            c.cirrel_script = 4;
            break;
        case 4:
            c.cirrel_callback = 4;
            c.cirrel_script = 5;
            c.cirrel_art_bank = 20;
            c.cirrel_flags |= FLAG_JUST_STARTED;
            break;
        case 8:
            c.cirrel_callback = 6;
            c.cirrel_script = 9;
            c.cirrel_art_bank = 19;
            // Long enough for the rise: after 59 waiting ticks, step 9 takes one more tick and
            // step 10 parks the official.
            c.cirrel_wait = 59;
            c.cirrel_flags |= FLAG_JUST_STARTED;
            break;
        case 9:
            c.cirrel_script = 10;
            break;
        case 10:
            park(c);
            c.cirrel_callback = 0;
            c.cirrel_script = 11;
            break;
        default:
            break;
    }
}

// y -= velocity / 65536, then velocity += 0x8000; false on overflow.
bool fly_up(orvane_gp_cirrel& c) {
    // The velocity is 16.16 and grows by half a row per tick; from 0 the rows moved are 0, 0, 1,
    // 1, 2, 2 and so on.
    const int64_t y = static_cast<int64_t>(c.cirrel_y) - c.cirrel_exit_velocity / 65536;
    const int64_t v = static_cast<int64_t>(c.cirrel_exit_velocity) + 0x8000;
    if (!fits16(y) || v > std::numeric_limits<int32_t>::max()) return false;
    c.cirrel_y = static_cast<int16_t>(y);
    c.cirrel_exit_velocity = static_cast<int32_t>(v);
    return true;
}

// The motion routine; false on failure. keep_flag is set on the ticks that must not clear the
// just-started flag.
bool run_motion(orvane_gp_cirrel& c, int16_t kart_y, int32_t& height, uint16_t& effect,
                const orvane_gp_cirrel_hover_path* hover_path, const int32_t* sine, bool& keep_flag) {
    switch (c.cirrel_callback) {
        case 0:
            keep_flag = true;
            return true;
        case 1: {  // descend over the kart: 32 ticks
            if (!sine) return false;
            if (c.cirrel_flags & FLAG_JUST_STARTED) {
                // The first tick already moves: 31 down to 0 makes 32 positions.
                c.cirrel_counter = 31;
            } else {
                if (c.cirrel_counter > 32) return false;
                if (c.cirrel_counter > 0) c.cirrel_counter -= 1;
            }
            c.cirrel_x = 120;
            // The index goes from 8 to 256. With 32768 in entry 256, the last row is 64 - 16 = 48,
            // and motion 2 hovers from there.
            c.cirrel_y = wrap16(sine[(256 - 8 * c.cirrel_counter) & 1023] / 512 - 16);
            if (c.cirrel_counter == 0) c.cirrel_callback = 2;
            return true;
        }
        case 2: {  // hover
            if (!hover_path) return false;
            if (c.cirrel_flags & FLAG_JUST_STARTED) {
                c.cirrel_counter = 1;
                return true;
            }
            if (c.cirrel_counter == std::numeric_limits<uint32_t>::max()) return false;
            c.cirrel_counter += 1;
            if (c.cirrel_counter % 8 == 0) {
                // Unlike hover_nudge, this uses the full dy, ignores dx, so x stays at 120, and
                // fails instead of wrapping.
                const int64_t y = static_cast<int64_t>(c.cirrel_y) + hover_entry(hover_path, c.cirrel_counter).dy;
                if (!fits16(y)) return false;
                c.cirrel_y = static_cast<int16_t>(y);
            }
            return true;
        }
        case 3:  // descend to the kart
            // From -16 the row gains 2 a tick and reaches 86 after 51 ticks; the 52nd sets 88. A
            // start on an odd row ends on 88 too.
            if (c.cirrel_y < 86) {
                if (c.cirrel_y < -32766) return false;
                c.cirrel_y = static_cast<int16_t>(c.cirrel_y + 2);
                return true;
            }
            c.cirrel_y = 88;
            c.cirrel_wait = 0;
            c.cirrel_callback = 0;
            c.cirrel_script = 3;
            // Only the low four bits select the step: 0xB becomes 0xC and 0xD becomes 0xE. The
            // started mark lasts until the next tick clears it.
            if ((effect & 0xF) == 0xB || (effect & 0xF) == 0xD) {
                effect = static_cast<uint16_t>(effect + 1);
                c.cirrel_retrieval_effect_started = 1;
            }
            return true;
        case 4: {  // lift the kart: 28 ticks from height 0 to 0x70000
            // -32716 - 52 is -32768, the lowest row that fits; the other test keeps the height
            // addition from overflowing.
            if (height > std::numeric_limits<int32_t>::max() - 0x4000 || kart_y < -32716) return false;
            c.cirrel_y = static_cast<int16_t>(kart_y - 52);
            const int32_t before = height;
            height += 0x4000;
            if (before >= 0x6C000) {
                c.cirrel_callback = 0;
                keep_flag = true;
            }
            return true;
        }
        case 5: {  // follow the kart down
            // The clamp keeps the official at row -64 or below while the kart is far above the
            // screen.
            const int32_t ky = kart_y < -11 ? -12 : kart_y;
            c.cirrel_y = static_cast<int16_t>(ky - 52);
            // This motion only reads the height, so the caller has to bring it down to 0; until
            // then the drop does not end.
            if (height == 0) {
                c.cirrel_phase = 4;
                c.cirrel_script = 8;
                c.cirrel_exit_velocity = 0;
                c.cirrel_callback = 0;
                c.cirrel_coin_loss_kind = 2;
                keep_flag = true;
            }
            return true;
        }
        case 6:  // rise
            // Stops at or just above the top edge and holds there until script step 10 parks the
            // official.
            if (c.cirrel_y > 0) return fly_up(c);
            return true;
        case 7:  // fly off
            if (!fly_up(c)) return false;
            if (c.cirrel_y < 0) {
                c.cirrel_callback = 0;
                c.cirrel_script = 10;
                keep_flag = true;
            }
            return true;
        default:
            return false;
    }
}

// Returns -1 for a refused call, 0 when there is nothing to show and 1 with the row written. The
// limit only decides whether a late tick gives 0 or -1, as everything from 1732 on is hidden.
int start_cirrel_y(uint32_t tick, uint32_t limit, const orvane_gp_cirrel_hover_path* hover_path, const int32_t* sine,
                   int32_t* out_y) {
    if (tick > limit || tick <= 1470 || !hover_path || !sine || !out_y) return -1;
    if (tick >= 1732) return 0;
    int64_t y = 56;
    if (tick <= 1478) {
        // The first eight ticks hold still.
    } else if (tick <= 1710) {
        // Sums the path from its beginning on each call, so the result depends on the tick alone
        // and no state is kept. Tick 1479 adds entry 1; tick 1710 adds 30 entries.
        const uint32_t n = (tick - 1470) >> 3;
        for (uint32_t k = 1; k <= n; ++k) y += hover_path->steps[k % 16].dy;
    } else {
        // s equals the 30 entries summed by tick 1710: entries 0 and 15 once, 1 to 14 twice. A
        // sine of 1.0 would give s + 72 - 16 = s + 56, the row held at that tick, so the exit
        // continues without a jump.
        int64_t s = static_cast<int64_t>(hover_path->steps[0].dy) + hover_path->steps[15].dy;
        for (uint32_t k = 1; k <= 14; ++k) s += 2 * static_cast<int64_t>(hover_path->steps[k].dy);
        // Runs from 243 at tick 1711 down to 12 at 1729, then 0, which puts the official back
        // above the screen.
        const int32_t i = tick <= 1729 ? static_cast<int32_t>(256 * (1730 - tick) / 20) : 0;
        y = static_cast<int64_t>(sine[i]) * (s + 72) / 32768 - 16;
    }
    if (y < 0 || y > 224) return 0;
    *out_y = static_cast<int32_t>(y - 11);
    return 1;
}

// A 9-bit sprite x: 0 to 255 stand for themselves, 256 to 511 for -255 to 0.
int32_t sprite_x_offset(uint32_t field) { return field < 256 ? static_cast<int32_t>(field) : static_cast<int32_t>(field) - 511; }

}  // namespace

// Reads 8 bytes per step, a signed dx and then dy; the caller must supply enough bytes for all
// steps, as no length is passed.
int orvane_gp_cirrel_hover_path_read(const uint8_t* start_values, orvane_gp_cirrel_hover_path* out) {
    if (!start_values || !out) return 0;
    for (uint32_t i = 0; i < ORVANE_CIRREL_HOVER_STEPS; ++i) {
        out->steps[i].dx = orvane_le32s(start_values + 8 * i);
        out->steps[i].dy = orvane_le32s(start_values + 8 * i + 4);
    }
    return 1;
}

// Returns 1 when there is no finish request. Invalid rules give -1 before anything is changed,
// while missing rules just drop the request.
int orvane_gp_finish_cirrel_consume(orvane_gp_cirrel* cirrel, uint16_t* word,
                                    const orvane_gp_finish_cirrel_rules* rules) {
    if (!cirrel || !word) return -1;
    if (!(*word & ORVANE_CIRREL_REQUEST_FINISH)) return 1;
    if (!rules) {
        *word = static_cast<uint16_t>(*word & ~ORVANE_CIRREL_REQUEST_FINISH);
        return 1;
    }
    if (!rules_valid(rules)) return -1;
    orvane_gp_cirrel& c = *cirrel;
    // No phase test comes first: the finish takes over from a rescue or warning at once, and all
    // their leftovers are reset below.
    c.cirrel_phase = 9;
    c.cirrel_retrieval_effect_started = 0;
    c.cirrel_drop_started = 0;
    c.cirrel_coin_loss_kind = 0;
    c.cirrel_inverse_q8 = 128;
    c.cirrel_wait = 0;
    c.cirrel_finish_turn = 0;
    c.cirrel_counter = 0;
    c.cirrel_cleared_requests = 0;
    c.cirrel_callback = 0;
    c.cirrel_script = 0;
    c.cirrel_visible |= 1;
    // The finish cancels pending rescue requests.
    *word = static_cast<uint16_t>(*word & ~FINISH_CANCELS);
    return 1;
}

int orvane_gp_finish_cirrel_tick(orvane_gp_cirrel* cirrel, const orvane_gp_finish_cirrel_rules* rules,
                                 const orvane_gp_cirrel_hover_path* hover_path, const int32_t* sine) {
    if (!cirrel || !hover_path || !sine || cirrel->cirrel_phase != 9 || !rules_valid(rules)) return -1;
    orvane_gp_cirrel c = *cirrel;
    c.cirrel_retrieval_effect_started = 0;
    c.cirrel_coin_loss_kind = 0;
    const uint32_t enter = rules->enter_ticks;
    const uint32_t wave = rules->wave_ticks;
    const uint32_t total = enter + wave + rules->leave_ticks;
    uint32_t t = c.cirrel_finish_turn;
    if (t > total) return -1;
    // The animation has total moving ticks; the call after them parks the official, so phase 9
    // ends and later calls return -1.
    if (t == total) {
        park(c);
        c.cirrel_inverse_q8 = 261;
        *cirrel = c;
        return 1;
    }
    t += 1;
    c.cirrel_finish_turn = static_cast<uint16_t>(t);
    c.cirrel_art_bank = finish_art(*rules, t);
    if (t <= enter) {
        // Arrive along an arc, shrinking from double to normal size over the last 16 ticks.
        const int32_t g = t < 20 ? static_cast<int32_t>(20 - t) : 0;
        // At t = 1, g is 19 and the index 243, well left of centre; from t = 20 on g is 0, so x
        // stays at 120 for the rest of a longer entry.
        c.cirrel_x = wrap16(120 - sine_scaled(sine, 256 * g / 20, 60));
        c.cirrel_y = wrap16(sine_scaled(sine, (5120 - 256 * g) / 20, 60) + 4);
        // Starts at t = 5 and adds 8 per tick: 16 steps take 128 to 256, reached at t = 20.
        if (g <= 15 && c.cirrel_inverse_q8 <= 255) c.cirrel_inverse_q8 = static_cast<uint16_t>(c.cirrel_inverse_q8 + 8);
    } else if (t <= enter + wave) {
        if (t == enter + 1) {
            c.cirrel_counter = 1;
        } else {
            c.cirrel_counter += 1;
            if (c.cirrel_counter % 8 == 0) hover_nudge(c, hover_path);
        }
    } else {
        // The reverse of the arrival: 256 falls to 128 in 16 steps, so the official grows to
        // double size while turning away.
        if (c.cirrel_inverse_q8 >= 129) c.cirrel_inverse_q8 = static_cast<uint16_t>(c.cirrel_inverse_q8 - 8);
        turn_away(c);
    }
    *cirrel = c;
    return 1;
}

int orvane_gp_recovery_cirrel_consume(orvane_gp_cirrel* cirrel, uint16_t* word, uint32_t driver_flags) {
    if (!cirrel || !word) return -1;
    orvane_gp_cirrel c = *cirrel;
    uint16_t r = *word;
    if (!consume(c, r, driver_flags)) return -1;
    *cirrel = c;
    *word = r;
    return 1;
}

int orvane_gp_recovery_cirrel_tick(orvane_gp_cirrel* cirrel, uint16_t* word, uint32_t driver_flags, int16_t kart_y,
                                   int32_t* height, uint16_t* effect_state,
                                   const orvane_gp_cirrel_hover_path* hover_path, const int32_t* sine) {
    if (!cirrel || !word || !height || !effect_state) return -1;
    if (cirrel->cirrel_phase > 9 || (*word & ORVANE_CIRREL_REQUEST_ERRORS)) return -1;
    // The finish tick moves the official in this phase; success without a change lets a caller run
    // both ticks.
    if (cirrel->cirrel_phase == 9) return 1;

    orvane_gp_cirrel c = *cirrel;
    // Saved before the consume, which may replace the motion.
    const uint32_t callback_at_start = c.cirrel_callback;
    c.cirrel_retrieval_effect_started = 0;
    c.cirrel_coin_loss_kind = 0;
    uint16_t r = *word;
    const uint16_t given = r;
    if (!consume(c, r, driver_flags)) return -1;
    c.cirrel_cleared_requests = 0;

    // The warning phases use neither height nor effect, so those stay as they are.
    if (c.cirrel_phase >= 6) {
        if (!warning_tick(c, driver_flags, hover_path, sine)) return -1;
        *cirrel = c;
        *word = static_cast<uint16_t>(r & ~c.cirrel_cleared_requests);
        return 1;
    }

    int32_t h = *height;
    uint16_t effect = *effect_state;
    if (c.cirrel_drop_started) {
        c.cirrel_drop_started = 0;
        // Ends the effect step that a pick-up left at 0xE, keeping just bit 0x0100 of the state.
        if ((effect & 0xF) == 0xE) effect &= 0x0100;
    }
    // Kept out of run_script because that is skipped on the tick that consumes the drop request,
    // and the picture must change on that tick already.
    if (c.cirrel_script == 6) {
        c.cirrel_art_bank = 20;
        c.cirrel_script = 7;
    }
    // A tick whose request changed the word neither counts down the wait nor runs a script step,
    // so a new phase starts with its motion alone.
    if (r == given) {
        if (c.cirrel_wait > 0)
            c.cirrel_wait -= 1;
        else
            run_script(c);
    }
    bool keep_flag = false;
    if (!run_motion(c, kart_y, h, effect, hover_path, sine, keep_flag)) return -1;
    // Motion 3 does not set keep_flag itself; this matters when a drop replaces it on this tick
    // and motion 5 ends at once at height 0.
    if (callback_at_start == 3 || c.cirrel_retrieval_effect_started) keep_flag = false;
    if (!keep_flag) c.cirrel_flags &= static_cast<uint8_t>(~FLAG_JUST_STARTED);

    *cirrel = c;
    *word = r;
    *height = h;
    *effect_state = effect;
    return 1;
}

uint16_t orvane_gp_cirrel_source_state(const orvane_gp_cirrel* cirrel) {
    if (!cirrel) return 0;
    switch (cirrel->cirrel_phase) {
        case 1: return 0xE000;
        case 2: return 0xE001;
        case 3: return 0xE002;
        case 4: return 0xE003;
        case 5: return 0xE004;
        case 6:
        case 7: return 0xC000;
        case 8: return 0x1000;
        case 9: return 0xD000;
        default: return 0;
    }
}

// 256 is normal size and 512 double; the divisor is the inverse scale, so 128 gives 512.
uint16_t orvane_gp_cirrel_scale(const orvane_gp_cirrel* cirrel) {
    if (!cirrel) return 0;
    const uint32_t w = cirrel->cirrel_warning_turn;
    uint32_t scale = 256;
    switch (cirrel->cirrel_phase) {
        case 6:
            if (w > 20)
                scale = 256;
            else if (w < 5)
                scale = 65536 / 128;
            else
                scale = 65536 / (8 * w + 96);
            break;
        case 7:
            // Grows back as the official leaves, from 256 at turn 0 to 481 at 15, then stays at
            // 512.
            scale = w < 16 ? 65536 / (256 - 8 * w) : 512;
            break;
        case 9:
            scale = cirrel->cirrel_inverse_q8 == 0 ? 0 : 65536 / cirrel->cirrel_inverse_q8;
            break;
        default:
            break;
    }
    return static_cast<uint16_t>(scale);
}

// Only the low 8 bits of the bank count; bank 17 gives 0x27022, and 0 means no image.
uint32_t orvane_gp_cirrel_image(uint32_t art_bank) {
    const uint32_t bank = art_bank % 256;
    if (bank == 19 || bank == 20) return 0x27010 + (bank - 19);
    if (bank >= 15 && bank <= 18) return 0x27020 + (bank - 15);
    if (bank >= 21 && bank <= 28) return 0x27030 + (bank - 21);
    return 0;
}

int orvane_gp_start_cirrel_y(uint32_t tick, const orvane_gp_cirrel_hover_path* hover_path, const int32_t* sine,
                             int32_t* out_y) {
    return start_cirrel_y(tick, 2629, hover_path, sine, out_y);
}

int orvane_gp_start_cirrel_y_hit_continuation(uint32_t tick, const orvane_gp_cirrel_hover_path* hover_path,
                                              const int32_t* sine, int32_t* out_y) {
    return start_cirrel_y(tick, 2749, hover_path, sine, out_y);
}

// Returns 1 with an empty record when the official is hidden or outside the screen limits, and 0
// with an empty record when the bank or layout does not fit. Missing arguments leave out
// untouched.
int orvane_gp_recovery_cirrel_record(const orvane_gp_cirrel* cirrel, std::span<const uint8_t> layout,
                                     orvane_gp_cirrel_sprite_record* out) {
    if (!cirrel || !out || !layout.data()) return 0;
    *out = {};
    const orvane_gp_cirrel& c = *cirrel;
    if (!(c.cirrel_visible & 1) || c.cirrel_x < -64 || c.cirrel_x > 304 || c.cirrel_y < 0 || c.cirrel_y > 224)
        return 1;
    if (c.cirrel_art_bank != 19 && c.cirrel_art_bank != 20) return 0;
    // A 16-bit piece count followed by three pieces of 6 bytes, 20 bytes at least.
    if (layout.size() < 2 + 3 * 6 || orvane_le16(layout.data()) != 3) return 0;
    // Two tall 8x32 pieces (shape 2, size 1), then one square 32x32 (shape 0, size 2).
    static constexpr uint8_t SHAPES[3] = {2, 2, 0};
    static constexpr uint8_t SIZES[3] = {1, 1, 2};
    // The fixed half sizes and size bits used below hold only for these shapes, so any other
    // layout is refused first.
    for (uint32_t i = 0; i < 3; ++i) {
        const uint8_t* piece = layout.data() + 2 + 6 * i;
        if ((piece[1] >> 6) != SHAPES[i] || (piece[3] >> 6) != SIZES[i]) return 0;
    }
    orvane_gp_cirrel_sprite_record record{};
    record.pose = static_cast<uint8_t>(c.cirrel_art_bank - 19);
    record.piece_count = 3;
    for (uint32_t i = 0; i < 3; ++i) {
        const uint8_t* piece = layout.data() + 2 + 6 * i;
        const int32_t half_width = i < 2 ? 4 : 16;
        const int32_t y_offset = static_cast<int8_t>(piece[0]);
        const int32_t x_offset = sprite_x_offset(piece[2] | (piece[3] & 1u) << 8);
        // Scales the distance of the piece's centre, not its corner, so the pieces still meet when
        // each is drawn slightly smaller. An offset of -32 gives -16 * 256 / 261 = -15, so the top
        // lies 31 rows above the official.
        const int32_t y = c.cirrel_y - 16 + (y_offset + 16) * 256 / 261;
        // The mask stores x in 9 bits, so -5 becomes 507.
        const int32_t x = (c.cirrel_x - half_width + (x_offset + half_width) * 256 / 261) & 0x1FF;
        orvane_gp_cirrel_sprite_piece& p = record.pieces[i];
        p.y = static_cast<uint8_t>(y);
        // Drops bit 6, which is clear in both accepted shapes, so the shape survives; bit 0 turns
        // on the affine transform.
        p.attr0_high = static_cast<uint8_t>((piece[1] & 0xBC) | 0x01);
        p.x_low = static_cast<uint8_t>(x);
        p.attr1_high = static_cast<uint8_t>(((x >> 8) & 1) | (i < 2 ? 0x40 : 0x80));
        p.attr2 = orvane_le16(piece + 4);
    }
    // Inverse scale in 8.8: 261 draws at 256 / 261 of full size, the ratio used for the offsets
    // above. The other two entries stay 0, so there is no rotation.
    record.affine[0] = 261;
    record.affine[3] = 261;
    *out = record;
    return 1;
}
