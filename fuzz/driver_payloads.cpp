// Arbitrary bytes as the payload of the driver sections: motion tables, character graphics,
// the driver projection and driver sprite sheets, at every version their readers know.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/asset_pack.h"
#include "pack/asset_pack_kind.h"
#include "pack/character_graphics.h"
#include "pack/driver_motion.h"
#include "pack/driver_sprites.h"
#include "pack/recovered_race.h"

namespace {

// The first input byte picks the section kind, its version and, for graphics, the way of opening;
// the remaining bytes are the payload. A sprite or graphics view that opens is then walked by its
// touch function, while the motion and projection readers are only called. Results end in this
// volatile, so the compiler cannot drop the reads that feed it.
volatile uint32_t g_sink;

// The frame loop steps by frame_count, so it visits just frame 0 and the first frame past the end.
// It needs a count of at least 1, since a step of zero would never finish.
void touch_sprites(const orvane_driver_sprites& view) {
    uint32_t acc = 0;
    // One past each edge and one plane past the count as well.
    for (uint32_t frame = 0; frame <= view.frame_count; frame += view.frame_count)
        for (uint32_t plane = 0; plane <= view.plane_count; ++plane)
            for (uint32_t y = 0; y <= view.height; ++y)
                for (uint32_t x = 0; x <= view.width; ++x)
                    acc ^= orvane_driver_sprites_texel(&view, frame, plane, x, y);
    // Takes 66 samples across the signed 16-bit range, the last being 32037.
    for (int32_t value = -32768; value <= 32767; value += 997) acc ^= orvane_driver_sprites_row(&view, value);
    g_sink = acc;
}

// Samples the sheet and frame bytes at strides of 61 and 31, then asks for one palette past the
// count. The colours are read only when the call reports success, as they are otherwise
// uninitialised.
void touch_graphics(const orvane_character_asset& view) {
    uint32_t acc = 0;
    for (size_t i = 0; i < view.sheet_bytes; i += 61) acc ^= view.sheet[i];
    for (size_t i = 0; i < view.frame_bytes; i += 31) acc ^= view.frame[i];
    uint16_t colours[16];
    for (uint32_t index = 0; index <= view.palette_count; ++index)
        if (orvane_character_asset_palette(&view, index, colours)) acc ^= colours[15];
    g_sink = acc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    // An exact-size heap copy so that any read past the payload is caught.
    std::vector<uint8_t> payload(data + 1, data + size);

    orvane_asset_pack_section section{};
    section.content_id = 1;
    section.flags = ORVANE_ASSET_PACK_FLAG_REQUIRED | ORVANE_ASSET_PACK_FLAG_DETERMINISTIC;
    section.entry_word = 1;
    section.data = payload.empty() ? nullptr : payload.data();
    section.size = payload.size();
    // Selector 0x4D, for example, gives case 1, version 3, and the borrowed open with a capacity
    // of 32.
    section.version = (selector >> 2) & 0x0F;  // 0 to 15: every known version and a few beyond

    switch (selector & 3) {
        case 0: {
            // Allocated once and reused, so the reader meets whatever an earlier input left here.
            static std::unique_ptr<orvane_recovered_race> race = std::make_unique<orvane_recovered_race>();
            section.kind = ORVANE_KIND_DRIVER_MOTION;
            g_sink = static_cast<uint32_t>(parse_motion(&section, race.get()));
            break;
        }
        case 1: {
            static std::unique_ptr<orvane_character_asset_store> store =
                std::make_unique<orvane_character_asset_store>();
            section.kind = ORVANE_KIND_CHARACTER_GRAPHICS;
            orvane_character_asset view{};
            if (selector & 0x40) {
                // The view may refer to this array, so it is walked before the block ends.
                uint16_t palette[256];
                const size_t capacity = (selector & 0x80) ? 256 : 32;
                if (orvane_character_asset_open_borrowed(&section, palette, capacity, &view) == 0)
                    touch_graphics(view);
            } else if (orvane_character_asset_open_packed(&section, store.get(), &view) == 0) {
                touch_graphics(view);
            }
            break;
        }
        case 2: {
            section.kind = ORVANE_KIND_DRIVER_PROJECTION;
            orvane_driver_projection_asset projection{};
            g_sink = static_cast<uint32_t>(orvane_driver_projection_asset_open(&section, &projection));
            break;
        }
        default: {
            section.kind = ORVANE_KIND_DRIVER_SPRITE_SHEETS;
            static std::unique_ptr<orvane_driver_sprites> view = std::make_unique<orvane_driver_sprites>();
            // Nonzero means success here, whereas the graphics openers above return 0 for it.
            if (orvane_driver_sprites_open(&section, view.get())) touch_sprites(*view);
            break;
        }
    }
    return 0;
}
