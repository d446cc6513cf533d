/*
 * Keeps the clocks of the item effects on the racers and turns them into the values the kart
 * drives with. Activations, hits and lightning set clocks, advance lowers them by one tick, and
 * prepare_drive starts a requested boost and derives one racer's speed, size and control values
 * from what is left. Golden effects live in a table of grants shared by the racers; golden_left is
 * a cached copy of the racer's smallest grant, so code that changes the table must update it too.
 * Apart from prepare_drive_again, calls on an existing record first check it completely against
 * the rules.
 */
#include "race3d_state/item_status.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr uint32_t invalid = ORVANE_MESH_ITEM_STATUS_INVALID;
constexpr uint32_t refused = ORVANE_MESH_ITEM_STATUS_REFUSED;
// 1.0 in Q16 fixed point, the factor that changes nothing; 0xC000 would be three quarters.
constexpr uint32_t one = 0x10000;

uint32_t word(const orvane_mesh_item_rules& r, orvane_mesh_item_rule w) { return r.rules[w]; }

bool is_human(const orvane_mesh_item_status& s, uint32_t racer) { return (s.human_mask >> racer) & 1u; }

// The star's length depends on whether a human or a CPU drives. The same value is what an
// activation sets and the limit to which racer_valid holds star_left.
uint16_t star_ticks(const orvane_mesh_item_status& s, const orvane_mesh_item_rules& r, uint32_t racer) {
    return static_cast<uint16_t>(
        word(r, is_human(s, racer) ? ORVANE_MESH_ITEM_STAR_TICKS_PLAYER : ORVANE_MESH_ITEM_STAR_TICKS_CPU));
}

// The smallest ticks left among the racer's grants, 0 without one.
uint16_t golden_of(const orvane_mesh_item_status& s, uint32_t racer) {
    // 0 stands for "none found yet", which cannot clash with a grant in use because that has at
    // least 1 tick left. Grants of 300 and 120 ticks give 120.
    uint16_t least = 0;
    for (const orvane_mesh_item_golden_grant& g : s.golden_grants)
        if (g.ticks != 0 && g.racer == racer && (least == 0 || g.ticks < least)) least = g.ticks;
    return least;
}

// `golden` is golden_of(s, i), which the caller gathers for every racer in one pass.
bool racer_valid(const orvane_mesh_item_status& s, const orvane_mesh_item_rules& r, uint32_t i, uint16_t golden) {
    const orvane_mesh_item_racer_status& x = s.racers[i];
    // Two sources set shrink_left: lightning with the ticks of the rules, and an actor with
    // ACTOR_TICKS. The limit is the larger one, or a legal actor shrink would fail the check under
    // rules with a shorter lightning.
    const uint32_t shrink_cap = word(r, ORVANE_MESH_ITEM_SHRINK_TICKS) > ORVANE_MESH_ITEM_ACTOR_TICKS
                                    ? word(r, ORVANE_MESH_ITEM_SHRINK_TICKS)
                                    : ORVANE_MESH_ITEM_ACTOR_TICKS;
    // golden_left must equal the least grant exactly, while the other clocks have upper limits.
    // hold_left needs only to be nonnegative, since the haunt lock accepts an arbitrary positive
    // tick count.
    return x.golden_left == golden && x.boost_left <= word(r, ORVANE_MESH_ITEM_BOOST_TICKS) &&
           x.golden_left <= word(r, ORVANE_MESH_ITEM_GOLDEN_TICKS) && x.star_left <= star_ticks(s, r, i) &&
           x.shrink_left <= shrink_cap && x.spin_left <= word(r, ORVANE_MESH_ITEM_SPIN_TICKS) &&
           x.recover_left <= word(r, ORVANE_MESH_ITEM_RECOVER_TICKS) &&
           x.fantel_left <= word(r, ORVANE_MESH_ITEM_FANTEL_TICKS) && x.hold_left >= 0 &&
           x.bullet_left <= ORVANE_MESH_ITEM_BULLET_TICKS && x.ink_left <= ORVANE_MESH_ITEM_INK_TICKS &&
           x.boost_request <= 1;
}

// Grants go in runs of this many; most runs of a race are all free (every byte zero), which one
// test of a few wide words finds without looking at each grant.
constexpr uint32_t grant_run = 8;
// The loops step by whole runs, so a remainder would make the last run read past the table. The
// size of 4 makes a run 32 bytes, which free_run reads as four 8-byte words.
static_assert(ORVANE_MESH_ITEM_GOLDEN_GRANTS % grant_run == 0 && sizeof(orvane_mesh_item_golden_grant) == 4);

