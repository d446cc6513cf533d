// The Time Trial ghost input record: the player's control word of every race tick, run-length
// coded into a fixed 4096-byte record that ghost files store whole. Replaying the words through
// an identical Time Trial reproduces the run.
//
// Stream entries are 3 bytes {control word (u16 LE), run (u8, 1..254)}. The first entry may be
// {0, 0} (no ticks) when the first word recorded is not 0; the stream ends with {0, 0xFF} and
// is zero after that. A fresh stream is {0, 0}, {0, 0xFF}.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t ORVANE_TIME_TRIAL_GHOST_RECORD_SIZE = 4096;
constexpr size_t ORVANE_TIME_TRIAL_GHOST_HEADER_SIZE = 40;
constexpr size_t ORVANE_TIME_TRIAL_GHOST_STREAM_SIZE = 4056;

// Byte-exact layout; every field is bytes so the record has no padding and no alignment.
struct orvane_time_trial_ghost_record {
    uint8_t zero_0[8];
    uint8_t driver_slot;    // bits 0..2 (readers use only these)
    uint8_t roster_driver;  // the character raced when it differs from the slot's own, else 0
    uint8_t time[2];        // finish ticks, little-endian; 0 = no finished run
    uint8_t zero_12[5];
    uint8_t course;
    uint8_t zero_18[22];
    uint8_t stream[ORVANE_TIME_TRIAL_GHOST_STREAM_SIZE];
};
static_assert(sizeof(orvane_time_trial_ghost_record) == ORVANE_TIME_TRIAL_GHOST_RECORD_SIZE);
static_assert(offsetof(orvane_time_trial_ghost_record, stream) == ORVANE_TIME_TRIAL_GHOST_HEADER_SIZE);

struct orvane_time_trial_ghost_encoder {
    uint8_t* stream;
    uint64_t capacity;      // at least 4056
    uint64_t write_offset;  // offset of the current entry
    int32_t budget;         // bytes still allowed for new entries; starts at 4048
    uint32_t ticks;         // control words offered
    uint32_t overflow;      // set: every further append is refused
};

struct orvane_time_trial_ghost_decoder {
    const uint8_t* stream;
    uint64_t length;
    uint64_t read_offset;  // offset of the current entry
    uint32_t run_left;
    uint32_t end;
};

// Header accessors. All accept a null record: setters then do nothing, getters give 0.
void orvane_time_trial_ghost_record_init(orvane_time_trial_ghost_record* record, uint32_t driver_slot,
                                         uint32_t course);
uint8_t orvane_time_trial_ghost_record_driver(const orvane_time_trial_ghost_record* record);
uint8_t orvane_time_trial_ghost_record_roster_driver(const orvane_time_trial_ghost_record* record);
void orvane_time_trial_ghost_record_set_roster_driver(orvane_time_trial_ghost_record* record, uint32_t value);
uint8_t orvane_time_trial_ghost_record_course(const orvane_time_trial_ghost_record* record);
uint16_t orvane_time_trial_ghost_record_time(const orvane_time_trial_ghost_record* record);
void orvane_time_trial_ghost_record_set_time(orvane_time_trial_ghost_record* record, uint32_t ticks);

// 1 when the candidate should replace the stored record: the candidate has a nonzero time and
// the stored time is 0, the course bytes differ, or the candidate is strictly faster. Equal
// times keep the stored record; 0 when either is null.
int orvane_time_trial_ghost_should_replace(const orvane_time_trial_ghost_record* stored,
                                           const orvane_time_trial_ghost_record* candidate);

// 1 started (the fresh stream's first 6 bytes written); 0 for a null encoder or stream or a
// capacity below 4056.
int orvane_time_trial_ghost_encoder_init(orvane_time_trial_ghost_encoder* encoder, uint8_t* stream,
                                         uint64_t capacity);
// 1 recorded; 0 refused, after which the caller stops recording. A record's stream takes 1,350
// new entries after the initial one.
int orvane_time_trial_ghost_encoder_append(orvane_time_trial_ghost_encoder* encoder, uint16_t control_word);

// 1 ready; 0 for a null decoder or stream or a length below 3. The stream may be any bytes.
int orvane_time_trial_ghost_decoder_init(orvane_time_trial_ghost_decoder* decoder, const uint8_t* stream,
                                         uint64_t length);
// 1 with the next control word; 0 once the stream is exhausted (end entry, a run of 0, or no
// room for another entry).
int orvane_time_trial_ghost_decoder_next(orvane_time_trial_ghost_decoder* decoder, uint16_t* control_word);
