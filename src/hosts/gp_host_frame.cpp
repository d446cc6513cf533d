// The GP host's frame: the clock, the results host while it runs, the pause menu, the fixed race
// ticks with the finish boards, the picture, the hand-off to the results host, the race behind
// the results, the developer aids, and the standalone loop of "--gp-race".
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "canvas/menu_names.h"
#include "frontend/frontend_config.h"
#include "frontend/menu_headings.h"
#include "frontend/pause_render.h"
#include "hosts/gp_host.h"
#include "hosts/gp_host_entry.h"
#include "frontend/menu_text.h"
#include "hosts/host_error.h"
#include "hosts/race_aids.h"
#include "hosts/race_tile_map.h"
#include "hosts/time_trial_compose.h"
#include "mod_scripts/script_host.h"
#include "platform/input_devices.h"
#include "platform/input_display.h"
#include "platform/lifecycle.h"
#include "platform/touch_overlay.h"
#include "frontend/results_screens.h"
#include "present2d/finish_portraits.h"
#include "present2d/race_scene_render.h"
#include "present2d/screen_capture.h"
#include "present2d/software_render_target.h"
#include "gp2d/gp_session_aids.h"
#include "scoring/results_layer.h"
#include "platform/startup_timing.h"

namespace {

// Frames the pause aid may spend after the menu has opened; the 513th fails it.
constexpr uint32_t kPauseAidLimit = 512;
// A Quick Run frame stops ticking once its board clock has passed this value, so the clock stands
// at 549 when the same frame tries to start the results.
constexpr uint32_t kQuickBoardStop = 548;
constexpr uint32_t kQuickResultsAt = 549;
// The highest value the Quick Run board clock takes. A confirm jumps straight to it, which is past
// 549 and so ends the boards in the same frame.
constexpr uint32_t kQuickBoardTop = 973;
// The finish camera's phase in which it circles the finished kart.
constexpr uint8_t kFinishOrbitPhase = 9;

bool env_is(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

void host_fail(orvane_gp_host* host, const char* format, ...) __attribute__((format(printf, 2, 3)));
void host_fail(orvane_gp_host* host, const char* format, ...) {
    va_list args;
    va_start(args, format);
    race_host_fail_v(&host->failed, format, args);
    va_end(args);
}

// Under automation time is counted, not measured: each call adds one fixed step, so it has to be
// called once per frame. Three plain frames give 3 x 16,742,707 = 50,228,121 ns however fast the
// machine is.
uint64_t host_now(orvane_gp_host* host) {
    if (host->launch.automation) {
        host->automation_clock += gp_host_aid_frame_ns(host->launch.interpolate, host->launch.render_fps);
        return host->automation_clock;
    }
    const uint64_t now = frontend_now_ns(host->perf_frequency ? host->perf_frequency : 1);
    // The measured time is stored as well, so that code without the frame's clock, such as the
    // scheduler reset when the pause menu closes, can read this frame's time here in both modes.
    host->automation_clock = now;
    return now;
}

// A synthetic key-down of the aids, as the keyboard would send it.
SDL_Event key_down(SDL_Scancode scancode, SDL_Keycode key) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);  // braces would set only the union's first member
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.scancode = scancode;
    e.key.key = key;
    e.key.down = true;
    return e;
}

bool finished(const orvane_gp_host* host) { return host->snapshot.phase == ORVANE_RACE_PHASE_FINISHED; }

// Gives 0 when the race end cannot be read, else the cup session's route, where 1 leads to the
// standings and 2 to the retry window. The caller tests for 2 alone, so an unreadable end is
// treated like a race that was not failed.
int finish_route(const orvane_gp_host* host) {
    orvane_gp_race_end end{};
    if (orvane_gp_race_session_fill_race_end(&host->session, &end) != 0) return 0;
    return orvane_gp_cup_session_finish_route(&end);
}

// One session tick; after a failed one the session never ticks again.
int session_tick(orvane_gp_host* host, uint16_t buttons) {
    // The pictures behind the results tick the race through here too, so this latch keeps them as
    // well from stepping a session that has already refused a tick.
    if (host->tick_failed) return 0;
    uint32_t phase = 0;
    const int status = orvane_gp_race_session_tick(&host->session, buttons, &phase);
    if (status != 0) {
        host->tick_failed = 1;
        host_fail(host, "GP simulation status=%u driver_status=%d roster_stage=%u", unsigned(status), 0,
                  unsigned(host->session.tick_stage));
        return 0;
    }
    // The snapshot follows the tick at once because the boards, the sound and the picture read it
    // as the state of this tick. If it fails, the session has already moved on, so further ticks
    // are blocked as well.
    const int snap = orvane_gp_race_session_snapshot(&host->session, &host->snapshot);
    if (snap != 0) {
        host->tick_failed = 1;
        host_fail(host, "GP snapshot status=%u", unsigned(snap));
        return 0;
    }
    return 1;
}

// The pause menu's choices as the shell's actions.
void take_pause_choice(orvane_gp_host* host, uint8_t choice) {
    uint8_t action = 0;
    // Choices 2 to 5 become the shell's actions 1, 3, 2 and 4, in that order, and end the race.
    // Choice 1 resumes, 6 starts a delayed exit, and any other value leaves the menu as it is.
    switch (choice) {
        case 1:
            host->pause_open = 0;
            host->paused = 0;
            host->tick_valid = 0;
            if (!gp_audio_set_paused(&host->launch.audio, 0)) host_fail(host, "GP pause audio");
            // The race scheduler restarts from this frame's time, so that no time from the pause
            // is carried into the race.
            orvane_frame_scheduler_reset(&host->race_scheduler, host->automation_clock, host->focused);
            return;
        case 2: action = 1; break;
        case 3: action = 3; break;
        case 4: action = 2; break;
        case 5: action = 4; break;
        // Does not end the race yet: the following menu ticks count the 48 down, and the one that
        // reaches 0 finishes with action 1.
        case 6: host->pause_delay = 48; return;
        default: return;
    }
    // These are the same fields that results_frame fills after a finished race, so the shell reads
    // a menu exit and a finish in one way.
    host->result.finished_with_results = 1;
    host->result.next_action = action;
    host->result.results_scene_request = 1;
    host->done = 1;
}

// Settings the pause menu's graphics page changed: the launch copy's display fields (the next
// present resizes the surface to them), the wide texture's filter and a fresh picture.
void take_graphics_change(orvane_gp_host* host, const orvane_settings* changed) {
    orvane_gp_host_launch& l = host->launch;
    l.fit_scaling = changed->fit_scaling;
    l.interpolate = changed->interpolate;
    l.render_fps = changed->render_fps;
    l.internal_scale = changed->internal_scale;
    l.aspect_width = changed->aspect_width;
    if (host->wide.texture)
        SDL_SetTextureScaleMode(host->wide.texture, changed->filter ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST);
    host->redraw = 1;
}

// The pause menu has finished opening (its timer reached 12): the opening state's own flag, not
// its packed word, whose step field alone passes 12 from the opening's fifth tick on.
bool pause_opened(const orvane_gp_host* host) { return (orvane_pause_menu_opening(&host->pause_menu) >> 16) & 1u; }

// The GP pause aid: P at race clock 240, the frozen race checked while the menu is open, Back to
// continue, and a pass once the race runs again.
int pause_aid(orvane_gp_host* host) {
    // The result 1 means that the frame may go on, also when the aid is switched off or has
    // already passed.
    if (!env_is("TOVA_AID_GP_PAUSE", "1") || host->launch.quick_run || host->launch.battle) return 1;
    uint8_t& stage = host->pause_aid_stage;
    if (stage == 4) return 1;
    // Counted across stages 1 to 3 together, so a menu that does not finish opening or a race that
    // does not resume ends in a timeout instead of hanging the run.
    if (stage >= 1 && ++host->pause_aid_frames > kPauseAidLimit) {
        std::fprintf(stderr, "GP pause input aid timed out at stage %u\n", unsigned(stage));
        host_fail(host, "GP pause input aid timed out at stage %u", unsigned(stage));
        return 0;
    }
    const uint32_t clock = host->snapshot.scene_clock;
    if (stage == 0) {
        // The focus aid has to be done first, since both aids pause the race and each would
        // disturb the other's checks.
        if (!host->focus_aid_done || clock < 240 || host->snapshot.phase != ORVANE_RACE_PHASE_RACING) return 1;
        const SDL_Event e = key_down(SDL_SCANCODE_P, SDLK_P);
        orvane_gp_host_event(host, &e);
        if (!host->pause_open) return 1;
        // The race clock, the tick count and the item random state at the pause are what stages 1
        // and 2 compare with; a difference in any of the three fails the aid.
        host->pause_aid_clock = clock;
        host->pause_aid_ticks = host->ticks_run;
        host->pause_aid_digest = host->tick_digest;
        host->pause_aid_random = host->session.item_random_state;
        stage = 1;
        return 1;
    }
    if (stage == 1 || stage == 2) {
        if (host->snapshot.scene_clock != host->pause_aid_clock || host->ticks_run != host->pause_aid_ticks ||
            host->session.item_random_state != host->pause_aid_random) {
            std::fprintf(stderr, "GP pause input aid advanced the frozen race\n");
            host_fail(host, "GP pause input aid advanced the frozen race");
            return 0;
        }
        // The menu can finish opening in the menu ticks that run after this call. The frame is
        // then still in stage 2 when it is drawn, which is when gp_frame_present takes the classic
        // pause picture, and the next call moves on to stage 3.
        stage = 2;
        if (host->pause_open && pause_opened(host)) {
            // This asks for Back without sending a key; a later menu tick turns it into a press on
            // the first entry.
            host->pending_back = 1;
            stage = 3;
        }
        return 1;
    }
    if (stage == 3 && !host->pause_open) {
        // A closed menu is not enough: the race clock and the tick count must both have moved past
        // the saved values.
        if (host->snapshot.scene_clock > host->pause_aid_clock && host->ticks_run > host->pause_aid_ticks) {
            std::printf("GP pause input: PASS Start opened visible pause; clocks/RNG frozen; Back Continue resumed\n");
            std::fflush(stdout);
            stage = 4;
        }
    }
    return 1;
}

