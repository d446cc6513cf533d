/*
 * Reduces a roster to one 64-bit value by feeding chosen fields, one after another, through a
 * running FNV-1a state. The feeder widens each value to four bytes, and the three item hashes take
 * a state and hand back the advanced one, so pooled and held actors join the same stream as the
 * roster's own fields. The order of the calls is part of the result: moving, adding or dropping a
 * field changes the identities of rosters that are otherwise the same. Nothing is written to the
 * roster.
 */
#include "gp2d/gp_roster_identity.h"

#include <initializer_list>

#include "base/fnv.h"

namespace {

// Every value goes in as four little-endian bytes: narrower fields zero-extended.
struct feeder {
    uint64_t state;
    // Returns the feeder itself so that calls chain; in a chain the values go in from left to
    // right.
    feeder& operator()(uint32_t v) {
        state = tova_fnv1a64_le(state, v, 4);
        return *this;
    }
    // Negative values keep their 32-bit pattern: -1 goes in as 0xFFFFFFFF here but as 0x0000FFFF
    // through h. Swapping the two for a signed field changes the identity as soon as the field
    // turns negative.
    feeder& s(int32_t v) { return (*this)(static_cast<uint32_t>(v)); }
    feeder& h(int16_t v) { return (*this)(static_cast<uint16_t>(v)); }  // a 16-bit field, zero-extended
};

}  // namespace

// Continues from the caller's state instead of starting a new hash, so the result depends on what
// was fed before. No length or type mark is added; the fixed field list alone separates one actor
// from the next.
uint64_t hash_green_shell(uint64_t state, const orvane_gp_green_shell& g) {
    feeder f{state};
    f.s(g.x_q16).s(g.y_q16).s(g.z_q16).s(g.velocity_x_q16).s(g.velocity_y_q16).s(g.velocity_z_q16)(g.stamp)(g.body_tag)(g.angle)(g.draw_flags)(g.tick_counter)(g.grace_ticks)(g.wall_contact)(g.terrain_phase)(g.route_floor)(g.frame)(g.previous_frame)(g.speed)(g.material_flags)(g.bounce_budget)(g.state)(g.active).s(g.destroyed_velocity_q16)(g.destruction_mark)(g.hit_result)(g.contact_cue)(g.release_cue)(g.orbit_cue)(g.orbiting);
    return f.state;
}

// Works like hash_green_shell but with its own field order, so the two shell kinds can't share one
// list.
uint64_t hash_red_shell(uint64_t state, const orvane_gp_red_shell& r) {
    feeder f{state};
    f.s(r.x_q16).s(r.y_q16).s(r.z_q16)(r.stamp)(r.body_tag)(r.angle)(r.draw_flags)(r.tick_counter)(r.material_flags)(
                               r.wall_contact)(r.terrain_phase)(r.alert_cues)(r.grace_ticks)
        .s(r.velocity_x_q16)
        .s(r.velocity_y_q16)
        .s(r.destroyed_velocity_q16)(r.route_floor)(r.frame)(r.previous_frame)(r.state)(r.active)(r.bounce_budget)(
            r.speed)(r.route_budget)(r.last_route_floor)(r.homing_delay)(r.target)(r.has_target)(r.nettik)(
            r.release_sound)(r.trail_cue)
        .s(r.trail_x_q16)
        .s(r.trail_y_q16)(r.trail_angle)(r.trail_speed)(r.orbit_cue)(r.orbiting)(r.destruction_mark)(
            r.flight_collidable)(r.hit_result)(r.contact_cue);
    return f.state;
}

uint64_t hash_banana(uint64_t state, const orvane_gp_banana& b) {
    feeder f{state};
    f.s(b.x_q16).s(b.y_q16).s(b.z_q16)(b.stamp)(b.grace_ticks)(b.motion_sound).s(b.velocity_x_q16).s(b.velocity_y_q16)(b.material_flags)(b.immunity)(b.body_tag)(b.angle)(b.draw_flags)(b.tick_counter)(b.route_floor)(b.state)(b.active)(b.flight_collidable).s(b.velocity_z_q16)(b.destruction_mark)(b.hit_result)(b.contact_cue);
    return f.state;
}

