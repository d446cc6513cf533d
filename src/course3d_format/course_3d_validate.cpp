/*
 * Decides whether a 3D course, or a whole asset pack, is well formed. Opening a course runs a
 * chain of checks over one payload, from header and table directory through properties, mesh,
 * materials, placements and graphs to the catalogue row, and stops at the first failure with a
 * message. The order matters, because later steps read tables, spans and strings that earlier ones
 * have bounded. The steps share one record, whose table views point into the payload, and one set
 * of distinct texture ids. The pack check opens its course sections this way and tests the other
 * kinds it knows one by one.
 */
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/payload_bytes.h"
#include "course3d_format/course_3d.h"
#include "pack/asset_pack_kind.h"

using course3d::count_at;
using course3d::fault;
using course3d::row_at;
using course3d::span_within;
using course3d::unit_vector;
using course3d::within_world;

namespace {

// What the directory check demands of a known table. The stride must match exactly, while the row
// count is only capped.
struct table_rule {
    // Four characters plus the terminator, so that a tag can be packed into a word, compared with
    // strcmp and used as the table name in a message.
    char tag[5];
    uint32_t stride;
    uint32_t max_rows;
    // A required table must be present and must carry flag 1 in its directory entry; an optional
    // one may carry 0 or 1.
    bool required;
};

// STRS has a stride of 1, so its row count and cap are in bytes. The caps also bound the scratch
// memory and the quadratic duplicate searches further down.
constexpr table_rule table_rules[] = {
    {"STRS", 1, 65536, true},
    {"META", 128, 1, true},
    {"VERT", 32, 131072, true},
    {"TRIS", 16, 262144, true},
    {"MATS", 48, 256, true},
    {"COLV", 12, 131072, true},
    {"COLT", 32, 262144, true},
    {"SURF", 48, 256, true},
    {"CPNT", 64, 1024, true},
    {"CPED", 4, 16384, true},
    {"RTHD", 32, 16384, true},
    {"RTND", 32, 16384, true},
    {"RTED", 4, 16384, true},
    {"GRID", 32, 64, true},
    {"VCOL", 4, 131072, false},
    {"UV2S", 8, 131072, false},
    {"ITEM", 32, 4096, false},
    {"OBJS", 64, 4096, false},
    {"RESP", 48, 1024, false},
    {"CAMR", 64, 1024, false},
    {"ZONE", 80, 4096, false},
    {"PROP", 32, 16384, false},
    {"TXAN", 32, 1024, false},
    {"TXSR", 24, 65536, false},
    {"TXPT", 8, 16384, false},
};

// Returns null for a tag outside the list. Such a table is still accepted if its entry has flags
// of 0, so a payload can carry optional tables that this code does not know.
const table_rule* rule_for(uint32_t tag) {
    for (const table_rule& r : table_rules)
        if (orvane_course_3d_tag(r.tag) == tag) return &r;
    return nullptr;
}

// Fields are addressed by 32-bit word here, but by byte where a pointer is passed to a vector
// helper: word 3 of a row is r + 12. Neither reader checks bounds, so the row must already be
// known to be long enough.
uint32_t w32(const uint8_t* row, uint32_t word) { return orvane_le32(row + 4 * word); }
int32_t s32(const uint8_t* row, uint32_t word) { return orvane_le32s(row + 4 * word); }

// One course being validated: the record under construction and the message sink.
struct check {
    const orvane_course_3d* c;
    char* message;
    size_t message_size;
    // Distinct texture ids used by materials and pattern animations together; only the first
    // texture_count entries are meaningful.
    uint32_t textures[128];
    uint32_t texture_count = 0;

