// A synthetic 4 MiB cartridge image for converter tests: the header bytes the importers look at
// plus whatever a test plants at fixed offsets. Every plant records its byte range and a plant
// that overlaps an earlier one (or leaves the image) is refused, so two fixtures can never
// silently overwrite each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

constexpr uint64_t SYNTHETIC_CARTRIDGE_SIZE = 4194304;
constexpr uint32_t SYNTHETIC_CARTRIDGE_BASE = 0x08000000;  // where the handheld maps the cartridge

struct synthetic_cartridge_range {
    uint64_t begin;
    uint64_t end;  // exclusive
};

struct synthetic_cartridge {
    std::vector<uint8_t> bytes;                      // always SYNTHETIC_CARTRIDGE_SIZE bytes
    std::vector<synthetic_cartridge_range> planted;  // every range written so far
};

// A zero-filled image with the game code "RQTE" at 0xAC and the revision byte 0 at 0xBC
// (both recorded as planted).
synthetic_cartridge synthetic_cartridge_make();

// The cartridge pointer that names an offset of the image.
constexpr uint32_t cart_pointer(uint64_t offset) { return SYNTHETIC_CARTRIDGE_BASE + static_cast<uint32_t>(offset); }

// Each plant returns false, writing nothing, when its range leaves the image or overlaps a
// range planted before.
[[nodiscard]] bool cart_plant_bytes(synthetic_cartridge& cart, uint64_t offset, std::span<const uint8_t> bytes);
// A plant of a block that several converters read: it may overlap earlier plants as long as
// every overlapping byte is identical to what is already planted; any difference refuses it.
[[nodiscard]] bool cart_plant_shared_bytes(synthetic_cartridge& cart, uint64_t offset, std::span<const uint8_t> bytes);
[[nodiscard]] bool cart_plant_u8(synthetic_cartridge& cart, uint64_t offset, uint8_t value);
[[nodiscard]] bool cart_plant_u16(synthetic_cartridge& cart, uint64_t offset, uint16_t value);
[[nodiscard]] bool cart_plant_u32(synthetic_cartridge& cart, uint64_t offset, uint32_t value);
// A little-endian cartridge pointer at `offset` naming `target`.
[[nodiscard]] bool cart_plant_pointer(synthetic_cartridge& cart, uint64_t offset, uint64_t target);
// 15-bit colour words, little-endian, colour n at offset + 2n.
[[nodiscard]] bool cart_plant_palette(synthetic_cartridge& cart, uint64_t offset, std::span<const uint16_t> colours);
// One 8x8 tile from 64 pixel values (row by row): 32 bytes of 4-bit pixels (values 0-15, even
// x in the low nibble) or 64 bytes of 8-bit pixels.
[[nodiscard]] bool cart_plant_tile4(synthetic_cartridge& cart, uint64_t offset, std::span<const uint8_t, 64> pixels);
[[nodiscard]] bool cart_plant_tile8(synthetic_cartridge& cart, uint64_t offset, std::span<const uint8_t, 64> pixels);
// The LZ77 block (type 0x10) of `decoded`; its encoded length goes to *encoded_size when given.
[[nodiscard]] bool cart_plant_lz77(synthetic_cartridge& cart, uint64_t offset, std::span<const uint8_t> decoded,
                                   size_t* encoded_size = nullptr);

// The sine table at 0xE645C that the driver, overlay and menu converters all read: 1,024
// little-endian words, word k = round(32768 sin(2 pi k / 1024)) (q15_sine_table), a real turn
// so that every imported driver can race. Planted as a shared block, so each of their planters
// can plant it.
constexpr uint64_t SYNTHETIC_CARTRIDGE_SINE = 0xE645C;
[[nodiscard]] bool cart_plant_sine_table(synthetic_cartridge& cart);

// Packs 64 pixel values into the 32-byte 4-bit tile layout (even x in the low nibble).
std::vector<uint8_t> tile4_bytes(std::span<const uint8_t, 64> pixels);

// The handheld's LZ77 (type 0x10, 24-bit length, flag bytes read from the top bit, references of
// 3 to 18 bytes up to 4096 back): a plain greedy encoder for fixtures. Decoded data of 16 MiB or
// more cannot be described and gives an empty vector.
std::vector<uint8_t> lz77_encode(std::span<const uint8_t> decoded);
