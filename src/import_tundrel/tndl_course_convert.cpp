// The Tundrel course conversion: reads a course's segments, walks its display lists into render
// and collision geometry, builds its routes, sky, minimap and preview, and writes every row
// through one model builder. The three sections are registered only after the last row.
#include "import_tundrel/tndl_course_convert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "course3d_format/fixed_3d.h"
#include "import_ferrow/frrw_sections.h"
#include "import_tundrel/tndl_bytes.h"
#include "import_tundrel/tndl_converters.h"
#include "import_tundrel/tndl_course_materials.h"
#include "import_tundrel/tndl_course_sky.h"
#include "import_tundrel/tndl_display_lists.h"
#include "import_tundrel/tndl_shared.h"

// Indexed by course row. Race rows give the offset of a surface map and leave the list array
// empty; rows 15, 16, 17 and 19 have no map and name their collision lists directly, with a zero
// entry ending the names early.
const tndl_course_source tndl_course_sources[20] = {
    {0x9650, {}, 0, 0, 0, 0, 0, 0x9498, 0, 0, 0},
    {0x72D0, {}, 0, 0, 0, 1, -80, 0x7250, 0, 0, 0},
    {0x93D8, {}, 0, 0, 0, 0, 0, 0x9370, 0, 0, 0},
    {0xB458, {}, 0, 0, 0, 1, -80, 0xB3D0, 0, 0, 0},
    {0x18240, {}, 0, 1, 0, 0, 0, 0x18110, 0, 0, 0},
    {0x79A0, {}, 0, 1, 0, 1, -50, 0x7810, 0, 0, 0},
    {0x18FD8, {}, 0, 0, 0, 0, 0, 0x18E78, 0, 0, 0},
    {0xDC28, {}, 0, 0, 0, 1, -60, 0xDB80, 0, 0, 0},
    {0xFF28, {}, 0, 0, 0, 0, 0, 0xFDE8, 0, 0, 0},
    {0x144B8, {}, 0, 0, 0, 0, 0, 0x143E0, 0, 0, 0},
    {0x23B68, {}, 0, 0, 1, 0, 0, 0x23AE0, 0, 0, 0},
    {0x23070, {}, 0, 0, 0, 0, 0, 0x22E88, 0, 0, 0},
    {0x9C20, {}, 0, 1, 0, 0, 0, 0x9B80, 0, 0, 0},
    {0x16440, {}, 0, 1, 0, 1, 0, 0x16338, 0, 0, 0},
    {0xCC38, {}, 0, 0, 0, 0, 0, 0xCB40, 0, 0, 0},
    {0, {0x070015C0}, 1, 0, 0, 0, 0, 0x38, 200, 5, 0},
    {0, {0x07001110, 0x07000258}, 1, 0, 0, 0, 0, 0x80, 400, 480, 0},
    {0, {0x07000738}, 1, 0, 0, 0, 0, 0x28, 160, 55, 0},
    {0x14338, {}, 0, 0, 0, 0, 0, 0x13EC0, 0, 0, 0},
    {0, {0x07001018, 0x07000450, 0x07000AC0, 0x07000B58, 0x07000230}, 6, 1, 0, 0, 0, 0x58, 575, 200, 1},
};

namespace {

constexpr uint8_t kCourseMusic[20] = {3, 5, 9, 7, 4, 8, 6, 3, 3, 4, 21, 10, 8, 18, 3, 5, 25, 5, 19, 25};

}  // namespace

// The table stores numbers one lower than the result, which keeps 0 free for a course beyond the
// table: course 0 gives 3 + 1 = 4, course 20 gives 0.
uint32_t tndl_course_song(uint32_t course) { return course > 19 ? 0 : kCourseMusic[course] + 1u; }

