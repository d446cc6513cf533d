// The Games tab of the options overlay: one card per game of the library (the base game and the
// games imported from the player's own dumps) with its import state, the three asset-source rows
// and the apply button. The shell handles all input; this only draws its view.
#include <cstdio>
#include <cstring>

#include "canvas/ui_shapes.h"
#include "canvas/ui_text.h"
#include "mod_manager/mod_manager.h"
#include "ui/modern_menu_chrome.h"
#include "ui/modern_menu_pages.h"
#include "ui/ui_art.h"

namespace {

constexpr uint32_t gold = 0xFFFFD21E;
constexpr uint32_t base_game_animation = 0x22300;

// The name an asset source shows: the mod order, the base game, or the installed mod's name.
const char* source_name(const orvane_mod_manager* manager, const char* id) {
    // A null or empty id stands for "no own choice", and testing it first also keeps null away
    // from strcmp below.
    if (!id || !id[0]) return "Mod order";
    if (std::strcmp(id, "@base") == 0) return "Quorrel";
    const orvane_mod_catalog* catalog = orvane_mod_manager_catalog(manager);
    const char* name = id;
    // The count is held to ORVANE_MOD_CATALOG_MAX so the loop can't run past that limit, and a
    // missing catalog gives 0, so the loop body never touches the null pointer.
    const uint64_t count = catalog ? (catalog->count < ORVANE_MOD_CATALOG_MAX ? catalog->count : ORVANE_MOD_CATALOG_MAX)
                                   : 0;
    // There is no break, so with duplicate names the last entry that has a shown name wins. An id
    // without a match, or whose entry has an empty shown name, is shown as it is. The result
    // points into the catalog, the id or a literal, so the caller must not free it.
    for (uint64_t i = 0; i < count; ++i)
        if (std::strcmp(catalog->entries[i].name, id) == 0 && catalog->entries[i].manifest.shown_name[0])
            name = catalog->entries[i].manifest.shown_name;
    return name;
}

// The row number r does three jobs here: it places the card, is compared with the cursor and
// indexes the previews. Coordinates are in the overlay's own units and go through mm_x, mm_y and
// mm_u before they reach the canvas.
void card(mm_context* c, const modern_menu_games_view& v, uint32_t r, const orvane_game_library_row& row) {
    // content 0 marks the base game, which has no catalog entry. entry is then null, so every
    // later use has to test content or entry first.
    const orvane_mod_catalog_entry* entry = row.content ? orvane_mod_manager_entry(v.manager, row.mod_id) : nullptr;
    const bool available = row.content == 0 || (entry && entry->usable);
    const bool selected = v.source_cursor == 0 && v.cursor == r;
    // Cards are 516 wide and 548 apart, which leaves a gap of 32: the first three start at 150,
    // 698 and 1246.
    const float x = 150.0f + 548.0f * float(r);
    ui_paint fill;
    // The gradient runs diagonally from the top left corner to the bottom edge 360 units in. A
    // game that can't be played yet gets two greys instead of its accent colour.
    ui_paint_linear(&fill, available ? row.accent : 0xFF484C52, available ? 0xFF101C3A : 0xFF1F2227, mm_x(c, x),
                    mm_y(c, 270), mm_x(c, x + 360), mm_y(c, 586));
    ui_fill_round_rect(c->canvas, &fill, mm_x(c, x), mm_y(c, 270), mm_u(c, 516), mm_u(c, 316), mm_u(c, 12), 0.0f, 1.2f,
                       1.0f);
    const uint32_t ink = available ? 0xFFF3E8FF : 0xFFDEDEDE;
    mm_text_within(c, UI_FONT_BLACK, ink, 24, row.platform ? row.platform : "", x + 26, 310, 450);
    if (available) {
        if (row.content == 0) {
            // The tick picks the animation frame, so the picture moves as ticks pass. Without a
            // frame or its asset pack there is no art, and the card is drawn without it.
            const ui_image* art = c->frame && c->frame->pack
                                      ? mm_art(c, ui_art_animation_frame(c->frame->pack, base_game_animation, c->tick))
                                      : nullptr;
            if (art)
                ui_draw_image(c->canvas, art, 1, 0xFFFFFFFFu, mm_x(c, x + 302), mm_y(c, 340), mm_u(c, 140),
                              mm_u(c, 140), 1.0f, 0.0f);
        } else if (r < 3 && v.previews[r].pixels && v.previews[r].width > 0 && v.previews[r].height > 0) {
            // Both preview arrays are indexed only behind r < 3. A later row shows neither a
            // picture nor the loading text, just its title and status.
            ui_draw_image(c->canvas, &v.previews[r], 1, 0xFFFFFFFFu, mm_x(c, x + 250), mm_y(c, 350), mm_u(c, 232),
                          mm_u(c, 130), 1.0f, mm_u(c, 8));
        } else if (r < 3 && v.preview_loading[r]) {
            mm_text_within(c, UI_FONT_BLACK, 0xFFF3E8FF, 24, "Loading preview...", x + 250, 410, 232);
        }
    }
    mm_text_within(c, UI_FONT_BLACK, 0xFFFFFFFFu, 45, row.title ? row.title : "", x + 26, 490, 464);
    // The order of the tests matters: the base game has no entry and must be caught first, and a
    // null entry must be ruled out before usable is read. A usable import counts as selected when
    // its manager index is 0 or more.
    const char* status = row.content == 0                                       ? "Base game / Ready to race"
                         : !entry                                               ? "Not imported"
                         : !entry->usable                                       ? "Import needs repair"
                         : orvane_mod_manager_index(v.manager, row.mod_id) >= 0 ? "Imported / Selected"
                                                                                : "Imported / Not selected";
    mm_text_within(c, UI_FONT_BLACK, 0xFFE0E3E9, 26, status, x + 26, 540, 464);
    // The brackets stand 5 units outside the card on each side, hence 526 by 326 around 516 by
    // 316.
    if (selected)
        mm_corner_brackets(c, gold, mm_x(c, x - 5), mm_y(c, 265), mm_u(c, 526), mm_u(c, 326), 1.0f);
}

}  // namespace

