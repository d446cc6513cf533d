#include "import/import_engine.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/message.h"
#include "import/engine_private.h"

// A decoded block of the source; its bytes follow the record.
struct ri_decoded_block {
    uint64_t offset;
    uint64_t length;
    ri_decoded_block* next;
};

namespace {

constexpr uint64_t kMaxCapacity = uint64_t{1} << 63;
constexpr uint64_t kFirstCapacity = 64;
constexpr uint64_t kFirstSectionCapacity = 256;
// Decoded source blocks kept for a second decode of the same block, at most this much in all.
constexpr uint64_t kDecodedCacheLimit = uint64_t{4} << 20;

// Smallest power of two of at least needed, starting from start (64 when 0); fails before a
// doubling would reach 2^63.
uint64_t grown_capacity(ri_context* ctx, uint64_t start, uint64_t needed) {
    uint64_t capacity = start == 0 ? kFirstCapacity : start;
    while (capacity < needed) {
        if (capacity >= kMaxCapacity / 2) ri_fail(ctx, "importer buffer too large");
        capacity *= 2;
    }
    return capacity;
}

// Counts `added` more live bytes; past the content limit the import fails. A failed growth
// counts nothing, so the buffers still add up when the context is released.
void count_live(ri_context* ctx, uint64_t added) {
    if (ctx->memory_limit != 0 && (added > ctx->memory_limit || ctx->live_bytes > ctx->memory_limit - added)) {
        ri_fail(ctx, "import memory limit of %llu MiB reached",
                static_cast<unsigned long long>(ctx->memory_limit >> 20));
    }
    ctx->live_bytes += added;
}

void link_buffer(ri_context* ctx, ri_buffer* buffer) {
    buffer->prev = nullptr;
    buffer->next = ctx->buffers;
    if (ctx->buffers != nullptr) ctx->buffers->prev = buffer;
    ctx->buffers = buffer;
}

void unlink_buffer(ri_context* ctx, ri_buffer* buffer) {
    if (buffer->prev != nullptr) {
        buffer->prev->next = buffer->next;
    } else {
        ctx->buffers = buffer->next;
    }
    if (buffer->next != nullptr) buffer->next->prev = buffer->prev;
    buffer->prev = buffer->next = nullptr;
    ctx->live_bytes -= buffer->capacity;
}

ri_buffer* new_buffer(ri_context* ctx) {
    ri_buffer* buffer = ctx->spares;
    if (buffer != nullptr) {
        // A spare keeps its memory; only its contents are gone.
        // Its memory counts again once it is live; a refused spare goes back to the list.
        if (ctx->memory_limit != 0 && buffer->capacity > ctx->memory_limit - ctx->live_bytes) {
            ri_fail(ctx, "import memory limit of %llu MiB reached",
                    static_cast<unsigned long long>(ctx->memory_limit >> 20));
        }
        ctx->spares = buffer->next;
        ctx->live_bytes += buffer->capacity;
        buffer->length = 0;
    } else {
        buffer = static_cast<ri_buffer*>(std::calloc(1, sizeof(ri_buffer)));
        if (buffer == nullptr) ri_fail(ctx, "out of memory");
    }
    link_buffer(ctx, buffer);
    return buffer;
}

void free_buffers(ri_buffer* buffer) {
    while (buffer != nullptr) {
        ri_buffer* next = buffer->next;
        std::free(buffer->data);
        std::free(buffer);
        buffer = next;
    }
}

// Fails unless [offset, offset + length) lies within size.
void check_range(ri_context* ctx, uint64_t size, uint64_t offset, uint64_t length) {
    if (offset > size || size - offset < length) {
        ri_fail(ctx, "data range outside source: %#zx+%#zx", static_cast<size_t>(offset), static_cast<size_t>(length));
    }
}

void store_le(uint8_t* p, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void append_le(ri_context* ctx, ri_buffer* buffer, uint32_t value, int width) {
    uint8_t bytes[4];
    store_le(bytes, value, width);
    ri_put(ctx, buffer, bytes, static_cast<uint64_t>(width));
}

void set_le(ri_context* ctx, ri_buffer* buffer, uint64_t offset, uint32_t value, int width) {
    const uint64_t w = static_cast<uint64_t>(width);
    if (buffer == nullptr || offset > buffer->length || buffer->length - offset < w) {
        ri_fail(ctx, "buffer patch outside data: %#zx+%#zx", static_cast<size_t>(offset), static_cast<size_t>(w));
    }
    store_le(buffer->data + offset, value, width);
}

// Restores the outer message buffer and catch depth however a unit leaves.
struct try_scope {
    ri_context* ctx;
    char* message;
    uint64_t message_size;
    ~try_scope() {
        ctx->message = message;
        ctx->message_size = message_size;
        --ctx->catch_depth;
    }
};

// Several converters decode the same compressed block of the cartridge; the bytes of a block
// decoded once are copied for the next reader instead of decoded again.
const ri_decoded_block* find_decoded(const ri_context* ctx, uint64_t offset) {
    for (const ri_decoded_block* block = ctx->decoded; block != nullptr; block = block->next)
        if (block->offset == offset) return block;
    return nullptr;
}

void keep_decoded(ri_context* ctx, uint64_t offset, const ri_buffer* decoded) {
    if (decoded->length > kDecodedCacheLimit - ctx->decoded_bytes) return;
    auto* block = static_cast<ri_decoded_block*>(std::malloc(sizeof(ri_decoded_block) + decoded->length));
    if (block == nullptr) return;  // only a cache: the next reader decodes again
    block->offset = offset;
    block->length = decoded->length;
    block->next = ctx->decoded;
    std::memcpy(block + 1, decoded->data, static_cast<size_t>(decoded->length));
    ctx->decoded = block;
    ctx->decoded_bytes += decoded->length;
}

}  // namespace

void ri_fail(ri_context* ctx, const char* format, ...) {
    if (ctx->message != nullptr && ctx->message_size != 0) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(ctx->message, static_cast<size_t>(ctx->message_size), format, args);
        va_end(args);
    }
    if (ctx->catch_depth == 0) {
        // A converter called outside any import: a programming error with nowhere to unwind to.
        // The message may name what the dump holds, so its controls are escaped.
        char shown[1024];
        tova_escape_controls(ctx->message != nullptr && ctx->message_size != 0 ? ctx->message : format, shown,
                             sizeof shown);
        std::fprintf(stderr, "import engine failure outside an import: %s\n", shown);
        std::abort();
    }
    throw ri_failure{};
}

