// Entry points of the course conversion that the course group drives, reachable from tests:
// the race sections every course shares and the particle payload of one effect sequence.
#pragma once

#include <cstdint>

#include "import/import_engine.h"

// Registers the shared race sections (HUD, collision, effect cells and records, driver affine,
// projection, art and view tables, finish schedules, item box art, minimap markers) and returns
// a new buffer holding the minimap payload that every course registers a copy of.
ri_buffer* shared_sections(ri_context* ctx);

// The "FXC1" payload of the effect sequence at a cartridge offset.
ri_buffer* race_particle_payload(ri_context* ctx, uint64_t sequence_offset);

// ---- Cartridge course data ----

// Bounded course readers and payload writers. Offsets are checked against 2^31 ("course data
// range outside source: %lld") before the engine's own range check; written values against
// their field width ("struct.pack 'I'/'H'/'B' value out of range: %lld").
uint64_t rc_offset(ri_context* ctx, int64_t offset);
uint8_t rc_u8(ri_context* ctx, int64_t offset);
uint16_t rc_u16(ri_context* ctx, int64_t offset);
uint32_t rc_u32(ri_context* ctx, int64_t offset);
ri_bytes rc_span(ri_context* ctx, int64_t offset, int64_t length);
void rc_put_span(ri_context* ctx, ri_buffer* out, int64_t offset, int64_t length);
void rc_word(ri_context* ctx, ri_buffer* out, int64_t value);
void rc_half(ri_context* ctx, ri_buffer* out, int64_t value);
void rc_byte(ri_context* ctx, ri_buffer* out, int64_t value);

// The checked course directory: block d spans [offsets[d], offsets[d + 1]) from 0x258000.
struct rc_directory {
    uint64_t offsets[50];
};
void rc_read_directory(ri_context* ctx, rc_directory* out);

// A course block as cartridge offsets.
struct rc_block {
    uint64_t begin;
    uint64_t end;
};
rc_block rc_directory_block(const rc_directory& directory, uint32_t number);

// The block of a header's course, or of the one its signed byte at reference_offset names.
rc_block source_course(ri_context* ctx, const rc_directory& directory, uint32_t header_index,
                       uint64_t reference_offset);

// One start slot: x and y in 16.16 pixels, and a heading.
struct rc_grid_slot {
    uint32_t x;
    uint32_t y;
    uint32_t heading;
};
// Reads the start grid of a header's course into slots[0..slot_count); returns its directory
// number.
uint32_t rc_rom_grid(ri_context* ctx, uint32_t header_index, uint32_t slot_count, rc_grid_slot* slots);

// Decodes LZ77 at offset and pads it with zeros to `size`; more than `size` bytes fail.
ri_buffer* rc_lz_padded(ri_context* ctx, const uint8_t* source, uint64_t source_size, uint64_t offset, uint64_t size);

// Splits LZ77 chunks: chunk i's u16 at base + 2i is an offset from base (0: chunk stays zero).
ri_buffer* split_lz(ri_context* ctx, const uint8_t* source, uint64_t source_size, uint64_t base, uint32_t chunk_count,
                    uint32_t chunk_size);

// The working set of one course, shared by its payloads. Buffers belong to the import context.
struct rc_course {
    uint32_t header_index;
    uint64_t header;     // offset of the course header
    uint32_t directory;  // directory number
    uint32_t content_id;
    rc_directory offsets;
    rc_block block;
    uint32_t width;  // terrain, in tiles
    uint32_t height;
    uint32_t raster_side;   // checkpoint raster, in cells
    ri_buffer* terrain;     // width x height tile bytes
    ri_buffer* raster;      // raster_side^2 checkpoint bytes, 0x7F where none
    ri_buffer* road_tiles;  // 16,384 bytes: 256 tiles of 8 bits per pixel
    int16_t alias[256];     // dynamic tile alias of each tile number, -1 when none
    ri_bytes material;      // 256 bytes
    ri_bytes road_palette;  // 96 bytes
    uint64_t object_list;   // offset of the first entry; 0 when there are no objects
    uint32_t object_count;
    ri_buffer* object_classes;  // one u32 class word per object entry
    uint32_t sky_index;         // header word +4
    uint32_t theme;             // header word +8: scenery theme
};

constexpr uint32_t RC_TERRAIN_UNIT = 128;
constexpr uint32_t RC_RASTER_UNIT = 64;
constexpr uint8_t RC_RASTER_EMPTY = 0x7F;

// Reads and prepares one course (content id -1: the directory number).
void rc_prepare_course(ri_context* ctx, uint32_t header_index, int64_t content_id, rc_course* out);
// Frees the working set's buffers.
void rc_release_course(ri_context* ctx, rc_course* course);
// The checkpoint raster of the block's checkpoint header, into a new S x S buffer.
ri_buffer* rc_checkpoint_raster(ri_context* ctx, const rc_block& block, uint32_t side);
// The course record "CRS1" (course kind value: 4 arena, else 3 or 1 by the course flag).
ri_buffer* rc_course_record(ri_context* ctx, uint32_t content_id, uint32_t kind_value);

// ---- Course images ----

// The course's road payload "RAD1": road tiles, road palette and the shared road colours.
ri_buffer* rc_road_payload(ri_context* ctx, const rc_course& course);
// The 8,192 bytes of scenery tile graphics of the block that reference offset 236 names.
ri_buffer* rc_scenery_tiles(ri_context* ctx, const rc_course& course);

