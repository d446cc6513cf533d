// Store and installs in the shell: installing a mod archive once the composed content still
// builds and draws, remembering extra mod folders, the added store catalogs, the games library
// with its imports of the other games, and the main loop's side of them (dropped files, the
// store job, the game import and the file dialog, polled once a frame).
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "shell/game_shell_internal.h"
#include "shell/shell_mods.h"
#include "base/file_read.h"
#include "frame/software_frame.h"
#include "frontend/frontend_presentation.h"
#include "import/data_directory.h"
#include "import_game/game_import.h"
#include "mod_manager/mod_install.h"
#include "mod_manager/mod_store.h"
#include "pack/content_registry.h"
#include "pack/presentation.h"
#include "pack/race_opener.h"
#include "platform/file_dialogs.h"
#include "platform/menu_input.h"
#include "platform/settings.h"

namespace {

// This is the URL game_shell_store_load falls back to when store_index is 0 or names no added
// store. addable_store refuses it, so it cannot take up one of the added places.
constexpr const char* builtin_store = "builtin://official";
// These are the page numbers menu_preflight draws, one after the other. A page left out of this
// list is not checked before an install.
constexpr uint32_t menu_pages[] = {1, 2, 3, 4, 5, 6, 10};

void redraw(game_application* app) {
    app->redraw = 1;
    app->input_reset = 1;
}

// The text is built in a local buffer of the notice's own size, so a long id or manager message is
// cut instead of overrunning it. A format that uses only `a` is fine, because `b` defaults to an
// empty string.
void notice_line(game_application* app, int error, const char* format, const char* a, const char* b = "") {
    char text[sizeof app->notice];
    std::snprintf(text, sizeof text, format, a, b);
    game_shell_set_notice(app, text, error);
}

// The 2D pack new content is composed over: the driving profile's, else the base pack.
const orvane_asset_pack* composition_base(const game_application* app) {
    return app->profile_pack ? app->profile_pack : &app->base;
}

// Saves a changed copy of the saved settings; on success it becomes the saved settings.
bool save_settings(game_application* app, const orvane_settings& copy) {
    // Without a settings path nothing can be saved, and this counts as a failure. app->settings is
    // left alone here, so callers copy the fields they changed into it themselves, and only after
    // this returns true.
    if (!app->settings_path[0] || !orvane_settings_save(app->settings_path, &copy)) return false;
    app->saved_settings = copy;
    return true;
}

// Gives a heap copy that callers edit and then hand to save_settings, so a failed save leaves the
// live settings as they were. The result is null when memory runs out, and each caller has to test
// for that.
std::unique_ptr<orvane_settings> settings_copy(const orvane_settings& from) {
    std::unique_ptr<orvane_settings> copy(new (std::nothrow) orvane_settings);
    if (copy) *copy = from;
    return copy;
}

// Compares the text from the last dot on, without regard to case, so the listed extensions must
// include their dot. A dot before the last slash belongs to a folder name: in "mods.wrz/readme"
// the dot is at 4 and the slash at 8, so the file has no extension.
bool has_extension(const char* path, const char* const* extensions, size_t count) {
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    if (!dot || (slash && dot < slash)) return false;
    for (size_t i = 0; i < count; ++i)
        if (SDL_strcasecmp(dot, extensions[i]) == 0) return true;
    return false;
}

bool is_cartridge(const char* path) {
    static const char* const extensions[] = {".wrz", ".t7b", ".t7s", ".t7q"};
    return has_extension(path, extensions, 4);
}

// True only for a regular file. A folder of that name, or a path that cannot be inspected, gives
// false.
bool file_exists(const char* path) {
    SDL_PathInfo info{};
    return SDL_GetPathInfo(path, &info) && info.type == SDL_PATHTYPE_FILE;
}

// The race preflight: every provided course with every provided driver of the menus opens.
bool race_preflight(const game_application* replacement, const orvane_asset_pack* pack, char* message) {
    // The four objects live on the heap and are reused for each course and driver pairing, so the
    // cost in memory stays the same however many pairings there are. The message buffer must hold
    // 256 bytes, as it must in the other preflight steps.
    std::unique_ptr<orvane_recovered_race> race(new (std::nothrow) orvane_recovered_race);
    std::unique_ptr<orvane_race_rules> rules(new (std::nothrow) orvane_race_rules);
    std::unique_ptr<orvane_presentation_store> store(new (std::nothrow) orvane_presentation_store);
    std::unique_ptr<orvane_presentation> presentation(new (std::nothrow) orvane_presentation);
    if (!race || !rules || !store || !presentation) {
        std::snprintf(message, 256, "Cannot allocate archive content preflight");
        return false;
    }
    // The courses and drivers come from the replacement's menu configuration and not from the
    // running game's, so the check covers what the menus would offer with the new content.
    const orvane_frontend_config& config = replacement->flow.config;
    for (uint64_t c = 0; c < config.course_set_count; ++c) {
        const orvane_frontend_course_set& course = config.course_sets[c];
        if (!course.present) continue;
        for (uint64_t s = 0; s < config.slot_count; ++s) {
            const orvane_frontend_driver_slot& slot = config.slots[s];
            if (!slot.present || !slot.character_id) continue;
            orvane_content_selection selection{};
            // A pairing the pack does not resolve is not offered by it; what it offers must open.
            if (orvane_content_registry_select(pack, course.course_id, slot.character_id, &selection) !=
                ORVANE_CONTENT_OK)
                continue;
            // The race has to open first, since the presentation is opened from the race and rules
            // it filled in. The || stops at the first failure, so the presentation is not opened
            // over a race that did not load.
            if (orvane_recovered_pack_open_race(pack, &selection, race.get(), rules.get()) != 0 ||
                orvane_presentation_pack_open(pack, &selection, race.get(), rules.get(), store.get(),
                                              presentation.get()) != 0) {
                std::snprintf(message, 256, "Invalid race content: course %u driver %u", unsigned(course.course_id),
                              unsigned(slot.character_id));
                return false;
            }
        }
    }
    return true;
}

// The menu preflight: the pages a player reaches from the title all draw.
bool menu_preflight(game_application* replacement, uint32_t width, char* message) {
    // The frame draws into this buffer of `width` by 160 pixels, so the buffer has to live as long
    // as the frame. The width is widened to size_t before the multiplication so that the product
    // is not cut to 32 bits.
    std::unique_ptr<uint32_t[]> pixels(new (std::nothrow) uint32_t[size_t(width) * 160]);
    std::unique_ptr<orvane_frontend_flow> flow(new (std::nothrow) orvane_frontend_flow);
    orvane_software_frame frame{};
    if (!pixels || !flow || !orvane_software_frame_init(&frame, pixels.get(), width, 160)) {
        std::snprintf(message, 256, "Cannot allocate archive menu preflight");
        return false;
    }
    frame.ui_text = &replacement->ui_text;
    for (uint32_t page : menu_pages) {
        *flow = replacement->flow;
        // The flow has just been copied afresh from the replacement, so whatever drawing one page
        // changes in it does not reach the next page, and the replacement's own flow stays as
        // prepared.
        flow->page = page;
        if (orvane_frontend_presentation_render(replacement->pack, flow.get(), &frame, replacement->presentation) != 0) {
            std::snprintf(message, 256, "Invalid menu content: page %u", unsigned(page));
            return false;
        }
    }
    return true;
}

// Copies the manager's staged ids (at most 32).
uint32_t staged_ids(const orvane_mod_manager* manager, char (*ids)[64]) {
    // A null manager gives a count of 0. The caller's array needs ORVANE_SETTINGS_MAX_MODS rows,
    // because the count is clamped to that and to nothing smaller. Ids are cut to 63 characters
    // plus the terminator.
    uint64_t count = manager ? orvane_mod_manager_count(manager) : 0;
    if (count > ORVANE_SETTINGS_MAX_MODS) count = ORVANE_SETTINGS_MAX_MODS;
    for (uint64_t i = 0; i < count; ++i) std::snprintf(ids[i], 64, "%s", orvane_mod_manager_id(manager, i));
    return uint32_t(count);
}

// Clearing the pointer matters as much as the free: game_shell_install reads a null
// pending_install as "refused" after each of its checks.
void free_install(game_application* app) {
    orvane_mod_install_free(app->pending_install);
    app->pending_install = nullptr;
}

// Checks the pending install against one selection; a failure frees it.
void check_install(game_application* app, const orvane_mod_roots& roots, const char (*ids)[64], uint32_t count,
                   game_shell_install_context* context) {
    // Returning quietly here lets game_shell_install chain its checks: once one has refused and
    // freed the install, the later ones do nothing and the first refusal's message stays in the
    // notice.
    if (!app->pending_install) return;
    if (!orvane_mod_install_validate_roots_domains_with(app->pending_install, composition_base(app), &app->base,
                                                        &roots, ids, count, game_shell_validate_install_pack,
                                                        context, app->notice))
        free_install(app);
}

// A chosen catalog: one store URL appended or found in a copy of the saved settings. -1 when
// there is no room (the notice says so).
int store_slot(game_application* app, orvane_settings* copy, const char* url) {
    // Example: with two stores saved, a new URL is written at index 2, the count becomes 3 and 2
    // is returned. A URL equal to the first entry returns 0 and changes nothing, even when the
    // list is full.
    for (uint32_t i = 0; i < copy->store_url_count && i < ORVANE_SETTINGS_MAX_STORES; ++i)
        if (std::strcmp(copy->store_urls[i], url) == 0) return int(i);
    if (copy->store_url_count >= ORVANE_SETTINGS_MAX_STORES) {
        game_shell_set_notice(app, "Four added stores maximum. Forget one first.", 1);
        return -1;
    }
    std::snprintf(copy->store_urls[copy->store_url_count], sizeof copy->store_urls[0], "%s", url);
    // The increment comes after the value is read, so the result is the index just written and not
    // the new count.
    return copy->store_url_count++;
}

}  // namespace

