// Coin losses of the active player and the dropped coin effects, on fixture.pack's course with a
// small coin effect record of the test's own.
#include <gtest/gtest.h>

#include "gp_session_kit.h"
#include "gp2d/gp_session.h"
#include "race2d/surface_effects.h"
#include "support/fixture_pack.h"

namespace {

// These tests follow coins from the loss to the effect on screen: how many a cause takes from the
// player, and how the dropped coins then move, sound and vanish. A loss lowers the racer's coins
// and fills an effect slot, either directly or through the racer's loss log, which the effect tick
// empties. That tick also advances the busy slots, and sprays and fountains put their coins into
// free slots. The effect record is the test's own, with values that make results easy to trace:
// entry i moves i sideways at speed i + 1, and the three volumes differ.
orvane_coin_effect_asset coin_rules() {
    orvane_coin_effect_asset a{};
    for (int i = 0; i < 9; ++i) {
        a.motion[i] = i;  // sideways step i
        a.speeds[i] = 0x10000u * static_cast<uint32_t>(i + 1);
    }
    a.volumes[0] = 200, a.volumes[1] = 150, a.volumes[2] = 100;
    a.sequence_lengths[0] = 200, a.sequence_lengths[1] = 200, a.sequence_lengths[2] = 30, a.sequence_lengths[3] = 40;
    return a;
}

// Sessions keep a pointer to this record, so it has to live as long as the whole program.
const orvane_coin_effect_asset kRules = coin_rules();

// The coins, the record and the anchor are set after the init, which would otherwise be free to
// overwrite them.
std::unique_ptr<orvane_gp_race_session> ready_session(gp_session_course* c, uint16_t coins) {
    auto s = gp_new_session();
    EXPECT_EQ(orvane_gp_race_session_init(s.get(), c->course->rules.get(), c->slot), 0);
    s->coin_effect = &kRules;
    s->roster.racers[0].coins = coins;
    s->screen_anchor[0] = 120, s->screen_anchor[1] = 100, s->screen_anchor[2] = 300;
    return s;
}

// The comparison adds 0 or 1, so the sum is the number of slots whose state is not zero.
uint32_t busy_slots(const orvane_gp_race_session& s) {
    uint32_t n = 0;
    for (const orvane_coin_effect& c : s.dropped_coins.slots) n += c.state != 0;
    return n;
}

}  // namespace

