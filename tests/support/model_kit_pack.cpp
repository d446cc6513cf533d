/*
 * Derives a test pack from the menus entries in memory. It swaps the road art for a larger
 * generated one and, when characters are given, adds a material, a cube mesh and binding rows
 * chained by their ids. The entries are then serialised into the returned object and opened there,
 * so the view is made over bytes that the same object owns.
 */
#include "support/model_kit_pack.h"

#include <algorithm>
#include <utility>

#include "pack/asset_pack_kind.h"
#include "pack/model_assets.h"
#include "support/course_actor_payloads.h"
#include "support/menus_pack.h"
#include "support/model_payloads.h"
#include "support/raw_pack.h"

namespace {

constexpr uint32_t kMaterial = 0x7001;
constexpr uint32_t kMesh = 0x7002;

}  // namespace

std::unique_ptr<fixture_pack_file> model_kit_pack(const std::vector<uint32_t>& bound_characters) {
    std::vector<raw_pack_entry> entries = menus_pack_entries();
    road_spec road;
    road.tile_bytes = 256 * 64;
    // The odd multiplier keeps the 15-bit colours distinct: c = 1 gives 0x0843, c = 16 gives
    // 0x8430, cut to 0x0430.
    for (uint32_t c = 0; c < road.colours.size(); ++c) road.colours[c] = uint16_t((c * 0x0843u) & 0x7FFF);
    std::vector<uint8_t> road_art = road_payload(road);
    // Tile, column and row are summed into 1 to 63, so no pixel is 0. At 139 it is tile 2, column
    // 3, row 1: 1 + 6 = 7.
    for (uint32_t at = 0; at < road.tile_bytes; ++at) road_art[24 + at] = uint8_t(1 + (at / 64 + at % 8 + at / 8 % 8) % 63);
    for (raw_pack_entry& e : entries)
        if (e.kind == ORVANE_KIND_ROAD) e.payload = road_art;
    if (!bound_characters.empty()) {
        const auto add = [&](uint32_t kind, uint32_t id, std::vector<uint8_t> payload) {
            raw_pack_entry e;
            e.kind = kind;
            e.content_id = id;
            e.payload = std::move(payload);
            entries.push_back(std::move(e));
        };
        add(ORVANE_KIND_MATERIAL_3D, kMaterial, mtl1_payload(MODEL_KIT_COLOUR, 0, {}));
        add(ORVANE_KIND_MESH_3D, kMesh, msh1_unit_cube(kMaterial));
        std::vector<model_binding_row> rows;
        for (uint32_t character : bound_characters)
            for (uint32_t pose = 0; pose < 32; ++pose) {
                model_binding_row row{ORVANE_MODEL_BINDING_DRIVER, character, 0, pose, kMesh};
                // 16.0 in Q16.16, which widens the 1-unit cube to 16.
                row.scale[0] = row.scale[1] = row.scale[2] = 16 << 16;
                rows.push_back(row);
            }
        add(ORVANE_KIND_MODEL_BINDINGS, 1, bnd1_payload(rows));
        // The new entries stand at the end; this moves them into order by kind, then id.
        std::stable_sort(entries.begin(), entries.end(), [](const raw_pack_entry& a, const raw_pack_entry& b) {
            return a.kind != b.kind ? a.kind < b.kind : a.content_id < b.content_id;
        });
    }
    auto file = std::make_unique<fixture_pack_file>();
    file->bytes = raw_pack_write(entries);
    file->read_status = 0;
    // The result is stored, not checked, so callers must look at status before using the view.
    file->status = orvane_asset_pack_open(file->bytes.data(), file->bytes.size(), &file->view);
    return file;
}
