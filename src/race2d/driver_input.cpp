/*
 * Turns button or key presses into a control word and works out a driver's acceleration each tick
 * from it, the driver's mode and tables indexed by speed. compute_source_mode_acceleration deals
 * with the modes that override the pedals, and compute_control_acceleration with the pedals,
 * water, hazards and a few statuses. The kart, auto, brake and forward blocks each carry their own
 * acceleration, and with the steering block their own speed, so several helpers exist just to keep
 * those copies equal. The speed floor tests the sum of speed and acceleration that
 * orvane_kart_motion_tick then adds, so it belongs before that tick.
 */
#include "race2d/driver_input.h"

#include "race2d/driver_boost.h"
#include "pack/normal_response.h"

namespace {

constexpr uint64_t kCoastEntries = 64;
constexpr uint64_t kShortEntries = 8;
constexpr uint64_t kForwardEntries = 16;
constexpr uint64_t kSineEntries = 1024;
constexpr uint64_t kShrinkRowBytes = 144;
constexpr uint64_t kShrinkRowByte = 143;

// The acceleration tables hold the high half of a 16.16 value; the low half is kept.
int32_t with_high(int32_t value, int32_t high) {
    // The shift is done unsigned so a negative high half is well defined: high -8 over a low half
    // of 0x4000 gives 0xFFF84000, which is -7.75.
    return static_cast<int32_t>((static_cast<uint32_t>(value) & 0xFFFFu) | (static_cast<uint32_t>(high) << 16));
}

// The result is never negative: -0.5 (0xFFFF8000) becomes +0.5 (0x8000).
int32_t low_half(int32_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value) & 0xFFFFu); }

// One band covers 256 whole units of speed, so 768.0 is band 3. The mask keeps the index inside an
// 8-entry table but wraps at 2048.
uint32_t speed_band(int32_t speed) { return (static_cast<uint32_t>(speed) >> 24) & 7u; }

// Integer part of a 16.16 speed, truncated toward zero.
int32_t integer_speed(int32_t speed) { return speed / 65536; }

// Splits 768 to 1023 into eight steps of 32, so 900 gives 900 >> 5 = 28, band 4. The test above
// 1022 holds faster speeds at band 7, where the mask alone would wrap 1024 back to 0.
uint32_t forward_band(int32_t speed) {
    const int32_t a = integer_speed(speed);
    if (a > 1022) return 7;
    if (a >= 768) return static_cast<uint32_t>(a >> 5) & 7u;
    return 0;
}

bool in_water_or_hazard(const orvane_driver& d) { return d.water_active != 0 || d.hazard_kind != 0; }

// These modes give way to water and hazards: compute_source_mode_acceleration declines them there,
// and compute_control_acceleration then stops the driver.
bool hazard_mode(uint8_t mode) { return mode == 2 || mode == 3 || mode == 5 || mode == 6 || mode == 7; }

void set_all_accelerations(orvane_driver& d, int32_t acceleration) {
    d.kart.acceleration_q16 = acceleration;
    d.auto_accel.auto_acceleration_q16 = acceleration;
    d.brake.brake_acceleration_q16 = acceleration;
    d.forward.forward_acceleration_q16 = acceleration;
}

// The steering block's speed is not among the copies, so the mushroom branch sets it separately.
void copy_kart_into_blocks(orvane_driver& d) {
    d.auto_accel.auto_speed_q16 = d.kart.speed_q16;
    d.brake.brake_speed_q16 = d.kart.speed_q16;
    d.forward.forward_speed_q16 = d.kart.speed_q16;
    set_all_accelerations(d, d.kart.acceleration_q16);
}

