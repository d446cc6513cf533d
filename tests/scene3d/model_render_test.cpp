// Bound models drawn into the 2D race's frame: placement at the sprite's anchor, mirroring and
// overall scale like the sprite, the heading's turn, the sampler's alpha rule, and refusals that
// write nothing and leave the depth mode as it was.
#include "scene3d/model_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "pack/asset_pack_kind.h"
#include "support/model_payloads.h"

namespace {

// One in 16.16 fixed point.
constexpr int32_t U = 0x10000;
constexpr uint32_t k_red = 0xFFFF0000u, k_blue = 0xFF0000FFu;

// Values are sines times 32768 with 1024 steps to a turn, so entry 256 is 32768. The length only
// cuts the table short; a step stays 1/1024 of a turn.
std::vector<int32_t> sine_table(size_t length = 1024) {
    std::vector<int32_t> t(length);
    for (size_t i = 0; i < length; ++i)
        t[i] = static_cast<int32_t>(std::lround(std::sin(2 * 3.14159265358979323846 * i / 1024.0) * 32768.0));
    return t;
}

// A 240 x 160 race frame with its camera looking at (1000, 1000) along heading 0.
struct race_frame {
    // The frame is set up over this buffer and the scene over the frame, so a race_frame must not
    // be copied: the copy would still refer to the first one's pixels, and both destructors would
    // close a scene.
    std::vector<uint32_t> pixels = std::vector<uint32_t>(240 * 160, 0);
    orvane_software_frame frame{};
    orvane_scene_3d scene{};
    orvane_race_camera camera{};
    orvane_camera_projection projection{};
    orvane_scene_3d_projection raster{};
    std::vector<int32_t> sine = sine_table();
    race_frame() {
        orvane_software_frame_init(&frame, pixels.data(), 240, 160);
        EXPECT_EQ(orvane_scene_3d_begin(&scene, &frame), 1);
        orvane_camera_state_update(&camera, 1000 * U, 1000 * U, 0);
        int32_t s = 0, c = 0;
        EXPECT_EQ(orvane_camera_heading_trig(sine.data(), sine.size(), 0, &s, &c), 1);
        // Success is 0 here, while the checked calls before it report 1.
        EXPECT_EQ(orvane_camera_projection_build(&camera, s, c, ORVANE_CAMERA_PITCH_COSINE, ORVANE_CAMERA_PITCH_SINE,
                                                 &projection),
                  0);
        // 120 is the middle column of the 240, which the mirroring test takes as the anchor's
        // column.
        raster = {1024.0, 1024.0, 120.0, 140.0, 1.0, 65535.0};
    }
    ~race_frame() { orvane_scene_3d_close(&scene); }
    // sine_length is passed on apart from the table, so a test can claim a table that is too short
    // without building one. The null anchor leaves a projected pose with no projection to ask.
    int draw(const orvane_model_catalog_entry& e, const orvane_model_sprite_pose& pose, size_t sine_length = 1024) {
        return orvane_model_render(&scene, &e, &pose, &camera, &projection, &raster, nullptr, sine.data(), sine_length);
    }
};

// A box of half-size h around the origin: its x < 0 half in slot 0, its x > 0 half in slot 1.
std::vector<uint8_t> two_colour_box(uint16_t second_slot = 1) {
    const int32_t h = 4 * U;
    std::vector<model_vertex> v;
    // Three columns in x, two rows in y and two in z, numbered i = c + 3j + 6k as in at() below: i
    // = 10 is c = 1, j = 1, k = 1, the point (0, h, h).
    for (int i = 0; i < 12; ++i) {
        const int32_t x = (i % 3 - 1) * h;  // -h, 0, +h
        v.push_back({x, (i / 3) % 2 ? h : -h, (i / 6) ? h : -h, 0, 0});
    }
    // Index of (column c, y side j, z side k).
    auto at = [](int c, int j, int k) { return static_cast<uint16_t>(c + 3 * j + 6 * k); };
    // The ends at x = -h and x = +h stay open; the four long sides, each split at x = 0, give 16
    // triangles.
    std::vector<model_triangle> t;
    for (int c = 0; c < 2; ++c) {
        const uint16_t slot = c == 0 ? 0 : second_slot;
        for (int j = 0; j < 2; ++j) {  // the faces at y = -h and y = +h
            t.push_back({at(c, j, 0), at(c + 1, j, 0), at(c + 1, j, 1), slot});
            t.push_back({at(c, j, 0), at(c + 1, j, 1), at(c, j, 1), slot});
        }
        for (int k = 0; k < 2; ++k) {  // bottom and top
            t.push_back({at(c, 0, k), at(c + 1, 0, k), at(c + 1, 1, k), slot});
            t.push_back({at(c, 0, k), at(c + 1, 1, k), at(c, 1, k), slot});
        }
    }
    return msh1_payload({1, 2}, v, t);
}

model_pack box_pack(uint32_t second_flags = 0) {
    model_pack p;
    p.add(ORVANE_KIND_MATERIAL_3D, 1, mtl1_payload(k_red, 0, {}));
    p.add(ORVANE_KIND_MATERIAL_3D, 2, mtl1_payload(k_blue, second_flags, {}));
    p.add(ORVANE_KIND_MESH_3D, 7, two_colour_box());
    return p;
}

orvane_model_catalog_entry entry_of(const model_pack& p, uint32_t mesh = 7) {
    orvane_model_catalog_entry e{};
    e.kind = 1;
    e.mesh_id = mesh;
    e.scale_x = e.scale_y = e.scale_z = U;
    EXPECT_EQ(orvane_model_mesh_open(&p.pack, mesh, &e.mesh), 1);
    return e;
}

// The pose stands at the point the camera looks at. 256 is a scale of one; the overall scale works
// as a step, so 512 halves the size, and a negative scale_x mirrors.
orvane_model_sprite_pose pose_at(int32_t scale_x = 256, uint16_t scale = 256) {
    orvane_model_sprite_pose p{};
    p.x = 1000 * U;
    p.y = 1000 * U;
    p.scale = scale;
    p.scale_x = scale_x;
    p.scale_y = 256;
    return p;
}

// The starting edges lose to the first match in min and max. A colour that is absent leaves them
// as they are, so they mean something only when count is above 0.
struct extent {
    int count = 0;
    int left = 1 << 30, right = -1;
    double centre_x = 0;
};

extent extent_of(const std::vector<uint32_t>& pixels, uint32_t colour) {
    extent e;
    for (int r = 0; r < 160; ++r)
        for (int c = 0; c < 240; ++c)
            if (pixels[r * 240 + c] == colour) {
                ++e.count;
                e.left = std::min(e.left, c);
                e.right = std::max(e.right, c);
                e.centre_x += c;
            }
    if (e.count) e.centre_x /= e.count;
    return e;
}

TEST(ModelRender, MirrorsAndScalesLikeTheSprite) {
    const model_pack p = box_pack();
    const orvane_model_catalog_entry e = entry_of(p);
    race_frame plain, mirrored, half;
    ASSERT_EQ(plain.draw(e, pose_at(256)), 1);
    ASSERT_EQ(mirrored.draw(e, pose_at(-256)), 1);
    ASSERT_EQ(half.draw(e, pose_at(256, 512)), 1);
    const extent red = extent_of(plain.pixels, k_red), blue = extent_of(plain.pixels, k_blue);
    ASSERT_GT(red.count, 20);
    ASSERT_GT(blue.count, 20);
    // The two halves lie either side of the anchor column (120) and swap sides when mirrored.
    const extent mred = extent_of(mirrored.pixels, k_red), mblue = extent_of(mirrored.pixels, k_blue);
    // Comparing sides with the plain picture means the test need not know which colour falls on
    // the left.
    EXPECT_EQ((red.centre_x < 120), (mred.centre_x > 120));
    EXPECT_EQ((blue.centre_x < 120), (mblue.centre_x > 120));
    // Mirroring can change which edge pixels are covered, so the areas may differ by 5 percent and
    // the widths by one column.
    EXPECT_NEAR(mred.count + mblue.count, red.count + blue.count, (red.count + blue.count) / 20);
    EXPECT_NEAR(std::max(mred.right, mblue.right) - std::min(mred.left, mblue.left),
                std::max(red.right, blue.right) - std::min(red.left, blue.left), 1);
    // Overall scale 512 halves the width.
    const extent hr = extent_of(half.pixels, k_red), hb = extent_of(half.pixels, k_blue);
    const int width = std::max(red.right, blue.right) - std::min(red.left, blue.left) + 1;
    const int half_width = std::max(hr.right, hb.right) - std::min(hr.left, hb.left) + 1;
    EXPECT_NEAR(half_width, width / 2.0, 1.5);
    EXPECT_EQ(plain.scene.depth_mode, 0);
}

TEST(ModelRender, QuarterTurnTakesXToY) {
    // One small triangle near local (1, 0, 0) turned a quarter, against the same triangle built
    // near (0, 1, 0) and not turned: the same pixels.
    const int32_t s = U / 4;
    auto one = [&](bool on_y) {
        std::vector<model_vertex> v = {{8 * U, -s, 0, 0, 0}, {8 * U + s, s, 0, 0, 0}, {8 * U, s, 8 * U, 0, 0}};
        if (on_y)
            for (auto& x : v) x = {-x.y, x.x, x.z, 0, 0};
        return msh1_payload({1}, v, {{0, 1, 2, 0}});
    };
    model_pack p;
    p.add(ORVANE_KIND_MATERIAL_3D, 1, mtl1_payload(k_red, 0, {}));
    p.add(ORVANE_KIND_MESH_3D, 7, one(false));
    p.add(ORVANE_KIND_MESH_3D, 8, one(true));
    race_frame turned, built;
    orvane_model_sprite_pose quarter = pose_at();
    // 65536 is a full turn, so 0x4000 is a quarter.
    quarter.heading = 0x4000;
    ASSERT_EQ(turned.draw(entry_of(p, 7), quarter), 1);
    ASSERT_EQ(built.draw(entry_of(p, 8), pose_at()), 1);
    EXPECT_GT(extent_of(built.pixels, k_red).count, 0);
    // An exact match is possible because the table holds exactly 32768 a quarter of the way round
    // and 0 at the half, so the turn needs no rounding. The count checked before this rules out
    // two blank frames.
    EXPECT_EQ(turned.pixels, built.pixels);
}

TEST(ModelRender, RefusalsWriteNothing) {
    const std::vector<uint32_t> blank(240 * 160, 0);
    struct refusal {
        const char* name;
        uint32_t second_flags;
        uint16_t second_slot;
        size_t sine_length;
    };
    // In two cases only the second material or slot is bad, and the mesh lists the red half's
    // triangles first. The checks therefore have to come before the first pixel is written, or red
    // would be left in the frame.
    for (const refusal& r : {refusal{"1023-entry sine table", 0, 1, 1023}, refusal{"material flag 0x4", 4, 1, 1024},
                             refusal{"slot beyond the materials", 0, 2, 1024}}) {
        model_pack p;
        p.add(ORVANE_KIND_MATERIAL_3D, 1, mtl1_payload(k_red, 0, {}));
        p.add(ORVANE_KIND_MATERIAL_3D, 2, mtl1_payload(k_blue, r.second_flags, {}));
        p.add(ORVANE_KIND_MESH_3D, 7, two_colour_box());
        orvane_model_catalog_entry e = entry_of(p);
        // The mesh is opened with valid slots and its count is cut afterwards, so opening succeeds
        // and the refusal has to come from the draw.
        if (r.second_slot == 2) e.mesh.slot_count = 1;  // triangles of slot 1 now lie beyond
        race_frame f;
        f.scene.depth_mode = 0;
        EXPECT_EQ(f.draw(e, pose_at(), r.sine_length), 0) << r.name;
        EXPECT_EQ(f.pixels, blank) << r.name;
        EXPECT_EQ(f.scene.depth[240 * 150], 0xFFFFFFFFu) << r.name;
        EXPECT_EQ(f.scene.depth_mode, 0) << r.name;
    }
    const model_pack p = box_pack();
    race_frame f;
    orvane_model_sprite_pose projected = pose_at();
    projected.projected = 1;  // without the presentation's projection to ask
    EXPECT_EQ(f.draw(entry_of(p), projected), 0);
    // The other poses use 0 or 1 here; 2 has to be refused as well.
    projected.projected = 2;
    EXPECT_EQ(f.draw(entry_of(p), projected), 0);
    EXPECT_EQ(f.pixels, blank);
}

TEST(ModelRender, ProjectedSizeFromThePresentation) {
    const model_pack p = box_pack();
    const orvane_model_catalog_entry e = entry_of(p);
    // The presentation's frame steps: posed twice the plain step (half size).
    const auto geometry = [](const void*, const orvane_projected_point*, uint16_t, uint16_t sx, uint16_t sy, int32_t,
                             orvane_model_sprite_frame* out) {
        *out = {1, static_cast<uint16_t>(sx == 256 ? 256 : 512), static_cast<uint16_t>(sy == 256 ? 256 : 512), 0};
        return 1;
    };
    const orvane_model_anchor anchor{geometry, nullptr};
    race_frame plain, halved;
    ASSERT_EQ(plain.draw(e, pose_at()), 1);
    // A scale_x of 300 is not 256, so the callback is expected to answer with a step of 512. Half
    // the width can only come from that answer, since 300 itself is far from a factor of two.
    orvane_model_sprite_pose pose = pose_at(300);
    pose.projected = 1;
    ASSERT_EQ(orvane_model_render(&halved.scene, &e, &pose, &halved.camera, &halved.projection, &halved.raster, &anchor,
                                  halved.sine.data(), 1024),
              1);
    const extent a = extent_of(plain.pixels, k_red), b = extent_of(halved.pixels, k_red);
    EXPECT_NEAR(b.right - b.left + 1, (a.right - a.left + 1) / 2.0, 1.5);
}

TEST(ModelRender, SamplerAlphaAndWrap) {
    uint32_t texels[2] = {0x7FFFFFFFu, 0x80FF8040u};
    orvane_model_material m{};
    m.colour = 0xFFFFFFFFu;
    m.image.pixels = reinterpret_cast<const uint8_t*>(texels);
    // With two columns, u below 0.5 falls in the first and u from 0.5 up to 1 in the second.
    m.image.width = 2;
    m.image.height = 1;
    EXPECT_EQ(orvane_model_sample(&m, 0.25, 0.5), 0u);           // alpha 127: not drawn
    EXPECT_EQ(orvane_model_sample(&m, 0.75, 0.5), 0xFFFF8040u);  // alpha 128: opaque
    EXPECT_EQ(orvane_model_sample(&m, 1.25, 0.5), 0xFFFF8040u);  // clamped to the last column
    // Flag 1 repeats the image: 1.25 becomes 0.25, the column with alpha 127.
    m.flags = 1;
    EXPECT_EQ(orvane_model_sample(&m, 1.25, 0.5), 0u);  // wraps to the first
    m.colour = 0xFF808080u;
    // Red is 128 x 255 / 255 = 128, green 128 x 128 / 255 = 64.25 and blue 128 x 64 / 255 = 32.1,
    // cut to 0x80, 0x40 and 0x20.
    EXPECT_EQ(orvane_model_sample(&m, 0.75, 0.5), 0xFF804020u);  // 0x80 x channel / 255
    // Without an image the material's colour is the sample, and the alpha rule still holds: 0x7F =
    // 127 draws nothing.
    m.image.pixels = nullptr;
    EXPECT_EQ(orvane_model_sample(&m, 0.75, 0.5), 0xFF808080u);
    m.colour = 0x7F808080u;
    EXPECT_EQ(orvane_model_sample(&m, 0.75, 0.5), 0u);
}

}  // namespace
