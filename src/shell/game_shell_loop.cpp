// The game shell's main loop: one iteration per presented frame. Lifecycle notices, event
// routing to the menus, the clock, the polls, the menu ticks with their flow events, and the
// classic menu frame, or the frame of the race host that runs.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>

#include "shell/game_application.h"
#include "shell/aid_hooks.h"
#include "shell/game_shell_internal.h"
#include "shell/host_handoffs.h"
#include "platform/gpu_device.h"
#include "platform/input_devices.h"
#include "platform/lifecycle.h"
#include "platform/local_players.h"
#include "platform/startup_timing.h"
#include "platform/touch_overlay.h"
#include "shell/race_start.h"
#include "shell/shell_pages.h"
#include "shell/shell_mods.h"
#include "shell/shell_3d.h"
#include "frontend/gp_progress_render.h"
#include "frontend/input_replay.h"
#include "hosts/ghost_library.h"
#include "hosts/ghost_store.h"
#include "hosts/time_trial_records.h"
#include "import/data_directory.h"
#include "workshop/course_editor_host.h"

namespace {

void end_capture(game_application* app) {
    app->capture_active = 0;
    app->input_reset = 1;
}

// Binding capture: 1 when the event was consumed.
bool capture_event(game_application* app, const SDL_Event& e) {
    bool key = e.type == SDL_EVENT_KEY_DOWN && !e.key.repeat;
    bool pad = e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN && app->gamepad &&
               e.gbutton.which == orvane_sdl_gamepad_id(app->gamepad);
    if (!app->capture_active || !app->running || (!key && !pad)) return false;
    app->redraw = 1;
    bool cancel = key ? (e.key.scancode == SDL_SCANCODE_ESCAPE || e.key.scancode == SDL_SCANCODE_AC_BACK)
                      : e.gbutton.button == SDL_GAMEPAD_BUTTON_START;
    if (cancel) {
        app->notice_pointer = nullptr;
        end_capture(app);
        return true;
    }
    uint32_t index = app->binding_index;
    orvane_setting_id id;
    uint32_t value;
    if (key && index < 16) {
        id = game_shell_binding_setting(index);
        value = uint32_t(e.key.scancode);
    } else if (pad && index >= 16 && index < 20) {
        id = game_shell_binding_setting(index);
        value = e.gbutton.button;
    } else {
        return true;  // a key while a pad button is wanted, or the other way round
    }
    if (!orvane_setting_set(&app->settings, id, value)) {
        app->notice_pointer = "RESERVED SYSTEM CONTROL - TRY ANOTHER";
        return true;
    }
    orvane_sdl_input_configure(&app->settings);
    app->notice_pointer = save_setting_edit(app->settings_path, &app->saved_settings, id, value);
    end_capture(app);
    return true;
}

void drop_file(game_application* app, const char* path) {
    // Shell pages 4 to 7 take their own drops (only the mods page and the games library do).
    if (app->shell_page >= 4 && app->shell_page <= 7) return game_shell_drop_file(app, path);
    size_t length = std::strlen(path);
    if (length < sizeof app->received_ghost) {
        std::memcpy(app->received_ghost, path, length + 1);
        app->records_notice = "FILE READY - CHOOSE RECEIVED SLOT";
    } else {
        app->received_ghost[0] = '\0';
        app->records_notice = "FILE PATH TOO LONG";
    }
    app->redraw = 1;
}

// Keys a shortcut of the workshop took (Ctrl+S and the like) are no menu buttons while they stay
// down: the key poll leaves them out until they are released or pressed again untaken.
void mark_shortcut_key(game_application* app, SDL_Scancode code, bool taken) {
    if (code <= SDL_SCANCODE_UNKNOWN || code >= SDL_SCANCODE_COUNT) return;
    const uint8_t bit = uint8_t(1u << (code % 8));
    if (taken) app->shortcut_keys[code / 8] |= bit;
    else app->shortcut_keys[code / 8] &= uint8_t(~bit);
}

void menu_event(game_application* app, const SDL_Event& e) {
    switch (e.type) {
        case SDL_EVENT_QUIT: game_shell_mod_exit(app, 3); return;
        case SDL_EVENT_WINDOW_FOCUS_LOST:
            app->running = 0;
            // A window made anew with a new renderer loses its focus too: a press made before
            // counts once the focus is back.
            orvane_menu_input_unhold(&app->menu_input);
            orvane_mobile_touch_clear();
            break;
        case SDL_EVENT_WINDOW_FOCUS_GAINED:
            app->running = 1;
            app->redraw = 1;
            app->presented_checksum = 0;
            break;
        case SDL_EVENT_WINDOW_EXPOSED:
        case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
            app->redraw = 1;
            app->presented_checksum = 0;  // the window needs its picture again
            break;
        default: break;
    }
    if (e.type == SDL_EVENT_KEY_UP) mark_shortcut_key(app, e.key.scancode, false);
    const bool key_press = e.type == SDL_EVENT_KEY_DOWN && !e.key.repeat;
    if (app->editor && !app->kept_course_host && course_editor_host_event(app->editor, &e, app->window)) {
        if (key_press) mark_shortcut_key(app, e.key.scancode, true);
        app->redraw = 1;
        return;
    }
    if (key_press) mark_shortcut_key(app, e.key.scancode, false);
    uint16_t touch = orvane_mobile_touch_event(&e, app->renderer);
    if ((touch & 0x2) && app->capture_active) {
        app->notice_pointer = nullptr;
        end_capture(app);
    }
    if (touch || e.type == SDL_EVENT_FINGER_UP || e.type == SDL_EVENT_FINGER_MOTION) app->redraw = 1;
    if (orvane_mobile_back(&e)) app->redraw = 1;
    // Keys, the shell's gamepad and the system back key press and release the menus' buttons.
    orvane_menu_input_event(&app->menu_input, &e, app->gamepad);
    if (key_press && e.key.key == SDLK_F5 && !app->store_view && !app->capture_active && !app->dialog &&
        !app->exit_prompt && !app->kept_course_host && app->shell_page != 5 && !game_shell_3d_active(app) &&
        game_shell_open_mod_manager(app))
        app->pending_mod_action = 3;
}

// Input that wakes idle menus.
bool player_input(const SDL_Event& e) {
    switch (e.type) {
        case SDL_EVENT_KEY_DOWN:
        case SDL_EVENT_KEY_UP:
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        case SDL_EVENT_GAMEPAD_BUTTON_UP:
        case SDL_EVENT_FINGER_DOWN:
        case SDL_EVENT_FINGER_UP:
        case SDL_EVENT_FINGER_MOTION:
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
        case SDL_EVENT_MOUSE_WHEEL:
        case SDL_EVENT_DROP_FILE: return true;
        case SDL_EVENT_GAMEPAD_AXIS_MOTION: return e.gaxis.value > 8000 || e.gaxis.value < -8000;
        default: return false;
    }
}

void route_event(game_application* app, const SDL_Event& e) {
    game_shell_audio_device_event(app, e);
    if (player_input(e)) app->last_input_ns = game_shell_now(app);
    if (e.type == SDL_EVENT_DROP_FILE && app->editor) return;  // the workshop owns the screen
    // A running Time Trial host looks after the gamepad it borrowed.
    if (!app->session) orvane_sdl_gamepad_device_event(&app->gamepad, &e);
    modern_menu_host_event(&app->menu_host, &e);
    game_shell_route_3d_event(app, &e);
    if (e.type == SDL_EVENT_RENDER_TARGETS_RESET || e.type == SDL_EVENT_RENDER_DEVICE_RESET) {
        app->redraw = 1;
        app->presented_checksum = 0;
    }
    if (e.type == SDL_EVENT_RENDER_DEVICE_LOST) app->renderer_give_up = "device lost";
    if (capture_event(app, e)) return;
    if (e.type == SDL_EVENT_DROP_FILE) {
        if (e.drop.data && !game_shell_host_running(app)) drop_file(app, e.drop.data);
        return;
    }
    if (game_shell_host_event(app, &e)) return;
    menu_event(app, e);
}

const char* receive_notice(orvane_time_trial_store_status status, const char* path, bool export_ghost) {
    switch (status) {
        case ORVANE_TIME_TRIAL_STORE_OK: return export_ghost ? "EXPORTED TO SAVE FOLDER" : "GHOST RECEIVED - TIMES KEPT";
        case ORVANE_TIME_TRIAL_STORE_MISSING: return "NO FILE - DROP A GHOST FILE HERE";
        case ORVANE_TIME_TRIAL_STORE_INVALID: return "INVALID GHOST - SLOT KEPT";
        case ORVANE_TIME_TRIAL_STORE_INCOMPATIBLE: {
            static char other[2200];
            bool mods = path && orvane_time_trial_ghost_store_describe_refusal(path, other, sizeof other);
            return mods ? "FILE NEEDS OTHER MODS" : "FILE USES DIFFERENT CONTENT";
        }
        default: return "FILE OPERATION FAILED - SLOT KEPT";
    }
}

// The records page's actions (events 14 to 18).
void records_action(game_application* app, const orvane_frontend_flow_event& event) {
    char* directory = orvane_data_directory();
    uint32_t value = uint32_t(event.value);
    if (event.code == ORVANE_EVENT_EXPORT_GHOST || event.code == ORVANE_EVENT_RECEIVE_GHOST) {
        app->records_erase_failed = 0;
        if (!directory) {
            app->records_notice = "FILE OPERATION FAILED - SLOT KEPT";
        } else if (event.code == ORVANE_EVENT_EXPORT_GHOST) {
            app->records_notice = receive_notice(orvane_time_trial_ghost_export(app->pack, directory, value), nullptr, true);
        } else {
            char incoming[GAME_SHELL_PATH_SIZE];
            const char* source = app->received_ghost;
            int written = 0;
            if (!source[0]) {
                written = std::snprintf(incoming, sizeof incoming, "%sincoming.ghost", directory);
                source = incoming;
            }
            if (written < 0 || written >= int(sizeof incoming))
                app->records_notice = "FILE OPERATION FAILED - SLOT KEPT";
            else
                app->records_notice =
                    receive_notice(orvane_time_trial_ghost_receive(app->pack, source, directory, value), source, false);
        }
    } else {
        int ok = 0;
        if (directory) {
            if (event.code == ORVANE_EVENT_ERASE_RECORDS) ok = orvane_time_trial_records_erase(directory, value);
            else if (event.code == ORVANE_EVENT_ERASE_GHOST) ok = orvane_time_trial_records_erase_ghost(directory, value);
            else ok = orvane_time_trial_ghost_received_erase(directory, value);
        }
        app->records_erase_failed = ok ? 0 : 1;
        app->records_notice = nullptr;
    }
    SDL_free(directory);
    game_shell_invalidate_menu_records(app);
}

void flow_events(game_application* app) {
    for (; app->event_read_index < app->flow.event_count && app->event_read_index < ORVANE_FRONTEND_EVENT_CAPACITY;
         ++app->event_read_index) {
        const orvane_frontend_flow_event& event = app->flow.events[app->event_read_index];
        if (event.code == ORVANE_EVENT_CURSOR_MOVED || event.code == ORVANE_EVENT_BACK ||
            event.code == ORVANE_EVENT_COURSE_SET_CHANGED) {
            app->records_notice = nullptr;
            app->course_notice = 0;
        } else if (event.code >= ORVANE_EVENT_ERASE_RECORDS && event.code <= ORVANE_EVENT_ERASE_RECEIVED_GHOST)
            records_action(app, event);
    }
}

// The course page's records list offers the ghosts of the loaded records. False when failed.
bool menu_ghost_choices(game_application* app) {
    if (!game_shell_load_menu_records(app)) {
        game_shell_fail(app, "Time Trial ghost selection content");
        return false;
    }
    uint8_t choices = orvane_time_trial_records_ghost_choices(&app->menu_records);
    if (choices == app->flow.ghost_choices) return true;
    if (!orvane_frontend_flow_set_ghost_choices(&app->flow, choices)) {
        game_shell_fail(app, "Time Trial ghost choices");
        return false;
    }
    if (app->record_file &&
        orvane_frontend_input_replay_write_ghost_choices_file(app->record_file, choices) != 0) {
        game_shell_fail(app, "Time Trial ghost choice recording");
        return false;
    }
    return true;
}

// One flow tick with what surrounds it. False when the shell failed.
bool flow_tick(game_application* app, uint16_t word) {
    orvane_frontend_flow& flow = app->flow;
    if (flow.page == ORVANE_PAGE_TITLE_MENU && !flow.player_menu_open) {
        int pads = 0;
        SDL_free(SDL_GetGamepads(&pads));
        flow.max_players = uint8_t(app->aid ? 4 : orvane_local_players_max(pads));
    }
    if (flow.page == ORVANE_PAGE_COURSE && flow.course_view == 2 && flow.mode == 1 && flow.transition_timer == 0 &&
        !menu_ghost_choices(app))
        return false;
    if (!orvane_frontend_flow_tick(&flow, word)) {
        game_shell_fail(app, "frontend state tick");
        return false;
    }
    ++app->menu_ticks;
    flow_events(app);
    if (flow.page == ORVANE_PAGE_TITLE_INTRO && flow.transition_timer == 0 && flow.page_ticks == 0 &&
        !orvane_frontend_flow_settle_title(&flow)) {
        game_shell_fail(app, "title menu settle");
        return false;
    }
    flow_events(app);
    if (!game_shell_menu_audio(app, word)) return false;
    if (app->record_file) {
        int status = orvane_frontend_input_replay_write_tick_file(app->record_file, app->record_tick++, word, &flow);
        if (status != 0) {
            app->replay_status = status;
            app->failed = 1;
            return false;
        }
    }
    if (flow.event_count > 0) {
        if (app->record_file) {
            int status = orvane_frontend_input_replay_write_consume_file(app->record_file, &flow);
            if (status != 0) {
                app->replay_status = status;
                app->failed = 1;
                return false;
            }
        } else {
            orvane_frontend_flow_consume_events(&flow);
        }
    }
    app->event_read_index = 0;
    game_shell_menu_audio_done(app);
    return true;
}

// On the modern 2D course list of Quick Run, VS and Battle the footer offers Start. The flow's
// confirm there first moves to its "course chosen" view, which these pages do not draw (Time
// Trial draws its ghost question there; the classic page underlines the chosen course), so a
// player's press seemed lost and the next Esc only left that unseen view. The player's Start gives
// that view its confirm at once: a released tick, then the press again, both through the flow so
// that it stays exactly as a second press would leave it.
bool on_course_list(const orvane_frontend_flow& flow) {
    return flow.page == ORVANE_PAGE_COURSE && flow.course_view == 1 && flow.mesh_group == 0 &&
           (flow.mode == 2 || flow.mode == 3) && flow.transition_timer == 0;
}

bool start_chosen_course(game_application* app, uint16_t word, bool was_on_course_list) {
    const orvane_frontend_flow& flow = app->flow;
    if (!was_on_course_list || flow.page != ORVANE_PAGE_COURSE || flow.course_view != 2 || flow.transition_timer != 0)
        return true;
    const uint16_t confirm = ORVANE_BUTTON_A | ORVANE_BUTTON_START;
    return flow_tick(app, uint16_t(word & ~confirm)) && flow_tick(app, word);
}

// Menus nobody has touched for a few seconds, with no page transition running, are drawn at most
// ten times a second: what they show changes slowly if at all, and drawing it at the full rate
// keeps a core busy (a software renderer's whole core). Input brings the full rate back at once;
// events that change the picture (a resized window, a finished download) still draw at once.
// Aid runs and the 3D course host, which paces its own world, are never held back.
constexpr uint64_t idle_after_ns = 5000000000ull;
constexpr uint32_t startup_watch_frames = 120;
constexpr uint64_t idle_frame_ns = 100000000ull;

bool idle_wait(const game_application* app, uint64_t now) {
    if (app->aid || app->flow.transition_timer != 0 || game_shell_3d_active(app)) return false;
    return now - app->last_input_ns >= idle_after_ns && now - app->last_menu_frame_ns < idle_frame_ns;
}

// Step 9: the menus own the frame. False when the loop ends.
bool menu_frame(game_application* app, uint64_t now) {
    const uint16_t touched = orvane_mobile_touch_take_pressed();
    orvane_menu_input_tap(&app->menu_input, {touched, orvane_menu_button_actions(touched)});
    const bool reset = app->input_reset != 0;
    if (reset) {
        // What is down now waits for its release; what is pressed from now on counts.
        orvane_menu_input_reset(&app->menu_input);
        app->input_reset = 0;
        // A tour's press still held ends with the reset: its held frame would come back after it
        // as a new press.
        app->tour.hold_remaining = 0;
    }
    const orvane_menu_bits down = game_shell_menu_down(app);
    orvane_menu_ticks taken = orvane_menu_input_take(&app->menu_input, down, 0);
    uint16_t word = orvane_menu_take_tick(taken.buttons, 0);
    // An aid run's script gives the word (a reset gives it one frame of what is held alone).
    bool scripted = false;
    if (app->aid && !reset) {
        const uint16_t held = word;
        if (!game_shell_aids().menu_input(app, &word)) return false;
        scripted = word != held;
    }
    uint16_t values[ORVANE_FRAME_MAX_TICKS];
    uint32_t count = 0, dropped = 0;
    if (orvane_frame_scheduler_update(&app->scheduler, now, int(app->running), word, values, ORVANE_FRAME_MAX_TICKS,
                                      &count, &dropped) != 0) {
        game_shell_fail(app, "frontend clock");
        return false;
    }
    taken = orvane_menu_input_take(&app->menu_input, down, count);
    uint16_t seen = word;
    for (uint32_t i = 0; i < count; ++i) {
        const bool course_list = on_course_list(app->flow);
        if (!scripted) values[i] = orvane_menu_take_tick(taken.buttons, i);
        seen = uint16_t(seen | values[i]);
        const uint16_t actions =
            scripted ? orvane_menu_button_actions(word) : orvane_menu_take_tick(taken.actions, i);
        int consumed = game_shell_tick_settings(app, values[i], actions);
        if (consumed < 0 || (consumed == 0 && !flow_tick(app, values[i]))) return false;
        if (consumed == 0 && !app->aid && !app->settings.classic_menus &&
            !start_chosen_course(app, values[i], course_list))
            return false;
        if (consumed == 1 && (game_shell_3d_active(app) || app->audio_3d_active) && !game_shell_audio_3d(app))
            return false;
    }
    if (seen != 0) app->last_input_ns = now;  // a held key or button is input too
    if (count > 0 && !idle_wait(app, now)) app->redraw = 1;
    if (app->redraw) app->last_menu_frame_ns = now;
    game_shell_present_3d(app, now, dropped != 0);
    if (app->failed) return false;
    // A tour that may not race fails before a race host is begun.
    if (!game_shell_aids().tour_race_guard(app)) return false;
    const int begun = game_shell_begin_race(app);
    if (begun < 0) return false;
    if (begun > 0) return true;  // the race host owns the next frames
    const bool drawing = app->redraw != 0;
    orvane_renderer_watch_start(&app->renderer_watch);
    if (!game_shell_render_menu(app)) return false;
    // The first menu frames of an ordinary start show whether the renderer keeps up.
    if (drawing && !app->aid && app->watched_frames < startup_watch_frames) {
        ++app->watched_frames;
        if (orvane_renderer_watch_end(&app->renderer_watch))
            app->renderer_give_up = orvane_renderer_too_slow;
        else if (app->watched_frames == startup_watch_frames)
            orvane_renderer_watch_done(&app->renderer_watch, app->renderer);
    }
    SDL_SetWindowTitle(app->window, GAME_SHELL_WINDOW_TITLE);
    if (!app->aid) SDL_Delay(1);
    return true;
}

}  // namespace

