/*
 * Opens a course data block as a checkpoint table view and reads single entries from it. Init
 * checks that the route header and the table start fit inside the block and keeps the caller's
 * pointer, so the bytes must outlive the view; each read then checks its own entry.
 */
#include "race2d/track_geometry.h"

#include "base/payload_bytes.h"

namespace {

constexpr uint64_t kMinBlockSize = 208;
constexpr uint64_t kRouteBlockOffsetAt = 204;
constexpr uint64_t kRouteHeaderSize = 5;
constexpr uint64_t kCheckpointSize = 8;

}  // namespace

int orvane_track_geometry_init(const orvane_track_asset* course, uint16_t checkpoints_per_route,
                               orvane_track_geometry* out) {
    if (course == nullptr || course->bytes == nullptr || out == nullptr) return 1;
    const uint64_t size = course->size;
    if (size < kMinBlockSize) return 2;
    const uint64_t route = orvane_le32(course->bytes + kRouteBlockOffsetAt);
    if (route > size || size - route < kRouteHeaderSize) return 2;
    const uint16_t table = orvane_le16(course->bytes + route + 3);
    if (table > size - route - kRouteHeaderSize) return 2;
    *out = orvane_track_geometry{course->bytes, size, checkpoints_per_route, route, table, course->bytes[4]};
    return 0;
}

int orvane_track_geometry_read_checkpoint(const orvane_track_geometry* geometry, uint32_t index, uint8_t route,
                                          orvane_track_checkpoint* out) {
    if (geometry == nullptr || geometry->data == nullptr || out == nullptr) return 1;
    // Index bits from 7 up are dropped: route 2, stride 30 and index 0x85 give slot 65.
    const uint64_t slot = static_cast<uint64_t>(route) * geometry->checkpoints_per_route + (index & 0x7F);
    const uint64_t base = geometry->route_block_offset + geometry->checkpoint_offset;
    if (base > geometry->size) return 3;
    const uint64_t at = base + slot * kCheckpointSize;
    // Five bytes are read, so a final entry cut off after its flags still counts.
    if (at > geometry->size || geometry->size - at < 5) return 3;
    const uint8_t* p = geometry->data + at;
    *out = orvane_track_checkpoint{orvane_le16s(p), orvane_le16s(p + 2), p[4]};
    return 0;
}
