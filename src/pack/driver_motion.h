// Driver motion tables ("MOT1", one section per motion id): the fixed tables of the 2D driver
// model, the engine-class speed profiles, the computer drivers' response rules and the rival
// class rows. The reader validates a payload completely and only then copies it into the race
// record's driver motion group.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/asset_pack.h"

constexpr uint32_t ORVANE_MOTION_MIN_VERSION = 1;
constexpr uint32_t ORVANE_MOTION_MAX_VERSION = 8;
constexpr size_t ORVANE_MOTION_SINE_LENGTH = 1024;
constexpr size_t ORVANE_MOTION_SPEED_LENGTH = 64;
constexpr size_t ORVANE_MOTION_SHORT_LENGTH = 8;
constexpr size_t ORVANE_MOTION_CLASS_ROWS = 8;
constexpr size_t ORVANE_MOTION_CLASS_ROW_LENGTH = 16;
constexpr size_t ORVANE_MOTION_TEN_LENGTH = 10;
constexpr size_t ORVANE_MOTION_PER_CHARACTER_MAX = 16;
constexpr size_t ORVANE_MOTION_RESPONSE_BLOCK_LENGTH = 16384;
constexpr size_t ORVANE_MOTION_PROFILE_SIZE = 416;
constexpr size_t ORVANE_MOTION_PROFILE_HEAD_SIZE = 328;  // the part copied in front of a profile
constexpr size_t ORVANE_MOTION_SPEED_VALUES = 16;        // ten markers (-1) then six motion values
constexpr size_t ORVANE_MOTION_ENGINE_CLASSES = 3;
constexpr size_t ORVANE_MOTION_V8_BLOCK_SIZE = 60;
constexpr size_t ORVANE_MOTION_PAIR_BLOCK_SIZE = 16;
constexpr int32_t ORVANE_MOTION_MAX_TOP_SPEED = 0x7E00000;  // 16.16
constexpr size_t ORVANE_MOTION_V8_SIZE = 39892;             // a version-8 payload with 16 per-character values

// How each computer driver answers the others: decoded from the 224-byte block of version 8.
struct orvane_driver_response_rules {
    int16_t coefficients[8][8];  // per row: the first at most 0, the others at least 0
    uint32_t selectors[16];      // 0 to 7
    int32_t class_offsets[8];    // -7 to 7; selector + offset stays within 0 to 7
};

// One engine class: the first 328 profile bytes are repeated in front of the profile itself,
// so the two arrays form one contiguous block for the driver model.
struct orvane_motion_class_profile {
    uint8_t profile_head[ORVANE_MOTION_PROFILE_HEAD_SIZE];
    uint8_t profile[ORVANE_MOTION_PROFILE_SIZE];
    uint32_t top_speed;  // 16.16
    int16_t speed_values[ORVANE_MOTION_SPEED_VALUES];
};

// The race record's driver motion group. Blocks that the payload's version lacks stay zero,
// with their lengths, counts and the version-8 flag at 0.
struct orvane_driver_motion_group {
    int32_t sine[ORVANE_MOTION_SINE_LENGTH];
    int16_t speed[ORVANE_MOTION_SPEED_LENGTH];
    int16_t deceleration[8];  // finished drivers (version 7 and later), each at most 0
    uint64_t deceleration_count;
    int16_t short_first[ORVANE_MOTION_SHORT_LENGTH];
    int16_t short_second[ORVANE_MOTION_SHORT_LENGTH];
    int16_t short_third[ORVANE_MOTION_SHORT_LENGTH];
    uint16_t motion_a[ORVANE_MOTION_CLASS_ROWS][ORVANE_MOTION_CLASS_ROW_LENGTH];
    uint16_t motion_b[ORVANE_MOTION_CLASS_ROWS][ORVANE_MOTION_CLASS_ROW_LENGTH];
    uint32_t top_speed;  // version 5 and later, 16.16
    int16_t speed_values[ORVANE_MOTION_SPEED_VALUES];
    int16_t extra_values[8];
    orvane_driver_response_rules response_rules;
    uint8_t rival_rows[8][8];  // row per class; each a permutation of the classes 0 to 7
    uint16_t v8_words[8];
    int32_t v8_values[8];  // each -32,768 to 0
    uint8_t v8_block[ORVANE_MOTION_V8_BLOCK_SIZE];
    uint8_t pair_block[ORVANE_MOTION_PAIR_BLOCK_SIZE];
    uint8_t has_v8;  // the response rules, rival rows and later blocks are present
    int16_t ten_values[ORVANE_MOTION_TEN_LENGTH];
    int16_t per_character[ORVANE_MOTION_PER_CHARACTER_MAX];
    uint64_t per_character_length;  // 4 or 16
    int16_t response_block[ORVANE_MOTION_RESPONSE_BLOCK_LENGTH];
    uint64_t response_block_length;  // 16,384 or 0
    orvane_motion_class_profile class_profiles[ORVANE_MOTION_ENGINE_CLASSES];
    uint64_t class_profile_count;  // 3 or 0
    uint8_t profile_head[ORVANE_MOTION_PROFILE_HEAD_SIZE];
    uint8_t profile[ORVANE_MOTION_PROFILE_SIZE];
    uint64_t profile_length;  // 416 or 0
};

// The version-8 blocks from the rival rows on are the Grand Prix line-up table: one
// contiguous 188-byte run that the race rules lend as a whole.
static_assert(offsetof(orvane_driver_motion_group, pair_block) + ORVANE_MOTION_PAIR_BLOCK_SIZE -
                      offsetof(orvane_driver_motion_group, rival_rows) ==
                  188,
              "line-up table blocks must stay contiguous");

struct orvane_recovered_race;

// Validates a MOT1 section (versions 1 to 8) and copies it into race->driver_motion.
// 1 accepted, 0 refused; a refused payload leaves the race record untouched.
int parse_motion(const orvane_asset_pack_section* section, orvane_recovered_race* race);

// 1 when every coefficient, selector and class offset is in range and every selector plus
// class offset names a class row 0 to 7; 0 otherwise, also for null.
int orvane_driver_response_rules_valid(const orvane_driver_response_rules* rules);

// The character itself in out[0], then the characters of the seven rival classes in the
// reverse order of its class's rival row. 1 with out filled; 0 (out untouched) when the
// character, its motion section, a rival or the version-8 rows are missing or invalid.
int orvane_recovered_pack_rival_driver_ids(const orvane_asset_pack* pack, uint32_t character_id, uint32_t out[8]);
