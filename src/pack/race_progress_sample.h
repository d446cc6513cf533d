// What the driver hands to the race session once per racing tick: where it was before and
// after its move and what the course raster holds under it.
//
// Owned by the pack, not the 2D engine: the race opener fills it from the course's sections and
// the engines above only read and tick it, so the views and the engines never need each other
// both ways.
#pragma once

#include <cstdint>

struct orvane_race_progress_sample {
    int32_t sample_from_x;  // 16.16, before the move
    int32_t sample_from_y;
    int32_t sample_to_x;  // 16.16, after the move
    int32_t sample_to_y;
    uint8_t sample_cell_valid;        // the driver may make route progress this tick
    uint8_t sample_cell;              // raster byte under the driver after the move
    uint8_t sample_cell_valid_again;  // the raster byte is valid (the callback may clear it)
    int32_t sample_height;            // 16.16, at the start of the tick
    uint8_t sample_hop_mode;          // at the start of the tick; 6 is the rescue lift
    int8_t sample_source_row;         // route row byte
    uint8_t sample_resample;          // taken again after a rescue
};
