/*
 * Builds fire breath from two halves that share one clock: a rig that scales a flame sprite, and a
 * looping route that carries it along an arc. The mesh function draws the sprite on one node and
 * writes a pose for each tick, with scale 0 outside the breaths. The statue function traces the
 * same breaths as route points, then parks at the statue until the next one, and adds the flame
 * rows that ride the route. Shot times, cycle length and breath length are used by both halves, so
 * a change to one must keep rig and route in step.
 */
#include "import_tundrel/tndl_fire.h"

#include <cstdio>

#include "course3d_format/fixed_3d.h"
#include "import_tundrel/tndl_actors.h"
#include "import_tundrel/tndl_bytes.h"
#include "import_tundrel/tndl_rig.h"
#include "import_tundrel/tndl_routes.h"

namespace {

struct fire_kind {
    uint32_t flames;
    int32_t step;  // source units
    uint32_t rising;
    uint32_t base;    // Q16.16
    uint32_t growth;  // Q16.16 per frame pair
};
constexpr fire_kind kKinds[2] = {{20, 8, 15, 0x10000, 0x199A}, {10, 4, 3, 0x8000, 0x666}};
// Breath starts in units of two ticks, as is kCycle: 480 of them make the 960 rig frames. The
// breaths must not overlap.
constexpr uint32_t kShots[3] = {0, 90, 180};
constexpr uint32_t kCycle = 480;
// At 2 ticks a point this is 46 ticks, matching the 46 frames for which the rig shows the flame.
constexpr uint32_t kBreathPoints = 23;
constexpr uint16_t kPitch = 3072;

// Source units to Q16.16 metres, at 17.6 units a metre; the division truncates towards zero.
int32_t converted(int64_t source_units) { return static_cast<int32_t>(source_units * 327680 / 88); }

}  // namespace

uint32_t tndl_fire_mesh(tndl_actor_pass* pass, uint32_t kind) {
    ri_context* ctx = pass->course->context;
    tndl_scenery_check(pass);
    auto* d = reinterpret_cast<tndl_draw*>(ri_buf_zero(ctx, sizeof(tndl_draw))->data);
    char name[96];
    std::snprintf(name, sizeof name, "%s %s", pass->course->name, "fire breath");
    tndl_draw_init(d, ctx, name, pass->segments);
    d->texturing = 1;
    d->texture_address = 0x0D02BC58;
    d->format = TNDL_FMT_I;
    d->texel_size = 1;
    d->alpha_flag = 16;
    d->colour_override = 0xC0FF9020;
    d->extra_flags = 32;
    // The node list and node number are set before the quad is drawn so that its vertices are
    // bound to node 0, the rig's single node.
    d->builder.vertex_nodes = ri_buf(ctx);
    d->node = 0;
    sprite_quad(d, 32, 32, 0, 0, 0);
    const uint32_t mesh_id = tndl_scenery_mesh_write(pass, d);

    const fire_kind& k = kKinds[kind];
    ri_buffer* poses = ri_buf(ctx);
    for (uint32_t frame = 0; frame < TNDL_FIRE_FRAMES; ++frame) {
        uint32_t scale = 0;
        for (const uint32_t shot : kShots) {
            const uint32_t start = 2 * shot;
            if (frame < start || frame > start + 45) continue;
            // The size changes every second frame. The large flame goes from 1.0 to about 3.2 at
            // step 22; the small one starts at 0.5 and would pass 1.0 at step 21, where the cap
            // below holds it.
            scale = k.base + ((frame - start) >> 1) * k.growth;
            if (k.base < 0x10000 && scale > 0x10000) scale = 0x10000;
        }
        // Three rows of four with the scale on the diagonal; a scale of 0 shrinks the quad to a
        // point.
        const uint32_t pose[12] = {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, scale, 0};
        pose_put(ctx, poses, pose);
    }
    write_rig(ctx, d->builder.tables[FRRW_VERT].row_count, mesh_id, d->builder.vertex_nodes->data, 1,
              TNDL_FIRE_FRAMES, poses, nullptr, 0);
    ri_buf_free(ctx, poses);
    return mesh_id;
}

