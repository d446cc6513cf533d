// The obstacle families of 3D courses, kept in the base game's source units (16.16 source
// pixels, ticks, 16-bit angles) and driven by its object rules: each family's instance record,
// its initialiser from a placement, its one-tick advance and the invariants an advanced instance
// must keep. The rule table is the course's 1,024 actor rule words, read as a Q15 sine table.
// Field order is the hash order of the actor checksum; pads stay zero.
#pragma once

#include <cstdint>
#include <type_traits>

#include "pack/course_prop.h"

constexpr uint32_t ORVANE_ACTOR_RULE_WORDS = 1024;
constexpr int32_t ORVANE_ACTOR_SOURCE_MAX = 0x8000000;

struct orvane_crab {
    int32_t x, y, height;
    int32_t vx, vy;
    uint32_t timer;  // walk clock 0..379, or knock index 32..0 then 0xFFFFFFFF
    uint16_t variant;
    uint8_t checkpoint, order, flags, art, direction, frame, knocked;
    uint8_t pad[3];
};

struct orvane_snowman {
    int32_t x, y;
    uint32_t reserved;
    uint32_t state;
    uint32_t counter;
    uint8_t checkpoint, order, flags, broken;
};

struct orvane_penguin {
    int32_t x, y, height;
    uint32_t timer;
    uint16_t scale;
    uint8_t checkpoint, order, flags, art;
    uint8_t pad[2];
};

struct orvane_mouse {
    int32_t x, y, height;
    int32_t vx, vy, vz;
    int32_t previous_vx, previous_vy;
    uint16_t clock;
    int16_t body_scale;
    uint16_t variant;  // 0, 1 walkers; 0x8001 the jumper
    uint8_t checkpoint, order, flags, art, direction, frame, airborne, peek;
    uint8_t pad[2];
};

struct orvane_gulpa {
    int32_t x, y, height, vz;
    uint32_t state, timer, step;
    uint16_t scale, knock_scale;
    uint8_t checkpoint, order, flags, art, knocked, armed;
    uint8_t pad[2];
};

struct orvane_seagull {
    int32_t x, y, height, vz;
    uint32_t state, timer, step;
    uint16_t wing_scale, knock_scale;
    uint8_t checkpoint, order, flags, art, knocked;
    uint8_t pad[3];
};

struct orvane_lava_bubble {
    int32_t x, y, height;
    int32_t vx, vy, vz;
    uint32_t timer;
    uint16_t period;
    uint8_t state, flags, descending, checkpoint, order;
    uint8_t pad;
};

struct orvane_dolmar {
    int32_t x, y, height;
    int32_t step_x, step_y, vz;
    uint32_t timer;
    uint8_t variant, phase, flags, checkpoint, order;
    uint8_t reserved[3];
};

struct orvane_cannonball {
    int32_t x, y, height, vz;
    uint32_t state, timer;
    uint16_t scale, scale_copy;
    uint8_t checkpoint, order, flags, art, burst;
    uint8_t pad[3];
};

struct orvane_fantel {
    int32_t x, y, height, base_height, vz;
    uint32_t angle;  // multiple of 1024
    uint32_t state;
    uint16_t bob_scale;
    int16_t facing;
    uint8_t checkpoint, order, flags;
    uint8_t pad;
};

struct orvane_falling_star {
    int32_t x, y, height;
    int32_t home_x;
    int32_t throw_offset;
    int32_t bounce_x;
    int32_t bounce_vz;
    int16_t timer;
    uint16_t period, scale, spin;
    uint8_t state, variant, checkpoint, order, flags, art;
    uint8_t pad[2];
};

struct orvane_thundercloud {
    int32_t x, y;
    uint32_t size;
    uint32_t state, timer, counter;
    uint8_t variant, checkpoint, order, strike, look;
    uint8_t pad[3];
};

// Records are hashed field by field and compared as bytes: no hidden padding.
static_assert(std::has_unique_object_representations_v<orvane_crab> &&
              std::has_unique_object_representations_v<orvane_snowman> &&
              std::has_unique_object_representations_v<orvane_penguin> &&
              std::has_unique_object_representations_v<orvane_mouse> &&
              std::has_unique_object_representations_v<orvane_gulpa> &&
              std::has_unique_object_representations_v<orvane_seagull> &&
              std::has_unique_object_representations_v<orvane_lava_bubble> &&
              std::has_unique_object_representations_v<orvane_dolmar> &&
              std::has_unique_object_representations_v<orvane_cannonball> &&
              std::has_unique_object_representations_v<orvane_fantel> &&
              std::has_unique_object_representations_v<orvane_falling_star> &&
              std::has_unique_object_representations_v<orvane_thundercloud>);

