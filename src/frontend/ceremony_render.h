// One frame of the award ceremony drawn into a software frame. This build draws the classic
// screen: a fixed 240x160 picture of the cup heading, the three podium blocks with their racers,
// the player's place, grade and coin total, the blinking continue prompt, the unlock notice and
// the fade-out. It reads the session, the art and a copy of the presentation and changes none.
#pragma once

#include <cstdint>

#include "frontend/ceremony_session.h"
#include "frame/software_frame.h"
#include "pack/asset_pack.h"
#include "pack/character_graphics.h"
#include "pack/gp_ceremony_asset.h"

struct orvane_gp_ceremony_racers {
    const orvane_character_asset* podium[3];  // places 1..3; null draws no racer
    const orvane_character_asset* player;     // drawn only off the podium
};

// 1 when drawn; 0 when the inputs do not fit the classic screen (frame not 240x160, values out of
// range) or a draw failed. pack (menu text and panel) and racers may be null.
int orvane_gp_ceremony_render(const orvane_asset_pack* pack, const orvane_gp_ceremony_asset* asset,
                              const orvane_gp_ceremony_session* session,
                              const orvane_gp_ceremony_presentation* presentation,
                              const orvane_gp_ceremony_racers* racers, orvane_software_frame* frame);

// Lowers every colour channel of every physical pixel to k / total of itself, alpha 0xFF.
void ceremony_fade(orvane_software_frame* frame, uint32_t k, uint32_t total);
