// The 8 x 8-pixel terrain grid of a 2D course and the race-owned copy that the wall-cell
// replacement and the coin marks write into. The race record keeps the pristine plane (the
// pack's terrain bytes, or their mirrored copy); every running race restores its own plane
// from it at init and restart, so a ghost's race or a replay check built from the same race
// rules never sees another race's replaced walls or collected coins.
//
// Owned by the pack, not the 2D engine: the race opener fills it from the course's sections and
// the engines above only read and tick it, so the views and the engines never need each other
// both ways.
#pragma once

#include <cstdint>

#include "pack/driver_tables.h"

// Status codes of the terrain query.
enum : int {
    ORVANE_TERRAIN_OK = 0,
    ORVANE_TERRAIN_INVALID_ARGUMENT = 1,
    ORVANE_TERRAIN_OUTSIDE = 2,
};

// The terrain byte under whole-pixel (x, y); the cell is (x / 8, y / 8) with division toward
// zero, so pixels -7 .. -1 read column or row 0. 0 with the byte; 1 a missing grid, data or
// output, or a zero width or height; 2 a negative cell, a cell beyond the width or height, or
// a column beyond the row stride.
int orvane_terrain_query8(const orvane_terrain_grid* grid, int32_t x, int32_t y, uint8_t* out);

// Largest terrain plane of a course: 256 x 256 cells (2,048 pixels square).
constexpr uint64_t ORVANE_TERRAIN_PLANE_BYTES = 65536;

// One race's mutable terrain plane: a fixed buffer the race holds by value inside its own
// caller-owned record, and the grid view over it that the race's driver tables point at.
struct orvane_terrain_plane {
    orvane_terrain_grid grid;  // over cells, with the pristine layout
    uint64_t size;             // bytes in use: stride x height
    uint8_t cells[ORVANE_TERRAIN_PLANE_BYTES];
};

// Copies the pristine plane into the race's own plane, zeroes the bytes after it and sets the
// grid view over the copy with the layout's stride, width and height. Never allocates.
// 0 done; 1 a missing plane, layout or pristine bytes, or a zero width or height; 2 a stride
// below the width, a plane larger than ORVANE_TERRAIN_PLANE_BYTES or pristine bytes shorter
// than stride x height. Nothing is written unless the result is 0.
int orvane_terrain_plane_restore(orvane_terrain_plane* plane, const orvane_terrain_grid* layout,
                                 const uint8_t* pristine, uint64_t pristine_size);

// Points a race's copy of the driver tables at its own plane: the terrain grid view and the
// cell replacement buffer with its size. 0 done; 1 a missing argument or a plane never
// restored (no data).
int orvane_terrain_plane_bind(orvane_terrain_plane* plane, orvane_driver_tables* tables);
