/*
 * Checks how a homing item picks its ITEM route, moves along it and turns toward a racer, with
 * exact speeds and refusal codes. Courses are built in memory with route_course, items come from
 * body, and targets are either zeroed or filled by orvane_mesh_item_target_init before steer runs
 * one tick. steer asks the course for a fresh table list on each call, so a test may copy a course
 * and add rows to it between calls. Outputs start out as a byte pattern, which tells a written
 * result from an untouched one. Positions and speeds are 16.16 fixed point, and 65536 angle units
 * make a full turn.
 */
#include "race3d_state/item_homing.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/item_test_rules.h"
#include "support/allocation_counter.h"
#include "support/le_bytes.h"

namespace {

// One metre in 16.16 fixed point, so m / 2 is 0.5 m and a velocity of 10 * m is 10 m/s.
constexpr int32_t m = 65536;
// Marks an absent reference in a table row. Given to orvane_mesh_item_target_init as the route, it
// names no route and lets the function search the course.
constexpr uint32_t none = 0xFFFFFFFFu;

// A course record with route and collision tables only, built in memory.
struct route_course {
    // Raw little-endian rows. Row counts are worked out from the byte sizes, so a table must grow
    // by whole rows: 32 bytes for rthd, rtnd and colt, 12 for colv, 4 for rted and 48 for surf.
    std::vector<uint8_t> rthd, rtnd, rted, colt, colv, surf;
    // Points into the vectors above once get() has run. A copied route_course still carries
    // pointers into the source's vectors until get() runs on the copy.
    orvane_course_3d course{};

    static void words(std::vector<uint8_t>& t, std::initializer_list<uint32_t> w) {
        for (uint32_t v : w) le_append32(t, v);
    }
    uint32_t nodes() const { return static_cast<uint32_t>(rtnd.size() / 32); }
    uint32_t edges() const { return static_cast<uint32_t>(rted.size() / 4); }

