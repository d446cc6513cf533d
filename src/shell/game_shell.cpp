// The game shell's start (settings, the record, the mod load behind "Loading your content"), its
// set-up before the main loop and its ordered close.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "shell/game_application.h"
#include "shell/shell_3d.h"
#include "shell/aid_hooks.h"
#include "shell/game_shell_internal.h"
#include "shell/host_handoffs.h"
#include "shell/loading_window.h"
#include "shell/shell_mods.h"
#include "shell/shell_pages.h"
#include "canvas/menu_names.h"
#include "host3d/course_host.h"
#include "mod_loader/asset_sources.h"
#include "mod_scripts/script_host.h"
#include "mods/mod_identity_record.h"
#include "platform/input_devices.h"
#include "platform/lifecycle.h"
#include "platform/startup_timing.h"
#include "platform/touch_overlay.h"
#include "frontend/input_replay.h"
#include "import/data_directory.h"
#include "mods/mod_identity.h"
#include "present2d/screen_capture.h"

namespace {

bool env_is_one(const char* name) {
    const char* value = std::getenv(name);
    return value && std::strcmp(value, "1") == 0;
}

char* duplicate(const char* text) {
    if (!text) return nullptr;
    size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(length));
    if (copy) std::memcpy(copy, text, length);
    return copy;
}

// A set-up step that prints its own message: the close adds nothing, the exit status is 1.
int fail_with_message(game_application* app) {
    app->message_failed = 1;
    return 0;
}

int fail_step(game_application* app, const char* step) { return game_shell_fail(app, step); }

const char* const content_phases[] = {"Loading enabled mods", "Preparing mod scripts"};

const char* const ready_phases[] = {"Preparing course browser", "Preparing music and menus"};

int load_cancel_requested(void* job) { return orvane_load_cancelled(static_cast<orvane_load_job*>(job)); }

}  // namespace

int game_application_load(void* user_data, orvane_load_job* job) {
    auto* data = static_cast<game_shell_load_data*>(user_data);
    game_application* app = data->app;
    if (data->settings->driving_profile != 0) {
        app->profile = orvane_driving_profile_create(&app->base, data->settings->driving_profile);
        if (!app->profile) {
            orvane_loading_report("Cannot create modern driving profile\n");
            return 0;
        }
        app->profile_pack = orvane_driving_profile_pack(app->profile);
    }
    const char* folder = data->mods_folder ? data->mods_folder : "";
    if (std::strlen(folder) >= GAME_SHELL_PATH_SIZE) {
        orvane_loading_report("mod directory path too long\n");
        return 0;
    }
    std::memcpy(app->mods_folder, folder, std::strlen(folder) + 1);
    uint64_t start = orvane_startup_clock();
    const orvane_settings& settings = *data->settings;
    if (settings.mod_count > 0) {
        if (!app->mods_folder[0]) {
            orvane_loading_report("mod directory unavailable\n");
            return 0;
        }
        const orvane_mod_roots roots = game_shell_roots_of(app->mods_folder, &settings);
        const orvane_asset_pack* pack = app->profile_pack ? app->profile_pack : &app->base;
        orvane_mods* mods = orvane_mods_load_roots_domains_report(pack, &app->base, &roots, settings.mods,
                                                                  settings.mod_count, nullptr);
        if (!mods) {
            orvane_loading_report("could not allocate or compose enabled mods\n");
            return 0;
        }
        const orvane_asset_source_ids sources = game_shell_asset_sources(&settings);
        char message[256] = {};
        if (!orvane_mods_select_assets(mods, pack, &app->base, &sources, message, sizeof message)) {
            std::fprintf(stderr, "%s\n", message);
            orvane_mods_free(mods);
            orvane_loading_report("could not allocate or compose enabled mods\n");
            return 0;
        }
        app->mods = mods;
    }
    orvane_startup_phase("mod scan/load/validate", start);
    if (orvane_load_cancelled(job)) return 0;
    orvane_load_phase(job, 1);
    if (!app->mods) return 1;
    // 3D scripts are only checked here: the shell does not run them.
    orvane_script_entry entries[ORVANE_SCRIPT_HOST_SLOTS];
    // A window closed or SIGTERM while the scripts load stops them at once.
    const orvane_script_stop stop{load_cancel_requested, job};
    size_t count = orvane_script_entries_of_mods(app->mods, 1, entries);
    if (count > 0) {
        orvane_script_host* check = orvane_script_host_create_stoppable(entries, count, &stop);
        const bool all = check && orvane_script_host_active_count(check) == count;
        orvane_script_host_free(check);
        if (orvane_load_cancelled(job)) return 0;
        if (!all) {
            orvane_loading_report("3D mod script validation failed on relaunch\n");
            return 0;
        }
    }
    count = orvane_script_entries_of_mods(app->mods, 0, entries);
    if (count == 0) return 1;
    app->scripts = orvane_script_host_create_stoppable(entries, count, &stop);
    if (orvane_load_cancelled(job)) return 0;
    if (!app->scripts) {
        orvane_loading_report("could not allocate mod scripts\n");
        return 0;
    }
    std::printf("mod scripts: %zu of %zu active\n", orvane_script_host_active_count(app->scripts), count);
    std::fflush(stdout);
    return 1;
}

