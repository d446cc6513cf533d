// The racer's pose and palette choices: the plain heading pose, the lean pose from the lean
// table, scripted poses, and the palette variants with the flash bits each one clears.
#include "race_view/character_pose.h"

#include <gtest/gtest.h>

namespace {

// A full turn is 0x10000, so 0x4000 is a quarter turn and differences wrap in 16 bits. The
// expected heading poses fit the difference divided by 512: 0x4000 gives 32 and 0xC000 gives 96,
// or 0x60.
orvane_character_view_input plain(uint16_t yaw, uint16_t heading) {
    orvane_character_view_input in{};
    in.view_yaw = yaw;
    in.heading = heading;
    return in;  // lean switch 0: the plain heading pose
}

// The two columns are offset by one, so the same index gives a different pose in each and reading
// the wrong column shows.
orvane_character_view_asset lean_table() {
    orvane_character_view_asset t{};
    for (int i = 0; i < 15; ++i) {
        t.pose_a[i] = static_cast<uint8_t>(i + 3);  // entry 2 = 5
        t.pose_b[i] = static_cast<uint8_t>(i + 4);  // entry 3 = 7
    }
    return t;
}

orvane_character_view_input leaning(uint16_t yaw, int16_t turn) {
    orvane_character_view_input in{};
    in.view_yaw = yaw;
    in.lean_switch = 1;
    in.turn = turn;
    in.slide = 3 << 21;
    in.lean_word_1 = 0x0300;  // limit 18 - 3 = 15
    in.lean_word_2 = 0x0100;  // adds 1: lean = min(15, 1 + min(5, 7)) = 6
    return in;
}

}  // namespace

TEST(CharacterViewPose, PlainLeanAndScriptedPoses) {
    const orvane_character_view_asset table = lean_table();
    struct row {
        const char* name;
        orvane_character_view_input input;
        bool with_table;
        uint32_t pose;
    };
    orvane_character_view_input scripted = plain(0, 0);
    scripted.art_state[0] = 0x12;  // motion mode 2, scripted-art bits set
    // Frame 40 is 0x28 and lands shifted up by 8 as 0x2800; the mirror flag adds 0x10000, giving
    // 0x12800.
    scripted.scripted_frame = 40;
    scripted.scripted_mirror = 1;
    orvane_character_view_input forced = leaning(0x0500, -512);
    // The lean switch stays on, yet the expected 2 is the plain heading pose: 0x0500 / 512 rounded
    // down.
    forced.status = 0x20;
    // Bit 16 of a pose is the mirror flag, so 0x1007C is pose 124 mirrored.
    const row rows[] = {
        {"straight away, turn not negative: mirrored", plain(0, 0), false, 0x10000},
        {"quarter turn right", plain(0x4000, 0), false, 32},
        {"three quarters: bit 6 mirrors", plain(0xC000, 0), false, 0x10060},
        {"negative difference wraps", plain(0, 0x4000), false, 0x10060},
        {"scripted pose takes the scripted frame and mirror", scripted, false, 0x12800},
        {"status bit 5 forces the heading pose", forced, false, 2},
        {"lean, opposite signs", leaning(0, -512), true, 3},
        {"lean, same signs", leaning(0, 512), true, 0x1007C},
        {"lean off the axis, turn negative", leaning(0x0500, -512), true, 6},
        {"lean off the axis, turn positive: pose 63 mirrors", leaning(0x0500, 512), true, 0x1007F},
        {"lean without a table", leaning(0, -512), false, 0},
    };
    for (const row& r : rows) {
        EXPECT_EQ(orvane_character_view_pose(&r.input, r.with_table ? &table : nullptr), r.pose) << r.name;
    }
    EXPECT_EQ(orvane_character_view_pose(nullptr, &table), 0u);
}

TEST(DriverPaletteSelect, VariantsAndClearedBits) {
    struct row {
        const char* name;
        uint16_t flags;
        int16_t star;
        int16_t timer;
        uint8_t tick;
        uint8_t variant;
        uint16_t flags_after;
    };
    // The rows fix the priority. A star wins and leaves the requests alone; then lightning at 296
    // picks variant 1 while tick bit 2 is clear; then the request bits are tried in the order 11,
    // 13, 14, 15.
    const row rows[] = {
        {"star, tick 0", 0x0800, 1, 0, 0, 1, 0x0800},
        {"star, tick 4", 0, 1, 0, 4, 2, 0},
        {"star, tick 12", 0, -1, 0, 13, 4, 0},
        {"lightning 296, tick bit 2 clear", 0x8000, 0, 296, 3, 1, 0x8000},
        {"lightning 296, tick bit 2 set: the requests", 0x8000, 0, 296, 4, 7, 0},
        {"lightning 295: the requests", 0x2000, 0, 295, 0, 5, 0},
        {"bit 11 first, clears only 11", 0xE800, 0, 0, 0, 9, 0xE000},
        {"bits 13 and 14 give 5 and clear both", 0x6000, 0, 0, 0, 5, 0},
        {"bit 14 alone gives 6", 0xC001, 0, 0, 0, 6, 0x8001},
        {"bit 15 gives 7", 0x8010, 0, 0, 0, 7, 0x0010},
        {"none", 0x0010, 0, 0, 0, 0, 0x0010},
    };
    for (const row& r : rows) {
        // Select clears the bits it handled through the pointer, so it works on a copy of the
        // row's flags.
        uint16_t flags = r.flags;
        EXPECT_EQ(orvane_driver_palette_select(&flags, r.star, r.timer, r.tick), r.variant) << r.name;
        EXPECT_EQ(flags, r.flags_after) << r.name;
    }
}
