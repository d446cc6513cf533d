// The third game's sequence container ("TOVAT7QS"): one byte-code sequence script, the one
// instrument bank it uses (instruments, drums, samples, envelope scripts, codebooks, loop states)
// and up to eight sound-effect entry points. Opening checks every table once so the player can
// index them unchecked; the script itself is checked by the player while it runs. The header and
// tables are little-endian, everything inside the data area big-endian as the game keeps it.
#pragma once

#include <cstddef>
#include <cstdint>

enum orvane_t7q_status : uint32_t {
    ORVANE_T7Q_OK = 0,
    ORVANE_T7Q_INVALID_ARGUMENT = 1,
    ORVANE_T7Q_BAD_SECTION = 2,
    ORVANE_T7Q_BAD_COMMAND = 3,
    ORVANE_T7Q_BAD_ADDRESS = 4,
    ORVANE_T7Q_RUNAWAY = 5,
};

constexpr uint32_t ORVANE_T7Q_HEADER_SIZE = 72;
constexpr uint32_t ORVANE_T7Q_INSTRUMENT_SIZE = 32;
constexpr uint32_t ORVANE_T7Q_DRUM_SIZE = 16;
constexpr uint32_t ORVANE_T7Q_SAMPLE_SIZE = 28;
constexpr uint32_t ORVANE_T7Q_ENVELOPE_ENTRIES = 32;
constexpr uint32_t ORVANE_T7Q_FRAME_BYTES = 9;

struct orvane_t7q_sequence {
    const uint8_t* payload;  // borrowed: the pack owns it
    uint32_t payload_size;
    uint8_t default_player;
    uint8_t initial_variation;
    uint16_t follow_on;
    uint8_t effect_entries[8];
    uint8_t effect_players[8];
    uint32_t script_offset;
    uint32_t script_size;
    uint32_t instrument_offset;
    uint32_t instrument_count;
    uint32_t drum_offset;
    uint32_t drum_count;
    uint32_t sample_offset;
    uint32_t sample_count;
    uint32_t data_offset;
    uint32_t data_size;
};

uint32_t orvane_t7q_sequence_open(orvane_t7q_sequence* view, const uint8_t* payload, size_t size);
const char* orvane_t7q_status_name(uint32_t status);

// Decodes one 9-byte frame into 16 samples. coefficients point at the first predictor (16
// big-endian i16 each), just behind the codebook's 8-byte head; a predictor index at or beyond
// predictor_count uses predictor 0. state holds the two previous outputs (older, newer) and is
// updated.
void orvane_t7q_vadpcm_frame(const uint8_t* frame, const uint8_t* coefficients, uint32_t predictor_count,
                             int16_t state[2], int16_t output[16]);
