// The race tick's item steps: the active player's item use, every shell, banana and boost
// actor's tick, and the contacts of shells and bananas with karts, with the actors' sounds
// turned into race events.
#include <cstdio>

#include "base/diagnostic.h"
#include "gp2d/gp_banana.h"
#include "gp2d/gp_fantel.h"
#include "gp2d/gp_green_shell.h"
#include "gp2d/gp_item_pool.h"
#include "gp2d/gp_mushroom.h"
#include "gp2d/gp_red_shell.h"
#include "gp2d/gp_roster_items.h"
#include "gp2d/gp_session.h"
#include "race2d/vector_effects.h"

namespace {

// Tested against a shell's or banana's draw_flags before a contact scan, and again after a green
// shell's hit to decide whether it can strike further racers.
constexpr uint16_t kCollidable = 0x0002;
// The table is a 33 by 33 grid. forward_pan picks the row from a signed speed level of -16 to 16
// plus 16, and stays in the middle column, 16.
constexpr uint32_t kPanTableEntries = 33 * 33;
constexpr int32_t kLooseBox = 0x4C000;   // 4.75 pixels
constexpr int32_t kTightBox = 0x48000;   // 4.5 pixels
constexpr int32_t kBananaBox = 0x38000;  // 3.5 pixels

bool finished(const orvane_gp_racer& r) { return (r.flags & ORVANE_GP_RACER_FINISHED) != 0; }
// Status 0 means the step did its work and 4 that it had nothing to do. Both let the tick go on,
// while any other value stops it.
bool ok_or_idle(int status) { return status == 0 || status == 4; }
// Lifts a quiet sound to an audible minimum: 10 becomes 64, while 200 stays 200.
uint16_t floor_volume(uint16_t v) { return v < 64 ? 64 : v; }

bool push_cue(orvane_gp_race_session& s, const orvane_gp_item_cue& cue) {
    return push_race_event(&s, cue.sound, cue.volume, cue.pan, cue.kind) != 0;
}

uint32_t distance(int32_t a, int32_t b) { return static_cast<uint32_t>(a - b < 0 ? b - a : a - b); }

// The contact volume is a cube, not a sphere: each axis is checked on its own, and a distance
// exactly equal to the box still counts as a contact.
bool within(int32_t x, int32_t y, int32_t z, const orvane_gp_racer& r, int32_t box) {
    const uint32_t s = static_cast<uint32_t>(box);
    return distance(x, r.position_x_q16) <= s && distance(y, r.position_y_q16) <= s &&
           distance(z, r.position_z_q16) <= s;
}

// A contact timer of 0 or 1 lets a new hit through. A higher one means the racer is still in an
// earlier contact, and any protection left blocks the hit outright.
bool hittable(const orvane_gp_racer& r) { return r.protection_timer == 0 && r.contact_timer_38 <= 1; }

// A hit on a local player's racer: the active one adopts it now, another waits for its tick.
bool hand_local_hit(orvane_gp_race_session& s, uint8_t racer, uint8_t kind) {
    // A racer that is not a local player becomes 0xFF, which fails the range check below, so
    // callers test local_player first.
    const uint8_t local = s.roster.racers[racer].local_player ? racer : 0xFF;
    if (local == s.active_local) return adopt_local_hit(&s, kind) != 0;
    // Only racers 0 to 3 have a pending slot. Each slot holds one kind, so a second hit before
    // that player's tick replaces the first.
    if (local > 3) return false;
    s.pending_local_hits[local] = kind;
    return true;
}

// The returned context points at the caller's offsets object, which must therefore stay alive for
// as long as the context is used.
orvane_gp_item_track_context track_context(const orvane_gp_race_session& s,
                                           orvane_driver_terrain_offsets& offsets) {
    const orvane_driver_tables& t = s.driver_tables;
    offsets = {t.vector_offset_x, t.vector_offset_x_count, t.vector_offset_y, t.vector_offset_y_count};
    return {t.material, t.raster, t.terrain_grid, &offsets};
}

void print_unsupported_red(const orvane_gp_race_session& s, uint8_t owner, const orvane_gp_red_shell& shell) {
    orvane_diagnostic_printf("course=%u mode=Pallo GP red-shell owner=%zu state=%u floor=%u unsupported\n",
                             static_cast<unsigned>(s.roster.course_id), static_cast<size_t>(owner),
                             static_cast<unsigned>(shell.state), static_cast<unsigned>(shell.route_floor));
}

// The pan of a forward shell's sound: the listener's side of the shell's target, scaled by the
// player's speed. False when the pan table or the angle cannot be used.
bool forward_pan(const orvane_gp_race_session& s, const orvane_gp_red_shell& shell, const orvane_gp_racer& listener,
                 int16_t* pan) {
    const orvane_driver_tables& t = s.driver_tables;
    *pan = 0;
    // Only two ranges of tag get a computed pan: 0x2000 to 0x2FFF and 0x8400 to 0x84FF. Any other
    // tag, or a missing table, succeeds with the centred pan of 0 set above.
    const bool kart_tag = (shell.body_tag >> 12) == 2;
    const bool shell_tag = (shell.body_tag >> 8) == 0x84;
    if (t.pan_table == nullptr || (!kart_tag && !shell_tag)) return true;
    // A table of another size would make the row arithmetic below read the wrong entries, so it is
    // refused rather than used.
    if (t.pan_table_count != kPanTableEntries) return false;
    uint16_t angle = 0;
    // Positions have 16 fraction bits, so dividing by 0x100000 turns the differences into steps of
    // 16 pixels, rounded toward zero, before the angle is taken.
    if (orvane_driver_vector_effect_source_angle((listener.position_x_q16 - shell.trail_x_q16) / 0x100000,
                                                 (listener.position_y_q16 - shell.trail_y_q16) / 0x100000,
                                                 &angle) != 0)
        return false;
    // One level is 128 units of speed. A speed of 1024 gives level 8, and from 2048 upward the
    // level stays at 16, the last row of the table.
    int32_t level = s.driver.kart.speed_q16 / 0x800000;
    if (level > 16) level = 16;
    // Level 0 selects the table's middle entry, 16 * 33 + 16 = 544, so direction has no effect
    // once the listener has finished or outside the racing phase.
    if (finished(listener) || s.runtime.session.phase != ORVANE_RACE_PHASE_RACING) level = 0;
    // The 16-bit subtraction wraps, so the result is the angle relative to the player's heading
    // even when the two lie on either side of zero.
    const uint16_t rel = static_cast<uint16_t>(angle - static_cast<uint16_t>(s.driver.steering.steering_angle));
    // Folds the relative angle to its size within half a turn, 0 to 0x8000: 0xC000 becomes 0x4000,
    // the same as a quarter turn the other way.
    const uint32_t m = rel <= 0x8000 ? rel : 0x10000u - rel;
    int32_t signed_level = level;
    // Beyond a quarter turn the level changes sign and the row is mirrored. Level 8 at 0x6000
    // gives -8, so row 8 and entry 8 * 33 + 16 = 280; at 0x2000 it gives row 24.
    if (m > 0x4000 && m < 0x8000) signed_level = -level;
    // At exactly half a turn neither side is nearer, so pan_tie decides the sign.
    if (m == 0x8000 && s.pan_tie) signed_level = -level;
    *pan = t.pan_table[(signed_level + 16) * 33 + 16];
    return true;
}

// The before-use script hook: 0 cancels, another code replaces the held one.
bool script_allows_use(orvane_gp_race_session& s, uint8_t racer) {
    orvane_gp_racer& r = s.roster.racers[racer];
    const orvane_script_race_hooks* hooks = s.script_hooks;
    // The script is asked only about a settled item in the slot. With an empty or spinning slot,
    // or something already held, the use goes ahead unasked.
    if (!hooks || !hooks->item_use || r.item_slot.item == 0 || r.item_slot.spinning || r.held_count_word != 0 ||
        r.held_shell_count != 0)
        return true;
    const uint16_t code = hooks->item_use(hooks->context, racer, r.item_slot.item);
    if (code == 0) return false;
    if (code != r.item_slot.item) {
        // The slot and both HUD fields change together, so the item that is used and the item that
        // is shown stay the same.
        r.item_slot.item = code;
        s.roster.item_hud.item = code;
        s.roster.item_hud.shown_item = code;
    }
    return true;
}

// Returns false only when a step fails. A use cancelled by the script, an item without a case and
// an idle status all count as success, so the tick continues.
bool use_step(orvane_gp_race_session& s) {
    const uint8_t racer = s.active_local;
    orvane_gp_racer& r = s.roster.racers[racer];
    orvane_gp_race_roster* roster = &s.roster;
    const int32_t* sine = s.driver_tables.sine;
    const uint64_t count = s.driver_tables.sine_count;
    // Set before the script is asked, so the bit stays on even when the use is then cancelled or
    // the slot holds nothing usable.
    r.control_word = static_cast<uint16_t>(r.control_word | 0x80u);
    if (!script_allows_use(s, racer)) return true;
    // Must be read after the script hook, which may just have replaced the item.
    const uint16_t item = r.item_slot.item;
    int result = 0;
    int quality_event = 0;
    switch (item) {
        case ORVANE_GP_ITEM_GREEN_SHELL:
        case ORVANE_GP_ITEM_TRIPLE_GREEN:
            result = orvane_gp_race_roster_use_green_shell(roster, racer, sine, count);
            break;
        case ORVANE_GP_ITEM_RED_SHELL:
        case ORVANE_GP_ITEM_TRIPLE_RED:
        case ORVANE_GP_ITEM_NETTIK_SHELL:
            result = orvane_gp_race_roster_use_red_shell(roster, racer, sine, count);
            break;
        case ORVANE_GP_ITEM_BANANA:
            result = orvane_gp_race_roster_use_banana(roster, racer, sine, count);
            break;
        case ORVANE_GP_ITEM_RESERVED:
        case orvane_item_battle_twin(ORVANE_GP_ITEM_RESERVED):
            result = orvane_gp_race_roster_use_reserved_item(roster, racer);
            break;
        case ORVANE_GP_ITEM_MUSHROOM:
        case ORVANE_GP_ITEM_TRIPLE_MUSHROOM:
        case ORVANE_GP_ITEM_GOLDEN_MUSHROOM:
        case ORVANE_GP_ITEM_GOLDEN_IN_USE:
        case ORVANE_GP_ITEM_DOUBLE_MUSHROOM:
            result = orvane_gp_race_roster_use_mushroom(roster, racer);
            break;
        case ORVANE_GP_ITEM_STAR:
            result = orvane_gp_race_roster_use_star(roster, racer);
            // The pose reset and the quality event belong to a star that really started; an idle
            // status of 4 leaves both alone.
            if (result == 0) {
                s.official_pose = 0;
                quality_event = orvane_item_row_of(item)->quality_event;
            }
            break;
        case ORVANE_GP_ITEM_FANTEL:
            result = orvane_gp_race_roster_use_fantel(roster, racer);
            if (result == 0) {
                // Copied after the use succeeded, so the driver's own contact guard takes the
                // protection time the roster racer now has.
                s.driver.contact_guard_66 = r.protection_timer;
                if (!push_race_event(&s, 129, 256, 0, 6)) return false;
            }
            break;
        case ORVANE_GP_ITEM_LIGHTNING: {
            result = orvane_gp_race_roster_use_lightning(roster, racer);
            if (result == 0) {
                orvane_gp_lightning_cue cue{};
                const int taken = orvane_gp_race_roster_take_lightning_audio(roster, &cue);
                // Status 4 means there is no lightning sound to take. That is not an error, and
                // the event is then skipped.
                if (!ok_or_idle(taken)) return false;
                if (taken == 0 && !push_race_event(&s, cue.sound, 256, 0, cue.sound_class)) return false;
                quality_event = orvane_item_row_of(item)->quality_event;
            }
            break;
        }
        // Leaves before the HUD step, so an empty slot or an unlisted code consumes nothing.
        default:
            return true;
    }
    // The HUD gives up an item only after a use that took effect. Fantel is left out, so its HUD
    // state is not changed here.
    if (result == 0 && item != ORVANE_GP_ITEM_FANTEL) orvane_gp_item_hud_consume(&s.roster.item_hud);
    if (!ok_or_idle(result)) return false;
    // Only star and lightning set quality_event, and only after a successful use; zero means there
    // is nothing to record.
    if (quality_event != 0 &&
        orvane_gp_driving_quality_record_event(&s.driving_quality, static_cast<uint8_t>(quality_event), s.roster.mode,
                                               static_cast<uint8_t>(r.flags)) != 0)
        return false;
    return true;
}

bool green_actors(orvane_gp_race_session& s, const orvane_gp_racer& listener,
                  const orvane_gp_item_track_context& track) {
    orvane_gp_race_roster* roster = &s.roster;
    const int32_t* sine = s.driver_tables.sine;
    const uint64_t count = s.driver_tables.sine_count;
    // A listener who has finished hears no shell sounds, but the shells still tick and their cues
    // are still cleared.
    const bool deaf = finished(listener);
    uint8_t order[ORVANE_GP_POOL_INDICES];
    // The order is copied out before any shell ticks, so the loop works from a fixed list of pool
    // indices.
    const uint32_t n = orvane_gp_green_actor_order(roster, order);
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t i = order[k];
        orvane_gp_green_shell* shell = orvane_gp_green_actor_mutable(roster, i);
        int status = 0;
        // The state picks the tick. A state without a case, such as 4, which
        // tick_item_contacts_and_responses handles, does not move here but still has its cues
        // taken below.
        switch (shell->state) {
            case 1: status = orvane_gp_race_roster_tick_green_shell_attached(roster, i, sine, count); break;
            case 2: status = orvane_gp_race_roster_tick_green_shell_held_active(roster, i, sine, count); break;
            case 3:
            case 6: status = orvane_gp_race_roster_tick_green_shell_released(roster, i, &track); break;
            case 7:
            case 8: status = orvane_gp_race_roster_tick_green_shell_orbit(roster, i, sine, count); break;
            default: break;
        }
        if (!ok_or_idle(status)) return false;
        // Measured after the tick, so the volume matches the shell's new position.
        const uint16_t v = orvane_gp_item_spatial_volume(shell->x_q16, shell->y_q16, listener.position_x_q16,
                                                         listener.position_y_q16);
        const uint8_t owner = orvane_gp_green_actor_owner(roster, i);
        if (shell->orbit_cue) {
            // Cleared whether or not the sound is played; otherwise a cue nobody heard would come
            // back on the next tick. The owner is range-checked before it is used as a racer
            // index.
            shell->orbit_cue = 0;
            const bool local_owner = owner < ORVANE_GP_RACERS && roster->racers[owner].local_player;
            if (local_owner && !deaf && !push_race_event(&s, 122, 256, 0, 4)) return false;
        }
        if (shell->release_cue) {
            shell->release_cue = 0;
            if (!deaf && !push_race_event(&s, 123, floor_volume(v), 0, 4)) return false;
        }
        orvane_gp_item_cue cue{};
        // A nonzero status from the take call just means no cue to push; only a failed push stops
        // the tick.
        if (orvane_gp_green_shell_take_contact_audio(shell, deaf ? 1 : 0, v, &cue) == 0 && !push_cue(s, cue))
            return false;
    }
    return true;
}

