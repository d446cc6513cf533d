// The three byte orders in which console cartridge dumps exist, told apart by their first
// word. The game-import job sends any recognised order to the Tundrel importer.
#pragma once

#include <cstdint>

enum tndl_byte_order_kind : int {
    TNDL_ORDER_NONE = 0,  // not a console cartridge image
    TNDL_ORDER_T7B = 1,   // big-endian (first word 0x80371240)
    TNDL_ORDER_T7S = 2,   // 16-bit halves swapped (0x37804012)
    TNDL_ORDER_T7Q = 3,   // little-endian words (0x40123780)
};

// The order of the image's first word read big-endian; 0 for null or fewer than 4 bytes.
int tova_tndl_byte_order(const uint8_t* bytes, uint64_t size);
