// The route aid's hazard seek among course actors on the ring: which actor becomes the target,
// how the kart is steered and slowed toward it, contacts and visits until the next lap, the
// family mask, the item press held back until the kart is lined up, and refusals that leave
// everything untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "race3d/route_aid_hazard.h"
#include "support/actor_race.h"

namespace {

constexpr int32_t M = 0x10000;

// One racer (racer 0 of two) driving along +x among actors placed on the x axis.
struct seek_scene {
    std::unique_ptr<actor_race> race;
    orvane_mesh_racer racer{};
    orvane_mesh_time_trial_pilot_seek_state state{};

    explicit seek_scene(const std::vector<actor_spec>& actors) {
        race = actor_race_open(actors, 2);
        if (!race) return;
        racer.course = &race->course->course;
        racer.rules = &race->kart_rules;
        racer.mode = 2;
    }
    // The kart's contact point at (x, y, z) metres, heading +x at `speed` m/s, on this tick and lap.
    void place(double x, double y, double z = 0, double speed = 0, uint32_t tick = 1, uint32_t laps = 0) {
        const int32_t at[3] = {static_cast<int32_t>(x * M), static_cast<int32_t>(y * M), static_cast<int32_t>(z * M)};
        actor_race_place(*race, 0, at, static_cast<int32_t>(speed * M));
        racer.run = race->racers[0];
        racer.run.tick = tick;
        racer.run.laps = laps;
    }
    int update(orvane_mesh_drive_input& input, uint32_t mask = 0, uint32_t index = 0) {
        return orvane_mesh_time_trial_pilot_seek_hazard(&state, &racer, index, race->items.get(), race->config.get(),
                                                        race->world.get(), &race->events, mask, &input);
    }
    // The events of a tick where racer `who` touched instance `bit` of the crab family.
    void crab_touched(uint32_t bit, uint32_t who = 0) {
        race->events = {};
        race->events.crab_contacts = uint64_t{1} << bit;
        race->events.bump_racers = static_cast<uint8_t>(1u << who);
    }
};

const orvane_mesh_drive_input route_input{-1234, 2};

bool same_input(const orvane_mesh_drive_input& a, const orvane_mesh_drive_input& b) {
    return a.steering == b.steering && a.buttons == b.buttons;
}

}  // namespace

TEST(RouteAidHazard, ChoosesTheNearestActorAheadAndDrivesToIt) {
    seek_scene s({actor_at("crabs", 1, -6), actor_at("snowmen", 2, 4), actor_at("common_props", 3, 13)});
    ASSERT_TRUE(s.race);
    s.place(0, -1);
    orvane_mesh_drive_input in = route_input;
    ASSERT_EQ(s.update(in), 1);
    EXPECT_EQ(s.state.target, 2u) << "the snowman 4 m ahead, not the crab behind";
    EXPECT_EQ(s.state.output_valid, 1);
    EXPECT_GT(in.steering, 0) << "the target lies on the kart's left";
    EXPECT_EQ(in.buttons, 1) << "standing still: accelerate";

    // A second call on the same tick hands out the same input without a new update.
    const orvane_mesh_time_trial_pilot_seek_state after = s.state;
    orvane_mesh_drive_input again = route_input;
    s.race->items->status.racers[0].hold_left = 5;  // would change the answer if it were recomputed
    ASSERT_EQ(s.update(again), 1);
    EXPECT_TRUE(same_input(again, in));
    EXPECT_EQ(std::memcmp(&after, &s.state, sizeof after), 0);
    s.race->items->status.racers[0].hold_left = 0;

    // Too fast for the approach speed (0.8 of the distance, at least 1.5 m/s): brake.
    s.place(0, 0, 0, 10, 2);
    in = route_input;
    ASSERT_EQ(s.update(in), 1);
    EXPECT_EQ(in.steering, 0);
    EXPECT_EQ(in.buttons, 2);

    // Within half a metre of the aim point: stop, braking only while still moving forward.
    s.place(3.7, 0, 0, 1, 3);
    in = route_input;
    ASSERT_EQ(s.update(in), 1);
    EXPECT_TRUE(same_input(in, {0, 2}));
    s.place(3.7, 0, 0, 0, 4);
    in = route_input;
    ASSERT_EQ(s.update(in), 1);
    EXPECT_TRUE(same_input(in, {0, 0}));

    // Past it slowly: full lock back toward it; past it fast: it is given up and visited.
    s.place(8, 0, 0, 2, 5);
    in = route_input;
    ASSERT_EQ(s.update(in), 1);
    EXPECT_EQ(in.steering, 0x7FFF);
    EXPECT_EQ(s.state.target, 2u);
    s.place(8, 0, 0, 10, 6);
    in = route_input;
    ASSERT_EQ(s.update(in), 1);
    EXPECT_EQ(s.state.target, 0u);
    EXPECT_EQ(s.state.output_valid, 0);
    EXPECT_TRUE(same_input(in, route_input));
    s.place(8, 0, 0, 10, 7);
    ASSERT_EQ(s.update(in), 1);
    EXPECT_EQ(s.state.target, 3u) << "the prop ahead, 9 m from the snowman given up";
    s.place(17, 0, 0, 10, 8);
    in = route_input;
    ASSERT_EQ(s.update(in), 1);
    EXPECT_EQ(s.state.target, 0u);
    EXPECT_EQ(s.state.output_valid, 0);
    EXPECT_TRUE(same_input(in, route_input)) << "nothing left ahead: the route aid drives";
}

