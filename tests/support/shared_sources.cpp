#include "support/shared_sources.h"

#include <initializer_list>
#include <vector>

#include "support/countdown_planter.h"
#include "support/le_bytes.h"
#include "support/overlay_planter.h"
#include "support/synthetic_course_track.h"

namespace {

using bytes = std::vector<uint8_t>;

constexpr uint64_t kEmptyList = SHARED_SOURCES_CELL_LIST + 0x10;  // no cells
constexpr uint64_t kSevenList = SHARED_SOURCES_CELL_LIST + 0x20;  // 44 bytes
constexpr uint64_t kLongList = SHARED_SOURCES_CELL_LIST + 0x80;   // 26 cells, 158 bytes

bytes pattern(uint64_t offset, uint64_t length) {
    bytes b(length);
    for (uint64_t i = 0; i < length; ++i) b[i] = static_cast<uint8_t>((offset + 7 * i) ^ (i >> 3));
    return b;
}

bool plant_pattern(synthetic_cartridge& cart, uint64_t offset, uint64_t length) {
    return cart_plant_bytes(cart, offset, pattern(offset, length));
}

// A block other groups read too: overlay_byte, as their planters put it.
bool copied(synthetic_cartridge& cart, uint64_t offset, uint64_t length) {
    bytes b(length);
    for (uint64_t i = 0; i < length; ++i) b[i] = overlay_byte(offset + i);
    return cart_plant_shared_bytes(cart, offset, b);
}

// A list of `count` cells, each square 8x8 at tile 257, bank 3: the effect art holds tiles 256
// to 511 and colour banks 3 to 7, as on a real cartridge.
bytes cell_list(uint16_t count) {
    bytes b;
    le_append16(b, count);
    for (uint16_t i = 0; i < count; ++i) {
        le_append16(b, i);  // y
        le_append16(b, i);  // x
        le_append16(b, 0x3000 | 257);
    }
    return b;
}

// A sequence over the given lists, every entry of SHARED_SOURCES_DURATION ticks.
bool plant_sequence(synthetic_cartridge& cart, uint64_t offset, std::initializer_list<uint64_t> lists) {
    bytes b;
    for (uint64_t list : lists) {
        le_append32(b, cart_pointer(list));
        le_append32(b, SHARED_SOURCES_DURATION);
    }
    le_append32(b, 0);
    le_append32(b, 0);
    return cart_plant_bytes(cart, offset, b);
}

bool plant_effects(synthetic_cartridge& cart) {
    if (!copied(cart, 0x66F0C, 8192) || !copied(cart, 0x66E4C, 160)) return false;
    // Particle id 1: five lists and the eighteen sprite records.
    bytes records;
    for (int r = 0; r < 18; ++r) {
        const uint8_t rec[8] = {1, 0, static_cast<uint8_t>(r), 0, static_cast<uint8_t>(r), 0x40, 0x00, 0x31};
        records.insert(records.end(), rec, rec + 8);
    }
    if (!cart_plant_bytes(cart, 0x7AE50, cell_list(1)) || !cart_plant_bytes(cart, 0x7AEEC, cell_list(1)) ||
        !cart_plant_bytes(cart, 0x7AE58, cell_list(1)) || !cart_plant_bytes(cart, 0x7AE60, cell_list(10)) ||
        !cart_plant_bytes(cart, 0x7AEA0, cell_list(12)) || !cart_plant_bytes(cart, 0x7ABB4, records) ||
        !cart_plant_bytes(cart, SHARED_SOURCES_CELL_LIST, cell_list(1)) ||
        !cart_plant_bytes(cart, kEmptyList, cell_list(0)) || !cart_plant_bytes(cart, kSevenList, cell_list(7)) ||
        !cart_plant_bytes(cart, kLongList, cell_list(26)))
        return false;
    // Entry counts and cell bytes as the presentation expects them: id 2 12 and 528, id 3 7 and
    // 50, id 5 2 and 16, id 6 3 and 24, id 7 3 and 174, id 8 1 and 8.
    const uint64_t one = SHARED_SOURCES_CELL_LIST;
    const uint64_t seven = kSevenList;
    if (!plant_sequence(cart, 0xF2F7C, {seven, seven, seven, seven, seven, seven, seven, seven, seven, seven, seven, seven}) ||
        !plant_sequence(cart, SHARED_SOURCES_SEQUENCE_A, {one, one, one, kEmptyList, one, one, one}) ||
        !plant_sequence(cart, 0xF312C, {one, one}) || !plant_sequence(cart, 0xF3014, {one, one, one}) ||
        !plant_sequence(cart, 0xF3158, {kLongList, one, one}) || !plant_sequence(cart, 0xF3180, {one}) ||
        !plant_sequence(cart, SHARED_SOURCES_SEQUENCE_B, {one}) || !plant_sequence(cart, 0xF2EB4, {one}) ||
        !plant_sequence(cart, 0xF2EE4, {one}))
        return false;
    for (uint64_t j = 0; j < 6; ++j)
        if (!plant_sequence(cart, 0xF2CBC + 48 * j, {one})) return false;
    if (!cart_plant_pointer(cart, 0xF2F04, SHARED_SOURCES_SEQUENCE_A)) return false;
    for (uint64_t i = 0; i < 8; ++i)
        if (!cart_plant_pointer(cart, 0xF2F08 + 4 * i, SHARED_SOURCES_SEQUENCE_B)) return false;
    // Battle balloon: 640 tile bytes (tiles 140 to 159) and one 16x16 cell on tile 140, bank 6.
    // Rows of one value, so the LZ77 block ends before the finish banner's at 0x6D210.
    bytes balloon(640);
    for (size_t i = 0; i < balloon.size(); ++i) balloon[i] = static_cast<uint8_t>(0x11 * (1 + i / 64 % 15));
    size_t encoded = 0;
    bytes balloon_cell;
    le_append16(balloon_cell, 1);
    le_append16(balloon_cell, 0xF8);            // y -8
    le_append16(balloon_cell, 0x4000 | 0x1F8);  // size 1, x -8
    le_append16(balloon_cell, 140 | (6 << 12));
    if (!cart_plant_lz77(cart, 0x6D06C, balloon, &encoded) || !cart_plant_bytes(cart, 0x7B534, balloon_cell))
        return false;
    for (uint64_t list : {0x7AFCCull, 0x7AFD4ull, 0x7AFDCull, 0x7AFFCull, 0x7B004ull, 0x7B00Cull, 0x7B014ull,
                          0x7B01Cull, 0x7B024ull, 0x7B044ull, 0x7B04Cull, 0x7B054ull, 0x7AF14ull})
        if (!cart_plant_bytes(cart, list, cell_list(1))) return false;
    return true;
}

bool plant_blocks(synthetic_cartridge& cart, bool drivable) {
    // HUD blocks; the item graphics block (17 words at 0xEE65C) keeps its low twelve bits clear.
    bytes items;
    // Its first four words are zero: the audio rules' table ends there.
    for (int i = 0; i < 17; ++i) le_append16(items, i < 4 ? 0 : static_cast<uint32_t>(i & 7) << 12);
    // The item window: a 4 x 4 map whose centre 2 x 2 shows the item art's tiles 0x70 to 0x73 and
    // whose border names HUD tiles, as on a real cartridge.
    bytes window;
    for (uint16_t i = 0, centre = 0; i < 16; ++i) {
        const bool inside = i == 5 || i == 6 || i == 9 || i == 10;
        le_append16(window, inside ? static_cast<uint16_t>(0x70 + centre++) : static_cast<uint16_t>(0x20 + i));
    }
    if (!copied(cart, 0x62834, 4096) || !copied(cart, 0x62774, 192) || !copied(cart, 0xEE67E, 40) ||
        !cart_plant_bytes(cart, 0xEE6A6, bytes(60, 2)) ||
        !cart_plant_bytes(cart, 0xEE7AC, bytes(12, 3)) || !cart_plant_bytes(cart, 0xEEF88, bytes(4, 4)) ||
        !cart_plant_bytes(cart, 0xEE7BC, bytes(12, 5)) || !copied(cart, 0x6F33C, 1792) ||
        !cart_plant_bytes(cart, 0xEE7CC, window) || !cart_plant_shared_bytes(cart, 0xEE65C, items))
        return false;
    // Collision; 0xEC248 holds the driver source's eight words.
    bytes shared;
    if (drivable) {
        const synthetic_course_collision& c = SYNTHETIC_COURSE_COLLISION;
        bytes offset_x, offset_y, narrow;
        for (size_t i = 0; i < 8; ++i) {
            le_append32(offset_x, static_cast<uint32_t>(c.offset_x[i]));
            le_append32(offset_y, static_cast<uint32_t>(c.offset_y[i]));
            le_append32(shared, static_cast<uint32_t>(c.normal_response[i]));
        }
        for (const int16_t* table : {c.alternate_x, c.alternate_y, c.resultant_x, c.resultant_y})
            for (size_t i = 0; i < 4; ++i) le_append16(narrow, static_cast<uint16_t>(table[i]));
        if (!cart_plant_bytes(cart, 0xEDA74, offset_x) || !cart_plant_bytes(cart, 0xEDA94, offset_y) ||
            !cart_plant_bytes(cart, 0xEC770, narrow) || !cart_plant_shared_bytes(cart, 0xEC248, shared))
            return false;
    } else {
        for (int32_t k = 0; k < 8; ++k) le_append32(shared, static_cast<uint32_t>(-1000 * k));
        if (!plant_pattern(cart, 0xEDA74, 32) || !plant_pattern(cart, 0xEDA94, 32) ||
            !plant_pattern(cart, 0xEC770, 32) || !cart_plant_shared_bytes(cart, 0xEC248, shared))
            return false;
    }
    if (!cart_plant_shared_bytes(cart, 0xEE76C, countdown_speedometer_map()) || !copied(cart, 0x66C0C, 576))
        return false;
    for (uint64_t i = 0; i < 8; ++i)
        if (!cart_plant_pointer(cart, 0xED9AC + 4 * i, SHARED_SOURCES_ITEM_BOXES + 512 * i) ||
            !plant_pattern(cart, SHARED_SOURCES_ITEM_BOXES + 512 * i, 512))
            return false;
    // The marker blocks (0x6720C, 0x66E8C, 0x66ECC) lie inside the effect tiles and palette.
    return plant_pattern(cart, 0x6D71C, 32);
}

bool plant_values(synthetic_cartridge& cart) {
    // Recovery: freeze steps 10, 20, 30; drips -16 to 16.
    const uint8_t freeze[8] = {1, 10, 1, 20, 1, 30, 0, 0};
    const uint8_t drips[9] = {0xF0, 0xF8, 0xFC, 0, 1, 2, 4, 8, 16};
    if (!cart_plant_bytes(cart, 0xF2C48, freeze) || !cart_plant_bytes(cart, 0xF31A0, drips)) return false;
    // Coin motion and volumes.
    bytes motion_a, motion_b, volumes;
    for (int32_t i = 0; i < 9; ++i) le_append32(motion_a, static_cast<uint32_t>(16 * i - 64));
    for (uint32_t i = 0; i < 9; ++i) le_append32(motion_b, 0x80000 * i);
    for (uint32_t v : {64u, 128u, 256u}) le_append16(volumes, v);
    if (!cart_plant_bytes(cart, 0xF2F2C, motion_a) || !cart_plant_bytes(cart, 0xF2F50, motion_b) ||
        !cart_plant_bytes(cart, 0xF2F74, volumes))
        return false;
    // Affine tables: two steps in the long ones, one in the short ones.
    const uint8_t two[9] = {4, 6, 8, 5, 7, 9, 0, 0, 0};
    const uint8_t one[6] = {3, 2, 1, 0, 0, 0};
    if (!cart_plant_bytes(cart, 0xF2AC0, two) || !cart_plant_bytes(cart, 0xF2C54, two) ||
        !cart_plant_bytes(cart, 0xF2C80, one) || !cart_plant_bytes(cart, 0xF2C86, one) ||
        !cart_plant_bytes(cart, 0xF2C8C, one))
        return false;
    // Projection: sizes 3, 2, 1 at x -16, -8, -4; y bytes -32, -16, -8.
    const uint8_t ys[3] = {0xE0, 0xF0, 0xF8};
    if (!cart_plant_bytes(cart, 0xECDDC, ys) || !cart_plant_u16(cart, 0xECDE0, 0xC000 | 0x1F0) ||
        !cart_plant_u16(cart, 0xECDE2, 0x8000 | 0x1F8) || !cart_plant_u16(cart, 0xECDE4, 0x4000 | 0x1FC))
        return false;
    // Driver art and view limits.
    bytes spans, masks, limits;
    for (uint32_t i = 0; i < 16; ++i) le_append16(spans, 128 * i + 127);
    for (uint32_t i = 0; i < 16; ++i) le_append32(masks, (i & 1) ? 0xFFFFFFFFu : 0);
    for (uint8_t i = 0; i < 30; ++i) limits.push_back(static_cast<uint8_t>(i % 19));
    if (!cart_plant_bytes(cart, 0xEC826, spans) || !cart_plant_bytes(cart, 0xEC2C0, masks) ||
        !cart_plant_bytes(cart, 0xEC846, limits))
        return false;
    // Finish schedules: two output rows looping through a jump back to the first.
    for (uint64_t k = 0; k < 8; ++k) {
        const uint8_t rows[16] = {static_cast<uint8_t>(k + 1), 20, 0, 0, 7, 40, 0, 0, 255, 0xFE, 0, 0, 0, 0, 0, 0};
        if (!cart_plant_pointer(cart, 0xF2BF4 + 4 * k, SHARED_SOURCES_SCHEDULES + 0x40 * k) ||
            !cart_plant_bytes(cart, SHARED_SOURCES_SCHEDULES + 0x40 * k, rows))
            return false;
    }
    return true;
}

}  // namespace

bool cart_plant_shared_sources(synthetic_cartridge& cart) {
    return plant_effects(cart) && plant_blocks(cart, false) && plant_values(cart);
}

bool cart_plant_drivable_shared_sources(synthetic_cartridge& cart) {
    return plant_effects(cart) && plant_blocks(cart, true) && plant_values(cart);
}
