/*
 * Runs the Battle rules on the shared roster. The balloon step turns a request bit on a racer into
 * a lost balloon, and the finish transition counts who still has any. A bomb contact works through
 * the detonation, then puts the hit and the push on the other kart. Once the finish transition
 * ends the round, it stops the karts, settles the standings and sets up the banner fields, which
 * the banner step then animates one call at a time.
 */
#include "gp2d/gp_battle.h"

#include "gp2d/gp_items.h"
#include "gp2d/gp_kart_contacts.h"
#include "gp2d/gp_progress.h"
#include "race2d/vector_effects.h"

namespace {

constexpr uint16_t kBalloonRequested = 0x0001;
constexpr uint16_t kBalloonJustLost = 0x8000;
constexpr uint16_t kStar = 0x8000;
// Five units in 16.16 fixed point, tested on each axis separately, so the contact area is a
// square; a gap of exactly 0x50000 still counts.
constexpr int32_t kBombReach = 0x50000;

bool battle(const orvane_gp_race_roster* roster) { return (roster->mode & ORVANE_GP_MODE_BATTLE) != 0; }

bool valid(const orvane_gp_race_roster* roster, uint8_t racer) {
    return roster != nullptr && racer < orvane_gp_roster_count(roster);
}

int32_t distance(int32_t a, int32_t b) {
    // Two far-apart 32-bit positions can differ by more than an int32_t holds, so the subtraction
    // is done in 64 bits and the result is capped at INT32_MAX.
    const int64_t d = static_cast<int64_t>(a) - b;
    return static_cast<int32_t>(d < 0 ? (-d > INT32_MAX ? INT32_MAX : -d) : (d > INT32_MAX ? INT32_MAX : d));
}

// Every used racer's rank slot points at its own standings entry.
bool standings_consistent(const orvane_gp_race_roster* roster) {
    const uint32_t count = orvane_gp_roster_count(roster);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t rank = roster->racers[i].rank_slot >> 1;
        // The slot holds twice the rank, so slot 6 means standings[3]. The range test must come
        // first because it guards the array read. Passing for all racers also proves that no two
        // share a rank.
        if (rank >= count || roster->standings[rank] != i) return false;
    }
    return true;
}

}  // namespace

int orvane_battle_race_roster_tick_balloons(orvane_gp_race_roster* roster, uint8_t racer, uint8_t battle_state,
                                            int32_t* out) {
    if (!valid(roster, racer) || out == nullptr) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    if (!battle(roster)) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    orvane_gp_racer& r = roster->racers[racer];
    int32_t result = 0;
    // The just-lost mark lasts until the next call, which only clears it. A request that arrives
    // meanwhile stays set and is handled one call later, so two balloons can't go on consecutive
    // calls.
    if ((r.recovery_flags_74 & kBalloonJustLost) != 0) {
        r.recovery_flags_74 = static_cast<uint16_t>(r.recovery_flags_74 & ~kBalloonJustLost);
    } else if ((r.recovery_flags_74 & kBalloonRequested) != 0) {
        r.recovery_flags_74 = static_cast<uint16_t>(r.recovery_flags_74 & ~kBalloonRequested);
        // The request bit is already cleared here, so a request made in state 4 or with no
        // balloons left is dropped, not postponed. With 1 balloon the count reaches 0 and the
        // result is 2; with 3 it becomes 2 and the result is 1.
        if ((battle_state & 0x0F) != 4 && r.balloons != 0) {
            --r.balloons;
            r.recovery_flags_74 |= kBalloonJustLost;
            result = r.balloons == 0 ? 2 : 1;
        }
    }
    r.balloon_event = static_cast<uint32_t>(result);
    *out = result;
    return ORVANE_GP_ROSTER_OK;
}

