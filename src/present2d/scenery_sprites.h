// Scenery sprites of a 2D race: the course's static and animated objects (trees, signs, pipes,
// teepees and the other props), and the one projected-sprite routine through which the course
// hazards are drawn too. A projected depth picks one of four distance bands, each with its own
// art, scaled the way the handheld scales affine sprites (an 8.8 texture step per screen pixel
// derived from the depth). Three art forms: imported pack art (four images per object, through
// the course's ambient palette), four-bit tiles in four sizes (8, 16, 32, 64) and sprite cells.
// On frames of scale 2 or more pack art is placed with sub-pixel precision, and "Artwork
// Detail" may swap a band's art for a finer image of the same object.
//
// Renderers return 1 when they ran (also when nothing was visible) and 0 for invalid input.
// All arithmetic is integer; nothing allocates.
#pragma once

#include <cstdint>

#include "pack/course_art.h"
#include "pack/course_prop.h"
#include "frame/software_frame.h"
#include "race_view/race_camera.h"

struct orvane_race_scene;
struct orvane_gp_race_presentation;

// Depths that are drawn at all.
constexpr uint16_t ORVANE_SCENERY_NEAREST_DEPTH = 128;
constexpr uint16_t ORVANE_SCENERY_FARTHEST_DEPTH = 4096;

// Distance band of a depth in 128..4096: 0 below 512, 1 below 1024, 2 below 2048, else 3.
uint32_t scenery_band(uint16_t depth);

// Index 0..3 of the size to use among four sizes (0 = unavailable) for an object whose own size
// is sizes[native] and that needs `needed` texels; 4 when no size is available.
uint32_t orvane_artwork_lod_select(uint8_t level, const uint32_t sizes[4], uint32_t native, uint64_t needed);

// The image to sample for a band at the frame's artwork level; steps are 16.16 texture steps.
const orvane_native_image* scenery_texture(const orvane_actor_art* art, uint32_t band,
                                           const orvane_software_frame* frame, int64_t step_x, int64_t step_y);

// Draws the list's first instance at an integer projected point; scales 8.8.
int render_projected_scenery_transform(const orvane_race_scene* scene, const orvane_scenery_asset* list,
                                       const orvane_projected_point* point, orvane_software_frame* frame,
                                       int32_t x_offset, uint8_t flip_vertical, int32_t scale_x, int32_t scale_y,
                                       uint8_t flip_horizontal);

// The sub-pixel form for pack art on frames of scale 2 or more; otherwise the integer form
// without horizontal flip (precise may then be null).
int render_scenery_precise(const orvane_race_scene* scene, const orvane_scenery_asset* list,
                           const orvane_projected_point* point, const orvane_projected_point_precise* precise,
                           const orvane_race_camera* camera, orvane_software_frame* frame, int32_t x_offset,
                           uint8_t flip_vertical, int32_t scale_x, int32_t scale_y);

// One tile-art sprite of `size` pixels at logical (x, y) with the 8.8 step.
int render_scenery(const orvane_scenery_asset* list, orvane_software_frame* frame, int32_t x, int32_t y,
                   int32_t step, uint32_t size, const uint8_t* tiles);

// 1 when a live prop is a teepee carrying a rider (queued as its own sprite at the rider).
int course_prop_has_rider(const orvane_course_prop* prop);

// Draws the scene's scenery instance `index` (the normal pass, or the rider of a teepee when
// rider_pass is set); an index matching no instance (such as -1) only validates the list.
int render_course_scenery(const orvane_race_scene* scene, const orvane_race_camera* camera,
                          const orvane_camera_projection* projection, orvane_software_frame* frame,
                          const orvane_gp_race_presentation* presentation, int64_t index, uint8_t rider_pass);
