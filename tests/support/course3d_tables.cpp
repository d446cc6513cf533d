/*
 * Turns a C3D1 payload into editable tables and back into bytes. c3d_course_of finds the kind-99
 * entry and c3d_read splits it; row, string and property edits then work on each table's raw
 * little-endian bytes. c3d_store rebuilds the payload through c3d_write, and c3d_pack_build sorts,
 * packs and opens the entries. Directory offsets and row counts are worked out only while writing,
 * so a table can grow without the others being adjusted. Edits stay in the c3d_course copy until
 * c3d_store is called.
 */
#include "support/course3d_tables.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "base/payload_bytes.h"
#include "course3d_format/course_3d.h"
#include "pack/asset_pack_kind.h"
#include "support/hud_payloads.h"
#include "support/le_bytes.h"

namespace {

// Supplies the stride and flag of tables that table() creates; a table read from a payload keeps
// the values of its own directory row.
struct known_table {
    const char* tag;
    uint32_t stride;
    bool required;
};

constexpr known_table known[] = {
    {"STRS", 1, true},
    {"META", 128, true},
    {"VERT", 32, true},
    {"TRIS", 16, true},
    {"MATS", 48, true},
    {"COLV", 12, true},
    {"COLT", 32, true},
    {"SURF", 48, true},
    {"CPNT", 64, true},
    {"CPED", 4, true},
    {"RTHD", 32, true},
    {"RTND", 32, true},
    {"RTED", 4, true},
    {"GRID", 32, true},
    {"VCOL", 4, false},
    {"UV2S", 8, false},
    {"ITEM", 32, false},
    {"OBJS", 64, false},
    {"RESP", 48, false},
    {"CAMR", 64, false},
    {"ZONE", 80, false},
    {"PROP", 32, false},
    {"TXAN", 32, false},
    {"TXSR", 24, false},
    {"TXPT", 8, false},
};

// Packs the first character into the lowest byte, so that a little-endian write puts the tag down
// in reading order: "META" is 0x4154454D. The tag must have at least four characters.
uint32_t tag_of(const char* tag) {
    return static_cast<uint32_t>(static_cast<uint8_t>(tag[0])) | static_cast<uint32_t>(static_cast<uint8_t>(tag[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(tag[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(tag[3])) << 24;
}

}  // namespace

c3d_table* c3d_course::find(const char* tag) {
    for (c3d_table& t : tables)
        if (t.tag == tag_of(tag)) return &t;
    return nullptr;
}

// Appending may reallocate `tables`, so a reference or pointer from an earlier table() or find()
// call must not be used after a call that creates a table.
c3d_table& c3d_course::table(const char* tag) {
    if (c3d_table* t = find(tag)) return *t;
    c3d_table t;
    t.tag = tag_of(tag);
    // A tag outside the known list gets one-word rows and flag 0.
    t.stride = 4;
    for (const known_table& k : known)
        if (std::strcmp(k.tag, tag) == 0) {
            t.stride = k.stride;
            t.flags = k.required ? 1 : 0;
        }
    tables.push_back(t);
    return tables.back();
}

void c3d_course::drop_table(const char* tag) {
    for (size_t i = 0; i < tables.size(); ++i)
        if (tables[i].tag == tag_of(tag)) {
            tables.erase(tables.begin() + static_cast<long>(i));
            return;
        }
}

// An absent table counts as 0 rows and is not created, unlike with word() and the other editing
// calls, which go through table(). A partial row at the end is not counted.
uint32_t c3d_course::rows(const char* tag) {
    const c3d_table* t = find(tag);
    return t ? static_cast<uint32_t>(t->bytes.size() / t->stride) : 0;
}

uint32_t c3d_course::word(const char* tag, uint32_t row, uint32_t w) {
    c3d_table& t = table(tag);
    // Row 2, word 9 of a table with stride 64 is at byte 2 * 64 + 4 * 9 = 164. The 64-bit
    // arithmetic keeps a huge row from wrapping back into range before the check below.
    const size_t at = size_t{row} * t.stride + 4 * size_t{w};
    if (at + 4 > t.bytes.size()) throw std::out_of_range("c3d word");
    return orvane_le32(t.bytes.data() + at);
}

void c3d_course::set_word(const char* tag, uint32_t row, uint32_t w, uint32_t value) {
    c3d_table& t = table(tag);
    le_put32(t.bytes, size_t{row} * t.stride + 4 * size_t{w}, value);
}

uint32_t c3d_course::add_row(const char* tag, const std::vector<uint32_t>& words) {
    c3d_table& t = table(tag);
    const uint32_t index = static_cast<uint32_t>(t.bytes.size() / t.stride);
    const size_t at = t.bytes.size();
    // Growing by a full stride first leaves the words not given as zero; `words` must fit in the
    // stride.
    t.bytes.resize(at + t.stride, 0);
    for (size_t k = 0; k < words.size(); ++k) le_put32(t.bytes, at + 4 * k, words[k]);
    return index;
}

uint32_t c3d_course::add_row(const char* tag, std::initializer_list<uint32_t> words) {
    return add_row(tag, std::vector<uint32_t>(words));
}

// Later rows move down by one and nothing that refers to them is renumbered, so indices and spans
// held in other tables are the caller's to fix.
void c3d_course::drop_row(const char* tag, uint32_t row) {
    c3d_table& t = table(tag);
    const auto at = t.bytes.begin() + static_cast<long>(size_t{row} * t.stride);
    t.bytes.erase(at, at + t.stride);
}

// Strings are only appended, never shared or moved, so offsets handed out earlier stay valid.
uint32_t c3d_course::add_string(const std::string& text) {
    c3d_table& t = table("STRS");
    const uint32_t at = static_cast<uint32_t>(t.bytes.size());
    t.bytes.insert(t.bytes.end(), text.begin(), text.end());
    t.bytes.push_back(0);
    return at;
}

uint32_t c3d_course::add_property(const std::string& key, uint32_t type, uint32_t w0, uint32_t w1, uint32_t w2) {
    return add_row("PROP", {add_string(key), type, w0, w1, w2, 0, 0, 0});
}

// A span is one run of PROP rows, so it can't grow in place when other rows follow it. With 10
// PROP rows and a span of first 5, count 2, rows 5 and 6 are copied to 10 and 11, the new property
// becomes row 12 and the span becomes first 10, count 3. The old rows stay in PROP, so indices
// held elsewhere still work.
uint32_t c3d_course::add_row_property(const char* tag, uint32_t row, uint32_t span_word, const std::string& key,
                                      uint32_t type, uint32_t w0, uint32_t w1, uint32_t w2) {
    const uint32_t first = word(tag, row, span_word), count = word(tag, row, span_word + 1);
    const uint32_t new_first = rows("PROP");
    for (uint32_t k = 0; k < count; ++k) {
        std::vector<uint32_t> copy(8);
        for (uint32_t w = 0; w < 8; ++w) copy[w] = word("PROP", first + k, w);
        add_row("PROP", copy);
    }
    const uint32_t index = add_property(key, type, w0, w1, w2);
    set_word(tag, row, span_word, new_first);
    set_word(tag, row, span_word + 1, count + 1);
    return index;
}

uint32_t c3d_course::add_meta_property(const std::string& key, uint32_t type, uint32_t w0, uint32_t w1, uint32_t w2) {
    return add_row_property("META", 0, 24, key, type, w0, w1, w2);
}

uint32_t c3d_course::meta_property(const std::string& key) {
    const uint32_t first = word("META", 0, 24), count = word("META", 0, 25);
    uint32_t found = UINT32_MAX;
    const c3d_table& strs = table("STRS");
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t offset = word("PROP", first + k, 0);
        // The offset is checked before the bytes are read as a string. The search doesn't stop at
        // a match, so a later duplicate of the key wins.
        if (offset < strs.bytes.size() && key == reinterpret_cast<const char*>(strs.bytes.data() + offset))
            found = first + k;
    }
    return found;
}

// Keeps each table's tag, stride, flags and bytes. Header words are not carried over and the
// forced values stay unset, so c3d_write lays the course out afresh.
c3d_course c3d_read(const uint8_t* p, uint64_t size, uint32_t course_id) {
    c3d_course c;
    c.course_id = course_id;
    // A null or too short payload gives a course with its id and no tables.
    if (!p || size < 64) return c;
    const uint32_t dir = orvane_le32(p + 20), count = orvane_le32(p + 24);
    // The directory is cut at the first row that would pass the end of the payload, whatever count
    // the header claims.
    for (uint32_t i = 0; i < count && dir + 20 * uint64_t{i + 1} <= size; ++i) {
        const uint8_t* e = p + dir + 20 * i;
        c3d_table t;
        t.tag = orvane_le32(e);
        const uint64_t offset = orvane_le32(e + 4), rows = orvane_le32(e + 8);
        t.stride = orvane_le32(e + 12);
        t.flags = orvane_le32(e + 16);
        const uint64_t bytes = rows * t.stride;
        // A table whose range passes the end of the payload keeps its directory row but has no
        // bytes.
        if (offset + bytes <= size) t.bytes.assign(p + offset, p + offset + bytes);
        c.tables.push_back(t);
    }
    return c;
}

// Header and directory take the first 64 + 20 * count bytes, so with 3 tables the data starts at
// byte 124. Table data goes in first, because the directory needs the offsets it ends up at.
std::vector<uint8_t> c3d_write(const c3d_course& c) {
    const uint32_t count = static_cast<uint32_t>(c.tables.size());
    std::vector<uint8_t> out(64 + 20 * size_t{count}, 0);
    std::vector<uint32_t> offsets;
    for (const c3d_table& t : c.tables) {
        while (out.size() % 4) out.push_back(0);
        // Taken after padding, so each table starts on a multiple of 4 even when the one before
        // it, such as STRS, has an odd length.
        offsets.push_back(static_cast<uint32_t>(out.size()));
        out.insert(out.end(), t.bytes.begin(), t.bytes.end());
    }
    while (out.size() % 4) out.push_back(0);
    std::memcpy(out.data(), "C3D1", 4);
    le_put32(out, 4, 1);
    le_put32(out, 8, static_cast<uint32_t>(out.size()));
    le_put32(out, 12, c.course_id);
    le_put32(out, 20, 64);
    le_put32(out, 24, count);
    for (uint32_t i = 0; i < count; ++i) {
        const c3d_table& t = c.tables[i];
        const size_t e = 64 + 20 * size_t{i};
        le_put32(out, e, t.tag);
        // Forced values change only what the directory claims; the bytes stay where they were laid
        // out.
        le_put32(out, e + 4, t.offset.value_or(offsets[i]));
        le_put32(out, e + 8, t.rows.value_or(static_cast<uint32_t>(t.stride ? t.bytes.size() / t.stride : 0)));
        le_put32(out, e + 12, t.stride);
        le_put32(out, e + 16, t.flags);
    }
    // Written last, so a forced word replaces any header value set above, the magic and size
    // included.
    for (const auto& [w, value] : c.header) le_put32(out, 4 * size_t{w}, value);
    return out;
}

std::vector<raw_pack_entry> c3d_pack_entries(const orvane_asset_pack& pack) {
    std::vector<raw_pack_entry> entries;
    for (uint32_t i = 0; i < pack.section_count; ++i) {
        orvane_asset_pack_section s;
        if (orvane_asset_pack_section_at(&pack, i, &s) != ORVANE_ASSET_PACK_OK) continue;
        raw_pack_entry e;
        e.kind = s.kind;
        e.content_id = s.content_id;
        e.version = s.version;
        e.flags = s.flags;
        e.entry_word = s.entry_word;
        if (s.data) e.payload.assign(s.data, s.data + s.size);
        entries.push_back(e);
    }
    return entries;
}

// Returns the first match, or null. The pointer goes into the vector and is lost when an entry is
// added.
raw_pack_entry* c3d_entry(std::vector<raw_pack_entry>& entries, uint32_t kind, uint32_t content_id) {
    for (raw_pack_entry& e : entries)
        if (e.kind == kind && e.content_id == content_id) return &e;
    return nullptr;
}

c3d_course c3d_course_of(std::vector<raw_pack_entry>& entries, uint32_t course_id) {
    raw_pack_entry* e = c3d_entry(entries, 99, course_id);
    if (!e) return c3d_course{course_id, {}, {}};
    return c3d_read(e->payload.data(), e->payload.size(), course_id);
}

void c3d_store(std::vector<raw_pack_entry>& entries, const c3d_course& course) {
    raw_pack_entry* e = c3d_entry(entries, 99, course.course_id);
    if (!e) {
        raw_pack_entry fresh;
        fresh.kind = 99;
        fresh.content_id = course.course_id;
        entries.push_back(fresh);
        // Taken after the push, which may have moved the entries.
        e = &entries.back();
    }
    e->payload = c3d_write(course);
}

void c3d_pack_build(const std::vector<raw_pack_entry>& entries, c3d_pack& out) {
    std::vector<raw_pack_entry> sorted = entries;
    // Orders by kind, then content id. The stable sort leaves entries with equal keys in the order
    // given, so duplicates stay predictable.
    std::stable_sort(sorted.begin(), sorted.end(), [](const raw_pack_entry& a, const raw_pack_entry& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.content_id < b.content_id;
    });
    out.bytes = raw_pack_write(sorted);
    out.view = {};
    out.status = orvane_asset_pack_open(out.bytes.data(), out.bytes.size(), &out.view);
}

std::string c3d_pack_check(const orvane_asset_pack& view) {
    char message[512] = "unset";
    if (orvane_course_3d_validate_pack(&view, message, sizeof message)) return "";
    return message;
}

// Each 16-byte record picks its slot and type by remainder, so any input lands on an existing row
// and a type from 0 to 7: with 5 slots, a first byte of 12 picks row 2. A shorter tail is ignored.
// The key in the row's first word is left alone.
void c3d_fuzz_properties(uint8_t* rows, uint32_t slots, const std::vector<uint32_t>& strings, const uint8_t* data,
                         size_t size, bool keep_sections) {
    if (slots == 0) return;
    for (size_t at = 0; at + 16 <= size; at += 16) {
        uint8_t* row = rows + (data[at] % slots) * 32;
        const uint32_t type = data[at + 1] % 8;
        uint32_t v[3] = {orvane_le32(data + at + 4), orvane_le32(data + at + 8), orvane_le32(data + at + 12)};
        if (type == 3) v[0] = strings.empty() ? 0 : strings[v[0] % strings.size()];
        if (type == 2) v[0] &= 1;
        if ((type == 4 && !keep_sections) || type == 5 || type == 6) v[0] = 0;  // keep references resolvable
        // Only type 7 keeps all three value words and type 4 the second; words a type doesn't use
        // are cleared.
        if (type != 7) v[2] = 0;
        if (type != 7 && type != 4) v[1] = 0;
        orvane_put_le32(row + 4, type);
        for (int k = 0; k < 3; ++k) orvane_put_le32(row + 8 + 4 * k, v[k]);
    }
}

// Entries are appended in no special order, which is enough because c3d_pack_build sorts its copy.
void c3d_add_named_sections(std::vector<raw_pack_entry>& entries, uint32_t sound_set, uint32_t fx_set,
                            uint32_t song_kind, uint32_t song) {
    raw_pack_entry sound;
    sound.kind = ORVANE_KIND_SOUND_SET;
    sound.content_id = sound_set;
    sound.version = 3;
    sound.payload = hud_sound_set_payload();
    entries.push_back(sound);
    raw_pack_entry fx;
    fx.kind = ORVANE_KIND_EFFECT_SET;
    fx.content_id = fx_set;
    fx.payload = hud_fx_set_payload();
    entries.push_back(fx);
    raw_pack_entry music;
    music.kind = song_kind;
    music.content_id = song;
    music.payload = std::vector<uint8_t>(16, 0);
    entries.push_back(music);
}
