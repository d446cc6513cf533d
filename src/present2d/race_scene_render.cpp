/*
 * Draws one race picture into a software frame: sky and road first, then effects, world sprites,
 * snow, HUD and finish banner over them. The scene is copied for each frame, so ambient palettes
 * and a 3D fallback redirect the copy and leave the caller's scene alone. One camera and its
 * projection are built early and shared by the road, the player's anchors and the sprites. The
 * overlays run on the calling thread or as bands of rows on workers that share the pixels. The HUD
 * path also serves the lap-board capture, and a separate entry draws the racers alone.
 */
#include "present2d/race_scene_render.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "base/diagnostic.h"

#include "scoring/race_overlays.h"
#include "frame/software_text.h"
#include "present2d/item_sprites.h"
#include "present2d/race_effects.h"
#include "present2d/race_hud.h"
#include "present2d/road_plane.h"
#include "present2d/sky_layers.h"
#include "present2d/snow_sprites.h"
#include "present2d/sprite_queue.h"
#include "present2d/world_sprites.h"
#include "race2d/ambient.h"
#include "scene3d/scene_3d.h"

namespace {

// Bounds the row array that draw_scene keeps on its stack. The tallest road at scale 8 is 168
// native rows, or 168 * 8 = 1344 physical rows, which fits.
constexpr size_t k_affine_capacity = 1360;
// Sky art larger than this, or a layer map larger than the next constant, cannot be patched:
// apply_ambient refuses it and the frame fails.
constexpr size_t k_sky_tile_bytes = 10240;
constexpr size_t k_sky_map_bytes = 4096;
constexpr uint32_t k_lamp_background = 0xFF181818u;
constexpr uint32_t k_lamp_off = 0xFF605858u;
// Indexed by the current tier. Entry 0 is a placeholder, since a lamp is lit only for a tier of at
// least 1.
constexpr uint32_t k_tier_colours[4] = {0, 0xFFFFB040u, 0xFF2090FFu, 0xFFFF70D0u};
// Top byte 1 with no colour, so a pixel the captured HUD left untouched can be told from opaque
// black, 0xFF000000.
constexpr uint32_t k_lap_board_clear = 0x01000000u;

// A frame whose scale was left at 0 counts as scale 1.
uint32_t frame_scale(const orvane_software_frame* frame) { return frame->scale == 0 ? 1u : frame->scale; }

// Private copies of the sky art that ambient tile patches write, so the course's stay intact.
struct ambient_buffers {
    uint8_t tiles[k_sky_tile_bytes];
    uint8_t maps[3][k_sky_map_bytes];
};

// Step 4: the ambient view replaces the sky, road and object palettes and patches the sky art.
int apply_ambient(orvane_race_scene* scene, const orvane_gp_race_presentation* p, orvane_sky_asset* sky,
                  orvane_road_asset* road, ambient_buffers* buffers) {
    const orvane_ambient_state& a = p->ambient;
    // The patch source is required even when the patch count is 0. A return of 0 may leave the
    // scene copy half redirected, which is harmless because draw_scene then gives up the frame and
    // the copy with it.
    if (scene->sky == nullptr || p->ambient_patch_source == nullptr || a.tile_patch_count > ORVANE_AMBIENT_TILE_PATCHES)
        return 0;
    *sky = *scene->sky;
    // The ambient palette is one array with the road's colours first, the sky's after them and the
    // objects' from their own base. The scene borrows these pointers, so the presentation must
    // outlive the drawing.
    sky->palette = a.palette + ORVANE_AMBIENT_ROAD_COLOURS;
    // The count may shrink but not grow, so a sky with more colours than the ambient share does
    // not read on into the colours that follow.
    sky->colour_count = std::min<uint64_t>(sky->colour_count, ORVANE_AMBIENT_SKY_COLOURS);
    scene->sky = sky;
    scene->ambient_palette = a.palette + ORVANE_AMBIENT_OBJECT_BASE;
    scene->ambient_colour_count = ORVANE_AMBIENT_OBJECT_COLOURS;
    scene->ambient_mask = a.palette_dirty;
    // Without patches the sky keeps pointing at the course's tiles and maps, and nothing is
    // copied.
    if (a.tile_patch_count > 0) {
        if (sky->tile_bytes > k_sky_tile_bytes || (sky->tile_bytes != 0 && sky->tiles == nullptr)) return 0;
        if (sky->tile_bytes != 0) std::memcpy(buffers->tiles, sky->tiles, sky->tile_bytes);
        sky->tiles = buffers->tiles;
        // The three maps are copied before the patch kinds are known, so a later patch to one of
        // them cannot write into course art.
        for (int m = 0; m < 3; ++m) {
            if (sky->layer_map_bytes[m] > k_sky_map_bytes || (sky->layer_map_bytes[m] != 0 && sky->layer_maps[m] == nullptr))
                return 0;
            if (sky->layer_map_bytes[m] != 0) std::memcpy(buffers->maps[m], sky->layer_maps[m], sky->layer_map_bytes[m]);
            sky->layer_maps[m] = buffers->maps[m];
        }
        const orvane_ambient_asset* source = p->ambient_patch_source;
        for (uint32_t i = 0; i < a.tile_patch_count; ++i) {
            const orvane_ambient_patch_record* patch = orvane_ambient_patch(source, a.tile_patches[i]);
            if (patch == nullptr || patch->kind < 3 || patch->kind > 6) return 0;
            // Kind 3 patches the tiles and kinds 4 to 6 the layer maps 0 to 2, so kind 5 writes
            // maps[1]. The range test above keeps kind - 4 inside the array.
            uint8_t* target = patch->kind == 3 ? buffers->tiles : buffers->maps[patch->kind - 4];
            const uint64_t size = patch->kind == 3 ? sky->tile_bytes : sky->layer_map_bytes[patch->kind - 4];
            // Both ends are summed in 64 bits so that a large start cannot wrap round to a small
            // end. A patch that ends exactly at the size is accepted.
            if (uint64_t{patch->start} + patch->count > size || source->patch_data == nullptr ||
                uint64_t{patch->data_offset} + patch->count > source->patch_data_size)
                return 0;
            // Patches go in list order, so where two overlap the later one wins.
            std::memcpy(target + patch->start, source->patch_data + patch->data_offset, patch->count);
        }
    }
    // A scene without a road still takes the ambient sky and object colours.
    if (scene->road != nullptr) {
        *road = *scene->road;
        road->palette = a.palette;
        road->colour_count = std::min<uint64_t>(road->colour_count, ORVANE_AMBIENT_ROAD_COLOURS);
        scene->road = road;
    }
    return 1;
}

// The map is passed in apart from the scene because draw_scene may have swapped it for a repacked
// window, while tiles and palette come from the scene's road, which may be the ambient copy.
orvane_road_view road_view_of(const orvane_race_scene* scene, const orvane_road_map_asset& map) {
    orvane_road_view view{};
    view.map = map.data;
    view.map_size = map.size;
    view.width = map.width;
    view.height = map.height;
    view.map_word = map.word;
    if (scene->road != nullptr) {
        view.tiles = scene->road->tiles;
        view.tiles_size = scene->road->tile_bytes;
        view.palette = scene->road->palette;
        view.palette_size = scene->road->colour_count;
    }
    return view;
}

// The race's own road map: its private copy when it has one.
orvane_road_map_asset scene_road_map(const orvane_race_scene* scene) {
    if (scene->road_map_copy == nullptr) return scene->road_map;
    // The copy has its own size and dimensions but reads with the course map's word setting.
    return {scene->road_map_copy, scene->road_map_copy_bytes, scene->road_map_width, scene->road_map_height,
            scene->road_map.word};
}

// The camera, its projection and (when rows are given) the affine road rows of a frame.
struct scene_camera {
    orvane_race_camera camera;
    orvane_camera_projection projection;
};

// Returns 1 on success, turning round the builder's 0 for success. The camera must be final before
// this call, centring included, because the projection is derived from it.
int build_projection(const orvane_race_scene* scene, scene_camera* c) {
    int32_t sine = 0, cosine = 0;
    if (!orvane_camera_heading_trig(scene->sine, scene->sine_count, c->camera.heading, &sine, &cosine)) return 0;
    return orvane_camera_projection_build(&c->camera, sine, cosine, ORVANE_CAMERA_PITCH_COSINE,
                                          ORVANE_CAMERA_PITCH_SINE, &c->projection) == 0;
}

// The player's anchors (step 11 and 12).
struct player_anchor {
    // The ground point below the player, before height or lift. It has meaning only while visible
    // is set.
    orvane_projected_point ground;
    // Where the body is drawn. With depth bands it includes the player's height; without them it
    // includes the lift alone, and the height travels separately in offset.
    orvane_projected_point anchor;
    // Includes the height in both cases, so effects sit at the body whichever way the scene raises
    // it.
    orvane_projected_point effect_anchor;
    orvane_projected_point_precise precise_ground;
    // The raised point in 16.16, for frames of scale 2 and up. It is filled only when has_precise
    // is set; otherwise the effects get a null pointer and use whole pixels.
    orvane_projected_point_precise precise;
    bool has_precise;
    bool visible;
    // Rows from the lift mode, positive downwards; 0 when the scene has depth bands.
    int32_t lift;    // t
    // Rows from the ground to the body due to height, negative upwards.
    int32_t offset;  // o
};

int anchor_player(const orvane_race_scene* scene, const orvane_gp_race_presentation* p, const scene_camera& c,
                  uint32_t scale, player_anchor* a) {
    // A player who does not project gets a neutral point with scale 256, so the code below has
    // defined numbers to work on.
    a->anchor = a->visible ? a->ground : orvane_projected_point{0, 0, 256};
    a->lift = 0;
    if (scene->depth_bands != nullptr) {
        if (a->visible) {
            if (orvane_camera_projection_body(&a->ground, p->player_z, &a->anchor) != 0) return 0;
            // The offset is measured from the projected body, so it follows the perspective:
            // ground row 120 and body row 104 give -16.
            a->offset = a->anchor.y - a->ground.y;
        } else {
            a->offset = -(p->player_z >> 16);
        }
        a->effect_anchor = a->anchor;
    } else {
        a->lift = orvane_race_scene_lift_rows(p->lift_mode, p->lift_timer);
        a->anchor.y = static_cast<int16_t>(a->anchor.y + a->lift);
        // Without bands a height of one unit is one row at any distance: a player_z of 0x80000
        // gives -8.
        a->offset = -(p->player_z >> 16);
        a->effect_anchor = a->anchor;
        a->effect_anchor.y = static_cast<int16_t>(a->effect_anchor.y + a->offset);
    }
    a->has_precise = false;
    // At scale 1 whole pixels are enough. From scale 2 the sprites can land between native pixels,
    // which needs the fractional point.
    if (a->visible && scale >= 2) {
        if (orvane_camera_projection_project_precise(&c.camera, &c.projection, p->player_x, p->player_y,
                                                     &a->precise_ground) != 0)
            return 0;
        a->precise = a->precise_ground;
        if (scene->depth_bands != nullptr) {
            if (orvane_camera_projection_body_precise(&a->precise, p->player_z, &a->precise) != 0) return 0;
        } else {
            // The same shift as offset, but with its fraction kept.
            a->precise.y -= p->player_z;
        }
        // Multiplied rather than shifted because the lift can be negative: -18 rows become
        // -1179648. With depth bands the lift is 0 and this changes nothing.
        a->precise.y += a->lift * 65536;
        a->has_precise = true;
    }
    return 1;
}

// Returns false so that a caller can print its line and leave in one statement; in draw_overlays
// the false becomes the 0 for failure.
bool failed(const char* message) {
    orvane_diagnostic_printf("%s", message);
    return false;
}

// Steps 13 to 19: the particles and effects drawn before the world sprites. An effect whose art
// the scene does not name is not drawn.
bool draw_player_effects(const orvane_race_scene& scene, const orvane_gp_race_presentation* p,
                         orvane_software_frame* frame, const player_anchor& a) {
    const orvane_projected_point_precise* precise = a.has_precise ? &a.precise : nullptr;
    if (a.visible && scene.charged_exit != nullptr) {
        // Both branches aim at the same spot: the precise point already holds height and lift,
        // while the whole-pixel branch adds them to the ground row itself.
        const int ok = precise != nullptr
                           ? orvane_race_particle_render_positioned(scene.charged_exit, frame, precise->x, precise->y,
                                                                    p->charged_exit_frame, 256)
                           : orvane_race_particle_render(scene.charged_exit, frame, a.ground.x,
                                                         a.ground.y + a.offset + a.lift, p->charged_exit_frame);
        if (!ok) return failed("race scene charged-exit particle failed\n");
    }
    if (a.visible && scene.mushroom_burst != nullptr) {
        // The burst starts from the ground point and rises by its own height, so the player's
        // height and lift do not move it.
        const int ok = precise != nullptr
                           ? orvane_race_particle_render_positioned(scene.mushroom_burst, frame, a.precise_ground.x,
                                                                    a.precise_ground.y - p->mushroom_height,
                                                                    p->mushroom_frame, 256)
                           : orvane_race_particle_render(scene.mushroom_burst, frame, a.ground.x,
                                                         a.ground.y - (p->mushroom_height >> 16), p->mushroom_frame);
        if (!ok) return failed("race scene mushroom burst failed\n");
    }
    // The splash has its own recorded screen position, so it is drawn even when the player does
    // not project. Frame 0 means no splash, and the column is shifted by the centring offset of a
    // wider frame.
    if (p->splash_frame != 0 && scene.entry_splash != nullptr &&
        !orvane_race_particle_render_scaled(scene.entry_splash, frame, p->splash_x + effect_centring_offset(frame),
                                            p->splash_y, p->splash_frame, p->splash_scale))
        return failed("race scene entry splash failed\n");
    if (a.visible && scene.lava_smoke != nullptr &&
        !render_lava_smoke_precise(scene.lava_smoke, &p->lava_smoke, &a.effect_anchor, frame, precise))
        return failed("race scene lava smoke failed\n");
    if (scene.impact_sets != nullptr && !orvane_race_scene_render_impact_effects(scene.impact_sets, p->impacts, frame))
        return failed("race scene impacts failed\n");
    if (scene.coin_sets != nullptr && !orvane_race_scene_render_coin_effects(scene.coin_sets, p->dropped_coins, frame))
        return failed("race scene dropped coins failed\n");
    if (scene.coin_pickup != nullptr) {
        const bool scaled = frame_scale(frame) >= 2;
        for (const orvane_presentation_coin_pickup& coin : p->coin_pickups) {
            // The column is in whole pixels and the row already in 16.16, so the scaled branch
            // widens the column and the other one narrows the row.
            const int ok = scaled ? orvane_race_particle_render_positioned(scene.coin_pickup, frame,
                                                                           static_cast<int32_t>(coin.screen_x) * 65536,
                                                                           coin.screen_y, coin.frame, 256)
                                  : orvane_race_particle_render(scene.coin_pickup, frame, coin.screen_x,
                                                                coin.screen_y >> 16, coin.frame);
            if (!ok) return failed("race scene coin pickup failed\n");
        }
    }
    return true;
}

// Steps 21 and 22: the recovery effects and the surface trails, over the world sprites.
bool draw_trailing_effects(const orvane_race_scene& scene, const orvane_gp_race_presentation* p,
                           orvane_software_frame* frame, const player_anchor& a) {
    const orvane_projected_point_precise* precise = a.has_precise ? &a.precise : nullptr;
    // Either set of art is enough to run the effect; it is skipped only when both are missing.
    if (a.visible && scene.recovery_effect != nullptr &&
        (scene.recovery_sparkle != nullptr || scene.recovery_puffs != nullptr)) {
        // The rise of the puffs is the rules record's drip table (its bytes 3 to 11).
        const uint8_t* rise = reinterpret_cast<const uint8_t*>(scene.recovery_effect);
        if (!render_recovery_fx_precise(scene.recovery_sparkle, scene.recovery_puffs, rise, &p->recovery,
                                        &a.effect_anchor, frame, precise))
            return failed("race scene recovery effect failed\n");
    }
    if (scene.trail_sets != nullptr && scene.surface_trail != nullptr &&
        !render_surface_trails_precise(scene.trail_sets, scene.surface_trail, &p->surface_trail, &a.effect_anchor,
                                       frame, precise))
        return failed("race scene surface trail failed\n");
    return true;
}

// Steps 13 to the finish banner: everything drawn over the background, in order. 1 drawn; 0
// failed, its line printed.
int draw_overlays(const orvane_race_scene& scene, const orvane_gp_race_presentation* p, orvane_software_frame* frame,
                  const scene_camera& c, const player_anchor& a) {
    // The order of calls is the stacking order: a later step paints over an earlier one. Player
    // effects therefore go under the world sprites, while recovery effects and trails go over
    // them, with the HUD and then the banner on top.
    if (!draw_player_effects(scene, p, frame, a)) return 0;

    const orvane_world_sprite_player player{a.ground, a.anchor, a.has_precise ? &a.precise : nullptr,
                                            static_cast<uint8_t>(a.visible), a.lift, a.offset};
    if (!render_world_sprites(&scene, p, &c.camera, &c.projection, frame, &player))
        return failed("race scene world sprites failed\n");

    if (!draw_trailing_effects(scene, p, frame, a)) return 0;
    if (!render_snow_weather(&scene, p, frame)) return failed("race scene snow weather failed\n");
    if (!orvane_race_scene_render_hud(&scene, p, frame)) return 0;

    if (p->finish_banner_shown) {
        const orvane_gp_finish_banner_asset* art = scene.finish_banner;
        // The banner's column is given for a 240-wide view. A frame 426 wide adds (426 - 240) / 2
        // = 93 columns to keep it in the middle.
        const int32_t centring = frame->width > ORVANE_NATIVE_WIDTH ? static_cast<int32_t>((frame->width - 240) / 2) : 0;
        // Unlike the particle effects, a banner that is due but has no art fails the frame.
        if (art == nullptr ||
            !orvane_gp_finish_banner_render(art, frame, p->banner_style, p->banner_word_a,
                                            art->centre_column + centring, p->banner_word_b))
            return failed("race scene GP finish banner failed\n");
    }
    return 1;
}

// The overlays on the row workers: each band of rows is drawn through a copy of the frame that
// writes only those rows, computing everything as one pass over the whole frame would, so the
// bands together hold that pass's picture.
struct overlay_job {
    const orvane_race_scene* scene;
    const orvane_gp_race_presentation* presentation;
    const orvane_software_frame* frame;
    const scene_camera* camera;
    const player_anchor* anchor;
    // Several bands may set this at once, hence the atomic. It carries no other data and is read
    // after the row run returns, so relaxed order is enough.
    std::atomic<int> failed;
};

// The rows are native and the clip physical: rows 40 to 80 at scale 4 clip to 160 to 320. The band
// is a copy of the frame's description that shares its pixels. Equal bounds run every step without
// writing a row, which is how the quiet check works.
int draw_overlay_rows(const overlay_job& j, size_t first, size_t last) {
    orvane_software_frame band = *j.frame;
    const size_t s = orvane_software_frame_scale(j.frame);
    band.row_clip = 1;
    band.row_begin = first * s;
    band.row_end = last * s;
    return draw_overlays(*j.scene, j.presentation, &band, *j.camera, *j.anchor);
}

void overlay_chunk(void* context, size_t first, size_t last) {
    auto* j = static_cast<overlay_job*>(context);
    // Only the band at the top may speak: any line is the same on every band.
    const int before = orvane_diagnostic_mute(1);
    // Lifts the mute for the band that starts at row 0, back to whatever state was in force
    // before.
    if (first == 0) orvane_diagnostic_mute(before);
    if (!draw_overlay_rows(*j, first, last)) j->failed.store(1, std::memory_order_relaxed);
    // Puts the earlier state back, so the mute does not outlast this band.
    orvane_diagnostic_mute(before);
}

// Bands per thread: enough that a band crowded with sprites does not hold up the others.
constexpr size_t k_overlay_bands_per_thread = 2;
// Every band walks all the sprites and the HUD: below this scale the walks cost more than the
// rows the bands share out.
constexpr size_t k_overlay_band_scale = 3;

// The overlays, shared out by bands where the row workers draw a frame of scale 3 or more
// without a 3D scene (its models and depth planes are drawn on the calling thread). A quiet pass
// over no rows goes first: one that fails is drawn again on this thread alone, so its line and the rows drawn
// before the failing step stay as they were.
int draw_over_background(const orvane_race_scene& scene, const orvane_gp_race_presentation* p,
                         orvane_software_frame* frame, const scene_camera& c, const player_anchor& a) {
    orvane_scene_3d* workers = scene.row_workers;
    const uint32_t helpers = workers != nullptr ? orvane_scene_3d_workers_open(workers, 0) : 0;
    // Bands set their own row clip and carry no depth target, so a frame that already has either
    // is drawn in one pass. A single row leaves nothing to share.
    if (helpers == 0 || orvane_software_frame_scale(frame) < k_overlay_band_scale || scene.scene_3d != nullptr ||
        frame->pixels == nullptr || frame->height < 2 || frame->depth != nullptr || frame->row_clip != 0)
        return draw_overlays(scene, p, frame, c, a);
    overlay_job job{&scene, p, frame, &c, &a, {0}};
    const int muted = orvane_diagnostic_mute(1);
    // Rows 0 to 0 make an empty clip, so this tries every step for failure and leaves the pixels
    // as they were.
    const int checked = draw_overlay_rows(job, 0, 0);
    orvane_diagnostic_mute(muted);
    if (!checked) return draw_overlays(scene, p, frame, c, a);
    // The added one stands for the calling thread. With 3 helpers there are 4 * 2 = 8 bands, and a
    // height of 160 gives chunks of 20 rows. The division rounds up so that the bands reach the
    // last row.
    const size_t bands = (helpers + size_t{1}) * k_overlay_bands_per_thread;
    orvane_scene_3d_run_rows(workers, frame->height, (frame->height + bands - 1) / bands, overlay_chunk, &job);
    return job.failed.load(std::memory_order_relaxed) == 0 ? 1 : 0;
}

// The 3D scene's latch bit for "3D unavailable"; the bound-model fallback keeps its own bit.
constexpr uint8_t k_unavailable_reported = 0x02;

// What one frame's drawing may change: the scene is a copy whose pointers draw_scene redirects,
// and fallback_3d carries back to the caller that the 3D scene was given up.
struct render_pass {
    const orvane_race_scene* original;
    orvane_race_scene scene;
    orvane_software_frame* frame;
    bool fallback_3d = false;
};

// Runs from set-up to overlays in a fixed order: palettes, camera, road map, rows and projection,
// background, anchors, overlays. Each stage reads what the ones before it left in the scene copy
// or the camera. Returns 1 when drawn, 0 on the first failure.
int draw_scene(render_pass* pass, const orvane_gp_race_presentation* p) {
    orvane_race_scene& scene = pass->scene;
    orvane_software_frame* frame = pass->frame;
    // A 3D scene that cannot take this frame leaves it to the road plane.
    if (scene.scene_3d != nullptr && !orvane_scene_3d_begin(scene.scene_3d, frame)) {
        scene.scene_3d = nullptr;
        pass->fallback_3d = true;
    }
    if (scene.sine == nullptr || scene.sine_count < ORVANE_CAMERA_SINE_LENGTH) return 0;

    // The scene copy points into these three after apply_ambient, so they live here, in the
    // function that outlasts the drawing. The buffers start unset and are filled before the sky is
    // pointed at them.
    orvane_sky_asset ambient_sky{};
    orvane_road_asset ambient_road{};
    ambient_buffers buffers;
    if (p->ambient.palette_valid && !apply_ambient(&scene, p, &ambient_sky, &ambient_road, &buffers)) return 0;

    const uint32_t scale = frame_scale(frame);
    scene_camera c{};
    if (!setup_presentation_camera(&c.camera, p, scale)) return 0;
    // Moves the picture's centre for a wider frame, by 40 columns at width 320. It must come
    // before the rows and the projection are built, or road and sprites would part.
    if (frame->width > ORVANE_NATIVE_WIDTH) c.camera.screen_x += static_cast<int32_t>((frame->width - 240) / 2);

    orvane_road_map_asset map = scene_road_map(&scene);
    uint8_t window[ORVANE_ROAD_MAP_WINDOW_SIZE];
    // The finish view draws from a window-sized map cut out around the camera. A map that already
    // has that size is used as it is.
    if (p->finish_view && !(map.width == ORVANE_ROAD_MAP_WINDOW_EDGE && map.height == ORVANE_ROAD_MAP_WINDOW_EDGE)) {
        const orvane_road_map_buffer buffer{window, sizeof(window)};
        orvane_road_map_asset repacked{};
        if (orvane_road_map_asset_repack(&map, &buffer, c.camera.x, c.camera.y, static_cast<int16_t>(c.camera.heading),
                                         scene.sine, scene.sine_count, &repacked) != ORVANE_ROAD_MAP_OK) {
            orvane_diagnostic_printf("race scene result road window failed\n");
            return 0;
        }
        // From here the map may point into the local window array, which therefore has to stay in
        // scope until the background is drawn.
        map = repacked;
    }

    // Counted in native rows; the row builder takes the scale separately, and the background gets
    // the product, such as 96 * 3 = 288 physical rows.
    const int32_t road_rows = orvane_race_scene_road_rows(p, scale);
    if (road_rows < 0) return 0;
    orvane_affine_row rows[k_affine_capacity];
    uint8_t toggle = 0;
    int32_t sine = 0, cosine = 0;
    // build_projection keeps its sine and cosine to itself, so they are looked up again here for
    // the road rows. Both come from the same heading, which keeps the sprites on the road.
    if (!build_projection(&scene, &c) ||
        !orvane_camera_heading_trig(scene.sine, scene.sine_count, c.camera.heading, &sine, &cosine) ||
        orvane_camera_affine_build_scaled_rows(&c.camera, 0, ORVANE_CAMERA_PITCH_COSINE, ORVANE_CAMERA_PITCH_SINE,
                                               sine, cosine, rows, k_affine_capacity, &toggle,
                                               static_cast<int32_t>(scale), road_rows) != 0) {
        orvane_diagnostic_printf("race scene camera failed\n");
        return 0;
    }

    player_anchor a{};
    // Status 0 means the point is on view. 2 and 3 mean the player cannot be shown, and the frame
    // goes on without them; 1 or anything above 3 is an error.
    const int status = orvane_camera_projection_project(&c.camera, &c.projection, p->player_x, p->player_y, &a.ground);
    if (status == 1 || status > 3) {
        orvane_diagnostic_printf("race scene player projection failed: status=%d\n", status);
        return 0;
    }
    a.visible = status == 0;

    const orvane_road_view road = road_view_of(&scene, map);
    uint8_t fallback = 0;
    if (!render_scene_background(&scene, p, &road, rows, static_cast<size_t>(road_rows) * scale, frame, &c.camera,
                                 &c.projection, &fallback))
        return 0;
    // The 3D ground can still give up while drawing. Clearing the pointer in the copy makes the
    // later steps treat the frame as having no 3D scene.
    if (fallback != 0) {
        scene.scene_3d = nullptr;  // the road plane stands in for the rest of the frame
        pass->fallback_3d = true;
    }

    if (!anchor_player(&scene, p, c, scale, &a)) return 0;
    return draw_over_background(scene, p, frame, c, a);
}

// Shared by the portrait drawing and the HUD layout, so a character cell is blanked exactly where
// a portrait replaces it. The slot is tested before it is used as an index.
bool portrait_drawn(const orvane_race_scene* scene, const orvane_gp_race_presentation* p, uint32_t i) {
    const uint8_t slot = p->local_roster_slots[i];
    return slot < ORVANE_RACE_SCENE_PORTRAITS && scene->portraits[slot] != nullptr;
}

// Course-map markers: entry 0 the player, then the given racers.
int draw_markers(const orvane_race_scene* scene, const orvane_gp_race_presentation* p, orvane_software_frame* frame,
                 bool with_racers) {
    orvane_gp_marker_entry entries[8]{};
    uint32_t count = 1;
    // The last value marks the player's own entry; racers and the ghost carry 0.
    entries[0] = {p->player_x, p->player_y, p->player_steering_state_flags, p->player_character, 1};
    if (with_racers) {
        // The player takes one of the eight places, so 7 racers fill the array and further ones
        // are left out.
        const uint64_t n = std::min<uint64_t>(p->racer_count + 1, 8);
        for (; count < n; ++count) {
            const orvane_racer_pose& r = p->racers[count - 1];
            entries[count] = {r.x, r.y, r.steering_state_flags, r.character, 0};
        }
    } else if (p->ghost_visible) {
        entries[count++] = {p->ghost_x, p->ghost_y, p->ghost_steering_state_flags, p->ghost_character, 0};
    }
    // The art's hud_variant is passed on as the shift; missing art or a variant of 0 falls back to
    // 21.
    const uint32_t shift = scene->gp_hud_art != nullptr && scene->gp_hud_art->hud_variant != 0
                               ? scene->gp_hud_art->hud_variant
                               : 21u;
    return orvane_gp_results_render_race_markers(scene->course_map_markers, entries, count, shift, p->marker_options,
                                                 frame);
}

// Chooses one of three HUD sources: the coin display, the tiles held in the presentation once both
// halves are ready, or a fresh drawing from rank, coins and clock. Portraits follow in each case
// that gets that far, and markers when this is not a capture.
int gp_layout(const orvane_race_scene* scene, const orvane_gp_race_presentation* p, orvane_software_frame* frame,
              int capture) {
    uint8_t characters[4];
    // 0xFF stands for no character picture, because a portrait will be drawn in that place.
    for (uint32_t i = 0; i < 4; ++i) characters[i] = portrait_drawn(scene, p, i) ? 0xFF : p->local_characters[i];
    if (p->coin_display) {
        const int ok = orvane_hud_render_gp_coins(scene->hud, p->coin_count, frame);
        if (capture || !ok) return ok;
    } else if (p->rank_hud.ready && p->coin_hud.ready) {
        uint16_t rank_map[ORVANE_GP_RANK_HUD_ENTRIES];
        // The tiles belong to the presentation, which must not change, so the cells are blanked in
        // a local copy.
        std::memcpy(rank_map, p->rank_hud.previous_tiles, sizeof(rank_map));
        for (uint32_t i = 0; i < 4; ++i)
            if (characters[i] == 0xFF)
                for (uint32_t k : {5u, 6u, 9u, 10u}) rank_map[12 * i + k] = 0;
        if (!orvane_hud_render_gp_race_owned(scene->gp_hud_art, scene->hud, p->rank_hud.previous_rank, characters,
                                             rank_map, p->rank_hud.previous_colours, p->coin_hud.previous_tiles,
                                             p->coin_hud.previous_colours, p->rank_hud.previous_separator, frame))
            return 0;
    } else if (!orvane_hud_render_gp_race(scene->gp_hud_art, scene->hud, p->rank, characters, p->coin_count,
                                          p->race_clock, frame)) {
        return 0;
    }
    // Drawn after the HUD so that the portraits cover it.
    draw_racer_portraits(scene, p, frame);
    // A capture ends here, without the racers' moving markers.
    if (capture) return 1;
    if (!draw_markers(scene, p, frame, true)) return 0;
    // The rank panel comes with the results screens: without its art there is nothing to draw.
    return 1;
}

int draw_drift_lamps(const orvane_gp_race_presentation* p, orvane_software_frame* view) {
    const orvane_modern_drift_state& d = p->drift;
    // A tier that has been applied takes precedence over the one still charging.
    const uint32_t c = d.modern_last_applied_tier != 0 ? d.modern_last_applied_tier : d.modern_charge_tier;
    // 3 is the last index of the colour table. The size limits keep the subtractions below from
    // going under zero: at width 40 the first lamp starts at column 1. A return of 0 fails the
    // HUD.
    if (c > 3 || view->width < 40 || view->height < 10) return 0;
    const int64_t m = static_cast<int64_t>(view->width / 2), h = static_cast<int64_t>(view->height);
    for (int64_t k = 1; k <= 3; ++k) {
        // Lamps are 12 wide with a gap of 1. In a 240-wide view they start at columns 101, 114 and
        // 127 and end before 139, evenly about column 120.
        const int64_t x = m - 19 + 13 * (k - 1);
        orvane_software_frame_rect(view, static_cast<uint64_t>(x), static_cast<uint64_t>(h - 9), 12, 7,
                                   k_lamp_background);
        // Lamps fill from the left and share the colour of the current tier, so tier 2 lights the
        // first two in the colour at index 2.
        const bool lit = c >= static_cast<uint32_t>(k);
        orvane_software_frame_rect(view, static_cast<uint64_t>(x + 1), static_cast<uint64_t>(h - 8), 10, 5,
                                   lit ? k_tier_colours[c] : k_lamp_off);
        // A white line across the lit lamps tells an applied tier from one that is charging.
        if (lit && d.modern_last_applied_tier != 0)
            orvane_software_frame_rect(view, static_cast<uint64_t>(x + 3), static_cast<uint64_t>(h - 7), 6, 1,
                                       0xFFFFFFFFu);
    }
    return 1;
}

int draw_air_arrow(const orvane_gp_race_presentation* p, orvane_software_frame* view) {
    if (view->width < 40 || view->height < 20) return 0;
    const orvane_modern_air_state& a = p->air;
    // The first state that holds wins: applied, then tricked, then armed. With none of them the
    // arrow shows the unlit grey.
    const uint32_t colour = a.air_last_applied ? 0xFFFFFFFFu
                            : a.air_tricked    ? 0xFF40E8FFu
                            : a.air_armed      ? 0xFF40B070u
                                               : k_lamp_off;
    const uint64_t m = view->width / 2, h = view->height;
    // The box covers rows h - 18 to h - 12, leaving two rows free above the drift lamps, which
    // begin at h - 9.
    orvane_software_frame_rect(view, m - 6, h - 18, 12, 7, k_lamp_background);
    // Bars 2, 6 and 10 wide, one below the other, form an arrowhead that points up.
    orvane_software_frame_rect(view, m - 1, h - 17, 2, 1, colour);
    orvane_software_frame_rect(view, m - 3, h - 16, 6, 1, colour);
    orvane_software_frame_rect(view, m - 5, h - 15, 10, 2, colour);
    return 1;
}

}  // namespace

