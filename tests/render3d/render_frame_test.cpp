// The 3D render frame's validation and the per-view helpers every back end shares.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render3d/render_frame.h"
#include "render3d_boxes.h"

namespace {

// One triangle, one plain material, one run.
struct small_mesh {
    // The triangle lies in the plane z = 0 with its normals along +z. The mesh points at the
    // members below, so a test can spoil a vertex, an index, the material or the run in place and
    // the mesh sees it. A copied small_mesh would still point at the original.
    orvane_render_vertex vertices[3] = {{{0, 0, 0}, {0, 0, 1}, 0, 0}, {{1, 0, 0}, {0, 0, 1}, 1, 0}, {{0, 1, 0}, {0, 0, 1}, 0, 1}};
    uint32_t indices[3] = {0, 1, 2};
    orvane_render_material material{0xFFFFFFFFu, 0, 0, 0, {}, nullptr, 0, 0, 0};
    orvane_render_run run{0, 3, 0};
    orvane_render_mesh mesh{vertices, indices, &material, &run, 3, 3, 1, 1, nullptr, 0};
};

// Camera at the origin with no turn: right is +x, up is +z and forward is +y. The expected
// billboard and facing transforms below rest on these axes.
orvane_render_view plain_view(size_t x, size_t y, size_t w, size_t h) { return render3d_test_view(x, y, w, h, 0.0, 0.0); }

// A valid frame to start from: no instances, and one view that fills the 240 x 160 target
// validate() assumes by default.
orvane_render_frame one_view_frame() {
    orvane_render_frame f{};
    f.view_count = 1;
    f.views[0] = plain_view(0, 0, 240, 160);
    return f;
}

// Returns the refusal with its prefix, or "" for a valid frame. The buffer starts non-empty, so a
// valid frame that leaves the text uncleared fails here rather than passing unnoticed.
std::string validate(const orvane_render_frame& f, size_t w = 240, size_t h = 160) {
    char text[256] = "untouched";
    const int ok = orvane_render_frame_valid(&f, w, h, text, sizeof(text));
    EXPECT_EQ(ok != 0, text[0] == '\0') << text;
    return text;
}

// Each row makes one change to a fresh valid frame, so the message can be traced to that change.
// Several limits are tried from both sides, with the nearest accepted value next to a refused one.
TEST(RenderFrameValid, CountsViewportsAndProjection) {
    small_mesh m;
    // One more than the limit, so that the oversized count still has real instances behind it and
    // is refused for the count alone.
    std::vector<orvane_render_instance> many(ORVANE_RENDER_MAX_INSTANCES + 1);
    for (auto& in : many) orvane_render_instance_identity(&in, &m.mesh);

    struct row {
        const char* name;
        void (*edit)(orvane_render_frame&);
        const char* expected;  // "" is valid
    };
    const row rows[] = {
        {"no instances", [](orvane_render_frame&) {}, ""},
        {"no views", [](orvane_render_frame& f) { f.view_count = 0; }, "3D render scene: invalid frame/target/counts"},
        {"five views", [](orvane_render_frame& f) { f.view_count = 5; }, "3D render scene: invalid frame/target/counts"},
        {"instances missing", [](orvane_render_frame& f) { f.instances = nullptr, f.instance_count = 1; },
         "3D render scene: invalid frame/target/counts"},
        {"edge sharing views",
         [](orvane_render_frame& f) {
             // The first view covers columns 0 to 119 and the second 120 to 239: touching edges
             // are no overlap.
             f.view_count = 2;
             f.views[0] = plain_view(0, 0, 120, 160);
             f.views[1] = plain_view(120, 0, 120, 160);
         },
         ""},
        {"one pixel overlap",
         [](orvane_render_frame& f) {
             // The first view now reaches column 120, which is also the second view's first
             // column.
             f.view_count = 2;
             f.views[0] = plain_view(0, 0, 121, 160);
             f.views[1] = plain_view(120, 0, 120, 160);
         },
         "3D render scene: viewports overlap"},
        {"viewport past the target", [](orvane_render_frame& f) { f.views[0].width = 241; },
         "3D render scene: invalid viewport/camera/projection"},
        {"near 2^-16", [](orvane_render_frame& f) { f.views[0].near = 1.0 / 65536.0; }, ""},
        {"near below 2^-16", [](orvane_render_frame& f) { f.views[0].near = 1.0 / 131072.0; },
         "3D render scene: invalid viewport/camera/projection"},
        {"far 65535", [](orvane_render_frame& f) { f.views[0].far = 65535.0; }, ""},
        {"far 65535.5", [](orvane_render_frame& f) { f.views[0].far = 65535.5; },
         "3D render scene: invalid viewport/camera/projection"},
        {"zero focal", [](orvane_render_frame& f) { f.views[0].focal_y = 0.0; },
         "3D render scene: invalid viewport/camera/projection"},
        {"camera far out", [](orvane_render_frame& f) { f.views[0].position[1] = 4096.5; },
         "3D render scene: invalid camera position"},
        {"dot 0.0009",
         [](orvane_render_frame& f) {
             // The right row is (1, 0, 0), so this component is the dot product of the two rows.
             // The third component is shortened to keep the up row at length one, which leaves
             // orthogonality as the one thing being tested.
             f.views[0].basis[1][0] = 0.0009;
             f.views[0].basis[1][2] = std::sqrt(1.0 - 0.0009 * 0.0009);
         },
         ""},
        {"dot 0.001",
         [](orvane_render_frame& f) {
             // The same lean at 0.001 is refused, so the tolerance ends above 0.0009 and no later
             // than here.
             f.views[0].basis[1][0] = 0.001;
             f.views[0].basis[1][2] = std::sqrt(1.0 - 0.001 * 0.001);
         },
         "3D render scene: camera basis is not orthogonal"},
    };
    for (const row& r : rows) {
        orvane_render_frame f = one_view_frame();
        r.edit(f);
        EXPECT_EQ(validate(f), r.expected) << r.name;
    }

    orvane_render_frame f = one_view_frame();
    f.instances = many.data();
    f.instance_count = ORVANE_RENDER_MAX_INSTANCES;
    EXPECT_EQ(validate(f), "");
    f.instance_count = ORVANE_RENDER_MAX_INSTANCES + 1;
    EXPECT_EQ(validate(f), "3D render scene: invalid frame/target/counts");
    // Back to a count that is valid, so the two refusals below come from the target's width: zero,
    // and 2^31.
    f.instance_count = 1;
    EXPECT_EQ(validate(f, 0, 160), "3D render scene: invalid frame/target/counts");
    EXPECT_EQ(validate(f, size_t{1} << 31, 160), "3D render scene: invalid frame/target/counts");
}

// The table gives messages without the common prefix, which is added before comparing. Each edit
// gets both the mesh and the instance, because validation follows the instance to its mesh,
// vertices, indices, material and runs.
TEST(RenderFrameValid, InstancesMeshesAndMaterials) {
    struct row {
        const char* name;
        void (*edit)(small_mesh&, orvane_render_instance&);
        const char* expected;
    };
    // Some rows sit just past a limit: hidden views 16 is the bit of a fifth view, index 3 follows
    // vertices 0 to 2, and cutoff 0x10001 is one step above 1.0 in 16.16 fixed point.
    const row rows[] = {
        {"plain", [](small_mesh&, orvane_render_instance&) {}, ""},
        {"hidden views 16", [](small_mesh&, orvane_render_instance& in) { in.hidden_views = 16; },
         "invalid instance flags/hidden views/billboard scales"},
        {"interval end past denominator",
         [](small_mesh&, orvane_render_instance& in) { in.clip_start = 0, in.clip_end = 3, in.clip_denominator = 2; },
         "invalid instance flags/hidden views/billboard scales"},
        {"billboard with zero scale", [](small_mesh&, orvane_render_instance& in) { in.billboard = 1; },
         "invalid instance flags/hidden views/billboard scales"},
        {"no mesh", [](small_mesh&, orvane_render_instance& in) { in.mesh = nullptr; },
         "invalid mesh arrays/counts"},
        {"index count not a multiple of 3", [](small_mesh& m, orvane_render_instance&) { m.mesh.index_count = 4; },
         "invalid mesh arrays/counts"},
        {"normal too long", [](small_mesh& m, orvane_render_instance&) { m.vertices[1].normal[2] = 1.01; },
         "invalid vertex position/normal"},
        {"uv not finite", [](small_mesh& m, orvane_render_instance&) { m.vertices[2].v = NAN; },
         "invalid vertex UV"},
        {"index outside", [](small_mesh& m, orvane_render_instance&) { m.indices[2] = 3; }, "index outside mesh"},
        {"alpha test and blend",
         [](small_mesh& m, orvane_render_instance&) { m.material.flags = ORVANE_RENDER_ALPHA_TEST | ORVANE_RENDER_BLEND; },
         "invalid material flags/cutoff"},
        {"sky world without sky",
         [](small_mesh& m, orvane_render_instance&) { m.material.flags = ORVANE_RENDER_SKY_WORLD; },
         "invalid material flags/cutoff"},
        {"cutoff above one", [](small_mesh& m, orvane_render_instance&) { m.material.cutoff_q16 = 0x10001; },
         "invalid material flags/cutoff"},
        {"texture too wide",
         [](small_mesh& m, orvane_render_instance&) {
             // Static, since the material keeps the pointer after the lambda returns. Four bytes
             // could not back an image 4097 texels wide, so the refusal has to come from the
             // dimensions, without reading texels.
             static const uint8_t px[4] = {};
             m.material.texture.pixels = px;
             m.material.texture.width = 4097;
             m.material.texture.height = 1;
         },
         "invalid material texture dimensions"},
        {"run starting late", [](small_mesh& m, orvane_render_instance&) { m.run.first_index = 3; },
         "invalid ordered material run"},
        {"transform too large", [](small_mesh&, orvane_render_instance& in) { in.transform[1][3] = 5000.0; },
         "invalid instance transform"},
    };
    for (const row& r : rows) {
        // Built anew for every row, because the edits write into both. The instance is linked to
        // the mesh before the edit runs, which lets the "no mesh" row take the link away again.
        small_mesh m;
        orvane_render_instance in;
        orvane_render_instance_identity(&in, &m.mesh);
        r.edit(m, in);
        orvane_render_frame f = one_view_frame();
        f.instances = &in;
        f.instance_count = 1;
        const std::string expected = r.expected[0] == '\0' ? "" : std::string("3D render scene: ") + r.expected;
        EXPECT_EQ(validate(f), expected) << r.name;
    }
}

TEST(RenderFrameValid, RunsMustCoverTheIndicesAndKnownGeometrySkipsVertices) {
    small_mesh m;
    // Two triangles, while the mesh's single run still covers three indices. The last three would
    // have no material, so the mesh is refused although each index is in range.
    uint32_t six[6] = {0, 1, 2, 0, 2, 1};
    m.mesh.indices = six;
    m.mesh.index_count = 6;
    char text[256];
    EXPECT_EQ(orvane_render_mesh_valid(&m.mesh, 0, text, sizeof(text)), 0);
    EXPECT_STREQ(text, "3D render scene: material runs do not cover indices");

    // A mesh the back end already holds skips its vertex checks; a changed one is refused.
    small_mesh bad;
    // The NaN shows whether the vertices were looked at: if they were, the frame cannot pass.
    bad.vertices[0].position[0] = NAN;
    orvane_render_instance in;
    orvane_render_instance_identity(&in, &bad.mesh);
    orvane_render_frame f = one_view_frame();
    f.instances = &in;
    f.instance_count = 1;
    // The callback's answer decides how much is checked. 1 accepts the geometry as held, so even
    // the NaN passes; -1 refuses the frame at once with its own message; with no callback the
    // vertices are read and the NaN is found.
    const auto known = [](void*, const orvane_render_mesh*) { return 1; };
    const auto changed = [](void*, const orvane_render_mesh*) { return -1; };
    EXPECT_EQ(orvane_render_frame_valid_geometry(&f, 240, 160, known, nullptr, text, sizeof(text)), 1);
    EXPECT_EQ(orvane_render_frame_valid_geometry(&f, 240, 160, changed, nullptr, text, sizeof(text)), 0);
    EXPECT_STREQ(text, "3D render scene: cached mesh geometry changed; forget meshes first");
    EXPECT_EQ(orvane_render_frame_valid_geometry(&f, 240, 160, nullptr, nullptr, text, sizeof(text)), 0);
    EXPECT_STREQ(text, "3D render scene: invalid vertex position/normal");
}

TEST(RenderFrameValid, SharedMeshesAreCheckedForEveryInstanceThatNeedsIt) {
    // Many instances of one good mesh, then one of a bad mesh: the bad one is still found.
    small_mesh good, bad;
    bad.vertices[1].position[2] = NAN;
    std::vector<orvane_render_instance> in(9);
    for (orvane_render_instance& i : in) orvane_render_instance_identity(&i, &good.mesh);
    orvane_render_frame f = one_view_frame();
    f.instances = in.data();
    f.instance_count = in.size();
    EXPECT_EQ(validate(f), "");
    // Instance 7 is neither first nor last, with good ones on both sides. A check that remembered
    // that some mesh had passed, without comparing which, would miss it.
    in[7].mesh = &bad.mesh;
    EXPECT_EQ(validate(f), "3D render scene: invalid vertex position/normal");

    // A mesh the back end knows for its first instance but not for a later one is checked in
    // full for the later one.
    for (orvane_render_instance& i : in) i.mesh = &bad.mesh;
    int calls = 0;
    // Answers "known" for the first call and "not known" afterwards. The count travels through the
    // context pointer, as a lambda with captures could not be passed as a plain function pointer.
    const auto first_known = [](void* context, const orvane_render_mesh*) {
        return (*static_cast<int*>(context))++ == 0 ? 1 : 0;
    };
    char text[256];
    EXPECT_EQ(orvane_render_frame_valid_geometry(&f, 240, 160, first_known, &calls, text, sizeof(text)), 0);
    EXPECT_STREQ(text, "3D render scene: invalid vertex position/normal");
    // The first instance is accepted on the callback's word. The second is checked in full and
    // fails, and validation stops there without asking about the other seven.
    EXPECT_EQ(calls, 2);
}

TEST(RenderWorldExtent, ShrinksByThreeQuartersIntoTheBudget) {
    struct row {
        uint32_t w, h, scale, factor, out_w, out_h;
    };
    // The first row asks for scale 8 but gets 7680 x 2160, twice its size each way, with the
    // aspect of 3840 x 1080 kept. The other two, at scale 1 and factor 1, come back unchanged.
    const row rows[] = {{3840, 1080, 8, 4, 7680, 2160}, {1920, 1080, 1, 1, 1920, 1080}, {240, 160, 1, 1, 240, 160}};
    for (const row& r : rows) {
        uint32_t w = 0, h = 0;
        // Not empty at first, so the last check in the loop proves that success clears the text.
        char text[64] = "x";
        ASSERT_EQ(orvane_render_world_extent(r.w, r.h, r.scale, r.factor, &w, &h, text, sizeof(text)), 1);
        EXPECT_EQ(w, r.out_w);
        EXPECT_EQ(h, r.out_h);
        EXPECT_STREQ(text, "");
    }
    uint32_t w = 0, h = 0;
    char text[96];
    // One above the scale of 8 accepted in the table.
    EXPECT_EQ(orvane_render_world_extent(240, 160, 9, 1, &w, &h, text, sizeof(text)), 0);
    EXPECT_STREQ(text, "3D render scene: invalid world resolution request");
    // Both results would go to the same variable and one would be lost, so the call is refused.
    EXPECT_EQ(orvane_render_world_extent(240, 160, 1, 1, &w, &w, text, sizeof(text)), 0);
    // So wide and flat that it is refused even at the smallest scale and factor used here.
    EXPECT_EQ(orvane_render_world_extent(0x7FFFFFFF, 1, 1, 1, &w, &h, text, sizeof(text)), 0);
    EXPECT_STREQ(text, "3D render scene: output aspect exceeds GPU target budget");
}

TEST(RenderInstance, IntervalsVisibilityAndBillboards) {
    small_mesh m;
    orvane_render_instance in;
    orvane_render_instance_identity(&in, &m.mesh);
    // The odd height makes the two half intervals below uneven, which brings out the rounding.
    orvane_render_view view = plain_view(0, 0, 240, 161);
    size_t first = 99, count = 99;
    ASSERT_EQ(orvane_render_instance_clip_rows(&in, &view, &first, &count), 1);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(count, 161u);
    // Half of 161 is 80.5, and the cut is rounded up to 81, so this interval has rows 0 to 80. The
    // next one starts at 81 and has 80 rows: 81 + 80 = 161. Because the shared cut rounds the same
    // way for both, adjoining intervals leave no gap and draw no row twice.
    in.clip_start = 0, in.clip_end = 1, in.clip_denominator = 2;
    ASSERT_EQ(orvane_render_instance_clip_rows(&in, &view, &first, &count), 1);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(count, 81u);
    in.clip_start = 1, in.clip_end = 2;
    ASSERT_EQ(orvane_render_instance_clip_rows(&in, &view, &first, &count), 1);
    EXPECT_EQ(first, 81u);
    EXPECT_EQ(count, 80u);

    // Bits 0 and 2 hide views 0 and 2. View 4 has no bit set and is still reported as not visible,
    // because the number itself is out of range.
    in.hidden_views = 0b0101;
    EXPECT_EQ(orvane_render_instance_visible(&in, 0), 0);
    EXPECT_EQ(orvane_render_instance_visible(&in, 1), 1);
    EXPECT_EQ(orvane_render_instance_visible(&in, 4), 0);

    // Billboard 2 whose axis lies along the view's right row still gets an orthonormal frame.
    orvane_render_instance bb;
    orvane_render_instance_identity(&bb, &m.mesh);
    bb.billboard = 2;
    bb.billboard_scale[0] = bb.billboard_scale[1] = bb.billboard_scale[2] = 1.0;
    bb.transform[0][2] = 1.0, bb.transform[1][2] = 0.0, bb.transform[2][2] = 0.0;  // z axis = world x = right
    orvane_render_instance out;
    ASSERT_EQ(orvane_render_instance_for_view(&bb, &view, &out), 1);
    // Cleared in the result: the orientation for this view is now in the transform, and nothing is
    // left to turn.
    EXPECT_EQ(out.billboard, 0u);
    // The columns of the 3x3 part are the instance's axes. Their nine dot products must be 1 for a
    // column with itself and 0 otherwise, which an axis built from two parallel directions would
    // fail.
    double cols[3][3];
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) cols[c][r] = out.transform[r][c];
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            const double d = cols[a][0] * cols[b][0] + cols[a][1] * cols[b][1] + cols[a][2] * cols[b][2];
            EXPECT_NEAR(d, a == b ? 1.0 : 0.0, 1e-12) << a << b;
        }
    // The given z axis is kept, and the other two are built around it.
    EXPECT_DOUBLE_EQ(cols[2][0], 1.0);

    // Billboard 1 stands upright along the view's right row.
    bb.billboard = 1;
    // The transform still has its z axis along world x from the case above, yet the result stands
    // upright, so the orientation comes from the view. The first entry is the right row's x of 1
    // times the scale 2. Unlike kind 2, the result keeps its billboard value.
    bb.billboard_scale[0] = 2.0;
    ASSERT_EQ(orvane_render_instance_for_view(&bb, &view, &out), 1);
    EXPECT_EQ(out.billboard, 1u);
    EXPECT_DOUBLE_EQ(out.transform[0][0], 2.0);
    EXPECT_DOUBLE_EQ(out.transform[1][1], 1.0);
    EXPECT_DOUBLE_EQ(out.transform[2][2], 1.0);

    // Vertical mirror: local z maps to h - z.
    orvane_render_instance flip;
    orvane_render_instance_identity(&flip, &m.mesh);
    // z becomes 3 - z, so 0 goes to 3 and 3 to 0: a factor of -1 and an offset of 3.
    ASSERT_EQ(orvane_render_instance_flip_vertical(&flip, 3.0), 1);
    EXPECT_DOUBLE_EQ(flip.transform[2][2], -1.0);
    EXPECT_DOUBLE_EQ(flip.transform[2][3], 3.0);
    // A refused mirror must leave the instance as it was, so the offset of 3 from the first one is
    // still there.
    EXPECT_EQ(orvane_render_instance_flip_vertical(&flip, 5000.0), 0);
    EXPECT_DOUBLE_EQ(flip.transform[2][3], 3.0);

    // Facing: art facing +x seen from a view whose right row is +x is side 1; asking for side 0
    // mirrors it about the offset.
    orvane_render_instance faced;
    ASSERT_EQ(orvane_render_instance_face_for_view(&in, &view, 1, 0, 1, 0, 0.5, &faced), 1);
    EXPECT_DOUBLE_EQ(faced.transform[0][0], 1.0);
    // Side 0 is wanted but the art shows side 1, so x becomes 0.5 - x: a factor of -1 and an
    // offset of 0.5. In the call above the side already matched, and the transform kept its factor
    // of 1.
    ASSERT_EQ(orvane_render_instance_face_for_view(&in, &view, 1, 0, 0, 0, 0.5, &faced), 1);
    EXPECT_DOUBLE_EQ(faced.transform[0][0], -1.0);
    EXPECT_DOUBLE_EQ(faced.transform[0][3], 0.5);
    // A direction of (0, 0) points to neither side, so there is nothing to choose by.
    EXPECT_EQ(orvane_render_instance_face_for_view(&in, &view, 0, 0, 0, 0, 0.5, &faced), 0);

    // 9 is neither side, so a call that reported success without writing a result would be caught.
    uint32_t side = 9;
    ASSERT_EQ(orvane_render_view_art_side(&view, 0x4000, &side), 1);  // c = 1: side 0
    EXPECT_EQ(side, 0u);
    ASSERT_EQ(orvane_render_view_art_side(&view, 0xC000, &side), 1);  // c = -1: side 1
    EXPECT_EQ(side, 1u);
    ASSERT_EQ(orvane_render_view_art_side(&view, 0x8000, &side), 1);  // c = 0, d = -1: side 1
    EXPECT_EQ(side, 1u);
}

