/*
 * Offers bound 3D models in place of kart and scenery billboards, draws a racer's balloons and
 * builds the pose map of a walking bomb. A driver goes from render_driver_model through
 * driver_model_placement to render_bound_model, which looks up the catalog, turns the horizon row
 * into a raster projection and calls the model renderer with model_anchor_geometry as its sizing
 * callback. A 0 from that path leaves the billboard to the caller, while a 0 from the balloon and
 * bomb helpers means refused input. Besides pixels, the state this code itself keeps between calls
 * is the 3D scene's fallback_reported flag.
 */
#include "present2d/sprite_math.h"
#include "present2d/racer_models.h"

#include <cstdio>

#include "base/diagnostic.h"
#include "present2d/character_sprite.h"
#include "present2d/race_presentation.h"
#include "present2d/race_scene.h"
#include "scene3d/model_render.h"

namespace {

// Balloons 1 and 2 are turned 6144 of 65536, or 33.75 degrees, to either side of balloon 0.
constexpr int16_t k_angle_offsets[ORVANE_BALLOONS_MAX] = {0, 6144, -6144};
// Steps in a bob cycle of 256, different for each balloon so that they do not rise and fall
// together.
constexpr uint8_t k_bob_phases[ORVANE_BALLOONS_MAX] = {32, 0, 64};

// Sine of a 16-bit angle: the angle read signed, divided by 64 toward zero, masked to 10 bits.
int64_t angle_sine(const int32_t* sine, uint16_t angle) {
    // The division truncates where a shift would round down: angle -63 reads entry 0, not 1023.
    // The mask then wraps negative results, so -6144 / 64 = -96 reads entry 928.
    return sine[(static_cast<int16_t>(angle) / 64) & 1023];
}

// Rounds up for a >= 0 and b > 0 only.
int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }

// The character projection a bound model is sized by: the sprite's frame steps and lift.
struct model_anchor_context {
    const orvane_software_frame* frame;
    const orvane_character_depth_bands* bands;
};

int model_anchor_geometry(const void* context, const orvane_projected_point* point, uint16_t scale, uint16_t scale_x,
                          uint16_t scale_y, int32_t argument, orvane_model_sprite_frame* out) {
    const auto* c = static_cast<const model_anchor_context*>(context);
    orvane_character_sprite_geometry g{};
    // Only the low byte of the argument counts, read signed, so 255 becomes -1. A refused
    // projection leaves out unwritten; a size of zero still succeeds, with the first output field
    // 0.
    if (!orvane_character_projection_geometry(c->frame, c->bands, point, scale, scale_x, scale_y,
                                              static_cast<int8_t>(argument), &g))
        return 0;
    *out = {static_cast<uint8_t>(g.size != 0 ? 1 : 0), g.step_x, g.step_y, g.lift};
    return 1;
}

}  // namespace

int64_t bound_model_horizon_row(const orvane_gp_race_presentation* presentation, const orvane_race_camera* camera,
                                const orvane_software_frame* frame) {
    // render_bound_model relies on this -1 for a null camera: it reads the camera only once the
    // row is known to be 0 or more.
    if (presentation == nullptr || camera == nullptr || frame == nullptr) return -1;
    const int64_t s = sprite_frame_scale(frame);
    const orvane_presentation_camera_view v = orvane_presentation_camera_view_of(*presentation);
    if (v.sky_view_valid == 0) return s * (camera->row_offset + 74);
    if (frame->scale > 8 || v.sky_smooth_line > 1 || v.sky_moving_line > 1) return -1;
    // A moving line takes precedence over the fixed road line, and each is range-checked only on
    // its own branch.
    if (v.sky_moving_line != 0) {
        if (v.sky_moving_row > 160 || v.sky_moving_row_q16 > (160 << 16)) return -1;
        // The fractional row is scaled before it is rounded up: row 70.25 at scale 2 is 140.5 and
        // gives 141, where the whole-row path below gives 140.
        if (frame->scale >= 2 && v.sky_smooth_line != 0)
            return (static_cast<int64_t>(v.sky_moving_row_q16) * s + 0xFFFF) >> 16;
        return s * v.sky_moving_row;
    }
    if (v.sky_road_line > 160) return -1;
    return s * v.sky_road_line;
}

