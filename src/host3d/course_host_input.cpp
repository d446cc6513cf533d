// The local players' input: the host's own pads, presses latched between ticks so that a short
// tap is never lost, the per-tick driving and item input, and pausing.
#include <cstdio>
#include <cstdlib>

#include "host3d/course_host.h"
#include "host3d/course_host_internal.h"
#include "platform/input_devices.h"
#include "platform/menu_input.h"

namespace host3d {

namespace {

// Turns keyboard and pad state into one packed driving word and one item input per local player
// each tick. Pads open into a gapless list, and each player's slot names an index in it; an index
// of 4 or more, or an empty entry, means the player has no pad. Device events OR presses into the
// latches, and sampling merges them with what is held and then clears them. Opening or closing
// pads also empties the latches.
SDL_Gamepad* player_pad(const orvane_course_3d_host* h, uint32_t player) {
    const uint8_t pad = h->local_players.slots[player].pad;
    return pad < 4 ? h->pads[pad] : nullptr;
}

}  // namespace

void close_local_pads(orvane_course_3d_host* h) {
    for (SDL_Gamepad*& pad : h->pads) {
        if (pad) SDL_CloseGamepad(pad);
        pad = nullptr;
    }
    // Reopening can give a player another pad, so presses latched under the old assignment are
    // dropped, the keyboard's included.
    for (uint16_t& word : h->latched_buttons) word = 0;
    h->latched_menu = 0;
}

// Closes every pad first, so device events can call this repeatedly without leaking handles.
// Returns what the assignment for the configured player count returned.
int open_local_pads(orvane_course_3d_host* h) {
    close_local_pads(h);
    int count = 0;
    SDL_JoystickID* ids = SDL_GetGamepads(&count);
    int opened = 0;
    // A pad that fails to open leaves no gap: if the second of three fails, entries 0 and 1 hold
    // the first and third.
    for (int i = 0; ids && i < count && opened < 4; ++i) {
        SDL_Gamepad* pad = SDL_OpenGamepad(ids[i]);
        if (pad) h->pads[opened++] = pad;
    }
    SDL_free(ids);
    const int assigned = orvane_local_players_assign(static_cast<int>(h->local_count), opened, &h->local_players);
    // Falls back to slots for two players, but the caller still gets 0.
    if (!assigned) orvane_local_players_assign(2, opened, &h->local_players);
    return assigned;
}

}  // namespace host3d

using namespace host3d;

int orvane_course_3d_host_device_event(orvane_course_3d_host* h, const SDL_Event* event) {
    if (!h || !event || !orvane_mesh_mode_local_race(h->mode)) return 0;
    switch (event->type) {
        case SDL_EVENT_GAMEPAD_ADDED:
        case SDL_EVENT_GAMEPAD_REMOVED: return open_local_pads(h);
        case SDL_EVENT_KEY_DOWN: {
            const uint32_t code = event->key.scancode;
            // The range keeps the code inside the 512-entry array below. Repeats are skipped
            // because sampling already reads held keys.
            if (event->key.repeat || code < 1 || code > 511) return 0;
            uint8_t state[512] = {};
            // A keyboard state with just this key down lets the binding functions translate a
            // single press into driving bits.
            state[code] = 1;
            h->latched_buttons[0] |= orvane_keyboard_driving_buttons(state, sizeof state, &h->settings);
            h->latched_buttons[1] |= orvane_keyboard2_driving_buttons(state, sizeof state, &h->settings);
            return 0;
        }
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN: {
            const int button = event->gbutton.button;
            uint16_t bits = 0;
            // Separate tests rather than a chain, so one button bound to two actions sets both
            // bits.
            if (button == h->settings.pads[0]) bits |= ORVANE_DRIVE_ACCELERATE;
            if (button == h->settings.pads[1]) bits |= ORVANE_DRIVE_BRAKE;
            if (button == h->settings.pads[2]) bits |= ORVANE_DRIVE_HOP;
            if (button == h->settings.pads[3]) bits |= ORVANE_DRIVE_ITEM;
            for (uint32_t p = 0; p < h->local_count && p < 4; ++p) {
                SDL_Gamepad* pad = player_pad(h, p);
                // The event carries the pad's instance id, not its index, so each player's pad is
                // compared by id.
                if (!pad || orvane_sdl_gamepad_id(pad) != event->gbutton.which) continue;
                h->latched_buttons[p] |= bits;
                h->latched_menu |= orvane_menu_pad_button(button).actions;
            }
            return 0;
        }
        default: return 0;
    }
}

