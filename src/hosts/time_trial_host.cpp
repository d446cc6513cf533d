// The Time Trial host's lifecycle: begin, events, end, the window title, the surface resize and
// the standalone loop.
#include "hosts/time_trial_host.h"
#include "hosts/time_trial_results_screens.h"

#include <SDL3/SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/lifecycle.h"
#include "platform/menu_input.h"
#include "platform/touch_overlay.h"
#include "base/diagnostic.h"
#include "import/data_directory.h"
#include "mod_scripts/script_host.h"
#include "mods/mod_identity_record.h"
#include "pack/content_registry.h"
#include "present2d/software_render_target.h"
#include "race2d/replay_log.h"

namespace {

// Names the window only until begin calls set_time_trial_window_title, which adds the state of the
// ghost once the ghost file has been looked up.
constexpr const char* kWindowTitle =
    "TOVA Time Trial | arrows drive | Shift hop | C item | P/Esc pause | R restart | X rescue";

// An unset variable gives false, and the match is exact: a value of "10" does not count as "1".
bool env_is(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v != nullptr && std::strcmp(v, value) == 0;
}

// A launch the host cannot run is refused before anything is allocated.
bool launch_acceptable(const orvane_time_trial_host_launch* launch) {
    if (launch == nullptr || launch->rules == nullptr) return false;
    // A scale of 0 passes here and is later read as 1, so the scales that can take effect are 1 to
    // 8.
    if (launch->internal_scale > 8 || launch->frame_mode > 2 || launch->models_3d > 1) return false;
    // Zero means that trial_resize_surface takes the width from the renderer. Any other width has
    // to be within 240 to 1024, the range to which that function clamps.
    if (launch->logical_width != 0 && (launch->logical_width < 240 || launch->logical_width > 1024)) return false;
    // Each comparison adds 0 or 1, so the sum counts the lent SDL objects. Only none or all four
    // are accepted, because begin decides ownership from the window alone: a mixed set would be
    // partly destroyed or partly leaked at the end. The slot itself must be given, but the gamepad
    // in it may be null.
    const int sdl_given = (launch->window != nullptr) + (launch->renderer != nullptr) + (launch->texture != nullptr) +
                          (launch->gamepad_slot != nullptr);
    if (sdl_given != 0 && sdl_given != 4) return false;
    // The two callbacks come as a pair or not at all, and an intro hold is accepted only with
    // them.
    const bool paused_cb = launch->callbacks.set_paused != nullptr;
    const bool render_cb = launch->callbacks.render != nullptr;
    if (paused_cb != render_cb) return false;
    if (!paused_cb && launch->intro_hold_ticks != 0) return false;
    return true;
}

// "<directory>course-<id>-solo<suffix><extension>", or empty when it does not fit.
void record_path(char* out, const char* directory, uint32_t course, const char* extension) {
    // With directory "save/", course 7, suffix "-x" and extension ".pb" the path is
    // "save/course-7-solo-x.pb". The directory must end in its own separator, since none is added.
    const int n = std::snprintf(out, ORVANE_TIME_TRIAL_HOST_PATH, "%scourse-%u-solo%s%s", directory, course,
                                orvane_mod_identity_record_suffix(), extension);
    // snprintf returns the length the full text needs, so a value at or above the buffer size
    // means it was cut. A cut path could name another file; the empty string makes callers that
    // test the first character skip the file instead.
    if (n < 0 || static_cast<size_t>(n) >= ORVANE_TIME_TRIAL_HOST_PATH) out[0] = '\0';
}


// Finds the ghost file, loads it into saved_ghost and prepares its playback. Nothing here fails
// the host: a refused or invalid file is reported and the race goes on without a ghost. Begin
// checks ghost_active afterwards for launches that insist on one.
void load_ghost(orvane_time_trial_host* host) {
    char received[ORVANE_TIME_TRIAL_HOST_PATH] = {};
    const char* source = host->ghost_path[0] ? host->ghost_path : nullptr;
    // Slots 1 and 2 select a received ghost in place of the player's own. If there is no data
    // directory or the path cannot be made, source becomes null; it does not fall back to the
    // player's own ghost.
    if (host->launch.ghost_slot == 1 || host->launch.ghost_slot == 2) {
        source = host->data_directory[0] &&
                         orvane_time_trial_ghost_received_path(received, host->data_directory, host->launch.ghost_slot)
                     ? received
                     : nullptr;
    }
    if (source == nullptr || host->launch.ghost_unavailable) return;
    const orvane_time_trial_store_status status =
        orvane_time_trial_ghost_store_load(source, &host->snapshot.record_key, &host->saved_ghost);
    // Having no ghost file is the normal case for a course without a saved run, so nothing is
    // printed.
    if (status == ORVANE_TIME_TRIAL_STORE_MISSING) return;
    if (status == ORVANE_TIME_TRIAL_STORE_INCOMPATIBLE) {
        char text[512];
        if (orvane_time_trial_ghost_store_describe_refusal(source, text, sizeof(text)))
            std::fprintf(stderr, "ghost %s refused: %s\n", source, text);
        else
            std::fprintf(stderr, "ghost %s refused: recorded with different course or rule content\n", source);
        return;
    }
    if (status != ORVANE_TIME_TRIAL_STORE_OK) {
        std::fprintf(stderr, "ignored invalid ghost file: %s\n", source);
        return;
    }
    // The time is stored low byte first: bytes 0x10 and 0x0E give 0x0E10, which is 3600 ticks. The
    // value is set before playback is prepared, so the window title can show a saved ghost even if
    // its driver does not resolve.
    host->ghost_ticks = static_cast<uint32_t>(host->saved_ghost.time[0]) | (host->saved_ghost.time[1] << 8);
    host->ghost_driver = host->saved_ghost.driver_slot & 7;
    // Without a prepare_ghost_race callback the preparation also returns 0, but that is a launch
    // without ghost playback and not a bad driver, hence the second test.
    if (!prepare_ghost_playback(host, &host->saved_ghost) && host->launch.prepare_ghost_race != nullptr)
        std::fprintf(stderr, "ignored unresolved ghost driver\n");
    if (host->save_ghost_aid)
        std::printf("Time Trial ghost loaded: path=%s active=%u ticks=%u\n", source, host->ghost_active,
                    host->ghost_ticks);
}

// The SDL objects of a host that owns its window.
bool create_window(orvane_time_trial_host* host) {
    // The first size is four times the 240x160 picture in both directions.
    host->window = SDL_CreateWindow(kWindowTitle, 960, 640, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY);
    // An early return leaves the objects made so far in the host. The caller goes through
    // abandon_sdl, and stop_everything_owned then destroys those that are not null.
    if (host->window == nullptr) return false;
    host->renderer = SDL_CreateRenderer(host->window, nullptr);
    if (host->renderer == nullptr) return false;
    // A developer run keeps its own clock: waiting for the display would only make it slower.
    if (!host->launch.developer_run) SDL_SetRenderVSync(host->renderer, 1);
    host->texture = SDL_CreateTexture(host->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 240, 160);
    // A texture that cannot take nearest scaling is dropped, yet the function still returns true.
    // Begin tests the texture separately, so that the failure is reported as the texture's and not
    // the window's.
    if (host->texture != nullptr && !SDL_SetTextureScaleMode(host->texture, SDL_SCALEMODE_NEAREST)) {
        SDL_DestroyTexture(host->texture);
        host->texture = nullptr;
    }
    host->gamepad = orvane_sdl_gamepad_open_first();
    // Making the renderer may hide and show the window again; the focus changes of that dance
    // are not the player's, so they must not pause a race that has not begun.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_EVENT_WINDOW_FIRST, SDL_EVENT_WINDOW_LAST);
    return true;
}

// Begin's failure after the allocation: end without a result.
orvane_time_trial_host* abandon(orvane_time_trial_host* host, const char* step) {
    // trial_fail keeps an earlier message if there is one, so the step name is used only when
    // nothing more exact was recorded. The end call prints the message and frees the host, so the
    // pointer is dead after it.
    trial_fail(host, "%s", step);
    orvane_time_trial_host_end(host, nullptr);
    return nullptr;
}

// The same for a step made of SDL calls, with SDL's text when one of them left one.
orvane_time_trial_host* abandon_sdl(orvane_time_trial_host* host, const char* step) {
    // This has to come before abandon: it reads SDL's error text, which the SDL calls made during
    // the end could replace.
    trial_fail_sdl(host, step);
    return abandon(host, step);
}

// Destroys what the host made itself, in reverse order of dependence: the texture before its
// renderer, the renderer before its window, and SDL_Quit last. Lent objects are left alone. The
// pointers are cleared in both cases.
void stop_everything_owned(orvane_time_trial_host* host) {
    if (host->borrowed) {
        // Gamepad events may have closed the lent gamepad or opened another one during the race,
        // so the current handle, possibly null, goes back to the lender. Otherwise the slot could
        // keep a closed handle.
        if (host->launch.gamepad_slot) *host->launch.gamepad_slot = host->gamepad;
    } else {
        if (host->gamepad) SDL_CloseGamepad(host->gamepad);
        if (host->sdl_started) orvane_mobile_touch_close();
        if (host->texture) SDL_DestroyTexture(host->texture);
        if (host->renderer) SDL_DestroyRenderer(host->renderer);
        if (host->window) SDL_DestroyWindow(host->window);
        // sdl_started is set only after SDL_Init succeeded, so a begin that failed earlier does
        // not stop services it never started.
        if (host->sdl_started) {
            orvane_mobile_lifecycle_stop();
            SDL_Quit();
        }
    }
    host->gamepad = nullptr;
    host->texture = nullptr;
    host->renderer = nullptr;
    host->window = nullptr;
}

// Serves both focus changes during a result replay. With lost at 1 the audio is paused, with 0 it
// resumes; the pause state of the race is not touched. Held input is cleared because a key
// released in another window sends no release here.
void unpause_after_focus(orvane_time_trial_host* host, int lost) {
    host->interpolation_ready = 0;
    orvane_menu_input_clear(&host->menu_input);
    if (!trial_call_set_paused(host, lost)) trial_fail(host, "audio pause call failed");
}

void on_gamepad_lost(orvane_time_trial_host* host, bool removed) {
    orvane_recovered_time_trial_set_paused(&host->race, 1);
    orvane_menu_input_clear(&host->menu_input);
    trial_open_pause(host, 255, 1);
    orvane_frame_scheduler_reset(&host->race_clock, time_trial_host_now(host), 0);
    // A remapped gamepad also opens the pause menu, but it is still connected, so its handle stays
    // open. Only a removed one is closed, and the empty slot lets the next added gamepad take its
    // place.
    if (removed) {
        SDL_CloseGamepad(host->gamepad);
        host->gamepad = nullptr;
    }
}

bool is_host_gamepad(const orvane_time_trial_host* host, SDL_JoystickID id) {
    // Without an open gamepad no id matches, so events of other connected pads do not reach the
    // race.
    return host->gamepad != nullptr && SDL_GetGamepadID(host->gamepad) == id;
}

// Back on a race that has not finished (the system back key, Escape): an open pause menu goes
// back (its graphics page closes, else Continue is chosen once it has opened); a running race
// opens the pause menu, so that no single key throws the race away.
void race_back(orvane_time_trial_host* host) {
    if (host->pause_open) {
        if (orvane_pause_menu_back(&host->pause_menu)) host->redraw = 1;
        else host->pause_back_request = 1;
        return;
    }
    trial_open_pause(host, trial_menu_held(host), 1);
    orvane_frame_scheduler_reset(&host->race_clock, time_trial_host_now(host), 0);
}

// Back on a menu (the pause menu, the results, a result replay): the results go back to the course
// page (through Change Course once the menu is up); the pause menu goes back. A result replay and
// the ghost prompt take their back in the ticks, as B.
void menu_back(orvane_time_trial_host* host) {
    if (host->result_replay_active) {
        return;
    } else if (host->results_shown && !host->race.paused) {
        if (host->ghost_prompt_open) return;
        // In state 11 the back is only noted as a request for the results menu to act on. In the
        // other states the host is finished at once, with the same result values as Escape on a
        // finished race.
        if (host->results_flow.state == 11) {
            host->results_back_request = 1;
        } else {
            host->done = 1;
            host->result.return_to_menu = 1;
            host->result.return_target = 1;
        }
    } else {
        race_back(host);
    }
}

// The race's own keys: R restarts, X rescues and Tab sounds the horn while racing; Escape opens the
// pause menu of a running race and leaves a finished one whose results are not up yet. On the
// menus (`menus`) Escape is their back.
void on_key_down(orvane_time_trial_host* host, const SDL_KeyboardEvent& key, bool menus) {
    // Rescue and horn need both focus and a running race.
    const bool racing_input = host->focused && !host->race.paused;
    switch (key.scancode) {
        case SDL_SCANCODE_R:
            trial_restart(host, 0);
            break;
        case SDL_SCANCODE_X:
            // The rescue returns 0 when it was carried out. Only then is it logged, so the replay
            // does not hold rescues that the race refused.
            if (racing_input && orvane_recovered_time_trial_rescue(&host->race) == 0)
                trial_log_action(host, ORVANE_RECOVERED_REPLAY_RESCUE, 0);
            break;
        case SDL_SCANCODE_ESCAPE:
            // The menu edges in orvane_time_trial_host_event have already dealt with this key
            // press. The menus flag was read before that, so a press that closes or opens a menu
            // is not judged a second time by the changed state.
            if (menus) break;
            if (host->race.runtime.session.phase != ORVANE_RACE_PHASE_FINISHED) {
                race_back(host);
            } else {
                host->done = 1;
                host->result.return_to_menu = 1;
                host->result.return_target = 1;
            }
            break;
        case SDL_SCANCODE_TAB:
            // The horn is optional. With no callback the key does nothing, while a callback that
            // returns 0 fails the host.
            if (racing_input && !host->results_shown && host->launch.callbacks.horn &&
                !host->launch.callbacks.horn(host->launch.callbacks.context))
                trial_fail(host, "audio horn call failed");
            break;
        default:
            break;
    }
}

}  // namespace

