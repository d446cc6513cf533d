// The actor world of a race: init from the configuration (pier ghosts' bob phases by placement
// order, walkers lifted onto the floor), poses and views by the family table, the haunt and
// rider views, and the per-tick rider preparation. Refused calls leave every output as it was.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "course3d_actors/actor_world.h"
#include "course3d_physics/collision_index.h"
#include "race2d/course_props.h"
#include "support/course_actor_payloads.h"
#include "support/actor_fixture.h"
#include "support/course3d_fixture.h"
#include "support/course3d_ring.h"
#include "support/sky_payloads.h"

namespace {

using edit_fn = std::function<void(c3d_course&, std::vector<raw_pack_entry>&)>;

// A flat floor at z = 0 over +-100 m: two triangles sharing their diagonal.
struct flat_floor {
    // The two callbacks set below capture nothing and ignore the context they are given, so they
    // convert to plain function pointers and need no state from this object.
    orvane_mesh mesh{};
    flat_floor() {
        mesh.context = this;
        mesh.triangle_count = 2;
        mesh.triangle = [](void*, uint32_t i, orvane_mesh_triangle* out) {
            const int32_t m = 100 * 0x10000;
            orvane_mesh_triangle t{};
            t.a = {-m, -m, 0};
            // Triangle 0 runs (-m,-m), (m,-m), (m,m) and triangle 1 runs (-m,-m), (m,m), (-m,m).
            // Both turn counterclockwise seen from above, so the two halves face the same way.
            t.b = i == 0 ? orvane_fixed_3d_vec{m, -m, 0} : orvane_fixed_3d_vec{m, m, 0};
            t.c = i == 0 ? orvane_fixed_3d_vec{m, m, 0} : orvane_fixed_3d_vec{-m, m, 0};
            t.respawn_row = 0xFFFFFFFFu;
            *out = t;
            // The output is filled even for an index past the end; the return value alone tells
            // the caller that only 0 and 1 are triangles.
            return i < 2 ? 1 : 0;
        };
        mesh.surface = [](void*, uint32_t, orvane_mesh_surface* out) {
            *out = orvane_mesh_surface{};
            return 1;
        };
    }
};

// Keeps the course, the configuration opened from it and a world together for one test. The world
// is only value-initialised here; a test must run an init before it means anything.
struct actors_course {
    std::unique_ptr<sky_course> course;
    std::unique_ptr<orvane_mesh_course_actors_config> config = std::make_unique<orvane_mesh_course_actors_config>();
    std::unique_ptr<orvane_mesh_course_actors> world = std::make_unique<orvane_mesh_course_actors>();
    char message[256] = {};
};

// Opens the course and then its configuration, but leaves the world to the caller, since several
// tests check the init itself. A failed open is recorded without ending the test, and the object
// is returned all the same. The configuration is not tried when the course did not open.
std::unique_ptr<actors_course> open_with(const std::vector<actor_spec>& actors, const edit_fn& edit = {}) {
    auto out = std::make_unique<actors_course>();
    out->course = actor_course(actors, edit);
    if (!out->course->opened ||
        !orvane_mesh_course_actors_config_open(&out->course->course, out->config.get(), out->message,
                                               sizeof out->message))
        ADD_FAILURE() << out->course->message << " " << out->message;
    return out;
}

// Gives the least an actor needs: its family, its placement order and the height of its anchor.
// Only common_props gets a code of its own here; the other families keep the default one.
actor_spec actor(const std::string& controller, uint32_t order = 0, int32_t z = 0) {
    actor_spec a;
    a.controller = controller;
    a.order = order;
    a.anchor[2] = z;
    if (controller == "common_props") a.code = 0x60000;
    return a;
}

void ground_follow_on(c3d_course& c, std::vector<raw_pack_entry>&) {
    c.add_meta_property("tova:actor-ground-follow", 0, 1);
}

TEST(ActorWorld, GroundFollowNeedsGeometryAndARefusedInitWritesNothing) {
    auto a = open_with({actor("crabs")}, ground_follow_on);
    // A pattern instead of zeroes makes a stray write visible even when the value written is zero.
    std::memset(a->world.get(), 0x3C, sizeof *a->world);
    const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(a->world.get()),
                                      reinterpret_cast<uint8_t*>(a->world.get()) + sizeof *a->world);
    char message[256];
    EXPECT_EQ(orvane_mesh_course_actors_init(a->config.get(), a->world.get(), message, sizeof message), 0);
    EXPECT_STREQ(message, "3D course=300 source actors: invalid init");
    EXPECT_EQ(orvane_mesh_course_actors_init(nullptr, a->world.get(), message, sizeof message), 0);
    // Without a configuration there is no course number to report, so the message falls back to 0.
    EXPECT_STREQ(message, "3D course=0 source actors: invalid init");
    // One comparison covers both refusals above, because neither may touch the world.
    EXPECT_EQ(std::memcmp(before.data(), a->world.get(), before.size()), 0);
    flat_floor floor;
    ASSERT_EQ(orvane_mesh_course_actors_init_on_course(a->config.get(), &floor.mesh, a->world.get(), message,
                                                       sizeof message),
              1)
        << message;
    EXPECT_EQ(world_valid(a->config.get(), a->world.get()), 1);
    EXPECT_EQ(a->world->ground_follow, 1);
    // Following the ground again on a world already placed is allowed. The same call without a
    // mesh is refused with a message of its own, unlike the general one that init gives.
    EXPECT_EQ(ground_follow(a->config.get(), &floor.mesh, a->world.get(), message, sizeof message), 1);
    EXPECT_EQ(ground_follow(a->config.get(), nullptr, a->world.get(), message, sizeof message), 0);
    EXPECT_STREQ(message, "3D course=300 source actors: ground-follow requires geometry");
}

