// The race side of the local multiplayer host: one session with a local-player block per player,
// its tick and digest, the local replay check, the results, the pane layout and the split-screen
// picture with its overlays.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/fnv.h"
#include "canvas/menu_names.h"
#include "frontend/character_menu.h"
#include "frontend/menu_headings.h"
#include "frontend/menu_text.h"
#include "frontend/pause_render.h"
#include "frontend/results_boards.h"
#include "hosts/multi_race_host.h"
#include "hosts/race_tile_map.h"
#include "hosts/time_trial_compose.h"
#include "mod_scripts/script_host.h"
#include "mods/mod_identity.h"
#include "platform/input_devices.h"
#include "platform/input_display.h"
#include "present2d/race_interpolate.h"
#include "present2d/race_scene_render.h"
#include "present2d/screen_capture.h"
#include "present2d/software_render_target.h"
#include "platform/startup_timing.h"

namespace {

// The number of item graphics a player's HUD must carry. multi_race_open_race refuses a
// presentation with any other count, so the shortage shows up before the first tick.
constexpr uint64_t kItemHudSelectors = 17;
// The digest's own odd multipliers: one after each multi-byte value, one after each block.
constexpr uint64_t kValueMix = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kBlockMix = 0xD6E8FEB86659FD93ull;

const char* mode_name(const multi_race_launch& l) { return l.battle ? "Battle" : "VS"; }

// Hashes the low `bytes` bytes of the value, then multiplies modulo 2^64. The factor is odd, so
// the multiplication can be undone and merges no two hash states.
uint64_t fold(uint64_t h, uint64_t value, unsigned bytes) {
    return tova_fnv1a64_le(h, value, bytes) * kValueMix;
}

// The bytes go in as they lie in memory, so the result depends on the struct's layout as well as
// on its values.
uint64_t fold_block(uint64_t h, const void* data, size_t size) {
    return tova_fnv1a64_update(h, data, size) * kBlockMix;
}

uint8_t local_count(const multi_race_host* host) { return host->launch.players; }

// A pointer into the live session becomes the same place in the copy.
template <typename T>
void relocate(T*& p, const void* from, void* to, size_t size) {
    // The addresses are compared as integers, since `p` may point to an unrelated object. With the
    // live session at 0x1000, a size of 0x400 and the copy at 0x5000, a pointer 0x1010 becomes
    // 0x5010. Null and pointers outside the half-open range stay as they are, so data beyond the
    // session remains shared by both.
    const auto at = reinterpret_cast<uintptr_t>(p);
    const auto base = reinterpret_cast<uintptr_t>(from);
    if (at < base || at >= base + size) return;
    p = reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(to) + (at - base));
}

// A pointer not listed here keeps its old target in the copy. A new field in these structs that
// can point into the session must be added, or the replay would read and write the live race
// through it.
void relocate_player(orvane_driver_tables& t, orvane_race_runtime& r, const void* from, void* to, size_t size) {
    relocate(t.terrain_grid, from, to, size);
    relocate(t.cell_replacement, from, to, size);
    relocate(t.progress_context, from, to, size);
    relocate(t.course_props, from, to, size);
    relocate(t.hazard_list, from, to, size);
    relocate(r.driver, from, to, size);
    relocate(r.tables, from, to, size);
    relocate(r.contact_props, from, to, size);
    relocate(r.contact_plants, from, to, size);
    relocate(r.terrain.grid.data, from, to, size);
}

// The copy references its own driver tables, driver, runtime and terrain, never the live ones.
void make_self_contained(const orvane_gp_race_session* live, orvane_gp_race_session* copy) {
    // The range is the whole session, not one block, so a pointer from one player's block into
    // another or into the shared terrain is moved as well. The copy must already hold the live
    // bytes, because the old addresses are read from it.
    const size_t size = sizeof(orvane_gp_race_session);
    relocate_player(copy->driver_tables, copy->runtime, live, copy, size);
    relocate(copy->terrain.grid.data, live, copy, size);
    for (orvane_gp_local_player_block& b : copy->blocks) relocate_player(b.driver_tables, b.runtime, live, copy, size);
}

bool battle_mode(const multi_race_host* host) { return host->launch.battle != 0; }

// Marks the run failed without setting a text, for calls whose own error text should stay the
// current one.
int quiet_failure(multi_race_host* host) {
    host->failed = 1;
    return 0;
}

// Used for error messages: a failed fill reads as phase 0 instead of raising a second error on top
// of the first.
uint32_t roster_phase(const orvane_gp_race_session* session) {
    orvane_gp_race_end end{};
    return orvane_gp_race_session_fill_race_end(session, &end) == 0 ? end.roster_phase : 0;
}

// Selects player p's block and takes its snapshot.
int snapshot_player(multi_race_host* host, orvane_gp_race_session* session, uint8_t p, orvane_gp_race_snapshot* out,
                    const char* what) {
    // The selection stays on player p afterwards. multi_race_tick counts on this when it reads the
    // selected player's racer right after the snapshot.
    if (orvane_gp_race_session_select_local(session, p) != 0)
        return multi_race_fail(host, "local %s select player=%u status=%u", what, unsigned(p), 1u);
    const int status = orvane_gp_race_session_snapshot(session, out);
    if (status != 0)
        return multi_race_fail(host, "local %s snapshot player=%u status=%u roster_phase=%02x", what, unsigned(p),
                               unsigned(status), unsigned(roster_phase(session)));
    return 1;
}

bool all_finished(const multi_race_host* host) {
    return orvane_gp_race_session_locals_finished(host->session) != 0;
}

// The record is zeroed before the fill, but only `ok` tells a real race end from a failed one, so
// callers test it before they build results from the record.
orvane_gp_race_end race_end_of(const orvane_gp_race_session* session, int* ok) {
    orvane_gp_race_end end{};
    *ok = orvane_gp_race_session_fill_race_end(session, &end) == 0;
    return end;
}

// Rumble from a player's snapshot: its sound and voice requests and its driver's facts.
void step_rumble(multi_race_host* host, uint8_t p) {
    // A slot's pad number of 4 or more means the player has no pad. The test also keeps the index
    // inside the four gamepad entries.
    SDL_Gamepad* pad = host->assignment.slots[p].pad < 4 ? host->gamepads[host->assignment.slots[p].pad] : nullptr;
    if (!pad) return;
    const orvane_gp_race_snapshot& s = host->snapshots[p];
    const orvane_driver_audio_block block = rumble_block_of(s);
    const orvane_sound_request sound = trial_sound_request(s.sound_request);
    const orvane_sound_request voice = trial_sound_request(s.voice_request);
    orvane_sdl_gamepad_race_rumble(pad, &host->rumble_states[p], &block, &sound, &voice,
                                   s.phase == ORVANE_RACE_PHASE_RACING ? 1 : 0);
}

// The racer index of local player p in the roster.
uint8_t player_racer(const multi_race_host* host, uint8_t p) {
    (void)host;
    // Local player p sits at roster index p, so the racer index of a results row also serves as an
    // index into the launch's characters.
    return p;
}

}  // namespace

