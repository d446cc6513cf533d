// Two small image producers: the shadow plan (a shadow-volume model seen from above as a 64 x 64
// coverage texture) and the Kestin 2D screen decoder (palette, tiles and screen map into an
// ARGB image cropped to its visible pixels).
#pragma once

#include <cstdint>

#include "import/import_engine.h"
#include "import_ferrow/kestin_model.h"

constexpr uint32_t FRRW_SHADOW_SIZE = 64;
// The largest screen side the decoder renders; a map may not ask for more.
constexpr uint32_t FRRW_SCREEN_MAX_SIDE = 4096;

struct frrw_screen_image {
    ri_buffer* pixels;  // ARGB words, row by row
    uint32_t width;
    uint32_t height;
    uint32_t x;  // crop offset within the full screen
    uint32_t y;
};

// The first block of a Kestin 2D file with the given magic.
ri_bytes frrw_kestin_2d_block(ri_context* ctx, const uint8_t* data, uint64_t size, const char* magic, const char* name);
void kestin_screen(frrw_screen_image* out, ri_context* ctx, ri_bytes palette, ri_bytes tiles, ri_bytes screen,
                   const char* name);
// column_direction 1: column 0 at the largest x (karts); 0: at the smallest x (course objects).
// minimum and maximum receive the volume's corners (1/256 world unit).
ri_buffer* frrw_shadow_plan(ri_context* ctx, const char* name, const kestin_model* model, int column_direction,
                            int32_t minimum[3], int32_t maximum[3]);
