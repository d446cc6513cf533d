// Battle on menus.pack's arena, driven by the Battle aid: a single-player Battle and a
// two-player split-screen Battle run to their end.
#include <gtest/gtest.h>

#include <memory>

#include "gp_course_kit.h"
#include "pack/content_registry.h"
#include "pack/course_open.h"
#include "gp2d/battle_navigation.h"
#include "gp2d/gp_session_aids.h"
#include "gp2d/gp_clock.h"
#include "gp_session_kit.h"
#include "gp2d/gp_session.h"
#include "support/fixture_pack.h"
#include "support/menus_pack.h"

namespace {

// These tests play Battle sessions in the arena with buttons computed by the Battle aid, and check
// that the battles end and when the aid fires. The pack is opened once and shared, with one set of
// race rules per character; each test then builds its own session from those rules. Every loop
// asks the aid for buttons from the current state, passes them to the session tick and repeats
// until the battle is over or the tick limit is reached. Clock, launch generator and HUD are
// handed over after the init and before the first tick.
constexpr uint32_t kArena = 5;
// This bounds the loops, so a battle that never ends fails its test instead of hanging.
constexpr uint32_t kTickLimit = 60000;


// The status starts at -1, so a driver whose race was never opened counts as failed, just like one
// whose open returned an error.
struct arena_driver {
    std::unique_ptr<orvane_recovered_race> race = std::make_unique<orvane_recovered_race>();
    orvane_race_rules rules{};
    uint8_t slot = 0;
    int status = -1;
};

struct arena {
    std::unique_ptr<fixture_pack_file> pack;
    arena_driver drivers[2];  // characters 1 and 2
};

// The static initialiser runs once, and its result, good or bad, is kept for the whole process
// without being freed. An early return leaves both statuses at -1, so callers get null unless both
// drivers opened.
arena* arena_shared() {
    static arena* shared = [] {
        auto* a = new arena;
        if (!menus_pack_path()) return a;
        a->pack = fixture_pack_load(menus_pack_path());
        if (!a->pack || a->pack->status != 0) return a;
        for (uint32_t k = 0; k < 2; ++k) {
            arena_driver& d = a->drivers[k];
            orvane_content_selection selection{};
            if (orvane_content_registry_select(&a->pack->view, kArena, k + 1, &selection) != ORVANE_CONTENT_OK)
                continue;
            d.status = orvane_course_open_race(&a->pack->view, &selection, d.race.get(), &d.rules, 0);
            // The slot is read even after a failed open; that does no harm, because the function
            // then returns null and no test sees it.
            d.slot = static_cast<uint8_t>(d.rules.setup.record_key.words[6]);
        }
        return a;
    }();
    return shared->drivers[0].status == 0 && shared->drivers[1].status == 0 ? shared : nullptr;
}

}  // namespace

TEST(GpSessionBattle, AidDrivenBattleEnds) {
    arena* a = arena_shared();
    ASSERT_NE(a, nullptr) << "menus.pack's arena did not open (run through ctest)";
    auto s = std::make_unique<orvane_gp_race_session>();
    ASSERT_EQ(orvane_gp_race_session_init(s.get(), &a->drivers[0].rules, a->drivers[0].slot), 0);
    ASSERT_EQ(orvane_gp_race_session_handoff_clock_boundary(s.get(), 1), 0);
    ASSERT_EQ(orvane_gp_race_session_handoff_launch_rng(s.get(), 103), 0);
    ASSERT_EQ(orvane_gp_race_session_configure_hud(s.get(), nullptr, &kClockHud.view), 0);
    auto scratch = std::make_unique<orvane_battle_navigation_scratch>();
    uint32_t phase = 0;
    uint32_t tick = 0;
    for (; tick < kTickLimit; ++tick) {
        const uint16_t buttons = orvane_battle_local_aid(s.get(), scratch.get(), tick);
        ASSERT_EQ(orvane_gp_race_session_tick(s.get(), buttons, &phase), 0) << "tick " << tick;
        // The low four bits of the finish state are compared, so 0x25 would end the loop just as
        // 0x05 does. Breaking out skips the increment, which keeps the tick below the limit on
        // success.
        if (phase == 3 && (s->roster.finish_state & 0x0F) == 5) break;
    }
    EXPECT_LT(tick, kTickLimit);
    EXPECT_EQ(phase, 3u);
    EXPECT_EQ(s->roster.finish_state & 0x0F, 5);
    uint16_t times[6] = {};
    EXPECT_EQ(orvane_gp_source_clock_times(&s->race_clock, times), 0) << "a Battle has no lap times";
}

