// Route tables: point links, graphs, breadth-first node numbering and object route sampling.
#include "import_ferrow/frrw_routes.h"

#include <cstring>

#include "import_ferrow/kestin_animation.h"

namespace {

// Appends one route node. Its successors are the edges rows of RTED from first_edge on, so the
// edges of a node have to be written next to each other.
void rtnd(frrw_model_builder* b, const int32_t p[3], uint32_t radius, uint32_t speed, uint32_t first_edge,
          uint32_t edges) {
    const uint32_t row[8] = {static_cast<uint32_t>(p[0]), static_cast<uint32_t>(p[1]), static_cast<uint32_t>(p[2]),
                             radius, speed, first_edge, edges, 0};
    frrw_words(b, FRRW_RTND, row, 8);
}

// node is an absolute RTND row, not an index within the route.
void rted(frrw_model_builder* b, uint32_t node) { frrw_words(b, FRRW_RTED, &node, 1); }

}  // namespace

uint32_t frrw_object_route(frrw_model_builder* b, const int32_t (*points)[3], const int32_t* speeds, uint32_t count) {
    const uint32_t first = b->tables[FRRW_RTND].row_count;
    const uint32_t head[8] = {FRRW_ROUTE_OBJECT, first, count, first, 1, 0, 0, 0};
    frrw_words(b, FRRW_RTHD, head, 8);
    const uint32_t row = b->tables[FRRW_RTHD].row_count - 1;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t speed = speeds[i] < 1 ? 1 : speeds[i];
        // The edge count is read before the edge is appended, so it names the row the next call
        // writes. With first 10 and three points the edges lead to 11, 12 and back to 10.
        rtnd(b, points[i], 0x20000, static_cast<uint32_t>(speed), b->tables[FRRW_RTED].row_count, 1);
        rted(b, i + 1 < count ? first + i + 1 : first);
    }
    return row;
}

// frrw_point_graph_of calls this twice: with a null out to learn the number, then with an array of
// that size. Both calls take the same steps, so the links fit.
size_t frrw_point_links(const frrw_qom_point_path* paths, uint32_t path_count, int battle, uint32_t (*out)[2]) {
    size_t n = 0;
    auto link = [&](uint32_t from, uint32_t to, bool reversed) {
        if (out != nullptr) {
            out[n][0] = reversed ? to : from;
            out[n][1] = reversed ? from : to;
        }
        ++n;
    };
    // For battle paths a second pass repeats each link with its ends swapped. It follows the whole
    // forward pass, which puts forward links first in the order the graph keeps.
    const int passes = battle ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const bool reversed = pass == 1;
        for (uint32_t i = 0; i < path_count; ++i) {
            const frrw_qom_point_path& p = paths[i];
            const uint32_t last = p.first + p.count - 1;
            for (uint32_t k = p.first; k < last; ++k) link(k, k + 1, reversed);
            for (int s = 0; s < 8; ++s) {
                // Here next names a path, so the link goes to that path's first point, and
                // previous adds nothing. In the battle layout both hold points, and previous leads
                // into p.first.
                if (!battle) {
                    if (p.next[s] != -1) link(last, paths[p.next[s]].first, reversed);
                    continue;
                }
                if (p.next[s] != -1) link(last, static_cast<uint32_t>(p.next[s]), reversed);
                if (p.previous[s] != -1) link(static_cast<uint32_t>(p.previous[s]), p.first, reversed);
            }
        }
    }
    return n;
}

// Groups the links by source point with a counting sort, then drops repeats. For 3 points and
// links 0-1, 0-1, 0-2, 1-0, start is first 0, 3, 4, 4; with the repeat skipped and the gap closed
// it is 0, 2, 3, 3 and list holds 1, 2, 0.
frrw_point_graph frrw_point_graph_of(ri_context* ctx, const frrw_qom_point_path* paths, uint32_t path_count,
                                     uint32_t point_count, int battle) {
    const size_t n = frrw_point_links(paths, path_count, battle, nullptr);
    auto* links = frrw_zeroed<uint32_t[2]>(ctx, n);
    frrw_point_links(paths, path_count, battle, links);
    auto* start = frrw_zeroed<uint32_t>(ctx, uint64_t{point_count} + 1);
    auto* fill = frrw_zeroed<uint32_t>(ctx, point_count);
    for (size_t i = 0; i < n; ++i) ++start[links[i][0] + 1];
    for (uint32_t i = 0; i < point_count; ++i) start[i + 1] += start[i];
    auto* list = frrw_zeroed<uint32_t>(ctx, n);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t from = links[i][0], to = links[i][1];
        uint32_t* slot = list + start[from];
        bool seen = false;
        for (uint32_t k = 0; k < fill[from] && !seen; ++k) seen = slot[k] == to;
        if (!seen) slot[fill[from]++] = to;
    }
    // Close the gaps the skipped repeats left.
    uint32_t at = 0;
    for (uint32_t i = 0; i < point_count; ++i) {
        // The old start is saved before it is overwritten. at never passes from, so no later list
        // is damaged, but the two ranges may overlap, hence memmove.
        const uint32_t from = start[i];
        start[i] = at;
        std::memmove(list + at, list + from, uint64_t{fill[i]} * 4);
        at += fill[i];
    }
    start[point_count] = at;
    return {start, list, point_count};
}