// Takes an archive from its path to an active mod: prepare, check against up to three selections,
// compare with the catalog entry, publish, then enable and apply. Any refusal before the publish
// step leaves pending_install null and the reason in the notice. A null expected_id means the
// archive did not come from the store, which skips the catalog comparison.
void game_shell_install(game_application* app, const char* archive_path, const char* expected_id,
                        const char* expected_version) {
    // An open file dialog blocks installing, so game_shell_poll_file_dialog has to clear
    // app->dialog before it passes on the chosen path.
    if (app->shell_page != 4 || app->dialog || app->exit_prompt || !archive_path) return;
    if (!app->manager && !game_shell_open_mod_manager(app)) return;
    // 1. A fresh install over the staged ids and the folder list.
    free_install(app);
    char ids[ORVANE_SETTINGS_MAX_MODS][64] = {};
    // The ids are copied out of the manager so that the prepare call and the first check work on
    // the same staged list.
    const uint32_t count = staged_ids(app->manager, ids);
    orvane_mod_roots roots;
    game_shell_mod_roots(&roots, app);
    // 2. The installer names the destination "<primary folder>/<manifest id>.zip".
    app->notice[0] = '\0';
    app->pending_install = orvane_mod_install_prepare_roots_domains(composition_base(app), &app->base, &roots,
                                                                    archive_path, ids, count, app->notice);
    // 3. The staged selection, then the active and saved ones that already name the archive.
    game_shell_install_context context{app, {}, 0};
    // All checks share one context, whose digest starts unset. When the staged, active and saved
    // selections compose to the same pack, the costly preflight runs for the first of them only.
    check_install(app, roots, ids, count, &context);
    const char* id = app->pending_install ? app->pending_install->manifest.id : "";
    if (app->pending_install && game_shell_mod_enabled_in(&app->settings, id))
        check_install(app, roots, app->settings.mods, app->settings.mod_count, &context);
    // The id is read again because the check above may have freed the install, and the earlier
    // pointer led into that install's manifest.
    id = app->pending_install ? app->pending_install->manifest.id : "";
    if (app->pending_install && game_shell_mod_enabled_in(&app->saved_settings, id))
        check_install(app, roots, app->saved_settings.mods, app->saved_settings.mod_count, &context);
    // 4.
    app->detail_page = 0;
    redraw(app);
    // The installer and the checks wrote straight into the notice buffer, not through
    // game_shell_set_notice, so the pointer and the error flag have to be set by hand for the text
    // to show.
    app->notice_pointer = app->notice;
    app->notice_is_error = 1;
    // 5. A store download must be the entry the catalog promised.
    if (expected_id && app->pending_install) {
        const orvane_mod_manifest& manifest = app->pending_install->manifest;
        // A missing expected version is compared as an empty string, so it only matches a manifest
        // whose version is empty too.
        if (std::strcmp(manifest.id, expected_id) != 0 ||
            std::strcmp(manifest.version, expected_version ? expected_version : "") != 0) {
            game_shell_set_notice(app, "Archive manifest differs from store ID/version; nothing installed", 1);
            free_install(app);
        }
    }
    if (!app->pending_install) {
        std::fprintf(stderr, "mod archive rejected: %s\n", app->notice);
        return;
    }
    // 6.
    if (!orvane_mod_install_publish(app->pending_install, app->notice)) {
        std::fprintf(stderr, "mod archive installation failed: %s\n", app->notice);
        return;
    }
    // The manifest is copied whole because free_install below releases the one it came from, while
    // the id, name and version are still needed to enable the mod and build the title.
    const orvane_mod_manifest manifest = app->pending_install->manifest;
    std::printf("mod archive installed: %s %s\n", manifest.id, manifest.version);
    std::fflush(stdout);
    free_install(app);
    // The refresh has to come before the lookup and the enable below, so that the manager can know
    // the archive that was just published.
    orvane_mod_manager_refresh(app->manager);
    modern_menu_host_content_changed(&app->menu_host);
    // 7. On in the staged selection, applied at once.
    if (orvane_mod_manager_index(app->manager, manifest.id) >= 0 || orvane_mod_manager_enable(app->manager, manifest.id)) {
        char title[256];  // cut to the loading title's size by the request
        std::snprintf(title, sizeof title, "Installing %s %s", manifest.shown_name[0] ? manifest.shown_name : manifest.id,
                      manifest.version);
        game_shell_apply_now(app, title);
    } else {
        notice_line(app, 1, "Installed %s but cannot turn it on: %s", manifest.id, orvane_mod_manager_notice(app->manager));
        std::fprintf(stderr, "mod selection rejected: %s\n", app->notice);
    }
}

