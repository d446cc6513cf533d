// Arbitrary bytes as the HUD layout, the item box art and the race effect cells: the item art
// either opens or fails with one message, and every image it builds lies inside its store.
// Selector bits lay the input over valid sections so that the drawing is reached.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pack/asset_pack.h"
#include "pack/asset_pack_kind.h"
#include "render3d/item_art.h"
#include "section_overlay.h"
#include "support/driver_payloads.h"
#include "support/effect_payloads.h"
#include "support/hud_payloads.h"

namespace {

volatile uint32_t g_sink;

constexpr int kParts = 3;
constexpr uint32_t kKinds[kParts] = {ORVANE_KIND_HUD_LAYOUT, ORVANE_KIND_ITEM_BOX_ART, ORVANE_KIND_RACE_EFFECT_ART};
constexpr uint32_t kVersions[kParts] = {2, 1, 2};

const std::vector<uint8_t>& valid_section(int part) {
    static const std::vector<uint8_t> templates[kParts] = {hud_layout_payload(), effect_item_box_payload(),
                                                           effect_particle_id1_payload()};
    return templates[part];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t selector = data[0];
    static std::vector<uint8_t> parts[kParts];  // storage kept from input to input
    orvane_asset_pack_section sections[kParts]{};
    const size_t body = size - 1;
    for (int i = 0; i < kParts; ++i) {
        const size_t from = body * i / kParts, to = body * (i + 1) / kParts;
        fuzz_section_fill(parts[i], valid_section(i), data + 1 + from, to - from, (selector >> i) & 1);
        sections[i] = driver_section(kKinds[i], 1, kVersions[i], parts[i]);
    }
    orvane_asset_pack pack{};
    pack.sections = sections;
    pack.section_count = kParts;

    // The art's half-megabyte block is made once and redrawn per input: a fresh block each time
    // would cost more in page faults than the drawing itself.
    static orvane_mesh_item_art* const art = new orvane_mesh_item_art;
    char message[160];
    message[0] = 'x';
    const int ok = orvane_mesh_item_art_draw(&pack, art, message, sizeof message);
    if (ok ? message[0] != '\0' : std::strncmp(message, "3D item artwork: ", 17) != 0) __builtin_trap();
    if (!ok) return 0;
    // Every image lies inside the store, and the images fill it exactly, so one pass over the store
    // sees every pixel of every image.
    const uint8_t* store = reinterpret_cast<const uint8_t*>(art->store);
    for (const orvane_native_image& image : art->images) {
        const size_t bytes = size_t{4} * image.width * image.height;
        if (image.palette != nullptr || image.pixels < store || image.pixels + bytes > store + sizeof art->store)
            __builtin_trap();
    }
    // Without a compare per pixel: (alpha + 1) & 0xFE is zero just for alpha 0 and 0xFF.
    uint32_t acc = 0, partial = 0;
    for (const uint32_t pixel : art->store) {
        const uint32_t alpha = pixel >> 24;
        partial |= (alpha + 1) & 0xFE;
        acc += alpha;
    }
    if (partial != 0) __builtin_trap();
    g_sink = acc;
    return 0;
}
