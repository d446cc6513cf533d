// The falling rocks of course 1: each rock's tumble down the slope is simulated once from its
// spawn point and frozen into a route (a point every fourth step, then back to the spawn) and a
// rig that turns it as it rolls and hides it while it waits.
#include <cstdio>

#include "course3d_format/fixed_3d.h"
#include "import_tundrel/tndl_actors.h"
#include "import_tundrel/tndl_bytes.h"
#include "import_tundrel/tndl_rig.h"
#include "import_tundrel/tndl_routes.h"

namespace {

constexpr uint32_t kSpawns = 0x7230;  // segment 6
constexpr uint32_t kMaxRocks = 7;
constexpr uint32_t kWaits[3] = {60, 120, 180};  // source frames, by id
constexpr int32_t kBottom = -0x500000;          // 80 units under zero

// A source unit is 5/88 m: 88.0 units (5767168) give 5.0 m (327680).
int32_t source_to_metres(int64_t q16_units) { return static_cast<int32_t>(q16_units * 5 / 88); }

// A surface height under (x, z) from `above` (integer source units), in Q16.16 source units.
bool surface(const tndl_actor_ground* ground, int32_t x, int32_t z, int32_t above, int64_t* height) {
    int32_t point[3];
    tndl_actor_position(x, above, z, point);
    int32_t h = 0;
    // Each failure leaves *height untouched, so the result must be tested before the height is
    // used.
    if (ground == nullptr || ground->surface == nullptr || ground->surface(ground->state, point, &h) == 0) return false;
    *height = int64_t{h} * 88 / 5;
    return true;
}

}  // namespace

// Steps until the rock is below kBottom or TNDL_ROCK_STEPS steps are stored; `steps` needs room
// for that many. Values are Q16.16 source units, velocities per step. The step that crosses
// kBottom is kept and counted.
uint32_t tndl_rock_fall(const tndl_actor_ground* ground, const int16_t spawn[3], tndl_rock_step* steps) {
    int64_t x = int64_t{spawn[0]} * 65536, y = (int64_t{spawn[1]} + 10) * 65536, z = int64_t{spawn[2]} * 65536;
    int64_t vx = 0, vy = 0, vz = 0;
    uint16_t a = 0, b = 0;
    uint32_t u = 0;
    while (u < TNDL_ROCK_STEPS) {
        // Gravity takes 0.1 unit off vy per step, down to -2.0: from rest the 19th step gives
        // -124526, so the 20th is set to -131072.
        vy = vy < -124518 ? -131072 : vy - 6554;
        y += vy, x += vx, z += vz;
        // Travel along z turns a and travel along x turns b: 1.0 unit per step adds 273, and the
        // 16-bit cast lets the angle wrap.
        a = static_cast<uint16_t>(a + ((vz * 5461 / 20) >> 16));
        b = static_cast<uint16_t>(b + ((vx * 5461 / 20) >> 16));
        const auto xi = static_cast<int32_t>(x / 65536), zi = static_cast<int32_t>(z / 65536);
        const auto above = static_cast<int32_t>(y / 65536) + 30;
        int64_t ha = 0, hb = 0, hc = 0;
        // If one of the three heights is missing, the rock stays in free fall for this step.
        if (surface(ground, xi, zi, above, &ha) && surface(ground, xi + 4, zi, above, &hb) &&
            surface(ground, xi, zi + 4, above, &hc)) {
            // The slope normal, scaled by the 4-unit probe spacing: ground rising 1 unit toward +x
            // gives (-1, 4, 0).
            const orvane_fixed_3d_wide_vec wide{ha - hb, 0x40000, ha - hc};
            orvane_fixed_3d_vec n{};
            if (orvane_fixed_3d_normalize(&wide, &n) != 0) {
                const int64_t d = ((y - ha) * n.y) >> 30;
                // Contact means less than 10 units from the slope plane. e is then negative, so
                // subtracting it along n pushes the rock out to 10 units.
                if (d <= 0x9FFFF) {
                    const int64_t e = d - 0xA0000;
                    x -= (e * n.x) >> 30, y -= (e * n.y) >> 30, z -= (e * n.z) >> 30;
                    // Factor 2, halved by the 2^31 below, cancels the sideways part of the
                    // velocity along n; factor 3, for more than 3.5 units of overlap, takes half
                    // as much again. Both axes need the k from before vx changes.
                    const int64_t k = (d < 0x68000 ? 3 : 2) * ((n.x * vx + n.y * vy + n.z * vz) >> 30);
                    vx -= static_cast<int64_t>(static_cast<__int128>(n.x) * k / (int64_t{1} << 31));
                    vz -= static_cast<int64_t>(static_cast<__int128>(n.z) * k / (int64_t{1} << 31));
                    // The vertical speed ignores the normal: a fall at -2.0 leaves at 2.4.
                    vy = -6 * vy / 5;
                }
            }
        }
        steps[u++] = {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z), a, b};
        if (y < kBottom) break;
    }
    return u;
}

