// The course3d_format module: the 3D course format: the C3D1 container and its one full validation
// (`orvane_course_3d_open`, `orvane_course_3d_validate_pack`), the row accessors, typed properties
// and zone, surface and intro-shot decoding, the course settings (META, chase camera, minimap,
// presence, item rules per mode, class physics profiles), the catalog rows, textures and bundles;
// the fixed-point helpers of the 3D engine, kart physics profiles, stat levels and kart rules, the
// 3D driver and kart rows (DRV3, KRT3: checks, lookup, sorted lists, default kart, seat;
// `driver_kart_3d`); the KPH1 and MIR1 assets with the item rules record, its validity rule and the
// item code table of the 3D engine (which codes exist, are held, shown, drawn, and how each use
// ends); the workshop document, its editing and its pack writer with the built-in templates.
//
// The 3D course section (kind 99, "C3D1"): a table database read in place. A course reaches its
// readers only through orvane_course_3d_open, which validates it completely; the accessors below
// then read rows without further checks beyond the table lookup and the row index.
#pragma once

#include <cstddef>
#include <cstdint>

#include "course3d_format/kart_assets.h"
#include "pack/asset_pack.h"
#include "pack/native_image.h"

constexpr uint32_t ORVANE_COURSE_3D_MAX_TABLES = 32;
constexpr uint32_t ORVANE_COURSE_3D_MAX_PAYLOAD = 0x2000000;
constexpr uint32_t ORVANE_COURSE_3D_NONE = 0xFFFFFFFFu;

// A table tag: four ASCII letters, the first in the lowest byte. Always inlined, so that a tag
// named by a literal is a constant in every build, the sanitised ones included.
[[gnu::always_inline]] constexpr uint32_t orvane_course_3d_tag(const char (&name)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(name[0])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(name[3])) << 24);
}

struct orvane_course_3d_table_view {
    uint32_t tag;
    uint32_t rows;
    uint32_t stride;
    const uint8_t* first;
};

struct orvane_course_3d {
    const orvane_asset_pack* pack;
    const uint8_t* payload;
    uint64_t payload_size;
    uint32_t course_id;
    uint32_t table_count;
    orvane_course_3d_table_view tables[ORVANE_COURSE_3D_MAX_TABLES];
    // Set by the open once every PROP row has decoded: later reads of a row skip the checks it
    // passed then. Zero on a record built by hand, whose rows are checked on every read.
    uint32_t properties_checked;
};

// Decoded rows. Positions are Q16.16 metres, directions Q2.30, colours as stored (0xRRGGBBAA).
struct orvane_course_3d_vertex_info {
    int32_t position[3];
    int32_t normal[3];
    int32_t u;
    int32_t v;
};
struct orvane_course_3d_triangle_info {
    uint32_t vertex[3];
    uint32_t material;
};
struct orvane_course_3d_material_info {
    uint32_t base_texture;
    uint32_t texture[3];
    uint32_t base_colour;
    uint32_t tint_colour;
    uint32_t ratio[2];
    uint32_t alpha_cutoff;
    uint32_t flags;
    uint32_t property_first;
    uint32_t property_count;
};
struct orvane_course_3d_collision_vertex_info {
    int32_t position[3];
};
struct orvane_course_3d_collision_info {
    uint32_t vertex[3];
    uint32_t surface;
    uint32_t reserved;
    uint32_t respawn;
    uint32_t zone;
    uint32_t object;
};
struct orvane_course_3d_grid_info {
    int32_t position[3];
    int32_t orientation[4];
};
struct orvane_course_3d_checkpoint_info {
    int32_t centre[3];
    int32_t normal[3];
    int32_t axis[3];
    int32_t half_axis;
    int32_t half_cross;
    uint32_t key_group;
    uint32_t lap_stage;
    uint32_t edge_first;
    uint32_t edge_count;
    uint32_t flags;
};
struct orvane_course_3d_respawn_info {
    int32_t position[3];
    int32_t orientation[4];
    uint32_t gate;
    int32_t positive_word;
    uint32_t reserved;
    uint32_t route;
};
struct orvane_course_3d_route_info {
    uint32_t kind;
    uint32_t node_first;
    uint32_t node_count;
    uint32_t start_node;
    uint32_t loop;
    uint32_t property_first;
    uint32_t property_count;
};
struct orvane_course_3d_route_node_info {
    int32_t position[3];
    int32_t radius;
    int32_t target_speed;
    uint32_t edge_first;
    uint32_t edge_count;
    uint32_t reserved;
};
struct orvane_course_3d_texture_animation_info {
    uint32_t material;
    uint32_t kind;
    uint32_t frames;
    uint32_t key_first;
    uint32_t key_count;
};
struct orvane_course_3d_texture_srt_info {
    int32_t word[6];
};
struct orvane_course_3d_item_info {
    int32_t position[3];
    int32_t radius;
    uint32_t yaw;
    uint32_t cooldown;
    uint32_t property_first;
    uint32_t property_count;
};

