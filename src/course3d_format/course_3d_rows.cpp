/*
 * Reads a 3D course straight out of its packed tables: a four-letter tag picks a table, an index
 * picks a fixed-stride row, and the row's little-endian words are decoded into plain structs. A
 * missing table or an index past the end gives null or 0 instead of a read. Property rows are the
 * shared part: surfaces, zones and camera shots each name a first/count span in PROP, whose keys
 * and text point into STRS. Those rows are checked as they are read, unless the course is flagged
 * as already checked. Strings handed out are borrowed from the tables, which must outlive them.
 */
#include <cstring>

#include "base/message.h"
#include "base/payload_bytes.h"
#include "course3d_format/course_3d.h"

namespace course3d {

// Returns a borrowed pointer to the row, or null for no table or an index past the end. The index
// is widened before the multiply so that the byte offset is not computed in 32 bits.
const uint8_t* row_in(const orvane_course_3d_table_view* t, uint32_t index) {
    if (!t || index >= t->rows) return nullptr;
    return t->first + static_cast<size_t>(index) * t->stride;
}

// The array-reference parameter accepts only literals of four letters plus the terminator, so a
// tag of the wrong length fails to compile.
const uint8_t* row_at(const orvane_course_3d* course, const char (&name)[5], uint32_t index) {
    return row_in(orvane_course_3d_table(course, orvane_course_3d_tag(name)), index);
}

// A missing table counts as empty, so an index tested against this result fails without a separate
// null check.
uint32_t count_at(const orvane_course_3d* course, const char (&name)[5]) {
    const orvane_course_3d_table_view* t = orvane_course_3d_table(course, orvane_course_3d_tag(name));
    return t ? t->rows : 0;
}

// STRS has a stride of 1, so its row count is its size in bytes and an offset is a row index.
const char* string_in(const orvane_course_3d_table_view* t, uint32_t offset) {
    if (!t || t->stride != 1 || offset >= t->rows) return nullptr;
    const uint8_t* s = t->first + offset;
    // The terminator must lie inside the table, otherwise a later strcmp or strchr would run off
    // its end.
    if (!std::memchr(s, 0, t->rows - offset)) return nullptr;
    // Bytes 0x80 to 0xBF are UTF-8 continuation bytes, so an offset landing on one points into the
    // middle of a character and is refused.
    if (offset != 0 && s[0] >= 0x80 && s[0] <= 0xBF) return nullptr;
    return reinterpret_cast<const char*>(s);
}

const char* string_at(const orvane_course_3d* course, uint32_t offset) {
    return string_in(orvane_course_3d_table(course, orvane_course_3d_tag("STRS")), offset);
}

// Tests a span without adding first and count, which could wrap. With 10 rows, first 8 and count
// 3, the test is 3 <= 2 and fails. An empty span passes even at first == rows.
bool span_within(const orvane_course_3d* course, const char (&name)[5], uint32_t first, uint32_t count) {
    const uint32_t rows = count_at(course, name);
    return first <= rows && count <= rows - first;
}

// Checks unit length in fixed point where 1 << 30 is 1.0, by comparing the squared length with 1
// << 60, which needs no square root.
bool unit_vector(const uint8_t* words, int components) {
    int64_t sum = 0;
    for (int i = 0; i < components; ++i) {
        const int64_t c = orvane_le32s(words + 4 * i);
        // Limiting each component to 1.0 keeps a square at or below 2^60, so even four of them sum
        // to 2^62 and fit in int64_t.
        if (c < -(int64_t{1} << 30) || c > (int64_t{1} << 30)) return false;
        sum += c * c;
    }
    // The slack is 2^50 against 2^60, about 0.1% of the squared length or 0.05% of the length,
    // which leaves room for rounding in the stored components.
    const int64_t one = int64_t{1} << 60, slack = int64_t{1} << 50;
    return sum >= one - slack && sum <= one + slack;
}

// Three signed words must each lie within 0x10000000 of zero, both ends included. In 16.16 that is
// 4096.
bool within_world(const uint8_t* words) {
    for (int i = 0; i < 3; ++i) {
        const int32_t c = orvane_le32s(words + 4 * i);
        if (c < -0x10000000 || c > 0x10000000) return false;
    }
    return true;
}

// Accepts a triangle whose three vertex indices exist and whose area is not zero. The area test
// takes the cross product of two edges: a repeated corner or three corners in a line make all
// three of its components zero.
bool triangle_valid(const orvane_course_3d_table_view* vertices, const uint8_t* tri) {
    if (!vertices) return false;
    const uint8_t* v[3];
    for (int i = 0; i < 3; ++i) {
        const uint32_t index = orvane_le32(tri + 4 * i);
        // Checked before the pointer is formed, because the index comes from the row itself.
        if (index >= vertices->rows) return false;
        v[i] = vertices->first + static_cast<size_t>(index) * vertices->stride;
    }
    int64_t e1[3], e2[3];
    for (int k = 0; k < 3; ++k) {
        // Widened before subtracting, since two 32-bit coordinates can differ by more than 32 bits
        // can hold.
        e1[k] = int64_t{orvane_le32s(v[1] + 4 * k)} - orvane_le32s(v[0] + 4 * k);
        e2[k] = int64_t{orvane_le32s(v[2] + 4 * k)} - orvane_le32s(v[0] + 4 * k);
    }
    // Edges stay below 2^33 in magnitude, so each product fits in 64 bits exactly.
    return e1[1] * e2[2] - e1[2] * e2[1] != 0 || e1[2] * e2[0] - e1[0] * e2[2] != 0 ||
           e1[0] * e2[1] - e1[1] * e2[0] != 0;
}

// Only formats the message; the caller still has to return its own failure value.
void fault(char* message, size_t message_size, uint32_t course_id, const char* table, uint32_t row,
           const char* reason) {
    tova_message(message, message_size, "3D course=%u table=%s row=%u: %s", course_id, table, row, reason);
}

}  // namespace course3d