// The callback check_install hands to the installer: it returns 1 to accept a composed pack, or 0
// with the reason in `message`. It builds a complete replacement from the pack, tries its races
// and menus, and throws it away, so the running game is not switched over.
int game_shell_validate_install_pack(const orvane_asset_pack* pack, void* context_pointer, char* message) {
    auto* context = static_cast<game_shell_install_context*>(context_pointer);
    message[0] = '\0';
    if (!pack || !context) {
        std::snprintf(message, 256, "Cannot allocate archive content preflight");
        return 0;
    }
    // 1. The same composition already passed.
    if (context->digest_set && std::memcmp(context->digest, pack->pack_sha256, sizeof context->digest) == 0) return 1;
    // 2.
    game_application* app = context->app;
    if (!app) {
        std::snprintf(message, 256, "Cannot allocate archive content preflight");
        return 0;
    }
    // The preflight frame matches the replacement, which is never narrower than 240.
    const uint32_t width = std::max<uint32_t>(game_shell_menu_width(app), 240);
    // The replacement belongs to this function. A null result means it could not be prepared, and
    // the call was given `message` for the reason.
    game_application* replacement =
        game_shell_prepare_replacement_width(app, pack, &app->base, nullptr, width, message);
    if (!replacement) return 0;
    // 3. and 4.
    const bool ok = race_preflight(replacement, pack, message) && menu_preflight(replacement, width, message);
    // 5.
    game_shell_close_replacement(replacement);
    if (!ok) return 0;
    // The digest is stored only after a full pass, so a pack that failed is checked again if it
    // returns. Only the last accepted composition is remembered.
    std::memcpy(context->digest, pack->pack_sha256, sizeof context->digest);
    context->digest_set = 1;
    return 1;
}

