/*
 * Fills a synthetic cartridge with minimal data for the character selection, course selection and
 * records screens. One cell list, one tile block and one palette are planted first in the free
 * area, and most of the pointer tables written afterwards lead back to those three. Larger or
 * distinct data takes further space from the same running address, while the rest goes straight to
 * fixed offsets.
 */
#include "support/selection_planter.h"

#include <vector>

#include "support/course_planter.h"
#include "support/le_bytes.h"

namespace {

using bytes = std::vector<uint8_t>;

// The result is 2 * count bytes, low byte first, so words(16, 0x0123) fills a 32-byte palette.
bytes words(size_t count, uint16_t value) {
    bytes b;
    for (size_t i = 0; i < count; ++i) le_append16(b, value);
    return b;
}

// Eight bytes: the cell count, then y, x and the tile word of the single cell. Offset 6 is
// therefore the tile word, which the turn list below overwrites.
bytes one_cell() {
    bytes b;
    le_append16(b, 1);
    le_append16(b, 0);
    le_append16(b, 0);
    le_append16(b, 0);
    return b;
}

bool lz(synthetic_cartridge& cart, uint64_t at, const bytes& decoded) { return cart_plant_lz77(cart, at, decoded); }
// Encodes first and plants the stream as shared bytes, so another planter of the same offset has
// to agree on the encoded bytes, not only on the decoded picture.
bool shared_lz(synthetic_cartridge& cart, uint64_t at, const bytes& decoded) {
    return cart_plant_shared_bytes(cart, at, lz77_encode(decoded));
}

}  // namespace

