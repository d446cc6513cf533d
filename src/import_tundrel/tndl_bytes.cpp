#include "import_tundrel/tndl_bytes.h"

#include <cstring>

#include "import_tundrel/tndl_byte_order.h"

void tndl_reorder(uint8_t* out, const uint8_t* bytes, uint64_t size, int order) {
    const uint64_t k = order == TNDL_ORDER_T7S ? 1 : order == TNDL_ORDER_T7Q ? 3
                                                                             : 0;
    if (k == 0) {
        std::memcpy(out, bytes, size);
        return;
    }
    for (uint64_t w = 0; w + 4 <= size; w += 4)
        for (uint64_t i = 0; i < 4; ++i) out[w + i] = bytes[w + (i ^ k)];
}

ri_buffer* tndl_normalize(ri_context* ctx, const uint8_t* bytes, uint64_t size) {
    const int order = tova_tndl_byte_order(bytes, size);
    if (bytes == nullptr || size < 4 || size % 4 != 0 || order == TNDL_ORDER_NONE)
        ri_fail(ctx, "TNDL: invalid T7Q byte order or truncated word");
    ri_buffer* out = ri_buf(ctx);
    ri_reserve(ctx, out, size);
    tndl_reorder(out->data, bytes, size, order);
    out->length = size;
    return out;
}

