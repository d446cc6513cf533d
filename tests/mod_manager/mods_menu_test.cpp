// The mods menu's row model, labels and detail texts over temporary mod roots.
#include "mod_manager/mods_menu.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mod_manager/manager_rows.h"
#include "support/mod_tree.h"

namespace {

using manager_rows::make;
using manager_rows::manager_ptr;

// Checks the mods menu's row codes, labels and detail texts against managers built over temporary
// mod folders. A test fills a mod_tree, hands its root (and sometimes a list of enabled ids) to
// make, and passes the resulting manager with a row index to the menu functions. The detail tests
// go through one helper, which fetches the text and its page count together and checks that count
// against the separate page function. Null managers, rows past the end and over-long status texts
// are asked for too, because the menu must answer them with a text or a code.
std::string detail(const orvane_mod_manager* m, uint32_t index, int load_order, int advanced,
                   const char* override = nullptr, uint32_t* pages = nullptr) {
    char text[ORVANE_MOD_MENU_DETAIL_SIZE];
    // With 'z' in the whole buffer the returned string is right only if the call wrote its own
    // ending zero; a zero-filled buffer would hide that.
    std::memset(text, 'z', sizeof text);
    const uint32_t n = orvane_mod_menu_detail(m, index, load_order, advanced, override, text);
    // The count returned with the text and the count from the page function must agree for the
    // same arguments, whichever of the two a caller asks.
    EXPECT_EQ(n, orvane_mod_menu_pages(m, index, load_order, advanced, override));
    if (pages) *pages = n;
    return text;
}

TEST(ModsMenu, RowsCapAtOneHundredTwentyEightMods) {
    mod_tree tree;
    // 130 folders are two more than the catalog takes, so the limit is crossed by the scan and not
    // just reached.
    for (int i = 0; i < 130; ++i) {
        const std::string id = "mod" + std::to_string(1000 + i);
        tree.folder_mod(id, mod_manifest_text(id));
    }
    manager_ptr m = make(tree.root);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(orvane_mod_manager_notice(m.get()), "installed mod catalog exceeds 128 entries");
    // The catalog stops at 128 mod rows: 128 + 5 actions = 133, and the advanced form has three
    // more actions, 136.
    EXPECT_EQ(orvane_mod_menu_row_count(m.get(), 0), 133u);
    EXPECT_EQ(orvane_mod_menu_row_count(m.get(), 1), 136u);
    struct row {
        uint32_t row;
        int advanced;
        uint32_t code;
    };
    // Code 0 is a mod row and the actions follow from row 128, so row 131 gives 131 - 128 + 1 = 4.
    // Rows 133 and 136 are one past the end of their forms and fall back to code 5, as does 999.
    const row rows[] = {{0, 0, 0}, {127, 0, 0}, {128, 0, 1}, {131, 0, 4}, {132, 0, 5}, {133, 0, 5}, {999, 0, 5}, {132, 1, 5}, {133, 1, 6}, {134, 1, 7}, {135, 1, 8}, {136, 1, 5}};
    for (const row& r : rows) EXPECT_EQ(orvane_mod_menu_row(m.get(), r.row, r.advanced), r.code) << r.row;
    // A full catalog refuses every enable.
    EXPECT_EQ(orvane_mod_manager_enable(m.get(), "mod1000"), 0);
    // The notice left by creation began with a small letter; the capital here shows that the
    // refused enable wrote its own text.
    EXPECT_STREQ(orvane_mod_manager_notice(m.get()), "Installed mod catalog exceeds 128 entries");
    EXPECT_EQ(orvane_mod_manager_toggle(m.get(), "mod1000"), 0);
    // The count stays 0 although 130 mods lie on disk: it follows what is enabled, and neither
    // refused call added an entry.
    EXPECT_EQ(orvane_mod_manager_count(m.get()), 0u);

    // Without a manager only the action rows exist.
    EXPECT_EQ(orvane_mod_menu_row_count(nullptr, 0), 5u);
    // With no mods in front, the actions move up to row 0, and row 5 is already past the end.
    EXPECT_EQ(orvane_mod_menu_row(nullptr, 0, 0), 1u);
    EXPECT_EQ(orvane_mod_menu_row(nullptr, 5, 0), 5u);
}

TEST(ModsMenu, LabelsInBothForms) {
    struct row {
        uint32_t code;
        int advanced;
        const char* modern;
        const char* classic;
    };
    // The classic form is not just the modern one in capitals: codes 2 and 6 have different words.
    // Code 5 is the one asked for with both advanced values. Codes 0 and 9 must give an empty
    // string and not null.
    const row rows[] = {
        {0, 0, "", ""},
        {1, 0, "Install ZIP...", "INSTALL ZIP..."},
        {2, 0, "Import from another game...", "IMPORT GAME ROM..."},
        {3, 0, "Store...", "STORE..."},
        {4, 0, "Course Workshop...", "COURSE WORKSHOP..."},
        {5, 0, "Advanced...", "ADVANCED..."},
        {5, 1, "Hide advanced", "HIDE ADVANCED"},
        {6, 0, "Load order and review...", "LOAD ORDER..."},
        {7, 1, "Reload from disk", "RELOAD FROM DISK"},
        {8, 0, "Add mod folder...", "ADD MOD FOLDER..."},
        {9, 1, "", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.code);
        EXPECT_STREQ(orvane_mod_menu_row_label(r.code, r.advanced, 0), r.modern);
        EXPECT_STREQ(orvane_mod_menu_row_label(r.code, r.advanced, 1), r.classic);
    }
}

TEST(ModsMenu, DetailTexts) {
    mod_tree tree;
    tree.folder_mod("alpha", mod_manifest_text("alpha", ",\"depends\":[\"beta\"]"));
    tree.folder_mod("beta", mod_manifest_text("beta"));
    tree.folder_mod("gamma", mod_manifest_text("gamma", ",\"load_after\":[\"beta\",\"alpha\"]"));
    // The manifest's id differs from its folder's name. The entry keeps its catalog row under the
    // folder name but cannot be used.
    tree.folder_mod("omega", mod_manifest_text("other"));
    // Catalog order: alpha, beta, gamma, omega; rows 4.. are the actions.
    manager_ptr m = make(tree.root, {"beta", "gone"});
    ASSERT_NE(m, nullptr);
    struct row {
        const char* what;
        // An index into the catalog and its action rows when load_order is 0, into the enabled
        // list (beta, then gone) when it is 1.
        uint32_t index;
        int load_order;
        int advanced;
        const char* override;
        std::string text;
    };
    // Four mods take rows 0 to 3, so the actions start at 4 and the advanced ones are 9 to 11. A
    // status replaces the part after the dash on a mod row, but the whole text on an action row.
    const std::vector<row> rows = {
        {"off, with a dependency", 0, 0, 0, nullptr, "ID alpha VERSION 1.0.0 - Requires beta; turning it on enables that too"},
        {"enabled", 1, 0, 0, nullptr, "ID beta VERSION 1.0.0 - Later mods override earlier matching content"},
        {"off, loading after", 2, 0, 0, nullptr, "ID gamma VERSION 1.0.0 - Load after beta"},
        {"not usable", 3, 0, 0, nullptr, "ID omega - manifest ID must match folder or ZIP name"},
        {"a shell status", 1, 0, 0, "Reloaded", "ID beta VERSION 1.0.0 - Reloaded"},
        {"install", 4, 0, 0, nullptr, "Choose or drop a mod ZIP. It is checked, installed and turned on in one step."},
        {"import", 5, 0, 0, nullptr,
         "Convert a game you own into a mod and turn it on: Ferrow or Tundrel (US), raw or zipped. Drop a ROM here "
         "too. Choose again to update it."},
        {"store", 6, 0, 0, nullptr,
         "Browse Store: built-in examples and added catalogs. Downloads are verified, installed and turned on."},
        {"workshop", 7, 0, 0, nullptr, "Create or open a 3D course, place snapped pieces, save a mod and test drive."},
        {"advanced hidden", 8, 0, 0, nullptr, "Show load order review, Reload from disk and extra mod folders."},
        {"advanced shown", 8, 0, 1, nullptr, "Hide the advanced tools."},
        {"load order", 9, 0, 1, nullptr,
         "Reorder or disable enabled mods. Changes wait until Start validates them and you confirm."},
        {"reload", 10, 0, 1, nullptr,
         "Reload current selection from disk. F5 also reloads in menus. Validation failures keep active content."},
        {"add folder", 11, 0, 1, nullptr,
         "Remember an additional mod folder in settings. Up to four extra folders; duplicate IDs are errors."},
        {"past the end", 40, 0, 0, nullptr, "Show load order review, Reload from disk and extra mod folders."},
        {"an action row with a status", 4, 0, 0, "Installed", "Installed"},
        {"load-order row", 0, 1, 0, nullptr, "ID beta VERSION 1.0.0 - Later mods override earlier matching content"},
        {"removed from disk", 1, 1, 0, nullptr, "ID gone - Missing installed mod; remove it before applying"},
        {"past the load order", 2, 1, 0, nullptr, "No mods enabled"},
        {"past the load order with a status", 2, 1, 0, "Applied", "Applied"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(detail(m.get(), r.index, r.load_order, r.advanced, r.override), r.text);
    }
    // The manager's notice stands in for the made line.
    ASSERT_EQ(orvane_mod_manager_enable(m.get(), "missing"), 0);
    // This comes after the table because the notice left by the refused enable would have replaced
    // the made half of the mod rows' texts there.
    EXPECT_EQ(detail(m.get(), 0, 0, 0), "ID alpha VERSION 1.0.0 - missing is not installed");
    EXPECT_EQ(detail(nullptr, 0, 0, 0), "Mod manager unavailable");
    EXPECT_EQ(detail(nullptr, 0, 1, 0), "Mod manager unavailable");
}

TEST(ModsMenu, DetailPagesHoldFiftyFourCharacters) {
    mod_tree tree;
    manager_ptr m = make(tree.root);
    ASSERT_NE(m, nullptr);
    // Row 0 is the install row: a status text is its whole detail.
    struct row {
        size_t length;
        uint32_t pages;
    };
    // Pages are the length over 54, rounded up: 55 needs a second page and 109 a third. 600
    // characters are cut to 511, which makes 511 / 54 = 9.5, so ten pages.
    for (const row& r : {row{1, 1}, row{54, 1}, row{55, 2}, row{108, 2}, row{109, 3}, row{511, 10}, row{600, 10}}) {
        SCOPED_TRACE(r.length);
        const std::string status(r.length, 'S');
        uint32_t pages = 0;
        const std::string text = detail(m.get(), 0, 0, 0, status.c_str(), &pages);
        EXPECT_EQ(text.size(), std::min<size_t>(r.length, 511));
        EXPECT_EQ(pages, r.pages);
    }
    // An empty status falls back to the list's own text.
    uint32_t pages = 0;
    // The load-order view has nothing enabled here, and its 15-character text fits one page.
    EXPECT_EQ(detail(m.get(), 0, 1, 0, "", &pages), "No mods enabled");
    EXPECT_EQ(pages, 1u);
}

}  // namespace
