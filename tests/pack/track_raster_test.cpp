// Course raster, checkpoint table, material table, normal response and route queries.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pack/normal_response.h"
#include "race2d/track_geometry.h"
#include "pack/track_material.h"
#include "pack/track_raster.h"
#include "pack/track_route.h"
#include "support/le_bytes.h"
#include "support/synthetic_course_track.h"

namespace {

// Checks values, status numbers and exact size limits of the functions that read a course block or
// steer by a route. The raster tests feed hand-made blocks through zone_block, view_of and build,
// then read single cells back with at. The geometry and material tests start from the synthetic
// course and move one offset at a time until it just fits or just fails. The response and bearing
// tests work from literal tables, so each expected number can be recomputed by hand. Views point
// into byte vectors without owning them, so a vector has to outlive its view.
struct zone {
    uint8_t kind;
    uint16_t x, y, n, h;
};

// A 256-byte block of course size `size_byte` whose route block at 208 lists the zones at +3.
std::vector<uint8_t> zone_block(const std::vector<zone>& zones, uint8_t size_byte = 1) {
    // The length is 219 bytes plus 12 per zone, so 231 for a single zone. A record fills nine of
    // its twelve bytes; the other three and the eight bytes after the list stay zero.
    std::vector<uint8_t> b(208 + 3 + 12 * zones.size() + 8, 0);
    b[4] = size_byte;
    le_put32(b, 204, 208);
    // The route block opens with a one-byte zone count and a 16-bit list offset counted from the
    // block's own start, so offset 3 puts the first record at byte 211.
    b[208] = static_cast<uint8_t>(zones.size());
    le_put16(b, 209, 3);
    for (size_t i = 0; i < zones.size(); ++i) {
        const size_t at = 208 + 3 + 12 * i;
        b[at] = zones[i].kind;
        le_put16(b, at + 1, zones[i].x);
        le_put16(b, at + 3, zones[i].y);
        le_put16(b, at + 5, zones[i].n);
        le_put16(b, at + 7, zones[i].h);
    }
    return b;
}

// Takes just a pointer and a length. Bytes edited in place show through an existing view, but
// after a resize or reassignment of the vector the view has to be made again.
orvane_track_asset view_of(const std::vector<uint8_t>& b) { return {b.data(), b.size(), 0, 0, 0, 0}; }

struct built_raster {
    // Starts at 0, a value that no build test expects in a cell, so reading 0x7F shows that the
    // builder filled the background itself.
    std::vector<uint8_t> cells = std::vector<uint8_t>(64 * 64, 0);
    orvane_track_raster raster{};
    int status = -1;
    // The stride is fixed at 64, which fits size byte 1 only. Nothing is range-checked, so x and y
    // have to stay within 0 to 63.
    uint8_t at(int x, int y) const { return cells[static_cast<size_t>(y) * 64 + x]; }
};

built_raster build(const std::vector<uint8_t>& block) {
    built_raster r;
    const orvane_track_asset course = view_of(block);
    // The raster is given storage owned by r.cells. Returning r moves the vector or builds it in
    // place, and either way the storage keeps its address; a copied built_raster would get new
    // cells.
    r.status = orvane_track_raster_build(&course, r.cells.data(), r.cells.size(), &r.raster);
    return r;
}

}  // namespace

TEST(TrackRaster, SyntheticLoopCourseHasItsZones) {
    const auto track = synthetic_course_make();
    const orvane_track_raster& r = track->raster;
    EXPECT_EQ(r.width, 64u);
    EXPECT_EQ(r.height, 64u);
    EXPECT_EQ(r.zone_count, 6);
    EXPECT_EQ(r.zone_offset, 8);
    EXPECT_EQ(r.cells_size, 4096u);
    // Positions are divided by 16 to find the cell: (800, 400) is cell (50, 25). The pair 511 and
    // 512 falls on rows 31 and 32, exactly where zone 0 ends and zone 5 begins.
    const struct {
        int32_t x, y;
        uint8_t cell;
    } probes[] = {{800, 400, 0x80}, {800, 200, 1}, {200, 200, 2}, {200, 800, 3}, {800, 800, 4}, {800, 600, 0x85}, {800, 511, 0x80}, {800, 512, 0x85}, {500, 500, 0x7F}, {0, 0, 0x7F}};
    for (const auto& p : probes) {
        uint8_t cell = 0;
        ASSERT_EQ(orvane_track_raster_query16(&r, p.x, p.y, &cell), 0);
        EXPECT_EQ(cell, p.cell) << p.x << "," << p.y;
    }
}