namespace {

constexpr uint32_t NONE = 0xFFFFFFFFu;
constexpr uint32_t KIND_ITEM_RULES = 103, KIND_BUNDLE = 108,
                   KIND_SOUND_SET = 114, KIND_MUSIC = 115, KIND_FX_SET = 116;
constexpr uint64_t kTextureBase = 0x641F70;
constexpr uint64_t kPathPointers = 0xDD4D0;
constexpr uint32_t kNoPath = 0x800DC778;
constexpr uint64_t kSkyColoursA = 0x1220E0, kSkyColoursB = 0x1221DC;
constexpr uint64_t kOutlines = TNDL_OUTLINE_BLOCKS, kPreviews = TNDL_PREVIEW_BLOCKS;
constexpr int32_t kUp[3] = {0, 0, 0x40000000};
constexpr int32_t kOne = 0x40000000;
constexpr int32_t kUpright = 107374182;    // 0.1 in Q2.30
constexpr int32_t kAbovePlane = 3276;      // 0.05 m
constexpr int32_t kHover = 0x20000;        // 2 m
constexpr int32_t kLift = 983;             // 0.015 m
constexpr int32_t kLiftReach = 1967;       // 0.03 m
constexpr int64_t kNearSquared = 3865471;  // (0.03 m)^2 in Q16.16 squared

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

// Swaps axes as well as scaling: the source has y up and this system z up, so source y lands in
// out[2] and source z in out[1]. A source length of 88 becomes 327,680, which is 5 m.
void point_metres(const int32_t source[3], int32_t out[3]) {
    out[0] = tndl_course_metres(source[0]);
    out[1] = tndl_course_metres(source[2]);
    out[2] = tndl_course_metres(source[1]);
}

// Source vertex v's (x, y, z) in source units.
void vertex_source(const tndl_course_state* c, uint32_t v, int32_t out[3]) {
    const uint8_t* p = c->vertices + uint64_t{14} * v;
    for (int a = 0; a < 3; ++a) out[a] = tndl_i16(p + 2 * a);
}

// The low two bits of colour bytes 10 and 11 carry a four-bit code, with byte 11 on top: low bits
// of 1 in byte 11 and 0 in byte 10 give 4. corner_colour masks the same bits off. Code 4 on all
// three corners takes a triangle out of collision.
uint32_t terrain_code(const tndl_course_state* c, uint32_t v) {
    const uint8_t* p = c->vertices + uint64_t{14} * v;
    return static_cast<uint32_t>((p[11] & 3) << 2 | (p[10] & 3));
}

// Unit normal of three Q16.16 points; false for a degenerate triangle.
bool normal_of(const int32_t p[3][3], int32_t out[3]) {
    // Both edges start at corner 0, so the corner order decides which way the normal points.
    const int64_t a[3] = {int64_t{p[1][0]} - p[0][0], int64_t{p[1][1]} - p[0][1], int64_t{p[1][2]} - p[0][2]};
    const int64_t b[3] = {int64_t{p[2][0]} - p[0][0], int64_t{p[2][1]} - p[0][1], int64_t{p[2][2]} - p[0][2]};
    // Source coordinates stay within 2^27 in Q16.16, so the products fit 64 bits.
    orvane_fixed_3d_wide_vec cross{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    orvane_fixed_3d_vec n{};
    if (!orvane_fixed_3d_normalize(&cross, &n)) return false;
    out[0] = n.x;
    out[1] = n.y;
    out[2] = n.z;
    return true;
}

// Views a byte buffer as an array of T. Fetch the pointer after the buffer has grown, as
// near_faces and keep_face do, because growth may move the storage.
template <typename T>
T* records(const ri_buffer* buffer) {
    return reinterpret_cast<T*>(buffer->data);
}
template <typename T>
uint32_t record_count(const ri_buffer* buffer) {
    return static_cast<uint32_t>(buffer->length / sizeof(T));
}

// ---- Materials ----

uint32_t common_flags_span(tndl_course_state* c, int32_t mask, uint32_t* count) {
    // Materials without a mask share the property span that tndl_course_run wrote before the
    // render walk.
    if (mask == -1) {
        *count = c->common_span_count;
        return c->common_span;
    }
    // A span is one run of neighbouring property rows, so the mask cannot be appended to the
    // common span; the first masked material repeats the filter and fog rows and adds the mask
    // behind them. That makes two rows, or three with fog. Later materials with the same mask
    // reuse the run, and a different mask fails because just one masked span is remembered.
    if (c->span_mask == -1) {
        frrw_model_builder* b = c->b;
        c->mask_span = frrw_property(b, "tova:texture-filter", FRRW_PROP_INT, 2, 0);
        if (c->common_span_count == 2) frrw_property(b, "tova:fog", FRRW_PROP_BOOL, 1, 0);
        frrw_property(b, "tova:present-in", FRRW_PROP_INT, static_cast<uint32_t>(mask), 0);
        c->mask_span_count = c->common_span_count + 1;
        c->span_mask = mask;
    } else if (c->span_mask != mask) {
        ri_fail(c->ctx, "%s: one race mask per course", c->name);
    }
    *count = c->mask_span_count;
    return c->mask_span;
}

// Returns the material row for the current drawing state and makes it on first use. The nine-word
// key must hold everything that shapes the row, its image or its animation: two states with equal
// keys share a row, so an input left out of the key would merge different materials.
uint32_t material(tndl_course_state* c, uint32_t alpha_mode) {
    const tndl_captured_state& s = c->draw;
    const bool textured = s.texture_on && !s.shaded;
    // Without a texture the address becomes NONE and the scroll 0, so leftovers of an earlier
    // texture in those two words do not split the material.
    const uint32_t key[9] = {textured ? s.texture_address : NONE, s.tile_width, s.tile_height, s.format, s.wrap,
                             s.mirror, alpha_mode, textured ? c->scroll : 0, static_cast<uint32_t>(c->mask)};
    for (uint32_t i = 0; i < c->key_count; ++i)
        if (std::memcmp(c->keys[i], key, sizeof key) == 0) return c->key_rows[i];
    frrw_model_builder* b = c->b;
    // The first count guards the output table and the second the fixed key array; they are
    // separate because other steps add material rows without a key.
    if (b->tables[FRRW_MATS].row_count >= TNDL_MATERIAL_LIMIT || c->key_count >= TNDL_MATERIAL_LIMIT)
        ri_fail(c->ctx, "%s: material limit", c->name);
    uint32_t texture = NONE;
    if (key[0] != NONE) {
        // Mirror bit 0 doubles the image's width and bit 1 its height: a 32 x 32 tile with mirror
        // 1 needs a 64 x 32 image. render_triangle divides by the same doubled sizes, so the two
        // must change together.
        const uint32_t w = s.tile_width << (s.mirror & 1), h = s.tile_height << ((s.mirror >> 1) & 1);
        if ((key[0] >> 24) != 0x05 || s.tile_width < 1 || s.tile_width > 64 || s.tile_height < 1 ||
            s.tile_height > 64 || (s.format != 0 && s.format != 3))
            ri_fail(c->ctx, "%s: unsupported texture layout", c->name);
        ri_buffer* image = ri_buf_zero(c->ctx, uint64_t{4} * w * h);
        tndl_course_image(c->ctx, c->name, c->textures, c->texture_size, key[0], s.tile_width, s.tile_height, s.format,
                          s.mirror, alpha_mode, reinterpret_cast<uint32_t*>(image->data));
        texture = frrw_image(b, image, w, h);
    }
    uint32_t span_count = 0;
    const uint32_t span = common_flags_span(c, c->mask, &span_count);
    // Taken before the row is written, so it is the index the new row will get; the TXAN row and
    // the key table both refer to it.
    const uint32_t row = b->tables[FRRW_MATS].row_count;
    const uint32_t mats[12] = {texture, NONE, NONE, NONE, NONE, 0, 0x10000, 0x10000, 0x10000,
                               s.wrap | alpha_mode | 0xC, span, span_count};
    frrw_words(b, FRRW_MATS, mats, 12);
    if (key[7] != 0) {
        // A scrolling texture gets one TXSR row a step, an identity matrix with the step's offset
        // in its last word, and one TXAN row that ties the run to this material. The offsets are
        // worked out for the doubled height when the tile is mirrored.
        int32_t offsets[TNDL_MAX_SCROLL_ROWS];
        const uint32_t count = tndl_scroll_offsets(key[7], s.tile_height << ((s.mirror >> 1) & 1), offsets);
        const uint32_t first = b->tables[FRRW_TXSR].row_count;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t txsr[6] = {0x10000, 0, 0, 0x10000, 0, static_cast<uint32_t>(offsets[i])};
            frrw_words(b, FRRW_TXSR, txsr, 6);
        }
        const uint32_t txan[8] = {row, 0, count, first, count, 0, 0, 0};
        frrw_words(b, FRRW_TXAN, txan, 8);
    }
    std::memcpy(c->keys[c->key_count], key, sizeof key);
    c->key_rows[c->key_count++] = row;
    return row;
}

// ---- Render walk ----

void tint_list(tndl_course_state* c, uint32_t address, uint32_t tint, uint32_t depth) {
    // Calls and jumps both recurse with a greater depth, so the limit also ends a list that leads
    // back to itself.
    if ((address >> 24) != 0x07 || depth > 8)
        ri_fail(c->ctx, "%s: tinted list 0x%08X is not a segment-7 list", c->name, address);
    for (uint64_t at = address & 0xFFFFFF;; at += 8) {
        const uint8_t* p = ri_at(c->ctx, c->segment7, c->size7, at, 8);
        const uint32_t w0 = tndl_be32(p), w1 = tndl_be32(p + 4), op = w0 >> 24;
        if (op == 0xB8) return;
        if (op == 0x04) {
            // The low half of w0 is 1040 a vertex less one, so 0x040F (1039) means one vertex. The
            // address holds 16 bytes a vertex: w1 = 0x04000120 gives 0x120 / 16 = vertex 18.
            const uint32_t n = ((w0 & 0xFFFF) + 1) / 1040, v = (w1 >> 4) & 0xFFFFF;
            if (uint64_t{v} + n > c->vertex_count) ri_fail(c->ctx, "%s: tinted vertex span", c->name);
            // Tints stick to vertices and not to triangles, so a vertex loaded by two tinted lists
            // keeps the tint written last.
            std::memset(c->tints + v, static_cast<int>(tint), n);
        } else if (op == 0x06) {
            tint_list(c, w1, tint, depth + 1);
            // A jump does not come back, so this list ends where the jumped-to list did.
            if (w0 & 0x10000) return;
        }
    }
}

// Returns a corner's colour with red in the top byte and alpha in the lowest. White lists win over
// everything. Otherwise the vertex's own colour is used without the terrain bits, so bytes FD 81
// 40 give FC 80 40 with full alpha. A tint with a nonzero red replaces the whole colour, while one
// with red 0 keeps the vertex colour and sets the alpha alone.
uint32_t corner_colour(const tndl_course_state* c, uint32_t v) {
    if (c->white) return 0xFFFFFFFFu;
    const uint8_t* p = c->vertices + uint64_t{14} * v;
    const uint32_t own = static_cast<uint32_t>(p[10] & 0xFC) << 24 | static_cast<uint32_t>(p[11] & 0xFC) << 16 |
                         static_cast<uint32_t>(p[12]) << 8;
    const uint32_t tint = c->tints[v];
    if (tint == 0) return own | 0xFF;
    const tndl_tint_row& t = tndl_vertex_tints[tint];
    if (t.red != 0)
        return static_cast<uint32_t>(t.red) << 24 | static_cast<uint32_t>(t.green) << 16 |
               static_cast<uint32_t>(t.blue) << 8 | t.alpha;
    return own | t.alpha;
}

// Kept faces are chained per 4 m cell of their box (grown by the duplicate test's spare); a face
// over more than 64 cells goes to the wide list. Chains only narrow the search: the box and
// facing tests still decide.
constexpr uint32_t kFaceBuckets = 65536;
// Cells are 1 << 18 in Q16.16, which is 4 m.
constexpr int kFaceCellShift = 18;
constexpr uint32_t kFaceCellLimit = 64;
// 0.08 m in Q16.16, the plane distance tndl_on_face allows. A smaller value could leave a covering
// face out of the cells searched.
constexpr int32_t kFaceSpare = 5242;

// The mask needs kFaceBuckets to be a power of two. Different cells may share a bucket, which
// costs extra candidates but loses none.
uint32_t face_bucket(int64_t x, int64_t y) {
    return static_cast<uint32_t>((x * 73856093) ^ (y * 19349663)) & (kFaceBuckets - 1);
}

// Works out the cell range of a grown box and tells whether it is small enough to chain. The shift
// rounds down, so -1 falls in cell -1 and not with the cells right of zero. keep_face and
// near_faces must both use this range, or a stored face would be looked for in the wrong place.
bool face_cells(const tndl_decal_face& f, int64_t from[2], int64_t to[2]) {
    for (int a = 0; a < 2; ++a) {
        from[a] = (int64_t{f.min[a]} - kFaceSpare) >> kFaceCellShift;
        to[a] = (int64_t{f.max[a]} + kFaceSpare) >> kFaceCellShift;
    }
    return static_cast<uint64_t>(to[0] - from[0] + 1) * static_cast<uint64_t>(to[1] - from[1] + 1) <= kFaceCellLimit;
}

// The kept faces near `f` into c->face_near; returns their count.
uint32_t near_faces(tndl_course_state* c, const tndl_decal_face& f) {
    const uint32_t kept = record_count<tndl_decal_face>(c->faces);
    // A new stamp for each candidate spares clearing face_seen: a face counts as gathered when its
    // entry equals the current stamp. The first stamp is 1, so an entry of 0 means not gathered.
    const uint32_t candidate = ++c->face_stamp;
    if (c->face_seen->length < uint64_t{kept} * 4) ri_resize(c->ctx, c->face_seen, uint64_t{kept} * 4);
    uint32_t* seen = records<uint32_t>(c->face_seen);
    // Each kept face is gathered at most once: room for all of them up front, no append per face.
    c->face_near->length = 0;
    ri_reserve(c->ctx, c->face_near, uint64_t{kept} * 4);
    uint32_t* near = records<uint32_t>(c->face_near);
    uint32_t gathered = 0;
    auto gather = [&](uint32_t face) {
        // A face has a node in each cell it touches, and cells can share a bucket, so the same
        // face may turn up several times.
        if (seen[face] == candidate) return;
        seen[face] = candidate;
        near[gathered++] = face;
    };
    // Wide faces have no cell nodes, so each search has to include them.
    const uint32_t* wide = records<uint32_t>(c->face_wide);
    for (uint32_t i = 0; i < record_count<uint32_t>(c->face_wide); ++i) gather(wide[i]);
    int64_t from[2], to[2];
    // A candidate over too many cells is compared with every kept face instead of walking its
    // cells.
    if (!face_cells(f, from, to)) {
        for (uint32_t i = 0; i < kept; ++i) gather(i);
    } else {
        // A node is a pair of words: the face and the next node. Links hold the node's index plus
        // one, so 0 ends a chain and a zeroed head is an empty bucket.
        const uint32_t* nodes = records<uint32_t>(c->face_nodes);
        for (int64_t y = from[1]; y <= to[1]; ++y)
            for (int64_t x = from[0]; x <= to[0]; ++x)
                for (uint32_t n = c->face_heads[face_bucket(x, y)]; n != 0; n = nodes[2 * (n - 1) + 1]) gather(nodes[2 * (n - 1)]);
    }
    // The entries were written through the pointer, so the buffer learns its length here.
    c->face_near->length = uint64_t{gathered} * 4;
    return gathered;
}

// Appends a face to c->faces and enters it where near_faces will look: in one chain for each cell
// of its box, or in the wide list. The face number is read before the append and is therefore the
// new face's index.
void keep_face(tndl_course_state* c, const tndl_decal_face& f) {
    const uint32_t face = record_count<tndl_decal_face>(c->faces);
    ri_put(c->ctx, c->faces, &f, sizeof f);
    int64_t from[2], to[2];
    if (!face_cells(f, from, to)) {
        ri_put(c->ctx, c->face_wide, &face, 4);
        return;
    }
    // One node a cell, room made once for all of them.
    const uint64_t cells = static_cast<uint64_t>(to[0] - from[0] + 1) * static_cast<uint64_t>(to[1] - from[1] + 1);
    ri_reserve(c->ctx, c->face_nodes, c->face_nodes->length + cells * 8);
    uint32_t* nodes = records<uint32_t>(c->face_nodes);
    uint64_t count = c->face_nodes->length / 8;
    for (int64_t y = from[1]; y <= to[1]; ++y)
        for (int64_t x = from[0]; x <= to[0]; ++x) {
            // Pushes the node at the front of the chain: it takes over the old head, and the head
            // becomes the node's index plus one. The third node, index 2, leaves a head of 3.
            uint32_t& head = c->face_heads[face_bucket(x, y)];
            nodes[2 * count] = face;
            nodes[2 * count + 1] = head;
            head = static_cast<uint32_t>(++count);
        }
    c->face_nodes->length = count * 8;
}

// Builds one render triangle from source vertex indices: positions in metres, texture coordinates,
// colours and a flat normal, then a blend class that picks its list in c->triangles. Triangles
// without area are dropped, and so are those already covered by kept faces of the same class. The
// material comes after that test, so a dropped duplicate adds no material or image.
void render_triangle(tndl_course_state* c, const uint32_t v[3]) {
    tndl_render_triangle t{};
    int32_t corners[3][3];
    const tndl_captured_state& s = c->draw;
    bool translucent_tint = false;
    for (int k = 0; k < 3; ++k) {
        int32_t source[3];
        vertex_source(c, v[k], source);
        point_metres(source, corners[k]);
        const uint8_t* p = c->vertices + uint64_t{14} * v[k];
        frrw_corner_vertex& corner = t.corner[k];
        std::memcpy(corner.position, corners[k], sizeof corners[k]);
        const int64_t width = int64_t{s.tile_width} << (s.mirror & 1), height = int64_t{s.tile_height} << ((s.mirror >> 1) & 1);
        // Scales so that 0x10000 spans the image once. A raw value of 1024 on a 32-wide tile gives
        // 1024 x 2048 / 32 = 65,536; when mirrored the image is 64 wide and the same value gives
        // 32,768. A zero size divides by 1 instead.
        corner.u = static_cast<int32_t>(int64_t{tndl_i16(p + 6)} * 2048 / (width == 0 ? 1 : width));
        corner.v = static_cast<int32_t>(int64_t{tndl_i16(p + 8)} * 2048 / (height == 0 ? 1 : height));
        corner.colour = corner_colour(c, v[k]);
        corner.has_normal = 1;
        corner.node = 255;
        // One corner with a translucent tint is enough to make the whole textured triangle
        // translucent.
        if (c->tints[v[k]] != 0 && tndl_vertex_tints[c->tints[v[k]]].translucent) translucent_tint = true;
        // One corner with a code other than 4 makes the triangle terrain, the only kind
        // drop_hovering may remove. This is the counterpart of collision_triangle, which skips a
        // triangle when all three codes are 4.
        if (terrain_code(c, v[k]) != 4) t.terrain = 1;
    }
    if (!normal_of(corners, t.normal)) return;
    for (auto& corner : t.corner) std::memcpy(corner.normal, t.normal, sizeof t.normal);
    const bool textured = s.texture_on && !s.shaded;
    uint32_t alpha_mode = s.alpha_mode, blend;
    // The tint is asked first because it overrides the drawing state's alpha mode. What reaches
    // the last branch is opaque or cut-out, or has no texture, and gets full vertex alpha so that
    // a tint's alpha cannot show there.
    if (translucent_tint && textured) {
        blend = 2;
        alpha_mode = 0x20;
    } else if (alpha_mode == 0x20 && textured) {
        blend = 2;
    } else {
        for (auto& corner : t.corner) corner.colour |= 0xFF;
        blend = alpha_mode != 0 && textured ? 1 : 0;
    }
    const tndl_decal_face face = tndl_decal_record(corners, t.normal, blend);
    const uint32_t near = near_faces(c, face);
    // The candidate meets only faces kept before it, so of two coincident faces the one earlier in
    // the walk survives. Changing the walk order would change which one is drawn.
    if (tndl_face_covered_among(records<tndl_decal_face>(c->faces), records<uint32_t>(c->face_near), near, &face)) return;
    keep_face(c, face);
    t.material = material(c, alpha_mode);
    ri_put(c->ctx, c->triangles[blend], &t, sizeof t);
}

// Tells whether a segment-7 list address starts at byte offset `at`.
bool list_is(uint32_t at, uint32_t address) { return (address >> 24) == 0x07 && (address & 0xFFFFFF) == at; }

// Reads the expanded lists straight through, command by command, without following calls. The
// state a caller would have passed in comes from c->captured, which tndl_capture_states must have
// filled before. Four settings hold for a single list: white, mask and hidden are raised at a
// list's start address, scroll at a 0xF2 command, and the end command clears them.
void render_walk(tndl_course_state* c) {
    tndl_captured_state& s = c->draw;
    s = {};
    s.texture_address = 0x05000000;
    s.tile_width = s.tile_height = 32;
    s.wrap = 3;
    s.texture_on = 1;
    // Alpha mode 0x10 is the starting state unless the course's table row asks for opaque.
    s.alpha_mode = c->source->opaque_default ? 0 : 0x10;
    c->scroll = 0;
    c->mask = -1;
    c->white = c->hidden = false;
    c->cache = {};
    // Stays null for a course without a fog environment, which then has no white lists either.
    const tndl_fog_environment* fog = nullptr;
    for (const tndl_fog_environment& e : tndl_environments)
        if (e.course == c->index) fog = &e;
    static constexpr uint32_t guarded[6] = {0x07000000, 0x07000098, 0x07000178, 0x07000280, 0x07000340, 0x070003C8};
    for (uint64_t at = 0; at + 8 <= c->size7; at += 8) {
        const uint32_t slot = static_cast<uint32_t>(at / 8), offset = static_cast<uint32_t>(at);
        // A capture overrides just the fields named by its set bits; the others run on from the
        // previous command.
        if (c->captured_flags[slot]) {
            const tndl_captured_state& r = c->captured[slot];
            if (r.set & TNDL_STATE_TEXTURE) s.texture_address = r.texture_address;
            if (r.set & TNDL_STATE_TILE_WIDTH) s.tile_width = r.tile_width;
            if (r.set & TNDL_STATE_TILE_HEIGHT) s.tile_height = r.tile_height;
            if (r.set & TNDL_STATE_FORMAT) s.format = r.format;
            if (r.set & TNDL_STATE_WRAP) s.wrap = r.wrap;
            if (r.set & TNDL_STATE_MIRROR) s.mirror = r.mirror;
            if (r.set & TNDL_STATE_TEXTURE_ON) s.texture_on = r.texture_on;
            if (r.set & TNDL_STATE_SHADED) s.shaded = r.shaded;
            if (r.set & TNDL_STATE_ALPHA) s.alpha_mode = r.alpha_mode;
        }
        if ((c->index == 11 && list_is(offset, 0x070070F8)) || (c->index == 18 && list_is(offset, 0x07006C38)))
            c->hidden = true;
        if (fog != nullptr)
            for (uint32_t list : fog->white_lists)
                if (list_is(offset, list)) c->white = true;
        // The same six addresses and the same mask value as in the collision walk, so what is
        // drawn and what collides carry the same restriction. A change to one list of addresses
        // belongs in the other too.
        if (c->index == 1)
            for (uint32_t list : guarded)
                if (list_is(offset, list)) c->mask = 0x11F1;
        const uint32_t w0 = tndl_be32(c->segment7 + at), w1 = tndl_be32(c->segment7 + at + 4), op = w0 >> 24;
        switch (op) {
            case 0x04:
            case 0xBF:
            case 0xB1:
            case 0xB5: {
                uint32_t made[2][3];
                const uint32_t n = tndl_course_vertices(c->ctx, c->name, &c->cache, c->vertex_count, w0, w1, made);
                // Hiding stops the output alone. The vertex command above has already run, so the
                // vertex slots stay right for the commands that follow.
                if (!c->hidden)
                    for (uint32_t i = 0; i < n; ++i) render_triangle(c, made[i]);
                break;
            }
            // The next slot belongs to another list, so settings raised for this one must not leak
            // into it.
            case 0xB8:
                c->scroll = 0;
                c->white = false;
                c->mask = -1;
                c->hidden = false;
                break;
            case 0xF2:
                tndl_apply_state(&s, w0, w1);
                // A new tile size ends the previous scroll. Another begins only when this very
                // command sits at a position recorded for one of the course's scroll entries;
                // entry 0 means no scroll, so the search starts at 1.
                c->scroll = 0;
                for (uint32_t k = 1; k <= 10; ++k)
                    if (tndl_scrolls[k].course == c->index && c->scroll_positions[k] == offset) c->scroll = k;
                break;
            default: tndl_apply_state(&s, w0, w1); break;
        }
    }
}

// ---- Collision ----

uint32_t surface(tndl_course_state* c, const tndl_surface_key& key) {
    // Surfaces are shared by equal type, flags, mask and zone. The index in c->surfaces doubles as
    // the SURF row named by collision triangles, so the array and the table must grow together.
    for (uint32_t i = 0; i < c->surface_count; ++i) {
        const tndl_surface_key& k = c->surfaces[i];
        if (k.type == key.type && k.flags == key.flags && k.mask == key.mask && k.zone == key.zone) return i;
    }
    if (c->surface_count >= TNDL_SURFACE_LIMIT) ri_fail(c->ctx, "%s: surface limit", c->name);
    // Looked up before anything is written, so an unknown type fails with no half-finished
    // property span behind it.
    const tndl_surface_kind kind = tndl_surface_type(c->ctx, c->name, key.type);
    frrw_model_builder* b = c->b;
    const uint32_t first = frrw_property(b, "tndl:surface", FRRW_PROP_INT, key.type, 0);
    frrw_property(b, "tndl:surface-flags", FRRW_PROP_INT, key.flags, 0);
    if (kind.reflect) frrw_property(b, "tova:reflect", FRRW_PROP_BOOL, 1, 0);
    if (key.mask != -1) frrw_property(b, "tova:present-in", FRRW_PROP_INT, static_cast<uint32_t>(key.mask), 0);
    if (key.flags & 0x4000) frrw_property(b, "tova:one-sided", FRRW_PROP_BOOL, 1, 0);
    if (key.zone != 0) {
        // Both tables are indexed by zone 1 to 3; entry 0 is never written, because zone 0 gets
        // neither property.
        static constexpr uint32_t shade[4] = {0, 0xFFFF1FFF, 0xFFBFBFFF, 0x909090FF};
        static constexpr uint32_t add[4] = {0, 0x1C0000FF, 0x340000FF, 0};
        frrw_property(b, "tova:kart-shade", FRRW_PROP_INT, shade[key.zone], 0);
        frrw_property(b, "tova:kart-add", FRRW_PROP_INT, add[key.zone], 0);
    }
    // Most properties above are optional, so the span's length is read from the table's growth:
    // type and flags alone make 2, a mask makes 3.
    const uint32_t count = b->tables[FRRW_PROP].row_count - first;
    const uint32_t row[12] = {kind.kind, 0, static_cast<uint32_t>(kind.a), static_cast<uint32_t>(kind.b), 0, 0,
                              static_cast<uint32_t>(kind.c), 0, 0x10000, 0, first, count};
    frrw_words(b, FRRW_SURF, row, 12);
    c->surfaces[c->surface_count] = key;
    return c->surface_count++;
}

struct zone_range {
    uint8_t course, zone;
    uint16_t first, last;
};
// Ranges of primary route points by course and zone, first included and last not: {8, 1, 335, 344}
// covers points 335 to 343. The numbers refer to path 0 as source_path reads it, before any
// thinning for the CPU route.
constexpr zone_range kZoneRanges[] = {
    {8, 1, 335, 344},
    {8, 1, 350, 356},
    {8, 1, 361, 368},
    {8, 1, 372, 378},
    {8, 1, 382, 388},
    {2, 2, 21, 42},
    {2, 2, 333, 348},
    {2, 2, 465, 484},
    {2, 1, 241, 245},
    {2, 1, 251, 255},
    {2, 1, 261, 265},
    {2, 1, 271, 275},
    {2, 1, 325, 330},
    {2, 1, 350, 355},
    {3, 1, 13, 21},
    {3, 1, 41, 57},
    {3, 1, 70, 78},
    {3, 1, 95, 103},
    {3, 1, 123, 134},
    {3, 1, 157, 166},
    {3, 1, 185, 195},
    {3, 1, 215, 225},
    {3, 1, 270, 281},
    {3, 1, 340, 351},
    {3, 1, 495, 503},
    {3, 1, 514, 521},
    {3, 1, 534, 541},
    {3, 1, 560, 570},
    {3, 1, 588, 598},
    {3, 1, 628, 638},
};

// Index of the primary route point nearest to p, or -1 without a primary route.
// Run for every collision triangle over every route point: stepped by pointer from a distance
// beyond any real one, which leaves the loop fewer compares to trace.
int64_t nearest_primary(const tndl_course_state* c, const int32_t p[3]) {
    const int32_t(*const first)[3] = c->path_points[0];
    const int32_t(*const end)[3] = first + c->path_count[0];
    const int32_t(*best)[3] = nullptr;
    __int128 best_distance = static_cast<__int128>(1) << 100;  // three squares of 33-bit differences stay below
    for (const int32_t(*point)[3] = first; point != end; ++point) {
        __int128 d = 0;
        for (int a = 0; a < 3; ++a) {
            const __int128 e = int64_t{(*point)[a]} - p[a];
            d += e * e;
        }
        // The strict comparison keeps the earliest of equally near points, which matters where a
        // point sits at the edge of a zone range.
        if (d < best_distance) {
            best = point;
            best_distance = d;
        }
    }
    return best == nullptr ? -1 : best - first;
}

int32_t zone_at(const tndl_course_state* c, int32_t highest, const int32_t centroid[3]) {
    const int64_t i = nearest_primary(c, centroid);
    if (i < 0) return 0;
    // The caller's `highest` shuts out zones above it, and the first matching range in table order
    // decides.
    for (const zone_range& r : kZoneRanges)
        if (r.course == c->index && r.zone != 0 && r.zone <= highest && r.first <= i && i < r.last) return r.zone;
    return 0;
}

// Squared distance of p from the segment a-b, in units of 1/256 m squared. The nearest point is a
// itself when p lies behind it or the segment has no length, b when p lies past the end, and the
// projection in between. The sum is formed in 128 bits and held to the largest int64_t, so callers
// can compare results but should not add to them.
int64_t segment_distance(const int32_t p[3], const int32_t a[3], const int32_t b[3]) {
    int64_t d[3], e[3];
    for (int k = 0; k < 3; ++k) {
        d[k] = (int64_t{b[k]} >> 8) - (a[k] >> 8);
        e[k] = (int64_t{p[k]} >> 8) - (a[k] >> 8);
    }
    const __int128 dd = static_cast<__int128>(d[0]) * d[0] + static_cast<__int128>(d[1]) * d[1] + static_cast<__int128>(d[2]) * d[2];
    const __int128 de = static_cast<__int128>(d[0]) * e[0] + static_cast<__int128>(d[1]) * e[1] + static_cast<__int128>(d[2]) * e[2];
    __int128 distance = 0;
    for (int k = 0; k < 3; ++k) {
        __int128 q = e[k];
        if (dd > 0 && de > 0) q -= de >= dd ? d[k] : static_cast<__int128>(d[k]) * de / dd;
        distance += q * q;
    }
    return distance > INT64_MAX ? INT64_MAX : static_cast<int64_t>(distance);
}

// Finds the gate node a floor triangle belongs to: the one whose stretch to some node of the next
// gate passes nearest to the triangle's centroid. The answer is the stretch's starting node, and
// the first wins a tie. It reads nodes and node_first, so race_routes must have run; a battle
// course has no nodes and gets -1.
int32_t route_link(const tndl_course_state* c, const int32_t centroid[3]) {
    if (c->node_count == 0) return -1;
    int32_t best = -1;
    int64_t best_distance = 0;
    for (uint32_t i = 0; i < c->node_count; ++i) {
        const tndl_gate_node& n = c->nodes[i];
        // The lap is closed, so the last gate leads on to gate 0.
        const uint32_t next = (n.gate + 1) % c->gate_count;
        const int32_t* from = c->path_points[n.path][n.point];
        for (uint32_t j = c->node_first[next]; j < c->node_first[next + 1]; ++j) {
            const tndl_gate_node& m = c->nodes[j];
            const int64_t d = segment_distance(centroid, from, c->path_points[m.path][m.point]);
            if (best < 0 || d < best_distance) {
                best = static_cast<int32_t>(i);
                best_distance = d;
            }
        }
    }
    return best;
}

// The sink of tndl_collision_list: turns one triangle into a COLT row and a matching face in
// c->collision. It drops triangles without area, those with code 4 on every corner and those the
// surface flags rule out. The surface set by collision() is a starting point that mask, corner
// codes and zone may refine.
void collision_triangle(void* user, const uint32_t v[3], int32_t mask) {
    auto* c = static_cast<tndl_course_state*>(user);
    int32_t corners[3][3], source[3][3], normal[3];
    for (int k = 0; k < 3; ++k) {
        vertex_source(c, v[k], source[k]);
        point_metres(source[k], corners[k]);
    }
    if (!normal_of(corners, normal)) return;
    const uint32_t codes[3] = {terrain_code(c, v[0]), terrain_code(c, v[1]), terrain_code(c, v[2])};
    if (codes[0] == 4 && codes[1] == 4 && codes[2] == 4) return;
    // A copy, because the changes below hold for this triangle alone; surface() then finds or adds
    // the row for the changed key.
    tndl_surface_key key = c->surfaces[c->current_surface];
    if (!tndl_surface_keeps(key.flags, normal[2])) return;
    frrw_model_builder* b = c->b;
    if (b->tables[FRRW_COLT].row_count >= TNDL_TRIANGLE_LIMIT) ri_fail(c->ctx, "%s: triangle limit", c->name);
    // Tracks the lowest source height (source y) among kept triangles for the fall height in
    // tndl_course_run. has_lowest tells a real height of 0 from none seen yet.
    for (int k = 0; k < 3; ++k)
        if (!c->has_lowest || source[k][1] < c->lowest_y) {
            c->lowest_y = source[k][1];
            c->has_lowest = true;
        }
    const bool same = codes[0] == codes[1] && codes[1] == codes[2];
    // A uniform corner code of 1, 2 or 3 cancels the one-sided flag 0x4000 for this triangle.
    if (same && codes[0] >= 1 && codes[0] <= 3 && (key.flags & 0x4000)) key.flags &= ~0x4000u;
    if (mask != -1) key.mask = mask;
    int32_t centroid[3];
    for (int a = 0; a < 3; ++a)
        centroid[a] = static_cast<int32_t>((int64_t{corners[0][a]} + corners[1][a] + corners[2][a]) / 3);
    const bool all_three = same && codes[0] == 3;
    int32_t zone = 0;
    // In course 8 the route ranges come before the corner codes, so zone 1 beats zone 3. In the
    // other courses a uniform code 3 wins and the ranges are asked only after it.
    if (c->index == 8) {
        const int64_t i = nearest_primary(c, centroid);
        for (const zone_range& r : kZoneRanges)
            if (r.course == 8 && r.zone == 1 && i >= r.first && i < r.last) zone = 1;
        if (zone == 0) zone = all_three ? 3 : 0;
    } else if (all_three) {
        zone = 3;
    } else {
        zone = zone_at(c, 2, centroid);
    }
    if (zone != 0) key.zone = zone;
    const uint32_t surf = surface(c, key);
    const tndl_surface_kind kind = tndl_surface_type(c->ctx, c->name, key.type);
    // Surfaces that are not floors get no route link, which also spares the search over all nodes.
    const int32_t link = kind.floor ? route_link(c, centroid) : -1;
    // Source vertex indices go out unchanged, because tndl_course_run writes one COLV row for each
    // source vertex in the same order.
    const uint32_t row[8] = {v[0], v[1], v[2], surf, 0, static_cast<uint32_t>(link), NONE, NONE};
    frrw_words(b, FRRW_COLT, row, 8);
    tndl_collision_face face{};
    std::memcpy(face.corner, corners, sizeof corners);
    face.floor = kind.floor;
    ri_put(c->ctx, c->collision, &face, sizeof face);
    ++c->collision_count;
}

void collision(tndl_course_state* c) {
    tndl_collision_walk walk{c->segment6, c->size6, c->segment7, c->size7, c->vertex_count, c->index, 0, {}};
    if (!c->battle) {
        uint32_t entry = 0;
        for (;; ++entry) {
            // Bounds a map without an end entry. An entry is 8 bytes: list address, type byte at 4
            // and flags at 6; address 0 ends the map.
            if (entry == 4096) ri_fail(c->ctx, "%s: unterminated surface map", c->name);
            const uint8_t* p = ri_at(c->ctx, c->segment6, c->size6, c->source->map_offset + uint64_t{8} * entry, 8);
            const uint32_t address = tndl_be32(p), type = p[4], flags = tndl_be16(p + 6);
            if (address == 0) break;
            // Only the top three flag bits, 0x8000, 0x4000 and 0x2000, are understood.
            if (flags & 0x1FFF) ri_fail(c->ctx, "%s: unsupported surface flags", c->name);
            // The surface row is made before the list is walked, so it exists even if no triangle
            // of the list uses this exact key.
            c->current_surface = surface(c, {type, flags, -1, 0});
            tndl_collision_list(c->ctx, c->name, &walk, address, collision_triangle, c);
        }
        if (c->index == 0) {
            c->current_surface = surface(c, {255, 0, -1, 0});
            // Course 0 has two lists outside its map. The size test asks that the list's first
            // byte exists: 0x1140 is 4416, so at least 4417 bytes are needed.
            if (c->size7 >= 4417) tndl_collision_list(c->ctx, c->name, &walk, 0x07001140, collision_triangle, c);
            if (c->size7 >= 2281) tndl_collision_list(c->ctx, c->name, &walk, 0x070008E8, collision_triangle, c);
        }
    } else {
        c->current_surface = surface(c, {c->source->battle_surface, 0, -1, 0});
        for (uint32_t list : c->source->battle_lists) {
            if (list == 0) break;
            tndl_collision_list(c->ctx, c->name, &walk, list, collision_triangle, c);
        }
    }
    // Later steps query floors and build a grid from these faces, so an empty mesh stops the
    // conversion here.
    if (c->collision_count == 0) ri_fail(c->ctx, "%s: empty collision mesh", c->name);
}

// Builds the cell index that sample_passes reads: the floor faces of a cell are
// grid_items[grid_start[cell]] up to, but not including, grid_start[cell + 1]. The bounds come
// from the COLV rows, so these must be complete before the call.
void collision_grid(tndl_course_state* c) {
    const frrw_table_record& colv = c->b->tables[FRRW_COLV];
    const uint8_t* rows = colv.data->data;
    int32_t lo[2] = {0, 0}, hi[2] = {0, 0};
    for (uint32_t i = 0; i < colv.row_count; ++i)
        for (int a = 0; a < 2; ++a) {
            const int32_t v = static_cast<int32_t>(ri_le32(rows + 12 * uint64_t{i} + 4 * a));
            if (i == 0 || v < lo[a]) lo[a] = v;
            if (i == 0 || v > hi[a]) hi[a] = v;
        }
    // Called for its check: it fails above 65,536 cells before anything of that size is allocated.
    tndl_collision_grid_cells(c->ctx, c->name, int64_t{hi[0]} - lo[0], int64_t{hi[1]} - lo[1]);
    c->grid_min[0] = lo[0];
    c->grid_min[1] = lo[1];
    c->grid_size[0] = static_cast<uint32_t>(((int64_t{hi[0]} - lo[0]) >> 22) + 1);
    c->grid_size[1] = static_cast<uint32_t>(((int64_t{hi[1]} - lo[1]) >> 22) + 1);
    const uint32_t cells = c->grid_size[0] * c->grid_size[1];
    // The extra entry lets the last cell find its end at grid_start[cell + 1].
    c->grid_start = frrw_zeroed<uint32_t>(c->ctx, uint64_t{cells} + 1);
    const tndl_collision_face* faces = records<tndl_collision_face>(c->collision);
    c->face_box = frrw_zeroed<int32_t[4]>(c->ctx, c->collision_count);
    for (uint32_t i = 0; i < c->collision_count; ++i)
        for (int a = 0; a < 2; ++a) {
            // Uses the same 1/256 m rounding as above_face, so the quick box test cannot reject a
            // point that above_face would accept.
            int32_t mn = faces[i].corner[0][a] >> 8, mx = mn;
            for (int k = 1; k < 3; ++k) {
                mn = std::min(mn, faces[i].corner[k][a] >> 8);
                mx = std::max(mx, faces[i].corner[k][a] >> 8);
            }
            c->face_box[i][a] = mn;
            c->face_box[i][2 + a] = mx;
        }
    auto cell_range = [&](const tndl_collision_face& f, uint32_t from[2], uint32_t to[2]) {
        for (int a = 0; a < 2; ++a) {
            int32_t mn = f.corner[0][a], mx = f.corner[0][a];
            for (int k = 1; k < 3; ++k) {
                if (f.corner[k][a] < mn) mn = f.corner[k][a];
                if (f.corner[k][a] > mx) mx = f.corner[k][a];
            }
            from[a] = static_cast<uint32_t>((int64_t{mn} - c->grid_min[a]) >> 22);
            to[a] = static_cast<uint32_t>((int64_t{mx} - c->grid_min[a]) >> 22);
            // Keeps both ends inside the grid, with `from` never beyond `to`.
            if (to[a] >= c->grid_size[a]) to[a] = c->grid_size[a] - 1;
            if (from[a] > to[a]) from[a] = to[a];
        }
    };
    uint64_t total = 0;
    // The first pass counts the faces of each cell and the second stores them, which allows one
    // array of the exact size.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            uint32_t sum = 0;
            // Turns counts into starting positions: counts 2, 0, 3 and the spare 0 become 0, 2, 2,
            // 5.
            for (uint32_t i = 0; i <= cells; ++i) {
                const uint32_t n = c->grid_start[i];
                c->grid_start[i] = sum;
                sum += n;
            }
            c->grid_items = frrw_zeroed<uint32_t>(c->ctx, total);
        }
        // Counts what each cell has received so far; grid_start itself must stay untouched, as it
        // is the finished index.
        uint32_t* fill = pass == 1 ? frrw_zeroed<uint32_t>(c->ctx, cells) : nullptr;
        for (uint32_t i = 0; i < c->collision_count; ++i) {
            if (!faces[i].floor) continue;
            uint32_t from[2], to[2];
            cell_range(faces[i], from, to);
            for (uint32_t y = from[1]; y <= to[1]; ++y)
                for (uint32_t x = from[0]; x <= to[0]; ++x) {
                    const uint32_t cell = y * c->grid_size[0] + x;
                    if (pass == 0) {
                        ++c->grid_start[cell];
                        ++total;
                    } else {
                        c->grid_items[c->grid_start[cell] + fill[cell]++] = i;
                    }
                }
        }
    }
}

