// The classic results screens drawn from the results flow on the tile-map layer: the GP
// scoreboard, the exit wipe and the record board with its slide and menu reveal, the results
// menu window, and the lap board over the sliding race HUD. One call draws one presented frame;
// every render reads its inputs without changing them and returns 1 drawn or 0 refused, printing
// nothing (the hosts treat 0 as a failed frame).
#pragma once

#include <cstdint>

#include "frontend/results_flow.h"
#include "scoring/results_layer.h"

// --- GP scoreboard ---
// `times`: laps 1..3 and the total in hundredths; `highlight`: the piece drawn in bank 10 (255
// none). A time entry or score position whose digits would leave the map refuses.
int compose_scoreboard(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow, const uint16_t* times,
                       uint8_t highlight, uint16_t* map, bool with_background);
int orvane_gp_results_render(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow,
                             const uint16_t* times, uint8_t highlight, orvane_software_frame* frame);

// --- Exit wipe and record board ---
// Lap counts 0..5: up to three laps the scoreboard, four and five the lap board, each in its
// final position with the flow's wipe bands over every row it shows.
int orvane_gp_results_render_exit_wipe(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow,
                                       const uint16_t* times, uint32_t laps, uint32_t highlight,
                                       orvane_software_frame* frame);
int orvane_gp_results_render_followup_setup(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow,
                                            orvane_software_frame* frame);
int orvane_gp_results_render_record_setup(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow,
                                          orvane_software_frame* frame);
int orvane_gp_results_render_record_slide(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow,
                                          orvane_software_frame* frame);
int orvane_gp_results_render_menu_reveal(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow,
                                         orvane_software_frame* frame);
int compose_record_map(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow, uint16_t* map);
int render_record_map(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow, const uint16_t* palette,
                      const uint16_t* map, orvane_software_frame* frame, bool use_slide_columns);

// --- Results menu window ---
int orvane_gp_results_menu_colors(const orvane_gp_results_asset* asset, uint32_t tick, uint16_t out[16]);
void recolor_menu_row(uint16_t* map, uint32_t item, uint16_t bank_bits);
int orvane_gp_results_render_menu_setup(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow,
                                        orvane_software_frame* frame);
constexpr uint32_t ORVANE_GP_RESULTS_MENU_HIGHLIGHT_ITEM1 = 2;  // flags bit 1
int orvane_gp_results_render_menu_selection(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow,
                                            uint32_t flags, uint32_t tick, orvane_software_frame* frame);
int orvane_gp_results_render_terminal(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow,
                                      uint32_t flags, uint32_t tick, orvane_software_frame* frame);
int orvane_gp_results_render_action_window(const orvane_gp_results_asset* asset, uint32_t cursor,
                                           uint8_t highlight_item1, uint32_t tick, orvane_software_frame* frame);
int orvane_gp_results_render_action_window_open(const orvane_gp_results_asset* asset, uint32_t step,
                                                uint8_t highlight_item1, orvane_software_frame* frame);

// --- Lap board over the race HUD ---
constexpr uint32_t ORVANE_LAP_HUD_EMPTY = 0x1000000;  // an empty pixel of the HUD capture
// `times[k]` is lap k + 1 below the lap count, `times[laps]` the total; the HUD capture is 240 x
// 160 pixels or null.
int orvane_gp_results_render_laps_with_hud(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow,
                                           const uint16_t* times, uint32_t laps, const uint32_t* hud,
                                           orvane_software_frame* frame);
int orvane_gp_results_render_laps(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow,
                                  const uint16_t* times, uint32_t laps, orvane_software_frame* frame);
int render_laps(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow, const uint16_t* times,
                uint32_t laps, const uint32_t* hud, orvane_software_frame* frame, bool with_background);
int render_lap_map(const orvane_gp_results_asset* asset, const uint16_t* map, const uint32_t* hud, uint32_t slide,
                   orvane_software_frame* frame);
void lap_hud_regions(uint8_t* mask, const uint32_t* hud, uint32_t slide, orvane_software_frame* frame);
