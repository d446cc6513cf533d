// Who gets which item: karts taking the course's item boxes, and the roulettes of the active
// player and of the CPU racers settling on their draws.
#include "gp2d/gp_item_pool.h"
#include "gp2d/gp_items.h"
#include "gp2d/gp_roster_items.h"
#include "gp2d/gp_session.h"

namespace {

// Steps the item boxes and the roulettes they start. A kart inside an active box starts its
// roulette through the roster, and the box goes inactive until its respawn count runs out. On
// later ticks the two roulette functions choose an item code, by battle odds, player odds or the
// CPU table, and hand it to the roster's item tick. The player and battle draws share the
// session's item random state, so the order of calls affects the results. The tick functions
// return 0 on failure and 1 otherwise, including when there was nothing to do.
constexpr uint16_t kBoxSound = 121;
constexpr uint16_t kRouletteSound = 103;
constexpr uint8_t kBusyBoxEvent = 36;
constexpr uint16_t kBattleRespawnExtra = 48;

bool battle(const orvane_gp_race_session& s) { return s.roster.mode == ORVANE_GP_MODE_BATTLE; }

// Subtracts in 64 bits because two 32-bit positions can differ by up to 4294967295, which
// overflows int32 but still fits the unsigned result.
uint32_t distance(int32_t a, int32_t b) {
    const int64_t d = static_cast<int64_t>(a) - b;
    return static_cast<uint32_t>(d < 0 ? -d : d);
}

bool slot_busy(const orvane_gp_racer& r) { return r.item_slot.item != 0 || r.item_slot.spinning; }

// The first touch of a box: the roulette (or nothing for a busy slot), then the box goes away.
bool take_box(orvane_gp_race_session& s, orvane_gp_item_box_state& box, uint8_t k) {
    orvane_gp_race_roster& roster = s.roster;
    orvane_gp_racer& r = roster.racers[k];
    const bool local = r.local_player != 0;
    const bool active = k == s.active_local;
    // Comes before any change, so a refused sound leaves the box active and the slot as it was.
    if (local && s.runtime.session.phase == ORVANE_RACE_PHASE_RACING && !push_race_event(&s, kBoxSound, 256, 0, 6))
        return false;
    // A busy slot keeps its item or running roulette, yet the box is still used up and counted
    // below.
    if (slot_busy(r)) {
        if (active && orvane_gp_driving_quality_record_event(&s.driving_quality, kBusyBoxEvent, roster.mode,
                                                             static_cast<uint8_t>(r.flags)) != 0)
            return false;
    } else {
        if (orvane_gp_race_roster_begin_item_box(&roster, k, static_cast<uint16_t>(box.box.kind), 0) !=
            ORVANE_GP_ROSTER_OK)
            return false;
        if (local && !push_race_event(&s, kRouletteSound, 256, 0, 7)) return false;
        // Gives the active player's roulette its first step in the same call that started it.
        if (active && orvane_gp_race_roster_tick_item(&roster, k, 0, ORVANE_GP_ITEM_MUSHROOM) != ORVANE_GP_ROSTER_OK)
            return false;
    }
    box.active = 0;
    // The battle branch reads battle_odds without a check; tick_item_boxes has already refused a
    // battle that lacks them.
    box.respawn = battle(s) ? static_cast<uint16_t>(s.battle_odds->respawn_ticks + kBattleRespawnExtra)
                            : ORVANE_GP_BOX_RESPAWN_TICKS;
    ++s.boxes_taken;
    if (!local) ++s.cpu_boxes_taken;
    return true;
}

}  // namespace

int tick_item_boxes(orvane_gp_race_session* session, uint8_t has_position, int32_t x_q16, int32_t y_q16) {
    if (!session) return 0;
    orvane_gp_race_session& s = *session;
    if (battle(s) && !s.battle_odds) return 0;
    const uint32_t count = orvane_gp_roster_count(&s.roster);
    for (uint64_t b = 0; b < s.box_count && b < ORVANE_GP_SESSION_BOXES; ++b) {
        orvane_gp_item_box_state& box = s.boxes[b];
        if (!box.active) {
            // A box at 1 or 0 returns and can be taken in this same call. From 3 it goes to 2,
            // then 1, and is active on the third call.
            if (box.respawn > 1) {
                --box.respawn;
                continue;
            }
            box.respawn = 0;
            box.active = 1;
        }
        // Half the side of the pickup square in 16.16: 2.5 plus a quarter for each unit of last,
        // so last 2 gives 3.0. Touching the edge counts.
        const uint32_t half = static_cast<uint32_t>(box.box.last) * 0x4000u + 0x28000u;
        for (uint32_t k = 0; k < count; ++k) {
            const orvane_gp_racer& r = s.roster.racers[k];
            const bool active = k == s.active_local;
            if (active && !has_position) continue;
            if (r.flags & ORVANE_GP_RACER_FINISHED) continue;
            // Outside battle, CPU racers pass through boxes when there is no class table, since
            // tick_opponent_roulette fails if it finds a roulette spinning without one.
            if (!battle(s) && !r.local_player && !s.class_item_odds) continue;
            const int32_t x = active ? x_q16 : r.position_x_q16;
            const int32_t y = active ? y_q16 : r.position_y_q16;
            if (distance(x, box.box.x_q16) > half || distance(y, box.box.y_q16) > half) continue;
            // One pickup ends the call: the lowest racer index wins a shared box, and later boxes
            // are neither counted down nor tested until the next call.
            return take_box(s, box, static_cast<uint8_t>(k)) ? 1 : 0;
        }
    }
    return 1;
}