using course3d::row_at;

// Linear search by tag, where the first match wins. The result points into the course's own table
// list, so callers must not free it or keep it longer than the course.
const orvane_course_3d_table_view* orvane_course_3d_table(const orvane_course_3d* course, uint32_t tag) {
    if (!course) return nullptr;
    // The stored count is clamped to the capacity of the list, so a larger count cannot lead the
    // loop past it.
    const uint32_t n = course->table_count < ORVANE_COURSE_3D_MAX_TABLES ? course->table_count
                                                                         : ORVANE_COURSE_3D_MAX_TABLES;
    for (uint32_t i = 0; i < n; ++i)
        if (course->tables[i].tag == tag) return &course->tables[i];
    return nullptr;
}

namespace {

// Copies `count` little-endian words of a row into consecutive 32-bit fields.
template <typename T>
int copy_row_in(const orvane_course_3d_table_view* t, uint32_t i, T* out, uint32_t count) {
    // The target is filled as whole 32-bit words, so a struct with an odd size cannot be used
    // here.
    static_assert(sizeof(T) % 4 == 0);
    if (!out) return 0;
    const uint8_t* r = course3d::row_in(t, i);
    if (!r) return 0;
    // Holds at most 32 words, so count must not exceed 32, nor what T or one row holds. The
    // largest count passed in this file is 16.
    uint32_t words[32];
    for (uint32_t k = 0; k < count; ++k) words[k] = orvane_le32(r + 4 * k);
    // The words are decoded first and then copied as bytes, which avoids writing to a T through a
    // uint32_t pointer. Until this point out is untouched, so a failed call leaves it as it was.
    std::memcpy(out, words, 4 * count);
    return 1;
}

template <typename T>
int copy_row(const orvane_course_3d* c, const char (&name)[5], uint32_t i, T* out, uint32_t count) {
    return copy_row_in(orvane_course_3d_table(c, orvane_course_3d_tag(name)), i, out, count);
}

}  // namespace

