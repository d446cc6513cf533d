/*
 * Finds out whether a usable game.pack exists and, if not, runs a setup window that converts a
 * cartridge dump into one. orvane_first_run works out the paths, answers at once for a current
 * pack, and otherwise hands a setup_flow to setup_window. Its loop sends a path from the command
 * line, a drop, the dialog or the remembered dump through one slot, `chosen` with
 * `chosen_waiting`, from which start_conversion feeds the worker thread. The worker and the main
 * thread share only `request`, which is read back after the done flag and the join. The loop ends
 * through `stop`, with the answer in `result`. The window scale and the test hooks are plain
 * globals, so they have to be set before the flow starts.
 */
#include "app/first_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include <SDL3/SDL.h>

#include "shell/loading_window.h"
#include "shell/shell_pages.h"
#include "platform/file_dialogs.h"
#include "platform/lifecycle.h"
#include "platform/pack_cache.h"
#include "platform/settings.h"
#include "platform/touch_overlay.h"
#include "base/message.h"
#include "import/data_directory.h"
#include "import/import_engine.h"
#include "import/pack_build.h"
#include "ui/modern_menu_host.h"

namespace {

// Counts the terminator, so the longest path is 4095 bytes, the number the message below spells
// out by hand. `chosen`, `remembered` and the request's `rom` all have this size, and whole-array
// copies between them rely on that.
constexpr size_t path_capacity = 4096;
const char* const rom_path_too_long = "the ROM path is longer than 4095 bytes";

// Read by the worker without a lock, so it may change only while no conversion runs. It is never
// null: the setter puts the base-game importer in place of a null.
orvane_rom_convert_fn convert_step = tova_rom_import;
void (*status_watch)(const char*, int) = nullptr;

// The "rom import" worker's request; the main thread reads result and message only after the
// done flag and the join.
struct orvane_first_run_import {
    // The worker's own copy, so the main thread's `chosen` is not shared with it.
    char rom[path_capacity];
    // Borrowed from the caller of orvane_first_run. It stays valid because setup_window joins the
    // worker before it returns.
    const char* pack_path;
    int use_new_name;
    int result;
    char message[512];
    // Set last by the worker and cleared only by the fresh request of the next conversion, so it
    // still reads 1 after a conversion has been dealt with.
    SDL_AtomicInt done;
};

enum screen_id : uint32_t { ask_rom = 0,
                            converting = 1,
                            offer_reimport = 2,
                            preferences = 3 };

// Runs on the worker thread, or straight on the main thread when no thread could be made. The
// outcome travels in the request; the return value is 0 either way.
int SDLCALL import_worker(void* data) {
    auto* request = static_cast<orvane_first_run_import*>(data);
    request->result = 0;
    request->message[0] = '\0';
    char target[path_capacity];
    int length = std::snprintf(target, sizeof target, "%s%s", request->pack_path, request->use_new_name ? ".new" : "");
    // snprintf returns the length it needed, so a length equal to the size is already a cut path:
    // 4091 bytes plus ".new" just fit, 4092 do not.
    if (length < 0 || size_t(length) >= sizeof target) {
        tova_message(request->message, sizeof request->message, "pack path too long");
    } else if (request->use_new_name) {
        // The old pack stays until the new one is complete; a failure leaves no ".new" behind.
        SDL_RemovePath(target);
        if (orvane_rom_import_file_with(request->rom, target, convert_step, stdout, request->message,
                                        sizeof request->message)) {
            // The rename is the only step that touches the old pack, and it comes after the whole
            // conversion has succeeded, so a failure before it leaves the player with the pack
            // they had.
            if (SDL_RenamePath(target, request->pack_path)) {
                request->result = 1;
            } else {
                // The two limits keep the text within the 512 bytes of `message`: 15 + 300 + 2 +
                // 150 is 467. It is written before the removal below, which could replace SDL's
                // error text.
                tova_message(request->message, sizeof request->message, "cannot replace %.300s: %.150s",
                             request->pack_path, SDL_GetError());
                SDL_RemovePath(target);
            }
        } else {
            SDL_RemovePath(target);
        }
    } else {
        request->result = orvane_rom_import_file_with(request->rom, target, convert_step, stdout, request->message,
                                                      sizeof request->message);
    }
    // Only a dump that converted is remembered, so a failed file does not take the place of one
    // that worked.
    if (request->result) orvane_store_rom_path(request->rom);
    SDL_SetAtomicInt(&request->done, 1);
    return 0;
}

// Indexed by driving_profile, 0 to 2, like drift_help below; both lists must keep the same order.
const char* const drift_values[] = {"Off", "Drift Tiers", "Drift Tiers + Air Boost"};
const char* const drift_help[] = {
    "2D handling stays original; modern physics is on 3D courses. Original drift reward. Extras use separate records.",
    "2D handling stays original; modern physics is on 3D courses. Hold Hop + steer + accelerate; three tiers, release "
    "to boost. Separate records.",
    "2D handling stays original; modern physics is on 3D courses. Three drift tiers: charge, then release. Hop in air; "
    "land to boost. Separate records.",
};
const char* const menus_help = "Modern menus fill the screen in this style; Classic shows the original 240x160 menus.";
const char* const display_help =
    "Play in a window you can resize, or fill the whole screen. Options can switch it later.";

// Scripted preference keys of hidden developer runs.
const SDL_Scancode ordinary_script[] = {SDL_SCANCODE_RIGHT, SDL_SCANCODE_DOWN, SDL_SCANCODE_RIGHT,
                                        SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN};
// The two leading rights take the drift row from 0 to 2, and run_script checks for that once two
// keys have been sent, so its index 2 must match them. The rest moves down, flips Menus to
// Classic, moves down twice to Start and presses it.
const SDL_Scancode air_script[] = {SDL_SCANCODE_RIGHT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_DOWN, SDL_SCANCODE_RIGHT,
                                   SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN};
// save_failure sends the same keys as ordinary; it differs in expecting the save at the end to
// fail.
enum class script_kind { none,
                         ordinary,
                         save_failure,
                         air };

const char* screen_capture_name(uint32_t screen) {
    switch (screen) {
        case ask_rom: return "first-run";
        case converting: return "first-run-importing";
        case offer_reimport: return "first-run-reimport";
        default: return "first-run-preferences";
    }
}

// The whole state of one setup run, touched by the main thread alone except for `request` while a
// conversion runs. `view` points at `status` and `reimport_text` in this same object, so it must
// not be copied or moved once those are set.
struct setup_flow {
    int hidden = 0;
    int reimport = 0;
    const char* pack_path = nullptr;
    const char* settings_path = nullptr;
    // Empty when there is no remembered dump; accepting the re-import offer then opens the dialog
    // instead.
    char remembered[path_capacity] = {};
    orvane_settings settings{};

