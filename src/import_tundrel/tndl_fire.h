// The fire statues of course 2: one flame sprite mesh per statue size whose rig swells the sprite
// during each of the three breaths of a 960-tick cycle and hides it in between, and per statue
// one looping route through the breaths followed by a train of flame rows 4 ticks apart.
#pragma once

#include <cstdint>

#include "import_tundrel/tndl_actor_pass.h"

constexpr uint32_t TNDL_FIRE_FRAMES = 960;

// Draws the flame sprite of kind 0 (large) or 1 (small) with its rig; returns the mesh id.
uint32_t tndl_fire_mesh(tndl_actor_pass* pass, uint32_t kind);
// The statue's route and its flame rows; position in source units (x, y up, z), heading a
// 16-bit angle.
void tndl_fire_statue(frrw_model_builder* b, uint32_t kind, uint32_t mesh_id, const int16_t position[3],
                      uint16_t heading);
// The five statues of course 2, the small ones' positions read from the cartridge.
void tndl_fire_statues(tndl_actor_pass* pass);
