// The GP host's lifecycle: launch checks, begin, events, pausing, end, and the plain helpers the
// frame and the tests share (the automation clock, the action translation, the Quick Run record
// and the digests).
#include "hosts/gp_host.h"
#include "hosts/gp_host_entry.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/fnv.h"
#include "frontend/character_menu.h"
#include "hosts/race_tile_map.h"
#include "mod_scripts/script_host.h"
#include "mods/mod_identity.h"
#include "platform/input_devices.h"
#include "platform/lifecycle.h"
#include "platform/menu_input.h"
#include "platform/touch_overlay.h"
#include "present2d/software_render_target.h"

namespace {

constexpr const char* kWindowTitle =
    "TOVA GP | arrows drive | Shift hop | C item | P/Start/Esc pause";
// Begin accepts the player's presentation only when its item graphic count equals this exactly; a
// larger count is refused just as a smaller one is.
constexpr uint64_t kItemHudSelectors = 17;

const char* mode_name(const orvane_gp_host_launch& l) {
    return l.battle ? "Battle" : l.quick_run ? "Quick Run"
                                             : "GP";
}

// Begin's failure after the allocation: the host is ended as failed, null returned.
orvane_gp_host* abandon(orvane_gp_host* host) {
    // The flag must be set before the end call, which reads it to print the failure line. That
    // call also frees the host, so a caller may only return the null it gets here; the host and
    // any reference into it are gone.
    host->failed = 1;
    orvane_gp_host_end(host, nullptr);
    return nullptr;
}

// The message goes in first because the end call prints SDL's current error. The format takes at
// most one unsigned value; the callers with a fixed text pass 0, which the format then ignores.
orvane_gp_host* abandon_with(orvane_gp_host* host, const char* format, uint32_t value) {
    SDL_SetError(format, value);
    return abandon(host);
}

bool rules_complete(const orvane_race_rules& rules) {
    return rules.driver_art != nullptr && rules.driver_affine != nullptr;
}

// Stops at the first failure and leaves what was already made in the host's fields. It releases
// nothing itself: orvane_gp_host_end destroys each handle that is not null when the host owns its
// SDL objects.
bool create_window(orvane_gp_host* host) {
    host->window = SDL_CreateWindow(kWindowTitle, 960, 640, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY);
    if (!host->window) return false;
    host->renderer = SDL_CreateRenderer(host->window, nullptr);
    if (!host->renderer) return false;
    // The result is not checked, so a renderer that refuses vsync still runs the race.
    SDL_SetRenderVSync(host->renderer, 1);
    host->texture = SDL_CreateTexture(host->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 240, 160);
    if (!host->texture || !SDL_SetTextureScaleMode(host->texture, SDL_SCALEMODE_NEAREST)) return false;
    // Creating the window queues window events of its own. They are collected and dropped here,
    // since the host already starts as focused and due for a redraw, and a stale focus event would
    // otherwise reach the pause logic.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_EVENT_WINDOW_FIRST, SDL_EVENT_WINDOW_LAST);
    return true;
}

// The cup record must stand in its racing state for this race and hold a finishing order that
// is a permutation of the eight racers.
bool cup_record_matches(const orvane_gp_host_launch& l, const orvane_content_selection& selection, uint8_t order[8]) {
    // The record is read without a null check, so the caller tests the pointer first. On a refusal
    // the order array may be partly filled and must not be used.
    const orvane_gp_cup_session& r = *l.cup_record;
    if (r.state != ORVANE_GP_CUP_ADVANCED || r.course_id != l.course_id || r.cup != l.cup ||
        r.engine_class != l.engine_class || r.player_character != selection.character_class)
        return false;
    // One bit for each racer already met. With an order starting 3, 0, 3 the mask is 0x08, then
    // 0x09, and the second 3 finds its bit set and is refused. Eight different values below 8 can
    // only be a permutation, so no further check is needed.
    uint8_t seen = 0;
    for (int i = 0; i < 8; ++i) {
        const uint8_t racer = r.finish_order[i];
        if (racer > 7 || (seen & (1u << racer))) return false;
        seen = uint8_t(seen | (1u << racer));
        order[i] = racer;
    }
    return true;
}

}  // namespace

uint16_t gp_menu_buttons_held(const orvane_gp_host* host) { return orvane_menu_held(nullptr, host->gamepad).actions; }