bool beeps(orvane_gp_race_session& s, orvane_gp_red_shell& shell, bool deaf, uint16_t v) {
    if (deaf) {
        shell.alert_cues = 0;
        return true;
    }
    // Each pending alert becomes its own event at the same volume, so a count of 3 pushes sound
    // 127 three times and leaves the count at 0.
    while (shell.alert_cues > 0) {
        shell.alert_cues = static_cast<uint8_t>(shell.alert_cues - 1);
        if (!push_race_event(&s, 127, floor_volume(v), 0, 7)) return false;
    }
    return true;
}

bool red_actors(orvane_gp_race_session& s, const orvane_gp_racer& listener, const orvane_gp_item_track_context& track) {
    orvane_gp_race_roster* roster = &s.roster;
    const orvane_driver_tables& t = s.driver_tables;
    const bool deaf = finished(listener);
    const orvane_race_session_setup& setup = s.setup.setup;
    // Without start offsets the route begins from a zeroed point.
    const orvane_gp_red_shell_route route{setup.points, static_cast<uint32_t>(setup.point_count),
                                          setup.route_start_offsets ? setup.route_start_offsets[0]
                                                                    : orvane_gp_route_point{},
                                          t.route_directions, t.route_direction_count};
    uint8_t order[ORVANE_GP_POOL_INDICES];
    const uint32_t n = orvane_gp_red_actor_order(roster, order);
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t i = order[k];
        orvane_gp_red_shell* shell = orvane_gp_red_actor_mutable(roster, i);
        const uint8_t owner = orvane_gp_red_actor_owner(roster, i);
        // Built anew for each shell because it carries that shell's owner.
        const orvane_gp_red_shell_flight flight{track, t.sine, t.sine_count, s.engine_class, roster->mode, owner};
        const int status = orvane_gp_race_roster_tick_red_shell_actor(roster, i, &flight, &route);
        if (!ok_or_idle(status)) {
            print_unsupported_red(s, owner, *shell);
            return false;
        }
        const uint16_t v = orvane_gp_item_spatial_volume(shell->x_q16, shell->y_q16, listener.position_x_q16,
                                                         listener.position_y_q16);
        if (shell->orbit_cue) {
            shell->orbit_cue = 0;
            const bool local_owner = owner < ORVANE_GP_RACERS && roster->racers[owner].local_player;
            if (!deaf && local_owner && !push_race_event(&s, 122, 256, 0, 4)) return false;
        }
        if (shell->release_sound) {
            // This field holds the sound number itself, with 0 for none, so it is saved before
            // being cleared. Sound 134 goes out as kind 6, the others as kind 4.
            const uint16_t id = shell->release_sound;
            shell->release_sound = 0;
            if (!deaf && !push_race_event(&s, id, floor_volume(v), 0, id == 134 ? 6 : 4)) return false;
        }
        if (shell->trail_cue) {
            shell->trail_cue = 0;
            int16_t pan = 0;
            // The pan is worked out even when the listener is deaf, so an unusable pan table stops
            // the tick in that case too.
            if (!forward_pan(s, *shell, listener, &pan)) {
                orvane_diagnostic_printf("course=%u mode=Pallo GP Nettik audio unsupported\n",
                                         static_cast<unsigned>(roster->course_id));
                return false;
            }
            // This sound comes from the trail point, not the shell's body, so it needs its own
            // volume, and it is pushed without the minimum of 64.
            const uint16_t w = orvane_gp_item_spatial_volume(shell->trail_x_q16, shell->trail_y_q16,
                                                             listener.position_x_q16, listener.position_y_q16);
            if (!deaf && !push_race_event(&s, 128, w, pan, 4)) return false;
        }
        if (!beeps(s, *shell, deaf, v)) return false;
        orvane_gp_item_cue cue{};
        if (orvane_gp_red_shell_take_contact_audio(shell, deaf ? 1 : 0, v, &cue) == 0 && !push_cue(s, cue))
            return false;
    }
    return true;
}

