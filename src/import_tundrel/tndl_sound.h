// Tundrel songs: one sequence of the cartridge's sequence table with the one instrument bank it
// uses becomes a self-contained "TOVAT7QS" section (kind 115, content id sequence + 1); the sound
// set "TOVASND1" (kind 114, "T7QS") maps the race's cues and the racers' voices to them. Every
// cartridge read is range-checked; every failure goes through ri_fail.
#pragma once

#include <cstdint>

#include "import/import_engine.h"

constexpr uint64_t TNDL_SEQUENCE_TABLE = 0xBC5F60;
constexpr uint64_t TNDL_SEQUENCE_BANKS = 0xBE90E0;
constexpr uint64_t TNDL_BANK_TABLE = 0x966260;
constexpr uint64_t TNDL_SAMPLE_DATA_TABLE = 0x979AA0;
constexpr uint32_t TNDL_SEQUENCE_COUNT = 30;
constexpr uint32_t TNDL_BANK_COUNT = 21;
// A song payload may not pass this; the import as a whole is bounded by the content limit.
constexpr uint64_t TNDL_SONG_PAYLOAD_LIMIT = uint64_t{16} << 20;

struct tndl_song_params {
    uint8_t sub_sounds;
    uint8_t default_player;  // 255: none
    uint16_t follow_up;      // song id, 0: none
    uint8_t ranges[8];       // per sub-sound: low nibble channel count, high nibble first channel
    uint8_t players[8];
};

// Converts sequence `sequence` and registers it; returns its content id (sequence + 1). The
// payload buffer is handed out through `payload` when not null.
uint32_t tndl_song(ri_context* ctx, uint32_t sequence, const tndl_song_params* params, ri_buffer** payload = nullptr);
