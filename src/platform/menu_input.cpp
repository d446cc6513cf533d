// The menus' key-to-action table and the press tracker.
#include "platform/menu_input.h"

#include "platform/lifecycle.h"
#include "platform/touch_overlay.h"

namespace {

struct key_row {
    SDL_Scancode scancode;
    SDL_Keycode key;  // SDLK_UNKNOWN where only the scancode is listed
    orvane_menu_bits bits;
};

constexpr orvane_menu_bits confirm{ORVANE_BUTTON_A, ORVANE_MENU_CONFIRM};
constexpr orvane_menu_bits back{ORVANE_BUTTON_B, ORVANE_MENU_BACK};

// The keyboard: Enter/Z confirm, Esc/X back, Space pauses (and advances), P pauses, Tab is SELECT,
// the arrows move, A and S are the shoulders.
constexpr key_row keys[] = {
    {SDL_SCANCODE_Z, SDLK_Z, confirm},
    {SDL_SCANCODE_RETURN, SDLK_RETURN, confirm},
    {SDL_SCANCODE_KP_ENTER, SDLK_UNKNOWN, confirm},
    {SDL_SCANCODE_X, SDLK_X, back},
    {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, back},
    {SDL_SCANCODE_TAB, SDLK_TAB, {ORVANE_BUTTON_SELECT, ORVANE_MENU_SELECT}},
    {SDL_SCANCODE_SPACE, SDLK_SPACE, {ORVANE_BUTTON_START, ORVANE_MENU_PAUSE}},
    {SDL_SCANCODE_P, SDLK_P, {0, ORVANE_MENU_PAUSE}},
    {SDL_SCANCODE_RIGHT, SDLK_RIGHT, {ORVANE_BUTTON_RIGHT, ORVANE_MENU_RIGHT}},
    {SDL_SCANCODE_LEFT, SDLK_LEFT, {ORVANE_BUTTON_LEFT, ORVANE_MENU_LEFT}},
    {SDL_SCANCODE_UP, SDLK_UP, {ORVANE_BUTTON_UP, ORVANE_MENU_UP}},
    {SDL_SCANCODE_DOWN, SDLK_DOWN, {ORVANE_BUTTON_DOWN, ORVANE_MENU_DOWN}},
    {SDL_SCANCODE_A, SDLK_A, {ORVANE_BUTTON_R, ORVANE_MENU_EARLIER}},
    {SDL_SCANCODE_S, SDLK_S, {ORVANE_BUTTON_L, ORVANE_MENU_LATER}},
};

// The gamepad by SDL button number: south confirms, east and back go back, start pauses.
constexpr orvane_menu_bits pad_buttons[15] = {
    confirm,                                   // 0 south
    back,                                      // 1 east
    {0, 0},                                    // 2 west
    {0, 0},                                    // 3 north
    {ORVANE_BUTTON_SELECT, ORVANE_MENU_BACK},  // 4 back
    {0, 0},                                    // 5 guide
    {ORVANE_BUTTON_START, ORVANE_MENU_PAUSE},  // 6 start
    {0, 0},                                    // 7 left stick
    {0, 0},                                    // 8 right stick
    {ORVANE_BUTTON_R, ORVANE_MENU_EARLIER},    // 9 left shoulder
    {ORVANE_BUTTON_L, ORVANE_MENU_LATER},      // 10 right shoulder
    {ORVANE_BUTTON_UP, ORVANE_MENU_UP},        // 11 d-pad up
    {ORVANE_BUTTON_DOWN, ORVANE_MENU_DOWN},    // 12 d-pad down
    {ORVANE_BUTTON_LEFT, ORVANE_MENU_LEFT},    // 13 d-pad left
    {ORVANE_BUTTON_RIGHT, ORVANE_MENU_RIGHT},  // 14 d-pad right
};

orvane_menu_bits merged(orvane_menu_bits a, orvane_menu_bits b) {
    return {uint16_t(a.buttons | b.buttons), uint16_t(a.actions | b.actions)};
}

// One bit per scancode, low bit first: scancode 44 is bit 4 of byte 5. The caller keeps the
// scancode inside the bitmap, since nothing is checked here.
bool ignored_key(const uint8_t* ignored, int scancode) {
    return ignored && (ignored[scancode / 8] & (1u << (scancode % 8))) != 0;
}

}  // namespace

