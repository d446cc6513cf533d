/*
 * Turns raw bytes of a course data file and a cartridge dump into checked, typed values. A course
 * blob is first cut out of the data file; its object streams are then opened by walking them once
 * to their terminator, and the readers fetch single records by index through one shared bounds
 * check. The cartridge side finds a course's record through a table of addresses, and the metadata
 * builder joins that record with the blob's checkpoint block and boundary stream. The last part
 * gives map tiles under objects their own tile numbers. No state is kept between calls, and
 * streams borrow the blob's bytes, so the blob must outlive them.
 */
#include "pack/track_source.h"

#include <cstring>

#include "base/payload_bytes.h"

namespace {

constexpr uint32_t course_blob_count = 49;
constexpr uint64_t course_table_header = 4 * course_blob_count;  // 196
// The table holds one 4-byte address per course index. With 56 entries it ends at 0xE7FEC + 224 =
// 950476, which is the minimum dump size.
constexpr uint64_t course_table = 0xE7FEC;
// Addresses stored in the cartridge count from this base, so subtracting it gives an offset into
// the dump.
constexpr uint32_t cartridge_base = 0x8000000;
// Indexed by the whole kind byte with its high bit still set, so the first entry used, for kind
// 0x80, lies at 0xF0E08 + 0x200 = 0xF1008.
constexpr uint64_t special_class_table = 0xF0E08;
constexpr uint32_t first_class_course = 4;
constexpr uint32_t last_class_course = 28;

// The class word table of each course index from 4 to 28.
constexpr uint32_t class_table_offsets[] = {
    0xF1054,
    0xF1060,
    0xF1088,
    0xF10A0,
    0xF1118,
    0xF1130,
    0xF1154,
    0xF10A0,
    0xF1174,
    0xF1188,
    0xF11A0,
    0xF10A0,
    0xF11C0,
    0xF11D8,
    0xF1204,
    0xF1228,
    0xF125C,
    0xF11EC,
    0xF10A0,
    0xF126C,
    0xF1008,
    0xF10A0,
    0xF1154,
    0xF1008,
    0xF1054,
};
// Ties the table to the course range, since the decoder indexes it after checking only that range:
// 28 - 4 + 1 = 25 entries.
static_assert(sizeof(class_table_offsets) / sizeof(class_table_offsets[0]) == last_class_course - first_class_course + 1);

// The 8-byte course record of a course index: its dump offset, or a status.
int course_record(const uint8_t* cartridge, uint64_t size, uint32_t course_index, uint64_t* record) {
    // The size test covers the whole table, so the address read below needs no bounds check of its
    // own for indexes 0 to 55.
    if (size < ORVANE_SOURCE_COURSE_MIN_DUMP || course_index > 55) return ORVANE_SOURCE_COURSE_BAD_TRACK_TABLE;
    uint32_t address = orvane_le32(cartridge + course_table + 4u * course_index);
    // An address below the base would wrap to a huge offset in the unsigned subtraction.
    if (address < cartridge_base) return ORVANE_SOURCE_COURSE_BAD_TRACK_DEFINITION;
    uint64_t offset = address - cartridge_base;
    // The offset is compared with the size first so that size - offset cannot wrap. The 8 bytes
    // are the two words the callers read.
    if (offset > size || size - offset < 8) return ORVANE_SOURCE_COURSE_BAD_TRACK_DEFINITION;
    *record = offset;
    return ORVANE_SOURCE_COURSE_OK;
}

// A null byte pointer is accepted only with a count of 0, where there is no record to read.
bool stream_valid(const orvane_track_object_stream* s) { return s && (s->count == 0 || s->bytes); }

// The record at `index` of a stream, checked against the count and the blob.
int read_record(const orvane_track_object_stream* s, uint32_t index, orvane_track_record* out) {
    if (!stream_valid(s) || !out) return ORVANE_TRACK_STREAM_INVALID_ARGUMENT;
    if (index >= s->count) return ORVANE_TRACK_STREAM_BAD_INDEX;
    // Widened to 64 bits before adding, so a large start or index cannot wrap back into the blob.
    uint64_t offset = uint64_t(s->start) + 4ull * index;
    if (offset > s->size || s->size - offset < 4) return ORVANE_TRACK_STREAM_OUTSIDE;
    const uint8_t* p = s->bytes + offset;
    *out = {static_cast<uint32_t>(offset), p[0], p[1], p[2], p[3]};
    return ORVANE_TRACK_STREAM_OK;
}

// The first two markers must match exactly, while the third ignores the low half: 0xFFF01234 is a
// marker, 0xFFF80001 is not.
bool is_marker(uint32_t word) {
    return word == 0xFFF80000u || word == 0xFFFF0000u || (word & 0xFFFF0000u) == 0xFFF00000u;
}

}  // namespace

