/*
 * Checks audio commands, appends the accepted ones to the caller's array in tick order and hashes
 * the result. Init comes first; emit then tests operation, player, argument and tick, in that
 * order, before it looks for room. Only running out of room is remembered in the stream; a command
 * refused for another reason leaves it as it was. The checksum feeds the stored entries field by
 * field through put_le and put_byte.
 */
#include "audio/audio_commands.h"

#include "base/fnv.h"

namespace {

// The argument rule of each operation, after the player was found valid.
uint32_t check_argument(uint32_t operation, uint16_t argument) {
    switch (operation) {
        case ORVANE_AUDIO_OP_PLAY:
            // Only 403 to 16383 (0x3FFF) is refused: 402 passes, and so does 0x4000, since ids
            // with either of the top two bits set lie above that range.
            return argument >= 403 && argument <= 16383 ? ORVANE_AUDIO_STREAM_BAD_SONG : ORVANE_AUDIO_STREAM_OK;
        case ORVANE_AUDIO_OP_STOP:
        case ORVANE_AUDIO_OP_PAUSE:
        case ORVANE_AUDIO_OP_RESUME:
            return argument != 0 ? ORVANE_AUDIO_STREAM_BAD_PARAMETER : ORVANE_AUDIO_STREAM_OK;
        case ORVANE_AUDIO_OP_FADE:
            return argument == 0 ? ORVANE_AUDIO_STREAM_BAD_PARAMETER : ORVANE_AUDIO_STREAM_OK;
        case ORVANE_AUDIO_OP_VOLUME:
            return argument > 1023 ? ORVANE_AUDIO_STREAM_BAD_PARAMETER : ORVANE_AUDIO_STREAM_OK;
        default:
            return ORVANE_AUDIO_STREAM_OK;  // pitch and tempo take any value
    }
}

uint32_t put_byte(uint32_t hash, uint8_t b) { return tova_fnv1a32_update(hash, &b, 1); }

// Shifts the low byte out first, so the hash does not depend on the machine's byte order: 0x0193
// in 2 bytes goes in as 0x93, then 0x01.
uint32_t put_le(uint32_t hash, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) hash = put_byte(hash, static_cast<uint8_t>(value >> (8 * i)));
    return hash;
}

}  // namespace

uint32_t orvane_audio_command_stream_init(orvane_audio_command_stream* stream, orvane_audio_command* buffer,
                                          size_t capacity) {
    // A null buffer is accepted with capacity 0; the first valid command then reports full.
    if (stream == nullptr || (capacity != 0 && buffer == nullptr)) return ORVANE_AUDIO_STREAM_INVALID_ARGUMENT;
    stream->buffer = buffer;
    stream->capacity = capacity;
    stream->count = 0;
    stream->last_tick = 0;
    stream->status = ORVANE_AUDIO_STREAM_OK;
    return ORVANE_AUDIO_STREAM_OK;
}

uint32_t orvane_audio_command_stream_emit(orvane_audio_command_stream* stream, uint32_t tick, uint32_t operation,
                                          uint8_t player, uint16_t argument) {
    if (stream == nullptr || (stream->capacity != 0 && stream->buffer == nullptr))
        return ORVANE_AUDIO_STREAM_INVALID_ARGUMENT;
    // Once full, every later emit gets this answer until init, even for a command that would be
    // refused on its own account.
    if (stream->status != ORVANE_AUDIO_STREAM_OK) return stream->status;
    if (operation < ORVANE_AUDIO_OP_PLAY || operation > ORVANE_AUDIO_OP_TEMPO) return ORVANE_AUDIO_STREAM_BAD_OPERATION;
    const bool default_player = operation == ORVANE_AUDIO_OP_PLAY && player == ORVANE_AUDIO_DEFAULT_PLAYER;
    if (player >= ORVANE_AUDIO_PLAYER_COUNT && !default_player) return ORVANE_AUDIO_STREAM_BAD_PLAYER;
    if (const uint32_t status = check_argument(operation, argument); status != ORVANE_AUDIO_STREAM_OK) return status;
    // Equal ticks are accepted and the serial tells them apart: after tick 7, another 7 passes and
    // 6 is refused.
    if (stream->count != 0 && tick < stream->last_tick) return ORVANE_AUDIO_STREAM_TICK_REGRESSION;
    if (stream->count >= stream->capacity) {
        stream->status = ORVANE_AUDIO_STREAM_FULL;
        return ORVANE_AUDIO_STREAM_FULL;
    }
    orvane_audio_command& command = stream->buffer[stream->count];
    command.tick = tick;
    command.serial = static_cast<uint32_t>(stream->count);
    command.argument = argument;
    command.operation = static_cast<uint8_t>(operation);
    command.player = player;
    stream->count += 1;
    stream->last_tick = tick;
    return ORVANE_AUDIO_STREAM_OK;
}

uint32_t orvane_audio_command_stream_checksum(const orvane_audio_command_stream* stream) {
    // 0 is the answer for a stream that cannot be read; an empty one still hashes its count.
    if (stream == nullptr || (stream->count != 0 && stream->buffer == nullptr) || stream->count > stream->capacity)
        return 0;
    uint32_t hash = put_le(TOVA_FNV1A32_OFFSET, static_cast<uint32_t>(stream->count), 4);
    for (size_t i = 0; i < stream->count; ++i) {
        const orvane_audio_command& c = stream->buffer[i];
        hash = put_le(hash, c.tick, 4);
        hash = put_le(hash, c.serial, 4);
        hash = put_byte(hash, c.operation);  // operation before player, unlike the record
        hash = put_byte(hash, c.player);
        hash = put_le(hash, c.argument, 2);
    }
    return hash;
}

const char* orvane_audio_stream_status_name(uint32_t code) {
    switch (code) {
        case 0: return "ok";
        case 1: return "invalid argument";
        case 2: return "bad operation";
        case 3: return "bad player";
        case 4: return "bad song";
        case 5: return "bad parameter";
        case 6: return "tick regression";
        case 7: return "full";
        default: return "unknown status";
    }
}