// Every row's scancode is tried before any key code, so a key's position wins over its letter:
// where a layout puts Y on the Z position, that key still confirms. The key code only serves
// scancodes absent from the table.
orvane_menu_bits orvane_menu_key(SDL_Scancode scancode, SDL_Keycode key) {
    for (const key_row& row : keys)
        if (row.scancode == scancode) return row.bits;
    // The keypad Enter row has SDLK_UNKNOWN as its key, so without this return an unlisted key
    // with no key code would match it and confirm.
    if (key == SDLK_UNKNOWN) return {0, 0};
    for (const key_row& row : keys)
        if (row.key == key) return row.bits;
    return {0, 0};
}

orvane_menu_bits orvane_menu_pad_button(int button) {
    if (button < 0 || button >= int(sizeof pad_buttons / sizeof pad_buttons[0])) return {0, 0};
    return pad_buttons[button];
}

orvane_menu_actions orvane_menu_button_actions(uint16_t buttons) { return orvane_menu_actions(buttons & 0x3FF); }

namespace {

orvane_menu_edges event_edges(const SDL_Event* event, bool any_pad, SDL_Gamepad* pad) {
    orvane_menu_edges edges{};
    if (!event) return edges;
    // Asked first, and given as a tap, since a press would stay held until a release that this
    // branch does not report.
    if (orvane_mobile_back(event)) {
        edges.tapped = back;
        return edges;
    }
    const bool pad_button = event->type == SDL_EVENT_GAMEPAD_BUTTON_DOWN || event->type == SDL_EVENT_GAMEPAD_BUTTON_UP;
    // With any_pad unset, a null pad drops gamepad buttons altogether, and a different instance ID
    // drops the events of other pads.
    if (pad_button && !any_pad && (!pad || event->gbutton.which != SDL_GetGamepadID(pad))) return edges;
    switch (event->type) {
        case SDL_EVENT_KEY_DOWN:
            if (!event->key.repeat) edges.pressed = orvane_menu_key(event->key.scancode, event->key.key);
            break;
        // The lookup is the one the press used. If Enter goes up while Z stays down, the confirm
        // bit leaves held, but the device state given to the take can still keep it set.
        case SDL_EVENT_KEY_UP: edges.released = orvane_menu_key(event->key.scancode, event->key.key); break;
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN: edges.pressed = orvane_menu_pad_button(event->gbutton.button); break;
        case SDL_EVENT_GAMEPAD_BUTTON_UP: edges.released = orvane_menu_pad_button(event->gbutton.button); break;
        default: break;
    }
    return edges;
}

}  // namespace

orvane_menu_edges orvane_menu_event(const SDL_Event* event, SDL_Gamepad* pad) {
    return event_edges(event, false, pad);
}

orvane_menu_edges orvane_menu_event_any_pad(const SDL_Event* event) { return event_edges(event, true, nullptr); }

orvane_menu_bits orvane_menu_keyboard(const bool* keys_down, int count, const uint8_t* ignored) {
    orvane_menu_bits bits{0, 0};
    if (!keys_down) return bits;
    // The clamp keeps the index inside the ignored bitmap, which has SDL_SCANCODE_COUNT bits.
    // Index 0 is SDL_SCANCODE_UNKNOWN, so the loop starts at 1.
    if (count > int(SDL_SCANCODE_COUNT)) count = int(SDL_SCANCODE_COUNT);
    for (int s = 1; s < count; ++s) {
        if (!keys_down[s] || ignored_key(ignored, s)) continue;
        const SDL_Scancode scancode = static_cast<SDL_Scancode>(s);
        // The key code is asked for without modifiers, so a held Shift does not change which row
        // the polled key matches.
        bits = merged(bits, orvane_menu_key(scancode, SDL_GetKeyFromScancode(scancode, SDL_KMOD_NONE, false)));
    }
    return bits;
}

orvane_menu_bits orvane_menu_pad_held(SDL_Gamepad* pad) {
    orvane_menu_bits bits{0, 0};
    if (!pad || !SDL_GamepadConnected(pad)) return bits;
    for (int b = 0; b < int(sizeof pad_buttons / sizeof pad_buttons[0]); ++b)
        if (SDL_GetGamepadButton(pad, static_cast<SDL_GamepadButton>(b))) bits = merged(bits, pad_buttons[b]);
    return bits;
}

