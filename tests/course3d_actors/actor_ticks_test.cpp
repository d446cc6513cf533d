// A race tick of the sky with its palette, the coins and the crush and strong-hit states
// allocates nothing.
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "course3d_actors/coins.h"
#include "course3d_actors/crush.h"
#include "course3d_actors/sky.h"
#include "support/allocation_counter.h"
#include "support/kart_test_rules.h"
#include "support/sky_payloads.h"

namespace {

// Proves that a warmed-up race tick stays off the heap. Three configurations are opened from one
// fixture course and their states set up first, so whatever setup allocates falls outside the
// count. Then 300 ticks run the sky, the coin turn, the coin advance, the crush and the strong hit
// in that order, with two copies of one racer serving as the before and after of each tick. The
// closing checks confirm that the loop did real work, since a tick that refused early would also
// allocate nothing.
constexpr int32_t M = 0x10000;

TEST(ActorTicks, NoAllocationPerTick) {
    auto course = sky_fixture(4, [](c3d_course& c, std::vector<raw_pack_entry>& entries) {
        entries.push_back(course_test_entry(105, 20, 1, mcr1_payload()));
        c.add_meta_property("tova:coin-rules", 4, 105, 20);
        add_coin_object(c, 1, 5 * M, 0, 0, M / 2, M, 0x100000);
        entries.push_back(course_test_entry(
            81, 12, 1, afr1_payload({{{256, 256, 2}}, {{256, 256, 2}}, {{320, 128, 3}}, {{300, 100, 4}}, {{200, 300, 2}}})));
        c.add_meta_property("tova:actor-affine-rules", 4, 81, 12);
    });
    ASSERT_EQ(course->opened, 1) << course->message;
    auto sky = std::make_unique<orvane_mesh_sky_config>();
    auto state = std::make_unique<orvane_mesh_sky_state>();
    orvane_mesh_course_coins_config coins{};
    orvane_mesh_course_coins_state coin_state{};
    orvane_mesh_course_crush crush{};
    int32_t rows[3];
    char message[256];
    ASSERT_EQ(orvane_mesh_sky_config_open(&course->course, sky.get(), rows, message, sizeof message), 1) << message;
    ASSERT_EQ(orvane_mesh_course_coins_config_open(&course->course, &coins, message, sizeof message), 1) << message;
    ASSERT_EQ(orvane_mesh_course_crush_rules_open(&course->course, &crush, message, sizeof message), 1) << message;
    ASSERT_EQ(orvane_mesh_sky_init(sky.get(), state.get()), 1);
    ASSERT_EQ(orvane_mesh_course_coins_init(&coins, &coin_state), 1);

    const orvane_mesh_kart_rules rules = template_kart_rules();
    orvane_mesh_time_trial racer[2]{};
    const int32_t p[3] = {0, 0, M}, h[3] = {M, 0, 0};
    ASSERT_EQ(orvane_mesh_kart_init(&racer[0].kart, &rules, p, h), 0);
    racer[0].kart.grounded = 1;
    racer[0].phase = orvane_mesh_phase_racing;
    // The coin turn compares a racer before and after the move, so both slots must start as the
    // same kart; only the position of slot 1 is changed by the loop itself.
    racer[1] = racer[0];
    orvane_mesh_course_crush_state crushed{};
    ASSERT_EQ(orvane_mesh_course_crush_admit(&crush, &crushed, &racer[0].kart, message, sizeof message), 1);
    orvane_mesh_course_strong_hit hit{};
    ASSERT_EQ(orvane_mesh_course_strong_hit_admit(&hit, 0x1000, 1), 1);
    const orvane_mesh_sky_racer_input inputs[1] = {{3, 0, 1}};
    orvane_mesh_coin_item_tick items{};
    items.racers_before = items.racers_after = 1;
    items.marker_mask = 1;

    allocation_count_begin();
    // Results are folded into one flag instead of asserted, which keeps test macros out of the
    // counted stretch. The short circuit also stops every later call after the first failure.
    bool ok = true;
    for (int tick = 0; tick < 300; ++tick) {
        // An eighth of a metre per tick from x = 0 brings the racer to the coin at x = 5 m on the
        // fortieth tick, well inside the 300.
        racer[1].kart.position.x = racer[0].kart.position.x + M / 8;
        ok = ok && orvane_mesh_sky_advance_racers(sky.get(), state.get(), state.get(), inputs, 1, 0) == 1;
        orvane_mesh_coin_turn_result result;
        ok = ok && orvane_mesh_course_coin_turn(&coins, &coin_state, 1, &rules, nullptr, &racer[0], &racer[1], 1,
                                                &items, 0, &result, message, sizeof message) == 1;
        ok = ok && orvane_mesh_course_coins_advance(&coins, &coin_state) == 1;
        uint32_t c = 0, spun = 0;
        int32_t animation = 0;
        ok = ok && orvane_mesh_course_crush_tick(&crush, &crushed, 0, &c, &animation, message, sizeof message) == 1;
        ok = ok && orvane_mesh_course_strong_hit_tick(&hit, 1, 0, &spun) == 1;
        // This tick's after becomes the next tick's before, so the path has no gaps between ticks.
        racer[0] = racer[1];
    }
    const uint64_t allocations = allocation_count_end();
    EXPECT_TRUE(ok) << message;
    EXPECT_EQ(allocations, 0u);
    EXPECT_NE(coin_state.coins[0], 2) << "the racer drove through the coin";
    EXPECT_EQ(state->main.sky_phase, 2) << "the sunset ran its first stages";
}

}  // namespace
