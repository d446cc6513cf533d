// Creatures that follow routes around their course: the seagulls circling the beach, the
// emperor and circling penguins on the ice, and the Gnashets roaming the primary route backwards.
#include "course3d_format/fixed_3d.h"
#include "import_tundrel/tndl_actors.h"
#include "import_tundrel/tndl_rig.h"
#include "import_tundrel/tndl_routes.h"

namespace {

constexpr uint64_t kGullSplines[4] = {0xE6C34, 0xE6CF0, 0xE6DB4, 0xE6E80};
constexpr int32_t kGullCentres[2][3] = {{-985, 15, 1200}, {328, 20, 2541}};
constexpr uint32_t kGulls = 10;

constexpr uint32_t kPenguinArmature = 0x06008EB0;
constexpr uint32_t kPenguinAnimations = 0x06009AC8;
constexpr uint64_t kEmperorSpline = 0xE719C;
constexpr int32_t kEmperorOffset[3] = {-383, 2, -690};
// Speed is in 16-bit angle units, 65536 to a turn, and its sign sets the direction. Each circle
// carries two penguins.
struct penguin_circle {
    int32_t x, z;
    int64_t radius;
    int32_t speed;
};
constexpr penguin_circle kCircles[4] = {{-2960, 1521, 100, 336}, {-2490, 1612, 80, 256}, {-2098, 1624, 80, -256}, {-2080, 1171, 80, 336}};
constexpr int32_t kIce = -297890;  // -80 source units

constexpr uint32_t kGnashetRoute = 1400;
constexpr int32_t kGnashetDrop = 55854;    // 15 source units
constexpr int32_t kGnashetCentre = 63301;  // 17 source units

struct plan_scratch {
    ri_buffer* buffer;
    tndl_route_plan* plan;
};

// The buffer is zeroed, so the plan starts empty. The caller frees the buffer, which ends the plan
// as well.
plan_scratch new_plan(ri_context* ctx) {
    ri_buffer* buffer = ri_buf_zero(ctx, sizeof(tndl_route_plan));
    return {buffer, reinterpret_cast<tndl_route_plan*>(buffer->data)};
}

// The properties every route follower here starts with.
uint32_t route_follower(frrw_model_builder* b, uint32_t phase) {
    const uint32_t first = b->tables[FRRW_PROP].row_count;
    frrw_property(b, "tova:motion", FRRW_PROP_STRING, frrw_string(b, "route"), 0);
    frrw_property(b, "tova:route-wait", FRRW_PROP_INT, 0, 0);
    frrw_property(b, "tova:motion-phase", FRRW_PROP_INT, phase, 0);
    frrw_property(b, "tova:route-face", FRRW_PROP_BOOL, 1, 0);
    return first;
}

// A route follower's row: at the plan's first point, facing its second.
void follower_row(frrw_model_builder* b, uint32_t code, uint32_t mesh_id, const tndl_route_plan* plan, int32_t scale,
                  uint32_t route, uint32_t first) {
    int32_t turn[2];
    // A plan with a single point is compared with itself, which avoids reading a second point that
    // was never set.
    tndl_facing(plan->points[0], plan->points[plan->count > 1 ? 1 : 0], turn);
    tndl_objs_row_turned(b, code, mesh_id, plan->points[0], turn, scale, route, first);
}

int32_t metres(int64_t units) { return static_cast<int32_t>(units * 327680 / 88); }

}  // namespace