namespace {

// Settings of the start (steps 2 to 4). 1 to go on, 0 when the start must return 1.
int start_settings(const game_shell_aid* aid, const orvane_settings_overrides* overrides, orvane_settings* active,
                   orvane_settings* saved, char* settings_path, char* mods_folder) {
    bool persist = !aid || env_is_one("TOVA_AID_PERSIST_SETTINGS") ||
                   (aid->script && env_is_one("TOVA_MENU_TOUR_PERSIST_SETTINGS"));
    settings_path[0] = '\0';
    mods_folder[0] = '\0';
    if (persist) {
        char* directory = orvane_data_directory();
        if (directory) {
            int a = std::snprintf(settings_path, GAME_SHELL_PATH_SIZE, "%ssettings.json", directory);
            int b = std::snprintf(mods_folder, GAME_SHELL_PATH_SIZE, "%smods", directory);
            SDL_free(directory);
            if (a <= 0 || a >= int(GAME_SHELL_PATH_SIZE) || b <= 0 || b >= int(GAME_SHELL_PATH_SIZE)) {
                std::fprintf(stderr, "settings/mod directory path too long\n");
                return 0;
            }
            char message[96] = {};
            int loaded = orvane_settings_load(settings_path, active, message);
            if (loaded < 0) {
                std::fprintf(stderr, "%s: %s; using defaults\n", settings_path, message);
            } else if (loaded == 0 && !orvane_settings_save(settings_path, active)) {
                std::fprintf(stderr, "could not create settings: %s\n", settings_path);
            }
        } else {
            // The one line about the folder: the GP progress then starts fresh without a word.
            std::fprintf(stderr, "data folder unusable: %s; using defaults\n", SDL_GetError());
        }
    }
    *saved = *active;
    if (overrides) {
        orvane_settings_apply(active, overrides);
        if (overrides->no_mods) active->mod_count = 0;
    }
    orvane_mod_identity_set_mirror(active->mirror_mode);
    if (overrides && overrides->mod_directory) {
        size_t length = std::strlen(overrides->mod_directory);
        if (length >= GAME_SHELL_PATH_SIZE) {
            std::fprintf(stderr, "settings/mod directory path too long\n");
            return 0;
        }
        std::memcpy(mods_folder, overrides->mod_directory, length + 1);
    }
    return 1;
}

}  // namespace

