// The input of the shell's mods pages (Mods with its store view, the review of a validated
// selection, the Games library), their classic drawing, files dropped on them, and the course
// workshop opened from the Mods list with its test drives in a 3D course host of its own.
// Main thread only; every outcome goes to the shell notice except a native chooser asked for in
// an automated run, which fails the run.
#include <SDL3/SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "shell/shell_mods.h"
#include "shell/shell_pages.h"
#include "base/file_read.h"
#include "platform/menu_input.h"
#include "host3d/course_host.h"
#include "import/data_directory.h"
#include "import_game/game_import.h"
#include "mod_manager/mod_install.h"
#include "mod_manager/mod_store.h"
#include "mod_manager/mods_menu.h"
#include "workshop/course_editor_host.h"

namespace {

// These pages accept either button where there is only one kind of confirmation, the exit prompt
// and the review. The load-order view gives A and START different work and tests them apart.
constexpr uint16_t a_or_start = ORVANE_BUTTON_A | ORVANE_BUTTON_START;
constexpr const char* chooser_in_aid_run = "native file chooser requested in an automated run";

// The notice goes; pages without a notice show their own foot text.
void clear_notice(game_application* app) {
    // Emptying the text is not enough. The settings pages test the pointer only for null, so a
    // pointer to an empty string would give them a blank foot instead of their own text. The
    // pointer is therefore nulled last.
    game_shell_set_notice(app, "", 0);
    app->notice_pointer = nullptr;
}

// Only raises two flags and leaves the input state itself alone. Handlers call it after closing or
// switching what reads the buttons, such as the exit prompt, the action menu or a page left with
// B.
void input_reset(game_application* app) {
    app->redraw = 1;
    app->input_reset = 1;
}

// Page 7 when the mods page was entered from the games library, else page 4.
void show_list_page(game_application* app) { app->shell_page = app->library ? 7 : 4; }

// The cursor stays on the rows and a new row starts on its first detail page.
void settle_cursor(game_application* app) {
    // Callers run this after the move, toggle or removal, because the row count may have shrunk
    // and left the cursor past the end.
    game_shell_clamp_mods_cursor(app);
    app->detail_page = 0;
}

// The bound is inclusive. UP and DOWN in one press cancel out inside the range, but at 0 only DOWN
// counts. A value already above the bound is not pulled back here.
void step_within(uint32_t* value, uint16_t pressed, uint32_t last) {
    if ((pressed & ORVANE_BUTTON_UP) && *value > 0) --*value;
    if ((pressed & ORVANE_BUTTON_DOWN) && *value < last) ++*value;
}

// The detail page turned back (-1) or forward (+1), wrapping over the row's page count.
void turn_detail_page(game_application* app, int direction) {
    // This is the condition game_shell_render_mods_page passes to the renderer as its view flag.
    // The two must agree, or the page count would belong to another kind of row than the one
    // drawn.
    const uint32_t step = app->shell_page == 5 || app->load_order_view ? 1 : 0;
    const uint32_t pages = game_shell_mod_detail_pages(app, app->manager, app->mods_cursor, step);
    if (pages == 0) return;
    // The stored page may exceed this row's count, so it is reduced first. With 3 pages, back from
    // page 0 gives (0 + 3 - 1) % 3 = 2; adding the count before subtracting keeps the unsigned
    // value from wrapping.
    const uint32_t page = app->detail_page % pages;
    app->detail_page = direction < 0 ? (page + pages - 1) % pages : (page + 1) % pages;
}

// Null while no catalog is held, so callers either return or count zero entries.
const orvane_store_catalog* loaded_catalog(const game_application* app) { return app->store_catalog; }

// ---- The store view ----

bool enabled_in(const orvane_settings& settings, const char* id) {
    // Bounded by the array size as well as the count, so an oversized count cannot read past the
    // array. The match is exact, including case.
    for (uint32_t i = 0; i < settings.mod_count && i < ORVANE_SETTINGS_MAX_MODS; ++i)
        if (std::strcmp(settings.mods[i], id) == 0) return true;
    return false;
}

// Forgets the selected added store: the saved settings lose its URL, the active ones follow.
void forget_store(game_application* app) {
    // Index 0 is the built-in store, so added store k of the settings has store_index k + 1.
    if (app->store_index == 0) {
        game_shell_set_notice(app, "The built-in store is always available", 0);
        return;
    }
    const uint32_t index = app->store_index - 1;
    // The edit is made on a copy, so a failed save leaves both the saved and the active settings
    // as they were.
    const auto copy = std::make_unique<orvane_settings>(app->saved_settings);
    if (index < app->settings.store_url_count && index < ORVANE_SETTINGS_MAX_STORES) {
        const char* url = app->settings.store_urls[index];
        // The index belongs to the active list while the saved list is the one edited, so the
        // entry is looked up by its URL. The two lists need not have the same order.
        for (uint32_t i = 0; i < copy->store_url_count && i < ORVANE_SETTINGS_MAX_STORES; ++i) {
            if (std::strcmp(copy->store_urls[i], url) != 0) continue;
            // Closes the gap. Removing entry 0 of 3 moves entries 1 and 2 down to 0 and 1, the
            // count becomes 2 and the vacated entry 2 is zeroed.
            for (uint32_t k = i; k + 1 < copy->store_url_count && k + 1 < ORVANE_SETTINGS_MAX_STORES; ++k)
                std::memcpy(copy->store_urls[k], copy->store_urls[k + 1], sizeof copy->store_urls[k]);
            --copy->store_url_count;
            std::memset(copy->store_urls[copy->store_url_count], 0, sizeof copy->store_urls[0]);
            break;
        }
    }
    // An empty settings path counts as a failed save. Nothing in app has changed up to here.
    if (!app->settings_path[0] || !orvane_settings_save(app->settings_path, copy.get())) {
        game_shell_set_notice(app, "Cannot save settings; store kept", 1);
        return;
    }
    // The saved settings take the whole copy, but the active ones take only the store list, so
    // their other fields keep values that may differ from the saved ones.
    app->saved_settings = *copy;
    app->settings.store_url_count = copy->store_url_count;
    std::memcpy(app->settings.store_urls, copy->store_urls, sizeof app->settings.store_urls);
    // The old index may now lie past the end of the shorter list, so the selection returns to the
    // built-in store before loading.
    app->store_index = 0;
    app->store_cursor = 0;
    game_shell_store_load(app);
}

// The n catalog entries are followed by four action rows: next store, reload, add from clipboard,
// forget. With n = 5 the entries are rows 0 to 4 and the actions 5 to 8; with n = 0 the actions
// start at row 0.
void store_list(game_application* app, uint16_t pressed, uint32_t n) {
    step_within(&app->store_cursor, pressed, n + 3);
    if (!(pressed & ORVANE_BUTTON_A)) return;
    const uint32_t row = app->store_cursor;
    if (row < n) {
        app->store_detail = 1;
        app->store_detail_action = 0;
        app->store_remove_armed = 0;
        app->detail_page = 0;
        clear_notice(app);
    } else if (row == n) {
        // Cycles through the built-in store and the added ones. With two added stores the modulus
        // is 3, so the index goes 0, 1, 2 and back to 0.
        app->store_index = (app->store_index + 1) % (uint32_t(app->settings.store_url_count) + 1);
        game_shell_store_load(app);
    } else if (row == n + 1) {
        game_shell_store_load(app);
    } else if (row == n + 2) {
        // SDL hands over ownership of the clipboard text, so it is freed once the add call has
        // used it.
        char* text = SDL_GetClipboardText();
        game_shell_store_add(app, text ? text : "");
        SDL_free(text);
    } else {
        forget_store(app);
    }
}

// Starts the job and returns without waiting. While store_job is set, store_view ignores input, so
// the cursor stays on the entry being downloaded.
void start_download(game_application* app) {
    const orvane_store_catalog* catalog = loaded_catalog(app);
    if (!catalog || app->store_cursor >= catalog->count) return;
    // The download waits in the data directory, outside every mod root, until it is installed.
    char* directory = orvane_data_directory();
    const int written = directory ? std::snprintf(app->download_path, sizeof app->download_path,
                                                  ORVANE_STORE_DOWNLOAD_FORMAT, directory)
                                  : -1;
    SDL_free(directory);
    // snprintf returns the length it needed, so a result at or above the buffer size means a cut
    // path, and -1 stands for no data directory. Either way the path is emptied rather than kept
    // in part.
    if (written <= 0 || written >= int(sizeof app->download_path)) {
        app->download_path[0] = '\0';
        return;
    }
    app->store_job = orvane_store_job_download(catalog, app->store_cursor, app->download_path);
    // The pending flag and the path outlive this call only if a job was created.
    app->store_download_pending = app->store_job ? 1 : 0;
    if (app->store_job) {
        game_shell_set_notice(app, "Downloading and verifying archive...", 0);
    } else {
        app->download_path[0] = '\0';
        game_shell_set_notice(app, "Cannot start download", 1);
    }
}

// Works in two presses: the first arms and asks, the second removes. An archive not in use is
// deleted directly; one in use is first disabled and the new selection applied, with its id left
// in store_archive.
void remove_installed(game_application* app) {
    const orvane_store_catalog* catalog = loaded_catalog(app);
    if (!catalog || app->store_cursor >= catalog->count || !app->manager) return;
    char id[sizeof app->store_archive];
    std::snprintf(id, sizeof id, "%s", catalog->entries[app->store_cursor].id);
    const orvane_mod_catalog_entry* entry = orvane_mod_manager_entry(app->manager, id);
    // Checked on both presses, so an archive that stops qualifying after the first one is disarmed
    // instead of removed.
    if (!entry || !entry->archive || entry->root_index != 0) {
        app->store_remove_armed = 0;
        game_shell_set_notice(app, "Only ZIPs in the primary mods folder can be removed here.", 1);
        return;
    }
    if (!app->store_remove_armed) {
        app->store_remove_armed = 1;
        game_shell_set_notice(app, "Remove this installed ZIP? Confirm again, or Back to cancel.", 0);
        return;
    }
    app->store_remove_armed = 0;
    // Both tests are needed: a mod can be staged off in the manager while the active settings
    // still enable it, and it then counts as in use.
    if (orvane_mod_manager_index(app->manager, id) < 0 && !enabled_in(app->settings, id)) {
        game_shell_store_remove_archive(app, id);
        return;
    }
    // Staged edits live in the same manager that the disable call below changes, so they must be
    // settled first or the two would mix.
    if (game_shell_mods_dirty(app)) {
        game_shell_set_notice(app, "Apply or discard staged load-order changes first.", 1);
        return;
    }
    // The label is taken before the selection changes.
    char label[128];
    std::snprintf(label, sizeof label, "%s", game_shell_mod_label(app->manager, id));
    // The count includes the mod itself: a result of 3 reads as two further mods turned off
    // because they need it.
    const uint64_t removed = orvane_mod_manager_disable(app->manager, id);
    // A long label is cut to the loading title.
    char title[sizeof app->loading_title];
    const int length = removed > 1 ? std::snprintf(title, sizeof title, "Removing %s and turning off %u mods that need it",
                                                   label, unsigned(removed - 1))
                                   : std::snprintf(title, sizeof title, "Removing %s", label);
    if (length < 0) title[0] = '\0';
    // The id buffer is declared with the size of store_archive, which makes this whole-buffer copy
    // fit. It comes before the apply call, which is given only the title.
    std::memcpy(app->store_archive, id, sizeof app->store_archive);
    game_shell_apply_now(app, title);
}

// Action 0 is the download and 1 the removal. Moving up to the download also disarms a removal, so
// coming back to it asks again.
void store_detail(game_application* app, uint16_t pressed) {
    if (pressed & ORVANE_BUTTON_RIGHT) ++app->detail_page;
    if ((pressed & ORVANE_BUTTON_LEFT) && app->detail_page > 0) --app->detail_page;
    if (pressed & ORVANE_BUTTON_UP) {
        app->store_detail_action = 0;
        app->store_remove_armed = 0;
    }
    if (pressed & ORVANE_BUTTON_DOWN) app->store_detail_action = 1;
    if (!(pressed & ORVANE_BUTTON_A)) return;
    if (app->store_detail_action == 0) start_download(app);
    else remove_installed(app);
}

void store_view(game_application* app, uint16_t pressed) {
    if (app->store_job) return;  // the page waits for the job's end
    // Each B undoes one level: an armed removal first, then the detail page, then the store view.
    // From an armed removal it takes three presses to reach the mods list.
    if (pressed & ORVANE_BUTTON_B) {
        if (app->store_remove_armed) app->store_remove_armed = 0;
        else if (app->store_detail) app->store_detail = 0;
        else app->store_view = 0;
        clear_notice(app);
        return;
    }
    // Without a catalog the list has zero entries but keeps its action rows, so another store can
    // still be selected or the load repeated.
    const orvane_store_catalog* catalog = loaded_catalog(app);
    if (app->store_detail) store_detail(app, pressed);
    else store_list(app, pressed, catalog ? catalog->count : 0);
}

// ---- The exit prompt, the action menu and B ----

void keep_editing(game_application* app) {
    // Forgets where the player was heading, so the kept changes are no longer tied to that exit.
    app->pending_destination = 0;
    if (app->library) app->shell_page = 7;
    std::printf("mod changes kept for editing\n");
    std::fflush(stdout);
}

// Choice 0 applies the changes, 1 discards them and 2 keeps editing. B has the same effect as
// choice 2, wherever the cursor stands.
void exit_prompt(game_application* app, uint16_t pressed) {
    if (pressed & ORVANE_BUTTON_B) {
        app->exit_prompt = 0;
        keep_editing(app);
        app->redraw = 1;
        return;
    }
    if ((pressed & ORVANE_BUTTON_UP) && app->exit_choice > 0) --app->exit_choice;
    if ((pressed & ORVANE_BUTTON_DOWN) && app->exit_choice < 2) ++app->exit_choice;
    if (!(pressed & a_or_start)) return;
    app->exit_prompt = 0;
    if (app->exit_choice == 1) {
        std::printf("mod changes discarded\n");
        std::fflush(stdout);
        // The staged changes live in the manager, so freeing it discards them. The pointer is
        // nulled before the exit call, which would otherwise find a freed manager in app.
        orvane_mod_manager_free(app->manager);
        app->manager = nullptr;
        game_shell_mod_exit(app, app->pending_destination);
    } else if (app->exit_choice == 2) {
        keep_editing(app);
    } else {
        // Only requests the same action as START in the load-order view. Unlike the keep path, it
        // leaves pending_destination set.
        app->pending_mod_action = 1;
    }
    input_reset(app);
}

// Rows 0 and 1 move the mod up and down, 2 removes it, and 3 and 4 turn its detail page back and
// forward. Every choice closes the menu, so turning two pages means opening it twice.
void action_menu(game_application* app, uint16_t pressed) {
    if (pressed & ORVANE_BUTTON_B) {
        app->action_menu = 0;
        input_reset(app);
        return;
    }
    step_within(&app->action_cursor, pressed, 4);
    if (!(pressed & ORVANE_BUTTON_A)) return;
    switch (app->action_cursor) {
        case 0:
        case 1:
            game_shell_move_mod(app, app->action_cursor == 0 ? -1 : 1);
            app->detail_page = 0;
            break;
        case 2:
            if (app->manager) orvane_mod_manager_remove(app->manager, app->mods_cursor);
            settle_cursor(app);
            break;
        default: turn_detail_page(app, app->action_cursor == 3 ? -1 : 1); break;
    }
    app->action_menu = 0;
    input_reset(app);
}

// Closes the innermost thing first: an open chooser, then the review, then the load-order view,
// and last the page itself. The order matters because a chooser can be open on top of the list.
void back(game_application* app) {
    if (app->dialog) {
        // Cancelling a chooser also drops what went with it: both purpose flags and a pending
        // install, which is freed here and nulled so nothing uses it again.
        orvane_file_dialog_free(app->dialog);
        app->dialog = nullptr;
        app->game_import_dialog = 0;
        app->folder_dialog = 0;
        orvane_mod_install_free(app->pending_install);
        app->pending_install = nullptr;
        show_list_page(app);
    } else if (app->shell_page == 5) {
        // Leaving the review gives up the candidate and the exit it may have been part of.
        game_shell_discard_mod_candidate(app);
        show_list_page(app);
        app->pending_destination = 0;
    } else if (app->load_order_view) {
        game_shell_mod_exit(app, 4);
    } else {
        // The classic Mods page steps back to Enhancements; in the modern menus it is a tab, and
        // B leaves the settings from every tab.
        game_shell_mod_exit(app, app->settings.classic_menus ? 1 : 2);
    }
    clear_notice(app);
    input_reset(app);
}

// ---- The mods list, the load-order view and the review ----

// 0 when the run failed (an automated run cannot answer a native chooser).
bool choose_file(game_application* app, bool folder) {
    if (app->aid) return game_shell_fail(app, chooser_in_aid_run) != 0;
    if (folder) {
        // A null handle means no chooser opened. folder_dialog then stays 0 and the notice is
        // raised as an error. On success the answer comes later through the poll.
        app->dialog = orvane_file_dialog_choose_folder(app->window);
        app->folder_dialog = app->dialog ? 1 : 0;
        game_shell_set_notice(app, app->dialog ? "Choose an additional mod folder. B cancels." : "Folder chooser unavailable.",
                              app->dialog ? 0 : 1);
    } else {
        app->dialog = orvane_file_dialog_choose(app->window, "Mod ZIP archives", "zip");
        game_shell_set_notice(app,
                              app->dialog ? "Choose a mod ZIP archive. B cancels."
                                          : "File chooser unavailable; drop a ZIP onto this manager.",
                              app->dialog ? 0 : 1);
    }
    return true;
}

// Setting app->editor is what hands control over: game_shell_tick_workshop acts on it from its
// next call. Staged changes are refused because the workshop's end refreshes the manager that
// holds them.
void open_workshop(game_application* app) {
    if (game_shell_mods_dirty(app)) {
        game_shell_set_notice(app, "Apply or discard staged mods before opening the editor.", 1);
    } else {
        app->editor = course_editor_host_create(app->mods_folder);
        if (!app->editor) game_shell_set_notice(app, "Could not allocate Course Workshop.", 1);
    }
    input_reset(app);
}

// A on a row of the plain list; false when the run failed.
bool list_row(game_application* app) {
    const orvane_mod_manager* manager = app->manager;
    const uint32_t row = app->mods_cursor;
    // The code 0 marks a mod row, whose number is also its index in the catalog. The other codes
    // name action rows, and unknown ones do nothing without failing the run.
    switch (orvane_mod_menu_row(manager, row, app->advanced)) {
        case 0: {
            const orvane_mod_catalog* catalog = manager ? orvane_mod_manager_catalog(manager) : nullptr;
            if (catalog && row < catalog->count) game_shell_toggle_now(app, catalog->entries[row].name);
            return true;
        }
        case ORVANE_MODS_MENU_INSTALL: return choose_file(app, false);
        case ORVANE_MODS_MENU_IMPORT: game_shell_choose_game(app, nullptr); return true;
        case ORVANE_MODS_MENU_STORE:
            // The detail and armed flags are cleared so the store opens on its list, not on an old
            // detail page or a half-confirmed removal.
            app->store_view = 1;
            app->store_detail = 0;
            app->store_remove_armed = 0;
            game_shell_store_load(app);
            return true;
        case ORVANE_MODS_MENU_WORKSHOP: open_workshop(app); return true;
        case ORVANE_MODS_MENU_ADVANCED: app->advanced = app->advanced ? 0 : 1; return true;
        case ORVANE_MODS_MENU_LOAD_ORDER:
            app->load_order_view = 1;
            app->mods_cursor = 0;
            return true;
        // Left as a request, so the manager and its rows do not change underneath this handler.
        case ORVANE_MODS_MENU_RELOAD: app->pending_mod_action = 3; return true;
        case ORVANE_MODS_MENU_ADD_FOLDER:
            if (game_shell_mods_dirty(app)) {
                game_shell_set_notice(app, "Apply or discard staged changes before adding a folder.", 1);
                return true;
            }
            return choose_file(app, true);
        default: return true;
    }
}

// Page 5, the load-order view and the plain list; false when the run failed.
bool list_pages(game_application* app, uint16_t pressed) {
    const bool review = app->shell_page == 5;
    bool settle = false;
    if (pressed & (ORVANE_BUTTON_UP | ORVANE_BUTTON_DOWN)) {
        const uint32_t rows = game_shell_mod_rows(app);
        // An empty list would make rows - 1 wrap to the largest unsigned value, so its last row is
        // given as 0.
        step_within(&app->mods_cursor, pressed, rows ? rows - 1 : 0);
        if (!review) clear_notice(app);
        settle = true;
    }
    // If the same press also moves the row, settle_cursor later sets the detail page back to 0, so
    // the row change wins over the page turn.
    if (pressed & ORVANE_BUTTON_LEFT) turn_detail_page(app, -1);
    else if (pressed & ORVANE_BUTTON_RIGHT) turn_detail_page(app, 1);
    if (review) {
        // The review asks for action 2, while the load-order view and the exit prompt ask for 1.
        // The review returns early, so none of the list's other buttons work there.
        if (pressed & a_or_start) app->pending_mod_action = 2;
        if (settle) settle_cursor(app);
        return true;
    }
    bool ok = true;
    // SELECT switches between the list and the load-order view. It is tested first, so START or A
    // in the same press is ignored.
    if (pressed & ORVANE_BUTTON_SELECT) {
        if (app->load_order_view) {
            game_shell_mod_exit(app, 4);
        } else {
            app->load_order_view = 1;
            app->mods_cursor = 0;
        }
        settle = true;
    } else if (app->load_order_view) {
        if (pressed & ORVANE_BUTTON_START) {
            app->pending_mod_action = 1;
            game_shell_set_notice(app, "Validating pending mod selection", 0);
            settle = true;
        } else if (pressed & (ORVANE_BUTTON_R | ORVANE_BUTTON_L)) {
            // R moves the mod up and L moves it down; with both pressed R wins.
            game_shell_move_mod(app, (pressed & ORVANE_BUTTON_R) ? -1 : 1);
            settle = true;
        } else if ((pressed & ORVANE_BUTTON_A) && app->mods_cursor < game_shell_mod_rows(app)) {
            clear_notice(app);
            // With classic menus A removes the mod at once. Otherwise it opens the action menu,
            // where removal is one of five rows.
            if (app->settings.classic_menus && !app->store_view) {
                orvane_mod_manager_remove(app->manager, app->mods_cursor);
                settle = true;
            } else {
                app->action_menu = 1;
                app->action_cursor = 0;
            }
        }
    } else if (pressed & ORVANE_BUTTON_A) {
        clear_notice(app);
        ok = list_row(app);
        settle = true;
    }
    if (settle) settle_cursor(app);
    return ok;
}

}  // namespace

