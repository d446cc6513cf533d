/*
 * Turns kart positions into route cells, laps and ranks, and picks behaviour rows for the computer
 * drivers from them. Tracking reads the cell under a kart and passes line crossings to the lap
 * code; the standings then compare lap and cell, and the row choice reads ranks, gaps and levels.
 * The link between these steps is rank_slot, which holds twice the rank and must stay the inverse
 * of the standings array. A separate small state machine moves the race on once racer 0 has
 * finished.
 */
#include "gp2d/gp_progress.h"

namespace {

// The lap fills the high byte, so one lap outweighs any cell: lap 129, cell 5 gives 129 * 256 + 5
// = 33029.
uint16_t progress_of(const orvane_gp_racer& r) { return static_cast<uint16_t>(r.lap << 8 | r.track_cell); }

// The stored lap is 128 for the first lap, so 127 gives 0, 128 gives 1 and 130 gives 3.
int32_t lap_number(const orvane_gp_racer& r) { return (r.lap + 1) & 7; }

// Route distance forward from b to a.
int32_t distance(const orvane_gp_racer& a, const orvane_gp_racer& b, int32_t n) {
    // Negative when b is in front. With 40 cells, a on lap 2 at cell 3 and b on lap 1 at cell 38
    // are 3 - 38 + 40 = 5 apart.
    return (static_cast<int32_t>(a.track_cell) - b.track_cell) + n * (lap_number(a) - lap_number(b));
}

// Searches by rank_slot rather than through the standings. A rank that nobody holds gives null,
// which the row functions answer with row 3.
const orvane_gp_racer* at_rank(const orvane_gp_race_roster* roster, uint32_t rank) {
    const uint32_t count = orvane_gp_roster_count(roster);
    for (uint32_t i = 0; i < count; ++i)
        if ((roster->racers[i].rank_slot >> 1) == rank) return &roster->racers[i];
    return nullptr;
}

int16_t level(const orvane_gp_racer& r) { return static_cast<int16_t>(r.ai_level); }

uint8_t leader_row(const orvane_gp_racer& r, const orvane_gp_race_roster* roster, int32_t n) {
    const orvane_gp_racer* second = at_rank(roster, 1);
    const orvane_gp_racer* last = at_rank(roster, 7);
    if (second == nullptr || last == nullptr) return 3;
    const uint8_t* t = roster->driver_table;
    if (second->local_player && level(r) > 6) return 1;
    const int32_t l = lap_number(r);
    if (l == 1) return level(r) >= 3 ? 1 : 0;
    // The lead over the last kart is tested only for lap numbers 0, 2 and 3, each with its own
    // table entry. Later laps go straight to the level thresholds.
    if ((l == 0 || l == 2 || l == 3) && distance(r, *last, n) >= t[148 + l]) return 2;
    const int16_t v = level(r);
    // The order of the tests matters. If the three entries were 8, 5 and 2, level 9 would give 1,
    // level 6 would give 0, level 3 would give 2 and level 1 would give 3.
    if (v >= t[112]) return 1;
    if (v >= t[113]) return 0;
    if (v < t[114]) return 3;
    return 2;
}

uint8_t last_row(const orvane_gp_racer& r, const orvane_gp_race_roster* roster, int32_t n) {
    const orvane_gp_racer* ahead = at_rank(roster, 6);
    const orvane_gp_racer* leader = at_rank(roster, 0);
    if (ahead == nullptr || leader == nullptr) return 3;
    if (ahead->local_player && level(r) >= 4) return 1;
    if (level(r) > level(*ahead)) return 0x41;
    if (distance(*ahead, r, n) < 2) return 2;
    const int32_t t = roster->driver_table[160 + lap_number(r)];
    const int32_t gap = distance(*leader, r, n);
    // With a table value of 30, a gap to the leader of 30 or more gives 1, 15 to 29 gives 0 and 14
    // or less gives 2.
    if (gap >= t) return 1;
    if (gap < t / 2) return 2;
    return 0;
}

uint8_t middle_row(const orvane_gp_racer& r, uint32_t rank, const orvane_gp_race_roster* roster, int32_t n) {
    const orvane_gp_racer* ahead = at_rank(roster, rank - 1);
    const orvane_gp_racer* behind = at_rank(roster, rank + 1);
    if (ahead == nullptr || behind == nullptr) return 3;
    if (behind->local_player && level(r) >= 7) return 1;
    // Row 4 is kept for second place chasing a local player who leads by 12 cells or more.
    if (ahead->local_player && level(r) >= 4) return (rank == 1 && distance(*ahead, r, n) >= 12) ? 4 : 1;
    if (level(r) > level(*ahead)) return 0x41;
    // Taken when the kart behind is at least four levels higher.
    if (level(r) - level(*behind) < -3) return 0x82;
    const int32_t h = distance(*ahead, r, n);
    const int32_t a = distance(r, *behind, n);
    // Weighs the gap ahead against the gap behind. With 10 cells ahead, up to 15 behind gives 1
    // and 20 or more gives 3; from 16 to 19 the level advantage over the kart behind decides.
    if (h + h / 2 >= a) return 1;
    if (2 * h <= a) return 3;
    return level(r) - level(*behind) >= 2 ? 1 : 0;
}

}  // namespace