int game_shell_start(const orvane_asset_pack* base, const game_shell_aid* aid,
                     const orvane_settings_overrides* overrides, game_application** out) {
    *out = nullptr;
    orvane_screen_capture_reset();
    // Large records: kept off the stack.
    struct start_state {
        orvane_settings active, saved;
        char settings_path[GAME_SHELL_PATH_SIZE];
        char mods_folder[GAME_SHELL_PATH_SIZE];
    };
    auto* state = new (std::nothrow) start_state{};
    if (!state) {
        std::fprintf(stderr, "could not allocate application state\n");
        return 1;
    }
    orvane_settings_defaults(&state->active);
    if (!start_settings(aid, overrides, &state->active, &state->saved, state->settings_path, state->mods_folder)) {
        delete state;
        return 1;
    }
    auto* app = base ? new (std::nothrow) game_application{} : nullptr;
    if (!app) {
        std::fprintf(stderr, "could not allocate application state\n");
        delete state;
        return 1;
    }
    app->base = *base;
    app->base_pack = &app->base;
    if (aid) {
        app->aid_copy = *aid;
        app->aid_save_directory = duplicate(aid->save_directory);
        app->aid_script = duplicate(aid->script);
        app->aid_frame_directory = duplicate(aid->frame_directory);
        if ((aid->save_directory && !app->aid_save_directory) || (aid->script && !app->aid_script) ||
            (aid->frame_directory && !app->aid_frame_directory)) {
            game_application_close(app);
            std::fprintf(stderr, "could not allocate application state\n");
            delete state;
            return 1;
        }
        app->aid_copy.save_directory = app->aid_save_directory;
        app->aid_copy.script = app->aid_script;
        app->aid_copy.frame_directory = app->aid_frame_directory;
        app->aid = &app->aid_copy;
    }
    app->watch.enabled = overrides && overrides->watch_mods ? 1 : 0;
    if (!orvane_loading_begin(aid ? 1 : 0)) {
        // The loading window printed nothing: a failed begin still ends the run as failed.
        app->message_failed = 1;
        delete state;
        return game_application_close(app);
    }
    game_shell_load_data data{app, &state->active, state->mods_folder};
    int loaded = orvane_loading_run(nullptr, nullptr, "Loading your content", content_phases, 2,
                                    game_application_load, &data);
    if (loaded == 1) orvane_mod_identity_set_current(app->mods ? orvane_mods_identity(app->mods) : nullptr);
    if (loaded != 1) {
        // The player's cancel ends the run cleanly; a failed load printed its own message.
        app->message_failed = loaded < 0 ? 0 : 1;
        int closed = game_application_close(app);
        delete state;
        return loaded < 0 ? 0 : closed;
    }
    int ready = game_shell_setup(app, &state->active, &state->saved, state->settings_path);
    delete state;
    if (!ready) return game_application_close(app);
    *out = app;
    return -1;
}

int run_game_shell(const orvane_asset_pack* base, const game_shell_aid* aid, const orvane_settings_overrides* overrides) {
    game_application* app = nullptr;
    int status = game_shell_start(base, aid, overrides, &app);
    if (status >= 0) return status;
    while (game_shell_iteration(app)) {
    }
    return game_application_close(app);
}

int game_application_run(game_application* app, const orvane_settings* active, const orvane_settings* saved,
                         const char* settings_path) {
    if (game_shell_setup(app, active, saved, settings_path)) {
        while (game_shell_iteration(app)) {
        }
    }
    return game_application_close(app);
}

namespace {

// Step 13: the window, adopted from the loading screen or created. It is never made smaller than
// the handheld's own picture.
int setup_window(game_application* app) {
    const orvane_settings& s = app->settings;
    int width = s.aspect_width ? s.aspect_width : 240;
    const bool adopted = orvane_loading_take(&app->window, &app->renderer);
    if (!app->aid) game_shell_fit_window_scale(app, adopted ? app->window : nullptr, width);
    int scale = app->aid ? 1 : (s.window_scale ? s.window_scale : 1);
    if (adopted) {
        SDL_SetWindowMinimumSize(app->window, 240, 160);
        SDL_SetWindowSize(app->window, width * scale, 160 * scale);
        if (app->aid) SDL_SyncWindow(app->window);
        else SDL_SetWindowFullscreen(app->window, s.fullscreen != 0);
        // The loading window grew in place: its new size may reach past the screen's edge.
        if (!app->aid) game_shell_window_keep_inside(app->window, width * scale, 160 * scale);
        SDL_SetWindowTitle(app->window, GAME_SHELL_WINDOW_TITLE);
        return 1;
    }
    SDL_WindowFlags flags = app->aid ? SDL_WINDOW_HIDDEN
                                     : (SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY |
                                        (s.fullscreen ? SDL_WINDOW_FULLSCREEN : 0));
    app->window = SDL_CreateWindow(GAME_SHELL_WINDOW_TITLE, width * scale, 160 * scale, flags);
    if (!app->window) return fail_step(app, "SDL window");
    SDL_SetWindowMinimumSize(app->window, 240, 160);
    return 1;
}

}  // namespace

