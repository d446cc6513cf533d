/*
 * Finishes a pilot tick by letting the last effects change the flags, charge and acceleration,
 * then publishing the result to the blocks that keep their own copies. The forward block holds the
 * working flags: the drift charge writes them, the steering and motion blocks are then overwritten
 * from them, and the modern rules clear the charge bit in all three. The steps depend on their
 * order, since later ones overwrite what earlier ones leave. A failing step returns its code at
 * once: changes made so far stay, and the pose components keep their old values.
 */
#include "race2d/pilot_finish.h"

#include <initializer_list>

#include "race2d/driver_boost.h"
#include "race2d/driver_reports.h"
#include "race2d/driver_steering.h"
#include "race2d/vector_effects.h"

namespace {

constexpr uint16_t kAccelerate = 0x8000;
constexpr uint16_t kBrake = 0x4000;
constexpr uint16_t kDirections = 0x0300;
constexpr uint16_t kHopHeld = 0x0010;
constexpr uint16_t kHopPressed = 0x0004;
constexpr uint16_t kChargeHeld = 0x40;

bool hop_mode_in(uint8_t mode, std::initializer_list<uint8_t> modes) {
    for (uint8_t m : modes) {
        if (m == mode) return true;
    }
    return false;
}

// The row of the steering-response table that the slot picks: one of four rows of a table of
// 16 or more entries, else the one row (slot 0 only). Null when the slot does not fit.
const int16_t* steering_response_row(const orvane_driver_tables& tables, uint8_t slot, uint64_t* count) {
    // With 16 or more entries the table is read as rows of four, so slot 2 starts at entry 8 and
    // the count is 4. A shorter table is one row whose count is its whole length.
    if (tables.steering_response_count >= 16) {
        if (slot > 3) return nullptr;
        *count = 4;
        return tables.steering_response + 4u * slot;
    }
    if (slot != 0) return nullptr;
    *count = tables.steering_response_count;
    return tables.steering_response;
}

// Leaves out the spinning statuses 5 to 8, the strong spin 13 and everything above 15, where the
// heading says little about where the driver means to go.
bool wrong_way_status(uint8_t status) {
    return status <= 4 || (status >= 9 && status <= 12) || status == 14 || status == 15;
}

void watch_wrong_way(orvane_driver* driver, const orvane_driver_tables& tables,
                     const orvane_driver_tick_context& context) {
    // Each test here drops the check silently, so a missing table or an unusable sample is no
    // error. The work is also limited to ticks with eighth_tick set.
    if (driver->full_rules == 0 || driver->item_slot_active != 0 || driver->eighth_tick == 0) return;
    if (!wrong_way_status(driver->steering.steering_response_status)) return;
    if (driver->motion.hop_mode != 0 && driver->motion.hop_mode != 7) return;
    if (context.sample_status != 0 || context.sample_cell_valid == 0) return;
    if (tables.route_points == nullptr || tables.route_directions == nullptr) return;
    // The mask keeps the index within 0 to 127, which can still exceed a short route, so the count
    // is checked before the point is read.
    const uint32_t index = context.sample_cell & 0x7Fu;
    if (index >= tables.route_point_count) return;
    uint16_t direction = 0;
    if (orvane_driver_track_direction_source_angle(driver->position.position_x_q16, driver->position.position_y_q16,
                                                   tables.route_points[index].x, tables.route_points[index].y,
                                                   tables.route_directions, tables.route_direction_count,
                                                   &direction) != 0) {
        return;
    }
    orvane_driver_pilot_wrong_way(driver, direction);
}

// Both input builders use this one test, so drift and air agree on who may charge. Driver modes 0
// and 1 pass, with status 0, 1 or 14. A target speed of zero or less rules the driver out.
bool modern_eligible(const orvane_driver& d, const orvane_driver_tick_context& context) {
    const uint8_t mode = d.steering.steering_driver_mode;
    const uint8_t status = d.steering.steering_response_status;
    return context.hold_motion == 0 && d.hazard_kind == 0 && d.water_active == 0 && d.flattened_64 == 0 &&
           d.lightning_timer == 0 && d.shrink_timer == 0 && mode <= 1 && (status <= 1 || status == 14) &&
           d.input.input_speed_target_q16 > 0;
}

// The bit lives in three copies of the flags. Clearing just one would let a later copy between the
// blocks bring it back.
void clear_charge_held(orvane_driver* driver) {
    driver->forward.forward_flags = static_cast<uint16_t>(driver->forward.forward_flags & ~kChargeHeld);
    driver->steering.steering_response_flags =
        static_cast<uint16_t>(driver->steering.steering_response_flags & ~kChargeHeld);
    driver->motion.motion_forward_flags = static_cast<uint16_t>(driver->motion.motion_forward_flags & ~kChargeHeld);
}

// The modern drift and air rules; 0, or 2 when either tick fails.
int run_modern_rules(orvane_driver* driver, const orvane_modern_drift_rules* rules,
                     const orvane_driver_tick_context& context) {
    orvane_modern_drift_input drift_in{};
    pilot_modern_drift_input(driver, &context, &drift_in);
    orvane_modern_boost_output drift_out{};
    // The caller passes rules that are not null, so the 0 for missing rules is not expected here
    // and anything but 1 counts as a failure.
    if (orvane_modern_drift_tick(&driver->modern_drift, rules, &drift_in, &drift_out) != 1) return 2;
    clear_charge_held(driver);

    orvane_modern_boost_output air_out{};
    // Disabled air rules are skipped before the tick, because its 0 for disabled would otherwise
    // be taken for a failure. air_out then stays all zero and adds nothing below.
    if (orvane_modern_air_rules_enabled(&rules->air) != 0) {
        orvane_modern_air_input air_in{};
        pilot_modern_air_input(driver, &context, &air_in);
        if (orvane_modern_air_tick(&driver->modern_air, &rules->air, &air_in, &air_out) != 1) return 2;
    }

    // A drift boost and an air boost that start in the same tick count as one exit, one sound and
    // one particle burst.
    if (drift_out.boost_started != 0 || air_out.boost_started != 0) {
        driver->charged_exit_count += 1;
        driver->charged_audio_cue_count += 1;
        driver->charged_particle_count += 1;
        driver->charged_particle_age = 1;
    }
    if (drift_out.boost_applied == 0 && air_out.boost_applied == 0) return 0;

    // Acceleration and speed cap are each the larger of the two, chosen separately. With drift at
    // 300 and cap 900, and air at 400 and cap 800, the kart gets 400 with cap 900.
    int32_t acceleration = drift_out.boost_acceleration_q16;
    int32_t cap = drift_out.boost_speed_q16;
    if (air_out.boost_applied != 0) {
        if (air_out.boost_acceleration_q16 > acceleration) acceleration = air_out.boost_acceleration_q16;
        if (air_out.boost_speed_q16 > cap) cap = air_out.boost_speed_q16;
    }
    orvane_kart_motion_block& k = driver->kart;
    // The cap can only lower the speed. Any gain has to come through the acceleration.
    if (k.speed_q16 > cap) k.speed_q16 = cap;
    k.acceleration_q16 = acceleration;
    // The auto, forward and brake blocks hold their own acceleration and speed, and steering its
    // own speed. They are set together so that none goes on from the values before the boost.
    driver->auto_accel.auto_acceleration_q16 = acceleration;
    driver->forward.forward_acceleration_q16 = acceleration;
    driver->brake.brake_acceleration_q16 = acceleration;
    driver->auto_accel.auto_speed_q16 = k.speed_q16;
    driver->forward.forward_speed_q16 = k.speed_q16;
    driver->brake.brake_speed_q16 = k.speed_q16;
    driver->steering.steering_speed_q16 = k.speed_q16;
    return 0;
}

}  // namespace