// Mixes one player's state into a running digest. The live tick, the replay and the resize aid all
// use it, so a change to the fields, their order or their widths changes all three alike. A null
// snapshot leaves the digest as it was.
uint64_t multi_race_mix_snapshot(uint64_t digest, const orvane_gp_race_snapshot* n) {
    uint64_t h = digest;
    if (!n) return h;
    // The optional rule blocks enter only when present, so a race without them gets the same
    // digest whatever those blocks hold.
    if (n->modern_rules_present) h = fold_block(h, &n->modern_drift, sizeof n->modern_drift);
    if (n->air_rules_present) h = fold_block(h, &n->modern_air, sizeof n->modern_air);
    h = fold(h, uint32_t(n->driver.position_x_q16), 4);
    h = fold(h, uint32_t(n->driver.position_y_q16), 4);
    h = fold(h, uint32_t(n->driver.position_z_q16), 4);
    h = fold(h, uint32_t(n->driver.speed_q16), 4);
    h = fold(h, uint16_t(n->heading), 2);
    h = fold(h, n->phase, 4);
    h = fold(h, n->laps_completed, 2);
    h = fold(h, n->rank, 1);
    h = fold(h, n->balloons, 1);
    h = fold(h, n->finished, 1);
    h = fold(h, n->scene_clock, 4);
    h = fold(h, n->elapsed_ticks, 4);
    // The closing multiplication marks the end of one snapshot, so the next player's fields do not
    // simply continue the same run of values.
    return h * kBlockMix;
}

// Builds the race in dependency order: content and rules for each player, the session made from
// the rules, scripts, presentations, the HUD, the tile map and last the scenes that point at all
// of these. On failure it returns 0 and leaves what it has allocated in the host, where
// multi_race_close_race frees it.
int multi_race_open_race(multi_race_host* host) {
    const multi_race_launch& l = host->launch;
    const uint8_t n = local_count(host);
    if (!orvane_ui_text_load(l.pack, &host->ui_text)) return multi_race_fail(host, "local race UI text");
    host->frame.ui_text = &host->ui_text;
    // Read once and passed to both the course and the presentation calls, so the driven track and
    // the drawn one agree on mirroring.
    const int mirror = orvane_mod_identity_mirror();
    for (uint8_t p = 0; p < n; ++p) {
        // The pointers are stored in the host before they are tested, so if only one of the two
        // allocations succeeds it is still freed at close.
        host->race_records[p] = new (std::nothrow) orvane_recovered_race();
        host->stores[p] = new (std::nothrow) orvane_presentation_store();
        if (!host->race_records[p] || !host->stores[p]) return multi_race_fail(host, "local race out of memory");
        if (orvane_content_registry_select(l.pack, l.course, l.characters[p], &host->selections[p]) !=
                ORVANE_CONTENT_OK ||
            orvane_course_open_race(l.pack, &host->selections[p], host->race_records[p], &host->rules[p], mirror) != 0)
            return multi_race_fail(host, "local race content course=%u character=%u", l.course, l.characters[p]);
        // Route mode 3 marks an arena. A VS launch on an arena, or a Battle launch on a course,
        // stops here before a session exists.
        const bool arena = host->rules[p].setup.route_mode == 3;
        if (arena != battle_mode(host)) return multi_race_fail(host, "course/mode mismatch");
        if (p > 0) {
            // The course's mutable terrain is one for all players: every player reads player 1's.
            orvane_driver_tables& t = host->rules[p].driver_tables;
            // The grid, the replacement table, its size and the plane flag are taken together.
            // Sharing only some of them would leave a player with a size or flag that does not
            // belong to its table.
            const orvane_driver_tables& first = host->rules[0].driver_tables;
            t.terrain_grid = first.terrain_grid;
            t.cell_replacement = first.cell_replacement;
            t.terrain_plane_in_use = first.terrain_plane_in_use;
            t.cell_replacement_size = first.cell_replacement_size;
        }
    }
    // Allocated with calloc, so the session starts zeroed and must be released with free, not
    // delete.
    host->session = static_cast<orvane_gp_race_session*>(std::calloc(1, sizeof(orvane_gp_race_session)));
    if (!host->session) return multi_race_fail(host, "local race out of memory");
    const orvane_race_rules* rules[4] = {};
    uint8_t slots[4] = {};
    // Entries from n up to 3 stay null and zero, and the player count passed with the arrays says
    // how many are filled.
    for (uint8_t p = 0; p < n; ++p) {
        rules[p] = &host->rules[p];
        slots[p] = uint8_t(host->rules[p].setup.record_key.words[6]);
    }
    // Packs the four option bytes with the first one lowest: 1, 2, 3, 4 becomes 0x04030201.
    const uint32_t options = uint32_t(l.vs_options[0]) | uint32_t(l.vs_options[1]) << 8 |
                             uint32_t(l.vs_options[2]) << 16 | uint32_t(l.vs_options[3]) << 24;
    // The three calls run in this order and stop at the first failure, so the clock and random
    // state are handed over only to a session that has been initialised. All three share one error
    // text.
    if (orvane_gp_race_session_init_locals(host->session, rules, slots, n, l.engine_class, options) != 0 ||
        orvane_gp_race_session_handoff_clock_boundary(host->session, 0) != 0 ||
        orvane_gp_race_session_handoff_launch_rng(host->session, 103) != 0)
        return multi_race_fail(host, "local race session init players=%u", unsigned(n));
    host->session->pan_tie = l.fix_doppler_wrap;
    if (l.script_host) {
        // A quiet failure: the run fails with whatever error text is current.
        if (!orvane_script_host_begin_race(l.script_host, host->session, l.battle ? 2 : 4, l.course, l.engine_class))
            return quiet_failure(host);
        // Set only once the script host has accepted the race, so that multi_race_close_race ends
        // exactly the races that were begun.
        host->scripts_bound = 1;
    }
    for (uint8_t p = 0; p < n; ++p) {
        if (orvane_course_open_presentation(l.pack, &host->selections[p], host->race_records[p], &host->rules[p],
                                            host->stores[p], &host->presentation_views[p], mirror) != 0)
            return multi_race_fail(host, "local race presentation %u", unsigned(p));
        // Checked for every player while opening, so missing item art ends the launch with a clear
        // message instead of a broken HUD during the race.
        const orvane_presentation& v = host->presentation_views[p];
        if (v.hud.item_graphics == nullptr || v.hud.item_graphic_count != kItemHudSelectors)
            return multi_race_fail(host, "course %u mode %s local %u: missing item HUD palette selectors; reimport your ROM",
                                   l.course, mode_name(l), unsigned(p));
    }
    // The one session takes its HUD setup from player 1's presentation. The same presentation also
    // supplies the road map below.
    orvane_presentation& first = host->presentation_views[0];
    if (orvane_gp_race_session_configure_hud(host->session, &first.gp_race_hud, &first.hud) != 0)
        return multi_race_fail(host, "local race HUD configuration players=%u", unsigned(n));

    // The drawn tile map: the course's, with a box tile on every item box's 8-pixel cell.
    const orvane_road_map_asset& map = first.road_map;
    host->tile_map_size = map.size;
    // Running out of memory gets its own message here. Any other bad status fails quietly and
    // keeps the text that is already current.
    const race_tile_map_status marked = race_tile_map_open(&map, host->session, &host->tile_map);
    if (marked == RACE_TILE_MAP_NO_MEMORY) return multi_race_fail(host, "local race out of memory");
    if (marked != RACE_TILE_MAP_OK) return quiet_failure(host);
    // Only a result of 1 counts as loaded. A missing image does not fail the race: the flag stays
    // 0 and the portrait is left unset further down.
    for (uint8_t p = 0; p < n; ++p)
        for (uint32_t k = 0; k < 2; ++k)
            host->roster_loaded[p][k] = orvane_character_roster_image(l.pack, l.characters[p], 5 + k,
                                                                      &host->roster_images[p][k]) == 1;
    // Racers are drawn as 3D models only beside an open catalog; without one they stay billboards.
    host->models_3d = 0;
    if (l.race_renderer) {
        // The catalog is optional, so a failed open prints a notice and the race goes on.
        if (orvane_model_catalog_open(&host->model_catalog, l.pack)) host->models_3d = 1;
        else std::fprintf(stderr, "Optional model catalog unavailable; using billboard art.\n");
    }
    // The scenes store addresses of members of the host and of the tile map, so these must already
    // be in place and must stay where they are while the scenes are in use.
    for (uint8_t p = 0; p < n; ++p) {
        orvane_race_scene& scene = host->scenes[p];
        const orvane_driver_tables& tables = host->rules[p].driver_tables;
        if (!orvane_race_scene_from_presentation(&scene, &host->presentation_views[p], tables.sine, tables.sine_count,
                                                 nullptr))
            return multi_race_fail(host, "local race HUD assets missing");
        race_tile_map_attach(&scene, host->tile_map, &map);
        scene.opponent_count = 0;
        // The opponents are the other players in ascending order: for player 1 of three, counted
        // from zero, they are players 0 and 2. Portraits are indexed by racer instead and include
        // the player's own.
        for (uint8_t q = 0; q < n; ++q) {
            if (q != p) scene.opponents[scene.opponent_count++] = &host->presentation_views[q].character;
            if (host->roster_loaded[q][0]) scene.portraits[player_racer(host, q)] = &host->roster_images[q][0];
        }
        scene.course_id = l.course;
        if (host->models_3d) {
            scene.scene_3d = &host->scene_3d;
            scene.model_catalog = &host->model_catalog;
            scene.player_model = l.characters[p];
            // Walks the players in the same order as the opponents above, so that entry k of both
            // lists means the same racer.
            uint32_t k = 0;
            for (uint8_t q = 0; q < n; ++q)
                if (q != p) scene.opponent_models[k++] = l.characters[q];
        }
    }
    return 1;
}

