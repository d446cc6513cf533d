// 3D courses in the game shell: start-up preparation, the course page's launch and the active
// host's menu tick.
#include "shell/shell_3d.h"

#include "shell/aid_hooks.h"
#include "shell/shell_mods.h"

#include <SDL3/SDL_gamepad.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "shell/game_application.h"
#include "shell/loading_window.h"
#include "shell/shell_pages.h"
#include "course3d_format/driver_kart_3d.h"
#include "platform/menu_input.h"
#include "host3d/course_host.h"
#include "import/data_directory.h"
#include "mod_loader/mods_load.h"
#include "platform/input_devices.h"
#include "platform/frame_scheduler.h"
#include "platform/lifecycle.h"
#include "platform/startup_timing.h"
#include "platform/touch_overlay.h"
#include "present2d/screen_capture.h"
#include "ui/menu_driver_model.h"
#include "ui/modern_menu_host.h"

namespace {

// -1 (no provider) ranks above every provider id.
uint32_t provider_rank(int32_t id) { return static_cast<uint32_t>(id); }

// The listing arrays come from std::calloc, so unique_ptr has to release them with std::free; its
// default delete would not match that allocation. Null is harmless to std::free.
struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};

// A 3D pack of its own: the extra drivers and karts come only from content that is not the 2D pack.
bool distinct_3d_pack(const game_application* app) { return app->pack_3d && app->pack_3d != app->pack; }

// Both a null mod set and a course that no mod claims give -1 with a null name. The name is
// written whenever the caller passes a place for it, so an earlier group's name can't survive in
// that variable.
int32_t course_provider(const orvane_mods* mods, uint32_t course_id, const char** name) {
    uint32_t index = 0;
    const char* found = mods ? orvane_mods_course_3d_provider(mods, course_id, &index) : nullptr;
    if (name) *name = found;
    return found ? static_cast<int32_t>(index) : -1;
}

}  // namespace

// Sorted insertion that compares ids as unsigned numbers, which turns -1 into 0xFFFFFFFF and puts
// it last. Inserting 3, -1, 1 gives {1, 3, -1}. The table must already be in this order, since the
// search stops at the first entry that is not smaller.
void shell_3d_provider_insert(int32_t table[SHELL_3D_PROVIDERS], uint32_t* count, int32_t id) {
    uint32_t n = *count;
    uint32_t at = 0;
    while (at < n && provider_rank(table[at]) < provider_rank(id)) ++at;
    if (at < n && table[at] == id) return;
    // Reached only when the table is full and the id ranks above all its entries; without this
    // return the store below would write past the end.
    if (at >= SHELL_3D_PROVIDERS) return;
    // Shrinking the count first keeps the move inside the array: with 16 entries and at = 4, the
    // 11 entries 4 to 14 shift up one place and overwrite entry 15. The count then returns to 16.
    if (n == SHELL_3D_PROVIDERS) --n;  // the largest leaves
    std::memmove(table + at + 1, table + at, (n - at) * sizeof table[0]);
    table[at] = id;
    *count = n + 1;
}

// The answer is valid only once all ids are inserted, because a later insertion can shift an entry
// or push it out. game_shell_prepare_3d_cups therefore asks in a second pass.
int shell_3d_provider_group(const int32_t* table, uint32_t count, int32_t id) {
    for (uint32_t i = 0; i < count; ++i)
        if (table[i] == id) return static_cast<int>(i);
    return -1;
}

int16_t shell_3d_stick_steering(int16_t x, uint32_t deadzone) {
    // The value is widened before it is negated, because -32768 has no positive counterpart in 16
    // bits. The magnitude therefore runs from 0 to 32768.
    const uint32_t m = x < 0 ? uint32_t(-int32_t(x)) : uint32_t(x);
    // A deadzone of 0x8000 or more covers the whole stick range, and returning here also keeps the
    // divisor below from reaching zero or wrapping.
    if (deadzone >= 0x8000u || m <= deadzone) return 0;
    // The travel left beyond the deadzone is stretched over the output range, so steering grows
    // from zero at the deadzone's edge instead of jumping. With a deadzone of 8000, a magnitude of
    // 20384 gives 12384 * 32767 / 24768 = 16383, and 32768 gives 32767.
    const int32_t value = int32_t((uint64_t(m - deadzone) * 32767u) / (0x8000u - deadzone));
    return int16_t(x < 0 ? -value : value);
}

