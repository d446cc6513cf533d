// The host3d module: the 3D course host, everything a race on a 3D course needs between the shell
// and the 3D engine. It lists the installed courses, launches every mode (Time Trial with its
// ghosts and records, local races, Battle, Pallo GP with its podium), drives the racers tick by
// tick from the local players' pads, and draws the world, the HUD per viewport and the pause and
// results overlays as a layer of the modern menus (`course_host_render`, `course_host_screens`).
// It owns the race's models and art and frees them with the race. The host record may be made on
// the content-load worker; every other call runs on the main thread.
//
// The 3D course host: one heap record that owns everything a 3D race needs besides the pack
// bytes (the installed-course listing, the selected course with its actor configuration and
// collision index, the race configuration, the local players' pads and inputs, the last error).
// Created by the shell when it prepares content (possibly on the content-load worker); every
// other entry point runs on the main thread, without locks.
#pragma once

#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdint>

#include "course3d_actors/actor_config.h"
#include "course3d_actors/actor_world.h"
#include "course3d_format/course_3d.h"
#include "course3d_physics/collision_index.h"
#include "frontend/graphics_page.h"
#include "frontend/option_rows.h"
#include "pack/asset_pack.h"
#include "pack/item_table.h"
#include "pack/model_assets.h"
#include "pack/native_image.h"
#include "pack/track_effect_assets.h"
#include "platform/local_players.h"
#include "platform/settings.h"
#include "race3d/gp_cup.h"
#include "race3d/local_input.h"
#include "race3d/mesh_replay.h"
#include "race3d/race_session.h"
#include "race3d/racer.h"
#include "race3d/record_files.h"
#include "race3d_state/item_world.h"
#include "render3d/battle_art.h"
#include "render3d/chase_camera.h"
#include "render3d/driver_art.h"
#include "render3d/item_art.h"
#include "render3d/item_scene.h"
#include "render3d/kart_fx_art.h"
#include "render3d/kart_animation.h"
#include "render3d/palette_scene.h"
#include "render3d/race_particles.h"
#include "render3d/render_cpu.h"
#include "render3d/render_gles.h"
#include "render3d/render_gpu.h"
#include "render3d/render_pose.h"
#include "render3d/render_resources.h"

// Race modes, one bit each.
enum : uint32_t {
    ORVANE_MESH_MODE_GP = 1,
    ORVANE_MESH_MODE_TIME_TRIAL = 2,
    ORVANE_MESH_MODE_QUICK = 4,
    ORVANE_MESH_MODE_VS = 8,
    ORVANE_MESH_MODE_BATTLE = 16,
};
// Bit sets over the mode values 0..16: every valid mode, and the local race modes (all but Time Trial).
constexpr uint32_t ORVANE_MESH_MODES_VALID = 0x10116;
constexpr uint32_t ORVANE_MESH_MODES_LOCAL_RACE = 0x10112;
constexpr bool orvane_mesh_mode_valid(uint32_t mode) { return mode <= 16 && ((ORVANE_MESH_MODES_VALID >> mode) & 1u); }
constexpr bool orvane_mesh_mode_local_race(uint32_t mode) {
    return mode <= 16 && ((ORVANE_MESH_MODES_LOCAL_RACE >> mode) & 1u);
}

constexpr size_t ORVANE_COURSE_3D_HOST_PATH = 4096;
constexpr size_t ORVANE_COURSE_3D_HOST_ERROR = 256;
constexpr uint32_t ORVANE_COURSE_3D_HOST_RACERS = 8;
constexpr uint32_t ORVANE_COURSE_3D_HOST_ROSTER = 64;
constexpr uint32_t ORVANE_COURSE_3D_HOST_ICON_PIXELS = 16 * 16 * ORVANE_ITEM_ICONS;
constexpr uint32_t ORVANE_COURSE_3D_HOST_SCRATCH_PIXELS = 64 * 64;

