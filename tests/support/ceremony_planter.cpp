/*
 * Plants small, recognisable ceremony art, cell lists, pointer tables and actor records at the
 * fixed cartridge offsets they are read from. Targets of pointers are placed first, in free space
 * handed out from CEREMONY_PLANTER_FREE, and the tables are then filled with pointers to them.
 * Many table entries share one target, which keeps the cartridge small but means those entries
 * cannot be told apart by their data. Planting stops with false at the first refusal, and what was
 * planted before it stays.
 */
#include "support/ceremony_planter.h"

#include <initializer_list>
#include <utility>
#include <vector>

#include "support/le_bytes.h"
#include "support/overlay_planter.h"

namespace {

using bytes = std::vector<uint8_t>;

// Writes a halfword count, then three halfwords per cell: y in 8 bits, x in 9 bits, and the bank
// in the top four bits over tile 0. A y of -3 becomes 0xFD, while x 300 fits as it is. One cell
// makes 8 bytes.
bytes list_of(std::initializer_list<std::pair<int, int>> cells, uint32_t bank = 0) {
    bytes b;
    le_append16(b, static_cast<uint16_t>(cells.size()));
    for (const auto& [x, y] : cells) {
        le_append16(b, static_cast<uint16_t>(y & 0xFF));
        le_append16(b, static_cast<uint16_t>(x & 0x1FF));
        le_append16(b, static_cast<uint16_t>(bank << 12));
    }
    return b;
}

// Each byte depends on its cartridge offset, not on its place in the block, so another planter
// using overlay_byte writes the same values wherever the ranges meet.
bool copied(synthetic_cartridge& cart, uint64_t at, uint64_t length) {
    bytes b(length);
    for (uint64_t i = 0; i < length; ++i) b[i] = overlay_byte(at + i);
    return cart_plant_shared_bytes(cart, at, b);
}

bool shared_lz(synthetic_cartridge& cart, uint64_t at, const bytes& decoded) {
    return cart_plant_shared_bytes(cart, at, lz77_encode(decoded));
}

}  // namespace