orvane_menu_bits orvane_menu_held(const uint8_t* ignored, SDL_Gamepad* pad) {
    int count = 0;
    const bool* keys_down = SDL_GetKeyboardState(&count);
    const orvane_menu_bits bits = merged(orvane_menu_keyboard(keys_down, count, ignored), orvane_menu_pad_held(pad));
    const uint16_t touch = orvane_mobile_touch_frontend();
    return merged(bits, {touch, orvane_menu_button_actions(touch)});
}

namespace {

uint16_t waiting_bits(const orvane_menu_presses& p) {
    uint16_t bits = 0;
    for (uint32_t b = 0; b < 16; ++b)
        if (p.waiting[b]) bits = uint16_t(bits | (1u << b));
    return bits;
}

// The count stops at 8; further presses of the bit before a tick are dropped. This bound lets a
// take's 16 ticks drain every count.
void add_press(orvane_menu_presses* p, uint32_t b) {
    if (p->waiting[b] < ORVANE_MENU_PRESSES_KEPT) ++p->waiting[b];
}

// One tick's word: a waiting press sets its bit, after a tick of unset where the last tick saw it
// set; without one the bit is what is held.
uint16_t next_tick(orvane_menu_presses* p, uint16_t steady) {
    // With two presses waiting, nothing held and the bit unset before, three ticks read set,
    // unset, set, and the count goes from 2 to 1, 1, 0.
    uint16_t word = 0;
    for (uint32_t b = 0; b < 16; ++b) {
        const uint16_t bit = uint16_t(1u << b);
        if (!p->waiting[b]) {
            word = uint16_t(word | (steady & bit));
        } else if (!(p->previous & bit)) {
            word = uint16_t(word | bit);
            --p->waiting[b];
        }
    }
    p->previous = word;
    return word;
}

}  // namespace

uint16_t orvane_menu_take_tick(const orvane_menu_take& take, uint32_t tick) {
    return tick < ORVANE_MENU_TAKE_TICKS ? take.ticks[tick] : take.rest;
}

void orvane_menu_presses_press(orvane_menu_presses* p, uint16_t bits) {
    if (!p) return;
    for (uint32_t b = 0; b < 16; ++b) {
        const uint16_t bit = uint16_t(1u << b);
        if (!(bits & bit) || (p->held & bit)) continue;  // held by another key already: no press
        // Seen set by the last tick and not let go since: the same hold.
        if ((p->previous & bit) && !(p->released & bit) && !p->waiting[b]) continue;
        add_press(p, b);
    }
    // Updated after the loop, which needs held as it was before this press; set earlier, every
    // pressed bit would look already held and count nothing.
    p->held = uint16_t(p->held | bits);
    // The block is lifted even where no press was counted: if Z is held through a reset and Enter
    // goes down, held has the bit already, but the unblocked level reads as a press on a tick
    // after one that saw it unset.
    p->blocked = uint16_t(p->blocked & ~bits);
}

void orvane_menu_presses_tap(orvane_menu_presses* p, uint16_t bits) {
    if (!p) return;
    // Down and up at once: always a press of its own.
    for (uint32_t b = 0; b < 16; ++b)
        if (bits & (1u << b)) add_press(p, b);
    // Marking the bits released lets a real press later in the same frame count although the last
    // tick read them set. held is left alone, so a tap does not end a key's hold.
    p->released = uint16_t(p->released | bits);
    p->blocked = uint16_t(p->blocked & ~bits);
}

void orvane_menu_presses_release(orvane_menu_presses* p, uint16_t bits) {
    if (!p) return;
    p->held = uint16_t(p->held & ~bits);
    p->released = uint16_t(p->released | bits);
    p->blocked = uint16_t(p->blocked & ~bits);
}

void orvane_menu_presses_reset(orvane_menu_presses* p) {
    if (p) p->reset = 1;
}

void orvane_menu_presses_resync(orvane_menu_presses* p, uint16_t down) {
    if (p) p->held = uint16_t(p->held & down);
}

