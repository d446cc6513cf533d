#include "present2d/world_sprites.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "base/diagnostic.h"
#include "present2d/hazard_sprites.h"
#include "present2d/scenery_sprites.h"
#include "present2d/sky_layers.h"
#include "scene3d/scene_3d.h"

namespace {

constexpr uint32_t k_plain_backdrop = 0x101828;

uint32_t backdrop_colour(const orvane_gp_race_presentation* p) {
    if (p->plain_backdrop) return p->white_backdrop ? 0xFFFFFFu : 0u;
    if (p->ambient.palette_valid) return color_to_rgb(p->ambient.palette[0]);
    return k_plain_backdrop;
}

int back_sky(const orvane_race_scene* scene, const orvane_gp_race_presentation* p, orvane_software_frame* frame,
             orvane_row_band band) {
    const int16_t h = static_cast<int16_t>(p->camera_heading);
    if (p->sky.sky_view_initialized) return orvane_sky_render_motion_back(scene->sky, frame, &p->sky, band);
    if (p->plain_backdrop) {
        if (p->finish_view) return orvane_sky_render_middle_yaw(scene->sky, frame, h, band);
        return orvane_sky_render_middle(scene->sky, frame, 0, 0, band) &&
               orvane_sky_render_front(scene->sky, frame, 0, 0, band);
    }
    if (p->finish_view) return orvane_sky_render_race_back(scene->sky, frame, h, band);
    return orvane_sky_render(scene->sky, frame, 0, 0, band);
}

int road(const orvane_gp_race_presentation* p, const orvane_road_view* road, const orvane_affine_row* rows,
         size_t row_count, orvane_software_frame* frame, orvane_row_band band, uint8_t* covered = nullptr) {
    if (p->sky.sky_view_initialized)
        return orvane_road_render_motion(road, rows, row_count, frame, &p->sky, band, covered);
    if (p->finish_view) return orvane_road_render_result_offset(road, rows, row_count, frame, 0, band, covered);
    return orvane_road_render(road, rows, row_count, frame, band, covered);
}

int front_sky(const orvane_race_scene* scene, const orvane_gp_race_presentation* p, orvane_software_frame* frame,
              orvane_row_band band) {
    if (p->sky.sky_view_initialized) return orvane_sky_render_motion_front(scene->sky, frame, &p->sky, band);
    if (p->finish_view)
        return orvane_sky_render_race_front(scene->sky, frame, static_cast<int16_t>(p->camera_heading), band);
    return 1;
}

// The background of one band of logical rows. Every band meets the same checks, so all of them
// fail at the same step or none does, and the frame holds what one pass over all rows would.
// With a 3D ground the pass is split in two around it: the back layers, then the front sky.
enum background_step { BACKGROUND_DRAWN,
                       BACKGROUND_SKY,
                       BACKGROUND_ROAD,
                       BACKGROUND_FRONT };
enum background_part { BACKGROUND_WHOLE,
                       BACKGROUND_BEHIND_GROUND,
                       BACKGROUND_OVER_GROUND };

struct background_job {
    const orvane_race_scene* scene;
    const orvane_gp_race_presentation* presentation;
    const orvane_road_view* road;
    const orvane_affine_row* rows;
    size_t row_count;
    orvane_software_frame* frame;
    background_part part;
    std::atomic<int> failed;  // a background_step
};

// Whether the front sky is one of the layers stacked over the backdrop (see stacked_rows).
bool front_stacked(const background_job& j) {
    return j.part == BACKGROUND_WHOLE && j.presentation->sky.sky_view_initialized;
}

// Logical rows from the top whose backdrop and sky layers are drawn in one pass front to back
// (the layers behind an opaque pixel are never read); 0 where the sky is drawn layer by layer.
size_t stacked_rows(const background_job& j) {
    const orvane_gp_race_presentation* p = j.presentation;
    if (p->sky.sky_view_initialized) return orvane_sky_motion_over_rows(&p->sky, j.frame, front_stacked(j));
    return p->finish_view ? 0 : j.frame->height;
}

// The stacked rows of a band: 1 drawn, 0 nothing drawn (the band is drawn layer by layer then).
int stacked_sky(const background_job& j, orvane_row_band band) {
    const orvane_gp_race_presentation* p = j.presentation;
    const uint32_t backdrop = backdrop_colour(p);
    if (p->sky.sky_view_initialized)
        return orvane_sky_render_motion_over(j.scene->sky, j.frame, &p->sky, front_stacked(j), backdrop, band);
    if (p->plain_backdrop) return orvane_sky_render_middle_front_over(j.scene->sky, j.frame, 0, 0, backdrop, band);
    return orvane_sky_render_over(j.scene->sky, j.frame, 0, 0, backdrop, band);
}

// The backdrop, back sky and (unless the ground is 3D) road of a band.
background_step back_rows(const background_job& j, orvane_row_band band) {
    orvane_software_frame* frame = j.frame;
    const size_t stacked = std::clamp(stacked_rows(j), band.first, std::max(band.first, band.last));
    orvane_row_band layered = band;
    if (stacked > band.first && stacked_sky(j, orvane_row_band{band.first, stacked})) layered.first = stacked;
    // The other rows cleared through a view of just those rows.
    orvane_software_frame rows_view = *frame;
    const size_t s = orvane_software_frame_scale(frame), stride = orvane_software_frame_stride(frame);
    rows_view.pixels += std::min(layered.first, frame->height) * s * stride;
    rows_view.height = layered.last > layered.first ? layered.last - layered.first : 0;
    rows_view.stride = stride;
    rows_view.row_clip = 0;  // its rows count from its own top; the background keeps to its band
    orvane_software_frame_clear(&rows_view, backdrop_colour(j.presentation));
    if (!back_sky(j.scene, j.presentation, frame, layered)) return BACKGROUND_SKY;
    if (j.part == BACKGROUND_BEHIND_GROUND) return BACKGROUND_DRAWN;
    if (road(j.presentation, j.road, j.rows, j.row_count, frame, band) != ORVANE_ROAD_DRAWN) return BACKGROUND_ROAD;
    return BACKGROUND_DRAWN;
}

// Logical rows the road is drawn ahead of the sky at a time (covered needs a byte per physical row).
constexpr size_t k_cover_rows = 32;

// As back_rows, but the road is drawn first: a logical row whose physical rows the road wrote
// whole and opaque keeps it, and only the other rows get the backdrop, the sky and the road
// again (the road over them is the same picture as before). A sky or road that fails leaves the
// whole band to back_rows, so every band fails at the same step and draws what it drew before.
background_step back_rows_road_first(const background_job& j, orvane_row_band band) {
    // An empty band of rows meets the sky's checks and draws nothing.
    if (!back_sky(j.scene, j.presentation, j.frame, orvane_row_band{0, 0})) return back_rows(j, band);
    const size_t s = orvane_software_frame_scale(j.frame);
    uint8_t covered[k_cover_rows * 8];
    const size_t last = std::min(band.last, j.frame->height);
    for (size_t top = band.first; top < last; top += k_cover_rows) {
        const orvane_row_band part{top, std::min(last, top + k_cover_rows)};
        if (road(j.presentation, j.road, j.rows, j.row_count, j.frame, part, covered) != ORVANE_ROAD_DRAWN)
            return back_rows(j, band);
        for (size_t r = part.first; r < part.last;) {
            const auto hidden = [&](size_t row) {
                const uint8_t* c = covered + (row - part.first) * s;
                return std::all_of(c, c + s, [](uint8_t v) { return v != 0; });
            };
            if (hidden(r)) {
                ++r;
                continue;
            }
            size_t end = r + 1;
            while (end < part.last && !hidden(end)) ++end;
            if (back_rows(j, orvane_row_band{r, end}) != BACKGROUND_DRAWN) return back_rows(j, band);
            r = end;
        }
    }
    return BACKGROUND_DRAWN;
}

background_step background_rows(const background_job& j, orvane_row_band band) {
    orvane_software_frame* frame = j.frame;
    if (j.part != BACKGROUND_OVER_GROUND) {
        // A blended road shows the sky beneath it.
        const bool road_hides = j.part == BACKGROUND_WHOLE &&
                                !(j.presentation->sky.sky_view_initialized && j.presentation->sky.sky_road_mode == 3) &&
                                frame->scale <= 8;
        const background_step step = road_hides ? back_rows_road_first(j, band) : back_rows(j, band);
        if (step != BACKGROUND_DRAWN) return step;
    }
    // Rows whose front sky was stacked with the rest get only the front's checks. The stacking
    // refuses a band only where a check of its back or front sky fails, which fails the band.
    orvane_row_band front = band;
    if (front_stacked(j)) front.first = std::clamp(stacked_rows(j), band.first, std::max(band.first, band.last));
    return front_sky(j.scene, j.presentation, frame, front) ? BACKGROUND_DRAWN : BACKGROUND_FRONT;
}

void background_chunk(void* context, size_t first, size_t last) {
    auto* j = static_cast<background_job*>(context);
    const background_step step = background_rows(*j, orvane_row_band{first, last});
    if (step != BACKGROUND_DRAWN) j->failed.store(step, std::memory_order_relaxed);
}

// The 3D ground's rows, blend and horizon for this frame; false for a sky view out of range.
struct ground_rows {
    size_t first;
    size_t limit;
    uint16_t word;  // blend source in the low byte, destination in the high byte
    double horizon;
};

constexpr uint16_t k_ground_plain = 16;
constexpr uint16_t k_ground_blended = 1549;  // 13/16 of the ground over 6/16 of the sky

bool ground_rows_of(const orvane_gp_race_presentation* p, const orvane_software_frame* frame,
                    const orvane_race_camera* camera, ground_rows* out) {
    const size_t s = orvane_software_frame_scale(frame);
    out->limit = std::min<size_t>(frame->height, 160) * s;
    out->word = k_ground_plain;
    if (!p->sky.sky_view_initialized) {
        out->first = (p->finish_view ? 74 : 64) * s;
        out->horizon = static_cast<double>(s) * camera->row_offset;
        return true;
    }
    if (frame->scale > 8) return false;
    const int32_t first = orvane_sky_motion_road_first_row(&p->sky, static_cast<uint32_t>(s));
    if (first < 0) return false;
    out->first = static_cast<size_t>(first);
    if (p->sky.sky_road_mode == 3) out->word = k_ground_blended;
    out->horizon = static_cast<double>(first) - 74.0 * static_cast<double>(s);
    return true;
}

// Draws the road through the 3D scene: a ground status (0 drawn, 3 fall back to the road plane).
int draw_ground_3d(orvane_scene_3d* scene_3d, const orvane_road_view* road_view, const ground_rows& g,
                   const orvane_race_camera* camera, const orvane_camera_projection* projection) {
    if (road_view == nullptr) return ORVANE_RACE_GROUND_3D_UNUSABLE;
    const orvane_race_ground_3d_map map{road_view->map, road_view->map_size, road_view->width,
                                        road_view->height, road_view->tiles, road_view->tiles_size,
                                        road_view->palette, road_view->palette_size};
    scene_3d->band_start = g.first;
    scene_3d->band_end = g.limit;
    scene_3d->blend_source = static_cast<uint8_t>(g.word & 0xFF);
    scene_3d->blend_destination = static_cast<uint8_t>(g.word >> 8);
    const int status = orvane_race_ground_3d_render(scene_3d, &map, camera, projection, g.horizon, 1.0, 65535.0);
    scene_3d->band_start = 0;
    scene_3d->band_end = scene_3d->height;
    scene_3d->blend_source = 16;
    scene_3d->blend_destination = 0;
    return status;
}

// Logical rows per chunk of the background on the row workers: small enough that the sky-only
// rows at the top and the road rows below share out evenly.
constexpr size_t k_background_chunk = 8;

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
    ground_rows ground{};
    if (scene->scene_3d != nullptr && !ground_rows_of(presentation, frame, camera, &ground)) return 0;
    background_job job{scene,
                       presentation,
                       road_view,
                       rows,
                       row_count,
                       frame,
                       scene->scene_3d != nullptr ? BACKGROUND_BEHIND_GROUND : BACKGROUND_WHOLE,
                       {BACKGROUND_DRAWN}};
    // Only a scaled frame has rows enough to be worth sharing out.
    orvane_scene_3d* workers = orvane_software_frame_scale(frame) >= 2 ? scene->row_workers : nullptr;
    const auto run = [&] {
        if (frame->pixels != nullptr && frame->height != 0)
            orvane_scene_3d_run_rows(workers, frame->height, k_background_chunk, background_chunk, &job);
        else
            background_chunk(&job, 0, frame->height);
    };
    run();
    if (job.part == BACKGROUND_BEHIND_GROUND && job.failed.load(std::memory_order_relaxed) == BACKGROUND_DRAWN) {
        const int status = draw_ground_3d(scene->scene_3d, road_view, ground, camera, projection);
        if (status == ORVANE_RACE_GROUND_3D_NO_CAMERA) {
            // This view cannot have the 3D ground: the whole background again with the road plane.
            orvane_race_scene flat = *scene;
            flat.scene_3d = nullptr;
            if (fallback != nullptr) *fallback = 1;
            return render_scene_background(&flat, presentation, road_view, rows, row_count, frame, camera, projection,
                                           nullptr);
        }
        if (status != ORVANE_RACE_GROUND_3D_DRAWN) {
            orvane_diagnostic_printf("race scene 3D ground failed: status=%d map=%zux%zu\n", status,
                                     road_view != nullptr ? road_view->width : size_t{0},
                                     road_view != nullptr ? road_view->height : size_t{0});
            return 0;
        }
        job.part = BACKGROUND_OVER_GROUND;
        run();
    }
    switch (job.failed.load(std::memory_order_relaxed)) {
        case BACKGROUND_SKY:
            orvane_diagnostic_printf("race scene sky failed\n");
            return 0;
        case BACKGROUND_ROAD:
            orvane_diagnostic_printf("race scene road failed\n");
            return 0;
        case BACKGROUND_FRONT:
            return 0;
        default:
            return 1;
    }
}