void tndl_seagulls(tndl_actor_pass* pass) {
    frrw_model_builder* b = pass->course;
    ri_context* ctx = b->context;
    const uint32_t mesh_id = armature_loop(pass, "seagull", 0x060169B0, 0x06016B60, 1);
    const plan_scratch scratch = new_plan(ctx);
    // One random sequence runs through all ten gulls, four draws each, so an extra draw would move
    // every gull after it.
    uint32_t state = pass->course_index + 24230;
    for (uint32_t j = 0; j < kGulls; ++j) {
        const uint32_t r1 = tndl_actor_random(&state), r2 = tndl_actor_random(&state);
        const uint32_t r3 = tndl_actor_random(&state), r4 = tndl_actor_random(&state);
        // Gulls 0 to 4 circle the first centre and 5 to 9 the second, while the splines are dealt
        // out in turn by j % 4.
        const int32_t* c = kGullCentres[j <= 4 ? 0 : 1];
        // Scatters x and z by -100 to 99 units and lifts the height by 0 to 19; this triple is x,
        // height, z.
        const int32_t offset[3] = {c[0] + static_cast<int32_t>(r1 % 200) - 100, c[1] + static_cast<int32_t>(r2 % 20),
                                   c[2] + static_cast<int32_t>(r3 % 200) - 100};
        scratch.plan->count = 0;
        tndl_spline_route(b, scratch.plan, ctx->source, ctx->source_size, kGullSplines[j % 4], offset);
        const uint32_t route = tndl_loop_route(b, scratch.plan);
        // A phase of 1 to 109 ticks keeps the gulls from moving in unison.
        const uint32_t first = route_follower(b, r4 % 109 + 1);
        follower_row(b, 0xE4, mesh_id, scratch.plan, 0x3333, route, first);
    }
    ri_buf_free(ctx, scratch.buffer);
}

void tndl_emperor_penguin(tndl_actor_pass* pass) {
    frrw_model_builder* b = pass->course;
    ri_context* ctx = b->context;
    const plan_scratch scratch = new_plan(ctx);
    const uint32_t emperor = armature_loop(pass, "emperor penguin", kPenguinArmature, kPenguinAnimations, 1);
    // The plan is used once here, so it needs no reset.
    tndl_spline_route(b, scratch.plan, ctx->source, ctx->source_size, kEmperorSpline, kEmperorOffset);
    const uint32_t route = tndl_loop_route(b, scratch.plan);
    const uint32_t first = route_follower(b, 0);
    follower_row(b, 0xE1, emperor, scratch.plan, 0x3333, route, first);
    ri_buf_free(ctx, scratch.buffer);
}

void tndl_circling_penguins(tndl_actor_pass* pass) {
    frrw_model_builder* b = pass->course;
    ri_context* ctx = b->context;
    const plan_scratch scratch = new_plan(ctx);
    tndl_route_plan* plan = scratch.plan;
    // Uses the same armature and animations as the emperor, but as a mesh of its own with a
    // different last argument.
    const uint32_t circling = armature_loop(pass, "circling penguin", kPenguinArmature, kPenguinAnimations, 2);
    for (uint32_t i = 0; i < 8; ++i) {
        const penguin_circle& c = kCircles[i / 2];
        const uint32_t m = static_cast<uint32_t>(c.speed < 0 ? -c.speed : c.speed);
        // Zero would divide by zero below, and above 4096 the leg (0x10000 / m) >> 4 comes to 0
        // ticks; 4096 itself gives 1.
        if (m == 0 || m > 4096) ri_fail(ctx, "%s: actor leg of %u ticks", b->name, 0u);
        plan->count = 0;
        // Steps of 2048 make 32 points a full turn, and the loop route closes the circle without
        // repeating the first. A negative speed counts the angle down, wrapping through the 16-bit
        // cast.
        for (int32_t n = 0; n < 32; ++n) {
            int32_t sine = 0, cosine = 0;
            orvane_fixed_3d_sincos(static_cast<uint16_t>((c.speed < 0 ? -n : n) * 2048), &sine, &cosine);
            const int32_t at[3] = {metres(c.x + ((c.radius * sine) >> 30)), metres(c.z + ((c.radius * cosine) >> 30)), kIce};
            // Speed 256 gives 16 ticks a leg and 512 a lap; speed 336 gives 195 >> 4 = 12, so 384
            // a lap.
            tndl_plan_add(b, plan, at, 0, 0, (0x10000 / m) >> 4);
        }
        const uint32_t route = tndl_loop_route(b, plan);
        // Sets the pair about half a lap apart: 256 of 512 ticks at speed 256, 195 of 384 at speed
        // 336.
        const uint32_t first = route_follower(b, i % 2 == 1 ? 0 : 0x10000 / m);
        tndl_collidable(pass);
        // 4 source units in Q16.16 metres.
        frrw_property(b, "tova:hazard-radius", FRRW_PROP_Q16, 14894, 0);
        follower_row(b, 0xE2, circling, plan, 0x147B, route, first);
    }
    ri_buf_free(ctx, scratch.buffer);
}

