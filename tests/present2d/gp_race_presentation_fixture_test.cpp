// The presentation record of a GP race on fixture.pack's course after a few countdown ticks:
// what it copies from the session and snapshot, the racer poses, and the refusals.
#include <gtest/gtest.h>

#include <memory>

#include "present2d/race_presentation.h"
#include "gp2d/gp_session.h"
#include "gp2d/gp_session_kit.h"
#include "gp2d/gp_session_snapshot.h"
#include "support/allocation_counter.h"

namespace {


// One built race as the tests share it. The build reads both session and snapshot, so a test may
// edit either one and build again into the same view; editing the session does not alter a
// snapshot already taken.
struct built_race {
    std::unique_ptr<orvane_gp_race_session> session = gp_new_session();
    std::unique_ptr<orvane_gp_race_snapshot> snapshot = std::make_unique<orvane_gp_race_snapshot>();
    // make_unique value-initialises the record, so bytes the build leaves alone start out as zero.
    std::unique_ptr<orvane_gp_race_presentation> view = std::make_unique<orvane_gp_race_presentation>();
};

// Sets up a session on the course, runs it and takes one snapshot after the last tick. The HUD is
// configured before the first tick. The checks are EXPECT because gtest's ASSERT can only be used
// in functions returning void; a failed step is reported but the race is still returned.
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
    // The counter spans the build call alone. Its result is kept in a local and asserted
    // afterwards, so allocations made by the gtest macros are not counted.
    allocation_count_begin();
    const int built = orvane_gp_race_presentation_build(r->session.get(), &n, r->view.get());
    EXPECT_EQ(allocation_count_end(), 0u) << "the build allocated";
    ASSERT_EQ(built, 1);
    const orvane_gp_race_presentation& p = *r->view;
    EXPECT_EQ(p.player_x, n.driver.position_x_q16);
    EXPECT_EQ(p.player_y, n.driver.position_y_q16);
    EXPECT_EQ(p.race_phase, n.phase);
    EXPECT_EQ(p.lap_count, n.lap_count);
    // The player is not among the racers: eight in the race leave seven entries. The racers array
    // of the snapshot leaves the player out too, so index k is the same racer on both sides of the
    // loop below.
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
    // The player's character is compared with the session's roster, as the snapshot is not the
    // only source of the record.
    EXPECT_EQ(p.local_characters[0], r->session->roster.racers[0].character);

    // Built twice from the same tick, the record is byte-identical.
    auto again = std::make_unique<orvane_gp_race_presentation>();
    ASSERT_EQ(orvane_gp_race_presentation_build(r->session.get(), &n, again.get()), 1);
    // Comparing raw bytes, padding included, works because both records started zeroed. A field
    // that depended on the record's earlier content or on a counter between builds would show
    // here.
    EXPECT_EQ(std::memcmp(again.get(), r->view.get(), sizeof *again), 0);
}

TEST(GpRacePresentationBuild, LapsRosterSizeAndBoxes) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto r = race_after_ticks(c, 4);
    orvane_gp_race_session& s = *r->session;
    orvane_gp_race_snapshot& n = *r->snapshot;
    // Each pointer is nulled in turn while the other two stay good, so every argument has its own
    // refusal.
    EXPECT_EQ(orvane_gp_race_presentation_build(nullptr, &n, r->view.get()), 0);
    EXPECT_EQ(orvane_gp_race_presentation_build(&s, nullptr, r->view.get()), 0);
    EXPECT_EQ(orvane_gp_race_presentation_build(&s, &n, nullptr), 0);

    // No laps: refused outside Battle, built in Battle.
    n.lap_count = 0;
    EXPECT_EQ(orvane_gp_race_presentation_build(&s, &n, r->view.get()), 0);
    const uint16_t mode = s.roster.mode;
    // Battle is written into bits 8 to 11 of the mode and the other bits are kept: a mode of
    // 0x0110 would become 0x0810.
    s.roster.mode = static_cast<uint16_t>((mode & ~0x0F00u) | 0x0800u);
    EXPECT_EQ(orvane_gp_race_presentation_build(&s, &n, r->view.get()), 1);
    EXPECT_EQ(r->view->battle, 1);
    EXPECT_EQ(r->view->hud_hide_laps, 1);
    // The mode and a lap count above zero both have to come back, or the builds below would be
    // refused for having no laps.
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