TEST(GpSessionCoins, WhoLosesHowMany) {
    GP_SESSION_COURSE_OR_SKIP(c);
    struct row {
        const char* name;
        uint8_t cause;
        uint16_t coins;
        uint16_t mode;
        uint32_t flags;    // the driver's state flags
        uint8_t no_coins;  // the Quick Run option
        int status;
        uint16_t coins_after;
        uint8_t lost;
        uint8_t effect_state;  // of slot 0
    };
    // The cause picks both amount and effect: with ten coins cause 1 leaves 10 - 4 = 6 and cause 4
    // leaves 10 - 8 = 2, both as sprays, while cause 3 takes a single falling coin. Cases without
    // a loss still return status 0.
    const row rows[] = {
        {"a spin with one coin", 2, 1, 0x100, 0x8000, 0, 0, 0, 1, ORVANE_COIN_EFFECT_FOUNTAIN},
        {"a strong hit with ten", 1, 10, 0x100, 0x8000, 0, 0, 6, 4, ORVANE_COIN_EFFECT_SPRAY},
        {"a fall with ten", 4, 10, 0x110, 0x8000, 0, 0, 2, 8, ORVANE_COIN_EFFECT_SPRAY},
        {"a bounce in VS", 3, 5, 0x400, 0x8000, 0, 0, 4, 1, ORVANE_COIN_EFFECT_FALLING},
        {"no coins to lose", 2, 0, 0x100, 0x8000, 0, 0, 0, 0, 0},
        {"Battle", 2, 5, 0x800, 0x8000, 0, 0, 5, 0, 0},
        {"a finished player", 2, 5, 0x100, 0x8020, 0, 0, 5, 0, 0},
        {"a Quick Run without coins", 2, 5, 0x110, 0x8000, 1, 0, 5, 0, 0},
        {"cause 0", 0, 5, 0x100, 0x8000, 0, 0, 5, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = ready_session(c, r.coins);
        s->roster.mode = r.mode;
        s->driver.steering.steering_state_flags = r.flags;
        s->quick_run[2] = r.no_coins;
        // The odd starting value shows that a call without a loss writes 0 here instead of leaving
        // the old count.
        s->coins_lost = 99;
        EXPECT_EQ(apply_coin_loss_at(s.get(), r.cause, 5), r.status);
        EXPECT_EQ(s->roster.racers[0].coins, r.coins_after);
        EXPECT_EQ(s->coins_lost, r.lost);
        EXPECT_EQ(s->dropped_coins.slots[0].state, r.effect_state);
        // One loss fills one slot however many coins it costs; a spray or fountain carries the
        // number in its count.
        EXPECT_EQ(busy_slots(*s), r.effect_state ? 1u : 0u);
        if (r.effect_state == ORVANE_COIN_EFFECT_FOUNTAIN || r.effect_state == ORVANE_COIN_EFFECT_SPRAY) {
            EXPECT_EQ(s->dropped_coins.slots[0].count, r.lost);
        }
    }
    // Any other mode word outside Battle refuses, with nothing changed.
    auto s = ready_session(c, 5);
    s->roster.mode = 0x200;
    s->driver.steering.steering_state_flags = 0x8000;
    auto before = gp_new_session();
    // The copy takes the raw bytes, padding included, so the comparison can cover the whole
    // session. Pointers are copied as they are, and both sessions share what they refer to.
    std::memcpy(static_cast<void*>(before.get()), s.get(), sizeof *s);
    EXPECT_EQ(apply_coin_loss_at(s.get(), 2, 5), 2);
    EXPECT_TRUE(gp_same_session(*s, *before));
    // The mode is still the refused 0x200, yet the answer is 1 and not 2, so the cause is checked
    // before the mode.
    EXPECT_EQ(apply_coin_loss_at(s.get(), 6, 5), 1);
    EXPECT_EQ(orvane_gp_race_session_apply_coin_loss(nullptr, 1), 1);
}

TEST(GpSessionCoins, AFallingCoinBouncesWithSoundThreeTimes) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto s = ready_session(c, 0);
    orvane_coin_effect& coin = s->dropped_coins.slots[0];
    coin.state = ORVANE_COIN_EFFECT_FALLING;
    coin.step = 2;
    // Heights are in 16.16 pixels, so this is 128 pixels up.
    coin.height_q16 = 0x800000;
    coin.vertical_speed_q16 = -0x40000;  // falling 4 pixels a tick
    std::vector<uint16_t> levels;
    for (int tick = 0; tick < 150 && coin.state != 0; ++tick) {
        // Clearing the events before each tick keeps a sound from being collected twice.
        s->event_count = 0;
        ASSERT_EQ(orvane_gp_race_session_tick_dropped_coins(s.get()), 1);
        for (uint8_t i = 0; i < s->event_count; ++i) {
            EXPECT_EQ(s->events[i].sound, 102);
            EXPECT_EQ(s->events[i].kind, 7);
            EXPECT_EQ(s->events[i].last, 256);
            levels.push_back(s->events[i].level);
        }
    }
    // The coin bounces more than three times but sounds three times, once for each volume in the
    // record; later bounces are silent.
    EXPECT_GT(coin.bounces, 3);
    EXPECT_EQ(levels, (std::vector<uint16_t>{200, 150, 100}));
}