// Turns the session's current state into the pictures the renderer draws and keeps the last set
// for blending. multi_race_render reads only these copies and the snapshots for the racers, so it
// can draw several times between two ticks.
int multi_race_publish_presentations(multi_race_host* host, int after_tick) {
    // Read before the flag is set below. On the first call there is no earlier set, so blending
    // stays off; from the second call on, the old set is saved before it is overwritten.
    host->interpolation_ready = host->presentations_built;
    if (host->interpolation_ready)
        std::memcpy(host->previous_presentations, host->presentations, sizeof host->presentations);
    // Each build works on the selected player, so the selection comes first. Counting down makes
    // player 0 the last one.
    for (int p = local_count(host) - 1; p >= 0; --p) {
        if (orvane_gp_race_session_select_local(host->session, uint8_t(p)) != 0)
            return multi_race_fail(host, "local presentation player=%u tick=%u", unsigned(p), host->tick);
        // After a tick the snapshots are already fresh from multi_race_tick. Only a call outside a
        // tick has to take them here.
        if (!after_tick && orvane_gp_race_session_snapshot(host->session, &host->snapshots[p]) != 0)
            return multi_race_fail(host, "local presentation player=%u tick=%u", unsigned(p), host->tick);
        if (!orvane_gp_race_presentation_build(host->session, &host->snapshots[p], &host->presentations[p]))
            return multi_race_fail(host, "local presentation player=%u tick=%u", unsigned(p), host->tick);
    }
    host->presentations_built = 1;
    host->redraw = 1;
    // Leaves player 0 selected, the state in which the next tick starts. multi_race_replay_digest
    // restores the same selection after each of its ticks.
    orvane_gp_race_session_select_local(host->session, 0);
    return 1;
}

// Sets up the recording only when the environment variable is exactly "1". Otherwise it succeeds
// with `replay_inputs` still null, and that null is what turns recording off in multi_race_tick.
// It has to run before the first tick, because replay_check wants one recorded input for every
// tick.
int multi_race_prepare_local_replay(multi_race_host* host) {
    const char* v = std::getenv("TOVA_AID_VERIFY_LOCAL_REPLAY");
    if (!v || std::strcmp(v, "1") != 0) return 1;
    if (host->launch.script_host) return multi_race_fail(host, "local replay verification does not support scripts");
    // Plain malloc is enough, as the whole object is overwritten by the copy below. The input
    // buffer takes 131072 entries of 8 bytes, which is 1 MiB.
    host->replay_session = static_cast<orvane_gp_race_session*>(std::malloc(sizeof(orvane_gp_race_session)));
    host->replay_inputs = static_cast<uint16_t(*)[4]>(std::calloc(MULTI_RACE_REPLAY_CAPACITY, sizeof(uint16_t[4])));
    if (!host->replay_session || !host->replay_inputs)
        return multi_race_fail(host, "local replay recording allocation failed");
    const orvane_gp_race_session& live = *host->session;
    const orvane_driver_tables& t = live.driver_tables;
    // With a replacement table the terrain can change during the race. Relocation only moves
    // pointers that lie inside the session, so cells kept elsewhere would be changed by both
    // races. The setup therefore insists that the grid and its cells belong to the session itself.
    if (t.cell_replacement != nullptr &&
        (t.terrain_grid != &live.terrain.grid || live.terrain.grid.data != live.terrain.cells || live.terrain.size == 0))
        return multi_race_fail(host, "local replay mutable terrain is not owned");
    // The byte copy duplicates the state but also the live addresses, so make_self_contained must
    // follow before the copy is ticked.
    std::memcpy(host->replay_session, &live, sizeof live);
    make_self_contained(&live, host->replay_session);
    host->replay_count = 0;
    return 1;
}

