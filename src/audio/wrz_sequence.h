// The second game's sequence container ("TOVANSQ1"): one event stream, the instrument bank
// flattened into programs and key regions, and the samples, all in one payload. Opening checks
// every table once so the player can index them unchecked; the event stream itself is checked by
// the player while it reads.
#pragma once

#include <cstddef>
#include <cstdint>

enum orvane_wrz_status : uint32_t {
    ORVANE_WRZ_OK = 0,
    ORVANE_WRZ_INVALID_ARGUMENT = 1,
    ORVANE_WRZ_BAD_SECTION = 2,
    ORVANE_WRZ_UNSUPPORTED_COMMAND = 3,
    ORVANE_WRZ_OUT_OF_RANGE = 4,
    ORVANE_WRZ_RUNAWAY_TRACK = 5,
};

constexpr uint32_t ORVANE_WRZ_HEADER_V1 = 48;
constexpr uint32_t ORVANE_WRZ_HEADER_V2 = 52;
constexpr uint32_t ORVANE_WRZ_PROGRAM_SIZE = 4;
constexpr uint32_t ORVANE_WRZ_REGION_SIZE = 12;
constexpr uint32_t ORVANE_WRZ_SAMPLE_SIZE = 24;

struct orvane_wrz_sequence {
    const uint8_t* payload;  // borrowed: the pack owns it
    uint32_t payload_size;
    uint8_t sequence_volume;
    uint8_t default_player;
    uint16_t follow_on;
    uint32_t event_offset;
    uint32_t event_size;
    uint32_t program_offset;
    uint32_t program_count;
    uint32_t region_offset;
    uint32_t region_count;
    uint32_t sample_offset;
    uint32_t sample_count;
    uint32_t start_offset;
};

uint32_t orvane_wrz_sequence_open(orvane_wrz_sequence* view, const uint8_t* payload, size_t size);
const char* orvane_wrz_status_name(uint32_t status);
