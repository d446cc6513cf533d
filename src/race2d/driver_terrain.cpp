/*
 * Runs the vertical motion of a driver: hops, ramp and pad jumps, and the sinking or falling that
 * ends in a rescue. orvane_driver_material_sample turns a position into a material byte, which the
 * jump and deep-water functions take as an argument. The functions share one motion block, whose
 * hop_mode is the state: launches make it airborne, orvane_driver_hop_tick brings it back to
 * ground, and the hazard ticks lead through waiting modes to ORVANE_HOP_RESCUE_LIFT. The hazard
 * ticks branch on the entry mode the caller passes, not on the stored one.
 */
#include "race2d/driver_terrain.h"

namespace {

// Bits of motion_flags (the copy of steering_state_flags).
constexpr uint32_t kFlagRetired = 0x20;
constexpr uint32_t kFlagDeepWaterWarning = 0x100;
// Landing does not clear it: orvane_driver_hop_tick drops it on the first tick that starts on the
// ground.
constexpr uint32_t kFlagOffGround = 0x800;
constexpr uint32_t kFlagAfterFinish = 0x2000;
constexpr uint32_t kFlagOfficialRescue = 0x8000;
// Bits of motion_forward_flags.
constexpr uint16_t kForwardAirborne = 0x8000;
constexpr uint16_t kForwardKept = 0x4000;
constexpr uint16_t kForwardSkipped = 0x10;
// Bits of recovery_requests.
constexpr uint16_t kRequestLava = 0x10;
constexpr uint16_t kRequestOutOfBounds = 0x20;
constexpr uint16_t kRequestClimbOut = 0x200;
constexpr uint16_t kRequestDeepWater = 0x400;

constexpr uint16_t kHopPressed = 0x0004;
// In 1/256 pixel a tick. Gravity acts before the first move, so a hop from height 0 climbs 198,
// 172, 146 and so on, peaks at 856 (about 3.3 pixels) on the eighth moving tick and lands on the
// seventeenth.
constexpr int16_t kHopSpeed = 224;
constexpr int16_t kHopGravity = 26;
constexpr int32_t kRescueHeight = 0x300000;  // 48 pixels
constexpr int32_t kLiftedHeight = 0x70000;   // 7 pixels
constexpr uint64_t kSineLength = 1024;

int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t shift_left(int32_t v, unsigned n) { return static_cast<int32_t>(static_cast<uint32_t>(v) << n); }

void set_airborne(orvane_driver_motion* m) {
    m->hop_mode = ORVANE_HOP_AIRBORNE;
    m->motion_forward_flags = static_cast<uint16_t>(m->motion_forward_flags | kForwardAirborne);
}

// Mode 3 (sunk), and the waits of modes 5 that end the same way.
void sunk_tick(orvane_driver_motion* m, int32_t* speed) {
    // After the finish the lift starts at once from 7 pixels. Otherwise the mode holds until
    // recovery_height is at least that; this function only tests the height and does not raise it.
    if ((m->motion_flags & kFlagAfterFinish) != 0) {
        m->recovery_height = kLiftedHeight;
        m->hop_mode = ORVANE_HOP_RESCUE_LIFT;
    } else if (m->recovery_height >= kLiftedHeight) {
        m->hop_mode = ORVANE_HOP_RESCUE_LIFT;
    }
    *speed = 0;
    m->landed = 0;
}

// Lava and deep water both end in mode 3 with the rescue requested.
void sink_into(orvane_driver_motion* m, int32_t* speed) {
    *speed = 0;
    m->motion_flags = (m->motion_flags & ~(kFlagDeepWaterWarning | kFlagOffGround)) | kFlagOffGround;
    // With flag 0x8000 the height stays as it is, so sunk_tick holds the driver in mode 3 until it
    // reaches 7 pixels; without the flag, 48 pixels lets the next tick start the lift.
    if ((m->motion_flags & kFlagOfficialRescue) == 0) m->recovery_height = kRescueHeight;
    m->hop_mode = ORVANE_HOP_SUNK;
    m->recovery_requests = static_cast<uint16_t>(m->recovery_requests | kRequestLava);
    m->recovery_event = 1;
}

// The hazard ticks reset these on entry, before any check can fail.
void clear_hazard_events(orvane_driver_motion* m) {
    m->landed = 0;
    m->recovery_event = 0;
}

bool rescue_mode(uint8_t mode) { return mode == ORVANE_HOP_RESCUE_LIFT || mode == ORVANE_HOP_RESCUE_DROP; }

}  // namespace

