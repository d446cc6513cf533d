// Render resources: the fixture ring and edited variants of it turned into render meshes (runs,
// material properties, presence, refusals that keep the old content), and bound models (material
// flags, smoothed normals, rig swaps, skinning, placement).
#include "render3d/render_resources.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "course3d_format/course_3d.h"
#include "pack/asset_pack_kind.h"
#include "render3d/render_pose.h"
#include "support/course3d_fixture.h"
#include "support/course3d_tables.h"
#include "support/model_payloads.h"

namespace {

constexpr uint32_t k_bool = ORVANE_COURSE_3D_PROPERTY_BOOLEAN;
constexpr uint32_t k_int = ORVANE_COURSE_3D_PROPERTY_INTEGER;

// Keeps the pack and the course opened on it in one heap object. Render resources record the
// address of pack.view, so that address has to stay put while the owning pointer is handed from
// ring() to the test. The counts describe the course after any edit.
struct ring_course {
    c3d_pack pack;
    orvane_course_3d course{};
    uint32_t tris = 0, verts = 0, mats = 0;
    uint32_t meta_ambient = 0;
};

// Takes the fixture's entries, applies the optional edit, stores the course back into the entries
// and builds a pack from them. The order matters: the counts are read after the edit, so added
// rows are included, and the store must come before the build or the pack would hold the unedited
// course. The open is checked with EXPECT because ASSERT needs a function returning void; a
// failure is reported and the object is still returned.
std::unique_ptr<ring_course> ring(const std::function<void(c3d_course&)>& edit = {}) {
    auto r = std::make_unique<ring_course>();
    std::vector<raw_pack_entry> entries = course3d_fixture_entries();
    c3d_course c = c3d_course_of(entries, COURSE3D_FIXTURE_ID);
    // An empty std::function tests false, and calling one would throw, so the default argument has
    // to be skipped here.
    if (edit) edit(c);
    r->tris = c.rows("TRIS");
    r->verts = c.rows("VERT");
    r->mats = c.rows("MATS");
    r->meta_ambient = c.word("META", 0, 16);
    c3d_store(entries, c);
    c3d_pack_build(entries, r->pack);
    EXPECT_EQ(orvane_course_3d_open(&r->pack.view, COURSE3D_FIXTURE_ID, &r->course, nullptr, 0), 1);
    return r;
}

// Rotates RGBA right by one byte to give ARGB: 0x10203040 becomes 0x00102030 | 0x40000000 =
// 0x40102030.
uint32_t argb(uint32_t rgba) { return (rgba >> 8) | (rgba << 24); }

// Starts from zeroed resources and closes them on every way out of a test, including the early
// return of a failed ASSERT. The tests declare it after the course or model pack, so it is
// destroyed first, while the pack it points to still exists.
struct opened {
    orvane_render_resources r{};
    ~opened() { orvane_render_resources_close(&r); }
};

TEST(RenderResourcesCourse, RingOpensVertexPerRowAndRunsInTriangleOrder) {
    auto c = ring();
    opened o;
    // The text starts non-empty so that the check for "" proves a successful open clears it.
    char text[160] = "x";
    ASSERT_EQ(orvane_render_resources_open_course(&o.r, &c->course, text, sizeof text), 1) << text;
    EXPECT_STREQ(text, "");
    const orvane_render_mesh& m = o.r.mesh;
    EXPECT_EQ(m.vertex_count, c->verts);
    EXPECT_EQ(m.index_count, 3 * c->tris);
    EXPECT_EQ(m.material_count, c->mats);
    EXPECT_EQ(o.r.course_id, COURSE3D_FIXTURE_ID);
    EXPECT_EQ(o.r.pack, &c->pack.view);
    EXPECT_NE(o.r.storage, nullptr);
    // Running start of the expected next run. Each run must begin where the previous one ended and
    // the total must reach index_count, so the runs cover the index array without gaps or
    // overlaps.
    uint32_t next = 0;
    for (uint32_t i = 0; i < m.run_count; ++i) {
        EXPECT_EQ(m.runs[i].first_index, next);
        // Neighbouring runs must differ in material, which means a stretch of triangles with one
        // material is never split in two.
        if (i > 0) { EXPECT_NE(m.runs[i].material, m.runs[i - 1].material); }
        // Index k of the run belongs to triangle (next + k) / 3 of the course, so stepping by 3
        // visits each triangle once and shows that the course's triangle order is kept.
        for (uint32_t k = 0; k < m.runs[i].index_count; k += 3) {
            orvane_course_3d_triangle_info t{};
            ASSERT_EQ(orvane_course_3d_triangle(&c->course, (next + k) / 3, &t), 1);
            EXPECT_EQ(t.material, m.runs[i].material);
            EXPECT_EQ(m.indices[next + k], t.vertex[0]);
        }
        next += m.runs[i].index_count;
    }
    EXPECT_EQ(next, m.index_count);
    orvane_course_3d_vertex_info v{};
    ASSERT_EQ(orvane_course_3d_vertex(&c->course, 1, &v), 1);
    // Positions are Q16.16 and normals Q2.30 in the course, hence the divisors 2^16 and 2^30. Both
    // quotients are exact in a double.
    EXPECT_DOUBLE_EQ(m.vertices[1].position[0], v.position[0] / 65536.0);
    EXPECT_DOUBLE_EQ(m.vertices[1].normal[2], v.normal[2] / 1073741824.0);
}

TEST(RenderResourcesCourse, AlternatingMaterialsGiveOneRunPerTriangle) {
    auto c = ring([](c3d_course& c) {
        // Word 4 of the new row is its base colour in RGBA: 0x112233FF is expected back as ARGB
        // 0xFF112233.
        const uint32_t second = c.add_row("MATS", {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x112233FFu});
        // Word 3 of a TRIS row is its material. Even triangles take material 0 and odd ones the
        // new row, so no two neighbours can share a run and the run count equals the triangle
        // count.
        for (uint32_t t = 0; t < c.rows("TRIS"); ++t) c.set_word("TRIS", t, 3, t % 2 == 0 ? 0 : second);
    });
    opened o;
    char text[160];
    ASSERT_EQ(orvane_render_resources_open_course(&o.r, &c->course, text, sizeof text), 1) << text;
    EXPECT_EQ(o.r.mesh.run_count, c->tris);
    EXPECT_EQ(o.r.mesh.materials[c->mats - 1].base_argb, 0xFF112233u);
}

TEST(RenderResourcesCourse, MaterialProperties) {
    // flags_set lists bits that must be on and flags_clear bits that must be off; a bit in neither
    // goes unchecked. The ambient field counts only when default_ambient is false, otherwise the
    // course's META colour is expected.
    struct row {
        const char* name;
        std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>> props;  // key, (type, value)
        uint32_t flags_set;
        uint32_t flags_clear;
        bool default_ambient;
        uint32_t ambient;
    };
    // Read together, the rows give the bits: 0x100 sky, 0x200 lit, 0x400 fog, 0x800 sky-world.
    // Sky-world needs sky beside it, and sky suppresses fog. A lit or ambient property of the
    // wrong type is ignored and the open still succeeds.
    const row rows[] = {
        {"sky and sky-world", {{"tova:sky", {k_bool, 1}}, {"tova:sky-world", {k_bool, 1}}}, 0x900, 0, true, 0},
        {"fog on a sky does nothing", {{"tova:sky", {k_bool, 1}}, {"tova:fog", {k_bool, 1}}}, 0x100, 0x400, true, 0},
        {"sky-world alone does nothing", {{"tova:sky-world", {k_bool, 1}}}, 0, 0x900, true, 0},
        {"sky false", {{"tova:sky", {k_bool, 0}}}, 0, 0x100, true, 0},
        {"lit and fog", {{"tova:lit", {k_bool, 1}}, {"tova:fog", {k_bool, 1}}}, 0x600, 0, true, 0},
        {"lit as an int does nothing", {{"tova:lit", {k_int, 1}}}, 0, 0x200, true, 0},
        {"ambient as int", {{"tova:ambient", {k_int, 0x10203040u}}}, 0, 0, false, 0x40102030u},
        {"ambient as a string keeps the default", {{"tova:ambient", {ORVANE_COURSE_3D_PROPERTY_STRING, 0}}}, 0, 0, true, 0},
        {"filter 2", {{"tova:texture-filter", {k_int, 2}}}, 0, 0, true, 0},
    };
    for (const row& r : rows) {
        auto c = ring([&](c3d_course& c) {
            for (const auto& [key, tv] : r.props) {
                uint32_t value = tv.second;
                // A string property's value has to come from the string table of the course being
                // edited, so the table row holds 0 and the real value is made here. The text looks
                // like a number on purpose: it is the property's type that leaves the default
                // ambient in place.
                if (tv.first == ORVANE_COURSE_3D_PROPERTY_STRING) value = c.add_string("0x10203040");
                c.add_row_property("MATS", 0, 10, key, tv.first, value);
            }
        });
        opened o;
        char text[160];
        ASSERT_EQ(orvane_render_resources_open_course(&o.r, &c->course, text, sizeof text), 1) << r.name << text;
        const orvane_render_material& m = o.r.mesh.materials[0];
        EXPECT_EQ(m.flags & r.flags_set, r.flags_set) << r.name;
        EXPECT_EQ(m.flags & r.flags_clear, 0u) << r.name;
        EXPECT_EQ(m.ambient_argb, r.default_ambient ? argb(c->meta_ambient) : r.ambient) << r.name;
        // The row type has no field for the filter, so this one case is picked out by name.
        if (std::string(r.name) == "filter 2") { EXPECT_EQ(m.filter, 2u); }
    }
}

// A refused open must leave the resources as they were. One set of resources goes through all the
// cases, so each refusal also has to leave them fit for the next.
TEST(RenderResourcesCourse, RefusalsNameTheRowAndKeepTheOldContent) {
    auto good = ring();
    opened o;
    char text[160];
    ASSERT_EQ(orvane_render_resources_open_course(&o.r, &good->course, text, sizeof text), 1);
    // This copies the mesh struct, not the arrays behind it. The later comparison of indices is
    // therefore one of addresses, showing that the old array was not replaced.
    const orvane_render_mesh before = o.r.mesh;
    const void* storage = o.r.storage;

    struct refusal {
        const char* name;
        std::function<void(c3d_course&)> edit;
        uint32_t mask;
        std::string message;
    };
    // The first case uses the last material so that its message must carry a row number found
    // while reading; the second case expects row 0.
    const uint32_t last = good->mats - 1;
    // Unlike lit or ambient, a texture filter of the wrong type is refused, as is the value 3. In
    // the last case every material has present-in 2 and the mask is 1: 2 & 1 is 0, no triangle is
    // left, and an empty mesh is refused.
    const refusal cases[] = {
        {"filter 3", [&](c3d_course& c) { c.add_row_property("MATS", last, 10, "tova:texture-filter", k_int, 3); },
         0xFFFFFFFFu, "3D render course=300 row=" + std::to_string(last) + ": invalid tova:texture-filter"},
        {"filter as a bool",
         [](c3d_course& c) { c.add_row_property("MATS", 0, 10, "tova:texture-filter", k_bool, 1); }, 0xFFFFFFFFu,
         "3D render course=300 row=0: invalid tova:texture-filter"},
        {"present-in excluding every material",
         [](c3d_course& c) {
             for (uint32_t m = 0; m < c.rows("MATS"); ++m) c.add_row_property("MATS", m, 10, "tova:present-in", k_int, 2);
         },
         1, "3D render scene: invalid mesh arrays/counts"},
    };
    for (const refusal& r : cases) {
        auto c = ring(r.edit);
        EXPECT_EQ(orvane_render_resources_open_course_present(&o.r, &c->course, r.mask, text, sizeof text), 0) << r.name;
        EXPECT_EQ(text, r.message) << r.name;
        EXPECT_EQ(o.r.storage, storage) << r.name;
        EXPECT_EQ(o.r.mesh.indices, before.indices) << r.name;
        EXPECT_EQ(o.r.mesh.index_count, before.index_count) << r.name;
    }
    // The same presence with a mask that shares the bit keeps every triangle.
    auto shared = ring(cases[2].edit);
    opened s;
    // Mask 3 against present-in 2 gives 3 & 2 = 2, so one common bit is enough even though the
    // mask has another bit too.
    ASSERT_EQ(orvane_render_resources_open_course_present(&s.r, &shared->course, 3, text, sizeof text), 1) << text;
    EXPECT_EQ(s.r.mesh.index_count, 3 * shared->tris);
    EXPECT_EQ(orvane_render_resources_open_course(nullptr, &good->course, text, sizeof text), 0);
    EXPECT_STREQ(text, "3D render scene: missing course/resources");
}

// Opens the mesh from the pack into a catalog entry with scale 1.0 (0x10000) on each axis. Target
// 9 and the mesh id are what the refusal messages print. The entry is returned by value, so a test
// can spoil its copy without changing the pack.
orvane_model_catalog_entry model_entry(const model_pack& p, uint32_t mesh_id) {
    orvane_model_catalog_entry e{};
    e.kind = 1;
    e.target = 9;
    e.mesh_id = mesh_id;
    e.scale_x = e.scale_y = e.scale_z = 0x10000;
    EXPECT_EQ(orvane_model_mesh_open(&p.pack, mesh_id, &e.mesh), 1);
    return e;
}

// 1.0 in Q16.16, the format of the model positions, scales and node matrices below.
constexpr int32_t U = 0x10000;

// Two triangles meeting along an edge whose vertices are split for a texture seam.
std::vector<uint8_t> seam_mesh(std::vector<uint32_t> materials, uint16_t second_slot = 0) {
    const std::vector<model_vertex> v = {
        {0, 0, 0, 0, 0}, {U, 0, 0, U, 0}, {0, U, 0, 0, U},  // triangle in z = 0
        {U, 0, 0, 0, 0},
        {0, U, 0, U, U},
        {U, U, U, U, U},  // seam copies, then a raised corner
    };
    // The fourth number of a triangle is a slot in the materials list, not a material id. The
    // winding 3, 5, 4 gives the second triangle a normal along (-1, -1, 1), which leans the same
    // way as the first one's (0, 0, 1), so their sum along the seam cannot cancel out.
    return msh1_payload(materials, v, {{0, 1, 2, 0}, {3, 5, 4, second_slot}});
}

TEST(RenderResourcesModel, MaterialFlagsAndSmoothedNormals) {
    model_pack p;
    // Model colours are already ARGB and come back unchanged, unlike the RGBA of a course. Flags
    // are translated on the way: 0x24 stays and gains lit, while 0x09 on the next material comes
    // back as 0x14 with repeat-u and fog.
    p.add(ORVANE_KIND_MATERIAL_3D, 1, mtl1_payload(0x80FF0000u, 0x20 | 0x04, {}));
    p.add(ORVANE_KIND_MATERIAL_3D, 2, mtl1_payload(0xFF00FF00u, 0x01 | 0x08, {}));
    p.add(ORVANE_KIND_MESH_3D, 7, seam_mesh({1, 2}, 1));
    const orvane_model_catalog_entry e = model_entry(p, 7);
    opened o;
    char text[160] = "x";
    ASSERT_EQ(orvane_render_resources_open_model(&o.r, &e, &p.pack, text, sizeof text), 1) << text;
    EXPECT_STREQ(text, "");
    const orvane_render_mesh& m = o.r.mesh;
    // Course id 0 tells model content from an opened course.
    EXPECT_EQ(o.r.course_id, 0u);
    EXPECT_EQ(m.materials[0].flags, 0x24u | ORVANE_RENDER_LIT);
    EXPECT_EQ(m.materials[0].cutoff_q16, 1u);
    EXPECT_EQ(m.materials[0].base_argb, 0x80FF0000u);
    EXPECT_EQ(m.materials[0].ambient_argb, 0xFF393939u);
    EXPECT_EQ(m.materials[0].emissive_argb, 0xFF424242u);
    EXPECT_EQ(m.materials[1].flags, 0x14u | ORVANE_RENDER_REPEAT_U | ORVANE_RENDER_FOG);
    EXPECT_EQ(m.materials[1].cutoff_q16, 0x8000u);
    EXPECT_EQ(m.run_count, 2u);
    EXPECT_EQ(m.vertex_colours, nullptr);
    // Vertices 1 and 3 share a position with other UVs: one normal for both.
    for (int k = 0; k < 3; ++k) {
        EXPECT_DOUBLE_EQ(m.vertices[1].normal[k], m.vertices[3].normal[k]);
        EXPECT_DOUBLE_EQ(m.vertices[2].normal[k], m.vertices[4].normal[k]);
    }
    EXPECT_DOUBLE_EQ(m.vertices[0].normal[2], 1.0);  // only the flat triangle touches vertex 0
    EXPECT_NEAR(std::hypot(m.vertices[1].normal[0], m.vertices[1].normal[1], m.vertices[1].normal[2]), 1.0, 1e-12);
    // Below 1 proves that the slanted triangle contributed. Smoothing by vertex index alone would
    // leave vertex 1 with the flat triangle's (0, 0, 1), because the second triangle uses its
    // copy, vertex 3.
    EXPECT_LT(m.vertices[1].normal[2], 1.0);
}

TEST(RenderResourcesModel, Refusals) {
    model_pack p;
    p.add(ORVANE_KIND_MATERIAL_3D, 1, mtl1_payload(0xFFFFFFFFu, 0, {}));
    p.add(ORVANE_KIND_MESH_3D, 7, seam_mesh({1}, 0));
    // Mesh 8 puts its second triangle in slot 1, so cutting slot_count to 1 in the last case
    // leaves that triangle pointing past the end.
    p.add(ORVANE_KIND_MESH_3D, 8, seam_mesh({1, 1}, 1));
    opened o;
    char text[160];
    orvane_model_catalog_entry e = model_entry(p, 7);
    ASSERT_EQ(orvane_render_resources_open_model(&o.r, &e, &p.pack, text, sizeof text), 1);
    const void* storage = o.r.storage;
    struct refusal {
        const char* name;
        std::function<void(orvane_model_catalog_entry&)> edit;
        uint32_t mesh;
        const char* message;
    };
    // The row in a message is the index of whatever failed: 2 for the z scale, 1 for the second
    // triangle. The edits act on the opened entry, so the payloads in the pack stay valid.
    const refusal cases[] = {
        {"zero z scale", [](orvane_model_catalog_entry& e) { e.scale_z = 0; }, 7,
         "3D render model=7 target=9 row=2: zero binding scale"},
        {"flag 0x10", [](orvane_model_catalog_entry& e) { e.mesh.materials[0].flags = 0x10; }, 7,
         "3D render model=7 target=9 row=0: invalid material/texture"},
        {"no triangles", [](orvane_model_catalog_entry& e) { e.mesh.triangle_count = 0; }, 7,
         "3D render model=7 target=9 row=0: invalid model counts/storage"},
        {"slot beyond the materials", [](orvane_model_catalog_entry& e) { e.mesh.slot_count = 1; }, 8, "3D render model=8 target=9 row=1: triangle/material decode failed"},
    };
    for (const refusal& r : cases) {
        // A new entry for each case keeps one case's edit from reaching the next.
        orvane_model_catalog_entry bad = model_entry(p, r.mesh);
        if (r.edit) r.edit(bad);
        EXPECT_EQ(orvane_render_resources_open_model(&o.r, &bad, &p.pack, text, sizeof text), 0) << r.name;
        EXPECT_STREQ(text, r.message) << r.name;
        EXPECT_EQ(o.r.storage, storage) << r.name;
    }
}

// A 3x4 matrix stored row by row, with no rotation; element 3 is the x translation.
std::array<int32_t, 12> moved(int32_t dx) { return {U, 0, 0, dx, 0, U, 0, 0, 0, 0, U, 0}; }

TEST(RenderResourcesModel, RigSwapsAndSkinning) {
    model_pack p;
    p.add(ORVANE_KIND_MATERIAL_3D, 1, mtl1_payload(0xFFFFFFFFu, 0, {}));
    p.add(ORVANE_KIND_MATERIAL_3D, 2, mtl1_payload(0xFF0000FFu, 0, {}));
    p.add(ORVANE_KIND_MESH_3D, 7, seam_mesh({1, 2}));
    model_rig_spec rig;
    rig.node_count = 1;
    rig.vertex_nodes = {0, 0, 0, 0, 0, 255};
    // Frame k moves node 0 by k metres along x; clip 0 holds, clip 1 loops.
    for (int32_t k = 0; k < 10; ++k) rig.poses.push_back(moved(k * U));
    rig.clips = {{model_clip_id("IDLE"), 10, 0, 0}, {model_clip_id("DRIV"), 10, 0, 1}};
    // Both swaps have period 40 and start at ticks 10 and 30. They merge into one animation on
    // material 0, whose keys are 0, 10 and 30: the key at 0 is added for the stretch before the
    // first swap.
    rig.swaps = {{0, 1, 40, 10}, {0, 1, 40, 30}};
    p.add(ORVANE_KIND_RIG, 7, rig1_payload(rig));
    const orvane_model_catalog_entry e = model_entry(p, 7);
    opened o;
    char text[160];
    ASSERT_EQ(orvane_render_resources_open_model(&o.r, &e, &p.pack, text, sizeof text), 1) << text;
    const orvane_render_texture_animation* a = o.r.mesh.materials[0].animation;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->pattern_period, 40u);
    ASSERT_EQ(a->pattern_count, 3u);
    EXPECT_EQ(a->pattern_keys[0], 0u);
    EXPECT_EQ(a->pattern_keys[1], 10u);
    EXPECT_EQ(a->pattern_keys[2], 30u);
    EXPECT_EQ(o.r.mesh.materials[1].animation, nullptr);

