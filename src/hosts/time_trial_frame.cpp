// One frame of the Time Trial host: lifecycle changes, the clock, the developer input aids, the
// race ticks, the presentation ticks (pause menu, results, ghost prompt, audio), the result
// replay and the records merge.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/lifecycle.h"
#include "platform/menu_input.h"
#include "platform/touch_overlay.h"
#include "hosts/race_aids.h"
#include "hosts/time_trial_compose.h"
#include "hosts/time_trial_host.h"
#include "hosts/time_trial_records.h"
#include "hosts/time_trial_results_screens.h"
#include "mods/mod_identity_record.h"
#include "race2d/driving_aids.h"
#include "race2d/replay_log.h"

namespace {

// An unset variable never matches, and the comparison is exact: with value "1", a setting of "01"
// or "true" counts as off.
bool env_is(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v != nullptr && std::strcmp(v, value) == 0;
}


// Reads the live race session, not host->snapshot, so it turns true right after the tick that
// finishes the race, before the presentation tick refreshes the snapshot. A result replay runs in
// its own race, so this stays true while one plays.
bool finished(const orvane_time_trial_host* host) {
    return host->race.runtime.session.phase == ORVANE_RACE_PHASE_FINISHED;
}

uint32_t course_id(const orvane_time_trial_host* host) { return host->race.runtime.session.record_key.words[0]; }

// Samples the devices at the moment of the call and merges keyboard and controller with OR, so
// either one can hold a button. The controller part is skipped when none is open.
uint16_t device_driving_buttons(const orvane_time_trial_host* host) {
    uint16_t buttons = orvane_sdl_keyboard_driving();
    if (host->gamepad) buttons |= orvane_sdl_gamepad_driving(host->gamepad);
    return buttons;
}

// Calls the host's event handler directly instead of queueing the event, so the handler has run by
// the time this returns. The lifecycle code in orvane_time_trial_host_frame relies on that when it
// reads host->focused straight afterwards.
void synthetic_focus_event(orvane_time_trial_host* host, uint32_t type) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);  // braces would set only the union's first member
    event.type = type;
    orvane_time_trial_host_event(host, &event);
}

// Fills in the scancode and the down flag; the virtual key stays zero, so a key sent this way can
// be recognised by its scancode but not by event.key.key. The handler runs before this returns.
void push_key(orvane_time_trial_host* host, SDL_Scancode key, bool down) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);  // braces would set only the union's first member
    event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    event.key.scancode = key;
    event.key.down = down;
    orvane_time_trial_host_event(host, &event);
}

// With the results and ghost aids of developer runs, the state each race the host drives
// finished in (the player's, the ghost's, the result replay's), so that a run can show that a
// race played again is the race that was raced.
void report_finish(const orvane_time_trial_host* host, const char* which, const orvane_recovered_time_trial& race) {
    if (!host->launch.developer_run || (!host->save_ghost_aid && !env_is("TOVA_AID_TT_RESULTS_REPLAY", "1"))) return;
    std::printf("Time Trial finish: race=%s ticks=%u state=%08x\n", which,
                orvane_race_session_total_ticks(&race.runtime.session), orvane_recovered_replay_state_checksum(&race));
}

void flush_log(orvane_time_trial_host* host) {
    // Called when the app goes to the background or is being terminated, since buffered log data
    // would be lost if the process were killed there. Without an open log it does nothing.
    if (host->replay_log != nullptr && std::fflush(host->replay_log) != 0) trial_fail(host, "replay log flush failed");
}

// The pause graphics aid's script on the open pause menu: keys, captures and the two checks.
enum graphics_aid_action : uint8_t { AID_KEY,
                                     AID_CAPTURE,
                                     AID_CHECK_EDITED,
                                     AID_CHECK_RESTORED };
// key has a meaning for AID_KEY entries and capture for AID_CAPTURE entries; the other entries
// carry SDL_SCANCODE_UNKNOWN and nullptr there.
struct graphics_aid_entry {
    graphics_aid_action action;
    SDL_Scancode key;
    const char* capture;
};
// The steps depend on each other by position. Three Downs reach the filter and three more the
// internal scale; the way back mirrors this with Left, three Ups and Left. The checks expect the
// run to start with the filter at 0 and a scale of at most 1, so a new row on the graphics page
// means changing the number of Down and Up steps here.
constexpr graphics_aid_entry kGraphicsAid[] = {
    {AID_KEY, SDL_SCANCODE_TAB, nullptr},
    {AID_CAPTURE, SDL_SCANCODE_UNKNOWN, "tt-pause-graphics-open"},
    {AID_KEY, SDL_SCANCODE_DOWN, nullptr},
    {AID_KEY, SDL_SCANCODE_DOWN, nullptr},
    {AID_KEY, SDL_SCANCODE_DOWN, nullptr},
    {AID_KEY, SDL_SCANCODE_RIGHT, nullptr},  // Filter: linear
    {AID_KEY, SDL_SCANCODE_DOWN, nullptr},
    {AID_KEY, SDL_SCANCODE_DOWN, nullptr},
    {AID_KEY, SDL_SCANCODE_DOWN, nullptr},
    {AID_KEY, SDL_SCANCODE_RIGHT, nullptr},  // Internal Scale: 2
    {AID_CAPTURE, SDL_SCANCODE_UNKNOWN, "tt-pause-graphics-edited"},
    {AID_CHECK_EDITED, SDL_SCANCODE_UNKNOWN, nullptr},
    {AID_KEY, SDL_SCANCODE_LEFT, nullptr},
    {AID_KEY, SDL_SCANCODE_UP, nullptr},
    {AID_KEY, SDL_SCANCODE_UP, nullptr},
    {AID_KEY, SDL_SCANCODE_UP, nullptr},
    {AID_KEY, SDL_SCANCODE_LEFT, nullptr},
    {AID_KEY, SDL_SCANCODE_X, nullptr},  // closes the page
    {AID_CHECK_RESTORED, SDL_SCANCODE_UNKNOWN, nullptr},
};
constexpr uint32_t kGraphicsAidSteps = sizeof(kGraphicsAid) / sizeof(kGraphicsAid[0]);

// "<TOVA_SCREEN_DIR>/<name>.ppm" when the folder is set; these names are longer than the screen
// captures' own.
bool graphics_aid_capture(const orvane_time_trial_host* host, const char* name) {
    // No folder, or an empty name, counts as success with nothing written, so the script also runs
    // without captures. A false return means the path was too long or the picture could not be
    // written.
    const char* folder = std::getenv("TOVA_SCREEN_DIR");
    if (folder == nullptr || folder[0] == '\0') return true;
    char path[ORVANE_TIME_TRIAL_HOST_PATH];
    const int n = std::snprintf(path, sizeof(path), "%s/%s.ppm", folder, name);
    // snprintf returns the length the whole path needs, without its terminator. A result equal to
    // the buffer size therefore already means a cut-off path, which is refused rather than written
    // under a wrong name.
    if (n < 0 || static_cast<size_t>(n) >= sizeof(path)) return false;
    if (!orvane_software_frame_write_ppm(&host->frame, path)) return false;
    std::printf("Screen capture: %s\n", name);
    return true;
}

// Also decides when pause_aid may leave the menu: once graphics_aid_done is set this turns false
// and pause_aid goes on to press Return. The settings and step callbacks are required because the
// script reads the settings through the first and the page needs something to edit.
bool graphics_aid_wanted(const orvane_time_trial_host* host) {
    const orvane_graphics_host& g = host->launch.graphics;
    return !host->graphics_aid_done && std::getenv("TOVA_AID_PAUSE_GRAPHICS") != nullptr && g.settings != nullptr &&
           g.step != nullptr;
}

