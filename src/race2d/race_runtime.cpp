/*
 * Runs a race around one driver: it opens the session's tick, moves the driver, samples the ground
 * where the driver ended up and reports the movement to the session. Init checks the setup and
 * keeps a copy of the driver for restart. It stores the driver and the tables as pointers, so both
 * must outlive the runtime. Each tick works on its own copy of the tables, with the runtime's
 * props, plants and terrain plane put in. Progress reaches the session by one of two routes: in
 * route modes 2 and 3 through a callback during the pilot tick, in mode 1 by a commit after it.
 */
#include "race2d/race_runtime.h"

#include "race2d/driver_reports.h"
#include "race2d/driver_terrain.h"

namespace {

constexpr uint64_t kFinishPathMin = 8;
constexpr uint64_t kFinishedSpeedRowsMin = 416;
constexpr uint8_t kNoZone = 0x7F;

// The tables' progress callback shape over observe_source_progress.
int progress_callback(void* context, orvane_race_progress_sample* sample) {
    // The context is the runtime that pilot_tables stored, so the cast gives back the same type.
    return observe_source_progress(static_cast<orvane_race_runtime*>(context), sample, nullptr);
}

// A restore needs all three, so the plane is owned only when none is missing.
bool tables_name_terrain_plane(const orvane_driver_tables& t) {
    return t.terrain_grid != nullptr && t.terrain_plane_in_use != nullptr && t.cell_replacement_size != 0;
}

int restore_terrain_plane(orvane_race_runtime& r) {
    const orvane_driver_tables& t = *r.tables;
    return orvane_terrain_plane_restore(&r.terrain, t.terrain_grid, t.terrain_plane_in_use, t.cell_replacement_size);
}

// The pilot's tables: the race's props, plants and terrain plane, and in the zone modes the
// runtime as the progress callback.
orvane_driver_tables pilot_tables(orvane_race_runtime& r) {
    // A shallow copy, so the caller's tables stay as they are. It can point into the runtime and
    // is meant for one tick.
    orvane_driver_tables t = *r.tables;
    // These replace the lists in the caller's tables even when null, so props and plants exist for
    // the pilot only once the runtime has been given them.
    t.course_props = r.contact_props;
    t.hazard_list = r.contact_plants;
    if (r.session.route_mode == 2 || r.session.route_mode == 3) {
        t.progress_callback = progress_callback;
        t.progress_context = &r;
    }
    if (r.terrain_plane_owned != 0) orvane_terrain_plane_bind(&r.terrain, &t);
    return t;
}

}  // namespace

int orvane_race_runtime_init_recovered(orvane_race_runtime* runtime, const orvane_race_session_setup* setup,
                                       orvane_driver* driver, const orvane_driver_tables* tables) {
    if (runtime == nullptr || setup == nullptr || driver == nullptr || tables == nullptr || tables->raster == nullptr) {
        return 1;
    }
    if (setup->record_key.words[4] != 2) return 2;
    // The driver must already stand at the start. The heading is compared as 16 bits, so one
    // stored as -16384 matches 49152.
    if (driver->position.position_x_q16 != setup->start_x_q16 || driver->position.position_y_q16 != setup->start_y_q16 ||
        static_cast<uint16_t>(driver->kart.heading) != setup->start_heading) {
        return 2;
    }
    // Built in a local first, so a refused setup leaves the runtime untouched.
    orvane_race_session session{};
    if (orvane_race_session_init(&session, setup) == 0) return 3;

    // The plane is restored in place (it writes nothing when it fails), so the large record is
    // never built on the stack.
    const bool owned = tables_name_terrain_plane(*tables);
    // The last step that can fail. The fields below are written only after it, so a failed init
    // does not leave them half set.
    if (owned && orvane_terrain_plane_restore(&runtime->terrain, tables->terrain_grid, tables->terrain_plane_in_use,
                                              tables->cell_replacement_size) != 0) {
        return 1;
    }

    orvane_race_runtime& r = *runtime;
    r.state = ORVANE_RACE_RUNTIME_READY;
    r.session = session;
    r.driver = driver;
    // A full copy by value; restart writes it back over the live driver.
    r.initial_driver = *driver;
    r.tables = tables;
    r.contact_props = nullptr;
    r.contact_plants = nullptr;
    r.last_driver_status = 0;
    r.last_material_status = 0;
    r.boundary_exit = 0;
    r.water_entry = 0;
    r.row_table = setup->row_table;
    r.row_table_size = setup->row_table_size;
    r.route_row = 0;
    r.finished_drive = orvane_finished_drive{};
    r.finished_drive.variant_points = setup->variant_points;
    // Without variants the count is 0, whatever the point count, so the finished drive sees no
    // variant points.
    r.finished_drive.variant_point_count = setup->variant_count != 0 ? setup->point_count : 0;
    r.finished_drive.row_table = setup->row_table;
    r.finished_drive.row_table_size = setup->row_table_size;
    r.last_material_flags = 0;
    r.last_material_flags_valid = 0;
    // Remembers whether the plane was filled. The tick binds it and restart restores it only when
    // this is set.
    r.terrain_plane_owned = owned ? 1 : 0;
    return 0;
}

