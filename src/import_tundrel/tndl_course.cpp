/*
 * Checks a course's source data and derives geometry from it. One group validates the header,
 * vertex block and item boxes and decodes drawing commands into triangles through a vertex cache
 * that persists between calls. Another places lap gates along the primary path and thins paths
 * into CPU routes; tndl_course_map_path has to fill a side path's mapped indices before
 * tndl_course_gate_nodes reads them. The last group decides whether a decal face is covered by
 * others. Bad input ends in ri_fail with the course's name.
 */
#include "import_tundrel/tndl_course.h"

#include "import_ferrow/kestin_animation.h"
#include "import_tundrel/tndl_bytes.h"

namespace {

constexpr int64_t kGateSpacing = 0x120000;  // 18 m
constexpr int64_t kGateNear = 0x90000;      // 9 m
constexpr int64_t kRouteStep = 0x40000;     // 4 m
constexpr int64_t kRouteStart = 0x20000;    // 2 m
// Limits how far ahead one point may be matched, so that a side path cannot jump to a distant
// stretch of the primary route that happens to pass close by.
constexpr uint32_t kMapReach = 128;

}  // namespace

// 88 source units are 5 metres in 16.16, that is 327680. The product is taken in 64 bits because
// it outgrows 32 from a few thousand units on.
int32_t tndl_course_metres(int32_t source) { return static_cast<int32_t>(int64_t{source} * 327680 / 88); }

void tndl_course_header_read(ri_context* ctx, const char* name, const uint8_t* rom, uint64_t size, uint32_t index,
                             tndl_course_header* out) {
    const uint8_t* p = ri_at(ctx, rom, size, TNDL_COURSE_HEADERS + uint64_t{48} * index, 48);
    for (int i = 0; i < 12; ++i) out->words[i] = tndl_be32(p + 4 * i);
    const uint32_t* w = out->words;
    // Each of the first three pairs has to run upwards, so no range is empty, and the segment
    // numbers in the top bytes have to be the expected ones.
    const bool valid = w[0] < w[1] && w[2] < w[3] && w[4] < w[5] && w[6] == 0x0F000000u && w[7] >= 1 &&
                       w[7] <= TNDL_MAX_COURSE_VERTICES && (w[8] >> 24) == 0x0F && (w[10] >> 24) == 0x09 &&
                       (w[11] & 0xFFFF) == 0;
    if (!valid) ri_fail(ctx, "%s: invalid course header", name);
}

void tndl_course_vertex_data(ri_context* ctx, const char* name, const uint8_t* data, uint64_t size, uint32_t count) {
    // Vertices take 14 bytes each and up to 15 zero bytes may follow. Three vertices use 42 bytes,
    // so sizes from 42 to 57 pass.
    const uint64_t used = uint64_t{14} * count;
    if (size < used || size >= used + 16) ri_fail(ctx, "%s: vertex count/size mismatch", name);
    for (uint64_t i = used; i < size; ++i)
        if (data[i] != 0) ri_fail(ctx, "%s: nonzero vertex alignment padding", name);
}

uint32_t tndl_course_item_boxes(ri_context* ctx, const char* name, const uint8_t* data, uint64_t size,
                                uint32_t offset, int32_t (*out)[3]) {
    // Runs one entry past the limit so that a full list can still show its terminator; the break
    // below keeps that extra entry from being written to out.
    for (uint32_t i = 0; i <= TNDL_MAX_ITEM_BOXES; ++i) {
        const uint8_t* p = ri_at(ctx, data, size, offset + uint64_t{8} * i, 8);
        if (tndl_be16(p) == 0x8000) {
            if (i == 0) ri_fail(ctx, "%s: empty item box spawn list", name);
            return i;
        }
        if (i == TNDL_MAX_ITEM_BOXES) break;
        // The positions stay in source units. The last 2 bytes of each 8-byte entry are ignored.
        for (int a = 0; a < 3; ++a) out[i][a] = tndl_i16(p + 2 * a);
    }
    ri_fail(ctx, "%s: unterminated item box spawn list", name);
}

