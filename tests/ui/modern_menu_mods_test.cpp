// The Mods and Games tabs of the options overlay over temporary mod roots: the detail paging,
// the faces' texts, buttons and footers, and a golden FNV-1a of each face's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/fnv.h"
#include "canvas/ui_canvas.h"
#include "canvas/ui_text.h"
#include "mod_manager/manager_rows.h"
#include "mod_manager/mod_store.h"
#include "mod_manager/mods_menu.h"
#include "support/golden_pictures.h"
#include "support/mod_tree.h"
#include "ui/modern_menu.h"
#include "ui/modern_menu_chrome.h"
#include "ui/modern_menu_core.h"
#include "ui/modern_menu_pages.h"

// The texts, buttons and footers the overlays draw are watched at link time.
namespace watch {
// One recorded mm_tab call. The wrapper fills it by position, so the order of these fields must
// match the braces there. Icon, image, size and opacity are passed on but not kept, so a change in
// those shows up only in a golden hash.
struct tab {
    std::string label, badge;
    int selected, disabled;
    float x, y;
};
// Three text wrappers append here in draw order and repeats are kept, which lets a test count how
// often a text was drawn as well as look for it.
std::vector<std::string> texts;
std::vector<tab> tabs;
std::vector<std::string> hints;
std::string footer_message;
int brackets = 0;
// The fixture's draw calls this before every overlay, so the records describe one face at a time.
// Whatever a test needs from an earlier face must be checked or copied before the next draw.
void reset() {
    texts.clear();
    tabs.clear();
    hints.clear();
    footer_message.clear();
    brackets = 0;
}
bool has(const std::string& value) { return std::find(texts.begin(), texts.end(), value) != texts.end(); }
// Gives the first tab with exactly this label, or null when none was drawn. The pointer leads into
// the tabs vector, so it is stale after the next draw.
const tab* find_tab(const std::string& label) {
    for (const tab& t : tabs)
        if (t.label == label) return &t;
    return nullptr;
}
}  // namespace watch