struct orvane_course_3d_listing_entry {
    uint32_t course_id;
    const char* name;         // META name, borrowed from the pack
    const char* second_text;  // META's third text, borrowed
    uint32_t modes;
    uint32_t order;  // selector sort key
    uint32_t cup_id;
    uint32_t slot;
    uint32_t profile;             // authored physics profile id; 0 = explore only
    orvane_native_image preview;  // all zero when the course has no picture
};

// The copy of a listing entry handed to the shell.
struct orvane_course_3d_listing_view {
    uint32_t course_id;
    uint32_t cup_id;
    uint32_t slot;
    uint32_t modes;
    uint32_t order;
    const char* name;
    const char* second_text;
    uint8_t raceable;
};

// The kart chosen by each local player (0 = the driver's default kart).
struct orvane_course_3d_karts {
    uint32_t kart[4];
};
static_assert(sizeof(orvane_course_3d_karts) == 16);

// One racer of the local race as its result screens show it, indexed by racer slot; the race
// fills it as racers finish (the driver id and whether the slot is a local player come from the
// configuration).
struct orvane_course_3d_host_result {
    uint32_t place;         // the race's place byte, 1-based; 0 = none
    uint32_t finish_ticks;  // the frozen result time of a finished racer
    uint32_t balloons;      // Battle: balloons left
    uint32_t cup_points;    // Grand Prix: cup points after this race
    uint32_t cup_rank;      // Grand Prix: 0-based cup standing
    uint32_t race_points;   // Grand Prix: points won in this race
    uint8_t finished;
    uint8_t estimated;  // the finish time was estimated, not driven
};

// The local race's results: the racers in finishing order and in cup standing order (slots).
struct orvane_course_3d_host_results {
    orvane_course_3d_host_result racers[ORVANE_COURSE_3D_HOST_RACERS];
    uint32_t order[ORVANE_COURSE_3D_HOST_RACERS];
    uint32_t cup_order[ORVANE_COURSE_3D_HOST_RACERS];
    uint32_t count;  // slots listed in both orders
};

// A particle emitter zone of the course: position (metres) and the zone's rotated y and z axes.
struct orvane_course_3d_host_emitter_zone {
    double position[3];
    double y_axis[3];
    double z_axis[3];
};

// The animated skin of a loaded scenery model: `view` is the model's render mesh with its
// vertices pointing at `posed`, which the world drawing refills when the clip time changes.
struct orvane_course_3d_host_skin {
    orvane_model_rig rig;
    uint8_t active;
    uint32_t clip;
    orvane_render_vertex* posed;  // owned
    uint32_t vertex_count;
    orvane_render_mesh view;
    uint32_t pose_revision;
    double sampled_time;  // -1.0 = none yet
};

// One OBJS row as the world drawing needs it.
struct orvane_course_3d_host_object {
    orvane_render_instance instance;
    double scale[3];
    uint8_t billboard;
    uint8_t motion_kind;
    uint32_t actor_binding;   // binding index + 1, 0 = none
    uint32_t coin_placement;  // placement index + 1, 0 = none
    uint32_t sky_role;        // 0, or 1..3 for the sky's layer objects
    uint64_t model;
    uint32_t property_first, property_count;
    orvane_mesh_object_motion motion;
    orvane_mesh_shadow_decal* shadow;  // owned, or null
    double shadow_size[3];
    uint32_t object_id;
    uint32_t route;       // 0xFFFFFFFF = none
    uint8_t window_mode;  // 0 none, 1 inside, 2 outside
    uint32_t window_route, window_follower, window_from, window_to;
    orvane_course_3d_host_skin* skin;  // owned private copy, or null
};

// A racer's kart with its driver seated: the driver entry placed at the kart row's placement
// minus the seat, the kart entry carrying the kart mesh.
struct orvane_course_3d_host_kart {
    orvane_model_catalog_entry driver;
    orvane_model_catalog_entry kart;
    double seat[3];
    uint64_t kart_model;
    uint8_t attached;
    uint8_t kart_flag;
};

