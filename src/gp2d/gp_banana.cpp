/*
 * Runs a banana from the racer's hand through flight or drop to lying on the ground, and on to its
 * destruction, and applies its hit to a kart. The core functions work on an owner view and a
 * banana record; the roster functions build that view from a racer, call the core and write the
 * changes back. Sounds are left as pending fields that the take functions hand out once and clear.
 * A hit on a human kart only sets flags, and the hit response tick turns them into a spin on later
 * calls.
 */
#include "gp2d/gp_banana.h"

#include "gp2d/gp_battle.h"
#include "gp2d/gp_item_motion.h"
#include "gp2d/gp_item_pool.h"
#include "gp2d/gp_kart_contacts.h"

using namespace gp_item_motion;

namespace {

// Held goes to air on a throw or to lying on a drop, and air goes to lying on landing.
// orvane_gp_banana_tick accepts only held and air, and destroyed has its own tick.
enum : uint8_t {
    kHeld = 1,
    kLying = 2,
    kDestroyed = 3,
    kGone = 4,
    kAir = 5,
};

// 38 is 0x26, so it also carries the 0x20 bit tested below. Where off-grid must act differently
// from that bit, it has to be tested first.
constexpr uint8_t kOffGrid = 38;
constexpr uint16_t kThrownSound = 123;
constexpr uint16_t kLandedSound = 122;
constexpr uint32_t kBananaHits = 4;  // word of item_counters_b
constexpr uint32_t kBananaRoutine = 0x8048090;
// Set in steering_response_flags by resolve_victim and cleared by the hit response tick that
// starts the spin.
constexpr uint16_t kHitApplied = 0x1000;

bool rules_ok(const orvane_banana_rules* r) { return orvane_banana_rules_valid(r) == 1; }

// Releases the owner's throw lock here because orvane_gp_banana_tick refuses the destroyed state
// and so could no longer release it. The banana stops colliding at once but stays active while it
// is destroyed.
void destroy(orvane_gp_banana_owner& o, orvane_gp_banana& b) {
    o.flags &= ~ORVANE_GP_RACER_THROW_LOCK;
    b.destruction_mark = 0x8000;
    b.velocity_z_q16 = static_cast<int32_t>(b.rules->destruction_velocity_q16);
    b.draw_flags &= static_cast<uint16_t>(~ORVANE_GP_ACTOR_COLLIDABLE);
    b.flight_collidable = 0;
    b.state = kDestroyed;
}

// Removes the banana at once, without the destruction movement, by clearing active as well.
void gone(orvane_gp_banana_owner& o, orvane_gp_banana& b) {
    o.flags &= ~ORVANE_GP_RACER_THROW_LOCK;
    b.flight_collidable = 0;
    b.draw_flags &= static_cast<uint16_t>(~ORVANE_GP_ACTOR_COLLIDABLE);
    b.state = kGone;
    b.active = 0;
}

// The material under the banana, 38 off the terrain grid. false for a missing grid or a failed
// lookup.
bool ground_material(const orvane_gp_banana_track& t, const orvane_gp_banana& b, uint8_t* out) {
    if (t.grid == nullptr || t.grid->width == 0 || t.grid->height == 0) return false;
    const int64_t x = b.x_q16 / 65536;
    const int64_t y = b.y_q16 / 65536;
    // The sign is tested on the fixed-point value because the division truncates toward zero: -1 /
    // 65536 is 0 and would pass as the first column.
    if (b.x_q16 < 0 || b.y_q16 < 0 || static_cast<uint64_t>(x) >= t.grid->width * 8 ||
        static_cast<uint64_t>(y) >= t.grid->height * 8) {
        *out = kOffGrid;
        return true;
    }
    uint8_t byte = 0;
    if (orvane_terrain_query8(t.grid, static_cast<int32_t>(x), static_cast<int32_t>(y), &byte) != ORVANE_TERRAIN_OK)
        return false;
    return orvane_track_material_query(t.material, byte, out) == 0;
}

// The route floor under the banana; a position off the raster keeps it. false on a failure.
bool update_floor(const orvane_gp_banana_track& t, orvane_gp_banana& b) {
    uint8_t cell = 0;
    const int status = orvane_track_raster_query16(t.raster, b.x_q16 / 65536, b.y_q16 / 65536, &cell);
    if (status == ORVANE_TRACK_OUTSIDE_RASTER) return true;
    if (status != ORVANE_TRACK_OK) return false;
    // A cell of 127 leaves the last floor in place. Otherwise the top bit is dropped, so 0x83
    // stores floor 3.
    if (cell != 127) b.route_floor = static_cast<uint8_t>(cell & 0x7F);
    return true;
}

// Blocks when bit 0x80 is set and bit 0x10 is clear: 0x80 and 0xC0 block, 0x90 and 0x20 do not.
bool blocks(uint8_t material) { return (material & 0x90) == 0x80; }

// Puts the banana straight onto the ground, with no flight and no throw lock. False means a lookup
// failed, and the tick then discards the whole release.
bool drop(orvane_gp_banana_owner& o, orvane_gp_banana& b, const orvane_gp_banana_track& t) {
    uint8_t m = 0;
    if (!ground_material(t, b, &m)) return false;
    b.material_flags = m;
    // Tested before the 0x20 bit, so a material with both, such as 0xA0, destroys the banana
    // instead of removing it.
    if (blocks(m)) {
        destroy(o, b);
        return true;
    }
    if (m == kOffGrid || (m & 0x20) != 0) {
        gone(o, b);
        return true;
    }
    if (!update_floor(t, b)) return false;
    b.z_q16 = 0;
    b.state = kLying;
    b.flight_collidable = 1;
    b.motion_sound = kLandedSound;
    return true;
}

// Starts the flight. A CPU racer on a routed course aims at a route point ahead, others throw
// along aim_angle at the rules' speed. False leaves the banana in the hand, since the tick drops
// its copies.
bool throw_forward(orvane_gp_banana_owner& o, orvane_gp_banana& b, const orvane_gp_banana_track& t,
                   const int32_t* sine) {
    const orvane_banana_rules& r = *b.rules;
    b.z_q16 = 0x10000;
    // A course without routes to aim along (a Battle arena) has CPU racers throw along their
    // aim like a player; failing the release there would stop every Battle at the first throw.
    const bool routed = t.point_count >= 3 && t.main_points != nullptr && t.alternative_points != nullptr &&
                        t.alternative_rows >= 2;
    if (cpu_driven(o.flags) && routed) {
        if (o.route_row > 2) return false;
        // Aims three points past the racer's cell, wrapping at the end of the route: with 100
        // points, cell 98 gives 101 and then 1. One subtraction must be enough, otherwise the
        // release is refused.
        uint32_t i = static_cast<uint32_t>(o.track_cell) + 3;
        if (i >= t.point_count) i -= t.point_count;
        if (i >= t.point_count) return false;
        // Row 2 is the main route. Rows 0 and 1 lie one after the other in alternative_points, so
        // with 100 points row 1, point 1 is entry 101.
        const orvane_gp_route_point p =
            o.route_row == 2 ? t.main_points[i] : t.alternative_points[static_cast<uint64_t>(o.route_row) * t.point_count + i];
        b.angle = 0;
        // The speed follows from the distance, so the banana is over the point after
        // cpu_flight_ticks. A gap of 60 pixels over 30 ticks gives 2 pixels a tick, 131072.
        b.velocity_x_q16 = static_cast<int32_t>((static_cast<int64_t>(p.x) * 65536 - b.x_q16) / r.cpu_flight_ticks);
        b.velocity_y_q16 = static_cast<int32_t>((static_cast<int64_t>(p.y) * 65536 - b.y_q16) / r.cpu_flight_ticks);
    } else {
        b.angle = o.aim_angle;
        // The product is formed in 64 bits before the division, as it can exceed 32 bits. A table
        // value of 16384 gives half the throw speed.
        b.velocity_x_q16 = static_cast<int32_t>(static_cast<int64_t>(sin_of(sine, b.angle)) * r.throw_speed_q16 / 32768);
        b.velocity_y_q16 = static_cast<int32_t>(-(static_cast<int64_t>(cos_of(sine, b.angle)) * r.throw_speed_q16 / 32768));
    }
    b.velocity_z_q16 = static_cast<int32_t>(r.throw_velocity_q16);
    if (!update_floor(t, b)) return false;
    b.grace_ticks = static_cast<uint16_t>(r.collision_grace_ticks);
    // The counter has been counting ticks in the hand. It restarts so that tick_air measures
    // release_lock_ticks from the throw.
    b.tick_counter = 0;
    o.flags |= ORVANE_GP_RACER_THROW_LOCK;
    b.state = kAir;
    b.flight_collidable = 1;
    b.motion_sound = kThrownSound;
    return true;
}

// Keeps the banana placed by its owner and watches for the release. Returns 0 while it is still
// held or once it is released, and 1 on a failure.
int tick_held(orvane_gp_banana_owner& o, orvane_gp_banana& b, const orvane_gp_banana_track& t, const int32_t* sine) {
    if (o.steering_response_status > 15) return 1;
    uint16_t angle = o.holding_angle;
    switch (o.steering_response_status) {
        // In these states the banana is placed half a turn from where the kart faces, not at the
        // holding angle. The 16-bit angle wraps: facing 0x2000 gives 0xA000.
        case 5:
        case 6:
        case 7:
        case 8:
        case 13: angle = static_cast<uint16_t>(o.facing - 0x8000); break;
        default: break;
    }
    place_held(sine, o, angle, b);
    set_draw_bits(o.hop_mode, o.z_q16, b.draw_flags);
    bool forward;
    if ((o.flags & ORVANE_GP_RACER_HUMAN) != 0) {
        // A human keeps the banana while the item button is down. Letting go releases it, forward
        // if up is held at that moment and dropped otherwise.
        if ((o.control_word & kItemHeld) != 0) return 0;
        forward = (o.control_word & kUpHeld) != 0;
    } else {
        // Intent bit 0 means keep holding and bit 1 means drop instead of throw. Once
        // cpu_hold_ticks is reached bit 0 is cleared, which forces the release on this tick.
        if (b.tick_counter >= b.rules->cpu_hold_ticks) o.intent &= ~1u;
        if ((o.intent & 1) != 0) return 0;
        forward = (o.intent & 2) == 0;
    }
    o.trailing_code = 0;
    return (forward ? throw_forward(o, b, t, sine) : drop(o, b, t)) ? 0 : 1;
}

// Moves first and applies gravity after, so a tick uses the speed left by the one before. From
// height 1.0 with speed 2.0 and gravity 0.5 the height goes 3, 4.5, 5.5, 6, 6, 5.5, 4.5, 3, 1 and
// lands on the tenth tick.
int tick_air(orvane_gp_banana_owner& o, orvane_gp_banana& b, const orvane_gp_banana_track& t) {
    if (b.grace_ticks != 0) --b.grace_ticks;
    b.x_q16 = add_q16(b.x_q16, b.velocity_x_q16);
    b.y_q16 = add_q16(b.y_q16, b.velocity_y_q16);
    b.z_q16 = add_q16(b.z_q16, b.velocity_z_q16);
    b.velocity_z_q16 = add_q16(b.velocity_z_q16, -static_cast<int32_t>(b.rules->throw_gravity_q16));
    if (!update_floor(t, b)) return 1;
    if (b.z_q16 <= 0) {
        b.z_q16 = 0;
        b.velocity_z_q16 = 0;
        b.state = kLying;
        // Set before the ground is examined, so the landing sound stays pending even when the
        // landing destroys or removes the banana.
        b.motion_sound = kLandedSound;
        uint8_t m = 0;
        if (!ground_material(t, b, &m)) return 1;
        b.material_flags = m;
        // A landing off the grid destroys the banana, while a drop there removes it at once. This
        // test must precede the 0x20 one, which 38 would also meet.
        if (m == kOffGrid || blocks(m)) {
            destroy(o, b);
            return 0;
        }
        if ((m & 0x20) != 0) {
            gone(o, b);
            return 0;
        }
    }
    // The two early returns above may skip this because destroy and gone release the lock
    // themselves.
    if (b.tick_counter == b.rules->release_lock_ticks) o.flags &= ~ORVANE_GP_RACER_THROW_LOCK;
    return 0;
}

// The banana survives an item box, a tag of kind 1, and one of kind 2 when owner_flag is set;
// hit_result is then 1. Anything else destroys it, with result 3 and a contact cue for kind 8 and
// result 2 for the rest. A held banana that is destroyed also clears the owner's trailing_code.
int collide_common(orvane_gp_banana_owner* owner, orvane_gp_banana* b, uint16_t tag, uint8_t owner_flag, bool held) {
    const uint8_t kind = tag_kind(tag);
    if (tag == kItemBoxTag || kind == 1 || (kind == 2 && owner_flag != 0)) {
        b->hit_result = 1;
        return 0;
    }
    destroy(*owner, *b);
    if (kind == 8) b->contact_cue = 1;
    b->hit_result = kind == 8 ? 3 : 2;
    if (held) owner->trailing_code = 0;
    return 0;
}

// The view is a copy, so changes made through it reach the racer only when the caller writes them
// back.
orvane_gp_banana_owner view_of(const orvane_gp_racer& r) {
    orvane_gp_banana_owner o{};
    fill_owner_view(r, o);
    o.rules = r.banana_rules;
    o.route_row = r.route_row;
    return o;
}

template <class Op>
int with_owner(orvane_gp_race_roster* roster, uint32_t index, Op op) {
    return with_owner_view(roster, index, orvane_gp_banana_actor_owner, orvane_gp_banana_actor_mutable, view_of, op);
}

// The character's cue sound from the hazard sound rules' 16-bit entries.
uint16_t class_cue_sound(const orvane_hazard_sound_rules& rules, uint32_t entry) {
    // Entries are numbered across rows of 32, so entry 47 is row 1, column 15.
    return static_cast<uint16_t>(rules.hazard_songs[entry / 32][entry % 32]);
}

// Applies the hit to the kart, in order of precedence: exempt karts feel nothing, a star only
// makes a sound, a bomb goes off, and then human and CPU karts take separate paths. A kart that is
// spared still returns OK.
int resolve_victim(orvane_gp_race_roster* roster, uint8_t racer, int32_t banana_z, uint16_t immunity,
                   int32_t hit_variant, uint16_t volume) {
    orvane_gp_racer& v = roster->racers[racer];
    if (immunity != 0 || v.contact_exempt != 0 || v.hop_mode > 1 || banana_z > kHighLimit ||
        v.position_z_q16 > kHighLimit || v.protection_timer != 0)
        return ORVANE_GP_ROSTER_OK;
    orvane_gp_banana_response& cue = v.banana_response;
    if (v.star_timer != 0) {
        cue.reaction_kind = 2;
        cue.reaction_detail = volume;
        cue.reaction_pan = 0;
        return ORVANE_GP_ROSTER_OK;
    }
    if (v.bomb) {
        v.contact_word = 0x8007;
        v.flags |= ORVANE_GP_RACER_HIT_APPLIED;
        v.contact_timer_38 = 8;
        return orvane_battle_race_roster_detonate_bomb(roster, racer);
    }
    const bool finished = (v.flags & ORVANE_GP_RACER_FINISHED) != 0;
    if (!cpu_driven(v.flags)) {
        // Counted before the finished and local tests, which only decide whether the reaction
        // sound is recorded.
        ++roster->item_counters_b[kBananaHits];
        v.contact_timer_38 = 3;
        v.contact_word = 7;
        v.flags |= ORVANE_GP_RACER_HIT_APPLIED;
        v.steering_response_flags |= kHitApplied;
        if (finished || !v.local_player) return ORVANE_GP_ROSTER_OK;
        // Negated in 64 bits because the lowest 32-bit value has no positive counterpart.
        const uint32_t m = static_cast<uint32_t>(v.speed_q16 < 0 ? -static_cast<int64_t>(v.speed_q16) : v.speed_q16);
        // Pan and volume both come from speed. At 0x3000000 the whole part is 768, giving pan 768
        // - 512 = 256 and volume 0x30 | 0xC0 = 240; standing still gives -512 and 192.
        cue.reaction_pan = static_cast<uint16_t>(static_cast<int32_t>((m >> 16) & 0x3FF) - 512);
        cue.reaction_detail = static_cast<uint8_t>((m >> 20) | 0xC0);
        cue.reaction_kind = 1;
        return ORVANE_GP_ROSTER_OK;
    }
    if (v.rank_slot > 15) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    uint32_t ahead[7];
    uint32_t ahead_count = 0;
    if (orvane_gp_race_roster_ahead_flags(roster, racer, ahead, &ahead_count) != 0)
        return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const orvane_hazard_sound_rules* rules = roster->hazard_sound_rules;
    // The class cue needs the rules; refuse before anything changes.
    const bool wants_class_cue = (roster->racers[0].flags & ORVANE_GP_RACER_FINISHED) == 0;
    if (wants_class_cue && rules == nullptr) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    // The checks above come first so that a refusal leaves the kart untouched, and the hit is
    // counted only after this call succeeds.
    const int begun = orvane_gp_race_roster_begin_kart_hit(&v, nullptr, hit_variant, ahead, ahead_count, nullptr, 0);
    if (begun != 0) return begun;
    ++roster->item_counters_b[kBananaHits];
    v.contact_timer_38 = 3;
    v.contact_word = 7;
    v.motion_component_x = 0;
    v.motion_component_y = 0;
    if (v.local_player && !finished) cue.special_entry_cue = 1;
    if (!wants_class_cue) return ORVANE_GP_ROSTER_OK;
    // display_character is stored one higher than the character, with 0 for none: 3 means
    // character 2.
    const uint8_t character = v.display_character != 0 ? static_cast<uint8_t>(v.display_character - 1) : v.character;
    // Each character has four entries: two for a local victim, then two for others, the first of
    // each pair used when status bit 0x10 is set. Character 3, not local, bit clear gives 32 + 12
    // + 3 = 47.
    const uint32_t column = (v.local_player ? 0u : 2u) + ((v.status_word & 0x10) != 0 ? 0u : 1u);
    cue.class_cue_sound = class_cue_sound(*rules, 32 + 4 * (character & 7u) + column);
    cue.character_class = v.local_player ? 2 : 4;
    cue.class_cue_volume = v.local_player ? 256 : (volume > 64 ? volume : 64);
    cue.class_cue_pending = 1;
    return ORVANE_GP_ROSTER_OK;
}

// Moves a signed 16-bit value by step toward 0; true when it had more than step to go.
bool toward_zero(int16_t& v, int32_t step) {
    const int32_t x = v;
    if (x > step) {
        v = static_cast<int16_t>(x - step);
        return true;
    }
    if (x < -step) {
        v = static_cast<int16_t>(x + step);
        return true;
    }
    v = 0;
    return false;
}

}  // namespace