extern "C" {
// The linker's wrap option sends calls of a symbol to its __wrap_ name and leaves the original
// reachable as __real_. The rest of the name is the mangled C++ signature, and extern "C" stops it
// from being mangled again. In this one, iPKcfff means an int, a const char* and three floats, so
// a changed parameter in the drawing function changes the symbol and both declarations must
// follow.
void __real__Z21ui_text_draw_centeredP9ui_canvasPK18ui_text_style_infoiPKcfff(ui_canvas*, const ui_text_style_info*,
                                                                              int, const char*, float, float, float);
void __wrap__Z21ui_text_draw_centeredP9ui_canvasPK18ui_text_style_infoiPKcfff(ui_canvas* canvas,
                                                                              const ui_text_style_info* style, int align,
                                                                              const char* text, float x, float y,
                                                                              float opacity) {
    // A std::string cannot be built from null, so a null text is left out of the record but still
    // passed on, and the drawing stays as it would be without the watch.
    if (text) watch::texts.push_back(text);
    __real__Z21ui_text_draw_centeredP9ui_canvasPK18ui_text_style_infoiPKcfff(canvas, style, align, text, x, y, opacity);
}
void __real__Z12ui_text_drawP9ui_canvasPK18ui_text_style_infoiPKcfff(ui_canvas*, const ui_text_style_info*, int,
                                                                     const char*, float, float, float);
void __wrap__Z12ui_text_drawP9ui_canvasPK18ui_text_style_infoiPKcfff(ui_canvas* canvas,
                                                                     const ui_text_style_info* style, int align,
                                                                     const char* text, float x, float y, float opacity) {
    if (text) watch::texts.push_back(text);
    __real__Z12ui_text_drawP9ui_canvasPK18ui_text_style_infoiPKcfff(canvas, style, align, text, x, y, opacity);
}
int __real__Z20ui_text_draw_wrappedP9ui_canvasPK18ui_text_style_infoiiPKcfffff(ui_canvas*, const ui_text_style_info*,
                                                                               int, int, const char*, float, float,
                                                                               float, float, float);
// The whole string is recorded before it is wrapped, so a test can look for a paragraph as one
// text however it is broken into lines. The original's result goes back to the caller because the
// layout may depend on it.
int __wrap__Z20ui_text_draw_wrappedP9ui_canvasPK18ui_text_style_infoiiPKcfffff(
    ui_canvas* canvas, const ui_text_style_info* style, int max_lines, int align, const char* text, float x, float y,
    float max_width, float line_height, float opacity) {
    if (text) watch::texts.push_back(text);
    return __real__Z20ui_text_draw_wrappedP9ui_canvasPK18ui_text_style_infoiiPKcfffff(
        canvas, style, max_lines, align, text, x, y, max_width, line_height, opacity);
}
int __real__Z6mm_tabP10mm_contextPKcS2_ijjfffffi(mm_context*, const char*, const char*, int, uint32_t, uint32_t,
                                                 float, float, float, float, float, int);
int __wrap__Z6mm_tabP10mm_contextPKcS2_ijjfffffi(mm_context* c, const char* label, const char* badge, int selected,
                                                 uint32_t icon, uint32_t image, float x, float y, float w, float h,
                                                 float opacity, int disabled) {
    // Null labels and badges are stored as empty strings, so a test reads a tab without a badge as
    // "".
    watch::tabs.push_back({label ? label : "", badge ? badge : "", selected, disabled, x, y});
    return __real__Z6mm_tabP10mm_contextPKcS2_ijjfffffi(c, label, badge, selected, icon, image, x, y, w, h, opacity,
                                                        disabled);
}
void __real__Z9mm_footerP10mm_contextPKcPK7mm_hintj(mm_context*, const char*, const mm_hint*, uint32_t);
void __wrap__Z9mm_footerP10mm_contextPKcPK7mm_hintj(mm_context* c, const char* message, const mm_hint* hints,
                                                    uint32_t count) {
    // Labels are appended while the message below is overwritten. If a face drew two footers, the
    // hints of both would stand in one list beside the last message, and the exact comparisons in
    // the tests would fail.
    for (uint32_t i = 0; i < count; ++i) watch::hints.push_back(hints[i].label);
    watch::footer_message = message ? message : "";
    __real__Z9mm_footerP10mm_contextPKcPK7mm_hintj(c, message, hints, count);
}
void __real__Z18mm_corner_bracketsP10mm_contextjfffff(mm_context*, uint32_t, float, float, float, float, float);
void __wrap__Z18mm_corner_bracketsP10mm_contextjfffff(mm_context* c, uint32_t colour, float x, float y, float w,
                                                      float h, float opacity) {
    ++watch::brackets;
    __real__Z18mm_corner_bracketsP10mm_contextjfffff(c, colour, x, y, w, h, opacity);
}
}

namespace {

using manager_rows::make;
using manager_rows::manager_ptr;
using strings = std::vector<std::string>;

// Lets unique_ptr release the menu through its own destroy function. unique_ptr does not call the
// deleter when it holds null.
struct menu_free {
    void operator()(modern_menu* m) const { modern_menu_destroy(m); }
};

// At 1920 x 1080 a canvas pixel is a design unit.
class ModsTabs : public ::testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body, so the tests need not
    // check menu_ again. The canvas draws into pixels_ through a raw pointer, so the vector must
    // keep its size and storage after this.
    void SetUp() override {
        menu_.reset(modern_menu_create());
        ASSERT_NE(menu_, nullptr);
        pixels_.assign(size_t(1920) * 1080, 0xFF000000u);
        ui_canvas_init(&canvas_, pixels_.data(), 1920, 1080, 1920);
    }
    // Draws the tab's overlay on a cleared canvas; returns the FNV-1a of the pixels.
    uint32_t draw(const modern_menu_mods_view* mods, const modern_menu_games_view* games = nullptr,
                  uint32_t tab = 4) {
        // Both the pixels and the records start afresh, so neither the hash nor the watched lists
        // carry anything over from the face drawn before.
        std::fill(pixels_.begin(), pixels_.end(), 0xFF000000u);
        watch::reset();
        mm_context c{};
        mm_context_init(&c, menu_.get(), &frame_, nullptr, &canvas_, 200, 1);
        // Tab 4 reads only the mods view and any other value reads only the games view, so a
        // caller may leave the unused one null.
        if (tab == 4)
            mm_mods_overlay(&c, mods);
        else
            mm_games_overlay(&c, games);
        // The hash runs over the raw bytes of the 32-bit pixels, so the golden numbers further
        // down also depend on the byte order of the machine.
        return tova_fnv1a32(pixels_.data(), pixels_.size() * sizeof(uint32_t));
    }
    // The menu lives for the whole test while the context is rebuilt for each draw, so state that
    // an overlay keeps in the menu can reach the next face.
    std::unique_ptr<modern_menu, menu_free> menu_;
    // Left zeroed, so the overlays are drawn with neither an asset pack nor a flow.
    modern_menu_frame frame_{};
    std::vector<uint32_t> pixels_;
    ui_canvas canvas_{};
};

