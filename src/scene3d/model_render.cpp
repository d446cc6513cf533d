/*
 * Draws a mesh with the place, size and turn of a sprite. orvane_model_render checks its input,
 * projects the pose's map point, derives size factors and heading, transforms the vertices into a
 * heap buffer, validates the triangles and only then rasterises. For colours the rasteriser is
 * given sampler, which hands the triangle's material to orvane_model_sample. The scene's depth
 * mode changes just for the draw loop; one guard puts it back and another frees the buffer on
 * return.
 */
#include "scene3d/model_render.h"

#include <cmath>
#include <cstdlib>

#include "pack/native_image.h"

namespace {

// Accepts only flag bits 0 and 1, the repeat switches for u and v. A material without pixels
// passes, as its colour alone is enough. A palette must end within 256 entries: base 240 with 16
// colours passes, with 17 it fails.
bool material_valid(const orvane_model_material& m) {
    if ((m.flags & ~0x3u) != 0) return false;
    const orvane_native_image& im = m.image;
    if (im.pixels == nullptr) return true;
    if (im.width < 1 || im.width > 1024 || im.height < 1 || im.height > 1024) return false;
    return im.palette == nullptr || (im.palette_count >= 1 && uint32_t{im.palette_count} + im.palette_base <= 256);
}

uint32_t texel_index(double t, uint32_t size, bool repeat) {
    if (repeat) {
        t -= std::floor(t);
    } else {
        if (!(t > 0.0)) return 0;
        if (t >= 1.0) return size - 1;
    }
    // At size 64, t = -0.25 repeats to 0.75 and gives texel 48, but clamps to texel 0 without
    // repeat. The upper bound is still needed after repeating, because a tiny negative t minus its
    // floor can round to exactly 1.0.
    const double c = std::trunc(t * size);
    return c >= size - 1.0 ? size - 1 : static_cast<uint32_t>(c);
}

uint32_t sampler(const void* context, double u, double v) {
    return orvane_model_sample(static_cast<const orvane_model_material*>(context), u, v);
}

// Restores the scene's depth mode when the draw ends, whichever way.
struct depth_mode_guard {
    orvane_scene_3d* scene;
    uint8_t saved;
    ~depth_mode_guard() { scene->depth_mode = saved; }
};

struct vertex_buffer {
    orvane_scene_3d_vertex* data;
    ~vertex_buffer() { std::free(data); }
};

}  // namespace

uint32_t orvane_model_sample(const orvane_model_material* material, double u, double v) {
    if (material == nullptr) return 0;
    uint32_t colour = material->colour;
    const orvane_native_image& im = material->image;
    if (im.pixels != nullptr && im.width != 0 && im.height != 0 && std::isfinite(u) && std::isfinite(v)) {
        const uint32_t texel = orvane_native_image_pixel(&im, texel_index(u, im.width, (material->flags & 1) != 0),
                                                         texel_index(v, im.height, (material->flags & 2) != 0));
        uint32_t out = 0;
        // Multiplies all four channels, alpha included: 255 leaves a texel channel as it is, and
        // 128 by 128 gives 64. Two alphas of 128 therefore fall below the cutoff and the texel
        // vanishes.
        for (int shift = 0; shift < 32; shift += 8)
            out |= ((((colour >> shift) & 0xFF) * ((texel >> shift) & 0xFF)) / 255) << shift;
        colour = out;
    }
    return (colour >> 24) >= 128 ? colour | 0xFF000000u : 0;
}

