/*
 * Builds the starting state of a race roster and then adapts it.
 * orvane_gp_race_roster_init_for_rules comes first: it wipes the roster, lays out a staggered
 * grid, runs the cup AI setup and trims the field to four for Battle. The other two setters rework
 * that result, one moving racers onto a course's own grid, the other turning the first racers into
 * local players. standings and rank_slot hold the same order from both sides, racer by rank and
 * twice the rank by racer, so a change to one must be matched in the other.
 */
#include "gp2d/gp_roster.h"

#include <cstring>

namespace {

constexpr int32_t kPixel = 65536;

// The first 64 bytes are eight rows of eight characters; the status words follow, two bytes each,
// low byte first. Character 3 reads bytes 70 and 71. Callers keep character at 7 or below, so byte
// 79 is the last one read.
uint16_t status_word_of(const uint8_t* lineup, uint8_t character) {
    const uint8_t* p = lineup + 64 + 2 * character;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// An empty slot of a smaller race: a zeroed record that counts as finished.
void empty_slot(orvane_gp_race_roster* roster, uint32_t k) {
    std::memset(&roster->racers[k], 0, sizeof roster->racers[k]);
    roster->racers[k].flags = ORVANE_GP_RACER_FINISHED;
    // The slot still takes rank k, so standings goes on naming each of the eight racers once.
    roster->racers[k].rank_slot = static_cast<uint16_t>(2 * k);
    roster->standings[k] = static_cast<uint8_t>(k);
}

}  // namespace

uint32_t orvane_gp_roster_count(const orvane_gp_race_roster* roster) {
    return roster->racer_count == 0 ? ORVANE_GP_RACERS : roster->racer_count;
}

int orvane_gp_race_roster_init_for_rules(orvane_gp_race_roster* roster, const orvane_gp_setup_block* block,
                                         uint8_t driver_slot) {
    if (roster == nullptr || block == nullptr || driver_slot > 7) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const orvane_race_session_setup& setup = block->setup;
    const uint8_t* lineup = setup.rival_class_rows;
    if (setup.record_key.words[0] == 0 || lineup == nullptr) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    std::memset(roster, 0, sizeof *roster);
    roster->course_id = setup.record_key.words[0];
    roster->driver_table = lineup;
    roster->behaviour_cursor = 3;
    const uint8_t start_cell = static_cast<uint8_t>(setup.start_checkpoint & 0xFF);
    for (uint32_t k = 0; k < ORVANE_GP_RACERS; ++k) {
        orvane_gp_racer& r = roster->racers[k];
        const int32_t dx = (k % 2 == 0) ? 20 : -20;
        // Two columns 40 pixels apart, rows 24 apart: racer 0 stands at +20, +176 from the start
        // pose and racer 7 at -20, +8.
        const int32_t dy = 176 - 24 * static_cast<int32_t>(k);
        // The sum is made in unsigned arithmetic so that an extreme start position wraps instead
        // of overflowing a signed integer.
        r.position_x_q16 = static_cast<int32_t>(static_cast<uint32_t>(setup.start_x_q16) + static_cast<uint32_t>(dx * kPixel));
        r.position_y_q16 = static_cast<int32_t>(static_cast<uint32_t>(setup.start_y_q16) + static_cast<uint32_t>(dy * kPixel));
        r.heading = r.steering_heading = r.facing = setup.start_heading;
        // The grid is filled from the back: racer 0 gets rank_slot 14, which is rank 7, and racer
        // 7 gets rank 0.
        r.grid_slot = r.rank_slot = static_cast<uint16_t>((7 - k) * 2);
        roster->standings[7 - k] = static_cast<uint8_t>(k);
        r.balloons = 3;
        r.character = lineup[driver_slot * 8 + (7 - k)];
        // The mask bounds only the status lookup; r.character keeps the byte from the line-up as
        // it was.
        r.status_word = status_word_of(lineup, static_cast<uint8_t>(r.character & 7));
        r.local_player = k == 0 ? 1 : 0;
        r.flags = k == 0 ? ORVANE_GP_RACER_HUMAN : ORVANE_GP_RACER_CPU_DRIVEN;
        r.recovery_event_flags = 3;
        r.lap = 127;
        r.source_speed_variant_19b = (k == 1 || k == 2) ? 2 : 0;
        r.coins = 5;
        r.view_y = r.view_x = 0x100;
        r.view_distance = static_cast<uint16_t>(256 + 92 * k);
        // Matches lap << 8 | track_cell at the start: with start cell 0x25 racer 0 begins at
        // 0x7F25, while the others have cell 0.
        r.max_progress = k == 0 ? static_cast<uint16_t>(0x7F00 | start_cell) : 0x7F00;
    }
    roster->racers[0].track_cell = start_cell;
    roster->racers[0].track_cell_valid = static_cast<uint8_t>(setup.start_checkpoint >> 8);

    const uint8_t no_points[ORVANE_GP_RACERS] = {};
    // Must run before the Battle cut below, because the AI setup refuses a roster of other than
    // eight racers.
    if (orvane_gp_race_roster_apply_cup_ai_setup(roster, no_points, 0, 0) != ORVANE_GP_ROSTER_OK)
        return ORVANE_GP_ROSTER_INVALID_ARGUMENT;

    if (setup.route_mode == 3) {
        roster->racer_count = 4;
        roster->battle_state = 3;
        roster->mode = ORVANE_GP_MODE_BATTLE;
        // The four that stay held ranks 7 to 4 in the field of eight, so they are renumbered 0 to
        // 3.
        for (uint32_t k = 0; k < 4; ++k) {
            roster->standings[k] = static_cast<uint8_t>(k);
            roster->racers[k].rank_slot = static_cast<uint16_t>(2 * k);
        }
        for (uint32_t k = 4; k < ORVANE_GP_RACERS; ++k) empty_slot(roster, k);
    }
    return ORVANE_GP_ROSTER_OK;
}

int orvane_gp_race_roster_set_locals(orvane_gp_race_roster* roster, const uint8_t characters[4], uint8_t count) {
    if (roster == nullptr || characters == nullptr || roster->driver_table == nullptr || count < 2 || count > 4 ||
        count > orvane_gp_roster_count(roster))
        return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    // Racer k must already hold rank k, since the loop below writes standings but leaves rank_slot
    // alone. A plain eight-kart init puts racer 0 at rank 7 and is refused here until a course
    // grid has reordered it.
    for (uint32_t k = 0; k < count; ++k)
        if (roster->racers[k].rank_slot != 2 * k) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    roster->standings[0] = 0;
    for (uint32_t k = 0; k < count; ++k) {
        orvane_gp_racer& r = roster->racers[k];
        // Characters above 7 become 1, which also keeps the status lookup inside its eight
        // entries.
        r.character = characters[k] > 7 ? 1 : characters[k];
        r.status_word = status_word_of(roster->driver_table, r.character);
        r.local_player = 1;
        r.flags = ORVANE_GP_RACER_HUMAN;
        r.source_speed_variant_19b = 0;
        roster->standings[k] = static_cast<uint8_t>(k);
    }
    for (uint32_t k = count; k < ORVANE_GP_RACERS; ++k) empty_slot(roster, k);
    roster->racer_count = count;
    roster->hud_racer = 0;
    return ORVANE_GP_ROSTER_OK;
}

int orvane_gp_race_roster_apply_course_grid(orvane_gp_race_roster* roster, const orvane_start_grid_slot* grid,
                                            const uint8_t* order) {
    if (roster == nullptr || grid == nullptr || order == nullptr) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const uint32_t count = orvane_gp_roster_count(roster);
    // The whole order is checked before anything is written. As many distinct slots as racers,
    // each below the count, can only be a permutation, so the second pass fills each rank exactly
    // once.
    bool used[ORVANE_GP_RACERS] = {};
    for (uint32_t j = 0; j < count; ++j) {
        const uint8_t s = order[j];
        if (s >= count || s > 7 || used[s] || grid[s].heading > 0xFFFF) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
        used[s] = true;
    }
    for (uint32_t j = 0; j < count; ++j) {
        const uint8_t s = order[j];
        orvane_gp_racer& r = roster->racers[j];
        r.position_x_q16 = grid[s].x_q16;
        r.position_y_q16 = grid[s].y_q16;
        r.heading = r.steering_heading = r.facing = static_cast<uint16_t>(grid[s].heading);
        // With order[0] = 7, racer 0 takes grid[7], gets rank_slot 14 and is entered in
        // standings[7].
        r.grid_slot = r.rank_slot = static_cast<uint16_t>(2 * s);
        roster->standings[s] = static_cast<uint8_t>(j);
    }
    return ORVANE_GP_ROSTER_OK;
}

const char* orvane_gp_roster_status_name(int status) {
    switch (status) {
        case ORVANE_GP_ROSTER_OK: return "ok";
        case ORVANE_GP_ROSTER_INVALID_ARGUMENT: return "invalid_argument";
        case ORVANE_GP_ROSTER_UNSUPPORTED_COURSE: return "unsupported_course";
        case ORVANE_GP_ROSTER_ROUTE_LOOKUP_FAILED: return "route_lookup_failed";
        case ORVANE_GP_ROSTER_ITEM_INELIGIBLE: return "item_ineligible";
        default: return "invalid_status";
    }
}
