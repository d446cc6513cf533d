// The Battle roster: balloons, bombs and their contacts, the finish transition and the banner.
#include "gp2d/gp_battle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gp_roster_kit.h"
#include "support/allocation_counter.h"
#include "support/course_actor_payloads.h"

namespace {

// A Battle of four karts. The block is built from the lineup's data, so lineup must stay declared
// before it and live as long as the kit.
struct kit {
    std::array<uint8_t, ORVANE_GP_LINEUP_TABLE_SIZE> lineup = gp_kit_lineup();
    orvane_gp_setup_block block = gp_kit_block(lineup.data(), 3);
    std::unique_ptr<orvane_gp_race_roster> roster = std::make_unique<orvane_gp_race_roster>();
    std::vector<int32_t> sine = q15_sine_table();
    kit() {
        EXPECT_EQ(orvane_gp_race_roster_init_for_rules(roster.get(), &block, 0), 0);
        // Low nibble 3 is the racing state; the finish transition refuses to start from 2.
        roster->finish_state = 3;
        for (int k = 0; k < 4; ++k) {
            racer(k).status_word = 0x10;
            // A different respawn x for each kart shows whose point was copied: racer 2 must be
            // put back at 12.
            racer(k).respawn_x = static_cast<int16_t>(10 + k);
            racer(k).respawn_y = 20;
            racer(k).respawn_heading = 0x4000;
            // The karts start 40 pixels apart, far beyond the 5 pixels at which a bomb makes
            // contact, so a test has to move them together itself.
            place(k, 100 + 40 * k, 100);
        }
    }
    orvane_gp_racer& racer(int i) { return roster->racers[i]; }
    void place(int k, int x, int y) {
        racer(k).position_x_q16 = x << 16;
        racer(k).position_y_q16 = y << 16;
    }
    int contact(uint8_t p, uint8_t q, int32_t hit, uint8_t* out) {
        return orvane_battle_race_roster_bomb_contact(roster.get(), p, q, hit, sine.data(), sine.size(), out);
    }
};

// Compares the raw bytes of the whole roster, so a refused call that touched a field no test names
// is caught too. Pointers are compared as addresses, not by what they lead to.
bool same(const orvane_gp_race_roster& a, const orvane_gp_race_roster& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// Bit 0 of the flags asks for a balloon to go, and 0x8000 marks the tick on which one went. The
// result is 0 for nothing lost, 1 for a balloon lost and 2 for the last one.
TEST(GpBattle, BalloonStep) {
    struct row {
        const char* name;
        uint8_t balloons;
        uint16_t flags_in;
        uint8_t battle_state;
        int32_t result;
        uint8_t balloons_after;
        uint16_t flags_after;
    };
    // A loss turns 0x0003 into 0x8002: the request is cleared, the mark is set and bit 1 is kept.
    // On the tick after a loss only the mark goes, 0x8001 to 0x0001, so the waiting request is
    // served a tick later. When frozen or out of balloons, the request is dropped.
    const row rows[] = {
        {"last balloon goes", 1, 0x0003, 3, 2, 0, 0x8002},
        {"one of three", 3, 0x0001, 3, 1, 2, 0x8000},
        {"frozen at nibble 4", 1, 0x0001, 0x14, 0, 1, 0x0000},
        {"no balloons left", 0, 0x0001, 3, 0, 0, 0x0000},
        {"lost last tick", 2, 0x8001, 3, 0, 2, 0x0001},
        {"nothing asked", 2, 0x0000, 3, 0, 2, 0x0000},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        kit k;
        k.racer(2).balloons = r.balloons;
        k.racer(2).recovery_flags_74 = r.flags_in;
        int32_t out = -1;
        ASSERT_EQ(orvane_battle_race_roster_tick_balloons(k.roster.get(), 2, r.battle_state, &out), 0);
        EXPECT_EQ(out, r.result);
        EXPECT_EQ(k.racer(2).balloon_event, static_cast<uint32_t>(r.result));
        EXPECT_EQ(k.racer(2).balloons, r.balloons_after);
        EXPECT_EQ(k.racer(2).recovery_flags_74, r.flags_after);
    }
    kit k;
    // A waiting request means that a call which wrongly went ahead would change the roster and
    // fail the comparison.
    k.racer(1).recovery_flags_74 = 1;
    auto before = std::make_unique<orvane_gp_race_roster>(*k.roster);
    int32_t out = 0;
    EXPECT_EQ(orvane_battle_race_roster_tick_balloons(k.roster.get(), 4, 3, &out), 1);
    EXPECT_EQ(orvane_battle_race_roster_tick_balloons(k.roster.get(), 1, 3, nullptr), 1);
    k.roster->mode = ORVANE_GP_MODE_PALLO_GP;
    // The copy gets the same mode, so that the comparison shows only what the calls did.
    before->mode = ORVANE_GP_MODE_PALLO_GP;
    EXPECT_EQ(orvane_battle_race_roster_tick_balloons(k.roster.get(), 1, 3, &out), 4);
    EXPECT_TRUE(same(*k.roster, *before));
}

TEST(GpBattle, DetonationStartsTheRespawn) {
    kit k;
    k.racer(2).bomb = 1;
    k.racer(2).speed_q16 = 0x40000;
    k.racer(2).recovery_event_flags = 7;
    k.racer(2).lightning_timer = 9;
    // Cleared on purpose, along with non-zero speed and timer above, so that the values checked
    // later must have been written by the blast.
    k.racer(2).status_word = 0;
    k.place(2, 100, 100);
    // Racer 0 stands on the same spot as the bomb, which gives the blast its full volume of 256.
    k.place(0, 100, 100);
    ASSERT_EQ(orvane_battle_race_roster_detonate_bomb(k.roster.get(), 2), 0);
    const orvane_gp_racer& r = k.racer(2);
    EXPECT_EQ(r.blast_volume, 256);
    EXPECT_EQ(r.blast_audible, 1);
    EXPECT_EQ(r.recovery_event_flags, 4);
    EXPECT_EQ(r.speed_q16, 0);
    EXPECT_EQ(r.rescue_x, 12);
    EXPECT_EQ(r.rescue_y, 20);
    EXPECT_EQ(r.rescue_heading, 0x4000);
    EXPECT_EQ(r.respawn_countdown, 60);
    EXPECT_EQ(r.position_z_q16, 0x100);
    EXPECT_EQ(r.steering_driver_mode, 2);
    EXPECT_EQ(r.hop_mode, 9);
    EXPECT_NE(r.flags & 0x800u, 0u);
    EXPECT_EQ(r.lightning_timer, 0);
    EXPECT_EQ(r.status_word, 0x10);
    EXPECT_EQ(r.bomb_local, 0);
    // A finished player hears nothing new; the volume stays as it was.
    kit f;
    f.racer(0).flags |= ORVANE_GP_RACER_FINISHED;
    f.racer(0).bomb = 1;
    // An odd value that no blast in this test produces: finding 77 afterwards proves that the
    // volume was not written for a finished player.
    f.racer(0).blast_volume = 77;
    ASSERT_EQ(orvane_battle_race_roster_detonate_bomb(f.roster.get(), 0), 0);
    EXPECT_EQ(f.racer(0).blast_volume, 77);
    EXPECT_EQ(f.racer(0).bomb_local, 1);

    struct refusal {
        const char* name;
        void (*edit)(kit& k);
        uint8_t racer;
        int result;
    };
    const refusal refusals[] = {
        {"not a bomb", [](kit&) {}, 1, 4},
        {"airborne", [](kit& k) { k.racer(1).bomb = 1; k.racer(1).hop_mode = 2; }, 1, 4},
        {"not Battle", [](kit& k) { k.racer(1).bomb = 1; k.roster->mode = ORVANE_GP_MODE_VS; }, 1, 4},
        {"index 4", [](kit&) {}, 4, 1},
    };
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        kit m;
        r.edit(m);
        auto before = std::make_unique<orvane_gp_race_roster>(*m.roster);
        EXPECT_EQ(orvane_battle_race_roster_detonate_bomb(m.roster.get(), r.racer), r.result);
        EXPECT_TRUE(same(*m.roster, *before));
    }
}

// A bomb that touches another kart goes off (hop mode 9), and a plain kart that is hit gets a
// contact timer of 8 and a push. Contact reaches 5 pixels on each axis separately, with 0x50000
// included and 0x50001 outside.
TEST(GpBattle, BombContact) {
    struct row {
        const char* name;
        uint8_t bomb[2];
        uint16_t status[2];
        int32_t dx_q16, dy_q16;
        int32_t hit;
        uint8_t out;
        uint8_t hop[2];
        uint16_t timer[2];
        int16_t motion1[2];
    };
    // The push has length 512, so a diagonal splits into 362 each way (512 / 1.414). Half a pixel
    // each way does not count as a diagonal: the two bombs give (-512, 0). A star saves the kart
    // from the push, but the bomb still goes off.
    const row rows[] = {
        // Racer 2 stands 5 px right of and below the bomb: angle 0x6000, push 0x2000; straight
        // right it would be angle 0x4000, push 0 (up).
        {"bomb hits plain kart at 5 px each way", {1, 0}, {0x10, 0x10}, 0x50000, 0x50000, 0, 1, {9, 0}, {0, 8}, {362, -362}},
        {"bomb hits plain kart to its right", {1, 0}, {0x10, 0x10}, 0x50000, 0, 0, 1, {9, 0}, {0, 8}, {0, -512}},
        {"odd hit value pushes the other way", {1, 0}, {0x10, 0x10}, 0x50000, 0, 1, 1, {9, 0}, {0, 8}, {0, 512}},
        {"0x50001 in x is too far", {1, 0}, {0x10, 0x10}, 0x50001, 0, 0, 0, {0, 0}, {0, 0}, {0, 0}},
        {"0x50001 in y is too far", {1, 0}, {0x10, 0x10}, 0, -0x50001, 0, 0, {0, 0}, {0, 0}, {0, 0}},
        {"starred kart not hit", {1, 0}, {0x10, 0x8010}, 0x10000, 0, 0, 1, {9, 0}, {0, 0}, {0, 0}},
        {"two bombs both go off", {1, 1}, {0x10, 0x10}, 0x8000, 0x8000, 0, 1, {9, 9}, {0, 8}, {-512, 0}},
        {"second kart the bomb", {0, 1}, {0x10, 0x10}, 0x20000, 0, 0, 1, {0, 9}, {8, 0}, {0, 0}},
        {"no bomb", {0, 0}, {0x10, 0x10}, 0x10000, 0, 0, 0, {0, 0}, {0, 0}, {0, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        kit k;
        k.place(1, 300, 300);
        k.racer(2).position_x_q16 = (300 << 16) + r.dx_q16;
        k.racer(2).position_y_q16 = (300 << 16) + r.dy_q16;
        for (int s = 0; s < 2; ++s) {
            k.racer(1 + s).bomb = r.bomb[s];
            k.racer(1 + s).status_word = r.status[s];
        }
        // Starts at 9 so that a miss has to write its 0. Two bombs going off together still count
        // as one contact.
        uint8_t out = 9;
        ASSERT_EQ(k.contact(1, 2, r.hit, &out), 0);
        EXPECT_EQ(out, r.out);
        EXPECT_EQ(k.roster->contact_total, r.out);
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(k.racer(1 + s).hop_mode, r.hop[s]);
            EXPECT_EQ(k.racer(1 + s).contact_timer_38, r.timer[s]);
        }
        // The motion column is checked only when the second kart was hit; its zeros in the other
        // rows are fillers.
        if (r.timer[1] == 8) {
            EXPECT_EQ(k.racer(2).motion_component_x, r.motion1[0]);
            EXPECT_EQ(k.racer(2).motion_component_y, r.motion1[1]);
        }
    }
    // Refusals change nothing.
    struct refusal {
        const char* name;
        void (*edit)(kit& k);
        uint8_t p, q;
        uint64_t count;
        int result;
    };
    const refusal refusals[] = {
        {"short table", [](kit&) {}, 1, 2, 1023, 1},
        {"same kart", [](kit&) {}, 1, 1, 1024, 1},
        {"index 4", [](kit&) {}, 1, 4, 1024, 1},
        {"broken standings", [](kit& k) { k.roster->standings[0] = k.roster->standings[1]; }, 1, 2, 1024, 1},
    };
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        kit k;
        k.place(1, 300, 300);
        // Two pixels apart with a live bomb would be a contact, so only the bad argument or the
        // broken standings can stop the call.
        k.place(2, 302, 300);
        k.racer(1).bomb = 1;
        r.edit(k);
        auto before = std::make_unique<orvane_gp_race_roster>(*k.roster);
        uint8_t out = 0;
        EXPECT_EQ(orvane_battle_race_roster_bomb_contact(k.roster.get(), r.p, r.q, 0, k.sine.data(), r.count, &out),
                  r.result);
        EXPECT_TRUE(same(*k.roster, *before));
    }
}

// The battle is over once a single kart still has balloons. That kart goes first, and the others
// keep their earlier order behind it: 0, 1, 2, 3 becomes 2, 0, 1, 3.
TEST(GpBattle, FinishTransitionRanksByBalloons) {
    kit k;
    // Standings 0..3 by index; racer 2 alone keeps balloons, racers 1 and 3 tie at none.
    for (int i = 0; i < 4; ++i) k.racer(i).balloons = 0;
    k.racer(2).balloons = 2;
    k.racer(1).balloons = 1;
    auto before = std::make_unique<orvane_gp_race_roster>(*k.roster);
    EXPECT_EQ(orvane_battle_race_roster_tick_finish_transition(k.roster.get()), 4);  // two holders
    EXPECT_TRUE(same(*k.roster, *before));
    k.racer(1).balloons = 0;
    ASSERT_EQ(orvane_battle_race_roster_tick_finish_transition(k.roster.get()), 0);
    const uint8_t order[4] = {2, 0, 1, 3};
    for (int r = 0; r < 4; ++r) EXPECT_EQ(k.roster->standings[r], order[r]) << r;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(k.racer(i).flags & 0x8B8u, 0x8B8u);
        EXPECT_EQ(k.racer(i).speed_q16, 0);
    }
    EXPECT_EQ(k.racer(4).flags & 0x8B8u, ORVANE_GP_RACER_FINISHED);  // an unused slot stays as it was
    EXPECT_EQ(k.roster->finish_kind, 8);
    EXPECT_EQ(k.roster->finish_state, 4);
    EXPECT_EQ(k.roster->finish_countdown, 180);
    // Ranks count from 0, so 1 is second place. The player is racer 0, first among those without
    // balloons.
    EXPECT_EQ(k.roster->player_final_rank, 1);
    EXPECT_EQ(k.roster->player_lost, 1);
    EXPECT_EQ(k.roster->banner_active, 1);
    EXPECT_EQ(k.roster->banner_y, 63);
    EXPECT_EQ(k.roster->banner_scale, 256);
    // The countdown runs out into state 5, keeping the high nibble.
    k.roster->finish_state = 0x24;
    k.roster->finish_countdown = 1;
    EXPECT_EQ(orvane_battle_race_roster_tick_finish_transition(k.roster.get()), 0);
    EXPECT_EQ(k.roster->finish_countdown, 0);
    EXPECT_EQ(orvane_battle_race_roster_tick_finish_transition(k.roster.get()), 0);
    EXPECT_EQ(k.roster->finish_state, 0x25);
    EXPECT_EQ(orvane_battle_race_roster_tick_finish_transition(k.roster.get()), 4);

