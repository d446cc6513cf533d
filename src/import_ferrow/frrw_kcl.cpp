// KCL decoding, surface rows, collision triangles with their respawn checkpoint, floor queries.
#include "import_ferrow/frrw_kcl.h"

#include <cstring>

#include "course3d_format/fixed_3d.h"

namespace {

// Decodes KCL prisms into triangles in source units, then writes them, together with carry and
// wall triangles, into the collision tables. frrw_kcl runs first and its result travels in
// frrw_collision_context; frrw_collision takes each triangle through surface lookup, conversion to
// target axes and vertex welding. The surface cache must be initialised before the first lookup
// and belongs to a single builder, since it holds row indices. The floor queries do not read the
// tables: they scan the decoded triangles, and frrw_runway_at the carry triangles too.
struct surface_row {
    uint8_t kind;
    int32_t c[4];
};

// Indexed by collision type. The four values go to words 2, 3, 6 and 7 of the SURF row, and kind
// 255 marks types that produce no collision. The type field has five bits and can reach 31, so a
// lookup needs a bound check against 22 first.
constexpr surface_row kcl_surfaces[23] = {
    {0, {65536, 65536, 0, 0}},
    {2, {19661, 65536, 0, 0}},
    {1, {58982, 52429, 0, 0}},
    {1, {52429, 39322, 0, 0}},
    {255, {0, 0, 0, 0}},
    {1, {45875, 26214, 0, 0}},
    {2, {19661, 65536, 0, 0}},
    {4, {65536, 65536, 196608, 0}},
    {3, {65536, 65536, 0, 0}},
    {3, {65536, 65536, 0, 0}},
    {8, {65536, 65536, 0, 0}},
    {8, {65536, 65536, 0, 0}},
    {5, {65536, 65536, 0, 607406}},
    {255, {0, 0, 0, 0}},
    {255, {0, 0, 0, 0}},
    {9, {65536, 65536, 0, 4718592}},
    {3, {65536, 65536, 0, 0}},
    {6, {65536, 65536, 0, 0}},
    {4, {65536, 65536, 196608, 0}},
    {0, {65536, 65536, 0, 0}},
    {0, {65536, 65536, 0, 0}},
    {3, {65536, 65536, 0, 0}},
    {255, {0, 0, 0, 0}},
};

constexpr uint8_t N = 19;  // no sound class
// Indexed by type, then by the variant in attribute bits 5 to 7. Class 0 is a real class, so
// absence needs its own value; the cache has 20 slots in this dimension so that N can index it
// too.
constexpr uint8_t kcl_floor[23][8] = {
    {0, 3, 4, 1, 10, 9, 12, 14},
    {5, 3, 7, 8, 9, N, N, N},
    {5, 8, 9, 3, N, N, N, N},
    {3, 16, 7, 5, 11, 9, N, N},
    {N, N, N, N, N, N, N, N},
    {3, 16, 7, 5, 7, N, N, N},
    {6, 16, N, N, N, N, N, N},
    {13, 13, 13, 3, 13, N, N, N},
    {N, N, N, N, N, N, N, N},
    {N, N, N, N, N, N, N, N},
    {3, 1, 4, 9, 8, N, N, N},
    {N, 8, 16, N, N, N, N, N},
    {13, 13, 13, 3, 13, N, N, N},
    {N, N, N, N, N, N, N, N},
    {N, N, N, N, N, N, N, N},
    {N, N, N, N, N, N, N, N},
    {N, N, N, N, N, N, N, N},
    {8, 8, 8, N, N, N, N, N},
    {13, 13, 13, 3, 13, N, N, N},
    {15, 15, N, N, N, N, N, N},
    {7, 11, 15, 7, 17, 5, 3, N},
    {N, N, N, N, N, N, N, N},
    {N, N, N, N, N, N, N, N},
};

constexpr uint32_t CANNON_TYPE = 15;

uint32_t type_of(uint32_t attribute) { return (attribute >> 8) & 0x1F; }

int64_t round_4096(int64_t v) { return frrw_round_div(v, 4096); }

void cross_rounded(const int64_t a[3], const int64_t b[3], int64_t out[3]) {
    out[0] = round_4096(a[1] * b[2] - a[2] * b[1]);
    out[1] = round_4096(a[2] * b[0] - a[0] * b[2]);
    out[2] = round_4096(a[0] * b[1] - a[1] * b[0]);
}

// p + u * (height * 4096) / (u . c), each component; false when a component leaves 32 bits.
bool extrude(const int32_t p[3], const int64_t u[3], int64_t height, int64_t uc, int32_t out[3]) {
    for (int k = 0; k < 3; ++k) {
        // uc carries the 4096 scale twice, so the extra 4096 on the height leaves a length in
        // source units: u and c both (4096, 0, 0) with height 8192 give 4096 * 8192 * 4096 /
        // 16777216 = 8192. The caller must rule out uc == 0.
        const __int128 step = static_cast<__int128>(u[k]) * (height * 4096) / uc;
        const __int128 v = step + p[k];
        if (v > INT32_MAX || v < INT32_MIN) return false;
        out[k] = static_cast<int32_t>(v);
    }
    return true;
}

uint32_t property_int(frrw_model_builder* b, const char* key, uint32_t type, uint32_t value) {
    return frrw_property(b, key, type, value, 0);
}

// Edge-inclusive containment of (x, y) in the triangle's projection (a, b: the two axes).
bool contains(const int32_t v[3][3], int a, int b, int64_t x, int64_t y) {
    // Differences of 32-bit points reach 33 bits, so their products need 128.
    __int128 e[3];
    for (int i = 0; i < 3; ++i) {
        const int32_t* p = v[i];
        const int32_t* q = v[(i + 1) % 3];
        e[i] = static_cast<__int128>(y - p[b]) * (int64_t{q[a]} - p[a]) -
               static_cast<__int128>(x - p[a]) * (int64_t{q[b]} - p[b]);
    }
    // The winding after projection is not known, so the signs may agree either way; a zero means
    // the point is on an edge line.
    return (e[0] >= 0 && e[1] >= 0 && e[2] >= 0) || (e[0] <= 0 && e[1] <= 0 && e[2] <= 0);
}

// Squared distance from c to the segment s..t, every difference shifted right by 8.
int64_t segment_distance(const int32_t c[3], const int32_t s[3], const int32_t t[3]) {
    int64_t d[3], e[3];
    for (int k = 0; k < 3; ++k) {
        // The shift brings 33-bit differences down to 25 bits, so the sums of squares fit 64 bits.
        // The result is in shifted units and serves only for comparing distances.
        d[k] = (int64_t{c[k]} - s[k]) >> 8;
        e[k] = (int64_t{t[k]} - s[k]) >> 8;
    }
    const int64_t ee = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    const int64_t de = d[0] * e[0] + d[1] * e[1] + d[2] * e[2];
    int64_t sum = 0;
    for (int k = 0; k < 3; ++k) {
        int64_t p = 0;
        // Projects d onto the segment and clamps to its ends; a zero-length segment leaves p at
        // the start. With e = (100, 0, 0) and d = (150, 5, 0), de = 15000 exceeds ee = 10000, so p
        // becomes e and the sum is 2500 + 25 = 2525.
        if (ee != 0 && de >= 1) p = de >= ee ? e[k] : static_cast<int64_t>(static_cast<__int128>(e[k]) * de / ee);
        const int64_t r = d[k] - p;
        sum += r * r;
    }
    return sum;
}

// Picks the checkpoint whose stretch to a checkpoint of the following group passes nearest the
// triangle's centre, and returns the one where that stretch starts. The last group leads back to
// group 0, and a tie keeps the lower index. Without a sequence the result is -1.
int32_t respawn_index(const frrw_collision_context* c, const int32_t v[3][3]) {
    const frrw_checkpoint_sequence* s = c->sequence;
    if (s == nullptr || s->count == 0 || s->group_count == 0) return -1;
    int32_t centre[3];
    for (int k = 0; k < 3; ++k) centre[k] = static_cast<int32_t>((int64_t{v[0][k]} + v[1][k] + v[2][k]) / 3);
    int64_t best = -1;
    int32_t best_k = -1;
    for (uint32_t k = 0; k < s->count; ++k) {
        const uint32_t next = (s->groups[k] + 1) % s->group_count;
        for (uint32_t j = s->group_starts[next]; j < s->group_starts[next + 1]; ++j) {
            const int64_t d = segment_distance(centre, s->centres[k], s->centres[j]);
            if (best < 0 || d < best) {
                best = d;
                best_k = static_cast<int32_t>(k);
            }
        }
    }
    return best_k;
}

}  // namespace

