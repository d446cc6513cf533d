/*
 * Turns a packed payload into a fixed record in two passes. The first walks the header, the image
 * ids and the variable-length sequences, checks the values and notes where each sequence starts;
 * the second copies from those noted offsets. The caller's record is assigned only at the end, so
 * a refused payload leaves it as it was.
 */
#include "pack/records_rules.h"

#include "pack/asset_pack_kind.h"
#include "base/payload_bytes.h"

namespace {

// The 76 bytes before the sequences plus six 4-byte counts: 76 + 6 * 4 = 100.
constexpr uint64_t MIN_SIZE = 100;
constexpr uint64_t IMAGES_OFFSET = 16;
constexpr uint64_t FIRST_SEQUENCE = 76;
constexpr uint64_t FRAME_SIZE = 8;
constexpr uint32_t MAX_TICKS = 65535;

}  // namespace

int orvane_records_ghost_rules_open(const orvane_asset_pack_section* section, orvane_records_ghost_rules* out) {
    if (!section || !out || !section->data) return 0;
    if (section->kind != ORVANE_KIND_RECORDS_RULES || section->version != 1 || section->size < MIN_SIZE) return 0;
    const uint8_t* p = section->data;
    const uint64_t size = section->size;
    if (!orvane_tag_is(p, "RGH1")) return 0;
    if (orvane_le32(p + 4) != 1 || orvane_le32(p + 8) != ORVANE_RECORDS_GHOST_SEQUENCES || orvane_le32(p + 12) != 0)
        return 0;
    for (uint32_t i = 0; i < ORVANE_RECORDS_GHOST_IMAGES; ++i)
        if (orvane_le32(p + IMAGES_OFFSET + 4 * i) == 0) return 0;

    uint64_t starts[ORVANE_RECORDS_GHOST_SEQUENCES];
    uint64_t at = FIRST_SEQUENCE;
    for (uint32_t s = 0; s < ORVANE_RECORDS_GHOST_SEQUENCES; ++s) {
        // at never exceeds size here, so this unsigned subtraction cannot wrap.
        if (size - at < 4) return 0;
        const uint32_t count = orvane_le32(p + at);
        if (count < 1 || count > ORVANE_RECORDS_GHOST_MAX_FRAMES) return 0;
        starts[s] = at;
        at += 4;
        if (size - at < FRAME_SIZE * count) return 0;
        for (uint32_t f = 0; f < count; ++f) {
            const uint8_t* frame = p + at + FRAME_SIZE * f;
            const uint32_t ticks = orvane_le32(frame + 4);
            if (orvane_le32(frame) == 0 || ticks < 1 || ticks > MAX_TICKS) return 0;
        }
        at += FRAME_SIZE * count;
    }
    // Trailing bytes are refused: six one-frame sequences must fill exactly 76 + 6 * 12 = 148
    // bytes.
    if (at != size) return 0;

    orvane_records_ghost_rules built{};
    for (uint32_t i = 0; i < ORVANE_RECORDS_GHOST_IMAGES; ++i) built.images[i] = orvane_le32(p + IMAGES_OFFSET + 4 * i);
    for (uint32_t s = 0; s < ORVANE_RECORDS_GHOST_SEQUENCES; ++s) {
        const uint8_t* q = p + starts[s];
        const uint32_t count = orvane_le32(q);
        orvane_records_ghost_sequence& sequence = built.sequences[s];
        for (uint32_t f = 0; f < count; ++f) {
            const uint8_t* frame = q + 4 + FRAME_SIZE * f;
            // The first pass capped ticks at 65535, so the narrowing keeps the full value.
            sequence.frames[f] = {orvane_le32(frame), static_cast<uint16_t>(orvane_le32(frame + 4))};
        }
        sequence.frame_count = static_cast<uint8_t>(count);
    }
    *out = built;
    return 1;
}
