// The course group: the shared race sections, then every course of the three cup tables and the
// one course outside them, each with its start grid and (in the cups) its standings screen, the
// three course catalogues, and finally the race rules tables.
#include <cstdint>
#include <cstring>

#include "import/course_convert.h"
#include "import/import_engine.h"
#include "import/import_groups.h"
#include "import/rules_tables.h"

namespace {

// Checks the cup tables, then emits numbered sections course by course. Each table position gives
// a header index, the header gives a directory number and a song, and the directory number plus a
// per-table offset gives the id shared by the catalogue entry, start grid and standings screen.
// The minimap payload is made first and lent to each course, so it must outlive the last
// conversion. standings reads the cup table again by position, so it checks its own arguments.
constexpr uint32_t kKindStandings = 23;
constexpr uint32_t kKindGrid = 34;
constexpr uint32_t kKindCatalogue = 37;
constexpr uint32_t kStandingsVersion = 1;
constexpr uint32_t kGridVersion = 1;
constexpr uint32_t kCatalogueVersion = 2;

constexpr uint64_t kHeaderTable = 0xE7FEC;
constexpr uint64_t kHeaderSong = 24;
constexpr uint64_t kHeaderGraphics = 48;

// The three course tables, their header index ranges and refusals.
struct course_table {
    uint64_t offset;
    uint32_t entries;
    uint32_t first_index;
    uint32_t last_index;
    const char* message;
};
// Both range ends are inclusive and each range is exactly as long as its table: 4 to 23 is 20
// indexes. Distinct entries within the range therefore name every header once.
constexpr course_table kTables[3] = {
    {0xE7464, 20, 4, 23, "invalid VHX cup course table"},
    {0xE74C4, 20, 32, 51, "invalid Extra cup course table"},
    {0xE7524, 4, 24, 27, "invalid Battle course table"},
};
constexpr uint32_t kGpTable = 0;
constexpr uint32_t kExtraTable = 1;
constexpr uint32_t kBattleTable = 2;

constexpr uint32_t kFlaglessHeader = 4;  // the first GP course converts with course flag 0
constexpr uint32_t kExtraIdOffset = 64;
// Directory numbers 44 to 47 become ids 96 to 99, just below kLastCourseId.
constexpr uint32_t kBattleIdOffset = 52;
constexpr uint32_t kBattleDirectoryQuarter = 11;  // battle directory numbers 44-47
// Lies one past the Battle range 24 to 27, so none of the three tables can name it.
constexpr uint32_t kLastHeader = 28;
constexpr uint32_t kLastCourseId = 100;

// Standings screen sources.
constexpr uint64_t kStandingsMinimumRom = 0xE804B;  // the image must be larger
constexpr uint64_t kCupGraphicsPointers = 0xDB254;
constexpr uint64_t kCourseGraphicsSlot = 1024;
constexpr uint64_t kCupGraphicsSlot = 2048;
constexpr uint64_t kStandingsTileBytes = 0x3000;
constexpr uint64_t kStandingsPaletteBytes = 512;
constexpr uint64_t kBackgroundMapLz = 0x9B2AC;
constexpr uint64_t kBackgroundMapBytes = 2048;
constexpr uint64_t kDisplayOrder = 0xD97B0;
constexpr uint64_t kRowPointers = 0xDB3DC;  // per driver: two pointers, 8 bytes apart
// Directly follows the row pointers: 8 drivers of 8 bytes from 0xDB3DC end at 0xDB41C.
constexpr uint64_t kFooterPointer = 0xDB41C;
constexpr uint64_t kRowBlockBytes = 18;
constexpr uint32_t kDrivers = 8;

// A block of cartridge bytes placed at an offset of a working buffer; later ones overwrite.
struct placement {
    uint64_t at;
    uint64_t length;
    uint64_t from;
};
// Order matters: the last block ends at 0x1480 and so replaces the first 128 bytes of the block at
// 0x1400. Bytes 0x400 to 0xFFF are left for the course and cup graphics, and those from 0x2800 on
// stay zero.
constexpr placement kStandingsTiles[] = {
    {0x1400, 3072, 0xACAFC},
    {0x2000, 2048, 0xABEFC},
    {0, 1024, 0x9AA2C},
    {0x1000, 1152, 0x9AE2C},
};
// The two graphics slots adjoin: 1024 bytes from 0x400 end at 0x800, and 2048 bytes from there end
// at 0x1000, where the next fixed block starts. Enlarging a slot would overwrite its neighbour.
constexpr uint64_t kCourseGraphicsAt = 0x400;
constexpr uint64_t kCupGraphicsAt = 0x800;
// The second block replaces the upper half of the first, since both end at byte 512. The first 384
// bytes stay zero.
constexpr placement kStandingsPalette[] = {{384, 128, 0x9A9AC}, {448, 64, 0xAACF0}};

template <size_t N>
void place_all(ri_context* ctx, ri_buffer* buffer, const placement (&blocks)[N]) {
    for (const placement& p : blocks) {
        const ri_bytes b = ri_span(ctx, ctx->source, ctx->source_size, p.from, p.length);
        // Nothing here checks the destination, so the buffer must already reach the end of the
        // furthest block.
        std::memcpy(buffer->data + p.at, b.data, p.length);
    }
}

// The position is not checked against the table's length; read_table and standings both bound it
// first.
uint32_t table_entry(ri_context* ctx, uint32_t table, uint32_t position) {
    return ri_get_u32(ctx, ctx->source, ctx->source_size, kTables[table].offset + 4ull * position);
}

// Reads a course table; every entry must be a distinct header index of the table's range.
void read_table(ri_context* ctx, uint32_t table, uint32_t* out) {
    const course_table& t = kTables[table];
    bool seen[64] = {};
    for (uint32_t p = 0; p < t.entries; ++p) {
        const uint32_t index = table_entry(ctx, table, p);
        // The range test must come before the lookup in seen, which has 64 places for indexes up
        // to 51. The lines below count on ri_fail not returning.
        if (index < t.first_index || index > t.last_index || seen[index]) ri_fail(ctx, "%s", t.message);
        seen[index] = true;
        out[p] = index;
    }
}

uint64_t course_header(ri_context* ctx, uint32_t header_index) {
    return ri_pointer(ctx, ctx->source, ctx->source_size, kHeaderTable + 4ull * header_index);
}

struct course_entry {
    uint32_t header_index;
    uint32_t directory;
    uint32_t song;
};

course_entry read_course(ri_context* ctx, uint32_t header_index) {
    const uint64_t header = course_header(ctx, header_index);
    return {header_index, ri_get_u32(ctx, ctx->source, ctx->source_size, header),
            ri_get_u32(ctx, ctx->source, ctx->source_size, header + kHeaderSong)};
}

void check_song(ri_context* ctx, uint32_t song, const char* what) {
    // The upper limit comes from the catalogue, which keeps the song in the top 16 bits of a
    // packed word; a larger number would lose its high bits there.
    if (song < 1 || song > 0xFFFF) ri_fail(ctx, "%s music ID outside native song range", what);
}

// Appends one catalogue entry; the course id must fit its 32-bit field. Returns the id.
uint32_t put_catalogue_entry(ri_context* ctx, ri_buffer* catalogue, int64_t id, uint32_t packed, uint32_t index) {
    // The id arrives as 64 bits so that adding an offset cannot wrap before the check: in 32 bits,
    // 0xFFFFFFFF + 64 would turn into 63.
    rc_word(ctx, catalogue, id);
    ri_words(ctx, catalogue, 2, packed, index);
    return static_cast<uint32_t>(id);
}

// The count is written before any entry exists, so the caller must append exactly that many. Each
// entry is three words, so 20 courses take 8 + 240 bytes.
ri_buffer* catalogue_begin(ri_context* ctx, uint32_t count) {
    ri_buffer* out = ri_buf(ctx);
    ri_reserve(ctx, out, 8 + 12ull * count);
    ri_put(ctx, out, "CAT1", 4);
    ri_u32(ctx, out, count);
    return out;
}

// The start grid "GPG1" of 8 or 4 slots.
ri_buffer* grid_payload(ri_context* ctx, uint32_t header_index, uint32_t slot_count) {
    // Room for eight slots, so slot_count must not exceed 8.
    rc_grid_slot slots[8] = {};
    rc_rom_grid(ctx, header_index, slot_count, slots);
    ri_buffer* out = ri_buf(ctx);
    ri_reserve(ctx, out, 8 + 12ull * slot_count);
    ri_put(ctx, out, "GPG1", 4);
    ri_u32(ctx, out, slot_count);
    for (uint32_t s = 0; s < slot_count; ++s) ri_words(ctx, out, 3, slots[s].x, slots[s].y, slots[s].heading);
    return out;
}

struct group_state {
    ri_buffer* minimap;  // the shared "MIN1" payload every course copies
};

// The grid id is separate from the course id because GP courses pass -1 for the latter, while
// their grid still needs the catalogue id.
void convert_course(ri_context* ctx, const group_state& g, uint32_t header_index, int course_flag, int64_t id,
                    int arena, uint32_t grid_id, uint32_t slot_count) {
    rc_course_sections(ctx, header_index, course_flag, id, arena, g.minimap);
    ri_section(ctx, kKindGrid, grid_id, kGridVersion, grid_payload(ctx, header_index, slot_count));
}

void race_cups(ri_context* ctx, const group_state& g, uint32_t table, const uint32_t* indexes) {
    const bool extra = table == kExtraTable;
    ri_buffer* catalogue = catalogue_begin(ctx, 20);
    for (uint32_t p = 0; p < 20; ++p) {
        const course_entry c = read_course(ctx, indexes[p]);
        check_song(ctx, c.song, extra ? "Extra course" : "course");
        const int64_t wanted = extra ? int64_t{c.directory} + kExtraIdOffset : int64_t{c.directory};
        // The low byte is the cup, the next the place within it, and the top half the song.
        // Position 6 with song 30 gives 1 | 2 << 8 | 30 << 16 = 0x1E0201.
        const uint32_t id = put_catalogue_entry(ctx, catalogue, wanted, p / 4 | (p % 4) << 8 | c.song << 16, c.header_index);
        const int flag = !extra && c.header_index == kFlaglessHeader ? 0 : 1;
        convert_course(ctx, g, c.header_index, flag, extra ? int64_t{id} : -1, 0, id, 8);
        // A GP course with directory number 0 gets id 0, which standings refuses, so the whole
        // import stops here.
        ri_section(ctx, kKindStandings, id, kStandingsVersion, standings(ctx, id, p, table));
    }
    // Catalogue ids follow the table order: 1 for GP and 2 for Extra, leaving 3 for Battle.
    ri_section(ctx, kKindCatalogue, table + 1, kCatalogueVersion, catalogue);
}

void battle_courses(ri_context* ctx, const group_state& g, const uint32_t* indexes) {
    ri_buffer* catalogue = catalogue_begin(ctx, 4);
    for (uint32_t p = 0; p < 4; ++p) {
        const course_entry c = read_course(ctx, indexes[p]);
        // The division accepts exactly 44 to 47, since each of them divided by 4 gives 11.
        if (c.directory / 4 != kBattleDirectoryQuarter || c.song < 1 || c.song > 0xFFFF)
            ri_fail(ctx, "Battle course directory or music ID outside range");
        // The low byte stays 0 because the four courses form a single cup; position 2 with song 5
        // packs to 0x50200.
        const uint32_t id = put_catalogue_entry(ctx, catalogue, int64_t{c.directory} + kBattleIdOffset,
                                                p << 8 | c.song << 16, c.header_index);
        // The standings screen is added before the grid here, while in race_cups convert_course
        // adds the grid first.
        rc_course_sections(ctx, c.header_index, 1, id, 1, g.minimap);
        ri_section(ctx, kKindStandings, id, kStandingsVersion, standings(ctx, id, p, kBattleTable));
        ri_section(ctx, kKindGrid, id, kGridVersion, grid_payload(ctx, c.header_index, 4));
    }
    ri_section(ctx, kKindCatalogue, 3, kCatalogueVersion, catalogue);
}

// The LZ77 block at the cartridge pointer stored at `at`, at most `slot` bytes once decoded.
ri_buffer* slot_graphics(ri_context* ctx, uint64_t at, uint64_t slot) {
    const uint64_t offset = ri_pointer(ctx, ctx->source, ctx->source_size, at);
    // The header's length decides, so that a block declaring megabytes is refused undecoded.
    if (ri_lz77_length(ctx, ctx->source, ctx->source_size, offset) > slot)
        ri_fail(ctx, "standings course/cup graphics exceed source slots");
    // A block shorter than its slot is accepted; standings copies it into a zeroed buffer, so the
    // rest of the slot stays zero. The caller frees the result.
    return ri_lz77(ctx, ctx->source, ctx->source_size, offset);
}

void put_pointed(ri_context* ctx, ri_buffer* out, uint64_t pointer_at) {
    const uint64_t offset = ri_pointer(ctx, ctx->source, ctx->source_size, pointer_at);
    const ri_bytes b = ri_span(ctx, ctx->source, ctx->source_size, offset, kRowBlockBytes);
    ri_put(ctx, out, b.data, b.size);
}

}  // namespace

