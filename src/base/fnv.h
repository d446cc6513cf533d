// FNV-1a, 32 bits: the cheap, stable hash of the program's own checksums (frames, states,
// records). Continue a hash over several pieces by passing the previous result as `hash`.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t TOVA_FNV1A32_OFFSET = 0x811C9DC5u;
constexpr uint32_t TOVA_FNV1A32_PRIME = 16777619u;

inline uint32_t tova_fnv1a32_update(uint32_t hash, const void* bytes, size_t length) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i) hash = (hash ^ p[i]) * TOVA_FNV1A32_PRIME;
    return hash;
}

inline uint32_t tova_fnv1a32(const void* bytes, size_t length) {
    return tova_fnv1a32_update(TOVA_FNV1A32_OFFSET, bytes, length);
}

namespace tova_fnv_detail {
// A zero byte only multiplies by the prime, so a run of k high zero bytes is one multiply by
// prime^k: these are prime^0 .. prime^(N - 1), N = 9 unless said.
template <typename T, T Prime, int N = 9>
struct prime_powers {
    T p[N];
    constexpr prime_powers() : p{} {
        p[0] = 1;
        for (int i = 1; i < N; ++i) p[i] = static_cast<T>(p[i - 1] * Prime);
    }
};
inline constexpr prime_powers<uint32_t, TOVA_FNV1A32_PRIME> powers32{};

// How many low bytes of `v` hold set bits (0 for zero).
inline unsigned used_bytes(uint64_t v) { return v == 0 ? 0 : (64 - static_cast<unsigned>(__builtin_clzll(v)) + 7) / 8; }
}  // namespace tova_fnv_detail

namespace tova_fnv_detail {
// The same as feeding the `length` (<= 8) little-endian bytes of `value`, with the high zero
// bytes folded into one multiply: the per-tick state checksums feed mostly small values.
template <typename T, T Prime>
inline T feed_le(T hash, uint64_t value, unsigned length, const prime_powers<T, Prime>& powers) {
    const unsigned used = used_bytes(value);
    const unsigned n = used < length ? used : length;
    if (n == 0) return static_cast<T>(hash * powers.p[length]);
    for (unsigned i = 0; i + 1 < n; ++i)
        hash = static_cast<T>((hash ^ static_cast<uint8_t>(value >> (8 * i))) * Prime);
    // The last set byte's multiply and the zero bytes' after it are one multiply.
    return static_cast<T>((hash ^ static_cast<uint8_t>(value >> (8 * (n - 1)))) * powers.p[length - n + 1]);
}
}  // namespace tova_fnv_detail

inline uint32_t tova_fnv1a32_le(uint32_t hash, uint64_t value, unsigned length) {
    return tova_fnv_detail::feed_le(hash, value, length, tova_fnv_detail::powers32);
}

// The 64-bit variant, for digests that need the wider hash.
constexpr uint64_t TOVA_FNV1A64_OFFSET = 0xCBF29CE484222325ull;
constexpr uint64_t TOVA_FNV1A64_PRIME = 0x100000001B3ull;

inline uint64_t tova_fnv1a64_update(uint64_t hash, const void* bytes, size_t length) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i) hash = (hash ^ p[i]) * TOVA_FNV1A64_PRIME;
    return hash;
}

inline uint64_t tova_fnv1a64(const void* bytes, size_t length) {
    return tova_fnv1a64_update(TOVA_FNV1A64_OFFSET, bytes, length);
}

namespace tova_fnv_detail {
inline constexpr prime_powers<uint64_t, TOVA_FNV1A64_PRIME> powers64{};
}  // namespace tova_fnv_detail

// The 64-bit twin of tova_fnv1a32_le.
inline uint64_t tova_fnv1a64_le(uint64_t hash, uint64_t value, unsigned length) {
    return tova_fnv_detail::feed_le(hash, value, length, tova_fnv_detail::powers64);
}

// The hash after `count` zero bytes from `hash`: a zero byte only multiplies by the prime, so
// the run is one multiply by prime^count (which a constant `count` makes a constant).
constexpr uint64_t tova_fnv1a64_zero_factor(uint64_t count) {
    uint64_t factor = 1, base = TOVA_FNV1A64_PRIME;
    for (; count != 0; count >>= 1, base *= base)
        if (count & 1) factor *= base;
    return factor;
}

namespace tova_fnv_detail {
// prime^0 .. prime^255, for the zero bytes a stream holds back.
template <typename T, T Prime>
inline constexpr prime_powers<T, Prime, 256> stream_powers_of{};
}  // namespace tova_fnv_detail

