/*
 * Decides when a CPU racer uses its item, and carries that use out. The roster entry point filters
 * by mode, cooldown, clock and lap, then hands the racer to the Battle search, to the shell and
 * banana decision, or straight to activation. Before a use, the script hook may veto or swap the
 * item, so the slot can briefly carry a substitute that is put back on refusal. A thrown item
 * takes two phases: one call deploys it and starts a countdown in held_shell_word, and later calls
 * count down and then write the release direction into the low bits of held_shell_state.
 */
#include "gp2d/gp_cpu_items.h"

#include "gp2d/gp_banana.h"
#include "gp2d/gp_fantel.h"
#include "gp2d/gp_item_pool.h"
#include "gp2d/gp_mushroom.h"
#include "gp2d/gp_red_shell.h"
#include "gp2d/gp_roster_items.h"
#include "race2d/vector_effects.h"

namespace {

// Bit of control_word that stands for the item button.
constexpr uint16_t kItemPressed = 0x80;
// Calls of cpu_projectile_decision that a freshly deployed shell or banana waits before its
// release is decided.
constexpr uint16_t kHoldCooldown = 48;
constexpr uint32_t kCpuReds = 0;  // words of item_counters_b
constexpr uint32_t kCpuNettiks = 1;

// The whole slot emptied; the roulette rules stay.
void empty_slot(orvane_gp_item_slot& slot) {
    // The pointer is saved first because the assignment below clears the whole slot.
    const orvane_gp_roulette_rules* roulette = slot.roulette;
    slot = orvane_gp_item_slot{};
    slot.roulette = roulette;
}

bool battle(const orvane_gp_race_roster* r) { return (r->mode & ORVANE_GP_MODE_BATTLE) != 0; }
bool human(const orvane_gp_racer& r) { return (r.flags & ORVANE_GP_RACER_HUMAN) != 0; }
// The triple codes do not count as projectiles here, so callers have to deal with them separately.
bool projectile(uint16_t code) {
    return code == ORVANE_GP_ITEM_GREEN_SHELL || code == ORVANE_GP_ITEM_RED_SHELL ||
           code == ORVANE_GP_ITEM_NETTIK_SHELL || code == ORVANE_GP_ITEM_BANANA;
}

// Intent bits from a release code: bit 0 = code bit 1, bit 1 = code bit 0.
void set_intent(orvane_gp_racer& r, uint8_t code) {
    // In held_shell_state bit 0 means keep holding and bit 1 means backward, so code 0 releases
    // forward, 1 releases backward, 2 holds and 3 holds with the backward bit set. The upper six
    // bits are kept: state 0x84 with code 2 becomes 0x85.
    r.held_shell_state = static_cast<uint8_t>((r.held_shell_state & ~3u) | ((code >> 1) & 1) | ((code & 1) << 1));
}

// Who stands around a racer in the standings.
struct neighbours {
    // ahead and behind are racer indices, not ranks, and stay -1 at either end of the field; rank
    // 0 is the leader.
    uint32_t count = 0;
    uint32_t rank = 0;
    int ahead = -1;
    int behind = -1;
    uint8_t leader = 0;
};

// rank_slot holds twice the rank, so rank_slot 6 means rank 3, with standings[2] ahead and
// standings[4] behind. A rank outside the field, or a standings entry that is repeated or above 7,
// gives false and leaves *out untouched.
bool look_around(const orvane_gp_race_roster* roster, uint8_t racer, neighbours* out) {
    const uint32_t count = orvane_gp_roster_count(roster);
    const uint32_t rank = roster->racers[racer].rank_slot / 2u;
    if (rank >= count) return false;
    bool seen[ORVANE_GP_RACERS] = {};
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t s = roster->standings[k];
        if (s > 7 || seen[s]) return false;
        seen[s] = true;
    }
    out->count = count;
    out->rank = rank;
    out->ahead = rank > 0 ? roster->standings[rank - 1] : -1;
    out->behind = rank + 1 < count ? roster->standings[rank + 1] : -1;
    out->leader = roster->standings[0];
    return true;
}