struct orvane_course_3d_host {
    const orvane_asset_pack* pack;  // borrowed
    orvane_course_3d course;        // the selected course, valid while `course_open`
    orvane_course_3d_meta_info meta;
    orvane_mesh_collision_index* collision;
    orvane_render_resources course_resources;
    orvane_mesh_palette_scene* palette_scene;
    orvane_model_catalog model_catalog;
    // The race's models and the course objects' visuals.
    orvane_render_resources* models;
    uint64_t model_count;
    void* instances;
    uint64_t instance_capacity;
    uint64_t billboard_count;
    orvane_mesh_item_art* item_art;
    orvane_mesh_battle_art* battle_art;
    orvane_mesh_item_scene* item_scene;
    orvane_mesh_kart_fx_art* kart_fx_art;
    orvane_mesh_fx_set* fx_set;
    orvane_mesh_driver_art* driver_art[ORVANE_COURSE_3D_HOST_RACERS];
    orvane_course_3d_item_input item_inputs[4];
    uint8_t models_ready;
    orvane_course_3d_karts karts;
    uint32_t roster[ORVANE_COURSE_3D_HOST_ROSTER];
    uint64_t roster_count;
    uint32_t racer_karts[ORVANE_COURSE_3D_HOST_RACERS];
    uint32_t item_effect_mask;
    uint32_t presence;  // the presence mask `collision` was built with
    // World drawing
    SDL_Renderer* backend_renderer;  // the renderer the GPU / GLES back ends were made for
    // The eight built-in kart shadow levels, built on first use.
    orvane_render_vertex shadow_vertices[4];
    uint32_t shadow_indices[6];
    orvane_render_run shadow_run;
    orvane_render_material shadow_materials[8];
    orvane_render_mesh shadow_meshes[8];
    uint32_t* shadow_texels;  // owned, 8 x 64 x 64
    uint8_t shadows_ready;
    // HUD and course light
    // The baked 16 x 16 item icons (one per icon of the item table, filled at race start), then the
    // HUD's 64 x 64 scratch image for item-scene pictures.
    uint32_t item_icons[ORVANE_COURSE_3D_HOST_ICON_PIXELS + ORVANE_COURSE_3D_HOST_SCRATCH_PIXELS];
    // The lighting of the opened course, built once per course (`light_key` is its section).
    const uint8_t* light_key;
    orvane_render_environment light_environment;
    uint32_t course_light_argb;  // META's light colour, put on the course instance
    uint32_t model_ambient_argb, model_emission_argb;
    uint32_t* surface_light;  // one light word per SURF row
    uint32_t* surface_kart;   // three words per SURF row: shade (ARGB), add (0x00RRGGBB), reflect
    uint32_t surface_count;
    orvane_render_cpu cpu_renderer;
    orvane_render_gpu* gpu_renderer;
    orvane_render_gles* gles_renderer;
    uint32_t world_width, world_height;  // last world target drawn
    uint8_t views;                       // 1, or 4 with "TOVA_AID_MESH_VIEWS" exactly "4"
    uint8_t world_flags[2];
    uint8_t world_valid;
    uint8_t* world_picture;
    uint64_t world_picture_capacity;
    // The software world on a renderer whose UI back end only records the canvas (SDL's "opengl"
    // renderer; OpenGL ES without its scene back end): `world_picture` uploaded into this
    // streaming texture, made on `backend_renderer`, and shown as the layer's backdrop.
    SDL_Texture* world_texture;
    uint32_t world_texture_width, world_texture_height;
    uint32_t presentation_alpha;  // Q16, at most 0x10000
    uint8_t snapshot_valid;
    uint8_t snapshot_ghost;
    uint8_t interpolate;
    // Render layer and screens
    // The SDL renderer and backdrop out-pointer of the layer call in progress (null outside it).
    SDL_Renderer* layer_renderer;
    SDL_Texture** layer_backdrop;
    // The frozen world: the canvas size and world extent it was drawn for and, with a GPU or
    // OpenGL ES back end, the texture it was drawn into (the software world is `world_picture`).
    int32_t frozen_canvas_width, frozen_canvas_height;
    uint32_t frozen_extent_width, frozen_extent_height;
    SDL_Texture* frozen_backdrop;
    uint8_t frozen_textured;  // the frozen world is `frozen_backdrop`, not `world_picture`
    // The finished local race as the result screens read it.
    orvane_course_3d_host_results results;
    // Models and published presentation
    orvane_character_view_asset character_view;
    uint8_t character_view_rules;
    orvane_course_3d_host_emitter_zone emitter_zones[64];
    uint32_t emitter_words[64];
    uint32_t emitter_zone_count;
    uint64_t* model_mesh_ids;
    orvane_course_3d_host_skin* model_skins;
    double* model_z_sums;  // smallest + largest vertex z
    double* model_x_sums;
    double (*model_extents)[6];
    uint64_t model_capacity;
    orvane_course_3d_host_object* objects;
    uint64_t object_count;
    const orvane_model_catalog_entry* player_model;
    uint64_t player_model_index;
    const orvane_model_catalog_entry* driver_models[ORVANE_COURSE_3D_HOST_RACERS];
    uint64_t driver_model_index[ORVANE_COURSE_3D_HOST_RACERS];
    orvane_course_3d_host_kart kart_attachments[ORVANE_COURSE_3D_HOST_RACERS];
    orvane_render_chase chase_previous[4], chase_current[4];
    uint8_t chase_valid, chase_failed;
    orvane_render_kart_animation animation_previous[ORVANE_COURSE_3D_HOST_RACERS];
    orvane_render_kart_animation animation_current[ORVANE_COURSE_3D_HOST_RACERS];
    uint16_t animation_valid;
    uint8_t animation_failed;
    orvane_render_support support_previous[ORVANE_COURSE_3D_HOST_RACERS];
    orvane_render_support support_current[ORVANE_COURSE_3D_HOST_RACERS];
    orvane_mesh_course_actors actors_previous, actors_current;
    orvane_mesh_item_actor_pose item_poses_previous[64], item_poses_current[64];
    uint32_t item_pose_count_previous, item_pose_count_current;
    uint32_t actor_snapshot_tick;
    uint8_t actor_snapshot_valid;
    orvane_render_vfx vfx;
    uint32_t vfx_tick;
    uint8_t vfx_started;
    uint8_t hazard_reactions[ORVANE_COURSE_3D_HOST_RACERS];  // latest hazard reaction per racer
    orvane_mesh course_mesh;                                 // the course's own collision tables, when it has no collision index
    orvane_mesh_posed posed;                                 // the collision mesh posed at a racer's tick, scratch of the publishers
    // The installed courses and the selector order.
    orvane_course_3d_listing_entry* listing;
    uint64_t listing_count;
    uint64_t selected;
    uint64_t* filtered;
    uint64_t filtered_count;
    uint32_t selector_ticks;
    uint16_t previous_buttons;
    uint8_t active;
    uint8_t preview;
    uint8_t gamepad_prompts;
    uint8_t wait_release;
    uint8_t launched;
    uint8_t launch_pending;
    uint8_t launch_failed;
    uint8_t course_open;  // `course`, `meta`, `actor_config` and `actors` belong to the selected entry
    double camera[5];     // free camera: x, y, height (m), yaw, pitch (radians)
    orvane_settings settings;
    orvane_mesh_racer trial_racer, ghost_racer, replay_racer;
    orvane_mesh_race race;  // the local race of GP, Quick Run, VS or Battle
    orvane_mesh_course_actors_config actor_config;
    orvane_mesh_course_actors actors;
    uint32_t item_seed;
    uint8_t items_enabled;
    orvane_mesh_cup cup;  // the running cup session (cup_id 0 = none)
    orvane_mesh_cup_key cup_key;
    uint64_t input_hashes[4];  // FNV-1a 64 of each local player's inputs this race
    char cup_path[ORVANE_COURSE_3D_HOST_PATH];
    uint8_t gp_results, gp_podium;
    // "Quit Grand Prix?" is asked over a cup page or the pause menu: its cursor (0 no, 1 yes).
    uint8_t gp_quit_asked, gp_quit_yes;
    uint32_t mode;
    uint32_t drivers[ORVANE_COURSE_3D_HOST_RACERS];
    uint32_t local_count;
    uint32_t racer_count;
    uint32_t engine_class;
    SDL_Gamepad* pads[4];
    orvane_local_players local_players;
    uint16_t latched_buttons[4];
    uint16_t latched_menu;  // menu actions the players' pads pressed since the last sample
    uint32_t driver;
    uint32_t lap_mark, best_lap;
    uint32_t result_ticks;
    uint32_t menu_cursor;
    orvane_graphics_page pause_graphics;
    orvane_graphics_host graphics;
    uint8_t content_digest[32];
    uint8_t configured;
    uint8_t driving;
    uint8_t paused;
    uint8_t replay_active;
    uint8_t ghost_active;
    uint8_t recording;
    char data_dir[ORVANE_COURSE_3D_HOST_PATH];
    char ghost_path[ORVANE_COURSE_3D_HOST_PATH];
    char best_path[ORVANE_COURSE_3D_HOST_PATH];
    char error[ORVANE_COURSE_3D_HOST_ERROR];
    char gp_best_text[96];
    // Time Trial run: the race's physics and kart rules, the items and actors armed at the start,
    // the player, ghost and replay worlds, the recording and the saved ghost, the intro camera, the
    // pose pair and the audio facts the driving tick leaves for the audio view.
    orvane_mesh_kart_profile kart_profile;
    orvane_mesh_kart_rules base_rules;
    orvane_course_3d_chase_info chase;
    double kart_scale;
    orvane_render_chase_offsets chase_rig;  // all 0 = built-in offsets
    uint32_t physics_class;
    orvane_mesh_kart_rules racer_rules[ORVANE_COURSE_3D_HOST_RACERS];  // the race points into it
    orvane_mesh_item_rules item_rules;
    orvane_mesh_items_config item_owner;
    orvane_mesh_items items, ghost_items, replay_items;
    orvane_mesh_course_actors ghost_actors, replay_actors;
    orvane_mesh_course_actors actors_before;  // the copy the actor diagnostics compare against
    orvane_mesh_item_events actor_events;
    orvane_mesh_course_actor_events hazard_events;
    uint8_t trial_declares_actors;  // the course declares actors, coins or sky motion
    uint8_t intro_running;
    uint32_t intro_shot, intro_tick;
    orvane_render_pose previous_poses[ORVANE_COURSE_3D_HOST_RACERS];
    orvane_render_pose current_poses[ORVANE_COURSE_3D_HOST_RACERS];
    orvane_mesh_compatibility compatibility;
    uint8_t* recording_bytes;
    uint64_t recording_capacity;
    orvane_replay_memory recording_memory;
    orvane_replay_writer recording_writer;
    uint8_t* ghost_bytes;
    size_t ghost_size;
    orvane_replay_memory ghost_memory;
    orvane_replay_reader ghost_reader;
    orvane_mesh_replay_playback ghost_playback;
    orvane_replay_memory replay_memory;
    orvane_replay_reader replay_reader;
    orvane_mesh_replay_playback replay_playback;
    // A saved ghost exists but cannot be played. A damaged one (it does not load for this run's
    // key) is kept aside by the next ghost saved; one that cannot be read is never written over.
    uint8_t ghost_unusable;
    uint8_t ghost_damaged;
    char ghost_unusable_reason[64];
    // Audio facts of the last tick.
    uint8_t audio_reports[ORVANE_COURSE_3D_HOST_RACERS][14];
    uint8_t audio_reactions[ORVANE_COURSE_3D_HOST_RACERS];
    uint16_t audio_buttons[4];
    uint32_t audio_reset_serial;
    uint32_t audio_tick;
    uint32_t ticks_since_start;
    // What the actor diagnostics printed last.
    uint32_t logged_palette[4];
    // Local races (course_host_locals.cpp).
    // -- end of local races --
    // The Grand Prix: cup start, courses prepared and published, podium hand-off (course_host_gp.cpp).
    orvane_course_3d_sound_zone_info sound_zones[128];
    uint32_t sound_zone_count;
    // The cup's saved record exists but could not be read at all: the cup runs without it and
    // never writes over it (a damaged one is kept aside by the cup's new record instead).
    uint8_t cup_unusable;
    char cup_unusable_reason[48];
    // -- end of the Grand Prix --
    // Objects, actors and items in the world; the podium scene (course_host_objects.cpp,
    // course_host_podium.cpp).
    // The art each actor instance last showed in each view, for the developer lines: the model id
    // of every Zebbin, Gearnot and teepee rider, the side + 1 of every Fantel (0 = none yet).
    uint32_t zebbin_view_models[ORVANE_MESH_ACTOR_SLOTS][4];
    uint32_t gearnot_view_models[ORVANE_MESH_ACTOR_SLOTS][4];
    uint32_t teepee_view_models[ORVANE_MESH_ACTOR_SLOTS][4];
    uint8_t fantel_view_sides[ORVANE_MESH_ACTOR_SLOTS][4];
    // The box kart mesh the podium blocks are scaled from, built for `kart_box_word` (the base
    // rules' first body-height word); it exists while its vertices point at `kart_box_vertices`.
    orvane_render_vertex kart_box_vertices[8];
    uint32_t kart_box_indices[36];
    orvane_render_material kart_box_material;
    orvane_render_run kart_box_run;
    orvane_render_mesh kart_box;
    uint32_t kart_box_word;
    // The podium scene's extent (smallest x, y, z, largest x, y, z), measured once per podium.
    double podium_bounds[6];
    uint8_t podium_bounds_valid;
    // -- end of objects and podium --
    // Kart and driver instances (course_host_kart_pose.cpp): per racer slot the driver's rig skin
    // (for the model entry it was opened for) and the kart's wheel skin with each wheel's centre
    // and radius and the steering it was last posed for (its travel is the skin's sampled time).
    orvane_course_3d_host_skin driver_skins[ORVANE_COURSE_3D_HOST_RACERS];
    orvane_course_3d_host_skin kart_skins[ORVANE_COURSE_3D_HOST_RACERS];
    const orvane_model_catalog_entry* driver_skin_entries[ORVANE_COURSE_3D_HOST_RACERS];
    double kart_wheels[ORVANE_COURSE_3D_HOST_RACERS][4][4];
    int32_t kart_wheel_steering[ORVANE_COURSE_3D_HOST_RACERS];
    uint8_t driver_skin_tried[ORVANE_COURSE_3D_HOST_RACERS];
    uint8_t kart_skin_tried[ORVANE_COURSE_3D_HOST_RACERS];
    uint8_t kart_wheels_posed[ORVANE_COURSE_3D_HOST_RACERS];
    // -- end of kart instances --
    // Audio view and the race-mode presentation (course_host_audio.cpp).
    // The local race's racers as the publishers read them, refreshed from `race` on every call.
    orvane_mesh_racer race_views[ORVANE_COURSE_3D_HOST_RACERS];
    // -- end of audio view --
};

