// Lap walk, gates, respawn search, start grid and intro cameras.
#include "import_ferrow/frrw_layout.h"

#include <cstring>
#include <initializer_list>

#include "course3d_format/fixed_3d.h"
#include "import_ferrow/kestin_animation.h"

namespace {

// Turns a course map's checkpoints, CPU route, start poses and intro cameras into table rows.
// frrw_checkpoints walks the lap and fills frrw_lap, which frrw_respawns then needs to write one
// respawn row per checkpoint; the start grid and the cameras depend on neither. Respawn placement
// moves a route_cursor along the CPU route in source units and asks frrw_runway_at whether a kart
// can stand at each sample. Positions are converted to target units just before they are written,
// and angles are 16-bit turns that wrap.
struct yaw_quaternion {
    int32_t sine, cosine;  // Q2.30, of half the angle
};

// A rotation quaternion stores half the angle: 0x8000, a half turn, gives sine 1 and cosine 0.
yaw_quaternion yaw_of(uint16_t angle) {
    yaw_quaternion q;
    orvane_fixed_3d_sincos(static_cast<uint16_t>(angle / 2), &q.sine, &q.cosine);
    return q;
}

uint64_t length16(int64_t dx, int64_t dy, int64_t dz) {
    // Dropping four bits before squaring keeps the sum inside 64 bits, at the price of results in
    // steps of 16: (48, 64, 0) becomes (3, 4, 0), root 5, length 80.
    const int64_t x = dx >> 4, y = dy >> 4, z = dz >> 4;
    return kestin::isqrt(static_cast<uint64_t>(x * x + y * y + z * z)) << 4;
}

// One segment of the CPU route and a distance along it (source units).
struct route_cursor {
    // Both index the CPU points. While the cursor is moved, t may leave 0..length; advance and
    // retreat bring it back before it is sampled.
    uint32_t a, b;
    int64_t length;
    int64_t t;
};

struct respawn_search {
    frrw_model_builder* builder;
    const frrw_collision_context* collision;
    const frrw_qom_point* points;
    frrw_point_graph graph;
    frrw_predecessors predecessors;
};

int64_t segment_length(const respawn_search& s, uint32_t a, uint32_t b) {
    const frrw_qom_point& p = s.points[a];
    const frrw_qom_point& q = s.points[b];
    return static_cast<int64_t>(length16(int64_t{q.x} - p.x, int64_t{q.y} - p.y, int64_t{q.z} - p.z));
}

void sample(const respawn_search& s, const route_cursor& c, int64_t out[3]) {
    const frrw_qom_point& p = s.points[c.a];
    const frrw_qom_point& q = s.points[c.b];
    const int64_t from[3] = {p.x, p.y, p.z}, to[3] = {q.x, q.y, q.z};
    for (int k = 0; k < 3; ++k) out[k] = c.length == 0 ? from[k] : from[k] + (to[k] - from[k]) * c.t / c.length;
}

// Moves past segment ends; false when the route ends or turns too often.
bool advance(const respawn_search& s, route_cursor& c) {
    // Overshoot carries into the next segment: t = 130 on a length of 100 becomes 30. A fork takes
    // the first listed successor, and the cap of 64 changes ends the walk on very short segments.
    for (int changes = 0; c.t > c.length; ++changes) {
        if (changes == 64) return false;
        const uint32_t b = c.b;
        if (s.graph.start[b] == s.graph.start[b + 1]) return false;
        c.t -= c.length;
        c.a = b;
        c.b = s.graph.list[s.graph.start[b]];
        c.length = segment_length(s, c.a, c.b);
    }
    return true;
}

bool retreat(const respawn_search& s, route_cursor& c) {
    // The reverse of advance: the one recorded predecessor is followed, and adding the new length
    // turns t = -30 into 70 on a segment of 100.
    for (int changes = 0; c.t < 0; ++changes) {
        if (changes == 63) return false;
        if (s.predecessors.state[c.a] == 0) return false;
        c.b = c.a;
        c.a = s.predecessors.point[c.a];
        c.length = segment_length(s, c.a, c.b);
        c.t += c.length;
    }
    return true;
}

int64_t orient(int64_t ax, int64_t az, int64_t bx, int64_t bz, int64_t cx, int64_t cz) {
    const __int128 v = static_cast<__int128>(bx - ax) * (cz - az) - static_cast<__int128>(bz - az) * (cx - ax);
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

bool crosses(const int64_t p[3], const int64_t q[3], const frrw_qom_checkpoint& g) {
    const int64_t o1 = orient(p[0], p[2], q[0], q[2], g.left[0], g.left[1]);
    const int64_t o2 = orient(p[0], p[2], q[0], q[2], g.right[0], g.right[1]);
    const int64_t o3 = orient(g.left[0], g.left[1], g.right[0], g.right[1], p[0], p[2]);
    const int64_t o4 = orient(g.left[0], g.left[1], g.right[0], g.right[1], q[0], q[2]);
    // The gate's ends must lie strictly on opposite sides of the step, and the step's ends on
    // opposite sides of the gate, so merely touching the line does not count. Only x and z take
    // part; height is ignored.
    return o1 * o2 < 0 && o3 * o4 < 0;
}

int64_t heading_score(uint16_t angle, int64_t dx, int64_t dz) {
    int32_t sine, cosine;
    orvane_fixed_3d_sincos(angle, &sine, &cosine);
    // Proportional to the dot product of the heading and (dx, dz), so the largest score is the
    // best alignment; angle 0 faces +z. Shifting first leaves room for the product in 64 bits.
    return (int64_t{sine} >> 10) * dx + (int64_t{cosine} >> 10) * dz;
}

// The 16-bit angle that best faces along (dx, dz): coarse sweep, then halving refinement.
uint16_t facing(int64_t dx, int64_t dz) {
    uint32_t best = 0;
    int64_t best_score = heading_score(0, dx, dz);
    for (uint32_t a = 0x100; a < 0x10000; a += 0x100) {
        const int64_t score = heading_score(static_cast<uint16_t>(a), dx, dz);
        if (score > best_score) {
            best_score = score;
            best = a;
        }
    }
    // The sweep above tries 256 directions, 0x100 apart; steps of 128 down to 1 on either side
    // close the gap. Angles wrap through uint16_t, so from best = 0 the first step down tests
    // 0xFF80. A zero vector scores 0 everywhere and returns 0.
    for (uint32_t step = 128; step >= 1; step /= 2) {
        for (const int sign : {-1, 1}) {
            const uint16_t a = static_cast<uint16_t>(best + static_cast<uint32_t>(sign * static_cast<int32_t>(step)));
            const int64_t score = heading_score(a, dx, dz);
            if (score > best_score) {
                best_score = score;
                best = a;
            }
        }
    }
    return static_cast<uint16_t>(best);
}

void write_respawn(frrw_model_builder* b, const int32_t source[3], uint16_t yaw, uint32_t k, uint32_t route) {
    int32_t p[3];
    frrw_to_target(b, source, p);
    const yaw_quaternion q = yaw_of(yaw);
    const uint32_t row[12] = {static_cast<uint32_t>(p[0]), static_cast<uint32_t>(p[1]), static_cast<uint32_t>(p[2]),
                              0, 0, static_cast<uint32_t>(q.sine), static_cast<uint32_t>(q.cosine), k, 0x20000, 0,
                              route, 0};
    frrw_words(b, FRRW_RESP, row, 12);
}

void write_grid(frrw_model_builder* b, const int32_t source[3], uint16_t yaw) {
    int32_t p[3];
    frrw_to_target(b, source, p);
    const yaw_quaternion q = yaw_of(yaw);
    const uint32_t row[8] = {static_cast<uint32_t>(p[0]), static_cast<uint32_t>(p[1]), static_cast<uint32_t>(p[2]), 0,
                             0, static_cast<uint32_t>(q.sine), static_cast<uint32_t>(q.cosine), 0};
    frrw_words(b, FRRW_GRID, row, 8);
}

int32_t clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v)); }

