// Actor routes: node counts and speeds of held and timed plan points, vehicle tracks spaced and
// timed along their path, the crushing block's cycle and the sampled spline, each with the
// limits that end a course.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "import_tundrel/tndl_routes.h"
#include "support/ferrow_course.h"
#include "support/import_harness.h"

namespace {

// Runs body with a fresh course builder named "T7Q Test"; returns the failure line or "".
std::string with_builder(const std::function<void(frrw_model_builder*)>& body) {
    // An ASSERT in body returns from body alone, so the import still ends normally and
    // with_builder gives ""; the test is marked failed all the same. The builder lives on this
    // lambda's stack, so its tables can be read only inside body.
    return import_failure([&](ri_context* ctx) {
        frrw_model_builder b;
        frrw_model_init(&b, ctx, "T7Q Test", 0, nullptr, 0, 1);
        body(&b);
    });
}

// Every call clears and hands out the same static plan, so a plan must not be used after the next
// new_plan. Starting from zeroed counts keeps the cases below independent of each other.
tndl_route_plan* new_plan() {
    static tndl_route_plan plan;
    plan = tndl_route_plan{};
    return &plan;
}

}  // namespace

// The three numbers after the point are its speed word, its hold ticks and its leg ticks, in the
// order the slam test reads them back from speeds, holds and legs. Each case builds a plan with
// tndl_plan_add and lets tndl_loop_route turn it into node and edge rows.
TEST(TundrelRoutes, PlanPointsBecomeNodes) {
    // One point is too few; a held point stands for two nodes: the hold (a rise of 655 over the
    // hold time) and the leg from 655 higher.
    EXPECT_EQ(with_builder([](frrw_model_builder* b) {
                  tndl_route_plan* plan = new_plan();
                  const int32_t p[3] = {0, 0, 0};
                  tndl_plan_add(b, plan, p, 256, 0, 0);
                  tndl_loop_route(b, plan);
              }),
              "T7Q Test: actor route of 1 nodes");

    EXPECT_EQ(with_builder([](frrw_model_builder* b) {
                  tndl_route_plan* plan = new_plan();
                  const int32_t p[3] = {100, 200, 300};
                  // A hold of 30 with leg ticks 0 makes the timed climb take its speed from the
                  // hold, and the leg after it take its speed from the speed word.
                  tndl_plan_add(b, plan, p, 256, 30, 0);
                  const uint32_t head = tndl_loop_route(b, plan);
                  ASSERT_EQ(b->tables[FRRW_RTND].row_count, 2u);
                  const uint32_t expected_head[8] = {2, 0, 2, 0, 1, 0, 0, 0};
                  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(ferrow_row_word(*b, FRRW_RTHD, head, k), expected_head[k]) << k;
                  EXPECT_EQ(ferrow_row_word(*b, FRRW_RTND, 0, 2), 300u);
                  EXPECT_EQ(ferrow_row_word(*b, FRRW_RTND, 0, 3), 0x20000u);
                  // The rise is converted at full precision: 655 x 262144 / (30 x 4389) is
                  // 1304.05, rounded to 1304.
                  EXPECT_EQ(ferrow_row_word(*b, FRRW_RTND, 0, 4), 1304u);  // 655 over 30 ticks
                  // The second node stands at the top of the hold, 300 + 655 = 955.
                  EXPECT_EQ(ferrow_row_word(*b, FRRW_RTND, 1, 2), 955u);
                  EXPECT_EQ(ferrow_row_word(*b, FRRW_RTND, 1, 4), 222365u);  // speed word 256
                  // The first word of an edge row is the node it leads to. Node 0 leads to 1 and
                  // node 1 back to 0, which closes the loop.
                  EXPECT_EQ(ferrow_row_word(*b, FRRW_RTED, 0, 0), 1u);
                  EXPECT_EQ(ferrow_row_word(*b, FRRW_RTED, 1, 0), 0u);
              }),
              "");

    // Leg ticks 10 onto the same point: a hold of 9 ticks, then a 1-tick leg down the 655.
    EXPECT_EQ(with_builder([](frrw_model_builder* b) {
                  tndl_route_plan* plan = new_plan();
                  const int32_t p[3] = {0, 0, 0};
                  const int32_t far[3] = {0x100000, 0, 0};
                  // The 10 ticks to the next point are split as 9 + 1, so the course keeps its
                  // total time although there is no distance to cover. Only this point becomes two
                  // nodes; the other two give one each, four in all.
                  tndl_plan_add(b, plan, p, 0, 0, 10);
                  tndl_plan_add(b, plan, p, 0, 0, 20);
                  tndl_plan_add(b, plan, far, 0, 0, 20);
                  tndl_loop_route(b, plan);
                  ASSERT_EQ(b->tables[FRRW_RTND].row_count, 4u);
                  // The 655 climbed in 9 ticks: 655 x 262144 / (9 x 4389) is 4346.8, rounded to
                  // 4347.
                  EXPECT_EQ(ferrow_row_word(*b, FRRW_RTND, 0, 4), 4347u);
                  // A leg is measured in short units of 16, so the drop of 655 counts as 40 and
                  // not 40.94: 40 x 4194304 / 4389 is 38225.6, rounded to 38226. Using the full
                  // 655 here would give about 39121.
                  EXPECT_EQ(ferrow_row_word(*b, FRRW_RTND, 1, 4), 38226u);
                  // The 20-tick leg of 16 m: 0x10000 short units x 16 over 20 ticks.
                  EXPECT_EQ(ferrow_row_word(*b, FRRW_RTND, 2, 4), static_cast<uint32_t>((65536LL * 4194304 + 20 * 4389 / 2) / (20 * 4389)));
              }),
              "");

    EXPECT_EQ(with_builder([](frrw_model_builder* b) {
                  tndl_route_plan* plan = new_plan();
                  const int32_t p[3] = {0, 0, 0};
                  // The limit on points is met by tndl_plan_add itself, on the 257th call, so no
                  // route is built in this case.
                  for (int i = 0; i < 257; ++i) tndl_plan_add(b, plan, p, 1, 0, 0);
              }),
              "T7Q Test: actor route longer than 256 points");
    EXPECT_EQ(with_builder([](frrw_model_builder* b) {
                  tndl_route_plan* plan = new_plan();
                  // 129 points pass the limit on points, but the hold of 5 ticks makes each of
                  // them two nodes, and the 258 nodes are refused only when the route is built.
                  for (int i = 0; i < 129; ++i) {
                      const int32_t p[3] = {i * 0x10000, 0, 0};
                      tndl_plan_add(b, plan, p, 1, 5, 0);
                  }
                  tndl_loop_route(b, plan);
              }),
              "T7Q Test: actor route of 258 nodes");
}

