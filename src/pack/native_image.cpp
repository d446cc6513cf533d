/*
 * Validates native images and animations and picks the animation frame for a tick. Each open
 * function checks the header, the exact size and the contents, and only then fills a view that
 * points into the payload without copying it. Later readers rely on those checks: pixel fetches do
 * not test palette bounds again, and the frame lookup walks the durations that were summed at
 * open.
 */
#include "pack/native_image.h"

#include <cstring>

#include "base/payload_bytes.h"

namespace {

bool magic_is(const uint8_t* p, const char (&magic)[9]) { return std::memcmp(p, magic, 8) == 0; }

}  // namespace

int orvane_native_image_open(const uint8_t* payload, uint64_t size, orvane_native_image* out) {
    if (!payload || !out || size < ORVANE_NATIVE_IMAGE_HEADER_SIZE) return 0;
    // The size stored in the header must equal the caller's, so a cut-off or padded payload is
    // refused before the picture fields are read.
    if (orvane_le16(payload + 8) != ORVANE_NATIVE_IMAGE_HEADER_SIZE ||
        orvane_le32(payload + 24) != ORVANE_NATIVE_IMAGE_HEADER_SIZE || orvane_le32(payload + 28) != size)
        return 0;
    const uint16_t format = orvane_le16(payload + 10);
    const bool indexed = magic_is(payload, "TOVAIMG2") && format == 2;
    // Magic and format must agree. A direct-colour image must also hold zero in the four bytes
    // where an indexed one keeps its palette count and base.
    if (!indexed && !(magic_is(payload, "TOVAIMG1") && format == 1 && orvane_le32(payload + 20) == 0)) return 0;
    const uint16_t width = orvane_le16(payload + 12);
    const uint16_t height = orvane_le16(payload + 14);
    if (width < 1 || width > ORVANE_NATIVE_IMAGE_MAX_SIDE || height < 1 || height > ORVANE_NATIVE_IMAGE_MAX_SIDE)
        return 0;
    // Computed in 64 bits; with both sides capped at 4096 the size formulas below cannot overflow.
    // An 8 x 4 image takes 32 + 128 = 160 bytes in direct colour, or 32 + 32 + 32 = 96 when
    // indexed with 16 colours.
    const uint64_t pixel_count = static_cast<uint64_t>(width) * height;
    uint16_t palette_count = 0;
    uint16_t palette_base = 0;
    if (indexed) {
        palette_count = orvane_le16(payload + 20);
        palette_base = orvane_le16(payload + 22);
        if (palette_count < 1 || palette_count > ORVANE_NATIVE_IMAGE_PALETTE_SLOTS) return 0;
        // The palette must end within the 128 slots, which also keeps index 255 free to mean
        // transparent. Base 16 with count 16 admits indices 16 to 31, and 120 with 16 is refused.
        if (static_cast<uint32_t>(palette_base) + palette_count > ORVANE_NATIVE_IMAGE_PALETTE_SLOTS) return 0;
        if (size != ORVANE_NATIVE_IMAGE_HEADER_SIZE + pixel_count + 2u * palette_count) return 0;
        // Checked once here so that the per-pixel fetch never has to.
        const uint8_t* indices = payload + ORVANE_NATIVE_IMAGE_HEADER_SIZE;
        for (uint64_t i = 0; i < pixel_count; ++i) {
            const uint8_t v = indices[i];
            if (v != ORVANE_NATIVE_IMAGE_TRANSPARENT_INDEX && (v < palette_base || v >= palette_base + palette_count))
                return 0;
        }
    } else if (size != ORVANE_NATIVE_IMAGE_HEADER_SIZE + 4u * pixel_count) {
        return 0;
    }
    orvane_native_image image{};
    image.pixels = payload + ORVANE_NATIVE_IMAGE_HEADER_SIZE;
    image.width = width;
    image.height = height;
    image.anchor_x = orvane_le16s(payload + 16);
    image.anchor_y = orvane_le16s(payload + 18);
    // The colours follow the last index byte directly, so an odd pixel count puts them at an odd
    // address.
    image.palette = indexed ? payload + ORVANE_NATIVE_IMAGE_HEADER_SIZE + pixel_count : nullptr;
    image.palette_count = palette_count;
    image.palette_base = palette_base;
    *out = image;
    return 1;
}

int orvane_native_animation_open(const uint8_t* payload, uint64_t size, orvane_native_animation* out) {
    if (!payload || !out || size < 32) return 0;
    if (!magic_is(payload, "TOVAANI1")) return 0;
    if (orvane_le16(payload + 8) != 32) return 0;
    if (orvane_le16(payload + 10) != 1) return 0;
    const uint16_t loop = orvane_le16(payload + 14);
    if (loop > 1) return 0;
    if (orvane_le32(payload + 20) != 32) return 0;
    if (orvane_le32(payload + 24) != size) return 0;
    if (orvane_le32(payload + 28) != 0) return 0;
    const uint16_t frame_count = orvane_le16(payload + 12);
    if (frame_count < 1 || frame_count > ORVANE_NATIVE_ANIMATION_MAX_FRAMES) return 0;
    if (size != 32u + 8u * static_cast<uint64_t>(frame_count)) return 0;
    const uint32_t total_ticks = orvane_le32(payload + 16);
    // At most 4096 durations below 2^32 each: the 64-bit sum cannot overflow.
    uint64_t sum = 0;
    for (uint32_t i = 0; i < frame_count; ++i) {
        const uint32_t duration = orvane_le32(payload + 32 + 8 * static_cast<size_t>(i) + 4);
        if (duration == 0) return 0;
        sum += duration;
    }
    // The total is a 32-bit field, so equality also proves that the sum fits in it. Since each
    // duration is at least 1, an opened view never has a zero total to divide by.
    if (sum != total_ticks) return 0;
    orvane_native_animation animation{};
    animation.frames = payload + 32;
    animation.total_ticks = total_ticks;
    animation.frame_count = frame_count;
    animation.loops = static_cast<uint8_t>(loop);
    *out = animation;
    return 1;
}

uint32_t orvane_native_animation_frame(const orvane_native_animation* animation, uint32_t tick) {
    if (!animation || !animation->frames || animation->total_ticks == 0 || animation->frame_count == 0) return 0;
    // With durations 10 and 20, tick 35 wraps to 5 in a loop and shows the first frame; without
    // looping it is held at 29, inside the last frame.
    uint32_t t = animation->loops ? tick % animation->total_ticks
                                  : (tick < animation->total_ticks ? tick : animation->total_ticks - 1);
    for (uint32_t i = 0; i < animation->frame_count; ++i) {
        const uint8_t* frame = animation->frames + 8 * static_cast<size_t>(i);
        const uint32_t duration = orvane_le32(frame + 4);
        if (t < duration) return orvane_le32(frame);
        // What remains is the time since the next frame began: tick 25 becomes 15, which is under
        // the second duration of 20.
        t -= duration;
    }
    // Only a hand-made view whose total exceeds its durations gets here.
    return 0;
}
