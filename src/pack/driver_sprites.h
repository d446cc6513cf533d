// How drivers are drawn as sprites: the driver projection (kind 82, "DPR1": three sprite sizes
// chosen by depth) and the pre-rendered driver sprite sheets (kind 113, "KSP1": indexed frames
// with a shared palette and per-frame colour planes, grouped in direction bands).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/asset_pack.h"

constexpr size_t ORVANE_DRIVER_PROJECTION_SIZE = 44;
constexpr size_t ORVANE_DRIVER_PROJECTION_RECORDS = 3;

struct orvane_driver_projection_record {
    uint16_t depth_limit;  // strictly increasing over the records
    uint16_t frame_size;   // 64, 32, 16
    int16_t offset_x;      // -128 to 128
    int16_t offset_y;
    uint8_t mode;  // 0 or 1
};

struct orvane_driver_projection_asset {
    orvane_driver_projection_record records[ORVANE_DRIVER_PROJECTION_RECORDS];
};

// 1 when the section is kind 82, version 1, 44 bytes and valid, with out filled; else 0 and
// out untouched.
int orvane_driver_projection_asset_open(const orvane_asset_pack_section* section,
                                        orvane_driver_projection_asset* out);

constexpr size_t ORVANE_DRIVER_SPRITES_MIN_SIZE = 96;
constexpr uint32_t ORVANE_DRIVER_SPRITES_MAX_BANDS = 16;
constexpr uint32_t ORVANE_DRIVER_SPRITES_BAND_LENGTH = 64;
constexpr uint32_t ORVANE_DRIVER_SPRITES_MAX_EXTRAS = 64;

struct orvane_driver_sprites {
    uint32_t version;  // 1 or 2
    uint32_t width;    // 8 to 128
    uint32_t height;
    uint32_t frame_count;
    uint32_t plane_count;     // 1 to 4
    uint32_t shared_colours;  // 0 to 256
    uint32_t pixel_scale;     // Q16.16 world size of one pixel
    int32_t second_scale;     // Q16.16, for the 3D driver art
    uint32_t band_count;      // 1 for version 1
    uint32_t extra_count;
    uint8_t extra_parameter;
    uint8_t flag;
    uint32_t colours[4];  // 24-bit
    uint8_t parameters[3];
    int16_t band_thresholds[ORVANE_DRIVER_SPRITES_MAX_BANDS];
    uint16_t band_tables[ORVANE_DRIVER_SPRITES_MAX_BANDS][ORVANE_DRIVER_SPRITES_BAND_LENGTH];
    uint16_t extra_frames[ORVANE_DRIVER_SPRITES_MAX_EXTRAS];
    const uint8_t* palette;    // shared_colours little-endian u32 ARGB
    const uint8_t* frames;     // frame_count frames of bytes_per_frame
    uint64_t bytes_per_frame;  // width x height index bytes, then plane_count planes of (256 - shared) colours
};

// 1 when the section is a valid kind-113 sheet (version 1 or 2); out is written only then.
int orvane_driver_sprites_open(const orvane_asset_pack_section* section, orvane_driver_sprites* out);

// Finds kind 113 with that content id and opens it; 0 when missing or invalid.
int orvane_driver_sprites_find(const orvane_asset_pack* pack, uint32_t driver_id, orvane_driver_sprites* out);

// ARGB of one texel (alpha 0 is transparent); 0 outside the sheet. A plane past the plane
// count reads plane 0.
uint32_t orvane_driver_sprites_texel(const orvane_driver_sprites* view, uint32_t frame, uint32_t plane, uint32_t x,
                                     uint32_t y);

// The direction band of an angle value: the first band whose next threshold exceeds it, else
// the last band (0 for a missing view).
uint32_t orvane_driver_sprites_row(const orvane_driver_sprites* view, int32_t value);
