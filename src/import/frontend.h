// The frontend converters and the helpers they share: byte-range surgery on buffers, cartridge
// slices, decompression and pointers, screen cropping, image anchors and two renderers of tile
// rectangles. Every function takes the import context first and fails only through ri_fail.
#pragma once

#include <cstdint>

#include "import/import_engine.h"

// Replaces [start, end) of the buffer (both clamped to its length, end not below start) with
// count bytes, moving the tail; the buffer grows as needed. A count of 0 removes the range.
void ri_fe_splice(ri_context* ctx, ri_buffer* buffer, uint64_t start, uint64_t end, const void* bytes,
                  uint64_t count);
// Overwrites count bytes at offset (an offset past the end writes at the end), extending the buffer.
void ri_fe_place(ri_context* ctx, ri_buffer* buffer, uint64_t offset, const void* bytes, uint64_t count);
// The cartridge bytes [min(start, size), min(end, size)); empty when that range is. Never fails.
ri_bytes ri_fe_rom_slice(ri_context* ctx, uint64_t start, uint64_t end);
// The LZ77 block at a cartridge offset, decompressed into a new buffer.
ri_buffer* ri_fe_lz(ri_context* ctx, uint64_t offset);
// The cartridge offset named by the pointer stored at offset.
uint64_t ri_fe_pointer(ri_context* ctx, uint64_t offset);
// a / b rounded toward minus infinity (b positive).
int32_t ri_fe_floordiv(int32_t a, int32_t b);
// The top-left 240 x 160 pixels of an ARGB picture `width` pixels wide, as a new buffer.
ri_buffer* ri_fe_crop_screen(ri_context* ctx, const ri_buffer* pixels, uint32_t width);
// Overwrite / shift the anchor of a finished image payload (signed 16-bit at offsets 16 and 18).
void ri_fe_set_anchor(ri_context* ctx, ri_buffer* image, int64_t x, int64_t y);
void ri_fe_move_anchor(ri_context* ctx, ri_buffer* image, int64_t dx, int64_t dy);
// The payload of the first section registered in this import under (kind, content id).
ri_buffer* ri_fe_section(ri_context* ctx, uint32_t kind, uint32_t content_id);

// A rectangle of 32-bit tile map entries (0xFFFFFFFF transparent) rendered with 4-bit tiles as a
// "TOVAIMG1" payload of (8 width) x (8 height) pixels; a negative bank override keeps each
// entry's own bank.
ri_buffer* cell_rectangle(ri_context* ctx, const uint8_t* graphics, uint64_t graphics_length, const uint8_t* palette,
                          uint64_t palette_length, const uint32_t* entries, uint32_t width, uint32_t height,
                          int32_t bank_override, int32_t anchor_x, int32_t anchor_y);

// One rectangular part of 4-bit tiles: canvas position, size in pixels, first tile.
struct ri_fe_part {
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
    uint32_t first_tile;
};
// Draws the parts (the first on top) on a width x height canvas as a "TOVAIMG1" payload.
ri_buffer* draw_parts(ri_context* ctx, const uint8_t* graphics, uint64_t graphics_length, const uint8_t* palette,
                      uint64_t palette_length, const ri_fe_part* parts, uint32_t part_count, uint32_t width,
                      uint32_t height, int32_t anchor_x, int32_t anchor_y);

// The game-code check that opens the frontend group: exactly 4 MiB and the shared game-code rule.
void ri_fe_require_us_rom(ri_context* ctx);
// The 142 UI texts (kind 66, "UIT1"), one section per id, from the program's default table.
void ri_fe_ui_text_sections(ri_context* ctx);

// The steps of the frontend group, in its order (the group itself is ri_group_frontend).
void ri_fe_title_sections(ri_context* ctx);
void ri_fe_menu_sections(ri_context* ctx);
void ri_fe_character_sections(ri_context* ctx);
void ri_fe_course_sections(ri_context* ctx);
void ri_fe_pause_sections(ri_context* ctx);
void ri_fe_failure_sections(ri_context* ctx);
// The 256 x 256 layer of 8-bit affine tiles under a 32 x 32 map of one-byte tile numbers.
ri_buffer* ri_fe_affine_layer(ri_context* ctx, const ri_buffer* tiles, const ri_buffer* map, const ri_buffer* palette);

