/*
 * Serializes plain spec structs into the byte layouts of course sections, so a test can build a
 * valid payload or bend one field of it. Each builder appends to a fresh vector in strict layout
 * order, header first, then the variable parts, so the order of the append calls is the format.
 * Nothing is validated: where a spec has an optional count or size, that value replaces the stored
 * field while the data written stays the same. The last two functions wrap finished payloads as
 * pack entries, then write and open a pack from them.
 */
#include "support/course_actor_payloads.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "support/le_bytes.h"

namespace {

void put8(std::vector<uint8_t>& b, uint8_t v) { b.push_back(v); }
// Always appends exactly four bytes, which keeps later offsets fixed: a short tag is padded with
// zeros ("AB" gives 41 42 00 00) and a long one is cut.
void put_tag(std::vector<uint8_t>& b, const std::string& tag) {
    for (size_t i = 0; i < 4; ++i) b.push_back(i < tag.size() ? uint8_t(tag[i]) : 0);
}
void put_zeros(std::vector<uint8_t>& b, size_t n) { b.insert(b.end(), n, 0); }

struct kind_tag {
    uint32_t kind;
    const char* tag;
};

constexpr kind_tag kActorTags[] = {
    {39, "LVB1"},
    {41, "DLM1"},
    {43, "CRB1"},
    {45, "SGL1"},
    {47, "CBL1"},
    {49, "GLP1"},
    {51, "SNM1"},
    {53, "PGN1"},
    {55, "FAN1"},
    {73, "MUS1"},
    {75, "TCD1"},
    {77, "STR1"},
};

}  // namespace

std::string actor_rules_tag(uint32_t kind) {
    for (const kind_tag& k : kActorTags)
        if (k.kind == kind) return k.tag;
    return {};
}

std::vector<uint8_t> actor_rules_payload(uint32_t kind, const actor_rules_spec& spec) {
    std::vector<uint8_t> b;
    // An explicit tag wins over the kind's own. With neither, as for a kind outside the table,
    // four zero bytes are written.
    put_tag(b, spec.tag.empty() ? actor_rules_tag(kind) : spec.tag);
    // An overridden count changes only this word; the loop below still writes every row, so header
    // and data can disagree on purpose.
    le_append32(b, spec.count.value_or(uint32_t(spec.rows.size())));
    for (const actor_row_spec& r : spec.rows) {
        le_append32(b, r.x);
        le_append32(b, r.y);
        le_append16(b, r.variant);
        put8(b, r.parameter);
        put8(b, r.object_index);
    }
    put_zeros(b, spec.extra_bytes);
    return b;
}

std::vector<uint8_t> indexed_image_payload(const indexed_image_spec& spec) {
    // Widening first keeps the product unsigned; two uint16_t values would multiply as int and
    // could overflow.
    const uint32_t pixels = uint32_t(spec.width) * spec.height;
    // Header, one byte per pixel, two per colour: the default 1 x 1 image with one colour gives 32
    // + 1 + 2 = 35.
    const uint32_t size = 32 + pixels + 2 * uint32_t(spec.colours.size());
    std::vector<uint8_t> b;
    const char magic[] = "TOVAIMG2";
    // Copies eight characters, leaving out the literal's terminating zero.
    b.insert(b.end(), magic, magic + 8);
    le_append16(b, 32);
    le_append16(b, 2);
    le_append16(b, spec.width);
    le_append16(b, spec.height);
    // The cast keeps the two's complement bits, so an anchor of -1 is stored as 0xFFFF.
    le_append16(b, uint16_t(spec.anchor_x));
    le_append16(b, uint16_t(spec.anchor_y));
    le_append16(b, uint16_t(spec.colours.size()));
    le_append16(b, spec.palette_base);
    le_append32(b, 32);
    le_append32(b, size);
    b.insert(b.end(), pixels, spec.pixel);
    for (uint16_t c : spec.colours) le_append16(b, c);
    return b;
}

