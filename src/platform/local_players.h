// Local split-screen players: which key set and which gamepad each of up to four players uses.
#pragma once

#include <cstdint>

struct orvane_local_player_slot {
    uint8_t key_set;  // 0 none, 1 player-one keys, 2 player-two keys
    uint8_t pad;      // 0..3, or 255 for none
};

struct orvane_local_players {
    orvane_local_player_slot slots[4];
};

constexpr uint8_t ORVANE_LOCAL_PLAYER_NO_PAD = 255;

// The keyboard always serves two players; each further player needs a pad (at most four).
int orvane_local_players_max(int pads);
// 1 with all four slots written; 0 without writing for a null record, no players or too many.
int orvane_local_players_assign(int players, int pads, orvane_local_players* slots);
// One driving word per player: its key set's word ORed with its pad's word.
void orvane_local_players_buttons(const orvane_local_players* slots, int players, uint16_t keys1, uint16_t keys2,
                                  const uint16_t* pad_words, uint16_t* words);
