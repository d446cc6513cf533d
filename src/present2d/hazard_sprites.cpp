/*
 * Draws the moving hazards of a course into a software frame, one instance per call, picked by its
 * index in its family. Most renderers turn an instance into a hazard_look and hand it to
 * render_family, which checks the instances, projects the asked one and draws it through the
 * scenery renderer. Thunderclouds walk their own list, and falling stars are rotated and
 * rasterised here pixel by pixel. A renderer returns 1 when nothing went wrong, even if nothing
 * was drawn, and 0 for bad data or missing inputs. The renderer table, the counts and the
 * positions share one family numbering, so a caller can use the same number with all three.
 */
#include "present2d/sprite_math.h"
#include "present2d/hazard_sprites.h"

#include <algorithm>

#include "pack/course_art.h"
#include "present2d/character_sprite.h"
#include "present2d/race_presentation.h"
#include "present2d/race_scene.h"
#include "present2d/scenery_sprites.h"

namespace {

// What a family's renderer reads of one instance.
struct hazard_look {
    // An inactive instance is skipped before its art index is checked, so stale data in a dead
    // slot does no harm.
    bool active;
    uint32_t art;  // art index byte
    uint8_t flip_vertical;
    uint8_t flip_horizontal;
    // Both scales are 256 unless a family's look function puts the instance's own values here.
    int32_t scale_x;
    int32_t scale_y;
};

// Borrowed pointers for one call. Camera and projection may be null: place() then reports failure
// and the instance is left out.
struct draw_inputs {
    const orvane_race_scene* scene;
    const orvane_race_camera* camera;
    const orvane_camera_projection* projection;
    orvane_software_frame* frame;
};

// Gives null for a missing scene or a missing art table, and also when the table has no entry for
// the family; callers with instances to draw treat null as a failure.
const orvane_actor_art* family_art(const orvane_race_scene* scene, uint32_t family) {
    return scene != nullptr && scene->course_actor_art != nullptr ? scene->course_actor_art[family] : nullptr;
}

// Projects an instance and lifts it by its height; false when either fails (the instance is then
// not drawn, which is no failure).
bool place(const draw_inputs& in, int32_t x, int32_t y, int32_t height, orvane_projected_point* point) {
    if (in.camera == nullptr || in.projection == nullptr) return false;
    if (orvane_camera_projection_project(in.camera, in.projection, x, y, point) != 0) return false;
    // The point is both input and output here, so the lift is applied in place to the projected
    // position.
    return orvane_camera_projection_body(point, height, point) == 0;
}

// The one-instance list through which an instance is drawn as pack art.
int draw_instance(const draw_inputs& in, const orvane_actor_art* art, uint32_t art_count, int32_t x, int32_t y,
                  int32_t height, const hazard_look& look) {
    orvane_projected_point point{};
    // An instance that cannot be placed counts as success, so the caller's walk goes on to check
    // the remaining instances.
    if (!place(in, x, y, height, &point)) return 1;
    orvane_scenery_entry instance{};
    instance.set_index = static_cast<uint8_t>(look.art);
    orvane_scenery_asset list{};
    // The list points at locals of this function, so it is valid for the duration of the render
    // call below and must not be kept.
    list.entries = &instance;
    list.entry_count = 1;
    list.image_sets = art;
    list.set_count = art_count;
    return render_projected_scenery_transform(in.scene, &list, &point, in.frame, 0, look.flip_vertical, look.scale_x,
                                              look.scale_y, look.flip_horizontal);
}

// The common walk: validate every active instance from the last to the first (only the asked
// one when `asked_only`), drawing the asked one on the way.
template <class Instance, class Look>
int render_family(const draw_inputs& in, const Instance* instances, uint64_t count, uint32_t family, uint32_t art_count,
                  uint32_t limit, bool asked_only, int64_t index, Look look_of) {
    // The count is checked before any instance is read, since the arrays hold at most the family
    // maximum. An empty family then succeeds even on a course that has no art for it.
    if (count > ORVANE_HAZARD_FAMILY_MAX) return 0;
    if (count == 0) return 1;
    const orvane_actor_art* art = family_art(in.scene, family);
    if (art == nullptr) return 0;
    // The decrement sits in the test so that the unsigned counter stops after index 0 instead of
    // wrapping: with a count of 3 it visits 2, 1, 0.
    for (uint64_t k = count; k-- > 0;) {
        // A negative index asks for no instance. The walk then draws nothing and, unless
        // asked_only is set, still validates every active instance.
        const bool asked = index >= 0 && static_cast<uint64_t>(index) == k;
        if (asked_only && !asked) continue;
        const Instance& e = instances[k];
        const hazard_look look = look_of(e);
        if (!look.active) continue;
        // The limit is the highest valid art index, one less than art_count in the calls below.
        // Because the walk runs downwards, a bad instance above the asked one fails the call
        // before drawing, while a bad one below it fails the call after the asked one is already
        // in the frame.
        if (look.art > limit) return 0;
        if (asked && draw_instance(in, art, art_count, e.x_q16, e.y_q16, e.height_q16, look) == 0) return 0;
    }
    return 1;
}

// Bit 0 of the flags marks a live instance. Families that flip or scale start from this look and
// overwrite single fields.
hazard_look plain_look(uint8_t flags, uint32_t art) { return {(flags & 1) != 0, art, 0, 0, 256, 256}; }

}  // namespace