    modern_menu_setup_view view{};
    char status[512] = {};
    char reimport_text[160] = {};

    // Hand-over of a chosen dump: the dialog's record (shared with SDL's callback thread), or a
    // path dropped or given up front, waiting on the main thread.
    orvane_file_dialog* dialog = nullptr;
    char chosen[path_capacity] = {};
    bool chosen_waiting = false;

    orvane_first_run_import request{};
    SDL_Thread* worker = nullptr;
    // True from start_conversion until conversion_finished, also when the conversion ran without a
    // thread. Meanwhile new files and menu input are ignored.
    bool converting_now = false;
    // A quit (window closed, SIGTERM, the system ending the app) that came during the
    // conversion: it waits for the conversion, then ends the flow. Dropped, it would leave the
    // window up for ever after a SIGTERM.
    bool quit_waiting = false;

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Gamepad* pad = nullptr;
    modern_menu_host host{};

    bool stop = false;
    // 1 for a usable pack, 0 when the player left, -1 for a failure. The starting 0 is what a
    // system shutdown returns, since that path sets only `stop`.
    int result = 0;

    script_kind script = script_kind::none;
    size_t script_next = 0;
    // Makes each script check run once. The failed save's status stays on the page, so without
    // this its check would repeat on the next pass of the loop.
    bool script_checked = false;

    // Matches no screen, so the first frame presented starts the capture count.
    int last_screen = -1;
    uint32_t first_shown_tick = 0;