// The focus-pause aid (with the coin-freeze check): a plain pause held for four frames.
int focus_aid(orvane_gp_host* host) {
    if (host->focus_aid_done) return 1;
    const bool coin_aid = env_is("TOVA_AID_COIN_FREEZE", "1");
    // The call that finds count 0 starts the pause. The next four calls raise the count to 2, 3, 4
    // and 5, and the last of them, being above 4, lets the race go on.
    if (host->focus_aid_count == 0) {
        if (host->snapshot.scene_clock < 200 || finished(host) || host->pause_open) return 1;
        // With the coin check on, the pause waits for a coin that is really falling, because a
        // digest of resting slots would stay the same whether the freeze worked or not.
        if (coin_aid) {
            // A coin falling in sight, at least 12 ticks old.
            bool busy = false;
            for (const orvane_coin_effect& c : host->session.dropped_coins.slots)
                if (c.state == ORVANE_COIN_EFFECT_FALLING && c.shown && c.age >= 12) busy = true;
            if (!busy) return 1;
            host->coin_digest_saved = orvane_coin_effect_digest(host->session.dropped_coins.slots);
            host->coin_aid_checking = 1;
        }
        gp_set_paused(host, 1);
        host->focus_aid_count = 1;
        return 1;
    }
    if (host->coin_aid_checking &&
        orvane_coin_effect_digest(host->session.dropped_coins.slots) != host->coin_digest_saved) {
        std::fprintf(stderr, "coin FX advanced while focus paused\n");
        host_fail(host, "coin FX advanced while focus paused");
        return 0;
    }
    if (++host->focus_aid_count > 4) {
        gp_set_paused(host, 0);
        host->focus_aid_done = 1;
        if (host->coin_aid_checking) {
            std::printf("Coin FX pause: PASS immutable owner across focus freeze\n");
            std::fflush(stdout);
        }
    }
    return 1;
}

// The result-confirm aid: a Return press to the finish board once it may be confirmed.
void result_confirm_aid(orvane_gp_host* host) {
    const orvane_gp_host_launch& l = host->launch;
    if (l.quick_run || l.battle || l.quick_run_input || !finished(host) || host->results_host) return;
    if (l.modern_ui && std::getenv("TOVA_AID_RESULTS_HOLD")) return;
    if (!env_is("TOVA_AID_RESULT_CONFIRM", "1") && !l.allow_skip) return;
    // With the mobile aid in use, the first confirm has to come from its own Back press, so this
    // Return waits until that aid has passed.
    if (gp_mobile_results_aid_enabled(host) && host->mobile_aid_stage != 4) return;
    // At most two presses are sent, and none while the board would not take one.
    if (host->result_confirms >= 2 || !gp_board_confirm_allowed(host)) return;
    const SDL_Event e = key_down(SDL_SCANCODE_RETURN, SDLK_RETURN);
    orvane_gp_host_event(host, &e);
    ++host->result_confirms;
    std::printf("GP result confirm: A accepted=%u ticks=%u short=%u\n", unsigned(host->board_confirm), host->board_clock,
                unsigned(l.allow_skip));
    std::fflush(stdout);
}

}  // namespace

namespace {

constexpr uint16_t kMobileAidConfirmFrames = 240;

bool push_event(orvane_gp_host* host, const SDL_Event& event) {
    // SDL_PushEvent takes a writable event, so a copy is pushed and the caller's constant one
    // stays unchanged.
    SDL_Event copy = event;
    if (SDL_PushEvent(&copy)) return true;
    host_fail(host, "GP aid event refused: %s", SDL_GetError());
    return false;
}

// The mobile results aid before the frame's lifecycle step: once the finished board may be
// confirmed it sends the app to the background and back; after the watcher saw both, the
// platform Back key confirms the board, and the board tick that takes it passes the aid.
bool mobile_results_aid(orvane_gp_host* host) {
    if (!gp_mobile_results_aid_enabled(host)) return true;
    uint8_t& stage = host->mobile_aid_stage;
    if (stage == 0) {
        if (!finished(host) || host->results_host || !gp_board_confirm_allowed(host)) return true;
        static const SDL_EventType kinds[] = {SDL_EVENT_WILL_ENTER_BACKGROUND, SDL_EVENT_DID_ENTER_BACKGROUND,
                                              SDL_EVENT_WILL_ENTER_FOREGROUND, SDL_EVENT_DID_ENTER_FOREGROUND};
        for (SDL_EventType kind : kinds) {
            SDL_Event e;
            std::memset(&e, 0, sizeof e);  // braces would set only the union's first member
            e.type = kind;
            if (!push_event(host, e)) return false;
        }
        // Stage 1 is meant to end within this frame: orvane_gp_host_frame takes the lifecycle
        // flags right after this call and moves on to stage 2 if both the background and the
        // foreground flag are set. Finding stage 1 on the next frame is therefore a failure.
        stage = 1;
        return true;
    }
    if (stage == 1) {
        // The frame's lifecycle step of the frame that pushed them moves the aid on.
        std::fprintf(stderr, "GP mobile results lifecycle events were not observed\n");
        host_fail(host, "GP mobile results lifecycle events were not observed");
        return false;
    }
    if (stage == 2) {
        // The trip to the background takes the focus away and gives it back, so Back waits until
        // the host is focused and not paused and can then reach the board.
        if (!host->focused || host->paused || host->pause_open) return true;
        SDL_Event e = key_down(SDL_SCANCODE_AC_BACK, SDLK_AC_BACK);
        if (!push_event(host, e)) return false;
        stage = 3;
        host->mobile_aid_frames = 0;
        return true;
    }
    // Counts the frames since the Back press; the 241st without a confirm taken by the board fails
    // the aid.
    if (stage == 3 && ++host->mobile_aid_frames > kMobileAidConfirmFrames) {
        std::fprintf(stderr, "GP mobile results did not restore its completed board\n");
        host_fail(host, "GP mobile results did not restore its completed board");
        return false;
    }
    return true;
}

// The board tick took a confirm: the mobile aid's Back passes it.
void mobile_aid_confirmed(orvane_gp_host* host) {
    // The board reports its confirms here whatever their source, but the aid passes on one that
    // comes after its own Back.
    if (host->mobile_aid_stage != 3) return;
    host->mobile_aid_stage = 4;
    std::printf("GP mobile results: PASS\n");
    std::fflush(stdout);
}

}  // namespace

int gp_mobile_results_aid_enabled(const orvane_gp_host* host) {
    return host && host->launch.automation && !host->launch.quick_run && !host->launch.battle &&
                   env_is("TOVA_AID_MOBILE_RESULTS", "1")
               ? 1
               : 0;
}

// The pause and confirm aids run first, so that the menu ticks of the same frame see their input.
// The focus aid and the check that arms the resume come last, because both depend on whether the
// menu is still open after its ticks.
int gp_frame_prepare_input(orvane_gp_host* host, uint64_t now) {
    if (host->launch.automation && !pause_aid(host)) return -1;
    if (host->launch.automation) result_confirm_aid(host);
    if (host->pause_open && host->focused) {
        uint16_t values[ORVANE_FRAME_MAX_TICKS];
        uint32_t due = 0, dropped = 0;
        // The menu has a scheduler of its own, called as running and without buttons, because it
        // needs ticks while the race gets none.
        if (orvane_frame_scheduler_update(&host->menu_scheduler, now, 1, 0, values, ORVANE_FRAME_MAX_TICKS, &due,
                                          &dropped) != 0) {
            host_fail(host, "GP pause clock");
            return -1;
        }
        // None under automation; else the presses since the last frame and what is held, with the
        // touch overlay's latched presses.
        orvane_menu_ticks input{};
        if (!host->launch.automation) {
            // Touch presses are latched between frames, so they are taken once here and added as a
            // tap. A press shorter than a frame still reaches a menu tick that way.
            const uint16_t touched = orvane_mobile_touch_take_pressed();
            orvane_menu_input_tap(&host->menu_input, {touched, orvane_menu_button_actions(touched)});
            input = orvane_menu_input_take(&host->menu_input, orvane_menu_held(nullptr, host->gamepad), due);
        }
        // Ends early when a choice closes the menu or finishes the race; the ticks left over are
        // dropped, so no second choice can follow in the same frame.
        for (uint32_t t = 0; t < due && host->pause_open && !host->done; ++t) {
            host->redraw = 1;
            if (host->pause_delay) {
                // While the delay runs the menu is not ticked, so no further choice can replace
                // the exit that is already under way.
                if (--host->pause_delay == 0) {
                    host->result.finished_with_results = 1;
                    host->result.next_action = 1;
                    host->result.results_scene_request = 1;
                    host->done = 1;
                }
                continue;
            }
            uint16_t buttons = orvane_menu_take_tick(input.actions, t);
            // Back is kept until the menu has finished opening. It then moves the cursor to the
            // first entry and presses A there; A is cleared from last_buttons so that an A already
            // held still counts as a new press.
            if (host->pending_back && pause_opened(host)) {
                host->pause_menu.cursor = 0;
                host->pause_menu.last_buttons &= uint16_t(~ORVANE_BUTTON_A);
                buttons |= ORVANE_BUTTON_A;
                host->pending_back = 0;
            }
            const uint8_t choice = orvane_pause_menu_tick(&host->pause_menu, buttons);
            // Runs right after the menu tick, so a setting changed by that tick's press is in the
            // host's launch copy before the next picture. A null result means there is nothing to
            // take over.
            const orvane_settings* changed =
                orvane_graphics_pause_update(&host->pause_menu.graphics, &host->launch.graphics);
            if (changed) take_graphics_change(host, changed);
            if (host->pause_menu.sound_request && !gp_audio_menu_cue(&host->launch.audio, host->pause_menu.sound_request))
                host_fail(host, "GP pause menu sound");
            take_pause_choice(host, choice);
            if (!gp_audio_render(&host->launch.audio)) host_fail(host, "GP pause audio frame");
        }
        if (host->failed) return -1;
        if (host->done) return 1;
    }
    if (host->launch.automation && !focus_aid(host)) return -1;
    // No race tick runs now, so presentation_prev is marked as no longer holding the state just
    // before the current one.
    if (!host->focused || host->paused) host->tick_valid = 0;
    if (host->paused && !host->pause_open) {
        // A pause that resumes on a press waits until nothing that drives or resumes is held.
        const uint16_t held = orvane_sdl_keyboard_driving() | (host->gamepad ? orvane_sdl_gamepad_driving(host->gamepad) : 0);
        const uint16_t menu = orvane_menu_held(nullptr, host->gamepad).actions;
        if (!held && !(menu & (ORVANE_MENU_PAUSE | ORVANE_MENU_CONFIRM)) && !(host->gamepad && orvane_sdl_gamepad_frontend(host->gamepad)))
            host->resume_armed = 1;
    }
    return 0;
}