// Adds one folder in an all-or-nothing way: a new manager is built and tried beside the running
// one, the settings are saved, and only then do the live folder list and manager change. Staged
// changes must be applied or discarded first, because the new manager starts from the active
// settings and would lose them.
void game_shell_add_mod_folder(game_application* app, const char* folder) {
    app->notice_is_error = 1;
    auto refuse = [app](const char* text) { game_shell_set_notice(app, text, 1); };
    // 1. and 2.
    if (app->exit_prompt || game_shell_mods_dirty(app)) return refuse("Apply or discard staged changes before adding a folder.");
    // The length limit leaves one byte for the terminator. The count limit also guarantees a free
    // place for the entry appended to the settings copy further down.
    if (!folder || app->settings.mod_directory_count >= ORVANE_SETTINGS_MAX_FOLDERS ||
        std::strlen(folder) > GAME_SHELL_PATH_SIZE - 1)
        return refuse("At most four extra folders; paths must fit 4095 bytes.");
    // 3.
    orvane_mod_roots roots;
    game_shell_mod_roots(&roots, app);
    // Only identical text counts as a repeat in this loop. Other clashes are left to
    // orvane_mod_roots_valid below.
    for (uint32_t i = 0; i < app->settings.mod_directory_count; ++i)
        if (std::strcmp(app->settings.mod_directories[i], folder) == 0) return refuse("Folder is already remembered.");
    // The primary folder itself is "already present": the list then repeats it and is refused.
    if (roots.count >= ORVANE_MOD_ROOTS_MAX) return refuse("Folder is already present or its path is invalid.");
    roots.paths[roots.count++] = folder;
    if (!orvane_mod_roots_valid(&roots))
        return refuse("Folder is already present or its path is invalid.");
    // 4. Both selections must still compose with the new folder.
    orvane_mod_manager* manager = game_shell_create_manager(&roots, &app->settings);
    if (!manager) return refuse("Cannot allocate folder validation");
    // Prepares a composition only to see whether it succeeds, and frees the candidate straight
    // away. On failure the manager's notice is passed on here, before the caller frees that
    // manager.
    auto composes = [app](orvane_mod_manager* m) {
        orvane_mod_manager_candidate* candidate =
            orvane_mod_manager_prepare_domains(m, composition_base(app), &app->base, nullptr);
        if (!candidate) {
            game_shell_set_notice(app, orvane_mod_manager_notice(m), 1);
            return false;
        }
        orvane_mod_manager_candidate_free(candidate);
        return true;
    };
    // The reason is already in the notice, so this path frees the manager and returns without
    // calling refuse, which would replace the text with a vaguer one.
    if (!composes(manager)) return orvane_mod_manager_free(manager);
    // The saved selection can differ from the active one, and the new folder is about to be
    // written next to it in the settings file, so it is tried with a manager of its own.
    orvane_mod_manager* saved = game_shell_create_manager(&roots, &app->saved_settings);
    if (!saved) {
        orvane_mod_manager_free(manager);
        return refuse("Cannot validate saved selection in new folder");
    }
    const bool saved_ok = composes(saved);
    orvane_mod_manager_free(saved);
    if (!saved_ok) return orvane_mod_manager_free(manager);
    // 5. The active folders plus the new one are saved.
    std::unique_ptr<orvane_settings> copy = settings_copy(app->saved_settings);
    if (copy) {
        // The copy starts from the saved settings but takes the active folder list, so the other
        // saved values are written back unchanged. With two active folders the new one goes to
        // index 2 and the count becomes 3.
        copy->mod_directory_count = app->settings.mod_directory_count;
        std::memcpy(copy->mod_directories, app->settings.mod_directories, sizeof copy->mod_directories);
        std::snprintf(copy->mod_directories[copy->mod_directory_count++], sizeof copy->mod_directories[0], "%s", folder);
    }
    if (!copy || !save_settings(app, *copy)) {
        orvane_mod_manager_free(manager);
        return refuse("Cannot save folder; previous folders remain active.");
    }
    // Reached only after the save succeeded, so a failed save leaves both the live folder list and
    // the running manager as they were.
    app->settings.mod_directory_count = copy->mod_directory_count;
    std::memcpy(app->settings.mod_directories, copy->mod_directories, sizeof copy->mod_directories);
    orvane_mod_manager_free(app->manager);
    app->manager = manager;
    // The list now comes from a different manager, so a cursor or detail page kept from the old
    // list could point at another mod or at none.
    app->mods_cursor = 0;
    app->detail_page = 0;
    game_shell_set_notice(app, "Folder remembered. Turn its mods on in the list.", 0);
    std::printf("mod folder remembered: %s\n", folder);
    std::fflush(stdout);
}

namespace {

// Sets the notice itself when it refuses, so callers simply return. Passing this test is required
// before a URL is given to remember_store or drop_store's load.
bool addable_store(game_application* app, const char* url) {
    if (url && orvane_store_url_valid(url) && std::strcmp(url, builtin_store) != 0) return true;
    game_shell_set_notice(app, "Copy an HTTPS index URL, or drop a local index.json onto Store.", 1);
    return false;
}

// Saves `url` among the added stores (an entry already there is reused): its position, or -1
// with the notice set.
int remember_store(game_application* app, const char* url) {
    std::unique_ptr<orvane_settings> copy = settings_copy(app->saved_settings);
    if (!copy) {
        game_shell_set_notice(app, "Cannot save store URL; settings unchanged", 1);
        return -1;
    }
    const int slot = store_slot(app, copy.get(), url);
    if (slot < 0) return -1;
    if (!save_settings(app, *copy)) {
        game_shell_set_notice(app, "Cannot save store URL; settings unchanged", 1);
        return -1;
    }
    // Only the store fields are copied back. The rest of the active settings may differ from the
    // saved ones, and assigning the whole copy would overwrite them.
    app->settings.store_url_count = copy->store_url_count;
    std::memcpy(app->settings.store_urls, copy->store_urls, sizeof copy->store_urls);
    return slot;
}

// 1 + the last added store whose URL is `url`, else 0 (the built-in store).
uint32_t store_index_of(const game_application* app, const char* url) {
    uint32_t index = 0;
    for (uint32_t i = 0; url && i < app->settings.store_url_count && i < ORVANE_SETTINGS_MAX_STORES; ++i)
        if (std::strcmp(app->settings.store_urls[i], url) == 0) index = i + 1;
    return index;
}

// Starts the one background load there can be at a time. On success app->store_job_catalog owns
// the catalog the job fills, and game_shell_poll_store_job later moves it to store_catalog or
// deletes it. The catalog on show stays in place meanwhile.
void load_catalog(game_application* app, const char* url) {
    if (app->store_job) return;
    if (!app->mods_folder[0] || !SDL_CreateDirectory(app->mods_folder)) {
        game_shell_set_notice(app, "Cannot create mods directory", 1);
        return;
    }
    auto* catalog = new (std::nothrow) orvane_store_catalog{};
    if (!catalog) return;
    // Cleared for each load, so a plain load cannot inherit the wish to remember a dropped store.
    // drop_store therefore has to set the flag after this call and not before it.
    app->store_remember_pending = 0;
    app->store_job = orvane_store_job_load(url, app->mods_folder, catalog);
    if (app->store_job) {
        app->store_job_catalog = catalog;
        game_shell_set_notice(app, "Loading catalog...", 0);
    } else {
        delete catalog;
        game_shell_set_notice(app, "Cannot start store worker", 1);
    }
    app->store_cursor = 0;
    app->store_detail = 0;
}

// A catalog file dropped on the store view. One that is not an added store yet is loaded first
// and remembered only once it loads: a file that is no catalog would otherwise hold one of the
// four places for good, since a failed load never leaves it selected to be forgotten.
void drop_store(game_application* app, const char* url) {
    if (app->store_job || !addable_store(app, url)) return;
    if (store_index_of(app, url) != 0) {
        game_shell_store_add(app, url);
        return;
    }
    // This copy is only a test for a free place: it is dropped without being saved. store_slot
    // sets the notice when the list is full, and then no load is started.
    std::unique_ptr<orvane_settings> copy = settings_copy(app->saved_settings);
    if (copy && store_slot(app, copy.get(), url) < 0) return;
    app->store_view = 1;
    load_catalog(app, url);
    // Set only if a job really started, since the flag is acted on when a job ends.
    if (app->store_job) app->store_remember_pending = 1;
}

}  // namespace

