// The overlays the race picture takes from the base game's sprite art: the finish banner, the
// racer markers on the course-map corner and a recorded frame of the race official. They live
// here, below the race drawing, because the race scene calls them every frame. Pure drawing: the
// inputs are never changed, nothing is allocated, 1 means drawn (or nothing to draw), 0 refused.
#pragma once

#include <cstdint>

#include "pack/gp_screen_assets.h"
#include "frame/software_frame.h"

// 0x00RRGGBB of a 15-bit BGR colour with each channel widened as floor(c * 255 / 31): the finish
// banner's expansion, not the tile layers' bit replication (16 gives 131 here, 132 there).
uint32_t rgb(uint16_t colour);

// The banner entry `index` (0..1) at zoom divisor `zoom` (256 = natural size), centred on the
// logical point (centre_x, centre_y); sampled per physical pixel. Wholly outside the frame, or
// under an active depth target, nothing is written and the result is still 1.
int orvane_gp_finish_banner_render(const orvane_gp_finish_banner_asset* art, orvane_software_frame* frame,
                                   uint32_t index, uint16_t zoom, int32_t centre_x, int32_t centre_y);

// One racer's marker: position relative to the course-map origin in fixed point (20 or 21
// fraction bits), status (bits 5 and 15 read), flags (bit 3 hides) and the local player's mark.
struct orvane_gp_marker_entry {
    int32_t x;
    int32_t y;
    uint32_t status;
    uint8_t flags;
    uint8_t player;
};

constexpr uint32_t ORVANE_GP_MARKER_HIGHLIGHT_PLAYER = 16;  // `flags` bit 4 of the race markers

// Markers drawn last to first into the right-anchored 240-wide view, the player (entry 0) on top.
int orvane_gp_results_render_race_markers(const orvane_gp_minimap_markers_asset* art,
                                          const orvane_gp_marker_entry* entries, uint32_t count, uint32_t shift,
                                          uint32_t flags, orvane_software_frame* frame);

// Builds `count` (1..8) marker entries from coordinate arrays (entry 0 the player) and draws them
// with 21 fraction bits. Without status words every rival is drawn as tile 1 unless `uniform`.
int orvane_gp_results_render_minimap_markers_count(const orvane_gp_minimap_markers_asset* art, const int32_t* xs,
                                                   const int32_t* ys, uint32_t count, uint32_t flags,
                                                   uint8_t uniform, const uint32_t* status,
                                                   orvane_software_frame* frame);
int orvane_gp_results_render_minimap_markers(const orvane_gp_minimap_markers_asset* art, const int32_t* xs,
                                             const int32_t* ys, uint32_t flags, uint8_t uniform,
                                             const uint32_t* status, orvane_software_frame* frame);

// The base game's sprite record of one race-official frame: up to three sprites in its attribute
// layout sharing one 8.8 affine matrix.
struct orvane_gp_cirrel_record {
    uint8_t frame_index;
    uint8_t entry_count;        // 1..3
    uint16_t attributes[3][3];  // per sprite: attributes 0, 1, 2
    int16_t pa, pb, pc, pd;
};

int orvane_gp_results_render_cirrel_record(const orvane_gp_results_asset* art, const orvane_gp_cirrel_record* record,
                                           orvane_software_frame* frame);
