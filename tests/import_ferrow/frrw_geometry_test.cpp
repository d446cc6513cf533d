/*
 * Checks the path from a model file to mesh, material and rig data: corner conversion, winding,
 * placement, node poses, resource lookup and size limits. Small models are described as specs,
 * turned into file bytes and parsed again inside run_import, so the converters work from parsed
 * data. The geometry helper stops at the builder's vertex and triangle tables, while object_mesh
 * goes on to the finished object and, on request, the built pack. Results are copied out within
 * the import callback because buffers made there end with the import. A refusal arrives as a
 * message, and an empty message means success.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/payload_bytes.h"
#include "import_ferrow/frrw_geometry.h"
#include "pack/asset_pack.h"
#include "pack/model_assets.h"
#include "support/import_harness.h"
#include "support/kestin_files.h"
#include "support/le_bytes.h"

namespace {

// One placeholder byte handed to run_import as its source. The callbacks here work on files built
// in memory and read nothing from it.
std::vector<uint8_t> no_source{0};

using gx = std::vector<std::pair<uint8_t, std::vector<uint32_t>>>;
using point = std::array<int, 3>;

std::pair<uint8_t, std::vector<uint32_t>> vtx(const point& p) {
    // Command 0x23 takes x in the low half and y in the high half of its first word, and z in the
    // second. The casts to uint16_t come first because a negative x would otherwise sign-extend
    // over y: -1 must contribute 0x0000FFFF, not 0xFFFFFFFF.
    return {0x23, {static_cast<uint16_t>(p[0]) | static_cast<uint32_t>(static_cast<uint16_t>(p[1])) << 16, static_cast<uint16_t>(p[2])}};
}

// A display list of separate triangles through the given source positions.
std::vector<uint8_t> triangle_list(const std::vector<point>& corners) {
    // Command 0x40 with argument 0 opens a run of separate triangles and 0x41 closes it, so the
    // corners should come in threes.
    gx list = {{0x40, {0}}};
    for (const point& c : corners) list.push_back(vtx(c));
    list.push_back({0x41, {}});
    return kestin_display_list(list);
}

kestin_entry plain_node(const std::string& name, std::vector<int32_t> translation = {}) {
    // Bit 0 of the node flags says that there is no translation. It is therefore set (7) when the
    // list is empty and cleared (6) when three values follow; the other two bits stay set because
    // neither of the remaining parts is given.
    return {name, kestin_node_bytes(translation.empty() ? 7 : 6, translation, {}, {})};
}

// Bit 0 turns a light on, bits 6 and 7 draw the back and front faces, and bits 16 to 20 hold
// alpha, where 31 is opaque. The two constants differ in the light bit alone, which decides
// whether a corner takes white or its own vertex colour.
constexpr uint32_t lit_both = 1 | 3u << 6 | 31u << 16;
constexpr uint32_t unlit_both = 3u << 6 | 31u << 16;

kestin_material_spec material(const char* name, uint32_t polygon, uint32_t diffuse = 0x001F) {
    kestin_material_spec m;
    m.name = name;
    m.polygon_attributes = polygon;
    m.diffuse_ambient = diffuse;
    m.width = m.height = 8;
    return m;
}

// One node; shape i drawn with material i (the last material for the rest).
kestin_model_spec model_of(std::vector<std::vector<uint8_t>> lists, std::vector<kestin_material_spec> materials,
                           std::vector<kestin_entry> nodes = {plain_node("root")}) {
    kestin_model_spec m;
    m.name = "box";
    m.nodes = std::move(nodes);
    m.materials = std::move(materials);
    // The draw commands run in order: 0x06 selects node 0, then 0x04 picks a material and 0x05
    // draws a shape with it, and 0x01 ends the list. The material command has to precede its
    // shape.
    m.commands = {0x06, 0, 0, 0};
    for (size_t i = 0; i < lists.size(); ++i) {
        // With fewer materials than lists, the index stops at the last one: three lists and two
        // materials draw with 0, 1 and 1. The material list must not be empty, as size() - 1 would
        // wrap around.
        const uint8_t mat = static_cast<uint8_t>(std::min(i, m.materials.size() - 1));
        m.commands.insert(m.commands.end(), {0x04, mat, 0x05, static_cast<uint8_t>(i)});
        m.shapes.push_back({"s" + std::to_string(i), std::move(lists[i])});
    }
    m.commands.push_back(0x01);
    return m;
}

struct geometry_out {
    std::string message;
    std::vector<std::vector<uint32_t>> vert, tris;
    uint32_t billboards = 0;
};

geometry_out geometry(const kestin_model_spec& spec, uint32_t sky = 0, const frrw_placement* placement = nullptr) {
    geometry_out out;
    const std::vector<uint8_t> file = kestin_bmd_file({spec});
    run_import(
        no_source, [&](ri_context* ctx) {
            kestin_model_file f;
            kestin_bmd(&f, ctx, file.data(), file.size(), "box.bmd");
            frrw_model_builder b;
            // The order matters: the builder is initialised, its material slots are filled from
            // the model, and the geometry step then converts corners through those slots. The
            // placement is set on the initialised builder before that step; null means the model
            // stays in its own space. If a step fails, the tables in the result stay empty and the
            // message tells why.
            frrw_model_init(&b, ctx, "track", 0, nullptr, 0, 15);
            frrw_materials(&b, &f.models[0], nullptr, nullptr, nullptr, sky);
            b.placement = placement;
            out.billboards = frrw_geometry(&b, &f.models[0], 0, 0);
            out.vert = frrw_table_rows(b, FRRW_VERT);
            out.tris = frrw_table_rows(b, FRRW_TRIS);
        },
        &out.message);
    return out;
}

std::vector<int32_t> position(const std::vector<uint32_t>& vert_row) {
    // Rows hold unsigned words, so the casts bring back the sign of negative coordinates. Words 0
    // to 2 are the position and words 3 to 5 the normal.
    return {static_cast<int32_t>(vert_row[0]), static_cast<int32_t>(vert_row[1]), static_cast<int32_t>(vert_row[2])};
}
std::vector<int32_t> normal(const std::vector<uint32_t>& vert_row) {
    return {static_cast<int32_t>(vert_row[3]), static_cast<int32_t>(vert_row[4]), static_cast<int32_t>(vert_row[5])};
}

// A normal component of 1.0, with 30 fraction bits.
constexpr int32_t one = 1 << 30;

TEST(FrrwGeometry, WindingNormalsAndDroppedTriangles) {
    // Source (x, y, z) becomes (x, z, y); 20 units of 1/256 world unit are 256 in Q16.16 metres.
    const std::vector<point> flat = {{0, 0, 0}, {20, 0, 0}, {0, 0, 20}};
    const geometry_out front = geometry(model_of({triangle_list(flat)}, {material("m", lit_both)}));
    ASSERT_EQ(front.message, "");
    ASSERT_EQ(front.vert.size(), 3u);
    // Reversed: the first corner is source vertex 2.
    EXPECT_EQ(position(front.vert[0]), (std::vector<int32_t>{0, 256, 0}));
    // Swapping y and z mirrors the model, which would turn its front faces away. Reversing the
    // corner order makes up for that, so source corner 0 ends up last.
    EXPECT_EQ(position(front.vert[2]), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(normal(front.vert[0]), (std::vector<int32_t>{0, 0, -one}));
    EXPECT_EQ(front.tris, (std::vector<std::vector<uint32_t>>{{0, 1, 2, 0}}));
    EXPECT_EQ(front.vert[0][6], 0u);

    // Bit 6 alone draws just the back faces. The source order is kept here, and the normal points
    // to +z instead of -z.
    const geometry_out back = geometry(model_of({triangle_list(flat)}, {material("m", 1 | 1u << 6 | 31u << 16)}));
    ASSERT_EQ(back.message, "");
    EXPECT_EQ(position(back.vert[0]), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(normal(back.vert[0]), (std::vector<int32_t>{0, 0, one}));

    struct dropped_case {
        const char* what;
        std::vector<point> corners;
        uint32_t polygon;
    };
    // Collinear corners span no area and so give no normal, and with bits 6 and 7 clear there is
    // no side to draw. Both leave the tables empty without counting as a failure.
    const dropped_case dropped[] = {
        {"collinear corners", {{0, 0, 0}, {20, 0, 0}, {40, 0, 0}}, lit_both},
        {"a material drawing no faces", flat, 1 | 31u << 16},
    };
    for (const dropped_case& c : dropped) {
        SCOPED_TRACE(c.what);
        const geometry_out g = geometry(model_of({triangle_list(c.corners)}, {material("m", c.polygon)}));
        ASSERT_EQ(g.message, "");
        EXPECT_TRUE(g.vert.empty());
        EXPECT_TRUE(g.tris.empty());
    }
}

TEST(FrrwGeometry, SkyIsPulledInOthersMustStayWithin4096Metres) {
    // Position scale 1000.0: 25,600 units are 5000 m.
    kestin_model_spec far = model_of({triangle_list({{25600, 0, 0}, {25600, 0, 10}, {25600, 10, 0}})},
                                     {material("m", unlit_both)});
    // The scale has 12 fraction bits, so this is 1000.0. One scaled unit is 12.8 in Q16.16 metres:
    // 25600 * 1000 * 12.8 = 327,680,000, which is 5000 * 65536.
    far.position_scale = 4096 * 1000;
    const geometry_out sky = geometry(far, 1);
    ASSERT_EQ(sky.message, "");
    ASSERT_EQ(sky.vert.size(), 3u);
    // 0xFA00000 is 4000 * 65536, so the sky corner at 5000 m comes in to 4000 m, below the 4096 m
    // limit. It is row 2 because the corner order is reversed. The same model without the sky flag
    // is refused.
    EXPECT_EQ(position(sky.vert[2]), (std::vector<int32_t>{0xFA00000, 0, 0}));
    for (const auto& row : sky.vert) EXPECT_LE(static_cast<int32_t>(row[0]), 0xFA00000);
    EXPECT_EQ(geometry(far, 0).message, "track: geometry lies beyond 4096 m");
}

TEST(FrrwGeometry, PlacementScalesTurnsAndMoves) {
    // Scale x by 2, quarter turn (rows (0, 0, 1), (0, 1, 0), (-1, 0, 0)), move row 0 by 1.0.
    const frrw_placement p = {{8192, 4096, 4096}, {0, 0, 4096, 0, 4096, 0, -4096, 0, 0}, {4096, 0, 0}};
    const geometry_out g =
        geometry(model_of({triangle_list({{0, 0, 0}, {20, 0, 0}, {0, 20, 0}})}, {material("m", lit_both)}), 0, &p);
    ASSERT_EQ(g.message, "");
    ASSERT_EQ(g.vert.size(), 3u);
    // (20, 0, 0) -> 640 in 1/4096 units -> rows (4096, 0, -640) -> (x, y, z) = (3277, -512, 0).
    EXPECT_EQ(position(g.vert[1]), (std::vector<int32_t>{3277, -512, 0}));
    // (0, 20, 0) -> rows (4096, 320, 0) -> (3277, 0, 256).
    EXPECT_EQ(position(g.vert[0]), (std::vector<int32_t>{3277, 0, 256}));
    // A scale of 2^40 with 12 fraction bits is 2^28. The 20-unit edge, 320 in 1/4096 units, would
    // grow to 320 * 2^28, far beyond 32 bits, and the message names the placement rather than the
    // 4096 m limit.
    const frrw_placement huge = {{int64_t{1} << 40, 4096, 4096}, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, {0, 0, 0}};
    EXPECT_EQ(geometry(model_of({triangle_list({{0, 0, 0}, {20, 0, 0}, {0, 20, 0}})}, {material("m", lit_both)}), 0,
                       &huge)
                  .message,
              "track: placement out of range");
}

TEST(FrrwGeometry, BillboardNodesNeedAPlacement) {
    kestin_model_spec sprite = model_of({triangle_list({{0, 0, 0}, {20, 0, 0}, {0, 20, 0}})}, {material("m", lit_both)});
    // Command 0x07 makes node 0 face the camera before the shape is drawn. Without a placement
    // this is refused with the number of such nodes; with one, even the identity, the triangle is
    // kept and the number is returned to the caller.
    sprite.commands = {0x06, 0, 0, 0, 0x07, 0, 0x04, 0, 0x05, 0, 0x01};
    EXPECT_EQ(geometry(sprite).message, "track: box has 1 camera-facing billboard nodes");
    const frrw_placement identity = {{4096, 4096, 4096}, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, {0, 0, 0}};
    const geometry_out placed = geometry(sprite, 0, &identity);
    ASSERT_EQ(placed.message, "");
    EXPECT_EQ(placed.billboards, 1u);
    EXPECT_EQ(placed.tris.size(), 1u);
}

// Runs frrw_corner on one vertex drawn with a material slot of the given texture matrix.
struct corner_case {
    const char* what;
    kestin_mesh_vertex vertex;
    uint32_t polygon;
    uint32_t width;
    // Four matrix terms followed by the s and t shifts, with 16 fraction bits: 0x10000 is 1.0 and
    // 0x8000 moves the texture by half its width.
    std::array<int32_t, 6> matrix;
    std::string message;
    frrw_corner_vertex expected;
};

TEST(FrrwGeometry, CornerConversion) {
    const std::array<int32_t, 6> identity = {0x10000, 0, 0, 0x10000, 0, 0};
    const auto vertex = [](std::array<int32_t, 3> p, int32_t s, int32_t t, uint16_t colour, std::array<int32_t, 3> n,
                           uint8_t has_normal) {
        kestin_mesh_vertex v{};
        std::memcpy(v.position, p.data(), sizeof(v.position));
        v.s = s;
        v.t = t;
        v.colour = colour;
        std::memcpy(v.normal, n.data(), sizeof(v.normal));
        v.has_normal = has_normal;
        // An arbitrary node number that conversion must carry through unchanged.
        v.node = 7;
        return v;
    };
    // Texture coordinates count sixteenths of a texel and come out as fractions of the texture: s
    // 64 is 4 texels, half of a width of 8, so 0x8000. In the matrix case s 16 is one texel, or
    // 0x2000; doubled it is 0x4000, and the shift makes 0xC000. Normals have 9 fraction bits, so
    // 512 is 1.0, and source y becomes target z. In the overflow case nearly 2048 widths times
    // nearly 32768 needs about 42 bits.
    const corner_case cases[] = {
        {"lit: white, normal in the target axes, half a texture in s",
         vertex({20, -20, 10}, 64, 0, 0x001F, {0, 512, 0}, 1),
         lit_both,
         8,
         identity,
         "",
         {{256, 128, -256}, 0x8000, 0, {0, 0, one}, 1, 0xFFFFFFFF, 7}},
        {"unlit: the vertex colour; a zero normal leaves none", vertex({0, 0, 0}, 0, 128, 0x001F, {0, 0, 0}, 1), unlit_both, 8, identity, "", {{0, 0, 0}, 0, 0x10000, {0, 0, 0}, 0, 0xFF0000FF, 7}},
        {"the texture matrix doubles s and shifts it by a half", vertex({0, 0, 0}, 16, 0, 0, {0, 0, 0}, 0), lit_both, 8, {0x20000, 0, 0, 0x10000, 0x8000, 0}, "", {{0, 0, 0}, 0xC000, 0, {0, 0, 0}, 0, 0xFFFFFFFF, 7}},
        {"no texture extent", vertex({0, 0, 0}, 0, 0, 0, {0, 0, 0}, 0), lit_both, 0, identity, "track: material m has no texture extent", {}},
        {"coordinates past 32 bits", vertex({0, 0, 0}, 32767, 0, 0, {0, 0, 0}, 0), lit_both, 1, {0x7FFFFFFF, 0, 0, 0x10000, 0, 0}, "track: material m texture coordinates overflow", {}},
        {"a position past 4096 m", vertex({0x7FFFFFFF, 0, 0}, 0, 0, 0, {0, 0, 0}, 0), lit_both, 8, identity, "track: geometry lies beyond 4096 m", {}},
    };
    for (const corner_case& c : cases) {
        SCOPED_TRACE(c.what);
        frrw_corner_vertex got{};
        std::string message;
        run_import(
            no_source, [&](ri_context* ctx) {
                frrw_model_builder b;
                frrw_model_init(&b, ctx, "track", 0, nullptr, 0, 15);
                kestin_material m{};
                std::strcpy(m.name, "m");
                m.polygon_attributes = c.polygon;
                m.texture_width = c.width;
                m.texture_height = 8;
                frrw_material_slot slot{};
                slot.material = &m;
                std::memcpy(slot.texture_matrix, c.matrix.data(), sizeof(slot.texture_matrix));
                frrw_corner(&got, &b, &c.vertex, &slot);
            },
            &message);
        EXPECT_EQ(message, c.message);
        // After a refusal the corner has no result to compare, so the message is the whole check.
        if (!c.message.empty()) continue;
        EXPECT_EQ(std::vector<int32_t>(got.position, got.position + 3),
                  std::vector<int32_t>(c.expected.position, c.expected.position + 3));
        EXPECT_EQ(got.u, c.expected.u);
        EXPECT_EQ(got.v, c.expected.v);
        EXPECT_EQ(got.has_normal, c.expected.has_normal);
        // A corner without a usable normal reports has_normal 0, even when the input flag was 1
        // but the vector was zero; its normal is then left out of the comparison.
        if (got.has_normal) {
            EXPECT_EQ(std::vector<int32_t>(got.normal, got.normal + 3),
                      std::vector<int32_t>(c.expected.normal, c.expected.normal + 3));
        }
        // Source 0x001F is red and is expected as 0xFF0000FF, so red sits in the low byte of a
        // vertex colour. Material colours differ: the round-trip test expects 0xFFFF0000 for the
        // same source value.
        EXPECT_EQ(got.colour, c.expected.colour);
        EXPECT_EQ(got.node, c.expected.node);
    }
}

kestin_node_pose pose_of(std::array<int32_t, 9> m, std::array<int32_t, 3> t) {
    kestin_node_pose p{};
    // The pose is twelve words: nine for the matrix by rows (36 bytes), then three for the
    // translation (12 bytes) from index 9.
    std::memcpy(p.matrix, m.data(), 36);
    std::memcpy(p.matrix + 9, t.data(), 12);
    // Without this mark the pose counts as the identity, whatever its matrix holds.
    p.written = 1;
    return p;
}

TEST(FrrwGeometry, PoseRelativeTransforms) {
    const std::array<int32_t, 9> identity = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    const std::array<int32_t, 9> turn = {0, -4096, 0, 4096, 0, 0, 0, 0, 4096};  // a quarter turn about z
    struct pose_case {
        const char* what;
        kestin_node_pose pose, rest;
        std::vector<int64_t> matrix, translation;
        std::string message;
    };
    // The result is the pose applied after the inverse of the rest pose. In the first case the
    // turn takes the rest offset (100, 0, 0) to (0, 100, 0), and 300 - 100 leaves 200. In the
    // second the inverse halves: 4096 becomes 2048 and the offset 40 becomes -20. The singular
    // matrix has two equal rows. In the last case (2^30 + 1)(2^30 - 1) - 2^60 is -1, so an inverse
    // exists but its terms are huge.
    const pose_case cases[] = {
        {"a turned, moved pose over a moved rest", pose_of(turn, {0, 300, 0}), pose_of(identity, {100, 0, 0}), {0, -4096, 0, 4096, 0, 0, 0, 0, 4096}, {0, 200, 0}, ""},
        {"a doubled rest pose halves", pose_of(identity, {0, 0, 0}), pose_of({8192, 0, 0, 0, 8192, 0, 0, 0, 8192}, {40, 0, 0}), {2048, 0, 0, 0, 2048, 0, 0, 0, 2048}, {-20, 0, 0}, ""},
        {"unwritten poses are the identity", kestin_node_pose{}, kestin_node_pose{}, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, {0, 0, 0}, ""},
        {"a singular rest pose", pose_of(identity, {0, 0, 0}), pose_of({4096, 0, 0, 4096, 0, 0, 0, 0, 4096}, {0, 0, 0}), {}, {}, "track: a rest-pose node matrix is singular"},
        {"a nearly singular rest pose under a huge pose",
         pose_of({INT32_MAX, 0, 0, 0, INT32_MAX, 0, 0, 0, INT32_MAX}, {0, 0, 0}),
         pose_of({(1 << 30) + 1, 1 << 30, 0, 1 << 30, (1 << 30) - 1, 0, 0, 0, 1 << 23}, {0, 0, 0}),
         {},
         {},
         "track: a node transform is out of range"},
    };
    for (const pose_case& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t m[9] = {}, t[3] = {};
        std::string message;
        run_import(
            no_source, [&](ri_context* ctx) {
                frrw_model_builder b;
                frrw_model_init(&b, ctx, "track", 0, nullptr, 0, 0);
                frrw_pose_relative(&b, &c.pose, &c.rest, m, t);
            },
            &message);
        EXPECT_EQ(message, c.message);
        if (!c.message.empty()) continue;
        EXPECT_EQ(std::vector<int64_t>(m, m + 9), c.matrix);
        EXPECT_EQ(std::vector<int64_t>(t, t + 3), c.translation);
    }
}

// Archives as file tables: each file a path and its bytes.
struct archive {
    std::string name;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    std::vector<wrz_file_row> rows;
    wrz_file_table table{};

    // The table borrows: its rows point into the byte vectors in files, and the table itself lives
    // in this object. The archive must therefore outlive the import that uses the table, and files
    // must not change meanwhile. Calling it again rebuilds the rows from scratch.
    const wrz_file_table* open() {
        rows.clear();
        for (const auto& f : files) {
            wrz_file_row r{};
            std::snprintf(r.path, sizeof(r.path), "%s", f.first.c_str());
            r.data = f.second.data();
            r.size = f.second.size();
            rows.push_back(r);
        }
        table = {};
        std::snprintf(table.name, sizeof(table.name), "%s", name.c_str());
        // Taken after the loop, since push_back may move the rows while they are being added.
        table.rows = rows.data();
        table.count = rows.size();
        return &table;
    }
};

std::vector<uint8_t> texture_block() {
    // 8 x 8 texels of two bytes each, all bits set. This block goes inside a model file, while
    // texture_file wraps the same image as a file of its own.
    std::vector<uint8_t> texels(8 * 8 * 2, 0xFF);
    return kestin_tex0_block({{"tex", 7, 0, 0, false, texels, {}}}, {});
}

std::vector<uint8_t> texture_file() {
    std::vector<uint8_t> texels(8 * 8 * 2, 0xFF);
    return kestin_btx_file({{"tex", 7, 0, 0, false, texels, {}}}, {});
}

struct resources_out {
    std::string message;
    // Stays -1 when the lookup fails with a message, which sets that apart from 0, a model that is
    // simply not there.
    int found = -1;
    std::string textures;
    uint32_t has_srt = 0, has_pattern = 0;
};

resources_out open_resources(archive models, archive* textures) {
    resources_out out;
    run_import(
        no_source, [&](ri_context* ctx) {
            frrw_model_resources r;
            out.found = frrw_resources(ctx, models.open(), textures != nullptr ? textures->open() : nullptr, "obj/box", &r);
            // The resources are read only when a model was found; their texture name is copied to
            // a string that outlives the import.
            if (out.found != 1) return;
            out.textures = r.textures.name;
            out.has_srt = r.has_srt;
            out.has_pattern = r.has_pattern;
        },
        &out.message);
    return out;
}

TEST(FrrwGeometry, ResourcesFindTexturesAndAnimations) {
    const kestin_model_spec box = model_of({triangle_list({{0, 0, 0}, {20, 0, 0}, {0, 20, 0}})}, {material("m", lit_both)});
    const std::vector<uint8_t> own = kestin_bmd_file({box}, texture_block());
    const std::vector<uint8_t> bare = kestin_bmd_file({box});
    const std::vector<uint8_t> pair = kestin_bmd_file({box, box});
    archive textures{"tex.carc", {{"obj/box.vqtex", texture_file()}}, {}, {}};
    archive no_textures{"tex.carc", {}, {}, {}};

    // Textures are looked for in three places in turn. All three exist here and the separate
    // texture archive wins. With that archive empty, the .vqtex file beside the model is taken,
    // and with no such file, the block inside the model file itself.
    const resources_out preferred =
        open_resources({"obj.carc", {{"obj/box.vqmdl", own}, {"obj/box.vqtex", texture_file()}}, {}, {}}, &textures);
    ASSERT_EQ(preferred.message, "");
    EXPECT_EQ(preferred.textures, "tex.carc/obj/box.vqtex");
    EXPECT_EQ(preferred.has_srt + preferred.has_pattern, 0u);
    EXPECT_EQ(open_resources({"obj.carc", {{"obj/box.vqmdl", own}, {"obj/box.vqtex", texture_file()}}, {}, {}},
                             &no_textures)
                  .textures,
              "obj.carc/obj/box.vqtex");
    EXPECT_EQ(open_resources({"obj.carc", {{"obj/box.vqmdl", own}}, {}, {}}, nullptr).textures, "obj.carc/obj/box.vqmdl");
    // "other" is the name of neither the model nor its material, yet both flags are set: finding
    // the files under the model's path is enough.
    const resources_out animated = open_resources(
        {"obj.carc", {{"obj/box.vqmdl", own}, {"obj/box.vqsra", kestin_srt_file("other", 1)}, {"obj/box.vqpat", kestin_pattern_file("other", 4)}}, {}, {}},
        nullptr);
    ASSERT_EQ(animated.message, "");
    EXPECT_EQ(animated.has_srt, 1u);
    EXPECT_EQ(animated.has_pattern, 1u);

    // The path must match in full: obj/boxy begins with obj/box but does not count. A missing
    // model gives 0 and no message, whereas a model without textures or a file with two models
    // stops the import.
    const resources_out missing = open_resources({"obj.carc", {{"obj/boxy.vqmdl", own}}, {}, {}}, &textures);
    EXPECT_EQ(missing.found, 0);
    EXPECT_EQ(missing.message, "");
    EXPECT_EQ(open_resources({"obj.carc", {{"obj/box.vqmdl", bare}}, {}, {}}, nullptr).message,
              "obj.carc/obj/box.vqmdl has no textures");
    EXPECT_EQ(open_resources({"obj.carc", {{"obj/box.vqmdl", pair}}, {}, {}}, &textures).message,
              "obj.carc/obj/box.vqmdl holds 2 models");
}

struct object_out {
    std::string message;
    frrw_object_mesh_result result{};  // its buffers die with the import
    // Copies of the result's vertex and triangle buffers, which can still be read after the import
    // has ended.
    std::vector<uint8_t> vertices, triangles;
    std::vector<uint8_t> pack;  // the built pack, when asked for
};

// The mesh and its rig are stored under this same id and are told apart by the kind of their
// sections.
constexpr uint32_t mesh_id = 0x51480001;
constexpr uint32_t material_base = 0x51490010;

object_out object_mesh(const kestin_model_spec& spec, const std::vector<uint8_t>* animation = nullptr,
                       bool keep_pack = false) {
    object_out out;
    archive models{"obj.carc", {{"box.vqmdl", kestin_bmd_file({spec}, texture_block())}}, {}, {}};
    tova_rom_import_result built{};
    run_import(
        no_source, [&](ri_context* ctx) {
            frrw_model_resources r;
            // No texture archive is passed, so the textures come from the block built into the
            // model file. ASSERT_EQ leaves just this callback when it fails, and the code after
            // run_import still runs.
            ASSERT_EQ(frrw_resources(ctx, models.open(), nullptr, "box", &r), 1);
            kestin_joint_animation a;
            if (animation != nullptr) kestin_bca(&a, ctx, animation->data(), animation->size(), "box.vqjnt");
            // A null animation gives a still mesh; with one, the node limits apply and a rig is
            // written as well.
            frrw_object_mesh(&out.result, ctx, "box", &r, animation != nullptr ? &a : nullptr, mesh_id, material_base, 1);
            out.vertices.assign(out.result.vertices->data, out.result.vertices->data + out.result.vertices->length);
            out.triangles.assign(out.result.triangles->data, out.result.triangles->data + out.result.triangles->length);
        },
        &out.message, keep_pack ? &built : nullptr);
    // The pack bytes belong to the import result, so they are copied before it is freed. Starting
    // from a zeroed result lets the free call run even when no pack was asked for.
    if (keep_pack && built.bytes != nullptr) out.pack.assign(built.bytes, built.bytes + built.size);
    tova_rom_import_free(&built);
    return out;
}

std::vector<uint8_t> still_animation(uint32_t frames = 2) {
    // The clip carries no tracks, so it moves no node.
    return kestin_animation_file("BCA0", "JNT0", {{"idle", kestin_joint_body({}, {}, {}, frames)}});
}

const std::vector<point> tri = {{0, 0, 0}, {20, 0, 0}, {0, 20, 0}};

TEST(FrrwGeometry, BillboardModelsAndRigLimits) {
    kestin_model_spec tree = model_of({triangle_list(tri)}, {material("m", lit_both)},
                                      {plain_node("trunk"), plain_node("leaves")});
    tree.commands = {0x06, 0, 0, 0, 0x07, 1, 0x04, 0, 0x05, 0, 0x01};
    kestin_model_spec sprite = tree;
    sprite.nodes = {plain_node("sprite")};
    // The model's single node faces the camera, so the object as a whole is marked as a billboard
    // and keeps its one triangle. The tree has a plain node beside its camera-facing one; it is
    // refused when animated, since the two cannot be combined.
    sprite.commands = {0x06, 0, 0, 0, 0x07, 0, 0x04, 0, 0x05, 0, 0x01};
    const object_out single = object_mesh(sprite);
    ASSERT_EQ(single.message, "");
    EXPECT_EQ(single.result.billboard, 1u);
    EXPECT_EQ(single.result.triangle_count, 1u);

    const std::vector<uint8_t> still = still_animation();
    EXPECT_EQ(object_mesh(tree, &still).message, "box: animated model has camera-facing nodes");
    std::vector<kestin_entry> many;
    for (int i = 0; i < 65; ++i) many.push_back(plain_node("n" + std::to_string(i)));
    EXPECT_EQ(object_mesh(model_of({triangle_list(tri)}, {material("m", lit_both)}, many), &still).message,
              "box: animated model has 65 nodes (rigs hold 1..64)");
    // Dropping one of the 65 nodes leaves 64, the largest number that a rig accepts.
    many.pop_back();
    EXPECT_EQ(object_mesh(model_of({triangle_list(tri)}, {material("m", lit_both)}, many), &still).message, "");
}

TEST(FrrwGeometry, CrossedCopyTurnsAQuarterTurn) {
    kestin_model_spec tree = model_of({triangle_list(tri)}, {material("m", lit_both)},
                                      {plain_node("trunk"), plain_node("leaves")});
    tree.commands = {0x06, 0, 0, 0, 0x07, 1, 0x04, 0, 0x05, 0, 0x01};
    const object_out crossed = object_mesh(tree);
    ASSERT_EQ(crossed.message, "");
    // The tree is not a billboard as a whole. Its camera-facing shape is stored twice instead, the
    // second time turned about the vertical, which makes two triangles out of one.
    EXPECT_EQ(crossed.result.billboard, 0u);
    ASSERT_EQ(crossed.result.triangle_count, 2u);
    // Triangle 1's corners come from the turned copy: source x becomes -y, source z becomes x.
    const uint8_t* t = crossed.triangles.data() + 8;
    std::vector<std::vector<int32_t>> corners;
    for (int c = 0; c < 3; ++c) {
        const uint8_t* v = crossed.vertices.data() + 20 * orvane_le16(t + 2 * c);
        corners.push_back({orvane_le32s(v), orvane_le32s(v + 4), orvane_le32s(v + 8)});
    }
    EXPECT_EQ(corners, (std::vector<std::vector<int32_t>>{{0, 0, 256}, {0, -256, 0}, {0, 0, 0}}));
}

// A 64 x 32 grid of points (2048) covered by 3906 triangles, then `copies` more copies of the
// first triangle, and with `extra` one copy replaced by a triangle through a new point.
kestin_model_spec grid(uint32_t copies, bool extra) {
    std::vector<point> corners;
    const auto p = [](int i, int j) { return point{20 * i, 0, 20 * j}; };
    for (int j = 0; j < 31; ++j)
        for (int i = 0; i < 63; ++i) {
            // Both triangles of a cell wind the same way in one flat plane, so their normals agree
            // and corners at the same point can share a vertex. Different normals would raise the
            // count above 2048.
            for (const point& c : {p(i, j), p(i + 1, j), p(i, j + 1)}) corners.push_back(c);
            for (const point& c : {p(i + 1, j), p(i + 1, j + 1), p(i, j + 1)}) corners.push_back(c);
        }
    for (uint32_t k = 0; k < copies; ++k)
        for (const point& c : {p(0, 0), p(1, 0), p(0, 1)}) corners.push_back(c);
    // Row 40 lies outside the grid's rows 0 to 31, so this triangle adds exactly one new vertex.
    if (extra)
        for (const point& c : {p(0, 0), p(1, 0), p(0, 40)}) corners.push_back(c);
    return model_of({triangle_list(corners)}, {material("m", lit_both)});
}

TEST(FrrwGeometry, MeshLimits) {
    const std::string limits = " (meshes hold 1..4096 triangles over 2048 vertices)";
    struct limit_case {
        const char* what;
        kestin_model_spec model;
        std::string message;
    };
    kestin_model_spec nothing = model_of({triangle_list(tri)}, {material("m", 1 | 31u << 16)});
    // The counts are taken after equal corners are merged: 3906 + 190 = 4096 triangles have 12288
    // corners but 2048 vertices. Repeated triangles are kept, so 191 copies exceed one limit
    // alone. With 189 copies and the extra triangle the total is again 4096, and only the vertex
    // limit is passed.
    const limit_case cases[] = {
        {"2048 vertices and 4096 triangles", grid(190, false), ""},
        {"one more triangle", grid(191, false), "box: 2048 vertices and 4097 triangles" + limits},
        {"one more vertex", grid(189, true), "box: 2049 vertices and 4096 triangles" + limits},
        {"no triangles", nothing, "box: 0 vertices and 0 triangles" + limits},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.what);
        const object_out o = object_mesh(c.model);
        EXPECT_EQ(o.message, c.message);
        if (c.message.empty()) {
            EXPECT_EQ(o.result.vertex_count, 2048u);
            EXPECT_EQ(o.result.triangle_count, 4096u);
        }
    }
}

// Two materials (textured unlit translucent; untextured lit with fog) on two of three nodes,
// the middle node moved by its animation track.
TEST(FrrwGeometry, ObjectMeshRoundTripsThroughTheModelReaders) {
    // Alpha 16 of 31 makes glass translucent, and it has no light bit. Paint is opaque and lit,
    // and bit 15 turns fog on.
    kestin_material_spec glass = material("glass", 3u << 6 | 16u << 16);
    kestin_material_spec paint = material("paint", 1 | 3u << 6 | 1u << 15 | 31u << 16, 0x001F);
    kestin_model_spec m = model_of({triangle_list(tri), triangle_list({{0, 0, 40}, {20, 0, 40}, {0, 20, 40}})},
                                   {glass, paint},
                                   {plain_node("root"), plain_node("arm", {4096, 0, 0}), plain_node("tip", {0, 0, 4096})});
    // Ties the texture to material 0 alone, so paint stays without an image.
    m.texture_pairs = {{"tex", {0}}};
    m.commands = {0x06, 0, 0, 0, 0x04, 0, 0x05, 0, 0x06, 1, 0, 0, 0x04, 1, 0x05, 1, 0x06, 2, 0, 0, 0x01};
    std::vector<uint8_t> track;
    // The top byte of the header names node 1, the arm. The three words after it are a translation
    // with 12 fraction bits, so 8192 is 2.0 in y.
    le_append32(track, 1u << 24 | 0x38 | 0x40 | 0x400);
    for (const int32_t v : {0, 8192, 0}) le_append32(track, static_cast<uint32_t>(v));
    const std::vector<uint8_t> clip = kestin_animation_file("BCA0", "JNT0", {{"idle", kestin_joint_body({track}, {}, {}, 2)}});
    const object_out o = object_mesh(m, &clip, true);
    ASSERT_EQ(o.message, "");
    ASSERT_FALSE(o.pack.empty());

    orvane_asset_pack pack{};
    ASSERT_EQ(orvane_asset_pack_open(o.pack.data(), o.pack.size(), &pack), 0);
    orvane_model_mesh mesh{};
    ASSERT_EQ(orvane_model_mesh_open(&pack, mesh_id, &mesh), 1);
    EXPECT_EQ(mesh.vertex_count, 6u);
    EXPECT_EQ(mesh.triangle_count, 2u);
    ASSERT_EQ(mesh.slot_count, 2u);
    // Glass is unlit, so its material colour is white although its diffuse value is red. Its
    // translucency shows in the blend flag, not in the alpha of this colour. Paint takes its red
    // from the diffuse value 0x001F.
    EXPECT_EQ(mesh.materials[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(mesh.materials[0].flags, 0x20u);  // blend, unlit, no fog
    EXPECT_EQ(mesh.materials[0].image.width, 8u);
    EXPECT_EQ(mesh.materials[1].colour, 0xFFFF0000u);
    EXPECT_EQ(mesh.materials[1].flags, 0x0Cu);  // lit and fog
    EXPECT_EQ(mesh.materials[1].image.width, 0u);
    int32_t position[3], texture[2];
    ASSERT_EQ(orvane_model_vertex(&mesh, 0, position, texture), 1);
    // The first vertex is the last source corner (0, 20, 0): 20 * 12.8 is 256, and source y
    // becomes target z.
    EXPECT_EQ(std::vector<int32_t>(position, position + 3), (std::vector<int32_t>{0, 0, 256}));
    uint16_t indices[3], slot = 0;
    ASSERT_EQ(orvane_model_triangle(&mesh, 1, indices, &slot), 1);
    EXPECT_EQ(slot, 1u);

    orvane_model_rig rig{};
    ASSERT_EQ(orvane_model_rig_open(&pack, mesh_id, &mesh, &rig), 1);
    EXPECT_EQ(rig.node_count, 3u);
    EXPECT_EQ(rig.clip_count, 1u);
    // Three nodes in each of two frames.
    EXPECT_EQ(rig.pose_count, 6u);
    EXPECT_EQ(rig.clips[0].clip_id, orvane_le32(reinterpret_cast<const uint8_t*>("IDLE")));
    EXPECT_EQ(rig.clips[0].frame_count, 2u);
    EXPECT_EQ(rig.clips[0].loop, 1u);
    // One node per vertex: the first shape was drawn under the root and the second under the arm.
    // The third node draws nothing and so owns no vertex, but still gets poses.
    EXPECT_EQ(std::vector<uint8_t>(rig.vertex_nodes, rig.vertex_nodes + 6), (std::vector<uint8_t>{0, 0, 0, 1, 1, 1}));
    // Frame 1: the arm moved from (1, 0, 0) to (0, 2, 0) world units: (-1, 2, 0) in the target
    // axes (x, z, y) as metres; the root stays; the tip follows the arm.
    const auto pose = [&](uint32_t frame, uint32_t node) {
        std::vector<int32_t> words;
        // A pose is twelve words, or 48 bytes, and the poses of one frame stand together. Frame 1
        // of node 1 is therefore pose 1 * 3 + 1 = 4, at byte 192.
        for (int w = 0; w < 12; ++w) words.push_back(orvane_le32s(rig.poses + 48 * (frame * 3 + node) + 4 * w));
        return words;
    };
    // Three rows of four words, the last of each row being the translation. Poses are relative to
    // the rest pose, so a node that does not move has the identity. One world unit is 0.8 m here:
    // -1 gives -52429 and 2 gives 104858 in Q16.16, the latter in the third row because source y
    // is target z.
    const std::vector<int32_t> moved = {65536, 0, 0, -52429, 0, 65536, 0, 0, 0, 0, 65536, 104858};
    EXPECT_EQ(pose(1, 1), moved);
    EXPECT_EQ(pose(1, 2), moved);
    EXPECT_EQ(pose(0, 0), (std::vector<int32_t>{65536, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 65536, 0}));
}

TEST(FrrwGeometry, RigNodeBytesArePaddedToWords) {
    const std::vector<uint8_t> still = still_animation(1);
    const object_out o = object_mesh(model_of({triangle_list(tri)}, {material("m", lit_both)}), &still, true);
    ASSERT_EQ(o.message, "");
    orvane_asset_pack pack{};
    ASSERT_EQ(orvane_asset_pack_open(o.pack.data(), o.pack.size(), &pack), 0);
    orvane_asset_pack_section s{};
    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 109, mesh_id, &s), 0);
    // A 32-byte header, 3 node bytes padded to 4, one 16-byte clip record and one 48-byte pose for
    // the single node and frame. Without the padding byte the clip id would start at 35 instead of
    // 36, off the word boundary.
    ASSERT_EQ(s.size, 32u + 4 + 16 + 48);
    EXPECT_EQ(std::vector<uint8_t>(s.data + 32, s.data + 40), (std::vector<uint8_t>{0, 0, 0, 0, 'I', 'D', 'L', 'E'}));
}

}  // namespace