// ---- Cleaning ----

// Height of point p above the plane of a face whose footprint holds it, or false.
bool above_face(const tndl_collision_face& f, const int32_t p[3], int64_t* above) {
    // The same footprint and plane arithmetic as tndl_surface_at, kept in 1/256 m, so both agree
    // on which faces lie under a point.
    int64_t x[3], y[3], z[3];
    for (int k = 0; k < 3; ++k) {
        x[k] = f.corner[k][0] >> 8;
        y[k] = f.corner[k][1] >> 8;
        z[k] = f.corner[k][2] >> 8;
    }
    const int64_t px = p[0] >> 8, py = p[1] >> 8;
    int64_t side[3];
    for (int k = 0; k < 3; ++k) {
        const int j = (k + 1) % 3;
        side[k] = (x[j] - x[k]) * (py - y[k]) - (y[j] - y[k]) * (px - x[k]);
    }
    const bool inside = (side[0] >= 0 && side[1] >= 0 && side[2] >= 0) || (side[0] <= 0 && side[1] <= 0 && side[2] <= 0);
    const int64_t nx = (y[1] - y[0]) * (z[2] - z[0]) - (z[1] - z[0]) * (y[2] - y[0]);
    const int64_t ny = (z[1] - z[0]) * (x[2] - x[0]) - (x[1] - x[0]) * (z[2] - z[0]);
    const int64_t nz = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    if (!inside || nz == 0) return false;
    const __int128 rise = static_cast<__int128>(nx) * (px - x[0]) + static_cast<__int128>(ny) * (py - y[0]);
    const int64_t h = (z[0] - static_cast<int64_t>(rise / nz)) * 256;
    *above = int64_t{p[2]} - h;
    return true;
}