    orvane_renderer_watch watch{};  // a renderer that cannot keep up is left
    // Why the current renderer should be left, or null. Lost devices and slow frames only note it
    // here; replace_renderer acts on it before the next frame.
    const char* give_up = nullptr;
};

// Copies the text, so the caller's buffer need not outlive the call. Null or empty text clears the
// line, and a clearing is not reported to status_watch.
void set_status(setup_flow& flow, const char* text, bool error) {
    tova_message(flow.status, sizeof flow.status, "%s", text ? text : "");
    flow.view.status = flow.status[0] ? flow.status : nullptr;
    flow.view.status_error = error ? 1 : 0;
    if (status_watch && flow.status[0]) status_watch(flow.status, error ? 1 : 0);
}

// The view holds copies of the value texts, so this has to run again after a setting changes or
// the page would show the old choice.
void build_rows(setup_flow& flow) {
    modern_menu_setup_view& view = flow.view;
    // Keeps the look-ups in the two drift lists within range: a profile above 2 is shown as "Off",
    // while the setting itself is left as it is.
    uint8_t drift = flow.settings.driving_profile <= 2 ? flow.settings.driving_profile : 0;
    view.rows[0] = {"Drift Extras", {}, drift_help[drift], 1};
    tova_message(view.rows[0].value, sizeof view.rows[0].value, "%s", drift_values[drift]);
    view.rows[1] = {"Menus", {}, menus_help, 1};
    tova_message(view.rows[1].value, sizeof view.rows[1].value, "%s", flow.settings.classic_menus ? "Classic" : "Modern");
    view.rows[2] = {"Display", {}, display_help, 1};
    tova_message(view.rows[2].value, sizeof view.rows[2].value, "%s", flow.settings.fullscreen ? "Fullscreen" : "Window");
    view.row_count = 3;
}

uint32_t setup_tick() {
    // Milliseconds turned into ticks at 59.7275 a second: 1000 ms give 59. The product is 64 bits
    // wide and divided last, so no fraction is lost before the final cut.
    return uint32_t(SDL_GetTicks() * 597275 / 10000000);
}

// Presents one setup frame and captures a screen shown for more than 44 ticks.
int present_at(setup_flow& flow, uint32_t tick) {
    flow.view.tick = tick;
    if (!modern_menu_host_present_setup(&flow.host, flow.renderer, &flow.view)) return 0;
    int screen = int(flow.view.screen);
    if (screen != flow.last_screen) {
        flow.last_screen = screen;
        // The count starts anew when the screen changes: a screen first shown at tick 100 is
        // captured from tick 145 on. The difference is unsigned, so it stays right when the tick
        // wraps round.
        flow.first_shown_tick = tick;
    } else if (tick - flow.first_shown_tick > 44) {
        // Through the host: a back end leaves no CPU pixels unless it reads the frame back.
        if (!modern_menu_host_capture(&flow.host, screen_capture_name(flow.view.screen))) return 0;
    }
    return 1;
}

// Leaves a renderer that cannot keep up or lost its device for the next one of the order; the
// host's and the touch overlay's textures go first, with the renderer they belong to.
bool replace_renderer(setup_flow& flow) {
    const char* reason = flow.give_up;
    // Cleared before the test, so a reason is acted on or dropped once and does not come back with
    // every frame.
    flow.give_up = nullptr;
    if (!reason || !orvane_renderer_replaceable(flow.renderer)) return true;
    // Carried across the close, so a hidden run keeps its 1280x720 size whatever the close resets.
    const int32_t forced_width = flow.host.forced_width, forced_height = flow.host.forced_height;
    modern_menu_host_close(&flow.host);
    flow.host.forced_width = forced_width;
    flow.host.forced_height = forced_height;
    orvane_mobile_touch_close();
    flow.renderer = orvane_renderer_give_up(flow.window, flow.renderer, reason);
    // A fresh watch, so that the old renderer's slow frames do not count against the new one.
    flow.watch = orvane_renderer_watch{};
    if (flow.renderer) SDL_SetRenderVSync(flow.renderer, 1);
    return flow.renderer != nullptr;
}

// Draws every frame of the flow. A renderer is swapped here, at the start of a frame, and not
// during event handling, which still passes flow.renderer to the touch code. A failed frame ends
// the flow with -1.
bool present_or_fail(setup_flow& flow, uint32_t tick) {
    const bool replaced = replace_renderer(flow);
    orvane_renderer_watch_start(&flow.watch);
    if (replaced && present_at(flow, tick)) {
        if (orvane_renderer_watch_end(&flow.watch)) flow.give_up = orvane_renderer_too_slow;
        return true;
    }
    std::fprintf(stderr, "first run: present failed: %s\n", SDL_GetError());
    flow.result = -1;
    flow.stop = true;
    return false;
}

// The screen shown twice, 60 ticks apart, so that its capture is taken.
bool present_twice(setup_flow& flow) {
    // No time passes between the two frames: the later tick is only a number, chosen above the 44
    // that present_at waits for.
    uint32_t tick = setup_tick();
    return present_or_fail(flow, tick) && present_or_fail(flow, tick + 60);
}

// Goes through SDL's queue, so a scripted key takes the same way through handle_events as a
// player's.
void push_key(SDL_Scancode scancode) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);  // braces would set only the union's first member
    event.type = SDL_EVENT_KEY_DOWN;
    event.key.scancode = scancode;
    event.key.key = SDL_GetKeyFromScancode(scancode, SDL_KMOD_NONE, false);
    event.key.down = true;
    SDL_PushEvent(&event);
    event.type = SDL_EVENT_KEY_UP;
    event.key.down = false;
    SDL_PushEvent(&event);
}

