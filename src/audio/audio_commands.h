// Audio commands and the bounded command stream writers append them to. The stream never
// allocates, removes or reorders entries; the caller owns the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

enum orvane_audio_operation : uint8_t {
    ORVANE_AUDIO_OP_PLAY = 1,
    ORVANE_AUDIO_OP_STOP = 2,
    ORVANE_AUDIO_OP_PAUSE = 3,
    ORVANE_AUDIO_OP_RESUME = 4,
    ORVANE_AUDIO_OP_FADE = 5,
    ORVANE_AUDIO_OP_VOLUME = 6,
    ORVANE_AUDIO_OP_PITCH = 7,
    ORVANE_AUDIO_OP_TEMPO = 8,
};

// Stored 12 bytes each, little-endian, in this field order.
struct orvane_audio_command {
    uint32_t tick;
    uint32_t serial;
    uint16_t argument;
    uint8_t operation;
    uint8_t player;  // 0 to 10, or 255 for the song's default player (play only)
};
static_assert(sizeof(orvane_audio_command) == 12);

enum orvane_audio_stream_status : uint32_t {
    ORVANE_AUDIO_STREAM_OK = 0,
    ORVANE_AUDIO_STREAM_INVALID_ARGUMENT = 1,
    ORVANE_AUDIO_STREAM_BAD_OPERATION = 2,
    ORVANE_AUDIO_STREAM_BAD_PLAYER = 3,
    ORVANE_AUDIO_STREAM_BAD_SONG = 4,
    ORVANE_AUDIO_STREAM_BAD_PARAMETER = 5,
    ORVANE_AUDIO_STREAM_TICK_REGRESSION = 6,
    ORVANE_AUDIO_STREAM_FULL = 7,  // sticky
};

struct orvane_audio_command_stream {
    orvane_audio_command* buffer;
    size_t capacity;
    size_t count;
    uint32_t last_tick;
    uint32_t status;
};

constexpr uint8_t ORVANE_AUDIO_PLAYER_COUNT = 11;
constexpr uint8_t ORVANE_AUDIO_DEFAULT_PLAYER = 255;

uint32_t orvane_audio_command_stream_init(orvane_audio_command_stream* stream, orvane_audio_command* buffer,
                                          size_t capacity);
uint32_t orvane_audio_command_stream_emit(orvane_audio_command_stream* stream, uint32_t tick, uint32_t operation,
                                          uint8_t player, uint16_t argument);
uint32_t orvane_audio_command_stream_checksum(const orvane_audio_command_stream* stream);
const char* orvane_audio_stream_status_name(uint32_t code);