    orvane_model_rig r{};
    ASSERT_EQ(orvane_model_rig_open(&p.pack, 7, &e.mesh, &r), 1);
    // One output vertex for each of the mesh's six, since skinning writes the whole mesh.
    std::vector<orvane_render_vertex> out(6);
    struct sample {
        uint32_t clip;
        double time;
        double x;  // vertex 0's x
    };
    // Vertex 0 rests at x = 0, so its x is the node's translation. At time 25 the holding clip
    // stays on its last frame, 9, while the looping one wraps to 25 - 10 - 10 = 5. At 9.5 the loop
    // blends frame 9 with frame 0: (9 + 0) / 2 = 4.5. At 2.25 the blend of frames 2 and 3 gives
    // 2.25.
    for (const sample& s : {sample{0, 25.0, 9.0}, sample{1, 25.0, 5.0}, sample{1, 9.5, 4.5}, sample{0, 2.25, 2.25}}) {
        ASSERT_EQ(orvane_render_model_skin_sample(&o.r, &r, s.clip, out.data(), s.time), 1);
        EXPECT_DOUBLE_EQ(out[0].position[0], s.x) << s.clip << " " << s.time;
        // Node byte 255 stays in bind pose.
        EXPECT_DOUBLE_EQ(out[5].position[0], 1.0);
    }
    ASSERT_EQ(orvane_render_model_skin(&o.r, &r, 1, 3, out.data()), 1);
    // Vertex 1 rests at x = 1 and frame 3 adds 3.
    EXPECT_DOUBLE_EQ(out[1].position[0], 4.0);
    // A negative time is refused, not clamped to frame 0, and clip 2 is refused because the rig
    // has two clips.
    EXPECT_EQ(orvane_render_model_skin_sample(&o.r, &r, 0, out.data(), -1.0), 0);
    EXPECT_EQ(orvane_render_model_skin(&o.r, &r, 2, 0, out.data()), 0);
}

