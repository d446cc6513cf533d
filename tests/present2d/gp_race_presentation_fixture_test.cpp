// The presentation record of a GP race on fixture.pack's course after a few countdown ticks:
// what it copies from the session and snapshot, the racer poses, and the refusals.
#include <gtest/gtest.h>

#include <memory>

#include "present2d/race_presentation.h"
#include "race2d/gp_session.h"
#include "race2d/gp_session_kit.h"
#include "race2d/gp_session_snapshot.h"
#include "support/allocation_counter.h"

namespace {


struct built_race {
    std::unique_ptr<orvane_gp_race_session> session = gp_new_session();
    std::unique_ptr<orvane_gp_race_snapshot> snapshot = std::make_unique<orvane_gp_race_snapshot>();
    std::unique_ptr<orvane_gp_race_presentation> view = std::make_unique<orvane_gp_race_presentation>();
};

std::unique_ptr<built_race> race_after_ticks(gp_session_course* c, uint32_t ticks) {
    auto r = std::make_unique<built_race>();
    EXPECT_EQ(orvane_gp_race_session_init(r->session.get(), c->course->rules.get(), c->slot), 0);
    EXPECT_EQ(orvane_gp_race_session_configure_hud(r->session.get(), nullptr, &kClockHud.view), 0);
    uint32_t phase = 0;
    for (uint32_t t = 0; t < ticks; ++t) EXPECT_EQ(orvane_gp_race_session_tick(r->session.get(), 0, &phase), 0);
    EXPECT_EQ(orvane_gp_race_session_snapshot(r->session.get(), r->snapshot.get()), 0);
    return r;
}

}  // namespace

TEST(GpRacePresentationBuild, CopiesTheRaceAfterTicks) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto r = race_after_ticks(c, 40);
    const orvane_gp_race_snapshot& n = *r->snapshot;
    allocation_count_begin();
    const int built = orvane_gp_race_presentation_build(r->session.get(), &n, r->view.get());
    EXPECT_EQ(allocation_count_end(), 0u) << "the build allocated";
    ASSERT_EQ(built, 1);
    const orvane_gp_race_presentation& p = *r->view;
    EXPECT_EQ(p.player_x, n.position_x_q16);
    EXPECT_EQ(p.player_y, n.position_y_q16);
    EXPECT_EQ(p.race_phase, n.phase);
    EXPECT_EQ(p.lap_count, n.lap_count);
    EXPECT_EQ(p.racer_count, 7u);
    EXPECT_EQ(p.pose_valid, 1);
    EXPECT_EQ(p.gp_hud, 1);
    EXPECT_EQ(p.use_clock_centiseconds, 1);
    EXPECT_EQ(p.battle, 0);
    EXPECT_EQ(p.lightning_scale, 256);
    EXPECT_EQ(p.camera_heading, gp_session_camera_yaw(r->session.get()));
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(p.racers[k].x, n.racers[k].position_x_q16) << k;
        EXPECT_EQ(p.racers[k].y, n.racers[k].position_y_q16) << k;
        EXPECT_EQ(p.racers[k].valid, 1) << k;
        EXPECT_EQ(p.racers[k].lightning_scale, 256) << k;
    }
    EXPECT_EQ(p.local_characters[0], r->session->roster.racers[0].character);

    // Built twice from the same tick, the record is byte-identical.
    auto again = std::make_unique<orvane_gp_race_presentation>();
    ASSERT_EQ(orvane_gp_race_presentation_build(r->session.get(), &n, again.get()), 1);
    EXPECT_EQ(std::memcmp(again.get(), r->view.get(), sizeof *again), 0);
}

TEST(GpRacePresentationBuild, LapsRosterSizeAndBoxes) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto r = race_after_ticks(c, 4);
    orvane_gp_race_session& s = *r->session;
    orvane_gp_race_snapshot& n = *r->snapshot;
    EXPECT_EQ(orvane_gp_race_presentation_build(nullptr, &n, r->view.get()), 0);
    EXPECT_EQ(orvane_gp_race_presentation_build(&s, nullptr, r->view.get()), 0);
    EXPECT_EQ(orvane_gp_race_presentation_build(&s, &n, nullptr), 0);

    // No laps: refused outside Battle, built in Battle.
    n.lap_count = 0;
    EXPECT_EQ(orvane_gp_race_presentation_build(&s, &n, r->view.get()), 0);
    const uint16_t mode = s.roster.mode;
    s.roster.mode = static_cast<uint16_t>((mode & ~0x0F00u) | 0x0800u);
    EXPECT_EQ(orvane_gp_race_presentation_build(&s, &n, r->view.get()), 1);
    EXPECT_EQ(r->view->battle, 1);
    EXPECT_EQ(r->view->hud_hide_laps, 1);
    s.roster.mode = mode;
    n.lap_count = 3;

    // A roster size of 0 counts as eight racers.
    s.roster.racer_count = 0;
    ASSERT_EQ(orvane_gp_race_presentation_build(&s, &n, r->view.get()), 1);
    EXPECT_EQ(r->view->racer_count, 7u);

    // More item boxes than the record holds are cut to 64.
    s.box_count = 65;
    ASSERT_EQ(orvane_gp_race_presentation_build(&s, &n, r->view.get()), 1);
    EXPECT_EQ(r->view->item_box_count, 64u);
}

TEST(GpRacePresentationBuild, RacerViewFramesAndFlips) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto r = race_after_ticks(c, 4);
    const uint16_t camera = gp_session_camera_yaw(r->session.get());
    struct view_case {
        const char* name;
        uint16_t heading_offset;  // racer heading minus camera heading
        int16_t facing;
        uint8_t view_frame;
        uint8_t flip;
    } const cases[] = {
        {"side view, quarter turn left", 0xE000, -7, 16, 0},
        {"side view, mirrored half", 0x6000, 7, 80, 1},
        {"within 512 behind, facing forward", 100, 7, 127, 1},
        {"within 512 behind, facing back", 100, -7, 127, 0},
        {"exactly the camera heading", 0, -1, 0, 0},
        {"head on", 0x8000, 3, 64, 1},
    };
    for (const view_case& v : cases) {
        r->snapshot->racers[2].heading = static_cast<uint16_t>(camera + v.heading_offset);
        r->snapshot->racers[2].facing = static_cast<uint16_t>(v.facing);
        ASSERT_EQ(orvane_gp_race_presentation_build(r->session.get(), r->snapshot.get(), r->view.get()), 1) << v.name;
        EXPECT_EQ(r->view->racers[2].view_frame, v.view_frame) << v.name;
        EXPECT_EQ(r->view->racers[2].pose_flip, v.flip) << v.name;
    }
}
