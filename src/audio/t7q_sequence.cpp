/*
 * Opens a sequence container by parsing its header into a view of offsets and counts, then proving
 * that the tables and the data they point to lie in bounds. The view borrows the payload, so those
 * bytes must outlive it. The frame decoder repeats no such checks: it works from raw pointers and
 * relies on its caller having a codebook and frame range that passed opening. Its only memory
 * between calls is the two-sample state, so the frames of one sound must be decoded in order.
 */
#include "audio/t7q_sequence.h"

#include <cstring>

#include "base/payload_bytes.h"

namespace {

// count entries of width bytes at offset lie inside an area of size bytes; compared so that no
// sum can wrap.
bool inside(uint64_t size, uint64_t offset, uint64_t count, uint64_t width) {
    // This test comes first because the subtraction below would wrap for an offset past the end.
    // With size 100 and offset 96, one 4-byte entry fits (4 <= 4) and two do not (8 > 4).
    if (offset > size) return false;
    return count * width <= size - offset;
}

// An envelope script ends (stop, hang, restart, or a jump that does not lead forward) within its
// first 32 entries, every entry inside the data area.
bool envelope_valid(const uint8_t* data, uint32_t data_size, uint32_t offset) {
    for (uint32_t i = 0; i < ORVANE_T7Q_ENVELOPE_ENTRIES; ++i) {
        // Covers entries 0 to i, so the entry is known to be readable before its delay is fetched.
        if (!inside(data_size, offset, uint64_t{i} + 1, 4)) return false;
        const uint8_t* e = data + offset + 4 * i;
        const int16_t delay = orvane_be16s(e);
        if (delay == 0 || delay == -1 || delay == -3) return true;
        if (delay == -2) {
            // The target is an entry index, not a byte offset. Entry 5 may jump to 3 or to itself,
            // since entries 0 to 5 have been checked by then; a jump to 6 would reach unchecked
            // data and is refused.
            const int16_t target = orvane_be16s(e + 2);
            return target >= 0 && static_cast<uint32_t>(target) <= i;
        }
        if (delay < 0) return false;
    }
    return false;
}

// 0xFFFF passes whatever the count is. It can't clash with a real index, because check() limits
// the count to 65535 and so the highest index to 65534.
bool sample_index_valid(uint16_t index, uint32_t count) { return index == 0xFFFF || index < count; }

// Fills v before judging it, so a false result can leave v partly written. The range checks on the
// tables must stay ahead of the loops, which read the entries directly.
bool check(orvane_t7q_sequence& v, const uint8_t* p, uint64_t size) {
    if (size < ORVANE_T7Q_HEADER_SIZE || size >= (uint64_t{1} << 32)) return false;
    if (std::memcmp(p, "TOVAT7QS", 8) != 0) return false;
    if (orvane_le16(p + 8) != ORVANE_T7Q_HEADER_SIZE || orvane_le16(p + 10) != 1) return false;

    v.payload = p;
    v.payload_size = static_cast<uint32_t>(size);
    v.default_player = p[12];
    v.initial_variation = p[13];
    v.follow_on = orvane_le16(p + 14);
    std::memcpy(v.effect_entries, p + 16, 8);
    v.script_offset = orvane_le32(p + 24);
    v.script_size = orvane_le32(p + 28);
    v.instrument_offset = orvane_le32(p + 32);
    v.instrument_count = orvane_le32(p + 36);
    v.drum_offset = orvane_le32(p + 40);
    v.drum_count = orvane_le32(p + 44);
    v.sample_offset = orvane_le32(p + 48);
    v.sample_count = orvane_le32(p + 52);
    v.data_offset = orvane_le32(p + 56);
    v.data_size = orvane_le32(p + 60);
    std::memcpy(v.effect_players, p + 64, 8);

    if (v.script_size < 1 || v.script_size > 65536 || !inside(size, v.script_offset, v.script_size, 1)) return false;
    if (v.instrument_count > 127 || !inside(size, v.instrument_offset, v.instrument_count, ORVANE_T7Q_INSTRUMENT_SIZE))
        return false;
    if (v.drum_count > 256 || !inside(size, v.drum_offset, v.drum_count, ORVANE_T7Q_DRUM_SIZE)) return false;
    if ((v.sample_count >> 16) != 0 || !inside(size, v.sample_offset, v.sample_count, ORVANE_T7Q_SAMPLE_SIZE))
        return false;
    if (!inside(size, v.data_offset, v.data_size, 1)) return false;

    // The two nibbles may add up to at most 16: 0xC4 gives 12 + 4 and passes, 0xC5 gives 17 and
    // fails.
    for (uint8_t entry : v.effect_entries)
        if (entry != 0 && (entry >> 4) + (entry & 15) > 16) return false;

    const uint8_t* data = p + v.data_offset;
    const uint32_t data_size = v.data_size;
    for (uint32_t i = 0; i < v.sample_count; ++i) {
        const uint8_t* s = p + v.sample_offset + i * ORVANE_T7Q_SAMPLE_SIZE;
        const uint32_t frames_offset = orvane_le32(s);
        const uint32_t frames_size = orvane_le32(s + 4);
        const uint32_t book = orvane_le32(s + 8);
        const uint32_t loop_start = orvane_le32(s + 12);
        const uint32_t loop_end = orvane_le32(s + 16);
        const uint32_t loop_count = orvane_le32(s + 20);
        const uint32_t loop_state = orvane_le32(s + 24);
        if (!inside(data_size, frames_offset, frames_size, 1)) return false;
        // The 8-byte head has to be in range before order and predictors are read from it; the
        // predictor rows can only be measured after that.
        if (!inside(data_size, book, 8, 1)) return false;
        const uint32_t order = orvane_be32(data + book);
        const uint32_t predictors = orvane_be32(data + book + 4);
        if (order != 2 || predictors < 1 || predictors > 16) return false;
        if (!inside(data_size, uint64_t{book} + 8, predictors, 32)) return false;
        // Only whole frames count, each giving 16 samples: 20 bytes hold two frames, so loop_end
        // may be at most 32. This applies even when loop_count is 0.
        if (uint64_t{loop_end} > uint64_t{frames_size / ORVANE_T7Q_FRAME_BYTES} * 16) return false;
        if (loop_count != 0 && (loop_start >= loop_end || !inside(data_size, loop_state, 32, 1))) return false;
    }
    for (uint32_t i = 0; i < v.instrument_count; ++i) {
        const uint8_t* e = p + v.instrument_offset + i * ORVANE_T7Q_INSTRUMENT_SIZE;
        if (e[0] > 1) return false;
        if (e[0] == 1 && !envelope_valid(data, data_size, orvane_le32(e + 4))) return false;
        // The three sample slots are checked even when e[0] is 0, unlike a drum entry, where 0
        // skips the rest.
        for (uint32_t sound = 8; sound <= 24; sound += 8)
            if (!sample_index_valid(orvane_le16(e + sound), v.sample_count)) return false;
    }
    for (uint32_t i = 0; i < v.drum_count; ++i) {
        const uint8_t* e = p + v.drum_offset + i * ORVANE_T7Q_DRUM_SIZE;
        if (e[0] > 1) return false;
        if (e[0] == 1 && (!envelope_valid(data, data_size, orvane_le32(e + 4)) ||
                          !sample_index_valid(orvane_le16(e + 8), v.sample_count)))
            return false;
    }
    return true;
}

int16_t clamp16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767
                                                                                         : v); }

}  // namespace

