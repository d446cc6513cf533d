// What a kart meets besides the mesh: hazard spheres with their reactions, spin bumpers, other
// karts (bumps weighted by speed and boost) and the spin-out they start with its drawn turn, and
// the gravity-path segment query. Each operation works on copies and writes states back only
// when they are valid.
#pragma once

#include "course3d_physics/kart_state.h"
#include "course3d_physics/kart_tick.h"

#include <cstdint>

// 1 pushed, 0 no contact, -1 invalid.
int orvane_mesh_kart_hazard(orvane_mesh_kart_state* state, const orvane_mesh_kart_rules* rules,
                            const orvane_fixed_3d_vec* centre, int32_t radius);
// 0 applied, -1 invalid; reactions: 0 bump, 1 spin bumper, 2 spin, 3 tumble, 4 squash.
int orvane_mesh_kart_hazard_reaction(orvane_mesh_kart_state* state, uint32_t reaction);
int orvane_mesh_kart_spin_bumper(orvane_mesh_kart_state* state, const orvane_mesh_kart_rules* rules,
                                 const orvane_fixed_3d_vec* centre, int32_t radius);
// The drawn turn of a spin-out, Q16 (0x10000 a full turn), signed by its direction.
int32_t orvane_mesh_kart_spin_turn(const orvane_mesh_kart_state* state);
// 1 when P lies inside the tube of segment A-B, with the squared distance and the unit up.
int orvane_mesh_gravity_segment(const orvane_mesh_path_node* a, const orvane_mesh_path_node* b,
                                const orvane_fixed_3d_vec* p, uint64_t* squared_distance, orvane_fixed_3d_vec* up);
int orvane_mesh_karts_contact_effects(orvane_mesh_kart_state* a, const orvane_mesh_kart_rules* rules_a,
                                      const orvane_mesh_kart_effects* effects_a, orvane_mesh_kart_state* b,
                                      const orvane_mesh_kart_rules* rules_b, const orvane_mesh_kart_effects* effects_b);
int orvane_mesh_karts_contact(orvane_mesh_kart_state* a, const orvane_mesh_kart_rules* rules_a,
                              orvane_mesh_kart_state* b, const orvane_mesh_kart_rules* rules_b);
