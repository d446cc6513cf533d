// The Grand Prix entry sequence and its opening picture. Before a GP race starts the view circles
// in on the player's kart while the kart rolls onto its grid slot, the course's opening picture
// shows through a veil of horizontal blinds that opens from the middle of the screen, and the HUD
// bands slide in. The GP host initialises the entry once, ticks it once per race tick and draws
// the opening every frame while the entry runs. Nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/gp_opening_asset.h"
#include "frame/software_frame.h"

// A 16.16 course position.
struct orvane_gp_entry_point {
    int32_t x;
    int32_t y;
};

// Owned by the GP host (164 bytes).
struct orvane_gp_entry {
    orvane_gp_entry_point grid[8];   // the grid slots of the eight racers
    orvane_gp_entry_point drive[8];  // drive-in positions: the grid, except a player who drives in
    int32_t camera_x;                // the point circling the player's slot
    int32_t camera_y;
    uint16_t camera_angle;  // from the camera point towards the slot, 0x10000 per turn
    uint16_t zoom;          // 0 to 256 in phase 2, 256 to 512 in phase 4
    uint8_t intro_frame;    // (ticks - 2) div 3 while below 11, then 11
    uint8_t band_left;      // 24 - 3 min(band_step, 8) once the bands are enabled
    int8_t band_top;        // 2 min(band_step, 8) - 112 once the bands are enabled
    uint8_t band_step;      // HUD band slide-in step 0 to 10
    uint8_t holding;        // 1 from init until phase 7
    uint8_t bands_enabled;  // set in phase 8
    uint8_t done;           // set in phase 10
    uint32_t ticks;
    uint16_t phase_ticks;
    uint16_t sweep;  // 0 to 269
    uint8_t phase;   // 0 to 10
    uint8_t slot;    // the player's racer slot
    uint8_t row;     // the player's grid position
    uint8_t wait_for_drive;
    uint8_t sweep_done;
    uint8_t drive_done;
    uint8_t ready;
};

// 1 ready; 0 for an absent pointer, a slot or row above 7 or a mode above 3. Mode 0 lets the
// player's kart drive in from (8 row + 30) pixels behind its slot and makes phase 3 wait for it;
// modes 1 to 3 put the kart on its slot at once and make phase 3 a 181-tick timer.
int orvane_gp_entry_init(orvane_gp_entry* entry, const orvane_gp_entry_point grid[8], uint32_t slot, uint32_t row,
                         uint32_t mode);
// One race tick with the course's Q15 sine table: 1 once the sequence is done (later ticks
// change nothing), 0 while it runs, -1 for an absent entry or table, fewer than 1024 entries, an
// entry not initialised or a phase above 10.
int orvane_gp_entry_tick(orvane_gp_entry* entry, const int32_t* sine, size_t sine_entries);

// The host's opening state, passed to every draw.
struct orvane_gp_opening_state {
    uint16_t scroll;     // 0 to 512; 256 shows the picture in place
    uint8_t veil_step;   // 0 to 11; 10 and up leave the 120-row letterbox
    uint8_t top_row;     // logical rows outside [top_row, bottom_row) are black
    uint8_t bottom_row;  // at most 160
    uint8_t show_picture;
};

// Draws the black margins, the picture (centred 240-column view) and the veil; writes are
// depth-tested when the frame's depth target is active. 1 drawn; 0 for a missing argument or
// view part, a variant not below the view's count, a scroll above 512, a veil step above 11, or
// rows out of order or beyond 160.
int orvane_gp_opening_render(const orvane_gp_opening_asset* opening, const orvane_gp_opening_state* state,
                             uint32_t variant, orvane_software_frame* frame);
// 1 when the veil hides the screen row at that step; 0 for visible rows, steps above 10 and rows
// of 160 and more.
int orvane_gp_opening_veil_row_hidden(uint32_t step, uint32_t row);
// Blackens the rows the veil hides at step frame_step div 3 in a 240 x 160 pixel buffer. 1 done;
// 0 for a frame step above 30 or absent pixels.
int orvane_gp_opening_veil_apply(uint32_t frame_step, uint32_t* pixels);