// One frame of the pause graphics aid: each key is pressed, released on the next frame and
// followed by a wait (longer after keys whose effect must reach the picture); captures wait
// for the picture to settle.
void graphics_aid(orvane_time_trial_host* host) {
    // graphics_aid_release: 1 a key is down, 2 a capture has waited for its picture.
    if (host->graphics_aid_wait > 0) {
        // One count per frame, during which the script neither sends keys nor advances.
        --host->graphics_aid_wait;
        return;
    }
    // The index stays inside the table because the end of this function sets graphics_aid_done at
    // the last step, and graphics_aid_wanted then stops further calls.
    const graphics_aid_entry& entry = kGraphicsAid[host->graphics_aid_step];
    switch (entry.action) {
        case AID_KEY:
            // A key step takes two visits: the first presses, the second releases, sets the wait
            // and moves on. For Tab, pressed on frame 0, the release comes on frame 1, frames 2 to
            // 17 count the wait of 16 down, and the next step acts on frame 18.
            if (host->graphics_aid_release == 1) {
                push_key(host, entry.key, false);
                host->graphics_aid_release = 0;
                host->graphics_aid_wait = entry.key == SDL_SCANCODE_TAB || entry.key == SDL_SCANCODE_RIGHT ? 16 : 2;
                ++host->graphics_aid_step;
            } else {
                push_key(host, entry.key, true);
                host->graphics_aid_release = 1;
            }
            break;
        case AID_CAPTURE:
            // The first visit marks the capture as waiting and leaves the step unchanged; four
            // frames count down and the fifth frame after the mark takes the picture. The marker
            // must go back to 0 afterwards, because the next key step reads the same field.
            if (host->graphics_aid_release != 2) {
                host->graphics_aid_release = 2;
                host->graphics_aid_wait = 4;
                return;
            }
            host->graphics_aid_release = 0;
            if (!graphics_aid_capture(host, entry.capture)) trial_fail(host, "pause graphics aid capture %s failed", entry.capture);
            ++host->graphics_aid_step;
            break;
        case AID_CHECK_EDITED:
        case AID_CHECK_RESTORED: {
            // The settings are read back through the launch callback, so the check sees what the
            // settings owner holds, not what the script believes it sent. A null answer fails the
            // check.
            const orvane_settings* settings = host->launch.graphics.settings(host->launch.graphics.context);
            const uint8_t scale = settings != nullptr ? settings->internal_scale : 0;
            const size_t surface = orvane_software_frame_scale(&host->frame);
            const bool edited = entry.action == AID_CHECK_EDITED;
            // Compares the stored settings and the frame's real scale together, so a setting that
            // was stored but did not reach the picture fails too. The first check also wants the
            // graphics page still open, the second wants it closed. When restoring, stored scales
            // 0 and 1 both pass, provided the frame's scale is 1.
            const bool ok = settings != nullptr &&
                            (edited ? settings->filter != 0 && scale == 2 && surface == 2 && host->pause_menu.graphics.open
                                    : settings->filter == 0 && scale <= 1 && surface == 1 &&
                                          !host->pause_menu.graphics.open);
            if (!ok) {
                std::fprintf(stderr, edited ? "Time Trial pause graphics aid: edits did not apply\n"
                                            : "Time Trial pause graphics aid: settings were not restored\n");
                trial_fail(host, "pause graphics aid check failed");
                return;
            }
            // The scale measured while edited is kept for the PASS line, because by the second
            // check the frame is back at 1. That line is reached only after both checks have held,
            // as a failed one returns above.
            if (edited) {
                host->graphics_aid_surface = static_cast<uint8_t>(surface);
            } else {
                std::printf("Time Trial pause graphics: PASS filter=linear internal_scale=2 surface scale=%u\n",
                            static_cast<unsigned>(host->graphics_aid_surface));
            }
            ++host->graphics_aid_step;
            break;
        }
    }
    if (host->graphics_aid_step >= kGraphicsAidSteps) host->graphics_aid_done = 1;
}

// The pause aid: open the pause menu with P once the race has run a while, then leave it with
// Return after the paused frame was captured (and, when asked, the graphics page was edited and
// put back).
void pause_aid(orvane_time_trial_host* host) {
    // A small state machine that takes at most one step per frame, so each press and its release
    // fall on different frames and a presentation tick can see the key held in between. Without a
    // capture path the aid does nothing.
    if (host->launch.pause_capture_path == nullptr) return;
    switch (host->pause_aid_stage) {
        case 0:
            // Waits until the race is really running and well under way, so that the captured
            // picture shows a race and not the countdown. A race that is already paused is left
            // alone.
            if (host->race.runtime.session.phase == ORVANE_RACE_PHASE_RACING && host->race.scene_clock > 500 &&
                !host->race.paused) {
                push_key(host, SDL_SCANCODE_P, true);
                host->pause_aid_stage = 1;
            }
            break;
        case 1:
            push_key(host, SDL_SCANCODE_P, false);
            host->pause_aid_stage = 2;
            break;
        case 2:
            // Holds here until the paused frame has been captured. The graphics script, when
            // wanted, then runs one step per frame; when it reports done, the other branch presses
            // Return and the race continues.
            if (host->pause_captured && graphics_aid_wanted(host)) {
                graphics_aid(host);
            } else if (host->pause_captured) {
                push_key(host, SDL_SCANCODE_RETURN, true);
                host->pause_aid_stage = 3;
            }
            break;
        case 3:
            push_key(host, SDL_SCANCODE_RETURN, false);
            host->pause_aid_stage = 4;
            break;
        default:
            break;
    }
}

// Turns what one flow tick left behind into host effects. A non-zero status stops before the
// flow's flags are read, so a failed tick plays no sound and changes no board.
void apply_results_flow_result(orvane_time_trial_host* host, int status) {
    if (status != 0) {
        trial_fail(host, "results flow tick failed in state %u", static_cast<unsigned>(host->results_flow.state));
        return;
    }
    orvane_gp_results_flow& flow = host->results_flow;
    // The whole flow is copied at the moment the lap board changes, because the live flow moves on
    // to later states while the board may still need the values it had here. lap_board_flow_valid
    // says that such a copy exists.
    if (flow.lap_board_changed) {
        host->lap_board_flow = flow;
        host->lap_board_flow_valid = 1;
    }
    // A host without a cue callback stays silent and carries on; a callback that returns zero
    // fails the host. Moving and confirming are tested separately, so one tick can play both cues.
    if (flow.cursor_moved && host->launch.callbacks.cue &&
        !host->launch.callbacks.cue(host->launch.callbacks.context, flow.move_cue))
        trial_fail(host, "results menu sound cue %u failed", static_cast<unsigned>(flow.move_cue));
    if (flow.confirmed && host->launch.callbacks.cue &&
        !host->launch.callbacks.cue(host->launch.callbacks.context, flow.decide_cue))
        trial_fail(host, "results menu sound cue %u failed", static_cast<unsigned>(flow.decide_cue));
    host->redraw = 1;
}

}  // namespace