// Rows to add to the player's screen row, so negative raises the sprite. Modes 2, 3 and 4 join
// without a jump: the rise ends at -18, mode 3 holds it, and mode 4 starts from it.
int32_t orvane_race_scene_lift_rows(uint32_t mode, uint32_t n) {
    const int32_t t = static_cast<int32_t>(n);
    switch (mode) {
        case 1:
            // Sinks one row every 4 ticks and stops at 8, reached at tick 32.
            return std::min(t / 4, 8);
        case 2:
            // Whole-number division drops the fraction: tick 30 gives 540 / 59 = 9, so -9, and
            // tick 59 gives -18.
            return -((18 * t) / 59);
        case 3:
            return -18;
        case 4:
            // Back from -18 to 0 in 15 ticks: tick 5 gives 6 - 18 = -12. There is no cap here, so
            // a later tick goes below the ground row.
            return (18 * t) / 15 - 18;
        default:
            return 0;
    }
}

// How many native rows of road to build, or -1 when they cannot be worked out.
int32_t orvane_race_scene_road_rows(const orvane_gp_race_presentation* presentation, uint32_t scale) {
    if (presentation == nullptr) return -1;
    // Before the sky view is set up the height is fixed, whatever the scale.
    if (!presentation->sky.sky_view_initialized) return 96;
    const uint32_t s = scale == 0 ? 1 : scale;
    // Together with the height below, this limit keeps the rows within k_affine_capacity.
    if (s > 8) return -1;
    const int32_t first = orvane_sky_motion_road_first_row(&presentation->sky, s);
    if (first < 0) return -1;
    // Turns the first physical road row into a native count that does not drop below 96. At scale
    // 2 a first row of 100 gives (338 - 100 - 1) / 2 = 118, while 200 gives 68 and is raised to
    // 96.
    return std::max<int32_t>(96, (169 * static_cast<int32_t>(s) - first - 1) / static_cast<int32_t>(s));
}

