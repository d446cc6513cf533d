/*
 * Supplies read and write callbacks over a caller's memory block, and builds line reading and text
 * output on such callbacks. The adapters keep only a pointer to the block, so it must outlive the
 * stream, and its position carries the progress. Output goes through write_all, which turns a
 * short count into the error flag that the output functions test before writing.
 */
#include "base/replay_stream.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int format_buffer_size = 512;

// Keeping position at or below size matters because the callers subtract the two as unsigned
// values, which would otherwise wrap to a huge room.
bool memory_usable(const orvane_replay_memory* m) {
    return m && m->position <= m->size && (m->data || m->size == 0);
}

int memory_read(void* context, uint8_t* byte) {
    auto* m = static_cast<orvane_replay_memory*>(context);
    if (!memory_usable(m) || !byte) return -1;
    if (m->position == m->size) return 0;
    *byte = m->data[m->position++];
    return 1;
}

uint64_t memory_write(void* context, const uint8_t* bytes, uint64_t length) {
    auto* m = static_cast<orvane_replay_memory*>(context);
    if (!memory_usable(m)) return 0;
    const uint64_t room = m->size - m->position;
    // A write past the end is cut, not refused: with size 10 and position 8, five bytes store two
    // and return 2, which write_all then reports as an error.
    const uint64_t count = length < room ? length : room;
    if (count > 0) {
        if (!bytes) return 0;
        std::memcpy(m->data + m->position, bytes, count);
    }
    m->position += count;
    return count;
}

bool writer_usable(const orvane_replay_writer* w) { return w && w->write && w->error == 0; }

// Writes all bytes or sets the sticky flag.
int write_all(orvane_replay_writer* writer, const uint8_t* bytes, uint64_t length) {
    if (writer->write(writer->context, bytes, length) != length) {
        writer->error = 1;
        return -1;
    }
    return 0;
}

}  // namespace

orvane_replay_reader* orvane_replay_memory_reader(orvane_replay_reader* reader, orvane_replay_memory* memory) {
    if (!reader) return nullptr;
    reader->context = memory;
    reader->read = memory_read;
    reader->error = 0;
    return reader;
}

orvane_replay_writer* orvane_replay_memory_writer(orvane_replay_writer* writer, orvane_replay_memory* memory) {
    if (!writer) return nullptr;
    writer->context = memory;
    writer->write = memory_write;
    writer->error = 0;
    return writer;
}

char* orvane_replay_read_line(char* buffer, uint64_t capacity, orvane_replay_reader* reader) {
    if (!reader || !reader->read || capacity < 2 || !buffer || reader->error) return nullptr;
    uint64_t stored = 0;
    // The callback's address tells that context is an orvane_replay_memory, which makes the cast
    // below valid.
    if (reader->read == memory_read) {
        // A memory log is cut at its line feed in one go rather than a call per byte.
        auto* m = static_cast<orvane_replay_memory*>(reader->context);
        if (!memory_usable(m)) {
            reader->error = 1;
            return nullptr;
        }
        const uint64_t room = m->size - m->position;
        // One byte stays free for the terminator: capacity 8 with 20 bytes left searches and
        // copies at most 7.
        const uint64_t limit = room < capacity - 1 ? room : capacity - 1;
        const uint8_t* start = m->data + m->position;
        const void* feed = limit > 0 ? std::memchr(start, '\n', limit) : nullptr;
        // The added 1 keeps the line feed in the result; without one, the whole limit is taken as
        // a piece.
        stored = feed ? static_cast<uint64_t>(static_cast<const uint8_t*>(feed) - start) + 1 : limit;
        if (stored > 0) std::memcpy(buffer, start, stored);
        m->position += stored;
        buffer[stored] = '\0';
        return stored == 0 ? nullptr : buffer;
    }
    while (stored < capacity - 1) {
        uint8_t byte = 0;
        const int r = reader->read(reader->context, &byte);
        if (r < 0) {
            reader->error = 1;
            return nullptr;
        }
        // An unterminated last line is still returned; only the next call, storing nothing, gives
        // null.
        if (r == 0) break;
        buffer[stored++] = static_cast<char>(byte);
        if (byte == '\n') break;
    }
    buffer[stored] = '\0';
    return stored == 0 ? nullptr : buffer;
}

int orvane_replay_puts(const char* text, orvane_replay_writer* writer) {
    if (!writer_usable(writer) || !text) return -1;
    return write_all(writer, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

int orvane_replay_putc(int character, orvane_replay_writer* writer) {
    if (!writer_usable(writer)) return -1;
    // The value is reduced modulo 256, so -1 is written and returned as 255, distinct from the
    // failure result.
    const uint8_t byte = static_cast<uint8_t>(character);
    if (write_all(writer, &byte, 1) != 0) return -1;
    return byte;
}

int orvane_replay_printf(orvane_replay_writer* writer, const char* format, ...) {
    if (!writer_usable(writer) || !format) return -1;
    char buffer[format_buffer_size];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    // vsnprintf returns the untruncated length, so 512 already means a lost byte; nothing is
    // written then.
    if (length < 0 || length >= format_buffer_size) {
        writer->error = 1;
        return -1;
    }
    if (write_all(writer, reinterpret_cast<const uint8_t*>(buffer), static_cast<uint64_t>(length)) != 0) return -1;
    return length;
}