void game_shell_store_add(game_application* app, const char* url) {
    if (app->store_job || !addable_store(app, url)) return;
    const int slot = remember_store(app, url);
    if (slot < 0) return;
    // store_index counts from 1 because 0 stands for the built-in store. Slot 0 becomes index 1,
    // which game_shell_store_load turns back into store_urls[0].
    app->store_index = uint32_t(slot) + 1;
    app->store_view = 1;
    game_shell_store_load(app);
}

void game_shell_store_load(game_application* app) {
    const char* url = builtin_store;
    if (app->store_index >= 1 && app->store_index <= app->settings.store_url_count &&
        app->store_index <= ORVANE_SETTINGS_MAX_STORES)
        url = app->settings.store_urls[app->store_index - 1];
    load_catalog(app, url);
}

// Handles one frame of presses on the games library. Row 0 picks the game, rows 1 to 3 pick asset
// sources, and row 4 applies. Choices are staged in the manager, and applying only raises flags
// here.
void game_shell_library_input(game_application* app, uint16_t pressed) {
    constexpr uint16_t a = ORVANE_BUTTON_A, select = ORVANE_BUTTON_SELECT, start = ORVANE_BUTTON_START;
    constexpr uint16_t right = ORVANE_BUTTON_RIGHT, left = ORVANE_BUTTON_LEFT, up = ORVANE_BUTTON_UP;
    constexpr uint16_t down = ORVANE_BUTTON_DOWN;
    const uint32_t games = orvane_game_library_count();
    if ((pressed & up) && app->library_row > 0) --app->library_row;
    if ((pressed & down) && app->library_row < 4) ++app->library_row;
    const uint32_t row = app->library_row;
    // The category is the row minus one, so rows 1 to 3 become 0 to 2. Nothing is printed when
    // there is no manager or the source could not be moved.
    auto step_source = [app](uint32_t category, int direction) {
        if (!app->manager || !orvane_mod_manager_cycle_source(app->manager, int(category), direction)) return;
        const char* source = orvane_mod_manager_source(app->manager, int(category));
        std::printf("game asset source staged: kind=%u source=%s\n", unsigned(category), source ? source : "");
        std::fflush(stdout);
    };
    if (pressed & (left | right)) {
        const int direction = (pressed & right) ? 1 : -1;
        // Adding the game count before the step makes the unsigned sum wrap properly. With 3
        // games, going left from game 0 gives 0 + 3 + 4294967295, which overflows to 2, and 2 % 3
        // is the last game. The test on `games` avoids a division by zero.
        if (row == 0 && games)
            app->library_game = (app->library_game + games + uint32_t(direction)) % games;
        else if (row >= 1 && row <= 3)
            step_source(row - 1, direction);
        game_shell_set_notice(app, "", 0);
    }
    if ((pressed & start) || (row == 4 && (pressed & a))) {
        // Start works from any row, A only from row 4. This branch comes first, so Start on row 0
        // applies and does not also toggle the game.
        app->library = 1;
        app->pending_mod_action = 1;
    } else if (row == 0 && (pressed & (a | select))) {
        const orvane_game_library_row* game = orvane_game_library_at(app->library_game);
        if (!game || !game->content) {
            game_shell_set_notice(app, "Quorrel is the base game and is always available.", 0);
        } else {
            const orvane_mod_catalog_entry* entry = app->manager ? orvane_mod_manager_entry(app->manager, game->mod_id) : nullptr;
            // Select goes to the import even when the mod is usable, which is how a game can be
            // read again. A does so only when there is no usable mod, and otherwise toggles it in
            // the staged selection.
            if (!entry || !entry->usable || (pressed & select)) {
                game_shell_choose_game(app, game->mod_id);
            } else if (orvane_mod_manager_toggle(app->manager, game->mod_id)) {
                game_shell_set_notice(app, "Selection staged. Apply asset choices to save.", 0);
            } else {
                game_shell_set_notice(app, orvane_mod_manager_notice(app->manager), 1);
            }
        }
    } else if (row >= 1 && row <= 3 && (pressed & a)) {
        step_source(row - 1, 1);
    }
    redraw(app);
}

