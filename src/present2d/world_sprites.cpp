#include "present2d/world_sprites.h"

#include <algorithm>
#include <cstdio>

#include "present2d/hazard_sprites.h"
#include "present2d/scenery_sprites.h"
#include "present2d/sky_layers.h"

namespace {

constexpr uint32_t k_plain_backdrop = 0x101828;

uint32_t backdrop_colour(const orvane_gp_race_presentation* p) {
    if (p->plain_backdrop) return p->white_backdrop ? 0xFFFFFFu : 0u;
    if (p->ambient.palette_valid) return color_to_rgb(p->ambient.palette[0]);
    return k_plain_backdrop;
}

int back_sky(const orvane_race_scene* scene, const orvane_gp_race_presentation* p, orvane_software_frame* frame) {
    const int16_t h = static_cast<int16_t>(p->camera_heading);
    if (p->sky.sky_view_initialized) return orvane_sky_render_motion_back(scene->sky, frame, &p->sky);
    if (p->plain_backdrop) {
        if (p->finish_view) return orvane_sky_render_middle_yaw(scene->sky, frame, h);
        return orvane_sky_render_middle(scene->sky, frame, 0, 0) && orvane_sky_render_front(scene->sky, frame, 0, 0);
    }
    if (p->finish_view) return orvane_sky_render_race_back(scene->sky, frame, h);
    return orvane_sky_render(scene->sky, frame, 0, 0);
}

int road(const orvane_gp_race_presentation* p, const orvane_road_view* road, const orvane_affine_row* rows,
         size_t row_count, orvane_software_frame* frame) {
    if (p->sky.sky_view_initialized) return orvane_road_render_motion(road, rows, row_count, frame, &p->sky);
    if (p->finish_view) return orvane_road_render_result_offset(road, rows, row_count, frame, 0);
    return orvane_road_render(road, rows, row_count, frame);
}

int front_sky(const orvane_race_scene* scene, const orvane_gp_race_presentation* p, orvane_software_frame* frame) {
    if (p->sky.sky_view_initialized) return orvane_sky_render_motion_front(scene->sky, frame, &p->sky);
    if (p->finish_view) return orvane_sky_render_race_front(scene->sky, frame, static_cast<int16_t>(p->camera_heading));
    return 1;
}

int add_items(world_sprite* queue, size_t* count, const world_sprite_context* context, uint32_t kind,
              const orvane_presentation_item_actor* items) {
    for (uint64_t i = 0; i < ORVANE_PRESENTATION_ITEM_ACTORS; ++i)
        if (items[i].active && !world_sprite_add(queue, count, context, kind, i, items[i].x, items[i].y)) return 0;
    return 1;
}

}  // namespace

int render_scene_background(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                            const orvane_road_view* road_view, const orvane_affine_row* rows, size_t row_count,
                            orvane_software_frame* frame, const orvane_race_camera* camera,
                            const orvane_camera_projection* projection, uint8_t* fallback) {
    if (scene == nullptr || presentation == nullptr || frame == nullptr || camera == nullptr ||
        projection == nullptr)
        return 0;
    if (fallback != nullptr) *fallback = 0;
    orvane_software_frame_clear(frame, backdrop_colour(presentation));
    if (!back_sky(scene, presentation, frame)) {
        std::fprintf(stderr, "race scene sky failed\n");
        return 0;
    }
    if (scene->scene_3d != nullptr) {
        std::fprintf(stderr, "race scene 3D ground is not available in this build\n");
        return 0;
    }
    if (road(presentation, road_view, rows, row_count, frame) != ORVANE_ROAD_DRAWN) {
        std::fprintf(stderr, "race scene road failed\n");
        return 0;
    }
    return front_sky(scene, presentation, frame);
}