// Call only with a path waiting and no conversion running, as it overwrites the request a running
// worker would be using.
void start_conversion(setup_flow& flow) {
    if (flow.reimport) std::printf("first run: importing again from %s\n", flow.chosen);
    std::fflush(stdout);
    // Clears the done flag and the message of an earlier try. It must come before the thread
    // starts, or the loop could take the old flag for the new conversion's end.
    flow.request = orvane_first_run_import{};
    std::memcpy(flow.request.rom, flow.chosen, sizeof flow.request.rom);
    flow.request.pack_path = flow.pack_path;
    flow.request.use_new_name = flow.reimport;
    flow.chosen_waiting = false;
    flow.worker = SDL_CreateThread(import_worker, "rom import", &flow.request);
    // This holds up the window until the conversion is over, but it sets the done flag too, so the
    // loop finishes it in the usual way. Joining a null thread later does nothing.
    if (!flow.worker) import_worker(&flow.request);  // no thread: convert here
    flow.converting_now = true;
    flow.view.screen = converting;
    set_status(flow, nullptr, false);
}

// Scripted preferences of hidden runs: one key per loop iteration on the preferences screen.
void run_script(setup_flow& flow) {
    // The loop calls this before handle_events, so a key pushed here has taken effect by the next
    // call. That is why the checks below can look at the settings directly.
    if (flow.script == script_kind::none || flow.view.screen != preferences) return;
    if (flow.script == script_kind::air && flow.script_next == 2 && !flow.script_checked) {
        flow.script_checked = true;
        if (flow.settings.driving_profile != 2) {
            std::fprintf(stderr, "first run preferences: drift extras did not reach air boost\n");
            flow.result = -1;
            flow.stop = true;
            return;
        }
        if (!present_twice(flow)) return;
    }
    // The preferences page opens with its status cleared, so a text here means that the save was
    // refused.
    if (flow.script == script_kind::save_failure && !flow.script_checked && flow.status[0]) {
        flow.script_checked = true;
        bool settings_absent = !flow.settings_path || !SDL_GetPathInfo(flow.settings_path, nullptr);
        // The script's first right makes the profile 1 and its second makes the menus Classic.
        // Both must have survived the failed save, and no settings file may exist.
        if (flow.settings.driving_profile != 1 || flow.settings.classic_menus != 1 || !settings_absent) {
            std::fprintf(stderr, "first run preferences: save failure lost the page or its choices\n");
            flow.result = -1;
            flow.stop = true;
            return;
        }
        if (!present_twice(flow)) return;
        std::printf("first run preferences: PASS save failure retained page and choices\n");
        std::fflush(stdout);
        SDL_Event quit;
        std::memset(&quit, 0, sizeof quit);  // braces would set only the union's first member
        // Leaves by the ordinary quit path, which ends the flow with result 0.
        quit.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&quit);
        return;
    }
    const SDL_Scancode* keys = flow.script == script_kind::air ? air_script : ordinary_script;
    size_t count = flow.script == script_kind::air ? std::size(air_script) : std::size(ordinary_script);
    if (flow.script_next < count) push_key(keys[flow.script_next++]);
}

// Ends the flow with 1 only once the settings are written. Otherwise the page stays open with its
// choices and an error, so Start can be tried again; a missing settings path counts as a failed
// save.
void save_preferences(setup_flow& flow) {
    if (flow.settings_path && orvane_settings_save(flow.settings_path, &flow.settings)) {
        if (flow.script != script_kind::none) {
            std::printf("first run preferences: PASS saved ordinary input choices\n");
            std::fflush(stdout);
        }
        flow.result = 1;
        flow.stop = true;
        return;
    }
    std::fprintf(stderr, "first run: could not save %s\n", flow.settings_path ? flow.settings_path : "");
    set_status(flow, "Could not save preferences. Check that the settings folder is writable, then try Start again.",
               true);
}

// Cursor 0 to 2 are the three rows and 3 is Start. Left and right change a row at once in
// flow.settings, but nothing reaches the disk before save_preferences.
void preferences_input(setup_flow& flow, bool up, bool down, bool left, bool right, bool accept, bool back) {
    uint32_t& cursor = flow.view.cursor;
    if (up && cursor > 0) --cursor;
    if (down && cursor < 3) ++cursor;
    if ((left || right) && cursor < 3) {
        // Left adds 2 instead of taking 1 away, so the value never goes below zero: from 0 it goes
        // to 2, from 2 to (2 + 2) % 3 = 1.
        if (cursor == 0) flow.settings.driving_profile = uint8_t((flow.settings.driving_profile + (right ? 1 : 2)) % 3);
        if (cursor == 1) flow.settings.classic_menus = flow.settings.classic_menus ? 0 : 1;
        if (cursor == 2) flow.settings.fullscreen = flow.settings.fullscreen ? 0 : 1;
        build_rows(flow);
        orvane_mobile_touch_configure(flow.settings.touch_controls);
    }
    // Accept on a row only moves down. `cursor` is a reference, so the else matters: without it
    // the press that moves from 2 to 3 would also save. Back saves as well; it does not discard
    // the choices.
    if (accept && cursor < 3) ++cursor;
    else if ((accept && cursor == 3) || back) save_preferences(flow);
}

