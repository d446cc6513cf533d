/*
 * Gives up to four local players their key sets and pads, then merges each slot's key word and pad
 * word into one button word per player.
 */
#include "platform/local_players.h"

int orvane_local_players_max(int pads) {
    if (pads > 4) return 4;
    return pads < 2 ? 2 : pads;
}

int orvane_local_players_assign(int players, int pads, orvane_local_players* out) {
    if (!out || players <= 0 || players > orvane_local_players_max(pads)) return 0;
    for (int i = 0; i < 4; ++i) {
        orvane_local_player_slot& slot = out->slots[i];
        slot.key_set = i == 0 ? 1 : (i == 1 && players >= 2) ? 2
                                                             : 0;
        // Pads pair with players by index: with 3 players and 3 pads, player 0 has both key set 1
        // and pad 0.
        slot.pad = (players > i && pads > i) ? static_cast<uint8_t>(i) : ORVANE_LOCAL_PLAYER_NO_PAD;
    }
    return 1;
}

void orvane_local_players_buttons(const orvane_local_players* slots, int players, uint16_t keys1, uint16_t keys2,
                                  const uint16_t* pad_words, uint16_t* words) {
    if (!words) return;
    for (int i = 0; i < 4; ++i) words[i] = 0;
    if (!slots) return;
    for (int i = 0; i < players && i < 4; ++i) {
        const orvane_local_player_slot& slot = slots->slots[i];
        uint16_t word = slot.key_set == 1 ? keys1 : slot.key_set == 2 ? keys2
                                                                      : 0;
        // The bound turns away 255 (no pad) before it can index the words.
        if (slot.pad <= 3 && pad_words) word |= pad_words[slot.pad];
        words[i] = word;
    }
}
