// One frame of the award ceremony drawn into a software frame, in one of two layouts. The classic
// screen is a fixed 240x160 picture of the cup heading, the three podium blocks with their racers,
// the player's place, grade and coin total, the blinking continue prompt and the unlock notice.
// The staged screen draws the stage course and its racers through the race renderer, the motion
// elements, the sliding summary panel with the per-race results, the coin count-up and the title
// letters, centred on frames wider than 240. Both end with the fade-out. It reads the session,
// the art and a copy of the presentation and changes none.
#pragma once

#include <cstdint>

#include "frontend/ceremony_script.h"
#include "frontend/ceremony_session.h"
#include "frontend/frontend_config.h"
#include "frame/software_frame.h"
#include "pack/asset_pack.h"
#include "pack/character_graphics.h"
#include "pack/gp_ceremony_asset.h"
#include "present2d/race_presentation.h"
#include "present2d/race_scene.h"

struct orvane_gp_ceremony_racers {
    const orvane_character_asset* podium[3];  // places 1..3; null draws no racer
    const orvane_character_asset* player;     // drawn only off the podium
};

// What the staged screen draws the stage with, built by the host. The scene's opponents are the
// world's actors in order; the racer view holds them as racers around the podium middle.
struct orvane_gp_ceremony_stage_scene {
    const orvane_race_scene* scene;
    const orvane_gp_race_presentation* racer_view;
    const orvane_gp_ceremony_stage_presentation* stage;  // a copy of the script's state
    const orvane_frontend_config* config;                // course names of the summary; null draws none
};

// 1 when drawn; 0 when the inputs fit neither layout or a draw failed. Without a stage scene (or
// without a stage in the art) the classic screen is drawn, which needs a 240x160 frame; the staged
// screen needs a frame 160 high and at least 240 wide. presentation is the timeline drawn (the
// stage copy's own timeline is not read). pack (menu text, panel, portrait) and racers may be null.
int orvane_gp_ceremony_render(const orvane_asset_pack* pack, const orvane_gp_ceremony_asset* asset,
                              const orvane_gp_ceremony_session* session,
                              const orvane_gp_ceremony_presentation* presentation,
                              const orvane_gp_ceremony_racers* racers, const orvane_gp_ceremony_stage_scene* stage,
                              orvane_software_frame* frame);

// Draws an image around a 16.16 position turned by `angle` and scaled by 8.8 texture steps per
// pixel (0x100 natural, larger draws smaller), every 5-bit channel lowered by `darkening`. 1 drawn
// (also nothing for a zero scale or an empty image); 0 for a negative scale or a short sine table.
int draw_source_cell(orvane_software_frame* frame, const orvane_native_image* image, int32_t x, int32_t y,
                     int32_t scale_x, int32_t scale_y, uint16_t angle, uint32_t darkening, const int32_t* sine,
                     uint64_t sine_length);
// Lowers every 5-bit channel of every physical pixel by `level`, keeping alpha.
void ceremony_darken_world(orvane_software_frame* frame, uint32_t level);
// The summary's pulse palette: palette A blended toward B channel by channel at the phase.
void ceremony_pulse_palette(const orvane_gp_ceremony_asset* asset, const int32_t* sine, uint8_t phase,
                            uint16_t out[16]);

// Lowers every colour channel of every physical pixel to k / total of itself, alpha 0xFF.
void ceremony_fade(orvane_software_frame* frame, uint32_t k, uint32_t total);
