// Presentation poses: the fixed-point kart, course-object and sky state of the accepted ticks
// turned into double-precision poses, kept orthonormal, and interpolated between the previous
// and the current accepted tick by a Q16.16 fraction (0 the previous tick; above 0x10000 reads as
// 0x10000). A jump of more than 64 m, a reversed basis or a changed identity is shown at the
// current tick. Also the ground under a kart for its shadow, the driver's feet and the chase
// camera. Nothing here allocates or keeps state; every operation returns 1 or 0 and writes its
// output only on success.
#pragma once

#include <cstdint>

#include "course3d_physics/kart_state.h"
#include "course3d_physics/mesh.h"
#include "course3d_actors/actor_world.h"
#include "course3d_physics/motion.h"
#include "race3d_state/item_world.h"
#include "render3d/render_frame.h"

// Position (metres, Z up), forward (unit, direction of travel), up (unit).
struct orvane_render_pose {
    double position[3];
    double forward[3];
    double up[3];
};

struct orvane_render_support {
    orvane_render_pose pose;         // the kart pose lowered along its up
    orvane_render_pose ground_pose;  // the contact point on the floor, floor normal as up
    double height;                   // lowered pose to the floor plane, never negative
    uint8_t has_support;
};

int orvane_render_pose_from_kart(orvane_render_pose* out, const orvane_mesh_kart_state* kart);
int orvane_render_pose_interpolate(orvane_render_pose* out, const orvane_render_pose* previous,
                                   const orvane_render_pose* current, uint32_t fraction);
// The camera c metres behind and h above the pose, looking along its forward pitched by `pitch`
// radians: writes the view's position and basis (right, up, forward).
int orvane_render_pose_chase(const orvane_render_pose* pose, orvane_render_view* out, double back, double height,
                             double pitch);
// Rows ((f x u), f, u, position - drop * u): local x right, y forward, z up.
int orvane_render_pose_actor(const orvane_render_pose* pose, double out[3][4], double drop);
// The pose lowered by `lowering` and the floor under it; kart and mesh may be null (no support).
int orvane_render_pose_support(orvane_render_support* out, const orvane_render_pose* pose,
                               const orvane_mesh_kart_state* kart, const orvane_mesh* mesh, double lowering);
int orvane_render_support_interpolate(orvane_render_support* out, const orvane_render_support* previous,
                                      const orvane_render_support* current, uint32_t fraction);
// The frame position of a looping clip between ticks; count 0 gives 0.
double orvane_render_clip_loop_frame(uint32_t tick, uint32_t fraction, uint32_t count);
// Moves the current sky instance's height and scroll back toward the previous one's.
void orvane_render_sky_sample(const orvane_render_instance* previous, orvane_render_instance* current,
                              uint32_t fraction);
// Moves the current course actor view back toward the previous one: position, sizes, angles
// and direction. Nothing changes unless both are shown, name the same object row and no axis
// moved more than 64 m. The view's direction pair is its two extra words (present: extra byte
// 0, kind: extra byte 1); its sizes are the two scales; its angles are the low halves of the
// extra word and of the second-model word.
void orvane_render_course_actor_sample(const orvane_mesh_course_actor_view* previous,
                                       orvane_mesh_course_actor_view* current, uint32_t fraction);
// The item's position in metres between the ticks, matched in the previous tick's poses by
// serial, code, owner and kind within 64 m; returns the matched previous pose, or `current`
// when none matched (then `current` stands for both ticks).
const orvane_mesh_item_actor_pose* orvane_render_item_sample(const orvane_mesh_item_actor_pose* previous,
                                                             uint32_t previous_count,
                                                             const orvane_mesh_item_actor_pose* current,
                                                             uint32_t fraction, double out[3]);
// Poses the instance by the moving object between tick - 1 and tick.
void orvane_render_motion_sample(const orvane_mesh_object_motion* motion, uint32_t tick, uint32_t fraction,
                                 orvane_render_instance* instance);

// Shared by the camera and the animation: the Q16.16 fraction as a weight 0..1.
inline double orvane_render_fraction_weight(uint32_t fraction) {
    return static_cast<double>(fraction > 0x10000u ? 0x10000u : fraction) / 65536.0;
}
