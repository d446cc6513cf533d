// Content changes the main loop carries out outside the menus' ticks: the watch over the mod
// folders (--watch-mods), a driving-profile change asked for on the Enhancements page, and the
// mod actions the mods pages request (validate, commit, reload from disk, apply now).
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>

#include "shell/host_handoffs.h"
#include "shell/shell_mods.h"
#include "audio/route_audio.h"
#include "base/file_read.h"

namespace {

// Each stamp starts from this same value, the FNV offset basis for 64 bits, so that two passes
// over unchanged folders can be compared.
constexpr uint64_t fnv_offset = 0xcbf29ce484222325ULL;
constexpr uint64_t poll_interval_ms = 250;
// The files must look the same for this long after the last change seen, so that a reload does not
// start while an editor or a copy is still writing.
constexpr uint64_t settle_ms = 500;

bool recording(const game_application* app) {
    return app->record_file || (app->audio && app->audio->capture_file);
}

// The watch stands back whenever a reload could disturb something: an editor, a race or ceremony,
// a recording, a dialog or an action already waiting. Staged changes also block it, since
// reload_from_disk would refuse them anyway. Pages above 4 are left out, among them the
// confirmation page 5 and the library page 7.
bool watch_may_poll(const game_application* app) {
    return app->watch.enabled && !app->editor && !app->kept_course_host && !game_shell_host_running(app) &&
           !app->session && !app->gp_host && !app->ceremony_host && !recording(app) && !app->store_view &&
           !app->capture_active && !app->dialog && !app->exit_prompt && !app->pending_mod_action &&
           app->shell_page <= 4 && !game_shell_mods_dirty(app);
}

// Folds `root` + "/" + `name` into the stamp when the path forms.
void stamp_in(uint64_t* stamp, const char* root, const char* name) {
    char path[ORVANE_SOURCE_PATH_CAPACITY];
    // A name that is empty or does not resolve adds nothing to the stamp, so it cannot cause a
    // change by itself.
    if (!name[0] || orvane_source_path_resolve(root, name, path, sizeof path) != 1) return;
    const size_t length = std::strlen(path);
    if (length >= 1 && length <= 4095) game_shell_mod_path_stamp(stamp, path);
}

// Sums up the state of the mod folders in one number: first the roots, then for each catalog entry
// the places it could live in, then the files it really uses. The fixed order matters, because
// only equal input in equal order gives an equal stamp.
uint64_t watch_stamp(const orvane_mod_roots& roots, const orvane_mod_catalog& catalog) {
    uint64_t stamp = fnv_offset;
    for (size_t r = 0; r < roots.count; ++r) game_shell_mod_path_stamp(&stamp, roots.paths[r]);
    // The spare 16 bytes hold the longest ending added here, "/mod.json" with its 9 characters.
    char name[sizeof catalog.entries[0].name + 16];
    for (uint64_t e = 0; e < catalog.count; ++e) {
        const orvane_mod_catalog_entry& entry = catalog.entries[e];
        // Both forms are tried in every root, not just where the entry was found, so that a folder
        // or archive of the same name turning up in another root is noticed as well.
        for (size_t r = 0; r < roots.count; ++r) {
            std::snprintf(name, sizeof name, "%s/mod.json", entry.name);
            stamp_in(&stamp, roots.paths[r], name);
            std::snprintf(name, sizeof name, "%s.zip", entry.name);
            stamp_in(&stamp, roots.paths[r], name);
        }
        if (!entry.usable || entry.root_index >= roots.count) continue;
        const char* root = roots.paths[entry.root_index];
        if (entry.archive) {
            std::snprintf(name, sizeof name, "%s.zip", entry.name);
            stamp_in(&stamp, root, name);
            continue;
        }
        char inside[ORVANE_SOURCE_PATH_CAPACITY];
        const char* files[3] = {"mod.json", entry.manifest.pack, entry.manifest.script};
        for (const char* file : files) {
            // The pack and the script are optional in a manifest; an empty name would otherwise
            // stamp the mod's folder.
            if (!file[0]) continue;
            int written = std::snprintf(inside, sizeof inside, "%s/%s", entry.name, file);
            // A path that was cut to fit would name a different file, so it is skipped.
            if (written > 0 && written < int(sizeof inside)) stamp_in(&stamp, root, inside);
        }
    }
    return stamp;
}

// The mods page's cursor after a reload or an apply: within the rows the page shows now.
void clamp_cursor(game_application* app) { game_shell_clamp_mods_cursor(app); }

// Rebuilds the active selection from disk and commits it at once, without the confirmation page.
// The cursor and the list view are saved first, since preparing resets the cursor and committing
// swaps the record's content.
void reload_from_disk(game_application* app) {
    if (game_shell_mods_dirty(app)) {
        game_shell_set_notice(app, "Apply or discard staged changes before Reload.", 1);
        std::printf("mod reload rejected: apply or discard staged changes first\n");
        std::fflush(stdout);
        return;
    }
    const uint32_t cursor = app->mods_cursor;
    const uint8_t load_order = app->load_order_view;
    if (game_application_prepare_async(app, 1, 0, nullptr)) {
        if (game_application_commit_mods(app, nullptr, 0)) {
            app->mods_cursor = cursor;
            app->load_order_view = load_order;
            game_shell_set_notice(app, "Reloaded content from disk. Selection saved.", 0);
            std::printf("mod reload applied: content rebuilt from disk; selection saved\n");
            std::fflush(stdout);
        }
    } else if (app->notice_is_error) {
        std::fprintf(stderr, "mod reload rejected: %s\n", app->notice);
    }
    clamp_cursor(app);
}

// Prepares and commits the staged selection in one go under the title the page has set. On failure
// it puts the manager back to the selection that is still running.
void apply_now(game_application* app) {
    char title[sizeof app->loading_title];
    char archive[sizeof app->store_archive];
    // Title and archive name are copied out because the commit replaces the content of the record,
    // and both are needed after it.
    std::memcpy(title, app->loading_title, sizeof title);
    std::memcpy(archive, app->store_archive, sizeof archive);
    title[sizeof title - 1] = '\0';
    archive[sizeof archive - 1] = '\0';
    // Cleared before the work starts, so the archive request is used once even when applying
    // fails.
    app->store_archive[0] = '\0';
    const uint32_t cursor = app->mods_cursor;
    const bool prepared = game_application_prepare_async(app, 0, 0, title) != 0;
    app->mods_cursor = cursor;
    if (prepared && game_application_commit_mods(app, nullptr, 0)) {
        char notice[sizeof app->notice];
        const unsigned count = app->settings.mod_count;
        std::snprintf(notice, sizeof notice, "Done: %s. %u mod%s on.", title, count, count == 1 ? "" : "s");
        game_shell_set_notice(app, notice, 0);
        // The notice is set again because removing the archive may have put its own text there;
        // the player should read the result of the apply.
        if (archive[0] && game_shell_store_remove_archive(app, archive)) game_shell_set_notice(app, notice, 0);
    } else {
        char reason[sizeof app->notice];
        // The reason is saved before the cleanup below, which could change the notice.
        std::memcpy(reason, app->notice, sizeof reason);
        game_shell_discard_mod_candidate(app);
        if (app->shell_page == 5) app->shell_page = app->library ? 7 : 4;
        if (app->manager) {
            // The settings still describe the running content here. Giving them back to the
            // manager drops the failed choice, which would otherwise stay staged and block reloads
            // and the watch.
            orvane_mod_manager_select(app->manager, app->settings.mods, app->settings.mod_count);
            const orvane_asset_source_ids sources = game_shell_asset_sources(&app->settings);
            orvane_mod_manager_set_sources(app->manager, &sources);
        }
        char notice[sizeof app->notice];
        // A long reason is cut.
        if (std::snprintf(notice, sizeof notice, "%s failed: %s", title, reason) < 0) notice[0] = '\0';
        game_shell_set_notice(app, notice, 1);
    }
    clamp_cursor(app);
}

}  // namespace

