// The byte reader and writer that every replay format reads and writes through, so that one
// parser or writer works over memory or a file; their memory adapters; and the text helpers built
// on them. Errors are sticky: once an operation on a stream failed, every later one fails.
// Nothing here allocates. File adapters are private to the modules that open files.
#pragma once

#include <cstdint>

struct orvane_replay_reader {
    void* context;
    // 1 with one byte stored, 0 at the end of the data, negative on error.
    int (*read)(void* context, uint8_t* byte);
    uint32_t error;
};

struct orvane_replay_writer {
    void* context;
    // The number of bytes accepted; fewer than `length` is a failure.
    uint64_t (*write)(void* context, const uint8_t* bytes, uint64_t length);
    uint32_t error;
};

struct orvane_replay_memory {
    uint8_t* data;      // null only when size is 0
    uint64_t size;      // bytes readable, or the capacity when writing
    uint64_t position;  // next byte to read or write
};

orvane_replay_reader* orvane_replay_memory_reader(orvane_replay_reader* reader, orvane_replay_memory* memory);
orvane_replay_writer* orvane_replay_memory_writer(orvane_replay_writer* writer, orvane_replay_memory* memory);

// One line with its '\n' (if any) into the buffer, zero-terminated; a line longer than
// capacity - 1 comes back in pieces. Null at the end of the data or on error.
char* orvane_replay_read_line(char* buffer, uint64_t capacity, orvane_replay_reader* reader);

// 0, or -1 with the error flag set on a short write.
int orvane_replay_puts(const char* text, orvane_replay_writer* writer);
// The byte written (0..255), or -1.
int orvane_replay_putc(int character, orvane_replay_writer* writer);
// The number of bytes written, or -1; one call emits at most 511 bytes.
int orvane_replay_printf(orvane_replay_writer* writer, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