    // Returns false so that a check can report and stop in one statement.
    bool fail(const char* table, uint32_t row, const char* reason) {
        fault(message, message_size, c->course_id, table, row, reason);
        return false;
    }
    // Adds a texture id to the distinct set; false when it would be the 129th.
    bool add_texture(uint32_t id) {
        // An id already held takes no new slot, so a full set still accepts repeats.
        for (uint32_t i = 0; i < texture_count; ++i)
            if (textures[i] == id) return true;
        if (texture_count == 128) return false;
        textures[texture_count++] = id;
        return true;
    }
};

// Accepts only the shortest encoding of each code point. For E2 82 AC, the lead byte gives 0x2,
// the next makes 0x82 and the last 0x20AC, which is above the three-byte minimum of 0x800 and
// passes. Zero bytes are ordinary characters here, which lets one call cover a table of many
// terminated strings.
bool utf8_valid(const uint8_t* s, uint32_t n) {
    uint32_t i = 0;
    while (i < n) {
        const uint8_t b = s[i];
        uint32_t len, cp;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            // Lead bytes C0 and C1 are left out because they could only encode values below 0x80,
            // which fit in one byte. That is why the range test after the loop has no case for
            // length 2.
            len = 2, cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3, cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4, cp = b & 0x07;
        } else {
            return false;
        }
        // Must come before the continuation bytes are read, or a sequence cut off at the end of
        // the table would be read past it. Since i < n, the subtraction cannot wrap.
        if (n - i < len) return false;
        for (uint32_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Rejects overlong forms, surrogates and values past the Unicode limit. For example, F4 90
        // 80 80 has an allowed lead byte but decodes to 0x110000.
        if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Fills in the course's payload and table views while checking them. Lookups by tag depend on
// these views, so this has to run before every other check.
bool check_header_and_directory(const orvane_asset_pack_section& s, orvane_course_3d* course, check& k) {
    const uint8_t* p = s.data;
    const uint64_t size = s.size;
    // The size test stands ahead of the word reads, so the 16 header words are known to exist
    // before any of them is read. The stored size and id must agree with the section that holds
    // the payload.
    bool ok = s.version == 1 && p && size >= 64 && size <= ORVANE_COURSE_3D_MAX_PAYLOAD && orvane_tag_is(p, "C3D1") &&
              w32(p, 1) == 1 && w32(p, 2) == size && w32(p, 3) == s.content_id && w32(p, 4) == 0;
    // Words 7 to 15 fill the rest of the 64-byte header and must be zero.
    for (uint32_t w = 7; ok && w < 16; ++w) ok = w32(p, w) == 0;
    if (!ok) return k.fail("header", 0, "invalid header/version/reserved fields");
    const uint32_t dir = w32(p, 5), count = w32(p, 6);
    // Directory entries are 20 bytes long. Dividing the space left avoids a product that could
    // overflow: with size 164 and dir 64, 100 / 20 allows at most 5 entries. The dir > size test
    // must come first, or size - dir would wrap.
    if (count < 1 || count > 32 || dir < 64 || dir % 4 != 0 || dir > size || (size - dir) / 20 < count)
        return k.fail("directory", 0, "invalid directory span");
    course->payload = p;
    course->payload_size = size;
    course->table_count = count;
    const uint64_t dir_end = dir + 20 * uint64_t{count};
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = p + dir + 20 * i;
        const uint32_t tag = w32(e, 0), offset = w32(e, 1), rows = w32(e, 2), stride = w32(e, 3), flags = w32(e, 4);
        const table_rule* rule = rule_for(tag);
        // The stride is tested for zero before it divides. The quotient is the number of whole
        // rows that fit: with size 1000, offset 900 and stride 32, at most 3 rows are accepted.
        bool row_ok = flags <= 1 && (rule || flags == 0) && stride != 0 && offset >= 64 && offset % 4 == 0 &&
                      offset <= size && (size - offset) / stride >= rows;
        if (row_ok && rule)
            row_ok = stride == rule->stride && rows <= rule->max_rows && (!rule->required || flags == 1);
        if (!row_ok) return k.fail("directory", i, "unknown required table or invalid count/stride/span/flags");
        const uint64_t bytes = uint64_t{stride} * rows;
        // Ranges are half-open, so a table may end exactly where the directory starts. Empty
        // tables occupy nothing and are exempt. The sums are done in 64 bits and cannot wrap.
        if (bytes > 0 && offset < dir_end && offset + bytes > dir) return k.fail("directory", i, "table overlaps directory");
        // Compares with the earlier entries only, which covers each pair once; at most 32 entries
        // keep this cheap. A repeated tag fails even when both tables are empty, since lookup by
        // tag would be ambiguous.
        for (uint32_t j = 0; j < i; ++j) {
            const uint8_t* f = p + dir + 20 * j;
            const uint64_t other = uint64_t{w32(f, 3)} * w32(f, 2);
            const bool overlap = bytes > 0 && other > 0 && offset < w32(f, 1) + other && w32(f, 1) < offset + bytes;
            if (w32(f, 0) == tag || overlap) return k.fail("directory", i, "duplicate or overlapping table");
        }
        // The view points into the payload and copies no rows.
        course->tables[i] = {tag, rows, stride, p + offset};
    }
    return true;
}

// Establishes that the tables the later checks read without a null test are there, and that the
// string table can be read.
bool check_required(check& k) {
    for (const table_rule& r : table_rules) {
        if (!r.required) continue;
        const orvane_course_3d_table_view* t = orvane_course_3d_table(k.c, orvane_course_3d_tag(r.tag));
        // A course may have no checkpoint gates and no graph edges. check_meta narrows this again
        // by demanding gates unless modes is exactly 16.
        const bool may_be_empty = !std::strcmp(r.tag, "CPNT") || !std::strcmp(r.tag, "CPED") || !std::strcmp(r.tag, "RTED");
        if (!t || (t->rows == 0 && !may_be_empty)) return k.fail(r.tag, 0, "required table missing or empty");
    }
    const orvane_course_3d_table_view* strs = orvane_course_3d_table(k.c, orvane_course_3d_tag("STRS"));
    // STRS is known to be non-empty here, so rows - 1 cannot wrap. With a zero in the last byte, a
    // string starting at any offset inside the table also ends inside it.
    if (strs->first[strs->rows - 1] != 0 || !utf8_valid(strs->first, strs->rows))
        return k.fail("STRS", 0, "invalid UTF-8 or unterminated strings");
    return true;
}

// Decodes every property row once. orvane_course_3d_open sets properties_checked on the strength
// of this pass, so a row that is skipped here would be taken as checked by later readers.
bool check_properties(check& k) {
    const uint32_t rows = count_at(k.c, "PROP");
    const course3d::property_tables tables = course3d::property_tables_of(k.c);
    for (uint32_t i = 0; i < rows; ++i) {
        const uint8_t* r = row_at(k.c, "PROP", i);
        const char* key = course3d::string_at(k.c, w32(r, 0));
        const uint32_t type = w32(r, 1);
        // The key test comes first because strchr needs a real string. A key must contain a colon,
        // as in tova:intro-order.
        if (!key || !std::strchr(key, ':') || type > 7 || w32(r, 6) != 0 || w32(r, 7) != 0)
            return k.fail("PROP", i, "invalid key/type/reserved or unsupported required property");
        orvane_course_3d_property p;
        // Only the success of decoding matters; the decoded value is dropped.
        if (!course3d::property_in(k.c, tables, i, &p)) return k.fail("PROP", i, "invalid value or reference");
    }
    return true;
}

// The NONE marker counts as resolved, because most texture fields are optional. A caller that
// needs a real texture has to exclude NONE itself, as the pattern keys in check_materials do.
bool resolves(check& k, uint32_t texture) {
    orvane_native_image image;
    return texture == ORVANE_COURSE_3D_NONE || orvane_course_3d_texture(k.c, texture, &image);
}

bool check_meta(check& k) {
    const uint8_t* m = row_at(k.c, "META", 0);
    const uint32_t modes = w32(m, 3), laps = w32(m, 4);
    // Five mode bits give the range 1 to 31. Only a course whose modes value is exactly 16 may
    // have zero laps or no gates; 17, for instance, needs both. When bit 0 is set, word 6, the
    // slot compared with the catalogue row, is limited to 0 to 3.
    bool ok = course3d::string_at(k.c, w32(m, 0)) && course3d::string_at(k.c, w32(m, 1)) &&
              course3d::string_at(k.c, w32(m, 2)) && modes >= 1 && modes <= 31 && laps <= 99 &&
              (modes == 16 || (laps != 0 && count_at(k.c, "CPNT") != 0)) && (!(modes & 1) || w32(m, 6) <= 3) &&
              s32(m, 14) >= 0 && s32(m, 15) > s32(m, 14) && unit_vector(m + 68, 3) && s32(m, 21) >= 0 &&
              w32(m, 23) == 0 && span_within(k.c, "PROP", w32(m, 24), w32(m, 25));
    // The row is 128 bytes, or 32 words, and the tail after the property span must be zero.
    for (uint32_t w = 26; ok && w < 32; ++w) ok = w32(m, w) == 0;
    if (!ok) return k.fail("META", 0, "invalid metadata/units/flags/properties");
    const uint32_t music_kind = w32(m, 7), music_id = w32(m, 8);
    // Music is named by a kind and an id together. Both may be NONE, but one without the other is
    // an error, as is a pair that the pack does not hold.
    if (music_kind != ORVANE_COURSE_3D_NONE || music_id != ORVANE_COURSE_3D_NONE) {
        orvane_asset_pack_section s;
        if (music_kind == ORVANE_COURSE_3D_NONE || music_id == ORVANE_COURSE_3D_NONE ||
            orvane_asset_pack_find_section(k.c->pack, music_kind, music_id, &s) != ORVANE_ASSET_PACK_OK)
            return k.fail("META", 0, "missing music reference");
    }
    if (!resolves(k, w32(m, 9)) || !resolves(k, w32(m, 10)) || !resolves(k, w32(m, 11)))
        return k.fail("META", 0, "missing preview/minimap/sky texture");
    orvane_course_3d_minimap_info minimap;
    // A minimap is optional, but once an image is named its details must be readable too.
    if (w32(m, 10) != ORVANE_COURSE_3D_NONE && !orvane_course_3d_minimap(k.c, &minimap))
        return k.fail("META", 0, "minimap needs a true-colour image and tova:minimap-low < tova:minimap-high");
    uint32_t ids[3], items = 0;
    orvane_course_3d_chase_info chase;
    // The values read here are discarded; the calls serve as tests. They are handed the message
    // buffer directly, so no fail call follows them.
    return course3d::physics_and_item_rules(k.c, ids, &items, k.message, k.message_size) &&
           orvane_course_3d_chase(k.c, &chase, k.message, k.message_size);
}

bool check_mesh(check& k) {
    // The tables looked up once: these loops run over every vertex and triangle of the course.
    const auto table = [&](const char(&name)[5]) { return orvane_course_3d_table(k.c, orvane_course_3d_tag(name)); };
    // A missing table counts as having no rows.
    const auto rows = [](const orvane_course_3d_table_view* t) { return t ? t->rows : 0; };
    const orvane_course_3d_table_view *vert = table("VERT"), *colv = table("COLV"), *tris = table("TRIS"),
                                      *colt = table("COLT");
    // With at least three vertices in each table, the row arithmetic below never starts from an
    // absent one.
    if (rows(vert) < 3 || rows(colv) < 3) return k.fail("VERT", 0, "mesh needs three vertices");
    // Rows by address from the table start: every index below is under its table's row count.
    const auto row = [](const orvane_course_3d_table_view* t, uint32_t i) { return t->first + size_t{i} * t->stride; };
    for (uint32_t i = 0, n = rows(vert); i < n; ++i) {
        const uint8_t* r = row(vert, i);
        if (!within_world(r) || !unit_vector(r + 12, 3)) return k.fail("VERT", i, "invalid position or unit normal");
    }
    for (uint32_t i = 0, n = rows(colv); i < n; ++i)
        if (!within_world(row(colv, i))) return k.fail("COLV", i, "invalid position or unit normal");
    const uint32_t verts = rows(vert);
    // An absent attribute table is fine, but one that is present needs one row per render vertex.
    // An empty one therefore fails, since there are at least three vertices.
    if (orvane_course_3d_table(k.c, orvane_course_3d_tag("VCOL")) && count_at(k.c, "VCOL") != verts)
        return k.fail("VCOL", 0, "vertex attribute count mismatch");
    if (orvane_course_3d_table(k.c, orvane_course_3d_tag("UV2S")) && count_at(k.c, "UV2S") != verts)
        return k.fail("UV2S", 0, "vertex attribute count mismatch");
    const uint32_t mats = count_at(k.c, "MATS");
    for (uint32_t i = 0, n = rows(tris); i < n; ++i) {
        const uint8_t* r = row(tris, i);
        // A render triangle must name a material; NONE is not accepted here.
        if (!course3d::triangle_valid(vert, r) || w32(r, 3) >= mats)
            return k.fail("TRIS", i, "degenerate triangle or invalid index");
    }
    const uint32_t surfs = count_at(k.c, "SURF"), resps = count_at(k.c, "RESP"), zones = count_at(k.c, "ZONE"),
                   objs = count_at(k.c, "OBJS");
    for (uint32_t i = 0, n = rows(colt); i < n; ++i) {
        const uint8_t* r = row(colt, i);
        // For optional references: either NONE or a row that exists. When the target table is
        // absent its count is 0, so only NONE passes.
        const auto ref = [&](uint32_t word, uint32_t count) {
            return w32(r, word) == ORVANE_COURSE_3D_NONE || w32(r, word) < count;
        };
        // The surface in word 3 is mandatory, while the response, zone and object references in
        // words 5 to 7 may be NONE.
        if (!course3d::triangle_valid(colv, r) || w32(r, 3) >= surfs || w32(r, 4) != 0 || !ref(5, resps) ||
            !ref(6, zones) || !ref(7, objs))
            return k.fail("COLT", i, "invalid collision triangle/reference/flags");
    }
    return true;
}

bool check_materials(check& k) {
    for (uint32_t i = 0, n = count_at(k.c, "MATS"); i < n; ++i) {
        const uint8_t* r = row_at(k.c, "MATS", i);
        for (uint32_t w = 0; w < 4; ++w) {
            const uint32_t id = w32(r, w);
            if (id == ORVANE_COURSE_3D_NONE) continue;
            // Resolving comes before counting, so only textures that exist take a place in the set
            // of 128.
            if (!resolves(k, id)) return k.fail("MATS", i, "invalid texture");
            if (!k.add_texture(id)) return k.fail("MATS", i, "texture cap exceeded");
        }
        // These are 16.16 fixed-point ratios, with 0x10000 standing for 1.
        if (w32(r, 6) > 0x10000 || w32(r, 7) > 0x10000 || w32(r, 8) > 0x10000)
            return k.fail("MATS", i, "ratio outside 0..1");
        const uint32_t flags = w32(r, 9);
        // Six flag bits are allowed, and bits 4 and 5 exclude each other: 0x10 or 0x20 passes,
        // 0x30 does not.
        if (flags > 63 || (flags & 0x30) == 0x30 || !span_within(k.c, "PROP", w32(r, 10), w32(r, 11)) ||
            !course3d::presence_valid(k.c, w32(r, 10), w32(r, 11)))
            return k.fail("MATS", i, "invalid flags/properties");
    }
    for (uint32_t i = 0, n = count_at(k.c, "TXAN"); i < n; ++i) {
        const uint8_t* r = row_at(k.c, "TXAN", i);
        const uint32_t kind = w32(r, 1), frames = w32(r, 2), first = w32(r, 3), keys = w32(r, 4);
        // Kind 0 takes its keys from TXSR and needs either a single key or one for each frame.
        // Kind 1 takes them from TXPT, where each key carries its own frame number, so any
        // non-zero count may be given.
        const bool ok = w32(r, 0) < count_at(k.c, "MATS") && kind <= 1 && frames >= 1 && frames <= 65535 && keys != 0 &&
                        w32(r, 5) == 0 && w32(r, 6) == 0 && w32(r, 7) == 0 &&
                        span_within(k.c, kind == 0 ? "TXSR" : "TXPT", first, keys) &&
                        (kind == 1 || keys == 1 || keys == frames);
        if (!ok) return k.fail("TXAN", i, "invalid material/kind/frames/span");
        // A material may have one animation of each kind, so a second row matches only if both
        // material and kind agree.
        for (uint32_t j = 0; j < i; ++j) {
            const uint8_t* o = row_at(k.c, "TXAN", j);
            if (w32(o, 0) == w32(r, 0) && w32(o, 1) == kind) return k.fail("TXAN", i, "duplicate material animation");
        }
        // The span check above has placed first + keys inside the table, so the end of this loop
        // cannot wrap.
        for (uint32_t key = first; key < first + keys; ++key) {
            if (kind == 1) {
                const uint8_t* t = row_at(k.c, "TXPT", key);
                const uint32_t frame = w32(t, 0), id = w32(t, 1);
                // The first key must be at frame 0, so that there is a texture from the start, and
                // later keys must strictly increase. With 30 frames, keys at 0, 10 and 20 pass; 0,
                // 10, 10 and 0, 30 fail. Testing key == first before reading key - 1 keeps the
                // read inside this animation's span.
                const bool rising = key == first ? frame == 0 : frame > w32(row_at(k.c, "TXPT", key - 1), 0);
                if (frame >= frames || !rising || id == ORVANE_COURSE_3D_NONE || !resolves(k, id))
                    return k.fail("TXPT", key, "pattern keys must ascend from frame 0 to valid textures");
                // Pattern textures share the limit with the material textures added above, so the
                // 128 applies to the whole course.
                if (!k.add_texture(id)) return k.fail("TXPT", key, "texture cap exceeded");
            } else {
                const uint8_t* t = row_at(k.c, "TXSR", key);
                // Matrix entries are signed 16.16 values: 0x1000000 / 0x10000 is 256, and both
                // ends are allowed.
                for (uint32_t w = 0; w < 6; ++w)
                    if (s32(t, w) < -0x1000000 || s32(t, w) > 0x1000000)
                        return k.fail("TXSR", key, "texture matrix outside +-256");
            }
        }
    }
    return true;
}

bool check_surfaces(check& k) {
    for (uint32_t i = 0, n = count_at(k.c, "SURF"); i < n; ++i) {
        const uint8_t* r = row_at(k.c, "SURF", i);
        if (w32(r, 0) > 9 || w32(r, 1) != 0 || !span_within(k.c, "PROP", w32(r, 10), w32(r, 11)) ||
            !course3d::presence_valid(k.c, w32(r, 10), w32(r, 11)))
            return k.fail("SURF", i, "invalid surface type/flags/properties");
        // Word 5 is a ratio capped at 1 in 16.16 form; the other coefficients only have to be
        // non-negative.
        if (s32(r, 2) < 0 || s32(r, 3) < 0 || s32(r, 4) < 0 || w32(r, 5) > 0x10000 || s32(r, 6) < 0 || s32(r, 7) < 0 ||
            s32(r, 8) < 0)
            return k.fail("SURF", i, "invalid physical coefficient");
        orvane_course_3d_surface_info info;
        // Run after the property span has been checked, because this reader looks up an optional
        // property of the surface.
        if (!orvane_course_3d_surface(k.c, i, &info))
            return k.fail("SURF", i, "invalid jump-max-distance property/applicability");
    }
    return true;
}

// Route references are optional, so NONE passes. Only the index is tested here; the route itself
// is checked later, in validate_graphs.
bool route_ref(check& k, uint32_t route) { return route == ORVANE_COURSE_3D_NONE || route < count_at(k.c, "RTHD"); }

bool check_placements(check& k) {
    for (uint32_t i = 0, n = count_at(k.c, "GRID"); i < n; ++i) {
        const uint8_t* r = row_at(k.c, "GRID", i);
        // The four components at byte 12 are words 3 to 6, directly after the position.
        if (!within_world(r) || !unit_vector(r + 12, 4) || w32(r, 7) != 0)
            return k.fail("GRID", i, "invalid spawn transform/flags");
    }
    for (uint32_t i = 0, n = count_at(k.c, "ITEM"); i < n; ++i) {
        const uint8_t* r = row_at(k.c, "ITEM", i);
        if (!within_world(r) || s32(r, 3) < 1 || w32(r, 4) > 0xFFFF || w32(r, 5) == 0 ||
            !span_within(k.c, "PROP", w32(r, 6), w32(r, 7)))
            return k.fail("ITEM", i, "invalid item placement");
    }
    for (uint32_t i = 0, n = count_at(k.c, "OBJS"); i < n; ++i) {
        const uint8_t* r = row_at(k.c, "OBJS", i);
        orvane_asset_pack_section s;
        if (orvane_asset_pack_find_section(k.c->pack, w32(r, 1), w32(r, 2), &s) != ORVANE_ASSET_PACK_OK ||
            !within_world(r + 12) || !unit_vector(r + 24, 4) || w32(r, 10) == 0 || w32(r, 11) == 0 ||
            w32(r, 12) == 0 || !route_ref(k, w32(r, 13)) || !span_within(k.c, "PROP", w32(r, 14), w32(r, 15)))
            return k.fail("OBJS", i, "invalid object transform/reference");
    }
    const uint32_t modes = w32(row_at(k.c, "META", 0), 3);
    for (uint32_t i = 0, n = count_at(k.c, "RESP"); i < n; ++i) {
        const uint8_t* r = row_at(k.c, "RESP", i);
        const uint32_t gate = w32(r, 7);
        // A respawn point has to name an existing gate, except when modes is exactly 16, where
        // NONE is allowed as well.
        const bool gate_ok = gate == ORVANE_COURSE_3D_NONE ? modes == 16 : gate < count_at(k.c, "CPNT");
        if (!within_world(r) || !unit_vector(r + 12, 4) || !gate_ok || s32(r, 8) < 1 || w32(r, 9) != 0 ||
            !route_ref(k, w32(r, 10)) || w32(r, 11) != 0)
            return k.fail("RESP", i, "invalid respawn transform/reference/flags");
    }
    const uint32_t cameras = count_at(k.c, "CAMR");
    for (uint32_t i = 0; i < cameras; ++i) {
        const uint8_t* r = row_at(k.c, "CAMR", i);
        // Word 9 must exceed word 8, which is itself at least 1, so the range between them is
        // never empty.
        if (!within_world(r) || !unit_vector(r + 12, 4) || w32(r, 7) < 1 || w32(r, 7) > 32767 || s32(r, 8) < 1 ||
            s32(r, 9) <= s32(r, 8) || !route_ref(k, w32(r, 10)) ||
            (w32(r, 11) != ORVANE_COURSE_3D_NONE && w32(r, 11) >= count_at(k.c, "OBJS")) || w32(r, 12) != 0 ||
            !span_within(k.c, "PROP", w32(r, 14), w32(r, 15)))
            return k.fail("CAMR", i, "invalid camera transform/frustum/reference");
    }
    static const char intro_text[] =
        "intro shot needs a unique tova:intro-order, tova:camera-ticks, tova:camera-fov-end, "
        "tova:camera-target-begin/end and a kind-2 route";
    // Indexed by intro order, which is limited to 0 to 1023 before it is used as an index. CAMR is
    // capped at 1024 rows, so the later loop over shots stays within the array too.
    bool used[1024] = {};
    uint32_t shots = 0;
    for (uint32_t i = 0; i < cameras; ++i) {
        const uint8_t* r = row_at(k.c, "CAMR", i);
        if (w32(r, 15) == 0) continue;
        orvane_course_3d_property p;
        // A camera without this property is an ordinary one and takes no part in the intro
        // sequence.
        if (!orvane_course_3d_property_find(k.c, w32(r, 14), w32(r, 15), "tova:intro-order", &p)) continue;
        const int32_t order = orvane_course_3d_property_int(p);
        orvane_course_3d_intro_shot_info shot;
        // The used test rejects a second camera with the same order; without it, a lookup by order
        // could not tell the two apart.
        if (p.type != 0 || order < 0 || order > 1023 || used[order] ||
            !orvane_course_3d_intro_shot(k.c, static_cast<uint32_t>(order), &shot))
            return k.fail("CAMR", i, intro_text);
        used[order] = true;
        ++shots;
    }
    // The orders are distinct, so if the first shots entries are all used there can be no gap.
    // Orders 0, 1 and 3 give three shots, and entry 2 is found unset. The row in this message is
    // the missing order, not a camera row.
    for (uint32_t order = 0; order < shots; ++order)
        if (!used[order]) return k.fail("CAMR", order, "intro shot orders must run 0..count-1");
    for (uint32_t i = 0, n = count_at(k.c, "ZONE"); i < n; ++i) {
        const uint8_t* r = row_at(k.c, "ZONE", i);
        if (!within_world(r) || s32(r, 3) < 1 || s32(r, 4) < 1 || s32(r, 5) < 1 || !unit_vector(r + 24, 4) ||
            w32(r, 14) != 0 || w32(r, 19) != 0 || !span_within(k.c, "PROP", w32(r, 17), w32(r, 18)))
            return k.fail("ZONE", i, "invalid zone transform/properties/flags");
        // Kinds 1 to 4 each need properties of their own, tested by calling the matching reader
        // and dropping its result. Other kinds have to pass only the shared checks above.
        const uint32_t kind = w32(r, 13);
        orvane_course_3d_gravity_point_info gravity;
        orvane_course_3d_sound_zone_info sound;
        orvane_course_3d_emitter_zone_info emitter;
        if (kind == 1 && !orvane_course_3d_gravity_point(k.c, i, &gravity))
            return k.fail("ZONE", i, "gravity-path point needs gravity, a kind-1 tova:gravity-next and boolean tova:anti-gravity");
        if (kind == 2 && !orvane_course_3d_gravity_point(k.c, i, &gravity))
            return k.fail("ZONE", i, "glide-path point needs gravity, a kind-2 tova:glide-next and boolean tova:glide-cannon");
        if (kind == 3 && !orvane_course_3d_sound_zone(k.c, i, &sound))
            return k.fail("ZONE", i, "sound emitter needs an integer tova:sound 1..65535 and tova:sound-period 0..65535");
        if (kind == 4 && !orvane_course_3d_emitter_zone(k.c, i, &emitter))
            return k.fail("ZONE", i, "particle emitter needs a positive integer tova:emitter");
    }
    return true;
}

struct owner_span {
    const char* owner;
    const char* owned;
    uint32_t first_word;
};

// Checks that the spans in the owner table cover each owned row exactly once. With 5 rows, spans
// (0,2) and (2,3) pass; (0,2) and (1,4) collide at row 1; (0,2) and (3,2) leave row 2 unowned.
// Here first_word is the word holding the span's start, and the count follows it.
bool check_partition(check& k, const char (&owner)[5], const char (&owned)[5], uint32_t first_word) {
    const uint32_t rows = count_at(k.c, owned);
    // One byte per owned row, cleared by the trailing parentheses. The nothrow form turns an
    // allocation failure into a reported fault instead of an exception.
    std::unique_ptr<uint8_t[]> covered(new (std::nothrow) uint8_t[rows + 1]());
    if (!covered) return k.fail(owner, 0, "cannot allocate bounded ownership scratch");
    for (uint32_t i = 0, n = count_at(k.c, owner); i < n; ++i) {
        const uint8_t* r = row_at(k.c, owner, i);
        const uint32_t first = w32(r, first_word), count = w32(r, first_word + 1);
        // Guards the writes to covered below. An empty span passes and claims nothing.
        if (!span_within(k.c, owned, first, count)) return k.fail(owner, i, "ownership span outside graph table");
        for (uint32_t j = first; j < first + count; ++j) {
            if (covered[j]) return k.fail(owner, i, "overlapping ownership spans");
            covered[j] = 1;
        }
    }
    for (uint32_t j = 0; j < rows; ++j)
        if (!covered[j]) return k.fail(owned, 0, "unowned graph rows");
    return true;
}

// First bounds each row and edge target, then checks ownership, then walks the graphs. The walks
// use edge targets directly as array indexes, so they must stay behind the earlier passes.
bool validate_graphs(check& k) {
    const uint32_t gates = count_at(k.c, "CPNT"), gate_edges = count_at(k.c, "CPED");
    const uint32_t nodes = count_at(k.c, "RTND"), node_edges = count_at(k.c, "RTED");
    for (uint32_t i = 0; i < gates; ++i) {
        const uint8_t* r = row_at(k.c, "CPNT", i);
        // The dot product only of unit vectors: their components are at most 2^30, so the sum
        // of three products fits; of any other words it could overflow.
        const auto dot_small = [r] {
            int64_t dot = 0;
            for (int a = 0; a < 3; ++a) dot += int64_t{s32(r, 3 + a)} * s32(r, 6 + a);
            // Components are scaled by 2^30, so the dot product is scaled by 2^60. A limit of 2^50
            // lets the two directions deviate from a right angle by a cosine of about 0.001.
            return (dot < 0 ? -dot : dot) <= (int64_t{1} << 50);
        };
        // dot_small has to stay after both unit_vector calls, because short-circuiting is what
        // keeps it from running on other words.
        const bool ok = within_world(r) && unit_vector(r + 12, 3) && unit_vector(r + 24, 3) && dot_small() &&
                        s32(r, 9) >= 1 && s32(r, 10) >= 1 && span_within(k.c, "CPED", w32(r, 13), w32(r, 14)) &&
                        w32(r, 15) < 8;
        if (!ok) return k.fail("CPNT", i, "invalid gate/edge span/flags");
    }
    for (uint32_t i = 0; i < gate_edges; ++i)
        if (w32(row_at(k.c, "CPED", i), 0) >= gates) return k.fail("CPED", i, "invalid successor gate");
    for (uint32_t i = 0; i < nodes; ++i) {
        const uint8_t* r = row_at(k.c, "RTND", i);
        if (!within_world(r) || s32(r, 3) <= 0 || s32(r, 4) < 0 || !span_within(k.c, "RTED", w32(r, 5), w32(r, 6)) ||
            w32(r, 7) != 0)
            return k.fail("RTND", i, "invalid route node/edge span/flags");
    }
    for (uint32_t i = 0; i < node_edges; ++i)
        if (w32(row_at(k.c, "RTED", i), 0) >= nodes) return k.fail("RTED", i, "invalid successor node");
    // Each route owns its nodes and each node or gate owns its edges, with nothing shared or left
    // over. An edge therefore has a single source, and a node belongs to a single route.
    if (!check_partition(k, "RTHD", "RTND", 1) || !check_partition(k, "RTND", "RTED", 5) ||
        !check_partition(k, "CPNT", "CPED", 13))
        return false;

    // Sized to the larger graph (both within the table caps); the walks write the index and
    // counter entries before reading them, so only the state bytes in use are cleared.
    const uint32_t cap = gates > nodes ? gates : nodes;
    // One block holds two word arrays followed by a byte array. With cap 100, index takes bytes 0
    // to 399, counter 400 to 799 and state 800 to 899. The words come first so that they stay
    // aligned.
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[size_t{cap} * 4 * 2 + cap + 1]);
    if (!scratch) return k.fail("graphs", 0, "cannot allocate bounded graph scratch");
    uint32_t* index = reinterpret_cast<uint32_t*>(scratch.get());
    uint32_t* counter = index + cap;
    uint8_t* state = scratch.get() + size_t{cap} * 8;

    // A breadth-first walk from gate 0, with index as the queue. Cycles are fine here, since laps
    // need them; only reachability is tested.
    if (gates > 0) {
        std::memset(state, 0, gates);
        uint32_t head = 0, tail = 0;
        index[tail++] = 0;
        state[0] = 1;
        while (head < tail) {
            const uint8_t* g = row_at(k.c, "CPNT", index[head++]);
            for (uint32_t e = 0; e < w32(g, 14); ++e) {
                const uint32_t next = w32(row_at(k.c, "CPED", w32(g, 13) + e), 0);
                // A gate is marked when it is queued, not when it is taken out, so it enters at
                // most once and tail never passes gates.
                if (!state[next]) {
                    state[next] = 1;
                    index[tail++] = next;
                }
            }
        }
        // tail has counted every gate reached. With three gates and edges 0 to 1 and 1 to 0 only,
        // it ends at 2 and the course fails.
        if (tail != gates) return k.fail("CPNT", 0, "unreachable checkpoint gate");
    }

    for (uint32_t r = 0, n = count_at(k.c, "RTHD"); r < n; ++r) {
        const uint8_t* route = row_at(k.c, "RTHD", r);
        // start is a node index in the whole RTND table, not relative to the route, so it must lie
        // within first and first + count.
        const uint32_t first = w32(route, 1), count = w32(route, 2), start = w32(route, 3), loop = w32(route, 4);
        if (w32(route, 0) > 2 || count == 0 || !span_within(k.c, "RTND", first, count) || start < first ||
            start - first >= count || loop > 1 || !span_within(k.c, "PROP", w32(route, 5), w32(route, 6)) ||
            w32(route, 7) != 0)
            return k.fail("RTHD", r, "invalid route kind/span/start/flags");
        // A depth-first walk without recursion, so a long route cannot exhaust the call stack.
        // index holds the current path and counter the next edge to try at each level. A state of
        // 0 means unvisited; nodes are pushed only from that state, so depth never exceeds the
        // route's node count.
        std::memset(state, 0, nodes);
        uint32_t depth = 0;
        index[depth] = start;
        counter[depth++] = 0;
        state[start] = 1;  // on the walk path
        while (depth > 0) {
            const uint32_t node = index[depth - 1];
            const uint8_t* nr = row_at(k.c, "RTND", node);
            const uint32_t at = counter[depth - 1];
            if (at >= w32(nr, 6)) {
                state[node] = 2;  // finished
                --depth;
                continue;
            }
            // Advanced before the edge is followed, so that returning to this node goes on with
            // its next edge.
            ++counter[depth - 1];
            const uint32_t edge = w32(nr, 5) + at;
            const uint32_t next = w32(row_at(k.c, "RTED", edge), 0);
            // Meeting a node still on the path closes a cycle, allowed only when loop is 1. With
            // nodes 4, 5 and 6 linked in a ring, the edge from 6 finds node 4 in state 1. A
            // finished node in state 2 is merely where branches join again, and is accepted either
            // way.
            if (next < first || next - first >= count || (loop == 0 && state[next] == 1))
                return k.fail("RTED", edge, "successor leaves route or undeclared cycle");
            if (state[next] != 0) continue;
            state[next] = 1;
            index[depth] = next;
            counter[depth++] = 0;
        }
        // Every node of the route must have been reached from start. The marks are cleared for
        // each route, so an earlier walk cannot hide a gap.
        for (uint32_t node = first; node < first + count; ++node)
            if (!state[node]) return k.fail("RTHD", r, "unreachable route node");
    }
    return true;
}

// The catalogue row is stored apart from the course under the same content id. Its cup, slot and
// modes repeat META words, and the two copies must agree.
bool check_catalog(check& k) {
    orvane_asset_pack_section s;
    orvane_course_3d_catalog_row row;
    if (orvane_asset_pack_find_section(k.c->pack, ORVANE_KIND_COURSE_CATALOGUE_ROW_3D, k.c->course_id, &s) !=
            ORVANE_ASSET_PACK_OK ||
        !course3d::catalog_section(&s, &row, nullptr, 0))
        return k.fail("C3C1", 0, "missing or malformed catalog row");
    const uint8_t* m = row_at(k.c, "META", 0);
    if (row.cup_id != w32(m, 5) || row.slot != w32(m, 6) || row.modes != w32(m, 3))
        return k.fail("C3C1", 0, "catalog disagrees with META");
    return true;
}

}  // namespace

