/*
 * Fills the driver's single sound request slot, watches for driving against the route and puts a
 * driver into the drive after the finish. These jobs meet in steering_state_flags: retiring sets a
 * bit there that makes the sound functions drop later requests, and the wrong-way watch keeps its
 * current verdict in another bit, reporting changes through recovery_requests.
 */
#include "race2d/driver_reports.h"

namespace {

// The shorter distance between two 16-bit angles, 0 to 0x8000.
uint32_t angle_distance(uint16_t a, uint16_t b) {
    // The cast wraps the difference to 16 bits: 0x0100 against 0xFF00 gives 0x0200, and the
    // reverse gives 0xFE00, which folds back to 0x0200.
    const uint32_t d = static_cast<uint16_t>(a - b);
    return d > 0x8000 ? 0x10000 - d : d;
}

// The serial moves on with each fill, so two equal requests in a row still differ. An earlier
// request is overwritten.
void fill_request(orvane_driver_audio_request& request, uint16_t sound, uint16_t sound2, uint16_t volume, int16_t pitch,
                  uint8_t flag, uint8_t flag2) {
    request.serial += 1;
    request.sound = sound;
    request.sound2 = sound2;
    request.volume = volume;
    request.pitch = pitch;
    request.flag = flag;
    request.flag2 = flag2;
}

}  // namespace

int driver_is_retired(const orvane_driver* driver) {
    return driver != nullptr && (driver->steering.steering_state_flags & ORVANE_DRIVER_RETIRED) != 0 ? 1 : 0;
}

void driver_request_sound(orvane_driver* driver, uint16_t sound, uint16_t sound2, uint8_t flag, uint8_t flag2) {
    if (driver == nullptr || driver_is_retired(driver)) return;
    fill_request(driver->sound_request, sound, sound2, 256, 0, flag, flag2);
}

void orvane_driver_pilot_request_contact_audio(orvane_driver* driver, uint16_t sound, uint8_t flag) {
    if (driver == nullptr || sound == 0 || driver_is_retired(driver)) return;
    // The magnitude as unsigned keeps INT32_MIN well defined.
    const int32_t speed = driver->kart.speed_q16;
    const uint32_t magnitude = speed < 0 ? 0u - static_cast<uint32_t>(speed) : static_cast<uint32_t>(speed);
    // A whole speed of 768 gives 48 | 0xC0 = 240 here and a pitch of 768 - 512 = 256. The OR holds
    // the volume within 192 to 255.
    const uint16_t volume = static_cast<uint16_t>(((magnitude >> 20) & 0xFF) | 0xC0);
    const int16_t pitch = static_cast<int16_t>(static_cast<int32_t>((magnitude >> 16) & 0x3FF) - 512);
    fill_request(driver->sound_request, sound, 0, volume, pitch, flag, 0);
}

void orvane_driver_pilot_wrong_way(orvane_driver* driver, uint16_t route_direction) {
    if (driver == nullptr) return;
    orvane_driver_steering_block& s = driver->steering;
    const bool wrong_way_set = (s.steering_state_flags & ORVANE_DRIVER_WRONG_WAY) != 0;
    // A burnout spins on the spot; it never counts as turning round.
    bool facing_right_way = s.steering_response_slot == 3;
    const uint32_t d1 = angle_distance(static_cast<uint16_t>(s.steering_angle), route_direction);
    const uint32_t d2 = angle_distance(static_cast<uint16_t>(s.steering_heading), route_direction);
    if (!facing_right_way) facing_right_way = wrong_way_set && d2 <= 0x2FFF;
    if (facing_right_way) {
        if (wrong_way_set) {
            s.steering_state_flags &= ~ORVANE_DRIVER_WRONG_WAY;
            driver->motion.recovery_requests = static_cast<uint16_t>(driver->motion.recovery_requests | ORVANE_REQUEST_RIGHT_WAY);
        }
        return;
    }
    // Setting needs both angles far off, while clearing by angle needs the heading within 0x2FFF.
    // The gap stops a driver near one threshold from raising both requests in turn.
    if (!wrong_way_set && d2 >= 0x6800 && d1 >= 0x5800) {
        s.steering_state_flags |= ORVANE_DRIVER_WRONG_WAY;
        driver->motion.recovery_requests = static_cast<uint16_t>(driver->motion.recovery_requests | ORVANE_REQUEST_WRONG_WAY);
    }
}

void orvane_driver_pilot_retire_selected(orvane_driver* driver) {
    if (driver == nullptr) return;
    orvane_driver_steering_block& s = driver->steering;
    const uint32_t before = s.steering_state_flags;
    s.steering_state_flags = before | 0x2038;
    s.steering_base_angle = 0;
    s.steering_turn_angle = 0;
    s.steering_response_status = 0;
    driver->finished_initialized = 1;
    // Bit 15 is outside 0x2038, so the row is 0 or 1 as the flags stood.
    driver->finished_route_row_191 = static_cast<uint8_t>((before >> 15) & 1);
}
