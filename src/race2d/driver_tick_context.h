// What one pilot tick remembers between its steps: a record on the pilot's stack that the
// steering stage and the closing stage read and write. Never kept across ticks.
#pragma once

#include <cstdint>

struct orvane_driver_tick_context {
    uint16_t control_word;             // this tick's control word
    uint8_t hold_motion;               // skip kart motion, surface reactions and acceleration
    uint8_t clear_drift_charge;        // the closing stage zeroes drift_charge
    uint8_t recompute_acceleration;    // the steering stage reruns the mode acceleration
    uint8_t use_control_acceleration;  // the steering stage runs the control acceleration
    uint8_t entry_status;              // steering_response_status when the steering stage began
    int32_t sample_status;             // the material sample's status (0 ok)
    uint8_t sample_cell;               // raster cell byte of the sample
    uint8_t sample_cell_valid;
    uint8_t entry_hop_mode;  // hop mode at the start of the tick
};
