// New content for a new mod selection or driving profile: composed and built completely on the
// "content-load" worker behind the loading screen (the replacement, a record of its own), then
// swapped into the application record in one step on the main thread once the settings are
// saved. The running content is never patched: the player sees the old content or the new one.
#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "shell/game_shell_internal.h"
#include "shell/host_handoffs.h"
#include "shell/loading_window.h"
#include "shell/race_start.h"
#include "shell/shell_mods.h"
#include "audio/route_audio_scene.h"
#include "canvas/menu_names.h"
#include "host3d/course_host.h"
#include "mod_scripts/script_host.h"
#include "mods/mod_identity.h"
#include "mods/mod_identity_record.h"
#include "platform/startup_timing.h"
#include "present2d/software_render_target.h"
#include "workshop/course_editor_host.h"

// The commit copies the content part (everything before the base pack view) from the
// replacement over the running record; the record must stay a plain record for that.
static_assert(std::is_trivially_copyable_v<game_application>, "the application record is copied bytewise");

namespace {

// The position in this list is the phase number: the worker starts at 0 and moves to 1 with
// orvane_load_phase. The count of 2 passed to orvane_loading_run_detail has to follow the length
// of this list.
const char* const prepare_phases[] = {"Checking mod content and order", "Preparing courses, music and menus"};

// The stable part begins with the base pack view.
constexpr size_t content_part_size() { return offsetof(game_application, base); }


// Shared by the full content close and by game_shell_close_course_hosts. Each pointer is cleared
// once its object is closed, so nothing that reads the record later finds a closed host or editor.
void close_course_hosts(game_application* record) {
    // A test drive runs in the editor's own host: the set-aside host goes back first.
    if (record->kept_course_host) {
        // Overwriting course_host closes nothing: during a test drive it is only a borrowed
        // pointer to the editor's host. Without this step the last close below would hit the
        // editor's host and the set-aside one would leak.
        record->course_host = record->kept_course_host;
        record->kept_course_host = nullptr;
    }
    course_editor_host_close(record->editor);
    record->editor = nullptr;
    orvane_course_3d_host_close(record->course_host);
    record->course_host = nullptr;
}

// Content-dependent objects a record owns, closed in the order of the shell's close.
void close_content(game_application* record) {
    orvane_ui_background_host_close(&record->backgrounds);
    close_course_hosts(record);
    // On a commit carry_run_state has already moved the output queue out of this audio object, so
    // closing it here does not take the playing stream down with it.
    game_shell_close_audio(record);
    delete record->presentation;
    record->presentation = nullptr;
    // This buffer is released with free, not delete, so whoever sets quick_run_input has to
    // allocate it with malloc or a relative of it.
    std::free(record->quick_run_input);
    record->quick_run_input = nullptr;
}

// Writes a validated selection into a settings record. The worker uses it for the replacement's
// settings, the commit for the copy that goes to the settings file, so both end up with the same
// ids in the same order.
void copy_selection(orvane_settings* settings, const orvane_mod_manager_candidate* candidate) {
    settings->mod_count = uint8_t(candidate->count);
    // Slots past the new count must not keep old ids: going from three mods to one leaves slots 1
    // and 2 zeroed.
    std::memset(settings->mods, 0, sizeof settings->mods);
    for (uint64_t i = 0; i < candidate->count && i < ORVANE_SETTINGS_MAX_MODS; ++i)
        std::memcpy(settings->mods[i], candidate->ids[i], sizeof settings->mods[i]);
    std::memcpy(settings->asset_sources, candidate->sources.ids, sizeof settings->asset_sources);
}

// What belongs to the whole run moves from the running record into the replacement before the
// replacement's content part is copied over the running one.
void carry_run_state(game_application* to, game_application* from) {
    // The pointer is copied as it stands, although it may aim into the running record. The
    // record's aid_copy is not touched here; reaim settles the final pointer after the swap.
    to->aid = from->aid;
    to->settings_path[0] = '\0';
    std::memcpy(to->settings_path, from->settings_path, sizeof to->settings_path);
    to->aid_clock_ns = from->aid_clock_ns;
    to->aid_iterations = from->aid_iterations;
    to->aid_passed = from->aid_passed;
    to->aid_environment = from->aid_environment;
    to->tour = from->tour;
    to->single_captures = from->single_captures;
    to->aid_logged_page = from->aid_logged_page;
    to->aid_time_trial_finished = from->aid_time_trial_finished;
    to->aid_presentations = from->aid_presentations;
    to->aid_between_ticks = from->aid_between_ticks;
    to->aid_moving = from->aid_moving;
    to->aid_3d = from->aid_3d;
    to->record_file = from->record_file;
    to->record_tick = from->record_tick;
    to->replay_status = from->replay_status;
    to->window = from->window;
    to->renderer = from->renderer;
    to->texture = from->texture;
    to->aid_target = from->aid_target;
    to->gamepad = from->gamepad;
    to->frequency = from->frequency;
    to->running = from->running;
    to->quit = from->quit;
    to->failed = from->failed;
    to->failed_step = from->failed_step;
    to->message_failed = from->message_failed;
    to->menu_ticks = from->menu_ticks;
    to->first_menu_frame_marked = from->first_menu_frame_marked;
    to->target = from->target;
    to->menu_host = from->menu_host;
    to->store_view = from->store_view;
    to->menu_input = from->menu_input;
    // The handles now belong to the replacement alone. Clearing them here keeps a single owner
    // between this call and the bytewise copy, while the old content is being closed. A new handle
    // added to the copies above needs a matching line here.
    from->record_file = nullptr;
    from->window = nullptr;
    from->renderer = nullptr;
    from->texture = nullptr;
    from->aid_target = nullptr;
    from->gamepad = nullptr;
    from->target = orvane_software_render_target{};
    from->menu_host = modern_menu_host{};
    // The output stream goes with the new audio director; the old one keeps none to close.
    if (to->audio && from->audio) {
        // This has to happen before close_content runs on the old record, which closes the old
        // audio object and whatever queue it still holds.
        to->audio->output = from->audio->output;
        from->audio->output = orvane_sdl_audio_queue{};
    }
}

// After the bytewise copy, the record's pointers into itself still aim at the replacement.
void reaim(game_application* app, const game_application* from) {
    // Tells whether an address lies within the replacement's own bytes, the end excluded. It only
    // compares addresses, but the replacement must still be allocated when reaim runs, so the
    // commit deletes it afterwards.
    auto inside = [&](const void* pointer) {
        const char* p = static_cast<const char*>(pointer);
        const char* begin = reinterpret_cast<const char*>(from);
        return p >= begin && p < begin + sizeof(game_application);
    };
    // These arrays are members of the record, so the copied pointers still lead into the
    // replacement, which is about to be deleted. Any new member that points at another member of
    // the same record needs a line here too.
    app->config.slots = app->slots;
    app->config.course_sets = app->course_sets;
    app->flow.config.slots = app->slots;
    app->flow.config.course_sets = app->course_sets;
    app->audio_stream.buffer = app->audio_commands;
    app->target.frame.ui_text = &app->ui_text;
    // The old value only serves as a yes or no: a record that had an aid gets its own aid_copy,
    // one without stays at null.
    app->aid = app->aid ? &app->aid_copy : nullptr;
    app->base_pack = &app->base;
    // Packs owned by a mods view or a driving profile lie outside the replacement and keep their
    // address. Without mods or profile the pointer is already the running record's base, which
    // also lies outside the replacement, so the test leaves it alone.
    if (inside(app->pack) || !app->pack) app->pack = &app->base;
    if (inside(app->pack_3d) || !app->pack_3d) app->pack_3d = &app->base;
    app->notice_pointer = app->notice;
}

// Writes the line shown under the loading title, such as "1 mod: A" or "2 mods: A, B", in load
// order. A list that is too long is cut at 511 characters.
void prepare_detail_line(const game_application* app, char detail[512]) {
    const uint64_t count = app->manager ? orvane_mod_manager_count(app->manager) : 0;
    if (count == 0) {
        std::snprintf(detail, 512, "No mods: original game content");
        return;
    }
    size_t used = size_t(std::snprintf(detail, 512, "%u mod%s: ", unsigned(count), count == 1 ? "" : "s"));
    for (uint64_t i = 0; i < count && used < 511; ++i) {
        const char* label = game_shell_mod_label(app->manager, orvane_mod_manager_id(app->manager, i));
        // snprintf returns the length it wanted, not what it wrote, so used can pass the end of
        // the buffer. With used at 500 and a piece of 20 characters, 11 are stored, used becomes
        // 520 and the loop condition stops before 512 - used could wrap around.
        int written = std::snprintf(detail + used, 512 - used, "%s%s", i ? ", " : "", label);
        if (written < 0) break;
        used += size_t(written);
    }
}

}  // namespace