    // A route through the points in order (closed: the last joins the first); 1 m node radius.
    uint32_t chain(const std::vector<std::array<int32_t, 3>>& points, bool closed, uint32_t kind = 1) {
        // Node and edge indices count over the whole table, not per route: after a first chain of
        // two points, a second one starts at node 2 and its first edge names node 3.
        const uint32_t first = nodes(), n = static_cast<uint32_t>(points.size());
        for (uint32_t i = 0; i < n; ++i) {
            const bool last = i + 1 == n;
            // Read before the edge row is appended, so it is the index that row will get. The last
            // node of an open route stores it too, with an edge count of 0.
            const uint32_t edge_first = edges();
            const uint32_t count = last && !closed ? 0 : 1;
            // The word order fixes the byte offsets that the refusal cases patch: x at 0, radius
            // at 12, edge count at 24 and the reserved word at 28.
            words(rtnd, {static_cast<uint32_t>(points[i][0]), static_cast<uint32_t>(points[i][1]),
                         static_cast<uint32_t>(points[i][2]), static_cast<uint32_t>(m), 0, edge_first, count, 0});
            if (count) words(rted, {last ? first : first + i + 1});
        }
        // The fourth word is the start node and the fifth the closed flag, at bytes 12 and 16 of
        // the row. Kind 1 is an ITEM route; the search passes over kind 0.
        words(rthd, {kind, first, n, first, closed ? 1u : 0u, 0, 0, 0});
        return static_cast<uint32_t>(rthd.size() / 32) - 1;
    }
    // One collision triangle (surface row 0), `zone` as its ZONE reference.
    void triangle(std::array<int32_t, 3> a, std::array<int32_t, 3> b, std::array<int32_t, 3> c, uint32_t zone = none) {
        // Triangles share no vertices: each call appends three rows and refers to them as v, v + 1
        // and v + 2.
        const uint32_t v = static_cast<uint32_t>(colv.size() / 12);
        for (const auto& p : {a, b, c})
            words(colv, {static_cast<uint32_t>(p[0]), static_cast<uint32_t>(p[1]), static_cast<uint32_t>(p[2])});
        words(colt, {v, v + 1, v + 2, 0, 0, none, zone, none});
        // One zeroed row is enough, because each triangle names surface row 0.
        if (surf.empty()) surf.resize(48, 0);
    }
    // Builds the table list anew from the current vectors. The result points into this object, so
    // it holds only until a table grows or the object goes away.
    const orvane_course_3d* get() {
        // Also sets table_count back to 0; otherwise a second call would add the tables again
        // behind the old entries.
        course = {};
        course.course_id = 300;
        const auto add = [&](const char(&tag)[5], std::vector<uint8_t>& t, uint32_t stride) {
            // An empty table gets no entry at all, so a course without triangles has no COLT table
            // rather than one with zero rows.
            if (t.empty()) return;
            course.tables[course.table_count++] = {orvane_course_3d_tag(tag), static_cast<uint32_t>(t.size() / stride),
                                                   stride, t.data()};
        };
        add("RTHD", rthd, 32);
        add("RTND", rtnd, 32);
        add("RTED", rted, 4);
        add("COLT", colt, 32);
        add("COLV", colv, 12);
        add("SURF", surf, 48);
        return &course;
    }
};

// A floor piece far below everything, so the course tables make a mesh.
void far_floor(route_course& c) { c.triangle({-m, -m, -100 * m}, {m, -m, -100 * m}, {0, m, -100 * m}); }

// Makes an item at height 0. It checks with EXPECT because ASSERT cannot be used in a function
// that returns a value, and sets grounded afterwards because init takes no argument for it.
orvane_mesh_item_motion body(int32_t x, int32_t y, int32_t vx, int32_t vy, uint8_t grounded = 0) {
    orvane_mesh_item_motion b{};
    const orvane_fixed_3d_vec p{x, y, 0}, v{vx, vy, 0};
    EXPECT_EQ(orvane_mesh_item_motion_init(&b, 0, &p, &v), 0);
    b.grounded = grounded;
    return b;
}

struct steer_result {
    uint32_t status;
    orvane_mesh_item_target target;
    int32_t velocity[3];
};

// Runs one steering tick. A null racer means there is nothing to fly at directly, which leaves
// only the route.
steer_result steer(route_course& c, const orvane_mesh_item_rules& rules, const orvane_mesh_item_target& in,
                   const orvane_mesh_item_motion& b, const int32_t* racer, uint32_t direct = 1) {
    steer_result r{};
    // A refusal must leave this fill alone, and a field that a successful call skipped would show
    // up as 0x5C5C5C5C.
    std::memset(&r.target, 0x5C, sizeof r.target);
    std::memset(r.velocity, 0x5C, sizeof r.velocity);
    r.status = orvane_mesh_item_target_steer(&r.target, &in, c.get(), &rules, &b, racer, direct, r.velocity);
    return r;
}

// Angle in the xy plane in radians, measured from +x toward +y. It ignores z, so a test that cares
// about height has to check that component itself.
double heading(const int32_t v[3]) { return std::atan2(static_cast<double>(v[1]), static_cast<double>(v[0])); }

}  // namespace

TEST(ItemHoming, StatusNames) {
    // Codes past 5 share one name; 6 is the first of them and 0xFFFFFFFF the largest.
    const struct {
        uint32_t code;
        const char* name;
    } rows[] = {{0, "ok"},
                {1, "missing ITEM route"},
                {2, "terminal ITEM route"},
                {3, "no tangent direction"},
                {4, "invalid course/route/target state"},
                {5, "ITEM route transition budget"},
                {6, "unknown target status"},
                {0xFFFFFFFF, "unknown target status"}};
    for (const auto& r : rows) EXPECT_STREQ(orvane_mesh_item_target_status_name(r.code), r.name) << r.code;
}

