/*
 * Steps the tile and colour records of the rank column and the coin counter. Each record is
 * initialised once and then stepped; a step first saves the current tiles and colours as the
 * previous ones, so that both ticks can be compared, and then writes the new values. In the rank
 * column a new rank starts two independent effects, a temporary layout timed by the countdown and
 * a colour blink timed by its own counter. Both step functions test their input before the first
 * write, so a refused call changes nothing.
 */
#include "race_view/hud_rank.h"

#include "base/payload_bytes.h"

namespace {

constexpr uint32_t LAYOUT_BYTES = ORVANE_GP_RANK_HUD_ENTRIES * 2;
constexpr uint16_t PORTRAIT_ENTRY = 0xD080;  // palette 13, tile 0x080
constexpr uint32_t DRIVER_FLAG_HOLD = 0x20;

// A zero entry keeps what the map held: that is how the portraits survive layout changes.
void overlay(uint16_t* tiles, const uint8_t* layout) {
    for (uint32_t i = 0; i < ORVANE_GP_RANK_HUD_ENTRIES; ++i) {
        const uint16_t entry = orvane_le16(layout + 2 * i);
        if (entry != 0) tiles[i] = entry;
    }
}

void update_portraits(orvane_gp_rank_hud* hud, const uint8_t* portrait_slots, const uint8_t characters[4]) {
    for (uint32_t k = 0; k < 4; ++k) {
        if (hud->portrait_characters[k] == characters[k]) continue;
        // The four tiles of a portrait are consecutive: slot 3 gives 0xD08C to 0xD08F. They fill
        // the two middle columns of rows 3k + 1 and 3k + 2. Only a changed character is redrawn,
        // so the layouts must hold zero in these cells; a nonzero entry would replace the portrait
        // for good.
        const uint16_t base = static_cast<uint16_t>(PORTRAIT_ENTRY + 4 * portrait_slots[characters[k]]);
        hud->tiles[12 * k + 5] = base;
        hud->tiles[12 * k + 6] = static_cast<uint16_t>(base + 1);
        hud->tiles[12 * k + 9] = static_cast<uint16_t>(base + 2);
        hud->tiles[12 * k + 10] = static_cast<uint16_t>(base + 3);
        hud->portrait_characters[k] = characters[k];
    }
}

// Sixth and seventh place share one colour set.
void read_colours(uint16_t out[4], const uint8_t* sets, uint32_t set) {
    // A set is four 2-byte colours, hence the stride of 8 bytes.
    for (uint32_t i = 0; i < 4; ++i) out[i] = orvane_le16(sets + 8 * set + 2 * i);
}

uint32_t rank_colour_set(uint32_t rank) { return rank == 6 ? 5 : rank; }

// Ranks 4 to 7 share the last of the five steady layouts.
uint32_t steady_index(uint32_t rank) { return rank < 4 ? rank : 4; }

bool characters_valid(const uint8_t characters[4]) {
    for (uint32_t k = 0; k < 4; ++k)
        if (characters[k] > 7) return false;
    // The limit of 7 keeps each character inside the 8-byte portrait slot table.
    return true;
}

bool coins_low(uint32_t coins, uint32_t driver_flags) { return coins < 2 && !(driver_flags & DRIVER_FLAG_HOLD); }

void set_coin_counter(orvane_gp_coin_hud* hud, uint32_t tick, uint32_t coins, bool low, const uint8_t* coin_colours) {
    hud->tiles[0] = 0xC020;
    // The tens digit needs coins to be at most 99, which both callers check: 47 gives 0xB014 and
    // 0xB017.
    hud->tiles[1] = static_cast<uint16_t>(0xB010 | (coins / 10));
    hud->tiles[2] = static_cast<uint16_t>(0xB010 + coins % 10);
    // A low count swaps between sets 0 and 1 every 8 ticks; set 2 is the normal colouring.
    const uint32_t set = low ? ((tick & 0x08) ? 0 : 1) : 2;
    for (uint32_t i = 0; i < 3; ++i) hud->colours[i] = orvane_le16(coin_colours + 6 * set + 2 * i);
    hud->tick = tick;
}

}  // namespace

int orvane_gp_rank_hud_init(orvane_gp_rank_hud* hud, const uint8_t* steady_layouts, const uint8_t* portrait_slots,
                            const uint8_t* rank_colours, uint32_t rank, const uint8_t characters[4]) {
    if (!hud || !steady_layouts || !portrait_slots || !rank_colours || !characters) return 0;
    if (rank >= 8 || !characters_valid(characters)) return 0;
    *hud = {};
    // No valid character equals 0xFF, so the first update draws all four portraits.
    for (uint8_t& c : hud->portrait_characters) c = 0xFF;
    overlay(hud->tiles, steady_layouts + LAYOUT_BYTES * steady_index(rank));
    update_portraits(hud, portrait_slots, characters);
    read_colours(hud->colours, rank_colours, rank_colour_set(rank));
    // The previous values start equal to the current ones, so the first tick shows no change.
    for (uint32_t i = 0; i < ORVANE_GP_RANK_HUD_ENTRIES; ++i) hud->previous_tiles[i] = hud->tiles[i];
    for (uint32_t i = 0; i < 4; ++i) hud->previous_colours[i] = hud->colours[i];
    hud->rank = static_cast<uint8_t>(rank);
    hud->previous_rank = static_cast<uint8_t>(rank);
    hud->change_countdown = -1;
    hud->ready = 1;
    return 1;
}