uint32_t orvane_t7q_sequence_open(orvane_t7q_sequence* view, const uint8_t* payload, size_t size) {
    if (view == nullptr || payload == nullptr) return ORVANE_T7Q_INVALID_ARGUMENT;
    *view = orvane_t7q_sequence{};
    // Parsing into a local keeps a half-filled view from reaching the caller: a bad section leaves
    // *view zeroed. A null argument returns earlier and leaves it untouched.
    orvane_t7q_sequence opened{};
    if (!check(opened, payload, size)) return ORVANE_T7Q_BAD_SECTION;
    *view = opened;
    return ORVANE_T7Q_OK;
}

const char* orvane_t7q_status_name(uint32_t status) {
    switch (status) {
        case ORVANE_T7Q_OK: return "ok";
        case ORVANE_T7Q_INVALID_ARGUMENT: return "invalid argument";
        case ORVANE_T7Q_BAD_SECTION: return "bad section";
        case ORVANE_T7Q_BAD_COMMAND: return "bad command";
        case ORVANE_T7Q_BAD_ADDRESS: return "bad address";
        case ORVANE_T7Q_RUNAWAY: return "runaway script";
        default: return "unknown status";
    }
}

void orvane_t7q_vadpcm_frame(const uint8_t* frame, const uint8_t* coefficients, uint32_t predictor_count,
                             int16_t state[2], int16_t output[16]) {
    const uint32_t scale = frame[0] >> 4;
    uint32_t predictor = frame[0] & 15;
    // Keeps the 32-byte read below inside the table, provided there is at least one predictor,
    // which opening guarantees.
    if (predictor >= predictor_count) predictor = 0;
    const uint8_t* book = coefficients + predictor * 32;
    int32_t a[8];
    int32_t b[8];
    for (int j = 0; j < 8; ++j) {
        // The first eight coefficients weight the older previous output, the second eight the
        // newer one.
        a[j] = orvane_be16s(book + 2 * j);
        b[j] = orvane_be16s(book + 16 + 2 * j);
    }
    int32_t older = state[0];
    int32_t newer = state[1];
    for (int half = 0; half < 2; ++half) {
        int32_t x[8];
        for (int k = 0; k < 8; ++k) {
            const uint8_t byte = frame[1 + half * 4 + k / 2];
            // Codes are signed nibbles, high one first. Byte 0x7F gives 7, then -1, because the
            // cast to int8_t makes the right shift extend the sign.
            const int32_t code = (k & 1) ? static_cast<int8_t>(byte << 4) >> 4 : static_cast<int8_t>(byte) >> 4;
            x[k] = static_cast<int32_t>(static_cast<uint32_t>(code) << scale);
        }
        // The sums wrap in 32 bits the way the game's decoder does; unsigned arithmetic keeps a
        // scale of 15 with extreme coefficients defined.
        for (int j = 0; j < 8; ++j) {
            uint32_t sum = static_cast<uint32_t>(a[j]) * static_cast<uint32_t>(older) +
                           static_cast<uint32_t>(b[j]) * static_cast<uint32_t>(newer);
            // Feeds the residuals already unpacked for this half into the prediction: j = 0 adds
            // nothing, j = 2 adds b[1] * x[0] + b[0] * x[1].
            for (int k = 0; k < j; ++k) sum += static_cast<uint32_t>(b[j - 1 - k]) * static_cast<uint32_t>(x[k]);
            // Coefficients carry 11 fraction bits, so 2048 means 1.0, while x[j] is added at full
            // weight after the shift. With a[0] = 0, b[0] = 2048, newer = 100 and x[0] = 5 the
            // output is 105.
            output[half * 8 + j] = clamp16((static_cast<int32_t>(sum) >> 11) + x[j]);
        }
        // The next half, and through state the next frame, predicts from the clamped outputs, not
        // from the wider sums.
        older = output[half * 8 + 6];
        newer = output[half * 8 + 7];
    }
    state[0] = static_cast<int16_t>(older);
    state[1] = static_cast<int16_t>(newer);
}