namespace {

// The snapshot holds only zeros until the session is ready, so its phase is not looked at before
// then.
bool player_finished(const orvane_gp_host* host) {
    return host->session_ready && host->snapshot.phase == ORVANE_RACE_PHASE_FINISHED;
}

// The width is part of the hash: the same small number folded as eight bytes and as four gives two
// different results. Moving a field from one helper to the other therefore changes every digest
// built on it.
void fnv_u64(uint64_t* h, uint64_t v) { *h = tova_fnv1a64_le(*h, v, 8); }
void fnv_u32(uint64_t* h, uint32_t v) { *h = tova_fnv1a64_le(*h, v, 4); }

// An unset variable never matches, and the comparison is exact: "01" is not "1".
bool env_is(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

// The developer checks of an ending automated race: each prints its FAIL line and fails the host.
void gp_host_end_checks(orvane_gp_host* host) {
    const orvane_gp_host_launch& l = host->launch;
    // Stage 4 is the only one that passes, and only a Grand Prix race is held to it. The three
    // checks below do not stop one another: each prints its own line, but the SDL error that
    // remains is that of the last one to fail.
    if (env_is("TOVA_AID_GP_PAUSE", "1") && !l.quick_run && !l.battle && host->pause_aid_stage != 4) {
        std::fprintf(stderr, "GP pause input missing: course=%u stage=%u\n", l.course_id, unsigned(host->pause_aid_stage));
        SDL_SetError("GP pause input missing");
        host->failed = 1;
    }
    // The finish moments are bits 16 to 18 and the others bits 0 to 14; bit 15 is not looked at. A
    // value of 0x00077FFF passes, while 0x00037FFF gives a finish of 3 instead of 7 and fails
    // although all the low bits are set.
    const uint32_t finish_bits = (host->hud_moment_bits >> 16) & 7u;
    if (env_is("TOVA_REQUIRE_HUD_MOMENTS", "1") && ((host->hud_moment_bits & 0x7FFFu) != 0x7FFFu || finish_bits != 7u)) {
        std::fprintf(stderr, "GP HUD moments missing: course=%u captured=%04x expected=7fff finish=%u expected=7\n",
                     l.course_id, unsigned(host->hud_moment_bits & 0x7FFFu), unsigned(finish_bits));
        SDL_SetError("GP HUD moments missing");
        host->failed = 1;
    } else if (env_is("TOVA_REQUIRE_HUD_MOMENTS", "1")) {
        std::printf("GP HUD moments: PASS roulette, lap, rank and coin accepted-tick captures\n");
    }
    if (env_is("TOVA_REQUIRE_KART_CONTACT", "1") && !host->kart_contact_seen) {
        std::fprintf(stderr, "GP course=%u driver=%u missing selected kart contact\n", l.course_id, l.character_id);
        SDL_SetError("GP kart contact missing");
        host->failed = 1;
    }
}

}  // namespace

// Stores the addresses of the images and copies nothing, so the array must live as long as the
// standings; in the host both are members of the same allocation. A picture that did not load
// leaves the standings' own one in place, and a slot past the name plates changes nothing.
void gp_standings_take_roster_images(orvane_gp_standings_asset* standings, uint32_t slot,
                                     const orvane_native_image images[2], const uint8_t loaded[2]) {
    if (slot >= ORVANE_GP_STANDINGS_NAME_PLATES) return;
    if (loaded[0]) standings->face_images[slot] = &images[0];
    if (loaded[1]) standings->name_images[slot] = &images[1];
}

// Looks only at the launch and changes nothing, so begin can refuse before it allocates. A null
// launch or a null pack is refused first, which lets the later steps read the pack freely.
int orvane_gp_host_launch_acceptable(const orvane_gp_host_launch* l) {
    if (!l || !l->pack) return 0;
    // The battle flag and the cup set must agree both ways: set 2 without the flag is refused, and
    // so is the flag with any other set.
    if (l->retry_credits > 3 || l->cup_set > 3 || l->battle > 1 || l->battle != (l->cup_set == 2 ? 1 : 0)) return 0;
    if (l->internal_scale > 8 || l->artwork_lod > 2 || l->race_renderer > 1 || l->reserved != 0) return 0;
    // Zero skips the range check; any other width must lie from 240 to 1024, both included.
    if (l->aspect_width != 0 && (l->aspect_width < 240 || l->aspect_width > 1024)) return 0;
    if (l->replay && !(l->quick_run && l->quick_run_input)) return 0;
    // The window, renderer and texture come all together or not at all. Begin decides from the
    // window alone whether the host owns them, so a partial set would leave it using a null handle
    // or creating nothing.
    const int given = (l->window != nullptr) + (l->renderer != nullptr) + (l->texture != nullptr);
    if (given != 0 && given != 3) return 0;
    if (l->modern_ui && !orvane_race_menu_calls_complete(&l->menu_calls)) return 0;
    return 1;
}

// A recording can be replayed only if it was completed, did not overflow, holds at least one
// entry, and was made with the same handling mode and the same 32-byte pack digest. The pack is
// read without a check, so it must not be null; begin has made sure of that by the time it calls
// this.
int orvane_gp_host_replay_acceptable(const orvane_gp_host_launch* l) {
    if (!l || !l->quick_run_input) return 0;
    const orvane_quick_run_input& r = *l->quick_run_input;
    return r.complete && !r.overflow && r.count >= 1 && r.count <= ORVANE_QUICK_RUN_INPUT_CAPACITY &&
           r.handling_mode == l->pack->handling_mode &&
           std::memcmp(r.pack_digest, l->pack->deterministic_sha256, 32) == 0;
}

// The division drops the remainder: 60 frames a second give 16666666 ns, and a rate of 0 counts as
// 240 and gives 4166666 ns. Without interpolation the rate is ignored and the fixed step is used.
uint64_t gp_host_aid_frame_ns(int interpolate, uint16_t render_fps) {
    if (!interpolate) return ORVANE_GP_HOST_AID_FRAME_NS;
    return 1000000000ull / (render_fps ? render_fps : 240u);
}

// Only the two change actions are renumbered; every other value passes through as it is.
uint8_t gp_host_shell_action(uint8_t results_action) {
    if (results_action == ORVANE_GP_RESULTS_ACTION_CHANGE_COURSE) return 3;
    if (results_action == ORVANE_GP_RESULTS_ACTION_CHANGE_DRIVER) return 2;
    return results_action;
}

// Serves both directions with one entry for each call. A replay overwrites the buttons and moves
// the position on; a recording reads the buttons and leaves the position alone. Zero means there
// is nothing to run: a null argument, or a replay whose position has reached the count, in which
// case the buttons keep their old value.
int gp_quick_run_record_tick(orvane_quick_run_input* input, int replay, uint32_t* position, uint16_t* buttons) {
    if (!input || !position || !buttons) return 0;
    if (replay) {
        if (*position >= input->count) return 0;
        *buttons = input->entries[(*position)++];
        return 1;
    }
    if (input->overflow) return 1;
    if (input->count >= ORVANE_QUICK_RUN_INPUT_CAPACITY) {
        // A full buffer does not stop the race. The tick still returns 1, but the flag stays set,
        // later entries are not stored, and orvane_gp_host_replay_acceptable refuses such a
        // recording.
        input->overflow = 1;
        return 1;
    }
    input->entries[input->count++] = *buttons;
    return 1;
}

// Null slots return the bare starting value of the hash, not an error. Every slot is entered,
// whatever its state, and the order of the values is part of the result.
uint64_t orvane_coin_effect_digest(const orvane_coin_effect* slots) {
    uint64_t h = TOVA_FNV1A64_OFFSET;
    if (!slots) return h;
    for (uint32_t i = 0; i < ORVANE_COIN_EFFECT_SLOTS; ++i) {
        // The cast of y to 16 bits keeps a sign from spreading into the upper half: a y of -1 is
        // entered as 0x0000FFFF, not as 0xFFFFFFFF.
        const orvane_coin_effect& c = slots[i];
        // Its two words, five 16-bit values and seven bytes, each entered as a 32-bit value.
        const uint32_t values[14] = {uint32_t(c.height_q16), uint32_t(c.vertical_speed_q16), c.x, uint16_t(c.y),
                                     c.depth, c.scale, c.age, c.state, c.step, c.cause, c.counter, c.count,
                                     c.bounces, c.shown};
        for (uint32_t v : values) fnv_u32(&h, v);
    }
    return h;
}

// A running hash: the caller passes in the digest of the ticks so far and gets back one that
// covers this tick too. A difference in one tick thus carries into the values that follow. A null
// snapshot returns the digest unchanged.
uint64_t aid_tick_digest(uint64_t digest, const orvane_gp_race_snapshot* n, uint32_t item_random_state) {
    uint64_t h = digest;
    if (!n) return h;
    fnv_u64(&h, item_random_state);
    // Going through a signed 64-bit value first extends the sign, so -1 is entered as eight FF
    // bytes. Leaving out that step for a signed field would depend on the implicit conversion, so
    // the fields are all written the same way.
    fnv_u64(&h, uint64_t(int64_t(n->driver.position_x_q16)));
    fnv_u64(&h, uint64_t(int64_t(n->driver.position_y_q16)));
    fnv_u64(&h, uint64_t(int64_t(n->driver.position_z_q16)));
    fnv_u64(&h, uint64_t(int64_t(n->driver.speed_q16)));
    fnv_u64(&h, n->heading);
    fnv_u64(&h, n->driver.steering_state_flags);
    fnv_u64(&h, n->phase);
    fnv_u64(&h, n->laps_completed);
    fnv_u64(&h, n->rank);
    fnv_u64(&h, n->scene_clock);
    fnv_u64(&h, n->elapsed_ticks);
    fnv_u64(&h, n->clock_centiseconds);
    fnv_u64(&h, n->visual_random_state);
    fnv_u64(&h, n->shown_item);
    // The coins are hashed on their own from a fresh start, and only the finished 64-bit result is
    // folded in here.
    fnv_u64(&h, orvane_coin_effect_digest(n->dropped_coins.slots));
    for (const orvane_gp_coin_sparkle& c : n->sparkles) {
        fnv_u64(&h, uint64_t(int64_t(c.height_q16)));
        fnv_u64(&h, uint64_t(int64_t(c.speed_q16)));
        fnv_u64(&h, c.x);
        fnv_u64(&h, c.age);
    }
    for (const orvane_gp_snapshot_racer& r : n->racers) {
        fnv_u64(&h, uint64_t(int64_t(r.position_x_q16)));
        fnv_u64(&h, uint64_t(int64_t(r.position_y_q16)));
        fnv_u64(&h, r.heading);
        fnv_u64(&h, r.flags);
        fnv_u64(&h, uint64_t(int64_t(r.speed_q16)));
    }
    return h;
}

// Three rules, tried in order. With skipping allowed and no recording attached, a race end that
// has a finish route may be confirmed at once. Otherwise a Quick Run goes by the board's clock,
// and any other race by the time board.
int gp_board_confirm_allowed(const orvane_gp_host* host) {
    if (!host) return 0;
    orvane_gp_race_end end{};
    // A session that cannot fill the race end counts as having no route, so the early skip is off
    // and the ordinary rules below decide.
    const int route = orvane_gp_race_session_fill_race_end(&host->session, &end) == 0
                          ? orvane_gp_cup_session_finish_route(&end)
                          : 0;
    if (host->launch.allow_skip && !host->launch.quick_run_input && route != 0) return 1;
    if (host->launch.quick_run) return orvane_gp_results_advance_allowed(host->board_clock, host->launch.allow_skip);
    return orvane_gp_time_board_can_confirm(&host->time_board);
}

// Used for both pausing and resuming, and it leaves pause_open alone: this is the plain pause
// without the menu. Both directions drop the pending tick and restart the race scheduler at the
// automation clock.
void gp_set_paused(orvane_gp_host* host, int paused) {
    if (!host) return;
    host->paused = paused ? 1 : 0;
    host->tick_valid = 0;
    // A press resumes the race only while this is set, so each change of pause has to be armed
    // again before a press can end it.
    host->resume_armed = 0;
    host->redraw = 1;
    orvane_frame_scheduler_reset(&host->race_scheduler, host->automation_clock, 0);
    if (!gp_audio_queue_pause(&host->launch.audio, host->paused)) host->failed = 1;
}

// Does its own pausing and does not go through gp_set_paused, because the audio takes a different
// call here: gp_audio_set_paused instead of stopping the queue. A change to the pause state
// usually has to be made in both places.
void gp_open_pause_menu(orvane_gp_host* host) {
    if (!host) return;
    host->paused = 1;
    host->resume_armed = 0;
    host->tick_valid = 0;
    host->redraw = 1;
    host->pause_open = 1;
    host->pause_delay = 0;
    // The menu starts with what is held; every press from now on counts.
    orvane_menu_input_clear(&host->menu_input);
    const uint16_t held = gp_menu_buttons_held(host);
    // Only a Grand Prix menu is told about retries, and just whether any credit is left: 3 credits
    // and 1 credit both pass 1, none passes 0.
    if (host->launch.quick_run || host->launch.battle) orvane_pause_menu_init(&host->pause_menu, held);
    else orvane_pause_menu_init_gp(&host->pause_menu, held, host->launch.retry_credits > 0 ? 1 : 0);
    orvane_frame_scheduler_reset(&host->race_scheduler, host->automation_clock, 0);
    orvane_frame_scheduler_reset(&host->menu_scheduler, host->automation_clock, 1);
    if (!gp_audio_set_paused(&host->launch.audio, 1)) {
        SDL_SetError("GP pause audio");
        host->failed = 1;
    }
}

// Returns 1 when the surface already fits or has been changed, and 0 when the new one is refused.
// The ready flag makes the first call run to the end even if the size set up by begin happens to
// match.
int gp_resize_surface(orvane_gp_host* host) {
    const size_t width = orvane_software_frame_window_width(host->renderer, host->launch.aspect_width);
    // Scales 0 and 1 both mean the native size.
    const unsigned scale = host->launch.internal_scale > 1 ? host->launch.internal_scale : 1;
    orvane_software_frame& f = host->frame;
    if (host->surface_ready && f.width == width && orvane_software_frame_scale(&f) == scale) return 1;
    // The host's own pixel array serves only the native width at scale 1. A wider frame at scale 1
    // and a native-width frame at scale 2 both need the separate render target.
    if (width != ORVANE_NATIVE_WIDTH || scale >= 2) {
        // The new surface filters as the main texture does; a refusal keeps the old surface.
        SDL_ScaleMode mode = SDL_SCALEMODE_NEAREST;
        if (host->texture) SDL_GetTextureScaleMode(host->texture, &mode);
        if (!orvane_software_render_target_resize(host->renderer, &host->wide, width, 160, scale,
                                                  mode == SDL_SCALEMODE_LINEAR))
            return 0;
        f.pixels = host->wide.frame.pixels;
    } else {
        // The frame may still point into the target being closed, so its pixels are moved to the
        // host's array straight after, before anything can draw.
        orvane_software_render_target_close(&host->wide);
        f.pixels = host->native_pixels;
    }
    // The size is written only once the pixels point at a buffer made for it. The refusal above
    // returns earlier, so the frame keeps its old size together with its old pixels.
    f.width = width;
    f.scale = static_cast<uint8_t>(scale);
    f.stride = 0;
    host->surface_ready = 1;
    return 1;
}

orvane_gp_host* orvane_gp_host_begin(const orvane_gp_host_launch* launch) {
    // The acceptance test below refuses the same case without a word; testing it first is what
    // gives the user a message.
    if (launch && launch->modern_ui && !orvane_race_menu_calls_complete(&launch->menu_calls)) {
        std::fprintf(stderr, "GP modern menus are not available in this build\n");
        return nullptr;
    }
    if (!orvane_gp_host_launch_acceptable(launch)) return nullptr;
    // The zeroed memory is what makes a half-finished begin easy to undo: unopened handles are
    // null and flags are 0, which the end call tests. No constructor runs, so a member that needs
    // one has to be allocated separately, as the race and the presentation stores are.
    auto* host = static_cast<orvane_gp_host*>(std::calloc(1, sizeof(orvane_gp_host)));
    if (!host) return nullptr;
    // The copy is shallow. The pack, the cup record and the Quick Run input still belong to the
    // caller and must outlive the host's use of them. The reference below names this copy, so it
    // dies with the host.
    host->launch = *launch;
    host->tick_digest = TOVA_FNV1A64_OFFSET;
    const orvane_gp_host_launch& l = host->launch;

    if (l.quick_run && l.quick_run_input) {
        if (l.replay) {
            // Nothing else is held yet, so a plain free is enough here, and no failure line is
            // printed.
            if (!orvane_gp_host_replay_acceptable(&l)) {
                std::free(host);
                return nullptr;
            }
        } else {
            orvane_quick_run_input& r = *l.quick_run_input;
            // A new recording reuses the caller's buffer. It is stamped with the handling mode and
            // digest that a later replay is compared with, and it counts as incomplete from the
            // start, so a race that is broken off cannot be replayed.
            r.count = 0;
            r.handling_mode = l.pack->handling_mode;
            std::memcpy(r.pack_digest, l.pack->deterministic_sha256, 32);
            r.complete = 0;
            r.overflow = 0;
        }
    }

    host->race = new (std::nothrow) orvane_recovered_race();
    host->presentation_stores = new (std::nothrow) orvane_presentation_store[8];
    orvane_software_frame_init(&host->frame, host->native_pixels, 240, 160);
    host->frame.ui_text = &host->ui_text;
    host->frame.scale = l.internal_scale ? l.internal_scale : 1;
    host->frame.artwork_lod = l.artwork_lod;
    host->owns_sdl = l.window == nullptr ? 1 : 0;
    host->focused = 1;
    host->redraw = 1;
    orvane_gp_time_board_init(&host->time_board);
    orvane_gp_results_flow_init(&host->results_flow);
    orvane_gp_results_flow_init(&host->lap_flow);
    gp_finish_portraits_reset(&host->finish_portraits);
    if (!host->race || !host->presentation_stores) return abandon_with(host, "GP race host out of memory", 0);
    if (!orvane_ui_text_load(l.pack, &host->ui_text)) return abandon_with(host, "GP UI text", 0);
    // Scoring is optional: a pack without it only leaves the flag at 0, and the launch goes on.
    host->has_scoring = orvane_recovered_gp_scoring(l.pack, &host->scoring) == 1 ? 1 : 0;

    const int mirror = orvane_mod_identity_mirror();
    // The order matters: the selection filled by the first call is the input of the second, and
    // the rules are checked only after that one succeeds. The first failure skips the rest.
    if (orvane_content_registry_select(l.pack, l.course_id, l.character_id, &host->selection) != ORVANE_CONTENT_OK ||
        orvane_course_open_race(l.pack, &host->selection, host->race, &host->rules, mirror) != 0 ||
        !rules_complete(host->rules)) {
        std::fprintf(stderr, "Course %u mode %s: missing imported rules; reimport your ROM.\n", l.course_id,
                     mode_name(l));
        return abandon_with(host, "GP race rules", 0);
    }
    // Route mode 3 stands for a course without a route. A battle needs such a course and a race
    // must not have one, so the launch is refused when both flags are equal: a route with a
    // battle, or neither.
    const bool has_route = host->rules.setup.route_mode != 3;
    if (has_route == (l.battle != 0)) return abandon_with(host, "GP course route", 0);

    if ((l.quick_run || l.battle) && l.cup_record) return abandon_with(host, "GP cup record outside Pallo GP", 0);
    if (l.cup_record) {
        // The finishing order in the record is handed to the session as the grid order. Without a
        // record the session gets a null order instead.
        if (!cup_record_matches(l, host->selection, host->grid_order)) return abandon_with(host, "GP cup record", 0);
        host->has_grid_order = 1;
    }

    const uint8_t slot = static_cast<uint8_t>(host->rules.setup.record_key.words[6]);
    // The four Quick Run options are packed into one word with the first in the lowest byte: 1, 2,
    // 0, 1 become 0x01000201.
    int status = l.quick_run ? orvane_gp_race_session_init_quick_run(
                                   &host->session, &host->rules, slot, l.engine_class,
                                   uint32_t(l.quick_run_options[0]) | uint32_t(l.quick_run_options[1]) << 8 |
                                       uint32_t(l.quick_run_options[2]) << 16 | uint32_t(l.quick_run_options[3]) << 24)
                             : orvane_gp_race_session_init_engine_grid_order(
                                   &host->session, &host->rules, slot, host->has_grid_order ? host->grid_order : nullptr,
                                   l.engine_class);
    if (status != 0) return abandon_with(host, "GP race session init status=%u", uint32_t(status));
    host->session.pan_tie = l.fix_doppler_wrap;
    if (orvane_gp_race_session_handoff_clock_boundary(&host->session, 0) != 0)
        return abandon_with(host, "GP clock boundary", 0);
    // Set only after the session and its clock boundary have succeeded. The end call then reports
    // the race and takes the item art ticks from the session; before this point it falls back to
    // the launch's counters.
    host->session_ready = 1;

    if (!l.battle) {
        uint8_t points[8] = {};
        // Without a cup record the points stay at zero for all eight racers.
        if (l.cup_record) std::memcpy(points, l.cup_record->points, 8);
        if (orvane_gp_race_roster_apply_cup_ai_setup(&host->session.roster, points, l.track, l.engine_class) != 0)
            return abandon_with(host, "GP cup AI set-up", 0);
    }
    if (!l.cup_record) {
        if (orvane_gp_race_session_handoff_launch_rng(&host->session, 103) != 0) return abandon_with(host, "GP launch", 0);
    } else {
        // The race end starts out as the session's own, is passed through the cup record's resume
        // step and is then written back. The three calls depend on one another, so the first
        // failure ends the launch.
        orvane_gp_race_end carried{};
        if (orvane_gp_race_session_fill_race_end(&host->session, &carried) != 0 ||
            orvane_gp_cup_session_resume_race(l.cup_record, &carried) != 0 ||
            orvane_gp_race_session_write_carried(&host->session, &carried) != 0)
            return abandon_with(host, "GP cup resume", 0);
    }

    // The eight presentations: the player's, then each rival's character by its roster class.
    orvane_presentation_store* stores = host->presentation_stores;
    if (orvane_course_open_presentation(l.pack, &host->selection, host->race, &host->rules, &stores[0],
                                        &host->presentations[0], mirror) != 0)
        return abandon_with(host, "GP player presentation", 0);
    host->racer_characters[0] = l.character_id;
    for (uint32_t k = 1; k < 8; ++k) {
        orvane_content_character rival{};
        // Each rival starts from a copy of the player's selection and replaces only the
        // character's fields, so all eight presentations are opened for the same course.
        orvane_content_selection selection = host->selection;
        const uint32_t character_class = host->session.roster.racers[k].character & 7u;
        if (orvane_content_registry_find_character_class(l.pack, character_class, &rival) != ORVANE_CONTENT_OK)
            return abandon_with(host, "GP rival %u character", k);
        selection.character_id = rival.character_id;
        selection.character_word = rival.character_word;
        selection.graphics_id = rival.graphics_id;
        selection.motion_id = rival.motion_id;
        selection.character_class = rival.character_class;
        if (orvane_course_open_presentation(l.pack, &selection, host->race, &host->rules, &stores[k],
                                            &host->presentations[k], mirror) != 0)
            return abandon_with(host, "GP rival %u presentation", k);
        host->racer_characters[k] = rival.character_id;
    }
    if (l.race_renderer) {
        // A catalog that does not open is no failure. The flag stays 0, the scene later gets no 3D
        // pointers, and the race is drawn with billboards.
        if (orvane_model_catalog_open(&host->model_catalog, l.pack) == 1) host->models_open = 1;
        else std::fprintf(stderr, "Optional model catalog unavailable; using billboard art.\n");
    }

    orvane_presentation& player = host->presentations[0];
    if (player.hud.item_graphics == nullptr || player.hud.item_graphic_count != kItemHudSelectors) {
        std::fprintf(stderr, "Course %u mode %s: missing item HUD palette selectors; reimport your ROM.\n",
                     l.course_id, mode_name(l));
        return abandon_with(host, "GP item HUD selectors", 0);
    }
    if (orvane_gp_race_session_configure_hud(&host->session, &player.gp_race_hud, &player.hud) != 0) {
        std::fprintf(stderr, "GP race assets missing: course=%u state=live_hud\n", l.course_id);
        return abandon_with(host, "GP race HUD", 0);
    }
    const orvane_driver_tables& tables = host->rules.driver_tables;
    if (!orvane_race_scene_from_presentation(&host->scene, &player, tables.sine, tables.sine_count, nullptr))
        return abandon_with(host, "GP race scene", 0);
    host->scene.opponent_count = 7;
    // The scene's opponents leave out the player, so racer k sits at index k - 1: racer 3 is
    // opponent 2. The pointers lead into the host's own presentations.
    for (uint32_t k = 1; k < 8; ++k) host->scene.opponents[k - 1] = &host->presentations[k].character;
    // The bound models' keys: the course's objects, the player's driver and each rival's.
    host->scene.course_id = l.course_id;
    host->scene.player_model = host->racer_characters[0];
    for (uint32_t k = 1; k < 8; ++k) host->scene.opponent_models[k - 1] = host->racer_characters[k];
    host->scene.centred_hud = 1;  // a wider frame keeps the HUD in its centred 240 columns
    // Set whether or not models are open; only the 3D scene and catalog pointers below depend on
    // them.
    host->scene.row_workers = &host->scene_3d;
    if (host->models_open) {
        host->scene.scene_3d = &host->scene_3d;
        host->scene.model_catalog = &host->model_catalog;
    }
    const race_tile_map_status marked = race_tile_map_open(&player.road_map, &host->session, &host->tile_map);
    if (marked == RACE_TILE_MAP_NO_MEMORY) return abandon_with(host, "GP race host out of memory", 0);
    if (marked != RACE_TILE_MAP_OK) return abandon_with(host, "GP item box outside the course map", 0);
    race_tile_map_attach(&host->scene, host->tile_map, &player.road_map);
    for (uint32_t k = 0; k < 2; ++k)
        host->roster_loaded[k] = orvane_character_roster_image(l.pack, l.character_id, ORVANE_CHARACTER_ROSTER_ICON + k,
                                                               &host->roster_images[k]) == 1;
    if (host->roster_loaded[0]) host->strip_portraits[0] = host->roster_images[0];
    // They replace the player's pictures on the standings and time boards (icon and label).
    gp_standings_take_roster_images(&player.gp_standings, host->session.active_local & 7u, host->roster_images,
                                    host->roster_loaded);

    // Mode 0 Pallo GP, 1 Quick Run, 2 Battle; a host without scripts binds nothing and succeeds.
    const uint32_t script_mode = l.battle ? 2u : l.quick_run ? 1u
                                                             : 0u;
    // Scripts begin on a finished session and before the first snapshot, so that snapshot is taken
    // from the session as they leave it. The bound flag follows success only, so a refused start
    // gets no matching end call.
    if (!orvane_script_host_begin_race(l.script_host, &host->session, script_mode, l.course_id, l.engine_class))
        return abandon_with(host, "GP mod scripts could not begin the race", 0);
    host->scripts_bound = 1;
    if (orvane_gp_race_session_snapshot(&host->session, &host->snapshot) != 0 ||
        !orvane_gp_race_presentation_build(&host->session, &host->snapshot, &host->presentation_now))
        return abandon_with(host, "GP first snapshot", 0);
    if (!gp_entry_begin(host)) return abandon_with(host, "GP course entry", 0);

    // The window comes after all the content checks, so a launch refused for its course, record or
    // scripts neither starts SDL nor changes the title of a window it was lent.
    if (!host->owns_sdl) {
        host->window = l.window;
        host->renderer = l.renderer;
        host->texture = l.texture;
        SDL_SetWindowTitle(host->window, kWindowTitle);
    } else {
        orvane_mobile_lifecycle_hint();
        if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_EVENTS)) return abandon_with(host, "GP SDL start", 0);
        // Set as soon as SDL is running, before the window is tried, so that a failed window still
        // leads to SDL_Quit in the end call.
        host->sdl_started = 1;
        orvane_mobile_lifecycle_start();
        if (!create_window(host)) return abandon_with(host, "GP window", 0);
    }
    if (l.modern_ui) {
        host->menu_host = l.menu_calls.create(l.menu_calls.context);
        if (!host->menu_host) return abandon_with(host, "GP modern menus", 0);
    }
    // The result is not checked: a race can begin without a gamepad, and the device events may
    // fill the field later.
    host->gamepad = orvane_sdl_gamepad_open_first();
    host->perf_frequency = SDL_GetPerformanceFrequency();
    orvane_frame_scheduler_init(&host->race_scheduler);
    orvane_frame_scheduler_init(&host->menu_scheduler);
    if (!gp_resize_surface(host)) return abandon_with(host, "GP surface resize failed", 0);
    return host;
}

