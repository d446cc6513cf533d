// Synthetic course packs for race tests: the smallest pack that the race opener accepts (the
// drivable loop course of synthetic_course_track.h as race rules, route, world, material,
// motion, collision and item box sections), and variants built from it by switching optional
// sections on, overriding fields or replacing whole sections.
//
// One builder per section kind that the race opener reads itself, each with defaults that
// describe the loop course; the other payloads come from the existing builders (driver,
// rules, course actor and effect payloads). Every builder writes the published layout field
// by field (never through the importer) and returns a payload its reader accepts; tests
// break single fields with the patch helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "pack/asset_pack.h"
#include "pack/content_registry.h"
#include "pack/recovered_race.h"
#include "support/raw_pack.h"
#include "support/synthetic_course_track.h"

using synthetic_bytes = std::vector<uint8_t>;

// ---- race rules, kind 3 "RUL1" ----

struct synthetic_rules_spec {
    uint32_t version = 2;  // 1: 68 bytes; 2: 72 bytes with the extra byte
    // Record key words; the course builder writes the course id and course kind value into
    // words 0 and 1. Word 4 is 2 in every 2D race, word 6 the class slot (0 to 7).
    uint32_t key[8] = {1, 1, 0, 0, 2, 0, 0, 0};
    int32_t start_x_q16 = 800 << 16;
    int32_t start_y_q16 = 560 << 16;
    uint16_t start_heading = 0;
    uint16_t start_checkpoint = 5;
    uint32_t route_mode = 1;
    uint32_t finish_mode = 1;
    int32_t finish_line_q16 = 512 << 16;
    uint16_t lap_count = 3;
    uint16_t countdown_ticks = 3;
    uint16_t rescue_penalty_ticks = 60;
    uint8_t start_raster_byte = 0;  // 0x80 | start checkpoint in route modes 2 and 3
    uint8_t extra_byte = 8;         // version 2: 1 to 8
};

synthetic_bytes synthetic_rules_payload(const synthetic_rules_spec& spec = {});

// ---- route, kind 4 "RUT1" ----

struct synthetic_route_spec {
    uint32_t version = 4;
    // Routes of equal length (versions 1 and 2: exactly one); empty: the loop course's route.
    std::vector<std::vector<orvane_route_point>> routes;
    // Lane byte of point i of route r, per route (versions 2 to 4); empty: r + i.
    std::vector<std::vector<uint8_t>> lanes;
    // The 40 CPU target rows (versions 3 and 4); empty: row i = i % routes.
    std::vector<uint8_t> cpu_target_rows;
    uint32_t start_mask = 0;                        // version 4: which routes carry a start offset
    std::vector<orvane_route_point> start_offsets;  // version 4: one per route; empty: all 0, 0
};

synthetic_bytes synthetic_route_payload(const synthetic_route_spec& spec = {});

// ---- world, kind 5 "WLD1" ----

struct synthetic_world_spec {
    // Empty planes: the loop course's 64 x 64 raster and 128 x 128 terrain.
    uint32_t raster_width = 0;
    uint32_t raster_height = 0;
    std::vector<uint8_t> raster;
    uint32_t terrain_width = 0;
    uint32_t terrain_height = 0;
    std::vector<uint8_t> terrain;
};

synthetic_bytes synthetic_world_payload(const synthetic_world_spec& spec = {});

// ---- collision, kind 14 "COL1" (160 bytes) ----

// Counts 8, 8, 4, 4, 4, 4, 8; first table i = 0x10000 + i, second = -0x10000 - i, narrow
// table t entry i = 16 t + i - 8, last table i = -(i + 1) << 12.
synthetic_bytes synthetic_collision_payload();
// The same layout with the given tables, e.g. SYNTHETIC_COURSE_COLLISION, whose wall probes a
// driver can bounce off (the tables above probe 65,536 pixels away, off every grid).
synthetic_bytes synthetic_collision_payload(const synthetic_course_collision& tables);

// ---- driver motion, kind "MOT1" ----

