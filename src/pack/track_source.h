// The extracted sources of the section export commands: the course data file (49 course blobs
// behind an offset table), the cartridge's course table and class word tables, and the four
// object streams of a course blob (runtime-map objects, coins, course objects, boundaries). Every
// function validates its input whole and answers a small status; nothing allocates.
#pragma once

#include <cstdint>

#include "pack/track_asset.h"
#include "pack/track_material.h"

// Header offsets of the object streams inside a course blob.
constexpr uint32_t ORVANE_TRACK_RUNTIME_MAP_STREAM = 140;
constexpr uint32_t ORVANE_TRACK_COIN_STREAM = 144;
constexpr uint32_t ORVANE_TRACK_OBJECT_STREAM = 148;
constexpr uint32_t ORVANE_TRACK_BOUNDARY_STREAM = 152;

// Cuts blob `track_index` (0-48) out of the course data file into `destination`. 0 ok; 1 invalid
// arguments or a track index above 48; 2 a file under 196 bytes; 3 a bad offset table, a file of
// 4 GiB or more, or an empty blob; 4 a destination too small.
int orvane_track_asset_import(const uint8_t* data, uint64_t size, uint32_t course_index, uint32_t track_index,
                              uint8_t* destination, uint64_t capacity, orvane_track_asset* out);

enum : int {
    ORVANE_SOURCE_COURSE_OK = 0,
    ORVANE_SOURCE_COURSE_INVALID_ARGUMENT = 1,
    ORVANE_SOURCE_COURSE_BAD_TRACK_TABLE = 2,
    ORVANE_SOURCE_COURSE_BAD_TRACK_DEFINITION = 3,
    ORVANE_SOURCE_COURSE_BAD_TRACK_BLOCK = 4,
    ORVANE_SOURCE_COURSE_BAD_BOUNDARY_STREAM = 5,
    ORVANE_SOURCE_COURSE_BAD_START_FINISH = 6,
};

// The smallest dump that holds the whole course table.
constexpr uint64_t ORVANE_SOURCE_COURSE_MIN_DUMP = 950476;

// The track index and sky index of cartridge course `course_index` (0-55).
int orvane_source_course_selection(const uint8_t* cartridge, uint64_t size, uint32_t course_index,
                                   uint32_t* track_index, uint32_t* sky_index);

struct orvane_source_course_metadata {
    uint32_t course_index;
    uint32_t track_index;
    uint32_t sky_index;
    uint16_t checkpoint_count;
    uint16_t start_checkpoint;  // the last checkpoint's index
    int32_t start_x;            // 16.16 pixels
    int32_t start_y;
    int32_t finish_line;
};

int orvane_source_course_metadata_build(const uint8_t* cartridge, uint64_t size, uint32_t course_index,
                                        const orvane_track_asset* course, orvane_source_course_metadata* out);

// "ok", "invalid_argument", "bad_track_table", ... for 0-6; "invalid_status" otherwise.
const char* orvane_source_course_status_name(int status);

enum : int {
    ORVANE_TRACK_STREAM_OK = 0,
    ORVANE_TRACK_STREAM_INVALID_ARGUMENT = 1,
    ORVANE_TRACK_STREAM_BAD_HEADER = 2,
    ORVANE_TRACK_STREAM_BAD_START = 3,
    ORVANE_TRACK_STREAM_OUTSIDE = 4,  // no terminator before the blob's end, or a record outside it
    ORVANE_TRACK_STREAM_BAD_INDEX = 5,
};

struct orvane_track_object_stream {
    const uint8_t* bytes;
    uint64_t size;
    uint32_t header_offset;
    uint32_t start;  // 0: an empty stream
    uint32_t terminator;
    uint32_t count;
};

int orvane_track_object_stream_open(const orvane_track_asset* course, uint32_t header_offset,
                                    orvane_track_object_stream* out);
// The raw record (little-endian: kind, tile x, tile y, parameter from the low byte up).
int orvane_track_object_stream_read(const orvane_track_object_stream* stream, uint32_t index, uint32_t* out);

struct orvane_track_record {
    uint32_t offset;  // within the blob
    uint8_t kind;
    uint8_t tile_x;
    uint8_t tile_y;
    uint8_t parameter;
};

struct orvane_track_raw_object {
    orvane_track_record record;
    uint32_t x;  // 16.16 pixels at the tile's centre
    uint32_t y;
};

struct orvane_track_coin {
    orvane_track_record record;
    uint32_t x;  // whole pixels
    uint32_t y;
    uint8_t height;  // 192
};

int orvane_track_raw_object_read(const orvane_track_object_stream* stream, uint32_t index,
                                 orvane_track_raw_object* out);
int orvane_track_coin_read(const orvane_track_object_stream* stream, uint32_t index, orvane_track_coin* out);
int orvane_track_boundary_read(const orvane_track_object_stream* stream, uint32_t index, orvane_track_record* out);
// Width in pixels of the first 0x8B boundary (tile y x 8 + 8), or 0 when there is none.
int orvane_track_boundary_width(const orvane_track_object_stream* stream, uint32_t* out);

struct orvane_track_decoded_object {
    uint8_t course_index;
    uint8_t kind;
    uint32_t class_word_offset;  // in the cartridge
    uint32_t class_word;
};

// 0 an ordinary class word; 4 a marker class word; 3 a course index outside 4-28; 2 a class
// word outside the dump (or a special kind above 0x90); 1 invalid arguments.
int orvane_track_object_decode(const uint8_t* cartridge, uint64_t size, uint32_t course_index, uint8_t kind,
                               orvane_track_decoded_object* out);

// 1 when an object of this class needs a private copy of its map tile.
int orvane_track_object_uses_runtime_map_alias(uint32_t class_word);

struct orvane_track_object_actor {
    uint8_t supported;
    uint32_t words[5];
};

// 0 for the one class word with an actor; 4 any other; 1 invalid arguments. Clears first.
int orvane_track_object_actor_init(uint32_t class_word, orvane_track_object_actor* out);

struct orvane_track_runtime_map_alias_entry {
    uint16_t tile_x;
    uint16_t tile_y;
    uint8_t source_tile;
    uint8_t alias_tile;
};

struct orvane_track_runtime_map_alias {
    orvane_track_runtime_map_alias_entry entries[256];
    uint64_t entry_count;
    uint64_t alias_count;
};

// Gives each runtime-map object a private map tile (0xD0 up, shared by objects on one source
// tile) in the map and tileset, and copies the material table into `material_copy`. 0 ok; 1
// invalid arguments or a map larger than its capacity; 2 limits exceeded; 3 a bad object; 4 more
// than 16 private tiles.
int orvane_track_runtime_map_apply_object_stream(const orvane_track_object_stream* stream, uint8_t* map,
                                                 uint64_t map_capacity, uint32_t width, uint32_t height,
                                                 uint8_t* tileset, uint64_t tileset_size,
                                                 const orvane_track_material* material, uint8_t* material_copy,
                                                 uint64_t material_capacity, orvane_track_runtime_map_alias* out);