// Compares a stamp of the mod folders with the last one and asks for a reload once a change has
// settled. Say a change is seen at 10000 ms and another at 10250: change_time is then 10250, the
// equal stamp at 10500 is only 250 ms old, and the poll at 10750 reaches 500 and queues the
// reload.
void game_shell_mod_watch_poll(game_application* app, uint64_t now_ms) {
    game_shell_mod_watch& watch = app->watch;
    if (!watch_may_poll(app)) return;
    if (now_ms - watch.last_poll < poll_interval_ms) return;
    watch.last_poll = now_ms;
    orvane_mod_roots roots;
    game_shell_mod_roots(&roots, app);
    if (roots.count == 0 || !roots.paths[0][0]) return;
    for (size_t r = 0; r < roots.count; ++r) {
        if (!orvane_source_path_is_uri(roots.paths[r])) continue;
        // Picker-backed folders give no reliable status: they reload by hand only.
        if (!watch.picker_warned) {
            watch.picker_warned = 1;
            std::fprintf(stderr, "mod watch: picker-backed folders require Reload from disk or F5\n");
            game_shell_set_notice(app, "Picker folders: use Reload from disk or F5 after editing.", 0);
        }
        // Dropping the stamp makes the next poll of ordinary folders take a new starting point
        // instead of reporting the switch as a change.
        watch.stamp_valid = 0;
        watch.change_time = 0;
        return;
    }
    watch.picker_warned = 0;
    SDL_PathInfo info{};
    if (!SDL_GetPathInfo(roots.paths[0], &info)) SDL_CreateDirectory(roots.paths[0]);
    // The active sources go with a new manager, or it would read as staged changes.
    if (!app->manager) app->manager = game_shell_create_manager(&roots, &app->settings);
    const orvane_mod_catalog* catalog = app->manager ? orvane_mod_manager_catalog(app->manager) : nullptr;
    if (!catalog) return;
    const uint64_t stamp = watch_stamp(roots, *catalog);
    // The first pass only records the state; there is nothing to compare it with yet.
    if (!watch.stamp_valid) {
        watch.stamp = stamp;
        watch.change_time = 0;
        watch.stamp_valid = 1;
    } else if (stamp != watch.stamp) {
        watch.stamp = stamp;
        watch.change_time = now_ms;
    } else if (watch.change_time != 0 && now_ms - watch.change_time >= settle_ms) {
        // Zero means that no change is waiting, so one edit leads to one reload.
        watch.change_time = 0;
        // The reload is only queued here; game_shell_content_changes carries it out as action 3.
        if (game_shell_open_mod_manager(app)) app->pending_mod_action = 3;
    }
}

