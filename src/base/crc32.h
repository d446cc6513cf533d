// CRC-32 as used by ZIP (reflected polynomial 0xEDB88320, initial value and final XOR all
// ones): the ZIP reader checks entries with it and the mod installer will too.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of `length` bytes; 0 for no bytes.
uint32_t tova_crc32(const void* bytes, size_t length);

// The mods' name for the same checksum (the archive reader and installer call it so); one
// implementation.
inline uint32_t orvane_crc32(const void* bytes, size_t length) { return tova_crc32(bytes, length); }
