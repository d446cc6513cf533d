// Little-endian field reads for payload views. Payload bytes carry no alignment promise: a
// little-endian host reads a field as one unaligned load (memcpy), any other assembles it from
// single bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

inline uint16_t orvane_le16(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline int16_t orvane_le16s(const uint8_t* p) { return static_cast<int16_t>(orvane_le16(p)); }

inline uint32_t orvane_le32(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline int32_t orvane_le32s(const uint8_t* p) { return static_cast<int32_t>(orvane_le32(p)); }

inline uint64_t orvane_le64(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    return static_cast<uint64_t>(orvane_le32(p)) | (static_cast<uint64_t>(orvane_le32(p + 4)) << 32);
}

// Big-endian reads, for data kept in the byte order of a console that stored it so.
inline uint16_t orvane_be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

inline int16_t orvane_be16s(const uint8_t* p) { return static_cast<int16_t>(orvane_be16(p)); }

inline uint32_t orvane_be32(const uint8_t* p) {
    return (static_cast<uint32_t>(orvane_be16(p)) << 16) | orvane_be16(p + 2);
}

inline void orvane_put_le16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

inline void orvane_put_le32(uint8_t* p, uint32_t value) {
    orvane_put_le16(p, static_cast<uint16_t>(value));
    orvane_put_le16(p + 2, static_cast<uint16_t>(value >> 16));
}

inline void orvane_put_le64(uint8_t* p, uint64_t value) {
    orvane_put_le32(p, static_cast<uint32_t>(value));
    orvane_put_le32(p + 4, static_cast<uint32_t>(value >> 32));
}

inline bool orvane_tag_is(const uint8_t* p, const char (&tag)[5]) { return std::memcmp(p, tag, 4) == 0; }
