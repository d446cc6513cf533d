/*
 * Builds small model files in memory, imports them, and checks the meshes and node poses that come
 * out or the failure line for bad input. The usual path is that model_with describes a model and
 * run_model turns it into file bytes, opens them inside run_import and evaluates either the poses
 * or the triangle mesh. Results are copied into a run_result, so the checks run after the import
 * callback has returned. Render commands are written as raw bytes, and shapes as lists of GX
 * commands with their parameter words. Translations, scales and matrix cells use 4096 for 1.0.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "import_ferrow/kestin_model.h"
#include "support/import_harness.h"
#include "support/kestin_files.h"

namespace {

// run_import takes a source, but the models are read from bytes the callbacks capture, so a single
// byte will do.
std::vector<uint8_t> no_source{0};

using gx = std::vector<std::pair<uint8_t, std::vector<uint32_t>>>;

kestin_entry node(const char* name, std::vector<int32_t> translation, std::vector<int32_t> scale = {}) {
    // The flag bits mark what a node leaves out: 2 the rotation and 4 the scale. Without a scale
    // the flags are 6 and only the translation remains; with one they are 2.
    const uint32_t flags = 2 | (scale.empty() ? 4 : 0);
    return {name, kestin_node_bytes(flags, translation, {}, scale)};
}

// A model of three plain nodes, one material and the given shapes and commands.
kestin_model_spec model_with(std::vector<uint8_t> commands, std::vector<kestin_entry> shapes = {}) {
    kestin_model_spec m;
    m.name = "kart";
    // Each node moves along an axis of its own, so a composed translation shows which nodes went
    // into it.
    m.nodes = {node("root", {4096, 0, 0}), node("arm", {0, 8192, 0}), node("tip", {0, 0, 20480})};
    m.commands = std::move(commands);
    kestin_material_spec mat;
    mat.name = "body";
    // A vertex drawn without a colour command takes this value, which the vertex test relies on.
    mat.diffuse_ambient = 0x7C1F;
    m.materials = {mat};
    m.shapes = std::move(shapes);
    return m;
}

// Holds the outcome of one import. The pose flag decides whether poses or the two mesh vectors are
// filled; message is empty on success.
struct run_result {
    std::string message;
    std::vector<kestin_mesh_vertex> vertices;
    std::vector<kestin_mesh_triangle> triangles;
    std::vector<kestin_node_pose> poses;
};

run_result run_model(const kestin_model_spec& spec, bool pose = false) {
    run_result r;
    const std::vector<uint8_t> file = kestin_bmd_file({spec});
    run_import(
        no_source, [&](ri_context* ctx) {
            kestin_model_file f;
            kestin_bmd(&f, ctx, file.data(), file.size(), "kart.bmd");
            // A failed assertion returns from the callback only, so the caller still gets a
            // run_result, with its vectors empty.
            ASSERT_EQ(f.model_count, 1u);
            if (pose) {
                // This branch returns before a mesh is built, so pose tests can leave out shapes
                // and draw commands.
                ri_buffer* out = ri_buf(ctx);
                kestin_model_pose(ctx, &f.models[0], nullptr, 0, out);
                const auto* p = reinterpret_cast<const kestin_node_pose*>(out->data);
                // There is one record for each node of the model, in node order, whether or not
                // the commands reach it. Tests can therefore index poses by node number.
                r.poses.assign(p, p + f.models[0].node_count);
                return;
            }
            kestin_mesh mesh;
            kestin_model_mesh(&mesh, ctx, &f.models[0], 0);
            const auto* v = reinterpret_cast<const kestin_mesh_vertex*>(mesh.vertices->data);
            const auto* t = reinterpret_cast<const kestin_mesh_triangle*>(mesh.triangles->data);
            r.vertices.assign(v, v + mesh.vertex_count);
            r.triangles.assign(t, t + mesh.triangle_count);
        },
        &r.message);
    return r;
}

// Cells 0 to 8 hold the 3 x 3 part of the matrix and cells 9 to 11 the translation.
std::vector<int32_t> translation(const kestin_node_pose& p) { return {p.matrix[9], p.matrix[10], p.matrix[11]}; }

TEST(KestinModel, RenderCommandsStoreAndRestoreMatrices) {
    // Node 0 stored in slot 3; node 2 moves the current matrix; node 1 composes onto slot 3.
    const run_result restored = run_model(model_with({0x26, 0, 0, 0, 3, 0x06, 2, 0, 0, 0x46, 1, 0, 0, 3, 0x01}), true);
    // Node 2 leaves the current matrix at (4096, 0, 20480). Command 0x46 goes back to slot 3
    // before it applies node 1, which gives (4096, 8192, 0); without the restore, z would still be
    // 20480.
    ASSERT_EQ(restored.message, "");
    EXPECT_EQ(translation(restored.poses[0]), (std::vector<int32_t>{4096, 0, 0}));
    EXPECT_EQ(translation(restored.poses[2]), (std::vector<int32_t>{4096, 0, 20480}));
    EXPECT_EQ(translation(restored.poses[1]), (std::vector<int32_t>{4096, 8192, 0}));
    // 0x66: the store slot byte (4) comes before the restore slot byte (3).
    const run_result both = run_model(
        model_with({0x26, 0, 0, 0, 3, 0x06, 2, 0, 0, 0x66, 1, 0, 0, 4, 3, 0x03, 4, 0x06, 2, 0, 0, 0x01}), true);
    // Command 0x03 loads slot 4, which holds node 1's result, and node 2 is then applied a second
    // time. Its record shows the later visit: y is 8192, where the first visit had 0.
    ASSERT_EQ(both.message, "");
    EXPECT_EQ(translation(both.poses[1]), (std::vector<int32_t>{4096, 8192, 0}));
    EXPECT_EQ(translation(both.poses[2]), (std::vector<int32_t>{4096, 8192, 20480}));
    // A node never reached keeps a zero, unwritten record.
    const run_result partial = run_model(model_with({0x06, 1, 0, 0, 0x01}), true);
    EXPECT_EQ(partial.poses[1].written, 1);
    EXPECT_EQ(partial.poses[0].written, 0);
}

TEST(KestinModel, NodeScaleAndPivotRotation) {
    kestin_model_spec m = model_with({0x06, 0, 0, 0, 0x06, 1, 0, 0, 0x01});
    m.nodes = {node("wide", {0, 0, 0}, {8192, 4096, 4096}),
               // Pivot 4 (cell 4) with A = 1.0 and B = 0: the identity, composed onto the scale.
               {"turn", kestin_node_bytes(1 | 4 | 8 | 4 << 4, {}, {0, 4096, 0}, {})}};
    const run_result r = run_model(m, true);
    ASSERT_EQ(r.message, "");
    // A scale of 2.0 in x changes cell 0 only. Node 1 shows the same nine values because it builds
    // on node 0's matrix; by itself it would have 4096 along the whole diagonal.
    const std::vector<int32_t> doubled = {8192, 0, 0, 0, 4096, 0, 0, 0, 4096};
    EXPECT_EQ(std::vector<int32_t>(r.poses[0].matrix, r.poses[0].matrix + 9), doubled);
    EXPECT_EQ(std::vector<int32_t>(r.poses[1].matrix, r.poses[1].matrix + 9), doubled);
}

TEST(KestinModel, PrimitivesBecomeTriangles) {
    const auto vertices = [](int n) {
        gx out;
        // Command 0x25 takes x from the low half of its word, so vertex i lies at x = i. The
        // points fall on one line, which does not matter here because the test compares indices,
        // not positions.
        for (int i = 0; i < n; ++i) out.push_back({0x25, {static_cast<uint32_t>(i)}});
        return out;
    };
    struct primitive_case {
        const char* what;
        uint32_t type;
        int count;
        std::vector<std::vector<uint32_t>> triangles;
    };
    // Vertices that do not complete a primitive stay in the vertex array but form no triangle: 7
    // vertices give two triangles and leave vertex 6 over. In a triangle strip the second triangle
    // swaps its first two vertices, {2, 1, 3}, to keep the winding. A quad strip takes its
    // vertices in pairs, so 0 to 3 outline the quad 0, 1, 3, 2, which is split along the edge from
    // 0 to 3.
    const primitive_case cases[] = {
        {"triangles", 0, 7, {{0, 1, 2}, {3, 4, 5}}},
        {"quads", 1, 6, {{0, 1, 2}, {0, 2, 3}}},
        {"strip of 5", 2, 5, {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}}},
        {"quad strip of 4", 3, 4, {{0, 1, 3}, {0, 3, 2}}},
        {"quad strip of 5", 3, 5, {{0, 1, 3}, {0, 3, 2}}},
        {"quad strip of 6", 3, 6, {{0, 1, 3}, {0, 3, 2}, {2, 3, 5}, {2, 5, 4}}},
    };
    for (const primitive_case& c : cases) {
        SCOPED_TRACE(c.what);
        gx list = {{0x40, {c.type}}};
        const gx vs = vertices(c.count);
        list.insert(list.end(), vs.begin(), vs.end());
        // The commands bind material 0, draw shape 0 and end. The material has to be bound first,
        // as a draw without one fails.
        const run_result r = run_model(model_with({0x04, 0, 0x05, 0, 0x01}, {{"s", kestin_display_list(list)}}));
        ASSERT_EQ(r.message, "");
        EXPECT_EQ(r.vertices.size(), static_cast<size_t>(c.count));
        std::vector<std::vector<uint32_t>> got;
        for (const kestin_mesh_triangle& t : r.triangles) {
            got.push_back({t.vertex[0], t.vertex[1], t.vertex[2]});
            EXPECT_EQ(t.material, 0u);
        }
        EXPECT_EQ(got, c.triangles);
    }
}

TEST(KestinModel, VertexCommandsAndTheirPlacement) {
    // Under node 0 (translation 1.0 in x): VTX_16, then VTX_DIFF (1, -1, 0), a normal and a colour.
    const uint32_t diff = 1 | (0x3FFu << 10);
    // Colour, texture coordinates and normal apply to the vertices sent after them, so the order
    // of this list matters: the normal follows the first vertex, which therefore has none. The
    // fields of diff are signed 10-bit values, so 0x3FF is -1.
    const gx list = {{0x40, {0}}, {0x20, {0x03E0}}, {0x22, {0x0010FFF0}}, {0x23, {0, 0}}, {0x21, {0x1FF << 10}}, {0x28, {diff}}, {0x24, {2 | 3 << 10 | 0x3FFu << 20}}};
    const run_result r =
        run_model(model_with({0x06, 0, 0, 0, 0x04, 0, 0x05, 0, 0x01}, {{"s", kestin_display_list(list)}}));
    ASSERT_EQ(r.message, "");
    ASSERT_EQ(r.vertices.size(), 3u);
    const kestin_mesh_vertex& a = r.vertices[0];
    EXPECT_EQ(std::vector<int32_t>(a.position, a.position + 3), (std::vector<int32_t>{4096, 0, 0}));
    // 0x0010FFF0 carries s in its low half and t in its high half: 0xFFF0 is -16 and 0x0010 is 16.
    EXPECT_EQ(a.s, -16);
    EXPECT_EQ(a.t, 16);
    EXPECT_EQ(a.colour, 0x03E0);
    EXPECT_EQ(a.has_normal, 0);
    EXPECT_EQ(a.node, 0);
    const kestin_mesh_vertex& b = r.vertices[1];
    // source is the position before the node matrix, here (0, 0, 0) plus the difference. position
    // adds the node's 4096 in x, which makes 4097.
    EXPECT_EQ(std::vector<int32_t>(b.source, b.source + 3), (std::vector<int32_t>{1, -1, 0}));
    EXPECT_EQ(std::vector<int32_t>(b.position, b.position + 3), (std::vector<int32_t>{4097, -1, 0}));
    EXPECT_EQ(std::vector<int32_t>(b.normal, b.normal + 3), (std::vector<int32_t>{0, 511, 0}));
    EXPECT_EQ(b.has_normal, 1);
    const kestin_mesh_vertex& c = r.vertices[2];
    // Command 0x24 packs signed 10-bit fields in steps of 64: 2, 3 and -1 become 128, 192 and -64.
    EXPECT_EQ(std::vector<int32_t>(c.source, c.source + 3), (std::vector<int32_t>{128, 192, -64}));
    EXPECT_EQ(r.triangles.size(), 1u);
    // A shape drawn before any node keeps the identity and tag 255, and the material's colour.
    const run_result plain = run_model(model_with({0x04, 0, 0x05, 0, 0x01}, {{"s", kestin_display_list({{0x40, {0}}, {0x25, {5}}})}}));
    ASSERT_EQ(plain.vertices.size(), 1u);
    EXPECT_EQ(plain.vertices[0].node, 255);
    EXPECT_EQ(plain.vertices[0].colour, 0x7C1F);
    EXPECT_EQ(plain.vertices[0].position[0], 5);
}

TEST(KestinModel, FaultsFailWithTheirLine) {
    const auto shape = [](const gx& list) { return std::vector<kestin_entry>{{"s", kestin_display_list(list)}}; };
    const std::vector<uint8_t> draw = {0x04, 0, 0x05, 0, 0x01};
    kestin_model_spec far = model_with(draw, shape({{0x40, {0}}, {0x25, {0x7FFF}}}));
    // With 4096 as 1.0 this scale is nearly 524288, so x = 0x7FFF (32767) comes out near 1.7e10,
    // well past what a signed 32-bit position can hold.
    far.position_scale = 0x7FFFFFFF;
    struct bad_case {
        kestin_model_spec model;
        std::string message;
    };
    // Only 0x01 ends the commands, so an empty list fails in the same way as an unfinished one.
    // The model has nodes 0 to 2 and material 0, which makes node 3 and material 1 the first
    // missing ones. Node 255 has a line of its own, since 255 is the tag of a vertex drawn under
    // no node.
    const bad_case cases[] = {
        {model_with({0x00, 0x0B}), "kart.bmd: kart render commands do not end"},
        {model_with({}), "kart.bmd: kart render commands do not end"},
        {model_with({0x05, 0, 0x01}, shape({})), "kart.bmd: kart draws shape 0 without a material"},
        {model_with({0x04, 1, 0x01}), "kart.bmd: kart binds missing material 1"},
        {model_with({0x03, 32, 0x01}), "kart.bmd: kart uses matrix stack slot 32"},
        {model_with({0x26, 0, 0, 0, 32, 0x01}), "kart.bmd: kart uses matrix stack slot 32"},
        {model_with({0x06, 3, 0, 0, 0x01}), "kart.bmd: kart render commands use missing node 3"},
        {model_with({0x06, 255, 0, 0, 0x01}), "kart.bmd: kart has more than 255 nodes"},
        {model_with({0x09, 0x01}), "kart.bmd: kart uses unsupported render command 0x09"},
        {model_with(draw, shape({{0x10, {0}}})), "kart.bmd: kart shape s uses unsupported GX command 0x10"},
        {model_with(draw, shape({{0x80, {}}})), "kart.bmd: kart shape s uses unknown GX command 0x80"},
        {model_with(draw, shape({{0x14, {32}}})), "kart.bmd: kart shape s restores matrix 32"},
        {model_with(draw, shape({{0x25, {0}}})), "kart.bmd: kart shape s sends a vertex outside BEGIN_VTXS"},
        {far, "kart.bmd: kart vertex position overflows"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(run_model(c.model).message, c.message);
    }
    // A leading end command gives an empty mesh.
    const run_result empty = run_model(model_with({0x01, 0x09}));
    // Reading stops at 0x01, so the 0x09 behind it, refused in the cases above, is not reached.
    EXPECT_EQ(empty.message, "");
    EXPECT_TRUE(empty.vertices.empty());
}

TEST(KestinModel, FileMaterialsPairingsAndTextureBlock) {
    kestin_model_spec m = model_with({0x01});
    kestin_material_spec shiny;
    shiny.name = "shiny";
    shiny.flags = 0x08;  // scale and rotation present, translation left out
    // The values are scale s, scale t and the two rotation values, in that order. The absent
    // translation reads back as 0.
    shiny.transform = {8192, 2048, 16, 4000};
    shiny.width = 32;
    shiny.height = 16;
    m.materials.push_back(shiny);
    // A pairing maps one name to a list of material indices. tex_a goes to both materials and
    // pal_a to material 1 alone, so material 0 ends with an empty palette name.
    m.texture_pairs = {{"tex_a", {0, 1}}};
    m.palette_pairs = {{"pal_a", {1}}};
    const std::vector<uint8_t> file = kestin_bmd_file({m}, kestin_tex0_block({}, {}));
    std::string message;
    run_import(
        no_source, [&](ri_context* ctx) {
            kestin_model_file f;
            kestin_bmd(&f, ctx, file.data(), file.size(), "kart.bmd");
            EXPECT_EQ(f.has_texture_block, 1u);
            const kestin_model& k = f.models[0];
            EXPECT_STREQ(k.name, "kart");
            EXPECT_EQ(k.position_scale, 4096);
            // This has to hold before materials[1] is read below.
            ASSERT_EQ(k.material_count, 2u);
            EXPECT_STREQ(k.materials[0].texture_name, "tex_a");
            EXPECT_STREQ(k.materials[0].palette_name, "");
            EXPECT_EQ(k.materials[0].scale_s, 4096);
            EXPECT_EQ(k.materials[0].rotation[1], 4096);
            const kestin_material& s = k.materials[1];
            EXPECT_STREQ(s.palette_name, "pal_a");
            EXPECT_EQ(s.scale_s, 8192);
            EXPECT_EQ(s.scale_t, 2048);
            EXPECT_EQ(s.rotation[0], 16);
            EXPECT_EQ(s.rotation[1], 4000);
            EXPECT_EQ(s.translate_s, 0);
            EXPECT_EQ(s.texture_width, 32u);
        },
        &message);
    EXPECT_EQ(message, "");
    // Both specs start from a model that opens, with material 0 as its only one, so the field
    // changed here is what causes the failure.
    kestin_model_spec bad_pair = model_with({0x01});
    bad_pair.texture_pairs = {{"tex_a", {4}}};
    kestin_model_spec zero_scale = model_with({0x01});
    zero_scale.position_scale = 0;
    for (const auto& [spec, expected] : std::vector<std::pair<kestin_model_spec, std::string>>{
             {bad_pair, "kart.bmd: kart pairs tex_a with missing material 4"},
             {zero_scale, "kart.bmd: kart has a non-positive position scale"}}) {
        EXPECT_EQ(run_model(spec).message, expected);
    }
}

}  // namespace