// The 16-bit wrap turns a range test into one comparison: the result is 1 for yaws 16385 to 49152.
// For example 16385 + 0xBFFF wraps to 0, which passes, while 16384 gives 65535, which does not.
int seagull_mirrored(uint16_t camera_yaw) { return static_cast<uint16_t>(camera_yaw + 0xBFFF) < 32768 ? 1 : 0; }

// Each phase selects a bank of eight images; frames 0 to 3 take phase_a and later frames phase_b.
// Frame 5 with phase_b 3 gives 5 + 24 = 29. The largest value its caller allows is 7 + 64 = 71,
// the last of 72 images.
uint32_t thundercloud_art(uint8_t frame, uint8_t phase_a, uint8_t phase_b) {
    return frame + 8u * (frame < 4 ? phase_a : phase_b);
}

int render_lava_bubbles(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                        const orvane_race_camera* camera, const orvane_camera_projection* projection,
                        orvane_software_frame* frame, int64_t index) {
    if (presentation == nullptr) return 0;
    const auto& f = presentation->lava_bubbles;
    // The falling field itself is the art index, so a value above 1 in any live bubble fails the
    // call.
    return render_family({scene, camera, projection, frame}, f.instances, f.count, ORVANE_ACTOR_LAVA_BUBBLE, 2, 1,
                         false, index,
                         [](const orvane_hazard_lava_bubble& e) { return plain_look(e.flags, e.falling); });
}

int render_dolmars(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                   const orvane_race_camera* camera, const orvane_camera_projection* projection,
                   orvane_software_frame* frame, int64_t index) {
    if (presentation == nullptr) return 0;
    const auto& f = presentation->dolmars;
    // The art index is constant, so there is nothing to validate in the other instances and the
    // walk looks at the asked one alone.
    return render_family({scene, camera, projection, frame}, f.instances, f.count, ORVANE_ACTOR_DOLMAR, 1, 0, true,
                         index, [](const orvane_hazard_dolmar& e) { return plain_look(e.flags, 0); });
}

int render_crabs(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                 const orvane_race_camera* camera, const orvane_camera_projection* projection,
                 orvane_software_frame* frame, int64_t index) {
    if (presentation == nullptr) return 0;
    const auto& f = presentation->crabs;
    return render_family({scene, camera, projection, frame}, f.instances, f.count, ORVANE_ACTOR_CRAB, 4, 3, false,
                         index, [](const orvane_hazard_crab& e) {
                             hazard_look look = plain_look(e.flags, e.pose);
                             // A crab that was hit is drawn upside down with the art of its
                             // current pose.
                             look.flip_vertical = e.hit != 0 ? 1 : 0;
                             return look;
                         });
}