void game_shell_fit_window_scale(game_application* app, SDL_Window* window, int width) {
    orvane_settings& s = app->settings;
    const uint32_t fit = game_shell_window_scale_fit(window, uint32_t(width));
    if (s.window_scale <= fit) return;
    std::fprintf(stderr,
                 "option window_scale: a %dx%d window does not fit the display's usable area; scale %u used\n",
                 width * s.window_scale, 160 * s.window_scale, fit);
    s.window_scale = uint8_t(fit);
    app->options_notice = "OPTION UNAVAILABLE ON THIS DISPLAY";
}

int game_shell_setup(game_application* app, const orvane_settings* active, const orvane_settings* saved,
                     const char* settings_path) {
    // 1. Content views.
    app->pack = app->mods ? orvane_mods_pack(app->mods) : app->profile_pack ? app->profile_pack
                                                                            : &app->base;
    app->pack_3d = app->mods ? orvane_mods_pack_3d(app->mods) : &app->base;
    app->mods_3d = app->mods;
    if (!orvane_driving_profile_publish(app->pack)) {
        orvane_loading_report("Selected driving profile is invalid\n");
        return fail_with_message(app);
    }
    if (active->driving_profile != 0)
        std::printf("Driving profile active: %s; records/ghosts/progress domain=%s\n",
                    active->driving_profile == 2 ? "modern-air" : "modern", orvane_mod_identity_progress_suffix());
    app->race_scripts = app->scripts;
    // 2. The aid variables.
    if (!game_shell_aids().environment_setup(app)) return fail_with_message(app);
    // 3. Settings and the first state.
    app->settings = *active;
    app->saved_settings = *saved;
    orvane_ui_background_host_init(&app->backgrounds);
    std::snprintf(app->settings_path, sizeof app->settings_path, "%s", settings_path ? settings_path : "");
    app->retry_credits = 3;
    app->replay_status = 0;
    app->running = 1;
    app->redraw = 1;
    // 4. The frontend record.
    const char* record_path = app->aid_environment.frontend_record;
    // 5. "Getting ready to race".
    int prepared = orvane_loading_run(nullptr, nullptr, "Getting ready to race", ready_phases, 2,
                                      game_shell_startup_content, app);
    if (prepared != 1) {
        if (prepared < 0) app->quit = 1;
        else if (!app->failed) app->message_failed = 1;
        return 0;
    }
    // 6. The modern menus learn the 3D drivers of the 3D pack in use.
    orvane_menu_names_set_3d_drivers(app->pack_3d);
    // 7. The frontend record file.
    if (record_path && record_path[0]) {
        app->record_file = std::fopen(record_path, "wb");
        if (!app->record_file || orvane_frontend_input_replay_write_header_file(app->record_file) != 0) {
            orvane_loading_report("could not create frontend replay: %s\n", record_path);
            return fail_with_message(app);
        }
    }
    // 8. Presentation options and SDL.
    app->presentation = new (std::nothrow) orvane_frontend_presentation_context{};
    bool sdl = app->presentation && SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_EVENTS);
    if (!sdl) {
        if (app->record_file) std::fclose(app->record_file);
        app->record_file = nullptr;
        return fail_step(app, app->presentation ? "SDL init" : "classic presentation options");
    }
    // 9. Lifecycle and input.
    orvane_mobile_lifecycle_start();
    orvane_sdl_input_configure(&app->settings);
    orvane_mobile_touch_configure(app->settings.touch_controls);
    // 10. Aid runs draw the classic menus unless they ask for the modern ones; the saved copy
    // keeps the player's choice. The modern menu size, when given, fixes the host's canvas.
    if (app->aid && !app->aid_environment.modern_menus) app->settings.classic_menus = 1;
    app->menu_host.forced_width = app->aid_environment.modern_menu_width;
    app->menu_host.forced_height = app->aid_environment.modern_menu_height;
    // 11. Short transitions.
    app->flow.instant_transitions = app->settings.short_transitions || !app->settings.classic_menus ? 1 : 0;
    if (app->record_file && app->flow.instant_transitions) {
        app->flow.instant_transitions = 0;
        std::fprintf(stderr, "frontend input recording uses original transition timing\n");
    }
    // 12. Audio output and its gain.
    if (!game_shell_open_audio_output(app)) return 0;
    uint64_t window_start = orvane_startup_clock();
    // 13. Window.
    if (!setup_window(app)) return 0;
    // 14. Renderer. GPU and GLES aids render off-screen into a target of the modern menu size; a
    // shown-window aid draws in a shown window on the renderer an ordinary start chooses.
    const game_shell_aid_environment& aid_env = app->aid_environment;
    if ((aid_env.gpu || aid_env.gles || aid_env.shown_window) && app->renderer) {
        SDL_DestroyRenderer(app->renderer);
        app->renderer = nullptr;
    }
    if (aid_env.shown_window) SDL_ShowWindow(app->window);
    if (!app->renderer)
        app->renderer = aid_env.gpu || aid_env.gles
                            ? orvane_loading_create_aid_renderer(app->window, aid_env.gpu)
                            : orvane_loading_create_renderer(app->window, app->aid && !aid_env.shown_window ? 1 : 0);
    if (!app->renderer) return fail_step(app, "SDL renderer");
    if (aid_env.gpu || aid_env.gles) {
        if (aid_env.modern_menu_width > 0 && aid_env.modern_menu_height > 0)
            app->aid_target = SDL_CreateTexture(app->renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET,
                                                aid_env.modern_menu_width, aid_env.modern_menu_height);
        if (!app->aid_target || !SDL_SetRenderTarget(app->renderer, app->aid_target))
            return fail_step(app, "offscreen GPU aid target");
    }
    // 15. VSync and the 240x160 texture.
    if (!app->aid && !SDL_SetRenderVSync(app->renderer, app->settings.vsync ? 1 : 0))
        std::fprintf(stderr, "requested VSync unavailable: %s\n", SDL_GetError());
    app->texture = SDL_CreateTexture(app->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 240, 160);
    if (app->texture &&
        !SDL_SetTextureScaleMode(app->texture, app->settings.filter ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST))
        return fail_step(app, "texture scale mode");
    // 16. Ready.
    orvane_startup_phase("window/GPU init", window_start);
    app->gamepad = orvane_sdl_gamepad_open_first();
    if (!app->texture) return fail_step(app, "SDL video surface");
    app->frequency = SDL_GetPerformanceFrequency();
    app->last_input_ns = game_shell_now(app);  // the menus start at the full rate
    orvane_frame_scheduler_init(&app->scheduler);
    orvane_startup_mark("shell ready");
    return 1;
}