// Appends the four distance levels of the descriptor at a cartridge offset: for each level its
// u32 shift, u32 picture size and the indexed picture over the given tiles and palette (colour
// numbers kept as the cells give them: palette base 0). With check_shifts a shift of 4 or more
// fails.
void put_lod_images(ri_context* ctx, ri_buffer* out, uint64_t descriptor, ri_bytes tiles, ri_bytes palette,
                    bool check_shifts);
// The course's 96-byte object palette (block +232).
ri_bytes rc_object_palette(ri_context* ctx, const rc_course& course);
// The course's sky payload "SKY1" with its sky motion record "SMR1".
ri_buffer* rc_sky_payload(ri_context* ctx, const rc_course& course);
// The 40-byte sky motion record "SMR1" of a scenery theme; ground is header word +16.
ri_buffer* rc_sky_motion(ri_context* ctx, uint32_t theme, uint32_t ground);
// The course's static scenery payload "SCN1" over its scenery tiles and object palette.
ri_buffer* rc_scenery_payload(ri_context* ctx, const rc_course& course, ri_bytes scenery_tiles, ri_bytes palette);

// ---- Course rules, route, world, material and related payloads ----

// The class word of a class byte on a header's course.
uint32_t rc_class_word(ri_context* ctx, uint32_t header_index, uint8_t class_byte);
// The position (0 to 19) of a header index in the cup table at a cartridge offset, or -1.
int32_t rc_cup_position(ri_context* ctx, uint64_t table, uint32_t header_index);
constexpr uint64_t RC_GP_CUPS = 0xE7464;
constexpr uint64_t RC_EXTRA_CUPS = 0xE74C4;

ri_buffer* rc_rules_payload(ri_context* ctx, const rc_course& course, bool course_flag, bool arena);
ri_buffer* rc_route_payload(ri_context* ctx, const rc_course& course);
ri_buffer* rc_world_payload(ri_context* ctx, const rc_course& course);
ri_buffer* rc_item_box_payload(ri_context* ctx, const rc_course& course);
ri_buffer* rc_coin_payload(ri_context* ctx, const rc_course& course);
ri_buffer* rc_weather_payload(ri_context* ctx, const rc_course& course, ri_bytes scenery_tiles, ri_bytes palette);
ri_buffer* rc_gp_hud_payload(ri_context* ctx, const rc_course& course);
ri_buffer* rc_material_payload(ri_context* ctx, const rc_course& course);
ri_buffer* rc_surface_payload(ri_context* ctx, const rc_course& course);
// The default Time Trial records "TTR1"; null when the course is in neither cup table.
ri_buffer* rc_time_trial_payload(ri_context* ctx, const rc_course& course);

// ---- Course actors and the Grand Prix opening ----

// Registers, for each actor family standing on the course, its rules section then its art
// section (content id of the course); families without actors write nothing.
void rc_actor_sections(ri_context* ctx, const rc_course& course, ri_bytes scenery_tiles, ri_bytes palette);
// The Grand Prix opening "GOT1"; null when the course is in neither cup table.
ri_buffer* rc_gp_opening_payload(ri_context* ctx, const rc_course& course);

// ---- Ambient animation ----

// Builds one course's ambient animation payload "AMB1" from its scenery theme, ambient set and
// 96-byte object palette (the ground word is taken and not used).
ri_buffer* ri_ambient_payload(ri_context* ctx, uint32_t theme, uint32_t ambient_set, uint32_t ground,
                              const uint8_t* object_palette, uint64_t palette_length);

// The builder of one ambient payload: growing record tables and their counts.
struct ri_ambient_builder {
    ri_context* ctx;
    ri_buffer* data;
    ri_buffer* lanes;
    ri_buffer* scripts;
    ri_buffer* patches;
    ri_buffer* initial_patches;
    uint32_t lane_count;
    uint32_t script_count;
    uint32_t patch_count;
    uint32_t initial_patch_count;
};
void ambient_builder_begin(ri_context* ctx, ri_ambient_builder* b);
void append_patch(ri_ambient_builder* b, uint32_t target, uint32_t start, const uint8_t* bytes, uint64_t length,
                  bool initial);
void append_frame(ri_ambient_builder* b, uint32_t duration, uint32_t first_patch);
// Parameters: null for four zeros.
void append_lane(ri_ambient_builder* b, uint32_t group, uint32_t step, uint32_t mode, uint32_t deferred,
                 uint32_t first_frame, uint32_t loop_target, uint32_t start_index, uint32_t start_timer,
                 const uint32_t* parameters);
void append_table_lane(ri_ambient_builder* b, uint64_t table, uint32_t entries, uint32_t duration, uint32_t target,
                       uint32_t start, uint32_t colours, uint32_t group);
void import_palette_script(ri_ambient_builder* b, uint64_t script, uint32_t deferred);
// The finished payload; the builder's tables are freed.
ri_buffer* ambient_builder_finish(ri_ambient_builder* b);

// ---- One course ----

// Converts one course into its sections under its content id (-1: the directory number).
// course_flag is nonzero for every course but header index 4; arena is 1 for battle arenas;
// minimap is the shared "MIN1" payload, of which the course registers its own copy.
void rc_course_sections(ri_context* ctx, uint32_t header_index, int course_flag, int64_t content_id, int arena,
                        const ri_buffer* minimap);