bool banana_actors(orvane_gp_race_session& s, const orvane_gp_racer& listener) {
    orvane_gp_race_roster* roster = &s.roster;
    const orvane_driver_tables& t = s.driver_tables;
    const orvane_race_session_setup& setup = s.setup.setup;
    const orvane_gp_banana_track track{t.material,
                                       t.raster,
                                       t.terrain_grid,
                                       setup.points,
                                       setup.variant_points,
                                       static_cast<uint32_t>(setup.variant_count),
                                       static_cast<uint32_t>(setup.point_count)};
    uint8_t order[ORVANE_GP_POOL_INDICES];
    const uint32_t n = orvane_gp_banana_actor_order(roster, order);
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t i = order[k];
        orvane_gp_banana* banana = orvane_gp_banana_actor_mutable(roster, i);
        // Bananas in other states neither move nor make motion sounds here. State 3 is run by
        // tick_item_contacts_and_responses.
        if (banana->state != 1 && banana->state != 5) continue;
        if (!ok_or_idle(orvane_gp_race_roster_tick_banana(roster, i, &track, t.sine, t.sine_count))) return false;
        const uint8_t owner = orvane_gp_banana_actor_owner(roster, i);
        // Unlike the shells, what counts here is whether the banana's owner has finished, not the
        // listener. An owner outside the racer range counts as not finished.
        const bool owner_done = owner < ORVANE_GP_RACERS && finished(roster->racers[owner]);
        orvane_gp_item_cue cue{};
        if (orvane_gp_banana_take_motion_audio(banana, owner_done ? 1 : 0, listener.position_x_q16,
                                               listener.position_y_q16, &cue) == 0 &&
            !push_cue(s, cue))
            return false;
    }
    return true;
}

