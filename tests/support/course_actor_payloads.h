// Hand-built payloads of a course's actor, scenery, sky, road and ambient sections, written
// field by field from their layouts (never through an importer). Every builder starts from a
// small valid payload; a test or the synthetic course builder changes the fields it cares about.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pack/asset_pack.h"
#include "support/raw_pack.h"

// ---- course actor rules (kinds 39, 41, 43, 45, 47, 49, 51, 53, 55, 73, 75, 77) ----

struct actor_row_spec {
    uint32_t x = 0x100000;  // 16.16 pixels
    uint32_t y = 0x200000;
    uint16_t variant = 0;
    uint8_t parameter = 5;  // placement checkpoint, 0 to 127
    uint8_t object_index = 0;
};

struct actor_rules_spec {
    std::string tag;  // empty: the tag of the kind given to actor_rules_payload
    std::vector<actor_row_spec> rows = {actor_row_spec{}};
    std::optional<uint32_t> count;  // stored row count; default the number of rows
    uint32_t extra_bytes = 0;       // zero bytes after the last row
};

// The four-character tag of an actor rules kind ("LVB1" for 39, ...); empty for other kinds.
std::string actor_rules_tag(uint32_t kind);

// Tag, u32 row count, then 12-byte rows {i32 x, i32 y, u16 variant, u8 parameter, u8 object index}.
std::vector<uint8_t> actor_rules_payload(uint32_t kind, const actor_rules_spec& spec = {});

// ---- native indexed image (kind 15 "TOVAIMG2" payloads, also inside scenery image sets) ----

struct indexed_image_spec {
    uint16_t width = 1;
    uint16_t height = 1;
    int16_t anchor_x = 0;
    int16_t anchor_y = 0;
    uint16_t palette_base = 0;
    std::vector<uint16_t> colours = {0x7FFF};
    uint8_t pixel = 0;  // every pixel's index; must name a colour (or be 255)
};

std::vector<uint8_t> indexed_image_payload(const indexed_image_spec& spec = {});

// ---- scenery (kind 28 "SCN1", versions 2 to 4) ----

struct scenery_entry_spec {
    uint32_t x = 0x100000;
    uint32_t y = 0x200000;
    uint8_t scenery_kind = 0;  // the checkpoint byte of a prop
    uint8_t image_set = 0;     // the prop's art frame (bank index)
    uint16_t scale = 256;      // versions 3 and 4 (version 2 stores 0)
    uint32_t code = 0x40000;   // prop type word (versions 3 and 4)
    uint8_t order = 0;         // version 4
    uint8_t byte17 = 0;        // version 4, must be 0
    uint16_t word18 = 0;       // version 4, must be 0
};

struct scenery_spec {
    uint32_t version = 4;
    std::vector<scenery_entry_spec> entries = {scenery_entry_spec{}};
    std::optional<uint32_t> entry_count;  // stored count; default the number of entries
    uint32_t set_count = 4;
    uint32_t header_word = 0;  // offset 12, must be 0
    // Images of the sets in order, four per set; missing ones are a 1 x 1 indexed image.
    std::vector<std::vector<uint8_t>> images;
};

// Header, entries of 12, 16 or 20 bytes, then set_count sets of four {u32 kind, u32 length, image}.
std::vector<uint8_t> scenery_payload(const scenery_spec& spec = {});

// ---- sky (kind 9 "SKY1") and its "SMR1" trailer ----

struct sky_motion_spec {
    uint8_t controller = 0;
    uint8_t layer_mask = 7;
    uint8_t blend_mode = 0;
    uint8_t blend_a = 0;
    uint8_t blend_b = 0;
    uint8_t layer_shift[3] = {2, 3, 4};
    int16_t base_x[3] = {0, 0, 0};
    int16_t base_y[3] = {0, 0, 0};
    int16_t split_line = -1;
    uint8_t split_layer = 0;
    uint8_t split_shift = 0;
    int16_t split_base_x = 0;
    uint8_t flash_layer = 0;
    uint8_t reserved = 0;  // offset 35, must be 0
    uint8_t layer_source[3] = {0, 1, 2};
    uint8_t road_mode = 0;
    uint32_t format = 1;
    std::string tag = "SMR1";
};

