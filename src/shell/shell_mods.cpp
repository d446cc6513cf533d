// The mods page's operations around the mod manager: the folder list, staged changes, opening
// and leaving the page (with the prompt about staged changes), the load order, turning one mod
// on or off at once, and the watch stamp of one path.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>

#include "shell/shell_mods.h"
#include "base/file_read.h"
#include "base/message.h"
#include "import/data_directory.h"
#include "mod_manager/mod_install.h"
#include "mod_manager/mods_menu.h"
#include "mods/mod_id.h"
#include "ui/modern_menu_pages.h"
#include "workshop/course_editor_host.h"

namespace {

// Edits a staged copy of the mod selection, held by the manager in the application record, while
// the active settings stay as they are. Opening the page builds the manager from the folder list
// and the settings; moving or toggling a mod then changes only the staging, and a toggle also
// leaves a pending action for later. Leaving compares the staging with the settings and frees the
// manager only when they match, otherwise it raises the prompt. The functions share the manager
// pointer, the cursor, the page number and the notice, and a null manager means nothing is staged.
constexpr uint64_t fnv_prime = 0x100000001b3ULL;

void redraw(game_application* app) {
    app->redraw = 1;
    app->input_reset = 1;
}

}  // namespace

// The text is copied into the record, so the caller's buffer may go away afterwards; it must not
// itself point into the notice buffer, because snprintf does not allow overlap. Null text clears
// the notice.
void game_shell_set_notice(game_application* app, const char* text, int error) {
    std::snprintf(app->notice, sizeof app->notice, "%s", text ? text : "");
    // Other pages aim this pointer at fixed strings or null, so it has to be turned back to the
    // record's own buffer for each notice.
    app->notice_pointer = app->notice;
    app->notice_is_error = error ? 1 : 0;
    app->redraw = 1;
}

int game_shell_mod_enabled_in(const orvane_settings* settings, const char* mod_id) {
    // The count is bounded by the array's capacity as well, so an oversized count cannot read past
    // the list. A null id matches nothing.
    for (uint32_t i = 0; mod_id && i < settings->mod_count && i < ORVANE_SETTINGS_MAX_MODS; ++i)
        if (std::strcmp(settings->mods[i], mod_id) == 0) return 1;
    return 0;
}

orvane_mod_roots game_shell_roots_of(const char* primary, const orvane_settings* settings) {
    orvane_mod_roots roots{};
    // The primary folder takes slot 0 even when it is null, as an empty string, so callers can
    // rely on the first root being the primary one.
    roots.paths[roots.count++] = primary ? primary : "";
    for (uint32_t i = 0; settings && i < settings->mod_directory_count && i < ORVANE_SETTINGS_MAX_FOLDERS; ++i) {
        const char* folder = settings->mod_directories[i];
        bool listed = false;
        // Compares with everything accepted so far, the primary included: primary "a" with extras
        // "b", "a", "b" gives "a", "b". Extras past the capacity are dropped.
        for (size_t n = 0; n < roots.count; ++n) listed = listed || std::strcmp(roots.paths[n], folder) == 0;
        if (!listed && roots.count < ORVANE_MOD_ROOTS_MAX) roots.paths[roots.count++] = folder;
    }
    return roots;
}

void game_shell_mod_roots(orvane_mod_roots* roots, const game_application* app) {
    *roots = game_shell_roots_of(app->mods_folder, &app->settings);
}

orvane_asset_source_ids game_shell_asset_sources(const orvane_settings* settings) {
    orvane_asset_source_ids sources{};
    // The size comes from the destination, so the settings' array must keep the same layout and at
    // least the same size.
    std::memcpy(sources.ids, settings->asset_sources, sizeof sources.ids);
    return sources;
}

orvane_mod_manager* game_shell_create_manager(const orvane_mod_roots* roots, const orvane_settings* settings) {
    // An unfinished workshop save is an empty slot, not a broken mod in the list.
    if (roots->count > 0) course_editor_slots_settle(roots->paths[0]);
    orvane_mod_manager* manager = orvane_mod_manager_create_roots(roots, settings->mods, settings->mod_count);
    const orvane_asset_source_ids sources = game_shell_asset_sources(settings);
    if (manager) orvane_mod_manager_set_sources(manager, &sources);
    return manager;
}