int ri_try(ri_context* ctx, ri_unit_fn unit, void* argument, char* message, uint64_t message_size) {
    bool failed = false;
    {
        try_scope scope{ctx, ctx->message, ctx->message_size};
        ctx->message = message;
        ctx->message_size = message_size;
        ++ctx->catch_depth;
        try {
            unit(ctx, argument);
        } catch (const ri_failure&) {
            failed = true;
        }
    }
    if (!failed) return 1;
    if (ctx->cancelled != 0) ri_fail(ctx, "import cancelled");
    return 0;
}

void ri_step(ri_context* ctx, uint64_t done, uint64_t total) {
    if (ctx->progress == nullptr) return;
    if (ctx->progress(ctx->progress_user, done, total) != 0) {
        ctx->cancelled = 1;
        ri_fail(ctx, "import cancelled");
    }
}

ri_buffer* ri_buf(ri_context* ctx) { return new_buffer(ctx); }

ri_buffer* ri_buf_zero(ri_context* ctx, uint64_t length) {
    ri_buffer* buffer = new_buffer(ctx);
    if (length != 0) {
        ri_reserve(ctx, buffer, length);
        std::memset(buffer->data, 0, static_cast<size_t>(length));
        buffer->length = length;
    }
    return buffer;
}

ri_buffer* ri_buf_copy(ri_context* ctx, const void* bytes, uint64_t length) {
    ri_buffer* buffer = new_buffer(ctx);
    ri_put(ctx, buffer, bytes, length);
    return buffer;
}

