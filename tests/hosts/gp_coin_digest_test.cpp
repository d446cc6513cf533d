// The coin effect digest of the GP host's aids: per slot the record's fourteen values.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "base/fnv.h"
#include "hosts/gp_host.h"

TEST(CoinEffectDigest, FourteenValuesPerSlot) {
    orvane_coin_effect slots[ORVANE_COIN_EFFECT_SLOTS];
    std::memset(slots, 0, sizeof slots);
    // 32 zeroed slots: 448 zero words.
    EXPECT_EQ(orvane_coin_effect_digest(slots), 0x26B62556F7B52F25ull);
    EXPECT_EQ(orvane_coin_effect_digest(nullptr), TOVA_FNV1A64_OFFSET);
    // Each of the fourteen values of the last slot counts, the signed ones zero-extended from
    // their own width.
    auto with = [&](auto&& set) {
        orvane_coin_effect copy[ORVANE_COIN_EFFECT_SLOTS];
        std::memcpy(copy, slots, sizeof copy);
        set(copy[ORVANE_COIN_EFFECT_SLOTS - 1]);
        return orvane_coin_effect_digest(copy);
    };
    const uint64_t digests[] = {
        with([](orvane_coin_effect& c) { c.height_q16 = 1; }),
        with([](orvane_coin_effect& c) { c.vertical_speed_q16 = 1; }),
        with([](orvane_coin_effect& c) { c.x = 1; }),
        with([](orvane_coin_effect& c) { c.y = 1; }),
        with([](orvane_coin_effect& c) { c.depth = 1; }),
        with([](orvane_coin_effect& c) { c.scale = 1; }),
        with([](orvane_coin_effect& c) { c.age = 1; }),
        with([](orvane_coin_effect& c) { c.state = 1; }),
        with([](orvane_coin_effect& c) { c.step = 1; }),
        with([](orvane_coin_effect& c) { c.cause = 1; }),
        with([](orvane_coin_effect& c) { c.counter = 1; }),
        with([](orvane_coin_effect& c) { c.count = 1; }),
        with([](orvane_coin_effect& c) { c.bounces = 1; }),
        with([](orvane_coin_effect& c) { c.shown = 1; }),
    };
    const std::set<uint64_t> distinct(std::begin(digests), std::end(digests));
    EXPECT_EQ(distinct.size(), 14u);
    EXPECT_EQ(distinct.count(0x26B62556F7B52F25ull), 0u);
    // Slot 0 with a height of -1 and a y of -1: 0xFFFFFFFF, 0, 0, 0x0000FFFF, then zeros.
    slots[0].height_q16 = -1;
    slots[0].y = -1;
    EXPECT_EQ(orvane_coin_effect_digest(slots), 0xBD7AE53D47447927ull);
    // Slot 0 holding 1 to 14 in the record's order (height, vertical speed, x, y, depth, scale,
    // age, state, step, cause, counter, count, bounces, shown): any two values swapped differ.
    orvane_coin_effect& c = slots[0];
    c = orvane_coin_effect{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    EXPECT_EQ(orvane_coin_effect_digest(slots), 0x670ED3438F357DCAull);
}
