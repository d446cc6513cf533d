/*
 * Reduces keyboard, touch and gamepad state to driving and menu button words. The live driving
 * readers fetch SDL's state and pass it to converters that work only on their arguments. Bindings
 * and steering deadzone come from one shared settings copy, which orvane_sdl_input_configure
 * replaces and which is filled with defaults when read before that. Later edits to the caller's
 * own settings therefore need another configure call, and no lock guards the copy.
 */
#include "platform/input_devices.h"

#include "platform/menu_input.h"
#include "platform/touch_overlay.h"

namespace {

struct sdl_input {
    orvane_settings settings;
    bool configured;
};

sdl_input g_input;

const orvane_settings& input_settings() {
    if (!g_input.configured) {
        orvane_settings_defaults(&g_input.settings);
        g_input.configured = true;
    }
    return g_input.settings;
}

// The eight bindings of one player, in the order of the settings ids.
orvane_driving_buttons keyboard_word(const uint8_t* state, size_t length, const uint16_t* keys, bool player_one) {
    // All eight codes are checked before any is read, so one binding past the array gives an empty
    // word rather than a partial one.
    for (int i = 0; i < 8; ++i)
        if (keys[i] >= length) return 0;
    auto held = [&](uint16_t code) { return state[code] != 0; };
    orvane_driving_buttons word = 0;
    static constexpr uint16_t kBits[8] = {ORVANE_DRIVE_ACCELERATE, ORVANE_DRIVE_BRAKE, ORVANE_DRIVE_LEFT,
                                          ORVANE_DRIVE_RIGHT, ORVANE_DRIVE_HOP, ORVANE_DRIVE_ITEM,
                                          ORVANE_DRIVE_UP, ORVANE_DRIVE_DOWN};
    for (int i = 0; i < 8; ++i)
        if (held(keys[i])) word |= kBits[i];
    // These two codes are not among the checked bindings, so each needs its own length test. They
    // add to the bound key: with Z still bound, Z or Up accelerates.
    if (player_one) {
        // Up and right Shift follow the default accelerate and hop keys only.
        if (keys[0] == SDL_SCANCODE_Z && length > SDL_SCANCODE_UP && held(SDL_SCANCODE_UP)) word |= ORVANE_DRIVE_ACCELERATE;
        if (keys[4] == SDL_SCANCODE_LSHIFT && length > SDL_SCANCODE_RSHIFT && held(SDL_SCANCODE_RSHIFT))
            word |= ORVANE_DRIVE_HOP;
    }
    return word;
}

// The array belongs to SDL, must not be freed, and changes only as events are pumped.
const uint8_t* sdl_keyboard(size_t* length) {
    int count = 0;
    const bool* state = SDL_GetKeyboardState(&count);
    *length = count < static_cast<int>(SDL_SCANCODE_COUNT) ? static_cast<size_t>(count) : size_t{SDL_SCANCODE_COUNT};
    static_assert(sizeof(bool) == 1, "keyboard state is one byte per scancode");
    return reinterpret_cast<const uint8_t*>(state);
}

}  // namespace

// Null selects the defaults. The touch overlay is told its setting here; defaults filled in by
// input_settings do not reach it.
void orvane_sdl_input_configure(const orvane_settings* settings) {
    if (settings) g_input.settings = *settings;
    else orvane_settings_defaults(&g_input.settings);
    g_input.configured = true;
    orvane_mobile_touch_configure(g_input.settings.touch_controls ? 1 : 0);
}

orvane_driving_buttons orvane_keyboard_driving_buttons(const uint8_t* state, size_t length, const orvane_settings* settings) {
    if (!state || !settings) return 0;
    return keyboard_word(state, length, settings->keys, true);
}

orvane_driving_buttons orvane_keyboard2_driving_buttons(const uint8_t* state, size_t length, const orvane_settings* settings) {
    if (!state || !settings) return 0;
    // Player two's eight bindings follow player one's in the same array, and the extra Up and
    // right Shift keys do not apply.
    return keyboard_word(state, length, settings->keys + 8, false);
}

orvane_driving_buttons orvane_sdl_keyboard_driving() {
    size_t length = 0;
    const uint8_t* state = sdl_keyboard(&length);
    // Fingers on the touch overlay drive player one too.
    return static_cast<orvane_driving_buttons>(orvane_keyboard_driving_buttons(state, length, &input_settings()) |
                                               orvane_mobile_touch_driving());
}

orvane_driving_buttons orvane_sdl_keyboard2_driving() {
    size_t length = 0;
    const uint8_t* state = sdl_keyboard(&length);
    return orvane_keyboard2_driving_buttons(state, length, &input_settings());
}

orvane_driving_buttons orvane_controller_driving_buttons_deadzone(const orvane_controller_controls* c, int deadzone) {
    // A deadzone out of range gives no buttons at all, not just no steering.
    if (!c || deadzone < 1 || deadzone > 30000) return 0;
    constexpr int kTrigger = 7999;  // fixed: triggers do not follow the steering deadzone
    orvane_driving_buttons word = 0;
    // Accelerate and brake are independent and may both be set; a trigger counts from 8000.
    if (c->accelerate || c->right_trigger > kTrigger) word |= ORVANE_DRIVE_ACCELERATE;
    if (c->brake || c->left_trigger > kTrigger) word |= ORVANE_DRIVE_BRAKE;
    // A held d-pad direction silences the stick, and left with right cancel out to no steering.
    // Otherwise the deadzone value itself already steers: at 8000, a stick of -8000 gives left and
    // -7999 nothing.
    if (c->dpad_left || c->dpad_right) {
        if (c->dpad_left && !c->dpad_right) word |= ORVANE_DRIVE_LEFT;
        if (c->dpad_right && !c->dpad_left) word |= ORVANE_DRIVE_RIGHT;
    } else if (c->stick_x <= -deadzone) {
        word |= ORVANE_DRIVE_LEFT;
    } else if (c->stick_x >= deadzone) {
        word |= ORVANE_DRIVE_RIGHT;
    }
    if (c->dpad_up) word |= ORVANE_DRIVE_UP;
    if (c->dpad_down) word |= ORVANE_DRIVE_DOWN;
    if (c->hop) word |= ORVANE_DRIVE_HOP;
    if (c->item) word |= ORVANE_DRIVE_ITEM;
    return word;
}

