/*
 * Maps one index range per item kind onto two storages, the actor a racer holds and the roster's
 * pool entries, and runs the same lookup, ordering, eviction and copy code for green shells, red
 * shells and bananas through small trait structs. Boost actors have no held form here, so the
 * count, the reserve and the mushroom construction walk their array directly. Stamps give the four
 * kinds one common age, which the reserve compares to find what to drop. Construction reserves
 * first, then takes a new stamp, then looks for a free slot.
 */
#include "gp2d/gp_item_pool.h"

namespace {

// Index where the held actors stop and the pool entries begin: with 8 racers, index 8 is entry 0
// and index 23 is entry 15.
constexpr uint32_t kHeld = ORVANE_GP_RACERS;

// A newer stamp than b: the 32-bit difference is positive, so the counter may wrap.
bool newer(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

// The three kinds with a held actor per racer and a pool entry with an owner.
struct green_kind {
    using actor = orvane_gp_green_shell;
    static actor* held(orvane_gp_racer& r) { return &r.held_green_shell; }
    static actor* pooled(orvane_gp_race_roster& r, uint32_t i) { return &r.green_shells[i].shell; }
    static uint8_t* owner(orvane_gp_race_roster& r, uint32_t i) { return &r.green_shells[i].owner; }
    static bool orbiting(const actor& a) { return a.orbiting != 0; }
};
struct red_kind {
    using actor = orvane_gp_red_shell;
    static actor* held(orvane_gp_racer& r) { return &r.held_red_shell; }
    static actor* pooled(orvane_gp_race_roster& r, uint32_t i) { return &r.red_shells[i].shell; }
    static uint8_t* owner(orvane_gp_race_roster& r, uint32_t i) { return &r.red_shells[i].owner; }
    static bool orbiting(const actor& a) { return a.orbiting != 0; }
};
struct banana_kind {
    using actor = orvane_gp_banana;
    static actor* held(orvane_gp_racer& r) { return &r.held_banana; }
    static actor* pooled(orvane_gp_race_roster& r, uint32_t i) { return &r.bananas[i].banana; }
    static uint8_t* owner(orvane_gp_race_roster& r, uint32_t i) { return &r.bananas[i].owner; }
    // A banana never counts as orbiting, so evicting one leaves its owner's throw lock and held
    // shell count alone.
    static bool orbiting(const actor&) { return false; }
};

// Null means a missing roster or a bad index, not an inactive actor, so callers still have to test
// active.
template <class K>
typename K::actor* actor_at(orvane_gp_race_roster* roster, uint32_t index) {
    if (roster == nullptr || index >= ORVANE_GP_POOL_INDICES) return nullptr;
    return index < kHeld ? K::held(roster->racers[index]) : K::pooled(*roster, index - kHeld);
}

// Held actors are numbered by racer, so there the index is the owner; a pool entry has its owner
// stored beside it. The cast only lets the shared accessor be used, nothing is written.
template <class K>
uint8_t owner_of(const orvane_gp_race_roster* roster, uint32_t index) {
    if (roster == nullptr || index >= ORVANE_GP_POOL_INDICES) return ORVANE_GP_NO_OWNER;
    if (index < kHeld) return static_cast<uint8_t>(index);
    return *K::owner(const_cast<orvane_gp_race_roster&>(*roster), index - kHeld);
}

// Insertion sort into out, with the stamps in a parallel array. Stamps 5, 9, 9 at indices 0, 1, 2
// come out as 1, 2, 0. Entries of out past the returned count are not written.
template <class K>
uint32_t order_of(const orvane_gp_race_roster* roster, uint8_t out[ORVANE_GP_POOL_INDICES]) {
    if (roster == nullptr || out == nullptr) return 0;
    auto* r = const_cast<orvane_gp_race_roster*>(roster);
    uint32_t stamps[ORVANE_GP_POOL_INDICES];
    uint32_t n = 0;
    for (uint32_t i = 0; i < ORVANE_GP_POOL_INDICES; ++i) {
        const typename K::actor* a = actor_at<K>(r, i);
        if (!a->active) continue;
        uint32_t at = n;
        // The comparison is strict, so the walk stops at an equal stamp and ties stay in index
        // order.
        while (at > 0 && newer(a->stamp, stamps[at - 1])) {
            stamps[at] = stamps[at - 1];
            out[at] = out[at - 1];
            --at;
        }
        stamps[at] = a->stamp;
        out[at] = static_cast<uint8_t>(i);
        ++n;
    }
    return n;
}

// Needs a roster: without one actor_at gives null, which is read here unchecked.
// orvane_gp_item_pool_count tests for that first.
template <class K>
uint32_t count_of(const orvane_gp_race_roster* roster) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < ORVANE_GP_POOL_INDICES; ++i)
        if (actor_at<K>(const_cast<orvane_gp_race_roster*>(roster), i)->active) ++n;
    return n;
}