bool free_run(const orvane_mesh_item_golden_grant* run) {
    uint64_t any = 0;
    for (uint32_t i = 0; i < grant_run * 4; i += 8) {
        uint64_t w;
        // memcpy reads the bytes without needing 8-byte alignment and without breaking the
        // aliasing rules.
        std::memcpy(&w, reinterpret_cast<const unsigned char*>(run) + i, sizeof w);
        any |= w;
    }
    return any == 0;
}

// `in_use`, when given, counts the grants in use.
bool record_valid(const orvane_mesh_item_status* s, const orvane_mesh_item_rules* r, uint32_t* in_use = nullptr) {
    // The rules come checked (null when they were not valid).
    if (r == nullptr || s == nullptr || s->racer_count < 1 ||
        s->racer_count > ORVANE_MESH_ITEM_STATUS_RACERS || (s->human_mask >> s->racer_count) != 0)
        return false;
    // Every racer's least grant (golden_of) in the same pass, not one pass over the grants a racer.
    uint16_t least[ORVANE_MESH_ITEM_STATUS_RACERS] = {};
    uint32_t used = 0;
    for (uint32_t k = 0; k < ORVANE_MESH_ITEM_GOLDEN_GRANTS; k += grant_run) {
        // Skipping a free run loses no check: a grant with 0 ticks but a leftover racer has a
        // nonzero byte, so its run is not free and the loop below refuses it.
        if (free_run(s->golden_grants + k)) continue;
        for (uint32_t j = k; j < k + grant_run; ++j) {
            const orvane_mesh_item_golden_grant& g = s->golden_grants[j];
            if (g.ticks == 0) {
                if (g.racer != 0) return false;
                continue;
            }
            // The racer test has to come before least[g.racer], which would otherwise be indexed
            // with an unchecked number.
            if (g.racer >= s->racer_count || g.ticks > word(*r, ORVANE_MESH_ITEM_GOLDEN_TICKS)) return false;
            if (least[g.racer] == 0 || g.ticks < least[g.racer]) least[g.racer] = g.ticks;
            ++used;
        }
    }
    // Written before the racers are checked, so the count has a meaning only if the function
    // returns true.
    if (in_use != nullptr) *in_use = used;
    static constexpr orvane_mesh_item_racer_status idle{};
    for (uint32_t i = 0; i < ORVANE_MESH_ITEM_STATUS_RACERS; ++i) {
        // Places at or above racer_count must be zero in each byte; a clock left there fails the
        // whole record although no racer uses it.
        if (i < s->racer_count ? !racer_valid(*s, *r, i, least[i])
                               : std::memcmp(&s->racers[i], &idle, sizeof idle) != 0)
            return false;
    }
    return true;
}

// A bullet protects as a star does: hits, lightning and ink are turned away, and prepare_drive
// gives it the star's speed values.
bool protected_by_star(const orvane_mesh_item_racer_status& x) { return x.star_left != 0 || x.bullet_left != 0; }

// Damage and lightning impact; `lightning` skips the protection after a hit and Fantel.
uint32_t hit(orvane_mesh_item_status* status, const orvane_mesh_item_rules* rules, uint32_t racer, uint32_t hit,
             uint32_t* outcome, bool lightning) {
    // The return value tells whether the call was legal, outcome what became of the racer. A hit
    // of 0 is legal and comes out as IGNORED.
    if (!record_valid(status, rules) || racer >= status->racer_count || hit > 1 || outcome == nullptr) return invalid;
    // Nothing fails past the checks: the racer's own record is all the hit changes.
    orvane_mesh_item_racer_status& x = status->racers[racer];
    uint32_t result = ORVANE_MESH_ITEM_HIT_IGNORED;
    // The order of the tests decides the outcome: a racer with both a star and recovery left
    // reports BLOCKED, not IGNORED.
    if (hit == 0) {
        result = ORVANE_MESH_ITEM_HIT_IGNORED;
    } else if (protected_by_star(x)) {
        result = ORVANE_MESH_ITEM_HIT_BLOCKED;
    } else if (!lightning && (x.recover_left != 0 || x.fantel_left != 0)) {
        result = ORVANE_MESH_ITEM_HIT_IGNORED;
    } else {
        result = ORVANE_MESH_ITEM_HIT_DAMAGED;
        // Spin and recovery start together and run side by side. If the rules gave 60 and 150
        // ticks, ordinary hits would be ignored for 150 ticks, 90 of them after the spin. A
        // lightning impact in that time restarts both clocks.
        x.spin_left = static_cast<uint16_t>(word(*rules, ORVANE_MESH_ITEM_SPIN_TICKS));
        x.recover_left = static_cast<uint16_t>(word(*rules, ORVANE_MESH_ITEM_RECOVER_TICKS));
        // A running boost, a boost still waiting and a hold end with the hit; the shrink, ink and
        // golden clocks run on.
        x.boost_left = 0;
        x.boost_request = 0;
        x.hold_left = 0;
    }
    *outcome = result;
    return ORVANE_MESH_ITEM_STATUS_OK;
}

}  // namespace