// Switches between profile 0, which is the base pack alone, and the built profiles 1 and 2. It
// validates the active mods against the new pack, builds a replacement and commits it directly,
// without the loading screen. On every failure the previous profile stays and the new one is
// freed.
void game_shell_change_driving_profile(game_application* app, uint32_t profile) {
    if (profile > 2 || profile == app->settings.driving_profile) return;
    if (recording(app)) {
        game_shell_set_notice(app, "Finish recording before changing driving profile", 1);
        return;
    }
    orvane_driving_profile* created = nullptr;
    const orvane_asset_pack* pack = &app->base;
    if (profile != 0) {
        created = orvane_driving_profile_create(&app->base, profile);
        if (!created) {
            game_shell_set_notice(app, "Cannot allocate modern driving profile", 1);
            return;
        }
        pack = orvane_driving_profile_pack(created);
    }
    orvane_mod_roots roots;
    game_shell_mod_roots(&roots, app);
    // A separate manager made from the active settings checks the mods, so changes staged in the
    // application's own manager are neither applied nor lost.
    orvane_mod_manager* manager = game_shell_create_manager(&roots, &app->settings);
    if (!manager) {
        orvane_driving_profile_free(created);
        game_shell_set_notice(app, "Cannot allocate profile mod validation", 1);
        return;
    }
    orvane_mod_manager_candidate* candidate = orvane_mod_manager_prepare_domains(manager, pack, &app->base, nullptr);
    // The notice is read while the temporary manager still exists; the candidate outlives it.
    if (!candidate) game_shell_set_notice(app, orvane_mod_manager_notice(manager), 1);
    orvane_mod_manager_free(manager);
    if (!candidate) {
        orvane_driving_profile_free(created);
        return;
    }
    const bool has_mods = candidate->count > 0 && candidate->mods;
    const auto saved_profile = app->settings.driving_profile;
    char message[256];
    // The replacement is built with the requested profile in its settings copy.
    app->settings.driving_profile = uint8_t(profile);
    game_application* r = game_shell_prepare_replacement(
        app, has_mods ? orvane_mods_pack(candidate->mods) : pack,
        has_mods ? orvane_mods_pack_3d(candidate->mods) : &app->base, has_mods ? candidate->mods : nullptr, message);
    // Restored on success too: the live value changes only through the commit, which can still
    // fail at saving.
    app->settings.driving_profile = saved_profile;
    if (!r) {
        game_shell_set_notice(app, message, 1);
        orvane_mod_manager_candidate_free(candidate);
        orvane_driving_profile_free(created);
        return;
    }
    r->race_scripts = candidate->scripts;
    // The older pair is released only now that the new one is complete, and before its pointers
    // are overwritten.
    game_shell_discard_mod_candidate(app);
    app->candidate = candidate;
    app->replacement = r;
    if (!game_application_commit_mods(app, created, 1)) {
        // The replacement and candidate go before the profile, because their content was built on
        // the pack that the profile owns.
        game_shell_discard_mod_candidate(app);
        orvane_driving_profile_free(created);
    }
    app->notice_pointer = app->notice;
}

// Action 1 prepares and stops at the confirmation page, 2 commits what was prepared there, 3
// reloads from disk and 4 prepares and commits in one step. Other numbers do nothing.
void game_shell_mod_action(game_application* app, uint32_t action) {
    switch (action) {
        case 1: game_application_prepare_async(app, 0, 1, nullptr); break;
        case 2: game_application_commit_mods(app, nullptr, 0); break;
        case 3: reload_from_disk(app); break;
        case 4: apply_now(app); break;
        default: break;
    }
}

void game_shell_content_changes(game_application* app) {
    const uint32_t profile = app->pending_profile;
    const uint32_t action = app->pending_mod_action;
    // Both requests are cleared before either is handled, so a request made while handling one is
    // kept for the next call.
    app->pending_profile = 0;
    app->pending_mod_action = 0;
    // A profile change takes precedence: a mod action asked for in the same frame is dropped.
    if (profile) game_shell_change_driving_profile(app, profile - 1);
    else if (action) game_shell_mod_action(app, action);
}