// Builds the word in two parts: the flags from shell_3d_latch_flags, and the steering as a two's
// complement value in the low 16 bits.
orvane_course_3d_local_input shell_3d_driving_input(uint16_t buttons, uint16_t dpad, int16_t stick_x,
                                                    uint32_t deadzone) {
    int16_t steering = shell_3d_stick_steering(stick_x, deadzone);
    // Digital left and right replace the stick value with full lock. Right is tested last, so it
    // wins when both are held.
    if ((buttons | dpad) & ORVANE_DRIVE_LEFT) steering = -32767;
    if ((buttons | dpad) & ORVANE_DRIVE_RIGHT) steering = 32767;
    // The cast to uint16_t stops a negative value from sign-extending over the flags: -32767
    // enters the word as 0x8001 and leaves the higher bits alone.
    return shell_3d_latch_flags(buttons) | uint16_t(steering);
}

// Steering and the item button have no flag here. In the single-input path of game_shell_tick_3d
// the item button travels separately, through shell_3d_item_word.
orvane_course_3d_local_input shell_3d_latch_flags(uint16_t buttons) {
    orvane_course_3d_local_input word = 0;
    if (buttons & ORVANE_DRIVE_ACCELERATE) word |= orvane_course_3d_input_accelerate;
    if (buttons & ORVANE_DRIVE_BRAKE) word |= orvane_course_3d_input_brake;
    if (buttons & ORVANE_DRIVE_HOP) word |= orvane_course_3d_input_hop;
    return word;
}

// Use, down and up each get a bit in a separate byte, so they combine freely: item with down held
// gives 0x101. SDL reports a stick pushed down as positive y, which is why the positive side sets
// the down bit.
uint32_t shell_3d_item_word(uint16_t buttons, uint16_t dpad, int16_t stick_y, uint32_t deadzone) {
    uint32_t word = 0;
    if (buttons & ORVANE_DRIVE_ITEM) word |= 0x1;
    // The comparison is strict, as in the steering: a stick resting exactly on the deadzone counts
    // as centred.
    if (((buttons | dpad) & ORVANE_DRIVE_DOWN) || int32_t(stick_y) > int32_t(deadzone)) word |= 0x100;
    if (((buttons | dpad) & ORVANE_DRIVE_UP) || int32_t(stick_y) < -int32_t(deadzone)) word |= 0x10000;
    return word;
}

uint64_t shell_3d_roster(const orvane_frontend_driver_slot* slots, size_t slot_count, uint8_t platform,
                         uint32_t out[SHELL_3D_DRIVERS]) {
    uint64_t count = 0;
    // The output bound is part of the loop condition, so slots after the 64th distinct driver are
    // not looked at.
    for (size_t i = 0; i < slot_count && count < SHELL_3D_DRIVERS; ++i) {
        const orvane_frontend_driver_slot& s = slots[i];
        if (!s.present || s.character_id == 0 || s.platform != platform) continue;
        bool seen = false;
        // A linear search of the ids kept so far is enough for at most 64 entries, and it leaves
        // the first occurrence in place: matching ids 7, 9, 7 become 7, 9.
        for (uint64_t k = 0; k < count && !seen; ++k) seen = out[k] == s.character_id;
        if (!seen) out[count++] = s.character_id;
    }
    return count;
}

// Has to succeed before the cup step, which reads its listing from the host created here. Without
// a 3D pack of its own the host runs on the main pack, and the digest is taken from whichever pack
// was chosen.
int game_shell_prepare_3d_host(game_application* app) {
    const uint64_t start = orvane_startup_clock();
    const orvane_asset_pack* pack = app->pack_3d ? app->pack_3d : app->pack;
    char message[256] = {};
    app->course_host = orvane_course_3d_host_create(pack, message, sizeof message);
    orvane_startup_phase("3D content/browser", start);
    if (!app->course_host) {
        orvane_loading_report("3D course content: %s\n", message);
        return 1;
    }
    // 3D records and ghosts are keyed by the content that steers the simulation, as their replay
    // check is: a change of pictures or sounds alone keeps them.
    std::memcpy(app->digest_3d, pack->deterministic_sha256, sizeof app->digest_3d);
    return 0;
}