int orvane_race_scene_render(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                             orvane_software_frame* frame) {
    if (scene == nullptr || presentation == nullptr || frame == nullptr) return 0;
    // A depth target left from earlier would affect this frame's sprites and keep the overlays off
    // the row workers, so it is cleared before drawing and again afterwards.
    frame->depth = nullptr;
    render_pass pass{scene, *scene, frame};
    const int ok = draw_scene(&pass, presentation);
    frame->depth = nullptr;
    // Taken from the caller's scene, since draw_scene may have cleared the pointer in its own
    // copy.
    orvane_scene_3d* scene_3d = scene->scene_3d;
    if (scene_3d != nullptr) scene_3d->target = orvane_software_frame{};  // the frame is only lent
    if (pass.fallback_3d) {
        // The diagnostic is printed once per 3D scene thanks to the latch, while the text below
        // goes into every fallback frame that was drawn.
        if (scene_3d != nullptr && !(scene_3d->fallback_reported & k_unavailable_reported)) {
            scene_3d->fallback_reported |= k_unavailable_reported;
            const orvane_road_map_asset map = scene_road_map(scene);
            orvane_diagnostic_printf("race scene: 3D unavailable; using Original renderer (map=%zux%zu)\n",
                                     static_cast<size_t>(map.width), static_cast<size_t>(map.height));
        }
        if (ok) orvane_software_frame_text(frame, 4, 150, "Original renderer: 3D unavailable", 0xFFFFFF);
    }
    return ok;
}

