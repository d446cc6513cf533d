// Small motion helpers shared by the 2D item actors (shells and bananas): sine lookups by
// 16-bit angle, the velocity of an 8-bit speed, the placement behind a kart and the owner's
// angles. Private to the item sources of race2d.
#pragma once

#include <cstdint>

#include "race2d/gp_roster.h"

namespace gp_item_motion {

constexpr uint64_t kSineEntries = 1024;

inline bool sine_ok(const int32_t* sine, uint64_t count) { return sine != nullptr && count >= kSineEntries; }

// Index by the angle read as signed and divided by 64 toward zero.
inline int32_t sin_of(const int32_t* sine, uint16_t angle) {
    const int32_t i = static_cast<int16_t>(angle) / 64;
    return sine[i & 1023];
}
inline int32_t cos_of(const int32_t* sine, uint16_t angle) {
    const int32_t i = static_cast<int16_t>(angle) / 64;
    return sine[(256 - i) & 1023];
}

// 8 pixels behind along the holding angle: sine and cosine times 16.
inline void place_behind(const int32_t* sine, uint16_t angle, int32_t x, int32_t y, int32_t* out_x, int32_t* out_y) {
    *out_x = static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(sin_of(sine, angle) * 16));
    *out_y = static_cast<int32_t>(static_cast<uint32_t>(y) - static_cast<uint32_t>(cos_of(sine, angle) * 16));
}

// Velocity of speed v (actor units) along angle a.
inline int32_t velocity_x(const int32_t* sine, uint16_t angle, int32_t speed) {
    return sin_of(sine, angle) * (speed * 16) / 128;
}
inline int32_t velocity_y(const int32_t* sine, uint16_t angle, int32_t speed) {
    return -(cos_of(sine, angle) * (speed * 16) / 128);
}

inline int32_t add_q16(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The launch speed of a throw: (speed / 65536 + bonus) / 16 kept in 8 bits, then capped.
inline uint8_t launch_speed(int32_t speed_q16, int32_t bonus, uint32_t cap) {
    const uint8_t s = static_cast<uint8_t>((speed_q16 / 65536 + bonus) / 16);
    return s > cap ? static_cast<uint8_t>(cap) : s;
}

inline bool cpu_driven(uint32_t flags) { return (flags & ORVANE_GP_RACER_CPU_DRIVEN) != 0; }

// Behind the kart: the steering angles reversed; a CPU-driven kart's facing reversed.
inline uint16_t holding_angle(const orvane_gp_racer& r) {
    if (cpu_driven(r.flags)) return static_cast<uint16_t>(r.facing - 0x8000);
    return static_cast<uint16_t>(r.steering_offset + r.steering_turn_angle - 0x8000);
}
inline uint16_t aim_angle(const orvane_gp_racer& r) {
    return cpu_driven(r.flags) ? r.facing : static_cast<uint16_t>(r.steering_offset);
}

// Draw bits stay off while the owner falls or sinks on the ground.
inline bool owner_hidden(uint8_t hop_mode, int32_t height) {
    return hop_mode == 2 || ((hop_mode == 3 || hop_mode == 4) && height == 0);
}

inline uint8_t tag_kind(uint16_t tag) { return static_cast<uint8_t>(tag >> 12); }

constexpr uint16_t kKartLocalTag = 0x2001;
constexpr uint16_t kKartTag = 0x2002;
constexpr uint16_t kItemBoxTag = 0x8800;
constexpr int32_t kHighLimit = 0x41FFF;
constexpr uint16_t kItemPressed = 0x80;
constexpr uint16_t kItemHeld = 0x40;
constexpr uint16_t kDownHeld = 0x400;
constexpr uint16_t kUpHeld = 0x800;

// The body tag of a kart for the item collisions.
inline uint16_t kart_tag(const orvane_gp_racer& r) { return r.local_player ? kKartLocalTag : kKartTag; }

// The driver conditions every thrown item checks.
inline bool may_throw(uint32_t flags, uint16_t control, uint8_t held_shell_count) {
    if ((flags & ORVANE_GP_RACER_BOMB_WENT_OFF) != 0) return false;
    if (!cpu_driven(flags) && (control & kItemPressed) == 0) return false;
    return (flags & ORVANE_GP_RACER_THROW_LOCK) == 0 && held_shell_count == 0;
}

inline int roster_status(int actor_status) {
    return actor_status == 0 ? ORVANE_GP_ROSTER_OK
                             : (actor_status == 1 ? ORVANE_GP_ROSTER_INVALID_ARGUMENT : ORVANE_GP_ROSTER_ITEM_INELIGIBLE);
}

inline void clear_slot_hand(orvane_gp_item_slot& slot) {
    slot.item = 0;
    slot.shown = 0;
    slot.settled = 0;
    slot.spinning = 0;
}

}  // namespace gp_item_motion
