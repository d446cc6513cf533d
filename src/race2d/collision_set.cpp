/*
 * Finds the touching pairs among one tick's active and passive bodies and runs both bodies'
 * callbacks for each. Owners fill a cleared set through the add functions; one collide call then
 * walks active against active, and after that active against passive. Mode 1 takes the lists as
 * they stand, while mode 0 checks the sectors, sorts both lists by them and uses start tables to
 * pick the slice near each active.
 */
#include "race2d/collision_set.h"

#include <cstdlib>

namespace {

// Touching edges count as overlap. The arithmetic is 64-bit because two positions can lie further
// apart than int32_t holds. Radii 10 and 8 give 18 * 0x4000 = 294912, so a distance of 4.5 pixels
// still touches.
bool overlap_axis(int32_t a, int32_t b, uint8_t ra, uint8_t rb) {
    const int64_t d = std::llabs(static_cast<int64_t>(a) - b);
    return d <= (static_cast<int64_t>(ra) + rb) * 0x4000;
}

void test_pair(orvane_collision_body* a, orvane_collision_body* b) {
    if (a == b) return;
    if (!overlap_axis(a->x, b->x, a->radius_x, b->radius_x)) return;
    if (!overlap_axis(a->y, b->y, a->radius_y, b->radius_y)) return;
    if (!overlap_axis(a->z, b->z, a->radius_z, b->radius_z)) return;
    // Read afresh for each pair, so a callback that raises its body's class to 2 or more ends that
    // body's later contacts in the same call.
    if ((a->collision_class | b->collision_class) >= 2) return;
    if (a->callback) a->callback(a, b, a->context);
    if (b->callback) b->callback(b, a, b->context);
}

// Selection by the first strictly smaller sector, as the base game sorts.
void sort_by_sector(orvane_collision_body** list, uint32_t count) {
    // The swaps make this sort unstable: sectors 5, 5, 3 become 3, 5, 5 with the two fives
    // exchanged. Callback order follows from it, so another sort could change results.
    if (count < 2) return;
    for (uint32_t i = 0; i + 1 < count; ++i) {
        uint32_t best = i;
        for (uint32_t k = i + 1; k < count; ++k)
            if (list[k]->sector < list[best]->sector) best = k;
        if (best != i) {
            orvane_collision_body* t = list[i];
            list[i] = list[best];
            list[best] = t;
        }
    }
}

// start[s] = the index of the first body whose sector is at least s.
void build_starts(orvane_collision_body* const* list, uint32_t count, uint32_t n, uint8_t* start) {
    uint32_t p = 0;
    for (uint32_t m = 0; m < count; ++m) {
        uint32_t s = list[m]->sector;
        if (s > 127) s = 127;
        if (p <= 127 && p <= s) {
            // Sectors 2, 2, 5 with n = 8 give 0 for entries 0 to 2, 2 for 3 to 5 and 3 for 6 and
            // 7. Sector 127 fills entries past n, so the table needs 128 places.
            for (uint32_t e = p; e <= s; ++e) start[e] = static_cast<uint8_t>(m);
            p = s + 1;
        }
    }
    for (uint32_t e = p; e < n; ++e) start[e] = static_cast<uint8_t>(count);
}

// The ring neighbour of a sector. A true modulo: for rings of one or two sectors a single
// correction would index outside the table.
uint32_t ring(int32_t s, int32_t n) { return static_cast<uint32_t>(((s % n) + n) % n); }

}  // namespace

void orvane_collision_clear(orvane_collision_set* set) {
    if (!set) return;
    set->active_count = 0;
    set->passive_count = 0;
}

int orvane_collision_add_active(orvane_collision_set* set, orvane_collision_body* body) {
    if (!set || !body) return 1;
    if (set->active_count >= ORVANE_COLLISION_ACTIVE_MAX) return 2;
    set->actives[set->active_count++] = body;
    return 0;
}

int orvane_collision_add_passive(orvane_collision_set* set, orvane_collision_body* body) {
    if (!set || !body) return 1;
    if (set->passive_count >= ORVANE_COLLISION_PASSIVE_MAX) return 2;
    set->passives[set->passive_count++] = body;
    return 0;
}

int orvane_collision_collide(orvane_collision_set* set, uint32_t sector_count, uint32_t mode) {
    if (!set || mode > 1 || sector_count < 1 || sector_count > 128) return 1;
    if (mode == 1) {
        // The counts are re-read after every test: callbacks may add bodies.
        for (uint32_t i = 0; i < set->active_count; ++i)
            for (uint32_t j = i + 1; j < set->active_count; ++j) test_pair(set->actives[i], set->actives[j]);
        for (uint32_t i = 0; i < set->active_count; ++i)
            for (uint32_t k = 0; k < set->passive_count; ++k) test_pair(set->actives[i], set->passives[k]);
        return 0;
    }

    // Taken once: the start tables describe just these bodies, so one added by a callback is not
    // met in this call.
    const uint32_t na = set->active_count;
    const uint32_t np = set->passive_count;
    const int32_t n = static_cast<int32_t>(sector_count);
    for (uint32_t i = 0; i < na; ++i) {
        const uint8_t s = set->actives[i]->sector;
        if (s >= sector_count && s != ORVANE_COLLISION_NO_SECTOR) return 3;
    }
    for (uint32_t k = 0; k < np; ++k) {
        const uint8_t s = set->passives[k]->sector;
        if (s >= sector_count && s != ORVANE_COLLISION_NO_SECTOR) return 3;
    }
    sort_by_sector(set->actives, na);
    sort_by_sector(set->passives, np);
    uint8_t active_start[128] = {};
    uint8_t passive_start[128] = {};
    build_starts(set->actives, na, sector_count, active_start);
    build_starts(set->passives, np, sector_count, passive_start);

    for (uint32_t i = 0; i < na; ++i) {
        const int32_t s = set->actives[i]->sector;
        if (s == ORVANE_COLLISION_NO_SECTOR) continue;
        uint32_t lo = active_start[ring(s - 2, n)];
        // Starting past i keeps each pair of actives to one test.
        if (lo < i + 1) lo = i + 1;
        const uint32_t hi = active_start[ring(s + 3, n)];
        if (lo < hi) {
            for (uint32_t j = lo; j < hi; ++j) test_pair(set->actives[i], set->actives[j]);
        } else {
            for (uint32_t j = i + 1; j < hi; ++j) test_pair(set->actives[i], set->actives[j]);
            for (uint32_t j = lo; j < na; ++j) test_pair(set->actives[i], set->actives[j]);
        }
    }
    for (uint32_t i = 0; i < na; ++i) {
        const int32_t s = set->actives[i]->sector;
        if (s == ORVANE_COLLISION_NO_SECTOR) continue;
        const uint32_t lo = passive_start[ring(s - 2, n)];
        const uint32_t hi = passive_start[ring(s + 3, n)];
        // Otherwise the window wraps: with n = 8 and sector 7 it is start[5] to the end plus 0 up
        // to start[2]. Equal bounds walk the whole list.
        if (lo < hi) {
            for (uint32_t k = lo; k < hi; ++k) test_pair(set->actives[i], set->passives[k]);
        } else {
            for (uint32_t k = 0; k < hi; ++k) test_pair(set->actives[i], set->passives[k]);
            for (uint32_t k = lo; k < np; ++k) test_pair(set->actives[i], set->passives[k]);
        }
    }
    return 0;
}
