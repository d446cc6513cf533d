/*
 * Maps item codes to HUD pictures, runs the blink of the item slot and keeps a separate tick
 * counter that can be suspended. A change of item loads the slot's timer; each later tick derives
 * the visible code and a sound from that timer and the pair of old and new codes, until the timer
 * reaches 0 and the slot settles. The slot stores only codes, which the lookup functions turn into
 * art and a palette word.
 */
#include "race_view/gp_item_hud.h"

#include "pack/item_table.h"

namespace {

// The HUD graphic of a slot value: a stolen slot shows Fantel; an item its row's graphic.
uint8_t graphic_of(uint32_t item) {
    // The row pointer is used directly, so the item table has to keep a Fantel row.
    if (item == ORVANE_GP_ITEM_STOLEN) return orvane_item_row_of(ORVANE_GP_ITEM_FANTEL)->hud_graphic;
    const orvane_item_row* row = orvane_item_row_or_twin(item, ORVANE_ITEM_TWIN_ICON);
    return row != nullptr ? row->hud_graphic : 0;
}

// The red shells reuse the green shells' pixels under their own palette.
uint8_t art_block_of(uint8_t graphic) {
    if (graphic == 15) return 11;
    if (graphic == 16) return 10;
    return graphic;
}

}  // namespace

int orvane_gp_item_hud_selection(uint32_t item, orvane_gp_item_selection* out) {
    if (!out) return 0;
    // An empty slot is answered before the lookup, because graphic 0 from there means that the
    // code has no picture.
    if (item == 0) {
        *out = {0, 0};
        return 1;
    }
    const uint8_t graphic = graphic_of(item);
    if (graphic == 0) return 0;
    *out = {graphic, art_block_of(graphic)};
    return 1;
}

int orvane_hud_gp_item_graphic(const orvane_hud_asset* hud, uint32_t item, orvane_hud_item_graphic* out) {
    if (!hud || !out || item == 0) return 0;
    if (!hud->item_graphics || hud->item_graphic_count != ORVANE_HUD_ITEM_GRAPHIC_WORDS) return 0;
    orvane_gp_item_selection selection{};
    if (!orvane_gp_item_hud_selection(item, &selection)) return 0;
    out->art_block = selection.art_block;
    // The graphic is the index itself, so the rows' graphic numbers have to stay below the count
    // checked above.
    out->palette_word = hud->item_graphics[selection.graphic];
    return 1;
}

namespace {

// Steps whose blink alternates with the previous item rather than with a blank slot.
bool alternates_with_previous(uint16_t previous) {
    return previous == ORVANE_GP_ITEM_TRIPLE_MUSHROOM || previous == ORVANE_GP_ITEM_FANTEL ||
           previous == ORVANE_GP_ITEM_DOUBLE_MUSHROOM;
}

}  // namespace

void orvane_gp_item_hud_transition(orvane_gp_item_hud* hud, uint16_t previous_item, uint16_t item) {
    if (!hud) return;
    hud->item = item;
    hud->previous_item = previous_item;
    hud->timer = ORVANE_GP_ITEM_HUD_BLINK_TICKS;
    hud->shown_item = item;
}

uint16_t orvane_gp_item_hud_consume(orvane_gp_item_hud* hud) {
    if (!hud) return 0;
    // The code is copied first because the transition overwrites the slot's item.
    const uint16_t used = hud->item;
    if (used == ORVANE_GP_ITEM_TRIPLE_MUSHROOM)
        orvane_gp_item_hud_transition(hud, used, ORVANE_GP_ITEM_DOUBLE_MUSHROOM);
    else if (used == ORVANE_GP_ITEM_DOUBLE_MUSHROOM)
        orvane_gp_item_hud_transition(hud, used, ORVANE_GP_ITEM_MUSHROOM);
    else
        *hud = {};
    return used;
}

uint16_t orvane_gp_item_hud_tick(orvane_gp_item_hud* hud, int hold) {
    if (!hud || hold) return 0;
    const uint16_t t = hud->timer;
    if (t == 0) {
        // The stolen code lasts only as long as the blink; afterwards the slot is truly empty.
        if (hud->item == ORVANE_GP_ITEM_STOLEN) hud->item = 0;
        hud->shown_item = hud->item;
        return 0;
    }
    uint16_t sound = 0;
    // Multiples of 16 show the new item and the multiples of 8 between them show the other half,
    // so each lasts 8 ticks. Sound 104 can play at timer values 160, 144, 128, 112, 96 and 80, and
    // the rest of the blink is without it.
    if (t % 16 == 0) {
        hud->shown_item = hud->item;
        if (t >= 65 && hud->item != ORVANE_GP_ITEM_STOLEN && !alternates_with_previous(hud->previous_item))
            sound = 104;
    } else if (t % 8 == 0) {
        if (hud->item == ORVANE_GP_ITEM_STOLEN || alternates_with_previous(hud->previous_item)) {
            // A slot that held Fantel blinks against a blank when the new code is stolen or Fantel
            // again, since both codes have the same picture and the blink would not be visible.
            const bool fantel_catch_blank = hud->previous_item == ORVANE_GP_ITEM_FANTEL &&
                                            (hud->item == ORVANE_GP_ITEM_STOLEN || hud->item == ORVANE_GP_ITEM_FANTEL);
            hud->shown_item = fantel_catch_blank ? 0 : hud->previous_item;
            if (hud->previous_item == ORVANE_GP_ITEM_FANTEL && hud->item != 0)
                sound = 130;
            else if (hud->previous_item != ORVANE_GP_ITEM_FANTEL && hud->item == ORVANE_GP_ITEM_STOLEN)
                sound = 131;
        } else {
            hud->shown_item = 0;
        }
    }
    hud->timer = static_cast<uint16_t>(t - 1);
    return sound;
}

int orvane_gp_item_art_clock_begin_direct(orvane_gp_item_art_clock* clock, uint32_t offset,
                                          const uint16_t durations[8]) {
    if (!clock || clock->ticks != 0 || clock->state != 0 || !durations) return 0;
    if (offset < 1 || offset > 200) return 0;
    uint32_t sum = 0;
    for (int i = 0; i < 8; ++i) {
        // Every duration is checked before the clock is written, so a refusal leaves it as it was.
        if (durations[i] < 1 || durations[i] > 8192) return 0;
        sum += durations[i];
    }
    // The result lies between 207 and 65934. It is never 0, so a started clock is refused by the
    // test on ticks above.
    clock->ticks = sum + 399 - offset;
    return 1;
}

int orvane_gp_item_art_clock_suspend_next(orvane_gp_item_art_clock* clock) {
    if (!clock || clock->state != 0) return 0;
    clock->state = 1;
    return 1;
}

int orvane_gp_item_art_clock_tick(orvane_gp_item_art_clock* clock, uint8_t session_state) {
    if (!clock || clock->state >= 2) return 0;
    if (session_state & 0x40) return 1;
    // The suspending tick is not counted here; completion adds it. A clock at 500 stays at 500
    // when it suspends and resumes at 501. While the session holds the clock, a requested
    // suspension stays pending.
    if (clock->state == 1)
        clock->state = 2;
    else
        clock->ticks += 1;
    return 1;
}

int orvane_gp_item_art_clock_complete(orvane_gp_item_art_clock* clock) {
    if (!clock || clock->state != 2) return 0;
    clock->ticks += 1;
    clock->state = 0;
    return 1;
}
