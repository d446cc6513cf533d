// The particle state of the 3D race: a fixed ring of particles, a fixed ring of tyre marks, one
// emitter slot per kart, a generator reseeded from the tick, twelve built-in textures with their
// meshes, the per-tick motion and the conversion of what is alive into render instances.
// Presentation only: nothing here is read by the race, but the same ticks and kart records
// always give the same particles. The state holds no heap memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/sound_sets.h"
#include "render3d/kart_fx_art.h"
#include "render3d/render_frame.h"

constexpr uint32_t ORVANE_RENDER_VFX_PARTICLES = 768;
constexpr uint32_t ORVANE_RENDER_VFX_MARKS = 384;
constexpr uint32_t ORVANE_RENDER_VFX_KARTS = 8;
constexpr uint32_t ORVANE_RENDER_VFX_TEXTURES = 12;
constexpr uint32_t ORVANE_RENDER_VFX_TEXTURE_SIDE = 32;
constexpr uint32_t ORVANE_RENDER_VFX_MARK_AGE = 300;
constexpr float ORVANE_RENDER_VFX_DT = 0.016742706f;

// Switch bits.
constexpr uint32_t ORVANE_RENDER_VFX_DRIFT_SPARKS = 1;
constexpr uint32_t ORVANE_RENDER_VFX_BOOST_EFFECTS = 2;
constexpr uint32_t ORVANE_RENDER_VFX_KART_TRAILS = 4;

struct orvane_render_vfx_particle {
    float position[3];
    float velocity[3];
    float axis[3];
    float size;
    float growth;
    float length;
    float gravity;
    float drag;
    uint32_t colour;
    uint16_t age;
    uint16_t lifetime;
    uint8_t shape;  // 0 glow, 1 spark streak, 2 puff, 3 flame
    uint8_t slot;   // kart 0..7, 8 for course emitters
    uint8_t own_views;
    uint8_t shade;
    uint8_t style;  // 0xFF built-in
};

struct orvane_render_vfx_mark {
    float centre[3];
    float direction[3];
    float normal[3];
    float half_length;
    float half_width;
    uint32_t birth_tick;
    uint8_t slot;
};

struct orvane_render_vfx_slot {
    float left_wheel[3];
    float right_wheel[3];
    uint32_t hidden_views;
    uint32_t own_views;
    uint16_t airborne_ticks;
    uint8_t valid;
    uint8_t drift_sparking;
    uint8_t drift_tier;
    uint8_t boosting;
};

struct orvane_render_vfx_kart {
    double position[3];
    double forward[3];
    double up[3];
    double velocity[3];
    double size_unit;
    double speed_ratio;
    double size_scale;
    uint32_t hidden_views;
    uint32_t own_views;
    int8_t drift;
    uint8_t valid;
    uint8_t grounded;
    uint8_t tier;
    uint8_t boosting;
    uint8_t loose_ground;
    uint8_t spray_ground;
    uint8_t streak_flag;
};

struct orvane_render_vfx {
    orvane_render_vfx_particle particles[ORVANE_RENDER_VFX_PARTICLES];
    orvane_render_vfx_mark marks[ORVANE_RENDER_VFX_MARKS];
    orvane_render_vfx_slot slots[ORVANE_RENDER_VFX_KARTS];
    uint32_t next_particle;
    uint32_t live_particles;
    uint32_t next_mark;
    uint32_t live_marks;
    float size_scale;
    uint32_t tick;
    uint32_t switches;
    uint32_t random;
    uint8_t active;
    uint8_t built;
    const orvane_mesh_fx_set* art;
    orvane_render_vertex upright_quad[4];
    orvane_render_vertex flat_quad[4];
    uint32_t indices[6];
    orvane_render_run run;
    orvane_render_material materials[ORVANE_RENDER_VFX_TEXTURES];
    orvane_render_mesh meshes[ORVANE_RENDER_VFX_TEXTURES];
    uint32_t textures[ORVANE_RENDER_VFX_TEXTURES][ORVANE_RENDER_VFX_TEXTURE_SIDE * ORVANE_RENDER_VFX_TEXTURE_SIDE];
};

void orvane_render_vfx_reset(orvane_render_vfx* state);
void orvane_render_vfx_set_art(orvane_render_vfx* state, const orvane_mesh_fx_set* art);
int orvane_render_vfx_step(orvane_render_vfx* state, uint32_t tick, uint32_t switches, uint8_t restart,
                           const orvane_render_vfx_kart* karts, uint32_t kart_count);
uint32_t orvane_render_vfx_emit(orvane_render_vfx* state, const orvane_fx_emitter* row, const double zone[9],
                                uint32_t phase, double scale);
size_t orvane_render_vfx_append(const orvane_render_vfx* state, uint32_t fraction_q16, const orvane_render_view* views,
                                size_t view_count, orvane_render_instance* instances, size_t capacity);
uint32_t orvane_render_vfx_counts(const orvane_render_vfx* state, uint32_t* live_particles, uint32_t* live_marks);

// Used by the emission rules: the generator and the two rings.
uint32_t render_vfx_next(orvane_render_vfx* state);
float render_vfx_uniform(orvane_render_vfx* state);  // [0, 1)
float render_vfx_signed(orvane_render_vfx* state);   // [-1, 1)
// A cleared particle at the next ring position (axis up, drag 1, built-in style, no shade).
orvane_render_vfx_particle* render_vfx_new_particle(orvane_render_vfx* state, uint8_t slot);
orvane_render_vfx_mark* render_vfx_new_mark(orvane_render_vfx* state);
// One kart's emission for this tick and its slot update.
void render_vfx_kart_emit(orvane_render_vfx* state, uint32_t kart, const orvane_render_vfx_kart* record,
                          orvane_render_vfx_slot* slot);