// The oldest active actor seen so far by the reserve's visit.
struct oldest_actor {
    int kind = -1;  // 0 green, 1 red, 2 banana, 3 boost
    uint32_t index = 0;
    uint32_t stamp = 0;
};

// Only a strictly older stamp replaces the candidate, so among equal stamps the first visited
// stays: green before red, banana and boost, and the lower index within a kind.
void consider(oldest_actor& oldest, int kind, uint32_t index, uint32_t stamp) {
    if (oldest.kind < 0 || newer(oldest.stamp, stamp)) oldest = {kind, index, stamp};
}

// Adds to the caller's running values instead of starting afresh, so all four kinds end in one
// count and one oldest candidate.
template <class K>
void visit_kind(orvane_gp_race_roster* roster, int kind, uint32_t& active, oldest_actor& oldest) {
    for (uint32_t i = 0; i < ORVANE_GP_POOL_INDICES; ++i) {
        const typename K::actor* a = actor_at<K>(roster, i);
        if (!a->active) continue;
        ++active;
        consider(oldest, kind, i, a->stamp);
    }
}

// An orbiting shell leaves its owner's hand: the throw lock and one held shell go with it.
void release_orbit(orvane_gp_race_roster* roster, uint8_t owner) {
    if (owner >= ORVANE_GP_RACERS) return;
    orvane_gp_racer& r = roster->racers[owner];
    r.flags &= ~ORVANE_GP_RACER_THROW_LOCK;
    if (r.held_shell_count > 0) --r.held_shell_count;
}

// Settles the owner's state for an orbiting shell, then clears only active and draw_flags; the
// other fields keep their old values.
template <class K>
void evict(orvane_gp_race_roster* roster, uint32_t index) {
    typename K::actor* a = actor_at<K>(roster, index);
    if (K::orbiting(*a)) release_orbit(roster, owner_of<K>(roster, index));
    a->active = 0;
    a->draw_flags = 0;
}

// The copy includes the stamp, so the pool entry keeps its age for ordering and eviction. The held
// actor is left as it is, and both count as active until one is cleared. With no free entry
// nothing is copied and the caller is not told.
template <class K>
void retain(orvane_gp_race_roster* roster, uint8_t racer) {
    if (roster == nullptr || racer >= ORVANE_GP_RACERS) return;
    const typename K::actor* held = K::held(roster->racers[racer]);
    if (!held->active) return;
    for (uint32_t i = 0; i < ORVANE_GP_ITEM_POOL_SIZE; ++i) {
        typename K::actor* entry = K::pooled(*roster, i);
        if (entry->active) continue;
        *entry = *held;
        *K::owner(*roster, i) = racer;
        return;
    }
}

}  // namespace

const orvane_gp_green_shell* orvane_gp_green_actor(const orvane_gp_race_roster* roster, uint32_t index) {
    return actor_at<green_kind>(const_cast<orvane_gp_race_roster*>(roster), index);
}
const orvane_gp_red_shell* orvane_gp_red_actor(const orvane_gp_race_roster* roster, uint32_t index) {
    return actor_at<red_kind>(const_cast<orvane_gp_race_roster*>(roster), index);
}
const orvane_gp_banana* orvane_gp_banana_actor(const orvane_gp_race_roster* roster, uint32_t index) {
    return actor_at<banana_kind>(const_cast<orvane_gp_race_roster*>(roster), index);
}
orvane_gp_green_shell* orvane_gp_green_actor_mutable(orvane_gp_race_roster* roster, uint32_t index) {
    return actor_at<green_kind>(roster, index);
}
orvane_gp_red_shell* orvane_gp_red_actor_mutable(orvane_gp_race_roster* roster, uint32_t index) {
    return actor_at<red_kind>(roster, index);
}
orvane_gp_banana* orvane_gp_banana_actor_mutable(orvane_gp_race_roster* roster, uint32_t index) {
    return actor_at<banana_kind>(roster, index);
}

