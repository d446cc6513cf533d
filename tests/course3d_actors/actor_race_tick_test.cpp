// The whole 3D race tick around the course actors on the fixture ring with one actor of every
// family, coins, the sunset sky and four karts driving through them: sky, actor tick, rider
// preparation, capture admission, kart ticks or capture moves, contacts and the coin turn over
// one event record. Two runs hash alike every tick, and a step that fails leaves everything it
// was given byte for byte as it was.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "course3d_actors/actor_tick.h"
#include "course3d_actors/capture.h"
#include "course3d_actors/checksum.h"
#include "course3d_actors/contacts.h"
#include "course3d_physics/kart_tick.h"
#include "support/actor_race.h"
#include "support/sky_payloads.h"

namespace {

constexpr int32_t M = 0x10000;
constexpr uint32_t RACERS = 4;
constexpr uint32_t MODE = 2;

std::unique_ptr<actor_race> fixture_race() {
    auto race = actor_race_open(
        {}, RACERS, 2,
        [](c3d_course& c, std::vector<raw_pack_entry>& entries) {
            // Every family in a row across the plate, at the smallest
            // source scale so that walkers stay on the plate.
            add_actor_rules(c, entries, 1311);
            c.add_meta_property("tova:actor-ground-follow", 0, 1);
            const std::vector<std::string>& names = actor_controllers();
            for (uint32_t f = 0; f < names.size(); ++f) {
                actor_spec s = actor_at(names[f], (17 * (f + 1)) % 256, 0);
                s.x = int32_t(0x200000 * (f + 1));
                s.y = 0x400000;
                s.checkpoint = f;
                s.anchor[0] = -11 * M + int32_t(f) * 92000;
                s.anchor[1] = -10 * M;
                s.anchor[2] = 0x100;
                add_actor(c, s);
            }
            entries.push_back(course_test_entry(105, 20, 1, mcr1_payload()));
            c.add_meta_property("tova:coin-rules", 4, 105, 20);
            add_coin_object(c, 1, -6 * M, -10 * M, M / 2, M, M, M);
            add_coin_object(c, 2, 4 * M, -10 * M, M / 2, M, M, M);
        },
        4);
    if (!race) return race;
    // Down the row of actors at y = -10 m, heading +x.
    for (uint32_t r = 0; r < RACERS; ++r) {
        const int32_t at[3] = {-16 * M - int32_t(r) * M, -10 * M + int32_t(r % 2) * M / 4, 0};
        actor_race_place(*race, r, at, 2 * M);
    }
    return race;
}

// Straight down the row first, then weaving over the plate.
uint32_t input_of(uint32_t r, uint32_t t) {
    const int32_t steer = t < 300 ? 0 : int32_t((t / 40 + r) % 3) - 1;
    return (1u << 16) | (uint32_t(steer * 0x3000) & 0xFFFF);
}

// Which step of the tick is made to fail, by an argument that step refuses.
enum step : int {
    NONE = -1,
    SKY,
    ADVANCE,
    PREPARE,
    ADMIT,
    MOVE,
    RESOLVE,
    COINS,
    STEPS,
};

struct snapshot {
    std::unique_ptr<orvane_mesh_course_actors> world;
    std::unique_ptr<orvane_mesh_items> items;
    orvane_mesh_time_trial racers[RACERS];
    orvane_mesh_course_actor_events events;
    explicit snapshot(const actor_race& r, const orvane_mesh_course_actor_events& e)
        : world(std::make_unique<orvane_mesh_course_actors>(*r.world)),
          items(std::make_unique<orvane_mesh_items>(*r.items)),
          events(e) {
        std::memcpy(racers, r.racers, sizeof racers);
    }
    bool same(const actor_race& r, const orvane_mesh_course_actor_events& e) const {
        return std::memcmp(world.get(), r.world.get(), sizeof *world) == 0 &&
               std::memcmp(items.get(), r.items.get(), sizeof *items) == 0 &&
               std::memcmp(racers, r.racers, sizeof racers) == 0 && std::memcmp(&events, &e, sizeof e) == 0;
    }
};

// One race tick; false on a failed step. With `fail` set, that step is called with an argument
// it refuses, and the step must leave everything as it was.
bool race_tick(actor_race& r, uint32_t t, step fail, bool& unchanged) {
    orvane_mesh_course_actor_events& e = r.events;
    char* msg = r.message;
    const size_t size = sizeof r.message;
    unchanged = true;
    auto guarded = [&](step s, auto call) {
        if (s != fail) return call(false);
        const snapshot before(r, e);
        const bool ok = call(true);
        unchanged = before.same(r, e);
        return ok;
    };
    orvane_mesh_sky_racer_input sky[RACERS];
    for (uint32_t k = 0; k < RACERS; ++k) sky[k] = {(t / 300) % 4, 0, 1};
    if (!guarded(SKY, [&](bool bad) {
            return orvane_mesh_sky_advance_racers(&r.config->sky, &r.world->sky, &r.world->sky, sky,
                                                  bad ? 0 : RACERS, 0) == 1;
        }))
        return false;
    if (!guarded(ADVANCE, [&](bool bad) {
            return orvane_mesh_course_actors_advance_events_on_course(r.config.get(), r.mesh, r.world.get(), r.racers,
                                                                      bad ? 9 : RACERS, &e, msg, size) == 1;
        }))
        return false;
    orvane_mesh_course_racer_input inputs[RACERS] = {};
    if (!guarded(PREPARE, [&](bool bad) {
            inputs[0].flags = bad ? 16 : 0;
            return orvane_mesh_course_actors_prepare_drive(r.config.get(), r.world.get(), r.items.get(), inputs,
                                                           r.racers, RACERS, &e, msg, size) == 1;
        }))
        return false;
    if (!guarded(ADMIT, [&](bool bad) {
            return orvane_mesh_course_capture_admit(r.config.get(), r.world.get(), &r.course->course, &r.kart_rules,
                                                    &r.item_rules, &r.items->status, r.racers, RACERS,
                                                    bad ? 0x80 : 0, &e, msg, size) == 1;
        }))
        return false;
    orvane_mesh_time_trial before[RACERS];
    std::memcpy(before, r.racers, sizeof before);
    for (uint32_t k = 0; k < RACERS; ++k) {
        orvane_mesh_tick_report report{};
        uint32_t held = 0;
        if (!guarded(MOVE, [&](bool bad) {
                return orvane_mesh_course_capture_move(r.config.get(), r.world.get(), k, &r.racers[k],
                                                       bad ? 0x100000 : input_of(k, t), &report, &held, &e, msg,
                                                       size) == 1;
            }))
            return false;
        if (!held && orvane_mesh_kart_tick(&r.racers[k].kart, &r.kart_rules, r.mesh, input_of(k, t),
                                           &report.events) != 0)
            return false;
    }
    if (!guarded(RESOLVE, [&](bool bad) {
            return orvane_mesh_course_actors_resolve(r.config.get(), r.world.get(), r.items.get(), &r.owner, r.racers,
                                                     bad ? RACERS + 1 : RACERS, &e, msg, size) == 1;
        }))
        return false;
    orvane_mesh_item_events none{};
    orvane_mesh_coin_outcome outcomes[1];
    orvane_mesh_coin_item_tick items{};
    if (!orvane_mesh_coin_item_tick_fill(r.items.get(), r.items.get(), &none, outcomes, &items)) return false;
    return guarded(COINS, [&](bool bad) {
        return orvane_mesh_course_coin_turn(&r.config->coins, &r.world->coins, bad ? 3 : MODE, &r.kart_rules, nullptr,
                                            before, r.racers, RACERS, &items, 0, &e.coin_turn, msg, size) == 1;
    });
}

TEST(ActorRaceTick, TwoRunsHashAlikeEveryTick) {
    constexpr uint32_t TICKS = 3000;
    std::vector<uint64_t> first;
    uint32_t contacts = 0, collected = 0;
    for (int run = 0; run < 2; ++run) {
        auto race = fixture_race();
        ASSERT_TRUE(race);
        ASSERT_EQ(race->world->ground_follow, 1);
        ASSERT_EQ(race->world->coins.enabled, 1);
        for (uint32_t t = 0; t < TICKS; ++t) {
            bool unchanged = true;
            ASSERT_TRUE(race_tick(*race, t, NONE, unchanged)) << "tick " << t << ": " << race->message;
            const uint64_t sum = orvane_mesh_course_actors_checksum(race->world.get());
            ASSERT_NE(sum, 0u);
            if (run == 0) {
                first.push_back(sum);
                const orvane_mesh_course_actor_events& e = race->events;
                contacts += (e.crab_contacts | e.snowman_contacts | e.penguin_contacts | e.mouse_contacts |
                             e.gulpa_contacts | e.seagull_contacts | e.lava_contacts | e.dolmar_contacts |
                             e.cannonball_contacts | e.ghost_contacts | e.rock_contacts | e.teepee_hits |
                             e.falling_star_contacts | e.thundercloud_contacts | e.common_prop_contacts |
                             e.gearnot_contacts | e.zebbin_contacts | e.pier_contacts) != 0;
                for (uint64_t p : race->events.coin_turn.picked) collected += p != 0;
            } else {
                ASSERT_EQ(sum, first[t]) << "tick " << t;
            }
        }
        EXPECT_EQ(race->world->tick, TICKS);
    }
    EXPECT_NE(contacts, 0u) << "the karts met the actors";
    EXPECT_NE(collected, 0u) << "the karts took coins";
    EXPECT_NE(first.front(), first.back());
}

// No step of the race tick reads or writes a record slot past its family's count, which is what
// lets a tick's caller keep and hand on only the records in use: a race whose unused slots hold
// a pattern ticks exactly as the same race with them as set up, and the pattern stays.
TEST(ActorRaceTick, UnusedRecordSlotsAreNeitherReadNorWritten) {
    auto plain = fixture_race(), patterned = fixture_race();
    ASSERT_TRUE(plain && patterned);
    auto pattern = std::make_unique<orvane_mesh_course_actors>();
    std::memset(pattern.get(), 0xA5, sizeof *pattern);
    orvane_mesh_course_actors_copy_live(pattern.get(), patterned->world.get());
    EXPECT_NE(std::memcmp(pattern.get(), patterned->world.get(), sizeof *pattern), 0);
    *patterned->world = *pattern;
    const auto live = [](const orvane_mesh_course_actors& w) {
        auto out = std::make_unique<orvane_mesh_course_actors>();
        std::memset(out.get(), 0, sizeof *out);
        orvane_mesh_course_actors_copy_live(out.get(), &w);
        return out;
    };
    for (uint32_t t = 0; t < 1500; ++t) {
        bool unchanged = true;
        ASSERT_TRUE(race_tick(*plain, t, NONE, unchanged)) << "tick " << t << ": " << plain->message;
        ASSERT_TRUE(race_tick(*patterned, t, NONE, unchanged)) << "tick " << t << ": " << patterned->message;
        ASSERT_EQ(std::memcmp(live(*plain->world).get(), live(*patterned->world).get(), sizeof *pattern), 0)
            << "tick " << t;
        ASSERT_EQ(std::memcmp(&plain->events, &patterned->events, sizeof plain->events), 0) << "tick " << t;
        ASSERT_EQ(std::memcmp(plain->racers, patterned->racers, sizeof plain->racers), 0) << "tick " << t;
    }
    // The unused slots still hold the pattern: handing the live records back onto the pattern
    // gives the world itself.
    orvane_mesh_course_actors_copy_live(pattern.get(), patterned->world.get());
    EXPECT_EQ(std::memcmp(pattern.get(), patterned->world.get(), sizeof *pattern), 0);
    EXPECT_EQ(orvane_mesh_course_actors_checksum(plain->world.get()),
              orvane_mesh_course_actors_checksum(patterned->world.get()));
}

TEST(ActorRaceTick, AFailedStepLeavesEverythingAsItWas) {
    for (int s = SKY; s < STEPS; ++s) {
        SCOPED_TRACE(s);
        auto race = fixture_race();
        ASSERT_TRUE(race);
        // Some ticks in, with actors moving and karts on their way.
        for (uint32_t t = 0; t < 40; ++t) {
            bool unchanged = true;
            ASSERT_TRUE(race_tick(*race, t, NONE, unchanged)) << race->message;
        }
        bool unchanged = false;
        EXPECT_FALSE(race_tick(*race, 40, step(s), unchanged));
        EXPECT_TRUE(unchanged);
    }
}

// The entry points on a configuration (and, for the resolution, a world) the caller has already
// checked tick exactly as the checking ones, and still refuse a world gone out of range.
TEST(ActorRaceTick, CheckedEntryPointsTickAsTheCheckingOnes) {
    auto checking = fixture_race(), checked = fixture_race(), in_place = fixture_race();
    ASSERT_TRUE(checking && checked && in_place);
    ASSERT_TRUE(config_valid(checked->config.get()));
    for (uint32_t r = 0; r < RACERS; ++r) {
        actor_race_place_on(*checking, r, r * 5 % ORVANE_MESH_ACTOR_FAMILIES, 0, 2 * M);
        actor_race_place_on(*checked, r, r * 5 % ORVANE_MESH_ACTOR_FAMILIES, 0, 2 * M);
    }
    // The in-place advance on the checked configuration moves the world as the checking one.
    for (uint32_t t = 0; t < 200; ++t) {
        orvane_mesh_course_actor_events a{}, b{};
        auto before = std::make_unique<orvane_mesh_course_actors>(*checking->world);
        ASSERT_EQ(orvane_mesh_course_actors_advance_events_on_course(checking->config.get(), checking->mesh,
                                                                     before.get(), checking->racers, RACERS, &a,
                                                                     checking->message, sizeof checking->message),
                  1)
            << checking->message;
        ASSERT_EQ(orvane_actor_advance_in_place(*in_place->config, in_place->mesh, in_place->world.get(),
                                                in_place->racers, RACERS, &b, in_place->message,
                                                sizeof in_place->message),
                  1)
            << in_place->message;
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "tick " << t;
        ASSERT_EQ(std::memcmp(before.get(), in_place->world.get(), sizeof *before), 0) << "tick " << t;
        *checking->world = *before;
    }
    checking = fixture_race();
    ASSERT_TRUE(checking);
    for (uint32_t r = 0; r < RACERS; ++r)
        actor_race_place_on(*checking, r, r * 5 % ORVANE_MESH_ACTOR_FAMILIES, 0, 2 * M);
    uint32_t contacts = 0;
    orvane_actor_ground_supports supports{};  // the checked ticks keep their starting supports
    orvane_mesh_item_checked_rules rules{};   // and resolve on item rules checked once
    ASSERT_EQ(orvane_mesh_item_rules_check(checked->owner.item_rules, &rules), 1);
    for (uint32_t t = 0; t < 200; ++t) {
        orvane_mesh_course_actor_events a{}, b{};
        ASSERT_EQ(orvane_mesh_course_actors_advance_events_on_course(checking->config.get(), checking->mesh,
                                                                     checking->world.get(), checking->racers, RACERS,
                                                                     &a, checking->message, sizeof checking->message),
                  1)
            << checking->message;
        ASSERT_EQ(orvane_actor_advance_in(*checked->config, checked->mesh, checked->world.get(), checked->racers,
                                          RACERS, &b, checked->message, sizeof checked->message, &supports),
                  1)
            << checked->message;
        ASSERT_EQ(world_valid_in(*checked->config, checked->world.get()), 1);
        ASSERT_EQ(orvane_mesh_course_actors_resolve(checking->config.get(), checking->world.get(),
                                                    checking->items.get(), &checking->owner, checking->racers, RACERS,
                                                    &a, checking->message, sizeof checking->message),
                  1)
            << checking->message;
        ASSERT_EQ(resolve_checked(checked->config.get(), checked->world.get(), checked->items.get(), &checked->owner,
                                  checked->racers, RACERS, &b, checked->message, sizeof checked->message, &rules),
                  1)
            << checked->message;
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "tick " << t;
        ASSERT_EQ(std::memcmp(checking->world.get(), checked->world.get(), sizeof *checked->world), 0) << "tick " << t;
        ASSERT_EQ(std::memcmp(checking->racers, checked->racers, sizeof checked->racers), 0) << "tick " << t;
        ASSERT_EQ(std::memcmp(&checking->items->status, &checked->items->status, sizeof checked->items->status), 0);
        contacts += (a.crab_contacts | a.snowman_contacts | a.penguin_contacts | a.mouse_contacts | a.rock_contacts |
                     a.common_prop_contacts | a.gearnot_contacts) != 0;
    }
    EXPECT_NE(contacts, 0u) << "the karts met the actors";
    for (uint32_t i = 0; i < orvane_mesh_course_actors_config_count(checked->config.get()); ++i) {
        orvane_mesh_course_actor_binding a{}, b{};
        ASSERT_EQ(orvane_mesh_course_actors_binding(checked->config.get(), i, &a), 1);
        ASSERT_EQ(binding_checked(checked->config.get(), i, &b), 1);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i;
    }
    // Checked rules stand for the owner's own rules only: an owner with other rules has them
    // checked, and bad ones are refused with nothing written.
    {
        orvane_mesh_item_rules bad = *checked->owner.item_rules;
        bad.revision = 0;
        orvane_mesh_items_config other = checked->owner;
        other.item_rules = &bad;
        const snapshot before(*checked, checked->events);
        EXPECT_EQ(resolve_checked(checked->config.get(), checked->world.get(), checked->items.get(), &other,
                                  checked->racers, RACERS, &checked->events, checked->message,
                                  sizeof checked->message, &rules),
                  0);
        EXPECT_STREQ(checked->message, "3D course=300 source actors: invalid contact owner");
        EXPECT_TRUE(before.same(*checked, checked->events));
    }
    // A world out of range is refused by the world check and the checked tick, which write nothing.
    checked->world->victims[0] = 9;
    const snapshot before(*checked, checked->events);
    EXPECT_EQ(world_valid_in(*checked->config, checked->world.get()), 0);
    EXPECT_EQ(orvane_actor_advance_in(*checked->config, checked->mesh, checked->world.get(), checked->racers, RACERS,
                                      &checked->events, checked->message, sizeof checked->message),
              0);
    EXPECT_NE(checked->message[0], '\0');
    EXPECT_TRUE(before.same(*checked, checked->events));
}

}  // namespace

