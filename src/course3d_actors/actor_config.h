// The course actor configuration: a 3D course's obstacles read once per course from its OBJS
// rows ("tova:controller" names the family, "source:" properties place it in the base game's
// units), with the MSA1 actor rule words (kind 104), the pier ghosts' FAN1 rules, the source
// scale, the capture surfaces and the embedded coin, crush and sky configurations. Immutable
// once opened; every reader checks it with config_valid first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "course3d_actors/coins.h"
#include "course3d_actors/crush.h"
#include "course3d_actors/families.h"
#include "course3d_actors/property_table.h"
#include "course3d_actors/sky.h"
#include "course3d_format/course_3d.h"
#include "pack/fantel_rules.h"

constexpr uint32_t ORVANE_MESH_ACTOR_RULES_KIND = 104;
constexpr uint32_t ORVANE_MESH_ACTOR_RULES_SIZE = 4128;
constexpr uint32_t ORVANE_MESH_ACTOR_FAMILIES = 18;
constexpr uint32_t ORVANE_MESH_ACTOR_SLOTS = 64;
constexpr uint32_t ORVANE_MESH_CAPTURE_SURFACES = 256;

// Fixed family order: flat actor indices run through it.
enum orvane_mesh_course_actor_family : uint32_t {
    ORVANE_ACTOR_CRABS,
    ORVANE_ACTOR_SNOWMEN,
    ORVANE_ACTOR_PENGUINS,
    ORVANE_ACTOR_MICE,
    ORVANE_ACTOR_GULPAS,
    ORVANE_ACTOR_SEAGULLS,
    ORVANE_ACTOR_LAVA_BUBBLES,
    ORVANE_ACTOR_DOLMARS,
    ORVANE_ACTOR_CANNONBALLS,
    ORVANE_ACTOR_FANTELS,
    ORVANE_ACTOR_ROCKS,
    ORVANE_ACTOR_TEEPEES,
    ORVANE_ACTOR_FALLING_STARS,
    ORVANE_ACTOR_THUNDERCLOUDS,
    ORVANE_ACTOR_COMMON_PROPS,
    ORVANE_ACTOR_GEARNOTS,
    ORVANE_ACTOR_ZEBBIN,
    ORVANE_ACTOR_PIER_FANTELS,
};

// The families' names in family order: the controller a course's objects name a family by, and
// the word logs and developer aids use for it.
inline constexpr const char* orvane_actor_family_names[ORVANE_MESH_ACTOR_FAMILIES] = {
    "crabs",
    "snowmen",
    "penguins",
    "mice",
    "gulpas",
    "seagulls",
    "lava_bubbles",
    "dolmars",
    "cannonballs",
    "fantels",
    "rocks",
    "teepees",
    "falling_stars",
    "thunderclouds",
    "common_props",
    "gearnots",
    "zebbin",
    "pier_fantels",
};

// Anchors, OBJS rows and frame model ids of one family's placements.
template <uint32_t F>
struct orvane_actor_placements {
    int32_t anchors[ORVANE_MESH_ACTOR_SLOTS][3];  // Q16.16 metres
    uint32_t rows[ORVANE_MESH_ACTOR_SLOTS];
    uint32_t frames[ORVANE_MESH_ACTOR_SLOTS][F];
};

template <class R, uint32_t F>
struct orvane_actor_table {
    uint32_t count;
    R records[ORVANE_MESH_ACTOR_SLOTS];
    orvane_actor_placements<F> at;
};

struct orvane_crab_table {  // its count is the configuration's crab count
    orvane_crab records[ORVANE_MESH_ACTOR_SLOTS];
    orvane_actor_placements<4> at;
};

struct orvane_cannonball_table {
    uint32_t count;
    orvane_cannonball records[ORVANE_MESH_ACTOR_SLOTS];
    uint8_t variants[ORVANE_MESH_ACTOR_SLOTS];
    orvane_actor_placements<7> at;
};