int collect_world_sprites(const world_sprite_context* context, world_sprite* queue, size_t* count) {
    const orvane_gp_race_presentation* p = context->presentation;
    const orvane_race_scene* scene = context->scene;
    for (orvane_hazard_renderer validate : orvane_hazard_renderers)
        if (!validate(scene, p, context->camera, context->projection, context->frame, -1)) return 0;
    if (!render_course_scenery(scene, context->camera, context->projection, context->frame, p, -1, 0)) return 0;
    // Shells, bananas, the Fantel attack and the lightning flash come from the item art, which a
    // scene may lack: they are left out then, and the rest of the race is still drawn.
    const bool item_art = scene->item_art != nullptr;
    for (uint64_t i = 0; item_art && i < ORVANE_FANTEL_ATTACK_SLOTS; ++i) {
        const orvane_fantel_attack& a = p->fantel_attacks[i];
        if (a.active && a.visible &&
            !world_sprite_add(queue, count, context, WORLD_SPRITE_FANTEL_ATTACK, i, a.x_q16, a.y_q16))
            return 0;
    }
    if (item_art && (!add_items(queue, count, context, WORLD_SPRITE_GREEN_SHELL, p->green_shells) ||
                     !add_items(queue, count, context, WORLD_SPRITE_BANANA, p->bananas) ||
                     !add_items(queue, count, context, WORLD_SPRITE_RED_SHELL, p->red_shells)))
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
    if (item_art && context->player_visible && p->lightning_shown &&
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
    const world_sprite_context context{scene, presentation, camera,
                                       projection, frame, player->ground,
                                       player->anchor, player->precise_anchor, player->visible,
                                       player->lift, player->kart_offset};
    world_sprite queue[ORVANE_WORLD_SPRITE_CAPACITY];
    size_t count = 0;
    if (!collect_world_sprites(&context, queue, &count) || !add_racer_sprites(&context, queue, &count)) return 0;
    world_sprite_sort(queue, count);
    return world_sprite_draw_queue(&context, queue, count);
}
