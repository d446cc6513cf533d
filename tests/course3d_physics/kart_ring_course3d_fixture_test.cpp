// A scripted driver on the fixture ring: throttle and steering toward the next racing-line node,
// braking into corners. Three laps through the four nodes, the boost pad and the ramp; the
// drive is a replay: twice the same bytes, and the hash of its 1,000 first states is pinned.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/fnv.h"
#include "course3d_format/course_3d.h"
#include "course3d_format/kart_assets.h"
#include "course3d_physics/collision_index.h"
#include "course3d_physics/kart_tick.h"
#include "support/course3d_fixture.h"
#include "support/course3d_tables.h"

namespace {

constexpr int32_t M = 0x10000;
constexpr uint32_t accelerate = 1u << 16, brake = 2u << 16;

struct ring {
    c3d_pack pack;
    orvane_course_3d course{};
    orvane_mesh_collision_index* index = nullptr;
    orvane_mesh_kart_rules rules{};
    std::vector<orvane_course_3d_route_node_info> nodes;
    int32_t start[3]{};
    ~ring() { orvane_mesh_collision_index_close(index); }
};

std::unique_ptr<ring> open_ring() {
    auto r = std::make_unique<ring>();
    c3d_pack_build(course3d_fixture_entries(), r->pack);
    EXPECT_EQ(orvane_course_3d_open(&r->pack.view, COURSE3D_FIXTURE_ID, &r->course, nullptr, 0), 1);
    r->index = orvane_mesh_collision_index_create(&r->course, nullptr, 0);
    EXPECT_NE(r->index, nullptr);
    EXPECT_EQ(orvane_mesh_kart_rules_asset_load(&r->pack.view, COURSE3D_FIXTURE_ID, &r->rules), 1);
    orvane_course_3d_route_info line{};
    EXPECT_EQ(orvane_course_3d_route(&r->course, 0, &line), 1);
    EXPECT_EQ(line.kind, 0u);
    for (uint32_t n = line.node_first; n < line.node_first + line.node_count; ++n) {
        orvane_course_3d_route_node_info info{};
        EXPECT_EQ(orvane_course_3d_route_node(&r->course, n, &info), 1);
        r->nodes.push_back(info);
    }
    orvane_course_3d_grid_info grid{};
    EXPECT_EQ(orvane_course_3d_grid(&r->course, 0, &grid), 1);
    std::memcpy(r->start, grid.position, sizeof r->start);
    return r;
}

// The driver's input toward node `target`.
uint32_t drive(const orvane_mesh_kart_state& s, const orvane_course_3d_route_node_info& target) {
    const int64_t dx = int64_t{target.position[0]} - s.position.x, dy = int64_t{target.position[1]} - s.position.y;
    const int64_t dist = static_cast<int64_t>(orvane_fixed_3d_sqrt(static_cast<uint64_t>(dx * dx + dy * dy)));
    if (dist == 0) return accelerate;
    // Sine and cosine of the heading error in Q16; a positive sine lies counter-clockwise.
    const int64_t sine = (int64_t{s.forward.x} * dy - int64_t{s.forward.y} * dx) / dist / (1 << 14);
    const int64_t cosine = (int64_t{s.forward.x} * dx + int64_t{s.forward.y} * dy) / dist / (1 << 14);
    int64_t steer = cosine < 0 ? (sine < 0 ? -32768 : 32767) : sine * 2;
    if (steer > 32767) steer = 32767;
    if (steer < -32768) steer = -32768;
    uint32_t buttons = accelerate;
    if ((cosine < 0xB000 && s.speed > 5 * M) || s.speed > 8 * M) buttons = brake;
    return buttons | static_cast<uint16_t>(static_cast<int16_t>(steer));
}

struct drive_log {
    int status = 0;
    int laps_nodes = 0;  // nodes reached in order
    int boost_panels = 0;
    uint32_t dash_after_panel = 0;
    int landings = 0;
    int take_offs = 0;
    uint64_t hash = TOVA_FNV1A64_OFFSET;
    std::vector<orvane_mesh_kart_state> states;
};

drive_log run(ring& r, int ticks) {
    drive_log log;
    orvane_mesh_kart_state s;
    const int32_t heading[3] = {r.nodes[0].position[0] - r.start[0], r.nodes[0].position[1] - r.start[1], 0};
    int32_t p[3] = {r.start[0], r.start[1], r.start[2] + r.rules.body_radius + r.rules.body_height};
    EXPECT_EQ(orvane_mesh_kart_init(&s, &r.rules, p, heading), 0);
    const orvane_mesh* mesh = orvane_mesh_collision_index_course(r.index);
    size_t next = 0;
    for (int t = 0; t < ticks; ++t) {
        orvane_mesh_kart_events ev{};
        log.status = orvane_mesh_kart_tick(&s, &r.rules, mesh, drive(s, r.nodes[next]), &ev);
        if (log.status != 0) return log;
        const int64_t dx = int64_t{r.nodes[next].position[0]} - s.position.x;
        const int64_t dy = int64_t{r.nodes[next].position[1]} - s.position.y;
        const int64_t reach = r.nodes[next].radius;
        if (dx * dx + dy * dy <= reach * reach) {
            ++log.laps_nodes;
            next = (next + 1) % r.nodes.size();
        }
        if (ev.flags[orvane_mesh_event_boost_panel]) {
            ++log.boost_panels;
            log.dash_after_panel = s.dash_ticks;
        }
        log.landings += ev.flags[orvane_mesh_event_landed];
        log.take_offs += ev.flags[orvane_mesh_event_left_ground];
        if (t < 1000) log.hash = tova_fnv1a64_update(log.hash, &s, sizeof s);
        log.states.push_back(s);
    }
    return log;
}

}  // namespace

