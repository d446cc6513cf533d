// Kart-actor contacts: each row of the response table from one scripted contact, the order
// and cooldown rules between actors, the racers that never take part, the haunt pool, and
// refusals that leave world, item status, run records and events as they were.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "course3d_actors/actor_tick.h"
#include "course3d_actors/contacts.h"
#include "support/actor_race.h"

namespace {

// One metre in 16.16 fixed point. Speeds use the same scale, so 8 * M is 8 m/s.
constexpr int32_t M = 0x10000;

// Runs the contact step alone, without advancing the actors. It returns 1 on success, or 0 with
// the reason in race.message, and events then describes this one call.
int resolve(actor_race& race) {
    return orvane_mesh_course_actors_resolve(race.config.get(), race.world.get(), race.items.get(), &race.owner,
                                             race.racers, race.count, &race.events, race.message,
                                             sizeof race.message);
}

// Advances until instance 0 of the family is touchable (flags bit 1), at most `limit` ticks.
bool advance_until_active(actor_race& race, uint32_t family, int limit = 600) {
    // Only instance 0 is looked at, so a test has to place its racer on that same instance.
    // Thunderclouds keep the bit in strike instead of flags.
    auto active = [&] {
        const orvane_mesh_course_actors& w = *race.world;
        switch (family) {
            case ORVANE_ACTOR_LAVA_BUBBLES: return (w.lava_bubbles.records[0].flags & 2) != 0;
            case ORVANE_ACTOR_ROCKS: return (w.rocks.records[0].flags & 2) != 0;
            case ORVANE_ACTOR_CANNONBALLS: return (w.cannonballs.records[0].flags & 2) != 0;
            case ORVANE_ACTOR_FALLING_STARS: return (w.falling_stars.records[0].flags & 2) != 0;
            case ORVANE_ACTOR_THUNDERCLOUDS: return (w.thunderclouds.records[0].strike & 2) != 0;
            // The other families count as touchable from the start, so the loop below ends before
            // its first advance.
            default: return true;
        }
    };
    // The condition is tested before each advance, so the actor stops on the first tick it can be
    // touched. A refused advance gives false, and so does running out of ticks.
    for (int t = 0; t < limit && !active(); ++t)
        if (!orvane_mesh_course_actors_advance(race.config.get(), race.world.get(), race.message,
                                               sizeof race.message))
            return false;
    return active();
}

// One line of the response table: which actor is met, whether racer 0 has a star, what one resolve
// must leave behind and the contact cooldown expected afterwards.
struct response_row {
    const char* controller;
    uint32_t family;
    bool star;
    std::function<void(const actor_race&)> check;
    uint8_t cooldown;  // racer 0's contact cooldown afterwards
};

// Each row opens a new race with one actor and two racers, waits until the actor can be touched,
// drives racer 0 into it and resolves once. Racer 1 stays out of reach as a control. The star and
// starless rows of one controller differ only in star_left.
TEST(Contacts, EachResponseFromOneContact) {
    // Racer masks use bit r for racer r, so 1 means racer 0 alone.
    const uint8_t one = 1;
    const response_row rows[] = {
        {"crabs", ORVANE_ACTOR_CRABS, true,
         [&](const actor_race& r) {
             // A star hit on a crab counts as a knock and not as a contact. Flag bit 1, the one
             // advance_until_active waits for, is cleared, so the knocked crab can no longer be
             // touched.
             EXPECT_EQ(r.events.crabs_knocked, 1u);
             EXPECT_EQ(r.events.crab_contacts, 0u);
             EXPECT_EQ(r.events.knock_racers, one);
             EXPECT_EQ(r.world->crabs[0].knocked, 1);
             EXPECT_EQ(r.world->crabs[0].timer, 32u);
             EXPECT_EQ(r.world->crabs[0].flags & 2, 0);
         },
         0},
        {"crabs", ORVANE_ACTOR_CRABS, false,
         [&](const actor_race& r) {
             // Without a star the crab hurts the racer: recovery starts and the speed drops from 8
             // m/s to 8 * 0.25 = 2 m/s. The contact cooldown stays 0, so it is the recovery that
             // guards against a second hit.
             EXPECT_EQ(r.events.crab_contacts, 1u);
             EXPECT_EQ(r.events.strong_hit_racers, one);
             EXPECT_NE(r.items->status.racers[0].recover_left, 0);
             // The hit speed factor (0.25 in the template rules) slows the kart.
             EXPECT_EQ(r.racers[0].kart.speed, orvane_fixed_3d_mul(8 * M, int32_t(r.item_rules.rules[ORVANE_MESH_ITEM_HIT_PUSH_BLEND])));
         },
         0},
        {"penguins", ORVANE_ACTOR_PENGUINS, true,
         [&](const actor_race& r) {
             // Unlike a crab, a knocked penguin raises both counters.
             EXPECT_EQ(r.events.penguins_knocked, 1u);
             EXPECT_EQ(r.events.penguin_contacts, 1u);
             EXPECT_EQ(r.world->penguins.records[0].scale, 0xFF00);
         },
         0},
        {"mice", ORVANE_ACTOR_MICE, true,
         [&](const actor_race& r) {
             EXPECT_EQ(r.events.mice_knocked, 1u);
             EXPECT_EQ(r.world->mice.records[0].vz, 0x30000);
             EXPECT_EQ(r.world->mice.records[0].body_scale, -256);
         },
         0},
        {"rocks", ORVANE_ACTOR_ROCKS, true,
         [&](const actor_race& r) {
             // The star keeps the damage away, so no damage cooldown starts, though the touch
             // still counts as a contact.
             EXPECT_EQ(r.events.rock_contacts, 1u);
             EXPECT_EQ(r.events.rock_knock_racers, one);
             EXPECT_EQ(r.world->damage_cooldowns[0], 0);
         },
         0},
        {"rocks", ORVANE_ACTOR_ROCKS, false,
         [&](const actor_race& r) {
             // Damage starts two separate timers: the damage cooldown of 250 checked here and the
             // contact cooldown of 8 given at the end of the row.
             EXPECT_EQ(r.events.rock_damage_racers, one);
             EXPECT_EQ(r.events.damaged_racers, one);
             EXPECT_EQ(r.world->damage_cooldowns[0], 250);
         },
         8},
        {"lava_bubbles", ORVANE_ACTOR_LAVA_BUBBLES, false,
         [&](const actor_race& r) {
             EXPECT_EQ(r.events.lava_contacts, 1u);
             EXPECT_EQ(r.events.damaged_racers, one);
             EXPECT_EQ(r.world->damage_cooldowns[0], 250);
         },
         8},
        {"lava_bubbles", ORVANE_ACTOR_LAVA_BUBBLES, true,
         [&](const actor_race& r) {
             // The star sends the bubble off with the kart's own velocity, converted to source
             // units and truncated from 34.29 to 34.
             EXPECT_EQ(r.events.lava_knocked, 1u);
             EXPECT_EQ(r.world->lava_bubbles.records[0].state, 4);
             EXPECT_EQ(r.world->lava_bubbles.records[0].vx, 34);  // 8 m/s: 8 x 1123584 / 2^18 in 8.8
         },
         0},
        {"snowmen", ORVANE_ACTOR_SNOWMEN, false,
         [&](const actor_race& r) {
             // The snowman changes to state 32 with or without a star. What the star alters is the
             // racer's side: here a bump and a cooldown, in the next row neither.
             EXPECT_EQ(r.events.snowmen_changed, 1u);
             EXPECT_EQ(r.world->snowmen.records[0].state, 32u);
             EXPECT_EQ(r.events.bump_racers, one);
             EXPECT_LT(r.racers[0].kart.velocity.x, 8 * M);  // driving into it: the bump takes speed
         },
         8},
        {"snowmen", ORVANE_ACTOR_SNOWMEN, true,
         [&](const actor_race& r) {
             EXPECT_EQ(r.world->snowmen.records[0].state, 32u);
             EXPECT_EQ(r.events.bump_racers, 0);
             EXPECT_EQ(r.events.knock_racers, one);
             // An untouched 8 m/s shows that the knock under a star costs the kart no speed.
             EXPECT_EQ(r.racers[0].kart.velocity.x, 8 * M);
         },
         0},
        {"gulpas", ORVANE_ACTOR_GULPAS, false,
         [&](const actor_race& r) {
             // Gulpas and seagulls share their state numbers: 16 after a plain touch and 240 after
             // a star hit.
             EXPECT_EQ(r.world->gulpas.records[0].state, 16u);
             EXPECT_EQ(r.world->gulpas.records[0].armed, 1);
             EXPECT_EQ(r.world->victims[0], 0);
             EXPECT_EQ(r.events.gulpas_changed, 1u);
             EXPECT_EQ(r.events.gulpa_human_racers, one);
         },
         8},
        {"gulpas", ORVANE_ACTOR_GULPAS, true,
         [&](const actor_race& r) {
             EXPECT_EQ(r.world->gulpas.records[0].state, 240u);
             EXPECT_EQ(r.events.gulpas_knocked, 1u);
             EXPECT_EQ(r.events.knock_racers, one);
         },
         0},
        {"seagulls", ORVANE_ACTOR_SEAGULLS, false,
         [&](const actor_race& r) {
             // Startling a seagull starts no contact cooldown, even without a star, so the racer
             // can still touch another actor afterwards.
             EXPECT_EQ(r.world->seagulls.records[0].state, 16u);
             EXPECT_EQ(r.events.seagulls_changed, 1u);
             EXPECT_EQ(r.events.seagull_human_racers, one);
         },
         0},
        {"seagulls", ORVANE_ACTOR_SEAGULLS, true,
         [&](const actor_race& r) {
             EXPECT_EQ(r.world->seagulls.records[0].state, 240u);
             EXPECT_EQ(r.events.seagulls_knocked, 1u);
         },
         0},
        {"dolmars", ORVANE_ACTOR_DOLMARS, false,
         [&](const actor_race& r) {
             // The rebound is stronger than the snowman's bump: the velocity must change sign, not
             // merely fall below 8 m/s.
             EXPECT_EQ(r.events.dolmar_contacts, 1u);
             EXPECT_EQ(r.events.dolmar_rebound_racers, one);
             EXPECT_EQ(r.events.bump_racers, one);
             EXPECT_LT(r.racers[0].kart.velocity.x, 0);  // sent back the way it came
         },
         8},
        {"dolmars", ORVANE_ACTOR_DOLMARS, true,
         [&](const actor_race& r) {
             // A star knock throws the dolmar upwards and clears flag bit 1, so it cannot be
             // touched again while it flies.
             EXPECT_EQ(r.events.dolmars_knocked, 1u);
             EXPECT_EQ(r.world->dolmars.records[0].vz, 0x24000);
             EXPECT_EQ(r.world->dolmars.records[0].flags & 2, 0);
         },
         0},
        {"fantels", ORVANE_ACTOR_FANTELS, false,
         [&](const actor_race& r) {
             // The touch counts as a contact, yet the racer ends in the released mask and not in
             // the touched one. No contact cooldown starts either.
             EXPECT_EQ(r.events.ghost_contacts, 1u);
             EXPECT_EQ(r.events.ghost_human_racers, one);
             EXPECT_EQ(r.world->touched_ghosts, 0);  // released at once: not protected, no damage cooldown
             EXPECT_EQ(r.world->released_ghosts, one);
         },
         0},
        {"teepees", ORVANE_ACTOR_TEEPEES, false,
         [&](const actor_race& r) {
             EXPECT_EQ(r.events.teepee_hits, 1u);
             EXPECT_EQ(r.events.teepee_bump_racers, one);
         },
         8},
        {"common_props", ORVANE_ACTOR_COMMON_PROPS, false,
         [&](const actor_race& r) {
             // One touch sets both the rebound and the bump mask, and the rebound needs a
             // direction from the prop to the kart. That is why this test places the racer a metre
             // short instead of on top.
             EXPECT_EQ(r.events.common_prop_contacts, 1u);
             EXPECT_EQ(r.events.prop_rebound_racers, one);
             EXPECT_EQ(r.events.bump_racers, one);
         },
         8},
        {"common_props", ORVANE_ACTOR_COMMON_PROPS, true,
         [&](const actor_race& r) {
             EXPECT_EQ(r.events.prop_knock_racers, one);
             EXPECT_EQ(r.world->common_props.records[0].state, 1);
         },
         0},
        {"gearnots", ORVANE_ACTOR_GEARNOTS, false,
         [&](const actor_race& r) {
             // The weak hit still starts recovery, so recover_left alone does not tell a weak hit
             // from a strong one; the separate mask does.
             EXPECT_EQ(r.events.gearnot_hit_racers, one);
             EXPECT_EQ(r.events.gearnot_strong_racers, 0);  // a local human gets the weak hit
             EXPECT_NE(r.items->status.racers[0].recover_left, 0);
         },
         8},
        {"zebbin", ORVANE_ACTOR_ZEBBIN, false,
         [&](const actor_race& r) { EXPECT_EQ(r.events.zebbin_racers, one); }, 8},
        {"pier_fantels", ORVANE_ACTOR_PIER_FANTELS, false,
         [&](const actor_race& r) {
             // The contact takes the first free slot of the haunt pool. Victim 0 is a real racer
             // index, so only active tells a used slot from an empty one.
             EXPECT_EQ(r.events.pier_haunt_racers, one);
             EXPECT_EQ(r.world->haunts[0].active, 1);
             EXPECT_EQ(r.world->haunts[0].victim, 0);
         },
         8},
        {"pier_fantels", ORVANE_ACTOR_PIER_FANTELS, true,
         [&](const actor_race& r) {
             EXPECT_EQ(r.events.pier_knock_racers, one);
             EXPECT_EQ(r.world->haunts[0].active, 0);
         },
         0},
        {"cannonballs", ORVANE_ACTOR_CANNONBALLS, false,
         [&](const actor_race& r) {
             // The strong hit is recorded as a request in the world and the item status is not
             // made to spin, so spin_left stays 0.
             EXPECT_EQ(r.events.cannonball_hit_racers, one);
             EXPECT_EQ(r.events.strong_hit_racers, one);
             EXPECT_EQ(r.world->strong_hits[0].requested, 1);
             EXPECT_EQ(r.world->strong_hits[0].strength, 0x1000);  // a local human
             EXPECT_EQ(r.items->status.racers[0].spin_left, 0);
         },
         8},
        {"thunderclouds", ORVANE_ACTOR_THUNDERCLOUDS, false,
         [&](const actor_race& r) {
             // Lightning does two things at once: it shrinks the racer through the item status and
             // requests a strong hit through the world.
             EXPECT_EQ(r.events.lightning_racers, one);
             EXPECT_EQ(r.items->status.racers[0].shrink_left, 360);
             EXPECT_EQ(r.world->strong_hits[0].requested, 1);
         },
         8},
        {"thunderclouds", ORVANE_ACTOR_THUNDERCLOUDS, true,
         [&](const actor_race& r) { EXPECT_EQ(r.events.thundercloud_knock_racers, one); }, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.controller << (row.star ? " under a star" : ""));
        auto race = actor_race_open({actor_at(row.controller, 1, 0)}, 2);
        ASSERT_TRUE(race);
        ASSERT_TRUE(advance_until_active(*race, row.family)) << race->message;
        // One metre short of the actor, driving into it.
        orvane_mesh_course_actor_pose pose{};
        // Read after the wait, because the actor may have moved by then and the racer has to be
        // placed next to where it is now.
        ASSERT_TRUE(orvane_actor_pose_in(*race->config, *race->world, row.family, 0, &pose));
        const int32_t at[3] = {pose.x - M, pose.y, pose.z};
        actor_race_place(*race, 0, at, 8 * M);
        // Set just before the resolve, with no advance in between, so the star is still running
        // when the contact is judged.
        if (row.star) race->items->status.racers[0].star_left = 100;
        ASSERT_EQ(resolve(*race), 1) << race->message;
        row.check(*race);
        // The expected value is 8 when the contact blocks the racer for a while and 0 when it does
        // not, which holds for each star row of the table.
        EXPECT_EQ(race->world->contact_cooldowns[0], row.cooldown);
        // Racer 1 on the far grid touched nothing.
        EXPECT_EQ(race->world->contact_cooldowns[1], 0);
    }
}

// Both snowmen stand on the same spot, so one racer meets both in a single resolve. The two passes
// differ only in whether the first one listed has placement order 9 or 3.
TEST(Contacts, LargerPlacementOrderResolvesFirstAndItsCooldownBlocks) {
    for (const bool first_larger : {true, false}) {
        SCOPED_TRACE(first_larger);
        auto race = actor_race_open({actor_at("snowmen", first_larger ? 9 : 3, 0),
                                     actor_at("snowmen", first_larger ? 3 : 9, 0)},
                                    1);
        ASSERT_TRUE(race);
        // The racer is put on instance 0, the first one listed, whichever order number it carries.
        actor_race_place_on(*race, 0, ORVANE_ACTOR_SNOWMEN, 0, 4 * M);
        ASSERT_EQ(resolve(*race), 1) << race->message;
        EXPECT_EQ(race->events.snowmen_changed, first_larger ? 1u : 2u);
    }
}

// Three short scenes about contacts that are ignored or let through because of timers and strike
// state. Each opens its own race, so nothing carries over.
TEST(Contacts, RepeatedAndBlockedContacts) {
    // A crab touched on consecutive ticks damages once: the hit timers make the later calls ignored.
    auto race = actor_race_open({actor_at("crabs", 1, 0)}, 1);
    ASSERT_TRUE(race);
    actor_race_place_on(*race, 0, ORVANE_ACTOR_CRABS, 0, 4 * M);
    ASSERT_EQ(resolve(*race), 1) << race->message;
    EXPECT_EQ(race->events.strong_hit_racers, 1);
    // Nothing advances between the two calls, so the racer is still recovering from the first hit.
    // The counters read 0 again because each resolve reports only its own contacts.
    ASSERT_EQ(resolve(*race), 1) << race->message;
    EXPECT_EQ(race->events.strong_hit_racers, 0);
    EXPECT_EQ(race->events.crab_contacts, 0u);

    // A resting seagull is startled whatever the racer's cooldown.
    race = actor_race_open({actor_at("seagulls", 1, 0)}, 1);
    ASSERT_TRUE(race);
    actor_race_place_on(*race, 0, ORVANE_ACTOR_SEAGULLS, 0);
    // 8 is what a blocking contact sets, so this racer would be barred from other actors such as
    // the crab in the next test.
    race->world->contact_cooldowns[0] = 8;
    ASSERT_EQ(resolve(*race), 1) << race->message;
    EXPECT_EQ(race->world->seagulls.records[0].state, 16u);

    // A thundercloud that does not strike touches nobody.
    race = actor_race_open({actor_at("thunderclouds", 1, 0)}, 1);
    ASSERT_TRUE(race);
    // The wait for a strike is left out on purpose here: the racer stands right on the cloud, but
    // its strike bit is not set yet.
    actor_race_place_on(*race, 0, ORVANE_ACTOR_THUNDERCLOUDS, 0);
    ASSERT_EQ(resolve(*race), 1) << race->message;
    EXPECT_EQ(race->events.thundercloud_contacts, 0u);
    EXPECT_EQ(race->items->status.racers[0].shrink_left, 0);
}

// Racer 0 sits on a crab in each row, so a contact is certain unless the changed field keeps it
// out. A haunt on the same racer shows which of these conditions also end a haunt in progress.
TEST(Contacts, RacersOutOfPlayNeverTouch) {
    const struct {
        const char* what;
        std::function<void(actor_race&)> change;
    } rows[] = {
        {"battle out", [](actor_race& r) { r.owner.out_mask = 1; }},
        {"finished", [](actor_race& r) { r.racers[0].phase = orvane_mesh_phase_finished; }},
        {"respawning", [](actor_race& r) { r.racers[0].kart.hold_ticks = 2; }},
        {"item hold", [](actor_race& r) { r.items->inputs[0][3] = 1; }},
        {"cooldown", [](actor_race& r) { r.world->contact_cooldowns[0] = 1; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto race = actor_race_open({actor_at("crabs", 1, 0), actor_at("pier_fantels", 2, 30)}, 2);
        ASSERT_TRUE(race);
        actor_race_place_on(*race, 0, ORVANE_ACTOR_CRABS, 0, 4 * M);
        // The haunt is written straight into slot 0 instead of being earned by a contact, so it
        // exists before the resolve under test.
        orvane_fantel_attack& h = race->world->haunts[0];
        h.active = 1;
        h.victim = 0;
        // Applied after the placement, so that setting up the kart cannot undo it.
        row.change(*race);
        ASSERT_EQ(resolve(*race), 1) << race->message;
        // Both counters have to be zero: neither the plain hit nor the star knock may happen.
        EXPECT_EQ(race->events.crab_contacts | race->events.crabs_knocked, 0u);
        EXPECT_EQ(race->items->status.racers[0].recover_left, 0);
        // Out of the race, its haunt ends too; a cooldown alone keeps it.
        const bool kept = std::string(row.what) == "cooldown" || std::string(row.what) == "item hold";
        EXPECT_EQ(race->world->haunts[0].active, kept ? 1 : 0);
    }
}

// A held kart must drop what the actors had stored for it. Both racers get a damage cooldown and a
// ghost touch, but only racer 0 is held, so racer 1 shows that the clearing goes racer by racer.
TEST(Contacts, HeldRacersLoseTheirActorState) {
    auto race = actor_race_open({actor_at("dolmars", 1, 40), actor_at("cannonballs", 2, 50), actor_at("fantels", 3, 60),
                                 actor_at("rocks", 4, 70)},
                                2);
    ASSERT_TRUE(race);
    orvane_mesh_course_actors& w = *race->world;
    w.damage_cooldowns[0] = w.damage_cooldowns[1] = 100;
    // Bits 0 and 1 stand for both racers. Clearing racer 0 turns 3 into 2.
    w.touched_ghosts = 3;
    ASSERT_EQ(orvane_mesh_course_strong_hit_admit(&w.strong_hits[0], 0x1000, 0), 1);
    ASSERT_EQ(orvane_mesh_course_crush_admit(&race->config->crush, &w.crush[0], &race->racers[0].kart, nullptr, 0), 1);
    race->racers[0].kart.hold_ticks = 5;
    // Confirms that the state built by hand is valid. An invalid world would be refused by
    // resolve, and nothing would be cleared.
    ASSERT_TRUE(world_valid(race->config.get(), race->world.get()));
    ASSERT_EQ(resolve(*race), 1) << race->message;
    EXPECT_EQ(w.damage_cooldowns[0], 0);
    EXPECT_EQ(w.damage_cooldowns[1], 100);
    EXPECT_EQ(w.crush[0].timer, 0);
    EXPECT_EQ(w.strong_hits[0].requested, 0);
    EXPECT_EQ(w.touched_ghosts, 2);
}

// The pool has 16 slots. With 15 busy the new haunt takes the last one; with 16 busy the whole
// resolve fails instead of replacing a running haunt.
TEST(Contacts, SixteenHauntsRunAndASeventeenthFails) {
    for (const uint32_t busy : {15u, 16u}) {
        SCOPED_TRACE(busy);
        auto race = actor_race_open({actor_at("pier_fantels", 1, 0)}, 2);
        ASSERT_TRUE(race);
        for (uint32_t s = 0; s < busy; ++s) {
            race->world->haunts[s].active = 1;
            // The busy slots haunt racer 1, so the new haunt on racer 0 can be told apart by its
            // victim.
            race->world->haunts[s].victim = 1;
        }
        ASSERT_TRUE(world_valid(race->config.get(), race->world.get()));
        actor_race_place_on(*race, 0, ORVANE_ACTOR_PIER_FANTELS, 0);
        if (busy == 16) {
            EXPECT_EQ(resolve(*race), 0);
            EXPECT_EQ(std::string(race->message), "3D course=300 source actors: Pier Fantel haunt pool exhausted");
        } else {
            ASSERT_EQ(resolve(*race), 1) << race->message;
            EXPECT_EQ(race->world->haunts[15].victim, 0);
            EXPECT_EQ(race->world->haunts[15].active, 1);
        }
    }
}

// Each row spoils one thing in a race that is about to have a contact, then expects the reason
// text and unchanged bytes in world, item status, events and racers. This catches a resolve that
// starts writing before it has checked its input.
TEST(Contacts, RefusalsChangeNothing) {
    const std::string prefix = "3D course=300 source actors: ";
    // Some values sit one step past a limit: contact cooldown 9 where a contact sets 8, up.z
    // 0x40000001 where 0x40000000 is a unit length, and body scale 0x10001 where 0x10000 is 1.0.
    const struct {
        const char* what;
        const char* controller;
        std::function<void(actor_race&)> change;
        const char* reason;
    } rows[] = {
        {"owner course", "crabs", [](actor_race& r) { r.owner.course = nullptr; }, "invalid contact owner"},
        {"other course", "crabs", [](actor_race& r) { r.course->course.course_id = 301; }, "invalid contact owner"},
        {"racer count", "crabs", [](actor_race& r) { r.owner.racer_count = 3; }, "invalid contact owner"},
        {"item rules", "crabs", [](actor_race& r) { r.item_rules.profile = 0; }, "invalid contact owner"},
        {"kart rules", "crabs", [](actor_race& r) { r.kart_rules.body_radius = 0; }, "invalid contact owner"},
        {"closed items", "crabs", [](actor_race& r) { r.items->inventory.zero = 1; }, "invalid contact owner"},
        {"invalid world", "crabs", [](actor_race& r) { r.world->contact_cooldowns[0] = 9; }, "invalid contact owner"},
        {"teepee body scale", "teepees", [](actor_race& r) { r.events.body_scales[0] = 3276; },
         "invalid movement body scale"},
        {"up vector", "crabs", [](actor_race& r) { r.racers[0].kart.up.z = 0x40000001; }, "invalid contact up vector"},
        {"status", "crabs", [](actor_race& r) { r.items->status.racers[0].hold_left = -1; }, "invalid contact status"},
        {"standings", "cannonballs", [](actor_race& r) { r.items->standings[1] = 0; },
         "invalid strong contact standings"},
        // Right on the prop the offset has no direction: the rebound refuses it.
        {"rebound without direction", "common_props", [](actor_race&) {}, "invalid common prop rebound"},
        {"haunt target", "pier_fantels",
         [](actor_race& r) {
             // Only racers 0 and 1 exist, so victim 5 names nobody. Slot 3 shows that running
             // haunts are checked as well as the contact at hand.
             r.world->haunts[3].active = 1;
             r.world->haunts[3].victim = 5;
         },
         "invalid source haunt target"},
        {"haunt body scale", "pier_fantels",
         [](actor_race& r) {
             // The victim is valid this time, which leaves its body scale as the only reason to
             // refuse.
             r.world->haunts[3].active = 1;
             r.world->haunts[3].victim = 1;
             r.events.body_scales[1] = 0x10001;
         },
         "invalid source haunt body scale"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto race = actor_race_open({actor_at(row.controller, 1, 0)}, 2);
        ASSERT_TRUE(race);
        // Controllers not named here fall back to crabs. A row with a new controller needs its own
        // branch, or the test would wait for the wrong family and place the racer on it.
        const uint32_t family = std::string(row.controller) == "cannonballs"    ? ORVANE_ACTOR_CANNONBALLS
                                : std::string(row.controller) == "teepees"      ? ORVANE_ACTOR_TEEPEES
                                : std::string(row.controller) == "pier_fantels" ? ORVANE_ACTOR_PIER_FANTELS
                                : std::string(row.controller) == "common_props" ? ORVANE_ACTOR_COMMON_PROPS
                                                                                : ORVANE_ACTOR_CRABS;
        ASSERT_TRUE(advance_until_active(*race, family));
        // Places the racer exactly on the actor. For the common prop this is the fault itself, as
        // there is no offset to take a direction from, so its change does nothing.
        actor_race_place_on(*race, 0, family, 0, 4 * M);
        row.change(*race);
        // Nonzero bytes in the counters reveal a resolve that clears the events before refusing.
        std::memset(&race->events.crab_contacts, 0x11, 8);
        // The copies are taken after the change and the fill, so they hold exactly what resolve is
        // given.
        auto world = std::make_unique<orvane_mesh_course_actors>(*race->world);
        const orvane_mesh_item_status status = race->items->status;
        const orvane_mesh_course_actor_events events = race->events;
        orvane_mesh_time_trial racers[2] = {race->racers[0], race->racers[1]};
        EXPECT_EQ(resolve(*race), 0);
        EXPECT_EQ(std::string(race->message), prefix + row.reason);
        EXPECT_EQ(std::memcmp(world.get(), race->world.get(), sizeof *world), 0);
        EXPECT_EQ(std::memcmp(&status, &race->items->status, sizeof status), 0);
        EXPECT_EQ(std::memcmp(&events, &race->events, sizeof events), 0);
        EXPECT_EQ(std::memcmp(racers, race->racers, sizeof racers), 0);
    }
}

// A full turn is 0x10000 and a quarter is 0x4000. Heading 0 points along -y, +x is 0x4000 and +y
// is 0x8000, so the diagonal between +x and +y falls halfway, at 0x6000.
TEST(Contacts, SourceHeadingAndVelocity) {
    const struct {
        int32_t f, g;
        uint16_t heading;
    } rows[] = {
        {0, 0x40000000, 0x8000}, {0, -0x40000000, 0}, {0x40000000, 0, 0x4000}, {-0x40000000, 0, 0xC000}, {0x2D413CCD, 0x2D413CCD, 0x6000},  // 45 degrees between +x and +y
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.f << " " << row.g);
        // Allows two units of error, about 0.01 degrees. The difference does not wrap, so a result
        // of 0xFFFF would count as 65535 away from heading 0.
        const int d = int(orvane_actor_source_heading(row.f, row.g)) - row.heading;
        EXPECT_LE(d < 0 ? -d : d, 2);
    }
    // 1 m/s at 1 metre per source unit: 1123584 / 2^18 = 4.28 units, 4 in 8.8 after truncation.
    EXPECT_EQ(orvane_actor_source_velocity(M, M), 4);
    // Truncation goes towards zero: -4.29 becomes -4, where rounding down would give -5.
    EXPECT_EQ(orvane_actor_source_velocity(-M, M), -4);
    // Multiplying comes before truncating: 100 * 4.286 = 428.6 gives 428, whereas truncating the
    // factor first would give 400.
    EXPECT_EQ(orvane_actor_source_velocity(100 * M, M), 428);
}

}  // namespace