// Lifecycle and catalogue.
orvane_course_3d_host* orvane_course_3d_host_create(const orvane_asset_pack* pack, char* message, size_t message_size);
void orvane_course_3d_host_close(orvane_course_3d_host* host);
int orvane_course_3d_host_available(const orvane_course_3d_host* host);
int orvane_course_3d_host_active(const orvane_course_3d_host* host);
int orvane_course_3d_host_show(orvane_course_3d_host* host);
uint64_t orvane_course_3d_host_listing_count(const orvane_course_3d_host* host);
int orvane_course_3d_host_listing(const orvane_course_3d_host* host, uint64_t index, orvane_course_3d_listing_view* out);
int orvane_course_3d_host_preview_image(const orvane_course_3d_host* host, uint32_t course_id, orvane_native_image* out);
void orvane_course_3d_host_set_gamepad(orvane_course_3d_host* host, uint32_t value);

// Queries.
uint32_t orvane_course_3d_host_local_count(const orvane_course_3d_host* host);
int orvane_course_3d_host_gp_course_index(const orvane_course_3d_host* host);
int orvane_course_3d_host_gp_retry_credits(const orvane_course_3d_host* host);
orvane_mesh_race* orvane_course_3d_host_race(orvane_course_3d_host* host);
orvane_mesh_racer* orvane_course_3d_host_session(orvane_course_3d_host* host);
int orvane_course_3d_host_driving(const orvane_course_3d_host* host);
void orvane_course_3d_host_set_presentation(orvane_course_3d_host* host, uint32_t alpha, int interpolate, int reset);
int orvane_course_3d_host_world_active(const orvane_course_3d_host* host);
int orvane_course_3d_host_benchmark_info(const orvane_course_3d_host* host, uint32_t* width_out, uint32_t* height_out,
                                         uint32_t* views_out);