TEST(KartRing, ScriptedDriverLapsTheRing) {
    auto r = open_ring();
    ASSERT_NE(r->index, nullptr);
    ASSERT_EQ(r->nodes.size(), 4u);
    const drive_log log = run(*r, 3000);
    ASSERT_EQ(log.status, 0);
    EXPECT_GE(log.laps_nodes, 12);
    EXPECT_GT(log.boost_panels, 0);
    EXPECT_EQ(log.dash_after_panel, 59u);  // the rules' 60 ticks, one counted on the panel
    EXPECT_GT(log.landings, 0);            // off the ramp's top and down again
}

TEST(KartRing, DriveIsAReplay) {
    auto r = open_ring();
    ASSERT_NE(r->index, nullptr);
    const drive_log a = run(*r, 1000), b = run(*r, 1000);
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(a.states.size(), b.states.size());
    for (size_t t = 0; t < a.states.size(); ++t)
        ASSERT_EQ(std::memcmp(&a.states[t], &b.states[t], sizeof a.states[t]), 0) << t;
    // A change of this value is a change of the replay format.
    EXPECT_EQ(a.hash, 0x9f41cb8a43e9db2dull);
}

TEST(KartRing, SpinningPlatformCarriesAKart) {
    course3d_fixture_options options;
    options.moving_objects = true;
    ring r;
    c3d_pack_build(course3d_fixture_entries(options), r.pack);
    ASSERT_EQ(orvane_course_3d_open(&r.pack.view, COURSE3D_FIXTURE_ID, &r.course, nullptr, 0), 1);
    r.index = orvane_mesh_collision_index_create(&r.course, nullptr, 0);
    ASSERT_NE(r.index, nullptr);
    ASSERT_EQ(orvane_mesh_kart_rules_asset_load(&r.pack.view, COURSE3D_FIXTURE_ID, &r.rules), 1);
    // A kart resting 2 m east of the spinning platform's pivot (0, 36); a turn takes 1,024 ticks.
    orvane_mesh_kart_state s;
    const int32_t p[3] = {2 * M, 36 * M, r.rules.body_radius + r.rules.body_height}, h[3] = {M, 0, 0};
    ASSERT_EQ(orvane_mesh_kart_init(&s, &r.rules, p, h), 0);
    orvane_mesh_posed posed;
    for (uint32_t t = 0; t <= 256; ++t) {
        const orvane_mesh* mesh = orvane_mesh_collision_index_at(orvane_mesh_collision_index_course(r.index), t, &posed);
        orvane_mesh_kart_events ev{};
        ASSERT_EQ(orvane_mesh_kart_tick(&s, &r.rules, mesh, 0, &ev), 0) << t;
        ASSERT_EQ(s.grounded, 1) << t;
    }
    // A quarter turn later the kart stands 2 m north of the pivot, facing north.
    EXPECT_NEAR(s.position.x, 0, M / 8);
    EXPECT_NEAR(s.position.y, 38 * M, M / 8);
    EXPECT_GT(s.forward.y, 0x3F000000);
}
