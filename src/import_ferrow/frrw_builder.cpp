// The model builder: fixed table layout, row appends, strings and properties, unit conversion
// with its 4096 m limit, the vertex weld and the two serialisations.
#include "import_ferrow/frrw_builder.h"

#include <cstdio>
#include <cstring>

#include "base/fnv.h"
#include "import/image_encode.h"

namespace {

// Each tag is four characters plus the terminator, so messages can print it with %s while the
// model directory writes just its first 4 bytes.
struct layout_row {
    char tag[5];
    uint32_t width;
};

// The order has to match enum frrw_table: frrw_model_init copies entry i into tables[i], and all
// other code reaches tables through the enumerators. Widths are in bytes. STRS has width 1 because
// its rows are single characters.
constexpr layout_row layout[FRRW_TABLE_COUNT] = {
    {"STRS", 1},
    {"META", 128},
    {"VERT", 32},
    {"VCOL", 4},
    {"TRIS", 16},
    {"MATS", 48},
    {"COLV", 12},
    {"COLT", 32},
    {"SURF", 48},
    {"CPNT", 64},
    {"CPED", 4},
    {"RTHD", 32},
    {"RTND", 32},
    {"RTED", 4},
    {"GRID", 32},
    {"PROP", 32},
    {"TXAN", 32},
    {"TXSR", 24},
    {"TXPT", 8},
    {"RESP", 48},
    {"ITEM", 32},
    {"CAMR", 64},
    {"OBJS", 64},
    {"ZONE", 80},
};

// In Q16.16 this is 2^28, well inside int32_t, so the final cast in to_metres loses nothing.
constexpr int64_t world_limit = int64_t{4096} << 16;

// value * scale / 20 rounded half away from zero, within +-4096 m.
int32_t to_metres(frrw_model_builder* b, int64_t value, int64_t scale) {
    // Anything this large is beyond the limit already; stopping here keeps the product in range.
    constexpr int64_t bound = int64_t{1} << 40;
    if (value > bound || value < -bound) ri_fail(b->context, "%s: geometry lies beyond 4096 m", b->name);
    // With the scales 16 and 256 passed below, the product stays within 2^48. The limit test that
    // follows is exclusive, so exactly 4096 m still passes.
    const int64_t q = frrw_round_div(value * scale, 20);
    if (q > world_limit || q < -world_limit) ri_fail(b->context, "%s: geometry lies beyond 4096 m", b->name);
    return static_cast<int32_t>(q);
}

}  // namespace

void frrw_model_init(frrw_model_builder* b, ri_context* ctx, const char* name, uint32_t model_id,
                     const uint32_t* required, size_t required_count, uint32_t material_capacity) {
    // Zeroing leaves both weld sets null, which frrw_weld takes as not yet allocated, and leaves
    // placement and vertex_nodes off. A caller that wants those must set them after this call.
    std::memset(b, 0, sizeof(*b));
    b->context = ctx;
    // Copied before the first possible failure, because every message prints it. Names longer than
    // 63 characters are cut.
    std::snprintf(b->name, sizeof(b->name), "%s", name);
    b->model_id = model_id;
    for (uint32_t i = 0; i < FRRW_TABLE_COUNT; ++i) {
        std::memcpy(b->tables[i].tag, layout[i].tag, sizeof(layout[i].tag));
        b->tables[i].row_width = layout[i].width;
        b->tables[i].data = ri_buf(ctx);
    }
    for (size_t i = 0; i < required_count; ++i) {
        // ri_fail is relied on not to return: here and in the later checks, the next statements
        // use the value just tested as an index.
        if (required[i] >= FRRW_TABLE_COUNT) ri_fail(ctx, "%s: no table %u", b->name, required[i]);
        // A required table gets a directory entry even when it has no rows; other empty tables are
        // left out of the blob.
        b->tables[required[i]].required = 1;
    }
    b->material_capacity = material_capacity;
    b->materials = reinterpret_cast<frrw_material_slot*>(
        ri_buf_zero(ctx, (uint64_t{material_capacity} + 1) * sizeof(frrw_material_slot))->data);
    b->textures = reinterpret_cast<frrw_texture_slot*>(
        ri_buf_zero(ctx, uint64_t{FRRW_TEXTURE_SLOTS} * sizeof(frrw_texture_slot))->data);
}

