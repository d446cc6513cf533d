// The driver's terrain routines: the combined material sample under a position, the hop, the
// launches from ramps, jump pads, bumps and water, and the per-tick state machines of pits,
// lava, out of bounds, deep water and the battle bomb respawn. They work on the vertical
// motion block and a speed word, so the player's driver, the computer racers and item bodies
// share them. Pure steps over caller memory; nothing allocates.
#pragma once

#include <cstdint>

#include "pack/driver.h"
#include "pack/terrain_grid.h"
#include "pack/track_material.h"
#include "pack/track_raster.h"

// Hop modes of orvane_driver_motion.
enum orvane_driver_hop_mode : uint8_t {
    ORVANE_HOP_GROUND = 0,
    ORVANE_HOP_AIRBORNE = 1,
    ORVANE_HOP_FALLING = 2,
    ORVANE_HOP_SUNK = 3,     // lava, or deep water after the countdown; waits to be lifted
    ORVANE_HOP_SINKING = 4,  // deep water
    ORVANE_HOP_OUT_OF_BOUNDS = 5,
    ORVANE_HOP_RESCUE_LIFT = 6,
    ORVANE_HOP_RESCUE_DROP = 7,
    ORVANE_HOP_CAPTURED = 8,
    ORVANE_HOP_BOMB_RESPAWN = 9,
};

// Materials with a meaning of their own for a driver.
constexpr uint8_t ORVANE_MATERIAL_PIT = 0x20;
constexpr uint8_t ORVANE_MATERIAL_DEEP_WATER = 0x22;
constexpr uint8_t ORVANE_MATERIAL_LAVA = 0x24;
constexpr uint8_t ORVANE_MATERIAL_OUT_OF_BOUNDS = 0x26;  // also anything outside the grid
constexpr uint8_t ORVANE_MATERIAL_GUARDED_PIT = 0x28;
constexpr uint8_t ORVANE_MATERIAL_CAPTURE = 0x2A;

// What orvane_driver_material_sample found under one position.
struct orvane_material_sample {
    int32_t x_q16;
    int32_t y_q16;
    int32_t pixel_x;  // x >> 16
    int32_t pixel_y;
    uint8_t terrain_valid;
    uint8_t terrain_byte;
    uint8_t terrain_looked_up;
    uint8_t raster_cell;
    uint8_t raster_cell_valid;
    uint8_t cell_is_7f;  // the raster cell's low 7 bits are all set (no zone)
    uint8_t material;
    uint8_t material_valid;
    uint8_t blocking;  // material bit 0x20, or bits 0x90 equal to 0x80
    int32_t terrain_status;
    int32_t raster_status;
};

// 1 when a material blocks a driver.
int orvane_material_blocking(uint8_t material);

// Samples terrain, material and raster under (x, y) (16.16). 0 done; 1 a missing argument,
// view data or a zero grid dimension, or a terrain byte beyond the material table; 2 outside
// the grid (material 0x26, blocking, terrain status 2, raster status 5); 3 the terrain query
// failed; 4 the raster query failed.
int orvane_driver_material_sample(const orvane_track_material* material, const orvane_track_raster* raster,
                                  const orvane_terrain_grid* grid, int32_t x_q16, int32_t y_q16,
                                  orvane_material_sample* out);

// One tick of the plain hop on the ground or in the air. 0 done; 1 a missing block; 2 a hop
// mode above 1.
int orvane_driver_hop_tick(orvane_driver_motion* motion, uint16_t control_word);

// The shared launch: vertical speed and forward speed split along sine table index `angle`.
// 0 done; 1 a missing argument or an index outside the table.
int surface_hop_launch(orvane_driver_motion* motion, int32_t* speed_q16, const int32_t* sine, uint64_t sine_count,
                       uint32_t angle);

// Ramps, jump pads and bumps (materials below 0x20, entry hop mode 0). jump_launched is reset
// first, even when the call then fails. 0 done (launched or not); 1 a missing block or speed,
// a negative cap, or a missing sine table on a ramp or pad.
int orvane_driver_surface_jump(orvane_driver_motion* motion, uint8_t entry_hop_mode, uint8_t material,
                               int32_t* speed_q16, int32_t speed_cap_q16, const int32_t* sine, uint64_t sine_count);

// The after-finish hop over material 0x28. hop_started is reset first, even when the call
// then fails. 0 done; 1 a missing argument, a surface class above 15, or for classes 10 to 15
// a missing or invalid class speed table.
int orvane_driver_protected_surface_hop(orvane_driver_motion* motion, uint8_t entry_hop_mode, uint8_t material,
                                        uint8_t surface_class, int32_t* speed_q16, const uint16_t* class_speeds,
                                        uint64_t class_speed_count);

// Deep water (material 0x22). fell_in, recovery_event and deep_water_expired are reset first,
// even when the call then fails. 0 done; 1 a missing argument or a sine table below 1,024
// entries; 2 an entry hop mode the state machine does not handle.
int orvane_driver_terrain22_tick(orvane_driver_motion* motion, uint8_t entry_hop_mode, uint8_t material,
                                 int32_t* speed_q16, uint16_t* countdown, const int32_t* sine, uint64_t sine_count);

// The hazard state ticks. landed and recovery_event are reset on entry, before any check can
// fail. 0 done; 1 a missing argument; 2 an entry hop mode they do not handle (modes 6 and 7
// are accepted with 0 and no further change).
int orvane_driver_fall_tick(orvane_driver_motion* motion, uint8_t entry_hop_mode, int32_t* speed_q16,
                            uint16_t* countdown, uint8_t* rescue_event_flags);
int orvane_driver_lava_tick(orvane_driver_motion* motion, uint8_t entry_hop_mode, int32_t* speed_q16,
                            uint16_t* item_flags);
int orvane_driver_bounds_tick(orvane_driver_motion* motion, uint8_t entry_hop_mode, int32_t* speed_q16);
int orvane_driver_bomb_respawn_tick(orvane_driver_motion* motion, uint8_t entry_hop_mode, uint16_t* countdown);