uint64_t orvane_gp_race_roster_identity(const orvane_gp_race_roster* roster) {
    if (roster == nullptr) return 0;
    const orvane_gp_race_roster& x = *roster;
    // Fields that matter to Battle alone are fed only under this flag, which leaves the streams of
    // other modes without them.
    const bool battle = (x.mode & ORVANE_GP_MODE_BATTLE) != 0;
    feeder f{ORVANE_GP_ROSTER_IDENTITY_BASIS};
    // Each pool entry is fed whether active or not, so leftovers in a dead actor still count. The
    // owner goes in first, then the hash function continues from that state and its result is
    // stored back in the feeder. Green shells go in as one block, while bananas and red shells
    // alternate by index below.
    for (const orvane_gp_pooled_green_shell& g : x.green_shells) f.state = hash_green_shell(f(g.owner).state, g.shell);
    for (uint32_t i = 0; i < ORVANE_GP_ITEM_POOL_SIZE; ++i) {
        f.state = hash_banana(f(x.bananas[i].owner).state, x.bananas[i].banana);
        f.state = hash_red_shell(f(x.red_shells[i].owner).state, x.red_shells[i].shell);
    }
    for (uint8_t d : x.orbit_delays) f(d);
    // A stored count of 0 feeds nothing, while a stored 8 feeds a value. Both mean eight racers
    // but give different identities, so rosters to be compared must store the count in the same
    // form.
    if (x.racer_count != 0) f(x.racer_count);
    f(x.course_id)(x.publish_count)(x.update_serial)(x.route_tier);
    const uint32_t count = orvane_gp_roster_count(roster);
    // Only racers below the count are fed, so the contents of empty slots in a smaller race have
    // no effect here. Their places in standings are still fed further down.
    for (uint32_t k = 0; k < count; ++k) {
        const orvane_gp_racer& r = x.racers[k];
        // Not every racer field takes part: max_progress and the coin loss log, for example, are
        // fed nowhere, so a difference in them alone goes unnoticed.
        f.s(r.position_x_q16).s(r.position_y_q16)(r.flags)(r.grid_slot)(r.character)(r.local_player)(r.track_cell)(r.track_cell_valid)(r.control_word)(r.route_angle).s(r.acceleration_q16).s(r.speed_q16)(r.heading)(r.steering_heading).h(r.steering_offset).h(r.motion_component_x).h(r.motion_component_y)(r.ai_level)(r.lap)(r.route_row)(r.behaviour_row)(r.rank_slot)(r.source_speed_variant_19b)(r.speed_offset)(r.coins)(r.contact_count).h(r.view_y).h(r.view_x)(r.view_distance)(r.facing)(r.contact_art_side)(r.contact_art_state)(r.contact_art_timer);
        if (battle) {
            f(r.target_valid);
            // The flag is fed before the optional values, so a stale target left behind an unset
            // flag can't make two equal rosters differ.
            if (r.target_valid != 0) f.h(r.target_x).h(r.target_y)(r.target_speed_cap);
            f(r.bomb_state)(r.bomb).h(r.respawn_x).h(r.respawn_y)(r.respawn_heading)(r.bomb_local);
        }
        const orvane_gp_item_slot& slot = r.item_slot;
        // The slot's roulette pointer is skipped, because an address may differ between runs that
        // play out the same.
        f(slot.item)(slot.shown)(slot.settled).s(slot.cursor).s(slot.delay).s(slot.step)(slot.animated)(slot.spinning);
        f.state = hash_green_shell(f.state, r.held_green_shell);
        f.state = hash_red_shell(f.state, r.held_red_shell);
        f.state = hash_banana(f.state, r.held_banana);
        f(r.held_shell_state)(r.held_shell_word)(r.held_count_word)(r.held_shell_count);
        f(r.steering_response_flags).h(r.strong_spin_rate)(r.hit_word)(r.recovery_flags_74)(r.status_word)(r.reaction_word)(r.item_requests)(r.haunt_timer)(r.protection_timer)(r.lightning_timer)(r.star_timer)(r.response_word).h(r.steering_turn_angle)(r.response_aux);
        f(r.steering_response_status)(r.hop_mode)(r.surface_class)
            .s(r.position_z_q16)
            .h(r.hop_velocity_q8)(r.hazard_kind)(r.respawn_countdown)(r.recovery_event_flags)(r.fall_frames_76)
            .h(r.rescue_x)
            .h(r.rescue_y)(r.rescue_heading)(r.shell_hit_result)(r.contact_timer_38);
        f(r.capture_release)(r.flatten_pending)(r.palette_requests)(r.palette_word)
            .h(r.affine_x)
            .h(r.affine_y)(r.affine_mode)(r.affine_row)(r.affine_remaining)(r.affine_pending)(r.wheel_countdown)(
                r.wheel_phase)(r.bob_phase)(r.wheel_bank)(r.wheel_valid)(r.art_initialized)
            .s(r.cell_bob)(r.palette_bank);
        const orvane_gp_banana_response& b = r.banana_response;
        f(b.spin_ticks[0])(b.spin_ticks[1])(b.reaction_detail)(b.reaction_pan)(b.reaction_kind)(b.special_entry_cue)(
            b.class_cue_sound)(b.class_cue_volume)(b.character_class)(b.class_cue_pending);
        f(r.steering_exit_timer)(r.steering_driver_mode)(r.boost_word)(r.balloons)(r.update_flag)(r.update_stamp);
    }
    for (const orvane_gp_boost_actor& a : x.boost_actors) f(a.stamp)(a.ticks_left)(a.state)(a.owner)(a.golden)(a.active);
    f(x.behaviour_cursor);
    for (uint8_t s : x.standings) f(s);
    if (battle) f(x.battle_state);
    f(x.mode)(x.finish_state)(x.finish_countdown)(x.finish_kind)(x.player_final_rank)(x.player_lost)(x.banner_active)(
        x.banner_visible)(x.banner_phase)
        .h(x.banner_y)(x.banner_scale)(x.banner_hold)(x.banner_clock)(x.contact_total)(x.coins_collected)(
            x.item_box_count)(x.roulette_count);
    f(x.item_hud.item)(x.item_hud.previous_item)(x.item_hud.timer)(x.item_hud.shown_item);
    // Words 5 and 6 are never fed. Word 11 is left out of this list because it goes in later, just
    // before the banana release table.
    for (uint32_t w : {0u, 1u, 2u, 3u, 4u, 7u, 8u, 9u, 10u}) f(x.item_counters[w]);
    f(x.item_counters_b[0])(x.item_counters_b[1]);
    // Each release table gives its last entry first and then entries 0 to 7; a plain loop over all
    // nine would produce another value.
    f(x.red_release_table[8]);
    for (int i = 0; i < 8; ++i) f(x.red_release_table[i]);
    f(x.cpu_greens)(x.green_release_table[8]);
    for (int i = 0; i < 8; ++i) f(x.green_release_table[i]);
    f(x.item_counters[11])(x.banana_release_table[8]);
    for (int i = 0; i < 8; ++i) f(x.banana_release_table[i]);
    f(x.cpu_item_clock)(x.cpu_item_cooldown)(x.cpu_item_level)(x.cpu_items_enabled);
    if (battle) f(x.battle_search_radius)(x.battle_angle_window)(x.battle_item_period);
    const orvane_gp_lightning_block& l = x.lightning_block;
    // Words 3 and 4 of item_counters_b go in here, apart from words 0 and 1 above; word 2 isn't
    // part of the identity.
    f(x.item_counters_b[3])(x.item_counters_b[4]).h(l.duration)(l.state)(l.cue_pending)(l.lightning_uses)(l.flash_tick)(l.flash_victim)(l.flash_level)(l.flash_active)(l.flash_valid)(l.player_lightning_hits);
    f(x.fantel_uses)(x.fantel_thefts);
    for (const orvane_fantel_attack& a : x.fantel_attacks)
        f.s(a.x_q16).s(a.y_q16).s(a.height_q16).s(a.repel_dx_q16).s(a.repel_dy_q16).s(a.repel_rise_q16)(a.angle)(a.bob_phase).h(a.countdown).h(a.radius)(a.art_word)(a.phase)(a.victim)(a.active)(a.visible)(a.far_side);
    return f.state;
}