uint32_t frrw_kcl_kind(uint32_t type) { return type < 23 ? kcl_surfaces[type].kind : FRRW_SURFACE_NONE; }

frrw_kcl_result frrw_kcl(ri_context* ctx, const uint8_t* data, uint64_t size, const char* name) {
    if (data == nullptr || size < 60) ri_fail(ctx, "%s: KCL header is truncated", name);
    // The stored prism offset lies one 16-byte entry before the first prism, hence the 16 added
    // here. The sum is made in 64 bits so that a huge offset cannot wrap and pass the order check.
    const uint64_t p = ri_le32(data), n = ri_le32(data + 4), f = uint64_t{ri_le32(data + 8)} + 16,
                   b = ri_le32(data + 12);
    // Once p <= n <= f <= b <= size holds, the subtractions below cannot go negative and an index
    // checked against the counts stays inside data.
    if (p < 60 || n < p || f < n || b < f || b > size || (b - f) % 16 != 0)
        ri_fail(ctx, "%s: KCL section offsets are out of order", name);
    if (b == f) ri_fail(ctx, "%s: KCL has no prisms", name);
    const uint64_t position_count = (n - p) / 12;
    const uint64_t normal_count = (f - n) / 6;
    const uint64_t prism_count = (b - f) / 16;
    ri_buffer* out = ri_buf(ctx);
    ri_reserve(ctx, out, prism_count * sizeof(frrw_kcl_triangle));
    size_t count = 0;
    for (uint64_t i = 0; i < prism_count; ++i) {
        const uint8_t* e = data + f + i * 16;
        const int64_t height = static_cast<int32_t>(ri_le32(e));
        const uint32_t position = ri_le16(e + 4);
        if (position >= position_count)
            ri_fail(ctx, "%s: prism %zu position %u is out of range", name, static_cast<size_t>(i), position);
        int64_t normals[4][3];  // face, edge A, B, C
        for (int k = 0; k < 4; ++k) {
            const uint32_t index = ri_le16(e + 6 + 2 * k);
            if (index >= normal_count)
                ri_fail(ctx, "%s: prism %zu normal %u is out of range", name, static_cast<size_t>(i), index);
            const uint8_t* q = data + n + uint64_t{index} * 6;
            for (int c = 0; c < 3; ++c) normals[k][c] = static_cast<int16_t>(ri_le16(q + 2 * c));
        }
        if (height <= 0) continue;
        frrw_kcl_triangle t{};
        const uint8_t* pp = data + p + uint64_t{position} * 12;
        for (int c = 0; c < 3; ++c) t.vertex[0][c] = static_cast<int32_t>(ri_le32(pp + 4 * c));
        int64_t u[3], w[3];
        // The corner lies on edges A and B. Crossing an edge normal with the face normal gives the
        // direction of that edge, and the dot product with normal C tells how fast it nears the
        // third side, height away from the corner.
        cross_rounded(normals[2], normals[0], u);
        cross_rounded(normals[1], normals[0], w);
        const int64_t uc = u[0] * normals[3][0] + u[1] * normals[3][1] + u[2] * normals[3][2];
        const int64_t wc = w[0] * normals[3][0] + w[1] * normals[3][1] + w[2] * normals[3][2];
        // A direction parallel to the third side never reaches it, and would divide by zero in
        // extrude.
        if (uc == 0 || wc == 0) continue;
        if (!extrude(t.vertex[0], u, height, uc, t.vertex[1]) || !extrude(t.vertex[0], w, height, wc, t.vertex[2]))
            continue;
        __int128 d1[3], d2[3];
        for (int c = 0; c < 3; ++c) {
            d1[c] = int64_t{t.vertex[1][c]} - t.vertex[0][c];
            d2[c] = int64_t{t.vertex[2][c]} - t.vertex[0][c];
        }
        const __int128 x[3] = {d1[1] * d2[2] - d1[2] * d2[1], d1[2] * d2[0] - d1[0] * d2[2],
                               d1[0] * d2[1] - d1[1] * d2[0]};
        if (x[0] == 0 && x[1] == 0 && x[2] == 0) continue;
        // A cross product that opposes the face normal means reversed winding, and swapping the
        // last two corners turns it round. frrw_collision bases its own vertex order on this one.
        if (x[0] * normals[0][0] + x[1] * normals[0][1] + x[2] * normals[0][2] < 0)
            for (int c = 0; c < 3; ++c) {
                const int32_t s = t.vertex[1][c];
                t.vertex[1][c] = t.vertex[2][c];
                t.vertex[2][c] = s;
            }
        for (int c = 0; c < 3; ++c) t.normal[c] = static_cast<int32_t>(normals[0][c]);
        t.attribute = ri_le16(e + 14);
        ri_put(ctx, out, &t, sizeof(t));
        ++count;
    }
    return {reinterpret_cast<const frrw_kcl_triangle*>(out->data), count};
}

