/*
 * Plants the data the title converter reads, each block at the cartridge address where it is
 * looked up. Most blocks have a fixed address; the frame tiles and the entries' cell lists go into
 * free space instead, and pointers to them are planted in tables. The first plant that fails ends
 * the work with false and leaves the earlier blocks in place, so a cartridge is usable only after
 * true.
 */
#include "support/title_planter.h"

#include <vector>

#include "support/le_bytes.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes words(size_t count, uint16_t value) {
    bytes b;
    for (size_t i = 0; i < count; ++i) le_append16(b, value);
    return b;
}

bool lz(synthetic_cartridge& cart, uint64_t at, const bytes& decoded) { return cart_plant_lz77(cart, at, decoded); }

// An 8-byte list of one 8x8 cell at (0, 0).
bytes one_cell(uint32_t tile, uint32_t bank) {
    bytes b;
    le_append16(b, 1);
    le_append16(b, 0);
    le_append16(b, 0);
    // The tile number sits below the bank, which takes the top four bits: tile 160 in bank 10
    // gives 0xA0A0.
    le_append16(b, tile | bank << 12);
    return b;
}

// 32 x rows map entries, all zero but `value` in map rows [row0, row1) and columns [col0, col1).
bytes map(uint32_t rows, uint32_t row0, uint32_t row1, uint32_t col0, uint32_t col1, uint16_t value) {
    bytes b(2ull * 32 * rows, 0);
    // Equal bounds run no pass, so a call with four zero bounds yields an empty map.
    for (uint32_t r = row0; r < row1; ++r)
        for (uint32_t c = col0; c < col1; ++c) le_put16(b, 2 * (32 * r + c), value);
    return b;
}

}  // namespace

