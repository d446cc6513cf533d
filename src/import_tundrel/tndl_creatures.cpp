// The creatures of the snow and mole courses: snowmen whose heads wobble about the neck, and
// moles that pop out of their holes in turn, group by group.
#include <cstdio>

#include "course3d_format/fixed_3d.h"
#include "import_tundrel/tndl_actors.h"
#include "import_tundrel/tndl_bytes.h"
#include "import_tundrel/tndl_rig.h"
#include "import_tundrel/tndl_routes.h"

namespace {

constexpr uint64_t kSnowmen = 0xE6AE8;
constexpr uint32_t kSnowmanCount = 19;
constexpr int64_t kNeck = 186181;  // 50 source units
constexpr uint32_t kWobbleFrames = 64;

constexpr uint64_t kHoles = 0xE6F60;
// A run of `count` consecutive hole records from index `first`; the three runs cover records 0 to
// 30 without a gap.
struct mole_group {
    uint32_t first, count, divisor;
};
constexpr mole_group kMoleGroups[3] = {{0, 8, 5}, {8, 11, 8}, {19, 12, 8}};
// The route legs after the wait in tndl_moles must add up to this: 29 legs of 4 ticks and a last
// one of 2 give 118.
constexpr uint32_t kPopUp = 118;  // ticks from the pop-up's start to the cycle's end

void hazard(tndl_actor_pass* pass, uint32_t radius) {
    frrw_model_builder* b = pass->course;
    tndl_collidable(pass);
    frrw_property(b, "tova:hazard-radius", FRRW_PROP_Q16, radius, 0);
    frrw_property(b, "tova:hazard-reaction", FRRW_PROP_STRING, frrw_string(b, "tumble"), 0);
}

}  // namespace

// Height above the resting point at step j (0 to 29), in 1/256 source units. It rises by 358 a
// step, holds 2304, dips to 1280 at step 14, then follows a parabola that peaks at step 21 (13 *
// 474 + 768 = 6930, about 27 units). At step 29 the product is 29 * -38 = -1102, so the result is
// 0 and the loop closes where it began.
int64_t tndl_mole_height(int64_t j) {
    const int64_t e = 2 * j - 29, q = 1818 - 64 * j;
    if (j <= 6) return 358 * j;
    if (j <= 11) return 2304;
    if (j <= 14) return 1024 - 256 * e;
    return e * q < -767 ? 0 : e * q + 768;
}

// A triangle wave held for 4 frames a step: up from 0, down from 4096 at frame 16 to -4096 at
// frame 48, and back to -1024 at frame 63. The next step would be 0, so the 64-frame cycle joins
// without a jump.
int16_t tndl_snowman_tilt(uint32_t frame) {
    const int32_t k = static_cast<int32_t>(frame / 4) * 1024;
    if (frame <= 15) return static_cast<int16_t>(k);
    if (frame <= 47) return static_cast<int16_t>(8192 - k);
    return static_cast<int16_t>(k - 0x4000);
}

void tndl_snowmen(tndl_actor_pass* pass) {
    frrw_model_builder* b = pass->course;
    ri_context* ctx = b->context;
    const uint8_t* records = ri_at(ctx, ctx->source, ctx->source_size, kSnowmen, 8 * kSnowmanCount);
    tndl_scenery_check(pass);
    auto* d = reinterpret_cast<tndl_draw*>(ri_buf_zero(ctx, sizeof(tndl_draw))->data);
    char name[96];
    std::snprintf(name, sizeof name, "%s %s", b->name, "snowman");
    tndl_draw_init(d, ctx, name, pass->segments);
    // tndl_draw_init zeroes the drawing, so the buffer has to be attached after it, and before the
    // quads whose nodes write_rig takes.
    d->builder.vertex_nodes = ri_buf(ctx);
    tndl_draw_ci8(d, 0x06005D20, 0x06004B20, 64, 64, 0, 0);
    d->node = 255;
    sprite_quad(d, 64, 64, 0, 0, 0);
    tndl_draw_ci8(d, 0x06004D20, 0x06004B20, 64, 64, 0, 0);
    // The head goes to node 0, the one the poses below move, while the body keeps 255. Its quad is
    // centred on height 50, the pivot itself.
    d->node = 0;
    sprite_quad(d, 64, 64, 0, 50, 12);
    const uint32_t mesh_id = tndl_scenery_mesh_write(pass, d);
    ri_buffer* poses = ri_buf(ctx);
    for (uint32_t k = 0; k < kWobbleFrames; ++k) {
        int32_t sine = 0, cosine = 0;
        orvane_fixed_3d_sincos(static_cast<uint16_t>(tndl_snowman_tilt(k)), &sine, &cosine);
        const int64_t s = sine >> 14, c = cosine >> 14;
        // Three rows of four Q16 values: a turn by s and c, plus the shift that keeps the point at
        // height kNeck in place. For that point the first row gives s * kNeck - s * kNeck = 0 and
        // the third c * kNeck + kNeck - c * kNeck = kNeck.
        const uint32_t pose[12] = {static_cast<uint32_t>(c), 0, static_cast<uint32_t>(s),
                                   static_cast<uint32_t>(-((s * kNeck) >> 16)), 0, 0x10000, 0, 0,
                                   static_cast<uint32_t>(-s), 0, static_cast<uint32_t>(c),
                                   static_cast<uint32_t>(kNeck - ((c * kNeck) >> 16))};
        pose_put(ctx, poses, pose);
    }
    write_rig(ctx, d->builder.tables[FRRW_VERT].row_count, mesh_id, d->builder.vertex_nodes->data, 1, kWobbleFrames,
              poses, nullptr, 0);
    ri_buf_free(ctx, poses);

    for (uint32_t k = 0; k < kSnowmanCount; ++k) {
        const uint8_t* r = records + 8 * k;
        int32_t position[3];
        tndl_actor_position(tndl_i16(r), tndl_i16(r + 2) + 3, tndl_i16(r + 4), position);
        const uint32_t first = b->tables[FRRW_PROP].row_count;
        frrw_property(b, "tova:billboard", FRRW_PROP_BOOL, 1, 0);
        hazard(pass, 7447);
        tndl_objs_row(b, 0xE5, mesh_id, position, 0, 0x199A, 0xFFFFFFFFu, first);
    }
}