// Empties SDL's queue once per loop pass. Quit, focus, device and gamepad events are handled at
// any time; the rest is dropped during a conversion or once the flow has stopped.
void handle_events(setup_flow& flow) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_EVENT_DID_ENTER_BACKGROUND || event.type == SDL_EVENT_WINDOW_FOCUS_LOST) {
            // Keys and fingers held now may be released while the window is not listening, so they
            // are let go here and do not stay stuck.
            orvane_mobile_touch_clear();
            SDL_ResetKeyboard();
        }
        if (event.type == SDL_EVENT_QUIT) {
            if (flow.converting_now) {
                flow.quit_waiting = true;
            } else {
                flow.result = 0;
                flow.stop = true;
            }
            continue;
        }
        if (event.type == SDL_EVENT_RENDER_DEVICE_LOST) flow.give_up = "device lost";
        if (event.type == SDL_EVENT_KEY_DOWN) flow.view.gamepad = 0;
        if (event.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) flow.view.gamepad = 1;
        if (event.type == SDL_EVENT_GAMEPAD_ADDED && !flow.pad) flow.pad = SDL_OpenGamepad(event.gdevice.which);
        // Also skips what is queued behind the event that ended the flow, so that it cannot change
        // the result.
        if (flow.converting_now || flow.stop) continue;
        uint32_t screen = flow.view.screen;
        if (event.type == SDL_EVENT_DROP_FILE) {
            // A drop is refused while the dialog is open, because the dialog's answer is written
            // into `chosen` too. Of several files dropped together, the last one is taken.
            if ((screen == ask_rom || screen == offer_reimport) && !flow.dialog && event.drop.data) {
                if (std::strlen(event.drop.data) < path_capacity) {
                    std::memcpy(flow.chosen, event.drop.data, std::strlen(event.drop.data) + 1);
                    flow.chosen_waiting = true;
                } else {
                    // A cut path would name some other file.
                    set_status(flow, rom_path_too_long, true);
                    std::fprintf(stderr, "first run: %s\n", rom_path_too_long);
                }
            }
            continue;
        }

        // The bits as used below: 0x1 and 0x8 accept, 0x2 is back, 0x10 right, 0x20 left, 0x40 up,
        // 0x80 down.
        uint16_t touch = orvane_mobile_touch_event(&event, flow.renderer);
        // Key repeats are left out, so a held key moves or accepts once.
        bool key = event.type == SDL_EVENT_KEY_DOWN && !event.key.repeat;
        SDL_Scancode code = key ? event.key.scancode : SDL_SCANCODE_UNKNOWN;
        // -1 stands for no button, since 0 is a real one, the south button.
        int button = event.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN ? event.gbutton.button : -1;
        bool back = code == SDL_SCANCODE_ESCAPE || orvane_mobile_back(&event) || (touch & 0x2) ||
                    button == SDL_GAMEPAD_BUTTON_BACK || button == SDL_GAMEPAD_BUTTON_EAST;
        bool accept = code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_SPACE || code == SDL_SCANCODE_KP_ENTER ||
                      (touch & 0x9) || button == SDL_GAMEPAD_BUTTON_SOUTH || button == SDL_GAMEPAD_BUTTON_START ||
                      (screen == ask_rom && event.type == SDL_EVENT_FINGER_UP);
        if (screen == preferences) {
            bool up = code == SDL_SCANCODE_UP || button == SDL_GAMEPAD_BUTTON_DPAD_UP || (touch & 0x40);
            bool down = code == SDL_SCANCODE_DOWN || button == SDL_GAMEPAD_BUTTON_DPAD_DOWN || (touch & 0x80);
            bool left = code == SDL_SCANCODE_LEFT || button == SDL_GAMEPAD_BUTTON_DPAD_LEFT || (touch & 0x20);
            bool right = code == SDL_SCANCODE_RIGHT || button == SDL_GAMEPAD_BUTTON_DPAD_RIGHT || (touch & 0x10);
            preferences_input(flow, up, down, left, right, accept, back);
            continue;
        }
        if (back) {
            // Declining the offer still leaves the old pack to play with, so the answer is 1; on
            // the ROM page there is no pack, so it is 0.
            if (screen == offer_reimport) {
                std::printf("first run: keeping the old pack\n");
                flow.result = 1;
            } else {
                flow.result = 0;
            }
            flow.stop = true;
            continue;
        }
        // One choice at a time: with a dialog open or a path already waiting, a further press does
        // nothing.
        if (!accept || flow.dialog || flow.chosen_waiting) continue;
        if (screen == offer_reimport && flow.remembered[0]) {
            std::memcpy(flow.chosen, flow.remembered, sizeof flow.chosen);
            flow.chosen_waiting = true;
            continue;
        }
        flow.dialog = orvane_file_dialog_choose(flow.window, "Pelmo Vista ROM or ZIP", "vhx;zip");
        if (!flow.dialog) {
            // The flow goes on without a dialog, since a file can still be dropped on the window.
            set_status(flow, ORVANE_FIRST_RUN_NO_DIALOG, true);
            std::fprintf(stderr, "first run: file dialog unavailable: %s\n", SDL_GetError());
        }
    }
}

