// A planted cartridge course: the directory and header lookups, the start grid, the checkpoint
// raster, the terrain with its dynamic tile aliases, the course record, and one failure per
// check from a single changed field.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "import/course_convert.h"
#include "import/pack_build.h"
#include "base/payload_bytes.h"
#include "support/course_planter.h"
#include "support/import_harness.h"
#include "support/synthetic_cartridge.h"

namespace {

using bytes = std::vector<uint8_t>;

// Writes the value low byte first, so width 2 and 0x100 store 00, then 01. Bits above the width
// are dropped, and the caller must keep at + width inside the image.
void poke(bytes& b, uint64_t at, unsigned width, uint32_t value) {
    for (unsigned i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The directory has 49 entries of four bytes, 0 to 48, which fill 196 bytes. The planted course
// block follows directly.
constexpr uint64_t kBlock = 0x258000 + 196;

// What a test looks at after a preparation, copied out of the import's buffers.
struct prepared {
    uint32_t content_id = 0, directory = 0, width = 0, height = 0, side = 0, objects = 0;
    bytes terrain, raster, road_tiles;
    int16_t alias[256] = {};
};

// Prepares one course and then builds its record in the same import, so a refusal from either call
// gives status 0 and its message. A negative content_id asks for the directory number as id.
int prepare(const bytes& source, uint32_t header_index, int64_t content_id, prepared* out, std::string* message) {
    return run_import(
        source,
        [&](ri_context* ctx) {
            rc_course course;
            rc_prepare_course(ctx, header_index, content_id, &course);
            out->content_id = course.content_id;
            out->directory = course.directory;
            out->width = course.width;
            out->height = course.height;
            out->side = course.raster_side;
            out->objects = course.object_count;
            out->terrain.assign(course.terrain->data, course.terrain->data + course.terrain->length);
            out->raster.assign(course.raster->data, course.raster->data + course.raster->length);
            out->road_tiles.assign(course.road_tiles->data, course.road_tiles->data + course.road_tiles->length);
            std::memcpy(out->alias, course.alias, sizeof course.alias);
            // The release comes after the last copy, as the course's buffers must not be read once
            // they are given back.
            rc_release_course(ctx, &course);
            ri_section(ctx, 1, 1, 1, rc_course_record(ctx, out->content_id, 3));
        },
        message);
}

// Builds a new cartridge on each call, so callers may patch what they get without touching another
// test's source.
bytes planted(const course_plan& plan = course_plan{}) {
    synthetic_cartridge cart = synthetic_cartridge_make();
    EXPECT_TRUE(cart_plant_course(cart, plan));
    return cart.bytes;
}

TEST(CourseData, PreparesTheWorkingSet) {
    prepared p;
    std::string message;
    ASSERT_EQ(prepare(planted(), 5, -1, &p, &message), 1) << message;
    EXPECT_EQ(p.content_id, 5u);  // id -1 takes the directory number
    EXPECT_EQ(p.width, 128u);
    EXPECT_EQ(p.height, 128u);
    EXPECT_EQ(p.side, 64u);
    EXPECT_EQ(p.objects, 2u);
    ASSERT_EQ(p.raster.size(), 64u * 64u);
    // Checkpoint 0 (first: bit 7) covers rows 0 to 7; checkpoint 1, shape 1 at (10, 20) with
    // length 5, narrows by one cell a row; the last checkpoint (2) has bit 7 too.
    EXPECT_EQ(p.raster[7 * 64 + 63], 0x80);
    // Length 5 from x = 10 covers columns 10 to 14 on row 20. One cell goes on each row, so row 21
    // ends at 13, row 24 has only column 10 and row 25 nothing. 0x7F marks a cell without a
    // checkpoint.
    EXPECT_EQ(p.raster[20 * 64 + 14], 1);
    EXPECT_EQ(p.raster[21 * 64 + 14], 0x7F);
    EXPECT_EQ(p.raster[24 * 64 + 10], 1);
    EXPECT_EQ(p.raster[25 * 64 + 10], 0x7F);
    // A cell holds the checkpoint number, with bit 7 added for the first and the last: 2 | 0x80 =
    // 0x82.
    EXPECT_EQ(p.raster[43 * 64 + 5], 0x82);
    EXPECT_EQ(p.raster[44 * 64 + 5], 0x7F);
    // The alias-kind object at tile (3, 4) stands on tile 7: it becomes tile 208, a copy of 7.
    ASSERT_EQ(p.terrain.size(), 128u * 128u);
    // The terrain is indexed y * 128 + x, so this is the object's own cell. The cell to its right
    // holds tile 8 and stays as planted.
    EXPECT_EQ(p.terrain[4 * 128 + 3], 208);
    EXPECT_EQ(p.terrain[4 * 128 + 4], 8);
    EXPECT_EQ(p.alias[7], 208);
    EXPECT_EQ(p.alias[8], -1);
    // A planted road tile holds its number plus one, so an 8 in tile 208 shows that tile 7 was
    // copied there.
    EXPECT_EQ(p.road_tiles[208 * 64 + 10], 8);
    // The object of kind 1 at (10, 12) keeps its tile.
    EXPECT_EQ(p.terrain[12 * 128 + 10], 22);
    // Tiles 224 to 255 are the shade tiles.
    EXPECT_EQ(p.road_tiles[224 * 64], 0xE0);
    // A shade tile is filled with its own number, up to 255 = 0xFF.
    EXPECT_EQ(p.road_tiles[255 * 64 + 63], 0xFF);
    // Tile 223 is the last one an alias could take. None does here, so it keeps its planted 223 +
    // 1.
    EXPECT_EQ(p.road_tiles[223 * 64], 224);
}

TEST(CourseData, CheckpointRunsAreClippedAtBothRasterEdges) {
    // Shape 3 (up and left) at (1, 1), length 4: only the 2 x 2 cells at the corner lie inside.
    course_plan plan;
    plan.checkpoints = {{3, 1, 1, 4, 0}};
    prepared p;
    std::string message;
    ASSERT_EQ(prepare(planted(plan), 5, -1, &p, &message), 1) << message;
    size_t written = 0;
    for (uint8_t v : p.raster) written += v != 0x7F;
    // Row 1 runs from x = 1 to -2 and keeps columns 1 and 0. Row 0 is one cell shorter, from 1 to
    // -1, and keeps the same two. The other rows lie above the raster.
    EXPECT_EQ(written, 4u);
    for (uint32_t at : {0u, 1u, 64u, 65u}) EXPECT_EQ(p.raster[at], 0x80) << at;

    // Shape 4 (up and right) near the right edge of the raster.
    plan.checkpoints = {{4, 62, 1, 4, 0}, {2, 1, 62, 4, 0}};
    ASSERT_EQ(prepare(planted(plan), 5, -1, &p, &message), 1) << message;
    // Row 1 would cover 62 to 65 and row 0 62 to 64. Both are cut at 63 and must not wrap round to
    // the next row.
    EXPECT_EQ(p.raster[1 * 64 + 62], 0x80);
    EXPECT_EQ(p.raster[1 * 64 + 63], 0x80);
    EXPECT_EQ(p.raster[0 * 64 + 62], 0x80);
    EXPECT_EQ(p.raster[0 * 64 + 63], 0x80);
    EXPECT_EQ(p.raster[62 * 64 + 0], 0x81);
    EXPECT_EQ(p.raster[63 * 64 + 0], 0x81);
    EXPECT_EQ(p.raster[63 * 64 + 1], 0x81);  // row 63 runs 3 cells left from 1: two inside
}

TEST(CourseData, DynamicTileAliases) {
    course_plan plan;
    // The kind sits in the upper half of the class word: 0x00980000 >> 16 = 0x98 = 152. The
    // objects below alternate between both classes, so both kinds are seen to make aliases.
    plan.classes = {{1, 0x00040000}, {2, 0x00980000}};  // kinds 4 and 152
    plan.objects.clear();
    // Sixteen distinct tiles (x + y = 0..15) plus a second object on the first tile and one on
    // another cell of the same tile.
    for (uint8_t i = 0; i < 16; ++i) plan.objects.push_back({static_cast<uint8_t>(1 + (i & 1)), i, 0, 0});
    // The two extra objects stand on tiles that already have an alias and take no new number, so
    // 18 objects still fit in 16 aliases.
    plan.objects.push_back({1, 0, 0, 0});
    plan.objects.push_back({2, 0, 1, 0});  // tile 1 again
    prepared p;
    std::string message;
    ASSERT_EQ(prepare(planted(plan), 5, -1, &p, &message), 1) << message;
    // Numbers are given out in the order in which tiles are first met: tile 0 gets 208 and tile 15
    // gets 223, the last before the shade tiles.
    for (uint32_t t = 0; t < 16; ++t) EXPECT_EQ(p.alias[t], static_cast<int16_t>(208 + t)) << t;
    EXPECT_EQ(p.terrain[0], 208);
    EXPECT_EQ(p.terrain[128], 209);         // (0, 1) holds tile 1: it shares tile 1's alias
    EXPECT_EQ(p.road_tiles[223 * 64], 16);  // copy of tile 15

    // The object at (16, 0) stands on tile 16. A further alias would be 224, which is already the
    // first shade tile.
    plan.objects.push_back({1, 16, 0, 0});  // a seventeenth tile
    EXPECT_EQ(prepare(planted(plan), 5, -1, &p, &message), 0);
    EXPECT_EQ(message, "course has too many dynamic tile aliases");
}

TEST(CourseData, NoObjectsAndHeaderRange) {
    course_plan plan;
    plan.objects.clear();  // list offset 0
    prepared p;
    std::string message;
    EXPECT_EQ(prepare(planted(plan), 5, -1, &p, &message), 1) << message;
    EXPECT_EQ(p.objects, 0u);
    // The offset of the list is set here, but a zero in its first byte ends it at once. Both ways
    // of having no objects must be accepted.
    bytes first_zero = planted();
    first_zero[kBlock + COURSE_PLANTER_OBJECTS] = 0;
    EXPECT_EQ(prepare(first_zero, 5, -1, &p, &message), 1) << message;
    EXPECT_EQ(p.objects, 0u);
    // Apart from the header number, this is the plan accepted above without objects, so the
    // refusal goes by the number alone.
    plan.header_index = 30;
    EXPECT_EQ(prepare(planted(plan), 30, -1, &p, &message), 0);
    EXPECT_EQ(message, "course header 30: object class not recovered");
}

// The message is both the expected text and the label of a failing case.
struct failure_case {
    std::string message;
    std::function<void(bytes&)> patch;
};

TEST(CourseData, EachCheckFailsFromOneChangedField) {
    // Headers are 0x40 bytes long, and the first word of each is its directory number.
    const uint64_t header = COURSE_PLANTER_HEADERS + 0x40 * 5;
    // Several values sit just past a bound: course 49 follows the last entry 48, directory offset
    // 195 falls inside the 196-byte directory, and object x 128 is one past the 128-tile width.
    // Offsets in the block count from its start, so 0x80000000 is reported as 2147483648 +
    // 0x2580C4 = 2149941444.
    const failure_case cases[] = {
        {"course 49 outside directory", [&](bytes& b) { poke(b, header, 4, 49); }},
        {"invalid course directory", [](bytes& b) { poke(b, 0x258000, 4, 195); }},
        {"invalid course directory", [](bytes& b) { poke(b, 0x258000 + 4 * 48, 4, 0xB0001); }},
        {"invalid course directory", [](bytes& b) { poke(b, 0x258000 + 4 * 3, 4, 0x1000); }},
        {"unsupported checkpoint shape 5", [](bytes& b) { b[kBlock + COURSE_PLANTER_CHECKPOINTS + 8 + 12] = 5; }},
        {"empty course terrain dimensions", [](bytes& b) { b[kBlock + 5] = 0; }},
        {"course terrain is truncated", [](bytes& b) { b[kBlock + 5] = 2; }},
        {"course object class not recovered: 0xd0000", [](bytes& b) { poke(b, 0xF1060 + 4, 4, 0x000D0000); }},
        {"course object outside terrain", [](bytes& b) { b[kBlock + COURSE_PLANTER_OBJECTS + 1] = 128; }},
        {"course decompression size at 0x76c1c", [](bytes& b) { poke(b, 0x76C1C + 1, 3, 2047); }},
        {"course data range outside source: 2149941444", [](bytes& b) { poke(b, kBlock + 212, 4, 0x80000000); }},
        {"course reference outside header table", [](bytes& b) { b[kBlock + 48] = 47; }},
        {"referenced course outside directory", [](bytes& b) { b[kBlock + 48] = 0xFF; }},
    };
    for (const failure_case& c : cases) {
        bytes source = planted();
        // This case needs a second change. Pointers at 0xE7FEC take four bytes, so entry 4 is at +
        // 16, and it is led to a new header whose number 60 lies past 48. The case is picked by
        // its text, so a change to the message in the table must be made here too.
        if (c.message == "referenced course outside directory") {
            // Header 4 names directory number 60.
            poke(source, 0xE7FEC + 16, 4, cart_pointer(0xE8200));
            poke(source, 0xE8200, 4, 60);
        }
        c.patch(source);
        prepared p;
        std::string message;
        EXPECT_EQ(prepare(source, 5, -1, &p, &message), 0) << c.message;
        EXPECT_EQ(message, c.message);
    }
}

TEST(CourseData, StartGrid) {
    struct grid_case {
        uint32_t header_index;
        uint8_t directional;
        uint32_t slots;
        const char* message;  // null: accepted
    };
    const grid_case cases[] = {
        {5, 0, 8, nullptr},
        {36, 0, 8, nullptr},
        {5, 1, 4, nullptr},
        {5, 1, 8, "source directional grid has four player starts"},
        {5, 0, 5, "source grid supports four or eight slots"},
    };
    for (const grid_case& c : cases) {
        course_plan plan;
        plan.header_index = c.header_index;
        plan.directional = c.directional;
        synthetic_cartridge cart = synthetic_cartridge_make();
        ASSERT_TRUE(cart_plant_course(cart, plan));
        // The headings are two bytes for each rank, so rank 1 is at + 2. The value is planted in
        // every case but must show only on a directional grid.
        ASSERT_TRUE(cart_plant_u16(cart, 0xE745C + 2, 0x4000));  // heading of rank 1
        rc_grid_slot slots[8] = {};
        uint32_t number = 0;
        std::string message;
        const int status = run_import(
            cart.bytes, [&](ri_context* ctx) { number = rc_rom_grid(ctx, c.header_index, c.slots, slots); }, &message);
        // A refused case has no slots to look at, so the loop goes on after the message.
        if (c.message) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(message, c.message);
            continue;
        }
        ASSERT_EQ(status, 1) << message;
        // This is the directory number, which is 5 for header 36 as well, not the header number
        // passed in.
        EXPECT_EQ(number, 5u);
        // Rank 0 at tile (10, 20): Extra courses (header 32 to 51) on the tile boundary.
        EXPECT_EQ(slots[0].x, c.header_index == 36 ? 0x500000u : 0x540000u);
        // Positions carry 16 fraction bits. Tile 20 starts at 20 * 8 = 160 = 0xA0, and half a tile
        // adds 4: 0xA4 << 16. For x, tile 10 gives 0x50 on the boundary and 0x54 with the half
        // tile, while y has it in all cases.
        EXPECT_EQ(slots[0].y, 0xA40000u);
        EXPECT_EQ(slots[1].heading, c.directional ? 0x4000u : 0u);
    }

    synthetic_cartridge cart = synthetic_cartridge_make();
    course_plan plan;
    // With this class byte, start 3 claims rank 0, which another start already holds.
    plan.starts[3].class_byte = 0x81;
    ASSERT_TRUE(cart_plant_course(cart, plan));
    rc_grid_slot slots[8] = {};
    std::string message;
    EXPECT_EQ(run_import(
                  cart.bytes, [&](ri_context* ctx) { rc_rom_grid(ctx, 5, 8, slots); }, &message),
              0);
    EXPECT_EQ(message, "duplicate grid rank 0");
    bytes incomplete = cart.bytes;
    // Start records are four bytes, so + 12 is record 3. With its new class byte it no longer
    // claims rank 0, which removes the duplicate and leaves rank 3 without a start.
    poke(incomplete, kBlock + COURSE_PLANTER_STARTS + 12, 1, 0x90);  // rank 3 goes, rank 0 stays once
    EXPECT_EQ(run_import(
                  incomplete, [&](ri_context* ctx) { rc_rom_grid(ctx, 5, 8, slots); }, &message),
              0);
    EXPECT_EQ(message, "course grid is incomplete");
}

TEST(CourseData, CourseRecordAndWriters) {
    tova_rom_import_result result{};
    std::string message;
    ASSERT_EQ(run_import(
                  planted(),
                  [](ri_context* ctx) { ri_section(ctx, 1, 70, 1, rc_course_record(ctx, 70, 1)); }, &message,
                  &result),
              1)
        << message;
    tova_rom_import_free(&result);

    struct writer_case {
        std::function<void(ri_context*, ri_buffer*)> write;
        const char* message;
    };
    // The writers are tried one past their ranges, such as 65536 for a half and -1 for a byte. The
    // last read covers 0x3FFFFD to 0x400000, and that final byte lies outside the source.
    const writer_case cases[] = {
        {[](ri_context* c, ri_buffer* b) { rc_word(c, b, 0x100000000ll); }, "struct.pack 'I' value out of range: 4294967296"},
        {[](ri_context* c, ri_buffer* b) { rc_half(c, b, 65536); }, "struct.pack 'H' value out of range: 65536"},
        {[](ri_context* c, ri_buffer* b) { rc_byte(c, b, -1); }, "struct.pack 'B' value out of range: -1"},
        {[](ri_context* c, ri_buffer*) { rc_u8(c, int64_t{1} << 31); }, "course data range outside source: 2147483648"},
        {[](ri_context* c, ri_buffer*) { rc_u32(c, 0x3FFFFD); }, "data range outside source: 0x3ffffd+0x4"},
    };
    for (const writer_case& c : cases) {
        EXPECT_EQ(run_import(
                      planted(), [&](ri_context* ctx) { c.write(ctx, ri_buf(ctx)); }, &message),
                  0);
        EXPECT_EQ(message, c.message);
    }
    bytes fits;
    EXPECT_EQ(run_import(
                  planted(),
                  [&](ri_context* ctx) {
                      ri_buffer* b = ri_buf(ctx);
                      rc_word(ctx, b, 0xFFFFFFFFll);
                      rc_half(ctx, b, 0xFFFF);
                      rc_byte(ctx, b, 255);
                      fits.assign(b->data, b->data + b->length);
                  },
                  &message),
              1);
    // The largest values are all accepted and written without padding: 4 + 2 + 1 = 7 bytes.
    EXPECT_EQ(fits.size(), 7u);
}

TEST(CourseImages, RoadPayloadAndSceneryTiles) {
    synthetic_cartridge cart = synthetic_cartridge_make();
    ASSERT_TRUE(cart_plant_course(cart));
    // The 32 bytes run from 0xA0 to 0xBF, so the first and last bytes of the payload's tail show
    // that the whole run was copied.
    bytes colours(32);
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<uint8_t>(0xA0 + i);
    ASSERT_TRUE(cart_plant_bytes(cart, 0x76DE8, colours));
    bytes source = cart.bytes;
    source[kBlock + 3] = 0x20;  // a flag bit no reader of this course uses
    bytes road, scenery;
    std::string message;
    // Both outputs are copied inside the callback, while the import's buffers exist. A later run
    // overwrites them, so they belong to the last source that got this far.
    auto run = [&](const bytes& src) {
        return run_import(
            src,
            [&](ri_context* ctx) {
                rc_course course;
                rc_prepare_course(ctx, 5, -1, &course);
                ri_buffer* payload = rc_road_payload(ctx, course);
                road.assign(payload->data, payload->data + payload->length);
                ri_buffer* tiles = rc_scenery_tiles(ctx, course);
                scenery.assign(tiles->data, tiles->data + tiles->length);
                ri_section(ctx, 8, course.content_id, 1, payload);
            },
            &message);
    };
    ASSERT_EQ(run(source), 1) << message;
    // The header takes 24 bytes, 256 tiles of 64 bytes take 16384, the road palette 96 and the
    // planted colours 32. That gives 16536, with the palette at 16408 and the colours at 16504.
    ASSERT_EQ(road.size(), 16536u);
    EXPECT_EQ(std::string(road.begin(), road.begin() + 4), "RAD1");
    EXPECT_EQ(orvane_le32(road.data() + 4), 16384u);
    EXPECT_EQ(orvane_le32(road.data() + 8), 64u);
    // The flag byte set above comes through unchanged.
    EXPECT_EQ(orvane_le32(road.data() + 12), 0x20u);
    EXPECT_EQ(orvane_le32(road.data() + 16), 4u);
    EXPECT_EQ(road[24 + 208 * 64], 8);     // the alias of tile 7
    EXPECT_EQ(road[24 + 224 * 64], 0xE0);  // shade tiles
    EXPECT_EQ(road[16408 + 95], 95);       // road palette
    EXPECT_EQ(road[16504], 0xA0);
    EXPECT_EQ(road[16535], 0xBF);
    ASSERT_EQ(scenery.size(), 8192u);
    for (uint8_t b : scenery) ASSERT_EQ(b, 0);  // offset 0: zero tiles

    // One LZ77 stream, zero-padded; then two split chunks.
    bytes picture(100, 0x5A);
    const bytes packed = lz77_encode(picture);
    std::copy(packed.begin(), packed.end(), source.begin() + kBlock + 0x7000);
    // The word at + 228 is the picture's offset from the start of the block, where the stream was
    // just copied.
    poke(source, kBlock + 228, 4, 0x7000 - 0);
    ASSERT_EQ(run(source), 1) << message;
    // The picture is 100 bytes, so index 99 is its last byte and the rest of the 8192 stays zero.
    EXPECT_EQ(scenery[99], 0x5A);
    EXPECT_EQ(scenery[100], 0);
    // Flag 0x04 selects the split form, where + 228 leads to a table of two-byte chunk offsets.
    // They count from the table itself: 0x6F00 + 0x100 = 0x7000, the stream already in place.
    source[kBlock + 3] = 0x04;
    poke(source, kBlock + 0x6F00, 2, 0);      // chunk 0 stays zero
    poke(source, kBlock + 0x6F02, 2, 0x100);  // chunk 1 at base + 0x100
    poke(source, kBlock + 228, 4, 0x6F00);
    ASSERT_EQ(run(source), 1) << message;
    EXPECT_EQ(scenery[0], 0);
    // Chunk 1 fills the second half of the output, from 4096, even though chunk 0 has no stream.
    EXPECT_EQ(scenery[4096 + 99], 0x5A);
    EXPECT_EQ(scenery[4096 + 100], 0);
    // One stream that decodes past the 8,192 bytes.
    const bytes big = lz77_encode(bytes(8193, 1));
    std::copy(big.begin(), big.end(), source.begin() + kBlock + 0x6000);
    // Without the flag, the offset is read as one stream again, not as a chunk table.
    source[kBlock + 3] = 0;
    poke(source, kBlock + 228, 4, 0x6000);
    EXPECT_EQ(run(source), 0);
    EXPECT_EQ(message, "course decompression exceeds destination");
}

}  // namespace
