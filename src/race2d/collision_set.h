// The collision set of one tick: up to 24 moving (active) and 64 standing (passive) bodies.
// It decides only who touches whom and in which order; what a contact does is the bodies' own
// callbacks. The caller owns the set (usually on the stack) and the bodies.
#pragma once

#include <cstdint>

constexpr uint32_t ORVANE_COLLISION_ACTIVE_MAX = 24;
constexpr uint32_t ORVANE_COLLISION_PASSIVE_MAX = 64;
// The route sector of a body outside the route.
constexpr uint8_t ORVANE_COLLISION_NO_SECTOR = 127;

struct orvane_collision_body;
using orvane_collision_callback = void (*)(orvane_collision_body* self, orvane_collision_body* other, void* context);

// The head of every participating object, filled by its owner.
struct orvane_collision_body {
    int32_t x;  // 16.16 pixels
    int32_t y;
    int32_t z;
    uint8_t radius_x;  // units of 0x4000 (a quarter pixel)
    uint8_t radius_y;
    uint8_t radius_z;
    uint16_t collision_class;            // a pair collides only when the classes ORed are 0 or 1
    uint8_t sector;                      // route sector, or 127 outside the route
    orvane_collision_callback callback;  // optional
    void* context;
};

struct orvane_collision_set {
    uint8_t active_count;
    uint8_t passive_count;
    orvane_collision_body* actives[ORVANE_COLLISION_ACTIVE_MAX];
    orvane_collision_body* passives[ORVANE_COLLISION_PASSIVE_MAX];
};

// Both counts 0; a null set is ignored.
void orvane_collision_clear(orvane_collision_set* set);
// 0 added, 1 a null set or body, 2 full (the body is dropped).
int orvane_collision_add_active(orvane_collision_set* set, orvane_collision_body* body);
int orvane_collision_add_passive(orvane_collision_set* set, orvane_collision_body* body);

// Resolves every overlapping pair. Mode 1 tests all pairs; mode 0 tests each active only
// against bodies within two route sectors either side (the sectors form a ring of n) and sorts
// the caller's pointer arrays by sector. 0 done; 1 a null set, a mode above 1 or n outside
// 1..128; 3 (mode 0) a body whose sector is neither below n nor 127, before any callback.
int orvane_collision_collide(orvane_collision_set* set, uint32_t sector_count, uint32_t mode);
