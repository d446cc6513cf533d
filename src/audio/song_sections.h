// Readers of the base-game song sections: sequence (kind 16), voice bank (17), sample (18) and
// the audio tuning tables (69). Each reader checks every byte that is relied on later, then
// fills a small view pointing into the pack's bytes; on failure the view is left untouched.
#pragma once

#include <cstdint>

#include "pack/audio_sections.h"

enum orvane_audio_sequence_status : uint32_t {
    ORVANE_AUDIO_SEQUENCE_OK = 0,
    ORVANE_AUDIO_SEQUENCE_INVALID_ARGUMENT = 1,
    ORVANE_AUDIO_SEQUENCE_BAD_MAGIC = 2,
    ORVANE_AUDIO_SEQUENCE_BAD_VERSION = 3,
    ORVANE_AUDIO_SEQUENCE_BAD_SIZE = 4,
    ORVANE_AUDIO_SEQUENCE_BAD_SONG = 5,
    ORVANE_AUDIO_SEQUENCE_BAD_TRACK = 6,
    ORVANE_AUDIO_SEQUENCE_BAD_ORDER = 7,
    ORVANE_AUDIO_SEQUENCE_BAD_OPERATION = 8,
    ORVANE_AUDIO_SEQUENCE_BAD_PARAMETER = 9,
    ORVANE_AUDIO_SEQUENCE_BAD_TARGET = 10,
    ORVANE_AUDIO_SEQUENCE_UNTERMINATED_TRACK = 11,
};

// Event types of a sequence.
enum orvane_audio_event_type : uint8_t {
    ORVANE_AUDIO_EVENT_END = 1,
    ORVANE_AUDIO_EVENT_TEMPO = 2,
    ORVANE_AUDIO_EVENT_PRIORITY = 3,
    ORVANE_AUDIO_EVENT_KEY_SHIFT = 4,
    ORVANE_AUDIO_EVENT_VOICE = 5,
    ORVANE_AUDIO_EVENT_VOLUME = 6,
    ORVANE_AUDIO_EVENT_PAN = 7,
    ORVANE_AUDIO_EVENT_BEND = 8,
    ORVANE_AUDIO_EVENT_BEND_RANGE = 9,
    ORVANE_AUDIO_EVENT_MOD_SPEED = 10,
    ORVANE_AUDIO_EVENT_MOD_DELAY = 11,
    ORVANE_AUDIO_EVENT_MOD_DEPTH = 12,
    ORVANE_AUDIO_EVENT_MOD_KIND = 13,
    ORVANE_AUDIO_EVENT_TUNE = 14,
    ORVANE_AUDIO_EVENT_NOTE = 15,
    ORVANE_AUDIO_EVENT_HELD_NOTE = 16,
    ORVANE_AUDIO_EVENT_NOTE_OFF = 17,
    ORVANE_AUDIO_EVENT_SET_VARIABLE = 18,
    ORVANE_AUDIO_EVENT_JUMP = 19,
    ORVANE_AUDIO_EVENT_JUMP_TARGET = 20,
};

struct orvane_audio_sequence {
    const uint8_t* payload;
    uint64_t payload_size;
    uint16_t song_id;
    uint16_t bank_id;
    uint8_t track_count;
    uint8_t priority;
    uint8_t header_byte;     // the song-header byte after the priority; carried only
    uint8_t default_player;  // 255 (none) for version 1
    uint32_t event_count;
    uint32_t event_offset;
};

struct orvane_audio_event {
    uint32_t tick;
    uint32_t target;
    uint16_t argument;
    uint8_t track;
    uint8_t type;
    uint8_t key;
    uint8_t velocity;
    uint16_t reserved;
};

uint32_t orvane_audio_sequence_open(orvane_audio_sequence* view, const uint8_t* payload, uint64_t size);
uint32_t orvane_audio_sequence_event(const orvane_audio_sequence* view, uint32_t index,
                                     orvane_audio_event* out);
const char* orvane_audio_sequence_status_name(uint32_t code);

enum orvane_audio_voice_status : uint32_t {
    ORVANE_AUDIO_VOICE_OK = 0,
    ORVANE_AUDIO_VOICE_INVALID_ARGUMENT = 1,
    ORVANE_AUDIO_VOICE_BAD_MAGIC = 2,
    ORVANE_AUDIO_VOICE_BAD_VERSION = 3,
    ORVANE_AUDIO_VOICE_BAD_SIZE = 4,
    ORVANE_AUDIO_VOICE_BAD_SOURCE = 5,
    ORVANE_AUDIO_VOICE_BAD_MAPPING = 6,
};