// The AI level lead over the racer ahead (or, for the leader, behind) beats the threshold.
bool outclasses(const orvane_gp_race_roster* roster, uint8_t racer, const neighbours& n, int32_t leader_threshold,
                int32_t threshold) {
    const int other = n.rank == 0 ? n.behind : n.ahead;
    if (other < 0) return false;
    // The levels are compared as signed 16-bit values, and the lead must be strictly greater than
    // the threshold. With threshold 1, level 4 outclasses level 2 but not level 3.
    const int32_t diff = static_cast<int16_t>(roster->racers[racer].ai_level) -
                         static_cast<int16_t>(roster->racers[other].ai_level);
    return diff > (n.rank == 0 ? leader_threshold : threshold);
}

// A human leader lets the last racer or a strong one use its item.
bool human_leader_allows(const orvane_gp_race_roster* roster, uint8_t racer, const neighbours& n) {
    return human(roster->racers[n.leader]) &&
           (n.rank + 1 == n.count || static_cast<int16_t>(roster->racers[racer].ai_level) >= 3);
}

// Walks from the leader down to the place just before the racer, so the leader itself gets false.
bool any_human_ahead(const orvane_gp_race_roster* roster, const neighbours& n) {
    for (uint32_t k = 0; k < n.rank; ++k)
        if (human(roster->racers[roster->standings[k]])) return true;
    return false;
}

const uint8_t* release_table(orvane_gp_race_roster* roster, uint16_t code) {
    if (code == ORVANE_GP_ITEM_GREEN_SHELL) return roster->green_release_table;
    if (code == ORVANE_GP_ITEM_RED_SHELL || code == ORVANE_GP_ITEM_NETTIK_SHELL) return roster->red_release_table;
    return roster->banana_release_table;
}

// A higher level means a shorter wait; levels above 2 share the last entry, which keeps the index
// inside the table.
uint16_t cooldown_for(uint8_t level) {
    static constexpr uint16_t kCooldown[3] = {510, 270, 150};
    return kCooldown[level > 2 ? 2 : level];
}

// A shell blocks a new one only while its held actor is active in states 0 to 2, whereas a banana
// blocks in whatever state it is active.
bool held_busy(const orvane_gp_racer& r, uint16_t code) {
    if (code == ORVANE_GP_ITEM_GREEN_SHELL) return r.held_green_shell.active && r.held_green_shell.state < 3;
    if (code == ORVANE_GP_ITEM_RED_SHELL || code == ORVANE_GP_ITEM_NETTIK_SHELL)
        return r.held_red_shell.active && r.held_red_shell.state < 3;
    return r.held_banana.active != 0;
}

// Runs one use with the item button pressed for the call only.
template <class Use>
int pressed(orvane_gp_racer& r, Use use) {
    // The whole word is put back, so a change the use itself makes to control_word is dropped too.
    const uint16_t kept = r.control_word;
    r.control_word |= kItemPressed;
    const int status = use();
    r.control_word = kept;
    return status;
}

// The Battle use of a code; the shell and banana uses need no press from a CPU racer.
int battle_use(orvane_gp_race_roster* roster, uint8_t racer, uint16_t code, const int32_t* sine, uint64_t count) {
    orvane_gp_racer& r = roster->racers[racer];
    int status;
    // Counters move only when the use returns 0, and a triple counts once, like a single. The
    // Nettik shell shares the red shell's use but has its own counter.
    switch (code) {
        case ORVANE_GP_ITEM_GREEN_SHELL:
        case ORVANE_GP_ITEM_TRIPLE_GREEN:
            status = orvane_gp_race_roster_use_green_shell(roster, racer, sine, count);
            if (status == 0) ++roster->cpu_greens;
            return status;
        case ORVANE_GP_ITEM_RED_SHELL:
        case ORVANE_GP_ITEM_TRIPLE_RED:
        case ORVANE_GP_ITEM_NETTIK_SHELL:
            status = orvane_gp_race_roster_use_red_shell(roster, racer, sine, count);
            if (status == 0) ++roster->item_counters_b[code == ORVANE_GP_ITEM_NETTIK_SHELL ? kCpuNettiks : kCpuReds];
            return status;
        case ORVANE_GP_ITEM_BANANA:
            status = orvane_gp_race_roster_use_banana(roster, racer, sine, count);
            if (status == 0) ++roster->item_counters[ORVANE_GP_COUNTER_CPU_BANANAS];
            return status;
        case ORVANE_GP_ITEM_RESERVED:
            return pressed(r, [&] { return orvane_gp_race_roster_use_reserved_item(roster, racer); });
        case ORVANE_GP_ITEM_STAR:
            status = orvane_gp_race_roster_use_star(roster, racer);
            if (status == 0) ++roster->item_counters[ORVANE_GP_COUNTER_CPU_STARS];
            return status;
        case ORVANE_GP_ITEM_FANTEL:
            return orvane_gp_race_roster_use_fantel(roster, racer);
        case ORVANE_GP_ITEM_LIGHTNING:
            return orvane_gp_race_roster_use_lightning(roster, racer);
        default:
            // Every code not listed above is used as a mushroom, which needs the button press.
            status = pressed(r, [&] { return orvane_gp_race_roster_use_mushroom(roster, racer); });
            if (status == 0) ++roster->item_counters[ORVANE_GP_COUNTER_CPU_MUSHROOMS];
            return status;
    }
}

