// The shell's side of the mods: the mod folder list, staged changes and the mods page's
// operations (shell/shell_mods.cpp), the background preparation of new content and its one-swap
// commit (shell/mod_prepare.cpp), and the mod watch with the content changes the pages request
// (shell/mod_watch.cpp). Main thread only, except the preparation worker.
#pragma once

#include <cstdint>

#include "shell/game_application.h"
#include "mod_manager/mod_manager.h"
#include "mods/mod_manifest.h"
#include "platform/load_job.h"

// The mod folder list: the primary folder, then each extra folder of the settings not already
// listed (byte comparison), at most five. The paths point into `primary` and `settings`.
orvane_mod_roots game_shell_roots_of(const char* primary, const orvane_settings* settings);
void game_shell_mod_roots(orvane_mod_roots* roots, const game_application* app);
// The settings' three asset sources as the mod loader takes them.
orvane_asset_source_ids game_shell_asset_sources(const orvane_settings* settings);
// A manager over the roots with the settings' enabled mods staged and their sources handed on;
// null when it cannot be made.
orvane_mod_manager* game_shell_create_manager(const orvane_mod_roots* roots, const orvane_settings* settings);
// 1 when the manager's staged selection or sources differ from the active settings.
int game_shell_mods_dirty(const game_application* app);
// Shows the mods page, creating the manager when needed; 0 with a notice.
int game_shell_open_mod_manager(game_application* app);
// Folds one path's status (read flag, modification time, size, type) into a watch stamp.
void game_shell_mod_path_stamp(uint64_t* stamp, const char* path);
// Destinations: 1 the Enhancements page, 2 close the shell pages, 3 quit, 4 back to the mods list.
void game_shell_mod_exit(game_application* app, uint32_t destination);
void game_shell_move_mod(game_application* app, int direction);
void game_shell_toggle_now(game_application* app, const char* mod_id);
void game_shell_apply_now(game_application* app, const char* title);
uint32_t game_shell_mod_detail_pages(const game_application* app, const orvane_mod_manager* manager, uint32_t row,
                                     uint32_t step);
// A mod's label: the manifest name of its catalog entry when it has one, else the id.
const char* game_shell_mod_label(const orvane_mod_manager* manager, const char* mod_id);
// The rows of the mods page for the cursor: the staged count on the review page or in the
// load-order view, else the mods list's rows.
uint32_t game_shell_mod_rows(const game_application* app);
void game_shell_clamp_mods_cursor(game_application* app);
// Mod rows added or removed above the list's action rows (an install, a removal, a reload) leave
// the cursor on the action row it was on.
void game_shell_follow_mod_rows(game_application* app);
void game_shell_set_notice(game_application* app, const char* text, int error);
// 1 when the id is among the settings' enabled mods.
int game_shell_mod_enabled_in(const orvane_settings* settings, const char* mod_id);
// The width the menus are drawn at: the window's logical width with wide UI backgrounds, else 240.
uint32_t game_shell_menu_width(const game_application* app);
// Removes a store archive "<id>.zip" of the primary mod folder that is not on; 1 when removed.
int game_shell_store_remove_archive(game_application* app, const char* mod_id);
// Store and installs (shell/shell_store.cpp).
// Installs one archive into the primary mod folder and, when it composes, turns it on and
// requests an apply; `expected_id`/`expected_version` are given for store downloads, else null.
void game_shell_install(game_application* app, const char* archive_path, const char* expected_id,
                        const char* expected_version);
struct game_shell_install_context {
    game_application* app;
    uint8_t digest[32];
    uint8_t digest_set;
};
// The install check of a composed candidate: 1 when its race and menu preflights pass, else 0
// with the message.
int game_shell_validate_install_pack(const orvane_asset_pack* pack, void* context, char* message);
void game_shell_add_mod_folder(game_application* app, const char* folder);
void game_shell_store_add(game_application* app, const char* url);
void game_shell_store_load(game_application* app);
// The games library page's input (newly pressed console buttons).
void game_shell_library_input(game_application* app, uint16_t pressed);
// Imports another game's content; null tries "ferrow-content" then "tundrel-content".
void game_shell_choose_game(game_application* app, const char* game_id);
// Deletes the store's download file when one is named, and forgets the name.
void game_shell_remove_download(game_application* app);
// Starts importing another game's cartridge into the primary mod folder, only when no import
// runs and the page is the mods page or the games library; 1 when the request was taken.
int game_shell_start_game_import(game_application* app, const char* path);
// A file dropped on the mods page or the games library: a catalog file on the store view, a
// folder to remember, a cartridge to import, else an archive to install.
void game_shell_drop_file(game_application* app, const char* path);
// The main loop's polls of the store job, the game import and the file dialog.
void game_shell_poll_store_job(game_application* app);
void game_shell_poll_game_import(game_application* app);
void game_shell_poll_file_dialog(game_application* app);
// The games library's preview pictures (shell page 7), and freeing them on other pages.
void game_shell_library_previews(game_application* app);
void game_shell_free_library_previews(game_application* app);
// The Mods and Games tabs' views of the modern menus, filled from the record.
void game_shell_describe_mods(game_application* app);
// At close: the store job (joined), both catalogs and the download file; then the pending
// install, the game import (cancelled and joined) and the library's previews.
void game_shell_close_store(game_application* app);
void game_shell_close_installs(game_application* app);

// Preparation and commit.
struct game_shell_prepare_context {
    game_application* app;
    uint32_t width;
    uint8_t reload;
    uint8_t confirm;
    char detail[512];
};
// The loading screen's detail line of the staged selection (511 bytes at most).
void game_shell_prepare_detail(const game_application* app, char detail[512]);
int game_application_prepare_async(game_application* app, int reload, int confirm, const char* title);
int game_application_prepare_worker(void* context, orvane_load_job* job);
game_application* game_shell_prepare_replacement(game_application* app, const orvane_asset_pack* pack_2d,
                                                 const orvane_asset_pack* pack_3d, orvane_mods* mods, char message[256]);
game_application* game_shell_prepare_replacement_width(game_application* app, const orvane_asset_pack* pack_2d,
                                                       const orvane_asset_pack* pack_3d, orvane_mods* mods,
                                                       uint32_t width, char message[256]);
// Closes a replacement that was never committed (its hosts, audio, presentation options, itself).
void game_shell_close_replacement(game_application* replacement);
// The 3D course hosts and the course editor of a record: a set-aside host goes back first.
void game_shell_close_course_hosts(game_application* record);
// Saves the settings and swaps the waiting replacement in. `profile` is the new driving profile
// of a profile commit (taken over on success; null for the classic profile). 1 on success.
int game_application_commit_mods(game_application* app, orvane_driving_profile* profile, int profile_commit);

// The mod watch (start of a loop iteration; `now_ms` is the watch's clock) and the content
// changes after the frame: a driving-profile request first, else the pending mod action.
void game_shell_mod_watch_poll(game_application* app, uint64_t now_ms);
void game_shell_content_changes(game_application* app);
void game_shell_change_driving_profile(game_application* app, uint32_t profile);
void game_shell_mod_action(game_application* app, uint32_t action);
