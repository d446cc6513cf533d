/*
 * Empties the four geometry tables of the course read from the fixture entries, refills them row
 * by row and stores the course back, so its other tables keep the fixture's contents.
 */
#include "support/course3d_grid.h"

#include "support/course3d_fixture.h"
#include "support/course3d_tables.h"

std::vector<raw_pack_entry> course3d_grid_entries(uint32_t colt_rows) {
    std::vector<raw_pack_entry> entries = course3d_fixture_entries();
    c3d_course c = c3d_course_of(entries, COURSE3D_FIXTURE_ID);
    c.table("VERT").bytes.clear();
    c.table("COLV").bytes.clear();
    c.table("TRIS").bytes.clear();
    c.table("COLT").bytes.clear();
    constexpr uint32_t w = 256, h = 512;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t px = x << 16, py = y << 16;
            c.add_row("VERT", {px, py, 0, 0, 0, 0x40000000, 0, 0});
            c.add_row("COLV", {px, py, 0});
        }
    uint32_t tris = 0;
    const auto cell = [&](uint32_t a) {
        const uint32_t b = a + 1, d = a + w, e = d + 1;
        c.add_row("TRIS", {a, b, e, 0});
        c.add_row("TRIS", {a, e, d, 0});
        // The row count is checked before each triangle, so an odd `colt_rows` ends between the
        // two halves of a cell.
        if (c.rows("COLT") < colt_rows) c.add_row("COLT", {a, b, e, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
        if (c.rows("COLT") < colt_rows) c.add_row("COLT", {a, e, d, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
        tris += 2;
    };
    for (uint32_t y = 0; y + 1 < h && tris < 262144; ++y)
        for (uint32_t x = 0; x + 1 < w && tris < 262144; ++x) cell(y * w + x);
    // The 255 x 511 cells give 260,610 triangles, so 767 cells are repeated from vertex 0 to add
    // the last 1,534.
    uint32_t extra = 0;
    while (tris < 262144) cell(extra++);  // top up to the table maximum
    c3d_store(entries, c);
    return entries;
}