// The normal response of a bouncing driver: the table's braking for the bounce angle while it
// applies, else the status it hands over to.
int normal_response_acceleration(orvane_driver& d, const orvane_normal_response_table* table) {
    orvane_normal_response entry;
    if (orvane_source_normal_response_produce(d.steering.steering_response_status,
                                              static_cast<uint16_t>(d.steering.steering_base_angle), table,
                                              &entry) != 0)
        return -1;
    // Without a value the accelerations stay as they were and only the status changes, yet the
    // caller still gets 1 and counts the tick as handled.
    if (entry.has_value)
        set_all_accelerations(d, entry.value);
    else
        d.steering.steering_response_status = entry.kind;
    if (entry.stop) {
        d.normal_collision.mode = 0;
        d.steering.steering_driver_mode = 0;
        d.auto_accel.auto_mode = 0;
    }
    return 1;
}

// The driver mode is left alone, so a driver that stays in a hazard mode inside water or a hazard
// is stopped again on each later tick.
void stop_everything(orvane_driver& d) {
    d.kart.speed_q16 = 0;
    d.auto_accel.auto_speed_q16 = 0;
    d.brake.brake_speed_q16 = 0;
    d.forward.forward_speed_q16 = 0;
    d.steering.steering_speed_q16 = 0;
    set_all_accelerations(d, 0);
    d.steering.steering_response_q8 = 0;
    d.forward.forward_response_q8 = 0;
    d.steering.steering_response_status = 0;
    d.steering.steering_base_angle = 0;
    d.steering.steering_turn_angle = 0;
    d.normal_collision.status = 0;
    d.normal_collision.base_angle = 0;
    // Only the high byte is cleared: 0x1203 becomes 0x0003.
    d.normal_response_pending = static_cast<uint16_t>(d.normal_response_pending & 0x00FFu);
}

// The forward step on the driver's forward block, its result copied into the auto block.
int forward_into_auto(orvane_driver& d, const orvane_driver_tables& t) {
    if (orvane_driver_forward_acceleration_tick(&d.forward, t.forward_response_factors, t.forward_response_factor_count,
                                                t.forward_acceleration, t.forward_acceleration_count) != 0)
        return 3;
    d.auto_accel.auto_acceleration_q16 = d.forward.forward_acceleration_q16;
    return 0;
}

// Tries the surface limit first, then the target speed, and runs the ordinary forward step only
// when neither holds the driver back. 0 done; 3 a failed check or step.
int accelerate_held(orvane_driver& d, const orvane_driver_tables& t) {
    if (t.surface_speed_limits) {
        if (d.auto_accel.auto_mode > 4 || d.surface_class >= t.surface_speed_limit_count) return 3;
        // A result of 1 means the surface limit was exceeded and braking has replaced the
        // acceleration, so the target speed is not looked at in that tick.
        const int limited = orvane_driver_forward_limit(t.surface_speed_limits[d.surface_class],
                                                        d.forward.forward_speed_q16, &d.forward,
                                                        t.brake_acceleration_a, t.brake_acceleration_a_count);
        if (limited == 2) return 3;
        if (limited == 1) {
            d.auto_accel.auto_acceleration_q16 = d.forward.forward_acceleration_q16;
            return 0;
        }
    }
    // Widened to 64 bits so that the subtractions below cannot overflow.
    const int64_t target = d.input.input_speed_target_q16;
    const int64_t speed = d.forward.forward_speed_q16;
    bool over = target > 0 && speed >= target;
    // A negative timer lowers the threshold by 128.0: with a target of 900.0, speeds just above
    // 772.0 already count as over.
    if (d.lightning_timer < 0 && speed > target - 0x800000) over = true;
    if (d.lightning_timer > 0 || d.shrink_timer != 0) {
        if (!t.finished_speed_rows || t.finished_speed_rows_size < kShrinkRowBytes) return 3;
        // The byte counts in steps of 16 whole units, since 1 << 20 is 16.0 in 16.16: a byte of 48
        // sets the threshold at 768.0.
        if (speed >= static_cast<int64_t>(t.finished_speed_rows[kShrinkRowByte]) << 20) over = true;
    }
    // If the over-target table is absent, being over has no effect and the forward step runs as
    // usual.
    if (over && t.over_target_acceleration) {
        if (t.over_target_acceleration_count < kShortEntries) return 3;
        int64_t excess = (speed - target) >> 16;
        // Each entry covers 64 units of excess, so 200 over picks entry 3. The clamp keeps larger
        // excesses on entry 7, where the mask would otherwise wrap 512 to entry 0.
        if (excess > 511) excess = 511;
        const uint64_t index = static_cast<uint64_t>(excess >> 6) & 7u;
        d.auto_accel.auto_acceleration_q16 =
            with_high(d.auto_accel.auto_acceleration_q16, t.over_target_acceleration[index]);
        return 0;
    }
    return forward_into_auto(d, t);
}

}  // namespace

