/*
 * Adds one race's points to eight running totals, then derives a standings order and a place for
 * each racer from the new totals. All work is done in local arrays and copied out at the end,
 * which is why a refusal writes nothing and the input and output totals may share memory.
 */
#include "scoring/cup_scoring.h"

int orvane_gp_cup_scoring(const uint8_t* points_per_position, const uint8_t* finish_order,
                          const uint8_t* previous_points, uint8_t* out_points, uint8_t* out_earned,
                          uint8_t* out_standings, uint8_t* out_places) {
    if (!points_per_position || !finish_order || !previous_points || !out_points || !out_earned ||
        !out_standings || !out_places)
        return 0;
    uint8_t earned[8] = {};
    uint8_t after[8] = {};
    bool seen[8] = {};
    for (int p = 0; p < 8; ++p) {
        const uint8_t racer = finish_order[p];
        if (racer > 7 || seen[racer] || points_per_position[p] >= 64) return 0;
        // Eight distinct racers from 0 to 7 fill every entry, so no total is left unset.
        seen[racer] = true;
        earned[racer] = points_per_position[p];
        after[racer] = uint8_t(previous_points[racer] + points_per_position[p]);
    }
    // The exact exchange sequence is the tie rule: a stable sort would order tied rivals
    // differently and change the standings screen and the ceremony.
    uint8_t order[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const auto ahead = [&](uint8_t a, uint8_t b) { return after[a] > after[b] || (after[a] == after[b] && a == 0); };
    for (int i = 0; i < 8; ++i)
        for (int j = i + 1; j < 8; ++j)
            if (ahead(order[j], order[i])) {
                const uint8_t t = order[i];
                order[i] = order[j];
                order[j] = t;
            }
    // A place counts the racers with strictly more points, so ties share one: totals 20, 20 and 10
    // give places 0, 0 and 2, although `order` still separates the tied racers.
    uint8_t places[8] = {};
    for (int r = 0; r < 8; ++r)
        for (int o = 0; o < 8; ++o)
            if (after[o] > after[r]) ++places[r];
    for (int r = 0; r < 8; ++r) {
        out_points[r] = after[r];
        out_earned[r] = earned[r];
        out_standings[r] = order[r];
        out_places[r] = places[r];
    }
    return 1;
}