int render_seagulls(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                    const orvane_race_camera* camera, const orvane_camera_projection* projection,
                    orvane_software_frame* frame, int64_t index) {
    // The heading is read before the walk starts, so a null camera is a failure here, whereas in
    // families that do not read it a null camera merely leaves the instance undrawn.
    if (presentation == nullptr || camera == nullptr) return 0;
    const auto& f = presentation->seagulls;
    const uint16_t yaw = camera->heading;
    return render_family({scene, camera, projection, frame}, f.instances, f.count, ORVANE_ACTOR_SEAGULL, 3, 2, false,
                         index, [yaw](const orvane_hazard_seagull& e) {
                             hazard_look look = plain_look(e.flags, e.pose);
                             look.flip_vertical = e.knocked != 0 ? 1 : 0;
                             look.scale_y = e.vertical_scale;
                             look.scale_x = e.scale;
                             // Mirroring by camera yaw applies at a scale of exactly 256; at other
                             // scales the horizontal flip stays 0.
                             if (e.scale == 256) look.flip_horizontal = static_cast<uint8_t>(seagull_mirrored(yaw));
                             return look;
                         });
}

int render_cannonballs(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                       const orvane_race_camera* camera, const orvane_camera_projection* projection,
                       orvane_software_frame* frame, int64_t index) {
    if (presentation == nullptr) return 0;
    const auto& f = presentation->cannonballs;
    return render_family({scene, camera, projection, frame}, f.instances, f.count, ORVANE_ACTOR_CANNONBALL, 7, 6,
                         false, index, [](const orvane_hazard_cannonball& e) {
                             hazard_look look = plain_look(e.flags, e.pose);
                             // The two axes are scaled independently, so a cannonball can be
                             // stretched or flattened.
                             look.scale_x = e.scale_x;
                             look.scale_y = e.scale_y;
                             return look;
                         });
}

int render_gulpas(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                  const orvane_race_camera* camera, const orvane_camera_projection* projection,
                  orvane_software_frame* frame, int64_t index) {
    if (presentation == nullptr) return 0;
    const auto& f = presentation->gulpas;
    return render_family({scene, camera, projection, frame}, f.instances, f.count, ORVANE_ACTOR_GULPA, 5, 4, false,
                         index, [](const orvane_hazard_gulpa& e) {
                             hazard_look look = plain_look(e.flags, e.pose);
                             look.flip_vertical = e.knocked != 0 ? 1 : 0;
                             // The general scale goes to the width and the separate vertical scale
                             // to the height, as with the seagulls.
                             look.scale_x = e.scale;
                             look.scale_y = e.vertical_scale;
                             return look;
                         });
}

int render_snowmen(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                   const orvane_race_camera* camera, const orvane_camera_projection* projection,
                   orvane_software_frame* frame, int64_t index) {
    if (presentation == nullptr) return 0;
    const auto& f = presentation->snowmen;
    // A snowman's third word is its height.
    struct snowman_view {
        int32_t x_q16, y_q16, height_q16;
        uint8_t flags, pose;
    };
    // The walk reads a field called height_q16, which a snowman record does not offer under that
    // name, so the instances are copied into a view that has it.
    snowman_view views[ORVANE_HAZARD_FAMILY_MAX];
    // The clamp protects the local array during the copy. The unclamped count is still passed on
    // below, so render_family refuses an oversized family instead of drawing part of it.
    const uint64_t n = std::min<uint64_t>(f.count, ORVANE_HAZARD_FAMILY_MAX);
    for (uint64_t k = 0; k < n; ++k) {
        const orvane_hazard_snowman& e = f.instances[k];
        views[k] = {e.x_q16, e.y_q16, static_cast<int32_t>(e.spare), e.flags, e.pose};
    }
    return render_family({scene, camera, projection, frame}, views, f.count, ORVANE_ACTOR_SNOWMAN, 2, 1, false, index,
                         [](const snowman_view& e) { return plain_look(e.flags, e.pose); });
}

