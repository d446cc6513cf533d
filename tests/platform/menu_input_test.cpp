// The menus' key-to-action table and the press tracker: what each key and gamepad button gives,
// events into edges, and presses that no frame rate loses.
#include "platform/menu_input.h"

#include <gtest/gtest.h>

#include "platform/frame_scheduler.h"
#include "platform/input_devices.h"

namespace {

SDL_Event key_event(SDL_Scancode scancode, SDL_Keycode key, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.scancode = scancode;
    e.key.key = key;
    e.key.down = down;
    e.key.repeat = repeat;
    return e;
}

// Every key of the table with its console button and its menu action.
TEST(MenuInput, EveryKeyGivesItsButtonAndAction) {
    const struct {
        SDL_Scancode scancode;
        uint16_t button, action;
    } keys[] = {
        {SDL_SCANCODE_Z, ORVANE_BUTTON_A, ORVANE_MENU_CONFIRM},
        {SDL_SCANCODE_RETURN, ORVANE_BUTTON_A, ORVANE_MENU_CONFIRM},
        {SDL_SCANCODE_KP_ENTER, ORVANE_BUTTON_A, ORVANE_MENU_CONFIRM},
        {SDL_SCANCODE_X, ORVANE_BUTTON_B, ORVANE_MENU_BACK},
        {SDL_SCANCODE_ESCAPE, ORVANE_BUTTON_B, ORVANE_MENU_BACK},
        {SDL_SCANCODE_TAB, ORVANE_BUTTON_SELECT, ORVANE_MENU_SELECT},
        {SDL_SCANCODE_SPACE, ORVANE_BUTTON_START, ORVANE_MENU_PAUSE},
        {SDL_SCANCODE_P, 0, ORVANE_MENU_PAUSE},
        {SDL_SCANCODE_RIGHT, ORVANE_BUTTON_RIGHT, ORVANE_MENU_RIGHT},
        {SDL_SCANCODE_LEFT, ORVANE_BUTTON_LEFT, ORVANE_MENU_LEFT},
        {SDL_SCANCODE_UP, ORVANE_BUTTON_UP, ORVANE_MENU_UP},
        {SDL_SCANCODE_DOWN, ORVANE_BUTTON_DOWN, ORVANE_MENU_DOWN},
        {SDL_SCANCODE_A, ORVANE_BUTTON_R, ORVANE_MENU_EARLIER},
        {SDL_SCANCODE_S, ORVANE_BUTTON_L, ORVANE_MENU_LATER},
        {SDL_SCANCODE_Q, 0, 0},
        {SDL_SCANCODE_B, 0, 0},
    };
    for (const auto& k : keys) {
        const orvane_menu_bits bits = orvane_menu_key(k.scancode, SDLK_UNKNOWN);
        EXPECT_EQ(bits.buttons, k.button) << SDL_GetScancodeName(k.scancode);
        EXPECT_EQ(bits.actions, k.action) << SDL_GetScancodeName(k.scancode);
    }
    // A scancode the table does not list is read by its key code (another keyboard layout).
    EXPECT_EQ(orvane_menu_key(SDL_SCANCODE_W, SDLK_Z).actions, ORVANE_MENU_CONFIRM);
    EXPECT_EQ(orvane_menu_key(SDL_SCANCODE_UNKNOWN, SDLK_ESCAPE).actions, ORVANE_MENU_BACK);
    // A listed scancode decides, whatever its key code.
    EXPECT_EQ(orvane_menu_key(SDL_SCANCODE_Z, SDLK_W).actions, ORVANE_MENU_CONFIRM);
}

// Escape, X, the gamepad's east and back buttons and the system back key are back; south confirms,
// start pauses. The gamepad's back button stays SELECT in the classic menus' word.
TEST(MenuInput, EveryBackIsBack) {
    const struct {
        int button;
        uint16_t bit, action;
    } pad[] = {
        {SDL_GAMEPAD_BUTTON_SOUTH, ORVANE_BUTTON_A, ORVANE_MENU_CONFIRM},
        {SDL_GAMEPAD_BUTTON_EAST, ORVANE_BUTTON_B, ORVANE_MENU_BACK},
        {SDL_GAMEPAD_BUTTON_WEST, 0, 0},
        {SDL_GAMEPAD_BUTTON_NORTH, 0, 0},
        {SDL_GAMEPAD_BUTTON_BACK, ORVANE_BUTTON_SELECT, ORVANE_MENU_BACK},
        {SDL_GAMEPAD_BUTTON_GUIDE, 0, 0},
        {SDL_GAMEPAD_BUTTON_START, ORVANE_BUTTON_START, ORVANE_MENU_PAUSE},
        {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, ORVANE_BUTTON_R, ORVANE_MENU_EARLIER},
        {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, ORVANE_BUTTON_L, ORVANE_MENU_LATER},
        {SDL_GAMEPAD_BUTTON_DPAD_UP, ORVANE_BUTTON_UP, ORVANE_MENU_UP},
        {SDL_GAMEPAD_BUTTON_DPAD_DOWN, ORVANE_BUTTON_DOWN, ORVANE_MENU_DOWN},
        {SDL_GAMEPAD_BUTTON_DPAD_LEFT, ORVANE_BUTTON_LEFT, ORVANE_MENU_LEFT},
        {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, ORVANE_BUTTON_RIGHT, ORVANE_MENU_RIGHT},
        {15, 0, 0},
        {-1, 0, 0},
    };
    for (const auto& p : pad) {
        EXPECT_EQ(orvane_menu_pad_button(p.button).buttons, p.bit) << p.button;
        EXPECT_EQ(orvane_menu_pad_button(p.button).actions, p.action) << p.button;
        EXPECT_EQ(orvane_sdl_gamepad_frontend_button(p.button), p.bit) << "the console word reads the same table";
    }
    for (const SDL_Scancode key : {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_X}) {
        const SDL_Event down = key_event(key, SDLK_UNKNOWN, true);
        EXPECT_EQ(orvane_menu_event(&down, nullptr).pressed.actions, ORVANE_MENU_BACK);
    }
    const SDL_Event system_back = key_event(SDL_SCANCODE_AC_BACK, SDLK_AC_BACK, true);
    const orvane_menu_edges edges = orvane_menu_event(&system_back, nullptr);
    EXPECT_EQ(edges.tapped.actions, ORVANE_MENU_BACK) << "a tap: the key holds nothing";
    EXPECT_EQ(edges.pressed.actions, 0);
    // A gamepad's button counts for the gamepad asked for, or for any with the any-pad form.
    SDL_Event east{};
    east.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    east.gbutton.which = 7;
    east.gbutton.button = SDL_GAMEPAD_BUTTON_EAST;
    EXPECT_EQ(orvane_menu_event(&east, nullptr).pressed.actions, 0) << "no gamepad of its own";
    EXPECT_EQ(orvane_menu_event_any_pad(&east).pressed.actions, ORVANE_MENU_BACK);
    // A key's repeat presses nothing; its release releases.
    const SDL_Event repeat = key_event(SDL_SCANCODE_DOWN, SDLK_DOWN, true, true);
    EXPECT_EQ(orvane_menu_event(&repeat, nullptr).pressed.actions, 0);
    const SDL_Event up = key_event(SDL_SCANCODE_DOWN, SDLK_DOWN, false);
    EXPECT_EQ(orvane_menu_event(&up, nullptr).released.actions, ORVANE_MENU_DOWN);
}

TEST(MenuInput, AKeyboardStateLeavesOutTheIgnoredKeys) {
    bool state[SDL_SCANCODE_COUNT] = {};
    state[SDL_SCANCODE_S] = state[SDL_SCANCODE_Z] = state[SDL_SCANCODE_UP] = true;
    EXPECT_EQ(orvane_menu_keyboard(state, SDL_SCANCODE_COUNT, nullptr).buttons, 0x241);
    uint8_t ignored[SDL_SCANCODE_COUNT / 8] = {};
    ignored[SDL_SCANCODE_S / 8] |= uint8_t(1u << (SDL_SCANCODE_S % 8));
    EXPECT_EQ(orvane_menu_keyboard(state, SDL_SCANCODE_COUNT, ignored).buttons, 0x41);
    EXPECT_EQ(orvane_menu_keyboard(nullptr, 0, nullptr).actions, 0);
}

// The ticks of one frame read what the tracker hands out; returns how many saw `bit` newly set.
uint32_t presses_seen(uint16_t bit, uint16_t& previous, const orvane_menu_take& take, uint32_t ticks) {
    uint32_t seen = 0;
    for (uint32_t t = 0; t < ticks; ++t) {
        const uint16_t word = orvane_menu_take_tick(take, t);
        if ((word & bit) && !(previous & bit)) ++seen;
        previous = word;
    }
    return seen;
}

// At five frames a second, with the frame scheduler of the menus, taps of 30 ms (down and up
// between two frames) each count once, also when two come in frames one after the other and when
// two or three come within one frame.
TEST(MenuInput, EveryShortTapCountsOnceAtFiveFramesASecond) {
    orvane_frame_scheduler scheduler{};
    orvane_frame_scheduler_init(&scheduler);
    orvane_menu_presses presses{};
    uint64_t now = 1000000000ull;
    uint16_t values[ORVANE_FRAME_MAX_TICKS];
    uint32_t due = 0;
    uint16_t previous = 0;
    ASSERT_EQ(orvane_frame_scheduler_update(&scheduler, now, 1, 0, values, ORVANE_FRAME_MAX_TICKS, &due, nullptr), 0);
    uint32_t counted = 0;
    for (int frame = 0; frame < 40; ++frame) {
        // A tap every other frame, then one in each of the next ten frames, then two a frame, then
        // three a frame for three frames, more than the ticks hand out: the last wait.
        const int taps = frame < 30 ? (frame % 2 == 0 || frame >= 20) : frame < 35 ? 2
                                                                    : frame < 38   ? 3
                                                                                   : 0;
        for (int tap = 0; tap < taps; ++tap) {
            orvane_menu_presses_press(&presses, ORVANE_MENU_DOWN);
            orvane_menu_presses_release(&presses, ORVANE_MENU_DOWN);
        }
        now += 200000000ull;
        ASSERT_EQ(orvane_frame_scheduler_update(&scheduler, now, 1, 0, values, ORVANE_FRAME_MAX_TICKS, &due, nullptr),
                  0);
        ASSERT_EQ(due, 4u) << "a frame of 200 ms runs four ticks";
        const orvane_menu_take take = orvane_menu_presses_take(&presses, 0, due);
        counted += presses_seen(ORVANE_MENU_DOWN, previous, take, due);
    }
    EXPECT_EQ(counted, 10u + 10u + 10u + 9u)
        << "ten taps every other frame, ten in frames one after the other, ten two a frame, nine three";
}

// A second press of a key the last tick saw held is left out of one tick first, so that it
// counts; a frame of one tick keeps it for the next frame, and so do two presses in one frame.
TEST(MenuInput, APressAgainAfterAHeldTickCountsAtOneTickAFrame) {
    orvane_menu_presses presses{};
    uint16_t previous = 0;
    orvane_menu_presses_press(&presses, ORVANE_MENU_CONFIRM);
    EXPECT_EQ(presses_seen(ORVANE_MENU_CONFIRM, previous, orvane_menu_presses_take(&presses, 0, 1), 1), 1u);
    orvane_menu_presses_release(&presses, ORVANE_MENU_CONFIRM);
    orvane_menu_presses_press(&presses, ORVANE_MENU_CONFIRM);
    orvane_menu_presses_release(&presses, ORVANE_MENU_CONFIRM);
    EXPECT_EQ(presses_seen(ORVANE_MENU_CONFIRM, previous, orvane_menu_presses_take(&presses, 0, 1), 1), 0u);
    EXPECT_EQ(presses_seen(ORVANE_MENU_CONFIRM, previous, orvane_menu_presses_take(&presses, 0, 1), 1), 1u)
        << "the second press, one tick later";
    EXPECT_EQ(presses_seen(ORVANE_MENU_CONFIRM, previous, orvane_menu_presses_take(&presses, 0, 1), 1), 0u);
    // Taps (the system back key, the touch overlay: down and up at once) in frames one after the
    // other, two ticks a frame, each count.
    uint32_t taps = 0;
    for (int frame = 0; frame < 6; ++frame) {
        orvane_menu_presses_tap(&presses, ORVANE_MENU_BACK);
        taps += presses_seen(ORVANE_MENU_BACK, previous, orvane_menu_presses_take(&presses, 0, 2), 2);
    }
    EXPECT_EQ(taps, 6u);
    // Two presses between two frames of one tick each: set, unset, set.
    orvane_menu_presses_clear(&presses);
    previous = 0;
    for (int press = 0; press < 2; ++press) {
        orvane_menu_presses_press(&presses, ORVANE_MENU_LEFT);
        orvane_menu_presses_release(&presses, ORVANE_MENU_LEFT);
    }
    uint32_t lefts = 0;
    for (int frame = 0; frame < 4; ++frame)
        lefts += presses_seen(ORVANE_MENU_LEFT, previous, orvane_menu_presses_take(&presses, 0, 1), 1);
    EXPECT_EQ(lefts, 2u);
    // Two keys of one bit, the second pressed while the first is held: one press.
    orvane_menu_presses_press(&presses, ORVANE_MENU_CONFIRM);
    orvane_menu_presses_press(&presses, ORVANE_MENU_CONFIRM);
    EXPECT_EQ(presses_seen(ORVANE_MENU_CONFIRM, previous, orvane_menu_presses_take(&presses, 0, 4), 4), 1u);
    orvane_menu_presses_press(&presses, ORVANE_MENU_CONFIRM);
    EXPECT_EQ(presses_seen(ORVANE_MENU_CONFIRM, previous, orvane_menu_presses_take(&presses, 0, 4), 4), 0u)
        << "still the same hold";
    orvane_menu_presses_release(&presses, ORVANE_MENU_CONFIRM);
    orvane_menu_presses_take(&presses, 0, 1);
    // No tick due: nothing is taken, the press waits.
    orvane_menu_presses_press(&presses, ORVANE_MENU_UP);
    orvane_menu_presses_release(&presses, ORVANE_MENU_UP);
    EXPECT_EQ(orvane_menu_presses_take(&presses, 0, 0).ticks[0], ORVANE_MENU_UP);
    EXPECT_EQ(orvane_menu_presses_take(&presses, 0, 1).ticks[0], ORVANE_MENU_UP);
    EXPECT_EQ(orvane_menu_presses_take(&presses, 0, 1).ticks[0], 0);
}

// A reset leaves out what is down until it is released; a press after it counts at once; the
// devices' own state (a key down on the keyboard) is held through a reset as well.
TEST(MenuInput, AResetWaitsOnlyForWhatIsDown) {
    orvane_menu_presses presses{};
    orvane_menu_presses_press(&presses, ORVANE_MENU_CONFIRM);
    orvane_menu_presses_take(&presses, 0, 1);
    orvane_menu_presses_reset(&presses);
    EXPECT_EQ(orvane_menu_presses_take(&presses, ORVANE_MENU_LEFT, 1).ticks[0], 0) << "held by the event and the device";
    orvane_menu_presses_press(&presses, ORVANE_MENU_DOWN);
    EXPECT_EQ(orvane_menu_presses_take(&presses, ORVANE_MENU_LEFT, 1).ticks[0], ORVANE_MENU_DOWN);
    orvane_menu_presses_release(&presses, ORVANE_MENU_CONFIRM);
    EXPECT_EQ(orvane_menu_presses_take(&presses, 0, 1).ticks[0], ORVANE_MENU_DOWN) << "the device let go of LEFT";
    EXPECT_EQ(orvane_menu_presses_take(&presses, ORVANE_MENU_LEFT, 1).ticks[0], ORVANE_MENU_DOWN | ORVANE_MENU_LEFT);
    // Pressed since the last take, a key counts through a reset.
    orvane_menu_presses_clear(&presses);
    orvane_menu_presses_press(&presses, ORVANE_MENU_UP);
    orvane_menu_presses_reset(&presses);
    EXPECT_EQ(orvane_menu_presses_take(&presses, 0, 1).ticks[0], ORVANE_MENU_UP);
}

// A loop that read the events itself took a release: the events' hold goes with the devices'.
TEST(MenuInput, AResyncDropsAReleaseAnotherLoopTook) {
    orvane_menu_presses presses{};
    orvane_menu_presses_press(&presses, ORVANE_MENU_CONFIRM);
    orvane_menu_presses_take(&presses, 0, 1);
    EXPECT_EQ(orvane_menu_presses_take(&presses, 0, 1).ticks[0], ORVANE_MENU_CONFIRM) << "held by its event";
    orvane_menu_presses_resync(&presses, 0);
    orvane_menu_presses_reset(&presses);
    EXPECT_EQ(orvane_menu_presses_take(&presses, 0, 1).ticks[0], 0);
    orvane_menu_presses_press(&presses, ORVANE_MENU_BACK);
    EXPECT_EQ(orvane_menu_presses_take(&presses, 0, 1).ticks[0], ORVANE_MENU_BACK) << "the next press counts";
}

}  // namespace
