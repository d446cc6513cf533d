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
