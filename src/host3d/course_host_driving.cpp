// The driving tick: the course selector, the free-camera preview, a pending launch, the intro
// camera and the single-player Time Trial with its recording, saved ghost, personal best and
// replay; after every accepted tick the pose pair and the presentation publishing.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/message.h"
#include "platform/menu_input.h"
#include "frontend/pause_menu.h"
#include "host3d/course_host_internal.h"
#include "race3d/record_files.h"
#include "race3d/time_trial.h"

namespace host3d {

namespace {

// Recording buffer sizes of 4, 8 and 12 MiB, from which begin_trial picks by variant. A run that
// outgrows its buffer loses the recording, not the race.
constexpr uint64_t recording_plain = 0x400000, recording_items = 0x800000, recording_actors = 0xC00000;

bool declares_actors(const orvane_course_3d_host* h) { return h->trial_declares_actors != 0; }

// Null while no collision index is kept, so begin_trial calls keep_collision_index before it asks
// for the mesh.
const orvane_mesh* course_mesh(const orvane_course_3d_host* h) {
    return h->collision ? orvane_mesh_collision_index_course(h->collision) : nullptr;
}

// The countdown whose zero state marks a placement reset: the respawn freeze.
bool held(const orvane_mesh_racer& r) { return r.run.kart.hold_ticks != 0; }

// A course without a shot 0 leaves intro_running at 0, and the trial ticks from the next call on.
void start_intro(orvane_course_3d_host* h) {
    orvane_course_3d_intro_shot_info shot{};
    h->intro_running = orvane_course_3d_intro_shot(&h->course, 0, &shot) ? 1 : 0;
    h->intro_shot = 0;
    h->intro_tick = 0;
}

// Playback of a recorded run in the variant the course's content asks for (actors, items, plain).
uint32_t init_playback(orvane_course_3d_host* h, orvane_mesh_replay_playback* playback, orvane_replay_reader* reader,
                       orvane_mesh_racer* racer, orvane_mesh_items* items, orvane_mesh_course_actors* actors) {
    // With items off both pointers go in as null, because the actors variant receives them whether
    // or not the race has items.
    const orvane_mesh_items_config* owner = h->items_enabled ? &h->item_owner : nullptr;
    if (!h->items_enabled) items = nullptr;
    // Actors are tested first, as that variant carries the items too. The recording calls in
    // begin_trial, tick_trial and finish_trial choose in the same order, so a run is read back in
    // the variant it was written in.
    if (declares_actors(h))
        return orvane_mesh_replay_playback_init_actors(playback, reader, &h->compatibility, racer, items, owner, actors,
                                                       &h->actor_config);
    if (h->items_enabled)
        return orvane_mesh_replay_playback_init_items(playback, reader, &h->compatibility, racer, items, owner);
    return orvane_mesh_replay_playback_init(playback, reader, &h->compatibility, racer);
}

// The ghost file exists but cannot be raced against: race without it and never write over it.
void ghost_unusable(orvane_course_3d_host* h, const char* reason) {
    h->ghost_unusable = 1;
    std::snprintf(h->ghost_unusable_reason, sizeof h->ghost_unusable_reason, "%s", reason);
    char text[160];
    std::snprintf(text, sizeof text, "saved ghost unusable (%s); racing without it", reason);
    trial_error(h, text);
}

// Returns 0 only when the save paths cannot be built, which stops the start. A missing ghost is
// normal, and an unusable one is reported while the race goes on without it.
int load_ghost(orvane_course_3d_host* h) {
    if (!orvane_mesh_store_path(h->data_dir, &h->compatibility, 1, h->ghost_path, sizeof h->ghost_path) ||
        !orvane_mesh_store_path(h->data_dir, &h->compatibility, 0, h->best_path, sizeof h->best_path)) {
        h->ghost_path[0] = h->best_path[0] = 0;
        return trial_error(h, "cannot create mesh save paths");
    }
    const uint32_t status = orvane_mesh_ghost_load(h->ghost_path, &h->compatibility, &h->ghost_bytes, &h->ghost_size);
    if (status == ORVANE_MESH_STORE_NOT_FOUND) return 1;
    if (status != ORVANE_MESH_STORE_OK) {
        // These two statuses mark the file itself as bad, which lets finish_trial replace it.
        // After any other failure the file is left alone.
        h->ghost_damaged = status == ORVANE_MESH_STORE_INVALID || status == ORVANE_MESH_STORE_INCOMPATIBLE;
        ghost_unusable(h, orvane_mesh_store_status_name(status));
        return 1;
    }
    // The ghost starts from copies of the trial's racer, items and actors, so begin_trial has to
    // have set those up already and not yet ticked them.
    h->ghost_racer = h->trial_racer;
    h->ghost_items = h->items;
    h->ghost_actors = h->actors;
    h->ghost_memory = {h->ghost_bytes, h->ghost_size, 0};
    orvane_replay_memory_reader(&h->ghost_reader, &h->ghost_memory);
    const uint32_t init = init_playback(h, &h->ghost_playback, &h->ghost_reader, &h->ghost_racer, &h->ghost_items,
                                        &h->ghost_actors);
    if (init != ORVANE_MESH_REPLAY_OK) {
        std::free(h->ghost_bytes);
        h->ghost_bytes = nullptr;
        h->ghost_size = 0;
        // The file was read but its contents do not start a run, so it counts as damaged and may
        // be replaced by a new best.
        h->ghost_damaged = 1;
        ghost_unusable(h, "invalid saved ghost initial state");
        return 1;
    }
    h->ghost_active = 1;
    return 1;
}

void end_replay(orvane_course_3d_host* h) {
    h->replay_active = 0;
    reset_audio_events(h);
}

}  // namespace

// The flags fall together with the buffers: the recording writer and the ghost playback work on
// this memory, so leaving either flag up would let a later tick use freed bytes.
void free_trial_buffers(orvane_course_3d_host* h) {
    std::free(h->recording_bytes);
    h->recording_bytes = nullptr;
    h->recording_capacity = 0;
    h->recording_memory = {};
    h->recording = 0;
    std::free(h->ghost_bytes);
    h->ghost_bytes = nullptr;
    h->ghost_size = 0;
    h->ghost_active = 0;
}

void reset_audio_events(orvane_course_3d_host* h) {
    // The next published tick snaps the camera and restarts the particles.
    h->chase_valid = 0;
    h->chase_failed = 0;
    h->vfx_started = 0;
    // Counted up rather than set, so each reset gives the audio view a reset_serial that differs
    // from the last one.
    h->audio_reset_serial += 1;
    h->ticks_since_start = 0;
    h->audio_tick = 0;
    std::memset(h->audio_reports, 0, sizeof h->audio_reports);
    std::memset(h->audio_reactions, 0, sizeof h->audio_reactions);
    std::memset(h->hazard_reactions, 0, sizeof h->hazard_reactions);
    std::memset(h->audio_buttons, 0, sizeof h->audio_buttons);
    for (orvane_course_3d_item_input& input : h->item_inputs) input = {};
    h->actor_events = {};
    h->hazard_events = {};
}

// Starts the trial and also restarts it from the menu. The running state is dropped first and
// driving is raised only at the end, so a refusal on the way leaves the host not driving.
int begin_trial(orvane_course_3d_host* h) {
    h->replay_active = 0;
    h->driving = 0;
    h->paused = 0;
    h->world_valid = 0;
    h->snapshot_valid = 0;
    close_models(h);
    if (!h->configured || !h->course_open) return trial_error(h, "missing driver/save configuration");
    if (!load_physics(h, h->meta.default_profile, 2)) return trial_error(h, "missing or invalid physics profile");

    if (!keep_collision_index(h)) return 0;

    if (!resolve_karts(h, &h->driver, 1)) {
        // The reason stands in h->error, the buffer trial_error writes, so it is passed on from a
        // copy.
        char text[256];
        std::snprintf(text, sizeof text, "%s", h->error);
        return trial_error(h, text);
    }
    const uint32_t kart = h->racer_karts[0];
    // Without rules scaled for this driver and kart the race runs on the base rules.
    if (!scaled_rules(h, h->driver, kart, &h->racer_rules[0])) h->racer_rules[0] = h->base_rules;
    char text[256] = "";
    h->trial_racer = {};
    if (orvane_mesh_time_trial_init(&h->trial_racer, &h->course, &h->racer_rules[0], 0, text, sizeof text) != 0)
        return trial_error(h, text[0] ? text : "invalid Time Trial start");
    h->trial_racer.collision_mesh = course_mesh(h);
    h->trial_declares_actors = orvane_mesh_time_trial_declares_actors(&h->course) ? 1 : 0;
    if (!prepare_items(h) || !prepare_actors(h)) return 0;

    orvane_mesh_compatibility& k = h->compatibility;
    // The identity of this run: course, driver, rules profile, tick rate, kart and content digest.
    // The recording header, the save paths and the ghost load all use it, so it has to be complete
    // before any of them.
    k = {h->course.course_id, h->driver, h->racer_rules[0].profile_id, h->racer_rules[0].profile_tag, ORVANE_MESH_TICK_NUMERATOR, ORVANE_MESH_TICK_DENOMINATOR, {}, kart};
    std::memcpy(k.content_digest, h->content_digest, sizeof k.content_digest);

    // A restart arrives here with the buffers of the run before, which are released before the new
    // one is allocated.
    free_trial_buffers(h);
    const uint64_t capacity = declares_actors(h) ? recording_actors : h->items_enabled ? recording_items
                                                                                       : recording_plain;
    h->recording_bytes = static_cast<uint8_t*>(std::malloc(capacity));
    if (!h->recording_bytes) return trial_error(h, "recording allocation failed");
    h->recording_capacity = capacity;
    h->recording_memory = {h->recording_bytes, capacity, 0};
    orvane_replay_memory_writer(&h->recording_writer, &h->recording_memory);
    const orvane_mesh_items* items = h->items_enabled ? &h->items : nullptr;
    const orvane_mesh_items_config* owner = h->items_enabled ? &h->item_owner : nullptr;
    const uint32_t seed = h->items_enabled ? h->item_seed : 0;
    uint32_t header = 0;
    // The header takes the starting state, so it is written before the first tick changes the
    // racer, the items or the actors.
    if (declares_actors(h))
        header = orvane_mesh_replay_write_header_actors(&h->recording_writer, &k, &h->trial_racer, items, owner, seed,
                                                        &h->actors, &h->actor_config);
    else if (h->items_enabled)
        header = orvane_mesh_replay_write_header_items(&h->recording_writer, &k, &h->trial_racer, items, owner, seed);
    else
        header = orvane_mesh_replay_write_header(&h->recording_writer, &k, &h->trial_racer);
    if (header != ORVANE_MESH_REPLAY_OK) return trial_error(h, "recording header failed");
    h->recording = 1;

    // Empty paths switch saving off: without a data directory they stay empty, and finish_trial
    // then skips both the personal best and the ghost.
    h->ghost_path[0] = h->best_path[0] = 0;
    h->ghost_unusable = 0;
    h->ghost_damaged = 0;
    h->ghost_unusable_reason[0] = 0;
    if (h->data_dir[0] != 0 && !load_ghost(h)) return 0;

    h->driving = 1;
    h->paused = 0;
    h->preview = 0;
    h->replay_active = 0;
    // Also wipes the line an unusable ghost has just left, since the race did start; that reason
    // stays in ghost_unusable_reason.
    h->error[0] = 0;
    h->lap_mark = h->best_lap = 0;
    h->result_ticks = 0;
    h->menu_cursor = 0;
    reset_audio_events(h);
    std::printf("3D Time Trial start: course=%u driver=%u profile=%u revision=%u ghost=%u\n", k.course, k.driver,
                k.profile, k.revision, h->ghost_active);
    if (kart != 0) std::printf("3D Time Trial kart: kart=%u\n", kart);
    return 1;
}

// Closes the recording, updates the personal best and then, if this run matches the best, saves it
// as the ghost. Failures are reported but do not undo the finish.
void finish_trial(orvane_course_3d_host* h) {
    h->result_ticks = 0;
    h->menu_cursor = 0;
    const orvane_mesh_racer& r = h->trial_racer;
    if (h->recording) {
        const orvane_mesh_items* items = h->items_enabled ? &h->items : nullptr;
        uint32_t end = 0;
        if (declares_actors(h))
            end = orvane_mesh_replay_write_end_actors(&h->recording_writer, &r, items, &h->actors);
        else if (h->items_enabled)
            end = orvane_mesh_replay_write_end_items(&h->recording_writer, &r, items);
        else
            end = orvane_mesh_replay_write_end(&h->recording_writer, &r);
        if (end != ORVANE_MESH_REPLAY_OK) {
            // Without its end the recording is worthless: clearing the flag keeps it from being
            // saved as a ghost and makes begin_replay refuse it.
            h->recording = 0;
            trial_error(h, "recording finalization failed");
        }
    }
    if (h->best_path[0] != 0) {
        const orvane_mesh_personal_best run{r.run.finish_ticks, h->best_lap};
        orvane_mesh_personal_best best{};
        uint32_t improved = 0;
        char kept[ORVANE_COURSE_3D_HOST_PATH + 8];
        const uint32_t status = orvane_mesh_personal_best_update(h->best_path, &h->compatibility, &run, &best,
                                                                 &improved, kept, sizeof kept);
        if (status != ORVANE_MESH_STORE_OK) {
            char text[96];
            std::snprintf(text, sizeof text, "personal best not saved (%s)", orvane_mesh_store_status_name(status));
            trial_file_error(h, text, h->best_path);
        } else if (kept[0] != 0) {
            record_kept_aside(h->best_path, kept);
        }
        // Compares totals instead of asking improved, so equalling the best time saves the ghost
        // too, while a better lap in a slower run does not.
        if (status == ORVANE_MESH_STORE_OK && h->recording && run.total_ticks == best.total_ticks) {
            char text[160];
            // The ghost could not be used, yet its file was not found to be bad, so it is kept
            // even though this run is the best.
            if (h->ghost_unusable && !h->ghost_damaged) {
                std::snprintf(text, sizeof text, "saved ghost unusable (%s); not replaced", h->ghost_unusable_reason);
                trial_file_error(h, text, h->ghost_path);
            } else {
                // Only the bytes written so far are saved, not the whole buffer: position is the
                // length of the recording.
                const uint32_t saved =
                    orvane_mesh_ghost_save(h->ghost_path, &h->compatibility, h->recording_bytes,
                                           h->recording_memory.position, h->ghost_damaged, kept, sizeof kept);
                if (saved != ORVANE_MESH_STORE_OK) {
                    std::snprintf(text, sizeof text, "ghost not saved (%s)", orvane_mesh_store_status_name(saved));
                    trial_file_error(h, text, h->ghost_path);
                } else {
                    if (kept[0] != 0) record_kept_aside(h->ghost_path, kept);
                    h->ghost_unusable = h->ghost_damaged = 0;
                }
            }
        }
    }
    std::printf("3D Time Trial finish: course=%u ticks=%u laps=%u checksum=%016llx recording=%u\n",
                h->course.course_id, r.run.tick, r.run.laps,
                static_cast<unsigned long long>(orvane_mesh_time_trial_checksum(&r.run)), h->recording);
}

// Replays the run just recorded from a freshly built start. replay_active goes up only after each
// step has succeeded, so a failure leaves the result menu in place.
void begin_replay(orvane_course_3d_host* h) {
    if (!h->recording) {
        trial_error(h, "no complete recording");
        return;
    }
    char text[256] = "";
    h->replay_racer = {};
    // Uses the trial racer's own rules, since a replay under other rules would drift away from the
    // recorded run.
    if (orvane_mesh_time_trial_init(&h->replay_racer, &h->course, h->trial_racer.rules, 0, text, sizeof text) != 0) {
        trial_error(h, text[0] ? text : "invalid replay start");
        return;
    }
    h->replay_racer.collision_mesh = course_mesh(h);
    // The reader is bounded by the bytes written, so playback cannot run on into the unused rest
    // of the buffer.
    h->replay_memory = {h->recording_bytes, h->recording_memory.position, 0};
    orvane_replay_memory_reader(&h->replay_reader, &h->replay_memory);
    h->replay_items = h->items;
    // The items copied above are in their end-of-race state; the same seed sets them back to the
    // start the recording was made from.
    if (h->items_enabled && orvane_mesh_items_init(&h->replay_items, &h->item_owner, h->item_seed, text, sizeof text) != 0) {
        trial_error(h, text[0] ? text : "invalid replay item world");
        return;
    }
    if (!orvane_mesh_course_actors_init_on_course(&h->actor_config, course_mesh(h), &h->replay_actors, text,
                                                  sizeof text)) {
        trial_error(h, text[0] ? text : "invalid replay actor world");
        return;
    }
    const uint32_t status = init_playback(h, &h->replay_playback, &h->replay_reader, &h->replay_racer,
                                          &h->replay_items, &h->replay_actors);
    if (status != ORVANE_MESH_REPLAY_OK) {
        trial_error(h, orvane_mesh_replay_status_name(status));
        return;
    }
    // The poses belong to the trial racer, so they are dropped and the first replay tick starts a
    // new pair.
    h->world_valid = 0;
    h->snapshot_valid = 0;
    reset_audio_events(h);
    h->replay_active = 1;
    h->result_ticks = 0;
}

// Serves both the pause menu and the result menu. The entries mean resume, restart and leave while
// paused, and race again, replay and leave after the finish.
void trial_menu(orvane_course_3d_host* h, uint16_t pressed) {
    // Adding 2 steps back by one without going below zero: from entry 0, (0 + 2) % 3 gives 2.
    if (pressed & ORVANE_MENU_UP) h->menu_cursor = (h->menu_cursor + 2) % 3;
    if (pressed & ORVANE_MENU_DOWN) h->menu_cursor = (h->menu_cursor + 1) % 3;
    if (h->paused && (pressed & (ORVANE_MENU_BACK | ORVANE_MENU_PAUSE))) {
        orvane_course_3d_host_set_paused(h, 0);
        return;
    }
    if (!h->paused && (pressed & ORVANE_MENU_BACK)) {
        h->driving = 0;
        return;
    }
    if ((pressed & ORVANE_MENU_CONFIRM) == 0) return;
    switch (h->menu_cursor) {
        case 0:
            if (h->paused)
                orvane_course_3d_host_set_paused(h, 0);
            else
                begin_trial(h);
            break;
        case 1:
            if (h->paused)
                begin_trial(h);
            else
                begin_replay(h);
            break;
        default:
            h->driving = 0;
            h->paused = 0;
            break;
    }
}

namespace {

void tick_selector(orvane_course_3d_host* h, uint16_t buttons) {
    // A press is a button down now and up on the tick before: with 0x0003 now and 0x0001 before,
    // only 0x0002 remains.
    const uint16_t pressed = buttons & static_cast<uint16_t>(~h->previous_buttons);
    if (h->launch_pending) {
        // Cleared before the attempt, so a refused launch is tried once and not again on each
        // tick; launch_failed then tells the caller.
        h->launch_pending = 0;
        h->previous_buttons = buttons;
        if (begin_selected_race(h))
            start_intro(h);
        else
            h->launch_failed = 1;
        return;
    }
    // Confirm races a listed course that has a profile. For one without, it falls through and
    // opens the preview further down.
    if (!h->preview && h->filtered_count > 0 && h->selected < h->listing_count &&
        h->listing[h->selected].profile != 0 && (pressed & ORVANE_MENU_CONFIRM)) {
        h->previous_buttons = buttons;
        if (begin_selected_race(h)) start_intro(h);
        return;
    }
    h->previous_buttons = buttons;
    h->selector_ticks += 1;
    if (pressed & ORVANE_MENU_BACK) {
        if (h->preview)
            h->preview = 0;
        else
            h->active = 0;
        return;
    }
    if (!h->preview) {
        if (h->filtered_count == 0) return;
        if (pressed & (ORVANE_MENU_UP | ORVANE_MENU_DOWN)) {
            // A selection missing from the filtered list counts as entry 0, so Down then goes to
            // entry 1.
            uint64_t at = 0;
            for (uint64_t k = 0; k < h->filtered_count; ++k)
                if (h->filtered[k] == h->selected) at = k;
            const uint64_t n = h->filtered_count;
            // n is added before the subtraction because the index is unsigned: with 4 courses, Up
            // from 0 gives (0 + 4 - 1) % 4 = 3.
            at = (pressed & ORVANE_MENU_UP) ? (at + n - 1) % n : (at + 1) % n;
            h->selected = h->filtered[at];
            if (!select_course(h)) {
                std::fprintf(stderr, "%s\n", h->error);
                h->active = 0;
                return;
            }
        }
        if (pressed & (ORVANE_MENU_CONFIRM | ORVANE_MENU_PAUSE)) {
            reset_camera(h);
            h->preview = 1;
            // The press that opens the preview is also a camera control, so the camera ignores
            // input until all buttons are up.
            h->wait_release = 1;
            std::printf("3D course preview: course=%u name=%s\n", h->course.course_id, h->meta.name ? h->meta.name : "");
        }
    } else if (!h->wait_release) {
        // Holds x, y, z, heading and pitch, with the angles in radians.
        double* c = h->camera;
        if (pressed & ORVANE_MENU_PAUSE) reset_camera(h);
        if (buttons & ORVANE_MENU_LEFT) c[3] -= 0.025;
        if (buttons & ORVANE_MENU_RIGHT) c[3] += 0.025;
        if (buttons & ORVANE_MENU_EARLIER) c[2] -= 0.2;
        if (buttons & ORVANE_MENU_LATER) c[2] += 0.2;
        if (buttons & ORVANE_MENU_CONFIRM) c[4] += 0.015;
        if (buttons & ORVANE_MENU_SELECT) c[4] -= 0.015;
        // Stops the pitch short of straight up or down, which would be about 1.57.
        c[4] = std::fmin(1.3, std::fmax(-1.3, c[4]));
        c[3] = std::fmod(c[3], 2.0 * M_PI);
        const double step = (buttons & ORVANE_MENU_UP) ? 0.35 : (buttons & ORVANE_MENU_DOWN) ? -0.35
                                                                                             : 0.0;
        // Moves level along the heading, whatever the pitch. Heading 0 faces -y as in
        // reset_camera, so one step forward from there takes 0.35 off y.
        c[0] += step * std::sin(c[3]);
        c[1] -= step * std::cos(c[3]);
        for (int i = 0; i < 3; ++i) c[i] = std::fmin(4096.0, std::fmax(-4096.0, c[i]));
    }
    if (buttons == 0) h->wait_release = 0;
}

// One trial tick: advance the race, publish its events for audio, record it, time the lap, advance
// the ghost and finish if the line was crossed. A finished run takes menu input instead.
void tick_trial(orvane_course_3d_host* h, uint32_t input, uint16_t pressed) {
    orvane_mesh_racer& racer = h->trial_racer;
    if (racer.run.phase == orvane_mesh_phase_finished) {
        trial_menu(h, pressed);
        return;
    }
    if (pressed & ORVANE_MENU_PAUSE) {
        orvane_course_3d_host_set_paused(h, 1);
        return;
    }
    const bool actors = declares_actors(h);
    // Kept so that log_actor_turn can compare the actors before and after the tick.
    if (actors) h->actors_before = h->actors;
    const uint32_t laps = racer.run.laps;
    const orvane_course_3d_item_input& in = h->item_inputs[0];
    const uint8_t item_input[4] = {in.use_item, in.aim_down, in.aim_up, in.recover};
    const uint8_t none[4] = {};
    const uint8_t* item_bytes = h->items_enabled ? item_input : none;
    // The same four item inputs packed for the recording, use_item in the lowest byte: use_item 1
    // and recover 1 give 0x01000001. It has to agree with item_bytes, or a replay would be fed
    // other input than the race was.
    const uint32_t item_word = h->items_enabled ? (uint32_t{in.use_item} | (uint32_t{in.aim_down} << 8) |
                                                   (uint32_t{in.aim_up} << 16) | (uint32_t{in.recover} << 24))
                                                : 0;
    orvane_mesh_items* items = h->items_enabled ? &h->items : nullptr;
    const orvane_mesh_items_config* owner = h->items_enabled ? &h->item_owner : nullptr;
    uint8_t publication[14] = {};
    char text[256] = "";
    int status = 0;
    if (actors)
        status = orvane_mesh_time_trial_tick_actors(&racer, items, owner, &h->actors, &h->actor_config, input,
                                                    item_bytes, publication, &h->actor_events, &h->hazard_events, text,
                                                    sizeof text);
    else if (h->items_enabled)
        status = orvane_mesh_time_trial_tick_items(&racer, items, owner, input, item_bytes, publication,
                                                   &h->actor_events, text, sizeof text);
    else
        status = orvane_mesh_time_trial_tick(&racer, input, publication, text, sizeof text);
    // A refused tick ends the drive before anything of it is recorded or published.
    if (status != 0) {
        trial_error(h, text[0] ? text : orvane_mesh_status_name(status));
        h->driving = 0;
        return;
    }
    if (actors)
        log_actor_turn(h, &h->actors, &h->actors_before, &h->hazard_events,
                       h->items_enabled ? h->items.status.racers[0].spin_left : 0);
    for (uint32_t e = 0; e < h->actor_events.count && e < ORVANE_MESH_ITEM_EVENTS; ++e)
        if (h->actor_events.events[e].kind == 3) h->audio_reactions[0] = 2;
    // Comes after the item events, so a reaction to a hazard in the same tick replaces the item's.
    if (publication[13] != 0) {
        h->audio_reactions[0] = publication[13];
        h->hazard_reactions[0] = publication[13];
        std::printf("3D hazard hit: course=%u tick=%u racer=0 reaction=%u\n", h->course.course_id, racer.run.tick,
                    publication[13]);
    }
    std::memcpy(h->audio_reports[0], publication, sizeof publication);
    // The upper half of the input word holds the buttons: 0x00050000 gives 5.
    h->audio_buttons[0] = static_cast<uint16_t>(input >> 16);
    h->ticks_since_start += 1;

    // Written after the tick, because the recorder takes the resulting state along with the input.
    // If writing fails the race goes on without a recording.
    if (h->recording) {
        uint32_t written = 0;
        if (actors)
            written = orvane_mesh_replay_write_tick_actors(&h->recording_writer, input, item_word, &racer, items,
                                                           &h->actors);
        else if (h->items_enabled)
            written = orvane_mesh_replay_write_tick_items(&h->recording_writer, input, item_word, &racer, items);
        else
            written = orvane_mesh_replay_write_tick(&h->recording_writer, input, &racer);
        if (written != ORVANE_MESH_REPLAY_OK) {
            h->recording = 0;
            trial_error(h, "recording limit or write failure");
        }
    }
    if (racer.run.laps != laps) {
        // The lap's length is the run time since the last mark: marks at 1800 and 3500 give laps
        // of 1800 and 1700 ticks, and best_lap ends at 1700. A best_lap of 0 means no lap yet.
        const uint32_t lap = racer.run.run_ticks - h->lap_mark;
        if (h->best_lap == 0 || lap < h->best_lap) h->best_lap = lap;
        h->lap_mark = racer.run.run_ticks;
    }
    if (h->ghost_active) {
        // The ghost moves once for each accepted trial tick, so it stays in step and stands still
        // while the race is paused.
        const uint32_t ghost = orvane_mesh_replay_playback_tick(&h->ghost_playback, nullptr);
        if (ghost != ORVANE_MESH_REPLAY_OK) {
            h->ghost_active = 0;
            // Reaching the end of its recording is the ghost's normal exit and is not reported.
            if (ghost != ORVANE_MESH_REPLAY_COMPLETE) trial_error(h, orvane_mesh_replay_status_name(ghost));
        }
    }
    // Comes last: the final tick has to be in the recording and the last lap in best_lap before
    // finish_trial closes the one and stores the other.
    if (racer.run.phase == orvane_mesh_phase_finished) finish_trial(h);
}

void tick_replay(orvane_course_3d_host* h, uint16_t pressed) {
    // Ending the replay leads back to the result menu, as the trial racer behind it is still in
    // its finished phase.
    if (pressed & ORVANE_MENU_BACK) {
        end_replay(h);
        return;
    }
    if (pressed & ORVANE_MENU_PAUSE) {
        orvane_course_3d_host_set_paused(h, 1);
        return;
    }
    uint8_t publication[14] = {};
    // Feeds the recorded inputs and fills the same event records as a live tick, so the audio view
    // reads a replay like a race.
    const uint32_t status = orvane_mesh_replay_playback_tick_actor_events(
        &h->replay_playback, nullptr, publication, &h->actor_events, declares_actors(h) ? &h->hazard_events : nullptr);
    if (status == ORVANE_MESH_REPLAY_COMPLETE) {
        end_replay(h);
        h->result_ticks = 0;
        std::printf("3D Time Trial replay: PASS course=%u ticks=%u\n", h->course.course_id,
                    h->replay_playback.ticks_played);
    } else if (status != ORVANE_MESH_REPLAY_OK) {
        end_replay(h);
        trial_error(h, orvane_mesh_replay_status_name(status));
    } else {
        std::memcpy(h->audio_reports[0], publication, sizeof publication);
        h->ticks_since_start += 1;
    }
}

}  // namespace

// Routes the tick: the selector while not driving, the replay or the trial while running,
// otherwise the pause menu.
void tick_driving(orvane_course_3d_host* h, uint32_t input, uint16_t buttons) {
    if (!h->driving) {
        tick_selector(h, buttons);
        return;
    }
    const uint16_t pressed = buttons & static_cast<uint16_t>(~h->previous_buttons);
    h->previous_buttons = buttons;
    h->selector_ticks += 1;
    h->result_ticks += 1;
    if (!h->paused) {
        if (h->replay_active)
            tick_replay(h, pressed);
        else
            tick_trial(h, input, pressed);
        return;
    }
    // The pause menu takes no input until every button is up, so a button still held cannot pick
    // an entry.
    if (h->wait_release) {
        if (buttons == 0) h->wait_release = 0;
        return;
    }
    // The pause page gets the press first; the menu sees it only if pause_page returns 0.
    if (!pause_page(h, pressed)) trial_menu(h, pressed);
}

// Wraps the tick with the work for drawing: it notes the poses before, ticks, then builds the
// previous and current pose pair and publishes camera, animation and effects. The intro and race
// modes return before that.
void host_tick_driving(orvane_course_3d_host* h, uint32_t input, uint16_t buttons) {
    if (h->intro_running && h->driving && !h->paused) {
        const uint16_t pressed = buttons & static_cast<uint16_t>(~h->previous_buttons);
        // Kept up to date during the intro as well, so the press that skips it is not seen again
        // as a Pause on the first race tick.
        h->previous_buttons = buttons;
        h->selector_ticks += 1;
        orvane_course_3d_intro_shot_info shot{};
        if (pressed & (ORVANE_MENU_CONFIRM | ORVANE_MENU_PAUSE)) {
            h->intro_running = 0;
        } else if (orvane_course_3d_intro_shot(&h->course, h->intro_shot, &shot)) {
            // A shot of 90 ticks gives way to the next when the counter reaches 90. The next shot
            // is looked up at once, so the intro ends in the same tick as its last shot.
            if (++h->intro_tick >= shot.ticks) {
                h->intro_shot += 1;
                h->intro_tick = 0;
                if (!orvane_course_3d_intro_shot(&h->course, h->intro_shot, &shot)) h->intro_running = 0;
            }
        } else {
            h->intro_running = 0;
        }
        return;
    }
    if (race_mode(h)) {
        // This entry carries a single input, which goes to the first player; the other three get
        // 0.
        const orvane_course_3d_local_input inputs[4] = {input, 0, 0, 0};
        host_tick_locals(h, inputs, buttons);
        return;
    }

    // Reports and reactions last one tick. Clearing them here keeps an old one from sounding again
    // when the tick that follows advances nothing.
    std::memset(h->audio_reports, 0, sizeof h->audio_reports);
    std::memset(h->audio_reactions, 0, sizeof h->audio_reactions);
    if (h->driving) h->audio_tick += 1;
    const orvane_mesh_racer* shown = h->replay_active ? &h->replay_racer : &h->trial_racer;
    const uint32_t tick_before = shown->run.tick;
    const bool held_before = held(*shown);
    const bool ghost_before = h->ghost_active != 0;
    // Read even without a ghost; the value counts only when one was active both before and after
    // the tick.
    const bool ghost_held_before = held(h->ghost_racer);
    orvane_render_pose pre[2] = {};
    bool pre_valid = false;
    if (h->driving) {
        pre_valid = orvane_render_pose_from_kart(&pre[0], &shown->run.kart) == 1;
        if (ghost_before) pre_valid = pre_valid && orvane_render_pose_from_kart(&pre[1], &h->ghost_racer.run.kart) == 1;
    }

    tick_driving(h, input, buttons);

    if (!h->driving) {
        h->snapshot_valid = 0;
        return;
    }
    const orvane_mesh_racer* now = h->replay_active ? &h->replay_racer : &h->trial_racer;
    // Starting or leaving a replay changes which racer is shown, and two different racers must not
    // be blended into one movement.
    const bool same = now == shown;
    // Any change of the freeze counts, going into it or coming out of it.
    const bool player_reset = held(*now) != held_before;
    const bool continuous = pre_valid && same && h->snapshot_valid && h->snapshot_ghost == h->ghost_active &&
                            !h->paused && now->run.phase != orvane_mesh_phase_finished && !player_reset;
    // The race did not advance, so the pose pair and everything published from it stay as they
    // are.
    if (continuous && now->run.tick == tick_before) return;
    orvane_render_pose next[2] = {};
    if (!orvane_render_pose_from_kart(&next[0], &now->run.kart) ||
        (h->ghost_active && !orvane_render_pose_from_kart(&next[1], &h->ghost_racer.run.kart))) {
        h->snapshot_valid = 0;
        return;
    }
    const bool ghost_reset = h->ghost_active && ghost_before && held(h->ghost_racer) != ghost_held_before;
    for (int i = 0; i < 2; ++i) {
        if (!continuous) {
            // After a break both poses are the new one, so the kart appears in place instead of
            // sliding there from the old spot.
            h->previous_poses[i] = next[i];
        } else if (ghost_reset) {
            // When the ghost enters or leaves its freeze, both karts take the poses read just
            // before this tick as their previous ones.
            h->previous_poses[i] = pre[i];
        } else {
            h->previous_poses[i] = h->current_poses[i];
        }
        h->current_poses[i] = next[i];
    }
    h->snapshot_ghost = h->ghost_active;
    h->snapshot_valid = 1;
    // Set to 1 when the movement cannot continue from the tick before: another racer, no time
    // passed, or a respawn freeze beginning or ending.
    const uint32_t r = same && now->run.tick > tick_before && !player_reset ? 0u : 1u;
    // A separate bit, so that r | g can report either reset or both, from 0 to 3.
    const uint32_t g = ghost_reset ? 2u : 0u;
    // A failure to publish is logged and the race carries on; driving stays as it is.
    if (!publish_chase(h, r)) std::fprintf(stderr, "%s\n", h->error);
    if (!publish_animation(h, r | g)) std::fprintf(stderr, "%s\n", h->error);
    publish_vfx(h, g, static_cast<int>(r));
}

}  // namespace host3d

using namespace host3d;

void orvane_course_3d_host_tick_driving(orvane_course_3d_host* h, orvane_course_3d_local_input input,
                                        uint16_t buttons) {
    if (!h || !h->active) return;
    host_tick_driving(h, input, buttons);
    // Called after each active tick, including one that has just ended the drive or left the
    // selector.
    return_launched(h);
}