// Joins the actions tracked from events with those read directly from the host's gamepad.
uint16_t trial_menu_held(const orvane_time_trial_host* host) {
    return uint16_t(host->menu_input.actions.held | orvane_menu_held(nullptr, host->gamepad).actions);
}

// Returns 1 for success. A launch without the callback has no audio to pause and counts as
// success, so callers can treat 0 as a real failure.
int trial_call_set_paused(orvane_time_trial_host* host, int paused) {
    if (host->launch.callbacks.set_paused == nullptr) return 1;
    return host->launch.callbacks.set_paused(host->launch.callbacks.context, paused) ? 1 : 0;
}

// Marks the host as failed without ending it. The first message is kept and later ones are
// dropped, since they are often only consequences of the first. From then on events are ignored,
// and the end prints the text and returns 1.
void trial_fail(orvane_time_trial_host* host, const char* format, ...) {
    if (!host->failed || host->failure[0] == '\0') {
        std::va_list args;
        va_start(args, format);
        std::vsnprintf(host->failure, sizeof(host->failure), format, args);
        va_end(args);
    }
    host->failed = 1;
}

void trial_fail_sdl(orvane_time_trial_host* host, const char* step) {
    // SDL keeps its last error until it is replaced or cleared. That is why steps which end up
    // here call SDL_ClearError before they start; old text would otherwise be reported as the
    // cause.
    const char* sdl = SDL_GetError();
    if (sdl != nullptr && sdl[0] != '\0')
        trial_fail(host, "%s: %s", step, sdl);
    else
        trial_fail(host, "%s", step);
}

