// The scene fragment shader's arithmetic in C++ (render3d/scene_fragment.glsl), step for step in
// single precision and 8-bit integer steps: what one pixel of a run becomes for a texel, the
// interpolated vertex colour, v coordinate, normal and camera depth. The device tests compare
// the back ends' lit and fogged pixels with it.
#pragma once

#include <cstdint>

#include "render3d/scene_rules.h"

// The filtered texel of four neighbours at fraction (fx, fy) for filter 1 (bilinear) or 2
// (three-point); filter 0 returns t00.
void orvane_scene_reference_filter(uint32_t filter, const float t00[4], const float t10[4], const float t01[4],
                                   const float t11[4], float fx, float fy, float out[4]);

// One fragment: `texel` and `colour` are RGBA in 0..1, `v` the vertex's own v coordinate, `normal`
// the interpolated normal and `depth` the clip w. 1 with the written bytes R, G, B, A in `out`;
// 0 when the fragment is discarded (alpha test, or blended alpha 0).
int orvane_scene_reference_fragment(const orvane_scene_material_block* block, const float texel[4],
                                    const float colour[4], float v, const float normal[3], float depth,
                                    uint8_t out[4]);