// Takes the banana from the slot into the hand. Returns 1 for bad arguments or rules and 2 when
// the slot or the racer does not allow it. Owner, slot and out are written only after all checks
// pass.
int orvane_gp_banana_use(orvane_gp_banana_owner* owner, orvane_gp_item_slot* slot, orvane_gp_banana* out,
                         const int32_t* sine, uint64_t count) {
    if (owner == nullptr || slot == nullptr || out == nullptr || !sine_ok(sine, count)) return 1;
    orvane_gp_item_use_step step{};
    if (slot->item != ORVANE_GP_ITEM_BANANA || orvane_gp_item_use_dispatch(slot->item, &step) != 1 ||
        step.first_routine != kBananaRoutine)
        return 2;
    if (!may_throw(owner->flags, owner->control_word, owner->held_shell_count)) return 2;
    if (!rules_ok(owner->rules)) return 1;
    orvane_gp_banana b{};
    b.rules = owner->rules;
    b.body_tag = ORVANE_GP_BANANA_TAG;
    b.draw_flags = kDrawBoth;
    b.state = kHeld;
    b.active = 1;
    place_held(sine, *owner, owner->holding_angle, b);
    *out = b;
    owner->trailing_code = ORVANE_GP_ITEM_BANANA;
    clear_slot_hand(*slot);
    return 0;
}