int game_shell_mods_pages_input(game_application* app, uint16_t pressed) {
    // Runs before the press test and again before drawing, so the row cursor is brought up to date
    // before either path reads it.
    game_shell_follow_mod_rows(app);
    if (!pressed) return 1;  // every case acts on a new press
    // The order of the tests decides who gets the press. A running game import takes only B, as
    // its cancel. B is tested before the dialog, so it can close a chooser that ignores every
    // other button.
    if (app->store_view && app->shell_page == 4) {
        store_view(app, pressed);
    } else if (app->exit_prompt) {
        exit_prompt(app, pressed);
    } else if (app->game_import) {
        if (pressed & ORVANE_BUTTON_B) orvane_game_import_cancel(app->game_import);
    } else if (app->action_menu && app->shell_page == 4) {
        action_menu(app, pressed);
    } else if (pressed & ORVANE_BUTTON_B) {
        back(app);
    } else if (app->dialog) {
        // The chooser answers through the main loop's poll.
    } else if (app->shell_page == 7) {
        game_shell_library_input(app, pressed);
    } else if (!list_pages(app, pressed)) {
        // Only a failed run gives -1; an ignored press still returns 1.
        return -1;
    }
    app->redraw = 1;
    return 1;
}

int game_shell_tick_workshop(game_application* app, uint16_t word) {
    // A test drive that ended gives the menu's 3D host back.
    if (app->kept_course_host && !orvane_course_3d_host_active(app->course_host)) {
        app->course_host = app->kept_course_host;
        app->kept_course_host = nullptr;
        course_editor_host_test_return(app->editor);
        app->input_reset = 1;
    }
    // Returns 0 when the workshop does not take this tick, either because no editor is open or
    // because its test drive is running.
    if (!app->editor || app->kept_course_host) return 0;
    course_editor_host_tick(app->editor, word);
    if (!course_editor_host_active(app->editor)) {
        course_editor_host_close(app->editor);
        app->editor = nullptr;
        // A saved course is a new mod in the primary folder.
        if (app->manager) orvane_mod_manager_refresh(app->manager);
        app->input_reset = 1;
    } else {
        // The test drive uses the 3D pack of the loaded mods, or the base pack when no mods are
        // loaded.
        const orvane_asset_pack* pack = app->mods ? orvane_mods_pack_3d(app->mods) : &app->base;
        // A non-null result means a drive has started. The menu's host is set aside, not freed,
        // and the next ticks leave the editor alone until the drive ends.
        if (orvane_course_3d_host* drive = course_editor_host_test(app->editor, pack, &app->settings)) {
            app->kept_course_host = app->course_host;
            app->course_host = drive;
        }
    }
    app->redraw = 1;
    return 1;
}