// The last argument is the row's word count, here 8 words or 32 bytes. It must agree with the
// field order and size of the info struct, as the fields are filled by position. The accessors
// below follow the same pattern.
int orvane_course_3d_vertex(const orvane_course_3d* c, uint32_t i, orvane_course_3d_vertex_info* out) {
    return copy_row(c, "VERT", i, out, 8);
}
int orvane_course_3d_triangle(const orvane_course_3d* c, uint32_t i, orvane_course_3d_triangle_info* out) {
    return copy_row(c, "TRIS", i, out, 4);
}
int orvane_course_3d_material(const orvane_course_3d* c, uint32_t i, orvane_course_3d_material_info* out) {
    return copy_row(c, "MATS", i, out, 12);
}
int orvane_course_3d_collision_vertex(const orvane_course_3d* c, uint32_t i,
                                      orvane_course_3d_collision_vertex_info* out) {
    return copy_row(c, "COLV", i, out, 3);
}
int orvane_course_3d_collision(const orvane_course_3d* c, uint32_t i, orvane_course_3d_collision_info* out) {
    return copy_row(c, "COLT", i, out, 8);
}
int orvane_course_3d_grid(const orvane_course_3d* c, uint32_t i, orvane_course_3d_grid_info* out) {
    return copy_row(c, "GRID", i, out, 7);
}
int orvane_course_3d_checkpoint(const orvane_course_3d* c, uint32_t i, orvane_course_3d_checkpoint_info* out) {
    return copy_row(c, "CPNT", i, out, 16);
}
int orvane_course_3d_checkpoint_edge(const orvane_course_3d* c, uint32_t i, uint32_t* out) {
    return copy_row(c, "CPED", i, out, 1);
}
int orvane_course_3d_respawn(const orvane_course_3d* c, uint32_t i, orvane_course_3d_respawn_info* out) {
    return copy_row(c, "RESP", i, out, 11);
}
int orvane_course_3d_route(const orvane_course_3d* c, uint32_t i, orvane_course_3d_route_info* out) {
    return copy_row(c, "RTHD", i, out, 7);
}
int orvane_course_3d_route_node(const orvane_course_3d* c, uint32_t i, orvane_course_3d_route_node_info* out) {
    return copy_row(c, "RTND", i, out, 8);
}
int orvane_course_3d_route_edge(const orvane_course_3d* c, uint32_t i, uint32_t* out) {
    return copy_row(c, "RTED", i, out, 1);
}
// The variants ending in _in take a table the caller has already looked up, so a loop over many
// rows pays for the tag search once.
int orvane_course_3d_route_in(const orvane_course_3d_table_view* headers, uint32_t i,
                              orvane_course_3d_route_info* out) {
    return copy_row_in(headers, i, out, 7);
}
int orvane_course_3d_route_node_in(const orvane_course_3d_table_view* nodes, uint32_t i,
                                   orvane_course_3d_route_node_info* out) {
    return copy_row_in(nodes, i, out, 8);
}
int orvane_course_3d_route_edge_in(const orvane_course_3d_table_view* edges, uint32_t i, uint32_t* out) {
    return copy_row_in(edges, i, out, 1);
}
int orvane_course_3d_checkpoint_in(const orvane_course_3d_table_view* checkpoints, uint32_t i,
                                   orvane_course_3d_checkpoint_info* out) {
    return copy_row_in(checkpoints, i, out, 16);
}
int orvane_course_3d_checkpoint_edge_in(const orvane_course_3d_table_view* edges, uint32_t i, uint32_t* out) {
    return copy_row_in(edges, i, out, 1);
}
int orvane_course_3d_texture_animation(const orvane_course_3d* c, uint32_t i,
                                       orvane_course_3d_texture_animation_info* out) {
    return copy_row(c, "TXAN", i, out, 5);
}
int orvane_course_3d_texture_srt(const orvane_course_3d* c, uint32_t i, orvane_course_3d_texture_srt_info* out) {
    return copy_row(c, "TXSR", i, out, 6);
}
// Both outputs are required, and they are written together only after the row is found.
int orvane_course_3d_texture_key(const orvane_course_3d* c, uint32_t i, uint32_t* frame, uint32_t* texture_id) {
    if (!frame || !texture_id) return 0;
    const uint8_t* r = row_at(c, "TXPT", i);
    if (!r) return 0;
    *frame = orvane_le32(r);
    *texture_id = orvane_le32(r + 4);
    return 1;
}

uint32_t orvane_course_3d_vertex_rgba(const orvane_course_3d* c, uint32_t i) {
    const uint8_t* r = row_at(c, "VCOL", i);
    // A missing row reads as 0xFFFFFFFF, all four channels full, so a course without vertex
    // colours needs no special case. The caller cannot tell this from a stored row of the same
    // value.
    return r ? orvane_le32(r) : 0xFFFFFFFFu;
}

