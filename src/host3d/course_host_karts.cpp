// Kart drawing of the 3D course host: the presented racer poses and chase cameras, and per kart
// its ground shadow or mirror copy, one driver instance per view, the seated kart model and the
// drift-spark and boost-flame billboards. Every appender checks the reserved instance budget
// first; nothing here allocates per frame (the shadow textures are built once per host).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/message.h"
#include "host3d/course_host_internal.h"
#include "host3d/course_host_light.h"

namespace host3d {

namespace {

constexpr double k_pi = 3.14159265358979323846;
constexpr uint32_t k_spark_tints[4] = {0xFFFFFFFFu, 0xFF70C8FFu, 0xFFFFB050u, 0xFFFF80F0u};
constexpr uint32_t k_star_glow[4] = {0xFFFFB0B0u, 0xFFFFFFB0u, 0xFFB0FFFFu, 0xFFFFB0FFu};
constexpr uint32_t k_ghost_tint = 0xFF80D8EFu;

// One kart to draw: the published racer with its presentation slot (the ghost uses slot 1).
struct kart_context {
    published_racer p;
    uint32_t slot;
};

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void cross(const double a[3], const double b[3], double out[3]) {
    const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    std::memcpy(out, c, sizeof c);
}
double normalise(double v[3]) {
    const double l = std::sqrt(dot(v, v));
    if (l > 0.0)
        for (int i = 0; i < 3; ++i) v[i] /= l;
    return l;
}

bool accelerated(const orvane_course_3d_host* h) { return h->gpu_renderer != nullptr || h->gles_renderer != nullptr; }

double kart_k(const orvane_course_3d_host* h) { return h->kart_scale > 0.0 ? h->kart_scale : 1.0; }

double body_height(const orvane_course_3d_host* h) {
    return (static_cast<double>(h->base_rules.body_radius) + static_cast<double>(h->base_rules.body_height)) / 65536.0;
}

const orvane_mesh_items* items_of(const orvane_course_3d_host* h, const kart_context& k) {
    return h->items_enabled ? k.p.items : nullptr;
}

const orvane_mesh_item_racer_status* status_of(const orvane_course_3d_host* h, const kart_context& k) {
    const orvane_mesh_items* items = items_of(h, k);
    if (items == nullptr || k.p.world_index >= items->status.racer_count) return nullptr;
    return &items->status.racers[k.p.world_index];
}

bool captured(const orvane_course_3d_host* h, const kart_context& k) {
    if (!h->driving || h->gp_podium || k.p.actors == nullptr || k.slot >= 8) return false;
    const uint32_t t = k.p.actors->captures[k.p.world_index].ticks;
    return t >= 1 && t <= 59;
}

uint32_t hidden_views(const orvane_course_3d_host* h, const kart_context& k) {
    if (captured(h, k)) return 15;
    return orvane_mesh_item_scene_kart_hidden_views(items_of(h, k), k.p.world_index, race_mode(h) ? h->local_count : 1);
}

int kart_unavailable(orvane_course_3d_host* h) {
    tova_message(h->error, sizeof h->error, "3D course=%u mode=%u: local race karts are not available in this build",
                 h->course.course_id, h->mode);
    return 0;
}

// The single-mode kart of a presentation slot: 0 the racer (or the replay), 1 the ghost.
kart_context single_kart(orvane_course_3d_host* h, uint32_t slot) {
    published_racer racers[2];
    const bool ghost = slot == 1 && h->ghost_active;
    trial_racers(h, ghost, racers);
    if (slot == 1 && !ghost) racers[1] = {&h->ghost_racer, &h->ghost_items, &h->ghost_actors, 0, 1};
    return {racers[slot == 1 ? 1 : 0], slot == 1 ? 1u : 0u};
}

// The eight built-in shadow levels: one quad, and a soft round texture per darkness level.
int prepare_shadows(orvane_course_3d_host* h) {
    if (h->shadows_ready) return 1;
    if (h->shadow_texels == nullptr) {
        h->shadow_texels = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * 8 * 64 * 64));
        if (h->shadow_texels == nullptr) {
            tova_message(h->error, sizeof h->error, "3D course=%u: out of memory for kart shadows", h->course.course_id);
            return 0;
        }
    }
    const double corners[4][4] = {{-1, -1, 0, 0}, {1, -1, 1, 0}, {1, 1, 1, 1}, {-1, 1, 0, 1}};
    for (int i = 0; i < 4; ++i)
        h->shadow_vertices[i] = {{corners[i][0], corners[i][1], 0.0}, {0, 0, 0}, corners[i][2], corners[i][3]};
    const uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(h->shadow_indices, idx, sizeof idx);
    h->shadow_run = {0, 6, 0};
    for (int level = 0; level < 8; ++level) {
        const double k = -0.0875 * (level + 1);
        uint32_t* px = h->shadow_texels + level * 64 * 64;
        for (int j = 0; j < 64; ++j)
            for (int i = 0; i < 64; ++i) {
                const double x = (i - 31.5) / 31.5, y = (j - 31.5) / 31.5, q = x * x + y * y, r = std::sqrt(q);
                const double d = r < 0.55 ? 0.0 : (r > 0.75 ? 1.0 : (r - 0.55) / 0.2);
                const double s = 1.0 - d * d * (3.0 - 2.0 * d);
                double w = 0.9 * s;
                if (q < 1.0) w += 0.5 * (1.0 - s) * (1.0 - q) * (1.0 - q);
                w *= k;
                const auto c = [](double v) { return static_cast<uint32_t>(std::lround(v * 255.0)) & 0xFFu; };
                px[j * 64 + i] = 0xFF000000u | c(1.0 + 1.04 * w) << 16 | c(1.0 + w) << 8 | c(1.0 + 0.94 * w);
            }
        orvane_render_material& m = h->shadow_materials[level];
        m = {};
        m.base_argb = 0xFFFFFFFFu;
        m.flags = 0x44;
        m.texture.pixels = reinterpret_cast<const uint8_t*>(px);
        m.texture.width = 64;
        m.texture.height = 64;
        orvane_render_mesh& mesh = h->shadow_meshes[level];
        mesh = {};
        mesh.vertices = h->shadow_vertices;
        mesh.indices = h->shadow_indices;
        mesh.materials = &m;
        mesh.runs = &h->shadow_run;
        mesh.vertex_count = 4;
        mesh.index_count = 6;
        mesh.material_count = 1;
        mesh.run_count = 1;
    }
    h->shadows_ready = 1;
    return 1;
}