TEST(ItemHoming, WithoutRoutesOnlyAClearNearTargetSteers) {
    const orvane_mesh_item_rules rules = test_item_rules();
    route_course c;
    far_floor(c);
    const orvane_mesh_item_motion b = body(0, 0, 10 * m, 0);
    // All zero, so found is 0 and the item has no place on a route to fall back on.
    const orvane_mesh_item_target none_found{};
    // These two lie on either side of the direct range: 10 m is within it and 30 m is beyond it.
    const int32_t near[3] = {0, 10 * m, 0}, far[3] = {0, 30 * m, 0};
    // racer, direct allowed, status, direct.
    const struct {
        const char* name;
        const int32_t* racer;
        uint32_t direct_allowed;
        uint32_t status;
    } cases[] = {
        {"near and in sight", near, 1, 0},
        {"no racer", nullptr, 1, 1},
        {"direct not allowed", near, 0, 1},
        {"beyond the direct range", far, 1, 1},
    };
    for (const auto& k : cases) {
        const steer_result r = steer(c, rules, none_found, b, k.racer, k.direct_allowed);
        EXPECT_EQ(r.status, k.status) << k.name;
        if (k.status == 0) {
            // Direct steering works without a route, so found stays 0 while direct is set.
            EXPECT_EQ(r.target.found, 0) << k.name;
            EXPECT_EQ(r.target.direct, 1) << k.name;
            EXPECT_EQ(r.target.last_position[0], 0) << k.name;
            // Turned toward +y by the full per-tick step (822 angle units, less one).
            EXPECT_NEAR(heading(r.velocity), 821 * 2 * M_PI / 65536, 1.5 * 2 * M_PI / 65536) << k.name;
        }
    }
    // Without collision tables the course cannot show that the way is clear.
    route_course bare;
    // This course lacks routes as well, yet the answer is 4 and not 1: with a racer in range, the
    // unusable mesh is reported ahead of the missing route.
    EXPECT_EQ(steer(bare, rules, none_found, b, near).status, 4u);
}

TEST(ItemHoming, FollowingTheRoute) {
    const orvane_mesh_item_rules rules = test_item_rules();
    route_course c;
    far_floor(c);
    std::vector<std::array<int32_t, 3>> line;
    // 70 nodes give 69 segments of 1 m, more than the 64 transitions allowed in a tick, so the
    // budget runs out before the route does.
    for (int32_t i = 0; i < 70; ++i) line.push_back({i * m, 0, 0});
    c.chain(line, false);
    orvane_mesh_item_target start{};
    const orvane_mesh_item_motion at0 = body(m / 2, 0, 10 * m, 0);
    ASSERT_EQ(orvane_mesh_item_target_init(&start, c.get(), none, &at0), 0u);
    EXPECT_EQ(start.node, 0u);
    EXPECT_EQ(start.next_node, 1u);
    // The item is halfway along a 1 m segment, and 0.5 in 16.16 is 0x8000.
    EXPECT_EQ(start.progress, 0x8000u);
    EXPECT_EQ(start.found, 1);

    // Item x position this tick (from 0.5 m): status, node reached, transitions.
    const struct {
        const char* name;
        int32_t x;
        uint32_t status;
        uint32_t node;
        uint32_t transitions;
    } cases[] = {
        {"within the first segment", 3 * m / 4, 0, 0, 0},
        {"64 nodes in one tick", 64 * m + m / 2, 0, 64, 64},
        {"a 65th node is over the budget", 65 * m + m / 2, 5, 0, 0},
    };
    for (const auto& k : cases) {
        // Each case starts from the same target at 0.5 m, so one tick has to cover the whole way.
        // At 64.5 m the item has passed nodes 1 to 64, which takes 64 transitions; at 65.5 m it
        // would take 65.
        const steer_result r = steer(c, rules, start, body(k.x, 0, 10 * m, 0), nullptr);
        EXPECT_EQ(r.status, k.status) << k.name;
        // After a refusal the outputs still hold the fill pattern, so there is nothing more to
        // compare.
        if (k.status != 0) continue;
        EXPECT_EQ(r.target.node, k.node) << k.name;
        EXPECT_EQ(r.target.transitions, k.transitions) << k.name;
        EXPECT_EQ(r.target.last_position[0], k.x) << k.name;
        EXPECT_EQ(r.target.direct, 0) << k.name;
        // Already heading for the lookahead node: only the speed grows, by 4 m/s for one tick.
        EXPECT_EQ(r.velocity[0], 10 * m + 4389) << k.name;
        EXPECT_EQ(r.velocity[1], 0) << k.name;
    }

    // The end of an open route.
    route_course end;
    far_floor(end);
    end.chain({{{0, 0, 0}}, {{10 * m, 0, 0}}}, false);
    orvane_mesh_item_target on{};
    const orvane_mesh_item_motion mid = body(5 * m, 0, 10 * m, 0);
    ASSERT_EQ(orvane_mesh_item_target_init(&on, end.get(), none, &mid), 0u);
    // The item is 2 m past the last node, which has no outgoing edge, so there is no next segment
    // to move to.
    EXPECT_EQ(steer(end, rules, on, body(12 * m, 0, 10 * m, 0), nullptr).status, 2u);
    // A near, clear target still steers the item at the end of its route.
    const int32_t racer[3] = {20 * m, 0, 0};
    const steer_result straight = steer(end, rules, on, body(12 * m, 0, 10 * m, 0), racer);
    EXPECT_EQ(straight.status, 0u);
    EXPECT_EQ(straight.target.direct, 1);

    // Progress never drops while the item falls back on its segment.
    const steer_result ahead = steer(c, rules, start, body(3 * m / 4, 0, 10 * m, 0), nullptr);
    ASSERT_EQ(ahead.status, 0u);
    EXPECT_EQ(ahead.target.progress, 0xC000u);
    // Feeds the last result back in. The position of 0.25 m alone would give 0x4000, but the
    // target keeps the 0xC000 it reached at 0.75 m.
    const steer_result back = steer(c, rules, ahead.target, body(m / 4, 0, 10 * m, 0), nullptr);
    ASSERT_EQ(back.status, 0u);
    EXPECT_EQ(back.target.progress, 0xC000u);
}