// Mesh, rig and route of a rock come from one simulated fall. The rig's frame count equals the sum
// of the route's leg ticks, which keeps roll and travel together: wait 60 and 9 steps give 138
// frames and legs of 8, 8, 2 and 120.
void tndl_falling_rocks(tndl_actor_pass* pass, const tndl_actor_ground* ground) {
    frrw_model_builder* b = pass->course;
    ri_context* ctx = b->context;
    const tndl_segment_view& view = pass->segments->views[6];
    ri_buffer* steps_buffer = ri_buf_zero(ctx, sizeof(tndl_rock_step) * TNDL_ROCK_STEPS);
    auto* steps = reinterpret_cast<tndl_rock_step*>(steps_buffer->data);
    ri_buffer* plan_buffer = ri_buf_zero(ctx, sizeof(tndl_route_plan));
    auto* plan = reinterpret_cast<tndl_route_plan*>(plan_buffer->data);
    char name[96];
    std::snprintf(name, sizeof name, "%s %s", b->name, "falling rock");
    for (uint32_t k = 0;; ++k) {
        const uint8_t* r = ri_at(ctx, view.data, view.size, uint64_t{kSpawns} + 8 * uint64_t{k}, 8);
        if (tndl_be16(r) == 0x8000) break;
        const int16_t spawn[3] = {static_cast<int16_t>(tndl_i16(r)), static_cast<int16_t>(tndl_i16(r + 2)),
                                  static_cast<int16_t>(tndl_i16(r + 4))};
        const uint32_t id = tndl_be16(r + 6);
        if (id > 2) ri_fail(ctx, "%s: falling rock %u has id %u", b->name, k, id);
        // The fall starts 10 units above the spawn, so a lower spawn would begin under kBottom.
        if (spawn[1] < -90) ri_fail(ctx, "%s: falling rock %u does not fall", b->name, k);
        const uint32_t u = tndl_rock_fall(ground, spawn, steps);
        if (u < 8) ri_fail(ctx, "%s: falling rock %u does not fall", b->name, k);
        const uint32_t wait = kWaits[id];

        tndl_scenery_check(pass);
        auto* d = reinterpret_cast<tndl_draw*>(ri_buf_zero(ctx, sizeof(tndl_draw))->data);
        tndl_draw_init(d, ctx, name, pass->segments);
        d->texturing = 1;
        d->builder.vertex_nodes = ri_buf(ctx);
        d->node = 0;
        draw_list(d, 0x06006FE0, 0);
        const uint32_t mesh_id = tndl_scenery_mesh_write(pass, d);
        ri_buffer* poses = ri_buf(ctx);
        const uint32_t frames = 2 * (wait + u);
        for (uint32_t f = 0; f < frames; ++f) {
            // Left all zero while the rock waits, which shrinks the mesh to one point.
            uint32_t pose[12] = {};
            if (f / 2 < u) {
                int32_t sa = 0, ca = 0, sb = 0, cb = 0;
                orvane_fixed_3d_sincos(steps[f / 2].a, &sa, &ca);
                orvane_fixed_3d_sincos(steps[f / 2].b, &sb, &cb);
                const auto q = [](int64_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v >> 14)); };
                const auto m = [](int64_t p, int64_t r) { return (p * r) >> 30; };
                // Turns by a about the first output axis, then by b about the second (output order
                // x, z, y). The fourth column is 0 because the route does the moving.
                const uint32_t rotation[12] = {q(cb), q(m(sb, sa)), q(-m(sb, ca)), 0, 0, q(ca), q(sa), 0,
                                               q(sb), q(-m(cb, sa)), q(m(cb, ca)), 0};
                for (int i = 0; i < 12; ++i) pose[i] = rotation[i];
            }
            pose_put(ctx, poses, pose);
        }
        write_rig(ctx, d->builder.tables[FRRW_VERT].row_count, mesh_id, d->builder.vertex_nodes->data, 1, frames,
                  poses, nullptr, 0);
        ri_buf_free(ctx, poses);

        plan->count = 0;
        for (uint32_t j = 0; 4 * j < u; ++j) {
            const tndl_rock_step& s = steps[4 * j];
            const int32_t at[3] = {source_to_metres(s.x), source_to_metres(s.z), source_to_metres(s.y)};
            // Four steps at 2 ticks each; the last leg gets only the ticks left over.
            const uint32_t leg = u < 4 * (j + 1) ? 2 * u - 8 * j : 8;
            tndl_plan_add(b, plan, at, 0, 0, leg);
        }
        int32_t home[3];
        tndl_actor_position(spawn[0], spawn[1] + 10, spawn[2], home);
        if (2 * wait < 1 || 2 * wait > 65535) ri_fail(ctx, "%s: actor leg of %u ticks", b->name, 2 * wait);
        tndl_plan_add(b, plan, home, 0, 0, 2 * wait);
        const uint32_t route = tndl_loop_route(b, plan);
        // Taken before the properties are added, because the object row is given their first row.
        const uint32_t first = b->tables[FRRW_PROP].row_count;
        frrw_property(b, "tova:motion", FRRW_PROP_STRING, frrw_string(b, "route"), 0);
        frrw_property(b, "tova:route-wait", FRRW_PROP_INT, 0, 0);
        frrw_property(b, "tova:motion-phase", FRRW_PROP_INT, 0, 0);
        tndl_collidable(pass);
        // 10 source units in metres, the contact distance used in the fall.
        frrw_property(b, "tova:hazard-radius", FRRW_PROP_Q16, 37236, 0);
        frrw_property(b, "tova:hazard-reaction", FRRW_PROP_STRING, frrw_string(b, "squash"), 0);
        tndl_objs_row(b, 0x1A, mesh_id, plan->points[0], 0, 0x10000, route, first);
        // k reaches 7 here only if an eighth spawn stood where the end mark was due.
        if (k + 1 == kMaxRocks + 1) ri_fail(ctx, "%s: unterminated falling rock spawns", b->name);
    }
    ri_buf_free(ctx, plan_buffer);
    ri_buf_free(ctx, steps_buffer);
}