// Initialisers: 1 with the whole record filled; 0 with it untouched for a missing record, x or y
// outside 0..0x8000000, checkpoint bit 7 or a variant the family does not know.
int orvane_crab_init(orvane_crab* r, int32_t x, int32_t y, uint8_t checkpoint, uint16_t variant);
int orvane_snowman_init(orvane_snowman* r, int32_t x, int32_t y, uint8_t checkpoint, uint16_t variant);
int orvane_penguin_init(orvane_penguin* r, int32_t x, int32_t y, uint8_t checkpoint, uint16_t variant);
int orvane_mouse_init(orvane_mouse* r, int32_t x, int32_t y, uint8_t checkpoint, uint16_t variant);
int orvane_gulpa_init(orvane_gulpa* r, int32_t x, int32_t y, uint8_t checkpoint, uint16_t variant);
int orvane_seagull_init(orvane_seagull* r, int32_t x, int32_t y, uint8_t checkpoint, uint16_t variant);
int orvane_lava_bubble_init(orvane_lava_bubble* r, int32_t x, int32_t y, uint8_t checkpoint, uint16_t variant);
int orvane_dolmar_init(orvane_dolmar* r, int32_t x, int32_t y, uint8_t checkpoint, uint16_t variant);
int orvane_cannonball_init(orvane_cannonball* r, int32_t x, int32_t y, uint8_t checkpoint, uint16_t variant);
int orvane_fantel_init(orvane_fantel* r, int32_t x, int32_t y, uint8_t checkpoint, uint16_t variant);
int orvane_falling_star_init(orvane_falling_star* r, int32_t x, int32_t y, uint8_t checkpoint, uint16_t variant);
int orvane_thundercloud_init(orvane_thundercloud* r, int32_t x, int32_t y, uint8_t checkpoint, uint16_t variant);

// Advances: one tick in place, 1; 0 for a missing argument or a field out of range (the record
// may be partly written: callers work on a copy).
int orvane_crab_advance(orvane_crab* r, const int32_t* rule);
int orvane_snowman_advance(orvane_snowman* r);
int orvane_penguin_advance(orvane_penguin* r, const int32_t* rule);
int orvane_mouse_advance(orvane_mouse* r, const int32_t* rule);
int orvane_gulpa_advance(orvane_gulpa* r, uint32_t flags, uint16_t* sound);
int orvane_seagull_advance(orvane_seagull* r, const int32_t* rule);
int orvane_lava_bubble_advance(orvane_lava_bubble* r, const int32_t* rule);
int orvane_dolmar_advance(orvane_dolmar* r, uint32_t* landed);
int orvane_cannonball_advance(orvane_cannonball* r);
int orvane_fantel_advance(orvane_fantel* r, const int32_t* rule);

// The steps the actor tick runs inline for thunderclouds (with the world's two lightning
// levels) and falling stars; same contract as the advances.
int thundercloud_step(orvane_thundercloud* r, uint8_t levels[2]);
int falling_star_step(orvane_falling_star* r);

// Invariants of an advanced instance against its configured record: 1 when they hold.
int pier_valid(const orvane_course_prop* p, const orvane_course_prop* placed, const int32_t* rule);
int zebbin_valid(const orvane_course_prop* p, const orvane_course_prop* placed, const int32_t* rule);
int gearnot_valid(const orvane_course_prop* p, const orvane_course_prop* placed, const int32_t* rule);
int common_prop_valid(const orvane_course_prop* p, const orvane_course_prop* placed, const int32_t* rule);
int rock_valid(const orvane_course_prop* p, const orvane_course_prop* placed, const int32_t* rule);
int thundercloud_valid(const orvane_thundercloud* r, const orvane_thundercloud* placed);
int falling_star_valid(const orvane_falling_star* r, const orvane_falling_star* placed);
int mouse_valid(const orvane_mouse* r, const orvane_mouse* placed, const int32_t* rule);
int gulpa_valid(const orvane_gulpa* r, const orvane_gulpa* placed);
int seagull_valid(const orvane_seagull* r, const orvane_seagull* placed, const int32_t* rule);
int lava_valid(const orvane_lava_bubble* r, const orvane_lava_bubble* placed, const int32_t* rule);
int dolmar_valid(const orvane_dolmar* r, const orvane_dolmar* placed);
int cannonball_valid(const orvane_cannonball* r, const orvane_cannonball* placed, uint8_t variant);
int fantel_valid(const orvane_fantel* r, const orvane_fantel* placed, const int32_t* rule);

// Helpers of the validators.
int zebbin_patrol_valid(const orvane_course_prop* p, const orvane_course_prop* placed, const int32_t* rule);
int zebbin_patrol_match(const orvane_course_prop* p, const orvane_course_prop* placed, const int32_t* rule);
int falling_star_same(const orvane_falling_star* a, const orvane_falling_star* b);
// 1 when height is one of the jumper mouse's arc heights (0 included).
int hop_height(int32_t height);
// The seagull's flight height at (step, timer).
int32_t gull_base_height(const int32_t* rule, uint32_t step, uint32_t timer);
// 1 when every course-prop field outside the placement, motion and family block is zero.
int common_prop_motion_zero(const orvane_course_prop* p);
int teepee_motion_zero(const orvane_course_prop* p);