// True while the racer has a shell or banana in hand or orbiting.
bool battle_holding(const orvane_gp_race_roster* roster, uint8_t racer) {
    // A nonzero held word settles it; otherwise both shell pools are searched for an active shell
    // this racer owns in one of the two states tested for its kind.
    if (roster->racers[racer].held_count_word != 0) return true;
    for (uint32_t i = 0; i < ORVANE_GP_POOL_INDICES; ++i) {
        const orvane_gp_green_shell* g = orvane_gp_green_actor(roster, i);
        if (g->active && orvane_gp_green_actor_owner(roster, i) == racer && (g->state == 7 || g->state == 8)) return true;
        const orvane_gp_red_shell* s = orvane_gp_red_actor(roster, i);
        if (s->active && orvane_gp_red_actor_owner(roster, i) == racer && (s->state == 12 || s->state == 13)) return true;
    }
    return false;
}

}  // namespace

// Returns the item to use: the given one when there is no hook or its answer is unsuitable, the
// script's replacement, or 0. Callers treat 0 as a veto and use nothing.
uint16_t cpu_script_item(const orvane_gp_race_roster* roster, uint8_t racer, uint16_t item) {
    if (roster == nullptr) return item;
    const orvane_script_race_hooks* hooks = roster->script_hooks;
    if (hooks == nullptr || hooks->item_use == nullptr) return item;
    const uint16_t result = hooks->item_use(hooks->context, racer, item);
    // Tested before the item flags so that a veto of 0 passes through instead of being turned back
    // into the original item.
    if (result == 0 || result == item) return result;
    if (!orvane_item_has(result, ORVANE_ITEM_2D_ODDS)) return item;
    // Outside Battle a script may swap in only the single items a CPU racer fires or uses.
    if (!battle(roster) && !projectile(result) && result != ORVANE_GP_ITEM_MUSHROOM && result != ORVANE_GP_ITEM_STAR &&
        result != ORVANE_GP_ITEM_FANTEL && result != ORVANE_GP_ITEM_LIGHTNING)
        return item;
    return result;
}

