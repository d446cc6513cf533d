#include "pack/road_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr int32_t TILE = 1 << 19;  // one 8-pixel tile in 16.16 pixels

// Every course tile gets a non-zero byte that depends on its place, so a window slot tells
// which tile (or none) was copied into it.
uint8_t tile_byte(int64_t row, int64_t column) { return static_cast<uint8_t>(1 + (row * 31 + column * 17) % 250); }

struct course_map {
    std::vector<uint8_t> bytes;
    orvane_road_map_asset view{};
    course_map(uint64_t width, uint64_t height) : bytes(width * height) {
        for (uint64_t r = 0; r < height; ++r)
            for (uint64_t k = 0; k < width; ++k) bytes[r * width + k] = tile_byte(int64_t(r), int64_t(k));
        view = {bytes.data(), bytes.size(), width, height, 0x1234};
    }
};

struct window_buffer {
    // Exactly the window, so ASan sees stray writes; tile bytes never reach the fill byte 0xFF.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(16384, 0xFF);
    orvane_road_map_buffer view{bytes.data(), 16384};
};

// A sine table that is zero except where a test plants values; zero puts the window centre on
// the camera's tile.
std::vector<int32_t> flat_sine() { return std::vector<int32_t>(1024, 0); }

// Checks every slot of the window against the course for the window centred on (row, column):
// rows row - 64 .. row + 63 and columns column - 64 .. column + 63, each at (c mod 128) + 128 (r mod 128).
void expect_window(const std::vector<uint8_t>& window, const course_map& map, int64_t row, int64_t column) {
    const auto slot = [](int64_t v) { return ((v % 128) + 128) % 128; };
    int mismatches = 0;
    for (int64_t r = row - 64; r < row + 64; ++r) {
        for (int64_t c = column - 64; c < column + 64; ++c) {
            const bool inside = r >= 0 && c >= 0 && r < int64_t(map.view.height) && c < int64_t(map.view.width);
            const uint8_t want = inside ? tile_byte(r, c) : 0;
            const uint8_t got = window[size_t(slot(c) + 128 * slot(r))];
            if (got != want && ++mismatches <= 5)
                ADD_FAILURE() << "row " << r << " column " << c << ": got " << int(got) << ", want " << int(want);
        }
    }
}

TEST(RoadMapRepack, DescribesTheWindowAndCopiesACourseThatFitsWhole) {
    course_map map(40, 30);
    window_buffer buffer;
    const std::vector<int32_t> sine = flat_sine();
    orvane_road_map_asset out{};
    // Camera on tile (column 10, row 12): the window spans columns -54..73 and rows -52..75.
    ASSERT_EQ(orvane_road_map_asset_repack(&map.view, &buffer.view, 10 * TILE, 12 * TILE, 0, sine.data(), 1024, &out),
              0);
    EXPECT_EQ(out.data, buffer.bytes.data());
    EXPECT_EQ(out.size, 16384u);
    EXPECT_EQ(out.width, 128u);
    EXPECT_EQ(out.height, 128u);
    EXPECT_EQ(out.word, 0x1234u);

    // Every slot written once: none keeps the fill byte, and exactly the 1,200 course tiles are non-zero.
    int course_tiles = 0;
    for (uint8_t b : buffer.bytes) {
        EXPECT_NE(b, 0xFF);
        course_tiles += b != 0;
    }
    EXPECT_EQ(course_tiles, 1200);
    EXPECT_EQ(buffer.bytes[0], map.bytes[0]);                         // tile (0, 0)
    EXPECT_EQ(buffer.bytes[39 + 128 * 29], map.bytes[29 * 40 + 39]);  // tile (29, 39), the last
    EXPECT_EQ(buffer.bytes[127], 0);                                  // column -1 of row 0: outside, not the course's column 39
    EXPECT_EQ(buffer.bytes[128 * 127], 0);                            // row -1 of column 0: outside, not the course's row 29
    expect_window(buffer.bytes, map, 12, 10);
}

struct edge_case {
    const char* where;
    int32_t camera_x, camera_y;
    int64_t centre_row, centre_column;  // as the window is centred for that camera
};

