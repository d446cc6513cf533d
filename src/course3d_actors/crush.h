// Crushing blocks (dolmars) and strong hits on 3D courses: the AFR1 affine rules, the per-racer
// crush with its squash-and-stretch animation on the 2D driver's affine routines, the dolmar
// rebound, and the strong-hit spin on the 2D driver's strong-spin routine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "course3d_format/course_3d.h"
#include "course3d_physics/kart_state.h"
#include "pack/driver.h"
#include "pack/gp_rules.h"

constexpr uint32_t ORVANE_MESH_AFFINE_RULES_KIND = 81;
constexpr uint32_t ORVANE_MESH_CRUSH_TABLES = 5;  // kinds 1, 4, 5, 6, 7
constexpr uint32_t ORVANE_MESH_CRUSH_ROWS = 32;
constexpr uint16_t ORVANE_MESH_CRUSH_START = 28672;
constexpr uint16_t ORVANE_MESH_CRUSH_LAST = 28545;  // 128 ticks crushed

struct orvane_mesh_course_crush {
    orvane_driver_affine_step tables[ORVANE_MESH_CRUSH_TABLES][ORVANE_MESH_CRUSH_ROWS];
    uint8_t counts[ORVANE_MESH_CRUSH_TABLES];
};

// One racer's crush: the timer and the driver affine animation it drives.
struct orvane_mesh_course_crush_state {
    uint16_t timer;  // 0, or 28545..28672 counting down
    orvane_driver_affine_block affine;
};

struct orvane_mesh_course_strong_hit {
    int16_t strength;
    int16_t angle;
    uint8_t requested;
    uint8_t spinning;
    uint8_t variant;
    uint8_t reserved;
};

// Failures write "3D Dolmar crush: %s" when a buffer is given; a failed call changes nothing.
int orvane_mesh_course_crush_rules_open(const orvane_course_3d* course, orvane_mesh_course_crush* out, char* message,
                                        size_t message_size);
int orvane_mesh_course_crush_rules_valid(const orvane_mesh_course_crush* rules);
int orvane_mesh_course_crush_valid(const orvane_mesh_course_crush* rules, const orvane_mesh_course_crush_state* state);
int orvane_mesh_course_crush_admit(const orvane_mesh_course_crush* rules, orvane_mesh_course_crush_state* out,
                                   orvane_mesh_kart_state* kart, char* message, size_t message_size);
int orvane_mesh_course_crush_tick(const orvane_mesh_course_crush* rules, orvane_mesh_course_crush_state* state,
                                  uint32_t release, uint32_t* crushed, int32_t* animation, char* message,
                                  size_t message_size);
void orvane_mesh_course_crush_hold(orvane_mesh_kart_state* kart, orvane_mesh_kart_effects* effects);
// u: metres per source unit (Q16.16), 1311..131072.
int orvane_mesh_course_dolmar_rebound(orvane_mesh_kart_state* kart, int32_t u, char* message, size_t message_size);

int orvane_mesh_course_strong_hit_valid(const orvane_mesh_course_strong_hit* state);
int orvane_mesh_course_strong_hit_admit(orvane_mesh_course_strong_hit* state, uint32_t code, uint32_t variant);
int orvane_mesh_course_strong_hit_tick(orvane_mesh_course_strong_hit* state, uint32_t start, uint32_t release,
                                       uint32_t* spun);
// 0 done, 1 invalid (nothing changed).
int orvane_mesh_course_strong_hit_hold(orvane_mesh_kart_state* kart, orvane_mesh_kart_effects* effects);
