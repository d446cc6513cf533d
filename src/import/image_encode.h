// Encoders from the handheld's graphics (15-bit colours, 8x8 tiles of 4 or 8 bits per pixel,
// text background maps, object cell lists) into the pack's native image payloads ("TOVAIMG1",
// "TOVAIMG2"). They run inside an import: results are tracked buffers of the context, and every
// bad input fails the import through ri_fail.
//
// ARGB buffers hold width x height pixels row by row, each the expanded colour 0xAARRGGBB
// stored little-endian; 0 is a transparent pixel. Graphics, palettes and cell data are a
// pointer and a byte length (cartridge spans from the engine's checked readers, or buffers
// decompressed with ri_lz77).
#pragma once

#include <cstdint>

#include "import/import_engine.h"

// 0xFFRRGGBB of a 15-bit colour word (bits 0-4 red, 5-9 green, 10-14 blue; bit 15 ignored).
constexpr uint32_t ri_color(uint32_t colour) {
    const uint32_t r = colour & 31, g = (colour >> 5) & 31, b = (colour >> 10) & 31;
    return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
}

// Stores one expanded colour as an ARGB pixel (little-endian) at p.
inline void ri_store_argb(uint8_t* p, uint32_t argb) {
    p[0] = static_cast<uint8_t>(argb);
    p[1] = static_cast<uint8_t>(argb >> 8);
    p[2] = static_cast<uint8_t>(argb >> 16);
    p[3] = static_cast<uint8_t>(argb >> 24);
}

// The expanded colour of pixel (x, y) of a tile (flips already applied by the caller), or 0
// where the pixel value is 0. bits_per_pixel 8 uses the value as the colour number; any other
// value takes the 4-bit layout, where bits_per_pixel 4 adds 16 x palette_bank.
uint32_t ri_tile_pixel(ri_context* ctx, const uint8_t* graphics, uint64_t graphics_length, const uint8_t* palette,
                       uint64_t palette_length, uint32_t tile, uint32_t x, uint32_t y, uint32_t palette_bank,
                       uint32_t bits_per_pixel);

// Pixel number index of an ARGB buffer; an index outside the buffer fails the import.
uint32_t ri_pixel(ri_context* ctx, const ri_buffer* buffer, uint64_t index);
void ri_set_pixel(ri_context* ctx, ri_buffer* buffer, uint64_t index, uint32_t colour);

// A new ARGB buffer of (8 x width) x (8 x height) pixels rendering a text background map of
// width x height tiles (multiples of 32, stored in 32 x 32 screen blocks).
ri_buffer* ri_tile_map(ri_context* ctx, const uint8_t* graphics, uint64_t graphics_length, const uint8_t* palette,
                       uint64_t palette_length, uint32_t width_tiles, const uint8_t* map, uint64_t map_length,
                       uint32_t height_tiles, uint32_t bits_per_pixel);

// Draws the same map into `out` from byte `at` on (a multiple of 4; the (8 x width) x
// (8 x height) pixels must lie within out, which keeps its other bytes): a strip of maps, or a
// map straight into an image payload.
void ri_tile_map_into(ri_context* ctx, const uint8_t* graphics, uint64_t graphics_length, const uint8_t* palette,
                      uint64_t palette_length, uint32_t width_tiles, const uint8_t* map, uint64_t map_length,
                      uint32_t height_tiles, uint32_t bits_per_pixel, ri_buffer* out, uint64_t at);

// A new "TOVAIMG1" payload of width x height transparent pixels, to be drawn from byte 32 on.
ri_buffer* ri_image_asset_begin(ri_context* ctx, uint32_t width, uint32_t height, int16_t anchor_x, int16_t anchor_y);

// A new buffer holding the "TOVAIMG1" payload of an ARGB buffer (copied, not consumed).
ri_buffer* ri_image_asset(ri_context* ctx, uint32_t width, uint32_t height, const ri_buffer* argb, int16_t anchor_x,
                          int16_t anchor_y);

// Renders the cell list at list_offset of data as a "TOVAIMG1" payload; its anchor is the
// image's top-left corner relative to the cells' origin.
ri_buffer* ri_cell_image(ri_context* ctx, const uint8_t* data, uint64_t data_length, uint64_t list_offset,
                         const uint8_t* graphics, uint64_t graphics_length, const uint8_t* palette,
                         uint64_t palette_length);

// The same cell list as a "TOVAIMG2" payload whose indices start at palette_base (below 128).
ri_buffer* ri_cell_image_indexed(ri_context* ctx, const uint8_t* data, uint64_t data_length, uint64_t list_offset,
                                 const uint8_t* graphics, uint64_t graphics_length, const uint8_t* palette,
                                 uint64_t palette_length, uint32_t palette_base);