// Walks the limits of how far a walker's anchor may lie from the floor at z = 0. One metre above
// (0x10000) passes and one step more fails; 2 steps below passes and 3 fails. At 7 below, the
// support lookup itself fails with status 4 before any clearance is measured, and 0x10000000,
// which is 4096 m, is refused as a position.
TEST(ActorWorld, AnchorClearanceOverTheFloor) {
    const std::string p = "3D course=300 source actors: ";
    const struct {
        const char* family;
        int32_t z;
        std::string line;  // empty: passes
    } rows[] = {
        {"crabs", 0x10000, ""},
        {"crabs", 0x10001, p + "crab[0] ground-follow initial anchor clearance (0..1m, 2 LSB reserve) (status=1)"},
        {"penguins", -2, ""},
        {"penguins", -3, p + "penguin[0] ground-follow initial anchor clearance (0..1m, 2 LSB reserve) (status=1)"},
        {"mice", -7, p + "mouse[0] ground-follow initial support (status=4)"},
        {"gearnots", 0x10001, p + "Gearnot[0] ground-follow initial anchor clearance (0..1m, 2 LSB reserve) (status=1)"},
        {"crabs", 0x10000000, p + "crab[0] ground-follow position domain (status=1)"},
    };
    flat_floor floor;
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.family) + " " + std::to_string(r.z));
        auto a = open_with({actor(r.family, 0, r.z)}, ground_follow_on);
        std::memset(a->world.get(), 0x3C, sizeof *a->world);
        char message[256] = "";
        const int ok = orvane_mesh_course_actors_init_on_course(a->config.get(), &floor.mesh, a->world.get(), message,
                                                                sizeof message);
        EXPECT_EQ(ok, r.line.empty() ? 1 : 0);
        if (!r.line.empty()) {
            EXPECT_EQ(std::string(message), r.line);
            // A refused init must leave the pattern in place; the first byte stands for the rest
            // here, and the whole world is compared in the test before this one.
            EXPECT_EQ(reinterpret_cast<uint8_t*>(a->world.get())[0], 0x3C);
        }
        // The follow that keeps the starting supports answers the same when it looks them up and
        // when it reads them back, on a world of the same family placed on the floor.
        auto placed = open_with({actor(r.family)}, ground_follow_on);
        ASSERT_EQ(orvane_mesh_course_actors_init_on_course(placed->config.get(), &floor.mesh, placed->world.get(),
                                                           message, sizeof message),
                  1)
            << message;
        // Declared outside the loop so that it lives through both passes: it is empty on the first
        // and holds what that pass looked up on the second.
        orvane_actor_ground_supports kept{};
        for (int pass = 0; pass < 2; ++pass) {
            // Each pass starts from a new copy of the placed world, so the offsets written by the
            // first cannot help the second to its answer.
            auto world = std::make_unique<orvane_mesh_course_actors>(*placed->world);
            char line[256] = "";
            // The configuration comes from the row under test while the world comes from an actor
            // at height 0. The refusal therefore has to come from the configured anchor, and its
            // message must match the one init gave.
            EXPECT_EQ(orvane_actor_ground_follow_in(*a->config, &floor.mesh, *world, line, sizeof line, &kept), ok);
            EXPECT_EQ(std::string(line), r.line);
            if (ok) {
                // Compared only on success, because after a refusal the row's own world still
                // holds the fill pattern.
                EXPECT_EQ(std::memcmp(world->ground, a->world->ground, sizeof world->ground), 0);
            }
        }
    }
}

