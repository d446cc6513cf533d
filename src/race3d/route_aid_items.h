// Item presses of the route aid's racers: a speed item is used only where its boost is safe and
// useful (straight over the finish line on the final lap, or mid-race along a level, straight,
// clear stretch long enough for the whole boost and the braking after it), and a held green shell
// stays held as a shield while an enemy shell closes in. Stateless and integer only; every
// invalid input gives no press or leaves the decision as it was.
#pragma once

#include "race3d/route_aid.h"
#include "race3d_state/item_world.h"

#include <cstdint>

// Where a boost started now crosses the finish line.
struct orvane_mesh_time_trial_pilot_finish {
    int32_t crossing[3];  // Q16.16
    int32_t distance;     // Q16 metres from the kart to the crossing
    uint32_t gates;       // gates walked to reach the finish gate
};

// The use byte (0 or 1) for a speed item under the continuous pilot; invalid pilot state or a
// code that is not a speed item leaves `decision` unchanged.
uint8_t orvane_mesh_time_trial_pilot_item_press_rules(const orvane_mesh_racer* racer,
                                                      const orvane_mesh_time_trial_pilot_state* pilot,
                                                      const orvane_mesh_item_inventory_slot* slot,
                                                      const orvane_mesh_item_racer_status* status,
                                                      const orvane_mesh_item_rules* rules, uint32_t input,
                                                      uint8_t decision);
// The same without mid-race boosts (finish window only, never during a golden window).
uint8_t orvane_mesh_time_trial_pilot_item_press(const orvane_mesh_racer* racer,
                                                const orvane_mesh_time_trial_pilot_state* pilot,
                                                const orvane_mesh_item_inventory_slot* slot,
                                                const orvane_mesh_item_racer_status* status, uint32_t input,
                                                uint8_t decision);
// 1 with `out` written when a boost started now carries the kart cleanly over the finish line of
// its final lap; `out` may be null.
int orvane_mesh_time_trial_pilot_finish_window(const orvane_mesh_racer* racer,
                                               const orvane_mesh_time_trial_pilot_state* pilot,
                                               orvane_mesh_time_trial_pilot_finish* out);
// 1 (keep holding) when the racer holds a green shell and an enemy shell closes in on it; the
// decision when it is already 1 or nothing is held; 0 otherwise.
uint8_t orvane_mesh_time_trial_pilot_defensive_hold(const orvane_mesh_items* items, const orvane_mesh_time_trial* run,
                                                    const orvane_mesh_item_rules* rules, uint32_t racer,
                                                    uint32_t input, uint8_t decision);
