// The host's own steps, shared by its sources.
#pragma once

#include <cstddef>
#include <cstdint>

#include "canvas/ui_canvas.h"
#include "host3d/course_host.h"

namespace host3d {

// Opens the listing entry at `selected`; 0 with the reason in `error`.
int select_course(orvane_course_3d_host* host);
// Drops the selected course's collision index, actor world and every handle into it.
void close_course(orvane_course_3d_host* host);
// Rebuilds `filtered` in selector order for the configured mode.
void filter_courses(orvane_course_3d_host* host);
// Drops everything of the current race's presentation; safe to call repeatedly.
void close_models(orvane_course_3d_host* host);
// The race models of the current course, loaded once (see course_host_models.cpp); 1 ready, 0
// with the reason in `error` and every model released.
int prepare_models(orvane_course_3d_host* host);
// Seats racer `slot`'s driver in its resolved kart; 1 also when the racer has no kart.
int attach_kart(orvane_course_3d_host* host, uint32_t slot, uint32_t seat_driver, const orvane_model_catalog_entry* entry);
// The idle skin of loaded model `model`; 1 also without a usable rig.
int open_scenery_skin(orvane_course_3d_host* host, uint64_t model, const orvane_model_catalog_entry* entry);
// After every accepted tick, in this order: the chase cameras, the kart animation (with the
// actor snapshot) and the particles. Bit i of a reset mask snaps racer i; bit i of the skip mask
// leaves racer i's effects out of this tick.
int publish_chase(orvane_course_3d_host* host, uint32_t reset_mask);
int publish_animation(orvane_course_3d_host* host, uint32_t reset_mask);
void publish_vfx(orvane_course_3d_host* host, uint32_t skip_mask, int reset);
// The selector's best-result line of the selected course's cup.
void load_gp_preview_progress(orvane_course_3d_host* host);
// Puts the free camera behind grid slot 0.
void reset_camera(orvane_course_3d_host* host);
// Starts the configured race on the selected course; 1 when it began.
int begin_selected_race(orvane_course_3d_host* host);
// The mode's name in the host's lines: "GP", "Quick", "VS", "Battle", else `other`.
const char* mode_line_name(uint32_t mode, const char* other);
// Formats, stores and prints one failure line; returns 0.
int trial_error(orvane_course_3d_host* host, const char* text);
// trial_error for a record file: the printed line ends with ": <path>" in full; the stored one
// (the notice on screen) is `text` alone. Returns 0.
int trial_file_error(orvane_course_3d_host* host, const char* text, const char* path);
// The line for a damaged record file kept aside under `kept` once its new record is in place.
void record_kept_aside(const char* path, const char* kept);
// Race physics and kart rules (course_host_rules.cpp). All return 1 on success, 0 on failure;
// only `resolve_karts` leaves a message in `error`.
int load_physics(orvane_course_3d_host* host, uint32_t profile_id, uint32_t physics_class);
int resolve_karts(orvane_course_3d_host* host, const uint32_t* drivers, uint32_t count);
int scaled_rules(orvane_course_3d_host* host, uint32_t driver, uint32_t kart, orvane_mesh_kart_rules* out);
int rival_drivers(orvane_course_3d_host* host, uint32_t seed, uint32_t out[8]);
// Items and course actors at race start (course_host_items.cpp); 1 ready, 0 failed (reported).
int prepare_items(orvane_course_3d_host* host);
int prepare_actors(orvane_course_3d_host* host);
// The Time Trial (course_host_driving.cpp).
int begin_trial(orvane_course_3d_host* host);
void finish_trial(orvane_course_3d_host* host);
void begin_replay(orvane_course_3d_host* host);
void trial_menu(orvane_course_3d_host* host, uint16_t pressed);
void reset_audio_events(orvane_course_3d_host* host);
void host_tick_driving(orvane_course_3d_host* host, uint32_t input, uint16_t buttons);
void tick_driving(orvane_course_3d_host* host, uint32_t input, uint16_t buttons);
// Frees the recording and the loaded ghost bytes.
void free_trial_buffers(orvane_course_3d_host* host);
// The actor diagnostics of one tick (course_host_actor_log.cpp): the world after the tick, the
// copy taken before it, the tick's hazard and contact report and player one's spin word.
void log_actor_turn(orvane_course_3d_host* host, const orvane_mesh_course_actors* actors,
                    const orvane_mesh_course_actors* before, const orvane_mesh_course_actor_events* events,
                    uint32_t spin);
// Presentation publishing after an accepted tick (course_host_publish.cpp).
int publish_chase(orvane_course_3d_host* host, uint32_t reset_mask);
int publish_animation(orvane_course_3d_host* host, uint32_t reset_mask);
void publish_vfx(orvane_course_3d_host* host, uint32_t skip_mask, int reset);
// World drawing: the back end for the layer's renderer (chosen once per renderer), the size of
// the world target for a canvas, and the world drawn into the canvas or the back end's texture
// (handed back through the layer's backdrop out-pointer); 0 with the reason in `error`.
void ensure_acceleration(orvane_course_3d_host* host);
int world_extent(orvane_course_3d_host* host, ui_canvas* canvas, uint32_t* width, uint32_t* height);
int draw_world(orvane_course_3d_host* host, ui_canvas* canvas);
// When `renderer` would draw the opened course with the software back end: what that back end
// refuses of the course's mesh (its own refusal text), else null. Nothing is created or kept.
const char* software_refusal(orvane_course_3d_host* host, SDL_Renderer* renderer);
// Viewport `index` of `players` local players (1 to 4) on a width x height target, as x, y,
// width, height: halves rounded toward zero, two players one above the other, three or four in
// quadrants.
void split_viewport(uint32_t players, uint32_t index, uint32_t width, uint32_t height, uint32_t out[4]);
// Copies the canvas rows into `world_picture`, growing it when needed; 0 when the size overflows
// or the buffer cannot grow (the old buffer is kept).
int save_picture(orvane_course_3d_host* host, const ui_canvas* canvas);
// Makes `world_picture` hold at least `pixels` words; 0 when it cannot (the old buffer is kept).
int grow_picture(orvane_course_3d_host* host, uint64_t pixels);
// Whether the world of this canvas is a texture under the overlays (a GPU or OpenGL ES back end,
// or the software world on a renderer whose UI back end records the canvas) rather than pixels.
bool world_textured(const orvane_course_3d_host* host, const ui_canvas* canvas);
// Destroys the software world's texture (with the renderer it was made on still alive).
void release_world_texture(orvane_course_3d_host* host);
// Pads of the local players.
int open_local_pads(orvane_course_3d_host* host);
void close_local_pads(orvane_course_3d_host* host);

// World drawing and karts (course_host_world.cpp, course_host_karts.cpp).
void ensure_acceleration(orvane_course_3d_host* host);
int world_extent(orvane_course_3d_host* host, ui_canvas* canvas, uint32_t* width, uint32_t* height);
int draw_world(orvane_course_3d_host* host, ui_canvas* canvas);
// The frame of one W x H world target, everything but the back end's draw; 0 with the reason in
// `error` when one was written.
int assemble_world(orvane_course_3d_host* host, uint32_t width, uint32_t height, orvane_render_frame* frame);
// The tick the presentation follows: the race's, the replay's, the Time Trial's, else the selector's.
uint32_t published_tick(const orvane_course_3d_host* host);
// One published racer: its state with the item and actor worlds it races in, and its index
// inside those worlds.
struct published_racer {
    const orvane_mesh_racer* racer;
    const orvane_mesh_items* items;
    const orvane_mesh_course_actors* actors;
    uint32_t world_index;
    uint8_t ghost;
};

// The racers of a Time Trial or preview: the player (or the replay), then the ghost when shown
// and `with_ghost` asks for it.
uint32_t trial_racers(orvane_course_3d_host* host, bool with_ghost, published_racer out[2]);
// The collision mesh a racer drives on (its own, the index's or the course's tables) posed at
// `tick` in the host's scratch; null when the course has none.
const orvane_mesh* racer_mesh_at(orvane_course_3d_host* host, const orvane_mesh_racer* racer, uint32_t tick);
// Grand Prix, Quick Run, VS and Battle; every other mode is a single mode.
bool race_mode(const orvane_course_3d_host* host);
// Q16 weights of the current tick: the pose fraction (no tick test) and the presentation
// fraction (the actor snapshot must follow the current tick).
uint32_t pose_fraction(const orvane_course_3d_host* host);
uint32_t presentation_fraction(const orvane_course_3d_host* host);
// The presented pose of a slot (single modes: 0 the racer, 1 the ghost); 1 or 0.
int presented_pose(orvane_course_3d_host* host, uint32_t slot, orvane_render_pose* out);
// The chase camera of `racer` put on `view`, its focal values scaled; 0 on failure.
int presented_chase(orvane_course_3d_host* host, uint32_t racer, orvane_render_view* view);
// The kart loop: every racer's kart, shadow, mirror copy and effects appended after the scene.
int append_karts(orvane_course_3d_host* host, orvane_render_frame* frame, orvane_render_instance* instances,
                 size_t capacity);
// Turns a sprite's up axis toward the view's camera (drops its part along the view's forward).
void facing_camera(double axis[3], const orvane_render_view* view);

// Local races (course_host_locals.cpp): the tick, the start (and restart) of Quick Run, VS and
// Battle, and the per-racer rules handed to the race.
void host_tick_locals(orvane_course_3d_host* host, const orvane_course_3d_local_input* inputs, uint16_t buttons);
int begin_local_race(orvane_course_3d_host* host);
int apply_driver_rules(orvane_course_3d_host* host, const uint32_t* drivers, uint32_t count);
// A racer's place in the race, 1-based: its finish rank once given, else its standing (0 = none).
uint32_t race_place(const orvane_mesh_race_core& race, uint32_t racer);
// Keeps the collision index when it was built for the configured mode and class, else rebuilds it
// (dropping every handle into the old one); 0 when the build failed (reported).
int keep_collision_index(orvane_course_3d_host* host);
// The pause graphics page offered a paused race's newly pressed buttons: 1 when it took them
// (new settings replace the host's copy), 0 when they go to the race's own menu.
int pause_page(orvane_course_3d_host* host, uint16_t pressed);
// After a tick: a launched course that stopped driving goes back to the shell.
void return_launched(orvane_course_3d_host* host);
// -- end of local races --

// The Grand Prix (course_host_gp.cpp): the cup's start from `begin_selected_race`, the cup's part
// of a race finish (0 when it failed, reported), the GP menus (the newly pressed buttons of a
// finished or paused race, or of the podium), the cup's end, and one course prepared apart from
// the live host, published into it or discarded.
int begin_gp(orvane_course_3d_host* host);
int gp_race_finished(orvane_course_3d_host* host);
void gp_menu(orvane_course_3d_host* host, uint16_t pressed);
void complete_gp(orvane_course_3d_host* host);
orvane_course_3d_host* prepare_gp_course(orvane_course_3d_host* host, const orvane_mesh_cup* cup);
void discard_gp_course(orvane_course_3d_host* prepared);
int publish_gp_course(orvane_course_3d_host* host, orvane_course_3d_host* prepared, const orvane_mesh_cup* cup);
// -- end of the Grand Prix --

// Objects, actors, haunts and items in the world; the podium scene (course_host_objects.cpp,
// course_host_podium.cpp).
// The actor world on screen: the race's in race modes, the replay's while one plays, else `actors`.
const orvane_mesh_course_actors* live_actor_world(const orvane_course_3d_host* host);
// The family name of flat actor index `index` (static text); beyond every family "pier_fantels".
const char* actor_family(const orvane_course_3d_host* host, uint32_t index);
// The mesh to draw for a model with this skin at `tick`: the skin's posed copy, sampled again
// only when its clip frame changed, or the model's own mesh when the skin is inactive or cannot
// be sampled.
const orvane_render_mesh* posed_skin(orvane_course_3d_host* host, orvane_course_3d_host_skin* skin,
                                     const orvane_render_resources* resources, uint32_t tick);
// The scene between the course and the karts, each continuing frame->instance_count; 0 fails the
// frame (with its line in `error` when one was written): the course objects with their actors,
// sky layers, shadows and teepee riders; the pier ghosts' haunts; the items of the race.
int append_objects(orvane_course_3d_host* host, orvane_render_frame* frame, orvane_render_instance* instances,
                   size_t capacity);
int append_haunts(orvane_course_3d_host* host, orvane_render_frame* frame, orvane_render_instance* instances,
                  size_t capacity);
int append_items(orvane_course_3d_host* host, orvane_render_frame* frame, orvane_render_instance* instances,
                 size_t capacity);
// The box kart mesh, built again when the base rules' body size changed; always 1.
int prepare_kart_mesh(orvane_course_3d_host* host);
// The trophy podium in place of the course: the three blocks and the cup's three best karts after
// instance 0, and view 0's fixed camera framing them on a W x H target; 0 fails the frame.
int podium_scene(orvane_course_3d_host* host, orvane_render_frame* frame, orvane_render_instance* instances,
                 size_t capacity, uint32_t width, uint32_t height);
// One podium winner: racer `racer`'s kart instance at `pose` for no particular view, without
// item world or support (course_host_karts.cpp); 0 fails the frame.
int podium_kart_instance(orvane_course_3d_host* host, orvane_render_instance* instance, const orvane_render_pose& pose,
                         uint32_t racer);
// -- end of objects and podium --

// Kart and driver instances (course_host_kart_pose.cpp).
// The worlds one kart races in: its run record, its item world and actor world (null when there
// is none), its index in them and its presentation slot (the Time Trial ghost uses slot 1).
struct kart_world {
    const orvane_mesh_time_trial* run;
    const orvane_mesh_items* items;
    const orvane_mesh_course_actors* actors;
    uint32_t index;
    uint32_t slot;
    uint8_t ghost;
};
// Racer `racer` of the race modes, or in single modes the player (the replay) or the ghost.
kart_world kart_world_of(orvane_course_3d_host* host, uint32_t racer, bool ghost);
const orvane_mesh_item_racer_status* kart_status(const kart_world& kart);
// Held by a gulpa (capture timer 1..59), a Battle racer driving on as the bomb, and a kart held
// still by a hit, a crush, a strong hit, a capture or as the bomb.
bool kart_captured(const orvane_course_3d_host* host, const kart_world& kart);
bool kart_revenge(const orvane_course_3d_host* host, const kart_world& kart);
bool kart_held(const orvane_course_3d_host* host, const kart_world& kart);
// The views a kart is hidden from: all while captured, else the item scene's mask.
uint32_t kart_hidden_views(const orvane_course_3d_host* host, const kart_world& kart);
// The instance of racer `racer` for view `pane` (the view may be null, so may the item world and
// the support); 1, or 0 with a message in `error` where one is given. `kart_mesh` (may be null)
// receives the seated kart posed with its wheels, or null when it has no wheel rig. The podium
// calls it with `gp_podium` set and plays "WIN ".
int kart_instance(orvane_course_3d_host* host, orvane_render_instance* instance, const orvane_render_pose* pose,
                  uint32_t tint, uint32_t racer, const orvane_render_view* view, uint32_t pane,
                  const orvane_mesh_items* items, const orvane_render_support* support,
                  const orvane_render_mesh** kart_mesh);
int kart_instance_of(orvane_course_3d_host* host, orvane_render_instance* instance, const orvane_render_pose* pose,
                     uint32_t tint, const kart_world& kart, const orvane_render_view* view, uint32_t pane,
                     const orvane_render_support* support, const orvane_render_mesh** kart_mesh);
// Frees every racer's driver and kart skins; close_models calls it.
void close_kart_skins(orvane_course_3d_host* host);
// -- end of kart instances --

// Audio view and race-mode presentation (course_host_audio.cpp, course_host_publish.cpp).
// The racers of the local race in slot order, at most eight, each in the race's own worlds
// (`race_views` holds their views); 0 outside the race modes.
uint32_t race_racers(orvane_course_3d_host* host, published_racer out[ORVANE_COURSE_3D_HOST_RACERS]);
// -- end of audio view --

// The stored best result of a cup: the cup key's words and the content digest in, the best rank
// (0-based) and points out. 0 when a record was read; any other value leaves the line away, with
// the reason in `message`.
struct cup_best_key {
    uint32_t cup_id;
    uint32_t engine_class;
    uint32_t driver;
    uint32_t course_ids[4];
    uint8_t content_digest[32];
};
int cup_best_load(const char* data_dir, const cup_best_key* key, uint32_t* rank, uint32_t* points, char* message,
                  size_t message_size);

}  // namespace host3d