// Runs one presentation tick of the results sequence by handing the flow to the function for its
// current state; those functions decide when the state changes. presses holds the buttons newly
// pressed on this tick, while navigation also carries the repeats of a held Up or Down, so a held
// direction scrolls the menu without repeating a confirm.
void trial_tick_results_flow(orvane_time_trial_host* host, uint16_t buttons, uint16_t presses, uint16_t navigation) {
    orvane_gp_results_flow& flow = host->results_flow;
    const uint32_t laps = host->snapshot.lap_count;
    // With incomplete art the flow is parked in state 3 and just counts. ticks is raised before
    // the test, so the prompt opens on the call that brings it to 541. After that the caller sends
    // its ticks to tick_ghost_prompt and this branch is no longer reached while the prompt is
    // open.
    if (flow.state == 3 && !host->results_art_complete) {
        // No boards to show: the flow's clock runs, and the ghost prompt opens after the hold.
        ++flow.ticks;
        if (flow.ticks >= 541) host->ghost_prompt_open = 1;
        host->redraw = 1;
        return;
    }
    // Refuses lap counts outside 1 to 5 and unknown states before the state functions see them.
    // State 13 is let through although no case handles it: it means an action is waiting, which
    // dispatch_results_action picks up.
    if (laps < 1 || laps > 5 || flow.state > 13) {
        trial_fail(host, "results flow cannot run with %u laps in state %u", static_cast<unsigned>(laps), static_cast<unsigned>(flow.state));
        return;
    }
    // A fresh press of A or Start shortens the states that receive this flag: 4, 7 and 8. Holding
    // the button from an earlier tick does not count as a press.
    const bool skip = (presses & (ORVANE_BUTTON_A | ORVANE_BUTTON_START)) != 0;
    int status = 0;
    switch (flow.state) {
        case 0:
        case 1:
            status = orvane_gp_results_flow_tick_entry(&flow, host->new_best, host->new_record[5]);
            break;
        case 2:
            status = orvane_gp_results_flow_tick_reveal(&flow, laps);
            break;
        case 3:
            status = orvane_gp_results_flow_tick_hold(&flow, 512);
            break;
        case 4:
            status = orvane_gp_results_flow_tick_exit_wipe(&flow, skip);
            break;
        case 5:
            status = orvane_gp_results_flow_tick_followup_setup(&flow);
            break;
        case 6: {
            // The rows are rebuilt from host->result_records for this one call and go out of scope
            // with the case, so they can be relied on only while the call runs.
            orvane_gp_results_record_input rows[6];
            for (int i = 0; i < 6; ++i)
                rows[i] = {host->result_records[i].character, host->result_records[i].centiseconds,
                           host->result_records[i].new_record, host->result_records[i].extra};
            status = orvane_gp_results_flow_tick_record_setup(&flow, rows, trial_record_character_map(host));
            break;
        }
        case 7:
            status = orvane_gp_results_flow_tick_record_slide(&flow, skip);
            break;
        case 8:
            status = orvane_gp_results_flow_tick_menu_reveal(&flow, skip, laps);
            break;
        case 9:
            // The same value, 2 when no ghost can be made from this race and 0 otherwise, goes to
            // the menu selection in state 11. Both calls must agree, or the menu would be set up
            // with one set of entries and operated with another.
            status = orvane_gp_results_flow_tick_menu_setup(&flow, host->ghost_unavailable ? 2 : 0, laps);
            break;
        case 10:
            status = orvane_gp_results_flow_tick_menu_record_setup(&flow);
            break;
        case 11:
            status = orvane_gp_results_flow_tick_menu_selection(&flow, navigation, presses,
                                                                host->ghost_unavailable ? 2 : 0,
                                                                trial_results_menu_items(host));
            break;
        case 12:
            status = orvane_gp_results_flow_tick_action_dispatch(&flow);
            break;
        default:
            break;
    }
    (void)buttons;
    apply_results_flow_result(host, status);
}