int orvane_model_render(orvane_scene_3d* scene, const orvane_model_catalog_entry* entry,
                        const orvane_model_sprite_pose* pose, const orvane_race_camera* camera,
                        const orvane_camera_projection* camera_projection,
                        const orvane_scene_3d_projection* projection, const orvane_model_anchor* anchor,
                        const int32_t* sine, size_t sine_length) {
    if (scene == nullptr || scene->target.pixels == nullptr || scene->depth == nullptr || scene->depth2 == nullptr ||
        entry == nullptr || pose == nullptr || camera == nullptr || camera_projection == nullptr ||
        projection == nullptr || sine == nullptr || sine_length < 1024 || camera->focal <= 0 || pose->projected > 1)
        return 0;
    const orvane_model_mesh& mesh = entry->mesh;
    if (mesh.vertices == nullptr || mesh.triangles == nullptr || mesh.vertex_count < 1 ||
        mesh.vertex_count > ORVANE_MODEL_MAX_VERTICES || mesh.triangle_count < 1 ||
        mesh.triangle_count > ORVANE_MODEL_MAX_TRIANGLES || mesh.slot_count < 1 ||
        mesh.slot_count > ORVANE_MODEL_MAX_SLOTS)
        return 0;
    for (uint32_t s = 0; s < mesh.slot_count; ++s)
        if (!material_valid(mesh.materials[s])) return 0;
    // Keeps both magnitudes within 16 bits, which the casts for the geometry callback rely on.
    if (pose->scale_x > 0xFFFF || pose->scale_x < -0xFFFF || pose->scale_y > 0xFFFF || pose->scale_y < -0xFFFF)
        return 0;

    // Anchor: where the sprite stands.
    orvane_projected_point coarse{};
    orvane_projected_point_precise precise{};
    if (orvane_camera_projection_project(camera, camera_projection, pose->x, pose->y, &coarse) != 0 ||
        orvane_camera_projection_project_precise(camera, camera_projection, pose->x, pose->y, &precise) != 0)
        return 0;
    const double X = precise.x / 65536.0, Y = precise.y / 65536.0, e = precise.depth / 65536.0;
    const double y_offset =
        camera->precise_row_offset_valid == 1 ? camera->precise_row_offset / 65536.0 : camera->row_offset;
    const double t = camera->focal / 65536.0;
    // Undoes the projection at the anchor's depth e, with y turned to point up. A point 64 pixels
    // right of screen_x at e = 1024 gives ax = 64 and lx = 0.0625, so lx * z follows the anchor's
    // line of sight to any depth.
    const double ax = (X - camera->screen_x) * e / 1024.0, lx = ax / e;
    const double ay = -(Y - camera->screen_y - y_offset) * e / 1024.0, ly = ay / e;

    // Size and mirroring as the sprite's.
    const double f = pose->scale == 0 ? 256.0 : pose->scale;
    const double sx = pose->scale_x == 0 ? 256.0 : std::fabs(static_cast<double>(pose->scale_x));
    const double sy = pose->scale_y == 0 ? 256.0 : std::fabs(static_cast<double>(pose->scale_y));
    // The scales are steps through the sprite, so a larger one shrinks it: 256 and 256 give a
    // factor of 1, 256 and 512 give 0.5.
    double x_factor = 65536.0 / (sx * f), y_factor = 65536.0 / (sy * f), lift = 0.0;
    if (pose->projected == 1) {
        if (anchor == nullptr || anchor->geometry == nullptr) return 0;
        // Asks for the frame twice, as posed and at natural scale, and sizes the model by their
        // ratio: a plain width of 256 over a posed 128 doubles it. Zero posed sizes are refused
        // because they are divisors.
        orvane_model_sprite_frame posed{}, plain{};
        if (!anchor->geometry(anchor->context, &coarse, pose->scale, static_cast<uint16_t>(sx),
                              static_cast<uint16_t>(sy), pose->argument, &posed) ||
            !anchor->geometry(anchor->context, &coarse, 256, 256, 256, 0, &plain) || posed.present == 0 ||
            plain.present == 0 || posed.width == 0 || posed.height == 0)
            return 0;
        x_factor = static_cast<double>(plain.width) / posed.width;
        y_factor = static_cast<double>(plain.height) / posed.height;
        // The callback answers in physical pixels; dividing by the target scale brings the offset
        // to the units of the pose's own.
        lift = posed.offset / static_cast<double>(scene->target.scale == 0 ? 1 : scene->target.scale);
    }
    if (pose->scale_x < 0) x_factor = -x_factor;
    if (pose->scale_y < 0) y_factor = -y_factor;

    // Heading from the sine table, blended between its entries.
    const uint32_t k = pose->heading >> 6;
    const double frac = (pose->heading & 63) / 64.0;
    auto entry_at = [&](uint32_t i) { return static_cast<double>(sine[i % 1024]); };
    const double sn = (entry_at(k) + (entry_at(k + 1) - entry_at(k)) * frac) / 32768.0;
    const double cs = (entry_at(k + 256) + (entry_at(k + 257) - entry_at(k + 256)) * frac) / 32768.0;
    // A shift in screen pixels, positive downwards. Height is turned into pixels at the anchor's
    // depth, so all vertices move by the same amount on screen.
    const double R = pose->offset / 65536.0 + lift - 1024.0 * (pose->height / 65536.0) / e;

    const orvane_camera_projection& m = *camera_projection;
    const double col0[3] = {m.m00 / 65536.0, m.m10 / 65536.0, m.m20 / 65536.0};
    const double col1[3] = {m.m01 / 65536.0, m.m11 / 65536.0, m.m21 / 65536.0};
    const double col2[3] = {m.m02 / 65536.0, m.m12 / 65536.0, m.m22 / 65536.0};
    auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };

    vertex_buffer vertices{static_cast<orvane_scene_3d_vertex*>(
        std::malloc(sizeof(orvane_scene_3d_vertex) * mesh.vertex_count))};
    if (vertices.data == nullptr) return 0;
    for (uint32_t i = 0; i < mesh.vertex_count; ++i) {
        int32_t pos[3], tex[2];
        if (!orvane_model_vertex(&mesh, i, pos, tex)) return 0;
        const double U = entry->scale_x / 65536.0 * ((static_cast<double>(pos[0]) - entry->origin_x) / 65536.0);
        const double V = entry->scale_y / 65536.0 * ((static_cast<double>(pos[1]) - entry->origin_y) / 65536.0);
        const double S = entry->scale_z / 65536.0 * ((static_cast<double>(pos[2]) - entry->origin_z) / 65536.0);
        const double p[3] = {U * cs - V * sn, U * sn + V * cs, S};
        // A vertex at the model's origin has p = 0 and so gets exactly the anchor's depth e.
        const double z = e - 1024.0 * dot(col2, p) / t;
        orvane_scene_3d_vertex& out = vertices.data[i];
        out.z = z;
        // Scales only the distance from the anchor's line of sight. At the origin that distance is
        // zero, so the anchor stays put for any factor, negative mirroring ones included. Depth is
        // not scaled.
        out.x = (dot(col0, p) + ax - lx * z) * x_factor + lx * z;
        out.y = -R * z / 1024.0 + (ay - dot(col1, p) - ly * z) * y_factor + ly * z;
        out.u = tex[0] / 65536.0;
        out.v = tex[1] / 65536.0;
    }
    // Every triangle is checked before the first pixel is written.
    for (uint32_t i = 0; i < mesh.triangle_count; ++i) {
        uint16_t idx[3];
        uint16_t slot = 0;
        if (!orvane_model_triangle(&mesh, i, idx, &slot) || slot >= mesh.slot_count || idx[0] >= mesh.vertex_count ||
            idx[1] >= mesh.vertex_count || idx[2] >= mesh.vertex_count)
            return 0;
        const orvane_scene_3d_vertex tri[3] = {vertices.data[idx[0]], vertices.data[idx[1]], vertices.data[idx[2]]};
        if (!orvane_scene_3d_triangle_validate(scene, projection, tri)) return 0;
    }
    // Must be made before the mode is overwritten, since it saves the value to restore.
    depth_mode_guard guard{scene, scene->depth_mode};
    // Nearer than or as near as both the ground and the sprites, and written into both.
    scene->depth_mode = 1;
    for (uint32_t i = 0; i < mesh.triangle_count; ++i) {
        uint16_t idx[3];
        uint16_t slot = 0;
        // The loop above has already checked this triangle's result, indices and slot, so they are
        // used directly.
        orvane_model_triangle(&mesh, i, idx, &slot);
        const orvane_scene_3d_vertex tri[3] = {vertices.data[idx[0]], vertices.data[idx[1]], vertices.data[idx[2]]};
        orvane_scene_3d_triangle(scene, projection, tri, sampler, &mesh.materials[slot]);
    }
    return 1;
}