namespace {

// The time board's rows in finishing order with the player marked, the points each racer held
// before the race (none without a cup record) and the award for its place (none without scoring).
void fill_board_rows(orvane_gp_host* host) {
    const orvane_quick_results& q = host->results_table.quick;
    const orvane_gp_cup_session* cup = host->launch.cup_record;
    for (uint8_t place = 0; place < 8; ++place) {
        const orvane_quick_results_row& r = q.rows[place];
        // The racer number is cut to 0..7 because it indexes the two points arrays, while the rows
        // go by place. Racer 3 in second place fills board_rows[1], finds its earlier points in
        // board_points[3] and gets scoring.points[1] in board_earned[3].
        const uint8_t racer = r.racer & 7u;
        host->board_rows[place] = orvane_time_board_row{r.time, racer, uint8_t(r.character & 7u), place, 1,
                                                        uint8_t(racer == 0 ? 1 : 0)};
        host->board_points[racer] = cup ? cup->points[racer] : 0;
        host->board_earned[racer] = host->has_scoring ? host->scoring.points[place] : 0;
    }
}

// The player's lap times then the total, for the lap board.
void copy_finish_record(orvane_gp_host* host) {
    // A copy, so that the boards keep the times of the finish even though the race and its
    // snapshot go on behind them.
    std::memcpy(host->finish_times, host->snapshot.clock_slots, sizeof(host->finish_times));
}

// The automation line of who finished where: each place's racer, its roster status word and its
// portrait row's slot, column and step.
void print_finish_owner(orvane_gp_host* host, const char* head) {
    orvane_gp_race_end end{};
    if (orvane_gp_race_session_fill_race_end(&host->session, &end) != 0) return;
    std::printf("%s", head);
    for (uint8_t place = 0; place < 8; ++place) {
        const orvane_gp_finish_portrait_row& row = host->finish_portraits.rows[place];
        const uint8_t racer = end.standings[place] & 7u;
        // Each entry reads racer:flags/slot/column/step. Racer 0 in first place with flags 0x20,
        // slot 2 and its slide completed prints as 0:0020/2/0/32.
        std::printf("%s%u:%04x/%d/%u/%u", place ? "," : "", unsigned(racer), unsigned(end.racers[racer].flags),
                    int(row.slot), unsigned(row.x), unsigned(row.step));
    }
    std::printf("\n");
    host->owner_printed = 1;
}

void pallo_finish_owner(orvane_gp_host* host) {
    // Held back until flow tick 539, the count from which draw_lap_board takes the
    // gp-finish-complete picture too, and printed once.
    if (!host->launch.automation || host->owner_printed || host->results_flow.ticks < 539) return;
    char head[192];
    std::snprintf(head, sizeof head,
                  "GP finish owner: course=%u selected_clock=%u board_clock=%u clock=%u total=%u portrait_ticks=%u rows=",
                  host->finish_clock, host->snapshot.scene_clock - host->board_clock + 1, host->board_clock,
                  host->snapshot.scene_clock, host->results_flow.ticks, unsigned(host->finish_portraits.ticks));
    print_finish_owner(host, head);
}

void quick_finish_owner(orvane_gp_host* host) {
    if (!host->launch.automation || host->owner_printed || host->board_clock < 539) return;
    char head[128];
    std::snprintf(head, sizeof head, "Quick finish owner: course=%u clock=%u portrait_ticks=%u rows=",
                  host->launch.course_id, host->snapshot.scene_clock, unsigned(host->finish_portraits.ticks));
    print_finish_owner(host, head);
}

bool hud_moments_wanted() {
    // Both settings are needed: a screen folder that is not empty, and TOVA_CAPTURE_HUD exactly 1.
    // Otherwise the race ticks skip the extra drawing that hud_moments does.
    const char* dir = std::getenv("TOVA_SCREEN_DIR");
    return dir && dir[0] && env_is("TOVA_CAPTURE_HUD", "1");
}

// The HUD moment captures after a race tick: the item roulette's ages and its settling, and the
// lap, rank and coin counters just before, at and a few ticks after they change.
bool hud_moments(orvane_gp_host* host) {
    orvane_gp_race_presentation& now = host->presentation_now;  // rebuilt by every present
    // This record shows the state after the tick, while hud_prev still holds the one before it, so
    // a change can be pictured from both sides.
    if (!orvane_gp_race_presentation_build(&host->session, &host->snapshot, &now)) return false;
    const orvane_gp_race_snapshot& s = host->snapshot;
    const uint16_t item = host->session.roster.racers[0].item_slot.item;
    const bool rolling = item == 1;
    if (rolling) {
        const uint32_t clock = host->session.item_art_clock.ticks;
        if (!host->roulette_was_rolling) host->roulette_start = clock;
        // Ages start at 1 on the first rolling tick. A roll first seen at art clock 500 has age 26
        // at clock 525, since 525 - 500 + 1 = 26.
        const uint32_t age = clock - host->roulette_start + 1;
        static const struct {
            uint32_t age;
            const char* name;
        } roulette[] = {{1, "gp-hud-roulette-1"}, {26, "gp-hud-roulette-26"}, {76, "gp-hud-roulette-76"}, {155, "gp-hud-roulette-155"}};
        for (uint32_t bit = 0; bit < 4; ++bit)
            if (age == roulette[bit].age && !gp_hud_capture(host, &now, bit, roulette[bit].name)) return false;
    } else if (host->roulette_was_rolling && item != 0 && !gp_hud_capture(host, &now, 4, "gp-hud-item-settled")) {
        return false;
    }
    // Updated after the test above, so the settled picture falls on the first tick after the roll
    // that has an item in the slot.
    host->roulette_was_rolling = rolling ? 1 : 0;
    if (s.phase == ORVANE_RACE_PHASE_RACING && host->hud_prev_valid) {
        const orvane_gp_race_presentation& prev = host->hud_prev;
        const uint16_t clock = uint16_t(s.scene_clock);
        const uint32_t bits = host->hud_moment_bits;
        // One lap change gives two pictures in the same tick: the HUD drawn from the old record
        // and then from the new one.
        if (s.laps_completed != host->hud_prev_laps) {
            host->lap_moment = clock;
            if (!gp_hud_capture(host, &prev, 5, "gp-hud-lap-pre") || !gp_hud_capture(host, &now, 6, "gp-hud-lap-post"))
                return false;
        }
        // Clock, moment and difference are all 16 bits wide, so the age stays right when the clock
        // wraps: a change at 65,532 seen at clock 3 has age 7. The picture names count the tick of
        // the change as 1, so age 7 is called lap-8.
        const uint16_t lap_age = uint16_t(clock - host->lap_moment);
        if ((bits & (1u << 5)) && ((lap_age == 7 && !gp_hud_capture(host, &now, 7, "gp-hud-lap-8")) ||
                                   (lap_age == 15 && !gp_hud_capture(host, &now, 8, "gp-hud-lap-16"))))
            return false;
        // A counter's change and its capture a few ticks later; the moment stays at the first
        // captured change.
        const struct {
            bool changed;
            uint16_t* moment;
            uint32_t bit, later;
            const char* first;
            const char* second;
        } counters[] = {
            {std::memcmp(now.rank_hud.tiles, prev.rank_hud.tiles, sizeof now.rank_hud.tiles) != 0, &host->rank_moment,
             9, 5, "gp-hud-rank-1", "gp-hud-rank-6"},
            {std::memcmp(&now.coin_hud.tiles[1], &prev.coin_hud.tiles[1], 2 * sizeof now.coin_hud.tiles[0]) != 0,
             &host->coin_digit_moment, 11, 7, "gp-hud-coin-digit-1", "gp-hud-coin-digit-8"},
            {std::memcmp(now.coin_hud.colours, prev.coin_hud.colours, sizeof now.coin_hud.colours) != 0,
             &host->coin_colour_moment, 13, 7, "gp-hud-coin-color-1", "gp-hud-coin-color-8"},
        };
        for (const auto& c : counters) {
            if (c.changed && !(host->hud_moment_bits & (1u << c.bit))) {
                *c.moment = clock;
                if (!gp_hud_capture(host, &now, c.bit, c.first)) return false;
            } else if ((host->hud_moment_bits & (1u << c.bit)) && uint16_t(clock - *c.moment) == c.later &&
                       !gp_hud_capture(host, &now, c.bit + 1, c.second)) {
                return false;
            }
        }
    }
    // Stored outside the racing phase as well, so the first racing tick already has a record to
    // compare with.
    host->hud_prev = now;
    host->hud_prev_valid = 1;
    host->hud_prev_laps = s.laps_completed;
    return true;
}

// The finish boards of one tick after the player finished (not in Battle).
void board_tick(orvane_gp_host* host) {
    orvane_gp_results_flow& flow = host->results_flow;
    // First board tick only. A Pallo GP fixes its results table and board rows here, while a Quick
    // Run copies the lap times now and builds its table later, when the results begin.
    if (host->board_clock == 0) {
        orvane_gp_race_end end{};
        if (orvane_gp_race_session_fill_race_end(&host->session, &end) != 0) {
            host_fail(host, "GP results not ready");
            return;
        }
        if (!host->launch.quick_run && orvane_quick_run_results_build(&end, &host->results_table) != 0) {
            host_fail(host, "GP results table");
            return;
        }
        if (!host->launch.quick_run) fill_board_rows(host);
        else copy_finish_record(host);
    }
    if (host->launch.quick_run) {
        if (host->board_clock < kQuickBoardTop) ++host->board_clock;
        // A confirm may cut the boards short only when there is no input record. Confirms are not
        // among the recorded buttons, so a recording shortened by one would hold too few entries
        // for its replay to reach the same board clock.
        if (host->board_confirm && !host->launch.quick_run_input) {
            host->board_clock = kQuickBoardTop;
            if (host->launch.automation) std::printf("GP results: confirmed advance\n");
        }
        host->board_confirm = 0;
    } else {
        ++host->board_clock;
        // A skip jumps over both boards at once: flow state 4 leaves the lap board stages, and
        // time board state 13 satisfies gp_frame_begin_results, which waits for 12 or more.
        if (host->launch.allow_skip && host->board_confirm && !host->launch.quick_run_input) {
            flow.state = 4;
            host->lap_board_shown = 0;
            host->time_board.state = 13;
            mobile_aid_confirmed(host);
        }
        // The lap times are taken on board tick 1, unless a skip in this very tick has already
        // moved the flow past the lap board.
        if (flow.state < 4 && host->board_clock == 1) copy_finish_record(host);
    }
    // Read before the flow moves on below, so the tick that leaves the lap stages can still print
    // the finish owner line.
    const bool lap_phase = flow.state < 4;
    int status = 0;
    bool portraits_ok = true;
    if (flow.state < 2) status = orvane_gp_results_flow_tick_entry(&flow, 0, 0);
    else if (flow.state == 2) {
        // The boards have room for five laps. With the total behind them that fills the six
        // entries of finish_times, so a longer race is cut to 5.
        status = orvane_gp_results_flow_tick_reveal(&flow, host->snapshot.lap_count > 5 ? 5 : host->snapshot.lap_count);
        if (flow.lap_board_redraw) {
            // The lap board is drawn from this copy, so it keeps its last redrawn state on the
            // screen while results_flow goes on.
            host->lap_flow = flow;
            host->lap_board_shown = 1;
        }
    } else if (flow.state == 3 || host->launch.quick_run) {
        // The portraits start to move once the reveal is over. A Quick Run keeps coming to this
        // branch until its results begin, because its flow is not ticked any further here.
        portraits_ok = gp_finish_portraits_tick(host) != 0;
        if (!host->launch.quick_run && portraits_ok) status = orvane_gp_results_flow_tick_lap_hold(&flow);
    } else {
        // A failed race gets no time board. Its lap board stays up, the retry window uses it as
        // background, and the time board state is set to 12 so that the hand-off can start.
        if (finish_route(host) == 2) {
            host->lap_board_shown = 1;
            if (host->time_board.state < 12) {
                host->time_board.state = 12;
                gp_audio_begin_ceremony(&host->launch.audio, orvane_gp_standings_music(host->snapshot.rank));
            }
        } else {
            host->lap_board_shown = 0;
            // The standings music starts together with the time board, while the board's own tick
            // counter is still 0.
            if (host->time_board.ticks == 0 &&
                !gp_audio_begin_ceremony(&host->launch.audio, orvane_gp_standings_music(host->snapshot.rank)))
                host_fail(host, "GP standings music");
            // From state 12 on the board rests, and it gets a tick only when there is a confirm to
            // take.
            if (host->time_board.state < 12 || host->board_confirm) {
                const int confirm = host->board_confirm;
                status = orvane_gp_time_board_tick(&host->time_board, confirm);
                if (confirm && host->launch.automation) std::printf("GP results: confirmed advance\n");
                if (confirm) mobile_aid_confirmed(host);
            }
        }
    }
    if (!portraits_ok) host_fail(host, "GP finish portraits: invalid finishing order");
    else if (status != 0) host_fail(host, "GP finish board tick");
    if (host->launch.quick_run) quick_finish_owner(host);
    else if (lap_phase) pallo_finish_owner(host);
    // A confirm is good for one board tick. One that no stage used is dropped here, so it cannot
    // act on a board that comes up later.
    if (!host->launch.quick_run) host->board_confirm = 0;
}

// Rumble from the player's snapshot, only while a pad is held.
void step_rumble(orvane_gp_host* host) {
    const orvane_gp_race_snapshot& s = host->snapshot;
    const orvane_driver_audio_block block = rumble_block_of(s);
    const orvane_sound_request sound = trial_sound_request(s.sound_request);
    const orvane_sound_request voice = trial_sound_request(s.voice_request);
    orvane_sdl_gamepad_race_rumble(host->gamepad, &host->rumble_state, &block, &sound, &voice,
                                   s.phase == ORVANE_RACE_PHASE_RACING ? 1 : 0);
}

}  // namespace