std::vector<uint8_t> scenery_payload(const scenery_spec& spec) {
    std::vector<uint8_t> b;
    put_tag(b, "SCN1");
    le_append32(b, spec.entry_count.value_or(uint32_t(spec.entries.size())));
    le_append32(b, spec.set_count);
    le_append32(b, spec.header_word);
    for (const scenery_entry_spec& e : spec.entries) {
        le_append32(b, e.x);
        le_append32(b, e.y);
        put8(b, e.scenery_kind);
        put8(b, e.image_set);
        // Version 2 keeps this slot but zeroes it, so its entries are 12 bytes; the fields below
        // raise that to 16 in version 3 and 20 in version 4.
        le_append16(b, spec.version >= 3 ? e.scale : 0);
        if (spec.version >= 3) le_append32(b, e.code);
        if (spec.version >= 4) {
            put8(b, e.order);
            put8(b, e.byte17);
            le_append16(b, e.word18);
        }
    }
    const std::vector<uint8_t> filler = indexed_image_payload();
    // The set count alone decides how many images are written: 4 sets give 16 records, with gaps
    // filled and surplus images ignored. The first word, i % 4, restarts at 0 in each set.
    for (uint32_t i = 0; i < 4 * spec.set_count; ++i) {
        const std::vector<uint8_t>& image = i < spec.images.size() ? spec.images[i] : filler;
        le_append32(b, i % 4);
        le_append32(b, uint32_t(image.size()));
        b.insert(b.end(), image.begin(), image.end());
    }
    return b;
}

std::vector<uint8_t> sky_motion_trailer(const sky_motion_spec& m) {
    std::vector<uint8_t> b;
    put_tag(b, m.tag);
    le_append32(b, m.format);
    put8(b, m.controller);
    put8(b, m.layer_mask);
    put8(b, m.blend_mode);
    put8(b, m.blend_a);
    put8(b, m.blend_b);
    for (uint8_t s : m.layer_shift) put8(b, s);
    for (int16_t x : m.base_x) le_append16(b, uint16_t(x));
    for (int16_t y : m.base_y) le_append16(b, uint16_t(y));
    le_append16(b, uint16_t(m.split_line));
    put8(b, m.split_layer);
    put8(b, m.split_shift);
    le_append16(b, uint16_t(m.split_base_x));
    put8(b, m.flash_layer);
    put8(b, m.reserved);
    for (uint8_t s : m.layer_source) put8(b, s);
    put8(b, m.road_mode);
    return b;
}

std::vector<uint8_t> sky_payload(const sky_spec& spec) {
    // Built before the header because its length is stored there, ahead of the bytes themselves.
    const std::vector<uint8_t> trailer = spec.with_trailer ? sky_motion_trailer(spec.motion) : std::vector<uint8_t>{};
    std::vector<uint8_t> b;
    put_tag(b, spec.tag);
    le_append32(b, spec.tile_bytes);
    le_append32(b, spec.colour_count_field.value_or(uint32_t(spec.colours.size())));
    for (uint32_t m : spec.map_bytes) le_append32(b, m);
    for (uint32_t w : spec.widths) le_append32(b, w);
    le_append32(b, spec.sky_word);
    le_append32(b, spec.sky_shape);
    le_append32(b, spec.compression);
    le_append32(b, spec.record_word);
    le_append32(b, spec.second_sky_word);
    le_append32(b, spec.sky_index);
    le_append32(b, spec.trailer_size_field.value_or(uint32_t(trailer.size())));
    for (uint32_t i = 0; i < spec.tile_bytes; ++i) put8(b, uint8_t(i));
    for (uint16_t c : spec.colours) le_append16(b, c);
    // Each layer gets its own value range (16 to 31, 32 to 47, 48 to 63), so a byte shows which
    // map it came from: byte 17 of layer 1 is 32 + 1 = 33.
    for (int layer = 0; layer < 3; ++layer)
        for (uint32_t i = 0; i < spec.map_bytes[layer]; ++i) put8(b, uint8_t((layer + 1) * 16 + (i & 15)));
    b.insert(b.end(), trailer.begin(), trailer.end());
    put_zeros(b, spec.extra_bytes);
    return b;
}

