// Karts driven into the side of a ramp. A ramp is an open plane: its side edge rises from the
// road to the ramp's top and overhangs the road at body height over part of its length, so a
// kart driving into it is pressed between that edge and the road. Every approach races on: on
// the fixture ring (written by the CTest fixture) and on a course made with the workshop editor
// alone, from both sides.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/fnv.h"
#include "course3d_format/course_3d.h"
#include "course3d_format/course_editor.h"
#include "course3d_format/kart_assets.h"
#include "course3d_physics/collision_index.h"
#include "course3d_physics/kart_tick.h"
#include "support/course3d_fixture.h"
#include "support/fixture_pack.h"

namespace {

constexpr int32_t M = 0x10000;
constexpr uint32_t accelerate = 1u << 16;

struct course {
    orvane_course_3d opened{};
    orvane_mesh_collision_index* index = nullptr;
    orvane_mesh_kart_rules rules{};
    ~course() { orvane_mesh_collision_index_close(index); }
    const orvane_mesh* mesh() const { return orvane_mesh_collision_index_course(index); }
};

void open(const orvane_asset_pack& pack, uint32_t id, course& c) {
    ASSERT_EQ(orvane_course_3d_open(&pack, id, &c.opened, nullptr, 0), 1);
    c.index = orvane_mesh_collision_index_create(&c.opened, nullptr, 0);
    ASSERT_NE(c.index, nullptr);
    ASSERT_EQ(orvane_mesh_kart_rules_asset_load(&pack, id, &c.rules), 1);
}

// A fresh kart standing on the road (ride height 0.85 m) at (x, y) m / 10, heading and moving
// along x in `direction` at `speed` m/s.
orvane_mesh_kart_state fresh(const course& c, int32_t x_tenths, int32_t y_tenths, int32_t direction, int32_t speed) {
    orvane_mesh_kart_state s;
    const int32_t p[3] = {x_tenths * M / 10, y_tenths * M / 10, 85 * M / 100}, h[3] = {direction * M, 0, 0};
    EXPECT_EQ(orvane_mesh_kart_init(&s, &c.rules, p, h), 0);
    s.velocity = {direction * speed * M, 0, 0};
    s.speed = speed * M;
    return s;
}

struct sweep_result {
    int refused = 0;
    int approaches = 0;
    uint64_t hash = TOVA_FNV1A64_OFFSET;  // of every state after its 30 ticks
};

// y from -4 m to 4 m in steps of 0.1 m and 4 to 28 m/s in steps of 4, each with 30 ticks of
// throttle, from x (tenths of a metre) moving along x in `direction`.
void sweep(const course& c, int32_t x_tenths, int32_t direction, sweep_result& out) {
    for (int32_t y = -40; y <= 40; ++y)
        for (int32_t speed = 4; speed <= 28; speed += 4) {
            ++out.approaches;
            orvane_mesh_kart_state s = fresh(c, x_tenths, y, direction, speed);
            for (int t = 0; t < 30; ++t) {
                orvane_mesh_kart_events ev{};
                const int status = orvane_mesh_kart_tick(&s, &c.rules, c.mesh(), accelerate, &ev);
                if (status != 0) {
                    ADD_FAILURE() << "y=" << y << "/10 m, " << speed << " m/s: tick " << t << " gave status " << status
                                  << " (" << orvane_mesh_status_name(status) << ")";
                    ++out.refused;
                    break;
                }
            }
            out.hash = tova_fnv1a64_update(out.hash, &s, sizeof s);
        }
}

}  // namespace

TEST(KartRampEdge, FixtureRingSweepRacesOn) {
    const char* path = course3d_fixture_path();
    ASSERT_NE(path, nullptr) << "TOVA_COURSE3D_PACK is not set";
    auto file = fixture_pack_load(path);
    ASSERT_EQ(file->status, 0);
    course c;
    open(file->view, COURSE3D_FIXTURE_ID, c);
    ASSERT_FALSE(HasFatalFailure());

    // The ramp tile at (-8, 0) turned twice: its side edge at x = -12 m. One approach first, at
    // y = -1.5 m and 12 m/s: the first tick's move would press the kart between the edge and
    // the road; the move is refused and the kart stays where it stood, with the part of its
    // velocity that ran into the edge removed and the wall contact reported.
    orvane_mesh_kart_state s = fresh(c, -123, -15, 1, 12);
    const orvane_mesh_kart_state before = s;
    orvane_mesh_kart_events ev{};
    ASSERT_EQ(orvane_mesh_kart_tick(&s, &c.rules, c.mesh(), accelerate, &ev), 0);
    EXPECT_LE(s.position.x, before.position.x);
    EXPECT_LT(s.velocity.x, 12 * M);
    EXPECT_EQ(ev.flags[orvane_mesh_event_wall], 1);
    EXPECT_EQ(s.grounded, 1);

    sweep_result a, b;
    sweep(c, -123, 1, a);
    EXPECT_EQ(a.approaches, 567);
    EXPECT_EQ(a.refused, 0);
    // The same approaches give the same bytes again.
    sweep(c, -123, 1, b);
    EXPECT_EQ(a.hash, b.hash);
}

TEST(KartRampEdge, WorkshopCourseSweepRacesOnFromBothSides) {
    // The workshop's new course with one ramp put on its road, packed by the workshop's writer.
    course_editor d;
    course_editor_new(&d);
    const course_editor_piece ramp{-8, 0, 0, COURSE_EDITOR_RAMP, 2};
    ASSERT_EQ(course_editor_put(&d, &ramp), 1);
    uint8_t* bytes = nullptr;
    size_t size = 0;
    char message[256] = "";
    ASSERT_EQ(course_editor_pack(&d, 500, "Ramp", &bytes, &size, message, sizeof message), 1) << message;
    std::unique_ptr<uint8_t, decltype(&std::free)> owned(bytes, &std::free);
    orvane_asset_pack pack{};
    ASSERT_EQ(orvane_asset_pack_open(bytes, size, &pack), 0);
    course c;
    open(pack, 500, c);
    ASSERT_FALSE(HasFatalFailure());

    // Into the ramp's west side (x = -12 m) heading east, and into its east side (x = -4 m)
    // heading west.
    sweep_result r;
    sweep(c, -123, 1, r);
    sweep(c, -37, -1, r);
    EXPECT_EQ(r.approaches, 1134);
    EXPECT_EQ(r.refused, 0);
}
