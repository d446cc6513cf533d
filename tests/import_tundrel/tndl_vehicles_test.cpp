// Vehicles on closed paths: wheel rigs, shared and counted tracks, the convoys of courses 11 and
// 18 with their smoke and railroad crossings, and the traffic of course 10 on its three lanes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "import_tundrel/tndl_actors.h"
#include "pack/asset_pack.h"
#include "support/ferrow_course.h"
#include "support/tundrel_actors.h"
#include "support/tundrel_cartridge.h"

namespace {

int32_t metres(int32_t units) { return static_cast<int32_t>(int64_t{units} * 327680 / 88); }

uint32_t objs(const frrw_model_builder& b, uint32_t r, uint32_t w) { return ferrow_row_word(b, FRRW_OBJS, r, w); }
// Word w of property k of OBJS row r.
uint32_t property(const frrw_model_builder& b, uint32_t r, uint32_t k, uint32_t w = 2) {
    return ferrow_row_word(b, FRRW_PROP, objs(b, r, 14) + k, w);
}

// Segments 6 and 13 holding every list the vehicles, crossings and smoke draw (the traffic's two
// segment-13 lists call a segment-6 one), and a closed convoy path of `records` records on a
// circle of radius `radius` units at each convoy path offset.
struct vehicle_segments {
    std::vector<uint8_t> seg6 = tundrel_vehicle_segment6();
    std::vector<uint8_t> seg13 = std::vector<uint8_t>(0x2A000, 0);
    segment_table table{};

    explicit vehicle_segments(uint32_t records = 40, double radius = 1000) {
        tundrel_commands_at(seg13, 0x5398, {{0x06000000u, 0x0601C0F0u}, {0xB8000000u, 0}});
        tundrel_commands_at(seg13, 0x53B0, {{0x06000000u, 0x0601C0F0u}, {0xB8000000u, 0}});
        for (const uint32_t path : {0x6C60u, 0x7520u}) plant_path(path, records, radius);
        table.views[6] = {seg6.data(), seg6.size()};
        table.views[13] = {seg13.data(), seg13.size()};
    }

    void plant_path(uint32_t at, uint32_t records, double radius) {
        for (uint32_t i = 0; i < records; ++i) {
            const double a = 2 * M_PI * i / records;
            tundrel_set_be16(seg6, at + 8 * i, static_cast<uint16_t>(static_cast<int16_t>(std::lround(radius * std::cos(a)))));
            tundrel_set_be16(seg6, at + 8 * i + 4, static_cast<uint16_t>(static_cast<int16_t>(std::lround(radius * std::sin(a)))));
        }
        tundrel_set_be16(seg6, at + 8 * records, 0x8000);
    }
};

constexpr int32_t kFloor = 0x30000;
int flat_floor(const tndl_course_state*, const int32_t[3], int32_t* height) {
    *height = kFloor;
    return 1;
}
int no_floor(const tndl_course_state*, const int32_t[3], int32_t*) { return 0; }

const std::vector<uint8_t> kSource(16, 0);

}  // namespace

TEST(TundrelVehicles, WheelFramesTurnOnceWithoutAJump) {
    const struct {
        int32_t rate;
        uint32_t frames;
    } cases[] = {{-9, 80}, {5, 144}, {-7, 720}, {0, 2}};
    for (const auto& c : cases) EXPECT_EQ(tndl_wheel_frames(c.rate), c.frames) << c.rate;
    // -9 degrees a source frame: 4.5 degrees (819.2 units) a rig frame, across the loop's seam too.
    for (uint32_t u = 0; u < 80; ++u) {
        const auto step = static_cast<uint16_t>(tndl_wheel_angle(0, -9, u + 1) - tndl_wheel_angle(0, -9, u));
        EXPECT_TRUE(step == 819 || step == 820) << u << " " << step;
    }
    EXPECT_EQ(tndl_wheel_angle(0, -9, 80), tndl_wheel_angle(0, -9, 0));
    EXPECT_EQ(tndl_wheel_angle(90, 0, 7), 0xC000);  // a phase of 90 degrees turns it back a quarter
}

TEST(TundrelVehicles, CrossingWindowsOnTheTrainPath) {
    uint32_t start = 0, end = 0;
    ASSERT_EQ(tndl_crossing_window(1000, 72017354, &start, &end), 1);
    EXPECT_EQ(start, 621u);
    EXPECT_EQ(end, 791u);
    ASSERT_EQ(tndl_crossing_window(1000, 42299348, &start, &end), 1);
    EXPECT_EQ(start, 323u);
    EXPECT_EQ(end, 493u);
    EXPECT_EQ(tndl_crossing_window(1000, 93000001, &start, &end), 0);  // its end would pass the last point
}

