/*
 * Opens two kinds of driver art section, the projection records and the sprite sheets, and reads
 * colours and band numbers from an opened sheet. Opening checks the payload and fills a local
 * result that is handed over only on success. A sprite view copies the small tables but points
 * into the section's payload for palette and pixels, so that memory must outlive the view. The
 * texel and band lookups work on such a view and rely on the limits checked when it was opened.
 */
#include "pack/driver_sprites.h"

#include "pack/asset_pack_kind.h"
#include "base/payload_bytes.h"
#include "base/block_checks.h"

namespace {

// Record i must carry exactly the size at index i, so the order of the records is fixed as well.
constexpr uint16_t kProjectionFrameSizes[ORVANE_DRIVER_PROJECTION_RECORDS] = {64, 32, 16};
constexpr size_t kProjectionRecordSize = 12;

constexpr size_t kV2TablesOffset = 64;
constexpr uint32_t kMaxFramesV1 = 64;
constexpr uint32_t kMaxFramesV2 = 512;
constexpr int16_t kFirstThreshold = -32768;  // 0x8000: every angle lies in the first band or later

// Rounds up to a multiple of 4: 6 becomes 8, while 8 and 0 stay as they are.
size_t pad4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

}  // namespace

int orvane_driver_projection_asset_open(const orvane_asset_pack_section* section,
                                        orvane_driver_projection_asset* out) {
    if (!section || !out || !section->data || section->kind != ORVANE_KIND_DRIVER_PROJECTION ||
        section->version != 1 || section->size != ORVANE_DRIVER_PROJECTION_SIZE)
        return 0;
    const uint8_t* d = section->data;
    if (!orvane_tag_is(d, "DPR1") || orvane_le32(d + 4) != ORVANE_DRIVER_PROJECTION_RECORDS) return 0;
    orvane_driver_projection_asset asset{};
    for (size_t i = 0; i < ORVANE_DRIVER_PROJECTION_RECORDS; ++i) {
        // Records follow the 8-byte header at 12-byte steps, so record 2 starts at byte 32.
        const uint8_t* r = d + 8 + kProjectionRecordSize * i;
        orvane_driver_projection_record& rec = asset.records[i];
        rec.depth_limit = orvane_le16(r);
        rec.frame_size = orvane_le16(r + 2);
        rec.offset_x = orvane_le16s(r + 4);
        rec.offset_y = orvane_le16s(r + 6);
        rec.mode = r[8];
        if (rec.depth_limit & 0x8000u) return 0;
        // Limits must rise strictly from a nonzero first one, so 100, 200, 200 is refused at the
        // third record.
        if (i == 0 ? rec.depth_limit == 0 : rec.depth_limit <= asset.records[i - 1].depth_limit) return 0;
        if (rec.frame_size != kProjectionFrameSizes[i]) return 0;
        if (rec.offset_x < -128 || rec.offset_x > 128 || rec.offset_y < -128 || rec.offset_y > 128) return 0;
        if (rec.mode > 1 || r[9] != 0 || r[10] != 0) return 0;
    }
    *out = asset;
    return 1;
}