// Width in pixels for the menu frame: 240 unless wide backgrounds are on and there is a renderer
// to ask. Because it queries the renderer, game_application_prepare_async calls it before the
// worker starts and hands the result over in the context.
uint32_t game_shell_menu_width(const game_application* app) {
    const orvane_settings& s = app->settings;
    if (!s.wide_ui_backgrounds || !app->renderer) return 240;
    return uint32_t(orvane_software_frame_window_width(app->renderer, s.aspect_width));
}

void game_shell_prepare_detail(const game_application* app, char detail[512]) { prepare_detail_line(app, detail); }

// Frees only what the replacement owns itself. The packs, the mods view and the scripts it points
// to stay with the candidate or the driving profile and must be released separately. Null is
// accepted, which the allocation failure path relies on.
void game_shell_close_replacement(game_application* replacement) {
    if (!replacement) return;
    close_content(replacement);
    delete replacement;
}

// Drops a prepared pair that will not be applied. The replacement goes first because its packs,
// mods view and scripts are borrowed from the candidate. Both pointers are cleared, so calling
// this again is harmless to the record.
void game_shell_discard_mod_candidate(game_application* app) {
    game_shell_close_replacement(app->replacement);
    app->replacement = nullptr;
    orvane_mod_manager_candidate_free(app->candidate);
    app->candidate = nullptr;
}

