// Ghost files for the ghost targets: a valid file of a given key and record, and an input laid
// over it. Inputs below a whole file are laid over the valid one (byte 0 chooses which sizes and
// hashes are made consistent again, bytes 1..96 replace the header, the rest is the identity
// text), so that every check is reached; a whole file stands as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/fnv.h"
#include "hosts/ghost_store.h"

inline std::vector<uint8_t> ghost_file_base(const orvane_time_trial_record_key& key,
                                            const orvane_time_trial_ghost_record& record) {
    std::vector<uint8_t> file(ORVANE_GHOST_FILE_READ_LIMIT);
    file.resize(orvane_time_trial_ghost_file_build(&key, &record, nullptr, file.data()));
    return file;
}

inline std::vector<uint8_t> ghost_file_shaped(const uint8_t* data, size_t size, const std::vector<uint8_t>& base) {
    if (size >= ORVANE_GHOST_FILE_BASE_SIZE || size == 0) return std::vector<uint8_t>(data, data + size);
    auto put32 = [](uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    };
    std::vector<uint8_t> file = base;
    const uint8_t mode = data[0];
    const size_t header = size - 1 < ORVANE_GHOST_FILE_HEADER_SIZE ? size - 1 : ORVANE_GHOST_FILE_HEADER_SIZE;
    std::memcpy(file.data(), data + 1, header);
    file.insert(file.end(), data + 1 + header, data + size);
    const uint32_t identity = static_cast<uint32_t>(file.size() - ORVANE_GHOST_FILE_BASE_SIZE);
    if (mode & 1) {
        std::memcpy(file.data(), "TOVAGH01", 8);
        put32(&file[8], identity != 0 ? 2 : 1);
        put32(&file[12], static_cast<uint32_t>(file.size()));
        put32(&file[80], 4096);
        put32(&file[88], identity);
        put32(&file[92], identity != 0 ? tova_fnv1a32(&file[ORVANE_GHOST_FILE_BASE_SIZE], identity) : 0);
    }
    if (mode & 2) put32(&file[84], tova_fnv1a32(&file[ORVANE_GHOST_FILE_HEADER_SIZE], 4096));
    return file;
}