bool shell_hits_racers(orvane_gp_race_session& s, uint32_t index, bool red) {
    orvane_gp_race_roster* roster = &s.roster;
    const int32_t* sine = s.driver_tables.sine;
    const uint64_t sine_count = s.driver_tables.sine_count;
    const uint32_t count = orvane_gp_roster_count(roster);
    for (uint32_t v = 0; v < count; ++v) {
        orvane_gp_racer& racer = roster->racers[v];
        if (!hittable(racer)) continue;
        int32_t x, y, z, box;
        // Position and state are read again for each racer, because resolving a hit on one racer
        // can change the shell before the next is tested.
        if (red) {
            const orvane_gp_red_shell& sh = *orvane_gp_red_actor(roster, index);
            x = sh.x_q16, y = sh.y_q16, z = sh.z_q16;
            box = sh.state < 3 || sh.state == 13 ? kLooseBox : kTightBox;
        } else {
            const orvane_gp_green_shell& sh = *orvane_gp_green_actor(roster, index);
            x = sh.x_q16, y = sh.y_q16, z = sh.z_q16;
            box = sh.state == 2 || sh.state == 8 ? kLooseBox : kTightBox;
        }
        if (!within(x, y, z, racer, box)) continue;
        const uint8_t k = static_cast<uint8_t>(v);
        const int resolved = red ? orvane_gp_race_roster_resolve_red_shell_kart_hit(roster, index, k, 0, 0, sine,
                                                                                    sine_count)
                                 : orvane_gp_race_roster_resolve_green_shell_kart_hit(roster, index, k, 0, 0, sine,
                                                                                      sine_count);
        // Idle is not accepted here: the contact has already been established, so anything but 0
        // is a failure.
        if (resolved != 0) return false;
        if (racer.local_player && racer.shell_hit_result == 1 && !hand_local_hit(s, k, 1)) return false;
        orvane_gp_item_cue cue{};
        const int contact = red ? orvane_gp_red_shell_take_contact_audio(orvane_gp_red_actor_mutable(roster, index), 0,
                                                                         256, &cue)
                                : orvane_gp_green_shell_take_contact_audio(
                                      orvane_gp_green_actor_mutable(roster, index), 0, 256, &cue);
        // A contact status of 2 means no sound to play. The racer's own hit sound below uses 4 for
        // the same thing.
        if (contact == 0) {
            if (!push_cue(s, cue)) return false;
        } else if (contact != 2) {
            return false;
        }
        // Called for green shells too, despite its name.
        const int hit = orvane_gp_race_roster_take_red_shell_hit_audio(roster, k, finished(racer) ? 1 : 0, 256, &cue);
        if (hit == 0) {
            if (!push_cue(s, cue)) return false;
        } else if (hit != 4) {
            return false;
        }
        if (red) {
            const orvane_gp_red_shell& sh = *orvane_gp_red_actor(roster, index);
            // A shell that can still collide goes on to the next racer, so one shell can hit
            // several karts in a tick. The grace limit matches the one the caller checked before
            // starting the scan.
            if (sh.flight_collidable == 0 || sh.grace_ticks > 1) break;
        } else if (!(orvane_gp_green_actor(roster, index)->draw_flags & kCollidable)) {
            break;
        }
    }
    return true;
}

