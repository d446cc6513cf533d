#include "frontend/ceremony_script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "support/ceremony_cup.h"
#include "support/ceremony_payloads.h"

namespace {

constexpr int32_t px(int32_t v) { return v * 65536; }

std::vector<int32_t> sine_table(size_t length = 1024) {
    std::vector<int32_t> s(length);
    for (size_t i = 0; i < length; ++i) s[i] = int32_t(std::lround(32768.0 * std::sin(2.0 * M_PI * double(i) / 1024.0)));
    return s;
}

struct run {
    ceremony_bytes payload = ceremony_payload({.version = 4});
    std::unique_ptr<orvane_gp_ceremony_asset> asset = std::make_unique<orvane_gp_ceremony_asset>();
    std::vector<int32_t> sine = sine_table();
    orvane_gp_ceremony_session session{};
    orvane_ceremony_position positions[ORVANE_CEREMONY_POSITIONS]{};
    std::unique_ptr<orvane_gp_ceremony_stage_presentation> p = std::make_unique<orvane_gp_ceremony_stage_presentation>();
    std::set<int> stages;
    const orvane_ceremony_art_tables* art = nullptr;

    explicit run(uint8_t place) {
        const orvane_asset_pack_section s{24, 1, 4, 0, 1, payload.data(), payload.size()};
        EXPECT_EQ(orvane_gp_ceremony_asset_open(&s, asset.get()), 0);
        const orvane_gp_cup_session cup = ceremony_cup(place);
        EXPECT_EQ(orvane_gp_ceremony_session_init(&session, &cup), 0);
        for (int i = 0; i < 8; ++i) positions[i] = {px(100 + 8 * i), px(200 + 4 * i), 0};
        for (int i = 0; i < 3; ++i) {
            const orvane_ceremony_spot& spot = asset->podium_spots[i];
            positions[8 + i] = {spot.x, spot.y, spot.z};
        }
        EXPECT_EQ(orvane_gp_ceremony_presentation_init(&p->timeline, 30, 40, 20), 1);
        EXPECT_EQ(orvane_gp_ceremony_source_init(p.get(), &session, asset.get(), positions), 1);
    }
    int step(int pressed = 0) {
        stages.insert(p->script.stage);
        return orvane_gp_ceremony_source_step(p.get(), &session, asset.get(), positions, sine.data(), 1024, art,
                                              pressed);
    }
    // Steps until the script reaches `stage`; false when it does not within 5000 ticks.
    bool until(uint8_t stage) {
        for (int i = 0; i < 5000 && p->script.stage != stage; ++i)
            if (step() != 1) return false;
        return p->script.stage == stage;
    }
};

TEST(CeremonyScript, Curves) {
    const std::vector<int32_t> sine = sine_table();
    EXPECT_EQ(ceremony_bounce(sine.data(), 0), 256);
    EXPECT_EQ(ceremony_bounce(sine.data(), 32), 0);
    EXPECT_EQ(ceremony_curve5(sine.data(), 10, 0, 0, 32), 10);
    EXPECT_EQ(ceremony_curve5(sine.data(), 10, 0, 32, 32), 0);
    EXPECT_EQ(ceremony_curve9(sine.data(), -38, 122, 0, 64), -38);
    EXPECT_EQ(ceremony_curve9(sine.data(), -38, 122, 64, 64), 122);
}

TEST(CeremonyScript, AWinnerReachesTheWaitingStage) {
    run r(0);
    ASSERT_TRUE(r.until(14));
    for (int stage = 0; stage <= 13; ++stage) EXPECT_TRUE(r.stages.count(stage)) << stage;
    const orvane_ceremony_script& sc = r.p->script;
    EXPECT_EQ(r.p->timeline.state, uint32_t(ORVANE_CEREMONY_WAITING));
    EXPECT_EQ(sc.trophy_state, 4);
    EXPECT_EQ(r.p->motion.trophy.x, px(24));
    EXPECT_EQ(sc.road_line, 73);
    EXPECT_EQ(sc.camera_offset, 0);
    EXPECT_EQ(sc.darkening, 16);
    EXPECT_EQ(sc.coin_total_shown, 100);
    EXPECT_EQ(sc.coins_phase, 2);
    EXPECT_EQ(sc.unlock_flash, 0) << "no unlock flag";
    EXPECT_EQ(r.p->world.landed_mask, 7);
    // Pan (257), drop wait (100) and fall, hops, fly-past, trophy (delay, 32, 200, 128), summary (346).
    EXPECT_GT(sc.tick_counter, 257u + 100 + 64 + 200 + 20 + 32 + 200 + 128 + 346);
    // Continue fades out over the fade duration, then the presentation is done.
    ASSERT_EQ(r.step(1), 1);
    EXPECT_EQ(r.p->timeline.state, uint32_t(ORVANE_CEREMONY_FADE));
    for (int i = 0; i < 20; ++i) ASSERT_EQ(r.step(), 1);
    EXPECT_EQ(r.p->timeline.state, uint32_t(ORVANE_CEREMONY_DONE));
    EXPECT_EQ(r.step(), 1);
}

TEST(CeremonyScript, OffThePodiumStageFiveJumpsToEleven) {
    run r(5);
    ASSERT_TRUE(r.until(14));
    for (int stage : {6, 7, 8, 9, 10}) EXPECT_FALSE(r.stages.count(stage)) << stage;
    EXPECT_TRUE(r.stages.count(5));
    EXPECT_EQ(r.p->script.trophy_state, 0);
    EXPECT_EQ(r.p->world.actors[3].arrived, 1);
    // The seven letters of the other title rest on their row.
    for (int k = 0; k < 7; ++k) EXPECT_EQ(r.p->script.letters[k].x, px(60 + 16 * k)) << k;
}

TEST(CeremonyScript, SkipInStageThreeShowsTheFinalTableau) {
    run r(1);
    ASSERT_TRUE(r.until(3));
    ASSERT_EQ(orvane_gp_ceremony_presentation_skip(&r.p->timeline), 1);
    ASSERT_EQ(r.step(), 1);
    const orvane_ceremony_script& sc = r.p->script;
    EXPECT_EQ(sc.stage, 14);
    EXPECT_EQ(sc.coin_total_shown, 100);
    for (const auto& c : sc.coins) {
        EXPECT_EQ(c.value, 255);
        EXPECT_EQ(c.state, 3);
    }
    // Resting in state 13; the first letter's wave (after 4k = 0 ticks) begins in the same tick.
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(sc.letter_states[k], k == 0 ? 14 : 13) << k;
        EXPECT_EQ(sc.letters[k].x, px(40 + 10 * k)) << k;
    }
    EXPECT_EQ(sc.darkening, 16);
    EXPECT_EQ(sc.trophy_state, 4);
    EXPECT_EQ(r.p->motion.trophy.x, px(24));
    EXPECT_EQ(r.p->world.landed_mask, 7);
    EXPECT_EQ(sc.tick_counter, 1517u + 30 + 1) << "the waiting tick of second place, then one tick";
    EXPECT_EQ(sc.unlock_flash, 0);
    // With an unlock the flash is full at once.
    run u(1);
    u.session.extra_cup_unlocked = 1;
    ASSERT_TRUE(u.until(3));
    orvane_gp_ceremony_presentation_skip(&u.p->timeline);
    ASSERT_EQ(u.step(), 1);
    EXPECT_EQ(u.p->script.unlock_flash, 16);
}