void orvane_menu_presses_clear(orvane_menu_presses* p) {
    if (p) *p = orvane_menu_presses{};
}

orvane_menu_take orvane_menu_presses_take(orvane_menu_presses* p, uint16_t down, uint32_t ticks) {
    orvane_menu_take take{};
    if (!p) return take;
    const uint16_t held = uint16_t(p->held | down);
    uint16_t blocked = p->blocked;
    // A reset: what was pressed since the last take is a new press; the rest that is down waits.
    if (p->reset) blocked = uint16_t(held & ~waiting_bits(*p));
    blocked = uint16_t(blocked & held);
    // Example: a reset with 0x11 down and a press of 0x01 waiting gives blocked 0x10 and steady
    // 0x01; RIGHT is left out while it stays down.
    const uint16_t steady = uint16_t(held & ~blocked);
    // The sixteen words are worked out on a copy, so a look with ticks 0 leaves the record alone.
    // Each of at most 8 presses needs two ticks at worst, unset then set, which is why 16 are
    // enough.
    orvane_menu_presses run = *p;
    for (uint16_t& word : take.ticks) word = next_tick(&run, steady);
    take.rest = steady;  // every waiting press has had its tick by now
    // Returning here keeps the reset, the releases and the waiting presses for the take that does
    // run ticks.
    if (ticks == 0) return take;
    p->reset = 0;
    p->blocked = blocked;
    p->released = 0;
    // The record itself is now advanced by the ticks that run, so presses not yet handed out stay
    // counted. Seventeen steps are the limit: after 16 the counts are empty, the 17th reads
    // steady, and further ticks would change nothing.
    for (uint32_t t = 0; t < ticks && t <= ORVANE_MENU_TAKE_TICKS; ++t) next_tick(p, steady);
    return take;
}

void orvane_menu_input_event(orvane_menu_input* input, const SDL_Event* event, SDL_Gamepad* pad) {
    if (input) orvane_menu_input_edges(input, orvane_menu_event(event, pad));
}

void orvane_menu_input_edges(orvane_menu_input* input, const orvane_menu_edges& edges) {
    if (!input) return;
    // Releases go first: a bit both released and pressed in one set of edges ends held and counts
    // as a new press.
    orvane_menu_presses_release(&input->buttons, edges.released.buttons);
    orvane_menu_presses_release(&input->actions, edges.released.actions);
    orvane_menu_presses_press(&input->buttons, edges.pressed.buttons);
    orvane_menu_presses_press(&input->actions, edges.pressed.actions);
    orvane_menu_input_tap(input, edges.tapped);
}

void orvane_menu_input_tap(orvane_menu_input* input, orvane_menu_bits bits) {
    if (!input) return;
    orvane_menu_presses_tap(&input->buttons, bits.buttons);
    orvane_menu_presses_tap(&input->actions, bits.actions);
}

void orvane_menu_input_reset(orvane_menu_input* input) {
    if (!input) return;
    orvane_menu_presses_reset(&input->buttons);
    orvane_menu_presses_reset(&input->actions);
}

void orvane_menu_input_resync(orvane_menu_input* input, orvane_menu_bits down) {
    if (!input) return;
    orvane_menu_presses_resync(&input->buttons, down.buttons);
    orvane_menu_presses_resync(&input->actions, down.actions);
}

void orvane_menu_input_unhold(orvane_menu_input* input) {
    if (!input) return;
    // Waiting presses and blocks are kept, unlike in a clear, and a key that is still down comes
    // back through the take's down word.
    input->buttons.held = 0;
    input->actions.held = 0;
}

void orvane_menu_input_clear(orvane_menu_input* input) {
    if (!input) return;
    orvane_menu_presses_clear(&input->buttons);
    orvane_menu_presses_clear(&input->actions);
}

orvane_menu_ticks orvane_menu_input_take(orvane_menu_input* input, orvane_menu_bits down, uint32_t ticks) {
    if (!input) return {};
    // Both words are taken with the same tick count, so tick t of the buttons and tick t of the
    // actions describe the same moment.
    return {orvane_menu_presses_take(&input->buttons, down.buttons, ticks),
            orvane_menu_presses_take(&input->actions, down.actions, ticks)};
}
