// The per-course tables and texture rules of Tundrel course materials: scrolling lists, vertex
// tints, the two fog environments, texel conversion with mirrored axes unfolded, the scrolling
// offsets of a material's texture animation, and the fog distances.
#pragma once

#include <cstdint>

#include "import/import_engine.h"

struct tndl_scroll_row {
    uint8_t course;
    int8_t speed;
    uint32_t list;  // segment-7 address
};
// Row k (1 to 10) is scroll index k; entry 0 is unused.
extern const tndl_scroll_row tndl_scrolls[11];

struct tndl_tint_row {
    uint8_t course;
    uint8_t alpha, red, green, blue;  // red 0: the vertex keeps its colour
    uint8_t translucent;
    uint32_t list;
};
// Row n (1 to 21) is tint number n; entry 0 is unused.
extern const tndl_tint_row tndl_vertex_tints[22];

struct tndl_fog_environment {
    uint8_t course;
    uint32_t colour;
    uint16_t minimum, maximum, near, far;
    uint32_t white_lists[3];
};
extern const tndl_fog_environment tndl_environments[2];

constexpr uint32_t TNDL_MAX_SCROLL_ROWS = 512;

// The texture offsets (Q16.16) of scroll row k over an image `height` texels high, one per TXSR
// row, into out (TNDL_MAX_SCROLL_ROWS entries); returns the row count.
uint32_t tndl_scroll_offsets(uint32_t k, uint32_t height, int32_t* out);

// One 16-bit texel as ARGB: format 0 (RGBA 5551) or 3 (intensity, alpha).
uint32_t tndl_course_texel(uint32_t format, uint32_t alpha_mode, uint32_t texel);

// Reads a width x height texture (formats 0 and 3, sides 1 to 64) at `address` (segment 5) of
// texture memory into out as ARGB, unfolding mirrored axes (mirror bit 0 s, bit 1 t) into an
// image twice as wide or high; out holds (width << s) x (height << t) words.
void tndl_course_image(ri_context* ctx, const char* name, const uint8_t* memory, uint64_t size, uint32_t address,
                       uint32_t width, uint32_t height, uint32_t format, uint32_t mirror, uint32_t alpha_mode,
                       uint32_t* out);

// Fog start (minimum) or end (maximum) of an environment in Q16.16 metres.
int32_t tndl_fog_distance(const tndl_fog_environment* environment, uint32_t f);

// Position of the first F2 command of each of this course's scrolling lists in the expanded
// list (segment 7); positions[k] stays 0 for the other rows.
void tndl_scroll_positions(ri_context* ctx, const char* name, uint32_t course, const uint8_t* list, uint64_t size,
                           uint32_t positions[11]);