// The whole offset table is checked before any byte is copied, even when only one blob is wanted.
// The resulting asset points into the destination, which must outlive it; the course index is
// recorded as given.
int orvane_track_asset_import(const uint8_t* data, uint64_t size, uint32_t course_index, uint32_t track_index,
                              uint8_t* destination, uint64_t capacity, orvane_track_asset* out) {
    if (!data || !destination || !out || track_index >= course_blob_count) return 1;
    if (size < course_table_header) return 2;
    // Blob offsets are 32-bit, and the last blob's end is the file size narrowed to 32 bits.
    if (size > 0xFFFFFFFFull) return 3;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < course_blob_count; ++i) {
        uint32_t offset = orvane_le32(data + 4u * i);
        // Offsets may repeat but not fall. Two equal offsets describe an empty blob, which is
        // refused further down only if it is the one asked for.
        if (offset < course_table_header || offset > size || offset < previous) return 3;
        previous = offset;
    }
    uint32_t start = orvane_le32(data + 4u * track_index);
    // Each blob ends where the next begins; blob 48 has no successor and runs to the end of the
    // file.
    uint32_t end = track_index + 1 < course_blob_count ? orvane_le32(data + 4u * (track_index + 1))
                                                       : static_cast<uint32_t>(size);
    if (end <= start) return 3;
    if (capacity < end - start) return 4;
    std::memcpy(destination, data + start, end - start);
    *out = {destination, end - start, course_index, track_index, start, end};
    return 0;
}

// The record's first word is the track index and its second the sky index. Both outputs stay
// untouched on failure.
int orvane_source_course_selection(const uint8_t* cartridge, uint64_t size, uint32_t course_index,
                                   uint32_t* track_index, uint32_t* sky_index) {
    if (!cartridge || !track_index || !sky_index) return ORVANE_SOURCE_COURSE_INVALID_ARGUMENT;
    uint64_t record = 0;
    int status = course_record(cartridge, size, course_index, &record);
    if (status != ORVANE_SOURCE_COURSE_OK) return status;
    *track_index = orvane_le32(cartridge + record);
    *sky_index = orvane_le32(cartridge + record + 4);
    return ORVANE_SOURCE_COURSE_OK;
}

