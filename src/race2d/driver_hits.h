// How a driver reacts when something strikes it or when it bounces off a wall or a prop: the
// queued hits that start spins, the spin surfaces, the strong spin and the launch flip, the
// crushing-block hit, and the normal collision that turns the driver along its bounce and
// brakes it through the normal-response table. The pure steps work on the steering block so
// computer racers and 3D actors can share them.
#pragma once

#include <cstdint>

#include "pack/driver_tables.h"
#include "pack/driver.h"

// Response statuses (steering_response_status) set here.
constexpr uint8_t ORVANE_RESPONSE_SPIN_LEFT = 5;  // queued hit, negative turn angle
constexpr uint8_t ORVANE_RESPONSE_SPIN = 6;
constexpr uint8_t ORVANE_RESPONSE_SURFACE_SPIN_LEFT = 7;
constexpr uint8_t ORVANE_RESPONSE_SURFACE_SPIN = 8;
constexpr uint8_t ORVANE_RESPONSE_NORMAL = 11;
constexpr uint8_t ORVANE_RESPONSE_LAUNCH_FLIP = 12;
constexpr uint8_t ORVANE_RESPONSE_STRONG_SPIN = 13;
constexpr uint8_t ORVANE_RESPONSE_RECOVERING = 14;

// A queued hit (bits of steering_response_flags): 0x200 a strong spin, bits 0x1800 equal to
// 0x1000 a plain spin. 0 done; 1 a missing block.
int orvane_driver_queued_hit(orvane_driver_steering_block* steering);

// Spin surfaces 0x08, 0x0C, 0x18 and 0x1C at entry hop mode 0. 0 done; 1 a missing block.
int orvane_driver_surface_spin(orvane_driver_steering_block* steering, uint8_t entry_hop_mode, uint8_t material);

// One tick of the strong spin (status 13 only). 0 done; 1 a missing argument.
int orvane_driver_strong_spin_tick(orvane_driver_steering_block* steering, uint16_t* strong_spin_rate);

// One tick of the launch flip. 0 done; 1 a missing argument; 2 a status other than 12.
int orvane_driver_launch_flip_tick(uint8_t* response_status, uint16_t* response_flags, int16_t* turn_angle,
                                   int16_t hop_velocity_q8);

// The crushing-block hit: a block coming down from above 1.0 pixel flattens the driver,
// anything else repels it.
void orvane_driver_pilot_dolmar_hit(orvane_driver* driver, int32_t block_height_q16, int32_t block_vertical_speed);

// The normal collision computed from the angle of the motion. 0 done; 1 a missing result.
int orvane_driver_vector_effect_apply_normal_collision_source_angle(int16_t motion_x, int16_t motion_y,
                                                                    int16_t offset, uint32_t flags, int16_t angle,
                                                                    int16_t base_angle, int16_t turn,
                                                                    int32_t speed_q16, uint8_t mode, uint8_t status,
                                                                    orvane_normal_collision_result* result);
// The same with a given target angle in place of the angle of the motion.
int orvane_driver_vector_effect_apply_normal_collision(int16_t motion_x, int16_t motion_y, uint16_t target_angle,
                                                       int16_t offset, uint32_t flags, int16_t angle,
                                                       int16_t base_angle, int16_t turn, int32_t speed_q16,
                                                       uint8_t mode, uint8_t status,
                                                       orvane_normal_collision_result* result);

// Computes the normal collision into the driver's normal_collision and applies it. 0 done;
// 1 a missing driver; 7 the computation failed.
int orvane_driver_pilot_apply_normal_collision_source_angle(orvane_driver* driver, int16_t motion_x, int16_t motion_y,
                                                            int16_t offset, uint32_t flags, int16_t angle,
                                                            int16_t base_angle, int16_t turn, int32_t speed_q16,
                                                            uint8_t mode, uint8_t status);
int orvane_driver_pilot_apply_normal_collision(orvane_driver* driver, int16_t motion_x, int16_t motion_y,
                                               uint16_t target_angle, int16_t offset, uint32_t flags, int16_t angle,
                                               int16_t base_angle, int16_t turn, int32_t speed_q16, uint8_t mode,
                                               uint8_t status);

// Refreshes the normal-collision source snapshot from the live state.
void sync_normal_collision_source_from_native_state(orvane_driver* driver);

// The normal response for the last normal collision (full rules, table present, mode valid).
// 0 done or nothing to do; 7 the response lookup failed.
int apply_normal_collision_response_table(orvane_driver* driver, const orvane_driver_tables* tables);

// Which way the resultant went: mode 0 factors of the contact direction (index), 1 a quarter
// of a fast motion, 2 a unit push of a slow one.
struct orvane_normal_resultant_mode {
    uint8_t mode;
    uint8_t index;
};

// The motion after a wall bounce. 0 done; 1 a missing output; 2 missing factor tables or a
// contact direction beyond either.
int orvane_driver_b550_normal_resultant(int16_t motion_x, int16_t motion_y, int32_t speed_q16,
                                        uint16_t contact_direction, const int16_t* x_factors, uint64_t x_count,
                                        const int16_t* y_factors, uint64_t y_count, int16_t* out_x, int16_t* out_y,
                                        orvane_normal_resultant_mode* out_mode);

// The end of a flattening (full rules): at contact_timer_38 0x6F80 the driver is released and
// its squash or stretch animation chosen from the driver affine tables (or, without them, the
// squash countdown set to 112). Nothing for a missing driver or a driver that is not flattened.
void orvane_driver_flattening_end(orvane_driver* driver, const orvane_driver_affine_tables* affine);

// The pending normal collision's first pass (after the hazard steps) and second pass (after
// the acceleration, with the normal collision of bits 0x3000 == 0x1000). contact_flag is the
// tick's contact flag, hold_motion its hold-motion flag. 0 done; 1 a missing driver; 7 a
// failed computation or response lookup.
int orvane_driver_pending_collision_first_pass(orvane_driver* driver, const orvane_driver_tables* tables,
                                               uint8_t entry_hop_mode, uint8_t contact_flag, uint8_t hold_motion);
int orvane_driver_pending_collision_second_pass(orvane_driver* driver, const orvane_driver_tables* tables,
                                                uint8_t entry_hop_mode, uint8_t contact_flag, uint8_t hold_motion);
