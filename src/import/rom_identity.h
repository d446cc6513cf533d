// Identity of the one supported base-game cartridge release: the dump must be exactly 4 MiB
// and its SHA-1 must equal this text. The import check, its failure message and the stamp of
// the title-backgrounds pack all use this one constant.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr uint64_t TOVA_SUPPORTED_ROM_SIZE = 4194304;
constexpr char TOVA_SUPPORTED_ROM_SHA1[] = "9d327c030c3e2d9007990518594f70c3340ac56f";

namespace tova_rom_identity_detail {
constexpr uint8_t nibble(char c) {
    return static_cast<uint8_t>(c >= 'a' ? c - 'a' + 10 : c - '0');
}
constexpr std::array<uint8_t, 20> raw_digest(const char (&hex)[41]) {
    std::array<uint8_t, 20> out{};
    for (size_t i = 0; i < 20; ++i) out[i] = static_cast<uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
    return out;
}
}  // namespace tova_rom_identity_detail

// The same digest as 20 raw bytes (the title-backgrounds stamp stores these).
constexpr std::array<uint8_t, 20> TOVA_SUPPORTED_ROM_SHA1_BYTES =
    tova_rom_identity_detail::raw_digest(TOVA_SUPPORTED_ROM_SHA1);

// 1 when the cartridge is the supported release (exact size and SHA-1), else 0; 0 for null.
int tova_rom_import_supported(const uint8_t* cartridge, uint64_t size);

// The same check against a given 40-digit lowercase SHA-1 text. Test seam: the program always
// goes through tova_rom_import_supported.
int ri_rom_matches(const uint8_t* cartridge, uint64_t size, const char* expected_sha1_hex);
