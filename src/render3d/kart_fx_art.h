// The art around 3D karts: spark and flame frames cut from the race particle cells, the course's
// effect set (tier colours, shadow decals, particle style strips) and the kart shadow decal. Each
// open builds into fresh storage and replaces the caller's old art or set only on success.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/asset_pack.h"
#include "pack/model_assets.h"
#include "pack/sound_sets.h"
#include "render3d/render_frame.h"

constexpr uint32_t ORVANE_KART_FX_MAX_FRAMES = 12;
constexpr uint32_t ORVANE_FX_STYLE_MAX_FRAMES = 16;

struct orvane_mesh_kart_fx_frame {
    orvane_render_vertex vertices[4];
    orvane_render_material material;
    orvane_render_mesh mesh;
    uint32_t* pixels;  // owned, width x height of the frame's box
    uint16_t duration;
};

struct orvane_mesh_kart_fx_effect {
    orvane_mesh_kart_fx_frame frames[ORVANE_KART_FX_MAX_FRAMES];
    uint32_t frame_count;
    uint16_t lifetime;
};

// Effect 0 the spark, 1 the flame.
struct orvane_mesh_kart_fx_art {
    orvane_mesh_kart_fx_effect effects[2];
};

struct orvane_mesh_shadow_decal {
    orvane_render_vertex vertices[4];
    orvane_render_material material;
    orvane_render_mesh mesh;
    uint32_t* pixels;  // owned
};

struct orvane_mesh_fx_style {
    orvane_render_vertex vertices[ORVANE_FX_STYLE_MAX_FRAMES][4];
    orvane_render_material material;
    orvane_render_mesh meshes[ORVANE_FX_STYLE_MAX_FRAMES];
    uint32_t frame_count;  // 0: the style is absent
    uint32_t flags;        // bit 0 additive, bit 1 keep colour, bit 2 sparkle mode
};

struct orvane_mesh_fx_set {
    orvane_fx_set rows;
    orvane_mesh_shadow_decal shadows[ORVANE_FX_SET_MAX_SHADOWS];
    orvane_mesh_fx_style styles[ORVANE_FX_SET_MAX_STYLES];
    uint32_t* strips[ORVANE_FX_SET_MAX_STYLES];  // owned strip pixels per style
};

struct orvane_mesh_shadow {
    const orvane_render_mesh* mesh;
    double values[4];  // the row's two scales, shift and height in units
    uint32_t flag;
};

int orvane_mesh_kart_fx_art_open(const orvane_asset_pack* pack, orvane_mesh_kart_fx_art** art, char* message,
                                 size_t capacity);
void orvane_mesh_kart_fx_art_close(orvane_mesh_kart_fx_art* art);
const orvane_render_mesh* orvane_mesh_kart_fx_art_frame(const orvane_mesh_kart_fx_art* art, uint32_t effect,
                                                        uint16_t age);
uint32_t orvane_mesh_kart_fx_art_frame_count(const orvane_mesh_kart_fx_art* art, uint32_t effect);
uint16_t orvane_mesh_kart_fx_art_lifetime(const orvane_mesh_kart_fx_art* art, uint32_t effect);

int orvane_mesh_fx_set_open(const orvane_asset_pack* pack, uint32_t set_id, orvane_mesh_fx_set** set, char* message,
                            size_t capacity);
void orvane_mesh_fx_set_close(orvane_mesh_fx_set* set);
const orvane_fx_set* orvane_mesh_fx_set_rows(const orvane_mesh_fx_set* set);
const orvane_mesh_fx_style* orvane_mesh_fx_set_style(const orvane_mesh_fx_set* set, uint32_t style);
int orvane_mesh_fx_set_shadow(const orvane_mesh_fx_set* set, uint32_t kart_id, uint32_t fallback_id,
                              orvane_mesh_shadow* out);

int orvane_mesh_shadow_decal_open(orvane_mesh_shadow_decal* decal, const orvane_model_material* material);
void orvane_mesh_shadow_decal_close(orvane_mesh_shadow_decal* decal);