// Cycle length in ticks, rounded up to an even number: the first group gives 8 * 157 / 5 = 251, so
// 252; the others give 216 and 236.
uint32_t tndl_mole_cycle(uint32_t count, uint32_t divisor) {
    const uint32_t length = static_cast<uint16_t>(count * 157 / divisor);
    return (length + 1) & ~1u;
}

void tndl_moles(tndl_actor_pass* pass) {
    frrw_model_builder* b = pass->course;
    ri_context* ctx = b->context;
    uint32_t textures[7], palettes[7];
    for (uint32_t k = 0; k < 7; ++k) textures[k] = 0x0600FE70 + 0x800 * k, palettes[k] = 0x0600FC70;
    for (const mole_group& g : kMoleGroups) {
        if (g.count == 0) continue;
        const uint32_t n = tndl_mole_cycle(g.count, g.divisor);
        if (n < kPopUp + 1) ri_fail(ctx, "%s: actor leg of %u ticks", b->name, n - kPopUp);
        const uint32_t last = n - kPopUp;
        ri_buffer* sequence_buffer = ri_buf_zero(ctx, n);
        uint8_t* sequence = sequence_buffer->data;
        for (uint32_t i = 0; i < n; ++i) {
            // Wraps for ticks before `last`, which the first test below catches. Picture 0 stays
            // until 60 ticks into the pop-up, pictures 1 to 5 take 4 ticks each (60 >> 2 is 15,
            // less 14 is 1), and picture 6 fills the last 38.
            const uint32_t since = i - last;
            sequence[i] = i < last + 60 ? 0 : since < 80 ? static_cast<uint8_t>((since >> 2) - 14)
                                                         : 6;
        }
        auto* d = reinterpret_cast<tndl_draw*>(ri_buf_zero(ctx, sizeof(tndl_draw))->data);
        char name[96];
        std::snprintf(name, sizeof name, "%s %s", b->name, "mole");
        tndl_draw_init(d, ctx, name, pass->segments);
        d->texturing = 1;
        const uint32_t mesh_id = sprite_frames(pass, d, sequence, n, 7, 64, 64, textures, palettes, 32, 64, 1);
        ri_buf_free(ctx, sequence_buffer);

        const uint8_t* holes = ri_at(ctx, ctx->source, ctx->source_size, kHoles + 6 * uint64_t{g.first}, 6 * uint64_t{g.count});
        ri_buffer* plan_buffer = ri_buf_zero(ctx, sizeof(tndl_route_plan));
        auto* plan = reinterpret_cast<tndl_route_plan*>(plan_buffer->data);
        for (uint32_t a = 0; a < g.count; ++a) {
            const uint8_t* h = holes + 6 * a;
            int32_t base[3];
            tndl_actor_position(tndl_i16(h), tndl_i16(h + 2) - 9, tndl_i16(h + 4), base);
            plan->count = 0;
            // The wait of `last` ticks and the 118 ticks of height steps make one loop n ticks
            // long, the same as the picture sequence.
            tndl_plan_add(b, plan, base, 0, 0, last);
            for (int64_t j = 0; j < 30; ++j) {
                const int32_t at[3] = {base[0], base[1],
                                       static_cast<int32_t>(base[2] + ((tndl_mole_height(j) * 327680 / 88) >> 8))};
                tndl_plan_add(b, plan, at, 0, 0, j == 29 ? 2 : 4);
            }
            const uint32_t route = tndl_loop_route(b, plan);
            // Spreads the moles evenly over the cycle: with n = 252 and 8 moles, mole 1 gets t =
            // 31 and phase 221, mole 2 gets 63 and 189.
            const uint32_t t = (a * n / g.count) % n;
            const uint32_t first = b->tables[FRRW_PROP].row_count;
            frrw_property(b, "tova:billboard", FRRW_PROP_BOOL, 1, 0);
            frrw_property(b, "tova:motion", FRRW_PROP_STRING, frrw_string(b, "route"), 0);
            frrw_property(b, "tova:route-wait", FRRW_PROP_INT, 0, 0);
            frrw_property(b, "tova:motion-phase", FRRW_PROP_INT, t == 0 ? 0 : n - t, 0);
            hazard(pass, 22341);
            tndl_objs_row(b, 0xE6, mesh_id, base, 0, 0x2666, route, first);
        }
        ri_buf_free(ctx, plan_buffer);
    }
}