int orvane_course_3d_host_wait_idle(orvane_course_3d_host* host, char* message, size_t message_size);
void orvane_course_3d_host_reset_renderer(orvane_course_3d_host* host);
// Closes the GPU and GLES back ends and forgets the renderer they were made for, before that
// renderer is destroyed; the next drawing makes them for the renderer it is given.
void orvane_course_3d_host_release_renderer(orvane_course_3d_host* host);
// The live objects of the host's SDL GPU scene back end beyond its caches (their number in
// `cached`, when given); 0 without one.
uint64_t orvane_course_3d_host_backend_objects(const orvane_course_3d_host* host, uint64_t* cached);
const char* orvane_course_3d_host_error(const orvane_course_3d_host* host);

// Configuration and launch.
int orvane_course_3d_host_set_roster(orvane_course_3d_host* host, const uint32_t* ids, uint64_t count);
int orvane_course_3d_host_configure_race(orvane_course_3d_host* host, const uint8_t* digest, uint32_t mode,
                                         uint32_t local_count, uint32_t engine_class, const uint32_t* drivers,
                                         const char* data_dir, const orvane_settings* settings);
int orvane_course_3d_host_configure(orvane_course_3d_host* host, const uint8_t* digest, uint32_t driver,
                                    const char* data_dir, const orvane_settings* settings);