namespace {

// Slot of a packed triangle index: even and below 64, holding a vertex of the course.
uint32_t slot_vertex(ri_context* ctx, const char* name, const tndl_vertex_cache* cache, uint32_t vertex_count,
                     uint32_t packed) {
    // A packed index is twice the slot, so 62 means slot 31. The range tests come first because
    // the lookups after them would otherwise read past the cache's 32 slots.
    if (packed % 2 != 0 || packed >= 64 || !cache->loaded[packed / 2] || cache->slot[packed / 2] >= vertex_count)
        ri_fail(ctx, "%s: triangle uses unloaded vertex", name);
    return cache->slot[packed / 2];
}

// The console lists the corners (byte 2, byte 1, byte 0); this system winds the other way.
void triangle_word(ri_context* ctx, const char* name, const tndl_vertex_cache* cache, uint32_t vertex_count,
                   uint32_t word, uint32_t out[3]) {
    // For the word 0x00020406 the corners come out as slots 1, 3, 2.
    out[0] = slot_vertex(ctx, name, cache, vertex_count, (word >> 16) & 0xFF);
    out[1] = slot_vertex(ctx, name, cache, vertex_count, word & 0xFF);
    out[2] = slot_vertex(ctx, name, cache, vertex_count, (word >> 8) & 0xFF);
}

}  // namespace

// Returns how many triangles the command produced. Vertex loads change the cache and return 0, and
// so does any command not listed.
uint32_t tndl_course_vertices(ri_context* ctx, const char* name, tndl_vertex_cache* cache, uint32_t vertex_count,
                              uint32_t w0, uint32_t w1, uint32_t triangles[2][3]) {
    switch (w0 >> 24) {
        case 0x04: {
            // The low half of w0 holds 1040 n - 1, the slot is stored doubled, and the address
            // counts 16 bytes per vertex although the packed data has 14. With w0 = 0x0406081F and
            // w1 = 0x04000020, n is 2 and slots 3 and 4 receive vertices 2 and 3.
            const uint32_t n = ((w0 & 0xFFFF) + 1) / 1040, first = (w0 >> 17) & 0x7F, vertex = (w1 >> 4) & 0xFFFFF;
            if ((w1 >> 24) != 4 || (w1 & 15) != 0 || n < 1 || first + n > 32 || uint64_t{vertex} + n > vertex_count)
                ri_fail(ctx, "%s: invalid Morvel vertex span", name);
            for (uint32_t i = 0; i < n; ++i) {
                cache->slot[first + i] = vertex + i;
                cache->loaded[first + i] = 1;
            }
            return 0;
        }
        case 0xBF: triangle_word(ctx, name, cache, vertex_count, w1, triangles[0]); return 1;
        case 0xB1:
            triangle_word(ctx, name, cache, vertex_count, w0 & 0xFFFFFF, triangles[0]);
            triangle_word(ctx, name, cache, vertex_count, w1, triangles[1]);
            return 2;
        case 0xB5: {
            // Corners i3, i0, i1, i2 are the bytes 3..0 of the second word's quadrangle.
            uint32_t v[4];
            for (int k = 0; k < 4; ++k) v[k] = slot_vertex(ctx, name, cache, vertex_count, (w1 >> (8 * k)) & 0xFF);
            // Both halves share the diagonal from i3 to i1 and wind the same way. For w1 =
            // 0x06000204 they are slots 3, 1, 2 and 3, 0, 1.
            const uint32_t first[3] = {v[3], v[1], v[0]}, second[3] = {v[3], v[2], v[1]};
            for (int k = 0; k < 3; ++k) {
                triangles[0][k] = first[k];
                triangles[1][k] = second[k];
            }
            return 2;
        }
        default: return 0;
    }
}

int64_t tndl_course_distance(const int32_t a[3], const int32_t b[3]) {
    constexpr int64_t cap = int64_t{1} << 30;
    uint64_t sum = 0;
    for (int i = 0; i < 3; ++i) {
        int64_t d = int64_t{a[i]} - b[i];
        // Differences are capped at 2^30, so three squares add up to at most 3 * 2^60 and fit.
        // Very distant points therefore get a distance that is too small but still far above the
        // limits used here.
        if (d > cap || d < -cap) d = cap;
        sum += static_cast<uint64_t>(d * d);
    }
    return static_cast<int64_t>(kestin::isqrt(sum));
}