// Bit 0x20 blocks by itself; bit 0x80 blocks only while 0x10 is clear. So 0x80 and 0xA0 block,
// 0x90 does not.
int orvane_material_blocking(uint8_t material) {
    return (material & 0x20) != 0 || (material & 0x90) == 0x80 ? 1 : 0;
}

// Results: 0 complete, 1 bad argument or failed material lookup, 2 outside the grid, 3 terrain
// lookup failed, 4 raster lookup failed. For 2 to 4 the sample is still written, and its valid
// flags tell which fields can be used; for 1 it is not written.
int orvane_driver_material_sample(const orvane_track_material* material, const orvane_track_raster* raster,
                                  const orvane_terrain_grid* grid, int32_t x_q16, int32_t y_q16,
                                  orvane_material_sample* out) {
    if (out == nullptr || raster == nullptr || raster->cells == nullptr || grid == nullptr || grid->data == nullptr ||
        material == nullptr || material->table == nullptr || grid->width == 0 || grid->height == 0) {
        return 1;
    }
    orvane_material_sample s{};
    s.x_q16 = x_q16;
    s.y_q16 = y_q16;
    s.pixel_x = x_q16 >> 16;
    s.pixel_y = y_q16 >> 16;
    // A width of 128 cells of 8 pixels covers pixels 0 to 1023; pixel 1024 is already outside.
    if (x_q16 < 0 || y_q16 < 0 || static_cast<uint64_t>(s.pixel_x) >= grid->width * 8 ||
        static_cast<uint64_t>(s.pixel_y) >= grid->height * 8) {
        s.material = ORVANE_MATERIAL_OUT_OF_BOUNDS;
        s.material_valid = 1;
        s.blocking = 1;
        s.terrain_status = ORVANE_TERRAIN_OUTSIDE;
        s.raster_status = ORVANE_TRACK_OUTSIDE_RASTER;
        *out = s;
        return 2;
    }
    s.terrain_looked_up = 1;
    uint8_t byte = 0;
    s.terrain_status = orvane_terrain_query8(grid, s.pixel_x, s.pixel_y, &byte);
    if (s.terrain_status != ORVANE_TERRAIN_OK) {
        *out = s;
        return 3;
    }
    s.terrain_valid = 1;
    s.terrain_byte = byte;
    uint8_t m = 0;
    if (orvane_track_material_query(material, byte, &m) != 0) return 1;
    s.material = m;
    s.material_valid = 1;
    s.blocking = static_cast<uint8_t>(orvane_material_blocking(m));
    uint8_t cell = 0;
    s.raster_status = orvane_track_raster_query16(raster, s.pixel_x, s.pixel_y, &cell);
    if (s.raster_status != ORVANE_TRACK_OK) {
        *out = s;
        return 4;
    }
    s.raster_cell = cell;
    s.raster_cell_valid = 1;
    s.cell_is_7f = (cell & 0x7F) == 0x7F ? 1 : 0;
    *out = s;
    return 0;
}

// One tick of a plain hop. 0; 1 null; 2 a mode above ORVANE_HOP_AIRBORNE. A press only starts the
// hop; the height first changes on the next call.
int orvane_driver_hop_tick(orvane_driver_motion* motion, uint16_t control_word) {
    if (motion == nullptr) return 1;
    if (motion->hop_mode > ORVANE_HOP_AIRBORNE) return 2;
    motion->jump_launched = 0;
    motion->hop_started = 0;
    motion->landed = 0;
    motion->fell_in = 0;
    motion->recovery_event = 0;
    motion->rescue_landed = 0;
    if (motion->hop_mode == ORVANE_HOP_GROUND) {
        motion->motion_flags &= ~kFlagOffGround;
        if ((control_word & kHopPressed) != 0) {
            motion->hop_velocity_q8 = kHopSpeed;
            set_airborne(motion);
            motion->motion_flags |= kFlagOffGround;
        }
        return 0;
    }
    motion->hop_velocity_q8 = static_cast<int16_t>(motion->hop_velocity_q8 - kHopGravity);
    const int32_t h = (motion->recovery_height >> 8) + motion->hop_velocity_q8;
    if (h <= 0) {
        motion->recovery_height = 0;
        motion->hop_velocity_q8 = 0;
        motion->motion_forward_flags = static_cast<uint16_t>(motion->motion_forward_flags & ~kForwardAirborne);
        motion->hop_mode = ORVANE_HOP_GROUND;
        motion->landed = 1;
    } else {
        motion->recovery_height = shift_left(h, 8);
    }
    return 0;
}

