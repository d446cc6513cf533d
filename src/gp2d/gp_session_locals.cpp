// Split-screen players: the exchange of a player's state between the session's core and a
// local-player block, the player selection, and the kart contact pass over every local player.
#include <cstring>
#include <type_traits>

#include "gp2d/gp_kart_contacts.h"
#include "gp2d/gp_session.h"

namespace {

// Copies the core part into the block, or swaps the two, byte for byte (padding included, so a
// swap and its inverse give back every byte), a small chunk at a time.
template <typename T>
void exchange(T& core, T& block, int swap) {
    // The byte copies below are only defined for trivially copyable types, so a field that gains a
    // constructor or owning member stops the build here.
    static_assert(std::is_trivially_copyable_v<T>);
    auto* a = reinterpret_cast<unsigned char*>(&core);
    auto* b = reinterpret_cast<unsigned char*>(&block);
    // Without swap the copy runs one way, from core to block, and the core keeps its values.
    if (!swap) {
        std::memcpy(b, a, sizeof(T));
        return;
    }
    // The fixed buffer keeps stack use the same for large parts. A part of 600 bytes moves as 256,
    // 256 and 88.
    unsigned char chunk[256];
    for (size_t done = 0; done < sizeof(T); done += sizeof chunk) {
        const size_t n = sizeof(T) - done < sizeof chunk ? sizeof(T) - done : sizeof chunk;
        std::memcpy(chunk, a + done, n);
        std::memcpy(a + done, b + done, n);
        std::memcpy(b + done, chunk, n);
    }
}

// A count of 0 means a session with one player, so callers can loop over the result without a
// special case.
uint8_t local_players(const orvane_gp_race_session& s) { return s.local_count == 0 ? 1 : s.local_count; }

}  // namespace

// This list defines what belongs to one player. A field of the core that is not named here is
// shared by all local players, so new per-player state needs a line here and a matching member in
// the block. Swapping twice with the same block restores both sides.
void exchange_local(orvane_gp_race_session* session, orvane_gp_local_player_block* block, int swap) {
    if (!session || !block) return;
    orvane_gp_race_session& s = *session;
    orvane_gp_local_player_block& b = *block;
    exchange(s.driver_tables, b.driver_tables, swap);
    exchange(s.driver, b.driver, swap);
    exchange(s.runtime, b.runtime, swap);
    exchange(s.sky_motion, b.sky_motion, swap);
    exchange(s.character_camera, b.character_camera, swap);
    exchange(s.finish_camera, b.finish_camera, swap);
    exchange(s.driving_quality, b.driving_quality, swap);
    exchange(s.water_recovery, b.water_recovery, swap);
    exchange(s.cirrel, b.cirrel, swap);
    exchange(s.official_pose, b.official_pose, swap);
    exchange(s.official_base_row, b.official_base_row, swap);
    exchange(s.screen_anchor, b.screen_anchor, swap);
    exchange(s.sparkles, b.sparkles, swap);
    exchange(s.lava_smoke, b.lava_smoke, swap);
    exchange(s.surface_trail, b.surface_trail, swap);
    exchange(s.dropped_coins, b.dropped_coins, swap);
    exchange(s.official_sprite, b.official_sprite, swap);
    exchange(s.race_clock, b.race_clock, swap);
    exchange(s.rank_hud, b.rank_hud, swap);
    exchange(s.coin_hud, b.coin_hud, swap);
    exchange(s.lap_display, b.lap_display, swap);
    exchange(s.launch_revs, b.launch_revs, swap);
    exchange(s.rev_overheat, b.rev_overheat, swap);
    exchange(s.launch_inputs_done, b.launch_inputs_done, swap);
    exchange(s.item_hud_byte, b.item_hud_byte, swap);
    exchange(s.coins_lost, b.coins_lost, swap);
    exchange(s.previous_buttons, b.previous_buttons, swap);
    exchange(s.kart_contact_response, b.kart_contact_response, swap);
    exchange(s.kart_contact_after, b.kart_contact_after, swap);
    // These three sit in the roster but exist only once there, so they travel with the player. The
    // racers do not, because each player already has an entry of their own.
    exchange(s.roster.item_hud, b.item_hud, swap);
    exchange(s.roster.player_contact, b.player_contact, swap);
    exchange(s.roster.player_contact_speed, b.player_contact_speed, swap);
}