int orvane_source_course_metadata_build(const uint8_t* cartridge, uint64_t size, uint32_t course_index,
                                        const orvane_track_asset* course, orvane_source_course_metadata* out) {
    if (!cartridge || !course || !course->bytes || !out) return ORVANE_SOURCE_COURSE_INVALID_ARGUMENT;
    uint64_t record = 0;
    int status = course_record(cartridge, size, course_index, &record);
    if (status != ORVANE_SOURCE_COURSE_OK) return status;
    uint32_t track_index = orvane_le32(cartridge + record);
    uint32_t sky_index = orvane_le32(cartridge + record + 4);
    // The blob must be the one this course's record names; otherwise the checkpoints and start
    // position would come from another course.
    if (track_index != course->track_index || course_index != course->course_index)
        return ORVANE_SOURCE_COURSE_BAD_TRACK_DEFINITION;

    const uint8_t* blob = course->bytes;
    // The checkpoint block's offset is the word at bytes 204 to 207.
    if (course->size <= 207) return ORVANE_SOURCE_COURSE_BAD_TRACK_BLOCK;
    uint64_t table = orvane_le32(blob + 204);
    // The fixed part read here is 5 bytes: the count at byte 0 and a 16-bit header length at bytes
    // 3 and 4.
    if (table > course->size || course->size - table < 5) return ORVANE_SOURCE_COURSE_BAD_TRACK_BLOCK;
    uint8_t count = blob[table];
    if (count < 2) return ORVANE_SOURCE_COURSE_BAD_TRACK_BLOCK;
    // The checkpoints begin this many bytes after the block's start, at 8 bytes each. A count of
    // 10 with a header of 20 needs 100 bytes from the block's start.
    uint64_t header = orvane_le16(blob + table + 3);
    if (course->size - table < header || course->size - table - header < 8ull * count)
        return ORVANE_SOURCE_COURSE_BAD_TRACK_BLOCK;

    orvane_track_object_stream boundaries{};
    if (orvane_track_object_stream_open(course, ORVANE_TRACK_BOUNDARY_STREAM, &boundaries) != ORVANE_TRACK_STREAM_OK)
        return ORVANE_SOURCE_COURSE_BAD_BOUNDARY_STREAM;
    if (boundaries.count == 0) return ORVANE_SOURCE_COURSE_BAD_START_FINISH;
    uint32_t found = 0;
    orvane_track_record start{};
    // The scan goes on after a match so that a second 0x8B record is noticed; exactly one must
    // exist.
    for (uint32_t i = 0; i < boundaries.count; ++i) {
        orvane_track_record r{};
        if (read_record(&boundaries, i, &r) != ORVANE_TRACK_STREAM_OK) return ORVANE_SOURCE_COURSE_BAD_BOUNDARY_STREAM;
        if (r.kind == 0x8B) {
            ++found;
            start = r;
        }
    }
    if (found != 1) return ORVANE_SOURCE_COURSE_BAD_START_FINISH;

    // Filled locally and copied at the end, so the caller's struct changes only on success.
    orvane_source_course_metadata m{};
    m.course_index = course_index;
    m.track_index = track_index;
    m.sky_index = sky_index;
    m.checkpoint_count = count;
    m.start_checkpoint = static_cast<uint16_t>(count - 1);
    // Tiles are 8 pixels wide. Tile x 10 gives 120 pixels, stored as 120 << 16; the largest tile,
    // 255, gives 2080 pixels and still fits a signed 32-bit value.
    m.start_x = static_cast<int32_t>((uint32_t(start.tile_x) * 8u + 40u) << 16);
    // For tile y 20 the start is at 188 pixels and the finish line at 168, a fixed gap of 20.
    m.start_y = static_cast<int32_t>((uint32_t(start.tile_y) * 8u + 28u) << 16);
    m.finish_line = static_cast<int32_t>((uint32_t(start.tile_y) * 8u + 8u) << 16);
    *out = m;
    return ORVANE_SOURCE_COURSE_OK;
}

const char* orvane_source_course_status_name(int status) {
    // The order must follow the status values 0 to 6, which index this array directly.
    static const char* const names[] = {"ok", "invalid_argument", "bad_track_table", "bad_track_definition",
                                        "bad_track_block", "bad_boundary_stream", "bad_start_finish"};
    if (status < 0 || status > 6) return "invalid_status";
    return names[status];
}

// Counts records by stepping 4 bytes at a time until a kind byte of 0. The output is cleared
// first, so a failed open leaves an empty stream rather than old values.
int orvane_track_object_stream_open(const orvane_track_asset* course, uint32_t header_offset,
                                    orvane_track_object_stream* out) {
    if (!out) return ORVANE_TRACK_STREAM_INVALID_ARGUMENT;
    *out = {};
    if (!course || !course->bytes) return ORVANE_TRACK_STREAM_INVALID_ARGUMENT;
    const uint64_t size = course->size;
    if (header_offset > size || size - header_offset < 4) return ORVANE_TRACK_STREAM_BAD_HEADER;
    uint32_t start = orvane_le32(course->bytes + header_offset);
    orvane_track_object_stream s{course->bytes, size, header_offset, start, 0, 0};
    // A zero offset means the blob has no such stream; this is success with a count of 0.
    if (start == 0) {
        *out = s;
        return ORVANE_TRACK_STREAM_OK;
    }
    if (start >= size) return ORVANE_TRACK_STREAM_BAD_START;
    uint64_t at = start;
    uint32_t count = 0;
    for (;;) {
        // The terminator needs only one byte, so it is tested before a full record is required.
        // With records at 100 and 104 and a zero at 108, the count is 2 and the terminator 108.
        if (at >= size) return ORVANE_TRACK_STREAM_OUTSIDE;
        if (course->bytes[at] == 0) break;
        if (size - at < 4) return ORVANE_TRACK_STREAM_OUTSIDE;
        at += 4;
        ++count;
    }
    s.terminator = static_cast<uint32_t>(at);
    s.count = count;
    *out = s;
    return ORVANE_TRACK_STREAM_OK;
}