TEST(RoadMapRepack, CameraNearEveryEdgeAndOutsideTheCourse) {
    // Wider and taller than the window, so it clips on every side.
    course_map map(256, 200);
    const edge_case cases[] = {
        {"left edge", 0, 100 * TILE, 100, 0},
        {"right edge", 255 * TILE, 100 * TILE, 100, 254},  // bit 0 of the tile cleared
        {"top edge", 128 * TILE, 0, 0, 128},
        {"bottom edge", 128 * TILE, 199 * TILE, 198, 128},
        {"top left corner", 3 * TILE, 1 * TILE, 0, 2},
        {"bottom right corner", 250 * TILE, 195 * TILE, 194, 250},
        {"just left of the course", -5 * TILE, 100 * TILE, 100, -6},
        {"just above the course", 100 * TILE, -3 * TILE, -4, 100},
        {"camera y of -1", 100 * TILE, -1, 0, 100},  // -1 / 2^19 truncates to 0
        {"camera x just below one tile left", -TILE - 1, 50 * TILE, 50, -2},
        {"far beyond the right edge", 1000 * TILE, 100 * TILE, 100, 1000},
        {"far below the course", 100 * TILE, 3000 * TILE, 3000, 100},
        {"far up and left", -4000 * TILE, -4000 * TILE, -4000, -4000},
        {"int32 extremes", INT32_MIN, INT32_MAX, 4094, -4096},
    };
    const std::vector<int32_t> sine = flat_sine();
    for (const edge_case& c : cases) {
        SCOPED_TRACE(c.where);
        window_buffer buffer;
        orvane_road_map_asset out{};
        ASSERT_EQ(orvane_road_map_asset_repack(&map.view, &buffer.view, c.camera_x, c.camera_y, 0, sine.data(), 1024,
                                               &out),
                  0);
        expect_window(buffer.bytes, map, c.centre_row, c.centre_column);
    }
}

TEST(RoadMapRepack, TheHeadingMovesTheWindowAhead) {
    course_map map(256, 256);
    struct heading_case {
        const char* what;
        int16_t heading;
        int planted_index[2];
        int32_t planted_value[2];
        int32_t camera_x, camera_y;
        int64_t centre_row, centre_column;
    };
    const heading_case cases[] = {
        // Heading 0: a = 256; row offset from sine[256] = 32768 (1.0) is 56 tiles, column offset from sine[0].
        {"quarter-turn sine", 0, {256, 0}, {32768, 0}, 100 * TILE, 100 * TILE, 44, 100},
        // 1756 * 56 / 32768 = 3 (truncated): 100 - 3 = 97, made even toward zero: 96.
        {"odd row offset", 0, {256, 0}, {1756, -1756}, 100 * TILE, 100 * TILE, 96, 102},
        // At row 0: 0 - 3 = -3, made even toward zero: -2; the column 0 + 3 = 3 becomes 2.
        {"odd offsets at the origin", 0, {256, 0}, {1756, -1756}, 0, 0, -2, 2},
        // Heading 0x4000: 0x8000 as signed is -32768, so a = -512; sine[-512 mod 1024] = sine[512] gives the
        // row, sine[(256 + 512) mod 1024] = sine[768] the column (-16384 * 56 / 32768 = -28).
        {"negative angle", 0x4000, {512, 768}, {32768, -16384}, 100 * TILE, 100 * TILE, 44, 128},
        // Heading 0x3FFF: a = 0x7FFF / 64 = 511; the column index 256 - 511 = -255 wraps to 769.
        {"negative column index", 0x3FFF, {511, 769}, {-32768, 32768}, 100 * TILE, 100 * TILE, 156, 44},
        // Sine values far outside 1.0 move the window off the course without overflow:
        // INT32_MAX * 56 / 32768 = 3670015, made even toward zero -3670014; INT32_MIN gives -3670016.
        {"huge sine values", 0, {256, 0}, {INT32_MAX, INT32_MIN}, 0, 0, -3670014, 3670016},
    };
    for (const heading_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int32_t> sine = flat_sine();
        sine[size_t(c.planted_index[0])] = c.planted_value[0];
        sine[size_t(c.planted_index[1])] = c.planted_value[1];
        window_buffer buffer;
        orvane_road_map_asset out{};
        ASSERT_EQ(orvane_road_map_asset_repack(&map.view, &buffer.view, c.camera_x, c.camera_y, c.heading,
                                               sine.data(), sine.size(), &out),
                  0);
        expect_window(buffer.bytes, map, c.centre_row, c.centre_column);
    }
}

