/*
 * Reads and writes the header of a 4096-byte ghost record, decides whether a new run displaces the
 * stored one, and packs or unpacks the run-length coded control words. The encoder keeps its
 * position, budget and overflow mark between calls and overwrites the old end entry when it adds a
 * new one, so the stream stays terminated as it grows. The decoder walks the same entries one tick
 * at a time. Clear the record before starting an encoder on its stream, because the start writes
 * just 6 bytes and the zero tail comes from the clearing.
 */
#include "race2d/ghost_record.h"

#include <cstring>

#include "base/payload_bytes.h"

namespace {

constexpr uint8_t kEndRun = 0xFF;
// Runs stop one short of kEndRun, so a full run cannot be mistaken for the end entry.
constexpr uint8_t kMaxRun = 254;
// Allows 1,350 new entries: the last one starts with 4048 - 1349 * 3 = 1 byte of budget left. It
// sits at offset 4050 and its end entry at 4053, which fills the 4056 bytes exactly.
constexpr int32_t kInitialBudget = 4048;
constexpr uint64_t kEntry = 3;

void put_entry(uint8_t* p, uint16_t word, uint8_t run) {
    p[0] = static_cast<uint8_t>(word & 0xFF);
    p[1] = static_cast<uint8_t>(word >> 8);
    p[2] = run;
}

}  // namespace

void orvane_time_trial_ghost_record_init(orvane_time_trial_ghost_record* record, uint32_t driver_slot,
                                         uint32_t course) {
    if (record == nullptr) return;
    std::memset(record, 0, sizeof *record);
    record->driver_slot = static_cast<uint8_t>(driver_slot & 7u);
    record->course = static_cast<uint8_t>(course & 0xFFu);
}

uint8_t orvane_time_trial_ghost_record_driver(const orvane_time_trial_ghost_record* record) {
    return record == nullptr ? 0 : static_cast<uint8_t>(record->driver_slot & 7u);
}

uint8_t orvane_time_trial_ghost_record_roster_driver(const orvane_time_trial_ghost_record* record) {
    return record == nullptr ? 0 : record->roster_driver;
}

void orvane_time_trial_ghost_record_set_roster_driver(orvane_time_trial_ghost_record* record, uint32_t value) {
    if (record != nullptr) record->roster_driver = static_cast<uint8_t>(value & 0xFFu);
}

uint8_t orvane_time_trial_ghost_record_course(const orvane_time_trial_ghost_record* record) {
    return record == nullptr ? 0 : record->course;
}

uint16_t orvane_time_trial_ghost_record_time(const orvane_time_trial_ghost_record* record) {
    return record == nullptr ? 0 : orvane_le16(record->time);
}

void orvane_time_trial_ghost_record_set_time(orvane_time_trial_ghost_record* record, uint32_t ticks) {
    if (record == nullptr) return;
    record->time[0] = static_cast<uint8_t>(ticks & 0xFFu);
    record->time[1] = static_cast<uint8_t>((ticks >> 8) & 0xFFu);
}

int orvane_time_trial_ghost_should_replace(const orvane_time_trial_ghost_record* stored,
                                           const orvane_time_trial_ghost_record* candidate) {
    if (stored == nullptr || candidate == nullptr) return 0;
    const uint16_t candidate_time = orvane_time_trial_ghost_record_time(candidate);
    // A candidate without a finish time cannot win, even against an empty record or another
    // course.
    if (candidate_time == 0) return 0;
    const uint16_t stored_time = orvane_time_trial_ghost_record_time(stored);
    if (stored_time == 0 || stored->course != candidate->course) return 1;
    return candidate_time < stored_time ? 1 : 0;
}