// The cue is taken by reference, so callers can fill it in the same argument list that passes the
// status; it is read only after that call has returned.
bool take_racer_cue(orvane_gp_race_session& s, int status, const orvane_gp_item_cue& cue) {
    if (status == 4) return true;
    return status == 0 && push_cue(s, cue);
}

bool banana_hits_racers(orvane_gp_race_session& s, uint32_t index) {
    orvane_gp_race_roster* roster = &s.roster;
    const uint32_t count = orvane_gp_roster_count(roster);
    for (uint32_t v = 0; v < count; ++v) {
        orvane_gp_racer& racer = roster->racers[v];
        if (!hittable(racer)) continue;
        orvane_gp_banana* b = orvane_gp_banana_actor_mutable(roster, index);
        if (!within(b->x_q16, b->y_q16, b->z_q16, racer, kBananaBox)) continue;
        const uint8_t k = static_cast<uint8_t>(v);
        if (orvane_gp_race_roster_resolve_banana_kart_hit_with_context(roster, index, k, 0, 256) != 0) return false;
        // A contact timer of 3 after resolving marks the hits passed to a local player. The kind
        // is 3 when the 0x200 flag is set and 2 otherwise; shells use 1.
        if (racer.local_player && racer.contact_timer_38 == 3 &&
            !hand_local_hit(s, k, (racer.steering_response_flags & 0x200u) ? 3 : 2))
            return false;
        // Here it is the racer who was hit, not the listener or the owner, whose finish mutes the
        // sounds.
        const uint8_t done = finished(racer) ? 1 : 0;
        orvane_gp_item_cue cue{};
        const int contact = orvane_gp_banana_take_contact_audio(b, done, 256, &cue);
        if (contact == 0) {
            if (!push_cue(s, cue)) return false;
        } else if (contact != 2) {
            return false;
        }
        if (!take_racer_cue(s, orvane_gp_race_roster_take_banana_reaction_audio(roster, k, done, &cue), cue) ||
            !take_racer_cue(s, orvane_gp_race_roster_take_banana_special_entry_audio(roster, k, done, &cue), cue) ||
            !take_racer_cue(s, orvane_gp_race_roster_take_banana_special_class_audio(roster, k, done, &cue), cue))
            return false;
        // State 3 is the destroying state, so this banana can hit no one else. The destroying pass
        // runs before the contacts, so its first step comes on the next call.
        if (b->state == 3) break;
    }
    return true;
}

}  // namespace