TEST(ItemHoming, InitPicksTheFirstOfEqualSegments) {
    route_course c;
    far_floor(c);
    // It runs right through the item, at distance 0, so it would win the search if route kinds
    // were not checked.
    c.chain({{{0, -10 * m, 0}}, {{0, 10 * m, 0}}}, false, 0);  // a CPU route is skipped
    // Routes 1 and 2 both pass 1 m from the item, one on each side, and the lower index wins the
    // tie. Route 3 is 2 m away.
    c.chain({{{-5 * m, m, 0}}, {{5 * m, m, 0}}}, false);
    c.chain({{{-5 * m, -m, 0}}, {{5 * m, -m, 0}}}, false);
    c.chain({{{-5 * m, 2 * m, 0}}, {{5 * m, 2 * m, 0}}}, false);
    orvane_mesh_item_target t{};
    const orvane_mesh_item_motion b = body(0, 0, m, 0);
    ASSERT_EQ(orvane_mesh_item_target_init(&t, c.get(), none, &b), 0u);
    EXPECT_EQ(t.route, 1u);
    EXPECT_EQ(t.progress, 0x8000u);
    // A route named by the caller is taken without comparing distances: 3 is used although 1 and 2
    // are nearer.
    ASSERT_EQ(orvane_mesh_item_target_init(&t, c.get(), 3, &b), 0u);
    EXPECT_EQ(t.route, 3u);
    // Kept to show that the three refusals below leave t as it was, byte for byte.
    const orvane_mesh_item_target kept = t;
    EXPECT_EQ(orvane_mesh_item_target_init(&t, c.get(), 0, &b), 4u);  // not an ITEM route
    EXPECT_EQ(orvane_mesh_item_target_init(&t, c.get(), 4, &b), 4u);
    route_course empty;
    // A search that finds no route gives 1, while a bad route index from the caller gives 4.
    EXPECT_EQ(orvane_mesh_item_target_init(&t, empty.get(), none, &b), 1u);
    EXPECT_EQ(std::memcmp(&t, &kept, sizeof t), 0);
}

