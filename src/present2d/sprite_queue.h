// The world sprite queue of a 2D race frame: one small entry per visible object on the course
// (karts, items, item boxes, hazards, scenery, the Fantel attack and the lightning flash) with
// its depth, sorted far to near and drawn with the renderer of its kind. The entry and the draw
// context live here; the sprite renderers of the families receive the context unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/software_frame.h"
#include "race_view/race_camera.h"

struct orvane_race_scene;
struct orvane_gp_race_presentation;

// Entries a frame can hold; adding one more fails the frame.
constexpr size_t ORVANE_WORLD_SPRITE_CAPACITY = 1058;

// Kinds of queue entries, in the order the queue dispatches them.
enum world_sprite_kind : uint32_t {
    WORLD_SPRITE_FANTEL_ATTACK = 0,
    WORLD_SPRITE_GREEN_SHELL = 1,
    WORLD_SPRITE_BANANA = 2,
    WORLD_SPRITE_RED_SHELL = 3,  // also the Nettik shell (kind word 0x8403)
    WORLD_SPRITE_LAVA_BUBBLE = 4,
    WORLD_SPRITE_DOLMAR = 5,
    WORLD_SPRITE_CRAB = 6,
    WORLD_SPRITE_SEAGULL = 7,
    WORLD_SPRITE_CANNONBALL = 8,
    WORLD_SPRITE_GULPA = 9,
    WORLD_SPRITE_SNOWMAN = 10,
    WORLD_SPRITE_MOUSE = 11,
    WORLD_SPRITE_THUNDERCLOUD = 12,
    WORLD_SPRITE_FALLING_STAR = 13,
    WORLD_SPRITE_PENGUIN = 14,
    WORLD_SPRITE_FANTEL = 15,
    WORLD_SPRITE_SCENERY = 16,
    WORLD_SPRITE_SCENERY_RIDER = 17,  // the rider of a teepee, queued at the rider's position
    WORLD_SPRITE_ITEM_BOX = 18,
    WORLD_SPRITE_LIGHTNING = 19,
    WORLD_SPRITE_OPPONENT = 20,
    WORLD_SPRITE_GHOST = 21,
    WORLD_SPRITE_PLAYER = 22,
};
constexpr uint32_t WORLD_SPRITE_KIND_LAST = 22;

// One queue entry.
struct world_sprite {
    uint32_t kind;          // world_sprite_kind
    uint64_t index;         // entry of the kind's array in the presentation, or the scenery instance
    uint64_t order;         // position at which the entry was added
    uint16_t depth;         // integer projection, 128..4096; sorts the queue
    int32_t precise_depth;  // 16.16: the precise projection with a 3D scene, else depth << 16
};

// What every drawer of the queue reads, built by the caller once per frame.
struct world_sprite_context {
    const orvane_race_scene* scene;
    const orvane_gp_race_presentation* presentation;
    const orvane_race_camera* camera;
    const orvane_camera_projection* projection;
    orvane_software_frame* frame;
    orvane_projected_point player_ground;                  // the player's projected ground point
    orvane_projected_point player_anchor;                  // the same lifted by the player's height
    const orvane_projected_point_precise* precise_anchor;  // scaled frames only, else null
    uint8_t player_visible;
    int32_t lift;         // t: rows from the lift mode (negative upward)
    int32_t kart_offset;  // o: lifted row minus ground row
};

// Projects the ground point (x, y) and adds an entry of the kind. 1 added, or not visible (a
// non-zero projection status adds nothing); 0 for a full queue or, with a 3D scene, a failed
// precise projection.
int world_sprite_add(world_sprite* queue, size_t* count, const world_sprite_context* context, uint32_t kind,
                     uint64_t index, int32_t x, int32_t y);
// Adds the karts: the opponents from the last to the first, the ghost, then the player. 1 or 0.
int add_racer_sprites(const world_sprite_context* context, world_sprite* queue, size_t* count);
// Farther (greater integer depth) first; at equal depths the earlier added first.
int world_sprite_compare(const world_sprite* a, const world_sprite* b);
// Sorts the queue in place with world_sprite_compare.
void world_sprite_sort(world_sprite* queue, size_t count);
// Draws the sorted entries with the renderers of their kinds. 1 all drawn; 0 at the first
// failure (a kind above 22 or a failed renderer). The frame's depth target is removed afterwards.
int world_sprite_draw_queue(const world_sprite_context* context, const world_sprite* queue, size_t count);