// Points are spread over the nodes first, then each node gets a speed and a whole number of ticks
// to the next. The node counts here fit half the points, rounded down, with 256 as the ceiling:
// 700 gives 256, 100 gives 50 and 3 gives 1.
TEST(TundrelRoutes, VehicleTracksSpaceAndTimeTheirNodes) {
    const struct {
        uint32_t points;
        int32_t step;  // Q16.16 along x
        uint16_t speed;
        uint32_t nodes;
        uint32_t node0_speed;
        // A 0 here means that the first leg is not checked. For the second case the chord of 128
        // at speed 0x10000 takes 128 x 4194304 / (65536 x 4389) = 1.87 ticks, stored as 2. In the
        // third the chord is 512, and 512 x 4194304 / 4389 = 489287.7, so speed 489287 covers it
        // in one tick.
        uint32_t node0_leg;
    } cases[] = {
        {700, 1024, 0, 256, 0x10000, 0},
        {100, 1024, 0, 50, 0x10000, 2},  // chord 128 short units
        {100, 4096, 1280, 50, 489287, 1},
        {3, 1024, 0, 1, 0, 0},  // too short a path for a route
    };
    for (const auto& c : cases) {
        std::vector<int32_t> points(3 * c.points, 0);
        for (uint32_t i = 0; i < c.points; ++i) points[3 * i] = static_cast<int32_t>(i) * c.step;
        const std::string failure = with_builder([&](frrw_model_builder* b) {
            static tndl_vehicle_track track;
            track = tndl_vehicle_track{};
            // The track borrows the flat vector as rows of three, so points must outlive every use
            // of track; it is declared outside the lambda for that.
            track.points = reinterpret_cast<const int32_t(*)[3]>(points.data());
            track.point_count = c.points;
            track.speed = c.speed;
            tndl_vehicle_route(b, &track);
            ASSERT_EQ(track.node_count, c.nodes);
            EXPECT_EQ(b->tables[FRRW_RTND].row_count, c.nodes);
            // starts has one entry more than there are nodes. The last one holds the point count,
            // so the points of node k run from starts[k] up to starts[k + 1] for the last node
            // too.
            EXPECT_EQ(track.starts[c.nodes], c.points);
            if (c.points == 100) {
                for (uint32_t k = 0; k < c.nodes; ++k) EXPECT_EQ(track.starts[k], 2 * k);
            }
            EXPECT_EQ(ferrow_row_word(*b, FRRW_RTND, 0, 4), c.node0_speed);
            if (c.node0_leg != 0) { EXPECT_EQ(track.legs[0], c.node0_leg); }
            // Every leg lies in 1..65535; the phase of a node's start is the sum of the legs before.
            uint32_t sum = 0;
            for (uint32_t k = 0; k < c.nodes; ++k) {
                EXPECT_GE(track.legs[k], 1u);
                EXPECT_EQ(tndl_vehicle_phase(&track, track.starts[k]), sum) << k;
                sum += track.legs[k];
            }
            if (c.points == 100) {
                // Point 3 lies halfway between starts[1] = 2 and starts[2] = 4, so half of leg 1
                // is added to the whole of leg 0. The halving is in whole ticks: a leg of 2 adds
                // 1, a leg of 1 adds 0.
                EXPECT_EQ(tndl_vehicle_phase(&track, 3), track.legs[0] + track.legs[1] / 2);
            }
        });
        EXPECT_EQ(failure, c.nodes < 2 ? "T7Q Test: actor route of 1 nodes" : "") << c.points;
    }
}