void trial_log_action(orvane_time_trial_host* host, uint32_t action, int paused) {
    // A null log means that this run is not recorded, so callers need not check for it.
    if (host->replay_log == nullptr) return;
    if (!orvane_recovered_replay_write_action_file(host->replay_log, action, paused)) trial_fail(host, "replay log write failed: %s", host->launch.record_path);
}

// Pauses the race and the audio and starts the pause menu afresh, also when it was already open.
// The held_buttons mask tells the menu which actions count as held at that moment. With log set, a
// change from running to paused is written to the replay.
void trial_open_pause(orvane_time_trial_host* host, uint16_t held_buttons, int log) {
    // This must be read before the race is paused on the next line, or the test at the end would
    // find it paused each time and log nothing.
    const bool was_paused = host->race.paused != 0;
    orvane_recovered_time_trial_set_paused(&host->race, 1);
    host->interpolation_ready = 0;
    orvane_pause_menu_init(&host->pause_menu, held_buttons);
    host->pause_open = 1;
    if (!trial_call_set_paused(host, 1)) trial_fail(host, "audio pause call failed");
    if (log && !was_paused) trial_log_action(host, ORVANE_RECOVERED_REPLAY_PAUSE, 1);
}

uint64_t time_trial_host_now(const orvane_time_trial_host* host) {
    // A developer run reads the host's own stored clock, so its timing does not depend on how fast
    // the machine really runs. Clock resets must take their time from this function, so that they
    // stay on the same time base.
    if (host->launch.developer_run) return host->developer_clock_ns;
    const uint64_t counter = SDL_GetPerformanceCounter();
    const uint64_t f = host->performance_frequency ? host->performance_frequency : 1;
    // Whole seconds and the remainder are converted apart. At 10,000,000 counts a second, a
    // counter of 25,000,000 gives 2 * 1000000000 + 500000000 = 2500000000 ns. Multiplying the
    // counter first would overflow 64 bits after about half an hour of counting at that rate.
    return counter / f * 1000000000ull + counter % f * 1000000000ull / f;
}

