// The classic Time Trial results: the results art a launch brings, the boards drawn from it by
// results-flow state (lap board over the captured race HUD, exit wipe, record slide, menu reveal,
// record board, results menu), the ghost-save prompt with its erase list, and the developer
// captures of the race picture. Everything draws into the host's frame and returns 1 drawn or 0
// failed (with the host's failure text set for end's line).
#pragma once

#include <cstddef>
#include <cstdint>

#include "hosts/time_trial_host.h"
#include "pack/asset_pack.h"
#include "pack/gp_screen_assets.h"

// The results screen art of a pack, for a launch's `results_art`. The art is one section shared
// by every course, so nothing here depends on the course. Large: allocate it on the heap.
struct orvane_time_trial_results_art {
    orvane_gp_results_store store;
    orvane_gp_results_asset view;
};

// 1 with `art->view` filled; 0 when the pack has no results art (the view is zeroed and the
// launch keeps a null `results_art`); -1 for a null argument or art the reader refuses.
int orvane_time_trial_results_art_open(const orvane_asset_pack* pack, orvane_time_trial_results_art* art);

// At begin: copies the launch's results art into the host (its tiles into `results_graphics`,
// patched by `results_palette`) and sets `results_art_complete` when every board can be drawn.
// 0 when the art carries only one of its two record and menu tables: begin fails.
int trial_adopt_results_art(orvane_time_trial_host* host);

// The record set-up's character map and the results menu's five item codes: the art's own
// tables when it has them (section version 8), else the base game's.
const uint8_t* trial_record_character_map(const orvane_time_trial_host* host);
const uint8_t* trial_results_menu_items(const orvane_time_trial_host* host);

// The record board's picture table: each row's roster driver as its record id, and for a
// personal best of a roster driver that driver's roster icon and label.
void trial_link_record_images(orvane_time_trial_host* host);

// The board of the results flow's state on the centred 240-pixel view, and its captures; nothing
// without complete results art.
int trial_draw_results_boards(orvane_time_trial_host* host);
// The erase list's place line: "%u/%u  UP/DOWN: CHOOSE" with the cursor from 1 and at most ten
// entries, into a buffer of at least 32 bytes.
void trial_erase_list_place_text(const orvane_time_trial_ghost_save_prompt* prompt, char* out, size_t size);
// The ghost-save prompt while it is open, and its captures.
int trial_draw_ghost_prompt(orvane_time_trial_host* host);

// The named captures of the race picture outside result replays, in this order: snow, sinking,
// impacts, surface trails, finish camera, ambient animation (with TOVA_CAPTURE_AMBIENT), wheels,
// countdown. 1 done, 0 a capture failed, -1 an impact
// capture failed.
int trial_race_captures(orvane_time_trial_host* host, const orvane_time_trial_snapshot* snapshot);
