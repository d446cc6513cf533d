/*
 * Fills the fixture's arrays with a flat road course and points the driver table view at them, so
 * a routine given `tables` reads straight from the fixture. Cells painted later need no further
 * setup, because the grid and the replacement table both look at the same terrain bytes. The
 * pointers lead into the object itself, so it has to live as long as the tables are in use.
 */
#include "support/terrain_fixture.h"

#include <cmath>

terrain_fixture::terrain_fixture() {
    for (unsigned i = 0; i < material_table.size(); ++i) material_table[i] = static_cast<uint8_t>(i);
    material = orvane_track_material{material_table.data(), material_table.size(), 0, nullptr, 0};
    raster_cells.fill(0x01);
    raster = orvane_track_raster{raster_cells.data(), raster_cells.size(), TERRAIN_FIXTURE_RASTER_SIDE,
                                 TERRAIN_FIXTURE_RASTER_SIDE, 0, 0};
    terrain.fill(TERRAIN_FIXTURE_ROAD);
    grid = orvane_terrain_grid{terrain.data(), TERRAIN_FIXTURE_SIDE, TERRAIN_FIXTURE_SIDE, TERRAIN_FIXTURE_SIDE};
    for (unsigned i = 0; i < sine.size(); ++i) {
        // The values need 32 bits: entry 256 is 32768, one more than a signed 16-bit value holds.
        sine[i] = static_cast<int32_t>(std::lround(32768.0 * std::sin(2.0 * 3.14159265358979323846 * i / 1024.0)));
    }
    normal_response_view = orvane_normal_response_table{normal_response.data(), normal_response.size()};

    tables.sine = sine.data();
    tables.sine_count = sine.size();
    tables.raster = &raster;
    tables.material = &material;
    tables.impact_parameters = impact_parameters.data();
    tables.impact_parameter_count = impact_parameters.size();
    tables.terrain_grid = &grid;
    tables.vector_offset_x = offset_x.data();
    tables.vector_offset_x_count = offset_x.size();
    tables.vector_offset_y = offset_y.data();
    tables.vector_offset_y_count = offset_y.size();
    tables.alternate_effect_x = alternate_x.data();
    tables.alternate_effect_x_count = alternate_x.size();
    tables.alternate_effect_y = alternate_y.data();
    tables.alternate_effect_y_count = alternate_y.size();
    tables.normal_resultant_x = resultant_x.data();
    tables.normal_resultant_x_count = resultant_x.size();
    tables.normal_resultant_y = resultant_y.data();
    tables.normal_resultant_y_count = resultant_y.size();
    tables.normal_response = &normal_response_view;
    tables.cell_replacement = terrain.data();
    tables.cell_replacement_size = terrain.size();
    tables.cell_replacement_byte = TERRAIN_FIXTURE_ROAD;
    tables.vector_surface_sound = 165;
}

void terrain_fixture::paint(int32_t pixel_x, int32_t pixel_y, uint8_t m) {
    // Cells are stored row by row: pixel (20, 9) falls in column 2 of row 1, index 1 * 16 + 2 =
    // 18. Both coordinates must lie in 0 to 127, as an x of 128 would land in the next row.
    terrain[static_cast<size_t>(pixel_y / 8) * TERRAIN_FIXTURE_SIDE + static_cast<size_t>(pixel_x / 8)] = m;
}

uint8_t terrain_fixture::at(int32_t pixel_x, int32_t pixel_y) const {
    return terrain[static_cast<size_t>(pixel_y / 8) * TERRAIN_FIXTURE_SIDE + static_cast<size_t>(pixel_x / 8)];
}