TEST(ActorWorld, PierGhostsDrawTheirPhasesInPlacementOrder) {
    // The actors are listed with order 7 first and order 3 second, so drawing by list position and
    // drawing by order give different results.
    auto a = open_with({actor("pier_fantels", 7), actor("pier_fantels", 3)},
                       [](c3d_course& c, auto&) { c.add_meta_property("tova:actor-visual-seed", 0, 1234); });
    char message[256];
    ASSERT_EQ(orvane_mesh_course_actors_init(a->config.get(), a->world.get(), message, sizeof message), 1) << message;
    // Each ghost takes one step of the generator, with unsigned wraparound. From seed 1234 the
    // first step gives 233191843; shifted right by 16 that is 0xDE6, and the mask leaves a phase
    // of 0xC00.
    const uint32_t first = 1234u * 1103515245u + 12345u, second = first * 1103515245u + 12345u;
    EXPECT_EQ(a->world->pier_fantels.records[1].ghost_phase, (first >> 16) & 0x7C00);   // order 3
    EXPECT_EQ(a->world->pier_fantels.records[0].ghost_phase, (second >> 16) & 0x7C00);  // order 7
    // The world keeps the state after the last draw, so a later draw continues the sequence
    // instead of repeating it.
    EXPECT_EQ(a->world->visual_state, second);
    EXPECT_EQ(world_valid(a->config.get(), a->world.get()), 1);
    // Without pier ghosts the generator stays 0, and a nonzero state is refused.
    auto b = open_with({actor("crabs")});
    ASSERT_EQ(orvane_mesh_course_actors_init(b->config.get(), b->world.get(), message, sizeof message), 1);
    EXPECT_EQ(b->world->visual_state, 0u);
    b->world->visual_state = 1;
    EXPECT_EQ(world_valid(b->config.get(), b->world.get()), 0);
}

TEST(ActorWorld, HauntViewsOfInactiveAndActiveSlots) {
    auto a = open_with({actor("pier_fantels", 1)});
    char message[256];
    ASSERT_EQ(orvane_mesh_course_actors_init(a->config.get(), a->world.get(), message, sizeof message), 1);
    orvane_mesh_course_actor_view view;
    // The fill shows that the view of an inactive slot is written out in full as zeroes, and not
    // just left alone.
    std::memset(&view, 0x77, sizeof view);
    // An empty slot is a valid question with a zero view as its answer. Slot 16 is past the last
    // of the 16 slots, so that call is refused.
    ASSERT_EQ(orvane_mesh_course_actors_haunt_view(a->config.get(), a->world.get(), 3, &view), 1);
    const orvane_mesh_course_actor_view zero{};
    EXPECT_EQ(std::memcmp(&view, &zero, sizeof view), 0);
    EXPECT_EQ(orvane_mesh_course_actors_haunt_view(a->config.get(), a->world.get(), 16, &view), 0);

    // The record is filled in by hand, and its fields have to agree with one another: the validity
    // check below passes only for a combination of phase, victim and art word that belongs
    // together.
    orvane_fantel_attack& h = a->world->haunts[2];
    h.active = 1;
    h.phase = 3;
    h.victim = 1;
    h.visible = 1;
    h.art_word = 0x100;
    h.x_q16 = 0x20000;  // two source units at 1 m a unit
    a->world->haunt_origins[2][0] = 0x50000;
    ASSERT_EQ(haunt_valid(a->config.get(), a->world.get(), 2), 1);
    ASSERT_EQ(orvane_mesh_course_actors_haunt_view(a->config.get(), a->world.get(), 2, &view), 1);
    // The view adds the haunt's offset to the origin of its slot: 0x50000 + 0x20000 = 0x70000, or
    // 5 m + 2 m.
    EXPECT_EQ(view.x, 0x70000);
    EXPECT_EQ(view.shown, 1);
    EXPECT_EQ(view.flipped, 0);
    EXPECT_EQ(view.y_scale, 256);
    EXPECT_EQ(view.model, COURSE3D_FIXTURE_MODEL_ID);
    // The art word has to match the phase. 0x100 was right for phase 3 but is refused in phase 7,
    // which needs 0xFF00, the same size with the sign turned when read as 16 bits.
    h.phase = 7;  // flying off faces away
    EXPECT_EQ(haunt_valid(a->config.get(), a->world.get(), 2), 0);
    h.art_word = 0xFF00;
    EXPECT_EQ(haunt_valid(a->config.get(), a->world.get(), 2), 1);
    // The slot names its ghost by index, and with a single pier ghost only index 0 exists.
    a->world->haunt_ghosts[2] = 1;  // only one pier ghost
    EXPECT_EQ(haunt_valid(a->config.get(), a->world.get(), 2), 0);
}

