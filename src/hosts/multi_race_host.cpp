// The local multiplayer host's loop: launch checks, events, clock, pause menu, controllers, the
// race ticks, the results hand-over, the present decision and the developer aids.
#include "hosts/multi_race_host.h"

#include <SDL3/SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fnv.h"
#include "hosts/gp_host.h"
#include "hosts/host_error.h"
#include "platform/input_devices.h"
#include "platform/lifecycle.h"
#include "platform/menu_input.h"
#include "platform/touch_overlay.h"
#include "race2d/driving_aids.h"
#include "gp2d/gp_session_aids.h"

namespace {

// Race tick from which an automated run opens the pause menu, once per run. The next value counts
// menu ticks, not race ticks, until that run confirms Continue.
constexpr uint32_t kAidPauseTick = 240;
constexpr uint32_t kAidPauseContinue = 20;
// Compared with finished_ticks, so the finished race stays on screen for a while before the
// results replace it.
constexpr uint32_t kResultsAfterFinish = 90;
// Counted in loop iterations with the results up, after which an automated run leaves as
// completed.
constexpr uint32_t kAidResultsFrames = 60;

// Borrowed, not owned: whoever sets it must keep it alive for as long as a run may read it. Null
// means no hook.
const multi_race_test_seam* active_seam = nullptr;

// An unset variable matches nothing, not even an empty value.
bool env_is(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

// Until the flag is set again, present() draws with the full alpha 0x10000. Needed wherever the
// last two race states no longer belong together on screen, such as after a pause or a resize.
void drop_interpolation(multi_race_host* host) { host->interpolation_ready = 0; }

// The redraw flag alone still waits for the frame-rate limit in present_due(); present_now goes
// past it. A successful present() clears both.
void request_present(multi_race_host* host) {
    host->redraw = 1;
    host->present_now = 1;
}

bool racing(const multi_race_host* host) { return !host->paused && !host->results_shown; }

// The event handlers ignore this result. The failure is not lost, because it also sets
// host->failed, which iteration() tests right after the lifecycle step.
int audio_paused(multi_race_host* host, int paused) {
    if (!gp_audio_set_paused(&host->launch.audio, paused)) return multi_race_fail(host, "local race pause audio");
    return 1;
}

}  // namespace

void multi_race_set_test_seam(const multi_race_test_seam* seam) { active_seam = seam; }
const multi_race_test_seam* multi_race_active_seam() { return active_seam; }

// Returns 0 so that a caller can fail and return in one statement. The text of an earlier failure
// is kept.
int multi_race_fail(multi_race_host* host, const char* format, ...) {
    va_list args;
    va_start(args, format);
    race_host_fail_v(&host->failed, format, args);
    va_end(args);
    return 0;
}

int multi_race_assign_players(int players, int pads, orvane_local_players* out) {
    // Players beyond what the keyboard halves and the pads can serve get no input until more
    // pads arrive.
    const int served = players < orvane_local_players_max(pads) ? players : orvane_local_players_max(pads);
    // A refused assignment counts as nobody served. With 4 players and pads that allow 3, the
    // result is 3 and the fourth player has no input.
    return orvane_local_players_assign(served, pads, out) ? served : 0;
}

int multi_race_launch_acceptable(const multi_race_launch* l) {
    if (!l || !l->pack || !l->renderer) return 0;
    // The upper bound of 4 matters for memory: the button and gamepad arrays have four slots and
    // are indexed by player.
    if (l->players < 2 || l->players > 4 || l->battle > 1 || l->engine_class > 2) return 0;
    if (l->internal_scale > 8 || l->artwork_lod > 2 || l->race_renderer > 1 || l->interpolate > 1) return 0;
    // Zero passes as "no width given"; otherwise 240 and 1024 are the first and last widths
    // accepted, so 239 is refused.
    if (l->aspect_width != 0 && (l->aspect_width < 240 || l->aspect_width > 1024)) return 0;
    return l->render_fps <= 1000 ? 1 : 0;
}

namespace {

// ---- Controllers ----

void close_pads(multi_race_host* host) {
    // Taken by reference so that the null lands in the host's own slot; a later call then skips it
    // instead of closing the pad twice.
    for (SDL_Gamepad*& pad : host->gamepads) {
        if (pad) SDL_CloseGamepad(pad);
        pad = nullptr;
    }
}

// Rebuilds the whole set on each change. Slots are filled without gaps, since a pad that fails to
// open does not use one up, so removing a pad can move the later ones to a lower slot. The player
// assignment has to be worked out again each time for that reason.
void open_pads(multi_race_host* host) {
    close_pads(host);
    int count = 0;
    SDL_JoystickID* ids = SDL_GetGamepads(&count);
    int opened = 0;
    for (int i = 0; ids && i < count && opened < 4; ++i) {
        SDL_Gamepad* pad = SDL_OpenGamepad(ids[i]);
        if (pad) host->gamepads[opened++] = pad;
    }
    SDL_free(ids);
    host->assigned_players = uint8_t(multi_race_assign_players(host->launch.players, opened, &host->assignment));
}

// The menu actions held now: the keyboard, the touch overlay and every player's gamepad.
uint16_t menu_buttons(const multi_race_host* host) {
    uint16_t actions = orvane_menu_held(nullptr, nullptr).actions;
    for (SDL_Gamepad* pad : host->gamepads) actions |= orvane_menu_pad_held(pad).actions;
    return actions;
}

// Fills one driving button mask per player for a single race tick. An automated run computes them
// from the race state; otherwise keyboard, pads and touch are shared out by the current
// assignment.
void sample_buttons(multi_race_host* host, uint16_t out[4]) {
    const uint8_t n = host->launch.players;
    // Slots past the player count, and players whose selection fails below, keep this zero and so
    // press nothing.
    for (int p = 0; p < 4; ++p) out[p] = 0;
    if (host->launch.automation) {
        orvane_gp_race_session* s = host->session;
        const int drift = env_is("TOVA_AID_MODERN_DRIFT", "1") ? 1 : 0;
        const int air = env_is("TOVA_AID_MODERN_AIR", "1") ? 1 : env_is("TOVA_AID_MODERN_AIR", "once") ? 2
                                                                                                       : 0;
        for (uint8_t p = 0; p < n; ++p) {
            // The aids read s->driver, which follows the selected local player, so the selection
            // must come before them.
            if (orvane_gp_race_session_select_local(s, p) != 0) continue;
            uint16_t b = host->launch.battle ? orvane_battle_local_aid(s, host->navigation, host->tick)
                                             : orvane_gp_race_smoke_control(s, host->tick);
            b = orvane_recovered_modern_drift_aid(b, drift, &s->driver, s->driver_tables.modern_rules);
            out[p] = orvane_recovered_modern_air_aid(b, air, &s->driver, s->driver_tables.modern_rules);
        }
        // The session has to go back to player 0: present() fails the presentation aid if another
        // local player is still active.
        orvane_gp_race_session_select_local(s, 0);
        return;
    }
    uint16_t pads[4] = {};
    for (int k = 0; k < 4; ++k)
        if (host->gamepads[k]) pads[k] = orvane_sdl_gamepad_driving(host->gamepads[k]);
    orvane_local_players_buttons(&host->assignment, host->assigned_players, orvane_sdl_keyboard_driving(),
                                 orvane_sdl_keyboard2_driving(), pads, out);
    // Touch driving belongs to the first player and is added to whatever that player's keyboard
    // half or pad gives.
    out[0] = uint16_t(out[0] | orvane_mobile_touch_take_driving_pressed());
}

// ---- Pause menu ----

int open_pause(multi_race_host* host, uint64_t now) {
    // Asking again is a success without effect, so a focus loss followed by a background notice
    // does not restart an open menu. Under the results there is nothing to pause.
    if (host->paused || host->results_shown) return 1;
    host->paused = 1;
    host->pause_ticks = 0;
    drop_interpolation(host);
    request_present(host);
    // The menu starts with what is held; every press from now on counts.
    orvane_menu_input_clear(&host->menu_input);
    orvane_pause_menu_init_gp(&host->pause_menu, host->launch.automation ? 0 : menu_buttons(host), 0);
    // The race clock stands still while the presentation clock starts from now, since the latter
    // drives the menu's ticks.
    orvane_frame_scheduler_reset(&host->race_scheduler, now, 0);
    orvane_frame_scheduler_reset(&host->presentation_scheduler, now, 1);
    return audio_paused(host, 1);
}

// The graphics page's change: the three settings the host keeps and the texture's filter.
void apply_graphics(multi_race_host* host, const orvane_settings* changed) {
    host->launch.fit_scaling = changed->fit_scaling;
    host->launch.interpolate = changed->interpolate ? 1 : 0;
    host->launch.render_fps = changed->render_fps;
    if (host->texture)
        SDL_SetTextureScaleMode(host->texture, changed->filter ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST);
    request_present(host);
}

// Runs the menu ticks that are due and returns 0 on failure. Quit is reported through *leave,
// while Continue clears host->paused here, so the caller can go on with the race in the same
// iteration.
int pause_frame(multi_race_host* host, uint64_t now, int* leave) {
    uint16_t values[ORVANE_FRAME_MAX_TICKS];
    uint32_t due = 0, dropped = 0;
    if (orvane_frame_scheduler_update(&host->presentation_scheduler, now, host->focused, 0, values,
                                      ORVANE_FRAME_MAX_TICKS, &due, &dropped) != 0)
        return multi_race_fail(host, "local pause clock");
    if (due) host->redraw = 1;
    orvane_menu_ticks input{};
    if (!host->launch.automation) {
        // Touch presses are taken once per frame and merged with the other input, which is then
        // handed out tick by tick through the loop index.
        const uint16_t touched = orvane_mobile_touch_take_pressed();
        orvane_menu_input_tap(&host->menu_input, {touched, orvane_menu_button_actions(touched)});
        input = orvane_menu_input_take(&host->menu_input, {0, menu_buttons(host)}, due);
    }
    // Continue or Quit ends the loop early, so ticks still due after the choice are dropped rather
    // than fed to a closed menu.
    for (uint32_t t = 0; t < due && host->paused && !*leave; ++t) {
        ++host->pause_ticks;
        uint16_t buttons = 0;
        // The resize aid may reach stage 4 long after menu tick 20, hence the "at least" test;
        // before that stage it presses nothing. A plain automated run confirms on exactly tick 20.
        if (host->resize_aid && host->resize_stage == 4) {
            buttons = host->pause_ticks >= kAidPauseContinue ? ORVANE_MENU_CONFIRM : 0;
        } else if (host->launch.automation) {
            buttons = host->pause_ticks == kAidPauseContinue && !host->resize_aid ? ORVANE_MENU_CONFIRM : 0;
        } else {
            buttons = orvane_menu_take_tick(input.actions, t);
        }
        // A back request is kept until the menu has finished opening. It then becomes a confirm on
        // row 0, and clearing confirm from last_buttons makes it count as a new press even if the
        // player is holding that button.
        if (host->pause_back_request && host->pause_menu.opening_timer >= ORVANE_PAUSE_OPENING_TICKS) {
            host->pause_menu.cursor = 0;
            host->pause_menu.last_buttons &= uint16_t(~ORVANE_MENU_CONFIRM);
            buttons |= ORVANE_MENU_CONFIRM;
            host->pause_back_request = 0;
        }
        const uint8_t choice = orvane_pause_menu_tick(&host->pause_menu, buttons);
        if (host->launch.graphics.settings) {
            const orvane_settings* changed = orvane_graphics_pause_update(&host->pause_menu.graphics,
                                                                          &host->launch.graphics);
            if (changed) apply_graphics(host, changed);
        }
        if (host->pause_menu.sound_request &&
            !gp_audio_menu_cue(&host->launch.audio, host->pause_menu.sound_request))
            return multi_race_fail(host, "local pause menu sound");
        if (choice == ORVANE_PAUSE_CONTINUE) {
            if (host->resize_aid && host->resize_stage == 4) {
                host->resize_stage = 5;
                std::printf("Local resize: PASS renderer=%u scale=%u paused world/HUD restored; Continue accepted\n",
                            unsigned(host->launch.race_renderer),
                            unsigned(host->launch.internal_scale ? host->launch.internal_scale : 1));
                std::fflush(stdout);
            }
            host->paused = 0;
            drop_interpolation(host);
            request_present(host);
            if (!audio_paused(host, 0)) return 0;
            // Restarting from now keeps the time spent in the menu from coming back as race ticks.
            orvane_frame_scheduler_reset(&host->race_scheduler, now, host->focused);
        } else if (choice == ORVANE_PAUSE_QUIT) {
            *leave = 1;
        }
        // One audio frame goes with each menu tick, including the one that chose Continue or Quit.
        if (!gp_audio_render(&host->launch.audio)) return multi_race_fail(host, "local pause audio frame");
    }
    return host->failed ? 0 : 1;
}

// ---- Events ----

void leave_completed(multi_race_host* host, multi_race_outcome* outcome) {
    // Sets the mark that tells a race left from its results apart from one abandoned: Quit on the
    // pause menu ends the loop with neither completed nor quit set.
    outcome->completed = 1;
    host->leave = 1;
}

// Back while paused: the graphics page closes, else Continue is chosen once the menu has opened.
void pause_back(multi_race_host* host) {
    if (orvane_pause_menu_back(&host->pause_menu)) request_present(host);
    else host->pause_back_request = 1;
}

// The audio device callback, the menu host and the touch overlay see each event before any early
// return below, so they also get window events and those arriving without focus.
void handle_event(multi_race_host* host, const SDL_Event& e, multi_race_outcome* outcome) {
    if (host->launch.audio.device_event) host->launch.audio.device_event(host->launch.audio.context, &e);
    if (host->menu_host) host->launch.menu_calls.event(host->menu_host, &e);
    const uint16_t touch = orvane_mobile_touch_event(&e, host->launch.renderer);
    const bool results = host->results_shown != 0;
    const uint32_t type = e.type;
    if (type == SDL_EVENT_QUIT) {
        outcome->quit = 1;
        host->leave = 1;
        return;
    }
    switch (type) {
        case SDL_EVENT_WINDOW_EXPOSED:
            request_present(host);
            return;
        case SDL_EVENT_WINDOW_RESIZED:
        case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
            request_present(host);
            drop_interpolation(host);
            return;
        case SDL_EVENT_GAMEPAD_ADDED:
        case SDL_EVENT_GAMEPAD_REMOVED:
            open_pads(host);
            // A lost pad may leave a player without controls, so the race stops. A new pad only
            // changes the assignment.
            if (type == SDL_EVENT_GAMEPAD_REMOVED) open_pause(host, host->now_ns);
            return;
        case SDL_EVENT_WINDOW_FOCUS_LOST:
            host->focused = 0;
            orvane_mobile_touch_clear();
            orvane_menu_input_clear(&host->menu_input);
            // A back press from before the focus loss must not close the menu that is opened on
            // the next line.
            host->pause_back_request = 0;
            open_pause(host, host->now_ns);
            return;
        case SDL_EVENT_WINDOW_FOCUS_GAINED:
            // Gaining focus does not resume the race; the pause menu stays until the player
            // chooses. The zeroed present time drops the old frame pacing.
            host->focused = 1;
            drop_interpolation(host);
            request_present(host);
            host->next_present_ns = 0;
            return;
        default: break;
    }
    // Window, gamepad and quit events were dealt with above; what is left is input, which must not
    // act on a window in the background.
    if (!host->focused) return;
    // Keys, every player's gamepad, the system back key and the touch overlay by the menus' table.
    const orvane_menu_edges edges = orvane_menu_event_any_pad(&e);
    orvane_menu_input_edges(&host->menu_input, edges);
    const uint16_t pressed = uint16_t(edges.pressed.actions | edges.tapped.actions | orvane_menu_button_actions(touch));
    const bool from_pad = type == SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    // Back leaves the results and goes back on the pause menu; in the race the keyboard's back (a
    // gamepad's east button brakes) opens the pause menu, so that no single key throws the race away.
    if (pressed & ORVANE_MENU_BACK) {
        if (results) leave_completed(host, outcome);
        else if (host->paused) pause_back(host);
        else if (!from_pad) open_pause(host, host->now_ns);
        // Returning here keeps a back press from also counting as confirm or pause in the same
        // event.
        return;
    }
    // On the pause menu a confirm does nothing here: it was stored in menu_input above and
    // pause_frame() takes it on a tick.
    if (results && (pressed & (ORVANE_MENU_CONFIRM | ORVANE_MENU_PAUSE))) leave_completed(host, outcome);
    else if (pressed & ORVANE_MENU_PAUSE) open_pause(host, host->now_ns);
}

// ---- Clock and lifecycle ----

uint64_t clock_now(multi_race_host* host) {
    // Automated runs use a made-up clock that moves one fixed step per call, so their timing does
    // not depend on the machine's speed.
    if (!host->launch.automation)
        return frontend_now_ns(host->performance_frequency ? host->performance_frequency : 1);
    // From tick 320 to 351 the presentation aid takes the smaller step, so that several iterations
    // fall between two race ticks and blended frames can occur.
    const bool fine = host->presentation_aid && host->tick >= 320 && host->tick <= 351;
    host->developer_clock_ns += fine ? MULTI_RACE_AID_SIXTEENTH_NS : MULTI_RACE_AID_TICK_NS;
    return host->developer_clock_ns;
}

// Several notices can arrive in one value and are handled in this order. Background and foreground
// together therefore end with focus back but the race still paused.
void lifecycle(multi_race_host* host, uint64_t now, multi_race_outcome* outcome) {
    const int life = orvane_mobile_lifecycle_take();
    if (life & ORVANE_LIFECYCLE_BACKGROUND) {
        orvane_mobile_touch_clear();
        SDL_ResetKeyboard();
        host->focused = 0;
        host->pause_back_request = 0;
        open_pause(host, now);
        // open_pause() returns early when the results are up, so their audio has to be paused
        // separately.
        if (host->results_shown) audio_paused(host, 1);
        orvane_frame_scheduler_reset(&host->race_scheduler, now, 0);
    }
    if (life & ORVANE_LIFECYCLE_FOREGROUND) {
        host->focused = 1;
        drop_interpolation(host);
        request_present(host);
        // A paused race keeps its audio paused after coming back; Continue resumes it. The results
        // have no such step, so they resume here.
        if (host->results_shown) audio_paused(host, 0);
        orvane_frame_scheduler_reset(&host->race_scheduler, now, 0);
        orvane_frame_scheduler_reset(&host->presentation_scheduler, now, 1);
    }
    if (life & ORVANE_LIFECYCLE_TERMINATING) {
        orvane_mobile_touch_clear();
        outcome->quit = 1;
        host->leave = 1;
    }
}

// ---- Race ticks, results and presenting ----

int race_ticks(multi_race_host* host, uint64_t now) {
    uint16_t values[ORVANE_FRAME_MAX_TICKS];
    uint32_t due = 0, dropped = 0;
    // The scheduler is updated even when the race stands still, with running as 0, so that it is
    // told about the halt.
    const int running = host->focused && racing(host);
    if (orvane_frame_scheduler_update(&host->race_scheduler, now, running, 0, values, ORVANE_FRAME_MAX_TICKS, &due,
                                      &dropped) != 0)
        return multi_race_fail(host, "local race clock");
    for (uint32_t t = 0; t < due; ++t) {
        uint16_t buttons[4];
        // Input is read again for each tick. If three ticks are due, held keys act on all three,
        // while a touch press, once taken, goes to the first.
        sample_buttons(host, buttons);
        if (!multi_race_tick(host, buttons)) return 0;
        host->ticked_this_iteration = 1;
    }
    return 1;
}

int results_step(multi_race_host* host, uint64_t now) {
    // The table is built before the flag is set, so a failed build never shows the results. The
    // presentation clock, left alone during the race, restarts here so that the results' own ticks
    // begin at zero.
    if (!host->results_shown && host->finished_ticks >= kResultsAfterFinish) {
        if (!multi_race_build_results(host)) return 0;
        host->results_shown = 1;
        drop_interpolation(host);
        request_present(host);
        orvane_frame_scheduler_reset(&host->presentation_scheduler, now, host->focused);
    } else if (host->results_shown && host->launch.modern_ui) {
        uint16_t values[ORVANE_FRAME_MAX_TICKS];
        uint32_t due = 0, dropped = 0;
        if (orvane_frame_scheduler_update(&host->presentation_scheduler, now, host->focused, 0, values,
                                          ORVANE_FRAME_MAX_TICKS, &due, &dropped) != 0)
            return multi_race_fail(host, "local results clock");
        host->results_ticks += due;
        if (due) host->redraw = 1;
    }
    return 1;
}

// Has to cover the same ticks as the fine steps in clock_now().
bool presentation_window(const multi_race_host* host) {
    return host->presentation_aid && host->tick >= 320 && host->tick <= 351;
}

bool present_due(multi_race_host* host, uint64_t now) {
    const bool interpolate = multi_race_interpolation_allowed(host) != 0;
    if (host->launch.automation && !presentation_window(host)) {
        const char* race_frame = std::getenv("TOVA_RACE_FRAME");
        const bool frame_due = race_frame && race_frame[0] && !host->race_frame_written && host->tick >= 300;
        // An automated run draws each eighth tick to save time, plus the results, the pause menu
        // and a requested race frame, which is due from tick 300 until it has been written.
        return host->tick % 8 == 0 || host->results_shown || host->paused || frame_due;
    }
    if (host->present_now) return true;
    if (host->focused && racing(host)) {
        // With interpolation the picture changes between ticks too, so the frame rate alone
        // decides and no redraw request is needed.
        if (interpolate) return orvane_present_due(now, host->launch.render_fps, &host->next_present_ns) != 0;
        if (host->launch.render_fps == 0) return host->redraw != 0;
        // The redraw test comes first, so the pacing time is consulted and moved only when there
        // is something new to draw.
        return host->redraw && orvane_present_due(now, host->launch.render_fps, &host->next_present_ns);
    }
    return host->redraw != 0;
}

int present(multi_race_host* host) {
    const bool blend = multi_race_interpolation_allowed(host) && host->interpolation_ready;
    // Alpha is a 16.16 fraction of a tick: 0x8000 is halfway between two race states, and 0x10000
    // shows the newest one unblended.
    const uint32_t alpha = blend ? orvane_frame_scheduler_alpha(&host->race_scheduler) : 0x10000u;
    // Taken before drawing and compared afterwards: drawing must leave the tick, the digest and
    // both random states as they were, or the frame rate would change the race.
    const uint32_t tick = host->tick;
    const uint64_t digest = host->digest;
    const uint32_t item_random = host->session->item_random_state;
    const uint32_t visual_random = host->session->visual_random_state;
    if (!multi_race_render(host, alpha)) return 0;
    host->redraw = 0;
    host->present_now = 0;
    if (host->presentation_aid) {
        if (host->tick != tick || host->digest != digest || host->session->item_random_state != item_random ||
            host->session->visual_random_state != visual_random || host->session->active_local != 0)
            return multi_race_fail(host, "local presentation changed the shared world");
        ++host->presents;
        // Counts the frames that prove blending: alpha strictly between the ends, in an iteration
        // that ran no tick. 0x8000 counts, 0 and 0x10000 do not.
        if (alpha > 0 && alpha < 0x10000 && !host->ticked_this_iteration) ++host->intermediate;
    }
    return 1;
}

// One loop iteration; 0 on failure.
int iteration(multi_race_host* host, multi_race_outcome* outcome) {
    host->ticked_this_iteration = 0;
    // The hook runs before the events are polled, so what it queues is handled in the same
    // iteration.
    if (active_seam && active_seam->iteration && !active_seam->iteration(active_seam->context, host))
        return multi_race_fail(host, "%s", SDL_GetError());
    SDL_Event e;
    while (!host->leave && SDL_PollEvent(&e)) handle_event(host, e, outcome);
    if (host->leave) return 1;
    const uint64_t now = clock_now(host);
    // Events are polled before the clock is read, so a pause opened by an event uses the time of
    // the previous iteration.
    host->now_ns = now;
    lifecycle(host, now, outcome);
    if (host->leave || host->failed) return host->failed ? 0 : 1;
    // Presses meant for the other mode are thrown away; otherwise a touch made in the menu would
    // act as a driving press after Continue, and the reverse.
    if (host->paused || host->results_shown) orvane_mobile_touch_take_driving_pressed();
    if (!host->paused && !host->results_shown) orvane_mobile_touch_take_pressed();
    if (host->launch.automation && host->tick >= kAidPauseTick && !host->pause_aid_done) {
        host->pause_aid_done = 1;
        if (!open_pause(host, now)) return 0;
    }
    if (host->paused) {
        int leave = 0;
        if (!pause_frame(host, now, &leave)) return 0;
        if (leave) {
            host->leave = 1;
            return 1;
        }
    }
    // The order matters: the ticks can finish the race, the results step reacts to that, and the
    // layout must be settled before anything is drawn.
    if (!race_ticks(host, now) || !results_step(host, now) || !multi_race_layout(host)) return 0;
    if (present_due(host, now) && !present(host)) return 0;
    if (host->launch.automation) {
        // An automated race that never finishes would loop for ever, so the tick limit turns it
        // into a failure.
        if (host->results_shown && ++host->results_frames >= kAidResultsFrames) leave_completed(host, outcome);
        else if (host->tick >= MULTI_RACE_TICK_LIMIT) return multi_race_fail(host, "local race did not finish");
    } else {
        // Gives the processor up for about a millisecond, as the loop itself does not wait for the
        // next tick.
        SDL_Delay(1);
    }
    return 1;
}

int start(multi_race_host* host) {
    const multi_race_launch& l = host->launch;
    if (l.automation) {
        host->resize_aid = env_is("TOVA_AID_LOCAL_RESIZE", "1") ? 1 : 0;
        host->presentation_aid = env_is("TOVA_AID_LOCAL_PRESENTATION", "1") ? 1 : 0;
        // Refused at once, because without blending the counters checked in end_checks() could not
        // be reached.
        if (host->presentation_aid && !l.interpolate)
            return multi_race_fail(host, "local presentation aid requires interpolation");
    }
    // The create call is used without a null test; run_multi_race_sdl() has already checked that
    // the menu calls are complete.
    if (l.modern_ui) {
        host->menu_host = l.menu_calls.create(l.menu_calls.context);
        if (!host->menu_host) return multi_race_fail(host, "local modern menus");
    }
    if (l.battle) {
        // Scratch memory for the battle driving aid, released at the end of the run even when a
        // later step of the start fails.
        host->navigation =
            static_cast<orvane_battle_navigation_scratch*>(std::calloc(1, sizeof(orvane_battle_navigation_scratch)));
        if (!host->navigation) return multi_race_fail(host, "local race out of memory");
    }
    if (!multi_race_open_race(host) || !multi_race_publish_presentations(host, 0) ||
        !multi_race_prepare_local_replay(host) || !multi_race_layout(host))
        return 0;
    // Opened before the loop so that the first tick already has a player assignment.
    open_pads(host);
    host->performance_frequency = SDL_GetPerformanceFrequency();
    orvane_frame_scheduler_init(&host->race_scheduler);
    orvane_frame_scheduler_init(&host->presentation_scheduler);
    if (l.automation) {
        std::printf("%s local launch: players=%u course=%u class=%u\n", l.battle ? "Battle" : "VS",
                    unsigned(l.players), l.course, unsigned(l.engine_class));
        std::printf("Local video: players=%u width=%zu aspect=%u fps=%u interpolate=%u scale=%u renderer=%u\n",
                    unsigned(l.players), host->pane_width, unsigned(l.aspect_width), unsigned(l.render_fps),
                    unsigned(l.interpolate), unsigned(l.internal_scale ? l.internal_scale : 1),
                    unsigned(l.race_renderer));
        std::fflush(stdout);
    }
    return 1;
}

// The checks of a run that left its loop without failing.
void end_checks(multi_race_host* host) {
    // Needs no test for an earlier failure, since multi_race_fail() keeps the first text.
    if (host->launch.automation && env_is("TOVA_REQUIRE_KART_CONTACT", "1") && !host->kart_contact_seen) {
        multi_race_fail(host, "missing local kart contact");
        return;
    }
    if (host->failed) return;
    // Stage 5 is set when pause_frame() accepts Continue, so any other value means the aid stopped
    // partway.
    if (host->resize_aid && host->resize_stage != 5) {
        multi_race_fail(host, "local resize aid did not complete");
        return;
    }
    if (host->presentation_aid) {
        if (!host->presents || !host->intermediate || !host->interpolated) {
            multi_race_fail(host, "local presentation aid missing fractional frames presents=%u intermediate=%u "
                                  "interpolated=%u",
                            host->presents, host->intermediate, host->interpolated);
            return;
        }
        std::printf("Local presentation: PASS players=%u fps=%u presents=%u intermediate=%u interpolated=%u "
                    "immutable ticks/digest/RNG\n",
                    unsigned(host->launch.players), unsigned(host->launch.render_fps), host->presents,
                    host->intermediate, host->interpolated);
        std::fflush(stdout);
    }
}

}  // namespace

// Plays one local race from start to clean-up and returns 0, or 1 on failure. The outcome is reset
// first and may be null, in which case a local one takes its place.
int run_multi_race_sdl(const multi_race_launch* launch, multi_race_outcome* outcome) {
    multi_race_outcome own{};
    multi_race_outcome* out = outcome ? outcome : &own;
    *out = multi_race_outcome{};
    if (launch && launch->modern_ui && !orvane_race_menu_calls_complete(&launch->menu_calls)) {
        std::fprintf(stderr, "local modern menus are not available in this build\n");
        return 1;
    }
    if (!multi_race_launch_acceptable(launch)) return 1;
    // Zeroed memory is relied on: null pointers and empty pad slots let the same clean-up run
    // after a start that stopped partway.
    auto* host = static_cast<multi_race_host*>(std::calloc(1, sizeof(multi_race_host)));
    if (!host) return 1;
    host->launch = *launch;
    host->focused = 1;
    host->digest = TOVA_FNV1A64_OFFSET;
    if (start(host)) {
        while (!host->leave && iteration(host, out)) {
        }
    }
    // Runs after a failed start too. From here only host->failed decides the result, so a step
    // that returns 0 must also have recorded its failure.
    end_checks(host);
    const int failed = host->failed;
    // Printed before the clean-up, whose SDL calls could replace the error text.
    if (failed)
        std::fprintf(stderr, "Local race failed: players=%u course=%u tick=%u: %s\n", unsigned(launch->players),
                     launch->course, host->tick, SDL_GetError());
    orvane_mobile_touch_clear();
    close_pads(host);
    if (host->menu_host) host->launch.menu_calls.close(host->menu_host);
    multi_race_close_race(host);
    std::free(host->navigation);
    std::free(host);
    return failed ? 1 : 0;
}
