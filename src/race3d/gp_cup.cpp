/*
 * Keeps the record of a four-race cup as a small state machine. Finishing a race moves a racing
 * cup to scored when the player is in the top four, otherwise to failed or lost depending on the
 * credits left. Advancing takes a scored cup to its next race or to complete, and a retry spends a
 * credit to run the same race again. The operations build their result in a local copy and assign
 * it last, so a refused call leaves the caller's cup as it was.
 */
#include "race3d/gp_cup.h"

#include <cstring>

#include "base/message.h"
#include "scoring/cup_scoring.h"

namespace {

constexpr uint32_t n = ORVANE_MESH_CUP_RACERS;
constexpr int refused = 2;

void clear_message(char* message, size_t size) {
    if (message != nullptr && size != 0) message[0] = '\0';
}

// Yields 0 for an index past the courses, because refuse also reports cups that failed validation
// and must not index the array with their race_index.
uint32_t current_course(const orvane_mesh_cup& cup) {
    return cup.race_index < ORVANE_MESH_CUP_RACES ? cup.courses[cup.race_index] : 0;
}

int refuse(const orvane_mesh_cup* cup, const char* reason, char* message, size_t size) {
    tova_message(message, size, "3D GP cup=%u course=%u state=%u: %s", cup ? cup->cup_id : 0,
                 cup ? current_course(*cup) : 0, cup ? cup->state : 0, reason);
    return refused;
}

// Eight values below 8 with no repeat must be every racer once. The range test comes first because
// it also bounds the shift.
bool permutation(const uint8_t* values) {
    uint32_t seen = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (values[i] >= n || (seen & (1u << values[i])) != 0) return false;
        seen |= 1u << values[i];
    }
    return true;
}

bool distinct_nonzero(const uint32_t* ids, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (ids[i] == 0) return false;
        for (uint32_t j = 0; j < i; ++j)
            if (ids[j] == ids[i]) return false;
    }
    return true;
}

}  // namespace

int orvane_mesh_cup_valid(const orvane_mesh_cup* cup) {
    if (cup == nullptr) return 0;
    const orvane_mesh_cup& c = *cup;
    if (c.cup_id == 0 || c.race_index > 3 || c.engine_class > 2 || c.retry_credits > 3 ||
        c.state > orvane_mesh_cup_lost || !permutation(c.grid) || !permutation(c.standings_order) ||
        !permutation(c.last_finish_order) || c.scoring[8] > 3 || !distinct_nonzero(c.courses, ORVANE_MESH_CUP_RACES) ||
        !distinct_nonzero(c.roster, n))
        return 0;
    // Points of at most 63 a place keep four awards within 252, which fits the uint8_t totals.
    // standings_place is only range checked, so two racers may share a place.
    for (uint32_t i = 0; i < n; ++i)
        if (c.scoring[i] > 63 || c.standings_place[i] > 7) return 0;
    return 1;
}

int orvane_mesh_cup_init(orvane_mesh_cup* out, const orvane_mesh_cup_definition* definition, const uint32_t* roster,
                         uint32_t engine_class, const uint8_t* scoring, char* message, size_t message_size) {
    if (out == nullptr || definition == nullptr || roster == nullptr || scoring == nullptr)
        return refuse(nullptr, "missing cup/roster/scoring", message, message_size);
    orvane_mesh_cup c{};
    c.cup_id = definition->cup_id;
    std::memcpy(c.courses, definition->courses, sizeof c.courses);
    std::memcpy(c.roster, roster, sizeof c.roster);
    c.engine_class = engine_class;
    std::memcpy(c.scoring, scoring, sizeof c.scoring);
    c.retry_credits = scoring[8];
    for (uint32_t i = 0; i < n; ++i) {
        // Racer 0, the player, gets row 7 and racer 7 gets row 0, so the player starts the first
        // race from the last row.
        c.grid[i] = static_cast<uint8_t>(n - 1 - i);
        c.last_finish_order[i] = static_cast<uint8_t>(n - 1 - i);
        c.standings_order[i] = static_cast<uint8_t>(i);
    }
    c.player_place = 0xFF;
    std::memset(c.player_place_per_race, 0xFF, sizeof c.player_place_per_race);
    if (!orvane_mesh_cup_valid(&c)) {
        c.race_index = 0;
        c.state = 0;
        tova_message(message, message_size, "3D GP cup=%u course=%u state=0: %s", c.cup_id, c.courses[0],
                     "invalid definition/roster/class/scoring");
        return refused;
    }
    *out = c;
    clear_message(message, message_size);
    return 0;
}

