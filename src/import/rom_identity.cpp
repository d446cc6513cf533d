#include "import/rom_identity.h"

#include <cstring>

#include "base/sha.h"

int ri_rom_matches(const uint8_t* cartridge, uint64_t size, const char* expected_sha1_hex) {
    if (cartridge == nullptr || expected_sha1_hex == nullptr || size != TOVA_SUPPORTED_ROM_SIZE) return 0;
    uint8_t digest[20];
    char text[41];
    tova_sha1(cartridge, static_cast<size_t>(size), digest);
    tova_hex(digest, sizeof digest, text);
    // The 40 digits and the terminating zero: a longer or shorter expected text never matches.
    return std::strncmp(text, expected_sha1_hex, sizeof text) == 0 ? 1 : 0;
}

int tova_rom_import_supported(const uint8_t* cartridge, uint64_t size) {
    return ri_rom_matches(cartridge, size, TOVA_SUPPORTED_ROM_SHA1);
}