// Call only once the done flag is set, or the join would block the window. On success it moves on
// to the preferences or ends the flow; on failure it goes back to `start_screen` with the message,
// so another file can be tried.
void conversion_finished(setup_flow& flow, uint32_t start_screen) {
    SDL_WaitThread(flow.worker, nullptr);
    flow.worker = nullptr;
    flow.converting_now = false;
    if (flow.request.result) {
        int loaded = -1;
        if (flow.settings_path) {
            char message[96];
            loaded = orvane_settings_load(flow.settings_path, &flow.settings, message);
        }
        // The preferences are asked only after a first import and when the load returned 0.
        // Without a settings path `loaded` stays -1 and the page is skipped.
        if (loaded == 0 && !flow.reimport) {
            flow.view.screen = preferences;
            flow.view.cursor = 0;
            set_status(flow, nullptr, false);
            build_rows(flow);
        }
        // A hidden run without a script has nobody to answer the page, so it only shows it for the
        // capture and ends.
        bool stays = flow.view.screen == preferences && (!flow.hidden || flow.script != script_kind::none);
        if (!stays) {
            // A failed frame has already set result -1 and stop; returning here keeps the 1 below
            // from covering it.
            if (flow.view.screen == preferences && present_twice(flow) == false) return;
            flow.result = 1;
            flow.stop = true;
        }
        return;
    }
    std::fprintf(stderr, "first run: %s\n", flow.request.message);
    flow.view.screen = start_screen;
    set_status(flow, flow.request.message, true);
    // Forgotten after a failure, so the next accept opens the dialog instead of trying the same
    // file again.
    flow.remembered[0] = '\0';
    if (flow.hidden) {
        flow.result = -1;
        flow.stop = true;
    }
}

// Asks without waiting, once per loop pass. An answer other than pending releases the dialog, and
// one that is neither a choice nor a failure simply returns the player to the page.
void take_dialog(setup_flow& flow) {
    if (!flow.dialog) return;
    int state = orvane_file_dialog_poll(flow.dialog, flow.chosen, sizeof flow.chosen);
    if (state == ORVANE_FILE_DIALOG_PENDING) return;
    orvane_file_dialog_free(flow.dialog);
    flow.dialog = nullptr;
    if (state == ORVANE_FILE_DIALOG_CHOSEN) {
        flow.chosen_waiting = true;
    } else if (state == ORVANE_FILE_DIALOG_FAILED) {
        set_status(flow, ORVANE_FIRST_RUN_NO_DIALOG, true);
        std::fprintf(stderr, "first run: file dialog unavailable: %s\n", SDL_GetError());
    }
}

// Set once by the command line before the first run; main thread only.
unsigned launch_window_scale = 0;

// The setup window's size: the game window's at the launch scale, else the saved one.
void window_size(const setup_flow& flow, int* width, int* height) {
    // A separate copy: flow.settings keeps its defaults until conversion_finished loads the file.
    orvane_settings saved{};
    orvane_settings_defaults(&saved);
    // The defaults are set again after a load that did not return 1, so nothing half read is used.
    if (flow.settings_path && orvane_settings_load(flow.settings_path, &saved, nullptr) != 1) orvane_settings_defaults(&saved);
    const uint32_t logical = saved.aspect_width ? saved.aspect_width : 240;
    // The launch scale wins over the saved one, and 1 stands in for a saved 0. With a width of 240
    // and scale 4 the window is 960x640; if the display fits only 3, it is 720x480.
    uint32_t scale = launch_window_scale ? launch_window_scale : saved.window_scale ? saved.window_scale
                                                                                    : 1;
    const uint32_t fit = game_shell_window_scale_fit(nullptr, logical);
    if (scale > fit) scale = fit;
    *width = int(logical * scale);
    *height = int(160 * scale);
}

