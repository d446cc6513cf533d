/*
 * Runs the model loaders on small packs built in memory: materials, meshes, the binding catalog,
 * binding overlays and rigs. The loaders build on one another: a mesh needs its materials, a
 * catalog row needs a mesh that opens, and a rig is checked against its mesh. Refused input comes
 * back as a 0 result or a dropped row, and for the catalog and rigs the stderr text is compared
 * word for word. Overlays work on bare sections instead of a pack and own a blob that must be
 * closed.
 */
#include "pack/model_assets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/asset_pack_kind.h"
#include "support/effect_payloads.h"
#include "support/model_payloads.h"

namespace {

// Material 5 and the unit cube as mesh 7.
model_pack cube_pack() {
    model_pack p;
    p.add(ORVANE_KIND_MATERIAL_3D, 5, mtl1_payload(0xFF00FF00u, 0, {}));
    p.add(ORVANE_KIND_MESH_3D, 7, msh1_unit_cube(5));
    return p;
}

// Returns what the open call printed and passes its return value back through result. Only one
// stderr capture can be active at a time, so each must end before the next begins.
std::string catalog_lines(orvane_model_catalog* catalog, const orvane_asset_pack* pack, int* result) {
    testing::internal::CaptureStderr();
    *result = orvane_model_catalog_open(catalog, pack);
    return testing::internal::GetCapturedStderr();
}

// Sections 1 and 3 mark the flag rule: 0x2F passes, while 0x40 is a bit outside it. Section 4 has
// a plain payload but is added with section flags 1, so its refusal comes from the section header
// and not from the bytes.
TEST(ModelMaterial, OpensColourFlagsAndImageWithinLimits) {
    model_pack p;
    p.add(ORVANE_KIND_MATERIAL_3D, 1, mtl1_payload(0x11223344u, 0x2F, effect_direct_image_filled(4, 2, 0xFF0000FFu)));
    p.add(ORVANE_KIND_MATERIAL_3D, 2, mtl1_payload(0, 0x10, effect_direct_image_filled(1025, 16, 0xFF0000FFu)));
    p.add(ORVANE_KIND_MATERIAL_3D, 3, mtl1_payload(0, 0x40, {}));
    p.add(ORVANE_KIND_MATERIAL_3D, 4, mtl1_payload(0, 0, {}), 1, 1);
    p.add(ORVANE_KIND_MATERIAL_3D, 6, mtl1_payload(0, 0, std::vector<uint8_t>(31, 0)));
    orvane_model_material m{};
    ASSERT_EQ(orvane_model_material_open(&p.pack, 1, &m), 1);
    EXPECT_EQ(m.colour, 0x11223344u);
    EXPECT_EQ(m.flags, 0x2Fu);
    EXPECT_EQ(m.image.width, 4);
    EXPECT_EQ(m.image.height, 2);
    EXPECT_EQ(orvane_model_material_open(&p.pack, 2, &m), 0) << "1025 pixels wide";
    EXPECT_EQ(orvane_model_material_open(&p.pack, 3, &m), 0) << "flag outside 0x2F";
    EXPECT_EQ(orvane_model_material_open(&p.pack, 4, &m), 0) << "section flags 1";
    EXPECT_EQ(orvane_model_material_open(&p.pack, 6, &m), 0) << "image under 32 bytes";
    EXPECT_EQ(orvane_model_material_open(&p.pack, 0, &m), 0);
    EXPECT_EQ(orvane_model_material_open(&p.pack, 9, &m), 0);
}

TEST(ModelMesh, OpensAndReadsVerticesAndTriangles) {
    model_pack p = cube_pack();
    orvane_model_mesh mesh{};
    ASSERT_EQ(orvane_model_mesh_open(&p.pack, 7, &mesh), 1);
    EXPECT_EQ(mesh.vertex_count, 8u);
    EXPECT_EQ(mesh.triangle_count, 12u);
    EXPECT_EQ(mesh.slot_count, 1u);
    EXPECT_EQ(mesh.materials[0].colour, 0xFF00FF00u);
    int32_t pos[3], uv[2];
    // Vertex 7 is the last of 8, and index 8 equals the count, so it is refused. In 16.16 fixed
    // point 0x8000 is one half and 0x10000 is one.
    ASSERT_EQ(orvane_model_vertex(&mesh, 7, pos, uv), 1);
    EXPECT_EQ(pos[0], 0x8000);
    EXPECT_EQ(pos[2], 0x8000);
    EXPECT_EQ(uv[0], 0x10000);
    EXPECT_EQ(orvane_model_vertex(&mesh, 8, pos, uv), 0);
    // slot starts at 9, a value the cube does not use, so a call that failed to write it could not
    // pass as slot 0.
    uint16_t idx[3], slot = 9;
    ASSERT_EQ(orvane_model_triangle(&mesh, 1, idx, &slot), 1);
    EXPECT_EQ(idx[0], 1);
    EXPECT_EQ(idx[1], 2);
    EXPECT_EQ(idx[2], 3);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(orvane_model_triangle(&mesh, 12, idx, &slot), 0);
}

TEST(ModelMesh, RefusesOutOfRangeMeshes) {
    // One vertex and one degenerate triangle make a mesh that opens, as the end of the test shows.
    // Each bad case departs from it in one way, so a refusal points to the named check.
    const model_vertex v0{0, 0, 0, 0, 0};
    const std::vector<model_triangle> one = {{0, 0, 0, 0}};
    struct bad {
        const char* what;
        std::vector<uint8_t> payload;
    };
    std::vector<bad> cases = {
        {"2049 vertices", msh1_payload({5}, std::vector<model_vertex>(2049, v0), one)},
        {"17 material slots", msh1_payload(std::vector<uint32_t>(17, 5), {v0}, one)},
        {"material id 0", msh1_payload({0}, {v0}, one)},
        {"missing material", msh1_payload({6}, {v0}, one)},
        {"index past the vertices", msh1_payload({5}, {v0}, {{0, 1, 0, 0}})},
        {"slot past the slots", msh1_payload({5}, {v0}, {{0, 0, 0, 1}})},
        {"no triangles", msh1_payload({5}, {v0}, {})},
    };
    std::vector<uint8_t> trailing = msh1_payload({5}, {v0}, one);
    trailing.push_back(0);
    cases.push_back({"size mismatch", trailing});
    for (const bad& c : cases) {
        model_pack p = cube_pack();
        p.add(ORVANE_KIND_MESH_3D, 8, c.payload);
        orvane_model_mesh mesh{};
        EXPECT_EQ(orvane_model_mesh_open(&p.pack, 8, &mesh), 0) << c.what;
    }
    model_pack p = cube_pack();
    p.add(ORVANE_KIND_MESH_3D, 8, msh1_payload({5}, {v0}, one));  // degenerate triangle is fine
    orvane_model_mesh mesh{};
    EXPECT_EQ(orvane_model_mesh_open(&p.pack, 8, &mesh), 1);
    EXPECT_EQ(orvane_model_mesh_open(&p.pack, 0, &mesh), 0);
}

TEST(ModelCatalog, DropsAmbiguousAndInvalidRowsWithOneLineEach) {
    model_pack p = cube_pack();
    // Fields run kind, target, bank, pose, mesh. scale[1] and origin[2] come back below as scale_y
    // and origin_z, so a mixed-up axis would show.
    model_binding_row scaled{2, 40, 3, 1, 7};
    scaled.scale[1] = 0x20000;
    scaled.origin[2] = -0x10000;
    // Nine rows go in and three come out. The key (1, 3, 0, 0) appears three times and all copies
    // are dropped with one line, even though they name the same mesh; no copy wins. Of the two
    // item rows, pose 4 is refused and pose 3 stays. Mesh 99 is not in the pack.
    p.add(ORVANE_KIND_MODEL_BINDINGS, 1,
          bnd1_payload({{1, 3, 0, 0, 7},
                        {1, 1, 0, 0, 7},
                        {1, 3, 0, 0, 7},
                        {1, 2, 2, 0, 7},
                        {3, 9, 1, 4, 7},
                        scaled,
                        {3, 9, 1, 3, 7},
                        {1, 3, 0, 0, 7},
                        {1, 4, 0, 0, 99}}));
    orvane_model_catalog catalog{};
    int result = 0;
    const std::string lines = catalog_lines(&catalog, &p.pack, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(lines,
              "Models: binding kind=1 target=3 bank=0 pose=0 mesh=7: ambiguous key; using billboard art\n"
              "Models: binding kind=1 target=2 bank=2 pose=0 mesh=7: invalid or missing asset; using billboard art\n"
              "Models: binding kind=3 target=9 bank=1 pose=4 mesh=7: invalid or missing asset; using billboard art\n"
              "Models: binding kind=1 target=4 bank=0 pose=0 mesh=99: invalid or missing asset; using billboard art\n");
    ASSERT_EQ(catalog.count, 3u);
    EXPECT_EQ(catalog.entries[0].target, 1u);
    EXPECT_EQ(catalog.entries[1].target, 40u);
    EXPECT_EQ(catalog.entries[2].kind, 3u);
    EXPECT_EQ(orvane_model_catalog_find(&catalog, 1, 3, 0, 0), nullptr);
    const orvane_model_catalog_entry* e = orvane_model_catalog_find(&catalog, 2, 40, 3, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->scale_y, 0x20000);
    EXPECT_EQ(e->origin_z, -0x10000);
    EXPECT_EQ(e->mesh.vertex_count, 8u);
    // The item lookup takes a target and a bank but no pose, and the entry it returns tells which
    // pose it has.
    const orvane_model_catalog_entry* item = orvane_model_catalog_find_item(&catalog, 9, 1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->pose, 3u);
    EXPECT_EQ(orvane_model_catalog_find_item(&catalog, 9, 2), nullptr);
    orvane_model_catalog_close(&catalog);
    EXPECT_EQ(catalog.entries, nullptr);
    EXPECT_EQ(catalog.count, 0u);
    orvane_model_catalog_close(nullptr);
}

TEST(ModelCatalog, EmptyOrInvalidRegistryGivesAnEmptyCatalog) {
    model_pack none = cube_pack();
    orvane_model_catalog catalog{};
    int result = 0;
    EXPECT_EQ(catalog_lines(&catalog, &none.pack, &result), "");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(catalog.count, 0u);

    std::vector<uint8_t> too_many = bnd1_payload({});
    // Byte 4 is the low byte of the row count. The payload now announces one 44-byte row but ends
    // after its 8-byte header.
    too_many[4] = 1;  // claims a row it lacks
    for (const auto& [payload, version] :
         std::vector<std::pair<std::vector<uint8_t>, uint32_t>>{{bnd1_payload({{1, 1, 0, 0, 7}}), 2}, {too_many, 1}}) {
        model_pack p = cube_pack();
        // Fill the catalog first, so the failed open below has an old entry to clear. A bad
        // registry still returns 1, as a missing one does; 0 is for a null catalog and for a null
        // or empty pack.
        p.add(ORVANE_KIND_MODEL_BINDINGS, 1, bnd1_payload({{1, 5, 0, 0, 7}}));
        ASSERT_EQ(catalog_lines(&catalog, &p.pack, &result), "");
        ASSERT_EQ(catalog.count, 1u);
        model_pack bad = cube_pack();
        bad.add(ORVANE_KIND_MODEL_BINDINGS, 1, payload, version);
        EXPECT_EQ(catalog_lines(&catalog, &bad.pack, &result), "Models: invalid BND1 registry; using billboard art\n");
        EXPECT_EQ(result, 1);
        EXPECT_EQ(catalog.count, 0u) << "the previous entries are replaced";
        EXPECT_EQ(catalog.entries, nullptr);
    }
    orvane_asset_pack empty{};
    EXPECT_EQ(orvane_model_catalog_open(&catalog, &empty), 0);
    EXPECT_EQ(orvane_model_catalog_open(&catalog, nullptr), 0);
    EXPECT_EQ(orvane_model_catalog_open(nullptr, &none.pack), 0);
}

// The section borrows payload's buffer. Keep the vector alive and at its size while the section is
// in use, and do not pass a temporary.
orvane_asset_pack_section bindings_section(const std::vector<uint8_t>& payload, uint32_t version) {
    orvane_asset_pack_section s{};
    s.kind = ORVANE_KIND_MODEL_BINDINGS;
    s.content_id = 1;
    s.version = version;
    s.flags = 0;
    s.data = payload.data();
    s.size = payload.size();
    return s;
}

std::vector<model_binding_row> driver_rows(uint32_t first, uint32_t count, uint32_t mesh) {
    std::vector<model_binding_row> rows;
    for (uint32_t i = 0; i < count; ++i) rows.push_back({1, first + i, 0, 0, mesh});
    return rows;
}

TEST(ModelBindingsOverlay, MergesReplacesAndSortsByKey) {
    // Only (1, 9, 0, 0) is in both lists, so 3 + 3 rows merge to 5 and that one takes mesh 2 from
    // the overlay. (1, 9, 0, 1) differs in pose and stays a row of its own. The overlay has
    // version 2, but the result has version 1 and can serve as a predecessor again.
    const std::vector<uint8_t> below = bnd1_payload({{3, 2, 0, 0, 1}, {1, 9, 0, 0, 1}, {1, 4, 0, 0, 1}});
    const std::vector<uint8_t> over = bnd1_payload({{1, 9, 0, 0, 2}, {2, 1, 0, 0, 2}, {1, 9, 0, 1, 2}});
    const orvane_asset_pack_section pred = bindings_section(below, 1), ov = bindings_section(over, 2);
    orvane_model_bindings_overlay out{};
    char message[128] = "";
    ASSERT_EQ(orvane_model_bindings_overlay_prepare(&pred, &ov, &out, message, sizeof message), 1) << message;
    EXPECT_EQ(out.section.kind, 98u);
    EXPECT_EQ(out.section.content_id, 1u);
    EXPECT_EQ(out.section.version, 1u);
    EXPECT_EQ(out.section.flags, 0u);
    EXPECT_EQ(out.section.data, out.blob);
    EXPECT_EQ(out.section.size, out.size);
    const std::vector<uint8_t> expected =
        bnd1_payload({{1, 4, 0, 0, 1}, {1, 9, 0, 0, 2}, {1, 9, 0, 1, 2}, {2, 1, 0, 0, 2}, {3, 2, 0, 0, 1}});
    EXPECT_EQ(std::vector<uint8_t>(out.blob, out.blob + out.size), expected);

    // A second overlay merged onto the first result replaces its blob.
    const std::vector<uint8_t> again = bnd1_payload({{1, 4, 0, 0, 3}});
    const orvane_asset_pack_section ov2 = bindings_section(again, 2);
    // merged.data still points at out.blob, the buffer this call replaces. The old blob must be
    // read to the end before it is freed, and merged must not be used after the call.
    const orvane_asset_pack_section merged = out.section;
    ASSERT_EQ(orvane_model_bindings_overlay_prepare(&merged, &ov2, &out, message, sizeof message), 1);
    EXPECT_EQ(out.size, 8u + 44u * 5u);
    // After the 8 header bytes comes row 0, whose kind, target, bank and pose take 16 bytes, so
    // this is the low byte of its little-endian mesh id.
    EXPECT_EQ(out.blob[8 + 16], 3);  // mesh of driver 4 now 3
    orvane_model_bindings_overlay_close(&out);
    EXPECT_EQ(out.blob, nullptr);
    EXPECT_EQ(out.size, 0u);
    orvane_model_bindings_overlay_close(nullptr);

    // Without a predecessor, or over an invalid one, the overlay stands alone.
    const std::vector<uint8_t> junk = {'X', 'N', 'D', '1', 0, 0, 0, 0};
    const orvane_asset_pack_section junk_section = bindings_section(junk, 1);
    for (const orvane_asset_pack_section* p : {static_cast<const orvane_asset_pack_section*>(nullptr), &junk_section}) {
        ASSERT_EQ(orvane_model_bindings_overlay_prepare(p, &ov, &out, message, sizeof message), 1);
        EXPECT_EQ(out.size, 8u + 44u * 3u);
    }
    orvane_model_bindings_overlay_close(&out);
}

TEST(ModelBindingsOverlay, RowLimitAndRefusalsLeaveTheOutputAlone) {
    // 100 rows below, 50 of them overridden by a 200-row overlay: 250 rows.
    const std::vector<uint8_t> below = bnd1_payload(driver_rows(1, 100, 1));
    // The limit counts merged rows, not the sum: 100 + 200 is already over 256, but targets 51 to
    // 100 overlap and leave 1 to 250.
    const std::vector<uint8_t> over = bnd1_payload(driver_rows(51, 200, 2));
    orvane_model_bindings_overlay out{};
    char message[128] = "";
    const orvane_asset_pack_section pred = bindings_section(below, 1), ov = bindings_section(over, 2);
    ASSERT_EQ(orvane_model_bindings_overlay_prepare(&pred, &ov, &out, message, sizeof message), 1);
    EXPECT_EQ(out.size, 8u + 44u * 250u);
    // A shallow copy for comparison only: out still owns the blob, so closing kept as well would
    // free it twice.
    const orvane_model_bindings_overlay kept = out;

    // 60 rows not overridden: 260 rows.
    const std::vector<uint8_t> over60 = bnd1_payload(driver_rows(61, 200, 2));
    const orvane_asset_pack_section ov60 = bindings_section(over60, 2);
    EXPECT_EQ(orvane_model_bindings_overlay_prepare(&pred, &ov60, &out, message, sizeof message), 0);
    EXPECT_STREQ(message, "Models: BND1 overlay: merged registry exceeds 256 raw rows");

    // Versions are tied to roles: the overlay must be 2 and the predecessor 1. The same bytes
    // marked 1 are refused here, and a predecessor marked 2 is refused below.
    const orvane_asset_pack_section v1 = bindings_section(over, 1);
    EXPECT_EQ(orvane_model_bindings_overlay_prepare(&pred, &v1, &out, message, sizeof message), 0);
    EXPECT_STREQ(message, "Models: BND1 overlay: invalid version-2 registry");
    orvane_asset_pack_section flagged = ov;
    flagged.flags = 1;
    EXPECT_EQ(orvane_model_bindings_overlay_prepare(&pred, &flagged, &out, message, sizeof message), 0);
    EXPECT_STREQ(message, "Models: BND1 overlay: invalid version-2 registry");
    const orvane_asset_pack_section pred2 = bindings_section(below, 2);
    EXPECT_EQ(orvane_model_bindings_overlay_prepare(&pred2, &ov, &out, message, sizeof message), 0);
    EXPECT_STREQ(message, "Models: BND1 overlay: unsupported predecessor version");
    EXPECT_EQ(out.blob, kept.blob);
    EXPECT_EQ(out.size, kept.size);
    orvane_model_bindings_overlay_close(&out);
}

std::array<int32_t, 12> pose_of(int32_t tag) {
    // Entry i of a pose is tag x 100 + i, so a value read back names both its pose and its place:
    // 311 is entry 11 of pose 3.
    std::array<int32_t, 12> p{};
    for (int i = 0; i < 12; ++i) p[i] = tag * 100 + i;
    return p;
}

// A two-node rig for the cube: clip "IDLE" of 2 frames, "DRIV" of 1 frame.
model_rig_spec cube_rig() {
    // Poses are stored frame by frame, one per node: IDLE takes 2 x 2 poses from 0 and DRIV 1 x 2
    // from 4, which uses all six. Vertex 4 has 255, which is accepted although only nodes 0 and 1
    // exist. Both swaps share period 10 and have rising starts, 2 and 5.
    model_rig_spec r;
    r.node_count = 2;
    r.vertex_nodes = {0, 1, 0, 1, 255, 1, 0, 1};
    r.clips = {{model_clip_id("IDLE"), 2, 0, 1}, {model_clip_id("DRIV"), 1, 4, 0}};
    for (int i = 0; i < 6; ++i) r.poses.push_back(pose_of(i));
    r.swaps = {{0, 0, 10, 2}, {0, 0, 10, 5}};
    return r;
}

// The rig points into the pack: the caller keeps it.
int open_rig(model_pack& p, const model_rig_spec& spec, orvane_model_rig* rig, std::string* lines) {
    p = cube_pack();
    p.add(ORVANE_KIND_RIG, 7, rig1_payload(spec));
    // The mesh is gone when this returns while the tests go on reading the rig, so the rig must
    // not depend on it. Opening it before the capture keeps its messages out of lines.
    orvane_model_mesh mesh{};
    EXPECT_EQ(orvane_model_mesh_open(&p.pack, 7, &mesh), 1);
    testing::internal::CaptureStderr();
    const int r = orvane_model_rig_open(&p.pack, 7, &mesh, rig);
    *lines = testing::internal::GetCapturedStderr();
    return r;
}

TEST(ModelRig, OpensClipsAndPosesClampingPastTheLastFrame) {
    model_pack p;
    orvane_model_rig rig{};
    std::string lines;
    ASSERT_EQ(open_rig(p, cube_rig(), &rig, &lines), 1) << lines;
    EXPECT_EQ(lines, "");
    EXPECT_EQ(rig.node_count, 2u);
    EXPECT_EQ(rig.swap_count, 2u);
    EXPECT_EQ(rig.vertex_nodes[4], 255);
    const int idle = orvane_model_rig_clip(&rig, model_clip_id("IDLE"));
    const int driv = orvane_model_rig_clip(&rig, model_clip_id("DRIV"));
    EXPECT_EQ(idle, 0);
    EXPECT_EQ(driv, 1);
    EXPECT_EQ(orvane_model_rig_clip(&rig, model_clip_id("LOSE")), -1);
    EXPECT_EQ(orvane_model_rig_clip(nullptr, model_clip_id("IDLE")), -1);
    int32_t m[12];
    orvane_model_rig_pose(&rig, 0, 1, 1, m);  // first 0 + 1 x 2 + 1
    EXPECT_EQ(m[0], 300);
    EXPECT_EQ(m[11], 311);
    // Frame 40 is held at frame 1, giving pose 0 + 1 x 2 + 0 = 2. The clip's loop flag is 1 and
    // still nothing wraps, so a caller that loops has to wrap the frame itself.
    orvane_model_rig_pose(&rig, 0, 40, 0, m);  // past the end: the last frame
    EXPECT_EQ(m[0], 200);
    orvane_model_rig_pose(&rig, 1, 7, 1, m);
    EXPECT_EQ(m[0], 500);
}

TEST(ModelRig, RefusalsNameTheirReason) {
    struct bad {
        std::string reason;
        model_rig_spec spec;
    };
    std::vector<bad> cases;
    auto add = [&](const char* reason, auto change) {
        model_rig_spec s = cube_rig();
        change(s);
        cases.push_back({reason, s});
    };
    add("counts do not fit the mesh or section", [](model_rig_spec& s) { s.vertex_nodes.push_back(0); });
    add("counts do not fit the mesh or section", [](model_rig_spec& s) { s.node_count = 65; });
    add("vertex node out of range", [](model_rig_spec& s) { s.vertex_nodes[3] = 2; });
    add("clip outside its poses", [](model_rig_spec& s) { s.clips[0].frame_count = 0; });
    add("clip outside its poses", [](model_rig_spec& s) { s.clips[0].loop = 2; });
    add("clip outside its poses", [](model_rig_spec& s) { s.clips[1].first_pose = 5; });
    add("swap outside the materials or period", [](model_rig_spec& s) { s.swaps[0].replacement = 1; });
    // A start must lie inside the period and 0 is refused too, so period 10 leaves 1 to 9.
    add("swap outside the materials or period", [](model_rig_spec& s) { s.swaps[0].start = 10; });
    add("swap outside the materials or period", [](model_rig_spec& s) { s.swaps[0].start = 0; });
    add("swaps of one slot need one period and rising starts", [](model_rig_spec& s) { s.swaps[1].start = 2; });
    add("swaps of one slot need one period and rising starts", [](model_rig_spec& s) { s.swaps[1].period = 12; });
    for (const bad& c : cases) {
        model_pack p;
        orvane_model_rig rig{};
        std::string lines;
        EXPECT_EQ(open_rig(p, c.spec, &rig, &lines), 0) << c.reason;
        EXPECT_EQ(lines, "Models: rig for mesh 7: " + c.reason + "; drawing it unposed\n");
    }

    // A bad header, and silent refusals for no rig or null arguments.
    model_pack p = cube_pack();
    std::vector<uint8_t> header = rig1_payload(cube_rig());
    header[0] = 'X';
    p.add(ORVANE_KIND_RIG, 7, header);
    orvane_model_mesh mesh{};
    ASSERT_EQ(orvane_model_mesh_open(&p.pack, 7, &mesh), 1);
    orvane_model_rig rig{};
    // One capture spans all five calls. The comparison at the end expects a single line, from the
    // bad header, which proves that the other four refuse in silence.
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_model_rig_open(&p.pack, 7, &mesh, &rig), 0);
    EXPECT_EQ(orvane_model_rig_open(&p.pack, 8, &mesh, &rig), 0);
    EXPECT_EQ(orvane_model_rig_open(&p.pack, 0, &mesh, &rig), 0);
    EXPECT_EQ(orvane_model_rig_open(nullptr, 7, &mesh, &rig), 0);
    EXPECT_EQ(orvane_model_rig_open(&p.pack, 7, nullptr, &rig), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Models: rig for mesh 7: bad header; drawing it unposed\n");
}

}  // namespace
