/*
 * Plays the host through its tick functions alone and reads its state to choose the next input.
 * Each drive loop first looks for the finish, then presses A through the intro or start, and
 * otherwise asks the route aid for one tick of steering and buttons. The Time Trial uses the
 * driving tick, while local races use the tick that takes four players' inputs.
 */
#include "support/course_3d_host_drive.h"

#include <cstdio>

#include "platform/menu_input.h"
#include "race3d/route_aid.h"

namespace {

// The empty second tick releases the buttons, so that two calls in a row are two presses and not
// one long hold.
void press(orvane_course_3d_host* h, uint16_t buttons) {
    orvane_course_3d_host_tick_driving(h, 0, buttons);
    orvane_course_3d_host_tick_driving(h, 0, 0);
}

}  // namespace

int course_3d_host_drive_to_results(orvane_course_3d_host* h, uint32_t limit) {
    for (uint32_t t = 0; t < limit && h->active; ++t) {
        if (h->driving && !h->paused && !h->replay_active && !h->intro_running &&
            h->trial_racer.run.phase == orvane_mesh_phase_finished)
            return 1;
        // A press runs two host ticks but uses one pass of `limit`.
        if (h->intro_running || !h->driving) {
            press(h, ORVANE_BUTTON_A);
            continue;
        }
        orvane_mesh_drive_input d{};
        char message[256] = "";
        if (orvane_mesh_time_trial_pilot(&h->trial_racer, &d, message, sizeof message) != 0) {
            std::fprintf(stderr, "route aid: %s\n", message);
            return 0;
        }
        // Steering fills the low 16 bits and buttons the high ones. The cast keeps a negative
        // value's sign out of the buttons: -1 with buttons 1 gives 0x0001FFFF.
        orvane_course_3d_host_tick_driving(h, static_cast<uint16_t>(d.steering) | (uint32_t{d.buttons} << 16), 0);
    }
    return 0;
}

void course_3d_host_pick(orvane_course_3d_host* h, uint32_t row) {
    for (int k = 0; k < 3 && h->menu_cursor != row; ++k) press(h, ORVANE_BUTTON_DOWN);
    press(h, ORVANE_BUTTON_A);
}

// Sends empty input throughout, so nothing pressed here can disturb the playback.
int course_3d_host_watch_replay(orvane_course_3d_host* h, uint32_t limit) {
    for (uint32_t t = 0; t < limit && h->replay_active; ++t) orvane_course_3d_host_tick_driving(h, 0, 0);
    return !h->replay_active && h->replay_playback.status == ORVANE_MESH_REPLAY_COMPLETE ? 1 : 0;
}

void course_3d_host_press_race(orvane_course_3d_host* h, uint16_t buttons) {
    const orvane_course_3d_local_input none[4] = {};
    orvane_course_3d_host_tick_locals(h, none, buttons);
    orvane_course_3d_host_tick_locals(h, none, 0);
}

int course_3d_host_race_tick(orvane_course_3d_host* h, uint32_t others) {
    if (h->intro_running || !h->driving) {
        course_3d_host_press_race(h, ORVANE_BUTTON_A);
        return 1;
    }
    const orvane_mesh_racer view = orvane_mesh_race_view(h->race, 0);
    orvane_mesh_drive_input d{};
    char message[256] = "";
    if (orvane_mesh_time_trial_pilot(&view, &d, message, sizeof message) != 0) {
        std::fprintf(stderr, "route aid: %s\n", message);
        return 0;
    }
    // A Grand Prix goes on only for a finish in the top four: player one does not coast unless it leads.
    if (h->mode == ORVANE_MESH_MODE_GP && d.buttons == 0 && h->race.standings_rank[0] > 1) d.buttons = 1;
    // Player one fires whatever it holds: the use button is down while an item is held.
    const int16_t held = h->race.worlds.items.inventory.slots[0].held;
    // Set before the tick below, so the use button belongs to the same step as the steering.
    orvane_course_3d_host_item_input(h, 0, h->race.items_enabled && held > 1 ? 1 : 0);
    orvane_course_3d_local_input inputs[4] = {static_cast<uint16_t>(d.steering) | (uint32_t{d.buttons} << 16)};
    // Bounded by both the array and the number of local players; unused slots stay 0.
    for (uint32_t p = 1; p < 4 && p < h->local_count; ++p) inputs[p] = others;
    orvane_course_3d_host_tick_locals(h, inputs, 0);
    return 1;
}

// The result is checked before each step, so a race that is already over returns 1 without a tick.
int course_3d_host_drive_race(orvane_course_3d_host* h, uint32_t limit) {
    for (uint32_t t = 0; t < limit && h->active; ++t) {
        if (h->driving && !h->paused && !h->intro_running && h->race.over) return 1;
        if (!course_3d_host_race_tick(h)) return 0;
    }
    return 0;
}