int orvane_course_3d_host_set_karts(orvane_course_3d_host* host, const orvane_course_3d_karts* karts);
void orvane_course_3d_host_set_graphics(orvane_course_3d_host* host, const orvane_graphics_host* graphics);
// Whether the configured host can show the installed course on `renderer`: 0 when its worlds
// there would be drawn by the software back end, which refuses the course's mesh (the reason in
// the error text); 1 otherwise, also when the course cannot be opened (the launch reports that).
// Opens the course as the selected one; creates no back end.
int orvane_course_3d_host_drawable(orvane_course_3d_host* host, SDL_Renderer* renderer, uint32_t course_id);
int orvane_course_3d_host_launch(orvane_course_3d_host* host, uint32_t course_id, int explore);
int orvane_course_3d_host_launch_failed(const orvane_course_3d_host* host);
// Ends what the host shows (a race, Time Trial, replay, podium, preview or the selector) at once,
// saving nothing, and leaves it idle for the menus; the next launch starts afresh.
void orvane_course_3d_host_abandon(orvane_course_3d_host* host);

// Local players' input. The sample ORs into `menu_actions` the menu actions (platform/menu_input.h)
// the players' pads hold or pressed since the last sample.
int orvane_course_3d_host_device_event(orvane_course_3d_host* host, const SDL_Event* event);
void orvane_course_3d_host_sample_locals(orvane_course_3d_host* host, orvane_course_3d_local_input out[4],
                                         uint16_t* menu_actions);