// ---- Title screens ----

// The 512-byte title palette of background variant 0, 1 or 2.
ri_buffer* title_palette(ri_context* ctx, uint32_t variant);
// The pieces a title variant's base picture is composed of.
struct title_layers {
    ri_buffer* tiles;    // background tiles (4-bit for layer A, read as 8-bit for layer B)
    ri_buffer* map_a;    // 32 x 32 entries
    ri_buffer* map_b;    // 32 x 32 entries
    ri_buffer* overlay;  // the overlay picture, 256 x 256 ARGB
};
// The 240 x 160 ARGB base picture of a variant under a palette.
ri_buffer* compose(ri_context* ctx, const title_layers& layers, const ri_buffer* palette);
// A frame pixel f over a base pixel a: each channel (10 f + 6 a) / 16, opaque.
uint32_t title_blend(uint32_t f, uint32_t a);
// Registers the five frames of one variant (and for variant 2 the seven palette-step patches).
void title_backgrounds(ri_context* ctx, uint32_t variant, uint32_t first_id);
// A colour-cycle atlas of a cell list: frames stacked vertically; mode 0 cycles colours 152-159
// from the cycle table, mode 1 rotates colours 172-175.
ri_buffer* title_palette_atlas(ri_context* ctx, uint64_t list, const ri_buffer* tiles, const ri_buffer* palette,
                               const ri_buffer* cycle, uint32_t frames, uint32_t mode);

// ---- Pause and failure screens ----

// Writes the plain and highlighted label images of one pause slot.
void pause_label(ri_context* ctx, const ri_buffer* tiles, const ri_buffer* palette, uint32_t label, uint32_t slot);
// A "TOVAIMG2" payload of a rectangle of map entries in banks 14 and 15 (entry 0 transparent),
// ending with the 32 colours of those banks (palette bytes 448 to 511).
ri_buffer* failure_indexed_rectangle(ri_context* ctx, const uint8_t* tiles, uint64_t tiles_length,
                                     const ri_buffer* palette, const uint32_t* entries, uint32_t width,
                                     uint32_t height);

// ---- Selection and records screens ----

// Wraps 8-byte frames (u32 image id, u32 ticks) into a "TOVAANI1" payload.
ri_buffer* animation_asset(ri_context* ctx, const ri_buffer* frames, int looping);
// A strip of `count` columns two tiles high (bank 15): tile t over tile t + 32 when t > 707,
// else t + 2.
ri_buffer* records_strip(ri_context* ctx, const ri_buffer* tiles, const ri_buffer* palette, const uint32_t* numbers,
                         uint32_t count);

// ---- Award ceremony ----

// The award ceremony payload (kind 24, version 4).
ri_buffer* ri_fe_ceremony_payload(ri_context* ctx);
// The ceremony's working state (images, buffers and reference tables).
struct ceremony_record;
// Renders a cell list with the record's current tiles and palette as the next "CER1" image and
// returns its reference (index + 43).
uint16_t ceremony_cell(ri_context* ctx, ceremony_record* record, uint64_t list);
// A "TOVAIMG2" payload of width x height pixels from a map of 32 entries per row, starting at
// map column and row, with the 16 colours of one palette bank.
ri_buffer* ceremony_indexed_map(ri_context* ctx, const uint8_t* map, uint64_t map_length, const uint8_t* tiles,
                                uint64_t tiles_length, const uint8_t* palettes, uint64_t palettes_length,
                                uint32_t column, uint32_t row, uint32_t width, uint32_t height, uint32_t bank);
// The 43 "GPC4" images and the whole section payload of a finished record.
ri_buffer* ceremony_emit_payload(ri_context* ctx, const ceremony_record* record);

// Race start countdown, rescue, wrong-way, finish art and replay overlays (kind 15).
void ri_fe_countdown_sections(ri_context* ctx);
// Validates the official's finish script and returns the "FCR1" record; bank_cells receives the
// cartridge offsets of the cell lists of art banks 21 to 28 (zeroed first).
ri_buffer* ri_fe_finish_cirrel_program(ri_context* ctx, uint64_t bank_cells[8]);