TEST(RoadMapRepack, RefusesBadArgumentsAndWritesNothing) {
    // One block holding the course after room for a whole window, so buffers can be placed around it.
    std::vector<uint8_t> block(16384 + 200 * 100 + 16384, 0xEE);
    uint8_t* const course = block.data() + 16384;
    const orvane_road_map_asset good{course, 200 * 100, 200, 100, 0};
    std::vector<uint8_t> separate(16384, 0xEE);
    const orvane_road_map_buffer free_buffer{separate.data(), 16384};
    const std::vector<int32_t> sine = flat_sine();

    struct bad_case {
        const char* what;
        int status;
        orvane_road_map_asset source;
        orvane_road_map_buffer buffer;
        size_t sine_length;
        bool null_source = false, null_buffer = false, null_sine = false, null_out = false, out_is_source = false;
    };
    const bad_case cases[] = {
        {"null source", 1, good, free_buffer, 1024, true},
        {"null source data", 1, {nullptr, 20000, 200, 100, 0}, free_buffer, 1024},
        {"null buffer", 1, good, free_buffer, 1024, false, true},
        {"null buffer data", 1, good, {nullptr, 16384}, 1024},
        {"null sine table", 1, good, free_buffer, 1024, false, false, true},
        {"null result", 1, good, free_buffer, 1024, false, false, false, true},
        {"result is the source", 1, good, free_buffer, 1024, false, false, false, false, true},
        {"buffer inside the source", 1, good, {course + 100, 16384}, 1024},
        {"buffer at the source", 1, good, {course, 16384}, 1024},
        {"buffer at the source's last byte", 1, good, {course + 19999, 16384}, 1024},
        {"buffer 16,383 bytes before the source", 1, good, {course - 16383, 16384}, 1024},
        {"buffer 1 byte before the source", 1, good, {course - 1, 16384}, 1024},
        {"zero width", 3, {course, 20000, 0, 100, 0}, free_buffer, 1024},
        {"zero height", 3, {course, 20000, 200, 0, 0}, free_buffer, 1024},
        {"shape larger than the size", 3, {course, 19999, 200, 100, 0}, free_buffer, 1024},
        {"shape overflows", 3, {course, 20000, uint64_t{1} << 32, uint64_t{1} << 32, 0}, free_buffer, 1024},
        {"sine table of 1,023 entries", 3, good, free_buffer, 1023},
        {"buffer of 16,383 bytes", 3, good, {separate.data(), 16383}, 1024},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        orvane_road_map_asset source = c.source;
        const orvane_road_map_asset marker{nullptr, 7, 7, 7, 7};
        orvane_road_map_asset out = marker;
        orvane_road_map_asset* result = c.out_is_source ? &source : c.null_out ? nullptr
                                                                               : &out;
        EXPECT_EQ(orvane_road_map_asset_repack(c.null_source ? nullptr : &source, c.null_buffer ? nullptr : &c.buffer,
                                               0, 0, 0, c.null_sine ? nullptr : sine.data(), c.sine_length, result),
                  c.status);
        EXPECT_EQ(std::memcmp(&out, &marker, sizeof out), 0);
        EXPECT_EQ(std::memcmp(&source, &c.source, sizeof source), 0);
    }
    for (uint8_t b : block) ASSERT_EQ(b, 0xEE);
    for (uint8_t b : separate) ASSERT_EQ(b, 0xEE);
}

TEST(RoadMapRepack, BuffersNextToTheSourceAreAccepted) {
    std::vector<uint8_t> block(16384 + 200 * 100 + 16384, 0);
    uint8_t* const course = block.data() + 16384;
    for (int i = 0; i < 200 * 100; ++i) course[i] = 5;
    const orvane_road_map_asset source{course, 200 * 100, 200, 100, 0};
    const std::vector<int32_t> sine = flat_sine();
    const orvane_road_map_buffer before{block.data(), 16384};       // ends where the source begins
    const orvane_road_map_buffer after{course + 200 * 100, 16384};  // begins where the source ends
    for (const orvane_road_map_buffer& buffer : {before, after}) {
        orvane_road_map_asset out{};
        ASSERT_EQ(orvane_road_map_asset_repack(&source, &buffer, 50 * TILE, 50 * TILE, 0, sine.data(), 1024, &out), 0);
        EXPECT_EQ(out.data, buffer.data);
    }
    for (int i = 0; i < 200 * 100; ++i) ASSERT_EQ(course[i], 5);
}

}  // namespace