int gp_frame_advance_ticks(orvane_gp_host* host, uint64_t now) {
    // The buttons are read once per frame and handed to the scheduler, which gives back one value
    // for each due tick. Automation takes them from the smoke control instead, except in Battle,
    // where they stay 0 at this point.
    uint16_t buttons = 0;
    if (!host->launch.automation) {
        buttons = uint16_t(orvane_sdl_keyboard_driving() | (host->gamepad ? orvane_sdl_gamepad_driving(host->gamepad) : 0));
    } else if (!host->launch.battle) {
        // The session's own tick count: the course entry's ticks never reached the race.
        buttons = orvane_gp_race_smoke_control(&host->session, host->ticks_run - host->entry.ticks);
    }
    uint16_t values[ORVANE_FRAME_MAX_TICKS];
    uint32_t due = 0, dropped = 0;
    const int running = host->focused && !host->paused;
    if (orvane_frame_scheduler_update(&host->race_scheduler, now, running, buttons, values, ORVANE_FRAME_MAX_TICKS,
                                      &due, &dropped) != 0) {
        host_fail(host, "GP race clock");
        return 0;
    }
    uint32_t counted = 0;
    for (uint32_t t = 0; t < due; ++t) {
        // An entry tick uses up a whole due tick: the session, the input record and the digest do
        // not move. If the entry ends in the middle of the loop, the next due tick of the same
        // frame is already a race tick.
        if (gp_entry_running(host)) {
            if (!gp_entry_tick(host)) {
                host_fail(host, "GP course entry tick=%u", unsigned(host->entry.ticks));
                break;
            }
            ++counted;
            continue;
        }
        // Built before the session moves, from the state still shown. When several ticks are due,
        // the state before the last of them is the one that remains.
        if (!orvane_gp_race_presentation_build(&host->session, &host->snapshot, &host->presentation_prev)) {
            host_fail(host, "GP presentation build");
            break;
        }
        host->tick_valid = 1;
        uint16_t b = values[t];
        // The first due tick takes the presses latched by the touch overlay, so a tap shorter than
        // a frame still drives. A replay takes neither touch nor the driving aids; its buttons
        // come from the record.
        if (!host->launch.replay && !host->launch.automation) b |= orvane_mobile_touch_take_driving_pressed();
        if (host->launch.automation && !host->launch.replay) {
            // Lets the driving aids know that the race is in its first 300 ticks, elapsed counts 0
            // to 299.
            const bool wall_window =
                host->snapshot.phase == ORVANE_RACE_PHASE_RACING && host->snapshot.elapsed_ticks < 300;
            b = race_driving_aids(b, wall_window, &host->session.driver, host->session.driver_tables.modern_rules);
        }
        // This comes after all other sources have been merged, so the record holds what the
        // session really gets, and in a replay the stored entry replaces b. A record that runs out
        // fails the race instead of letting it go on without input.
        if (host->launch.quick_run && host->launch.quick_run_input &&
            !gp_quick_run_record_tick(host->launch.quick_run_input, host->launch.replay, &host->replay_position, &b)) {
            host_fail(host, "Quick Run replay input exhausted at tick %u", host->ticks_run + counted);
            break;
        }
        if (!session_tick(host, b)) break;
        // Here 0 means not set; the value kept is the scene clock of the first finished tick, from
        // which the finish ages are counted.
        if (finished(host) && host->finish_clock == 0) host->finish_clock = host->snapshot.scene_clock;
        const uint8_t moments = gp_tick_moments(&host->snapshot, &host->session.roster.racers[0], &host->contact_count);
        if ((moments & GP_MOMENT_KART_CONTACT) && !host->launch.battle && !host->kart_contact_seen) {
            const orvane_gp_racer& racer = host->session.roster.racers[0];
            if (host->launch.automation) {
                std::printf("GP kart contact: course=%u driver=%u hold=%u impulse=%d,%d coins=%u\n",
                            host->launch.course_id, host->launch.character_id, unsigned(racer.contact_timer_38),
                            int(racer.motion_component_x), int(racer.motion_component_y), unsigned(racer.coins));
                std::fflush(stdout);
            }
            host->kart_contact_seen = 1;
        }
        // Collected with OR because several ticks may share one picture; gp_state_captures clears
        // the bits once their pictures are taken.
        host->moments_due |= host->launch.battle ? uint8_t(moments & ~GP_MOMENT_KART_CONTACT) : moments;
        if (hud_moments_wanted() && !hud_moments(host)) {
            host_fail(host, "GP HUD moment capture failed");
            break;
        }
        // Each race tick is folded into the previous value, in the same order for a recording and
        // its replay. The two final values are compared when the Quick Run results begin.
        if (host->launch.automation || host->launch.quick_run)
            host->tick_digest = aid_tick_digest(host->tick_digest, &host->snapshot, host->session.item_random_state);
        // Once a Pallo GP has left its lap board stages, the plain audio frame takes over, and the
        // race snapshot no longer feeds the sound while the standings music plays.
        const bool race_audio = host->launch.quick_run || host->results_flow.state < 4;
        if (!(race_audio ? gp_audio_render_race(&host->launch.audio, b, &host->snapshot)
                         : gp_audio_render(&host->launch.audio))) {
            host_fail(host, "GP race audio");
            break;
        }
        host->last_buttons = b;
        if (host->launch.rumble) step_rumble(host);
        // Comes after the snapshot and the sound of the tick, so the tick that finishes the race
        // is already board tick 1.
        if (finished(host) && !host->launch.battle) board_tick(host);
        if (host->failed) break;
        ++counted;
        // Ticks still due after board clock 549 are dropped. They would add record entries beyond
        // the point where the results begin, and a replay whose frames have a different number of
        // due ticks would then end somewhere else.
        if (host->launch.quick_run && host->board_clock > kQuickBoardStop) break;
    }
    host->ticks_run += counted;
    // A frame that ran a tick is drawn at once, without asking whether the render rate has a
    // picture due.
    if (counted) host->redraw = 1;
    return host->failed ? 0 : 1;
}