void tndl_fire_statue(frrw_model_builder* b, uint32_t kind, uint32_t mesh_id, const int16_t position[3],
                      uint16_t heading) {
    ri_context* ctx = b->context;
    const fire_kind& k = kKinds[kind];
    int32_t sa = 0, ca = 0;
    orvane_fixed_3d_sincos(heading, &sa, &ca);
    // Source positions have y up, while route points put the height last.
    const int32_t origin[3] = {converted(position[0]), converted(position[2]), converted(position[1])};
    ri_buffer* plan_buffer = ri_buf_zero(ctx, sizeof(tndl_route_plan));
    auto* plan = reinterpret_cast<tndl_route_plan*>(plan_buffer->data);
    const int64_t u = int64_t{k.step} * 65536;
    for (uint32_t s = 0; s < 3; ++s) {
        const uint32_t start = kShots[s];
        const uint32_t end = s + 1 < 3 ? kShots[s + 1] : kCycle;
        // Kept in Q16.16 source units so that small steps add up without loss; only the recorded
        // points are cut to whole units.
        int64_t x = int64_t{position[0]} << 16, y = int64_t{position[1]} << 16, z = int64_t{position[2]} << 16;
        for (uint32_t i = 0; i < kBreathPoints; ++i) {
            const int32_t point[3] = {converted(x >> 16), converted(z >> 16), converted(y >> 16)};
            tndl_plan_add(b, plan, point, 0, 0, 2);
            // The climb starts at 3072, about 16.9 degrees, and after the rising points drops by
            // 1024 a step. For the large flame i = 17 is level, and i = 18 wraps to 64512, which
            // points downwards.
            const uint16_t pitch =
                i < k.rising ? kPitch : static_cast<uint16_t>(kPitch - 1024 * (i - k.rising + 1));
            int32_t sp = 0, cp = 0;
            orvane_fixed_3d_sincos(pitch, &sp, &cp);
            y += (int64_t{sp} * u) >> 30;
            // The Q2.30 cosine of the pitch shortens the horizontal step, which the heading then
            // splits: heading 0 moves along z.
            x += (((int64_t{cp} * sa) >> 30) * u) >> 30;
            z += (((int64_t{cp} * ca) >> 30) * u) >> 30;
        }
        // The wait at the statue fills what the breath leaves: 134, 134 and 554 ticks, which with
        // three breaths of 46 make 960.
        const int64_t leg = 2 * int64_t{end - start} - 46;
        if (leg < 1 || leg > 65535)
            ri_fail(ctx, "%s: actor leg of %u ticks", b->name, static_cast<uint32_t>(leg));
        tndl_plan_add(b, plan, origin, 0, 0, static_cast<uint32_t>(leg));
    }
    const uint32_t route = tndl_loop_route(b, plan);
    ri_buf_free(ctx, plan_buffer);
    for (uint32_t i = 0; i < k.flames; ++i) {
        const uint32_t first = b->tables[FRRW_PROP].row_count;
        frrw_property(b, "tova:billboard", FRRW_PROP_BOOL, 1, 0);
        frrw_property(b, "tova:motion", FRRW_PROP_STRING, frrw_string(b, "route"), 0);
        frrw_property(b, "tova:route-wait", FRRW_PROP_INT, 0, 0);
        // Each flame trails the one before by 4 ticks: phases 0, 956, 952 and so on. The remainder
        // turns the first 960 into 0.
        frrw_property(b, "tova:motion-phase", FRRW_PROP_INT, (TNDL_FIRE_FRAMES - 4 * i) % TNDL_FIRE_FRAMES, 0);
        tndl_objs_row(b, 0xEE, mesh_id, origin, 0, 0x10000, route, first);
    }
}

void tndl_fire_statues(tndl_actor_pass* pass) {
    ri_context* ctx = pass->course->context;
    const int16_t large[3] = {-68, 80, -1840};
    tndl_fire_statue(pass->course, 0, tndl_fire_mesh(pass, 0), large, 0x2100);
    // The four small statues share this one mesh.
    const uint32_t small = tndl_fire_mesh(pass, 1);
    static constexpr uint32_t kSmall[4] = {0xE6328, 0xE632E, 0xE6334, 0xE633A};
    static constexpr uint16_t kHeadings[4] = {0, 0x8000, 0, 0x8000};
    for (uint32_t s = 0; s < 4; ++s) {
        // Three big-endian 16-bit values, x, y and z; the casts restore their sign.
        const uint8_t* r = ri_at(ctx, ctx->source, ctx->source_size, kSmall[s], 6);
        const int16_t position[3] = {static_cast<int16_t>(tndl_be16(r)), static_cast<int16_t>(tndl_be16(r + 2)),
                                     static_cast<int16_t>(tndl_be16(r + 4))};
        tndl_fire_statue(pass->course, 1, small, position, kHeadings[s]);
    }
}