bool game_shell_flow_tick(game_application* app, uint16_t word) {
    return flow_tick(app, word);
}

uint16_t game_shell_polled_keys(const game_application* app, const bool* keys, int key_count) {
    return orvane_menu_keyboard(keys, key_count, app->shortcut_keys).buttons;
}

orvane_menu_bits game_shell_menu_down(const game_application* app) {
    return orvane_menu_held(app->shortcut_keys, app->gamepad);
}

void game_shell_menu_input_resync(game_application* app) {
    orvane_menu_input_resync(&app->menu_input, game_shell_menu_down(app));
}

void game_shell_mobile_lifecycle(game_application* app) {
    if (game_shell_host_running(app)) return;  // the host takes the lifecycle notices itself
    int bits = orvane_mobile_lifecycle_take();
    if (bits & ORVANE_LIFECYCLE_BACKGROUND) {
        app->running = 0;
        game_shell_background_3d(app);
        orvane_menu_input_unhold(&app->menu_input);
        app->input_reset = 1;
        orvane_mobile_touch_clear();
        SDL_ResetKeyboard();
        if (app->record_file && std::fflush(app->record_file) != 0) {
            app->failed = 1;
            app->failed_step = "frontend record flush";
        }
        game_shell_pause_audio_output(app, 1);
    }
    if (bits & ORVANE_LIFECYCLE_FOREGROUND) {
        app->running = 1;
        app->redraw = 1;
        game_shell_pause_audio_output(app, 0);
    }
    if (bits & (ORVANE_LIFECYCLE_BACKGROUND | ORVANE_LIFECYCLE_FOREGROUND))
        orvane_frame_scheduler_reset(&app->scheduler, game_shell_now(app), int(app->running));
    if (bits & ORVANE_LIFECYCLE_TERMINATING) app->quit = 1;
}