namespace {

// Over the race while no pause menu is open: a mod script's message as a notice, and while paused
// the small PAUSED panel, both in the centred 240 columns.
bool draw_script_and_freeze(orvane_gp_host* host, orvane_software_frame* f) {
    if (host->pause_open) return true;
    const orvane_asset_pack* pack = host->launch.pack;
    const char* message = orvane_script_host_message(host->launch.script_host);
    const bool frozen = host->paused != 0;
    if (message == nullptr && !frozen) return true;
    orvane_software_frame view{};
    // The positions below belong to the 240 x 160 native picture; the view carries them into the
    // middle of a wider or scaled frame.
    if (orvane_software_frame_native_view(&view, f, 1) == nullptr) return false;
    if (message != nullptr &&
        (!orvane_menu_notice(pack, &view, message) || !orvane_screen_capture(f, "script-message")))
        return false;
    if (frozen) {
        const int panel = orvane_menu_panel(pack, &view, 20, 56, 200, 48);
        if (panel != ORVANE_FRONTEND_DRAWN && panel != ORVANE_FRONTEND_MISSING) return false;
        orvane_menu_text_centered(pack, &view, 120, 64, "PAUSED");
        orvane_menu_text_centered(pack, &view, 120, 80, "START / ENTER TO RESUME");
        if (!orvane_screen_capture(f, "race-freeze")) return false;
    }
    return true;
}

// A Pallo GP time board is up once the lap board flow has passed its hold and the lap board is
// down.
bool gp_time_board_up(const orvane_gp_host* host) {
    const orvane_gp_host_launch& l = host->launch;
    return !l.quick_run && !l.battle && finished(host) && host->results_flow.state >= 4 && !host->lap_board_shown;
}

// The finish portraits as the strip reads them: a placed row shows its racer's portrait at its
// column; an unplaced one is skipped.
orvane_finish_standings portrait_standings(const orvane_gp_finish_portraits& p) {
    orvane_finish_standings out{};
    out.count = 8;
    out.player = 0;
    for (uint8_t i = 0; i < 8; ++i) {
        const orvane_gp_finish_portrait_row& row = p.rows[i];
        out.entries[i] = orvane_finish_standing{row.x, row.step, row.delay, row.slot, uint8_t(row.racer & 7u)};
    }
    return out;
}

// The lap board over its captured HUD, and in the portrait state the finish portraits.
bool draw_lap_board(orvane_gp_host* host, orvane_software_frame* f, orvane_software_frame* view) {
    // This is the copy made at the last redraw. The running state in results_flow is read further
    // down to decide about the portraits.
    const orvane_gp_results_flow& lap = host->lap_flow;
    const uint32_t laps = host->snapshot.lap_count > 5 ? 5 : host->snapshot.lap_count;
    if (lap.reveal_rows == 0) return true;  // no row revealed yet: nothing to show
    // The lap times come first and the total right behind them, so a race of three laps uses the
    // first four entries of finish_times.
    if (!orvane_gp_results_render_laps_with_hud(&host->presentations[0].gp_results, &lap, host->finish_times, laps,
                                                host->lap_hud, view))
        return false;
    if (lap.state == 1 || lap.state == 3 || lap.state == 7) {
        char name[32];
        std::snprintf(name, sizeof name, "gp-lap-slide-%u", unsigned(lap.state));
        orvane_screen_capture(f, name);
    }
    if (lap.state == 8) orvane_screen_capture(f, laps == 3 ? "lap-board" : "lap-board-long");
    const bool quick = host->launch.quick_run != 0;
    const uint8_t state = host->results_flow.state;
    // A Quick Run shows the portraits from state 3 on. A Pallo GP shows them in state 3 alone,
    // because its time board takes over at 4.
    if (quick ? state < 3 : state != 3) return true;
    if (!host->scene.gp_hud_art || !host->scene.hud) return true;  // no finish board to draw
    const orvane_finish_standings standings = portrait_standings(host->finish_portraits);
    const orvane_gp_finish_portraits& p = host->finish_portraits;
    if (quick) {
        if (!orvane_hud_render_quick_finish_portraits(host->scene.gp_hud_art, host->scene.hud, &standings, host->strip_portraits, view))
            return false;
        if (host->board_clock > 538) orvane_screen_capture(f, "quick-finish-portraits");
        return true;
    }
    if (!orvane_hud_render_gp_finish_portraits(host->scene.gp_hud_art, host->scene.hud, &standings, host->strip_portraits,
                                               host->snapshot.scene_clock, view))
        return false;
    if (p.ticks >= 32 && p.ticks <= 95) orvane_screen_capture(f, "gp-finish-slide");
    // When all eight rows were placed on the first tick they have come to rest by portrait tick
    // 53, so this picture shows a finished strip.
    if (p.ticks >= 96) orvane_screen_capture(f, "gp-finish-settled");
    if (host->results_flow.ticks >= 539) orvane_screen_capture(f, "gp-finish-complete");
    return true;
}

// The pictures of the race's states: the moments the ticks noticed, coin effects by cause, the
// player's contact and finish animations, the unshrink and crush rebound, the ambient animation
// (with TOVA_CAPTURE_AMBIENT) and a course's moving sky.
template <typename Take>
bool gp_state_captures(orvane_gp_host* host, Take take) {
    const orvane_gp_race_snapshot& s = host->snapshot;
    static const struct {
        uint8_t bit;
        const char* name;
    } moments[] = {{GP_MOMENT_KART_CONTACT, "gp-kart-contact"},
                   {GP_MOMENT_WATER_ENTRY, "gp-water-entry"},
                   {GP_MOMENT_LAVA_ENTRY, "gp-lava-entry"},
                   {GP_MOMENT_LANDING, "gp-landing"}};
    for (const auto& m : moments)
        if ((host->moments_due & m.bit) && !take(m.name)) return false;
    // The ticks noted these moments since the last picture; without this, one landing would be
    // asked for again in each picture that follows.
    host->moments_due = 0;
    for (const orvane_coin_effect& coin : s.dropped_coins.slots) {
        // A coin counts when its slot is in use and it is at least 12 ticks old. Causes without a
        // name give null and are passed over.
        const char* name = coin.state != 0 && coin.age > 11 ? gp_coin_capture_name(coin.cause) : nullptr;
        if (name && !take(name)) return false;
    }
    char name[32];
    const uint8_t art = host->session.roster.racers[0].contact_art_state;
    if (art >= 24 && art <= 31) {
        std::snprintf(name, sizeof name, art < 28 ? "gp-contact-%u" : "gp-finish-%u", unsigned(art));
        if (!take(name)) return false;
    }
    if (s.art.affine.affine_mode == 4 && !take("gp-unshrink")) return false;
    if (s.art.affine.affine_mode == 6 && !take("gp-crush-rebound")) return false;
    const orvane_ambient_state& ambient = host->session.ambient;
    if (std::getenv("TOVA_CAPTURE_AMBIENT") && ambient.initialized && ambient.tick_count >= 10) {
        // Ambient ticks 10 to 29 give picture 0, ticks 30 to 49 picture 1 and later ones picture
        // 2.
        std::snprintf(name, sizeof name, "gp-ambient-%u",
                      ambient.tick_count < 30 ? 0u : ambient.tick_count < 50 ? 1u
                                                                             : 2u);
        if (!take(name)) return false;
    }
    if (s.phase == ORVANE_RACE_PHASE_RACING && s.scene_clock > 300 && host->session.sky_motion_rules) {
        std::snprintf(name, sizeof name, "gp-sky-%u", host->launch.course_id);
        if (!take(name)) return false;
    }
    // The callee wants a plain function pointer, so this lambda captures nothing and gets take
    // back through the context pointer.
    const auto take_one = [](void* context, const char* n) { return (*static_cast<Take*>(context))(n) ? 1 : 0; };
    return gp_ambient_effect_captures(&s, take_one, &take) == 1;
}

// The player's coins (two digits) and finishing rank from the results art; a pack without the
// results art shows neither.
bool gp_finish_counters_render(const orvane_gp_host* host, orvane_software_frame* view) {
    const orvane_gp_results_asset& art = host->presentations[0].gp_results;
    if (!art.tiles || !art.palette) return true;
    const uint32_t coins = host->session.roster.racers[0].coins;
    return orvane_gp_results_render_coins(&art, coins > 99 ? 99 : coins, view) &&
           orvane_gp_results_render_rank(&art, host->snapshot.rank & 7u, view);
}

// The race's developer captures, taken after the race is drawn (each name once per run).
bool gp_race_captures(orvane_gp_host* host, orvane_software_frame* f) {
    const orvane_gp_race_snapshot& s = host->snapshot;
    const orvane_driver* driver = host->session.runtime.driver;
    const auto take = [f](const char* name) { return orvane_screen_capture(f, name) != 0; };
    if (race_snapshot_captures(s, s.scene_clock, driver && driver->hazard_kind == 1, "gp", take) != 1 ||
        !race_wheel_capture(s, "gp", take))
        return false;
    const bool racing = s.phase == ORVANE_RACE_PHASE_RACING;
    if (s.phase == ORVANE_RACE_PHASE_COUNTDOWN && s.countdown_remaining <= 100 && !take("gp-grid")) return false;
    if (racing && s.scene_clock > 300 && !take("gp-distance")) return false;
    if (!orvane_screen_capture_drift(f, "gp", &host->presentation_draw.drift) ||
        !orvane_screen_capture_air(f, "gp", &host->presentation_draw.air) ||
        !orvane_race_hop_capture(f, "gp", s.driver.height_q16))
        return false;
    if (finished(host) && host->finish_clock && hud_moments_wanted()) {
        static const struct {
            uint32_t above;
            const char* name;
        } ages[] = {{31, "gp-finish-age-32"}, {79, "gp-finish-age-80"}, {219, "gp-finish-age-220"}};
        // An age above 31 means that 32 is the first to qualify. If no picture falls on that exact
        // tick, the next one is used, and the printed line gives its real age.
        const uint32_t age = s.scene_clock - host->finish_clock;
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t bit = 1u << (16 + k);
            if (age <= ages[k].above || (host->hud_moment_bits & bit)) continue;
            if (!take(ages[k].name)) return false;
            host->hud_moment_bits |= bit;
            std::printf("GP finish moment: age=%u cirrel=%u art=%u visible=%u x=%d y=%d scale=%u\n", age,
                        unsigned(s.cirrel_source_state), unsigned(s.cirrel_art_bank), unsigned(s.cirrel_visible),
                        int(s.cirrel_x), int(s.cirrel_y), unsigned(s.cirrel_scale));
        }
    }
    if (!gp_state_captures(host, take)) return false;
    return !racing || host->paused || orvane_race_motion_capture(f, "gp", s.scene_clock);
}

// The first 48 ticks of the course entry, or of the countdown, show the modern entry card; the
// ticks it has run so far.
bool entry_card_due(const orvane_gp_host* host, uint32_t* elapsed) {
    // Entry and countdown are counted apart, so a race with an entry can show the card at the
    // start of each.
    if (gp_entry_running(host)) {
        *elapsed = host->entry.ticks;
        return host->entry.ticks < 48;
    }
    // A countdown of 200 ticks with 170 remaining has run 30, so the card still shows. Should the
    // remaining count exceed the length, the unsigned subtraction would wrap; the return therefore
    // tests for that before it looks at the elapsed value.
    const uint32_t length = host->session.runtime.session.countdown_ticks;
    *elapsed = length - host->snapshot.countdown_remaining;
    return host->snapshot.phase == ORVANE_RACE_PHASE_COUNTDOWN && length >= host->snapshot.countdown_remaining &&
           *elapsed < 48;
}

// The modern results card of the finish boards: the Pallo GP time board's rows (with the points
// once they are revealed), else the player's laps. The Continue button stays disabled while the
// board cannot be confirmed yet. Returns the capture name.
const char* fill_results_card(const orvane_gp_host* host, orvane_race_results_card* card) {
    // Static because the rows of the card point at these names after this function has returned.
    // The next call writes them again.
    static char lap_names[8][12];
    *card = orvane_race_results_card{};
    card->pack = host->launch.pack;
    card->title = host->launch.quick_run ? "Quick Run results" : "Grand Prix results";
    card->course = host->launch.course_id;
    card->action_labels[0] = "Continue";
    card->action_count = 1;
    card->tick = host->board_clock;
    if (!gp_board_confirm_allowed(host)) card->disabled_actions = 1;
    const char* capture;
    if (gp_time_board_up(host)) {
        const bool points = host->time_board.state >= 10;
        for (uint8_t place = 0; place < 8; ++place) {
            const orvane_time_board_row& b = host->board_rows[place];
            orvane_race_results_row& row = card->rows[card->row_count++];
            row.position = uint32_t(place) + 1;
            // The slot of a board row is the racer number, which finds the character and the
            // earned points; both are stored per racer and not per place.
            row.driver_id = host->racer_characters[b.slot & 7u];
            row.highlight = b.highlight;
            modern_menu_host_format_time(row.time, sizeof row.time, b.value);
            if (points)
                std::snprintf(row.second_line, sizeof row.second_line, "+%u points",
                              unsigned(host->board_earned[b.slot & 7u]));
        }
        capture = host->time_board.state > 9 ? "gp-points-modern" : "gp-time-board-modern";
    } else {
        const uint32_t laps = host->snapshot.lap_count > 5 ? 5 : host->snapshot.lap_count;
        // There is one row more than there are laps: the one with i equal to laps is the total, so
        // three laps give four rows and the fourth is highlighted.
        for (uint32_t i = 0; i <= laps; ++i) {
            orvane_race_results_row& row = card->rows[card->row_count++];
            row.driver_id = host->launch.character_id;
            if (i < laps) {
                std::snprintf(lap_names[i], sizeof lap_names[i], "Lap %u", unsigned(i + 1));
                row.name = lap_names[i];
            } else {
                row.name = "Total";
                row.highlight = 1;
            }
            modern_menu_host_format_time(row.time, sizeof row.time, host->finish_times[i]);
        }
        capture = host->launch.quick_run ? "quick-laps-modern" : "gp-laps-modern";
    }
    return capture;
}

}  // namespace