namespace {

// Back with the pause menu open: its graphics page closes, else Continue is chosen once the
// menu has opened.
void pause_menu_back(orvane_gp_host* host) {
    if (orvane_pause_menu_back(&host->pause_menu)) host->redraw = 1;
    else host->pending_back = 1;
}

}  // namespace

void orvane_gp_host_event(orvane_gp_host* host, const SDL_Event* event) {
    if (!host || !event || host->done || host->failed) return;
    if (host->menu_host) host->launch.menu_calls.event(host->menu_host, event);
    const uint32_t type = event->type;
    // This has to run before the device call below, which receives the address of the gamepad
    // field and may change it; the ID could then no longer be compared. Losing or remapping the
    // gamepad in use pauses the race without opening the menu.
    if ((type == SDL_EVENT_GAMEPAD_REMOVED || type == SDL_EVENT_GAMEPAD_REMAPPED) && host->gamepad &&
        event->gdevice.which == SDL_GetGamepadID(host->gamepad))
        gp_set_paused(host, 1);
    orvane_sdl_gamepad_device_event(&host->gamepad, event);
    // While the results are up they take every event, and nothing below runs, quit and focus
    // changes included.
    if (host->results_host) {
        orvane_gp_results_host_event(host->results_host, event);
        return;
    }
    const uint16_t touch = orvane_mobile_touch_event(event, host->renderer);
    const bool finished = player_finished(host);
    // Keys, the gamepad, the system back key and the touch overlay by the menus' table.
    const orvane_menu_edges edges = orvane_menu_event(event, host->gamepad);
    if (host->focused) orvane_menu_input_event(&host->menu_input, event, host->gamepad);
    // Fresh presses, quick taps and touch buttons are joined into one set, so the branches below
    // need not know which device an action came from.
    const uint16_t pressed = uint16_t(edges.pressed.actions | edges.tapped.actions | orvane_menu_button_actions(touch));
    // The horn: SELECT (Tab, the gamepad's back button, the touch overlay's) while racing.
    const bool horn = ((edges.pressed.buttons | touch) & ORVANE_BUTTON_SELECT) != 0;
    if (horn && host->focused && !host->paused && !host->pause_open && !gp_audio_horn(&host->launch.audio))
        host->failed = 1;
    switch (type) {
        case SDL_EVENT_QUIT:
            host->done = 1;
            host->quit = 1;
            return;
        case SDL_EVENT_WINDOW_EXPOSED:
        case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED: host->redraw = 1; break;
        case SDL_EVENT_WINDOW_FOCUS_LOST:
            // Losing focus drops everything half done: touches, held menu input and a waiting
            // back. Their releases may never arrive here, and they must not act once the window
            // returns.
            host->focused = 0;
            orvane_mobile_touch_clear();
            orvane_menu_input_clear(&host->menu_input);
            host->pending_back = 0;
            gp_set_paused(host, 1);
            break;
        case SDL_EVENT_WINDOW_FOCUS_GAINED:
            host->focused = 1;
            host->redraw = 1;
            // Only a finished race continues by itself when focus returns. A running one stays
            // paused until an armed press resumes it.
            if (finished && !host->pause_open) gp_set_paused(host, 0);
            orvane_frame_scheduler_reset(&host->menu_scheduler, host->automation_clock, 1);
            // Losing focus stopped the audio queue. With the menu open only the queue is started
            // again; the race itself stays paused.
            if (host->pause_open && !gp_audio_queue_pause(&host->launch.audio, 0)) host->failed = 1;
            break;
        default: break;
    }
    // This check stands after the switch, because the focus events themselves must be handled
    // while the host is unfocused.
    if (!host->focused || pressed == 0) return;
    // The open pause menu reads its presses in its ticks; back closes its graphics page, else
    // chooses Continue once the menu has opened.
    if (host->pause_open) {
        if (pressed & ORVANE_MENU_BACK) pause_menu_back(host);
        return;
    }
    if (host->paused) {
        if ((pressed & (ORVANE_MENU_PAUSE | ORVANE_MENU_CONFIRM)) && host->resume_armed) gp_set_paused(host, 0);
        return;
    }
    // The finished race's boards: confirm and pause go on; back goes on as well in a Grand Prix,
    // whose standings or retry page asks before the cup is left, and leaves a Quick Run, a Battle
    // and a replay for the course page.
    const bool grand_prix = !host->launch.quick_run && !host->launch.battle && !host->launch.replay;
    if (finished) {
        if ((pressed & (ORVANE_MENU_CONFIRM | ORVANE_MENU_PAUSE)) && gp_board_confirm_allowed(host))
            host->board_confirm = 1;
        if ((pressed & ORVANE_MENU_BACK) && grand_prix) host->pending_confirm = 1;
        else if (pressed & ORVANE_MENU_BACK) host->done = 1;
        return;
    }
    if ((pressed & ORVANE_MENU_BACK) && host->launch.replay) {
        host->done = 1;
        return;
    }
    // A running race: pause, or the keyboard's back (the gamepad's back is the horn, its east
    // button brakes), opens the pause menu, so that no single key throws the race away.
    const uint16_t opens = type == SDL_EVENT_GAMEPAD_BUTTON_DOWN ? uint16_t(ORVANE_MENU_PAUSE)
                                                                 : uint16_t(ORVANE_MENU_PAUSE | ORVANE_MENU_BACK);
    if (pressed & opens) gp_open_pause_menu(host);
}