// The expected view frame is the camera heading minus the racer heading, taken modulo 65536 and
// divided by 512, which gives 0 to 127. An offset of 0xE000 leaves a difference of 0x2000, frame
// 16; an offset of 100 leaves 0xFF9C, frame 127. In these rows the flip is 1 where the facing is
// positive.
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
        // The heading is set relative to the camera's, so the rows hold whatever yaw the course
        // starts with. The cast wraps the sum to 16 bits, as headings do.
        r->snapshot->racers[2].heading = static_cast<uint16_t>(camera + v.heading_offset);
        // The facing word is unsigned in the snapshot, so a negative value is stored as its 16-bit
        // two's complement.
        r->snapshot->racers[2].facing = static_cast<uint16_t>(v.facing);
        ASSERT_EQ(orvane_gp_race_presentation_build(r->session.get(), r->snapshot.get(), r->view.get()), 1) << v.name;
        EXPECT_EQ(r->view->racers[2].view_frame, v.view_frame) << v.name;
        EXPECT_EQ(r->view->racers[2].pose_flip, v.flip) << v.name;
    }
}

// Straight from behind or in front, a racer in its contact animation shows the animation's frame
// as its pose bank and the animation's side as its flip; other racers take the facing word.
TEST(GpRacePresentationBuild, ContactAnimationPoseStraightOn) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto r = race_after_ticks(c, 4);
    const uint16_t camera = gp_session_camera_yaw(r->session.get());
    struct pose_case {
        const char* name;
        uint16_t heading_offset;  // camera heading minus racer heading
        // The low nibble is the state and the high nibble the low four bits of the step, so 0x29
        // is state 9 at step 2. Bit 0 of the timer is the step's fifth bit: state 0x08 with timer
        // 1 is step 16, while with timer 6 it is step 0 and the animation does not count.
        uint8_t state;            // contact art state, timer, frame, side
        uint8_t timer;
        uint8_t frame;
        uint8_t side;
        // In every row but the idle one the facing would give the opposite flip to the side, so
        // the expected flip tells which of the two was used.
        int16_t facing;
        // The bank goes in the high byte and the view frame in the low one. An offset of 0xFF9C
        // gives view frame 0x7F, and with animation frame 0x23 the word is 0x237F. Where the
        // animation is not used, the bank is 0.
        uint16_t pose_word;
        uint8_t flip;
    } const cases[] = {
        {"running, step 1, behind", 0, 0x18, 6, 0x21, 1, -5, 0x2100, 1},
        {"running (9), step 2, head on", 0x8000, 0x29, 4, 0x22, 0, 5, 0x2240, 0},
        {"state 2 with a step, just off behind", 0xFF9C, 0x12, 0, 0x23, 3, -5, 0x237F, 1},
        {"step 16 in the timer's bit 0", 0, 0x08, 1, 0x24, 0, 5, 0x2400, 0},
        {"running at step 0 keeps the facing", 0, 0x08, 6, 0x21, 1, -5, 0x0000, 0},
        {"ending (10) keeps the facing", 0, 0x1A, 6, 0x21, 0, 5, 0x0000, 1},
        {"idle keeps the facing", 0, 0x00, 0, 0x21, 1, 5, 0x0000, 1},
        {"side view ignores the animation", 0x6000, 0x18, 6, 0x21, 1, -5, 0x0030, 0},
    };
    for (const pose_case& v : cases) {
        orvane_gp_snapshot_racer& sr = r->snapshot->racers[4];
        // The offset is subtracted here, unlike in the test above, so the view frame is simply the
        // offset divided by 512: 0x6000 gives 0x30.
        sr.heading = static_cast<uint16_t>(camera - v.heading_offset);
        // All the animation fields are written for each row, since the snapshot is reused and
        // would otherwise carry values over from the row before.
        sr.contact_art_state = v.state;
        sr.contact_art_timer = v.timer;
        sr.contact_art_frame = v.frame;
        sr.contact_art_side = v.side;
        sr.facing = static_cast<uint16_t>(v.facing);
        ASSERT_EQ(orvane_gp_race_presentation_build(r->session.get(), r->snapshot.get(), r->view.get()), 1) << v.name;
        EXPECT_EQ(r->view->racers[4].pose_word, v.pose_word) << v.name;
        EXPECT_EQ(r->view->racers[4].view_frame, v.pose_word & 0xFF) << v.name;
        EXPECT_EQ(r->view->racers[4].pose_flip, v.flip) << v.name;
    }
}

