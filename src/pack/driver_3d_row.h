// The record of one 3D driver row ("DRV3", kind 110) as the 3D driver lister fills it. Only the
// record lives here, below the menus that read it; the row's reader and lister belong to the 3D
// course format.
#pragma once

#include <cstdint>

struct orvane_driver_3d_row {
    uint32_t driver_id;            // the section's content id, 1 to 255
    uint32_t donor_driver;         // base character 1 to 8 whose rivals and voice the driver uses
    uint32_t flags;                // bit 0: the driver is listed in the character grid
    uint32_t portrait_material;    // material id of the menu portrait
    uint32_t stat_multipliers[4];  // Q16.16; the first is weight, the second speed
    char name[32];                 // NUL-terminated
};