// The zeroed record meets the record check by itself: the grants are free, the clocks stand at 0,
// and the places past racer_count are zero as record_valid demands.
uint32_t orvane_mesh_item_status_init(orvane_mesh_item_status* status, uint32_t racer_count, uint32_t human_mask) {
    if (status == nullptr || racer_count < 1 || racer_count > ORVANE_MESH_ITEM_STATUS_RACERS ||
        (human_mask >> racer_count) != 0)
        return invalid;
    *status = {};
    status->racer_count = static_cast<uint8_t>(racer_count);
    status->human_mask = static_cast<uint8_t>(human_mask);
    return ORVANE_MESH_ITEM_STATUS_OK;
}

int orvane_mesh_item_status_valid_checked(const orvane_mesh_item_status* status, const orvane_mesh_item_checked_rules* checked) {
    const orvane_mesh_item_rules* rules = checked != nullptr ? checked->rules : nullptr;
    return record_valid(status, rules) ? 1 : 0;
}

// Checks the rules on each call. A caller that uses the same rules many times can check them once
// and take the checked forms. Rules that fail leave a null pointer in checked, which the checked
// form refuses, so the result of the check is not read here.
int orvane_mesh_item_status_valid(const orvane_mesh_item_status* status, const orvane_mesh_item_rules* rules) {
    orvane_mesh_item_checked_rules checked{};
    orvane_mesh_item_rules_check(rules, &checked);
    return orvane_mesh_item_status_valid_checked(status, &checked);
}