void ri_buf_free(ri_context* ctx, ri_buffer* buffer) {
    if (buffer == nullptr) return;
    unlink_buffer(ctx, buffer);
    if (ctx->keep_spares != 0) {
        // Next in line for the build's next buffer, which is likely of the same sort.
        buffer->next = ctx->spares;
        ctx->spares = buffer;
        return;
    }
    std::free(buffer->data);
    std::free(buffer);
}

void ri_reserve(ri_context* ctx, ri_buffer* buffer, uint64_t capacity) {
    if (capacity <= buffer->capacity) return;
    if (buffer->length == 0) {
        // An empty buffer may take the memory of a spare that is large enough instead.
        for (ri_buffer* spare = ctx->spares; spare != nullptr; spare = spare->next) {
            if (spare->capacity < capacity) continue;
            count_live(ctx, spare->capacity - buffer->capacity);
            uint8_t* data = spare->data;
            const uint64_t spare_capacity = spare->capacity;
            spare->data = buffer->data;
            spare->capacity = buffer->capacity;
            buffer->data = data;
            buffer->capacity = spare_capacity;
            return;
        }
    }
    const uint64_t grown = grown_capacity(ctx, buffer->capacity, capacity);
    if (grown > SIZE_MAX) ri_fail(ctx, "out of memory");
    const uint64_t before = ctx->live_bytes;
    count_live(ctx, grown - buffer->capacity);
    void* block = std::realloc(buffer->data, static_cast<size_t>(grown));
    if (block == nullptr) {
        ctx->live_bytes = before;
        ri_fail(ctx, "out of memory");
    }
    buffer->data = static_cast<uint8_t*>(block);
    buffer->capacity = grown;
}

void ri_resize(ri_context* ctx, ri_buffer* buffer, uint64_t length) {
    if (length > buffer->length) {
        ri_reserve(ctx, buffer, length);
        std::memset(buffer->data + buffer->length, 0, static_cast<size_t>(length - buffer->length));
    }
    buffer->length = length;
}

void ri_put(ri_context* ctx, ri_buffer* buffer, const void* bytes, uint64_t length) {
    if (length == 0) return;
    if (buffer->length > UINT64_MAX - length) ri_fail(ctx, "importer buffer too large");
    const auto* source = static_cast<const uint8_t*>(bytes);
    // Bytes taken from this buffer itself must survive the reallocation below.
    const bool own = buffer->data != nullptr && source >= buffer->data && source < buffer->data + buffer->length;
    const uint64_t own_offset = own ? static_cast<uint64_t>(source - buffer->data) : 0;
    ri_reserve(ctx, buffer, buffer->length + length);
    if (own) {
        source = buffer->data + own_offset;
        std::memmove(buffer->data + buffer->length, source, static_cast<size_t>(length));
    } else {
        // Bytes from elsewhere cannot overlap the free end of this buffer.
        std::memcpy(buffer->data + buffer->length, source, static_cast<size_t>(length));
    }
    buffer->length += length;
}

void ri_put_buf(ri_context* ctx, ri_buffer* destination, const ri_buffer* source) {
    ri_put(ctx, destination, source->data, source->length);
}

void ri_put_zero(ri_context* ctx, ri_buffer* buffer, uint64_t count) {
    if (count == 0) return;
    if (buffer->length > UINT64_MAX - count) ri_fail(ctx, "importer buffer too large");
    ri_resize(ctx, buffer, buffer->length + count);
}

