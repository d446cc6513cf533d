/*
 * Fills a synthetic cartridge with predictable overlay data, so that a test can work out the
 * expected bytes from an offset or an index. Copied blocks and record patterns take their bytes
 * from overlay_byte, and compressed blocks from overlay_lz_byte. Patterns, pointer tables and
 * small tables are built in place. Planting stops at the first failure and returns false, leaving
 * the earlier blocks planted.
 */
#include "support/overlay_planter.h"

#include <vector>

#include "support/le_bytes.h"

namespace {

using bytes = std::vector<uint8_t>;

struct block {
    uint64_t offset;
    uint64_t length;
};

// Every block the group copies as stored.
constexpr block kCopied[] = {
    {0x6C38C, 2048},
    {0x6D00C, 96},
    {0x7B998, 16},
    {0x62774, 192},
    {0x62834, 8192},
    {0x6F53C, 128},
    {0x655AC, 768},
    {0x6524C, 768},
    {0x66C0C, 512},
    {0x64C6C, 8},
    {0xAAE3C, 2048},
    {0xAB7FC, 448},
    {0xACAFC, 3072},
    {0xABEFC, 2048},
    {0x9B8A0, 32},
    {0xAACF0, 64},
    {0xEE67E, 40},
    {0x9B8C0, 20},
    {0xAAD7C, 32},
    {0xAAD3C, 32},
    {0x6590C, 2816},
};

struct lz_block {
    uint64_t offset;
    uint32_t seed;
    uint64_t length;
};

// The length is the decoded size. Seeds lie 16 apart and the index adds at most 12, so no two
// blocks share an even-byte value.
constexpr lz_block kLz[] = {
    {0x6D210, 1, 2048},
    {0x9BE28, 2, 1280},
    {0x9BD7C, 3, 768},
    {0x9B8D4, 4, 2048},
    {0x9B4CC, 5, 2048},
};

// Two size words come before the entries, so 1 x 6 and 2 x 3 both take 4 + 12 = 16 bytes.
bytes pattern(uint16_t width, uint16_t height, uint32_t first) {
    bytes b;
    le_append16(b, width);
    le_append16(b, height);
    for (uint32_t k = 0; k < uint32_t{width} * height; ++k) le_append16(b, first + k);
    return b;
}

}  // namespace

uint8_t overlay_byte(uint64_t offset) {
    // The digit glyphs and the record patterns are tile map entries of the results boards and
    // the HUD: each names one of the tiles those boards hold (0x40 + k, resp. 0x100 + k, bank 0).
    const auto entry_byte = [](uint64_t at, uint32_t first) {
        // Two bytes share an entry, low byte first: with first = 0x100, bytes 2 and 3 are the
        // halves of 0x101.
        const uint32_t entry = first + static_cast<uint32_t>(at / 2);
        return static_cast<uint8_t>(at % 2 == 0 ? entry : entry >> 8);
    };
    if (offset >= OVERLAY_DIGITS && offset < OVERLAY_DIGITS + 40) return entry_byte(offset - OVERLAY_DIGITS, 0x40);
    if (offset >= OVERLAY_RECORD_PATTERNS && offset < OVERLAY_RECORD_PATTERNS + 360)
        return entry_byte(offset - OVERLAY_RECORD_PATTERNS, 0x100);
    // Takes bits 24 to 31 of the product; offset 1 gives 0x9E. The value depends on the offset
    // alone, not on the block it is read through.
    return static_cast<uint8_t>((offset * 0x9E3779B1u) >> 24);
}

uint8_t overlay_lz_byte(uint32_t seed, uint64_t index) {
    // Odd bytes are the high halves of the maps' entries: their low two bits (tile bits 8 and 9)
    // stay clear, so each entry names one of the boards' 512 tiles.
    const uint8_t value = static_cast<uint8_t>(seed * 16 + index % 13);
    // With seed 1, byte 2 is 0x12 and byte 3 is 0x13 cut to 0x10, so the entry 0x1012 names tile
    // 0x12.
    return index % 2 == 1 ? static_cast<uint8_t>(value & 0xFC) : value;
}

bool cart_plant_overlays(synthetic_cartridge& cart) {
    for (const block& b : kCopied) {
        bytes data(b.length);
        for (uint64_t i = 0; i < b.length; ++i) data[i] = overlay_byte(b.offset + i);
        if (!cart_plant_shared_bytes(cart, b.offset, data)) return false;
    }
    for (const lz_block& b : kLz) {
        bytes decoded(b.length);
        for (uint64_t i = 0; i < b.length; ++i) decoded[i] = overlay_lz_byte(b.seed, i);
        if (!cart_plant_lz77(cart, b.offset, decoded)) return false;
    }
    if (!cart_plant_bytes(cart, 0xDB798, pattern(1, 6, 0x100)) || !cart_plant_bytes(cart, 0xDB7A8, pattern(1, 6, 0x1F0)))
        return false;
    // One run of 30 pointers fills three adjacent tables, so the order matters: 4 scoreboard rows,
    // 6 time board rows from +16 (0xDB7C8), then 20 records from +40 (0xDB7E0).
    bytes pointers;
    for (uint64_t i = 0; i < 10; ++i) le_append32(pointers, cart_pointer(OVERLAY_ROW_PATTERNS + 32 * i));
    for (uint64_t i = 0; i < 20; ++i) le_append32(pointers, cart_pointer(OVERLAY_RECORD_PATTERNS + 18 * i));
    if (!cart_plant_bytes(cart, OVERLAY_ROW_POINTERS, pointers)) return false;
    for (uint32_t i = 0; i < 10; ++i) {
        // Steps of 16 exceed the 6 entries of a pattern, so patterns share none: i = 3 starts at
        // 0x1B0, i = 5 at 0x410.
        const uint32_t first = i < 4 ? 0x180 + 16 * i : 0x400 + 16 * (i - 4);
        if (!cart_plant_bytes(cart, OVERLAY_ROW_PATTERNS + 32 * i, pattern(2, 3, first))) return false;
    }
    // Twenty records of nine entries without size words; record 1 starts at entry 9, which is
    // 0x109.
    bytes records(360);
    for (uint64_t i = 0; i < records.size(); ++i) records[i] = overlay_byte(OVERLAY_RECORD_PATTERNS + i);
    if (!cart_plant_bytes(cart, OVERLAY_RECORD_PATTERNS, records)) return false;
    if (!cart_plant_sine_table(cart)) return false;
    bytes identities;
    // Counts down from 7, so no word equals its own index and a lookup cannot be mistaken for the
    // index itself.
    for (uint32_t i = 0; i < 8; ++i) le_append32(identities, 7 - i);
    return cart_plant_shared_bytes(cart, 0xD97B0, identities) && cart_plant_bytes(cart, 0xDB6E0, bytes{4, 3, 2, 1, 0});
}
