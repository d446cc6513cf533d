// The scoring module: cup scoring, driving quality and the plain race-end record that the GP race
// tick, the 3D race rules and the frontend's cup session share; and the results drawing the race
// scene calls every frame: finish banner, course-map markers, recorded race-official sprite
// (`race_overlays`), the results tile-map layer with the rank and coin panels (`results_layer`).
//
// Awards one race's points to eight racers and orders them into cup standings. The 2D cup
// session and the 3D cup sessions share it, so its tie rule is fixed exactly: the player wins
// a tie, and tied computer racers stay in whatever order the exchange sort leaves them.
#pragma once

#include <cstdint>

// Every argument points to 8 bytes. points_per_position and finish_order are indexed by
// finishing position, previous_points, out_points, out_earned and out_places by racer,
// out_standings by standings place. 1 on success; 0 for a points entry above 63, a racer above
// 7 or a repeated racer, with every output untouched. out_points may alias previous_points.
int orvane_gp_cup_scoring(const uint8_t* points_per_position, const uint8_t* finish_order,
                          const uint8_t* previous_points, uint8_t* out_points, uint8_t* out_earned,
                          uint8_t* out_standings, uint8_t* out_places);
