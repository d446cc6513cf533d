// One Time Trial picture: a snapshot (and optionally a ghost's) becomes the race view that the
// race scene renderer draws with the course's scene configuration, then the speedometer, the
// race official, the start countdown and the classic pause menu go on top.
#pragma once

#include <cstdint>

#include "audio_state/driver_audio.h"
#include "frontend/graphics_page.h"
#include "frontend/pause_render.h"
#include "hosts/time_trial_host.h"
#include "present2d/race_presentation.h"

// The race view of a snapshot (and of the ghost's, drawn only with ghost rules and a visible
// ghost driver). `rules` may be null: the driver is then drawn at its plain heading.
void trial_race_view(const orvane_race_rules* rules, const orvane_time_trial_snapshot* snapshot,
                     const orvane_time_trial_snapshot* ghost, const orvane_race_rules* ghost_rules,
                     orvane_gp_race_presentation* out);

// 1 drawn, 0 failed.
int render_time_trial_with_board(const orvane_time_trial_host_launch* launch,
                                 const orvane_time_trial_snapshot* snapshot,
                                 const orvane_time_trial_snapshot* ghost_snapshot,
                                 const orvane_race_rules* ghost_rules, orvane_software_frame* frame,
                                 uint32_t pause_cursor, uint8_t pause_opening_timer, uint16_t pause_tick_count,
                                 uint8_t lap_board_mode, uint32_t* lap_board_hud,
                                 const orvane_graphics_page* pause_graphics);
int orvane_recovered_time_trial_render_with_ghost(const orvane_time_trial_host_launch* launch,
                                                  const orvane_time_trial_snapshot* snapshot,
                                                  const orvane_time_trial_snapshot* ghost_snapshot,
                                                  const orvane_race_rules* ghost_rules, orvane_software_frame* frame,
                                                  uint32_t pause_cursor, uint8_t pause_opening_timer);
// Non-zero when drawn or nothing to draw (no pack or no speedometer art); 0 when the art
// cannot be opened.
int render_trial_speedometer(const orvane_time_trial_host_launch* launch, const orvane_time_trial_snapshot* snapshot,
                             orvane_software_frame* frame);
// Whether the speedometer shows: not after the finish, and not once a pause menu has been
// opening for more than two ticks.
int trial_speedometer_shown(const orvane_time_trial_snapshot* snapshot, uint8_t pause_opening_timer);
// The classic pause menu over the race picture, its highlighted entry pulsing through the
// results art's menu palette when the launch brings one; 1 drawn, 0 failed.
int trial_draw_classic_pause(const orvane_time_trial_host_launch* launch, uint32_t pause_cursor,
                             uint8_t pause_opening_timer, uint16_t pause_tick_count,
                             const orvane_graphics_page* pause_graphics, orvane_software_frame* frame);
// The pause highlight's palette cycle from results art whose two palettes hold 16 colours and
// whose weight table 64 (filled into `out`), else null: no cycle.
// A driver's audio request as the rumble reads it.
orvane_sound_request trial_sound_request(const orvane_driver_audio_request& request);
// The driver facts the rumble reads, from a Time Trial or GP snapshot (same field names).
template <typename Snapshot>
orvane_driver_audio_block rumble_block_of(const Snapshot& s) {
    orvane_driver_audio_block block{};
    block.ground_kind = s.driver.last_material;
    block.hazard_kind = s.driver.hazard_report_kind;
    block.landing_event = s.driver.landed;
    block.spin_timer = static_cast<int16_t>(s.driver.steering_spin_delay);
    block.fall_flag = s.driver.water_fell_in;
    return block;
}

// The race official on the centred 240-pixel view of a frame, scaled about its anchor (8.8, 0
// reads as 1.0). A pack without its picture shows none; a picture that does not open is left out
// with one line on stderr ("race official picture 0x%05X cannot be drawn; racing without it",
// once per picture). 1 drawn or nothing to draw, 0 failed.
int trial_draw_official(const orvane_asset_pack* pack, uint8_t visible, uint32_t art_bank, int32_t x, int32_t y,
                        uint16_t scale_q8, orvane_software_frame* frame);
const orvane_menu_palette_source* trial_pause_palette(const orvane_gp_results_asset* art,
                                                      orvane_menu_palette_source* out);
// The failure line of a composition that failed: which pictures of the frame the pack lacks
// (the start countdown's, or the classic pause menu's while paused), so a player with a damaged
// pack learns what is missing; else the plain "frame composition failed".
void trial_composition_failure_text(const orvane_time_trial_host_launch* launch,
                                    const orvane_time_trial_snapshot* snapshot, char* out, size_t size);