// Appends exactly one row per call. The words must fill the row width, for example 8 words for the
// 32 bytes of VERT. STRS can never match with its width of 1, so text goes in through frrw_string.
void frrw_words(frrw_model_builder* b, uint32_t table, const uint32_t* words, size_t count) {
    if (table >= FRRW_TABLE_COUNT) ri_fail(b->context, "%s: no table %u", b->name, table);
    frrw_table_record& t = b->tables[table];
    if (uint64_t{t.row_width} != uint64_t{count} * 4) ri_fail(b->context, "%s: %s row has %zu words", b->name, t.tag, count);
    ri_words_array(b->context, t.data, words, count);
    ++t.row_count;
}

// Returns the byte offset of the text, as row_count of STRS counts bytes including terminators.
// With an empty table "abc" gets offset 0 and the next string gets 4. Equal texts are not shared;
// each call stores a new copy.
uint32_t frrw_string(frrw_model_builder* b, const char* text) {
    frrw_table_record& t = b->tables[FRRW_STRS];
    const uint32_t offset = t.row_count;
    const size_t length = std::strlen(text) + 1;
    ri_put(b->context, t.data, text, length);
    t.row_count += static_cast<uint32_t>(length);
    return offset;
}

uint32_t frrw_property(frrw_model_builder* b, const char* key, uint32_t type, uint32_t value0, uint32_t value1) {
    const uint32_t key_offset = frrw_string(b, key);
    const uint32_t row[8] = {key_offset, type, value0, value1, 0, 0, 0, 0};
    frrw_words(b, FRRW_PROP, row, 8);
    return b->tables[FRRW_PROP].row_count - 1;
}

// A vector needs a third value word, which frrw_property always writes as zero, so the row is
// built here. Negative components keep their two's complement bits.
uint32_t frrw_property_vector(frrw_model_builder* b, const char* key, const int32_t vector[3]) {
    const uint32_t key_offset = frrw_string(b, key);
    const uint32_t row[8] = {key_offset, FRRW_PROP_VECTOR, static_cast<uint32_t>(vector[0]),
                             static_cast<uint32_t>(vector[1]), static_cast<uint32_t>(vector[2]), 0, 0, 0};
    frrw_words(b, FRRW_PROP, row, 8);
    return b->tables[FRRW_PROP].row_count - 1;
}

int32_t frrw_units(frrw_model_builder* b, int64_t value) { return to_metres(b, value, 16); }

// Example: 20 units are 5120 in 1/256 steps, and 5120 * 256 / 20 = 65536.
int32_t frrw_metres(frrw_model_builder* b, int64_t value) { return to_metres(b, value, 256); }

// The two arrays must be distinct, since out[1] is written before source[1] is read. Exchanging
// two axes also reverses handedness, and with it the apparent winding of triangles.
void frrw_to_target(frrw_model_builder* b, const int32_t source[3], int32_t out[3]) {
    out[0] = frrw_units(b, source[0]);
    out[1] = frrw_units(b, source[2]);
    out[2] = frrw_units(b, source[1]);
}

int64_t frrw_round_div(int64_t numerator, int64_t divisor) {
    // Wide arithmetic so that no numerator can overflow the half-divisor sum.
    return static_cast<int64_t>(frrw_round_div_wide(numerator, divisor));
}

// Expects a positive divisor. Negative numerators are negated first so that truncation works the
// same on both sides of zero: with divisor 20, 29 gives 1, 30 gives 2 and -30 gives -2.
__int128 frrw_round_div_wide(__int128 numerator, __int128 divisor) {
    const __int128 h = divisor / 2;
    return numerator >= 0 ? (numerator + h) / divisor : -((h - numerator) / divisor);
}