uint32_t orvane_mesh_item_status_activate_checked(orvane_mesh_item_status* status, const orvane_mesh_item_checked_rules* checked,
                                                  uint32_t racer, uint32_t type) {
    const orvane_mesh_item_rules* rules = checked != nullptr ? checked->rules : nullptr;
    if (!record_valid(status, rules) || racer >= status->racer_count || type > ORVANE_MESH_ITEM_ACTIVATE_INK)
        return invalid;
    // The racer's record is written back only on success; a grant is taken only once nothing can refuse.
    orvane_mesh_item_status& s = *status;
    orvane_mesh_item_racer_status x = s.racers[racer];
    switch (type) {
        case ORVANE_MESH_ITEM_ACTIVATE_BOOST:
            // The boost is merely requested. prepare_drive starts boost_left on a step that allows
            // it and finds the racer not spinning.
            x.boost_request = 1;
            break;
        case ORVANE_MESH_ITEM_ACTIVATE_GOLDEN: {
            orvane_mesh_item_golden_grant* free = nullptr;
            for (orvane_mesh_item_golden_grant& g : s.golden_grants) {
                if (g.ticks == 0) {
                    free = &g;
                    break;
                }
            }
            // A full table has its own status, and nothing has been written by then.
            if (free == nullptr) return ORVANE_MESH_ITEM_STATUS_NO_GRANT;
            free->ticks = static_cast<uint16_t>(word(*rules, ORVANE_MESH_ITEM_GOLDEN_TICKS));
            free->racer = static_cast<uint8_t>(racer);
            // The new grant must already be in the table when the minimum is taken. It starts at
            // full length, so an older one decides: with 600 ticks per grant and 200 left on the
            // first, golden_left stays 200.
            x.golden_left = golden_of(s, racer);
            x.boost_request = 1;
            break;
        }
        case ORVANE_MESH_ITEM_ACTIVATE_GOLDEN_BOOST:
            // Needs a grant that is still running. The request is a flag and not a count, so two
            // calls before the next drive step give one boost.
            if (x.golden_left == 0) return refused;
            x.boost_request = 1;
            break;
        case ORVANE_MESH_ITEM_ACTIVATE_STAR:
            // The star ends a spin, recovery, Fantel and a hold. A shrink keeps its clock:
            // prepare_drive ignores it under the star, and it takes effect again if the star runs
            // out first.
            x.star_left = star_ticks(s, *rules, racer);
            x.spin_left = x.recover_left = x.fantel_left = 0;
            x.hold_left = 0;
            break;
        case ORVANE_MESH_ITEM_ACTIVATE_FANTEL:
            x.fantel_left = static_cast<uint16_t>(word(*rules, ORVANE_MESH_ITEM_FANTEL_TICKS));
            break;
        case ORVANE_MESH_ITEM_ACTIVATE_HOLD:
        case ORVANE_MESH_ITEM_ACTIVATE_ACTOR_HOLD:
            // The bullet is not tested here, just the star. Without a star the new hold replaces
            // the old one, even one that had longer to run.
            if (x.star_left != 0) return refused;
            x.hold_left = static_cast<int16_t>(type == ORVANE_MESH_ITEM_ACTIVATE_HOLD
                                                   ? word(*rules, ORVANE_MESH_ITEM_HOLD_TICKS)
                                                   : ORVANE_MESH_ITEM_ACTOR_TICKS);
            break;
        case ORVANE_MESH_ITEM_ACTIVATE_ACTOR_SHRINK:
            if (x.star_left != 0) return refused;
            // This overwrites too: after a lightning strike the clock is set to ACTOR_TICKS,
            // whether that is longer or shorter than what was left.
            x.shrink_left = ORVANE_MESH_ITEM_ACTOR_TICKS;
            break;
        case ORVANE_MESH_ITEM_ACTIVATE_BULLET:
            // Unlike the star, the bullet also clears a shrink, but it lets recover_left,
            // fantel_left and star_left run on.
            x.bullet_left = ORVANE_MESH_ITEM_BULLET_TICKS;
            x.shrink_left = x.spin_left = 0;
            x.hold_left = 0;
            break;
        default:  // ink
            // Ink is the one activation that a bullet refuses as well as a star.
            if (protected_by_star(x)) return refused;
            x.ink_left = ORVANE_MESH_ITEM_INK_TICKS;
            break;
    }
    s.racers[racer] = x;
    return ORVANE_MESH_ITEM_STATUS_OK;
}

uint32_t orvane_mesh_item_status_activate(orvane_mesh_item_status* status, const orvane_mesh_item_rules* rules,
                                          uint32_t racer, uint32_t type) {
    orvane_mesh_item_checked_rules checked{};
    orvane_mesh_item_rules_check(rules, &checked);
    return orvane_mesh_item_status_activate_checked(status, &checked, racer, type);
}

uint32_t orvane_mesh_item_status_source_haunt_lock_checked(orvane_mesh_item_status* status, const orvane_mesh_item_checked_rules* checked,
                                                           uint32_t racer, int16_t ticks) {
    const orvane_mesh_item_rules* rules = checked != nullptr ? checked->rules : nullptr;
    // Unlike the holds in activate, the length comes from the caller, 1 to 32767, and it replaces
    // a running hold whatever that had left.
    if (!record_valid(status, rules) || racer >= status->racer_count || ticks < 1) return invalid;
    if (status->racers[racer].star_left != 0) return refused;
    status->racers[racer].hold_left = ticks;
    return ORVANE_MESH_ITEM_STATUS_OK;
}

uint32_t orvane_mesh_item_status_source_haunt_lock(orvane_mesh_item_status* status, const orvane_mesh_item_rules* rules,
                                                   uint32_t racer, int16_t ticks) {
    orvane_mesh_item_checked_rules checked{};
    orvane_mesh_item_rules_check(rules, &checked);
    return orvane_mesh_item_status_source_haunt_lock_checked(status, &checked, racer, ticks);
}

uint32_t orvane_mesh_item_status_damage_checked(orvane_mesh_item_status* status, const orvane_mesh_item_checked_rules* checked,
                                                uint32_t racer, uint32_t hit_flag, uint32_t* outcome) {
    const orvane_mesh_item_rules* rules = checked != nullptr ? checked->rules : nullptr;
    // With false, recovery and Fantel count, so repeated contact during them does not restart the
    // spin.
    return hit(status, rules, racer, hit_flag, outcome, false);
}