TEST(RouteAidHazard, OnlyActorsInReachAreChosen) {
    struct reach_case {
        const char* name;
        double x, z;  // the kart's contact point; the snowman stands at (4, 0, 0)
        bool chosen;
    };
    // The kart stands its body height above its contact point.
    const reach_case cases[] = {
        {"4 m ahead", 0, 0, true},
        {"15 m ahead", -11, 0, true},
        {"16 m ahead", -12, 0, false},
        {"behind", 6, 0, false},
        {"2.5 m below", 0, 2.5 - 22938.0 / M, true},
        {"2.6 m below", 0, 2.6 - 22938.0 / M, false},
        {"6 m above", 0, -6 - 22938.0 / M, true},
        {"6.1 m above", 0, -6.1 - 22938.0 / M, false},
    };
    for (const reach_case& c : cases) {
        seek_scene s({actor_at("snowmen", 1, 4)});
        ASSERT_TRUE(s.race);
        ASSERT_EQ(s.race->kart_rules.body_height, 22938);
        s.place(c.x, 0, c.z);
        orvane_mesh_drive_input in = route_input;
        ASSERT_EQ(s.update(in), 1) << c.name;
        EXPECT_EQ(s.state.target != 0, c.chosen) << c.name;
        if (!c.chosen) {
            EXPECT_TRUE(same_input(in, route_input)) << c.name;
        }
    }
}

TEST(RouteAidHazard, TouchedTargetsAndTheirNeighboursWaitForTheNextLap) {
    // Crab at 4 m, snowman 6 m from it (a neighbour), prop 9 m from it (not one).
    seek_scene s({actor_at("crabs", 1, 4), actor_at("snowmen", 2, 10), actor_at("common_props", 3, 13)});
    ASSERT_TRUE(s.race);
    s.place(0, 0);
    orvane_mesh_drive_input in = route_input;
    ASSERT_EQ(s.update(in), 1);
    ASSERT_EQ(s.state.target, 1u);

    // Another racer's touch of the crab is not this racer's.
    s.crab_touched(0, 1);
    s.place(0, 0, 0, 0, 2);
    ASSERT_EQ(s.update(in), 1);
    EXPECT_EQ(s.state.target, 1u);
    EXPECT_EQ(s.state.contacts, 0);

    s.crab_touched(0);
    s.place(0, 0, 0, 0, 3);
    ASSERT_EQ(s.update(in), 1);
    EXPECT_EQ(s.state.contacts, 1);
    EXPECT_EQ(s.state.target, 3u) << "the snowman near the crab is skipped, the far prop chosen";

    // The prop given up as well: nothing is left this lap.
    s.race->events = {};
    s.race->events.common_prop_contacts = 1;
    s.race->events.bump_racers = 1;
    s.place(0, 0, 0, 0, 4);
    ASSERT_EQ(s.update(in), 1);
    s.race->events = {};
    s.place(0, 0, 0, 0, 5);
    in = route_input;
    ASSERT_EQ(s.update(in), 1);
    EXPECT_EQ(s.state.target, 0u);
    EXPECT_TRUE(same_input(in, route_input));

    // A new lap clears the visited set.
    s.place(0, 0, 0, 0, 6, 1);
    ASSERT_EQ(s.update(in), 1);
    EXPECT_EQ(s.state.target, 1u);
    EXPECT_EQ(s.state.lap, 1u);
    EXPECT_EQ(s.state.contacts, 2);

    // A tick that went back starts the state afresh.
    s.place(0, 0, 0, 0, 2, 1);
    ASSERT_EQ(s.update(in), 1);
    EXPECT_EQ(s.state.contacts, 0);
    EXPECT_EQ(s.state.tick, 2u);
}

TEST(RouteAidHazard, FamilyMaskSelectsFamilies) {
    struct mask_case {
        const char* name;
        uint32_t mask;
        uint32_t target;
    };
    const mask_case cases[] = {
        {"every family", 0, 1},
        {"snowmen only", 1u << ORVANE_ACTOR_SNOWMEN, 2},
        {"gearnots only", 1u << ORVANE_ACTOR_GEARNOTS, 3},
        {"a family not on the course", 1u << ORVANE_ACTOR_SEAGULLS, 0},
    };
    for (const mask_case& c : cases) {
        seek_scene s({actor_at("crabs", 1, 3), actor_at("snowmen", 2, 6), actor_at("gearnots", 3, 9)});
        ASSERT_TRUE(s.race);
        s.place(0, 0);
        orvane_mesh_drive_input in = route_input;
        ASSERT_EQ(s.update(in, c.mask), 1) << c.name;
        EXPECT_EQ(s.state.target, c.target) << c.name;
    }
}

