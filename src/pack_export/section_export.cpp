/*
 * Turns one course's source files and a cartridge dump into a folder of binary pack sections and a
 * manifest.json that lists them. The command function checks its operands, reads five inputs,
 * decodes them into local buffers and passes pointers to the results to the export function, which
 * writes the sections one by one. Each section grows in memory through the small append helpers
 * and is saved only when complete. The first failure ends the run, and the manifest comes last, so
 * it is written only after all its sections were saved.
 */
#include "pack_export/section_export.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/atomic_write.h"
#include "base/file_read.h"
#include "base/payload_bytes.h"
#include "mods/text_readers.h"

namespace {

// The smallest dump the export accepts. It covers the item-box frame table, whose eight 4-byte
// entries end at 0xED9CC and which write_item_box reads without a range check of its own.
constexpr uint64_t minimum_dump = 0xEDA00;
constexpr uint64_t course_table = 0xE7FEC;
// Addresses stored in the dump count from this base: 0x80E7FEC stands for dump offset 0xE7FEC.
constexpr uint32_t cartridge_base = 0x8000000;

// Where the graphics sources sit in the dump.
constexpr uint32_t common_tiles_offset = 0x76C1C;
constexpr uint32_t road_colours_offset = 0x76DE8;
constexpr uint32_t minimap_colours_offset = 0xEE76C;
constexpr uint32_t minimap_tiles_offset = 0x66C0C;
constexpr orvane_hud_source_offsets hud_offsets{0x62834, 0x62774, 0xEE67E, 0xEE6A6, 0xEE7A8,
                                                0xEEF84, 0xEE7B8, 0x6F33C, 0xEE7C8, 0xEE65C};
constexpr uint64_t item_box_frames = 0xED9AC;
constexpr uint64_t item_box_colours = 0x6D71C;
constexpr uint64_t charged_exit_tiles = 0x66F0C;
constexpr uint64_t charged_exit_colours = 0x66E4C;
constexpr uint32_t export_character = 2;
constexpr uint32_t export_frame = 24;

// The charged-exit effect's five scripts.
constexpr uint32_t script_sizes[5] = {8, 8, 8, 62, 74};
constexpr uint16_t script_durations[5] = {2, 3, 4, 4, 2};
// In the order the section stores them, not in dump order: the second script lies behind the other
// four, and there are gaps, as the 62 bytes from 0x7AE60 end at 0x7AE9E while the next script
// starts at 0x7AEA0. The scripts are therefore copied one at a time.
constexpr uint32_t script_offsets[5] = {0x7AE50, 0x7AEEC, 0x7AE58, 0x7AE60, 0x7AEA0};

// Compares by subtraction because offset + count could wrap; the first test keeps the subtraction
// from going below zero. With size 100 and offset 90, a count of 10 passes and 11 does not.
bool inside(uint64_t offset, uint64_t count, uint64_t size) { return offset <= size && size - offset >= count; }

// The array reference makes the compiler refuse a literal that is not four characters long; the
// closing NUL is not written.
bool tag(export_file* f, const char (&t)[5]) { return export_bytes(f, t, 4); }

bool u16(export_file* f, uint16_t v) {
    uint8_t b[2];
    orvane_put_le16(b, v);
    return export_bytes(f, b, 2);
}

// The signed view is allowed to alias the unsigned values, and export_i16_array casts each one
// back, so all 16 bits survive: 0xFFFF is written as FF FF.
bool u16_array(export_file* f, const uint16_t* values, uint64_t count) {
    return export_i16_array(f, reinterpret_cast<const int16_t*>(values), count);
}

bool words(export_file* f, std::initializer_list<uint32_t> values) {
    for (uint32_t v : values)
        if (!export_u32(f, v)) return false;
    return true;
}

// Writes one section: `fill` adds its bytes, then the file is saved whole.
template <typename Fill>
bool section(const char* output, const char* name, Fill fill) {
    export_file f;
    if (!export_open(&f, output, name)) return false;
    // A failed fill returns before the save, so nothing is written for this section, while
    // sections saved earlier stay in the folder.
    if (!fill(&f)) return false;
    return export_close(&f);
}

// Writes a 24-byte header, eight frames of 512 bytes (the 4096 in the header) and 32 bytes of
// colours, 4152 bytes in all. The frames are found through a table of addresses and need not be
// adjacent in the dump.
bool write_item_box(export_file* f, const uint8_t* dump, uint64_t size) {
    if (!tag(f, "IBX1") || !words(f, {4096, 16, 8, 32, 32})) return false;
    for (uint32_t k = 0; k < 8; ++k) {
        // The mask drops the cartridge base and leaves the dump offset, so 0x080ED000 becomes
        // 0xED000. The result can still lie beyond the dump, hence the range check on the next
        // line.
        const uint64_t offset = orvane_le32(dump + item_box_frames + 4 * k) & 0x1FFFFFFu;
        if (!inside(offset, 512, size) || !export_bytes(f, dump + offset, 512)) return false;
    }
    return inside(item_box_colours, 32, size) && export_bytes(f, dump + item_box_colours, 32);
}

// Goes through the object stream twice because the count stands in front of the records: the first
// pass only counts, the second writes the header and then 12 bytes per object. Both passes use the
// same test, which keeps count and records in step. Only objects with decode status 4 and this
// class word are exported; status 0 is passed over, and other results end the export.
bool write_objects(export_file* f, const export_sources& s) {
    uint32_t count = 0;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1 && (!tag(f, "OBJ1") || !export_u32(f, count))) return false;
        for (uint32_t i = 0; i < s.objects->count; ++i) {
            orvane_track_record r{};
            if (orvane_track_boundary_read(s.objects, i, &r) != ORVANE_TRACK_STREAM_OK) return false;
            orvane_track_decoded_object d{};
            int status = orvane_track_object_decode(s.dump, s.dump_size, s.course_index, r.kind, &d);
            if (status == 4 && d.class_word == 0xFFFF0000u) {
                if (pass == 0) {
                    ++count;
                    continue;
                }
                // One tile is 8 units in 16.16 fixed point: tile 10 gives 5242880, which is 80
                // times 65536. The largest tile, 255, gives 133693440 and still fits an int32_t.
                const int32_t xy[2] = {static_cast<int32_t>(uint32_t(r.tile_x) << 19),
                                       static_cast<int32_t>(uint32_t(r.tile_y) << 19)};
                const uint8_t tail[2] = {r.parameter, 30};
                if (!export_i32_array(f, xy, 2) || !u16(f, 0x8800) || !export_bytes(f, tail, 2)) return false;
            } else if (status != 0) {
                return false;
            }
        }
    }
    return true;
}