bool cart_plant_ceremony(synthetic_cartridge& cart) {
    uint64_t free = CEREMONY_PLANTER_FREE;
    // Hands out successive addresses in steps of 64 bytes: a request for 8 advances by 64, one for
    // 352 by 384. Nothing is checked against the amount requested, so callers must ask for enough.
    const auto next = [&](uint64_t size) {
        const uint64_t at = free;
        free += (size + 0x3F) & ~uint64_t{0x3F};
        return at;
    };
    const bytes pixels(32, 0x11);
    // The rating art is 288 bytes decoded but reserves only 64, as it is planted compressed and is
    // one repeated value. The place art is planted raw and needs its full 352.
    const uint64_t cell = next(8), block = next(64), colours = next(32), rating = next(64), place = next(352);
    bytes colour_words;
    for (int i = 0; i < 16; ++i) le_append16(colour_words, 0x0155);
    if (!cart_plant_bytes(cart, cell, list_of({{0, 0}})) || !cart_plant_lz77(cart, block, pixels) ||
        !cart_plant_bytes(cart, colours, colour_words) || !cart_plant_lz77(cart, rating, bytes(288, 0x22)) ||
        !cart_plant_bytes(cart, place, bytes(352, 0x33)))
        return false;
    const auto pointer = [&](uint64_t at, uint64_t target) { return cart_plant_pointer(cart, at, target); };

    // Graphics blocks.
    bytes palette;
    for (int i = 0; i < 256; ++i) le_append16(palette, 0x0222);
    if (!cart_plant_lz77(cart, 0xBF5A4, palette) || !cart_plant_lz77(cart, 0xC18FC, palette)) return false;
    for (uint64_t at : {0xBF788, 0xBF7EC, 0xBFFA8, 0xC0910, 0xC17B8, 0xC17E0})
        if (!cart_plant_lz77(cart, at, pixels)) return false;
    for (uint64_t at : {0xC19C4, 0xC2858, 0xC1A10, 0xC1A38, 0xC1AD8, 0xC1B44, 0xC1BCC, 0xC1C50, 0xC2E60})
        if (!shared_lz(cart, at, bytes(32, 0))) return false;
    if (!cart_plant_lz77(cart, 0xC2420, bytes(2048, 0)) || !cart_plant_lz77(cart, 0xC2654, bytes(2048, 0)) ||
        !cart_plant_lz77(cart, 0xC2330, bytes(1024, 0)) || !cart_plant_lz77(cart, 0xC2830, bytes(64, 0)))
        return false;
    for (const auto& [at, length] : {std::pair<uint64_t, uint64_t>{0x62834, 0x4000}, {0xABEFC, 4096}, {0xAAD3C, 32}, {0xAAD7C, 32}, {0xAAD9C, 32}, {0xAADDC, 32}})
        if (!copied(cart, at, length)) return false;

    // Cell lists in place and behind pointers.
    for (uint64_t at : {0xC9934, 0xC993C, 0xC9954, 0xC996C, 0xC9974, 0xC997C, 0xC9984, 0xC979C})
        if (!cart_plant_bytes(cart, at, list_of({{0, 0}}))) return false;
    // Bank 12 puts 0xC000 in the cell's third halfword.
    if (!cart_plant_bytes(cart, 0xC9944, list_of({{0, 0}}, 12)) ||
        !cart_plant_bytes(cart, CEREMONY_PLANTER_POSITIONS_A, list_of({{10, 1}, {20, 2}, {300, -3}})) ||
        !cart_plant_bytes(cart, 0xC9890, list_of({{5, 7}, {6, 8}})))
        return false;
    for (uint32_t k = 0; k < 23; ++k)
        if (!pointer(0xDBA64 + 4ull * k, cell)) return false;
    for (uint32_t k = 0; k < 10; ++k)
        if (!pointer(0xDBBB8 + 4ull * k, cell)) return false;
    for (uint32_t d = 0; d < 5; ++d)
        if (!pointer(0xDC4F0 + 4ull * d, block)) return false;
    // All eight entries of a table lead to the same block, so only the pointers are distinct, not
    // the art behind them.
    for (uint32_t j = 0; j < 8; ++j)
        if (!pointer(0xDBCE0 + 4ull * j, block) || !pointer(0xDC504 + 4ull * j, rating) ||
            !pointer(0xEE704 + 4ull * j, place))
            return false;
    for (uint32_t i = 0; i < 3; ++i)
        if (!pointer(0xDBE38 + 4ull * i, colours)) return false;
    for (uint32_t k = 0; k < 12; ++k)
        if (!pointer(0xDBD38 + 4ull * k, colours)) return false;
    // The three bytes fit in the four just before the pointer table at 0xDBE38.
    if (!cart_plant_bytes(cart, 0xDBE34, bytes{1, 2, 3}) || !cart_plant_bytes(cart, 0xDC22C, bytes(36, 0x44)))
        return false;

    // Actors: two frames each.
    for (uint32_t a = 0; a < 8; ++a) {
        // Two 8-byte frames and a closing null pointer take 20 of these 24 bytes.
        const uint64_t frames = next(24);
        bytes table;
        for (uint32_t f = 0; f < 2; ++f) {
            le_append32(table, cart_pointer(cell));
            le_append16(table, 3 + f);
            le_append16(table, 0);
        }
        // A zero in place of the next frame's cell pointer ends the table.
        le_append32(table, 0);
        // The entry comes to exactly 16 bytes, the stride of the actor table, so actor 7 lands at
        // 0xDC084.
        bytes entry;
        le_append16(entry, 0x10 + a);
        le_append16(entry, 0x20 + a);
        le_append32(entry, cart_pointer(frames));
        le_append16(entry, 1);
        le_append16(entry, 0);
        le_append16(entry, 0x30 + a);
        le_append16(entry, 0);
        if (!cart_plant_bytes(cart, frames, table) || !cart_plant_bytes(cart, CEREMONY_PLANTER_ACTORS + 16ull * a, entry))
            return false;
    }
    return true;
}
