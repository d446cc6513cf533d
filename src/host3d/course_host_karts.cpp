// Kart drawing of the 3D course host: the presented racer poses and chase cameras, and per kart
// its ground shadow or mirror copy, one driver instance per view, the seated kart model, the
// drift-spark and boost-flame billboards and, in Battle, the balloons. Every appender checks the
// reserved instance budget first; nothing here allocates per frame (the shadow textures are built
// once per host).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/message.h"
#include "host3d/course_host_internal.h"
#include "host3d/course_host_light.h"

namespace host3d {

namespace {

// ARGB spark colours by drift tier. append_fx masks the tier with 3, so a tier of 4 wraps to the
// first entry, plain white, which leaves the art's own colours.
constexpr uint32_t k_spark_tints[4] = {0xFFFFFFFFu, 0xFF70C8FFu, 0xFFFFB050u, 0xFFFF80F0u};
// Radians away from straight behind the kart: the first balloon trails dead centre, the other two
// sit 33.75 degrees to either side. append_balloons refuses more balloons than this table has
// entries.
constexpr double k_balloon_angles[3] = {0.0, 0.5890486225480862, -0.5890486225480862};
// Bob offsets of an eighth of a turn, none and a quarter turn, so the balloons of one kart rise
// and fall out of step.
constexpr double k_balloon_phases[3] = {0.7853981633974483, 0.0, 1.5707963267948966};
constexpr uint32_t k_ghost_tint = 0xFF80D8EFu;

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// The result is built in a local first, so out may be the same array as a or b.
void cross(const double a[3], const double b[3], double out[3]) {
    const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    std::memcpy(out, c, sizeof c);
}
// Returns the length from before scaling. A zero vector is left as it is, which lets callers test
// the length instead of dividing by zero.
double normalise(double v[3]) {
    const double l = std::sqrt(dot(v, v));
    if (l > 0.0)
        for (int i = 0; i < 3; ++i) v[i] /= l;
    return l;
}

bool accelerated(const orvane_course_3d_host* h) { return h->gpu_renderer != nullptr || h->gles_renderer != nullptr; }

// Falls back to 1.0 when no positive scale is set, so sizes derived from it never collapse to zero
// or flip sign.
double kart_k(const orvane_course_3d_host* h) { return h->kart_scale > 0.0 ? h->kart_scale : 1.0; }

// Both rule values are 16.16 fixed point, so a sum of 65536 means one world unit.
double body_height(const orvane_course_3d_host* h) {
    return (static_cast<double>(h->base_rules.body_radius) + static_cast<double>(h->base_rules.body_height)) / 65536.0;
}

// The course collision the kart drives on, posed at the current simulation tick.
const orvane_mesh* kart_mesh_at(orvane_course_3d_host* h, const kart_world& k) {
    // In a race the racer view is a temporary built from the race state. Elsewhere the ghost is
    // tested before the replay, so a ghost kart keeps its own collision even while a replay is
    // active.
    if (race_mode(h)) {
        const orvane_mesh_racer view = orvane_mesh_race_view(h->race, k.index);
        return racer_mesh_at(h, &view, published_tick(h));
    }
    const orvane_mesh_racer* racer = k.ghost ? &h->ghost_racer : h->replay_active ? &h->replay_racer
                                                                                  : &h->trial_racer;
    return racer_mesh_at(h, racer, published_tick(h));
}

// The eight built-in shadow levels: one quad, and a soft round texture per darkness level.
int prepare_shadows(orvane_course_3d_host* h) {
    // Later calls return at once. On allocation failure the ready flag stays clear and h->error is
    // set, so a following frame tries again.
    if (h->shadows_ready) return 1;
    if (h->shadow_texels == nullptr) {
        h->shadow_texels = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * 8 * 64 * 64));
        if (h->shadow_texels == nullptr) {
            tova_message(h->error, sizeof h->error, "3D course=%u: out of memory for kart shadows", h->course.course_id);
            return 0;
        }
    }
    // Each row is x, y, u, v. The quad spans -1 to 1 in its own plane, so the scale append_kart
    // puts on an axis is the half extent of the shadow on that axis.
    const double corners[4][4] = {{-1, -1, 0, 0}, {1, -1, 1, 0}, {1, 1, 1, 1}, {-1, 1, 0, 1}};
    for (int i = 0; i < 4; ++i)
        h->shadow_vertices[i] = {{corners[i][0], corners[i][1], 0.0}, {0, 0, 0}, corners[i][2], corners[i][3]};
    const uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(h->shadow_indices, idx, sizeof idx);
    h->shadow_run = {0, 6, 0};
    for (int level = 0; level < 8; ++level) {
        // Darkness grows in even steps, from -0.0875 at level 0 to -0.7 at level 7. It is negative
        // because it is added to white below.
        const double k = -0.0875 * (level + 1);
        uint32_t* px = h->shadow_texels + level * 64 * 64;
        for (int j = 0; j < 64; ++j)
            for (int i = 0; i < 64; ++i) {
                // 31.5 is the middle of 64 texels, so i = 0 gives x = -1 and i = 63 gives x = 1.
                // Texels in the corners therefore lie beyond radius 1.
                const double x = (i - 31.5) / 31.5, y = (j - 31.5) / 31.5, q = x * x + y * y, r = std::sqrt(q);
                // d runs from 0 at radius 0.55 to 1 at 0.75, and the smoothstep below turns it
                // into a weight s that is 1 in the core and 0 outside, with no visible ring at
                // either end.
                const double d = r < 0.55 ? 0.0 : (r > 0.75 ? 1.0 : (r - 0.55) / 0.2);
                const double s = 1.0 - d * d * (3.0 - 2.0 * d);
                double w = 0.9 * s;
                // Outside the core a faint halo takes over and fades to nothing at radius 1. At
                // radius 0.75 it is 0.5 * 0.4375 * 0.4375, about 0.096. Past radius 1 the weight
                // is 0 and the texel is pure white.
                if (q < 1.0) w += 0.5 * (1.0 - s) * (1.0 - q) * (1.0 - q);
                w *= k;
                const auto c = [](double v) { return static_cast<uint32_t>(std::lround(v * 255.0)) & 0xFFu; };
                // The weight never exceeds 0.9 in size, so channels stay within 0 to 255 without
                // clamping. The centre of level 7 has w = -0.63, giving red 88, green 94 and blue
                // 104, a slightly bluish dark.
                px[j * 64 + i] = 0xFF000000u | c(1.0 + 1.04 * w) << 16 | c(1.0 + w) << 8 | c(1.0 + 0.94 * w);
            }
        orvane_render_material& m = h->shadow_materials[level];
        m = {};
        m.base_argb = 0xFFFFFFFFu;
        m.flags = 0x44;
        m.texture.pixels = reinterpret_cast<const uint8_t*>(px);
        m.texture.width = 64;
        m.texture.height = 64;
        // All eight meshes share one quad and one run and differ only in material. They hold
        // pointers into storage reached through the host, including the run record inside it, so
        // the host must not be moved once this has run.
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

// The range test comes first so that the shift by s stays within the eight slots that can be
// marked valid.
bool animation_ready(const orvane_course_3d_host* h, uint32_t s) {
    return s <= 7 && !h->animation_failed && ((h->animation_valid >> s) & 1u);
}

// Only the exact value "1" switches an aid on; an unset variable or any other text leaves it off.
bool aid_on(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && std::strcmp(v, "1") == 0;
}

int append_fx(orvane_course_3d_host* h, orvane_render_frame* frame, orvane_render_instance* inst, size_t capacity,
              const kart_world& k, const orvane_render_support& support, double m) {
    const uint32_t s = k.slot;
    if (!animation_ready(h, s)) return 0;
    orvane_render_kart_animation_frame snap{};
    if (!orvane_render_kart_animation_snapshot(&snap, &h->animation_previous[s], &h->animation_current[s],
                                               pose_fraction(h)))
        return 0;
    const orvane_render_mesh* spark = orvane_mesh_kart_fx_art_frame(h->kart_fx_art, 0, snap.counter_a);
    const orvane_render_mesh* flame = orvane_mesh_kart_fx_art_frame(h->kart_fx_art, 1, snap.counter_b);
    const orvane_fx_set* rows = h->fx_set ? orvane_mesh_fx_set_rows(h->fx_set) : nullptr;
    // With a GPU renderer, or with an effect set that has emitters, each billboard type is dropped
    // when its own setting is on. Otherwise the billboards are used whatever the settings say.
    if (accelerated(h) || (rows != nullptr && rows->emitter_count != 0)) {
        if (h->settings.drift_sparks) spark = nullptr;
        if (h->settings.boost_effects) flame = nullptr;
    }
    if (!snap.counter_a_active) spark = nullptr;
    if (!snap.counter_b_active) flame = nullptr;
    // The full need is reserved here because place takes instances without checking. Both effects
    // together need 3.
    const size_t need = (spark ? 2 : 0) + (flame ? 1 : 0);
    if (frame->instance_count + need > capacity) return 0;
    // b is the body radius and D the kart scale, both shrunk by m. Offsets along the ground are
    // measured in b, while heights and billboard sizes are measured in D.
    const double b = h->base_rules.body_radius * m / 65536.0, D = kart_k(h) * m, h0 = snap.bob;
    // With ground below, the effects follow the ground pose, so they stay at road level and tilt
    // with the slope. Without it they hang from the kart's own pose.
    const orvane_render_pose& foot = support.has_support ? support.ground_pose : support.pose;
    const double* X0 = foot.position;
    const double* F = foot.forward;
    const double* N = foot.up;
    double S[3];
    cross(N, F, S);
    const uint32_t hidden = orvane_mesh_item_scene_kart_hidden_views(k.items, k.index, race_mode(h) ? h->local_count : 1);
    // f and side are multiples of the body radius along the forward and sideways axes, while up is
    // already in world units. Starting from identity, only the third column, set to the up axis,
    // and the position are overwritten.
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
        // The two sparks share one art frame; the negative first size mirrors one of them so they
        // fan out symmetrically.
        const double left[3] = {-0.55 * D, 0.55 * D, 0.55 * D}, right[3] = {0.55 * D, 0.55 * D, 0.55 * D};
        const uint32_t tint = k_spark_tints[snap.drift_level & 3];
        place(spark, -0.7, -0.8, h0 + 0.12 * D, left, tint);
        place(spark, -0.7, 0.8, h0 + 0.12 * D, right, tint);
    }
    if (flame) {
        const double sizes[3] = {0.55 * D, 0.55 * D, 0.55 * D};
        // Negative f is behind the kart, so the flame sits 1.4 radii back on the centre line,
        // twice as far back as the sparks.
        place(flame, -1.4, 0.0, h0 + 0.3 * D, sizes, 0xFFFFFFFFu);
    }
    if (aid_on("TOVA_AID_MESH_ANIMATION"))
        std::printf("3D kart FX: course=%u racer=%u tick=%u draw=%u sparks=%u flames=%u tier=%u owner=%u\n",
                    h->course.course_id, k.index, h->animation_current[s].tick, h->selector_ticks, spark ? 2u : 0u,
                    flame ? 1u : 0u, static_cast<uint32_t>(snap.drift_level), s);
    return 1;
}

// Always returns 0, so callers can report the error and fail the frame in one statement.
int budget_exceeded(orvane_course_3d_host* h, uint32_t r) {
    tova_message(h->error, sizeof h->error, "3D course=%u racer=%u kart instance budget exceeded", h->course.course_id,
                 r);
    return 0;
}

// One kart: its shadow or mirror copy, one instance per view (with the seated kart model), then
// its effect billboards. 0 fails the frame.
int append_kart(orvane_course_3d_host* h, orvane_render_frame* frame, orvane_render_instance* inst, size_t capacity,
                const orvane_render_pose& pose, uint32_t tint, const kart_world& k) {
    const uint32_t r = k.index;
    const bool race = race_mode(h);
    // A seated model needs one shadow valid for all views; without one, the shadow is placed
    // separately for each view. A kart in its revenge state counts as having no model.
    const bool model =
        (race ? (r < ORVANE_COURSE_3D_HOST_RACERS ? h->driver_models[r] : nullptr) : h->player_model) != nullptr &&
        !kart_revenge(h, k);
    const size_t V = frame->view_count;
    double m = 1.0;
    const orvane_mesh_item_racer_status* st = kart_status(k);
    if (st != nullptr) {
        // A successful rider replaces the kart entirely: one instance, with no shadow, mirror copy
        // or effects. When the budget is full or the rider call gives 0, the count is untouched
        // and the normal kart is drawn.
        if (st->bullet_left != 0 && frame->instance_count < capacity && h->item_scene != nullptr &&
            orvane_mesh_item_scene_rider(h->item_scene, ORVANE_GP_ITEM_RAMSHOT, pose.position, h->selector_ticks,
                                         &inst[frame->instance_count], std::atan2(pose.forward[1], pose.forward[0]))) {
            ++frame->instance_count;
            return 1;
        }
        // The rule is 16.16 fixed point, so 32768 would draw the kart at half size. An active star
        // overrides the shrink.
        if (st->shrink_left != 0 && st->star_left == 0) m = h->item_rules.rules[ORVANE_MESH_ITEM_SHRINK_SECOND_FACTOR] / 65536.0;
    }
    if (k.run == nullptr) return 0;
    // A copy, so that clearing the grounded flag of a captured kart affects only drawing and not
    // the simulation.
    orvane_mesh_kart_state kart = k.run->kart;
    const bool captured = kart_captured(h, k);
    if (captured) kart.grounded = 0;

    orvane_render_support support{};
    const uint32_t s = k.slot;
    bool ok;
    // Support is blended between the two stored ticks with the same fraction as the pose, so kart
    // and shadow move together. Without valid snapshots it is computed from the collision mesh at
    // the presented pose, with the body height shrunk to match.
    if (h->snapshot_valid && animation_ready(h, s)) {
        ok = orvane_render_support_interpolate(&support, &h->support_previous[s], &h->support_current[s],
                                               pose_fraction(h)) == 1;
    } else {
        const orvane_mesh* mesh = kart_mesh_at(h, k);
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
    const uint32_t kart_id = h->racer_karts[race && r < ORVANE_COURSE_3D_HOST_RACERS ? r : 0];
    const uint32_t driver_id = race && r < ORVANE_COURSE_3D_HOST_RACERS ? h->drivers[r] : h->driver;
    const bool from_set = h->fx_set && orvane_mesh_fx_set_shadow(h->fx_set, kart_id, driver_id, &fx_shadow) &&
                          fx_shadow.mesh != nullptr;
    // Z is the height at which the shadow disappears: fixed at 2.0 for the built-in shadow, scaled
    // with the kart for one from the effect set.
    const double Z = from_set ? K * fx_shadow.values[3] * m : 2.0;
    // A negative surface becomes the largest unsigned value, so it fails the surface_count tests
    // here and before the lighting call instead of indexing a table.
    const uint32_t surface = kart.floor_surface < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(kart.floor_surface);
    // The surface test must stay first because it guards the table lookup. A mirror copy needs a
    // reflective surface, support below and a gap under 0.5, and it takes the place of the shadow.
    const bool reflecting = surface < h->surface_count &&
                            h->surface_kart[surface * SURFACE_KART_WORDS + SURFACE_KART_REFLECT] != 0 && grounded &&
                            gap < 0.5;
    const orvane_course_3d_host_kart& attach = h->kart_attachments[r < ORVANE_COURSE_3D_HOST_RACERS ? r : 0];
    bool shadow = !(Z <= gap) && grounded && !reflecting;
    if (!from_set && attach.attached && attach.kart_flag) shadow = false;

    if (aid_on("TOVA_AID_MESH_GROUND")) {
        const orvane_render_pose& g = support.ground_pose;
        std::printf("3D kart seating: course=%u racer=%u tick=%u art=%s foot=%.6f,%.6f,%.6f normal=%.6f,%.6f,%.6f "
                    "gap=%.6f grounded=%u shadow=%u\n",
                    h->course.course_id, r, h->selector_ticks, model ? "model" : "sprite", g.position[0],
                    g.position[1], g.position[2], g.up[0], g.up[1], g.up[2], gap, kart.grounded ? 1u : 0u,
                    shadow ? 1u : 0u);
    }
    const size_t N = !shadow ? 0 : (model ? 1 : V);
    // Shadows and one kart per view are reserved together. With four views a seated model needs 5
    // instances and a sprite 8. Attached kart meshes and mirror copies are checked separately
    // below.
    if (frame->instance_count + V + N > capacity) return budget_exceeded(h, r);
    const uint32_t hidden = kart_hidden_views(h, k);
    if (N != 0 && !prepare_shadows(h)) return 0;
    // q is 0 on the ground and approaches 1 at the cut-off height. A shadow is drawn only when Z
    // is above the gap, so Z is positive whenever this division feeds one. A gap of 0.5 with Z = 2
    // gives 0.25.
    const double q = gap < 0.0 ? 0.0 : gap / Z;
    const double Kp = K * m;
    // Built-in shadows lose at most 30 percent of their size with height, so q = 0.25 leaves 0.925
    // of Kp. Shadows from the set either keep their size, when flagged, or shrink all the way to
    // nothing.
    const double z = from_set ? (fx_shadow.flag ? Kp : Kp * (1.0 - q)) : Kp * (1.0 - 0.3 * q);
    const orvane_render_pose& ground = support.ground_pose;
    for (size_t i = 0; i < N; ++i) {
        double X[3];
        // The small lift along the normal keeps the quad from sharing a plane with the road and
        // flickering through it.
        for (int a = 0; a < 3; ++a) X[a] = ground.position[a] + 0.02 * ground.up[a];
        // A sprite's shadow is pushed away from the camera. Removing the normal part of the view
        // direction keeps the push within the ground plane, so the shadow does not sink or float
        // on slopes.
        if (!model) {
            double d[3];
            for (int a = 0; a < 3; ++a) d[a] = X[a] - frame->views[i].position[a];
            const double dn = dot(d, ground.up);
            for (int a = 0; a < 3; ++a) d[a] -= dn * ground.up[a];
            const double len = normalise(d);
            // A camera straight above leaves almost no direction along the ground, so the push is
            // skipped.
            if (len > 1e-6) {
                const double push = from_set ? 0.3 * len * z : 0.2 * (1.0 - q) * z;
                for (int a = 0; a < 3; ++a) X[a] += d[a] * push;
            }
        }
        if (from_set)
            for (int a = 0; a < 3; ++a) X[a] += fx_shadow.values[2] * z * ground.forward[a];
        orvane_render_instance* out = &inst[frame->instance_count++];
        // Higher karts get a lighter texture: q = 0 selects level 7, the darkest, and q = 0.25
        // gives 5.25, truncated to 5.
        const int level = static_cast<int>(7.0 * (1.0 - q));
        orvane_render_instance_identity(out, from_set ? fx_shadow.mesh : &h->shadow_meshes[level < 0 ? 0 : level]);
        orvane_render_pose at = ground;
        std::memcpy(at.position, X, sizeof X);
        if (!orvane_render_pose_actor(&at, out->transform, 0.0)) return 0;
        const double wx = from_set ? fx_shadow.values[0] * z : 0.74 * z, wy = from_set ? fx_shadow.values[1] * z : 0.6 * z;
        // Only the two axes in the quad's plane are scaled; the third stays along the normal.
        for (int a = 0; a < 3; ++a) {
            out->transform[a][0] *= wx;
            out->transform[a][1] *= wy;
        }
        // Views are four bits, and a set bit hides the instance. The sprite shadow of view 1 adds
        // mask 13, leaving it visible in that view alone, while a model's shadow is shared by all
        // views not already hidden.
        out->hidden_views = hidden | (model ? 0u : (15u & ~(1u << i)));
    }
    // Each view may add a second instance, either an attached kart mesh or a mirror copy, so the
    // remaining need doubles.
    if ((reflecting || attach.attached) && frame->instance_count + 2 * V > capacity) return budget_exceeded(h, r);
    for (size_t i = 0; i < V; ++i) {
        if (frame->instance_count >= capacity) return budget_exceeded(h, r);
        orvane_render_instance* out = &inst[frame->instance_count];
        const orvane_render_mesh* posed_kart = nullptr;
        // The slot is filled before the count goes up, so a failed call leaves no half-built
        // instance in the frame.
        if (!kart_instance_of(h, out, &pose, tint, k, &frame->views[i], static_cast<uint32_t>(i), &support,
                              &posed_kart))
            return 0;
        if (surface < h->surface_count) light_kart_instance(h, surface, out);
        // The mask is added, not assigned, so views hidden by the calls above stay hidden. The
        // copies below are taken after this line and inherit the mask and the lighting.
        out->hidden_views |= 15u & ~(1u << i);
        ++frame->instance_count;
        if (attach.attached && (posed_kart != nullptr || attach.kart_model < h->model_count)) {
            if (frame->instance_count >= capacity) return budget_exceeded(h, r);
            orvane_render_instance* kart_copy = &inst[frame->instance_count++];
            *kart_copy = *out;
            // The animated kart mesh is preferred over the static model. The loop below then moves
            // the copy back by the rotated and scaled seat offset, so the kart's seat point lands
            // exactly on the origin of the instance it was copied from.
            kart_copy->mesh = posed_kart != nullptr ? posed_kart : &h->models[attach.kart_model].mesh;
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
            // Each axis is reflected through the ground plane by removing twice its part along the
            // normal, which must have unit length. This also reverses the handedness of the
            // transform.
            for (int c = 0; c < 3; ++c) {
                const double col[3] = {mirror->transform[0][c], mirror->transform[1][c], mirror->transform[2][c]};
                const double d = dot(n, col);
                for (int a = 0; a < 3; ++a) mirror->transform[a][c] = col[a] - 2.0 * d * n[a];
            }
            // The position is reflected relative to a point on the ground, so an origin 0.5 above
            // the plane ends up 0.5 below it.
            const double t[3] = {mirror->transform[0][3] - f[0], mirror->transform[1][3] - f[1],
                                 mirror->transform[2][3] - f[2]};
            const double d = dot(n, t);
            for (int a = 0; a < 3; ++a) mirror->transform[a][3] -= 2.0 * d * n[a];
            // Halves the alpha and keeps the colour: 0xFF becomes 0x7F, so the reflection is
            // fainter than the kart.
            mirror->tint_argb = (mirror->tint_argb & 0x00FFFFFFu) | ((mirror->tint_argb >> 25) << 24);
        }
    }
    // No effects while the kart spins, is crushed, struck or captured, or drives on as the bomb.
    if (st && st->spin_left != 0) return 1;
    // The index test bounds the per-racer crush and hit arrays; karts without course actors skip
    // these checks.
    if (k.actors != nullptr && r < 8) {
        const orvane_mesh_course_crush_state& c = k.actors->crush[r];
        const orvane_mesh_course_strong_hit& sh = k.actors->strong_hits[r];
        if (c.timer != 0 || c.affine.affine_mode != 0 || sh.requested || sh.spinning || captured) return 1;
    }
    if (kart_revenge(h, k)) return 1;
    return append_fx(h, frame, inst, capacity, k, support, m);
}

// Battle: the racer's balloons above its kart, one billboard per balloon and view.
int append_balloons(orvane_course_3d_host* h, orvane_render_frame* frame, orvane_render_instance* inst,
                    size_t capacity, const orvane_render_pose& pose, const kart_world& k) {
    // Racers outside the battle table count as having no balloons, which is a success and not an
    // error.
    const uint32_t r = k.index;
    const uint32_t n = r < ORVANE_MESH_BATTLE_RACERS ? h->race.battle.balloons[r] : 0;
    if (n == 0) return 1;
    const orvane_render_mesh* art = orvane_mesh_battle_art_balloon(h->battle_art);
    const size_t V = frame->view_count;
    // More than three balloons would run past the angle and phase tables. The whole batch is
    // reserved here, so three balloons in four views need 12 free instances and the loops need no
    // check.
    if (art == nullptr || n > 3 || frame->instance_count + n * V > capacity) return 0;
    // A captured kart still appends its balloons but hides them in all four views.
    const uint32_t hidden = kart_captured(h, k) ? 15u
                                                : orvane_mesh_item_scene_kart_hidden_views(
                                                      h->race.items_enabled ? &h->race.worlds.items : nullptr, r,
                                                      h->local_count);
    const uint32_t ticks = k.run ? k.run->run_ticks : 0;
    // Time runs one tick behind the simulation plus the fraction within the tick, so the bobbing
    // stays smooth between ticks. The clamp holds it at 0 when no tick has run yet.
    const double t = std::max(0.0, (static_cast<double>(ticks) - 1.0) + presentation_fraction(h) / 65536.0);
    const double K = kart_k(h);
    const double* P = pose.position;
    const double* F = pose.forward;
    const double* U = pose.up;
    double S[3];
    // The operands are in the opposite order from append_fx, so this sideways axis points to the
    // other side of the kart.
    cross(F, U, S);
    const double lower = body_height(h);
    for (uint32_t i = 0; i < n; ++i) {
        const double a = k_balloon_angles[i];
        // The step is a full turn divided by 128, so one bob takes 128 ticks, and the height
        // swings between 1.7 and 2.3 before scaling.
        const double rise = 2.0 + 0.3 * std::sin(t * 0.04908738521234052 + k_balloon_phases[i]);
        double X[3];
        // Starts from the pose lowered by the body height, then goes 1.2 out, mostly backwards,
        // and up by rise, both times the kart scale. At angle 0 the sideways part vanishes and the
        // balloon is directly behind.
        for (int c = 0; c < 3; ++c)
            X[c] = P[c] - lower * U[c] + K * (1.2 * (std::sin(a) * S[c] - std::cos(a) * F[c]) + rise * U[c]);
        for (size_t v = 0; v < V; ++v) {
            orvane_render_instance* out = &inst[frame->instance_count++];
            orvane_render_instance_identity(out, art);
            for (int c = 0; c < 3; ++c) out->transform[c][3] = X[c];
            out->billboard = 1;
            out->billboard_scale[0] = out->billboard_scale[1] = out->billboard_scale[2] = K;
            out->hidden_views = hidden | (15u & ~(1u << v));
        }
    }
    return 1;
}

}  // namespace

// Podium karts are drawn untinted from the given pose and racer, with null for the trailing
// pointers; no shadow, mirror copy or effects are added here.
int podium_kart_instance(orvane_course_3d_host* h, orvane_render_instance* inst, const orvane_render_pose& pose,
                         uint32_t racer) {
    return kart_instance(h, inst, &pose, 0xFFFFFFFFu, racer, nullptr, 0, nullptr, nullptr, nullptr);
}

// In a race the slot is the racer index. Otherwise slot 0 is the driven or replayed kart and slot
// 1 the ghost. Returns 0 for a slot out of range or when the pose call fails.
int presented_pose(orvane_course_3d_host* h, uint32_t slot, orvane_render_pose* out) {
    if (race_mode(h)) {
        if (slot >= ORVANE_COURSE_3D_HOST_RACERS || slot >= h->race.racer_count) return 0;
        if (!h->snapshot_valid) return orvane_render_pose_from_kart(out, &h->race.racers[slot].kart);
        return orvane_render_pose_interpolate(out, &h->previous_poses[slot], &h->current_poses[slot],
                                              pose_fraction(h));
    }
    if (slot > 1) return 0;
    const kart_world k = kart_world_of(h, slot, slot == 1);
    // Without two valid ticks to blend, the kart's current state is shown unblended. The ghost
    // needs its own snapshot flag as well, since the general one does not vouch for it.
    if (!h->snapshot_valid || (slot == 1 && !h->snapshot_ghost)) return orvane_render_pose_from_kart(out, &k.run->kart);
    if (!animation_ready(h, slot)) return orvane_render_pose_from_kart(out, &k.run->kart);
    return orvane_render_pose_interpolate(out, &h->animation_previous[slot].pose, &h->animation_current[slot].pose,
                                          pose_fraction(h));
}

int presented_chase(orvane_course_3d_host* h, uint32_t racer, orvane_render_view* view) {
    // Returns 0 without a message when no chase camera exists for this racer; only a failed blend
    // sets h->error. The limit of 4 also keeps the shift in range.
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
    // The focal factor multiplies what the view already holds, so the caller must set the base
    // focal lengths first and call this once per view setup; a second call would zoom twice.
    view->focal_x *= snap.focal;
    view->focal_y *= snap.focal;
    if (aid_on("TOVA_AID_MESH_CAMERA")) {
        uint32_t tick = 0, grounded = 0, boosting = 0;
        // A camera can be valid for an index that has no racer, so the aid checks this before
        // reading kart state and otherwise prints zeros.
        const bool known = race_mode(h) ? racer < h->race.racer_count : racer == 0;
        if (known) {
            const kart_world k = kart_world_of(h, racer, false);
            const orvane_mesh_item_racer_status* st = kart_status(k);
            tick = k.run->tick;
            grounded = k.run->kart.grounded ? 1 : 0;
            boosting = orvane_mesh_kart_boosting(&k.run->kart) || (st && (st->boost_left || st->star_left));
        }
        std::printf("3D chase camera: course=%u racer=%u tick=%u camera_tick=%u draw=%u eye=%.9f,%.9f,%.9f "
                    "target=%.9f,%.9f,%.9f right_z=%.9f focal=%.9f swing=%.9f grounded=%u boosting=%u\n",
                    h->course.course_id, racer, tick, h->chase_current[racer].tick, h->selector_ticks, snap.eye[0],
                    snap.eye[1], snap.eye[2], snap.target[0], snap.target[1], snap.target[2], snap.right[2],
                    snap.focal, snap.swing, grounded, boosting);
    }
    return 1;
}

// Drawing nothing, on the podium or when not driving, is a success. The first failing kart ends
// the pass with 0, though instances appended before it remain counted in the frame.
int append_karts(orvane_course_3d_host* h, orvane_render_frame* frame, orvane_render_instance* inst, size_t capacity) {
    if (h->gp_podium || !h->driving) return 1;
    orvane_render_pose pose{};
    if (race_mode(h)) {
        const uint32_t racers = std::min(h->racer_count, ORVANE_COURSE_3D_HOST_RACERS);
        for (uint32_t r = 0; r < racers; ++r) {
            if (!presented_pose(h, r, &pose)) return 0;
            const kart_world k = kart_world_of(h, r, false);
            if (!append_kart(h, frame, inst, capacity, pose, 0xFFFFFFFFu, k)) return 0;
            if (h->mode == ORVANE_MESH_MODE_BATTLE && !append_balloons(h, frame, inst, capacity, pose, k)) return 0;
        }
        return 1;
    }
    if (!presented_pose(h, 0, &pose)) return 0;
    if (!append_kart(h, frame, inst, capacity, pose, 0xFFFFFFFFu, kart_world_of(h, 0, false))) return 0;
    // The ghost is left out during a replay. It reuses the pose variable, so its pose must be
    // fetched after the player's kart has been appended.
    if (h->ghost_active && !h->replay_active) {
        if (!presented_pose(h, 1, &pose)) return 0;
        if (!append_kart(h, frame, inst, capacity, pose, k_ghost_tint, kart_world_of(h, 0, true))) return 0;
    }
    return 1;
}

}  // namespace host3d
