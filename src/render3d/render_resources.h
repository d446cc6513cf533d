// Render resources: a 3D course or one bound pack model turned into the drawable mesh of the
// render frame, every array in one heap block. The 3D course host opens one for the course and
// one per bound model; the menus' driver preview opens models too. Also the model placement
// helpers: the binding's local transform, a model's instance transform at a pose, skinning by
// the model's rig, and the motion of moving course objects.
//
// Opens write one line into the caller's text buffer on failure ("3D render course=%u row=%u: %s",
// "3D render model=%u target=%u row=%u: %s", or "3D render scene: %s") and leave the record's old
// content in place; the buffer is emptied on success. The helpers return 1/0 and write nothing on
// failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "course3d_format/course_3d.h"
#include "course3d_physics/motion.h"
#include "pack/model_assets.h"
#include "render3d/render_frame.h"

struct orvane_render_pose;

// All zero is empty.
struct orvane_render_resources {
    orvane_render_mesh mesh;
    void* storage;  // the one block holding every array of `mesh`
    const orvane_asset_pack* pack;
    uint32_t course_id;  // 0 for models
};

int orvane_render_resources_open_course(orvane_render_resources* resources, const orvane_course_3d* course,
                                        char* text, size_t text_size);
// Only the materials present under `presence_mask` (0xFFFFFFFF: all) keep their triangles.
int orvane_render_resources_open_course_present(orvane_render_resources* resources, const orvane_course_3d* course,
                                                uint32_t presence_mask, char* text, size_t text_size);
int orvane_render_resources_open_model(orvane_render_resources* resources, const orvane_model_catalog_entry* entry,
                                       const orvane_asset_pack* pack, char* text, size_t text_size);
// Frees the block and zeroes the record; null and empty records are fine.
void orvane_render_resources_close(orvane_render_resources* resources);

// The binding's scale and pivot applied to a transform (copied unchanged without an entry).
int orvane_render_model_local_transform(double out[3][4], const double transform[3][4],
                                        const orvane_model_catalog_entry* entry);
// The instance transform of a model at a pose: it faces its local -y with +x on the pose's left.
int orvane_render_model_transform(double out[3][4], const orvane_model_catalog_entry* entry,
                                  const orvane_render_pose* pose, double drop, double scale);
int orvane_render_model_transform_scaled(double out[3][4], const orvane_model_catalog_entry* entry,
                                         const orvane_render_pose* pose, const double axis_scales[3], double drop,
                                         double scale);

// Skinning into `out` (the resources' vertex count of vertices). Nodes are the rig's 3x4 matrices.
int orvane_render_model_skin_nodes(const orvane_render_resources* resources, const orvane_model_rig* rig,
                                   const double (*nodes)[3][4], orvane_render_vertex* out);
int orvane_render_model_skin(const orvane_render_resources* resources, const orvane_model_rig* rig, uint32_t clip,
                             uint32_t frame, orvane_render_vertex* out);
// `time` in frames: a looping clip wraps, a held one stops on its last frame.
int orvane_render_model_skin_sample(const orvane_render_resources* resources, const orvane_model_rig* rig,
                                    uint32_t clip, orvane_render_vertex* out, double time);

// Moves an instance transform by the moving object's pose at the tick.
void orvane_render_model_motion(const orvane_mesh_object_motion* motion, uint32_t tick, double transform[3][4]);