// Sorts the pack's drivers into platform groups, then offers each group to the character grid
// separately, so a group that does not fit costs only its own drivers. Without a separate 3D pack,
// or when memory runs out, the grid stays as it was.
void game_shell_prepare_3d_drivers(game_application* app) {
    if (!distinct_3d_pack(app)) return;
    std::unique_ptr<orvane_driver_3d_row[]> rows(new (std::nothrow) orvane_driver_3d_row[SHELL_3D_DRIVERS]);
    std::unique_ptr<orvane_driver_3d_row[]> page(new (std::nothrow) orvane_driver_3d_row[SHELL_3D_DRIVERS]);
    if (!rows || !page) return;
    const size_t count = orvane_driver_3d_list(app->pack_3d, rows.get(), SHELL_3D_DRIVERS);
    // Zero marks a plain 3D driver. A driver from a platform provider gets the provider's index
    // plus one, so that index 0 stays distinct from plain: provider 2 becomes platform 3.
    uint8_t platform[SHELL_3D_DRIVERS] = {};
    for (size_t i = 0; i < count; ++i) {
        uint32_t index = 0;
        const char* provider =
            app->mods_3d ? orvane_mods_section_3d_provider(app->mods_3d, ORVANE_DRIVER_3D_KIND, rows[i].driver_id, &index)
                         : nullptr;
        if (provider && index < 255 && orvane_mods_provides_3d_kind(app->mods_3d, index, 99))
            platform[i] = uint8_t(1 + index);
    }
    // Copies one platform's rows to the front of the shared page buffer, in listing order. Each
    // call overwrites the previous group, so a group has to be handed on before the next is
    // gathered.
    auto gather = [&](uint8_t wanted) {
        size_t n = 0;
        for (size_t i = 0; i < count; ++i)
            if (platform[i] == wanted) page[n++] = rows[i];
        return n;
    };
    const size_t plain = gather(0);
    if (plain && !orvane_frontend_add_3d_drivers(page.get(), plain, app->slots, &app->config))
        std::fprintf(stderr, "3D drivers do not fit the character grid; listing none\n");
    for (uint32_t p = 1; p <= 254; ++p) {
        const size_t n = gather(uint8_t(p));
        if (n && !orvane_frontend_add_platform_drivers(page.get(), n, uint8_t(p), app->slots, &app->config))
            std::fprintf(stderr, "Platform %u drivers do not fit the character grid; listing none\n", p);
    }
}

// Works in passes: read each listing and collect the provider ids, turn the ids into group
// numbers, name the groups, then build the cups and hand them to the flow. The host must exist,
// and the driver step should come first because the platform lookup below reads the character
// slots.
int game_shell_prepare_3d_cups(game_application* app) {
    const uint64_t installed = orvane_course_3d_host_listing_count(app->course_host);
    if (installed > ORVANE_MESH_ENTRY_LIMIT) {
        orvane_loading_report("3D cups: %s\n3D cup listing is unavailable\n", "more installed 3D cups than the menu lists");
        return 1;
    }
    // One element is allocated even when nothing is installed, since calloc may return null for a
    // zero size and null is taken as a failure below.
    std::unique_ptr<orvane_mesh_course_entry, free_deleter> entries(static_cast<orvane_mesh_course_entry*>(
        std::calloc(installed ? installed : 1, sizeof(orvane_mesh_course_entry))));
    std::unique_ptr<int32_t, free_deleter> providers(static_cast<int32_t*>(std::calloc(installed ? installed : 1, sizeof(int32_t))));
    if (!entries || !providers) {
        orvane_loading_report("3D cups: %s\n3D cup listing is unavailable\n", "catalog listing failed");
        return 1;
    }
    int32_t table[SHELL_3D_PROVIDERS];
    uint32_t table_count = 0;
    for (uint64_t i = 0; i < installed; ++i) {
        orvane_course_3d_listing_view view{};
        if (!orvane_course_3d_host_listing(app->course_host, i, &view)) {
            orvane_loading_report("3D cups: %s\n3D cup listing is unavailable\n", "catalog listing failed");
            return 1;
        }
        orvane_mesh_course_entry& e = entries.get()[i];
        e = {};
        e.course_id = view.course_id;
        e.cup_key = view.cup_id;
        e.slot = view.slot;
        e.modes = view.modes;
        e.order_key = view.order;
        e.name = view.name;
        // A placeholder: the group number is the provider's position in the finished table, which
        // isn't known until each course has been read.
        e.group = 255;
        e.listed = 1;
        providers.get()[i] = course_provider(app->mods_3d, view.course_id, nullptr);
        // Widening through int64_t keeps the sign, so -1 becomes the largest 64-bit value and
        // still ranks after the real provider ids, as it does in the table.
        e.provider = uint64_t(int64_t(providers.get()[i]));
        shell_3d_provider_insert(table, &table_count, providers.get()[i]);
    }
    // Grouped courses move to the front in course order; the rest are dropped.
    uint64_t grouped = 0;
    for (uint64_t i = 0; i < installed; ++i) {
        const int group = shell_3d_provider_group(table, table_count, providers.get()[i]);
        if (group < 0) continue;
        // Compacting in place is sound because grouped never exceeds i, so an entry is read before
        // its position can be overwritten.
        entries.get()[grouped] = entries.get()[i];
        entries.get()[grouped].group = uint8_t(group);
        ++grouped;
    }
    if (grouped < installed)
        std::fprintf(stderr, "3D cups: more than %u course providers; %zu courses unlisted\n", SHELL_3D_PROVIDERS,
                     size_t(installed - grouped));
    // At least one group is named even without courses, so group 0 then carries the fallback name.
    // The flow is nevertheless told of zero groups when there are no cups.
    const uint32_t groups = table_count ? table_count : 1;
    for (uint32_t g = 0; g < groups; ++g) {
        const char* name = nullptr;
        int32_t provider = -1;
        for (uint64_t i = 0; i < grouped; ++i)
            if (entries.get()[i].group == g) {
                // The table holds ids but no names, so the name is looked up again through the
                // first course of the group. Content without a provider yields null and takes the
                // fallback name.
                provider = course_provider(app->mods_3d, entries.get()[i].course_id, &name);
                break;
            }
        app->mesh_group_names[g] = name ? name : "3D courses";
        // Stays zero unless some character slot carries the provider's platform number, which is
        // its index plus one as in game_shell_prepare_3d_drivers. A group is thus tied to a
        // platform only when that platform has drivers to choose.
        uint8_t platform = 0;
        if (provider >= 0 && provider <= 254)
            for (size_t s = 0; s < ORVANE_FRONTEND_SLOT_CAPACITY && !platform; ++s)
                if (app->slots[s].platform == uint8_t(provider + 1)) platform = uint8_t(provider + 1);
        app->mesh_group_platforms[g] = platform;
    }
    uint8_t overflow = 0;
    app->mesh_cup_count = orvane_mesh_cup_menu_build(entries.get(), grouped, app->mesh_cups, SHELL_3D_CUPS, &overflow);
    if (overflow) {
        orvane_loading_report("3D cups: %s\n3D cup listing is unavailable\n", "more installed 3D cups than the menu lists");
        return 1;
    }
    app->mesh_group_count = uint8_t(groups);
    if (!orvane_frontend_flow_set_mesh_cups(&app->flow, app->mesh_cups, app->mesh_cup_count, app->mesh_group_names,
                                            app->mesh_group_platforms, app->mesh_cup_count ? uint8_t(groups) : 0)) {
        std::fprintf(stderr, "3D cup listing is unavailable\n");
        return 1;
    }
    if (app->mesh_cup_count) std::printf("3D cups: groups=%u cups=%zu\n", groups, size_t(app->mesh_cup_count));
    return 0;
}