// Judges one sample by the highest floor that lies under it or at most 0.05 m above it. The
// centroid must be between 0.05 m and 2 m above that floor, while a corner sample may also lie
// level with it. Without a floor the centroid fails and a corner sample passes, so a triangle may
// reach over the edge of the floor.
bool sample_passes(const tndl_course_state* c, const int32_t p[3], bool centroid) {
    // A point outside the grid has a negative or too large cell, skips the search and counts as
    // having no floor.
    const int64_t gx = (int64_t{p[0]} - c->grid_min[0]) >> 22, gy = (int64_t{p[1]} - c->grid_min[1]) >> 22;
    bool found = false;
    int64_t best = 0;
    if (gx >= 0 && gy >= 0 && gx < c->grid_size[0] && gy < c->grid_size[1]) {
        const uint32_t cell = static_cast<uint32_t>(gy) * c->grid_size[0] + static_cast<uint32_t>(gx);
        const tndl_collision_face* faces = records<tndl_collision_face>(c->collision);
        const int32_t px = p[0] >> 8, py = p[1] >> 8;
        for (uint32_t i = c->grid_start[cell]; i < c->grid_start[cell + 1]; ++i) {
            const int32_t* box = c->face_box[c->grid_items[i]];
            if (px < box[0] || py < box[1] || px > box[2] || py > box[3]) continue;  // outside the footprint
            int64_t above = 0;
            if (!above_face(faces[c->grid_items[i]], p, &above) || above < -kAbovePlane) continue;
            if (!found || above < best) best = above;
            found = true;
        }
    }
    if (!found) return !centroid;
    return best >= (centroid ? kAbovePlane : -kAbovePlane) && best <= kHover;
}

// Removes opaque terrain triangles that hang over the collision floor. Only those facing upwards,
// with a normal z of at least 0.1, are tested, and only if the centroid and all three corner
// samples pass does one go. It needs the finished collision grid and must run before corners are
// hashed.
void drop_hovering(tndl_course_state* c) {
    ri_buffer* list = c->triangles[0];
    tndl_render_triangle* t = records<tndl_render_triangle>(list);
    const uint32_t count = record_count<tndl_render_triangle>(list);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        bool drop = false;
        if (t[i].terrain && t[i].normal[2] >= kUpright) {
            int64_t sum[3] = {};
            for (int a = 0; a < 3; ++a)
                for (int k = 0; k < 3; ++k) sum[a] += t[i].corner[k].position[a];
            int32_t sample[3];
            for (int a = 0; a < 3; ++a) sample[a] = static_cast<int32_t>(sum[a] / 3);
            drop = sample_passes(c, sample, true);
            for (int k = 0; k < 3 && drop; ++k) {
                // Pulls each corner a tenth of the way to the centroid, which keeps samples off
                // shared edges. With a corner at 20 and a centroid at 10 (sum 30) the sample is
                // (540 + 30) / 30 = 19.
                for (int a = 0; a < 3; ++a)
                    sample[a] = static_cast<int32_t>((27 * int64_t{t[i].corner[k].position[a]} + sum[a]) / 30);
                drop = sample_passes(c, sample, false);
            }
        }
        // Closes the gaps in place: `kept` never passes i, so no unread triangle is overwritten.
        if (!drop) t[kept++] = t[i];
    }
    list->length = uint64_t{kept} * sizeof(tndl_render_triangle);
}

// Corner positions hashed into 4 m cells for the T-junction search.
struct corner_hash {
    // Bucket count less one; the count is a power of two.
    uint32_t mask;
    uint32_t* head;  // entry + 1
    // Indexed by entry and holding the next entry plus one, so 0 ends a chain.
    uint32_t* next;
    const int32_t (*points)[3];
};

// Keeps the cells on either side of zero apart, where plain division would merge them. An exact
// negative multiple falls one cell lower (-0x40000 gives -2), so storing and searching must both
// go through this function.
int64_t hash_cell(int32_t v) {
    const int64_t q = v / 0x40000;
    return v < 0 ? q - 1 : q;
}

uint32_t hash_of(int64_t x, int64_t y, int64_t z) {
    return static_cast<uint32_t>((x * 73856093) ^ (y * 19349663) ^ (z * 83492791));
}

// A corner found on an edge: its fraction of the way along and its index in corner_hash::points.
struct split_point {
    uint64_t t;  // Q32
    uint32_t point;
};

int32_t lerp(int32_t a, int32_t b, uint64_t t) {
    const __int128 d = static_cast<__int128>(int64_t{b} - a) * static_cast<__int128>(t);
    // Half a unit in Q32. The two branches round halves away from zero for either sign: halfway
    // from 0 to 3 gives 2, and from 0 to -3 gives -2.
    const __int128 h = static_cast<__int128>(1) << 31;
    const __int128 r = d >= 0 ? (d + h) >> 32 : -((h - d) >> 32);
    return static_cast<int32_t>(a + r);
}

// Each byte is interpolated by itself, so no channel carries into its neighbour.
uint32_t lerp_colour(uint32_t a, uint32_t b, uint64_t t) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= static_cast<uint32_t>(lerp(static_cast<int32_t>((a >> shift) & 0xFF), static_cast<int32_t>((b >> shift) & 0xFF), t)) << shift;
    return out;
}

// The hash cells from..to searched for corners near edge a-b (d = b - a, dd its length squared),
// each one found inserted into out in order along the edge. Pure arithmetic over up to 65,536 cells
// whose bounds edge_points decides, kept out of line so that the fuzz build leaves it untraced.
[[gnu::noinline]] uint32_t tndl_edge_point_scan(const corner_hash& h, const int32_t a[3], const int64_t d[3], __int128 dd,
                                                const int64_t from[3], const int64_t to[3], split_point* out) {
    // The squared distance from the line is ee - de x de / dd. Multiplying through by dd lets the
    // test below compare without a division.
    const __int128 reach = static_cast<__int128>(kNearSquared) * dd;
    // Fractions in Q32: points within 0.0001 of either end are left out, among them the edge's own
    // corners, and two split points must be at least 0.00001 apart.
    constexpr uint64_t kLow = 429497, kHigh = (uint64_t{1} << 32) - 429497, kGap = 42950;
    uint32_t count = 0;
    for (int64_t x = from[0]; x <= to[0]; ++x)
        for (int64_t y = from[1]; y <= to[1]; ++y)
            for (int64_t z = from[2]; z <= to[2]; ++z)
                for (uint32_t e = h.head[hash_of(x, y, z) & h.mask]; e != 0; e = h.next[e - 1]) {
                    const int32_t* p = h.points[e - 1];
                    // A bucket may hold corners of other cells; without this test one corner could
                    // be taken again under each cell that shares its bucket.
                    if (hash_cell(p[0]) != x || hash_cell(p[1]) != y || hash_cell(p[2]) != z) continue;
                    __int128 de = 0, ee = 0;
                    for (int k = 0; k < 3; ++k) {
                        const int64_t f = int64_t{p[k]} - a[k];
                        de += static_cast<__int128>(d[k]) * f;
                        ee += static_cast<__int128>(f) * f;
                    }
                    // Corners behind a are out, and the cast to an unsigned fraction below needs a
                    // positive value.
                    if (de <= 0) continue;
                    const uint64_t t = static_cast<uint64_t>((de << 32) / dd);
                    if (t <= kLow || t >= kHigh) continue;
                    if ((ee * dd - de * de) > reach) continue;
                    bool close = false;
                    uint32_t at = count;
                    // Looks for the place that keeps `out` ordered by t and for a point already
                    // there. Neighbouring triangles store the same corner several times, and just
                    // the first copy is taken.
                    for (uint32_t i = 0; i < count; ++i) {
                        const uint64_t gap = out[i].t > t ? out[i].t - t : t - out[i].t;
                        if (gap < kGap) close = true;
                        if (out[i].t > t && at == count) at = i;
                    }
                    // The limit of 64 is what the polygon array in clean_and_emit has room for on
                    // each edge; corners found after that are passed over.
                    if (close || count == 64) continue;
                    for (uint32_t i = count; i > at; --i) out[i] = out[i - 1];
                    out[at] = {t, e - 1};
                    ++count;
                }
    return count;
}

// Points on edge a-b within 0.03 m of it, sorted along it; returns how many (at most 64).
uint32_t edge_points(const corner_hash& h, const int32_t a[3], const int32_t b[3], split_point* out) {
    int64_t d[3];
    __int128 dd = 0;
    for (int k = 0; k < 3; ++k) {
        d[k] = int64_t{b[k]} - a[k];
        dd += static_cast<__int128>(d[k]) * d[k];
    }
    // Edges shorter than 0.001 m are not split. In Q16.16 that is a length under 65.536, whose
    // square times 1,000,000 is 2^32.
    if (dd * 1000000 < (static_cast<__int128>(1) << 32)) return 0;
    // The box is widened by 4096, or 1/16 m, which is more than the 0.03 m reach, so a near corner
    // just across a cell border is still found.
    int64_t from[3], to[3];
    uint64_t cells = 1;
    for (int k = 0; k < 3; ++k) {
        const int32_t mn = a[k] < b[k] ? a[k] : b[k], mx = a[k] < b[k] ? b[k] : a[k];
        from[k] = hash_cell(static_cast<int32_t>(mn - 4096 < INT32_MIN ? INT32_MIN : mn - 4096));
        to[k] = hash_cell(static_cast<int32_t>(int64_t{mx} + 4096 > INT32_MAX ? INT32_MAX : mx + 4096));
        cells *= static_cast<uint64_t>(to[k] - from[k] + 1);
    }
    // A very long slanting edge is left unsplit: 41 cells on each axis would already be 68,921.
    if (cells > 65536) return 0;
    return tndl_edge_point_scan(h, a, d, dd, from, to, out);
}

