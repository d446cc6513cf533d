/*
 * Turns a bounce angle into a response entry: other kinds pass through as stops, a zero angle
 * becomes the stop kind, and the rest take a braking value from the table.
 */
#include "pack/normal_response.h"

int orvane_source_normal_response_produce(uint8_t kind, uint16_t angle, const orvane_normal_response_table* table,
                                          orvane_normal_response* out) {
    if (table == nullptr || table->entries == nullptr || out == nullptr) return 1;
    if (table->count < 8) return 3;
    orvane_normal_response entry{kind, 1, 0, 0, 0};
    if (kind == ORVANE_NORMAL_RESPONSE_KIND) {
        if (angle == 0) {
            entry.kind = ORVANE_NORMAL_RESPONSE_STOP_KIND;
        } else {
            int32_t magnitude = static_cast<int16_t>(angle);
            if (magnitude < 0) magnitude = -magnitude;
            // The cap keeps the index within 0 to 7: angle 0xF000 is -4096, giving 4096 >> 11 = 2,
            // while 0x8000 is capped and gives 7.
            if (magnitude > 0x3FFF) magnitude = 0x3FFF;
            entry.index = static_cast<uint8_t>(magnitude >> 11);
            entry.value = static_cast<int32_t>(static_cast<uint32_t>(table->entries[entry.index]) << 16);
            entry.stop = 0;
            entry.has_value = 1;
        }
    }
    *out = entry;
    return 0;
}