namespace {

// Carries out the menu's choice once the flow has reached state 13. The flow stays in that state,
// so finish_dispatched is set before acting and keeps later ticks from doing the same action
// again.
void dispatch_results_action(orvane_time_trial_host* host) {
    const orvane_gp_results_flow& flow = host->results_flow;
    if (flow.state != 13 || host->finish_dispatched) return;
    host->finish_dispatched = 1;
    switch (flow.action) {
        case 1:
            // Retry takes the same path as the R key, so it follows whatever rules the event
            // handler has for that key. Press and release both happen within this call.
            push_key(host, SDL_SCANCODE_R, true);
            push_key(host, SDL_SCANCODE_R, false);
            break;
        case 6:
            // The menu is put back in state 11 and the guard is cleared, so after the replay the
            // player can choose again. This also covers a replay that could not start for want of
            // a ghost candidate: the menu simply remains.
            start_result_replay(host);
            host->results_flow.state = 11;
            host->finish_dispatched = 0;
            break;
        default:
            host->result.return_to_menu = 1;
            // Action 2 gives target 1, action 3 gives target 2 and any other action that gets here
            // gives 3. The ghost prompt and the pause menu fill in the same field, so the
            // numbering must stay the same in all three places.
            host->result.return_target = flow.action == 2 ? 1 : flow.action == 3 ? 2
                                                                                 : 3;
            host->done = 1;
            break;
    }
}

// Takes the finished race's ghost, stores it in the library and makes the stored record the ghost
// to race against. The prompt shows the outcome through its status: 3 for a failure, 4 for a saved
// ghost. A failure leaves the current ghost as it was in the fields set below.
void save_ghost(orvane_time_trial_host* host) {
    orvane_time_trial_ghost_record candidate{};
    orvane_time_trial_record_key_block key{host->snapshot.record_key, host->snapshot.roster_driver};
    // The order matters: when the race yields no candidate, the || ends the test and the library
    // is not called, so no empty record can replace a stored one.
    if (!orvane_recovered_time_trial_ghost_candidate(&host->race, reinterpret_cast<uint8_t*>(&candidate)) ||
        orvane_time_trial_ghost_library_save(host->data_directory, &key, &candidate, &host->saved_ghost) !=
            ORVANE_TIME_TRIAL_STORE_OK) {
        host->ghost_save.status = 3;
        std::printf("course=%u mode=Time Trial state=ghost save failed\n", course_id(host));
        return;
    }
    host->ghost_save.status = 4;
    // The time is stored as two bytes, low byte first. For example time[0] = 0x10 and time[1] =
    // 0x0E give 0x0E10, which is 3600 ticks.
    host->ghost_ticks = static_cast<uint32_t>(host->saved_ghost.time[0]) | (host->saved_ghost.time[1] << 8);
    // Keeps the low three bits, so the driver number is within 0 to 7 whatever else the stored
    // byte holds.
    host->ghost_driver = host->saved_ghost.driver_slot & 7;
    // Cleared first so that the rules of the previous ghost cannot stay attached to the new
    // record; the playback is then prepared from the saved copy rather than from the local
    // candidate.
    host->ghost_rules = nullptr;
    prepare_ghost_playback(host, &host->saved_ghost);
    set_time_trial_window_title(host->window, host->ghost_ticks, host->ghost_driver);
    if (host->save_ghost_aid) {
        const char* mods = orvane_mod_identity_record_suffix();
        std::printf("Time Trial ghost saved: path=%s ticks=%u mods=%s\n", host->ghost_path, host->ghost_ticks,
                    mods[0] ? mods : "none");
    }
}

// One tick of the ghost save prompt. The prompt's own tick function handles its questions and
// lists and answers with a code: 1 saves the ghost, 2 erases the ghost of the chosen course, 3
// leaves for the menu.
void tick_ghost_prompt(orvane_time_trial_host* host, uint16_t presses) {
    orvane_time_trial_ghost_save_prompt& prompt = host->ghost_save;
    const bool idle = !prompt.confirm_open && !prompt.erase_list_open;
    // B goes back to the results menu only when there is a menu to return to and no question or
    // erase list is open. Otherwise the press is passed on to the prompt's own tick, which can use
    // it to answer the question or close the list.
    if (host->results_art_complete && idle && (presses & ORVANE_BUTTON_B)) {
        host->ghost_prompt_open = 0;
        host->redraw = 1;
        return;
    }
    // Looks at the library again just before A is acted on, so the question matches what is stored
    // now. After a successful save (status 4) this is skipped, because preparing the prompt resets
    // it and would wipe the saved notice.
    if (idle && (presses & ORVANE_BUTTON_A) && prompt.status != 4) trial_prepare_ghost_prompt(host);
    switch (orvane_time_trial_ghost_save_tick(&prompt, presses)) {
        case 1:
            save_ghost(host);
            break;
        case 2: {
            // The modulo keeps the index inside the fixed array whatever the cursor holds.
            const uint32_t course = host->ghost_library.courses[prompt.erase_cursor % ORVANE_GHOST_LIBRARY_CAPACITY];
            // A successful erase rebuilds the whole prompt, with a new count and a new status, so
            // saving can be tried again. A failed one leaves the list as it is and raises
            // erase_failed.
            if (orvane_time_trial_records_erase_ghost(host->data_directory, course))
                trial_prepare_ghost_prompt(host);
            else
                prompt.erase_failed = 1;
            break;
        }
        case 3:
            host->result.return_to_menu = 1;
            host->result.return_target = 1;
            host->done = 1;
            break;
        default:
            break;
    }
    host->redraw = 1;
}

// The developer results aids: buttons pressed for this presentation tick.
uint16_t results_aid_buttons(orvane_time_trial_host* host) {
    // Returns button bits that trial_advance_presentation_ticks adds both to the held buttons and
    // to the forced presses, so each one counts as a new press even if the same bit was set on the
    // previous tick.
    if (!host->launch.developer_run || !host->results_shown || !finished(host)) return 0;
    // Counts presentation ticks at the results. stop_result_replay sets it back to 0, so the aids
    // wait again after a replay instead of acting on the first tick of the returning menu.
    ++host->results_frames;
    // Held longer, the modern results show their reveal and settle before the aids act.
    const bool hold = host->launch.modern_menus && std::getenv("TOVA_AID_RESULTS_HOLD") != nullptr;
    // While the ghost aid is unfinished it returns from this block on every path, so the replay
    // and leave aids below cannot press anything until the save has been settled.
    if (host->save_ghost_aid && !host->save_ghost_aid_done) {
        if (host->ghost_prompt_open) {
            ++host->save_ghost_aid_ticks;
            const uint32_t status = host->ghost_save.status;
            // Mode 2 expects the save to be refused, so status 3 is its success. This test must
            // come before the general one below, which treats status 3 as a failure.
            if (host->save_ghost_aid == 2 && status == 3) {
                std::printf("Time Trial ghost save refused: PASS notice shown, records %s, results kept\n",
                            host->records_unsaved ? "not saved" : "saved");
                host->save_ghost_aid_done = 1;
                return ORVANE_BUTTON_B;
            }
            // Gives up after 120 ticks in the prompt, on any status other than 0 (ready) or 4
            // (saved), or when mode 2 sees a save succeed.
            if (host->save_ghost_aid_ticks > 120 || (status != 0 && status != 4) ||
                (host->save_ghost_aid == 2 && status == 4)) {
                std::printf("course=%u mode=Time Trial state=ghost-save aid failed status=%u record_valid=%u "
                            "exhausted=%d remaining=%d cursor=%zu\n",
                            course_id(host), status, orvane_time_trial_result_is_valid(&host->snapshot), 0, 0,
                            static_cast<size_t>(host->ghost_save.erase_cursor));
                trial_fail(host, "ghost-save aid failed with ghost save status %u", status);
                return 0;
            }
            if (status == 4) {
                // Marked done before B is returned, so B is pressed once. With complete art that
                // press closes the prompt on the same tick and the results menu comes back.
                host->save_ghost_aid_done = 1;
                return ORVANE_BUTTON_B;
            }
            // Right puts an open confirm question on Yes before A answers it.
            return (host->save_ghost_aid_ticks & 1) ? static_cast<uint16_t>(ORVANE_BUTTON_A | ORVANE_BUTTON_RIGHT) : 0;
        }
        // Opens the prompt with Select from the settled menu, on odd ticks. When the results are
        // being held, the menu must first have been up for 34 ticks.
        if (host->results_flow.state == 11 && (host->results_frames & 1) && (!hold || host->results_menu_ticks >= 34))
            return ORVANE_BUTTON_SELECT;
        return 0;
    }
    if (env_is("TOVA_AID_TT_RESULTS_REPLAY", "1") && host->results_flow.state == 11 && !host->ghost_prompt_open &&
        host->results_frames > (hold ? 40u : 8u) && (host->results_frames & 1)) {
        // Before a replay has been completed the target is entry 1; afterwards it is entry 2, so
        // the run replays once and then moves on. Down is pressed on every other tick until the
        // cursor is there, then A. With the start limit of 8 the first press comes on tick 9, with
        // the longer hold on tick 41.
        const uint8_t target = host->result.result_replays ? 2 : 1;
        if (host->results_flow.cursor != target) return ORVANE_BUTTON_DOWN;
        return ORVANE_BUTTON_A;
    }
    // The shell's route goes on from the mode page: Down to the Quit entry, then A.
    if (host->launch.leave_results && host->results_flow.state == 11 && !host->ghost_prompt_open &&
        host->results_frames > (hold ? 40u : 8u) && (host->results_frames & 1)) {
        // Looks the entry up by what it does, not by a fixed position, because the list comes from
        // trial_results_menu_items.
        if (trial_results_menu_items(host)[host->results_flow.cursor] != ORVANE_GP_RESULTS_QUIT)
            return ORVANE_BUTTON_DOWN;
        return ORVANE_BUTTON_A;
    }
    // Without results art the ghost prompt is all there is: close it after the hold.
    if (!host->results_art_complete && host->results_frames >= 655) return ORVANE_BUTTON_B;
    return 0;
}

// Runs on every presentation tick but merges the time into the records once per race:
// finish_recorded blocks later calls, and a running result replay is turned away so that its
// finish is not recorded as a new one. It reads the phase from the snapshot, so it must follow the
// snapshot refresh.
void record_finish(orvane_time_trial_host* host) {
    orvane_time_trial_snapshot& shown = host->result_replay_active ? host->result_replay_snapshot : host->snapshot;
    if (shown.phase != ORVANE_RACE_PHASE_FINISHED) return;
    if (host->result_replay_active) return;
    if (host->finish_recorded) return;
    host->finish_new_record = static_cast<uint8_t>(orvane_time_trial_finish_record_with_defaults(
        &host->snapshot, &host->personal_bests, host->launch.rules->default_records));
    host->finish_recorded = 1;
}

// Like push_key, but for the controller. Without an open controller the event carries id 0, which
// SDL does not give to a real device.
void push_gamepad_button(orvane_time_trial_host* host, int button, bool down) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);  // braces would set only the union's first member
    event.type = down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
    event.gbutton.which = host->gamepad ? SDL_GetGamepadID(host->gamepad) : 0;
    event.gbutton.button = static_cast<uint8_t>(button);
    event.gbutton.down = down;
    orvane_time_trial_host_event(host, &event);
}

// Once, while racing, the controller's rescue button right after the driver's first sound cue.
void manual_rescue_aid(orvane_time_trial_host* host) {
    if (host->manual_rescue_done || !env_is("TOVA_AID_MANUAL_RESCUE", "1")) return;
    const orvane_time_trial_snapshot& s = host->snapshot;
    if (s.phase != ORVANE_RACE_PHASE_RACING || host->race.paused || !host->focused) return;
    // A serial of 0 on both requests means the driver has not asked for a sound or voice yet, so
    // the aid keeps waiting.
    if (s.sound_request.serial == 0 && s.voice_request.serial == 0) return;
    // Set before the press, so there is one attempt whether or not it works. The message is
    // printed only when the rescue count changed, which can be compared at once because the events
    // are handled inside the calls.
    host->manual_rescue_done = 1;
    const uint32_t before = host->race.runtime.session.rescue_count;
    push_gamepad_button(host, SDL_GAMEPAD_BUTTON_WEST, true);
    push_gamepad_button(host, SDL_GAMEPAD_BUTTON_WEST, false);
    if (host->race.runtime.session.rescue_count != before)
        std::printf("Time Trial manual rescue: controller West applied after audio cue\n");
}

