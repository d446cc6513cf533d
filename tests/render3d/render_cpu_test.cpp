// The software back end of the 3D frame: refusals before anything is drawn, clearing, culling,
// the texel rules of its sampler, and whole pictures compared by checksum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frame/software_frame.h"
#include "render3d/render_cpu.h"
#include "render3d_boxes.h"
#include "support/golden_pictures.h"

namespace {

// A pixel buffer and the frame that draws into it. The fill value 0x12345678 marks pixels no draw
// has written, which the refusal test relies on. The frame is set up on the vector's storage, so a
// copied target would still draw into the original's pixels: build each one in place and pass it
// by reference.
struct target {
    std::vector<uint32_t> pixels;
    orvane_software_frame frame{};
    // The size given is the unscaled one, while the buffer holds scale times as many pixels each
    // way: 240 x 160 at scale 2 needs 480 x 320 = 153600 entries.
    target(size_t w, size_t h, uint8_t scale = 1) : pixels(w * h * scale * scale, 0x12345678u) {
        orvane_software_frame_init(&frame, pixels.data(), w, h);
        frame.scale = scale;
    }
    // x and y count buffer pixels, not unscaled ones: with width 240 and scale 2, (0, 1) is entry
    // 480. A scale of 0 reads as 1. Rows are taken as tightly packed, so a stride set in the frame
    // is ignored here.
    uint32_t at(size_t x, size_t y) const { return pixels[y * frame.width * (frame.scale ? frame.scale : 1) + x]; }
};

// A square of two triangles facing the view at depth 4, covering the middle of a 64x64 view.
struct square {
    // With focal length 32 and depth 4, x = 1 lands 32 * 1 / 4 = 8 pixels from the centre. The
    // square therefore spans about 24 to 40 in columns and rows, and pixel (32, 32), which the
    // tests read, lies well inside it.
    orvane_render_vertex vertices[4] = {{{-1, 4, -1}, {0, -1, 0}, 0, 1},
                                        {{1, 4, -1}, {0, -1, 0}, 1, 1},
                                        {{1, 4, 1}, {0, -1, 0}, 1, 0},
                                        {{-1, 4, 1}, {0, -1, 0}, 0, 0}};
    // From vertex 0 the first triangle's edges are (2, 0, 2) and (2, 0, 0). Their cross product
    // (0, 4, 0) points away from the camera, the same rule the boxes follow.
    uint32_t indices[6] = {0, 2, 1, 0, 3, 2};  // the winding that faces this view
    orvane_render_material material{0xFFFFFFFFu, 0, 0, 0, {}, nullptr, 0, 0, 0};
    orvane_render_run run{0, 6, 0};
    // The mesh points at this object's own arrays and the instance at this mesh. A test can edit
    // the members and the draw sees it, but a copied square would still refer to the original.
    orvane_render_mesh mesh{vertices, indices, &material, &run, 4, 6, 1, 1, nullptr, 0};
    orvane_render_instance instance{};
    square() { orvane_render_instance_identity(&instance, &mesh); }
    // Swaps the last two corners of each triangle, which turns the cross products towards the
    // camera. The array is overwritten in place, so the mesh's index pointer stays good.
    void reverse() {
        const uint32_t back[6] = {0, 1, 2, 0, 2, 3};
        std::memcpy(indices, back, sizeof(back));
    }
};

// The frame borrows the instances, so they must outlive the draw. The one view covers w x h pixels
// of the target; for a scaled target pass the scaled size.
orvane_render_frame frame_with(const orvane_render_instance* instances, size_t count, size_t w = 64, size_t h = 64) {
    orvane_render_frame f{};
    f.instances = instances;
    f.instance_count = count;
    f.view_count = 1;
    f.views[0] = render3d_test_view(0, 0, w, h, 0.0, 0.0);
    return f;
}

// Returns the message, empty when the frame was drawn. The buffer starts as "untouched", so a
// success that does not empty it fails the check here, and a refusal that writes nothing fails the
// caller's comparison.
std::string draw(orvane_render_cpu* cpu, const orvane_render_frame& f, target& t) {
    char text[256] = "untouched";
    const int ok = orvane_render_cpu_draw(cpu, &f, &t.frame, text, sizeof(text));
    EXPECT_EQ(ok != 0, text[0] == '\0') << text;
    return text;
}

// Each row spoils one thing in a good square, compares the message and then looks for the fill
// value in the whole target, so a refusal that came after clearing had begun would show. The
// second half keeps the scene good and spoils the target instead.
TEST(RenderCpu, RefusalsComeBeforeAnythingIsDrawn) {
    struct row {
        const char* name;
        void (*edit)(square&);
        const char* expected;
        bool of_mesh = false;  // hosts see the refusal in the mesh alone, before drawing
    };
    const row rows[] = {
        {"uv offset on a hidden instance",
         [](square& s) {
             // 15 sets the bits of all four views, so the instance can appear in none of them. The
             // offset is refused all the same: the check goes by what the frame holds, not by what
             // would be seen.
             s.instance.hidden_views = 15;
             s.instance.uv_offset[1] = 0.25;
         },
         "UV offsets require the GPU/GLES backend"},
        {"view interval",
         [](square& s) { s.instance.clip_start = 0, s.instance.clip_end = 1, s.instance.clip_denominator = 2; },
         "view intervals require the GPU/GLES backend"},
        {"vertex colours",
         [](square& s) {
             // Static, because the mesh keeps this pointer after the lambda has returned.
             static const uint32_t colours[4] = {};
             s.mesh.vertex_colours = colours;
         },
         "vertex colours require the GPU/GLES backend", true},
        {"blend", [](square& s) { s.material.flags = ORVANE_RENDER_BLEND; },
         "alpha blending, skies and texture animation require the GPU/GLES backend", true},
        {"sky", [](square& s) { s.material.flags = ORVANE_RENDER_SKY; },
         "alpha blending, skies and texture animation require the GPU/GLES backend", true},
        {"animation",
         [](square& s) {
             static const orvane_render_texture_animation still{};
             s.material.animation = &still;
         },
         "alpha blending, skies and texture animation require the GPU/GLES backend", true},
        {"invalid frame", [](square& s) { s.instance.transform[0][3] = NAN; }, "invalid instance transform"},
    };
    orvane_render_cpu cpu{};
    for (const row& r : rows) {
        square s;
        r.edit(s);
        target t(64, 64);
        EXPECT_EQ(draw(&cpu, frame_with(&s.instance, 1), t), std::string("3D render scene: ") + r.expected) << r.name;
        for (uint32_t p : t.pixels) ASSERT_EQ(p, 0x12345678u) << r.name;
        // The mesh check gives the bare message, without the "3D render scene: " prefix, and null
        // when it has no objection. Null is compared as "", which is what rows at fault in the
        // instance expect.
        const char* of_mesh = orvane_render_cpu_mesh_refusal(&s.mesh);
        EXPECT_STREQ(of_mesh ? of_mesh : "", r.of_mesh ? r.expected : "") << r.name;
    }
    const square plain;
    EXPECT_EQ(orvane_render_cpu_mesh_refusal(&plain.mesh), nullptr);

    square s;
    target t(64, 64);
    char text[128];
    orvane_render_frame f = frame_with(&s.instance, 1);
    EXPECT_EQ(orvane_render_cpu_draw(&cpu, &f, nullptr, text, sizeof(text)), 0);
    EXPECT_STREQ(text, "3D render scene: missing CPU target");
    // One less than the width of 64, so neighbouring rows would share a pixel.
    t.frame.stride = 63;
    EXPECT_EQ(orvane_render_cpu_draw(&cpu, &f, &t.frame, text, sizeof(text)), 0);
    EXPECT_STREQ(text, "3D render scene: CPU target stride overflow");
    // A copy of the frame that still refers to t's pixels, so the loop at the end covers this
    // refusal too. SIZE_MAX / 2 times a scale of 4 does not fit in size_t.
    orvane_software_frame wide = t.frame;
    wide.stride = 0;
    wide.width = SIZE_MAX / 2;
    wide.scale = 4;
    EXPECT_EQ(orvane_render_cpu_draw(&cpu, &f, &wide, text, sizeof(text)), 0);
    EXPECT_STREQ(text, "3D render scene: CPU target dimensions overflow");
    for (uint32_t p : t.pixels) ASSERT_EQ(p, 0x12345678u);
    orvane_render_cpu_close(&cpu);
}

TEST(RenderCpu, ClearsCullsAndSkipsMultiply) {
    orvane_render_cpu cpu{};
    // No instances: the view is the sky, alpha forced opaque.
    target empty(64, 64);
    orvane_render_frame f = frame_with(nullptr, 0);
    f.views[0].sky_argb = 0x00336699u;
    EXPECT_EQ(draw(&cpu, f, empty), "");
    for (uint32_t p : empty.pixels) ASSERT_EQ(p, 0xFF336699u);

    // Rows with drawn = false still expect the draw to succeed and the sky to remain at the
    // centre. Multiply and additive materials are skipped like culled faces, whereas blend and sky
    // materials make the whole frame fail.
    const struct {
        const char* name;
        bool back;
        uint32_t flags;
        bool drawn;
    } rows[] = {
        {"front", false, 0, true},
        {"back, single-sided", true, 0, false},
        {"back, double-sided", true, ORVANE_RENDER_DOUBLE_SIDED, true},
        {"multiply", false, ORVANE_RENDER_MULTIPLY, false},
        {"additive", false, ORVANE_RENDER_ADDITIVE, false},
    };
    for (const auto& r : rows) {
        square s;
        if (r.back) s.reverse();
        s.material.flags = r.flags;
        s.material.base_argb = 0xFF20C040u;
        target t(64, 64);
        orvane_render_frame sf = frame_with(&s.instance, 1);
        EXPECT_EQ(draw(&cpu, sf, t), "") << r.name;
        EXPECT_EQ(t.at(32, 32), r.drawn ? 0xFF20C040u : 0xFF000000u | sf.views[0].sky_argb) << r.name;
    }
    orvane_render_cpu_close(&cpu);
}

TEST(RenderCpu, SamplerTexelsTintAlphaTestAndAdd) {
    // 64 x 2 texels: column c of row 0 has alpha c * 4 + 2 and red c; column 63 of row 0 is
    // marked; row 1 is all zero.
    std::vector<uint32_t> texels(128, 0);
    // Red names the column, so a result tells which texel was read. Column 16 holds alpha 66 and
    // red 0x10, that is 0x42100080, and is expected as 0xFF100080: without an alpha test the
    // texel's alpha does not reach the target.
    for (uint32_t c = 0; c < 64; ++c) texels[c] = (c * 4 + 2) << 24 | c << 16 | 0x80u;
    texels[63] = 0xFFFF00FFu;
    // The image points at the vector's storage, so texels changed below are still seen, but the
    // vector must not grow from here on.
    const orvane_native_image image{reinterpret_cast<const uint8_t*>(texels.data()), 64, 2, 0, 0, nullptr, 0, 0};
    // Alpha 127 and 128 at columns 10 and 11.
    texels[10] = 0x7F0A0A0Au;
    texels[11] = 0x800B0B0Bu;

    struct row {
        const char* name;
        double u, v;
        uint32_t flags, cutoff, tint, add;
        uint32_t expected;
    };
    // v = 0.25 falls in row 0 and 0.75 in row 1. For the tint, u = 0.75 is column 48: red 0x30
    // halves to 0x18 and blue 0x80 to 0x40. The cutoff 0x8000 is one half, between 127/255 and
    // 128/255.
    const row rows[] = {
        {"u = 1.0 reads the last column", 1.0, 0.25, 0, 0, 0xFFFFFFFFu, 0, 0xFFFF00FFu},
        {"u past 1 clamps", 7.5, 0.25, 0, 0, 0xFFFFFFFFu, 0, 0xFFFF00FFu},
        {"repeat wraps 1.25 to column 16", 1.25, 0.25, ORVANE_RENDER_REPEAT_U, 0, 0xFFFFFFFFu, 0, 0xFF100080u},
        {"zero texel is opaque black", 0.5, 0.75, 0, 0, 0xFFFFFFFFu, 0, 0xFF000000u},
        {"zero texel plus add", 0.5, 0.75, 0, 0, 0xFFFFFFFFu, 0x00FF1020u, 0xFFFF1020u},
        {"tint halves", 0.75, 0.25, 0, 0, 0xFF808080u, 0, 0xFF180040u},
        {"alpha 127 dropped at 0x8000", 10.5 / 64, 0.25, ORVANE_RENDER_ALPHA_TEST, 0x8000, 0xFFFFFFFFu, 0, 0},
        {"alpha 128 kept at 0x8000", 11.5 / 64, 0.25, ORVANE_RENDER_ALPHA_TEST, 0x8000, 0xFFFFFFFFu, 0, 0xFF0B0B0Bu},
    };
    orvane_render_cpu cpu{};
    for (const row& r : rows) {
        square s;
        // All four corners get the same coordinate, so the square shows a single texel and the
        // result does not depend on interpolation.
        for (auto& v : s.vertices) v.u = r.u, v.v = r.v;
        s.material.texture = image;
        s.material.flags = r.flags;
        s.material.cutoff_q16 = r.cutoff;
        s.instance.tint_argb = r.tint;
        s.instance.add_argb = r.add;
        target t(64, 64);
        orvane_render_frame f = frame_with(&s.instance, 1);
        f.views[0].sky_argb = 0xFF0000FFu;
        EXPECT_EQ(draw(&cpu, f, t), "") << r.name;
        // An expected value of 0 means the pixel was dropped and the sky shows. It cannot clash
        // with a drawn colour, since those in the table have alpha 0xFF.
        EXPECT_EQ(t.at(32, 32), r.expected == 0 ? 0xFF0000FFu : r.expected) << r.name;
    }
    orvane_render_cpu_close(&cpu);
}

TEST(RenderCpu, ScaledTargetsAndBoxesInTwoViews) {
    orvane_render_cpu cpu{};
    // Scale 2 on a 240-wide frame: viewports are checked against 480.
    target scaled(240, 160, 2);
    orvane_render_frame f = frame_with(nullptr, 0, 480, 320);
    EXPECT_EQ(draw(&cpu, f, scaled), "");
    // One more than 240 * 2.
    f.views[0].width = 481;
    EXPECT_EQ(draw(&cpu, f, scaled), "3D render scene: invalid viewport/camera/projection");

    // Textured boxes seen by two side-by-side views: the same picture every time.
    render3d_boxes boxes(4);
    target t(320, 120);
    orvane_render_frame two{};
    two.instances = boxes.instances.data();
    two.instance_count = boxes.instances.size();
    two.view_count = 2;
    two.views[0] = render3d_test_view(0, 0, 160, 120, -1.0, 0.0);
    two.views[1] = render3d_test_view(160, 0, 160, 120, 1.5, 0.3);
    EXPECT_EQ(draw(&cpu, two, t), "");
    const uint32_t first = orvane_software_frame_checksum(&t.frame);
    EXPECT_EQ(first, 854671621u);
    // Wiped first, so that the second checksum cannot match merely because the first picture was
    // still there.
    std::fill(t.pixels.begin(), t.pixels.end(), 0u);
    EXPECT_EQ(draw(&cpu, two, t), "");
    EXPECT_EQ(orvane_software_frame_checksum(&t.frame), first);
    orvane_render_cpu_close(&cpu);
}

// The frame is shared over row bands and chunks of triangles: any number of threads gives the
// bytes of one, in four views of odd sizes with near clipping (the camera stands among boxes).
TEST(RenderCpu, SamePictureOnAnyNumberOfThreads) {
    render3d_boxes boxes(12);
    orvane_render_frame f{};
    f.instances = boxes.instances.data();
    f.instance_count = boxes.instances.size();
    f.view_count = 4;
    // The four views tile the 203 x 151 target exactly: 101 + 102 columns and 75 + 76 rows.
    f.views[0] = render3d_test_view(0, 0, 101, 75, -1.5, 0.0);
    f.views[1] = render3d_test_view(101, 0, 102, 75, 0.5, 0.2);
    f.views[2] = render3d_test_view(0, 75, 101, 76, 3.2, -0.4);
    f.views[3] = render3d_test_view(101, 75, 102, 76, -0.5, 0.05);
    f.views[3].position[1] = 4.0;  // inside the field
    uint32_t single = 0;
    // 1 has to come first, because its first frame sets the sum the others are compared with. Each
    // back end draws twice, so whatever it carries over from one frame to the next must not alter
    // the picture.
    for (uint32_t threads : {1u, 2u, 3u, 5u, 8u}) {
        orvane_render_cpu cpu{};
        cpu.threads = threads;
        target t(203, 151);
        for (int frame = 0; frame < 2; ++frame) {
            EXPECT_EQ(draw(&cpu, f, t), "");
            const uint32_t sum = orvane_software_frame_checksum(&t.frame);
            if (threads == 1 && frame == 0) single = sum;
            EXPECT_EQ(sum, single) << threads << " threads, frame " << frame;
        }
        orvane_render_cpu_close(&cpu);
    }
    // The comparisons above would also hold if each sum were 0.
    EXPECT_NE(single, 0u);
}

// Fields of boxes the views cut through, stand among, turn away from and see only in part: the
// pictures keep their bytes however the back end skips work it need not do (back faces, boxes
// wholly beside or behind a view, tiles), on one thread and on four.
TEST(RenderCpu, PicturesKeepTheirBytes) {
    render3d_boxes boxes(12);
    struct row {
        const char* name;
        size_t view_count;
        orvane_render_view views[4];
        uint32_t checksum;
    };
    row rows[] = {
        {"four views, one inside the field", 4, {render3d_test_view(0, 0, 101, 75, -1.5, 0.0), render3d_test_view(101, 0, 102, 75, 0.5, 0.2), render3d_test_view(0, 75, 101, 76, 3.2, -0.4), render3d_test_view(101, 75, 102, 76, -0.5, 0.05)}, 2450511951u},
        {"one view inside the field turned aside", 1, {render3d_test_view(0, 0, 203, 151, 2.0, 1.1)}, 871594575u},
    };
    // The view helper puts the camera at y = 0, so the positions are moved afterwards and the
    // table cannot be const. Box rows are centred at y = 3.0 + 1.6 * row: 4.0 lies between rows 0
    // and 1, and 9.0 between rows 3 (7.8) and 4 (9.4).
    rows[0].views[3].position[1] = 4.0;
    rows[1].views[0].position[1] = 9.0;
    for (const row& r : rows) {
        orvane_render_frame f{};
        f.instances = boxes.instances.data();
        f.instance_count = boxes.instances.size();
        f.view_count = r.view_count;
        for (size_t v = 0; v < r.view_count; ++v) f.views[v] = r.views[v];
        for (uint32_t threads : {1u, 4u}) {
            orvane_render_cpu cpu{};
            cpu.threads = threads;
            target t(203, 151);
            EXPECT_EQ(draw(&cpu, f, t), "") << r.name;
            const std::string what = std::string(r.name) + ", " + std::to_string(threads) + " threads";
            // One picture per row is enough, as both thread counts are held to the same checksum.
            if (threads == 1) EXPECT_EQ(golden_picture_keep(r.name, t.frame), 1);
            EXPECT_TRUE(same_picture(what, orvane_software_frame_checksum(&t.frame), r.checksum));
            orvane_render_cpu_close(&cpu);
        }
    }
}

}  // namespace