// Order counts as a change: staged "b", "a" against active "a", "b" is dirty although the same
// mods are on. Without a manager nothing can be staged, so the answer is 0.
int game_shell_mods_dirty(const game_application* app) {
    const orvane_mod_manager* manager = app->manager;
    if (!manager) return 0;
    for (int category = 0; category < 3; ++category) {
        const char* staged = orvane_mod_manager_source(manager, category);
        if (std::strcmp(staged ? staged : "", app->settings.asset_sources[category]) != 0) return 1;
    }
    const uint64_t count = orvane_mod_manager_count(manager);
    // Equal counts are established first, so the loop below compares the two lists in full,
    // position by position.
    if (count != app->settings.mod_count) return 1;
    for (uint64_t i = 0; i < count; ++i) {
        const char* id = orvane_mod_manager_id(manager, i);
        if (!id || std::strcmp(id, app->settings.mods[i]) != 0) return 1;
    }
    return 0;
}

int game_shell_open_mod_manager(game_application* app) {
    app->library = 0;
    // An existing manager is reused as it is, which keeps its staged edits; only the page and the
    // action menu change.
    if (app->manager) {
        app->shell_page = 4;
        app->action_menu = 0;
        return 1;
    }
    if (!app->mods_folder[0]) {
        char* directory = orvane_data_directory();
        int written = directory ? std::snprintf(app->mods_folder, sizeof app->mods_folder, "%smods", directory) : -1;
        SDL_free(directory);
        // snprintf returns the length it wanted to write, so a result as large as the buffer means
        // the path was cut.
        if (written <= 0 || written >= int(sizeof app->mods_folder)) {
            // A cut path left here would pass for a valid folder on the next call; emptying it
            // makes that call try again.
            app->mods_folder[0] = '\0';
            game_shell_set_notice(app, "Mod directory unavailable", 1);
            return 0;
        }
    }
    SDL_CreateDirectory(app->mods_folder);  // a failure shows in the manager's catalog
    orvane_mod_roots roots;
    game_shell_mod_roots(&roots, app);
    app->manager = game_shell_create_manager(&roots, &app->settings);
    if (!app->manager) {
        game_shell_set_notice(app, "Cannot allocate mod manager", 1);
        return 0;
    }
    app->mods_cursor = 0;
    app->detail_page = 0;
    app->load_order_view = 0;
    app->action_menu = 0;
    app->action_cursor = 0;
    game_shell_set_notice(app, orvane_mod_manager_notice(app->manager), 0);
    app->shell_page = 4;
    return 1;
}

// Folds onto whatever the stamp already holds, so one stamp can cover several paths, and the order
// in which they are folded matters.
void game_shell_mod_path_stamp(uint64_t* stamp, const char* path) {
    SDL_PathInfo info{};
    const uint64_t read = path && orvane_source_path_info(path, &info) ? 1 : 0;
    // A failed read adds four zero words whatever the call left in the structure, so a path that
    // stays unreadable gives the same result each time.
    if (!read) info = SDL_PathInfo{};
    const uint64_t words[4] = {read, uint64_t(info.modify_time), info.size, uint64_t(info.type)};
    for (uint64_t w : words) *stamp = (*stamp ^ w) * fnv_prime;
}

void game_shell_mod_exit(game_application* app, uint32_t destination) {
    // Going back to the list needs no prompt when nothing is staged, and the manager is kept. With
    // staged changes even this destination falls through to the prompt below.
    if (destination == 4 && !game_shell_mods_dirty(app)) {
        if (!app->manager) game_shell_open_mod_manager(app);
        app->load_order_view = 0;
        app->mods_cursor = app->advanced && app->manager ? orvane_mod_menu_row_count(app->manager, 1) - 3 : 0;
        app->detail_page = 0;
        app->action_menu = 0;
        app->pending_destination = 0;
        app->shell_page = app->library ? 7 : 4;
    } else if (game_shell_mods_dirty(app)) {
        // What the page was doing is dropped; the prompt decides what happens to the staging.
        if (app->dialog) orvane_file_dialog_free(app->dialog);
        app->dialog = nullptr;
        app->game_import_dialog = 0;
        app->folder_dialog = 0;
        orvane_mod_install_free(app->pending_install);
        app->pending_install = nullptr;
        game_shell_discard_mod_candidate(app);
        app->exit_prompt = 1;
        app->exit_choice = 0;
        // Remembered so that the prompt's answer can still lead where the user was heading.
        app->pending_destination = destination;
        app->action_menu = 0;
        app->shell_page = 4;
        std::printf("mod changes pending: choose Apply, Discard or Keep editing\n");
        std::fflush(stdout);
    } else {
        // Reached only when the staging matches the settings or there is no manager, so freeing
        // the manager loses no edits.
        app->shell_page = destination == 1 ? 3 : 0;
        if (destination == 3) app->quit = 1;
        // The staged view is rebuilt from the settings on the next visit.
        orvane_mod_manager_free(app->manager);
        app->manager = nullptr;
        app->pending_destination = 0;
    }
    redraw(app);
}

