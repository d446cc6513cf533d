// Arbitrary bytes as the award ceremony's art (kind 24, versions 3 and 4): the open either fills
// the record or refuses, and on success every image reference it promises is inside the table.
// The first byte picks the version and whether the input is laid over a valid payload.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/gp_ceremony_asset.h"
#include "section_overlay.h"
#include "support/ceremony_payloads.h"

namespace {

volatile uint32_t g_sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const std::vector<uint8_t> valid[2] = {ceremony_payload({}), ceremony_payload({.version = 4})};
    const bool v4 = (data[0] & 1) != 0;
    const std::vector<uint8_t> bytes = fuzz_section_bytes(valid[v4], data + 1, size - 1, (data[0] & 2) != 0);
    const orvane_asset_pack_section section{24, 1, v4 ? 4u : 3u, 0, 1, bytes.data(), bytes.size()};
    static orvane_gp_ceremony_asset asset;
    if (orvane_gp_ceremony_asset_open(&section, &asset) != 0) return 0;
    uint32_t sum = asset.image_count;
    for (uint32_t i = 0; i < asset.frame_count; ++i) {
        const orvane_native_image& image = asset.images[asset.frames[i].image];
        if (image.width > 0) sum += orvane_native_image_pixel(&image, 0, 0);
    }
    for (const auto& cup : asset.letter_images)
        for (uint16_t index : cup) sum += asset.images[index].width;
    g_sink = sum;
    return 0;
}