// Pages of a text by the shell's own loop.
std::vector<std::string> pages_of(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    // The body runs before the test of the length, so an empty text still gives one empty page.
    // For 200 letters without a space the ends are 128 and 200, giving pages of 128 and 72 bytes.
    do {
        const size_t end = mods_detail_end(text.c_str(), text.size(), start);
        out.push_back(text.substr(start, end - start));
        // An end that does not move past its start would repeat the same page forever, so the loop
        // stops there. The empty text leaves by this line with end and start both 0.
        if (end <= start) break;
        start = end;
    } while (start < text.size());
    return out;
}

TEST(ModsDetailPaging, PagesBreakAfterSpacesWithinTheirBytesAndLines) {
    std::string words;
    while (words.size() < 300) words += "word" + std::to_string(words.size() % 7) + " ";
    // Each word takes six bytes with its digit and space, so the loop stops at exactly 300 after
    // 50 words and this cuts nothing. A 128-byte page has room for 21 whole words, or 126 bytes.
    words.resize(300);
    const std::string long_word(200, 'x');
    std::string short_lines;
    // Each line is five bytes with its newline. Six lines fill the first page with 30 bytes, and
    // the other four leave 20, far below the byte limit, so the line limit alone decides.
    for (int i = 0; i < 10; ++i) short_lines += "line\n";
    struct row {
        std::string text;
        std::vector<size_t> sizes;  // empty: only the general rules are checked
    };
    const row table[] = {
        {words, {}},
        {long_word, {128, 72}},
        {short_lines, {30, 20}},  // six lines a page
        {"", {0}},
    };
    for (const row& r : table) {
        const std::vector<std::string> pages = pages_of(r.text);
        std::string joined;
        for (size_t i = 0; i < pages.size(); ++i) {
            joined += pages[i];
            EXPECT_LE(pages[i].size(), 128u);
            const bool last = i + 1 == pages.size();
            // The last page is excused because it ends where the text ends and not at a chosen
            // break.
            if (r.text == words && !last) { EXPECT_EQ(pages[i].back(), ' ') << "page " << i << ": " << pages[i]; }
        }
        EXPECT_EQ(joined, r.text) << "nothing lost or repeated";
        if (r.sizes.empty()) {
            // Two pages hold at most 256 bytes, so 300 bytes need a third.
            EXPECT_GE(pages.size(), 3u);
            continue;
        }
        std::vector<size_t> sizes;
        for (const std::string& p : pages) sizes.push_back(p.size());
        EXPECT_EQ(sizes, r.sizes) << r.text;
    }
    EXPECT_EQ(mods_detail_end(nullptr, 0, 0), 0u);
}