bool animation_ready(const orvane_course_3d_host* h, uint32_t s) {
    return s <= 7 && !h->animation_failed && ((h->animation_valid >> s) & 1u);
}

void rotate_about(double v[3], const double axis[3], double angle) {
    // Rodrigues: v cos + (axis x v) sin + axis (axis . v)(1 - cos)
    double c[3];
    cross(axis, v, c);
    const double d = dot(axis, v), cs = std::cos(angle), sn = std::sin(angle);
    for (int i = 0; i < 3; ++i) v[i] = v[i] * cs + c[i] * sn + axis[i] * d * (1.0 - cs);
}

}  // namespace

void facing_camera(double axis[3], const orvane_render_view* view) {
    const double* f = view->basis[2];
    const double d = dot(axis, f);
    double rest[3] = {axis[0] - d * f[0], axis[1] - d * f[1], axis[2] - d * f[2]};
    if (dot(rest, rest) < 1e-6) return;
    normalise(rest);
    std::memcpy(axis, rest, sizeof rest);
}

namespace {

// The driver and kart instance of one racer for one view; 0 fails the frame.
int kart_instance(orvane_course_3d_host* h, orvane_render_instance* inst, const orvane_render_pose& pose_in,
                  uint32_t tint, const kart_context& k, const orvane_render_view* view, uint32_t pane,
                  const orvane_render_support& support) {
    const uint32_t r = k.p.world_index;
    const orvane_mesh_item_racer_status* st = status_of(h, k);
    double m = 1.0;
    if (st && st->shrink_left != 0 && st->star_left == 0) m = h->item_rules.rules[ORVANE_MESH_ITEM_SHRINK_SECOND_FACTOR] / 65536.0;
    const orvane_model_catalog_entry* entry = race_mode(h) ? h->driver_models[r] : h->player_model;
    const uint64_t model = race_mode(h) ? h->driver_model_index[r] : h->player_model_index;
    orvane_render_pose pose = pose_in;
    const bool held = h->driving && st != nullptr && st->spin_left != 0;

    orvane_render_kart_animation_frame snap{};
    bool active = false;
    if (h->driving) {
        const uint32_t s = k.slot;
        if (!animation_ready(h, s)) return 0;
        if (!orvane_render_kart_animation_snapshot(&snap, &h->animation_previous[s], &h->animation_current[s],
                                                   pose_fraction(h)))
            return 0;
        active = true;
        if (!held) {
            for (int i = 0; i < 3; ++i) pose.position[i] += snap.bob * pose.up[i];
            rotate_about(pose.up, pose.forward, snap.lean);
        }
        rotate_about(pose.forward, pose.up, snap.spin_angle);
    }
    for (int i = 0; i < 3; ++i) pose.position[i] += 0.003 * pose.up[i];
    // A spinning hit turns the kart over once while its timer runs down.
    const uint32_t spin_ticks = h->item_rules.rules[ORVANE_MESH_ITEM_SPIN_TICKS];
    if (h->items_enabled && !k.p.ghost && st && st->spin_left != 0 && spin_ticks != 0 && h->hazard_reactions[r] == 3) {
        const double a = (1.0 - static_cast<double>(st->spin_left) / spin_ticks) * 2.0 * k_pi;
        const double c = std::cos(a), s = std::sin(a);
        double f[3], u[3];
        for (int i = 0; i < 3; ++i) {
            f[i] = pose.forward[i] * c + pose.up[i] * s;
            u[i] = pose.up[i] * c - pose.forward[i] * s;
        }
        std::memcpy(pose.forward, f, sizeof f);
        std::memcpy(pose.up, u, sizeof u);
    }
    const double s0 = 0.72 * (h->kart_scale > 0.0 ? h->kart_scale : 1.0) * m;
    double scales[3] = {s0, s0, s0};
    if (active)
        for (int i = 0; i < 3; ++i) scales[i] *= snap.scale[i];

    if (entry != nullptr && model < h->model_count) {
        orvane_render_instance_identity(inst, &h->models[model].mesh);
        if (!orvane_render_model_transform_scaled(inst->transform, entry, &pose, scales, 0.0, 0.05)) return 0;
    } else {
        orvane_mesh_driver_art* art = r < ORVANE_COURSE_3D_HOST_RACERS ? h->driver_art[r] : nullptr;
        const orvane_render_mesh* frame = nullptr;
        orvane_mesh_driver_art_pose request{};
        if (art != nullptr) {
            if (active) {
                const double steer = std::fmax(-1.0, std::fmin(1.0, snap.steering / 65536.0));
                orvane_mesh_driver_art_set_wheel(art, snap.distance);
                orvane_mesh_driver_art_set_pose(art, std::asin(steer), 0.0);
            }
            uint32_t direction = 0;
            if (view != nullptr && orvane_mesh_driver_art_angle(&pose, view, &direction))
                request.direction = static_cast<uint8_t>(direction & 127);
            frame = orvane_mesh_driver_art_pose_view(art, request, 0);
        }
        if (frame == nullptr) {
            tova_message(h->error, sizeof h->error, "3D course=%u racer=%u source kart art unavailable",
                         h->course.course_id, r);
            return 0;
        }
        orvane_render_instance_identity(inst, frame);
        double up[3] = {pose.up[0], pose.up[1], pose.up[2]};
        if (view != nullptr) facing_camera(up, view);
        double g = 0.0;
        if (!orvane_mesh_driver_art_pose_ground_anchor(art, request, &g)) return 0;
        double side[3];
        cross(pose.forward, up, side);
        for (int i = 0; i < 3; ++i) {
            inst->transform[i][0] = side[i];
            inst->transform[i][1] = pose.forward[i];
            inst->transform[i][2] = up[i];
            inst->transform[i][3] = pose.position[i] - g * scales[2] * up[i];
        }
        inst->billboard = 2;
        std::memcpy(inst->billboard_scale, scales, sizeof scales);
    }
    inst->tint_argb = tint;
    if (st && st->star_left != 0) {
        const uint32_t counter = items_of(h, k) ? items_of(h, k)->tick : 0;
        inst->tint_argb = k_star_glow[(counter & 12) / 4];
    }
    uint32_t hidden = hidden_views(h, k);
    const bool own = h->driving && !held && !k.p.ghost && (race_mode(h) ? pane == r && r < h->local_count : r == 0);
    if (own && !captured(h, k)) hidden &= ~(1u << pane);
    inst->hidden_views = hidden;
    (void)support;
    return 1;
}

int append_fx(orvane_course_3d_host* h, orvane_render_frame* frame, orvane_render_instance* inst, size_t capacity,
              const kart_context& k, const orvane_render_support& support, double m) {
    const uint32_t s = k.slot;
    if (!animation_ready(h, s)) return 0;
    orvane_render_kart_animation_frame snap{};
    if (!orvane_render_kart_animation_snapshot(&snap, &h->animation_previous[s], &h->animation_current[s],
                                               pose_fraction(h)))
        return 0;
    const orvane_render_mesh* spark = orvane_mesh_kart_fx_art_frame(h->kart_fx_art, 0, snap.counter_a);
    const orvane_render_mesh* flame = orvane_mesh_kart_fx_art_frame(h->kart_fx_art, 1, snap.counter_b);
    const orvane_fx_set* rows = h->fx_set ? orvane_mesh_fx_set_rows(h->fx_set) : nullptr;
    if (accelerated(h) || (rows != nullptr && rows->emitter_count != 0)) {
        if (h->settings.drift_sparks) spark = nullptr;
        if (h->settings.boost_effects) flame = nullptr;
    }
    if (!snap.counter_a_active) spark = nullptr;
    if (!snap.counter_b_active) flame = nullptr;
    const size_t need = (spark ? 2 : 0) + (flame ? 1 : 0);
    if (frame->instance_count + need > capacity) return 0;
    const double b = h->base_rules.body_radius * m / 65536.0, D = kart_k(h) * m, h0 = snap.bob;
    const double* X0 = support.ground_pose.position;
    const double* F = support.ground_pose.forward;
    const double* N = support.ground_pose.up;
    double S[3];
    cross(N, F, S);
    const uint32_t hidden = hidden_views(h, k);
    const auto place = [&](const orvane_render_mesh* mesh, double f, double side, double up, const double sizes[3],
                           uint32_t tint) {
        orvane_render_instance* out = &inst[frame->instance_count++];
        orvane_render_instance_identity(out, mesh);
        for (int i = 0; i < 3; ++i) {
            out->transform[i][2] = N[i];
            out->transform[i][3] = X0[i] + f * b * F[i] + side * b * S[i] + up * N[i];
        }
        out->billboard = 2;
        std::memcpy(out->billboard_scale, sizes, 3 * sizeof(double));
        out->tint_argb = tint;
        out->hidden_views = hidden;
    };
    if (spark) {
        const double left[3] = {-0.55 * D, 0.55 * D, 0.55 * D}, right[3] = {0.55 * D, 0.55 * D, 0.55 * D};
        const uint32_t tint = k_spark_tints[snap.drift_level & 3];
        place(spark, -0.7, -0.8, h0 + 0.12 * D, left, tint);
        place(spark, -0.7, 0.8, h0 + 0.12 * D, right, tint);
    }
    if (flame) {
        const double sizes[3] = {0.55 * D, 0.55 * D, 0.55 * D};
        place(flame, -1.4, 0.0, h0 + 0.3 * D, sizes, 0xFFFFFFFFu);
    }
    return 1;
}

int budget_exceeded(orvane_course_3d_host* h, uint32_t r) {
    tova_message(h->error, sizeof h->error, "3D course=%u racer=%u kart instance budget exceeded", h->course.course_id,
                 r);
    return 0;
}

int append_kart(orvane_course_3d_host* h, orvane_render_frame* frame, orvane_render_instance* inst, size_t capacity,
                const orvane_render_pose& pose, uint32_t tint, const kart_context& k) {
    const uint32_t r = k.p.world_index;
    const bool model = (race_mode(h) ? h->driver_models[r] : h->player_model) != nullptr;
    const size_t V = frame->view_count;
    double m = 1.0;
    const orvane_mesh_item_racer_status* st = status_of(h, k);
    if (st != nullptr) {
        if (st->bullet_left != 0 && frame->instance_count < capacity && h->item_scene != nullptr &&
            orvane_mesh_item_scene_rider(h->item_scene, 0x1013, pose.position, h->selector_ticks,
                                         &inst[frame->instance_count], std::atan2(pose.forward[1], pose.forward[0]))) {
            ++frame->instance_count;
            return 1;
        }
        if (st->shrink_left != 0 && st->star_left == 0) m = h->item_rules.rules[ORVANE_MESH_ITEM_SHRINK_SECOND_FACTOR] / 65536.0;
    }
    orvane_mesh_kart_state kart = k.p.racer->run.kart;
    if (captured(h, k)) kart.grounded = 0;

    orvane_render_support support{};
    const uint32_t s = k.slot;
    bool ok;
    if (h->snapshot_valid && animation_ready(h, s)) {
        ok = orvane_render_support_interpolate(&support, &h->support_previous[s], &h->support_current[s],
                                               pose_fraction(h)) == 1;
    } else {
        const orvane_mesh* mesh = racer_mesh_at(h, k.p.racer, published_tick(h));
        ok = orvane_render_pose_support(&support, &pose, &kart, mesh, body_height(h) * m) == 1;
    }
    if (!ok) {
        tova_message(h->error, sizeof h->error, "3D course=%u racer=%u presentation support invalid",
                     h->course.course_id, r);
        return 0;
    }
    const double gap = support.height;
    const bool grounded = support.has_support != 0;
    const double K = kart_k(h);

    orvane_mesh_shadow fx_shadow{};
    const uint32_t kart_id = h->racer_karts[race_mode(h) ? r : 0];
    const uint32_t driver_id = race_mode(h) ? h->drivers[r] : h->driver;
    const bool from_set = h->fx_set && orvane_mesh_fx_set_shadow(h->fx_set, kart_id, driver_id, &fx_shadow) &&
                          fx_shadow.mesh != nullptr;
    const double Z = from_set ? K * fx_shadow.values[3] * m : 2.0;
    const uint32_t surface = kart.floor_surface < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(kart.floor_surface);
    const bool reflecting = surface < h->surface_count &&
                            h->surface_kart[surface * SURFACE_KART_WORDS + SURFACE_KART_REFLECT] != 0 && grounded &&
                            gap < 0.5;
    const orvane_course_3d_host_kart& attach = h->kart_attachments[r];
    bool shadow = !(Z <= gap) && grounded && !reflecting;
    if (!from_set && attach.attached && attach.kart_flag) shadow = false;

    const char* aid = std::getenv("TOVA_AID_MESH_GROUND");
    if (aid && std::strcmp(aid, "1") == 0) {
        const orvane_render_pose& g = support.ground_pose;
        std::printf("3D kart seating: course=%u racer=%u tick=%u art=%s foot=%.6f,%.6f,%.6f normal=%.6f,%.6f,%.6f "
                    "gap=%.6f grounded=%u shadow=%u\n",
                    h->course.course_id, r, h->selector_ticks, model ? "model" : "sprite", g.position[0],
                    g.position[1], g.position[2], g.up[0], g.up[1], g.up[2], gap, kart.grounded ? 1u : 0u,
                    shadow ? 1u : 0u);
    }
    const size_t N = !shadow ? 0 : (model ? 1 : V);
    if (frame->instance_count + V + N > capacity) return budget_exceeded(h, r);
    const uint32_t hidden = hidden_views(h, k);
    if (N != 0 && !prepare_shadows(h)) return 0;
    const double q = gap < 0.0 ? 0.0 : gap / Z;
    const double Kp = K * m;
    const double z = from_set ? (fx_shadow.flag ? Kp : Kp * (1.0 - q)) : Kp * (1.0 - 0.3 * q);
    const orvane_render_pose& ground = support.ground_pose;
    for (size_t i = 0; i < N; ++i) {
        double X[3];
        for (int a = 0; a < 3; ++a) X[a] = ground.position[a] + 0.02 * ground.up[a];
        if (!model) {
            double d[3];
            for (int a = 0; a < 3; ++a) d[a] = X[a] - frame->views[i].position[a];
            const double dn = dot(d, ground.up);
            for (int a = 0; a < 3; ++a) d[a] -= dn * ground.up[a];
            const double len = normalise(d);
            if (len > 1e-6) {
                const double push = from_set ? 0.3 * len * z : 0.2 * (1.0 - q) * z;
                for (int a = 0; a < 3; ++a) X[a] += d[a] * push;
            }
        }
        if (from_set)
            for (int a = 0; a < 3; ++a) X[a] += fx_shadow.values[2] * z * ground.forward[a];
        orvane_render_instance* out = &inst[frame->instance_count++];
        const int level = static_cast<int>(7.0 * (1.0 - q));
        orvane_render_instance_identity(out, from_set ? fx_shadow.mesh : &h->shadow_meshes[level < 0 ? 0 : level]);
        orvane_render_pose at = ground;
        std::memcpy(at.position, X, sizeof X);
        if (!orvane_render_pose_actor(&at, out->transform, 0.0)) return 0;
        const double wx = from_set ? fx_shadow.values[0] * z : 0.74 * z, wy = from_set ? fx_shadow.values[1] * z : 0.6 * z;
        for (int a = 0; a < 3; ++a) {
            out->transform[a][0] *= wx;
            out->transform[a][1] *= wy;
        }
        out->hidden_views = hidden | (model ? 0u : (15u & ~(1u << i)));
    }
    if ((reflecting || attach.attached) && frame->instance_count + V > capacity) return budget_exceeded(h, r);
    for (size_t i = 0; i < V; ++i) {
        if (frame->instance_count >= capacity) return budget_exceeded(h, r);
        orvane_render_instance* out = &inst[frame->instance_count];
        if (!kart_instance(h, out, pose, tint, k, &frame->views[i], static_cast<uint32_t>(i), support)) return 0;
        if (surface < h->surface_count) light_kart_instance(h, surface, out);
        out->hidden_views |= 15u & ~(1u << i);
        ++frame->instance_count;
        if (attach.attached && attach.kart_model < h->model_count) {
            if (frame->instance_count >= capacity) return budget_exceeded(h, r);
            orvane_render_instance* kart_copy = &inst[frame->instance_count++];
            *kart_copy = *out;
            kart_copy->mesh = &h->models[attach.kart_model].mesh;
            for (int row = 0; row < 3; ++row)
                kart_copy->transform[row][3] -= kart_copy->transform[row][0] * attach.seat[0] +
                                                kart_copy->transform[row][1] * attach.seat[1] +
                                                kart_copy->transform[row][2] * attach.seat[2];
        } else if (reflecting) {
            if (frame->instance_count >= capacity) return budget_exceeded(h, r);
            orvane_render_instance* mirror = &inst[frame->instance_count++];
            *mirror = *out;
            const double* n = ground.up;
            const double* f = ground.position;
            for (int c = 0; c < 3; ++c) {
                const double col[3] = {mirror->transform[0][c], mirror->transform[1][c], mirror->transform[2][c]};
                const double d = dot(n, col);
                for (int a = 0; a < 3; ++a) mirror->transform[a][c] = col[a] - 2.0 * d * n[a];
            }
            const double t[3] = {mirror->transform[0][3] - f[0], mirror->transform[1][3] - f[1],
                                 mirror->transform[2][3] - f[2]};
            const double d = dot(n, t);
            for (int a = 0; a < 3; ++a) mirror->transform[a][3] -= 2.0 * d * n[a];
            mirror->tint_argb = (mirror->tint_argb & 0x00FFFFFFu) | ((mirror->tint_argb >> 25) << 24);
        }
    }
    // No effects while the kart spins, is crushed, struck or captured.
    if (st && st->spin_left != 0) return 1;
    if (captured(h, k)) return 1;
    return append_fx(h, frame, inst, capacity, k, support, m);
}

}  // namespace