// Bit 0 of a row's flags decides whether the kart is listed, and bit 1 is passed on as the entry's
// third value: flags 3 lists the kart with 1, flags 1 lists it with 0, flags 2 leaves it out. An
// empty result is still handed to the flow.
void game_shell_prepare_3d_karts(game_application* app) {
    if (!distinct_3d_pack(app)) return;
    std::unique_ptr<orvane_kart_3d_row[]> rows(new (std::nothrow) orvane_kart_3d_row[SHELL_3D_KARTS]);
    if (!rows) return;
    const size_t count = orvane_kart_3d_list(app->pack_3d, rows.get(), SHELL_3D_KARTS);
    orvane_frontend_kart karts[SHELL_3D_KARTS] = {};
    size_t n = 0;
    for (size_t i = 0; i < count && n < SHELL_3D_KARTS; ++i)
        if (rows[i].flags & 1u) karts[n++] = {rows[i].kart_id, rows[i].driver_id, uint8_t((rows[i].flags >> 1) & 1u)};
    orvane_frontend_flow_set_karts(&app->flow, karts, n);
}

void game_shell_close_3d(game_application* app) {
    if (app) game_shell_close_course_hosts(app);
}

namespace {

// Shared by the launch and the tick, so a course that fails at once and one that fails in a later
// tick end the same way: the host's error on stderr, the failed step set, and -1 for the caller to
// return.
int launch_failed(game_application* app) {
    std::fprintf(stderr, "3D cup launch failed: %s\n", orvane_course_3d_host_error(app->course_host));
    game_shell_fail(app, "3D cup course could not start in the selected mode");
    return -1;
}

// The notice is only a number, which game_shell_course_notice turns into text. A redraw is
// requested so that it appears without waiting for another change on the page.
void show_course_notice(game_application* app, uint8_t notice) {
    app->course_notice = notice;
    app->redraw = 1;
    app->input_reset = 1;
}

// The directions use the same bits as the driving buttons, so callers can OR the two words
// together. Without a gamepad the result is empty.
uint16_t gamepad_dpad(SDL_Gamepad* pad) {
    if (!pad) return 0;
    uint16_t dpad = 0;
    if (SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_LEFT)) dpad |= ORVANE_DRIVE_LEFT;
    if (SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_RIGHT)) dpad |= ORVANE_DRIVE_RIGHT;
    if (SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_UP)) dpad |= ORVANE_DRIVE_UP;
    if (SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_DOWN)) dpad |= ORVANE_DRIVE_DOWN;
    return dpad;
}

}  // namespace