TEST(ItemHoming, Turning) {
    route_course c;
    far_floor(c);
    const orvane_mesh_item_target none_found{};
    const int32_t side[3] = {0, 10 * m, 0}, behind[3] = {-10 * m, 0, 0};
    // turn rate (angle units per second), racer, grounded, expected heading in angle units.
    const struct {
        const char* name;
        // The step per tick is this rate over about 59.73 ticks per second, rounded down: 59 gives
        // 0, 60 gives 1, 120 gives 2 and 49152 gives 822. The item turns by one unit less than the
        // step, and not at all for 0 or 1.
        uint32_t rate;
        const int32_t* racer;
        uint8_t grounded;
        double heading_units;
    } cases[] = {
        {"a per-tick step of 0 never turns", 59, side, 0, 0},
        {"a per-tick step of 1 never turns", 60, side, 0, 0},
        {"a step of 2 turns by 1", 120, side, 0, 1},
        {"an opposite target turns about the ground normal", 49152, behind, 1, 821},
    };
    for (const auto& k : cases) {
        orvane_mesh_item_rules rules = test_item_rules();
        rules.rules[ORVANE_MESH_ITEM_HOMING_TURN_RATE] = k.rate;
        const steer_result r = steer(c, rules, none_found, body(0, 0, 10 * m, 0, k.grounded), k.racer);
        ASSERT_EQ(r.status, 0u) << k.name;
        EXPECT_EQ(r.target.direct, 1) << k.name;
        // Within the sine table's precision of about one angle unit.
        EXPECT_NEAR(heading(r.velocity), k.heading_units * 2 * M_PI / 65536, 1.5 * 2 * M_PI / 65536) << k.name;
        if (k.heading_units == 0) {
            // Exact on purpose: when no turn is made, not even a rounding error may creep into y.
            EXPECT_EQ(r.velocity[1], 0) << k.name;
        } else {
            // Pins down the side of the turn. With the racer straight behind, both ways round are
            // equally long, and the ground normal settles it toward +y.
            EXPECT_GT(r.velocity[1], 0) << k.name;
        }
        EXPECT_EQ(r.velocity[2], 0) << k.name;
        const double speed = std::hypot(r.velocity[0], r.velocity[1]);
        // Turning rounds each component, hence the slack of 2. The gain is 4 m/s per second for
        // one tick: 262144 / 59.73 is about 4389, whatever the angle turned.
        EXPECT_NEAR(speed, 10 * m + 4389, 2) << k.name;
    }

    // A resting item takes the wanted direction at once; the speed never passes the top speed.
    const orvane_mesh_item_rules rules = test_item_rules();
    // Without a velocity there is no heading to turn from, so the turn rate does not apply and the
    // whole velocity is one tick's gain.
    const steer_result rest = steer(c, rules, none_found, body(0, 0, 0, 0), side);
    ASSERT_EQ(rest.status, 0u);
    EXPECT_EQ(rest.velocity[0], 0);
    EXPECT_EQ(rest.velocity[1], 4389);
    // The item already moves at 24 m/s, so adding the usual 4389 would take it past the limit
    // checked below.
    const steer_result fast = steer(c, rules, none_found, body(0, 0, 24 * m, 0), behind);
    ASSERT_EQ(fast.status, 0u);
    EXPECT_LE(std::hypot(fast.velocity[0], fast.velocity[1]), 24.0 * m);
}