int gp_frame_present(orvane_gp_host* host, uint64_t now) {
    // With no change and no picture due yet, the call succeeds without drawing. When redraw is set
    // the due test is not made at all, so a race or menu tick is shown without waiting for the
    // render rate.
    if (!host->redraw && !orvane_present_due(now, host->launch.render_fps, &host->present_due)) return 1;
    if (!orvane_gp_race_presentation_build(&host->session, &host->snapshot, &host->presentation_now)) {
        // The build number in these failures names the step that refused: 0 the draw record, 1 the
        // race, 2 the countdown, 3 the pause menu, 4 the window, 5 the notice or panel, 6 the time
        // board, 7 the HUD copy, 8 the lap board, 9 the captures, 10 the official, 11 the finish
        // counters, 12 the entry's overlays and 13 its draw record.
        host_fail(host, "GP presentation snapshot=%u build=%d", 0u, 0);
        return 0;
    }
    // Comes before any drawing, because the graphics page may have changed the scale or width
    // since the last picture, and the frame and view used below have to match the new surface.
    if (!gp_resize_surface(host)) {
        host_fail(host, "GP surface resize failed");
        return 0;
    }
    race_tile_map_refresh(host->tile_map, &host->presentations[0].road_map, &host->session);
    // Taken once, from the record whose HUD has not been switched off yet, as can happen to the
    // copy below. The lap board and the picture behind the retry window are later drawn with this
    // copy.
    if (finished(host) && host->results_flow.state >= 2 && !host->lap_hud_captured) {
        if (!orvane_race_scene_capture_lap_board_hud(&host->scene, &host->presentation_now, host->lap_hud)) {
            host_fail(host, "GP presentation snapshot=%u build=%d", 0u, 7);
            return 0;
        }
        host->lap_hud_captured = 1;
    }
    host->presentation_draw = host->presentation_now;
    // The lap board brings its own copy of the HUD; once a Pallo GP board holds, the HUD is off.
    host->presentation_draw.results_overlay = host->lap_board_shown;
    host->presentation_draw.results_overlay_state = host->lap_board_shown ? host->lap_flow.state : 0;
    if (!host->launch.quick_run && !host->launch.battle && host->results_flow.state >= 4)
        host->presentation_draw.hud_hidden = 1;
    // During the entry the session still stands at its first state, so the camera and the karts
    // are replaced in the copy before the scene draws it.
    if (gp_entry_running(host) && !gp_entry_draw_record(host, &host->presentation_draw)) {
        host_fail(host, "GP presentation snapshot=%u build=%d", 0u, 13);
        return 0;
    }
    orvane_software_frame* f = &host->frame;
    // The overlays sit in the centred 240 columns of a wider frame.
    orvane_software_frame view{};
    orvane_software_frame_native_view(&view, f, 1);
    if (!orvane_race_scene_render(&host->scene, &host->presentation_draw, f)) {
        host_fail(host, "GP presentation snapshot=%u build=%d", 0u, 1);
        return 0;
    }
    // The race pictures are taken now, before the boards, the official and the menus are drawn
    // into the same frame.
    if (!gp_race_captures(host, f)) {
        host_fail(host, "GP presentation snapshot=%u build=%d", 0u, 9);
        return 0;
    }
    // Covers both modern finish boards. They are not drawn into the frame here but handed to the
    // menu host at the end as a card.
    const bool modern_board = host->launch.modern_ui && (host->lap_board_shown || gp_time_board_up(host));
    if (!modern_board && host->menu_host) host->launch.menu_calls.results_closed(host->menu_host);
    if (gp_time_board_up(host) && !host->launch.modern_ui) {
        if (!orvane_gp_time_board_render(&host->presentations[0].gp_standings, host->board_rows, host->board_points,
                                         host->board_earned, &host->time_board, host->launch.engine_class, &view)) {
            host_fail(host, "GP presentation snapshot=%u build=%d", 0u, 6);
            return 0;
        }
        if (host->time_board.state == 8) orvane_screen_capture(f, "gp-time-board");
        if (host->time_board.state == 10) orvane_screen_capture(f, "gp-points-reveal");
    }
    if (host->lap_board_shown && host->lap_hud_captured && !host->launch.modern_ui && !draw_lap_board(host, f, &view)) {
        host_fail(host, "GP presentation snapshot=%u build=%d", 0u, 8);
        return 0;
    }
    // The race official's picture, then after the finish (not in Battle) the coin count and the
    // rank over the race.
    const orvane_gp_race_snapshot& official = host->snapshot;
    const bool entry = gp_entry_running(host);
    if (!entry && !trial_draw_official(host->launch.pack, official.cirrel_visible, official.cirrel_art_bank, official.cirrel_x,
                                       official.cirrel_y, official.cirrel_scale, f)) {
        host_fail(host, "GP presentation snapshot=%u build=%d", 0u, 10);
        return 0;
    }
    if (finished(host) && !host->launch.battle && !gp_finish_counters_render(host, &view)) {
        host_fail(host, "GP presentation snapshot=%u build=%d", 0u, 11);
        return 0;
    }
    if (!finished(host) && !entry &&
        !orvane_gp_countdown_render(host->launch.pack, host->snapshot.phase, host->session.runtime.session.countdown_ticks,
                                    host->snapshot.countdown_remaining, host->snapshot.elapsed_ticks, &view)) {
        host_fail(host, "GP presentation snapshot=%u build=%d", 0u, 2);
        return 0;
    }
    if (entry && !gp_entry_render(host, &view)) {
        host_fail(host, "GP presentation snapshot=%u build=%d", 0u, 12);
        return 0;
    }
    if (host->pause_open && !host->launch.modern_ui) {
        const int drawn = orvane_pause_menu_render_menu(host->launch.pack, &host->pause_menu, &view);
        if (drawn != 0 && drawn != 2) {
            host_fail(host, "GP presentation snapshot=%u build=%d", 0u, 3);
            return 0;
        }
    }
    if (!draw_script_and_freeze(host, f)) {
        host_fail(host, "GP presentation snapshot=%u build=%d", 0u, 5);
        return 0;
    }
    // Shows the low byte of the buttons the last race tick really used, with touch, aids or replay
    // already merged in, together with the pad's stick as it is now.
    if (host->launch.input_display && !finished(host) && !host->pause_open) {
        int16_t x = 0, y = 0;
        if (host->gamepad) orvane_sdl_gamepad_stick(host->gamepad, &x, &y);
        orvane_input_display_render_corner(f, host->last_buttons & 0xFF, x, y);
    }
    if (host->pause_aid_stage == 2 && pause_opened(host))
        orvane_screen_capture(f, "gp-pause-classic");
    const char* race_frame = std::getenv("TOVA_RACE_FRAME");
    // TOVA_RACE_FRAME names the file. It is written once, for the first picture with a scene clock
    // of 300 or more.
    if (race_frame && race_frame[0] && !host->race_frame_written && host->snapshot.scene_clock > 299) {
        if (!orvane_software_frame_write_ppm(f, race_frame)) {
            host_fail(host, "GP race frame %s", race_frame);
            return 0;
        }
        host->race_frame_written = 1;
    }
    // Keeps a native-size copy of the picture, overlays included; gp_frame_begin_results passes
    // these pixels to the Battle, Quick Run and retry screens.
    orvane_software_frame_copy_native(f, host->native_pixels);
    int shown = 0;
    uint32_t entry_elapsed = 0;
    const orvane_race_menu_calls& calls = host->launch.menu_calls;
    const char* title = host->launch.battle ? "Battle" : host->launch.quick_run ? "Quick Run"
                                                                                : "Grand Prix";
    // The frame reaches the window in one of four ways: the modern pause, a modern board, the
    // entry card or the plain copy. The pause is tested first, so an open menu goes before a board
    // or the card.
    if (host->launch.modern_ui && host->pause_open) {
        const char* capture = host->launch.battle      ? "battle-pause-modern"
                              : host->launch.quick_run ? "quick-pause-modern"
                                                       : "gp-pause-modern";
        shown = calls.present_pause(host->menu_host, host->renderer, f, host->launch.fit_scaling, &host->pause_menu,
                                    title, capture);
    } else if (modern_board) {
        calls.pause_closed(host->menu_host);
        orvane_race_results_card card;
        const char* capture = fill_results_card(host, &card);
        shown = calls.present_results(host->menu_host, host->renderer, f, host->launch.fit_scaling, &card, capture);
    } else if (host->launch.modern_ui && entry_card_due(host, &entry_elapsed)) {
        calls.pause_closed(host->menu_host);
        const orvane_race_entry_card card{host->launch.pack, title, "Ready to race", host->launch.course_id,
                                          entry_elapsed, 48, 1};
        const char* capture = host->launch.battle      ? "battle-entry-modern"
                              : host->launch.quick_run ? "quick-entry-modern"
                                                       : "gp-entry-modern";
        shown = calls.present_transition(host->menu_host, host->renderer, f, host->launch.fit_scaling, &card, capture);
    } else {
        if (host->menu_host) calls.pause_closed(host->menu_host);
        SDL_Texture* texture = host->wide.texture ? host->wide.texture : host->texture;
        shown = orvane_software_frame_present(host->renderer, texture, f, host->launch.fit_scaling);
        if (shown) orvane_race_start_timing_frame();
    }
    if (!shown) {
        host_fail(host, "GP presentation snapshot=%u build=%d", 0u, 4);
        return 0;
    }
    host->redraw = 0;
    ++host->frames_presented;
    return 1;
}

namespace {

// The race behind the results: a tick with no frame, a picture with one.
int standings_background(void* context, orvane_software_frame* frame) {
    auto* host = static_cast<orvane_gp_host*>(context);
    // The race goes on with no buttons pressed. Neither ticks_run nor the tick digest moves here,
    // so the values compared at the hand-off are not changed by the results.
    if (!frame) return session_tick(host, 0);
    orvane_gp_race_presentation& p = host->presentation_draw;
    if (!orvane_gp_race_presentation_build(&host->session, &host->snapshot, &p)) return 0;
    p.hud_hidden = 1;
    return orvane_race_scene_render(&host->scene, &p, frame);
}

// Behind the retry window the portraits keep sliding while it lets them, and with credits left
// the classic picture keeps the lap board over its HUD and the portraits.
int failure_background(void* context, orvane_software_frame* frame) {
    auto* host = static_cast<orvane_gp_host*>(context);
    if (!frame) {
        // While the retry window is closing, the race behind it stands still and the call still
        // reports success.
        if (orvane_gp_results_failure_exiting(host->results_host)) return 1;
        if (!session_tick(host, 0)) return 0;
        return !orvane_gp_results_failure_advances_portraits(host->results_host) || gp_finish_portraits_tick(host);
    }
    if (!standings_background(context, frame)) return 0;
    if (host->launch.modern_ui || host->launch.retry_credits == 0 ||
        !orvane_gp_results_failure_hud_visible(host->results_host))
        return 1;
    // From here on the lap board has to be drawn, so a missing HUD copy is a failure and not
    // something to leave out.
    if (!host->lap_hud_captured) return 0;
    orvane_software_frame view{};
    if (orvane_software_frame_native_view(&view, frame, 1) == nullptr) return 0;
    const uint32_t laps = host->snapshot.lap_count > 5 ? 5 : host->snapshot.lap_count;
    if (!orvane_gp_results_render_laps_with_hud(&host->presentations[0].gp_results, &host->lap_flow,
                                                host->finish_times, laps, host->lap_hud, &view))
        return 0;
    if (!host->scene.gp_hud_art || !host->scene.hud) return 1;
    const orvane_finish_standings standings = portrait_standings(host->finish_portraits);
    return orvane_hud_render_gp_finish_portraits(host->scene.gp_hud_art, host->scene.hud, &standings, host->strip_portraits,
                                                 host->snapshot.scene_clock, &view);
}

}  // namespace