void pilot_modern_drift_input(const orvane_driver* driver, const orvane_driver_tick_context* context,
                              orvane_modern_drift_input* out) {
    const uint16_t cw = context->control_word;
    *out = orvane_modern_drift_input{};
    // Either direction bit is enough: 0x8110 counts as held, while 0x8010 does not because it has
    // no direction.
    out->held = (cw & kAccelerate) != 0 && (cw & kHopHeld) != 0 && (cw & kDirections) != 0;
    out->grounded = driver->position.position_z_q16 == 0 && driver->motion.hop_mode == 0;
    out->eligible = modern_eligible(*driver, *context);
    out->brake = (cw & kBrake) != 0;
    out->speed_q16 = driver->kart.speed_q16;
    out->target_q16 = driver->input.input_speed_target_q16;
}

void pilot_modern_air_input(const orvane_driver* driver, const orvane_driver_tick_context* context,
                            orvane_modern_air_input* out) {
    const uint16_t cw = context->control_word;
    const orvane_driver_motion& m = driver->motion;
    *out = orvane_modern_air_input{};
    out->hop_pressed = (cw & kHopPressed) != 0;
    out->hop_held = (cw & kHopHeld) != 0;
    out->airborne = m.hop_mode == 1;
    // The launch flags are tested first, so a jump that also moves hop mode from 0 to 1 reports 1,
    // not 2. With neither, launch keeps the 0 set above.
    if (m.jump_launched != 0 || m.hop_started != 0) {
        out->launch = 1;
    } else if (context->entry_hop_mode == 0 && m.hop_mode == 1) {
        out->launch = 2;
    }
    // Copied as it is, so the motion block must hold 0 or 1 here to meet the input rule of the air
    // tick.
    out->landed = m.landed;
    out->eligible = modern_eligible(*driver, *context);
    out->brake = (cw & kBrake) != 0;
    out->speed_q16 = driver->kart.speed_q16;
    out->target_q16 = driver->input.input_speed_target_q16;
}