TEST(TrackRaster, FirstAndLastZonesMarkTheFinishLine) {
    // Zones are numbered by list position, and the first and last also get bit 0x80: 0, 1, 2
    // become 0x80, 1, 0x82. Extents of 0 still cover one cell, which is why column 4 is
    // background.
    const built_raster r = build(zone_block({{0, 1, 1, 0, 0}, {0, 2, 1, 0, 0}, {0, 3, 1, 0, 0}}));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.at(1, 1), 0x80);
    EXPECT_EQ(r.at(2, 1), 1);
    EXPECT_EQ(r.at(3, 1), 0x82);
    EXPECT_EQ(r.at(4, 1), 0x7F);
}

TEST(TrackRaster, TriangleShapesAndClipping) {
    // Zone 0 is a dummy so the shapes under test (zones 1 to 5) are drawn with their plain numbers
    // and zone 6 closes the list.
    const built_raster r = build(zone_block({{0, 63, 63, 0, 0},
                                             {1, 5, 5, 2, 0},
                                             {2, 0, 10, 3, 0},
                                             {3, 20, 20, 2, 0},
                                             {4, 30, 30, 2, 0},
                                             {0, 60, 60, 10, 10},
                                             {0, 63, 0, 0, 0}}));
    ASSERT_EQ(r.status, 0);
    // Kind 1: rows down, columns to the right, shrinking.
    EXPECT_EQ(r.at(5, 5), 1);
    EXPECT_EQ(r.at(7, 5), 1);
    EXPECT_EQ(r.at(8, 5), 0x7F);
    EXPECT_EQ(r.at(6, 6), 1);
    EXPECT_EQ(r.at(7, 6), 0x7F);
    EXPECT_EQ(r.at(5, 7), 1);
    EXPECT_EQ(r.at(6, 7), 0x7F);
    EXPECT_EQ(r.at(5, 8), 0x7F);
    // Kind 2 anchored at column 0: only the anchor column, nothing wraps to the far side.
    for (int y = 10; y <= 13; ++y) {
        EXPECT_EQ(r.at(0, y), 2) << y;
        EXPECT_EQ(r.at(1, y), 0x7F) << y;
        // Column -1 of row y would land at index y * 64 - 1, which is column 63 of the row above;
        // hence y - 1 here.
        EXPECT_EQ(r.at(63, y - 1), 0x7F) << y;
    }
    // Kind 3: rows up, columns to the left.
    EXPECT_EQ(r.at(18, 20), 3);
    EXPECT_EQ(r.at(17, 20), 0x7F);
    EXPECT_EQ(r.at(19, 19), 3);
    EXPECT_EQ(r.at(18, 19), 0x7F);
    EXPECT_EQ(r.at(20, 18), 3);
    EXPECT_EQ(r.at(20, 17), 0x7F);
    // Kind 4: rows up, columns to the right.
    EXPECT_EQ(r.at(32, 30), 4);
    EXPECT_EQ(r.at(31, 29), 4);
    EXPECT_EQ(r.at(32, 29), 0x7F);
    EXPECT_EQ(r.at(30, 28), 4);
    EXPECT_EQ(r.at(31, 28), 0x7F);
    // A rectangle running off the raster is clipped.
    EXPECT_EQ(r.at(63, 63), 5);
    EXPECT_EQ(r.at(60, 60), 5);
    EXPECT_EQ(r.at(59, 60), 0x7F);
    EXPECT_EQ(r.at(63, 0), 0x86);
}

