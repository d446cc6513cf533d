/*
 * Looks up terrain bytes by pixel position and gives a race its own writable copy of a terrain
 * plane. A plane is restored first and bound second, after which the driver tables read and write
 * the same cells.
 */
#include "pack/terrain_grid.h"

#include <cstring>

int orvane_terrain_query8(const orvane_terrain_grid* grid, int32_t x, int32_t y, uint8_t* out) {
    if (grid == nullptr || grid->data == nullptr || out == nullptr || grid->width == 0 || grid->height == 0) {
        return ORVANE_TERRAIN_INVALID_ARGUMENT;
    }
    const int32_t cx = x / 8;
    const int32_t cy = y / 8;
    // This test must precede the unsigned casts, which would turn a negative cell into a huge
    // index.
    if (cx < 0 || cy < 0) return ORVANE_TERRAIN_OUTSIDE;
    const uint64_t ux = static_cast<uint64_t>(cx);
    const uint64_t uy = static_cast<uint64_t>(cy);
    if (ux >= grid->width || uy >= grid->height || ux >= grid->stride) return ORVANE_TERRAIN_OUTSIDE;
    *out = grid->data[uy * grid->stride + ux];
    return ORVANE_TERRAIN_OK;
}

int orvane_terrain_plane_restore(orvane_terrain_plane* plane, const orvane_terrain_grid* layout,
                                 const uint8_t* pristine, uint64_t pristine_size) {
    if (plane == nullptr || layout == nullptr || pristine == nullptr || layout->width == 0 || layout->height == 0) {
        return 1;
    }
    if (layout->stride < layout->width) return 2;
    // Dividing avoids overflow in the product below: at height 128 the largest stride is 512. A
    // height above 65,536 gives 0 and refuses every stride.
    if (layout->stride > ORVANE_TERRAIN_PLANE_BYTES / layout->height) return 2;
    const uint64_t size = layout->stride * layout->height;
    if (pristine_size < size) return 2;
    const uint64_t stride = layout->stride;
    const uint64_t width = layout->width;
    const uint64_t height = layout->height;
    // memmove: a caller may hand the plane its own bytes back.
    std::memmove(plane->cells, pristine, size);
    std::memset(plane->cells + size, 0, ORVANE_TERRAIN_PLANE_BYTES - size);
    // The view points into the plane itself, so a plane copied as a whole still refers to the old
    // cells until it is restored again.
    plane->grid = orvane_terrain_grid{plane->cells, stride, width, height};
    plane->size = size;
    return 0;
}

int orvane_terrain_plane_bind(orvane_terrain_plane* plane, orvane_driver_tables* tables) {
    if (plane == nullptr || tables == nullptr || plane->grid.data != plane->cells) return 1;
    // The tables keep pointers into the plane, so it must stay in place for as long as they are
    // used.
    tables->terrain_grid = &plane->grid;
    tables->cell_replacement = plane->cells;
    tables->cell_replacement_size = plane->size;
    return 0;
}
