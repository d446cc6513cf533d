// Hand-built driver payloads, laid out field by field from their published layouts (never
// through the importer): motion tables ("MOT1"), character rows ("CHR1"), character graphics
// ("CAR1", "CAR2", "CAR3"), the driver projection ("DPR1") and driver sprite sheets ("KSP1").
// Every builder returns a payload that its reader accepts; tests then break single fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/asset_pack.h"
#include "support/raw_pack.h"

// A found-section record over a payload (entry word 1, flags 3), for reader tests without a pack.
orvane_asset_pack_section driver_section(uint32_t kind, uint32_t content_id, uint32_t version,
                                         const std::vector<uint8_t>& payload);

// "MOT1" of the given version (1 to 8) with K per-character values (4 or 16). Versions 2 to 8
// with K = 16 use the published offsets; version 8 is 39,892 bytes. Values: sine[i] = 64 i,
// speed[i] = i, class table entry j = 0x100 + j, top speeds 0x30000, speed-row markers -1 and
// motion values 0 to 5, extra and deceleration values 0, -1, ... -7, response coefficients
// {-1, 1, ..., 7} per row, selectors i % 8, class offsets 0, rival row of class r =
// (r + 1 + j) % 8 for j = 0 to 7 (its own class last), pairs {i, second}: 1, 2, 3, 4, 5, 6, 0, 1.
std::vector<uint8_t> driver_motion_payload(uint32_t version = 8, uint32_t per_character_length = 16);
// Where the blocks of a version-8 payload with K = 16 begin. Each engine class has its 416-byte
// profile and then its speed row, whose first word is the class's top speed (16.16):
// class_profiles + c * class_profile_stride (+ 416 for the top speed).
struct driver_motion_offsets {
    size_t sine = 36;                                // 1,024 x i32
    size_t speed = sine + 4 * 1024;                  // 64 x i16
    size_t shorts = speed + 2 * 64;                  // three tables of 8 x i16
    size_t classes = shorts + 2 * 24;                // 256 x u16: 8 rows of 16 for each of the two tables
    size_t ten = classes + 2 * 256;                  // 10 x i16
    size_t per_character = ten + 2 * 10;             // 16 x i16
    size_t response_block = per_character + 2 * 16;  // 16,384 x i16
    size_t profile = response_block + 2 * 16384;     // 416 bytes
    size_t speed_row = profile + 416;                // top speed u32, 16 x i16
    size_t extra = speed_row + 4 + 2 * 16;           // 8 x i16
    size_t class_profiles = extra + 2 * 8;
    size_t class_profile_stride = 416 + 4 + 2 * 16;
    size_t deceleration = class_profiles + 3 * class_profile_stride;  // 8 x i16
    size_t response_coefficients = deceleration + 2 * 8;              // 8 rows of 8 x i16
};

// "CHR1": 24 bytes, character word 1.
std::vector<uint8_t> driver_character_row_payload(uint32_t character_id, uint32_t graphics_id, uint32_t motion_id,
                                                  uint32_t character_class);

// "CAR2" or "CAR3" of the given section version with the given frame and colour counts (the
// caller passes the counts that the version demands; "CAR3" planes cover 25 frames before
// version 4, every frame from version 4). Character word = character_class; frame table entry
// i = i % min(frames, 25); sheet byte i = i & 0xFF; plane bytes 0xA0 / 0xB0; colour i = i.
std::vector<uint8_t> driver_graphics_payload(const char* tag, uint32_t version, uint32_t frames, uint32_t colours,
                                             uint32_t character_class = 0);

// "CAR1": 2112 bytes, one frame (byte i = i & 0xFF) and 16 colours (colour i = 0x100 + i).
std::vector<uint8_t> driver_graphics_car1_payload(uint32_t character_class, uint32_t frame_index);

// "DPR1" as the importer writes it: depth limits 511, 1023, 4096, mode 1 everywhere, offsets
// (-32, -56), (-16, -28), (-8, -14).
std::vector<uint8_t> driver_projection_payload();

struct driver_sprites_spec {
    uint32_t version = 2;
    uint32_t width = 16;
    uint32_t height = 16;
    uint32_t frames = 4;
    uint32_t planes = 2;
    uint32_t shared_colours = 192;
    uint32_t bands = 3;   // version 2; thresholds -32768 + b * (65536 / bands)
    uint32_t extras = 2;  // version 2; extra parameter 5 when nonzero, else 0
};

// "KSP1": pixel scale 0x10000, second scale 0x8000; version 2 with flag 1, parameter bytes
// 1, 2, 3 and colours 0x112233, 0x445566, 0x778899, 0xAABBCC; band table entry i of band b =
// (64 b + i) % frames, extra frame i = i % frames; shared colour i = 0xFF000000 | i; frame f
// index byte at (x, y) = (x + y + f) & 0xFF; colour j of plane p of frame f =
// 0xFF000000 | f << 16 | p << 8 | j.
std::vector<uint8_t> driver_sprites_payload(const driver_sprites_spec& spec = {});

// The driver group of a pack: for characters 1 to 8, a character row (class id - 1, graphics
// and motion id = id), a "CAR3" version-3 sheet and a "MOT1" version 8.
std::vector<raw_pack_entry> driver_group_entries();