// Asked anew each tick, because an active item slot turns the finished drive off for as long as it
// lasts. The two size checks demand at least 8 deceleration entries and 416 bytes of speed rows.
int finished_owner_available(const orvane_race_runtime* runtime) {
    if (runtime == nullptr || runtime->tables == nullptr || runtime->driver == nullptr) return 0;
    const orvane_driver_tables& t = *runtime->tables;
    const bool tables = t.route_points != nullptr && t.route_point_count != 0 && t.route_directions != nullptr &&
                        t.route_direction_count != 0 && t.finished_deceleration != nullptr &&
                        t.finished_deceleration_count >= kFinishPathMin && t.finished_speed_rows != nullptr &&
                        t.finished_speed_rows_size >= kFinishedSpeedRowsMin;
    return tables && runtime->driver->item_slot_active == 0 ? 1 : 0;
}

int observe_source_progress(orvane_race_runtime* runtime, orvane_race_progress_sample* sample,
                            const orvane_finished_drive* /*finished*/) {
    if (runtime == nullptr || sample == nullptr || runtime->driver == nullptr) return 0;
    orvane_race_runtime& r = *runtime;
    const uint8_t cell = sample->sample_cell;
    // Cells of 0x7F and above have no zone and skip the lookup. The sample then keeps the source
    // row it came with.
    if (sample->sample_cell_valid != 0 && cell < kNoZone && r.row_table != nullptr) {
        // One row holds point_count entries: route row 2 with 30 points and cell 5 reads entry 65.
        // An index past the table refuses the sample before the session sees it.
        const uint64_t index = static_cast<uint64_t>(r.route_row) * r.session.point_count + (cell & 0x7Fu);
        if (index >= r.row_table_size) return 0;
        // Stored as signed, so a table byte of 0xFF becomes -1. The cast back to unsigned for the
        // driver below restores 0xFF.
        sample->sample_source_row = static_cast<int8_t>(r.row_table[index]);
    }
    // Once finished, only the checkpoint is followed, and the race result is not committed again.
    if (r.session.phase == ORVANE_RACE_PHASE_FINISHED) {
        if (orvane_race_session_update_finished_checkpoint(&r.session, sample) == 0) return 0;
    } else {
        const int accepted = sample->sample_resample != 0 ? orvane_race_session_resample_checkpoint(&r.session, sample)
                                                          : orvane_race_session_commit_motion(&r.session, sample);
        if (accepted == 0) return 0;
        // Reached only on the sample that finishes the race, since later ones take the branch
        // above.
        if (r.session.phase == ORVANE_RACE_PHASE_FINISHED) orvane_driver_pilot_retire_selected(r.driver);
    }
    // The driver is updated only after the session has accepted the sample, so a refusal leaves
    // these two fields at their last accepted values.
    r.driver->source_speed_variant_19b = static_cast<uint8_t>(sample->sample_source_row);
    r.driver->rescue_route_index = r.session.checkpoint_raw & 0x7F;
    return 1;
}

