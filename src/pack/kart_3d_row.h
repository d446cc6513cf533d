// The record of one 3D kart row (kind 111) as the 3D kart lister fills it. Only the record lives
// here, below the menus that read it; the row's reader and lister belong to the 3D course format.
#pragma once

#include <cstdint>

constexpr uint32_t ORVANE_KART_3D_MAX_SEATS = 16;

struct orvane_kart_3d_row {
    uint32_t kart_id;
    uint32_t driver_id;  // the kart's own driver, 0 for none
    uint32_t flags;      // below 8; the value 2 marks the driver's default kart
    uint32_t mesh_id;
    int32_t offsets[3];   // the three further words, copied as stored
    int32_t values[4];    // Q16.16 stat multipliers; the first three are speed, acceleration and handling
    uint32_t seat_count;  // 0 to 16
    uint32_t seat_driver_ids[ORVANE_KART_3D_MAX_SEATS];
    int32_t seat_positions[ORVANE_KART_3D_MAX_SEATS][3];  // Q16.16 in the kart's frame
    char name[32];                                        // NUL-terminated printable ASCII
};
