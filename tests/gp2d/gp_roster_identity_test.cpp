// The roster identity: which fields count, Battle-only fields, the racer count, sign extension,
// and one small roster recomputed word by word from the documented field order.
#include "gp2d/gp_roster_identity.h"

#include <gtest/gtest.h>

#include <vector>

#include "gp_item_kit.h"
#include "support/allocation_counter.h"

namespace {

// The test's own FNV-1a over 32-bit little-endian words.
uint64_t fnv_words(const std::vector<uint32_t>& words) {
    // This start value has to equal ORVANE_GP_ROSTER_IDENTITY_BASIS, because the first test
    // compares a library hash begun from that constant with the result of this function.
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) h = (h ^ ((w >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
    return h;
}

using u = uint32_t;

// Appends one shell in hashing order, for pooled and held shells alike. The order is part of the
// identity, so swapping two fields changes the hash. The u() casts turn signed 32-bit values into
// words without changing their bits; a braced list would not accept them otherwise.
void green_words(std::vector<u>& w, const orvane_gp_green_shell& g) {
    w.insert(w.end(), {u(g.x_q16), u(g.y_q16), u(g.z_q16), u(g.velocity_x_q16), u(g.velocity_y_q16), u(g.velocity_z_q16),
                       g.stamp, g.body_tag, g.angle, g.draw_flags, g.tick_counter, g.grace_ticks, g.wall_contact,
                       g.terrain_phase, g.route_floor, g.frame, g.previous_frame, g.speed, g.material_flags,
                       g.bounce_budget, g.state, g.active, u(g.destroyed_velocity_q16), g.destruction_mark, g.hit_result,
                       g.contact_cue, g.release_cue, g.orbit_cue, g.orbiting});
}

// The velocities sit in a different place than in a green shell and the trail fields are included,
// so the two sequences cannot share code.
void red_words(std::vector<u>& w, const orvane_gp_red_shell& r) {
    w.insert(w.end(), {u(r.x_q16), u(r.y_q16), u(r.z_q16), r.stamp, r.body_tag, r.angle, r.draw_flags, r.tick_counter,
                       r.material_flags, r.wall_contact, r.terrain_phase, r.alert_cues, r.grace_ticks,
                       u(r.velocity_x_q16), u(r.velocity_y_q16), u(r.destroyed_velocity_q16), r.route_floor, r.frame,
                       r.previous_frame, r.state, r.active, r.bounce_budget, r.speed, r.route_budget,
                       r.last_route_floor, r.homing_delay, r.target, r.has_target, r.nettik, r.release_sound, r.trail_cue,
                       u(r.trail_x_q16), u(r.trail_y_q16), r.trail_angle, r.trail_speed, r.orbit_cue, r.orbiting,
                       r.destruction_mark, r.flight_collidable, r.hit_result, r.contact_cue});
}

void banana_words(std::vector<u>& w, const orvane_gp_banana& b) {
    w.insert(w.end(), {u(b.x_q16), u(b.y_q16), u(b.z_q16), b.stamp, b.grace_ticks, b.motion_sound, u(b.velocity_x_q16),
                       u(b.velocity_y_q16), b.material_flags, b.immunity, b.body_tag, b.angle, b.draw_flags,
                       b.tick_counter, b.route_floor, b.state, b.active, b.flight_collidable, u(b.velocity_z_q16),
                       b.destruction_mark, b.hit_result, b.contact_cue});
}

// Feeds a signed 16-bit value as its bare 16 bits with zeros above: -3 becomes 0x0000FFFD. A
// direct u() would extend the sign and give 0xFFFFFFFD, which is a different hash.
u h16(int16_t v) { return static_cast<uint16_t>(v); }

// The identity of a roster outside Battle with racer count 1, word by word.
uint64_t recompute(const orvane_gp_race_roster& x) {
    std::vector<u> w;
    // The green pool goes in whole, each shell preceded by its owner.
    for (const auto& g : x.green_shells) {
        w.push_back(g.owner);
        green_words(w, g.shell);
    }
    // Bananas and red shells alternate index by index: banana 0, red shell 0, banana 1 and so on.
    // Two separate loops would feed the same words in another order and give another hash.
    for (int i = 0; i < 16; ++i) {
        w.push_back(x.bananas[i].owner);
        banana_words(w, x.bananas[i].banana);
        w.push_back(x.red_shells[i].owner);
        red_words(w, x.red_shells[i].shell);
    }
    for (uint8_t d : x.orbit_delays) w.push_back(d);
    w.insert(w.end(), {x.racer_count, x.course_id, x.publish_count, x.update_serial, x.route_tier});
    // Only racer 0 is fed, which is why the caller sets racer_count to 1. The words from here to
    // update_stamp are one racer's share.
    const orvane_gp_racer& r = x.racers[0];
    w.insert(w.end(), {u(r.position_x_q16), u(r.position_y_q16), r.flags, r.grid_slot, r.character, r.local_player,
                       r.track_cell, r.track_cell_valid, r.control_word, r.route_angle, u(r.acceleration_q16),
                       u(r.speed_q16), r.heading, r.steering_heading, h16(r.steering_offset), h16(r.motion_component_x),
                       h16(r.motion_component_y), r.ai_level, r.lap, r.route_row, r.behaviour_row, r.rank_slot,
                       r.source_speed_variant_19b, r.speed_offset, r.coins, r.contact_count, h16(r.view_y),
                       h16(r.view_x), r.view_distance, r.facing, r.contact_art_side, r.contact_art_state,
                       r.contact_art_timer});
    const orvane_gp_item_slot& s = r.item_slot;
    w.insert(w.end(), {s.item, s.shown, s.settled, u(s.cursor), u(s.delay), u(s.step), s.animated, s.spinning});
    // The held items reuse the pool sequences but have no owner word in front of them.
    green_words(w, r.held_green_shell);
    red_words(w, r.held_red_shell);
    banana_words(w, r.held_banana);
    w.insert(w.end(), {r.held_shell_state, r.held_shell_word, r.held_count_word, r.held_shell_count});
    w.insert(w.end(), {r.steering_response_flags, h16(r.strong_spin_rate), r.hit_word, r.recovery_flags_74, r.status_word,
                       r.reaction_word, r.item_requests, r.haunt_timer, r.protection_timer, r.lightning_timer,
                       r.star_timer, r.response_word, h16(r.steering_turn_angle), r.response_aux});
    w.insert(w.end(), {r.steering_response_status, r.hop_mode, r.surface_class, u(r.position_z_q16),
                       h16(r.hop_velocity_q8), r.hazard_kind, r.respawn_countdown, r.recovery_event_flags,
                       r.fall_frames_76, h16(r.rescue_x), h16(r.rescue_y), r.rescue_heading, r.shell_hit_result,
                       r.contact_timer_38});
    // cell_bob is the exception among the small signed fields: it is extended with its sign to the
    // full word, so -1 becomes 0xFFFFFFFF.
    w.insert(w.end(), {r.capture_release, r.flatten_pending, r.palette_requests, r.palette_word, h16(r.affine_x),
                       h16(r.affine_y), r.affine_mode, r.affine_row, r.affine_remaining, r.affine_pending,
                       r.wheel_countdown, r.wheel_phase, r.bob_phase, r.wheel_bank, r.wheel_valid, r.art_initialized,
                       u(static_cast<int32_t>(r.cell_bob)), r.palette_bank});
    const orvane_gp_banana_response& b = r.banana_response;
    w.insert(w.end(), {b.spin_ticks[0], b.spin_ticks[1], b.reaction_detail, b.reaction_pan, b.reaction_kind,
                       b.special_entry_cue, b.class_cue_sound, b.class_cue_volume, b.character_class,
                       b.class_cue_pending});
    w.insert(w.end(), {r.steering_exit_timer, r.steering_driver_mode, r.boost_word, r.balloons, r.update_flag,
                       r.update_stamp});
    // The roster-wide fields resume here, after the racer.
    for (const auto& a : x.boost_actors) w.insert(w.end(), {a.stamp, a.ticks_left, a.state, a.owner, a.golden, a.active});
    w.push_back(x.behaviour_cursor);
    for (uint8_t st : x.standings) w.push_back(st);
    w.insert(w.end(), {x.mode, x.finish_state, x.finish_countdown, x.finish_kind, x.player_final_rank, x.player_lost,
                       x.banner_active, x.banner_visible, x.banner_phase, h16(x.banner_y), x.banner_scale,
                       x.banner_hold, x.banner_clock, x.contact_total, x.coins_collected, x.item_box_count,
                       x.roulette_count, x.item_hud.item, x.item_hud.previous_item, x.item_hud.timer,
                       x.item_hud.shown_item});
    // Words 5 and 6 are left out on purpose of the order, and word 11 follows later, in front of
    // the banana release table. The next test confirms that word 5 does not count.
    for (int k : {0, 1, 2, 3, 4, 7, 8, 9, 10}) w.push_back(x.item_counters[k]);
    // Entry 8 of each release table goes in before entries 0 to 7. The green and banana tables
    // below follow the same pattern.
    w.insert(w.end(), {x.item_counters_b[0], x.item_counters_b[1], x.red_release_table[8]});
    for (int i = 0; i < 8; ++i) w.push_back(x.red_release_table[i]);
    w.insert(w.end(), {x.cpu_greens, x.green_release_table[8]});
    for (int i = 0; i < 8; ++i) w.push_back(x.green_release_table[i]);
    w.insert(w.end(), {x.item_counters[11], x.banana_release_table[8]});
    for (int i = 0; i < 8; ++i) w.push_back(x.banana_release_table[i]);
    w.insert(w.end(), {x.cpu_item_clock, x.cpu_item_cooldown, x.cpu_item_level, x.cpu_items_enabled});
    const orvane_gp_lightning_block& l = x.lightning_block;
    // Words 3 and 4 of the second counter block belong here with the lightning fields; word 2 is
    // not hashed anywhere.
    w.insert(w.end(), {x.item_counters_b[3], x.item_counters_b[4], h16(l.duration), l.state, l.cue_pending,
                       l.lightning_uses, l.flash_tick, l.flash_victim, l.flash_level, l.flash_active, l.flash_valid,
                       l.player_lightning_hits, x.fantel_uses, x.fantel_thefts});
    // The spare byte of each attack is not among these words, in line with the row for it in the
    // next test.
    for (const auto& a : x.fantel_attacks)
        w.insert(w.end(), {u(a.x_q16), u(a.y_q16), u(a.height_q16), u(a.repel_dx_q16), u(a.repel_dy_q16),
                           u(a.repel_rise_q16), a.angle, a.bob_phase, h16(a.countdown), h16(a.radius), a.art_word,
                           a.phase, a.victim, a.active, a.visible, a.far_side});
    return fnv_words(w);
}

}  // namespace

// Sets a few telling values, lets the library hash the roster and compares the result with the
// word list above. Negative values expose a wrong sign extension, and single entries deep inside
// the pools expose a wrong order or index.
TEST(GpRosterIdentity, RecomputedFromTheFieldOrder) {
    gp_item_kit k;
    k.roster->racer_count = 1;
    orvane_gp_racer& r = k.racer(0);
    r.cell_bob = -1;
    // An unsigned field with its top bit set must still be fed as 0x0000FFFF, unlike cell_bob.
    r.heading = 0xFFFF;
    r.steering_offset = -3;
    // As a full 32-bit value, -5 is fed as 0xFFFFFFFB.
    r.held_green_shell.x_q16 = -5;
    k.roster->green_shells[3].owner = 2;
    k.roster->red_shells[4].shell.trail_y_q16 = 77;
    k.roster->bananas[5].banana.immunity = 9;
    k.roster->boost_actors[2].stamp = 12;
    k.roster->fantel_attacks[1].countdown = -2;
    k.roster->item_counters[10] = 44;
    // This one goes through h16, so -1 is fed as 0x0000FFFF.
    k.roster->lightning_block.duration = -1;
    // Only the library call is measured; recompute() builds a vector and does allocate.
    allocation_count_begin();
    const uint64_t id = orvane_gp_race_roster_identity(k.roster.get());
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(id, recompute(*k.roster));
    // cell_bob -1 feeds FF FF FF FF; as the byte 0xFF zero-extended it would feed FF 00 00 00.
    std::vector<u> minus_one = {0xFFFFFFFFu};
    // Shows that the two ways of extending 0xFF really hash differently, so the comparison above
    // can tell them apart.
    std::vector<u> byte_ff = {0xFFu};
    EXPECT_NE(fnv_words(minus_one), fnv_words(byte_ff));
    // The actor sequences on their own.
    std::vector<u> words;
    green_words(words, r.held_green_shell);
    // The helper takes a running hash, so a shell can be hashed alone by starting from the basis,
    // and its own word list is enough to check it.
    EXPECT_EQ(hash_green_shell(ORVANE_GP_ROSTER_IDENTITY_BASIS, r.held_green_shell), fnv_words(words));
}

// Each row changes the roster of a fresh kit and states whether the identity may move. The rows
// that count use the last entry, 15, of several pools, which shows that those pools are hashed to
// their end.
TEST(GpRosterIdentity, WhichFieldsCount) {
    struct row {
        const char* name;
        // A row must write a value that differs from the kit's own. Otherwise a counting row would
        // fail, and a row that does not count would pass without showing anything.
        void (*change)(orvane_gp_race_roster&);
        bool counts;
    };
    const row rows[] = {
        {"pixel_x", [](orvane_gp_race_roster& x) { x.racers[2].pixel_x = 9; }, false},
        {"lightning_hit", [](orvane_gp_race_roster& x) { x.racers[2].lightning_hit = 1; }, false},
        {"material", [](orvane_gp_race_roster& x) { x.racers[2].material = 5; }, false},
        {"contact_word", [](orvane_gp_race_roster& x) { x.racers[2].contact_word = 7; }, false},
        {"coin loss log", [](orvane_gp_race_roster& x) { x.racers[2].coin_loss_count = 1; }, false},
        {"voice queue", [](orvane_gp_race_roster& x) { x.voice_count = 1; }, false},
        {"hud_racer", [](orvane_gp_race_roster& x) { x.hud_racer = 3; }, false},
        {"item counter word 5", [](orvane_gp_race_roster& x) { x.item_counters[5] = 1; }, false},
        {"second counter word 2", [](orvane_gp_race_roster& x) { x.item_counters_b[2] = 1; }, false},
        {"Fantel spare byte", [](orvane_gp_race_roster& x) { x.fantel_attacks[0].spare = 1; }, false},
        {"a rules pointer", [](orvane_gp_race_roster& x) { x.racers[2].green_rules = nullptr; }, false},
        {"steering point outside Battle", [](orvane_gp_race_roster& x) { x.racers[2].target_x = 5; }, false},
        {"bomb outside Battle", [](orvane_gp_race_roster& x) { x.racers[2].bomb = 1; }, false},
        {"battle state outside Battle", [](orvane_gp_race_roster& x) { x.battle_state = 2; }, false},
        {"a racer's speed", [](orvane_gp_race_roster& x) { x.racers[2].speed_q16 += 1; }, true},
        {"a pool owner", [](orvane_gp_race_roster& x) { x.green_shells[15].owner = 1; }, true},
        {"a boost actor", [](orvane_gp_race_roster& x) { x.boost_actors[15].golden = 1; }, true},
        {"item counter word 10", [](orvane_gp_race_roster& x) { x.item_counters[10] = 1; }, true},
        {"a Fantel ghost", [](orvane_gp_race_roster& x) { x.fantel_attacks[15].far_side = 1; }, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        gp_item_kit k;
        const uint64_t before = orvane_gp_race_roster_identity(k.roster.get());
        r.change(*k.roster);
        // The comparison works in both directions: a hash that moves for an ignored field fails
        // just like one that stays still for a counted field.
        EXPECT_EQ(orvane_gp_race_roster_identity(k.roster.get()) != before, r.counts);
    }
    EXPECT_EQ(orvane_gp_race_roster_identity(nullptr), 0u);
}

// Repeats the check in Battle mode, where the bomb, the respawn point, the battle state and the
// search radius join the identity, although some of them are ignored elsewhere.
TEST(GpRosterIdentity, BattleFieldsAndRacerCount) {
    struct row {
        const char* name;
        void (*change)(orvane_gp_race_roster&);
        bool counts;
    };
    const row rows[] = {
        {"steering point without target_valid", [](orvane_gp_race_roster& x) { x.racers[1].target_x = 5; }, false},
        {"steering point with target_valid",
         [](orvane_gp_race_roster& x) {
             // The steering point takes part only while target_valid is set; the row above writes
             // target_x alone and must leave the hash as it was.
             x.racers[1].target_valid = 1;
             x.racers[1].target_x = 5;
         },
         true},
        {"bomb", [](orvane_gp_race_roster& x) { x.racers[1].bomb = 1; }, true},
        {"respawn point", [](orvane_gp_race_roster& x) { x.racers[1].respawn_y = 4; }, true},
        {"battle state", [](orvane_gp_race_roster& x) { x.battle_state = 2; }, true},
        {"search radius", [](orvane_gp_race_roster& x) { x.battle_search_radius = 40; }, true},
        {"a racer beyond the count", [](orvane_gp_race_roster& x) { x.racers[5].speed_q16 = 1; }, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        gp_item_kit k;
        k.roster->mode = ORVANE_GP_MODE_BATTLE;
        // Racers 0 to 3 are hashed with this count, so the row that changes racer 5 has no effect.
        // Mode and count are set before the first hash, because both are hashed themselves.
        k.roster->racer_count = 4;
        const uint64_t before = orvane_gp_race_roster_identity(k.roster.get());
        r.change(*k.roster);
        EXPECT_EQ(orvane_gp_race_roster_identity(k.roster.get()) != before, r.counts);
    }
    // A racer count of 1 hashes racer 0 only.
    gp_item_kit k;
    k.roster->racer_count = 1;
    const uint64_t one = orvane_gp_race_roster_identity(k.roster.get());
    k.racer(1).speed_q16 = 77;
    // Racer 1 keeps its new speed from here on. As that has just been shown not to matter, the
    // difference in the last check can only come from racer 0.
    EXPECT_EQ(orvane_gp_race_roster_identity(k.roster.get()), one);
    k.racer(0).speed_q16 = 77;
    EXPECT_NE(orvane_gp_race_roster_identity(k.roster.get()), one);
}
