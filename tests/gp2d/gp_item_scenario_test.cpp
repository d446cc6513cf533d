// One scripted item scenario, run step by step on two copies of a roster: uses of every item,
// throws, hits, pool evictions and a theft give byte-identical rosters after every step, and no
// step allocates.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "gp_item_kit.h"
#include "gp2d/gp_banana.h"
#include "gp2d/gp_fantel.h"
#include "gp2d/gp_item_pool.h"
#include "gp2d/gp_mushroom.h"
#include "gp2d/gp_roster_identity.h"
#include "gp2d/gp_red_shell.h"
#include "support/allocation_counter.h"

namespace {

// Holds what both roster copies read while the scenario runs: course, sine table, route, flight
// data and rules. Several members keep raw pointers into other members or into the kit, so a world
// must stay at one address for as long as a roster or route built from it is in use.
struct world {
    gp_item_kit k;
    std::vector<orvane_gp_route_point> points;
    std::vector<int16_t> directions = std::vector<int16_t>(128 * 16, 0x1000);
    orvane_gp_red_shell_route route{};
    orvane_gp_red_shell_flight flight{};
    orvane_gp_banana_track banana_track{};
    orvane_fantel_rules fantel{100, 40, 4, 0x400, 0x800, 0x10000, 0x8000};
    orvane_hazard_sound_rules sounds{};
    world() {
        // Eight points on the diagonal, from (8, 8) to (106, 106). The vector must be full before
        // the next lines take points.data(), because a later push_back could move its storage and
        // leave the route and the banana track with dangling pointers.
        for (int i = 0; i < 8; ++i) points.push_back({8 + 14 * i, 8 + 14 * i});
        route = {points.data(), 8, {64, 64}, directions.data(), directions.size()};
        // The mode is read from the roster here, once, so a later change of the roster's mode
        // would not reach the flight data.
        flight = {k.track, k.sine(), k.sine_count(), 1, k.roster->mode, 0};
        banana_track = {&k.course->material, &k.course->raster, &k.course->grid, points.data(), points.data(), 1, 8};
        k.roster->fantel_rules = &fantel;
        k.roster->hazard_sound_rules = &sounds;
        k.course->paint(120, 40, 0x80);
        for (int r = 0; r < 8; ++r) {
            k.racer(r).track_cell = 1;
            // Speeds rise by 16 units in 16.16 form, from 512 for racer 0 to 624 for racer 7, so
            // no two racers start with equal speeds.
            k.racer(r).speed_q16 = 0x2000000 + 0x100000 * r;
        }
    }
};

using step = std::function<int(orvane_gp_race_roster*, world&)>;

// Puts an item in the slot and sets control bit 0x80 for it. The bit stays set until the end of
// the next tick_all, which clears every control word.
void press(orvane_gp_race_roster* r, int racer, uint16_t code) {
    r->racers[racer].item_slot.item = code;
    r->racers[racer].control_word = 0x80;
}

// Ticks every active actor of every kind, newest first.
int tick_all(orvane_gp_race_roster* r, world& w) {
    uint8_t order[ORVANE_GP_POOL_INDICES];
    // The order is copied into a local array before anything is ticked, so the loop keeps its
    // sequence even if a tick changes the pool.
    uint32_t n = orvane_gp_green_actor_order(r, order);
    for (uint32_t i = 0; i < n; ++i) {
        const orvane_gp_green_shell* s = orvane_gp_green_actor(r, order[i]);
        int st = 0;
        switch (s->state) {
            case 1: st = orvane_gp_race_roster_tick_green_shell_attached(r, order[i], w.k.sine(), w.k.sine_count()); break;
            case 2: st = orvane_gp_race_roster_tick_green_shell_held_active(r, order[i], w.k.sine(), w.k.sine_count()); break;
            case 3:
            case 6: st = orvane_gp_race_roster_tick_green_shell_released(r, order[i], &w.k.track); break;
            case 4: st = orvane_gp_race_roster_tick_green_shell_destroying(r, order[i]); break;
            case 7:
            case 8: st = orvane_gp_race_roster_tick_green_shell_orbit(r, order[i], w.k.sine(), w.k.sine_count()); break;
            default: break;
        }
        // Status 4 counts as an ordinary outcome here, the same as 0; any other value stops the
        // tick.
        if (st != 0 && st != 4) return 100 + st;
    }
    n = orvane_gp_red_actor_order(r, order);
    for (uint32_t i = 0; i < n; ++i) {
        const int st = orvane_gp_race_roster_tick_red_shell_actor(r, order[i], &w.flight, &w.route);
        if (st != 0 && st != 4) return 200 + st;
    }
    n = orvane_gp_banana_actor_order(r, order);
    for (uint32_t i = 0; i < n; ++i) {
        // The state is copied before the tick, so a banana whose tick moves it from 1 to 3 waits
        // for the next pass before its destroying tick runs.
        const uint8_t state = orvane_gp_banana_actor(r, order[i])->state;
        int st = 0;
        if (state == 1 || state == 5) st = orvane_gp_race_roster_tick_banana(r, order[i], &w.banana_track, w.k.sine(), w.k.sine_count());
        if (state == 3) st = orvane_gp_race_roster_tick_banana_destroying(r, order[i]);
        if (st != 0 && st != 4) return 300 + st;
    }
    for (uint8_t racer = 0; racer < 8; ++racer) {
        if (orvane_gp_race_roster_tick_mushroom_actors(r, racer) != 0) return 400;
        if (orvane_gp_race_roster_tick_fantel_timers(r, racer, racer == 0) != 0) return 401;
    }
    if (orvane_gp_race_roster_tick_fantel_attacks(r, w.k.sine(), w.k.sine_count()) != 0) return 402;
    // Clearing the controls last lets everything above see a press, and makes one press last for a
    // single tick.
    for (int racer = 0; racer < 8; ++racer) r->racers[racer].control_word = 0;
    return 0;
}

// Builds 62 steps, and the index in a failure trace finds the step: 0 to 4 uses, 5 to 16 ticks, 17
// firing, 18 to 23 ticks, 24 hits, 25 to 38 items for racers 1 to 7, 39 to 41 racer 0's mushroom,
// the fantel and the haunt, 42 to 61 ticks.
std::vector<step> scenario() {
    std::vector<step> s;
    auto ticks = [&s](int n) {
        for (int i = 0; i < n; ++i) s.push_back(tick_all);
    };
    s.push_back([](orvane_gp_race_roster* r, world& w) {
        press(r, 0, 0x1000);
        return orvane_gp_race_roster_use_green_shell(r, 0, w.k.sine(), w.k.sine_count());
    });
    s.push_back([](orvane_gp_race_roster* r, world& w) {
        press(r, 7, 0x1003);
        return orvane_gp_race_roster_use_red_shell(r, 7, w.k.sine(), w.k.sine_count());
    });
    s.push_back([](orvane_gp_race_roster* r, world& w) {
        press(r, 5, 0x1005);
        r->racers[5].held_shell_state = 2;  // drop it
        return orvane_gp_race_roster_use_banana(r, 5, w.k.sine(), w.k.sine_count());
    });
    s.push_back([](orvane_gp_race_roster* r, world& w) {
        press(r, 4, 0x1004);
        return orvane_gp_race_roster_use_red_shell(r, 4, w.k.sine(), w.k.sine_count());
    });
    s.push_back([](orvane_gp_race_roster* r, world& w) {
        press(r, 2, 0x1001);
        return orvane_gp_race_roster_use_green_shell(r, 2, w.k.sine(), w.k.sine_count());
    });
    ticks(12);
    s.push_back([](orvane_gp_race_roster* r, world&) {
        r->racers[7].control_word = 0x80;  // fire one orbiting red shell
        r->racers[2].control_word = 0x80;  // and one orbiting green shell
        return 0;
    });
    ticks(6);
    s.push_back([](orvane_gp_race_roster* r, world& w) {
        // Every shell and banana tries every kart it touches.
        for (uint32_t i = 0; i < ORVANE_GP_POOL_INDICES; ++i) {
            for (uint8_t v = 0; v < 8; ++v) {
                const orvane_gp_green_shell* g = orvane_gp_green_actor(r, i);
                // Activity and state are read again for each kart, because a hit on one kart may
                // already have changed the shell.
                if (g->active && g->state == 3)
                    if (orvane_gp_race_roster_resolve_green_shell_kart_hit(r, i, v, 0, 0, w.k.sine(), w.k.sine_count()) == 1) return 1;
                const orvane_gp_red_shell* s = orvane_gp_red_actor(r, i);
                if (s->active && s->flight_collidable)
                    if (orvane_gp_race_roster_resolve_red_shell_kart_hit(r, i, v, 1, 0, w.k.sine(), w.k.sine_count()) == 1) return 2;
            }
            const orvane_gp_banana* b = orvane_gp_banana_actor(r, i);
            if (b->active && b->state == 2 && orvane_gp_race_roster_resolve_banana_kart_hit(r, i, 0) == 1) return 3;
        }
        return 0;
    });
    // Mushrooms and reserved items fill the pool until the oldest actors are evicted.
    for (int racer = 1; racer < 8; ++racer) {
        // The racer number is captured by value, since the step runs long after this loop has
        // ended. Odd racers use 0x1006 as a reserved item, even ones use 0x1007 as a mushroom.
        s.push_back([racer](orvane_gp_race_roster* r, world&) {
            press(r, racer, racer & 1 ? 0x1006 : 0x1007);
            return racer & 1 ? orvane_gp_race_roster_use_reserved_item(r, static_cast<uint8_t>(racer))
                             : orvane_gp_race_roster_use_mushroom(r, static_cast<uint8_t>(racer));
        });
        s.push_back([racer](orvane_gp_race_roster* r, world&) {
            press(r, racer, 0x1009);
            return orvane_gp_race_roster_use_mushroom(r, static_cast<uint8_t>(racer));
        });
    }
    s.push_back([](orvane_gp_race_roster* r, world&) {
        press(r, 0, 0x1008);
        return orvane_gp_race_roster_use_mushroom(r, 0);
    });
    s.push_back([](orvane_gp_race_roster* r, world&) {
        // Racer 6 gets an item first, so that there is something to steal when racer 3 uses the
        // fantel.
        r->racers[6].item_slot.item = 0x100C;
        press(r, 3, 0x100B);
        return orvane_gp_race_roster_use_fantel(r, 3);
    });
    s.push_back([](orvane_gp_race_roster* r, world&) { return orvane_gp_race_roster_haunt(r, 0); });
    ticks(20);
    return s;
}

}  // namespace