namespace {

// Walkers over the plate tilted along x (1 m up per 8 m, level at their anchors' column), so
// that their ground offsets follow where they walk.
std::unique_ptr<actor_race> tilted_walkers() {
    return actor_race_open({}, 1, 1, [](c3d_course& c, std::vector<raw_pack_entry>& entries) {
        add_actor_rules(c, entries, 0x2000);
        c.add_meta_property("tova:actor-ground-follow", 0, 1);
        const char* walkers[] = {"crabs", "penguins"};
        for (uint32_t k = 0; k < 2; ++k) {
            actor_spec s = actor_at(walkers[k], k + 1, 0);
            s.x = int32_t(0x200000 * (k + 1));
            s.y = 0x400000;
            s.anchor[0] = -11 * M;
            s.anchor[1] = -10 * M + int32_t(k) * 3 * M;
            add_actor(c, s);
        }
        for (uint32_t r = 0; r < c.rows("COLV"); ++r) {
            const int32_t x = int32_t(c.word("COLV", r, 0));
            c.set_word("COLV", r, 2, uint32_t(int32_t(c.word("COLV", r, 2)) + (x + 11 * M) / 8));
        }
    });
}

}  // namespace

// A walker's floor trace is kept by the collision index, anchor and target it was made for, and
// a walker that stands still asks the same one again: walkers on a tilted plate advanced alone
// (their traces kept) advance tick for tick as walkers whose kept traces another index of the
// same course takes over after every tick (each of their traces made afresh).
TEST(ActorRaceTick, KeptFloorTracesAnswerAsTracesMadeAfresh) {
    constexpr uint32_t TICKS = 2000;
    const auto advance = [](actor_race& r) {
        EXPECT_EQ(orvane_mesh_course_actors_advance_events_on_course(r.config.get(), r.mesh, r.world.get(), r.racers,
                                                                     r.count, &r.events, r.message,
                                                                     sizeof r.message),
                  1)
            << r.message;
        return orvane_mesh_course_actors_checksum(r.world.get());
    };
    std::vector<uint64_t> alone;
    std::vector<int32_t> offsets;
    {
        auto race = tilted_walkers();
        ASSERT_TRUE(race);
        ASSERT_NE(race->mesh, nullptr);
        for (uint32_t t = 0; t < TICKS; ++t) {
            alone.push_back(advance(*race));
            for (uint32_t g = 0; g < 2; ++g)
                if (std::find(offsets.begin(), offsets.end(), race->world->ground[g][0]) == offsets.end())
                    offsets.push_back(race->world->ground[g][0]);
        }
    }
    EXPECT_GT(offsets.size(), 20u) << "the walkers climb and descend the tilt";
    auto race = tilted_walkers(), other = tilted_walkers();
    ASSERT_TRUE(race && other);
    ASSERT_NE(orvane_mesh_collision_index_generation(race->mesh), orvane_mesh_collision_index_generation(other->mesh));
    for (uint32_t t = 0; t < TICKS; ++t) {
        ASSERT_EQ(advance(*race), alone[t]) << "tick " << t;
        ASSERT_EQ(advance(*other), alone[t]) << "tick " << t;
    }
}
