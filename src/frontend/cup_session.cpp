/*
 * Scores a finished race into a cup record and carries that record into the next race. The calls
 * form a loop: begin_standings turns the race end into a record in the standings state, advance
 * points it at the following course, resume_race seeds the new race from it, and begin_standings
 * later takes it back as previous. The state field enforces this order, because each step rejects
 * a record in another state. A call that fails leaves its output as it was.
 */
#include "frontend/cup_session.h"

#include <cstring>

#include "scoring/cup_scoring.h"

namespace {

// Looks at bits 8 to 11 alone, so 0x2100 passes and 0x2200 does not. begin_standings admits 0x2200
// as a special case but advance does not, so such a record can be scored yet not moved on.
bool gp_mode(uint16_t mode_word) { return ((mode_word >> 8) & 0xF) == 1; }

bool valid_catalog(uint8_t catalog) { return catalog <= 3 && catalog != 2; }

// The range test has to come before the lookup, because an entry above 7 would index past seen.
// Eight entries in range without a repeat must name each racer exactly once.
bool permutation(const uint8_t* order) {
    bool seen[8] = {};
    for (int i = 0; i < 8; ++i) {
        if (order[i] > 7 || seen[order[i]]) return false;
        seen[order[i]] = true;
    }
    return true;
}

bool race_ended(const orvane_gp_race_end& race) {
    return race.race_phase == ORVANE_GP_RACE_PHASE_FINISHED && race.lap == race.race_lap_count &&
           (race.roster_phase & 0xF) == ORVANE_GP_ROSTER_PHASE_ENDED;
}

}  // namespace

int orvane_gp_cup_session_finish_route(const orvane_gp_race_end* race) {
    if (!race || !race_ended(*race) || !(race->racers[0].flags & ORVANE_GP_RACER_FINISHED)) return 0;
    // Racer 0 is the player here and in the scoring below. A rank_slot of 7 still gives 1, and 8
    // gives 2.
    return race->racers[0].rank_slot < 8 ? 1 : 2;
}

// The leader's total is the maximum including the player's own, so the gap cannot be negative.
// With the player on 10 points, a leader on 12 gives 0, on 13 to 18 gives 1 and on 19 gives 2.
int standings_gap_class(const orvane_gp_cup_session* previous) {
    if (!previous) return 0;
    const int player = previous->points[0];
    int leader = 0;
    for (uint8_t p : previous->points)
        if (p > leader) leader = p;
    if (leader <= player + 2) return 0;
    return player + 8 < leader ? 2 : 1;
}