TEST(RenderResourcesModel, TransformFacesLocalMinusY) {
    model_pack p;
    p.add(ORVANE_KIND_MATERIAL_3D, 1, mtl1_payload(0xFFFFFFFFu, 0, {}));
    p.add(ORVANE_KIND_MESH_3D, 7, seam_mesh({1}));
    orvane_model_catalog_entry e = model_entry(p, 7);
    e.scale_z = 2 * U;
    e.origin_z = U;  // pivot one unit up
    const orvane_render_pose pose{{10, 20, 3}, {0, 1, 0}, {0, 0, 1}};
    double m[3][4];
    ASSERT_EQ(orvane_render_model_transform(m, &e, &pose, 0.5, 1.0), 1);
    // Local -y goes along the pose's forward (+y), local +x to its left (-x), local z up twice.
    const double want[3][4] = {{-1, 0, 0, 10}, {0, -1, 0, 20}, {0, 0, 2, 3 - 0.5 - 2}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_DOUBLE_EQ(m[i][j], want[i][j]) << i << j;
    const double axes[3] = {1, 1, 0};
    // A zero on one axis or as the overall scale is refused, since either would flatten the model.
    EXPECT_EQ(orvane_render_model_transform_scaled(m, &e, &pose, axes, 0, 1), 0);
    EXPECT_EQ(orvane_render_model_transform(m, &e, &pose, 0, 0), 0);

    const double id[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}};
    // The entry's scale and pivot are applied inside the given matrix: z scale 1 * 2 = 2 and z
    // offset 3 - 1 * 2 = 1. With no entry the matrix's offset of 3 passes through.
    ASSERT_EQ(orvane_render_model_local_transform(m, id, &e), 1);
    EXPECT_DOUBLE_EQ(m[2][2], 2.0);
    EXPECT_DOUBLE_EQ(m[2][3], 1.0);
    ASSERT_EQ(orvane_render_model_local_transform(m, id, nullptr), 1);
    EXPECT_DOUBLE_EQ(m[2][3], 3.0);
    const double far[3][4] = {{1, 0, 0, 5000}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    // A translation of 5000 is out of range and refused even without an entry.
    EXPECT_EQ(orvane_render_model_local_transform(m, far, nullptr), 0);
}

}  // namespace