// Where checkpoint k's respawn pose J should really lie: the search along the CPU route.
void place_respawn(const respawn_search& s, const frrw_qom_checkpoint& gate, const frrw_qom_pose& j, uint32_t k,
                   uint32_t route) {
    frrw_model_builder* b = s.builder;
    const uint16_t own_yaw = frrw_yaw_angle(j.rotation[1]);
    // Each way out of this function writes exactly one row, either this fallback or the moved
    // pose, so rows stay in step with the checkpoints.
    auto use_pose = [&] { write_respawn(b, j.position, own_yaw, k, route); };
    bool have = false;
    route_cursor best{};
    int64_t best_distance = 0;
    for (uint32_t a = 0; a < s.graph.point_count; ++a)
        for (uint32_t e = s.graph.start[a]; e < s.graph.start[a + 1]; ++e) {
            route_cursor c{a, s.graph.list[e], segment_length(s, a, s.graph.list[e]), 0};
            const frrw_qom_point& p = s.points[c.a];
            const frrw_qom_point& q = s.points[c.b];
            const int64_t d[3] = {int64_t{q.x} - p.x, int64_t{q.y} - p.y, int64_t{q.z} - p.z};
            const int64_t r[3] = {int64_t{j.position[0]} - p.x, int64_t{j.position[1]} - p.y,
                                  int64_t{j.position[2]} - p.z};
            if (c.length != 0) {
                // dot / length is the distance along the segment. Six bits come off each factor to
                // keep the sum small, and the shift by 12 puts them back: r = (6400, 0, 0) on d =
                // (12800, 0, 0) gives 20000 << 12 over 12800, which is 6400.
                const int64_t dot = (r[0] >> 6) * (d[0] >> 6) + (r[1] >> 6) * (d[1] >> 6) + (r[2] >> 6) * (d[2] >> 6);
                int64_t t = static_cast<int64_t>((static_cast<__int128>(dot) << 12) / c.length);
                c.t = t < 0 ? 0 : (t > c.length ? c.length : t);
            }
            int64_t at[3];
            sample(s, c, at);
            const int64_t distance = static_cast<int64_t>(
                length16(j.position[0] - at[0], j.position[1] - at[1], j.position[2] - at[2]));
            if (!have || distance < best_distance) {
                have = true;
                best = c;
                best_distance = distance;
            }
        }
    // 0x140000 is 320 source units. A pose farther than that from the route stays as it is, and so
    // does every pose when the route has no edges.
    if (!have || best_distance > 0x140000) return use_pose();

    // Forward: 40 usable samples ahead keep the pose where it is.
    uint32_t count = 0;
    route_cursor c = best;
    for (int step = 0; step < 40; ++step) {
        // Samples are 20 source units (0x14000) apart. The loop breaks only at the first unusable
        // sample, and count then holds the usable ones before it.
        c.t += 0x14000;
        if (!advance(s, c)) return use_pose();
        int64_t at[3];
        sample(s, c, at);
        int32_t h;
        if (!frrw_runway_at(b, s.collision, clamp32(at[0]), clamp32(at[2]), clamp32(at[1]), &h)) break;
        if (++count == 40) return use_pose();
    }

    // Backward: far enough before the gap that 40 usable samples lead up to it.
    c = best;
    int64_t previous[3];
    sample(s, c, previous);
    for (int step = 0; step < 160; ++step) {
        c.t -= 0x14000;
        if (!retreat(s, c)) return use_pose();
        int64_t at[3];
        sample(s, c, at);
        // Stepping back across the gate would put the kart before its own checkpoint, so the
        // original pose is kept. The test comes before the floor test, so the sample beyond the
        // gate cannot be accepted.
        if (crosses(previous, at, gate)) return use_pose();
        std::memcpy(previous, at, sizeof(previous));
        int32_t h;
        if (!frrw_runway_at(b, s.collision, clamp32(at[0]), clamp32(at[2]), clamp32(at[1]), &h)) {
            count = 0;
            continue;
        }
        // count carries over from the forward pass: with 25 usable samples ahead, 14 more behind
        // raise it to 39 and the 15th becomes the new position. An unusable sample restarts the
        // run at 0.
        if (count >= 39) {
            const frrw_qom_point& p = s.points[c.a];
            const frrw_qom_point& q = s.points[c.b];
            const uint16_t angle = facing((int64_t{q.x} - p.x) >> 8, (int64_t{q.z} - p.z) >> 8);
            // The angle goes back to degrees at 4096 each (0x4000 becomes 0x5A000, 90 degrees),
            // because frrw_yaw_angle expects a source rotation, just as for the map's own poses.
            const int32_t degrees = static_cast<int32_t>(frrw_round_div(int64_t{angle} * 0x168000, 0x10000));
            const int32_t position[3] = {clamp32(at[0]), h, clamp32(at[2])};
            write_respawn(b, position, frrw_yaw_angle(degrees), k, route);
            return;
        }
        ++count;
    }
    use_pose();
}

}  // namespace

