// The cup AI setup: CPU AI levels by how the cup stands, the route tier by the player's lead.
#include "gp2d/gp_roster.h"

// Orders the racers, then hands out CPU levels down that order, after all checks have passed, so a
// refused call leaves the roster as it was. With class 1 in race 0 and the player first, the CPU
// levels run 11, 9, 7, 4, 2, 2, 2.
int orvane_gp_race_roster_apply_cup_ai_setup(orvane_gp_race_roster* roster, const uint8_t points[8],
                                             uint8_t race_index, uint8_t engine_class) {
    if (roster == nullptr || points == nullptr || engine_class > 3) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    if (roster->racer_count != 0 && roster->racer_count != ORVANE_GP_RACERS) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    if (!roster->racers[0].local_player) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    uint8_t position[ORVANE_GP_RACERS];
    bool ranked[ORVANE_GP_RACERS] = {};
    for (uint32_t k = 0; k < ORVANE_GP_RACERS; ++k) {
        const orvane_gp_racer& r = roster->racers[k];
        if ((k > 0 && r.local_player) || r.rank_slot > 15) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
        // Two neighbouring slots share a rank, so 6 and 7 both give 3. Refusing a repeated rank
        // guarantees that position is filled completely.
        const uint32_t rank = r.rank_slot >> 1;
        if (ranked[rank]) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
        ranked[rank] = true;
        position[rank] = static_cast<uint8_t>(k);
    }

    // Every fourth index counts as a first race, where the rank slots decide the order instead of
    // the points.
    const uint32_t a = race_index & 3u;
    if (a != 0) {
        // By points, highest first; equal points keep the earlier racer first.
        for (uint32_t k = 0; k < ORVANE_GP_RACERS; ++k) position[k] = static_cast<uint8_t>(k);
        for (uint32_t p = 0; p < ORVANE_GP_RACERS - 1; ++p) {
            uint32_t q = p;
            for (uint32_t i = p + 1; i < ORVANE_GP_RACERS; ++i)
                if (points[position[i]] > points[position[q]]) q = i;
            const uint8_t t = position[p];
            position[p] = position[q];
            position[q] = t;
        }
    }
    const int32_t base_class = engine_class < 3 ? 2 * engine_class : 0;
    const int32_t cup_bonus = a == 0 ? 1 : static_cast<int32_t>(a);
    uint16_t level[ORVANE_GP_RACERS] = {};
    int32_t f = 8;
    for (uint32_t p = 0; p < ORVANE_GP_RACERS; ++p) {
        const uint8_t k = position[p];
        // The player is skipped without lowering f, so the next CPU racer gets the level step the
        // player would have taken.
        if (k == 0) continue;
        if (p < 4) {
            level[k] = static_cast<uint16_t>(f + cup_bonus + base_class);
            f -= 2;
        } else {
            level[k] = static_cast<uint16_t>(f + base_class);
            f = f >= 2 ? f - 2 : 0;
        }
    }
    int32_t best_cpu = 0;
    for (uint32_t k = 1; k < ORVANE_GP_RACERS; ++k)
        if (points[k] > best_cpu) best_cpu = points[k];
    const int32_t lead = static_cast<int32_t>(points[0]) - best_cpu;
    // A lead of 3 to 8 points gives tier 1 and 9 or more gives tier 2. A tie or a deficit stays at
    // 0.
    roster->route_tier = (a == 0 || lead < 3) ? 0 : (lead < 9 ? 1 : 2);
    roster->racers[0].ai_level = 4;
    for (uint32_t k = 1; k < ORVANE_GP_RACERS; ++k) roster->racers[k].ai_level = level[k];
    return ORVANE_GP_ROSTER_OK;
}