TEST_F(ModsTabs, NullViewsKeepTheirFaces) {
    draw(nullptr);
    EXPECT_TRUE(watch::has("Mod manager unavailable"));
    EXPECT_TRUE(watch::tabs.empty());
    EXPECT_EQ(watch::hints, (strings{"Back", "Category"}));
    draw(nullptr, nullptr, 5);
    EXPECT_TRUE(watch::texts.empty());
    EXPECT_TRUE(watch::hints.empty());
    // Looking at the pixels also catches drawing through functions that are not watched. The
    // canvas must still hold the fill that draw put there.
    EXPECT_TRUE(std::all_of(pixels_.begin(), pixels_.end(), [](uint32_t p) { return p == 0xFF000000u; }));
}

TEST_F(ModsTabs, EditingFaceRowsBadgesAndFooters) {
    mod_tree tree;
    tree.folder_mod("alpha", mod_manifest_text("alpha"));
    tree.folder_mod("beta", mod_manifest_text("beta"));
    tree.folder_mod("badmod", mod_manifest_text("other"));  // id does not match its folder
    // The list names the mods that start enabled, so beta is on and alpha is off.
    manager_ptr m = make(tree.root, {"beta"});
    ASSERT_NE(m, nullptr);
    modern_menu_mods_view v{};
    v.manager = m.get();

    // The catalog is sorted: alpha, badmod, beta, then the action rows.
    draw(&v);
    EXPECT_TRUE(watch::has("Your mods"));
    ASSERT_GE(watch::tabs.size(), 6u);
    // The disabled flag dims a mod that is not on and does not bar it from being chosen: alpha has
    // the flag, yet the footer cases below offer "Turn on" for it. The mod with the mismatched
    // manifest is listed by its folder name.
    const struct {
        const char* label;
        const char* badge;
        int disabled;
    } rows[] = {{"Mod alpha", "Off", 1}, {"badmod", "Invalid", 1}, {"Mod beta", "On", 0}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(watch::tabs[i].label, rows[i].label);
        EXPECT_EQ(watch::tabs[i].badge, rows[i].badge) << rows[i].label;
        EXPECT_EQ(watch::tabs[i].disabled, rows[i].disabled) << rows[i].label;
        EXPECT_EQ(watch::tabs[i].selected, i == 0);
    }
    // The position counts from 1 and the total includes the action rows: three mods and five
    // actions make 8. The second part counts enabled mods.
    EXPECT_TRUE(watch::has("1 of 8  /  1 on"));

    struct footer_case {
        uint32_t cursor, load_order, state, actions;
        strings hints;
        const char* title;
    };
    // Cursor 0 is alpha, which is off, and cursor 2 is beta, which is on, so the last hint flips.
    // Cursor 4 lies past the three mods, on an action row. The final case leaves the actions open
    // during the review, and the review's own title and hints must win.
    const footer_case cases[] = {
        {0, 0, 0, 0, {"Back", "Category", "Turn on"}, "Your mods"},
        {2, 0, 0, 0, {"Back", "Category", "Turn off"}, "Your mods"},
        {4, 0, 0, 0, {"Back", "Category", "Select"}, "Your mods"},
        {0, 1, 0, 0, {"Back", "Review", "Actions"}, "Load order (advanced)"},
        {0, 1, 0, 1, {"Back", "Action", "Select"}, "Load order (advanced)"},
        {0, 1, 1, 1, {"Cancel", "Details", "Apply"}, "Review pending load order"},
    };
    for (const footer_case& fc : cases) {
        // The view is reused from case to case, so all four fields are set each time and no case
        // inherits a value from the one before.
        v.cursor = fc.cursor;
        v.load_order = fc.load_order;
        v.state = fc.state;
        v.actions_open = fc.actions;
        draw(&v);
        EXPECT_EQ(watch::hints, fc.hints) << fc.cursor << " " << fc.load_order << " " << fc.state;
        EXPECT_TRUE(watch::has(fc.title)) << fc.title;
        // The action list appears only when it is open and no review is in progress, so the last
        // case must not show it even though its actions field is 1.
        EXPECT_EQ(watch::find_tab("Move earlier") != nullptr, fc.actions && fc.state == 0);
        EXPECT_EQ(watch::footer_message, "");
    }
    v = {};
    v.manager = m.get();
    v.load_order = 1;
    draw(&v);
    // Beta is the one enabled mod, and the load order lists enabled mods only.
    EXPECT_EQ(watch::tabs.size(), 1u);
    EXPECT_EQ(watch::tabs[0].badge, "1") << "load-order rows show their position";

    // The unsaved-changes prompt.
    v = {};
    v.manager = m.get();
    v.state = 3;
    v.cursor = 1;
    draw(&v);
    EXPECT_TRUE(watch::has("Unsaved mod changes"));
    ASSERT_EQ(watch::tabs.size(), 3u);
    EXPECT_EQ(watch::tabs[1].label, "Discard changes");
    EXPECT_EQ(watch::tabs[1].selected, 1);
    EXPECT_EQ(watch::tabs[2].y, 622.0f);
    EXPECT_EQ(watch::hints, (strings{"Keep editing", "Choose", "Select"}));
}