// The core holds the active player's state. Player 0 has no block: while player p is active,
// blocks[p - 1] holds player 0's state instead. Other code must therefore not read a block as its
// own player's without checking active_local.
int orvane_gp_race_session_select_local(orvane_gp_race_session* session, uint8_t player) {
    if (!session || player >= local_players(*session)) return 1;
    orvane_gp_race_session& s = *session;
    if (player == s.active_local) return 0;
    // Going from 1 to 2 takes two swaps. The first puts player 1 back in blocks[0] and player 0 in
    // the core; the second parks player 0 in blocks[1] and brings player 2 in. Swapping straight
    // between the two would lose track of player 0.
    if (s.active_local != 0) exchange_local(&s, &s.blocks[s.active_local - 1], 1);
    if (player != 0) exchange_local(&s, &s.blocks[player - 1], 1);
    s.active_local = player;
    s.roster.hud_racer = player;
    return 0;
}

// Works in two passes around one roster call: drivers are copied into their racers, the roster
// resolves the contacts, and the report goes back to the players. Returns 1 on success, which
// includes the countdown, where nothing is done, and 0 on failure.
int collide_racer_karts(orvane_gp_race_session* session, int32_t hit_value) {
    if (!session) return 0;
    orvane_gp_race_session& s = *session;
    if (s.runtime.session.phase == ORVANE_RACE_PHASE_COUNTDOWN) return 1;
    // The count bounds the indexes into blocks, hits and report below, so it is checked before any
    // player is selected.
    if (s.local_count > ORVANE_GP_LOCAL_PLAYERS) return 0;
    const uint8_t remembered = s.active_local;
    const uint8_t players = local_players(s);
    // Every failure from here returns with player 0 active, so the blocks stay consistent.
    if (orvane_gp_race_session_select_local(&s, 0) != 0) return 0;
    for (uint8_t p = 0; p < players; ++p) {
        if (orvane_gp_race_session_select_local(&s, p) != 0) {
            orvane_gp_race_session_select_local(&s, 0);
            return 0;
        }
        const orvane_driver& d = s.driver;
        orvane_gp_racer& r = s.roster.racers[p];
        r.position_x_q16 = d.position.position_x_q16;
        r.position_y_q16 = d.position.position_y_q16;
        r.position_z_q16 = d.position.position_z_q16;
        // The throw lock is kept from the racer, and all other flag bits come from the driver. A
        // plain copy would overwrite the racer's lock with the driver's bit.
        r.flags = (d.steering.steering_state_flags & ~ORVANE_GP_RACER_THROW_LOCK) |
                  (r.flags & ORVANE_GP_RACER_THROW_LOCK);
        r.motion_component_x = d.kart.motion_component_x;
        r.motion_component_y = d.kart.motion_component_y;
        r.heading = static_cast<uint16_t>(d.kart.heading);
        r.steering_heading = static_cast<uint16_t>(d.steering.steering_heading);
        r.contact_timer_38 = d.contact_timer_38;
        r.contact_exempt = d.contact_scheduler;
        r.protection_timer = d.contact_guard_66;
        r.hop_mode = d.motion.hop_mode;
    }
    // The shared pass runs with player 0 in the core, so the sine table is taken from player 0's
    // tables.
    orvane_gp_race_session_select_local(&s, 0);
    const orvane_driver_tables& t = s.driver_tables;
    orvane_gp_kart_contact_report report{};
    if (orvane_gp_race_roster_collide_karts(&s.roster, static_cast<uint16_t>(s.setup.setup.point_count), hit_value,
                                            t.sine, t.sine_count, &report) != ORVANE_GP_ROSTER_OK)
        return 0;
    for (uint8_t p = 0; p < players; ++p) {
        const uint8_t kind = report.contact_kinds[p];
        // Kind 1 becomes hit 4 and other nonzero kinds become hit 1. Kind 0 writes nothing, so a
        // hit still pending from before stays.
        if (kind != 0) s.pending_local_hits[p] = kind == 1 ? 4 : 1;
        if (report.player_touched[p]) {
            // The contact mark and speed are per-player fields, so the touched player has to be in
            // the core before they are written; otherwise they would land on whoever is active.
            if (orvane_gp_race_session_select_local(&s, p) != 0) {
                orvane_gp_race_session_select_local(&s, 0);
                return 0;
            }
            s.roster.player_contact = 1;
            s.roster.player_contact_speed = report.contact_speeds[p];
        }
    }
    // The caller gets back the player it had selected, since the loops above may have left another
    // one in the core.
    if (orvane_gp_race_session_select_local(&s, remembered) != 0) {
        orvane_gp_race_session_select_local(&s, 0);
        return 0;
    }
    return 1;
}
