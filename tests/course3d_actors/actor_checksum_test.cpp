// The actor world checksum: the start value pinned by an empty world, every fed field moving
// the value, the blocks a family's absence leaves out, ground follow, and the refusals.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/fnv.h"
#include "course3d_actors/checksum.h"
#include "support/actor_race.h"

namespace {

using world_edit = std::function<void(orvane_mesh_course_actors&)>;

// In these tests a sum of 0 means that the checksum refused the world, so checks on valid worlds
// must also rule out 0.
uint64_t sum(const orvane_mesh_course_actors& w) { return orvane_mesh_course_actors_checksum(&w); }

// Gives one actor to each controller name, with orders counting up from 1 and x going -60, -54,
// -48 and so on. The orders must differ, because the config open refuses actors of different
// families that share one.
std::vector<actor_spec> every_family() {
    std::vector<actor_spec> specs;
    int32_t x = -60;
    uint32_t order = 1;
    for (const std::string& name : actor_controllers()) {
        specs.push_back(actor_at(name, order++, x));
        x += 6;
    }
    return specs;
}

TEST(ActorChecksum, EmptyWorldPinsTheStartValue) {
    auto race = actor_race_open({}, 1);
    ASSERT_TRUE(race);
    const orvane_mesh_course_actors& w = *race->world;
    // The value saved replays carry for an empty world at tick 0: the start value must not change.
    EXPECT_EQ(sum(w), 0xB363B966208B9C9Bull);
    // By the rule: S and M over a crab count of 0, the tick's four bytes, then the empty coin and
    // sky hashes.
    const uint64_t p = TOVA_FNV1A64_PRIME;
    // An FNV-1a step XORs a byte in and multiplies by the prime. XOR with a zero byte changes
    // nothing, so the four zero bytes of the crab count come down to four multiplications, p to
    // the fourth, with unsigned wraparound.
    uint64_t h = ORVANE_MESH_ACTORS_CHECKSUM_START * (p * p * p * p);
    // The tick is 0 as well, so its four bytes are again four plain multiplications.
    for (int i = 0; i < 4; ++i) h *= p;
    // Each hash takes the running value and returns the next one, so the order is part of the
    // format: coins first, then sky. Swapping the two lines would give another value.
    h = orvane_mesh_course_coins_hash(&w.coins, h);
    h = orvane_mesh_sky_hash(&w.sky, h);
    EXPECT_EQ(sum(w), h);
    EXPECT_EQ(orvane_mesh_course_actors_checksum(nullptr), 0u);
}

TEST(ActorChecksum, EveryFedFieldMovesTheValue) {
    // Every family is present because an absent one drops its block from the sum, and an edit to
    // its record 0 would then go unnoticed.
    auto race = actor_race_open(every_family(), 2);
    ASSERT_TRUE(race);
    const uint64_t base = sum(*race->world);
    // A base of 0 would mean the unedited world was refused, and the comparisons below would prove
    // nothing.
    ASSERT_NE(base, 0u);
    // Several edits touch slots far past the two racers, such as damage_cooldowns[7],
    // strong_hits[5] and haunts[15]. Those arrays are fed to the sum whether or not a slot is in
    // use, so stale data in an idle slot changes the value.
    const struct {
        const char* what;
        world_edit edit;
    } rows[] = {
        {"tick", [](auto& w) { w.tick = 1; }},
        {"crab", [](auto& w) { w.crabs[0].knocked = 1; }},
        {"snowman", [](auto& w) { w.snowmen.records[0].counter += 1; }},
        {"penguin", [](auto& w) { w.penguins.records[0].timer += 1; }},
        {"mouse", [](auto& w) { w.mice.records[0].peek ^= 1; }},
        {"gulpa", [](auto& w) { w.gulpas.records[0].armed ^= 1; }},
        {"gulpa victim", [](auto& w) { w.victims[0] = 1; }},
        {"capture record", [](auto& w) { w.captures[7].up[2] = 1; }},
        {"seagull", [](auto& w) { w.seagulls.records[0].step += 1; }},
        {"lava bubble", [](auto& w) { w.lava_bubbles.records[0].descending ^= 1; }},
        {"damage cooldown", [](auto& w) { w.damage_cooldowns[7] = 1; }},
        {"dolmar", [](auto& w) { w.dolmars.records[0].phase += 1; }},
        {"crush state", [](auto& w) { w.crush[3].affine.affine_pending = 1; }},
        {"cannonball", [](auto& w) { w.cannonballs.records[0].burst = 20; }},
        {"strong hit", [](auto& w) { w.strong_hits[5].variant = 1; }},
        {"fantel", [](auto& w) { w.fantels.records[0].facing = -256; }},
        {"touched ghosts", [](auto& w) { w.touched_ghosts = 2; }},
        {"released ghosts", [](auto& w) { w.released_ghosts = 2; }},
        {"rock head", [](auto& w) { w.rocks.records[0].order += 1; }},
        {"rock block", [](auto& w) { w.rocks.records[0].rock_drift = 1; }},
        {"teepee block", [](auto& w) { w.teepees.records[0].rider_state = 1; }},
        {"teepee anchor", [](auto& w) { w.teepee_positions[0][1] += 1; }},
        {"teepee height", [](auto& w) { w.teepee_heights[0] += 1; }},
        {"falling star", [](auto& w) { w.falling_stars.records[0].spin += 1; }},
        {"thundercloud", [](auto& w) { w.thunderclouds.records[0].look ^= 1; }},
        {"lightning level", [](auto& w) { w.lightning[1] = 3; }},
        {"common prop head", [](auto& w) { w.common_props.records[0].art_frame += 1; }},
        {"common prop art byte", [](auto& w) { w.common_props.records[0].sound_toggle = 1; }},
        {"gearnot block", [](auto& w) { w.gearnots.records[0].stride_side ^= 1; }},
        {"zebbin block", [](auto& w) { w.zebbin.records[0].fly_reverse ^= 1; }},
        {"pier block", [](auto& w) { w.pier_fantels.records[0].ghost_phase += 0x400; }},
        {"visual state", [](auto& w) { w.visual_state += 1; }},
        {"haunted racers", [](auto& w) { w.haunted = 4; }},
        {"haunt slot", [](auto& w) { w.haunts[15].far_side = 1; }},
        {"haunt origin", [](auto& w) { w.haunt_origins[15][2] = 1; }},
        {"haunt ghost", [](auto& w) { w.haunt_ghosts[15] = 1; }},
        {"contact cooldown", [](auto& w) { w.contact_cooldowns[6] = 1; }},
        {"ground offset", [](auto& w) { w.ground[3][0] = 1; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row edits its own copy, so one change is measured at a time and two edits cannot
        // cancel out or mask each other.
        auto w = std::make_unique<orvane_mesh_course_actors>(*race->world);
        row.edit(*w);
        EXPECT_NE(sum(*w), base);
    }
    // Fields outside the fed ones leave it alone: the crab's pad, the haunt slot's spare byte.
    auto w = std::make_unique<orvane_mesh_course_actors>(*race->world);
    // The sum goes over chosen fields and not the raw memory of the world. Both bytes are changed
    // at once, and the value must still equal the base.
    w->crabs[0].pad[0] = 9;
    w->haunts[3].spare = 9;
    EXPECT_EQ(sum(*w), base);
}

TEST(ActorChecksum, CooldownsCountOnlyWithFamiliesBeyondCrabs) {
    auto crabs = actor_race_open({actor_at("crabs", 1, 0)}, 2);
    auto mice = actor_race_open({actor_at("crabs", 1, 0), actor_at("mice", 2, 6)}, 2);
    ASSERT_TRUE(crabs && mice);
    // Each world is compared with its own unedited sum, since the extra mouse already makes the
    // two base values differ. The same edit must be ignored with crabs alone and counted once mice
    // are there.
    for (auto* race : {crabs.get(), mice.get()}) {
        auto w = std::make_unique<orvane_mesh_course_actors>(*race->world);
        w->contact_cooldowns[1] = 8;
        if (race == crabs.get()) {
            EXPECT_EQ(sum(*w), sum(*race->world));
        } else EXPECT_NE(sum(*w), sum(*race->world));
    }
}

TEST(ActorChecksum, GroundFollowAndRefusals) {
    auto race = actor_race_open({actor_at("crabs", 1, 0), actor_at("snowmen", 2, 6)}, 1);
    ASSERT_TRUE(race);
    const orvane_mesh_course_actors& base = *race->world;
    auto w = std::make_unique<orvane_mesh_course_actors>(base);
    w->ground_follow = 1;  // every offset 0: the "GND1" block alone moves the value
    EXPECT_NE(sum(*w), sum(base));
    // Differing from the base is not enough, because a refusal would differ too. This check shows
    // that the world was accepted.
    EXPECT_NE(sum(*w), 0u);
    // 0x20000000 is the largest offset accepted. One more is refused, and the limit is the same on
    // the negative side, where -0x20000001 gives 0.
    w->ground[0][0] = 0x20000000;
    EXPECT_NE(sum(*w), 0u);
    w->ground[0][0] = 0x20000001;
    EXPECT_EQ(sum(*w), 0u);
    w->ground[0][0] = -0x20000001;
    EXPECT_EQ(sum(*w), 0u);
    // Slot 0 goes back to a valid offset first, so the refusal that follows can come only from
    // slot 1.
    w->ground[0][0] = 0;
    w->ground[0][1] = 1;  // beyond the one live crab
    EXPECT_EQ(sum(*w), 0u);
    // Starts from a clean copy, which drops both the ground follow flag and the offset set above.
    w = std::make_unique<orvane_mesh_course_actors>(base);
    w->ground[0][0] = 1;  // an offset without ground follow
    EXPECT_EQ(sum(*w), 0u);
    w = std::make_unique<orvane_mesh_course_actors>(base);
    // The config tests accept 64 instances of a family and no more. A count of 65 refuses the
    // whole sum instead of hashing the first 64 records.
    w->snowmen.count = 65;
    EXPECT_EQ(sum(*w), 0u);
    w = std::make_unique<orvane_mesh_course_actors>(base);
    // A refusal inside a nested hash must come out as 0 for the whole world and not be mixed into
    // the running value.
    w->coins.enabled = 2;  // the coin hash refuses
    EXPECT_EQ(sum(*w), 0u);
}

}  // namespace