TEST(TundrelVehicles, ResampledPathsAreEvenAndBounded) {
    // A circle of 20 records, radius 600 units (3770 around): points every 20 units or a little more.
    std::vector<int32_t> records(2 * 20);
    for (int i = 0; i < 20; ++i) {
        records[2 * i] = static_cast<int32_t>(std::lround(600 * 256 * std::cos(2 * M_PI * i / 20)));
        records[2 * i + 1] = static_cast<int32_t>(std::lround(600 * 256 * std::sin(2 * M_PI * i / 20)));
    }
    std::string message;
    ASSERT_EQ(tundrel_actor_run(
                  kSource, segment_table{}, 11, [&](tndl_actor_pass* pass) {
                      std::vector<int32_t> out(2 * TNDL_VEHICLE_PATH_POINTS);
                      const uint32_t n = tndl_vehicle_resample(pass->course->context, "path", reinterpret_cast<int32_t(*)[2]>(records.data()),
                                                               20, reinterpret_cast<int32_t(*)[2]>(out.data()));
                      EXPECT_GE(n, 175u);
                      EXPECT_LE(n, 190u);
                      // The first point is the middle of the first two records, on the smoothed curve.
                      EXPECT_NEAR(out[0], (600 + 600 * std::cos(2 * M_PI / 20)) / 2, 1);
                      for (uint32_t i = 1; i < n; ++i) {
                          const double d = std::hypot(out[2 * i] - out[2 * i - 2], out[2 * i + 1] - out[2 * i - 1]);
                          EXPECT_GE(d, 18.0) << i;  // integer points: up to a unit off on each axis
                          EXPECT_LE(d, 23.0) << i;
                      }
                  },
                  &message),
              1)
        << message;

    // Too short and too long: a small circle of 63 points or fewer, a huge one past 2048.
    const struct {
        double radius;
        uint32_t count;
        const char* message;
    } faults[] = {{190, 8, "path: vehicle path too short"}, {7500, 300, "path: vehicle path too long"}};
    for (const auto& f : faults) {
        std::vector<int32_t> r(2 * f.count);
        for (uint32_t i = 0; i < f.count; ++i) {
            r[2 * i] = static_cast<int32_t>(std::lround(f.radius * 256 * std::cos(2 * M_PI * i / f.count)));
            r[2 * i + 1] = static_cast<int32_t>(std::lround(f.radius * 256 * std::sin(2 * M_PI * i / f.count)));
        }
        std::string failure;
        EXPECT_EQ(tundrel_actor_run(
                      kSource, segment_table{}, 11, [&](tndl_actor_pass* pass) {
                          std::vector<int32_t> out(2 * TNDL_VEHICLE_PATH_POINTS);
                          tndl_vehicle_resample(pass->course->context, "path", reinterpret_cast<int32_t(*)[2]>(r.data()), f.count,
                                                reinterpret_cast<int32_t(*)[2]>(out.data()));
                      },
                      &failure),
                  0);
        EXPECT_EQ(failure, f.message);
    }
}