// Stricter than the plain accessors: the raw row is validated before anything reaches out.
int orvane_course_3d_item(const orvane_course_3d* c, uint32_t i, orvane_course_3d_item_info* out) {
    const orvane_course_3d_table_view* t = orvane_course_3d_table(c, orvane_course_3d_tag("ITEM"));
    // The stride must be exactly 32, matching both the fixed offsets read below and the 8 words
    // copied at the end.
    if (!out || !t || t->stride != 32 || i >= t->rows) return 0;
    const uint8_t* r = t->first + static_cast<size_t>(i) * 32;
    // The position must lie in the world range, the word at 12 must be positive, the word at 16
    // must fit in 16 bits, the word at 20 must not be zero, and the property span at 24 and 28
    // must lie inside PROP. The properties themselves are not decoded here.
    if (!course3d::within_world(r) || orvane_le32s(r + 12) <= 0 || orvane_le32(r + 16) > 0xFFFF ||
        orvane_le32(r + 20) == 0 || !course3d::span_within(c, "PROP", orvane_le32(r + 24), orvane_le32(r + 28)))
        return 0;
    return copy_row(c, "ITEM", i, out, 8);
}

using course3d::property_in;
using course3d::property_tables;
using course3d::property_tables_of;

namespace {

// The row code below uses fixed 32-byte offsets and byte offsets into STRS, so both strides must
// hold before any property is read.
bool tables_usable(const property_tables& t) {
    return t.prop && t.strs && t.prop->stride == 32 && t.strs->stride == 1;
}

// The fields of a PROP row that decodes: the key and, by type, the value words.
int property_fields(const orvane_course_3d_table_view* strs, const uint8_t* r, orvane_course_3d_property* out) {
    const uint32_t type = orvane_le32(r + 4), w0 = orvane_le32(r + 8);
    orvane_course_3d_property p{reinterpret_cast<const char*>(strs->first + orvane_le32(r)), type, w0, 0};
    // Text is handed out as an address inside STRS, stored in the integer value.
    if (type == 3) p.value = reinterpret_cast<uintptr_t>(strs->first + w0);
    // Two-word values are packed with the first word low. Words 5 and 9 give a value of
    // 0x0000000900000005, and readers split it again with a cast and a shift by 32.
    if (type == 4 || type == 7) p.value = w0 | (uint64_t{orvane_le32(r + 12)} << 32);
    if (type == 7) p.extra = orvane_le32(r + 16);
    *out = p;
    return 1;
}

// One 32-byte row of a usable PROP table. The cheap word checks come before the key's string
// checks; every check must pass, so their order does not change the answer.
int property_row(const orvane_course_3d* c, const orvane_course_3d_table_view* strs, const uint8_t* r,
                 orvane_course_3d_property* out) {
    // The flag skips each check below, so it may only be set once the course's property rows have
    // passed them. A row changed after that would be decoded as it stands.
    if (c->properties_checked) return property_fields(strs, r, out);
    const uint32_t type = orvane_le32(r + 4);
    if (type > 7) return 0;
    // The value words past the type's own and the two reserved words are zero.
    const uint32_t used = type == 4 ? 2 : type == 7 ? 3
                                                    : 1;
    // ORing the words together leaves zero only if each of them is zero, so a single compare
    // covers them.
    uint32_t spare = orvane_le32(r + 20) | orvane_le32(r + 24) | orvane_le32(r + 28);
    if (used < 3) spare |= orvane_le32(r + 16);
    if (used < 2) spare |= orvane_le32(r + 12);
    if (spare != 0) return 0;
    const char* key = course3d::string_in(strs, orvane_le32(r));
    // A key must carry a prefix ended by a colon, as in "tova:sound".
    if (!key || !std::strchr(key, ':')) return 0;
    const uint32_t w0 = orvane_le32(r + 8), w1 = orvane_le32(r + 12);
    switch (type) {
        // Booleans are stored as exactly 0 or 1, which lets callers narrow them to uint8_t without
        // loss.
        case 2:
            if (w0 > 1) return 0;
            break;
        case 3:
            if (!course3d::string_in(strs, w0)) return 0;
            break;
        // An asset reference: the kind and id must name a section that is present in the course's
        // pack.
        case 4: {
            orvane_asset_pack_section s;
            if (orvane_asset_pack_find_section(c->pack, w0, w1, &s) != ORVANE_ASSET_PACK_OK) return 0;
            break;
        }
        // Row references must point at an existing row. If the OBJS or RTHD table is missing its
        // count is 0, so any reference to it fails.
        case 5:
            if (w0 >= course3d::count_at(c, "OBJS")) return 0;
            break;
        case 6:
            if (w0 >= course3d::count_at(c, "RTHD")) return 0;
            break;
        // Types 0, 1 and 7 accept any value here; narrower ranges are up to the code that knows
        // the key.
        default:
            break;
    }
    return property_fields(strs, r, out);
}

}  // namespace

