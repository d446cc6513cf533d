// Routes of the moving course actors: closed routes from actor route plans (points with a speed
// word, a hold or a leg time each), vehicle tracks whose nodes are spaced along a dense path and
// timed from a speed word, and the two generators that fill plans from cartridge data, the
// rise-and-slam cycle of a crushing block and the sampled closed spline. Times are ticks of the
// 3D race (4389 / 262144 s); positions Q16.16 metres in output axes. Failures go through ri_fail
// with the builder's name (the course name) first.
#pragma once

#include <cstdint>

#include "import_ferrow/frrw_builder.h"

constexpr uint32_t TNDL_ROUTE_POINTS = 256;
constexpr uint32_t TNDL_TRACK_NODES = 256;

struct tndl_route_plan {
    int32_t points[TNDL_ROUTE_POINTS][3];
    uint16_t speeds[TNDL_ROUTE_POINTS];  // source units per tick, 8.8 fixed point
    uint16_t holds[TNDL_ROUTE_POINTS];   // ticks
    uint16_t legs[TNDL_ROUTE_POINTS];    // ticks to the next point
    uint32_t count;
};

struct tndl_vehicle_track {
    const int32_t (*points)[3];
    uint32_t point_count;
    uint32_t route;  // RTHD row once written
    uint32_t node_count;
    uint16_t speed;  // source speed word; 0: untimed
    uint32_t starts[TNDL_TRACK_NODES + 1];
    uint32_t legs[TNDL_TRACK_NODES];
};

// Appends a point; a 257th fails "%s: actor route longer than 256 points".
void tndl_plan_add(frrw_model_builder* b, tndl_route_plan* plan, const int32_t point[3], uint32_t speed, uint32_t hold,
                   uint32_t leg);
// The distance the routes measure: the integer square root of the squared axis differences, each
// shifted right by 4 first (about a sixteenth of the true distance).
uint32_t tndl_short_distance(const int32_t a[3], const int32_t b[3]);

// Writes the closed route of a plan; returns its RTHD row.
uint32_t tndl_loop_route(frrw_model_builder* b, const tndl_route_plan* plan);
// Fills the track's node starts and leg ticks and writes its route (recorded in track->route).
void tndl_vehicle_route(frrw_model_builder* b, tndl_vehicle_track* track);
// Tick offset into the track's cycle of a vehicle placed at path point `point`.
uint32_t tndl_vehicle_phase(const tndl_vehicle_track* track, uint32_t point);

// The four points of a crushing block's cycle around the base point (source units x, y up, z).
void tndl_dolmar_slam(frrw_model_builder* b, tndl_route_plan* plan, const int16_t base[3], int32_t offset_x,
                      int32_t offset_z, int32_t rise, uint32_t hold, uint32_t last_speed);
// Two points per control point of the closed spline at `offset` of data (big-endian i16 count,
// then records {x, y, z, ticks}), moved by the source offset (x, y up, z).
void tndl_spline_route(frrw_model_builder* b, tndl_route_plan* plan, const uint8_t* data, uint64_t size,
                       uint64_t offset, const int32_t source_offset[3]);
