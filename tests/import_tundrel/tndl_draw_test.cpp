// The display-list drawer of the actor meshes and the rigs made through it: faults with their
// messages, geometry, textures, materials, flipbooks, sprite flipbooks and armatures, read back
// through the program's mesh, material and rig readers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "import_tundrel/tndl_draw.h"
#include "import_tundrel/tndl_rig.h"
#include "pack/model_assets.h"
#include "pack/native_image.h"
#include "support/import_outcome.h"
#include "support/tundrel_actors.h"
#include "support/tundrel_cartridge.h"

namespace {

// These tests build small byte segments holding vertices, textures and display-list commands, run
// the drawer or a rig maker over them, and compare either the fault message or the finished pack
// with worked values. The run helpers hand a callback an opened import context and store status,
// message and pack in an import_outcome: status 1 is success, 0 a fault. State that exists only
// while the import runs, such as loaded slots and flipbook swaps, is checked inside the callback.
// What was written is checked afterwards by opening the pack, where the mesh must be opened before
// the rig that refers to it.
const std::vector<uint8_t> kSource(16, 0);

// A segment of test bytes, at least `size` long.
struct segment_bytes {
    std::vector<uint8_t> bytes;
    explicit segment_bytes(size_t size) : bytes(size, 0) {}
    // Copies without growing the segment, so the caller must keep at + data.size() within the size
    // given at construction.
    void put(size_t at, const std::vector<uint8_t>& data) { std::copy(data.begin(), data.end(), bytes.begin() + at); }
};

// Each pair becomes one 8-byte command, so the n-th command of a list sits at byte 8 n. The
// addresses in the expected messages depend on this.
std::vector<uint8_t> commands(std::initializer_list<std::pair<uint32_t, uint32_t>> list) {
    std::vector<uint8_t> out;
    for (const auto& [w0, w1] : list) tundrel_command(out, w0, w1);
    return out;
}

// 1040 is 1024 + 16: the count lands from bit 10 up, and the low ten bits get the byte length of
// the 16-byte vertices less one. For load(3, 0) that is 3119 = 0xC2F, which splits into count 3
// and length 47. Shifting the first slot by 17 stores it doubled from bit 16 up, as tri does with
// its indices.
constexpr uint32_t load(uint32_t count, uint32_t first) { return 0x04000000u | first << 17 | (1040 * count - 1); }
// Indices are stored doubled, one per byte, so a valid triangle holds even bytes: tri(0, 1, 2) is
// 0x000204.
constexpr uint32_t tri(uint32_t a, uint32_t b, uint32_t c) { return (2 * a) << 16 | (2 * b) << 8 | 2 * c; }

// Four vertices of a 32 x 32 square (texel coordinates 0..W) at offset 0 of segment 4, then
// three collinear ones at 64.
std::vector<uint8_t> square(int16_t texels) {
    // Texture coordinates count 32 to a texel. Across, the square spans the `texels` argument, so
    // 64 over a 32-texel image repeats it once; down, it always spans 32 texels. The x = y = z
    // steps of the last three points put them on one line, giving a triangle without area.
    std::vector<uint8_t> v;
    tundrel_vertex(v, 0, 0, 0, 0, 0, 0x10203040u);
    tundrel_vertex(v, 32, 0, 0, static_cast<int16_t>(texels * 32), 0, 0x10203040u);
    tundrel_vertex(v, 0, 0, 32, 0, 32 * 32, 0x10203040u);
    tundrel_vertex(v, 32, 0, 32, static_cast<int16_t>(texels * 32), 32 * 32, 0x10203040u);
    tundrel_vertex(v, 0, 0, 0, 0, 0, 0xFFFFFFFFu);
    tundrel_vertex(v, 8, 0, 8, 0, 0, 0xFFFFFFFFu);
    tundrel_vertex(v, 16, 0, 16, 0, 0, 0xFFFFFFFFu);
    return v;
}

// Runs `body` with a draw context over segments 4 (vertices), 5 (textures) and 7 (lists).
void with_draw(import_outcome* out, segment_bytes& vertices, segment_bytes& textures, segment_bytes& lists,
               const std::function<void(tndl_draw*)>& body) {
    // The views point into the caller's vectors and the drawer is given the address of the local
    // table, so both must outlive `body`. A view's index is the top byte of the addresses that
    // reach it: 0x07000100 is byte 0x100 of the lists.
    run_opened(
        kSource, [&](ri_context* ctx) {
            segment_table table{};
            table.views[4] = {vertices.bytes.data(), vertices.bytes.size()};
            table.views[5] = {textures.bytes.data(), textures.bytes.size()};
            table.views[7] = {lists.bytes.data(), lists.bytes.size()};
            // The drawer comes zeroed from the context's buffers, so it starts with no slot loaded
            // before tndl_draw_init fills in the rest.
            auto* d = reinterpret_cast<tndl_draw*>(ri_buf_zero(ctx, sizeof(tndl_draw))->data);
            tndl_draw_init(d, ctx, "mesh", &table);
            body(d);
        },
        out);
}

}  // namespace