struct orvane_mesh_course_actors_config {
    uint32_t course_id;
    uint32_t crab_count;
    uint32_t rules_id;
    uint32_t rules_word;
    int32_t metres_per_unit;  // Q16.16
    int32_t rule[ORVANE_ACTOR_RULE_WORDS];
    uint8_t ground_follow;
    uint8_t reserved[3];
    orvane_mesh_course_coins_config coins;
    orvane_mesh_sky_config sky;
    int32_t sky_rows[3];
    orvane_crab_table crabs;
    orvane_actor_table<orvane_snowman, 2> snowmen;
    orvane_actor_table<orvane_penguin, 6> penguins;
    orvane_actor_table<orvane_mouse, 2> mice;
    orvane_actor_table<orvane_gulpa, 5> gulpas;
    uint32_t capture_count;
    uint32_t capture_surfaces[ORVANE_MESH_CAPTURE_SURFACES];
    uint32_t capture_forward;  // Q16.16
    uint32_t capture_up;
    orvane_actor_table<orvane_seagull, 3> seagulls;
    orvane_actor_table<orvane_lava_bubble, 2> lava_bubbles;
    orvane_mesh_course_crush crush;
    orvane_actor_table<orvane_dolmar, 1> dolmars;
    orvane_cannonball_table cannonballs;
    orvane_actor_table<orvane_fantel, 2> fantels;
    orvane_actor_table<orvane_course_prop, 5> rocks;
    orvane_actor_table<orvane_course_prop, 11> teepees;
    orvane_actor_table<orvane_falling_star, 5> falling_stars;
    orvane_actor_table<orvane_thundercloud, 72> thunderclouds;
    orvane_actor_table<orvane_course_prop, 2> common_props;  // one frame, two for code 0x860000
    orvane_actor_table<orvane_course_prop, 4> gearnots;
    orvane_actor_table<orvane_course_prop, 2> zebbin;
    orvane_actor_table<orvane_course_prop, 3> pier_fantels;
    orvane_fantel_rules fantel_rules;
    int32_t visual_seed;
};

struct orvane_mesh_course_actor_binding {
    uint32_t row;
    uint32_t frame_count;
    const uint32_t* frames;  // borrowed from the configuration
};

// One family of a configuration seen generically (placement order, anchors, rows, frames).
struct orvane_actor_family_view {
    uint32_t count;
    uint32_t frame_count;  // columns of the frame table
    const int32_t (*anchors)[3];
    const uint32_t* rows;
    const uint32_t* frames;
};

// 1 with the configuration written; 0 with one line "3D course=%u source actors: %s" (or an
// object line) and `out` untouched.
int orvane_mesh_course_actors_config_open(const orvane_course_3d* course, orvane_mesh_course_actors_config* out,
                                          char* message, size_t message_size);
// The same open on the course's property table as the caller decoded it (every PROP row of the
// course as it is now, as orvane_course_property_table_decode gives them): a caller that opens a
// course again after changing a few rows decodes only those.
int orvane_mesh_course_actors_config_open_decoded(const orvane_course_3d* course,
                                                  const orvane_course_property_table* table,
                                                  orvane_mesh_course_actors_config* out, char* message,
                                                  size_t message_size);
int config_valid(const orvane_mesh_course_actors_config* config);
uint32_t orvane_mesh_course_actors_config_count(const orvane_mesh_course_actors_config* config);
int orvane_mesh_course_actors_needs_items(const orvane_mesh_course_actors_config* config);
int orvane_mesh_course_actors_required(const orvane_mesh_course_actors_config* config);
int orvane_mesh_course_actors_binding(const orvane_mesh_course_actors_config* config, uint32_t index,
                                      orvane_mesh_course_actor_binding* out);
// The binding on a configuration the caller has validated (one check for a walk over every index).
int binding_checked(const orvane_mesh_course_actors_config* config, uint32_t index,
                    orvane_mesh_course_actor_binding* out);
int common_prop_code(uint32_t code);

// Shared with the actor world: the family view, the family's placement order of an instance,
// the frame count of an instance and the family name used in ground-follow lines.
orvane_actor_family_view orvane_actor_family(const orvane_mesh_course_actors_config& config, uint32_t family);
uint32_t orvane_actor_count_of(const orvane_mesh_course_actors_config& config, uint32_t family);
uint32_t orvane_actor_frame_count(const orvane_mesh_course_actors_config& config, uint32_t family, uint32_t index);
// The placement-order byte of instance `index` of `family` (both in range).
uint8_t orvane_actor_order(const orvane_mesh_course_actors_config& config, uint32_t family, uint32_t index);
// The instances of families first..last as (family << 8 | index), by placement order, largest
// first; equal orders keep family and index order. `out` holds 64 per family; the count.
uint32_t orvane_actor_by_placement(const orvane_mesh_course_actors_config& config, uint32_t first, uint32_t last,
                                   uint16_t* out);
// Locates a flat index: 1 with family and index within it.
int orvane_actor_locate(const orvane_mesh_course_actors_config& config, uint32_t flat, uint32_t* family,
                        uint32_t* index);