void frrw_surface_cache_init(frrw_surface_cache* cache) {
    // Bytes of 0xFF make every int32_t entry -1. Zeroed memory would not do, since 0 is a valid
    // row index.
    std::memset(cache->rows, 0xFF, sizeof(cache->rows));
    std::memset(cache->cannon, 0xFF, sizeof(cache->cannon));
}

// Returns the SURF row for this type and attribute, writing it with its properties on first
// request. A row holds only a first property and a count, so its properties must be written one
// after another with no others in between.
uint32_t frrw_kcl_surface(frrw_model_builder* b, const frrw_collision_context* c, frrw_surface_cache* cache,
                          uint32_t type, uint32_t attribute) {
    // Attribute 0x0222 of type 2 has variant 1 and light 2. Its sound class is 8, so the row gets
    // three properties: sound 9, splash and light 2.
    const uint32_t variant = (attribute >> 5) & 7;
    const uint32_t light = attribute & 3;
    if (type > 22) ri_fail(b->context, "%s: unknown collision type %u", c->label, type);
    // Cannon rows depend on the variant alone; triangles that differ only in their light bits
    // share one.
    if (type == CANNON_TYPE) {
        if (cache->cannon[variant] >= 0) return static_cast<uint32_t>(cache->cannon[variant]);
        const frrw_qom_map* map = c->map;
        const frrw_qom_pose* pose = nullptr;
        // A pose with a matching index wins. Only without one does the pose at position variant
        // count, and then only if its index is -1.
        for (uint32_t i = 0; i < map->cannon_pose_count && pose == nullptr; ++i)
            if (map->cannon_poses[i].index == static_cast<int32_t>(variant)) pose = &map->cannon_poses[i];
        if (pose == nullptr && variant < map->cannon_pose_count && map->cannon_poses[variant].index == -1)
            pose = &map->cannon_poses[variant];
        if (pose == nullptr) ri_fail(b->context, "%s: cannon variant %u has no KTPC target", c->label, variant);
        int32_t target[3];
        frrw_to_target(b, pose->position, target);
        // 0x168000 is 360 degrees at 4096 per degree, so 90 degrees (0x5A000) becomes 16384 of
        // 65536.
        const int64_t angle = frrw_round_div(int64_t{pose->rotation[1]} * 65536, 0x168000);
        int32_t sine, cosine;
        orvane_fixed_3d_sincos(static_cast<uint16_t>(angle), &sine, &cosine);
        const int32_t heading[3] = {static_cast<int32_t>(frrw_round_div(sine, 0x4000)),
                                    static_cast<int32_t>(frrw_round_div(cosine, 0x4000)), 0};
        const uint32_t first = frrw_property_vector(b, "tova:cannon-target", target);
        frrw_property_vector(b, "tova:cannon-heading", heading);
        // Kind 9, the 0x10000 pair in words 2 and 3 and 0x480000 repeat entry 15 of kcl_surfaces
        // and have to change together with it. The final 2 counts the target and heading
        // properties just written.
        const uint32_t row[12] = {9, 0, 0x10000, 0x10000, 0, 0, 0, 0x480000, 0x10000, 0, first, 2};
        frrw_words(b, FRRW_SURF, row, 12);
        cache->cannon[variant] = static_cast<int32_t>(b->tables[FRRW_SURF].row_count - 1);
        return static_cast<uint32_t>(cache->cannon[variant]);
    }
    const uint32_t sound = kcl_floor[type][variant];
    int32_t& cached = cache->rows[type][sound][light];
    if (cached >= 0) return static_cast<uint32_t>(cached);
    const surface_row& s = kcl_surfaces[type];
    uint32_t first = 0, count = 0;
    auto counted = [&](uint32_t row) {
        if (count++ == 0) first = row;
    };
    if (s.kind == FRRW_SURFACE_WALL)
        counted(property_int(b, "tova:one-sided", FRRW_PROP_BOOL, 1));
    else if (type == 19)
        counted(property_int(b, "tova:surface-gravity", FRRW_PROP_BOOL, 1));
    if (sound != N) {
        counted(property_int(b, "tova:sound-surface", FRRW_PROP_INT, sound + 1));
        if (sound == 8) counted(property_int(b, "tova:splash", FRRW_PROP_BOOL, 1));
    }
    if (light != 0) counted(property_int(b, "tova:light", FRRW_PROP_INT, light));
    const uint32_t row[12] = {s.kind,
                              0,
                              static_cast<uint32_t>(s.c[0]),
                              static_cast<uint32_t>(s.c[1]),
                              0,
                              s.kind == FRRW_SURFACE_WALL ? 13107u : 0u,
                              static_cast<uint32_t>(s.c[2]),
                              static_cast<uint32_t>(s.c[3]),
                              0x10000,
                              0,
                              first,
                              count};
    frrw_words(b, FRRW_SURF, row, 12);
    cached = static_cast<int32_t>(b->tables[FRRW_SURF].row_count - 1);
    return static_cast<uint32_t>(cached);
}