// driver_motion_payload(8, 16) carrying the loop course's drivable tables
// (synthetic_course_driving_make): its sine, coasting, braking, forward response, forward
// acceleration (every class row of both tables), steering, steering response and route
// direction tables, its response coefficients (all 0) and its after-finish deceleration, and for
// each of the three engine classes its finished speed rows as the profile, the given top speed
// (16.16) and a speed limit of 32 on surface classes 10 to 15 (rough ground is 15: a kart there
// still steers); the same top speed opens the version-5 speed row (a Time Trial driver's). The
// version-4 profile, the rest of the version-5 speed row and the rest stay the plain payload's.
// The profile's target bytes (128..287) all hold target_byte: a CPU racer aims at integer speed
// 32 + 16 x its byte (plus its coins and offset), and the drive after the finish reads them too.
synthetic_bytes synthetic_drivable_motion_payload(uint32_t class_top_speed_q16, uint8_t target_byte);

// ---- item boxes, kind 25 "OBJ1" ----

struct synthetic_item_box {
    int32_t x_q16;
    int32_t y_q16;
    uint8_t parameter = 0;
};

// Two boxes on the top straight: (400, 200) and (600, 200), parameters 1 and 2.
std::vector<synthetic_item_box> synthetic_default_item_boxes();
// Tag, count, then {x, y, kind 0x8800, parameter, 30} per box.
synthetic_bytes synthetic_objects_payload(const std::vector<synthetic_item_box>& boxes);

// ---- coins, kind 27 "CIN1" ----

struct synthetic_coin {
    uint8_t x;  // 8-pixel cell
    uint8_t y;
    uint8_t attribute = 0;
};

// Three coins on the bottom straight: cells (60, 100), (62, 100), (64, 100), attributes 1 to 3.
std::vector<synthetic_coin> synthetic_default_coins();
// Tag, count, then {0x80, x, y, attribute} per coin.
synthetic_bytes synthetic_coins_payload(const std::vector<synthetic_coin>& coins);

// ---- start grid, kind 34 "GPG1" ----

// Eight slots behind the start (four in a battle arena): slot k at x = 816 - 32 (k % 2),
// y = 580 + 20 k pixels, heading 0.
std::vector<orvane_start_grid_slot> synthetic_default_grid(uint32_t slots = 8);
synthetic_bytes synthetic_grid_payload(const std::vector<orvane_start_grid_slot>& slots);

// ---- default Time Trial records, kind 93 "TTR1" ----

// Classes 0 to 5; times 6000, 6100, 6200, 6300, 6400 and the lap record 2000.
std::vector<orvane_default_time_trial_record> synthetic_default_records();
synthetic_bytes synthetic_records_payload(const std::vector<orvane_default_time_trial_record>& records);

// ---- other sections of a course pack ----

// "MDR1": version 1 (48 bytes) or, with the air part, version 2 (64 bytes). Identity words
// 0x4D440001 and the version; charge ticks 30, 90, 180.
synthetic_bytes synthetic_modern_drift_payload(bool air);
// "ENG1" (version 3, 380 bytes): rev groups {100 + g, 5, -3, -4, -5}, curve value i = min(3 i,
// 256), engine songs 10 + i, the last four songs 10 to 13 (the first drivers' engine songs).
synthetic_bytes synthetic_engine_sound_payload();
// "HAZ1" (format 4, 334 bytes): hazard table t entry i = 1 + 32 t + i; voice songs 200 + d,
// cues {300 + c, 256}, optional songs alternately 0 and 401, horn songs 210 + d, character
// songs 220 + d.
synthetic_bytes synthetic_hazard_sound_payload();
// "CRS1": the course id naming its own sections (HUD and collision 1).
synthetic_bytes synthetic_course_row_payload(uint32_t course_id, uint32_t course_kind);

struct synthetic_character {
    uint32_t id;
    uint32_t character_class;
    bool roster = false;      // listed in the driver roster ("DRV1")
    uint8_t voice = 0;        // roster drivers: the character id whose voice it uses, or 0
    uint8_t select_byte = 0;  // roster drivers: the byte handed to the character select (its grid cell)
};

// "DRV1" listing the roster characters with their select bytes and voices.
synthetic_bytes synthetic_roster_payload(const std::vector<synthetic_character>& characters);

// ---- a whole course ----

struct synthetic_course_spec {
    uint32_t course_id = 1;
    uint32_t course_kind = 1;
    uint32_t collision_id = 1;
    uint32_t motion_id = 1;
    uint32_t character_id = 1;  // the selected character
    uint32_t character_class = 0;