void orvane_gp_race_roster_apply_route_wrap(orvane_gp_racer* racer, const orvane_gp_setup_block* block, uint8_t n) {
    if (racer == nullptr || block == nullptr) return;
    const uint32_t laps = block->setup.lap_count;
    // This is the progress at lap byte 128 + laps: a 5-lap race ends at lap 133, or 34048.
    const uint32_t finish = laps * 256 + 0x8000;
    if ((racer->flags & ORVANE_GP_RACER_FINISHED) != 0 && static_cast<uint32_t>(racer->lap) << 8 >= finish) return;
    const uint8_t old = racer->lap;
    racer->lap = n;
    const uint32_t reached = static_cast<uint32_t>(n) << 8;
    // The lap has already been stored, but the events below need a new record in max_progress. A
    // kart that backs over the line and crosses again therefore gets its lap back without
    // repeating them.
    if (old >= n || reached <= racer->max_progress) return;
    racer->max_progress = static_cast<uint16_t>(reached);
    // Lap 128 is the first crossing after the start and raises no event. Above 127 laps the finish
    // value would no longer fit in 16 bits.
    if (laps > 127 || n == 128) return;
    if (reached >= finish) {
        racer->flags |= 0x2038;
        racer->response_word = 0;
        racer->steering_turn_angle = 0;
        racer->steering_response_status = 0;
        racer->steering_driver_mode = 0;
    } else if (reached == laps * 256 + 0x7F00) {
        racer->flags |= ORVANE_GP_RACER_FINAL_LAP;
        racer->lap_flags |= 0x80;
    } else {
        racer->flags |= ORVANE_GP_RACER_NEW_LAP;
        if ((racer->flags & ORVANE_GP_RACER_HUMAN) != 0) racer->lap_events |= 1;
    }
}

