// The driver model's numeric tables read straight from the cartridge dump at their fixed places,
// for the section export commands (which build the motion and collision payloads from a dump
// instead of a pack). Every builder checks its arguments, then its buffers, then the dump's size,
// and copies or converts a fixed number of entries into caller buffers; nothing is allocated.
#pragma once

#include <cstdint>

enum : int {
    ORVANE_SOURCE_TABLE_OK = 0,
    ORVANE_SOURCE_TABLE_INVALID_ARGUMENT = 1,
    ORVANE_SOURCE_TABLE_DUMP_TOO_SHORT = 2,
    ORVANE_SOURCE_TABLE_BUFFER_TOO_SMALL = 3,
};

// A caller buffer going in (count = its capacity) and the filled table coming out (count = the
// entries written).
struct orvane_source_i16_table {
    int16_t* entries;
    uint64_t count;
};
struct orvane_source_i32_table {
    int32_t* entries;
    uint64_t count;
};

struct orvane_source_motion_tables {
    orvane_source_i32_table sine;          // 1,024
    orvane_source_i16_table speed;         // 64
    orvane_source_i16_table short_first;   // 8
    orvane_source_i16_table short_second;  // 8
    orvane_source_i16_table short_third;   // 8
    orvane_source_i16_table ten_values;    // 10
};

// The smallest dump each builder reads from: the end of its last table.
constexpr uint64_t ORVANE_SOURCE_MOTION_MIN_DUMP = 968496;
constexpr uint64_t ORVANE_SOURCE_LOCAL_MIN_DUMP = 966776;
constexpr uint64_t ORVANE_SOURCE_FORWARD_MIN_DUMP = 966872;
constexpr uint64_t ORVANE_SOURCE_STEERING_MIN_DUMP = 967128;
constexpr uint64_t ORVANE_SOURCE_NORMAL_RESPONSE_MIN_DUMP = 967272;
constexpr uint64_t ORVANE_SOURCE_VECTOR_MIN_DUMP = 968576;
constexpr uint64_t ORVANE_SOURCE_B550_MIN_DUMP = 968592;
constexpr uint64_t ORVANE_TERRAIN_EFFECT_MIN_DUMP = 973492;

// Sine, speed, the three short tables and the ten-value table. `buffers` names six caller
// buffers with their capacities; `out` receives them with the counts written.
int orvane_source_motion_tables_build(const uint8_t* dump, uint64_t size, const orvane_source_motion_tables* buffers,
                                      orvane_source_motion_tables* out);

// One 16-entry class row (row taken modulo 8): v x 16 in modes 0 and 1 (low 16 bits kept);
// 24 v in mode 2 and above, with results below 50 raised to 224.
int orvane_source_local_table_build(const uint8_t* dump, uint64_t size, uint32_t row, uint32_t mode, int16_t* out,
                                    uint64_t capacity);

// One forward threshold row (row modulo 8): entries 0-9 are 0xFFFF, 10-15 the row's six values
// x 16, minus 128 in mode 0, plus 160 in modes 2 and 3.
int orvane_source_forward_thresholds_build(const uint8_t* dump, uint64_t size, uint32_t row, uint32_t mode,
                                           uint16_t* out, uint64_t capacity);

// Steering response 0-3 of a class: four entries. A response above 3 gives 3.
int orvane_source_steering_response_build(const uint8_t* dump, uint64_t size, uint32_t character_class,
                                          uint32_t response, int16_t* out, uint64_t capacity);

int orvane_source_normal_response_table_build(const uint8_t* dump, uint64_t size, const orvane_source_i32_table* buffer,
                                              orvane_source_i32_table* out);

// Alternate vector tables A and B (4 entries each).
int orvane_source_vector_tables_build(const uint8_t* dump, uint64_t size, const orvane_source_i16_table* buffer_a,
                                      const orvane_source_i16_table* buffer_b, orvane_source_i16_table* out_a,
                                      orvane_source_i16_table* out_b);

// Normal resultant tables A and B (4 entries each).
int orvane_source_b550_tables_build(const uint8_t* dump, uint64_t size, const orvane_source_i16_table* buffer_a,
                                    const orvane_source_i16_table* buffer_b, orvane_source_i16_table* out_a,
                                    orvane_source_i16_table* out_b);

// Vector effect tables A and B (8 entries each).
int orvane_terrain_effect_tables_build(const uint8_t* dump, uint64_t size, const orvane_source_i32_table* buffer_a,
                                       const orvane_source_i32_table* buffer_b, orvane_source_i32_table* out_a,
                                       orvane_source_i32_table* out_b);