int orvane_gp_banana_tick(orvane_gp_banana_owner* owner, orvane_gp_banana* banana, const orvane_gp_banana_track* track,
                          const int32_t* sine, uint64_t count) {
    if (owner == nullptr || banana == nullptr || track == nullptr || !sine_ok(sine, count) || !rules_ok(banana->rules))
        return 1;
    if (banana->state != kHeld && banana->state != kAir) return 2;
    // Worked on copies: a failed release leaves the banana held and the owner as they were.
    orvane_gp_banana b = *banana;
    orvane_gp_banana_owner o = *owner;
    // Counted before the step, so the first tick in the hand sees 1. A failed step discards this
    // count too.
    ++b.tick_counter;
    const int status = b.state == kHeld ? tick_held(o, b, *track, sine) : tick_air(o, b, *track);
    if (status != 0) return status;
    *banana = b;
    *owner = o;
    return 0;
}

// For a released banana only; one in the hand goes through orvane_gp_banana_collide_held.
// grace_ticks is not consulted here.
int orvane_gp_banana_collide(orvane_gp_banana_owner* owner, orvane_gp_banana* banana, uint16_t tag, uint8_t owner_flag) {
    if (owner == nullptr || banana == nullptr || !rules_ok(banana->rules)) return 1;
    if ((banana->state != kAir && banana->state != kLying) || !banana->flight_collidable) return 2;
    return collide_common(owner, banana, tag, owner_flag, false);
}

