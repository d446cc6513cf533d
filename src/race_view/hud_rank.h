// The GP race's rank column and coin counter: tile-map and colour records that the race session
// steps once per race tick and the GP HUD layers draw. The tables are the race HUD view's
// little-endian blocks ("GGH1", pack/gp_screen_assets.h), passed as they lie in the pack:
// steady layouts 5 x 52 entries, change layouts 4 x 52, the portrait slot of each character
// (8 bytes), rank colours 8 x 4, blink colours 2 x 4, separator colours 2 x 2, coin colours 3 x 3.
#pragma once

#include <cstdint>

constexpr uint32_t ORVANE_GP_RANK_HUD_ENTRIES = 52;  // 13 rows of 4 tile entries

struct orvane_gp_rank_hud {
    uint16_t tiles[ORVANE_GP_RANK_HUD_ENTRIES];
    uint16_t previous_tiles[ORVANE_GP_RANK_HUD_ENTRIES];
    uint16_t colours[4];
    uint16_t previous_colours[4];
    uint16_t separator[2];
    uint16_t previous_separator[2];
    uint8_t portrait_characters[4];  // 0xFF none
    uint8_t rank;                    // 0 = first
    uint8_t previous_rank;
    int32_t change_countdown;  // -1 idle
    int16_t blink_ticks;
    uint8_t ready;
};
static_assert(sizeof(orvane_gp_rank_hud) == 248);

struct orvane_gp_coin_hud {
    uint16_t tiles[3];  // coin icon, tens digit, units digit
    uint16_t previous_tiles[3];
    uint16_t colours[3];
    uint16_t previous_colours[3];
    uint32_t tick;  // the race tick of the last init or step
    uint8_t ready;
    uint8_t warning;  // 1 on a tick on which the low-coin warning sounds
};

// 1, or 0 for an absent pointer, a rank of 8 or more or a character above 7.
int orvane_gp_rank_hud_init(orvane_gp_rank_hud* hud, const uint8_t* steady_layouts, const uint8_t* portrait_slots,
                            const uint8_t* rank_colours, uint32_t rank, const uint8_t characters[4]);
// One race tick. race_started is the race clock (0 until it runs); countdown_step bit 0x04
// lets the change countdown run. 0 for an absent pointer, an uninitialised record, a rank of 8
// or more or a character above 7, with the record untouched.
int orvane_gp_rank_hud_step(orvane_gp_rank_hud* hud, const uint8_t* steady_layouts, const uint8_t* change_layouts,
                            const uint8_t* portrait_slots, const uint8_t* rank_colours,
                            const uint8_t* blink_colours, uint32_t rank, const uint8_t characters[4],
                            uint32_t race_started, uint32_t countdown_step);
// One tick of the separator's two-colour flash; an absent record or table does nothing.
void orvane_gp_rank_hud_separator_step(orvane_gp_rank_hud* hud, uint32_t tick, const uint8_t* separator_colours);

// 1, or 0 for more than 99 coins or an absent pointer.
int orvane_gp_coin_hud_init(orvane_gp_coin_hud* hud, uint32_t tick, uint32_t coins, const uint8_t* coin_colours);
// 1, or 0 for an absent pointer, more than 99 coins, an unready record or a tick that is not
// the stored one plus 1, with the record untouched.
int orvane_gp_coin_hud_step(orvane_gp_coin_hud* hud, uint32_t tick, uint32_t coins, uint32_t driver_flags,
                            uint8_t session_state, const uint8_t* coin_colours);
// 1 on the ticks on which the low-coin warning sounds.
int orvane_gp_coin_hud_warning(uint32_t tick, uint32_t coins, uint32_t driver_flags, uint8_t session_state);
