#include "base/inflate.h"

#include <cstring>

namespace {

constexpr int kMaxBits = 15;
constexpr int kMaxLitLen = 286;  // usable literal/length symbols in a dynamic header
constexpr int kMaxDist = 30;
constexpr int kFixedLitLen = 288;

// Codes of up to kFastBits bits are found with one table look-up; longer ones bit by bit.
constexpr int kFastBits = 10;

// A canonical prefix code: how many codes of each length, and the symbols ordered by code.
// fast[] is indexed by the next kFastBits input bits (first bit lowest) and holds the symbol
// shifted left by 4 plus its code length, or 0 when no code of at most kFastBits bits matches.
struct huffman {
    uint16_t count[kMaxBits + 1];
    uint16_t symbol[kFixedLitLen];
    uint16_t fast[1u << kFastBits];
};

// Loads whole input bytes while at least one more fits in the 32-bit buffer.
inline void refill(tova_inflate_state* s) {
    while (s->bit_count <= 24 && s->in_pos < s->in_len) {
        s->bit_buf |= uint32_t(s->in[s->in_pos++]) << s->bit_count;
        s->bit_count += 8;
    }
}

// Takes `need` (0..16) bits, least significant first. False when the input runs out.
bool take_bits(tova_inflate_state* s, uint32_t need, uint32_t* value) {
    uint32_t buf = s->bit_buf;
    while (s->bit_count < need) {
        if (s->in_pos >= s->in_len) return false;
        buf |= uint32_t(s->in[s->in_pos++]) << s->bit_count;
        s->bit_count += 8;
    }
    *value = buf & ((uint32_t(1) << need) - 1);
    s->bit_buf = buf >> need;
    s->bit_count -= need;
    return true;
}

// Fills counts and the symbol table from code lengths; fails only for an over-subscribed
// code. Incomplete codes (even empty ones) are accepted and fail later if a missing code is read.
bool build_huffman(huffman* h, const uint8_t* lengths, int n) {
    std::memset(h->count, 0, sizeof h->count);
    for (int i = 0; i < n; i++) h->count[lengths[i]]++;
    int left = 1;
    for (int len = 1; len <= kMaxBits; len++) {
        left <<= 1;
        left -= h->count[len];
        if (left < 0) return false;
    }
    uint16_t offset[kMaxBits + 1];
    offset[1] = 0;
    for (int len = 1; len < kMaxBits; len++) offset[len + 1] = uint16_t(offset[len] + h->count[len]);
    for (int i = 0; i < n; i++)
        if (lengths[i] != 0) h->symbol[offset[lengths[i]]++] = uint16_t(i);

    // Canonical codes in symbol order; each short code fills every slot whose low bits are
    // its bit-reversed code.
    std::memset(h->fast, 0, sizeof h->fast);
    uint32_t next[kMaxBits + 1];
    uint32_t code = 0;
    for (int len = 1; len <= kMaxBits; len++) {
        next[len] = code;
        code = (code + h->count[len]) << 1;
    }
    for (int i = 0; i < n; i++) {
        int len = lengths[i];
        if (len == 0) continue;
        uint32_t c = next[len]++;
        if (len > kFastBits) continue;
        uint32_t reversed = 0;
        for (int b = 0; b < len; b++) reversed |= ((c >> b) & 1u) << (len - 1 - b);
        for (uint32_t slot = reversed; slot < (1u << kFastBits); slot += 1u << len)
            h->fast[slot] = uint16_t((i << 4) | len);
    }
    return true;
}

// Reads one symbol: a short code by table, otherwise bit by bit against the per-length counts;
// -1 on a missing code or no input.
int decode_symbol(tova_inflate_state* s, const huffman* h) {
    refill(s);
    uint32_t entry = h->fast[s->bit_buf & ((1u << kFastBits) - 1)];
    if (entry != 0 && (entry & 15u) <= s->bit_count) {
        s->bit_buf >>= entry & 15u;
        s->bit_count -= entry & 15u;
        return int(entry >> 4);
    }
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; len++) {
        uint32_t bit;
        if (!take_bits(s, 1, &bit)) return -1;
        code |= int(bit);
        int count = h->count[len];
        if (code - first < count) return h->symbol[index + (code - first)];
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    return -1;
}

constexpr uint16_t kLengthBase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Literals and length/distance pairs of one block, up to and including end-of-block.
bool inflate_codes(tova_inflate_state* s, const huffman* lencode, const huffman* distcode) {
    for (;;) {
        int sym = decode_symbol(s, lencode);
        if (sym < 0) return false;
        if (sym < 256) {
            if (s->out_len >= s->out_cap) return false;
            s->out[s->out_len++] = uint8_t(sym);
            continue;
        }
        if (sym == 256) return true;
        sym -= 257;
        if (sym >= 29) return false;
        uint32_t extra;
        if (!take_bits(s, kLengthExtra[sym], &extra)) return false;
        size_t length = kLengthBase[sym] + extra;
        int dsym = decode_symbol(s, distcode);
        if (dsym < 0 || dsym >= kMaxDist) return false;
        if (!take_bits(s, kDistExtra[dsym], &extra)) return false;
        size_t distance = kDistBase[dsym] + extra;
        if (distance > s->out_len) return false;
        if (length > s->out_cap - s->out_len) return false;
        // Byte by byte when the reference overlaps what it writes, so it repeats what it has
        // just written; a block copy gives the same bytes otherwise.
        uint8_t* dst = s->out + s->out_len;
        const uint8_t* src = dst - distance;
        if (distance >= length) std::memcpy(dst, src, length);
        else
            for (size_t i = 0; i < length; i++) dst[i] = src[i];
        s->out_len += length;
    }
}

bool inflate_stored(tova_inflate_state* s) {
    // The rest of the current byte is padding; whole bytes already in the buffer go back.
    s->in_pos -= s->bit_count / 8;
    s->bit_buf = 0;
    s->bit_count = 0;
    if (s->in_len - s->in_pos < 4) return false;
    const uint8_t* p = s->in + s->in_pos;
    uint32_t len = uint32_t(p[0]) | uint32_t(p[1]) << 8;
    uint32_t nlen = uint32_t(p[2]) | uint32_t(p[3]) << 8;
    if (len != (~nlen & 0xFFFFu)) return false;
    s->in_pos += 4;
    if (s->in_len - s->in_pos < len) return false;
    if (s->out_cap - s->out_len < len) return false;
    if (len != 0) std::memcpy(s->out + s->out_len, s->in + s->in_pos, len);
    s->in_pos += len;
    s->out_len += len;
    return true;
}

bool inflate_fixed(tova_inflate_state* s) {
    uint8_t lengths[kFixedLitLen];
    int i = 0;
    for (; i < 144; i++) lengths[i] = 8;
    for (; i < 256; i++) lengths[i] = 9;
    for (; i < 280; i++) lengths[i] = 7;
    for (; i < kFixedLitLen; i++) lengths[i] = 8;
    huffman lencode, distcode;
    build_huffman(&lencode, lengths, kFixedLitLen);
    for (i = 0; i < kMaxDist; i++) lengths[i] = 5;
    build_huffman(&distcode, lengths, kMaxDist);
    return inflate_codes(s, &lencode, &distcode);
}

bool inflate_dynamic(tova_inflate_state* s) {
    static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint32_t hlit, hdist, hclen;
    if (!take_bits(s, 5, &hlit) || !take_bits(s, 5, &hdist) || !take_bits(s, 4, &hclen)) return false;
    int nlen = int(hlit) + 257, ndist = int(hdist) + 1, ncode = int(hclen) + 4;
    if (nlen > kMaxLitLen || ndist > kMaxDist) return false;

    uint8_t lengths[kMaxLitLen + kMaxDist];
    std::memset(lengths, 0, sizeof lengths);
    for (int i = 0; i < ncode; i++) {
        uint32_t len;
        if (!take_bits(s, 3, &len)) return false;
        lengths[kOrder[i]] = uint8_t(len);
    }
    huffman lencode, distcode;
    if (!build_huffman(&lencode, lengths, 19)) return false;

    int index = 0;
    while (index < nlen + ndist) {
        int sym = decode_symbol(s, &lencode);
        if (sym < 0) return false;
        if (sym < 16) {
            lengths[index++] = uint8_t(sym);
            continue;
        }
        uint8_t len = 0;
        uint32_t repeat;
        if (sym == 16) {
            if (index == 0) return false;
            len = lengths[index - 1];
            if (!take_bits(s, 2, &repeat)) return false;
            repeat += 3;
        } else if (sym == 17) {
            if (!take_bits(s, 3, &repeat)) return false;
            repeat += 3;
        } else {
            if (!take_bits(s, 7, &repeat)) return false;
            repeat += 11;
        }
        if (index + int(repeat) > nlen + ndist) return false;
        while (repeat--) lengths[index++] = len;
    }
    if (lengths[256] == 0) return false;  // a block that could never end
    if (!build_huffman(&lencode, lengths, nlen)) return false;
    if (!build_huffman(&distcode, lengths + nlen, ndist)) return false;
    return inflate_codes(s, &lencode, &distcode);
}

}  // namespace