TEST(TrackRaster, BuildStatuses) {
    const std::vector<uint8_t> good = zone_block({{0, 1, 1, 0, 0}});
    // Large enough for the 128 by 128 case, so a small destination can't be what makes the edited
    // blocks fail.
    std::vector<uint8_t> buffer(128 * 128, 0);
    orvane_track_raster out{};

    const orvane_track_asset course = view_of(good);
    EXPECT_EQ(orvane_track_raster_build(nullptr, buffer.data(), buffer.size(), &out), 1);
    EXPECT_EQ(orvane_track_raster_build(&course, nullptr, buffer.size(), &out), 1);
    EXPECT_EQ(orvane_track_raster_build(&course, buffer.data(), buffer.size(), nullptr), 1);
    const orvane_track_asset no_bytes{nullptr, good.size(), 0, 0, 0, 0};
    EXPECT_EQ(orvane_track_raster_build(&no_bytes, buffer.data(), buffer.size(), &out), 1);

    // Each edit works on a fresh copy of the 231-byte block. The cases separate a block too short
    // for the offset at 204 (1) from offsets, counts or a size that don't fit (2) and an unknown
    // shape (4). Setting the count to 2, for example, asks for 211 + 24 = 235 bytes.
    struct case_t {
        const char* name;
        void (*edit)(std::vector<uint8_t>&);
        int status;
    };
    const case_t cases[] = {
        {"207 bytes", [](std::vector<uint8_t>& b) { b.resize(207); }, 1},
        {"route block beyond the data", [](std::vector<uint8_t>& b) { le_put32(b, 204, static_cast<uint32_t>(b.size() + 1)); }, 2},
        {"two bytes at the route block", [](std::vector<uint8_t>& b) { le_put32(b, 204, static_cast<uint32_t>(b.size() - 2)); }, 2},
        {"zone list offset beyond", [](std::vector<uint8_t>& b) { le_put16(b, 209, 0x7000); }, 2},
        {"zone list cut short", [](std::vector<uint8_t>& b) { b[208] = 2; }, 2},
        {"course size 0", [](std::vector<uint8_t>& b) { b[4] = 0; }, 2},
        {"zone kind 5", [](std::vector<uint8_t>& b) { b[211] = 5; }, 4},
    };
    for (const case_t& c : cases) {
        std::vector<uint8_t> block = good;
        c.edit(block);
        const orvane_track_asset v = view_of(block);
        EXPECT_EQ(orvane_track_raster_build(&v, buffer.data(), buffer.size(), &out), c.status) << c.name;
    }

    // One size step is 64 cells, so size byte 2 needs 128 * 128 = 16384 bytes, and a capacity of
    // 16383 is refused with 3.
    const std::vector<uint8_t> wide = zone_block({{0, 1, 1, 0, 0}}, 2);
    const orvane_track_asset wide_view = view_of(wide);
    EXPECT_EQ(orvane_track_raster_build(&wide_view, buffer.data(), 16383, &out), 3);
    ASSERT_EQ(orvane_track_raster_build(&wide_view, buffer.data(), 16384, &out), 0);
    EXPECT_EQ(out.width, 128u);
    EXPECT_EQ(out.height, 128u);
    // The last cell of the raster lies far from the only zone, so this shows that the background
    // fill reaches the end.
    EXPECT_EQ(buffer[16383], 0x7F);
}

TEST(TrackRaster, QueryDividesTowardZero) {
    std::vector<uint8_t> cells(64 * 64, 0x7F);
    // Three corners carry distinct values: top left, top right (index 63) and bottom left (index
    // 64 * 63). A swap of x and y would therefore be noticed.
    cells[0] = 0x11;
    cells[63] = 0x22;
    cells[64 * 63] = 0x33;
    orvane_track_raster r{cells.data(), cells.size(), 64, 64, 0, 0};
    uint8_t b = 0;
    // Integer division drops the fraction, so -1 to -15 all give cell 0 and -16 is the first to
    // give -1. A right shift would turn -1 into cell -1 and reject it.
    EXPECT_EQ(orvane_track_raster_query16(&r, -1, 0, &b), 0);
    EXPECT_EQ(b, 0x11);
    EXPECT_EQ(orvane_track_raster_query16(&r, -15, -15, &b), 0);
    EXPECT_EQ(b, 0x11);
    EXPECT_EQ(orvane_track_raster_query16(&r, -16, 0, &b), 5);
    EXPECT_EQ(orvane_track_raster_query16(&r, 0, -16, &b), 5);
    EXPECT_EQ(orvane_track_raster_query16(&r, 1023, 0, &b), 0);
    EXPECT_EQ(b, 0x22);
    EXPECT_EQ(orvane_track_raster_query16(&r, 1024, 0, &b), 5);
    EXPECT_EQ(orvane_track_raster_query16(&r, 0, 1023, &b), 0);
    EXPECT_EQ(b, 0x33);
    EXPECT_EQ(orvane_track_raster_query16(&r, 0, 1024, &b), 5);
    EXPECT_EQ(orvane_track_raster_query16(nullptr, 0, 0, &b), 1);
    EXPECT_EQ(orvane_track_raster_query16(&r, 0, 0, nullptr), 1);
    // A view whose dimensions overstate its buffer never reads past it.
    orvane_track_raster short_view{cells.data(), 100, 64, 64, 0, 0};
    // y = 32 is row 2, so the index is 128: inside 64 by 64 but past the 100 bytes given. The
    // index has to be compared with the buffer size as well as the dimensions.
    EXPECT_EQ(orvane_track_raster_query16(&short_view, 0, 16 * 2, &b), 5);
}

