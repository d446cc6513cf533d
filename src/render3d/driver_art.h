// The drivers of 3D races as camera-facing billboards cut from 2D art: every sprite frame of one
// driver as a small textured quad, from the driver's sprite sheet (kind 113, id = driver) or,
// without one, from the character's graphics placed by the driver projection. Directions are
// 7-bit: 0 shows the driver's back, 64 the front; 64..127 are drawn mirrored from 63..0.
//
// Opened once per racer when a race is prepared; per presented frame the host selects the wheel
// variant and pose row and asks for the mesh of a pose. Sheet frames are expanded to ARGB on
// first use and kept until close; character graphics are expanded at open.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/asset_pack.h"
#include "pack/driver_sprites.h"
#include "pack/track_effect_assets.h"
#include "render3d/render_frame.h"
#include "render3d/render_pose.h"

constexpr uint32_t ORVANE_DRIVER_ART_NO_OVERRIDE = 0xFFFFFFFFu;
constexpr uint32_t ORVANE_DRIVER_ART_POSE_ROWS = 16;
constexpr uint32_t ORVANE_DRIVER_ART_POSE_COLUMNS = 64;
constexpr uint32_t ORVANE_DRIVER_ART_ALTERNATES = 3;  // palettes 5, 6, 7

// A driver billboard's pose: direction 0..127 (64 and above use the entry of 127 - direction),
// frame (0: from the pose table), variant (0 plain, 1 mirrored).
struct orvane_mesh_driver_art_pose {
    uint8_t direction;
    uint8_t frame;
    uint8_t variant;
};

// One sprite frame: the plain and mirrored quads, material A (alpha test) and B (blend), and the
// meshes plain A, mirrored A, plain B, mirrored B.
struct orvane_driver_art_frame_record {
    orvane_render_vertex quads[2][4];
    orvane_render_material materials[2];
    orvane_render_mesh meshes[4];
    uint32_t* owned_pixels;  // built on first use on the sheet path; else null
    int32_t anchor_x;
    int32_t anchor_y;
    uint32_t width;
    uint32_t height;
    double pixel_size;
};

struct orvane_mesh_driver_art {
    orvane_driver_art_frame_record* frames;                                    // frame_count x wheel_variants, variant-major
    orvane_driver_art_frame_record* alternates[ORVANE_DRIVER_ART_ALTERNATES];  // palettes 5..7, or null
    double* ground_anchors;                                                    // one per frame
    double* bounds;                                                            // six per frame: min x, y, z, max x, y, z
    uint16_t pose_table[ORVANE_DRIVER_ART_POSE_ROWS][ORVANE_DRIVER_ART_POSE_COLUMNS];
    uint32_t* pixels;  // character graphics path: every frame of every palette
    uint32_t frame_count;
    uint32_t wheel_variants;
    uint32_t wheel_variant;   // selected
    uint32_t pose_row;        // selected
    uint32_t frame_override;  // ORVANE_DRIVER_ART_NO_OVERRIDE: none
    double wheel_step;        // metres of travel per wheel variant
    orvane_character_view_asset view_data;
    uint8_t has_view_data;
    uint8_t* sheet_copy;  // the copied sheet payload; null on the character graphics path
    orvane_driver_sprites sprites;
    int32_t sheet_anchor_x;
    int32_t sheet_anchor_y;
    double pixel_size;
};

// 1 with the previous art in *art closed and replaced; 0 with "3D driver=%u source art: %s" in
// the text and *art untouched.
int orvane_mesh_driver_art_open(const orvane_asset_pack* pack, uint32_t driver_id, orvane_mesh_driver_art** art,
                                char* text, size_t text_size);
void orvane_mesh_driver_art_close(orvane_mesh_driver_art* art);

// Selects the wheel variant for the distance driven (metres).
void orvane_mesh_driver_art_set_wheel(orvane_mesh_driver_art* art, double distance);
// Selects the pose row for a turn angle (radians) and, on sheets with phase frames, the frame for
// a phase 0..1; 1 when a frame override is set.
int orvane_mesh_driver_art_set_pose(orvane_mesh_driver_art* art, double turn_angle, double phase);

const orvane_driver_sprites* orvane_mesh_driver_art_sprites(const orvane_mesh_driver_art* art);
const orvane_character_view_asset* orvane_mesh_driver_art_rules(const orvane_mesh_driver_art* art);

// The direction from which the view sees a kart; 1/0 (non-finite input).
int orvane_mesh_driver_art_angle(const orvane_render_pose* kart, const orvane_render_view* view,
                                 uint32_t* out_direction);

// The mesh of a pose: material A in palette 0 or 5..7, or material B; null when there is none.
const orvane_render_mesh* orvane_mesh_driver_art_pose_view(orvane_mesh_driver_art* art,
                                                           orvane_mesh_driver_art_pose pose, uint32_t palette);
const orvane_render_mesh* orvane_mesh_driver_art_pose_blend(orvane_mesh_driver_art* art,
                                                            orvane_mesh_driver_art_pose pose);
int orvane_mesh_driver_art_pose_ground_anchor(const orvane_mesh_driver_art* art, orvane_mesh_driver_art_pose pose,
                                              double* out);
int orvane_mesh_driver_art_pose_bounds(const orvane_mesh_driver_art* art, orvane_mesh_driver_art_pose pose,
                                       double out[6]);

// Direct accessors: a frame of the selected wheel variant (variant 0 plain, 1 mirrored), and the
// selected pose row's mesh for a direction (mirrored from 64 on).
const orvane_render_mesh* orvane_mesh_driver_art_frame(orvane_mesh_driver_art* art, uint32_t frame,
                                                       uint32_t variant);
const orvane_render_mesh* orvane_mesh_driver_art_view(orvane_mesh_driver_art* art, uint32_t direction);
const orvane_render_mesh* orvane_mesh_driver_art_palette_view(orvane_mesh_driver_art* art, uint32_t direction,
                                                              uint32_t palette);
int orvane_mesh_driver_art_ground_anchor(const orvane_mesh_driver_art* art, uint32_t direction, double* out);