int inflate_all(tova_inflate_state* s) {
    if (s == nullptr || (s->in == nullptr && s->in_len != 0) || (s->out == nullptr && s->out_cap != 0)) return 0;
    if (s->in_pos > s->in_len || s->out_len > s->out_cap) return 0;
    for (;;) {
        uint32_t last, type;
        if (!take_bits(s, 1, &last) || !take_bits(s, 2, &type)) return 0;
        bool ok;
        switch (type) {
            case 0: ok = inflate_stored(s); break;
            case 1: ok = inflate_fixed(s); break;
            case 2: ok = inflate_dynamic(s); break;
            default: ok = false; break;
        }
        if (!ok) return 0;
        if (last) {
            // Whole bytes read ahead into the buffer were never used.
            s->in_pos -= s->bit_count / 8;
            s->bit_buf &= (uint32_t(1) << (s->bit_count % 8)) - 1;
            s->bit_count %= 8;
            return 1;
        }
    }
}

int orvane_inflate(const uint8_t* in, size_t in_len, uint8_t* out, size_t out_len) {
    if (in == nullptr || (out == nullptr && out_len != 0)) return 0;
    tova_inflate_state s{};
    s.in = in;
    s.in_len = in_len;
    s.out = out;
    s.out_cap = out_len;
    return inflate_all(&s) == 1 && s.out_len == out_len ? 1 : 0;
}