bool write_coins(export_file* f, const export_sources& s) {
    if (!tag(f, "CIN1") || !export_u32(f, s.coins->count)) return false;
    for (uint32_t i = 0; i < s.coins->count; ++i) {
        orvane_track_record r{};
        // A record of another kind fails the section instead of being skipped, because the
        // stream's full count has already been written.
        if (orvane_track_boundary_read(s.coins, i, &r) != ORVANE_TRACK_STREAM_OK || r.kind != 0x80) return false;
        const uint8_t bytes[4] = {r.kind, r.tile_x, r.tile_y, r.parameter};
        if (!export_bytes(f, bytes, 4)) return false;
    }
    return true;
}

// Lays out a 32-byte header, five 8-byte script entries, the tiles, the colours and then the
// script bytes. The 160 in the header equals the sum of the script sizes, 8 + 8 + 8 + 62 + 74, so
// it must change with them.
bool write_charged_exit(export_file* f, const uint8_t* dump, uint64_t size) {
    if (!tag(f, "FXC1") || !words(f, {8192, 80, 5, 256, 3, 160, 0})) return false;
    uint32_t running = 0;
    for (int i = 0; i < 5; ++i) {
        // Each entry holds the script's start within the joined script bytes, its size and its
        // duration; the starts come out as 0, 8, 16, 24 and 86.
        if (!export_u32(f, running) || !u16(f, static_cast<uint16_t>(script_sizes[i])) || !u16(f, script_durations[i]))
            return false;
        running += script_sizes[i];
    }
    if (!inside(charged_exit_tiles, 8192, size) || !export_bytes(f, dump + charged_exit_tiles, 8192)) return false;
    if (!inside(charged_exit_colours, 160, size) || !export_bytes(f, dump + charged_exit_colours, 160)) return false;
    for (int i = 0; i < 5; ++i)
        if (!inside(script_offsets[i], script_sizes[i], size) ||
            !export_bytes(f, dump + script_offsets[i], script_sizes[i]))
            return false;
    return true;
}

// Produces 68 bytes. The 16-bit fields come in a pair after the start position and as a closing
// group, so each 32-bit field lies at an offset divisible by four; a field added in between would
// shift the rest.
bool write_rules(export_file* f, const export_course_row& r) {
    const uint32_t kw = r.kind_word;
    if (!tag(f, "RUL1") || !words(f, {r.content_id, kw, kw, 1, 2, 2, 3, kw})) return false;
    if (!export_u32(f, static_cast<uint32_t>(r.start_x)) || !export_u32(f, static_cast<uint32_t>(r.start_y))) return false;
    if (!u16(f, 0) || !u16(f, r.start_checkpoint) || !words(f, {r.mode_word, r.mode_word}) ||
        !export_u32(f, static_cast<uint32_t>(r.finish_line)))
        return false;
    const uint8_t tail[2] = {r.start_raster, 0};
    return u16(f, 3) && u16(f, 180) && u16(f, 180) && export_bytes(f, tail, 2);
}