int orvane_driver_sprites_open(const orvane_asset_pack_section* section, orvane_driver_sprites* out) {
    if (!section || !out || !section->data || section->kind != ORVANE_KIND_DRIVER_SPRITE_SHEETS) return 0;
    const uint32_t version = section->version;
    const uint8_t* d = section->data;
    const uint64_t size = section->size;
    if ((version != 1 && version != 2) || size < ORVANE_DRIVER_SPRITES_MIN_SIZE || !orvane_tag_is(d, "KSP1"))
        return 0;

    orvane_driver_sprites v{};
    v.version = version;
    v.width = orvane_le16(d + 4);
    v.height = orvane_le16(d + 6);
    v.frame_count = orvane_le32(d + 8);
    v.plane_count = orvane_le32(d + 12);
    v.shared_colours = orvane_le32(d + 16);
    v.pixel_scale = orvane_le32(d + 20);
    v.second_scale = orvane_le32s(d + 24);
    const uint32_t max_frames = version == 1 ? kMaxFramesV1 : kMaxFramesV2;
    // These limits also keep the size sums below small: a frame takes at most 128 * 128 + 4 * 256
    // * 4 = 20,480 bytes.
    if (v.width < 8 || v.width > 128 || v.height < 8 || v.height > 128 || v.frame_count < 1 ||
        v.frame_count > max_frames || v.plane_count < 1 || v.plane_count > 4 || v.shared_colours > 256 ||
        v.pixel_scale < 1 || v.pixel_scale > 65536 || v.second_scale < 0)
        return 0;

    size_t data_offset = 0;
    if (version == 1) {
        if (orvane_le32(d + 28) != 0) return 0;
        // Version 1 has a single table with one byte per entry. It is widened into band 0, so the
        // lookups need no case for the version.
        v.band_count = 1;
        v.band_thresholds[0] = kFirstThreshold;
        for (size_t i = 0; i < ORVANE_DRIVER_SPRITES_BAND_LENGTH; ++i) v.band_tables[0][i] = d[32 + i];
        data_offset = ORVANE_DRIVER_SPRITES_MIN_SIZE;
    } else {
        v.band_count = d[28];
        v.extra_count = d[29];
        v.extra_parameter = d[30];
        v.flag = d[31];
        // The extra parameter and the extra count must be both zero or both nonzero.
        if (v.band_count < 1 || v.band_count > ORVANE_DRIVER_SPRITES_MAX_BANDS ||
            v.extra_count > ORVANE_DRIVER_SPRITES_MAX_EXTRAS || v.extra_parameter > 15 ||
            (v.extra_parameter == 0) != (v.extra_count == 0) || v.flag > 1)
            return 0;
        for (size_t i = 0; i < 4; ++i) v.colours[i] = orvane_le32(d + 32 + 4 * i) & 0xFFFFFFu;
        // Byte 48 at zero demands that all four colours are zero. The test follows the masking, so
        // the top byte of a colour does not count.
        if (d[48] == 0 && (v.colours[0] | v.colours[1] | v.colours[2] | v.colours[3]) != 0) return 0;
        for (size_t i = 0; i < 3; ++i) v.parameters[i] = d[48 + i];
        if (!tova_bytes_zero(d + 51, 13)) return 0;
        // Only the thresholds and the extra frames are padded: three bands need 6 bytes of
        // thresholds and occupy 8.
        const size_t thresholds = pad4(2 * static_cast<size_t>(v.band_count));
        const size_t tables = 2 * ORVANE_DRIVER_SPRITES_BAND_LENGTH * static_cast<size_t>(v.band_count);
        const size_t extras = pad4(2 * static_cast<size_t>(v.extra_count));
        // All three tables are measured together before the first read, so the loops below need no
        // bounds checks.
        if (size - kV2TablesOffset < thresholds + tables + extras) return 0;
        const uint8_t* t = d + kV2TablesOffset;
        for (size_t b = 0; b < v.band_count; ++b) {
            v.band_thresholds[b] = orvane_le16s(t + 2 * b);
            // Strictly rising thresholds starting at the lowest 16-bit value leave no gap or empty
            // band, which the band search relies on.
            if (b == 0 ? v.band_thresholds[b] != kFirstThreshold : v.band_thresholds[b] <= v.band_thresholds[b - 1])
                return 0;
        }
        const uint8_t* bands = t + thresholds;
        for (size_t b = 0; b < v.band_count; ++b)
            for (size_t i = 0; i < ORVANE_DRIVER_SPRITES_BAND_LENGTH; ++i)
                v.band_tables[b][i] = orvane_le16(bands + 2 * (ORVANE_DRIVER_SPRITES_BAND_LENGTH * b + i));
        const uint8_t* extra = bands + tables;
        for (size_t i = 0; i < v.extra_count; ++i) {
            v.extra_frames[i] = orvane_le16(extra + 2 * i);
            if (v.extra_frames[i] >= v.frame_count) return 0;
        }
        data_offset = kV2TablesOffset + thresholds + tables + extras;
    }
    // Runs for both versions, so a frame number taken from a band table always exists in the
    // sheet.
    for (size_t b = 0; b < v.band_count; ++b)
        for (size_t i = 0; i < ORVANE_DRIVER_SPRITES_BAND_LENGTH; ++i)
            if (v.band_tables[b][i] >= v.frame_count) return 0;

    // Pixel values below the shared count use the common palette; the rest use colours stored per
    // plane behind each frame's pixels. A 32 by 32 frame with 16 shared colours and 2 planes takes
    // 1024 + 2 * 240 * 4 = 2944 bytes.
    const uint64_t plane_colours = 256u - v.shared_colours;
    v.bytes_per_frame = static_cast<uint64_t>(v.width) * v.height + v.plane_count * plane_colours * 4;
    const uint64_t palette_bytes = 4ull * v.shared_colours;
    // An exact match is required, so both a truncated payload and one with trailing bytes are
    // refused.
    if (size != data_offset + palette_bytes + v.frame_count * v.bytes_per_frame) return 0;
    v.palette = d + data_offset;
    v.frames = d + data_offset + palette_bytes;
    *out = v;
    return 1;
}

