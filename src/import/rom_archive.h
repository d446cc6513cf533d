// Cartridge dumps kept inside ZIP archives: finds the one entry that holds the dump and
// extracts it (stored or deflated, CRC-checked) from an archive already in memory.
#pragma once

#include <cstddef>
#include <cstdint>

// True when the bytes begin with a ZIP local file header (an archive with a prefix is not one).
bool tova_rom_zip_detect(const uint8_t* bytes, size_t size);

// Extracts the first central-directory file whose name ends in one of the ";"-separated
// extensions (any letter case), else the archive's only file. The entry's uncompressed size
// must be 1..limit bytes. Returns 1 with a newly allocated copy (release with free) and its
// size; 0 with *out = nullptr, *out_size = 0 and one line in message. The archive stays the caller's.
int tova_rom_zip_extract(const uint8_t* archive, size_t size, const char* extensions, uint64_t limit,
                         uint8_t** out, size_t* out_size, char* message, size_t message_size);