TEST(GpSessionBattle, TwoPlayerBattleEnds) {
    arena* a = arena_shared();
    ASSERT_NE(a, nullptr) << "menus.pack's arena did not open (run through ctest)";
    const orvane_race_rules* rules[2] = {&a->drivers[0].rules, &a->drivers[1].rules};
    const uint8_t slots[2] = {a->drivers[0].slot, a->drivers[1].slot};
    auto s = std::make_unique<orvane_gp_race_session>();
    // Battle ignores the laps, no-item-boxes and three-mushrooms flags.
    ASSERT_EQ(orvane_gp_race_session_init_locals(s.get(), rules, slots, 2, 0, 0x01000101), 0);
    EXPECT_EQ(s->roster.mode, ORVANE_GP_MODE_BATTLE);
    EXPECT_EQ(s->roster.racers[0].coins, 0);
    EXPECT_EQ(s->roster.racers[0].item_slot.item, 0);
    ASSERT_EQ(orvane_gp_race_session_handoff_clock_boundary(s.get(), 0), 0);
    ASSERT_EQ(orvane_gp_race_session_handoff_launch_rng(s.get(), 103), 0);
    ASSERT_EQ(orvane_gp_race_session_configure_hud(s.get(), nullptr, &kClockHud.view), 0);
    auto scratch = std::make_unique<orvane_battle_navigation_scratch>();
    uint32_t phase = 0;
    uint32_t tick = 0;
    // The finish is tested before each tick, so no tick runs once the locals are done.
    for (; tick < kTickLimit && !orvane_gp_race_session_locals_finished(s.get()); ++tick) {
        uint16_t buttons[2] = {};
        for (uint8_t p = 0; p < 2; ++p) {
            // The aid has no player argument and works for the selected local, so each player is
            // selected before its buttons are computed. Both words are gathered before the shared
            // tick, so neither player reacts to the other's move early.
            ASSERT_EQ(orvane_gp_race_session_select_local(s.get(), p), 0);
            buttons[p] = orvane_battle_local_aid(s.get(), scratch.get(), tick);
        }
        // The selection goes back to player 0 before the tick, and the check after it makes sure
        // the tick leaves it there.
        ASSERT_EQ(orvane_gp_race_session_select_local(s.get(), 0), 0);
        ASSERT_EQ(orvane_gp_race_session_tick_locals(s.get(), buttons, &phase), 0) << "tick " << tick;
        ASSERT_EQ(s->active_local, 0);
    }
    EXPECT_EQ(orvane_gp_race_session_locals_finished(s.get()), 1) << "after " << tick << " ticks";
}

TEST(GpSessionBattle, AidFiresOnlyEvery512TicksWithoutARival) {
    arena* a = arena_shared();
    ASSERT_NE(a, nullptr) << "menus.pack's arena did not open (run through ctest)";
    auto s = std::make_unique<orvane_gp_race_session>();
    ASSERT_EQ(orvane_gp_race_session_init(s.get(), &a->drivers[0].rules, a->drivers[0].slot), 0);
    auto scratch = std::make_unique<orvane_battle_navigation_scratch>();
    EXPECT_EQ(orvane_battle_local_aid(s.get(), scratch.get(), 0), 0) << "quiet before racing";
    EXPECT_EQ(orvane_battle_local_aid(s.get(), nullptr, 0), 0);
    // The phase is set by hand because no session tick runs here; the aid gets the tick number as
    // an argument, so the checks can jump from 0 to 512.
    s->runtime.session.phase = ORVANE_RACE_PHASE_RACING;
    orvane_gp_racer& me = s->roster.racers[0];
    me.item_slot.item = 0x1000;
    // Racers without balloons are no rivals, which leaves the periodic shot as the reason to fire.
    for (uint32_t k = 1; k < 4; ++k) s->roster.racers[k].balloons = 0;
    for (uint32_t tick : {0u, 512u, 1024u})
        EXPECT_TRUE(orvane_battle_local_aid(s.get(), scratch.get(), tick) & 0x80) << tick;
    // None of these is a multiple of 512; 513, for instance, leaves a remainder of 1.
    for (uint32_t tick : {2u, 256u, 510u, 513u})
        EXPECT_FALSE(orvane_battle_local_aid(s.get(), scratch.get(), tick) & 0x80) << tick;
    me.balloons = 0;
    // Tick 0 fired above, so the zero here comes from the player's own missing balloons.
    EXPECT_EQ(orvane_battle_local_aid(s.get(), scratch.get(), 0), 0) << "no balloons, no driving";
}
