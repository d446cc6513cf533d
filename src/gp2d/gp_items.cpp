/*
 * Draws items from weighted odds tables and runs the roulette that puts them in a racer's slot.
 * The player and Battle selectors only choose a bracket of rows and leave the draw to the weighted
 * selector, which steps the caller's random state. A slot goes through begin, then tick until it
 * settles on a code the caller passes in; the tick does no drawing itself. Use and strength both
 * come from the item table.
 */
#include "gp2d/gp_items.h"

namespace {

constexpr uint32_t kRandomMultiplier = 1103515245u;
constexpr uint32_t kRandomIncrement = 12345u;

}  // namespace

// Linear congruential step that wraps at 32 bits; state 1 becomes 1103527590 and returns 16838.
// Bits 16 to 30 are returned because the low bits of such a generator repeat after short periods.
uint16_t orvane_gp_item_random(uint32_t* state) {
    if (state == nullptr) return 0;
    *state = *state * kRandomMultiplier + kRandomIncrement;
    return static_cast<uint16_t>((*state >> 16) & 0x7FFF);
}

// A code without a row has strength 0, so it passes any cap that is not negative.
uint8_t orvane_gp_item_strength(uint16_t code) {
    const orvane_item_row* row = orvane_item_row_or_twin(code, ORVANE_ITEM_TWIN_USE);
    return row != nullptr ? row->strength : 0;
}

// A row with item 0 ends the list early. The draw r lies in 0..sum-1 and weights are taken off
// until it turns negative: weights 10, 20, 30 with r = 25 leave 15, then -5, so the second row
// wins. If all weights are 0 the generator is not stepped and the last row is the candidate.
uint16_t orvane_gp_item_select_weighted(const orvane_gp_item_odds_entry* rows, uint32_t limit, int32_t cap,
                                        uint32_t* state) {
    if (rows == nullptr || state == nullptr || limit == 0) return 0;
    uint16_t sum = 0;
    for (uint32_t i = 0; i < limit && rows[i].item != 0; ++i) sum = static_cast<uint16_t>(sum + rows[i].weight);
    int32_t r = 0;
    if (sum > 0) r = static_cast<int32_t>(orvane_gp_item_random(state) % sum);
    uint16_t candidate = 0;
    if (rows[0].item != 0) {
        for (uint32_t i = 0; i < limit && rows[i].item != 0; ++i) {
            candidate = rows[i].item;
            r -= rows[i].weight;
            if (r < 0) break;
        }
    }
    if (static_cast<int32_t>(orvane_gp_item_strength(candidate)) <= cap) return candidate;
    // Over the cap, the first row in table order that fits is taken, without weights; if none
    // fits, the mushroom is given whatever its strength.
    for (uint32_t i = 0; i < limit; ++i) {
        if (rows[i].item == 0) break;
        if (static_cast<int32_t>(orvane_gp_item_strength(rows[i].item)) <= cap) return rows[i].item;
    }
    return ORVANE_GP_ITEM_MUSHROOM;
}

// The leader spends one generator step on the bracket before the draw. For the others the first
// threshold at or above the distance counts: thresholds 100, 200 and distance 150 give bracket 3,
// and a distance beyond all eight gives 10.
uint16_t orvane_gp_item_select_player(const orvane_player_item_odds* odds, const orvane_gp_roulette_rules* rules,
                                      uint8_t is_leader, uint32_t distance, int32_t cap, uint32_t* state) {
    if (odds == nullptr || rules == nullptr || state == nullptr) return 0;
    uint32_t bracket;
    if (is_leader != 0) {
        orvane_gp_item_random(state);
        bracket = (*state & 0x10000u) != 0 ? 0 : 1;
    } else {
        bracket = 10;
        for (uint32_t k = 0; k < 8; ++k) {
            if (rules->thresholds[k] >= distance) {
                bracket = 2 + k;
                break;
            }
        }
    }
    return orvane_gp_item_select_weighted(&odds->rows[bracket * ORVANE_PLAYER_ODDS_ROWS], ORVANE_PLAYER_ODDS_ROWS, cap,
                                          state);
}

uint16_t orvane_gp_item_select_battle(const orvane_gp_battle_odds* odds, uint8_t balloons, int32_t cap,
                                      uint32_t* state) {
    if (odds == nullptr) return 0;
    const uint32_t bracket = balloons < 2 ? balloons : 2;
    return orvane_gp_item_select_weighted(&odds->rows[bracket * ORVANE_BATTLE_ODDS_ROWS], ORVANE_BATTLE_ODDS_ROWS, cap,
                                          state);
}