uint16_t frrw_yaw_angle(int32_t rotation_y) {
    const int64_t a = frrw_round_div(int64_t{rotation_y} * 65536, 0x168000);
    // The axis exchange mirrors rotations, hence the minus sign, and a half turn is added: 90
    // degrees gives a = 0x4000 and returns 0x4000, while 0 returns 0x8000. The cast wraps values
    // outside one turn.
    return static_cast<uint16_t>(-a - 0x8000);
}

// Walks the checkpoint paths from path 0 until they lead back to it, then writes a CPNT row per
// checkpoint with CPED edges to the whole following group. out keeps the lap order for later
// steps.
void frrw_checkpoints(frrw_model_builder* b, const char* label, const frrw_qom_map* map,
                      const frrw_kcl_triangle* triangles, size_t triangle_count, frrw_lap* out) {
    ri_context* ctx = b->context;
    const uint32_t path_count = map->checkpoint_path_count;
    if (map->checkpoint_count == 0 || path_count == 0 || map->checkpoint_paths[0].first != 0)
        ri_fail(ctx, "%s: course_map.qom checkpoints do not start at the finish line", label);
    const frrw_qom_point_path* paths = map->checkpoint_paths;
    auto* visited = frrw_zeroed<uint8_t>(ctx, path_count);
    auto* cpoi = frrw_zeroed<uint32_t>(ctx, map->checkpoint_count);
    auto* groups = frrw_zeroed<uint32_t>(ctx, map->checkpoint_count);
    auto* starts = frrw_zeroed<uint32_t>(ctx, uint64_t{map->checkpoint_count} + 1);
    uint32_t count = 0, group_count = 0, visited_count = 0;
    int32_t group[3] = {0, -1, -1};
    uint32_t group_size = 1;
    for (;;) {
        const frrw_qom_point_path& lead = paths[group[0]];
        for (uint32_t i = 0; i < group_size; ++i) {
            const int32_t p = group[i];
            if (visited[p]) ri_fail(ctx, "%s: course_map.qom checkpoint path %d repeats in a lap", label, p);
            // From here on the lead path's next list speaks for the whole group, so parallel paths
            // must agree on it, order included.
            if (std::memcmp(paths[p].next, lead.next, sizeof(lead.next)) != 0)
                ri_fail(ctx, "%s: course_map.qom parallel checkpoint paths %d and %d lead apart", label, group[0], p);
            visited[p] = 1;
            ++visited_count;
        }
        // A lone path gives each checkpoint its own group; parallel paths give one shared group
        // with just the first checkpoint of each. Path 0 with three checkpoints, followed by two
        // parallel paths, gives groups 0, 1, 2, 3, 3 and starts 0, 1, 2, 3, 5.
        if (group_size == 1) {
            for (uint32_t i = 0; i < lead.count; ++i) {
                starts[group_count] = count;
                groups[count] = group_count++;
                cpoi[count++] = lead.first + i;
            }
        } else {
            starts[group_count] = count;
            for (uint32_t i = 0; i < group_size; ++i) {
                groups[count] = group_count;
                cpoi[count++] = paths[group[i]].first;
            }
            ++group_count;
        }
        int32_t next[3];
        uint32_t next_size = 0;
        for (int s = 0; s < 3; ++s)
            if (lead.next[s] != -1) next[next_size++] = lead.next[s];
        if (next_size == 0) ri_fail(ctx, "%s: course_map.qom checkpoint path %d does not loop", label, group[0]);
        // Path 0 closes the lap only as the sole successor; listed beside others, it fails the
        // repeat check in the following round.
        if (next_size == 1 && next[0] == 0) break;
        std::memcpy(group, next, sizeof(group));
        group_size = next_size;
    }
    // The closing entry lets group g end at starts[g + 1], even for the last group.
    starts[group_count] = count;
    if (visited_count != path_count)
        ri_fail(ctx, "%s: course_map.qom leaves %zu checkpoint paths off the lap", label,
                static_cast<size_t>(path_count - visited_count));

    auto* centres = frrw_zeroed<int32_t[3]>(ctx, count);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t index = cpoi[k];
        const frrw_qom_checkpoint& g = map->checkpoints[index];
        const int64_t dx = int64_t{g.right[0]} - g.left[0], dz = int64_t{g.right[1]} - g.left[1];
        orvane_fixed_3d_vec along, forward;
        const orvane_fixed_3d_wide_vec va{dx, dz, 0}, vf{dz, -dx, 0};
        if (orvane_fixed_3d_normalize(&va, &along) != 1 || orvane_fixed_3d_normalize(&vf, &forward) != 1)
            ri_fail(ctx, "%s: course_map.qom checkpoint %u has no width", label, index);
        const int32_t cx = static_cast<int32_t>((int64_t{g.left[0]} + g.right[0]) / 2);
        const int32_t cz = static_cast<int32_t>((int64_t{g.left[1]} + g.right[1]) / 2);
        int32_t y0 = 0;
        int64_t nearest = -1;
        // A checkpoint has only x and z. The nearest CPU point supplies a height, so that where
        // roads cross the floor query picks the level nearest the route. If there is no floor,
        // that height stays.
        for (uint32_t i = 0; i < map->cpu_point_count; ++i) {
            const int64_t ex = (int64_t{map->cpu_points[i].x} - cx) >> 12, ez = (int64_t{map->cpu_points[i].z} - cz) >> 12;
            const int64_t d = ex * ex + ez * ez;
            if (nearest < 0 || d < nearest) {
                nearest = d;
                y0 = map->cpu_points[i].y;
            }
        }
        int32_t height = y0;
        frrw_floor_at(triangles, triangle_count, cx, cz, y0, &height, nullptr);
        const int32_t centre[3] = {cx, height, cz};
        frrw_to_target(b, centre, centres[k]);
        // along is the unit vector of (dx, dz), so the dot product is the gate's width. Half of it
        // goes into the row, widened by one metre (0x10000).
        const int64_t width = ((int64_t{along.x} * dx + int64_t{along.y} * dz) >> 30) / 2;
        const int32_t half = frrw_units(b, width);
        const uint32_t next_group = (groups[k] + 1) % group_count;
        // Word 13 is the CPED row count before this checkpoint's edges are added, so the loop that
        // appends them must follow with no other CPED row in between.
        const uint32_t row[16] = {static_cast<uint32_t>(centres[k][0]), static_cast<uint32_t>(centres[k][1]),
                                  static_cast<uint32_t>(centres[k][2]), static_cast<uint32_t>(forward.x),
                                  static_cast<uint32_t>(forward.y), 0,
                                  static_cast<uint32_t>(along.x), static_cast<uint32_t>(along.y),
                                  0, static_cast<uint32_t>(half + 0x10000),
                                  0x1000000, groups[k],
                                  groups[k], b->tables[FRRW_CPED].row_count,
                                  starts[next_group + 1] - starts[next_group], k == 0 ? 5u : 4u};
        frrw_words(b, FRRW_CPNT, row, 16);
        for (uint32_t j = starts[next_group]; j < starts[next_group + 1]; ++j) frrw_words(b, FRRW_CPED, &j, 1);
    }
    out->sequence = {count, groups, starts, group_count, centres};
    out->cpoi = cpoi;
}

