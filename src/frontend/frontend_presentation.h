// The classic frontend presentation: once per presented menu frame it turns the flow's transition
// counters into what is seen (the page on screen, entrance and exit motion, white fades between
// pages, the fade to black before a race), draws the page, the chrome and the fade. It works on a
// private copy of the flow record and never changes the flow.
#pragma once

#include <cstdint>

#include "frontend/character_menu.h"
#include "frontend/frontend_flow.h"
#include "frontend/menu_image.h"

enum orvane_frontend_presentation_status : int {
    ORVANE_FRONTEND_PRESENTATION_OK = 0,
    ORVANE_FRONTEND_PRESENTATION_INVALID_ARGUMENT = 1,
    ORVANE_FRONTEND_PRESENTATION_MISSING_SECTION = 2,
    ORVANE_FRONTEND_PRESENTATION_BAD_SECTION = 3,
    ORVANE_FRONTEND_PRESENTATION_BAD_FRAME = 4,
};

struct orvane_frontend_presentation_context {
    uint8_t wide_backgrounds;                    // frames wider than 240 accepted, their sides filled
    const orvane_asset_pack* title_backgrounds;  // optional
    orvane_character_menu_hooks character_hooks;
};

int orvane_frontend_presentation_render(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                                        orvane_software_frame* frame,
                                        const orvane_frontend_presentation_context* context);
// "ok", "invalid_argument", "missing_section", "bad_section", "bad_frame"; else "invalid_status".
const char* orvane_frontend_presentation_status_name(int status);
// Blends every physical pixel toward `colour` by amount/16 (amount limited to 16).
void fade_to(orvane_software_frame* frame, uint32_t amount, uint32_t colour);
