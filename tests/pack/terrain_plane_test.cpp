/*
 * Checks that a race changes only its own copy of the terrain. Restore copies the course's
 * pristine cells into a race's plane and sets the grid that describes them; bind then points that
 * race's copy of the driver tables at the plane, so contact ticks read and replace cells there.
 * Restore has to come first, because bind refuses a plane that was never restored. The last test
 * follows one wall cell through replacement, a second race and a restart.
 */
#include "pack/terrain_grid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "race2d/vector_effects.h"
#include "support/terrain_fixture.h"

namespace {

// A race's own plane lives inside its (large, heap-allocated) record.
std::unique_ptr<orvane_terrain_plane> new_plane() {
    auto plane = std::make_unique<orvane_terrain_plane>();
    // A nonzero filler shows which bytes restore wrote, including the zeros it puts after the
    // copied cells, and which it left alone.
    std::memset(plane.get(), 0xEE, sizeof *plane);
    return plane;
}

TEST(TerrainPlane, RestoreCopiesThePristinePlaneAndSetsTheGrid) {
    std::vector<uint8_t> pristine(4 * 3);
    for (size_t i = 0; i < pristine.size(); ++i) pristine[i] = static_cast<uint8_t>(0x10 + i);
    const orvane_terrain_grid layout{pristine.data(), 4, 4, 3};
    auto plane = new_plane();
    ASSERT_EQ(orvane_terrain_plane_restore(plane.get(), &layout, pristine.data(), pristine.size()), 0);
    EXPECT_EQ(plane->grid.data, plane->cells);
    EXPECT_EQ(plane->grid.stride, 4u);
    EXPECT_EQ(plane->grid.width, 4u);
    EXPECT_EQ(plane->grid.height, 3u);
    EXPECT_EQ(plane->size, 12u);
    EXPECT_EQ(plane->cells[0], 0x10);
    EXPECT_EQ(plane->cells[11], 0x1B);
    EXPECT_EQ(plane->cells[12], 0);
    EXPECT_EQ(plane->cells[ORVANE_TERRAIN_PLANE_BYTES - 1], 0);
    uint8_t b = 0;
    // Coordinates are divided by 8 to find the cell: (24, 16) is column 3 of row 2, index 2 * 4 +
    // 3 = 11, which holds 0x10 + 11 = 0x1B.
    ASSERT_EQ(orvane_terrain_query8(&plane->grid, 3 * 8, 2 * 8, &b), 0);
    EXPECT_EQ(b, 0x1B);

    // The largest course plane fits; one row more does not.
    std::vector<uint8_t> big(ORVANE_TERRAIN_PLANE_BYTES + 256, 7);
    const orvane_terrain_grid full{big.data(), 256, 256, 256};
    ASSERT_EQ(orvane_terrain_plane_restore(plane.get(), &full, big.data(), ORVANE_TERRAIN_PLANE_BYTES), 0);
    EXPECT_EQ(plane->cells[ORVANE_TERRAIN_PLANE_BYTES - 1], 7);

    auto untouched = new_plane();
    const orvane_terrain_grid too_tall{big.data(), 256, 256, 257};
    const orvane_terrain_grid narrow{pristine.data(), 3, 4, 3};
    const orvane_terrain_grid empty{pristine.data(), 4, 4, 0};
    // A result of 2 means that something does not fit: 257 rows of 256 bytes exceed the plane, a
    // stride of 3 is less than the width of 4, and 11 source bytes cannot fill 4 x 3 cells. Null
    // arguments and an empty grid give 1.
    EXPECT_EQ(orvane_terrain_plane_restore(untouched.get(), &too_tall, big.data(), big.size()), 2);
    EXPECT_EQ(orvane_terrain_plane_restore(untouched.get(), &narrow, pristine.data(), pristine.size()), 2);
    EXPECT_EQ(orvane_terrain_plane_restore(untouched.get(), &layout, pristine.data(), 11), 2);
    EXPECT_EQ(orvane_terrain_plane_restore(untouched.get(), &empty, pristine.data(), pristine.size()), 1);
    EXPECT_EQ(orvane_terrain_plane_restore(untouched.get(), &layout, nullptr, 12), 1);
    EXPECT_EQ(orvane_terrain_plane_restore(untouched.get(), nullptr, pristine.data(), 12), 1);
    EXPECT_EQ(orvane_terrain_plane_restore(nullptr, &layout, pristine.data(), 12), 1);
    EXPECT_EQ(untouched->cells[0], 0xEE);
    EXPECT_EQ(untouched->size, 0xEEEEEEEEEEEEEEEEull);
}

TEST(TerrainPlane, BindPointsATableCopyAtTheRacesOwnPlane) {
    terrain_fixture f;
    auto plane = new_plane();
    orvane_driver_tables copy = f.tables;
    EXPECT_EQ(orvane_terrain_plane_bind(plane.get(), &copy), 1);  // never restored
    ASSERT_EQ(orvane_terrain_plane_restore(plane.get(), &f.grid, f.terrain.data(), f.terrain.size()), 0);
    ASSERT_EQ(orvane_terrain_plane_bind(plane.get(), &copy), 0);
    EXPECT_EQ(copy.terrain_grid, &plane->grid);
    EXPECT_EQ(copy.cell_replacement, plane->cells);
    EXPECT_EQ(copy.cell_replacement_size, 256u);
    EXPECT_EQ(copy.material, f.tables.material);
    EXPECT_EQ(orvane_terrain_plane_bind(plane.get(), nullptr), 1);
}

// Once bound, the tables point into the plane. Its heap allocation keeps that address fixed, and
// the plane must live as long as the tables are used.
struct race {
    std::unique_ptr<orvane_terrain_plane> plane = new_plane();
    orvane_driver_tables tables{};
    orvane_driver driver{};
};

void start(race& r, const terrain_fixture& course) {
    ASSERT_EQ(orvane_terrain_plane_restore(r.plane.get(), &course.grid, course.terrain.data(), course.terrain.size()), 0);
    // Copying the course's tables overwrites the pointers that bind sets, so it must come before
    // the bind; done afterwards, it would undo it.
    r.tables = course.tables;
    ASSERT_EQ(orvane_terrain_plane_bind(r.plane.get(), &r.tables), 0);
    std::memset(&r.driver, 0, sizeof r.driver);
    r.driver.full_rules = 1;
}

// Samples through the race's own tables, so a replaced cell is seen by the next touch. The shift
// by 16 turns whole positions into 16.16 fixed point.
int touch(race& r, int32_t px, int32_t py) {
    orvane_material_sample s{};
    EXPECT_EQ(orvane_driver_material_sample(r.tables.material, r.tables.raster, r.tables.terrain_grid, px << 16,
                                            py << 16, &s),
              0);
    orvane_driver_contact_tick tick{0, 0, 0, 0, 0};
    return orvane_driver_contacts_tick(&r.driver, &r.tables, &s, &tick);
}

TEST(TerrainPlane, AReplacedWallStaysInItsOwnRace) {
    terrain_fixture course;  // the pristine plane: a wall at cell (5, 5)
    course.paint(40, 40, 0x84);

    race first;
    start(first, course);
    // Position (43, 41) divided by 8 is cell (5, 5), recorded as index 5 * 16 + 5 = 85 in a course
    // 16 cells wide.
    ASSERT_EQ(touch(first, 43, 41), 0);
    EXPECT_EQ(first.driver.wall_mutation_count, 1u);
    EXPECT_EQ(first.driver.wall_mutation_cell, 85u);
    EXPECT_EQ(first.driver.wall_mutation_digest, 0x5ED2401Du);
    EXPECT_EQ(first.plane->cells[85], TERRAIN_FIXTURE_ROAD);
    EXPECT_EQ(course.at(40, 40), 0x84);  // the pristine plane is never written

    // A ghost's race or a replay check built from the same rules starts from the pristine wall.
    race second;
    start(second, course);
    EXPECT_EQ(second.plane->cells[85], 0x84);
    ASSERT_EQ(touch(second, 40, 40), 0);
    EXPECT_EQ(second.driver.wall_mutation_count, 1u);
    // The digest matches the first race although that touch came at (43, 41) and this one at (40,
    // 40): both points lie in cell 85.
    EXPECT_EQ(second.driver.wall_mutation_digest, 0x5ED2401Du);

    // Restarting the first race restores its plane byte for byte.
    ASSERT_EQ(touch(first, 40, 40), 0);  // road now: nothing replaced
    EXPECT_EQ(first.driver.wall_mutation_count, 1u);
    // Only the plane is restored. It keeps its address, so the tables stay bound, and the driver
    // is not cleared, so the next touch raises the count to 2 and gives a new digest.
    ASSERT_EQ(orvane_terrain_plane_restore(first.plane.get(), &course.grid, course.terrain.data(), course.terrain.size()),
              0);
    EXPECT_EQ(std::memcmp(first.plane->cells, course.terrain.data(), course.terrain.size()), 0);
    ASSERT_EQ(touch(first, 40, 40), 0);
    EXPECT_EQ(first.driver.wall_mutation_count, 2u);
    EXPECT_EQ(first.driver.wall_mutation_digest, 0x076E48C8u);
}

}  // namespace
