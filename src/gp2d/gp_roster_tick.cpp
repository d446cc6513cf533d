// The roster tick, the initial decisions and the stationary tick.
#include "gp2d/gp_roster_tick.h"

#include "gp2d/gp_cpu_driving.h"
#include "gp2d/gp_progress.h"
#include "gp2d/gp_roster_items.h"
#include "race2d/vector_effects.h"

namespace {

// Lap and cell form one comparable number, with the lap in the higher bits: lap 2, cell 5 gives
// 517 and beats lap 1, cell 127, which gives 383.
uint32_t progress(const orvane_gp_racer& r) { return static_cast<uint32_t>(r.lap) << 8 | r.track_cell; }

bool setup_ok(const orvane_gp_setup_block* block) {
    return block != nullptr && block->setup.points != nullptr && block->setup.point_count != 0 &&
           block->setup.class_motion_profile != nullptr;
}

// The local players move up past the racers they strictly beat. Checks every local racer's
// place first so that a bad order changes nothing.
int human_standings_pass(orvane_gp_race_roster& roster) {
    // The rank slot holds twice the place, so slot 6 means place 3. Each local racer's slot and
    // the standings must name each other, because the climb below edits both together.
    const uint32_t count = orvane_gp_roster_count(&roster);
    for (uint32_t i = 0; i < count; ++i) {
        const orvane_gp_racer& r = roster.racers[i];
        if (!r.local_player) continue;
        const uint32_t rank = r.rank_slot >> 1;
        if (rank >= count || roster.standings[rank] != i) return 1;
    }
    // The climb uses standings entries as racer indices, so an entry at or above the count has to
    // be refused before anything is swapped.
    for (uint32_t k = 0; k < count; ++k)
        if (roster.standings[k] >= count) return 1;
    const bool battle = (roster.mode & ORVANE_GP_MODE_BATTLE) != 0;
    for (uint32_t i = 0; i < count; ++i) {
        orvane_gp_racer& me = roster.racers[i];
        if (!me.local_player) continue;
        // Climbs one place per round and rereads the place from the slot just swapped in, stopping
        // at the lead or at the first racer not beaten. Ties keep their order.
        for (;;) {
            const uint32_t rank = me.rank_slot >> 1;
            if (rank == 0) break;
            const uint8_t other = roster.standings[rank - 1];
            orvane_gp_racer& ahead = roster.racers[other];
            // Battle compares balloons alone. In the other modes a finished racer ahead is never
            // passed, however far the local player has driven.
            const bool passes = battle ? me.balloons > ahead.balloons
                                       : (ahead.flags & ORVANE_GP_RACER_FINISHED) == 0 && progress(me) > progress(ahead);
            if (!passes) break;
            roster.standings[rank - 1] = static_cast<uint8_t>(i);
            roster.standings[rank] = other;
            // Swaps the slots to match the swapped standings. Climbing from place 3 to 2, this
            // racer goes from slot 6 to 4 and the one ahead from 4 to 6.
            const uint16_t slot = me.rank_slot;
            me.rank_slot = ahead.rank_slot;
            ahead.rank_slot = slot;
        }
    }
    return 0;
}

// The hit path of a CPU racer whose kart a queued hit spins.
int hit_path(orvane_gp_cpu_turn_context& c) {
    orvane_gp_racer& r = *c.racer;
    // Motion components count 1/256 pixel and positions 1/65536, hence the shift by 8: a component
    // of -128 moves the racer back half a pixel. Shifting as unsigned keeps negative components
    // well defined.
    r.position_x_q16 += static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(r.motion_component_x)) << 8);
    r.position_y_q16 += static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(r.motion_component_y)) << 8);
    // Progress and terrain are looked up only after the move, so both belong to the new position.
    if (orvane_gp_race_roster_track_progress(c.racer, c.block, c.raster, c.roster->route_tier) != 0) return 3;
    const int sampled = cpu_sample_terrain(&c);
    if (sampled != 0) return sampled;
    const orvane_gp_cpu_hit_context hit{c.block,
                                        c.raster,
                                        c.material,
                                        c.jump_speed_cap,
                                        c.directions,
                                        c.direction_count,
                                        static_cast<uint8_t>((c.roster->mode & ORVANE_GP_MODE_BATTLE) != 0),
                                        c.roster->battle_state,
                                        c.props};
    if (cpu_pending_hit_motion(c.racer, c.sine, c.sine_count, &hit) != 0) return 2;
    // The initial acceleration is renewed only in steering driver mode 0; the other modes keep the
    // value they have.
    if (r.steering_driver_mode == 0 && update_initial_acceleration(c.racer, c.block) != 0) return 1;
    if (update_route_angle(c.racer, c.block, c.raster, c.directions, c.direction_count) != 0) return 3;
    return cpu_turn_items_and_standings(&c);
}

