// The Fantel rules validator: each of the seven ranges, at its edges.
#include <gtest/gtest.h>

#include "pack/fantel_rules.h"

// Each refused case starts from the accepted values and changes a single field, so a result of 0
// can only come from that field.
TEST(FantelRules, EveryRangeHolds) {
    const orvane_fantel_rules good{120, 60, 40, 512, 256, 0x20000, 0x1000};
    EXPECT_EQ(orvane_fantel_rules_valid(&good), 1);
    // Five fields sit at their lowest accepted value, 1. Orbit ticks (255) and repel velocity
    // (0xFFFFFF) sit at their highest, one below the 256 and 0x1000000 refused further down.
    const orvane_fantel_rules edges{1, 1, 255, 1, 1, 0xFFFFFF, 1};
    EXPECT_EQ(orvane_fantel_rules_valid(&edges), 1);

    struct case_t {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*edit)(orvane_fantel_rules&);
    };
    const case_t bad[] = {
        {"invisibility 0", [](orvane_fantel_rules& r) { r.invisibility_ticks = 0; }},
        {"lock negative", [](orvane_fantel_rules& r) { r.lock_ticks = -1; }},
        {"orbit ticks 0", [](orvane_fantel_rules& r) { r.orbit_ticks = 0; }},
        {"orbit ticks 256", [](orvane_fantel_rules& r) { r.orbit_ticks = 256; }},
        {"orbit step 0", [](orvane_fantel_rules& r) { r.orbit_step = 0; }},
        {"bob step negative", [](orvane_fantel_rules& r) { r.bob_step = -5; }},
        {"repel velocity 0", [](orvane_fantel_rules& r) { r.repel_velocity_q16 = 0; }},
        {"repel velocity 0x1000000", [](orvane_fantel_rules& r) { r.repel_velocity_q16 = 0x1000000; }},
        {"repel gravity 0", [](orvane_fantel_rules& r) { r.repel_gravity_q16 = 0; }},
        {"repel gravity 0x1000000", [](orvane_fantel_rules& r) { r.repel_gravity_q16 = 0x1000000; }},
    };
    for (const case_t& c : bad) {
        orvane_fantel_rules r = good;
        c.edit(r);
        EXPECT_EQ(orvane_fantel_rules_valid(&r), 0) << c.name;
    }
    // A null pointer gives the same 0 as a bad value.
    EXPECT_EQ(orvane_fantel_rules_valid(nullptr), 0);
}