// Advances all players by one tick, then derives everything that hangs on it: snapshots, aid
// counters, rumble, digest, audio, the tile map and the presentations. It returns 0 with the run
// marked failed as soon as one step fails.
int multi_race_tick(multi_race_host* host, const uint16_t buttons[4]) {
    const multi_race_launch& l = host->launch;
    orvane_gp_race_session& s = *host->session;
    const uint8_t n = local_count(host);
    if (host->replay_inputs) {
        // Tested before the write, so entry 131071 is the last one used and one more tick fails
        // the run instead of leaving the buffer.
        if (host->replay_count >= MULTI_RACE_REPLAY_CAPACITY)
            return multi_race_fail(host, "local replay recording limit reached");
        // The input is stored before the tick but counted only after the tick has succeeded, so
        // the count never includes a tick that did not complete.
        std::memcpy(host->replay_inputs[host->replay_count], buttons, sizeof(uint16_t[4]));
    }
    uint32_t phase = 0;
    const int status = orvane_gp_race_session_tick_locals(&s, buttons, &phase);
    if (status != 0)
        return multi_race_fail(host, "local race tick %u driver_status=%d roster_stage=%u", host->tick, status,
                               unsigned(s.tick_stage));
    ++host->tick;
    if (host->replay_inputs) ++host->replay_count;
    // The digest depends on the order of the players. multi_race_replay_digest goes from the last
    // to the first as well, and both must change together.
    for (int p = n - 1; p >= 0; --p) {
        orvane_gp_race_snapshot& snap = host->snapshots[p];
        if (!snapshot_player(host, &s, uint8_t(p), &snap, "tick")) return 0;
        const orvane_gp_racer& racer = gp_session_player_racer(&s);
        // A kart contact needs both a changed contact count and a hold timer above 1. Battle does
        // not look for it.
        if (!l.battle && snap.contact_count != host->contact_counts[p] && racer.contact_timer_38 > 1) {
            if (l.automation && !host->kart_contact_seen) {
                std::printf("Local kart contact: player=%u hold=%u impulse=%d,%d coins=%u\n", unsigned(p),
                            unsigned(racer.contact_timer_38), int(racer.motion_component_x),
                            int(racer.motion_component_y), unsigned(racer.coins));
                std::fflush(stdout);
            }
            // Stays set for the rest of the race, so the line above is printed once at most, for
            // the first contact found.
            host->kart_contact_seen = 1;
        }
        host->contact_counts[p] = snap.contact_count;
        if (snap.modern_rules_present) {
            // Counts rising edges, not ticks: applied tiers of 0, 1, 1, 0, 2 over five ticks give
            // two releases. A change from one non-zero tier straight to another is not a new
            // release.
            const uint8_t boosting = snap.modern_drift.modern_last_applied_tier ? 1 : 0;
            if (boosting && !host->drift_boosting[p]) ++host->drift_releases[p];
            host->drift_boosting[p] = boosting;
        }
        if (snap.air_rules_present) {
            // The same edge count for landing boosts: a boost that stays applied over several
            // ticks adds one.
            const uint8_t landing = snap.modern_air.air_last_applied ? 1 : 0;
            if (landing && !host->landing[p]) ++host->air_boosts[p];
            host->landing[p] = landing;
        }
        host->last_buttons[p] = buttons[p];
        if (l.rumble) step_rumble(host, uint8_t(p));
        // Every player's snapshot is mixed in on every tick, so a difference on one tick carries
        // on into the final digest.
        host->digest = multi_race_mix_snapshot(host->digest, &snap);
    }
    // The item random state belongs to the whole session, so it enters once per tick, after the
    // last player.
    host->digest = fold(host->digest, s.item_random_state, 4);
    // One sound mix serves the whole screen and follows player 1's buttons and snapshot.
    if (!gp_audio_render_race(&l.audio, buttons[0], &host->snapshots[0]))
        return multi_race_fail(host, "local race audio");
    // Counts the ticks since every local player finished, starting at 1 on the tick where that
    // first holds.
    if (all_finished(host)) ++host->finished_ticks;
    race_tile_map_refresh(host->tile_map, &host->presentation_views[0].road_map, &s);
    // The loop above has just taken the snapshots, so the call is told not to take them again.
    return multi_race_publish_presentations(host, 1);
}

// Plays the recorded inputs into the copy and returns the digest they lead to. It can match only
// if the live digest also started from the FNV offset. The copy is used up on the way: its state
// ends at the last tick, so a second call would not repeat the race.
int multi_race_replay_digest(multi_race_host* host, uint64_t* out) {
    auto* scratch = static_cast<orvane_gp_race_snapshot*>(std::malloc(sizeof(orvane_gp_race_snapshot)));
    if (!scratch) return multi_race_fail(host, "local replay snapshot allocation failed");
    orvane_gp_race_session& r = *host->replay_session;
    uint64_t digest = TOVA_FNV1A64_OFFSET;
    int ok = 1;
    for (uint32_t t = 0; t < host->replay_count && ok; ++t) {
        uint32_t phase = 0;
        // Needs the same inputs, in the recorded order, that the live session was given. A refused
        // tick ends the replay at once.
        if (orvane_gp_race_session_tick_locals(&r, host->replay_inputs[t], &phase) != 0) {
            ok = multi_race_fail(host, "local replay tick %u failed", t);
            break;
        }
        // Repeats the select, snapshot and mix sequence of the live tick, leaving out the
        // counters, rumble and audio, which do not enter the digest.
        for (int p = local_count(host) - 1; p >= 0 && ok; --p) {
            if (orvane_gp_race_session_select_local(&r, uint8_t(p)) != 0 ||
                orvane_gp_race_session_snapshot(&r, scratch) != 0) {
                ok = multi_race_fail(host, "local replay snapshot tick=%u player=%u failed", t, unsigned(p));
                break;
            }
            digest = multi_race_mix_snapshot(digest, scratch);
        }
        orvane_gp_race_session_select_local(&r, 0);
        digest = fold(digest, r.item_random_state, 4);
    }
    std::free(scratch);
    *out = digest;
    // After a failed tick or snapshot `out` holds only a partial digest, so it means something
    // only when the result is 1.
    return ok;
}

