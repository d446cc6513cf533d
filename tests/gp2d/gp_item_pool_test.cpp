// Pool indices, owners, the newest-first order, eviction, retention and boost construction.
#include "gp2d/gp_item_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "support/allocation_counter.h"

namespace {

// Checks the item pool's functions by writing actor fields straight into a zeroed roster, making
// one call and reading the fields back. Green shells, red shells and bananas share one index
// scheme: 0 to 7 are the actors held inside the racers, 8 to 23 the sixteen pool entries of that
// kind. Boost actors sit in an array of their own but count towards the same total. Stamps give
// the age that ordering and eviction go by. Each test builds its own roster, so no actor carries
// over from one to the next.
std::unique_ptr<orvane_gp_race_roster> empty_roster() {
    auto r = std::make_unique<orvane_gp_race_roster>();
    // Clears the padding as well as the fields, since later checks compare raw bytes.
    std::memset(r.get(), 0, sizeof *r);
    return r;
}

// Lights the green actor at a shared index, held or pooled. The index must be below 24, because
// the accessor gives null from there on and the result is used unchecked. The non-zero draw flags
// let the eviction test see them being cleared.
void light_green(orvane_gp_race_roster& r, uint32_t index, uint32_t stamp) {
    orvane_gp_green_shell* g = orvane_gp_green_actor_mutable(&r, index);
    g->active = 1;
    g->stamp = stamp;
    g->draw_flags = 3;
}

}  // namespace

TEST(GpItemPool, IndicesAndOwners) {
    auto r = empty_roster();
    // Only pooled actors store an owner; a held actor's owner is its racer index. Values 5 and 2
    // differ from the zero in the other entries, so reading the wrong entry shows.
    r->green_shells[0].owner = 5;
    r->red_shells[15].owner = 2;
    struct index_case {
        uint32_t index;
        const void* green;
        const void* red;
        const void* banana;
        uint8_t green_owner;
        uint8_t red_owner;
    };
    // The rows sit on the edges of the ranges: first and last held actor, first and last pool
    // entry, and 24, one past the end. There the pointer is null and the owner is 8, one more than
    // the last racer index.
    const index_case cases[] = {
        {0, &r->racers[0].held_green_shell, &r->racers[0].held_red_shell, &r->racers[0].held_banana, 0, 0},
        {7, &r->racers[7].held_green_shell, &r->racers[7].held_red_shell, &r->racers[7].held_banana, 7, 7},
        {8, &r->green_shells[0].shell, &r->red_shells[0].shell, &r->bananas[0].banana, 5, 0},
        {23, &r->green_shells[15].shell, &r->red_shells[15].shell, &r->bananas[15].banana, 0, 2},
        {24, nullptr, nullptr, nullptr, 8, 8},
    };
    for (const index_case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(orvane_gp_green_actor(r.get(), c.index), c.green);
        EXPECT_EQ(orvane_gp_red_actor(r.get(), c.index), c.red);
        EXPECT_EQ(orvane_gp_banana_actor(r.get(), c.index), c.banana);
        EXPECT_EQ(orvane_gp_green_actor_mutable(r.get(), c.index), c.green);
        EXPECT_EQ(orvane_gp_green_actor_owner(r.get(), c.index), c.green_owner);
        EXPECT_EQ(orvane_gp_red_actor_owner(r.get(), c.index), c.red_owner);
        // No banana owner was set, so pooled bananas report the zero left by the clearing.
        EXPECT_EQ(orvane_gp_banana_actor_owner(r.get(), c.index), c.index < 24 ? (c.index < 8 ? c.index : 0) : 8);
    }
    // A null roster answers like an index out of range: null pointer, owner 8, count 0.
    EXPECT_EQ(orvane_gp_green_actor(nullptr, 0), nullptr);
    EXPECT_EQ(orvane_gp_banana_actor_mutable(nullptr, 3), nullptr);
    EXPECT_EQ(orvane_gp_red_actor_owner(nullptr, 3), 8);
    EXPECT_EQ(orvane_gp_item_pool_count(nullptr), 0u);
}