// Returns 0 when an import is already running or the page does not allow one. A result of 1 means
// the request was taken up: whether an import is running shows in app->game_import and the notice.
int game_shell_start_game_import(game_application* app, const char* path) {
    if (app->game_import || (app->shell_page != 4 && app->shell_page != 7)) return 0;
    app->game_import = orvane_game_import_start(path, app->mods_folder);
    if (app->game_import)
        game_shell_set_notice(app, "Reading the game. B cancels.", 0);
    else
        game_shell_set_notice(app, "Cannot start the import.", 1);
    std::printf("game import started: %s\n", path);
    std::fflush(stdout);
    app->game_import_step = 0;
    app->game_import_steps = 0;
    app->detail_page = 0;
    redraw(app);
    return 1;
}

void game_shell_choose_game(game_application* app, const char* game_id) {
    // 1. An outdated generated mod whose cartridge is still where it was read from.
    const char* const candidates[2] = {ORVANE_FERROW_MOD_ID, ORVANE_TUNDREL_MOD_ID};
    for (const char* id : candidates) {
        // A null id lets both games be considered, in the order of the list. Otherwise the other
        // game is skipped.
        if (game_id && std::strcmp(game_id, id) != 0) continue;
        const orvane_mod_catalog_entry* entry = app->manager ? orvane_mod_manager_entry(app->manager, id) : nullptr;
        char version[32];
        char rom[GAME_SHELL_PATH_SIZE];
        // The order of these tests matters: `version` is compared only after it was filled in, and
        // `rom` is looked up on disk only after the stored path was found. If any test fails, the
        // loop moves on and the player may be asked for the file.
        if (entry && entry->usable && orvane_game_import_version(id, version, sizeof version) > 0 &&
            std::strcmp(entry->manifest.version, version) != 0 && orvane_game_import_stored_rom(id, rom, sizeof rom) &&
            file_exists(rom)) {
            // 3.
            game_shell_start_game_import(app, rom);
            return;
        }
    }
    // 2. The player picks the cartridge.
    if (app->aid) {
        game_shell_fail(app, "native file chooser requested in an automated run");
        return;
    }
    if (app->dialog) return;
    // A zip is accepted here but is_cartridge does not list it: one picked in this dialog goes to
    // the game import, while one dropped on the window goes to game_shell_install as a mod
    // archive.
    app->dialog = orvane_file_dialog_choose(app->window, "Halvern WZ / Halvern Tarn ROMs", "wrz;t7b;t7s;t7q;zip");
    // These two flags tell game_shell_poll_file_dialog what the chosen path is for, so both must
    // be set whenever a dialog is opened.
    app->game_import_dialog = app->dialog ? 1 : 0;
    app->folder_dialog = 0;
    if (app->dialog)
        game_shell_set_notice(app, "Choose your Ferrow or Tundrel (US) ROM. B cancels.", 0);
    else
        game_shell_set_notice(app, "File chooser unavailable; drop a .wrz, .t7b, .t7s or .t7q ROM here.", 1);
    redraw(app);
}

// Sends a dropped path to one of four places. The store view takes everything as a catalog file.
// Elsewhere a folder becomes a mod folder, a cartridge extension starts a game import, and
// anything else is tried as a mod archive.
void game_shell_drop_file(game_application* app, const char* path) {
    if ((app->shell_page != 4 && app->shell_page != 7) || app->dialog) return;
    if (app->store_view) {
        char url[ORVANE_STORE_URL_SIZE];
        if (orvane_store_file_url(path, url, sizeof url))
            drop_store(app, url);
        else
            game_shell_set_notice(app, "Copy an HTTPS index URL, or drop a local index.json onto Store.", 1);
        app->redraw = 1;
        return;
    }
    SDL_PathInfo info{};
    const int inspected = orvane_source_path_info(path, &info);
    if (inspected && info.type == SDL_PATHTYPE_DIRECTORY) {
        game_shell_add_mod_folder(app, path);
        redraw(app);
    } else if (!inspected && orvane_source_path_is_uri(path)) {
        // Only a URI that cannot be inspected stops here. A plain path that cannot be inspected
        // goes on to the extension test, and the importer or the installer gets to report on it.
        game_shell_set_notice(app, "Cannot inspect picked source; reselect the file or folder.", 1);
        redraw(app);
    } else if (is_cartridge(path)) {
        game_shell_start_game_import(app, path);
        redraw(app);
    } else {
        game_shell_install(app, path, nullptr, nullptr);
    }
}

