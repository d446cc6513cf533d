/*
 * Validates a sequence payload and fills a view with its offsets and counts.
 * orvane_wrz_sequence_open hands the bytes to check, which tests the header first, then the extent
 * of each table, and only then walks the programs, regions and samples. That order matters because
 * each walk reads bytes whose bounds the earlier tests proved. The view keeps a pointer into the
 * caller's payload, so the bytes must outlive it.
 */
#include "audio/wrz_sequence.h"

#include <cstring>

#include "base/payload_bytes.h"

namespace {

// A table of count entries of width bytes at offset lies inside the payload; compared so that
// no sum can wrap.
bool inside(uint64_t size, uint32_t offset, uint64_t count, uint64_t width) {
    if (offset > size) return false;
    return count * width <= size - offset;
}

bool check(orvane_wrz_sequence& v, const uint8_t* p, uint64_t size) {
    // At least 48 bytes must exist before the header reads below, and a size under 2^32 makes the
    // later cast to payload_size exact.
    if (size < ORVANE_WRZ_HEADER_V1 || size >= (uint64_t{1} << 32)) return false;
    if (std::memcmp(p, "TOVANSQ1", 8) != 0) return false;
    const uint16_t header_size = orvane_le16(p + 8);
    const uint16_t version = orvane_le16(p + 10);
    if (version != 1 && version != 2) return false;
    // A version 2 header has 52 bytes, so this test must pass before the start offset at byte 48
    // is read.
    if (header_size != (version == 1 ? ORVANE_WRZ_HEADER_V1 : ORVANE_WRZ_HEADER_V2) || header_size > size) return false;
    if (p[12] >= 128 || p[15] >= 128) return false;

    v.payload = p;
    v.payload_size = static_cast<uint32_t>(size);
    v.sequence_volume = p[12];
    v.default_player = p[13];
    v.follow_on = orvane_le16(p + 14);
    v.event_offset = orvane_le32(p + 16);
    v.event_size = orvane_le32(p + 20);
    v.program_offset = orvane_le32(p + 24);
    v.program_count = orvane_le32(p + 28);
    v.region_offset = orvane_le32(p + 32);
    v.region_count = orvane_le32(p + 36);
    v.sample_offset = orvane_le32(p + 40);
    v.sample_count = orvane_le32(p + 44);
    v.start_offset = version == 2 ? orvane_le32(p + 48) : 0;

    if (v.event_size == 0 || v.start_offset >= v.event_size) return false;
    if (v.program_count < 1 || v.program_count > 65536) return false;
    if (!inside(size, v.event_offset, v.event_size, 1)) return false;
    if (v.region_count >= 65536 || !inside(size, v.program_offset, v.program_count, ORVANE_WRZ_PROGRAM_SIZE)) return false;
    if (v.sample_count >= 65536 || !inside(size, v.region_offset, v.region_count, ORVANE_WRZ_REGION_SIZE) ||
        !inside(size, v.sample_offset, v.sample_count, ORVANE_WRZ_SAMPLE_SIZE))
        return false;

    for (uint32_t i = 0; i < v.program_count; ++i) {
        const uint8_t* e = p + v.program_offset + i * ORVANE_WRZ_PROGRAM_SIZE;
        // Widened to 32 bits so the sum of two 16-bit values cannot wrap: first 65535 plus count 1
        // gives 65536 and fails.
        if (uint32_t{orvane_le16(e)} + orvane_le16(e + 2) > v.region_count) return false;
    }
    for (uint32_t i = 0; i < v.region_count; ++i) {
        const uint8_t* r = p + v.region_offset + i * ORVANE_WRZ_REGION_SIZE;
        if (r[1] < r[0] || r[1] >= 128) return false;
        if (r[2] < 1 || r[2] > 3 || r[3] >= 128 || r[9] != 0) return false;
        // The limit on value depends on r[2]: for 1 it indexes the sample table, for 2 it may be 0
        // to 6, and for 3 it is not limited.
        const uint16_t value = orvane_le16(r + 10);
        if (r[2] == 2 && value > 6) return false;
        if (r[2] == 1 && value >= v.sample_count) return false;
    }
    for (uint32_t i = 0; i < v.sample_count; ++i) {
        const uint8_t* s = p + v.sample_offset + i * ORVANE_WRZ_SAMPLE_SIZE;
        const uint8_t format = s[0];
        if (format > 2 || s[1] > 1 || orvane_le16(s + 2) != 0 || orvane_le16(s + 4) == 0 || orvane_le16(s + 6) != 0)
            return false;
        const uint32_t loop_start = orvane_le32(s + 8);
        const uint32_t length = orvane_le32(s + 12);
        const uint32_t data_offset = orvane_le32(s + 16);
        const uint32_t data_size = orvane_le32(s + 20);
        if (length == 0 || (s[1] == 1 && loop_start >= length)) return false;
        // Bytes needed for length samples: one each, two each, or half a byte each rounded up plus
        // 4. A length of 5 needs 5, 10 or 7 bytes.
        const uint64_t needed = format == 0   ? uint64_t{length}
                                : format == 1 ? uint64_t{length} * 2
                                              : (uint64_t{length} + 1) / 2 + 4;
        if (data_size < needed || !inside(size, data_offset, data_size, 1)) return false;
    }
    return true;
}

}  // namespace

uint32_t orvane_wrz_sequence_open(orvane_wrz_sequence* view, const uint8_t* payload, size_t size) {
    if (view == nullptr || payload == nullptr) return ORVANE_WRZ_INVALID_ARGUMENT;
    *view = orvane_wrz_sequence{};
    // Filled apart from the caller's view, because check stores fields before it has tested them;
    // a rejected payload leaves *view zeroed.
    orvane_wrz_sequence opened{};
    if (!check(opened, payload, size)) return ORVANE_WRZ_BAD_SECTION;
    *view = opened;
    return ORVANE_WRZ_OK;
}

const char* orvane_wrz_status_name(uint32_t status) {
    switch (status) {
        case ORVANE_WRZ_OK: return "ok";
        case ORVANE_WRZ_INVALID_ARGUMENT: return "invalid argument";
        case ORVANE_WRZ_BAD_SECTION: return "bad WRZ sequence section";
        case ORVANE_WRZ_UNSUPPORTED_COMMAND: return "unsupported VSEQ command";
        case ORVANE_WRZ_OUT_OF_RANGE: return "VSEQ read or jump out of range";
        case ORVANE_WRZ_RUNAWAY_TRACK: return "VSEQ track runs without waiting";
        default: return "unknown status";
    }
}