// The slot must be empty, and item and spinning are set together because the tick requires both.
// The roulette pointer is not touched here.
int orvane_gp_item_begin(orvane_gp_item_slot* slot, uint16_t body_tag, uint32_t racer_flags, uint8_t animated,
                         int32_t start_cursor) {
    if (slot == nullptr || body_tag != ORVANE_GP_ITEM_BOX_TAG) return ORVANE_GP_ITEM_INVALID_ARGUMENT;
    if ((racer_flags & 0x20u) != 0 || slot->item != 0) return ORVANE_GP_ITEM_INELIGIBLE;
    slot->item = ORVANE_GP_ITEM_SPINNING;
    slot->shown = 0;
    slot->settled = 0;
    slot->animated = animated != 0 ? 1 : 0;
    slot->spinning = 1;
    slot->step = 0;
    if (slot->animated) {
        slot->cursor = start_cursor & 15;
        slot->delay = 2;
    } else {
        slot->cursor = ORVANE_GP_PLAIN_ROULETTE_TICKS;
        slot->delay = 0;
    }
    return ORVANE_GP_ITEM_OK;
}

// A delay of 2 shows its code for two ticks. The plain roulette ignores stop, counts 30 ticks and
// settles on the 31st. A rejected code leaves the slot spinning, so a later tick can still settle
// it.
int orvane_gp_item_tick(orvane_gp_item_slot* slot, uint8_t stop, uint16_t code) {
    if (slot == nullptr || (slot->animated && slot->roulette == nullptr)) return ORVANE_GP_ITEM_INVALID_ARGUMENT;
    if (!slot->spinning || slot->item != ORVANE_GP_ITEM_SPINNING) return ORVANE_GP_ITEM_INELIGIBLE;
    if (slot->animated) {
        slot->shown = slot->roulette->item_codes[static_cast<uint32_t>(slot->cursor) % ORVANE_GP_ROULETTE_DISPLAY_CODES];
        const int32_t delay = slot->delay;
        slot->delay = delay - 1;
        if (delay > 1) return ORVANE_GP_ITEM_ACTIVE;
        // Stop takes effect only after three display steps; without it, the durations at 0 to 26
        // are used up first.
        if (slot->step <= 26 && !(stop != 0 && slot->step >= 3)) {
            const int32_t next = slot->roulette->durations[slot->step];
            slot->step += 1;
            slot->delay = next;
            slot->cursor += 1;
            return ORVANE_GP_ITEM_ACTIVE;
        }
    } else if (slot->cursor != 0) {
        slot->cursor -= 1;
        return ORVANE_GP_ITEM_ACTIVE;
    }
    // The roulette ends: settle on the drawn code.
    if (code == ORVANE_GP_ITEM_SPINNING || (code == ORVANE_GP_ITEM_EMPTY && slot->animated))
        return ORVANE_GP_ITEM_INVALID_ARGUMENT;
    slot->item = code;
    slot->settled = code;
    slot->spinning = 0;
    return ORVANE_GP_ITEM_OK;
}

// A plain roulette never sets shown, so it reads as 0 while spinning.
uint16_t orvane_gp_item_hud_value(const orvane_gp_item_slot* slot) {
    if (slot == nullptr) return 0;
    return slot->spinning ? slot->shown : slot->item;
}

// Codes 0 and 1 are not usable and leave out untouched. The slot is not changed here; use_mode
// tells the caller what to do with it.
int orvane_gp_item_use_dispatch(uint16_t code, orvane_gp_item_use_step* out) {
    if (out == nullptr || code < 2) return 0;
    const orvane_item_row* row = orvane_item_row_or_twin(code, ORVANE_ITEM_TWIN_USE);
    const orvane_item_use_2d& use = row != nullptr ? row->use_2d : ORVANE_ITEM_DEFAULT_USE_2D;
    *out = {use.first_routine, use.second_routine, use.follow_up, use.mode};
    return 1;
}

const char* orvane_gp_item_status_name(int status) {
    switch (status) {
        case ORVANE_GP_ITEM_OK: return "ok";
        case ORVANE_GP_ITEM_INVALID_ARGUMENT: return "invalid_argument";
        case ORVANE_GP_ITEM_INELIGIBLE: return "ineligible";
        case ORVANE_GP_ITEM_ACTIVE: return "active";
        default: return "invalid_status";
    }
}

uint16_t orvane_gp_item_spatial_volume(int32_t source_x, int32_t source_y, int32_t listener_x, int32_t listener_y) {
    // Whole pixels first (toward zero), then the squared distance in 32 bits as the game does.
    const int64_t dx = (static_cast<int64_t>(source_x) - listener_x) / 65536;
    const int64_t dy = (static_cast<int64_t>(source_y) - listener_y) / 65536;
    const int64_t d2 = dx * dx + dy * dy;
    // 262143 is one below 512 squared. At 256 pixels the square is 65536, which gives 256 - 64 =
    // 192.
    if (d2 > 262143) return 0;
    return static_cast<uint16_t>(256 - d2 / 1024);
}