TEST(GpSessionCoins, ASprayOfThreeAndAFountain) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto s = ready_session(c, 0);
    // The spray sits in slot 5 so that slot 0 is free for its first rising coin, which the checks
    // below look for.
    orvane_coin_effect& spray = s->dropped_coins.slots[5];
    spray.state = ORVANE_COIN_EFFECT_SPRAY;
    spray.count = 3;
    spray.x = 70;
    spray.y = 90;
    std::vector<uint32_t> rises;  // the spray's counter when a rising coin started
    for (uint32_t tick = 0; tick < 8; ++tick) {
        // The counter is saved before the call because the tick advances it.
        const uint8_t counter = spray.counter;
        s->event_count = 0;
        ASSERT_EQ(orvane_gp_race_session_tick_dropped_coins(s.get()), 1);
        if (s->event_count) {
            EXPECT_EQ(s->events[0].sound, 101);
            rises.push_back(counter);
        }
    }
    // Three coins leave two counts apart. The loop runs on to counter 7, so a fourth coin at 6
    // would show up here.
    EXPECT_EQ(rises, (std::vector<uint32_t>{0, 2, 4}));
    EXPECT_EQ(s->dropped_coins.slots[0].state, ORVANE_COIN_EFFECT_RISING);
    EXPECT_EQ(s->dropped_coins.slots[0].x, 70);

    // A fountain of one coin: a falling coin at counter 8 with launch speed 1, gone at 12.
    auto f = ready_session(c, 0);
    // The fountain holds slot 0 itself, so its coin lands in slot 1, the next free one.
    orvane_coin_effect& fountain = f->dropped_coins.slots[0];
    fountain.state = ORVANE_COIN_EFFECT_FOUNTAIN;
    fountain.count = 1;
    fountain.y = 50;
    // Nine ticks cover counters 0 to 8, the last of which launches the coin; the four ticks
    // further down cover 9 to 12.
    for (int tick = 0; tick < 9; ++tick) ASSERT_EQ(orvane_gp_race_session_tick_dropped_coins(f.get()), 1);
    const orvane_coin_effect& coin = f->dropped_coins.slots[1];
    EXPECT_EQ(coin.state, ORVANE_COIN_EFFECT_FALLING);
    EXPECT_EQ(coin.step, 1);
    EXPECT_EQ(coin.shown, 1);
    for (int tick = 0; tick < 4; ++tick) ASSERT_EQ(orvane_gp_race_session_tick_dropped_coins(f.get()), 1);
    EXPECT_EQ(fountain.state, 0);
}

TEST(GpSessionCoins, LoggedLossesBecomeEffects) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto s = ready_session(c, 3);
    orvane_gp_racer& r = s->roster.racers[0];
    r.coin_loss_log[0] = {0, 0, 3, 0};  // nothing lost: no effect
    // The entry starts with the cause and the number lost. The racer holds 3 coins, so the eight
    // in the spray come from the log and not from the coins left. The empty entry before it uses
    // no slot, which is why the spray lands in slot 0.
    r.coin_loss_log[1] = {4, 8, 0, 7};  // a spray of eight
    r.coin_loss_count = 2;
    ASSERT_EQ(orvane_gp_race_session_tick_dropped_coins(s.get()), 1);
    EXPECT_EQ(r.coin_loss_count, 0);
    EXPECT_EQ(s->dropped_coins.slots[0].state, ORVANE_COIN_EFFECT_SPRAY);
    EXPECT_EQ(s->dropped_coins.slots[0].count, 8);

    auto bad = ready_session(c, 3);
    // Cause 6 is refused here as in a direct loss, and the tick reports the failure with 0.
    bad->roster.racers[0].coin_loss_log[0] = {6, 1, 0, 0};
    bad->roster.racers[0].coin_loss_count = 1;
    EXPECT_EQ(orvane_gp_race_session_tick_dropped_coins(bad.get()), 0);
    auto overflow = ready_session(c, 3);
    // The overflow mark fails the tick even though the log itself is empty.
    overflow->roster.racers[0].coin_loss_overflow = 1;
    EXPECT_EQ(orvane_gp_race_session_tick_dropped_coins(overflow.get()), 0);
    auto none = ready_session(c, 3);
    // Without an effect record the tick has nothing to draw and still succeeds.
    none->coin_effect = nullptr;
    EXPECT_EQ(orvane_gp_race_session_tick_dropped_coins(none.get()), 1);
}
