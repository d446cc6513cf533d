// The menus' driver preview fixture: a hand-built pack of a rigged driver seated in its kart,
// drivers that fail each way, and a driver with a portrait.
#pragma once

#include "support/model_payloads.h"

// Driver 3: the unit model (1 m cube) bound as its driver model with a rig of clips "DRIV"
// (looping, sliding the cube sideways) and "WIN " (held, lifting it), seated 0.5 m up in its
// default kart 7. Driver 4 has a row but no model; driver 5 a model but no kart; driver 6 a model
// and kart 8, which has no seats. Driver 9's portrait (material 3) is 100 x 50, green.
model_pack menu_preview_pack();