void ri_u8(ri_context* ctx, ri_buffer* buffer, uint32_t value) { append_le(ctx, buffer, value, 1); }
void ri_u16(ri_context* ctx, ri_buffer* buffer, uint32_t value) { append_le(ctx, buffer, value, 2); }
void ri_u32(ri_context* ctx, ri_buffer* buffer, uint32_t value) { append_le(ctx, buffer, value, 4); }
void ri_i16(ri_context* ctx, ri_buffer* buffer, int32_t value) {
    append_le(ctx, buffer, static_cast<uint32_t>(value), 2);
}
void ri_i32(ri_context* ctx, ri_buffer* buffer, int32_t value) {
    append_le(ctx, buffer, static_cast<uint32_t>(value), 4);
}

void ri_words_array(ri_context* ctx, ri_buffer* buffer, const uint32_t* words, uint64_t count) {
    if (count == 0) return;
    // The first word takes a spare as any append would; the rest are room made once (the same
    // doublings the word-by-word growth reaches) and stored in place.
    append_le(ctx, buffer, words[0], 4);
    const uint64_t rest = count - 1;
    if (rest == 0) return;
    if (rest > (UINT64_MAX - buffer->length) / 4) ri_fail(ctx, "importer buffer too large");
    ri_reserve(ctx, buffer, buffer->length + 4 * rest);
    uint8_t* out = buffer->data + buffer->length;
    // A little-endian host holds the words as they are stored: one copy, not a loop per word.
    if constexpr (std::endian::native == std::endian::little)
        std::memcpy(out, words + 1, static_cast<size_t>(4 * rest));
    else
        for (uint64_t i = 0; i < rest; ++i) store_le(out + 4 * i, words[i + 1], 4);
    buffer->length += 4 * rest;
}

void ri_set_u16(ri_context* ctx, ri_buffer* buffer, uint64_t offset, uint32_t value) {
    set_le(ctx, buffer, offset, value, 2);
}

void ri_set_u32(ri_context* ctx, ri_buffer* buffer, uint64_t offset, uint32_t value) {
    set_le(ctx, buffer, offset, value, 4);
}

ri_bytes ri_view(const ri_buffer* buffer) { return ri_bytes{buffer->data, buffer->length}; }

ri_bytes ri_span(ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t offset, uint64_t length) {
    check_range(ctx, size, offset, length);
    return ri_bytes{data + offset, length};
}

const uint8_t* ri_at(ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t offset, uint64_t length) {
    check_range(ctx, size, offset, length);
    return data + offset;
}

uint8_t ri_get_u8(ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t offset) {
    return *ri_at(ctx, data, size, offset, 1);
}

uint16_t ri_get_u16(ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t offset) {
    return ri_le16(ri_at(ctx, data, size, offset, 2));
}

uint32_t ri_get_u32(ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t offset) {
    return ri_le32(ri_at(ctx, data, size, offset, 4));
}

int32_t ri_get_i16(ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t offset) {
    return static_cast<int16_t>(ri_get_u16(ctx, data, size, offset));
}

int32_t ri_get_i32(ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t offset) {
    return static_cast<int32_t>(ri_get_u32(ctx, data, size, offset));
}

uint64_t ri_pointer(ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t offset) {
    const uint32_t value = ri_get_u32(ctx, data, size, offset);
    if (value < RI_CARTRIDGE_BASE || value - RI_CARTRIDGE_BASE >= size) {
        ri_fail(ctx, "invalid ROM pointer 0x%08x at %#zx", value, static_cast<size_t>(offset));
    }
    return value - RI_CARTRIDGE_BASE;
}

namespace {

// Writes `count` bytes repeating the `distance` bytes before `produced`. An overlapping copy goes
// in pieces that each read only bytes already written, from a whole number of periods back, so
// the pieces double as the pattern grows.
[[gnu::always_inline]] inline void lz77_repeat(uint8_t* out, uint64_t& produced, uint64_t distance, uint64_t count) {
    const uint64_t pattern_start = produced - distance;
    while (count > 0) {
        const uint64_t span = (produced - pattern_start) / distance * distance;
        const uint64_t piece = count < span ? count : span;
        std::memcpy(out + produced, out + produced - span, static_cast<size_t>(piece));
        produced += piece;
        count -= piece;
    }
}

}  // namespace

