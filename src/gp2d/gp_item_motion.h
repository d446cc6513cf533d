// Small motion helpers shared by the 2D item actors (shells and bananas): sine lookups by
// 16-bit angle, the velocity of an 8-bit speed, the placement behind a kart and the owner's
// angles. Private to the item sources of race2d.
#pragma once

#include <cstdint>

#include "gp2d/gp_roster.h"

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

#include "gp2d/gp_green_shell.h"

namespace gp_item_motion {

constexpr uint16_t kDrawBoth = ORVANE_GP_ACTOR_DRAWN | ORVANE_GP_ACTOR_COLLIDABLE;

inline void set_draw_bits(uint8_t hop_mode, int32_t owner_height, uint16_t& flags) {
    flags = owner_hidden(hop_mode, owner_height) ? static_cast<uint16_t>(flags & ~kDrawBoth)
                                                 : static_cast<uint16_t>(flags | kDrawBoth);
}

// The shells share the orbit and placement fields by name.
template <class Owner>
orvane_gp_shell_orbit centre_of(const Owner& o) {
    orvane_gp_shell_orbit c{};
    c.x_q16 = o.x_q16;
    c.y_q16 = o.y_q16;
    c.z_q16 = o.z_q16;
    c.route_floor = o.track_cell;
    return c;
}

template <class Shell>
orvane_gp_shell_orbit orbit_of(const Shell& s) {
    return {s.x_q16, s.y_q16, s.z_q16, s.route_floor, s.angle, s.tick_counter, s.draw_flags, s.frame, s.previous_frame};
}

template <class Shell>
void store_orbit(Shell& s, const orvane_gp_shell_orbit& o) {
    s.x_q16 = o.x_q16;
    s.y_q16 = o.y_q16;
    s.z_q16 = o.z_q16;
    s.route_floor = o.route_floor;
    s.angle = o.angle;
    s.tick_counter = o.tick_counter;
    s.draw_flags = o.draw_flags;
    s.frame = o.frame;
    s.previous_frame = o.previous_frame;
}

template <class Owner, class Actor>
void place_held(const int32_t* sine, const Owner& o, uint16_t angle, Actor& s) {
    s.angle = angle;
    place_behind(sine, angle, o.x_q16, o.y_q16, &s.x_q16, &s.y_q16);
    s.z_q16 = o.z_q16;
    s.route_floor = o.track_cell;
}

// Places a new orbiting shell at angle 0 around its owner.
template <class Owner, class Shell>
void place_in_orbit(const Owner& o, const int32_t* sine, uint64_t count, Shell& s) {
    const orvane_gp_shell_orbit centre = centre_of(o);
    orvane_gp_shell_orbit orbit = orbit_of(s);
    orbit.angle = 0;
    orvane_gp_shell_orbit_position(o.orbit_rules, sine, count, &centre, &orbit);
    store_orbit(s, orbit);
}

// State "waiting to orbit" counts its launch delay (the bounce budget) down, then enters the
// orbit; "orbiting" runs the shared orbit tick. false when neither state applies.
template <class Owner, class Shell>
bool orbit_step(const Owner& o, Shell& s, const int32_t* sine, uint64_t count, uint8_t waiting, uint8_t orbiting) {
    if (s.state == waiting) {
        if (s.bounce_budget != 0) {
            --s.bounce_budget;
            return true;
        }
        const orvane_gp_shell_orbit centre = centre_of(o);
        orvane_gp_shell_orbit orbit = orbit_of(s);
        orbit.angle = 0;
        orvane_gp_shell_orbit_position(s.orbit_rules, sine, count, &centre, &orbit);
        store_orbit(s, orbit);
        s.draw_flags |= kDrawBoth;
        s.tick_counter = 0;
        s.speed = 0;
        s.state = orbiting;
        s.orbit_cue = 1;
        return true;
    }
    if (s.state != orbiting) return false;
    const orvane_gp_shell_orbit centre = centre_of(o);
    orvane_gp_shell_orbit orbit = orbit_of(s);
    orvane_gp_shell_orbit_tick(s.orbit_rules, sine, count, &centre, o.hop_mode, &orbit);
    store_orbit(s, orbit);
    return true;
}

// The fall of a destroyed actor; below the ground it is gone.
template <class Actor>
void fall_step(Actor& s, int32_t& vertical_velocity, uint32_t gravity, uint8_t gone) {
    s.z_q16 = add_q16(s.z_q16, vertical_velocity);
    vertical_velocity = add_q16(vertical_velocity, -static_cast<int32_t>(gravity));
    if (s.z_q16 < 0) {
        s.z_q16 = 0;
        vertical_velocity = 0;
        s.state = gone;
        s.active = 0;
    }
}

// A pending contact cue is taken; 0 with the cue when the owner races on and the volume counts.
template <class Actor>
int take_contact_cue(Actor& s, uint8_t owner_finished, uint16_t volume, orvane_gp_item_cue* out) {
    if (!s.contact_cue) return 2;
    s.contact_cue = 0;
    if (owner_finished || volume == 0) return 2;
    *out = {ORVANE_GP_SHELL_CONTACT_SOUND, volume, 0, 4};
    return 0;
}

template <class Shell>
orvane_gp_item_body body_of(Shell& s) {
    return {&s.x_q16, &s.y_q16, &s.z_q16, &s.velocity_x_q16, &s.velocity_y_q16,
            &s.material_flags, &s.wall_contact, &s.terrain_phase, &s.bounce_budget, &s.contact_cue};
}

// The actor of a pool index whose owner is a used racer.
template <class Actor>
struct actor_at {
    Actor* actor = nullptr;
    orvane_gp_racer* owner = nullptr;
    uint8_t owner_index = 0;
};

template <class Actor>
bool find_actor(orvane_gp_race_roster* roster, uint32_t index, uint8_t (*owner_of)(const orvane_gp_race_roster*, uint32_t),
                Actor* (*mutable_of)(orvane_gp_race_roster*, uint32_t), actor_at<Actor>* out) {
    if (roster == nullptr || index >= 24) return false;
    const uint8_t owner = owner_of(roster, index);
    if (owner >= orvane_gp_roster_count(roster)) return false;
    out->actor = mutable_of(roster, index);
    out->owner = &roster->racers[owner];
    out->owner_index = owner;
    return true;
}

// The owner view fields every thrown item shares, read from the racer and written back.
template <class View>
void fill_owner_view(const orvane_gp_racer& r, View& o) {
    o.x_q16 = r.position_x_q16;
    o.y_q16 = r.position_y_q16;
    o.z_q16 = r.position_z_q16;
    o.flags = r.flags;
    o.control_word = r.control_word;
    o.holding_angle = holding_angle(r);
    o.facing = r.facing;
    o.steering_response_status = r.steering_response_status;
    o.hop_mode = r.hop_mode;
    o.intent = r.held_shell_state;
    o.trailing_code = r.held_count_word;
    o.aim_angle = aim_angle(r);
    o.track_cell = r.track_cell;
    o.held_shell_count = r.held_shell_count;
}

template <class View>
void write_back_view(const View& o, orvane_gp_racer& r) {
    r.flags = o.flags;
    r.held_shell_state = o.intent;
    r.held_count_word = o.trailing_code;
    r.held_shell_count = o.held_shell_count;
}

// Runs an actor operation on the actor of a pool index with its owner's view, writes the view
// back on success and maps the status to the roster's codes.
template <class Actor, class View, class Op>
int with_owner_view(orvane_gp_race_roster* roster, uint32_t index,
                    uint8_t (*owner_of)(const orvane_gp_race_roster*, uint32_t),
                    Actor* (*mutable_of)(orvane_gp_race_roster*, uint32_t), View (*view_of)(const orvane_gp_racer&),
                    Op op) {
    actor_at<Actor> at;
    if (!find_actor(roster, index, owner_of, mutable_of, &at)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    View view = view_of(*at.owner);
    const int status = op(&view, at.actor);
    if (status == 0) write_back_view(view, *at.owner);
    return roster_status(status);
}

}  // namespace gp_item_motion
