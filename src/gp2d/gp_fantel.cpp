/*
 * Carries out a Fantel use, starts ghosts on karts and counts down the haunting they cause. A use
 * empties the user's slot, sets its protection timer, moves one item over from another racer and
 * fills a free ghost slot aimed at the leader. The attack tick then advances the ghosts through a
 * small copy of each victim and stores the haunt timer they return, which the timer tick wears
 * down for one racer at a time. Standings decide both whom to rob and whom to haunt, so they are
 * checked before a use changes anything.
 */
#include "gp2d/gp_fantel.h"

#include "race_view/gp_item_hud.h"

namespace {

constexpr uint16_t kItemPressed = 0x80;

bool valid(const orvane_gp_race_roster* roster, uint8_t racer) {
    return roster != nullptr && racer < orvane_gp_roster_count(roster);
}

// Accepts only a permutation of the racer indices. The theft loop uses the entries directly as
// array indices and expects to meet each racer once, so a duplicate or an index at or above the
// count is refused.
bool standings_consistent(const orvane_gp_race_roster* roster) {
    const uint32_t count = orvane_gp_roster_count(roster);
    bool seen[ORVANE_GP_RACERS] = {};
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t s = roster->standings[k];
        if (s >= count || seen[s]) return false;
        seen[s] = true;
    }
    return true;
}

int free_slot(const orvane_gp_race_roster* roster) {
    for (uint32_t i = 0; i < ORVANE_FANTEL_ATTACK_SLOTS; ++i)
        if (!roster->fantel_attacks[i].active) return static_cast<int>(i);
    return -1;
}

void start_ghost(orvane_gp_race_roster* roster, int slot, uint8_t victim) {
    orvane_fantel_attack& a = roster->fantel_attacks[slot];
    // The whole slot is cleared first so that nothing of an earlier ghost in it carries over.
    a = orvane_fantel_attack{};
    a.victim = victim;
    a.active = 1;
}

// The slot after an item changes hands: the code shown at once, the roulette rules kept.
void hand_over(orvane_gp_racer& r, uint16_t code) {
    orvane_gp_item_slot& s = r.item_slot;
    s.item = s.shown = s.settled = code;
    s.cursor = s.delay = s.step = 0;
    s.animated = r.local_player;
    s.spinning = 0;
}

}  // namespace

int orvane_gp_race_roster_use_fantel(orvane_gp_race_roster* roster, uint8_t racer) {
    if (!valid(roster, racer) || orvane_fantel_rules_valid(roster->fantel_rules) != 1)
        return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_racer& u = roster->racers[racer];
    if (u.item_slot.item != ORVANE_GP_ITEM_FANTEL) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    // A player must press the item button, be free of both flags and hold no shells. A CPU racer
    // skips these tests because its decision to use the item was made by the caller.
    if (u.local_player && ((u.control_word & kItemPressed) == 0 ||
                           (u.flags & (ORVANE_GP_RACER_BOMB_WENT_OFF | ORVANE_GP_RACER_THROW_LOCK)) != 0 ||
                           u.held_shell_count != 0))
        return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    if (!standings_consistent(roster)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    // A leader would haunt itself, so it sends no ghost and can use the item even when all slots
    // are taken.
    const bool leads = roster->standings[0] == racer;
    const int slot = leads ? -1 : free_slot(roster);
    if (!leads && slot < 0) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    // Emptied before the search, so the user ends with nothing when nobody holds an item to take.
    hand_over(u, 0);
    u.protection_timer = static_cast<uint16_t>(roster->fantel_rules->invisibility_ticks);
    const uint32_t count = orvane_gp_roster_count(roster);
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t v = roster->standings[k];
        orvane_gp_racer& victim = roster->racers[v];
        // Walks from first place down and takes one item at most. Codes below 3 are passed over,
        // which includes the empty slot, and so is the user itself.
        if (v == racer || victim.item_slot.item < 3) continue;
        // A golden mushroom in use is handed over fresh.
        const uint16_t code = victim.item_slot.item == ORVANE_GP_ITEM_GOLDEN_IN_USE
                                  ? static_cast<uint16_t>(ORVANE_GP_ITEM_GOLDEN_MUSHROOM)
                                  : victim.item_slot.item;
        if (v == roster->hud_racer) orvane_gp_item_hud_transition(&roster->item_hud, code, 2);
        hand_over(u, code);
        hand_over(victim, 0);
        ++roster->fantel_thefts;
        break;
    }
    // Runs after the theft because it reads the user's new slot, which is the stolen code or 0.
    if (racer == roster->hud_racer)
        orvane_gp_item_hud_transition(&roster->item_hud, ORVANE_GP_ITEM_FANTEL, u.item_slot.item);
    if (slot >= 0) start_ghost(roster, slot, roster->standings[0]);
    ++roster->fantel_uses;
    ++roster->item_counters[ORVANE_GP_COUNTER_ITEM_SEQUENCE];
    return ORVANE_GP_ROSTER_OK;
}

int orvane_gp_race_roster_haunt(orvane_gp_race_roster* roster, uint8_t racer) {
    if (!valid(roster, racer)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const int slot = free_slot(roster);
    if (slot < 0) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    start_ghost(roster, slot, racer);
    return ORVANE_GP_ROSTER_OK;
}

int orvane_gp_race_roster_tick_fantel_attacks(orvane_gp_race_roster* roster, const int32_t* sine, uint64_t count) {
    if (roster == nullptr || sine == nullptr || count < 1024) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const uint32_t racers = orvane_gp_roster_count(roster);
    for (orvane_fantel_attack& ghost : roster->fantel_attacks) {
        if (!ghost.active) continue;
        if (ghost.victim >= racers) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
        orvane_gp_racer& r = roster->racers[ghost.victim];
        // The ghost works on a copy of the racer. Only the haunt timer is copied back, so changes
        // to any other field of the view would be lost.
        orvane_fantel_victim view{r.position_x_q16,
                                  r.position_y_q16,
                                  r.position_z_q16,
                                  r.motion_component_x,
                                  r.motion_component_y,
                                  static_cast<int16_t>(r.star_timer),
                                  r.heading,
                                  static_cast<int16_t>(r.haunt_timer)};
        if (orvane_fantel_attack_tick(&ghost, &view, sine, count, roster->fantel_rules) != 1)
            return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
        r.haunt_timer = static_cast<uint16_t>(view.haunt_timer);
    }
    return ORVANE_GP_ROSTER_OK;
}

// A star ends the haunting at once, and so does a strong spin above 255 for a player. A player's
// timer does not run down by itself here: 25 takes three presses, going to 15, 5 and 0. The clamp
// keeps the unsigned timer from wrapping below zero.
int orvane_gp_race_roster_tick_fantel_timers(orvane_gp_race_roster* roster, uint8_t racer, uint8_t press) {
    if (!valid(roster, racer)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_racer& r = roster->racers[racer];
    if (r.haunt_timer == 0) return ORVANE_GP_ROSTER_OK;
    if (r.star_timer != 0)
        r.haunt_timer = 0;
    else if (!r.local_player)
        --r.haunt_timer;
    else if (r.strong_spin_rate > 255)
        r.haunt_timer = 0;
    else if (press)
        r.haunt_timer = static_cast<uint16_t>(r.haunt_timer > 10 ? r.haunt_timer - 10 : 0);
    return ORVANE_GP_ROSTER_OK;
}
