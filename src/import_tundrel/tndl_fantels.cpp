// The Fantels of course 3: ten ghosts in two groups that drift along closed splines around two
// points of the primary route, sharing one blended sprite drawn from their own frame block.
#include <cstdio>

#include "import_tundrel/tndl_actors.h"
#include "import_tundrel/tndl_bytes.h"
#include "import_tundrel/tndl_routes.h"

namespace {

constexpr uint64_t kFrames = 0x712DC0;
// Equals 29 tiles of 48 x 40 one-byte texels; the sprite shows the first.
constexpr uint64_t kFramesMin = 55680;
constexpr uint64_t kSplines[5] = {0xE6588, 0xE6644, 0xE6708, 0xE67D4, 0xE6890};

struct fantel_group {
    uint32_t point;
    uint32_t seed;
};
// Point indices into the primary route; the larger, 515, is why tndl_fantels asks for at least 516
// points.
constexpr fantel_group kGroups[2] = {{205, 2816}, {515, 0xE9004D73}};

// Q16.16 metres back to source units.
int32_t source_units(int32_t metres) { return static_cast<int32_t>((int64_t{metres} * 88 / 5) >> 16); }

}  // namespace

// A linear congruential step modulo 2^32 that returns 15 bits, 0 to 32767. The caller owns the
// state, so a seed and the order of calls fix every result: seed 2816 first gives 1374.
uint32_t tndl_actor_random(uint32_t* state) {
    *state = *state * 1103515245u + 12345u;
    return (*state >> 16) & 0x7FFF;
}

void tndl_fantels(tndl_actor_pass* pass, const tndl_actor_ground* ground) {
    frrw_model_builder* b = pass->course;
    ri_context* ctx = b->context;
    if (ground == nullptr || ground->route == nullptr || ground->route_count < 516)
        ri_fail(ctx, "%s: Fantels need race path 0", b->name);
    const uint8_t* block = ri_at(ctx, ctx->source, ctx->source_size, kFrames, 4);
    ri_buffer* frames = tndl_mio0(ctx, block, ctx->source_size - kFrames);
    if (frames->length < kFramesMin) ri_fail(ctx, "%s: Fantel frames are %zu bytes", b->name, static_cast<size_t>(frames->length));
    // A local copy, so that segment 8 can point at the unpacked frames without changing the pass's
    // table. The drawer keeps a pointer to it, and both copy and frames must last until the mesh
    // is written.
    segment_table segments = *pass->segments;
    segments.views[8] = {frames->data, frames->length};

    tndl_scenery_check(pass);
    auto* d = reinterpret_cast<tndl_draw*>(ri_buf_zero(ctx, sizeof(tndl_draw))->data);
    char name[96];
    std::snprintf(name, sizeof name, "%s %s", b->name, "Fantel");
    tndl_draw_init(d, ctx, name, &segments);
    tndl_draw_ci8(d, 0x08000000, 0x06005C80, 48, 40, 0, 0);
    // ARGB with alpha 0x64, about 39 percent opaque.
    d->colour_override = 0x64FFFFFF;
    d->extra_flags = 32;
    sprite_quad(d, 48, 40, 0, 0, 0);
    const uint32_t mesh_id = tndl_scenery_mesh_write(pass, d);

    ri_buffer* plan_buffer = ri_buf_zero(ctx, sizeof(tndl_route_plan));
    auto* plan = reinterpret_cast<tndl_route_plan*>(plan_buffer->data);
    for (const fantel_group& group : kGroups) {
        const int32_t* p = ground->route[group.point];
        const int32_t px = source_units(p[0]), py = source_units(p[1]), height = source_units(p[2]);
        uint32_t state = group.seed;
        for (const uint64_t spline : kSplines) {
            // Three draws per ghost, in this order; adding or swapping one moves every later ghost
            // of the group. For the first ghost 1374 % 60 - 30 shifts x by 24.
            const uint32_t r1 = tndl_actor_random(&state), r2 = tndl_actor_random(&state), r3 = tndl_actor_random(&state);
            // Route points are stored as x, y, height, but the spline offset wants the height in
            // the middle.
            const int32_t offset[3] = {px + static_cast<int32_t>(r1 % 60) - 30, height + static_cast<int32_t>(r2 % 20) - 3,
                                       py + static_cast<int32_t>(r3 % 80) - 40};
            // One plan serves all ten ghosts, so the previous points are dropped first.
            plan->count = 0;
            tndl_spline_route(b, plan, ctx->source, ctx->source_size, spline, offset);
            const uint32_t route = tndl_loop_route(b, plan);
            // Taken before the first property is added, since the object row refers to its
            // properties by this index.
            const uint32_t first = b->tables[FRRW_PROP].row_count;
            frrw_property(b, "tova:billboard", FRRW_PROP_BOOL, 1, 0);
            frrw_property(b, "tova:motion", FRRW_PROP_STRING, frrw_string(b, "route"), 0);
            frrw_property(b, "tova:route-wait", FRRW_PROP_INT, 0, 0);
            frrw_property(b, "tova:motion-phase", FRRW_PROP_INT, 0, 0);
            tndl_objs_row(b, 0xEA, mesh_id, plan->points[0], 0, 0x2666, route, first);
        }
    }
    ri_buf_free(ctx, plan_buffer);
    ri_buf_free(ctx, frames);
}