// Returns 1 and fills out on success; otherwise it returns 0 and leaves out zeroed, provided out
// is not null. The result points into the section's bytes, so those must stay in place for as long
// as it is used.
int orvane_course_3d_open(const orvane_asset_pack* pack, uint32_t course_id, orvane_course_3d* out, char* message,
                          size_t message_size) {
    if (out) *out = {};
    if (message && message_size > 0) message[0] = 0;
    // Built in a local record and copied out only at the end, so a caller never sees a partly
    // checked course.
    orvane_course_3d course{};
    course.pack = pack;
    course.course_id = course_id;
    // Holds a pointer to the local record, so the checks see the table views as soon as the
    // directory check stores them.
    check k{&course, message, message_size, {}};
    orvane_asset_pack_section s;
    if (!pack || !out || orvane_asset_pack_find_section(pack, ORVANE_KIND_COURSE_MODEL_3D, course_id, &s) != ORVANE_ASSET_PACK_OK) {
        k.fail("header", 0, "missing course or invalid arguments");
        return 0;
    }
    // These three run before properties_checked is set, because that flag vouches for the property
    // rows.
    if (!check_header_and_directory(s, &course, k) || !check_required(k) || !check_properties(k)) return 0;
    // Every PROP row has decoded: the checks below, which walk property spans many times, and the
    // course's readers take the rows as they stand.
    course.properties_checked = 1;
    const bool ok = check_meta(k) && check_mesh(k) && check_materials(k) && check_surfaces(k) &&
                    check_placements(k) && validate_graphs(k) && check_catalog(k);
    if (!ok) return 0;
    *out = course;
    return 1;
}

