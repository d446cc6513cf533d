/*
 * Maps a list position to either a catalog mod or an action code, and builds labels, detail text
 * and the classic drawing from that one mapping. Rendering clamps the cursor to a row, draws a
 * window of four rows around it, then asks for that row's detail text and draws one page of it. No
 * state survives a call, so callers must pass the same load_order, advanced and override values to
 * the counting, text and drawing functions for their results to agree. The manager is only read,
 * through its catalog and its query functions.
 */
#include "mod_manager/mods_menu.h"

#include <cstdio>
#include <cstring>

#include "base/message.h"
#include "frame/software_frame.h"
#include "frontend/menu_backgrounds.h"
#include "frontend/menu_text.h"

namespace {

// Action codes run from 1 to ACTION_ROWS + ADVANCED_ROWS, and code - 1 indexes both LABELS and
// HELP, so a new row means changing these counts, both tables and the literal 8 in the range
// checks together.
constexpr uint32_t ACTION_ROWS = 5;
constexpr uint32_t ADVANCED_ROWS = 3;

struct label {
    const char* modern;
    const char* classic;
};

// In the order of the action codes: the entry for code c is at c - 1.
const label LABELS[] = {
    {"Install ZIP...", "INSTALL ZIP..."},
    {"Import from another game...", "IMPORT GAME ROM..."},
    {"Store...", "STORE..."},
    {"Course Workshop...", "COURSE WORKSHOP..."},
    {"Advanced...", "ADVANCED..."},
    {"Load order and review...", "LOAD ORDER..."},
    {"Reload from disk", "RELOAD FROM DISK"},
    {"Add mod folder...", "ADD MOD FOLDER..."},
};
// Takes the place of the entry for code 5 while the advanced rows are shown.
const label HIDE_ADVANCED = {"Hide advanced", "HIDE ADVANCED"};

// Indexed like LABELS. The null entry makes help_text choose a sentence by the advanced flag.
const char* const HELP[] = {
    "Choose or drop a mod ZIP. It is checked, installed and turned on in one step.",
    "Convert a game you own into a mod and turn it on: Ferrow or Tundrel (US), raw or zipped. Drop a ROM here too. "
    "Choose again to update it.",
    "Browse Store: built-in examples and added catalogs. Downloads are verified, installed and turned on.",
    "Create or open a 3D course, place snapped pieces, save a mod and test drive.",
    nullptr,  // the advanced row depends on the flag
    "Reorder or disable enabled mods. Changes wait until Start validates them and you confirm.",
    "Reload current selection from disk. F5 also reloads in menus. Validation failures keep active content.",
    "Remember an additional mod folder in settings. Up to four extra folders; duplicate IDs are errors.",
};

// The count is limited while still 64 bits wide, so narrowing it cannot wrap. Without a manager
// there are no mod rows, and the page still has its action rows.
uint32_t mod_rows(const orvane_mod_manager* manager) {
    if (!manager) return 0;
    const uint64_t n = manager->catalog.count;
    return static_cast<uint32_t>(n < ORVANE_MOD_CATALOG_MAX ? n : ORVANE_MOD_CATALOG_MAX);
}

const char* help_text(uint32_t code, int advanced) {
    if (code >= 1 && code <= 8 && HELP[code - 1]) return HELP[code - 1];
    return advanced ? "Hide the advanced tools." : "Show load order review, Reload from disk and extra mod folders.";
}

// The line made for a subject when there is no status text.
void subject_line(const orvane_mod_manager* manager, const char* id, const orvane_mod_catalog_entry* entry,
                  char* line, size_t size) {
    // A mod with an index takes its line from the manager's preview. The catalog entry decides
    // when there is no index or the preview returns zero, and an unusable entry shows its error
    // before any manifest field is read.
    const int64_t at = orvane_mod_manager_index(manager, id);
    if (at >= 0 && orvane_mod_manager_preview(manager, static_cast<uint64_t>(at), line, size)) return;
    if (!entry) {
        tova_message(line, size, "%s", "Off. Turn it on to load it now");
    } else if (!entry->usable) {
        tova_message(line, size, "%s", entry->error);
    } else if (entry->manifest.depends_count > 0) {
        // Names only the first dependency, and a dependency takes precedence over a load-after
        // entry.
        tova_message(line, size, "Requires %s; turning it on enables that too", entry->manifest.depends[0]);
    } else if (entry->manifest.load_after_count > 0) {
        tova_message(line, size, "Load after %s", entry->manifest.load_after[0]);
    } else {
        tova_message(line, size, "%s", "Off. Turn it on to load it now");
    }
}

// Rounds up and never returns 0, which the renderer's modulo relies on: 0 and 54 characters give 1
// page, 55 give 2.
uint32_t page_count(size_t length) {
    return length == 0 ? 1 : static_cast<uint32_t>((length + ORVANE_MOD_MENU_PAGE_CHARACTERS - 1) / ORVANE_MOD_MENU_PAGE_CHARACTERS);
}

// Draws at most `length` characters of the text.
void text_cut(const orvane_asset_pack* pack, orvane_software_frame* view, int32_t x, int32_t y, const char* text,
              size_t length) {
    // The text is copied because the drawing call takes a terminated string, while the caller may
    // want a slice from the middle of a longer one. strnlen stops at the cut or the NUL, and a
    // length of 64 or more is held to 63 to leave room for the terminator.
    char shown[64];
    const size_t n = strnlen(text, length < sizeof shown ? length : sizeof shown - 1);
    std::memcpy(shown, text, n);
    shown[n] = '\0';
    orvane_menu_text(pack, view, x, y, shown);
}

// The classic text of list row `row` and its status (at most 3 characters).
void list_row(const orvane_mod_manager* manager, uint32_t row, int load_order, int advanced, const char** text,
              char (&status)[8]) {
    // Cleared first because an action row returns without a status, and the caller draws the
    // buffer regardless.
    status[0] = '\0';
    const char* id = nullptr;
    if (load_order) {
        id = orvane_mod_manager_id(manager, row);
        tova_message(status, sizeof status, "%u", row + 1);
    } else {
        const uint32_t code = orvane_mod_menu_row(manager, row, advanced);
        if (code != 0) {
            *text = orvane_mod_menu_row_label(code, advanced, 1);
            return;
        }
        // Code 0 means row is below mod_rows, so the index is within the catalog and the manager
        // is not null.
        id = manager->catalog.entries[row].name;
    }
    // An id with no catalog entry, an unusable entry or an empty shown_name is listed by its id.
    const orvane_mod_catalog_entry* entry = orvane_mod_manager_entry(manager, id);
    *text = entry && entry->usable && entry->manifest.shown_name[0] ? entry->manifest.shown_name : id;
    if (load_order) return;
    // The index counts from 0 and is shown from 1, so the first enabled mod reads "1". An unusable
    // entry reads "BAD" even when it has an index.
    const int64_t at = orvane_mod_manager_index(manager, id);
    if (!entry || !entry->usable)
        std::snprintf(status, sizeof status, "BAD");
    else if (at >= 0)
        std::snprintf(status, sizeof status, "%u", static_cast<uint32_t>(at + 1));
    else
        std::snprintf(status, sizeof status, "OFF");
}

// Here the cursor is a choice from 0 to 2, not a list row; a larger value marks no choice.
int prompt(const orvane_asset_pack* pack, orvane_software_frame* view, uint32_t cursor) {
    static const char* const CHOICES[3] = {"APPLY CHANGES", "DISCARD CHANGES", "KEEP EDITING"};
    orvane_menu_text(pack, view, 12, 4, "UNSAVED MOD CHANGES");
    for (uint32_t i = 0; i < 3; ++i) {
        const int32_t y = 32 + 24 * static_cast<int32_t>(i);
        orvane_menu_text(pack, view, 12, y, cursor == i ? ">" : " ");
        orvane_menu_text(pack, view, 24, y, CHOICES[i]);
    }
    orvane_menu_text(pack, view, 12, 126, "APPLY VALIDATES BEFORE SAVE");
    orvane_menu_text(pack, view, 12, 142, "A SELECT  B KEEP EDITING");
    return 0;
}

}  // namespace