TEST(TundrelDraw, FaultsEndWithTheirMessages) {
    segment_bytes vertices(0x200);
    vertices.put(0, square(32));
    segment_bytes textures(0x1000);
    // Ten nested calls: list k at 0x100 k calls list k + 1, up to list 10.
    segment_bytes nested(0x1000);
    // 0x06000000 calls and comes back, so each list also needs its own 0xB8 end; the 0x06010000
    // form in the first case below jumps without returning.
    for (uint32_t k = 0; k < 10; ++k) nested.put(0x100 * k, commands({{0x06000000u, 0x07000000u + 0x100 * (k + 1)}, {0xB8000000u, 0}}));
    nested.put(0xA00, commands({{0xB8000000u, 0}}));
    // Each message pins one check. Slots 20 to 35 pass the last slot, 31. 32 vertices need 0x200
    // bytes but 0x100 remain at 0x100. In the odd-index case the bytes 1 and 3 would halve to
    // loaded slots 0 and 1, so the refusal comes from oddness alone. Tile corners are in quarter
    // texels: 0x4AC / 4 + 1 = 300 and 0x7C / 4 + 1 = 32.
    const struct {
        const char* what;
        std::vector<uint8_t> list;
        const char* message;
    } cases[] = {
        {"a list that jumps to itself", commands({{0x00000000u, 0}, {0x06010000u, 0x07000000u}}), "mesh: display-list cycle/budget"},
        {"a misaligned call", commands({{0x06000000u, 0x07000004u}}), "mesh: misaligned display list 0x07000004"},
        {"a list running off its segment", commands({{0x00000000u, 0}}), "mesh: unresolved segment address 0x07000008"},
        {"an unknown command", commands({{0xD7000000u, 0}}), "mesh: unsupported display-list command 0xD7"},
        {"16 vertices into slot 20", commands({{load(16, 20), 0x04000000u}}), "mesh: invalid vertex load"},
        {"no vertices", commands({{0x04000000u | 20 << 17, 0x04000000u}}), "mesh: invalid vertex load"},
        {"vertices outside their segment", commands({{load(32, 0), 0x04000100u}}),
         "mesh: unresolved segment address 0x04000100"},
        {"an unloaded slot", commands({{load(3, 0), 0x04000000u}, {0xBF000000u, tri(0, 1, 3)}}),
         "mesh: triangle uses unloaded vertex"},
        {"an odd index", commands({{load(3, 0), 0x04000000u}, {0xBF000000u, 0x00000103u}}),
         "mesh: triangle uses unloaded vertex"},
        {"a tile of 300 texels", commands({{0xBB000001u, 0}, {0xF2000000u, 0x004AC07Cu}, {load(3, 0), 0x04000000u}, {0xBF000000u, tri(0, 1, 2)}}),
         "mesh: unsupported texture tile 300x32"},
        {"a texture outside its segment", commands({{0xBB000001u, 0}, {0xFD000000u, 0x05000F00u}, {0xF3000000u, 0}, {load(3, 0), 0x04000000u}, {0xBF000000u, tri(0, 1, 2)}}),
         "mesh: unresolved segment address 0x05000F00"},
    };
    for (const auto& c : cases) {
        // The segment is exactly as long as the list. With spare zero bytes behind it, the list
        // without an end would read on, and the fault would not name 0x07000008, the first address
        // after its one command.
        segment_bytes lists(c.list.size());
        lists.put(0, c.list);
        import_outcome out;
        with_draw(&out, vertices, textures, lists, [](tndl_draw* d) { draw_list(d, 0x07000000u, 0); });
        EXPECT_EQ(out.status, 0) << c.what;
        EXPECT_EQ(out.message, c.message) << c.what;
    }
    // Starting at list 0 the chain reaches list 10, eleven levels deep.
    import_outcome deep;
    with_draw(&deep, vertices, textures, nested, [](tndl_draw* d) { draw_list(d, 0x07000000u, 0); });
    EXPECT_EQ(deep.message, "mesh: display-list nesting limit");
    // Nine levels (0..8) are fine.
    import_outcome nine;
    // Starting at 0x200 enters the same chain at list 2, so lists 2 to 10 make nine levels and the
    // last one ends normally.
    with_draw(&nine, vertices, textures, nested, [](tndl_draw* d) { draw_list(d, 0x07000200u, 0); });
    EXPECT_EQ(nine.status, 1) << nine.message;

    // 16 vertices into slot 16 load; a mesh without triangles cannot be written.
    segment_bytes lists(0x20);
    // 16 + 16 = 32 fills the slots exactly up to the last one, the accepted neighbour of the
    // 16-into-20 case.
    lists.put(0, commands({{load(16, 16), 0x04000000u}, {0xB8000000u, 0}}));
    segment_bytes many(0x200);
    import_outcome empty;
    with_draw(&empty, many, textures, lists, [](tndl_draw* d) {
        draw_list(d, 0x07000000u, 0);
        // Slot 31 is the last one loaded and slot 15 the one just below the range, so a load
        // shifted by one slot would show. These checks must come before write_mesh_shaded, which
        // ends the run with the fault expected below. That message counts 0 vertices despite the
        // load: loading fills slots, not the mesh.
        EXPECT_EQ(d->loaded[31], 1);
        EXPECT_EQ(d->loaded[15], 0);
        write_mesh_shaded(d, 1, 0x100, 0, 0);
    });
    EXPECT_EQ(empty.message, "mesh: 0 vertices and 0 triangles (meshes hold 1..4096 triangles over 2048 vertices)");
}

