// The course sky as render instances: one layer of a racer's animated sky turned into the
// layer's template instance centred on the camera, turned to its yaw, lifted by the layer's
// vertical scroll and scrolled in u; a split screen row gives the layer two clipped halves.
#pragma once

#include <cstdint>

#include "course3d_actors/sky.h"
#include "render3d/render_frame.h"

constexpr uint32_t ORVANE_SKY_SCENE_SCREEN_ROWS = 160;

// 1 with one or two instances in out[] and their number in *count; 0 with the outputs untouched.
// The template must carry no clip rows; each instance is shown only in view `view_slot`.
int orvane_mesh_sky_scene_instances_racer(const orvane_mesh_sky_config* sky, const orvane_mesh_sky_state* state,
                                          uint32_t racer, uint32_t layer, const orvane_render_instance* layer_template,
                                          const orvane_render_view* view, uint32_t view_slot,
                                          orvane_render_instance out[2], uint32_t* count);
// One instance, the split ignored.
int orvane_mesh_sky_scene_instance_racer(const orvane_mesh_sky_config* sky, const orvane_mesh_sky_state* state,
                                         uint32_t racer, uint32_t layer, const orvane_render_instance* layer_template,
                                         const orvane_render_view* view, uint32_t view_slot,
                                         orvane_render_instance* out);
int orvane_mesh_sky_scene_instance(const orvane_mesh_sky_config* sky, const orvane_mesh_sky_state* state,
                                   uint32_t layer, const orvane_render_instance* layer_template,
                                   const orvane_render_view* view, uint32_t view_slot, orvane_render_instance* out);
