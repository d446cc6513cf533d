// Racer sprites drawn the way the handheld's sprite hardware draws them: 64x64 four-bit frames,
// 16-colour palettes, affine sprites whose 8.8 steps scale (and through a negative step mirror)
// the texture, double-size boxes, and a frame resolution chosen by distance. On top of that the
// "Artwork Detail" level picks the 32x32 and 16x16 planes a character may carry and samples at
// the physical resolution of a scaled frame.
//
// Every renderer returns 1 when it ran (also when nothing was visible) and 0 for invalid input.
// Coordinates are logical pixels unless the call says physical. Nothing here allocates.
#pragma once

#include <cstdint>

#include "pack/character_graphics.h"
#include "pack/driver_sprites.h"
#include "frame/software_frame.h"
#include "race_view/race_camera.h"

struct orvane_character_sprite_geometry {
    uint16_t size;    // 0 (beyond the last depth band: draw nothing), 16, 32 or 64
    uint16_t step_x;  // 8.8 texture steps per screen pixel
    uint16_t step_y;
    int32_t centre_x;  // physical pixels
    int32_t centre_y;
    int32_t lift;  // physical pixels
    uint8_t double_size;
};

// The depth bands of the karts (the driver projection records).
using orvane_character_depth_bands = orvane_driver_projection_asset;

// One physical pixel through the frame's depth target: with an active target a nearer stored
// depth keeps the pixel, else the depth (and its copy) take the current value and the colour
// becomes opaque. Pixels outside the frame or its row clip are ignored. Inline: the sprite renderers call it
// once a pixel.
inline void orvane_software_frame_store_rgb_physical(orvane_software_frame* frame, int64_t column, int64_t row,
                                                     uint32_t colour) {
    if (frame == nullptr || frame->pixels == nullptr || column < 0 || row < 0) return;
    const int64_t s = static_cast<int64_t>(orvane_software_frame_scale(frame));
    if (column >= static_cast<int64_t>(frame->width) * s || row >= static_cast<int64_t>(frame->height) * s ||
        !orvane_software_frame_row_open(frame, row))
        return;
    orvane_software_depth_target* d = frame->depth;
    if (d != nullptr && d->current != 0 && d->depth != nullptr) {
        const size_t i = static_cast<size_t>(row) * d->stride + static_cast<size_t>(column);
        if (d->depth[i] < d->current) return;
        d->depth[i] = d->current;
        if (d->depth_copy != nullptr) d->depth_copy[i] = d->current;
        colour |= 0xFF000000u;
    }
    frame->pixels[static_cast<size_t>(row) * orvane_software_frame_stride(frame) + static_cast<size_t>(column)] = colour;
}

// Physical columns [from, to) of one row, each stored as orvane_software_frame_store_rgb_physical
// stores it; without an active depth target the row is filled at once.
inline void orvane_software_frame_store_rgb_run(orvane_software_frame* frame, int64_t row, int64_t from, int64_t to,
                                                uint32_t colour) {
    if (frame == nullptr || frame->pixels == nullptr || row < 0) return;
    const int64_t s = static_cast<int64_t>(orvane_software_frame_scale(frame));
    const int64_t width = static_cast<int64_t>(frame->width) * s;
    if (row >= static_cast<int64_t>(frame->height) * s || !orvane_software_frame_row_open(frame, row)) return;
    if (from < 0) from = 0;
    if (to > width) to = width;
    const orvane_software_depth_target* d = frame->depth;
    if (d != nullptr && d->current != 0 && d->depth != nullptr) {
        for (int64_t column = from; column < to; ++column)
            orvane_software_frame_store_rgb_physical(frame, column, row, colour);
        return;
    }
    uint32_t* line = frame->pixels + static_cast<size_t>(row) * orvane_software_frame_stride(frame);
    for (int64_t column = from; column < to; ++column) line[column] = colour;
}

int render_affine_axes(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x, int32_t y,
                       uint8_t mirror_x, uint8_t mirror_y, uint16_t step_x, uint16_t step_y, uint8_t bottom_anchor);
int orvane_character_render(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x, int32_t y,
                            uint8_t mirror_x, uint8_t mirror_y);
int orvane_character_render_affine(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x,
                                   int32_t y, uint8_t mirror_x, uint8_t mirror_y, uint16_t step);
int orvane_character_render_view(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x,
                                 int32_t y, uint8_t pose, uint8_t mirror_y);