// A ghost_ticks of 0 stands for no saved ghost. With driver 3 and 3600 ticks the title contains
// "ghost D3 3600 ticks".
void set_time_trial_window_title(SDL_Window* window, uint32_t ghost_ticks, uint32_t ghost_driver) {
    if (window == nullptr) return;
    char title[256];
    if (ghost_ticks != 0)
        std::snprintf(title, sizeof(title),
                      "TOVA Time Trial | ghost D%u %u ticks | arrows drive | Shift hop | C item | Tab horn | "
                      "P/Esc pause | R restart | X rescue",
                      ghost_driver, ghost_ticks);
    else
        std::snprintf(title, sizeof(title),
                      "TOVA Time Trial | no saved ghost | arrows drive | Shift hop | C item | Tab horn | "
                      "P/Esc pause | R restart | X rescue");
    SDL_SetWindowTitle(window, title);
}

// Makes the frame match the wanted width and scale. At 240 pixels and scale 1 it uses the buffer
// inside the host; any other size gets a heap buffer and a streaming texture of its own. Returns 1
// when the frame is usable and 0 after recording a failure.
int trial_resize_surface(orvane_time_trial_host* host) {
    size_t width = host->launch.logical_width;
    if (width == 0) width = host->renderer ? orvane_software_frame_window_width(host->renderer, 0) : 240;
    if (width < 240) width = 240;
    if (width > 1024) width = 1024;
    const uint8_t scale = host->launch.internal_scale ? host->launch.internal_scale : 1;
    orvane_software_frame& f = host->frame;
    // Comparing width and scale is not enough. Begin sets the frame's scale before a surface of
    // that size exists, so a launch with width 240 and scale 4 would match while still pointing at
    // the small native buffer. The missing scaled texture reveals this and lets the allocation go
    // ahead.
    if (f.width == width && orvane_software_frame_scale(&f) == scale && !(scale >= 2 && host->scaled_texture == nullptr))
        return 1;
    // The width matters as well as the scale: 320 pixels at scale 1 do not fit the native buffer
    // and take the allocation path below.
    if (scale < 2 && width == 240) {
        if (host->scaled_texture) SDL_DestroyTexture(host->scaled_texture);
        std::free(host->scaled_pixels);
        host->scaled_texture = nullptr;
        host->scaled_pixels = nullptr;
        f.pixels = host->native_pixels;
        f.width = 240;
        f.scale = 1;
        return 1;
    }
    // Width 240 at scale 4 gives 960x640 pixels. The largest accepted surface, 1024 at scale 8, is
    // 8192x1280.
    const size_t w = width * scale;
    const size_t h = 160u * scale;
    // The new buffer and texture are complete before the old ones are released, so a failure
    // leaves the frame on its former, still valid pixels.
    auto* pixels = static_cast<uint32_t*>(std::calloc(w * h, sizeof(uint32_t)));
    SDL_Texture* texture = nullptr;
    SDL_ClearError();
    if (pixels != nullptr && host->renderer != nullptr) {
        texture = SDL_CreateTexture(host->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    static_cast<int>(w), static_cast<int>(h));
        SDL_ScaleMode mode = SDL_SCALEMODE_NEAREST;
        // The new texture takes over the scale mode of the host's frame texture, which may be a
        // lent one with another setting. Nearest is used when there is no such texture to ask.
        if (texture != nullptr && host->texture != nullptr) SDL_GetTextureScaleMode(host->texture, &mode);
        if (texture != nullptr && !SDL_SetTextureScaleMode(texture, mode)) {
            SDL_DestroyTexture(texture);
            texture = nullptr;
        }
    }
    // A missing renderer ends here too, since no texture could be made. Both failures share the
    // cleanup: the new pixels are freed, and free accepts null when the allocation itself failed.
    if (pixels == nullptr || texture == nullptr) {
        if (pixels == nullptr)
            trial_fail(host, "no memory for a %zux%zu surface", w, h);
        else
            trial_fail_sdl(host, "surface texture creation failed");
        std::free(pixels);
        return 0;
    }
    // The frame still points at the old pixels while they are freed, so the assignments below must
    // follow before anything draws.
    if (host->scaled_texture) SDL_DestroyTexture(host->scaled_texture);
    std::free(host->scaled_pixels);
    host->scaled_texture = texture;
    host->scaled_pixels = pixels;
    f.pixels = pixels;
    f.width = width;
    f.scale = scale;
    return 1;
}