// Checks each section in pack order and stops at the first fault. Where a fault belongs to no
// single course, the course id is given as 0 and the section's content id is reported in the row
// position.
int orvane_course_3d_validate_pack(const orvane_asset_pack* pack, char* message, size_t message_size) {
    if (message && message_size > 0) message[0] = 0;
    if (!pack) {
        fault(message, message_size, 0, "pack", 0, "invalid arguments");
        return 0;
    }
    uint32_t item_rules = 0;
    for (uint32_t i = 0; i < pack->section_count; ++i) {
        orvane_asset_pack_section s;
        if (orvane_asset_pack_section_at(pack, i, &s) != ORVANE_ASSET_PACK_OK) {
            fault(message, message_size, 0, "pack", i, "invalid section");
            return 0;
        }
        switch (s.kind) {
            case ORVANE_KIND_COURSE_MODEL_3D: {
                orvane_course_3d course;
                // Opening a course also requires its catalogue row, and the catalogue case below
                // requires the course, so neither can stand alone.
                if (!orvane_course_3d_open(pack, s.content_id, &course, message, message_size)) return 0;
                break;
            }
            case ORVANE_KIND_COURSE_CATALOGUE_ROW_3D: {
                orvane_course_3d_catalog_row row;
                if (!course3d::catalog_section(&s, &row, message, message_size)) return 0;
                orvane_asset_pack_section course;
                if (orvane_asset_pack_find_section(pack, ORVANE_KIND_COURSE_MODEL_3D, s.content_id, &course) !=
                    ORVANE_ASSET_PACK_OK) {
                    fault(message, message_size, s.content_id, "C3C1", 0, "missing course");
                    return 0;
                }
                // Looks only at earlier sections, so each pair is compared once, when the later
                // row is reached. Two courses may not claim the same slot of the same cup.
                for (uint32_t j = 0; j < i; ++j) {
                    orvane_asset_pack_section e;
                    orvane_course_3d_catalog_row other;
                    if (orvane_asset_pack_section_at(pack, j, &e) == ORVANE_ASSET_PACK_OK &&
                        e.kind == ORVANE_KIND_COURSE_CATALOGUE_ROW_3D && course3d::catalog_section(&e, &other, nullptr, 0) &&
                        other.cup_id == row.cup_id && other.slot == row.slot) {
                        fault(message, message_size, s.content_id, "C3C1", 0, "ambiguous cup/slot");
                        return 0;
                    }
                }
                break;
            }
            case ORVANE_KIND_COURSE_TEXTURE:
                if (s.version != 1 || !course3d::texture_image(s.data, s.size, nullptr)) {
                    fault(message, message_size, 0, "texture", s.content_id, "invalid kind101 image");
                    return 0;
                }
                break;
            case ORVANE_KIND_KART_PHYSICS_PROFILE: {
                orvane_mesh_kart_profile profile;
                if (!orvane_mesh_kart_profile_asset_open(&s, &profile)) {
                    fault(message, message_size, 0, "KPH2", s.content_id, "invalid physics profile");
                    return 0;
                }
                break;
            }
            case ORVANE_KIND_ITEM_ODDS_AND_RULES_3D: {
                orvane_mesh_item_rules rules;
                // The counter runs over the whole pack: 256 rule sections are accepted and the
                // next one fails before it is opened.
                if (++item_rules > 256 || !orvane_mesh_item_rules_asset_open(&s, &rules)) {
                    fault(message, message_size, 0, "MIR1", s.content_id, "invalid or excessive item profiles");
                    return 0;
                }
                break;
            }
            case ORVANE_KIND_TEXTURE_BUNDLE: {
                uint32_t count = 0;
                // Must succeed before the entries are read, since it supplies the count that
                // bounds the loop below.
                if (!course3d::bundle_header(&s, &count)) {
                    fault(message, message_size, 0, "TXB1", s.content_id, "invalid texture bundle header");
                    return 0;
                }
                for (uint32_t e = 0; e < count; ++e) {
                    // Entries are 16 bytes each and start at byte 16, with the id in the first
                    // word. Entry 2 is compared at bytes 48 and 32. The comparison is strict, so
                    // ids 5, 9, 9 fail there as a duplicate.
                    const bool ascending =
                        e == 0 || orvane_le32(s.data + 16 + 16 * e) > orvane_le32(s.data + 16 + 16 * (e - 1));
                    if (!ascending || !course3d::bundle_entry(&s, e, nullptr)) {
                        fault(message, message_size, 0, "TXB1", s.content_id,
                              "bundle entries must ascend and hold valid images");
                        return 0;
                    }
                }
                break;
            }
            // Sections of other kinds are passed over without being judged.
            default:
                break;
        }
    }
    return 1;
}