int orvane_gp_race_roster_track_progress(orvane_gp_racer* racer, const orvane_gp_setup_block* block,
                                         const orvane_track_raster* raster, uint8_t route_tier) {
    if (racer == nullptr || block == nullptr || raster == nullptr) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const orvane_race_session_setup& s = block->setup;
    if (s.points == nullptr || s.point_count == 0 || s.class_motion_profile == nullptr)
        return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    // Cleared on the racer itself before the lookup, so that they describe this call alone.
    racer->flags &= ~(ORVANE_GP_RACER_OFF_RASTER | ORVANE_GP_RACER_OFF_ROUTE);
    racer->source_speed_variant_19b = 0;
    uint8_t c = 0;
    const int status = orvane_track_raster_query16(raster, racer->position_x_q16 / 65536, racer->position_y_q16 / 65536, &c);
    if (status == ORVANE_TRACK_OUTSIDE_RASTER) {
        racer->flags |= ORVANE_GP_RACER_OFF_RASTER;
        return ORVANE_GP_ROSTER_OK;
    }
    if (status != ORVANE_TRACK_OK) return ORVANE_GP_ROSTER_ROUTE_LOOKUP_FAILED;
    // The low seven bits are the cell, with 127 for no route; the top bit marks ground beside the
    // finish line.
    const uint8_t cell = c & 0x7F;
    // The rest works on a copy so that a failed lookup leaves the racer as it was.
    orvane_gp_racer r = *racer;
    if (cell == 127) {
        r.flags |= ORVANE_GP_RACER_OFF_ROUTE;
        // Off the route the old cell is kept. Ground beside the line still goes on to the crossing
        // test.
        if ((c & 0x80) == 0) {
            *racer = r;
            return ORVANE_GP_ROSTER_OK;
        }
    } else {
        if (cell >= s.point_count) return ORVANE_GP_ROSTER_ROUTE_LOOKUP_FAILED;
        if ((c & 0x80) != 0) {
            r.track_cell = cell;
        } else {
            uint8_t zone = 0;
            if (s.row_table != nullptr) {
                // The table has one row of point_count entries for each tier: tier 2, cell 5 of 40
                // reads entry 85.
                const uint64_t index = static_cast<uint64_t>(route_tier) * s.point_count + cell;
                if (index >= s.row_table_size) return ORVANE_GP_ROSTER_ROUTE_LOOKUP_FAILED;
                zone = s.row_table[index];
            }
            r.source_speed_variant_19b = zone;
            // The height is in 16.16 fixed point, so 0x40000 is 4 units; at or below that the kart
            // takes the new cell.
            if ((zone & 0x80) != 0 && r.position_z_q16 > 0x40000)
                r.flags |= ORVANE_GP_RACER_OFF_ROUTE;  // a gap crossed in the air keeps the old cell
            else
                r.track_cell = cell;
            *racer = r;
            return ORVANE_GP_ROSTER_OK;
        }
    }
    // Finish line test: only cells beside the line come here.
    if (s.progress_mode == 3 || r.hop_mode == 6 || (r.flags & ORVANE_GP_RACER_FINISHED) != 0) {
        *racer = r;
        return ORVANE_GP_ROSTER_OK;
    }
    r.flags &= ~0xC0u;
    const int32_t line = s.finish_line_y_q16 >> 16;
    // Needs pixel_y to hold the row from before this move, so it must not be refreshed ahead of
    // this call.
    const int32_t before = r.pixel_y;
    const int32_t after = r.position_y_q16 >> 16;
    // Forward is toward smaller y. With the line at 500, moving from 500 to 499 completes a lap
    // and moving from 499 to 500 takes one back.
    if (before >= line && after < line) {
        const uint16_t old_max = r.max_progress;
        orvane_gp_race_roster_apply_route_wrap(&r, block, static_cast<uint8_t>(r.lap + 1));
        // Without this reset, a high cell left from the end of the route would join the new lap
        // number and put the kart almost a lap too far ahead.
        r.track_cell = 0;
        if (r.max_progress > old_max && r.lap != 128 && (r.flags & ORVANE_GP_RACER_CPU_DRIVEN) != 0 &&
            s.cpu_target_rows != nullptr) {
            if ((r.flags & ORVANE_GP_RACER_FINISHED) != 0) {
                r.route_row = (r.flags & ORVANE_GP_RACER_HUMAN) != 0 ? 1 : 0;
            } else {
                // Five entries per rank, picked by lap: rank 3 on lap 129 reads 3 * 5 + 1 = 16. An
                // index past the table returns before the copy is stored, so the lap change is
                // dropped too.
                const uint64_t index = static_cast<uint64_t>(r.rank_slot >> 1) * 5 + (r.lap & 0x7F);
                if (index >= s.cpu_target_row_count) return ORVANE_GP_ROSTER_ROUTE_LOOKUP_FAILED;
                r.route_row = s.cpu_target_rows[index];
            }
        }
    } else if (before < line && after >= line) {
        // Backing over the line lowers the lap no further than 116. The record in max_progress
        // stays.
        if (r.lap >= 117) --r.lap;
    }
    *racer = r;
    return ORVANE_GP_ROSTER_OK;
}

// Moves one racer up past each neighbour it beats and stops at the first it does not. It never
// moves the racer down; that happens when others pass it on their own turns. Refuses when
// rank_slot and the standings disagree about the racer.
int update_standings_for_racer(orvane_gp_race_roster* roster, uint8_t index, uint8_t balloons) {
    if (roster == nullptr) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const uint32_t count = orvane_gp_roster_count(roster);
    if (index >= count) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_racer& me = roster->racers[index];
    uint32_t rank = me.rank_slot >> 1;
    if (rank >= count || roster->standings[rank] != index) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const bool by_balloons = balloons != 0 || (roster->mode & ORVANE_GP_MODE_CLASS_MASK) == ORVANE_GP_MODE_BATTLE;
    while (rank > 0) {
        const uint8_t other = roster->standings[rank - 1];
        if (other >= count) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
        orvane_gp_racer& ahead = roster->racers[other];
        bool passes;
        if (by_balloons) {
            passes = me.balloons > ahead.balloons;
        } else {
            // A finished kart keeps its place however far others drive on. The balloon order has
            // no such stop.
            if ((ahead.flags & ORVANE_GP_RACER_FINISHED) != 0) break;
            // Strictly greater, so equal karts keep their order.
            passes = progress_of(me) > progress_of(ahead);
        }
        if (!passes) break;
        roster->standings[rank - 1] = index;
        roster->standings[rank] = other;
        // Both sides of the mapping change in the same step, so they still agree if a later round
        // returns early.
        const uint16_t slot = me.rank_slot;
        me.rank_slot = ahead.rank_slot;
        ahead.rank_slot = slot;
        --rank;
    }
    return ORVANE_GP_ROSTER_OK;
}

int orvane_gp_race_roster_update_standings(orvane_gp_race_roster* roster, uint8_t balloons) {
    if (roster == nullptr) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const uint32_t count = orvane_gp_roster_count(roster);
    for (uint32_t i = 0; i < count; ++i)
        if (update_standings_for_racer(roster, static_cast<uint8_t>(i), balloons) != ORVANE_GP_ROSTER_OK)
            return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    return ORVANE_GP_ROSTER_OK;
}