int game_shell_render_workshop(game_application* app) {
    // The editor travels through the void pointer, so the lambda captures nothing and can convert
    // to a plain function pointer.
    const auto draw = [](modern_menu*, ui_canvas* canvas, void* editor) {
        return course_editor_host_render(canvas, static_cast<course_editor_host*>(editor));
    };
    const int drawn = modern_menu_host_present_canvas(&app->menu_host, app->renderer, draw, app->editor);
    app->redraw = 0;
    if (!drawn) return game_shell_fail(app, "course editor presentation");
    return 1;
}

int game_shell_render_mods_page(game_application* app, orvane_software_frame* frame) {
    game_shell_follow_mod_rows(app);
    const bool review = app->shell_page == 5;
    // The exit prompt takes precedence over the review, and the cursor then carries the prompt's
    // choice instead of the mod row.
    const int mode = app->exit_prompt ? 3 : review ? 1
                                                   : 0;
    const uint32_t cursor = app->exit_prompt ? app->exit_choice : app->mods_cursor;
    const char* notice = app->notice_pointer && app->notice_pointer[0] ? app->notice_pointer : nullptr;
    // Here 0 means success, the reverse of the 1 this function returns.
    const int status = orvane_mod_menu_render(app->pack, &app->flow, app->manager, cursor,
                                              review || app->load_order_view ? 1 : 0, app->advanced, notice,
                                              app->detail_page, mode, frame);
    if (status != 0) return game_shell_fail(app, "mod manager presentation");
    return 1;
}