int render_bound_model(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                       const orvane_race_camera* camera, const orvane_camera_projection* projection,
                       orvane_software_frame* frame, uint32_t kind, uint32_t target, uint32_t bank, uint32_t pose,
                       const orvane_model_placement* placement) {
    if (scene == nullptr || scene->scene_3d == nullptr || scene->model_catalog == nullptr || placement == nullptr ||
        frame == nullptr)
        return 0;
    const orvane_model_catalog_entry* entry = orvane_model_catalog_find(scene->model_catalog, kind, target, bank, pose);
    if (entry == nullptr) return 0;  // nothing bound: the billboard is the art
    int drawn = 0;
    const int64_t horizon = bound_model_horizon_row(presentation, camera, frame);
    if (horizon >= 0 && projection != nullptr) {
        const double s = static_cast<double>(sprite_frame_scale(frame));
        // Everything is in physical pixels. The centre moves by the horizon's distance from row
        // 74: at scale 2 with screen_y 80 and horizon 160 it is 160 + 160 - 148 = 172.
        const orvane_scene_3d_projection raster{1024.0 * s,
                                                1024.0 * s,
                                                camera->screen_x * s,
                                                camera->screen_y * s + static_cast<double>(horizon) - 74.0 * s,
                                                1.0,
                                                65535.0};
        // Drivers over depth bands are sized by the character projection, as their sprites are.
        const uint8_t projected = placement->driver != 0 && scene->depth_bands != nullptr ? 1 : 0;
        const orvane_model_sprite_pose sprite{placement->x, placement->y, placement->height,
                                              placement->heading, placement->scale, placement->step_x,
                                              placement->step_y, placement->lift, projected,
                                              placement->lift_byte};
        // The anchor points at this local, so both are valid only until this function returns.
        const model_anchor_context context{frame, scene->depth_bands};
        const orvane_model_anchor anchor{model_anchor_geometry, &context};
        drawn = orvane_model_render(scene->scene_3d, entry, &sprite, camera, projection, &raster, &anchor, scene->sine,
                                    scene->sine_count);
    }
    // Reached only with a catalog entry in hand, so unbound art stays silent. A horizon of -1 or a
    // null projection counts as unavailable too, and the flag keeps the message from repeating for
    // every sprite and frame.
    if (drawn == 0 && scene->scene_3d->fallback_reported == 0) {
        scene->scene_3d->fallback_reported = 1;
        orvane_diagnostic_printf("race scene: model unavailable; using billboard (course=%u kind=%u target=%u art=%u "
                                 "pose=%u)\n",
                                 scene->course_id, kind, target, bank, pose);
    }
    return drawn;
}

orvane_model_placement driver_model_placement(int32_t x, int32_t y, int32_t height, uint16_t heading,
                                              uint16_t scale, int32_t step_x, int32_t step_y, uint8_t squashed,
                                              int8_t lift_byte, int32_t lift) {
    orvane_model_placement p{};
    p.x = x;
    p.y = y;
    p.height = height;
    p.heading = heading;
    p.scale = scale;
    // A caller's nonzero step wins over the squash, separately for each axis.
    p.step_x = step_x != 0 ? step_x : (squashed != 0 ? 224 : 256);
    p.step_y = step_y != 0 ? step_y : (squashed != 0 ? 384 : 256);
    // Shifted as unsigned because the lift may be negative: -3 rows become -196608 in 16.16.
    p.lift = static_cast<int32_t>(static_cast<uint32_t>(lift) << 16);
    p.lift_byte = lift_byte;
    p.driver = 1;
    return p;
}

int render_driver_model(const world_sprite_context* context, uint32_t target, int32_t x, int32_t y, int32_t height,
                        uint16_t heading, uint16_t scale, int32_t step_x, int32_t step_y, uint8_t squashed,
                        int8_t lift_byte, uint32_t pose, int32_t lift) {
    if (context == nullptr) return 0;
    const orvane_model_placement p =
        driver_model_placement(x, y, height, heading, scale, step_x, step_y, squashed, lift_byte, lift);
    return render_bound_model(context->scene, context->presentation, context->camera, context->projection,
                              context->frame, ORVANE_MODEL_BINDING_DRIVER, target, 0, pose, &p);
}

uint32_t balloon_sector(uint16_t camera_heading, uint16_t heading, uint32_t i) {
    // The cast wraps the difference to one turn. Adding 2048, half a sector, centres sector 0 on
    // angle 0, and the mask folds 16 back to 0. With equal headings the three balloons fall in
    // sectors 0, 2 and 15, all in front.
    const uint16_t g = static_cast<uint16_t>(camera_heading - heading + k_angle_offsets[i % ORVANE_BALLOONS_MAX]);
    return ((static_cast<uint32_t>(g) + 2048) >> 12) & 15;
}

