// The crushing blocks of course 2 (rise and slam, slide or stand), and the orbiter and the flags
// of course 4.
#include <cstdio>

#include "course3d_format/fixed_3d.h"
#include "import_ferrow/frrw_routes.h"
#include "import_tundrel/tndl_actors.h"
#include "import_tundrel/tndl_bytes.h"
#include "import_tundrel/tndl_rig.h"
#include "import_tundrel/tndl_routes.h"

namespace {

// Places three kinds of actor from cartridge records and fixed numbers, each following the same
// path: draw one mesh, work out a position, a turn and perhaps a route, then add an object row
// that refers to them. The blocks share one mesh and one route plan that is refilled for each
// record. The orbiter combines a route around a circle with a rig that spins it, and needs the
// course floor for its heights. The flags share one animated mesh and have no route.
constexpr uint64_t kBlocks = 0xE64EC;
constexpr uint32_t kBlockCount = 12;
constexpr uint64_t kFlags[4] = {0xE69F4, 0xE69FC, 0xE6A04, 0xE6A0C};
constexpr uint32_t kOrbitNodes = 32;
constexpr uint32_t kOrbitFrames = 240;

// The speed is still per source frame here; tndl_crushing_blocks converts the whole plan once it
// is complete.
void block_point(frrw_model_builder* b, tndl_route_plan* plan, int32_t x, int32_t height, int32_t z, uint32_t speed) {
    int32_t at[3];
    tndl_actor_position(x, height, z, at);
    tndl_plan_add(b, plan, at, speed, 0, 0);
}

// A 16-bit half angle as the turn (0, 0, sin h, cos h).
void half_turn(uint16_t h, int32_t turn[2]) { orvane_fixed_3d_sincos(h, &turn[0], &turn[1]); }

}  // namespace