int64_t frrw_q16_mul(int64_t a, int64_t b) {
    const __int128 p = static_cast<__int128>(a) * b;
    // The shift is applied to a non-negative value in both branches, because shifting a negative
    // one would round towards minus infinity. A product of 0x8000 gives 1, and -0x8000 gives -1.
    const __int128 q = p >= 0 ? (p + 0x8000) >> 16 : -((0x8000 - p) >> 16);
    return static_cast<int64_t>(q);
}

void frrw_put_word(uint32_t* destination, uint32_t value) { *destination = value; }

namespace {

// The weld set's slots at a new capacity, every held row moved to its stored hash's slot. A set
// starts small and grows, so that a builder of a few vertices does not clear the full table.
void weld_resize(frrw_model_builder* b, uint32_t set, uint32_t capacity) {
    // Eight bytes per slot: first the array of row numbers, then the array of hashes. The zero
    // fill matters because 0 marks a free slot.
    ri_buffer* buffer = ri_buf_zero(b->context, uint64_t{capacity} * 8);
    auto* slots = reinterpret_cast<uint32_t*>(buffer->data);
    uint32_t* hashes = slots + capacity;
    // Works only for powers of two; growth from 1024 by factors of four gives 4096, 16384 and
    // 65536.
    const uint32_t mask = capacity - 1;
    if (b->weld[set] != nullptr) {
        const uint32_t old_capacity = b->weld_capacity[set];
        const uint32_t* old_slots = b->weld[set];
        const uint32_t* old_hashes = old_slots + old_capacity;
        for (uint32_t i = 0; i < old_capacity; ++i) {
            if (old_slots[i] == 0) continue;
            // The stored hash spares rebuilding keys from the tables. Held rows have distinct
            // keys, so the first free slot is taken without comparing.
            uint32_t slot = old_hashes[i] & mask;
            while (slots[slot] != 0) slot = (slot + 1) & mask;
            slots[slot] = old_slots[i];
            hashes[slot] = old_hashes[i];
        }
        // Released only now, as old_slots and old_hashes point into this buffer.
        ri_buf_free(b->context, b->weld_buffer[set]);
    }
    b->weld[set] = slots;
    b->weld_capacity[set] = capacity;
    b->weld_buffer[set] = buffer;
}

// A weld key's hash, out of line so that fuzz builds can leave its byte loop untraced.
[[gnu::noinline]] uint32_t weld_key_hash(const uint8_t* key, size_t key_length) {
    return tova_fnv1a32(key, key_length);
}

}  // namespace

// Linear probing over slots that hold row + 1. On -1 the slot already names the next row, so the
// caller must append it before welding again; otherwise a later probe would compare against a row
// that does not exist yet.
int32_t frrw_weld(frrw_model_builder* b, uint32_t set, const uint8_t* key, size_t key_length, uint32_t table) {
    if (set > 1 || table >= FRRW_TABLE_COUNT) ri_fail(b->context, "%s: no weld set %u", b->name, set);
    if (b->weld[set] == nullptr) weld_resize(b, set, FRRW_WELD_FIRST_CAPACITY);
    const uint32_t hash = weld_key_hash(key, key_length);
    uint32_t mask = b->weld_capacity[set] - 1;
    uint32_t* slots = b->weld[set];
    uint32_t slot = hash & mask;
    for (;;) {
        const uint32_t held = slots[slot];
        if (held == 0) break;
        const uint32_t row = held - 1;
        bool equal;
        // Keys are compared with the stored rows themselves, so a key must have the same byte
        // layout as its row. The set picks the tables read here, and `table` supplies just the
        // next row number; the two must agree.
        if (set == 1) {
            equal = key_length == 12 && std::memcmp(b->tables[FRRW_COLV].data->data + uint64_t{row} * 12, key, 12) == 0;
        } else {
            // Key layout: 32 bytes of VERT row, 4 of colour, then optionally the node. Using one
            // row number for both tables requires VERT and VCOL to grow together.
            equal = key_length >= 36 &&
                    std::memcmp(b->tables[FRRW_VERT].data->data + uint64_t{row} * 32, key, 32) == 0 &&
                    std::memcmp(b->tables[FRRW_VCOL].data->data + uint64_t{row} * 4, key + 32, 4) == 0;
            // With a rig, vertices that match in all else but hang on different nodes must stay
            // separate.
            if (equal && key_length == 37)
                equal = b->vertex_nodes != nullptr && b->vertex_nodes->length > row &&
                        b->vertex_nodes->data[row] == key[36];
        }
        if (equal) return static_cast<int32_t>(row);
        slot = (slot + 1) & mask;
    }
    const uint32_t rows = b->tables[table].row_count;
    // Stops at 32768 rows, half the largest capacity, so the growth below never goes past
    // FRRW_WELD_CAPACITY.
    if (rows >= FRRW_WELD_CAPACITY / 2)
        ri_fail(b->context, "%s: more than %u distinct vertices", b->name, FRRW_WELD_CAPACITY / 2);
    // Growing at half full, first at 512 rows, keeps free slots available, which is what ends the
    // probe loops. The slot found earlier belongs to the old array, so the search is repeated with
    // the new mask.
    if (rows >= b->weld_capacity[set] / 2) {
        weld_resize(b, set, b->weld_capacity[set] * 4);
        mask = b->weld_capacity[set] - 1;
        slots = b->weld[set];
        slot = hash & mask;
        while (slots[slot] != 0) slot = (slot + 1) & mask;
    }
    slots[slot] = rows + 1;
    slots[b->weld_capacity[set] + slot] = hash;
    return -1;
}