uint32_t orvane_mod_menu_mod_rows(const orvane_mod_manager* manager) {
    return mod_rows(manager);
}

uint32_t orvane_mod_menu_row_count(const orvane_mod_manager* manager, int advanced) {
    return mod_rows(manager) + ACTION_ROWS + (advanced ? ADVANCED_ROWS : 0);
}

// With 3 mods, row 2 gives 0, row 3 gives 1 and row 7 gives 5. Row 8 gives 6 with the advanced
// rows; without them it is past the end and gives 5.
uint32_t orvane_mod_menu_row(const orvane_mod_manager* manager, uint32_t row, int advanced) {
    const uint32_t n = mod_rows(manager);
    if (row < n) return 0;
    if (row < orvane_mod_menu_row_count(manager, advanced)) return row - n + 1;
    return ORVANE_MODS_MENU_ADVANCED;
}

const char* orvane_mod_menu_row_label(uint32_t code, int advanced_shown, int classic) {
    if (code < 1 || code > 8) return "";
    const label& l = code == ORVANE_MODS_MENU_ADVANCED && advanced_shown ? HIDE_ADVANCED : LABELS[code - 1];
    return classic ? l.classic : l.modern;
}

uint32_t orvane_mod_menu_detail(const orvane_mod_manager* manager, uint32_t index, int load_order, int advanced,
                                const char* override, char* text) {
    char scratch[ORVANE_MOD_MENU_DETAIL_SIZE];
    // A null text still builds the whole string in scratch, so a page count comes from the same
    // text that would be drawn.
    if (!text) text = scratch;
    const char* subject = nullptr;
    if (load_order)
        subject = orvane_mod_manager_id(manager, index);
    else if (orvane_mod_menu_row(manager, index, advanced) == 0)
        subject = manager->catalog.entries[index].name;
    // An override hides the manager's notice even when it is an empty string; the empty status
    // then falls through to the line or help made for the row.
    const char* status = override ? override : orvane_mod_manager_notice(manager);
    if (subject) {
        const orvane_mod_catalog_entry* entry = orvane_mod_manager_entry(manager, subject);
        // Declared outside the inner block because status may point into it until the message
        // below is formatted.
        char made[ORVANE_MOD_MANAGER_STATUS_SIZE];
        if (status[0] == '\0') {
            subject_line(manager, subject, entry, made, sizeof made);
            status = made;
        }
        const bool usable = entry && entry->usable;
        // A usable mod "abc" at version 1.2 reads "ID abc VERSION 1.2 - " and then the status;
        // otherwise the version part is left out.
        tova_message(text, ORVANE_MOD_MENU_DETAIL_SIZE, "%s%s%s%s%s%s", "ID ", subject, usable ? " VERSION " : "",
                     usable ? entry->manifest.version : "", " - ", status);
    } else if (load_order) {
        tova_message(text, ORVANE_MOD_MENU_DETAIL_SIZE, "%s", status[0] ? status : "No mods enabled");
    } else {
        // The status outranks the row's help. A row past the end has code 5, so it gets the help
        // of the advanced row.
        tova_message(text, ORVANE_MOD_MENU_DETAIL_SIZE, "%s",
                     status[0] ? status : help_text(orvane_mod_menu_row(manager, index, advanced), advanced));
    }
    return page_count(std::strlen(text));
}

