/*
 * Fills a synthetic cartridge with the palettes, tile blocks, maps, cell lists and pointer records
 * of the menu screens. Most blocks go to fixed addresses; those reached only through a pointer get
 * theirs from a running free address, and the record that names them stores it through
 * cart_pointer. The small helpers build the bytes, and cart_plant_menus plants them group by
 * group. It returns false at the first plant that fails, leaving the earlier ones on the
 * cartridge.
 */
#include "support/menu_planter.h"

#include <vector>

#include "support/le_bytes.h"

namespace {

using bytes = std::vector<uint8_t>;

// The count is in 16-bit values, so words(16, c) is one 32-byte palette bank.
bytes words(size_t count, uint16_t value) {
    bytes b;
    for (size_t i = 0; i < count; ++i) le_append16(b, value);
    return b;
}

bool lz(synthetic_cartridge& cart, uint64_t at, const bytes& decoded) { return cart_plant_lz77(cart, at, decoded); }

// One cell as three 16-bit attributes: y in the low bits of a0, x in those of a1, tile and palette
// bank in a2.
void put_cell(bytes& b, uint32_t a0, uint32_t a1, uint32_t a2) {
    le_append16(b, a0);
    le_append16(b, a1);
    le_append16(b, a2);
}

// A cell list is a 16-bit count followed by its cells. The bank sits above bit 12: tile 0x128 with
// bank 2 is stored as 0x2128.
bytes one_cell(uint32_t tile, uint32_t bank) {
    bytes b;
    le_append16(b, 1);
    put_cell(b, 0, 0, tile | bank << 12);
    return b;
}

// A map of 32 columns and 20 rows, two bytes an entry, zero outside the window. Both ends of each
// range are included: row 18, column 27 is written at byte 2 * (32 * 18 + 27) = 1206. A row past
// 19 makes le_put16 throw, but a column past 31 would land in the next row.
bytes window_map(uint32_t row0, uint32_t row1, uint32_t col0, uint32_t col1, uint16_t value) {
    bytes b(1280, 0);
    for (uint32_t r = row0; r <= row1; ++r)
        for (uint32_t c = col0; c <= col1; ++c) le_put16(b, 2 * (32 * r + c), value);
    return b;
}

}  // namespace

