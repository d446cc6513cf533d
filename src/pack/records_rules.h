// Records and ghost rules ("RGH1", kind 94, content id 1): the image ids of the records page's
// still pictures and six short frame sequences. The open function validates the payload and
// copies it into a fixed caller-owned record.
#pragma once

#include <cstdint>

#include "pack/asset_pack.h"

constexpr uint32_t ORVANE_RECORDS_GHOST_IMAGES = 15;
constexpr uint32_t ORVANE_RECORDS_GHOST_SEQUENCES = 6;
constexpr uint32_t ORVANE_RECORDS_GHOST_MAX_FRAMES = 8;

struct orvane_records_ghost_frame {
    uint32_t image;  // kind-15 image id
    uint16_t ticks;  // 1 to 65535
};

struct orvane_records_ghost_sequence {
    orvane_records_ghost_frame frames[ORVANE_RECORDS_GHOST_MAX_FRAMES];  // zero beyond frame_count
    uint8_t frame_count;                                                 // 1 to 8
};

struct orvane_records_ghost_rules {
    uint32_t images[ORVANE_RECORDS_GHOST_IMAGES];  // kind-15 image ids, each nonzero
    orvane_records_ghost_sequence sequences[ORVANE_RECORDS_GHOST_SEQUENCES];
};

// 1 when the found section is a valid version-1 "RGH1" payload (out filled); 0 otherwise (out
// untouched). The records page treats an absent section as "no artwork" and a refused one as a
// failure to load.
int orvane_records_ghost_rules_open(const orvane_asset_pack_section* section, orvane_records_ghost_rules* out);
