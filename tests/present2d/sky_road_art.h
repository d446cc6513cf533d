// Synthetic sky and road art of the sky, road and background picture tests: a sky asset laid
// out as imported skies are (10,240 bytes of 4-bit tiles, 63 colours from index 96, layer maps
// A and C 32 tiles wide, B 64 tiles wide) and a 128 by 128 road map with a ring road.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "pack/sky_asset.h"
#include "present2d/road_plane.h"

struct test_sky_art {
    std::vector<uint8_t> tiles = std::vector<uint8_t>(10240, 0);
    std::vector<uint16_t> palette = std::vector<uint16_t>(63, 0);
    std::vector<uint8_t> maps[3];
    orvane_sky_asset view{};

    // Sets pixel (x, y) of a tile to a nibble.
    void set_texel(uint32_t tile, uint32_t x, uint32_t y, uint8_t nibble) {
        uint8_t& b = tiles[tile * 32 + y * 4 + x / 2];
        b = (x & 1) ? uint8_t((b & 0x0F) | (nibble << 4)) : uint8_t((b & 0xF0) | nibble);
    }
    uint8_t texel(uint32_t tile, uint32_t x, uint32_t y) const {
        const uint8_t b = tiles[tile * 32 + y * 4 + x / 2];
        return (x & 1) ? uint8_t(b >> 4) : uint8_t(b & 15);
    }
    // Map entry of tile (tx, ty) of a layer, in the stored layout (two blocks when 64 wide).
    void set_entry(int layer, uint32_t tx, uint32_t ty, uint16_t entry) {
        const uint32_t width = uint32_t(view.layer_widths[layer]);
        const uint32_t index = width == 64 ? (tx & 31) + ty * 32 + (tx >= 32 ? 1024 : 0) : ty * width + tx;
        maps[layer][2 * index] = uint8_t(entry);
        maps[layer][2 * index + 1] = uint8_t(entry >> 8);
    }
    void fill_layer(int layer, uint16_t entry) {
        for (uint32_t ty = 0; ty < 32; ++ty)
            for (uint32_t tx = 0; tx < view.layer_widths[layer]; ++tx) set_entry(layer, tx, ty, entry);
    }
    void refresh() {
        view.tiles = tiles.data();
        view.tile_bytes = tiles.size();
        view.palette = palette.data();
        view.colour_count = palette.size();
        for (int i = 0; i < 3; ++i) {
            view.layer_maps[i] = maps[i].data();
            view.layer_map_bytes[i] = maps[i].size();
        }
    }
};

// Entry of a map: tile, flips and bank.
constexpr uint16_t sky_entry(uint16_t tile, uint16_t bank, bool hflip = false, bool vflip = false) {
    return uint16_t(tile | (hflip ? 0x400 : 0) | (vflip ? 0x800 : 0) | (bank << 12));
}

// Palette entry j of the synthetic skies.
constexpr uint16_t test_sky_colour(uint32_t j) {
    return uint16_t(((j * 5) & 31) | (((j * 11 + 7) & 31) << 5) | (((31 - j / 2) & 31) << 10));
}

// The test's own widening of a 15-bit colour (bit replication, alpha 0).
constexpr uint32_t test_widen(uint16_t v) {
    const uint32_t r = v & 31, g = (v >> 5) & 31, b = (v >> 10) & 31;
    return (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
}

// Empty maps of the imported shapes; tiles 1 to 15 solid in their own nibble, tile 5 the
// pattern (x + 2y) & 15, tile 20 the column pattern x + 1.
inline test_sky_art make_blank_sky() {
    test_sky_art s;
    s.view.layer_widths[0] = 32;
    s.view.layer_widths[1] = 64;
    s.view.layer_widths[2] = 32;
    s.maps[0].assign(2048, 0);
    s.maps[1].assign(4096, 0);
    s.maps[2].assign(2048, 0);
    s.view.sky_word = 32;
    s.view.second_sky_word = 96;
    for (uint32_t j = 0; j < 63; ++j) s.palette[j] = test_sky_colour(j);
    for (uint32_t t = 1; t < 16; ++t)
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) s.set_texel(t, x, y, uint8_t(t));
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const int xi = int(x), yi = int(y);
            s.set_texel(5, x, y, uint8_t((x + 2 * y) & 15));
            s.set_texel(20, x, y, uint8_t(x + 1));
            s.set_texel(16, x, y, uint8_t(((x + y) & 3) + 1));                                       // stripes
            s.set_texel(17, x, y, uint8_t(((x ^ y) & 1) ? 3 : 0));                                   // checker with holes
            s.set_texel(18, x, y, uint8_t((xi - 3) * (xi - 4) + (yi - 4) * (yi - 4) < 12 ? 6 : 0));  // puff
            s.set_texel(19, x, y, uint8_t(yi >= (xi < 4 ? 4 - xi : xi - 3) ? 4 : 0));                // peak
        }
    s.refresh();
    return s;
}

