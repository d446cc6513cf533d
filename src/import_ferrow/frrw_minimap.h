// Minimap placement: finds the orientation, scale and shift under which the most CPU points fall
// on the drawn part of the course's 2D minimap screen, and gives the texture (columns along the
// course's x axis) with the world rectangle it covers.
#pragma once

#include <cstdint>

#include "import_ferrow/frrw_qom.h"
#include "import_ferrow/frrw_screen.h"

struct frrw_minimap_placement {
    uint32_t orientation;  // 0 as drawn, 1 and 2 turned a quarter either way
    int64_t low[2];        // source x, z of the covered rectangle
    int64_t high[2];
    ri_buffer* pixels;  // the texture, ARGB
    uint32_t width;
    uint32_t height;
};

void frrw_minimap(frrw_minimap_placement* out, ri_context* ctx, const char* label, const frrw_qom_map* map,
                  const frrw_screen_image* image);
