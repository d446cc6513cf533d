// The Mods tab of the options overlay: two panels, the list on the left and the details on the
// right, showing the installed mods (or the enabled ones in load order, or the apply review), the
// unsaved-changes prompt, or the store. The shell owns every state; this only draws it, asking
// the mod manager and the store catalog for names, counts and texts. Also the paging of detail
// texts that the shell uses to wrap the page index.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "canvas/ui_text.h"
#include "mod_manager/mod_manager.h"
#include "mod_manager/mod_store.h"
#include "mod_manager/mods_menu.h"
#include "ui/modern_menu_chrome.h"
#include "ui/modern_menu_pages.h"

namespace {

// The most bytes a page of detail text can hold. The local buffers are sized from it with one more
// byte for the terminator, so it bounds every copy below.
constexpr size_t page_bytes = 128;
constexpr uint32_t page_lines = 6;
// In design units, and equal to the width given to the texts in the right panel.
constexpr float line_width = 650.0f;
constexpr uint32_t gold = 0xFFFFD21E;
constexpr uint32_t white = 0xFFFFFFFFu;

// One laid-out line of a page: [start, end), the newline that ends it included.
struct text_line {
    size_t start, end;
};

// Width in design units of text[start, end) in face 1 at size 28.
float span_width(const char* text, size_t start, size_t end) {
    char piece[page_bytes + 1];
    // The clamp keeps the copy inside piece whatever span is passed. The size 28 is deliberately
    // not scaled by mm_u: line and page breaks then do not depend on the canvas size, and the
    // shell can count pages without a canvas.
    const size_t n = std::min(end - start, page_bytes);
    std::memcpy(piece, text + start, n);
    piece[n] = '\0';
    const ui_text_style_info style = mm_style(UI_FONT_EXTRA_BOLD, white, 28.0f);
    return ui_text_width(&style, piece);
}

// Lays text[start, window_end) into lines at most 650 wide, at most `limit` of them; returns
// the count written into `lines`.
uint32_t lay_out(const char* text, size_t start, size_t window_end, text_line* lines, uint32_t limit) {
    uint32_t count = 0;
    size_t line_start = start, at = start;
    while (at < window_end && count < limit) {
        if (text[at] == '\n') {
            lines[count++] = {line_start, at + 1};
            line_start = at = at + 1;
            continue;
        }
        int consumed = 1;
        ui_text_next_glyph(text + at, &consumed);
        // Moves at least one byte, even if no glyph length comes back, and never past the window,
        // so the loop always makes progress.
        const size_t next = std::min(window_end, at + size_t(consumed > 0 ? consumed : 1));
        // The test on line_start gives each line at least one glyph. Without it a glyph wider than
        // the line would produce empty lines until the limit.
        if (at > line_start && span_width(text, line_start, next) > line_width) {
            size_t cut = at;
            // Looks back for the last space or tab and breaks just after it, so the blank stays at
            // the end of the old line and the word moves down whole. If the line has none, it
            // breaks before the glyph that did not fit.
            for (size_t k = at; k > line_start; --k)
                if (text[k - 1] == ' ' || text[k - 1] == '\t') {
                    cut = k;
                    break;
                }
            lines[count++] = {line_start, cut};
            // Scanning resumes at the cut, not at the glyph that overflowed, so the word carried
            // down is measured again as part of its new line.
            line_start = at = cut;
            continue;
        }
        at = next;
    }
    // Text that ends without a newline still needs its last line, unless the limit was already
    // reached.
    if (line_start < window_end && count < limit) lines[count++] = {line_start, window_end};
    return count;
}

// Picks how far a page may reach by bytes alone: the whole rest if it fits in 128, otherwise up to
// and including the last blank or newline in the window. For 300 bytes from 0 with the last blank
// at index 120, the result is 121. Needs start <= length, as the subtraction is unsigned.
size_t window_end_of(const char* text, size_t length, size_t start) {
    if (length - start <= page_bytes) return length;
    for (size_t k = start + page_bytes; k > start; --k)
        if (text[k - 1] == ' ' || text[k - 1] == '\t' || text[k - 1] == '\n') return k;
    return start + page_bytes;
}

// Steps through the text exactly as the drawing code does. The result is at least 1, even for
// empty text, and callers rely on that when they take a page number modulo it.
uint32_t count_pages(const char* text) {
    const size_t length = std::strlen(text);
    uint32_t pages = 0;
    size_t start = 0;
    do {
        const size_t end = mods_detail_end(text, length, start);
        ++pages;
        // Leaves the loop when a page covers nothing, which is how empty text ends after one page.
        if (end <= start) break;
        start = end;
    } while (start < length);
    return pages;
}

// The start of page `page` (already within the count).
size_t page_start(const char* text, uint32_t page) {
    const size_t length = std::strlen(text);
    size_t start = 0;
    // Pages differ in length, so the start can only be found by walking all the pages before it.
    for (uint32_t p = 0; p < page && start < length; ++p) start = mods_detail_end(text, length, start);
    return start;
}

// Takes position, size and spacing in design units and converts them here; lines is the most that
// will be drawn.
void wrapped_text(mm_context* c, float size, uint32_t colour, const char* text, float x, float y, float width,
                  float spacing, int lines) {
    const ui_text_style_info style = mm_style(UI_FONT_EXTRA_BOLD, colour, mm_u(c, size));
    ui_text_draw_wrapped(c->canvas, &style, lines, 0, text, mm_x(c, x), mm_y(c, y), mm_u(c, width),
                         mm_u(c, spacing), 1.0f);
}

// Draws both panels and their headings. A null heading is left out, so that a caller can put its
// own, in another colour or size, in the same spot.
void frame_panels(mm_context* c, const char* list_title, const char* detail_title) {
    mm_panel(c, 140, 252, 860, 680, 30, 1.0f);
    mm_panel(c, 1040, 252, 740, 680, 30, 1.0f);
    if (list_title) mm_text_within(c, UI_FONT_EXTRA_BOLD, white, 34, list_title, 176, 294, 760);
    if (detail_title) mm_text_within(c, UI_FONT_EXTRA_BOLD, white, 34, detail_title, 1080, 294, 650);
}

// The shown page of a detail text drawn line by line with baselines from y 340, 34 apart.
void page_lines_at(mm_context* c, const char* text, uint32_t page) {
    const size_t length = std::strlen(text);
    const size_t start = page_start(text, page);
    const size_t end = mods_detail_end(text, length, start);
    text_line lines[page_lines];
    // The range comes from mods_detail_end, so laying it out again gives the same lines that
    // decided where the page stops.
    const uint32_t count = lay_out(text, start, end, lines, page_lines);
    const ui_text_style_info style = mm_style(UI_FONT_EXTRA_BOLD, white, mm_u(c, 28));
    for (uint32_t i = 0; i < count; ++i) {
        size_t stop = lines[i].end;
        // A line owns the newline that ends it, but the newline must not reach the text drawing.
        if (stop > lines[i].start && text[stop - 1] == '\n') --stop;
        char piece[page_bytes + 1];
        const size_t n = std::min(stop - lines[i].start, page_bytes);
        std::memcpy(piece, text + lines[i].start, n);
        piece[n] = '\0';
        ui_text_draw(c->canvas, &style, 0, piece, mm_x(c, 1080), mm_y(c, 340.0f + 34.0f * float(i)), 1.0f);
    }
}

void unavailable(mm_context* c) {
    mm_text_within(c, UI_FONT_EXTRA_BOLD, white, 36, "Mod manager unavailable", 176, 390, 760);
    const mm_hint hints[2] = {{1, "Back"}, {6, "Category"}};
    mm_footer(c, nullptr, hints, 2);
}

// Three fixed choices, with the cursor values 0 to 2 matching the label order. It reads nothing
// from the manager, so it can be shown without one.
void unsaved_prompt(mm_context* c, const modern_menu_mods_view& v) {
    frame_panels(c, "Unsaved mod changes", nullptr);
    const char* const labels[3] = {"Apply changes", "Discard changes", "Keep editing"};
    for (uint32_t i = 0; i < 3; ++i)
        mm_tab(c, labels[i], nullptr, v.cursor == i, 0, 0, 164, 398.0f + 112.0f * float(i), 812, 92, 1.0f, 0);
    mm_text_within(c, UI_FONT_EXTRA_BOLD, gold, 30, "Choose what happens to your selection", 1080, 390, 650);
    mm_text_within(c, UI_FONT_EXTRA_BOLD, white, 28, "Apply validates before saving.", 1080, 458, 650);
    const mm_hint hints[3] = {{1, "Keep editing"}, {7, "Choose"}, {0, "Select"}};
    mm_footer(c, nullptr, hints, 3);
}

// The installed catalog entries the overlay considers.
uint64_t catalog_count(const orvane_mod_catalog* catalog) {
    // A null catalog counts as zero, so loops bounded by this value never touch its entries; the
    // cap does the same for a count above the maximum.
    return catalog ? std::min<uint64_t>(catalog->count, ORVANE_MOD_CATALOG_MAX) : 0;
}

// Draws the list, the details of the selected row, then either the action buttons or a help text,
// and last the footer. State 0 is normal editing; any other state reaching here is shown as the
// apply review.
void editing(mm_context* c, const modern_menu_mods_view& v) {
    const orvane_mod_manager* manager = v.manager;
    const int advanced = v.advanced ? 1 : 0;
    const orvane_mod_catalog* catalog = orvane_mod_manager_catalog(manager);
    const uint64_t installed = catalog_count(catalog);
    const uint64_t enabled = orvane_mod_manager_count(manager);
    const uint32_t rows = v.load_order ? uint32_t(enabled) : orvane_mod_menu_row_count(manager, advanced);
    // The shell's cursor may point past the end after the list shrinks, so it is clamped before it
    // is used for scrolling, highlighting and the details.
    const uint32_t cursor = rows == 0 ? 0 : std::min(v.cursor, rows - 1);
    // Six rows are visible and the cursor sits on the last one once the list scrolls: cursor 7
    // gives first = 2 and rows 2 to 7.
    const uint32_t first = cursor > 5 ? cursor - 5 : 0;
    const char* list_title = v.state != 0   ? "Review pending load order"
                             : v.load_order ? "Load order (advanced)"
                                            : "Your mods";
    frame_panels(c, list_title, nullptr);

    bool cursor_on_mod = false, cursor_enabled = false;
    for (uint32_t h = first; h < rows && h < first + 6; ++h) {
        const orvane_mod_catalog_entry* entry = nullptr;
        const char* id = nullptr;
        uint32_t kind = 0;
        // In load order a row is a position among the enabled mods and kind stays 0. In the normal
        // list the installed mods come first, and rows beyond them have no entry or id and are
        // known by their kind alone.
        if (v.load_order) {
            id = orvane_mod_manager_id(manager, h);
            entry = id ? orvane_mod_manager_entry(manager, id) : nullptr;
        } else {
            entry = h < installed ? &catalog->entries[h] : nullptr;
            id = entry ? entry->name : nullptr;
            kind = orvane_mod_menu_row(manager, h, advanced);
        }
        const bool usable = entry && entry->usable;
        const bool on = id && orvane_mod_manager_index(manager, id) >= 0;
        // The manifest name is used only for a usable entry that has one. Otherwise the id is
        // shown, and a row without an id gets the label of its kind.
        const char* label = usable && entry->manifest.shown_name[0] ? entry->manifest.shown_name
                            : id                                    ? id
                                                                    : orvane_mod_menu_row_label(kind, advanced, 0);
        char position[16];
        const char* badge = nullptr;
        if (v.load_order) {
            std::snprintf(position, sizeof position, "%u", h + 1);
            // badge points into this iteration's buffer, so it has to be used by the mm_tab call
            // below before the buffer goes out of scope.
            badge = position;
        } else if (kind != 0) {
            badge = kind >= 6 ? "Advanced" : nullptr;
        } else {
            badge = !usable ? "Invalid" : on ? "On"
                                             : "Off";
        }
        const uint32_t icon = (v.load_order || kind == 0) ? 10 : kind == ORVANE_MODS_MENU_ADVANCED ? 5
                                                                                                   : 9;
        // Advanced rows move in by 32 and are 32 narrower (196 + 780 = 164 + 812), so the right
        // edges of all rows line up.
        const bool indented = !v.load_order && kind >= 6;
        const bool muted = !v.load_order && kind == 0 && !on;
        mm_tab(c, label, badge, h == cursor, icon, 0, indented ? 196 : 164, 338.0f + 84.0f * float(h - first),
               indented ? 780 : 812, 76, 1.0f, muted ? 1 : 0);
        // Remembers whether the selected row is a mod and whether it is on, for the footer's
        // confirm hint at the end.
        if (h == cursor && !v.load_order && kind == 0 && entry) {
            cursor_on_mod = true;
            cursor_enabled = on;
        }
    }
    if (rows == 0) mm_text_within(c, UI_FONT_EXTRA_BOLD, white, 36, "No mods enabled", 176, 390, 760);
    char line[64];
    // The last number is how many mods are enabled in the manager, not how many of the listed rows
    // are on.
    std::snprintf(line, sizeof line, "%u of %u  /  %u on", rows == 0 ? 0u : cursor + 1, rows, unsigned(enabled));
    mm_text_within(c, UI_FONT_EXTRA_BOLD, white, 28, line, 176, 886, 760);

    char detail[ORVANE_MOD_MENU_DETAIL_SIZE] = {};
    // Uses the clamped cursor. The page count the shell gets from modern_menu_mod_detail_pages
    // agrees with this one only if it passes the same row, flags and notice.
    orvane_mod_menu_detail(manager, cursor, v.load_order ? 1 : 0, advanced, v.notice, detail);
    const uint32_t pages = count_pages(detail);
    // The page number wraps instead of stopping: detail_page 5 with 3 pages gives page 2, titled
    // "Details 3 of 3".
    const uint32_t page = v.detail_page % pages;
    char title[96];
    std::snprintf(title, sizeof title, "%s / Details %u of %u",
                  v.notice_error ? "Action failed" : v.state != 0 ? "Apply review"
                                                                  : "Selected",
                  page + 1, pages);
    mm_text_within(c, UI_FONT_EXTRA_BOLD, v.notice_error ? 0xFFFF9C85 : gold, 32, title, 1080, 294, 650);
    page_lines_at(c, detail, page);

    // The five buttons take the place of the help text and start at 564, below the sixth detail
    // line at 510. The last ends at 564 + 4 * 68 + 60 = 896, inside the panel. A review hides them
    // even if they were left open.
    if (v.actions_open && v.state == 0) {
        const char* const actions[5] = {"Move earlier", "Move later", "Disable", "Previous details", "Next details"};
        for (uint32_t i = 0; i < 5; ++i)
            mm_tab(c, actions[i], nullptr, v.action_cursor == i, 0, 0, 1064, 564.0f + 68.0f * float(i), 692, 60, 1.0f,
                   0);
    } else {
        const char* hint =
            v.state != 0 ? "Confirm applies and saves this validated selection. Back returns to editing."
            : v.load_order
                ? "Confirm opens actions for the selected mod. Start validates the pending order."
                : "Confirm turns a mod on or off and loads it right away. Installs and imports turn on by themselves.";
        wrapped_text(c, 28, white, hint, 1080, 580, 650, 43, 5);
        mm_text_within(c, UI_FONT_EXTRA_BOLD, white, 26, "Left / right: previous / next details", 1080, 886, 650);
    }

    // Tested in the same order as above: the review wins over open actions, so the footer matches
    // the buttons on screen.
    if (v.state != 0) {
        const mm_hint hints[3] = {{1, "Cancel"}, {7, "Details"}, {0, "Apply"}};
        mm_footer(c, nullptr, hints, 3);
    } else if (v.actions_open) {
        const mm_hint hints[3] = {{1, "Back"}, {7, "Action"}, {0, "Select"}};
        mm_footer(c, nullptr, hints, 3);
    } else if (v.load_order) {
        const mm_hint hints[3] = {{1, "Back"}, {2, "Review"}, {0, "Actions"}};
        mm_footer(c, nullptr, hints, 3);
    } else {
        const char* confirm = !cursor_on_mod ? "Select" : cursor_enabled ? "Turn off"
                                                                         : "Turn on";
        const mm_hint hints[3] = {{1, "Back"}, {6, "Category"}, {0, confirm}};
        mm_footer(c, nullptr, hints, 3);
    }
}

void store_face(mm_context* c, const modern_menu_mods_view& v) {
    const orvane_store_catalog* store = v.store;
    // Null when the cursor is on one of the action rows, out of range, or there is no store. Both
    // the details face and the description depend on this being checked.
    const orvane_store_entry* mod = store && v.store_cursor < store->count && v.store_cursor < ORVANE_STORE_MAX_MODS
                                        ? &store->entries[v.store_cursor]
                                        : nullptr;
    const orvane_mod_catalog* catalog = orvane_mod_manager_catalog(v.manager);
    const uint64_t installed_count = catalog_count(catalog);
    // A store mod counts as installed when an installed entry has its id.
    const auto installed_entry = [&](const char* id) -> const orvane_mod_catalog_entry* {
        // The match is on the exact id, and the entry itself is returned so that the caller can
        // compare versions.
        for (uint64_t i = 0; i < installed_count; ++i)
            if (std::strcmp(catalog->entries[i].name, id) == 0) return &catalog->entries[i];
        return nullptr;
    };
    frame_panels(c, store ? store->name : "Store", nullptr);

    if (v.store_details && mod) {
        const orvane_mod_catalog_entry* have = installed_entry(mod->id);
        // Versions are compared only for equality, so any difference, older or newer, reads as
        // "Update / replace ZIP".
        const char* install = !have                                                    ? "Install ZIP"
                              : std::strcmp(have->manifest.version, mod->version) == 0 ? "Reinstall ZIP"
                                                                                       : "Update / replace ZIP";
        mm_text_within(c, UI_FONT_EXTRA_BOLD, gold, 38, mod->name, 176, 385, 760);
        char line[256];
        std::snprintf(line, sizeof line, "%s  /  %s", mod->author, mod->version);
        mm_text_within(c, UI_FONT_EXTRA_BOLD, white, 28, line, 176, 450, 760);
        std::snprintf(line, sizeof line, "%u bytes  /  %s", mod->size, mod->license);
        mm_text_within(c, UI_FONT_EXTRA_BOLD, white, 26, line, 176, 508, 760);
        mm_text_within(c, UI_FONT_EXTRA_BOLD, white, 28,
                       orvane_store_compatible(mod) ? "Compatible with this game" : "Incompatible game version", 176,
                       570, 760);
        mm_tab(c, install, nullptr, v.details_button == 0, 0, 0, 164, 660, 812, 76, 1.0f, 0);
        mm_tab(c, "Remove installed ZIP", nullptr, v.details_button == 1, 0, 0, 164, 754, 812, 76, 1.0f, 0);
    } else {
        // The four action rows follow the store's mods. With 3 mods, row 3 is "Next store" and row
        // 6 is "Forget selected store"; without a store only the actions remain.
        const uint32_t mods = store ? std::min(store->count, ORVANE_STORE_MAX_MODS) : 0;
        const uint32_t rows = mods + 4;
        // The cursor is not clamped here as it is in the editing list; the r < rows test in the
        // loop is what keeps the indices in range.
        const uint32_t first = v.store_cursor > 5 ? v.store_cursor - 5 : 0;
        const char* const actions[4] = {"Next store", "Refresh catalog", "Add store from clipboard",
                                        "Forget selected store"};
        // size_t rows: `r - mods` is then a difference in pointer width, not a 32-bit one that
        // wraps for the store's rows and that g++ -O2 may widen as if it never wraps.
        for (size_t r = first; r < rows && r < first + 6; ++r) {
            const char* label = r < mods ? store->entries[r].name : actions[r - mods];
            const char* badge = r < mods ? (installed_entry(store->entries[r].id) ? "Installed" : "Available") : nullptr;
            mm_tab(c, label, badge, r == v.store_cursor, 10, 0, 164, 338.0f + 84.0f * float(r - first), 812, 76, 1.0f,
                   0);
        }
    }

    // A running transfer takes precedence over the offline label.
    const char* detail_title = v.busy ? "Working..." : store && store->offline ? "Saved catalog / offline"
                                                                               : "Store details";
    mm_text_within(c, UI_FONT_EXTRA_BOLD, white, 34, detail_title, 1080, 294, 650);
    if (v.store_details && mod) {
        // The description is paged by the same rules as the manager's details, so count, start and
        // end all come from one splitter and the pages join without losing or repeating text.
        const uint32_t pages = count_pages(mod->description);
        const uint32_t page = v.detail_page % pages;
        const size_t length = std::strlen(mod->description);
        const size_t start = page_start(mod->description, page);
        const size_t end = mods_detail_end(mod->description, length, start);
        char shown[page_bytes + 1];
        const size_t n = std::min(end - start, page_bytes);
        std::memcpy(shown, mod->description + start, n);
        shown[n] = '\0';
        wrapped_text(c, 28, white, shown, 1080, 354, 650, 38, 9);
        char line[64];
        std::snprintf(line, sizeof line, "Description %u/%u  /  Left-right to page", page + 1, pages);
        mm_text_within(c, UI_FONT_EXTRA_BOLD, white, 25, line, 1080, 650, 650);
        mm_text_within(c, UI_FONT_EXTRA_BOLD, white, 25, mod->id, 176, 612, 760);
    } else {
        // With no mod selected the space holds general help on stores instead of a description.
        const char* text = mod ? mod->description
                               : "Browse approved examples offline, or add a publisher's index. Copy an HTTPS index URL "
                                 "then choose Add store, or drop a local index.json here. Up to four added stores are "
                                 "saved.";
        wrapped_text(c, 28, white, text, 1080, 354, 650, 38, 9);
    }
    if (v.notice && v.notice[0]) wrapped_text(c, 28, v.notice_error ? gold : white, v.notice, 1080, 718, 650, 38, 5);

    // No button hints are given while a transfer runs; the message replaces them.
    if (v.busy) {
        mm_footer(c, "Please wait for the current transfer (30 seconds maximum)", nullptr, 0);
    } else {
        const mm_hint hints[3] = {{1, "Back"}, {7, "Choose"}, {0, v.store_details ? "Select action" : "Details / select"}};
        mm_footer(c, nullptr, hints, 3);
    }
}

}  // namespace