TEST(TundrelDraw, TrianglesColoursAndMirroredTextures) {
    segment_bytes vertices(0x200);
    // 64 texels across a 32-texel image make the square cover the image and its mirrored copy.
    vertices.put(0, square(64));
    segment_bytes textures(0x1000);
    // A 32 x 32 16-bit texture: column x holds red x (opaque).
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            // Red takes the top five bits and the lowest bit is alpha, stored high byte first.
            // Column 31 gives 0xF801, which must widen to full red, 0xFFFF0000, in the image read
            // back.
            const uint32_t c = x << 11 | 1;
            textures.bytes[2 * (32 * y + x)] = static_cast<uint8_t>(c >> 8);
            textures.bytes[2 * (32 * y + x) + 1] = static_cast<uint8_t>(c);
        }
    segment_bytes lists(0x100);
    // State commands act on the triangles after them, so the triangle drawn before texturing is
    // switched on gets a material of its own. The two-triangle command carries the same triangle
    // in both words.
    lists.put(0, commands({
                     {load(7, 0), 0x04000000u},
                     {0xBF000000u, tri(4, 5, 6)},  // collinear: nothing
                     {0xBF000000u, tri(0, 1, 2)},  // untextured, no combiner: vertex colours
                     {0xBB000001u, 0},             // texturing on
                     {0xFD100000u, 0x05000000u},
                     {0xF5100000u, 0x00000100u},  // 16-bit RGBA, s mirrored
                     {0xF3000000u, 0},
                     {0xF2000000u, 0x0007C07Cu},  // 32 x 32
                     {0xB1000000u | tri(1, 3, 2), tri(1, 3, 2)},
                     {0xB8000000u, 0},
                 }));
    import_outcome out;
    with_draw(&out, vertices, textures, lists, [](tndl_draw* d) {
        draw_list(d, 0x07000000u, 0);
        // One untextured triangle plus two from the double command: the collinear one is dropped,
        // while the repeated one is kept twice.
        EXPECT_EQ(d->builder.tables[FRRW_TRIS].row_count, 3u);
        write_mesh_shaded(d, 0x77, 0x700, 0, 1);
    });
    ASSERT_EQ(out.status, 1) << out.message;
    orvane_model_mesh mesh{};
    ASSERT_EQ(orvane_model_mesh_open(&out.pack, 0x77, &mesh), 1);
    ASSERT_EQ(mesh.slot_count, 2u);
    // Material 0: untextured, averaged vertex colour 0x10203040 as ARGB.
    EXPECT_EQ(mesh.materials[0].colour, 0x40102030u);
    EXPECT_EQ(mesh.materials[0].image.pixels, nullptr);
    // Material 1: 64 x 32, the right half the left half reversed.
    const orvane_native_image& image = mesh.materials[1].image;
    ASSERT_EQ(image.width, 64);
    ASSERT_EQ(image.height, 32);
    EXPECT_EQ(orvane_native_image_pixel(&image, 0, 0), 0xFF000000u);
    EXPECT_EQ(orvane_native_image_pixel(&image, 31, 3), 0xFFFF0000u);
    // Columns pair up around the middle, 32 with 31 and 63 with 0, so a plain repeat of the image
    // would fail here.
    for (uint32_t x = 0; x < 32; ++x)
        EXPECT_EQ(orvane_native_image_pixel(&image, 63 - x, 7), orvane_native_image_pixel(&image, x, 7)) << x;
    // Texture coordinates over both halves: u of vertex 1 (s = 64 texels) is 0x10000; positions in
    // metres with height as z: 32 units = 32 x 65536 x 5 / 88 = 119156.
    bool full_u = false;
    // The order of vertices in the mesh is not assumed: every position must be a corner of the
    // square, and one vertex reaching the full u is enough. 64 texels over the 64-wide mirrored
    // image is 1.0, or 0x10000.
    for (uint32_t i = 0; i < mesh.vertex_count; ++i) {
        int32_t p[3], t[2];
        ASSERT_EQ(orvane_model_vertex(&mesh, i, p, t), 1);
        EXPECT_TRUE(p[0] == 0 || p[0] == 119156) << p[0];
        EXPECT_TRUE(p[1] == 0 || p[1] == 119156) << p[1];
        EXPECT_EQ(p[2], 0);
        full_u = full_u || t[0] == 0x10000;
    }
    EXPECT_TRUE(full_u);
}

