// The course entry of a Pallo GP race in the GP host: before the countdown the player's kart rolls
// onto its grid slot while the camera circles in, the course's opening picture shows through its
// veil and the HUD bands slide in. Begin starts it, each due race tick advances it instead of the
// race, and present draws it over the race. Only a Pallo GP course with an opening picture has one.
#pragma once

#include <cstdint>

#include "present2d/gp_entry.h"
#include "present2d/race_presentation.h"
#include "race_view/character_pose.h"

struct orvane_gp_host;

// 1 while the host's course entry runs (begun and not done).
int gp_entry_running(const orvane_gp_host* host);
// Starts the entry when the race has one (Pallo GP, an opening picture): the grid slots from the
// first snapshot, the player's grid row / 2, the cup track as the entry mode, the entry sky placed.
// 1 done (also when the race has no entry); 0 when the entry or its sky refused to start.
int gp_entry_begin(orvane_gp_host* host);
// One due tick of the entry instead of a race tick: the entry, its sky and an audio frame. 1, or
// 0 when the host failed.
int gp_entry_tick(orvane_gp_host* host);
// The draw record during the entry: the entry's camera, the player's kart on its drive-in path and
// the rivals on their grid slots, each seen from the entry's camera with the heading it had on the
// grid. 1, or 0 when the scene or the record holds more than seven rivals (nothing written).
int gp_entry_draw_record(const orvane_gp_host* host, orvane_gp_race_presentation* record);
// The pose of a kart with that heading seen from the entry's camera: its plain heading view, no
// lean (the karts stand or roll straight).
orvane_character_pose gp_entry_pose(uint16_t camera_angle, uint16_t heading);
// The opening picture (classic only) and the sliding HUD bands over the drawn race. 1, or 0 on a
// drawing failure.
int gp_entry_render(orvane_gp_host* host, orvane_software_frame* view);
// The opening state for an entry: the zoom scrolls the picture in and out, the intro frame steps
// the veil, and the 120-row letterbox holds until the veil has opened.
orvane_gp_opening_state gp_entry_opening_state(const orvane_gp_entry* entry);
// The entry's capture name at this moment, or null: reveal at entry ticks 16..99, panel 100..158,
// arrival from 159; "gp-entry-hud" is taken separately from band step 8.
const char* gp_entry_capture_name(uint32_t ticks);