int collect_world_sprites(const world_sprite_context* context, world_sprite* queue, size_t* count) {
    const orvane_gp_race_presentation* p = context->presentation;
    const orvane_race_scene* scene = context->scene;
    for (orvane_hazard_renderer validate : orvane_hazard_renderers)
        if (!validate(scene, p, context->camera, context->projection, context->frame, -1)) return 0;
    if (!render_course_scenery(scene, context->camera, context->projection, context->frame, p, -1, 0)) return 0;
    for (uint64_t i = 0; i < ORVANE_FANTEL_ATTACK_SLOTS; ++i) {
        const orvane_fantel_attack& a = p->fantel_attacks[i];
        if (a.active && a.visible &&
            !world_sprite_add(queue, count, context, WORLD_SPRITE_FANTEL_ATTACK, i, a.x_q16, a.y_q16))
            return 0;
    }
    if (!add_items(queue, count, context, WORLD_SPRITE_GREEN_SHELL, p->green_shells) ||
        !add_items(queue, count, context, WORLD_SPRITE_BANANA, p->bananas) ||
        !add_items(queue, count, context, WORLD_SPRITE_RED_SHELL, p->red_shells))
        return 0;
    // Hazards from the last instance of each family to the first.
    for (uint32_t family = 0; family < ORVANE_HAZARD_RENDERERS; ++family)
        for (uint64_t k = orvane_hazard_family_count(p, family); k-- > 0;) {
            int32_t x = 0, y = 0;
            if (!orvane_hazard_family_position(p, family, k, &x, &y) ||
                !world_sprite_add(queue, count, context, WORLD_SPRITE_LAVA_BUBBLE + family, k, x, y))
                return 0;
        }

    // Scenery: live props when the presentation carries one per instance, else the list's own.
    const uint64_t scenery_count = scene->scenery != nullptr ? scene->scenery->entry_count : 0;
    const bool live = p->props.count == scenery_count && scenery_count <= ORVANE_COURSE_PROPS_MAX;
    for (uint64_t i = scenery_count; i-- > 0;) {
        if (live) {
            const orvane_course_prop& prop = p->props.props[i];
            if (course_prop_has_rider(&prop) &&
                !world_sprite_add(queue, count, context, WORLD_SPRITE_SCENERY_RIDER, i, prop.rider_x, prop.rider_y))
                return 0;
            if (!world_sprite_add(queue, count, context, WORLD_SPRITE_SCENERY, i, prop.x_q16, prop.y_q16)) return 0;
        } else {
            const orvane_scenery_entry& e = scene->scenery->entries[i];
            if (!world_sprite_add(queue, count, context, WORLD_SPRITE_SCENERY, i, e.x_q16, e.y_q16)) return 0;
        }
    }

    if (scene->item_box != nullptr) {
        const uint64_t boxes = std::min<uint64_t>(p->item_box_count, ORVANE_PRESENTATION_ITEM_BOXES);
        for (uint64_t i = boxes; i-- > 0;) {
            const orvane_presentation_item_box& box = p->item_boxes[i];
            if (box.visible && !world_sprite_add(queue, count, context, WORLD_SPRITE_ITEM_BOX, i, box.x, box.y))
                return 0;
        }
    }
    if (context->player_visible && p->lightning_shown &&
        !world_sprite_add(queue, count, context, WORLD_SPRITE_LIGHTNING, 0, p->player_x, p->player_y))
        return 0;
    return 1;
}

int render_world_sprites(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                         const orvane_race_camera* camera, const orvane_camera_projection* projection,
                         orvane_software_frame* frame, const orvane_world_sprite_player* player) {
    if (scene == nullptr || presentation == nullptr || camera == nullptr || projection == nullptr ||
        frame == nullptr || player == nullptr)
        return 0;
    const world_sprite_context context{scene,          presentation,   camera,
                                       projection,     frame,          player->ground,
                                       player->anchor, player->precise_anchor, player->visible,
                                       player->lift,   player->kart_offset};
    world_sprite queue[ORVANE_WORLD_SPRITE_CAPACITY];
    size_t count = 0;
    if (!collect_world_sprites(&context, queue, &count) || !add_racer_sprites(&context, queue, &count)) return 0;
    world_sprite_sort(queue, count);
    return world_sprite_draw_queue(&context, queue, count);
}
