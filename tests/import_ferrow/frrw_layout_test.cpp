/*
 * Checks how a course map becomes checkpoint, respawn, start grid and intro camera rows. A test
 * fills the vectors of a layout_map, takes a frrw_qom_map view of them with get, and runs one
 * conversion step inside with_builder, reading the finished rows there through word. Conversion
 * failures come back from with_builder as text, and an empty string means the step succeeded.
 * Source positions use 81920 units to the metre and the tables use 65536, so expected values are
 * often written as metres shifted left by 16.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "course3d_format/fixed_3d.h"
#include "import_ferrow/frrw_layout.h"
#include "support/ferrow_course.h"
#include "support/import_harness.h"

namespace {

std::vector<uint8_t> no_source{0};
constexpr int32_t M = 20 * 4096;  // one metre in source units

uint32_t word(const frrw_model_builder& b, uint32_t table, uint32_t row, uint32_t w) {
    return ferrow_row_word(b, table, row, w);
}

// The body must do its own row checks, because the builder is handed to it by reference and only
// the failure text comes back. An ASSERT inside a body leaves just that body, and the test goes on
// after it.
std::string with_builder(const std::function<void(frrw_model_builder&)>& body) { return ferrow_with_builder(body); }

frrw_qom_point_path path(uint32_t first, uint32_t count, std::vector<int> next) {
    frrw_qom_point_path p{first, count, {}, {}};
    for (int k = 0; k < 8; ++k) {
        // Unused successor slots hold -1, so path(0, 2, {1, 2}) gives 1, 2 and then six times -1.
        // Entries past the eighth would be dropped.
        p.next[k] = k < static_cast<int>(next.size()) ? next[k] : -1;
        p.previous[k] = -1;
    }
    return p;
}

// A course map assembled from tables the test owns.
struct layout_map {
    // The vectors own the data and map only points into them.
    std::vector<frrw_qom_checkpoint> checkpoints;
    std::vector<frrw_qom_point_path> checkpoint_paths;
    std::vector<frrw_qom_point> cpu_points;
    std::vector<frrw_qom_point_path> cpu_paths;
    std::vector<frrw_qom_pose> respawns, starts;
    std::vector<frrw_qom_camera> cameras;
    frrw_qom_map map{};
    // Call this again after any change to the vectors, since growing one can move its storage and
    // the counts are copied here. The returned view lasts only as long as this object.
    const frrw_qom_map* get() {
        map.checkpoints = checkpoints.data();
        map.checkpoint_count = static_cast<uint32_t>(checkpoints.size());
        map.checkpoint_paths = checkpoint_paths.data();
        map.checkpoint_path_count = static_cast<uint32_t>(checkpoint_paths.size());
        map.cpu_points = cpu_points.data();
        map.cpu_point_count = static_cast<uint32_t>(cpu_points.size());
        map.cpu_paths = cpu_paths.data();
        map.cpu_path_count = static_cast<uint32_t>(cpu_paths.size());
        map.respawn_poses = respawns.data();
        map.respawn_pose_count = static_cast<uint32_t>(respawns.size());
        map.start_poses = starts.data();
        map.start_pose_count = static_cast<uint32_t>(starts.size());
        map.cameras = cameras.data();
        map.camera_count = static_cast<uint32_t>(cameras.size());
        return &map;
    }
};

// Gate i: posts at (i * 10 m, -5 m) and (i * 10 m, 5 m).
frrw_qom_checkpoint gate(int32_t x) { return {{x, -5 * M}, {x, 5 * M}, 0, 0, {0, 0}}; }

TEST(FrrwLayout, SingleFileLapFlagsTheFinishLine) {
    layout_map m;
    for (int i = 0; i < 5; ++i) m.checkpoints.push_back(gate(i * 10 * M));
    m.checkpoint_paths = {path(0, 5, {0})};
    EXPECT_EQ(with_builder([&](frrw_model_builder& b) {
                  frrw_lap lap;
                  frrw_checkpoints(&b, "Ferrow t", m.get(), nullptr, 0, &lap);
                  ASSERT_EQ(b.tables[FRRW_CPNT].row_count, 5u);
                  // The first checkpoint differs from the others by bit 0 alone, which marks the
                  // finish line.
                  const uint32_t flags[5] = {5, 4, 4, 4, 4};
                  for (uint32_t k = 0; k < 5; ++k) {
                      EXPECT_EQ(word(b, FRRW_CPNT, k, 15), flags[k]);
                      EXPECT_EQ(word(b, FRRW_CPNT, k, 14), 1u);
                      // Word 13 is the first edge row and word 14 the number of edges. The target
                      // wraps, so checkpoint 4 leads back to 0.
                      EXPECT_EQ(word(b, FRRW_CPED, word(b, FRRW_CPNT, k, 13), 0), (k + 1) % 5);
                  }
                  // Gate 1: centre 10 m along x, facing +x, 5 m half width plus one metre.
                  EXPECT_EQ(static_cast<int32_t>(word(b, FRRW_CPNT, 1, 0)), 10 << 16);
                  EXPECT_EQ(word(b, FRRW_CPNT, 1, 3), 0x40000000u);
                  EXPECT_EQ(word(b, FRRW_CPNT, 1, 7), 0x40000000u);
                  EXPECT_EQ(word(b, FRRW_CPNT, 1, 9), 6u << 16);
                  // Without a fork each checkpoint forms a group of its own.
                  EXPECT_EQ(lap.sequence.group_count, 5u);
              }),
              "");
}

TEST(FrrwLayout, ForkMakesOneGroupOfAlternatives) {
    layout_map m;
    for (int i = 0; i < 10; ++i) m.checkpoints.push_back(gate(i * 10 * M));
    // Path 0 (0..1) forks into paths 1 (2..4) and 2 (5..7); both lead to path 3 (8..9).
    m.checkpoint_paths = {path(0, 2, {1, 2}), path(2, 3, {3}), path(5, 3, {3}), path(8, 2, {0})};
    EXPECT_EQ(with_builder([&](frrw_model_builder& b) {
                  frrw_lap lap;
                  frrw_checkpoints(&b, "Ferrow t", m.get(), nullptr, 0, &lap);
                  ASSERT_EQ(lap.sequence.count, 6u);
                  // Each parallel path adds only its first gate, 2 and 5, to the lap. Gates 3, 4,
                  // 6 and 7 are left out, which brings ten gates down to six.
                  const uint32_t cpoi[6] = {0, 1, 2, 5, 8, 9};
                  // The two alternatives share group 2, so passing either one counts as the same
                  // step of the lap.
                  const uint32_t groups[6] = {0, 1, 2, 2, 3, 4};
                  for (uint32_t k = 0; k < 6; ++k) {
                      EXPECT_EQ(lap.cpoi[k], cpoi[k]);
                      EXPECT_EQ(lap.sequence.groups[k], groups[k]);
                  }
                  EXPECT_EQ(word(b, FRRW_CPNT, 1, 14), 2u);  // the last checkpoint before the fork
                  const uint32_t first = word(b, FRRW_CPNT, 1, 13);
                  // Edges name positions in the lap sequence, not source gates: 2 and 3 here stand
                  // for gates 2 and 5.
                  EXPECT_EQ(word(b, FRRW_CPED, first, 0), 2u);
                  EXPECT_EQ(word(b, FRRW_CPED, first + 1, 0), 3u);
                  EXPECT_EQ(word(b, FRRW_CPNT, 2, 14), 1u);
                  // The second branch rejoins at sequence position 4, which is source gate 8.
                  EXPECT_EQ(word(b, FRRW_CPED, word(b, FRRW_CPNT, 3, 13), 0), 4u);
              }),
              "");
}

TEST(FrrwLayout, LapFaults) {
    struct fault_case {
        std::vector<frrw_qom_point_path> paths;
        std::vector<frrw_qom_checkpoint> gates;
        std::string message;
    };
    const std::vector<frrw_qom_checkpoint> four = {gate(0), gate(10 * M), gate(20 * M), gate(30 * M)};
    // In order: no paths at all, a first path that skips gate 0, a path leading to itself,
    // branches with different successors, a path with no successor, a path nothing leads to, and a
    // gate whose two posts coincide.
    const std::vector<fault_case> cases = {
        {{}, four, "Ferrow t: course_map.qom checkpoints do not start at the finish line"},
        {{path(1, 3, {0})}, four, "Ferrow t: course_map.qom checkpoints do not start at the finish line"},
        {{path(0, 2, {1}), path(2, 2, {1})}, four, "Ferrow t: course_map.qom checkpoint path 1 repeats in a lap"},
        {{path(0, 2, {1, 2}), path(2, 1, {0}), path(3, 1, {})}, four, "Ferrow t: course_map.qom parallel checkpoint paths 1 and 2 lead apart"},
        {{path(0, 2, {1}), path(2, 2, {})}, four, "Ferrow t: course_map.qom checkpoint path 1 does not loop"},
        {{path(0, 2, {0}), path(2, 2, {0})}, four, "Ferrow t: course_map.qom leaves 1 checkpoint paths off the lap"},
        {{path(0, 4, {0})}, {gate(0), gate(10 * M), {{7, 7}, {7, 7}, 0, 0, {0, 0}}, gate(30 * M)}, "Ferrow t: course_map.qom checkpoint 2 has no width"},
    };
    for (const fault_case& c : cases) {
        // A fresh map for each case keeps one fault from leaking into the next.
        layout_map m;
        m.checkpoints = c.gates;
        m.checkpoint_paths = c.paths;
        EXPECT_EQ(with_builder([&](frrw_model_builder& b) {
                      frrw_lap lap;
                      frrw_checkpoints(&b, "Ferrow t", m.get(), nullptr, 0, &lap);
                  }),
                  c.message);
    }
}

// A flat floor between x0 and x1 metres, 20 m either side of the x axis.
std::vector<frrw_kcl_triangle> floor_strip(int32_t x0, int32_t x1) {
    // The strip is one rectangle cut along its diagonal into two triangles, both with an upward
    // normal and attribute 0.
    const int32_t a = x0 * M, c = x1 * M, w = 20 * M;
    return {{{{a, 0, -w}, {a, 0, w}, {c, 0, w}}, {0, 4096, 0}, 0}, {{{a, 0, -w}, {c, 0, w}, {c, 0, -w}}, {0, 4096, 0}, 0}};
}

// Respawn x (metres) and sine word for a pose at (0, 0, z metres) on a straight CPU route along x
// (points every 10 m from -100 m to 100 m, looping), over the given floor, with the gate at gate_x
// (source units).
std::pair<int32_t, uint32_t> respawn_at(int32_t z, const std::vector<frrw_kcl_triangle>& floor, int32_t gate_x = 50 * M) {
    layout_map m;
    for (int i = 0; i <= 20; ++i) m.cpu_points.push_back({(i - 10) * 10 * M, 0, 0, 0});
    m.cpu_paths = {path(0, 21, {0})};
    // Zeroed, so the pose keeps rotation 0 and its own yaw is the one checked in the test below.
    frrw_qom_pose j{};
    j.position[2] = z * M;
    m.respawns = {j};
    m.checkpoints = {{{gate_x, -5 * M}, {gate_x, 5 * M}, 0, 0, {0, 0}}};
    std::pair<int32_t, uint32_t> out{};
    const std::string message = with_builder([&](frrw_model_builder& b) {
        // The lap is built by hand instead of through frrw_checkpoints: a sequence of one entry
        // that maps to the single gate.
        const uint32_t cpoi[1] = {0};
        frrw_lap lap{};
        lap.sequence.count = 1;
        lap.cpoi = cpoi;
        const frrw_collision_context c{"Ferrow t", floor.data(), floor.size(), m.get(), nullptr, nullptr, 0, nullptr, 0};
        frrw_respawns(&b, &c, &lap, 7);
        // The last argument, 7, has to arrive unchanged in word 10 of the row.
        EXPECT_EQ(word(b, FRRW_RESP, 0, 10), 7u);
        out = {static_cast<int32_t>(word(b, FRRW_RESP, 0, 0)), word(b, FRRW_RESP, 0, 5)};
    });
    // A failed run would leave out at zero, and an x of 0 is also what an unmoved pose gives, so
    // the message has to be checked here.
    EXPECT_EQ(message, "");
    return out;
}

TEST(FrrwLayout, RespawnMovesBackBeforeAGap) {
    const uint16_t own = frrw_yaw_angle(0);
    EXPECT_EQ(own, 0x8000);
    // Usable floor all the way: the pose stays, with its own yaw (a half turn: sine of a quarter).
    EXPECT_EQ(respawn_at(0, floor_strip(-120, 120)), (std::pair<int32_t, uint32_t>{0, 0x40000000u}));
    // More than 16 m from the route: used unchanged.
    EXPECT_EQ(respawn_at(17, floor_strip(-120, 9)).first, 0);
    // The floor ends 9.5 m ahead: 31 m back, facing along +x (yaw a quarter turn: sine of an eighth).
    const auto moved = respawn_at(0, floor_strip(-120, 9));
    // 31 m back along the route, in table units: -31 times 65536 is -2031616.
    EXPECT_EQ(moved.first, -31 << 16);
    int32_t sine, cosine;
    // With 0x10000 to a full turn, 0x2000 is an eighth, half of the quarter-turn yaw, because the
    // row stores the sine of half the angle.
    orvane_fixed_3d_sincos(0x2000, &sine, &cosine);
    EXPECT_EQ(moved.second, static_cast<uint32_t>(sine));
    // The gate lies 20.5 m behind: crossing it keeps the pose.
    EXPECT_EQ(respawn_at(0, floor_strip(-120, 9), -20 * M - M / 2).first, 0);
}

TEST(FrrwLayout, StartGrids) {
    layout_map m;
    for (int i = 0; i < 8; ++i) {
        frrw_qom_pose p{};
        p.position[0] = i * M;
        m.starts.push_back(p);
    }
    EXPECT_EQ(with_builder([&](frrw_model_builder& b) {
                  // The last argument selects the battle grid, where each start pose gives one
                  // row, so pose 7 at 7 m lands in row 7.
                  frrw_start_grid(&b, "Ferrow t", m.get(), nullptr, 0, 1);
                  ASSERT_EQ(b.tables[FRRW_GRID].row_count, 8u);
                  EXPECT_EQ(word(b, FRRW_GRID, 7, 0), 7u << 16);
              }),
              "");
    // Three poses fall just under the lower limit of four.
    m.starts.resize(3);
    EXPECT_EQ(with_builder([&](frrw_model_builder& b) { frrw_start_grid(&b, "Ferrow t", m.get(), nullptr, 0, 1); }),
              "Ferrow t: course_map.qom has 3 battle start positions (KTPS), not 4..8");
    // Race: eight slots behind the first pose, alternating sides, on the floor when there is one.
    const auto floor = floor_strip(-120, 120);
    EXPECT_EQ(with_builder([&](frrw_model_builder& b) {
                  // In race mode the eight rows do not depend on eight poses: three are left in
                  // the map and the slots are laid out from the first, at the origin.
                  frrw_start_grid(&b, "Ferrow t", m.get(), floor.data(), floor.size(), 0);
                  ASSERT_EQ(b.tables[FRRW_GRID].row_count, 8u);
                  // Yaw 0 faces -z in the source: "back" is +z, the side of slot 0 is +x.
                  EXPECT_EQ(static_cast<int32_t>(word(b, FRRW_GRID, 0, 0)), frrw_units(&b, 0x32000));
                  // 0x14000 source units are 1 m, and the sideways 0x32000 are 2.5 m. The sign is
                  // negative because source +z becomes the negative second component in the
                  // tables.
                  EXPECT_EQ(static_cast<int32_t>(word(b, FRRW_GRID, 0, 1)), frrw_units(&b, -0x14000));
                  EXPECT_EQ(static_cast<int32_t>(word(b, FRRW_GRID, 1, 0)), frrw_units(&b, -0x32000));
              }),
              "");
    // An empty list is an error in race mode as well, since there is no pose to lay the slots out
    // from.
    m.starts.clear();
    EXPECT_EQ(with_builder([&](frrw_model_builder& b) { frrw_start_grid(&b, "Ferrow t", m.get(), nullptr, 0, 0); }),
              "Ferrow t: course_map.qom has no start position (KTPS)");
}

// A nonzero intro marks the camera that starts the chain, and next is the index of the following
// camera, or -1 to end it.
frrw_qom_camera camera(uint32_t intro, int32_t next, uint32_t fov = 40) {
    frrw_qom_camera c{};
    c.fov_begin = fov;
    c.fov_end = 45;
    c.duration = 90;
    c.intro = intro;
    c.path = -1;
    c.next = next;
    return c;
}

TEST(FrrwLayout, IntroCameraChain) {
    layout_map m;
    // The chain starts at camera 1, the flagged one, and goes on to camera 0, so the rows follow
    // the chain and not the source order.
    m.cameras = {camera(0, -1), camera(1, 0)};
    EXPECT_EQ(with_builder([&](frrw_model_builder& b) {
                  frrw_intro_cameras(&b, "Ferrow t", m.get());
                  ASSERT_EQ(b.tables[FRRW_CAMR].row_count, 2u);
                  EXPECT_EQ(word(b, FRRW_CAMR, 0, 7), 14564u);  // 40 degrees of a 0x20000 / 360 turn, rounded
                  EXPECT_EQ(word(b, FRRW_CAMR, 0, 10), 0xFFFFFFFFu);
                  EXPECT_EQ(word(b, FRRW_CAMR, 0, 15), 5u);
                  const uint32_t p = word(b, FRRW_CAMR, 1, 14);
                  EXPECT_EQ(word(b, FRRW_PROP, p, 2), 1u);       // second in the chain
                  EXPECT_EQ(word(b, FRRW_PROP, p + 1, 2), 90u);  // ticks
                  // The closing field of view of 45 degrees on the same scale: 45 x 131072 / 360 =
                  // 16384.
                  EXPECT_EQ(word(b, FRRW_PROP, p + 2, 2), 16384u);
              }),
              "");
    // Camera 0 leads to 1 and 1 back to 0, so following next would not end without the loop check.
    m.cameras = {camera(1, 1), camera(0, 0)};
    EXPECT_EQ(with_builder([&](frrw_model_builder& b) { frrw_intro_cameras(&b, "Ferrow t", m.get()); }),
              "Ferrow t: course_map.qom intro cameras loop");
    m.cameras = {camera(1, -1, 90)};
    EXPECT_EQ(with_builder([&](frrw_model_builder& b) { frrw_intro_cameras(&b, "Ferrow t", m.get()); }),
              "Ferrow t: course_map.qom CAME 0 has field of view 90");
    // The same field of view of 90 passes when no camera is flagged as the intro: the chain is
    // empty, so this camera is not converted and no rows are written.
    m.cameras = {camera(0, -1, 90)};
    EXPECT_EQ(with_builder([&](frrw_model_builder& b) {
                  frrw_intro_cameras(&b, "Ferrow t", m.get());
                  EXPECT_EQ(b.tables[FRRW_CAMR].row_count, 0u);
              }),
              "");
}

}  // namespace
