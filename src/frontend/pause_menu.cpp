/*
 * Turns raw button bits into a chosen pause item, one tick at a time. An init call sets the item
 * list and records the buttons already held. Each tick then works out the new presses, runs the
 * opening count, and gives the presses either to the open graphics page or to the item cursor. The
 * page only stores a pending step, which the caller has to apply after the tick. A separate entry
 * point feeds presses straight to a page without a menu around it.
 */
#include "frontend/pause_menu.h"

#include <algorithm>

#include "platform/menu_input.h"

namespace {

constexpr uint8_t last_graphics_row = ORVANE_GRAPHICS_PAGE_ROW_COUNT - 1;
// The first timer value with a visible step: 5 gives step 1 and 12 gives step 8.
constexpr uint8_t darkening_from = 5;
constexpr uint32_t opening_steps = 8;

void init_items(orvane_pause_menu* menu, uint16_t held, const uint8_t* items, uint8_t count) {
    *menu = {};
    // Without this the button that opened the pause would count as a new press while it is still
    // held.
    menu->last_buttons = held;
    menu->item_count = count;
    for (uint8_t i = 0; i < count; ++i) menu->items[i] = items[i];
}

// The open sub-page's handling of one tick's newly pressed buttons.
void graphics_open_tick(orvane_graphics_page& page, uint16_t pressed, uint16_t& sound) {
    // One action per tick: closing wins over moving, and moving over stepping. Closing makes no
    // sound and keeps the cursor, so the page reopens on the same row.
    if (pressed & (ORVANE_BUTTON_B | ORVANE_BUTTON_SELECT | ORVANE_BUTTON_START)) {
        page.open = 0;
    } else if (pressed & ORVANE_BUTTON_UP) {
        page.cursor = page.cursor == 0 ? last_graphics_row : static_cast<uint8_t>(page.cursor - 1);
        page.notice = nullptr;
        sound = ORVANE_PAUSE_SOUND_MOVE;
    } else if (pressed & ORVANE_BUTTON_DOWN) {
        page.cursor = page.cursor >= last_graphics_row ? 0 : static_cast<uint8_t>(page.cursor + 1);
        page.notice = nullptr;
        sound = ORVANE_PAUSE_SOUND_MOVE;
    } else if (pressed & ORVANE_BUTTON_LEFT) {
        // A second step before the first is applied replaces it; steps do not add up.
        page.pending_step = -1;
    } else if (pressed & (ORVANE_BUTTON_A | ORVANE_BUTTON_RIGHT)) {
        page.pending_step = 1;
    }
}

void graphics_open(orvane_graphics_page& page, uint16_t& sound) {
    page.open = 1;
    page.notice = nullptr;
    sound = ORVANE_PAUSE_SOUND_CONFIRM;
}

}  // namespace

void orvane_pause_menu_init(orvane_pause_menu* menu, uint16_t held_buttons) {
    if (!menu) return;
    static constexpr uint8_t standard[] = {ORVANE_PAUSE_CONTINUE, ORVANE_PAUSE_RETRY, ORVANE_PAUSE_COURSE_SELECT,
                                           ORVANE_PAUSE_CHARACTER_SELECT, ORVANE_PAUSE_QUIT};
    init_items(menu, held_buttons, standard, 5);
}

void orvane_pause_menu_init_gp(orvane_pause_menu* menu, uint16_t held_buttons, int extra) {
    if (!menu) return;
    static constexpr uint8_t gp[] = {ORVANE_PAUSE_CONTINUE, ORVANE_PAUSE_QUIT};
    static constexpr uint8_t gp_extra[] = {ORVANE_PAUSE_CONTINUE, ORVANE_PAUSE_GP_EXTRA, ORVANE_PAUSE_QUIT};
    if (extra)
        init_items(menu, held_buttons, gp_extra, 3);
    else
        init_items(menu, held_buttons, gp, 2);
}

