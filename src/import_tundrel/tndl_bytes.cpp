#include "import_tundrel/tndl_bytes.h"

#include <cstring>

#include "import_tundrel/tndl_byte_order.h"

void tndl_reorder(uint8_t* out, const uint8_t* bytes, uint64_t size, int order) {
    const uint64_t k = order == TNDL_ORDER_T7S ? 1 : order == TNDL_ORDER_T7Q ? 3 : 0;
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

ri_buffer* tndl_mio0_block(ri_context* ctx, const uint8_t* bytes, uint64_t available, uint64_t* consumed) {
    const uint8_t* h = ri_at(ctx, bytes, available, 0, 16);
    const uint32_t size = tndl_be32(h + 4);
    const uint64_t pair_start = tndl_be32(h + 8);
    const uint64_t literal_start = tndl_be32(h + 12);
    if (std::memcmp(h, "MIO0", 4) != 0 || size < 1 || size > TNDL_MIO0_MAX || pair_start < 16 ||
        literal_start < pair_start || literal_start > available)
        ri_fail(ctx, "TNDL: invalid MIO0 header/size/streams");
    ri_buffer* out = ri_buf_zero(ctx, size);
    uint8_t* o = out->data;
    uint64_t flag_pos = 16, pair_pos = pair_start, literal_pos = literal_start, out_pos = 0;
    uint32_t flags = 0, bits_left = 0;
    while (out_pos < size) {
        if (bits_left == 0) {
            if (flag_pos >= pair_start) ri_fail(ctx, "TNDL: truncated MIO0 mask");
            flags = bytes[flag_pos++];
            bits_left = 8;
        }
        --bits_left;
        if ((flags >> bits_left) & 1) {
            if (literal_pos >= available) ri_fail(ctx, "TNDL: truncated MIO0 literal");
            o[out_pos++] = bytes[literal_pos++];
            continue;
        }
        if (literal_start - pair_pos < 2) ri_fail(ctx, "TNDL: truncated MIO0 pair");
        const uint32_t b0 = bytes[pair_pos], b1 = bytes[pair_pos + 1];
        pair_pos += 2;
        const uint64_t length = (b0 >> 4) + 3;
        const uint64_t distance = ((b0 & 0x0F) << 8 | b1) + 1;
        if (distance > out_pos || length > size - out_pos) ri_fail(ctx, "TNDL: invalid MIO0 back-reference");
        // One byte at a time: a distance below the length repeats the pattern.
        for (uint64_t i = 0; i < length; ++i, ++out_pos) o[out_pos] = o[out_pos - distance];
    }
    if (consumed != nullptr) *consumed = pair_pos > literal_pos ? pair_pos : literal_pos;
    return out;
}

ri_buffer* tndl_mio0(ri_context* ctx, const uint8_t* bytes, uint64_t available) {
    return tndl_mio0_block(ctx, bytes, available, nullptr);
}

uint64_t tndl_mio0_next(ri_context* ctx, uint64_t offset) {
    if (offset >= ctx->source_size) ri_fail(ctx, "TNDL: MIO0 block outside the cartridge");
    uint64_t consumed = 0;
    ri_buffer* block = tndl_mio0_block(ctx, ctx->source + offset, ctx->source_size - offset, &consumed);
    ri_buf_free(ctx, block);
    return (offset + consumed + 3) & ~uint64_t{3};
}
