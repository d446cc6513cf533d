// Arbitrary bytes as a driver's sprite sheet, character view data, character row, character
// graphics and driver projection: the driver art either opens or fails with one message, and
// no pose query reads outside what it built. Selector bits lay the input over valid sections
// so that the deep paths are reached, not only the first size check.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pack/asset_pack.h"
#include "pack/asset_pack_kind.h"
#include "render3d/driver_art.h"
#include "support/driver_payloads.h"
#include "section_overlay.h"
#include "support/effect_payloads.h"

namespace {

volatile uint32_t g_sink;

constexpr int kParts = 5;
constexpr uint32_t kKinds[kParts] = {ORVANE_KIND_DRIVER_SPRITE_SHEETS, ORVANE_KIND_CHARACTER_VIEW,
                                     ORVANE_KIND_CHARACTER, ORVANE_KIND_CHARACTER_GRAPHICS,
                                     ORVANE_KIND_DRIVER_PROJECTION};
constexpr uint32_t kVersions[kParts] = {2, 1, 1, 4, 1};

const std::vector<uint8_t>& valid_section(int part) {
    static const std::vector<uint8_t> templates[kParts] = {
        [] {
            driver_sprites_spec spec;
            spec.width = 8;
            spec.height = 8;
            spec.frames = 3;
            return driver_sprites_payload(spec);
        }(),
        effect_character_view_payload(),
        driver_character_row_payload(1, 1, 1, 0),
        driver_graphics_payload("CAR2", 4, 2, 128),
        driver_projection_payload(),
    };
    return templates[part];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t selector = data[0];
    std::vector<uint8_t> parts[kParts];
    orvane_asset_pack_section sections[kParts + 1]{};
    uint32_t count = 0;
    // The character row also names a motion section; only its presence is looked at.
    static const std::vector<uint8_t> motion = {'M', 'O', 'T', '1'};
    sections[count++] = driver_section(ORVANE_KIND_DRIVER_MOTION, 1, 8, motion);
    const size_t body = size - 1;
    for (int i = 0; i < kParts; ++i) {
        const size_t from = body * i / kParts, to = body * (i + 1) / kParts;
        // Bit 7 leaves the sheet out (the character graphics path); bits 0..4 choose overlays.
        if (i == 0 && (selector & 0x80)) continue;
        parts[i] = fuzz_section_bytes(valid_section(i), data + 1 + from, to - from, (selector >> i) & 1);
        sections[count++] = driver_section(kKinds[i], 1, kVersions[i], parts[i]);
    }
    orvane_asset_pack pack{};
    pack.sections = sections;
    pack.section_count = count;

    char message[160];
    message[0] = 'x';
    orvane_mesh_driver_art* art = nullptr;
    const int ok = orvane_mesh_driver_art_open(&pack, 1, &art, message, sizeof message);
    if (ok != (art != nullptr) ||
        (ok ? message[0] != '\0' : std::strncmp(message, "3D driver=1 source art: ", 24) != 0))
        __builtin_trap();
    if (!art) return 0;
    uint32_t acc = 0;
    orvane_mesh_driver_art_set_wheel(art, selector * 0.37);
    orvane_mesh_driver_art_set_pose(art, (selector - 128) * 0.05, (selector & 15) / 16.0);
    for (uint32_t d = 0; d < 130; d += 3)
        for (uint8_t v = 0; v < 3; ++v) {
            const orvane_mesh_driver_art_pose pose{uint8_t(d), uint8_t(selector & 3), v};
            for (uint32_t palette : {0u, 5u, 6u, 7u, 8u})
                if (const orvane_render_mesh* mesh = orvane_mesh_driver_art_pose_view(art, pose, palette)) {
                    const orvane_native_image& t = mesh->materials[0].texture;
                    for (uint32_t i = 0; i < uint32_t(t.width) * t.height; i += 7)
                        acc += orvane_native_image_pixel(&t, i % t.width, i / t.width);
                }
            acc += orvane_mesh_driver_art_pose_blend(art, pose) != nullptr;
            double anchor = 0, bounds[6];
            acc += orvane_mesh_driver_art_pose_ground_anchor(art, pose, &anchor);
            acc += orvane_mesh_driver_art_pose_bounds(art, pose, bounds);
        }
    orvane_mesh_driver_art_close(art);
    g_sink = acc;
    return 0;
}
