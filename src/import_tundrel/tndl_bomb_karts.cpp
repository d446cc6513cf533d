// Bomb karts wait at points of the primary route, circling there (states 1 and 2, in opposite
// directions) or bobbing in place (state 3), drawn as one shared sprite flipbook.
#include <cstdio>

#include "course3d_format/fixed_3d.h"
#include "import_tundrel/tndl_actors.h"
#include "import_tundrel/tndl_bytes.h"
#include "import_tundrel/tndl_rig.h"
#include "import_tundrel/tndl_routes.h"

namespace {

// Reads seven records for the course and turns each active one into an object on its own small
// closed route around a point of the primary path. The sprite mesh is made when the first active
// record is met and shared by the rest, so a course without any gets no mesh. Each route plan
// lives for one kart: it is filled, made into a route, read for the starting position and freed.
constexpr uint64_t kRecords = 0xDD808;
constexpr uint32_t kKarts = 7;
constexpr int64_t kCircle = 93090;  // 25 source units
constexpr int32_t kAbove = 16755;   // 4.5 source units
constexpr int64_t kBob = 3723;      // one source unit
// Runs up through the four pictures and back down, each held for 4 entries; the end pictures are
// not doubled at the turn.
constexpr uint8_t kSequence[24] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1};
constexpr uint32_t kTextures[4] = {0x0D029858, 0x0D029C58, 0x0D02A058, 0x0D02A458};
constexpr uint32_t kPalettes[4] = {0x0D02A858, 0x0D02A858, 0x0D02A858, 0x0D02A858};

}  // namespace

void tndl_bomb_karts(tndl_actor_pass* pass, const tndl_actor_ground* ground) {
    frrw_model_builder* b = pass->course;
    ri_context* ctx = b->context;
    // Without a primary route there is nothing to place the karts on, so the course simply gets
    // none. The index limit keeps reads within 20 courses' records.
    if (pass->course_index > 19 || ground == nullptr || ground->route == nullptr || ground->route_count == 0) return;
    uint32_t mesh_id = 0xFFFFFFFFu;
    for (uint32_t k = 0; k < kKarts; ++k) {
        // A course takes 168 bytes, 7 records of 24, of which the first 4 bytes are used.
        const uint8_t* r = ri_at(ctx, ctx->source, ctx->source_size, kRecords + 168 * uint64_t{pass->course_index} + 24 * k, 4);
        const uint32_t point = tndl_be16(r);
        const uint32_t state = tndl_be16(r + 2);
        // Comes before the range checks, so an inactive record may hold any point number.
        if (state == 0) continue;
        if (state > 3) ri_fail(ctx, "%s: bomb kart %u has state %u", b->name, k, state);
        if (point >= ground->route_count) ri_fail(ctx, "%s: bomb kart %u past race path 0", b->name, k);
        if (mesh_id == 0xFFFFFFFFu) {
            auto* d = reinterpret_cast<tndl_draw*>(ri_buf_zero(ctx, sizeof(tndl_draw))->data);
            char name[96];
            std::snprintf(name, sizeof name, "%s %s", b->name, "bomb kart");
            tndl_draw_init(d, ctx, name, pass->segments);
            d->texturing = 1;
            mesh_id = sprite_frames(pass, d, kSequence, 24, 4, 32, 32, kTextures, kPalettes, 32, 32, 0);
        }
        const int32_t* p = ground->route[point];
        ri_buffer* plan_buffer = ri_buf_zero(ctx, sizeof(tndl_route_plan));
        auto* plan = reinterpret_cast<tndl_route_plan*>(plan_buffer->data);
        // 18 points are one bob. 90 points are one circle in steps of 4 degrees, and five whole
        // bobs fit in it, so both motions close together.
        const uint32_t n = state == 3 ? 18 : 90;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t d = (4 * i + 4) % 360;
            // State 1 runs the angles backwards: 356, 352 and so on. 0 is left alone because 360
            // would convert to 65535 instead of 0.
            if (state == 1 && d != 0) d = 360 - d;
            int32_t sine = 0, cosine = 0, bob = 0, unused = 0;
            orvane_fixed_3d_sincos(static_cast<uint16_t>(d * 65535 / 360), &sine, &cosine);
            orvane_fixed_3d_sincos(static_cast<uint16_t>((i % 18) * 65535 / 18), &bob, &unused);
            // The bob is smaller than the lift, so the kart stays above its route point
            // throughout.
            int32_t at[3] = {p[0], p[1], static_cast<int32_t>(p[2] + kAbove + ((bob * kBob) >> 30))};
            if (state != 3) {
                at[0] = static_cast<int32_t>(p[0] + ((cosine * kCircle) >> 30));
                at[1] = static_cast<int32_t>(p[1] + ((sine * kCircle) >> 30));
            }
            tndl_plan_add(b, plan, at, 0, 0, 2);
        }
        const uint32_t route = tndl_loop_route(b, plan);
        const uint32_t first = b->tables[FRRW_PROP].row_count;
        frrw_property(b, "tova:billboard", FRRW_PROP_BOOL, 1, 0);
        frrw_property(b, "tova:motion", FRRW_PROP_STRING, frrw_string(b, "route"), 0);
        frrw_property(b, "tova:route-wait", FRRW_PROP_INT, 0, 0);
        frrw_property(b, "tova:motion-phase", FRRW_PROP_INT, 0, 0);
        tndl_collidable(pass);
        frrw_property(b, "tova:hazard-radius", FRRW_PROP_Q16, 18618, 0);
        frrw_property(b, "tova:hazard-reaction", FRRW_PROP_STRING, frrw_string(b, "tumble"), 0);
        frrw_property(b, "tova:present-in", FRRW_PROP_INT, 0xF000, 0);
        tndl_objs_row(b, 0xE8, mesh_id, plan->points[0], 0, 0x4000, route, first);
        ri_buf_free(ctx, plan_buffer);
    }
}
