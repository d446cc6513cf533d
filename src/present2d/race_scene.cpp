/*
 * Binds a loaded presentation's art and tables into one scene, and projects the player's kart to a
 * screen point and sprite scale. Binding comes first, because the projection reads the scene's
 * sine table and depth bands. The scene mostly holds borrowed pointers, so the presentation, sine
 * table and any road map buffer must outlive it.
 */
#include "present2d/race_scene.h"

#include <cstring>

int orvane_race_scene_from_presentation(orvane_race_scene* scene, const orvane_presentation* presentation,
                                        const int32_t* sine, uint64_t sine_count,
                                        const orvane_road_map_buffer* road_map_copy) {
    if (scene == nullptr) return 0;
    *scene = {};
    // The scene is already cleared here, so a refusal leaves it empty instead of holding pointers
    // from an earlier binding.
    if (presentation == nullptr || sine == nullptr || sine_count < ORVANE_CAMERA_SINE_LENGTH) return 0;
    const orvane_road_map_asset& map = presentation->road_map;
    // The copy is optional. Its buffer is checked before anything is bound, and scene->road_map
    // still refers to the presentation's own data afterwards.
    if (road_map_copy != nullptr) {
        if (road_map_copy->data == nullptr || road_map_copy->capacity < map.size ||
            (map.size != 0 && map.data == nullptr))
            return 0;
        // An empty map may have null data, which must not reach memcpy.
        if (map.size != 0) std::memcpy(road_map_copy->data, map.data, map.size);
        scene->road_map_copy = road_map_copy->data;
        scene->road_map_copy_bytes = map.size;
        scene->road_map_width = map.width;
        scene->road_map_height = map.height;
    }
    scene->road = &presentation->road;
    scene->road_map = map;
    scene->sky = &presentation->sky;
    scene->player = &presentation->character;
    // May be null; the player projection then falls back to fixed depth limits.
    scene->depth_bands = presentation->driver_projection;
    scene->effect_art = &presentation->effect_art;
    scene->battle_bomb = &presentation->effect_art.battle_bomb;
    scene->recovery_effect = presentation->recovery_effect;
    scene->surface_trail = presentation->surface_trail;
    scene->coin_effect = presentation->coin_effect;
    scene->impact_effect = presentation->impact_effect;
    // The impact sequences are race particle content ids 17 to 22 (views 15 to 20).
    scene->impact_sets = &presentation->effect_art.particles[15];
    scene->lightning = &presentation->lightning;
    scene->finish_banner = &presentation->gp_finish_banner;
    scene->minimap = &presentation->minimap;
    scene->hud = &presentation->hud;
    scene->gp_hud_art = &presentation->gp_race_hud;
    scene->course_map_markers = &presentation->gp_minimap_markers;
    scene->item_box = &presentation->item_box;
    scene->course_actor_art = presentation->course_actor_art;
    scene->scenery = &presentation->scenery;
    scene->snow_art = presentation->weather != nullptr ? presentation->weather->pictures : nullptr;
    scene->sine = sine;
    scene->sine_count = sine_count;
    return 1;
}

int orvane_race_scene_player_projection(const orvane_race_scene* scene, const orvane_race_scene_player_view* view,
                                        int32_t* out_x, int32_t* out_y, uint16_t* out_affine_scale) {
    if (scene == nullptr || view == nullptr || out_x == nullptr || out_y == nullptr || out_affine_scale == nullptr)
        return 0;
    if (scene->sine == nullptr || scene->sine_count < ORVANE_CAMERA_SINE_LENGTH) return 0;
    // At scale 1 the camera setup resets, checks the sky view and sets the row offset only.
    orvane_race_camera camera{};
    if (!setup_presentation_camera(&camera, &view->camera, 1)) return 0;
    int32_t sine = 0, cosine = 0;
    if (!orvane_camera_heading_trig(scene->sine, scene->sine_count, view->camera.camera_heading, &sine, &cosine))
        return 0;
    orvane_camera_projection projection{};
    // The projection calls return 0 on success, the reverse of the functions in this file.
    if (orvane_camera_projection_build(&camera, sine, cosine, ORVANE_CAMERA_PITCH_COSINE, ORVANE_CAMERA_PITCH_SINE,
                                       &projection) != 0)
        return 0;
    orvane_projected_point point{};
    if (orvane_camera_projection_project(&camera, &projection, view->camera.player_x, view->camera.player_y, &point) !=
        0)
        return 0;
    uint32_t size = 0;
    if (scene->depth_bands == nullptr) {
        // Depth 511 gives 64, 512 gives 32 and 1024 gives 16.
        size = point.depth < 512 ? 64 : point.depth < 1024 ? 32
                                                           : 16;
    } else {
        // The first band reaching the depth wins, so the records must run from near to far.
        for (const orvane_driver_projection_record& band : scene->depth_bands->records)
            if (band.depth_limit >= point.depth) {
                size = band.frame_size & 0xFF;
                break;
            }
        // Size stays 0 when the depth lies past every band, or when the matching band has a zero
        // low byte.
        if (size == 0) return 0;
        if (orvane_camera_projection_body(&point, view->player_height, &point) != 0) return 0;
    }
    // Also keeps the division below from dividing by zero.
    if (size != 16 && size != 32 && size != 64) return 0;
    const uint32_t lightning = view->lightning_scale & 0xFFFF;
    // Smaller frames need a smaller step for the same size on screen. With lightning 256, size 32
    // and depth 512, q is 256 / 2 = 128 and the scale is 128 * 512 >> 8 = 256; lightning 384 gives
    // 384. The outputs are written only after every check has passed.
    const uint32_t q = (lightning == 0 ? 256 : lightning) / (64 / size);
    *out_x = point.x;
    *out_y = point.y;
    *out_affine_scale = static_cast<uint16_t>((q * point.depth) >> 8);
    return 1;
}