bool cart_plant_menus(synthetic_cartridge& cart) {
    uint64_t free = MENU_PLANTER_FREE;
    // Hands out free space in steps of 64 bytes, so a request of 8 or 32 takes 64. The 73 requests
    // below use 0x1240 bytes and end at 0x319240, short of the heading lists at 0x31C000; nothing
    // checks this, so keep it in mind when adding blocks.
    const auto next = [&](uint64_t size) {
        const uint64_t at = free;
        free += (size + 0x3F) & ~uint64_t{0x3F};
        return at;
    };
    // Background and affine graphics.
    bytes tiles(96, 0);
    // A tile is 32 bytes with two pixels in each, so 0x11 sets both pixels to 1.
    for (size_t i = 32; i < 64; ++i) tiles[i] = 0x11;
    for (size_t i = 64; i < 96; ++i) tiles[i] = 0x22;
    if (!cart_plant_bytes(cart, 0xAE03C, words(16, 0x001F)) || !cart_plant_bytes(cart, 0x7CD48, words(32, 0x03E0)) ||
        !lz(cart, 0x7D1E8, tiles) || !lz(cart, 0x7DA94, words(1024, 1 | 5 << 12)) ||
        !lz(cart, 0x7DB98, words(1024, 2 | 7 << 12)) || !lz(cart, 0xAE180, bytes(8192, 81)) ||
        !lz(cart, 0xAE7C8, bytes(8192, 81)) || !lz(cart, 0xAEE04, bytes(1024, 0)))
        return false;
    // Object graphics.
    bytes palette = words(32, 0x7C00);
    // Bank 3 follows banks 0 and 1 directly in the block, with no bank 2 between: the block's
    // colours 32 to 47 are the object palette's 48 to 63.
    const bytes bank3 = words(16, 0x7C1F);
    palette.insert(palette.end(), bank3.begin(), bank3.end());
    if (!cart_plant_bytes(cart, 0xAF2C0, palette) || !lz(cart, 0xAF320, bytes(32, 0x33)) ||
        !cart_plant_shared_bytes(cart, 0xC2FA8, lz77_encode(bytes(32, 0))) || !lz(cart, 0xAF778, bytes(32, 0)))
        return false;
    bytes logo;
    le_append16(logo, 1);
    put_cell(logo, 1u << 14, 1u << 14, 0);  // wide, 32 x 8
    if (!cart_plant_bytes(cart, MENU_PLANTER_LOGO_LIST, logo) || !cart_plant_bytes(cart, 0xC8614, one_cell(0, 0)))
        return false;
    for (uint64_t at : {0xC8758, 0xC87A0, 0xC8784})
        if (!cart_plant_bytes(cart, at, one_cell(0, 0))) return false;

    // Menu entry records (all tables, every record the converter or the motion reads).
    if (!lz(cart, 0xB69EC, bytes(32, 0)) || !lz(cart, 0xB6A5C, bytes(32, 0))) return false;
    const uint64_t entry_tiles = next(64);
    if (!lz(cart, entry_tiles, bytes(32, 0x44))) return false;
    struct table {
        uint64_t at;
        uint32_t records;
    };
    // Runs on across all the tables, so no two records share a position: the first record of the
    // fifth table is number 4, at (14, 24). The tile and bank depend on e instead and repeat from
    // table to table.
    uint32_t position = 0;
    for (const table& t : {table{0xD8F94, 1}, {0xD8FA8, 1}, {0xD8FBC, 1}, {0xD8FD0, 1}, {0xD8FE4, 3}, {0xD9020, 3}, {0xD905C, 2}, {0xD9094, 3}, {0xD90D0, 2}}) {
        for (uint32_t e = 0; e < t.records; ++e) {
            const uint64_t list = next(8), colours = next(32);
            // Three pointers, two 16-bit coordinates and a zero word make 20 bytes, the step
            // between records used below.
            bytes record;
            le_append32(record, cart_pointer(list));
            le_append32(record, cart_pointer(entry_tiles));
            le_append32(record, cart_pointer(colours));
            le_append16(record, 10 + position);
            le_append16(record, 20 + position);
            le_append32(record, 0);
            ++position;
            if (!cart_plant_bytes(cart, t.at + 20ull * e, record) ||
                !cart_plant_bytes(cart, list, one_cell(0x1E8 + 64 * e, 8 + e)) ||
                !cart_plant_bytes(cart, colours, words(16, static_cast<uint16_t>(0x0010 + e))))
                return false;
        }
    }

    // Windows.
    bytes window_tiles(32 * 0xC0, 0x55);
    if (!lz(cart, 0xA97F8, window_tiles) || !lz(cart, 0xA9E2C, bytes(32, 0)) || !lz(cart, 0xAA56C, bytes(32, 0)) ||
        !cart_plant_bytes(cart, 0xAAD30, words(5, 0x0200)) || !cart_plant_bytes(cart, 0xAF914, bytes(256, 0x55)) ||
        !lz(cart, MENU_PLANTER_WINDOW_CODE1, window_map(2, 4, 3, 9, 0xC001)) ||
        !lz(cart, 0xAFAA8, window_map(1, 18, 2, 27, 0xC002)) || !lz(cart, 0xAFCD4, window_map(5, 6, 10, 12, 0xC003)))
        return false;

    // Banners, tab sets and tile variants.
    const uint64_t tab_tiles = next(64);
    if (!lz(cart, tab_tiles, bytes(32, 0x66)) || !lz(cart, 0xB7E00, bytes(32, 0)) || !lz(cart, 0xB7E40, bytes(32, 0)) ||
        !lz(cart, 0xB7564, bytes(32, 0)) || !lz(cart, 0xB7594, bytes(32, 0)) || !lz(cart, 0xB8534, bytes(32, 0)))
        return false;
    for (uint64_t at : {0xC8634, 0xC8644, 0xC864C, 0xC8654, 0xC865C})
        if (!cart_plant_bytes(cart, at, one_cell(0x128, 2))) return false;
    // Counts through all five tables, giving each of the 19 entries a palette colour of its own,
    // 0x0300 to 0x0312.
    uint32_t entry = 0;
    for (const table& t : {table{0xD8E9C, 4}, {0xD8EBC, 4}, {0xD8EDC, 6}, {0xD8F0C, 3}, {0xD8F24, 2}}) {
        for (uint32_t j = 0; j < t.records; ++j) {
            const uint64_t colours = next(32);
            // The last entry of the second table gets a zero tile pointer, though its palette is
            // still planted.
            const bool skipped = t.at == 0xD8EBC && j == t.records - 1;
            bytes e;
            le_append32(e, skipped ? 0 : cart_pointer(tab_tiles));
            le_append32(e, cart_pointer(colours));
            if (!cart_plant_bytes(cart, t.at + 8ull * j, e) ||
                !cart_plant_bytes(cart, colours, words(16, static_cast<uint16_t>(0x0300 + entry++))))
                return false;
        }
    }

    // Motion: slot starts and ends, targets, cup positions (menu positions are the records').
    for (uint32_t h = 0; h < 9; ++h) {
        // The starts lie 4 bytes apart, but the ends 20 apart, so only the first 4 bytes of each
        // 20-byte step are written there. A negative y is kept as two's complement: slot 3 starts
        // at (3, 0xFFFD).
        bytes start, end;
        le_append16(start, h);
        le_append16(start, static_cast<uint16_t>(-static_cast<int32_t>(h)));
        le_append16(end, 100 + h);
        le_append16(end, 50 - h);
        if (!cart_plant_bytes(cart, 0xD91E8 + 4ull * h, start) || !cart_plant_bytes(cart, 0xD913C + 20ull * h, end))
            return false;
    }
    bytes targets;
    for (uint16_t i = 1; i <= 10; ++i) le_append16(targets, i);
    if (!cart_plant_bytes(cart, 0xD8E88, targets)) return false;
    for (uint32_t c = 0; c < 5; ++c) {
        bytes p;
        le_append16(p, 200 + c);
        le_append16(p, 8 * c);
        if (!cart_plant_bytes(cart, 0xD9508 + 20ull * c, p)) return false;
    }

    // Headings.
    const uint64_t headers[4] = {0xD90F8, 0xD9230, 0xD95BC, 0xD9588};
    for (uint32_t q = 0; q < 4; ++q) {
        const uint32_t n = 3 + q;
        // Lists 2 and 3 land at 0x31C200 and 0x31C300. The longest, with six cells, is 2 + 6 * 6 =
        // 38 bytes, well inside the 0x100 step.
        const uint64_t list = q == 0 ? 0xC86F4 : q == 1 ? 0xC8828
                                                        : MENU_PLANTER_HEADING_LISTS + 0x100ull * q;
        bytes cells;
        le_append16(cells, n);
        for (uint32_t r = 0; r < n; ++r) put_cell(cells, 2 * r, 16 * r, 0);
        bytes header;
        // The header is the list pointer followed by one pointer for each letter, in the same
        // order as the cells that place them.
        le_append32(header, cart_pointer(list));
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t letter = next(8);
            if (!cart_plant_bytes(cart, letter, one_cell(0, 0))) return false;
            le_append32(header, cart_pointer(letter));
        }
        if (!cart_plant_bytes(cart, list, cells) || !cart_plant_bytes(cart, headers[q], header)) return false;
    }
    return true;
}