uint32_t orvane_mesh_item_status_damage(orvane_mesh_item_status* status, const orvane_mesh_item_rules* rules,
                                        uint32_t racer, uint32_t hit_flag, uint32_t* outcome) {
    orvane_mesh_item_checked_rules checked{};
    orvane_mesh_item_rules_check(rules, &checked);
    return orvane_mesh_item_status_damage_checked(status, &checked, racer, hit_flag, outcome);
}

uint32_t orvane_mesh_item_status_lightning_impact_checked(orvane_mesh_item_status* status, const orvane_mesh_item_checked_rules* checked,
                                                          uint32_t racer, uint32_t hit_flag, uint32_t* outcome) {
    const orvane_mesh_item_rules* rules = checked != nullptr ? checked->rules : nullptr;
    // With true, the impact gets through recovery and Fantel and starts the spin again; a star or
    // bullet still blocks it.
    return hit(status, rules, racer, hit_flag, outcome, true);
}

uint32_t orvane_mesh_item_status_lightning_impact(orvane_mesh_item_status* status, const orvane_mesh_item_rules* rules,
                                                  uint32_t racer, uint32_t hit_flag, uint32_t* outcome) {
    orvane_mesh_item_checked_rules checked{};
    orvane_mesh_item_rules_check(rules, &checked);
    return orvane_mesh_item_status_lightning_impact_checked(status, &checked, racer, hit_flag, outcome);
}

// Shrinks the racers marked in affected, except the user and those under a star or bullet, and
// reports who was struck. The spin is not set here; it comes from the separate impact call. With
// four racers, user 0, flags 1, 1, 0, 1 and a star on racer 3, racer 1 alone is struck and the
// mask is 2.
uint32_t orvane_mesh_item_status_lightning_checked(orvane_mesh_item_status* status, const orvane_mesh_item_checked_rules* checked,
                                                   uint32_t user, const uint8_t* affected, uint32_t flag_count,
                                                   uint32_t* struck_mask) {
    const orvane_mesh_item_rules* rules = checked != nullptr ? checked->rules : nullptr;
    if (!record_valid(status, rules) || affected == nullptr || struck_mask == nullptr || user >= flag_count ||
        flag_count != status->racer_count)
        return invalid;
    // The flags are read to the end before the strike begins, so a bad one cannot leave some
    // racers shrunk and others not.
    for (uint32_t j = 0; j < flag_count; ++j)
        if (affected[j] > 1) return invalid;
    // Nothing fails past the checks: the strike works on the record itself.
    uint32_t struck = 0;
    for (uint32_t j = 0; j < flag_count; ++j) {
        orvane_mesh_item_racer_status& x = status->racers[j];
        if (j == user || affected[j] == 0 || protected_by_star(x)) continue;
        x.shrink_left = static_cast<uint16_t>(word(*rules, ORVANE_MESH_ITEM_SHRINK_TICKS));
        struck |= 1u << j;
    }
    *struck_mask = struck;
    return ORVANE_MESH_ITEM_STATUS_OK;
}

uint32_t orvane_mesh_item_status_lightning(orvane_mesh_item_status* status, const orvane_mesh_item_rules* rules,
                                           uint32_t user, const uint8_t* affected, uint32_t flag_count,
                                           uint32_t* struck_mask) {
    orvane_mesh_item_checked_rules checked{};
    orvane_mesh_item_rules_check(rules, &checked);
    return orvane_mesh_item_status_lightning_checked(status, &checked, user, affected, flag_count, struck_mask);
}

