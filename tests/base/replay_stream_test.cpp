/*
 * Runs the replay line reader and the writer calls over plain memory blocks that stand in for a
 * stream. A block carries a data pointer, a size and a position, and the tests read the position
 * to see how many bytes were really moved. A reader or writer is first bound to a block and then
 * passed to the calls. Both hold an error flag that makes later calls fail once it is set.
 */
#include "base/replay_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/allocation_counter.h"

namespace {

// Every line the reader gives, until null.
std::vector<std::string> lines_of(std::string text, uint64_t capacity) {
    // The text is taken by value because the block needs a writable pointer; this copy lives until
    // the function returns.
    orvane_replay_memory memory{reinterpret_cast<uint8_t*>(text.data()), text.size(), 0};
    orvane_replay_reader reader;
    orvane_replay_memory_reader(&reader, &memory);
    std::vector<std::string> lines;
    // The reader is told the capacity argument and not the size of this buffer, so callers must
    // stay at 256 or below.
    char buffer[256];
    while (orvane_replay_read_line(buffer, capacity, &reader)) lines.emplace_back(buffer);
    // Null ends the loop both at the end of the data and after a failure; only the flag tells the
    // two apart.
    EXPECT_EQ(reader.error, 0u);
    return lines;
}

TEST(ReplayStream, MemoryReaderEndsAndFails) {
    orvane_replay_memory empty{nullptr, 0, 0};
    orvane_replay_reader reader;
    ASSERT_EQ(orvane_replay_memory_reader(&reader, &empty), &reader);
    uint8_t byte = 0;
    EXPECT_EQ(reader.read(reader.context, &byte), 0) << "null with size 0 is the end, not an error";

    // A null pointer with a size of 3 is a failure: the raw read gives a negative result, which
    // the line reader turns into null plus the error flag.
    orvane_replay_memory broken{nullptr, 3, 0};
    orvane_replay_memory_reader(&reader, &broken);
    EXPECT_LT(reader.read(reader.context, &byte), 0);
    char buffer[8];
    EXPECT_EQ(orvane_replay_read_line(buffer, sizeof buffer, &reader), nullptr);
    EXPECT_EQ(reader.error, 1u);

    uint8_t data[2] = {'a', 'b'};
    // Position 3 in a block of 2 bytes counts as an error and not as the end.
    orvane_replay_memory past{data, 2, 3};
    orvane_replay_memory_reader(&reader, &past);
    EXPECT_LT(reader.read(reader.context, &byte), 0);
    EXPECT_LT(reader.read(nullptr, &byte), 0);
    // The sticky flag stops a reader even over good data.
    orvane_replay_memory good{data, 2, 0};
    // The context is swapped directly, without binding again, so the flag set by hand is the only
    // thing that can stop the read. Position 0 shows that no byte was taken.
    reader.context = &good;
    reader.error = 1;
    EXPECT_EQ(orvane_replay_read_line(buffer, sizeof buffer, &reader), nullptr);
    EXPECT_EQ(good.position, 0u);
}

TEST(ReplayStream, LinesComeBackWithTheirLineFeedsAndInPieces) {
    struct line_case {
        std::string text;
        uint64_t capacity;
        std::vector<std::string> lines;
    };
    // Capacity includes the terminator, so 4 splits "abcdef" into pieces of three and leaves the
    // line feed as a piece of its own. Capacity 1 has no room for a character and gives no lines,
    // without raising the error flag.
    const line_case cases[] = {
        {"ab", 128, {"ab"}},
        {"abcdef\n", 4, {"abc", "def", "\n"}},
        {"one\r\ntwo\n\nthree", 128, {"one\r\n", "two\n", "\n", "three"}},
        {"", 128, {}},
        {"xy", 2, {"x", "y"}},
        {"xy", 1, {}},
    };
    for (const line_case& c : cases) EXPECT_EQ(lines_of(c.text, c.capacity), c.lines) << c.text;
}

TEST(ReplayStream, ShortWritesAreSticky) {
    uint8_t data[10] = {};
    orvane_replay_memory memory{data, sizeof data, 0};
    orvane_replay_writer writer;
    ASSERT_EQ(orvane_replay_memory_writer(&writer, &memory), &writer);
    EXPECT_EQ(orvane_replay_puts("abcdefghijkl", &writer), -1);
    EXPECT_EQ(memory.position, 10u) << "ten bytes land";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 10), "abcdefghij");
    EXPECT_EQ(writer.error, 1u);
    // Rewinding makes room again, so the refusals below can only come from the flag.
    memory.position = 0;
    EXPECT_EQ(orvane_replay_puts("a", &writer), -1);
    EXPECT_EQ(orvane_replay_putc('a', &writer), -1);
    EXPECT_EQ(orvane_replay_printf(&writer, "%d", 1), -1);
    EXPECT_EQ(memory.position, 0u) << "a failed writer writes nothing more";
    EXPECT_EQ(orvane_replay_puts("a", nullptr), -1);
}