// Returns 1 on success and 0 as soon as a step fails. Bit 1 of flags permits the item use and bit
// 2 runs the actors; with both set the use comes first, so its effects are in place when the
// actors tick.
int tick_race_items(orvane_gp_race_session* session, uint8_t use_requested, uint8_t flags) {
    orvane_gp_race_session& s = *session;
    if (use_requested && (flags & 1) && !use_step(s)) return 0;
    if (!(flags & 2)) return 1;
    const orvane_gp_racer& listener = s.roster.racers[s.active_local];
    // Kept in this scope because track holds a pointer to it through both shell passes.
    orvane_driver_terrain_offsets offsets{};
    const orvane_gp_item_track_context track = track_context(s, offsets);
    if (!green_actors(s, listener, track) || !red_actors(s, listener, track) || !banana_actors(s, listener))
        return 0;
    const uint32_t count = orvane_gp_roster_count(&s.roster);
    for (uint32_t r = 0; r < count; ++r)
        if (orvane_gp_race_roster_tick_mushroom_actors(&s.roster, static_cast<uint8_t>(r)) != 0) return 0;
    // The lightning effect ticks only while its flash is active, after every actor has moved.
    if (s.roster.lightning_block.flash_active && !ok_or_idle(orvane_gp_race_roster_tick_lightning_effect(&s.roster)))
        return 0;
    return 1;
}

