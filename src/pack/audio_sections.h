// Layout constants of the base-game song sections, shared by the importer that writes them
// and the audio readers that validate them: kind 16 sequence, 17 voice bank, 18 sample, 69
// audio tuning. All fields little-endian; offsets from the start of the payload.
#pragma once

#include <cstdint>

#include "base/payload_bytes.h"
#include "pack/song_id.h"

// Sequence ("TOVAAUD1"): a 32-byte header, then 16-byte events.
inline constexpr char ORVANE_AUDIO_SEQUENCE_MAGIC[] = "TOVAAUD1";
constexpr uint32_t ORVANE_AUDIO_SEQUENCE_HEADER_SIZE = 32;
constexpr uint32_t ORVANE_AUDIO_SEQUENCE_VERSION = 2;  // the version the importer writes
constexpr uint32_t ORVANE_AUDIO_EVENT_SIZE = 16;
constexpr uint32_t ORVANE_AUDIO_MAX_TRACKS = 16;
constexpr uint32_t ORVANE_AUDIO_MAX_PLAYER = 10;

// Voice bank ("TOVAVOC1"): a 40-byte header, 20-byte voices, then 8-byte mappings.
inline constexpr char ORVANE_AUDIO_BANK_MAGIC[] = "TOVAVOC1";
constexpr uint32_t ORVANE_AUDIO_BANK_HEADER_SIZE = 40;
constexpr uint32_t ORVANE_AUDIO_BANK_VERSION = 1;
constexpr uint32_t ORVANE_AUDIO_VOICE_SIZE = 20;
constexpr uint32_t ORVANE_AUDIO_MAPPING_SIZE = 8;

// Sample ("TOVASMP1"): a 40-byte header, then signed 8-bit PCM or a 16-byte wave of 32 steps.
inline constexpr char ORVANE_AUDIO_SAMPLE_MAGIC[] = "TOVASMP1";
constexpr uint32_t ORVANE_AUDIO_SAMPLE_HEADER_SIZE = 40;
constexpr uint32_t ORVANE_AUDIO_SAMPLE_VERSION = 1;
constexpr uint32_t ORVANE_AUDIO_WAVE_LENGTH = 32;
constexpr uint32_t ORVANE_AUDIO_WAVE_DATA_SIZE = 16;
constexpr uint32_t ORVANE_AUDIO_MIN_PCM_RATE = 1024;
constexpr uint32_t ORVANE_AUDIO_WAVE_SAMPLE_BASE = 0x8000;  // wave sample ids start here

// Audio tuning ("TOVAPRI1", content id 1): flags of the 11 players, then (version 2) the
// frequency, tone and noise tables.
inline constexpr char ORVANE_AUDIO_TUNING_MAGIC[] = "TOVAPRI1";
constexpr uint32_t ORVANE_AUDIO_TUNING_PLAYERS = 11;
constexpr uint32_t ORVANE_AUDIO_TUNING_V1_SIZE = 23;
constexpr uint32_t ORVANE_AUDIO_TUNING_V2_SIZE = 155;
constexpr uint32_t ORVANE_AUDIO_TUNING_TABLES_OFFSET = 23;
constexpr uint32_t ORVANE_AUDIO_TUNING_TABLES_SIZE = 132;  // 12 x 4 + 12 x 2 + 60
constexpr uint32_t ORVANE_AUDIO_TUNING_NOISE_COUNT = 60;

// The one rule of the tuning tables (132 bytes from the tables offset): frequency words non-zero
// and strictly increasing, tone words from -2047 to -1, noise bytes at most 223 with bit 3 clear.
inline bool orvane_audio_tuning_tables_valid(const uint8_t* tables) {
    uint32_t previous = 0;
    for (int i = 0; i < 12; ++i) {
        const uint32_t f = orvane_le32(tables + 4 * i);
        if (f == 0 || (i > 0 && f <= previous)) return false;
        previous = f;
    }
    for (int i = 0; i < 12; ++i) {
        const int32_t t = orvane_le16s(tables + 48 + 2 * i);
        if (t < -2047 || t > -1) return false;
    }
    for (uint32_t i = 0; i < ORVANE_AUDIO_TUNING_NOISE_COUNT; ++i) {
        const uint8_t n = tables[72 + i];
        if (n > 223 || (n & 0x08) != 0) return false;
    }
    return true;
}