int orvane_track_object_stream_read(const orvane_track_object_stream* stream, uint32_t index, uint32_t* out) {
    if (!out) return ORVANE_TRACK_STREAM_INVALID_ARGUMENT;
    orvane_track_record r{};
    int status = read_record(stream, index, &r);
    // Bytes 8B 10 05 00 come back as 0x0005108B.
    if (status == ORVANE_TRACK_STREAM_OK) *out = orvane_le32(stream->bytes + r.offset);
    return status;
}

int orvane_track_raw_object_read(const orvane_track_object_stream* stream, uint32_t index,
                                 orvane_track_raw_object* out) {
    if (!out) return ORVANE_TRACK_STREAM_INVALID_ARGUMENT;
    orvane_track_record r{};
    int status = read_record(stream, index, &r);
    if (status != ORVANE_TRACK_STREAM_OK) return status;
    *out = {r, (uint32_t(r.tile_x) * 8u + 4u) << 16, (uint32_t(r.tile_y) * 8u + 4u) << 16};
    return status;
}

// Unlike raw objects, coins get the tile's corner in whole pixels, so tile 3 gives 24.
int orvane_track_coin_read(const orvane_track_object_stream* stream, uint32_t index, orvane_track_coin* out) {
    if (!out) return ORVANE_TRACK_STREAM_INVALID_ARGUMENT;
    orvane_track_record r{};
    int status = read_record(stream, index, &r);
    if (status != ORVANE_TRACK_STREAM_OK) return status;
    *out = {r, uint32_t(r.tile_x) * 8u, uint32_t(r.tile_y) * 8u, 192};
    return status;
}

int orvane_track_boundary_read(const orvane_track_object_stream* stream, uint32_t index, orvane_track_record* out) {
    return read_record(stream, index, out);
}

// Stops at the first 0x8B record and does not object to a second, unlike the metadata builder. The
// value is that builder's finish line in whole pixels.
int orvane_track_boundary_width(const orvane_track_object_stream* stream, uint32_t* out) {
    if (!stream_valid(stream) || !out) return ORVANE_TRACK_STREAM_INVALID_ARGUMENT;
    for (uint32_t i = 0; i < stream->count; ++i) {
        orvane_track_record r{};
        int status = read_record(stream, i, &r);
        if (status != ORVANE_TRACK_STREAM_OK) return status;
        if (r.kind == 0x8B) {
            *out = uint32_t(r.tile_y) * 8u + 8u;
            return ORVANE_TRACK_STREAM_OK;
        }
    }
    *out = 0;
    return ORVANE_TRACK_STREAM_OK;
}

int orvane_track_object_decode(const uint8_t* cartridge, uint64_t size, uint32_t course_index, uint8_t kind,
                               orvane_track_decoded_object* out) {
    if (!cartridge || !out) return 1;
    uint64_t offset = 0;
    // The high bit selects the table shared by all courses, and the course index is not checked on
    // this path. Kind 0x8B reads 0xF0E08 + 0x22C = 0xF1034.
    if (kind & 0x80) {
        if (kind > 0x90) return 2;
        offset = special_class_table + 4u * kind;
    } else {
        if (course_index < first_class_course || course_index > last_class_course) return 3;
        // Course 6 with kind 3 uses the third table: 0xF1088 + 12 = 0xF1094.
        offset = class_table_offsets[course_index - first_class_course] + 4u * kind;
    }
    if (offset > size || size - offset < 4) return 2;
    uint32_t word = orvane_le32(cartridge + offset);
    *out = {static_cast<uint8_t>(course_index), kind, static_cast<uint32_t>(offset), word};
    // A marker is reported after the output is filled, so the caller can still inspect the word.
    return is_marker(word) ? 4 : 0;
}