// A Fantel's flash word: a racer shows when it is 0 or an even value outside 33..343; the player
// is hidden only while the word runs and the session's blink flags have bit 0.
TEST(GpRacePresentationBuild, FlashWordHidesKarts) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto r = race_after_ticks(c, 4);
    orvane_gp_race_session& s = *r->session;
    struct flash_case {
        uint16_t flash;
        uint8_t racer_visible;
    } const cases[] = {{0, 1}, {1, 0}, {2, 1}, {32, 1}, {33, 0}, {34, 0}, {200, 0}, {343, 0}, {344, 1}, {345, 0}, {1000, 1}};
    // The values sit on both sides of each edge: 32 shows and 33 does not, 343 hides and 344
    // shows. 34 and 200 are even but inside the hidden range, and 345 is outside it but odd.
    for (const flash_case& v : cases) {
        // The word is changed in the roster without a new snapshot, so the build has to read it
        // from the session. Roster entry 2 comes out as entry 1 because the player's entry is left
        // out.
        s.roster.racers[2].protection_timer = v.flash;  // entry 1 with player 0
        ASSERT_EQ(orvane_gp_race_presentation_build(&s, r->snapshot.get(), r->view.get()), 1) << v.flash;
        EXPECT_EQ(r->view->racers[1].visible, v.racer_visible) << v.flash;
        // The neighbouring racer stays visible, which shows that the word is looked up per racer.
        EXPECT_EQ(r->view->racers[0].visible, 1) << v.flash;
    }
    // Blink 8 has bit 0 clear and leaves the player shown, while 5 has it set and hides. The last
    // row has no flash at all: the snapshot's own hidden flag is enough.
    struct player_case {
        uint16_t flash;
        uint8_t blink;
        uint8_t snapshot_hidden;
        uint8_t hidden;
    } const players[] = {{0, 1, 0, 0}, {40, 0, 0, 0}, {40, 8, 0, 0}, {40, 1, 0, 1}, {1, 5, 0, 1}, {0, 0, 1, 1}};
    for (const player_case& v : players) {
        s.roster.racers[0].protection_timer = v.flash;
        s.player_bomb_blink = v.blink;
        r->snapshot->driver_hidden = v.snapshot_hidden;
        ASSERT_EQ(orvane_gp_race_presentation_build(&s, r->snapshot.get(), r->view.get()), 1);
        EXPECT_EQ(r->view->player_hidden, v.hidden) << v.flash << " blink " << int(v.blink);
    }
}

// Item actors by pool index (0..7 held by the racers, 8..23 the pool): shown while live with the
// drawn bit, shells with their spin frame, red shells with their code.
TEST(GpRacePresentationBuild, ItemActorsAcrossHeldAndPooledSlots) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto r = race_after_ticks(c, 4);
    orvane_gp_race_roster& roster = r->session->roster;
    // Actors held by a racer take that racer's roster index, here 3. Pool entries follow after the
    // eight held ones, so pool entry 5 becomes 13.
    orvane_gp_green_shell& held = roster.racers[3].held_green_shell;
    // Each actor is cleared first, so what the race left in it cannot decide the result.
    held = {};
    held.x_q16 = 0x120000;
    held.active = 1;
    held.draw_flags = ORVANE_GP_ACTOR_DRAWN | ORVANE_GP_ACTOR_COLLIDABLE;
    held.frame = 4;
    orvane_gp_red_shell& nettik = roster.red_shells[5].shell;
    nettik = {};
    nettik.y_q16 = 0x340000;
    nettik.active = 1;
    nettik.draw_flags = ORVANE_GP_ACTOR_DRAWN;
    nettik.frame = 2;
    // The tag is passed through whole as the record's kind.
    nettik.body_tag = 0x8403;
    orvane_gp_banana& hidden = roster.bananas[0].banana;
    hidden = {};
    hidden.active = 1;
    hidden.draw_flags = ORVANE_GP_ACTOR_COLLIDABLE;  // live, but its owner is out of sight
    ASSERT_EQ(orvane_gp_race_presentation_build(r->session.get(), r->snapshot.get(), r->view.get()), 1);
    const orvane_gp_race_presentation& p = *r->view;
    EXPECT_EQ(p.green_shells[3].active, 1);
    EXPECT_EQ(p.green_shells[3].x, 0x120000);
    EXPECT_EQ(p.green_shells[3].detail, 4);
    EXPECT_EQ(p.red_shells[8 + 5].active, 1);
    EXPECT_EQ(p.red_shells[8 + 5].y, 0x340000);
    EXPECT_EQ(p.red_shells[8 + 5].detail, 2);
    EXPECT_EQ(p.red_shells[8 + 5].kind, 0x8403);
    EXPECT_EQ(p.bananas[8].active, 0);
    // Pool entry 3 must stay empty although the shell held by racer 3 is shown, so held and pooled
    // slots are not mixed up.
    EXPECT_EQ(p.green_shells[8 + 3].active, 0);
}

