// The mods menu: the row model of the mods page (the installed mods, then the action rows), the
// action labels in their two forms, the detail text of the selected row with its 54-character
// pages, and the classic drawing of the mods, load-order and review pages and of the
// unsaved-changes prompt. The shell owns the page state and the input; the modern menus draw
// the same page from the row model, labels and detail text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mod_manager/mod_manager.h"

struct orvane_frontend_flow;
struct orvane_software_frame;

// Action codes of the rows after the mods; 6 to 8 exist only with the advanced rows.
enum orvane_mods_menu_action : uint32_t {
    ORVANE_MODS_MENU_INSTALL = 1,
    ORVANE_MODS_MENU_IMPORT = 2,
    ORVANE_MODS_MENU_STORE = 3,
    ORVANE_MODS_MENU_WORKSHOP = 4,
    ORVANE_MODS_MENU_ADVANCED = 5,
    ORVANE_MODS_MENU_LOAD_ORDER = 6,
    ORVANE_MODS_MENU_RELOAD = 7,
    ORVANE_MODS_MENU_ADD_FOLDER = 8,
};

constexpr size_t ORVANE_MOD_MENU_DETAIL_SIZE = 512;  // 511 characters and the NUL
constexpr size_t ORVANE_MOD_MENU_PAGE_CHARACTERS = 54;

// The installed mods shown (at most 128), plus 5 action rows, plus 3 with the advanced rows.
uint32_t orvane_mod_menu_row_count(const orvane_mod_manager* manager, int advanced);
// The list's mod rows, above its action rows.
uint32_t orvane_mod_menu_mod_rows(const orvane_mod_manager* manager);
// 0 for a mod row, the action code of an action row, 5 for a row past the end.
uint32_t orvane_mod_menu_row(const orvane_mod_manager* manager, uint32_t row, int advanced);
// The action's label (the upper-case classic form when `classic` is non-zero); "" for other codes.
const char* orvane_mod_menu_row_label(uint32_t code, int advanced_shown, int classic);
// Writes the detail text of a mods-page row, or of a load-order position when `load_order` is
// non-zero, into `text` (ORVANE_MOD_MENU_DETAIL_SIZE bytes); returns its page count. `override`
// is a status text of the shell, or null for the manager's notice.
uint32_t orvane_mod_menu_detail(const orvane_mod_manager* manager, uint32_t index, int load_order, int advanced,
                                const char* override, char* text);
uint32_t orvane_mod_menu_pages(const orvane_mod_manager* manager, uint32_t index, int load_order, int advanced,
                               const char* override);
// The classic page: page_mode 0 the mods or load-order page, 3 the unsaved-changes prompt,
// anything else the review page. 0 when drawn; 1 for a frame without pixels, narrower than 240,
// not 160 high, or wider than 240 without a background; else a failing drawing service's code.
int orvane_mod_menu_render(const orvane_asset_pack* menu, const orvane_frontend_flow* background,
                           const orvane_mod_manager* manager, uint32_t cursor, int load_order, int advanced,
                           const char* override, uint32_t detail_page, int page_mode, orvane_software_frame* frame);