// Fits the style to the width before drawing, so long names adapt to their row instead of running
// into the next panel. Size, position and width are all in design units.
void mm_text_within(mm_context* c, uint32_t face, uint32_t colour, float size, const char* text, float x, float y,
                    float width) {
    const ui_text_style_info style = mm_style(face, colour, mm_u(c, size));
    ui_text_style_info fitted;
    ui_text_fit(&fitted, &style, text, mm_u(c, width));
    ui_text_draw_centered(c->canvas, &fitted, 0, text, mm_x(c, x), mm_y(c, y), 1.0f);
}

// A page ends at the byte window or after its sixth line, whichever comes first. For 200 bytes
// with a newline at every tenth, the window ends at 120, but six lines are full at 60, so 60 is
// returned. At or past the end it returns length, which tells callers to stop.
size_t mods_detail_end(const char* text, size_t length, size_t start) {
    if (!text || start >= length) return length;
    const size_t window = window_end_of(text, length, start);
    text_line lines[page_lines];
    const uint32_t count = lay_out(text, start, window, lines, page_lines);
    return count == page_lines ? lines[page_lines - 1].end : window;
}

// Builds the same detail text as the list does and counts its pages. Without a manager the answer
// is 1, so a page index can still be wrapped by it.
uint32_t modern_menu_mod_detail_pages(const orvane_mod_manager* manager, uint32_t row, int load_order, int advanced,
                                      const char* notice) {
    if (!manager) return 1;
    char detail[ORVANE_MOD_MENU_DETAIL_SIZE] = {};
    orvane_mod_menu_detail(manager, row, load_order, advanced, notice, detail);
    return count_pages(detail);
}

void mm_mods_overlay(mm_context* c, const modern_menu_mods_view* view) {
    if (!c || !c->canvas) return;
    if (!view) {
        unavailable(c);
        return;
    }
    // The order matters: the unsaved-changes prompt covers everything, the store included, and the
    // store comes before the manager test so that it is reachable when there is no manager.
    if (view->state == 3) {
        unsaved_prompt(c, *view);
    } else if (view->store_page) {
        store_face(c, *view);
    } else if (!view->manager) {
        unavailable(c);  // the list and its details come from the manager alone
    } else {
        editing(c, *view);
    }
}