TEST(CeremonyScript, TheWinnerCelebratesWithItsCharactersSchedule) {
    // Character 1's schedule: frame 5 for 3 units, frame 6 for 2, then an ending record. The winner
    // is character 1 in first place; the same cup in second place has no winner's celebration.
    const orvane_finish_row good[3] = {{5, 3, 1}, {6, 2, 2}, {7, 0, 0xFF}};
    const orvane_finish_row broken[3] = {{5, 3, 3}, {6, 2, 2}, {7, 0, 0xFF}};  // next names a row past the count
    const struct {
        uint8_t place;
        const orvane_finish_row* rows;
        bool step_fails;
        uint8_t celebrating;
    } cases[] = {{0, good, false, 2}, {0, broken, true, 0}, {1, good, false, 0}};
    for (const auto& c : cases) {
        auto finish = std::make_unique<orvane_finish_asset>();
        finish->schedules[1] = {3, c.rows};
        for (uint32_t other = 0; other < 8; ++other)
            if (other != 1) finish->schedules[other] = {3, good};
        const orvane_ceremony_art_tables art{nullptr, nullptr, finish.get()};
        run r(c.place);
        r.art = &art;
        ASSERT_TRUE(r.until(7));
        const int stepped = r.step();
        EXPECT_EQ(stepped, c.step_fails ? 0 : 1) << int(c.place);
        if (c.step_fails) continue;
        EXPECT_EQ(r.p->script.stage, 8);
        const orvane_ceremony_actor& winner = r.p->world.actors[0];
        EXPECT_EQ(winner.celebration_state, c.celebrating) << int(c.place);
        if (c.celebrating) {
            EXPECT_EQ(winner.celebration_frame, 5);
            // The art step plays it on: once the schedule ends the animation stops.
            // Two ticks a duration unit while the winner faces the camera (pose 0x40): record 1
            // after six ticks in all, then the zero-duration record ends the animation four later.
            EXPECT_EQ(winner.pose & 0x7F, 0x40);
            for (int i = 0; i < 5; ++i) ASSERT_EQ(r.step(), 1);
            EXPECT_EQ(winner.celebration_state, 2);
            EXPECT_EQ(winner.celebration_frame, 6);
            for (int i = 0; i < 3; ++i) ASSERT_EQ(r.step(), 1);
            EXPECT_EQ(winner.celebration_state, 2);
            ASSERT_EQ(r.step(), 1);
            EXPECT_EQ(winner.celebration_state, 0);
            EXPECT_EQ(winner.celebration_frame, 6);
        }
    }
}

TEST(CeremonyScript, RefusalsAndDeterminism) {
    run r(0);
    const std::vector<int32_t> short_table = sine_table(1023);
    EXPECT_EQ(orvane_gp_ceremony_source_step(r.p.get(), &r.session, r.asset.get(), r.positions, short_table.data(),
                                             1023, nullptr, 0),
              0);
    r.p->script.actor_states[1] = 10;
    EXPECT_EQ(r.step(), 0);
    r.p->script = orvane_ceremony_script{};
    EXPECT_EQ(r.step(), 0) << "inactive";
    orvane_gp_ceremony_session far = r.session;
    far.place = 8;
    EXPECT_EQ(orvane_gp_ceremony_source_init(r.p.get(), &far, r.asset.get(), r.positions), 0);
    // Two runs give the same record on every tick.
    run a(3), b(3);
    for (int i = 0; i < 2500; ++i) {
        ASSERT_EQ(a.step(i == 2000), 1);
        ASSERT_EQ(b.step(i == 2000), 1);
        ASSERT_EQ(std::memcmp(a.p.get(), b.p.get(), sizeof *a.p), 0) << i;
    }
}

}  // namespace
