/*
 * Spends mushrooms and the reserved item from a racer's item slot and runs down the boosts that
 * result. A use looks up what the slot's item does, leaves in the slot whatever remains of it and
 * hands the boost to the pool shared by the whole roster; the tick later walks that pool for one
 * owner. The two meet in boost_word, which a first golden use sets at once and each tick rebuilds
 * from the golden actors still running.
 */
#include "gp2d/gp_mushroom.h"

#include "gp2d/gp_item_motion.h"
#include "gp2d/gp_item_pool.h"

using namespace gp_item_motion;

namespace {

constexpr uint32_t kMushroom = 0x8048294;
constexpr uint32_t kGoldenFirst = 0x80482B8;
constexpr uint32_t kGoldenInUse = 0x80482E0;
constexpr uint32_t kTriple = 0x8048340;
constexpr uint32_t kTwoLeft = 0x8048370;
constexpr uint32_t kReserved = 0x8048134;
constexpr uint16_t kBoostMark = 0x8000;

bool valid(const orvane_gp_race_roster* roster, uint8_t racer) {
    return roster != nullptr && racer < orvane_gp_roster_count(roster);
}

// The button newly pressed, no blocked use, no throw lock, no shell in hand.
bool may_use(const orvane_gp_racer& r) {
    return (r.control_word & kItemPressed) != 0 &&
           (r.flags & (ORVANE_GP_RACER_BOMB_WENT_OFF | ORVANE_GP_RACER_THROW_LOCK)) == 0 && r.held_shell_count == 0;
}

}  // namespace

int orvane_gp_race_roster_use_mushroom(orvane_gp_race_roster* roster, uint8_t racer) {
    if (!valid(roster, racer)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_racer& r = roster->racers[racer];
    const orvane_mushroom_rules* rules = r.boost_rules;
    if (orvane_mushroom_rules_valid(rules) != 1) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_item_use_step step{};
    if (orvane_gp_item_use_dispatch(r.item_slot.item, &step) != 1) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    const uint32_t routine = step.first_routine;
    if (routine != kMushroom && routine != kGoldenFirst && routine != kGoldenInUse && routine != kTriple &&
        routine != kTwoLeft)
        return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    // This is the last test; it has to stay above the slot change, because a refusal must leave
    // the racer as it was.
    if (!may_use(r)) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    orvane_gp_item_slot& slot = r.item_slot;
    // Mode 1 empties the slot and mode 2 puts the follow-up code in it. With any other mode the
    // item stays.
    if (step.use_mode == 1)
        slot.item = 0;
    else if (step.use_mode == 2)
        slot.item = step.follow_up;
    // Copies the item that remains, not the one just spent, so it must come after the mode is
    // applied.
    slot.settled = slot.item;
    slot.shown = 0;
    slot.spinning = 0;
    r.item_requests |= kBoostMark;
    uint16_t ticks = 0;
    // Only the single mushroom and the first golden use carry a duration; the other three routines
    // pass 0 ticks.
    if (routine == kMushroom) ticks = rules->single_actor_ticks;
    if (routine == kGoldenFirst) {
        ticks = rules->golden_actor_ticks;
        r.boost_word = ticks;
    }
    orvane_gp_item_pool_construct_mushroom(roster, racer, ticks, routine == kGoldenFirst ? 1 : 0);
    // Golden and triple are counted on their first use alone, while the player counter below rises
    // with every use by a local player.
    if (routine == kGoldenFirst) ++roster->item_counters[ORVANE_GP_COUNTER_GOLDEN_MUSHROOMS];
    if (routine == kTriple) ++roster->item_counters[ORVANE_GP_COUNTER_TRIPLE_MUSHROOMS];
    if (r.local_player) ++roster->item_counters[ORVANE_GP_COUNTER_PLAYER_MUSHROOMS];
    return ORVANE_GP_ROSTER_OK;
}

int orvane_gp_race_roster_use_reserved_item(orvane_gp_race_roster* roster, uint8_t racer) {
    if (!valid(roster, racer)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_racer& r = roster->racers[racer];
    orvane_gp_item_use_step step{};
    if (orvane_gp_item_use_dispatch(r.item_slot.item, &step) != 1 || step.first_routine != kReserved || !may_use(r))
        return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    orvane_gp_item_pool_reserve(roster);
    const uint32_t stamp = ++roster->item_counters[ORVANE_GP_COUNTER_ITEM_SEQUENCE];
    for (orvane_gp_boost_actor& b : roster->boost_actors) {
        if (b.active) continue;
        // The tick skips actors whose ticks_left is 0, so this one is never counted down.
        b = orvane_gp_boost_actor{stamp, 0, 0, racer, 0, 1};
        break;
    }
    ++roster->item_counters[r.local_player ? ORVANE_GP_COUNTER_PLAYER_RESERVED : ORVANE_GP_COUNTER_CPU_RESERVED];
    clear_slot_hand(r.item_slot);
    return ORVANE_GP_ROSTER_OK;
}

int orvane_gp_race_roster_tick_mushroom_actors(orvane_gp_race_roster* roster, uint8_t racer) {
    if (!valid(roster, racer)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_racer& r = roster->racers[racer];
    // Rebuilt from zero, so it ends as the longest golden time left, or 0 without one. A golden
    // actor with 3 ticks left gives 2, 1 and then 0.
    r.boost_word = 0;
    for (orvane_gp_boost_actor& b : roster->boost_actors) {
        if (!b.active || b.owner != racer || b.ticks_left == 0) continue;
        --b.ticks_left;
        if (b.ticks_left == 0) {
            b.active = 0;
            b.state = 0;
            // The golden item ends with its actor: the slot is cleared whatever it holds by then,
            // and the roulette value is carried over.
            if (b.golden) r.item_slot = orvane_gp_item_slot{r.item_slot.roulette, 0, 0, 0, 0, 0, 0, 0, 0};
        } else if (b.golden && b.ticks_left > r.boost_word) {
            r.boost_word = b.ticks_left;
        }
    }
    return ORVANE_GP_ROSTER_OK;
}
