/*
 * Builds route tables in a model builder and reads them back word by word. Path lists first become
 * a point graph with successors and predecessors, which the first two tests check directly; the
 * later tests run whole route builders and follow the RTHD row to its RTND nodes and on to their
 * RTED edges. Bodies run through with_builder, whose returned string is empty on success and holds
 * the refusal line otherwise, so good and bad input are checked by the same comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "import_ferrow/frrw_routes.h"
#include "support/ferrow_course.h"
#include "support/import_harness.h"

namespace {

std::vector<uint8_t> no_source{0};

uint32_t word(const frrw_model_builder& b, uint32_t table, uint32_t row, uint32_t w) {
    return ferrow_row_word(b, table, row, w);
}

// An ASSERT inside the body returns from the body alone. The comparison around with_builder still
// runs and sees an empty message, so the failed ASSERT is what marks the test as failed.
std::string with_builder(const std::function<void(frrw_model_builder&)>& body) { return ferrow_with_builder(body); }

// Links are path indices, not point indices. Each of the two lists is padded with -1, meaning no
// link, up to eight slots; entries past the eighth would be dropped by the loop without notice.
frrw_qom_point_path path(uint32_t first, uint32_t count, std::vector<int> next = {}, std::vector<int> previous = {}) {
    frrw_qom_point_path p{first, count, {}, {}};
    for (int k = 0; k < 8; ++k) {
        p.next[k] = k < static_cast<int>(next.size()) ? next[k] : -1;
        p.previous[k] = k < static_cast<int>(previous.size()) ? previous[k] : -1;
    }
    return p;
}

// The graph stores its edges in one flat list. The successors of a point lie from start[point] up
// to, but not including, start[point + 1], so start needs one entry more than there are points.
std::vector<uint32_t> successors(const frrw_point_graph& g, uint32_t point) {
    return std::vector<uint32_t>(g.list + g.start[point], g.list + g.start[point + 1]);
}

// Successors of every node of the route whose RTHD row is given, as node offsets from its first.
std::vector<std::vector<uint32_t>> route_edges(const frrw_model_builder& b, uint32_t head) {
    // Word 1 of the RTHD row is the index of the route's first node and word 2 is its node count.
    const uint32_t first = word(b, FRRW_RTHD, head, 1), count = word(b, FRRW_RTHD, head, 2);
    std::vector<std::vector<uint32_t>> out(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Words 5 and 6 of a node give its first edge row and its edge count. Edge targets are
        // indices into the whole RTND table, so the route's first node is subtracted to get
        // offsets that don't depend on what was built before.
        const uint32_t e = word(b, FRRW_RTND, first + i, 5), n = word(b, FRRW_RTND, first + i, 6);
        for (uint32_t k = 0; k < n; ++k) out[i].push_back(word(b, FRRW_RTED, e + k, 0) - first);
    }
    return out;
}

TEST(FrrwRoutes, GraphKeepsFirstAppearanceAndDropsRepeats) {
    EXPECT_EQ(with_builder([](frrw_model_builder& b) {
                  // Two paths both linking to path 0; path 1 names it twice.
                  const frrw_qom_point_path paths[2] = {path(0, 3, {1}), path(3, 2, {0, 0})};
                  // Points 0 to 2 form path 0 and points 3 and 4 form path 1. The last point of a
                  // path takes the first point of each linked path, so 2 leads to 3, and 4 leads
                  // to 0 once although the link is given twice.
                  const frrw_point_graph g = frrw_point_graph_of(b.context, paths, 2, 5, 0);
                  EXPECT_EQ(successors(g, 2), (std::vector<uint32_t>{3}));
                  EXPECT_EQ(successors(g, 4), (std::vector<uint32_t>{0}));
                  const frrw_qom_point_path fork[3] = {path(0, 2, {1, 2}), path(2, 1, {0}), path(3, 1, {0})};
                  const frrw_point_graph h = frrw_point_graph_of(b.context, fork, 3, 4, 0);
                  EXPECT_EQ(successors(h, 1), (std::vector<uint32_t>{2, 3}));
                  EXPECT_EQ(successors(h, 2), (std::vector<uint32_t>{0}));
                  EXPECT_EQ(successors(h, 3), (std::vector<uint32_t>{0}));
                  // State 2 marks a predecessor that came from a step inside a path and is kept;
                  // state 1 marks one that came from a link and may be replaced. Point 0 is
                  // reached from 2 and then from 3, both by links, so 3 remains.
                  const frrw_predecessors pred = frrw_predecessors_of(b.context, &h);
                  EXPECT_EQ(pred.point[2], 1u);
                  EXPECT_EQ(pred.state[2], 2u);  // 1 -> 2 is a step: fixed
                  EXPECT_EQ(pred.point[3], 1u);
                  EXPECT_EQ(pred.state[3], 1u);
                  EXPECT_EQ(pred.point[0], 3u);  // the last writer of a replaceable entry
              }),
              "");
}

TEST(FrrwRoutes, BattleLinksRunBothWays) {
    EXPECT_EQ(with_builder([](frrw_model_builder& b) {
                  const frrw_qom_point_path paths[1] = {path(0, 4)};
                  // The final argument of 1 asks for links in both directions. Forward successors
                  // come before backward ones, so point 1 lists 2 and then 0. The path has no link
                  // at its end, which leaves point 3 with only its way back to 2.
                  const frrw_point_graph g = frrw_point_graph_of(b.context, paths, 1, 4, 1);
                  EXPECT_EQ(successors(g, 0), (std::vector<uint32_t>{1}));
                  EXPECT_EQ(successors(g, 1), (std::vector<uint32_t>{2, 0}));
                  EXPECT_EQ(successors(g, 2), (std::vector<uint32_t>{3, 1}));
                  EXPECT_EQ(successors(g, 3), (std::vector<uint32_t>{2}));
              }),
              "");
}

TEST(FrrwRoutes, UnreachedPointsGetNoNode) {
    EXPECT_EQ(with_builder([](frrw_model_builder& b) {
                  // Points 0..6 loop; point 7 has its own path that leads in but nothing reaches it.
                  std::vector<frrw_qom_point> points(8);
                  // Coordinates and radius have 12 fraction bits, so 4096 is one unit and 40960 is
                  // ten. Only point 2 has a radius of its own; the zero on the others selects the
                  // default.
                  for (int i = 0; i < 8; ++i) points[i] = {i * 4096, 0, 0, i == 2 ? 40960 : 0};
                  const frrw_qom_point_path paths[2] = {path(0, 7, {0}), path(7, 1, {0})};
                  const uint32_t head = frrw_route(&b, "Ferrow t", FRRW_ROUTE_CPU, points.data(), 8, paths, 2, 0, "CPU (EPOI)");
                  EXPECT_EQ(word(b, FRRW_RTHD, head, 2), 7u);
                  EXPECT_EQ(word(b, FRRW_RTHD, head, 6), 1u);  // the continuous-pilot property
                  const auto edges = route_edges(b, head);
                  ASSERT_EQ(edges.size(), 7u);
                  EXPECT_EQ(edges[6], (std::vector<uint32_t>{0}));
                  // The node rows are addressed as 2, 3 and 1 directly, which works because this
                  // route is the first one in a fresh builder and its nodes start at row 0. Output
                  // has 16 fraction bits: ten units over 20 is 0.5, or 32768, and one unit is
                  // 65536 / 20 = 3276.8, rounded to 3277.
                  EXPECT_EQ(word(b, FRRW_RTND, 2, 3), 32768u);    // radius 10 units: half a metre
                  EXPECT_EQ(word(b, FRRW_RTND, 3, 3), 0x20000u);  // default radius
                  EXPECT_EQ(word(b, FRRW_RTND, 1, 0), 3277u);     // one unit is 1/20 m
              }),
              "");
}

TEST(FrrwRoutes, RouteFaults) {
    std::vector<frrw_qom_point> points(3);
    struct fault_case {
        std::vector<frrw_qom_point_path> paths;
        uint32_t point_count;
        std::string message;
    };
    // The second case does have a path, but it covers points 1 and 2 and leaves out point 0, and
    // it is still reported as empty. In the third, the path covers the three points but has no
    // link, so point 2 has nowhere to go.
    const std::vector<fault_case> cases = {
        {{}, 3, "Ferrow t: course_map.qom item (IPOI) route is empty"},
        {{path(1, 2, {0})}, 3, "Ferrow t: course_map.qom item (IPOI) route is empty"},
        {{path(0, 3)}, 3, "Ferrow t: course_map.qom item (IPOI) point 2 ends without a successor"},
    };
    for (const fault_case& c : cases)
        EXPECT_EQ(with_builder([&](frrw_model_builder& b) {
                      frrw_route(&b, "Ferrow t", FRRW_ROUTE_ITEM, points.data(), c.point_count, c.paths.data(),
                                 static_cast<uint32_t>(c.paths.size()), 0, "item (IPOI)");
                  }),
                  c.message);
}

// An object path of `count` points one unit apart on x, with the given durations.
struct path_map {
    // The map below holds raw pointers into these vectors and to the path member. A copied
    // path_map would still point into the original, and resizing a vector could leave its pointer
    // dangling, so build one in place and leave its sizes alone.
    std::vector<int32_t[3]> points;
    std::vector<int32_t> durations;
    frrw_qom_object_path path{};
    frrw_qom_map map{};
    path_map(uint32_t count, uint32_t loops, int32_t duration) : points(count), durations(count, duration) {
        for (uint32_t i = 0; i < count; ++i) {
            // Twenty units make one metre, so point i comes out at x = i * 65536 in the route.
            points[i][0] = static_cast<int32_t>(i) * 20 * 4096;
            points[i][1] = points[i][2] = 0;
        }
        path = {0, count, loops};
        map.object_paths = &path;
        map.object_path_count = 1;
        map.path_points = points.data();
        map.path_durations = durations.data();
        map.path_point_count = count;
    }
};

TEST(FrrwRoutes, ObjectRoutesAlongPaths) {
    EXPECT_EQ(with_builder([](frrw_model_builder& b) {
                  // Class 1 near point 3 of five: from the object, then 4, 3, 2, 1, 0, 1, 2.
                  path_map five(5, 0, 30);
                  // The object stands slightly past point 3 and one unit up. Its own position
                  // becomes the first node, and the path points follow as nodes 1 to 7. As the
                  // path doesn't loop, the walk turns at points 4 and 0, and the last node leads
                  // back to the object.
                  const int32_t at[3] = {3 * 20 * 4096 + 100, 4096, 0};
                  uint32_t head = frrw_path_route(&b, "Ferrow t", &five.map, 0, "mover", 1, at, 2);
                  ASSERT_EQ(word(b, FRRW_RTHD, head, 2), 8u);
                  EXPECT_EQ(word(b, FRRW_RTHD, head, 4), 1u);
                  uint32_t first = word(b, FRRW_RTHD, head, 1);
                  EXPECT_EQ(word(b, FRRW_RTND, first, 2), 3277u);  // the object's own height
                  const uint32_t order[7] = {4, 3, 2, 1, 0, 1, 2};
                  for (uint32_t i = 0; i < 7; ++i)
                      EXPECT_EQ(word(b, FRRW_RTND, first + 1 + i, 0), order[i] * 65536u) << i;
                  EXPECT_EQ(word(b, FRRW_RTND, first, 4), 2u * 0x10000u);
                  EXPECT_EQ(word(b, FRRW_RTED, word(b, FRRW_RTND, first + 7, 5), 0), first);  // closed

                  // Forty points, not looping, another class: 32 samples, 62 back and forth, halved to 31.
                  path_map forty(40, 0, 10);
                  const int32_t origin[3] = {0, 0, 0};
                  head = frrw_path_route(&b, "Ferrow t", &forty.map, 0, "platform", 0, origin, 0);
                  EXPECT_EQ(word(b, FRRW_RTHD, head, 2), 31u);

                  // Durations 0 count as 1: a one-metre leg is (4096 << 22) / 26334.
                  path_map two(2, 1, 0);
                  head = frrw_path_route(&b, "Ferrow t", &two.map, 0, "platform", 0, origin, 0);
                  first = word(b, FRRW_RTHD, head, 1);
                  // The quotient is about 652383.58 and the fraction is dropped; rounding to
                  // nearest would give 652384 and fail here.
                  const uint32_t expected = 652383;
                  EXPECT_EQ(word(b, FRRW_RTND, first, 4), expected);
                  EXPECT_EQ(word(b, FRRW_RTND, first + 1, 4), expected);
              }),
              "");
    // With a single path in the map, index 1 is out of range and index 0 finds a path too short to
    // have a leg. The two are refused with different messages.
    path_map one(1, 0, 0);
    const int32_t origin[3] = {0, 0, 0};
    EXPECT_EQ(with_builder([&](frrw_model_builder& b) { frrw_path_route(&b, "Ferrow t", &one.map, 1, "mover", 0, origin, 0); }),
              "Ferrow t: mover has no PATH");
    EXPECT_EQ(with_builder([&](frrw_model_builder& b) { frrw_path_route(&b, "Ferrow t", &one.map, 0, "mover", 0, origin, 0); }),
              "Ferrow t: mover PATH 0 has one point");
}

}  // namespace