TEST(TundrelRoutes, SlamCycleAndSpline) {
    EXPECT_EQ(with_builder([](frrw_model_builder* b) {
                  tndl_route_plan* plan = new_plan();
                  const int16_t base[3] = {100, 10, -50};
                  // The result is checked as plan points, before any nodes are made. Base y is the
                  // height and goes to the third coordinate, while base z plus -4 becomes the
                  // second.
                  tndl_dolmar_slam(b, plan, base, 8, -4, 40, 90, 700);
                  ASSERT_EQ(plan->count, 4u);
                  // One unit is 327680 / 88 = 3723.64, and products are cut toward zero: (100 + 8)
                  // units give 402152 and (-50 - 4) give -201076. The heights are 10 + 40 = 50
                  // units, then 65, then the base's own 10, then 50 again, so the last point
                  // repeats the first.
                  const int32_t expected[4][3] = {{402152, -201076, 186181},
                                                  {402152, -201076, 242036},
                                                  {402152, -201076, 37236},
                                                  {402152, -201076, 186181}};
                  const uint16_t speeds[4] = {384, 512, 128, 700};
                  // The 90 passed in is the hold at the resting height; the 56 at the bottom comes
                  // from the converter.
                  const uint16_t holds[4] = {90, 0, 56, 0};
                  for (int i = 0; i < 4; ++i) {
                      for (int k = 0; k < 3; ++k) EXPECT_EQ(plan->points[i][k], expected[i][k]) << i << k;
                      EXPECT_EQ(plan->speeds[i], speeds[i]);
                      EXPECT_EQ(plan->holds[i], holds[i]);
                      EXPECT_EQ(plan->legs[i], 0);
                  }
              }),
              "");

    // Builds spline data as the converter reads it: a big-endian 16-bit count, then 8 bytes per
    // point with x, y, z and ticks. The size is guarded against a negative count, which would
    // otherwise become a huge allocation.
    auto spline = [](int16_t n, int16_t ticks) {
        std::vector<uint8_t> data(2 + 8 * static_cast<size_t>(n < 0 ? 0 : n), 0);
        data[0] = static_cast<uint8_t>(n >> 8), data[1] = static_cast<uint8_t>(n);
        for (int i = 0; i < n; ++i) {
            data[2 + 8 * i + 1] = 88;  // x = 88 units
            data[2 + 8 * i + 6] = static_cast<uint8_t>(ticks >> 8), data[2 + 8 * i + 7] = static_cast<uint8_t>(ticks);
        }
        return data;
    };
    // 4 and 64 are the smallest and largest counts accepted; 3 and 65 further down fall just
    // outside.
    for (const int16_t n : {4, 64}) {
        const std::vector<uint8_t> data = spline(n, 0);
        EXPECT_EQ(with_builder([&](frrw_model_builder* b) {
                      tndl_route_plan* plan = new_plan();
                      const int32_t offset[3] = {0, 2, 0};
                      tndl_spline_route(b, plan, data.data(), data.size(), 0, offset);
                      // Each control point yields two samples, so 64 points fill 128 plan points.
                      ASSERT_EQ(plan->count, 2u * n);
                      EXPECT_EQ(plan->points[0][0], 327680);  // 88 units: 5 m
                      EXPECT_EQ(plan->points[0][1], 0);
                      EXPECT_EQ(plan->points[0][2], 2 * 327680 / 88);  // the offset's y is the height
                      // All control points coincide, so a sample between them must land on the
                      // same x.
                      EXPECT_EQ(plan->points[1][0], 327680);
                      EXPECT_EQ(plan->legs[0], 1);  // ticks 0 count as 1
                      EXPECT_EQ(plan->speeds[0], 0);
                  }),
                  "")
            << n;
    }
    for (const int16_t n : {3, 65}) {
        const std::vector<uint8_t> data = spline(n, 5);
        EXPECT_EQ(with_builder([&](frrw_model_builder* b) {
                      const int32_t offset[3] = {0, 0, 0};
                      tndl_spline_route(b, new_plan(), data.data(), data.size(), 0, offset);
                  }),
                  "T7Q Test: spline of " + std::to_string(n) + " points");
    }
    // Eight points need 2 + 8 x 8 = 66 bytes. The source size passed is 65, so the last point's
    // ticks are cut in half. Only the start of the message is compared.
    const std::vector<uint8_t> cut = spline(8, 5);
    EXPECT_EQ(with_builder([&](frrw_model_builder* b) {
                  const int32_t offset[3] = {0, 0, 0};
                  tndl_spline_route(b, new_plan(), cut.data(), cut.size() - 1, 0, offset);
              }).rfind("data range outside source", 0),
              0u);
}
