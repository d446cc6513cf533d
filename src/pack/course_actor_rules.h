// Course actors of a 2D course: the props placed by the scenery section ("SCN1" version 4,
// kind 28) and the twelve hazard families, each listed by its own rules section (12-byte rows
// after a tag and a row count). All are optional. The loader builds every initial record into
// the race record's course actors group and points the race rules' actor lists at them.
#pragma once

#include <cstdint>

#include "pack/asset_pack.h"
#include "pack/course_hazards.h"
#include "pack/course_prop.h"

constexpr uint32_t ORVANE_ACTOR_RULES_HEADER_SIZE = 8;
constexpr uint32_t ORVANE_ACTOR_RULES_ROW_SIZE = 12;
constexpr uint32_t ORVANE_ACTOR_RULES_MAX_ROWS = 64;
constexpr uint32_t ORVANE_SCENERY_PROP_HEADER_SIZE = 16;
constexpr uint32_t ORVANE_SCENERY_PROP_ROW_SIZE = 20;
constexpr uint32_t ORVANE_SCENERY_PROP_VERSION = 4;

// The race record's course actors group.
struct orvane_course_actors {
    orvane_course_props props;
    orvane_hazard_lava_bubble lava_bubbles[ORVANE_HAZARD_FAMILY_MAX];
    orvane_hazard_dolmar dolmars[ORVANE_HAZARD_FAMILY_MAX];
    orvane_hazard_crab crabs[ORVANE_HAZARD_FAMILY_MAX];
    orvane_hazard_seagull seagulls[ORVANE_HAZARD_FAMILY_MAX];
    orvane_hazard_gulpa gulpas[ORVANE_HAZARD_FAMILY_MAX];
    orvane_hazard_snowman snowmen[ORVANE_HAZARD_FAMILY_MAX];
    orvane_hazard_mouse mice[ORVANE_HAZARD_FAMILY_MAX];
    orvane_hazard_thundercloud thunderclouds[ORVANE_HAZARD_FAMILY_MAX];
    orvane_hazard_falling_star falling_stars[ORVANE_HAZARD_FAMILY_MAX];
    orvane_hazard_penguin penguins[ORVANE_HAZARD_FAMILY_MAX];
    orvane_hazard_fantel fantels[ORVANE_HAZARD_FAMILY_MAX];
    orvane_hazard_cannonball cannonballs[ORVANE_HAZARD_FAMILY_MAX];
};

// The actor lists at the start of the race rules: a family without a section has a null
// pointer and count 0.
struct orvane_course_actor_lists {
    const orvane_course_prop* props;
    uint64_t prop_count;
    const orvane_hazard_lava_bubble* lava_bubbles;
    uint64_t lava_bubble_count;
    const orvane_hazard_dolmar* dolmars;
    uint64_t dolmar_count;
    const orvane_hazard_crab* crabs;
    const orvane_hazard_seagull* seagulls;
    const orvane_hazard_gulpa* gulpas;
    const orvane_hazard_snowman* snowmen;
    const orvane_hazard_mouse* mice;
    const orvane_hazard_thundercloud* thunderclouds;
    const orvane_hazard_falling_star* falling_stars;
    const orvane_hazard_penguin* penguins;
    const orvane_hazard_fantel* fantels;
    const orvane_hazard_cannonball* cannonballs;
    uint64_t crab_count;
    uint64_t seagull_count;
    uint64_t gulpa_count;
    uint64_t snowman_count;
    uint64_t mouse_count;
    uint64_t thundercloud_count;
    uint64_t falling_star_count;
    uint64_t penguin_count;
    uint64_t fantel_count;
    uint64_t cannonball_count;
};

// Looks up the course's scenery and actor rules sections (by course id; a failed lookup counts
// as absence) and builds every prop and actor. 0 success; 1 a null argument; 3 a present
// section that fails a check. Every section is checked before anything is written, so on
// failure actors and lists are untouched.
int orvane_course_actors_load(const orvane_asset_pack* pack, uint32_t course_id, orvane_course_actors* actors,
                              orvane_course_actor_lists* lists);