// Moves a decal corner 0.015 m off the opaque surface below it.
void lift(frrw_corner_vertex* corner, const tndl_render_triangle& decal, const tndl_render_triangle* opaque,
          uint32_t opaque_count) {
    // `qualifies` records that the corner lies on the edge of some opaque triangle, and `on` that
    // one of those triangles also carries the decal's centroid. The search stops as soon as one
    // does.
    bool qualifies = false, on = false;
    int32_t centroid[3];
    for (int a = 0; a < 3; ++a)
        centroid[a] = static_cast<int32_t>(
            (int64_t{decal.corner[0].position[a]} + decal.corner[1].position[a] + decal.corner[2].position[a]) / 3);
    for (uint32_t i = 0; i < opaque_count && !on; ++i) {
        const tndl_render_triangle& o = opaque[i];
        bool inside = true;
        // A cheap box test, grown by the 0.03 m reach, sorts out most triangles before the edge
        // distances are worked out.
        for (int a = 0; a < 3 && inside; ++a) {
            int32_t mn = o.corner[0].position[a], mx = mn;
            for (int k = 1; k < 3; ++k) {
                if (o.corner[k].position[a] < mn) mn = o.corner[k].position[a];
                if (o.corner[k].position[a] > mx) mx = o.corner[k].position[a];
            }
            inside = int64_t{corner->position[a]} >= int64_t{mn} - kLiftReach &&
                     int64_t{corner->position[a]} <= int64_t{mx} + kLiftReach;
        }
        if (!inside) continue;
        bool near_edge = false;
        for (int k = 0; k < 3 && !near_edge; ++k) {
            const int32_t* a = o.corner[k].position;
            const int32_t* b = o.corner[(k + 1) % 3].position;
            __int128 dd = 0, de = 0, ee = 0;
            for (int x = 0; x < 3; ++x) {
                const int64_t d = int64_t{b[x]} - a[x], e = int64_t{corner->position[x]} - a[x];
                dd += static_cast<__int128>(d) * d;
                de += static_cast<__int128>(d) * e;
                ee += static_cast<__int128>(e) * e;
            }
            __int128 distance;
            // Distance to a when the edge has no length or the corner lies behind it; the next
            // branches take the end b and the inside of the edge.
            if (dd == 0 || de <= 0) distance = ee;
            else if (de >= dd) {
                distance = 0;
                for (int x = 0; x < 3; ++x) {
                    const int64_t e = int64_t{corner->position[x]} - b[x];
                    distance += static_cast<__int128>(e) * e;
                }
            } else {
                distance = ee - de * de / dd;
            }
            near_edge = distance <= kNearSquared;
        }
        if (!near_edge) continue;
        qualifies = true;
        int32_t corners[3][3];
        for (int k = 0; k < 3; ++k) std::memcpy(corners[k], o.corner[k].position, sizeof corners[k]);
        const tndl_decal_face face = tndl_decal_record(corners, o.normal, 0);
        on = tndl_on_face(&face, centroid) != 0;
    }
    // A corner that touches opaque edges, none of whose triangles lies under the decal, stays
    // where it is, so a decal that merely adjoins the surface keeps its joint. A corner near no
    // opaque edge is lifted.
    if (qualifies && !on) return;
    // The shift goes along the normal's largest axis and not along the normal itself: a normal of
    // (0.6, 0, 0.8) moves z by 983 and leaves x and y alone.
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (abs64(decal.normal[a]) > abs64(decal.normal[axis])) axis = a;
    corner->position[axis] += decal.normal[axis] < 0 ? -kLift : kLift;
}

// Writes one TRIS row, with the three corners turned into render vertex indices. The limit is
// checked first, so no vertices are added for a triangle that does not fit.
void emit_row(tndl_course_state* c, const frrw_corner_vertex& a, const frrw_corner_vertex& b,
              const frrw_corner_vertex& d, const int32_t normal[3], uint32_t material_row) {
    frrw_model_builder* builder = c->b;
    if (builder->tables[FRRW_TRIS].row_count >= TNDL_TRIANGLE_LIMIT) ri_fail(c->ctx, "%s: triangle limit", c->name);
    const uint32_t row[4] = {frrw_render_vertex(builder, &a, normal), frrw_render_vertex(builder, &b, normal),
                             frrw_render_vertex(builder, &d, normal), material_row};
    frrw_words(builder, FRRW_TRIS, row, 4);
}

// Writes the collected render triangles. Hovering ones go first, so that their corners split
// nothing. The remaining corners are hashed, and each edge is split wherever another triangle's
// corner lies on it, which closes cracks at T-junctions; cut-out and translucent faces are lifted
// off the opaque ones. It needs the collision grid and runs once, after the render walk.
void clean_and_emit(tndl_course_state* c) {
    drop_hovering(c);
    uint32_t total = 0;
    for (const ri_buffer* list : c->triangles) total += 3 * record_count<tndl_render_triangle>(list);
    // The first power of two at or above twice the corner count keeps chains short: 1,000 corners
    // get 2,048 buckets.
    uint32_t size = 1;
    while (size < 2 * total) size <<= 1;
    corner_hash h{size - 1, frrw_zeroed<uint32_t>(c->ctx, size), frrw_zeroed<uint32_t>(c->ctx, total), nullptr};
    auto* points = frrw_zeroed<int32_t[3]>(c->ctx, total);
    h.points = points;
    uint32_t n = 0;
    for (const ri_buffer* list : c->triangles) {
        const tndl_render_triangle* t = records<tndl_render_triangle>(list);
        for (uint32_t i = 0; i < record_count<tndl_render_triangle>(list); ++i)
            for (const frrw_corner_vertex& corner : t[i].corner) {
                std::memcpy(points[n], corner.position, sizeof points[n]);
                const uint32_t bucket = hash_of(hash_cell(corner.position[0]), hash_cell(corner.position[1]),
                                                hash_cell(corner.position[2])) &
                                        h.mask;
                // The entry takes over the old head, and the head becomes its index plus one.
                h.next[n] = h.head[bucket];
                h.head[bucket] = ++n;
            }
    }
    const tndl_render_triangle* opaque = records<tndl_render_triangle>(c->triangles[0]);
    const uint32_t opaque_count = record_count<tndl_render_triangle>(c->triangles[0]);
    // Three corners and up to 64 split points on each of the three edges.
    frrw_corner_vertex polygon[3 + 3 * 64];
    split_point split[65];
    for (uint32_t blend = 0; blend < 3; ++blend) {
        const tndl_render_triangle* t = records<tndl_render_triangle>(c->triangles[blend]);
        for (uint32_t i = 0; i < record_count<tndl_render_triangle>(c->triangles[blend]); ++i) {
            uint32_t corners = 0;
            for (int k = 0; k < 3; ++k) {
                const frrw_corner_vertex& a = t[i].corner[k];
                const frrw_corner_vertex& b = t[i].corner[(k + 1) % 3];
                polygon[corners++] = a;
                const uint32_t found = edge_points(h, a.position, b.position, split);
                for (uint32_t s = 0; s < found; ++s) {
                    // The position is the found corner's own and not an interpolated one, so both
                    // triangles meet in exactly the same place. Texture coordinates and colour are
                    // interpolated, because they belong to this triangle.
                    frrw_corner_vertex p = a;
                    std::memcpy(p.position, points[split[s].point], sizeof p.position);
                    p.u = lerp(a.u, b.u, split[s].t);
                    p.v = lerp(a.v, b.v, split[s].t);
                    p.colour = lerp_colour(a.colour, b.colour, split[s].t);
                    polygon[corners++] = p;
                }
            }
            frrw_corner_vertex centre = t[i].corner[0];
            // A split triangle becomes a fan around its centroid, one row for each polygon corner:
            // a single split point makes 4 corners and 4 rows. A fan from a corner would give
            // triangles without area along the split edges that meet there.
            if (corners > 3) {
                int64_t sum[5] = {};
                uint32_t channels[4] = {};
                for (const frrw_corner_vertex& k : t[i].corner) {
                    for (int a = 0; a < 3; ++a) sum[a] += k.position[a];
                    sum[3] += k.u;
                    sum[4] += k.v;
                    for (int ch = 0; ch < 4; ++ch) channels[ch] += (k.colour >> (8 * ch)) & 0xFF;
                }
                for (int a = 0; a < 3; ++a) centre.position[a] = static_cast<int32_t>(frrw_round_div(sum[a], 3));
                centre.u = static_cast<int32_t>(frrw_round_div(sum[3], 3));
                centre.v = static_cast<int32_t>(frrw_round_div(sum[4], 3));
                centre.colour = 0;
                for (int ch = 0; ch < 4; ++ch)
                    centre.colour |= static_cast<uint32_t>(frrw_round_div(channels[ch], 3)) << (8 * ch);
            }
            if (blend != 0) {
                // Lifting changes only the copies in the polygon. The stored triangles and hashed
                // points keep their places, so later edges are still compared with unmoved
                // corners.
                for (uint32_t k = 0; k < corners; ++k) lift(&polygon[k], t[i], opaque, opaque_count);
                if (corners > 3) lift(&centre, t[i], opaque, opaque_count);
            }
            if (corners == 3) {
                emit_row(c, polygon[0], polygon[1], polygon[2], t[i].normal, t[i].material);
            } else {
                for (uint32_t k = 0; k < corners; ++k)
                    emit_row(c, centre, polygon[k], polygon[(k + 1) % corners], t[i].normal, t[i].material);
            }
        }
    }
}

// ---- Water plane ----

void water_quad(tndl_course_state* c, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t material_row) {
    auto corner = [&](int64_t x, int64_t y) {
        frrw_corner_vertex v{};
        v.position[0] = static_cast<int32_t>(x);
        v.position[1] = static_cast<int32_t>(y);
        // About -4.66 m in Q16.16, the same for every quad.
        v.position[2] = -305338;
        // Coordinates follow from the world position, so neighbouring quads join without a seam.
        // One repeat of the image takes 500 / 88, or about 5.7 m.
        v.u = static_cast<int32_t>(x * 88 / 500);
        v.v = static_cast<int32_t>(y * 88 / 500);
        std::memcpy(v.normal, kUp, sizeof v.normal);
        v.has_normal = 1;
        v.colour = 0x707070FF;
        v.node = 255;
        return v;
    };
    // Corners run anticlockwise seen from above, and both triangles share the diagonal a-d, to
    // match the upward normal.
    const frrw_corner_vertex a = corner(x0, y0), b = corner(x1, y0), d = corner(x1, y1), e = corner(x0, y1);
    emit_row(c, a, b, d, kUp, material_row);
    emit_row(c, a, d, e, kUp, material_row);
}

// Adds a scrolling water surface under and far around the course. Its quads go straight to
// emit_row and not through c->triangles, so clean_and_emit neither splits nor lifts them and the
// duplicate test does not see them.
void water_plane(tndl_course_state* c) {
    frrw_model_builder* b = c->b;
    if (b->tables[FRRW_MATS].row_count >= TNDL_MATERIAL_LIMIT) ri_fail(c->ctx, "%s: material limit", c->name);
    const uint8_t* image = ri_at(c->ctx, c->segment6, c->size6, 0xAA78, 2048);
    ri_buffer* argb = ri_buf_zero(c->ctx, 4096);
    for (uint32_t i = 0; i < 1024; ++i)
        reinterpret_cast<uint32_t*>(argb->data)[i] = tndl_course_texel(0, 0, tndl_be16(image + 2 * i));
    const uint32_t texture = frrw_image(b, argb, 32, 32);
    uint32_t span_count = 0;
    const uint32_t span = common_flags_span(c, -1, &span_count);
    const uint32_t row = b->tables[FRRW_MATS].row_count;
    const uint32_t mats[12] = {texture, NONE, NONE, NONE, NONE, 0, 0x10000, 0x10000, 0x10000, 15, span, span_count};
    frrw_words(b, FRRW_MATS, mats, 12);
    const uint32_t first = b->tables[FRRW_TXSR].row_count;
    // 256 steps of -512 add up to two whole repeats of the image, so the cycle starts over without
    // a jump.
    for (int32_t k = 0; k < 256; ++k) {
        const uint32_t txsr[6] = {0x10000, 0, 0, 0x10000, 0, static_cast<uint32_t>(-512 * k)};
        frrw_words(b, FRRW_TXSR, txsr, 6);
    }
    const uint32_t txan[8] = {row, 0, 256, first, 256, 0, 0, 0};
    frrw_words(b, FRRW_TXAN, txan, 8);
    // The extent covers every source vertex, whether or not a triangle uses it.
    int32_t lo[2] = {0, 0}, hi[2] = {0, 0};
    for (uint32_t v = 0; v < c->vertex_count; ++v) {
        int32_t source[3], p[3];
        vertex_source(c, v, source);
        point_metres(source, p);
        for (int a = 0; a < 2; ++a) {
            if (v == 0 || p[a] < lo[a]) lo[a] = p[a];
            if (v == 0 || p[a] > hi[a]) hi[a] = p[a];
        }
    }
    // Cells of 64 m and a border 2,000 m wide.
    constexpr int64_t cell = 0x400000, border = 0x7D00000;
    // The three extra cells are one of margin below the low edge, one for the remainder of the
    // division and one beyond. An extent of 100 m gives 1 + 3 = 4 cells, from 64 m before the low
    // edge to 192 m after it.
    const int64_t nx = (int64_t{hi[0]} - lo[0]) / cell + 3, ny = (int64_t{hi[1]} - lo[1]) / cell + 3;
    const int64_t gx0 = lo[0] - cell, gy0 = lo[1] - cell, gx1 = gx0 + nx * cell, gy1 = gy0 + ny * cell;
    for (int64_t y = 0; y < ny; ++y)
        for (int64_t x = 0; x < nx; ++x)
            water_quad(c, gx0 + x * cell, gy0 + y * cell, gx0 + (x + 1) * cell, gy0 + (y + 1) * cell, row);
    // Four large quads close the ring around the grid: two strips over the full width before and
    // after it in y, and two between them at the sides.
    water_quad(c, gx0 - border, gy0 - border, gx1 + border, gy0, row);
    water_quad(c, gx0 - border, gy1, gx1 + border, gy1 + border, row);
    water_quad(c, gx0 - border, gy0, gx0, gy1, row);
    water_quad(c, gx1, gy0, gx1 + border, gy1, row);
}

// ---- Routes ----

