// The menus' input: one table from keys and gamepad buttons to the console button word that the
// classic menus and the shell's pages tick on, and to the menu actions that every results,
// standings, ceremony, retry and pause menu of the hosts reads; and the press tracker that lets no
// press be lost between two ticks, however slow the frames. Main thread only.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>

// The 10-bit console button word the classic menus are ticked with. The shoulder bits: R comes
// from the gamepad's left shoulder, the A key and the touch overlay's ITEM; L from the right
// shoulder, the S key and HOP. The shell's pages read R as back or earlier, L as forward or later.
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

// Menu actions, the bits of an action word. Each has the value of the button a classic menu reads
// it from, so that a menu model ticked on buttons ticks on actions alike; the two differ only where
// the table says so: the gamepad's back button is back (not SELECT) and P pauses.
using orvane_menu_actions = uint16_t;

enum : uint16_t {
    ORVANE_MENU_CONFIRM = ORVANE_BUTTON_A,
    ORVANE_MENU_BACK = ORVANE_BUTTON_B,
    ORVANE_MENU_SELECT = ORVANE_BUTTON_SELECT,  // a page's second choice (the pause menu's graphics page)
    ORVANE_MENU_PAUSE = ORVANE_BUTTON_START,    // pauses a race; a menu takes it as confirm where START confirms
    ORVANE_MENU_RIGHT = ORVANE_BUTTON_RIGHT,
    ORVANE_MENU_LEFT = ORVANE_BUTTON_LEFT,
    ORVANE_MENU_UP = ORVANE_BUTTON_UP,
    ORVANE_MENU_DOWN = ORVANE_BUTTON_DOWN,
    ORVANE_MENU_EARLIER = ORVANE_BUTTON_R,
    ORVANE_MENU_LATER = ORVANE_BUTTON_L,
};

// The two words one input gives: the console buttons and the menu actions.
struct orvane_menu_bits {
    uint16_t buttons;
    uint16_t actions;
};

// A key of the table: the scancode decides when the table lists it, else the key code.
orvane_menu_bits orvane_menu_key(SDL_Scancode scancode, SDL_Keycode key);
// An SDL gamepad button number (0 for the ones the menus do not use).
orvane_menu_bits orvane_menu_pad_button(int button);
// The actions of a console button word that carries no key of its own (the touch overlay's
// buttons, an aid's word): each bit its own action.
orvane_menu_actions orvane_menu_button_actions(uint16_t buttons);

// What an event presses and releases: a key going down (repeats press nothing) or up, a button of
// the gamepad `pad` (none: gamepad events give nothing); the system back key taps back (a press
// that holds nothing). Other events give nothing.
struct orvane_menu_edges {
    orvane_menu_bits pressed;
    orvane_menu_bits released;
    orvane_menu_bits tapped;
};
orvane_menu_edges orvane_menu_event(const SDL_Event* event, SDL_Gamepad* pad);
// The same with the buttons of every gamepad (for a host that keeps none of its own).
orvane_menu_edges orvane_menu_event_any_pad(const SDL_Event* event);

// What is held now: SDL's keyboard state (scancodes whose bit is set in `ignored`, a bitmap of
// SDL_SCANCODE_COUNT bits, or none, are left out), the gamepad (or none) and the touch overlay.
orvane_menu_bits orvane_menu_held(const uint8_t* ignored, SDL_Gamepad* pad);
// What a gamepad holds (none for null or a disconnected one).
orvane_menu_bits orvane_menu_pad_held(SDL_Gamepad* pad);
// The same from a keyboard state of `count` entries alone (null: no key).
orvane_menu_bits orvane_menu_keyboard(const bool* keys, int count, const uint8_t* ignored);

// The presses of one word (buttons or actions) between the ticks that read it. A tick reads the
// word as levels and sees a press where a bit is set that the previous tick did not see. Every
// press counts once however slow the frames: one pressed and released between two ticks is set for
// one tick; two presses of one key in one frame are handed out as set, unset, set on the ticks
// that follow, and what a frame has no ticks left for waits for the next frame. A reset leaves out
// what is down at that moment until it is released. What is held comes from the events and from
// the devices' state at the take; after a loop that read the events itself (a loading card, a new
// renderer) the events' part is brought back to the devices' state, so that a release that loop
// took leaves nothing held.
enum { ORVANE_MENU_PRESSES_KEPT = 8 };  // the presses of one bit kept between two takes, at most

struct orvane_menu_presses {
    uint16_t held;        // down by the events
    uint16_t released;    // released since the last take
    uint16_t blocked;     // held through a reset, left out until released
    uint16_t previous;    // the word the last tick read
    uint8_t waiting[16];  // per bit, the presses no tick has seen yet
    uint8_t reset;        // a reset waits for the next take
};

// One take for the ticks of a frame: tick t reads orvane_menu_take_tick(take, t).
enum { ORVANE_MENU_TAKE_TICKS = 2 * ORVANE_MENU_PRESSES_KEPT };
struct orvane_menu_take {
    uint16_t ticks[ORVANE_MENU_TAKE_TICKS];
    uint16_t rest;  // every later tick
};
uint16_t orvane_menu_take_tick(const orvane_menu_take& take, uint32_t tick);

// A press that holds the bits until their release; a tap, a press of its own that holds nothing.
void orvane_menu_presses_press(orvane_menu_presses* presses, uint16_t bits);
void orvane_menu_presses_tap(orvane_menu_presses* presses, uint16_t bits);
void orvane_menu_presses_release(orvane_menu_presses* presses, uint16_t bits);
// Asks for a reset: the next take leaves out what is held then, except what was pressed since
// the last take.
void orvane_menu_presses_reset(orvane_menu_presses* presses);
// Keeps held by the events only what the devices hold (`down`).
void orvane_menu_presses_resync(orvane_menu_presses* presses, uint16_t down);
// The words for the ticks due now, with what the devices hold now (`down`); `ticks` is how many
// run (0 looks without taking anything). Presses the ticks had no room for wait for the next take.
orvane_menu_take orvane_menu_presses_take(orvane_menu_presses* presses, uint16_t down, uint32_t ticks);
// Forgets every press, release and block (focus lost, a hand-off of the screen).
void orvane_menu_presses_clear(orvane_menu_presses* presses);

// The buttons and actions of one menu owner, fed with its events and taken once per frame.
struct orvane_menu_input {
    orvane_menu_presses buttons;
    orvane_menu_presses actions;
};
// Feeds an event (see orvane_menu_event), or its edges.
void orvane_menu_input_event(orvane_menu_input* input, const SDL_Event* event, SDL_Gamepad* pad);
void orvane_menu_input_edges(orvane_menu_input* input, const orvane_menu_edges& edges);
// Taps from elsewhere (the touch overlay's latched buttons).
void orvane_menu_input_tap(orvane_menu_input* input, orvane_menu_bits bits);
void orvane_menu_input_reset(orvane_menu_input* input);
// Nothing is held by the events any more (focus lost, a hand-off): presses already made stay.
void orvane_menu_input_unhold(orvane_menu_input* input);
void orvane_menu_input_resync(orvane_menu_input* input, orvane_menu_bits down);
void orvane_menu_input_clear(orvane_menu_input* input);
struct orvane_menu_ticks {
    orvane_menu_take buttons;
    orvane_menu_take actions;
};
orvane_menu_ticks orvane_menu_input_take(orvane_menu_input* input, orvane_menu_bits down, uint32_t ticks);