uint8_t initial_rank_row(const orvane_gp_race_roster* roster, const orvane_gp_racer* racer, uint64_t point_count) {
    if (roster == nullptr || racer == nullptr || roster->driver_table == nullptr) return 3;
    const orvane_gp_racer& r = *racer;
    const int32_t n = static_cast<int32_t>(point_count);
    if ((r.flags & ORVANE_GP_RACER_FINISHED) != 0) return 3;
    const uint32_t rank = r.rank_slot >> 1;
    // A running star comes before the rank rules: row 4 if any human is ahead, otherwise 0 when
    // the next kart behind shares the cell, and 2 if not.
    if (r.star_timer != 0) {
        for (uint32_t a = 0; a < rank; ++a) {
            const orvane_gp_racer* ahead = at_rank(roster, a);
            if (ahead != nullptr && (ahead->flags & ORVANE_GP_RACER_HUMAN) != 0) return 4;
        }
        if (rank + 1 >= orvane_gp_roster_count(roster)) return 2;
        const orvane_gp_racer* behind = at_rank(roster, rank + 1);
        if (behind == nullptr) return 3;
        return behind->track_cell == r.track_cell ? 0 : 2;
    }
    if (r.haunt_timer != 0 || r.lightning_timer != 0) return 3;
    if (rank == 0) return leader_row(r, roster, n);
    // Rank 7 is last only among eight racers. In a smaller roster the last kart goes to
    // middle_row, finds nobody behind and gets 3.
    if (rank == 7) return last_row(r, roster, n);
    return middle_row(r, rank, roster, n);
}

void cpu_roster_publish_rank_row(orvane_gp_race_roster* roster, const orvane_gp_setup_block* block) {
    if (roster == nullptr || block == nullptr) return;
    const uint32_t count = orvane_gp_roster_count(roster);
    if (roster->cpu_items_enabled && roster->cpu_item_cooldown != 0) {
        // The cooldown falls only on calls where the clock points at a racer that is computer
        // driven or finished.
        const orvane_gp_racer& r = roster->racers[roster->cpu_item_clock % count];
        if ((r.flags & (ORVANE_GP_RACER_CPU_DRIVEN | ORVANE_GP_RACER_FINISHED)) != 0) --roster->cpu_item_cooldown;
    }
    const uint8_t cursor = roster->behaviour_cursor;
    // One racer is refreshed per call, which spreads the work: with eight racers, each of 1 to 7
    // gets its turn every eighth call. Racer 0 is skipped, and its turn only advances the cursor.
    if (cursor != 0 && cursor < count && (roster->mode & ORVANE_GP_MODE_BATTLE) == 0)
        roster->racers[cursor].behaviour_row = initial_rank_row(roster, &roster->racers[cursor], block->setup.point_count);
    roster->behaviour_cursor = static_cast<uint8_t>((cursor + 1) % count);
    ++roster->publish_count;
}

int orvane_gp_race_roster_tick_finish_transition(orvane_gp_race_roster* roster) {
    if (roster == nullptr) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const uint16_t race_class = roster->mode & ORVANE_GP_MODE_CLASS_MASK;
    if (race_class != ORVANE_GP_MODE_PALLO_GP && race_class != ORVANE_GP_MODE_CLASS_200)
        return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    // The low half of finish_state is the phase; the high half is carried through each change
    // untouched.
    const uint8_t phase = roster->finish_state & 0x0F;
    const uint8_t high = roster->finish_state & 0xF0;
    if (phase == 4) {
        // A countdown of 2 takes two calls to reach 0, and the third call moves to phase 5.
        if (roster->finish_countdown != 0)
            --roster->finish_countdown;
        else
            roster->finish_state = static_cast<uint8_t>(high | 5);
        return ORVANE_GP_ROSTER_OK;
    }
    if (phase == 3 && (roster->racers[0].flags & ORVANE_GP_RACER_FINISHED) != 0) {
        if (race_class == ORVANE_GP_MODE_CLASS_200) {
            const uint32_t count = orvane_gp_roster_count(roster);
            for (uint32_t i = 1; i < count; ++i) roster->racers[i].flags |= 0x2030;
        }
        roster->finish_state = static_cast<uint8_t>(high | 4);
        roster->finish_countdown = 0;
        // Zero based: a rank_slot of 4 is stored as 2, third place.
        roster->player_final_rank = static_cast<uint8_t>(roster->racers[0].rank_slot >> 1);
        return ORVANE_GP_ROSTER_OK;
    }
    return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
}