// Splits the speed into a rise, scaled by sine[angle], and a remaining forward speed, scaled by
// sine[256 - angle], with 32768 standing for 1. The angle limit keeps that second index from
// wrapping below zero. Height and the off-ground flag are left to the caller.
int surface_hop_launch(orvane_driver_motion* motion, int32_t* speed_q16, const int32_t* sine, uint64_t sine_count,
                       uint32_t angle) {
    if (motion == nullptr || speed_q16 == nullptr || sine == nullptr || angle > 256 || sine_count <= 256) return 1;
    const int64_t s = *speed_q16 >> 16;
    const int64_t magnitude = s < 0 ? -s : s;
    const int64_t vertical = magnitude * sine[angle] / 32768;
    const int64_t forward = s * sine[256 - angle] / 32768;
    motion->hop_velocity_q8 = static_cast<int16_t>(vertical);
    *speed_q16 = static_cast<int32_t>((static_cast<uint32_t>(forward) << 16) |
                                      (static_cast<uint32_t>(*speed_q16) & 0xFFFFu));
    set_airborne(motion);
    return 0;
}

// Launches from ramps, pads and bumps when the tick began on the ground. 0, also when nothing
// happens; 1 bad argument. A speed_cap_q16 of 0 means no cap, and jump_launched tells whether a
// launch took place.
int orvane_driver_surface_jump(orvane_driver_motion* motion, uint8_t entry_hop_mode, uint8_t material,
                               int32_t* speed_q16, int32_t speed_cap_q16, const int32_t* sine, uint64_t sine_count) {
    if (motion == nullptr) return 1;
    // The event byte is reset before anything can fail.
    motion->jump_launched = 0;
    if (speed_q16 == nullptr || speed_cap_q16 < 0) return 1;
    const uint8_t nibble = material & 0x0F;
    // Materials 0x00 to 0x1F share their cases by low nibble, so 0x02 and 0x12 are both the jump
    // pad.
    const bool needs_sine = material < 0x20 && entry_hop_mode == ORVANE_HOP_GROUND && (nibble == 0 || nibble == 2);
    if (needs_sine && (sine == nullptr || sine_count < kSineLength)) return 1;
    if (entry_hop_mode != ORVANE_HOP_GROUND || material >= 0x20) return 0;

    int32_t speed = *speed_q16;
    switch (nibble) {
        case 0x0: {  // ramp
            constexpr int32_t kRampFloor = 0x2E00000;
            // Speed 256 is raised to 736, and -256 becomes -736. The cap comes afterwards and can
            // bring a forward speed back below that floor.
            if (speed >= 0 && speed < kRampFloor) speed = kRampFloor;
            if (speed < 0 && speed > -kRampFloor) speed = -kRampFloor;
            if (speed_cap_q16 != 0) {
                if (speed > speed_cap_q16) speed = speed_cap_q16;
            } else if ((motion->motion_flags & kFlagRetired) != 0 && speed < 0x5800000) {
                speed = 0x5800000;
            }
            surface_hop_launch(motion, &speed, sine, sine_count, 56);
            motion->recovery_height = 0x28000;  // 2.5 pixels
            break;
        }
        case 0x2:  // jump pad
            if (speed < 0x1800000) return 0;
            surface_hop_launch(motion, &speed, sine, sine_count, 52);
            break;
        case 0xE:  // bump
            if (speed < 0x1000000) return 0;
            motion->hop_velocity_q8 = 128;
            motion->recovery_height = 0x100;  // 1/256 pixel
            set_airborne(motion);
            break;
        case 0xC:  // only the after-finish drive hops here
            if ((motion->motion_flags & kFlagAfterFinish) == 0) return 0;
            if (speed < 0x1000000) speed = 0x1000000;
            motion->hop_velocity_q8 = 256;
            set_airborne(motion);
            break;
        default:
            return 0;
    }
    *speed_q16 = speed;
    // Reached only after a launch; the early returns above leave the caller's speed unchanged,
    // since the cases work on a copy.
    motion->jump_launched = 1;
    motion->motion_flags |= kFlagOffGround;
    return 0;
}