TEST_F(ModsTabs, DetailPagesWrapAndEmptyLoadOrderSaysSo) {
    mod_tree tree;
    tree.folder_mod("alpha", mod_manifest_text("alpha"));
    manager_ptr m = make(tree.root);
    ASSERT_NE(m, nullptr);
    // Each "status " is seven bytes, so the loop ends at 301. Pages that break after a space take
    // 126, 126 and 49 bytes, which gives the three pages asserted below.
    std::string notice;
    while (notice.size() < 300) notice += "status ";
    modern_menu_mods_view v{};
    v.manager = m.get();
    // The view holds a pointer into the notice string, which therefore has to stay alive and
    // unchanged through the draws.
    v.notice = notice.c_str();
    ASSERT_EQ(modern_menu_mod_detail_pages(m.get(), 0, 0, 0, v.notice), 3u);
    // A page number past the end wraps around the page count. With three pages, 5 becomes index 2,
    // shown as "3 of 3", and the 3 used further down becomes index 0, shown as "1 of 3".
    v.detail_page = 5;
    draw(&v);
    EXPECT_TRUE(watch::has("Selected / Details 3 of 3"));
    v.notice_error = 1;
    v.detail_page = 3;
    draw(&v);
    EXPECT_TRUE(watch::has("Action failed / Details 1 of 3"));

    v = {};
    v.manager = m.get();
    v.load_order = 1;
    draw(&v);
    EXPECT_TRUE(watch::has("No mods enabled"));
    // An empty list reads as 0 of 0, although the cursor is 0 and the position normally counts
    // from 1.
    EXPECT_TRUE(watch::has("0 of 0  /  0 on"));
    EXPECT_TRUE(watch::tabs.empty());
    // Even without a manager or a notice the count is one, never zero.
    EXPECT_EQ(modern_menu_mod_detail_pages(nullptr, 0, 0, 0, nullptr), 1u);
}