int orvane_track_object_uses_runtime_map_alias(uint32_t class_word) {
    // Only the upper half decides; 0x000C0002, the class word that has an actor, matches 0x000C.
    switch (class_word >> 16) {
        case 0x0004:
        case 0x0005:
        case 0x0006:
        case 0x0008:
        case 0x0009:
        case 0x000A:
        case 0x000C:
        case 0x000E:
        case 0x0086:
        case 0x0095:
        case 0x0096:
        case 0x0098:
            return 1;
        default:
            return 0;
    }
}

int orvane_track_object_actor_init(uint32_t class_word, orvane_track_object_actor* out) {
    if (!out) return 1;
    *out = {};
    if (class_word != 0xC0002u) return 4;
    *out = {1, {0x8081000u, 8u, 0x1000001u, 1u, 1u}};
    return 0;
}

// Works in two passes: the first picks an alias for each object and can fail, the second writes
// and cannot. Any error therefore leaves the map, tileset, material copy and output unchanged.
int orvane_track_runtime_map_apply_object_stream(const orvane_track_object_stream* stream, uint8_t* map,
                                                 uint64_t map_capacity, uint32_t width, uint32_t height,
                                                 uint8_t* tileset, uint64_t tileset_size,
                                                 const orvane_track_material* material, uint8_t* material_copy,
                                                 uint64_t material_capacity, orvane_track_runtime_map_alias* out) {
    if (!stream_valid(stream) || !map || !tileset || !material || !material->table || !material_copy || !out) return 1;
    const uint64_t cells = uint64_t(width) * height;  // two 32-bit factors cannot overflow 64 bits
    if (cells > map_capacity) return 1;
    // 256 is the capacity of the entry array. 14336 bytes are 224 tiles of 64 bytes, enough to
    // reach the last alias, 0xDF.
    if (stream->count > 256 || material->table_size > material_capacity || material->table_size < 224 ||
        tileset_size < 14336)
        return 2;

    // Validate and plan every entry before anything is written.
    orvane_track_runtime_map_alias alias{};
    // Zero means no alias yet, which is unambiguous because aliases start at 0xD0.
    uint8_t alias_of[256] = {};
    for (uint32_t i = 0; i < stream->count; ++i) {
        orvane_track_record r{};
        if (read_record(stream, i, &r) != ORVANE_TRACK_STREAM_OK) return 3;
        if (r.tile_x >= width || r.tile_y >= height) return 3;
        // The map is still unmodified here, so two objects on the same cell both see the original
        // tile and share an alias.
        uint8_t source = map[uint64_t(r.tile_y) * width + r.tile_x];
        if (uint64_t(source) * 64u > tileset_size - 64u) return 3;
        // Source tiles 5, 9, 5 receive 0xD0, 0xD1, 0xD0.
        if (alias_of[source] == 0) {
            if (alias.alias_count == 16) return 4;
            alias_of[source] = static_cast<uint8_t>(0xD0 + alias.alias_count++);
        }
        alias.entries[alias.entry_count++] = {r.tile_x, r.tile_y, source, alias_of[source]};
    }

    std::memcpy(material_copy, material->table, material->table_size);
    bool copied[16] = {};
    for (uint64_t i = 0; i < alias.entry_count; ++i) {
        const orvane_track_runtime_map_alias_entry& e = alias.entries[i];
        map[uint64_t(e.tile_y) * width + e.tile_x] = e.alias_tile;
        // Objects sharing an alias need its 64 bytes of pixels copied only once.
        if (!copied[e.alias_tile - 0xD0]) {
            copied[e.alias_tile - 0xD0] = true;
            std::memmove(tileset + uint64_t(e.alias_tile) * 64u, tileset + uint64_t(e.source_tile) * 64u, 64);
        }
    }
    *out = alias;
    return 0;
}
