/*
 * Builds a matching set of synthetic input files for an export: sky, course data, tiles, palettes,
 * a cartridge image and a metadata line. export_sources_make assembles them in memory from one
 * plan, and export_sources_write then stores them in a folder. The plan ties the files together:
 * its track index picks the blob in the course file and is written into the ROM's course record,
 * while its course index picks the ROM pointer slot and opens the metadata line. Contents come
 * from fixed formulas and seeds, so equal plans give equal fill data.
 */
#include "support/export_sources.h"

#include <cstdio>
#include <cstdlib>

#include "support/le_bytes.h"
#include "support/synthetic_course_track.h"

namespace {

// Unlike assert, this still evaluates its argument when NDEBUG is set, so the plant calls passed
// to it always run.
void must(bool ok) {
    if (!ok) std::abort();  // the fixture itself is broken
}

std::vector<uint8_t> pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    // i * 7 alone repeats every 256 bytes, so i >> 8 shifts each further page by one. With seed
    // 10, byte 0 is 130 and byte 256 is 131.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + seed * 13 + (i >> 8)) & 0xFF);
    return bytes;
}

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

void append_record(std::vector<uint8_t>& to, uint8_t kind, uint8_t x, uint8_t y, uint8_t parameter) {
    const uint8_t r[4] = {kind, x, y, parameter};
    to.insert(to.end(), r, r + 4);
}

void plant_u16s(synthetic_cartridge& cart, uint64_t offset, size_t count, uint32_t seed) {
    // Values climb by 3 from the seed and are cut to 15 bits, so the top bit is always clear.
    for (size_t i = 0; i < count; ++i) must(cart_plant_u16(cart, offset + 2 * i, (seed + 3 * i) & 0x7FFF));
}

// A map as the HUD reads it: width, height, then its entries.
void plant_map(synthetic_cartridge& cart, uint64_t offset, uint16_t width, uint16_t height, uint32_t seed) {
    must(cart_plant_u16(cart, offset, width));
    must(cart_plant_u16(cart, offset + 2, height));
    plant_u16s(cart, offset + 4, size_t(width) * height, seed);
}

// The terrain map: tile bytes 1 and 2 with a few more distinct tiles near the runtime objects.
std::vector<uint8_t> terrain_map() {
    std::vector<uint8_t> map(128 * 128);
    // The fill cycles through 1, 2 and 3 over 128 rows of 128 bytes.
    for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(1 + (i % 3));
    // Row 1, columns 1 to 3 are where the 0x83 and 0x84 records of export_sources_course_blob
    // stand. Moving those objects means moving these tiles too.
    map[1 * 128 + 1] = 0x40;  // both alias objects stand on tile 0x40
    map[1 * 128 + 2] = 0x40;
    map[1 * 128 + 3] = 0x41;
    return map;
}