TEST(ItemHoming, AWallOrTheRangeMakesItFollowTheRoute) {
    const orvane_mesh_item_rules rules = test_item_rules();
    route_course c;
    far_floor(c);
    // The route leads along +x; the racer sits at +y.
    c.chain({{{0, 0, 0}}, {{20 * m, 0, 0}}, {{40 * m, 0, 0}}}, false);
    orvane_mesh_item_target t{};
    const orvane_mesh_item_motion b = body(m, 0, 10 * m, 0);
    ASSERT_EQ(orvane_mesh_item_target_init(&t, c.get(), none, &b), 0u);
    // Straight to the item's side, 10 m away: flying at the racer shows up as positive y velocity,
    // while following the route keeps y at 0.
    const int32_t racer[3] = {m, 10 * m, 0};
    const steer_result open = steer(c, rules, t, b, racer);
    ASSERT_EQ(open.status, 0u);
    EXPECT_EQ(open.target.direct, 1);
    EXPECT_GT(open.velocity[1], 0);

    // A wall across x = 0.5 m..1.5 m between them.
    route_course walled = c;
    // The triangle stands upright at y = 5 m. At the item's height, z = 0, it reaches from x =
    // -2.5 m to 2.5 m, so the line to the racer at x = 1 m runs into it.
    walled.triangle({-5 * m, 5 * m, -5 * m}, {5 * m, 5 * m, -5 * m}, {0, 5 * m, 5 * m});
    const steer_result blocked = steer(walled, rules, t, b, racer);
    ASSERT_EQ(blocked.status, 0u);
    EXPECT_EQ(blocked.target.direct, 0);
    EXPECT_EQ(blocked.velocity[0], 10 * m + 4389);
    EXPECT_EQ(blocked.velocity[1], 0);
    // The same when the racer is out of range, or direct flight is not allowed.
    orvane_mesh_item_rules short_range = rules;
    // Nothing blocks the way here; the racer at 10 m is simply outside a range of 5 m.
    short_range.rules[ORVANE_MESH_ITEM_HOMING_DIRECT_RANGE] = 5 * m;
    EXPECT_EQ(steer(c, short_range, t, b, racer).target.direct, 0);
    EXPECT_EQ(steer(c, rules, t, b, racer, 0).target.direct, 0);
    // A triangle with a ZONE reference cannot be read by the course-table mesh.
    route_course zoned = c;
    // It lies 50 m off, well away from the line to the racer. One such triangle makes the whole
    // mesh unusable, not just the lines that touch it.
    zoned.triangle({-5 * m, 50 * m, 0}, {5 * m, 50 * m, 0}, {0, 60 * m, 0}, 0);
    EXPECT_EQ(steer(zoned, rules, t, b, racer).status, 4u);
    // With no racer there is no line of sight to check, so the same course still steers the item
    // along its route.
    EXPECT_EQ(steer(zoned, rules, t, b, nullptr).status, 0u);
}