// Clears the output before checking the host, so an early return still leaves four neutral words.
// Menu actions are ORed into the caller's word, which must therefore be initialised.
void orvane_course_3d_host_sample_locals(orvane_course_3d_host* h, orvane_course_3d_local_input out[4],
                                         uint16_t* menu_buttons) {
    if (out)
        for (int i = 0; i < 4; ++i) out[i] = 0;
    if (!h || !out || !orvane_mesh_mode_local_race(h->mode)) return;
    const uint16_t keys1 = orvane_sdl_keyboard_driving();
    const uint16_t keys2 = orvane_sdl_keyboard2_driving();
    uint16_t pad_words[4];
    // The players' pads' menu actions: what they hold, and what they pressed since the last tick.
    for (int i = 0; i < 4; ++i) {
        // Indexed by pad, not by player; the slots map pads to players in the merge below.
        pad_words[i] = orvane_sdl_gamepad_driving(h->pads[i]);
        if (menu_buttons) *menu_buttons |= orvane_menu_pad_held(h->pads[i]).actions;
    }
    if (menu_buttons) *menu_buttons |= h->latched_menu;
    h->latched_menu = 0;
    uint16_t merged[4] = {};
    const uint32_t players = h->local_count < 4 ? h->local_count : 4;
    orvane_local_players_buttons(&h->local_players, static_cast<int>(players), keys1, keys2, pad_words, merged);
    int32_t dead = h->settings.steering_deadzone;
    // The clamp to 1..30000 keeps the divisor 32768 - dead at 2768 or more.
    if (dead < 1) dead = 1;
    if (dead > 30000) dead = 30000;
    for (uint32_t i = 0; i < players; ++i) {
        // The latch feeds buttons and item input only; steering further down uses what is held
        // now.
        const uint16_t flags = h->latched_buttons[i] | merged[i];
        h->latched_buttons[i] = 0;
        orvane_course_3d_item_input item{};
        item.use_item = (flags & ORVANE_DRIVE_ITEM) ? 1 : 0;
        item.aim_down = (flags & ORVANE_DRIVE_DOWN) ? 1 : 0;
        item.aim_up = (flags & ORVANE_DRIVE_UP) ? 1 : 0;
        uint32_t buttons = 0;
        if (flags & ORVANE_DRIVE_ACCELERATE) buttons |= 1;
        if (flags & ORVANE_DRIVE_BRAKE) buttons |= 2;
        if (flags & ORVANE_DRIVE_HOP) buttons |= 4;

        int32_t steering = 0;
        const uint8_t key_set = h->local_players.slots[i].key_set;
        uint16_t direction = key_set == 1 ? keys1 : key_set == 2 ? keys2
                                                                 : 0;
        if (SDL_Gamepad* pad = player_pad(h, i)) {
            int16_t x = 0, y = 0;
            orvane_sdl_gamepad_stick(pad, &x, &y);
            // Widened before negating, because -32768 has no positive counterpart in 16 bits.
            const int32_t magnitude = x < 0 ? -int32_t{x} : int32_t{x};
            if (magnitude > dead) {
                // Rescales so steering starts from zero at the edge of the dead zone. With dead
                // 8000 and magnitude 20000, 12000 * 32767 / 24768 gives 15875; x = -32768 gives
                // exactly -32767.
                steering = static_cast<int32_t>(int64_t{magnitude - dead} * 32767 / (32768 - dead));
                if (x < 0) steering = -steering;
            }
            if (SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_DOWN) || y > dead) item.aim_down = 1;
            if (SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_UP) || y < -dead) item.aim_up = 1;
            if (SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_LEFT)) direction |= ORVANE_DRIVE_LEFT;
            if (SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_RIGHT)) direction |= ORVANE_DRIVE_RIGHT;
        }
        // Digital directions replace the stick value, and right wins when both are held because it
        // is tested last.
        if (direction & ORVANE_DRIVE_LEFT) steering = -32767;
        if (direction & ORVANE_DRIVE_RIGHT) steering = 32767;
        // The mask stops a negative value's sign bits from spilling into the buttons: full left
        // with accelerate and hop is 0x8001 and 5, giving 0x00058001.
        out[i] = (static_cast<uint32_t>(steering) & 0xFFFFu) | (buttons << 16);
        h->item_inputs[i] = item;
    }
}

// Bits 0, 8 and 16 fill the first three fields in order, so 0x010001 sets the first and third. A
// word with any other bit set is refused and the stored input stays as it was.
int orvane_course_3d_host_item_input(orvane_course_3d_host* h, uint32_t player, uint32_t word) {
    if (!h || (word & ~0x010101u) != 0 || player > 3 || player >= h->local_count) return 0;
    h->item_inputs[player] = {static_cast<uint8_t>(word & 1), static_cast<uint8_t>((word >> 8) & 1),
                              static_cast<uint8_t>((word >> 16) & 1), 0};
    return 1;
}

void orvane_course_3d_host_set_paused(orvane_course_3d_host* h, int paused) {
    if (!h || !h->active || !h->driving) return;
    const bool local = orvane_mesh_mode_local_race(h->mode);
    if (local && h->race.over) return;
    // The finished-run test is skipped during a replay, which can be paused although the player's
    // own run is over.
    if (!local && !h->replay_active && h->trial_racer.run.phase == orvane_mesh_phase_finished) return;
    const uint8_t state = paused != 0 ? 1 : 0;
    // An unchanged state leaves early, so repeating a pause does not reset the menu cursor or the
    // pause page.
    if (h->paused == state) return;
    h->result_ticks = 0;
    h->world_valid = 0;
    h->snapshot_valid = 0;
    h->paused = state;
    if (state) h->wait_release = 1;
    h->menu_cursor = 0;
    h->pause_graphics = {};
    h->gp_quit_asked = 0;
    const uint32_t tick = local              ? h->race.tick
                          : h->replay_active ? h->replay_racer.run.tick
                                             : h->trial_racer.run.tick;
    std::printf("3D %s pause: paused=%u tick=%u\n", mode_line_name(h->mode, "Time Trial"), state, tick);
}