int game_shell_replace_renderer(game_application* app) {
    const char* reason = app->renderer_give_up;
    app->renderer_give_up = nullptr;
    if (!reason || app->aid || !orvane_renderer_replaceable(app->renderer)) return 1;
    // Everything made with the renderer goes first, while it still exists.
    SDL_Event reset;
    std::memset(&reset, 0, sizeof reset);  // braces would set only the union's first member
    reset.type = SDL_EVENT_RENDER_DEVICE_RESET;
    modern_menu_host_event(&app->menu_host, &reset);
    orvane_course_3d_host_release_renderer(app->course_host);
    orvane_course_3d_host_release_renderer(app->kept_course_host);
    orvane_software_render_target_close(&app->target);
    orvane_mobile_touch_close();
    if (app->texture) SDL_DestroyTexture(app->texture);
    app->texture = nullptr;
    app->renderer = orvane_renderer_give_up(app->window, app->renderer, reason);
    app->renderer_watch = orvane_renderer_watch{};
    app->watched_frames = 0;
    if (!app->renderer) return fail_step(app, "SDL renderer");
    if (!SDL_SetRenderVSync(app->renderer, app->settings.vsync ? 1 : 0))
        std::fprintf(stderr, "requested VSync unavailable: %s\n", SDL_GetError());
    app->texture = SDL_CreateTexture(app->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 240, 160);
    if (!app->texture ||
        !SDL_SetTextureScaleMode(app->texture, app->settings.filter ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST))
        return fail_step(app, "SDL video surface");
    app->redraw = 1;
    app->presented_checksum = 0;
    // A window made anew may have taken releases with it: what is held is what the keyboard holds.
    game_shell_menu_input_resync(app);
    return 1;
}