// Makes a driver after the finish hop at a guarded pit. 0 whether or not it applies, with
// hop_started telling the two apart; 1 bad argument. Classes below 10 need no speed table.
int orvane_driver_protected_surface_hop(orvane_driver_motion* motion, uint8_t entry_hop_mode, uint8_t material,
                                        uint8_t surface_class, int32_t* speed_q16, const uint16_t* class_speeds,
                                        uint64_t class_speed_count) {
    if (motion == nullptr) return 1;
    motion->hop_started = 0;
    if (speed_q16 == nullptr) return 1;
    const bool applies = material == ORVANE_MATERIAL_GUARDED_PIT && entry_hop_mode == ORVANE_HOP_GROUND &&
                         (motion->motion_flags & kFlagAfterFinish) != 0;
    if (applies) {
        if (surface_class > 15) return 1;
        if (surface_class >= 10) {
            if (class_speeds == nullptr || class_speed_count < 6) return 1;
            for (uint64_t i = 0; i < 6; ++i) {
                // The bound keeps the later shift by 16 inside 32 bits: 2016 gives 0x7E00000.
                if (class_speeds[i] > 2016) return 1;
            }
        }
    }
    if (!applies) return 0;
    if (surface_class >= 10) {
        // Class 10 reads entry 0 and class 15 entry 5. At a limit of 640, a speed of 700 drops by
        // 64 to 636.
        const int32_t limit = static_cast<int32_t>(class_speeds[surface_class - 10]) << 16;
        if (*speed_q16 >= limit) *speed_q16 = wrap_add(*speed_q16, -0x400000);
    }
    motion->hop_started = 1;
    motion->hop_velocity_q8 = kHopSpeed;
    motion->hop_mode = ORVANE_HOP_AIRBORNE;
    motion->motion_forward_flags = static_cast<uint16_t>((motion->motion_forward_flags & kForwardKept) | kForwardAirborne);
    motion->motion_flags |= kFlagOffGround;
    return 0;
}