// The colour count always follows the list here, with no override. The defaults give a 24-byte
// header, 64 tile bytes and 128 colour bytes, 216 in all.
std::vector<uint8_t> road_payload(const road_spec& spec) {
    std::vector<uint8_t> b;
    put_tag(b, "RAD1");
    le_append32(b, spec.tile_bytes);
    le_append32(b, uint32_t(spec.colours.size()));
    le_append32(b, spec.road_byte_a);
    le_append32(b, spec.road_byte_b);
    le_append32(b, 0);
    for (uint32_t i = 0; i < spec.tile_bytes; ++i) put8(b, uint8_t(i));
    for (uint16_t c : spec.colours) le_append16(b, c);
    return b;
}

namespace {

// Writes one 12-byte record, the form shared by the ordinary and the initial patches. The data
// offset is stored as given, not adjusted to where the data lands.
void put_patch(std::vector<uint8_t>& b, const ambient_patch_spec& p) {
    put8(b, p.kind);
    put8(b, p.zero_byte);
    le_append16(b, p.start);
    le_append16(b, p.count);
    le_append16(b, p.zero_word);
    le_append32(b, p.data_offset);
}

}  // namespace

std::vector<uint8_t> ambient_payload(const ambient_spec& spec) {
    std::vector<uint8_t> b;
    put_tag(b, "AMB1");
    le_append32(b, spec.format);
    le_append32(b, spec.lane_count.value_or(uint32_t(spec.lanes.size())));
    le_append32(b, spec.script_count.value_or(uint32_t(spec.scripts.size())));
    le_append32(b, spec.patch_count.value_or(uint32_t(spec.patches.size())));
    le_append32(b, spec.initial_patch_count.value_or(uint32_t(spec.initial_patches.size())));
    le_append32(b, spec.data_size);
    le_append32(b, spec.palette_offset);
    for (const ambient_lane_spec& l : spec.lanes) {
        put8(b, l.priority);
        put8(b, l.reapply);
        put8(b, l.kind);
        put8(b, l.deferred);
        le_append16(b, l.first_entry);
        le_append16(b, l.frame_count);
        le_append16(b, l.loop_frame);
        le_append16(b, l.initial_frame);
        le_append32(b, l.initial_timer);
        for (uint32_t p : l.parameters) le_append32(b, p);
    }
    for (const ambient_script_spec& s : spec.scripts) {
        le_append16(b, s.duration);
        le_append16(b, s.first_patch);
        put8(b, s.patch_count);
        put8(b, s.zero_byte);
        le_append16(b, s.zero_word);
    }
    for (const ambient_patch_spec& p : spec.patches) put_patch(b, p);
    // Follows the ordinary patches with no separator, so only the two stored counts tell the lists
    // apart.
    for (const ambient_patch_spec& p : spec.initial_patches) put_patch(b, p);
    for (uint32_t i = 0; i < spec.data_size; ++i) put8(b, uint8_t(i));
    put_zeros(b, spec.extra_bytes);
    return b;
}

std::vector<int32_t> q15_sine_table() {
    std::vector<int32_t> t(1024);
    // Entry 256 reaches 32768, one more than int16_t can hold, hence the 32-bit entries.
    for (int i = 0; i < 1024; ++i) t[i] = int32_t(std::lround(32768.0 * std::sin(2.0 * M_PI * i / 1024.0)));
    return t;
}

raw_pack_entry course_test_entry(uint32_t kind, uint32_t content_id, uint32_t version, std::vector<uint8_t> payload,
                                 uint32_t flags) {
    raw_pack_entry e;
    e.kind = kind;
    e.content_id = content_id;
    e.version = version;
    e.flags = flags;
    // The payload arrives by value and is moved on, so a caller passing a temporary pays for no
    // copy of the bytes.
    e.payload = std::move(payload);
    return e;
}

void course_test_pack_open(const std::vector<raw_pack_entry>& entries, course_test_pack* out) {
    // The bytes must settle in *out before the open call, since the view points into them. Reusing
    // *out replaces them and ends any earlier view.
    out->bytes = raw_pack_write(entries);
    out->view = orvane_asset_pack{};
    // The result is only recorded, so the caller must check status before using the view.
    out->status = orvane_asset_pack_open(out->bytes.data(), out->bytes.size(), &out->view);
}