// Paints the local players' portraits straight into the frame. Null arguments or a frame without
// pixels draw nothing and report nothing.
void draw_racer_portraits(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                          orvane_software_frame* frame) {
    if (scene == nullptr || presentation == nullptr || frame == nullptr || frame->pixels == nullptr) return;
    const size_t s = orvane_software_frame_scale(frame);
    for (uint32_t i = 0; i < 4; ++i) {
        if (!portrait_drawn(scene, presentation, i)) continue;
        const orvane_native_image* image = scene->portraits[presentation->local_roster_slots[i]];
        for (uint32_t row = 0; row < image->height; ++row) {
            // Portraits stand 24 rows apart from row 24: place 2, image row 5 is native row 77, or
            // physical rows 231 to 233 at scale 3.
            const int64_t y = 24 + 24 * i + row;
            int64_t first = y * static_cast<int64_t>(s), last = first + static_cast<int64_t>(s);
            // Narrows the rows to the band being drawn. When nothing is left, first < last fails
            // and the image row is skipped.
            orvane_software_frame_clip_rows(frame, &first, &last);
            for (uint32_t column = 0; column < image->width && first < last; ++column) {
                const uint32_t colour = orvane_native_image_pixel(image, column, row);
                // Pixels are either fully opaque or left out; nothing is blended.
                if ((colour >> 24) != 0xFF) continue;
                const int64_t x = 8 + column;
                // Column 240 is a limit even in a wider frame, so a broad portrait stays inside
                // the native view.
                if (x >= 240 || static_cast<size_t>(x) >= frame->width || static_cast<size_t>(y) >= frame->height)
                    continue;
                for (int64_t py = first; py < last; ++py)
                    for (size_t dx = 0; dx < s; ++dx)
                        orvane_software_frame_store_physical(frame, x * s + dx, py, colour);
            }
        }
    }
}