ri_lz77_status ri_lz77_tokens(const uint8_t* data, uint64_t size, uint64_t pos, int extended, uint8_t* out,
                              uint64_t length) {
    uint64_t produced = 0;
    while (produced < length) {
        if (pos >= size) return RI_LZ77_TRUNCATED_FLAGS;
        // Far from the ends of the input and the output, none of a plain flag byte's eight steps
        // (at most 2 input and 18 output bytes each) can run out or be cut: only the distances
        // are checked.
        if (extended == 0 && size - pos > 8 * 2 && length - produced >= 8 * 18) {
            const uint8_t flags = data[pos++];
            for (int bit = 7; bit >= 0; --bit) {
                if ((flags & (1u << bit)) == 0) {
                    out[produced++] = data[pos++];
                    continue;
                }
                const uint8_t b0 = data[pos], b1 = data[pos + 1];
                pos += 2;
                const uint64_t distance = ((static_cast<uint64_t>(b0 & 0x0F) << 8) | b1) + 1;
                if (distance > produced) return RI_LZ77_BEFORE_START;
                lz77_repeat(out, produced, distance, static_cast<uint64_t>(b0 >> 4) + 3);
            }
            continue;
        }
        const uint8_t flags = data[pos++];
        for (int bit = 7; bit >= 0 && produced < length; --bit) {
            if ((flags & (1u << bit)) == 0) {
                if (pos >= size) return RI_LZ77_TRUNCATED_LITERAL;
                out[produced++] = data[pos++];
                continue;
            }
            if (pos >= size) return RI_LZ77_TRUNCATED_MATCH;
            const uint8_t kind = extended != 0 ? data[pos] >> 4 : 2;
            const uint64_t width = kind == 0 ? 3 : kind == 1 ? 4
                                                             : 2;
            if (size - pos < width) return RI_LZ77_TRUNCATED_MATCH;
            const uint8_t* b = data + pos;
            pos += width;
            uint64_t count;
            uint64_t distance;
            if (extended == 0) {
                count = static_cast<uint64_t>(b[0] >> 4) + 3;
                distance = ((static_cast<uint64_t>(b[0] & 0x0F) << 8) | b[1]) + 1;
            } else if (kind == 0) {
                count = ((static_cast<uint64_t>(b[0] & 0x0F) << 4) | (b[1] >> 4)) + 0x11;
                distance = ((static_cast<uint64_t>(b[1] & 0x0F) << 8) | b[2]) + 1;
            } else if (kind == 1) {
                count = ((static_cast<uint64_t>(b[0] & 0x0F) << 12) | (static_cast<uint64_t>(b[1]) << 4) | (b[2] >> 4)) +
                        0x111;
                distance = ((static_cast<uint64_t>(b[2] & 0x0F) << 8) | b[3]) + 1;
            } else {
                count = static_cast<uint64_t>(b[0] >> 4) + 1;
                distance = ((static_cast<uint64_t>(b[0] & 0x0F) << 8) | b[1]) + 1;
            }
            if (distance > produced) return RI_LZ77_BEFORE_START;
            // A copy past the end is cut.
            lz77_repeat(out, produced, distance, count < length - produced ? count : length - produced);
        }
    }
    return RI_LZ77_DONE;
}

uint64_t ri_lz77_length(ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t offset) {
    if (offset > size || size - offset < 4 || data[offset] != 0x10)
        ri_fail(ctx, "invalid LZ77 header at %#zx", static_cast<size_t>(offset));
    return static_cast<uint64_t>(data[offset + 1]) | (static_cast<uint64_t>(data[offset + 2]) << 8) |
           (static_cast<uint64_t>(data[offset + 3]) << 16);
}

