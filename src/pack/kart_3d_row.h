// The record of one 3D kart row (kind 111) as the 3D kart lister fills it. Only the record lives
// here, below the menus that read it; the row's reader and lister belong to the 3D course format.
#pragma once

#include <cstdint>

struct orvane_kart_3d_row {
    uint32_t kart_id;
    uint32_t driver_id;
    uint32_t flags;         // bit 0: the driver's default kart
    uint32_t mesh_id;
    int32_t offsets[3];     // 16.16
    int32_t values[4];      // Q16.16; the first three are speed, acceleration and handling
    char name[32];          // NUL-terminated printable ASCII
};
