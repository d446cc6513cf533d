// Helpers around the kart and scenery sprites: a bound 3D model drawn in place of a billboard
// (when the course's model catalog binds one and the scene carries a 3D scene), the Battle
// balloons that float around a racer, half behind its sprite and half in front, and the walking
// animation of a racer who has become a Battle bomb.
#pragma once

#include <cstdint>

#include "pack/character_graphics.h"
#include "pack/model_assets.h"
#include "frame/software_frame.h"
#include "present2d/sprite_queue.h"
#include "race_view/race_camera.h"

struct orvane_race_scene;
struct orvane_gp_race_presentation;

// Model bindings (pack/model_assets.h): drivers by character id, bank 0, the sprite pose; course
// objects by course id, the art base as bank and the art offset as pose.

constexpr uint32_t ORVANE_BALLOONS_MAX = 3;
constexpr uint32_t ORVANE_BOMB_POSE_MAP_LENGTH = 64;

// Where and how a bound model stands.
struct orvane_model_placement {
    int32_t x;  // 16.16 world
    int32_t y;
    int32_t height;  // 16.16
    uint16_t heading;
    uint16_t scale;  // 256 = 1.0
    int32_t step_x;  // 256 = 1.0
    int32_t step_y;
    int32_t lift;  // 16.16
    int8_t lift_byte;
    uint8_t driver;  // 1 drivers, 0 course objects
};

// The horizon row in physical rows that a model is placed against, or -1 when the sky view is
// out of range (then no model is drawn).
int64_t bound_model_horizon_row(const orvane_gp_race_presentation* presentation, const orvane_race_camera* camera,
                                const orvane_software_frame* frame);

// 1 when the bound model was drawn; 0 when the caller must draw the billboard: without a 3D
// scene, a model catalog or a binding, or when the model refuses (said once per 3D scene).
// Never a failure of the frame.
int render_bound_model(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                       const orvane_race_camera* camera, const orvane_camera_projection* projection,
                       orvane_software_frame* frame, uint32_t kind, uint32_t target, uint32_t bank, uint32_t pose,
                       const orvane_model_placement* placement);

// Fills a driver's placement and offers it to render_bound_model (kind 1, bank 0).
int render_driver_model(const world_sprite_context* context, uint32_t target, int32_t x, int32_t y, int32_t height,
                        uint16_t heading, uint16_t scale, int32_t step_x, int32_t step_y, uint8_t squashed,
                        int8_t lift_byte, uint32_t pose, int32_t lift);

// The placement render_driver_model hands on: zero steps become 224 and 384 when squashed, else
// 256; the lift is shifted left 16; the driver flag is 1.
orvane_model_placement driver_model_placement(int32_t x, int32_t y, int32_t height, uint16_t heading,
                                              uint16_t scale, int32_t step_x, int32_t step_y, uint8_t squashed,
                                              int8_t lift_byte, int32_t lift);

// Balloon sector (0..15) of balloon i (0..2) of a racer with this heading seen along the camera
// heading; sectors 4 to 12 lie behind the sprite.
uint32_t balloon_sector(uint16_t camera_heading, uint16_t heading, uint32_t i);

// Draws the balloons of one pass (0 behind the racer, 1 in front) around a projected point
// lifted by `lift` rows. 1 ok (also when nothing is drawn), 0 for more than three balloons.
int render_balloons(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                    orvane_software_frame* frame, const orvane_projected_point* point, int32_t lift,
                    uint16_t heading, uint32_t count, uint32_t pass);

// Points the view copy's pose map at `buffer` (64 entries), each entry of the view's map with
// its odd frame bit set on the walk's odd steps. 1 ok; 0 for a view without frames or a 64-entry
// pose map, or an odd or out-of-range map entry (buffer and view untouched).
int bomb_walk_view(orvane_character_asset* view, uint8_t* buffer, uint32_t walk_counter, int32_t speed, uint8_t pose,
                   int16_t turn);
