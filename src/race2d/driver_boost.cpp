/*
 * Starts a boost by setting a driver mode, an exit timer and flag 0x80, then pushes the kart tick
 * by tick until the timer runs out. consume_mushroom_request tries the mushroom first and the
 * start boost second, and queues particles and audio when one begins; a panel boost enters through
 * its own call. The tick functions clear the mode and flags at the end. Alongside, a drift charge
 * is counted in a pre and a post stage that share one counter, and a full charge sets flag 0x40.
 */
#include "race2d/driver_boost.h"

#include "race2d/driver_reports.h"

namespace {

constexpr uint16_t kRequestMushroom = 0x8000;
constexpr uint16_t kBoosting = 0x80;
// Set by the drift charge post tick at full charge, and cleared together with 0x80 when either
// boost tick runs out.
constexpr uint16_t kChargeHeld = 0x40;
// Bits 9, 11 and 12, the same three that orvane_driver_queued_hit reads; the mushroom and the
// start boost wait until they are clear.
constexpr uint16_t kBoostBlocked = 0x1A00;  // a queued or running hit

constexpr uint8_t kModeBoost = 8;
constexpr uint8_t kStatusRecovering = 14;

// A boost that starts on a kart whose bit 0 is set drops the slide-depth bits with it.
void start_boost_flags(uint16_t* flags) {
    uint16_t f = static_cast<uint16_t>(*flags | kBoosting);
    // Bits 0 and 5 go together: 0x0021 becomes 0x00A1 and then 0x0080. With bit 0 clear, bit 5
    // survives.
    if (f & 1u) f = static_cast<uint16_t>(f & ~0x21u);
    *flags = f;
}

// Replaces the upper 16 bits and keeps the lower ones: with_high(0x00051234, 3) gives 0x00031234.
int32_t with_high(int32_t value, int32_t high) {
    return static_cast<int32_t>((static_cast<uint32_t>(value) & 0xFFFFu) | (static_cast<uint32_t>(high) << 16));
}

int32_t low_half(int32_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value) & 0xFFFFu); }

// Bits 0x8000 and 0x0010 are both required, but either of the two 0x0300 bits will do: 0x8110 and
// 0x8210 count, 0x8100 does not.
bool charge_input_held(uint16_t control_word) {
    return (control_word & 0x8000u) && (control_word & 0x0010u) && (control_word & 0x0300u);
}

// The copies that follow a boost started from the item requests.
void after_request_boost(orvane_driver& d) {
    // The steering block was changed first, so it is the source here; without these copies the
    // other blocks would keep the mode and flags from before the boost.
    d.auto_accel.auto_mode = d.steering.steering_driver_mode;
    d.forward.forward_flags = d.steering.steering_response_flags;
    d.motion.motion_forward_flags = d.steering.steering_response_flags;
    d.boost_particle_age = 1;
    d.boost_particle_birth_height_q16 = d.position.position_z_q16;
}

// A boost starts only from statuses 0 to 4, 9 to 12, 14 and 15: never during a spin.
bool boost_status_allows(uint8_t status) { return status <= 15 && !(status >= 5 && status <= 8) && status != 13; }

}  // namespace

// Leaves bits 0 and 5 of the flags alone; orvane_driver_mushroom_consume clears them afterwards
// through start_boost_flags. The arguments are checked before the first write, so a failed call
// changes nothing.
int orvane_driver_mushroom_begin(uint8_t* mode, uint16_t* exit_timer, uint16_t* flags,
                                 const orvane_mushroom_rules* rules) {
    if (!mode || !exit_timer || !flags || !orvane_mushroom_rules_valid(rules)) return 1;
    *mode = kModeBoost;
    *exit_timer = rules->boost_ticks;
    *flags = static_cast<uint16_t>(*flags | kBoosting);
    return 0;
}

int orvane_driver_mushroom_consume(uint8_t entry_hop_mode, uint16_t* item_requests, uint8_t* mode,
                                   uint16_t* exit_timer, uint16_t* flags, uint8_t* status, int16_t* base_angle,
                                   const orvane_mushroom_rules* rules) {
    if (!item_requests || !mode || !exit_timer || !flags || !status || !base_angle ||
        !orvane_mushroom_rules_valid(rules))
        return 1;
    // A refused request stays set, so it can still start on a later tick once the driver is on the
    // ground, free of hits and in an allowed status.
    if (entry_hop_mode != 0 || !(*item_requests & kRequestMushroom) || (*flags & kBoostBlocked) ||
        !boost_status_allows(*status))
        return 0;
    orvane_driver_mushroom_begin(mode, exit_timer, flags, rules);
    *item_requests = static_cast<uint16_t>(*item_requests & ~kRequestMushroom);
    *status = kStatusRecovering;
    *base_angle = 0;
    start_boost_flags(flags);
    return 0;
}

