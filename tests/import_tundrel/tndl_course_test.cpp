// Course header, vertex block, item boxes, the interpreter's vertex cache and triangles, lap
// gates and CPU route points of the Tundrel course conversion.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "import_tundrel/tndl_course.h"
#include "support/import_harness.h"

namespace {

// Writes big-endian in place, highest byte first. The vector is not grown, so the caller must have
// sized it to hold at least at + 4 bytes.
void put_be32(std::vector<uint8_t>& bytes, uint64_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
// Keeps only the low 16 bits, so a negative coordinate is passed as its two's complement pattern,
// for example 0xFFF6 for -10.
void put_be16(std::vector<uint8_t>& bytes, uint64_t at, uint32_t v) {
    bytes[at] = static_cast<uint8_t>(v >> 8);
    bytes[at + 1] = static_cast<uint8_t>(v);
}

// One metre in 16.16 fixed point, the unit of the converted course positions.
constexpr int32_t kMetre = 0x10000;

}  // namespace

TEST(TundrelCourse, SourceUnitsBecomeMetres) {
    EXPECT_EQ(tndl_course_metres(88), 5 * kMetre);
    EXPECT_EQ(tndl_course_metres(1), 3723);    // 327680 / 88 truncated
    EXPECT_EQ(tndl_course_metres(-1), -3723);  // toward zero
    // The product -32768 * 327680 is about -1.07e10, which does not fit 32 bits, so the conversion
    // has to widen before it divides by 88.
    EXPECT_EQ(tndl_course_metres(-32768), -122016116);
}

TEST(TundrelCourse, HeaderRules) {
    // Words 0 to 5 form three start and end pairs. The count in word 7 is the largest accepted,
    // since 32769 is refused below.
    const uint32_t good[12] = {0x100, 0x200, 0x300, 0x400, 0x500, 0x600, 0x0F000000, 32768,
                               0x0F000040, 0x1000, 0x09000010, 0x00070000};
    // Each case replaces one word of the good header. The range cases rely on its neighbours: word
    // 1 = 0x100 equals the start in word 0, and word 3 = 0x2FF lies just below the start 0x300 in
    // word 2.
    const struct {
        const char* what;
        int word;
        uint32_t value;
    } cases[] = {
        {"data segment empty", 1, 0x100},
        {"geometry segment reversed", 3, 0x2FF},
        {"segment 9 empty", 5, 0x500},
        {"vertex array elsewhere", 6, 0x0F000010},
        {"no vertices", 7, 0},
        {"too many vertices", 7, 32769},
        {"list outside segment 15", 8, 0x0E000040},
        {"texture table outside segment 9", 10, 0x08000010},
        {"second half-word set", 11, 0x00070001},
    };
    // Row 19 is the last of the 20 rows the image holds, so the header ends exactly at the end of
    // the data and dropping a single byte cuts into it.
    const uint32_t row = 19;
    std::vector<uint8_t> rom(TNDL_COURSE_HEADERS + 48 * 20);
    // Rewrites all twelve words each time, so the damage of the previous case is gone before the
    // next one. An index of -1 matches no word and plants the good header unchanged.
    auto plant = [&](int changed, uint32_t value) {
        for (int i = 0; i < 12; ++i) put_be32(rom, TNDL_COURSE_HEADERS + 48 * row + 4 * i, i == changed ? value : good[i]);
    };
    plant(-1, 0);
    tndl_course_header header{};
    EXPECT_EQ(import_failure([&](ri_context* ctx) { tndl_course_header_read(ctx, "TNDL X", rom.data(), rom.size(), row, &header); }), "");
    EXPECT_EQ(header.words[8], 0x0F000040u);
    EXPECT_EQ(header.words[11], 0x00070000u);
    for (const auto& c : cases) {
        plant(c.word, c.value);
        // All the cases share one message, so the label is what tells them apart when one fails.
        EXPECT_EQ(import_failure([&](ri_context* ctx) { tndl_course_header_read(ctx, "TNDL X", rom.data(), rom.size(), row, &header); }),
                  "TNDL X: invalid course header")
            << c.what;
    }
    // A header past the end of the dump is the engine's range failure, not a read beyond it.
    EXPECT_NE(import_failure([&](ri_context* ctx) { tndl_course_header_read(ctx, "TNDL X", rom.data(), rom.size() - 1, row, &header); }),
              "");
}

// A vertex takes 14 bytes, so three need 42. Up to 15 more bytes are accepted as alignment
// padding, provided they are zero; a sixteenth means that the count and the size disagree.
TEST(TundrelCourse, VertexDataSizeAndPadding) {
    const uint32_t count = 3;
    const struct {
        uint64_t size;
        int dirty_at;  // -1 all zero
        const char* message;
    } cases[] = {
        {42, -1, ""},
        {42 + 15, -1, ""},
        {42 + 16, -1, "TNDL X: vertex count/size mismatch"},
        {41, -1, "TNDL X: vertex count/size mismatch"},
        {42 + 15, 42 + 14, "TNDL X: nonzero vertex alignment padding"},
        {42 + 1, 41, ""},  // the last vertex's own byte is not padding
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> data(c.size, 0);
        // In the case of 57 bytes the marked byte 56 is the last one, so the padding has to be
        // checked right to its end.
        if (c.dirty_at >= 0) data[c.dirty_at] = 1;
        EXPECT_EQ(import_failure([&](ri_context* ctx) { tndl_course_vertex_data(ctx, "TNDL X", data.data(), data.size(), count); }),
                  c.message)
            << c.size;
    }
}

TEST(TundrelCourse, ItemBoxList) {
    // There is room for 260 records after the list offset of 16, so a terminator sought too far is
    // reported as missing rather than as a read past the data.
    std::vector<uint8_t> data(16 + 8 * 260, 0);
    int32_t boxes[TNDL_MAX_ITEM_BOXES][3];
    uint32_t count = 0;
    auto read = [&] {
        return import_failure([&](ri_context* ctx) { count = tndl_course_item_boxes(ctx, "TNDL X", data.data(), data.size(), 16, boxes); });
    };
    // One box, then the terminator.
    put_be16(data, 16, 0xFFF6);
    put_be16(data, 18, 7);
    // 0x8001 is -32767, the lowest x that can be told from the terminator 0x8000. It is used here
    // for another coordinate, which must come through sign-extended.
    put_be16(data, 20, 0x8001);
    // The terminator sits in the first half-word of the second record, at 16 + 8 = 24; the rest of
    // that record is not needed.
    put_be16(data, 24, 0x8000);
    EXPECT_EQ(read(), "");
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(boxes[0][0], -10);
    EXPECT_EQ(boxes[0][1], 7);
    EXPECT_EQ(boxes[0][2], -32767);

    // With the terminator in the first record the list has no boxes, which is a failure and not a
    // count of zero.
    put_be16(data, 16, 0x8000);
    EXPECT_EQ(read(), "TNDL X: empty item box spawn list");

    // All-zero records are ordinary boxes at the origin, so only the terminator ends the list.
    std::fill(data.begin(), data.end(), 0);
    put_be16(data, 16 + 8 * 255, 0x8000);
    EXPECT_EQ(read(), "");
    EXPECT_EQ(count, 255u);
    // Turning record 255 into a box moves the terminator to record 256, one past the limit: 255
    // boxes are accepted, 256 are not.
    put_be16(data, 16 + 8 * 255, 0);
    put_be16(data, 16 + 8 * 256, 0x8000);
    EXPECT_EQ(read(), "TNDL X: unterminated item box spawn list");
}

TEST(TundrelCourse, VertexLoadsAndTriangles) {
    // The cache lives through the whole test: the triangle commands below resolve their slots
    // against the four vertices loaded first, so the order of the calls matters.
    tndl_vertex_cache cache{};
    uint32_t tris[2][3] = {};
    uint32_t made = 0;
    auto apply = [&](uint32_t w0, uint32_t w1, uint32_t vertex_count = 100) {
        return import_failure([&](ri_context* ctx) { made = tndl_course_vertices(ctx, "TNDL X", &cache, vertex_count, w0, w1, tris); });
    };
    // Four vertices 10..13 into slots 0..3.
    ASSERT_EQ(apply(0x04000000u | (4 * 1040 - 1), 0x040000A0u), "");
    EXPECT_EQ(made, 0u);
    // The low half of the load word is count * 1040 - 1, and the address counts 16 bytes a vertex:
    // 0xA0 / 16 = 10 is the first, so slot 3 receives vertex 13.
    EXPECT_EQ(cache.slot[3], 13u);

    // A quadrangle of slots i3 = 0, i0 = 1, i1 = 2, i2 = 3: both triangles hold the diagonal 10-12.
    ASSERT_EQ(apply(0xB5000000u, 0x00060402u), "");
    ASSERT_EQ(made, 2u);
    // Index bytes hold twice the slot number: 0x06 is slot 3, which holds vertex 13.
    EXPECT_EQ((std::vector<uint32_t>{tris[0][0], tris[0][1], tris[0][2]}), (std::vector<uint32_t>{10, 12, 11}));
    EXPECT_EQ((std::vector<uint32_t>{tris[1][0], tris[1][1], tris[1][2]}), (std::vector<uint32_t>{10, 13, 12}));

    // One triangle, corners listed (byte 2, byte 0, byte 1); two triangles from both words.
    ASSERT_EQ(apply(0xBF000000u, 0x00000204u), "");
    // Byte 0 is the lowest byte of the word. In 0x00000204 byte 2 is 0x00, byte 0 is 0x04 and byte
    // 1 is 0x02, giving slots 0, 2, 1 and vertices 10, 12, 11.
    EXPECT_EQ((std::vector<uint32_t>{tris[0][0], tris[0][1], tris[0][2]}), (std::vector<uint32_t>{10, 12, 11}));
    ASSERT_EQ(apply(0xB1060402u, 0x00040200u), "");
    ASSERT_EQ(made, 2u);
    EXPECT_EQ((std::vector<uint32_t>{tris[0][0], tris[0][1], tris[0][2]}), (std::vector<uint32_t>{13, 11, 12}));
    EXPECT_EQ((std::vector<uint32_t>{tris[1][0], tris[1][1], tris[1][2]}), (std::vector<uint32_t>{12, 10, 11}));

    // Several rows sit just past a limit. 1038 is one short of 1039, the length for a single
    // vertex; address 0x610 is vertex 97, and four from there reach 101 of 100; the byte 0x40 is
    // slot 32, one past the last; 0x08 is slot 4, which was never filled; and vertex 12 does not
    // exist in a course of 12.
    const struct {
        const char* what;
        uint32_t w0, w1, vertex_count;
        const char* message;
    } failures[] = {
        {"32 vertices at slot 1", 0x04020000u | (32 * 1040 - 1), 0x04000000u, 100, "TNDL X: invalid Morvel vertex span"},
        {"no vertex", 0x04000000u | 1038, 0x04000000u, 100, "TNDL X: invalid Morvel vertex span"},
        {"past the vertex count", 0x04000000u | (4 * 1040 - 1), 0x04000610u, 100, "TNDL X: invalid Morvel vertex span"},
        {"another segment", 0x04000000u | 1039, 0x06000000u, 100, "TNDL X: invalid Morvel vertex span"},
        {"unaligned address", 0x04000000u | 1039, 0x04000008u, 100, "TNDL X: invalid Morvel vertex span"},
        {"an odd slot", 0xBF000000u, 0x00000203u, 100, "TNDL X: triangle uses unloaded vertex"},
        {"slot 64", 0xBF000000u, 0x00400200u, 100, "TNDL X: triangle uses unloaded vertex"},
        {"a slot never loaded", 0xBF000000u, 0x00000208u, 100, "TNDL X: triangle uses unloaded vertex"},
        {"a vertex of a longer course", 0xBF000000u, 0x00000204u, 12, "TNDL X: triangle uses unloaded vertex"},
    };
    for (const auto& f : failures) EXPECT_EQ(apply(f.w0, f.w1, f.vertex_count), f.message) << f.what;
    // 32 vertices at slot 0 fill the cache.
    EXPECT_EQ(apply(0x04000000u | (32 * 1040 - 1), 0x04000000u, 32), "");
}

namespace {

// A closed square loop of `count` points (a multiple of 4) `step` apart, `height` up.
std::vector<std::array<int32_t, 3>> square_loop(uint32_t count, int32_t step, int32_t height = 0) {
    std::vector<std::array<int32_t, 3>> points;
    // The division truncates, so a count that is not a multiple of 4 would give fewer points than
    // asked for and a caller passing the same count on would read past them.
    const uint32_t side = count / 4;
    const int32_t dx[4] = {1, 0, -1, 0}, dy[4] = {0, 1, 0, -1};
    int32_t x = 0, y = 0;
    for (uint32_t s = 0; s < 4; ++s)
        for (uint32_t i = 0; i < side; ++i) {
            // The point is stored before the step is taken, so the loop starts at the origin and
            // its last point lies one step short of it. The closing stretch is implied, not
            // stored.
            points.push_back({x, y, height});
            x += dx[s] * step;
            y += dy[s] * step;
        }
    return points;
}

// Views the vector's points as plain rows of three integers without copying. The pointer holds
// only while the vector is alive and is not resized, so it must not be taken from a temporary that
// is used later.
const int32_t (*raw(const std::vector<std::array<int32_t, 3>>& points))[3] {
    return reinterpret_cast<const int32_t(*)[3]>(points.data());
}

}  // namespace

TEST(TundrelCourse, LapGatesEveryEighteenMetres) {
    const auto loop = square_loop(100, 5 * kMetre);
    uint32_t gates[TNDL_MAX_GATES];
    uint32_t count = 0;
    ASSERT_EQ(import_failure([&](ri_context* ctx) { count = tndl_course_lap_gates(ctx, "TNDL X", raw(loop), 100, gates); }), "");
    // The lap is 500 m with points 5 m apart. Point 3 is at 15 m, short of 18, so the gate falls
    // on point 4 at 20 m, and 500 / 20 gives 25 gates.
    ASSERT_EQ(count, 25u);
    for (uint32_t g = 0; g < count; ++g) EXPECT_EQ(gates[g], 4 * g);

    // 100 m of lap: gates at 0 and 20 m ... 80 m leaves 20 m, so 0, 4, 8, 12, 16.
    const auto short_loop = square_loop(20, 5 * kMetre);
    ASSERT_EQ(import_failure([&](ri_context* ctx) { count = tndl_course_lap_gates(ctx, "TNDL X", raw(short_loop), 20, gates); }), "");
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(gates[4], 16u);

    // Eight points make a lap of 40 m, with room for gates at points 0 and 4 alone.
    const auto tiny = square_loop(8, 5 * kMetre);
    EXPECT_EQ(import_failure([&](ri_context* ctx) { tndl_course_lap_gates(ctx, "TNDL X", raw(tiny), 8, gates); }),
              "TNDL X: primary source route is too short for a lap");
}

TEST(TundrelCourse, AlternatePathsAddGateNodesOnlyWhenApart) {
    const auto primary = square_loop(100, 5 * kMetre);
    uint32_t gates[TNDL_MAX_GATES];
    uint32_t gate_count = 0;
    ASSERT_EQ(import_failure([&](ri_context* ctx) { gate_count = tndl_course_lap_gates(ctx, "TNDL X", raw(primary), 100, gates); }), "");

    // The alternate path has the same plan as the primary, so height is the only distance between
    // them. The limit for a separate node lies above 8 m and not above 10 m.
    const struct {
        const char* what;
        int32_t height;
        uint32_t nodes;
    } cases[] = {
        {"8 m above the primary", 8 * kMetre, 25},
        {"at the primary points", 0, 25},
        {"10 m above the primary", 10 * kMetre, 50},
    };
    for (const auto& c : cases) {
        const auto alternate = square_loop(100, 5 * kMetre, c.height);
        std::vector<uint32_t> mapped(100);
        // The mapping has to be filled before the gate nodes are built, since the alternate path
        // hands it over in its descriptor.
        tndl_course_map_path(raw(primary), 100, raw(alternate), 100, mapped.data());
        // Entry 0 is the primary path and needs no mapping to itself. All four entries are passed,
        // with the unused ones zeroed so that their point count is 0.
        const tndl_source_path paths[4] = {{raw(primary), 100, nullptr}, {raw(alternate), 100, mapped.data()}, {}, {}};
        tndl_gate_node nodes[TNDL_MAX_GATES];
        uint32_t count = 0;
        ASSERT_EQ(import_failure([&](ri_context* ctx) { count = tndl_course_gate_nodes(ctx, "TNDL X", paths, gates, gate_count, nodes); }),
                  "")
            << c.what;
        // 25 nodes is one for each gate on the primary path; 50 means that every gate also
        // received a node on the alternate.
        EXPECT_EQ(count, c.nodes) << c.what;
        EXPECT_EQ(nodes[0].path, 0u);
        // The last node belongs to the last gate even when the alternate adds nodes, so they are
        // not simply appended with lower gate numbers behind the primary ones.
        EXPECT_EQ(nodes[count - 1].gate, gate_count - 1) << c.what;
    }
}

TEST(TundrelCourse, CpuRoutePoints) {
    // A straight run 3 m a step keeps every second point.
    std::vector<std::array<int32_t, 3>> run;
    for (int32_t i = 0; i < 11; ++i) run.push_back({i * 3 * kMetre, 0, 0});
    uint32_t kept[16];
    uint32_t count = 0;
    ASSERT_EQ(import_failure([&](ri_context* ctx) { count = tndl_course_route_points(ctx, "TNDL X", 2, raw(run), 11, kept); }), "");
    // The kept points are 0, 2, 4, 6, 8 and 10, which lie 6 m apart and include both ends of the
    // 30 m run.
    ASSERT_EQ(count, 6u);
    for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(kept[i], 2 * i);

    // Only the first four points are offered, 9 m in all. The path number given to the call comes
    // back in the message.
    EXPECT_EQ(import_failure([&](ri_context* ctx) { tndl_course_route_points(ctx, "TNDL X", 2, raw(run), 4, kept); }),
              "TNDL X: source path 2 is too short for a CPU route");
}

TEST(TundrelCourse, DuplicateFacesAreCovered) {
    constexpr int32_t up[3] = {0, 0, 0x40000000}, down[3] = {0, 0, -0x40000000};
    // A right triangle in the ground plane with legs of 10 m, so its hypotenuse is the line x + y
    // = 10 m.
    const int32_t floor[3][3] = {{0, 0, 0}, {10 * kMetre, 0, 0}, {0, 10 * kMetre, 0}};
    const tndl_decal_face kept[1] = {tndl_decal_record(floor, up, 0)};

    auto moved = [&](int32_t dx, int32_t dz) {
        int32_t c[3][3];
        for (int k = 0; k < 3; ++k) {
            c[k][0] = floor[k][0] + dx;
            c[k][1] = floor[k][1];
            c[k][2] = floor[k][2] + dz;
        }
        // An array cannot be returned by value, so the nine coordinates are flattened into a
        // vector and viewed as three corners again by the caller.
        return std::vector<int32_t>(&c[0][0], &c[0][0] + 9);
    };
    // Each row after the first changes one property of an identical face. The height limit lies
    // between 4587 / 65536 = 0.07 m and 5898 / 65536 = 0.09 m, and a shift of 5 m leaves two
    // corners outside the kept face, so partial overlap is not enough.
    const struct {
        const char* what;
        int32_t dx, dz;
        const int32_t* normal;
        uint32_t blend;
        int covered;
    } cases[] = {
        {"drawn twice", 0, 0, up, 0, 1},
        {"0.07 m above", 0, 4587, up, 0, 1},
        {"0.09 m above", 0, 5898, up, 0, 0},
        {"half off the side", 5 * kMetre, 0, up, 0, 0},
        {"facing down", 0, 0, down, 0, 0},
        {"another class", 0, 0, up, 1, 0},
    };
    for (const auto& c : cases) {
        const std::vector<int32_t> flat = moved(c.dx, c.dz);
        const tndl_decal_face candidate = tndl_decal_record(reinterpret_cast<const int32_t(*)[3]>(flat.data()), c.normal, c.blend);
        EXPECT_EQ(tndl_face_covered(kept, 1, &candidate), c.covered) << c.what;
    }
    // On the face: its corner and edge count, a point beyond its hypotenuse does not.
    const int32_t corner[3] = {0, 0, 0}, edge[3] = {5 * kMetre, 5 * kMetre, 0}, beyond[3] = {6 * kMetre, 5 * kMetre, 0};
    EXPECT_EQ(tndl_on_face(&kept[0], corner), 1);
    // The point (5, 5) lies exactly on the hypotenuse, as 5 + 5 = 10, while (6, 5) adds up to 11
    // and falls outside.
    EXPECT_EQ(tndl_on_face(&kept[0], edge), 1);
    EXPECT_EQ(tndl_on_face(&kept[0], beyond), 0);
}
