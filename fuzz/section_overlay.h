// Section bytes for the art fuzz targets: random bytes rarely pass a reader's exact-size rules,
// so a target may lay its input over a valid section instead, from an offset the input chooses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The raw bytes, or (with `overlay` and at least two bytes) `valid` with bytes 2.. written from
// offset (byte 0 | byte 1 << 8) mod its size, never past its end.
inline std::vector<uint8_t> fuzz_section_bytes(const std::vector<uint8_t>& valid, const uint8_t* data, size_t size,
                                               bool overlay) {
    if (!overlay || size < 2 || valid.empty()) return std::vector<uint8_t>(data, data + size);
    std::vector<uint8_t> p = valid;
    const size_t at = (size_t(data[0]) | size_t(data[1]) << 8) % p.size();
    for (size_t i = 2; i < size && at + i - 2 < p.size(); ++i) p[at + i - 2] = data[i];
    return p;
}