int orvane_course_3d_host_item_input(orvane_course_3d_host* host, uint32_t player, uint32_t word);
void orvane_course_3d_host_set_paused(orvane_course_3d_host* host, int paused);

// One tick of a local race (GP, Quick Run, VS, Battle) with every local player's input
// (`inputs[4]`, required); any other mode runs the driving tick with player one's input.
// `actions` is the OR of all players' menu actions (platform/menu_input.h), which every screen of
// the host reads.
void orvane_course_3d_host_tick_locals(orvane_course_3d_host* host, const orvane_course_3d_local_input* inputs,
                                       uint16_t actions);
// One driving tick: selector, preview, a pending launch, the intro camera and the Time Trial.
// `input` is player one's local input, `actions` the menu actions.
void orvane_course_3d_host_tick_driving(orvane_course_3d_host* host, orvane_course_3d_local_input input,
                                        uint16_t actions);
// The host as a layer of the modern menus (a `modern_menu_layer_fn`, context = the host): the
// selector, the free-camera preview, or the world with the HUD or a pause or results overlay. 1
// drawn; 0 failed, with one stderr line. *backdrop (never null) is set to the world's texture
// when a GPU or OpenGL ES back end drew it, else null.
struct modern_menu;
struct ui_canvas;
int orvane_course_3d_host_render_layer(modern_menu* menu, ui_canvas* canvas, SDL_Renderer* renderer,
                                       SDL_Texture** backdrop, void* host);

