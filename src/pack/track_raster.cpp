/*
 * Turns a course block's zone list into a square grid of zone bytes and finds the byte under a
 * pixel position. The builder checks the block's offsets and sizes, clears the grid and then
 * paints rectangles and right triangles in list order, so a later zone overwrites an earlier one
 * where they overlap. The finished raster points at the caller's buffer, which must stay alive
 * while lookups use it.
 */
#include "pack/track_raster.h"

#include <algorithm>
#include <cstring>

#include "base/payload_bytes.h"

namespace {

constexpr uint64_t kMinBlockSize = 208;
constexpr uint64_t kRouteBlockOffsetAt = 204;
constexpr uint64_t kZoneEntrySize = 12;
constexpr uint8_t kNoZone = 0x7F;

// Paints cells [x0, x1] x [y0, y1] that lie inside the raster; the rest is skipped, so a zone
// never wraps and never walks cells outside the raster.
void paint(uint8_t* cells, int64_t size, int64_t x0, int64_t x1, int64_t y0, int64_t y1, uint8_t value) {
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, size - 1);
    y1 = std::min<int64_t>(y1, size - 1);
    // Columns wholly outside the grid would make the memset length zero or negative, and a
    // negative one converts to a huge size. Rows need no such test because their loop simply does
    // not run.
    if (x0 > x1) return;
    for (int64_t y = y0; y <= y1; ++y) {
        std::memset(cells + y * size + x0, value, static_cast<size_t>(x1 - x0 + 1));
    }
}

}  // namespace

int orvane_track_raster_build(const orvane_track_asset* course, uint8_t* buffer, uint64_t buffer_size,
                              orvane_track_raster* out) {
    if (course == nullptr || course->bytes == nullptr || buffer == nullptr || out == nullptr) {
        return ORVANE_TRACK_INVALID_ARGUMENT;
    }
    const uint8_t* data = course->bytes;
    const uint64_t size = course->size;
    if (size < kMinBlockSize) return ORVANE_TRACK_INVALID_ARGUMENT;

    const uint64_t route = orvane_le32(data + kRouteBlockOffsetAt);
    if (route > size || size - route < 3) return ORVANE_TRACK_BAD_BLOCK;
    const uint8_t zone_count = data[route];
    const uint16_t zone_offset = orvane_le16(data + route + 1);
    const uint64_t after_header = route + 3;
    if (zone_offset > size - after_header) return ORVANE_TRACK_BAD_BLOCK;
    if (size - after_header - zone_offset < kZoneEntrySize * zone_count) return ORVANE_TRACK_BAD_BLOCK;
    const uint8_t course_size = data[4];
    if (course_size == 0) return ORVANE_TRACK_BAD_BLOCK;

    // A course size of 2 gives 128 cells a side and needs 16384 bytes of buffer.
    const int64_t side = 64 * static_cast<int64_t>(course_size);
    const uint64_t cell_count = static_cast<uint64_t>(side * side);
    if (buffer_size < cell_count) return ORVANE_TRACK_BUFFER_TOO_SMALL;

    // The failures above return before anything is written, so they leave both buffer and out as
    // they were.
    std::memset(buffer, kNoZone, cell_count);
    *out = orvane_track_raster{buffer, buffer_size, static_cast<uint64_t>(side), static_cast<uint64_t>(side),
                               zone_count, zone_offset};

    const uint8_t* zones = data + route + zone_offset;
    for (unsigned i = 0; i < zone_count; ++i) {
        const uint8_t* z = zones + i * kZoneEntrySize;
        const uint8_t kind = z[0];
        const int64_t x = orvane_le16(z + 1);
        const int64_t y = orvane_le16(z + 3);
        const int64_t n = orvane_le16(z + 5);
        const int64_t h = orvane_le16(z + 7);
        // The zones on either side of the finish line carry bit 7.
        const bool finish_side = i == 0 || i + 1u == zone_count;
        // With five zones, zone 0 is stored as 0x80 and zone 4 as 0x84, while zones 1 to 3 keep
        // their plain index.
        const uint8_t value = static_cast<uint8_t>(finish_side ? i + 0x80 : i);
        switch (kind) {
            case 0:
                // Both ends are inclusive, so n = 0 and h = 0 still paint one cell.
                paint(buffer, side, x, x + n, y, y + h, value);
                break;
            case 1:
            case 2:
            case 3:
            case 4:
                // A triangle has n + 1 rows that shrink by one cell each, and h is not used. Kind
                // 1 with n = 2 paints 3, 2 and 1 cells rightward from x in rows y, y + 1 and y +
                // 2.
                for (int64_t j = 0; j <= n; ++j) {
                    const int64_t row = kind <= 2 ? y + j : y - j;
                    if (row < 0 || row >= side) continue;
                    const int64_t reach = n - j;
                    if (kind == 1 || kind == 4) {
                        paint(buffer, side, x, x + reach, row, row, value);
                    } else {
                        paint(buffer, side, x - reach, x, row, row, value);
                    }
                }
                break;
            default:
                // Zones painted before this one stay in the buffer, and out already describes it.
                return ORVANE_TRACK_BAD_ZONE_KIND;
        }
    }
    return ORVANE_TRACK_OK;
}

int orvane_track_raster_query16(const orvane_track_raster* raster, int32_t x, int32_t y, uint8_t* out) {
    if (raster == nullptr || raster->cells == nullptr || out == nullptr) return ORVANE_TRACK_INVALID_ARGUMENT;
    // Division toward zero puts x from -15 to -1 into column 0; -16 is the first value rejected as
    // negative.
    const int32_t cx = x / 16;
    const int32_t cy = y / 16;
    if (cx < 0 || cy < 0) return ORVANE_TRACK_OUTSIDE_RASTER;
    const uint64_t ux = static_cast<uint64_t>(cx);
    const uint64_t uy = static_cast<uint64_t>(cy);
    // This also rejects a width of 0, which the division below relies on.
    if (ux >= raster->width || uy >= raster->height) return ORVANE_TRACK_OUTSIDE_RASTER;
    // A view whose dimensions overstate its buffer reads nothing beyond it.
    if (ux >= raster->cells_size || uy > (raster->cells_size - 1 - ux) / raster->width) {
        return ORVANE_TRACK_OUTSIDE_RASTER;
    }
    *out = raster->cells[uy * raster->width + ux];
    return ORVANE_TRACK_OK;
}