// Takes the course page's request, configures the host for mode, players, drivers and karts,
// checks that the course can be drawn, and only then starts it. During a page transition it
// returns before touching the request, which stays pending for a later call.
int game_shell_launch_3d(game_application* app, uint16_t pressed) {
    orvane_frontend_flow& flow = app->flow;
    if (flow.page != ORVANE_PAGE_COURSE || flow.transition_timer != 0 || !orvane_course_3d_host_available(app->course_host))
        return 0;
    const uint8_t request = flow.mesh_request;
    const uint32_t course_id = flow.mesh_course_id;
    if (request == 1 || request == 2) {
        // The request is consumed before anything can fail, so a refused or failed launch is not
        // repeated on the next call. The copies taken above serve the rest of the function.
        flow.mesh_request = 0;
        flow.mesh_course_id = 0;
    } else {
        // Scripted aid runs reach the course selector through SELECT on the course page.
        const bool selector = app->aid && app->aid->script && (pressed & ORVANE_BUTTON_SELECT) && flow.course_view <= 1 &&
                              flow.mesh_group == 0;
        if (!selector) return 0;
    }
    char* data_directory = nullptr;
    const char* record_directory = app->aid && app->aid->save_directory ? app->aid->save_directory : nullptr;
    // Two pointers are kept because only a directory obtained here is freed below; the aid run's
    // directory is borrowed. Freeing null does nothing, so that case needs no branch.
    if (!record_directory) record_directory = data_directory = orvane_data_directory();
    const uint32_t mode = orvane_frontend_flow_mesh_mode(&flow);
    if (app->aid && app->aid_environment.mesh_routes_set && mode != ORVANE_MESH_MODE_GP) {
        game_shell_fail(app, "GP route hints require a 3D GP cup");
        return -1;
    }
    uint32_t characters[4] = {flow.character_id, 0, 0, 0};
    // A player count outside 1 to 4 is treated as one player, which also keeps the loop below
    // inside the four-entry array. One player uses character_id, more use player_choices.
    const uint32_t players = flow.players >= 1 && flow.players <= 4 ? flow.players : 1;
    if (players >= 2)
        for (uint32_t p = 0; p < players; ++p) characters[p] = flow.player_choices[p];
    uint32_t roster[SHELL_3D_DRIVERS];
    const uint64_t roster_count = shell_3d_roster(app->slots, ORVANE_FRONTEND_SLOT_CAPACITY, flow.platform, roster);
    // The roster holds only drivers of the platform group selected in the flow, so it is rebuilt
    // at each launch instead of once at start-up.
    orvane_course_3d_host_set_roster(app->course_host, roster, roster_count);
    const bool configured = record_directory &&
                            orvane_course_3d_host_configure_race(app->course_host, app->digest_3d, mode, players,
                                                                 flow.engine_class, characters, record_directory,
                                                                 &app->settings);
    SDL_free(data_directory);
    orvane_course_3d_karts karts{};
    // The flow has a single kart choice, so it is passed on only for one player; in a shared race
    // the four entries stay zero.
    if (players == 1) karts.kart[0] = flow.kart_id;
    if (!configured || !orvane_course_3d_host_set_karts(app->course_host, &karts)) {
        game_shell_fail(app, "3D selected mode/player/driver configuration");
        return -1;
    }
    // Presses left over from an earlier race must not act in the first tick of this one.
    app->driving_latch = 0;
    const orvane_graphics_host graphics{app, game_shell_graphics_current, game_shell_graphics_edit};
    orvane_course_3d_host_set_graphics(app->course_host, &graphics);
    app->course_notice = 0;
    // Only a requested course is tested. The scripted selector names no course yet, so it goes
    // straight to being shown.
    if ((request == 1 || request == 2) && !orvane_course_3d_host_drawable(app->course_host, app->renderer, course_id)) {
        // The player stays on the course page, told why and what brings the mode back; nothing
        // was started or saved.
        const int cause = orvane_renderer_fallback_cause();
        // Each text starts with the bracket that closes the one opened in the format string below,
        // after the host's own error has been printed inside it.
        const char* cure = cause == ORVANE_RENDERER_LEFT_THIS_RUN
                               ? "), which this run gave up as too slow; the next start tries it again by itself"
                           : cause == ORVANE_RENDERER_FAILED_FOR_GOOD
                               ? "); close the game and delete renderer-failures.txt in the data folder to try them again"
                               : "), which this display does not offer";
        std::fprintf(stderr, "3D course=%u not started: it needs the GPU or OpenGL ES graphics mode (%s%s\n", course_id,
                     orvane_course_3d_host_error(app->course_host), cure);
        show_course_notice(app, cause == ORVANE_RENDERER_LEFT_THIS_RUN     ? 3
                                : cause == ORVANE_RENDERER_FAILED_FOR_GOOD ? 1
                                                                           : 4);
        // A course that cannot be drawn counts as handled, not as a failure: game_shell_fail is
        // not called and the menus carry on.
        return 1;
    }
    const int started = request == 1 || request == 2
                            ? orvane_course_3d_host_launch(app->course_host, course_id, request == 2 ? 1 : 0)
                            : orvane_course_3d_host_show(app->course_host);
    app->redraw = 1;
    if (!started) return launch_failed(app);
    return 1;
}

