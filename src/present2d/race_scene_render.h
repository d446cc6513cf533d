// The race scene renderer: one presentation record becomes one picture of a 2D race in a
// software frame (backdrop, sky, road plane, the effects anchored to the player's kart, every
// world sprite far to near, snow, the heads-up display and the finish banner). Also the HUD
// alone (the hosts' own frames and the lap-board capture) and the karts alone (the podium).
// Each failure prints one line naming the step ("race scene ... failed") and leaves no depth
// target on the frame. On the scene's row workers a scaled frame is drawn by bands of rows (from
// scale 3 and without a 3D scene, each band's sprites and HUD too, through the frame's row
// clip): the same bytes as on one thread. Nothing here allocates.
#pragma once

#include <cstdint>

#include "frame/software_frame.h"
#include "present2d/race_presentation.h"
#include "present2d/race_scene.h"

// 1 drawn; 0 failed (the frame keeps what was drawn before the failure).
int orvane_race_scene_render(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                             orvane_software_frame* frame);
// The HUD pass: the scene HUD, then the drift-tier lamps and the air-boost arrow. 1 or 0.
int orvane_race_scene_render_hud(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                                 orvane_software_frame* frame);
// The HUD without the lamps and the arrow; capture 1 draws only what the lap board needs. 1 or 0.
int render_scene_hud(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                     orvane_software_frame* frame, int capture);
// The lap board's HUD over 240 x 160 caller pixels, cleared to 0x01000000 first, from a copy of
// the presentation without the results overlay, the hidden HUD and the coin display. 1 or 0.
int orvane_race_scene_capture_lap_board_hud(const orvane_race_scene* scene,
                                            const orvane_gp_race_presentation* presentation, uint32_t* pixels);
// Only the karts, through the world sprite queue (frames at least 240 wide). 1 or 0.
int orvane_race_scene_render_racers(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                                    orvane_software_frame* frame);
// The local players' portraits in the rank column of the left 240-wide view.
void draw_racer_portraits(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                          orvane_software_frame* frame);

// Rows the kart is lifted by (negative upward) in lift mode 1 to 4 after n ticks; 0 otherwise.
int32_t orvane_race_scene_lift_rows(uint32_t mode, uint32_t n);
// Road rows the frame asks for: 96 without a sky view, else max(96, (169 s - R - 1) / s) with R
// the first road row at scale s. -1 for a scale above 8 or sky fields out of range.
int32_t orvane_race_scene_road_rows(const orvane_gp_race_presentation* presentation, uint32_t scale);