void game_shell_move_mod(game_application* app, int direction) {
    orvane_mod_manager* manager = app->manager;
    if (!manager) return;
    const char* id = nullptr;
    // The cursor counts different things in the two views: positions in the staged order here,
    // catalog entries in the ordinary list. Both are turned into an id and then into a staged
    // index.
    if (app->load_order_view) {
        id = orvane_mod_manager_id(manager, app->mods_cursor);
    } else {
        const orvane_mod_catalog* catalog = orvane_mod_manager_catalog(manager);
        if (catalog && app->mods_cursor < catalog->count) id = catalog->entries[app->mods_cursor].name;
    }
    const int64_t at = id ? orvane_mod_manager_index(manager, id) : -1;
    game_shell_set_notice(app, "", 0);
    if (at < 0) {
        game_shell_set_notice(app, "Enable this mod before changing order", 1);
        return;
    }
    const uint64_t count = orvane_mod_manager_count(manager);
    uint64_t to = uint64_t(at);
    if (direction < 0 && to > 0) --to;
    else if (direction > 0 && to + 1 < count) ++to;
    // At either end of the order the target equals the start, so nothing moves; the old notice has
    // already been cleared.
    if (to == uint64_t(at)) return;
    // In the load-order view the cursor follows the moved mod. In the ordinary list it indexes the
    // catalog, so it stays put.
    if (orvane_mod_manager_move(manager, uint64_t(at), to) && app->load_order_view) app->mods_cursor = uint32_t(to);
}

const char* game_shell_mod_label(const orvane_mod_manager* manager, const char* mod_id) {
    const orvane_mod_catalog_entry* entry = manager && mod_id ? orvane_mod_manager_entry(manager, mod_id) : nullptr;
    // An unusable entry or an empty manifest name falls back to the id. The returned pointer is
    // borrowed from the entry or the argument, so copy it before changing the manager.
    if (entry && entry->usable && entry->manifest.shown_name[0]) return entry->manifest.shown_name;
    return mod_id ? mod_id : "";
}

void game_shell_toggle_now(game_application* app, const char* mod_id) {
    orvane_mod_manager* manager = app->manager;
    if (!manager || !mod_id) return;
    // The label is copied before the selection changes.
    char label[128];
    std::snprintf(label, sizeof label, "%s", game_shell_mod_label(manager, mod_id));
    // Titles longer than the loading title are cut.
    char title[sizeof app->loading_title];
    // A staged index of 0 or more means the mod is on, so the toggle turns it off.
    if (orvane_mod_manager_index(manager, mod_id) >= 0) {
        const uint64_t removed = orvane_mod_manager_disable(manager, mod_id);
        // The count includes the mod itself: 3 removed reads as the label "and 2 mods that need
        // it".
        if (removed > 1)
            tova_message(title, sizeof title, "Turning off %s and %u mods that need it", label, unsigned(removed - 1));
        else
            tova_message(title, sizeof title, "Turning off %s", label);
    } else {
        // A refused mod requests no apply; the manager's own reason becomes the error notice.
        if (!orvane_mod_manager_enable(manager, mod_id)) {
            game_shell_set_notice(app, orvane_mod_manager_notice(manager), 1);
            std::fprintf(stderr, "mod selection rejected: %s\n", app->notice);
            return;
        }
        tova_message(title, sizeof title, "Turning on %s", label);
    }
    game_shell_apply_now(app, title);
}

// Only records the request and the texts to show; no content is swapped in this call.
void game_shell_apply_now(game_application* app, const char* title) {
    std::snprintf(app->loading_title, sizeof app->loading_title, "%s", title ? title : "");
    char notice[sizeof app->notice];
    std::snprintf(notice, sizeof notice, "Loading: %s", app->loading_title);
    game_shell_set_notice(app, notice, 0);
    app->pending_mod_action = 4;
    redraw(app);
}