uint16_t orvane_driver_control_word_from_semantic_buttons(uint8_t buttons) {
    static constexpr uint16_t kBits[8] = {ORVANE_CONTROL_LEFT, ORVANE_CONTROL_RIGHT, ORVANE_CONTROL_UP,
                                          ORVANE_CONTROL_DOWN, ORVANE_CONTROL_ACCELERATE,
                                          ORVANE_CONTROL_BRAKE, ORVANE_CONTROL_HOP, ORVANE_CONTROL_ITEM};
    uint16_t word = 0;
    // Button bit i selects kBits[i], so the array order is the button layout: 0x11 gives left plus
    // accelerate.
    for (unsigned i = 0; i < 8; ++i)
        if (buttons & (1u << i)) word = static_cast<uint16_t>(word | kBits[i]);
    return word;
}

uint16_t orvane_driver_control_word_from_vhx_keys(uint16_t keys) {
    // Key bits 0x4 (SELECT) and 0x8 (START) have no driving meaning.
    static constexpr uint16_t kBits[10] = {ORVANE_CONTROL_ACCELERATE, ORVANE_CONTROL_BRAKE, 0, 0,
                                           ORVANE_CONTROL_RIGHT, ORVANE_CONTROL_LEFT, ORVANE_CONTROL_UP,
                                           ORVANE_CONTROL_DOWN, ORVANE_CONTROL_HOP, ORVANE_CONTROL_ITEM};
    uint16_t word = 0;
    // The zero entries add nothing to the word, and key bits from 10 up are ignored.
    for (unsigned i = 0; i < 10; ++i)
        if (keys & (1u << i)) word = static_cast<uint16_t>(word | kBits[i]);
    return word;
}

int orvane_driver_input_tick(orvane_driver_input_block* input, uint16_t control_word) {
    if (!input) return 1;
    // A locked input keeps its previous target and control word.
    if (input->input_lock != 0) return 2;
    // The bonus is piecewise in the level: 4 gives 2.0, 20 gives 30.0, 36 gives 54.0 and 64 gives
    // 66.0. Above 64 no branch matches and the bonus stays 0.
    const int32_t n = input->input_speed_level;
    int32_t bonus = 0;  // 16.16
    if (n <= 4)
        bonus = n * 0x8000;
    else if (n <= 20)
        bonus = (2 * n - 10) * 0x10000;
    else if (n <= 36)
        bonus = (n + 18) * 0x10000;
    else if (n <= 64)
        bonus = n * 0x8000 + 34 * 0x10000;
    input->input_speed_target_q16 =
        static_cast<int32_t>(static_cast<uint32_t>(input->input_base_speed_q16) + static_cast<uint32_t>(bonus));
    input->input_control_word = control_word;
    return 0;
}

int orvane_driver_acceleration_tick(orvane_driver_auto_block* block, const int16_t* coast, uint64_t count) {
    if (!block || !coast) return 1;
    if (count < kCoastEntries) return 2;
    if (block->auto_mode > 4) return 3;
    if (block->auto_control_word > 0x3FFF) return 4;
    // The table is 8 rows of 8 speed bands: row 2 at speed 768.0 reads entry 2 * 8 + 3 = 19. Both
    // parts are masked, so the 64 entries checked above are enough.
    const uint32_t index = (block->auto_table_row & 7u) * 8u + speed_band(block->auto_speed_q16);
    block->auto_acceleration_q16 = with_high(block->auto_acceleration_q16, coast[index]);
    return 0;
}