void tndl_penguins(tndl_actor_pass* pass, const tndl_actor_ground* ground) {
    tndl_emperor_penguin(pass);
    tndl_circling_penguins(pass);
    tndl_sliding_penguins(pass, ground);
}

void tndl_gnashets(tndl_actor_pass* pass, const tndl_actor_ground* ground) {
    frrw_model_builder* b = pass->course;
    ri_context* ctx = b->context;
    if (ground == nullptr || ground->route == nullptr || ground->route_count < kGnashetRoute)
        ri_fail(ctx, "%s: Gnashets need race path 0", b->name);
    const uint32_t mesh_id = armature_loop(pass, "Gnashet", 0x06016110, 0x0601610C, 1);
    const uint32_t count = ground->route_count;
    ri_buffer* points_buffer = ri_buf_zero(ctx, uint64_t{count} * sizeof(int32_t[3]));
    auto* points = reinterpret_cast<int32_t(*)[3]>(points_buffer->data);
    for (uint32_t i = 0; i < count; ++i) {
        // Reverses the route but keeps point 0 as the start: the order is 0, count - 1, count - 2,
        // down to 1.
        const int32_t* p = ground->route[i == 0 ? 0 : count - i];
        points[i][0] = p[0], points[i][1] = p[1], points[i][2] = p[2] - kGnashetDrop;
    }
    ri_buffer* track_buffer = ri_buf_zero(ctx, sizeof(tndl_vehicle_track));
    auto* track = reinterpret_cast<tndl_vehicle_track*>(track_buffer->data);
    // The track borrows the points, so their buffer is freed only after the last use of the track.
    track->points = points;
    track->point_count = count;
    track->speed = 1024;
    tndl_vehicle_track_count(pass);
    // Has to run before the starts, the route and the phases are read from the track below.
    tndl_vehicle_route(b, track);
    int32_t turn[2];
    tndl_facing(points[0], points[track->starts[1]], turn);
    // The points were lowered by 15 units, so raising by 17 puts the hazard centre 2 units above
    // the original route.
    const int32_t centre[3] = {points[0][0], points[0][1], points[0][2] + kGnashetCentre};
    for (uint32_t i = 0; i < 3; ++i) {
        // In the reversed order these are the original points 500, 800 and 1100. With 1400 points
        // the starts are 900, 600 and 300; the minimum count keeps the subtraction from wrapping.
        const uint32_t start = (count - 500 - 300 * i) % count;
        const uint32_t first = route_follower(b, tndl_vehicle_phase(track, start));
        frrw_property_vector(b, "tova:hazard-center", centre);
        tndl_collidable(pass);
        frrw_property(b, "tova:hazard-radius", FRRW_PROP_Q16, 37236, 0);
        frrw_property(b, "tova:hazard-reaction", FRRW_PROP_STRING, frrw_string(b, "tumble"), 0);
        // All three share one route, mesh and starting row position; only the phase and the low
        // bits of the code differ.
        tndl_objs_row_turned(b, 0xD0 | i, mesh_id, points[0], turn, 0x7AE, track->route, first);
    }
    ri_buf_free(ctx, track_buffer);
    ri_buf_free(ctx, points_buffer);
}