void frrw_respawns(frrw_model_builder* b, const frrw_collision_context* c, const frrw_lap* lap, uint32_t route) {
    const frrw_qom_map* map = c->map;
    respawn_search s{b, c, map->cpu_points, {}, {}};
    s.graph = frrw_point_graph_of(b->context, map->cpu_paths, map->cpu_path_count, map->cpu_point_count, 0);
    s.predecessors = frrw_predecessors_of(b->context, &s.graph);
    for (uint32_t k = 0; k < lap->sequence.count; ++k) {
        const frrw_qom_checkpoint& gate = map->checkpoints[lap->cpoi[k]];
        place_respawn(s, gate, map->respawn_poses[gate.respawn], k, route);
    }
}

void frrw_start_grid(frrw_model_builder* b, const char* label, const frrw_qom_map* map,
                     const frrw_kcl_triangle* triangles, size_t triangle_count, int battle) {
    ri_context* ctx = b->context;
    if (battle) {
        const uint32_t n = map->start_pose_count;
        if (n < 4 || n > 8)
            ri_fail(ctx, "%s: course_map.qom has %u battle start positions (KTPS), not 4..%u", label, n, 8u);
        for (uint32_t i = 0; i < n; ++i) {
            const frrw_qom_pose& p = map->start_poses[i];
            int32_t at[3] = {p.position[0], p.position[1], p.position[2]};
            // at[1] is both the query height and the result, so a pose with no floor keeps its own
            // height.
            frrw_floor_at(triangles, triangle_count, at[0], at[2], at[1], &at[1], nullptr);
            write_grid(b, at, frrw_yaw_angle(p.rotation[1]));
        }
        return;
    }
    if (map->start_pose_count == 0) ri_fail(ctx, "%s: course_map.qom has no start position (KTPS)", label);
    const frrw_qom_pose& s = map->start_poses[0];
    const uint16_t yaw = frrw_yaw_angle(s.rotation[1]);
    int32_t sine, cosine;
    orvane_fixed_3d_sincos(yaw, &sine, &cosine);
    for (int64_t i = 0; i < 8; ++i) {
        // Slot i stands 20 + 30 * i source units back and 50 to alternating sides: slot 3 is 110
        // back at +50.
        const int64_t back = 0x14000 + 0x1E000 * i;
        const int64_t side = (i % 2 == 1) ? 0x32000 : -0x32000;
        int32_t at[3];
        // Rotates (side, back) by the yaw. A source rotation of 0 gives yaw 0x8000, so slot 0
        // lands at x + 50, z - 20 from the start pose.
        at[0] = clamp32(((side * cosine - back * sine) >> 30) + s.position[0]);
        at[2] = clamp32(((back * cosine + side * sine) >> 30) + s.position[2]);
        at[1] = s.position[1];
        frrw_floor_at(triangles, triangle_count, at[0], at[2], s.position[1], &at[1], nullptr);
        write_grid(b, at, yaw);
    }
}