uint8_t orvane_gp_green_actor_owner(const orvane_gp_race_roster* roster, uint32_t index) {
    return owner_of<green_kind>(roster, index);
}
uint8_t orvane_gp_red_actor_owner(const orvane_gp_race_roster* roster, uint32_t index) {
    return owner_of<red_kind>(roster, index);
}
uint8_t orvane_gp_banana_actor_owner(const orvane_gp_race_roster* roster, uint32_t index) {
    return owner_of<banana_kind>(roster, index);
}

uint32_t orvane_gp_item_pool_count(const orvane_gp_race_roster* roster) {
    if (roster == nullptr) return 0;
    uint32_t n = count_of<green_kind>(roster) + count_of<red_kind>(roster) + count_of<banana_kind>(roster);
    for (const orvane_gp_boost_actor& b : roster->boost_actors)
        if (b.active) ++n;
    return n;
}

uint32_t orvane_gp_green_actor_order(const orvane_gp_race_roster* roster, uint8_t out[ORVANE_GP_POOL_INDICES]) {
    return order_of<green_kind>(roster, out);
}
uint32_t orvane_gp_red_actor_order(const orvane_gp_race_roster* roster, uint8_t out[ORVANE_GP_POOL_INDICES]) {
    return order_of<red_kind>(roster, out);
}
uint32_t orvane_gp_banana_actor_order(const orvane_gp_race_roster* roster, uint8_t out[ORVANE_GP_POOL_INDICES]) {
    return order_of<banana_kind>(roster, out);
}

// Drops one actor per pass and counts again: with 17 active, two passes evict and the third finds
// 15 and returns. Held actors count and can be evicted too.
void orvane_gp_item_pool_reserve(orvane_gp_race_roster* roster) {
    if (roster == nullptr) return;
    for (;;) {
        uint32_t active = 0;
        oldest_actor oldest;
        visit_kind<green_kind>(roster, 0, active, oldest);
        visit_kind<red_kind>(roster, 1, active, oldest);
        visit_kind<banana_kind>(roster, 2, active, oldest);
        for (uint32_t i = 0; i < ORVANE_GP_ITEM_POOL_SIZE; ++i) {
            if (!roster->boost_actors[i].active) continue;
            ++active;
            consider(oldest, 3, i, roster->boost_actors[i].stamp);
        }
        if (active < ORVANE_GP_ITEM_POOL_SIZE) return;
        switch (oldest.kind) {
            case 0: evict<green_kind>(roster, oldest.index); break;
            case 1: evict<red_kind>(roster, oldest.index); break;
            case 2: evict<banana_kind>(roster, oldest.index); break;
            // Only kind 3 arrives here, since reaching the switch means that active actors were
            // found and a candidate set.
            default:
                roster->boost_actors[oldest.index].active = 0;
                roster->boost_actors[oldest.index].state = 0;
                break;
        }
    }
}

void orvane_gp_item_pool_retain_green(orvane_gp_race_roster* roster, uint8_t racer) { retain<green_kind>(roster, racer); }
void orvane_gp_item_pool_retain_red(orvane_gp_race_roster* roster, uint8_t racer) { retain<red_kind>(roster, racer); }
void orvane_gp_item_pool_retain_banana(orvane_gp_race_roster* roster, uint8_t racer) {
    retain<banana_kind>(roster, racer);
}

// With zero ticks the reserve may still evict and the counter still advances, so a returned stamp
// does not prove that an actor was made.
uint32_t orvane_gp_item_pool_construct_mushroom(orvane_gp_race_roster* roster, uint8_t racer, uint16_t ticks,
                                                uint8_t golden) {
    if (roster == nullptr) return 0;
    orvane_gp_item_pool_reserve(roster);
    const uint32_t stamp = ++roster->item_counters[ORVANE_GP_COUNTER_ITEM_SEQUENCE];
    if (ticks == 0) return stamp;
    for (orvane_gp_boost_actor& b : roster->boost_actors) {
        // The reserve left at most 15 actors active over all kinds, so one of the sixteen boost
        // slots is free.
        if (b.active) continue;
        b.stamp = stamp;
        b.ticks_left = ticks;
        b.state = 2;
        b.owner = racer;
        b.golden = golden;
        b.active = 1;
        break;
    }
    return stamp;
}
