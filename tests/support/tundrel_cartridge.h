// A synthetic 12 MiB console cartridge for the Tundrel importer's tests: the header the identity
// step reads, MIO0 blocks (literal-only or with distance references over repeats) and packed and
// expanded display lists planted at the importer's fixed offsets, and the same image in the
// three byte orders. Every plant records its range; an overlapping plant is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

constexpr uint64_t TUNDREL_IMAGE_SIZE = 12582912;

// A MIO0 block of `data` made of literals only.
std::vector<uint8_t> tundrel_mio0_literal(std::span<const uint8_t> data);
// A MIO0 block of `data` that encodes repeats (distances 1, 2 and 4) as back references.
std::vector<uint8_t> tundrel_mio0(std::span<const uint8_t> data);

struct tundrel_image {
    std::vector<uint8_t> bytes;  // big-endian order, TUNDREL_IMAGE_SIZE bytes
    std::vector<std::pair<uint64_t, uint64_t>> planted;

    // Writes bytes at offset; aborts the test program when they overlap a plant or leave the image.
    void plant(uint64_t offset, std::span<const uint8_t> data);
};

// Zero-filled, with the first word 0x80371240 and the game code "ZLVE" revision 0 at 0x3B.
tundrel_image tundrel_image_make();

// The image's bytes in byte order 1 (as is), 2 (16-bit halves swapped) or 3 (words reversed).
std::vector<uint8_t> tundrel_in_order(std::span<const uint8_t> big_endian, int order);

// Big-endian values written at `at`, growing `out` when they pass its end.
void tundrel_set_be16(std::vector<uint8_t>& out, size_t at, uint32_t value);
void tundrel_set_be32(std::vector<uint8_t>& out, size_t at, uint32_t value);

// One expanded display-list command, appended big-endian.
void tundrel_command(std::vector<uint8_t>& list, uint32_t w0, uint32_t w1);
// Expanded commands written over `bytes` from offset `at`, growing it when they pass its end.
void tundrel_commands_at(std::vector<uint8_t>& bytes, uint64_t at, const std::vector<std::pair<uint32_t, uint32_t>>& commands);
// A vertex record: position, texel coordinates x 32, colour (RGBA, red highest).
void tundrel_vertex(std::vector<uint8_t>& out, int16_t x, int16_t y, int16_t z, int16_t s, int16_t t, uint32_t rgba);

// What the synthetic release holds, for the tests that check the converters' output.
namespace tundrel_release_layout {
// Segment 13 (decoded): item tables, the effect images, the palettes and pictures of the item
// art, the item-art display lists with their vertices, the walkers' quad corners and the traffic's
// two lists (each calling the course's list 0x0601C0F0).
constexpr uint32_t kSegment13Size = 0x2D000;
// GP player place 1 holds 50 bytes of index 3 and 50 of index 1; every other place one index.
constexpr uint32_t kLowestItemArtHeight = static_cast<uint32_t>(-74472);  // -20 units, slots 16 and 32
// Racer r's source frame f decodes to {f >> 8, then f & 0xFF repeated}; palette set s holds the
// colour (2s + 1) throughout; the shared palette holds 0x0001; portraits are all 0xF801.
}  // namespace tundrel_release_layout

// The decoded shared data segment the release plants (tests read expected bytes from it).
std::vector<uint8_t> tundrel_segment13();

// The synthetic release in big-endian order, built once per program.
const tundrel_image& tundrel_release();