namespace course3d {

// Looks the two tables up once, so that a loop over properties does not search the tag list for
// each row.
property_tables property_tables_of(const orvane_course_3d* c) {
    return {orvane_course_3d_table(c, orvane_course_3d_tag("PROP")), orvane_course_3d_table(c, orvane_course_3d_tag("STRS"))};
}

int property_in(const orvane_course_3d* c, const property_tables& t, uint32_t index, orvane_course_3d_property* out) {
    // This test also covers a null course: its tables are null, so the call ends here before
    // property_row reads a field of c.
    if (!tables_usable(t) || index >= t.prop->rows) return 0;
    return property_row(c, t.strs, t.prop->first + static_cast<size_t>(index) * 32, out);
}

}  // namespace course3d

int orvane_course_3d_property_at(const orvane_course_3d* c, uint32_t index, orvane_course_3d_property* out) {
    if (!out) return 0;
    return property_in(c, property_tables_of(c), index, out);
}

// Decodes a whole span into an array that must hold count entries. If a row fails, the entries
// before it have already been written, so the array is meaningful only when 1 is returned.
int orvane_course_3d_properties(const orvane_course_3d* c, uint32_t first, uint32_t count,
                                orvane_course_3d_property* out) {
    // An empty span succeeds before the tables or out are looked at, so both may be missing.
    if (count == 0) return 1;
    const property_tables tables = property_tables_of(c);
    if (!out || !tables_usable(tables) || first > tables.prop->rows || count > tables.prop->rows - first) return 0;
    const uint8_t* r = tables.prop->first + static_cast<size_t>(first) * 32;
    for (uint32_t i = 0; i < count; ++i, r += 32)
        if (!property_row(c, tables.strs, r, &out[i])) return 0;
    return 1;
}

// The last matching row wins: with the same key at rows 4 and 6, row 6 is returned. The scan goes
// on to the end even after a match, and a row that does not decode makes the whole call return 0.
// So 0 may mean an absent key or a bad span.
int orvane_course_3d_property_find(const orvane_course_3d* c, uint32_t first, uint32_t count, const char* key,
                                   orvane_course_3d_property* out) {
    // Once the span is known to fit in PROP, first + i below cannot wrap.
    if (!key || count == 0 || !course3d::span_within(c, "PROP", first, count)) return 0;
    bool found = false;
    orvane_course_3d_property last{};
    const property_tables tables = property_tables_of(c);
    for (uint32_t i = 0; i < count; ++i) {
        orvane_course_3d_property p;
        if (!property_in(c, tables, first + i, &p)) return 0;
        if (std::strcmp(p.key, key) == 0) {
            last = p;
            found = true;
        }
    }
    if (!found) return 0;
    // A null out is allowed and turns the call into a plain test for the key.
    if (out) *out = last;
    return 1;
}

namespace {

// Counted in 32-bit words, so the kind sits at byte 52 of the 80-byte row.
constexpr uint32_t zone_kind_word = 13;

// Takes the largest of the three signed words at bytes 12, 16 and 20. Words 5, 9 and -2 give 9,
// and a result below 1 becomes 0, so the reach is not negative.
int32_t zone_reach(const uint8_t* zone) {
    int32_t reach = orvane_le32s(zone + 12);
    for (int k = 1; k < 3; ++k) reach = orvane_le32s(zone + 12 + 4 * k) > reach ? orvane_le32s(zone + 12 + 4 * k) : reach;
    return reach < 1 ? 0 : reach;
}

// The ZONE row `i` of `kind`, with a non-empty span of properties that all decode.
const uint8_t* zone_with_properties(const orvane_course_3d* c, uint32_t i, uint32_t kind) {
    const orvane_course_3d_table_view* t = orvane_course_3d_table(c, orvane_course_3d_tag("ZONE"));
    if (!t || t->stride != 80 || i >= t->rows) return nullptr;
    const uint8_t* z = t->first + static_cast<size_t>(i) * 80;
    if (orvane_le32(z + 4 * zone_kind_word) != kind) return nullptr;
    const uint32_t first = orvane_le32(z + 68), count = orvane_le32(z + 72);
    if (count == 0 || !course3d::span_within(c, "PROP", first, count)) return nullptr;
    const course3d::property_tables tables = course3d::property_tables_of(c);
    // Each row is decoded although the values are dropped. That settles the span, so when a
    // caller's later property_find returns 0 it means that the key is absent, not that a row was
    // bad.
    for (uint32_t k = 0; k < count; ++k) {
        orvane_course_3d_property p;
        if (!course3d::property_in(c, tables, first + k, &p)) return nullptr;
    }
    return z;
}

}  // namespace