// Readies a saved record to run beside the race and returns 1 if it will. ghost_active is cleared
// first and set again only at the end, so an early return cannot leave a ghost active with half
// its state.
int prepare_ghost_playback(orvane_time_trial_host* host, const orvane_time_trial_ghost_record* record) {
    host->ghost_active = 0;
    if (host->launch.prepare_ghost_race == nullptr || record == nullptr) return 0;
    const orvane_race_rules* rules = nullptr;
    if (!host->launch.prepare_ghost_race(host->launch.ghost_race_context, record->driver_slot & 7,
                                         record->roster_driver, &rules, &host->ghost_rules) ||
        rules == nullptr)
        return 0;
    if (orvane_time_trial_ghost_playback_init(&host->ghost_playback, rules, record) != 0) return 0;
    host->ghost_rules = rules;
    // The ghost's bound model is its driver's: the character the saved driver resolves to.
    host->launch.scene.ghost_model = 0;
    orvane_content_character driver{};
    // A driver that the registry cannot resolve does not stop the ghost; it runs with model 0, set
    // just above.
    if (orvane_content_registry_saved_driver(host->launch.pack, record->driver_slot & 7, record->roster_driver,
                                             &driver) == ORVANE_CONTENT_OK)
        host->launch.scene.ghost_model = driver.character_id;
    host->ghost_active = 1;
    return 1;
}

// Puts the race, scripts, ghost and audio back to the start of an attempt in the same host.
// Failures are recorded through trial_fail and the remaining steps still run. The order matters:
// the scripts are given the restarted race, and the clock is reset last because it depends on the
// pause state chosen here.
void trial_restart(orvane_time_trial_host* host, int from_pause_menu) {
    host->result_replay_active = 0;
    host->ghost_unavailable = 0;
    host->interpolation_ready = 0;
    if (orvane_recovered_time_trial_restart(&host->race) != 0) trial_fail(host, "race restart failed");
    // Every attempt starts the scripts afresh.
    if (!orvane_script_host_begin_time_trial(host->launch.script_host, &host->race,
                                             host->race.runtime.session.record_key.words[0]))
        trial_fail(host, "mod scripts could not begin the race");
    host->race_started = 0;
    if (host->ghost_active && orvane_time_trial_ghost_playback_restart(&host->ghost_playback) != 0) trial_fail(host, "ghost playback restart failed");
    host->pause_open = 0;
    host->intro_hold = host->launch.intro_hold_ticks;
    if (host->launch.callbacks.restart && !host->launch.callbacks.restart(host->launch.callbacks.context))
        trial_fail(host, "audio restart call failed");
    trial_log_action(host, ORVANE_RECOVERED_REPLAY_RESTART, 0);
    // A restart from the pause menu leaves the pause state alone here. Otherwise focus decides: an
    // unfocused window restarts into a paused race, and the pause is logged after the restart, in
    // the order in which a replay has to repeat them.
    if (!from_pause_menu) {
        const int paused = host->focused ? 0 : 1;
        orvane_recovered_time_trial_set_paused(&host->race, paused);
        if (!trial_call_set_paused(host, paused)) trial_fail(host, "audio pause call failed");
        if (paused) trial_log_action(host, ORVANE_RECOVERED_REPLAY_PAUSE, 1);
    }
    // What the last finish left behind is cleared. If results_shown stayed set, the event code
    // would go on treating the new race as a menu and block the horn.
    host->new_best = 0;
    host->results_shown = 0;
    host->lap_board_flow_valid = 0;
    host->finish_recorded = 0;
    host->ghost_save = orvane_time_trial_ghost_save_prompt{};
    host->ghost_prompt_open = 0;
    host->rumble = orvane_rumble_state{};
    // The last argument is 1 only when the race really runs, so a paused restart does not start
    // its clock.
    orvane_frame_scheduler_reset(&host->race_clock, time_trial_host_now(host),
                                 host->focused && !host->race.paused ? 1 : 0);
}

