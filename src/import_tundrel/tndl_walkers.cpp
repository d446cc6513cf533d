// Walkers pace between the two ends of their walk (courses 4 and 6): a crossed pair of quads,
// a two-node route standing on the floor, and a hazard that spins karts.
#include <cstdio>

#include "base/game_tick.h"
#include "import_ferrow/frrw_routes.h"
#include "import_tundrel/tndl_actors.h"
#include "import_tundrel/tndl_bytes.h"

namespace {

// Builds one mesh per walker kind and places it once for each entry of a source list. For each
// entry, tndl_walkers reads the two ends of the walk, drops both onto the floor, makes a two-node
// route between them and writes an object row with its hazard. The ground callback must be there
// whenever the course has walkers, since heights come from it alone.
struct walker_row {
    uint32_t course, count, actor, hazard;
    uint64_t first_list;
    uint32_t texture, palette;
    int32_t scale;
    uint32_t speed_base, raise;
    uint64_t second_list;  // 0: none
    uint32_t speed_step;
};
constexpr walker_row kWalkers[2] = {
    {6, 10, 0x80, 5, 0xE6B80, 0x0600D828, 0x0600D628, 0x2666, 205, 640, 0, 0},
    {4, 15, 0x81, 2, 0xE6A14, 0x06014B08, 0x06014908, 0x3333, 128, 1536, 0xE6A8C, 26},
};
constexpr uint32_t kQuadRecords = 0x0D0060B0;
// Picks four of the eight records, in the order that the triangles below need to go round the
// quad.
constexpr uint32_t kQuadRecord[4] = {0, 1, 6, 7};

uint32_t walker_mesh(tndl_actor_pass* pass, const walker_row& row) {
    frrw_model_builder* b = pass->course;
    ri_context* ctx = b->context;
    tndl_scenery_check(pass);
    auto* d = reinterpret_cast<tndl_draw*>(ri_buf_zero(ctx, sizeof(tndl_draw))->data);
    char name[96];
    std::snprintf(name, sizeof name, "%s walker 0x%02X", b->name, row.actor);
    tndl_draw_init(d, ctx, name, pass->segments);
    tndl_draw_ci8(d, row.texture, row.palette, 64, 64, 0, 0);
    const uint8_t* records = tndl_resolve(pass->segments, kQuadRecords, 8 * 16);
    if (records == nullptr) ri_fail(ctx, "%s: unresolved segment address 0x%08X", name, kQuadRecords);
    for (uint32_t i = 0; i < 4; ++i) {
        const uint8_t* r = records + 16 * kQuadRecord[i];
        const int32_t x = tndl_i16(r), y = tndl_i16(r + 2), z = tndl_i16(r + 4);
        // Texture coordinates come from the corner's signs, not from the record: positive x takes
        // the right edge, y at or below 0 the bottom edge. 64 texels with 5 fractional bits make
        // 2048.
        const int32_t s = x > 0 ? 64 * 32 : 0, t = y <= 0 ? 64 * 32 : 0;
        const uint32_t rgba = tndl_be32(r + 12);
        tndl_draw_vertex(d, i, x, y, z, s, t, rgba);
        tndl_draw_vertex(d, 4 + i, 0, y, x, s, t, rgba);  // the same quad a quarter turn round
    }
    // Indices are twice the vertex number: 0, 2, 4 and 0, 4, 6 are vertices 0 to 3 as two
    // triangles, and 8 to 14 do the same for the second quad.
    draw_triangle(d, 0, 2, 4);
    draw_triangle(d, 0, 4, 6);
    draw_triangle(d, 8, 10, 12);
    draw_triangle(d, 8, 12, 14);
    return tndl_flipbook_mesh_write(pass, d, tndl_flipbook_of(row.course, row.actor), row.texture);
}

}  // namespace

// Rates are in 1/256 source units per source frame; 1280 / 88 turns them into metres with 16
// fractional bits, so 205 becomes 2981 before the tick scaling. A rate of 0 yields 1, so that the
// route still gets a speed.
int32_t tndl_walker_speed(uint32_t rate) {
    if (rate == 0) return 1;
    return static_cast<int32_t>(((uint64_t{rate} * 1280 / 88) & 0xFFFFFF) * TOVA_TICK_DENOMINATOR / (2 * TOVA_TICK_NUMERATOR));
}

void tndl_walkers(tndl_actor_pass* pass, const tndl_actor_ground* ground) {
    frrw_model_builder* b = pass->course;
    ri_context* ctx = b->context;
    for (const walker_row& row : kWalkers) {
        if (row.course != pass->course_index) continue;
        const uint32_t mesh_id = walker_mesh(pass, row);
        char name[96];
        std::snprintf(name, sizeof name, "%s walker 0x%02X", b->name, row.actor);
        const uint8_t* first = ri_at(ctx, ctx->source, ctx->source_size, row.first_list, 8 * uint64_t{row.count});
        const uint8_t* second =
            row.second_list != 0 ? ri_at(ctx, ctx->source, ctx->source_size, row.second_list, 6 * uint64_t{row.count}) : nullptr;
        // The raise is in 1/256 source units as well: 640 is 2.5 units, or 9309.
        const int32_t raise = static_cast<int32_t>(int64_t{row.raise} * 1280 / 88);
        for (uint32_t k = 0; k < row.count; ++k) {
            const uint8_t* r = first + 8 * k;
            int32_t ends[2][3];
            // With one list, a record holds x, x, z, z for the two ends. With two lists, each end
            // has its own record with x first and z third, 8 bytes apart in the first list and 6
            // in the second.
            tndl_actor_position(tndl_i16(r), 0, tndl_i16(r + 4), ends[0]);
            if (second != nullptr) tndl_actor_position(tndl_i16(second + 6 * k), 0, tndl_i16(second + 6 * k + 4), ends[1]);
            else tndl_actor_position(tndl_i16(r + 2), 0, tndl_i16(r + 6), ends[1]);
            for (int32_t(&end)[3] : ends) {
                // The third coordinate serves as the probe height first and is then replaced by
                // the floor found plus the raise.
                end[2] = TNDL_FLOOR_PROBE;
                int32_t floor = 0;
                if (ground == nullptr || ground->floor == nullptr || ground->floor(ground->state, end, &floor) == 0)
                    ri_fail(ctx, "%s: no floor under walker %u", name, k);
                end[2] = floor + raise;
            }
            // Speeds repeat after six walkers: on course 4 the rates run 128, 154, 180, 206, 232,
            // 258. On course 6 the step is 0 and they are equal.
            const int32_t speed = tndl_walker_speed(row.speed_base + row.speed_step * (k % 6));
            const int32_t speeds[2] = {speed, speed};
            const uint32_t route = frrw_object_route(b, ends, speeds, 2);
            tndl_collidable(pass);
            const uint32_t props = b->tables[FRRW_PROP].row_count;
            frrw_property(b, "tova:motion", FRRW_PROP_STRING, frrw_string(b, "route"), 0);
            frrw_property(b, "tova:route-wait", FRRW_PROP_INT, 120, 0);
            frrw_property(b, "tova:hazard-radius", FRRW_PROP_Q16, row.hazard * 327680 / 88, 0);
            frrw_property(b, "tova:hazard-reaction", FRRW_PROP_STRING, frrw_string(b, "spin"), 0);
            tndl_objs_row(b, row.actor, mesh_id, ends[0], 0, row.scale, route, props);
        }
    }
}
