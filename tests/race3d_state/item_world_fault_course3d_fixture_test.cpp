// A collision budget fault of an item body's motion, forced at link time: resolve fails with the
// fault record spelled out in the reason, reports a budget and leaves everything as it was.
#include "race3d_state/item_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "support/course3d_ring.h"
#include "support/item_test_rules.h"

namespace {
// While this is false the wrapper below passes its calls through, so the setup runs the real
// motion step. It is raised for a single resolve call and lowered straight after, since the whole
// program shares it.
bool force_fault = false;
}

using motion_tick = int(orvane_mesh_item_motion*, const orvane_mesh_item_rules*, const orvane_mesh*, int32_t,
                        orvane_mesh_item_motion_events*, orvane_mesh_item_motion_fault*);

// With the GNU linker's --wrap option, undefined references to a symbol go to its __wrap_ form,
// and the __real_ form reaches the genuine function. The mangled name spells out the parameter
// types, so a change to the signature needs both names and the link option changed with it.
extern "C" motion_tick
    __real__Z39orvane_mesh_item_motion_tick_diagnosticP23orvane_mesh_item_motionPK22orvane_mesh_item_rulesPK11orvane_meshiP30orvane_mesh_item_motion_eventsP29orvane_mesh_item_motion_fault;

extern "C" int
__wrap__Z39orvane_mesh_item_motion_tick_diagnosticP23orvane_mesh_item_motionPK22orvane_mesh_item_rulesPK11orvane_meshiP30orvane_mesh_item_motion_eventsP29orvane_mesh_item_motion_fault(
    orvane_mesh_item_motion* motion, const orvane_mesh_item_rules* rules, const orvane_mesh* mesh, int32_t minimum_up,
    orvane_mesh_item_motion_events* events, orvane_mesh_item_motion_fault* fault) {
    if (!force_fault)
        return __real__Z39orvane_mesh_item_motion_tick_diagnosticP23orvane_mesh_item_motionPK22orvane_mesh_item_rulesPK11orvane_meshiP30orvane_mesh_item_motion_eventsP29orvane_mesh_item_motion_fault(
            motion, rules, mesh, minimum_up, events, fault);
    motion->position.x = 12345;  // a failed step must not keep this
    *fault = {};
    fault->phase = orvane_mesh_item_phase_substeps;
    // The largest 32-bit count, the largest 64-bit fraction and the negative vectors would show up
    // a narrowed or wrongly signed conversion in the message.
    fault->count = 4294967295u;
    // Printed as unsigned, -1 becomes 4294967295, which is the tri value in the expected text.
    fault->triangle = -1;
    fault->position = {INT32_MIN, INT32_MIN, INT32_MIN};
    fault->velocity = {INT32_MAX, -1, 0};
    fault->radius = -7;
    fault->normal = {1, 2, 3};
    fault->fraction = 18446744073709551615ull;
    fault->remaining = {-1, -2, -3};
    return orvane_mesh_item_budget;
}

TEST(ItemWorldFault, CollisionBudgetSpellsOutTheFaultAndChangesNothing) {
    auto ring = course3d_ring({}, 31);
    ASSERT_TRUE(ring->opened);
    const orvane_mesh_item_rules rules = test_item_rules();
    orvane_mesh_items_config cfg{};
    cfg.course = &ring->course;
    cfg.item_rules = &rules;
    cfg.kart_rules = &ring->rules;
    cfg.mode = 8;
    cfg.racer_count = 1;
    cfg.local_mask = 1;
    orvane_mesh_time_trial racers[1]{};
    const int32_t p[3] = {0, 4 * 0x10000, ring->rules.body_radius + ring->rules.body_height};
    const int32_t h[3] = {0x10000, 0, 0};
    ASSERT_EQ(orvane_mesh_kart_init(&racers[0].kart, &ring->rules, p, h), 0);
    racers[0].phase = orvane_mesh_phase_racing;
    static orvane_mesh_items world;
    static orvane_mesh_item_events events;
    char message[600] = "";
    ASSERT_EQ(orvane_mesh_items_init(&world, &cfg, 1, message, sizeof message), 0u) << message;
    world.inventory.slots[0].held = world.inventory.slots[0].shown = world.inventory.slots[0].last_drawn = 4096;
    uint8_t inputs[4] = {1, 0, 0, 0};
    const uint8_t standings[1] = {0};
    orvane_mesh_kart_effects effects[1]{};
    // Resolve runs only in the first pass, so the loop ends with tick 1 prepared and its resolve
    // outstanding. That leaves the thrown item to the faulting call.
    for (int t = 0; t < 2; ++t) {  // used (held), then released and thrown
        ASSERT_EQ(orvane_mesh_items_prepare_tick(&world, &cfg, racers, inputs, standings, effects, &events, message,
                                                 sizeof message),
                  0u)
            << message;
        if (t == 0) {
            ASSERT_EQ(orvane_mesh_items_resolve_after_move(&world, &cfg, racers, &events, message, sizeof message), 0u);
            inputs[0] = 0;
        }
    }
    // The snapshot comes after the second prepare, so the byte comparison covers the failed
    // resolve alone. It would expose the 12345 written by the wrapper if that were kept.
    static orvane_mesh_items before;
    before = world;
    force_fault = true;
    // Status 2 is how resolve reports the budget outcome, against 0 for success.
    EXPECT_EQ(orvane_mesh_items_resolve_after_move(&world, &cfg, racers, &events, message, sizeof message), 2u);
    force_fault = false;
    EXPECT_STREQ(message,
                 "3D items course=300 mode=8 tick=1 actor=0: COLLISION_BUDGET SUBSTEPS4294967295 "
                 "p=-2147483648,-2147483648,-2147483648 v=2147483647,-1,0 r=-7 tri=4294967295 n=1,2,3 "
                 "f=18446744073709551615 rem=-1,-2,-3");
    EXPECT_EQ(std::memcmp(&before, &world, sizeof world), 0);
}
