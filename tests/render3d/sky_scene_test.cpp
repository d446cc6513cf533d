/*
 * Checks how a sky layer's template becomes one or two mesh instances placed around a camera.
 * open_sky builds a course, opens a sky configuration from it, then sets up the state and advances
 * it once; that order is needed, since each step uses the one before. The tests hand the
 * configuration and state to the instance functions with a template and a view, and take expected
 * scrolls and heights from a snapshot made at the same yaw. Angles count 65536 to a full turn, and
 * scrolls are 16.16 pixels.
 */
#include "render3d/sky_scene.h"

#include <cmath>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "support/sky_payloads.h"

namespace {

// A static sky with layer 0 drawn (divisor 256, scale 1.0, base x 16, layer shift 2) whose split
// row is `split_line`, opened and advanced once.
struct sky_setup {
    // Declared before config so that it is destroyed after it: the configuration is opened from
    // this course.
    std::unique_ptr<sky_course> course;
    std::unique_ptr<orvane_mesh_sky_config> config = std::make_unique<orvane_mesh_sky_config>();
    orvane_mesh_sky_state state{};
};

// A split_line of -1 means no split row. The checks here are EXPECT because gtest's ASSERT macros
// can't be used in a function that returns a value, so a failed setup is reported and the test
// goes on.
std::unique_ptr<sky_setup> open_sky(int32_t split_line = -1) {
    auto s = std::make_unique<sky_setup>();
    s->course = sky_fixture(0, [split_line](c3d_course&, std::vector<raw_pack_entry>& entries) {
        msk1_spec spec;
        spec.split_line = split_line;
        for (raw_pack_entry& e : entries)
            if (e.kind == 106) e.payload = msk1_payload(spec);
    });
    EXPECT_EQ(s->course->opened, 1) << s->course->message;
    int32_t rows[3];
    char message[256] = {};
    EXPECT_EQ(orvane_mesh_sky_config_open(&s->course->course, s->config.get(), rows, message, sizeof message), 1)
        << message;
    EXPECT_EQ(orvane_mesh_sky_init(s->config.get(), &s->state), 1);
    EXPECT_EQ(orvane_mesh_sky_advance(s->config.get(), &s->state, &s->state), 1);
    return s;
}

const orvane_render_mesh kMesh{};

// The height 5, the texture offsets and hidden bit 0 are non-zero so that a result which
// overwrites the template's values instead of adding to them shows up.
orvane_render_instance layer_template() {
    orvane_render_instance t{};
    t.mesh = &kMesh;
    t.transform[0][0] = t.transform[1][1] = t.transform[2][2] = 1.0;
    t.transform[2][3] = 5.0;
    t.tint_argb = 0xFF808080u;
    t.hidden_views = 1;
    t.uv_offset[0] = 0.25;
    t.uv_offset[1] = 0.5;
    return t;
}

// The position's parts differ in size and sign, so swapped axes show. Row 1 stays zero, and the
// vectors need not have unit length.
orvane_render_view view_looking(const double right[3], const double forward[3]) {
    orvane_render_view v{};
    v.position[0] = 100;
    v.position[1] = -200;
    v.position[2] = 30;
    for (int k = 0; k < 3; ++k) {
        v.basis[0][k] = right[k];
        v.basis[2][k] = forward[k];
    }
    return v;
}

TEST(SkyScene, FollowsTheCameraYawPositionAndScroll) {
    auto s = open_sky();
    const orvane_render_instance t = layer_template();
    // Looking along +x, and straight down with the right axis along +y: both a quarter turn.
    const double along_x[3] = {1, 0, 0}, minus_y[3] = {0, -1, 0}, plus_y[3] = {0, 1, 0}, down[3] = {0, 0, -1};
    // Looking straight down leaves forward with no horizontal part, so the yaw has to come from
    // the right axis.
    const orvane_render_view views[2] = {view_looking(minus_y, along_x), view_looking(plus_y, down)};
    orvane_mesh_sky_racer_snapshot snap{};
    ASSERT_EQ(orvane_mesh_sky_snapshot_racer(s->config.get(), &s->state, 0, 16384, &snap), 1);
    for (const orvane_render_view& view : views) {
        orvane_render_instance out[2];
        uint32_t count = 0;
        ASSERT_EQ(orvane_mesh_sky_scene_instances_racer(s->config.get(), &s->state, 0, 0, &t, &view, 2, out, &count), 1);
        ASSERT_EQ(count, 1u);
        const orvane_render_instance& r = out[0];
        // The template's x axis turns onto +y, its y axis onto -x; z stays.
        EXPECT_NEAR(r.transform[0][0], 0, 1e-12);
        EXPECT_NEAR(r.transform[1][0], 1, 1e-12);
        EXPECT_NEAR(r.transform[0][1], -1, 1e-12);
        EXPECT_NEAR(r.transform[1][1], 0, 1e-12);
        EXPECT_EQ(r.transform[2][2], 1.0);
        EXPECT_EQ(r.transform[0][3], 100.0);
        EXPECT_EQ(r.transform[1][3], -200.0);
        // The height is the snapshot's 16.16 value divided by 136, plus the camera's 30 and the
        // template's 5.
        EXPECT_DOUBLE_EQ(r.transform[2][3], snap.layer_y_q16[0] / 65536.0 / 136.0 + 30 + 5);
        // A quarter turn adds 16384 / 4 pixels to the scroll: (16 + 4096 - 16) / 256 is whole.
        EXPECT_EQ(snap.layer_x_q16[0], (16 + 4096) * 65536);
        EXPECT_DOUBLE_EQ(r.uv_offset[0], 0.25);
        EXPECT_EQ(r.uv_offset[1], 0.5);
        EXPECT_EQ(r.mesh, &kMesh);
        EXPECT_EQ(r.tint_argb, 0xFF808080u);
        // There are four view bits. Slot 2 hides the other views, 0xF without 0x4 = 0xB, and the
        // template's bit 0 is already among them.
        EXPECT_EQ(r.hidden_views, 0xBu) << "drawn only in its own view";
        EXPECT_EQ(r.clip_denominator, 0u);
    }
    // Looking along (1, -2): yaw 4836, the scroll 4836 / 4 = 1209 pixels, 1209 / 256 = 4.72265625.
    const double slanted[3] = {1, -2, 0}, across[3] = {2, 1, 0};
    // Forward isn't a unit vector, so only its direction may count: atan(1 / 2) = 26.565 degrees,
    // and 26.565 / 360 x 65536 = 4836.
    const orvane_render_view view = view_looking(across, slanted);
    orvane_render_instance one{};
    ASSERT_EQ(orvane_mesh_sky_scene_instance_racer(s->config.get(), &s->state, 0, 0, &t, &view, 0, &one), 1);
    EXPECT_DOUBLE_EQ(one.uv_offset[0], 0.72265625 + 0.25);
    EXPECT_EQ(one.hidden_views, 0xFu) << "the template's own bit stays";
}

TEST(SkyScene, RefusesBadInputsAndLeavesTheOutputs) {
    auto s = open_sky();
    const double right[3] = {1, 0, 0}, forward[3] = {0, 1, 0}, up[3] = {0, 0, 1};
    struct refusal {
        const char* what;
        void (*edit)(orvane_render_instance&, orvane_render_view&, uint32_t& layer, uint32_t& slot);
    };
    // Each row spoils one input of a call that would otherwise be accepted. Only layer 0 is drawn,
    // slots and hidden bits cover four views, and the template must bring no clip rows of its own.
    const refusal cases[] = {
        {"layer outside the mask", [](orvane_render_instance&, orvane_render_view&, uint32_t& l, uint32_t&) { l = 1; }},
        {"layer 3", [](orvane_render_instance&, orvane_render_view&, uint32_t& l, uint32_t&) { l = 3; }},
        {"view slot 4", [](orvane_render_instance&, orvane_render_view&, uint32_t&, uint32_t& v) { v = 4; }},
        {"no mesh", [](orvane_render_instance& t, orvane_render_view&, uint32_t&, uint32_t&) { t.mesh = nullptr; }},
        {"billboard", [](orvane_render_instance& t, orvane_render_view&, uint32_t&, uint32_t&) { t.billboard = 1; }},
        {"hidden 16", [](orvane_render_instance& t, orvane_render_view&, uint32_t&, uint32_t&) { t.hidden_views = 16; }},
        {"clip rows", [](orvane_render_instance& t, orvane_render_view&, uint32_t&, uint32_t&) { t.clip_end = 1; }},
        {"far transform",
         [](orvane_render_instance& t, orvane_render_view&, uint32_t&, uint32_t&) { t.transform[0][3] = 40000; }},
        {"camera NaN",
         [](orvane_render_instance&, orvane_render_view& v, uint32_t&, uint32_t&) { v.position[2] = std::nan(""); }},
        {"no yaw at all",
         [](orvane_render_instance&, orvane_render_view& v, uint32_t&, uint32_t&) {
             // Right and forward both point along z, so neither axis has the horizontal part a yaw
             // needs.
             std::memset(v.basis, 0, sizeof v.basis);
             v.basis[0][2] = 1;
             v.basis[2][2] = -1;
         }},
    };
    for (const refusal& c : cases) {
        orvane_render_instance t = layer_template();
        orvane_render_view view = view_looking(right, forward);
        view.basis[1][2] = up[2];
        uint32_t layer = 0, slot = 0;
        c.edit(t, view, layer, slot);
        orvane_render_instance out[2];
        // The 0x5A fill and the count of 77 are marks that a write before the refusal would
        // replace.
        std::memset(out, 0x5A, sizeof out);
        uint32_t count = 77;
        EXPECT_EQ(orvane_mesh_sky_scene_instances_racer(s->config.get(), &s->state, 0, layer, &t, &view, slot, out,
                                                        &count),
                  0)
            << c.what;
        EXPECT_EQ(count, 77u) << c.what;
        EXPECT_EQ(out[0].tint_argb, 0x5A5A5A5Au) << c.what;
    }
    // A horizontal divisor of 0 leaves the scroll without a finite value.
    orvane_render_instance t = layer_template();
    orvane_render_view view = view_looking(right, forward);
    // This spoils the opened configuration, so it has to come last in the test.
    s->config->layer_widths[0] = 0;
    orvane_render_instance one{};
    EXPECT_EQ(orvane_mesh_sky_scene_instance(s->config.get(), &s->state, 0, &t, &view, 0, &one), 0);
}

TEST(SkyScene, SplitRowGivesTheAfterSplitScrollOrTwoClippedHalves) {
    const double right[3] = {1, 0, 0}, forward[3] = {0, 1, 0};
    struct split_case {
        int32_t row;
        uint32_t count;
        // Start row, end row and the number of rows they are measured against; three zeros mean no
        // clipping.
        uint32_t clips[2][3];
    };
    // A split at row 0 leaves nothing above it, so one unclipped instance takes the after-split
    // scroll. At row 80 of 160 the sky becomes two instances, rows 0 to 80 and 80 to 160.
    const split_case cases[] = {
        {-1, 1, {{0, 0, 0}}},
        {0, 1, {{0, 0, 0}}},
        {80, 2, {{0, 80, 160}, {80, 160, 160}}},
    };
    for (const split_case& c : cases) {
        auto s = open_sky(c.row);
        const orvane_render_instance t = layer_template();
        const orvane_render_view view = view_looking(right, forward);
        orvane_render_instance plain{};
        // The single-instance call leaves the split out and gives the scroll used above it.
        ASSERT_EQ(orvane_mesh_sky_scene_instance_racer(s->config.get(), &s->state, 0, 0, &t, &view, 1, &plain), 1);
        orvane_mesh_sky_racer_snapshot snap{};
        // Looking along +y is a half turn.
        ASSERT_EQ(orvane_mesh_sky_snapshot_racer(s->config.get(), &s->state, 0, 32768, &snap), 1);
        orvane_render_instance out[2];
        uint32_t count = 0;
        ASSERT_EQ(orvane_mesh_sky_scene_instances_racer(s->config.get(), &s->state, 0, 0, &t, &view, 1, out, &count), 1)
            << c.row;
        ASSERT_EQ(count, c.count) << c.row;
        // sun_x_q16 holds the after-split scroll. Its distance from the layer's scroll, taken out
        // of 16.16 and divided by the layer's divisor 256, is the shift in texture widths.
        const double after = plain.uv_offset[0] + (snap.sun_x_q16 - double(snap.layer_x_q16[0])) / 65536.0 / 256.0;
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(out[i].clip_start, c.clips[i][0]) << c.row << " " << i;
            EXPECT_EQ(out[i].clip_end, c.clips[i][1]) << c.row << " " << i;
            EXPECT_EQ(out[i].clip_denominator, c.clips[i][2]) << c.row << " " << i;
            EXPECT_EQ(out[i].transform[2][3], plain.transform[2][3]);
        }
        const bool split = c.row >= 0;
        EXPECT_DOUBLE_EQ(out[count - 1].uv_offset[0], split ? after : plain.uv_offset[0]) << c.row;
        if (count == 2) {
            EXPECT_DOUBLE_EQ(out[0].uv_offset[0], plain.uv_offset[0]);
        }
        if (split) {
            // Without a real difference the checks above would pass even if the split were
            // ignored.
            EXPECT_NE(after, plain.uv_offset[0]) << "the split scrolls differently";
        }
    }
}

}  // namespace