// The common HUD for the live frame and, with capture set, the lap board. A capture drops the
// moving parts: roulette, item and map markers.
int render_scene_hud(const orvane_race_scene* scene, const orvane_gp_race_presentation* p,
                     orvane_software_frame* frame, int capture) {
    if (scene == nullptr || p == nullptr || frame == nullptr || frame->pixels == nullptr) return 0;
    // A hidden HUD counts as success with nothing drawn, so the frame goes on.
    if (p->hud_hidden || (p->results_overlay && p->results_overlay_state > 2)) return 1;
    orvane_hud_state state{};
    // After the last lap the index can reach the count, so it is held at the final lap: index 3 of
    // 3 laps gives 2. A count of 0 is handled apart because 0 - 1 would wrap.
    state.lap = static_cast<uint8_t>(p->lap_count ? std::min<uint32_t>(p->lap_index, p->lap_count - 1u) : 0);
    state.lap_count = static_cast<uint8_t>(p->lap_count);
    state.race_ticks = p->race_clock;
    state.roulette = capture ? 0 : p->hud_roulette;
    state.roulette_frame = p->hud_roulette_frame;
    state.item_visible = p->hud_item_visible;
    state.hide_laps = p->hud_hide_laps;
    state.item = capture ? 0 : p->hud_item;
    state.clock_mode = p->clock_mode;
    state.clock_number = p->clock_number;
    state.clock_centiseconds = p->clock_centiseconds;
    state.use_clock_centiseconds = p->use_clock_centiseconds;
    // This renderer returns 0 for success, unlike the ones below. It is skipped for the coin
    // display, which brings its own drawing.
    if (!p->coin_display && orvane_hud_render_with_asset(scene->minimap, scene->hud, &state, frame) != 0) {
        orvane_diagnostic_printf("race scene HUD failed\n");
        return 0;
    }
    // The GP layout takes over the rest of the HUD, markers included, so the course map and ghost
    // marker below belong to the other races.
    if (state.item_visible && !state.hide_laps && scene->gp_hud_art != nullptr) return gp_layout(scene, p, frame, capture);

    // With no roulette value the HUD is complete here, without course map or markers. A capture
    // has set it to 0 and also stops at this point.
    if (state.roulette == 0) return 1;
    const orvane_gp_hud_art* art = scene->gp_hud_art;
    if (!p->coin_display && art != nullptr && art->minimap_image != nullptr &&
        !orvane_hud_render_course_map(art, scene->hud, frame))
        return 0;
    // In race phase 3 the course map stays up without its markers.
    if (capture || p->race_phase == 3 || scene->course_map_markers == nullptr) return 1;
    return draw_markers(scene, p, frame, false);
}