// At the results menu: a trip to the background and back must leave no hidden pause behind,
// and the system back key must then choose Change Course.
void mobile_results_aid(orvane_time_trial_host* host) {
    // Takes one stage per call and waits by returning without changing the stage: first for the
    // menu, then for the focus, then for the dispatched action.
    if (!host->results_shown || !finished(host) || !env_is("TOVA_AID_MOBILE_RESULTS", "1")) return;
    switch (host->mobile_aid_stage) {
        case 0: {
            if (host->results_flow.state != 11 || host->ghost_prompt_open) return;
            static const uint32_t kTrip[4] = {SDL_EVENT_WILL_ENTER_BACKGROUND, SDL_EVENT_DID_ENTER_BACKGROUND,
                                              SDL_EVENT_WILL_ENTER_FOREGROUND, SDL_EVENT_DID_ENTER_FOREGROUND};
            // These events go through SDL's queue, unlike the other synthetic ones, so they travel
            // the route of real lifecycle events. Their effect is checked on a later frame, in
            // stage 1.
            for (uint32_t type : kTrip) {
                SDL_Event event;
                std::memset(&event, 0, sizeof event);  // braces would set only the union's first member
                event.type = type;
                SDL_PushEvent(&event);
            }
            host->mobile_aid_stage = 1;
            return;
        }
        case 1: {
            // Both flags are tested, since the race can be paused without the menu being open and
            // a leftover of either kind would block the results.
            if (host->race.paused || host->pause_open) {
                std::printf("Time Trial mobile results: hidden pause owner after foreground course=%u state=%u\n",
                            course_id(host), static_cast<unsigned>(host->results_flow.state));
                trial_fail(host, "mobile results aid found a hidden pause");
                return;
            }
            // The return of the focus may take more frames, and the back key is acted on only
            // while the host is focused, so it is not sent before that.
            if (!host->focused) return;
            SDL_Event back;
            std::memset(&back, 0, sizeof back);  // braces would set only the union's first member
            back.type = SDL_EVENT_KEY_DOWN;
            back.key.scancode = SDL_SCANCODE_AC_BACK;
            back.key.key = SDLK_AC_BACK;
            back.key.down = true;
            orvane_time_trial_host_event(host, &back);
            host->mobile_aid_stage = 2;
            return;
        }
        case 2:
            // Waits until dispatch_results_action has carried out the choice. Only then does
            // action hold the final answer, where 2 is the one that sets return target 1.
            if (!host->finish_dispatched) return;
            host->mobile_aid_stage = 3;
            if (host->results_flow.action == 2) {
                std::printf("Time Trial mobile results: PASS foreground has no hidden pause; Back returned Course\n");
            } else {
                std::printf("Time Trial mobile results: Back dispatched unexpected action=%u\n",
                            static_cast<unsigned>(host->results_flow.action));
                trial_fail(host, "mobile results aid dispatched action %u", static_cast<unsigned>(host->results_flow.action));
            }
            return;
        default:
            return;
    }
}

}  // namespace

// Copies the changed settings into the launch data the host already works from, so they apply
// during the race without a restart. It is called when the pause menu's graphics page reports new
// settings.
void trial_apply_graphics(orvane_time_trial_host* host, const orvane_settings* settings) {
    orvane_time_trial_host_launch& l = host->launch;
    l.present_mode = settings->fit_scaling;
    l.interpolate = settings->interpolate;
    l.render_fps = settings->render_fps;
    l.internal_scale = settings->internal_scale;
    l.logical_width = settings->aspect_width;
    // The filter belongs to the texture and not to the launch data, so an existing texture has to
    // be changed in place; if there is none yet, this step is skipped.
    if (host->scaled_texture != nullptr)
        SDL_SetTextureScaleMode(host->scaled_texture, settings->filter ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST);
    host->redraw = 1;
}

// Takes the snapshot being shown and reduces it to the facts the rumble reads. The last argument
// is 1 only in the racing phase, so the countdown and the finish are told apart from driving.
void trial_step_rumble(orvane_time_trial_host* host, const orvane_time_trial_snapshot* shown) {
    const orvane_time_trial_snapshot& s = *shown;
    const orvane_driver_audio_block block = rumble_block_of(s);
    const orvane_sound_request sound = trial_sound_request(s.sound_request);
    const orvane_sound_request voice = trial_sound_request(s.voice_request);
    orvane_sdl_gamepad_race_rumble(host->gamepad, &host->rumble, &block, &sound, &voice,
                                   s.phase == ORVANE_RACE_PHASE_RACING ? 1 : 0);
}

// Chooses a control word from the race and keeps it for autopilot_hold ticks, which must be at
// least 1 because the counter is lowered right after it is loaded. With a hold of 3, a word chosen
// on tick 1 also serves ticks 2 and 3, and tick 4 chooses a new one.
uint16_t trial_autopilot_buttons(orvane_time_trial_host* host) {
    const orvane_race_session& s = host->race.runtime.session;
    // Outside the racing phase the held word is dropped, so the next start begins with a fresh
    // decision instead of the rest of an old one.
    if (s.phase != ORVANE_RACE_PHASE_RACING) {
        host->autopilot_word = 0;
        host->autopilot_left = 0;
        return 0;
    }
    if (host->autopilot_left == 0) {
        host->autopilot_word = orvane_recovered_race_smoke_control(&host->race.runtime);
        host->autopilot_left = host->autopilot_hold;
    }
    --host->autopilot_left;
    const uint16_t word = host->autopilot_word;
    uint16_t buttons = 0;
    // Moves each bit of the control word to its place in the race's button byte. For example
    // 0x8100 becomes 0x10 | 0x02 = 0x12. Bits not listed here are dropped.
    if (word & 0x8000) buttons |= 0x10;
    if (word & 0x4000) buttons |= 0x20;
    if (word & 0x0100) buttons |= 0x02;
    if (word & 0x0200) buttons |= 0x01;
    if (word & 0x0010) buttons |= 0x40;
    const uint32_t e = s.elapsed_ticks;
    // A fixed schedule early in the race. Bit 0x40 is pressed at ticks 120, 121, 240, 241, 360 and
    // 361, and bit 0x80 at ticks 122, 150, 242, 270, 362 and 390.
    if (e >= 120 && e <= 390) {
        const uint32_t m = e % 120;
        if (m < 2) buttons |= 0x40;
        if (m == 2 || m == 30) buttons |= 0x80;
    } else if (e > 390 && e % 120 == 30) {
        // After tick 390 the button is tried once every 120 ticks, first at 510, and only with a
        // mushroom left, no request pending, no hop under way and both tested steering flags
        // clear.
        const orvane_driver& d = host->race.driver;
        if (host->race.mushrooms_remaining > 0 && d.item_requests_b2 == 0 && d.motion.hop_mode == 0 &&
            (d.steering.steering_state_flags & (0x800u | 0x10000u)) == 0)
            buttons |= 0x80;
    }
    // The driving aids get the finished button set and have the last word on it; the second
    // argument is true for the first 300 ticks.
    return race_driving_aids(buttons, e < 300, &host->race.driver, host->launch.rules->driver_tables.modern_rules);
}

// Converts the six personal bests from ticks to centiseconds and merges them with the course's
// default records into out. The new-record field is left 0 in these inputs.
void trial_result_records(const orvane_time_trial_host* host, orvane_time_trial_result_row out[6]) {
    orvane_time_trial_result_row personal[6];
    for (int i = 0; i < 6; ++i) {
        const orvane_personal_best_row& row = host->personal_bests.rows[i];
        // Zero ticks marks an empty row. It is passed on with character 16 and a time of 0 rather
        // than being converted as if it were a real time.
        if (row.ticks == 0)
            personal[i] = {16, 0, 0, 0};
        else
            personal[i] = {row.driver, orvane_time_trial_centiseconds(row.ticks), 0, row.roster_driver};
    }
    orvane_time_trial_results_merge(host->launch.rules->default_records, personal, out);
}

