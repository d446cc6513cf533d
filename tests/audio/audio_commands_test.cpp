/*
 * Checks a bounded stream of audio commands that writes into a buffer the caller supplies. Init
 * ties the stream to that buffer, emit either appends one record or answers a nonzero status, and
 * the checksum covers what has been accepted so far. The tests hold emit to its refusal rules, to
 * leaving stream and buffer untouched on an ordinary refusal, and to the full state, which once
 * reached answers before the other checks do.
 */
#include "audio/audio_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// One emit call and the status it must return. Rows share a single stream, so an accepted row
// moves the count and the latest tick for the rows after it.
struct emit_case {
    const char* name;
    uint32_t tick;
    uint32_t operation;
    uint8_t player;
    uint16_t argument;
    uint32_t expected;
};

// A null buffer is accepted here because the capacity is 0; the same init with capacity 4 is
// refused with 1 in NullAndBrokenStreams.
TEST(AudioCommandStream, CapacityZeroIsFullForEver) {
    orvane_audio_command_stream stream{};
    ASSERT_EQ(orvane_audio_command_stream_init(&stream, nullptr, 0), 0u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(orvane_audio_command_stream_emit(&stream, 1, 1, 0, 1), 7u);
    // Even a command that would be refused for another reason now answers "full".
    EXPECT_EQ(orvane_audio_command_stream_emit(&stream, 1, 9, 0, 1), 7u);
    EXPECT_EQ(stream.count, 0u);
}

TEST(AudioCommandStream, ChecksAndRefusalsLeaveStreamUnchanged) {
    orvane_audio_command buffer[8];
    // The fill gives slots not yet written a known content, so comparing the whole buffer also
    // catches a stray write beyond the count.
    std::memset(buffer, 0xA5, sizeof buffer);
    orvane_audio_command_stream stream{};
    ASSERT_EQ(orvane_audio_command_stream_init(&stream, buffer, 8), 0u);
    ASSERT_EQ(orvane_audio_command_stream_emit(&stream, 10, ORVANE_AUDIO_OP_PLAY, 0, 1), 0u);

    // The statuses tell the reasons apart: 2 operation, 3 player, 4 song, 5 argument, 6 a tick
    // earlier than the last accepted one. Player 255 is accepted for a play but not for a stop.
    // Plain song numbers end at 402, while 0x4000 and 0x8001 pass by their high bits.
    const emit_case cases[] = {
        {"player 11", 10, 1, 11, 1, 3},
        {"default player, song 402", 10, 1, 255, 402, 0},
        {"song 403", 10, 1, 0, 403, 4},
        {"song 16383", 10, 1, 0, 16383, 4},
        {"song 0x4000", 10, 1, 0, 0x4000, 0},
        {"song 0x8001", 10, 1, 0, 0x8001, 0},
        {"default player on stop", 10, 2, 255, 0, 3},
        {"stop 1", 10, 2, 0, 1, 5},
        {"fade 0", 10, 5, 0, 0, 5},
        {"volume 1023", 10, 6, 0, 1023, 0},
        {"volume 1024", 10, 6, 0, 1024, 5},
        {"operation 0", 10, 0, 0, 0, 2},
        {"operation 9", 10, 9, 0, 0, 2},
        {"equal tick", 10, 7, 3, 0xFFFF, 0},
        {"tick 9 after 10", 9, 8, 0, 256, 6},
        {"tick 11", 11, 4, 10, 0, 0},
    };
    for (const emit_case& c : cases) {
        SCOPED_TRACE(c.name);
        orvane_audio_command before[8];
        std::memcpy(before, buffer, sizeof buffer);
        const orvane_audio_command_stream saved = stream;
        const uint32_t result = orvane_audio_command_stream_emit(&stream, c.tick, c.operation, c.player, c.argument);
        EXPECT_EQ(result, c.expected);
        if (result != 0) {
            EXPECT_EQ(std::memcmp(before, buffer, sizeof buffer), 0);
            EXPECT_EQ(std::memcmp(&saved, &stream, sizeof stream), 0);
        } else {
            const orvane_audio_command& last = buffer[stream.count - 1];
            EXPECT_EQ(last.serial, stream.count - 1);  // refusals use no index
            EXPECT_EQ(last.tick, c.tick);
            EXPECT_EQ(last.argument, c.argument);
            EXPECT_EQ(last.player, c.player);
        }
    }
    // One command before the table and six accepted rows make seven, so the row with tick 11 sits
    // at index 6.
    EXPECT_EQ(stream.count, 7u);
    EXPECT_EQ(buffer[6].tick, 11u);
    EXPECT_EQ(buffer[6].serial, 6u);

    // One more fits, then the stream turns full and stays so.
    EXPECT_EQ(orvane_audio_command_stream_emit(&stream, 12, 3, 0, 0), 0u);
    EXPECT_EQ(orvane_audio_command_stream_emit(&stream, 12, 3, 0, 0), 7u);
    EXPECT_EQ(orvane_audio_command_stream_emit(&stream, 12, 3, 0, 0), 7u);
    EXPECT_EQ(stream.status, 7u);
}

TEST(AudioCommandStream, NullAndBrokenStreams) {
    EXPECT_EQ(orvane_audio_command_stream_init(nullptr, nullptr, 0), 1u);
    orvane_audio_command_stream stream{};
    EXPECT_EQ(orvane_audio_command_stream_init(&stream, nullptr, 4), 1u);
    EXPECT_EQ(orvane_audio_command_stream_emit(nullptr, 0, 1, 0, 1), 1u);
    // The capacity is set by hand while the buffer is still null, a state init refuses to create;
    // emit has to notice it instead of writing.
    stream.capacity = 4;
    EXPECT_EQ(orvane_audio_command_stream_emit(&stream, 0, 1, 0, 1), 1u);
    EXPECT_EQ(orvane_audio_command_stream_checksum(nullptr), 0u);
    stream.count = 1;
    EXPECT_EQ(orvane_audio_command_stream_checksum(&stream), 0u);
}

TEST(AudioCommandStream, Checksum) {
    orvane_audio_command buffer[2];
    orvane_audio_command_stream stream{};
    ASSERT_EQ(orvane_audio_command_stream_init(&stream, buffer, 2), 0u);
    // With nothing emitted the hash runs over the count alone, four zero bytes.
    EXPECT_EQ(orvane_audio_command_stream_checksum(&stream), 0x4B95F515u);
    // The four tick bytes differ, so a wrong byte order would change the hash.
    ASSERT_EQ(orvane_audio_command_stream_emit(&stream, 0x01020304, ORVANE_AUDIO_OP_VOLUME, 2, 0x0155), 0u);
    // FNV-1a over 01 00 00 00 | 04 03 02 01 | 00 00 00 00 | 06 02 | 55 01: the operation
    // before the player, unlike the stored record.
    const uint8_t bytes[] = {1, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0, 6, 2, 0x55, 1};
    uint32_t h = 0x811C9DC5u;
    for (uint8_t b : bytes) h = (h ^ b) * 0x01000193u;
    EXPECT_EQ(orvane_audio_command_stream_checksum(&stream), h);
    stream.count = 3;  // beyond the capacity
    EXPECT_EQ(orvane_audio_command_stream_checksum(&stream), 0u);
}

TEST(AudioCommandStream, StatusNames) {
    EXPECT_STREQ(orvane_audio_stream_status_name(0), "ok");
    EXPECT_STREQ(orvane_audio_stream_status_name(6), "tick regression");
    EXPECT_STREQ(orvane_audio_stream_status_name(7), "full");
    EXPECT_STREQ(orvane_audio_stream_status_name(8), "unknown status");
}

}  // namespace
