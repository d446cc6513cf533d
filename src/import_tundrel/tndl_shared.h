// What every converted Tundrel course shares: the shared data segment (segment 13), item rows
// from its probability tables, and effect materials from 8-bit intensity images.
#pragma once

#include <cstdint>

#include "import/import_engine.h"

constexpr uint64_t TNDL_SEGMENT13_OFFSET = 0x132B50;
constexpr uint64_t TNDL_SEGMENT13_SPAN = 0x12920;

// Decodes the shared data segment (a new buffer).
ri_buffer* tndl_segment13(ri_context* ctx);

// One item row (16 words) from the 100-byte probability table at `offset` of the segment.
void curve_row(ri_context* ctx, const uint8_t* segment, uint64_t segment_length, uint64_t offset, uint32_t row[16]);

// One MTL1 section (kind 97, id material_id, white, no flags) around a TOVAIMG1 image of an ARGB
// buffer of width x height pixels.
void tndl_argb_material(ri_context* ctx, uint32_t material_id, const ri_buffer* argb, uint32_t width,
                        uint32_t height);

// One MTL1 section (kind 97, id material_id) from an 8-bit intensity image: with alpha each
// pixel is black with alpha = the value, else opaque grey.
void i8_material(ri_context* ctx, uint32_t material_id, const uint8_t* pixels, uint32_t width, uint32_t height,
                 int alpha);
