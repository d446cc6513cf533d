// Native pictures of kind 15: direct-colour ("TOVAIMG1") and indexed ("TOVAIMG2") images and
// timed frame sequences ("TOVAANI1"). Views are validated once at open and then point into the
// payload; they stay valid as long as the pack bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/payload_bytes.h"

constexpr size_t ORVANE_NATIVE_IMAGE_HEADER_SIZE = 32;
constexpr uint16_t ORVANE_NATIVE_IMAGE_MAX_SIDE = 4096;
constexpr uint16_t ORVANE_NATIVE_IMAGE_PALETTE_SLOTS = 128;
constexpr uint8_t ORVANE_NATIVE_IMAGE_TRANSPARENT_INDEX = 255;
constexpr uint16_t ORVANE_NATIVE_ANIMATION_MAX_FRAMES = 4096;

// The companion stamp of the title-backgrounds pack: kind 15, this id, version 1, 32 bytes:
// "TOVAWUI1", u32 stamp version 1, the SHA-1 of the cartridge image it was converted from.
constexpr uint32_t ORVANE_TITLE_STAMP_IMAGE_ID = 0x209FF;
constexpr uint32_t ORVANE_TITLE_STAMP_VERSION = 1;
constexpr size_t ORVANE_TITLE_STAMP_SIZE = 32;

struct orvane_native_image {
    // u32 0xAARRGGBB pixels of a direct-colour image, or one index byte per pixel of an indexed
    // one; row-major from the top-left. Byte pointer: payload data need not be 4-aligned.
    const uint8_t* pixels;
    uint16_t width;
    uint16_t height;
    int16_t anchor_x;  // added to the requested drawing position
    int16_t anchor_y;
    // Little-endian 15-bit colours for indices palette_base onward (not necessarily 2-aligned);
    // null marks a direct-colour image.
    const uint8_t* palette;
    uint16_t palette_count;
    uint16_t palette_base;
};

struct orvane_native_animation {
    const uint8_t* frames;  // frame_count records of {u32 image id, u32 duration in ticks}
    uint32_t total_ticks;
    uint16_t frame_count;
    uint8_t loops;  // 1 repeat, 0 hold the last frame
};

// 1 when payload holds a valid "TOVAIMG1" or "TOVAIMG2" of exactly size bytes (out filled),
// else 0 with out untouched.
int orvane_native_image_open(const uint8_t* payload, uint64_t size, orvane_native_image* out);

// The pixel reads are inline: the menu layers call them once per texel they draw.

// 0xAARRGGBB of a little-endian 15-bit colour, each 5-bit channel widened to 8 bits.
inline uint32_t orvane_native_image_colour(uint16_t c) {
    const auto widen = [](uint32_t v) { return (v << 3) | (v >> 2); };
    return 0xFF000000u | (widen(c & 31u) << 16) | (widen((c >> 5) & 31u) << 8) | widen((c >> 10) & 31u);
}

// As orvane_native_image_pixel_palette_masked below; a null palette means the image's own colours.
inline uint32_t orvane_native_image_fetch(const orvane_native_image* image, uint32_t x, uint32_t y,
                                          const uint16_t* palette, size_t palette_length, const uint8_t* mask) {
    if (!image || !image->pixels || x >= image->width || y >= image->height) return 0;
    const size_t at = static_cast<size_t>(y) * image->width + x;
    if (!image->palette) return orvane_le32(image->pixels + 4 * at);
    const uint8_t index = image->pixels[at];
    if (index == ORVANE_NATIVE_IMAGE_TRANSPARENT_INDEX) return 0;
    if (palette && index < palette_length && (!mask || mask[index] != 0)) return orvane_native_image_colour(palette[index]);
    return orvane_native_image_colour(
        orvane_le16(image->palette + 2 * (static_cast<size_t>(index) - image->palette_base)));
}

// 0xAARRGGBB of pixel (x, y); 0 (transparent black) outside the image, for index 255, or for a
// missing image.
inline uint32_t orvane_native_image_pixel(const orvane_native_image* image, uint32_t x, uint32_t y) {
    return orvane_native_image_fetch(image, x, y, nullptr, 0, nullptr);
}

// As above, but indices below palette_length take their 15-bit colour from the caller palette.
inline uint32_t orvane_native_image_pixel_palette(const orvane_native_image* image, uint32_t x, uint32_t y,
                                                  const uint16_t* palette, size_t palette_length) {
    return orvane_native_image_fetch(image, x, y, palette, palette_length, nullptr);
}

// As above, where index i uses the caller palette only when mask is null or mask[i] is nonzero;
// a mask holds palette_length bytes.
inline uint32_t orvane_native_image_pixel_palette_masked(const orvane_native_image* image, uint32_t x, uint32_t y,
                                                         const uint16_t* palette, size_t palette_length,
                                                         const uint8_t* mask) {
    return orvane_native_image_fetch(image, x, y, palette, palette_length, mask);
}

// 1 when payload holds a valid "TOVAANI1" of exactly size bytes (out filled), else 0 with out untouched.
int orvane_native_animation_open(const uint8_t* payload, uint64_t size, orvane_native_animation* out);

// Image id of the frame shown tick ticks after the start; 0 for an unusable view.
uint32_t orvane_native_animation_frame(const orvane_native_animation* animation, uint32_t tick);
