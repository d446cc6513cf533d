// The trophy podium of a finished 3D Grand Prix, drawn in place of the course: three white
// blocks tinted gold, silver and bronze, the cup's three best karts bobbing on them, and a fixed
// camera far enough back to frame the whole group on any target shape. The blocks are scaled
// copies of one box the size of a kart body, built once per body size; the group's extent is
// measured once per podium so that the bobbing karts never move the camera.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "base/message.h"
#include "host3d/course_host_internal.h"

namespace host3d {

namespace {

// The camera pitches down by 0.32 radians while looking toward -y: cos and sin of that pitch.
constexpr double k_cos = 0.9492354180824408;
constexpr double k_sin = 0.31456656061611776;
constexpr uint32_t k_sky = 0xFF122638u;

struct podium_place {
    double x;
    uint32_t tint;
    double height_factor;  // the block is 0.45 of it high
    double kart_height;    // the block's top
};
constexpr podium_place k_places[3] = {
    {0.0, 0xFFFFD34Eu, 2.6666666666666665, 1.2},
    {-2.1, 0xFFBAC7D3u, 1.6666666666666665, 0.75},
    {2.1, 0xFFBA7946u, 0.888888888888889, 0.4},
};

double body_size(const orvane_course_3d_host* h) { return static_cast<uint32_t>(h->base_rules.body_radius) / 65536.0; }

int model_bounds_invalid(orvane_course_3d_host* h) {
    tova_message(h->error, sizeof h->error, "3D course=%u mode=GP ceremony model bounds invalid", h->course.course_id);
    return 0;
}

// Widens the bounds by every vertex of an instance (kart vertices less their bob, and up to 0.08
// above); false for a coordinate that is not finite or lies beyond 4096.
bool measure(const orvane_render_instance& in, double bob, bool kart, double bounds[6]) {
    const orvane_render_mesh* mesh = in.mesh;
    if (mesh == nullptr || mesh->vertices == nullptr) return false;
    for (uint32_t i = 0; i < mesh->vertex_count; ++i) {
        const double* v = mesh->vertices[i].position;
        double p[3];
        for (int r = 0; r < 3; ++r)
            p[r] = in.transform[r][0] * v[0] + in.transform[r][1] * v[1] + in.transform[r][2] * v[2] +
                   in.transform[r][3];
        if (kart) p[2] -= bob;
        for (int r = 0; r < 3; ++r) {
            if (!std::isfinite(p[r]) || std::fabs(p[r]) > 4096.0) return false;
            bounds[r] = std::fmin(bounds[r], p[r]);
            bounds[r + 3] = std::fmax(bounds[r + 3], p[r]);
        }
        if (kart) bounds[5] = std::fmax(bounds[5], p[2] + 0.08);
        if (std::fabs(bounds[5]) > 4096.0) return false;
    }
    return true;
}

}  // namespace

int prepare_kart_mesh(orvane_course_3d_host* h) {
    const auto word = static_cast<uint32_t>(h->base_rules.body_radius);
    if (h->kart_box.vertices == h->kart_box_vertices && h->kart_box_word == word) return 1;
    // The back ends keep uploaded copies of a mesh until told that it changed.
    orvane_render_gpu_forget_meshes(h->gpu_renderer);
    orvane_render_gles_forget_meshes(h->gles_renderer);
    h->podium_bounds_valid = 0;
    h->kart_box_word = word;
    const double s = word / 65536.0;
    for (int i = 0; i < 8; ++i) {
        orvane_render_vertex& v = h->kart_box_vertices[i];
        v = {};
        v.position[0] = (i & 1) ? s : -s;
        v.position[1] = (i & 2) ? 1.5 * s : -1.5 * s;
        v.position[2] = (i & 4) ? 0.65 : 0.2;
    }
    static constexpr uint32_t k_indices[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                               2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    std::memcpy(h->kart_box_indices, k_indices, sizeof k_indices);
    h->kart_box_material = {};
    h->kart_box_material.base_argb = 0xFFFFFFFFu;
    h->kart_box_material.flags = ORVANE_RENDER_DOUBLE_SIDED;
    h->kart_box_run = {0, 36, 0};
    orvane_render_mesh& mesh = h->kart_box;
    mesh = {};
    mesh.vertices = h->kart_box_vertices;
    mesh.indices = h->kart_box_indices;
    mesh.materials = &h->kart_box_material;
    mesh.runs = &h->kart_box_run;
    mesh.vertex_count = 8;
    mesh.index_count = 36;
    mesh.material_count = 1;
    mesh.run_count = 1;
    return 1;
}

int podium_scene(orvane_course_3d_host* h, orvane_render_frame* frame, orvane_render_instance* inst, size_t capacity,
                 uint32_t width, uint32_t height) {
    const uint32_t course = h->course.course_id;
    prepare_kart_mesh(h);
    if (capacity < 7) {
        tova_message(h->error, sizeof h->error, "3D course=%u mode=GP ceremony instance budget exceeded", course);
        return 0;
    }
    // Instance 0 stays the frame head's slot, but the course is not drawn: it holds the box,
    // hidden in every view.
    orvane_render_instance_identity(&inst[0], &h->kart_box);
    inst[0].hidden_views = 15;
    frame->instance_count = 1;
    const double s = body_size(h);
    const double z0 = (static_cast<double>(static_cast<uint32_t>(h->base_rules.body_radius)) +
                       static_cast<uint32_t>(h->base_rules.body_height)) /
                      65536.0;
    double bobs[3];
    for (uint32_t p = 0; p < 3; ++p) {
        const podium_place& place = k_places[p];
        orvane_render_pose pose{{place.x, 0.0, z0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
        orvane_render_instance* block = &inst[frame->instance_count++];
        orvane_render_instance_identity(block, &h->kart_box);
        block->tint_argb = place.tint;
        if (!orvane_render_pose_actor(&pose, block->transform, 0.0) || !(s > 0.0)) return 0;
        for (int r = 0; r < 3; ++r) {
            block->transform[r][0] *= 0.9 / s;
            block->transform[r][1] *= (2.0 / 3.0) / s;
            block->transform[r][2] *= place.height_factor;
        }
        block->transform[2][3] -= 0.2 * place.height_factor;

        const uint32_t racer = h->cup.standings_order[p];
        if (racer >= ORVANE_COURSE_3D_HOST_RACERS || racer >= h->racer_count) {
            tova_message(h->error, sizeof h->error, "3D course=%u mode=GP ceremony place %u has no racer", course,
                         p + 1);
            return 0;
        }
        bobs[p] = 0.08 * std::fabs(std::sin(h->result_ticks * 0.065 + p));
        pose.position[2] = z0 + place.kart_height + bobs[p];
        if (!podium_kart_instance(h, &inst[frame->instance_count], pose, racer)) return 0;
        ++frame->instance_count;
    }

    double* b = h->podium_bounds;
    if (!h->podium_bounds_valid) {
        double bounds[6] = {HUGE_VAL, HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        for (uint32_t p = 0; p < 3; ++p)
            if (!measure(inst[1 + 2 * p], 0.0, false, bounds) || !measure(inst[2 + 2 * p], bobs[p], true, bounds))
                return model_bounds_invalid(h);
        std::memcpy(b, bounds, sizeof bounds);
        h->podium_bounds_valid = 1;
    }

    orvane_render_view* v = &frame->views[0];
    *v = {};
    v->width = width;
    v->height = height;
    v->sky_argb = k_sky;
    const double basis[3][3] = {{1.0, 0.0, 0.0}, {0.0, -k_sin, k_cos}, {0.0, -k_cos, -k_sin}};
    std::memcpy(v->basis, basis, sizeof basis);
    const double f = 0.85 * height;
    v->focal_x = v->focal_y = f;
    v->centre_x = 0.5 * width;
    v->centre_y = 0.7 * height;
    v->near = 0.1;
    v->far = 4096.0;
    frame->view_count = 1;

    const double cx = (b[0] + b[3]) / 2, cy = (b[1] + b[4]) / 2, cz = (b[2] + b[5]) / 2, hx = (b[3] - b[0]) / 2;
    double d = 4.0;
    for (double y : {b[1], b[4]})
        for (double z : {b[2], b[5]}) {
            const double dy = y - cy, dz = z - cz;
            const double e = -(k_cos * dy + k_sin * dz);
            const double up = k_cos * dz - k_sin * dy;
            d = std::fmax(d, hx * f / (0.4 * width) - e + 0.5);
            d = std::fmax(d, std::fabs(up) * f / (0.18 * height) - e + 0.5);
        }
    const double eye[3] = {cx, cy + k_cos * d, cz + k_sin * d};
    for (double x : eye)
        if (!std::isfinite(x) || std::fabs(x) > 4096.0) {
            tova_message(h->error, sizeof h->error, "3D course=%u mode=GP ceremony camera bounds invalid", course);
            return 0;
        }
    std::memcpy(v->position, eye, sizeof eye);
    return 1;
}

}  // namespace host3d