int orvane_gp_banana_collide_held(orvane_gp_banana_owner* owner, orvane_gp_banana* banana, uint16_t tag,
                                  uint8_t owner_flag) {
    if (owner == nullptr || banana == nullptr || !rules_ok(banana->rules)) return 1;
    if (banana->state != kHeld) return 2;
    return collide_common(owner, banana, tag, owner_flag, true);
}

int orvane_gp_banana_take_motion_audio(orvane_gp_banana* banana, uint8_t owner_finished, int32_t listener_x_q16,
                                       int32_t listener_y_q16, orvane_gp_item_cue* out) {
    if (banana == nullptr || out == nullptr) return 1;
    const uint16_t sound = banana->motion_sound;
    if (sound == 0) return 2;
    // Cleared before the finished test, so a sound suppressed for a finished owner is not played
    // later.
    banana->motion_sound = 0;
    if (owner_finished) return 2;
    const uint16_t v = orvane_gp_item_spatial_volume(banana->x_q16, banana->y_q16, listener_x_q16, listener_y_q16);
    *out = {sound, static_cast<uint16_t>(v > 64 ? v : 64), 0, 4};
    return 0;
}

int orvane_gp_banana_take_contact_audio(orvane_gp_banana* banana, uint8_t owner_finished, uint16_t volume,
                                        orvane_gp_item_cue* out) {
    if (banana == nullptr || out == nullptr) return 1;
    return take_contact_cue(*banana, owner_finished, volume, out);
}