// Each record is 8 bytes: x, z, behaviour and a parameter p whose meaning depends on the
// behaviour. The behaviour fills the plan and picks the starting phase, heading and scale;
// everything after the switch is common to all six.
void tndl_crushing_blocks(tndl_actor_pass* pass) {
    frrw_model_builder* b = pass->course;
    ri_context* ctx = b->context;
    const uint8_t* records = ri_at(ctx, ctx->source, ctx->source_size, kBlocks, 8 * kBlockCount);
    tndl_scenery_check(pass);
    auto* d = reinterpret_cast<tndl_draw*>(ri_buf_zero(ctx, sizeof(tndl_draw))->data);
    char name[96];
    std::snprintf(name, sizeof name, "%s Dolmar", b->name);
    tndl_draw_init(d, ctx, name, pass->segments);
    tndl_draw_ci8(d, 0x06007138, 0x06006F38, 16, 64, 0, 0);
    d->alpha_flag = 0;
    draw_list(d, 0x06009088, 0);
    const uint32_t mesh_id = tndl_scenery_mesh_write(pass, d);

    ri_buffer* plan_buffer = ri_buf_zero(ctx, sizeof(tndl_route_plan));
    auto* plan = reinterpret_cast<tndl_route_plan*>(plan_buffer->data);
    for (uint32_t k = 0; k < kBlockCount; ++k) {
        const uint8_t* r = records + 8 * k;
        const int32_t x = tndl_i16(r), z = tndl_i16(r + 2);
        const uint32_t behaviour = tndl_be16(r + 4), p = tndl_be16(r + 6);
        // Rejected here because the switch would otherwise treat an unknown value as the block
        // that stands still.
        if (behaviour < 1 || behaviour > 6) ri_fail(ctx, "%s: Dolmar %u has unknown behaviour %u", name, k, behaviour);
        const int16_t base[3] = {static_cast<int16_t>(x), 0, static_cast<int16_t>(z)};
        // The plan is reused, so the previous block's points have to be dropped first.
        plan->count = 0;
        uint32_t phase = 0;
        // As a half angle 0xA000 is 225 degrees, a full angle of 450, which is a quarter turn.
        // Behaviour 5 uses 0xE000, a quarter turn the other way.
        uint16_t half = 0xA000;
        int32_t scale = 0x10000;
        switch (behaviour) {
            case 1:
            case 4:
                tndl_dolmar_slam(b, plan, base, 0, 0, 30, 60, 384);
                // The phase staggers blocks that share a cycle: p = 2 gives 120 source frames,
                // stored below as 240 ticks. Behaviour 4 with p = 0 starts at 2 instead of 0.
                phase = behaviour == 4 && p == 0 ? 2 : 60 * p;
                break;
            case 2: {
                // The four slams visit the corners of a 200 by 100 rectangle and finish at the
                // record's own position; p chooses on which side of it the rectangle lies.
                const int32_t dx = p == 0 ? 200 : -200, dz = p == 0 ? -100 : 100;
                tndl_dolmar_slam(b, plan, base, dx, 0, 30, 16, 512);
                tndl_dolmar_slam(b, plan, base, dx, dz, 30, 16, 1024);
                tndl_dolmar_slam(b, plan, base, 0, dz, 30, 16, 512);
                tndl_dolmar_slam(b, plan, base, 0, 0, 30, 16, 1024);
                break;
            }
            case 3:
                // Weaves along x, 40 units to either side of the line, and slams at the far end,
                // 800 units from the start.
                block_point(b, plan, x, 15, z, 1280);
                block_point(b, plan, x + 200, 15, z + 40, 1280);
                block_point(b, plan, x + 400, 15, z, 1280);
                block_point(b, plan, x + 600, 15, z - 40, 1280);
                tndl_dolmar_slam(b, plan, base, 800, 0, 15, 0, 1280);
                phase = 80 * p;
                break;
            case 5:
                // Slides between two points 250 units apart, faster when p is not 0.
                block_point(b, plan, x, 70, z, p == 0 ? 256 : 384);
                block_point(b, plan, x, 70, z - 250, p == 0 ? 256 : 384);
                half = 0xE000;
                break;
            default:  // 6: stands still
                block_point(b, plan, x, 10, z, 0);
                scale = 0x18000;
                break;
        }
        // Source frames become ticks: half the speed, twice the hold.
        for (uint32_t i = 0; i < plan->count; ++i) {
            plan->speeds[i] = static_cast<uint16_t>(plan->speeds[i] >> 1);
            plan->holds[i] = static_cast<uint16_t>(plan->holds[i] * 2);
        }
        // A route needs two points. Behaviour 6 has one, so it gets the no-route value and the
        // motion properties below are skipped.
        const uint32_t route = plan->count >= 2 ? tndl_loop_route(b, plan) : 0xFFFFFFFFu;
        tndl_collidable(pass);
        const uint32_t first = b->tables[FRRW_PROP].row_count;
        if (route != 0xFFFFFFFFu) {
            frrw_property(b, "tova:motion", FRRW_PROP_STRING, frrw_string(b, "route"), 0);
            frrw_property(b, "tova:route-wait", FRRW_PROP_INT, 0, 0);
            frrw_property(b, "tova:motion-phase", FRRW_PROP_INT, 2 * phase, 0);
        }
        // The radius grows with the scale: 44683 at 0x10000 and 67024 at 0x18000. The product
        // passes 32 bits signed even at scale 1, hence the 64-bit step.
        frrw_property(b, "tova:hazard-radius", FRRW_PROP_Q16, static_cast<uint32_t>((int64_t{scale} * 44683) >> 16), 0);
        frrw_property(b, "tova:hazard-reaction", FRRW_PROP_STRING, frrw_string(b, "squash"), 0);
        int32_t turn[2];
        half_turn(half, turn);
        // The first point of the plan is the object's position, so the row has to be added before
        // the plan is refilled.
        tndl_objs_row_turned(b, 0xC0 | behaviour, mesh_id, plan->points[0], turn, scale, route, first);
    }
    ri_buf_free(ctx, plan_buffer);
}