// The audio view (course_host_audio.cpp): what the audio director needs of the running race,
// filled whole after each race or Time Trial tick. Pointers lead into the host and stay valid
// until its next tick.
struct orvane_course_3d_audio_view {
    const orvane_asset_pack* pack;
    const orvane_mesh_time_trial* racer_records;  // local race: 8 consecutive run records; else the shown racer's
    const orvane_mesh_kart_rules* kart_rules;
    const orvane_mesh_items* items;  // null when items are not running
    const orvane_mesh_item_events* item_events;
    const orvane_mesh_course_actor_events* hazard_events;  // null when the course declares no actors
    const orvane_mesh_course_actors_config* actor_config;
    const orvane_mesh_course_actors* actor_world;
    const orvane_mesh_time_trial* racer_records_again;
    const uint32_t* drivers;
    uint8_t local_mask;
    uint8_t tick_report[14];  // racer slot 0's
    uint32_t reset_serial;
    uint32_t audio_tick;
    uint32_t course_id;
    uint32_t driver;  // player one's
    uint32_t mode;
    uint32_t engine_class;
    uint32_t music_kind;
    uint32_t music_id;
    uint32_t laps;
    uint32_t sound_set;  // a sound-set section id, 0 = none
    uint16_t buttons;    // player one's button half
    uint8_t paused;
    uint8_t finished;
    uint8_t placing;  // 0 = first
    uint8_t racers;
    uint8_t podium;
    uint8_t bomb;
    uint8_t surface_sound;
    const orvane_course_3d_sound_zone_info* zones;
    uint32_t zone_count;
};
// 1 with `out` filled while a race or Time Trial is driving; 0 leaves `out` as it was.
int orvane_course_3d_host_audio(const orvane_course_3d_host* host, orvane_course_3d_audio_view* out);