namespace {

struct mio0_header {
    uint32_t size;
    uint64_t pair_start;
    uint64_t literal_start;
};

mio0_header mio0_read_header(ri_context* ctx, const uint8_t* bytes, uint64_t available) {
    const uint8_t* h = ri_at(ctx, bytes, available, 0, 16);
    const mio0_header header{tndl_be32(h + 4), tndl_be32(h + 8), tndl_be32(h + 12)};
    if (std::memcmp(h, "MIO0", 4) != 0 || header.size < 1 || header.size > TNDL_MIO0_MAX || header.pair_start < 16 ||
        header.literal_start < header.pair_start || header.literal_start > available)
        ri_fail(ctx, "TNDL: invalid MIO0 header/size/streams");
    return header;
}

// The most a flag byte's eight steps can write.
constexpr uint64_t kByteSpan = 8 * 18;

// The reference's bytes, always 18 of them (what passes the reference's own length is written
// over by the steps after it; the caller makes sure 18 bytes fit in the output). From a distance
// of 8 on, words of 8 read only bytes already final. Nearer, the output repeats the `distance`
// bytes before it: a distance dividing 8 fills a word with them, the others go byte by byte.
[[gnu::always_inline]] inline void mio0_copy18(uint8_t* o, uint64_t out_pos, uint64_t distance) {
    uint8_t* to = o + out_pos;
    const uint8_t* from = to - distance;
    uint64_t word;
    if (distance >= 8) {
        std::memcpy(&word, from, 8);
        std::memcpy(to, &word, 8);
        std::memcpy(&word, from + 8, 8);
        std::memcpy(to + 8, &word, 8);
        std::memcpy(&word, from + 10, 8);
        std::memcpy(to + 10, &word, 8);
        return;
    }
    if (distance == 1) {
        word = from[0] * uint64_t{0x0101010101010101};
    } else if (distance == 2) {
        uint16_t pair;
        std::memcpy(&pair, from, 2);
        word = pair * uint64_t{0x0001000100010001};
    } else if (distance == 4) {
        uint32_t quad;
        std::memcpy(&quad, from, 4);
        word = quad * uint64_t{0x0000000100000001};
    } else {
        for (int i = 0; i < 18; ++i) to[i] = from[i];
        return;
    }
    std::memcpy(to, &word, 8);
    std::memcpy(to + 8, &word, 8);
    std::memcpy(to + 16, &word, 2);
}

// Walks the streams of a block whose header checked out, writing the output when `Write`:
// stepping over a block needs the same checks and the same end but no output, so a reference
// then costs one step rather than one per byte. The input bytes the block occupies.
template <bool Write>
uint64_t mio0_walk(ri_context* ctx, const uint8_t* bytes, uint64_t available, const mio0_header& header, uint8_t* o) {
    const uint32_t size = header.size;
    const uint64_t pair_start = header.pair_start, literal_start = header.literal_start;
    uint64_t flag_pos = 16, pair_pos = pair_start, literal_pos = literal_start, out_pos = 0;
    uint32_t flags = 0, bits_left = 0;
    while (out_pos < size) {
        if (bits_left == 0) {
            if (flag_pos >= pair_start) ri_fail(ctx, "TNDL: truncated MIO0 mask");
            flags = bytes[flag_pos++];
            bits_left = 8;
            // Far from the ends of the output and of both streams, none of the byte's eight
            // steps can end the block or run out of input: only the distances are checked.
            if (size - out_pos >= kByteSpan && available - literal_pos >= 8 && literal_start - pair_pos >= 16) {
                for (int bit = 7; bit >= 0; --bit) {
                    if ((flags >> bit) & 1) {
                        if constexpr (Write) o[out_pos] = bytes[literal_pos];
                        ++out_pos;
                        ++literal_pos;
                        continue;
                    }
                    const uint32_t b0 = bytes[pair_pos], b1 = bytes[pair_pos + 1];
                    pair_pos += 2;
                    const uint64_t distance = ((b0 & 0x0F) << 8 | b1) + 1;
                    if (distance > out_pos) ri_fail(ctx, "TNDL: invalid MIO0 back-reference");
                    if constexpr (Write) mio0_copy18(o, out_pos, distance);
                    out_pos += (b0 >> 4) + 3;
                }
                bits_left = 0;
                continue;
            }
        }
        --bits_left;
        if ((flags >> bits_left) & 1) {
            if (literal_pos >= available) ri_fail(ctx, "TNDL: truncated MIO0 literal");
            if constexpr (Write) o[out_pos] = bytes[literal_pos];
            ++out_pos;
            ++literal_pos;
            continue;
        }
        if (literal_start - pair_pos < 2) ri_fail(ctx, "TNDL: truncated MIO0 pair");
        const uint32_t b0 = bytes[pair_pos], b1 = bytes[pair_pos + 1];
        pair_pos += 2;
        const uint64_t length = (b0 >> 4) + 3;
        const uint64_t distance = ((b0 & 0x0F) << 8 | b1) + 1;
        if (distance > out_pos || length > size - out_pos) ri_fail(ctx, "TNDL: invalid MIO0 back-reference");
        if constexpr (Write) {
            if (size - out_pos >= 18) {
                mio0_copy18(o, out_pos, distance);
            } else {
                for (uint64_t i = 0; i < length; ++i) o[out_pos + i] = o[out_pos + i - distance];
            }
        }
        out_pos += length;
    }
    return pair_pos > literal_pos ? pair_pos : literal_pos;
}

}  // namespace

ri_buffer* tndl_mio0_block(ri_context* ctx, const uint8_t* bytes, uint64_t available, uint64_t* consumed) {
    const mio0_header header = mio0_read_header(ctx, bytes, available);
    // Not cleared first: a finished walk has written every byte, and a failed one leaves no output.
    ri_buffer* out = ri_buf(ctx);
    ri_reserve(ctx, out, header.size);
    out->length = header.size;
    const uint64_t used = mio0_walk<true>(ctx, bytes, available, header, out->data);
    if (consumed != nullptr) *consumed = used;
    return out;
}

ri_buffer* tndl_mio0(ri_context* ctx, const uint8_t* bytes, uint64_t available) {
    return tndl_mio0_block(ctx, bytes, available, nullptr);
}

uint64_t tndl_mio0_next(ri_context* ctx, uint64_t offset) {
    if (offset >= ctx->source_size) ri_fail(ctx, "TNDL: MIO0 block outside the cartridge");
    const uint8_t* block = ctx->source + offset;
    const uint64_t available = ctx->source_size - offset;
    const uint64_t consumed = mio0_walk<false>(ctx, block, available, mio0_read_header(ctx, block, available), nullptr);
    return (offset + consumed + 3) & ~uint64_t{3};
}