// The world check answers for the per-racer blocks and the haunt slots as one slot at a time
// would: any byte in a block its configuration has no use for is refused, wherever it lies, and
// a record the configuration allows is accepted beside empty ones.
TEST(ActorWorld, WorldCheckOfThePerRacerBlocksAndHauntSlots) {
    struct Case {
        const char* name;
        std::function<void(orvane_mesh_course_actors&)> edit;
        int valid;
    };
    // Shared by two cases, so that the stray byte in slot 11 is refused beside a record which is
    // known to be accepted by itself.
    const auto active_haunt = [](orvane_mesh_course_actors& w) {
        orvane_fantel_attack& h = w.haunts[2];
        h.active = 1;
        h.phase = 3;
        h.victim = 1;
        h.visible = 1;
        h.art_word = 0x100;
        w.haunt_origins[2][0] = 0x50000;
    };
    // On this course only the haunt slots have a use, so one nonzero field in a strong hit, crush
    // or capture is enough for a refusal. Several cases sit in the last slot or the last word,
    // where a check that compares in blocks could stop short.
    const Case pier_only[] = {
        {"as set up", [](orvane_mesh_course_actors&) {}, 1},
        {"an active haunt", active_haunt, 1},
        {"an active haunt beside a stray byte", [&](orvane_mesh_course_actors& w) {
             active_haunt(w);
             w.haunts[11].far_side = 1;
         },
         0},
        {"the last haunt slot", [](orvane_mesh_course_actors& w) { w.haunts[15].far_side = 1; }, 0},
        {"a haunt origin", [](orvane_mesh_course_actors& w) { w.haunt_origins[9][1] = 1; }, 0},
        {"a haunt ghost", [](orvane_mesh_course_actors& w) { w.haunt_ghosts[15] = 1; }, 0},
        {"a strong hit without strong hitters", [](orvane_mesh_course_actors& w) { w.strong_hits[6].variant = 1; }, 0},
        {"a crush without dolmars", [](orvane_mesh_course_actors& w) { w.crush[7].timer = 1; }, 0},
        {"a capture without capture surfaces", [](orvane_mesh_course_actors& w) { w.captures[3].ticks = 1; }, 0},
        {"the last capture's last word", [](orvane_mesh_course_actors& w) { w.captures[7].up[2] = 1; }, 0},
    };
    auto a = open_with({actor("pier_fantels", 1)});
    char message[256];
    ASSERT_EQ(orvane_mesh_course_actors_init(a->config.get(), a->world.get(), message, sizeof message), 1) << message;
    for (const Case& c : pier_only) {
        // Every case edits its own copy of the world as set up, so no edit carries over into the
        // next case.
        auto w = std::make_unique<orvane_mesh_course_actors>(*a->world);
        c.edit(*w);
        EXPECT_EQ(world_valid(a->config.get(), w.get()), c.valid) << c.name;
    }
    // Here the configuration has a use for the blocks, so their contents are judged by value. A
    // strength of 192 is accepted and 193 is not, and a pending affine flag alone does not make an
    // acceptable crush state.
    const Case hitters[] = {
        {"as set up", [](orvane_mesh_course_actors&) {}, 1},
        {"a strong hit at rest", [](orvane_mesh_course_actors& w) { w.strong_hits[2].strength = 192; }, 1},
        {"a strong hit off its steps", [](orvane_mesh_course_actors& w) { w.strong_hits[2].strength = 193; }, 0},
        {"a crush state", [](orvane_mesh_course_actors& w) { w.crush[0].affine.affine_pending = 1; }, 0},
    };
    auto b = open_with({actor("cannonballs", 1), actor("dolmars", 2)});
    ASSERT_EQ(orvane_mesh_course_actors_init(b->config.get(), b->world.get(), message, sizeof message), 1) << message;
    for (const Case& c : hitters) {
        auto w = std::make_unique<orvane_mesh_course_actors>(*b->world);
        c.edit(*w);
        EXPECT_EQ(world_valid(b->config.get(), w.get()), c.valid) << c.name;
    }
}

