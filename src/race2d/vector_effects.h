// The driver's contacts with the course itself: the impact effects a contact spawns, the bounce
// off course props, the replaceable wall cells, the vector surfaces that deflect the kart cell
// by cell with their schedule and the contact-flag timers, and the base game's angle routines
// that all contact and rescue code share.
#pragma once

#include <cstdint>

#include "pack/driver_tables.h"
#include "pack/driver.h"
#include "race2d/driver_terrain.h"

// The base game's arctangent of (dx, dy), both taken as signed 16-bit: 0 up the screen, 0x4000
// right, 0x8000 down, 0xC000 left; (0, 0) gives 0x4000. 0 done; 1 a missing output.
int orvane_driver_vector_effect_source_angle(int32_t dx, int32_t dy, uint16_t* out);

// The angle toward a route point (whole pixels) seen from a 16.16 position, by 8-pixel cells
// through the route direction table. 0 done; 1 a missing table or output, or an index beyond
// the table.
int orvane_driver_track_direction_source_angle(int32_t x_q16, int32_t y_q16, int32_t point_x, int32_t point_y,
                                               const int16_t* directions, uint64_t direction_count, uint16_t* out);

// The contact cell key of a pixel position: the column in the low byte, the row in the high.
uint16_t orvane_driver_contact_cell_key(int32_t pixel_x, int32_t pixel_y);

// Fills the trigger record for a move from the previous cell to the new one. 0 triggered
// (direction 0..7 stored); 1 not triggered; 2 a missing record.
int orvane_driver_vector_effect_source_trigger(uint8_t material, uint16_t previous_cell, uint16_t cell_key,
                                               uint8_t previous_valid, int32_t entry_height_q16,
                                               uint16_t schedule_word, orvane_vector_effect_trigger* trigger);

// The contact schedule after this tick.
struct orvane_vector_effect_schedule {
    uint16_t word;
    uint8_t directional;  // bit 14 of the new word
    uint8_t fire;         // the driver left the surface while counting: one normal collision
};

// 0 done; 1 a missing record; 2 armed above 1.
int orvane_driver_vector_effect_source_schedule_normal_collision(uint16_t schedule_word, uint8_t armed,
                                                                 orvane_vector_effect_schedule* out);

// The fields the contact-flag timers read and write.
struct orvane_contact_flag_state {
    uint32_t steering_state_flags;
    uint16_t contact_timer_38;
    uint16_t contact_timer_62;
};

// The contact-flag timers. 0 done; 1 fire above 1 or a missing record.
int orvane_driver_b550_finish_flags(uint16_t schedule_word, uint8_t fire, orvane_contact_flag_state* state);

// The probe offsets of the diagonal reflections, 8 entries each by direction.
struct orvane_vector_offset_tables {
    const int32_t* x;
    uint64_t x_count;
    const int32_t* y;
    uint64_t y_count;
};

// 1 with the material of the terrain cell under whole-pixel (x, y); 0 when there is none.
int query_neighbor_flags(const orvane_track_material* material, const orvane_terrain_grid* grid, int32_t pixel_x,
                         int32_t pixel_y, uint8_t* out);

// Reflects the motion components for a vector effect of a direction. 0 applied; 1 a missing
// argument or table (or, for a diagonal, a sample without a terrain byte); 2 a direction above
// 7; 3 a neighbour probe failed or overflowed. The components change only on 0.
int orvane_driver_vector_effect_apply(const orvane_material_sample* sample, const orvane_track_material* material,
                                      const orvane_terrain_grid* grid, const orvane_vector_offset_tables* offsets,
                                      int32_t direction, int16_t* motion_x, int16_t* motion_y,
                                      orvane_vector_effect_result* result);

// The alternate effect: the motion becomes the table entries of the heading quadrant. 0 done;
// 1 a missing argument; 3 a table of fewer than 4 entries.
int orvane_driver_vector_effect_apply_alternate(uint16_t heading, int32_t direction, const int16_t* x_table,
                                                uint64_t x_count, const int16_t* y_table, uint64_t y_count,
                                                int16_t* motion_x, int16_t* motion_y,
                                                orvane_vector_effect_result* result);

// The computer racers' collision record.
struct orvane_cpu_collision_record {
    uint32_t flags;
    int16_t value;
    uint8_t mode;
    uint8_t valid;
};

// 0 done; 1 a missing output.
int orvane_driver_vector_effect_apply_collision(int16_t motion_x, int16_t motion_y, uint16_t target_angle,
                                                uint16_t current_angle, uint32_t flags, int16_t value, uint8_t mode,
                                                orvane_cpu_collision_record* out);

// The push of an object contact.
struct orvane_object_contact {
    uint16_t contact_angle;
    uint16_t push_angle;
    int16_t push_x;  // -1024 .. 1024
    int16_t push_y;
};

// Pushes straight away from the cell centre. 0 done; 1 a missing output or a sine table below
// 1,024 entries.
int orvane_driver_object_contact_escape(int32_t pixel_x, int32_t pixel_y, int32_t centre_x, int32_t centre_y,
                                        const int32_t* sine, uint64_t sine_count, orvane_object_contact* result);

// Pushes along the contact normal kept at least 2048 away from the facing and its reverse.
// 0 done; 1 a missing output or a sine table below 1,024 entries.
int orvane_driver_object_contact_resultant(int32_t anchor_x, int32_t anchor_y, int32_t centre_x, int32_t centre_y,
                                           int16_t motion_x, int16_t motion_y, int16_t steering_angle,
                                           const int32_t* sine, uint64_t sine_count, orvane_object_contact* result);

// Writes the replacement byte into the terrain cell under the sample. 0 done; 1 a missing
// argument, a sample without terrain byte, a negative pixel position, a buffer that is not the
// grid's data or a stride below the width; 2 a cell outside the grid or the buffer. *stands is
// 0 when a starred driver crosses material 0x84 (the rest of the contact sees road).
int orvane_driver_wall_material_contact(const orvane_material_sample* sample, const orvane_terrain_grid* grid,
                                        uint8_t* buffer, uint64_t buffer_size, uint8_t replacement,
                                        uint16_t invulnerability_timer, uint8_t* stands, uint32_t* cell_index);

// The impact spawn of one pilot tick (full rules): consumes a pending impact of contact_word.
void orvane_driver_impact_spawn(orvane_driver* driver, const orvane_driver_tables* tables);

// Applies the latched vector effect to the motion components. 0 done; 7 a failure.
int apply_pending_vector_effect(orvane_driver* driver, const orvane_driver_tables* tables);

// What one tick's contact step needs from the pilot tick and hands back.
struct orvane_driver_contact_tick {
    int32_t entry_height_q16;
    uint8_t entry_hop_mode;
    uint8_t contact_flag;  // in/out: the tick's contact flag
    uint8_t hold_motion;   // out: bit 0x4000 of steering_state_flags after the timers
    uint8_t timers_ran;    // out: the contact-flag timers ran in this step
};

// The contacts of one pilot tick with the step's material sample: course prop, replaceable
// wall, vector trigger and schedule, surface contact, triggered effect, firing, contact-flag
// timers and the contact cell. 0 done; 1 a missing argument; 7 a contact or collision failure.
int orvane_driver_contacts_tick(orvane_driver* driver, const orvane_driver_tables* tables,
                                const orvane_material_sample* sample, orvane_driver_contact_tick* tick);