enum orvane_course_3d_property_type : uint32_t {
    ORVANE_COURSE_3D_PROPERTY_INTEGER = 0,
    ORVANE_COURSE_3D_PROPERTY_FIXED = 1,
    ORVANE_COURSE_3D_PROPERTY_BOOLEAN = 2,
    ORVANE_COURSE_3D_PROPERTY_STRING = 3,
    ORVANE_COURSE_3D_PROPERTY_SECTION = 4,
    ORVANE_COURSE_3D_PROPERTY_OBJECT = 5,
    ORVANE_COURSE_3D_PROPERTY_ROUTE = 6,
    ORVANE_COURSE_3D_PROPERTY_VECTOR = 7,
};

// value: types 0, 1, 2, 5, 6 word 0; type 3 the string's address; type 4 kind low, id high;
// type 7 x low, y high (z in extra).
struct orvane_course_3d_property {
    const char* key;
    uint32_t type;
    uint64_t value;
    uint32_t extra;
};

inline int32_t orvane_course_3d_property_int(const orvane_course_3d_property& p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p.value));
}
inline const char* orvane_course_3d_property_string(const orvane_course_3d_property& p) {
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(p.value));
}

struct orvane_course_3d_sound_zone_info {
    int32_t position[3];
    int32_t reach;
    uint16_t sound;
    uint16_t period;
};
struct orvane_course_3d_emitter_zone_info {
    int32_t position[3];
    int32_t orientation[4];
    int32_t emitter;
};
struct orvane_course_3d_gravity_point_info {
    int32_t position[3];
    int32_t gravity[3];
    int32_t reach;
    uint32_t kind;
    uint32_t next;
    uint32_t flag;
};
struct orvane_course_3d_surface_info {
    uint32_t word[12];
    int32_t jump_max_distance;
    int32_t cannon_target[3];
    int32_t cannon_heading[3];
    uint8_t one_sided;
    uint8_t surface_gravity;
    uint8_t surface_class;
    uint8_t trick;
    uint8_t glide;
    uint8_t sound_surface;
    uint8_t splash;
};
struct orvane_course_3d_intro_shot_info {
    int32_t position[3];
    int32_t target_begin[3];
    int32_t target_end[3];
    uint32_t route;
    uint32_t ticks;
    uint32_t fov_begin;
    uint32_t fov_end;
};

// Course settings.
struct orvane_course_3d_meta_info {
    const char* name;
    const char* author;
    const char* cup_name;
    uint32_t modes;
    uint32_t laps;
    uint32_t cup_id;
    uint32_t slot;
    uint32_t music_kind;
    uint32_t music_id;
    uint32_t preview_texture;
    uint32_t minimap_texture;
    uint32_t sky_texture;
    uint32_t background_colour;
    uint32_t fog_colour;
    int32_t fog_start;
    int32_t fog_end;
    uint32_t ambient_colour;
    int32_t light_direction[3];
    uint32_t light_colour;
    int32_t gravity;
    uint32_t default_profile;
    uint32_t reserved;
    uint32_t property_first;
    uint32_t property_count;
};
struct orvane_course_3d_chase_info {
    int32_t kart_scale;
    int32_t eye[3];
    int32_t target[3];
    uint32_t fov;
    uint32_t has_camera;
};
struct orvane_course_3d_minimap_info {
    orvane_native_image image;
    int32_t low_x;
    int32_t low_y;
    int32_t high_x;
    int32_t high_y;
};
using orvane_course_3d_presence_mask = uint32_t;

struct orvane_course_3d_catalog_row {
    uint32_t course_id;
    uint32_t cup_id;
    uint32_t slot;
    uint32_t modes;
    uint32_t listing_order;
};

// Container and lookups.
const orvane_course_3d_table_view* orvane_course_3d_table(const orvane_course_3d* course, uint32_t tag);