// The rider side of one race: items, karts, inputs and the event record, with every kart in phase
// 1. The arrays have room for 8, so n must not exceed that.
struct race {
    std::unique_ptr<orvane_mesh_items> items = std::make_unique<orvane_mesh_items>();
    orvane_mesh_time_trial racers[8]{};
    orvane_mesh_course_racer_input inputs[8]{};
    orvane_mesh_course_actor_events events{};
    explicit race(uint32_t n) {
        // The tests compare this record byte by byte, so the padding is zeroed along with the
        // fields.
        std::memset(items.get(), 0, sizeof *items);
        // Preparation requires the status count to match the number of racers passed in, so both
        // parts are given the same n and a row can then break one of them on purpose.
        items->status.racer_count = uint8_t(n);
        items->inventory.racer_count = uint8_t(n);
        for (auto& r : racers) r.phase = 1;
    }
};

TEST(ActorWorld, PrepareDriveRefusesAndLeavesEverythingAsItWas) {
    auto a = open_with({actor("teepees", 1)});
    char message[256];
    ASSERT_EQ(orvane_mesh_course_actors_init(a->config.get(), a->world.get(), message, sizeof message), 1);
    const std::string preturn = "3D course=300 source actors: invalid source rider preturn";
    const struct {
        const char* what;
        // The number passed to the call, which can differ from what the fixture holds.
        uint32_t count;
        std::function<void(race&)> change;
        std::string line;
    } rows[] = {
        {"no racers", 0, {}, preturn},
        {"nine racers", 9, {}, preturn},
        {"status count", 2, [](race& r) { r.items->status.racer_count = 3; }, preturn},
        {"frozen items", 2, [](race& r) { r.items->inventory.zero = 1; }, preturn},
        {"input flags 16", 2, [](race& r) { r.inputs[1].flags = 16; }, "3D course=300 source actors: invalid source rider clock/input"},
        {"run phase 3", 2, [](race& r) { r.racers[0].phase = 3; }, "3D course=300 source actors: invalid source rider clock/input"},
        {"negative clock", 2, [](race& r) { r.items->status.racers[1].hold_left = -1; }, "3D course=300 source actors: invalid source rider clock/input"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Nine racers are tested by passing 9 to the call while the fixture is built with 8, the
        // size of its arrays.
        race r(row.count > 8 ? 8 : row.count);
        if (row.change) row.change(r);
        // The refused call must not even clear the event record, and clearing would go unnoticed
        // on a record of zeroes.
        std::memset(&r.events, 0x11, sizeof r.events);
        const auto items_before = *r.items;
        const auto events_before = r.events;
        auto world_before = std::make_unique<orvane_mesh_course_actors>(*a->world);
        EXPECT_EQ(orvane_mesh_course_actors_prepare_drive(a->config.get(), a->world.get(), r.items.get(), r.inputs,
                                                          r.racers, row.count, &r.events, message, sizeof message),
                  0);
        EXPECT_EQ(std::string(message), row.line);
        // Items, events and world are compared after each row, so a refusal found late, such as a
        // bad input on racer 1, must not leave racer 0 already counted down.
        EXPECT_EQ(std::memcmp(&items_before, r.items.get(), sizeof items_before), 0);
        EXPECT_EQ(std::memcmp(&events_before, &r.events, sizeof r.events), 0);
        EXPECT_EQ(std::memcmp(world_before.get(), a->world.get(), sizeof *world_before), 0);
    }
}

TEST(ActorWorld, TeepeeRiderClockCountsDownByTen) {
    auto a = open_with({actor("teepees", 1)});
    char message[256];
    ASSERT_EQ(orvane_mesh_course_actors_init(a->config.get(), a->world.get(), message, sizeof message), 1);
    race r(2);
    r.items->status.racers[0].hold_left = 25;
    r.items->status.racers[1].hold_left = 25;
    // The count needs bit 0 of the flags with bit 0 of the previous buttons clear. No kart tick
    // runs in this test, so the same input counts as a new press on all three calls.
    r.inputs[0].flags = 1;
    r.racers[1].kart.hold_ticks = 4;  // held: its clock is reset
    // From 25 the clock goes to 15, then 5, and then stops at 0 instead of going to -5, which the
    // preparation would refuse as a negative clock.
    const int16_t expected[3] = {15, 5, 0};
    for (int t = 0; t < 3; ++t) {
        ASSERT_EQ(orvane_mesh_course_actors_prepare_drive(a->config.get(), a->world.get(), r.items.get(), r.inputs,
                                                          r.racers, 2, &r.events, message, sizeof message),
                  1)
            << message;
        EXPECT_EQ(r.items->status.racers[0].hold_left, expected[t]);
        EXPECT_EQ(r.items->status.racers[1].hold_left, 0);
        // The event record carries the clock as it stands after this tick's count, not before it.
        EXPECT_EQ(r.events.rider_turns2[0], uint16_t(expected[t]));
        // Both racers are in the mask, including the one whose clock was reset to 0. The first
        // mask stays empty on this course, which has teepees only.
        EXPECT_EQ(r.events.rider_mask2, 3);
        EXPECT_EQ(r.events.rider_mask, 0);
    }
    // Held buttons do not count again: bit 0 of the previous buttons set.
    r.items->status.racers[0].hold_left = 25;
    r.racers[0].kart.previous_buttons = 1;
    ASSERT_EQ(orvane_mesh_course_actors_prepare_drive(a->config.get(), a->world.get(), r.items.get(), r.inputs,
                                                      r.racers, 2, &r.events, message, sizeof message),
              1);
    EXPECT_EQ(r.items->status.racers[0].hold_left, 25);
    // Without teepees and pier ghosts nothing changes.
    auto b = open_with({actor("crabs")});
    ASSERT_EQ(orvane_mesh_course_actors_init(b->config.get(), b->world.get(), message, sizeof message), 1);
    // With the button free again, this input would count on the teepee course, so an unchanged 25
    // can only come from the other configuration.
    r.racers[0].kart.previous_buttons = 0;
    ASSERT_EQ(orvane_mesh_course_actors_prepare_drive(b->config.get(), b->world.get(), r.items.get(), r.inputs,
                                                      r.racers, 2, &r.events, message, sizeof message),
              1);
    EXPECT_EQ(r.items->status.racers[0].hold_left, 25);
}

// The fixture has one actor of each family, so the actor index is also the row in the table below.
// Shown and active are separate answers: a gulpa starts active but hidden, and a thundercloud
// starts shown but inactive.
TEST(ActorWorld, ViewsFollowTheFamilyTable) {
    auto ring = actor_fixture_course();
    ASSERT_EQ(ring->opened, 1) << ring->message;
    char message[256];
    auto config = std::make_unique<orvane_mesh_course_actors_config>();
    ASSERT_EQ(orvane_mesh_course_actors_config_open(&ring->course, config.get(), message, sizeof message), 1)
        << message;
    // The fixture's walkers follow the ground, so init needs the collision geometry and not only
    // the configuration.
    orvane_mesh_collision_index* index = orvane_mesh_collision_index_create(&ring->course, message, sizeof message);
    ASSERT_NE(index, nullptr) << message;
    auto world = std::make_unique<orvane_mesh_course_actors>();
    ASSERT_EQ(orvane_mesh_course_actors_init_on_course(config.get(), orvane_mesh_collision_index_course(index),
                                                       world.get(), message, sizeof message),
              1)
        << message;
    // Per family: shown, active, flipped, x scale, y scale, second-model word.
    const struct {
        const char* family;
        uint8_t shown, active;
        int16_t x_scale;
        uint16_t y_scale;
        uint32_t second_word;
    } rows[18] = {
        {"crabs", 1, 1, 256, 256, 0},
        {"snowmen", 1, 1, 256, 256, 0},
        {"penguins", 1, 1, 256, 256, 0},
        {"mice", 1, 1, 256, 256, 0},
        {"gulpas", 0, 1, 224, 224, 0},
        {"seagulls", 1, 1, 224, 224, 0},
        {"lava_bubbles", 0, 0, 256, 256, 0},
        {"dolmars", 1, 1, 256, 256, 0},
        {"cannonballs", 0, 0, 256, 256, 0},
        {"fantels", 1, 1, 256, 256, 0x14000},
        {"rocks", 0, 0, 256, 256, 0},
        {"teepees", 1, 1, 256, 256, 0},
        {"falling_stars", 0, 0, 224, 224, 0},
        {"thunderclouds", 1, 0, 256, 256, 0},
        {"common_props", 1, 1, 256, 256, 0},
        {"gearnots", 1, 1, 224, 224, 0},
        {"zebbin", 1, 1, 224, 224, 0},
        {"pier_fantels", 1, 1, 256, 256, 0},
    };
    orvane_mesh_course_actor_view all[18];
    uint32_t count = 0;
    ASSERT_EQ(orvane_mesh_course_actors_views(config.get(), world.get(), all, 18, &count), 1);
    ASSERT_EQ(count, 18u);
    for (uint32_t f = 0; f < 18; ++f) {
        SCOPED_TRACE(rows[f].family);
        orvane_mesh_course_actor_view v{};
        ASSERT_EQ(orvane_mesh_course_actors_view(config.get(), world.get(), f, &v), 1);
        // The list and the single view must agree to the last byte, so a caller can use either.
        EXPECT_EQ(std::memcmp(&v, &all[f], sizeof v), 0);
        // Row and anchor are looked up through the family table, which ties the flat index to
        // record 0 of its family.
        const orvane_actor_family_view fam = orvane_actor_family(*config, f);
        EXPECT_EQ(v.row, fam.rows[0]);
        EXPECT_EQ(v.model, COURSE3D_FIXTURE_MODEL_ID);
        EXPECT_EQ(v.x, fam.anchors[0][0]);
        EXPECT_EQ(v.y, fam.anchors[0][1]);
        EXPECT_EQ(v.shown, rows[f].shown);
        EXPECT_EQ(v.active, rows[f].active);
        EXPECT_EQ(v.x_scale, rows[f].x_scale);
        EXPECT_EQ(v.y_scale, rows[f].y_scale);
        EXPECT_EQ(v.second_word, rows[f].second_word);
        orvane_mesh_course_actor_pose pose{};
        ASSERT_EQ(orvane_mesh_course_actors_pose(config.get(), world.get(), f, &pose), 1);
        EXPECT_EQ(pose.z, v.z);
    }
    // A mouse walker's view carries its previous velocity.
    EXPECT_EQ(all[3].extra_bytes[0], 1);
    // The word is stored unsigned and has to be read back as signed: -0x8000 is minus one half in
    // 16.16.
    EXPECT_EQ(int32_t(all[3].extra_words[0]), -0x8000);
    orvane_mesh_course_actor_view v{};
    EXPECT_EQ(orvane_mesh_course_actors_view(config.get(), world.get(), 18, &v), 0);
    EXPECT_EQ(orvane_mesh_course_actors_count(world.get()), 18u);
    // An invalid world gives no views.
    world->lightning[0] = 9;
    // The broken value has nothing to do with actor 0, a crab; the whole world is checked before
    // any single view is given.
    EXPECT_EQ(orvane_mesh_course_actors_view(config.get(), world.get(), 0, &v), 0);
    orvane_mesh_collision_index_close(index);
}

}  // namespace

