// Arbitrary bytes as MSH1, MTL1, BND1 and RIG1 payloads: every reader either opens them within
// their limits or refuses, and the binding overlay merge never exceeds 256 rows. The readers
// print a line per refusal: run with -close_fd_mask=2 for a quiet log.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/asset_pack.h"
#include "pack/asset_pack_kind.h"
#include "pack/model_assets.h"
#include "support/le_bytes.h"

namespace {

volatile uint32_t g_sink;

// Random bytes rarely meet the exact-size rules: with the selector's top bit the size-bound
// count is repaired for the kind at hand before reading.
void repair(std::vector<uint8_t>& p, uint32_t kind, uint8_t selector) {
    if (!(selector & 0x80) || p.size() < 16) return;
    if (kind == ORVANE_KIND_MODEL_BINDINGS && (p.size() - 8) % 44 == 0) le_put32(p, 4, static_cast<uint32_t>((p.size() - 8) / 44));
    if (kind == ORVANE_KIND_MATERIAL_3D) le_put32(p, 12, static_cast<uint32_t>(p.size() - 16));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t selector = data[0];
    // Split the rest into four exact-size payloads: material, mesh, registry, rig.
    std::vector<uint8_t> parts[4];
    const size_t body = size - 1;
    const size_t cut1 = body / 4, cut2 = body / 2, cut3 = body * 3 / 4;
    const size_t cuts[5] = {0, cut1, cut2, cut3, body};
    const uint32_t kinds[4] = {ORVANE_KIND_MATERIAL_3D, ORVANE_KIND_MESH_3D, ORVANE_KIND_MODEL_BINDINGS, ORVANE_KIND_RIG};
    orvane_asset_pack_section sections[4]{};
    for (int i = 0; i < 4; ++i) {
        parts[i].assign(data + 1 + cuts[i], data + 1 + cuts[i + 1]);
        repair(parts[i], kinds[i], selector);
        sections[i].kind = kinds[i];
        sections[i].content_id = 1;
        sections[i].version = (i == 2 && (selector & 1)) ? 2 : 1;
        sections[i].flags = 3;
        sections[i].data = parts[i].empty() ? nullptr : parts[i].data();
        sections[i].size = parts[i].size();
    }
    orvane_asset_pack pack{};
    pack.sections = sections;
    pack.section_count = 4;

    uint32_t acc = 0;
    orvane_model_mesh mesh{};
    if (orvane_model_mesh_open(&pack, 1, &mesh)) {
        if (mesh.vertex_count > 2048 || mesh.triangle_count > 4096 || mesh.slot_count > 16) __builtin_trap();
        int32_t pos[3], uv[2];
        uint16_t idx[3], slot;
        for (uint32_t v = 0; v < mesh.vertex_count; ++v) acc += orvane_model_vertex(&mesh, v, pos, uv) ? pos[0] : 0;
        for (uint32_t t = 0; t < mesh.triangle_count; ++t) {
            if (!orvane_model_triangle(&mesh, t, idx, &slot) || idx[0] >= mesh.vertex_count || slot >= mesh.slot_count)
                __builtin_trap();
        }
        orvane_model_rig rig{};
        if (orvane_model_rig_open(&pack, 1, &mesh, &rig)) {
            int32_t m[12];
            for (uint32_t c = 0; c < rig.clip_count; ++c)
                for (uint32_t n = 0; n < rig.node_count; ++n) {
                    orvane_model_rig_pose(&rig, c, 0xFFFFFFFFu, n, m);
                    acc += static_cast<uint32_t>(m[0]);
                }
        }
    }
    orvane_model_catalog catalog{};
    if (!orvane_model_catalog_open(&catalog, &pack) || catalog.count > 256) __builtin_trap();
    orvane_model_catalog_close(&catalog);

    orvane_model_bindings_overlay overlay{};
    char message[128];
    const orvane_asset_pack_section* below = (selector & 2) ? &sections[2] : nullptr;
    orvane_asset_pack_section over = sections[2];
    over.version = 2;
    if (orvane_model_bindings_overlay_prepare(below, &over, &overlay, message, sizeof message)) {
        if (overlay.size != 8 + 44ull * (overlay.blob[4] | overlay.blob[5] << 8) || overlay.size > 8 + 44 * 256)
            __builtin_trap();
    }
    orvane_model_bindings_overlay_close(&overlay);
    g_sink = acc;
    return 0;
}
