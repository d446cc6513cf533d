// Native pictures of kind 15: direct-colour ("TOVAIMG1") and indexed ("TOVAIMG2") images and
// timed frame sequences ("TOVAANI1"). Views are validated once at open and then point into the
// payload; they stay valid as long as the pack bytes.
#pragma once

#include <cstddef>
#include <cstdint>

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

// 0xAARRGGBB of pixel (x, y); 0 (transparent black) outside the image, for index 255, or for a
// missing image.
uint32_t orvane_native_image_pixel(const orvane_native_image* image, uint32_t x, uint32_t y);

// As above, but indices below palette_length take their 15-bit colour from the caller palette.
uint32_t orvane_native_image_pixel_palette(const orvane_native_image* image, uint32_t x, uint32_t y,
                                           const uint16_t* palette, size_t palette_length);

// As above, where index i uses the caller palette only when mask is null or mask[i] is nonzero;
// a mask holds palette_length bytes.
uint32_t orvane_native_image_pixel_palette_masked(const orvane_native_image* image, uint32_t x, uint32_t y,
                                                  const uint16_t* palette, size_t palette_length,
                                                  const uint8_t* mask);

// 1 when payload holds a valid "TOVAANI1" of exactly size bytes (out filled), else 0 with out untouched.
int orvane_native_animation_open(const uint8_t* payload, uint64_t size, orvane_native_animation* out);

// Image id of the frame shown tick ticks after the start; 0 for an unusable view.
uint32_t orvane_native_animation_frame(const orvane_native_animation* animation, uint32_t tick);
