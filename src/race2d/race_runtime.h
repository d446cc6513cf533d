// The race2d module: the 2D race engine: driver sub-steps, pilot tick, race session, race runtime,
// ghost input record, course props in motion, the course modules both 2D races share (visual
// random, ambient animation, snow, trail/impact/coin effects, hazard family motions), the collision
// set and course contacts, and the Time Trial: its record, its tick in the base game's order and
// its snapshot; ghost playback, the text replay log with its state checksum (the verifier remembers
// the ambient and snow digests' unchanged parts from tick to tick), the driving profiles, the
// developer Time Trial runs and their trace.
//
// The race runtime: binds one player's driver to its race session and runs that player's
// share of a race tick (open the session's tick, the pilot tick, the material sample under the
// new position, the commit of the move to checkpoints and laps). It keeps an image of the
// driver as it started and the race's own copy of the course's terrain plane, so that a
// restart puts the race back exactly, walls included. Caller-owned; never allocates.
#pragma once

#include <cstdint>

#include "pack/driver_tables.h"
#include "pack/race_session_setup.h"
#include "pack/driver.h"
#include "race2d/driver_capture.h"
#include "race2d/driver_pilot.h"
#include "race2d/race_session.h"
#include "pack/terrain_grid.h"

constexpr uint32_t ORVANE_RACE_RUNTIME_READY = 2;

// Status codes of the runtime tick.
enum orvane_race_runtime_status : int {
    ORVANE_RUNTIME_OK = 0,
    ORVANE_RUNTIME_REFUSED = 1,
    ORVANE_RUNTIME_NO_PROGRESS = 3,      // the session refused the tick or the commit, or the pilot returned 8
    ORVANE_RUNTIME_DRIVER_FAILED = 4,    // the pilot failed (last_driver_status)
    ORVANE_RUNTIME_MATERIAL_FAILED = 5,  // the material sample failed (last_material_status)
};

struct orvane_race_runtime {
    uint32_t state;  // ORVANE_RACE_RUNTIME_READY once initialised; anything else refuses every operation
    orvane_race_session session;
    orvane_driver* driver;                     // the driver this runtime moves; owned by the race
    orvane_driver initial_driver;              // the driver at init; restored by restart, read by the rescue
    const orvane_driver_tables* tables;        // borrowed, never written
    orvane_course_props* contact_props;        // set by the owner before every tick
    const orvane_hazard_list* contact_plants;  // set by the owner before every tick
    int32_t last_driver_status;
    int32_t last_material_status;
    uint8_t boundary_exit;     // the last tick left the course raster while hazards were off
    uint8_t water_entry;       // the last tick entered deep water while water was off
    const uint8_t* row_table;  // the setup's route row bytes
    uint64_t row_table_size;
    uint8_t route_row;  // 0 in a Time Trial; the Grand Prix sets it before every tick
    orvane_finished_drive finished_drive;
    uint8_t last_material_flags;
    uint8_t last_material_flags_valid;

    // The race's own terrain plane, restored from the tables' pristine plane at init and
    // restart; the pilot's wall replacements write here. Used only when the tables name a
    // terrain grid, its pristine plane and a size (terrain_plane_owned 1); otherwise the tables'
    // own terrain grid is used as it is.
    uint8_t terrain_plane_owned;
    orvane_terrain_plane terrain;
};

// 0 ready; 1 a null argument, tables without a course raster view, or a pristine terrain plane
// that does not fit the runtime's plane; 2 the setup's record key word 4 is not 2, or the
// driver's position or heading differs from the setup's start; 3 the race session refused the
// setup. Nothing is written unless the result is 0.
int orvane_race_runtime_init_recovered(orvane_race_runtime* runtime, const orvane_race_session_setup* setup,
                                       orvane_driver* driver, const orvane_driver_tables* tables);

// One tick of the player's driver. Writes the opened tick's phase (0 to 3) to *phase before
// anything can fail. 0 ran (or nothing to run); 1 refused; 3 no progress this tick (the motion
// stays pending, so every later tick gives 3 until restart); 4 the pilot failed; 5 the
// material sample failed.
int orvane_race_runtime_tick(orvane_race_runtime* runtime, uint16_t control_word, uint32_t* phase);

// Back to the start: the terrain plane from its pristine source, the driver from its initial
// image, the tick statuses and flags cleared, the session restarted. Nothing unless ready.
void orvane_race_runtime_restart(orvane_race_runtime* runtime);

// 1 when the tables hold every table of the drive after the finish and the driver has no
// active item slot; else 0.
int finished_owner_available(const orvane_race_runtime* runtime);

// The progress callback installed for route modes 2 and 3 (context: the runtime). 1 accepted,
// 0 refused.
int observe_source_progress(orvane_race_runtime* runtime, orvane_race_progress_sample* sample,
                            const orvane_finished_drive* finished);