TEST(GpItemPool, OrderIsNewestFirst) {
    auto r = empty_roster();
    uint8_t out[24];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(orvane_gp_green_actor_order(r.get(), out), 0u);
    EXPECT_EQ(out[0], 0xEE);  // nothing written
    // Lit out of both index and stamp order, so neither order alone gives the result: stamps 9, 7,
    // 5 must come out as indices 3, 12, 10.
    light_green(*r, 10, 5);
    light_green(*r, 3, 9);
    light_green(*r, 12, 7);
    // Brackets the ordering call, which must not touch the heap.
    allocation_count_begin();
    EXPECT_EQ(orvane_gp_green_actor_order(r.get(), out), 3u);
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 12);
    EXPECT_EQ(out[2], 10);
    // Equal stamps keep index order.
    light_green(*r, 20, 7);
    ASSERT_EQ(orvane_gp_green_actor_order(r.get(), out), 4u);
    const uint8_t expect[4] = {3, 12, 20, 10};
    EXPECT_EQ(std::memcmp(out, expect, 4), 0);
    // Stamps compare by their 32-bit difference, so a counter that wrapped stays newest.
    auto w = empty_roster();
    // 3 minus 0xFFFFFFF0 wraps to 19, a small positive difference, so index 2 is the newer one
    // although its raw stamp is smaller.
    light_green(*w, 1, 0xFFFFFFF0u);
    light_green(*w, 2, 3);
    ASSERT_EQ(orvane_gp_green_actor_order(w.get(), out), 2u);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 1);
    // The other kinds stay empty; red and banana orders agree with their flags.
    EXPECT_EQ(orvane_gp_red_actor_order(r.get(), out), 0u);
    // Pool entry 4 has shared index 8 + 4 = 12, the value expected in the output.
    r->bananas[4].banana.active = 1;
    r->bananas[4].banana.stamp = 1;
    EXPECT_EQ(orvane_gp_banana_actor_order(r.get(), out), 1u);
    EXPECT_EQ(out[0], 12);
    // Four green shells and one banana; the total runs across the kinds.
    EXPECT_EQ(orvane_gp_item_pool_count(r.get()), 5u);
}

// Each case adds two old actors to fifteen newer ones, makes one reserve call and checks what was
// freed. An evicted orbiting shell must also be taken off its owner's books, while a banana or
// boost must leave the racer alone.
TEST(GpItemPool, ReserveEvictsTheOldestAndFreesAnOrbitingShell) {
    struct reserve_case {
        const char* name;
        int oldest_kind;  // 0 green, 1 red, 2 banana, 3 boost
        bool orbiting;
    };
    const reserve_case cases[] = {
        {"orbiting green of racer 2", 0, true},
        {"orbiting red in the pool", 1, true},
        {"banana", 2, false},
        {"boost actor", 3, false},
    };
    for (const reserve_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = empty_roster();
        // Two flags are set so the checks can tell clearing the throw lock from wiping the whole
        // word.
        r->racers[2].flags = ORVANE_GP_RACER_THROW_LOCK | ORVANE_GP_RACER_CPU_DRIVEN;
        r->racers[2].held_shell_count = 3;
        // Fifteen newer actors spread over the kinds, stamps 100 and up.
        for (uint32_t i = 0; i < 5; ++i) light_green(*r, 9 + i, 100 + i);
        for (uint32_t i = 0; i < 5; ++i) {
            r->red_shells[i].shell.active = 1;
            r->red_shells[i].shell.stamp = 110 + i;
        }
        for (uint32_t i = 0; i < 5; ++i) {
            r->bananas[i].banana.active = 1;
            r->bananas[i].banana.stamp = 120 + i;
        }
        // The sixteenth is the oldest, stamp 50; a second stamp-50 actor comes later in the visit.
        switch (c.oldest_kind) {
            case 0:
                // Index 2 is racer 2's own held shell, so the owner follows from the index; the
                // red case below has to store owner 2 in its pool entry.
                light_green(*r, 2, 50);
                r->racers[2].held_green_shell.orbiting = 1;
                break;
            case 1:
                r->red_shells[9].shell.active = 1;
                r->red_shells[9].shell.stamp = 50;
                r->red_shells[9].shell.orbiting = 1;
                r->red_shells[9].shell.draw_flags = 3;
                r->red_shells[9].owner = 2;
                break;
            case 2:
                r->bananas[9].banana.active = 1;
                r->bananas[9].banana.stamp = 50;
                break;
            default:
                r->boost_actors[0] = {50, 0, 2, 1, 0, 1};
                break;
        }
        if (c.oldest_kind < 3) r->boost_actors[5] = {50, 0, 2, 1, 0, 1};  // the later equal
        else r->bananas[9].banana = orvane_gp_banana{}, r->bananas[9].banana.active = 1, r->bananas[9].banana.stamp = 51;
        ASSERT_EQ(orvane_gp_item_pool_count(r.get()), 17u);
        allocation_count_begin();
        orvane_gp_item_pool_reserve(r.get());
        EXPECT_EQ(allocation_count_end(), 0u);
        // Seventeen must come down to fifteen, so a single call has to drop two actors. The two
        // oldest are the pair stamped 50 in the first three cases, and the boost at 50 with the
        // banana at 51 in the last.
        EXPECT_EQ(orvane_gp_item_pool_count(r.get()), 15u);
        switch (c.oldest_kind) {
            case 0:
                EXPECT_EQ(r->racers[2].held_green_shell.active, 0);
                EXPECT_EQ(r->racers[2].held_green_shell.draw_flags, 0);
                break;
            case 1:
                EXPECT_EQ(r->red_shells[9].shell.active, 0);
                EXPECT_EQ(r->red_shells[9].shell.draw_flags, 0);
                break;
            case 2: EXPECT_EQ(r->bananas[9].banana.active, 0); break;
            default:
                EXPECT_EQ(r->boost_actors[0].active, 0);
                EXPECT_EQ(r->boost_actors[0].state, 0);
                break;
        }
        // An orbiting shell takes the count from 3 to 2 and lifts the throw lock; otherwise both
        // stay as they were.
        EXPECT_EQ(r->racers[2].held_shell_count, c.orbiting ? 2 : 3);
        EXPECT_EQ((r->racers[2].flags & ORVANE_GP_RACER_THROW_LOCK) != 0, !c.orbiting);
        EXPECT_EQ(r->racers[2].flags & ORVANE_GP_RACER_CPU_DRIVEN, ORVANE_GP_RACER_CPU_DRIVEN);
    }
}