// The picture sky: layer C a banded sky, B hills and clouds, A mountains over the horizon and
// a checker band that reaches over the road.
inline test_sky_art make_scene_sky() {
    test_sky_art s = make_blank_sky();
    for (uint32_t ty = 0; ty < 32; ++ty)
        for (uint32_t tx = 0; tx < 32; ++tx) s.set_entry(2, tx, ty, sky_entry(uint16_t(1 + (ty / 2) % 6), 6));
    for (uint32_t tx = 0; tx < 64; ++tx) {
        const uint32_t top = 11 + (tx * 3) % 4;
        for (uint32_t ty = top; ty <= 17; ++ty) s.set_entry(1, tx, ty, ty == top ? sky_entry(18, 9) : sky_entry(2, 9));
        if (tx % 5 < 2) s.set_entry(1, tx, 9, sky_entry(16, 8, tx % 2 == 1));
    }
    for (uint32_t tx = 0; tx < 32; ++tx) {
        const uint32_t top = 12 + (tx * 7) % 5;
        for (uint32_t ty = top; ty <= 17; ++ty) s.set_entry(0, tx, ty, ty == top ? sky_entry(19, 7) : sky_entry(4, 7));
        for (uint32_t ty = 18; ty <= 20; ++ty) s.set_entry(0, tx, ty, sky_entry(17, 8));
    }
    s.refresh();
    return s;
}

struct test_road_art {
    std::vector<uint8_t> map;
    std::vector<uint8_t> tiles;
    std::vector<uint16_t> palette;
    orvane_road_view view{};

    void refresh() {
        view.map = map.data();
        view.map_size = map.size();
        view.tiles = tiles.data();
        view.tiles_size = tiles.size();
        view.palette = palette.data();
        view.palette_size = palette.size();
    }
};

// A 128 by 128 tile course: grass, a ring road with kerbs, a chequered line across the ring.
inline test_road_art make_scene_road() {
    test_road_art r;
    r.view.width = 128;
    r.view.height = 128;
    r.map.assign(128 * 128, 0);
    r.tiles.assign(5 * 64, 0);
    r.palette = {0x0000, 0x0220, 0x02A0, 0x294A, 0x318C, 0x7FFF, 0x001F, 0x0000, 0x7C00};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            r.tiles[0 * 64 + y * 8 + x] = uint8_t(((x * 3 + y * 5) % 7) < 2 ? 2 : 1);  // grass
            r.tiles[1 * 64 + y * 8 + x] = uint8_t(((x + y * 3) % 5) == 0 ? 4 : 3);     // asphalt
            r.tiles[2 * 64 + y * 8 + x] = uint8_t(((x / 2 + y / 2) & 1) ? 5 : 6);      // kerb
            r.tiles[3 * 64 + y * 8 + x] = uint8_t(((x / 4 + y / 4) & 1) ? 5 : 7);      // chequer
            r.tiles[4 * 64 + y * 8 + x] = uint8_t(x == y ? 8 : 0);                     // a transparent tile
        }
    for (int ty = 0; ty < 128; ++ty)
        for (int tx = 0; tx < 128; ++tx) {
            const int dx = tx - 64, dy = ty - 64, d = dx * dx + dy * dy;
            uint8_t tile = 0;
            if (d >= 28 * 28 && d <= 40 * 40) tile = 1;
            if ((d >= 27 * 27 && d < 28 * 28) || (d > 40 * 40 && d <= 41 * 41)) tile = 2;
            if (tile == 1 && dy >= 0 && dy <= 1 && dx > 0) tile = 3;
            if (tile == 0 && (tx * 7 + ty * 3) % 97 == 0) tile = 4;
            r.map[size_t(ty) * 128 + size_t(tx)] = tile;
        }
    r.refresh();
    return r;
}
