// Course hazard sprites of a 2D race: lava bubbles, Dolmar blocks, crabs, seagulls,
// cannonballs, Gulpa plants, snowmen, mice, thunderclouds, falling stars, penguins and Fantel
// ghosts, read from the race presentation's copies of the race's hazard families. Every
// renderer validates its family's copies and draws the one instance asked for; the index -1
// validates only. Eleven families are drawn through the projected scenery transform with a
// one-instance list; the falling stars carry a rotation and have their own drawing.
//
// Each returns 1 when done (also when nothing was visible or the index matched nothing) and 0
// for invalid data or a failed draw.
#pragma once

#include <cstdint>

#include "frame/software_frame.h"
#include "race_view/race_camera.h"

struct orvane_race_scene;
struct orvane_gp_race_presentation;

using orvane_hazard_renderer = int (*)(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                                       const orvane_race_camera* camera, const orvane_camera_projection* projection,
                                       orvane_software_frame* frame, int64_t index);

int render_lava_bubbles(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                        const orvane_race_camera* camera, const orvane_camera_projection* projection,
                        orvane_software_frame* frame, int64_t index);
int render_dolmars(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                   const orvane_race_camera* camera, const orvane_camera_projection* projection,
                   orvane_software_frame* frame, int64_t index);
int render_crabs(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                 const orvane_race_camera* camera, const orvane_camera_projection* projection,
                 orvane_software_frame* frame, int64_t index);
int render_seagulls(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                    const orvane_race_camera* camera, const orvane_camera_projection* projection,
                    orvane_software_frame* frame, int64_t index);
int render_cannonballs(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                       const orvane_race_camera* camera, const orvane_camera_projection* projection,
                       orvane_software_frame* frame, int64_t index);
int render_gulpas(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                  const orvane_race_camera* camera, const orvane_camera_projection* projection,
                  orvane_software_frame* frame, int64_t index);
int render_snowmen(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                   const orvane_race_camera* camera, const orvane_camera_projection* projection,
                   orvane_software_frame* frame, int64_t index);
int render_mice(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                const orvane_race_camera* camera, const orvane_camera_projection* projection,
                orvane_software_frame* frame, int64_t index);
int render_thunderclouds(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                         const orvane_race_camera* camera, const orvane_camera_projection* projection,
                         orvane_software_frame* frame, int64_t index);
int render_falling_stars(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                         const orvane_race_camera* camera, const orvane_camera_projection* projection,
                         orvane_software_frame* frame, int64_t index);
int render_penguins(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                    const orvane_race_camera* camera, const orvane_camera_projection* projection,
                    orvane_software_frame* frame, int64_t index);
int render_fantels(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                   const orvane_race_camera* camera, const orvane_camera_projection* projection,
                   orvane_software_frame* frame, int64_t index);

// The twelve renderers in the order the collection validates and queues them (queue kinds 4 to
// 15): lava bubbles, Dolmar, crabs, seagulls, cannonballs, Gulpa, snowmen, mice, thunderclouds,
// falling stars, penguins, Fantel.
constexpr uint32_t ORVANE_HAZARD_RENDERERS = 12;
extern const orvane_hazard_renderer orvane_hazard_renderers[ORVANE_HAZARD_RENDERERS];

// Instance count of the family drawn by renderer i of the table above (0 beyond it).
uint64_t orvane_hazard_family_count(const orvane_gp_race_presentation* presentation, uint32_t i);
// World position of instance k of that family (1 written, 0 beyond the family).
int orvane_hazard_family_position(const orvane_gp_race_presentation* presentation, uint32_t i, uint64_t k,
                                  int32_t* x, int32_t* y);

// Whether a seagull with an x-scale word of 256 is mirrored at this camera yaw (16385..49152).
int seagull_mirrored(uint16_t camera_yaw);
// Art index of thundercloud frame f (0..7) with the two phase bytes.
uint32_t thundercloud_art(uint8_t frame, uint8_t phase_a, uint8_t phase_b);