// The 40 CPU target rows of a three-route course, checked before its route file is made.
bool cpu_target_rows(const export_sources& s, const uint8_t** rows) {
    // Follows two addresses: the table entry leads to the course's 32-byte record, and the word at
    // its byte 28 leads to the 40 rows. Each range is checked before it is read. The result points
    // into the dump and lives only as long as it.
    const uint64_t entry = course_table + 4ull * s.course_index;
    if (!inside(entry, 4, s.dump_size)) return false;
    const uint32_t address = orvane_le32(s.dump + entry);
    // Without this test a smaller address would wrap in the 32-bit subtraction below and give a
    // huge offset.
    if (address < cartridge_base) return false;
    const uint64_t record = address - cartridge_base;
    if (!inside(record, 32, s.dump_size)) return false;
    const uint32_t target = orvane_le32(s.dump + record + 28);
    if (target < cartridge_base) return false;
    const uint64_t at = target - cartridge_base;
    if (!inside(at, 40, s.dump_size)) return false;
    // The limit matches write_route, which writes routes 0 to 2 when it is given these rows.
    for (int i = 0; i < 40; ++i)
        if (s.dump[at + i] > 2) return false;
    *rows = s.dump + at;
    return true;
}

// Null cpu_rows selects the one-route layout; otherwise the header gains the words 3 and 40, three
// routes follow and the 40 rows close the file. Checkpoints 0 up to and including the start
// checkpoint are written, 12 bytes each. With start checkpoint 9 that is 8 + 120 = 128 bytes for
// one route, or 16 + 360 + 40 = 416 for three.
bool write_route(export_file* f, const export_sources& s, const uint8_t* cpu_rows) {
    const uint32_t length = s.row->start_checkpoint + 1u;
    const uint32_t routes = cpu_rows ? 3 : 1;
    if (!tag(f, "RUT1") || !export_u32(f, length)) return false;
    if (cpu_rows && !words(f, {3, 40})) return false;
    for (uint32_t route = 0; route < routes; ++route)
        for (uint32_t i = 0; i < length; ++i) {
            orvane_track_checkpoint c{};
            if (orvane_track_geometry_read_checkpoint(s.geometry, i, static_cast<uint8_t>(route), &c) != 0) return false;
            const int32_t xy[2] = {c.x * 8, c.y * 8};
            if (!export_i32_array(f, xy, 2) || !export_u32(f, c.flags)) return false;
        }
    return !cpu_rows || export_bytes(f, cpu_rows, 40);
}

// The eight header words are element counts in the order the arrays follow. The arrays are written
// with these fixed counts, so the tables must have been built at full length. The section comes to
// 4872 bytes.
bool write_motion(export_file* f, const export_sources& s) {
    const orvane_source_motion_tables& m = s.tables->motion;
    if (!tag(f, "MOT1") || !words(f, {1024, 64, 8, 8, 8, 256, 10, 16})) return false;
    if (!export_i32_array(f, m.sine.entries, 1024) || !export_i16_array(f, m.speed.entries, 64) ||
        !export_i16_array(f, m.short_first.entries, 8) || !export_i16_array(f, m.short_second.entries, 8) ||
        !export_i16_array(f, m.short_third.entries, 8))
        return false;
    // Two modes of eight rows with 16 values each make the 256 in the header. These rows are built
    // from the dump here, as are the four steering responses below, whose 4 values each make the
    // 16.
    for (uint32_t mode : {0u, 2u})
        for (uint32_t row = 0; row < 8; ++row) {
            int16_t values[16];
            if (orvane_source_local_table_build(s.dump, s.dump_size, row, mode, values, 16) != 0 ||
                !export_i16_array(f, values, 16))
                return false;
        }
    if (!export_i16_array(f, m.ten_values.entries, 10)) return false;
    for (uint32_t response = 0; response < 4; ++response) {
        int16_t values[4];
        if (orvane_source_steering_response_build(s.dump, s.dump_size, 3, response, values, 4) != 0 ||
            !export_i16_array(f, values, 4))
            return false;
    }
    return true;
}

// The first two and the last table hold eight 32-bit values, the four between them four 16-bit
// values, which gives 160 bytes with the header. The header counts must keep the order of the
// arrays.
bool write_collision(export_file* f, const export_driver_tables& t) {
    return tag(f, "COL1") && words(f, {8, 8, 4, 4, 4, 4, 8}) && export_i32_array(f, t.effect_a.entries, 8) &&
           export_i32_array(f, t.effect_b.entries, 8) && export_i16_array(f, t.alternate_a.entries, 4) &&
           export_i16_array(f, t.alternate_b.entries, 4) && export_i16_array(f, t.resultant_a.entries, 4) &&
           export_i16_array(f, t.resultant_b.entries, 4) && export_i32_array(f, t.normal_response.entries, 8);
}

// Both maps take one byte per cell, so a 128 by 128 raster adds 16384 bytes. The byte counts
// repeat the products of the sizes in the same header.
bool write_world(export_file* f, const export_driver_tables& t) {
    const orvane_track_raster& r = *t.raster;
    const orvane_terrain_asset& g = *t.terrain;
    const uint64_t raster_bytes = r.width * r.height;
    const uint64_t terrain_bytes = g.width * g.height;
    return tag(f, "WLD1") &&
           words(f, {uint32_t(r.width), uint32_t(r.height), uint32_t(g.width), uint32_t(g.height),
                     uint32_t(raster_bytes), uint32_t(terrain_bytes)}) &&
           export_bytes(f, r.cells, raster_bytes) && export_bytes(f, g.map, terrain_bytes);
}

