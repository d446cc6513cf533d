/*
 * Points a view at a 256-byte table inside the course block by following an offset stored in the
 * block, then answers lookups by indexing that table; the view borrows the block's bytes, so the
 * block must outlive it.
 */
#include "pack/track_material.h"

#include "base/payload_bytes.h"
#include "pack/track_asset.h"

namespace {

constexpr uint64_t kTableOffsetAt = 136;
constexpr uint64_t kTableSize = 256;

}  // namespace

int orvane_track_material_init(const orvane_track_asset* course, orvane_track_material* out) {
    if (course == nullptr || course->bytes == nullptr || out == nullptr) return 1;
    if (course->size < kTableOffsetAt + 4) return 2;
    const uint32_t offset = orvane_le32(course->bytes + kTableOffsetAt);
    // Testing the offset first keeps the subtraction from wrapping; a 1000-byte block accepts
    // offsets up to 744.
    if (offset > course->size || course->size - offset < kTableSize) return 2;
    *out = orvane_track_material{course->bytes + offset, kTableSize, offset, nullptr, 0};
    return 0;
}

int orvane_track_material_query(const orvane_track_material* material, uint8_t byte, uint8_t* out) {
    if (material == nullptr || material->table == nullptr || out == nullptr) return 1;
    if (byte >= material->table_size) return 1;
    *out = material->table[byte];
    return 0;
}
