// The race-end record of a GP race session, and the carried values a resumed cup writes back.
#include <cstring>

#include "gp2d/gp_session.h"

namespace {

// Four bits of the mode word are read as one number, so the test needs all of them: 0x0840 is
// Battle, 0x0900 is not, although both have bit 0x0800 set.
constexpr uint16_t kModeKindMask = 0x0F00;
constexpr uint16_t kModeBattle = 0x0800;

}  // namespace

// Builds the record in a zeroed local and copies it out as the last step, so a null argument
// leaves the caller's record as it was and fields not set here read as 0.
int orvane_gp_race_session_fill_race_end(const orvane_gp_race_session* session, orvane_gp_race_end* out) {
    if (!session || !out) return 1;
    const orvane_gp_race_session& s = *session;
    const orvane_gp_race_roster& roster = s.roster;
    const orvane_race_session& rs = s.runtime.session;
    orvane_gp_race_end e{};

    e.checkpoints_per_lap = s.setup.setup.point_count;
    e.lap_count = rs.lap_count;
    e.engine_class = s.engine_class;
    e.rating_level = s.rating_level;
    e.battle = (roster.mode & kModeKindMask) == kModeBattle ? 1 : 0;
    e.points_view = s.points_view;

    e.course_id = roster.course_id;
    e.racer_count = roster.racer_count;
    std::memcpy(e.standings, roster.standings, sizeof e.standings);
    e.mode_word = roster.mode;
    e.roster_phase = roster.finish_state;
    for (uint32_t i = 0; i < ORVANE_GP_RACERS; ++i) {
        const orvane_gp_racer& r = roster.racers[i];
        orvane_gp_race_end_racer& o = e.racers[i];
        // The record has room for the low byte of the flags only; higher bits are dropped.
        o.flags = static_cast<uint8_t>(r.flags & 0xFF);
        o.character = r.character;
        o.checkpoint = r.track_cell;
        o.lap = r.lap;
        o.rank_slot = r.rank_slot;
        o.coins = r.coins;
        o.balloons = r.balloons;
        // The lap table has no row for racer 0, so racer k uses row k - 1. Racer 0's row in the
        // record stays zero, and the active player's laps come from the race clock below.
        if (i > 0) std::memcpy(o.lap_times, s.lap_times.times[i - 1], sizeof o.lap_times);
    }

    e.race_phase = rs.phase;
    e.lap = rs.laps_completed;
    e.race_lap_count = rs.lap_count;
    e.countdown_counter = rs.countdown_remaining;
    e.countdown_length = rs.countdown_ticks;
    e.race_ticks = rs.elapsed_ticks;
    e.clock.current = s.race_clock.clock;
    std::memcpy(e.clock.lap_times, s.race_clock.lap_times, sizeof e.clock.lap_times);
    e.clock.total = s.race_clock.total;
    e.clock.laps_recorded = s.race_clock.laps_recorded;
    e.clock.lap_count = s.race_clock.lap_count;
    e.quality = s.driving_quality;

    e.local_count = s.local_count == 0 ? 1 : s.local_count;
    // All entries are copied whatever the local count is, so a reader has to use local_count to
    // know which ones matter.
    for (uint32_t p = 0; p < ORVANE_GP_LOCAL_PLAYERS; ++p) {
        e.local_finish_times[p] = s.finish_times[p];
        e.local_closed_out[p] = s.finish_marks[p];
    }

    e.item_random = s.item_random_state;
    e.session_ticks = s.scene_clock;
    e.trail_counter = s.surface_trail.spawn_counter;
    e.trail_toggle = s.surface_trail.side;
    e.item_art_clock = s.item_art_clock;
    e.racing_ticks = s.finish_ticks;
    e.racing_ticks_previous = s.finish_ticks_previous;
    *out = e;
    return 0;
}

// Puts back only the values that outlive a race, not the whole record. All checks come before the
// first write, so a refusal with 3 leaves the session unchanged.
int orvane_gp_race_session_write_carried(orvane_gp_race_session* session, const orvane_gp_race_end* race) {
    if (!session || !race) return 1;
    orvane_gp_race_session& s = *session;
    const orvane_race_session& rs = s.runtime.session;
    // Only before the countdown's first tick, and only the record of this race.
    if (race->course_id != s.roster.course_id || race->engine_class != s.engine_class || race->rating_level > 3 ||
        race->trail_counter > 3 || race->trail_toggle > 1 || rs.phase != ORVANE_RACE_PHASE_COUNTDOWN ||
        rs.elapsed_ticks != 0 || rs.countdown_remaining != rs.countdown_ticks)
        return 3;
    s.rating_level = race->rating_level;
    // The launch handoffs change these same values: drawing launch numbers moves the generator,
    // and the launch inputs can step the trail counter. Writing them back has to come before those
    // calls, or their effect is lost.
    s.item_random_state = race->item_random;
    s.scene_clock = race->session_ticks;
    s.surface_trail.spawn_counter = race->trail_counter;
    s.surface_trail.side = race->trail_toggle;
    s.item_art_clock = race->item_art_clock;
    s.finish_ticks = race->racing_ticks;
    s.finish_ticks_previous = race->racing_ticks_previous;
    return 0;
}