ri_buffer* ri_lz77(ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t offset) {
    const auto at = static_cast<size_t>(offset);
    const uint64_t length = ri_lz77_length(ctx, data, size, offset);
    const bool source = data == ctx->source && size == ctx->source_size;
    if (source) {
        if (const ri_decoded_block* block = find_decoded(ctx, offset)) {
            return ri_buf_copy(ctx, reinterpret_cast<const uint8_t*>(block + 1), block->length);
        }
    }
    ri_buffer* out = ri_buf(ctx);
    // A source byte yields at most nine bytes (a two-byte match gives up to 18), so a stream
    // announcing more than its remaining bytes can give fails before outgrowing that: a wrong
    // 24-bit length costs no 16 MiB block.
    const uint64_t most = (size - offset - 4) * 9;
    const uint64_t room = length < most ? length : most;
    ri_reserve(ctx, out, room == 0 ? 1 : room);
    if (length == 0) return out;

    switch (ri_lz77_tokens(data, size, offset + 4, 0, out->data, length)) {
        case RI_LZ77_DONE: break;
        case RI_LZ77_TRUNCATED_FLAGS: ri_fail(ctx, "truncated LZ77 flags at %#zx", at);
        case RI_LZ77_TRUNCATED_LITERAL: ri_fail(ctx, "truncated LZ77 literal at %#zx", at);
        case RI_LZ77_TRUNCATED_MATCH: ri_fail(ctx, "truncated LZ77 match at %#zx", at);
        case RI_LZ77_BEFORE_START: ri_fail(ctx, "invalid LZ77 distance at %#zx", at);
    }
    out->length = length;
    if (source) keep_decoded(ctx, offset, out);
    return out;
}

void ri_section(ri_context* ctx, uint32_t kind, uint32_t content_id, uint32_t version, ri_buffer* buffer) {
    if (ctx->section_count == ctx->section_capacity) {
        const uint64_t capacity = ctx->section_capacity == 0 ? kFirstSectionCapacity : ctx->section_capacity * 2;
        if (capacity > SIZE_MAX / sizeof(ri_section_entry)) ri_fail(ctx, "out of memory");
        void* block = std::realloc(ctx->sections, static_cast<size_t>(capacity) * sizeof(ri_section_entry));
        if (block == nullptr) ri_fail(ctx, "out of memory");
        ctx->sections = static_cast<ri_section_entry*>(block);
        ctx->section_capacity = capacity;
    }
    const uint64_t length = buffer != nullptr ? buffer->length : 0;
    if (ctx->payload_limit != 0 && (length > ctx->payload_limit || ctx->payload_bytes > ctx->payload_limit - length)) {
        ri_fail(ctx, "imported content exceeds the %llu MiB mod pack limit",
                static_cast<unsigned long long>(ctx->payload_limit >> 20));
    }
    ctx->payload_bytes += length;
    ctx->sections[ctx->section_count++] = ri_section_entry{kind, content_id, version, buffer};
}

void ri_group_stamp(ri_context* ctx) {
    ri_buffer* payload = ri_buf(ctx);
    ri_put(ctx, payload, "IMP1", 4);
    ri_u32(ctx, payload, RI_CONVERTER_VERSION);
    ri_section(ctx, 80, 1, 1, payload);
}

void ri_context_release(ri_context* ctx) {
    if (ctx->keep_spares != 0) {
        // Oldest first on the spare list, so the next build's buffers come back in the order
        // (and so with about the sizes) this one asked for them.
        ri_buffer* buffer = ctx->buffers;
        while (buffer != nullptr) {
            ri_buffer* next = buffer->next;
            buffer->prev = nullptr;
            buffer->next = ctx->spares;
            ctx->spares = buffer;
            buffer = next;
        }
    } else {
        free_buffers(ctx->buffers);
        free_buffers(ctx->spares);
        ctx->spares = nullptr;
    }
    ctx->buffers = nullptr;
    while (ctx->decoded != nullptr) {
        ri_decoded_block* next = ctx->decoded->next;
        std::free(ctx->decoded);
        ctx->decoded = next;
    }
    ctx->decoded_bytes = 0;
    std::free(ctx->sections);
    ctx->sections = nullptr;
    ctx->section_count = 0;
    ctx->section_capacity = 0;
}