// The resampling written out plainly: every sample's point straight from the spline's weights and
// every distance its own root. Empty when the path would pass 2048 points.
std::vector<int32_t> plain_resample(const std::vector<int32_t>& r) {
    const auto root = [](int64_t v) {
        auto q = static_cast<int64_t>(std::sqrt(static_cast<long double>(v)));
        while (q * q > v) --q;
        while ((q + 1) * (q + 1) <= v) ++q;
        return q;
    };
    const size_t n = r.size() / 2;
    std::vector<int32_t> out;
    int64_t previous[2] = {0, 0}, travelled = 0;
    for (size_t i = 0; i < n; ++i) {
        const int32_t* a = &r[2 * i];
        const int32_t* b = &r[2 * ((i + 1) % n)];
        const int32_t* c = &r[2 * ((i + 2) % n)];
        const auto length = [&](const int32_t* p, const int32_t* q) {
            const int64_t dx = int64_t{q[0]} - p[0], dz = int64_t{q[1]} - p[1];
            return root(dx * dx + dz * dz);
        };
        const int64_t l = length(a, b) + length(b, c);
        const int64_t step = std::max<int64_t>(1, l == 0 ? 0x10000 : (l / 2 + 838861) / l);
        for (int64_t s = 0; s <= 0x10000; s += step) {
            const __int128 w0 = (0x10000 - s) * (0x10000 - s), w1 = 2 * s * (0x10000 - s) + (int64_t{1} << 32), w2 = s * s;
            int64_t p[2];
            for (int k = 0; k < 2; ++k) p[k] = static_cast<int64_t>((w0 * a[k] + w1 * b[k] + w2 * c[k]) / (int64_t{1} << 33));
            const bool first = out.empty();
            if (!first) travelled += root((p[0] - previous[0]) * (p[0] - previous[0]) + (p[1] - previous[1]) * (p[1] - previous[1]));
            previous[0] = p[0], previous[1] = p[1];
            if (first || travelled > 5120) {
                if (out.size() == 2 * TNDL_VEHICLE_PATH_POINTS) return {};
                out.push_back(static_cast<int32_t>(p[0] / 256));
                out.push_back(static_cast<int32_t>(p[1] / 256));
                travelled = 0;
            }
        }
    }
    return out;
}

TEST(TundrelVehicles, ResampledPathsMatchThePlainSampling) {
    // Regular polygons (half a side of the square around them in units, centre in 1/256 units):
    // far-apart records sample every step of 1 (near the origin and far out past +-2^23), a small
    // circle every few steps, and huge squares pass 2048 points. Stars (every other record pulled in
    // to a fraction of the radius) make neighbouring samples' distances jump, and their roots with them.
    const struct {
        int32_t half;
        int64_t centre;
        uint32_t records;
        double inner = 1;
    } cases[] = {{4000, 0, 4}, {4000, int64_t{1} << 30, 4}, {600, 0, 20}, {3000, -(int64_t{1} << 29), 7}, {8000, 0, 4}, {32000, 0, 4}, {3000, 0, 10, 0.05}, {700, 12345, 16, 0.3}};
    for (const auto& c : cases) {
        std::vector<int32_t> records(2 * c.records);
        for (uint32_t i = 0; i < c.records; ++i) {
            const double angle = 2 * M_PI * i / c.records + M_PI / 4;
            const double radius = c.half * 256 * std::sqrt(2.0) * (i % 2 == 1 ? c.inner : 1);
            records[2 * i] = static_cast<int32_t>(c.centre + std::lround(radius * std::cos(angle)));
            records[2 * i + 1] = static_cast<int32_t>(-c.centre + std::lround(radius * std::sin(angle)));
        }
        const std::vector<int32_t> expected = plain_resample(records);
        std::vector<int32_t> out(2 * TNDL_VEHICLE_PATH_POINTS);
        uint32_t n = 0;
        std::string message;
        const int ok = tundrel_actor_run(
            kSource, segment_table{}, 11, [&](tndl_actor_pass* pass) {
                n = tndl_vehicle_resample(pass->course->context, "path", reinterpret_cast<int32_t(*)[2]>(records.data()),
                                          c.records, reinterpret_cast<int32_t(*)[2]>(out.data()));
            },
            &message);
        if (expected.empty()) {
            EXPECT_EQ(ok, 0) << c.half;
            EXPECT_EQ(message, "path: vehicle path too long");
            continue;
        }
        ASSERT_EQ(ok, 1) << c.half << " " << message;
        out.resize(2 * n);
        EXPECT_EQ(out, expected) << c.half << " " << c.centre;
    }
}

