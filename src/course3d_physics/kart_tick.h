// One tick of a 3D kart: the driving law (checks, slipstream, steering, hop, trick and drift,
// brake slide, boosts, grip, speed, launches, gravity) and the movement through the collision
// mesh in substeps (face sweep, contacts, walls, ground probe, cannons, gliding). The tick works
// on a copy: on any status but 0 the caller's state and events are left byte-identical.
#pragma once

#include "course3d_physics/kart_state.h"
#include "course3d_physics/mesh.h"

#include <cstdint>

int orvane_mesh_kart_tick_effects(orvane_mesh_kart_state* state, const orvane_mesh_kart_rules* rules,
                                  const orvane_mesh* mesh, uint32_t input, const orvane_mesh_kart_effects* effects,
                                  orvane_mesh_kart_events* events);
// The same tick for rules and effects the caller has already checked in this tick (both are
// read-only to it); the state, mesh and input are checked as above.
int orvane_mesh_kart_tick_effects_checked(orvane_mesh_kart_state* state, const orvane_mesh_kart_rules* rules,
                                          const orvane_mesh* mesh, uint32_t input,
                                          const orvane_mesh_kart_effects* effects, orvane_mesh_kart_events* events);
int orvane_mesh_kart_tick(orvane_mesh_kart_state* state, const orvane_mesh_kart_rules* rules, const orvane_mesh* mesh,
                          uint32_t input, orvane_mesh_kart_events* events);

// A node of a glide path: position (Q16.16), the corridor's up (Q2.30) and its radius (Q16.16).
struct orvane_mesh_path_node {
    orvane_fixed_3d_vec position;
    orvane_fixed_3d_vec frame;
    int32_t radius;
};

// 1 with the nearest point of segment A-B to P, the squared distance, the unit direction A->B,
// the interpolated unit frame and radius; 0 for a null pointer, coinciding nodes or a failed
// normalisation.
int orvane_mesh_glide_segment(const orvane_mesh_path_node* a, const orvane_mesh_path_node* b,
                              const orvane_fixed_3d_vec* p, uint64_t* squared_distance, orvane_fixed_3d_vec* nearest,
                              orvane_fixed_3d_vec* direction, orvane_fixed_3d_vec* frame, int32_t* radius);