void game_shell_close_course_hosts(game_application* app) { close_course_hosts(app); }

// For callers on the main thread: it measures the menu width through the renderer. The worker
// calls the form with an explicit width instead.
game_application* game_shell_prepare_replacement(game_application* app, const orvane_asset_pack* pack_2d,
                                                 const orvane_asset_pack* pack_3d, orvane_mods* mods,
                                                 char message[256]) {
    return game_shell_prepare_replacement_width(app, pack_2d, pack_3d, mods, game_shell_menu_width(app), message);
}

// Builds a complete second record and proves it by use: content is prepared, audio commands are
// applied and one menu frame is drawn into a scratch buffer. Any failure closes the whole record
// and returns null with the reason in message; on success message stays empty. Packs and mods are
// borrowed, so they must outlive the result, and the caller keeps ownership of them on failure.
game_application* game_shell_prepare_replacement_width(game_application* app, const orvane_asset_pack* pack_2d,
                                                       const orvane_asset_pack* pack_3d, orvane_mods* mods,
                                                       uint32_t width, char message[256]) {
    message[0] = '\0';
    char suffix[ORVANE_DRIVING_PROFILE_SUFFIX_SIZE] = {};
    // Checked before anything is allocated, so this exit has nothing to clean up. The suffix
    // depends on the 2D pack and the mirror setting, and game_shell_prepare_content takes it
    // below.
    if (!orvane_driving_profile_progress_suffix(pack_2d, app->settings.mirror_mode, suffix)) {
        std::snprintf(message, 256, "Selected modern drift content is invalid");
        return nullptr;
    }
    // A lower width is raised, so the scratch frame has at least 240 x 160 = 38400 pixels.
    if (width < 240) width = 240;
    auto* r = new (std::nothrow) game_application{};
    std::vector<uint32_t> pixels;
    bool frame_ok = r != nullptr;
    if (frame_ok) {
        // The vector throws when memory runs out, while the nothrow allocations return null. Both
        // are turned into the same flag so that one exit handles every allocation failure and no
        // exception leaves the worker.
        try {
            pixels.resize(size_t(width) * 160);
        } catch (...) {
            frame_ok = false;
        }
    }
    if (r) r->presentation = new (std::nothrow) orvane_frontend_presentation_context{};
    if (!frame_ok || !r->presentation) {
        game_shell_close_replacement(r);
        std::snprintf(message, 256, "Cannot allocate menu validation owners");
        return nullptr;
    }
    r->base = app->base;
    // Aims at the running record's base, not at the copy made in the line above: the base lies
    // outside the part that a commit overwrites, so this address stays valid after the swap.
    r->base_pack = &app->base;
    r->profile_pack = app->profile_pack;
    r->pack = pack_2d;
    r->pack_3d = pack_3d;
    // The mods view stays the candidate's until the commit hands the same view over.
    r->mods_3d = mods;
    r->aid = app->aid;
    // The live settings are copied whole here. The worker puts the candidate's mod list over them
    // only after this function has returned, and a profile change sets its value in the live
    // settings before calling.
    r->settings = app->settings;
    r->retry_credits = 3;
    r->running = 1;
    orvane_ui_background_host_init(&r->backgrounds);
    bool ok = game_shell_prepare_content(r, suffix) == 0;
    // The condition is grouped as (short_transitions or not classic_menus). Transitions play in
    // full only when short transitions are off and classic menus are on; the other three
    // combinations give 1.
    r->flow.instant_transitions = r->settings.short_transitions || !r->settings.classic_menus ? 1 : 0;
    if (ok) {
        game_shell_prepare_audio(r);
        // The audio step returns nothing here; its failure shows only in the record's failed flag.
        ok = !r->failed;
    }
    if (ok) {
        r->audio->serial = 0;
        ok = game_shell_apply_audio_commands(r);
    }
    // The trial drawing of the menu. It goes to the local pixel buffer and never to the window, so
    // it can run on the worker while the loading screen is shown.
    if (ok) {
        orvane_software_frame frame{};
        ok = orvane_software_frame_init(&frame, pixels.data(), width, 160) != 0;
        frame.ui_text = &r->ui_text;
        orvane_frontend_presentation_context& context = *r->presentation;
        context.wide_backgrounds = r->settings.wide_ui_backgrounds;
        // Only a title background already loaded is used: loading one may rebuild it, which
        // is the menus' business, not the worker's.
        context.title_backgrounds = r->settings.wide_ui_backgrounds && width > 240 && app->backgrounds.load_attempted
                                        ? orvane_ui_background_host_load(&app->backgrounds)
                                        : nullptr;
        context.character_hooks = {classic_driver_preview, classic_driver_portrait, r};
        if (ok && orvane_frontend_presentation_render(r->pack, &r->flow, &frame, &context) != 0) {
            ok = false;
            // An earlier, more exact step name is kept; the general one only fills a gap.
            if (!r->failed_step) r->failed_step = "invalid frontend";
        }
        // The title backgrounds belong to the running record and are closed on a commit, while
        // this context lives on in the replacement. The borrowed pointer must therefore not
        // outlast the trial drawing.
        context.title_backgrounds = nullptr;
    }
    if (!ok) {
        // The text is formed before the record is closed, because failed_step is read out of it.
        std::snprintf(message, 256, "Candidate menu/audio content failed: %s",
                      r->failed_step ? r->failed_step : "invalid frontend");
        game_shell_close_replacement(r);
        return nullptr;
    }
    r->redraw = 1;
    return r;
}

