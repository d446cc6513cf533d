// Two steps of the 2D race frame: the background behind every sprite (backdrop, back sky
// layers, the road plane, front sky layers) and the collection of every world sprite (items,
// hazards, scenery, item boxes, the lightning flash and the karts) into the queue, sorted far to
// near and drawn. Nothing here allocates: the queue lives on the stack of the call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/software_frame.h"
#include "present2d/race_presentation.h"
#include "present2d/race_scene.h"
#include "present2d/road_plane.h"
#include "present2d/sprite_queue.h"
#include "race_view/race_camera.h"

// What the world sprites need of the player besides the scene: the ground point, the anchor
// (lifted), the precise anchor on scaled frames (else null), the player-drawing flag and the
// two vertical offsets t (lift mode) and o (lifted row minus ground row).
struct orvane_world_sprite_player {
    orvane_projected_point ground;
    orvane_projected_point anchor;
    const orvane_projected_point_precise* precise_anchor;
    uint8_t visible;
    int32_t lift;
    int32_t kart_offset;
};

// Validates the hazard and scenery lists, collects the sprites, sorts and draws them. 1 drawn;
// 0 when a validation, a precise projection, the queue's capacity or a renderer fails.
int render_world_sprites(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                         const orvane_race_camera* camera, const orvane_camera_projection* projection,
                         orvane_software_frame* frame, const orvane_world_sprite_player* player);

// Fills world sprites into the queue (without the karts) in collection order. 1 or 0 as above.
int collect_world_sprites(const world_sprite_context* context, world_sprite* queue, size_t* count);

// Clears the frame and draws the back sky, the road plane over the given affine rows (or, with a
// begun 3D scene, the road as a perspective quad with depth), and the front sky. 1 drawn; 0 when
// a layer fails ("race scene sky failed", "race scene road failed" and "race scene 3D ground
// failed: ..." name it). *fallback is set to 1 when the 3D ground could not be set up for this
// view and the road plane was drawn instead.
int render_scene_background(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                            const orvane_road_view* road, const orvane_affine_row* rows, size_t row_count,
                            orvane_software_frame* frame, const orvane_race_camera* camera,
                            const orvane_camera_projection* projection, uint8_t* fallback);