// Row accessors: 1 with the row copied, 0 for a null argument or an index past the table.
int orvane_course_3d_vertex(const orvane_course_3d* c, uint32_t i, orvane_course_3d_vertex_info* out);
int orvane_course_3d_triangle(const orvane_course_3d* c, uint32_t i, orvane_course_3d_triangle_info* out);
int orvane_course_3d_material(const orvane_course_3d* c, uint32_t i, orvane_course_3d_material_info* out);
int orvane_course_3d_collision_vertex(const orvane_course_3d* c, uint32_t i, orvane_course_3d_collision_vertex_info* out);
int orvane_course_3d_collision(const orvane_course_3d* c, uint32_t i, orvane_course_3d_collision_info* out);
int orvane_course_3d_grid(const orvane_course_3d* c, uint32_t i, orvane_course_3d_grid_info* out);
int orvane_course_3d_checkpoint(const orvane_course_3d* c, uint32_t i, orvane_course_3d_checkpoint_info* out);
int orvane_course_3d_checkpoint_edge(const orvane_course_3d* c, uint32_t i, uint32_t* out);
int orvane_course_3d_respawn(const orvane_course_3d* c, uint32_t i, orvane_course_3d_respawn_info* out);
int orvane_course_3d_route(const orvane_course_3d* c, uint32_t i, orvane_course_3d_route_info* out);
int orvane_course_3d_route_node(const orvane_course_3d* c, uint32_t i, orvane_course_3d_route_node_info* out);
int orvane_course_3d_route_edge(const orvane_course_3d* c, uint32_t i, uint32_t* out);
// The same from the course's RTHD / RTND / RTED table itself (from orvane_course_3d_table), for a
// walk over many rows that looks the table up once.
int orvane_course_3d_route_in(const orvane_course_3d_table_view* headers, uint32_t i,
                              orvane_course_3d_route_info* out);
int orvane_course_3d_route_node_in(const orvane_course_3d_table_view* nodes, uint32_t i,
                                   orvane_course_3d_route_node_info* out);
int orvane_course_3d_route_edge_in(const orvane_course_3d_table_view* edges, uint32_t i, uint32_t* out);
// The same for the CPNT / CPED tables.
int orvane_course_3d_checkpoint_in(const orvane_course_3d_table_view* checkpoints, uint32_t i,
                                   orvane_course_3d_checkpoint_info* out);
int orvane_course_3d_checkpoint_edge_in(const orvane_course_3d_table_view* edges, uint32_t i, uint32_t* out);
int orvane_course_3d_texture_animation(const orvane_course_3d* c, uint32_t i,
                                       orvane_course_3d_texture_animation_info* out);
int orvane_course_3d_texture_srt(const orvane_course_3d* c, uint32_t i, orvane_course_3d_texture_srt_info* out);
int orvane_course_3d_texture_key(const orvane_course_3d* c, uint32_t i, uint32_t* frame, uint32_t* texture_id);
uint32_t orvane_course_3d_vertex_rgba(const orvane_course_3d* c, uint32_t i);
int orvane_course_3d_item(const orvane_course_3d* c, uint32_t i, orvane_course_3d_item_info* out);

int orvane_course_3d_property_at(const orvane_course_3d* c, uint32_t index, orvane_course_3d_property* out);
// Rows first .. first + count - 1 as orvane_course_3d_property_at gives them, the tables looked up
// once; 0 when any of them does not decode.
int orvane_course_3d_properties(const orvane_course_3d* c, uint32_t first, uint32_t count,
                                orvane_course_3d_property* out);
int orvane_course_3d_property_find(const orvane_course_3d* c, uint32_t first, uint32_t count, const char* key,
                                   orvane_course_3d_property* out);
int orvane_course_3d_sound_zone(const orvane_course_3d* c, uint32_t i, orvane_course_3d_sound_zone_info* out);
int orvane_course_3d_emitter_zone(const orvane_course_3d* c, uint32_t i, orvane_course_3d_emitter_zone_info* out);
int orvane_course_3d_gravity_point(const orvane_course_3d* c, uint32_t i, orvane_course_3d_gravity_point_info* out);
int orvane_course_3d_surface(const orvane_course_3d* c, uint32_t i, orvane_course_3d_surface_info* out);
int orvane_course_3d_intro_shot(const orvane_course_3d* c, uint32_t order, orvane_course_3d_intro_shot_info* out);