TEST(GpItemScenario, TwoCopiesStayIdentical) {
    world w;
    auto a = w.k.copy();
    auto b = w.k.copy();
    // The steps are built before any counting starts, so the allocations of the vector and its
    // functions stay out of the measured calls.
    const std::vector<step> steps = scenario();
    size_t index = 0;
    for (const step& st : steps) {
        SCOPED_TRACE(testing::Message() << "step " << index);
        allocation_count_begin();
        const int ra = st(a.get(), w);
        const int rb = st(b.get(), w);
        // Counting ends before the other checks, so it covers just the two step calls.
        EXPECT_EQ(allocation_count_end(), 0u);
        // A use may be refused (a racer still holding shells): the same way on both copies.
        ASSERT_TRUE(ra == 0 || ra == ORVANE_GP_ROSTER_ITEM_INELIGIBLE) << ra;
        ASSERT_EQ(ra, rb);
        ASSERT_TRUE(same_roster(*a, *b));
        ASSERT_EQ(orvane_gp_race_roster_identity(a.get()), orvane_gp_race_roster_identity(b.get()));
        ++index;
    }
    // The scenario did what it says: a theft, evictions down to sixteen live actors, hits.
    EXPECT_EQ(a->fantel_thefts, 1u);
    EXPECT_GE(a->racers[3].item_slot.item, 0x1000);
    EXPECT_LE(orvane_gp_item_pool_count(a.get()), 16u);
    // More than sixteen items in sequence against at most sixteen live actors shows that older
    // ones had to leave the pool.
    EXPECT_GT(a->item_counters[ORVANE_GP_COUNTER_ITEM_SEQUENCE], 16u);
    EXPECT_GT(a->item_counters_b[3] + a->item_counters_b[2] + a->item_counters_b[4], 0u);
    EXPECT_GT(a->racers[0].haunt_timer + a->racers[7].haunt_timer, 0u);
    // One changed byte of a CPU racer's speed shows in the identity.
    b->racers[4].speed_q16 ^= 0x100;
    EXPECT_NE(orvane_gp_race_roster_identity(a.get()), orvane_gp_race_roster_identity(b.get()));
}