TEST(RouteAidHazard, ItemPressWaitsUntilLinedUp) {
    seek_scene s({actor_at("crabs", 1, 4), actor_at("snowmen", 2, 40)});
    ASSERT_TRUE(s.race);
    s.place(0, 0);
    orvane_mesh_drive_input in = route_input;
    ASSERT_EQ(s.update(in), 1);
    ASSERT_EQ(s.state.lined_up, 0);
    EXPECT_EQ(orvane_mesh_time_trial_pilot_seek_item(&s.state, 1), 0) << "held back 4 m away";
    EXPECT_EQ(orvane_mesh_time_trial_pilot_seek_item(&s.state, 0), 0) << "still approaching";

    s.place(2, 0, 0, 0, 2);
    ASSERT_EQ(s.update(in), 1);
    EXPECT_EQ(s.state.lined_up, 1) << "2 m ahead, straight in front";
    EXPECT_EQ(orvane_mesh_time_trial_pilot_seek_item(&s.state, 0), 1) << "released now";
    EXPECT_EQ(orvane_mesh_time_trial_pilot_seek_item(&s.state, 0), 0) << "released once";

    // 2 m away but a metre to the side is not lined up; losing the target releases the press.
    s.place(2, 1, 0, 0, 3);
    ASSERT_EQ(s.update(in), 1);
    EXPECT_EQ(s.state.lined_up, 0);
    EXPECT_EQ(orvane_mesh_time_trial_pilot_seek_item(&s.state, 1), 0);
    s.crab_touched(0);
    s.place(2, 1, 0, 0, 4);
    ASSERT_EQ(s.update(in), 1);
    s.race->events = {};
    EXPECT_EQ(s.state.target, 0u);
    EXPECT_EQ(orvane_mesh_time_trial_pilot_seek_item(&s.state, 0), 1);
    EXPECT_EQ(orvane_mesh_time_trial_pilot_seek_item(nullptr, 1), 1);
}

TEST(RouteAidHazard, HoldsRefusalsAndPassThrough) {
    seek_scene s({actor_at("crabs", 1, 4)});
    ASSERT_TRUE(s.race);
    s.place(0, 0);
    const orvane_mesh_time_trial_pilot_seek_state before = s.state;
    orvane_mesh_drive_input in = route_input;
    EXPECT_EQ(s.update(in, 0, 2), 0) << "racer 2 of two";
    EXPECT_EQ(s.update(in, 0, 8), 0);
    EXPECT_EQ(orvane_mesh_time_trial_pilot_seek_hazard(&s.state, &s.racer, 0, s.race->items.get(),
                                                       s.race->config.get(), s.race->world.get(), nullptr, 0, &in),
              0);
    EXPECT_EQ(std::memcmp(&before, &s.state, sizeof before), 0);
    EXPECT_TRUE(same_input(in, route_input));

    // An item hold stops the kart, target or not.
    s.race->items->status.racers[0].hold_left = 10;
    ASSERT_EQ(s.update(in), 1);
    EXPECT_TRUE(same_input(in, {0, 0}));
    EXPECT_EQ(s.state.output_valid, 1);
    s.race->items->status.racers[0].hold_left = 0;

    // Outside racing, frozen or in hazard grace the route aid's input passes.
    const auto passes = [&](uint32_t tick, void (*edit)(orvane_mesh_time_trial&)) {
        s.place(0, 0, 0, 0, tick);
        edit(s.racer.run);
        orvane_mesh_drive_input i = route_input;
        EXPECT_EQ(s.update(i), 1);
        EXPECT_TRUE(same_input(i, route_input));
        EXPECT_EQ(s.state.output_valid, 0);
    };
    passes(2, [](orvane_mesh_time_trial& r) { r.phase = 0; });
    passes(3, [](orvane_mesh_time_trial& r) { r.kart.hold_ticks = 4; });
    passes(4, [](orvane_mesh_time_trial& r) { r.hazard_grace = 4; });

    // A target that never comes is given up after 900 updates.
    s.place(0, 0, 0, 0, 10);
    in = route_input;
    ASSERT_EQ(s.update(in), 1);
    ASSERT_EQ(s.state.target, 1u);
    for (uint32_t t = 11; t < 10 + 900 && s.state.target == 1; ++t) {
        s.racer.run.tick = t;
        ASSERT_EQ(s.update(in), 1);
    }
    EXPECT_EQ(s.state.target, 1u);
    EXPECT_EQ(s.state.target_ticks, 899u);
    s.racer.run.tick = 910;
    ASSERT_EQ(s.update(in), 1);
    EXPECT_EQ(s.state.target, 1u);
    s.racer.run.tick = 911;
    ASSERT_EQ(s.update(in), 1);
    EXPECT_EQ(s.state.target, 0u);
    EXPECT_EQ(s.state.contacts, 0);
}