uint32_t orvane_mod_menu_pages(const orvane_mod_manager* manager, uint32_t index, int load_order, int advanced,
                               const char* override) {
    return orvane_mod_menu_detail(manager, index, load_order, advanced, override, nullptr);
}

int orvane_mod_menu_render(const orvane_asset_pack* menu, const orvane_frontend_flow* background,
                           const orvane_mod_manager* manager, uint32_t cursor, int load_order, int advanced,
                           const char* override, uint32_t detail_page, int page_mode, orvane_software_frame* frame) {
    if (!frame || !frame->pixels || frame->width < ORVANE_NATIVE_WIDTH || frame->height != 160 ||
        (frame->width > ORVANE_NATIVE_WIDTH && !background))
        return 1;
    // The background goes first because the panel and text are drawn over it; a frame of exactly
    // native width needs none.
    if (frame->width > ORVANE_NATIVE_WIDTH) {
        const int drawn =
            orvane_menu_background_render(menu, background, ORVANE_MENU_PATTERN, ORVANE_MENU_BACKGROUND_IMAGE, frame);
        if (drawn != 0) return drawn;
    }
    orvane_software_frame view_record{};
    orvane_software_frame* view = orvane_software_frame_native_view(&view_record, frame, 1);
    const int panel = orvane_menu_panel(menu, view, 0, 0, 240, 160);
    if (panel != 0) return panel;
    // Leaves before the cursor is clamped to list rows, since the prompt reads it as a choice.
    if (page_mode == 3) return prompt(menu, view, cursor);

    const bool review = page_mode != 0;
    const uint32_t rows = load_order ? static_cast<uint32_t>(orvane_mod_manager_count(manager))
                                     : orvane_mod_menu_row_count(manager, advanced);
    // Keeps the selection valid when the list has become shorter: cursor 9 with 8 rows selects row
    // 7, and an empty list uses 0.
    const uint32_t at = rows == 0 ? 0 : cursor < rows ? cursor
                                                      : rows - 1;
    if (rows == 0) orvane_menu_text(menu, view, 12, 24, "NO MODS ENABLED");
    // From row 3 on, the selected row is the last of the four shown: row 5 gives first = 2 and
    // rows 2 to 5.
    const uint32_t first = at > 3 ? at - 3 : 0;
    for (uint32_t k = 0; k < 4 && first + k < rows; ++k) {
        const uint32_t row = first + k;
        const int32_t y = 24 + 16 * static_cast<int32_t>(k);
        const char* text = "";
        char status[8];
        list_row(manager, row, load_order, advanced, &text, status);
        orvane_menu_text(menu, view, 12, y, row == at ? ">" : " ");
        text_cut(menu, view, 24, y, text, 21);
        text_cut(menu, view, 200, y, status, 3);
    }

    char detail[ORVANE_MOD_MENU_DETAIL_SIZE];
    const uint32_t pages = orvane_mod_menu_detail(manager, at, load_order, advanced, override, detail);
    // Page numbers wrap around, so the caller may keep counting up: page 5 of 3 shows index 2,
    // titled 3/3.
    const uint32_t page = detail_page % pages;
    char title[64];
    std::snprintf(title, sizeof title, "%s  DETAILS %u/%u", review ? "REVIEW" : load_order ? "LOAD ORDER"
                                                                                           : "MODS",
                  page + 1, pages);
    text_cut(menu, view, 12, 4, title, 27);
    const size_t length = std::strlen(detail);
    for (size_t line = 0; line < 2; ++line) {
        const size_t start = page * ORVANE_MOD_MENU_PAGE_CHARACTERS + line * 27;
        if (start < length) text_cut(menu, view, 12, 90 + 16 * static_cast<int32_t>(line), detail + start, 27);
    }
    // Review is tested first, so a review page shows its own hints whether or not load_order is
    // set.
    const char* hint_1 = review ? "A/START APPLY  B EDIT" : load_order ? "A REMOVE START APPLY B BACK"
                                                                       : "A ON/OFF OR SELECT B BACK";
    const char* hint_2 = review ? "L/R DETAILS  U/D REVIEW" : load_order ? "L/R INFO LB/RB MOVE"
                                                                         : "L/R INFO  TAB LOAD ORDER";
    orvane_menu_text(menu, view, 12, 126, hint_1);
    orvane_menu_text(menu, view, 12, 142, hint_2);
    return 0;
}
