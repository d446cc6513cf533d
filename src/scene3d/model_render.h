// A bound 3D model drawn into the 2D race in place of a sprite: placed so that its anchor lands
// exactly where the sprite would have been drawn (the presentation's precise projection of the
// map position), sized and mirrored like the sprite's affine scale, turned by its heading, and
// rasterised into the race frame with depth testing against both the ground and the sprites.
// When it refuses, the presentation draws the sprite.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/model_assets.h"
#include "race_view/race_camera.h"
#include "scene3d/scene_3d.h"

// Where and how the sprite would stand.
struct orvane_model_sprite_pose {
    int32_t x;  // map position words, as the race camera projects them
    int32_t y;
    int32_t height;    // Q16, lifts the model
    uint16_t heading;  // 65536 per turn
    uint16_t scale;    // overall, 256 = 1.0 (0 read as 256)
    int32_t scale_x;   // 1/256 units, 0 read as 256, |scale| <= 0xFFFF, negative mirrors
    int32_t scale_y;
    int32_t offset;     // Q16 vertical offset
    uint8_t projected;  // 1: size the model by the presentation's character projection
    int32_t argument;   // the projection's argument
};

// The character projection's answer for a sprite at the projected point: the frame's affine
// steps (256 = natural size) and its vertical offset in physical pixels.
struct orvane_model_sprite_frame {
    uint8_t present;
    uint16_t width;
    uint16_t height;
    int32_t offset;
};

// 1 with `out` filled; 0 when there is no geometry.
using orvane_model_anchor_geometry = int (*)(const void* context, const orvane_projected_point* point,
                                             uint16_t scale, uint16_t scale_x, uint16_t scale_y, int32_t argument,
                                             orvane_model_sprite_frame* out);

// The presentation's character projection, only passed on (needed when the pose is projected).
struct orvane_model_anchor {
    orvane_model_anchor_geometry geometry;
    const void* context;
};

// 1 drawn; 0 refused with nothing written. The scene's depth mode is restored on every path.
int orvane_model_render(orvane_scene_3d* scene, const orvane_model_catalog_entry* entry,
                        const orvane_model_sprite_pose* pose, const orvane_race_camera* camera,
                        const orvane_camera_projection* camera_projection,
                        const orvane_scene_3d_projection* projection, const orvane_model_anchor* anchor,
                        const int32_t* sine, size_t sine_length);

// The model sampler's colour for a material at (u, v): opaque, or 0 below alpha 128.
uint32_t orvane_model_sample(const orvane_model_material* material, double u, double v);