// Uses the normal passed in, not corner->normal or has_normal, so the caller decides which one
// applies. Returns the row of an equal vertex or of the newly appended one.
uint32_t frrw_render_vertex(frrw_model_builder* b, const frrw_corner_vertex* corner, const int32_t normal[3]) {
    uint32_t row[8] = {static_cast<uint32_t>(corner->position[0]), static_cast<uint32_t>(corner->position[1]),
                       static_cast<uint32_t>(corner->position[2]), static_cast<uint32_t>(normal[0]),
                       static_cast<uint32_t>(normal[1]), static_cast<uint32_t>(normal[2]),
                       static_cast<uint32_t>(corner->u), static_cast<uint32_t>(corner->v)};
    uint8_t key[37];
    for (uint32_t i = 0; i < 8; ++i) orvane_put_le32(key + 4 * i, row[i]);
    orvane_put_le32(key + 32, corner->colour);
    key[36] = corner->node;
    // vertex_nodes has to be set before the first vertex, since its bytes are indexed by VERT row.
    const size_t key_length = b->vertex_nodes != nullptr ? 37 : 36;
    const int32_t found = frrw_weld(b, 0, key, key_length, FRRW_VERT);
    if (found >= 0) return static_cast<uint32_t>(found);
    // After a miss, the node byte, the VERT row and the VCOL row are all appended, keeping the
    // three parallel.
    if (b->vertex_nodes != nullptr) ri_u8(b->context, b->vertex_nodes, corner->node);
    frrw_words(b, FRRW_VERT, row, 8);
    frrw_words(b, FRRW_VCOL, &corner->colour, 1);
    return b->tables[FRRW_VERT].row_count - 1;
}