// Builds a host ready for frames, or returns null with what it had made released. Failures before
// the race is set up free the host directly; later ones go through abandon, which runs the normal
// end on whatever exists by then.
orvane_time_trial_host* orvane_time_trial_host_begin(const orvane_time_trial_host_launch* launch) {
    if (!launch_acceptable(launch)) return nullptr;
    if (launch->modern_menus && !orvane_race_menu_calls_complete(&launch->menu_calls)) {
        std::fprintf(stderr, "Time Trial modern menus need the menu host calls\n");
        return nullptr;
    }
    // The zeroed memory is relied on: null pointers and cleared flags tell the end which parts
    // were never made.
    auto* host = static_cast<orvane_time_trial_host*>(std::calloc(1, sizeof(orvane_time_trial_host)));
    if (host == nullptr) return nullptr;
    // The launch is copied, so the caller's structure may go away after begin. What its pointers
    // lead to, such as record_path and the callback context, is still used until the end.
    host->launch = *launch;
    // With 3D models the race scene draws its ground through the host's scene (and the models
    // of the catalog opened below); without them it draws the road plane and billboards.
    host->launch.scene.scene_3d = launch->models_3d ? &host->scene_3d : nullptr;
    host->launch.scene.model_catalog = nullptr;
    // The host's scene lends its row workers to the race picture (made on the first scaled
    // frame; joined when the host ends).
    host->launch.scene.row_workers = &host->scene_3d;

    if (!trial_adopt_results_art(host)) {
        std::free(host);
        return nullptr;
    }

    // "refused": the data folder cannot be written, and the aid expects the failed save's notice
    // with the results still running.
    host->save_ghost_aid = env_is("TOVA_AID_TT_SAVE_GHOST", "1")         ? 1
                           : env_is("TOVA_AID_TT_SAVE_GHOST", "refused") ? 2
                                                                         : 0;
    // The condition covers the whole left side: the hold is 4 only in a developer run with one of
    // the two aids on, and 1 otherwise.
    host->autopilot_hold =
        launch->developer_run && (env_is("TOVA_AID_TT_RESULTS_REPLAY", "1") || host->save_ghost_aid) ? 4 : 1;

    orvane_software_frame_init(&host->frame, host->native_pixels, 240, 160);
    host->frame.ui_text = &host->ui_text;
    host->frame.artwork_lod = launch->frame_mode;
    if (launch->pack != nullptr && !orvane_ui_text_load(launch->pack, &host->ui_text)) {
        std::free(host);
        return nullptr;
    }
    if (launch->models_3d) {
        // A catalog that cannot be read leaves an empty one: every sprite stays a billboard.
        if (orvane_model_catalog_open(&host->model_catalog, launch->pack) != 1)
            std::fprintf(stderr, "Optional model catalog unavailable; using billboard art.\n");
        host->launch.scene.model_catalog = &host->model_catalog;
    }

    host->focused = 1;
    // The window alone decides, because launch_acceptable has already refused a partly lent set.
    host->borrowed = launch->window != nullptr ? 1 : 0;
    if (host->borrowed) {
        host->window = launch->window;
        host->renderer = launch->renderer;
        host->texture = launch->texture;
        host->gamepad = *launch->gamepad_slot;
    }
    host->frame.scale = launch->internal_scale ? launch->internal_scale : 1;
    host->intro_hold = launch->intro_hold_ticks;

    if (orvane_recovered_time_trial_init(&host->race, launch->rules) != 0) return abandon(host, "race set-up failed");
    if (!orvane_script_host_begin_time_trial(host->launch.script_host, &host->race,
                                             host->race.runtime.session.record_key.words[0]))
        return abandon(host, "mod scripts could not begin the race");
    // The two counter values continue from the launch, and the end hands them back in the result,
    // so a caller can pass them on to the next race.
    host->frame_counter[0] = launch->frame_counter[0];
    host->frame_counter[1] = launch->frame_counter[1];
    // The snapshot supplies record_key, which names and checks the personal best and ghost files
    // further down, so it must be taken before them.
    if (orvane_recovered_time_trial_snapshot(&host->race, &host->snapshot) != 0) return abandon(host, "race snapshot failed");

    if (launch->record_path != nullptr) {
        // Recording is optional: when the file cannot be opened the race still runs, and
        // trial_log_action does nothing with the null pointer.
        host->replay_log = std::fopen(launch->record_path, "w");
        if (host->replay_log == nullptr || !orvane_recovered_replay_write_header_file(host->replay_log, &host->race))
            std::fprintf(stderr, "could not create Time Trial replay: %s\n", launch->record_path);
    }

    if (!host->borrowed) {
        orvane_mobile_lifecycle_hint();
        SDL_ClearError();
        if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_EVENTS)) {
            if (host->replay_log) std::fclose(host->replay_log);
            // The null keeps orvane_time_trial_host_end from closing the same file again.
            host->replay_log = nullptr;
            return abandon_sdl(host, "SDL start failed");
        }
        host->sdl_started = 1;
        orvane_mobile_lifecycle_start();
    }

    char* directory = nullptr;
    // A directory given by the launch wins over the platform's default. If neither exists the
    // paths stay empty, and neither personal bests nor the player's own ghost are loaded.
    if (launch->data_directory != nullptr) {
        host->data_directory[0] = '\0';
        std::snprintf(host->data_directory, sizeof(host->data_directory), "%s", launch->data_directory);
    } else if ((directory = orvane_data_directory()) != nullptr) {
        std::snprintf(host->data_directory, sizeof(host->data_directory), "%s", directory);
        SDL_free(directory);
    }
    const uint32_t course = host->snapshot.record_key.words[0];
    if (host->data_directory[0]) {
        record_path(host->personal_best_path, host->data_directory, course, ".pb");
        record_path(host->ghost_path, host->data_directory, course, ".ghost");
    }
    if (host->personal_best_path[0]) {
        const orvane_time_trial_store_status status = orvane_personal_best_load_table(
            host->personal_best_path, &host->snapshot.record_key, &host->personal_bests);
        // This relies on the order of the status values: those above MISSING are real errors,
        // while a missing file is normal. The table is then reset so that rows from a bad file
        // cannot count as records.
        if (status > ORVANE_TIME_TRIAL_STORE_MISSING) {
            std::fprintf(stderr, "ignored invalid personal best file: %s\n", host->personal_best_path);
            host->personal_bests = orvane_personal_best_table{};
        }
        host->best_total_ticks = host->personal_bests.rows[0].ticks;
    }
    load_ghost(host);
    // When the player asked for a ghost, racing without it is a failure; in other launches the
    // ghost is simply left out.
    if (launch->ghost_requested && !host->ghost_active) {
        std::printf("course=%u mode=Time Trial state=selected ghost unavailable slot=%u\n", course, launch->ghost_slot);
        return abandon(host, "selected ghost unavailable");
    }

    if (!host->borrowed) {
        SDL_ClearError();  // so that the text read on a failure is this step's own
        if (!create_window(host)) return abandon_sdl(host, "window creation failed");
        set_time_trial_window_title(host->window, host->ghost_ticks, host->ghost_driver);
        if (host->texture == nullptr) return abandon_sdl(host, "frame texture creation failed");
    } else {
        set_time_trial_window_title(host->window, host->ghost_ticks, host->ghost_driver);
    }
    // This needs the renderer, both for the automatic width and for a scaled texture, so it comes
    // after the window is made or borrowed.
    if (!trial_resize_surface(host)) return abandon(host, "surface resize failed");
    host->performance_frequency = SDL_GetPerformanceFrequency();
    if (host->performance_frequency == 0) return abandon(host, "no performance counter");
    orvane_frame_scheduler_init(&host->race_clock);
    orvane_frame_scheduler_init(&host->presentation_clock);
    if (!trial_call_set_paused(host, 0)) return abandon(host, "audio pause call failed");
    return host;
}