TEST(TundrelVehicles, TracksAreSharedByPathAndSpeedAndCounted) {
    vehicle_segments s;
    std::vector<std::vector<int32_t>> paths(17);
    for (uint32_t p = 0; p < 17; ++p)
        for (uint32_t i = 0; i < 64; ++i)
            paths[p].insert(paths[p].end(), {metres(static_cast<int32_t>(10 * i)), metres(static_cast<int32_t>(p)), 0});
    std::string message;
    EXPECT_EQ(tundrel_actor_run(
                  kSource, s.table, 10, [&](tndl_actor_pass* pass) {
                      const frrw_model_builder& b = *pass->course;
                      const auto path = [&](uint32_t p) { return reinterpret_cast<const int32_t(*)[3]>(paths[p].data()); };
                      tndl_vehicle_place(pass, 9, path(0), 64, 0, 747, 0);
                      tndl_vehicle_place(pass, 9, path(0), 64, 10, 747, 0);  // same path and speed: same route
                      EXPECT_EQ(objs(b, 0, 13), objs(b, 1, 13));
                      EXPECT_EQ(b.tables[FRRW_RTHD].row_count, 1u);
                      tndl_vehicle_place(pass, 9, path(0), 64, 0, 853, 0);  // another speed: another route
                      tndl_vehicle_place(pass, 9, path(1), 64, 0, 747, 0);  // another path: a third
                      EXPECT_EQ(b.tables[FRRW_RTHD].row_count, 3u);
                      EXPECT_EQ(*pass->scenery_meshes, 1u);  // one mesh for the model
                      EXPECT_EQ(*pass->collidables, 4u);
                      for (uint32_t p = 2; p < 17; ++p) tndl_vehicle_place(pass, 9, path(p), 64, 0, 747, 0);
                  },
                  &message),
              0);
    EXPECT_EQ(message, "T7Q Test: too many vehicle routes");
}

TEST(TundrelVehicles, TrainsSmokeAndCrossingsOfCourseEleven) {
    vehicle_segments s;
    tova_rom_import_result result{};
    std::string message;
    uint32_t engine_mesh = 0;
    ASSERT_EQ(tundrel_actor_run(
                  kSource, s.table, 11, [&](tndl_actor_pass* pass) {
                      const tndl_actor_ground ground{flat_floor, flat_floor, nullptr, nullptr, 0};
                      tndl_convoys(pass, &ground);
                      const frrw_model_builder& b = *pass->course;
                      // Three car models, 7 puffs behind each of the two engines, two crossing meshes.
                      EXPECT_EQ(*pass->scenery_meshes, 3u + 14 + 2);
                      EXPECT_EQ(*pass->collidables, 14u);
                      EXPECT_EQ(b.tables[FRRW_RTHD].row_count, 1u);  // both trains run one track
                      ASSERT_EQ(b.tables[FRRW_OBJS].row_count, 2u * (7 + 7) + 8);
                      // Convoy 0: six cars of models 2 and 1, then the engine and its seven puffs.
                      const uint32_t kinds[] = {0x54370010, 0x54370010, 0x54370010, 0x54370010, 0x54370010, 0x5437000F, 0x5437000E,
                                                0x543700ED};
                      for (uint32_t r = 0; r < 8; ++r) EXPECT_EQ(objs(b, r, 0), kinds[r]) << r;
                      EXPECT_EQ(objs(b, 0, 2), 0x54500C00u);
                      engine_mesh = objs(b, 6, 2);
                      EXPECT_EQ(engine_mesh, 0x54500C02u);
                      for (uint32_t r = 0; r < 7; ++r) {
                          EXPECT_EQ(static_cast<int32_t>(objs(b, r, 5)), kFloor) << r;  // the floor under the first point
                          EXPECT_EQ(objs(b, r, 15), 7u) << r;                           // 6 + reaction, no presence
                      }
                      EXPECT_EQ(property(b, 6, 2), 1u);       // faces along its route
                      EXPECT_EQ(property(b, 6, 4), 223418u);  // the largest half size: 60 units
                      EXPECT_EQ(property(b, 6, 5, 2), 74472u);
                      EXPECT_EQ(property(b, 6, 5, 3), 223418u);
                      EXPECT_EQ(property(b, 6, 5, 4), 74472u);
                      // The cars follow each other by their spacing: later cars are further along the track.
                      for (uint32_t r = 1; r < 7; ++r) EXPECT_GT(property(b, r, 3), property(b, r - 1, 3)) << r;
                      // Puffs: billboards on the engine's route, each 2 ticks further back than the one before.
                      for (uint32_t i = 0; i < 7; ++i) {
                          const uint32_t r = 7 + i;
                          EXPECT_EQ(objs(b, r, 13), objs(b, 6, 13));
                          EXPECT_EQ(objs(b, r, 15), 4u);
                          EXPECT_EQ(property(b, r, 0), 1u);
                          if (i > 0) {
                              EXPECT_EQ(property(b, r - 1, 3) - property(b, r, 3), 10u) << i;
                          }
                      }
                      EXPECT_GT(property(b, 7, 3), property(b, 6, 3));  // the first puff lags behind the engine
                      // Crossings: the plain row shows while no engine is inside the window, the flashing row while one is.
                      for (uint32_t c = 0; c < 4; ++c) {
                          const uint32_t plain = 28 + 2 * c, flashing = plain + 1;
                          EXPECT_EQ(objs(b, plain, 0), 0x54370027u);
                          EXPECT_EQ(objs(b, plain, 2), 0x54500C11u);
                          EXPECT_EQ(objs(b, flashing, 2), 0x54500C12u);
                          EXPECT_EQ(objs(b, plain, 13), 0xFFFFFFFFu);
                          EXPECT_EQ(property(b, plain, 0, 2), objs(b, 6, 13));  // the train's route
                          EXPECT_LT(property(b, plain, 0, 3), property(b, plain, 0, 4));
                          EXPECT_EQ(property(b, plain, 1), 0x5437000Eu);
                          EXPECT_EQ(property(b, plain, 2), 1u);
                          EXPECT_EQ(property(b, flashing, 2), 0u);
                      }
                      EXPECT_EQ(objs(b, 28, 3), static_cast<uint32_t>(metres(-1680)));
                      EXPECT_EQ(objs(b, 32, 8), objs(b, 33, 8));
                      EXPECT_NE(objs(b, 32, 9), 0x40000000u);  // turned by -0xE000
                  },
                  &message, &result),
              1)
        << message;
    orvane_asset_pack pack{};
    ASSERT_EQ(orvane_asset_pack_open(result.bytes, result.size, &pack), 0);
    // The engine's eight wheels turn -9 degrees a source frame: 80 frames of 8 poses.
    orvane_asset_pack_section rig{};
    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 109, engine_mesh, &rig), 0);
    EXPECT_EQ(orvane_le32(rig.data + 8), 8u);
    EXPECT_EQ(orvane_le32(rig.data + 16), 8u * 80);
    // The flashing crossing swaps its four lamps every 80 ticks from tick 38.
    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 109, 0x54500C12, &rig), 0);
    EXPECT_EQ(orvane_le32(rig.data + 20), 4u);
    const uint32_t vertices = orvane_le32(rig.data + 4);
    const uint8_t* swaps = rig.data + 32 + ((vertices + 3) & ~3u);
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(orvane_le32(swaps + 16 * k + 8), 80u);
        EXPECT_EQ(orvane_le32(swaps + 16 * k + 12), 38u);
    }
    tova_rom_import_free(&result);
}