// Rebuilds the prompt from the current race and library. It is used when A is pressed in the idle
// prompt and after an erase, so anything that must outlive those moments cannot be kept in the
// prompt.
void trial_prepare_ghost_prompt(orvane_time_trial_host* host) {
    orvane_time_trial_ghost_save_prompt& prompt = host->ghost_save;
    prompt = orvane_time_trial_ghost_save_prompt{};
    // Status 1 stands if the function leaves early, that is, when the result is not valid or gives
    // no ghost. ghost_unavailable then also changes the results menu, through the value passed in
    // states 9 and 11.
    prompt.status = 1;
    orvane_time_trial_ghost_record candidate{};
    if (!orvane_time_trial_result_is_valid(&host->snapshot) ||
        !orvane_recovered_time_trial_ghost_candidate(&host->race, reinterpret_cast<uint8_t*>(&candidate))) {
        host->ghost_unavailable = 1;
        return;
    }
    host->ghost_unavailable = 0;
    const int query = orvane_time_trial_ghost_library_query(host->data_directory, course_id(host), &host->ghost_library);
    prompt.stored_count = host->ghost_library.count;
    // A query result of 1 gives status 0 with replace set, so saving is possible but overwrites a
    // ghost. Results 2 and 3 become the status itself, and any other result gives status 0 without
    // replace.
    prompt.replace = query == 1 ? 1 : 0;
    prompt.status = query == 3 ? 3 : query == 2 ? 2
                                                : 0;
}

// Plays the finished race again from the same kind of ghost record that would be saved. It runs in
// host->result_replay with its own race and snapshot, so the finished race and its result stay
// untouched.
void start_result_replay(orvane_time_trial_host* host) {
    orvane_time_trial_ghost_record candidate{};
    if (!orvane_recovered_time_trial_ghost_candidate(&host->race, reinterpret_cast<uint8_t*>(&candidate))) {
        host->ghost_unavailable = 1;
        host->redraw = 1;
        return;
    }
    if (orvane_time_trial_ghost_playback_init(&host->result_replay, host->launch.rules, &candidate) != 0) {
        trial_fail(host, "result replay initialization failed");
        return;
    }
    // The replay's counters start at the race's values and advance with each replay tick;
    // stop_result_replay copies them back, so the frame count runs on instead of jumping.
    host->result_replay_frame_counter[0] = host->frame_counter[0];
    host->result_replay_frame_counter[1] = host->frame_counter[1];
    if (orvane_recovered_time_trial_snapshot(&host->result_replay.race, &host->result_replay_snapshot) != 0) {
        std::fprintf(stderr, "finished Time Trial replay initialization failed\n");
        trial_fail(host, "result replay initialization failed");
        return;
    }
    // Set only after the playback and its first snapshot have succeeded. Every failure above
    // returns with the flag still clear, and the host stays at the results.
    host->result_replay_active = 1;
    host->ghost_unavailable = 0;
    host->interpolation_ready = 0;
    host->redraw = 1;
    const orvane_time_trial_host_callbacks& cb = host->launch.callbacks;
    // A dedicated replay callback is preferred; without one the audio is restarted, and without
    // either the replay runs with the audio left as it is.
    if (cb.result_replay != nullptr) {
        if (!cb.result_replay(cb.context, 1)) trial_fail(host, "audio result replay call failed");
    } else if (cb.restart != nullptr && !cb.restart(cb.context)) {
        trial_fail(host, "audio restart call failed");
    }
    // Restarts the race clock from now, so the time spent at the results does not arrive as a
    // burst of replay ticks.
    orvane_frame_scheduler_reset(&host->race_clock, time_trial_host_now(host), host->focused ? 1 : 0);
}

// Also called with no replay running, when the app goes to the background. The counters and the
// audio callback are then skipped, but interpolation, the results tick count and the race clock
// are still reset.
void stop_result_replay(orvane_time_trial_host* host) {
    if (host->result_replay_active) {
        host->frame_counter[0] = host->result_replay_frame_counter[0];
        host->frame_counter[1] = host->result_replay_frame_counter[1];
        const orvane_time_trial_host_callbacks& cb = host->launch.callbacks;
        if (cb.result_replay != nullptr && !cb.result_replay(cb.context, 0)) trial_fail(host, "audio result replay call failed");
    }
    host->result_replay_active = 0;
    host->interpolation_ready = 0;
    host->redraw = 1;
    host->results_frames = 0;
    orvane_frame_scheduler_reset(&host->race_clock, time_trial_host_now(host), 0);
}

int trial_frame_input_aid(orvane_time_trial_host* host) {
    if (!host->launch.developer_run) return 1;
    // Bounds a developer run that waits for something that does not come, by failing the host
    // instead of running on forever.
    if (++host->aid_frames > ORVANE_TIME_TRIAL_AID_FRAME_LIMIT) {
        std::printf("Time Trial course=%u input aid timed out\n", course_id(host));
        trial_fail(host, "input aid timed out");
        return 0;
    }
    pause_aid(host);
    manual_rescue_aid(host);
    mobile_results_aid(host);
    return host->failed ? 0 : 1;
}