int tick_player_roulette(orvane_gp_race_session* session, uint8_t stop) {
    if (!session) return 0;
    orvane_gp_race_session& s = *session;
    const uint8_t index = s.active_local;
    orvane_gp_racer& r = s.roster.racers[index & 7];
    const orvane_gp_item_slot& slot = r.item_slot;
    if (!slot.spinning) return 1;
    uint16_t code = ORVANE_GP_ITEM_MUSHROOM;
    // Draws only when the roulette is about to settle: past step 26 by itself, or from step 3 with
    // stop pressed. On other ticks the mushroom code is passed and the random state is left alone.
    if (slot.animated && slot.delay <= 1 && (slot.step > 26 || (stop && slot.step >= 3))) {
        const uint8_t leader = s.roster.standings[0];
        if (leader > 7) return 0;
        if (battle(s)) {
            if (!s.battle_odds) return 0;
            code = orvane_gp_item_select_battle(s.battle_odds, r.balloons, battle_item_strength_threshold(&s.roster),
                                                &s.item_random_state);
        } else {
            const uint8_t cap = s.setup.setup.item_strength_cap;
            if (cap == 0 && !s.battle_odds) return 0;
            const orvane_gp_racer& lead = s.roster.racers[leader];
            const bool is_leader = leader == index;
            // Distance behind the leader in track cells. With 50 points, leader at lap 3 cell 5
            // and player at lap 2 cell 40, it is 50 + 5 - 40 = 15.
            const int32_t gap =
                is_leader ? 0
                          : (static_cast<int32_t>(lead.lap) - r.lap) * static_cast<int32_t>(s.setup.setup.point_count & 0xFFFF) +
                                lead.track_cell - r.track_cell;
            code = orvane_gp_item_select_player(s.player_odds, s.roulette_rules, is_leader ? 1 : 0,
                                                static_cast<uint32_t>(gap), cap, &s.item_random_state);
        }
    }
    return orvane_gp_race_roster_tick_item(&s.roster, index, stop, code) == ORVANE_GP_ROSTER_OK ? 1 : 0;
}

int tick_opponent_roulette(orvane_gp_race_session* session) {
    if (!session) return 0;
    orvane_gp_race_session& s = *session;
    orvane_gp_race_roster& roster = s.roster;
    const uint32_t count = orvane_gp_roster_count(&roster);
    if (battle(s)) {
        if (!s.battle_odds) return 0;
        for (uint32_t k = 1; k < count; ++k) {
            orvane_gp_racer& r = roster.racers[k];
            if (r.local_player || !r.item_slot.spinning) continue;
            // Only a cursor of 0 draws, so the random state is not touched on the other ticks.
            const uint16_t code = r.item_slot.cursor == 0
                                      ? orvane_gp_item_select_battle(s.battle_odds, r.balloons,
                                                                     battle_item_strength_threshold(&roster),
                                                                     &s.item_random_state)
                                      : 0;
            if (orvane_gp_race_roster_tick_item(&roster, static_cast<uint8_t>(k), 0, code) != ORVANE_GP_ROSTER_OK)
                return 0;
        }
        return 1;
    }
    const orvane_gp_cpu_item_table* table = s.class_item_odds;
    if (!table) {
        if (count == 1) return 1;
        // Without a table the call succeeds only if no racer from index 1 up is spinning, as no
        // code could be chosen for it.
        for (uint32_t k = 1; k < count; ++k)
            if (roster.racers[k].item_slot.spinning) return 0;
        return 1;
    }
    for (uint32_t k = 1; k < count; ++k) {
        orvane_gp_racer& r = roster.racers[k];
        if (r.local_player || !r.item_slot.spinning) continue;
        const uint32_t row = r.route_row < 2 ? r.route_row : 2;
        uint16_t code = table->codes[row][r.character & 7][(r.rank_slot & 14) / 2];
        // Limits the strength in play to 7, recounted for each racer so that items settled earlier
        // in this loop count. With 2 in the pool and slots holding strengths 1 and 3, the budget
        // is 1, so a code of strength 2 becomes 0.
        int32_t budget = 7 - static_cast<int32_t>(orvane_gp_item_pool_count(&roster));
        for (const orvane_gp_racer& other : roster.racers) budget -= orvane_gp_item_strength(other.item_slot.item);
        if (budget < orvane_gp_item_strength(code)) code = 0;
        if (orvane_gp_race_roster_tick_item(&roster, static_cast<uint8_t>(k), 0, code) != ORVANE_GP_ROSTER_OK)
            return 0;
    }
    return 1;
}
