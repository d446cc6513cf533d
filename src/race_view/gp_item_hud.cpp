#include "race_view/gp_item_hud.h"

namespace {

struct item_graphic {
    uint16_t item;
    uint8_t graphic;
};

constexpr item_graphic ITEM_GRAPHICS[] = {
    {2, 13},       {0x1000, 11}, {0x1001, 10}, {0x1002, 15}, {0x1003, 16}, {0x1004, 9},  {0x1005, 1},
    {0x1006, 8},   {0x1007, 6},  {0x1008, 4},  {0x1009, 7},  {0x100A, 3},  {0x100B, 13}, {0x100C, 2},
    {0x100D, 12},  {0x100E, 7},  {0x100F, 5},  {0x2000, 11}, {0x2001, 10}, {0x2002, 15}, {0x2003, 16},
    {0x2004, 9},   {0x2005, 1},  {0x2007, 6},  {0x200A, 3},  {0x200C, 2},
};

// The red shells reuse the green shells' pixels under their own palette.
uint8_t art_block_of(uint8_t graphic) {
    if (graphic == 15) return 11;
    if (graphic == 16) return 10;
    return graphic;
}

}  // namespace

int orvane_gp_item_hud_selection(uint32_t item, orvane_gp_item_selection* out) {
    if (!out) return 0;
    if (item == 0) {
        *out = {0, 0};
        return 1;
    }
    for (const item_graphic& entry : ITEM_GRAPHICS)
        if (entry.item == item) {
            *out = {entry.graphic, art_block_of(entry.graphic)};
            return 1;
        }
    return 0;
}

int orvane_hud_gp_item_graphic(const orvane_hud_asset* hud, uint32_t item, orvane_hud_item_graphic* out) {
    if (!hud || !out || item == 0) return 0;
    if (!hud->item_graphics || hud->item_graphic_count != ORVANE_HUD_ITEM_GRAPHIC_WORDS) return 0;
    orvane_gp_item_selection selection{};
    if (!orvane_gp_item_hud_selection(item, &selection)) return 0;
    out->art_block = selection.art_block;
    out->palette_word = hud->item_graphics[selection.graphic];
    return 1;
}

namespace {

constexpr uint16_t ITEM_STOLEN = 2;
constexpr uint16_t THREE_MUSHROOMS = 0x1008;
constexpr uint16_t TWO_MUSHROOMS = 0x100F;
constexpr uint16_t ONE_MUSHROOM = 0x1007;
constexpr uint16_t OWN_FANTEL = 0x100B;

// Steps whose blink alternates with the previous item rather than with a blank slot.
bool alternates_with_previous(uint16_t previous) {
    return previous == THREE_MUSHROOMS || previous == OWN_FANTEL || previous == TWO_MUSHROOMS;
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
    const uint16_t used = hud->item;
    if (used == THREE_MUSHROOMS)
        orvane_gp_item_hud_transition(hud, used, TWO_MUSHROOMS);
    else if (used == TWO_MUSHROOMS)
        orvane_gp_item_hud_transition(hud, used, ONE_MUSHROOM);
    else
        *hud = {};
    return used;
}

uint16_t orvane_gp_item_hud_tick(orvane_gp_item_hud* hud, int hold) {
    if (!hud || hold) return 0;
    const uint16_t t = hud->timer;
    if (t == 0) {
        if (hud->item == ITEM_STOLEN) hud->item = 0;
        hud->shown_item = hud->item;
        return 0;
    }
    uint16_t sound = 0;
    if (t % 16 == 0) {
        hud->shown_item = hud->item;
        if (t >= 65 && hud->item != ITEM_STOLEN && !alternates_with_previous(hud->previous_item)) sound = 104;
    } else if (t % 8 == 0) {
        if (hud->item == ITEM_STOLEN || alternates_with_previous(hud->previous_item)) {
            const bool fantel_catch_blank =
                hud->previous_item == OWN_FANTEL && (hud->item == ITEM_STOLEN || hud->item == OWN_FANTEL);
            hud->shown_item = fantel_catch_blank ? 0 : hud->previous_item;
            if (hud->previous_item == OWN_FANTEL && hud->item != 0)
                sound = 130;
            else if (hud->previous_item != OWN_FANTEL && hud->item == ITEM_STOLEN)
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
        if (durations[i] < 1 || durations[i] > 8192) return 0;
        sum += durations[i];
    }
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