bool source_path(tndl_course_state* c, uint32_t path) {
    const uint8_t* rom = c->ctx->source;
    // The table holds 16 bytes a course, one pointer for each of its four paths.
    const uint32_t value = tndl_be32(ri_at(c->ctx, rom, c->ctx->source_size, kPathPointers + 16 * uint64_t{c->index} + 4 * path, 4));
    // Marks a path the course does not have. Its count stays 0, which is how later steps recognise
    // it.
    if (value == kNoPath) return false;
    if ((value >> 24) != 0x06) ri_fail(c->ctx, "%s: invalid source path pointer", c->name);
    const uint32_t start = value & 0xFFFFFF;
    uint32_t count = 0;
    // A first pass only counts, so both arrays get the exact size. Each entry takes 8 bytes, and
    // an x of 0x8000 ends the path.
    for (;; ++count) {
        if (count == 3000) ri_fail(c->ctx, "%s: source route missing terminator or points", c->name);
        const uint8_t* p = ri_at(c->ctx, c->segment6, c->size6, start + uint64_t{8} * count, 8);
        if (tndl_be16(p) == 0x8000) break;
    }
    if (count < 2) ri_fail(c->ctx, "%s: source route missing terminator or points", c->name);
    c->path_points[path] = frrw_zeroed<int32_t[3]>(c->ctx, count);
    c->path_source[path] = frrw_zeroed<int32_t[3]>(c->ctx, count);
    for (uint32_t i = 0; i < count; ++i) {
        // Read without another range check, since the counting loop has already asked ri_at for
        // each of these entries.
        const uint8_t* p = c->segment6 + start + uint64_t{8} * i;
        for (int a = 0; a < 3; ++a) c->path_source[path][i][a] = tndl_i16(p + 2 * a);
        point_metres(c->path_source[path][i], c->path_points[path][i]);
    }
    c->path_count[path] = count;
    return true;
}

void race_routes(tndl_course_state* c) {
    // Paths 1 to 3 are optional, so the result is ignored; the next line insists on path 0.
    for (uint32_t k = 0; k < 4; ++k) source_path(c, k);
    if (c->path_count[0] == 0) ri_fail(c->ctx, "%s: missing primary source route", c->name);
    c->gate_count = tndl_course_lap_gates(c->ctx, c->name, c->path_points[0], c->path_count[0], c->gates);
    tndl_source_path paths[4] = {};
    for (uint32_t k = 0; k < 4; ++k) {
        paths[k].points = c->path_points[k];
        paths[k].count = c->path_count[k];
        // Alternate paths are matched to the primary one so that a gate can be placed on them as
        // well. Path 0 needs no match and keeps a null `mapped`.
        if (k > 0 && c->path_count[k] != 0) {
            c->path_mapped[k] = frrw_zeroed<uint32_t>(c->ctx, c->path_count[k]);
            tndl_course_map_path(c->path_points[0], c->path_count[0], c->path_points[k], c->path_count[k],
                                 c->path_mapped[k]);
        }
        paths[k].mapped = c->path_mapped[k];
    }
    c->node_count = tndl_course_gate_nodes(c->ctx, c->name, paths, c->gates, c->gate_count, c->nodes);
    // Builds gate_count + 1 starting positions, so that gate g owns the nodes from node_first[g]
    // up to node_first[g + 1]. Nodes with gates 0, 0, 1, 2 give 0, 2, 3, 4. This relies on the
    // nodes being in gate order; a gate without nodes would get an empty range.
    uint32_t g = 0;
    for (uint32_t i = 0; i < c->node_count; ++i)
        while (g <= c->nodes[i].gate) c->node_first[g++] = i;
    while (g <= c->gate_count) c->node_first[g++] = c->node_count;
}

int floor_at(const tndl_course_state* c, const int32_t point[3], int all, int32_t* height) {
    return tndl_surface_at(records<tndl_collision_face>(c->collision), c->collision_count, point, all, height);
}

// Writes a closed route: a header, then for each point a node with one edge to the next, the last
// leading back to the first. A null `kept` takes the points in order, and a null `heights` takes
// each point's own z.
void route_rows(tndl_course_state* c, const int32_t (*points)[3], const uint32_t* kept, uint32_t count,
                uint32_t property, const int32_t* heights) {
    frrw_model_builder* b = c->b;
    const uint32_t first = b->tables[FRRW_RTND].row_count;
    const uint32_t rthd[8] = {0, first, count, first, 1, property, 1, 0};
    frrw_words(b, FRRW_RTHD, rthd, 8);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t* p = points[kept != nullptr ? kept[i] : i];
        // The edge count is read before this node's edge is added, so it is the index of that
        // edge.
        const uint32_t rtnd[8] = {static_cast<uint32_t>(p[0]), static_cast<uint32_t>(p[1]),
                                  static_cast<uint32_t>(heights != nullptr ? heights[i] : p[2]), 0x20000, 0,
                                  b->tables[FRRW_RTED].row_count, 1, 0};
        frrw_words(b, FRRW_RTND, rtnd, 8);
        const uint32_t next = first + (i + 1) % count;
        frrw_words(b, FRRW_RTED, &next, 1);
    }
}

// Writes the checkpoint and respawn rows of each gate node, then one CPU route for each path
// present. Node index, CPNT row and the successor indices in CPED are the same numbering, so the
// rows must go out in node order.
void race_rows(tndl_course_state* c) {
    frrw_model_builder* b = c->b;
    for (uint32_t i = 0; i < c->node_count; ++i) {
        const tndl_gate_node& n = c->nodes[i];
        const uint32_t p = c->path_count[n.path];
        // The heading is taken between points some steps ahead and behind, which evens out small
        // kinks: 4 steps on a path of 16 or more points, a quarter of shorter ones (10 points give
        // 2) and 1 below 4 points.
        const uint32_t step = p < 4 ? 1 : p < 16 ? p / 4
                                                 : 4;
        const int32_t* ahead = c->path_points[n.path][(n.point + step) % p];
        // Adding p first keeps the unsigned index from going below zero before the remainder is
        // taken.
        const int32_t* behind = c->path_points[n.path][(n.point + p - step % p) % p];
        orvane_fixed_3d_wide_vec d{int64_t{ahead[0]} - behind[0], int64_t{ahead[1]} - behind[1], 0};
        orvane_fixed_3d_vec dir{};
        // The heading ignores height, so two points directly above one another also count as
        // duplicates.
        if (!orvane_fixed_3d_normalize(&d, &dir)) ri_fail(c->ctx, "%s: duplicate route points", c->name);
        const int32_t* at = c->path_points[n.path][n.point];
        // Each node lists all nodes of the following gate as successors, so a lap may change from
        // one path to another at any gate.
        const uint32_t next = (n.gate + 1) % c->gate_count;
        const uint32_t cpnt[16] = {static_cast<uint32_t>(at[0]), static_cast<uint32_t>(at[1]), static_cast<uint32_t>(at[2]),
                                   static_cast<uint32_t>(dir.x), static_cast<uint32_t>(dir.y), 0,
                                   static_cast<uint32_t>(-dir.y), static_cast<uint32_t>(dir.x), 0, 0x180000, 0xA0000,
                                   n.gate, n.gate, b->tables[FRRW_CPED].row_count,
                                   c->node_first[next + 1] - c->node_first[next], n.gate == 0 ? 5u : 4u};
        frrw_words(b, FRRW_CPNT, cpnt, 16);
        for (uint32_t j = c->node_first[next]; j < c->node_first[next + 1]; ++j) frrw_words(b, FRRW_CPED, &j, 1);
        // The path point's own height stands when there is no floor below it.
        int32_t height = at[2];
        floor_at(c, at, 0, &height);
        // Gets the half-angle turn about z without an angle: normalised, the vector holds w and z.
        // Heading (0, -1) gives (2, 0), so w is 1 and there is no turn; heading (1, 0) gives equal
        // parts, a quarter turn. Heading (0, 1) gives a zero vector that cannot be normalised, and
        // the preset values then supply the half turn.
        orvane_fixed_3d_wide_vec hv{int64_t{kOne} - dir.y, dir.x, 0};
        orvane_fixed_3d_vec h{};
        int32_t h0 = 0, h1 = kOne;
        if (orvane_fixed_3d_normalize(&hv, &h)) {
            h0 = h.x;
            h1 = h.y;
        }
        const uint32_t resp[12] = {static_cast<uint32_t>(at[0]), static_cast<uint32_t>(at[1]), static_cast<uint32_t>(height),
                                   0, 0, static_cast<uint32_t>(h1), static_cast<uint32_t>(h0), i, 0x20000, 0, 0, 0};
        frrw_words(b, FRRW_RESP, resp, 12);
    }
    const uint32_t property = frrw_property(b, "tova:route-pilot-continuous", FRRW_PROP_BOOL, 1, 0);
    for (uint32_t k = 0; k < 4; ++k) {
        if (c->path_count[k] == 0) continue;
        // Sized for the whole path, as the thinning may keep every point.
        uint32_t* kept = frrw_zeroed<uint32_t>(c->ctx, c->path_count[k]);
        const uint32_t count = tndl_course_route_points(c->ctx, c->name, k, c->path_points[k], c->path_count[k], kept);
        route_rows(c, c->path_points[k], kept, count, property, nullptr);
    }
}

// Writes the four starts of a battle arena and a patrol loop of sixteen points. Unlike the race
// steps it has no path height to fall back on, so a start or point without a floor ends the
// conversion.
void battle_rows(tndl_course_state* c) {
    frrw_model_builder* b = c->b;
    const int32_t h = c->source->arena_half;
    if (h < 1) ri_fail(c->ctx, "%s: no arena spawn data", c->name);
    const int32_t floor_z = tndl_course_metres(c->source->arena_floor);
    const int32_t starts[4][2] = {{0, h}, {0, -h}, {-h, 0}, {h, 0}};
    // The first row turns each start to the arena's centre: yaw 0 looks along +y, right for the
    // start at (0, -h). The second row, for circular arenas, turns them to face along the circle.
    static constexpr uint16_t yaw[2][4] = {{0x8000, 0x0000, 0xC000, 0x4000}, {0xC000, 0x4000, 0x0000, 0x8000}};
    for (uint32_t s = 0; s < 4; ++s) {
        int32_t p[3] = {tndl_course_metres(starts[s][0]), tndl_course_metres(starts[s][1]), floor_z};
        int32_t height = 0;
        if (!floor_at(c, p, 0, &height)) ri_fail(c->ctx, "%s: no floor under battle start %u", c->name, s + 1);
        int32_t sine = 0, cosine = 0;
        orvane_fixed_3d_sincos(yaw[c->source->circular ? 1 : 0][s], &sine, &cosine);
        // The same half-angle method as in race_rows, starting from a yaw. Yaw 0x8000 gives no
        // turn, and yaw 0 gives a zero vector, for which the preset half turn is kept.
        orvane_fixed_3d_wide_vec v{-int64_t{sine}, int64_t{cosine} - kOne, 0};
        orvane_fixed_3d_vec n{};
        int32_t q2 = kOne, q3 = 0;
        if (orvane_fixed_3d_normalize(&v, &n)) {
            q2 = n.x;
            q3 = -n.y;
        }
        const uint32_t grid[8] = {static_cast<uint32_t>(p[0]), static_cast<uint32_t>(p[1]), static_cast<uint32_t>(height),
                                  0, 0, static_cast<uint32_t>(q2), static_cast<uint32_t>(q3), 0};
        frrw_words(b, FRRW_GRID, grid, 8);
    }
    const uint32_t property = frrw_property(b, "tova:route-pilot-continuous", FRRW_PROP_BOOL, 1, 0);
    int32_t points[16][3];
    int32_t heights[16];
    static constexpr uint32_t order[4] = {0, 2, 1, 3};
    static constexpr int32_t along[4] = {3, 10, 10, 3}, side[4] = {1, 1, -1, -1};
    for (uint32_t k = 0; k < 16; ++k) {
        int64_t x, z;
        if (c->source->circular) {
            int32_t sine = 0, cosine = 0;
            // 4096 is a sixteenth of a full turn, so the points are evenly spaced on a circle of
            // radius h.
            orvane_fixed_3d_sincos(static_cast<uint16_t>(4096 * k), &sine, &cosine);
            x = (int64_t{cosine} * h) >> 30;
            z = (int64_t{sine} * h) >> 30;
        } else {
            // Other arenas get a plus-shaped loop, four points to an arm: out on one side and back
            // on the other. With h = 200 the first arm gives (-25, 60), (-25, 200), (25, 200) and
            // (25, 60). `order` names the arms in the order they follow one another around the
            // centre.
            const uint32_t q = k / 4, r = k % 4, a = order[q], bb = order[(q + 1) % 4];
            const int64_t sb = side[r] * h / 8, sa = along[r] * h / 10;
            x = int64_t{starts[bb][0]} * sb / h + int64_t{starts[a][0]} * sa / h;
            z = int64_t{starts[bb][1]} * sb / h + int64_t{starts[a][1]} * sa / h;
        }
        points[k][0] = tndl_course_metres(static_cast<int32_t>(x));
        points[k][1] = tndl_course_metres(static_cast<int32_t>(z));
        points[k][2] = floor_z;
        if (!floor_at(c, points[k], 0, &heights[k])) ri_fail(c->ctx, "%s: no floor under battle patrol node %u", c->name, k);
    }
    route_rows(c, points, nullptr, 16, property, heights);
}

// Places eight karts in two staggered columns behind the first point of path 0, 20 source units to
// either side and 20 apart: place 1 is 30 behind, place 2 is 50 behind on the other side. It reads
// path_source, so it needs race_routes and is not for battle courses.
void start_grid(tndl_course_state* c) {
    const int32_t* first = c->path_source[0][0];
    // Some courses centre the grid on x = 0 and not on the path's first point.
    const int32_t sx = c->source->centred_grid ? 0 : first[0];
    for (int32_t k = 1; k <= 8; ++k) {
        const int32_t source[3] = {k % 2 == 1 ? sx + 20 : sx - 20, first[1], first[2] + 10 + 20 * k};
        int32_t p[3];
        point_metres(source, p);
        // Without a floor under the place the path point's height is used.
        int32_t height = p[2];
        floor_at(c, p, 0, &height);
        const uint32_t row[8] = {static_cast<uint32_t>(p[0]), static_cast<uint32_t>(p[1]), static_cast<uint32_t>(height),
                                 0, 0, 0, 0x40000000, 0};
        frrw_words(c->b, FRRW_GRID, row, 8);
    }
}

void item_boxes(tndl_course_state* c) {
    auto* boxes = frrw_zeroed<int32_t[3]>(c->ctx, TNDL_MAX_ITEM_BOXES);
    const uint32_t count = tndl_course_item_boxes(c->ctx, c->name, c->segment6, c->size6, c->source->item_list, boxes);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t p[3];
        point_metres(boxes[i], p);
        // The list's own height is only the fallback; with a floor in reach the box is set about
        // 0.49 m above it by the row below.
        int32_t height = p[2];
        floor_at(c, p, 0, &height);
        const uint32_t row[8] = {static_cast<uint32_t>(p[0]), static_cast<uint32_t>(p[1]),
                                 static_cast<uint32_t>(height + 32246), 0x18000, 0, 120, 0, 0};
        frrw_words(c->b, FRRW_ITEM, row, 8);
    }
}

// ---- Sky ----