int orvane_course_3d_sound_zone(const orvane_course_3d* c, uint32_t i, orvane_course_3d_sound_zone_info* out) {
    if (!out) return 0;
    const uint8_t* z = zone_with_properties(c, i, 3);
    if (!z) return 0;
    const uint32_t first = orvane_le32(z + 68), count = orvane_le32(z + 72);
    orvane_course_3d_property p;
    // The sound is required, must be a plain integer and must be at least 1.
    if (!orvane_course_3d_property_find(c, first, count, "tova:sound", &p) || p.type != 0) return 0;
    const int32_t sound = orvane_course_3d_property_int(p);
    // The upper bound of 65535 is what makes the narrowing to uint16_t below lossless.
    if (sound < 1 || sound > 65535) return 0;
    int32_t period = 0;
    // The period is optional and stays 0 when the key is absent, but a period that is present with
    // a wrong type or range fails the zone.
    if (orvane_course_3d_property_find(c, first, count, "tova:sound-period", &p)) {
        period = orvane_course_3d_property_int(p);
        if (p.type != 0 || period < 0 || period > 65535) return 0;
    }
    orvane_course_3d_sound_zone_info info{};
    for (int k = 0; k < 3; ++k) info.position[k] = orvane_le32s(z + 4 * k);
    info.reach = zone_reach(z);
    info.sound = static_cast<uint16_t>(sound);
    info.period = static_cast<uint16_t>(period);
    *out = info;
    return 1;
}

int orvane_course_3d_emitter_zone(const orvane_course_3d* c, uint32_t i, orvane_course_3d_emitter_zone_info* out) {
    if (!out) return 0;
    // Same row checks as the sound zone, for kind 4, with an emitter id of at least 1 required.
    const uint8_t* z = zone_with_properties(c, i, 4);
    if (!z) return 0;
    orvane_course_3d_property p;
    if (!orvane_course_3d_property_find(c, orvane_le32(z + 68), orvane_le32(z + 72), "tova:emitter", &p) ||
        p.type != 0 || orvane_course_3d_property_int(p) < 1)
        return 0;
    orvane_course_3d_emitter_zone_info info{};
    for (int k = 0; k < 3; ++k) info.position[k] = orvane_le32s(z + 4 * k);
    // The orientation is four words from byte 24, copied as stored without a length check.
    for (int k = 0; k < 4; ++k) info.orientation[k] = orvane_le32s(z + 24 + 4 * k);
    info.emitter = orvane_course_3d_property_int(p);
    *out = info;
    return 1;
}

// Reads zones of kind 1 and 2 through the same layout; the kind decides which pair of keys
// supplies the link and the flag. Both keys are optional, so an empty property span is accepted.
int orvane_course_3d_gravity_point(const orvane_course_3d* c, uint32_t i, orvane_course_3d_gravity_point_info* out) {
    const orvane_course_3d_table_view* t = orvane_course_3d_table(c, orvane_course_3d_tag("ZONE"));
    if (!out || !t || t->stride != 80 || i >= t->rows) return 0;
    const uint8_t* z = t->first + static_cast<size_t>(i) * 80;
    const uint32_t kind = orvane_le32(z + 4 * zone_kind_word);
    if (kind != 1 && kind != 2) return 0;
    // A zero vector has no direction, so the row is refused.
    if (orvane_le32(z + 40) == 0 && orvane_le32(z + 44) == 0 && orvane_le32(z + 48) == 0) return 0;
    const uint32_t first = orvane_le32(z + 68), count = orvane_le32(z + 72);
    orvane_course_3d_property p;
    uint32_t next = ORVANE_COURSE_3D_NONE;
    if (orvane_course_3d_property_find(c, first, count, kind == 1 ? "tova:gravity-next" : "tova:glide-next", &p)) {
        const int32_t n = orvane_course_3d_property_int(p);
        // The link must be an integer naming another existing row. Only a link to itself is turned
        // away: a ring such as 2 to 5 and back to 2 passes, so code that follows the links needs
        // its own stop.
        if (p.type != 0 || n < 0 || static_cast<uint32_t>(n) == i || static_cast<uint32_t>(n) >= t->rows) return 0;
        // The target must share the kind, so a chain never mixes the two.
        if (orvane_le32(t->first + static_cast<size_t>(n) * 80 + 4 * zone_kind_word) != kind) return 0;
        next = static_cast<uint32_t>(n);
    }
    uint32_t flag = 0;
    if (orvane_course_3d_property_find(c, first, count, kind == 1 ? "tova:anti-gravity" : "tova:glide-cannon", &p)) {
        if (p.type != 2) return 0;
        flag = static_cast<uint32_t>(p.value);
    }
    orvane_course_3d_gravity_point_info info{};
    for (int k = 0; k < 3; ++k) {
        info.position[k] = orvane_le32s(z + 4 * k);
        info.gravity[k] = orvane_le32s(z + 40 + 4 * k);
    }
    info.reach = zone_reach(z);
    info.kind = kind;
    info.next = next;
    info.flag = flag;
    *out = info;
    return 1;
}

