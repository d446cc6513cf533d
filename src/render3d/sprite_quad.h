// The pieces every billboard of 2D art shares: a one-material quad mesh, ARGB image views over
// owned pixels, the quad of an anchored sprite in the x-z plane, and the 64 x 64 frames of
// 4-bit 8 x 8 tiles that character graphics and the Battle bomb are stored as.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render3d/render_frame.h"

constexpr uint32_t ORVANE_SPRITE_TILE_FRAME_SIDE = 64;
constexpr size_t ORVANE_SPRITE_TILE_FRAME_PIXELS = 64 * 64;

// A quad mesh over four vertices with one material, one run and the indices 0, 1, 2, 0, 2, 3.
void orvane_sprite_quad_mesh(orvane_render_mesh* mesh, const orvane_render_vertex* vertices,
                             const orvane_render_material* material);

// A direct-colour image view over width x height ARGB words (no palette, anchor 0).
orvane_native_image orvane_sprite_argb_image(const uint32_t* pixels, uint32_t width, uint32_t height);

// The quad of a width x height sprite anchored at (anchor_x, anchor_y) pixels, at `scale` metres a
// pixel, upright in the x-z plane: bottom-left, bottom-right, top-right, top-left; `mirrored`
// turns u into 1 - u.
void orvane_sprite_quad(orvane_render_vertex out[4], int32_t anchor_x, int32_t anchor_y, uint32_t width,
                        uint32_t height, double scale, int mirrored);

// Frame `frame` of a sheet of 64 x 64 frames of 4-bit tiles (2,048 bytes a frame, eight tiles of
// 32 bytes to a row, the left pixel in the low nibble) as ARGB: nibble 0 transparent (0), else
// the 15-bit colour widened with alpha 0xFF. The caller checks that the frame lies in the sheet.
void orvane_sprite_decode_tile_frame(const uint8_t* sheet, uint32_t frame, const uint16_t palette[16],
                                     uint32_t out[ORVANE_SPRITE_TILE_FRAME_PIXELS]);