TEST(TundrelDraw, MaterialsAndFlipbooks) {
    segment_bytes vertices(0x200);
    vertices.put(0, square(32));
    segment_bytes textures(0x10000);
    // Seventeen textures 0x800 apart, each drawn once.
    std::vector<std::pair<uint32_t, uint32_t>> list = {{load(3, 0), 0x04000000u}, {0xBB000001u, 0}, {0xF5700000u, 0x00000200u}};
    // Every address is new and so needs a material of its own; the seventeenth goes past the limit
    // of 16.
    for (uint32_t k = 0; k < 17; ++k) {
        list.push_back({0xFD000000u, 0x05000000u + 0x800 * k});
        list.push_back({0xF3000000u, 0});
        list.push_back({0xBF000000u, tri(0, 1, 2)});
    }
    std::vector<uint8_t> bytes;
    for (const auto& [w0, w1] : list) tundrel_command(bytes, w0, w1);
    tundrel_command(bytes, 0xB8000000u, 0);
    segment_bytes lists(bytes.size());
    lists.put(0, bytes);
    import_outcome out;
    with_draw(&out, vertices, textures, lists, [](tndl_draw* d) { draw_list(d, 0x07000000u, 0); });
    EXPECT_EQ(out.message, "mesh: more than 16 materials");

    // An eight-frame flipbook from the first texture: seven swaps.
    segment_bytes one(0x60);
    // 48 bytes are the first six commands: the three of the setup and the three that draw texture
    // 0. The end command then follows at byte 48.
    one.put(0, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 48));
    one.put(48, commands({{0xB8000000u, 0}}));
    import_outcome flip;
    with_draw(&flip, vertices, textures, one, [](tndl_draw* d) {
        draw_list(d, 0x07000000u, 0);
        ri_buffer* swaps = ri_buf(d->builder.context);
        // The row gives frames 0x800 bytes apart, eight of them, with 3 steps for each frame but
        // the last, which holds for 5. A step is two ticks, so the cycle is 2 x (7 x 3 + 5) = 52
        // ticks.
        const tndl_flipbook_row row{0, 0, 0x800, 0, 8, 3, 5};
        EXPECT_EQ(flipbook_swaps(d, &row, 0x05000000u, swaps), 7u);
        ASSERT_EQ(swaps->length, 7u * 16);
        // Frame 0 is the texture already drawn, so eight frames need seven swaps of four
        // little-endian words. The last two words are the cycle length and the start: swaps start
        // at ticks 6, 12 and so on to 42, and the last frame stays for the 10 ticks up to 52.
        for (uint32_t i = 0; i < 7; ++i) {
            const uint8_t* s = swaps->data + 16 * i;
            EXPECT_EQ(orvane_le32(s), 0u);
            EXPECT_EQ(orvane_le32(s + 4), i + 1);
            EXPECT_EQ(orvane_le32(s + 8), 2u * (7 * 3 + 5));
            EXPECT_EQ(orvane_le32(s + 12), 2u * (i + 1) * 3);
        }
        // The list drew 0x05000000 alone, and steps of 0x800 from 0x05000100 do not meet it, so
        // there is no material to animate and the run ends with a fault.
        const tndl_flipbook_row missing{0, 0, 0x800, 1, 8, 3, 5};
        flipbook_swaps(d, &missing, 0x05000100u, swaps);
    });
    EXPECT_EQ(flip.message, "mesh: flipbook frame is not drawn");
}