TEST(TrackGeometry, ReadsCheckpointsOfTheLoopCourse) {
    const auto track = synthetic_course_make();
    orvane_track_geometry g{};
    ASSERT_EQ(orvane_track_geometry_init(&track->course, 6, &g), 0);
    EXPECT_EQ(g.route_block_offset, 512u);
    // Counted from the route block, so the table starts at 512 + 80 = 592. Six entries of 8 bytes
    // then end exactly at byte 640, the end of the block.
    EXPECT_EQ(g.checkpoint_offset, 80);
    EXPECT_EQ(g.course_size, 1);
    EXPECT_EQ(g.checkpoints_per_route, 6);
    orvane_track_checkpoint c{};
    ASSERT_EQ(orvane_track_geometry_read_checkpoint(&g, 0, 0, &c), 0);
    EXPECT_EQ(c.x, 100);
    EXPECT_EQ(c.y, 50);
    // Only bits 0 to 6 of the index count: 130 reads checkpoint 2.
    ASSERT_EQ(orvane_track_geometry_read_checkpoint(&g, 130, 0, &c), 0);
    EXPECT_EQ(c.x, 25);
    EXPECT_EQ(c.y, 25);
    EXPECT_EQ(c.flags, 0);
    // Route 2 of six checkpoints starts 96 bytes further, beyond the 640-byte block.
    EXPECT_EQ(orvane_track_geometry_read_checkpoint(&g, 0, 2, &c), 3);
    EXPECT_EQ(orvane_track_geometry_read_checkpoint(nullptr, 0, 0, &c), 1);
    EXPECT_EQ(orvane_track_geometry_read_checkpoint(&g, 0, 0, nullptr), 1);
}

TEST(TrackGeometry, InitStatuses) {
    const std::vector<uint8_t> good = synthetic_course_block();
    orvane_track_geometry g{};
    EXPECT_EQ(orvane_track_geometry_init(nullptr, 6, &g), 1);
    const orvane_track_asset course = view_of(good);
    EXPECT_EQ(orvane_track_geometry_init(&course, 6, nullptr), 1);

    std::vector<uint8_t> b = good;
    // One byte short of holding the offset at 204 to 207. This init answers 2 where the raster
    // builder answers 1 for the same length; status numbers belong to each function.
    b.resize(207);
    orvane_track_asset v = view_of(b);
    EXPECT_EQ(orvane_track_geometry_init(&v, 6, &g), 2);

    b = good;
    le_put32(b, 204, 636);  // four bytes left at the route block
    v = view_of(b);
    EXPECT_EQ(orvane_track_geometry_init(&v, 6, &g), 2);
    le_put32(b, 204, 635);  // five bytes: the header fits, a table offset of 0 is allowed
    // The checkpoint offset sits three bytes into the five-byte header, so 635 + 3 = 638.
    le_put16(b, 638, 0);
    EXPECT_EQ(orvane_track_geometry_init(&v, 6, &g), 0);

    b = good;
    le_put16(b, 515, 124);  // 640 - 512 - 5 = 123 bytes remain after the header
    v = view_of(b);
    EXPECT_EQ(orvane_track_geometry_init(&v, 6, &g), 2);
    le_put16(b, 515, 123);
    EXPECT_EQ(orvane_track_geometry_init(&v, 6, &g), 0);
    // The entry then starts at byte 635: exactly five bytes remain.
    orvane_track_checkpoint c{};
    // An entry takes up 8 bytes, but only 5 are needed to read it. Entry 0 fits at 635 to 639,
    // while entry 1 would start at 643.
    EXPECT_EQ(orvane_track_geometry_read_checkpoint(&g, 0, 0, &c), 0);
    EXPECT_EQ(orvane_track_geometry_read_checkpoint(&g, 1, 0, &c), 3);
}