// Settings.
int orvane_course_3d_meta(const orvane_course_3d* c, orvane_course_3d_meta_info* out);
int orvane_course_3d_chase(const orvane_course_3d* c, orvane_course_3d_chase_info* out, char* message,
                           size_t message_size);
int orvane_course_3d_minimap(const orvane_course_3d* c, orvane_course_3d_minimap_info* out);
orvane_course_3d_presence_mask orvane_course_3d_presence(uint32_t mode_bit, uint32_t engine_class);
int orvane_course_3d_present(const orvane_course_3d* c, uint32_t first, uint32_t count,
                             orvane_course_3d_presence_mask mask);
int orvane_course_3d_item_rules(const orvane_course_3d* c, uint32_t* out_id, char* message, size_t message_size);
int orvane_course_3d_item_rules_mode(const orvane_course_3d* c, uint32_t mode_bit, uint32_t* out_id, char* message,
                                     size_t message_size);
int orvane_course_3d_physics_profile(const orvane_course_3d* c, uint32_t engine_class, uint32_t* out_id,
                                     char* message, size_t message_size);
int orvane_course_3d_has_physics_profile(const orvane_course_3d* c, uint32_t profile_id);

// Textures and catalog.
int orvane_course_3d_texture(const orvane_course_3d* c, uint32_t texture_id, orvane_native_image* out);
uint32_t orvane_course_3d_catalog_count(const orvane_asset_pack* pack);
int orvane_course_3d_catalog_at(const orvane_asset_pack* pack, uint32_t n, orvane_course_3d_catalog_row* out,
                                char* message, size_t message_size);

// Validation: the one way to a usable course record.
int orvane_course_3d_open(const orvane_asset_pack* pack, uint32_t course_id, orvane_course_3d* out, char* message,
                          size_t message_size);
int orvane_course_3d_validate_pack(const orvane_asset_pack* pack, char* message, size_t message_size);

// The shared helpers of the readers and the validation.
namespace course3d {

// Row `index` of a table view; nullptr without the table or past its rows.
const uint8_t* row_in(const orvane_course_3d_table_view* table, uint32_t index);
const uint8_t* row_at(const orvane_course_3d* course, const char (&name)[5], uint32_t index);
uint32_t count_at(const orvane_course_3d* course, const char (&name)[5]);
const char* string_at(const orvane_course_3d* course, uint32_t offset);
// The same from the string table itself, for callers that hold it.
const char* string_in(const orvane_course_3d_table_view* strings, uint32_t offset);
bool span_within(const orvane_course_3d* course, const char (&name)[5], uint32_t first, uint32_t count);
// The property and string tables of a course, looked up once for a walk over many property rows.
struct property_tables {
    const orvane_course_3d_table_view* prop;
    const orvane_course_3d_table_view* strs;
};
property_tables property_tables_of(const orvane_course_3d* course);
// orvane_course_3d_property_at with the course's tables from property_tables_of.
int property_in(const orvane_course_3d* course, const property_tables& tables, uint32_t index,
                orvane_course_3d_property* out);
bool unit_vector(const uint8_t* words, int components);
bool within_world(const uint8_t* words);
// A triangle whose three vertex indices name rows of `vertices` that are not collinear.
bool triangle_valid(const orvane_course_3d_table_view* vertices, const uint8_t* triangle);
bool presence_valid(const orvane_course_3d* course, uint32_t first, uint32_t count);
int item_rules_key(const orvane_course_3d* course, const char* key, uint32_t* out_id, char* message,
                   size_t message_size);
int physics_profiles(const orvane_course_3d* course, uint32_t out_ids[3], char* message, size_t message_size);
// physics_profiles and then item_rules_key for "tova:item-rules", each class profile loaded once.
int physics_and_item_rules(const orvane_course_3d* course, uint32_t out_ids[3], uint32_t* out_items, char* message,
                           size_t message_size);
int catalog_section(const orvane_asset_pack_section* section, orvane_course_3d_catalog_row* out, char* message,
                    size_t message_size);
// The texture limits of kind 101 images and bundle entries.
bool texture_image(const uint8_t* bytes, uint64_t size, orvane_native_image* out);
bool bundle_header(const orvane_asset_pack_section* section, uint32_t* entry_count);
bool bundle_entry(const orvane_asset_pack_section* section, uint32_t index, orvane_native_image* out);
void fault(char* message, size_t message_size, uint32_t course_id, const char* table, uint32_t row, const char* reason);

}  // namespace course3d