int orvane_gp_rank_hud_step(orvane_gp_rank_hud* hud, const uint8_t* steady_layouts, const uint8_t* change_layouts,
                            const uint8_t* portrait_slots, const uint8_t* rank_colours,
                            const uint8_t* blink_colours, uint32_t rank, const uint8_t characters[4],
                            uint32_t race_started, uint32_t countdown_step) {
    if (!hud || !steady_layouts || !change_layouts || !portrait_slots || !rank_colours || !blink_colours ||
        !characters)
        return 0;
    if (!hud->ready || rank >= 8 || !characters_valid(characters)) return 0;

    for (uint32_t i = 0; i < ORVANE_GP_RANK_HUD_ENTRIES; ++i) hud->previous_tiles[i] = hud->tiles[i];
    for (uint32_t i = 0; i < 4; ++i) hud->previous_colours[i] = hud->colours[i];
    hud->previous_rank = hud->rank;
    update_portraits(hud, portrait_slots, characters);

    const uint8_t* layout = nullptr;
    // The stored rank is compared here and replaced only after the layout is chosen. A further
    // change during the countdown restarts both timers.
    if (rank != hud->rank) {
        hud->change_countdown = 6;
        hud->blink_ticks = 32;
        layout = rank < 4 ? change_layouts + LAYOUT_BYTES * rank : steady_layouts + LAYOUT_BYTES * 4;
    }
    // Before the race runs, the steady layout replaces the change layout at once, but the colour
    // blink still plays.
    if (race_started == 0) {
        hud->change_countdown = -1;
        layout = steady_layouts + LAYOUT_BYTES * steady_index(rank);
    } else if (hud->change_countdown > 0) {
        // The count can already drop on the call that sees the new rank. With the bit set on each
        // call, calls one to six take it from 6 to 0 and the seventh restores the steady layout.
        if (countdown_step & 0x04) hud->change_countdown -= 1;
    } else if (hud->change_countdown == 0) {
        hud->change_countdown = -1;
        layout = steady_layouts + LAYOUT_BYTES * steady_index(rank);
    }
    if (layout) overlay(hud->tiles, layout);
    hud->rank = static_cast<uint8_t>(rank);

    if (hud->blink_ticks > 0) {
        const int16_t was = hud->blink_ticks;
        hud->blink_ticks = static_cast<int16_t>(was - 1);
        // The blink shows colour set 0 for four ticks, then set 1 for four, and so on; the last of
        // the 32 ticks puts back the colours of the rank.
        if (was == 1)
            read_colours(hud->colours, rank_colours, rank_colour_set(rank));
        else
            read_colours(hud->colours, blink_colours, (hud->blink_ticks & 4) ? 0 : 1);
    }
    return 1;
}

void orvane_gp_rank_hud_separator_step(orvane_gp_rank_hud* hud, uint32_t tick, const uint8_t* separator_colours) {
    if (!hud || !separator_colours) return;
    // The copy is made on every call, so a colour change differs from its previous value for one
    // tick only.
    hud->previous_separator[0] = hud->separator[0];
    hud->previous_separator[1] = hud->separator[1];
    if (tick % 4 != 0) return;
    // Tick 4 selects pair 0 and tick 8 selects pair 1.
    const uint32_t pair = (tick & 4) ? 0 : 1;
    hud->separator[0] = orvane_le16(separator_colours + 4 * pair);
    hud->separator[1] = orvane_le16(separator_colours + 4 * pair + 2);
}

int orvane_gp_coin_hud_init(orvane_gp_coin_hud* hud, uint32_t tick, uint32_t coins, const uint8_t* coin_colours) {
    if (!hud || !coin_colours || coins > 99) return 0;
    *hud = {};
    // No driver flags are known at this point, so the coin count alone decides the low state.
    set_coin_counter(hud, tick, coins, coins < 2, coin_colours);
    for (uint32_t i = 0; i < 3; ++i) {
        hud->previous_tiles[i] = hud->tiles[i];
        hud->previous_colours[i] = hud->colours[i];
    }
    hud->ready = 1;
    return 1;
}

int orvane_gp_coin_hud_step(orvane_gp_coin_hud* hud, uint32_t tick, uint32_t coins, uint32_t driver_flags,
                            uint8_t session_state, const uint8_t* coin_colours) {
    if (!hud || !coin_colours || coins > 99 || !hud->ready) return 0;
    // Ticks must arrive without a gap or a repeat, counted from the tick that the counter stored
    // last.
    if (tick != hud->tick + 1) return 0;
    for (uint32_t i = 0; i < 3; ++i) {
        hud->previous_tiles[i] = hud->tiles[i];
        hud->previous_colours[i] = hud->colours[i];
    }
    const bool low = coins_low(coins, driver_flags);
    set_coin_counter(hud, tick, coins, low, coin_colours);
    hud->warning = static_cast<uint8_t>(orvane_gp_coin_hud_warning(tick, coins, driver_flags, session_state));
    return 1;
}

int orvane_gp_coin_hud_warning(uint32_t tick, uint32_t coins, uint32_t driver_flags, uint8_t session_state) {
    if (!coins_low(coins, driver_flags) || (session_state & 0x0F) != 3) return 0;
    // With no coins tick 96 sounds; with one coin it does not, but tick 128 does.
    return tick % (coins == 1 ? 64u : 32u) == 0 ? 1 : 0;
}