int pilot_finish_tick(orvane_driver* driver, const orvane_driver_tables* tables, orvane_driver_tick_context* context) {
    if (driver == nullptr || tables == nullptr || context == nullptr) return 1;
    orvane_driver_steering_block& s = driver->steering;

    // 1. The reduced path settles its response here; full rules did it in the steering stage.
    if (driver->full_rules == 0 && tables->steering_response != nullptr) {
        // The steering block is the workspace of the response tick. Only the response is copied
        // back, since step 5 rewrites the steering flags from the forward flags.
        s.steering_response_q8 = driver->forward.forward_response_q8;
        s.steering_response_flags = driver->forward.forward_flags;
        uint64_t count = 0;
        const int16_t* row = steering_response_row(*tables, s.steering_response_slot, &count);
        if (row == nullptr || orvane_driver_steering_response_tick(&s, row, count) != 0) return 6;
        driver->forward.forward_response_q8 = s.steering_response_q8;
    }

    // 2. A latched vector effect.
    if (driver->vector_effect_latched != 0) {
        const int status = apply_pending_vector_effect(driver, tables);
        if (status != 0) return status;
    }

    // 3. A pending normal response becomes the acceleration.
    if ((driver->normal_response_pending & 0xFF00u) != 0 && context->hold_motion == 0) {
        // The high byte marks a waiting response and the low byte is kept: 0x0103 becomes 0x0003.
        // While motion is held, the response waits for a later tick.
        driver->kart.acceleration_q16 = driver->normal_response_acceleration;
        driver->normal_response_pending = static_cast<uint16_t>(driver->normal_response_pending & 0x00FFu);
    }

    // 4. The drift charge; drift_charge is the hazard timer while a hazard or a water rescue runs.
    const bool water_rescue = driver->water_active != 0 && hop_mode_in(driver->motion.hop_mode, {3, 4, 6, 7});
    // Hop mode 5 is not in the rescue list, so the charge is still counted there with water
    // active.
    if (driver->hazard_kind == 0 && !water_rescue) {
        if (orvane_driver_drift_charge_post_tick(&driver->drift_charge, context->control_word, driver->kart.speed_q16,
                                                 driver->input.input_speed_target_q16,
                                                 &driver->forward.forward_flags) != 0) {
            return 2;
        }
        // The steering stage asks for this when the status is 15. It comes after the count, so
        // this tick's charge is dropped too, and inside the test above, so a running hazard timer
        // is not wiped.
        if (context->clear_drift_charge != 0) driver->drift_charge = 0;
    }

    // 5.
    s.steering_response_flags = driver->forward.forward_flags;
    driver->motion.motion_forward_flags = driver->forward.forward_flags;

    // 6.
    watch_wrong_way(driver, *tables, *context);

    // 7.
    if (tables->modern_rules != nullptr) {
        // Runs after step 4, which gets the forward flags to write, so a charge bit set there is
        // gone by the end of the tick.
        const int status = run_modern_rules(driver, tables->modern_rules, *context);
        if (status != 0) return status;
    }

    // 8. The next pose tick moves the driver by this tick's motion.
    driver->position.pose_component_x = driver->kart.motion_component_x;
    driver->position.pose_component_y = driver->kart.motion_component_y;
    return 0;
}