uint8_t orvane_pause_menu_tick(orvane_pause_menu* menu, uint16_t buttons) {
    if (!menu || menu->item_count < 1 || menu->item_count > 5 || menu->cursor >= menu->item_count) return 0;
    menu->sound_request = 0;
    const uint16_t now = buttons & 0xFF;
    const uint16_t pressed = now & static_cast<uint16_t>(~menu->last_buttons);
    // Stored during the opening too, so a button pressed then and still held does nothing when
    // input starts.
    menu->last_buttons = now;
    if (menu->opening_timer < ORVANE_PAUSE_OPENING_TICKS) {
        ++menu->opening_timer;
        return 0;
    }
    // Counted before the graphics page branch, so the palette cycle keeps its pace while that page
    // is open.
    ++menu->tick_counter;
    if (menu->graphics.open) {
        graphics_open_tick(menu->graphics, pressed, menu->sound_request);
        // Also on the tick that closes the page, so the START that closes it cannot choose an item
        // as well.
        return 0;
    }
    if (pressed & ORVANE_BUTTON_SELECT) {
        graphics_open(menu->graphics, menu->sound_request);
        return 0;
    }
    const uint8_t last = static_cast<uint8_t>(menu->item_count - 1);
    // UP and DOWN are tested separately: pressed together they cancel out, and a confirm in the
    // same tick sees the moved cursor.
    if (pressed & ORVANE_BUTTON_UP) {
        menu->cursor = menu->cursor == 0 ? last : static_cast<uint8_t>(menu->cursor - 1);
        menu->sound_request = ORVANE_PAUSE_SOUND_MOVE;
    }
    if (pressed & ORVANE_BUTTON_DOWN) {
        menu->cursor = menu->cursor == last ? 0 : static_cast<uint8_t>(menu->cursor + 1);
        menu->sound_request = ORVANE_PAUSE_SOUND_MOVE;
    }
    if (!(pressed & (ORVANE_BUTTON_A | ORVANE_BUTTON_START))) return 0;
    const uint8_t item = menu->items[menu->cursor];
    // Continue asks for no confirm sound; a move sound from this tick stays.
    if (item == ORVANE_PAUSE_CONTINUE) return item;
    menu->sound_request = ORVANE_PAUSE_SOUND_CONFIRM;
    return item;
}

int orvane_pause_menu_back(orvane_pause_menu* menu) {
    if (!menu || !menu->graphics.open) return 0;
    menu->graphics.open = 0;
    return 1;
}

int orvane_pause_graphics_tick(orvane_graphics_page* page, uint16_t pressed, int enabled, uint16_t* sound) {
    if (!page) return 0;
    uint16_t request = 0;
    int consumed = 0;
    // `enabled` guards only the opening; a page that is already open consumes every tick, even one
    // without presses.
    if (page->open) {
        graphics_open_tick(*page, pressed, request);
        consumed = 1;
    } else if ((pressed & ORVANE_BUTTON_SELECT) && enabled) {
        graphics_open(*page, request);
        consumed = 1;
    }
    if (sound) *sound = request;
    return consumed;
}

uint32_t orvane_pause_menu_opening(const orvane_pause_menu* menu) {
    if (!menu) return 0;
    const uint32_t timer = menu->opening_timer;
    const uint32_t c = timer < darkening_from ? 0 : std::min<uint32_t>(timer - 4, opening_steps);
    const uint32_t h = menu->item_count == 5 ? 192 : menu->item_count == 3 ? 128
                                                                           : 96;
    const uint32_t opened = timer >= ORVANE_PAUSE_OPENING_TICKS ? 1 : 0;
    // Fully open (step 8) five items give 192 * 8 / 256 = 6 units of half-height and 5 of
    // half-width. At step 1 both round down to 0.
    return (c << 24) | (opened << 16) | (((h * c) / 256 & 0xF) << 8) | ((5 * c) / 8 & 0xFF);
}