int orvane_time_trial_ghost_encoder_init(orvane_time_trial_ghost_encoder* encoder, uint8_t* stream,
                                         uint64_t capacity) {
    if (encoder == nullptr || stream == nullptr || capacity < ORVANE_TIME_TRIAL_GHOST_STREAM_SIZE) return 0;
    put_entry(stream, 0, 0);
    put_entry(stream + kEntry, 0, kEndRun);
    encoder->stream = stream;
    encoder->capacity = capacity;
    encoder->write_offset = 0;
    encoder->budget = kInitialBudget;
    encoder->ticks = 0;
    encoder->overflow = 0;
    return 1;
}

int orvane_time_trial_ghost_encoder_append(orvane_time_trial_ghost_encoder* encoder, uint16_t control_word) {
    if (encoder == nullptr || encoder->stream == nullptr || encoder->overflow != 0 || encoder->budget <= 0) return 0;
    const uint64_t at = encoder->write_offset;
    if (at > encoder->capacity || encoder->capacity - at < kEntry) return 0;

    encoder->ticks += 1;
    uint8_t* current = encoder->stream + at;
    // The first entry starts as word 0 with run 0, so leading zero words extend it: the words 0,
    // 0, 5 give {0, 2}, {5, 1}, {0, 0xFF}. At run 254 the same word opens another entry.
    if (current[2] <= kMaxRun - 1 && orvane_le16(current) == control_word) {
        current[2] = static_cast<uint8_t>(current[2] + 1);
        return 1;
    }

    // A new entry and the end entry after it must both fit. The budget already keeps a
    // record's stream within its 4056 bytes; this guards an encoder over a larger buffer.
    if (encoder->capacity - at < 3 * kEntry) {
        encoder->overflow = 1;
        return 0;
    }
    const int32_t budget_before = encoder->budget;
    encoder->write_offset = at + kEntry;
    put_entry(encoder->stream + encoder->write_offset, control_word, 1);
    put_entry(encoder->stream + encoder->write_offset + kEntry, 0, kEndRun);
    encoder->budget = budget_before - static_cast<int32_t>(kEntry);
    // Set by the entry that uses up the budget, which is itself recorded; later words are refused
    // even when they would just extend its run.
    if (budget_before <= 3) encoder->overflow = 1;
    return 1;
}

int orvane_time_trial_ghost_decoder_init(orvane_time_trial_ghost_decoder* decoder, const uint8_t* stream,
                                         uint64_t length) {
    if (decoder == nullptr || stream == nullptr || length < kEntry) return 0;
    decoder->stream = stream;
    decoder->length = length;
    decoder->read_offset = 0;
    // An end entry in first place means an empty stream; its 0xFF must not be taken as 255 ticks.
    decoder->run_left = stream[2] == kEndRun ? 0 : stream[2];
    decoder->end = 0;
    return 1;
}

int orvane_time_trial_ghost_decoder_next(orvane_time_trial_ghost_decoder* decoder, uint16_t* control_word) {
    if (decoder == nullptr || decoder->stream == nullptr || control_word == nullptr || decoder->end != 0) return 0;
    if (decoder->read_offset > decoder->length || decoder->length - decoder->read_offset < kEntry) return 0;
    const uint8_t* current = decoder->stream + decoder->read_offset;
    if (current[2] == kEndRun) {
        decoder->end = 1;
        return 0;
    }
    // Passes over the optional {0, 0} opening entry or a finished run. The next entry must have a
    // nonzero run, so the body runs at most once per call.
    while (decoder->run_left == 0) {
        const uint64_t next = decoder->read_offset + kEntry;
        // The subtraction cannot wrap, because the check above left at least 3 bytes from
        // read_offset.
        if (decoder->length - next < kEntry || decoder->stream[next + 2] == kEndRun || decoder->stream[next + 2] == 0) {
            decoder->end = 1;
            return 0;
        }
        decoder->read_offset = next;
        decoder->run_left = decoder->stream[next + 2];
    }
    decoder->run_left -= 1;
    *control_word = orvane_le16(decoder->stream + decoder->read_offset);
    return 1;
}