void game_shell_poll_store_job(game_application* app) {
    if (!app->store_job) return;
    // The result is 0 while the job runs, negative when it failed and positive when it finished.
    // The job writes its message straight into the notice buffer.
    const int result = orvane_store_job_poll(app->store_job, app->notice);
    if (result == 0) return;
    // The job is released and its pointer cleared before the result is used, because a set
    // store_job makes load_catalog and game_shell_store_add refuse to start anything.
    orvane_store_job_free(app->store_job);
    app->store_job = nullptr;
    const bool remember = app->store_remember_pending != 0;
    app->store_remember_pending = 0;
    // The press that started the job is over: a tour's held second frame would otherwise come
    // back as a new press once the input reset clears (a second download, or an entry opened).
    app->tour.hold_remaining = 0;
    app->notice_pointer = app->notice;
    if (result < 0) {
        app->notice_is_error = 1;
        std::fprintf(stderr, "store: %s\n", app->notice);
    }
    if (app->store_download_pending) {
        app->store_download_pending = 0;
        const orvane_store_catalog* catalog = app->store_catalog;
        // The cursor is checked against the catalog again, since it picks the entry whose id and
        // version the downloaded archive has to match.
        if (result > 0 && catalog && app->store_cursor < catalog->count) {
            // The entry is copied: the install may change what the store view shows.
            char id[64], version[32];
            std::snprintf(id, sizeof id, "%s", catalog->entries[app->store_cursor].id);
            std::snprintf(version, sizeof version, "%s", catalog->entries[app->store_cursor].version);
            game_shell_install(app, app->download_path, id, version);
        }
        // The downloaded file is removed whether the install succeeded, was refused or was never
        // tried.
        game_shell_remove_download(app);
    } else if (result > 0) {
        // The old catalog is deleted only now that its successor is complete. Ownership moves from
        // store_job_catalog, which must be cleared so that the same catalog is not deleted twice.
        delete app->store_catalog;
        app->store_catalog = app->store_job_catalog;
        app->store_job_catalog = nullptr;
        std::printf("store catalog: %s (%u mods)%s\n", app->store_catalog->id, unsigned(app->store_catalog->count),
                    app->store_catalog->offline ? " offline" : "");
        std::fflush(stdout);
        if (remember) {
            // Shown either way; when it cannot be saved the selection names no added store.
            const int slot = remember_store(app, app->store_catalog->source_url);
            app->store_index = slot < 0 ? 0 : uint32_t(slot) + 1;
        }
    } else {
        // A failed load discards only the catalog that was being filled. The one on show survives,
        // and the selection is pointed back at it.
        delete app->store_job_catalog;
        app->store_job_catalog = nullptr;
        // The selection goes back to the catalog still shown.
        app->store_index = app->store_catalog ? store_index_of(app, app->store_catalog->source_url) : 0;
    }
    redraw(app);
}

// Polled until the import ends. The result is 2 while running, 1 when finished, 0 when failed and
// negative when cancelled. Only a finished import goes on to refresh the manager and turn the new
// mod on.
void game_shell_poll_game_import(game_application* app) {
    if (!app->game_import) return;
    uint32_t step = 0, steps = 0;
    char message[256];
    const int result = orvane_game_import_poll(app->game_import, &step, &steps, message, sizeof message);
    if (result == 2) {
        char text[sizeof app->notice];
        // A total of 0 is shown as 1, so the text never reads "of 0" before the import has
        // reported its steps.
        std::snprintf(text, sizeof text, "Importing game: step %u of %u. B cancels.", unsigned(step),
                      unsigned(steps ? steps : 1));
        app->game_import_step = step;
        app->game_import_steps = steps;
        // The notice is set only when the text changed, so an unchanged step does not set the same
        // notice again on each frame.
        if (std::strcmp(text, app->notice) != 0) game_shell_set_notice(app, text, 0);
        return;
    }
    char mod_id[64];
    const char* installed = orvane_game_import_mod_id(app->game_import);
    // The id is copied before the import is freed, as the returned text may belong to it. A
    // missing id becomes an empty string, which later stops the method before it tries to enable
    // anything.
    std::snprintf(mod_id, sizeof mod_id, "%s", installed ? installed : "");
    orvane_game_import_free(app->game_import);
    app->game_import = nullptr;
    // Only a failed import, result 0, is shown as an error. A cancelled one is shown as an
    // ordinary notice.
    game_shell_set_notice(app, message, result == 0);
    std::printf("game import %s: %s\n", result == 1 ? "finished" : result < 0 ? "cancelled"
                                                                              : "failed",
                message);
    std::fflush(stdout);
    app->game_import_step = 0;
    app->game_import_steps = 0;
    app->redraw = 1;
    if (result != 1) return;
    // The manager has to see the generated mod before it is looked up and enabled below. Without a
    // manager the import still counts as finished, but nothing is turned on.
    if (app->manager) orvane_mod_manager_refresh(app->manager);
    modern_menu_host_content_changed(&app->menu_host);
    if (!mod_id[0] || !app->manager) return;
    char title[160];
    std::snprintf(title, sizeof title, "Loading %s", game_shell_mod_label(app->manager, mod_id));
    if (orvane_mod_manager_index(app->manager, mod_id) >= 0 || orvane_mod_manager_enable(app->manager, mod_id)) {
        game_shell_apply_now(app, title);
    } else {
        notice_line(app, 1, "Imported %s but cannot turn it on: %s", mod_id, orvane_mod_manager_notice(app->manager));
    }
}

void game_shell_poll_file_dialog(game_application* app) {
    if (!app->dialog) return;
    char path[GAME_SHELL_PATH_SIZE];
    const int state = orvane_file_dialog_poll(app->dialog, path, sizeof path);
    if (state == ORVANE_FILE_DIALOG_PENDING) return;
    orvane_file_dialog_free(app->dialog);
    // Cleared before the path is handed on: game_shell_install returns at once while app->dialog
    // is set, so clearing it afterwards would lose the player's choice.
    app->dialog = nullptr;
    // The flags are copied and then reset before dispatch, because the called methods may open a
    // new dialog and set flags of their own.
    const uint8_t folder = app->folder_dialog, game = app->game_import_dialog;
    app->folder_dialog = 0;
    app->game_import_dialog = 0;
    if (state == ORVANE_FILE_DIALOG_CHOSEN) {
        if (folder) game_shell_add_mod_folder(app, path);
        else if (game) game_shell_start_game_import(app, path);
        else game_shell_install(app, path, nullptr, nullptr);
    } else {
        game_shell_set_notice(app, state == ORVANE_FILE_DIALOG_CANCELLED ? "Selection cancelled" : "Selection failed", 0);
    }
    redraw(app);
}

void game_shell_close_store(game_application* app) {
    // The job was given store_job_catalog to fill, so it is freed before that catalog is deleted.
    // The download goes last, once no job is left that could be writing it.
    orvane_store_job_free(app->store_job);
    app->store_job = nullptr;
    app->store_remember_pending = 0;
    delete app->store_catalog;
    app->store_catalog = nullptr;
    delete app->store_job_catalog;
    app->store_job_catalog = nullptr;
    game_shell_remove_download(app);
}