int orvane_race_scene_render_hud(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                                 orvane_software_frame* frame) {
    if (scene == nullptr || presentation == nullptr || frame == nullptr) return 0;
    orvane_software_frame centred{};
    orvane_software_frame* view = frame;
    if (scene->centred_hud) {
        // A view of the middle of the same frame, so the HUD code works with columns from 0 and
        // still writes the frame's pixels.
        if (orvane_software_frame_native_view(&centred, frame, 1) == nullptr) return 0;
        view = &centred;
    }
    if (!render_scene_hud(scene, presentation, view, 0)) return 0;
    // Lamps and arrow belong to race phase 2 and are left out whenever the HUD is hidden or the
    // coin display replaces it.
    const bool racing = presentation->race_phase == 2 && !presentation->hud_hidden && !presentation->coin_display;
    if (racing && presentation->drift_lamps_shown && !draw_drift_lamps(presentation, view)) return 0;
    if (racing && presentation->air_boost_shown && !draw_air_arrow(presentation, view)) return 0;
    return 1;
}

int orvane_race_scene_capture_lap_board_hud(const orvane_race_scene* scene,
                                            const orvane_gp_race_presentation* presentation, uint32_t* pixels) {
    // The caller's buffer must hold 240 * 160 = 38400 pixels; its size cannot be tested here.
    if (scene == nullptr || presentation == nullptr || pixels == nullptr) return 0;
    orvane_software_frame frame{};
    if (!orvane_software_frame_init(&frame, pixels, 240, 160)) return 0;
    orvane_software_frame_clear(&frame, k_lap_board_clear);
    // The flags are cleared in a copy: an overlay or a hidden HUD would otherwise leave the board
    // empty, and the coin display would take the place of the laps and clock.
    orvane_gp_race_presentation copy = *presentation;
    copy.results_overlay = 0;
    copy.hud_hidden = 0;
    copy.coin_display = 0;
    return render_scene_hud(scene, &copy, &frame, 1);
}