// The second map is the only block of variable length, which is why its count and height come from
// the asset. The 63 colours take 126 bytes, so the maps start at offset 10430, which is not
// divisible by four.
bool write_sky(export_file* f, const orvane_sky_source_asset& k) {
    return tag(f, "SKY1") &&
           words(f, {10240, 63, 2048, uint32_t(k.map_b_count), 2048, 32, uint32_t(k.map_b_height), 32, 32, k.kind,
                     k.flags, k.word, 96, k.sky_index, 0}) &&
           export_bytes(f, k.tiles, 10240) && u16_array(f, k.palette, 63) && export_bytes(f, k.map_a, 2048) &&
           export_bytes(f, k.map_b, k.map_b_count) && export_bytes(f, k.map_c, 2048);
}

// The ten counts are elements, not bytes, in the order of the arrays. Tiles, digits and the
// 60-entry table are bytes and the rest are 16-bit values, for a total of 6318 bytes.
bool write_hud(export_file* f, const orvane_hud_source_asset& h) {
    return tag(f, "HUD2") && words(f, {4096, 96, 20, 60, 6, 2, 6, 1792, 16, 17}) && export_bytes(f, h.tiles, 4096) &&
           u16_array(f, h.palette, 96) && u16_array(f, h.table20, 20) && export_bytes(f, h.table60, 60) &&
           u16_array(f, h.map_first, 6) && u16_array(f, h.map_small, 2) && u16_array(f, h.map_second, 6) &&
           export_bytes(f, h.digit_tiles, 1792) && u16_array(f, h.map_square, 16) && u16_array(f, h.selectors, 17);
}

// Sections that belong to the course get its id, shared ones get id 1. Version and flags are left
// out where the table has none: for course 24 the route entry has version 3 and flags 3, while the
// item-box entry has neither. Nothing is escaped, so the paths must stay plain literals.
std::string manifest_text(uint32_t c) {
    struct entry {
        uint32_t kind;
        bool course_id;
        int version;  // 0: none
        bool flags;
        const char* path;
    };
    // Tied to the test for 24 in export_recovered_sections, which selects the three-route layout;
    // the two must change together.
    const int route_version = c == 24 ? 3 : 2;
    const entry entries[] = {
        {1, true, 0, true, "course-manifest.bin"},
        {2, false, 0, true, "character-manifest.bin"},
        {3, true, 0, true, "rules.bin"},
        {4, true, route_version, true, "route.bin"},
        {5, true, 0, true, "world.bin"},
        {6, true, 0, true, "material.bin"},
        {8, true, 0, false, "road.bin"},
        {9, true, 0, false, "sky.bin"},
        {10, false, 0, false, "character.bin"},
        {11, true, 0, false, "minimap.bin"},
        {12, false, 2, false, "hud.bin"},
        {13, false, 2, true, "motion.bin"},
        {14, false, 0, true, "collision.bin"},
        {19, false, 0, false, "charged-exit.bin"},
        {25, true, 0, true, "objects.bin"},
        {26, false, 0, false, "item-box.bin"},
        {27, true, 0, true, "coins.bin"},
    };
    std::string text = "{\"sections\":[";
    bool first = true;
    for (const entry& e : entries) {
        if (!first) text += ',';
        first = false;
        text += "{\"kind\":" + std::to_string(e.kind) + ",\"content_id\":" + std::to_string(e.course_id ? c : 1);
        if (e.version) text += ",\"version\":" + std::to_string(e.version);
        if (e.flags) text += ",\"flags\":3";
        text += std::string(",\"path\":\"") + e.path + "\"}";
    }
    text += "]}\n";
    return text;
}

// The acceptance file: exactly six unsigned decimal numbers separated by white space.
bool read_acceptance(const char* path, uint32_t values[6]) {
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (orvane_file_read_bounded(path, 4096, &bytes, &size) != ORVANE_FILE_READ_OK) return false;
    std::unique_ptr<uint8_t, decltype(&std::free)> owned(bytes, &std::free);
    const char* cursor = reinterpret_cast<const char*>(bytes);
    const char* end = cursor + size;
    auto blank = [](char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); };
    for (int i = 0; i < 6; ++i) {
        // Requires a separator before every number but the first. The blank is only looked at, not
        // consumed, so orvane_text_u64 is called with the cursor still on it.
        if (i > 0 && (cursor == end || !blank(*cursor))) return false;
        uint64_t value = 0;
        if (!orvane_text_u64(&cursor, end, 10, 4294967295u, &value)) return false;
        values[i] = static_cast<uint32_t>(value);
    }
    // Only white space may follow the sixth number, so a seventh number fails the whole file.
    for (; cursor < end; ++cursor)
        if (!blank(*cursor)) return false;
    // The course index and the last two values may be zero; the three between them may not.
    return values[1] != 0 && values[2] != 0 && values[3] != 0;
}

// Frees the buffer on each return path of the command; a null pointer is fine for std::free. A
// copy would free the same bytes twice, so it is handled only by address.
struct owned_file {
    uint8_t* bytes = nullptr;
    size_t size = 0;
    ~owned_file() { std::free(bytes); }
};

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

