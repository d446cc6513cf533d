// Palette-animated course textures as render data: every image the course's palette animation
// binds is checked against its indexed plane drawn with the seed palette, the distinct palettes
// each binding takes over the animation's lanes are gathered (shared where equal on the indices
// the plane uses), and any course mesh gets one variant per lane whose bound materials draw the
// indexed plane through that lane's palette. The scene borrows the configuration and the pack's
// images; they must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "course3d_actors/palette_motion.h"
#include "pack/asset_pack.h"
#include "render3d/render_frame.h"

constexpr uint32_t ORVANE_PALETTE_SCENE_MAX_TEXTURES = 2048;
constexpr uint64_t ORVANE_PALETTE_SCENE_MAX_RGBA_BYTES = 0x4000000;
constexpr uint32_t ORVANE_PALETTE_SCENE_MAX_VARIANTS = 2048;

struct orvane_mesh_palette_scene;

// The scene, or null with "3D palette scene profile=%u: %s" in the message.
orvane_mesh_palette_scene* orvane_mesh_palette_scene_create(const orvane_mesh_palette_config* config,
                                                            const orvane_asset_pack* pack, char* message,
                                                            size_t message_size);
// The mesh to draw for `lane`: a variant, or the mesh itself when no material of it is bound;
// null with the message on failure, the scene unchanged.
const orvane_render_mesh* orvane_mesh_palette_scene_mesh(orvane_mesh_palette_scene* scene,
                                                         const orvane_render_mesh* mesh, uint32_t lane,
                                                         char* message, size_t message_size);
// Moves the scene onto an equal configuration and the old base mesh's variants onto the new base.
int orvane_mesh_palette_scene_relocate(orvane_mesh_palette_scene* scene, const orvane_mesh_palette_config* config,
                                       const orvane_render_mesh* old_base, const orvane_render_mesh* new_base,
                                       char* message, size_t message_size);
// Texture count, their RGBA bytes and the mesh variants made; zeros without a scene.
void orvane_mesh_palette_scene_stats(const orvane_mesh_palette_scene* scene, uint64_t* textures,
                                     uint64_t* rgba_bytes, uint64_t* variants);
void orvane_mesh_palette_scene_close(orvane_mesh_palette_scene* scene);
