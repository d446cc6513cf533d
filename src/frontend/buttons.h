// The 10-bit console button word that the menus are ticked with.
#pragma once

#include <cstdint>

using orvane_button_word = uint16_t;

enum : uint16_t {
    ORVANE_BUTTON_A = 0x1,
    ORVANE_BUTTON_B = 0x2,
    ORVANE_BUTTON_SELECT = 0x4,
    ORVANE_BUTTON_START = 0x8,
    ORVANE_BUTTON_RIGHT = 0x10,
    ORVANE_BUTTON_LEFT = 0x20,
    ORVANE_BUTTON_UP = 0x40,
    ORVANE_BUTTON_DOWN = 0x80,
    ORVANE_BUTTON_R = 0x100,
    ORVANE_BUTTON_L = 0x200,
};