// A source numbered just before the point wins and is fixed; failing that, the highest source
// stays. Point 5 reached from 2, 4 and 9 gets 4; from 2 and 9 it gets 9. With state 0 the entry in
// point is also 0 and means nothing, so state has to be read first.
frrw_predecessors frrw_predecessors_of(ri_context* ctx, const frrw_point_graph* g) {
    auto* point = frrw_zeroed<uint32_t>(ctx, g->point_count);
    auto* state = frrw_zeroed<uint8_t>(ctx, g->point_count);
    for (uint32_t a = 0; a < g->point_count; ++a)
        for (uint32_t k = g->start[a]; k < g->start[a + 1]; ++k) {
            const uint32_t s = g->list[k];
            if (state[s] == 2) continue;
            point[s] = a;
            state[s] = s == a + 1 ? 2 : 1;
        }
    return {point, state};
}

uint32_t frrw_route(frrw_model_builder* b, const char* course_label, uint32_t kind, const frrw_qom_point* points,
                    uint32_t point_count, const frrw_qom_point_path* paths, uint32_t path_count, int battle,
                    const char* label) {
    ri_context* ctx = b->context;
    if (point_count == 0 || path_count == 0 || paths[0].first != 0)
        ri_fail(ctx, "%s: course_map.qom %s route is empty", course_label, label);
    const frrw_point_graph g = frrw_point_graph_of(ctx, paths, path_count, point_count, battle);
    // Breadth-first from point 0; only reached points become nodes.
    auto* node = frrw_zeroed<int32_t>(ctx, point_count);
    auto* queue = frrw_zeroed<uint32_t>(ctx, point_count);
    for (uint32_t i = 0; i < point_count; ++i) node[i] = -1;
    uint32_t head = 0, tail = 0;
    node[0] = 0;
    queue[tail++] = 0;
    while (head < tail) {
        const uint32_t a = queue[head++];
        for (uint32_t k = g.start[a]; k < g.start[a + 1]; ++k)
            if (node[g.list[k]] == -1) {
                // Marked when queued, not when taken out, so a point enters the queue once and
                // point_count slots are enough. The real row replaces the 0 below.
                node[g.list[k]] = 0;
                queue[tail++] = g.list[k];
            }
    }
    // Rows follow ascending point index, not the order of the search: with first 10 and points 0,
    // 2 and 3 reached, they become 10, 11 and 12. Numbering has to finish before edges are
    // written, as an edge may lead to a later point, and the write loop has to keep the same
    // order.
    const uint32_t first = b->tables[FRRW_RTND].row_count;
    uint32_t visited = 0;
    for (uint32_t i = 0; i < point_count; ++i)
        if (node[i] != -1) node[i] = static_cast<int32_t>(first + visited++);
    uint32_t property = 0, property_count = 0;
    if (kind == FRRW_ROUTE_CPU) {
        property = frrw_property(b, "tova:route-pilot-continuous", FRRW_PROP_BOOL, 1, 0);
        property_count = 1;
    }
    const uint32_t row[8] = {kind, first, visited, first, 1, property, property_count, 0};
    frrw_words(b, FRRW_RTHD, row, 8);
    const uint32_t head_row = b->tables[FRRW_RTHD].row_count - 1;
    for (uint32_t i = 0; i < point_count; ++i) {
        if (node[i] == -1) continue;
        const uint32_t edges = g.start[i + 1] - g.start[i];
        if (edges == 0) ri_fail(ctx, "%s: course_map.qom %s point %u ends without a successor", course_label, label, i);
        const uint32_t first_edge = b->tables[FRRW_RTED].row_count;
        for (uint32_t k = g.start[i]; k < g.start[i + 1]; ++k) rted(b, static_cast<uint32_t>(node[g.list[k]]));
        const int32_t source[3] = {points[i].x, points[i].y, points[i].z};
        int32_t p[3];
        frrw_to_target(b, source, p);
        const uint32_t radius = points[i].radius >= 1 ? static_cast<uint32_t>(frrw_units(b, points[i].radius)) : 0x20000;
        rtnd(b, p, radius, 0, first_edge, edges);
    }
    return head_row;
}

