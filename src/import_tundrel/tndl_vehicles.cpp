// Vehicles on closed paths: the convoys of courses 11 (two trains) and 18 (the paddle boat) with
// their smoke trails and the railroad crossings that flash while a train passes, and the road
// traffic of course 10 on three lanes beside race path 0. One mesh and wheel rig per vehicle
// model, one route per distinct path and speed, one OBJS row per vehicle.
#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "course3d_format/fixed_3d.h"
#include "import_ferrow/kestin_animation.h"
#include "import_tundrel/tndl_actors.h"
#include "import_tundrel/tndl_bytes.h"
#include "import_tundrel/tndl_course.h"
#include "import_tundrel/tndl_rig.h"
#include "import_tundrel/tndl_routes.h"

// Two entry points, tndl_convoys and tndl_traffic, turn a course's path into arrays of points and
// hand them, with a start index and a speed, to tndl_vehicle_place. That function builds a model's
// mesh on first use, finds or makes the track for the path and speed, and writes an object row
// with its phase on the route. The state they share hangs off the actor pass and also remembers
// the vehicle placed last. Smoke and crossings read that memory, so they have to run right after
// the placement they belong to.
struct tndl_vehicles {
    uint32_t meshes[TNDL_VEHICLE_MODELS];  // 0xFFFFFFFF until the model is first placed
    tndl_vehicle_track tracks[TNDL_VEHICLE_TRACK_LIMIT];
    uint32_t track_count;
    // Set by tndl_vehicle_place for the vehicle it has just written. smoke_trail derives its puffs
    // from both the track and the phase; crossings needs the track alone.
    uint32_t last_track;
    uint32_t last_phase;
};