// Runs one tick on one of two paths. With no local players reported by the host, the shell builds
// the driving and item words itself; otherwise the host samples each player's devices and the
// shell only adds the latched presses.
int game_shell_tick_3d(game_application* app, uint16_t actions) {
    if (!orvane_course_3d_host_active(app->course_host)) return 0;
    // Latched pad and key presses and touch presses are taken together and the latch is emptied at
    // once, so a button pressed and released between two ticks still counts, and counts in one
    // tick only.
    const uint16_t pending = uint16_t(app->driving_latch | orvane_mobile_touch_take_driving_pressed());
    app->driving_latch = 0;
    if (orvane_course_3d_host_local_count(app->course_host) == 0) {
        const uint16_t buttons = uint16_t(orvane_sdl_keyboard_driving() | orvane_sdl_gamepad_driving(app->gamepad) | pending);
        int16_t x = 0, y = 0;
        orvane_sdl_gamepad_stick(app->gamepad, &x, &y);
        const uint16_t dpad = gamepad_dpad(app->gamepad);
        const uint32_t deadzone = app->settings.steering_deadzone;
        orvane_course_3d_local_input input = shell_3d_driving_input(buttons, dpad, x, deadzone);
        uint32_t item = shell_3d_item_word(buttons, dpad, y, deadzone);
        // The aid gets pointers to both words and may change them, so it has to run after they are
        // built and before the host receives them.
        if (app->aid && !game_shell_aids().mesh_race_aid(app, actions, &input, &item)) return -1;
        // The item word goes in before the driving tick, so that it is already in place when that
        // tick runs.
        orvane_course_3d_host_item_input(app->course_host, 0, item);
        orvane_course_3d_host_tick_driving(app->course_host, input, actions);
    } else {
        orvane_course_3d_local_input inputs[4] = {};
        uint16_t buttons = actions;
        orvane_course_3d_host_sample_locals(app->course_host, inputs, &buttons);
        // The pending presses come from the shell's own gamepad, the keyboard and touch, and are
        // credited to the first player only.
        inputs[0] |= shell_3d_latch_flags(pending);
        if (app->aid && !game_shell_aids().mesh_shared_race_aid(app, actions, inputs)) return -1;
        orvane_course_3d_host_tick_locals(app->course_host, inputs, buttons);
    }
    app->redraw = 1;
    // The activity test at the top passed, so an inactive host here means it ended during this
    // tick. The input reset marks the handover back to the menus.
    if (!orvane_course_3d_host_active(app->course_host)) app->input_reset = 1;
    if (orvane_course_3d_host_launch_failed(app->course_host)) return launch_failed(app);
    return 1;
}

// The order of bits must match the order of settings->pads: entry 0 is accelerate, then brake, hop
// and item. A button bound to entries 0 and 2 latches both accelerate and hop. A negative button
// matches nothing, even if a binding holds the same negative number.
uint16_t shell_3d_pad_latch(const orvane_settings* settings, int button) {
    static constexpr uint16_t bits[4] = {ORVANE_DRIVE_ACCELERATE, ORVANE_DRIVE_BRAKE, ORVANE_DRIVE_HOP,
                                         ORVANE_DRIVE_ITEM};
    uint16_t latch = 0;
    for (int i = 0; i < 4; ++i)
        if (button >= 0 && settings->pads[i] == button) latch |= bits[i];
    return latch;
}