// Runs the race ticks that are due, for the result replay or for the live race. It returns 0 only
// when the clock refuses the time; other failures return 1 after trial_fail, and the caller's
// later checks of host->failed deal with them.
int trial_advance_race_ticks(orvane_time_trial_host* host, uint64_t now) {
    // A replay ignores the pause flag of the finished race. Losing the focus or an intro hold
    // stops both kinds of race.
    const bool running =
        host->focused && host->intro_hold == 0 && (host->result_replay_active || !host->race.paused);
    uint16_t values[ORVANE_FRAME_MAX_TICKS] = {};
    uint32_t due = 0;
    uint32_t dropped = 0;
    if (orvane_frame_scheduler_update(&host->race_clock, now, running ? 1 : 0, device_driving_buttons(host), values,
                                      ORVANE_FRAME_MAX_TICKS, &due, &dropped) != 0) {
        trial_fail(host, "race clock refused the time");
        return 0;
    }
    for (uint32_t i = 0; i < due; ++i) {
        if (host->result_replay_active) {
            // Keeps the state before the tick next to the one after it, the pair that drawing
            // between two ticks needs.
            host->result_replay_previous_snapshot = host->result_replay_snapshot;
            uint32_t phase = 0;
            if (orvane_time_trial_ghost_playback_tick(&host->result_replay, &phase) != 0 ||
                orvane_recovered_time_trial_snapshot(&host->result_replay.race, &host->result_replay_snapshot) != 0) {
                std::fprintf(stderr, "finished Time Trial replay tick failed\n");
                trial_fail(host, "result replay tick failed");
                return 1;
            }
            if (host->result_replay.race.runtime.session.phase != ORVANE_RACE_PHASE_FINISHED) {
                ++host->result_replay_frame_counter[0];
                host->result_replay_frame_counter[1] = host->result_replay_frame_counter[0];
            }
            host->interpolation_ready = 1;
            // The replay must reach the finish in the same number of ticks as the race did,
            // otherwise it is reported as a mismatch. Either way the loop ends here, so ticks
            // still due are not run on a replay that is over.
            if (host->result_replay_snapshot.phase == ORVANE_RACE_PHASE_FINISHED) {
                report_finish(host, "replay", host->result_replay.race);
                if (host->result_replay_snapshot.total_ticks == host->snapshot.total_ticks) {
                    ++host->result.result_replays;
                    stop_result_replay(host);
                } else {
                    std::fprintf(stderr, "finished Time Trial replay time mismatch\n");
                    trial_fail(host, "result replay time mismatch");
                }
                return 1;
            }
            // Tested after the finish, so a replay that crosses the line on its last recorded
            // input passes. Running out of input anywhere earlier is an error.
            if (host->result_replay.input_exhausted) {
                std::fprintf(stderr, "finished Time Trial replay ended before finish\n");
                trial_fail(host, "result replay ended before finish");
                return 1;
            }
            continue;
        }
        // Taken before the tick, so it holds the older of the two states used for interpolation.
        // The newer one is taken in the presentation ticks.
        if (orvane_recovered_time_trial_snapshot(&host->race, &host->previous_snapshot) != 0) {
            trial_fail(host, "race snapshot failed");
            return 1;
        }
        if (host->ghost_active &&
            orvane_recovered_time_trial_snapshot(&host->ghost_playback.race, &host->ghost_previous_snapshot) != 0) {
            trial_fail(host, "ghost snapshot failed");
            return 1;
        }
        host->interpolation_ready = 1;
        // Touch presses are added to the sampled devices so that a short tap between two samples
        // still counts. In a developer run the autopilot then replaces the whole value, and the
        // devices have no influence on the driving.
        uint16_t buttons = static_cast<uint16_t>(values[i] | orvane_mobile_touch_take_driving_pressed());
        if (host->launch.developer_run) buttons = trial_autopilot_buttons(host);
        uint32_t phase = 0;
        // Remembered before the tick so that the change to finished can be seen exactly once, on
        // the tick where it happens.
        const bool finished_before = finished(host);
        if (orvane_recovered_time_trial_tick(&host->race, static_cast<uint8_t>(buttons), &phase) != 0) {
            const orvane_driver& d = host->race.driver;
            std::fprintf(stderr,
                         "recovered Time Trial course=%u hop=%u requests=%04x Cirrel=%u/%u tick failed: runtime=%d "
                         "driver=%d phase=%d pose=0x%08x,0x%08x\n",
                         course_id(host), d.motion.hop_mode, d.motion.recovery_requests,
                         host->race.cirrel.cirrel_phase, host->race.cirrel.cirrel_callback,
                         static_cast<int>(host->race.last_runtime_status), host->race.runtime.last_driver_status,
                         static_cast<int>(host->race.runtime.session.phase), static_cast<unsigned>(d.position.position_x_q16),
                         static_cast<unsigned>(d.position.position_y_q16));
            trial_fail(host, "race tick failed");
            return 1;
        }
        // Index 0 is the current count and index 1 the one before it. Both stand still once the
        // session and the tick's phase say finished.
        if (!finished(host) || phase != ORVANE_RACE_PHASE_FINISHED) {
            host->frame_counter[1] = host->frame_counter[0];
            ++host->frame_counter[0];
        }
        if (!finished_before && finished(host)) report_finish(host, "player", host->race);
        // The ghost advances once for each tick of the player's race, inside the same loop, so the
        // two stay in step even when several ticks are due in one frame.
        if (host->ghost_active) {
            const orvane_recovered_time_trial& ghost = host->ghost_playback.race;
            const bool ghost_finished_before = ghost.runtime.session.phase == ORVANE_RACE_PHASE_FINISHED;
            uint32_t ghost_phase = 0;
            if (orvane_time_trial_ghost_playback_tick(&host->ghost_playback, &ghost_phase) != 0) {
                std::fprintf(stderr, "local ghost playback tick failed\n");
                trial_fail(host, "ghost playback tick failed");
                return 1;
            }
            if (!ghost_finished_before && ghost.runtime.session.phase == ORVANE_RACE_PHASE_FINISHED)
                report_finish(host, "ghost", ghost);
        }
        // Written after the tick, so the line pairs the buttons with the phase and state they led
        // to. The tick number is raised afterwards, also when no log is open.
        if (host->replay_log != nullptr &&
            !orvane_recovered_replay_write_tick_file(host->replay_log, host->replay_tick, buttons, phase, &host->race)) {
            std::fprintf(stderr, "Time Trial replay write failed: %s\n", host->launch.record_path);
            trial_fail(host, "replay log write failed: %s", host->launch.record_path);
            return 1;
        }
        ++host->replay_tick;
        host->race_started = 1;
        host->last_driving_buttons = buttons;
    }
    return 1;
}