uint32_t frrw_path_route(frrw_model_builder* b, const char* course_label, const frrw_qom_map* map, int32_t path,
                         const char* class_name, uint32_t motion_class, const int32_t position[3], uint32_t speed) {
    ri_context* ctx = b->context;
    if (path < 0 || static_cast<uint32_t>(path) >= map->object_path_count)
        ri_fail(ctx, "%s: %s has no PATH", course_label, class_name);
    const frrw_qom_object_path& op = map->object_paths[path];
    const uint32_t count = op.count;
    // Two points are the least the sampling can take: t - 1 is a divisor and m - 2 a start index.
    if (count < 2) ri_fail(ctx, "%s: %s PATH %d has one point", course_label, class_name, path);
    const int32_t(*pts)[3] = map->path_points + op.first;
    uint32_t samples[66];
    uint32_t n = 0;
    uint32_t d = 0;
    if (motion_class == 1) {
        int64_t best = -1;
        for (uint32_t i = 0; i < count; ++i) {
            int64_t sum = 0;
            for (int k = 0; k < 3; ++k) {
                const int64_t diff = (int64_t{pts[i][k]} - position[k]) / 16;
                sum += diff * diff;
            }
            if (best < 0 || sum < best) {
                best = sum;
                d = i;
            }
        }
    }
    if (motion_class == 1 && !op.loops) {
        const uint32_t t = count < 16 ? count : 16;
        bool present = false;
        for (uint32_t i = 0; i < t; ++i) {
            // Spreads up to 16 samples from the first point to the last and adds the nearest point
            // d if the spacing misses it: 31 points with d = 5 give 0, 2, 4, 5, 6 and on to 30.
            // The rotation below needs d in the list.
            const uint32_t s = i * (count - 1) / (t - 1);
            if (!present && s > d) {
                samples[n++] = d;
                present = true;
            }
            if (s == d) present = true;
            samples[n++] = s;
        }
        const uint32_t forward = n;
        // The way back leaves out both ends, so neither is doubled when the route closes.
        for (uint32_t i = forward - 2; i >= 1; --i) samples[n++] = samples[i];
        uint32_t at = 0;
        while (samples[at] != d) ++at;
        uint32_t rotated[66];
        // Brings d to the front, where the object's own position later replaces it: 0 1 2 3 2 1
        // with d = 2 becomes 2 3 2 1 0 1.
        for (uint32_t i = 0; i < n; ++i) rotated[i] = samples[(at + i) % n];
        std::memcpy(samples, rotated, sizeof(uint32_t) * n);
    } else {
        const uint32_t m = count < 32 ? count : 32;
        // Starts at d and wraps: 8 points with d = 5 give 5, 6, 7, 0 and on to 4. d is 0 unless
        // motion_class is 1.
        for (uint32_t i = 0; i < m; ++i) samples[n++] = (d + i * count / m) % count;
        if (!op.loops) {
            for (uint32_t i = m - 2; i >= 1; --i) samples[n++] = samples[i];
            // Thins the list to every second sample: 20 points make 20 + 18 = 38 samples, of which
            // 19 remain.
            if (n > 32) {
                uint32_t kept = 0;
                for (uint32_t i = 0; i < n; i += 2) samples[kept++] = samples[i];
                n = kept;
            }
        }
    }
    auto* nodes = frrw_zeroed<int32_t[3]>(ctx, n);
    auto* speeds = frrw_zeroed<int32_t>(ctx, n);
    for (uint32_t i = 0; i < n; ++i) frrw_to_target(b, pts[samples[i]], nodes[i]);
    if (motion_class == 1) frrw_to_target(b, position, nodes[0]);
    for (uint32_t j = 0; j < n; ++j) {
        if (speed != 0) {
            speeds[j] = static_cast<int32_t>(speed * 0x10000u);
            continue;
        }
        const int32_t* a = nodes[j];
        const int32_t* c = nodes[(j + 1) % n];
        uint64_t sum = 0;
        for (int k = 0; k < 3; ++k) {
            const int64_t diff = (int64_t{c[k]} - a[k]) >> 4;
            sum += static_cast<uint64_t>(diff * diff);
        }
        // The duration is that of the point the leg starts from. Values below 1 count as 1, which
        // avoids a division by zero.
        const int32_t duration = map->path_durations[op.first + samples[j]];
        const int64_t ticks = duration < 1 ? 1 : duration;
        speeds[j] = static_cast<int32_t>(static_cast<int64_t>(kestin::isqrt(sum) << 22) / (ticks * 26334));
    }
    return frrw_object_route(b, nodes, speeds, n);
}