// Turns the clocks by one tick. Grants go first, because golden_left is then taken from their new
// minimum instead of being counted down on its own, which keeps the equality that racer_valid
// demands.
uint32_t orvane_mesh_item_status_advance_checked(orvane_mesh_item_status* status, const orvane_mesh_item_checked_rules* checked,
                                                 uint32_t* expired_mask) {
    const orvane_mesh_item_rules* rules = checked != nullptr ? checked->rules : nullptr;
    if (!record_valid(status, rules) || expired_mask == nullptr) return invalid;
    // Nothing fails past the checks: the clocks turn on the record itself, and every racer's least
    // grant left (golden_of) is gathered in the same pass over the grants.
    orvane_mesh_item_status& s = *status;
    uint32_t expired = 0;
    uint16_t least[ORVANE_MESH_ITEM_STATUS_RACERS] = {};
    for (uint32_t k = 0; k < ORVANE_MESH_ITEM_GOLDEN_GRANTS; k += grant_run) {
        if (free_run(s.golden_grants + k)) continue;
        for (uint32_t j = k; j < k + grant_run; ++j) {
            orvane_mesh_item_golden_grant& g = s.golden_grants[j];
            if (g.ticks == 0) continue;
            if (g.ticks == 1) {
                // The bit tells that a grant ended, not that the golden effect did: with grants of
                // 1 and 50 ticks the racer's bit is set while golden_left becomes 49.
                expired |= 1u << g.racer;
                g.ticks = 0;
                // A free grant must carry racer 0, or the next record check would refuse the whole
                // record.
                g.racer = 0;
                continue;
            }
            // The check above holds every grant in use to a racer below the count.
            --g.ticks;
            if (least[g.racer] == 0 || g.ticks < least[g.racer]) least[g.racer] = g.ticks;
        }
    }
    for (uint32_t i = 0; i < s.racer_count; ++i) {
        orvane_mesh_item_racer_status& x = s.racers[i];
        x.golden_left = least[i];
        // The clocks stop at 0; an unsigned one would wrap to 65535. boost_request is no clock and
        // waits unchanged.
        for (uint16_t* t : {&x.boost_left, &x.star_left, &x.shrink_left, &x.spin_left, &x.recover_left,
                            &x.fantel_left, &x.bullet_left, &x.ink_left})
            if (*t != 0) --*t;
        // hold_left is signed, so it cannot join the pointer list above. The record check has
        // ruled out negative values, so it comes down to 0 and stays there.
        if (x.hold_left != 0) --x.hold_left;
    }
    *expired_mask = expired;
    return ORVANE_MESH_ITEM_STATUS_OK;
}

uint32_t orvane_mesh_item_status_advance(orvane_mesh_item_status* status, const orvane_mesh_item_rules* rules,
                                         uint32_t* expired_mask) {
    orvane_mesh_item_checked_rules checked{};
    orvane_mesh_item_rules_check(rules, &checked);
    return orvane_mesh_item_status_advance_checked(status, &checked, expired_mask);
}

namespace {

// record_checked skips the pass over grants and racers. The pointers, the racer index and
// allow_boost are tested either way.
uint32_t prepare_drive(orvane_mesh_item_status* status, const orvane_mesh_item_checked_rules* checked, uint32_t racer,
                       uint32_t allow_boost, orvane_mesh_kart_effects* effects, bool record_checked) {
    const orvane_mesh_item_rules* rules = checked != nullptr ? checked->rules : nullptr;
    if (rules == nullptr || status == nullptr || (!record_checked && !record_valid(status, rules)) ||
        racer >= status->racer_count || allow_boost > 1 || effects == nullptr)
        return invalid;
    // Nothing fails past the checks: the racer's own record is all the step changes.
    orvane_mesh_item_racer_status& x = status->racers[racer];
    // A request waits while boosts are not allowed or the racer spins. Starting it sets the full
    // length, even over a boost still running, and the values below already count it in this step.
    if (allow_boost == 1 && x.boost_request == 1 && x.spin_left == 0) {
        x.boost_request = 0;
        x.boost_left = static_cast<uint16_t>(word(*rules, ORVANE_MESH_ITEM_BOOST_TICKS));
    }
    const bool star = protected_by_star(x);
    // Shrink and hold share a single slow factor, so having both does not slow the kart twice, and
    // a star or bullet outranks them.
    const bool slowed = x.shrink_left != 0 || x.hold_left != 0;
    const bool boosting = x.boost_left != 0 && x.spin_left == 0;
    orvane_mesh_kart_effects e{};
    e.speed_scale = star ? one : slowed ? word(*rules, ORVANE_MESH_ITEM_SLOW_SPEED_FACTOR)
                                        : one;
    e.boost_scale = boosting ? word(*rules, ORVANE_MESH_ITEM_BOOST_SPEED_SCALE) : one;
    e.boost_accel = boosting ? word(*rules, ORVANE_MESH_ITEM_BOOST_ACCEL) : 0;
    // Size follows the shrink clock alone; a racer that is merely held is slowed at normal size.
    e.size_scale = x.shrink_left != 0 && !star ? word(*rules, ORVANE_MESH_ITEM_SHRINK_SECOND_FACTOR) : one;
    e.extra_scale = star ? word(*rules, ORVANE_MESH_ITEM_STAR_SPEED_SCALE) : 0;
    e.extra_accel = star ? word(*rules, ORVANE_MESH_ITEM_STAR_ACCEL) : 0;
    // A spin switches off both active flags, takes away control and cancels a drift, even while
    // boost_left is still counting.
    if (x.spin_left != 0) {
        e.boost_active = 0;
        e.cancel_drift = 1;
        e.no_control = 1;
        e.extra_active = 0;
    } else {
        // spin_left is 0 in this branch, so boost_left alone gives the same answer as boosting.
        e.boost_active = x.boost_left != 0 ? 1 : 0;
        e.cancel_drift = 0;
        e.no_control = 0;
        e.extra_active = star ? 1 : 0;
    }
    *effects = e;
    return ORVANE_MESH_ITEM_STATUS_OK;
}

}  // namespace