int podium_kart_instance(orvane_course_3d_host* h, orvane_render_instance* inst, const orvane_render_pose& pose,
                         uint32_t racer) {
    const kart_context k{{nullptr, nullptr, nullptr, racer, 0}, racer};
    return kart_instance(h, inst, pose, 0xFFFFFFFFu, k, nullptr, 0, orvane_render_support{});
}

int presented_pose(orvane_course_3d_host* h, uint32_t slot, orvane_render_pose* out) {
    if (race_mode(h)) return kart_unavailable(h);
    if (slot > 1) return 0;
    const kart_context k = single_kart(h, slot);
    if (!h->snapshot_valid || (slot == 1 && !h->snapshot_ghost))
        return orvane_render_pose_from_kart(out, &k.p.racer->run.kart);
    if (!animation_ready(h, slot)) return orvane_render_pose_from_kart(out, &k.p.racer->run.kart);
    return orvane_render_pose_interpolate(out, &h->animation_previous[slot].pose, &h->animation_current[slot].pose,
                                          pose_fraction(h));
}

int presented_chase(orvane_course_3d_host* h, uint32_t racer, orvane_render_view* view) {
    if (h->chase_failed || racer >= 4 || !((h->chase_valid >> racer) & 1u)) return 0;
    orvane_render_chase_view snap{};
    if (!orvane_render_chase_snapshot(&snap, &h->chase_previous[racer], &h->chase_current[racer], pose_fraction(h))) {
        tova_message(h->error, sizeof h->error, "3D course=%u mode=%u racer=%u: chase snapshot invalid",
                     h->course.course_id, h->mode, racer);
        return 0;
    }
    std::memcpy(view->position, snap.eye, sizeof snap.eye);
    std::memcpy(view->basis[0], snap.right, sizeof snap.right);
    std::memcpy(view->basis[1], snap.up, sizeof snap.up);
    std::memcpy(view->basis[2], snap.forward, sizeof snap.forward);
    view->focal_x *= snap.focal;
    view->focal_y *= snap.focal;
    const char* aid = std::getenv("TOVA_AID_MESH_CAMERA");
    if (aid && std::strcmp(aid, "1") == 0) {
        uint32_t tick = 0, grounded = 0, boosting = 0;
        if (!race_mode(h) && racer == 0) {
            const kart_context k = single_kart(h, 0);
            const orvane_mesh_item_racer_status* st = status_of(h, k);
            tick = k.p.racer->run.tick;
            grounded = k.p.racer->run.kart.grounded ? 1 : 0;
            boosting = orvane_mesh_kart_boosting(&k.p.racer->run.kart) || (st && (st->boost_left || st->star_left));
        }
        std::printf("3D chase camera: course=%u racer=%u tick=%u camera_tick=%u draw=%u eye=%.9f,%.9f,%.9f "
                    "target=%.9f,%.9f,%.9f right_z=%.9f focal=%.9f swing=%.9f grounded=%u boosting=%u\n",
                    h->course.course_id, racer, tick, h->chase_current[racer].tick, h->selector_ticks, snap.eye[0],
                    snap.eye[1], snap.eye[2], snap.target[0], snap.target[1], snap.target[2], snap.right[2],
                    snap.focal, snap.swing, grounded, boosting);
    }
    return 1;
}

int append_karts(orvane_course_3d_host* h, orvane_render_frame* frame, orvane_render_instance* inst, size_t capacity) {
    if (h->gp_podium) return 1;
    if (race_mode(h)) return h->racer_count == 0 ? 1 : kart_unavailable(h);
    orvane_render_pose pose{};
    if (!presented_pose(h, 0, &pose)) return 0;
    if (!append_kart(h, frame, inst, capacity, pose, 0xFFFFFFFFu, single_kart(h, 0))) return 0;
    if (h->ghost_active && !h->replay_active) {
        if (!presented_pose(h, 1, &pose)) return 0;
        if (!append_kart(h, frame, inst, capacity, pose, k_ghost_tint, single_kart(h, 1))) return 0;
    }
    return 1;
}

}  // namespace host3d