struct sky_set {
    uint8_t course;
    uint32_t list_a, list_b, textures, count;
};
// Courses not listed get the dome alone. A count of 0 means no cloud textures: sky() then draws
// stars, and the textures offset is not read.
constexpr sky_set kSkySets[] = {
    {0, 0xE7638, 0xE7810, 0x71903C, 4},
    {4, 0xE76A8, 0xE76A8, 0x717A84, 3},
    {6, 0xE7700, 0xE7700, 0x71887C, 4},
    {7, 0xE7738, 0xE7738, 0x718C44, 4},
    {8, 0xE7638, 0xE7638, 0x718388, 3},
    {9, 0xE76A8, 0xE76A8, 0x717A84, 3},
    {10, 0xE7880, 0xE7880, 0, 0},
    {11, 0xE7810, 0xE7810, 0x71903C, 4},
    {12, 0xE77A8, 0xE77A8, 0x717F00, 3},
    {13, 0xE7880, 0xE7880, 0, 0},
    {14, 0xE79E0, 0xE79E0, 0, 0},
};
// One line for each of the five star materials, with the alpha of its two alternating images.
constexpr uint8_t kStarAlpha[5][2] = {{0x28, 0xB4}, {0x80, 0xFF}, {0x50, 0xC8}, {0x00, 0x9B}, {0x5A, 0x80}};

// Reads the course's two colours from a 12-byte entry. Each channel takes two bytes, of which the
// lower one is used, and alpha is always full.
void sky_colours(const tndl_course_state* c, uint64_t base, uint32_t out[2]) {
    const uint8_t* p = ri_at(c->ctx, c->ctx->source, c->ctx->source_size, base + 12 * uint64_t{c->index}, 12);
    for (int k = 0; k < 2; ++k)
        out[k] = static_cast<uint32_t>(p[6 * k + 1]) << 24 | static_cast<uint32_t>(p[6 * k + 3]) << 16 |
                 static_cast<uint32_t>(p[6 * k + 5]) << 8 | 0xFF;
}

frrw_corner_vertex sky_corner(const int32_t position[3], int32_t u, int32_t v, uint32_t colour) {
    frrw_corner_vertex corner{};
    std::memcpy(corner.position, position, sizeof corner.position);
    corner.u = u;
    corner.v = v;
    std::memcpy(corner.normal, kUp, sizeof corner.normal);
    corner.has_normal = 1;
    corner.colour = colour;
    corner.node = 255;
    return corner;
}

// Rounds to a 16-bit angle, 65,536 to the full turn. The casts wrap, so a negative angle becomes
// its positive equivalent.
uint16_t angle_of(int64_t numerator, int64_t divisor) {
    return static_cast<uint16_t>(static_cast<uint32_t>(frrw_round_div(numerator, divisor)));
}

// Writes the sky: a coloured dome, then cloud or star sprites 400 m out for courses with a sprite
// set. Each sky material points to the one sky property. The first dome colour goes back to the
// caller, which uses it in the META row.
void sky(tndl_course_state* c, uint32_t* sky_colour) {
    frrw_model_builder* b = c->b;
    ri_context* ctx = c->ctx;
    const uint32_t property = frrw_property(b, "tova:sky", FRRW_PROP_BOOL, 1, 0);
    b->sky_property = property;
    if (b->tables[FRRW_MATS].row_count >= TNDL_MATERIAL_LIMIT) ri_fail(ctx, "%s: material limit", c->name);
    const uint32_t sky_row = b->tables[FRRW_MATS].row_count;
    const uint32_t mats[12] = {NONE, NONE, NONE, NONE, NONE, 0, 0x10000, 0x10000, 0x10000, 12, property, 1};
    frrw_words(b, FRRW_MATS, mats, 12);
    uint32_t a[2], bb[2];
    sky_colours(c, kSkyColoursA, a);
    sky_colours(c, kSkyColoursB, bb);
    *sky_colour = a[0];
    tndl_sky_point dome[TNDL_SKY_TRIANGLES][3];
    const uint32_t count = tndl_sky_dome(a, bb, dome);
    for (uint32_t i = 0; i < count; ++i) {
        frrw_corner_vertex v[3];
        for (int k = 0; k < 3; ++k) v[k] = sky_corner(dome[i][k].position, 0, 0, dome[i][k].rgba);
        emit_row(c, v[0], v[1], v[2], kUp, sky_row);
    }
    const sky_set* set = nullptr;
    for (const sky_set& s : kSkySets)
        if (s.course == c->index) set = &s;
    if (set == nullptr) return;
    uint32_t materials[5];
    auto material_row = [&](uint32_t texture) {
        if (b->tables[FRRW_MATS].row_count >= TNDL_MATERIAL_LIMIT) ri_fail(ctx, "%s: material limit", c->name);
        const uint32_t row = b->tables[FRRW_MATS].row_count;
        const uint32_t words[12] = {texture, NONE, NONE, NONE, NONE, 0, 0x10000, 0x10000, 0x10000, 0x2C, property, 1};
        frrw_words(b, FRRW_MATS, words, 12);
        return row;
    };
    if (set->count > 0) {
        // The packed length is not known beforehand, so the decoder is given everything up to the
        // end of the cartridge.
        const ri_buffer* block = tndl_mio0(ctx, ri_at(ctx, ctx->source, ctx->source_size, set->textures, 1),
                                           ctx->source_size - set->textures);
        if (block->length < uint64_t{set->count} * 1024)
            ri_fail(ctx, "%s: cloud textures are %zu bytes", c->name, static_cast<size_t>(block->length));
        // A cloud texture is 1,024 bytes for 64 x 32 pixels, half a byte each.
        for (uint32_t k = 0; k < set->count; ++k) {
            ri_buffer* argb = ri_buf_zero(ctx, 64 * 32 * 4);
            tndl_cloud_pixels(block->data + 1024 * k, reinterpret_cast<uint32_t*>(argb->data));
            materials[k] = material_row(frrw_image(b, argb, 64, 32));
        }
    } else {
        const ri_bytes segment = tndl_course_segment13(c);
        const uint8_t* stars = ri_at(ctx, segment.data, segment.size, 0x293D8, 128);
        // Makes five star materials from one picture, each with two images that differ in alpha
        // and take turns through the TXPT and TXAN rows.
        for (uint32_t s = 0; s < 5; ++s) {
            uint32_t ids[2];
            for (uint32_t f = 0; f < 2; ++f) {
                ri_buffer* argb = ri_buf_zero(ctx, 16 * 16 * 4);
                tndl_star_pixels(stars, kStarAlpha[s][f], reinterpret_cast<uint32_t*>(argb->data));
                ids[f] = frrw_image(b, argb, 16, 16);
            }
            materials[s] = material_row(ids[0]);
            const uint32_t first = b->tables[FRRW_TXPT].row_count;
            const uint32_t frame0[2] = {0, ids[0]}, frame1[2] = {2, ids[1]};
            frrw_words(b, FRRW_TXPT, frame0, 2);
            frrw_words(b, FRRW_TXPT, frame1, 2);
            const uint32_t txan[8] = {materials[s], 1, 4, first, 2, 0, 0, 0};
            frrw_words(b, FRRW_TXAN, txan, 8);
        }
    }
    constexpr int64_t radius = int64_t{400} << 16;
    for (uint32_t i = 0;; ++i) {
        // The direction comes from list A, while elevation, size and texture come from list B. The
        // two are read in step and either one's 0xFFFF ends both.
        const uint8_t* ea = ri_at(ctx, ctx->source, ctx->source_size, set->list_a + uint64_t{8} * i, 8);
        const uint8_t* eb = ri_at(ctx, ctx->source, ctx->source_size, set->list_b + uint64_t{8} * i, 8);
        if (tndl_be16(ea) == 0xFFFF || tndl_be16(eb) == 0xFFFF) break;
        if (i == 64) ri_fail(ctx, "%s: unterminated sky sprite list", c->name);
        const uint32_t texture = tndl_be16(eb + 6), size = tndl_be16(eb + 4);
        const int32_t elevation = tndl_i16(eb + 2);
        uint32_t width = 16, height = 16, sprite_material;
        if (set->count > 0) {
            if (texture >= set->count) ri_fail(ctx, "%s: cloud %u uses texture %u of %u", c->name, i, texture, set->count);
            width = 64;
            height = 32;
            sprite_material = materials[texture];
        } else {
            // Stars ignore the texture number and take the five materials in turn.
            sprite_material = materials[i % 5];
        }
        // The source turns the other way, so the direction is negated; the cast wraps it into a
        // 16-bit angle.
        const uint16_t psi = static_cast<uint16_t>(-static_cast<int32_t>(tndl_be16(ea)));
        const uint16_t eps = angle_of(int64_t{elevation} * 65536, 2160);
        // Half the sprite's angular width. For 64 pixels at size 100 this is 419,430,400 /
        // 432,000, rounded to 971, or about 5.3 degrees.
        const uint16_t alpha = angle_of(int64_t{width} * size * 65536, 432000);
        const uint16_t beta = angle_of(int64_t{height} * size * 65536, 432000);
        int32_t sp, cp, se, ce, sa, ca, sb, cb;
        orvane_fixed_3d_sincos(psi, &sp, &cp);
        orvane_fixed_3d_sincos(eps, &se, &ce);
        orvane_fixed_3d_sincos(alpha, &sa, &ca);
        orvane_fixed_3d_sincos(beta, &sb, &cb);
        // Radius times tangent gives the half-width and half-height at that distance. A cosine of
        // 0 would divide by zero and gives size 0 instead.
        const int64_t ta = ca == 0 ? 0 : int64_t{sa} * radius / ca, tb = cb == 0 ? 0 : int64_t{sb} * radius / cb;
        // Two Q2.30 factors are taken out by the shift of 60; z has only one and shifts by 30.
        // Angle 0 points along +y.
        const int64_t centre[3] = {static_cast<int64_t>(static_cast<__int128>(radius) * ce * sp >> 60),
                                   static_cast<int64_t>(static_cast<__int128>(radius) * ce * cp >> 60),
                                   (radius * se) >> 30};
        // A half-angle near a quarter turn makes the tangent huge: products stay in 128 bits
        // and the axes are held to a size no corner sum can overflow.
        auto held = [](__int128 v) {
            constexpr __int128 limit = static_cast<__int128>(1) << 40;
            return static_cast<int64_t>(v > limit ? limit : v < -limit ? -limit
                                                                       : v);
        };
        // One axis is level and the other at right angles to both it and the line of sight, so the
        // quad squarely faces the origin.
        const int64_t hx[3] = {held(static_cast<__int128>(cp) * ta >> 30), held(-static_cast<__int128>(sp) * ta >> 30), 0};
        const int64_t vx[3] = {held(-static_cast<__int128>(se) * sp * tb >> 60), held(-static_cast<__int128>(se) * cp * tb >> 60),
                               held(static_cast<__int128>(ce) * tb >> 30)};
        static constexpr int signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
        static constexpr int32_t uv[4][2] = {{0, 0}, {0x10000, 0}, {0x10000, 0x10000}, {0, 0x10000}};
        frrw_corner_vertex q[4];
        for (int k = 0; k < 4; ++k) {
            int32_t p[3];
            for (int a = 0; a < 3; ++a) p[a] = static_cast<int32_t>(centre[a] + signs[k][0] * hx[a] + signs[k][1] * vx[a]);
            q[k] = sky_corner(p, uv[k][0], uv[k][1], 0xFFFFFFFFu);
        }
        // The sprites keep the upward normal of the dome, whatever their true facing.
        emit_row(c, q[0], q[1], q[2], kUp, sprite_material);
        emit_row(c, q[0], q[2], q[3], kUp, sprite_material);
    }
}

// ---- Minimap and preview ----

uint64_t nth_block(ri_context* ctx, uint64_t offset, uint32_t n) {
    // The blocks differ in length, so the nth can be reached only by stepping over those before
    // it. A caller that has already found the offset can pass it in and spare the walk.
    for (uint32_t i = 0; i < n; ++i) offset = tndl_mio0_next(ctx, offset);
    return offset;
}

uint32_t minimap(tndl_course_state* c) {
    ri_context* ctx = c->ctx;
    if (c->index >= 20) ri_fail(ctx, "%s: no course outline", c->name);
    // An offset of 0 in `given` means not supplied.
    const uint64_t at = c->given != nullptr && c->given->outline_at != 0 ? c->given->outline_at
                                                                         : nth_block(ctx, kOutlines, c->index);
    const ri_buffer* block = tndl_mio0(ctx, ri_at(ctx, ctx->source, ctx->source_size, at, 1), ctx->source_size - at);
    const tndl_outline_row* row = &tndl_outlines[c->index];
    uint32_t width = 0, height = 0;
    tndl_outline_size(ctx, c->name, row, block->length, &width, &height);
    ri_buffer* argb = ri_buf_zero(ctx, uint64_t{4} * width * height);
    tndl_outline_pixels(row, block->data, width, height, reinterpret_cast<uint32_t*>(argb->data));
    int32_t low[2], high[2];
    tndl_minimap_bounds(row, width, height, low, high);
    const int32_t lo[3] = {low[0], low[1], 0}, hi[3] = {high[0], high[1], 0};
    // These two rows land in the course's property span, so this function must run while
    // tndl_course_run is still filling it.
    frrw_property_vector(c->b, "tova:minimap-low", lo);
    frrw_property_vector(c->b, "tova:minimap-high", hi);
    return frrw_image(c->b, argb, width, height);
}

uint32_t preview(tndl_course_state* c) {
    ri_context* ctx = c->ctx;
    const uint64_t at = c->given != nullptr && c->given->preview_at != 0 ? c->given->preview_at
                                                                         : nth_block(ctx, kPreviews, c->index);
    const ri_buffer* block = tndl_mio0(ctx, ri_at(ctx, ctx->source, ctx->source_size, at, 1), ctx->source_size - at);
    ri_buffer* argb = ri_buf_zero(ctx, uint64_t{4} * TNDL_PREVIEW_WIDTH * TNDL_PREVIEW_HEIGHT);
    tndl_preview_pixels(ctx, c->name, block->data, block->length, reinterpret_cast<uint32_t*>(argb->data));
    return frrw_image(c->b, argb, TNDL_PREVIEW_WIDTH, TNDL_PREVIEW_HEIGHT);
}

// ---- Segments ----