int orvane_character_render_view_scaled(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x,
                                        int32_t y, uint8_t pose, uint8_t mirror_y, uint16_t step_x, uint16_t step_y,
                                        uint8_t bottom_anchor);
int orvane_character_render_view_affine(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x,
                                        int32_t y, uint8_t pose, uint8_t mirror_y, uint16_t step);
// Feet kept in place as the sprite shrinks.
int orvane_character_render_driver_view(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x,
                                        int32_t y, uint8_t pose, uint16_t step_x, uint16_t step_y);
// pose: three bytes {pose 0..127, explicit frame (0 none), mirror 0 or 1}.
int orvane_character_render_driver_pose(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x,
                                        int32_t y, const uint8_t* pose, uint16_t step_x, uint16_t step_y);

// Affine sprites of size N with level of detail.
int render_slot_oam_lod(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x, int32_t y,
                        uint32_t frame_index, uint32_t size, int16_t pa, int16_t pd, int32_t centre_row,
                        uint8_t floor_rounding, uint8_t mirror, uint8_t physical);
int orvane_character_render_slot_oam_lod(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x,
                                         int32_t y, uint32_t frame_index, uint32_t size, int16_t pa, int16_t pd,
                                         int32_t centre_row, uint8_t floor_rounding);
int orvane_character_render_view_oam_lod(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x,
                                         int32_t y, uint8_t pose, uint32_t size, int16_t pa, int16_t pd,
                                         int32_t centre_row, uint8_t floor_rounding);
int orvane_character_render_view_oam_affine(const orvane_character_asset* asset, orvane_software_frame* frame,
                                            int32_t x, int32_t y, uint8_t pose, int16_t pa, int16_t pd,
                                            int32_t centre_row);
// Double-size boxes (128 x 128 for a 64 frame, 2N x 2N with level of detail).
int render_slot_oam_double(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x, int32_t y,
                           uint32_t frame_index, int16_t pa, int16_t pd, uint8_t physical);
int orvane_character_render_slot_oam_double(const orvane_character_asset* asset, orvane_software_frame* frame,
                                            int32_t x, int32_t y, uint32_t frame_index, int16_t pa, int16_t pd);
int orvane_character_render_view_oam_double(const orvane_character_asset* asset, orvane_software_frame* frame,
                                            int32_t x, int32_t y, uint8_t pose, int16_t pa, int16_t pd);
int render_slot_oam_lod_double(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x,
                               int32_t y, uint32_t frame_index, uint32_t size, int16_t pa, int16_t pd,
                               uint8_t physical);
int orvane_character_render_view_oam_lod_double(const orvane_character_asset* asset, orvane_software_frame* frame,
                                                int32_t x, int32_t y, uint8_t pose, uint32_t size, int16_t pa,
                                                int16_t pd);

// Sprite size and screen box of a projected world position. 1 with out written (all zeros
// beyond the last band); 0 for a missing input, a non-positive depth, a band size other than
// 16, 32 or 64, or a step outside 1..32767 after scaling.
int orvane_character_projection_geometry(const orvane_software_frame* frame, const orvane_character_depth_bands* bands,
                                         const orvane_projected_point* point, uint16_t scale_a, uint16_t step_x,
                                         uint16_t step_y, int8_t lift, orvane_character_sprite_geometry* out);
int orvane_character_render_driver_pose_projected(const orvane_character_asset* asset, orvane_software_frame* frame,
                                                  const orvane_character_depth_bands* bands,
                                                  const orvane_projected_point* point, const uint8_t* pose,
                                                  uint16_t scale_a, uint16_t step_x, uint16_t step_y, int8_t lift);
int orvane_character_render_driver_projected(const orvane_character_asset* asset, orvane_software_frame* frame,
                                             const orvane_character_depth_bands* bands,
                                             const orvane_projected_point* point, uint8_t pose, uint16_t scale_a,
                                             uint16_t step_x, uint16_t step_y, int8_t lift);

// The texture plane a sprite of size N samples (and its edge in *out_edge), or null for a
// missing asset or output.
const uint8_t* character_lod_texture(const orvane_character_asset* asset, uint32_t frame_index, uint32_t size,
                                     uint32_t scale, int16_t pa, int16_t pd, uint8_t level, uint32_t* out_edge);
// 1 when that plane differs from the frame's own plane for N (only at scale 1 with a level).
int character_lod_texture_changed(const orvane_character_asset* asset, uint32_t frame_index, uint32_t size,
                                  uint32_t scale, const uint8_t* texture, uint32_t edge, uint8_t level);
