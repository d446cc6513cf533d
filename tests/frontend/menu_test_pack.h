// Small hand-built packs for the classic menu drawing tests: native images (direct colour and
// indexed), a frontend motion section with a real sine table, and frames with owned pixels.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/menu_text.h"
#include "pack/asset_pack.h"
#include "frame/software_frame.h"
#include "support/le_bytes.h"
#include "support/raw_pack.h"

namespace menu_test {

inline std::vector<uint8_t> image_header(const char* magic, uint16_t format, uint16_t w, uint16_t h, int16_t ax,
                                         int16_t ay, uint16_t count, uint16_t base, uint32_t size) {
    std::vector<uint8_t> p(magic, magic + 8);
    le_append16(p, 32);
    le_append16(p, format);
    le_append16(p, w);
    le_append16(p, h);
    le_append16(p, static_cast<uint16_t>(ax));
    le_append16(p, static_cast<uint16_t>(ay));
    le_append16(p, count);
    le_append16(p, base);
    le_append32(p, 32);
    le_append32(p, size);
    return p;
}

// "TOVAIMG1" with the given 0xAARRGGBB pixels, row by row.
inline std::vector<uint8_t> direct_image(uint16_t w, uint16_t h, const std::vector<uint32_t>& pixels, int16_t ax = 0,
                                         int16_t ay = 0) {
    std::vector<uint8_t> p = image_header("TOVAIMG1", 1, w, h, ax, ay, 0, 0, 32u + 4u * w * h);
    for (uint32_t v : pixels) le_append32(p, v);
    return p;
}

inline std::vector<uint8_t> solid_image(uint16_t w, uint16_t h, uint32_t colour, int16_t ax = 0, int16_t ay = 0) {
    return direct_image(w, h, std::vector<uint32_t>(size_t{w} * h, colour), ax, ay);
}

// "TOVAIMG2" with palette base 0: indices row by row and BGR555 colours.
inline std::vector<uint8_t> indexed_image(uint16_t w, uint16_t h, const std::vector<uint8_t>& indices,
                                          const std::vector<uint16_t>& palette, int16_t ax = 0, int16_t ay = 0) {
    std::vector<uint8_t> p = image_header("TOVAIMG2", 2, w, h, ax, ay, static_cast<uint16_t>(palette.size()), 0,
                                          static_cast<uint32_t>(32 + indices.size() + 2 * palette.size()));
    p.insert(p.end(), indices.begin(), indices.end());
    for (uint16_t c : palette) le_append16(p, c);
    return p;
}

// A 4260-byte "FEM1" section: position i is (px[i], py[i]) when given, else (0, 0); the sine table
// is round(32768 x sin(2 pi i / 1024)).
inline std::vector<uint8_t> motion_payload(const std::vector<std::pair<int16_t, int16_t>>& positions = {}) {
    std::vector<uint8_t> p{'F', 'E', 'M', '1'};
    for (uint32_t w : {9u, 14u, 5u}) le_append32(p, w);
    for (size_t i = 0; i < 37; ++i) {
        const auto pos = i < positions.size() ? positions[i] : std::pair<int16_t, int16_t>{0, 0};
        le_append16(p, static_cast<uint16_t>(pos.first));
        le_append16(p, static_cast<uint16_t>(pos.second));
    }
    for (int i = 0; i < 1024; ++i)
        le_append32(p, static_cast<uint32_t>(static_cast<int32_t>(std::lround(32768.0 * std::sin(i * M_PI / 512.0)))));
    return p;
}

struct pack_builder {
    std::vector<raw_pack_entry> entries;
    std::vector<uint8_t> bytes;
    orvane_asset_pack pack{};

    pack_builder& add(uint32_t kind, uint32_t id, std::vector<uint8_t> payload, uint32_t version = 1) {
        raw_pack_entry e;
        e.kind = kind;
        e.content_id = id;
        e.version = version;
        e.payload = std::move(payload);
        entries.push_back(std::move(e));
        return *this;
    }
    pack_builder& image(uint32_t id, std::vector<uint8_t> payload) { return add(15, id, std::move(payload)); }
    pack_builder& motion(std::vector<uint8_t> payload = motion_payload()) { return add(92, 1, std::move(payload)); }
    const orvane_asset_pack* open() {
        bytes = raw_pack_write(entries);
        EXPECT_EQ(orvane_asset_pack_open(bytes.data(), bytes.size(), &pack), 0);
        return &pack;
    }
};

// The classic graphics page's pictures: a blocky font, the window frame, the background and the
// row images.
inline void plant_classic_graphics_page(pack_builder& p) {
    std::vector<uint32_t> font(96 * 8 * 16, 0);
    for (uint32_t y = 2; y < 14; ++y)
        for (uint32_t x = 8; x < 96 * 8; ++x)
            if (x % 8 >= 1 && x % 8 <= 6) font[y * 96 * 8 + x] = 0xFFFFFFFFu;
    p.image(ORVANE_MENU_FONT_IMAGE, direct_image(96 * 8, 16, font));
    p.image(ORVANE_MENU_WINDOW_IMAGE, solid_image(24, 24, 0xFF4060A0u));
    p.image(ORVANE_MENU_BACKGROUND_IMAGE, solid_image(240, 160, 0xFF3050F8u));
    p.image(0x20201, solid_image(8, 8, 0xFFFF00FFu));
    p.image(0x20202, solid_image(8, 8, 0xFF00FFFFu));
    p.image(0x26061, solid_image(4, 4, 0xFFFFFF00u));
}

struct frame_holder {
    std::vector<uint32_t> pixels;
    orvane_software_frame frame{};

    frame_holder(size_t width, size_t height, uint8_t scale = 1, uint32_t fill = 0xFF000000u) {
        const size_t k = scale == 0 ? 1 : scale;
        pixels.assign(width * k * height * k, fill);
        orvane_software_frame_init(&frame, pixels.data(), width, height);
        frame.scale = scale;
    }
    size_t k() const { return frame.scale == 0 ? 1 : frame.scale; }
    // The physical pixel at the top-left of logical (x, y).
    uint32_t at(size_t x, size_t y) const { return pixels[(y * k()) * frame.width * k() + x * k()]; }
    uint32_t physical(size_t px, size_t py) const { return pixels[py * frame.width * k() + px]; }
    size_t count(uint32_t colour) const {
        size_t n = 0;
        for (uint32_t p : pixels) n += p == colour;
        return n;
    }
};

}  // namespace menu_test