int orvane_battle_race_roster_detonate_bomb(orvane_gp_race_roster* roster, uint8_t racer) {
    if (!valid(roster, racer)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_racer& r = roster->racers[racer];
    if (!battle(roster) || r.bomb == 0 || r.hop_mode > 1) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    const orvane_gp_racer& listener = roster->racers[0];
    // Racer 0 is the listener. Once it has finished, the blast fields keep their earlier values.
    if ((listener.flags & ORVANE_GP_RACER_FINISHED) == 0) {
        r.blast_volume = orvane_gp_item_spatial_volume(r.position_x_q16, r.position_y_q16, listener.position_x_q16,
                                                       listener.position_y_q16);
        r.blast_audible = r.blast_volume != 0 ? 1 : 0;
    }
    r.recovery_event_flags = static_cast<uint16_t>(r.recovery_event_flags & ~3u);
    r.acceleration_q16 = r.speed_q16 = 0;
    r.response_aux = 0;
    r.response_word = 0;
    r.steering_turn_angle = 0;
    // The rescue target is taken from the respawn point, not from where the bomb went off.
    r.rescue_x = r.respawn_x;
    r.rescue_y = r.respawn_y;
    r.rescue_heading = r.respawn_heading;
    r.respawn_countdown = 60;
    r.hazard_kind = 0;
    r.position_z_q16 = 0x100;
    r.steering_driver_mode = 2;
    // A hop mode above 1 is refused at the top, so this also stops a second detonation while the
    // value stands.
    r.hop_mode = 9;
    r.flags |= ORVANE_GP_RACER_BOMB_WENT_OFF;
    r.lightning_timer = 0;
    r.status_word |= 0x10;
    r.bomb_local = r.local_player;
    return ORVANE_GP_ROSTER_OK;
}

int orvane_battle_race_roster_bomb_contact(orvane_gp_race_roster* roster, uint8_t first, uint8_t second,
                                           int32_t hit_value, const int32_t* sine, uint64_t sine_count,
                                           uint8_t* out) {
    if (sine_count < 1024 || sine == nullptr || out == nullptr || !valid(roster, first) || !valid(roster, second) ||
        first == second)
        return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    *out = 0;
    orvane_gp_racer& p = roster->racers[first];
    orvane_gp_racer& q = roster->racers[second];
    if (!battle(roster) || (p.bomb == 0 && q.bomb == 0)) return ORVANE_GP_ROSTER_OK;
    if (orvane_gp_karts_cannot_touch(p, q) || distance(p.position_x_q16, q.position_x_q16) > kBombReach ||
        distance(p.position_y_q16, q.position_y_q16) > kBombReach)
        return ORVANE_GP_ROSTER_OK;
    const uint8_t bomb_index = p.bomb != 0 ? first : second;
    const uint8_t other_index = bomb_index == first ? second : first;
    orvane_gp_racer& b = roster->racers[bomb_index];
    orvane_gp_racer& o = roster->racers[other_index];
    // Everything that can fail is settled before the first change.
    const bool hit = (o.status_word & kStar) == 0;
    uint32_t ahead[7];
    uint32_t ahead_count = 0;
    uint16_t push = 0;
    if (hit) {
        // The flags are collected before the detonation because this call can fail, and at this
        // point nothing but out has been written.
        if (orvane_gp_race_roster_ahead_flags(roster, other_index, ahead, &ahead_count) != 0)
            return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
        const int32_t dx = static_cast<int32_t>(static_cast<int64_t>(o.position_x_q16) - b.position_x_q16);
        const int32_t dy = static_cast<int32_t>(static_cast<int64_t>(o.position_y_q16) - b.position_y_q16);
        uint16_t a = 0;
        // Under one whole unit on both axes, dx / 65536 and dy / 65536 are both 0 and give no
        // direction, so the angle stays 0.
        const bool close = dx >= -0xFFFF && dx <= 0xFFFF && dy >= -0xFFFF && dy <= 0xFFFF;
        if (!close && orvane_driver_vector_effect_source_angle(dx / 65536, dy / 65536, &a) != 0)
            return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
        // The push is a quarter turn to one side of the angle, and the low bit of hit_value picks
        // the side. For 0x2000, an even value gives 0xE000 and an odd one 0x6000, wrapping at 16
        // bits.
        push = static_cast<uint16_t>(a + 0x8000 * (hit_value & 1) - 0x4000);
    }
    // When both karts are bombs, the second detonation can be refused after the first has already
    // changed its racer. b and o refer into the roster, so assigning these copies undoes
    // everything.
    const orvane_gp_racer kept_b = b, kept_o = o;
    const bool both = o.bomb != 0;
    if (orvane_battle_race_roster_detonate_bomb(roster, bomb_index) != 0 ||
        (both && orvane_battle_race_roster_detonate_bomb(roster, other_index) != 0)) {
        b = kept_b;
        o = kept_o;
        return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    }
    // The hit follows the detonation so that its changes land on top of the fields a detonating
    // victim has just had reset. A victim with the star bit skips this, though the bomb is still
    // spent on it and the contact counted.
    if (hit) {
        apply_strong_kart_hit(&o, hit_value, ahead, ahead_count);
        orvane_gp_push_along(&o, push, sine);
    }
    ++roster->contact_total;
    *out = 1;
    return ORVANE_GP_ROSTER_OK;
}

int orvane_battle_race_roster_tick_finish_transition(orvane_gp_race_roster* roster) {
    if (roster == nullptr) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const uint8_t nibble = roster->finish_state & 0x0F;
    if (nibble == 4) {
        // From 180, 180 calls count down to 0 and the next one moves the low nibble to 5. The high
        // nibble is kept throughout.
        if (roster->finish_countdown != 0)
            --roster->finish_countdown;
        else
            roster->finish_state = static_cast<uint8_t>((roster->finish_state & 0xF0) | 5);
        return ORVANE_GP_ROSTER_OK;
    }
    if (nibble != 3 || !battle(roster)) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    const uint32_t count = orvane_gp_roster_count(roster);
    uint32_t holders = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (roster->racers[i].balloons != 0) ++holders;
    // No holders at all also ends the round, as when the last two lose their balloons together.
    if (holders > 1) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    if (!standings_consistent(roster)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    for (uint32_t i = 0; i < count; ++i) {
        roster->racers[i].flags |= 0x8B8;
        roster->racers[i].speed_q16 = 0;
    }
    // Cannot fail: the order was checked above and swaps keep it consistent.
    for (uint32_t i = 0; i < count; ++i) update_standings_for_racer(roster, static_cast<uint8_t>(i), 1);
    // Read only after the updates above, since they can move racer 0 to another rank.
    const uint8_t rank = static_cast<uint8_t>(roster->racers[0].rank_slot >> 1);
    roster->finish_kind = 8;
    roster->finish_state = static_cast<uint8_t>((roster->finish_state & 0xF0) | 4);
    roster->finish_countdown = 180;
    roster->player_final_rank = rank;
    roster->player_lost = rank != 0 ? 1 : 0;
    roster->banner_active = 1;
    roster->banner_visible = 0;
    roster->banner_phase = 0;
    roster->banner_y = 63;
    roster->banner_scale = 256;
    roster->banner_hold = 0;
    roster->banner_clock = 0;
    return ORVANE_GP_ROSTER_OK;
}

int orvane_battle_race_roster_tick_finish_banner(orvane_gp_race_roster* roster, const int32_t* sine,
                                                 uint64_t sine_count) {
    if (roster == nullptr || sine == nullptr || sine_count < 1024) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    if (roster->banner_active == 0) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    // Phases run 0, 1, 2, 3: show, move in, hold, move out. The banner then goes inactive and
    // later calls are refused.
    switch (roster->banner_phase) {
        case 0:
            roster->banner_visible = 1;
            roster->banner_phase = 1;
            return ORVANE_GP_ROSTER_OK;
        case 2:
            // A hold of 120 lasts 120 calls, the last of which also starts phase 3. The clock has
            // to restart at 0 there, because phase 1 leaves it past its end value.
            if (roster->banner_hold != 0) --roster->banner_hold;
            if (roster->banner_hold == 0) {
                roster->banner_clock = 0;
                roster->banner_phase = 3;
            }
            return ORVANE_GP_ROSTER_OK;
        case 1:
        case 3: {
            const uint32_t c = roster->banner_clock;
            // The clock grows by 2048 a call, which moves 32 entries through the sine table, so
            // one pass of 0x10000 covers all 1024 entries.
            roster->banner_y = static_cast<int16_t>(roster->banner_y - sine[(c >> 6) & 1023] / 8192);
            if (roster->banner_phase == 1) {
                if (c >= 0x10000) {
                    roster->banner_hold = 120;
                    roster->banner_phase = 2;
                }
                // Shrinks from 512 at clock 0 to 256 at 0x10000, reached on the 33rd call; phase 3
                // grows back from 256 to 512 over the same span.
                roster->banner_scale = static_cast<uint16_t>(512 - c / 256);
            } else {
                if (c >= 0x10000) {
                    roster->banner_active = 0;
                    roster->banner_visible = 0;
                }
                roster->banner_scale = static_cast<uint16_t>(256 + c / 256);
            }
            roster->banner_clock = c + 2048;
            return ORVANE_GP_ROSTER_OK;
        }
        default: return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    }
}