int orvane_race_runtime_tick(orvane_race_runtime* runtime, uint16_t control_word, uint32_t* phase) {
    if (runtime == nullptr || phase == nullptr) return ORVANE_RUNTIME_REFUSED;
    orvane_race_runtime& r = *runtime;
    if (r.state != ORVANE_RACE_RUNTIME_READY || r.driver == nullptr || r.tables == nullptr) return ORVANE_RUNTIME_REFUSED;
    orvane_driver& d = *r.driver;

    const uint32_t opened = orvane_race_session_begin_tick(&r.session);
    r.boundary_exit = 0;
    r.water_entry = 0;
    *phase = opened;
    // The caller gets the phase as the tick opened. A finish made later in this tick shows in
    // phase from the next call.
    if (opened == ORVANE_RACE_PHASE_NONE) return ORVANE_RUNTIME_NO_PROGRESS;

    const bool owner_available = finished_owner_available(&r) != 0;
    // Driving on after the finish needs both the tables for it and the driver's own flag. If
    // either is missing, the driver stands still and the tick still returns OK.
    const bool after_finish = opened == ORVANE_RACE_PHASE_FINISHED && owner_available &&
                              (d.steering.steering_state_flags & ORVANE_DRIVER_AFTER_FINISH) != 0;
    // The driver is not simulated during the countdown, nor after the finish without its drive.
    if (opened != ORVANE_RACE_PHASE_RACING && !after_finish) return ORVANE_RUNTIME_OK;

    const orvane_driver_tables tables = pilot_tables(r);
    orvane_race_progress_sample own{};
    // The start point must be taken before the pilot moves the driver; the end point is read after
    // it.
    own.sample_from_x = d.position.position_x_q16;
    own.sample_from_y = d.position.position_y_q16;
    r.finished_drive.row = r.route_row;

    // The finished tick takes no control word, so the player's input is ignored from then on.
    // During the race the finished drive is passed along only when it is available, otherwise as
    // null.
    const int pilot = after_finish ? orvane_driver_pilot_finished_tick(&d, &tables, &r.finished_drive)
                                   : orvane_driver_pilot_tick_with_finished(&d, control_word, &tables,
                                                                            owner_available ? &r.finished_drive : nullptr);
    // Stored before the checks, so the exact code can still be read after a failure.
    r.last_driver_status = pilot;
    if (pilot == ORVANE_PILOT_PROGRESS_REFUSED) return ORVANE_RUNTIME_NO_PROGRESS;
    if (pilot != 0) return ORVANE_RUNTIME_DRIVER_FAILED;

    own.sample_to_x = d.position.position_x_q16;
    own.sample_to_y = d.position.position_y_q16;
    if (tables.material != nullptr && tables.terrain_grid != nullptr) {
        orvane_material_sample sample{};
        const int status = orvane_driver_material_sample(tables.material, tables.raster, tables.terrain_grid,
                                                         d.position.position_x_q16, d.position.position_y_q16, &sample);
        r.last_material_status = status;
        // Status 2 is no failure: there is no usable cell, and the last material flags keep their
        // old values. It counts as leaving the course only when the driver does not handle
        // hazards.
        if (status == 2) {
            own.sample_cell_valid = 0;
            if (d.hazards_enabled == 0) r.boundary_exit = 1;
        } else if (status != 0) {
            return ORVANE_RUNTIME_MATERIAL_FAILED;
        } else {
            r.last_material_flags = sample.material;
            r.last_material_flags_valid = sample.material_valid;
            // Raised only when the driver has no water handling of its own and no hazard is
            // running.
            r.water_entry = (sample.material_valid != 0 && sample.material == ORVANE_MATERIAL_DEEP_WATER &&
                             d.water_enabled == 0 && d.hazard_kind == 0)
                                ? 1
                                : 0;
            const bool sunk = d.water_active != 0 && d.motion.hop_mode >= 3;
            // Off the route, the cell number is still recorded but marked invalid. A hazard or a
            // sunk driver counts as off the route even above a usable cell.
            const bool off_route = r.water_entry != 0 || sample.cell_is_7f != 0 || d.hazard_kind != 0 || sunk;
            own.sample_cell_valid = off_route ? 0 : 1;
            own.sample_cell = sample.raster_cell;
            own.sample_cell_valid_again = sample.raster_cell_valid;
        }
    } else {
        // Without material data the only source left is the driver's own cell flag, and the sample
        // gets no cell number.
        own.sample_cell_valid = d.position.track_cell_valid;
    }

    // Modes 2 and 3 already reported through the callback, so committing here as well would count
    // the same movement twice. After the finish nothing is committed here.
    if (r.session.route_mode == 1 && !after_finish &&
        orvane_race_session_commit_motion(&r.session, &own) == 0) {
        return ORVANE_RUNTIME_NO_PROGRESS;
    }
    return ORVANE_RUNTIME_OK;
}

// Does nothing on a runtime that was not initialised. The tables and the contact lists stay as
// they are.
void orvane_race_runtime_restart(orvane_race_runtime* runtime) {
    if (runtime == nullptr || runtime->state != ORVANE_RACE_RUNTIME_READY || runtime->driver == nullptr) return;
    orvane_race_runtime& r = *runtime;
    // Undo the walls the race broke; the tables were checked at init.
    if (r.terrain_plane_owned != 0 && r.tables != nullptr && tables_name_terrain_plane(*r.tables)) {
        restore_terrain_plane(r);
    }
    *r.driver = r.initial_driver;
    // Results of the last tick are cleared, so nothing from the old race is read before the first
    // new tick.
    r.last_material_flags = 0;
    r.last_material_flags_valid = 0;
    r.last_driver_status = 0;
    r.last_material_status = 0;
    r.boundary_exit = 0;
    r.water_entry = 0;
    orvane_race_session_restart(&r.session);
}