enum orvane_audio_voice_kind : uint8_t {
    ORVANE_AUDIO_VOICE_PCM = 1,
    ORVANE_AUDIO_VOICE_SQUARE = 2,
    ORVANE_AUDIO_VOICE_WAVE = 3,
    ORVANE_AUDIO_VOICE_NOISE = 4,
    ORVANE_AUDIO_VOICE_KEY_SPLIT = 5,
    ORVANE_AUDIO_VOICE_DRUM_MAP = 6,
};

constexpr uint8_t ORVANE_AUDIO_VOICE_FIXED_RATE = 0x08;  // type bit 3

// The 20-byte voice record, field for field.
struct orvane_audio_voice {
    uint8_t type_bits;
    uint8_t key;
    uint8_t unused;
    uint8_t pan;  // 128 and above: pan 2 x (value - 192); below: centre
    uint8_t attack;
    uint8_t decay;
    uint8_t sustain;
    uint8_t release;
    uint8_t kind;
    uint8_t reserved[3];
    uint32_t value;  // sample id, duty, wave sample id or noise width by kind
    uint16_t first_mapping;
    uint16_t mapping_count;
};

struct orvane_audio_voice_mapping {
    uint8_t low_key;
    uint8_t high_key;
    uint16_t voice;
    uint8_t key;
    uint8_t pan;
    uint16_t reserved;
};

struct orvane_audio_voice_bank {
    const uint8_t* payload;
    uint64_t payload_size;
    uint16_t bank_id;
    uint16_t voice_count;
    uint32_t mapping_count;
    uint32_t voice_offset;
    uint32_t mapping_offset;
};

uint32_t orvane_audio_voice_bank_open(orvane_audio_voice_bank* view, const uint8_t* payload, uint64_t size);
uint32_t orvane_audio_voice_bank_voice(const orvane_audio_voice_bank* bank, uint32_t index, orvane_audio_voice* out);
uint32_t orvane_audio_voice_bank_mapping(const orvane_audio_voice_bank* bank, uint32_t index,
                                         orvane_audio_voice_mapping* out);
// The voice that plays `key` on voice `index`: itself for a playable voice, else the mapped one
// with the mapping's key and pan.
uint32_t orvane_audio_voice_bank_resolve(const orvane_audio_voice_bank* bank, uint32_t index, uint32_t key,
                                         orvane_audio_voice* out, uint32_t* resolved_index);
const char* orvane_audio_voice_status_name(uint32_t code);

enum orvane_audio_sample_status : uint32_t {
    ORVANE_AUDIO_SAMPLE_OK = 0,
    ORVANE_AUDIO_SAMPLE_INVALID_ARGUMENT = 1,
    ORVANE_AUDIO_SAMPLE_BAD_MAGIC = 2,
    ORVANE_AUDIO_SAMPLE_BAD_VERSION = 3,
    ORVANE_AUDIO_SAMPLE_BAD_SIZE = 4,
    ORVANE_AUDIO_SAMPLE_BAD_ENCODING = 5,
    ORVANE_AUDIO_SAMPLE_BAD_FLAGS = 6,
    ORVANE_AUDIO_SAMPLE_BAD_RATE = 7,
    ORVANE_AUDIO_SAMPLE_BAD_LOOP = 8,
};

constexpr uint8_t ORVANE_AUDIO_ENCODING_PCM8 = 1;
constexpr uint8_t ORVANE_AUDIO_ENCODING_WAVE = 2;

struct orvane_audio_sample {
    const uint8_t* data;
    uint32_t data_size;
    uint16_t sample_id;
    uint8_t encoding;
    uint8_t loop;
    uint32_t rate;
    uint32_t length;
    uint32_t loop_start;
};

uint32_t orvane_audio_sample_open(orvane_audio_sample* view, const uint8_t* payload, uint64_t size);
const char* orvane_audio_sample_status_name(uint32_t code);

// The tuning tables of a version-2 tuning section, in section order.
struct orvane_audio_tuning {
    uint32_t frequency[12];  // PCM pitch per semitone, non-zero and increasing
    int16_t tone[12];        // tone periods per semitone, -2047 to -1
    uint8_t noise[60];       // noise periods, at most 223 with bit 3 clear
};

// True when the 132 bytes of tables at `tables` are valid; they are copied into `tuning` then.
bool orvane_audio_tuning_open(orvane_audio_tuning* tuning, const uint8_t* tables, uint64_t size);