TEST_F(ModsTabs, StoreFaceInstallStateAndBusyFooter) {
    mod_tree tree;
    tree.folder_mod("alpha", mod_manifest_text("alpha"));  // version 1.0.0
    manager_ptr m = make(tree.root);
    ASSERT_NE(m, nullptr);
    auto store = std::make_unique<orvane_store_catalog>();
    std::snprintf(store->name, sizeof store->name, "Example store");
    // Set against the installed alpha 1.0.0, the three entries cover the three install states: the
    // same version, another version of the same mod, and a mod that is not installed.
    const char* ids[3] = {"alpha", "alpha", "gamma"};
    const char* versions[3] = {"1.0.0", "2.0.0", "1.0.0"};
    store->count = 3;
    for (int i = 0; i < 3; ++i) {
        orvane_store_entry& e = store->entries[i];
        std::snprintf(e.id, sizeof e.id, "%s", ids[i]);
        std::snprintf(e.name, sizeof e.name, "Store mod %d", i);
        std::snprintf(e.version, sizeof e.version, "%s", versions[i]);
        std::snprintf(e.description, sizeof e.description, "About mod %d.", i);
        std::snprintf(e.compatible[0], sizeof e.compatible[0], "%s", ORVANE_STORE_GAME_VERSION);
        e.compatible_count = 1;
        e.size = 1000;
    }
    modern_menu_mods_view v{};
    v.manager = m.get();
    v.store = store.get();
    v.store_page = 1;
    draw(&v);
    EXPECT_TRUE(watch::has("Example store"));
    EXPECT_TRUE(watch::has("Store details"));
    // Three entries and four action rows make seven, one more than the list shows at once. Index 3
    // is therefore the first action, "Next store".
    ASSERT_EQ(watch::tabs.size(), 6u) << "six of the seven rows";
    EXPECT_EQ(watch::tabs[0].badge, "Installed");
    EXPECT_EQ(watch::tabs[2].badge, "Available");
    EXPECT_EQ(watch::tabs[3].label, "Next store");
    EXPECT_EQ(watch::hints, (strings{"Back", "Choose", "Details / select"}));

    const char* const buttons[3] = {"Reinstall ZIP", "Update / replace ZIP", "Install ZIP"};
    v.store_details = 1;
    for (uint32_t i = 0; i < 3; ++i) {
        v.store_cursor = i;
        draw(&v);
        EXPECT_NE(watch::find_tab(buttons[i]), nullptr) << buttons[i];
        // The remove button is drawn for gamma too, which is not installed. Only its presence is
        // checked here, not its disabled flag.
        EXPECT_NE(watch::find_tab("Remove installed ZIP"), nullptr);
        EXPECT_TRUE(watch::has("Compatible with this game"));
        EXPECT_TRUE(watch::has("Description 1/1  /  Left-right to page"));
        EXPECT_EQ(watch::hints, (strings{"Back", "Choose", "Select action"}));
    }
    // The details view from the last loop pass stays set, so this shows that being busy replaces
    // the footer hints with a message and leaves the page open.
    v.busy = 1;
    draw(&v);
    EXPECT_TRUE(watch::hints.empty());
    EXPECT_EQ(watch::footer_message, "Please wait for the current transfer (30 seconds maximum)");
    EXPECT_TRUE(watch::has("Working..."));

    v = {};
    v.store_page = 1;  // no store yet: the list holds the actions and the text explains
    draw(&v);
    EXPECT_TRUE(watch::has("Store"));
    // This view has no manager either, so the store page has to draw without one. With no entries
    // to list, the four action rows are all that remains.
    ASSERT_EQ(watch::tabs.size(), 4u);
    EXPECT_TRUE(watch::has("Browse approved examples offline, or add a publisher's index. Copy an HTTPS index URL then "
                           "choose Add store, or drop a local index.json here. Up to four added stores are saved."));
}