TEST(TundrelVehicles, TheBoatOfCourseEighteen) {
    vehicle_segments s;
    std::string message;
    ASSERT_EQ(tundrel_actor_run(
                  kSource, s.table, 18, [&](tndl_actor_pass* pass) {
                      const tndl_actor_ground ground{no_floor, no_floor, nullptr, nullptr, 0};  // its height is fixed
                      tndl_convoys(pass, &ground);
                      const frrw_model_builder& b = *pass->course;
                      ASSERT_EQ(b.tables[FRRW_OBJS].row_count, 1u + 4);  // the boat and four puffs
                      EXPECT_EQ(objs(b, 0, 0), 0x54370025u);
                      EXPECT_EQ(static_cast<int32_t>(objs(b, 0, 5)), metres(-40));
                      EXPECT_EQ(objs(b, 0, 15), 6u);  // no reaction
                      EXPECT_EQ(*pass->scenery_meshes, 5u);
                  },
                  &message),
              1)
        << message;
}

TEST(TundrelVehicles, ConvoyFaults) {
    const struct {
        uint32_t course;
        uint32_t records;
        bool floor;
        const char* message;
    } cases[] = {
        {11, 3, true, "T7Q Test convoy 0: vehicle path too short"},
        {11, 40, false, "T7Q Test convoy 0: no floor under the vehicle path"},
        {18, 600, false, "T7Q Test convoy 1: unterminated vehicle path"},
    };
    for (const auto& c : cases) {
        vehicle_segments s(c.records < 512 ? c.records : 40);
        if (c.records >= 512) {
            for (uint32_t i = 0; i <= 512; ++i) tundrel_set_be16(s.seg6, 0x7520 + 8 * i, 1);
        }
        std::string message;
        EXPECT_EQ(tundrel_actor_run(
                      kSource, s.table, c.course, [&](tndl_actor_pass* pass) {
                          const tndl_actor_ground ground{c.floor ? flat_floor : no_floor, no_floor, nullptr, nullptr, 0};
                          tndl_convoys(pass, &ground);
                      },
                      &message),
                  0);
        EXPECT_EQ(message, c.message);
    }
    // Lamps that the flashing crossing does not draw.
    vehicle_segments s;
    tundrel_commands_at(s.seg6, 0x10AE8, {{0xB8000000u, 0}});
    std::string message;
    EXPECT_EQ(tundrel_actor_run(
                  kSource, s.table, 11, [&](tndl_actor_pass* pass) {
                      const tndl_actor_ground ground{flat_floor, flat_floor, nullptr, nullptr, 0};
                      tndl_convoys(pass, &ground);
                  },
                  &message),
              0);
    EXPECT_EQ(message, "T7Q Test railroad crossing (flashing): lamp texture is not drawn");
}