int orvane_race_scene_render_racers(const orvane_race_scene* scene, const orvane_gp_race_presentation* p,
                                    orvane_software_frame* frame) {
    // The width test also keeps the centring below from going negative.
    if (scene == nullptr || p == nullptr || frame == nullptr || frame->pixels == nullptr ||
        frame->width < ORVANE_NATIVE_WIDTH || scene->sine == nullptr || scene->sine_count < ORVANE_CAMERA_SINE_LENGTH)
        return 0;
    scene_camera c{};
    if (!setup_presentation_camera(&c.camera, p, frame_scale(frame))) return 0;
    c.camera.screen_x += static_cast<int32_t>(frame->width / 2) - 120;
    if (!build_projection(scene, &c)) return 0;
    orvane_projected_point ground{};
    const int status = orvane_camera_projection_project(&c.camera, &c.projection, p->player_x, p->player_y, &ground);
    if (status == 1 || status > 3) return 0;
    const bool visible = status == 0;
    orvane_projected_point lifted = ground;
    // The height is projected whether or not the scene has depth bands, unlike in anchor_player,
    // so the context carries a lift of 0 and the offset measured here.
    if (visible && orvane_camera_projection_body(&ground, p->player_z, &lifted) != 0) return 0;
    // The null is the precise point: this picture works from the whole-pixel anchors at every
    // scale.
    const world_sprite_context context{scene, p, &c.camera, &c.projection, frame, ground, lifted, nullptr,
                                       static_cast<uint8_t>(visible), 0, visible ? lifted.y - ground.y : 0};
    world_sprite queue[ORVANE_WORLD_SPRITE_CAPACITY];
    size_t count = 0;
    // The racers are collected, sorted by depth, then drawn. Sorting has to come before drawing so
    // that they overlap in the right order. The frame is not cleared, so they land on whatever
    // picture it holds.
    if (!add_racer_sprites(&context, queue, &count)) return 0;
    world_sprite_sort(queue, count);
    const int ok = world_sprite_draw_queue(&context, queue, count);
    // Drawing may have attached a depth target, which must not stay on the caller's frame.
    frame->depth = nullptr;
    return ok;
}