int orvane_driver_brake_acceleration_tick(orvane_driver_brake_block* block, const int16_t* table_a,
                                          uint64_t count_a, const int16_t* table_b, uint64_t count_b) {
    if (!block || !table_a || !table_b) return 1;
    if (count_a < kShortEntries || count_b < kShortEntries) return 2;
    if (!(block->brake_control_word & ORVANE_CONTROL_BRAKE)) return 3;
    // Holding both pedals selects table_b; the brake alone selects table_a.
    const int16_t* table = (block->brake_control_word & ORVANE_CONTROL_ACCELERATE) ? table_b : table_a;
    block->brake_acceleration_q16 = with_high(block->brake_acceleration_q16, table[speed_band(block->brake_speed_q16)]);
    return 0;
}

int orvane_driver_forward_acceleration_tick(orvane_driver_forward_block* block, const int16_t* factors,
                                            uint64_t factor_count, const int16_t* forward, uint64_t forward_count) {
    if (!block || !factors || !forward) return 1;
    if (factor_count < kShortEntries) return 2;
    if (forward_count < kForwardEntries) return 3;
    const int32_t speed = block->forward_speed_q16;
    const int32_t factor = factors[forward_band(speed)];
    // The response changes by factor/65536 of itself: factor -4096 takes 1600 to 1500. The
    // division truncates toward zero, so with that factor a response of 15 no longer changes.
    const int32_t scaled = factor * block->forward_response_q8 / 65536;
    block->forward_response_q8 = static_cast<int16_t>(block->forward_response_q8 + scaled);
    // Flag bit 0 replaces the table with a fixed 0.75; the response above has been scaled either
    // way.
    if (block->forward_flags & 1u) {
        block->forward_acceleration_q16 = 0xC000;
    } else {
        const uint32_t index = static_cast<uint32_t>(integer_speed(speed) >> 6) & 15u;
        // Entries are in 1/256 units, so 128 gives 0.5. The whole value is replaced here, while
        // the other tables go through with_high and keep the low half.
        block->forward_acceleration_q16 = forward[index] * 256;
    }
    return 0;
}

int orvane_driver_forward_limit(int16_t limit, int32_t forward_speed_q16, orvane_driver_forward_block* block,
                                const int16_t* brake_a, uint64_t count) {
    if (!block || !brake_a || count < kShortEntries) return 2;
    // A negative limit means none. Whole units are compared and equality passes, so with a limit
    // of 768 a speed of 768.9 is free and 769.0 is braked.
    if (limit < 0 || limit >= (forward_speed_q16 >> 16)) return 0;
    block->forward_acceleration_q16 = with_high(block->forward_acceleration_q16, brake_a[speed_band(forward_speed_q16)]);
    return 1;
}

int orvane_driver_forward_limit_select(int32_t word, uint8_t* out) {
    if (!out) return 2;
    // A negative word selects nothing and leaves the output untouched; otherwise bits 25 to 28 are
    // the selection, so 0x06000000 gives 3.
    if (word < 0) return 0;
    *out = static_cast<uint8_t>((static_cast<uint32_t>(word) >> 25) & 15u);
    return 1;
}