int orvane_driver_start_boost_consume(uint8_t entry_hop_mode, uint16_t* item_requests, uint8_t* mode,
                                      uint16_t* exit_timer, uint16_t* flags, uint8_t* started) {
    if (!item_requests || !mode || !exit_timer || !flags || !started) return 1;
    *started = 0;
    // Bit 0 must be set while bits 13 and 15 are clear: 0x0001 starts, 0x8001 does not, which
    // gives a waiting mushroom priority. A start clears the whole request word, not just bit 0.
    if (entry_hop_mode != 0 || (*item_requests & 0xA001u) != 0x0001u || (*flags & kBoostBlocked)) return 0;
    *item_requests = 0;
    *exit_timer = ORVANE_START_BOOST_TICKS;
    *mode = kModeBoost;
    start_boost_flags(flags);
    *started = 1;
    return 0;
}

int orvane_driver_surface_boost(uint8_t entry_hop_mode, uint8_t material, uint8_t* mode, uint16_t* exit_timer,
                                uint16_t* flags, uint8_t* status, uint8_t* started) {
    if (!mode || !exit_timer || !flags || !status) return 1;
    if (started) *started = 0;
    if (entry_hop_mode != 0 || (material != 0x06 && material != 0x16) || !boost_status_allows(*status))
        return 0;
    // The timer is written afresh on each accepted call, so a driver who stays on the panel is
    // held at 34 ticks and the countdown runs from the last contact.
    if (started) *started = 1;
    *exit_timer = ORVANE_PANEL_BOOST_TICKS;
    *mode = kModeBoost;
    *status = kStatusRecovering;
    start_boost_flags(flags);
    return 0;
}

bool orvane_driver_mushroom_tick(uint8_t* mode, uint16_t* exit_timer, uint16_t* flags, orvane_kart_motion_block* kart,
                                 int32_t* acceleration, const orvane_mushroom_rules* rules) {
    if (!mode || !exit_timer || !flags || !kart || !acceleration || !orvane_mushroom_rules_valid(rules)) return true;
    const uint16_t before = *exit_timer;
    *exit_timer = static_cast<uint16_t>(before - 1);
    // The tick that finds 1 ends the boost without pushing: a timer of 24 gives 23 pushing ticks
    // and a 24th that clears flags and mode. The speed is left as it stands.
    if (before == 1) {
        *flags = static_cast<uint16_t>(*flags & ~(kBoosting | kChargeHeld));
        *mode = 0;
        return false;
    }
    *acceleration = low_half(*acceleration);
    // Below the cap the upper half of the acceleration gets the push. At or above it the speed
    // snaps to the cap and the upper half stays at the zero just written.
    if (static_cast<int64_t>(kart->speed_q16) < static_cast<int64_t>(rules->max_speed_q16))
        *acceleration = with_high(*acceleration, rules->acceleration_units);
    else
        kart->speed_q16 = static_cast<int32_t>(rules->max_speed_q16);
    return false;
}

int orvane_driver_charged_boost_tick(uint8_t* mode, uint16_t* exit_timer, uint16_t* flags, int32_t speed_target,
                                     orvane_kart_motion_block* kart, int32_t* acceleration) {
    if (!mode || !exit_timer || !flags || !kart || !acceleration) return 1;
    const uint16_t before = *exit_timer;
    *exit_timer = static_cast<uint16_t>(before - 1);
    if (before == 1) {
        *flags = static_cast<uint16_t>(*flags & ~(kBoosting | kChargeHeld));
        *mode = 0;
        return 0;
    }
    // The push stops at the target plus 224.0, but the speed then falls back to the target plus
    // 192.0, so it swings between the two. For a target of 0x3000000 (768.0) it climbs to
    // 0x3E00000 (992.0) and is set to 0x3C00000 (960.0). The 64-bit sum cannot overflow for a
    // large target.
    const int64_t ceiling = static_cast<int64_t>(speed_target) + 0xE00000;
    if (kart->speed_q16 < ceiling) {
        *acceleration = with_high(*acceleration, 3);
    } else {
        kart->speed_q16 = static_cast<int32_t>(static_cast<uint32_t>(speed_target) + 0xC00000u);
        *acceleration = low_half(*acceleration);
    }
    return 0;
}

