// Section bytes for the art fuzz targets: random bytes rarely pass a reader's exact-size rules,
// so a target may lay its input over a valid section instead, from an offset the input chooses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The raw bytes, or (with `overlay` and at least two bytes) `valid` with bytes 2.. written from
// offset (byte 0 | byte 1 << 8) mod its size, never past its end. Into `out`, whose storage a
// target may keep from one input to the next.
inline void fuzz_section_fill(std::vector<uint8_t>& out, const std::vector<uint8_t>& valid, const uint8_t* data,
                              size_t size, bool overlay) {
    if (!overlay || size < 2 || valid.empty()) {
        out.assign(data, data + size);
        return;
    }
    out.assign(valid.begin(), valid.end());
    const size_t at = (size_t(data[0]) | size_t(data[1]) << 8) % out.size();
    for (size_t i = 2; i < size && at + i - 2 < out.size(); ++i) out[at + i - 2] = data[i];
}

inline std::vector<uint8_t> fuzz_section_bytes(const std::vector<uint8_t>& valid, const uint8_t* data, size_t size,
                                               bool overlay) {
    std::vector<uint8_t> p;
    fuzz_section_fill(p, valid, data, size, overlay);
    return p;
}