// 1 when a mode or status set the tick's outcome, 0 when none applied here, -1 on a missing
// argument or a failed step. The order of the tests is the priority: a water or hazard stop comes
// before any boost, spin or bounce.
int compute_source_mode_acceleration(orvane_driver* driver, const orvane_driver_tables* tables) {
    if (!driver || !tables) return -1;
    orvane_driver& d = *driver;
    orvane_driver_steering_block& s = d.steering;
    if (in_water_or_hazard(d) && hazard_mode(s.steering_driver_mode)) return 0;
    if (d.full_rules) {
        if (s.steering_driver_mode == 12) {
            if (orvane_driver_charged_boost_tick(&s.steering_driver_mode, &s.steering_exit_timer, &d.forward.forward_flags,
                                                 d.input.input_speed_target_q16, &d.kart, &d.kart.acceleration_q16) != 0)
                return -1;
            copy_kart_into_blocks(d);
            return 1;
        }
        // Declined here because compute_control_acceleration has its own hard slowdown for mode
        // 10.
        if (s.steering_driver_mode == 10) return 0;
        if (s.steering_driver_mode == 1) {
            // Dropping the high half leaves an acceleration of at least 0 and below 1.0, so this
            // mode never brakes.
            set_all_accelerations(d, low_half(d.kart.acceleration_q16));
            return 1;
        }
        const uint8_t status = s.steering_response_status;
        if (status >= 5 && status <= 8) {
            // While the delay runs, zero acceleration holds the speed; after it, statuses 5 and 6
            // brake by about 8 a tick and 7 and 8 by about 16.
            if (s.steering_spin_delay != 0)
                set_all_accelerations(d, 0);
            else
                set_all_accelerations(d, with_high(d.kart.acceleration_q16, status <= 6 ? -8 : -16));
            return 1;
        }
        if ((s.steering_driver_mode == 11 || status == 11) && tables->normal_response)
            return normal_response_acceleration(d, tables->normal_response);
    }
    // Outside the full_rules block, so a mushroom works under either rule set.
    if (s.steering_driver_mode == 8) {
        if (orvane_driver_mushroom_tick(&s.steering_driver_mode, &s.steering_exit_timer, &d.forward.forward_flags, &d.kart,
                                        &d.kart.acceleration_q16, tables->mushroom_rules))
            return -1;
        copy_kart_into_blocks(d);
        s.steering_speed_q16 = d.kart.speed_q16;
        s.steering_response_flags = d.forward.forward_flags;
        return 1;
    }
    return 0;
}

// Cases that ignore the pedals come first, then the brake, then the accelerator, then coasting. 0
// done; 3 a missing argument or a failed step.
int compute_control_acceleration(orvane_driver* driver, uint16_t control_word, const orvane_driver_tables* tables) {
    if (!driver || !tables) return 3;
    orvane_driver& d = *driver;
    const orvane_driver_tables& t = *tables;
    if (d.full_rules) {
        d.auto_accel.auto_mode = d.steering.steering_driver_mode;
        if (d.steering.steering_driver_mode == 10) {
            // A hit kart slows hard whatever the pedals.
            const int32_t hit = with_high(d.kart.acceleration_q16, -56);
            d.auto_accel.auto_acceleration_q16 = hit;
            d.forward.forward_acceleration_q16 = hit;
            return 0;
        }
    }
    if (in_water_or_hazard(d)) {
        if (hazard_mode(d.steering.steering_driver_mode)) {
            stop_everything(d);
            return 0;
        }
        if (d.water_active && d.motion.hop_mode == 4) {
            // In this hop mode the accelerator pushes by about 1 a tick up to 124.0; above that,
            // or with the pedal released, the driver slows at the same rate.
            const bool push = (control_word & ORVANE_CONTROL_ACCELERATE) && d.kart.speed_q16 < 0x7C0000;
            d.auto_accel.auto_acceleration_q16 = with_high(d.auto_accel.auto_acceleration_q16, push ? 1 : -1);
            return 0;
        }
        if (d.water_active && d.motion.hop_mode == 1) {
            d.auto_accel.auto_acceleration_q16 = with_high(d.auto_accel.auto_acceleration_q16, 0);
            return 0;
        }
    }
    if (d.full_rules) {
        if (d.steering.steering_response_status == 14) return forward_into_auto(d, t);
        if (d.steering.steering_response_status == 15) {
            d.forward.forward_flags = static_cast<uint16_t>(d.forward.forward_flags | 0x08u);
            d.steering.steering_response_flags = static_cast<uint16_t>(d.steering.steering_response_flags | 0x08u);
            d.motion.motion_forward_flags = static_cast<uint16_t>(d.motion.motion_forward_flags | 0x08u);
            // Pulls the speed toward 128.0 from either side, about 8 a tick, whatever the pedals.
            d.auto_accel.auto_acceleration_q16 =
                with_high(d.auto_accel.auto_acceleration_q16, d.auto_accel.auto_speed_q16 <= 0x800000 ? 8 : -8);
            return 0;
        }
    }
    // Tested before the accelerator, so that holding both pedals reaches the brake step and its
    // two-pedal table.
    if (control_word & ORVANE_CONTROL_BRAKE) {
        // The step reads the pedals from its block's copy; this call's word decides.
        orvane_driver_brake_block brake = d.brake;
        brake.brake_control_word = control_word;
        if (orvane_driver_brake_acceleration_tick(&brake, t.brake_acceleration_a, t.brake_acceleration_a_count,
                                                  t.brake_acceleration_b, t.brake_acceleration_b_count) != 0)
            return 3;
        d.brake.brake_acceleration_q16 = brake.brake_acceleration_q16;
        d.auto_accel.auto_acceleration_q16 = brake.brake_acceleration_q16;
        return 0;
    }
    if (control_word & ORVANE_CONTROL_ACCELERATE) return accelerate_held(d, t);
    // Coasting also runs on a copy, so this call's control word does not replace the one stored in
    // the auto block.
    orvane_driver_auto_block coast = d.auto_accel;
    coast.auto_control_word = control_word;
    if (orvane_driver_acceleration_tick(&coast, t.coast_acceleration, t.coast_acceleration_count) != 0) return 3;
    d.auto_accel.auto_acceleration_q16 = coast.auto_acceleration_q16;
    return 0;
}

