// Kart against kart: the collision pass, strong hits, the protected, normal and unboosted
// contacts, the bounce, coin losses and the voice queue.
#include "gp2d/gp_kart_contacts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gp_roster_kit.h"
#include "support/allocation_counter.h"
#include "support/course_actor_payloads.h"

namespace {

// Gives each test a roster of eight karts that touch nothing until a test moves them together.
// Members are initialised in the order they are declared, and block takes the address of lineup's
// data, so lineup must stay ahead of it. The roster points at this kit's roulette rules, so the
// kit must outlive any use of them.
struct kit {
    std::array<uint8_t, ORVANE_GP_LINEUP_TABLE_SIZE> lineup = gp_kit_lineup();
    orvane_gp_setup_block block = gp_kit_block(lineup.data());
    std::unique_ptr<orvane_gp_race_roster> roster = std::make_unique<orvane_gp_race_roster>();
    orvane_gp_roulette_rules roulette{};
    std::vector<int32_t> sine = q15_sine_table();
    orvane_gp_kart_contact_report report{};
    kit() {
        EXPECT_EQ(orvane_gp_race_roster_init_for_rules(roster.get(), &block, 0), 0);
        // Distinct values from 100 to 115, so that a result built on the wrong entry would differ.
        for (int i = 0; i < 16; ++i) roulette.values[i] = static_cast<uint32_t>(100 + i);
        roster->roulette_rules = &roulette;
        // Plain full-size karts without stars, far apart, all on route sector 0.
        for (int k = 0; k < 8; ++k) {
            racer(k).status_word = 0x10;
            // Karts stand 40 pixels apart on the line y = 100. Tests that move a pair to y = 300
            // therefore keep the other karts 200 pixels away from it.
            place(k, 100 + 40 * k, 100);
        }
    }
    orvane_gp_racer& racer(int i) { return roster->racers[i]; }
    // Sets the 16.16 position and the whole pixel position together. They describe the same point,
    // so a test that moves a kart should go through here to keep them in step.
    void place(int k, int x, int y) {
        racer(k).position_x_q16 = x << 16;
        racer(k).position_y_q16 = y << 16;
        racer(k).pixel_x = static_cast<int16_t>(x);
        racer(k).pixel_y = static_cast<int16_t>(y);
    }
    // Runs one collision pass and leaves its findings in report. The default hit of 6 is what
    // later appears as the roster's contact_tick and as the value in the coin loss log.
    int collide(uint16_t sectors = 40, int32_t hit = 6) {
        return orvane_gp_race_roster_collide_karts(roster.get(), sectors, hit, sine.data(), sine.size(), &report);
    }
};

// Compares raw bytes, pointers included, so two rosters can be equal only when they point at the
// same rules.
bool same(const orvane_gp_race_roster& a, const orvane_gp_race_roster& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// Runs one pass over a single overlapping pair per row. In the expected kinds 0 means not marked,
// 1 a bounce and 2 the kart that was struck. In the status words 0x8000 is the star, 0x40 the
// steady bit and 0x10 full size, while the low bits tell the karts apart.
TEST(GpKartContacts, PassTouchesByTimersStarsAndSize) {
    struct row {
        const char* name;
        uint16_t timer[2];
        uint16_t status[2];
        uint16_t star_timer[2];
        uint8_t kind[2];
        // Serves for the roster's total and for both karts' own counts, since one contact adds one
        // to each of them.
        uint32_t total;
        uint8_t voices;
    };
    const row rows[] = {
        {"timers 1 and 0 touch", {1, 0}, {0x11, 0x12}, {0, 0}, {1, 1}, 1, 0},
        {"timer 2 touches nothing", {2, 0}, {0x11, 0x12}, {0, 0}, {0, 0}, 0, 0},
        {"star against running star timer", {0, 0}, {0x8011, 0x12}, {0, 5}, {0, 0}, 0, 0},
        {"star hits plain kart", {0, 0}, {0x8011, 0x12}, {0, 0}, {0, 2}, 1, 1},
        {"two stars bounce", {0, 0}, {0x8051, 0x8052}, {9, 9}, {1, 1}, 1, 0},
        {"full size squashes shrunk", {0, 0}, {0x11, 0x02}, {0, 0}, {0, 2}, 1, 1},
        {"shrunk first is still squashed", {0, 0}, {0x01, 0x12}, {0, 0}, {2, 0}, 1, 1},
        {"spinning kart hit by steady one", {0, 0}, {0x51, 0x12}, {0, 0}, {0, 2}, 1, 0},
        {"steady kart blocked by its star timer", {0, 0}, {0x51, 0x12}, {0, 3}, {0, 0}, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new kit for each row, as counts, timers and voices from one contact would spill into
        // the next.
        kit k;
        // Two pixels apart in x and one in y, close enough to touch whenever timers and stars
        // allow it.
        k.place(1, 300, 300);
        k.place(2, 302, 301);
        for (int s = 0; s < 2; ++s) {
            k.racer(1 + s).contact_timer_38 = r.timer[s];
            k.racer(1 + s).status_word = r.status[s];
            k.racer(1 + s).star_timer = r.star_timer[s];
        }
        ASSERT_EQ(k.collide(), 0);
        EXPECT_EQ(k.report.contact_kinds[1], r.kind[0]);
        EXPECT_EQ(k.report.contact_kinds[2], r.kind[1]);
        EXPECT_EQ(k.roster->contact_total, r.total);
        EXPECT_EQ(k.racer(1).contact_count, r.total);
        EXPECT_EQ(k.racer(2).contact_count, r.total);
        EXPECT_EQ(k.roster->voice_count, r.voices);
        if (r.voices == 1) {
            EXPECT_EQ(k.roster->voice_queue[0].cue, 16);
            // The voice belongs to the struck kart, the one of kind 2, whichever place it has in
            // the pair. Star hits and squashes queue it; the steady kart's hit on a spinning one
            // does not.
            EXPECT_EQ(k.roster->voice_queue[0].racer, r.kind[0] == 2 ? 1 : 2);
        }
        EXPECT_EQ(k.roster->contact_tick, 6);
    }
}

// Two karts on the same spot touch only if the pass pairs them. With 40 sectors, cells 0 and 20
// are too far apart along the route, so the overlap goes unseen.
TEST(GpKartContacts, PassReportsPlayersAndChoosesPairsBySector) {
    kit k;
    k.place(0, 300, 300);
    k.place(3, 303, 300);
    k.racer(0).speed_q16 = 0x30000;
    k.racer(3).speed_q16 = 0x50000;
    k.racer(0).track_cell = 0;
    k.racer(3).track_cell = 20;  // far along the route, yet on the same spot
    ASSERT_EQ(k.collide(40), 0);
    EXPECT_EQ(k.roster->contact_total, 0u);
    EXPECT_EQ(k.report.player_touched[0], 0);
    // Fewer than 5 sectors, or Battle, tests every pair.
    for (int battle = 0; battle < 2; ++battle) {
        kit m;
        m.place(0, 300, 300);
        m.place(3, 303, 300);
        m.racer(0).speed_q16 = 0x30000;
        m.racer(3).speed_q16 = 0x50000;
        m.racer(0).track_cell = 0;
        // In Battle the cells are 0 and 10 of 40, so the mode must be what pairs them. In the
        // other run, cell 3 is the last valid one for a route of 4 sectors.
        m.racer(3).track_cell = battle ? 10 : 3;
        if (battle) m.roster->mode = ORVANE_GP_MODE_BATTLE;
        ASSERT_EQ(m.collide(battle ? 40 : 4), 0);
        EXPECT_EQ(m.roster->contact_total, 1u);
        EXPECT_EQ(m.report.player_touched[0], 1);
        // Racer 3 was in the same contact, but the report marks the player alone.
        EXPECT_EQ(m.report.player_touched[3], 0);
        // The player's entry holds 0x50000, which is racer 3's speed and not the player's own
        // 0x30000.
        EXPECT_EQ(m.report.contact_speeds[0], 0x50000);
        EXPECT_EQ(m.racer(0).coins, 4);  // a bounce costs the player a coin
        EXPECT_EQ(m.racer(0).coin_loss_log[0].cause, 3);
        EXPECT_EQ(m.racer(0).coin_loss_log[0].value, 6);
        EXPECT_EQ(m.racer(3).coins, 5);
    }
}

// Bad arguments must fail before the roster is touched: sector counts of 0 and 128, a sine table
// one entry short, and null pointers. One comparison after the six calls covers them together, as
// none of them may leave a trace.
TEST(GpKartContacts, PassRefusals) {
    kit k;
    auto before = std::make_unique<orvane_gp_race_roster>(*k.roster);
    const std::vector<int32_t> short_sine(1023, 0);
    EXPECT_EQ(k.collide(0), 1);
    EXPECT_EQ(k.collide(128), 1);
    EXPECT_EQ(orvane_gp_race_roster_collide_karts(k.roster.get(), 40, 1, short_sine.data(), short_sine.size(), &k.report), 1);
    EXPECT_EQ(orvane_gp_race_roster_collide_karts(k.roster.get(), 40, 1, nullptr, 1024, &k.report), 1);
    EXPECT_EQ(orvane_gp_race_roster_collide_karts(k.roster.get(), 40, 1, k.sine.data(), 1024, nullptr), 1);
    EXPECT_EQ(orvane_gp_race_roster_collide_karts(nullptr, 40, 1, k.sine.data(), 1024, &k.report), 1);
    EXPECT_TRUE(same(*k.roster, *before));
    // A sector beyond the route fails the pass before any contact.
    k.racer(2).track_cell = 50;
    EXPECT_EQ(k.collide(40), 1);
    // A strong hit with broken standings fails the pass; the karts keep their state.
    kit m;
    m.place(1, 300, 300);
    m.place(2, 302, 300);
    // Status 0 makes racer 2 a shrunk kart, so the full-size racer 1 squashes it and the pass
    // takes the strong hit path, which needs the standings.
    m.racer(2).status_word = 0x00;
    // One racer now appears twice and another not at all, so the standings are no longer a valid
    // order.
    m.roster->standings[0] = m.roster->standings[1];
    auto kept = std::make_unique<orvane_gp_race_roster>(*m.roster);
    EXPECT_EQ(m.collide(), 1);
    // Compares the racers alone and not the entire roster, so it says nothing about the other
    // fields after a failed pass.
    EXPECT_EQ(std::memcmp(m.roster->racers, kept->racers, sizeof kept->racers), 0);
}

// Racer 1 carries the bomb and touches racer 2. The victim gets the timer of 8 and kind 2 of a
// strong hit, while the bomber is not marked as struck and goes to hop mode 9. The pair still
// counts as one contact.
TEST(GpKartContacts, BombContactInBattle) {
    kit b;
    b.roster->mode = ORVANE_GP_MODE_BATTLE;
    b.place(1, 300, 300);
    b.place(2, 302, 300);
    b.racer(1).bomb = 1;
    ASSERT_EQ(b.collide(), 0);
    EXPECT_EQ(b.report.player_touched[1], 0);
    EXPECT_EQ(b.racer(1).hop_mode, 9);
    EXPECT_EQ(b.racer(2).contact_timer_38, 8);
    EXPECT_EQ(b.report.contact_kinds[2], 2);
    EXPECT_EQ(b.report.contact_kinds[1], 0);
    EXPECT_EQ(b.roster->contact_total, 1u);
}

// The first table covers accepted hits, the second refused ones. A CPU racer with no human ahead
// spins at 0x2000; a human, or a CPU racer behind one, spins at 0x1000. The steering value follows
// the hit number: the even 6 goes with 0x200 and the odd 7 with 0x300.
TEST(GpKartContacts, StrongHitSpinRateCoinsAndRefusals) {
    kit k;
    const uint32_t human_ahead[3] = {ORVANE_GP_RACER_CPU_DRIVEN, ORVANE_GP_RACER_HUMAN, ORVANE_GP_RACER_CPU_DRIVEN};
    const uint32_t cpus_ahead[3] = {ORVANE_GP_RACER_CPU_DRIVEN, ORVANE_GP_RACER_CPU_DRIVEN, ORVANE_GP_RACER_CPU_DRIVEN};
    struct row {
        const char* name;
        uint32_t flags;
        const uint32_t* ahead;
        int hit;
        int16_t spin;
        uint16_t steering;
    };
    const row rows[] = {
        {"cpu behind the human", ORVANE_GP_RACER_CPU_DRIVEN, human_ahead, 6, 0x1000, 0x200},
        {"cpu among cpus", ORVANE_GP_RACER_CPU_DRIVEN, cpus_ahead, 7, 0x2000, 0x300},
        {"the human itself", ORVANE_GP_RACER_HUMAN, cpus_ahead, 6, 0x1000, 0x200},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Works on a copy of the racer, so each row starts from the same state and the kit's
        // roster stays as it was.
        orvane_gp_racer v = k.racer(4);  // rank 3
        v.flags = r.flags;
        // Without a hitter there is no direction to push in, so the call accepts a null sine table
        // of length 0.
        ASSERT_EQ(orvane_gp_race_roster_begin_kart_hit(&v, nullptr, r.hit, r.ahead, 3, nullptr, 0), 0);
        EXPECT_EQ(v.strong_spin_rate, r.spin);
        EXPECT_EQ(v.steering_response_flags, r.steering);
        EXPECT_EQ(v.contact_word, 0x8007);
        EXPECT_EQ(v.contact_timer_38, 8);
        EXPECT_EQ(v.recovery_flags_74, 3);
        EXPECT_NE(v.flags & ORVANE_GP_RACER_HIT_APPLIED, 0u);
    }

    struct refusal {
        const char* name;
        // Changes the pair before the call. Result 2 stands for a state that does not allow the
        // hit, result 1 for an unusable argument.
        void (*edit)(orvane_gp_racer& victim, orvane_gp_racer& hitter);
        uint32_t ahead;
        bool short_sine;
        int result;
    };
    const refusal refusals[] = {
        {"flags outside the mask", [](orvane_gp_racer& v, orvane_gp_racer&) { v.flags |= 0x20000; }, 3, false, 2},
        {"timer above 1", [](orvane_gp_racer& v, orvane_gp_racer&) { v.contact_timer_38 = 2; }, 3, false, 2},
        {"hop mode above 1", [](orvane_gp_racer& v, orvane_gp_racer&) { v.hop_mode = 2; }, 3, false, 2},
        {"ahead count not the rank", [](orvane_gp_racer&, orvane_gp_racer&) {}, 2, false, 2},
        {"star timer runs", [](orvane_gp_racer& v, orvane_gp_racer&) { v.star_timer = 1; }, 3, false, 2},
        {"shrunk never squashes full size",
         [](orvane_gp_racer& v, orvane_gp_racer& h) { v.status_word = 0x10; h.status_word = 0x00; }, 3, false, 2},
        {"equal karts do not hit", [](orvane_gp_racer&, orvane_gp_racer&) {}, 3, false, 2},
        {"sine table too short", [](orvane_gp_racer& v, orvane_gp_racer& h) { h.status_word = 0x8010; }, 3, true, 1},
    };
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        orvane_gp_racer v = k.racer(4), h = k.racer(5);
        r.edit(v, h);
        // Taken after the edit, so the comparison below shows what the call changed and not what
        // the row set up.
        const orvane_gp_racer kept = v;
        EXPECT_EQ(orvane_gp_race_roster_begin_kart_hit(&v, &h, 6, cpus_ahead, r.ahead, k.sine.data(),
                                                       r.short_sine ? 1023 : 1024),
                  r.result);
        EXPECT_EQ(std::memcmp(&v, &kept, sizeof v), 0);
    }
    orvane_gp_racer same_kart = k.racer(4);
    // The star would win against any plain kart, so the refusal below comes from hitter and victim
    // being the same object.
    same_kart.status_word = 0x8010;
    EXPECT_EQ(orvane_gp_race_roster_begin_kart_hit(&same_kart, &same_kart, 6, cpus_ahead, 3, k.sine.data(), 1024), 2);
}

// The push goes square to the hitter's heading, towards the side the victim is on. The hitter
// drives right, so a victim 2 pixels above its line goes up and one 2 pixels below goes down; the
// 4 pixels ahead add no x motion. Motion counts 256 units to the pixel, so 512 is 2 pixels per
// tick.
TEST(GpKartContacts, KnockPushesSidewaysFromTheHitter) {
    kit k;
    orvane_gp_racer v = k.racer(4), h = k.racer(5);
    h.status_word = 0x8010;
    h.heading = 0x4000;  // the hitter drives right
    h.position_x_q16 = 100 << 16;
    h.position_y_q16 = 100 << 16;
    v.position_x_q16 = 104 << 16;  // the victim is ahead and a little above
    v.position_y_q16 = 98 << 16;
    const uint32_t ahead[3] = {};
    ASSERT_EQ(orvane_gp_race_roster_begin_kart_hit(&v, &h, 0, ahead, 3, k.sine.data(), 1024), 0);
    // Pushed up the screen (angle 0) at 2 pixels per tick.
    EXPECT_EQ(v.motion_component_x, 0);
    EXPECT_EQ(v.motion_component_y, -512);
    v.position_y_q16 = 102 << 16;  // below the hitter's line: pushed down
    // The first hit left the timer at 8, and a hit is refused while it is above 1, so it is reset
    // before the victim can be struck again.
    v.contact_timer_38 = 0;
    ASSERT_EQ(orvane_gp_race_roster_begin_kart_hit(&v, &h, 0, ahead, 3, k.sine.data(), 1024), 0);
    EXPECT_EQ(v.motion_component_x, 0);
    EXPECT_EQ(v.motion_component_y, 512);
}

// A loss stops at zero, and the log records what was really taken: three coins against a hit of
// four give lost 3 and left 0. Racers that are not local players and those that have finished lose
// nothing, and a loss of nothing writes no entry.
TEST(GpKartContacts, CoinLoss) {
    struct row {
        const char* name;
        uint8_t local;
        uint32_t flags;
        uint16_t coins;
        uint16_t amount;
        uint16_t left;
        uint8_t logged;
    };
    const row rows[] = {
        {"three coins, hit of four", 1, ORVANE_GP_RACER_HUMAN, 3, 4, 0, 1},
        {"no coins logs nothing", 1, ORVANE_GP_RACER_HUMAN, 0, 4, 0, 0},
        {"five coins lose four", 1, ORVANE_GP_RACER_HUMAN, 5, 4, 1, 1},
        {"cpu keeps its coins", 0, ORVANE_GP_RACER_CPU_DRIVEN, 5, 4, 5, 0},
        {"finished player keeps them", 1, ORVANE_GP_RACER_HUMAN | ORVANE_GP_RACER_FINISHED, 5, 4, 5, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        orvane_gp_racer v{};
        v.local_player = r.local;
        v.flags = r.flags;
        v.coins = r.coins;
        lose_racer_coins(&v, 1, r.amount, -77);
        EXPECT_EQ(v.coins, r.left);
        EXPECT_EQ(v.coin_loss_count, r.logged);
        if (r.logged) {
            EXPECT_EQ(v.coin_loss_log[0].cause, 1);
            EXPECT_EQ(v.coin_loss_log[0].lost, r.coins - r.left);
            EXPECT_EQ(v.coin_loss_log[0].left, r.left);
            EXPECT_EQ(v.coin_loss_log[0].value, -77);
        }
    }
    orvane_gp_racer p{};
    p.local_player = 1;
    p.coins = 20;
    // Eight losses fill the log exactly, without overflow.
    for (int i = 0; i < 8; ++i) lose_racer_coins(&p, 3, 1, i);
    EXPECT_EQ(p.coin_loss_count, 8);
    EXPECT_EQ(p.coin_loss_overflow, 0);
    // The ninth loss still takes its coin, so 20 - 9 = 11 remain, but it finds no room in the log.
    // It is counted in the overflow, and the last entry keeps the value 7 from the eighth loss.
    lose_racer_coins(&p, 3, 1, 8);
    EXPECT_EQ(p.coins, 11);
    EXPECT_EQ(p.coin_loss_count, 8);
    EXPECT_EQ(p.coin_loss_overflow, 1);
    EXPECT_EQ(p.coin_loss_log[7].value, 7);
}

// Calls the bounce directly, without a collision pass, so that its numbers can be checked on their
// own.
TEST(GpKartContacts, BounceOfAHeadOnPair) {
    // Racer 1 stands 4 px right of racer 2, both closing at 100 units; their axis is 45 degrees
    // off (push angle 0x2000), where the table reads 23,170 both ways.
    struct row {
        const char* name;
        uint16_t status2;
        int16_t first[2];
        int16_t second[2];
    };
    const row rows[] = {
        {"different karts part by 512", 0x12, {0, -98}, {-263, 362}},
        {"equal karts", 0x11, {131, -230}, {-65, 164}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        kit k;
        k.racer(1).status_word = 0x11;
        k.racer(2).status_word = r.status2;
        k.racer(1).heading = 0xC000;
        k.racer(1).motion_component_x = -100;
        k.racer(2).heading = 0x4000;
        k.racer(2).motion_component_x = 100;
        // The offset of 4 and 0 pixels is passed in. The karts themselves still stand 40 pixels
        // apart where the kit placed them, so the bounce follows the arguments and not the stored
        // positions.
        ASSERT_EQ(apply_kart_contact_response(k.roster.get(), 1, 2, 4, 0, k.sine.data()), 0);
        EXPECT_EQ(k.racer(1).motion_component_x, r.first[0]);
        EXPECT_EQ(k.racer(1).motion_component_y, r.first[1]);
        EXPECT_EQ(k.racer(2).motion_component_x, r.second[0]);
        EXPECT_EQ(k.racer(2).motion_component_y, r.second[1]);
        EXPECT_EQ(k.roster->player_contact, 0);
    }
    // The heavier kart leads: racer 2 with a star timer weighs more and the offsets turn round.
    kit k;
    // With racer 2 as the HUD racer the contact counts as the player's, and the recorded speed is
    // racer 1's 0x40000 and not the player's own 0x20000.
    k.roster->hud_racer = 2;
    k.racer(2).star_timer = 5;
    k.racer(1).speed_q16 = 0x40000;
    k.racer(2).speed_q16 = 0x20000;
    ASSERT_EQ(apply_kart_contact_response(k.roster.get(), 1, 2, 4, 0, k.sine.data()), 0);
    EXPECT_EQ(k.roster->player_contact, 1);
    EXPECT_EQ(k.roster->player_contact_speed, 0x40000);
    // A weight that cannot be read leaves everything.
    kit w;
    w.racer(1).status_word = 0x51;
    // With the 0x40 bit set above, the kart's weight needs the roulette rules. Taking them away
    // makes the bounce fail, and it must do so before either kart has moved.
    w.roster->roulette_rules = nullptr;
    auto before = std::make_unique<orvane_gp_race_roster>(*w.roster);
    EXPECT_EQ(apply_kart_contact_response(w.roster.get(), 1, 2, 4, 0, w.sine.data()), 1);
    EXPECT_TRUE(same(*w.roster, *before));
}

// One table for the normal, protected and unboosted contacts. Result 1 marks bad arguments or
// broken data, 2 a pair whose state does not allow this contact, and 4 a protected contact in
// which neither kart has a star.
TEST(GpKartContacts, ContactOperationsRefuseWithoutChange) {
    const std::vector<int32_t> short_sine(1023, 0);
    struct row {
        const char* name;
        // Makes its edit and then the call. Running it twice must repeat the same edit exactly, so
        // an edit may set values but not count up or toggle.
        int (*call)(kit& k);
        int result;
    };
    const row rows[] = {
        {"normal: star bits differ",
         [](kit& k) { k.racer(1).status_word = 0x8010;
             return orvane_gp_race_roster_begin_normal_kart_contact(k.roster.get(), 1, 2, k.sine.data(), 1024); }, 2},
        {"normal: spin bits differ",
         [](kit& k) { k.racer(1).status_word = 0x50;
             return orvane_gp_race_roster_begin_normal_kart_contact(k.roster.get(), 1, 2, k.sine.data(), 1024); }, 2},
        {"normal: exempt kart",
         [](kit& k) { k.racer(2).contact_exempt = 1;
             return orvane_gp_race_roster_begin_normal_kart_contact(k.roster.get(), 1, 2, k.sine.data(), 1024); }, 2},
        {"normal: airborne kart",
         [](kit& k) { k.racer(2).position_z_q16 = 0x50000;
             return orvane_gp_race_roster_begin_normal_kart_contact(k.roster.get(), 1, 2, k.sine.data(), 1024); }, 2},
        {"normal: same kart",
         [](kit& k) { return orvane_gp_race_roster_begin_normal_kart_contact(k.roster.get(), 1, 1, k.sine.data(), 1024); }, 1},
        {"normal: short table",
         [](kit& k) { return orvane_gp_race_roster_begin_normal_kart_contact(k.roster.get(), 1, 2, k.sine.data(), 1023); }, 1},
        {"normal: failed bounce restores",
         [](kit& k) { k.racer(1).status_word = 0x50; k.racer(2).status_word = 0x50; k.roster->roulette_rules = nullptr;
             k.roster->hud_racer = 1;
             return orvane_gp_race_roster_begin_normal_kart_contact(k.roster.get(), 1, 2, k.sine.data(), 1024); }, 1},
        {"protected: no star",
         [](kit& k) { return orvane_gp_race_roster_resolve_protected_kart_contact(k.roster.get(), 1, 2, 0, k.sine.data(), 1024); }, 4},
        {"protected: index 8",
         [](kit& k) { return orvane_gp_race_roster_resolve_protected_kart_contact(k.roster.get(), 1, 8, 0, k.sine.data(), 1024); }, 1},
        {"protected: victim rank slot 16",
         [](kit& k) { k.racer(1).status_word = 0x8010; k.racer(2).rank_slot = 16;
             return orvane_gp_race_roster_resolve_protected_kart_contact(k.roster.get(), 1, 2, 0, k.sine.data(), 1024); }, 1},
        {"protected: victim star timer refuses",
         [](kit& k) { k.racer(1).status_word = 0x8010; k.racer(2).star_timer = 4; k.roster->hud_racer = 2;
             return orvane_gp_race_roster_resolve_protected_kart_contact(k.roster.get(), 1, 2, 0, k.sine.data(), 1024); }, 2},
        {"unboosted: racer 0",
         [](kit& k) { return orvane_gp_race_roster_begin_unboosted_kart_contact(k.roster.get(), 0, 2, 0, k.sine.data(), 1024); }, 1},
        {"unboosted: busy kart",
         [](kit& k) { k.racer(2).flags |= ORVANE_GP_RACER_HIT_APPLIED;
             return orvane_gp_race_roster_begin_unboosted_kart_contact(k.roster.get(), 1, 2, 0, k.sine.data(), 1024); }, 2},
        {"unboosted: steady kart",
         [](kit& k) { k.racer(1).status_word = 0x50;
             return orvane_gp_race_roster_begin_unboosted_kart_contact(k.roster.get(), 1, 2, 0, k.sine.data(), 1024); }, 2},
        {"unboosted: broken standings",
         [](kit& k) { k.roster->standings[3] = k.roster->standings[4];
             // A duplicate in the standings makes the ranks unusable, which counts as broken data
             // and not as a refused state.
             return orvane_gp_race_roster_begin_unboosted_kart_contact(k.roster.get(), 1, 2, 0, k.sine.data(), 1024); }, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        kit n;
        n.place(1, 300, 300);
        n.place(2, 303, 300);
        // Each call first makes its edit (the same every time), so the second call is compared
        // with a copy taken after the first.
        EXPECT_EQ(r.call(n), r.result);
        // Copied after the first call, so it already contains the edit and anything that call may
        // have left. The comparison therefore covers the second call.
        auto before = std::make_unique<orvane_gp_race_roster>(*n.roster);
        EXPECT_EQ(r.call(n), r.result);
        EXPECT_TRUE(same(*n.roster, *before));
    }
}

// Both karts of an unboosted pair are struck: each gets the timer of 8 and the steering value
// 0x300 that goes with an odd hit number, here 1. The pair still adds only one to the total.
TEST(GpKartContacts, UnboostedPairSpinsApart) {
    kit k;
    k.place(1, 300, 300);
    k.place(2, 300, 303);
    k.racer(2).heading = 0x0000;  // the second kart drives up into the first
    ASSERT_EQ(orvane_gp_race_roster_begin_unboosted_kart_contact(k.roster.get(), 1, 2, 1, k.sine.data(), 1024), 0);
    EXPECT_EQ(k.roster->contact_total, 1u);
    for (int i : {1, 2}) {
        EXPECT_EQ(k.racer(i).contact_timer_38, 8);
        EXPECT_EQ(k.racer(i).steering_response_flags, 0x300);
    }
    // Pushed apart sideways along one line, the first one way and the second the other.
    EXPECT_EQ(k.racer(1).motion_component_x, -k.racer(2).motion_component_x);
    EXPECT_EQ(k.racer(1).motion_component_y, -k.racer(2).motion_component_y);
    // The same 512 units, 2 pixels per tick, as in the knock test. The karts are lined up
    // vertically and the push is sideways, so y stays 0.
    EXPECT_EQ(std::abs(k.racer(1).motion_component_x), 512);
    EXPECT_EQ(k.racer(1).motion_component_y, 0);
}

// Racer index 8 is outside the roster and queues nothing. Of nine valid requests the first eight
// stay and the ninth is dropped without replacing one: the last entry is cue 8 with argument 7,
// not cue 9.
TEST(GpKartContacts, VoiceQueueHoldsEight) {
    kit k;
    orvane_gp_race_roster_schedule_voice(k.roster.get(), 8, 1, 0);
    EXPECT_EQ(k.roster->voice_count, 0);
    for (uint8_t i = 0; i < 9; ++i) orvane_gp_race_roster_schedule_voice(k.roster.get(), 3, static_cast<uint8_t>(i + 1), i);
    EXPECT_EQ(k.roster->voice_count, 8);
    EXPECT_EQ(k.roster->voice_queue[7].cue, 8);
    EXPECT_EQ(k.roster->voice_queue[7].argument, 7);
    EXPECT_EQ(k.roster->voice_queue[7].racer, 3);
}

// Two groups give the passes different work: racers 0 to 2 overlap, with racer 2 shrunk, and racer
// 6 drives a star into racer 5. Both rosters must match byte for byte after every pass, and so
// must the reports.
TEST(GpKartContacts, PassesAreDeterministicAndAllocateNothing) {
    kit a, b;
    for (kit* k : {&a, &b}) {
        k->place(0, 300, 300);
        k->place(1, 302, 301);
        k->place(2, 301, 303);
        k->place(5, 500, 500);
        k->place(6, 502, 500);
        k->racer(2).status_word = 0x00;
        k->racer(6).status_word = 0x8010;
        k->racer(0).motion_component_x = 50;
    }
    *b.roster = *a.roster;  // the same rules pointers on both
    // The counted stretch includes the checks inside the loop, which build no message as long as
    // they pass.
    allocation_count_begin();
    for (int32_t tick = 0; tick < 12; ++tick) {
        EXPECT_EQ(a.collide(40, tick), 0);
        EXPECT_EQ(b.collide(40, tick), 0);
        // Counts the timers down between passes. A struck kart gets 8 and may touch again at 1, so
        // this loop frees it seven passes later, within the twelve that run.
        for (kit* k : {&a, &b})
            for (int i = 0; i < 8; ++i)
                if (k->racer(i).contact_timer_38 > 0) --k->racer(i).contact_timer_38;
        ASSERT_TRUE(same(*a.roster, *b.roster)) << "tick " << tick;
        ASSERT_EQ(std::memcmp(&a.report, &b.report, sizeof a.report), 0);
    }
    EXPECT_EQ(allocation_count_end(), 0u);
    // Without enough contacts the comparison would prove little, so the total must show that karts
    // really met.
    EXPECT_GT(a.roster->contact_total, 2u);
}