// One tick in deep water: slow drivers sink and wait, fast ones skip off, and a sunk one goes on
// to the rescue. 0; 1 bad argument; 2 a mode not handled here.
int orvane_driver_terrain22_tick(orvane_driver_motion* motion, uint8_t entry_hop_mode, uint8_t material,
                                 int32_t* speed_q16, uint16_t* countdown, const int32_t* sine, uint64_t sine_count) {
    if (motion == nullptr) return 1;
    motion->fell_in = 0;
    motion->recovery_event = 0;
    motion->deep_water_expired = 0;
    if (speed_q16 == nullptr || countdown == nullptr || sine == nullptr || sine_count < kSineLength) return 1;
    // Runs before the switch, whatever the mode. Set to 52 when countdown is 60, it expires as
    // countdown reaches 8 if the driver keeps sinking, and raises deep_water_expired for that one
    // tick.
    if (motion->deep_water_countdown != 0) {
        motion->deep_water_countdown = static_cast<uint8_t>(motion->deep_water_countdown - 1);
        if (motion->deep_water_countdown == 0) motion->deep_water_expired = 1;
    }
    switch (entry_hop_mode) {
        case ORVANE_HOP_AIRBORNE:
            return 0;
        case ORVANE_HOP_RESCUE_LIFT:
        case ORVANE_HOP_RESCUE_DROP:
            *speed_q16 = 0;
            motion->landed = 0;
            return 0;
        case ORVANE_HOP_GROUND: {
            motion->motion_forward_flags = static_cast<uint16_t>(motion->motion_forward_flags & kForwardKept);
            motion->motion_flags |= kFlagOffGround;
            // A speed under 512, reverse included, sinks. From 512 to 1024 the skip costs 160,
            // above that 704: 1024 leaves 864, 1100 leaves 396.
            if (*speed_q16 < 0x2000000) {
                *speed_q16 = 0;
                motion->recovery_height = 0;
                motion->hop_velocity_q8 = 0;
                motion->hop_mode = ORVANE_HOP_SINKING;
                motion->fell_in = 1;
                *countdown = 144;
                return 0;
            }
            // Fast enough to skip across the surface.
            *speed_q16 = wrap_add(*speed_q16, *speed_q16 <= 0x4000000 ? -0xA00000 : -0x2C00000);
            surface_hop_launch(motion, speed_q16, sine, sine_count, 32);
            motion->motion_forward_flags = static_cast<uint16_t>(motion->motion_forward_flags | kForwardSkipped);
            return 0;
        }
        case ORVANE_HOP_SINKING: {
            motion->landed = 0;
            if (*countdown != 0) *countdown = static_cast<uint16_t>(*countdown - 1);
            // countdown starts at 144, so the first 24 sinking ticks end here; only from 119 on
            // does the material count.
            if (*countdown > 119) return 0;
            if (*countdown == 60) {
                motion->motion_flags |= kFlagDeepWaterWarning;
                motion->recovery_requests = static_cast<uint16_t>(motion->recovery_requests | kRequestDeepWater);
                motion->deep_water_countdown = 52;
            }
            // Lava cuts the rest of the wait short and sinks the driver at once; water lets
            // countdown run to 0 first.
            if (material != ORVANE_MATERIAL_LAVA) {
                const bool still_water = (material & 0x80) != 0 || material == ORVANE_MATERIAL_DEEP_WATER;
                if (!still_water) {
                    // Leaving the water takes back the warning flag but not the request bit, and
                    // deep_water_countdown keeps its value.
                    motion->motion_flags &= ~kFlagDeepWaterWarning;
                    motion->motion_forward_flags = static_cast<uint16_t>(motion->motion_forward_flags | kForwardSkipped);
                    motion->recovery_requests = static_cast<uint16_t>(motion->recovery_requests | kRequestClimbOut);
                    surface_hop_launch(motion, speed_q16, sine, sine_count, 248);
                    return 0;
                }
                if (*countdown != 0) return 0;
            }
            sink_into(motion, speed_q16);
            return 0;
        }
        case ORVANE_HOP_SUNK:
            sunk_tick(motion, speed_q16);
            return 0;
        default:
            return 2;
    }
}

// A fall into a pit: the call from the ground starts a wait of 60, and at its end the driver is
// placed 48 pixels up for the lift. 0; 1 null; 2 a mode that does not belong to a fall.
int orvane_driver_fall_tick(orvane_driver_motion* motion, uint8_t entry_hop_mode, int32_t* speed_q16,
                            uint16_t* countdown, uint8_t* rescue_event_flags) {
    if (motion == nullptr) return 1;
    clear_hazard_events(motion);
    if (speed_q16 == nullptr || countdown == nullptr || rescue_event_flags == nullptr) return 1;
    if (entry_hop_mode != ORVANE_HOP_GROUND && entry_hop_mode != ORVANE_HOP_FALLING && !rescue_mode(entry_hop_mode)) {
        return 2;
    }
    if (entry_hop_mode == ORVANE_HOP_GROUND) {
        *speed_q16 = 0;
        *countdown = 60;
        motion->recovery_height = 0x100;
        motion->hop_mode = ORVANE_HOP_FALLING;
        motion->motion_flags |= kFlagOffGround;
        motion->motion_forward_flags = static_cast<uint16_t>(motion->motion_forward_flags & kForwardKept);
        *rescue_event_flags = static_cast<uint8_t>(*rescue_event_flags & ~0x02);
        motion->fell_in = 1;
    } else if (entry_hop_mode == ORVANE_HOP_FALLING) {
        if (*countdown != 0) *countdown = static_cast<uint16_t>(*countdown - 1);
        // Tested after the decrement, so the lift starts on the 60th call in the falling mode, or
        // at once if countdown was already 0.
        if (*countdown == 0) {
            motion->recovery_height = kRescueHeight;
            *rescue_event_flags = static_cast<uint8_t>(*rescue_event_flags | 0x02);
            motion->hop_mode = ORVANE_HOP_RESCUE_LIFT;
            motion->recovery_event = 1;
        }
    }
    return 0;
}