TEST(TundrelRig, SpriteFlipbookShowsOneQuadPerStep) {
    segment_bytes textures(0x2000);
    // Each 32 x 32 frame of one byte per texel gets its own fill value, so the four images differ
    // although they share one palette.
    for (uint32_t f = 0; f < 4; ++f) std::memset(textures.bytes.data() + 0x400 * f, static_cast<int>(f + 1), 0x400);
    import_outcome out;
    run_opened(
        kSource, [&](ri_context* ctx) {
            segment_table table{};
            table.views[5] = {textures.bytes.data(), textures.bytes.size()};
            frrw_model_builder course;
            frrw_model_init(&course, ctx, "T7Q Test", 0, nullptr, 0, 1);
            uint32_t meshes = 0, collidables = 0;
            // The pass holds pointers to the two counters, which must outlive it; the mesh counter
            // is read back after the call.
            tndl_actor_pass pass{&course, &table, 2, &meshes, &collidables};
            auto* d = reinterpret_cast<tndl_draw*>(ri_buf_zero(ctx, sizeof(tndl_draw))->data);
            tndl_draw_init(d, ctx, "T7Q Test smoke", &table);
            const uint8_t sequence[6] = {0, 1, 2, 3, 2, 1};
            const uint32_t textures_at[4] = {0x05000000u, 0x05000400u, 0x05000800u, 0x05000C00u};
            const uint32_t palettes_at[4] = {0x05001000u, 0x05001000u, 0x05001000u, 0x05001000u};
            // The id is built from the course and the meshes made so far: 0x54500000 + (course +
            // 1) x 0x100 + count, here course 2 and none yet. Six steps play four images, so
            // images 1 and 2 are shown twice without being stored twice.
            EXPECT_EQ(sprite_frames(&pass, d, sequence, 6, 4, 40, 40, textures_at, palettes_at, 32, 32, 0), 0x54500300u);
            EXPECT_EQ(meshes, 1u);
        },
        &out);
    ASSERT_EQ(out.status, 1) << out.message;
    orvane_model_mesh mesh{};
    ASSERT_EQ(orvane_model_mesh_open(&out.pack, 0x54500300u, &mesh), 1);
    // Four quads of two triangles, one quad and one node per image; the poses are 6 steps x 4
    // nodes = 24.
    EXPECT_EQ(mesh.triangle_count, 8u);
    orvane_model_rig rig{};
    ASSERT_EQ(orvane_model_rig_open(&out.pack, 0x54500300u, &mesh, &rig), 1);
    EXPECT_EQ(rig.node_count, 4u);
    EXPECT_EQ(rig.pose_count, 24u);
    const int clip = orvane_model_rig_clip(&rig, 0x504F4F4Cu);  // "LOOP" read little-endian
    ASSERT_GE(clip, 0);
    EXPECT_EQ(rig.clips[clip].frame_count, 6u);
    EXPECT_EQ(rig.clips[clip].loop, 1u);
    const uint32_t shown[6] = {0, 1, 2, 3, 2, 1};
    for (uint32_t frame = 0; frame < 6; ++frame)
        for (uint32_t node = 0; node < 4; ++node) {
            int32_t pose[12];
            orvane_model_rig_pose(&rig, static_cast<uint32_t>(clip), frame, node, pose);
            // A pose is three rows of four, with the scale at entries 0, 5 and 10. A hidden quad
            // is shrunk to nothing by scale 0 while the shown one has scale 1, so in each frame
            // exactly one node is visible.
            const int32_t g = node == shown[frame] ? 0x10000 : 0;
            EXPECT_EQ(pose[0], g);
            EXPECT_EQ(pose[5], g);
            EXPECT_EQ(pose[10], g);
            EXPECT_EQ(pose[3], 0);
        }
}