int orvane_gp_cup_session_begin_standings(const orvane_gp_race_end* race, const orvane_gp_cup_session* previous,
                                          uint8_t cup, uint8_t race_index, uint8_t base_number, uint8_t catalog,
                                          orvane_gp_cup_session* out) {
    if (!race || !out) return ORVANE_GP_CUP_MISSING;
    const orvane_gp_scoring* view = race->points_view;
    if (!view || race_index > 3 || cup > 4 || !valid_catalog(catalog) || race->engine_class > 2 ||
        race->rating_level > 3)
        return ORVANE_GP_CUP_INVALID;
    // The standings are used below as indices into the per-racer arrays, so they must be a
    // permutation first. Bad standings therefore report INVALID even while the race is still
    // running.
    if (!permutation(race->standings)) return ORVANE_GP_CUP_INVALID;
    if (!race_ended(*race)) return ORVANE_GP_CUP_NOT_FINISHED;
    if (!gp_mode(race->mode_word) && race->mode_word != 0x2200) return ORVANE_GP_CUP_INVALID;
    // advance has already moved previous on to this race, so its race index, course and base
    // number must equal the arguments, not trail them by one. Race 0 accepts no previous record.
    if (previous && (race_index == 0 || previous->cup != cup || previous->catalog != catalog ||
                     previous->race_index != race_index || previous->engine_class != race->engine_class ||
                     previous->course_id != race->course_id || previous->base_number != base_number ||
                     previous->state != ORVANE_GP_CUP_ADVANCED))
        return ORVANE_GP_CUP_INVALID;

    // The record is built in a local and copied out at the very end, so out may be the same object
    // as previous. Zeroing it first makes the slots of races not yet run read 0.
    orvane_gp_cup_session s;
    std::memset(&s, 0, sizeof s);
    s.course_id = race->course_id;
    s.trail_counter = race->trail_counter;
    s.trail_toggle = race->trail_toggle;
    s.item_art_clock = race->item_art_clock;
    s.racing_ticks = race->racing_ticks;
    s.racing_ticks_previous = race->racing_ticks_previous;
    s.mode_word = race->mode_word;
    s.cup = cup;
    s.catalog = catalog;
    s.race_index = race_index;
    s.base_number = base_number;
    s.player_character = race->racers[0].character;
    for (int r = 0; r < 8; ++r) s.characters[r] = race->racers[r].character;
    s.engine_class = race->engine_class;
    s.rating_level = race->rating_level;
    std::memcpy(s.finish_order, race->standings, 8);
    uint8_t before[8] = {};
    if (previous) std::memcpy(before, previous->points, 8);

    uint8_t earned[8], places[8];
    if (!orvane_gp_cup_scoring(view->points, s.finish_order, before, s.points, earned, s.standings, places))
        return ORVANE_GP_CUP_INVALID;
    // finish_order is indexed by place and rows by racer. If finish_order starts with 3, 0, then
    // rows[3] gets position 0 and rows[0], the player, gets position 1.
    for (uint8_t p = 0; p < 8; ++p) {
        const uint8_t r = s.finish_order[p];
        s.rows[r] = {r, s.characters[r], p, places[r], before[r], earned[r], s.points[r]};
    }

    const orvane_gp_race_end_racer& player = race->racers[0];
    // Must precede the narrowing to eight bits when the coins are stored.
    if (player.coins > 99) return ORVANE_GP_CUP_INVALID;
    // The results of earlier races come over whole; the writes after this block then fill the slot
    // of the current race.
    if (previous) {
        std::memcpy(s.race_coins, previous->race_coins, sizeof s.race_coins);
        std::memcpy(s.race_positions, previous->race_positions, sizeof s.race_positions);
        std::memcpy(s.race_points, previous->race_points, sizeof s.race_points);
        std::memcpy(s.race_course_ids, previous->race_course_ids, sizeof s.race_course_ids);
        std::memcpy(s.race_centiseconds, previous->race_centiseconds, sizeof s.race_centiseconds);
        std::memcpy(s.race_ticks, previous->race_ticks, sizeof s.race_ticks);
    }
    s.race_coins[race_index] = uint8_t(player.coins);
    s.race_course_ids[race_index] = race->course_id;
    s.race_ticks[race_index] = race->race_ticks;
    s.race_centiseconds[race_index] = race->clock.total;
    s.race_positions[race_index] = s.rows[0].position;
    s.race_points[race_index] = s.rows[0].points_earned;

    // The bounds keep the cast of checkpoints_per_lap to uint16_t lossless.
    if (race->checkpoints_per_lap >= 1 && race->checkpoints_per_lap <= 65535) {
        orvane_gp_driving_quality quality = race->quality;
        // The race supplies its own quality data, but the scores of earlier races are taken from
        // the record, before the current race is scored on top of them.
        if (previous && previous->quality_races)
            std::memcpy(quality.race_scores, previous->quality.race_scores, sizeof quality.race_scores);
        orvane_gp_driving_quality_input in{};
        in.rating = view->has_words ? view->words : nullptr;
        in.race_index = race_index;
        // previous still holds the totals from before this race, so the points just earned do not
        // affect the gap.
        in.gap_class = uint8_t(standings_gap_class(previous));
        in.position = s.rows[0].position;
        in.engine_class = race->engine_class;
        in.character = s.player_character;
        in.catalog_1 = catalog == 1;
        in.rating_level = race->rating_level;
        in.coins = player.coins;
        in.checkpoints = uint16_t(race->checkpoints_per_lap);
        in.race_ticks = race->race_ticks;
        if (orvane_gp_driving_quality_finish_race(&quality, &in, nullptr) != 0) return ORVANE_GP_CUP_INVALID;
        s.quality = quality;
        // With races 0 and 1 scored the old mask is 3; race 2 adds bit 2 and makes it 7.
        s.quality_races = uint8_t((previous ? previous->quality_races : 0) | (1u << race_index));
    }

    s.follow_up = race_index < 3 ? ORVANE_GP_FOLLOW_UP_NEXT_RACE : ORVANE_GP_FOLLOW_UP_CEREMONY;
    s.state = ORVANE_GP_CUP_STANDINGS;
    *out = s;
    return ORVANE_GP_CUP_OK;
}