    synthetic_rules_spec rules;
    synthetic_route_spec route;
    synthetic_world_spec world;
    uint32_t material_version = 16;  // the loop course's material table in rules_material_payload
    uint32_t motion_version = 8;     // driver_motion_payload with a Q15 sine table
    std::vector<synthetic_item_box> item_boxes = synthetic_default_item_boxes();

    // Optional sections, all absent from the minimal course.
    std::optional<std::vector<synthetic_coin>> coins;                              // CIN1
    std::optional<std::vector<orvane_start_grid_slot>> start_grid;                 // GPG1
    std::optional<std::vector<orvane_default_time_trial_record>> default_records;  // TTR1
    bool sky = false;                                                              // SKY1 version 2 with its sky motion (sky id = course id)
    bool ambient = false;                                                          // AMB1 with the road (RAD1, road id = course id) it needs; needs sky
    bool track_effects = false;                                                    // DVR1, FIN1, WTH1, RFX1, TRL1, CFX1, IFX1 and SRF1 with the ice gate
    bool shared_rules = false;                                                     // item rules, odds, roulette, GP points, CRL1, AFR1, DAR1
    bool sound_rules = false;                                                      // ENG1 and HAZ1
    bool course_actors = false;                                                    // SCN1 version 4 with one prop, a crab and a lava bubble
    uint32_t modern_drift = 0;                                                     // 1: MDR1 version 1; 2: MDR1 version 2 with the air part
    // Character rows (with a graphics section each, motion id = motion_id) and the roster.
    std::vector<synthetic_character> characters;

    // Added after the built sections; one with the kind and content id of a built section
    // replaces it in place.
    std::vector<raw_pack_entry> extra;
    std::vector<std::pair<uint32_t, uint32_t>> omit;  // (kind, content id) left out
};

// Every optional section switched on, and characters 1 to 8 of classes 0 to 7.
synthetic_course_spec synthetic_course_full_spec();
// A battle arena: route mode 3 with zones, no laps, four grid slots.
synthetic_course_spec synthetic_course_battle_spec();

std::vector<raw_pack_entry> synthetic_course_entries(const synthetic_course_spec& spec);
// The selection that the registry would make for the spec's course and character.
orvane_content_selection synthetic_course_selection(const synthetic_course_spec& spec);

// The entry of that kind and content id, or null.
raw_pack_entry* synthetic_course_find(std::vector<raw_pack_entry>& entries, uint32_t kind, uint32_t content_id);
// Overwrites a u8/u16/u32 field of that entry's payload (the entry must exist).
void synthetic_course_patch8(std::vector<raw_pack_entry>& entries, uint32_t kind, uint32_t content_id, size_t at,
                             uint8_t value);
void synthetic_course_patch16(std::vector<raw_pack_entry>& entries, uint32_t kind, uint32_t content_id, size_t at,
                              uint32_t value);
void synthetic_course_patch32(std::vector<raw_pack_entry>& entries, uint32_t kind, uint32_t content_id, size_t at,
                              uint32_t value);

// A written and opened pack; the view points into `image`, so it is never copied.
struct synthetic_course_pack {
    synthetic_course_pack() = default;
    synthetic_course_pack(const synthetic_course_pack&) = delete;
    synthetic_course_pack& operator=(const synthetic_course_pack&) = delete;

    std::vector<uint8_t> image;
    orvane_asset_pack view{};
    orvane_content_selection selection{};
    int status = -1;  // of orvane_asset_pack_open
};

std::unique_ptr<synthetic_course_pack> synthetic_course_pack_make(const synthetic_course_spec& spec = {});
std::unique_ptr<synthetic_course_pack> synthetic_course_pack_write(const std::vector<raw_pack_entry>& entries,
                                                                   const orvane_content_selection& selection);

// The two race records on the heap, opened from a pack with its selection.
struct synthetic_course_race {
    std::unique_ptr<orvane_recovered_race> race;
    std::unique_ptr<orvane_race_rules> rules;
    int status = -1;  // of orvane_recovered_pack_open_race
};

synthetic_course_race synthetic_course_open(const synthetic_course_pack& pack);