// The 40-byte trailer.
std::vector<uint8_t> sky_motion_trailer(const sky_motion_spec& spec = {});

struct sky_spec {
    uint32_t tile_bytes = 64;  // tile byte count T (tile bytes are i & 0xFF)
    std::vector<uint16_t> colours = std::vector<uint16_t>(63, 0x1234);
    uint32_t map_bytes[3] = {128, 128, 128};  // map byte i is (layer + 1) * 16 + (i & 15)
    uint32_t widths[3] = {32, 32, 32};
    uint32_t sky_word = 32;
    uint32_t sky_shape = 1;
    uint32_t compression = 2;
    uint32_t record_word = 0x1234;
    uint32_t second_sky_word = 96;
    uint32_t sky_index = 3;
    bool with_trailer = true;  // the "SMR1" trailer (version 2)
    sky_motion_spec motion;
    std::optional<uint32_t> trailer_size_field;  // default: 40 with the trailer, else 0
    std::optional<uint32_t> colour_count_field;  // default: the number of colours
    uint32_t extra_bytes = 0;
    std::string tag = "SKY1";
};

std::vector<uint8_t> sky_payload(const sky_spec& spec = {});

// ---- road (kind 8 "RAD1") ----

struct road_spec {
    uint32_t tile_bytes = 64;
    std::vector<uint16_t> colours = std::vector<uint16_t>(64, 0x0421);
    uint32_t road_byte_a = 0;
    uint32_t road_byte_b = 4;
};

std::vector<uint8_t> road_payload(const road_spec& spec = {});

// ---- ambient animation (kind 84 "AMB1") ----

struct ambient_lane_spec {
    uint8_t priority = 0;
    uint8_t reapply = 0;
    uint8_t kind = 0;
    uint8_t deferred = 0;
    uint16_t first_entry = 0;
    uint16_t frame_count = 1;
    uint16_t loop_frame = 0;
    uint16_t initial_frame = 0;
    uint32_t initial_timer = 0;
    uint32_t parameters[4] = {0, 0, 0, 0};
};

struct ambient_script_spec {
    uint16_t duration = 4;
    uint16_t first_patch = 0;
    uint8_t patch_count = 1;
    uint8_t zero_byte = 0;   // must be 0
    uint16_t zero_word = 0;  // must be 0
};

struct ambient_patch_spec {
    uint8_t kind = 0;
    uint8_t zero_byte = 0;  // must be 0
    uint16_t start = 0;
    uint16_t count = 4;
    uint16_t zero_word = 0;  // must be 0
    uint32_t data_offset = 256;
};

struct ambient_spec {
    std::vector<ambient_lane_spec> lanes = {ambient_lane_spec{}};
    std::vector<ambient_script_spec> scripts = {ambient_script_spec{}};
    std::vector<ambient_patch_spec> patches = {ambient_patch_spec{}};
    std::vector<ambient_patch_spec> initial_patches;
    uint32_t data_size = 512;  // data byte i is i & 0xFF
    uint32_t palette_offset = 0;
    uint32_t format = 1;
    // Stored counts; default the sizes of the lists above.
    std::optional<uint32_t> lane_count, script_count, patch_count, initial_patch_count;
    uint32_t extra_bytes = 0;
};

std::vector<uint8_t> ambient_payload(const ambient_spec& spec = {});

// ---- the race's sine table ----

// 1,024 Q15 entries: entry i = round(32,768 x sin(2 pi i / 1,024)), so entry 256 is 32,768.
std::vector<int32_t> q15_sine_table();

// ---- a pack holding such sections ----

// An opened pack that owns its bytes (the view points into them; do not copy the struct).
struct course_test_pack {
    std::vector<uint8_t> bytes;
    orvane_asset_pack view{};
    int status = -1;  // of orvane_asset_pack_open
};

// One directory entry; flags 3 (required and deterministic) unless given.
raw_pack_entry course_test_entry(uint32_t kind, uint32_t content_id, uint32_t version, std::vector<uint8_t> payload,
                                 uint32_t flags = 3);

// Writes the entries as a pack (flags default 3; pass 2 for versions the pack format does not
// list) and opens it into *out.
void course_test_pack_open(const std::vector<raw_pack_entry>& entries, course_test_pack* out);