// Moves a destroyed banana under its own gravity, separate from the throw's. Other states return
// 2.
int orvane_gp_banana_tick_destroying(orvane_gp_banana* banana) {
    if (banana == nullptr || !rules_ok(banana->rules)) return 1;
    if (banana->state != kDestroyed) return 2;
    fall_step(*banana, banana->velocity_z_q16, banana->rules->destruction_gravity_q16, kGone);
    return 0;
}

int orvane_gp_race_roster_use_banana(orvane_gp_race_roster* roster, uint8_t racer, const int32_t* sine, uint64_t count) {
    if (roster == nullptr || racer >= orvane_gp_roster_count(roster)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_racer& r = roster->racers[racer];
    // Only a banana still in the hand stops a new one. One that was thrown or dropped may still
    // occupy held_banana at this point.
    if (r.held_banana.active && r.held_banana.state == kHeld) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    orvane_gp_banana_owner view = view_of(r);
    orvane_gp_item_slot slot = r.item_slot;
    orvane_gp_banana made{};
    const int status = orvane_gp_banana_use(&view, &slot, &made, sine, count);
    if (status != 0) return roster_status(status);
    // Both pool calls must run before held_banana is overwritten below, while the earlier banana
    // is still in the record.
    orvane_gp_item_pool_reserve(roster);
    orvane_gp_item_pool_retain_banana(roster, racer);
    r.held_banana = made;
    r.held_banana.stamp = ++roster->item_counters[ORVANE_GP_COUNTER_ITEM_SEQUENCE];
    r.item_slot = slot;
    write_back_view(view, r);
    return ORVANE_GP_ROSTER_OK;
}

int orvane_gp_race_roster_tick_banana(orvane_gp_race_roster* roster, uint32_t index, const orvane_gp_banana_track* track,
                                      const int32_t* sine, uint64_t count) {
    return with_owner(roster, index, [&](orvane_gp_banana_owner* o, orvane_gp_banana* b) {
        return orvane_gp_banana_tick(o, b, track, sine, count);
    });
}

int orvane_gp_race_roster_tick_banana_destroying(orvane_gp_race_roster* roster, uint32_t index) {
    return with_owner(roster, index,
                      [&](orvane_gp_banana_owner*, orvane_gp_banana* b) { return orvane_gp_banana_tick_destroying(b); });
}

int orvane_gp_race_roster_resolve_banana_kart_hit(orvane_gp_race_roster* roster, uint32_t index, uint8_t racer) {
    return orvane_gp_race_roster_resolve_banana_kart_hit_with_context(roster, index, racer, 0, 256);
}

// index selects the banana in the pool and racer the kart it meets. The banana's side is settled
// first and the kart's after, so a kart spared by resolve_victim can still have used up the
// banana.
int orvane_gp_race_roster_resolve_banana_kart_hit_with_context(orvane_gp_race_roster* roster, uint32_t index,
                                                               uint8_t racer, int32_t hit_variant, uint16_t volume) {
    if (roster == nullptr || index >= ORVANE_GP_POOL_INDICES || racer >= orvane_gp_roster_count(roster))
        return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const orvane_gp_racer& victim = roster->racers[racer];
    // A protected kart leaves the banana untouched, as this returns before the collision.
    if (victim.protection_timer != 0) return ORVANE_GP_ROSTER_OK;
    actor_at<orvane_gp_banana> at;
    if (!find_actor(roster, index, orvane_gp_banana_actor_owner, orvane_gp_banana_actor_mutable, &at))
        return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_banana& b = *at.actor;
    const uint16_t tag = kart_tag(victim);
    int status;
    orvane_gp_banana_owner view = view_of(*at.owner);
    if (b.state == kHeld) {
        status = orvane_gp_banana_collide_held(&view, &b, tag, static_cast<uint8_t>(victim.protection_timer != 0));
        if (status == 0) write_back_view(view, *at.owner);
    } else {
        // A banana that left the hand changes only its owner's flags.
        status = orvane_gp_banana_collide(&view, &b, tag, static_cast<uint8_t>(victim.protection_timer != 0));
        if (status == 0) at.owner->flags = view.flags;
    }
    if (status != 0) return roster_status(status);
    return resolve_victim(roster, racer, b.z_q16, b.immunity, hit_variant, volume);
}

// Hands out the sound resolve_victim recorded, once. Kind 1 carries the volume and pan derived
// from speed, kind 2 the contact volume, where 0 means no sound.
int orvane_gp_race_roster_take_banana_reaction_audio(orvane_gp_race_roster* roster, uint8_t racer, uint8_t finished,
                                                     orvane_gp_item_cue* out) {
    if (roster == nullptr || out == nullptr || racer >= orvane_gp_roster_count(roster))
        return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_banana_response& c = roster->racers[racer].banana_response;
    const uint8_t kind = c.reaction_kind;
    if (kind == 0) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    c.reaction_kind = 0;
    if (finished) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    if (kind == 1) {
        *out = {135, c.reaction_detail, static_cast<int16_t>(c.reaction_pan), 6};
        return ORVANE_GP_ROSTER_OK;
    }
    if (c.reaction_detail == 0) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    *out = {ORVANE_GP_SHELL_CONTACT_SOUND, c.reaction_detail, static_cast<int16_t>(c.reaction_pan), 4};
    return ORVANE_GP_ROSTER_OK;
}

// The pending flag is set only for a local, unfinished kart under CPU control.
int orvane_gp_race_roster_take_banana_special_entry_audio(orvane_gp_race_roster* roster, uint8_t racer,
                                                          uint8_t finished, orvane_gp_item_cue* out) {
    if (roster == nullptr || out == nullptr || racer >= orvane_gp_roster_count(roster))
        return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_banana_response& c = roster->racers[racer].banana_response;
    if (!c.special_entry_cue) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    c.special_entry_cue = 0;
    if (finished) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    *out = {162, 256, 0, 5};
    return ORVANE_GP_ROSTER_OK;
}

int orvane_gp_race_roster_take_banana_special_class_audio(orvane_gp_race_roster* roster, uint8_t racer,
                                                          uint8_t finished, orvane_gp_item_cue* out) {
    if (roster == nullptr || out == nullptr || racer >= orvane_gp_roster_count(roster))
        return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_banana_response& c = roster->racers[racer].banana_response;
    if (!c.class_cue_pending) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    c.class_cue_pending = 0;
    if (finished) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    *out = {c.class_cue_sound, c.class_cue_volume, 0, c.character_class};
    return ORVANE_GP_ROSTER_OK;
}

// Advances the hit reaction by one tick through steering_response_status: 5 or 6 spins, 14 eases
// the turn angle back, 11 waits on speed and angle before returning to 14, and 0 ends it. Other
// states report ineligible unless a new hit is flagged.
int orvane_gp_race_roster_tick_banana_hit_response(orvane_gp_race_roster* roster, uint8_t racer) {
    if (roster == nullptr || racer >= orvane_gp_roster_count(roster)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_racer& r = roster->racers[racer];
    uint16_t& f = r.steering_response_flags;
    uint16_t& a = r.banana_response.spin_ticks[0];
    uint16_t& b = r.banana_response.spin_ticks[1];
    int16_t& o = r.steering_turn_angle;
    if ((f & kHitApplied) != 0) {
        // Caps forward speed at 896.0; reverse speed is left alone.
        if (r.speed_q16 > 0x3800000) r.speed_q16 = 0x3800000;
        r.steering_driver_mode = 0;
        a = b = 60;
        // The spin continues to the side the kart is already turned: status 6 adds to the angle
        // from zero up, status 5 subtracts from a negative one.
        r.steering_response_status = (static_cast<uint16_t>(o) & 0x8000) == 0 ? 6 : 5;
        r.response_word = 0;
        r.response_aux = 0;
        // 0x1800 includes kHitApplied. Left set, it would restart the spin on every tick. Control
        // then falls through, so the first spin step happens on this same tick.
        f = static_cast<uint16_t>(f & ~0x1800u);
    } else {
        const uint8_t s = r.steering_response_status;
        if (s == 14) {
            toward_zero(o, 224);
            const uint16_t t = r.response_word;
            if (t == 0) {
                r.steering_response_status = 0;
            } else if (t >= 0x4000 && t <= 0xBFFF) {
                r.steering_response_status = 11;
                r.steering_driver_mode = 11;
            }
            return ORVANE_GP_ROSTER_OK;
        }
        if (s == 11) {
            if (static_cast<int16_t>(r.reaction_word) < 0) {
                if (r.speed_q16 <= 0xFFFFFF) {
                    r.response_word = 0;
                    return ORVANE_GP_ROSTER_OK;
                }
                toward_zero(o, 1024);
                // toward_zero needs a signed value, so the word is eased through a copy. 0xF000 is
                // -4096 and takes four ticks to reach 0.
                int16_t t = static_cast<int16_t>(r.response_word);
                const bool more = toward_zero(t, 1024);
                r.response_word = static_cast<uint16_t>(t);
                if (more) return ORVANE_GP_ROSTER_OK;
            } else if (r.speed_q16 > 0xFFFFF) {
                return ORVANE_GP_ROSTER_OK;
            }
            r.response_word = 0;
            r.steering_response_status = 14;
            r.steering_driver_mode = 0;
            return ORVANE_GP_ROSTER_OK;
        }
        if (s != 5 && s != 6) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    }
    // The spin itself: a quarter of a turn every ten ticks or so until it is slow and square.
    const uint8_t s = r.steering_response_status;
    f |= 8;
    if (b != 0) --b;
    bool end = (f & 2) != 0;
    if (!end) {
        const int16_t before = o;
        o = static_cast<int16_t>(o + (s == 6 ? 2560 : -2560));
        // The first 60 ticks spin without looking at speed or angle.
        if (a != 0) {
            --a;
            return ORVANE_GP_ROSTER_OK;
        }
        // Ends the spin only on the step that crosses zero, with speed below 768.0. For status 6,
        // -1000 becomes 1560 and passes, while the next step gives 4120 and does not. Status 5
        // tests the angle before the step, so 1000 passes on its way to -1560.
        const uint16_t check = static_cast<uint16_t>(s == 6 ? before + 2560 : before);
        end = r.speed_q16 <= 0x2FFFFFF && check <= 2559;
    }
    if (end) {
        f |= 0x408;
        r.steering_response_status = 14;
    }
    return ORVANE_GP_ROSTER_OK;
}
