/*
 * Reads fixed-length runs of little-endian 16-bit and 32-bit numbers at hard-coded byte offsets of
 * a cartridge dump into arrays the caller owns. Plain tables go through copy16 or copy32, directly
 * or by way of build_pair. The local, forward and steering builders first pick a row, and the
 * first two of these also convert its values. Arguments, capacity and dump size are checked before
 * the first write, so a refused call leaves its outputs untouched; the copy loops check nothing
 * and rely on that order.
 */
#include "pack/source_tables.h"

#include "base/payload_bytes.h"

namespace {

// These byte offsets belong together with the minimum dump sizes in the header: a builder's
// minimum must reach the end of its furthest table. For the motion tables that is ten_values,
// 0xEC71C (968,476) plus 10 x 2 bytes, which gives 968,496.
constexpr uint64_t sine_offset = 0xE645C;
constexpr uint64_t speed_offset = 0xEBEC8;
constexpr uint64_t short_first_offset = 0xEBEA8;
constexpr uint64_t short_second_offset = 0xEBEB8;
constexpr uint64_t short_third_offset = 0xEC1D8;
constexpr uint64_t ten_values_offset = 0xEC71C;
constexpr uint64_t local_offset = 0xEBF78;
constexpr uint64_t forward_offset = 0xEC078;
constexpr uint64_t steering_offset = 0xEC0D8;
constexpr uint64_t normal_response_offset = 0xEC248;
constexpr uint64_t vector_a_offset = 0xEC770;
constexpr uint64_t vector_b_offset = 0xEC778;
constexpr uint64_t b550_a_offset = 0xEC780;
constexpr uint64_t b550_b_offset = 0xEC788;
constexpr uint64_t effect_a_offset = 0xEDA74;
constexpr uint64_t effect_b_offset = 0xEDA94;

bool fits(const orvane_source_i16_table* t, uint64_t n) { return t->count >= n; }
bool fits(const orvane_source_i32_table* t, uint64_t n) { return t->count >= n; }
bool present(const orvane_source_i16_table* t) { return t && t->entries; }
bool present(const orvane_source_i32_table* t) { return t && t->entries; }

// `out` is assigned only after the loop and gets the entries written, not the capacity. The same
// record can therefore serve as buffer and output.
void copy16(const uint8_t* dump, uint64_t offset, const orvane_source_i16_table& buffer, uint64_t n,
            orvane_source_i16_table& out) {
    for (uint64_t i = 0; i < n; ++i) buffer.entries[i] = orvane_le16s(dump + offset + 2 * i);
    out = {buffer.entries, n};
}

void copy32(const uint8_t* dump, uint64_t offset, const orvane_source_i32_table& buffer, uint64_t n,
            orvane_source_i32_table& out) {
    for (uint64_t i = 0; i < n; ++i) buffer.entries[i] = orvane_le32s(dump + offset + 4 * i);
    out = {buffer.entries, n};
}

// The two-table builders differ only in element type, offsets and counts.
template <typename Table, typename Copy>
int build_pair(const uint8_t* dump, uint64_t size, const Table* a, const Table* b, Table* out_a, Table* out_b,
               uint64_t n, uint64_t offset_a, uint64_t offset_b, uint64_t minimum, Copy copy) {
    if (!dump || !present(a) || !present(b) || !out_a || !out_b) return ORVANE_SOURCE_TABLE_INVALID_ARGUMENT;
    // Both buffers are measured before either copy, so a short second buffer cannot leave the
    // first table filled on its own.
    if (!fits(a, n) || !fits(b, n)) return ORVANE_SOURCE_TABLE_BUFFER_TOO_SMALL;
    if (size < minimum) return ORVANE_SOURCE_TABLE_DUMP_TOO_SHORT;
    copy(dump, offset_a, *a, n, *out_a);
    copy(dump, offset_b, *b, n, *out_b);
    return ORVANE_SOURCE_TABLE_OK;
}

}  // namespace