int orvane_driver_sprites_find(const orvane_asset_pack* pack, uint32_t driver_id, orvane_driver_sprites* out) {
    orvane_asset_pack_section section;
    if (!pack || !out ||
        orvane_asset_pack_find_section(pack, ORVANE_KIND_DRIVER_SPRITE_SHEETS, driver_id, &section) !=
            ORVANE_ASSET_PACK_OK)
        return 0;
    return orvane_driver_sprites_open(&section, out);
}

uint32_t orvane_driver_sprites_texel(const orvane_driver_sprites* view, uint32_t frame, uint32_t plane, uint32_t x,
                                     uint32_t y) {
    // A refused request returns 0, which a stored colour may also be, so the result alone does not
    // reveal an error.
    if (!view || !view->frames || frame >= view->frame_count || x >= view->width || y >= view->height) return 0;
    const uint8_t* f = view->frames + frame * view->bytes_per_frame;
    const uint32_t index = f[static_cast<size_t>(y) * view->width + x];
    if (index < view->shared_colours) return orvane_le32(view->palette + 4 * static_cast<size_t>(index));
    // An unknown plane falls back to the first one instead of failing.
    if (plane >= view->plane_count) plane = 0;
    const uint64_t plane_bytes = (256u - view->shared_colours) * 4ull;
    const uint8_t* colours = f + static_cast<size_t>(view->width) * view->height + plane * plane_bytes;
    // Plane colours start at the first index past the shared ones: with 16 shared colours, index
    // 20 reads entry 4, at byte 16.
    return orvane_le32(colours + 4 * static_cast<size_t>(index - view->shared_colours));
}

uint32_t orvane_driver_sprites_row(const orvane_driver_sprites* view, int32_t value) {
    if (!view || view->band_count == 0) return 0;
    const uint32_t n = view->band_count > ORVANE_DRIVER_SPRITES_MAX_BANDS ? ORVANE_DRIVER_SPRITES_MAX_BANDS
                                                                          : view->band_count;
    // Looks for the first band whose successor starts above the value. With thresholds -32768,
    // -100 and 200, a value of 50 gives band 1 and 200 gives band 2. The first threshold is never
    // compared, so smaller values still land in band 0.
    for (uint32_t b = 0; b + 1 < n; ++b)
        if (view->band_thresholds[b + 1] > value) return b;
    return n - 1;
}