// Runs the menus, results, records, audio and rumble for the ticks due on the presentation clock.
// It returns 1 when the frame should be drawn, and 0 after a failure or once the host is done.
int trial_advance_presentation_ticks(orvane_time_trial_host* host, uint64_t now, uint32_t* out_ticks) {
    uint16_t values[ORVANE_FRAME_MAX_TICKS] = {};
    uint32_t due = 0;
    uint32_t dropped = 0;
    // This clock depends on the focus alone, not on the pause, which is why the pause menu and the
    // audio keep running while the race stands still.
    if (orvane_frame_scheduler_update(&host->presentation_clock, now, host->focused ? 1 : 0, 0, values,
                                      ORVANE_FRAME_MAX_TICKS, &due, &dropped) != 0) {
        trial_fail(host, "presentation clock refused the time");
        return 0;
    }
    *out_ticks = due;
    // The menus' actions of this frame's ticks: the presses since the last frame (none lost) and
    // what is held, with the touch overlay's.
    const uint16_t touched = orvane_mobile_touch_take_pressed();
    orvane_menu_input_tap(&host->menu_input, {touched, orvane_menu_button_actions(touched)});
    const orvane_menu_ticks input =
        orvane_menu_input_take(&host->menu_input, orvane_menu_held(nullptr, host->gamepad), due);
    for (uint32_t t = 0; t < due; ++t) {
        uint16_t buttons = orvane_menu_take_tick(input.actions, t);
        uint16_t forced = 0;
        // A back request at the results becomes a confirm on entry 1. The buttons are replaced
        // rather than added to, so a held direction cannot move the cursor first, and the bit is
        // forced so it counts even if confirm was already held.
        if (host->results_back_request && host->focused && host->results_flow.state == 11) {
            host->results_flow.cursor = 1;  // Change Course
            host->results_back_request = 0;
            buttons = ORVANE_MENU_CONFIRM;
            forced = ORVANE_MENU_CONFIRM;
        }
        // The request stays pending until the menu has been opening for more than 11 ticks.
        // Clearing confirm from last_buttons makes the menu see a new press on entry 0, even if
        // the button was down on the tick before.
        if (host->pause_back_request && host->race.paused && host->pause_menu.opening_timer > 11) {
            host->pause_menu.cursor = 0;
            host->pause_menu.last_buttons &= static_cast<uint16_t>(~ORVANE_MENU_CONFIRM);
            host->pause_back_request = 0;
            buttons |= ORVANE_MENU_CONFIRM;
        }
        const uint16_t aid = results_aid_buttons(host);
        buttons |= aid;
        forced |= aid;
        if (host->failed) return 0;

        // Buttons down now but not on the previous tick, plus the forced ones. With previous 0x10
        // and buttons 0x30 the result is 0x20; if 0x10 is forced as well, it is 0x30.
        const uint16_t new_presses = static_cast<uint16_t>((buttons & ~host->previous_menu_buttons) | forced);
        if (!finished(host) && (new_presses & ORVANE_MENU_PAUSE) && !host->race.paused) {
            trial_open_pause(host, buttons, 1);
        } else if (host->race.paused && host->pause_open) {
            // The menu gets the held buttons, not the new presses, because it keeps its own
            // last_buttons. On the tick that opens the pause this branch is skipped, so the menu
            // starts with the next tick.
            const uint8_t chosen = orvane_pause_menu_tick(&host->pause_menu, buttons);
            const orvane_settings* applied =
                orvane_graphics_pause_update(&host->pause_menu.graphics, &host->launch.graphics);
            if (applied != nullptr) trial_apply_graphics(host, applied);
            if (host->pause_menu.sound_request && host->launch.callbacks.cue &&
                !host->launch.callbacks.cue(host->launch.callbacks.context, host->pause_menu.sound_request))
                trial_fail(host, "pause menu sound cue failed");
            switch (chosen) {
                case ORVANE_PAUSE_CONTINUE:
                    // Race, menu, audio and log all leave the pause together. The clock is reset
                    // last, so the time spent paused is not made up with race ticks.
                    orvane_recovered_time_trial_set_paused(&host->race, 0);
                    host->pause_open = 0;
                    if (!trial_call_set_paused(host, 0)) trial_fail(host, "audio pause call failed");
                    trial_log_action(host, ORVANE_RECOVERED_REPLAY_PAUSE, 0);
                    orvane_frame_scheduler_reset(&host->race_clock, time_trial_host_now(host), 1);
                    break;
                case ORVANE_PAUSE_RETRY:
                    trial_restart(host, 1);
                    orvane_recovered_time_trial_set_paused(&host->race, 0);
                    orvane_frame_scheduler_reset(&host->race_clock, time_trial_host_now(host), host->focused ? 1 : 0);
                    break;
                case ORVANE_PAUSE_COURSE_SELECT:
                case ORVANE_PAUSE_CHARACTER_SELECT:
                case ORVANE_PAUSE_QUIT:
                    host->result.return_to_menu = 1;
                    // The target is computed from the value of the chosen entry, so renumbering
                    // the ORVANE_PAUSE_ constants would send the player to a different page.
                    host->result.return_target = chosen - 2u;
                    host->done = 1;
                    break;
                default:
                    break;
            }
        }

        if (finished(host) && host->results_shown && host->focused) {
            if (host->launch.modern_menus && !host->result_replay_active) {
                ++host->results_ticks;
                if (host->results_flow.state == 11) ++host->results_menu_ticks;
            }
            if (host->result_replay_active) {
                if (new_presses & ORVANE_MENU_BACK) stop_result_replay(host);
            } else if (!host->ghost_prompt_open) {
                uint16_t navigation = 0;
                // Repeats a held Up or Down. The first tick of a hold resets the counter and moves
                // through new_presses; repeats then come when the counter reaches 24, 30, 36 and
                // so on. Letting go or changing direction starts the count again.
                const uint16_t updown = buttons & (ORVANE_MENU_UP | ORVANE_MENU_DOWN);
                if (updown != 0 && updown == host->repeat_buttons) {
                    ++host->repeat_ticks;
                    const uint16_t n = host->repeat_ticks;
                    if (n == 24 || (n >= 30 && (n - 30) % 6 == 0)) navigation = updown;
                } else {
                    host->repeat_ticks = 0;
                }
                host->repeat_buttons = updown;
                // Select opens the ghost prompt in place of the flow's tick, so the menu cannot
                // also act on the same press.
                if ((new_presses & ORVANE_MENU_SELECT) && host->results_flow.state == 11) {
                    host->ghost_prompt_open = 1;
                    host->redraw = 1;
                } else {
                    trial_tick_results_flow(host, buttons, new_presses,
                                            static_cast<uint16_t>(navigation | new_presses));
                    // Follows the flow tick directly, so a choice that has reached state 13 is
                    // carried out on the same tick.
                    dispatch_results_action(host);
                }
            } else {
                tick_ghost_prompt(host, new_presses);
            }
        }
        host->previous_menu_buttons = buttons;
        if (host->failed || host->done) return 0;
        // Taken after the menu handling, so a retry made on this tick is already visible to the
        // records, the audio and the picture.
        if (orvane_recovered_time_trial_snapshot(&host->race, &host->snapshot) != 0) {
            trial_fail(host, "race snapshot failed");
            return 0;
        }
        record_finish(host);
        // The finish facts are written into both snapshots on each tick, because taking a snapshot
        // fills it anew from a race that does not hold them. The new-record value stays 0 until
        // the finish has been recorded.
        for (orvane_time_trial_snapshot* s : {&host->snapshot, &host->result_replay_snapshot}) {
            s->result_known = host->finish_recorded;
            s->new_record = host->finish_recorded ? host->finish_new_record : 0;
        }
        const orvane_time_trial_snapshot& shown =
            host->result_replay_active ? host->result_replay_snapshot : host->snapshot;
        if (host->launch.callbacks.render != nullptr) {
            // The intro hold counts as countdown for the live race, since the race has not started
            // ticking yet. A replay has no such hold and goes by its phase alone.
            const bool countdown = host->result_replay_active
                                       ? shown.phase == ORVANE_RACE_PHASE_COUNTDOWN
                                       : host->intro_hold != 0 || shown.phase == ORVANE_RACE_PHASE_COUNTDOWN;
            if (!host->launch.callbacks.render(host->launch.callbacks.context, device_driving_buttons(host),
                                               countdown ? 1 : 0, &shown)) {
                std::fprintf(stderr, "Time Trial audio failed: course=%u tick=%u contact-song=%u\n", course_id(host),
                             shown.total_ticks, static_cast<unsigned>(shown.contact_voices.count));
                trial_fail(host, "audio render failed");
                return 0;
            }
        }
        if (host->launch.rumble && !host->result_replay_active) trial_step_rumble(host, &shown);
        // Lowered once per presentation tick. While it is above 0 trial_advance_race_ticks keeps
        // the race clock stopped, so this is what eventually lets the race begin.
        if (host->intro_hold) --host->intro_hold;
    }
    return host->failed || host->done ? 0 : 1;
}

// Returns -1 after a failure, 1 when the host is done and 0 to be called again. Lifecycle changes
// come first, then the aids, the race ticks, the presentation ticks and the picture; each stage
// works on what the one before it left.
int orvane_time_trial_host_frame(orvane_time_trial_host* host) {
    if (host == nullptr || host->failed) return -1;
    if (host->done) return 1;
    const int lifecycle = orvane_mobile_lifecycle_take();
    // Input held or pending at this moment is dropped, because the matching releases may not
    // arrive in the background and a button would seem stuck on return. The replay is stopped, and
    // the focus loss is sent only if the host still had the focus.
    if (lifecycle & ORVANE_LIFECYCLE_BACKGROUND) {
        orvane_mobile_touch_clear();
        host->pause_back_request = 0;
        host->results_back_request = 0;
        orvane_menu_input_clear(&host->menu_input);
        SDL_ResetKeyboard();
        stop_result_replay(host);
        if (host->focused) synthetic_focus_event(host, SDL_EVENT_WINDOW_FOCUS_LOST);
        flush_log(host);
    }
    // Both clocks start again from the same moment, so the time away does not turn into ticks. If
    // one call reports background and foreground together, they are handled in this order.
    if (lifecycle & ORVANE_LIFECYCLE_FOREGROUND) {
        synthetic_focus_event(host, SDL_EVENT_WINDOW_FOCUS_GAINED);
        const uint64_t now = time_trial_host_now(host);
        orvane_frame_scheduler_reset(&host->race_clock, now, 0);
        orvane_frame_scheduler_reset(&host->presentation_clock, now, host->focused ? 1 : 0);
    }
    // Returns before any tick or drawing, with the log already flushed, since little time may be
    // left. The failed flag is read after the flush because the flush itself can fail.
    if (lifecycle & ORVANE_LIFECYCLE_TERMINATING) {
        orvane_mobile_touch_clear();
        flush_log(host);
        host->done = 1;
        host->result.quit_requested = 1;
        return host->failed ? -1 : 1;
    }
    if (host->failed) return -1;
    // Touch driving presses made while the race is paused or the results are up are taken and
    // thrown away, so they do not steer the first tick afterwards.
    if (host->race.paused || host->results_shown) orvane_mobile_touch_take_driving_pressed();
    // While the race stands still there is no pair of states to blend between; the next race tick
    // sets the flag again.
    if (!host->focused || host->race.paused || host->intro_hold) host->interpolation_ready = 0;
    if (host->launch.developer_run) host->developer_clock_ns += ORVANE_TIME_TRIAL_DEVELOPER_FRAME_NS;
    // Read once and given to both clocks and the picture, so they agree on the time of this frame.
    const uint64_t now = time_trial_host_now(host);
    if (!trial_frame_input_aid(host)) return -1;
    // The race goes first so that the snapshot taken in the presentation ticks holds its newest
    // state. Nothing is drawn when either stage returns 0.
    if (trial_advance_race_ticks(host, now) == 1) {
        orvane_time_trial_frame_clock clock{now, 0};
        if (trial_advance_presentation_ticks(host, now, &clock.presentation_ticks) == 1 &&
            trial_frame_present(host, &clock) < 0)
            return -1;
    }
    host->redraw = 0;
    if (host->failed) return -1;
    return host->done ? 1 : 0;
}
