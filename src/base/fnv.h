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
// prime^k: these are prime^0 .. prime^8 in each width.
template <typename T, T Prime>
struct prime_powers {
    T p[9];
    constexpr prime_powers() : p{} {
        p[0] = 1;
        for (int i = 1; i < 9; ++i) p[i] = static_cast<T>(p[i - 1] * Prime);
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
    for (unsigned i = 0; i < n; ++i) hash = static_cast<T>((hash ^ static_cast<uint8_t>(value >> (8 * i))) * Prime);
    return static_cast<T>(hash * powers.p[length - n]);
}
}  // namespace tova_fnv_detail

inline uint32_t tova_fnv1a32_le(uint32_t hash, uint64_t value, unsigned length) {
    return tova_fnv_detail::feed_le(hash, value, length, tova_fnv_detail::powers32);
}

// The same as tova_fnv1a32_le(hash, value, 4) for a value known to fit 8 or 16 bits: a fixed
// number of steps, no branch on the value.
inline uint32_t tova_fnv1a32_u8_word(uint32_t hash, uint8_t value) {
    return (hash ^ value) * tova_fnv_detail::powers32.p[4];
}
inline uint32_t tova_fnv1a32_u16_word(uint32_t hash, uint16_t value) {
    hash = (hash ^ static_cast<uint8_t>(value)) * TOVA_FNV1A32_PRIME;
    return (hash ^ static_cast<uint8_t>(value >> 8)) * tova_fnv_detail::powers32.p[3];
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