void frrw_collision_triangle(frrw_model_builder* b, const frrw_collision_context* c, const int32_t vertices[3][3],
                             uint32_t surface, int wall, int32_t object_row) {
    uint32_t index[3];
    for (int i = 0; i < 3; ++i) {
        uint8_t key[12];
        for (int k = 0; k < 3; ++k) orvane_put_le32(key + 4 * k, static_cast<uint32_t>(vertices[i][k]));
        // The lookup runs before the vertex is written; on a miss the current row count becomes
        // the index, which is the row appended next. The key is the exact coordinate bytes, so
        // there is no tolerance.
        const int32_t found = frrw_weld(b, 1, key, sizeof(key), FRRW_COLV);
        if (found >= 0) {
            index[i] = static_cast<uint32_t>(found);
        } else {
            index[i] = b->tables[FRRW_COLV].row_count;
            const uint32_t row[3] = {static_cast<uint32_t>(vertices[i][0]), static_cast<uint32_t>(vertices[i][1]),
                                     static_cast<uint32_t>(vertices[i][2])};
            frrw_words(b, FRRW_COLV, row, 3);
        }
    }
    const int32_t respawn = wall ? -1 : respawn_index(c, vertices);
    const uint32_t row[8] = {index[0], index[1], index[2], surface, 0, static_cast<uint32_t>(respawn), 0xFFFFFFFFu,
                             static_cast<uint32_t>(object_row)};
    frrw_words(b, FRRW_COLT, row, 8);
}

