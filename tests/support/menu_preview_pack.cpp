/*
 * Builds model packs in memory around one small rigged cube. The seated driver's parts are added
 * first, and the binding rows then point drivers 3, 5 and 6 at the same model, so these differ in
 * their karts and not in what is drawn for them.
 */
#include "support/menu_preview_pack.h"

#include "course3d_format/driver_kart_3d.h"
#include "pack/asset_pack_kind.h"
#include "support/driver_kart_rows.h"
#include "support/effect_payloads.h"

void menu_preview_add_seated_driver(model_pack& p, uint32_t driver, uint32_t kart) {
    constexpr int32_t U = 0x10000;
    p.add(ORVANE_KIND_MATERIAL_3D, 1, mtl1_payload(0xFFE04020u, 0, {}));
    p.add(ORVANE_KIND_MATERIAL_3D, 2, mtl1_payload(0xFF2040E0u, 0, {}));
    p.add(ORVANE_KIND_MESH_3D, 10, msh1_unit_cube(1));
    p.add(ORVANE_KIND_MESH_3D, 20, msh1_unit_cube(2));
    model_rig_spec rig;
    rig.node_count = 1;
    rig.vertex_nodes.assign(8, 0);
    // Each pose is a 3 x 4 matrix in 16.16 fixed point, by rows, with the translation last in each
    // row. These four move x by 0, 0.25, 0.5 and 0.75; the next two raise z by 0.5 and 1.
    for (int32_t k = 0; k < 4; ++k) rig.poses.push_back({U, 0, 0, k * U / 4, 0, U, 0, 0, 0, 0, U, 0});
    for (int32_t k = 0; k < 2; ++k) rig.poses.push_back({U, 0, 0, 0, 0, U, 0, 0, 0, 0, U, (k + 1) * U / 2});
    // A clip gives its pose count, then its first pose, so "WIN " starts at 4, right after the
    // four of "DRIV"; adding poses means moving these.
    rig.clips = {{model_clip_id("DRIV"), 4, 0, 1}, {model_clip_id("WIN "), 2, 4, 0}};
    p.add(ORVANE_KIND_RIG, 10, rig1_payload(rig));
    const int32_t placement[3] = {0, 0, 0};
    p.add(ORVANE_KART_3D_KIND, kart, krt3_payload(driver, 2, 20, placement, {{driver, {0, 0, U / 2}}}));
}

model_pack menu_preview_pack() {
    model_pack p;
    menu_preview_add_seated_driver(p, 3, 7);
    p.add(ORVANE_KIND_MATERIAL_3D, 3, mtl1_payload(0xFFFFFFFFu, 0, effect_direct_image_filled(100, 50, 0xFF00FF00u)));
    model_binding_row driver{1, 3, 0, 0, 10};
    model_binding_row lone{1, 5, 0, 0, 10};
    model_binding_row seatless{1, 6, 0, 0, 10};
    p.add(ORVANE_KIND_MODEL_BINDINGS, 1, bnd1_payload({driver, lone, seatless}));
    for (uint32_t id : {3u, 4u, 5u, 6u}) p.add(ORVANE_DRIVER_3D_KIND, id, drv3());
    std::vector<uint8_t> portrait = drv3();
    portrait[28] = 3;  // portrait material 3
    p.add(ORVANE_DRIVER_3D_KIND, 9, portrait);
    const int32_t placement[3] = {0, 0, 0};
    p.add(ORVANE_KART_3D_KIND, 8, krt3_payload(6, 2, 20, placement, {}));
    return p;
}