    struct refusal {
        const char* name;
        void (*edit)(kit& k);
        int result;
    };
    const refusal refusals[] = {
        {"not Battle", [](kit& k) { k.roster->mode = ORVANE_GP_MODE_VS; }, 4},
        {"not racing", [](kit& k) { k.roster->finish_state = 2; }, 4},
        {"broken standings", [](kit& k) { k.racer(3).rank_slot = 0; }, 1},
    };
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        kit m;
        // Racer 0 is left as the only holder, so the battle is ready to end and each refusal must
        // come from its edit.
        for (int i = 1; i < 4; ++i) m.racer(i).balloons = 0;
        r.edit(m);
        auto kept = std::make_unique<orvane_gp_race_roster>(*m.roster);
        EXPECT_EQ(orvane_battle_race_roster_tick_finish_transition(m.roster.get()), r.result);
        EXPECT_TRUE(same(*m.roster, *kept));
    }
    EXPECT_EQ(orvane_battle_race_roster_tick_finish_transition(nullptr), 1);
}

// The finish transition starts the banner, which then takes 1 + 33 + 120 + 33 = 187 ticks to show
// itself, zoom in, hold and leave.
TEST(GpBattle, FinishBannerZoomsHoldsAndLeaves) {
    kit k;
    for (int i = 1; i < 4; ++i) k.racer(i).balloons = 0;
    ASSERT_EQ(orvane_battle_race_roster_tick_finish_transition(k.roster.get()), 0);
    orvane_gp_race_roster& r = *k.roster;
    allocation_count_begin();
    ASSERT_EQ(orvane_battle_race_roster_tick_finish_banner(&r, k.sine.data(), 1024), 0);
    EXPECT_EQ(r.banner_visible, 1);
    EXPECT_EQ(r.banner_phase, 1);
    ASSERT_EQ(orvane_battle_race_roster_tick_finish_banner(&r, k.sine.data(), 1024), 0);
    EXPECT_EQ(r.banner_scale, 512);
    EXPECT_EQ(r.banner_y, 63);  // sine[0] moves nothing
    // Starts at 1 because the tick just above was already a zoom tick. It left the scale at 512,
    // so the other 32 bring it down to 256, on average 8 a tick.
    int zoom = 1;
    while (r.banner_phase == 1) {
        ASSERT_EQ(orvane_battle_race_roster_tick_finish_banner(&r, k.sine.data(), 1024), 0);
        ++zoom;
    }
    EXPECT_EQ(zoom, 33);
    EXPECT_EQ(r.banner_scale, 256);
    EXPECT_EQ(r.banner_hold, 120);
    int hold = 0;
    while (r.banner_phase == 2) {
        ASSERT_EQ(orvane_battle_race_roster_tick_finish_banner(&r, k.sine.data(), 1024), 0);
        ++hold;
    }
    EXPECT_EQ(hold, 120);
    int out = 0;
    while (r.banner_active) {
        ASSERT_EQ(orvane_battle_race_roster_tick_finish_banner(&r, k.sine.data(), 1024), 0);
        ++out;
    }
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(out, 33);
    EXPECT_EQ(r.banner_scale, 512);
    EXPECT_EQ(r.banner_visible, 0);
    auto before = std::make_unique<orvane_gp_race_roster>(r);
    EXPECT_EQ(orvane_battle_race_roster_tick_finish_banner(&r, k.sine.data(), 1024), 4);
    // The banner is switched on again, since an inactive one answers 4 before its phase matters.
    // The copy gets the same edits, so any other difference would come from the calls.
    r.banner_active = 1;
    r.banner_phase = 4;
    before->banner_active = 1;
    before->banner_phase = 4;
    EXPECT_EQ(orvane_battle_race_roster_tick_finish_banner(&r, k.sine.data(), 1024), 1);
    // Back to a valid phase, so that the short sine table is the only reason left to refuse.
    r.banner_phase = 1;
    before->banner_phase = 1;
    EXPECT_EQ(orvane_battle_race_roster_tick_finish_banner(&r, k.sine.data(), 1023), 1);
    EXPECT_TRUE(same(r, *before));
}
