// The menus' driver preview fixture: a hand-built pack of a rigged driver seated in its kart,
// drivers that fail each way, and a driver with a portrait.
#pragma once

#include "support/model_payloads.h"

// Driver 3: the unit model (1 m cube) bound as its driver model with a rig of clips "DRIV"
// (looping, sliding the cube sideways) and "WIN " (held, lifting it), seated 0.5 m up in its
// default kart 7. Driver 4 has a row but no model; driver 5 a model but no kart; driver 6 a model
// and kart 8, which has no seats. Driver 9's portrait (material 3) is 100 x 50, green.
model_pack menu_preview_pack();

// Driver `driver`'s model parts without its binding or row: materials 1 and 2, the unit cubes
// MSH1 10 (the driver) and 20 (the kart), the rig 10 of driver 3 above, and kart `kart` (its
// default, mesh 20) seating it 0.5 m up.
void menu_preview_add_seated_driver(model_pack& p, uint32_t driver, uint32_t kart);