ri_buffer* frrw_model_blob(frrw_model_builder* b, const char* magic, uint32_t content_id) {
    ri_context* ctx = b->context;
    // Padding keeps the following tables on 4-byte boundaries but is not counted in row_count.
    // Strings must therefore all be added before this call, or their offsets would no longer match
    // the data.
    ri_buffer* strings = b->tables[FRRW_STRS].data;
    while (strings->length % 4 != 0) ri_u8(ctx, strings, 0);
    uint32_t listed = 0;
    for (const frrw_table_record& t : b->tables) listed += (t.row_count != 0 || t.required) ? 1 : 0;
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, magic, 4);
    // The second word is a placeholder for the total length, filled in at byte 8 once it is known.
    // Magic, six words and 36 zero bytes make the 64-byte header.
    ri_words(ctx, out, 6, 1u, 0u, content_id, 0u, 64u, listed);
    ri_put_zero(ctx, out, 36);
    // Each directory entry is a 4-byte tag and four words, 20 bytes. With three listed tables the
    // first data starts at 124.
    uint64_t offset = 64 + uint64_t{20} * listed;
    for (const frrw_table_record& t : b->tables) {
        if (t.row_count == 0 && !t.required) continue;
        ri_put(ctx, out, t.tag, 4);
        ri_words(ctx, out, 4, static_cast<uint32_t>(offset), t.row_count, t.row_width, 1u);
        // Advances by the stored length rather than rows times width, so that the STRS padding is
        // included: 5 bytes of text occupy 8.
        offset += t.data->length;
    }
    for (const frrw_table_record& t : b->tables)
        if (t.row_count != 0 || t.required) ri_put_buf(ctx, out, t.data);
    // Also covers the offsets narrowed above, since none of them exceeds the total length.
    if (out->length > UINT32_MAX) ri_fail(ctx, "%s: model exceeds 4 GiB", b->name);
    ri_set_u32(ctx, out, 8, static_cast<uint32_t>(out->length));
    return out;
}

// A 16-byte header, one 16-byte entry per texture, then the images in the same order. With two
// textures the first image starts at 48.
ri_buffer* frrw_model_bundle(frrw_model_builder* b) {
    ri_context* ctx = b->context;
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "TXB1", 4);
    ri_words(ctx, out, 3, 1u, 0u, b->texture_count);
    uint64_t offset = 16 + uint64_t{16} * b->texture_count;
    for (uint32_t i = 0; i < b->texture_count; ++i) {
        const frrw_texture_slot& s = b->textures[i];
        // A slot without an image keeps its entry with length 0, so entry numbers still equal slot
        // numbers.
        const uint64_t length = s.image != nullptr ? s.image->length : 0;
        ri_words(ctx, out, 4, s.texture_id, static_cast<uint32_t>(offset), static_cast<uint32_t>(length), 0u);
        offset += length;
    }
    for (uint32_t i = 0; i < b->texture_count; ++i)
        if (b->textures[i].image != nullptr) ri_put_buf(ctx, out, b->textures[i].image);
    if (out->length > UINT32_MAX) ri_fail(ctx, "%s: texture bundle exceeds 4 GiB", b->name);
    ri_set_u32(ctx, out, 8, static_cast<uint32_t>(out->length));
    return out;
}

uint32_t frrw_image(frrw_model_builder* b, const ri_buffer* argb, uint32_t width, uint32_t height) {
    if (b->texture_count >= FRRW_TEXTURE_SLOTS)
        ri_fail(b->context, "%s: more than %u textures", b->name, FRRW_TEXTURE_SLOTS);
    frrw_texture_slot& s = b->textures[b->texture_count];
    std::memset(&s, 0, sizeof(s));
    // The slot number is merged in with OR, so ids stay distinct only if the low 7 bits of
    // model_id are clear.
    s.texture_id = b->texture_count | b->model_id;
    s.image = ri_image_asset(b->context, width, height, argb, 0, 0);
    ++b->texture_count;
    return s.texture_id;
}

// Call it once all rows and textures are in place: the blob and bundle are serialised here from
// the builder's current state.
void frrw_course_sections(frrw_model_builder* b, uint32_t course_id, uint32_t cup_id, uint32_t slot, bool battle,
                          uint32_t order) {
    ri_context* ctx = b->context;
    ri_buffer* catalogue = ri_buf(ctx);
    ri_put(ctx, catalogue, "C3C1", 4);
    // The six words after 24 form the one catalogue row of that many bytes.
    ri_words(ctx, catalogue, 9, 1u, 1u, 24u, course_id, cup_id, slot, battle ? 16u : 15u, order, 0u);
    ri_buffer* blob = frrw_model_blob(b, "C3D1", course_id);
    ri_buffer* bundle = frrw_model_bundle(b);
    ri_section(ctx, 99, course_id, 1, blob);
    ri_section(ctx, 100, course_id, 1, catalogue);
    ri_section(ctx, 108, course_id, 1, bundle);
}
