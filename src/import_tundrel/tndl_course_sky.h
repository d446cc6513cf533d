// Sky dome, course outline (minimap) and preview picture of a Tundrel course.
#pragma once

#include <cstdint>

#include "import/import_engine.h"

struct tndl_outline_row {
    uint8_t left, top;  // a, b
    uint8_t wide, blue;
    uint16_t scale;  // S
};
extern const tndl_outline_row tndl_outlines[20];

// A decoded outline's size: width 128 (wide) or 64, height from the byte count (64 to 96).
void tndl_outline_size(ri_context* ctx, const char* name, const tndl_outline_row* row, uint64_t length,
                       uint32_t* width, uint32_t* height);
// The outline's 4-bit pixels as ARGB (width x height words).
void tndl_outline_pixels(const tndl_outline_row* row, const uint8_t* bytes, uint32_t width, uint32_t height,
                         uint32_t* out);
// "tova:minimap-low" and "tova:minimap-high" (x, y in Q16.16 metres; z is 0).
void tndl_minimap_bounds(const tndl_outline_row* row, uint32_t width, uint32_t height, int32_t low[2], int32_t high[2]);

constexpr uint32_t TNDL_PREVIEW_WIDTH = 128;
constexpr uint32_t TNDL_PREVIEW_HEIGHT = 78;
// The preview picture's RGBA 5551 pixels as ARGB; fails unless it is exactly 128 x 78.
void tndl_preview_pixels(ri_context* ctx, const char* name, const uint8_t* bytes, uint64_t length, uint32_t* out);

// A cloud texture's 4-bit intensities (64 x 32, two a byte, high nibble first) as grey ARGB.
void tndl_cloud_pixels(const uint8_t* bytes, uint32_t* out);
// A star's 4-bit intensities (16 x 16) as white ARGB whose alpha fades by `alpha` (0..255).
void tndl_star_pixels(const uint8_t* bytes, uint32_t alpha, uint32_t* out);

// One sky dome vertex: Q16.16 metres and RGBA colour.
struct tndl_sky_point {
    int32_t position[3];
    uint32_t rgba;
};
constexpr uint32_t TNDL_SKY_TRIANGLES = 96;
// The dome's triangles (3 points each) coloured from the course's colour records A and B
// (each two RGBA colours); returns the triangle count.
uint32_t tndl_sky_dome(const uint32_t a[2], const uint32_t b[2], tndl_sky_point (*out)[3]);