TEST(RenderMaterial, PatternsAndMatrixBlending) {
    static const uint8_t px[4] = {};
    orvane_native_image images[3];
    for (int i = 0; i < 3; ++i) images[i] = orvane_native_image{px, static_cast<uint16_t>(i + 1), 1, 0, 0, nullptr, 0, 0};
    // The image shown is the last one whose key the tick has reached, after the tick is wrapped by
    // the period of 12. Tick 4 still shows image 0, tick 5 image 1, and tick 12 wraps to 0 and
    // shows image 0 again.
    const uint32_t keys[3] = {0, 5, 9};
    orvane_render_texture_animation a{};
    a.pattern_period = 12;
    a.pattern_count = 3;
    a.pattern_keys = keys;
    a.pattern_images = images;
    // The material points at the animation, so the keys swapped in at the end of the test reach it
    // without rebuilding it.
    orvane_render_material m{0xFFFFFFFFu, 0, 0, 0, {}, &a, 0, 0, 0};
    ASSERT_TRUE(orvane_render_material_valid(&m));
    const struct {
        uint32_t tick;
        uint16_t width;  // image i has width i + 1
    } rows[] = {{0, 1}, {4, 1}, {5, 2}, {8, 2}, {9, 3}, {11, 3}, {12, 1}};
    for (const auto& r : rows) {
        orvane_native_image t{};
        // Either output may be null: here just the texture is asked for, and further down just the
        // matrix.
        orvane_render_material_at(&m, r.tick, nullptr, &t);
        EXPECT_EQ(t.width, r.width) << r.tick;
    }

    // Offsets 0.9 (tick 0) then 0.1 (tick 1): halfway, a wrapping U passes 1.0, a clamped V 0.5.
    const orvane_render_texture_matrix ms[2] = {{{1, 0, 0, 1, 0.9, 0.9}}, {{3, 0, 0, 1, 0.1, 0.1}}};
    orvane_render_texture_animation mat{};
    mat.matrix_period = 2;
    mat.matrix_count = 2;
    mat.matrices = ms;
    // Repeating is set for U alone, so equal offsets blend differently. U takes the short way
    // round, from 0.9 - 1 = -0.1 to 0.1, with 0.0 halfway. V goes straight from 0.9 to 0.1, with
    // 0.5 halfway. Blending U like V would run the texture backwards over most of its width.
    orvane_render_material wrap{0xFFFFFFFFu, ORVANE_RENDER_REPEAT_U, 0, 0, {}, &mat, 0, 0, 0};
    ASSERT_TRUE(orvane_render_material_valid(&wrap));
    orvane_render_texture_matrix out{};
    // The weight is the previous tick's share in 16.16 fixed point: 0x8000 takes half of tick 0
    // and half of tick 1.
    orvane_render_material_sample(&wrap, 1, 0x8000, &out, nullptr);
    EXPECT_NEAR(out.m[4], 0.0, 1e-12);
    EXPECT_NEAR(out.m[5], 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(out.m[0], 2.0);
    orvane_render_material_sample(&wrap, 1, 0x20000, &out, nullptr);  // weights above one read as one
    EXPECT_NEAR(out.m[4], -0.1, 1e-12);                               // the previous tick's 0.9, one turn down
    // Tick 3 wraps by the period of 2 to the second matrix, which is returned unblended.
    orvane_render_material_at(&wrap, 3, &out, nullptr);
    EXPECT_DOUBLE_EQ(out.m[4], 0.1);

    // Keys that do not rise are refused.
    const uint32_t bad_keys[3] = {0, 9, 5};
    a.pattern_keys = bad_keys;
    EXPECT_FALSE(orvane_render_material_valid(&m));
}

// One block is filled again and again while light and then fog are added to the same frame, so
// each step also shows that values from the call before do not linger.
TEST(RenderEnvironment, LightAndFogBlocks) {
    small_mesh msh;
    orvane_render_instance in;
    orvane_render_instance_identity(&in, &msh.mesh);
    in.transform[0][0] = 2.0;  // the light goes into local space through the inverse
    orvane_render_frame f = one_view_frame();
    f.environment.light_direction[0] = 1.0;
    f.environment.light_direction[2] = 1.0;
    orvane_render_material lit{0xFF808080u, ORVANE_RENDER_LIT | ORVANE_RENDER_FOG, 0, 0, {}, nullptr, 0xFF404040u, 0xFF101010u, 2};
    // The bytes 0x80, 0x40 and 0x10 differ, so each term of the result can be traced to its
    // source. Both flags are set, which leaves the frame and the instance to decide whether light
    // and fog appear.
    orvane_render_environment_block b;

    // No light colour anywhere: no lit terms.
    orvane_render_paint_environment(&f, &f.views[0], &in, &lit, 0, &b);
    EXPECT_EQ(b.light[3], 0.0f);
    EXPECT_EQ(b.lit_diffuse[0], 0.0f);
    EXPECT_EQ(b.fog[3], 2.0f);

    // The top byte is zero and the colour still counts as a light. White leaves the 0x80 base at
    // 128/255, and the other two colours add up to (64 + 16)/255.
    in.light_argb = 0xFFFFFF;
    orvane_render_paint_environment(&f, &f.views[0], &in, &lit, 0, &b);
    EXPECT_EQ(b.light[3], 1.0f);
    // The inverse halves x, so the direction (1, 0, 1) becomes (0.5, 0, 1). Its length is
    // sqrt(0.25 + 1) = sqrt(1.25), by which it is divided.
    EXPECT_NEAR(b.light[0], 0.5 / std::sqrt(1.25), 1e-6);
    EXPECT_NEAR(b.light[2], 1.0 / std::sqrt(1.25), 1e-6);
    EXPECT_NEAR(b.lit_diffuse[1], 128.0 / 255.0, 1e-6);
    EXPECT_NEAR(b.lit_base[2], (64.0 + 16.0) / 255.0, 1e-6);
    EXPECT_EQ(b.fog_color[3], 0.0f);  // no fog in the environment

    f.environment.fog_argb = 0x80FF0000u;
    f.environment.fog_start = 0.0;
    f.environment.fog_end = 100.0;
    // With this curve value the block reports no fog, although a colour and a range are set.
    f.environment.fog_curve = 3;
    orvane_render_paint_environment(&f, &f.views[0], &in, &lit, 0, &b);
    EXPECT_EQ(b.fog_color[3], 0.0f);
    EXPECT_EQ(b.fog[1], 0.0f);
    f.environment.fog_curve = 1;
    orvane_render_paint_environment(&f, &f.views[0], &in, &lit, 0, &b);
    // The strength is the top byte of the fog colour, 0x80 = 128 of 255.
    EXPECT_NEAR(b.fog_color[3], 128.0 / 255.0, 1e-6);
    EXPECT_EQ(b.fog[1], 100.0f);
    EXPECT_EQ(b.fog[2], 1.0f);
    orvane_render_paint_environment(&f, &f.views[0], &in, &lit, 1, &b);  // skipped: only the filter
    EXPECT_EQ(b.fog[1], 0.0f);
    // The filter value comes from the material, so it stays when the fog is skipped.
    EXPECT_EQ(b.fog[3], 2.0f);
}

}  // namespace