int game_shell_iteration(game_application* app) {
    if (app->failed || app->quit) return 0;
    game_shell_mod_watch_poll(app, SDL_GetTicks());
    // Aid runs: their bookkeeping and the deterministic clock, one step per iteration.
    if (app->aid && !game_shell_aids().bookkeeping(app)) return 0;
    game_shell_mobile_lifecycle(app);
    SDL_Event event;
    while (SDL_PollEvent(&event)) route_event(app, event);
    game_shell_mobile_lifecycle(app);
    uint64_t now = game_shell_now(app);
    if (app->failed || app->quit) return 0;
    // Background work, polled in this order; the title-background cache comes last.
    game_shell_poll_store_job(app);
    game_shell_poll_game_import(app);
    if (app->shell_page == 7 && app->manager && orvane_mod_manager_preview_poll(app->manager)) app->redraw = 1;
    game_shell_poll_file_dialog(app);
    if (orvane_ui_background_host_poll(&app->backgrounds) != 0) {
        app->notice_pointer = orvane_ui_background_host_notice(&app->backgrounds);
        app->redraw = 1;
    }
    if (app->quit) return 0;
    // A race draws its own frames: a renderer is replaced once the menus have the frame.
    if (app->renderer_give_up && !game_shell_host_running(app) && !game_shell_replace_renderer(app)) return 0;
    if (game_shell_host_frame(app)) {
        app->presented_checksum = 0;  // the menus' next frame comes after the host's
    } else if (!menu_frame(app, now)) {
        return 0;
    }
    // Off-screen aid runs draw into a texture target and never present: each frame ends with the
    // submission of its work, which would otherwise pile up unsubmitted.
    if (app->aid_target && !platform_renderer_submit(app->renderer)) {
        game_shell_fail(app, "off-screen frame submission");
        return 0;
    }
    if (!app->first_menu_frame_marked) {
        app->first_menu_frame_marked = 1;
        orvane_startup_mark("first menu frame");
    }
    // Content changes wait until the frame was presented.
    game_shell_content_changes(app);
    return app->failed || app->quit ? 0 : 1;
}