int orvane_source_motion_tables_build(const uint8_t* dump, uint64_t size, const orvane_source_motion_tables* buffers,
                                      orvane_source_motion_tables* out) {
    if (!dump || !buffers || !out || !buffers->sine.entries || !buffers->speed.entries ||
        !buffers->short_first.entries || !buffers->short_second.entries || !buffers->short_third.entries ||
        !buffers->ten_values.entries)
        return ORVANE_SOURCE_TABLE_INVALID_ARGUMENT;
    if (buffers->sine.count < 1024 || buffers->speed.count < 64 || buffers->short_first.count < 8 ||
        buffers->short_second.count < 8 || buffers->short_third.count < 8 || buffers->ten_values.count < 10)
        return ORVANE_SOURCE_TABLE_BUFFER_TOO_SMALL;
    if (size < ORVANE_SOURCE_MOTION_MIN_DUMP) return ORVANE_SOURCE_TABLE_DUMP_TOO_SHORT;
    // The six results are gathered in a local record and stored at the end, so `out` may be the
    // same object as `buffers` without a capacity being overwritten while it is still needed.
    orvane_source_motion_tables result{};
    copy32(dump, sine_offset, buffers->sine, 1024, result.sine);
    copy16(dump, speed_offset, buffers->speed, 64, result.speed);
    copy16(dump, short_first_offset, buffers->short_first, 8, result.short_first);
    copy16(dump, short_second_offset, buffers->short_second, 8, result.short_second);
    copy16(dump, short_third_offset, buffers->short_third, 8, result.short_third);
    copy16(dump, ten_values_offset, buffers->ten_values, 10, result.ten_values);
    *out = result;
    return ORVANE_SOURCE_TABLE_OK;
}

int orvane_source_local_table_build(const uint8_t* dump, uint64_t size, uint32_t row, uint32_t mode, int16_t* out,
                                    uint64_t capacity) {
    if (!dump || !out) return ORVANE_SOURCE_TABLE_INVALID_ARGUMENT;
    if (capacity < 16) return ORVANE_SOURCE_TABLE_BUFFER_TOO_SMALL;
    if (size < ORVANE_SOURCE_LOCAL_MIN_DUMP) return ORVANE_SOURCE_TABLE_DUMP_TOO_SHORT;
    // The mask keeps the read inside the eight 32-byte rows that the size check covers: row 9
    // reads row 1, 32 bytes after the table's start.
    const uint8_t* source = dump + local_offset + 32u * (row & 7u);
    for (int i = 0; i < 16; ++i) {
        int32_t v = orvane_le16s(source + 2 * i);
        if (mode <= 1) {
            // Multiplying as unsigned and then cutting to 16 bits makes large entries wrap: 2,048
            // becomes 32,768, which is stored as -32,768.
            out[i] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) * 16u));
        } else {
            int32_t sixteen = v * 16;
            // 16 v is even, so adding its half gives 24 v without rounding. The test below uses
            // the full 32-bit value, before narrowing: 2 gives 48 and is stored as 224, 3 gives 72
            // and stays, and a negative entry also ends as 224.
            int32_t w = sixteen + sixteen / 2;
            out[i] = static_cast<int16_t>(w < 50 ? 224 : w);
        }
    }
    return ORVANE_SOURCE_TABLE_OK;
}

int orvane_source_forward_thresholds_build(const uint8_t* dump, uint64_t size, uint32_t row, uint32_t mode,
                                           uint16_t* out, uint64_t capacity) {
    if (!dump || !out) return ORVANE_SOURCE_TABLE_INVALID_ARGUMENT;
    if (capacity < 16) return ORVANE_SOURCE_TABLE_BUFFER_TOO_SMALL;
    if (size < ORVANE_SOURCE_FORWARD_MIN_DUMP) return ORVANE_SOURCE_TABLE_DUMP_TOO_SHORT;
    const uint8_t* source = dump + forward_offset + 12u * (row & 7u);
    for (int i = 0; i < 10; ++i) out[i] = 0xFFFF;
    for (int i = 0; i < 6; ++i) {
        // An entry of 100 gives 1,600, stored as 1,472 in mode 0, 1,760 in modes 2 and 3 and 1,600
        // in any other mode. The arithmetic is unsigned and cut to 16 bits, so an entry of 7 in
        // mode 0 wraps from 112 - 128 to 65,520.
        uint32_t value = static_cast<uint32_t>(orvane_le16(source + 2 * i)) * 16u;
        if (mode == 0) value -= 128u;
        else if (mode == 2 || mode == 3) value += 160u;
        out[10 + i] = static_cast<uint16_t>(value);
    }
    return ORVANE_SOURCE_TABLE_OK;
}