// Stops at the first plant that fails and returns false; what was planted before stays on the
// cartridge.
bool cart_plant_selection(synthetic_cartridge& cart) {
    uint64_t free = SELECTION_PLANTER_FREE;
    // Reserves space in steps of 64 bytes: next(8) moves on by 0x40, next(512) by 0x200. It checks
    // no upper limit, and the call order fixes every address, so a new call in the middle shifts
    // all later blocks.
    const auto next = [&](uint64_t size) {
        const uint64_t at = free;
        free += (size + 0x3F) & ~uint64_t{0x3F};
        return at;
    };
    const uint64_t cell = next(8), tile_block = next(64), colours = next(32);
    if (!cart_plant_bytes(cart, cell, one_cell()) || !lz(cart, tile_block, bytes(32, 0x77)) ||
        !cart_plant_bytes(cart, colours, words(16, 0x0123)))
        return false;
    const auto pointer = [&](uint64_t at, uint64_t target) { return cart_plant_pointer(cart, at, target); };

    // Character graphics.
    for (uint64_t at : {0xAFE60, 0xB042C, 0xB05BC})
        if (!lz(cart, at, bytes(32, 0))) return false;
    if (!cart_plant_bytes(cart, 0xAFE40, words(16, 0x0200))) return false;
    bytes turn = one_cell();
    // The word becomes 0xF280.
    le_put16(turn, 6, 0x280 | 15 << 12);  // the view tiles in the turn palette's bank
    if (!cart_plant_bytes(cart, 0xC888C, one_cell()) || !cart_plant_bytes(cart, 0xC8944, turn)) return false;
    for (uint32_t s = 0; s < 9; ++s) {
        // Records are 20 bytes apart. The head covers bytes 0 to 11 and the tail bytes 16 to 19;
        // bytes 12 to 15 are not written here.
        const uint64_t record = 0xD9130 + 20ull * s;
        bytes head(12, 0), tail;
        le_put32(head, 0, cart_pointer(cell));
        le_append16(tail, s);
        le_append16(tail, 0);
        if (!cart_plant_bytes(cart, record, head) || !cart_plant_bytes(cart, record + 16, tail) ||
            !pointer(0xD93D0 + 4ull * s, tile_block))
            return false;
        // Slots 1 to 8 get an explicit zero word instead of a pointer.
        if (s == 0 ? !pointer(0xD93F4, cell) : !cart_plant_u32(cart, 0xD93F4 + 4ull * s, 0)) return false;
    }
    for (uint32_t n = 0; n < 8; ++n) {
        if (!pointer(0xD9E28 + 8ull * n, colours) || !cart_plant_u32(cart, 0xD9790 + 4ull * n, n)) return false;
        for (uint32_t k = 0; k < 3; ++k) {
            // Two frames of tick count and tile pointer, 16 bytes. Character 2 with k = 1 has
            // index 7: its frame count goes to 0xD9D84, its table pointer to 0xD9DE4, and its
            // ticks are 1 and 4.
            const uint64_t table = next(16);
            bytes frames;
            le_append32(frames, 1);
            le_append32(frames, cart_pointer(tile_block));
            le_append32(frames, 3 + k);
            le_append32(frames, cart_pointer(tile_block));
            if (!cart_plant_u32(cart, 0xD9D68 + 4ull * (3 * n + k), 2) ||
                !pointer(SELECTION_PLANTER_FRAME_TABLES + 4ull * (3 * n + k), table) ||
                !cart_plant_bytes(cart, table, frames))
                return false;
        }
    }
    const uint64_t slice = next(512);
    if (!cart_plant_bytes(cart, slice, bytes(512, 0x11))) return false;
    for (uint32_t f = 0; f < 8; ++f)
        if (!pointer(0xD945C + 4ull * f, slice)) return false;
    bytes indexes(64);
    // Values wrap within 0 to 7, matching the eight slice pointers above; byte 9 holds 1.
    for (uint32_t v = 0; v < 64; ++v) indexes[v] = static_cast<uint8_t>(v % 8);
    if (!cart_plant_bytes(cart, 0xD9344, indexes)) return false;
    for (uint32_t j = 0; j < 4; ++j)
        if (!pointer(0xD93A8 + 4ull * j, cell) || !pointer(0xD93B8 + 4ull * j, cell) ||
            !cart_plant_bytes(cart, 0xD93C8 + 2ull * j, bytes{static_cast<uint8_t>(j), 0xFE}))
            return false;

    // Course selection graphics.
    for (uint64_t at : {0xB7720, 0xB9950, 0xB0848, 0xB83A4})
        if (!lz(cart, at, bytes(32, 0))) return false;
    if (!shared_lz(cart, 0xB0E28, bytes(32, 0)) || !lz(cart, 0xB06DC, words(16, 0x0044)) ||
        !lz(cart, 0xB07E4, words(16, 0x0088)) || !cart_plant_bytes(cart, 0xB75C0, words(80, 0x0100)))
        return false;
    for (uint64_t at : {0x7DCB4, 0x7DDC8, 0x7DEDC, 0x7DFF8, 0x7E10C})
        if (!lz(cart, at, words(1024, 1 | 7 << 12))) return false;
    if (!cart_plant_bytes(cart, 0xAE07C, words(80, 0x0010)) || !cart_plant_bytes(cart, 0xAE11C, bytes(100, 0x21)) ||
        !cart_plant_bytes(cart, 0x7CD88, words(560, 0x0008)) || !cart_plant_bytes(cart, 0xBB5A0, words(80, 0x0400)) ||
        !cart_plant_bytes(cart, 0xB1398, words(16, 0x7FFF)))
        return false;
    for (uint32_t c = 0; c < 5; ++c)
        if (!pointer(0xD94A0 + 4ull * c, colours) || !pointer(0xD94FC + 20ull * c, cell) ||
            !pointer(0xD9628 + 4ull * c, tile_block))
            return false;
    for (uint64_t at : {0xC8DAC, 0xC8D9C, 0xC8A58, 0xC96D4, 0xC8FE4, 0xC8F60})
        if (!cart_plant_bytes(cart, at, one_cell())) return false;
    // Covers of the race courses (GP cups).
    bytes cover;
    for (uint32_t t = 0; t < 81; ++t)
        for (uint32_t i = 0; i < 64; ++i) cover.push_back(static_cast<uint8_t>(t % 16));
    // These sizes must hold the encoded streams. The cover is 81 * 64 = 5,184 bytes decoded and
    // fits only because its runs compress well; less regular pixels could run into the palette
    // behind it.
    const uint64_t cover_tiles = next(1024), cover_palette = next(64);
    if (!lz(cart, cover_tiles, cover) || !lz(cart, cover_palette, words(16, 0x0321))) return false;
    // Indexes 4 to 23 are twenty headers, 0x40 bytes apart; 0 to 3 get no cover here.
    for (uint32_t index = 4; index < 24; ++index) {
        const uint64_t header = COURSE_PLANTER_HEADERS + 0x40ull * index;
        if (!pointer(header + 36, cover_tiles) || !pointer(header + 40, cover_palette)) return false;
    }

    // Records screen and ghosts.
    if (!cart_plant_bytes(cart, 0xB2310, words(32, 0x0210)) || !cart_plant_bytes(cart, 0xB23B0, words(32, 0x0110)) ||
        !cart_plant_bytes(cart, 0x7D694, bytes(512, 0x12)) || !lz(cart, 0x79F18, words(1024, 0)) ||
        !lz(cart, 0xB3718, bytes(32, 0)) || !lz(cart, 0xB2068, words(256, 0x0042)) ||
        !lz(cart, 0xB3424, bytes(576, 0x34)) || !lz(cart, 0xB2C38, bytes(1024, 0)))
        return false;
    // Paired by position with the counts below. At 8 bytes a frame the six tables lie back to
    // back, so raising a count would run into the next table or past the last.
    const uint64_t tables[6] = {SELECTION_PLANTER_GHOST_TABLES, 0xD9694, 0xD9724, 0xD9734, 0xD96D4, 0xD96E4};
    const uint32_t counts[6] = {2, 8, 2, 8, 2, 8};
    for (uint32_t i = 0; i < 6; ++i) {
        const uint64_t lists[2] = {next(8), next(8)};
        if (!cart_plant_bytes(cart, lists[0], one_cell()) || !cart_plant_bytes(cart, lists[1], one_cell())) return false;
        bytes frames;
        for (uint32_t f = 0; f < counts[i]; ++f) {
            // Frame 5 of an eight-frame table points to lists[1] and holds 15; both frames of a
            // two-frame table use lists[0].
            le_append32(frames, cart_pointer(lists[counts[i] == 8 ? f % 2 : 0]));
            le_append32(frames, 10 + f);
        }
        if (!cart_plant_bytes(cart, tables[i], frames)) return false;
    }

    // Rank glyphs and the three sets.
    if (!lz(cart, 0xB0EB0, bytes(1024, 0x56))) return false;
    for (uint32_t s = 0; s < 3; ++s) {
        // Sixteen 4-byte pointers fill the 64 bytes exactly.
        const uint64_t table = next(64);
        for (uint32_t m = 0; m < 16; ++m)
            if (!pointer(table + 4ull * m, tile_block)) return false;
        if (!pointer(0xD961C + 4ull * s, colours) || !pointer(0xDBE28 + 4ull * s, table)) return false;
    }
    return true;
}