uint32_t tndl_course_lap_gates(ri_context* ctx, const char* name, const int32_t (*points)[3], uint32_t count,
                               uint32_t* gates) {
    int64_t length = 0;
    // The lap is closed: the last point's step leads back to point 0. An empty route skips both
    // loops and fails the gate count below.
    for (uint32_t i = 0; i < count; ++i) length += tndl_course_distance(points[i], points[(i + 1) % count]);
    uint32_t gate_count = 0;
    gates[gate_count++] = 0;
    int64_t running = 0, counter = 0;
    for (uint32_t i = 1; i < count; ++i) {
        const int64_t step = tndl_course_distance(points[i - 1], points[i]);
        running += step;
        counter += step;
        // A gate needs 18 m since the last one and at least 9 m left to the start, where gate 0
        // stands. With 17 points 5 m apart, gates fall on 0, 4, 8 and 12; point 16 is refused with
        // 5 m left.
        if (counter >= kGateSpacing && length - running >= kGateNear) {
            if (gate_count == TNDL_MAX_GATES) ri_fail(ctx, "%s: lap gate limit", name);
            gates[gate_count++] = i;
            counter = 0;
        }
    }
    if (gate_count < 3) ri_fail(ctx, "%s: primary source route is too short for a lap", name);
    return gate_count;
}

void tndl_course_map_path(const int32_t (*primary)[3], uint32_t primary_count, const int32_t (*path)[3],
                          uint32_t count, uint32_t* mapped) {
    uint32_t from = 0;
    for (uint32_t j = 0; j < count; ++j) {
        uint32_t best = from;
        int64_t best_distance = INT64_MAX;
        // The search starts at the previous match, so the mapped indices never decrease, which
        // tndl_course_gate_nodes relies on. Of equally near points the first wins.
        for (uint32_t i = from; i < primary_count && i <= from + kMapReach; ++i) {
            const int64_t d = tndl_course_distance(path[j], primary[i]);
            if (d < best_distance) {
                best_distance = d;
                best = i;
            }
        }
        mapped[j] = from = best;
    }
}

uint32_t tndl_course_gate_nodes(ri_context* ctx, const char* name, const tndl_source_path paths[4],
                                const uint32_t* gates, uint32_t gate_count, tndl_gate_node* nodes) {
    uint32_t node_count = 0;
    auto add = [&](uint32_t path, uint32_t point, uint32_t gate) {
        // The limit counts the nodes of all gates together, side paths included.
        if (node_count == TNDL_MAX_GATES) ri_fail(ctx, "%s: lap gate limit", name);
        nodes[node_count++] = {path, point, gate};
    };
    for (uint32_t g = 0; g < gate_count; ++g) {
        const uint32_t gate_first = node_count;
        add(0, gates[g], g);
        for (uint32_t k = 1; k < 4; ++k) {
            const tndl_source_path& path = paths[k];
            // Finds the side path's first point that is level with the gate or beyond it. A path
            // that ends earlier, or has no points, adds no node.
            uint32_t j = 0;
            while (j < path.count && path.mapped[j] < gates[g]) ++j;
            if (j == path.count) continue;
            bool near = false;
            // Compared with the nodes of this gate alone: where paths run within 9 m of each
            // other, one node serves them both.
            for (uint32_t n = gate_first; n < node_count && !near; ++n)
                near = tndl_course_distance(paths[nodes[n].path].points[nodes[n].point], path.points[j]) <= kGateNear;
            if (!near) add(k, j, g);
        }
    }
    return node_count;
}

uint32_t tndl_course_route_points(ri_context* ctx, const char* name, uint32_t path, const int32_t (*points)[3],
                                  uint32_t count, uint32_t* kept) {
    uint32_t kept_count = 0;
    kept[kept_count++] = 0;
    for (uint32_t i = 1; i < count; ++i)
        if (tndl_course_distance(points[i], points[kept[kept_count - 1]]) >= kRouteStep &&
            tndl_course_distance(points[i], points[0]) >= kRouteStart)
            kept[kept_count++] = i;
    if (kept_count < 3) ri_fail(ctx, "%s: source path %u is too short for a CPU route", name, path);
    return kept_count;
}

