// Arbitrary bytes as the payload of every section that holds a native image or animation.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pack/asset_pack.h"
#include "pack/asset_pack_kind.h"
#include "pack/native_image.h"
#include "base/payload_bytes.h"
#include "support/le_bytes.h"

namespace {

// Kinds whose payloads are read as native images or animations, all at version 1.
constexpr uint32_t kImageKinds[] = {ORVANE_KIND_NATIVE_IMAGE, ORVANE_KIND_RACE_EFFECT_ART,
                                    ORVANE_KIND_COURSE_TEXTURE};

volatile uint32_t g_sink;

// Random bytes almost never satisfy the exact-size rules, so selectors with the top bit set
// patch the size-bound fields (and with bit 6 also the shape, indices and tick total) before
// reading; the remaining bytes stay as the fuzzer made them. Other selectors read raw bytes.
void repair(std::vector<uint8_t>& p, uint8_t selector) {
    const uint64_t size = p.size();
    if (!(selector & 0x80) || size < 32 || size > 0xFFFFFFFFu) return;
    const bool animation = std::memcmp(p.data(), "TOVAANI1", 8) == 0;
    const bool indexed = std::memcmp(p.data(), "TOVAIMG2", 8) == 0;
    if (selector & 0x40) {
        const uint64_t body = size - 32;
        if (animation && body % 8 == 0 && body / 8 <= 0xFFFF) {
            le_put16(p, 12, static_cast<uint32_t>(body / 8));
            uint64_t sum = 0;
            for (uint64_t at = 32; at < size; at += 8) sum += orvane_le32(p.data() + at + 4);
            le_put32(p, 16, static_cast<uint32_t>(sum));
        } else if (indexed) {
            const uint32_t count = orvane_le16(p.data() + 20);
            const uint32_t base = orvane_le16(p.data() + 22);
            if (2u * count < body && body - 2u * count <= 0xFFFF) {
                const uint64_t pixels = body - 2u * count;
                le_put16(p, 12, static_cast<uint32_t>(pixels));
                le_put16(p, 14, 1);
                if (count >= 1 && base + count <= 128)
                    for (uint64_t i = 0; i < pixels; ++i)
                        if (p[32 + i] != 255) p[32 + i] = static_cast<uint8_t>(base + p[32 + i] % count);
            }
        } else if (body % 4 == 0 && body / 4 <= 0xFFFF) {
            le_put16(p, 12, static_cast<uint32_t>(body / 4));
            le_put16(p, 14, 1);
        }
    }
    le_put32(p, animation ? 24 : 28, static_cast<uint32_t>(size));
}

void touch_image(const orvane_native_image& image, uint8_t selector) {
    uint16_t caller[128];
    uint8_t mask[128];
    for (size_t i = 0; i < 128; ++i) {
        caller[i] = static_cast<uint16_t>(i * 0x0421u + selector);
        mask[i] = static_cast<uint8_t>((i + selector) & 1);
    }
    const size_t caller_length = selector & 0x7F;
    uint32_t acc = 0;
    // One past each edge as well: the fetch must answer 0 there without reading.
    for (uint32_t y = 0; y <= image.height; ++y) {
        for (uint32_t x = 0; x <= image.width; ++x) {
            acc ^= orvane_native_image_pixel(&image, x, y);
            acc ^= orvane_native_image_pixel_palette(&image, x, y, caller, caller_length);
            acc ^= orvane_native_image_pixel_palette_masked(&image, x, y, caller, caller_length, mask);
            acc ^= orvane_native_image_pixel_palette_masked(&image, x, y, caller, caller_length, nullptr);
        }
    }
    g_sink = acc;
}

void touch_animation(const orvane_native_animation& animation, const uint8_t* data, size_t size) {
    uint32_t acc = 0;
    const uint32_t total = animation.total_ticks;
    const uint32_t ticks[] = {0, 1, total - 1, total, total + 1, total * 2u + 3u, 0xFFFFFFFFu};
    for (uint32_t tick : ticks) acc ^= orvane_native_animation_frame(&animation, tick);
    // A few ticks taken from the input as well.
    for (size_t i = 0; i + 4 <= size && i < 64; i += 4) {
        acc ^= orvane_native_animation_frame(&animation, orvane_le32(data + i));
    }
    g_sink = acc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    // An exact-size heap copy so that any read past the payload is caught.
    std::vector<uint8_t> payload(data + 1, data + size);
    repair(payload, selector);

    orvane_asset_pack_section section{};
    section.kind = kImageKinds[selector % (sizeof kImageKinds / sizeof kImageKinds[0])];
    section.content_id = 1;
    section.version = 1;
    section.flags = ORVANE_ASSET_PACK_FLAG_REQUIRED | ORVANE_ASSET_PACK_FLAG_DETERMINISTIC;
    section.entry_word = 1;
    section.data = payload.empty() ? nullptr : payload.data();
    section.size = payload.size();

    orvane_native_image image{};
    if (orvane_native_image_open(section.data, section.size, &image)) touch_image(image, selector);
    orvane_native_animation animation{};
    if (orvane_native_animation_open(section.data, section.size, &animation))
        touch_animation(animation, section.data, static_cast<size_t>(section.size));
    return 0;
}