namespace {

// Segment 6: an armature of one child part drawing a triangle, and an animation list whose first
// animation has `frames` frames turning the part about z by 0x1000 per frame.
segment_bytes armature_segment(uint16_t frames, bool child_marker) {
    segment_bytes s(0x1000);
    // The armature goes at 0, its animation list at 0x80 and the animation at 0x100; armature_run
    // passes the first two as segment 6 addresses, so they must change together.
    tundrel_armature(s.bytes, 0, 0x80, 0x100, frames, child_marker);
    return s;
}

void armature_run(import_outcome* out, segment_bytes& seg, uint32_t step) {
    run_opened(
        kSource, [&](ri_context* ctx) {
            segment_table table{};
            table.views[6] = {seg.bytes.data(), seg.bytes.size()};
            frrw_model_builder course;
            frrw_model_init(&course, ctx, "T7Q Test", 0, nullptr, 0, 1);
            uint32_t meshes = 0, collidables = 0;
            tndl_actor_pass pass{&course, &table, 0, &meshes, &collidables};
            // Course 0 with no mesh yet gives id 0x54500100. In the runs that expect a fault the
            // call does not return, so this comparison is not reached.
            EXPECT_EQ(armature_loop(&pass, "windmill", 0x06000000u, 0x06000080u, step), 0x54500100u);
        },
        out);
}

}  // namespace

TEST(TundrelRig, ArmatureLoopsAndPoses) {
    const struct {
        uint32_t step;
        uint32_t clip_frames;
    } cases[] = {{1, 24}, {8, 6}, {12, 2}};
    // The step walks the 12 source frames modulo 12 until it is back at frame 0, and each visited
    // frame lasts two ticks. Step 1 visits all 12, giving 24; step 8 visits 0, 8 and 4, giving 6;
    // step 12 stays on frame 0, giving 2.
    for (const auto& c : cases) {
        segment_bytes seg = armature_segment(12, true);
        import_outcome out;
        armature_run(&out, seg, c.step);
        ASSERT_EQ(out.status, 1) << out.message;
        orvane_model_mesh mesh{};
        ASSERT_EQ(orvane_model_mesh_open(&out.pack, 0x54500100u, &mesh), 1);
        orvane_model_rig rig{};
        ASSERT_EQ(orvane_model_rig_open(&out.pack, 0x54500100u, &mesh, &rig), 1);
        EXPECT_EQ(rig.node_count, 1u);
        EXPECT_EQ(rig.clips[0].frame_count, c.clip_frames) << c.step;
        // The bind frame does not move the part; with step 8 the third source frame (8) turns it.
        int32_t pose[12];
        orvane_model_rig_pose(&rig, 0, 0, 0, pose);
        EXPECT_EQ(std::vector<int32_t>(pose, pose + 12),
                  (std::vector<int32_t>{0x10000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000, 0}));
        orvane_model_rig_pose(&rig, 0, 1, 0, pose);
        EXPECT_EQ(pose[0], 0x10000) << "each source frame lasts two ticks";
        if (c.step == 8) {
            // Tick 2 is the first of source frame 8, where the part has turned by 8 x 0x1000 =
            // 0x8000, half a turn, so its x scale entry falls below 1.
            orvane_model_rig_pose(&rig, 0, 2, 0, pose);
            EXPECT_LT(pose[0], 0x10000);
        }
    }
    // Without the child marker the part closes a level that was not opened, which must be refused
    // and not read past the base.
    segment_bytes orphan = armature_segment(12, false);
    import_outcome out;
    armature_run(&out, orphan, 1);
    EXPECT_EQ(out.message, "T7Q Test windmill: armature pops its base");
    segment_bytes long_animation = armature_segment(12, true);
    // The frame count is the big-endian halfword 4 bytes into the animation at 0x100: 0x0201 = 2 x
    // 256 + 1 = 513. Patching the count alone is enough, since the refusal names it.
    long_animation.bytes[0x104] = 0x02, long_animation.bytes[0x105] = 0x01;  // 513 frames
    import_outcome too_long;
    armature_run(&too_long, long_animation, 1);
    EXPECT_EQ(too_long.message, "T7Q Test: animation of 513 frames");
}
