// Sources for the section export commands, made from a plan: the sky file, the course data
// file, the character tiles and palettes, a 4 MiB synthetic cartridge and the acceptance file.
//
// The course blob is the synthetic loop course's block (six checkpoints, route block at 512,
// material table at 256) grown with: flags byte 3 (bit 0 own tileset, bit 1 when the terrain is
// split in 16 parts); routes 1 and 2 (twelve more checkpoints) at 640; the tileset's block table
// and four LZ77 blocks; 48 colours; the four object streams; the terrain map (one 128 x 128
// stream, or 16 parts of which only parts 0 and 2 are stored). Streams:
//   boundaries: (0x8B, 100, 62) and (0x8C, 3, 4): start (840, 524), finish line 504 pixels;
//   course objects: special kind 0x81 (class word 0xFFFF0000, exported) at (10, 20) parameter 7
//     and (11, 21) parameter 9, and kind 0x82 (an ordinary class word) at (12, 22);
//   coins: three of kind 0x80;
//   runtime map: kind 0x83 (class word 0x00040000, needs a private tile) at (1, 1) and (2, 1),
//     which stand on one map tile, and kind 0x84 (0x00200000, no private tile) at (3, 1).
// The cartridge holds every table the export reads at its fixed offset, filled with known
// patterns (see export_sources.cpp); course `course_index`'s record names track `track_index`
// and sky 1, and at +28 forty CPU target bytes (0, 1, 2, 0, ...).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/synthetic_cartridge.h"

struct export_sources_plan {
    uint32_t course_index = 4;
    uint32_t track_index = 7;  // the content id C; 24 and 25 have variant values
    bool split_terrain = false;
    uint8_t sky_kind = 2;  // 2 or 64
};

struct export_sources_files {
    std::vector<uint8_t> sky;
    std::vector<uint8_t> course;
    std::vector<uint8_t> tiles;
    std::vector<uint8_t> palettes;
    synthetic_cartridge rom;
    std::string metadata;  // "%u 10108 7424 7147 7133 8152\n" with the course index
};

// Fixed places of the plan that tests read back.
constexpr uint32_t EXPORT_SOURCES_CPU_ROWS = 0xE8140;

export_sources_files export_sources_make(const export_sources_plan& plan = {});

// Writes SKY, COURSE, TILES, PALETTES, ROM and METADATA into `folder`; false on a failed write.
bool export_sources_write(const export_sources_files& files, const std::string& folder);

// The course blob alone (what the course data file holds for the plan's track).
std::vector<uint8_t> export_sources_course_blob(const export_sources_plan& plan = {});