synthetic_cartridge make_rom(const export_sources_plan& plan) {
    synthetic_cartridge cart = synthetic_cartridge_make();
    // The course record, with the CPU target rows behind its word at 28.
    const uint64_t record = 0xE8100;  // inside the smallest dump the export takes
    // Slots are 4 bytes apart, so course indexes 0 to 68 stay below the record at 0xE8100; index
    // 69 would share its first word.
    must(cart_plant_pointer(cart, 0xE7FEC + 4ull * plan.course_index, record));
    must(cart_plant_u32(cart, record, plan.track_index));
    must(cart_plant_u32(cart, record + 4, 1));
    must(cart_plant_pointer(cart, record + 28, EXPORT_SOURCES_CPU_ROWS));
    std::vector<uint8_t> rows(40);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i % 3);
    must(cart_plant_bytes(cart, EXPORT_SOURCES_CPU_ROWS, rows));
    // Class words of the special kinds.
    must(cart_plant_u32(cart, 0xF0E08 + 4 * 0x81, 0xFFFF0000u));
    must(cart_plant_u32(cart, 0xF0E08 + 4 * 0x82, 0x00120000u));
    must(cart_plant_u32(cart, 0xF0E08 + 4 * 0x83, 0x00040000u));
    must(cart_plant_u32(cart, 0xF0E08 + 4 * 0x84, 0x00200000u));

    // Driver tables.
    must(cart_plant_sine_table(cart));
    // Many of these tables touch. The 8 values at 0xEBEA8 end at 0xEBEB8, and the 8 there end at
    // 0xEBEC8, so raising a count would write into the neighbouring table.
    plant_u16s(cart, 0xEBEC8, 64, 100);  // speed
    plant_u16s(cart, 0xEBEA8, 8, 200);   // short tables
    plant_u16s(cart, 0xEBEB8, 8, 300);
    plant_u16s(cart, 0xEC1D8, 8, 400);
    plant_u16s(cart, 0xEC71C, 10, 500);  // ten values
    // These 256 bytes run right up to the forward thresholds at 0xEC078, which in turn end where
    // the steering responses begin.
    for (size_t i = 0; i < 128; ++i) must(cart_plant_u16(cart, 0xEBF78 + 2 * i, static_cast<uint16_t>(i + 1)));
    plant_u16s(cart, 0xEC078, 48, 600);   // forward thresholds
    plant_u16s(cart, 0xEC0D8, 128, 700);  // steering responses
    for (size_t i = 0; i < 8; ++i) must(cart_plant_u32(cart, 0xEC248 + 4 * i, 0x10000u * (i + 1)));
    plant_u16s(cart, 0xEC770, 8, 800);  // alternate vector tables
    plant_u16s(cart, 0xEC780, 8, 900);  // normal resultant tables
    for (size_t i = 0; i < 16; ++i) must(cart_plant_u32(cart, 0xEDA74 + 4 * i, 0x1000u * (i + 1)));

    // Item box frames and colours.
    for (uint32_t k = 0; k < 8; ++k) {
        // Each frame has its own pointer and 512 bytes of data; frame 3 is at 0x310600. A seed per
        // frame makes their bytes differ.
        must(cart_plant_pointer(cart, 0xED9AC + 4 * k, 0x310000 + 512 * k));
        must(cart_plant_bytes(cart, 0x310000 + 512 * k, pattern(512, 10 + k)));
    }
    plant_u16s(cart, 0x6D71C, 16, 1000);
    // Charged exit: tiles, colours, scripts.
    must(cart_plant_bytes(cart, 0x66F0C, pattern(8192, 20)));
    plant_u16s(cart, 0x66E4C, 80, 1100);
    // The size is written as end minus start, which is 164 bytes.
    must(cart_plant_bytes(cart, 0x7AE50, pattern(0x7AEF4 - 0x7AE50, 21)));
    // Minimap and HUD.
    plant_u16s(cart, 0xEE76C, 30, 1200);
    must(cart_plant_bytes(cart, 0x66C0C, pattern(576, 22)));
    must(cart_plant_bytes(cart, 0x62834, pattern(4096, 23)));
    plant_u16s(cart, 0x62774, 96, 1300);
    plant_u16s(cart, 0xEE67E, 20, 1400);
    must(cart_plant_bytes(cart, 0xEE6A6, pattern(60, 24)));
    // A 3 x 2 map takes 4 + 12 = 16 bytes, so this one ends exactly where the map at 0xEE7B8
    // starts, and that one ends at 0xEE7C8.
    plant_map(cart, 0xEE7A8, 3, 2, 1500);
    plant_map(cart, 0xEEF84, 1, 2, 1600);
    plant_map(cart, 0xEE7B8, 3, 2, 1700);
    must(cart_plant_bytes(cart, 0x6F33C, pattern(1792, 25)));
    plant_map(cart, 0xEE7C8, 4, 4, 1800);
    // The entry number goes into the top four bits: entry 15 is 0xF000 and entry 16 wraps to 0.
    // The 34 bytes end at 0xEE67E, where another table starts.
    for (uint32_t i = 0; i < 17; ++i) must(cart_plant_u16(cart, 0xEE65C + 2 * i, static_cast<uint16_t>((i & 15) << 12)));
    // Common tiles and the fixed road colours.
    std::vector<uint8_t> common(2048);
    // The bytes repeat every 16, which compresses well. Only 460 bytes separate the stream's start
    // from the road colours at 0x76DE8, which are planted afterwards and would overwrite a longer
    // stream.
    for (size_t i = 0; i < common.size(); ++i) common[i] = static_cast<uint8_t>(0xC0 | (i % 16));
    must(cart_plant_lz77(cart, 0x76C1C, common));
    plant_u16s(cart, 0x76DE8, 16, 1900);
    return cart;
}