bool cart_plant_title(synthetic_cartridge& cart) {
    uint64_t free = TITLE_PLANTER_FREE;
    const auto next = [&](uint64_t size) {
        const uint64_t at = free;
        // Sizes are rounded up to 256 bytes, so both a 64-byte and an 8-byte request move the next
        // block on by 0x100.
        free += (size + 0xFF) & ~uint64_t{0xFF};
        return at;
    };
    // Palettes.
    const uint64_t variants[3] = {0xCDAE4, 0xCDB78, 0xCDC0C};
    for (uint16_t v = 0; v < 3; ++v)
        if (!lz(cart, variants[v], words(32, static_cast<uint16_t>((v + 1) * 0x0421)))) return false;
    if (!lz(cart, 0xCD9A0, words(64, 0x7FFF)) || !lz(cart, 0xCDA9C, words(16, 0x03E0)) ||
        !lz(cart, 0xCDAC4, words(16, 0x03E0)) || !cart_plant_bytes(cart, 0xD5CA0, words(16, 0x7C00)))
        return false;
    // Eight rows of 16 colours, 256 bytes in all. Row 5, colour 10 is 5 * 0x0421 + 10 = 0x14AF,
    // while row 3 is computed as row 0 to give a step without a visible change.
    bytes rows;
    for (uint16_t s = 0; s < 8; ++s)
        for (uint16_t c = 0; c < 16; ++c)
            le_append16(rows, c >= 10 && c <= 13 ? static_cast<uint16_t>((s == 3 ? 0 : s) * 0x0421 + c) : 1);
    if (!cart_plant_bytes(cart, 0xD5CC0, rows)) return false;

    // Background tiles, maps and frames.
    bytes tiles(128, 0);
    for (size_t i = 0; i < 64; ++i) tiles[i] = 0x77;  // cleared by the converter
    // At 32 bytes a tile, these bytes are tile 2, with the value 10 in both pixels of each byte.
    // The maps below draw it in bank 7, which makes colour 7 * 16 + 10 = 122.
    for (size_t i = 64; i < 96; ++i) tiles[i] = 0xAA;
    if (!lz(cart, 0xCEBB4, tiles) || !lz(cart, 0xD0060, bytes(32, 0))) return false;
    for (uint64_t at : {0xD0DE0, 0xD1D20, 0xD2BA8, 0xD3A90})
        if (!lz(cart, at, bytes(32, 0))) return false;
    if (!lz(cart, 0xCDCA0, bytes(32, 0)) || !lz(cart, 0xD4794, map(32, 0, 0, 0, 0, 0)) ||
        !lz(cart, 0xD4E10, map(32, 10, 30, 0, 32, 2 | 7 << 12)) ||
        !lz(cart, 0xD53D8, map(32, 10, 30, 0, 32, 2 | 7 << 12)) || !lz(cart, 0xD58F8, map(32, 0, 0, 0, 0, 0)) ||
        !lz(cart, 0xD455C, map(32, 4, 6, 0, 2, 256 | 1 << 12)) || !lz(cart, 0xD49FC, map(64, 0, 0, 0, 0, 0)))
        return false;
    for (uint32_t i = 0; i < 5; ++i) {
        // The reserved space holds the encoded block, which can be longer than the 32 bytes it
        // decodes to.
        const uint64_t at = next(64);
        if (!lz(cart, at, bytes(32, static_cast<uint8_t>((i + 1) * 0x11))) ||
            !cart_plant_pointer(cart, 0xD8E6C + 4ull * i, at))
            return false;
    }

    // Object tiles: the first block puts tiles 160 and 161 at 0x1400, the second tile 328 at 0x2900.
    bytes first(64, 0xCC);
    // The second half of the block is tile 161; tile 160 keeps 0xCC, pixel value 12. A tile's
    // offset is its number times 32, so 160 gives 0x1400.
    for (size_t i = 32; i < 64; ++i) first[i] = 0x99;
    if (!lz(cart, 0xCAE78, first) || !lz(cart, 0xCB62C, bytes(32, 0x11))) return false;
    for (uint64_t at : {0xCBA10, 0xCC1F0, 0xCC748, 0xCCCEC, 0xCC8F4})
        if (!lz(cart, at, bytes(32, 0))) return false;
    if (!lz(cart, 0xCAC64, words(256, 0x001F))) return false;
    bytes cycle;
    for (uint16_t k = 0; k < 16; ++k) {
        const bytes row = words(16, static_cast<uint16_t>(0x0400 + k));
        cycle.insert(cycle.end(), row.begin(), row.end());
    }
    if (!lz(cart, TITLE_CYCLE_TABLE, cycle)) return false;
    bytes rotation;
    for (uint16_t t : TITLE_ROTATION) le_append16(rotation, t);
    if (!cart_plant_bytes(cart, 0xCAE70, rotation)) return false;

    // Entries n = 0, 1, 2 behind the pointer tables; chrome and sprite lists in place.
    if (!cart_plant_bytes(cart, 0xD8E64, bytes{0, 1, 2})) return false;
    for (uint32_t n = 0; n < 3; ++n) {
        // The five frame blocks took 0x310000 to 0x3104FF, so entry 0 has its plain list at
        // 0x310500 and its selected list at 0x310600. The lists are planted as they are, not as
        // LZ77.
        const uint64_t plain = next(8), selected = next(8);
        if (!cart_plant_bytes(cart, plain, one_cell(328, 0)) || !cart_plant_bytes(cart, selected, one_cell(160, 10)) ||
            !cart_plant_pointer(cart, 0xD8E4C + 4ull * n, plain) ||
            !cart_plant_pointer(cart, 0xD8E34 + 4ull * n, selected))
            return false;
    }
    for (uint64_t at : {0xD8B14, 0xD8BAC, 0xD8BA4, 0xD8C44})
        if (!cart_plant_bytes(cart, at, one_cell(161, 9))) return false;
    for (uint64_t at : {0xD8DDC, 0xD8B9C})
        if (!cart_plant_bytes(cart, at, one_cell(328, 1))) return false;
    return true;
}