int render_mice(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                const orvane_race_camera* camera, const orvane_camera_projection* projection,
                orvane_software_frame* frame, int64_t index) {
    if (presentation == nullptr || camera == nullptr) return 0;
    const auto& f = presentation->mice;
    // The count checks are repeated ahead of the sine check, so that a course without mice
    // succeeds even when the scene has no sine table.
    if (f.count > ORVANE_HAZARD_FAMILY_MAX) return 0;
    if (f.count == 0) return 1;
    if (scene == nullptr || scene->sine == nullptr || scene->sine_count < ORVANE_CAMERA_SINE_LENGTH) return 0;
    const int32_t* sine = scene->sine;
    // The signed heading divided by 64 gives a table step from -512 to 511, and the mask wraps it
    // into 1024 entries. Heading 16384 gives k = 256, so sn reads entry 256 and c, a quarter turn
    // away, reads entry 0.
    const int32_t k = static_cast<int16_t>(camera->heading) / 64;
    const int64_t c = sine[(256 - k) & 1023], sn = sine[k & 1023];
    return render_family({scene, camera, projection, frame}, f.instances, f.count, ORVANE_ACTOR_MOUSE, 2, 1, false,
                         index, [c, sn](const orvane_hazard_mouse& e) {
                             hazard_look look = plain_look(e.flags, e.pose);
                             // Bit 15 of the scale word is used as a flag for drawing upside down;
                             // the word does not change the drawn size.
                             look.flip_vertical = (e.scale & 0x8000) != 0 ? 1 : 0;
                             // Code 0x8001 keeps the horizontal flip at 0 whatever the velocity
                             // is.
                             if (e.code != 0x8001) {
                                 const int64_t vx = e.start_velocity_x / 256, vy = e.start_velocity_y / 256;
                                 // The first comparison asks whether c * vx + sn * vy is negative,
                                 // the sign of the velocity along an axis turned with the camera.
                                 // A mouse with alert 0 gets the opposite answer: a sum of -500
                                 // flips it when alert is set and leaves it unflipped when alert
                                 // is 0.
                                 look.flip_horizontal = ((c * vx < (-vy) * sn) != (e.alert == 0)) ? 1 : 0;
                             }
                             return look;
                         });
}

int render_thunderclouds(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                         const orvane_race_camera* camera, const orvane_camera_projection* projection,
                         orvane_software_frame* frame, int64_t index) {
    if (presentation == nullptr) return 0;
    const auto& f = presentation->thunderclouds;
    if (f.count > ORVANE_HAZARD_FAMILY_MAX) return 0;
    if (f.count > 0 && family_art(scene, ORVANE_ACTOR_THUNDERCLOUD) == nullptr) return 0;
    // Stages 0 to 8 give nine banks of eight images, 72 in all. They are checked before the
    // empty-family return, so a bad stage fails even without clouds.
    if (f.strike_stage[0] > 8 || f.strike_stage[1] > 8) return 0;
    if (f.count == 0) return 1;
    const uint8_t a = f.strike_stage[0], b = f.strike_stage[1];
    // The pose byte (at most 7) is checked; the art index adds the phase's bank of 8.
    struct cloud_view {
        int32_t x_q16, y_q16, height_q16;
        uint8_t flags, pose;
    };
    cloud_view views[ORVANE_HAZARD_FAMILY_MAX];
    for (uint64_t k = 0; k < f.count; ++k) {
        const orvane_hazard_thundercloud& e = f.instances[k];
        views[k] = {e.x_q16, e.y_q16, e.height_q16, e.flags, e.pose};
    }
    const orvane_actor_art* art = family_art(scene, ORVANE_ACTOR_THUNDERCLOUD);
    const draw_inputs in{scene, camera, projection, frame};
    // This walk repeats the order and skip rules of render_family but tests the pose before the
    // bank is added. A pose of 12 at stage 0 would otherwise pass as art 12, an image of another
    // bank.
    for (uint64_t k = f.count; k-- > 0;) {
        const cloud_view& e = views[k];
        if ((e.flags & 1) == 0) continue;
        if (e.pose > 7) return 0;
        if (index < 0 || static_cast<uint64_t>(index) != k) continue;
        const hazard_look look = plain_look(e.flags, thundercloud_art(e.pose, a, b));
        if (draw_instance(in, art, 72, e.x_q16, e.y_q16, e.height_q16, look) == 0) return 0;
    }
    return 1;
}

