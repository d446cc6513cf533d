// The three content keys of a mod's game-data document: "strings" (replacement UI labels),
// "text" (a frontend graphic redrawn as text in the built-in 3x5 font) and "kart_physics"
// (kart response tables and speed profiles of motion records). Each reader takes the key's value
// from a JSON cursor and either fills its caller-owned record or writes one "<key>.<context>:
// <reason>" line into a 256-byte error buffer.
#pragma once

#include <cstdint>

#include "base/json_cursor.h"
#include "pack/asset_pack.h"

constexpr uint32_t ORVANE_CONTENT_ERROR_SIZE = 256;
constexpr uint32_t ORVANE_UI_STRINGS_MAX = 64;
constexpr uint32_t ORVANE_UI_STRING_MAX_LENGTH = 58;
constexpr uint32_t ORVANE_TEXT_DATA_MAX = 64;
constexpr uint32_t ORVANE_TEXT_DATA_MAX_LENGTH = 48;
constexpr uint32_t ORVANE_KART_DATA_MAX = 16;
constexpr uint32_t ORVANE_KART_ENGINES_MAX = 3;
constexpr uint32_t ORVANE_UI_TEXT_RECORD_KIND = 66;
// The motion record reaches through the last engine class block.
constexpr uint64_t ORVANE_KART_DATA_MOTION_MIN_SIZE = 38108 + 3 * 452;

struct orvane_ui_string_entry {
    uint32_t id;
    char value[ORVANE_UI_STRING_MAX_LENGTH + 1];
};

struct orvane_ui_strings {
    orvane_ui_string_entry entries[ORVANE_UI_STRINGS_MAX];
    uint32_t count;
};

struct orvane_text_data_entry {
    uint32_t graphic_id;  // content id of a kind-15 frontend image
    uint32_t colour;      // 0xRRGGBB
    char value[ORVANE_TEXT_DATA_MAX_LENGTH + 1];
};

struct orvane_text_data {
    orvane_text_data_entry entries[ORVANE_TEXT_DATA_MAX];
    uint32_t count;
};

enum : uint8_t {
    ORVANE_KART_PROFILE_ID = 0x1,
    ORVANE_KART_PROFILE_BASE_SPEED = 0x2,
    ORVANE_KART_PROFILE_TERRAIN = 0x4,
    ORVANE_KART_PROFILE_CPU_ACCELERATION = 0x8,
    ORVANE_KART_PROFILE_CPU_TARGET_SPEEDS = 0x10,
    ORVANE_KART_PROFILE_CPU_HEADING_STEPS = 0x20,
};

enum : uint16_t {
    ORVANE_KART_DATA_ID = 0x1,
    // 0x2 << i for the eight arrays in table order
    ORVANE_KART_DATA_TIME_TRIAL = 0x200,
    ORVANE_KART_DATA_ENGINES = 0x400,
};

struct orvane_kart_profile_override {
    uint32_t base_speed;  // Q16.16
    int16_t terrain_limits[6];
    uint8_t cpu_acceleration[128];
    uint8_t cpu_target_speeds[160];
    uint8_t cpu_heading_steps[40];
    uint8_t engine_id;
    uint8_t set;
};

struct orvane_kart_data_record {
    uint32_t motion_id;
    uint16_t set;
    int16_t auto_acceleration[64];
    int16_t brake[8];
    int16_t brake_accelerate[8];
    int16_t forward_response[8];
    int16_t local_acceleration[256];
    int16_t steering_delta[10];
    int16_t steering_response[16];
    int16_t forward_target_response[8];
    orvane_kart_profile_override time_trial;
    orvane_kart_profile_override engines[ORVANE_KART_ENGINES_MAX];
    uint8_t engine_count;
};

struct orvane_kart_data {
    orvane_kart_data_record records[ORVANE_KART_DATA_MAX];
    uint32_t count;
};

int orvane_ui_strings_parse(orvane_json_cursor* cursor, orvane_ui_strings* out, char* error);
int orvane_text_data_parse(orvane_json_cursor* cursor, orvane_text_data* out, char* error);
int orvane_kart_data_parse(orvane_json_cursor* cursor, orvane_kart_data* out, char* error);

// Draws one text entry into `destination` (the source payload's size): the source's header, then
// the text centred on transparent pixels. 1, or 0 with a message.
int orvane_text_data_render(const orvane_text_data_entry* entry, const orvane_asset_pack_section* source,
                            uint8_t* destination, char* error);

const orvane_kart_data_record* orvane_kart_data_find(const orvane_kart_data* data, uint32_t motion_id);
// Writes the record's set arrays and profiles into a motion record payload, values unchanged.
// 0 for a null argument or a payload too short to hold the engine class blocks.
int orvane_kart_data_apply(const orvane_kart_data_record* record, uint8_t* motion, uint64_t motion_size);