int shell_3d_pausing_event(const SDL_Event* e) {
    if (e->type == SDL_EVENT_WINDOW_FOCUS_LOST || e->type == SDL_EVENT_GAMEPAD_REMOVED || orvane_mobile_back(e)) return 1;
    // The keyboard's pause and back keys; the gamepad's start pauses through the tick, its east
    // button brakes.
    if (e->type != SDL_EVENT_KEY_DOWN) return 0;
    return (orvane_menu_event(e, nullptr).pressed.actions & (ORVANE_MENU_PAUSE | ORVANE_MENU_BACK)) != 0;
}

void game_shell_route_3d_event(game_application* app, const SDL_Event* e) {
    // Placed before the activity test because a device reset has to reach the host even when no
    // course is being shown.
    if (e->type == SDL_EVENT_RENDER_DEVICE_RESET && app->course_host) orvane_course_3d_host_reset_renderer(app->course_host);
    if (!orvane_course_3d_host_active(app->course_host)) return;
    orvane_course_3d_host_device_event(app->course_host, e);
    // From here on events count only while a race is driven, so presses made in the host's own
    // menus do not end up in the latch.
    if (!orvane_course_3d_host_driving(app->course_host)) return;
    if (shell_3d_pausing_event(e)) orvane_course_3d_host_set_paused(app->course_host, 1);
    if (e->type == SDL_EVENT_GAMEPAD_BUTTON_DOWN && app->gamepad &&
        e->gbutton.which == orvane_sdl_gamepad_id(app->gamepad))
        app->driving_latch |= shell_3d_pad_latch(&app->settings, e->gbutton.button);
    // Key repeats are skipped so that a held key is not latched again and again. The scancode
    // range keeps the index inside the 512-entry array below.
    if (e->type == SDL_EVENT_KEY_DOWN && !e->key.repeat && e->key.scancode >= 1 && e->key.scancode <= 511) {
        // A keyboard state with just this one key down lets the ordinary binding lookup decide
        // which driving buttons it means, so the latch follows the player's key settings.
        uint8_t keys[512] = {};
        keys[e->key.scancode] = 1;
        app->driving_latch |= orvane_keyboard_driving_buttons(keys, sizeof keys, &app->settings);
    }
}

// The latch is emptied even without a host, so a press made just before leaving cannot act on
// return.
void game_shell_background_3d(game_application* app) {
    if (app->course_host) orvane_course_3d_host_set_paused(app->course_host, 1);
    app->driving_latch = 0;
}

// Sets the host's presentation state first, then decides whether this frame is drawn. While an
// interpolated world runs, the render rate sets redraw; when none does, the next due time returns
// to zero so that pacing starts afresh.
void game_shell_present_3d(game_application* app, uint64_t now, bool dropped) {
    // Aid runs present whole ticks, or every fraction of one while their subframe world is live.
    const bool subframes = app->aid && app->aid_3d.world_live;
    // Aid runs ignore the player's interpolation settings, so their frames do not depend on the
    // settings in use.
    const bool smooth = app->aid ? subframes : (app->settings.interpolate || app->settings.smooth_3d);
    const uint32_t alpha = app->aid ? game_shell_aids().alpha_3d(app) : orvane_frame_scheduler_alpha(&app->scheduler);
    if (app->course_host)
        orvane_course_3d_host_set_presentation(app->course_host, alpha, smooth ? 1 : 0, dropped || !app->running ? 1 : 0);
    if (subframes)
        app->redraw = 1;
    else if (app->running && smooth && orvane_course_3d_host_world_active(app->course_host))
        app->redraw = uint32_t(orvane_present_due(now, app->settings.render_fps, &app->next_present_ns));
    else
        app->next_present_ns = 0;
}

int game_shell_render_3d(game_application* app) {
    orvane_course_3d_host_set_gamepad(app->course_host, app->menu_host.gamepad_glyphs);
    if (!modern_menu_host_present_layer(&app->menu_host, app->renderer, orvane_course_3d_host_render_layer,
                                        app->course_host)) {
        // A renderer being given up (a lost device) is replaced on the next frame, the race kept.
        if (app->renderer_give_up) return 1;
        std::fprintf(stderr, "3D course ended: its world could not be drawn; back to the menus\n");
        // The host is told to give up the race before the notice is set; otherwise it would stay
        // active and the same drawing would be tried again.
        orvane_course_3d_host_abandon(app->course_host);
        show_course_notice(app, 2);
        return 1;
    }
    // Cleared only after the layer was drawn. When a renderer is being given up, the early return
    // above leaves the request standing, so the next frame draws again.
    app->redraw = 0;
    return game_shell_aids().presented_3d(app);
}