int gp_frame_begin_results(orvane_gp_host* host) {
    // Asked on each frame that gets this far. The answer is 1 as long as there is nothing to hand
    // over yet, and 0 is kept for real failures.
    if (host->results_host || host->done || !finished(host)) return 1;
    const orvane_gp_host_launch& l = host->launch;
    orvane_presentation& player = host->presentations[0];
    orvane_gp_race_end end{};
    if (orvane_gp_race_session_fill_race_end(&host->session, &end) != 0) {
        host_fail(host, "GP results not ready");
        return 0;
    }
    orvane_gp_results_host* results = nullptr;
    if (l.battle) {
        // The battle ends only once the roster's closing countdown has run: until then the race goes on.
        const int built = orvane_battle_results_build(&end, &host->results_table);
        if (built == ORVANE_RACE_RESULTS_NOT_FINISHED) return 1;
        if (built != ORVANE_RACE_RESULTS_OK) {
            host_fail(host, "Battle results course=%u phase=%02x", l.course_id, unsigned(end.race_phase));
            return 0;
        }
        results = orvane_battle_results_begin(&host->ui_text, host->native_pixels, &l.audio, host->renderer,
                                              host->texture, &player.gp_results, &host->results_table, 0);
        orvane_gp_results_board_art(results, &player.gp_standings, l.engine_class);
        if (l.automation)
            std::printf("Battle ended: course=%u ticks=%u rank=%u\n", l.course_id, host->ticks_run,
                        unsigned(host->snapshot.rank));
    } else if (l.quick_run) {
        // The tick loop stops at this same clock, so the digest and the record position read below
        // belong to the tick on which the boards ended.
        if (host->board_clock < kQuickResultsAt) return 1;
        if (orvane_quick_run_results_build(&end, &host->results_table) != 0) {
            host_fail(host, "Quick Run results course=%u mode=%04x phase=%02x", l.course_id, unsigned(end.mode_word),
                      unsigned(end.race_phase));
            return 0;
        }
        orvane_quick_run_input* input = l.quick_run_input;
        if (input && l.replay) {
            // Both have to match: the replay must have used up the whole record, and its digest
            // must equal the one stored at the end of the recording.
            if (host->replay_position != input->count || host->tick_digest != input->final_digest) {
                host_fail(host, "Quick Run replay diverged: tick=%u/%u digest=%016llx/%016llx", host->replay_position,
                          input->count, static_cast<unsigned long long>(host->tick_digest),
                          static_cast<unsigned long long>(input->final_digest));
                return 0;
            }
            if (l.automation) {
                std::printf("Quick Run replay: PASS fixed-tick snapshot/RNG digest matches\n");
                std::fflush(stdout);
            }
        } else if (input) {
            // A recording is closed here with its results and final digest. After an overflow
            // complete stays 0, because the stored entries no longer cover the whole race and a
            // replay would run out.
            input->results = host->results_table;
            input->final_digest = host->tick_digest;
            input->complete = input->overflow ? 0 : 1;
        }
        results = orvane_quick_results_begin(&host->ui_text, host->native_pixels, input ? input->complete : 0, &l.audio,
                                             host->renderer, host->texture, &player.gp_results, &host->results_table);
        if (results) {
            orvane_gp_results_board_art(results, &player.gp_standings, l.engine_class);
            orvane_gp_results_source_clock(results, host->snapshot.scene_clock);
            // The host itself is the callback's context, so the results host has to be ended
            // before this host is freed.
            orvane_gp_results_set_race_background(results, standings_background, host);
        }
    } else {
        // Routes other than 1 and 2 wait, and so does a time board below state 12; the next frame
        // asks again. Route 1 goes to the standings and route 2 to the retry window.
        const int route = orvane_gp_cup_session_finish_route(&end);
        if ((route != 1 && route != 2) || host->time_board.state < 12) return 1;
        if (route == 2) {
            results = orvane_gp_retry_begin(l.pack, host->native_pixels, l.retry_credits, host->renderer, host->texture,
                                            &l.audio);
            if (results) {
                // failure_background reads host->results_host, which is set at the end of this
                // function, so the callback must not run before then.
                orvane_gp_results_set_race_background(results, failure_background, host);
                orvane_gp_results_failure_palette(results, &player.gp_results);
                orvane_gp_results_source_clock(results, host->snapshot.scene_clock);
            }
            std::printf("GP failed result: rank=%u credits=%u lap-board=retained time-board=skipped\n",
                        unsigned(host->snapshot.rank), unsigned(l.retry_credits));
            std::fflush(stdout);
        } else {
            // The new totals go into a record inside the host, whose address the standings are
            // given below. The launch's own cup record is read and not changed.
            const int status = orvane_gp_cup_session_begin_standings(&end, l.cup_record, l.cup, l.track,
                                                                     l.course_number, l.cup_set, &host->standings_record);
            if (status != 0) {
                host_fail(host, "GP standings status=%u set=%u cup=%u track=%u laps=%u/%u flags=%04x race_phase=%02x",
                          unsigned(status), unsigned(l.cup_set), unsigned(l.cup), unsigned(l.track), unsigned(end.lap),
                          unsigned(end.race_lap_count), unsigned(end.mode_word), unsigned(end.race_phase));
                return 0;
            }
            const uint8_t racer = 0;
            const uint8_t rank = host->snapshot.rank;
            // Used for the log line alone. Ranks 1 to 8 read points[0] to points[7]; without
            // scoring, or with a rank outside that range, the award is 0.
            const uint8_t award = host->has_scoring && rank >= 1 && rank <= 8 ? host->scoring.points[rank - 1] : 0;
            if (l.automation) {
                std::printf("GP points: track=%u rank=%u award=%u total=%u\n", unsigned(l.track), unsigned(rank),
                            unsigned(award), unsigned(host->standings_record.points[racer]));
                std::fflush(stdout);
            }
            results = orvane_gp_standings_begin(&host->ui_text, &player.gp_standings, &host->standings_record,
                                                host->renderer, host->texture, &l.audio);
            if (!results) {
                host_fail(host, "GP standings presentation begin");
                return 0;
            }
            orvane_gp_results_set_race_background(results, standings_background, host);
            if (l.allow_skip) orvane_gp_results_allow_skip(results);
            // The new cup state is put into the result now, before the standings have run.
            // results_frame does not touch it afterwards, so it is kept even if the player quits
            // from there.
            host->result.cup_session = host->standings_record;
            host->result.has_cup_session = 1;
            host->result.standings_page = ORVANE_GP_STANDINGS_SHOWN;
            host->result.cup_flags = host->standings_record.follow_up == ORVANE_GP_FOLLOW_UP_NEXT_RACE
                                         ? ORVANE_GP_CUP_NEXT_RACE_ALLOWED
                                         : 0;
        }
    }
    if (!results) {
        host_fail(host, "GP results host begin");
        return 0;
    }
    orvane_gp_results_host_modern(results, l.pack, l.modern_ui, l.character_id, l.course_id, &l.menu_calls,
                                  host->menu_host);
    host->results_host = results;
    return 1;
}

namespace {

// The results host's frame under the GP host, and its hand-back.
int results_frame(orvane_gp_host* host, uint64_t now) {
    const orvane_gp_host_launch& l = host->launch;
    if (l.automation) {
        ++host->results_frames;
        if (l.quick_run || l.battle) {
            // Automation works through the screens by itself: the Quick Run and Battle aid acts on
            // every fourth frame, while other results get a Return press on every 120th. Replay is
            // asked for only when this race is not a replay already, so a run cannot go on
            // replaying itself.
            if (host->results_frames % 4 == 0)
                orvane_quick_results_aid(host->results_host, l.replay_request && !l.replay ? 1 : 0);
        } else if (host->results_frames % 120 == 0) {
            const SDL_Event e = key_down(SDL_SCANCODE_RETURN, SDLK_RETURN);
            orvane_gp_results_host_event(host->results_host, &e);
        }
    }
    // A value of 0 means that the results are still running. On any other value, failure included,
    // the results host is ended and its pointer cleared first, so it cannot be used or ended a
    // second time.
    const int frame = orvane_gp_results_host_frame(host->results_host, now);
    if (frame == 0) return 0;
    uint8_t action = 0, quit = 0;
    const int end = orvane_gp_results_host_end(host->results_host, &action, &quit);
    host->results_host = nullptr;
    if (frame < 0 || end != 0) {
        host_fail(host, "GP results host failed");
        return -1;
    }
    // Quitting clears the finished flag and the request for a results scene; next_action is filled
    // in either case.
    host->result.quit_requested = quit;
    host->result.finished_with_results = quit ? 0 : 1;
    host->result.next_action = gp_host_shell_action(action);
    host->result.results_scene_request = quit ? 0 : 1;
    host->quit = quit;
    host->done = 1;
    return 1;
}

}  // namespace

uint8_t gp_tick_moments(const orvane_gp_race_snapshot* snapshot, const orvane_gp_racer* player,
                        uint32_t* contact_count) {
    if (!snapshot || !player || !contact_count) return 0;
    uint8_t moments = 0;
    // The bit needs a count that differs from the last tick's and a timer above 1. With 3 saved, a
    // count of 4 and timer 2 set it. The saved count then becomes 4 whether or not the bit was
    // set, so an unchanged count on the next tick gives nothing.
    if (snapshot->contact_count != *contact_count && player->contact_timer_38 > 1) moments |= GP_MOMENT_KART_CONTACT;
    *contact_count = snapshot->contact_count;
    if (snapshot->driver.water_fell_in) moments |= GP_MOMENT_WATER_ENTRY;
    if (snapshot->lava_smoke.timer == 181) moments |= GP_MOMENT_LAVA_ENTRY;
    if (snapshot->driver.landed) moments |= GP_MOMENT_LANDING;
    return moments;
}

int gp_ambient_effect_captures(const orvane_gp_race_snapshot* snapshot, int (*capture)(void* context, const char* name),
                               void* context) {
    const orvane_gp_race_snapshot& s = *snapshot;
    const auto take = [capture, context](const char* name) { return capture(context, name) != 0; };
    if (race_surface_effect_captures(s.recovery_fx, s.official_pose, "gp", take) != 1) return 0;
    if (s.finish_camera.phase == kFinishOrbitPhase && s.finish_camera.orbit > 8191 && !take("gp-finish-orbit")) return 0;
    if (s.sky_night && !take("gp-sky-night")) return 0;
    return 1;
}

