/*
 * Assembles the first four bytes with shifts, so the result does not depend on the host's own byte
 * order, and accepts three exact values.
 */
#include "import_tundrel/tndl_byte_order.h"

int tova_tndl_byte_order(const uint8_t* bytes, uint64_t size) {
    if (bytes == nullptr || size < 4) return TNDL_ORDER_NONE;
    const uint32_t word = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                          static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    switch (word) {
        case 0x80371240: return TNDL_ORDER_T7B;
        case 0x37804012: return TNDL_ORDER_T7S;
        case 0x40123780: return TNDL_ORDER_T7Q;
        default: return TNDL_ORDER_NONE;
    }
}