// Codes 1, 3 and 4 are set by game_shell_launch_3d when a course cannot be drawn, and code 2 by
// game_shell_render_3d when drawing fails during a race. Away from the course page the text is
// withheld, but the code is kept until the next launch clears it or another notice replaces it.
const char* game_shell_course_notice(const game_application* app, bool classic) {
    if (app->flow.page != ORVANE_PAGE_COURSE) return nullptr;
    switch (app->course_notice) {
        case 1:
            return classic ? "NEEDS GPU OR OPENGL ES MODE. CLOSE AND DELETE RENDERER-FAILURES.TXT"
                           : "This course needs the GPU or OpenGL ES graphics mode. To bring it back, close the game "
                             "and delete renderer-failures.txt in the data folder.";
        case 2:
            return classic ? "COURSE COULD NOT BE DRAWN. THE RACE ENDED."
                           : "This course could not be drawn, so the race ended.";
        case 3:
            return classic ? "NEEDS GPU OR OPENGL ES MODE: TOO SLOW THIS RUN. NEXT START TRIES AGAIN"
                           : "This course needs the GPU or OpenGL ES graphics mode, which this run gave up as too "
                             "slow. The next start tries it again by itself.";
        case 4:
            return classic ? "NEEDS GPU OR OPENGL ES MODE. THIS DISPLAY HAS NONE"
                           : "This course needs the GPU or OpenGL ES graphics mode, which this display does not "
                             "offer.";
        default: return nullptr;
    }
}

// The frame pointer also selects the page style: with a frame the classic capture is used, without
// one the modern menu's. Having no notice to show counts as success.
int game_shell_course_notice_shown(game_application* app, const orvane_software_frame* classic_frame) {
    if (!game_shell_course_notice(app, classic_frame != nullptr)) return 1;
    return classic_frame ? orvane_screen_capture(classic_frame, "course-notice")
                         : modern_menu_host_capture(&app->menu_host, "course-notice");
}

// The context arrives untyped and is cast without a check, so whoever registers this callback must
// pass the course host and nothing else.
int game_shell_mesh_preview(void* host, uint32_t course_id, orvane_native_image* out) {
    return orvane_course_3d_host_preview_image(static_cast<const orvane_course_3d_host*>(host), course_id, out);
}

namespace {

// The driver models and portraits come from a mods 3D pack of its own.
const orvane_asset_pack* mods_driver_pack(const game_application* app) {
    // A 3D pack that is merely the base pack does not count, nor does one without a 3D mod set.
    // Null tells the callers below to draw nothing.
    return app && app->mods_3d && app->pack_3d && app->pack_3d != &app->base ? app->pack_3d : nullptr;
}

}  // namespace

// Draws the turning driver model into the classic frame. It returns 0 when there is no mods pack,
// no flow, no positive size or no model, and otherwise passes on the drawing call's result.
int classic_driver_preview(void* context, const orvane_frontend_flow* flow, uint32_t driver_id, int32_t x, int32_t y,
                           int32_t size, orvane_software_frame* frame) {
    auto* app = static_cast<game_application*>(context);
    const orvane_asset_pack* pack = mods_driver_pack(app);
    if (!pack || !flow || size <= 0) return 0;
    orvane_menu_driver_model* model = modern_menu_host_driver_model(&app->menu_host);
    if (!model) return 0;
    const bool chosen = flow->character_confirmed != 0;
    orvane_menu_driver_model_request request{};
    request.driver = driver_id;
    // The kart is passed only once the character is confirmed; until then the request carries kart
    // 0.
    request.kart = chosen ? flow->kart_id : 0;
    request.size = uint32_t(size);
    // The angle follows the flow's frame counter alone, so confirming a driver does not make the
    // model jump: frame 100 gives 4.6 before and after.
    request.angle = double(flow->frame) * 0.04 + 0.6;
    // After confirmation the tick restarts from the confirming frame, so a driver confirmed at
    // frame 440 is at tick 60 in frame 500. Before that it is the plain frame counter.
    request.tick = chosen ? uint32_t(int64_t(flow->frame) - flow->confirm_frame) : flow->frame;
    request.confirmed = chosen ? 1 : 0;
    return orvane_menu_driver_model_draw_frame(model, pack, &request, frame, x, y);
}

// Returns nothing to the caller, so a missing mods pack simply leaves the frame as it was.
void classic_driver_portrait(void* context, uint32_t driver_id, int32_t x, int32_t y, int32_t width, int32_t height,
                             orvane_software_frame* frame) {
    const orvane_asset_pack* pack = mods_driver_pack(static_cast<game_application*>(context));
    if (pack) orvane_menu_driver_portrait_draw_frame(pack, driver_id, frame, x, y, width, height, 0xFFF4F6FAu);
}

int game_shell_3d_active(const game_application* app) { return orvane_course_3d_host_active(app->course_host); }
