// The actor tick: an empty world still ticks, every refusal leaves world and events as they
// were with its one line, and biting plants report bites only for real victims.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "course3d_actors/actor_tick.h"
#include "support/actor_race.h"

namespace {

// Compares the whole struct byte for byte, padding included. The static reference object is zeroed
// before the program starts, so a field added later is covered without touching this helper.
bool zero_events(const orvane_mesh_course_actor_events& e) {
    static const orvane_mesh_course_actor_events none{};
    return std::memcmp(&e, &none, sizeof e) == 0;
}

TEST(ActorAdvance, EmptyWorldTicksWithZeroEvents) {
    auto race = actor_race_open({}, 2);
    ASSERT_TRUE(race);
    // The events start as 0x5A bytes, so the zero check below passes only if the tick itself
    // clears the block. Starting from zeros would hide a tick that never wrote it.
    std::memset(&race->events, 0x5A, sizeof race->events);
    // The snapshot is taken before the tick so that the two worlds can be compared as raw bytes
    // afterwards.
    auto before = std::make_unique<orvane_mesh_course_actors>(*race->world);
    char message[256] = "";
    ASSERT_EQ(orvane_mesh_course_actors_advance_events(race->config.get(), race->world.get(), race->racers, 2,
                                                       &race->events, message, sizeof message),
              1)
        << message;
    EXPECT_TRUE(zero_events(race->events));
    EXPECT_EQ(race->world->tick, 1u);
    // Moves the snapshot to the one value that should differ. The byte comparison then proves that
    // a tick over no actors changes the counter from 0 to 1 and nothing else in the world.
    before->tick = 1;
    EXPECT_EQ(std::memcmp(before.get(), race->world.get(), sizeof *before), 0);
    // The short forms tick the same world.
    ASSERT_EQ(orvane_mesh_course_actors_advance(race->config.get(), race->world.get(), message, sizeof message), 1);
    EXPECT_EQ(race->world->tick, 2u);
}

TEST(ActorAdvance, CountdownsFallByOne) {
    auto race = actor_race_open({actor_at("rocks", 1, 0)}, 2);
    ASSERT_TRUE(race);
    // 8 is the largest contact cooldown used here; the refusal test below shows that 9 makes the
    // world invalid. Entry 1 starts at its last step and entry 2 is left at 0.
    race->world->contact_cooldowns[0] = 8;
    race->world->contact_cooldowns[1] = 1;
    race->world->damage_cooldowns[0] = 250;
    char message[256] = "";
    // The short form takes neither racers nor events, and the countdowns run all the same.
    ASSERT_EQ(orvane_mesh_course_actors_advance(race->config.get(), race->world.get(), message, sizeof message), 1)
        << message;
    EXPECT_EQ(race->world->contact_cooldowns[0], 7);
    EXPECT_EQ(race->world->contact_cooldowns[1], 0);
    // A cooldown already at 0 stays there. A plain decrement would wrap or go negative and block
    // contact again.
    EXPECT_EQ(race->world->contact_cooldowns[2], 0);
    EXPECT_EQ(race->world->damage_cooldowns[0], 249);
}

TEST(ActorAdvance, RefusalsChangeNothing) {
    // The refusal lines tested with a config share this prefix, so a row holds just its reason and
    // the check joins the two.
    const std::string prefix = "3D course=300 source actors: ";
    using edit = std::function<void(actor_race&, uint32_t&, bool&)>;
    const struct {
        // An edit can reach the race, the racer count and a flag that replaces the racer pointer
        // with null. This lets a row break the arguments as well as the world.
        const char* what;
        edit change;
        std::string reason;
    } rows[] = {
        {"last tick", [](actor_race& r, uint32_t&, bool&) { r.world->tick = 0xFFFFFFFFu; }, "invalid world/tick"},
        {"racers without a count", [](actor_race&, uint32_t& n, bool&) { n = 0; }, "invalid world/tick"},
        {"a count without racers", [](actor_race&, uint32_t&, bool& none) { none = true; }, "invalid world/tick"},
        {"nine racers", [](actor_race&, uint32_t& n, bool&) { n = 9; }, "invalid world/tick"},
        {"invalid world", [](actor_race& r, uint32_t&, bool&) { r.world->contact_cooldowns[0] = 9; },
         "invalid world/tick"},
        {"victim 3 of 2 racers", [](actor_race& r, uint32_t&, bool&) { r.world->victims[0] = 3; },
         "gulpa victim exceeds racer count"},
        {"crab off the map", [](actor_race& r, uint32_t&, bool&) { r.world->crabs[0].x |= int32_t(0x80000000u); },
         "invalid crab advance"},
        {"mouse off the map",
         [](actor_race& r, uint32_t&, bool&) { r.world->mice.records[0].x |= int32_t(0x80000000u); },
         "invalid mouse advance"},
        {"lava bubble state", [](actor_race& r, uint32_t&, bool&) { r.world->lava_bubbles.records[0].state = 2; },
         "invalid lava advance"},
        {"gearnot off its path",
         [](actor_race& r, uint32_t&, bool&) { r.world->gearnots.records[0].x_q16 = 0x400000; },
         "invalid Gearnot advance"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets a fresh race, because the edits leave the world unusable. The five actors
        // give the crab, mouse, gulpa, lava bubble and Gearnot edits a live record 0 to damage.
        auto race = actor_race_open({actor_at("crabs", 1, -20), actor_at("mice", 2, -10), actor_at("gulpas", 3, 0),
                                     actor_at("lava_bubbles", 4, 10), actor_at("gearnots", 5, 20)},
                                    2);
        ASSERT_TRUE(race);
        uint32_t count = 2;
        bool no_racers = false;
        // The edit runs before the snapshots below, so they already hold the damage and the
        // comparisons measure only what the refused call did.
        row.change(*race, count, no_racers);
        // A nonzero fill shows up a call that clears the events first and refuses afterwards,
        // which a zeroed block would not.
        std::memset(&race->events, 0x11, sizeof race->events);
        const orvane_mesh_course_actor_events events = race->events;
        auto world = std::make_unique<orvane_mesh_course_actors>(*race->world);
        char message[256] = "";
        EXPECT_EQ(orvane_mesh_course_actors_advance_events(race->config.get(), race->world.get(),
                                                           no_racers ? nullptr : race->racers, count, &race->events,
                                                           message, sizeof message),
                  0);
        EXPECT_EQ(std::string(message), prefix + row.reason);
        // The late refusals matter most here: a Gearnot failure must not leave crabs or mice
        // already moved, or the tick counter raised.
        EXPECT_EQ(std::memcmp(world.get(), race->world.get(), sizeof *world), 0);
        EXPECT_EQ(std::memcmp(&events, &race->events, sizeof events), 0);
        // Without a buffer the result is the same and nothing is written.
        EXPECT_EQ(orvane_mesh_course_actors_advance_events(race->config.get(), race->world.get(),
                                                           no_racers ? nullptr : race->racers, count, &race->events,
                                                           nullptr, 0),
                  0);
    }
    char message[256] = "";
    // With no config there is no course number to print, so the line says course=0 where the rows
    // above say 300.
    EXPECT_EQ(orvane_mesh_course_actors_advance(nullptr, nullptr, message, sizeof message), 0);
    EXPECT_EQ(std::string(message), "3D course=0 source actors: invalid world/tick");
}

TEST(ActorAdvance, BitesReachOnlyRealVictims) {
    auto race = actor_race_open({actor_at("gulpas", 1, 0), actor_at("gulpas", 2, 10)}, 2);
    ASSERT_TRUE(race);
    // Plant 0 bites at racer 1, plant 1 bites with no victim.
    for (uint32_t g = 0; g < 2; ++g) {
        // Both plants get the same state and are armed, so the victim entry is the only setting
        // that differs between them.
        race->world->gulpas.records[g].state = 16;
        race->world->gulpas.records[g].armed = 1;
    }
    race->world->victims[0] = 1;
    char message[256] = "";
    // Confirms that the hand-set state is one the validator takes, so a failure in the loop comes
    // from the ticking and not from the setup.
    ASSERT_TRUE(world_valid(race->config.get(), race->world.get()));
    uint8_t bites = 0;
    // The bite may fall on any of the 64 ticks and each call reports its own events, so the masks
    // are ORed together. Reading just the last mask would lose an earlier bite.
    for (int t = 0; t < 64; ++t) {
        ASSERT_EQ(orvane_mesh_course_actors_advance_events(race->config.get(), race->world.get(), race->racers, 2,
                                                           &race->events, message, sizeof message),
                  1)
            << message;
        bites |= race->events.bite_mask;
    }
    // The value 2 is bit 1 alone, the bit for racer 1. Plant 1 ran through the same ticks with no
    // victim and added no bit.
    EXPECT_EQ(bites, 2);
    // A finished victim is not bitten.
    auto finished = actor_race_open({actor_at("gulpas", 1, 0)}, 2);
    ASSERT_TRUE(finished);
    finished->world->gulpas.records[0].state = 16;
    finished->world->gulpas.records[0].armed = 1;
    finished->world->victims[0] = 1;
    // The plant setup matches plant 0 above, and only the phase of racer 1, its victim, is
    // different. The zero result below therefore comes from the finished phase.
    finished->racers[1].phase = orvane_mesh_phase_finished;
    bites = 0;
    // Runs as long as the loop that did produce a bite, so an empty mask is not the result of
    // stopping too early.
    for (int t = 0; t < 64; ++t) {
        ASSERT_EQ(orvane_mesh_course_actors_advance_events(finished->config.get(), finished->world.get(),
                                                           finished->racers, 2, &finished->events, message,
                                                           sizeof message),
                  1)
            << message;
        bites |= finished->events.bite_mask;
    }
    EXPECT_EQ(bites, 0);
}

}  // namespace
