/*
 * Picks driving buttons from the state of a race without writing to it. One function builds a
 * whole control word by comparing the bearing to a route point with the kart's heading. The other
 * two take an existing word and change only its hop bit, one to time drift charges, the other to
 * time ground hops and air tricks. When they are on, they clear the bit first and set it again
 * only where their conditions hold.
 */
#include "race2d/driving_aids.h"

#include "race2d/driver_input.h"
#include "pack/track_route.h"

namespace {

constexpr int32_t kSteerDeadZone = 251;       // |f| below this keeps the wheel straight
constexpr int32_t kAccelerateCone = 7000;     // |e| up to this keeps accelerating
constexpr int64_t kBurnoutSpeed = 0x1000000;  // up to this both pedals, above it brake alone
constexpr int64_t kHopSpeed = 0x1BFFFFF;      // a hop while braking only above this
constexpr uint8_t kHopAirborne = 1;

// A 16-bit angle difference folded into -32768..32767.
int32_t fold(int32_t angle) {
    // One correction is enough for the difference of two 16-bit angles: 0x1000 - 0xF000 is -57344,
    // which folds to 8192, the short way round.
    if (angle >= 32768) angle -= 65536;
    if (angle < -32768) angle += 65536;
    return angle;
}

}  // namespace

uint16_t orvane_recovered_race_smoke_control(const orvane_race_runtime* runtime) {
    if (runtime == nullptr || runtime->driver == nullptr || runtime->session.points == nullptr) return 0;
    const orvane_race_session& session = runtime->session;
    const orvane_driver& driver = *runtime->driver;

    const uint64_t index = session.route_mode == 2 ? (session.checkpoint_raw & 0x7Fu) : session.next_route_index;
    if (index >= session.point_count) return 0;
    const orvane_route_point& target = session.points[index];

    const int32_t x = driver.position.position_x_q16 / 65536;
    const int32_t y = driver.position.position_y_q16 / 65536;
    const uint16_t bearing = orvane_route_bearing(target.x - x, target.y - y);
    const int32_t e = fold(static_cast<int32_t>(bearing) - static_cast<int32_t>(static_cast<uint16_t>(driver.kart.heading)));
    // Twice the present steering response comes off the error, so the wheel is let go before the
    // heading arrives: with e at 1000, a response of 500 gives f = 0, and 700 gives -400, which
    // already steers left.
    const int32_t f = fold(e - 2 * static_cast<int32_t>(driver.steering.steering_response_q8));

    uint16_t word = 0;
    if (f >= kSteerDeadZone) word |= ORVANE_CONTROL_RIGHT;
    if (f <= -kSteerDeadZone) word |= ORVANE_CONTROL_LEFT;

    // The pedals go by e and not f, so a wheel already turned does not change them.
    if (e >= -kAccelerateCone && e <= kAccelerateCone) {
        word |= ORVANE_CONTROL_ACCELERATE;
    } else {
        const int64_t speed = driver.kart.speed_q16;
        const int64_t magnitude = speed < 0 ? -speed : speed;
        if (magnitude <= kBurnoutSpeed) {
            word |= ORVANE_CONTROL_ACCELERATE | ORVANE_CONTROL_BRAKE;
        } else {
            word |= ORVANE_CONTROL_BRAKE;
            if (driver.motion.hop_mode == kHopAirborne && magnitude > kHopSpeed) word |= ORVANE_CONTROL_HOP;
        }
    }
    return word;
}

namespace {
constexpr uint16_t kHop = 0x40;
constexpr uint16_t kSteer = 0x01 | 0x02;
}  // namespace

uint16_t orvane_recovered_modern_drift_aid(uint16_t buttons, int enabled, const orvane_driver* driver,
                                           const orvane_modern_drift_rules* rules) {
    if (!enabled || driver == nullptr || rules == nullptr) return buttons;
    const uint16_t released = static_cast<uint16_t>(buttons & ~kHop);
    if (driver->modern_drift.modern_boost_ticks != 0) return released;
    // An exit count of 4 gives 4 % 3 = 1, the second threshold. If that is 90, hop stays held at
    // 89 charge ticks and is let go at 90.
    const uint16_t threshold = rules->charge_ticks[driver->charged_exit_count % 3];
    if (driver->modern_drift.modern_charge_ticks < threshold && (buttons & kSteer) != 0)
        return static_cast<uint16_t>(released | kHop);
    return released;
}

uint16_t orvane_recovered_modern_air_aid(uint16_t buttons, int mode, const orvane_driver* driver,
                                         const orvane_modern_drift_rules* rules) {
    if (mode == 0 || driver == nullptr || rules == nullptr || rules->air.launch_mask == 0 ||
        (mode == 2 && driver->charged_exit_count != 0))
        return buttons;
    const uint16_t released = static_cast<uint16_t>(buttons & ~kHop);
    const orvane_modern_air_state& air = driver->modern_air;
    switch (driver->motion.hop_mode) {
        case 1:
            // A trick needs a fresh press, so with the previous hop flag set the button is
            // released first.
            if (air.air_armed && !air.air_tricked && air.air_ticks >= rules->air.min_air_ticks)
                return air.air_previous_hop ? released : static_cast<uint16_t>(released | kHop);
            return released;
        case 0: {
            const int32_t target = driver->input.input_speed_target_q16;
            if (air.air_boost_ticks != 0 || target <= 0) return released;
            // The scale counts in 1/256, so 128 asks for half the target speed. The products are
            // formed in 64 bits because they can exceed 32.
            const int64_t speed = static_cast<int64_t>(driver->kart.speed_q16) * 256;
            return speed >= static_cast<int64_t>(target) * rules->air.min_speed_scale
                       ? static_cast<uint16_t>(released | kHop)
                       : released;
        }
        default:
            return released;
    }
}