namespace {

// Why the run failed, as the close prints it: the frontend replay's status, the failed step, or
// the start-up step's own line.
void failure_reason(const game_application* app, char* out, size_t size) {
    if (app->failed && app->replay_status != 0)
        std::snprintf(out, size, "frontend replay %s", orvane_frontend_input_replay_status_name(app->replay_status));
    else if (app->failed)
        // Every failure records its step; a missing one never borrows a stale SDL error.
        std::snprintf(out, size, "%s", app->failed_step ? app->failed_step : "unrecorded step");
    else
        std::snprintf(out, size, "%s", orvane_loading_reported());
}

// A player reads why the run failed in the window too: the loading screen's error card on the
// window there is. Unattended aid runs have no one to read it.
void show_failure(const game_application* app, SDL_Window* window, SDL_Renderer* renderer) {
    if (app->aid || (!app->failed && !app->message_failed)) return;
    char reason[256];
    failure_reason(app, reason, sizeof reason);
    // After its first menu frame the game had started: it stopped.
    orvane_loading_show_error(window, renderer, app->first_menu_frame_marked ? "Your game stopped" : nullptr, reason);
}

}  // namespace

int game_application_close(game_application* app) {
    if (!app) return 1;
    // 1. The loading window, if still open (a start that failed before the shell took it says
    // why there first).
    if (!app->renderer) show_failure(app, nullptr, nullptr);
    orvane_loading_close();
    // 2. The running host: the Time Trial, GP or ceremony host.
    game_shell_end_hosts(app);
    // 3. The frontend record.
    if (app->record_file) {
        bool flushed = std::fflush(app->record_file) == 0;
        bool closed = std::fclose(app->record_file) == 0;
        app->record_file = nullptr;
        if (!flushed || !closed) {
            app->replay_status = ORVANE_INPUT_REPLAY_IO_ERROR;
            app->failed = 1;
        }
    }
    // 4. The failed step, printed once, and shown in the shell's own window.
    if (app->failed) {
        char reason[256];
        failure_reason(app, reason, sizeof reason);
        std::fprintf(stderr, "faithful Time Trial host failed: %s\n", reason);
    }
    if (app->renderer) show_failure(app, app->window, app->renderer);
    // 5. The gamepad, then route audio: a capture that cannot be finalised fails the run.
    if (app->gamepad) SDL_CloseGamepad(app->gamepad);
    app->gamepad = nullptr;
    const bool audio_closed = game_shell_close_audio(app) != 0;
    // 6. The software render target, then the 3D course hosts and the course editor.
    orvane_software_render_target_close(&app->target);
    game_shell_close_course_hosts(app);
    // 7. The modern menu host, the lifecycle watch and the touch overlay.
    modern_menu_host_close(&app->menu_host);
    orvane_mobile_lifecycle_stop();
    orvane_mobile_touch_close();
    // 8. Texture, renderer, window.
    if (app->texture) SDL_DestroyTexture(app->texture);
    if (app->aid_target) SDL_DestroyTexture(app->aid_target);
    app->aid_target = nullptr;
    if (app->renderer) SDL_DestroyRenderer(app->renderer);
    if (app->window) SDL_DestroyWindow(app->window);
    app->texture = nullptr;
    app->renderer = nullptr;
    app->window = nullptr;
    // 9. The store job (joined), both catalogs and the download's file.
    game_shell_close_store(app);
    // 10. SDL itself, after everything made with it.
    SDL_Quit();
    // 11. Presentation options and the title-background cache host.
    delete app->presentation;
    app->presentation = nullptr;
    orvane_ui_background_host_close(&app->backgrounds);
    // 12. The replacement record, the mod candidate and the file dialog.
    game_shell_discard_mod_candidate(app);
    if (app->dialog) orvane_file_dialog_free(app->dialog);
    app->dialog = nullptr;
    // The pending install, the game import (cancelled and joined) and the library's previews.
    game_shell_close_installs(app);
    // 13. The mod manager, then every preview job it left running.
    orvane_mod_manager_free(app->manager);
    app->manager = nullptr;
    orvane_mod_manager_drain();
    // 14. The result.
    int result = app->failed || app->message_failed || !audio_closed || (app->aid && !app->aid_passed) ? 1 : 0;
    // 15. Script host, mod identity, mods view, driving profile, aid strings, the record.
    orvane_script_host_free(app->scripts);
    app->scripts = nullptr;
    app->race_scripts = nullptr;
    orvane_mod_identity_set_current(nullptr);
    orvane_mods_free(app->mods);
    app->mods = nullptr;
    orvane_driving_profile_free(app->profile);
    orvane_mod_identity_set_driving_profile(nullptr);
    std::free(app->quick_run_input);
    std::free(app->aid_save_directory);
    std::free(app->aid_script);
    std::free(app->aid_frame_directory);
    delete app;
    return result;
}