void frrw_collision(frrw_model_builder* b, const frrw_collision_context* c) {
    frrw_surface_cache* cache =
        reinterpret_cast<frrw_surface_cache*>(ri_buf_zero(b->context, sizeof(frrw_surface_cache))->data);
    frrw_surface_cache_init(cache);
    for (size_t i = 0; i < c->triangle_count; ++i) {
        const frrw_kcl_triangle& t = c->triangles[i];
        const uint32_t type = type_of(t.attribute);
        if (type > 22)
            ri_fail(b->context, "%s: course_collision.kcl prism %zu has unknown collision type %u (attribute 0x%04x)",
                    c->label, i, type, t.attribute);
        const uint32_t kind = kcl_surfaces[type].kind;
        // Skipped before the surface lookup, so these triangles leave no unused SURF row behind.
        if ((t.attribute & 0x10) != 0 || kind == FRRW_SURFACE_NONE) continue;
        const uint32_t surface = frrw_kcl_surface(b, c, cache, type, t.attribute);
        int32_t v[3][3];
        // p, r, q: the axis exchange mirrors the winding, this order restores it.
        frrw_to_target(b, t.vertex[0], v[0]);
        frrw_to_target(b, t.vertex[2], v[1]);
        frrw_to_target(b, t.vertex[1], v[2]);
        frrw_collision_triangle(b, c, v, surface, kind == FRRW_SURFACE_WALL, -1);
    }
    for (size_t i = 0; i < c->carry_count; ++i) {
        const frrw_carry_triangle& t = c->carry[i];
        const orvane_fixed_3d_wide_vec e1{int64_t{t.vertex[1][0]} - t.vertex[0][0],
                                          int64_t{t.vertex[1][1]} - t.vertex[0][1],
                                          int64_t{t.vertex[1][2]} - t.vertex[0][2]};
        const orvane_fixed_3d_wide_vec e2{int64_t{t.vertex[2][0]} - t.vertex[0][0],
                                          int64_t{t.vertex[2][1]} - t.vertex[0][1],
                                          int64_t{t.vertex[2][2]} - t.vertex[0][2]};
        // Edges stay within 2^30 (the 4096 m limit), so the cross product fits 64 bits.
        const orvane_fixed_3d_wide_vec x{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z,
                                         e1.x * e2.y - e1.y * e2.x};
        orvane_fixed_3d_vec unit;
        // Normalising serves only to detect triangles without area; the unit vector is not used.
        if (orvane_fixed_3d_normalize(&x, &unit) != 1) continue;
        // Platforms use type 0 with attribute 0, and walls below use type 8, so both share cached
        // rows with prisms of the same surface.
        const uint32_t surface = frrw_kcl_surface(b, c, cache, 0, 0);
        frrw_collision_triangle(b, c, t.vertex, surface, 0, static_cast<int32_t>(t.object_row));
    }
    for (size_t i = 0; i < c->wall_count; ++i) {
        const uint32_t surface = frrw_kcl_surface(b, c, cache, 8, 0);
        frrw_collision_triangle(b, c, c->walls[i].vertex, surface, 1, -1);
    }
    if (b->tables[FRRW_COLT].row_count == 0)
        ri_fail(b->context, "%s: course_collision.kcl has no drivable collision", c->label);
}