int update_cpu_racer(orvane_gp_cpu_turn_context& c) {
    orvane_gp_racer& r = *c.racer;
    // Both timers run before the choice between hit path and normal turn, so they also count down
    // for a racer that is spinning.
    if (orvane_gp_race_roster_tick_protection(c.roster, c.index) != 0) return 1;
    if (orvane_gp_race_roster_tick_lightning_timer(c.roster, c.index) != 0) return 1;
    if ((r.behaviour_row & 0x0F) > 4 || r.character > 7) return 1;
    r.balloon_event = 0;
    r.progress_pending = 0;
    r.material_valid = 0;
    // The initial decisions set this flag together with the cell; a racer that has no valid cell
    // yet fails the tick with 1.
    if (!r.track_cell_valid) return 1;
    r.update_flag = 1;
    // The arithmetic shift rounds down, so a position just below zero becomes pixel -1, not 0.
    r.pixel_x = static_cast<int16_t>(r.position_x_q16 >> 16);
    r.pixel_y = static_cast<int16_t>(r.position_y_q16 >> 16);
    // The hit path samples terrain, so without a grid even a racer with the hit flag set takes the
    // normal turn.
    if (c.grid != nullptr && (r.steering_response_flags & 0x200) != 0) return hit_path(c);
    return cpu_turn_step(&c);
}

}  // namespace

