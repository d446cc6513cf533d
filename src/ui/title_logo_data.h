// The title logo as the build stores it: one raw DEFLATE stream of 1024 x 317 pixels,
// 32-bit 0xAARRGGBB with straight alpha, little-endian. Generated into the build by the
// title_logo tool; no image is part of the sources.
#pragma once

#include <cstddef>
#include <cstdint>

extern const uint8_t title_logo_deflate[];
extern const size_t title_logo_deflate_size;