int game_shell_render_menu(game_application* app) {
    if (!app->redraw) return 1;
    const orvane_settings& s = app->settings;
    const bool workshop = app->editor && !app->kept_course_host;
    // Only the classic path compares its picture with the one presented last.
    if (workshop || game_shell_3d_active(app) || app->store_view || !s.classic_menus) app->presented_checksum = 0;
    if (workshop) return game_shell_render_workshop(app);
    if (game_shell_3d_active(app)) return game_shell_render_3d(app);
    if (app->store_view || !s.classic_menus) {
        if (!game_shell_render_modern_menu(app)) return 0;
        app->redraw = 0;
        return 1;
    }
    size_t width = s.wide_ui_backgrounds ? orvane_software_frame_window_width(app->renderer, s.aspect_width) : 240;
    if (!orvane_software_render_target_resize(app->renderer, &app->target, width, 160, s.internal_scale, s.filter)) {
        game_shell_fail(app, "menu sampling surface");
        return 0;
    }
    app->target.frame.ui_text = &app->ui_text;
    orvane_frontend_presentation_context& context = *app->presentation;
    context.wide_backgrounds = s.wide_ui_backgrounds;
    context.title_backgrounds =
        s.wide_ui_backgrounds && width > 240 ? orvane_ui_background_host_load(&app->backgrounds) : nullptr;
    context.character_hooks = {classic_driver_preview, classic_driver_portrait, app};
    int status = orvane_frontend_presentation_render(app->pack, &app->flow, &app->target.frame, &context);
    if (status != 0) {
        game_shell_fail(app, orvane_frontend_presentation_status_name(status));
        return 0;
    }
    if (!game_shell_render_course_extras(app)) return 0;
    if (!game_shell_render_shell_page(app, &app->target.frame)) {
        if (!app->failed_step) game_shell_fail(app, "shell page render");
        return 0;
    }
    if (!game_shell_aids().menu_captures(app)) return 0;
    // A classic picture the window already shows is not presented again.
    const uint32_t checksum = orvane_software_frame_checksum(&app->target.frame) | 1u;
    if (checksum == app->presented_checksum) {
        app->redraw = 0;
        return 1;
    }
    if (!orvane_software_frame_present(app->renderer, app->target.texture, &app->target.frame, s.fit_scaling)) {
        game_shell_fail(app, "SDL frame present");
        return 0;
    }
    app->presented_checksum = checksum;
    app->redraw = 0;
    return 1;
}