// source_cursor says which part has the focus: 0 the cards, where cursor picks the game, 1 to 3
// the asset rows, and 4 the apply button.
void mm_games_overlay(mm_context* c, const modern_menu_games_view* view) {
    if (!c || !c->canvas || !view) return;
    const modern_menu_games_view& v = *view;
    const uint32_t rows = orvane_game_library_count();
    // A null row is skipped but its slot stays empty, because the position comes from r and not
    // from a count of cards drawn.
    for (uint32_t r = 0; r < rows; ++r)
        if (const orvane_game_library_row* row = orvane_game_library_at(r)) card(c, v, r, *row);

    // With no row at the cursor, current is null: the hint line is left out and the footer offers
    // no import.
    const orvane_game_library_row* current = orvane_game_library_at(v.cursor);
    if (current) {
        // The lookup also runs for the base game, but its result isn't read there, since content 0
        // is tested first.
        const orvane_mod_catalog_entry* entry = orvane_mod_manager_entry(v.manager, current->mod_id);
        const char* hint = current->content == 0    ? "Base game is always available"
                           : entry && entry->usable ? "Enable or disable this game, or import it again."
                                                    : "Confirm: Import from your ROM";
        mm_text_within(c, UI_FONT_BLACK, 0xFFFFFFFFu, 28, hint, 176, 628, 1550);
    }

    const char* const categories[3] = {"Karts & drivers", "Items", "Course models"};
    // Row k is lit when source_cursor is k + 1, because 0 belongs to the cards. The rows lie at y
    // 670, 748 and 826.
    for (uint32_t k = 0; k < 3; ++k) {
        const float y = 670.0f + 78.0f * float(k);
        const bool selected = v.source_cursor == k + 1;
        mm_tab(c, categories[k], nullptr, selected, 0, 0, 160, y, 1580, 68, 1.0f, 0);
        const char* name = source_name(v.manager, orvane_mod_manager_source(v.manager, int(k)));
        char value[64];
        // Names are cut at 44 bytes, and one of 45 or more gets dots. The longest result is 3 + 44
        // + 3 + 3 = 53 bytes plus the terminator, which fits the 64-byte buffer.
        std::snprintf(value, sizeof value, "%s%.44s%s%s", selected ? "<  " : "", name,
                      std::strlen(name) >= 45 ? "..." : "", selected ? "  >" : "");
        mm_text_within(c, UI_FONT_BLACK, selected ? 0xFF3A2A00 : 0xFF2E3440, 30, value, 900, y + 34, 780);
    }
    mm_tab(c, "Apply asset choices", nullptr, v.source_cursor == 4, 3, 0, 160, 910, 560, 64, 1.0f, 0);

    const char* notice = v.notice && v.notice[0] ? v.notice : "Missing matching assets keep the current source.";
    const ui_text_style_info style = mm_style(UI_FONT_EXTRA_BOLD, v.notice_error ? 0xFFFFB8A8 : 0xFFFFFFFFu, mm_u(c, 24));
    ui_text_draw_wrapped(c->canvas, &style, 3, 0, notice, mm_x(c, 760), mm_y(c, 910), mm_u(c, 980), mm_u(c, 25), 1.0f);

    // Import is offered only for an imported kind of game with the focus on the cards. Its hint
    // has to stay last in the array, as passing 4 instead of 5 is what hides it.
    const bool import = v.source_cursor == 0 && current && current->content != 0;
    const mm_hint hints[5] = {{1, "Back"}, {6, "Category"}, {7, "Choose"}, {0, "Select"}, {3, "Import"}};
    mm_footer(c, nullptr, hints, import ? 5 : 4);
}