int render_penguins(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                    const orvane_race_camera* camera, const orvane_camera_projection* projection,
                    orvane_software_frame* frame, int64_t index) {
    if (presentation == nullptr) return 0;
    const auto& f = presentation->penguins;
    return render_family({scene, camera, projection, frame}, f.instances, f.count, ORVANE_ACTOR_PENGUIN, 6, 5, false,
                         index, [](const orvane_hazard_penguin& e) {
                             hazard_look look = plain_look(e.flags, e.pose);
                             // As with the mice, bit 15 of the scale word turns the sprite upside
                             // down and the size stays at 256.
                             look.flip_vertical = (e.scale & 0x8000) != 0 ? 1 : 0;
                             return look;
                         });
}

int render_fantels(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                   const orvane_race_camera* camera, const orvane_camera_projection* projection,
                   orvane_software_frame* frame, int64_t index) {
    if (presentation == nullptr || camera == nullptr) return 0;
    const auto& f = presentation->fantels;
    const uint16_t yaw = camera->heading;
    return render_family({scene, camera, projection, frame}, f.instances, f.count, ORVANE_ACTOR_FANTEL, 2, 1, true,
                         index, [yaw](const orvane_hazard_fantel& e) {
                             hazard_look look =
                                 plain_look(e.flags, (static_cast<uint16_t>(e.art_word - yaw) & 0x8000) != 0 ? 1 : 0);
                             look.flip_vertical = (e.vertical_scale & 0x8000) != 0 ? 1 : 0;
                             return look;
                         });
}