// Lava takes the driver straight to mode 3, without the sinking wait of deep water, and a later
// call's sunk_tick starts the lift. 0; 1 null; 2 a mode other than ground, sunk or rescue.
int orvane_driver_lava_tick(orvane_driver_motion* motion, uint8_t entry_hop_mode, int32_t* speed_q16,
                            uint16_t* item_flags) {
    if (motion == nullptr) return 1;
    clear_hazard_events(motion);
    if (speed_q16 == nullptr || item_flags == nullptr) return 1;
    if (entry_hop_mode != ORVANE_HOP_GROUND && entry_hop_mode != ORVANE_HOP_SUNK && !rescue_mode(entry_hop_mode)) {
        return 2;
    }
    if (rescue_mode(entry_hop_mode)) return 0;
    *speed_q16 = 0;
    if (entry_hop_mode == ORVANE_HOP_GROUND) {
        if ((motion->motion_flags & kFlagOfficialRescue) == 0) motion->recovery_height = kRescueHeight;
        motion->motion_flags |= kFlagOffGround;
        motion->hop_mode = ORVANE_HOP_SUNK;
        motion->recovery_requests = static_cast<uint16_t>(motion->recovery_requests | kRequestLava);
        *item_flags = static_cast<uint16_t>(*item_flags | 0x2000);
        motion->fell_in = 1;
        motion->recovery_event = 1;
    } else {
        sunk_tick(motion, speed_q16);
    }
    return 0;
}

// Leaving the course sets no height, unlike lava: the driver stays in ORVANE_HOP_OUT_OF_BOUNDS
// until recovery_height reaches 7 pixels or, after the finish, sunk_tick puts it there. 0; 1 null;
// 2 a mode other than ground, out of bounds or rescue.
int orvane_driver_bounds_tick(orvane_driver_motion* motion, uint8_t entry_hop_mode, int32_t* speed_q16) {
    if (motion == nullptr) return 1;
    clear_hazard_events(motion);
    if (speed_q16 == nullptr) return 1;
    if (entry_hop_mode != ORVANE_HOP_GROUND && entry_hop_mode != ORVANE_HOP_OUT_OF_BOUNDS &&
        !rescue_mode(entry_hop_mode)) {
        return 2;
    }
    if (rescue_mode(entry_hop_mode)) return 0;
    *speed_q16 = 0;
    if (entry_hop_mode == ORVANE_HOP_GROUND) {
        motion->hop_mode = ORVANE_HOP_OUT_OF_BOUNDS;
        motion->motion_flags |= kFlagOffGround;
        motion->recovery_requests = static_cast<uint16_t>(motion->recovery_requests | kRequestOutOfBounds);
        motion->fell_in = 1;
        motion->recovery_event = 1;
    } else {
        sunk_tick(motion, speed_q16);
    }
    return 0;
}

// The mode must already be ORVANE_HOP_BOMB_RESPAWN and countdown set beforehand, since a driver on
// the ground gets 2 here. Unlike the end of a fall, the end of this wait raises no recovery_event.
int orvane_driver_bomb_respawn_tick(orvane_driver_motion* motion, uint8_t entry_hop_mode, uint16_t* countdown) {
    if (motion == nullptr) return 1;
    clear_hazard_events(motion);
    if (countdown == nullptr) return 1;
    if (entry_hop_mode != ORVANE_HOP_BOMB_RESPAWN && !rescue_mode(entry_hop_mode)) return 2;
    if (rescue_mode(entry_hop_mode)) return 0;
    if (*countdown != 0) *countdown = static_cast<uint16_t>(*countdown - 1);
    if (*countdown == 0) {
        motion->recovery_height = kRescueHeight;
        motion->hop_mode = ORVANE_HOP_RESCUE_LIFT;
    }
    return 0;
}