namespace {

// About 0.08 m in 16.16, matching the box margin below, so the box test does not reject faces the
// plane test would accept.
constexpr int64_t kPlaneReach = 5243;
constexpr int32_t kBoxSpare = 5242;                  // 0.08 m
constexpr __int128 kSameFacing = 0xF3333333FFFFFFF;  // 0.95 in Q60

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

// The bounding box is stored with the face so that the cover test can discard distant pairs
// cheaply.
tndl_decal_face tndl_decal_record(const int32_t corners[3][3], const int32_t normal[3], uint32_t blend) {
    tndl_decal_face f{};
    for (int a = 0; a < 3; ++a) {
        f.normal[a] = normal[a];
        f.min[a] = f.max[a] = corners[0][a];
        for (int k = 0; k < 3; ++k) {
            f.corner[k][a] = corners[k][a];
            if (corners[k][a] < f.min[a]) f.min[a] = corners[k][a];
            if (corners[k][a] > f.max[a]) f.max[a] = corners[k][a];
        }
    }
    f.blend = blend;
    return f;
}

int tndl_on_face(const tndl_decal_face* f, const int32_t point[3]) {
    int64_t distance = 0;
    // The normal has 30 fraction bits, so the shift by 30 below brings the distance from the plane
    // back to 16.16.
    for (int a = 0; a < 3; ++a) distance += (int64_t{point[a]} - f->corner[0][a]) * f->normal[a];
    if (abs64(distance >> 30) >= kPlaneReach) return 0;
    // Project along the dominant axis of the normal.
    int dominant = 0;
    for (int a = 1; a < 3; ++a)
        if (abs64(f->normal[a]) > abs64(f->normal[dominant])) dominant = a;
    // Dropping the normal's largest axis keeps the triangle from collapsing to a line when it is
    // seen edge-on.
    const int u = dominant == 0 ? 1 : 0, v = dominant == 2 ? 1 : 2;
    int64_t side[3];
    for (int k = 0; k < 3; ++k) {
        const int j = (k + 1) % 3;
        // Dropping 4 bits leaves 28-bit coordinates, whose differences multiply without
        // overflowing 64 bits.
        const int64_t ax = f->corner[k][u] >> 4, ay = f->corner[k][v] >> 4;
        const int64_t bx = f->corner[j][u] >> 4, by = f->corner[j][v] >> 4;
        side[k] = (bx - ax) * ((point[v] >> 4) - ay) - (by - ay) * ((point[u] >> 4) - ax);
    }
    // Either sign is accepted because the projection can reverse the winding; a point on an edge
    // gives 0 and counts as inside.
    return (side[0] >= 0 && side[1] >= 0 && side[2] >= 0) || (side[0] <= 0 && side[1] <= 0 && side[2] <= 0);
}

int tndl_face_covered(const tndl_decal_face* faces, uint32_t count, const tndl_decal_face* c) {
    return tndl_face_covered_among(faces, nullptr, count, c);
}

// Without indices the first count faces are used. The face c is not left out of the comparison, so
// a list that contains it would match it against itself.
int tndl_face_covered_among(const tndl_decal_face* faces, const uint32_t* indices, uint32_t count,
                            const tndl_decal_face* c) {
    for (int r = 0; r <= 5; ++r)
        for (int k = 0; r + k <= 5; ++k) {
            // The weights add up to 18 and are each at least 1, so the 21 samples lie inside the
            // triangle, off its edges. They run from 16, 1, 1 near one corner to 1, 1, 16 near
            // another.
            const int64_t w[3] = {16 - 3 * r - 3 * k, 1 + 3 * r, 1 + 3 * k};
            int32_t sample[3];
            for (int a = 0; a < 3; ++a)
                sample[a] = static_cast<int32_t>((w[0] * c->corner[0][a] + w[1] * c->corner[1][a] + w[2] * c->corner[2][a]) / 18);
            // Each sample may be covered by a different face, so several faces can cover c
            // together; one bare sample is enough to return 0.
            bool covered = false;
            for (uint32_t i = 0; i < count && !covered; ++i) {
                const tndl_decal_face& f = faces[indices != nullptr ? indices[i] : i];
                if (f.blend != c->blend) continue;
                bool overlap = true;
                for (int a = 0; a < 3; ++a)
                    overlap = overlap && int64_t{f.min[a]} - kBoxSpare <= c->max[a] && int64_t{c->min[a]} - kBoxSpare <= f.max[a];
                if (!overlap) continue;
                __int128 dot = 0;
                for (int a = 0; a < 3; ++a) dot += static_cast<__int128>(f.normal[a]) * c->normal[a];
                // Two 30-bit fractions multiply to 60 bits, the scale of the limit. A cosine of
                // 0.95 allows about 18 degrees between the normals and rules out faces turned the
                // other way.
                if (dot <= kSameFacing) continue;
                covered = tndl_on_face(&f, sample) != 0;
            }
            if (!covered) return 0;
        }
    return 1;
}