int orvane_gp_race_roster_decide_initial(orvane_gp_race_roster* roster, const orvane_gp_setup_block* block,
                                         const orvane_track_raster* raster) {
    if (roster == nullptr || raster == nullptr || !setup_ok(block)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    if (roster->course_id != block->setup.record_key.words[0]) return ORVANE_GP_ROSTER_UNSUPPORTED_COURSE;
    const uint32_t count = orvane_gp_roster_count(roster);
    if (count != 1) {
        // Racer 0 gets no decision here. The racers from 1 up do, local players included.
        for (uint32_t i = 1; i < count; ++i) {
            orvane_gp_racer& r = roster->racers[i];
            const int32_t px = r.position_x_q16 >> 16;
            const int32_t py = r.position_y_q16 >> 16;
            uint8_t byte = 0;
            if (orvane_track_raster_query16(raster, px, py, &byte) != ORVANE_TRACK_OK)
                return ORVANE_GP_ROSTER_ROUTE_LOOKUP_FAILED;
            // The low seven bits are the route cell, so a raster byte of 0x85 means cell 5.
            const uint8_t cell = byte & 0x7F;
            if (cell >= block->setup.point_count) return ORVANE_GP_ROSTER_ROUTE_LOOKUP_FAILED;
            const orvane_route_point& p = block->setup.points[cell];
            // Both ends are reduced to units of 8 pixels and the difference is halved. A point at
            // x 600 seen from x 200 gives 75 - 25 = 50, then 25. The divisions truncate toward
            // zero.
            const int16_t dx = static_cast<int16_t>(static_cast<int16_t>(((p.x / 8) & 0xFF) - px / 8) / 2);
            const int16_t dy = static_cast<int16_t>(static_cast<int16_t>(((p.y / 8) & 0xFF) - py / 8) / 2);
            uint16_t angle = 0;
            if (orvane_driver_vector_effect_source_angle(dx, dy, &angle) != 0) return ORVANE_GP_ROSTER_ROUTE_LOOKUP_FAILED;
            // Checked before the first write, so a refused racer keeps its old record. The profile
            // has 16 entries per character, and character 3 reads entry 48.
            if (r.character > 7) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
            r.track_cell = cell;
            r.control_word = 0x8000;
            // Only the high byte of the angle is kept: 0x5A37 becomes 0x5A00.
            r.route_angle = static_cast<uint16_t>((angle >> 8) << 8);
            r.acceleration_q16 =
                static_cast<int32_t>(static_cast<uint32_t>(block->setup.class_motion_profile[r.character * 16]) << 12);
            r.track_cell_valid = 1;
        }
    }
    // One racer per call has its behaviour row chosen, in turn. With eight racers the cursor goes
    // from 7 back to 0, and the calls at 0 or in Battle only advance it.
    const uint8_t cursor = roster->behaviour_cursor;
    if (cursor != 0 && cursor < count && (roster->mode & ORVANE_GP_MODE_BATTLE) == 0)
        roster->racers[cursor].behaviour_row = initial_rank_row(roster, &roster->racers[cursor], block->setup.point_count);
    roster->behaviour_cursor = static_cast<uint8_t>((cursor + 1) % count);
    return ORVANE_GP_ROSTER_OK;
}

int orvane_gp_race_roster_tick_initial_all(orvane_gp_race_roster* roster, const orvane_gp_setup_block* block,
                                           const orvane_track_raster* raster, const int32_t* sine,
                                           uint64_t sine_count) {
    return orvane_gp_race_roster_tick_initial_all_terrain(roster, block, raster, sine, sine_count, nullptr, nullptr,
                                                          nullptr, 0, 0, nullptr, 0, nullptr, nullptr, nullptr);
}

int orvane_gp_race_roster_tick_initial_all_terrain(
    orvane_gp_race_roster* roster, const orvane_gp_setup_block* block, const orvane_track_raster* raster,
    const int32_t* sine, uint64_t sine_count, const orvane_terrain_grid* grid, const orvane_track_material* material,
    const orvane_course_coin* coins, uint64_t coin_count, int32_t jump_speed_cap, const int16_t* directions,
    uint64_t direction_count, orvane_course_props* props, orvane_gp_roster_racer_callback callback, void* session) {
    // Grid and material come as a pair or not at all, which is why the plain tick may pass null
    // for both.
    if (roster == nullptr || !setup_ok(block) || raster == nullptr || sine == nullptr || sine_count < 1024 ||
        jump_speed_cap < 0 || roster->course_id != block->setup.record_key.words[0] ||
        (grid == nullptr) != (material == nullptr) || (coin_count != 0 && coins == nullptr))
        return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    // Runs before the racer loop, so the CPU turns already see the local players' new places.
    if (human_standings_pass(*roster) != 0) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const uint32_t count = orvane_gp_roster_count(roster);
    for (uint32_t i = 0; i < count; ++i) {
        orvane_gp_racer& r = roster->racers[i];
        // Copied before the stamp is written, so a rollback also restores the old stamp.
        const orvane_gp_racer before = r;
        const uint32_t serial_before = roster->update_serial;
        r.update_stamp = ++roster->update_serial;
        // Local players get only their stamp in this loop; neither the CPU update nor the callback
        // runs for them.
        if (r.local_player) continue;
        orvane_gp_cpu_turn_context c{};
        c.roster = roster;
        c.block = block;
        c.raster = raster;
        c.sine = sine;
        c.sine_count = sine_count;
        c.grid = grid;
        c.material = material;
        c.coins = coins;
        c.coin_count = coin_count;
        c.jump_speed_cap = jump_speed_cap;
        c.directions = directions;
        c.direction_count = direction_count;
        c.props = props;
        c.racer = &r;
        c.index = static_cast<uint8_t>(i);
        const int status = update_cpu_racer(c);
        // Rolls back the racer's record and the serial: if the serial was 40 and the racer took
        // 41, it returns to 40.
        if (status != 0) {
            r = before;
            roster->update_serial = serial_before;
            return status;
        }
        // Runs once the update has succeeded, so a nonzero result stops the tick but the racer
        // keeps its update.
        if (callback != nullptr) {
            const int result = callback(session, roster, static_cast<uint8_t>(i));
            if (result != 0) return result;
        }
    }
    // Reached only when no racer and no callback has stopped the tick.
    cpu_roster_publish_rank_row(roster, block);
    return ORVANE_GP_ROSTER_OK;
}

int orvane_gp_race_roster_tick_stationary(orvane_gp_race_roster* roster) {
    if (roster == nullptr) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const uint32_t count = orvane_gp_roster_count(roster);
    // Stamps follow index order: from serial 10, racer 0 takes 11 and racer 1 takes 12.
    for (uint32_t i = 0; i < count; ++i) roster->racers[i].update_stamp = ++roster->update_serial;
    ++roster->publish_count;
    return ORVANE_GP_ROSTER_OK;
}
