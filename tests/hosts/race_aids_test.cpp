// The driving aids of automated runs that the Time Trial and GP hosts share.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "hosts/race_aids.h"

namespace {

TEST(RaceDrivingAids, WallAndWaterAidsRewriteTheButtons) {
    // A null wall or water means that the variable is unset. From buttons 0x41, the left wall aid
    // gives 0x11 and the right one 0x12, but only while the window flag is true. The water aid
    // replaces the buttons with 0x20 in hop modes 3, 4 and 7, not in 5, and ignores that flag.
    const struct {
        const char* what;
        const char* wall;
        const char* water;
        bool window;
        uint8_t water_active, hop;
        uint16_t expected;
    } cases[] = {
        {"no aid", nullptr, nullptr, true, 1, 4, 0x41},
        {"wall left", "left", nullptr, true, 0, 0, 0x11},
        {"wall right", "right", nullptr, true, 0, 0, 0x12},
        {"wall after its window", "left", nullptr, false, 0, 0, 0x41},
        {"wall value not exact", "left ", nullptr, true, 0, 0, 0x41},
        {"water rescue", nullptr, "1", false, 1, 4, 0x20},
        {"water rescue, carried", nullptr, "1", false, 1, 7, 0x20},
        {"water rescue, other hop mode", nullptr, "1", false, 1, 5, 0x41},
        {"water rescue out of the water", nullptr, "1", false, 0, 4, 0x41},
        {"water rescue value not exact", nullptr, "11", false, 1, 4, 0x41},
        {"water wins over the wall", "right", "1", true, 1, 3, 0x20},
    };
    auto driver = std::make_unique<orvane_driver>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The environment outlasts a loop pass, so an unused variable must be removed or the
        // previous case's value would leak in.
        if (c.wall) setenv("TOVA_AID_WALL_CONTACT", c.wall, 1);
        else unsetenv("TOVA_AID_WALL_CONTACT");
        if (c.water) setenv("TOVA_AID_WATER_RESCUE", c.water, 1);
        else unsetenv("TOVA_AID_WATER_RESCUE");
        *driver = orvane_driver{};
        driver->water_active = c.water_active;
        driver->motion.hop_mode = c.hop;
        EXPECT_EQ(race_driving_aids(0x41, c.window, driver.get(), nullptr), c.expected);
    }
    // Leaves both variables unset for later tests in the same process.
    unsetenv("TOVA_AID_WALL_CONTACT");
    unsetenv("TOVA_AID_WATER_RESCUE");
}

}  // namespace