TEST(GpItemPool, RetainAndConstruct) {
    auto r = empty_roster();
    r->racers[4].held_banana.active = 1;
    r->racers[4].held_banana.stamp = 33;
    r->racers[4].held_banana.state = 1;
    // Occupies entry 0, so the retained banana has to land in entry 1, the first free one.
    r->bananas[0].banana.active = 1;
    orvane_gp_item_pool_retain_banana(r.get(), 4);
    EXPECT_EQ(std::memcmp(&r->bananas[1].banana, &r->racers[4].held_banana, sizeof(orvane_gp_banana)), 0);
    EXPECT_EQ(r->bananas[1].owner, 4);
    EXPECT_EQ(r->racers[4].held_banana.active, 1);  // the held actor stays as it was

    // Nothing to retain: an inactive held actor, a full pool, a racer index of 8.
    auto before = empty_roster();
    *before = *r;
    orvane_gp_item_pool_retain_green(r.get(), 4);
    for (auto& e : r->red_shells) e.shell.active = 1;
    // The held red shell is active, so only the full pool can stop it from being retained.
    r->racers[1].held_red_shell.active = 1;
    *before = *r;
    orvane_gp_item_pool_retain_red(r.get(), 1);
    orvane_gp_item_pool_retain_red(r.get(), 8);
    // The last snapshot was taken after the red pool was filled, so neither red call may change a
    // byte.
    EXPECT_EQ(std::memcmp(r.get(), before.get(), sizeof *r), 0);

    auto m = empty_roster();
    m->item_counters[0] = 41;
    // The counter goes up from 41 and is returned even though zero ticks light no actor.
    EXPECT_EQ(orvane_gp_item_pool_construct_mushroom(m.get(), 3, 0, 0), 42u);  // ticks 0: counter only
    EXPECT_EQ(orvane_gp_item_pool_count(m.get()), 0u);
    // With entry 0 taken, the next boost must go into entry 1.
    m->boost_actors[0].active = 1;
    m->boost_actors[0].stamp = 1;
    EXPECT_EQ(orvane_gp_item_pool_construct_mushroom(m.get(), 3, 90, 1), 43u);
    const orvane_gp_boost_actor& b = m->boost_actors[1];
    // The new actor's stamp is the counter value just returned, 43, which makes it newer than the
    // one stamped 1.
    EXPECT_EQ(b.stamp, 43u);
    EXPECT_EQ(b.ticks_left, 90);
    EXPECT_EQ(b.state, 2);
    EXPECT_EQ(b.owner, 3);
    EXPECT_EQ(b.golden, 1);
    EXPECT_EQ(b.active, 1);
    EXPECT_EQ(m->item_counters[0], 43u);
    // A null roster has no counter to advance, so the result is 0.
    EXPECT_EQ(orvane_gp_item_pool_construct_mushroom(nullptr, 3, 90, 1), 0u);
}