const char* gp_coin_capture_name(uint8_t cause) {
    static const char* const names[] = {nullptr, "gp-coin-hit", "gp-coin-rise", "gp-coin-contact", "gp-coin-crush",
                                        "gp-coin-haunt"};
    return cause <= 5 ? names[cause] : nullptr;
}

int gp_hud_capture(orvane_gp_host* host, const orvane_gp_race_presentation* record, uint32_t bit, const char* name) {
    if (!host || !record || !name || bit > 31) return 0;
    // A moment already taken counts as success without any drawing, so callers can ask again on
    // later ticks.
    if (host->hud_moment_bits & (1u << bit)) return 1;
    // Draws into the host's own frame in the middle of the race ticks. The next present draws the
    // whole race again, so this picture does not reach the window.
    if (!orvane_race_scene_render(&host->scene, record, &host->frame) || !orvane_screen_capture(&host->frame, name))
        return 0;
    host->hud_moment_bits |= 1u << bit;
    std::printf("GP HUD moment: %s clock=%u item=%04x lap=%u rank=%u coins=%u\n", name, host->snapshot.scene_clock,
                unsigned(host->session.roster.racers[0].item_slot.item), unsigned(host->snapshot.laps_completed),
                unsigned(host->snapshot.rank), unsigned(host->session.roster.racers[0].coins));
    return 1;
}

namespace {
// Where each finishing place's portrait starts and how long it waits; places 5 to 8 start a
// wider gap after place 4.
constexpr uint16_t kPortraitStart[8] = {35, 38, 41, 44, 52, 55, 58, 61};
// The places start three ticks apart. If all rows are placed on one tick, place 8 waits 21 ticks,
// slides for 32 and rests after 53.
constexpr uint16_t kPortraitDelay[8] = {0, 3, 6, 9, 12, 15, 18, 21};
constexpr uint16_t kPortraitSteps = 32;
}  // namespace

void gp_finish_portraits_reset(orvane_gp_finish_portraits* portraits) {
    if (!portraits) return;
    *portraits = orvane_gp_finish_portraits{};
    // Must be set by hand, because the cleared record leaves slot 0, which is a valid character
    // class and would count as placed.
    for (orvane_gp_finish_portrait_row& row : portraits->rows) row.slot = -1;
    portraits->count = 8;
}

int gp_finish_portraits_step(orvane_gp_finish_portraits* portraits, const orvane_gp_race_end* end) {
    if (!portraits || !end) return 0;
    // The count is taken from the low byte of racer_count, and a 0 there stands for the full field
    // of 8.
    const uint32_t count = (end->racer_count & 0xFFu) ? (end->racer_count & 0xFFu) : 8u;
    if (count > 8) return 0;
    // All eight entries are checked before any row is touched, so a refusal changes nothing. With
    // 4 racers, number 5 in one of the first four places is refused, while in the fifth place it
    // passes.
    for (uint32_t i = 0; i < 8; ++i) {
        if (end->standings[i] > 7 || end->racers[i].character > 7) return 0;
        if (i < count && end->standings[i] >= count) return 0;
    }
    for (uint8_t place = 0; place < 8; ++place) {
        orvane_gp_finish_portrait_row& row = portraits->rows[place];
        const orvane_gp_race_end_racer& racer = end->racers[end->standings[place]];
        // A placed row keeps its racer even if the order changes later. A racer without the
        // finished flag leaves its row empty for now.
        if (row.slot != -1 || !(racer.flags & 0x20u)) continue;
        row = orvane_gp_finish_portrait_row{kPortraitStart[place], 0, kPortraitDelay[place], int16_t(racer.character),
                                            end->standings[place]};
    }
    for (uint8_t place = 0; place < 8; ++place) {
        orvane_gp_finish_portrait_row& row = portraits->rows[place];
        // The first empty row ends the walk, so a placed row behind it does not move until the
        // places before it are filled.
        if (row.slot == -1) break;
        // A waiting tick does nothing but lower the delay, so with a delay of 3 the fourth tick
        // makes the first step.
        if (row.delay) {
            --row.delay;
            continue;
        }
        if (row.step < kPortraitSteps) ++row.step;
        // Each column is worked out from the start column and not from the last one, so rounding
        // does not add up. First place goes from 35 to 34 at step 1 and to 35 - 17 = 18 at step
        // 16, and rests at 0; place 5 ends at 52 - 35 = 17.
        row.x = uint16_t(kPortraitStart[place] - 35u * row.step / kPortraitSteps);
    }
    ++portraits->ticks;
    return 1;
}

int gp_finish_portraits_tick(orvane_gp_host* host) {
    if (!host) return 0;
    orvane_gp_race_end end{};
    if (orvane_gp_race_session_fill_race_end(&host->session, &end) != 0) return 0;
    return gp_finish_portraits_step(&host->finish_portraits, &end);
}

int orvane_gp_host_frame(orvane_gp_host* host) {
    if (!host || host->failed) return -1;
    if (host->done) return 1;
    const uint64_t now = host_now(host);
    // While the results host runs it gets the whole frame: the lifecycle flags, the pause menu and
    // the race ticks below are not reached, and the race moves when the results ask for their
    // background.
    if (host->results_host) return results_frame(host, now);
    if (!mobile_results_aid(host)) return -1;
    const int life = orvane_mobile_lifecycle_take();
    if (host->mobile_aid_stage == 1 && (life & ORVANE_LIFECYCLE_BACKGROUND) && (life & ORVANE_LIFECYCLE_FOREGROUND))
        host->mobile_aid_stage = 2;
    // Presses from before the switch must not act after the return, so the touch latch, both
    // pending presses and SDL's keyboard state are cleared.
    if (life & ORVANE_LIFECYCLE_BACKGROUND) {
        orvane_mobile_touch_clear();
        host->pending_back = 0;
        host->pending_confirm = 0;
        SDL_ResetKeyboard();
        if (host->focused) {
            SDL_Event e;
            std::memset(&e, 0, sizeof e);  // braces would set only the union's first member
            e.type = SDL_EVENT_WINDOW_FOCUS_LOST;
            orvane_gp_host_event(host, &e);
        }
        // An unfinished race comes back under the pause menu, while a finished one comes back to
        // its boards.
        if (!finished(host) && !host->pause_open) gp_open_pause_menu(host);
    }
    // Handled after the background flag, so a trip out and back within one frame ends with the
    // focus gained.
    if (life & ORVANE_LIFECYCLE_FOREGROUND) {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);  // braces would set only the union's first member
        e.type = SDL_EVENT_WINDOW_FOCUS_GAINED;
        orvane_gp_host_event(host, &e);
    }
    if (life & ORVANE_LIFECYCLE_TERMINATING) {
        orvane_mobile_touch_clear();
        host->done = 1;
        host->quit = 1;
        return 1;
    }
    // A confirm can arrive before the board will take one. It stays pending until then and becomes
    // board_confirm, which the next board tick uses up.
    if (host->pending_confirm && host->focused && !host->paused && finished(host) && gp_board_confirm_allowed(host)) {
        host->board_confirm = 1;
        host->pending_confirm = 0;
    }
    // Touch presses that nothing in this frame may use are taken and thrown away. If they were
    // kept, an old tap would drive the kart on resuming or pick an entry as soon as the pause menu
    // opens.
    if (host->paused) orvane_mobile_touch_take_driving_pressed();
    if (!host->pause_open) orvane_mobile_touch_take_pressed();
    const int prepared = gp_frame_prepare_input(host, now);
    if (prepared != 0) return prepared < 0 || host->failed ? -1 : 1;
    // The chain stops at the first step that fails, so a failed tick is not drawn and a failed
    // picture does not start the results.
    if (!gp_frame_advance_ticks(host, now) || !gp_frame_present(host, now) || !gp_frame_begin_results(host)) return -1;
    if (host->failed) return -1;
    return host->done ? 1 : 0;
}

int run_gp_race_sdl_scene(const orvane_asset_pack* pack, uint32_t course, uint32_t character, SDL_Window* window,
                          SDL_Renderer* renderer, SDL_Texture* texture, const orvane_gp_cup_session* cup_record,
                          const orvane_gp_audio_calls* audio, orvane_gp_host_result* result) {
    if (result) *result = orvane_gp_host_result{};
    orvane_frontend_cup cup{};
    int found = -1;
    // Looks through cup groups 0 to 15 for the course. The search ends at the match, so cup still
    // holds that group's data below, and the course's place in it, 0 to 3, becomes the track.
    for (uint8_t group = 0; group < 16 && found < 0; ++group) {
        if (!orvane_frontend_gp_cup(pack, group, &cup)) continue;
        for (int i = 0; i < 4; ++i)
            if (cup.course_ids[i] == course) {
                found = i;
                break;
            }
    }
    if (found < 0) {
        std::fprintf(stderr, "GP course %u has no complete version-2 cup catalog\n", course);
        return 1;
    }
    orvane_gp_scoring scoring{};
    if (orvane_recovered_gp_scoring(pack, &scoring) != 1) return 1;
    // Fields not set below stay zero, which means no Quick Run, no Battle, no automation and the
    // classic boards.
    orvane_gp_host_launch launch{};
    launch.pack = pack;
    launch.course_id = course;
    launch.character_id = character;
    // All three may be null, as run_gp_race_sdl passes them; the race then gets a window of its
    // own.
    launch.window = window;
    launch.renderer = renderer;
    launch.texture = texture;
    launch.cup_record = cup_record;
    launch.track = uint8_t(found);
    launch.course_number = cup.base_numbers[found];
    launch.engine_class = cup_record ? cup_record->engine_class : 0;
    launch.cup = cup.cup;
    // Gives 0 or 1 and never 2, because set 2 is the Battle arenas and would have to come with the
    // battle flag.
    launch.cup_set = cup.catalog == 1 ? 1 : 0;
    launch.retry_credits = scoring.retry_credits;
    launch.internal_scale = 1;
    launch.aspect_width = 240;
    if (audio) launch.audio = *audio;
    orvane_gp_host* host = orvane_gp_host_begin(&launch);
    if (!host) return 1;
    for (;;) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) orvane_gp_host_event(host, &event);
        if (orvane_gp_host_frame(host) != 0) break;
        // A short sleep keeps the loop from taking up a whole processor core. The race speed does
        // not depend on it, since the due ticks come from the clock.
        SDL_Delay(1);
    }
    orvane_gp_host_result own{};
    return orvane_gp_host_end(host, result ? result : &own);
}

int run_gp_race_sdl(const orvane_asset_pack* pack, uint32_t course, uint32_t character) {
    // Without a cup record the race runs in engine class 0, and without audio calls it is silent,
    // since missing calls count as successful.
    return run_gp_race_sdl_scene(pack, course, character, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}