namespace {

// A list of 0 ends a model's parts. Entries left out of an initialiser are zero, so short models
// end by themselves, and a zero in the middle would hide the parts behind it.
struct vehicle_part {
    uint32_t list;
    int16_t offset[3];  // source units (x, y up, z)
    uint8_t wheel;
    uint8_t phase;  // degrees
};

struct vehicle_model {
    uint8_t actor;
    // Full extents, halved for the hazard box. The drawing scale is not applied to them: the last
    // model is drawn at about 0.1 (0x199A), yet its 17 by 23 by 40 is used as it stands.
    uint16_t size[3];  // source units; y runs along the direction of travel
    uint8_t reaction;
    int8_t wheel_rate;  // degrees per source frame
    int32_t scale;
    vehicle_part parts[14];
};

// Wheels listed as +-17 in the model table are two parts, +17 first.
constexpr vehicle_model kModels[TNDL_VEHICLE_MODELS] = {
    {0x0E, {40, 120, 40}, 2, -9, 0x10000, {{0x0601C0F0, {}, 0, 0}, {0x0601B978, {}, 0, 0}, {0x06022D28, {}, 0, 0}, {0x06022DB8, {17, 6, 32}, 1, 0}, {0x06022DB8, {-17, 6, 32}, 1, 0}, {0x06022DB8, {17, 6, 16}, 1, 2}, {0x06022DB8, {-17, 6, 16}, 1, 2}, {0x06022D70, {17, 12, -12}, 1, 6}, {0x06022D70, {-17, 12, -12}, 1, 6}, {0x06022D70, {17, 12, -34}, 1, 4}, {0x06022D70, {-17, 12, -34}, 1, 4}}},
    {0x0F, {40, 60, 40}, 2, -7, 0x10000, {{0x0601F228, {}, 0, 0}, {0x06022D28, {}, 0, 0}, {0x06022DB8, {17, 6, 8}, 1, 0}, {0x06022DB8, {-17, 6, 8}, 1, 0}, {0x06022DB8, {17, 6, -8}, 1, 6}, {0x06022DB8, {-17, 6, -8}, 1, 6}}},
    {0x10, {40, 60, 40}, 2, -9, 0x10000, {{0x06020A20, {}, 0, 0}, {0x06020A08, {}, 0, 0}, {0x06022D28, {}, 0, 0}, {0x06022DB8, {17, 6, 28}, 1, 0}, {0x06022DB8, {-17, 6, 28}, 1, 0}, {0x06022DB8, {17, 6, 12}, 1, 3}, {0x06022DB8, {-17, 6, 12}, 1, 3}, {0x06022DB8, {17, 6, -8}, 1, 8}, {0x06022DB8, {-17, 6, -8}, 1, 8}, {0x06022DB8, {17, 6, -24}, 1, 2}, {0x06022DB8, {-17, 6, -24}, 1, 2}}},
    {0x25, {120, 400, 120}, 0, 5, 0x10000, {{0x0600E700, {}, 0, 0}, {0x0600E048, {}, 0, 0}, {0x0600FC18, {0, 16, -255}, 1, 0}}},
    {0x24, {25, 110, 40}, 2, 0, 0x10000, {{0x06023858, {}, 0, 0}, {0x0D005398, {}, 0, 0}, {0x06019518, {}, 0, 0}, {0x0D0053B0, {}, 0, 0}, {0x06019020, {}, 0, 0}}},
    {0x24, {25, 110, 40}, 2, 0, 0x10000, {{0x060238A0, {}, 0, 0}, {0x0D005398, {}, 0, 0}, {0x06019518, {}, 0, 0}, {0x0D0053B0, {}, 0, 0}, {0x06019020, {}, 0, 0}}},
    {0x24, {25, 110, 40}, 2, 0, 0x10000, {{0x060238E8, {}, 0, 0}, {0x0D005398, {}, 0, 0}, {0x06019518, {}, 0, 0}, {0x0D0053B0, {}, 0, 0}, {0x06019020, {}, 0, 0}}},
    {0x27, {25, 140, 40}, 2, 0, 0x10000, {{0x0D005398, {}, 0, 0}, {0x0601BE48, {}, 0, 0}, {0x0D0053B0, {}, 0, 0}, {0x0601B778, {}, 0, 0}}},
    {0x28, {25, 110, 40}, 2, 0, 0x10000, {{0x0D005398, {}, 0, 0}, {0x0601EB48, {}, 0, 0}, {0x0D0053B0, {}, 0, 0}, {0x0601E458, {}, 0, 0}}},
    {0x2B, {17, 23, 40}, 2, 0, 0x199A, {{0x0D005398, {}, 0, 0}, {0x06021E28, {}, 0, 0}, {0x0D0053B0, {}, 0, 0}, {0x06021780, {}, 0, 0}}},
};

// The two arrays run in parallel and hold at most nine cars. At least one car is needed, because
// the last one is looked up after the loop. Start and spacing count path points, not distance.
struct convoy_row {
    uint8_t course, convoys, cars;
    uint16_t start;
    uint32_t path;  // segment 6 offset
    uint16_t speed;
    uint8_t on_floor;
    int16_t height;  // source units
    uint8_t car_models[9];
    uint8_t spacing[9];
};
constexpr convoy_row kConvoys[2] = {
    {11, 2, 7, 160, 0x6C60, 1280, 1, 0, {2, 2, 2, 2, 2, 1, 0}, {4, 4, 4, 4, 4, 3, 4}},
    {18, 1, 1, 0, 0x7520, 427, 0, -40, {3}, {0}},
};

struct smoke_row {
    uint8_t actor, step, quads;
    uint16_t side, height;
    int16_t lag;
    uint8_t grey;
};
constexpr smoke_row kSmokes[2] = {{0x0E, 5, 1, 0, 65, 25, 80}, {0x25, 10, 2, 30, 180, 45, 230}};

// The position selects an entry of kCrossingFractions, so several crossings can share one window.
// Angles count 65536 to a turn.
struct crossing_row {
    uint8_t course, position;
    int16_t x, y, z;
    uint16_t angle;
};
constexpr crossing_row kCrossings[4] = {
    {11, 1, -1680, 2, 35, 0}, {11, 1, -1600, 2, 35, 0}, {11, 0, -2459, 2, 2263, 0xE000}, {11, 0, -2467, 2, 2375, 0xE000}};
// Where the track meets the road, in parts of 100000000 of the path's points: 42299348 is about
// 42.3 percent of the way round.
constexpr uint32_t kCrossingFractions[2] = {42299348, 72017354};
// Paired by index with the lit textures below: entry k here is swapped for entry k there.
constexpr uint32_t kLampTextures[4] = {0x0600D7E8, 0x0600F7E8, 0x060087E8, 0x0600A7E8};
constexpr uint32_t kLampLitTextures[4] = {0x060097E8, 0x0600B7E8, 0x0600C7E8, 0x0600E7E8};

struct traffic_row {
    uint8_t course, first_model, variants;
    uint16_t start, lane;
};
// Row 0 cycles through models 4, 5 and 6, while the other rows repeat a single model. The starts
// are 25 points apart, so the four rows do not begin on the same points.
constexpr traffic_row kTraffic[4] = {{10, 4, 3, 0, 30}, {10, 7, 1, 75, 30}, {10, 8, 1, 50, 30}, {10, 9, 1, 25, 30}};
// Indexed by presence set, not by traffic row. The fast value goes to the third lane, the slow one
// to the other two.
constexpr uint16_t kTrafficSpeeds[4][2] = {{747, 747}, {1280, 853}, {1387, 960}, {1493, 1067}};  // fast, slow
// No bit appears in two of these masks, and together they fill all sixteen bits, so a given bit
// picks out exactly one of the four sets.
constexpr uint32_t kPresence[4] = {0x1101, 0x22F2, 0x4404, 0x8808};
// Equals metres(30): 30 * 327680 / 88 is 111709 after truncation. It has to change together with
// the lane column of kTraffic.
constexpr int64_t kLaneOffset = 111709;  // 30 source units

constexpr uint32_t kPathRecords = 512;
constexpr uint32_t kPathMinimum = 64;
constexpr int64_t kEmitDistance = 5120;  // 20 source units in 1/256 units

constexpr const char* kReactions[4] = {"bump", "spin", "tumble", "squash"};

// Converts at 5/88 of a metre per source unit into 16 fractional bits, truncating toward zero: 40
// units give 148945. The product is formed in 64 bits before the result is narrowed.
int32_t metres(int64_t source_units) { return static_cast<int32_t>(source_units * 327680 / 88); }

// Creates the state on first use. The buffer comes zeroed, which suits the track count, but a mesh
// id of 0 would pass for a mesh already built, hence the explicit marker.
tndl_vehicles* vehicles_of(tndl_actor_pass* pass) {
    if (pass->vehicles == nullptr) {
        pass->vehicles = reinterpret_cast<tndl_vehicles*>(ri_buf_zero(pass->course->context, sizeof(tndl_vehicles))->data);
        for (uint32_t& m : pass->vehicles->meshes) m = 0xFFFFFFFFu;
    }
    return pass->vehicles;
}

uint32_t gcd(uint32_t a, uint32_t b) {
    while (b != 0) {
        const uint32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// A model's wheel poses (12 words per wheel per frame) depend on the model table alone: worked out
// once per process and copied into every course that places the model.
const std::vector<uint32_t>& wheel_poses(uint32_t model) {
    static const auto all = [] {
        std::array<std::vector<uint32_t>, TNDL_VEHICLE_MODELS> table;
        for (uint32_t index = 0; index < TNDL_VEHICLE_MODELS; ++index) {
            const vehicle_model& m = kModels[index];
            std::vector<uint32_t>& words = table[index];
            const uint32_t frames = tndl_wheel_frames(m.wheel_rate);
            // Words run frame by frame, and within a frame wheel by wheel in table order, the same
            // order in which vehicle_mesh numbers its nodes. Model 0 has 8 wheels and 80 frames,
            // which makes 7680 words.
            for (uint32_t u = 0; u < frames; ++u) {
                for (const vehicle_part& part : m.parts) {
                    if (part.list == 0) break;
                    if (part.wheel == 0) continue;
                    int32_t sine = 0, cosine = 0;
                    orvane_fixed_3d_sincos(tndl_wheel_angle(part.phase, m.wheel_rate, u), &sine, &cosine);
                    // Dropping 14 of the sine's 30 fractional bits leaves 16, so that one is
                    // 0x10000 as in the rest of the pose. The hub's y comes from source z and its
                    // z from source y, since height is the third axis here.
                    const int64_t s = sine >> 14, c = cosine >> 14;
                    const int64_t y = metres(part.offset[2]), z = metres(part.offset[1]);
                    // Three rows of four: a turn about the x axis with the translation in the last
                    // column. The translation is the hub minus the turned hub, which keeps the hub
                    // still, because the wheel's vertices are drawn at their place on the vehicle
                    // and not around the origin.
                    const uint32_t pose[12] = {0x10000, 0, 0, 0,
                                               0, static_cast<uint32_t>(c), static_cast<uint32_t>(-s),
                                               static_cast<uint32_t>(y - ((c * y - s * z) >> 16)),
                                               0, static_cast<uint32_t>(s), static_cast<uint32_t>(c),
                                               static_cast<uint32_t>(z - ((s * y + c * z) >> 16))};
                    words.insert(words.end(), pose, pose + 12);
                }
            }
        }
        return table;
    }();
    return all[model];
}

// Draws the model's parts into one mesh and, if it has wheels, adds a rig that turns them. Callers
// go through the meshes cache, as each call here writes a new mesh.
uint32_t vehicle_mesh(tndl_actor_pass* pass, uint32_t model) {
    frrw_model_builder* b = pass->course;
    ri_context* ctx = b->context;
    const vehicle_model& m = kModels[model];
    tndl_scenery_check(pass);
    auto* d = reinterpret_cast<tndl_draw*>(ri_buf_zero(ctx, sizeof(tndl_draw))->data);
    char name[96];
    std::snprintf(name, sizeof name, "%s vehicle actor 0x%02X", b->name, m.actor);
    tndl_draw_init(d, ctx, name, pass->segments);
    d->texturing = 1;
    d->builder.vertex_nodes = ri_buf(ctx);
    uint32_t wheels = 0;
    for (const vehicle_part& part : m.parts) {
        if (part.list == 0) break;
        for (int k = 0; k < 3; ++k) d->offset[k] = part.offset[k];
        // Wheels are numbered from 0 in table order to match the poses; 255 marks vertices that
        // belong to no wheel.
        d->node = part.wheel != 0 ? static_cast<uint8_t>(wheels++) : 255;
        draw_list(d, part.list, 0);
        if (d->builder.tables[FRRW_VERT].row_count > 2048) ri_fail(ctx, "%s: more than 2048 vertices", name);
    }
    const uint32_t mesh_id = tndl_scenery_mesh_write(pass, d);
    // A model without wheels needs no rig. The others need the mesh id first, so the rig is
    // written after the mesh.
    if (wheels == 0) return mesh_id;

    const uint32_t frames = tndl_wheel_frames(m.wheel_rate);
    const std::vector<uint32_t>& words = wheel_poses(model);
    ri_buffer* poses = ri_buf(ctx);
    ri_words_array(ctx, poses, words.data(), words.size());
    write_rig(ctx, d->builder.tables[FRRW_VERT].row_count, mesh_id, d->builder.vertex_nodes->data, wheels, frames,
              poses, nullptr, 0);
    ri_buf_free(ctx, poses);
    return mesh_id;
}

// Looks a track up by the address of its points, not by their contents, together with the count
// and speed. Equal paths in two buffers would get two routes, and a path buffer that was freed and
// reused could match a stale track. The returned pointer stays good because the tracks sit in a
// fixed array.
tndl_vehicle_track* vehicle_track(tndl_actor_pass* pass, const int32_t (*points)[3], uint32_t count, uint16_t speed,
                                  uint32_t* index) {
    tndl_vehicles* v = vehicles_of(pass);
    for (uint32_t i = 0; i < v->track_count; ++i) {
        tndl_vehicle_track& t = v->tracks[i];
        if (t.points == points && t.point_count == count && t.speed == speed) {
            *index = i;
            return &t;
        }
    }
    if (v->track_count == TNDL_VEHICLE_TRACK_LIMIT)
        ri_fail(pass->course->context, "%s: too many vehicle routes", pass->course->name);
    tndl_vehicle_track_count(pass);
    tndl_vehicle_track& t = v->tracks[v->track_count];
    t.points = points;
    t.point_count = count;
    t.speed = speed;
    tndl_vehicle_route(pass->course, &t);
    *index = v->track_count++;
    return &t;
}

// A puff of smoke `i` source frames behind the car just placed, on its track.
void smoke_puff(tndl_actor_pass* pass, const smoke_row& smoke, uint32_t i, int64_t base, uint32_t period) {
    frrw_model_builder* b = pass->course;
    ri_context* ctx = b->context;
    const tndl_vehicle_track& track = pass->vehicles->tracks[pass->vehicles->last_track];
    tndl_scenery_check(pass);
    auto* d = reinterpret_cast<tndl_draw*>(ri_buf_zero(ctx, sizeof(tndl_draw))->data);
    char name[96];
    std::snprintf(name, sizeof name, "%s %s", b->name, "smoke");
    tndl_draw_init(d, ctx, name, pass->segments);
    d->texturing = 1;
    d->texture_address = 0x0D029458;
    d->format = TNDL_FMT_I;
    d->texel_size = 1;
    d->alpha_flag = 16;
    // The alpha falls by 7 per source frame of age, from 255 to 45 at i = 30. Beyond i = 36 the
    // subtraction would wrap, so the trail has to stay shorter than that. The grey is repeated
    // over the three colour bytes.
    d->colour_override = (255u - 7 * i) << 24 | smoke.grey * 0x010101u;
    d->extra_flags = 32;
    // Puffs grow with age from 16 to 29 source units at i = 30 (30 * 59920 >> 17 is 13).
    const int32_t s = static_cast<int32_t>((i * 59920) >> 17) + 16;
    // The climb slows down with age: 5 units at i = 5, 9 at i = 10 and 19 at i = 30. At i = 0 the
    // unsigned i - 1 wraps, but it is multiplied by zero.
    const int32_t rise = static_cast<int32_t>((110 * i - 3 * i * (i - 1) / 2) / 100);
    const int32_t y0 = smoke.height + rise;
    if (smoke.quads == 1) {
        sprite_quad(d, s, s, 0, y0, 0);
    } else {
        sprite_quad(d, s, s, -smoke.side, y0, 0);
        sprite_quad(d, s, s, smoke.side, y0, 0);
    }
    const uint32_t mesh_id = tndl_scenery_mesh_write(pass, d);
    const uint32_t first = b->tables[FRRW_PROP].row_count;
    frrw_property(b, "tova:billboard", FRRW_PROP_BOOL, 1, 0);
    frrw_property(b, "tova:motion", FRRW_PROP_STRING, frrw_string(b, "route"), 0);
    frrw_property(b, "tova:route-wait", FRRW_PROP_INT, 0, 0);
    // A source frame is two phase units. The remainder of a negative number is negative in C++, so
    // the period is added back: base 10, i = 30 and period 1000 give -50, then 950.
    int64_t phase = (base - 2 * int64_t{i}) % period;
    if (phase < 0) phase += period;
    frrw_property(b, "tova:motion-phase", FRRW_PROP_INT, static_cast<uint32_t>(phase), 0);
    // The puff rides the car's own route from the same first point; its phase alone sets it apart
    // from the car.
    tndl_objs_row(b, 0xED, mesh_id, track.points[0], 0, 0x10000, track.route, first);
}

// Does nothing for an actor without a row in kSmokes. For actor 0x0E it places seven puffs (i = 0,
// 5 up to 30), for 0x25 four (0, 10, 20, 30), each with a mesh of its own since size, height and
// alpha depend on age.
void smoke_trail(tndl_actor_pass* pass, uint8_t actor, uint16_t speed) {
    for (const smoke_row& smoke : kSmokes) {
        if (smoke.actor != actor) continue;
        const tndl_vehicle_track& track = pass->vehicles->tracks[pass->vehicles->last_track];
        uint32_t period = 0;
        // The legs add up to one full lap. A lap of 0 is passed on as 1 below, as the puffs take a
        // remainder by it.
        for (uint32_t k = 0; k < track.node_count; ++k) period += track.legs[k];
        // Turns a distance into phase units and, despite the name, is added, so the newest puff
        // starts ahead of the car's origin. For actor 0x0E at speed 1280, 25 * 512 / 1280 is 10,
        // which puts puff 5 exactly at the car's phase.
        const int64_t lag = speed == 0 ? 0 : int64_t{smoke.lag} * 512 / speed;
        const int64_t base = int64_t{pass->vehicles->last_phase} + lag;
        for (uint32_t i = 0; i < 35; i += smoke.step) smoke_puff(pass, smoke, i, base, period == 0 ? 1 : period);
    }
}

// Draws one display list as a mesh. The flashing version also gets a rig with four material swaps,
// one for each lamp texture.
uint32_t crossing_mesh(tndl_actor_pass* pass, const char* family, uint32_t list, bool flashing) {
    frrw_model_builder* b = pass->course;
    ri_context* ctx = b->context;
    tndl_scenery_check(pass);
    auto* d = reinterpret_cast<tndl_draw*>(ri_buf_zero(ctx, sizeof(tndl_draw))->data);
    char name[96];
    std::snprintf(name, sizeof name, "%s %s", b->name, family);
    tndl_draw_init(d, ctx, name, pass->segments);
    d->texturing = 1;
    draw_list(d, list, 0);
    ri_buffer* swaps = nullptr;
    if (flashing) {
        swaps = ri_buf(ctx);
        for (uint32_t k = 0; k < 4; ++k) {
            int32_t found = -1;
            for (uint32_t i = 0; i < d->material_count; ++i)
                if (d->materials[i].texture_address == kLampTextures[k]) found = static_cast<int32_t>(i);
            // Without this stop the -1 would be cast to a huge material index in the swap row.
            if (found < 0) ri_fail(ctx, "%s: lamp texture is not drawn", name);
            // The lit material is added before the mesh is written, so that the mesh already holds
            // both sides of the swap.
            const uint32_t lit = tndl_material_with_texture(d, static_cast<uint32_t>(found), kLampLitTextures[k]);
            ri_words(ctx, swaps, 4, static_cast<uint32_t>(found), lit, 80u, 38u);
        }
    }
    const uint32_t mesh_id = tndl_scenery_mesh_write(pass, d);
    if (flashing) {
        write_rig(ctx, d->builder.tables[FRRW_VERT].row_count, mesh_id, nullptr, 0, 0, nullptr, swaps, 4);
        ri_buf_free(ctx, swaps);
    }
    return mesh_id;
}

// Puts two objects at each crossing, one plain and one flashing, and lets the train's position on
// its route decide which is present. Both trains share path and speed and therefore one track, so
// the last placed car stands for either of them.
void crossings(tndl_actor_pass* pass) {
    frrw_model_builder* b = pass->course;
    ri_context* ctx = b->context;
    if (pass->course_index != 11) ri_fail(ctx, "%s: crossing lamps missing", b->name);
    const uint32_t plain = crossing_mesh(pass, "railroad crossing", 0x06010D38, false);
    const uint32_t flashing = crossing_mesh(pass, "railroad crossing (flashing)", 0x06010AE8, true);
    const tndl_vehicle_track& train = pass->vehicles->tracks[pass->vehicles->last_track];
    for (const crossing_row& row : kCrossings) {
        if (row.course != pass->course_index) continue;
        uint32_t start = 0, end = 0;
        if (!tndl_crossing_window(train.point_count, kCrossingFractions[row.position], &start, &end))
            ri_fail(ctx, "%s: crossing window leaves the train path", b->name);
        // The window is kept as a route and two phases on it, so the point indices have to be
        // converted with the same track that the cars were placed on.
        const int32_t window[3] = {static_cast<int32_t>(train.route), static_cast<int32_t>(tndl_vehicle_phase(&train, start)),
                                   static_cast<int32_t>(tndl_vehicle_phase(&train, end))};
        int32_t position[3];
        tndl_actor_position(row.x, row.y, row.z, position);
        int32_t turn[2];
        // Sine and cosine of half the negated angle. For 0xE000 the signed half is -28672, which
        // becomes 0x9000 in 16 bits.
        orvane_fixed_3d_sincos(static_cast<uint16_t>(-static_cast<int32_t>(row.angle) / 2), &turn[0], &turn[1]);
        // The plain mesh is shown outside the window and the flashing one inside it, so the two
        // never stand in for each other at the same time.
        for (const uint32_t mesh : {plain, flashing}) {
            const uint32_t first = b->tables[FRRW_PROP].row_count;
            frrw_property_vector(b, "tova:route-window", window);
            frrw_property(b, "tova:route-window-follower", FRRW_PROP_INT, 0x5437000Eu, 0);
            frrw_property(b, "tova:route-window-outside", FRRW_PROP_BOOL, mesh == plain ? 1 : 0, 0);
            tndl_objs_row_turned(b, 0x27, mesh, position, turn, 0x10000, 0xFFFFFFFFu, first);
        }
    }
}

}  // namespace

// Poses come at two per source frame, and the count is the shortest that ends on whole turns. Rate
// -9 needs 80 frames of 4.5 degrees, one turn; rate -7 needs 720 frames of 3.5 degrees, seven
// turns. A wheel at rest gets two equal frames.
uint32_t tndl_wheel_frames(int32_t rate) {
    if (rate == 0) return 2;
    return 2 * 360 / gcd(360, static_cast<uint32_t>(rate < 0 ? -rate : rate));
}

// Returns the negated angle with 65536 to a turn. The phase counts whole degrees and each frame
// adds half the rate. Phase 2, rate -9 and frame 1 make -2.5 degrees: turned is -20480, divided by
// 45 it is -455, and the result is 455.
uint16_t tndl_wheel_angle(uint32_t phase, int32_t rate, uint32_t frame) {
    const int64_t turned = (int64_t{phase} * 131072 + int64_t{rate} * 65536 * frame) >> 4;
    return static_cast<uint16_t>(-(turned / 45));
}

// The window opens at the first point more than 10 percent of the path before the crossing and
// closes at the first point at least 7 percent after it. With 1000 points and fraction 42299348
// that is 323 to 493. It returns 0 and leaves both outputs alone if the end falls off the path.
// The fraction must be at least 10000000, or the start would drop below the first point.
int tndl_crossing_window(uint32_t points, uint32_t fraction, uint32_t* start, uint32_t* end) {
    const int64_t p = points;
    const int64_t last = (p * (int64_t{fraction} + 7000000) + 99999999) / 100000000;
    if (last >= p) return 0;
    *end = static_cast<uint32_t>(last);
    *start = static_cast<uint32_t>(p * (int64_t{fraction} - 10000000) / 100000000 + 1);
    return 1;
}

// Writes one vehicle. The points must outlive the course's tracks, because later calls compare
// their address. A presence of 0 leaves the vehicle unrestricted by any mask.
void tndl_vehicle_place(tndl_actor_pass* pass, uint32_t model, const int32_t (*points)[3], uint32_t count,
                        uint32_t start, uint16_t speed, uint32_t presence) {
    frrw_model_builder* b = pass->course;
    tndl_vehicles* v = vehicles_of(pass);
    const vehicle_model& m = kModels[model];
    if (v->meshes[model] == 0xFFFFFFFFu) v->meshes[model] = vehicle_mesh(pass, model);
    uint32_t index = 0;
    const tndl_vehicle_track* track = vehicle_track(pass, points, count, speed, &index);
    int32_t turn[2];
    // The resting turn looks from the path's first point to the start of the route's second leg,
    // matching the position written in the row.
    tndl_facing(points[0], points[track->starts[1]], turn);
    const uint32_t phase = tndl_vehicle_phase(track, start);
    v->last_track = index;
    v->last_phase = phase;

    tndl_collidable(pass);
    // The object row refers to its properties by the first index, so the properties written from
    // here on have to be this vehicle's until the row is added.
    const uint32_t first = b->tables[FRRW_PROP].row_count;
    frrw_property(b, "tova:motion", FRRW_PROP_STRING, frrw_string(b, "route"), 0);
    frrw_property(b, "tova:route-wait", FRRW_PROP_INT, 0, 0);
    frrw_property(b, "tova:route-face", FRRW_PROP_BOOL, 1, 0);
    frrw_property(b, "tova:motion-phase", FRRW_PROP_INT, phase, 0);
    int32_t half[3];
    // Dividing by 176 instead of 88 converts and halves in one step: 120 units become 223418. The
    // radius is the largest of the three halves.
    for (int k = 0; k < 3; ++k) half[k] = static_cast<int32_t>(int64_t{m.size[k]} * 327680 / 176);
    int32_t radius = half[0];
    for (const int32_t h : half) radius = h > radius ? h : radius;
    frrw_property(b, "tova:hazard-radius", FRRW_PROP_Q16, static_cast<uint32_t>(radius), 0);
    frrw_property_vector(b, "tova:hazard-box", half);
    // Reaction 0 is left out, so the first name in kReactions is not written from here.
    if (m.reaction != 0) frrw_property(b, "tova:hazard-reaction", FRRW_PROP_STRING, frrw_string(b, kReactions[m.reaction]), 0);
    if (presence != 0) frrw_property(b, "tova:present-in", FRRW_PROP_INT, presence, 0);
    // The row stands at the path's first point whatever the start index; the phase property
    // carries the start.
    tndl_objs_row_turned(b, m.actor, v->meshes[model], points[0], turn, m.scale, track->route, first);
}

namespace {

// The quadratic B-spline over a, b and c, its weights doubled into Q32 so that they stay exact
// integers: per coordinate the numerator is A*s^2 + B*s + C, divided by 2^33 at each point s
// (0..0x10000).
struct spline_span {
    __int128 a[2], b[2], c[2];
};

// At s = 0 the curve is midway between a and b, at s = 0x10000 midway between b and c. The next
// span, begun one record later, therefore starts where this one ends.
spline_span spline_of(const int32_t* a, const int32_t* b, const int32_t* c) {
    spline_span span;
    for (int k = 0; k < 2; ++k) {
        span.a[k] = __int128{a[k]} - 2 * __int128{b[k]} + c[k];
        span.b[k] = (__int128{b[k]} - a[k]) * (int64_t{1} << 17);
        span.c[k] = (__int128{a[k]} + b[k]) * (int64_t{1} << 32);
    }
    return span;
}

[[gnu::always_inline]] inline void spline_point(const spline_span& span, int64_t s, int64_t p[2]) {
    for (int k = 0; k < 2; ++k)
        p[k] = static_cast<int64_t>(((span.a[k] * s + span.b[k]) * s + span.c[k]) / (int64_t{1} << 33));
}

// Walks the span's samples from s on, every step, adding each one's distance from the last to the
// travel: returns the first s whose travel passes the emit distance (its point left in previous), or
// a value past 0x10000 once the span ends. The numerators advance by exact forward differences, so
// a sample costs additions, not products; Wide holds them (64 bits where the span's bounds allow).
template <typename Wide>
int64_t tndl_spline_walk(const spline_span& span, int64_t s, int64_t step, int64_t previous[2], int64_t* travelled) {
    // Evaluated in full once at the starting s; after that the loop moves on by adding the
    // differences.
    Wide nx = static_cast<Wide>((span.a[0] * s + span.b[0]) * s + span.c[0]);
    Wide nz = static_cast<Wide>((span.a[1] * s + span.b[1]) * s + span.c[1]);
    // The change from s to s + step. For a quadratic this change itself grows by a constant, 2 * A
    // * step^2, which is ddx and ddz.
    Wide dx = static_cast<Wide>(span.a[0] * (2 * s * step + step * step) + span.b[0] * step);
    Wide dz = static_cast<Wide>(span.a[1] * (2 * s * step + step * step) + span.b[1] * step);
    const Wide ddx = static_cast<Wide>(2 * span.a[0] * step * step), ddz = static_cast<Wide>(2 * span.a[1] * step * step);
    int64_t x = previous[0], z = previous[1], travel = *travelled;
    // Neighbouring samples move by nearly the same distance: the last root, or one either side of
    // it, is the new root whenever its square and the next one bracket the new square.
    uint64_t square0 = 0, root0 = 0;
    const auto bracketed = [](uint64_t root, uint64_t q) {
        const unsigned __int128 low = static_cast<unsigned __int128>(root) * root;
        return low <= q && q < low + 2 * static_cast<unsigned __int128>(root) + 1;
    };
    for (; s <= 0x10000; s += step) {
        const int64_t px = static_cast<int64_t>(nx / (int64_t{1} << 33));
        const int64_t pz = static_cast<int64_t>(nz / (int64_t{1} << 33));
        nx += dx, nz += dz;
        dx += ddx, dz += ddz;
        const int64_t mx = px - x, mz = pz - z;
        const uint64_t q = static_cast<uint64_t>(mx * mx + mz * mz);
        // An unchanged square keeps its root, which covers the start too, where both are 0. With
        // root 5, a square of 30 keeps 5 and a square of 36 moves to 6; a larger jump falls back
        // to isqrt.
        if (q != square0) {
            if (bracketed(root0, q)) {
            } else if (q < square0 && root0 > 0 && bracketed(root0 - 1, q)) {
                root0 -= 1;
            } else if (q > square0 && bracketed(root0 + 1, q)) {
                root0 += 1;
            } else {
                root0 = kestin::isqrt(q);
            }
            square0 = q;
        }
        travel += static_cast<int64_t>(root0);
        x = px, z = pz;
        // Leaves before s advances, so the returned s is the sample to emit and the caller adds
        // the step itself.
        if (travel > kEmitDistance) break;
    }
    previous[0] = x, previous[1] = z;
    *travelled = travel;
    return s;
}

// The walk of one span. A pair of far-apart records makes it 65,537 samples of pure arithmetic, kept
// out of line so that the fuzz build leaves it untraced. Records within +-2^23 (every path read from
// a course) and a step of at most 16 keep every numerator, difference and sample within 2^61.
[[gnu::noinline]] int64_t tndl_spline_walk(const spline_span& span, int64_t s, int64_t step, int64_t previous[2],
                                           int64_t* travelled) {
    bool narrow = step <= 16;
    for (int k = 0; k < 2; ++k) {
        const __int128 a = span.a[k] < 0 ? -span.a[k] : span.a[k], b = span.b[k] < 0 ? -span.b[k] : span.b[k];
        const __int128 c = span.c[k] < 0 ? -span.c[k] : span.c[k];
        narrow = narrow && a <= (__int128{1} << 25) && b <= (__int128{1} << 41) && c <= (__int128{1} << 56);
    }
    // The explicit type arguments pick the template above. A plain call would choose this function
    // again and never end.
    return narrow ? tndl_spline_walk<int64_t>(span, s, step, previous, travelled)
                  : tndl_spline_walk<__int128>(span, s, step, previous, travelled);
}

}  // namespace

// Walks the closed path, wrapping round the records, and emits a point once the summed sample
// distances exceed 20 source units. Records are in 1/256 units, output in whole units truncated
// toward zero. The out array needs room for TNDL_VEHICLE_PATH_POINTS entries. No closing point is
// added, so the gap back to the first point is whatever travel was left.
uint32_t tndl_vehicle_resample(ri_context* ctx, const char* name, const int32_t (*records)[2], uint32_t count,
                               int32_t (*out)[2]) {
    uint32_t emitted = 0;
    int64_t previous[2] = {0, 0};
    int64_t travelled = 0;
    bool first = true;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t* a = records[i];
        const int32_t* bp = records[(i + 1) % count];
        const int32_t* c = records[(i + 2) % count];
        const auto length = [](const int32_t* p, const int32_t* q) {
            const int64_t dx = int64_t{q[0]} - p[0], dz = int64_t{q[1]} - p[1];
            return static_cast<int64_t>(kestin::isqrt(static_cast<uint64_t>(dx * dx + dz * dz)));
        };
        const int64_t l = length(a, bp) + length(bp, c);
        // The rounded quotient 838861 / l. A span is roughly l / 2 long, so samples lie about 6.4
        // of the 1/256 units apart at any length: l = 10000 gives step 84. Coinciding records
        // would divide by zero and get one step over the whole span.
        int64_t step = l == 0 ? 0x10000 : (l / 2 + 838861) / l;
        // Above l = 1677722 the quotient is 0 and the walk would stand still.
        if (step < 1) step = 1;
        const auto emit = [&](const int64_t p[2]) {
            if (emitted == TNDL_VEHICLE_PATH_POINTS) ri_fail(ctx, "%s: vehicle path too long", name);
            out[emitted][0] = static_cast<int32_t>(p[0] / 256);
            out[emitted][1] = static_cast<int32_t>(p[1] / 256);
            ++emitted;
            travelled = 0;
        };
        const spline_span span = spline_of(a, bp, c);
        int64_t s = 0;
        if (first) {
            // The path's first sample is emitted as it is; every later one after enough travel.
            spline_point(span, 0, previous);
            emit(previous);
            first = false;
            s = step;
        }
        // One span can emit several points or none. Travel and the previous sample carry over into
        // the next span, so record boundaries do not disturb the spacing.
        for (;;) {
            s = tndl_spline_walk(span, s, step, previous, &travelled);
            if (s > 0x10000) break;
            emit(previous);
            s += step;
        }
    }
    if (emitted < kPathMinimum) ri_fail(ctx, "%s: vehicle path too short", name);
    return emitted;
}

// Reads the record path, resamples it, lifts it to one fixed height and places the cars along it.
// A course without a row in kConvoys gets nothing.
void tndl_convoys(tndl_actor_pass* pass, const tndl_actor_ground* ground) {
    frrw_model_builder* b = pass->course;
    ri_context* ctx = b->context;
    const tndl_segment_view& view = pass->segments->views[6];
    for (uint32_t r = 0; r < 2; ++r) {
        const convoy_row& row = kConvoys[r];
        if (row.course != pass->course_index) continue;
        char name[96];
        std::snprintf(name, sizeof name, "%s convoy %u", b->name, r);
        ri_buffer* record_buffer = ri_buf_zero(ctx, sizeof(int32_t[2]) * kPathRecords);
        auto* records = reinterpret_cast<int32_t(*)[2]>(record_buffer->data);
        uint32_t count = 0;
        for (;; ++count) {
            const uint8_t* rec = ri_at(ctx, view.data, view.size, uint64_t{row.path} + 8 * uint64_t{count}, 8);
            // The end mark is tested before the count, so a path of exactly 512 records followed
            // by its mark is still accepted.
            if (tndl_be16(rec) == 0x8000) break;
            if (count == kPathRecords) ri_fail(ctx, "%s: unterminated vehicle path", name);
            // Only the first and third halfwords of a record are used, scaled to the 1/256 units
            // that the resampler expects.
            records[count][0] = tndl_i16(rec) * 256;
            records[count][1] = tndl_i16(rec + 4) * 256;
        }
        if (count < 4) ri_fail(ctx, "%s: vehicle path too short", name);
        ri_buffer* sampled_buffer = ri_buf_zero(ctx, sizeof(int32_t[2]) * TNDL_VEHICLE_PATH_POINTS);
        auto* sampled = reinterpret_cast<int32_t(*)[2]>(sampled_buffer->data);
        const uint32_t points = tndl_vehicle_resample(ctx, name, records, count, sampled);
        ri_buf_free(ctx, record_buffer);

        int32_t height = metres(row.height);
        if (row.on_floor != 0) {
            // The floor is probed under the first point alone, and its height then serves the
            // whole path.
            const int32_t probe[3] = {metres(sampled[0][0]), metres(sampled[0][1]), TNDL_FLOOR_PROBE};
            if (ground == nullptr || ground->floor == nullptr || ground->floor(ground->state, probe, &height) == 0)
                ri_fail(ctx, "%s: no floor under the vehicle path", name);
        }
        // The path stays until the course is done: tracks are matched by it.
        auto* path = reinterpret_cast<int32_t(*)[3]>(ri_buf_zero(ctx, sizeof(int32_t[3]) * uint64_t{points})->data);
        for (uint32_t i = 0; i < points; ++i) {
            path[i][0] = metres(sampled[i][0]);
            path[i][1] = metres(sampled[i][1]);
            path[i][2] = height;
        }
        ri_buf_free(ctx, sampled_buffer);
        for (uint32_t q = 0; q < row.convoys; ++q) {
            // Convoys are spread evenly over the path. With 1000 points the two trains start from
            // 160 and 660, and since the spacing is added before placing, their first cars stand
            // at 164 and 664.
            uint32_t position = (q * points / row.convoys + row.start) % points;
            for (uint32_t car = 0; car < row.cars; ++car) {
                position = (position + row.spacing[car]) % points;
                const uint32_t model = row.car_models[car];
                tndl_vehicle_place(pass, model, path, points, position, row.speed, 0);
                smoke_trail(pass, kModels[model].actor, row.speed);
            }
        }
        // In the train row actor 0x0E comes last, furthest along the path, so the track remembered
        // at this point is the train's.
        if (kModels[row.car_models[row.cars - 1]].actor == 0x0E) crossings(pass);
    }
}

// Places four sets of seven vehicles per traffic row, each set tied to its own presence mask. The
// twelve pairs of lane and speed are shared by all rows, so 112 vehicles need 12 tracks.
void tndl_traffic(tndl_actor_pass* pass, const tndl_actor_ground* ground) {
    frrw_model_builder* b = pass->course;
    ri_context* ctx = b->context;
    if (ground == nullptr || ground->route == nullptr || ground->route_count < kPathMinimum)
        ri_fail(ctx, "%s: traffic needs race path 0", b->name);
    // The lanes are built once with a fixed offset, so rows with different lane widths could not
    // share them.
    for (const traffic_row& row : kTraffic)
        if (row.lane != kTraffic[0].lane) ri_fail(ctx, "%s: traffic families disagree on lanes", b->name);
    const uint32_t count = ground->route_count;
    // Lanes A, B, C, then the same reversed; they stay until the course is done.
    int32_t(*lanes[6])[3];
    for (auto& lane : lanes) lane = reinterpret_cast<int32_t(*)[3]>(ri_buf_zero(ctx, sizeof(int32_t[3]) * uint64_t{count})->data);
    for (uint32_t k = 0; k < count; ++k) {
        const int32_t* p = ground->route[k];
        const int32_t* q = ground->route[(k + 1) % count];
        const orvane_fixed_3d_wide_vec d{int64_t{q[0]} - p[0], int64_t{q[1]} - p[1], 0};
        orvane_fixed_3d_vec u{};
        // Two route points in the same place have no direction. A zero vector then puts both side
        // lanes on the path itself at that point.
        if (orvane_fixed_3d_normalize(&d, &u) == 0) u = orvane_fixed_3d_vec{};
        for (int side = 0; side < 2; ++side) {
            const int64_t offset = side == 0 ? -kLaneOffset : kLaneOffset;
            int32_t* lane = lanes[side == 0 ? 0 : 2][k];
            // Moves the point at right angles to the direction of travel. Heading along +x, lane A
            // lies 111709 below the path in y and lane C as much above it.
            lane[0] = static_cast<int32_t>(p[0] - ((offset * u.y) >> 30));
            lane[1] = static_cast<int32_t>(p[1] + ((offset * u.x) >> 30));
            lane[2] = p[2];
        }
        std::memcpy(lanes[1][k], p, sizeof(int32_t[3]));
    }
    // Reversed lanes keep point 0 in place and run backwards from there, so reversed index count -
    // k is forward point k.
    for (uint32_t l = 0; l < 3; ++l)
        for (uint32_t k = 0; k < count; ++k) std::memcpy(lanes[3 + l][k], lanes[l][k == 0 ? 0 : count - k], sizeof(int32_t[3]));

    for (const traffic_row& row : kTraffic) {
        if (row.course != pass->course_index) continue;
        uint32_t starts[7];
        for (uint32_t k = 0; k < 7; ++k) starts[k] = (row.start + k * count / 7) % count;
        // The four sets exclude one another by their masks, so each is counted from the same base
        // and the largest count is kept, not the sum. The next row then adds to that.
        const uint32_t before = *pass->collidables;
        uint32_t most = before;
        for (uint32_t set = 0; set < 4; ++set) {
            *pass->collidables = before;
            for (uint32_t k = 0; k < 7; ++k) {
                const uint32_t model = row.first_model + k % row.variants;
                const uint32_t lane = k % 3;
                if (set < 3) {
                    const uint16_t speed = lane == 2 ? kTrafficSpeeds[set][0] : kTrafficSpeeds[set][1];
                    tndl_vehicle_place(pass, model, lanes[lane], count, starts[k], speed, kPresence[set]);
                } else {
                    const uint16_t speed = lane == 2 ? kTrafficSpeeds[3][0] : kTrafficSpeeds[3][1];
                    // Mirrors the start index, so a vehicle on a reversed lane begins at the same
                    // spot as its forward counterpart; a start of 0 stays 0.
                    tndl_vehicle_place(pass, model, lanes[3 + lane], count, (count - starts[k]) % count, speed,
                                       kPresence[3]);
                }
            }
            most = *pass->collidables > most ? *pass->collidables : most;
        }
        *pass->collidables = most;
    }
}