namespace {

// Follows one teepee from the hit until it has come down, and checks its record against the one it
// was placed with after every tick. The placed record must stay untouched, since validity is
// judged by how far the current one has moved from it.
TEST(ActorWorld, TeepeeCollapseStaysValid) {
    const std::vector<int32_t> sine = q15_sine_table();
    orvane_course_prop placed{};
    ASSERT_EQ(orvane_course_prop_init(&placed, 0x1000000, 0x1000000, 0x30000, 256, 0), 1);
    placed.order = 4;
    ASSERT_EQ(teepee_valid(&placed, &placed), 1);
    orvane_course_props set{};
    set.props[0] = placed;
    set.count = 1;
    orvane_teepee_victim victim{};
    victim.x_q16 = 0x1000000;
    victim.y_q16 = 0x1000000;
    victim.motion_x = 3;
    victim.motion_y = -2;
    // The hit is given the victim's own motion, 3 and -2, which sets the line that the teepee may
    // drift along afterwards.
    orvane_teepee_hit(&set.props[0], 0, victim.motion_x, victim.motion_y);
    ASSERT_EQ(teepee_valid(&set.props[0], &placed), 1);
    for (int t = 1; t <= 40; ++t) {
        // A negative result means the tick refused its input; zero or more is accepted.
        ASSERT_GE(orvane_course_props_tick_teepees(&set, &victim, 1, sine.data(), sine.size(), uint32_t(t)), 0);
        ASSERT_EQ(teepee_valid(&set.props[0], &placed), 1) << "tick " << t << " state " << int(set.props[0].state);
    }
    EXPECT_EQ(set.props[0].state, 3);
    orvane_course_prop moved = set.props[0];
    // Only x is shifted, so the offset from the placed position no longer fits the direction of
    // the hit, though it is just 1/256 of a unit.
    moved.x_q16 += 0x100;  // off its drift line
    EXPECT_EQ(teepee_valid(&moved, &placed), 0);
}

// A walker's starting support is kept by collision index: the same configuration on the index
// of the course with its collision floor 2 m lower finds no floor within reach of its anchors,
// and on the course's own index again it stands, however often the indexes are made, closed
// and made again (a new index may take a closed one's address).
TEST(ActorWorld, StartingSupportsAreEachIndexsOwn) {
    auto plate = actor_fixture_course();
    ASSERT_EQ(plate->opened, 1) << plate->message;
    // Lowers the height word of every collision vertex by 2 m and leaves the rest of the ring as
    // it is, so the two courses differ only in how far the floor lies below the anchors.
    auto lowered = course3d_ring([](c3d_course& c) {
        for (uint32_t r = 0; r < c.rows("COLV"); ++r) c.set_word("COLV", r, 2, c.word("COLV", r, 2) - 0x20000);
    });
    ASSERT_TRUE(lowered->opened);
    char message[256];
    auto config = std::make_unique<orvane_mesh_course_actors_config>();
    // Opened once, from the course with the floor in place, and then used with both indexes.
    // Anything remembered about supports must therefore depend on the index and not on the
    // configuration alone.
    ASSERT_EQ(orvane_mesh_course_actors_config_open(&plate->course, config.get(), message, sizeof message), 1)
        << message;
    auto world = std::make_unique<orvane_mesh_course_actors>();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The order matters: the lowered floor must not be answered with the support found just
        // before it, and the last pass must not inherit the failure.
        for (const bool own : {true, false, true}) {
            orvane_mesh_collision_index* index =
                orvane_mesh_collision_index_create(own ? &plate->course : &lowered->course, message, sizeof message);
            ASSERT_NE(index, nullptr) << message;
            const orvane_mesh* mesh = orvane_mesh_collision_index_course(index);
            // Tells indexes apart where an address cannot, since a closed index may hand its
            // address on to the next one.
            EXPECT_NE(orvane_mesh_collision_index_generation(mesh), 0u);
            char line[256] = "";
            EXPECT_EQ(orvane_mesh_course_actors_init_on_course(config.get(), mesh, world.get(), line, sizeof line),
                      own ? 1 : 0)
                << line;
            if (!own) {
                // The crab is the first walker to be placed, so it is the one named. Status 4 is
                // the same missing support that a mouse anchored 7 steps under the flat floor
                // gets.
                EXPECT_STREQ(line, "3D course=300 source actors: crab[0] ground-follow initial support (status=4)");
            }
            orvane_mesh_collision_index_close(index);
        }
    }
}

}  // namespace
