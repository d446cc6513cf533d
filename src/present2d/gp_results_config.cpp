// The results configuration of a finished GP race: the player's total and best lap.
#include "base/game_tick.h"
#include "present2d/finish_portraits.h"
#include "gp2d/gp_session.h"

// Counts of 35836 ticks or more give the no-time marker before any conversion, so the narrowing
// cast sees smaller counts alone.
uint16_t orvane_gp_results_hundredths(uint32_t ticks) {
    if (ticks >= 35836) return ORVANE_GP_RESULTS_NO_TIME;
    return static_cast<uint16_t>(tova_ticks_hundredths(ticks));
}

// Returns 0 on success, 1 for a null argument and 2 for a race that does not qualify; the record
// is built locally, so out stays untouched on a refusal.
int orvane_gp_race_results_config(const orvane_gp_race_session* session, orvane_gp_race_results_config_record* out) {
    if (!session || !out) return 1;
    const orvane_gp_race_session& s = *session;
    const orvane_race_session& race = s.runtime.session;
    const orvane_gp_racer& player = s.roster.racers[s.active_local & 7];
    if (race.phase != ORVANE_RACE_PHASE_FINISHED || race.laps_completed != race.lap_count || race.lap_count < 1 ||
        race.lap_count > 5 || race.elapsed_ticks == 0 || (s.roster.finish_state & 0x0F) != 5 ||
        !(player.flags & ORVANE_GP_RACER_FINISHED))
        return 2;
    uint32_t best = race.lap_ticks[0];
    // The lap count was checked to be 1 to 5 above, which bounds this index. One lap of zero ticks
    // refuses the whole result.
    for (uint32_t i = 0; i < race.lap_count; ++i) {
        if (race.lap_ticks[i] == 0) return 2;
        if (race.lap_ticks[i] < best) best = race.lap_ticks[i];
    }
    orvane_gp_race_results_config_record r{};
    r.header.race_state = s.roster.mode;
    r.header.one = 1;
    const uint16_t total = orvane_gp_results_hundredths(race.elapsed_ticks);
    r.times[0] = total;
    for (int i = 1; i < 6; ++i) r.times[i] = ORVANE_GP_RESULTS_NO_TIME;
    r.rows[0] = {player.character, total, 1};
    for (int i = 1; i < 5; ++i) r.rows[i] = {ORVANE_GP_RESULTS_NO_CHARACTER, ORVANE_GP_RESULTS_NO_TIME, 0};
    // Row 5 carries the best lap, while row 0 carries the total.
    r.rows[5] = {player.character, orvane_gp_results_hundredths(best), 1};
    *out = r;
    return 0;
}