// Takes one event through several stages: the menu host, touch and menu input, the back action,
// then window, focus and gamepad changes, and last the race's own keys and buttons. One event may
// act in more than one stage. Once the host is done or has failed, events are dropped.
void orvane_time_trial_host_event(orvane_time_trial_host* host, const SDL_Event* event) {
    if (host == nullptr || event == nullptr || host->done || host->failed) return;
    if (host->menu_host) host->launch.menu_calls.event(host->menu_host, event);
    const uint16_t touch = orvane_mobile_touch_event(event, host->renderer);
    // Taken before the event is acted on, so a key that restarts the race cannot change how this
    // same event is handled.
    const bool finished = host->race.runtime.session.phase == ORVANE_RACE_PHASE_FINISHED;

    if ((touch & ORVANE_BUTTON_SELECT) && host->focused && !host->race.paused && !host->results_shown &&
        host->launch.callbacks.horn && !host->launch.callbacks.horn(host->launch.callbacks.context))
        trial_fail(host, "audio horn call failed");
    // Keys, the host's gamepad, the system back key and the touch overlay by the menus' table. On
    // the menus every back goes back; in the race only the system back key (Escape comes through
    // the race's keys, X rescues, the gamepad's east button brakes).
    const bool menus = host->race.paused || host->results_shown || host->result_replay_active;
    const orvane_menu_edges edges = orvane_menu_event(event, host->gamepad);
    // Input that arrives without focus is not collected, so it cannot show up as held once the
    // window is active again.
    if (host->focused) orvane_menu_input_edges(&host->menu_input, edges);
    const uint16_t pressed = uint16_t(edges.pressed.actions | edges.tapped.actions | orvane_menu_button_actions(touch));
    if ((pressed & ORVANE_MENU_BACK) && host->focused) {
        if (menus) menu_back(host);
        else if (edges.tapped.actions & ORVANE_MENU_BACK) race_back(host);
    }

    const uint32_t type = event->type;
    // Window events of another window (one SDL made and dropped while creating the renderer,
    // say) are not the host's business.
    const bool window_event = type >= SDL_EVENT_WINDOW_FIRST && type <= SDL_EVENT_WINDOW_LAST;
    // An id of 0 names no particular window and is let through.
    if (window_event && host->window != nullptr && event->window.windowID != 0 &&
        event->window.windowID != SDL_GetWindowID(host->window))
        return;
    // quit_requested separates leaving the program from merely going back to the menu;
    // return_to_menu is set in both cases.
    if (type == SDL_EVENT_QUIT || type == SDL_EVENT_TERMINATING) {
        host->done = 1;
        host->result.return_to_menu = 1;
        host->result.quit_requested = 1;
    }

    // During a result replay the race's pause menu is not involved: a focus change only pauses or
    // resumes the audio, and losing the host's gamepad stops the replay.
    if (host->result_replay_active) {
        if (type == SDL_EVENT_WINDOW_FOCUS_GAINED || type == SDL_EVENT_WINDOW_FOCUS_LOST) {
            host->focused = type == SDL_EVENT_WINDOW_FOCUS_GAINED;
            unpause_after_focus(host, type == SDL_EVENT_WINDOW_FOCUS_LOST);
        }
        if (window_event) host->redraw = 1;
        if ((type == SDL_EVENT_GAMEPAD_REMOVED || type == SDL_EVENT_GAMEPAD_REMAPPED) &&
            is_host_gamepad(host, event->gdevice.which)) {
            stop_result_replay(host);
            if (type == SDL_EVENT_GAMEPAD_REMOVED) {
                SDL_CloseGamepad(host->gamepad);
                host->gamepad = nullptr;
            }
            orvane_menu_input_clear(&host->menu_input);
        }
    } else {
        switch (type) {
            case SDL_EVENT_WINDOW_EXPOSED:
            case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
                host->redraw = 1;
                break;
            case SDL_EVENT_WINDOW_FOCUS_GAINED:
                // An unfinished race stays paused here, because the loss of focus opened its pause
                // menu and the player has to continue from there. A finished one has no such menu,
                // so its presentation clock and audio resume at once.
                host->focused = 1;
                host->redraw = 1;
                if (finished) {
                    orvane_frame_scheduler_reset(&host->presentation_clock, time_trial_host_now(host), 1);
                    if (!trial_call_set_paused(host, 0)) trial_fail(host, "audio pause call failed");
                }
                break;
            case SDL_EVENT_WINDOW_FOCUS_LOST:
                // A repeated loss is ignored; it would start the pause menu afresh a second time.
                if (!host->focused) break;
                host->focused = 0;
                host->redraw = 1;
                host->interpolation_ready = 0;
                orvane_mobile_touch_clear();
                // A back that was still waiting is dropped, or it would close the menu by itself
                // when the player returns.
                host->pause_back_request = 0;
                host->results_back_request = 0;
                orvane_menu_input_clear(&host->menu_input);
                if (!finished) {
                    // A paused race has no new pause to log; the menu opens over it all the same.
                    trial_open_pause(host, 255, 1);
                } else if (!trial_call_set_paused(host, 1)) {
                    trial_fail(host, "audio pause call failed");
                }
                break;
            case SDL_EVENT_GAMEPAD_ADDED:
                // A gamepad is taken up only when the host has none, so plugging in a second one
                // does not change who drives.
                if (host->gamepad == nullptr) host->gamepad = SDL_OpenGamepad(event->gdevice.which);
                break;
            case SDL_EVENT_GAMEPAD_REMOVED:
            case SDL_EVENT_GAMEPAD_REMAPPED:
                if (is_host_gamepad(host, event->gdevice.which))
                    on_gamepad_lost(host, type == SDL_EVENT_GAMEPAD_REMOVED);
                break;
            default:
                break;
        }
    }

    // Key repeats are skipped, so holding R restarts the race once and not many times.
    if (type == SDL_EVENT_KEY_DOWN && !event->key.repeat) {
        on_key_down(host, event->key, menus);
    } else if (type == SDL_EVENT_GAMEPAD_BUTTON_DOWN && host->focused && is_host_gamepad(host, event->gbutton.which)) {
        // The west button does what X does on the keyboard, and a rescue is again logged only if
        // the race carried it out.
        if (event->gbutton.button == SDL_GAMEPAD_BUTTON_WEST && !host->race.paused &&
            orvane_recovered_time_trial_rescue(&host->race) == 0)
            trial_log_action(host, ORVANE_RECOVERED_REPLAY_RESCUE, 0);
        if (event->gbutton.button == SDL_GAMEPAD_BUTTON_BACK && !host->race.paused && !host->results_shown &&
            host->launch.callbacks.horn && !host->launch.callbacks.horn(host->launch.callbacks.context))
            trial_fail(host, "audio horn call failed");
    }
}

