/*
 * Checks the blinking item box one tick at a time, then the clock that times item art. A
 * transition gives the box an old and a new item, and a helper ticks the countdown while noting
 * the timer on entry, the sound and the item shown. Picture and sound follow 16-tick phases, so
 * the tests look at timers that leave 0 or 8 after division by 16. The clock test follows the
 * order of calls: begin, tick, suspend, one more tick, complete.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "race_view/gp_item_hud.h"

namespace {

struct tick_result {
    // The value on entry decides the phase and the tick changes it, so it must be read first.
    uint16_t timer_before;
    uint16_t sound;
    uint16_t shown;
};

std::vector<tick_result> run(orvane_gp_item_hud* hud, int ticks) {
    std::vector<tick_result> out;
    for (int i = 0; i < ticks; ++i) {
        const uint16_t t = hud->timer;
        const uint16_t sound = orvane_gp_item_hud_tick(hud, 0);
        out.push_back({t, sound, hud->shown_item});
    }
    return out;
}

TEST(GpItemHudBlink, NewItemBlinksWithSoundOnSixShownPhases) {
    orvane_gp_item_hud hud{};
    orvane_gp_item_hud_transition(&hud, 0, 0x1005);
    EXPECT_EQ(hud.timer, 160);
    EXPECT_EQ(hud.shown_item, 0x1005);
    std::vector<uint16_t> sound_at;
    // 161 ticks cover the entry values from 160 down to 0, both included.
    for (const tick_result& r : run(&hud, 161)) {
        if (r.sound) {
            EXPECT_EQ(r.sound, 104);
            sound_at.push_back(r.timer_before);
        }
        if (r.timer_before % 16 == 8) {
            EXPECT_EQ(r.shown, 0) << r.timer_before;
        }
    }
    // The sound stops after 80 although the blinking goes on to the end.
    EXPECT_EQ(sound_at, (std::vector<uint16_t>{160, 144, 128, 112, 96, 80}));
    EXPECT_EQ(hud.timer, 0);
    EXPECT_EQ(hud.shown_item, 0x1005);
}

TEST(GpItemHudBlink, HeldTickChangesNothing) {
    orvane_gp_item_hud hud{};
    orvane_gp_item_hud_transition(&hud, 0, 0x1005);
    // Eight ticks bring the timer to 152, where an unheld tick would switch the picture, so the
    // held tick is tried at a point where something is due to change.
    run(&hud, 8);
    const orvane_gp_item_hud before = hud;
    EXPECT_EQ(orvane_gp_item_hud_tick(&hud, 1), 0);
    EXPECT_EQ(std::memcmp(&before, &hud, sizeof hud), 0);
}

TEST(GpItemHudBlink, MushroomsCountDownAndBlinkSilently) {
    orvane_gp_item_hud hud{};
    orvane_gp_item_hud_transition(&hud, 0, 0x1008);
    EXPECT_EQ(orvane_gp_item_hud_consume(&hud), 0x1008);
    EXPECT_EQ(hud.item, 0x100F);
    EXPECT_EQ(orvane_gp_item_hud_consume(&hud), 0x100F);
    EXPECT_EQ(hud.item, 0x1007);
    EXPECT_EQ(hud.previous_item, 0x100F);
    EXPECT_EQ(hud.timer, 160);
    // The box alternates between the item just used and the one left, not with an empty box as for
    // a new item.
    for (const tick_result& r : run(&hud, 161)) {
        EXPECT_EQ(r.sound, 0) << r.timer_before;
        if (r.timer_before % 16 == 8) {
            EXPECT_EQ(r.shown, 0x100F) << r.timer_before;
        }
        if (r.timer_before % 16 == 0) {
            EXPECT_EQ(r.shown, 0x1007) << r.timer_before;
        }
    }
    EXPECT_EQ(orvane_gp_item_hud_consume(&hud), 0x1007);
    const orvane_gp_item_hud empty{};
    EXPECT_EQ(std::memcmp(&empty, &hud, sizeof hud), 0);
}

TEST(GpItemHudBlink, StealAlternatesWithSound131AndEndsEmpty) {
    orvane_gp_item_hud hud{};
    orvane_gp_item_hud_transition(&hud, 0x1000, 2);
    int sounds = 0;
    for (const tick_result& r : run(&hud, 161)) {
        if (r.timer_before % 16 == 8) {
            EXPECT_EQ(r.sound, 131) << r.timer_before;
            EXPECT_EQ(r.shown, 0x1000);
            ++sounds;
        } else {
            EXPECT_EQ(r.sound, 0) << r.timer_before;
        }
    }
    // Entry values 152, 136 and so on down to 8 make ten.
    EXPECT_EQ(sounds, 10);
    EXPECT_EQ(hud.item, 0);
    EXPECT_EQ(hud.shown_item, 0);
}

TEST(GpItemHudBlink, OwnFantelCatchSounds130) {
    orvane_gp_item_hud hud{};
    orvane_gp_item_hud_transition(&hud, 0x100B, 0x1004);
    const std::vector<tick_result> r = run(&hud, 9);
    EXPECT_EQ(r[0].sound, 0);
    EXPECT_EQ(r[0].shown, 0x1004);
    EXPECT_EQ(r[8].timer_before, 152);
    EXPECT_EQ(r[8].sound, 130);
    EXPECT_EQ(r[8].shown, 0x100B);
}

TEST(GpItemArtClock, BeginTickSuspendComplete) {
    const uint16_t ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    orvane_gp_item_art_clock clock{};
    EXPECT_EQ(orvane_gp_item_art_clock_begin_direct(&clock, 0, ones), 0);
    EXPECT_EQ(orvane_gp_item_art_clock_begin_direct(&clock, 201, ones), 0);
    const uint16_t too_long[8] = {1, 1, 1, 8193, 1, 1, 1, 1};
    EXPECT_EQ(orvane_gp_item_art_clock_begin_direct(&clock, 1, too_long), 0);
    EXPECT_EQ(orvane_gp_item_art_clock_begin_direct(&clock, 1, nullptr), 0);
    EXPECT_EQ(clock.ticks, 0u);
    // 200 is the largest first argument accepted, as 201 was refused above. With eight ones the
    // clock starts at 207, which is 200 plus 7.
    ASSERT_EQ(orvane_gp_item_art_clock_begin_direct(&clock, 200, ones), 1);
    EXPECT_EQ(clock.ticks, 207u);
    EXPECT_EQ(orvane_gp_item_art_clock_begin_direct(&clock, 100, ones), 0);
    EXPECT_EQ(clock.ticks, 207u);

    // With 0x40 set the tick succeeds but the count stands still.
    EXPECT_EQ(orvane_gp_item_art_clock_tick(&clock, 0x40), 1);
    EXPECT_EQ(clock.ticks, 207u);
    EXPECT_EQ(orvane_gp_item_art_clock_tick(&clock, 0), 1);
    EXPECT_EQ(clock.ticks, 208u);

    EXPECT_EQ(orvane_gp_item_art_clock_complete(&clock), 0);
    // Suspending takes effect on the following tick, which still returns 1 but moves to state 2
    // without counting. Ticks then fail until complete, which adds one itself: 208 to 209.
    ASSERT_EQ(orvane_gp_item_art_clock_suspend_next(&clock), 1);
    EXPECT_EQ(orvane_gp_item_art_clock_suspend_next(&clock), 0);
    EXPECT_EQ(orvane_gp_item_art_clock_tick(&clock, 0), 1);
    EXPECT_EQ(clock.state, 2);
    EXPECT_EQ(clock.ticks, 208u);
    EXPECT_EQ(orvane_gp_item_art_clock_tick(&clock, 0), 0);
    EXPECT_EQ(orvane_gp_item_art_clock_tick(&clock, 0), 0);
    EXPECT_EQ(clock.ticks, 208u);
    ASSERT_EQ(orvane_gp_item_art_clock_complete(&clock), 1);
    EXPECT_EQ(clock.ticks, 209u);
    EXPECT_EQ(orvane_gp_item_art_clock_tick(&clock, 0), 1);
    EXPECT_EQ(clock.ticks, 210u);
    EXPECT_EQ(orvane_gp_item_art_clock_tick(nullptr, 0), 0);
}

}  // namespace