// flags_before must be read before the boost starts, because start_boost_flags clears bit 0, which
// selects the second sound.
void queue_boost_audio(orvane_driver* driver, const orvane_driver_tables* tables, uint16_t flags_before) {
    if (!driver || driver_is_retired(driver)) return;
    uint16_t voice = 0;
    if (tables)
        voice = (driver->item_cue_flags_58 & 0x10u) ? tables->boost_voice_first : tables->boost_voice_second;
    // Without tables, or with a zero voice, the boost sound is still requested. The serial moves
    // on with each voice, so two equal requests in a row still differ.
    if (voice != 0) {
        orvane_driver_audio_request& r = driver->voice_request;
        r.serial += 1;
        r.sound = voice;
        r.sound2 = 0;
        r.volume = 256;
        r.pitch = 0;
        r.flag = 1;
        r.flag2 = 0;
    }
    driver_request_sound(driver, ORVANE_BOOST_SOUND, (flags_before & 1u) ? ORVANE_BOOST_CHARGED_SOUND : 0, 1, 0);
}

int consume_mushroom_request(orvane_driver* driver, uint8_t entry_hop_mode, const orvane_driver_tables* tables) {
    if (!driver || !tables) return 0;
    orvane_driver& d = *driver;
    orvane_driver_steering_block& s = d.steering;
    const uint16_t flags_before = s.steering_response_flags;
    const uint16_t requests_before = d.item_requests_b2;
    if (orvane_driver_mushroom_consume(entry_hop_mode, &d.item_requests_b2, &s.steering_driver_mode,
                                       &s.steering_exit_timer, &s.steering_response_flags, &s.steering_response_status,
                                       &s.steering_base_angle, tables->mushroom_rules) != 0)
        return 0;
    // The consume call returns 0 whether or not a boost started, so the start is recognised by the
    // request bit going from set to clear.
    const bool mushroom = (requests_before & kRequestMushroom) && !(d.item_requests_b2 & kRequestMushroom);
    if (mushroom) {
        after_request_boost(d);
    } else {
        uint8_t started = 0;
        // A refused mushroom still has bit 15 set, and that keeps the start boost from matching
        // here.
        if (orvane_driver_start_boost_consume(entry_hop_mode, &d.item_requests_b2, &s.steering_driver_mode,
                                              &s.steering_exit_timer, &s.steering_response_flags, &started) != 0)
            return 0;
        if (!started) return 1;
        after_request_boost(d);
        d.boost_particle_count = static_cast<uint8_t>(d.boost_particle_count + 1);
    }
    queue_boost_audio(driver, tables, flags_before);
    return 1;
}

int orvane_driver_drift_charge_pre_tick(uint16_t* drift_charge, uint16_t control_word, uint8_t hop_mode) {
    if (!drift_charge) return 1;
    // A captured driver has hop mode 8 and keeps its countdown in drift_charge, so returning
    // before the write leaves that countdown intact.
    if (hop_mode > 1) return 2;
    if (hop_mode == 1) return 0;  // airborne: the closing stage alone counts
    *drift_charge = charge_input_held(control_word) ? static_cast<uint16_t>(*drift_charge + 1) : 0;
    return 0;
}

int orvane_driver_drift_charge_post_tick(uint16_t* drift_charge, uint16_t control_word, int32_t speed,
                                         int32_t speed_target, uint16_t* forward_flags) {
    // Where both stages run, a held input adds 2 in a ground tick and 1 in an airborne one, so the
    // full 120 takes 60 ground ticks. With no hop mode to test, this stage cannot tell a charge
    // from a capture countdown.
    if (!drift_charge || !forward_flags) return 1;
    *drift_charge = charge_input_held(control_word) ? static_cast<uint16_t>(*drift_charge + 1) : 0;
    // The speed may be up to 128.0 below the target. The bit is set here and not taken back when
    // the charge resets; the end of a boost clears it.
    if (*drift_charge >= ORVANE_DRIFT_CHARGE_FULL && static_cast<int64_t>(speed) >= static_cast<int64_t>(speed_target) - 0x800000)
        *forward_flags = static_cast<uint16_t>(*forward_flags | kChargeHeld);
    return 0;
}