// Reports, releases everything and frees the host; the pointer must not be used afterwards.
// Returns 1 for a failed or null host. Begin also uses it for half-built hosts, so each release
// has to cope with a part that was never made.
int orvane_time_trial_host_end(orvane_time_trial_host* host, orvane_time_trial_host_result* result) {
    if (host == nullptr) return 1;
    orvane_mobile_touch_clear();
    orvane_script_host_end_race(host->launch.script_host);
    host->race.script_hooks = nullptr;
    // If the host ends in the middle of a result replay, the counter comes from the pair kept for
    // that replay and not from the running one.
    const uint32_t* counter = host->result_replay_active ? host->result_replay_frame_counter : host->frame_counter;
    host->result.frame_counter = counter[0];
    host->result.frame_counter_last = counter[1];
    // This check can still fail the host, so it has to run before the failure message is printed.
    if (host->launch.developer_run && host->launch.pause_capture_path != nullptr && host->result.finished) {
        if (host->pause_captured && host->pause_aid_stage >= 4)
            std::printf("Time Trial pause aid: PASS captured and resumed through ordinary input\n");
        else {
            SDL_SetError("Time Trial pause capture/resume aid incomplete");
            trial_fail(host, "Time Trial pause capture/resume aid incomplete");
        }
    }
    if (host->failed)
        std::fprintf(stderr, "recovered Time Trial presentation failed: %s\n",
                     host->failure[0] ? host->failure : "unknown step");
    if (host->replay_log != nullptr) {
        // Buffered writes may fail only when they reach the disk, so both results count. The file
        // is closed even if the flush failed, and the failure shows in the return value.
        const bool flushed = std::fflush(host->replay_log) == 0;
        const bool closed = std::fclose(host->replay_log) == 0;
        if (!flushed || !closed) {
            std::fprintf(stderr, "Time Trial replay close failed: %s\n", host->launch.record_path);
            trial_fail(host, "replay log close failed");
        }
        host->replay_log = nullptr;
    }
    if (host->menu_host) host->launch.menu_calls.close(host->menu_host);
    host->menu_host = nullptr;
    orvane_model_catalog_close(&host->model_catalog);
    orvane_scene_3d_close(&host->scene_3d);
    // This texture belongs to the host even when the renderer is lent. It must go before the
    // renderer, because SDL_DestroyRenderer also frees the textures made from it.
    if (host->scaled_texture) SDL_DestroyTexture(host->scaled_texture);
    host->scaled_texture = nullptr;
    stop_everything_owned(host);
    std::free(host->scaled_pixels);
    // The result is copied also after a failure, while abandon passes null because its caller gets
    // no host. Both this and the failed flag must be read before the host is freed.
    if (result != nullptr) *result = host->result;
    const int failed = host->failed ? 1 : 0;
    std::free(host);
    return failed;
}

// Runs a whole race in one call for callers without a loop of their own. Returns 0 on success and
// 1 on failure, including a null result or a begin that failed; in those two cases the result is
// not written.
int orvane_recovered_time_trial_host_run(const orvane_time_trial_host_launch* launch,
                                         orvane_time_trial_host_result* result) {
    if (result == nullptr) return 1;
    orvane_time_trial_host* host = orvane_time_trial_host_begin(launch);
    if (host == nullptr) return 1;
    for (;;) {
        SDL_Event event;
        // The queue is emptied before each frame, so a frame sees all input that has arrived and
        // not just one event of it.
        if (SDL_PollEvent(&event)) {
            orvane_time_trial_host_event(host, &event);
            continue;
        }
        if (orvane_time_trial_host_frame(host) != 0) break;
    }
    return orvane_time_trial_host_end(host, result);
}