// Runs on the loading worker. It returns 1 only after both the candidate and the replacement are
// stored in the application record; every other exit returns 0 and leaves no new pair behind. A
// rejection sets a notice, whereas a cancelled job returns silently and leaves the wording to
// game_application_prepare_async.
int game_application_prepare_worker(void* user_data, orvane_load_job* job) {
    auto* context = static_cast<game_shell_prepare_context*>(user_data);
    game_application* app = context->app;
    const uint64_t start = orvane_startup_clock();
    if (!app->manager) {
        game_shell_set_notice(app, "Cannot allocate mod manager", 1);
        return 0;
    }
    // Only a reload reads the folders again through the manager. Validating or applying staged
    // changes works on what the manager already holds.
    if (context->reload && !orvane_mod_manager_refresh(app->manager)) {
        game_shell_set_notice(app, orvane_mod_manager_notice(app->manager), 1);
        return 0;
    }
    if (orvane_load_cancelled(job)) return 0;
    app->notice_is_error = 1;
    if (app->record_file || (app->audio && app->audio->capture_file)) {
        game_shell_set_notice(app, "Finish recording before applying mods", 1);
        std::fprintf(stderr, "mod selection rejected: finish recording before applying mods\n");
        return 0;
    }
    // Removes a pair from an earlier preparation, so that storing the new pointers further down
    // cannot leak the old ones.
    game_shell_discard_mod_candidate(app);
    // The 2D content builds on the active driving profile when there is one, whereas the 3D
    // content builds on the base pack in either case.
    const orvane_asset_pack* pack_2d = app->profile_pack ? app->profile_pack : &app->base;
    orvane_mod_manager_candidate* candidate = orvane_mod_manager_prepare_domains(app->manager, pack_2d, &app->base,
                                                                                 nullptr);
    if (!candidate) {
        game_shell_set_notice(app, orvane_mod_manager_notice(app->manager), 1);
        std::fprintf(stderr, "mod selection rejected: %s\n", app->notice);
        return 0;
    }
    // The candidate is still only a local pointer here, so a later discard on the application
    // record would not find it. The same holds for the failure exit after the replacement is
    // built.
    if (orvane_load_cancelled(job)) {
        orvane_mod_manager_candidate_free(candidate);
        return 0;
    }
    orvane_load_phase(job, 1);
    // Both tests are needed: a candidate with a count of 0 may still carry a mods view, which the
    // commit then frees. Without mods the plain packs are used and the replacement gets no view.
    const bool has_mods = candidate->count > 0 && candidate->mods;
    char message[256];
    game_application* r = game_shell_prepare_replacement_width(
        app, has_mods ? orvane_mods_pack(candidate->mods) : pack_2d,
        has_mods ? orvane_mods_pack_3d(candidate->mods) : &app->base, has_mods ? candidate->mods : nullptr,
        context->width, message);
    if (!r) {
        std::fprintf(stderr, "mod selection rejected: %s\n", message);
        game_shell_set_notice(app, message, 1);
        orvane_mod_manager_candidate_free(candidate);
        return 0;
    }
    copy_selection(&r->settings, candidate);
    // Borrowed: the candidate owns the script host until the commit takes it over.
    r->race_scripts = candidate->scripts;
    // The two pointers are set together and only after everything has succeeded, since the commit
    // and the caller of the worker demand both.
    app->candidate = candidate;
    app->replacement = r;
    if (context->confirm) app->shell_page = 5;
    // Callers that want to keep the player's row save the cursor beforehand and put it back, as
    // apply_now and reload_from_disk do.
    app->mods_cursor = 0;
    char notice[sizeof app->notice];
    std::snprintf(notice, sizeof notice, "Validated %u mods. Review order, then A/Start applies; B edits",
                  unsigned(candidate->count));
    game_shell_set_notice(app, notice, 0);
    orvane_startup_phase("mod order preparation", start);
    std::printf("mod selection validated: count=%u%s\n", unsigned(candidate->count),
                context->confirm ? "; awaiting confirmation" : "");
    std::fflush(stdout);
    return 1;
}