void texture_memory(tndl_course_state* c, const uint8_t* segment9, uint64_t size9, uint32_t table) {
    ri_context* ctx = c->ctx;
    // Decodes the textures and joins them in table order into one block. That block serves as
    // segment 5, where a texture address is simply an offset, so order and sizes must be exactly
    // those of the table.
    ri_buffer* memory = ri_buf(ctx);
    for (uint32_t i = 0;; ++i) {
        const uint8_t* e = ri_at(ctx, segment9, size9, (table & 0xFFFFFF) + uint64_t{16} * i, 16);
        const uint32_t address = tndl_be32(e), compressed = tndl_be32(e + 4), decoded = tndl_be32(e + 8);
        if (address == 0) break;
        // A decoded size must be a multiple of 16 between 16 and 8,192, and a table may have at
        // most 128 entries before its zero address.
        if (i == 128 || (address >> 24) != 0x0F || compressed == 0 || decoded < 1 || decoded > 8192 || decoded % 16 != 0 ||
            tndl_be32(e + 12) != 0)
            ri_fail(ctx, "%s: invalid texture table entry", c->name);
        const uint64_t at = kTextureBase + (address & 0xFFFFFF);
        const ri_buffer* block = tndl_mio0(ctx, ri_at(ctx, ctx->source, ctx->source_size, at, compressed), compressed);
        // A wrong length would shift every texture after this one.
        if (block->length != decoded) ri_fail(ctx, "%s: texture size mismatch", c->name);
        ri_put_buf(ctx, memory, block);
    }
    c->textures = memory->data;
    c->texture_size = memory->length;
}

// The MIO0 block at source range [at, at + size), or the caller's decoding of that same range.
ri_bytes decoded_range(ri_context* ctx, const tndl_decoded_range* given, const uint8_t* bytes, uint64_t at,
                       uint64_t size) {
    // The caller's bytes are used only if both start and length match exactly; otherwise the range
    // is decoded here.
    if (given != nullptr && given->bytes.data != nullptr && given->at == at && given->size == size) return given->bytes;
    return ri_view(tndl_mio0(ctx, bytes, size));
}

}  // namespace

// Asks floor faces only, while tndl_course_surface also asks the others. Both need collision() to
// have run.
int tndl_course_floor(const tndl_course_state* c, const int32_t point[3], int32_t* height) {
    return floor_at(c, point, 0, height);
}

int tndl_course_surface(const tndl_course_state* c, const int32_t point[3], int32_t* height) {
    return floor_at(c, point, 1, height);
}

uint64_t tndl_course_outline_block(ri_context* ctx, uint32_t row) { return nth_block(ctx, kOutlines, row); }
uint64_t tndl_course_preview_block(ri_context* ctx, uint32_t row) { return nth_block(ctx, kPreviews, row); }

ri_bytes tndl_course_segment13(tndl_course_state* c) {
    // Decoded on first use and kept, since the actors and the star sky both ask for it; a caller
    // may have supplied it already.
    if (c->segment13.data == nullptr) c->segment13 = ri_view(tndl_segment13(c->ctx));
    return c->segment13;
}

// Converts one course from header to registered sections. The steps share one zeroed state and
// depend on their order: drawing state and tints before the render walk, routes before collision,
// the collision grid before the render triangles are written, and floors before anything that
// stands on them. `row` must be below 20, because it indexes the source table directly.
void tndl_course_run(ri_context* ctx, uint32_t row, const char* display_name, uint32_t cup, uint32_t slot, bool battle,
                     const tndl_course_given* given) {
    auto* c = reinterpret_cast<tndl_course_state*>(ri_buf_zero(ctx, sizeof(tndl_course_state))->data);
    c->ctx = ctx;
    c->given = given;
    if (given != nullptr) c->segment13 = given->segment13;
    c->index = row;
    c->source = &tndl_course_sources[row];
    c->battle = battle;
    c->span_mask = -1;
    char label[96];
    std::snprintf(label, sizeof label, "TNDL %s", display_name);
    auto* b = reinterpret_cast<frrw_model_builder*>(ri_buf_zero(ctx, sizeof(frrw_model_builder))->data);
    uint32_t required[15];
    // Names tables 0 to 14 as the required ones.
    for (uint32_t i = 0; i < 15; ++i) required[i] = i;
    frrw_model_init(b, ctx, label, 0x54000000u | ((row + 1) << 12), required, 15, 0);
    c->b = b;
    c->name = b->name;
    const uint32_t course_id = 0x54375101u + row, cup_id = 0x54374301u + cup;

    // 1-4: header and segments.
    tndl_course_header header{};
    tndl_course_header_read(ctx, c->name, ctx->source, ctx->source_size, row, &header);
    // The words used here come in pairs of start and end: 0 and 1 bound the course data, 2 and 3
    // the geometry, 4 and 5 the texture table. Word 7 is the vertex count, and word 8 gives the
    // offset in the geometry where the packed display lists begin.
    const uint32_t* w = header.words;
    const uint8_t* data_block = ri_at(ctx, ctx->source, ctx->source_size, w[0], w[1] - w[0]);
    const ri_bytes data =
        decoded_range(ctx, given != nullptr ? &given->data : nullptr, data_block, w[0], w[1] - w[0]);
    c->segment6 = data.data;
    c->size6 = data.size;
    const uint64_t geometry_size = uint64_t{w[3]} - w[2];
    const uint8_t* geometry = ri_at(ctx, ctx->source, ctx->source_size, w[2], geometry_size);
    const uint32_t list_offset = w[8] & 0xFFFFFF;
    // The offset splits the geometry into vertex data before it and lists after it, so neither
    // part may be empty.
    if (list_offset == 0 || list_offset >= geometry_size) ri_fail(ctx, "%s: invalid course header", c->name);
    const ri_bytes vertices =
        decoded_range(ctx, given != nullptr ? &given->vertices : nullptr, geometry, w[2], list_offset);
    tndl_course_vertex_data(ctx, c->name, vertices.data, vertices.size, w[7]);
    c->vertices = vertices.data;
    c->vertex_count = w[7];
    // The expanded lists become segment 7, whose offsets the course's list addresses refer to.
    const ri_buffer* expanded = tndl_display_lists(ctx, geometry + list_offset, geometry_size - list_offset, w[9]);
    c->segment7 = expanded->data;
    c->size7 = expanded->length;
    const uint8_t* segment9 = ri_at(ctx, ctx->source, ctx->source_size, w[4], uint64_t{w[5]} - w[4]);
    texture_memory(c, segment9, uint64_t{w[5]} - w[4], w[10]);

    // 5: per-course tables and the common material properties.
    frrw_string(b, "");
    tndl_scroll_positions(ctx, c->name, row, c->segment7, c->size7, c->scroll_positions);
    const bool fog = row == 1 || row == 10;
    // A span is a first row and a count, so the fog row must follow directly with nothing written
    // between.
    c->common_span = frrw_property(b, "tova:texture-filter", FRRW_PROP_INT, 2, 0);
    c->common_span_count = 1;
    if (fog) {
        frrw_property(b, "tova:fog", FRRW_PROP_BOOL, 1, 0);
        c->common_span_count = 2;
        b->fog_enabled = 1;
    }

    // 6: drawing state, tints and the render walk.
    const uint64_t commands = c->size7 / 8;
    c->captured = frrw_zeroed<tndl_captured_state>(ctx, commands);
    c->captured_flags = frrw_zeroed<uint8_t>(ctx, commands);
    tndl_capture_states(ctx, c->name, c->segment6, c->size6, c->segment7, c->size7, c->captured, c->captured_flags);
    c->tints = frrw_zeroed<uint8_t>(ctx, c->vertex_count);
    // Tint 0 means untinted, so the entries start at 1. The marks must be in place before the
    // render walk reads them in corner_colour.
    for (uint32_t n = 1; n <= 21; ++n)
        if (tndl_vertex_tints[n].course == row) tint_list(c, tndl_vertex_tints[n].list, n, 0);
    for (ri_buffer*& list : c->triangles) list = ri_buf(ctx);
    c->faces = ri_buf(ctx);
    // A zeroed head is an empty bucket, which is what near_faces expects at the start.
    c->face_heads = frrw_zeroed<uint32_t>(ctx, kFaceBuckets);
    c->face_nodes = ri_buf(ctx);
    c->face_wide = ri_buf(ctx);
    c->face_seen = ri_buf(ctx);
    c->face_near = ri_buf(ctx);
    c->collision = ri_buf(ctx);
    render_walk(c);

    // 7-8: water and collision vertices.
    if (row == 3) water_plane(c);
    // Each source vertex gets a row, used or not, because collision triangles name vertices by
    // their source index.
    for (uint32_t v = 0; v < c->vertex_count; ++v) {
        int32_t source[3], p[3];
        vertex_source(c, v, source);
        point_metres(source, p);
        const uint32_t colv[3] = {static_cast<uint32_t>(p[0]), static_cast<uint32_t>(p[1]), static_cast<uint32_t>(p[2])};
        frrw_words(b, FRRW_COLV, colv, 3);
    }

    // 9: routes, collision, grid and the render triangles.
    if (!battle) race_routes(c);
    collision(c);
    // drop_hovering, the first step of clean_and_emit, looks up floors in this grid.
    collision_grid(c);
    clean_and_emit(c);
    if (b->tables[FRRW_TRIS].row_count == 0) ri_fail(ctx, "%s: empty course mesh", c->name);

    // 10: checkpoints and routes or arena, start grid, item boxes.
    if (!battle) {
        race_rows(c);
        start_grid(c);
    } else {
        battle_rows(c);
    }
    item_boxes(c);

    // 11: the course actors.
    tndl_course_actors(c);

    // 12: the sky.
    uint32_t sky_colour = 0x5080B0FF;
    sky(c, &sky_colour);

    // 13: course properties, minimap, preview, META and the sections.
    const uint32_t span_first = frrw_property(b, "tova:texture-bundle", FRRW_PROP_SECTION, KIND_BUNDLE, course_id);
    frrw_property(b, "tova:incomplete", FRRW_PROP_STRING,
                  frrw_string(b, battle ? "Source arena, item boxes, sky and the four original starts; CPUs patrol a "
                                          "synthesized loop (the source has none)."
                                        : "Kart colour zones change at once instead of easing."),
                  0);
    const uint32_t minimap_texture = minimap(c);
    frrw_property(b, "tova:item-rules", FRRW_PROP_SECTION, KIND_ITEM_RULES, battle ? frrw_tag("T7QB") : frrw_tag("T7QI"));
    frrw_property(b, "tova:sound-set", FRRW_PROP_SECTION, KIND_SOUND_SET, frrw_tag("T7QS"));
    if (!battle) frrw_property(b, "tova:item-rules-vs", FRRW_PROP_SECTION, KIND_ITEM_RULES, frrw_tag("T7QV"));
    frrw_property(b, "tova:fx-set", FRRW_PROP_SECTION, KIND_FX_SET, frrw_tag("T7FX"));
    static constexpr uint8_t lowest_courses[] = {0, 4, 8, 9, 10, 11, 14, 15, 17};
    bool lowest = false;
    for (uint8_t k : lowest_courses) lowest = lowest || k == row;
    // A height from the source table wins. The listed courses fall back to 10 source units, about
    // 0.57 m, below their lowest collision vertex, and the rest get no such property.
    if (c->source->has_fall_height)
        frrw_property(b, "tova:fall-height", FRRW_PROP_Q16, static_cast<uint32_t>(tndl_course_metres(c->source->fall_height)), 0);
    else if (lowest)
        frrw_property(b, "tova:fall-height", FRRW_PROP_Q16, static_cast<uint32_t>(tndl_course_metres(c->lowest_y - 10)), 0);
    frrw_property(b, "tova:kart-scale", FRRW_PROP_Q16, 40960, 0);
    frrw_property(b, "tova:squash-height", FRRW_PROP_Q16, 23666, 0);
    frrw_property(b, "tova:squash-width", FRRW_PROP_Q16, 0x10000, 0);
    static constexpr int32_t eye[2][3] = {{0, -186181, 55854}, {0, -143360, 63674}};
    static constexpr int32_t target[2][3] = {{0, 260654, 20480}, {0, 71493, 20480}};
    frrw_property_vector(b, "tova:camera-eye", eye[battle ? 1 : 0]);
    frrw_property_vector(b, "tova:camera-target", target[battle ? 1 : 0]);
    frrw_property(b, "tova:camera-fov", FRRW_PROP_INT, 7282, 0);
    const tndl_fog_environment* environment = nullptr;
    for (const tndl_fog_environment& e : tndl_environments)
        if (e.course == row) environment = &e;
    // The fog property written earlier belongs to the materials; this one is the course's own.
    if (fog) {
        frrw_property(b, "tova:fog", FRRW_PROP_BOOL, 1, 0);
        frrw_property(b, "tova:fog-curve", FRRW_PROP_INT, 3, 0);
    }
    // Closes the course's span, so the preview and META steps may add rows of other kinds after
    // it.
    const uint32_t span_count = b->tables[FRRW_PROP].row_count - span_first;
    const uint32_t preview_texture = preview(c);

    static constexpr const char* cups[5] = {"Tamsel Cup", "Zinnet Cup", "Glimmon Cup", "Ultren Cup", "Battle Stages"};
    uint32_t meta[32] = {};
    meta[0] = frrw_string(b, display_name);
    meta[1] = frrw_string(b, "Halvern");
    // A cup number beyond the table uses the last name.
    meta[2] = frrw_string(b, cups[cup < 5 ? cup : 4]);
    meta[3] = battle ? 16 : 15;
    meta[4] = battle ? 0 : 3;
    meta[5] = cup_id;
    meta[6] = slot;
    meta[7] = KIND_MUSIC;
    meta[8] = tndl_course_song(row);
    meta[9] = preview_texture;
    meta[10] = minimap_texture;
    meta[11] = NONE;
    meta[12] = sky_colour;
    // With a fog environment, its colour at full alpha; without one, the sky colour with alpha 0.
    // The two distances below have defaults of 0 and 512 m.
    meta[13] = environment != nullptr ? environment->colour << 8 | 0xFF : sky_colour & ~0xFFu;
    meta[14] = environment != nullptr ? static_cast<uint32_t>(tndl_fog_distance(environment, environment->minimum)) : 0;
    meta[15] = environment != nullptr ? static_cast<uint32_t>(tndl_fog_distance(environment, environment->maximum)) : 0x2000000;
    meta[16] = NONE;
    meta[19] = 0xC0000000u;
    meta[20] = NONE;
    meta[21] = 1845723;  // 0x44C230000 / 10000, rounded
    meta[22] = frrw_tag("T7QP");
    meta[24] = span_first;
    meta[25] = span_count;
    frrw_words(b, FRRW_META, meta, 32);
    // Registers the sections and comes last, when the tables are complete. The final argument
    // numbers courses through the cups, four to a cup: cup 2, slot 1 gives 9.
    frrw_course_sections(b, course_id, cup_id, slot, battle, slot + 4 * cup);
}

void tndl_course_convert(ri_context* ctx, uint32_t row, const tndl_course_row* course) {
    tndl_course_run(ctx, row, course->name, course->cup, course->slot, course->battle != 0);
}

void tndl_course_convert_sharing(ri_context* ctx, uint32_t row, const tndl_course_row* course,
                                 const tndl_course_given* given) {
    // Everything in `given` is optional; whatever is unset, or does not match this course's range,
    // is worked out as in tndl_course_convert.
    tndl_course_run(ctx, row, course->name, course->cup, course->slot, course->battle != 0, given);
}