uint32_t orvane_mesh_item_status_prepare_drive_checked(orvane_mesh_item_status* status,
                                                       const orvane_mesh_item_checked_rules* checked, uint32_t racer,
                                                       uint32_t allow_boost, orvane_mesh_kart_effects* effects) {
    return prepare_drive(status, checked, racer, allow_boost, effects, false);
}

// Meant for a record that already passed the check with the same rules. That is the caller's duty:
// clocks out of range would be used here as they stand.
uint32_t orvane_mesh_item_status_prepare_drive_again(orvane_mesh_item_status* status,
                                                     const orvane_mesh_item_checked_rules* checked, uint32_t racer,
                                                     uint32_t allow_boost, orvane_mesh_kart_effects* effects) {
    return prepare_drive(status, checked, racer, allow_boost, effects, true);
}

uint32_t orvane_mesh_item_status_prepare_drive(orvane_mesh_item_status* status, const orvane_mesh_item_rules* rules,
                                               uint32_t racer, uint32_t allow_boost,
                                               orvane_mesh_kart_effects* effects) {
    orvane_mesh_item_checked_rules checked{};
    orvane_mesh_item_rules_check(rules, &checked);
    return orvane_mesh_item_status_prepare_drive_checked(status, &checked, racer, allow_boost, effects);
}

// Drops a waiting or running boost and the spin. recover_left stays, so a racer cleared in the
// middle of a spin still ignores ordinary hits until that clock runs out.
uint32_t orvane_mesh_item_status_clear_transient_checked(orvane_mesh_item_status* status, const orvane_mesh_item_checked_rules* checked,
                                                         uint32_t racer) {
    const orvane_mesh_item_rules* rules = checked != nullptr ? checked->rules : nullptr;
    if (!record_valid(status, rules) || racer >= status->racer_count) return invalid;
    orvane_mesh_item_racer_status& x = status->racers[racer];
    x.boost_request = 0;
    x.boost_left = 0;
    x.spin_left = 0;
    return ORVANE_MESH_ITEM_STATUS_OK;
}

uint32_t orvane_mesh_item_status_clear_transient(orvane_mesh_item_status* status, const orvane_mesh_item_rules* rules,
                                                 uint32_t racer) {
    orvane_mesh_item_checked_rules checked{};
    orvane_mesh_item_rules_check(rules, &checked);
    return orvane_mesh_item_status_clear_transient_checked(status, &checked, racer);
}

uint32_t orvane_mesh_item_status_auxiliary_count_checked(const orvane_mesh_item_status* status,
                                                         const orvane_mesh_item_checked_rules* checked, uint32_t* count) {
    const orvane_mesh_item_rules* rules = checked != nullptr ? checked->rules : nullptr;
    // The count goes through a local because record_valid may write it and still refuse the
    // record; the caller's count changes on success alone.
    uint32_t n = 0;
    if (!record_valid(status, rules, &n) || count == nullptr) return invalid;
    *count = n;
    return ORVANE_MESH_ITEM_STATUS_OK;
}

uint32_t orvane_mesh_item_status_auxiliary_count(const orvane_mesh_item_status* status,
                                                 const orvane_mesh_item_rules* rules, uint32_t* count) {
    orvane_mesh_item_checked_rules checked{};
    orvane_mesh_item_rules_check(rules, &checked);
    return orvane_mesh_item_status_auxiliary_count_checked(status, &checked, count);
}