// Uses item c for the racer, where a is the slot's item before a possible swap by the script. On
// success the roster's cooldown starts; on refusal a swapped slot gets a back.
int cpu_activate(orvane_gp_race_roster* roster, uint8_t racer, uint16_t a, uint16_t c, const int32_t* sine,
                 uint64_t count) {
    if (roster == nullptr || racer >= orvane_gp_roster_count(roster)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_racer& r = roster->racers[racer];
    // The use calls take no item code, so a substitute is written into the slot before them.
    if (c != a) r.item_slot.item = c;
    int status = ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    switch (c) {
        case ORVANE_GP_ITEM_GREEN_SHELL:
        case ORVANE_GP_ITEM_RED_SHELL:
        case ORVANE_GP_ITEM_NETTIK_SHELL:
        case ORVANE_GP_ITEM_BANANA:
            // Leaves status at ineligible, so a busy held actor goes through the refusal handling
            // at the end.
            if (held_busy(r, c)) break;
            set_intent(r, 2);  // keep holding, forward later
            r.held_shell_word = kHoldCooldown;
            if (c == ORVANE_GP_ITEM_GREEN_SHELL) {
                status = orvane_gp_race_roster_use_green_shell(roster, racer, sine, count);
                if (status == 0) ++roster->cpu_greens;
            } else if (c == ORVANE_GP_ITEM_BANANA) {
                status = orvane_gp_race_roster_use_banana(roster, racer, sine, count);
                if (status == 0) ++roster->item_counters[ORVANE_GP_COUNTER_CPU_BANANAS];
            } else {
                status = orvane_gp_race_roster_use_red_shell(roster, racer, sine, count);
                if (status == 0) ++roster->item_counters_b[c == ORVANE_GP_ITEM_NETTIK_SHELL ? kCpuNettiks : kCpuReds];
            }
            break;
        case ORVANE_GP_ITEM_STAR:
            status = orvane_gp_race_roster_use_star(roster, racer);
            if (status == 0) ++roster->item_counters[ORVANE_GP_COUNTER_CPU_STARS];
            break;
        case ORVANE_GP_ITEM_FANTEL:
            status = orvane_gp_race_roster_use_fantel(roster, racer);
            // A slot that still reads Fantel after a successful use is left alone; otherwise it is
            // emptied and keeps its roulette rules.
            if (status == 0 && r.item_slot.item != ORVANE_GP_ITEM_FANTEL) empty_slot(r.item_slot);
            break;
        case ORVANE_GP_ITEM_LIGHTNING:
            status = orvane_gp_race_roster_use_lightning(roster, racer);
            break;
        default: {
            // The mushroom actor is built directly rather than through the mushroom use, so the
            // request bit, the emptied slot and the counter are all handled here. The rules are
            // checked first because the actor's lifetime is read from them.
            const orvane_mushroom_rules* rules = r.boost_rules;
            if (orvane_mushroom_rules_valid(rules) != 1) {
                // This return skips the shared rollback below, so the swap is undone here.
                if (c != a) r.item_slot.item = a;
                return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
            }
            orvane_gp_item_pool_construct_mushroom(roster, racer, rules->single_actor_ticks, 0);
            r.item_requests |= 0x8000;
            empty_slot(r.item_slot);
            ++roster->item_counters[ORVANE_GP_COUNTER_CPU_MUSHROOMS];
            status = ORVANE_GP_ROSTER_OK;
            break;
        }
    }
    if (status == ORVANE_GP_ROSTER_OK) {
        // The cooldown belongs to the roster, not the racer: one CPU racer's use keeps the others
        // from starting a new one through the race path until it reaches 0.
        roster->cpu_item_cooldown = cooldown_for(roster->cpu_item_level);
        return ORVANE_GP_ROSTER_OK;
    }
    if (status != ORVANE_GP_ROSTER_ITEM_INELIGIBLE) return status;
    // A refused substitute counts as success for the caller; the original item returns to the slot
    // and no cooldown starts, so the racer can try again at its next turn.
    if (c != a) {
        r.item_slot.item = a;
        return ORVANE_GP_ROSTER_OK;
    }
    // A shell or banana refused while its held actor is busy is no failure; any other refusal is.
    return projectile(c) ? ORVANE_GP_ROSTER_OK : ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
}

// With a projectile in held_count_word this counts down and then picks a release code, which only
// changes the intent bits. Without one it arms the hold and countdown and, if the situation
// allows, deploys the slot's item through cpu_activate.
int cpu_projectile_decision(orvane_gp_race_roster* roster, uint8_t racer, uint16_t route_cells, const int32_t* sine,
                            uint64_t count) {
    if (roster == nullptr || racer >= orvane_gp_roster_count(roster)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_racer& r = roster->racers[racer];
    const uint16_t e = r.held_count_word != 0 ? r.held_count_word : r.item_slot.item;
    neighbours n;
    if (!look_around(roster, racer, &n)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    // rank_slot 11 or less means ranks 0 to 5, so from rank 6 down a human ahead is not considered
    // here. A human behind counts at every rank.
    const bool human_ahead_near = n.ahead >= 0 && r.rank_slot <= 11 && human(roster->racers[n.ahead]);
    const bool human_behind = n.behind >= 0 && human(roster->racers[n.behind]);
    if (projectile(r.held_count_word)) {
        // The intent set at deployment stays in force until the countdown reaches 0.
        if (r.held_shell_word != 0) {
            --r.held_shell_word;
            return ORVANE_GP_ROSTER_OK;
        }
        uint8_t code;
        if (human_ahead_near || human_behind) {
            // A human ahead takes precedence over one behind. The pair is ordered by standing, so
            // the gap is normally zero or positive.
            const orvane_gp_racer& front = human_ahead_near ? roster->racers[n.ahead] : r;
            const orvane_gp_racer& back = human_ahead_near ? r : roster->racers[n.behind];
            // Distance in track cells, with laps taken modulo 8 after adding one, so a lap value
            // of 255 becomes 0, just below lap 0. With 200 route cells, lap 2 cell 5 against lap 1
            // cell 190 gives 200 - 185 = 15.
            const int64_t gap = (static_cast<int64_t>((front.lap + 1) % 8) - (back.lap + 1) % 8) * route_cells +
                                (static_cast<int64_t>(front.track_cell) - back.track_cell);
            // When the cells contradict the standings the intent is left as it was, and the next
            // call decides again.
            if (gap < 0) return ORVANE_GP_ROSTER_OK;
            const uint8_t* table = release_table(roster, e);
            // Entry 8 marks the table as filled in; entries 0 to 7 are the release codes.
            if (!table[8]) return ORVANE_GP_ROSTER_UNSUPPORTED_COURSE;
            // Entries 0 to 3 serve a human ahead and 4 to 7 one behind, indexed by the gap capped
            // at 3. A gap of 5 to a human behind reads entry 7.
            code = table[(human_ahead_near ? 0 : 4) + (gap < 3 ? gap : 3)];
            if (code > 3) code = 1;
        } else if (outclasses(roster, racer, n, 2, 1)) {
            // The leader releases backward at the racer behind; everyone else releases forward at
            // the one ahead.
            code = n.rank == 0 ? 1 : 0;
        } else if (!human_leader_allows(roster, racer, n)) {
            const bool red = e == ORVANE_GP_ITEM_RED_SHELL || e == ORVANE_GP_ITEM_NETTIK_SHELL;
            // Both results keep holding. The leader, and a red or Nettik shell at rank 6 or lower,
            // hold with the backward bit; the rest hold forward if a human is somewhere ahead and
            // backward if not.
            code = (r.rank_slot < 2 || (red && r.rank_slot >= 12)) ? 3 : (any_human_ahead(roster, n) ? 2 : 3);
        } else {
            code = e == ORVANE_GP_ITEM_GREEN_SHELL ? 0 : 1;
        }
        set_intent(r, code);
        return ORVANE_GP_ROSTER_OK;
    }
    // Nothing is held yet. The hold intent and countdown are set even if the checks below decide
    // against a use.
    set_intent(r, 2);
    r.held_shell_word = kHoldCooldown;
    const bool use = human_ahead_near || human_behind || outclasses(roster, racer, n, 2, 1) ||
                     human_leader_allows(roster, racer, n);
    if (!use || held_busy(r, e)) return ORVANE_GP_ROSTER_OK;
    // Read from the slot again because the caller may just have turned a triple red into a banana.
    const uint16_t a = r.item_slot.item;
    const uint16_t c = cpu_script_item(roster, racer, a);
    if (c == 0) return ORVANE_GP_ROSTER_OK;
    return cpu_activate(roster, racer, a, c, sine, count);
}

// The Battle decision ignores the standings. A racer that holds something looks for targets in
// front and behind and releases; one that does not may deploy its slot's item once per period.
int battle_cpu_item(orvane_gp_race_roster* roster, uint8_t racer, const int32_t* sine, uint64_t count) {
    if (roster == nullptr || racer >= orvane_gp_roster_count(roster)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const uint16_t radius = roster->battle_search_radius;
    const uint16_t window = roster->battle_angle_window;
    const uint16_t period = roster->battle_item_period;
    // Values outside these ranges are refused, which also rules out a zero period before the
    // modulo below.
    if (radius < 16 || radius > 256 || window < 1 || window > 0x4000 || period < 1 || period > 600)
        return ORVANE_GP_ROSTER_UNSUPPORTED_COURSE;
    orvane_gp_racer& r = roster->racers[racer];
    if (r.balloons == 0 || r.hop_mode > 1 || (r.flags & (ORVANE_GP_RACER_BOMB_WENT_OFF | ORVANE_GP_RACER_FINISHED)) != 0)
        return ORVANE_GP_ROSTER_OK;
    // Clears the press left by an earlier release, so one release presses the button for a single
    // decision.
    r.control_word &= static_cast<uint16_t>(~kItemPressed);
    if (battle_holding(roster, racer)) {
        bool front = false;
        bool behind = false;
        const uint32_t racers = orvane_gp_roster_count(roster);
        const int64_t r2 = static_cast<int64_t>(radius) * radius;
        for (uint32_t k = 0; k < racers; ++k) {
            if (k == racer) continue;
            const orvane_gp_racer& t = roster->racers[k];
            // Racers without balloons, off the ground or under protection are not targets.
            if (t.balloons == 0 || t.hop_mode > 1 || t.position_z_q16 != 0 || (t.status_word & 0x8000) != 0 ||
                t.protection_timer != 0)
                continue;
            const int32_t dx = t.position_x_q16 / 65536 - r.position_x_q16 / 65536;
            const int32_t dy = t.position_y_q16 / 65536 - r.position_y_q16 / 65536;
            // The box test rejects distant racers cheaply and the squared distance then cuts the
            // corners. With radius 100, an offset of 80 by 70 passes the box but fails the circle,
            // as 11300 exceeds 10000.
            if (dx < -radius || dx > radius || dy < -radius || dy > radius ||
                static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy > r2)
                continue;
            uint16_t direction = 0;
            if (orvane_driver_vector_effect_source_angle(dx, dy, &direction) != 0) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
            // A full turn is 0x10000, so the subtraction wraps and the fold below yields the
            // smaller angle, 0 to 0x8000. Direction 0xF000 with heading 0x1000 gives 0xE000,
            // folded to 0x2000.
            uint16_t w = static_cast<uint16_t>(direction - r.heading);
            if (w > 0x8000) w = static_cast<uint16_t>(0x10000 - w);
            if (w <= window) front = true;
            // Mirrors the front window around the opposite direction: a window of 0x1000 accepts
            // 0x7000 and above as behind.
            if (w >= 0x8000 - window) behind = true;
        }
        // Holding is the default; only the release branch below clears this bit.
        r.held_shell_state |= 1;
        if (r.held_shell_word != 0) {
            --r.held_shell_word;
            return ORVANE_GP_ROSTER_OK;
        }
        const uint16_t held = r.held_count_word;
        // Only a single green shell or banana may be released at a target behind; anything else
        // waits for one in front.
        const bool single = held == ORVANE_GP_ITEM_GREEN_SHELL || held == ORVANE_GP_ITEM_BANANA;
        if (front || (single && behind)) {
            // A banana goes backward whenever a target is behind, even with another in front,
            // while a green shell does so only when nobody is in front.
            const bool backward =
                (held == ORVANE_GP_ITEM_BANANA && behind) || (held == ORVANE_GP_ITEM_GREEN_SHELL && !front);
            r.held_shell_state = static_cast<uint8_t>((r.held_shell_state & ~3u) | (backward ? 2u : 0u));
            // Restarts the wait, so that a racer still holding something after this release pauses
            // a full period before the next.
            r.held_shell_word = period;
            r.control_word |= kItemPressed;
        }
        return ORVANE_GP_ROSTER_OK;
    }
    const uint16_t a = r.item_slot.item;
    if (a <= 1 || r.item_slot.spinning) return ORVANE_GP_ROSTER_OK;
    // Staggers the racers over the period. With a period of 60, racer 0 acts when the clock modulo
    // 60 is 0 and racer 3 when it is 21.
    if (roster->cpu_item_clock % period != (racer * 7u) % period) return ORVANE_GP_ROSTER_OK;
    set_intent(r, 2);
    // The countdown is armed before the use, so a deployed item is held for a full period before
    // its first release.
    r.held_shell_word = period;
    const uint16_t c = cpu_script_item(roster, racer, a);
    if (c == 0) return ORVANE_GP_ROSTER_OK;
    // An item code a 2D slot cannot hold is not of this race; the slot values below the codes are
    // used as the mushroom is.
    if (c >= ORVANE_ITEM_CODE_FIRST && !orvane_item_has(c, ORVANE_ITEM_2D_HELD))
        return ORVANE_GP_ROSTER_UNSUPPORTED_COURSE;
    if (c != a) r.item_slot.item = c;
    const int status = battle_use(roster, racer, c, sine, count);
    // A refusal is no error in Battle: the original item goes back and the racer tries again at
    // its next turn.
    if (status == ORVANE_GP_ROSTER_ITEM_INELIGIBLE) {
        if (c != a) r.item_slot.item = a;
        return ORVANE_GP_ROSTER_OK;
    }
    return status;
}

// Entry point for one CPU racer's item decision. Returns OK whenever there is simply nothing to
// do, and an error only for bad arguments or a failure further down.
int orvane_gp_race_roster_use_cpu_item(orvane_gp_race_roster* roster, uint8_t racer, uint16_t route_cells,
                                       uint8_t lap_count, const int32_t* sine, uint64_t count) {
    // A lap count of 0 is accepted only in Battle. The level limit also keeps the clock shift
    // below within 256, 128 and 64.
    if (roster == nullptr || route_cells == 0 || racer >= orvane_gp_roster_count(roster) ||
        (lap_count == 0 && !battle(roster)) || roster->cpu_item_level > 2)
        return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_racer& r = roster->racers[racer];
    if (!roster->cpu_items_enabled || r.local_player || (r.flags & ORVANE_GP_RACER_BOMB_WENT_OFF) != 0 ||
        (roster->mode & 1) != 0)
        return ORVANE_GP_ROSTER_OK;
    // A Battle roster whose period is 0 carries on with the race rules below.
    if (battle(roster) && roster->battle_item_period != 0) return battle_cpu_item(roster, racer, sine, count);
    uint16_t item = r.item_slot.item;
    if (item == 0) return ORVANE_GP_ROSTER_OK;
    // A projectile already in hand bypasses the cooldown, clock and lap gates, since its countdown
    // has to run on each call.
    if (projectile(r.held_count_word)) return cpu_projectile_decision(roster, racer, route_cells, sine, count);
    const bool usable = orvane_item_has(item, ORVANE_ITEM_2D_CPU_USE) != 0;
    if (!usable || (r.flags & ORVANE_GP_RACER_FINISHED) != 0 || roster->cpu_item_cooldown != 0)
        return ORVANE_GP_ROSTER_OK;
    // Gives each racer one clock value per cycle of 8 * f, a power of two, so the mask works as a
    // modulo. Racer 3 acts at 768 of 2048 on level 0 and at 192 of 512 on level 2.
    const uint32_t f = 256u >> roster->cpu_item_level;
    if ((roster->cpu_item_clock & (8 * f - 1)) != racer * f) return ORVANE_GP_ROSTER_OK;
    const uint32_t lap = r.lap & 0x7Fu;
    const uint32_t half = route_cells / 2u;
    // No new use in the first half of the first lap or the second half of the last. With 5 laps of
    // 200 cells, lap 0 is blocked up to cell 100 and lap 4 from cell 100 on.
    if (lap == 0 && r.track_cell <= half) return ORVANE_GP_ROSTER_OK;
    if (lap == lap_count - 1u && r.track_cell >= half) return ORVANE_GP_ROSTER_OK;
    if (projectile(item)) return cpu_projectile_decision(roster, racer, route_cells, sine, count);
    if (item == ORVANE_GP_ITEM_TRIPLE_RED) {
        // The slot is rewritten before the decision, so the racer keeps a banana even if nothing
        // is deployed now.
        r.item_slot.item = ORVANE_GP_ITEM_BANANA;
        return cpu_projectile_decision(roster, racer, route_cells, sine, count);
    }
    if (item == ORVANE_GP_ITEM_TRIPLE_GREEN) {
        // Three green shells are never thrown by a CPU racer: they strike as lightning.
        item = ORVANE_GP_ITEM_LIGHTNING;
        // The slot must agree with item, which cpu_activate receives as the original and would
        // restore after a refused swap.
        r.item_slot.item = item;
    }
    neighbours n;
    if (!look_around(roster, racer, &n)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    bool use = (n.behind >= 0 && human(roster->racers[n.behind])) || (n.ahead >= 0 && human(roster->racers[n.ahead]));
    // Fantel and lightning skip the level comparison; they need a human neighbour or the human
    // leader rule.
    if (!use && item != ORVANE_GP_ITEM_FANTEL && item != ORVANE_GP_ITEM_LIGHTNING)
        use = outclasses(roster, racer, n, 1, 1);
    if (!use) use = human_leader_allows(roster, racer, n);
    if (!use) return ORVANE_GP_ROSTER_OK;
    const uint16_t c = cpu_script_item(roster, racer, item);
    if (c == 0) return ORVANE_GP_ROSTER_OK;
    return cpu_activate(roster, racer, item, c, sine, count);
}