std::vector<uint8_t> make_sky(uint8_t kind) {
    // Offset table of two entries; sky 1's record at 8.
    std::vector<uint8_t> file(8, 0);
    le_put32(file, 4, 8);
    // Positions are kept as indexes and not pointers, because each append may move the vector's
    // storage.
    const size_t record = file.size();
    file.resize(record + 24, 0);
    file[record] = kind;
    file[record + 1] = 3;
    le_put16(file, record + 2, 0x1234);
    // Block table: five u16 offsets relative to the table, then the five blocks.
    const size_t table = file.size();
    file.resize(table + 10, 0);
    for (int block = 0; block < 5; ++block) {
        // The offset is taken before the block is appended, so it marks the block's start. The
        // first is 10, just past the table itself.
        le_put16(file, table + 2 * block, static_cast<uint32_t>(file.size() - table));
        append(file, lz77_encode(pattern(2048, 30 + block)));
    }
    // Offsets in the record count from the record, whereas the block offsets count from their
    // table. Here that is 32 - 8 = 24.
    le_put32(file, record + 4, static_cast<uint32_t>(table - record));
    // Kind 64 doubles the second map to 4096 bytes; the other two sizes do not depend on the kind.
    const size_t map_sizes[3] = {2048, kind == 64 ? 4096u : 2048u, 2048};
    for (int m = 0; m < 3; ++m) {
        le_put32(file, record + 8 + 4 * m, static_cast<uint32_t>(file.size() - record));
        append(file, lz77_encode(pattern(map_sizes[m], 40 + m)));
    }
    le_put32(file, record + 20, static_cast<uint32_t>(file.size() - record));
    for (int i = 0; i < 63; ++i) le_append16(file, static_cast<uint32_t>(0x100 + i));
    return file;
}

}  // namespace

std::vector<uint8_t> export_sources_course_blob(const export_sources_plan& plan) {
    std::vector<uint8_t> b = synthetic_course_block();
    // Bit 1 announces the split terrain form and must agree with the branch at the end that writes
    // the map.
    b[3] = static_cast<uint8_t>(1 | (plan.split_terrain ? 2 : 0));
    b[5] = 1;
    // Routes 1 and 2: the first route's checkpoints moved 8 pixels right and left.
    for (int route = 1; route <= 2; ++route)
        for (size_t i = 0; i < 6; ++i) {
            const size_t from = SYNTHETIC_COURSE_ROUTE_BLOCK + 80 + 8 * i;
            const int16_t x = static_cast<int16_t>(b[from] | b[from + 1] << 8);
            // Masking keeps the low 16 bits of a negative result, so x = 0 on route 2 is stored as
            // 0xFFFF. The last word of each checkpoint is the route number and not a copy from the
            // first route.
            le_append16(b, static_cast<uint32_t>(route == 1 ? x + 1 : x - 1) & 0xFFFF);
            le_append16(b, static_cast<uint32_t>(b[from + 2] | b[from + 3] << 8));
            le_append32(b, static_cast<uint32_t>(route));
        }
    // Tileset: block table, four blocks, 48 colours.
    const size_t table = b.size();
    le_put32(b, 128, static_cast<uint32_t>(table));
    b.resize(table + 8, 0);
    for (int block = 0; block < 4; ++block) {
        // These offsets are 16-bit and relative to the table, so the compressed blocks before the
        // last must together stay below 64 KiB.
        le_put16(b, table + 2 * block, static_cast<uint32_t>(b.size() - table));
        append(b, lz77_encode(pattern(4096, 50 + block)));
    }
    le_put32(b, 132, static_cast<uint32_t>(b.size()));
    for (int i = 0; i < 48; ++i) le_append16(b, static_cast<uint32_t>(0x200 + i));
    // Object streams, each ended by a zero record.
    auto stream = [&](uint32_t header, auto&& fill) {
        // The header word is set before fill runs, so it points at the first record. Because a
        // zero record ends the stream, fill must not add one itself.
        le_put32(b, header, static_cast<uint32_t>(b.size()));
        fill();
        append_record(b, 0, 0, 0, 0);
    };
    stream(152, [&] {
        append_record(b, 0x8B, 100, 62, 0);
        append_record(b, 0x8C, 3, 4, 0);
    });
    // Kind 0x81 appears on both sides of 0x82, so the records are not grouped by kind.
    stream(148, [&] {
        append_record(b, 0x81, 10, 20, 7);
        append_record(b, 0x82, 12, 22, 0);
        append_record(b, 0x81, 11, 21, 9);
    });
    stream(144, [&] {
        append_record(b, 0x80, 5, 6, 1);
        append_record(b, 0x80, 7, 8, 2);
        append_record(b, 0x80, 9, 10, 3);
    });
    // Both 0x83 records stand on tile 0x40 and the 0x84 between them on 0x41, as terrain_map sets
    // up.
    stream(140, [&] {
        append_record(b, 0x83, 1, 1, 0);
        append_record(b, 0x84, 3, 1, 0);
        append_record(b, 0x83, 2, 1, 0);
    });
    // Terrain map.
    const std::vector<uint8_t> map = terrain_map();
    le_put32(b, 212, static_cast<uint32_t>(b.size()));
    if (plan.split_terrain) {
        const size_t parts = b.size();
        b.resize(parts + 32, 0);
        // The map is four parts of 4096 bytes, and only parts 0 and 2 are stored; the other table
        // slots stay zero. The special tiles at bytes 129 to 131 lie in part 0, so they are kept.
        for (int part : {0, 2}) {
            le_put16(b, parts + 2 * part, static_cast<uint32_t>(b.size() - parts));
            append(b, lz77_encode(std::vector<uint8_t>(map.begin() + 4096 * part, map.begin() + 4096 * (part + 1))));
        }
    } else {
        append(b, lz77_encode(map));
    }
    return b;
}

