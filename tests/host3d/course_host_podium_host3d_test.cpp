// The trophy podium of a finished 3D Grand Prix over host3d.pack's course 101: the box kart
// mesh and its blocks, the three winners' karts, the bounds measured once per podium and body
// size, and the fixed camera that frames the group on any target shape.
#include "host3d/course_host.h"
#include "host3d/course_host_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "race3d/time_trial.h"
#include "support/host3d_pack.h"
#include "support/kart_test_rules.h"

namespace {

constexpr uint32_t kCourse = HOST3D_PLAIN_ID;
constexpr uint32_t kDriver = 3;

struct HostDeleter {
    void operator()(orvane_course_3d_host* h) const { orvane_course_3d_host_close(h); }
};

struct Podium {
    c3d_pack pack;
    std::unique_ptr<orvane_course_3d_host, HostDeleter> host;
};

// Course 101 after a finished cup: eight racers, the cup's standings 2, 0, 1, ...; the podium shown.
std::unique_ptr<Podium> podium() {
    auto p = std::make_unique<Podium>();
    c3d_pack_build(host3d_pack_entries(), p->pack);
    EXPECT_EQ(p->pack.status, 0);
    char message[256] = "";
    p->host.reset(orvane_course_3d_host_create(&p->pack.view, message, sizeof message));
    EXPECT_NE(p->host, nullptr) << message;
    if (!p->host) return p;
    orvane_course_3d_host* h = p->host.get();
    for (uint64_t i = 0; i < h->listing_count; ++i)
        if (h->listing[i].course_id == kCourse) h->selected = i;
    EXPECT_EQ(host3d::select_course(h), 1) << h->error;
    // The karts' animation comes from a settled Time Trial kart, the same in every racer slot.
    h->mode = ORVANE_MESH_MODE_TIME_TRIAL;
    h->driver = kDriver;
    h->views = 1;
    h->base_rules = template_kart_rules();
    h->kart_scale = 1.0;
    EXPECT_EQ(orvane_mesh_time_trial_init(&h->trial_racer, &h->course, &h->base_rules, 0, message, sizeof message), 0)
        << message;
    h->driving = 1;
    uint8_t publication[14];
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(orvane_mesh_time_trial_tick(&h->trial_racer, 0, publication, message, sizeof message), 0) << message;
    EXPECT_EQ(host3d::publish_animation(h, 1), 1) << h->error;
    for (int i = 1; i < 8; ++i) {
        h->animation_previous[i] = h->animation_previous[0];
        h->animation_current[i] = h->animation_current[0];
    }
    h->animation_valid = 0xFF;
    host3d::close_models(h);
    h->mode = ORVANE_MESH_MODE_GP;
    h->local_count = 1;
    h->racer_count = 8;
    h->driver = kDriver;
    for (uint32_t& d : h->drivers) d = kDriver;
    h->base_rules = template_kart_rules();
    h->kart_scale = 1.0;
    const uint8_t order[8] = {2, 0, 1, 3, 4, 5, 6, 7};
    for (int i = 0; i < 8; ++i) h->cup.standings_order[i] = order[i];
    h->gp_podium = 1;
    return p;
}

const orvane_render_instance* instances(const orvane_course_3d_host* h) {
    return static_cast<const orvane_render_instance*>(h->instances);
}

// The extent (min x, y, z, max x, y, z) of an instance's mesh under its transform.
void extent(const orvane_render_instance& in, double out[6]) {
    for (int a = 0; a < 3; ++a) {
        out[a] = HUGE_VAL;
        out[a + 3] = -HUGE_VAL;
    }
    for (uint32_t i = 0; i < in.mesh->vertex_count; ++i) {
        const double* v = in.mesh->vertices[i].position;
        for (int r = 0; r < 3; ++r) {
            const double p = in.transform[r][0] * v[0] + in.transform[r][1] * v[1] + in.transform[r][2] * v[2] +
                             in.transform[r][3];
            out[r] = std::fmin(out[r], p);
            out[r + 3] = std::fmax(out[r + 3], p);
        }
    }
}

// The camera's distance from the middle of the bounds, from its position.
double distance(const orvane_course_3d_host* h, const orvane_render_view& v) {
    const double* b = h->podium_bounds;
    return (v.position[1] - (b[1] + b[4]) / 2) / 0.9492354180824408;
}

TEST(Podium, BlocksStandOnTheBodyHeightInPlaceOrder) {
    auto p = podium();
    orvane_course_3d_host* h = p->host.get();
    h->base_rules.body_radius = 0x8000;  // s = 0.5
    const double z0 = (0x8000 + static_cast<double>(h->base_rules.body_height)) / 65536.0;
    orvane_render_frame f{};
    ASSERT_EQ(host3d::assemble_world(h, 1280, 720, &f), 1) << h->error;
    ASSERT_EQ(f.instance_count, 7u);
    ASSERT_EQ(f.view_count, 1u);
    // Instance 0 draws nothing: the course is not shown.
    EXPECT_EQ(instances(h)[0].hidden_views, 15u);
    struct Block {
        double x, top;
        uint32_t tint;
    };
    const Block blocks[3] = {{0.0, 1.2, 0xFFFFD34Eu}, {-2.1, 0.75, 0xFFBAC7D3u}, {2.1, 0.4, 0xFFBA7946u}};
    for (int b = 0; b < 3; ++b) {
        SCOPED_TRACE(b);
        const orvane_render_instance& in = instances(h)[1 + 2 * b];
        EXPECT_EQ(in.mesh, &h->kart_box);
        EXPECT_EQ(in.tint_argb, blocks[b].tint);
        double e[6];
        extent(in, e);
        EXPECT_NEAR(e[0], blocks[b].x - 0.9, 1e-9);
        EXPECT_NEAR(e[3], blocks[b].x + 0.9, 1e-9);
        EXPECT_NEAR(e[1], -1.0, 1e-9);
        EXPECT_NEAR(e[4], 1.0, 1e-9);
        EXPECT_NEAR(e[2], z0, 1e-9);
        EXPECT_NEAR(e[5], z0 + blocks[b].top, 1e-9);
        // The winner stands above its block.
        const orvane_render_instance& kart = instances(h)[2 + 2 * b];
        EXPECT_NE(kart.mesh, &h->kart_box);
        EXPECT_GT(kart.transform[2][3], z0 + blocks[b].top);
        EXPECT_NEAR(kart.transform[0][3], blocks[b].x, 1.0);
    }
    // The box the blocks are made of: a kart body of 2 s x 3 s x 0.45, drawn from both sides.
    EXPECT_EQ(h->kart_box.vertex_count, 8u);
    EXPECT_EQ(h->kart_box.index_count, 36u);
    EXPECT_DOUBLE_EQ(h->kart_box_vertices[7].position[0], 0.5);
    EXPECT_DOUBLE_EQ(h->kart_box_vertices[7].position[1], 0.75);
    EXPECT_DOUBLE_EQ(h->kart_box_vertices[7].position[2], 0.65);
    EXPECT_EQ(h->kart_box_material.flags, ORVANE_RENDER_DOUBLE_SIDED);
    EXPECT_TRUE(orvane_render_frame_valid(&f, 1280, 720, nullptr, 0)) << "the podium frame is drawable";
}

TEST(Podium, BoundsStayWhileKartsBobAndFollowTheBodySize) {
    auto p = podium();
    orvane_course_3d_host* h = p->host.get();
    h->base_rules.body_radius = 0x8000;
    orvane_render_frame f{};
    ASSERT_EQ(host3d::assemble_world(h, 1280, 720, &f), 1) << h->error;
    const orvane_render_view first = f.views[0];
    const double kart_z = instances(h)[2].transform[2][3];
    // Later result ticks bob the karts but move neither the bounds nor the camera.
    h->result_ticks = 24;
    ASSERT_EQ(host3d::assemble_world(h, 1280, 720, &f), 1) << h->error;
    EXPECT_NE(instances(h)[2].transform[2][3], kart_z);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(f.views[0].position[a], first.position[a]);

    // A new body size rebuilds the box and measures again.
    h->base_rules.body_radius = 0x10000;
    ASSERT_EQ(host3d::assemble_world(h, 1280, 720, &f), 1) << h->error;
    EXPECT_EQ(h->kart_box_word, 0x10000u);
    EXPECT_DOUBLE_EQ(h->kart_box_vertices[7].position[0], 1.0);
    EXPECT_TRUE(h->podium_bounds_valid);
    EXPECT_NE(f.views[0].position[2], first.position[2]);  // the blocks stand 0.5 m higher
    double e[6];
    extent(instances(h)[1], e);
    EXPECT_NEAR(e[3] - e[0], 1.8, 1e-9);  // blocks keep their size

    // Releasing the models forgets the bounds.
    host3d::close_models(h);
    EXPECT_FALSE(h->podium_bounds_valid);
}

TEST(Podium, CameraFramesTheGroupAtLeastFourMetresAway) {
    auto p = podium();
    orvane_course_3d_host* h = p->host.get();
    h->base_rules.body_radius = 0x8000;
    const double c = 0.9492354180824408, s = 0.31456656061611776;
    struct Case {
        uint32_t width, height;
    };
    double d[3] = {};
    const Case cases[] = {{2560, 720}, {720, 720}, {300, 720}};
    for (int i = 0; i < 3; ++i) {
        const Case& k = cases[i];
        SCOPED_TRACE(k.width);
        orvane_render_frame f{};
        ASSERT_EQ(host3d::assemble_world(h, k.width, k.height, &f), 1) << h->error;
        const orvane_render_view& v = f.views[0];
        EXPECT_EQ(v.sky_argb, 0xFF122638u);
        EXPECT_EQ(v.x, 0u);
        EXPECT_EQ(v.width, k.width);
        EXPECT_EQ(v.height, k.height);
        EXPECT_DOUBLE_EQ(v.focal_x, 0.85 * k.height);
        EXPECT_DOUBLE_EQ(v.centre_x, 0.5 * k.width);
        EXPECT_DOUBLE_EQ(v.centre_y, 0.7 * k.height);
        EXPECT_DOUBLE_EQ(v.basis[1][1], -s);
        EXPECT_DOUBLE_EQ(v.basis[2][1], -c);
        EXPECT_DOUBLE_EQ(v.basis[2][2], -s);
        // The horizontal and vertical fits over the four (y, z) corners of the bounds.
        const double* b = h->podium_bounds;
        const double cy = (b[1] + b[4]) / 2, cz = (b[2] + b[5]) / 2, hx = (b[3] - b[0]) / 2, f0 = 0.85 * k.height;
        double horizontal = 0.0, expected = 4.0;
        for (double y : {b[1], b[4]})
            for (double z : {b[2], b[5]}) {
                const double e = -(c * (y - cy) + s * (z - cz)), up = c * (z - cz) - s * (y - cy);
                horizontal = std::fmax(horizontal, hx * f0 / (0.4 * k.width) - e + 0.5);
                expected = std::fmax(expected, std::fmax(hx * f0 / (0.4 * k.width) - e + 0.5,
                                                         std::fabs(up) * f0 / (0.18 * k.height) - e + 0.5));
            }
        d[i] = distance(h, v);
        EXPECT_NEAR(d[i], expected, 1e-9);
        EXPECT_GE(d[i], 4.0);
        EXPECT_NEAR(v.position[0], (b[0] + b[3]) / 2, 1e-9);
        EXPECT_NEAR(v.position[2], cz + s * d[i], 1e-9);
        if (i == 0) { EXPECT_LT(horizontal, expected) << "a wide target fits the group's height first"; }
        if (i == 2) { EXPECT_DOUBLE_EQ(horizontal, expected) << "a narrow one its width"; }
    }
    // The group's height sets the distance of both the wide and the square target; the narrow
    // one backs off further.
    EXPECT_DOUBLE_EQ(d[0], d[1]);
    EXPECT_GT(d[2], d[1]);
}

TEST(Podium, RefusedScenes) {
    struct Case {
        const char* name;
        int32_t body_radius, body_height;
        uint8_t first;  // the racer of the first place
        std::string line;
    };
    // z0 = (body-height word 1 + word 2) / 65536 near the world's edge: the first winner's kart
    // reaches past 4096 m; lower, only the camera behind the group would.
    const auto near_edge = [](double z0) { return static_cast<int32_t>(std::lround(z0 * 65536.0)) - 0x8000; };
    double reach = 0.0;  // the group's top above z0
    {
        auto p = podium();
        orvane_course_3d_host* h = p->host.get();
        h->base_rules.body_radius = 0x8000;
        h->base_rules.body_height = near_edge(10.0);
        orvane_render_frame f{};
        ASSERT_EQ(host3d::assemble_world(h, 1280, 720, &f), 1) << h->error;
        reach = h->podium_bounds[5] - 10.0;
        ASSERT_GT(reach, 1.2);
    }
    const Case cases[] = {
        {"group beyond the world", 0x8000, near_edge(4096.0 - reach + 0.01), 2,
         "3D course=101 mode=GP ceremony model bounds invalid"},
        {"camera beyond the world", 0x8000, near_edge(4096.0 - reach - 0.01), 2,
         "3D course=101 mode=GP ceremony camera bounds invalid"},
        {"no such racer", 0x8000, 0x1000, 9, "3D course=101 mode=GP ceremony place 1 has no racer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = podium();
        orvane_course_3d_host* h = p->host.get();
        h->base_rules.body_radius = c.body_radius;
        h->base_rules.body_height = c.body_height;
        h->cup.standings_order[0] = c.first;
        orvane_render_frame f{};
        EXPECT_EQ(host3d::assemble_world(h, 1280, 720, &f), 0);
        EXPECT_EQ(std::string(h->error), c.line);
    }
}

}  // namespace