// Fails if there is no ground or if a point of the circle has no floor under it, because the route
// takes its heights from the floor.
void tndl_orbiter(tndl_actor_pass* pass, const tndl_actor_ground* ground) {
    frrw_model_builder* b = pass->course;
    ri_context* ctx = b->context;
    tndl_scenery_check(pass);
    auto* d = reinterpret_cast<tndl_draw*>(ri_buf_zero(ctx, sizeof(tndl_draw))->data);
    char name[96];
    std::snprintf(name, sizeof name, "%s orbiter 0x%02X", b->name, 0x09);
    tndl_draw_init(d, ctx, name, pass->segments);
    d->texturing = 1;
    d->builder.vertex_nodes = ri_buf(ctx);
    d->node = 0;
    draw_list(d, 0x06016D70, 0);

    int32_t points[kOrbitNodes][3];
    int32_t speeds[kOrbitNodes];
    for (uint32_t k = 0; k < kOrbitNodes; ++k) {
        int32_t sine = 0, cosine = 0;
        // 2048 is 1/32 of the 16-bit turn, so the 32 points close the circle without repeating the
        // first.
        orvane_fixed_3d_sincos(static_cast<uint16_t>(2048 * k), &sine, &cosine);
        const int64_t x = ((int64_t{70} * sine) >> 30) - 2300, y = ((int64_t{70} * cosine) >> 30) + 704;
        // Sine and cosine have 30 fraction bits, so the shift leaves whole source units on a
        // circle of radius 70. Point 0 is (-2300, 774) and point 8 is (-2230, 704).
        points[k][0] = static_cast<int32_t>(x * 327680 / 88);
        points[k][1] = static_cast<int32_t>(y * 327680 / 88);
        // The floor query reads the point's height as well, so the probe height goes in first and
        // is replaced by the floor found.
        points[k][2] = TNDL_FLOOR_PROBE;
        int32_t height = 0;
        if (ground == nullptr || ground->floor == nullptr || ground->floor(ground->state, points[k], &height) == 0)
            ri_fail(ctx, "%s: no floor under orbit point %u", name, k);
        points[k][2] = height;
        speeds[k] = 135521;
    }
    const uint32_t mesh_id = tndl_scenery_mesh_write(pass, d);
    ri_buffer* poses = ri_buf(ctx);
    for (uint32_t k = 0; k < kOrbitFrames; ++k) {
        int32_t sine = 0, cosine = 0;
        // 0x30000 is three turns over 720 frames, so 240 frames make exactly one turn and the loop
        // closes. Frame 60 gives 16384, a quarter turn.
        orvane_fixed_3d_sincos(static_cast<uint16_t>(k * 0x30000u / 720), &sine, &cosine);
        const auto s = static_cast<uint32_t>(sine >> 14), c = static_cast<uint32_t>(cosine >> 14);
        // A rotation about the vertical axis with no translation; the movement around the circle
        // comes from the route. The shift by 14 above takes the sines from 30 fraction bits to 16.
        const uint32_t pose[12] = {c, static_cast<uint32_t>(-static_cast<int32_t>(s)), 0, 0, s, c, 0, 0, 0, 0, 0x10000, 0};
        pose_put(ctx, poses, pose);
    }
    write_rig(ctx, d->builder.tables[FRRW_VERT].row_count, mesh_id, d->builder.vertex_nodes->data, 1, kOrbitFrames,
              poses, nullptr, 0);
    ri_buf_free(ctx, poses);

    const uint32_t route = frrw_object_route(b, points, speeds, kOrbitNodes);
    tndl_collidable(pass);
    const uint32_t first = b->tables[FRRW_PROP].row_count;
    frrw_property(b, "tova:motion", FRRW_PROP_STRING, frrw_string(b, "route"), 0);
    frrw_property(b, "tova:route-wait", FRRW_PROP_INT, 0, 0);
    frrw_property(b, "tova:hazard-radius", FRRW_PROP_Q16, 74472, 0);
    frrw_property(b, "tova:hazard-reaction", FRRW_PROP_STRING, frrw_string(b, "tumble"), 0);
    tndl_objs_row(b, 0x09, mesh_id, points[0], 0, 0x10000, route, first);
}

void tndl_flags(tndl_actor_pass* pass) {
    frrw_model_builder* b = pass->course;
    ri_context* ctx = b->context;
    const uint32_t mesh_id = armature_loop(pass, "flag", 0x06014798, 0x06014794, 1);
    for (const uint64_t at : kFlags) {
        const uint8_t* r = ri_at(ctx, ctx->source, ctx->source_size, at, 8);
        int32_t position[3];
        tndl_actor_position(tndl_i16(r), tndl_i16(r + 2), tndl_i16(r + 4), position);
        int32_t turn[2];
        // The record's angle is negated and halved: 0x4000 becomes 0xE000, a quarter turn in the
        // opposite direction. Widening to 32 bits first keeps the sign through the division.
        half_turn(static_cast<uint16_t>(-static_cast<int32_t>(tndl_be16(r + 6)) / 2), turn);
        // No property is added for a flag, so the current row count is passed as its first
        // property.
        tndl_objs_row_turned(b, 0xE0, mesh_id, position, turn, 0x6E9, 0xFFFFFFFFu, b->tables[FRRW_PROP].row_count);
    }
}