orvane_driving_buttons orvane_controller_driving_buttons(const orvane_controller_controls* controls) {
    return orvane_controller_driving_buttons_deadzone(controls, 8000);
}

int orvane_sdl_gamepad_set_deadzone(int deadzone) {
    if (deadzone < 1 || deadzone > 30000) return 0;
    // Called for its side effect: unless the defaults are already filled in, the next read would
    // overwrite the new deadzone with them.
    input_settings();
    g_input.settings.steering_deadzone = static_cast<uint16_t>(deadzone);
    return 1;
}

orvane_driving_buttons orvane_sdl_gamepad_driving(SDL_Gamepad* pad) {
    if (!pad || !SDL_GamepadConnected(pad)) return 0;
    const orvane_settings& s = input_settings();
    auto button = [&](int b) -> uint8_t { return SDL_GetGamepadButton(pad, static_cast<SDL_GamepadButton>(b)) ? 1 : 0; };
    orvane_controller_controls c{};
    c.accelerate = button(s.pads[0]);
    c.brake = button(s.pads[1]);
    c.hop = button(s.pads[2]);
    c.item = button(s.pads[3]);
    c.dpad_left = button(SDL_GAMEPAD_BUTTON_DPAD_LEFT);
    c.dpad_right = button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT);
    c.dpad_up = button(SDL_GAMEPAD_BUTTON_DPAD_UP);
    c.dpad_down = button(SDL_GAMEPAD_BUTTON_DPAD_DOWN);
    c.stick_x = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTX);
    c.left_trigger = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER);
    c.right_trigger = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER);
    return orvane_controller_driving_buttons_deadzone(&c, s.steering_deadzone);
}

uint16_t orvane_sdl_gamepad_frontend_button(int button) { return orvane_menu_pad_button(button).buttons; }

uint16_t orvane_sdl_gamepad_frontend(SDL_Gamepad* pad) {
    if (!pad || !SDL_GamepadConnected(pad)) return 0;
    uint16_t word = 0;
    for (int b = 0; b <= 25; ++b)
        if (SDL_GetGamepadButton(pad, static_cast<SDL_GamepadButton>(b))) word |= orvane_sdl_gamepad_frontend_button(b);
    return word;
}

// Either output may be null; a missing pad writes 0, so no old deflection stays behind.
void orvane_sdl_gamepad_stick(SDL_Gamepad* pad, int16_t* x, int16_t* y) {
    bool live = pad && SDL_GamepadConnected(pad);
    if (x) *x = live ? SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTX) : 0;
    if (y) *y = live ? SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTY) : 0;
}

// Takes the first pad that opens, skipping those that fail; null when none does. The caller closes
// it.
SDL_Gamepad* orvane_sdl_gamepad_open_first() {
    int count = 0;
    SDL_JoystickID* ids = SDL_GetGamepads(&count);
    SDL_Gamepad* pad = nullptr;
    for (int i = 0; ids && i < count && !pad; ++i) pad = SDL_OpenGamepad(ids[i]);
    SDL_free(ids);
    return pad;
}

SDL_JoystickID orvane_sdl_gamepad_id(SDL_Gamepad* pad) { return pad ? SDL_GetGamepadID(pad) : 0; }

void orvane_sdl_gamepad_device_event(SDL_Gamepad** slot, const SDL_Event* event) {
    if (!slot || !event) return;
    // An empty slot has id 0, which SDL gives to no device. Removal of another pad is ignored.
    if (event->type == SDL_EVENT_GAMEPAD_REMOVED && event->gdevice.which == orvane_sdl_gamepad_id(*slot)) {
        if (*slot) SDL_CloseGamepad(*slot);
        *slot = nullptr;
    }
    // A pad is opened only into an empty slot. One that arrives while the slot is taken is
    // ignored, and removing the first does not bring it in.
    if (event->type == SDL_EVENT_GAMEPAD_ADDED && !*slot) *slot = SDL_OpenGamepad(event->gdevice.which);
}

int orvane_sdl_gamepad_race_rumble(SDL_Gamepad* pad, orvane_rumble_state* state,
                                   const orvane_driver_audio_block* block, const orvane_sound_request* sound,
                                   const orvane_sound_request* voice, int enabled) {
    orvane_rumble_inputs inputs{block, sound, voice};
    // Steps the state before looking at the pad, so it advances even without one or with rumble
    // off. In those cases the step's kind is returned; otherwise 1 or 0 tells whether SDL took a
    // pulse.
    int kind = orvane_rumble_step(state, &inputs);
    if (!pad || !enabled || kind == 0) return kind;
    if (!SDL_GamepadConnected(pad)) return 0;
    orvane_rumble_pulse_values pulse = orvane_rumble_pulse(kind);
    return SDL_RumbleGamepad(pad, pulse.low_frequency, pulse.high_frequency, pulse.duration_ms) ? 1 : 0;
}