// Owns the window, the renderer and the loop from start to clean-up. `convert_now` is a dump to
// convert without asking, or null to wait for the player.
int setup_window(setup_flow& flow, const char* convert_now) {
    orvane_mobile_lifecycle_hint();
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
        std::fprintf(stderr, "first run: SDL init failed: %s\n", SDL_GetError());
        return -1;
    }
    orvane_mobile_lifecycle_start();
    SDL_WindowFlags flags = flow.hidden ? SDL_WINDOW_HIDDEN : (SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY);
    int width = 1280, height = 720;
    if (!flow.hidden) window_size(flow, &width, &height);
    flow.window = SDL_CreateWindow("TOVA Tivel", width, height, flags);
    if (flow.window && !flow.hidden) game_shell_window_keep_inside(flow.window, width, height);
    if (flow.window) flow.renderer = orvane_loading_create_renderer(flow.window, flow.hidden);
    if (!flow.window || !flow.renderer) {
        // No early return here: with `stop` set the loop is skipped and the common clean-up
        // releases whatever was made.
        std::fprintf(stderr, "first run: SDL video failed: %s\n", SDL_GetError());
        flow.result = -1;
        flow.stop = true;
    } else if (flow.hidden) {
        flow.host.forced_width = 1280;
        flow.host.forced_height = 720;
    } else {
        SDL_SetRenderVSync(flow.renderer, 1);
    }
    if (convert_now) {
        // Callers check the length; a hidden run that dropped its dump would wait for ever.
        const size_t length = std::strlen(convert_now);
        if (length < path_capacity) {
            std::memcpy(flow.chosen, convert_now, length + 1);
            flow.chosen_waiting = true;
        } else {
            std::fprintf(stderr, "first run: %s\n", rom_path_too_long);
            flow.result = -1;
            flow.stop = true;
        }
    }
    // Taken before the loop, because start_conversion overwrites view.screen and a failed
    // conversion has to find its way back.
    uint32_t start_screen = flow.view.screen;

    while (!flow.stop) {
        run_script(flow);
        if (flow.stop) break;
        int notices = orvane_mobile_lifecycle_take();
        if (notices & ORVANE_LIFECYCLE_BACKGROUND) {
            orvane_mobile_touch_clear();
            SDL_ResetKeyboard();
        }
        // Leaving is immediate only with no conversion running; otherwise the worker may still be
        // writing the pack, and the quit waits for it.
        if ((notices & ORVANE_LIFECYCLE_TERMINATING) && !flow.converting_now) {
            flow.stop = true;
            break;
        }
        if (notices & ORVANE_LIFECYCLE_TERMINATING) flow.quit_waiting = true;
        handle_events(flow);
        // Both tests are needed, since the done flag stays set after a finished conversion.
        if (flow.converting_now && SDL_GetAtomicInt(&flow.request.done)) {
            conversion_finished(flow, start_screen);
            if (flow.quit_waiting) {
                flow.result = 0;  // the pack, if written, stays; the player asked to leave
                flow.stop = true;
            }
        }
        // Checked before a waiting path is taken up, so a flow that is ending does not start
        // another conversion.
        if (flow.stop) break;
        take_dialog(flow);
        if (flow.chosen_waiting && !flow.converting_now) start_conversion(flow);
        if (!present_or_fail(flow, setup_tick())) break;
        // Gives the processor a short rest even where vsync does not hold the loop back; hidden
        // runs go at full speed.
        if (!flow.hidden) SDL_Delay(4);
    }

    // Clean-up. A dialog still open keeps the record alive through its callback's reference:
    // dropping ours is enough, so closing never waits for the player to answer the dialog.
    std::fflush(stdout);
    // A failed frame can end the loop in the middle of a conversion. The worker uses flow.request,
    // which goes away with the flow, so it must be joined first.
    if (flow.worker) SDL_WaitThread(flow.worker, nullptr);
    flow.worker = nullptr;
    orvane_file_dialog_free(flow.dialog);
    flow.dialog = nullptr;
    // The host lets go of its textures while the renderer still exists, and the renderer goes
    // before its window.
    modern_menu_host_close(&flow.host);
    orvane_mobile_lifecycle_stop();
    orvane_mobile_touch_close();
    if (flow.pad) SDL_CloseGamepad(flow.pad);
    if (flow.renderer) SDL_DestroyRenderer(flow.renderer);
    if (flow.window) SDL_DestroyWindow(flow.window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD);
    return flow.result;
}

bool file_exists(const char* path) {
    return SDL_GetPathInfo(path, nullptr);
}

}  // namespace

void orvane_first_run_use_convert(orvane_rom_convert_fn convert) {
    convert_step = convert ? convert : tova_rom_import;
}

void orvane_first_run_use_window_scale(unsigned scale) {
    launch_window_scale = scale;
}

void orvane_first_run_watch_status(void (*watch)(const char* status, int error)) {
    status_watch = watch;
}