// Despite the name this returns only when the loading screen has ended, with 1 if a pair is ready
// to commit. The context lives in this frame and is released on return, so the worker must not use
// it after that.
int game_application_prepare_async(game_application* app, int reload, int confirm, const char* title) {
    auto context = std::make_unique<game_shell_prepare_context>();
    context->app = app;
    context->width = game_shell_menu_width(app);
    context->reload = reload ? 1 : 0;
    context->confirm = confirm ? 1 : 0;
    prepare_detail_line(app, context->detail);
    // The old content's sound pauses for the length of the loading screen. The resume after it
    // runs on every outcome, because the old content goes on playing until a commit.
    if (app->audio) orvane_sdl_audio_queue_pause(&app->audio->output, 1);
    const char* shown = title && title[0] ? title : reload ? "Reloading your mods"
                                                           : "Preparing your mods";
    const int result = orvane_loading_run_detail(app->window, app->renderer, shown, context->detail, prepare_phases, 2,
                                                 game_application_prepare_worker, context.get());
    if (app->audio) orvane_sdl_audio_queue_pause(&app->audio->output, 0);
    // A result of 1 means the worker succeeded. With 0 the worker's own notice stays as the
    // explanation. Negative values are a cancel, and -2 also ends the program. In all of these the
    // half-made pair is dropped.
    if (result != 1) {
        game_shell_discard_mod_candidate(app);
        if (result < 0) {
            if (result == -2) app->quit = 1;
            app->shell_page = app->library ? 7 : 4;
            game_shell_set_notice(app, "Cancelled. Previous mods remain active.", 0);
        }
    }
    app->redraw = 1;
    // The card's own loop took the events meanwhile (the release of the key that started it
    // among them): the menus' held buttons are what the keyboard holds now, and that waits.
    game_shell_menu_input_resync(app);
    app->input_reset = 1;
    // The time spent loading is never caught up.
    orvane_frame_scheduler_reset(&app->scheduler, game_shell_now(app), int(app->running));
    return app->candidate && app->replacement ? 1 : 0;
}