int frrw_floor_at(const frrw_kcl_triangle* triangles, size_t count, int32_t x, int32_t z, int32_t y, int32_t* height,
                  uint32_t* kind) {
    int found = 0;
    int64_t best_distance = 0;
    for (size_t i = 0; i < count; ++i) {
        const frrw_kcl_triangle& t = triangles[i];
        const uint32_t type = type_of(t.attribute);
        // Keeps faces whose normal points up by more than a quarter (1024 of 4096). Steep walls
        // and ceilings drop out, and the division by normal[1] below cannot meet zero.
        if (t.normal[1] < 1025 || type > 22) continue;
        const uint32_t k = kcl_surfaces[type].kind;
        if (k == FRRW_SURFACE_WALL || k == FRRW_SURFACE_NONE) continue;
        if (!contains(t.vertex, 0, 2, x, z)) continue;
        const int32_t* p = t.vertex[0];
        // Solves the triangle's plane for the height at (x, z). With normal x = -2896 and y =
        // 2896, a point 100 along x from the corner lies 100 higher.
        const int64_t h = p[1] - (int64_t{t.normal[0]} * (int64_t{x} - p[0]) + int64_t{t.normal[2]} * (int64_t{z} - p[2])) /
                                     t.normal[1];
        const int64_t distance = h > y ? h - y : y - h;
        // Distance counts both ways, so a floor above y can win; ties keep the earlier triangle.
        // Without a hit *height stays untouched, which lets callers preset a default.
        if (!found || distance < best_distance) {
            found = 1;
            best_distance = distance;
            *height = static_cast<int32_t>(h);
            if (kind != nullptr) *kind = k;
        }
    }
    return found;
}

int frrw_runway_at(frrw_model_builder* b, const frrw_collision_context* c, int32_t x, int32_t z, int32_t y,
                   int32_t* height) {
    int32_t floor = 0;
    uint32_t kind = FRRW_SURFACE_NONE;
    const int found = frrw_floor_at(c->triangles, c->triangle_count, x, z, y, &floor, &kind);
    // 0x28000 is 40 source units. A floor this close decides at once, whereas a no-respawn floor
    // or a distant one lets the moving platforms be tried first.
    if (found && kind != FRRW_SURFACE_NO_RESPAWN && floor - int64_t{y} < 0x28000 && int64_t{y} - floor < 0x28000) {
        *height = floor;
        return kind != FRRW_SURFACE_JUMP;
    }
    if (c->carry_count != 0) {
        const int64_t mx = frrw_units(b, x), my = frrw_units(b, z), mh = frrw_units(b, y);
        for (size_t i = 0; i < c->carry_count; ++i) {
            const frrw_carry_triangle& t = c->carry[i];
            if (!contains(t.vertex, 0, 1, mx, my)) continue;
            const int64_t mean = (int64_t{t.vertex[0][2]} + t.vertex[1][2] + t.vertex[2][2]) / 3;
            // The platform's mean height must be less than 4 metres (0x40000) from the sample. The
            // answer keeps the requested y, not the platform's height.
            if (mean - mh >= -0x3FFFF && mean - mh <= 0x3FFFF) {
                *height = y;
                return 1;
            }
        }
    }
    // With no platform either, a floor outside the 40-unit band still counts unless its kind
    // forbids it.
    if (found) *height = floor;
    return found && kind != FRRW_SURFACE_JUMP && kind != FRRW_SURFACE_NO_RESPAWN;
}
