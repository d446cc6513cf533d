// Small worlds shared by the sprite tests: solid pictures, frames with pixel counting and a
// race camera over a real sine table.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "pack/effect_art.h"
#include "pack/native_image.h"
#include "frame/software_frame.h"
#include "race_view/race_camera.h"
#include "support/le_bytes.h"

namespace {

// One solid direct-colour picture.
struct solid_image {
    std::vector<uint32_t> texels;
    orvane_native_image image{};
    solid_image(uint16_t w, uint16_t h, uint32_t colour, int16_t ax = 0, int16_t ay = 0)
        : texels(static_cast<size_t>(w) * h, colour) {
        image.pixels = reinterpret_cast<const uint8_t*>(texels.data());
        image.width = w;
        image.height = h;
        image.anchor_x = ax;
        image.anchor_y = ay;
    }
};

struct frame_buffer {
    std::vector<uint32_t> pixels;
    orvane_software_frame frame{};
    frame_buffer(size_t w, size_t h, uint8_t scale = 1) : pixels(w * h * scale * scale, 0) {
        orvane_software_frame_init(&frame, pixels.data(), w, h);
        frame.scale = scale;
    }
    size_t physical_width() const { return frame.width * (frame.scale == 0 ? 1 : frame.scale); }
    uint32_t at(size_t x, size_t y) const { return pixels[y * physical_width() + x]; }
    size_t lit_in_row(size_t y) const {
        size_t n = 0;
        for (size_t x = 0; x < physical_width(); ++x) n += at(x, y) != 0;
        return n;
    }
    size_t lit() const {
        size_t n = 0;
        for (uint32_t p : pixels) n += p != 0;
        return n;
    }
};

// A camera at (64, 64) looking along the heading 0 over a real sine table.
struct camera_world {
    std::vector<int32_t> sine = std::vector<int32_t>(1024);
    orvane_race_camera camera{};
    orvane_camera_projection projection{};
    camera_world() {
        for (int i = 0; i < 1024; ++i) sine[i] = static_cast<int32_t>(std::lround(std::sin(i * 2 * M_PI / 1024) * 32768));
        orvane_camera_state_update(&camera, 0x400000, 0x400000, 0);
        int32_t s = 0, c = 0;
        orvane_camera_heading_trig(sine.data(), sine.size(), 0, &s, &c);
        orvane_camera_projection_build(&camera, s, c, ORVANE_CAMERA_PITCH_COSINE, ORVANE_CAMERA_PITCH_SINE, &projection);
    }
};

// Particle art of two frames (durations 3 and 0): cell 0 one 8 x 8 sprite at (0, 0), cell 1 one
// at (16, 0); both with tile 256 in bank 3.
struct particle_world {
    std::vector<uint8_t> tiles = std::vector<uint8_t>(8192, 0x11);
    std::vector<uint16_t> palette = std::vector<uint16_t>(80, 0x7FFF);
    std::vector<uint8_t> cells;
    orvane_race_particle_entry entries[2] = {};
    orvane_race_particle_asset art{};
    particle_world() {
        for (int x : {0, 16}) {
            le_append16(cells, 1);
            le_append16(cells, 0);                                     // y 0, square
            le_append16(cells, static_cast<uint16_t>(x));              // x, size 0
            le_append16(cells, static_cast<uint16_t>(256 | 3 << 12));  // tile 256, bank 3
        }
        entries[0] = {0, 8, 3};
        entries[1] = {8, 8, 0};
        art = {tiles.data(), tiles.size(), palette.data(), palette.size(), cells.data(), cells.size(), entries, 2, 256, 3};
    }
};

}  // namespace