int render_falling_stars(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                         const orvane_race_camera* camera, const orvane_camera_projection* projection,
                         orvane_software_frame* frame, int64_t index) {
    if (presentation == nullptr) return 0;
    const auto& f = presentation->falling_stars;
    if (f.count > ORVANE_HAZARD_FAMILY_MAX) return 0;
    if (f.count == 0) return 1;
    const orvane_actor_art* table = family_art(scene, ORVANE_ACTOR_FALLING_STAR);
    if (table == nullptr || scene->sine == nullptr || scene->sine_count < ORVANE_CAMERA_SINE_LENGTH) return 0;
    const draw_inputs in{scene, camera, projection, frame};
    for (uint64_t k = f.count; k-- > 0;) {
        const orvane_hazard_falling_star& e = f.instances[k];
        if ((e.flags & 1) == 0) continue;
        // Every live star reached by the walk must have one of five poses and a nonzero scale,
        // whether or not it is the asked one.
        if (e.pose > 4 || e.scale == 0) return 0;
        if (index < 0 || static_cast<uint64_t>(index) != k) continue;
        // The frame is needed from here on, so a call that asks for no instance can validate the
        // family without one.
        if (frame == nullptr || frame->pixels == nullptr) return 0;
        orvane_projected_point point{};
        if (!place(in, e.x_q16, e.y_q16, e.height_q16, &point)) continue;
        const int64_t g = point.depth;
        // These bounds are in unscaled frame units, with 64 units of margin at the sides. A star
        // outside them, or with a depth outside 128 to 4096, is skipped without failing.
        if (point.x < -64 || point.x > static_cast<int64_t>(frame->width) + 64 || point.y > 224 || g < 128 ||
            g > 4096)
            continue;
        const uint32_t band = scenery_band(point.depth);
        const orvane_actor_art& art = table[e.pose];
        // The depth and the band's image kind give the texture step. Depth 1024 gives 896, kind 1
        // halves it to 448, and a scale of 256 makes h = 114688. A larger e.scale therefore draws
        // a smaller star.
        const int64_t h = static_cast<int64_t>(e.scale) * (((g * 224) / 256) >> (art.image_kinds[band] & 3));
        // Below 256 the step w would be 0, and the corner computation divides by it.
        if (h <= 255) continue;
        const orvane_native_image& img = art.images[band];
        if (img.width == 0 || img.height == 0) return 0;
        // w is the number of image texels crossed in 256 unscaled pixels: 256 draws the image at
        // its own size, and 448 at about 0.57 of it.
        const int64_t w = h / 256;
        const orvane_native_image* tex = scenery_texture(&art, band, frame, w * 65536, w * 65536);
        const uint32_t a = e.spin_angle / 64;
        // Adding 256 entries, a quarter of the 1024-entry table, turns the sine lookup into a
        // cosine.
        const int64_t sn = scene->sine[a & 1023], cs = scene->sine[(a + 256) & 1023];
        // A frame scale of 0 counts as 1. The loops below run in physical pixels, which are the
        // unscaled ones times s.
        const int64_t s = frame->scale == 0 ? 1 : frame->scale;
        const int64_t fw = static_cast<int64_t>(frame->width) * s, fh = static_cast<int64_t>(frame->height) * s;
        int64_t min_x = INT64_MAX, max_x = INT64_MIN, min_y = INT64_MAX, max_y = INT64_MIN;
        // The four corners of the image are rotated about the projected point to find the box that
        // encloses the turned star. Bit 0 of the counter selects the right edge and bit 1 the
        // lower edge.
        for (int corner = 0; corner < 4; ++corner) {
            const int64_t cx = img.anchor_x + ((corner & 1) != 0 ? img.width : 0);
            const int64_t cy = img.anchor_y + ((corner & 2) != 0 ? img.height : 0);
            const int64_t X = point.x * s + ((cx * cs - cy * sn) * 256 * s) / (w * 32768);
            const int64_t Y = point.y * s + ((cx * sn + cy * cs) * 256 * s) / (w * 32768);
            min_x = std::min(min_x, X);
            max_x = std::max(max_x, X);
            min_y = std::min(min_y, Y);
            max_y = std::max(max_y, Y);
        }
        const bool native = tex == &img;
        // Two extra pixels on each side make up for the truncating divisions in the corner
        // positions; surplus pixels are dropped by the texel test. Clamping to the frame keeps the
        // writes inside it.
        for (int64_t r = std::max<int64_t>(0, min_y - 2); r < std::min(fh, max_y + 2); ++r) {
            for (int64_t c = std::max<int64_t>(0, min_x - 2); c < std::min(fw, max_x + 2); ++c) {
                const int64_t dx = c - point.x * s, dy = r - point.y * s;
                // This is the inverse of the corner rotation: each pixel is turned back into image
                // space, so the result has no holes as it could if texels were pushed forward.
                const int64_t U = (sn * dy + cs * dx) * w, V = (cs * dy - sn * dx) * w;
                // The divisor s << 23 removes the 32768 of the sine table, the 256 of the step and
                // the frame scale. Flooring matters at the edges: a position just left of the
                // image becomes -1 and is rejected, where truncation would fold it onto column 0.
                int64_t u = sprite_floor_div(U, s << 23) - img.anchor_x, v = sprite_floor_div(V, s << 23) - img.anchor_y;
                if (u < 0 || v < 0 || u >= img.width || v >= img.height) continue;
                if (!native) {
                    // A replacement texture can differ in size from the native image, so the
                    // position is recomputed with 16 fraction bits and then rescaled. Column 10.5
                    // of a 32-wide image becomes column 21 of a 64-wide one. The native bounds
                    // test above still decides the star's outline.
                    u = sprite_floor_div(tex->width * (sprite_floor_div(U, s * 128) - img.anchor_x * 65536), img.width * int64_t{65536});
                    v = sprite_floor_div(tex->height * (sprite_floor_div(V, s * 128) - img.anchor_y * 65536),
                                         img.height * int64_t{65536});
                    if (u < 0 || v < 0 || u >= tex->width || v >= tex->height) continue;
                }
                const uint32_t colour = orvane_native_image_pixel_palette_masked(
                    tex, static_cast<uint32_t>(u), static_cast<uint32_t>(v), scene->ambient_palette,
                    scene->ambient_colour_count, scene->ambient_mask);
                // A colour with a zero top byte is transparent and leaves the frame as it was.
                if ((colour >> 24) != 0) orvane_software_frame_store_rgb_physical(frame, c, r, colour);
            }
        }
    }
    return 1;
}