uint32_t game_shell_mod_detail_pages(const game_application* app, const orvane_mod_manager* manager, uint32_t row,
                                     uint32_t step) {
    // Each menu style breaks the same detail text into pages of its own; `step` is the
    // load-order flag. The store view is always drawn by the modern menus.
    const char* notice = app->notice[0] ? app->notice : nullptr;
    if (app->settings.classic_menus && !app->store_view)
        return orvane_mod_menu_pages(manager, row, int(step), app->advanced, notice);
    return modern_menu_mod_detail_pages(manager, row, int(step), app->advanced, notice);
}

uint32_t game_shell_mod_rows(const game_application* app) {
    if (!app->manager) return 0;
    if (app->shell_page == 5 || app->load_order_view) return uint32_t(orvane_mod_manager_count(app->manager));
    return orvane_mod_menu_row_count(app->manager, app->advanced);
}

void game_shell_follow_mod_rows(game_application* app) {
    if (!app->manager) return;
    const uint32_t mods = orvane_mod_menu_mod_rows(app->manager);
    const uint32_t seen = app->mods_rows_seen;
    // Stored as the count plus one, so 0 can mean that no count was seen yet. It is updated before
    // the early returns, so a change that happened on another page is not applied to the cursor
    // later.
    app->mods_rows_seen = mods + 1;
    // The load order lists the mods alone; its cursor has no action row to keep.
    if (seen == 0 || seen == mods + 1 || app->shell_page != 4 || app->load_order_view) return;
    const uint32_t before = seen - 1;
    // A cursor above the action rows is on a mod row and keeps its number.
    if (app->mods_cursor < before) return;
    // Keeps the distance from the first action row: with 5 mods before and 7 now, cursor 6 becomes
    // 6 - 5 + 7 = 8.
    app->mods_cursor = app->mods_cursor - before + mods;
    game_shell_clamp_mods_cursor(app);
}

void game_shell_clamp_mods_cursor(game_application* app) {
    const uint32_t rows = game_shell_mod_rows(app);
    // With no rows the cursor rests at 0, which avoids wrapping the unsigned subtraction.
    if (app->mods_cursor >= rows) app->mods_cursor = rows ? rows - 1 : 0;
}

int game_shell_store_remove_archive(game_application* app, const char* mod_id) {
    if (!mod_id) return 0;
    // The active and the saved settings can differ, so a mod that is on in either one keeps its
    // archive.
    if (game_shell_mod_enabled_in(&app->settings, mod_id) || game_shell_mod_enabled_in(&app->saved_settings, mod_id)) {
        char notice[sizeof app->notice];
        std::snprintf(notice, sizeof notice, "%s is still on; nothing removed.", mod_id);
        game_shell_set_notice(app, notice, 1);
        return 0;
    }
    // The id names a file to delete: only a valid mod id may form that name.
    char path[GAME_SHELL_PATH_SIZE];
    const int written = orvane_mod_id_valid(mod_id)
                            ? std::snprintf(path, sizeof path, "%s/%s.zip", app->mods_folder, mod_id)
                            : -1;
    // SDL answers success for a path that is not there; a missing archive was not removed.
    SDL_PathInfo info{};
    // An empty mod folder would turn the path into "/<id>.zip" at the file system's root, so it
    // counts as not formed.
    const bool formed = written > 0 && written < int(sizeof path) && app->mods_folder[0];
    // The tests run in this order and stop at the first failure, so removal is tried only on an
    // existing regular file; a folder with that name is left alone.
    if (!formed || !SDL_GetPathInfo(path, &info) || info.type != SDL_PATHTYPE_FILE || !SDL_RemovePath(path)) {
        game_shell_set_notice(app, "Could not remove archive", 1);
        return 0;
    }
    std::printf("store removed: %s\n", mod_id);
    std::fflush(stdout);
    // Refreshed after the deletion, so that the manager looks at the folder without the archive.
    if (app->manager) orvane_mod_manager_refresh(app->manager);
    modern_menu_host_content_changed(&app->menu_host);
    game_shell_set_notice(app, "Archive removed", 0);
    return 1;
}

void game_shell_remove_download(game_application* app) {
    if (!app->download_path[0]) return;
    SDL_RemovePath(app->download_path);
    // The name is forgotten even when the deletion fails, so a second call does nothing.
    app->download_path[0] = '\0';
}