TEST_F(ModsTabs, GamesFaceCardsSourcesAndFooter) {
    mod_tree tree;
    // Names are cut to 44 characters followed by three dots, so 50 letters are enough to force the
    // cut.
    const std::string long_name(50, 'N');
    tree.folder_mod("longmod", "{\"id\":\"longmod\",\"name\":\"" + long_name +
                                   "\",\"version\":\"1.0.0\",\"api_version\":1,\"pack\":\"content.pack\"}");
    manager_ptr m = make(tree.root);
    ASSERT_NE(m, nullptr);
    // The three slots cover an installed mod, the base game and an id that is not installed. The
    // manager must accept the unknown id as well, since the call is expected to return 1.
    orvane_asset_source_ids sources{};
    std::snprintf(sources.ids[0], 64, "longmod");
    std::snprintf(sources.ids[1], 64, "@base");
    std::snprintf(sources.ids[2], 64, "gone");
    ASSERT_EQ(orvane_mod_manager_set_sources(m.get(), &sources), 1);
    modern_menu_games_view v{};
    v.manager = m.get();
    v.cursor = 1;
    draw(nullptr, &v, 5);
    EXPECT_TRUE(watch::has("Not imported"));
    EXPECT_TRUE(watch::has("Base game / Ready to race"));
    EXPECT_TRUE(watch::has("Confirm: Import from your ROM"));
    EXPECT_FALSE(watch::has("Loading preview..."));
    EXPECT_TRUE(watch::has(std::string(44, 'N') + "..."));
    EXPECT_EQ(std::count(watch::texts.begin(), watch::texts.end(), "Quorrel"), 2) << "the base game's card and source";
    EXPECT_TRUE(watch::has("gone")) << "a source no longer installed shows its id";
    EXPECT_TRUE(watch::has("Missing matching assets keep the current source."));
    EXPECT_EQ(watch::brackets, 1);
    EXPECT_EQ(watch::hints, (strings{"Back", "Category", "Choose", "Select", "Import"}));

    // At 0 the highlight is on the game cards, and from 1 it is on the sources. Source 1 uses the
    // first id, longmod, so its shortened name gains arrows while the card brackets and the
    // "Import" hint go away.
    v.source_cursor = 1;
    draw(nullptr, &v, 5);
    EXPECT_TRUE(watch::has("<  " + std::string(44, 'N') + "...  >"));
    EXPECT_EQ(watch::brackets, 0) << "no card is highlighted";
    EXPECT_EQ(watch::hints, (strings{"Back", "Category", "Choose", "Select"}));
    EXPECT_EQ(watch::find_tab("Karts & drivers")->selected, 1);

    v = {};
    v.manager = m.get();
    v.cursor = 0;
    draw(nullptr, &v, 5);
    EXPECT_TRUE(watch::has("Base game is always available"));
    // The base game needs no import, so the fifth hint is absent again.
    EXPECT_EQ(watch::hints.size(), 4u);
}

TEST_F(ModsTabs, GoldenFaces) {
    mod_tree tree;
    tree.folder_mod("alpha", mod_manifest_text("alpha"));
    tree.folder_mod("beta", mod_manifest_text("beta"));
    manager_ptr m = make(tree.root, {"beta"});
    ASSERT_NE(m, nullptr);
    auto store = std::make_unique<orvane_store_catalog>();
    std::snprintf(store->name, sizeof store->name, "Example store");
    store->count = 1;
    std::snprintf(store->entries[0].id, 64, "alpha");
    std::snprintf(store->entries[0].name, 96, "Alpha");
    std::snprintf(store->entries[0].version, 32, "2.0.0");
    std::snprintf(store->entries[0].description, 512, "A store mod.");

    // Each view is copied from an earlier one and then changed, so the order of these steps
    // matters: details gets its store and page from list. The copies share the same manager and
    // catalog pointers, which must outlive the loop.
    modern_menu_mods_view editing{};
    editing.manager = m.get();
    modern_menu_mods_view prompt = editing;
    prompt.state = 3;
    modern_menu_mods_view list = editing;
    list.store = store.get();
    list.store_page = 1;
    modern_menu_mods_view details = list;
    details.store_details = 1;
    modern_menu_games_view games{};
    games.manager = m.get();
    // Each number is the hash of a full face, so an intended change to a face's look needs its
    // entry renewed.
    const struct {
        const char* face;
        const modern_menu_mods_view* mods;
        uint32_t tab;
        uint32_t hash;
    } faces[] = {
        {"editing", &editing, 4, 0x7E44DCDEu},
        {"prompt", &prompt, 4, 0xF726412Bu},
        {"store list", &list, 4, 0x98679697u},
        {"store details", &details, 4, 0x61B5BA3Eu},
        {"games", nullptr, 5, 0xF0E9FBB1u},
    };
    for (const auto& f : faces) {
        const uint32_t first = draw(f.mods, &games, f.tab);
        EXPECT_EQ(golden_picture_keep(std::string("mods overlay ") + f.face, pixels_.data(), 1920, 1080, 1920), 1);
        // A second draw with the same menu must give the same hash. This catches a face that
        // depends on how often it was drawn, before the golden number is compared.
        EXPECT_EQ(draw(f.mods, &games, f.tab), first) << f.face << " draws the same twice";
        EXPECT_TRUE(same_picture(f.face, first, f.hash));
    }
}

}  // namespace