int orvane_gp_cup_session_advance(const orvane_gp_cup_session* record, const orvane_frontend_cup* cup,
                                  orvane_gp_cup_session* out) {
    if (!record || !cup || !out) return ORVANE_GP_CUP_MISSING;
    const orvane_gp_cup_session& r = *record;
    const orvane_frontend_cup& c = *cup;
    // The cup definition must describe the very race that the record was scored for. Limiting
    // race_index to 2 also keeps the step to the next entry inside the four-race tables.
    if (!valid_catalog(c.catalog) || c.catalog != r.catalog || c.cup > 4 || c.cup != r.cup || r.race_index > 2 ||
        r.base_number != c.base_numbers[r.race_index] || r.course_id != c.course_ids[r.race_index] ||
        r.state != ORVANE_GP_CUP_STANDINGS || r.follow_up != ORVANE_GP_FOLLOW_UP_NEXT_RACE || !gp_mode(r.mode_word))
        return ORVANE_GP_CUP_INVALID;
    // Base numbers may reach 43 in catalog 0 and 51 in catalog 1, while catalog 3 has no upper
    // limit here. The inner loop compares each pair once and refuses a repeated course or base
    // number.
    for (int i = 0; i < 4; ++i) {
        if (c.course_ids[i] == 0) return ORVANE_GP_CUP_INVALID;
        if (c.catalog == 0 && c.base_numbers[i] > 43) return ORVANE_GP_CUP_INVALID;
        if (c.catalog == 1 && c.base_numbers[i] > 51) return ORVANE_GP_CUP_INVALID;
        for (int j = i + 1; j < 4; ++j)
            if (c.course_ids[i] == c.course_ids[j] || c.base_numbers[i] == c.base_numbers[j])
                return ORVANE_GP_CUP_INVALID;
    }
    // Points, per-race results and quality travel on unchanged. finish_order and rows still
    // describe the race already scored.
    orvane_gp_cup_session next = r;
    next.race_index = uint8_t(r.race_index + 1);
    next.course_id = c.course_ids[next.race_index];
    next.base_number = c.base_numbers[next.race_index];
    next.follow_up = ORVANE_GP_FOLLOW_UP_NEXT_RACE;
    next.state = ORVANE_GP_CUP_ADVANCED;
    *out = next;
    return ORVANE_GP_CUP_OK;
}

int orvane_gp_cup_session_resume_race(const orvane_gp_cup_session* record, orvane_gp_race_end* race) {
    if (!record || !race) return ORVANE_GP_CUP_MISSING;
    const orvane_gp_cup_session& r = *record;
    // The limits on trail_counter and trail_toggle make the casts to uint8_t further down
    // lossless.
    if (r.state != ORVANE_GP_CUP_ADVANCED || r.race_index < 1 || r.race_index > 3 || !valid_catalog(r.catalog) ||
        r.rating_level > 3 || r.cup > 4 || r.engine_class != race->engine_class || r.course_id != race->course_id ||
        r.trail_counter > 3 || r.trail_toggle > 1 || r.item_art_clock.state != 0)
        return ORVANE_GP_CUP_INVALID;
    // The countdown must not have ticked yet: the carried values belong before its first tick.
    if (race->race_phase != ORVANE_GP_RACE_PHASE_COUNTDOWN || race->race_ticks != 0 ||
        race->countdown_counter != race->countdown_length)
        return ORVANE_GP_CUP_INVALID;
    // Points are kept by racer index, so a different character in a slot would hand that total to
    // the wrong driver.
    for (int i = 0; i < 8; ++i)
        if (race->racers[i].character != r.characters[i]) return ORVANE_GP_CUP_INVALID;
    race->rating_level = r.rating_level;
    // These two restart from zero, unlike the values after them, which continue from the record.
    race->item_random = 0;
    race->session_ticks = 0;
    race->trail_counter = uint8_t(r.trail_counter);
    race->trail_toggle = uint8_t(r.trail_toggle);
    race->item_art_clock = r.item_art_clock;
    race->racing_ticks = r.racing_ticks;
    race->racing_ticks_previous = r.racing_ticks_previous;
    return ORVANE_GP_CUP_OK;
}