TEST(TrackMaterial, LocatesTheTableAndMapsBytes) {
    const auto track = synthetic_course_make();
    const orvane_track_material& m = track->material;
    EXPECT_EQ(m.table, track->course_block.data() + 256);
    EXPECT_EQ(m.table_size, 256u);
    EXPECT_EQ(m.table_offset, 256u);
    EXPECT_EQ(m.speed_values, nullptr);
    uint8_t out = 0;
    ASSERT_EQ(orvane_track_material_query(&m, SYNTHETIC_COURSE_ROAD_TERRAIN, &out), 0);
    EXPECT_EQ(out, 0x40);
    ASSERT_EQ(orvane_track_material_query(&m, 0xFF, &out), 0);
    EXPECT_EQ(out, 0x26);
    EXPECT_EQ(orvane_track_material_query(nullptr, 0, &out), 1);
    EXPECT_EQ(orvane_track_material_query(&m, 0, nullptr), 1);
    // The size limit comes from the view, not from the real table: index 15 is the last of 16
    // entries and 16 is refused.
    const orvane_track_material small{m.table, 16, 0, nullptr, 0};
    EXPECT_EQ(orvane_track_material_query(&small, 15, &out), 0);
    EXPECT_EQ(orvane_track_material_query(&small, 16, &out), 1);
}

TEST(TrackMaterial, InitStatuses) {
    std::vector<uint8_t> b = synthetic_course_block();
    orvane_track_material m{};
    EXPECT_EQ(orvane_track_material_init(nullptr, &m), 1);
    orvane_track_asset v = view_of(b);
    EXPECT_EQ(orvane_track_material_init(&v, nullptr), 1);

    // v was taken before this edit and stays valid, because writing bytes doesn't move the
    // vector's storage.
    le_put32(b, 136, 640 - 256);  // exactly fits
    EXPECT_EQ(orvane_track_material_init(&v, &m), 0);
    EXPECT_EQ(m.table_offset, 384u);
    le_put32(b, 136, 640 - 255);
    EXPECT_EQ(orvane_track_material_init(&v, &m), 2);
    // In 32 bits, 0xFFFFFFFF + 256 wraps to 255 and would seem to fit, so the bounds check must
    // not wrap.
    le_put32(b, 136, 0xFFFFFFFF);
    EXPECT_EQ(orvane_track_material_init(&v, &m), 2);

    std::vector<uint8_t> short_block(140, 0);
    v = view_of(short_block);
    EXPECT_EQ(orvane_track_material_init(&v, &m), 2);  // 140 bytes cannot hold a table anyway
    // Now the offset field at 136 to 139 is itself cut, which gives the same status as a table
    // that doesn't fit.
    short_block.resize(139);
    v = view_of(short_block);
    EXPECT_EQ(orvane_track_material_init(&v, &m), 2);
}

TEST(NormalResponse, IndexesTheTableByAngle) {
    const int32_t entries[8] = {-1, -2, -3, -4, -5, -6, -7, -8};
    const orvane_normal_response_table table{entries, 8};
    orvane_normal_response e{};

    // The expected indexes match steps of 0x800 counted away from angle 0 in either direction:
    // 0xC800 is 0x3800 below a full turn, which is step 7. Entry 7 is -8, and values come out
    // scaled by 65536.
    ASSERT_EQ(orvane_source_normal_response_produce(11, 0xC800, &table, &e), 0);
    EXPECT_EQ(e.kind, 11);
    EXPECT_EQ(e.index, 7);
    EXPECT_EQ(e.value, -8 * 65536);
    EXPECT_EQ(e.stop, 0);
    EXPECT_EQ(e.has_value, 1);

    ASSERT_EQ(orvane_source_normal_response_produce(11, 0x0800, &table, &e), 0);
    EXPECT_EQ(e.index, 1);
    EXPECT_EQ(e.value, -2 * 65536);
    // Half a turn would be step 16, far past the table, yet the last entry is expected.
    ASSERT_EQ(orvane_source_normal_response_produce(11, 0x8000, &table, &e), 0);
    EXPECT_EQ(e.index, 7);

    // Angle 0 yields no table value: the kind changes from 11 to 14 and stop is set.
    ASSERT_EQ(orvane_source_normal_response_produce(11, 0, &table, &e), 0);
    EXPECT_EQ(e.kind, 14);
    EXPECT_EQ(e.stop, 1);
    EXPECT_EQ(e.has_value, 0);

    // A kind other than 11 is passed through with stop set. As e is reused from call to call, the
    // zeros below have to be written by this one.
    ASSERT_EQ(orvane_source_normal_response_produce(3, 0xC800, &table, &e), 0);
    EXPECT_EQ(e.kind, 3);
    EXPECT_EQ(e.stop, 1);
    EXPECT_EQ(e.has_value, 0);
    EXPECT_EQ(e.index, 0);
    EXPECT_EQ(e.value, 0);

    const orvane_normal_response_table short_table{entries, 7};
    // 0x100 lies within the first step, so entry 0 would do. The refusal shows that the table
    // length is checked before the index matters.
    EXPECT_EQ(orvane_source_normal_response_produce(11, 0x100, &short_table, &e), 3);
    EXPECT_EQ(orvane_source_normal_response_produce(11, 0x100, nullptr, &e), 1);
    const orvane_normal_response_table no_entries{nullptr, 8};
    EXPECT_EQ(orvane_source_normal_response_produce(11, 0x100, &no_entries, &e), 1);
    EXPECT_EQ(orvane_source_normal_response_produce(11, 0x100, &table, nullptr), 1);
}