// A running FNV-1a fed whole little-endian values, the same hash as feeding their bytes one by
// one. A zero byte only multiplies by the prime, so the zero bytes after a value's highest set
// byte (and whole zero values) are held back and multiplied in together with the next set
// byte's multiply, which has to happen anyway: the serial multiply chain walks only the bytes
// up to each value's highest set byte. Start with {offset, 0}; read with tova_fnv_stream_result.
template <typename T, T Prime>
struct tova_fnv_stream {
    T hash;            // the hash before the `pending` zero bytes fed last
    unsigned pending;  // zero bytes fed and not yet multiplied in; at most 247 between feeds
};
using tova_fnv1a32_stream = tova_fnv_stream<uint32_t, TOVA_FNV1A32_PRIME>;
using tova_fnv1a64_stream = tova_fnv_stream<uint64_t, TOVA_FNV1A64_PRIME>;

// Feeds the `length` (<= 8) low bytes of `value`, little-endian.
template <typename T, T Prime>
inline __attribute__((always_inline)) void tova_fnv_stream_feed(tova_fnv_stream<T, Prime>* stream, uint64_t value,
                                                                unsigned length) {
    const auto& powers = tova_fnv_detail::stream_powers_of<T, Prime>.p;
    if (length < 8) value &= (uint64_t{1} << (8 * length)) - 1;
    if (value == 0) {
        stream->pending += length;
        if (stream->pending > 247) {
            stream->hash = static_cast<T>(stream->hash * powers[stream->pending]);
            stream->pending = 0;
        }
        return;
    }
    const unsigned used = tova_fnv_detail::used_bytes(value);
    T h = static_cast<T>(stream->hash * powers[stream->pending]);
    // A fixed ladder rather than a loop: one jump per value, every step unrolled.
    switch (used) {
        case 8:
            h = static_cast<T>((h ^ static_cast<uint8_t>(value)) * Prime);
            value >>= 8;
            [[fallthrough]];
        case 7:
            h = static_cast<T>((h ^ static_cast<uint8_t>(value)) * Prime);
            value >>= 8;
            [[fallthrough]];
        case 6:
            h = static_cast<T>((h ^ static_cast<uint8_t>(value)) * Prime);
            value >>= 8;
            [[fallthrough]];
        case 5:
            h = static_cast<T>((h ^ static_cast<uint8_t>(value)) * Prime);
            value >>= 8;
            [[fallthrough]];
        case 4:
            h = static_cast<T>((h ^ static_cast<uint8_t>(value)) * Prime);
            value >>= 8;
            [[fallthrough]];
        case 3:
            h = static_cast<T>((h ^ static_cast<uint8_t>(value)) * Prime);
            value >>= 8;
            [[fallthrough]];
        case 2:
            h = static_cast<T>((h ^ static_cast<uint8_t>(value)) * Prime);
            value >>= 8;
            [[fallthrough]];
        default: h = static_cast<T>(h ^ static_cast<uint8_t>(value));
    }
    // The last set byte's multiply waits with the zero bytes above it.
    stream->hash = h;
    stream->pending = length - used + 1;
}

// The hash of everything fed so far.
template <typename T, T Prime>
inline T tova_fnv_stream_result(const tova_fnv_stream<T, Prime>& stream) {
    return static_cast<T>(stream.hash * tova_fnv_detail::stream_powers_of<T, Prime>.p[stream.pending]);
}

// A block of hash input that repeats from call to call (a palette, a table that rarely
// changes), fed at the cost of one multiply once seen. Feeding a fixed byte sequence S maps a
// running hash h to F(h) = (h >> 8) * (256 * prime^|S|) + F(h & 0xFF): xor with a byte touches
// only the low byte, and a product's low byte depends only on the factors' low bytes, so two
// hashes with the same low byte stay the same multiple apart byte after byte. The block keeps
// F(L) for every low byte L it met and the step 256 * prime^|S|, which depends only on how many
// bytes the block feeds: a block whose bytes change (but not their count) forgets only F(L).
template <typename T>
struct tova_fnv_block {
    T step;
    T at[256];
    uint64_t known[4];  // a bit per low byte whose F(L) is in `at`
    uint8_t stepped;
};

template <typename T>
inline void tova_fnv_block_forget(tova_fnv_block<T>* block) {
    for (uint64_t& word : block->known) word = 0;
}

// The hash after the block's bytes, from `hash`; feed(h) must feed the block's bytes from h.
// A zero-initialised block is ready; call tova_fnv_block_forget when its bytes changed.
template <typename T, typename Feed>
inline T tova_fnv_block_feed(tova_fnv_block<T>* block, T hash, Feed feed) {
    if (block->stepped == 0) {
        block->step = static_cast<T>(feed(T{256}) - feed(T{0}));
        block->stepped = 1;
    }
    const unsigned low = static_cast<unsigned>(hash & 0xFF);
    uint64_t& word = block->known[low >> 6];
    const uint64_t bit = uint64_t{1} << (low & 63);
    if ((word & bit) == 0) {
        block->at[low] = feed(static_cast<T>(low));
        word |= bit;
    }
    return static_cast<T>((hash >> 8) * block->step + block->at[low]);
}
