// The base game's normal-collision response entry: which response a driver takes after a
// bounce and, for the normal response, the braking acceleration the normal-response table
// gives for the bounce angle.
//
// Owned by the pack, not the 2D engine: the race opener fills it from the course's sections and
// the engines above only read and tick it, so the views and the engines never need each other
// both ways.
#pragma once

#include <cstdint>

struct orvane_normal_response {
    uint8_t kind;  // response kind
    uint8_t stop;  // 1 when the response ends the motion change
    uint8_t has_value;
    uint8_t index;  // 0 to 7
    int32_t value;  // 16.16 acceleration
};

// A borrowed table of signed 32-bit entries and its entry count.
struct orvane_normal_response_table {
    const int32_t* entries;
    uint64_t count;
};

constexpr uint8_t ORVANE_NORMAL_RESPONSE_KIND = 11;
constexpr uint8_t ORVANE_NORMAL_RESPONSE_STOP_KIND = 14;

// 0 ok; 1 a null table view, table or output; 3 a table of fewer than 8 entries.
int orvane_source_normal_response_produce(uint8_t kind, uint16_t angle, const orvane_normal_response_table* table,
                                          orvane_normal_response* out);