// Copies the row's 12 words and then folds the properties named by words 10 and 11 into the typed
// fields. Unknown keys are ignored, a known key with a wrong type or range fails the surface, and
// a repeated key keeps its last value.
int orvane_course_3d_surface(const orvane_course_3d* c, uint32_t i, orvane_course_3d_surface_info* out) {
    if (!out) return 0;
    const uint8_t* r = row_at(c, "SURF", i);
    if (!r) return 0;
    orvane_course_3d_surface_info info{};
    for (int k = 0; k < 12; ++k) info.word[k] = orvane_le32(r + 4 * k);
    const uint32_t first = info.word[10], count = info.word[11];
    // Limits the loop to 16384 properties and keeps first + k from wrapping.
    if (count > 0x4000 || first > 0xFFFFFFFFu - count) return 0;
    const uint32_t kind = info.word[0];
    bool target = false, heading = false;
    const course3d::property_tables tables = course3d::property_tables_of(c);
    for (uint32_t k = 0; k < count; ++k) {
        orvane_course_3d_property p;
        if (!course3d::property_in(c, tables, first + k, &p)) return 0;
        const int32_t v = orvane_course_3d_property_int(p);
        // Undoes the packing of a type 7 property. Going through uint32_t keeps the bit pattern,
        // so a low word of 0xFFFF0000 comes back as -65536.
        const auto vector_into = [&](int32_t* dst) {
            dst[0] = static_cast<int32_t>(static_cast<uint32_t>(p.value));
            dst[1] = static_cast<int32_t>(static_cast<uint32_t>(p.value >> 32));
            dst[2] = static_cast<int32_t>(p.extra);
        };
        if (std::strcmp(p.key, "tova:jump-max-distance") == 0) {
            // Valid only on kind 5 with word 8 equal to 0x10000. The upper limit of 0x4000000 is
            // 1024 in 16.16.
            if (p.type != 1 || v < 1 || v > 0x4000000 || kind != 5 || info.word[8] != 0x10000) return 0;
            info.jump_max_distance = v;
        } else if (std::strcmp(p.key, "tova:one-sided") == 0) {
            if (p.type != 2) return 0;
            info.one_sided = static_cast<uint8_t>(v);
        } else if (std::strcmp(p.key, "tova:surface-gravity") == 0) {
            if (p.type != 2) return 0;
            info.surface_gravity = static_cast<uint8_t>(v);
        } else if (std::strcmp(p.key, "tova:surface-class") == 0) {
            // The class starts at 1, so the zero left by info{} still means that none was given.
            // The sound surface below works the same way.
            if (p.type != 0 || v < 1 || v > 10) return 0;
            info.surface_class = static_cast<uint8_t>(v);
        } else if (std::strcmp(p.key, "tova:trick") == 0) {
            if (p.type != 2) return 0;
            // Three states are kept: 0 when the key is absent, 1 for true and 2 for false, so an
            // explicit "no" differs from silence.
            info.trick = v ? 1 : 2;
        } else if (std::strcmp(p.key, "tova:glide") == 0) {
            if (p.type != 2) return 0;
            info.glide = static_cast<uint8_t>(v);
        } else if (std::strcmp(p.key, "tova:splash") == 0) {
            if (p.type != 2) return 0;
            info.splash = static_cast<uint8_t>(v);
        } else if (std::strcmp(p.key, "tova:sound-surface") == 0) {
            if (p.type != 0 || v < 1 || v > 63) return 0;
            info.sound_surface = static_cast<uint8_t>(v);
        } else if (std::strcmp(p.key, "tova:cannon-target") == 0) {
            if (p.type != 7 || kind != 9) return 0;
            vector_into(info.cannon_target);
            target = true;
        } else if (std::strcmp(p.key, "tova:cannon-heading") == 0) {
            if (p.type != 7 || kind != 9) return 0;
            vector_into(info.cannon_heading);
            heading = true;
        }
    }
    // A kind 9 surface needs both vectors, and the checks above refuse them on other kinds.
    if (kind == 9 && (!target || !heading)) return 0;
    *out = info;
    return 1;
}