export_sources_files export_sources_make(const export_sources_plan& plan) {
    export_sources_files f;
    f.sky = make_sky(plan.sky_kind);
    // Course data file: blob `track_index` holds the course, every other blob is empty.
    const std::vector<uint8_t> blob = export_sources_course_blob(plan);
    f.course.assign(196, 0);
    for (uint32_t i = 0; i < 49; ++i)
        le_put32(f.course, 4 * i, static_cast<uint32_t>(i <= plan.track_index ? 196 : 196 + blob.size()));
    append(f.course, blob);
    f.tiles = pattern(3 * 0x16000, 60);
    f.palettes.assign(3 * 512, 0);
    // The 768 colours count up from 0x300 to 0x5FF, so no two are equal across the three palettes.
    for (size_t i = 0; i < f.palettes.size() / 2; ++i) le_put16(f.palettes, 2 * i, static_cast<uint32_t>(0x300 + i));
    f.rom = make_rom(plan);
    char line[96];
    std::snprintf(line, sizeof line, "%u 10108 7424 7147 7133 8152\n", plan.course_index);
    f.metadata = line;
    return f;
}

// The folder must already exist. Files of the same name are replaced, and a failure leaves those
// written earlier in place.
bool export_sources_write(const export_sources_files& files, const std::string& folder) {
    auto put = [&](const char* name, const void* bytes, size_t size) {
        FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
        if (!file) return false;
        const bool ok = std::fwrite(bytes, 1, size, file) == size;
        // fclose comes first in the condition so that the file is closed even after a short write.
        // Its result counts too, because buffered data may fail to reach the disk only then.
        return std::fclose(file) == 0 && ok;
    };
    // The && chain stops at the first file that fails, so later ones are not attempted.
    return put("SKY", files.sky.data(), files.sky.size()) && put("COURSE", files.course.data(), files.course.size()) &&
           put("TILES", files.tiles.data(), files.tiles.size()) &&
           put("PALETTES", files.palettes.data(), files.palettes.size()) &&
           put("ROM", files.rom.bytes.data(), files.rom.bytes.size()) &&
           put("METADATA", files.metadata.data(), files.metadata.size());
}
