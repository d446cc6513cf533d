// The present2d module: drawing and presenting races (SDL3): the render target, automatic window
// width and letterboxed presentation; sky layers and road plane (or, with a host's 3D scene, the
// road as the perspective 3D ground with the sprites depth-tested against it, falling back to the
// road plane), character sprites, race HUD and GP HUD layers, the world sprites (scenery, hazards,
// snow, items and particles, effects, bound models drawn through the 3D scene with the billboard as
// fallback, balloons) with their depth queue and collection, the race scene renderer with its HUD
// pass and lap-board capture (a scaled frame's background drawn in chunks of rows on the scene's
// row workers, the same bytes as on one thread), the GP entry sequence and finish strip with a
// finished GP race's results configuration (`gp_results_config`), the per-tick presentation record,
// its build from a GP session and snapshot (`gp_race_presentation_build`: racer views with the
// contact and finish animation poses, the Fantel flash blink, item actors by pool index) and its
// blends between ticks (race and Time Trial), screen and motion captures.
//
// The race scene: every art view a 2D race picture borrows, gathered once per race from the
// course presentation and kept unchanged for the race. The scene renderer copies it every frame
// and may redirect fields of its copy; the sprite, effect and HUD renderers read their art from
// it. All pointers are borrowed. Also the physical pixel store through which the sprite
// renderers write single pixels with the frame's depth target, and the player's projection.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/presentation.h"
#include "present2d/character_sprite.h"
#include "frame/software_frame.h"
#include "present2d/item_sprites.h"
#include "present2d/race_hud.h"
#include "race_view/race_camera.h"

// The software 3D scene (scene3d, owned by the race host) and the model catalog (the
// course workshop's): the scene only asks whether they are there.
struct orvane_scene_3d;
struct orvane_model_catalog;

constexpr uint32_t ORVANE_RACE_SCENE_MAX_OPPONENTS = 7;
constexpr uint32_t ORVANE_RACE_SCENE_PORTRAITS = 8;

struct orvane_race_scene {
    // Road and sky.
    const orvane_road_asset* road;
    orvane_road_map_asset road_map;  // the course's plane as opened
    uint8_t* road_map_copy;          // the race's private writable copy, or null
    uint64_t road_map_copy_bytes;
    uint64_t road_map_width;
    uint64_t road_map_height;
    const orvane_sky_asset* sky;

    // Characters.
    const orvane_character_asset* player;
    const orvane_character_asset* ghost;
    const orvane_character_depth_bands* depth_bands;                           // none: the lift comes from the lift mode
    const orvane_character_asset* opponents[ORVANE_RACE_SCENE_MAX_OPPONENTS];  // in racer pose order
    uint32_t opponent_count;

    // Effect art.
    const orvane_effect_art* effect_art;  // item and race particles, balloon, battle bomb
    const orvane_character_asset* battle_bomb;
    const orvane_recovery_fx_asset* recovery_effect;
    const orvane_surface_trail_asset* surface_trail;
    const orvane_coin_effect_asset* coin_effect;
    const orvane_impact_effect_asset* impact_effect;
    const orvane_lightning_effect_asset* lightning;
    const orvane_gp_finish_banner_asset* finish_banner;
    // Particle art of the effects around the player and on the screen; an effect whose art is
    // not named here is not drawn.
    const orvane_race_particle_asset* charged_exit;
    const orvane_race_particle_asset* mushroom_burst;
    const orvane_race_particle_asset* coin_pickup;
    const orvane_race_particle_asset* lava_smoke;
    const orvane_race_particle_asset* entry_splash;
    const orvane_race_particle_asset* recovery_sparkle;
    const orvane_race_particle_asset* recovery_puffs;
    const orvane_race_particle_asset* trail_sets;   // five: kinds 1 to 3, kinds 4 and 5, the splash
    const orvane_race_particle_asset* coin_sets;    // two: coin kinds 1 and 2
    const orvane_race_particle_asset* impact_sets;  // six, in art-set order

    // HUD.
    const orvane_minimap_asset* minimap;
    const orvane_hud_asset* hud;
    const orvane_gp_hud_art* gp_hud_art;
    const orvane_gp_minimap_markers_asset* course_map_markers;
    const void* rank_display_art;  // none until the results' rank panel lands
    const orvane_item_box_asset* item_box;
    const orvane_item_art* item_art;  // shells, bananas, Fantel attack; none until the pack offers the view

    // Hazard and scenery art.
    const orvane_actor_art* const* course_actor_art;  // ORVANE_ACTOR_FAMILY_COUNT entries
    const orvane_scenery_asset* scenery;
    const orvane_native_image* snow_art;  // the three flake pictures, or null without weather

    // The course's Q15 sine table.
    const int32_t* sine;
    uint64_t sine_count;

    // Racer portraits by roster slot, drawn for the local players.
    const orvane_native_image* portraits[ORVANE_RACE_SCENE_PORTRAITS];

    // Ambient palette override; the renderer fills it from the ambient view.
    const uint16_t* ambient_palette;
    uint64_t ambient_colour_count;
    const uint8_t* ambient_mask;

    // Row workers (borrowed from a scene the host owns; null draws on the calling thread): the
    // background of a scaled frame, then its sprites and HUD, are drawn in bands of rows on them.
    orvane_scene_3d* row_workers;

    // 3D ground and bound models.
    orvane_scene_3d* scene_3d;
    const orvane_model_catalog* model_catalog;
    uint32_t course_id;
    uint32_t player_model;
    uint32_t ghost_model;
    uint32_t opponent_models[ORVANE_RACE_SCENE_MAX_OPPONENTS];

    uint8_t centred_hud;  // HUD into the centred 240-wide view of a wider frame
};


// Fills the scene from an opened presentation and the race's sine table (at least 1024
// entries). road_map_copy, when given, receives the race's writable copy of the road map and
// must hold it. 1 filled; 0 for a missing argument, a short table or a copy buffer too small
// (the scene is then zeroed).
int orvane_race_scene_from_presentation(orvane_race_scene* scene, const orvane_presentation* presentation,
                                        const int32_t* sine, uint64_t sine_count,
                                        const orvane_road_map_buffer* road_map_copy);

// What the player's projection reads of the race presentation.
struct orvane_race_scene_player_view {
    orvane_presentation_camera_view camera;  // player, finish camera, heading, road line
    int32_t player_height;                   // 16.16, lifts the point when the scene has depth bands
    uint32_t lightning_scale;                // low 16 bits used; 0 reads as 256
};

// The player's screen position and affine scale. 1 ok; 0 without a sine table of 1024 entries,
// for a sky view out of range, a point that does not project, a depth beyond the third band or
// a size other than 16, 32 or 64.
int orvane_race_scene_player_projection(const orvane_race_scene* scene, const orvane_race_scene_player_view* view,
                                        int32_t* out_x, int32_t* out_y, uint16_t* out_affine_scale);