// Scans the camera rows for the first one whose intro order equals order. out doubles as scratch
// space while rows are tried, so its contents count only when 1 is returned.
int orvane_course_3d_intro_shot(const orvane_course_3d* c, uint32_t order, orvane_course_3d_intro_shot_info* out) {
    if (!out) return 0;
    const uint32_t rows = course3d::count_at(c, "CAMR");
    const course3d::property_tables tables = course3d::property_tables_of(c);
    for (uint32_t i = 0; i < rows; ++i) {
        const uint8_t* r = row_at(c, "CAMR", i);
        *out = {};
        // The row's property span. It is tested row by row below, with a guard against wrapping,
        // and a bad property fails the call even if this camera is not the one wanted.
        const uint32_t first = orvane_le32(r + 56), count = orvane_le32(r + 60);
        bool marked = false, ticks = false, fov_end = false, begin = false, end = false;
        for (uint32_t k = 0; k < count; ++k) {
            orvane_course_3d_property p;
            if (first > 0xFFFFFFFFu - k || !course3d::property_in(c, tables, first + k, &p)) return 0;
            const int32_t v = orvane_course_3d_property_int(p);
            const auto vector_into = [&](int32_t* dst) {
                dst[0] = static_cast<int32_t>(static_cast<uint32_t>(p.value));
                dst[1] = static_cast<int32_t>(static_cast<uint32_t>(p.value >> 32));
                dst[2] = static_cast<int32_t>(p.extra);
            };
            // Type and range are part of the match here, so a mistyped value is passed over and
            // shows up later as a missing one.
            if (std::strcmp(p.key, "tova:intro-order") == 0 && p.type == 0) {
                // The sign test matters because -1 cast to uint32_t would equal an order of
                // 0xFFFFFFFF.
                marked = static_cast<uint32_t>(v) == order && v >= 0;
            } else if (std::strcmp(p.key, "tova:camera-ticks") == 0 && p.type == 0 && v >= 1 && v <= 65535) {
                out->ticks = static_cast<uint32_t>(v);
                ticks = true;
            } else if (std::strcmp(p.key, "tova:camera-fov-end") == 0 && p.type == 0 && v >= 1 && v <= 32767) {
                out->fov_end = static_cast<uint32_t>(v);
                fov_end = true;
            } else if (std::strcmp(p.key, "tova:camera-target-begin") == 0 && p.type == 7) {
                vector_into(out->target_begin);
                begin = true;
            } else if (std::strcmp(p.key, "tova:camera-target-end") == 0 && p.type == 7) {
                vector_into(out->target_end);
                end = true;
            }
        }
        if (!marked) continue;
        // The chosen shot must have its duration, end field of view and both targets; no default
        // is filled in.
        if (!ticks || !fov_end || !begin || !end) return 0;
        const uint32_t route = orvane_le32(r + 40);
        // A shot may have no route. If it names one, the RTHD row must exist, with 2 in its first
        // word and 0 in the word at byte 16.
        if (route != ORVANE_COURSE_3D_NONE) {
            const uint8_t* rt = row_at(c, "RTHD", route);
            if (!rt || orvane_le32(rt) != 2 || orvane_le32(rt + 16) != 0) return 0;
        }
        for (int k = 0; k < 3; ++k) out->position[k] = orvane_le32s(r + 4 * k);
        out->route = route;
        out->fov_begin = orvane_le32(r + 28);
        return 1;
    }
    *out = {};
    return 0;
}