int orvane_source_steering_response_build(const uint8_t* dump, uint64_t size, uint32_t character_class,
                                          uint32_t response, int16_t* out, uint64_t capacity) {
    if (!dump || !out) return ORVANE_SOURCE_TABLE_INVALID_ARGUMENT;
    if (response > 3 || capacity < 4) return ORVANE_SOURCE_TABLE_BUFFER_TOO_SMALL;
    if (size < ORVANE_SOURCE_STEERING_MIN_DUMP) return ORVANE_SOURCE_TABLE_DUMP_TOO_SHORT;
    // The byte mask makes classes repeat every eight, so class 9 reads the same 32 bytes as class
    // 1. The furthest read ends at 224 + 24 + 8 = 256 bytes past the table's start, exactly the
    // minimum dump size.
    const uint8_t* source = dump + steering_offset + ((32u * character_class) & 0xFFu) + 8u * response;
    for (int i = 0; i < 4; ++i) out[i] = orvane_le16s(source + 2 * i);
    return ORVANE_SOURCE_TABLE_OK;
}

int orvane_source_normal_response_table_build(const uint8_t* dump, uint64_t size, const orvane_source_i32_table* buffer,
                                              orvane_source_i32_table* out) {
    if (!dump || !present(buffer) || !out) return ORVANE_SOURCE_TABLE_INVALID_ARGUMENT;
    if (!fits(buffer, 8)) return ORVANE_SOURCE_TABLE_BUFFER_TOO_SMALL;
    if (size < ORVANE_SOURCE_NORMAL_RESPONSE_MIN_DUMP) return ORVANE_SOURCE_TABLE_DUMP_TOO_SHORT;
    copy32(dump, normal_response_offset, *buffer, 8, *out);
    return ORVANE_SOURCE_TABLE_OK;
}

int orvane_source_vector_tables_build(const uint8_t* dump, uint64_t size, const orvane_source_i16_table* buffer_a,
                                      const orvane_source_i16_table* buffer_b, orvane_source_i16_table* out_a,
                                      orvane_source_i16_table* out_b) {
    // Table A's four 2-byte entries end at 0xEC778, where B starts, and B ends at 0xEC780, where
    // the next pair starts. A larger count would run into the neighbouring table.
    return build_pair(dump, size, buffer_a, buffer_b, out_a, out_b, 4, vector_a_offset, vector_b_offset,
                      ORVANE_SOURCE_VECTOR_MIN_DUMP, copy16);
}

int orvane_source_b550_tables_build(const uint8_t* dump, uint64_t size, const orvane_source_i16_table* buffer_a,
                                    const orvane_source_i16_table* buffer_b, orvane_source_i16_table* out_a,
                                    orvane_source_i16_table* out_b) {
    return build_pair(dump, size, buffer_a, buffer_b, out_a, out_b, 4, b550_a_offset, b550_b_offset,
                      ORVANE_SOURCE_B550_MIN_DUMP, copy16);
}

int orvane_terrain_effect_tables_build(const uint8_t* dump, uint64_t size, const orvane_source_i32_table* buffer_a,
                                       const orvane_source_i32_table* buffer_b, orvane_source_i32_table* out_a,
                                       orvane_source_i32_table* out_b) {
    // Here too the tables touch: eight 4-byte entries from 0xEDA74 end at 0xEDA94, the start of B.
    return build_pair(dump, size, buffer_a, buffer_b, out_a, out_b, 8, effect_a_offset, effect_b_offset,
                      ORVANE_TERRAIN_EFFECT_MIN_DUMP, copy32);
}