// Returns 1 for a failed or null host and 0 otherwise. It accepts a host from any stage of begin,
// and frees it, so the pointer must not be used again.
int orvane_gp_host_end(orvane_gp_host* host, orvane_gp_host_result* result) {
    if (!host) return 1;
    const orvane_gp_host_launch& l = host->launch;
    // The checks come first because they may mark the host as failed, and the report below has to
    // include that.
    if (l.automation) gp_host_end_checks(host);
    if (l.automation && host->session_ready) {
        // The head, then the race's and the items' counters the session keeps.
        const orvane_gp_race_roster& roster = host->session.roster;
        const uint32_t* items = roster.item_counters;
        std::printf("%s rendered race: course=%u class=%u ticks=%u frames=%u snapshot_digest=%016llx smooth=%u fps=%u "
                    "rank=%u",
                    l.quick_run ? "Quick Run" : "GP", l.course_id, unsigned(l.engine_class), host->ticks_run,
                    host->frames_presented, static_cast<unsigned long long>(host->tick_digest),
                    unsigned(l.interpolate), unsigned(l.render_fps), unsigned(host->snapshot.rank));
        std::printf(" rescues=%u race_ticks=%u item_sequence=%u player_mushrooms=%u triple_mushrooms=%u "
                    "golden_mushrooms=%u player_stars=%u triple_greens=%u triple_reds=%u cpu_mushrooms=%u "
                    "cpu_stars=%u cpu_greens=%u cpu_bananas=%u lightning_uses=%u player_lightning_hits=%u "
                    "fantels=%u thefts=%u roulettes=%u orbit_delays=%u,%u,%u laps=%u completed_laps=%u coins=%u "
                    "coins_collected=%u item_boxes=%u cpu_item_boxes=%u course_boxes=%u contacts=%u\n",
                    unsigned(host->snapshot.rescue_count), unsigned(host->snapshot.elapsed_ticks),
                    items[ORVANE_GP_COUNTER_ITEM_SEQUENCE], items[ORVANE_GP_COUNTER_PLAYER_MUSHROOMS],
                    items[ORVANE_GP_COUNTER_TRIPLE_MUSHROOMS], items[ORVANE_GP_COUNTER_GOLDEN_MUSHROOMS],
                    items[ORVANE_GP_COUNTER_PLAYER_STARS], items[ORVANE_GP_COUNTER_TRIPLE_GREENS],
                    items[ORVANE_GP_COUNTER_TRIPLE_REDS], items[ORVANE_GP_COUNTER_CPU_MUSHROOMS],
                    items[ORVANE_GP_COUNTER_CPU_STARS], roster.cpu_greens, items[ORVANE_GP_COUNTER_CPU_BANANAS],
                    roster.lightning_block.lightning_uses, roster.lightning_block.player_lightning_hits,
                    roster.fantel_uses, roster.fantel_thefts, roster.roulette_count, unsigned(roster.orbit_delays[0]),
                    unsigned(roster.orbit_delays[1]), unsigned(roster.orbit_delays[2]),
                    unsigned(host->snapshot.lap_count), unsigned(host->snapshot.laps_completed),
                    unsigned(roster.racers[0].coins), roster.coins_collected, host->session.boxes_taken,
                    host->session.cpu_boxes_taken, unsigned(host->session.box_count), roster.contact_total);
        std::fflush(stdout);
    }
    // Printed before any teardown, since the SDL calls that follow could replace the error text.
    if (host->failed) {
        std::fprintf(stderr,
                     "GP race host failed: course=%u driver=%u tick=%u phase=%u result_tick=%u result_state=%u "
                     "roster_stage=%u: %s\n",
                     l.course_id, l.character_id, host->ticks_run, unsigned(host->snapshot.phase), host->board_clock,
                     unsigned(host->results_flow.state), unsigned(host->session.tick_stage), SDL_GetError());
    }
    if (host->scripts_bound) {
        orvane_script_host_end_race(l.script_host);
        // The session must not reach the hooks once the scripts' race has ended.
        host->session.script_hooks = nullptr;
    }
    if (host->quit) host->result.quit_requested = 1;
    // The first word is the session's own tick count if there was a session, else the low half of
    // the launch's counters. The second is always the launch's high half: counters of
    // 0x0000000500000009 give 9 and 5 when no session was ready.
    host->result.race_words[0] = host->session_ready ? host->session.item_art_clock.ticks : uint32_t(l.item_art_counters);
    host->result.race_words[1] = uint32_t(l.item_art_counters >> 32);
    if (host->results_host) orvane_gp_results_host_end(host->results_host, nullptr, nullptr);
    if (host->gamepad) SDL_CloseGamepad(host->gamepad);
    // The audio came with the launch, so a race left while paused must not hand its queue back
    // stopped.
    gp_audio_queue_pause(&l.audio, 0);
    orvane_mobile_touch_clear();
    if (host->menu_host) l.menu_calls.close(host->menu_host);
    // The render target was made with the renderer, so it has to go before the renderer is
    // destroyed. A lent renderer lives on, which is why this happens in both cases.
    orvane_software_render_target_close(&host->wide);
    orvane_model_catalog_close(&host->model_catalog);
    orvane_scene_3d_close(&host->scene_3d);
    // A lent window, renderer and texture are left alone. Owned ones go in reverse order of
    // creation, and SDL itself is shut down last.
    if (host->owns_sdl) {
        if (host->sdl_started) orvane_mobile_touch_close();
        if (host->texture) SDL_DestroyTexture(host->texture);
        if (host->renderer) SDL_DestroyRenderer(host->renderer);
        if (host->window) SDL_DestroyWindow(host->window);
        if (host->sdl_started) {
            orvane_mobile_lifecycle_stop();
            SDL_Quit();
        }
    }
    // Each pointer is released the way it was allocated: the race and the stores came from new,
    // the rest from the C allocator. Null is harmless to both, so a half-begun host needs no tests
    // here.
    std::free(host->tile_map);
    std::free(host->hud_layer);
    delete[] host->presentation_stores;
    delete host->race;
    if (result) *result = host->result;
    // Read before the free, as the flag lives in the host; the result is copied out above for the
    // same reason.
    const int failed = host->failed ? 1 : 0;
    std::free(host);
    return failed;
}