// Applies the prepared pair. A return of 0 means the running content is unchanged and the pair, if
// any, is still in the application record; the caller discards it and still owns the profile. With
// 1 the pair is used up, and on a profile commit the application record owns the new profile. A
// null profile with profile_commit set means going back to the unmodified game.
int game_application_commit_mods(game_application* app, orvane_driving_profile* profile, int profile_commit) {
    game_application* r = app->replacement;
    orvane_mod_manager_candidate* candidate = app->candidate;
    if (!r || !candidate) return 0;
    const uint64_t start = orvane_startup_clock();
    // 1-2. The settings file first: it is the last thing that may fail.
    const auto saved = std::make_unique<orvane_settings>(app->saved_settings);
    // Starting from the last saved settings, a commit alters just its own part. A profile change
    // leaves the saved mod list as it is, and a mod change leaves the saved profile as it is.
    if (profile_commit) saved->driving_profile = r->settings.driving_profile;
    else copy_selection(saved.get(), candidate);
    // An empty path counts as a failed save, so nothing is applied that could not be stored.
    if (!app->settings_path[0] || !orvane_settings_save(app->settings_path, saved.get())) {
        game_shell_set_notice(app, profile_commit ? "Cannot save driving profile; previous profile remains active" : "Cannot save mod selection; previous mods remain active",
                              1);
        std::fprintf(stderr, "%s\n", profile_commit ? "driving profile save failed; previous profile remains active" : "mod selection save failed; previous mods remain active");
        return 0;
    }
    // 3. What belongs to the run moves over.
    r->saved_settings = *saved;
    carry_run_state(r, app);
    r->shell_page = profile_commit ? 3 : app->library ? 7
                                                      : 4;
    if (profile_commit) r->enhancements_cursor = 1;
    r->flow.title_cursor = 3;
    orvane_frame_scheduler_init(&r->scheduler);
    r->redraw = 1;
    r->input_reset = 1;
    // 4. The old content closes; a half-done store download goes with it.
    close_content(app);
    game_shell_remove_download(app);
    // 5-6. The new mods view, script host and driving profile.
    orvane_mods* old_mods = app->mods;
    orvane_script_host* old_scripts = app->scripts;
    orvane_driving_profile* old_profile = app->profile;
    orvane_mods* new_mods = candidate->mods;
    if (candidate->count == 0) {
        orvane_mods_free(new_mods);
        new_mods = nullptr;
    }
    orvane_script_host* new_scripts = candidate->scripts;
    // The candidate gives up both objects before it is freed; otherwise freeing it would also
    // release the view and the scripts that the new content uses.
    candidate->mods = nullptr;
    candidate->scripts = nullptr;
    const uint64_t count = candidate->count;
    orvane_mod_manager_candidate_free(candidate);
    app->candidate = nullptr;
    if (profile_commit) r->profile_pack = profile ? orvane_driving_profile_pack(profile) : nullptr;
    r->base_pack = &app->base;
    r->race_scripts = new_scripts;
    // 7. The swap.
    std::memcpy(static_cast<void*>(app), static_cast<const void*>(r), content_part_size());
    app->mods = new_mods;
    app->scripts = new_scripts;
    if (profile_commit) app->profile = profile;
    reaim(app, r);
    app->replacement = nullptr;
    delete r;
    // 8. Publish the new content, then free the old.
    orvane_mod_identity_set_current(app->mods ? orvane_mods_identity(app->mods) : nullptr);
    orvane_mod_identity_set_mirror(app->settings.mirror_mode);
    if (profile_commit && !profile) orvane_mod_identity_set_driving_profile(nullptr);
    orvane_driving_profile_publish(app->pack);
    orvane_menu_names_set_3d_drivers(app->pack_3d);
    modern_menu_host_content_changed(&app->menu_host);
    orvane_script_host_free(old_scripts);
    orvane_mods_free(old_mods);
    if (profile_commit) orvane_driving_profile_free(old_profile);
    char notice[sizeof app->notice];
    std::snprintf(notice, sizeof notice, "Applied and saved %u mods", unsigned(count));
    game_shell_set_notice(app, notice, 0);
    app->exit_prompt = 0;
    // 9. What is said, and the destination the exit prompt kept.
    if (profile_commit) {
        const uint8_t p = app->settings.driving_profile;
        std::snprintf(notice, sizeof notice, "Drift extras saved: %s", p == 2 ? "TIERS+AIR" : p == 1 ? "TIERS"
                                                                                                     : "OFF");
        game_shell_set_notice(app, notice, 0);
        std::printf("driving profile applied: %s; separate records and ghosts\n",
                    p == 2 ? "modern-air" : p == 1 ? "modern"
                                                   : "original");
    } else {
        std::printf("mod selection applied: count=%u; records and ghosts use this content identity\n",
                    unsigned(count));
        if (app->pending_destination) game_shell_mod_exit(app, app->pending_destination);
    }
    std::fflush(stdout);
    game_shell_invalidate_menu_records(app);
    // 10.
    orvane_startup_phase("mod order handoff", start);
    return 1;
}
