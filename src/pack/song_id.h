// Song ids of the audio engine, as content stores them in sound values: 1 to 402 are base-game
// songs, 0x8000 + n a sequence of the second game, 0x4000 + n a sequence of the third game;
// the bit 0x2000 marks a single sound effect.
#pragma once

#include <cstdint>

using orvane_audio_song_id = uint16_t;

// The highest base-game song id.
constexpr uint16_t ORVANE_AUDIO_MAX_SONG = 402;