int render_balloons(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                    orvane_software_frame* frame, const orvane_projected_point* point, int32_t lift,
                    uint16_t heading, uint32_t count, uint32_t pass) {
    // Checked before anything else, since the count bounds the indices into the three-entry
    // tables.
    if (count > ORVANE_BALLOONS_MAX) return 0;
    if (count == 0 || presentation == nullptr || presentation->battle == 0 || scene == nullptr ||
        scene->effect_art == nullptr || scene->effect_art->balloon.pixels == nullptr || point == nullptr ||
        point->depth == 0 || frame == nullptr || frame->pixels == nullptr || scene->sine == nullptr ||
        scene->sine_count < ORVANE_CAMERA_SINE_LENGTH)
        return 1;
    const orvane_native_image& image = scene->effect_art->balloon;
    const int64_t s = sprite_frame_scale(frame);
    const int64_t d = point->depth;
    // Depth 256 is life size. 65536 / d is truncated before the scale is applied, so offsets at
    // scale s are exact multiples of a coarser factor; reordering this would shift balloons by a
    // pixel.
    const int64_t k = (65536 / d) * s;
    const int64_t fw = static_cast<int64_t>(frame->width) * s, fh = static_cast<int64_t>(frame->height) * s;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t g = static_cast<uint16_t>(presentation->camera_heading - heading + k_angle_offsets[i]);
        // Must stay the same sum as balloon_sector, or a balloon would be drawn in a different
        // pass from the one that function implies.
        const uint32_t sector = ((static_cast<uint32_t>(g) + 2048) >> 12) & 15;
        const uint32_t balloon_pass = sector >= 4 && sector <= 12 ? 0 : 1;
        if (balloon_pass != pass) continue;
        // At depth 256 and scale 1, a sine value of 65536 gives 24 * 65536 * 256 / 2^24 = 24
        // pixels.
        const int64_t dx = 24 * angle_sine(scene->sine, g) * k / (int64_t{1} << 24);
        const int64_t b =
            3 * static_cast<int64_t>(scene->sine[((2 * (presentation->race_flags & 0xFF) + k_bob_phases[i]) & 255) * 4]);
        // Balloon 0 floats higher: 0x60000 * 256 / 2^24 is 6 rows at depth 256 and scale 1.
        const int64_t dy = (2 * b - (i == 0 ? 0x60000 : 0)) * k / (int64_t{1} << 24);
        const int64_t left = image.anchor_x * s * 256 / d + point->x * s + dx;
        const int64_t top = dy + (point->y + lift) * s + image.anchor_y * s * 256 / d;
        // Rounding up keeps the last partial column, and the texel index still stays inside the
        // image: 16 texels at depth 384 and scale 1 cover 11 columns, and column 10 reads texel 10
        // * 384 / 256 = 15.
        const int64_t width = ceil_div(image.width * s * 256, d), height = ceil_div(image.height * s * 256, d);
        for (int64_t r = top < 0 ? 0 : top; r < top + height && r < fh; ++r) {
            for (int64_t c = left < 0 ? 0 : left; c < left + width && c < fw; ++c) {
                const uint32_t texel = orvane_native_image_pixel(&image, static_cast<uint32_t>((c - left) * d / (s * 256)),
                                                                 static_cast<uint32_t>((r - top) * d / (s * 256)));
                if ((texel >> 24) != 0) orvane_software_frame_store_rgb_physical(frame, c, r, texel & 0xFFFFFF);
            }
        }
    }
    return 1;
}

int bomb_walk_view(orvane_character_asset* view, uint8_t* buffer, uint32_t walk_counter, int32_t speed, uint8_t pose,
                   int16_t turn) {
    if (view == nullptr || buffer == nullptr || view->sheet == nullptr || view->frame_table == nullptr ||
        view->frame_table_length != ORVANE_BOMB_POSE_MAP_LENGTH)
        return 0;
    const uint32_t low = pose & 63;
    // At the end poses 0 and 63 the turn's sign picks the phase; in between, bit 6 of the pose
    // does.
    const uint32_t phase = low != 0 && low != 63 ? (pose >> 6) & 1 : (turn >= 0 ? 1 : 0);
    // Speed shortens the first part of the step: speed 0 gives 10 ticks, 8 << 23 gives 6. The
    // threshold can go negative, so the comparison below is made in signed 64 bits.
    const int16_t threshold = static_cast<int16_t>(static_cast<int16_t>(20 - (speed >> 23)) / 2);
    const uint32_t odd = (static_cast<int64_t>(walk_counter) < threshold ? 1u : 0u) ^ phase;
    // The whole map is checked before the buffer is written. Entries must be even so that setting
    // bit 0 means the next frame, which must exist as well.
    for (uint32_t i = 0; i < ORVANE_BOMB_POSE_MAP_LENGTH; ++i) {
        const uint8_t entry = view->frame_table[i];
        if ((entry & 1) != 0 || static_cast<uint64_t>(entry) + 1 >= view->frame_count) return 0;
    }
    for (uint32_t i = 0; i < ORVANE_BOMB_POSE_MAP_LENGTH; ++i)
        buffer[i] = static_cast<uint8_t>(view->frame_table[i] | odd);
    // The view now borrows the buffer, which must outlive it. Start each call from a fresh view: a
    // map already on odd frames is refused.
    view->frame_table = buffer;
    return 1;
}