namespace {

// The replay must reach the live digest with every player finished, and in VS the same rows.
int replay_check(multi_race_host* host) {
    // A recording begun after the first tick would have fewer entries than the race has ticks.
    // That is reported here as its own error and not as a digest mismatch.
    if (host->replay_count != host->tick) return multi_race_fail(host, "local replay recording tick mismatch");
    uint64_t digest = 0;
    if (!multi_race_replay_digest(host, &digest)) return 0;
    orvane_gp_race_session& r = *host->replay_session;
    if (digest != host->digest || !orvane_gp_race_session_locals_finished(&r))
        return multi_race_fail(host, "local replay mismatch ticks=%u live=%016llx replay=%016llx", host->tick,
                               static_cast<unsigned long long>(host->digest), static_cast<unsigned long long>(digest));
    // The digest has no results rows in it, so VS also builds the table from both races and
    // compares it row by row, with the order counting as well. In Battle the digest and the
    // finished state are the whole check.
    if (!host->launch.battle) {
        int live_ok = 0, replay_ok = 0;
        const orvane_gp_race_end live_end = race_end_of(host->session, &live_ok);
        const orvane_gp_race_end replay_end = race_end_of(&r, &replay_ok);
        orvane_race_results a{}, b{};
        if (!live_ok || !replay_ok || orvane_vs_results_build(&live_end, &a) != 0 ||
            orvane_vs_results_build(&replay_end, &b) != 0 || a.vs.count != b.vs.count)
            return multi_race_fail(host, "local VS replay result construction mismatch");
        for (uint32_t k = 0; k < a.vs.count; ++k) {
            const orvane_vs_results_row& x = a.vs.rows[k];
            const orvane_vs_results_row& y = b.vs.rows[k];
            if (x.time != y.time || x.racer != y.racer || x.character != y.character || x.unfinished != y.unfinished)
                return multi_race_fail(host, "local VS replay result mismatch row=%u live_time=%u replay_time=%u", k,
                                       x.time, y.time);
        }
    }
    std::printf("Local replay: players=%u ticks=%u digest=%016llx PASS\n", unsigned(host->launch.players), host->tick,
                static_cast<unsigned long long>(host->digest));
    std::fflush(stdout);
    // Remembered so that building the results again does not replay the used-up copy.
    host->replay_verified = 1;
    return 1;
}

// Turns an unset variable into an empty string, so that callers can pass the result straight to
// strcmp.
const char* env_value(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

int multi_race_build_results(multi_race_host* host) {
    const multi_race_launch& l = host->launch;
    const uint8_t n = local_count(host);
    // The replay check comes first, so no results are built or reported from a race that it
    // rejects.
    if (host->replay_session && !host->replay_verified && !replay_check(host)) return 0;
    const char* air = env_value("TOVA_AID_MODERN_AIR");
    // Under automation the aid is also a test: each player must have had at least one landing
    // boost, otherwise the run fails although the race itself was completed.
    if (l.automation && (std::strcmp(air, "1") == 0 || std::strcmp(air, "once") == 0)) {
        for (uint8_t p = 0; p < n; ++p) {
            std::printf("Local Modern air: player=%u boosts=%u\n", unsigned(p), host->air_boosts[p]);
            if (host->air_boosts[p] == 0) return multi_race_fail(host, "Modern air player=%u had no landing boosts", p);
        }
    }
    int ok = 0;
    const orvane_gp_race_end end = race_end_of(host->session, &ok);
    if (l.battle) {
        if (!ok || orvane_battle_results_build(&end, &host->battle_results) != 0)
            return multi_race_fail(host, "Battle results phase=%02x", unsigned(roster_phase(host->session)));
        if (l.automation) {
            const orvane_battle_results& b = host->battle_results.battle;
            uint32_t balloons[4] = {};
            // The bound of 4 protects the local array. Rows that do not exist print as 0, so a
            // two-player line ends in "/0/0".
            for (uint32_t k = 0; k < b.count && k < 4; ++k) balloons[k] = b.rows[k].balloons;
            std::printf("Battle local result: players=%u ticks=%u winner=P%u balloons=%u/%u/%u/%u digest=%016llx\n",
                        unsigned(n), host->tick, unsigned(b.rows[0].racer) + 1, balloons[0], balloons[1],
                        balloons[2], balloons[3], static_cast<unsigned long long>(host->digest));
        }
    } else {
        if (!ok || orvane_vs_results_build(&end, &host->vs_results) != 0)
            return multi_race_fail(host, "VS results phase=%02x", unsigned(roster_phase(host->session)));
        const orvane_vs_results& v = host->vs_results.vs;
        // Asks for at least one charged drift release per player, but only when the session really
        // runs with the modern rules.
        if (l.automation && std::strcmp(env_value("TOVA_AID_MODERN_DRIFT"), "1") == 0 &&
            host->session->driver_tables.modern_rules) {
            for (uint8_t p = 0; p < n; ++p) {
                std::printf("VS Modern drift: player=%u releases=%u\n", unsigned(p), host->drift_releases[p]);
                if (host->drift_releases[p] == 0) return multi_race_fail(host, "VS Modern drift player=%u had no releases", p);
            }
        }
        if (l.automation) {
            uint32_t finished = 0;
            // Rows marked unfinished count as retired. With four rows and one of them unfinished
            // the line reads finished=3 retired=1.
            for (uint32_t k = 0; k < v.count; ++k) finished += v.rows[k].unfinished ? 0 : 1;
            std::printf("VS local result: players=%u ticks=%u finished=%u retired=%u digest=%016llx order", unsigned(n),
                        host->tick, finished, unsigned(v.count) - finished,
                        static_cast<unsigned long long>(host->digest));
            for (uint32_t k = 0; k < v.count; ++k)
                std::printf(" P%u:%u%s", unsigned(v.rows[k].racer) + 1, v.rows[k].time,
                            v.rows[k].unfinished ? "(retired)" : "");
            std::printf("\n");
        }
    }
    std::fflush(stdout);
    return 1;
}

void multi_race_pane_geometry(uint32_t players, uint16_t aspect_width, int output_width, int output_height,
                              size_t* columns, size_t* rows, size_t* pane_width) {
    // An unknown or empty output is treated as 960 by 640, which also keeps zero out of the
    // divisions below.
    const double w = output_width > 0 ? output_width : 960;
    const double h = output_height > 0 ? output_height : 640;
    size_t c = 2, r = 2;
    if (players <= 2) {
        // Compares the scale that one pane could reach in each arrangement. At 1920x1080 with base
        // width 240, side by side gives min(4, 6.75) = 4 and stacked gives min(8, 3.375) = 3.375,
        // so the panes stand side by side. At 960x640 both give 2, and the tie goes to stacked.
        const double b = aspect_width ? aspect_width : 240;
        const double side = std::min(w / (2 * b), h / 160);
        const double stacked = std::min(w / b, h / 320);
        c = side > stacked ? 2 : 1;
        r = side > stacked ? 1 : 2;
    }
    size_t pane = aspect_width;
    if (!pane) {
        // The width that gives a pane of height 160 the shape of its share of the output. Stacked
        // at 960x640 it is 960 * 2 * 160 / 640 = 480. Side by side at 1920x1080 it comes to 142
        // and is raised to 240.
        const uint64_t share = uint64_t(w) * r * 160 / (uint64_t(h) * c);
        pane = size_t(std::clamp<uint64_t>(share, 240, 1024));
    }
    *columns = c;
    *rows = r;
    *pane_width = pane;
}

// Fits the pixel buffer and the texture to the current output size. It runs at the start of every
// render, so a changed window is picked up there.
int multi_race_layout(multi_race_host* host) {
    int w = 0, h = 0;
    if (!SDL_GetCurrentRenderOutputSize(host->launch.renderer, &w, &h) || w <= 0 || h <= 0) {
        w = 960;
        h = 640;
    }
    size_t columns = 0, rows = 0, pane = 0;
    multi_race_pane_geometry(host->launch.players, host->launch.aspect_width, w, h, &columns, &rows, &pane);
    // When the grid and the pane width are unchanged the buffers are kept, so most window resizes
    // that only change the scale cost nothing.
    if (host->texture && columns == host->columns && rows == host->rows && pane == host->pane_width) return 1;
    // An internal scale of 0 counts as 1. Two stacked panes of width 480 at scale 2 need a buffer
    // of 960 by 640 pixels.
    const size_t s = host->launch.internal_scale ? host->launch.internal_scale : 1;
    const size_t width = pane * columns * s, height = rows * 160 * s;
    const multi_race_test_seam* seam = multi_race_active_seam();
    const bool refused = seam && seam->refuse_layout;
    // A refusal by the test seam looks like a failed allocation and takes the same error path.
    auto* pixels = refused ? nullptr : static_cast<uint32_t*>(std::calloc(width * height, sizeof(uint32_t)));
    SDL_Texture* texture = pixels ? SDL_CreateTexture(host->launch.renderer, SDL_PIXELFORMAT_ARGB8888,
                                                      SDL_TEXTUREACCESS_STREAMING, int(width), int(height))
                                  : nullptr;
    // The new buffer and texture are completed before the old pair is touched. If one of them
    // fails, both are released here and the host still owns a matching old pair.
    if (!pixels || !texture || !SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST)) {
        if (texture) SDL_DestroyTexture(texture);
        std::free(pixels);
        return multi_race_fail(host, "local pane layout %zux%zu", width, height);
    }
    if (host->texture) SDL_DestroyTexture(host->texture);
    std::free(host->pixels);
    host->pixels = pixels;
    host->texture = texture;
    host->columns = columns;
    host->rows = rows;
    host->pane_width = pane;
    // Turns blending off until the next tick publishes a new set, and asks for a redraw and an
    // immediate present, since the new buffer is still empty.
    host->interpolation_ready = 0;
    host->redraw = 1;
    host->present_now = 1;
    return 1;
}

namespace {

// The world digest of the resize aid: every player's snapshot, then the random states.
uint64_t world_digest(const multi_race_host* host) {
    // Built afresh from the current snapshots instead of growing with each tick like the host's
    // digest. It also takes in the visual random state, which that digest leaves out.
    uint64_t h = TOVA_FNV1A64_OFFSET;
    for (int p = local_count(host) - 1; p >= 0; --p) h = multi_race_mix_snapshot(h, &host->snapshots[p]);
    h = fold(h, host->session->visual_random_state, 4);
    return fold(h, host->session->item_random_state, 4);
}

// Proves that resizing the window during a pause leaves the race alone. Stage 1 saves the
// reference values, stages 2 and 3 compare against them, and every other stage passes straight
// through.
int capture_resize_aid(multi_race_host* host, const orvane_software_frame* frame) {
    if (!host->resize_aid || host->resize_stage < 1 || host->resize_stage > 3) return 1;
    const uint8_t stage = host->resize_stage;
    const bool two = host->launch.players == 2;
    // Two players are expected stacked, then side by side, then stacked again. Three or four
    // players keep the 2x2 grid in all stages.
    const size_t want_columns = two ? (stage == 2 ? 2 : 1) : 2;
    const size_t want_rows = two ? (stage == 2 ? 1 : 2) : 2;
    const uint16_t aspect = host->launch.aspect_width;
    if (!host->paused || host->results_shown || host->columns != want_columns || host->rows != want_rows ||
        (aspect && aspect != host->pane_width))
        return multi_race_fail(host, "local resize aid: invalid paused layout stage=%u", unsigned(stage));
    const uint64_t world = world_digest(host);
    const uint32_t checksum = orvane_software_frame_checksum(frame);
    bool same = true;
    if (stage == 1) {
        host->resize_saved_tick = host->tick;
        host->resize_saved_digest = host->digest;
        host->resize_saved_world = world;
        host->resize_saved_checksum = checksum;
        host->resize_saved_pane_width = host->pane_width;
    } else {
        // The tick, the running digest and the current world must all be unchanged. The saved tick
        // alone would miss a change made to the world without a tick.
        same = host->tick == host->resize_saved_tick && host->digest == host->resize_saved_digest &&
               world == host->resize_saved_world;
        // The wide window must really give wider panes, unless a fixed aspect width rules that
        // out.
        if (stage == 2 && !aspect) same = same && host->pane_width > host->resize_saved_pane_width;
        // Back at the first size, the picture itself must also match, by checksum and by pane
        // width.
        if (stage == 3)
            same = same && checksum == host->resize_saved_checksum && host->pane_width == host->resize_saved_pane_width;
    }
    if (!same)
        return multi_race_fail(host, "local resize aid: paused world/HUD or simulation changed stage=%u",
                               unsigned(stage));
    static const char* const vs_names[] = {"vs-resize-stacked", "vs-resize-side", "vs-resize-restored"};
    static const char* const names[] = {"local-resize-before", "local-resize-wide", "local-resize-restored"};
    orvane_screen_capture(frame, two && !host->launch.battle ? vs_names[stage - 1] : names[stage - 1]);
    std::printf("Local resize view: stage=%u players=%u width=%zu columns=%zu rows=%zu\n", unsigned(stage),
                unsigned(host->launch.players), host->pane_width, host->columns, host->rows);
    std::fflush(stdout);
    // Moves on only after a successful capture, so the next render sets the window for the
    // following stage.
    host->resize_stage = uint8_t(stage + 1);
    return 1;
}

// The resize aid's window step while the paused menu is open.
int resize_window_step(multi_race_host* host) {
    // Waits until the pause menu's opening timer has reached 12, the same point at which the pause
    // captures are taken. After stage 3 the window is left alone.
    if (!host->resize_aid || !host->paused || host->pause_menu.opening_timer <= 11 || host->resize_stage > 3) return 1;
    if (host->resize_stage == 0) host->resize_stage = 1;
    SDL_Window* window = SDL_GetRenderWindow(host->launch.renderer);
    const bool two = host->launch.players == 2;
    const uint8_t stage = host->resize_stage;
    int w = 0, h = 0;
    if (two) {
        // Two players go from 240x320, which stacks panes of width 240, to 800x160, which puts
        // panes of width 400 side by side, and back. In the 2x2 grid, 480x320 gives width 240 and
        // 746x320 gives 373.
        w = stage == 2 ? (host->launch.aspect_width ? 480 : 800) : 240;
        h = stage == 2 ? 160 : 320;
    } else {
        w = stage == 2 ? 746 : 480;
        h = 320;
    }
    if (window) {
        SDL_SetWindowSize(window, w, h);
        // Waits for the pending resize, so that the layout below measures the new size and not the
        // old one.
        SDL_SyncWindow(window);
    }
    return multi_race_layout(host);
}

// Gives a view of pane p that shares the host's pixels; nothing is copied. Panes run left to right
// and then down, so with two columns pane 3 is column 1 of row 1.
orvane_software_frame pane_view(const multi_race_host* host, size_t p) {
    orvane_software_frame v = host->frame;
    const size_t s = orvane_software_frame_scale(&host->frame);
    const size_t stride = orvane_software_frame_stride(&host->frame);
    const size_t column = p % host->columns, row = p / host->columns;
    // The stride counts buffer pixels, while width and height stay unscaled. With scale 2, pane
    // width 240 and stride 960, pane 3 starts at 160 * 2 * 960 + 240 * 2 = 307680.
    v.pixels = host->pixels + row * 160 * s * stride + column * host->pane_width * s;
    v.width = host->pane_width;
    v.height = 160;
    v.stride = stride;
    return v;
}

bool impact_old(const orvane_gp_race_snapshot& s, uint32_t age) {
    for (const orvane_impact_slot& slot : s.impact_slots)
        if (slot.active && slot.age > age) return true;
    return false;
}

// Shows the pause menu, the results or the entry card through the menu calls. The caller takes 1
// as shown and presented, 0 as failed and -1 as nothing to show, in which case it presents the
// frame itself.
int render_modern(multi_race_host* host) {
    const multi_race_launch& l = host->launch;
    const orvane_race_menu_calls& calls = l.menu_calls;
    const bool battle = l.battle != 0;
    // Each branch closes the menus it does not show before it presents its own. The results come
    // before the pause, so a host with both flags set shows the results.
    if (host->paused && !host->results_shown) {
        calls.results_closed(host->menu_host);
        return calls.present_pause(host->menu_host, l.renderer, &host->frame, l.fit_scaling, &host->pause_menu,
                                   battle ? "Battle" : "VS Race", battle ? "battle-local-pause-ui" : "vs-pause-modern");
    }
    if (host->results_shown) {
        calls.pause_closed(host->menu_host);
        orvane_race_results_card card{};
        card.pack = l.pack;
        card.title = battle ? "Battle Results" : "VS Results";
        card.subtitle = "Local Multiplayer";
        card.course = l.course;
        static const char* const actions[] = {"Continue"};
        card.action_labels[0] = actions[0];
        card.action_count = 1;
        card.hint = "Enter / A / Start: Continue";
        card.tick = host->results_ticks;
        const bool vs = !battle;
        const orvane_battle_results& b = host->battle_results.battle;
        const orvane_vs_results& v = host->vs_results.vs;
        card.row_count = vs ? v.count : b.count;
        // Bounded by the four rows of names below, whatever count the results report.
        for (uint32_t k = 0; k < card.row_count && k < 4; ++k) {
            static const char* const names[4] = {"Player 1", "Player 2", "Player 3", "Player 4"};
            orvane_race_results_row& row = card.rows[k];
            // The mask keeps the racer index within 0..3, the range of the names and the launch's
            // characters.
            const uint8_t racer = (vs ? v.rows[k].racer : b.rows[k].racer) & 3;
            row.driver_id = l.characters[racer];
            row.name = names[racer];
            // VS rows are already in finishing order, so the row number is the position. Battle
            // uses the stored rank, which starts at 0: rank 0 is shown as 1.
            row.position = vs ? k + 1 : uint32_t(b.rows[k].rank) + 1;
            row.highlight = k == 0;
            if (!vs) std::snprintf(row.time, sizeof row.time, "%u balloons", unsigned(b.rows[k].balloons));
            else if (v.rows[k].unfinished) std::snprintf(row.time, sizeof row.time, "Retired");
            else modern_menu_host_format_time(row.time, sizeof row.time, v.rows[k].time);
        }
        return calls.present_results(host->menu_host, l.renderer, &host->frame, l.fit_scaling, &card,
                                     battle ? "battle-local-modern" : "vs-results-modern");
    }
    const orvane_gp_race_snapshot& s = host->snapshots[0];
    const uint32_t length = host->session->runtime.session.countdown_ticks;
    const uint32_t elapsed = length > s.countdown_remaining ? std::min<uint32_t>(length - s.countdown_remaining, 47) : 0;
    // The card covers the first 48 ticks of the countdown. With a length of 200 and 190 ticks
    // left, `elapsed` is 10. If more ticks are left than the length, the unsigned difference wraps
    // to a huge number and no card is shown.
    if (s.phase == ORVANE_RACE_PHASE_COUNTDOWN && length - s.countdown_remaining < 48) {
        calls.pause_closed(host->menu_host);
        calls.results_closed(host->menu_host);
        orvane_race_entry_card card{};
        card.pack = l.pack;
        card.label = battle ? "Local Battle" : "VS Race";
        card.detail = "Ready to race";
        card.course = l.course;
        card.elapsed = elapsed;
        card.total = 48;
        return calls.present_transition(host->menu_host, l.renderer, &host->frame, l.fit_scaling, &card,
                                        battle ? "battle-local-entry" : "vs-entry-modern");
    }
    return -1;  // nothing modern to show
}

}  // namespace

// Says only whether the current mode permits blending. Whether an earlier set of presentations
// exists is a separate flag, and multi_race_render requires both.
int multi_race_interpolation_allowed(const multi_race_host* host) {
    return host->launch.interpolate && host->focused && !host->paused && !host->results_shown;
}

// Draws every pane into the one shared buffer, lays the pause menu, results or script message over
// it and presents it. It changes no race state, so it may run more often than the ticks do.
int multi_race_render(multi_race_host* host, uint32_t alpha) {
    const multi_race_launch& l = host->launch;
    // Both steps can replace the buffer, so they must come before the frame and the pane views
    // take pointers into it.
    if (!resize_window_step(host) || !multi_race_layout(host)) return 0;
    orvane_software_frame& f = host->frame;
    const size_t s = l.internal_scale ? l.internal_scale : 1;
    if (!orvane_software_frame_init(&f, host->pixels, host->pane_width * host->columns, host->rows * 160))
        return multi_race_fail(host, "local render frame");
    // The scale, text and artwork settings are applied again after every init, and before any pane
    // view copies them from the frame.
    f.scale = uint8_t(s);
    f.ui_text = &host->ui_text;
    f.artwork_lod = l.artwork_lod;
    orvane_software_frame_clear(&f, 0xFF000000u);
    // Without blending the newest presentation is drawn as it is and `alpha` has no effect.
    const bool blend = multi_race_interpolation_allowed(host) && host->interpolation_ready;
    const bool window = host->tick >= 320 && host->tick <= 351;
    const char* prefix = l.battle ? "battle-local" : "vs";
    for (uint8_t p = 0; p < local_count(host); ++p) {
        orvane_software_frame view = pane_view(host, p);
        orvane_gp_race_presentation shown;
        const orvane_gp_race_presentation* draw = &host->presentations[p];
        if (blend) {
            orvane_race_interpolate(&host->previous_presentations[p], &host->presentations[p], alpha, &shown);
            // The presentation aid counts only real in-between pictures: ticks 320 to 351, an
            // alpha strictly between 0 and 0x10000, and blended data that differs from the newest
            // set.
            if (host->presentation_aid && window && alpha > 0 && alpha < 0x10000 &&
                std::memcmp(&shown, &host->presentations[p], sizeof shown) != 0)
                ++host->interpolated;
            draw = &shown;
        }
        if (!orvane_race_scene_render(&host->scenes[p], draw, &view))
            return multi_race_fail(host, "local render scene player=%u scale=%zu stride=%zu", unsigned(p), s,
                                   view.stride);
        const orvane_gp_race_snapshot& snap = host->snapshots[p];
        if (!trial_draw_official(l.pack, snap.cirrel_visible, snap.cirrel_art_bank, snap.cirrel_x, snap.cirrel_y,
                                 snap.cirrel_scale, &view))
            return multi_race_fail(host, "local render official player=%u", unsigned(p));
        // The countdown and the input display are alternatives, so the buttons appear only once
        // the countdown phase is over.
        if (snap.phase == ORVANE_RACE_PHASE_COUNTDOWN) {
            if (!orvane_gp_countdown_render(l.pack, snap.phase, host->session->runtime.session.countdown_ticks,
                                            snap.countdown_remaining, snap.elapsed_ticks, &view))
                return multi_race_fail(host, "local render countdown player=%u", unsigned(p));
        } else if (l.input_display) {
            // The stick stays centred at 0, 0 for a player without a pad, whose buttons are still
            // shown.
            int16_t x = 0, y = 0;
            const uint8_t pad = host->assignment.slots[p].pad;
            if (pad < 4 && host->gamepads[pad]) orvane_sdl_gamepad_stick(host->gamepads[pad], &x, &y);
            orvane_input_display_render(&view, 50, 135, host->last_buttons[p], x, y);
        }
        char label[8];
        std::snprintf(label, sizeof label, "P%u", unsigned(p) + 1);
        orvane_menu_text(l.pack, &view, 4, 142, label);
        if (std::getenv("TOVA_SCREEN_DIR")) {
            if (snap.air_rules_present) orvane_screen_capture_air(&view, prefix, &snap.modern_air);
            if (host->kart_contact_seen && !l.battle) orvane_screen_capture(&f, "vs-kart-contact");
            if (impact_old(snap, 1)) orvane_screen_capture(&f, l.battle ? "battle-local-impact" : "vs-impact");
            if (!l.battle) {
                for (const orvane_coin_effect& coin : snap.dropped_coins.slots)
                    if (coin.state != 0 && coin.age > 11) {
                        orvane_screen_capture(&f, "vs-dropped-coin");
                        break;
                    }
            }
        }
    }
    // A black line across the top pixel row of the lower panes separates them from the upper ones.
    if (host->rows == 2)
        orvane_software_frame_rect(&f, 0, 160, host->pane_width * host->columns, 1, 0xFF000000u);
    // Three players leave the fourth cell of the grid without a pane, so it gets a small panel
    // with the mode's name.
    if (l.players == 3) {
        orvane_software_frame fourth = pane_view(host, 3);
        orvane_software_frame centre{};
        orvane_software_frame_native_view(&centre, &fourth, 1);
        orvane_menu_panel(l.pack, &centre, 56, 56, 128, 48);
        const char* word = l.battle ? "BATTLE" : "VS";
        orvane_menu_text_centered(l.pack, &centre, 120, 72, word);
    }
    // Taken after all panes and before the overlays, so the checksum covers the race picture and
    // not the pause menu.
    if (!capture_resize_aid(host, &f)) return 0;

    // The overlays: a 240-wide view in the middle of the frame.
    orvane_software_frame band = f;
    const size_t stride = orvane_software_frame_stride(&f);
    // Centres a band of height 160. With two rows it starts at line (320 - 160) / 2 = 80 and so
    // lies across both; with one row it starts at 0.
    band.pixels = host->pixels + (host->rows * 160 - 160) / 2 * s * stride;
    band.height = 160;
    band.stride = stride;
    orvane_software_frame overlay{};
    orvane_software_frame_native_view(&overlay, &band, 1);
    const char* capture = nullptr;
    if (!l.modern_ui && !host->results_shown && host->paused) {
        orvane_menu_palette_source palette{};
        const orvane_menu_palette_source* source =
            trial_pause_palette(&host->presentation_views[0].gp_results, &palette);
        const int drawn = orvane_pause_menu_render_menu_palette(l.pack, &host->pause_menu, source, &overlay);
        // Results 0 and 2 of the menu drawing are both accepted; any other value fails the run.
        if (drawn != 0 && drawn != 2) return multi_race_fail(host, "local pause menu");
        if (host->pause_menu.opening_timer >= 12) capture = l.battle ? "battle-local-pause" : "vs-pause";
    } else if (!l.modern_ui && host->results_shown) {
        // The results board replaces the race picture, so the panes drawn above are wiped first.
        orvane_software_frame_clear(&f, 0xFF000000u);
        const orvane_presentation& v = host->presentation_views[0];
        const int drawn = l.battle ? orvane_battle_board_render(&v.gp_standings, &v.gp_results, &host->battle_results,
                                                                l.engine_class, &overlay)
                                   : orvane_vs_board_render(&v.gp_standings, &v.gp_results, &host->vs_results,
                                                            l.engine_class, &overlay);
        if (!drawn) return multi_race_fail(host, "local results board");
        capture = l.battle ? "battle-local-results" : "vs-results";
    }
    // Script messages give way to the pause menu and the results, which use the same middle band.
    if (l.script_host && !host->paused && !host->results_shown) {
        const char* message = orvane_script_host_message(l.script_host);
        if (message) {
            orvane_menu_notice(l.pack, &overlay, message);
            capture = l.battle ? "battle-local-script" : "vs-script-message";
        }
    }
    if (capture) orvane_screen_capture(&f, capture);
    const char* race_frame = std::getenv("TOVA_RACE_FRAME");
    // Written once per run, on the first render at or after tick 300, overlays included.
    if (race_frame && race_frame[0] && !host->race_frame_written && host->tick >= 300) {
        if (!orvane_software_frame_write_ppm(&f, race_frame))
            return multi_race_fail(host, "local race frame %s", race_frame);
        host->race_frame_written = 1;
    }
    if (l.modern_ui) {
        const int shown = render_modern(host);
        if (shown == 0) return multi_race_fail(host, "local modern menus");
        // The menu calls have already presented this frame, so presenting it again below would
        // cover the modern menu.
        if (shown == 1) return 1;
        // No modern menu applies any more, so both are told to close before the plain race picture
        // is presented.
        if (host->menu_host) {
            l.menu_calls.pause_closed(host->menu_host);
            l.menu_calls.results_closed(host->menu_host);
        }
    }
    if (!orvane_software_frame_present(l.renderer, host->texture, &f, l.fit_scaling))
        return multi_race_fail(host, "local present");
    orvane_race_start_timing_frame();
    return 1;
}

// Releases everything the race side owns. It also serves after an open that stopped halfway:
// members that were never set are null, and free and delete accept null.
void multi_race_close_race(multi_race_host* host) {
    // The script host is told first, while the session still exists, and the session's hooks are
    // cleared before its memory goes.
    if (host->scripts_bound) {
        orvane_script_host_end_race(host->launch.script_host);
        if (host->session) host->session->script_hooks = nullptr;
    }
    // Covers all four slots and not just the players in use. These objects came from new and need
    // delete, while the session and the plain buffers below go through free.
    for (uint8_t p = 0; p < 4; ++p) {
        delete host->race_records[p];
        delete host->stores[p];
        host->race_records[p] = nullptr;
        host->stores[p] = nullptr;
    }
    orvane_model_catalog_close(&host->model_catalog);
    orvane_scene_3d_close(&host->scene_3d);
    host->models_3d = 0;
    std::free(host->session);
    std::free(host->replay_session);
    std::free(host->replay_inputs);
    std::free(host->tile_map);
    std::free(host->pixels);
    if (host->texture) SDL_DestroyTexture(host->texture);
    // Cleared so that no freed address stays behind. multi_race_layout, for one, takes a non-null
    // texture as a sign that its buffers can be kept.
    host->session = host->replay_session = nullptr;
    host->replay_inputs = nullptr;
    host->tile_map = nullptr;
    host->pixels = nullptr;
    host->texture = nullptr;
}