TEST(RouteBearing, WorkedValues) {
    // A full turn is 65536, with 0 toward negative y and 0x4000 toward positive x. For (1, -2) the
    // angle is atan(1/2) = 26.565 degrees, or 4836 = 0x12E4. For (100, -1) the exact value is
    // 16279.7 and 16279 is expected. A zero vector gives 0x8000.
    const struct {
        int32_t dx, dy;
        uint16_t angle;
    } cases[] = {
        {0, 0, 0x8000},
        {1, -1, 0x2000},
        {-1, 1, 0xA000},
        {0, -5, 0},
        {5, 0, 0x4000},
        {-600, 0, 0xC000},
        {1, 1, 0x6000},
        {-1, -1, 0xE000},
        {1, -2, 0x12E4},
        {3, 4, 0x65C8},
        {100, -1, 0x3F97},
        {-7, -3, 0xD07F},
        {-32767, 32767, 0xA000},
        {1, -32767, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orvane_route_bearing(c.dx, c.dy), c.angle) << c.dx << "," << c.dy;
    }
}

TEST(RouteNearestSegment, ClosedRouteAndTies) {
    const orvane_route_point square[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    // Every side is 50 pixels away from the centre: the earliest segment wins.
    EXPECT_EQ(orvane_route_nearest_segment(square, 4, 50 << 16, 50 << 16), 0u);
    EXPECT_EQ(orvane_route_nearest_segment(square, 4, 60 << 16, 50 << 16), 1u);
    EXPECT_EQ(orvane_route_nearest_segment(square, 4, 50 << 16, 95 << 16), 2u);
    // The closing segment runs from the last point back to the first.
    EXPECT_EQ(orvane_route_nearest_segment(square, 4, -3 << 16, 50 << 16), 3u);
    // Beyond a segment's end the candidate is the next point.
    EXPECT_EQ(orvane_route_nearest_segment(square, 4, -10 << 16, -10 << 16), 0u);
    // Sub-pixel positions: 0.25 pixel closer to the right side.
    EXPECT_EQ(orvane_route_nearest_segment(square, 4, (50 << 16) + 0x4000, 50 << 16), 1u);

    // Zero-length segments are skipped.
    const orvane_route_point repeated[] = {{0, 0}, {0, 0}, {100, 0}, {100, 100}};
    // Skipped segments still keep their number: the side from (0, 0) to (100, 0) is segment 1
    // here.
    EXPECT_EQ(orvane_route_nearest_segment(repeated, 4, 50 << 16, -1 << 16), 1u);
    const orvane_route_point same[] = {{7, 7}, {7, 7}};
    // With nothing to measure the result is also 0, so a caller can't tell this from a real hit on
    // segment 0.
    EXPECT_EQ(orvane_route_nearest_segment(same, 2, 0, 0), 0u);
    EXPECT_EQ(orvane_route_nearest_segment(square, 0, 0, 0), 0u);

    // Perpendicular distances compared exactly: the first two sides are both 1.5 / sqrt(2) pixels away.
    const orvane_route_point diamond[] = {{0, 10}, {10, 0}, {20, 10}, {10, 20}};
    // At (10, 1.5) the side lines x + y = 10 and x - y = 10 are both missed by 1.5 before scaling.
    // Rounding the two distances differently would break the tie and could return 1.
    EXPECT_EQ(orvane_route_nearest_segment(diamond, 4, 10 << 16, (1 << 16) + 0x8000), 0u);
}
