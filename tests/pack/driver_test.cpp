// The driver record: its shape as a plain, copyable record and when its body is drawn.
#include <gtest/gtest.h>

#include <cstring>

#include "pack/driver.h"

// Zero initialisation matters here: the fields not set below must read 0 in the copies, which the
// last two checks confirm.
TEST(Driver, CopiesOfTheImageAreIdentical) {
    orvane_driver image{};
    image.item_cue_flags_58 = 0x10;
    image.input.input_speed_level = 5;
    image.full_rules = 1;
    image.position.position_x_q16 = 800 << 16;
    image.kart.heading = 0x4000;
    // Index 31 is the last of the 32 slots, so a copy that cut the array short would lose it.
    image.impact_slots[31].active = 1;
    const orvane_driver first = image;
    const orvane_driver second = image;
    // The comparison is by bytes, padding included, not by fields.
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
    EXPECT_EQ(sizeof image.impact_slots / sizeof image.impact_slots[0], 32u);
    EXPECT_EQ(second.impact_slots[31].active, 1);
    EXPECT_EQ(second.modern_drift.modern_charge_ticks, 0);
    EXPECT_EQ(second.modern_air.air_ticks, 0);
}

// Hop mode 8 hides the effects up to a drift charge of 60, and 15 fall frames hide them too. Hop
// modes 3 and 4 hide them at height 0, but one unit of height is enough to show them in mode 4.
// Steering mode 8 is a separate field and hides nothing.
TEST(Driver, EffectsVisibility) {
    struct case_t {
        const char* name;
        void (*edit)(orvane_driver&);
        int visible;
    };
    const case_t cases[] = {
        {"plain", [](orvane_driver&) {}, 1},
        {"captured, charge 60", [](orvane_driver& d) { d.motion.hop_mode = 8; d.drift_charge = 60; }, 0},
        {"captured, charge 61", [](orvane_driver& d) { d.motion.hop_mode = 8; d.drift_charge = 61; }, 1},
        {"boosting (mode 8), charge 0", [](orvane_driver& d) { d.steering.steering_driver_mode = 8; }, 1},
        {"another mode, charge 0", [](orvane_driver& d) { d.steering.steering_driver_mode = 10; }, 1},
        {"fall frame 15", [](orvane_driver& d) { d.fall_frames_76 = 15; }, 0},
        {"fall frame 14", [](orvane_driver& d) { d.fall_frames_76 = 14; }, 1},
        {"sunk in lava at height 0", [](orvane_driver& d) { d.motion.hop_mode = 3; }, 0},
        {"sinking in deep water at height 0", [](orvane_driver& d) { d.motion.hop_mode = 4; }, 0},
        {"sinking above height 0", [](orvane_driver& d) { d.motion.hop_mode = 4; d.position.position_z_q16 = 1; }, 1},
        {"out of bounds at height 0", [](orvane_driver& d) { d.motion.hop_mode = 5; }, 1},
    };
    for (const case_t& c : cases) {
        // A fresh zeroed driver per case keeps edits apart, and the first case shows that zeros
        // alone are visible.
        orvane_driver d{};
        c.edit(d);
        EXPECT_EQ(orvane_driver_effects_visible(&d), c.visible) << c.name;
    }
    EXPECT_EQ(orvane_driver_effects_visible(nullptr), 0);
}