TEST(ReplayStream, PutcAndPrintf) {
    uint8_t data[1024] = {};
    orvane_replay_memory memory{data, sizeof data, 0};
    orvane_replay_writer writer;
    orvane_replay_memory_writer(&writer, &memory);
    // The byte comes back as 255, which a caller can tell from the failure value -1.
    EXPECT_EQ(orvane_replay_putc(0xFF, &writer), 255);
    EXPECT_EQ(orvane_replay_printf(&writer, "T %u %s\n", 12u, "x"), 7);
    EXPECT_EQ(orvane_replay_puts("", &writer), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), memory.position), "\xFFT 12 x\n");
    const std::string long_511(511, 'q');
    EXPECT_EQ(orvane_replay_printf(&writer, "%s", long_511.c_str()), 511);
    const uint64_t before = memory.position;
    const std::string long_600(600, 'q');
    // 1 + 7 + 511 bytes are used, so 505 of 1024 remain. Unlike puts, which lands what fits,
    // printf leaves those untouched and still sets the flag.
    EXPECT_EQ(orvane_replay_printf(&writer, "%s", long_600.c_str()), -1);
    EXPECT_EQ(memory.position, before) << "an over-long format writes nothing";
    EXPECT_EQ(writer.error, 1u);

    uint8_t one[1];
    // Position equals size, so the block is already full and a single byte fails.
    orvane_replay_memory full{one, 1, 1};
    orvane_replay_memory_writer(&writer, &full);
    EXPECT_EQ(orvane_replay_putc('z', &writer), -1);
    EXPECT_EQ(writer.error, 1u);
    orvane_replay_memory null_data{nullptr, 4, 0};
    orvane_replay_memory_writer(&writer, &null_data);
    EXPECT_EQ(orvane_replay_puts("z", &writer), -1);
}

TEST(ReplayStream, NothingAllocates) {
    uint8_t data[64] = {};
    char text[] = "first\nsecond\n";
    // The size leaves out the terminator of the array, which would otherwise be read as one more
    // line.
    orvane_replay_memory in{reinterpret_cast<uint8_t*>(text), sizeof text - 1, 0};
    orvane_replay_memory out{data, sizeof data, 0};
    orvane_replay_reader reader;
    orvane_replay_writer writer;
    char line[16];
    // Binding is counted together with the reads and writes. The std::string comparison waits
    // until the count has ended, since it may allocate.
    allocation_count_begin();
    orvane_replay_memory_reader(&reader, &in);
    orvane_replay_memory_writer(&writer, &out);
    while (orvane_replay_read_line(line, sizeof line, &reader)) orvane_replay_printf(&writer, "> %s", line);
    orvane_replay_putc('!', &writer);
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), out.position), "> first\n> second\n!");
}

}  // namespace