void apply_source_normal_speed_floor(orvane_driver* driver) {
    if (!driver) return;
    orvane_driver& d = *driver;
    if (d.steering.steering_driver_mode == 1) return;
    // At speed 5.0 and acceleration -8.0 the next speed would be -3.0, so the driver is brought to
    // rest instead. orvane_kart_motion_tick caps only the top speed and would let it go negative.
    if (static_cast<int64_t>(d.kart.acceleration_q16) + d.kart.speed_q16 > 0) return;
    d.kart.speed_q16 = 0;
    d.auto_accel.auto_speed_q16 = 0;
    d.brake.brake_speed_q16 = 0;
    d.forward.forward_speed_q16 = 0;
    d.steering.steering_speed_q16 = 0;
    set_all_accelerations(d, 0);
}

int orvane_kart_motion_tick(orvane_kart_motion_block* kart, const int32_t* sine, uint64_t count) {
    if (!kart || !sine) return 1;
    if (count < kSineEntries) return 2;
    int64_t speed = static_cast<int64_t>(kart->speed_q16) + kart->acceleration_q16;
    if (speed > ORVANE_KART_SPEED_CAP_Q16) speed = ORVANE_KART_SPEED_CAP_Q16;
    kart->speed_q16 = static_cast<int32_t>(static_cast<uint32_t>(speed));
    // 64 heading units make one table step and 1024 steps a full turn, so heading 0x4000 is step
    // 256, a quarter turn.
    const uint32_t i = static_cast<uint32_t>(kart->heading / 64) & 1023u;
    // Only whole units move the kart; the fraction stays in speed_q16 and builds up over later
    // ticks.
    const int64_t s = kart->speed_q16 >> 16;
    kart->motion_component_x = static_cast<int16_t>(s * sine[i] / 32768);
    // Reads the cosine from the same table as the sine of a quarter turn minus the angle. The mask
    // wraps a negative difference: step 300 gives -44, entry 980.
    kart->motion_component_y = static_cast<int16_t>(-s * sine[(256u - i) & 1023u] / 32768);
    return 0;
}