// The player's and racers' affine scales, the particle frames, the lift of a water carry and
// the lightning flash.
TEST(GpRacePresentationBuild, ScalesLiftAndLightningFlash) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto r = race_after_ticks(c, 4);
    orvane_gp_race_session& s = *r->session;
    orvane_gp_race_snapshot& n = *r->snapshot;

    n.charged_particle_age = 7;
    n.boost_particle_age = 12;
    n.boost_particle_birth_height_q16 = 0x30000;
    // The first two values are the scales across and down. In the row for racer 1 the last four
    // are zero, and its record gets 0 and 0 although 180 and 400 are still stored.
    n.art.affine = {300, 200, 4, 1, 3, 0};
    n.racers[0].affine = {180, 400, 5, 0, 2, 0};
    n.racers[1].affine = {180, 400, 0, 0, 0, 0};  // the animation ended: default size
    ASSERT_EQ(orvane_gp_race_presentation_build(&s, &n, r->view.get()), 1);
    EXPECT_EQ(r->view->affine_across, 300);
    EXPECT_EQ(r->view->affine_down, 200);
    EXPECT_EQ(r->view->racers[0].affine_across, 180);
    EXPECT_EQ(r->view->racers[0].affine_down, 400);
    EXPECT_EQ(r->view->racers[1].affine_across, 0);
    EXPECT_EQ(r->view->racers[1].affine_down, 0);
    EXPECT_EQ(r->view->charged_exit_frame, 7);
    EXPECT_EQ(r->view->mushroom_frame, 12);
    EXPECT_EQ(r->view->mushroom_height, 0x30000);

    // The water carry's phase and tick within it become the lift mode and timer.
    s.water_recovery.phase = 2;
    s.water_recovery.phase_tick = 30;
    // The carry is set in the session, so the snapshot is taken again to bring the two into step
    // before the build.
    ASSERT_EQ(orvane_gp_race_session_snapshot(&s, &n), 0);
    ASSERT_EQ(orvane_gp_race_presentation_build(&s, &n, r->view.get()), 1);
    EXPECT_EQ(r->view->lift_mode, 2u);
    EXPECT_EQ(r->view->lift_timer, 30);
    // The carry is ended and the snapshot renewed, so that the loop below can expect lift mode 0.
    s.water_recovery.phase = 0;
    s.water_recovery.phase_tick = 0;
    ASSERT_EQ(orvane_gp_race_session_snapshot(&s, &n), 0);

    struct flash_case {
        uint8_t active, valid, victim, level;
        uint8_t shown;
    } const flashes[] = {{1, 1, 0, 3, 1}, {1, 0, 0, 2, 0}, {0, 1, 0, 1, 0}, {1, 1, 1, 2, 0}};
    // The flash shows only when it is active, valid and aimed at victim 0, the player's roster
    // index; each of the other rows fails exactly one of these. The frame follows the level even
    // when nothing is shown.
    for (const flash_case& v : flashes) {
        orvane_gp_lightning_block& l = s.roster.lightning_block;
        l.flash_active = v.active;
        l.flash_valid = v.valid;
        l.flash_victim = v.victim;
        l.flash_level = v.level;
        ASSERT_EQ(orvane_gp_race_presentation_build(&s, &n, r->view.get()), 1);
        EXPECT_EQ(r->view->lightning_shown, v.shown) << int(v.active) << int(v.valid) << int(v.victim);
        EXPECT_EQ(r->view->lightning_frame, v.level);
        EXPECT_EQ(r->view->lift_mode, 0u);
    }
}