int fail(const char* line) {
    if (line) std::fputs(line, stderr);
    return 1;
}

}  // namespace

// Touches no disk: it empties the buffer and forms the path. snprintf returns the length the full
// path needs, so a path that would be cut short is refused instead of naming another file.
bool export_open(export_file* file, const char* folder, const char* name) {
    if (!file || !folder || !name) return false;
    file->bytes.clear();
    const int written = std::snprintf(file->path, sizeof file->path, "%s/%s", folder, name);
    return written > 0 && static_cast<size_t>(written) < sizeof file->path;
}

// The other append helpers end here. Null is accepted only with a count of zero, and the source
// must not lie inside the file's own buffer, because growing it can move the storage.
bool export_bytes(export_file* file, const void* bytes, uint64_t count) {
    if (!file || (!bytes && count)) return false;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    file->bytes.insert(file->bytes.end(), p, p + count);
    return true;
}

bool export_u32(export_file* file, uint32_t value) {
    uint8_t b[4];
    orvane_put_le32(b, value);
    return export_bytes(file, b, 4);
}

// Writes value by value in little-endian order, so the output does not depend on the host: -2
// becomes FE FF FF FF.
bool export_i32_array(export_file* file, const int32_t* values, uint64_t count) {
    if (!values && count) return false;
    for (uint64_t i = 0; i < count; ++i)
        if (!export_u32(file, static_cast<uint32_t>(values[i]))) return false;
    return true;
}

bool export_i16_array(export_file* file, const int16_t* values, uint64_t count) {
    if (!values && count) return false;
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t b[2];
        orvane_put_le16(b, static_cast<uint16_t>(values[i]));
        if (!export_bytes(file, b, 2)) return false;
    }
    return true;
}

bool export_close(export_file* file) {
    if (!file) return false;
    return orvane_atomic_write_tmp(file->path, file->bytes.data(), file->bytes.size()) == ORVANE_ATOMIC_WRITE_OK;
}

// Returns 1 on success and 0 on failure, the reverse of the two export commands' results. An empty
// file counts as a failure. On success the caller owns the bytes and must release them with
// std::free.
int read_binary_file(const char* path, uint8_t** out_bytes, size_t* out_size) {
    if (!path || !out_bytes || !out_size) return 0;
    *out_bytes = nullptr;
    *out_size = 0;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (orvane_file_read_bounded(path, 2147483647u, &bytes, &size) != ORVANE_FILE_READ_OK) return 0;
    if (size == 0) {
        std::free(bytes);
        return 0;
    }
    *out_bytes = bytes;
    *out_size = size;
    return 1;
}

// Returns 0 when all files were written and 1 otherwise. It keeps nothing from the sources, but
// all their pointers must stay valid until it returns.
int export_recovered_sections(const char* output, const export_sources* sources) {
    if (!output || !sources) return 1;
    const export_sources& s = *sources;
    if (!s.geometry || !s.tables || !s.tables->raster || !s.tables->material || !s.tables->terrain || !s.objects ||
        !s.coins || !s.tileset || !s.sky || !s.character || !s.minimap || !s.hud || !s.row || !s.dump ||
        s.dump_size < minimum_dump)
        return 1;
    const export_course_row& r = *s.row;
    const uint32_t c = r.content_id;
    const uint8_t* dump = s.dump;
    const uint64_t size = s.dump_size;

    // Each later step starts with ok, so the first failure skips the remaining sections. The
    // lambdas capture locals by reference, which holds because section runs them before it
    // returns.
    bool ok = section(output, "course-manifest.bin", [&](export_file* f) {
        return tag(f, "CRS1") && words(f, {c, r.kind_word, c, c, c, c, c, c, c, 1, 1, r.acceptance[0], r.acceptance[1],
                                           r.acceptance[2], r.acceptance[3], r.last_word});
    });
    ok = ok && section(output, "item-box.bin", [&](export_file* f) { return write_item_box(f, dump, size); });
    ok = ok && section(output, "objects.bin", [&](export_file* f) { return write_objects(f, s); });
    ok = ok && section(output, "coins.bin", [&](export_file* f) { return write_coins(f, s); });
    ok = ok && section(output, "charged-exit.bin", [&](export_file* f) { return write_charged_exit(f, dump, size); });
    ok = ok && section(output, "character-manifest.bin",
                       [&](export_file* f) { return tag(f, "CHR1") && words(f, {1, 1, 1, 1, 3}); });
    ok = ok && section(output, "rules.bin", [&](export_file* f) { return write_rules(f, r); });
    // Stays null unless the id is 24, and write_route takes null as the one-route layout. If the
    // rows do not check out, ok turns false and no route file is started.
    const uint8_t* cpu_rows = nullptr;
    ok = ok && (c != 24 || cpu_target_rows(s, &cpu_rows));
    ok = ok && section(output, "route.bin", [&](export_file* f) { return write_route(f, s, cpu_rows); });
    ok = ok && section(output, "world.bin", [&](export_file* f) { return write_world(f, *s.tables); });
    ok = ok && section(output, "material.bin", [&](export_file* f) {
             return tag(f, "MAT1") && export_u32(f, 256) && export_bytes(f, s.tables->material->table, 256);
         });
    ok = ok && section(output, "motion.bin", [&](export_file* f) { return write_motion(f, s); });
    ok = ok && section(output, "collision.bin", [&](export_file* f) { return write_collision(f, *s.tables); });
    ok = ok && section(output, "road.bin", [&](export_file* f) {
             return tag(f, "RAD1") && words(f, {16384, 64, s.tileset->blob_flags, 4, 0}) &&
                    export_bytes(f, s.tileset->tiles, 16384) && u16_array(f, s.tileset->palette, 64);
         });
    ok = ok && section(output, "sky.bin", [&](export_file* f) { return write_sky(f, *s.sky); });
    ok = ok && section(output, "character.bin", [&](export_file* f) {
             return tag(f, "CAR1") && words(f, {2048, 16, 64, 64, s.character->character, s.character->frame_index, 0}) &&
                    export_bytes(f, s.character->frame, 2048) && u16_array(f, s.character->palette, 16);
         });
    ok = ok && section(output, "minimap.bin", [&](export_file* f) {
             return tag(f, "MIN1") && words(f, {30, 6, 5, 576, 0}) && u16_array(f, s.minimap->palette, 30) &&
                    export_bytes(f, s.minimap->tiles, 576);
         });
    ok = ok && section(output, "hud.bin", [&](export_file* f) { return write_hud(f, *s.hud); });
    if (!ok) return 1;
    const std::string manifest = manifest_text(c);
    ok = section(output, "manifest.json",
                 [&](export_file* f) { return export_bytes(f, manifest.data(), manifest.size()); });
    if (!ok) return 1;
    std::printf("recovered pack sections: PASS directory=%s\n", output);
    return 0;
}

