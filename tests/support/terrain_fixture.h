// A small course for the driver's terrain and contact routines: a 16 x 16-cell terrain grid
// (128 x 128 pixels) whose bytes are their own materials (the material table is the identity),
// an 8 x 8 raster of 16-pixel cells, a 1,024-entry Q15 sine table and the collision tables, all
// reachable through one driver table view. Tests paint the cells they need.
#pragma once

#include <array>
#include <cstdint>

#include "pack/driver_tables.h"
#include "pack/terrain_grid.h"

constexpr uint32_t TERRAIN_FIXTURE_SIDE = 16;        // 8-pixel cells
constexpr uint32_t TERRAIN_FIXTURE_RASTER_SIDE = 8;  // 16-pixel cells
constexpr uint8_t TERRAIN_FIXTURE_ROAD = 0x40;

struct terrain_fixture {
    terrain_fixture();
    terrain_fixture(const terrain_fixture&) = delete;
    terrain_fixture& operator=(const terrain_fixture&) = delete;

    // Sets the terrain byte (= material) of the 8-pixel cell under whole-pixel (x, y).
    void paint(int32_t pixel_x, int32_t pixel_y, uint8_t material);
    uint8_t at(int32_t pixel_x, int32_t pixel_y) const;

    std::array<uint8_t, 256> material_table{};
    orvane_track_material material{};
    std::array<uint8_t, TERRAIN_FIXTURE_RASTER_SIDE * TERRAIN_FIXTURE_RASTER_SIDE> raster_cells{};
    orvane_track_raster raster{};
    std::array<uint8_t, TERRAIN_FIXTURE_SIDE * TERRAIN_FIXTURE_SIDE> terrain{};  // road everywhere
    orvane_terrain_grid grid{};
    std::array<int32_t, 1024> sine{};  // round(32768 sin(2 pi i / 1024)), entry 256 = 32768
    std::array<int32_t, 8> offset_x{{8, -8, 0, 8, -8, 8, 0, -8}};
    std::array<int32_t, 8> offset_y{{0, 8, 8, 8, 0, -8, -8, -8}};
    std::array<int16_t, 4> alternate_x{{100, 200, 300, 400}};
    std::array<int16_t, 4> alternate_y{{-100, -200, -300, -400}};
    std::array<int16_t, 4> resultant_x{{-256, 128, 256, 64}};
    std::array<int16_t, 4> resultant_y{{256, -128, 64, -256}};
    std::array<int32_t, 8> normal_response{{-10, -20, -30, -40, -50, -60, -70, -80}};
    orvane_normal_response_table normal_response_view{};
    std::array<uint16_t, 6> impact_parameters{{30, 30, 30, 30, 30, 30}};
    orvane_driver_tables tables{};
};
