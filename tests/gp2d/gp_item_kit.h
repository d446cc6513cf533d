// Shared set-up of the item actor tests: an eight-kart roster on the terrain fixture's small
// course (128 x 128 pixels of road), valid item rules lent to every racer, and byte-wise
// comparisons of whole rosters.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "gp_roster_kit.h"
#include "gp2d/gp_green_shell.h"
#include "support/terrain_fixture.h"

// Builds a ready eight-racer roster and owns the rules it borrows. The constructor fills the
// roster from the set-up block, then points each racer at the rule members held here. The kit must
// stay where it was built and outlive its roster, because the racers keep addresses inside it. The
// lineup is declared before the block because the block is built from its data pointer.
struct gp_item_kit {
    std::array<uint8_t, ORVANE_GP_LINEUP_TABLE_SIZE> lineup = gp_kit_lineup();
    orvane_gp_setup_block block = gp_kit_block(lineup.data());
    std::unique_ptr<orvane_gp_race_roster> roster = std::make_unique<orvane_gp_race_roster>();
    std::unique_ptr<terrain_fixture> course = std::make_unique<terrain_fixture>();
    orvane_shell_orbit_rules orbit{12, 0x800, 4};
    orvane_green_shell_rules green{16, 60, 2, 3, 20, 30, 0x20000, 0x8000};
    orvane_red_shell_rules red{16, 60, 2, 5, 20, 30, 48, 56, 64, 4, 2, 40, 200, 10, 0x20000, 0x8000};
    orvane_banana_rules banana{0x40000, 20, 0x30000, 0x8000, 2, 4, 30, 0x20000, 0x8000};
    orvane_mushroom_rules mushroom{60, 40, 300, 8, 0x5000000};
    orvane_gp_item_track_context track{};

    gp_item_kit() {
        // A constructor cannot use ASSERT, so a failed init is recorded and the set-up carries on.
        EXPECT_EQ(orvane_gp_race_roster_init_for_rules(roster.get(), &block, 0), 0);
        roster->mode = ORVANE_GP_MODE_PALLO_GP;
        roster->orbit_delays[0] = 0;
        roster->orbit_delays[1] = 4;
        roster->orbit_delays[2] = 8;
        roster->orbit_delays[3] = 1;
        roster->orbit_delays[4] = 5;
        roster->orbit_delays[5] = 9;
        roster->orbit_delays[6] = 1;
        for (int k = 0; k < 8; ++k) {
            orvane_gp_racer& r = racer(k);
            r.orbit_rules = &orbit;
            r.green_rules = &green;
            r.red_rules = &red;
            r.banana_rules = &banana;
            r.boost_rules = &mushroom;
            // Karts spread over the small course, all facing up.
            place(k, 16 + 12 * k, 100);
            r.facing = 0;
            r.heading = 0;
        }
        static const orvane_driver_terrain_offsets offsets{course->offset_x.data(), 8, course->offset_y.data(), 8};
        track = {&course->material, &course->raster, &course->grid, &offsets};
    }
    orvane_gp_racer& racer(int i) { return roster->racers[i]; }
    // Takes whole pixels and stores 16.16 fixed point: racer 1 starts at x = 16 + 12 = 28, stored
    // as 0x1C0000.
    void place(int k, int x, int y) {
        racer(k).position_x_q16 = x << 16;
        racer(k).position_y_q16 = y << 16;
    }
    const int32_t* sine() const { return course->sine.data(); }
    uint64_t sine_count() const { return course->sine.size(); }
    // Racer k holds the code with the item button newly pressed.
    void hand(int k, uint16_t code) {
        racer(k).item_slot.item = code;
        racer(k).item_slot.settled = code;
        // The OR keeps the other control bits as they were.
        racer(k).control_word = static_cast<uint16_t>(racer(k).control_word | 0x80);
    }
    // The copy's racers still point at this kit's rules, so it must not outlive the kit.
    std::unique_ptr<orvane_gp_race_roster> copy() const { return std::make_unique<orvane_gp_race_roster>(*roster); }
};

// Padding and pointer values count too, so rosters from two kits differ even when their rules hold
// equal numbers.
inline bool same_roster(const orvane_gp_race_roster& a, const orvane_gp_race_roster& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