void frrw_intro_cameras(frrw_model_builder* b, const char* label, const frrw_qom_map* map) {
    ri_context* ctx = b->context;
    // The first camera with intro set starts the chain; without one the loop below never runs and
    // nothing is written.
    int32_t camera = -1;
    for (uint32_t i = 0; i < map->camera_count && camera < 0; ++i)
        if (map->cameras[i].intro == 1) camera = static_cast<int32_t>(i);
    uint32_t visits = 0;
    for (uint32_t order = 0; camera != -1; ++order) {
        if (++visits > map->camera_count) ri_fail(ctx, "%s: course_map.qom intro cameras loop", label);
        const frrw_qom_camera& c = map->cameras[camera];
        for (const uint32_t fov : {c.fov_begin, c.fov_end})
            if (fov < 1 || fov > 89) ri_fail(ctx, "%s: course_map.qom CAME %d has field of view %u", label, camera, fov);
        if (c.duration == 0) ri_fail(ctx, "%s: course_map.qom intro CAME %d has no duration", label, camera);
        // The angle is doubled on the way: 45 becomes 45 * 0x20000 / 360 = 16384, which is 90
        // degrees as a 16-bit turn. The limit of 89 keeps the result below a half turn.
        const uint32_t begin = static_cast<uint32_t>(frrw_round_div(int64_t{c.fov_begin} * 0x20000, 360));
        const uint32_t end = static_cast<uint32_t>(frrw_round_div(int64_t{c.fov_end} * 0x20000, 360));
        uint32_t route = 0xFFFFFFFFu;
        if (c.path != -1) {
            const frrw_qom_object_path& p = map->object_paths[c.path];
            const uint32_t first = b->tables[FRRW_RTND].row_count;
            const uint32_t head[8] = {FRRW_ROUTE_OBJECT, first, p.count, first, 0, 0, 0, 0};
            frrw_words(b, FRRW_RTHD, head, 8);
            route = b->tables[FRRW_RTHD].row_count - 1;
            for (uint32_t i = 0; i < p.count; ++i) {
                int32_t at[3];
                frrw_to_target(b, map->path_points[p.first + i], at);
                const bool last = i + 1 == p.count;
                // Each node but the last has one edge, to the node after it: three points with
                // first = 10 give edges to 11 and 12.
                const uint32_t node[8] = {static_cast<uint32_t>(at[0]), static_cast<uint32_t>(at[1]),
                                          static_cast<uint32_t>(at[2]), 0x20000, 0, b->tables[FRRW_RTED].row_count,
                                          last ? 0u : 1u, 0};
                frrw_words(b, FRRW_RTND, node, 8);
                if (!last) {
                    const uint32_t next = first + i + 1;
                    frrw_words(b, FRRW_RTED, &next, 1);
                }
            }
        }
        int32_t eye[3], target_begin[3], target_end[3];
        frrw_to_target(b, c.position, eye);
        frrw_to_target(b, c.target_begin, target_begin);
        frrw_to_target(b, c.target_end, target_end);
        // These five properties must stay adjacent, because the CAMR row keeps only the first
        // index and the count 5.
        const uint32_t first = frrw_property(b, "tova:intro-order", FRRW_PROP_INT, order, 0);
        frrw_property(b, "tova:camera-ticks", FRRW_PROP_INT, c.duration, 0);
        frrw_property(b, "tova:camera-fov-end", FRRW_PROP_INT, end, 0);
        frrw_property_vector(b, "tova:camera-target-begin", target_begin);
        frrw_property_vector(b, "tova:camera-target-end", target_end);
        const uint32_t row[16] = {static_cast<uint32_t>(eye[0]), static_cast<uint32_t>(eye[1]),
                                  static_cast<uint32_t>(eye[2]), 0, 0, 0, 0x40000000, begin, 0x4000, 0x8000000, route,
                                  0xFFFFFFFFu, 0, 0, first, 5};
        frrw_words(b, FRRW_CAMR, row, 16);
        camera = c.next;
    }
}