// The position in this table is the family number used by the two switches below, so adding or
// moving a family means changing all three together.
const orvane_hazard_renderer orvane_hazard_renderers[ORVANE_HAZARD_RENDERERS] = {
    render_lava_bubbles,
    render_dolmars,
    render_crabs,
    render_seagulls,
    render_cannonballs,
    render_gulpas,
    render_snowmen,
    render_mice,
    render_thunderclouds,
    render_falling_stars,
    render_penguins,
    render_fantels,
};

namespace {

template <class Family>
int family_position(const Family& f, uint64_t k, int32_t* x, int32_t* y) {
    // The second test guards the array when a count is larger than the family maximum. On a
    // refusal x and y keep their old values.
    if (k >= f.count || k >= ORVANE_HAZARD_FAMILY_MAX) return 0;
    *x = f.instances[k].x_q16;
    *y = f.instances[k].y_q16;
    return 1;
}

}  // namespace

// Returns the stored count unclamped. A value above the family maximum is passed on as it is, and
// the matching renderer then fails; a null presentation or an unknown family gives 0.
uint64_t orvane_hazard_family_count(const orvane_gp_race_presentation* p, uint32_t i) {
    if (p == nullptr) return 0;
    switch (i) {
        case 0: return p->lava_bubbles.count;
        case 1: return p->dolmars.count;
        case 2: return p->crabs.count;
        case 3: return p->seagulls.count;
        case 4: return p->cannonballs.count;
        case 5: return p->gulpas.count;
        case 6: return p->snowmen.count;
        case 7: return p->mice.count;
        case 8: return p->thunderclouds.count;
        case 9: return p->falling_stars.count;
        case 10: return p->penguins.count;
        case 11: return p->fantels.count;
        default: return 0;
    }
}

// Returns 1 and the instance's map position, or 0 for a null pointer, an unknown family or an
// index out of range. The active flag is not consulted, so a dead instance yields a position too.
int orvane_hazard_family_position(const orvane_gp_race_presentation* p, uint32_t i, uint64_t k, int32_t* x,
                                  int32_t* y) {
    if (p == nullptr || x == nullptr || y == nullptr) return 0;
    switch (i) {
        case 0: return family_position(p->lava_bubbles, k, x, y);
        case 1: return family_position(p->dolmars, k, x, y);
        case 2: return family_position(p->crabs, k, x, y);
        case 3: return family_position(p->seagulls, k, x, y);
        case 4: return family_position(p->cannonballs, k, x, y);
        case 5: return family_position(p->gulpas, k, x, y);
        case 6: return family_position(p->snowmen, k, x, y);
        case 7: return family_position(p->mice, k, x, y);
        case 8: return family_position(p->thunderclouds, k, x, y);
        case 9: return family_position(p->falling_stars, k, x, y);
        case 10: return family_position(p->penguins, k, x, y);
        case 11: return family_position(p->fantels, k, x, y);
        default: return 0;
    }
}