void game_shell_close_installs(game_application* app) {
    free_install(app);
    orvane_game_import_free(app->game_import);
    app->game_import = nullptr;
    game_shell_free_library_previews(app);
}

// The size of the array divided by the size of a pointer is its length: three 8-byte pointers give
// 24 / 8 = 3. The preview loops run up to ORVANE_GAME_LIBRARY_ROWS, so a mismatch would index past
// the array or leave rows out.
static_assert(ORVANE_GAME_LIBRARY_ROWS == sizeof(game_application{}.library_previews) / sizeof(uint32_t*),
              "one preview per games library row");

void game_shell_free_library_previews(game_application* app) {
    for (uint32_t r = 0; r < ORVANE_GAME_LIBRARY_ROWS; ++r) {
        // Each row is reset completely, not just freed, so this can be called again and
        // game_shell_describe_mods then passes on a null picture of size 0 by 0.
        delete[] app->library_previews[r];
        app->library_previews[r] = nullptr;
        app->library_preview_size[r][0] = app->library_preview_size[r][1] = 0;
        app->library_preview_loading[r] = 0;
    }
}

// Fills in the missing library pictures a little at a time. A picture once copied is kept until
// its row has no mod entry or game_shell_free_library_previews runs, so calling this repeatedly
// costs little.
void game_shell_library_previews(game_application* app) {
    const uint32_t rows = std::min(orvane_game_library_count(), ORVANE_GAME_LIBRARY_ROWS);
    bool waiting = false;  // one preview decodes at a time: the later rows wait for the next frame
    for (uint32_t n = 0; n < rows; ++n) {
        // The selected row is served first, then the others in order.
        const uint32_t selected = app->library_game < rows ? app->library_game : 0;
        // With 3 rows and row 2 selected, n = 0, 1, 2 gives rows 2, 0, 1. With row 1 selected it
        // gives 1, 0, 2. Each row is visited exactly once.
        const uint32_t r = n == 0 ? selected : (n <= selected ? n - 1 : n);
        const orvane_game_library_row* row = orvane_game_library_at(r);
        const orvane_mod_catalog_entry* entry = orvane_game_library_entry(app->manager, r);
        app->library_preview_loading[r] = 0;
        if (!row || !entry) {
            delete[] app->library_previews[r];
            app->library_previews[r] = nullptr;
            continue;
        }
        if (app->library_previews[r]) continue;
        // Rows after the one being decoded are only marked as loading. Asking the manager for
        // their pictures now would break the rule of one decode at a time.
        if (waiting) {
            app->library_preview_loading[r] = 1;
            continue;
        }
        const orvane_native_image* image = orvane_mod_manager_preview_image(app->manager, row->mod_id, &app->base);
        if (!image) {
            // Still loading, or none at all: busy says which.
            waiting = orvane_mod_manager_preview_busy(app->manager) != 0;
            app->library_preview_loading[r] = waiting ? 1 : 0;
            continue;
        }
        if (!image->pixels || !image->width || !image->height) continue;
        const size_t count = size_t(image->width) * image->height;
        // The application keeps its own copy of the pixels, so the picture does not depend on how
        // long the manager holds its image. That matters because game_shell_add_mod_folder
        // replaces the manager. If memory runs out the row stays empty and is tried again on the
        // next call.
        app->library_previews[r] = new (std::nothrow) uint32_t[count];
        if (!app->library_previews[r]) continue;
        std::memcpy(app->library_previews[r], image->pixels, count * sizeof(uint32_t));
        app->library_preview_size[r][0] = image->width;
        app->library_preview_size[r][1] = image->height;
    }
}

// Rebuilds what the mods and games views draw from. The views own nothing: catalog, manager,
// notice and preview pixels are borrowed pointers, so this has to run again after any of them is
// freed or replaced and before the views are used.
void game_shell_describe_mods(game_application* app) {
    game_shell_follow_mod_rows(app);
    modern_menu_mods_view& m = app->mods_view;
    m = modern_menu_mods_view{};
    m.store = app->store_catalog;
    m.store_page = app->store_view;
    m.store_cursor = app->store_cursor;
    m.store_details = app->store_detail;
    m.details_button = app->store_detail_action;
    m.busy = app->store_job ? 1 : 0;
    m.manager = app->manager;
    // The exit prompt borrows the list's cursor field: while it is open the field holds the
    // prompt's choice, and state 3 below tells the view to read it that way. mods_cursor itself is
    // kept for when the prompt closes.
    m.cursor = app->exit_prompt ? app->exit_choice : app->mods_cursor;
    m.load_order = app->load_order_view;
    m.state = app->exit_prompt ? 3 : app->shell_page == 5 ? 1
                                                          : 0;
    m.advanced = app->advanced;
    m.detail_page = app->detail_page;
    m.actions_open = app->action_menu;
    m.action_cursor = app->action_cursor;
    m.notice = app->notice_pointer;
    m.notice_error = app->notice_is_error;

    modern_menu_games_view& g = app->games_view;
    g = modern_menu_games_view{};
    g.manager = app->manager;
    for (uint32_t r = 0; r < ORVANE_GAME_LIBRARY_ROWS; ++r) {
        g.previews[r] = {app->library_previews[r], app->library_preview_size[r][0], app->library_preview_size[r][1]};
        g.preview_loading[r] = app->library_preview_loading[r];
    }
    // Two cursors go to the games view: the game chosen on row 0, and the row itself, which
    // game_shell_library_input keeps between 0 and 4.
    g.cursor = app->library_game;
    g.source_cursor = app->library_row;
    g.notice = app->notice_pointer;
    g.notice_error = app->notice_is_error;
}
