// The developer section export commands: one course's gameplay and graphics payloads written as
// separate section files plus a manifest.json, built from extracted source files (sky file,
// course data file, character tiles and palettes) and the cartridge dump rather than a pack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/source_assets.h"
#include "pack/source_tables.h"
#include "pack/track_material.h"
#include "pack/track_raster.h"
#include "pack/track_source.h"
#include "race2d/track_geometry.h"

// Offers a command line to the three export commands: -1 when it is not one of them with its
// exact word count; otherwise the exit code (0 after the PASS line, 1 on any failure).
int orvane_content_import_command(int argc, char** argv);

// Reads a whole file (1 to 2^31 - 1 bytes) into a block from malloc. 0 when it cannot be opened,
// is empty, too long, or cannot be read completely.
int read_binary_file(const char* path, uint8_t** out_bytes, size_t* out_size);

// The course row values the manifest and rules payloads share.
struct export_course_row {
    uint32_t content_id;  // C: the course's track index
    uint32_t kind_word;   // 3 for C = 25, else 1
    uint32_t one;         // 1
    int32_t start_x;      // 16.16
    int32_t start_y;
    uint16_t start_checkpoint;  // the last checkpoint's index
    uint8_t start_raster;       // that index with bit 7 for C = 25, else 0
    uint32_t mode_word;         // 2 for C = 25, else 1: route and finish mode
    int32_t finish_line;
    uint32_t acceptance[4];
    uint32_t last_word;
};

// The tables the motion and collision payloads carry.
struct export_driver_tables {
    orvane_source_motion_tables motion;
    orvane_source_i32_table effect_a;
    orvane_source_i32_table effect_b;
    orvane_source_i16_table alternate_a;
    orvane_source_i16_table alternate_b;
    orvane_source_i16_table resultant_a;
    orvane_source_i16_table resultant_b;
    orvane_source_i32_table normal_response;
    const orvane_track_raster* raster;
    const orvane_track_material* material;
    const orvane_terrain_asset* terrain;
};

struct export_sources {
    const orvane_track_geometry* geometry;
    const export_driver_tables* tables;
    const orvane_track_object_stream* objects;
    const orvane_track_object_stream* coins;
    uint32_t course_index;
    const orvane_track_tileset_asset* tileset;
    const orvane_sky_source_asset* sky;
    const orvane_character_source_asset* character;
    const orvane_minimap_source_asset* minimap;
    const orvane_hud_source_asset* hud;
    const export_course_row* row;
    const uint8_t* dump;
    uint64_t dump_size;
};

// Writes the seventeen section files and manifest.json into `output`, printing the PASS line.
// 0 ok; 1 on any failure (files written before it stay; manifest.json only after a whole run).
int export_recovered_sections(const char* output, const export_sources* sources);

// One section file, built in memory and saved whole through the atomic write, so a failed write
// never leaves half a file.
struct export_file {
    char path[1024];
    std::vector<uint8_t> bytes;
};

// Names "%s/%s" (at most 1,023 characters; a longer path fails, never cut) and starts empty.
bool export_open(export_file* file, const char* folder, const char* name);
bool export_u32(export_file* file, uint32_t value);
bool export_i32_array(export_file* file, const int32_t* values, uint64_t count);
bool export_i16_array(export_file* file, const int16_t* values, uint64_t count);
bool export_bytes(export_file* file, const void* bytes, uint64_t count);
// Saves the file; false when the write fails (nothing is left under its name then).
bool export_close(export_file* file);
