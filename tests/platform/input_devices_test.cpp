/*
 * Checks how held keys and gamepad controls become a 16-bit word of driving buttons. player1 and
 * player2 build a key state from key codes and pass it on with the settings that bind the keys.
 * The gamepad cases go in as plain structs, so no device is needed.
 */
#include "platform/input_devices.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<orvane_settings> defaults() {
    auto s = std::make_unique<orvane_settings>();
    orvane_settings_defaults(s.get());
    return s;
}

// The array keeps all 512 entries even when length is shorter, so a key held beyond length is
// really set and a 0 shows that it was ignored.
uint16_t player1(std::initializer_list<int> held, const orvane_settings* s, size_t length = 512) {
    std::vector<uint8_t> state(512, 0);
    for (int code : held) state[code] = 1;
    return orvane_keyboard_driving_buttons(state.data(), length, s);
}

uint16_t player2(std::initializer_list<int> held, const orvane_settings* s) {
    std::vector<uint8_t> state(512, 0);
    for (int code : held) state[code] = 1;
    return orvane_keyboard2_driving_buttons(state.data(), 512, s);
}

TEST(InputDevices, KeyboardTable) {
    auto s = defaults();
    EXPECT_EQ(player1({29, 80}, s.get()), 0x11);  // Z + Left
    EXPECT_EQ(player1({82}, s.get()), 0x14);      // Up: accelerate alias and aim up
    // Opposite directions both stay in the word, 0x01 and 0x02, unlike on the gamepad's d-pad,
    // where they cancel.
    EXPECT_EQ(player1({80, 79}, s.get()), 0x03);
    EXPECT_EQ(player1({229}, s.get()), 0x40);  // right Shift
    EXPECT_EQ(player1({225}, s.get()), 0x40);
    EXPECT_EQ(player1({81}, s.get()), 0x28);  // Down: brake and aim down
    EXPECT_EQ(player1({6}, s.get()), 0x80);
    EXPECT_EQ(player1({82}, s.get(), 82), 0);  // Up bound beyond a short state
    EXPECT_EQ(player2({26}, s.get()), 0x14);   // W: accelerate and aim up
    EXPECT_EQ(player2({82}, s.get()), 0);      // no alias for player two
    EXPECT_EQ(player2({4, 7, 20, 8}, s.get()), 0xC3);

    auto rebound = defaults();
    ASSERT_EQ(orvane_setting_set(rebound.get(), ORVANE_SETTING_KEY_ACCELERATE, 25), 1);  // V
    // Moving accelerate off its default also ends the alias on Up, which is left with aiming: 0x14
    // becomes 0x04.
    EXPECT_EQ(player1({82}, rebound.get()), 0x04);
    EXPECT_EQ(player1({25}, rebound.get()), 0x10);
    rebound->keys[4] = 20;  // hop on Q: right Shift no longer hops
    EXPECT_EQ(player1({229}, rebound.get()), 0);

    auto broken = defaults();
    // 600 lies outside the 512 entries. One such binding empties the whole word, even for held
    // keys whose own bindings are in range.
    broken->keys[2] = 600;
    EXPECT_EQ(player1({29, 80}, broken.get(), 512), 0);
    EXPECT_EQ(player1({29}, broken.get(), 512), 0);
    EXPECT_EQ(orvane_keyboard_driving_buttons(nullptr, 512, s.get()), 0);
}

TEST(InputDevices, GamepadMappingTable) {
    struct Case {
        orvane_controller_controls c;
        int deadzone;
        uint16_t word;
    };
    auto stick = [](int16_t x) {
        orvane_controller_controls c{};
        c.stick_x = x;
        return c;
    };
    // The d-pad beats the stick when the two disagree.
    orvane_controller_controls dpad_left_stick_right = stick(20000);
    dpad_left_stick_right.dpad_left = 1;
    // Left and right cancel out, and the stick is still not asked: the word is 0, not 0x01.
    orvane_controller_controls both_dpad_stick_left = stick(-20000);
    both_dpad_stick_left.dpad_left = 1;
    both_dpad_stick_left.dpad_right = 1;
    orvane_controller_controls triggers{};
    // The trigger limit is 8000 whatever the deadzone: with 1, 8000 and 30000 alike, the right
    // trigger counts at 8000 and the left at 7999 does not.
    triggers.right_trigger = 8000;
    triggers.left_trigger = 7999;
    orvane_controller_controls others{};
    others.dpad_up = others.dpad_down = others.hop = others.item = others.brake = 1;
    // The deadzone value itself already steers: 8000 counts, 7999 does not. Deadzones outside 1 to
    // 30000 give 0.
    const Case cases[] = {
        {stick(-8000), 8000, 0x01},
        {stick(-7999), 8000, 0x00},
        {stick(8000), 8000, 0x02},
        {stick(7999), 8000, 0x00},
        {stick(-1), 1, 0x01},
        {dpad_left_stick_right, 8000, 0x01},
        {both_dpad_stick_left, 8000, 0x00},
        {triggers, 8000, 0x10},
        {triggers, 30000, 0x10},
        {triggers, 1, 0x10},
        {others, 8000, 0xEC},
        {stick(-8000), 0, 0x00},
        {stick(-8000), 30001, 0x00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orvane_controller_driving_buttons_deadzone(&c.c, c.deadzone), c.word)
            << c.c.stick_x << " dz " << c.deadzone;
    EXPECT_EQ(orvane_controller_driving_buttons(&cases[0].c), 0x01);
    EXPECT_EQ(orvane_controller_driving_buttons(&cases[1].c), 0x00);
}

TEST(InputDevices, DeadzoneSetterAndMenuBits) {
    EXPECT_EQ(orvane_sdl_gamepad_set_deadzone(1), 1);
    EXPECT_EQ(orvane_sdl_gamepad_set_deadzone(30000), 1);
    EXPECT_EQ(orvane_sdl_gamepad_set_deadzone(0), 0);
    EXPECT_EQ(orvane_sdl_gamepad_set_deadzone(30001), 0);
    // Indexed by SDL gamepad button number; 0 marks a button with no menu bit. Entries 11 to 14
    // are the d-pad's up, down, left and right.
    const uint16_t bits[16] = {0x1, 0x2, 0, 0, 0x4, 0, 0x8, 0, 0, 0x100, 0x200, 0x40, 0x80, 0x20, 0x10, 0};
    for (int b = 0; b < 16; ++b) EXPECT_EQ(orvane_sdl_gamepad_frontend_button(b), bits[b]) << b;
    EXPECT_EQ(orvane_sdl_gamepad_frontend_button(25), 0);
    EXPECT_EQ(orvane_sdl_gamepad_frontend_button(-1), 0);
    EXPECT_EQ(orvane_sdl_gamepad_driving(nullptr), 0);
    EXPECT_EQ(orvane_sdl_gamepad_frontend(nullptr), 0);
    EXPECT_EQ(orvane_sdl_gamepad_id(nullptr), 0u);
    int16_t x = 5, y = 5;
    orvane_sdl_gamepad_stick(nullptr, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

}  // namespace