int orvane_first_run(const char* rom, int hidden, char* pack_path, size_t pack_path_size) {
    if (!pack_path || pack_path_size == 0) return -1;
    char* directory = orvane_data_directory();
    if (!directory) {
        std::fprintf(stderr, "first run: no data directory: %s\n", SDL_GetError());
        return -1;
    }
    // Nothing is put between the folder and the name, so the folder has to end in a separator.
    int length = std::snprintf(pack_path, pack_path_size, "%sgame.pack", directory);
    char settings_path[path_capacity];
    int settings_length = std::snprintf(settings_path, sizeof settings_path, "%ssettings.json", directory);
    SDL_free(directory);
    if (length < 1 || size_t(length) >= pack_path_size) return -1;
    // A settings path that does not fit is not fatal: it becomes null below, and the flow runs on
    // defaults without asking the preferences.
    bool settings_known = settings_length > 0 && size_t(settings_length) < sizeof settings_path;

    auto flow = std::make_unique<setup_flow>();
    flow->hidden = hidden;
    flow->pack_path = pack_path;
    flow->settings_path = settings_known ? settings_path : nullptr;
    orvane_settings_defaults(&flow->settings);
    // Looked at only in hidden runs; a value other than these three leaves the script off.
    if (const char* aid = std::getenv("TOVA_AID_FIRST_RUN_PREFERENCES"); aid && hidden) {
        if (std::strcmp(aid, "1") == 0) flow->script = script_kind::ordinary;
        else if (std::strcmp(aid, "save-failure") == 0) flow->script = script_kind::save_failure;
        else if (std::strcmp(aid, "air") == 0) flow->script = script_kind::air;
    }

    // Checked before `rom` is used at all, so the copies further on cannot cut the path.
    if (rom && std::strlen(rom) >= path_capacity) {
        std::fprintf(stderr, "first run: %s\n", rom_path_too_long);
        return -1;
    }
    bool keep = rom && std::strcmp(rom, "keep") == 0;
    if (rom && std::strcmp(rom, "-") == 0) {
        if (!orvane_stored_rom_path(flow->remembered, sizeof flow->remembered)) {
            std::fprintf(stderr, "first run: no remembered ROM path\n");
            return -1;
        }
        // From here on `rom` points into flow->remembered; the pointer comparison further down
        // relies on it.
        rom = flow->remembered;
    }

    if (!file_exists(pack_path)) {
        if (keep) {
            std::fprintf(stderr, "first run: no pack to keep\n");
            return -1;
        }
        flow->view.screen = ask_rom;
        // With no pack, a given dump is converted straight away, in a visible window as well.
        // `reimport` stays 0, so the pack is written directly under its final name.
        return setup_window(*flow, rom);
    }

    uint32_t version = 0;
    int probed = orvane_startup_pack_probe(pack_path, hidden, &version);
    if (probed != 1) {
        // A player's start that cannot read its pack says why in the window too.
        if (probed == 0 && !hidden) orvane_loading_show_error(nullptr, nullptr, nullptr, orvane_startup_pack_failure());
        orvane_loading_close();
        // A probe of 0 is a pack that could not be read, a failure; the remaining answer is a
        // cancelled read, which counts as the player leaving.
        return probed == 0 ? -1 : 0;
    }
    if (version >= RI_CONVERTER_VERSION) return 1;

    std::printf("first run: %s was converted by importer version %u; this build imports version %u\n", pack_path,
                version, RI_CONVERTER_VERSION);
    if (keep) {
        std::printf("first run: keeping the old pack\n");
        std::fflush(stdout);
        return 1;
    }
    std::fflush(stdout);
    // The old pack's data and the loading window are let go before the setup window opens and the
    // file may be replaced.
    orvane_startup_pack_discard();
    orvane_loading_close();
    // Compares pointers, not texts: after "-" the path is already in this buffer and must not be
    // copied onto itself.
    if (rom && rom != flow->remembered) tova_message(flow->remembered, sizeof flow->remembered, "%s", rom);
    else if (!rom && !orvane_stored_rom_path(flow->remembered, sizeof flow->remembered)) flow->remembered[0] = '\0';
    flow->reimport = 1;
    flow->view.screen = offer_reimport;
    tova_message(flow->reimport_text, sizeof flow->reimport_text,
                 "Your game data came from an older converter (version %u; this build makes version %u). Convert your "
                 "ROM again to get everything new.",
                 version, RI_CONVERTER_VERSION);
    flow->view.reason = flow->reimport_text;
    // Only a hidden run converts the given dump at once. A player first sees the offer, and
    // accepting it uses the path remembered above.
    const char* convert_now = hidden && rom ? flow->remembered : nullptr;
    return setup_window(*flow, convert_now);
}