TEST(ItemHoming, RefusalsLeaveTheOutputsUntouched) {
    const orvane_mesh_item_rules rules = test_item_rules();
    route_course c;
    far_floor(c);
    c.chain({{{0, 0, 0}}, {{20 * m, 0, 0}}, {{40 * m, 0, 0}}}, true);
    orvane_mesh_item_target t{};
    const orvane_mesh_item_motion good = body(m, 0, 10 * m, 0);
    ASSERT_EQ(orvane_mesh_item_target_init(&t, c.get(), none, &good), 0u);
    // Near and in sight, so the call would fly straight at the racer if nothing were edited.
    // Broken route rows must be refused even then.
    const int32_t racer[3] = {m, 10 * m, 0};

    using edit = std::function<void(route_course&, orvane_mesh_item_target&, orvane_mesh_item_motion&,
                                    orvane_mesh_item_rules&, int32_t*)>;
    // Each edit breaks one rule of a call that is otherwise good. Some values sit just past a
    // limit: progress 0x10001 is barely above 1.0, and 65 transitions is one over the budget.
    const struct {
        const char* name;
        // The table edits use byte offsets: 32 * 2 + 24 is the edge count of node 2, 32 + 0 is the
        // x of node 1, where 0 puts it on top of node 0, and offset 8 in rted is the third edge.
        edit change;
    } cases[] = {
        {"other course", [](auto&, auto& t, auto&, auto&, auto) { t.course_id = 301; }},
        {"progress", [](auto&, auto& t, auto&, auto&, auto) { t.progress = 0x10001; }},
        {"transitions", [](auto&, auto& t, auto&, auto&, auto) { t.transitions = 65; }},
        {"found 2", [](auto&, auto& t, auto&, auto&, auto) { t.found = 2; }},
        {"last position", [](auto&, auto& t, auto&, auto&, auto) { t.last_position[1] = 0x10000001; }},
        {"edge and next node disagree", [](auto&, auto& t, auto&, auto&, auto) { t.next_node = 2; }},
        {"route past the rows", [](auto&, auto& t, auto&, auto&, auto) { t.route = 1; }},
        {"dropped body", [](auto&, auto&, auto& b, auto&, auto) { b.kind = 1; }},
        {"short normal", [](auto&, auto&, auto& b, auto&, auto) { b.ground_normal.z = 1 << 29; }},
        {"fast body", [](auto&, auto&, auto& b, auto&, auto) { b.velocity.x = 0x1000001; }},
        {"racer outside", [](auto&, auto&, auto&, auto&, int32_t* r) { r[2] = -0x10000001; }},
        {"rules", [](auto&, auto&, auto&, auto& r, auto) { r.profile = 0; }},
        {"closed route with a dead end", [](auto& c, auto&, auto&, auto&, auto) { le_put32(c.rtnd, 32 * 2 + 24, 0); }},
        {"edge onto its own position",
         [](auto& c, auto&, auto&, auto&, auto) { le_put32(c.rtnd, 32 + 0, 0); }},
        {"edge leaves the route", [](auto& c, auto&, auto&, auto&, auto) { le_put32(c.rted, 8, 7); }},
        {"node radius", [](auto& c, auto&, auto&, auto&, auto) { le_put32(c.rtnd, 12, 0); }},
        {"node reserved word", [](auto& c, auto&, auto&, auto&, auto) { le_put32(c.rtnd, 28, 1); }},
        {"closed flag 2", [](auto& c, auto&, auto&, auto&, auto) { le_put32(c.rthd, 16, 2); }},
        {"start outside", [](auto& c, auto&, auto&, auto&, auto) { le_put32(c.rthd, 12, 3); }},
    };
    for (const auto& k : cases) {
        // Fresh copies keep the edits from adding up. steer then calls get() on the copy, which
        // points the table list at the edited bytes.
        route_course course = c;
        orvane_mesh_item_target in = t;
        orvane_mesh_item_motion b = good;
        orvane_mesh_item_rules r = rules;
        int32_t target_racer[3] = {racer[0], racer[1], racer[2]};
        k.change(course, in, b, r, target_racer);
        const steer_result out = steer(course, r, in, b, target_racer);
        EXPECT_EQ(out.status, 4u) << k.name;
        uint8_t untouched[sizeof out.target];
        std::memset(untouched, 0x5C, sizeof untouched);
        EXPECT_EQ(std::memcmp(&out.target, untouched, sizeof untouched), 0) << k.name;
        EXPECT_EQ(std::memcmp(out.velocity, untouched, sizeof out.velocity), 0) << k.name;
    }
}

TEST(ItemHoming, SteeringAllocatesNothing) {
    const orvane_mesh_item_rules rules = test_item_rules();
    route_course c;
    far_floor(c);
    std::vector<std::array<int32_t, 3>> ring;
    // Four rows of four points, 10 m apart and joined row by row: (30, 0) leads to (0, 10), and
    // the last point, (30, 30), leads back to (0, 0).
    for (int32_t i = 0; i < 16; ++i) ring.push_back({(i % 4) * 10 * m, (i / 4) * 10 * m, 0});
    c.chain(ring, true);
    // Fetched once before counting starts. It stays good for all ticks because no table of c
    // changes after this.
    const orvane_course_3d* course = c.get();
    orvane_mesh_item_target t{};
    orvane_mesh_item_motion b = body(m, 0, 10 * m, 0, 1);
    const int32_t racer[3] = {20 * m, 20 * m, 0};
    int ticks = 0;
    allocation_count_begin();
    for (; ticks < 200; ++ticks) {
        int32_t v[3];
        orvane_mesh_item_target next{};
        // A refusal ends the loop early, and the check of ticks after it then shows that not all
        // 200 calls succeeded.
        if (orvane_mesh_item_target_steer(&next, &t, course, &rules, &b, racer, 1, v) != 0) break;
        t = next;
        b.velocity = {v[0], v[1], v[2]};
        // Moves the item by one tick of its new velocity, with z held at 0, the height of the
        // ring.
        b.position = {b.position.x + orvane_fixed_3d_dt(v[0]), b.position.y + orvane_fixed_3d_dt(v[1]), 0};
    }
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(ticks, 200);
}