// Runs hit responses and destroying actors first, then looks for new contacts, so a hit found here
// does not also advance its response in the same call. Returns 0 on the first failure.
int tick_item_contacts_and_responses(orvane_gp_race_session* session) {
    orvane_gp_race_session& s = *session;
    orvane_gp_race_roster* roster = &s.roster;
    const uint32_t count = orvane_gp_roster_count(roster);
    // Racer 0 is never handled by this loop. Local players and racers with the 0x200 flag are
    // skipped as well.
    for (uint32_t r = 1; r < count; ++r) {
        const orvane_gp_racer& racer = roster->racers[r];
        if (racer.local_player || (racer.steering_response_flags & 0x200u)) continue;
        if (!ok_or_idle(orvane_gp_race_roster_tick_banana_hit_response(roster, static_cast<uint8_t>(r)))) return 0;
    }
    // Goes through the whole pool by index, where a slot may have no actor, hence the null and
    // active checks that the ordered loops below do without.
    for (uint32_t i = 0; i < ORVANE_GP_POOL_INDICES; ++i) {
        const orvane_gp_green_shell* g = orvane_gp_green_actor(roster, i);
        if (g && g->active && g->state == 4 && !ok_or_idle(orvane_gp_race_roster_tick_green_shell_destroying(roster, i)))
            return 0;
    }
    for (uint32_t i = 0; i < ORVANE_GP_POOL_INDICES; ++i) {
        const orvane_gp_banana* b = orvane_gp_banana_actor(roster, i);
        if (b && b->active && b->state == 3 && !ok_or_idle(orvane_gp_race_roster_tick_banana_destroying(roster, i)))
            return 0;
    }
    uint8_t order[ORVANE_GP_POOL_INDICES];
    // Taken after the destroying passes so it reflects their result. The same array is refilled
    // for red shells and then bananas.
    uint32_t n = orvane_gp_green_actor_order(roster, order);
    for (uint32_t k = 0; k < n; ++k) {
        const orvane_gp_green_shell& g = *orvane_gp_green_actor(roster, order[k]);
        // Held, released and orbiting shells can hit; states 1 and 7, which are still being ticked
        // into place, cannot.
        const bool live = g.state == 2 || g.state == 3 || g.state == 6 || g.state == 8;
        if ((g.draw_flags & kCollidable) && live && g.grace_ticks <= 1 && !shell_hits_racers(s, order[k], false))
            return 0;
    }
    n = orvane_gp_red_actor_order(roster, order);
    for (uint32_t k = 0; k < n; ++k) {
        const orvane_gp_red_shell& r = *orvane_gp_red_actor(roster, order[k]);
        // States 2 and 13 can hit without the flight flag; every other red shell state needs it.
        const bool live = r.flight_collidable || r.state == 13 || r.state == 2;
        if ((r.draw_flags & kCollidable) && live && r.grace_ticks <= 1 && !shell_hits_racers(s, order[k], true))
            return 0;
    }
    n = orvane_gp_banana_actor_order(roster, order);
    for (uint32_t k = 0; k < n; ++k) {
        const orvane_gp_banana& b = *orvane_gp_banana_actor(roster, order[k]);
        // A banana in state 1 can be hit at once, while states 2 and 5 also need the flight flag.
        // As with the shells, more than one grace tick left rules out a contact.
        const bool live = b.state == 1 || ((b.state == 2 || b.state == 5) && b.flight_collidable);
        if ((b.draw_flags & kCollidable) && b.grace_ticks <= 1 && live && !banana_hits_racers(s, order[k])) return 0;
    }
    return 1;
}