int orvane_mesh_cup_finish(orvane_mesh_cup* cup, const orvane_mesh_race* race, char* message, size_t message_size) {
    const auto fail = [&](const char* reason) { return refuse(cup, reason, message, message_size); };
    // The order matters: the cup is validated before its race_index serves as an index, and the
    // race's course is tested for null before its id is read.
    if (cup == nullptr || race == nullptr || !orvane_mesh_cup_valid(cup) || cup->state != orvane_mesh_cup_racing ||
        race->mode != orvane_mesh_mode_gp || race->human_count != 1 || race->racer_count != n || race->over == 0 ||
        race->course == nullptr || race->course->course_id != cup->courses[cup->race_index] ||
        !permutation(race->finish_order))
        return fail("race is not a completed cup entry");
    const orvane_mesh_time_trial& player = race->racers[0];
    if (player.phase != orvane_mesh_phase_finished || player.finish_ticks == 0 ||
        player.finish_ticks != player.run_ticks || race->placed_at_end[0] != 0 || race->kart_rules == nullptr ||
        !orvane_mesh_kart_rules_valid(race->kart_rules) ||
        !orvane_course_3d_has_physics_profile(race->course, race->kart_rules->profile_id))
        return fail("race is not a completed cup entry");
    // finish_order maps a place to a racer and finish_rank maps a racer to a 1-based place, so
    // they must be inverses: with finish_order[0] = 5, finish_rank[5] must be 1. The grid test
    // ties the race to the start rows this cup handed out.
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t racer = race->finish_order[k];
        if (race->finish_rank[racer] != k + 1 || race->grid[racer] != cup->grid[racer])
            return fail("race finish ranks or start grid mismatch");
    }
    orvane_course_3d_meta_info meta{};
    if (orvane_course_3d_meta(race->course, &meta) != 1 || (meta.modes & orvane_mesh_mode_gp) == 0 ||
        meta.cup_id != cup->cup_id || meta.slot != cup->race_index || player.laps != meta.laps)
        return fail("course/cup/slot/lap mismatch");
    orvane_mesh_cup c = *cup;
    uint32_t place = 0;
    while (place < n && race->finish_order[place] != 0) ++place;
    std::memcpy(c.last_finish_order, race->finish_order, sizeof c.last_finish_order);
    c.player_ticks = player.finish_ticks;
    c.player_place = static_cast<uint8_t>(place);
    std::memset(c.awarded, 0, sizeof c.awarded);
    // place is 0-based, so 3 is fourth. A lower finish leaves the points and per-race results
    // alone, so a retried race is not counted twice.
    if (place <= 3) {
        if (!orvane_gp_cup_scoring(c.scoring, c.last_finish_order, c.points, c.points, c.awarded, c.standings_order,
                                   c.standings_place))
            return fail("invalid points/order");
        c.player_ticks_per_race[c.race_index] = c.player_ticks;
        c.player_place_per_race[c.race_index] = c.player_place;
        c.state = orvane_mesh_cup_scored;
    } else {
        c.state = c.retry_credits != 0 ? orvane_mesh_cup_failed : orvane_mesh_cup_lost;
    }
    *cup = c;
    clear_message(message, message_size);
    return 0;
}

int orvane_mesh_cup_advance(orvane_mesh_cup* cup, char* message, size_t message_size) {
    if (cup == nullptr || !orvane_mesh_cup_valid(cup) || cup->state != orvane_mesh_cup_scored)
        return refuse(cup, "advance requires successful standings", message, message_size);
    orvane_mesh_cup c = *cup;
    // race_index stays at 3 after the last race, since 4 would fail orvane_mesh_cup_valid.
    if (c.race_index == ORVANE_MESH_CUP_RACES - 1) {
        c.state = orvane_mesh_cup_complete;
    } else {
        // Inverts the finish order into start rows: if racer 3 won and racer 0 came second,
        // grid[3] becomes 0 and grid[0] becomes 1.
        for (uint32_t k = 0; k < n; ++k) c.grid[c.last_finish_order[k]] = static_cast<uint8_t>(k);
        c.race_index += 1;
        c.player_place = 0xFF;
        c.player_ticks = 0;
        std::memset(c.awarded, 0, sizeof c.awarded);
        c.state = orvane_mesh_cup_racing;
    }
    *cup = c;
    clear_message(message, message_size);
    return 0;
}

// race_index, grid and points keep their values, so the race is run again from the same rows.
// Retrying from the racing state costs a credit too. Once the last credit is spent, a finish
// outside the top four gives lost instead of failed.
int orvane_mesh_cup_retry(orvane_mesh_cup* cup, char* message, size_t message_size) {
    if (cup == nullptr || !orvane_mesh_cup_valid(cup) ||
        (cup->state != orvane_mesh_cup_racing && cup->state != orvane_mesh_cup_failed) || cup->retry_credits == 0)
        return refuse(cup, "retry requires an active/failed race and credit", message, message_size);
    orvane_mesh_cup c = *cup;
    c.retry_credits -= 1;
    std::memset(c.awarded, 0, sizeof c.awarded);
    c.player_place = 0xFF;
    c.player_ticks = 0;
    c.state = orvane_mesh_cup_racing;
    *cup = c;
    clear_message(message, message_size);
    return 0;
}