// The caller names a table position rather than a header, and the header is looked up from it. The
// id is only checked for zero and stored, not compared with the course found.
ri_buffer* standings(ri_context* ctx, uint32_t course_id, uint32_t position, uint32_t table) {
    if (course_id == 0 || table > kBattleTable || position >= kTables[table].entries)
        ri_fail(ctx, "unsupported course identity");
    if (ctx->source_size <= kStandingsMinimumRom) ri_fail(ctx, "ROM is too small");
    const uint32_t header_index = table_entry(ctx, table, position);
    const uint64_t header = course_header(ctx, header_index);
    ri_buffer* course_graphics = slot_graphics(ctx, header + kHeaderGraphics, kCourseGraphicsSlot);
    // Cup graphics depend on the cup number alone, so cup 1 of GP and of Extra share the pointer
    // at 0xDB258, and every Battle course uses the first one.
    ri_buffer* cup_graphics = slot_graphics(ctx, kCupGraphicsPointers + 4ull * (position / 4), kCupGraphicsSlot);

    ri_buffer* out = ri_buf(ctx);
    // The exact final size: 32 bytes of tag and words, 12288 of tiles, 512 of palette, 2048 of
    // map, then 17 blocks of 18 bytes (two per driver and the footer).
    ri_reserve(ctx, out, 15186);
    ri_put(ctx, out, "PGS1", 4);
    ri_words(ctx, out, 7, kStandingsTileBytes, kStandingsPaletteBytes / 2, kBackgroundMapBytes / 2, kDrivers,
             kRowBlockBytes, course_id, position);

    ri_buffer* tiles = ri_buf_zero(ctx, kStandingsTileBytes);
    place_all(ctx, tiles, kStandingsTiles);
    std::memcpy(tiles->data + kCourseGraphicsAt, course_graphics->data, course_graphics->length);
    std::memcpy(tiles->data + kCupGraphicsAt, cup_graphics->data, cup_graphics->length);
    ri_put_buf(ctx, out, tiles);

    ri_buffer* palette = ri_buf_zero(ctx, kStandingsPaletteBytes);
    place_all(ctx, palette, kStandingsPalette);
    ri_put_buf(ctx, out, palette);

    // The size must match exactly because the name plate copy uses fixed entry numbers, reaching
    // entry 942 of 1024 for cup 4.
    if (ri_lz77_length(ctx, ctx->source, ctx->source_size, kBackgroundMapLz) != kBackgroundMapBytes)
        ri_fail(ctx, "wrong standings background map size");
    ri_buffer* map = ri_lz77(ctx, ctx->source, ctx->source_size, kBackgroundMapLz);
    // The cup's name plate: three map entries on each of two rows come from the cup's own rows.
    const uint32_t cup = position / 4;
    for (uint32_t k = 0; k < 3; ++k) {
        // Entries are two bytes wide. Cup 2 copies entries 902 to 904 over 47 to 49, and 934 to
        // 936 over 79 to 81, one row of 32 further on.
        std::memcpy(map->data + 2 * (47 + k), map->data + 2 * (896 + 3 * cup + k), 2);
        std::memcpy(map->data + 2 * (79 + k), map->data + 2 * (928 + 3 * cup + k), 2);
    }
    ri_put_buf(ctx, out, map);

    uint32_t order[kDrivers];
    bool seen[kDrivers] = {};
    for (uint32_t r = 0; r < kDrivers; ++r) {
        order[r] = ri_get_u32(ctx, ctx->source, ctx->source_size, kDisplayOrder + 4ull * r);
        // The range test guards the lookup in seen. Eight distinct values below 8 make sure that
        // each driver gets exactly one row.
        if (order[r] >= kDrivers || seen[order[r]]) ri_fail(ctx, "driver display table is not a permutation");
        seen[order[r]] = true;
    }
    for (uint32_t r = 0; r < kDrivers; ++r) {
        // Rows are written in display order, not driver order: if driver 3 comes first, the
        // pointers at 0xDB3F4 and 0xDB3F8 are followed first.
        put_pointed(ctx, out, kRowPointers + 8ull * order[r]);
        put_pointed(ctx, out, kRowPointers + 4 + 8ull * order[r]);
    }
    put_pointed(ctx, out, kFooterPointer);

    ri_buf_free(ctx, map);
    ri_buf_free(ctx, palette);
    ri_buf_free(ctx, tiles);
    ri_buf_free(ctx, cup_graphics);
    ri_buf_free(ctx, course_graphics);
    return out;
}

void ri_group_courses(ri_context* ctx) {
    // All three tables are checked before any course is converted, so a bad table fails at once.
    uint32_t gp[20], extra[20], battle[4];
    read_table(ctx, kGpTable, gp);
    read_table(ctx, kExtraTable, extra);
    read_table(ctx, kBattleTable, battle);
    group_state g{shared_sections(ctx)};
    race_cups(ctx, g, kGpTable, gp);
    race_cups(ctx, g, kExtraTable, extra);
    battle_courses(ctx, g, battle);
    // This course has no cup position, so it gets neither a catalogue entry nor a standings
    // screen, which needs a table and a position.
    convert_course(ctx, g, kLastHeader, 1, kLastCourseId, 0, kLastCourseId, 8);
    // Only now is the minimap no longer needed, as each conversion above was handed this same
    // buffer.
    ri_buf_free(ctx, g.minimap);
    ri_rules_tables(ctx);
}