TEST(TundrelVehicles, TrafficOnThreeLanesInFourSets) {
    vehicle_segments s;
    // Race path 0: 64 points, the first leg straight along +y.
    std::vector<int32_t> route;
    for (int32_t i = 0; i < 32; ++i) route.insert(route.end(), {0, metres(20 * i), 0});
    for (int32_t i = 0; i < 32; ++i) route.insert(route.end(), {metres(200), metres(20 * (31 - i)), 0});
    const auto* points = reinterpret_cast<const int32_t(*)[3]>(route.data());
    std::string message;
    ASSERT_EQ(tundrel_actor_run(
                  kSource, s.table, 10, [&](tndl_actor_pass* pass) {
                      const tndl_actor_ground ground{flat_floor, flat_floor, nullptr, points, 64};
                      tndl_traffic(pass, &ground);
                      const frrw_model_builder& b = *pass->course;
                      ASSERT_EQ(b.tables[FRRW_OBJS].row_count, 4u * 28);
                      EXPECT_EQ(*pass->collidables, 4u * 7);  // the sets of a row are never present together
                      EXPECT_EQ(*pass->scenery_meshes, 6u);
                      EXPECT_EQ(b.tables[FRRW_RTHD].row_count, 12u);  // 3 speeds on each lane, one on each reversed lane
                      // Row 0, set 0: models 4, 5, 6, 4, ... on lanes A, B, C, A, ...
                      const uint32_t meshes[3] = {objs(b, 0, 2), objs(b, 1, 2), objs(b, 2, 2)};
                      EXPECT_NE(meshes[0], meshes[1]);
                      EXPECT_EQ(objs(b, 3, 2), meshes[0]);
                      EXPECT_EQ(objs(b, 0, 0), 0x54370024u);
                      EXPECT_EQ(objs(b, 0, 3), 111709u);                         // lane A: 30 units to the right
                      EXPECT_EQ(objs(b, 1, 3), 0u);                              // lane B: the path itself
                      EXPECT_EQ(objs(b, 2, 3), static_cast<uint32_t>(-111709));  // lane C
                      const uint32_t presence[4] = {0x1101, 0x22F2, 0x4404, 0x8808};
                      for (uint32_t set = 0; set < 4; ++set)
                          for (uint32_t k = 0; k < 7; ++k) {
                              const uint32_t r = 7 * set + k;
                              ASSERT_EQ(objs(b, r, 15), 8u) << r;
                              EXPECT_EQ(property(b, r, 7), presence[set]) << r;
                          }
                      EXPECT_EQ(objs(b, 28, 0), 0x54370027u);
                      EXPECT_EQ(objs(b, 84, 10), 0x199Au);  // the small model keeps its scale
                      // Row 1 (offset 75): vehicles k start at points 11, 20, 29, 38, 47, 56 and 1; on one lane and
                      // speed their phases follow that order.
                      EXPECT_LT(property(b, 28 + 0, 3), property(b, 28 + 3, 3));  // lane A: 11 before 38
                      EXPECT_LT(property(b, 28 + 6, 3), property(b, 28 + 0, 3));  // and 1 before 11
                      EXPECT_LT(property(b, 28 + 1, 3), property(b, 28 + 4, 3));  // lane B: 20 before 47
                      EXPECT_EQ(property(b, 0, 3), 0u);                           // row 0 starts at point 0
                  },
                  &message),
              1)
        << message;

    std::string failure;
    EXPECT_EQ(tundrel_actor_run(
                  kSource, s.table, 10, [&](tndl_actor_pass* pass) {
                      const tndl_actor_ground ground{flat_floor, flat_floor, nullptr, points, 63};
                      tndl_traffic(pass, &ground);
                  },
                  &failure),
              0);
    EXPECT_EQ(failure, "T7Q Test: traffic needs race path 0");
}