// Returns -1 when the name and argument count match none of the three commands, 2 for an unusable
// operand, 1 for a failed step and 0 on success. Operands 2 to 6 are the inputs in the order of
// operand_names, 7 is the output folder, and 8 exists only for the course command.
int orvane_content_import_command(int argc, char** argv) {
    if (argc < 2 || !argv || !argv[1]) return -1;
    const char* command = argv[1];
    const bool course_command = is(command, "--export-course-pack-sections") && argc == 9;
    const bool recovered = is(command, "--export-recovered-pack-sections") && argc == 8;
    const bool maskel = is(command, "--export-maskel-pack-sections") && argc == 8;
    if (!course_command && !recovered && !maskel) return -1;
    // Every operand is a path the file services hold whole; one that cannot be is refused.
    static constexpr const char* operand_names[7] = {"SKY", "COURSE", "TILES", "PALETTES", "ROM", "OUTPUT", "METADATA"};
    for (int i = 2; i < argc; ++i) {
        const size_t length = std::strlen(argv[i]);
        if (length == 0 || length > 4095) {
            std::fprintf(stderr, "%s: %s must be a path of 1 to 4095 bytes\n", command, operand_names[i - 2]);
            return 2;
        }
    }

    // Course index, four acceptance words and the last word.
    uint32_t acceptance[6] = {4, 10108, 7424, 7147, 7133, 8152};
    if (maskel) {
        const uint32_t fixed[6] = {5, 14256, 14046, 8085, 0, 0};
        std::memcpy(acceptance, fixed, sizeof fixed);
    }
    if (course_command && !read_acceptance(argv[8], acceptance))
        return fail("invalid course export acceptance file\n");
    const uint32_t course_index = acceptance[0];
    const char* output = argv[7];

    owned_file sky_file, course_file, tile_file, palette_file, rom;
    owned_file* inputs[5] = {&sky_file, &course_file, &tile_file, &palette_file, &rom};
    // The array order ties argv, inputs and operand_names together; changing one alone would load
    // a file into the wrong slot.
    for (int i = 0; i < 5; ++i) {
        if (!read_binary_file(argv[2 + i], &inputs[i]->bytes, &inputs[i]->size)) {
            std::fprintf(stderr, "cannot read %s (empty or unreadable): %s\n", operand_names[i], argv[2 + i]);
            return 1;
        }
    }
    const uint8_t* dump = rom.bytes;
    const uint64_t dump_size = rom.size;

    uint32_t track_index = 0, sky_index = 0;
    // Two numberings part here: course_index selects entries in the dump's tables, while
    // track_index becomes the content id of the exported course and decides the special cases for
    // 24 and 25.
    int status = orvane_source_course_selection(dump, dump_size, course_index, &track_index, &sky_index);
    if (status != 0) {
        std::fprintf(stderr, "source course selection failed: %s\n", orvane_source_course_status_name(status));
        return 1;
    }

    // The driver tables, each with its own failure line.
    int32_t sine[1024];
    int16_t speed[64], short_first[8], short_second[8], short_third[8], ten_values[10];
    export_driver_tables tables{};
    // The builders receive local arrays as output space, so these arrays stay in scope until the
    // export has returned.
    const orvane_source_motion_tables motion_buffers{{sine, 1024}, {speed, 64}, {short_first, 8}, {short_second, 8}, {short_third, 8}, {ten_values, 10}};
    if (orvane_source_motion_tables_build(dump, dump_size, &motion_buffers, &tables.motion) != 0)
        return fail("motion table build failed\n");
    int32_t normal_response[8], effect_a[8], effect_b[8];
    int16_t alternate_a[4], alternate_b[4], resultant_a[4], resultant_b[4];
    const orvane_source_i32_table normal_buffer{normal_response, 8};
    if (orvane_source_normal_response_table_build(dump, dump_size, &normal_buffer, &tables.normal_response) != 0)
        return fail("normal response table build failed\n");
    const orvane_source_i32_table ea{effect_a, 8}, eb{effect_b, 8};
    if (orvane_terrain_effect_tables_build(dump, dump_size, &ea, &eb, &tables.effect_a, &tables.effect_b) != 0)
        return fail("vector effect table build failed\n");
    const orvane_source_i16_table aa{alternate_a, 4}, ab{alternate_b, 4};
    if (orvane_source_vector_tables_build(dump, dump_size, &aa, &ab, &tables.alternate_a, &tables.alternate_b) != 0)
        return fail("alternate vector table build failed\n");
    const orvane_source_i16_table ra{resultant_a, 4}, rb{resultant_b, 4};
    if (orvane_source_b550_tables_build(dump, dump_size, &ra, &rb, &tables.resultant_a, &tables.resultant_b) != 0)
        return fail("normal resultant table build failed\n");
    // write_motion builds this row again along with the other fifteen; here only the status
    // matters, which gives a failure its own message before any section is written.
    int16_t local_row[16];
    if (orvane_source_local_table_build(dump, dump_size, 3, 2, local_row, 16) != 0)
        return fail("source local table build failed\n");
    int16_t steering[4];
    if (orvane_source_steering_response_build(dump, dump_size, 3, 0, steering, 4) != 0)
        return fail("source steering response build failed\n");

    // Work buffers.
    std::vector<uint8_t> blob(course_file.size), raster_cells(16384), terrain_map(65536), road_map(65536),
        tiles(16384), material_copy(256), sky_tiles(10240), sky_map_a(2048), sky_map_b(4096), sky_map_c(2048),
        minimap_tiles(576), hud_tiles(4096), hud_table60(60), hud_digits(1792);
    // The sizes equal the counts the section writers use. Assets are built on data() pointers, so
    // none of these vectors may be resized afterwards.
    std::vector<uint16_t> tileset_colours(64), sky_colours(63), minimap_colours(30), hud_palette(96), hud_table20(20),
        hud_map_first(6), hud_map_small(2), hud_map_second(6), hud_map_square(16), hud_selectors(17),
        character_colours(16);

    orvane_track_asset course{};
    if (orvane_track_asset_import(course_file.bytes, course_file.size, course_index, track_index, blob.data(),
                                  blob.size(), &course) != 0)
        return 1;
    orvane_track_object_stream objects{}, coins{}, runtime{};
    if (orvane_track_object_stream_open(&course, ORVANE_TRACK_OBJECT_STREAM, &objects) != 0 ||
        orvane_track_object_stream_open(&course, ORVANE_TRACK_COIN_STREAM, &coins) != 0)
        return 1;

    orvane_source_course_metadata metadata{};
    // Needs the imported course, and must come before the geometry, which takes its checkpoint
    // count from the result.
    status = orvane_source_course_metadata_build(dump, dump_size, course_index, &course, &metadata);
    if (status != 0) {
        std::fprintf(stderr, "source course metadata failed: %s\n", orvane_source_course_status_name(status));
        return 1;
    }

    orvane_track_raster raster{};
    orvane_track_geometry geometry{};
    orvane_track_material material{};
    orvane_terrain_asset terrain{};
    orvane_track_tileset_asset tileset{};
    orvane_road_map_source_asset road{};
    // The calls run left to right and stop at the first failure. The common tiles go into the same
    // buffer as the course tiles, so their load has to follow the tileset build. The build gets
    // room for 48 colours only; the other 16 come later.
    if (orvane_track_raster_build(&course, raster_cells.data(), raster_cells.size(), &raster) != 0 ||
        orvane_track_geometry_init(&course, metadata.checkpoint_count, &geometry) != 0 ||
        orvane_track_material_init(&course, &material) != 0 ||
        orvane_terrain_asset_build(&course, terrain_map.data(), terrain_map.size(), &terrain) != 0 ||
        orvane_track_tileset_asset_build(&course, tiles.data(), tiles.size(), tileset_colours.data(), 48, &tileset) != 0 ||
        orvane_track_tileset_asset_load_common(dump, dump_size, common_tiles_offset, tiles.data(), tiles.size()) != 0 ||
        orvane_road_map_asset_build_course(&course, road_map.data(), road_map.size(), &road) != 0 ||
        orvane_track_object_stream_open(&course, ORVANE_TRACK_RUNTIME_MAP_STREAM, &runtime) != 0)
        return 1;

    // The course command on course index 5 keeps only the objects that need a private map tile.
    std::vector<uint8_t> filtered;
    if (course_command && course_index == 5) {
        if (runtime.count > 256) return 1;
        // Rebuilds the stream as 4 zero bytes, the kept 4-byte records and 4 closing zero bytes.
        filtered.assign(4, 0);
        for (uint32_t i = 0; i < runtime.count; ++i) {
            orvane_track_record r{};
            orvane_track_decoded_object d{};
            if (orvane_track_boundary_read(&runtime, i, &r) != 0 ||
                orvane_track_object_decode(dump, dump_size, 5, r.kind, &d) != 0)
                return 1;
            if (!orvane_track_object_uses_runtime_map_alias(d.class_word)) continue;
            const uint8_t bytes[4] = {r.kind, r.tile_x, r.tile_y, r.parameter};
            filtered.insert(filtered.end(), bytes, bytes + 4);
        }
        // Taken before the closing bytes are added: three kept records make 16 bytes, and (16 - 4)
        // / 4 = 3.
        const uint32_t count = static_cast<uint32_t>((filtered.size() - 4) / 4);
        filtered.insert(filtered.end(), 4, 0);
        // The pointer is taken only after the last insert, since an insert can move the storage.
        // With three records the size is 20, and the offsets 4 and 16 enclose them. The vector
        // lives outside the block because runtime points into it from here on.
        runtime = {filtered.data(), filtered.size(), 0, 4, static_cast<uint32_t>(filtered.size() - 4), count};
    }

    orvane_track_runtime_map_alias alias{};
    if (orvane_track_runtime_map_apply_object_stream(&runtime, terrain_map.data(), terrain_map.size(),
                                                     static_cast<uint32_t>(terrain.width),
                                                     static_cast<uint32_t>(terrain.height), tiles.data(), tiles.size(),
                                                     &material, material_copy.data(), material_copy.size(), &alias) != 0)
        return 1;
    // Makes material.bin carry the copy filled for the alias step. It follows the call because
    // that call still receives material with its earlier table.
    material.table = material_copy.data();

    // Fills colours 48 to 63, behind the 48 of the course, so the count can then be raised to the
    // 64 that road.bin writes.
    if (orvane_road_palette_load_fixed(dump, dump_size, road_colours_offset, tileset_colours.data() + 48, 16) != 0)
        return 1;
    tileset.colour_count = 64;

    orvane_minimap_source_asset minimap{};
    orvane_hud_source_asset hud{};
    orvane_sky_source_asset sky{};
    orvane_character_source_asset character{};
    const orvane_hud_source_buffers hud_buffers{
        hud_tiles.data(), 4096, hud_palette.data(), 96, hud_table20.data(), 20,
        hud_table60.data(), 60, hud_map_first.data(), 6, hud_map_small.data(), 2,
        hud_map_second.data(), 6, hud_digits.data(), 1792, hud_map_square.data(), 16,
        hud_selectors.data(), 17};
    const orvane_sky_source_buffers sky_buffers{sky_tiles.data(), 10240, sky_colours.data(), 63, sky_map_a.data(), 2048,
                                                sky_map_b.data(), 4096, sky_map_c.data(), 2048};
    if (orvane_minimap_asset_build_with_tiles(dump, dump_size, minimap_colours_offset, minimap_tiles_offset,
                                              minimap_colours.data(), 30, minimap_tiles.data(), 576, &minimap) != 0 ||
        orvane_hud_asset_build(dump, dump_size, &hud_offsets, &hud_buffers, &hud) != 0 ||
        orvane_sky_asset_build(sky_file.bytes, sky_file.size, sky_index, &sky_buffers, &sky) != 0 ||
        orvane_character_asset_build(tile_file.bytes, tile_file.size, palette_file.bytes, palette_file.size,
                                     export_character, export_frame, character_colours.data(), 16, &character) != 0)
        return 1;

    tables.raster = &raster;
    tables.material = &material;
    tables.terrain = &terrain;
    // Track 25 gets kind 3, mode 2 and its start checkpoint with the top bit set, so checkpoint 5
    // is stored as 0x85; other tracks store 0 there.
    const bool variant = track_index == 25;
    export_course_row row{};
    row.content_id = track_index;
    row.kind_word = variant ? 3 : 1;
    row.one = 1;
    row.start_x = metadata.start_x;
    row.start_y = metadata.start_y;
    row.start_checkpoint = metadata.start_checkpoint;
    row.start_raster = static_cast<uint8_t>(variant ? (metadata.start_checkpoint | 0x80) : 0);
    row.mode_word = variant ? 2 : 1;
    row.finish_line = metadata.finish_line;
    // Skips the course index in element 0, so the defaults give 10108, 7424, 7147 and 7133, with
    // 8152 as the last word.
    std::memcpy(row.acceptance, acceptance + 1, sizeof row.acceptance);
    row.last_word = acceptance[5];

    const export_sources sources{&geometry, &tables, &objects, &coins, course_index, &tileset, &sky,
                                 &character, &minimap, &hud, &row, dump, dump_size};
    return export_recovered_sections(output, &sources);
}
