// The world drawing of the 3D course host: chooses the back end once per SDL renderer, sizes the
// world target, fills one render frame (course, objects and actors, haunts, items, karts,
// particles; one to four views with their cameras; the course light; or the trophy podium in
// place of all of it) and draws it. The frame is a local record rebuilt each call;
// instances go into the array reserved by the race models, so nothing here allocates.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/message.h"
#include "host3d/course_host_internal.h"
#include "host3d/course_host_light.h"
#include "ui/modern_menu_host.h"

namespace host3d {

namespace {

constexpr double k_pi = 3.14159265358979323846;
constexpr double k_near = 0.1;
constexpr double k_far = 4096.0;

// A host has at most one of these two set, because ensure_acceleration closes both before it tries
// one. With neither set, the software path draws the world.
bool accelerated(const orvane_course_3d_host* h) { return h->gpu_renderer != nullptr || h->gles_renderer != nullptr; }

// The GPU device behind an SDL renderer, or null.
SDL_GPUDevice* gpu_device(SDL_Renderer* renderer) {
    return static_cast<SDL_GPUDevice*>(
        SDL_GetPointerProperty(SDL_GetRendererProperties(renderer), SDL_PROP_RENDERER_GPU_DEVICE_POINTER, nullptr));
}

// The render scale the extent is asked for: the GPU's finishing pass wants at least 6.
uint32_t world_scale(const orvane_course_3d_host* h) {
    uint32_t s = h->settings.internal_scale;
    // The raise needs the GPU back end and hd2d_scale together. A setting of 4 then gives 6, while
    // a setting of 8 stays 8. The stored setting is not changed.
    if (h->gpu_renderer && h->settings.hd2d_scale && s < 6) s = 6;
    return s;
}

// The ARGB of a 15-bit colour, each 5-bit channel widened to 8 bits.
uint32_t argb_of_15(uint32_t c) {
    // Red sits in the low five bits and blue in the high five. Copying each channel's top three
    // bits into the gap lets the range reach both ends: 0 stays 0, 16 becomes 132 and 31 becomes
    // 255.
    const uint32_t r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
    return 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
}

// A view's fixed fields: viewport, centre, clip planes and sky.
void frame_view(orvane_render_view* v, size_t x, size_t y, size_t w, size_t hgt, double cx, double cy, uint32_t sky) {
    v->x = x;
    v->y = y;
    v->width = w;
    v->height = hgt;
    v->centre_x = cx;
    v->centre_y = cy;
    v->near = k_near;
    v->far = k_far;
    v->sky_argb = sky;
}

// Returns the length the vector had before scaling, so a caller can detect a degenerate direction.
// A zero vector is left as it is, which avoids a division by zero.
double normalise(double v[3]) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0.0)
        for (int i = 0; i < 3; ++i) v[i] /= l;
    return l;
}

// The route point at fraction t of its length; false when a node cannot be read.
bool route_point(const orvane_course_3d* c, const orvane_course_3d_route_info& route, double t, double out[3]) {
    orvane_course_3d_route_node_info node{};
    double prev[3] = {0, 0, 0};
    // Works in two passes: the first sums the segment lengths and leaves the first node in `out`,
    // the second walks until it has covered t of that sum. With segments of 3 and 1 and t = 0.5,
    // it wants 2 of 4 and stops two thirds along the first segment. Node positions are 16.16 fixed
    // point. With no nodes `out` is not written, so the caller checks the count first.
    double total = 0.0;
    for (uint32_t i = 0; i < route.node_count; ++i) {
        if (!orvane_course_3d_route_node(c, route.node_first + i, &node)) return false;
        double p[3];
        for (int k = 0; k < 3; ++k) p[k] = node.position[k] / 65536.0;
        if (i > 0) total += std::sqrt((p[0] - prev[0]) * (p[0] - prev[0]) + (p[1] - prev[1]) * (p[1] - prev[1]) +
                                      (p[2] - prev[2]) * (p[2] - prev[2]));
        std::memcpy(prev, p, sizeof p);
        if (i == 0) std::memcpy(out, p, sizeof p);
    }
    if (route.node_count == 1) return true;
    const double want = t * total;
    double walked = 0.0;
    for (uint32_t i = 1; i < route.node_count; ++i) {
        double a[3], b[3];
        if (!orvane_course_3d_route_node(c, route.node_first + i - 1, &node)) return false;
        for (int k = 0; k < 3; ++k) a[k] = node.position[k] / 65536.0;
        if (!orvane_course_3d_route_node(c, route.node_first + i, &node)) return false;
        for (int k = 0; k < 3; ++k) b[k] = node.position[k] / 65536.0;
        const double len =
            std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) + (b[2] - a[2]) * (b[2] - a[2]));
        std::memcpy(out, b, sizeof b);  // t = 1 (or rounding past the end) ends on the last node
        // Two nodes on the same spot add no length and would make the division below divide by
        // zero. If all nodes coincide, `out` ends on the last one.
        if (len <= 0.0) continue;
        if (walked + len >= want && t < 1.0) {
            const double u = (want - walked) / len;
            for (int k = 0; k < 3; ++k) out[k] = a[k] + (b[k] - a[k]) * u;
            return true;
        }
        walked += len;
    }
    return true;
}

// Focal length per unit of view size. The field of view counts 65536 to a full turn, so v * pi /
// 65536 is half the angle: 16384 is 90 degrees, and the factor is 0.5 / tan(45) = 0.5. A zero
// field would divide by tan(0), so it takes the fixed 0.95.
double chase_focal_factor(const orvane_course_3d_host* h) {
    const uint32_t v = h->chase.fov;
    return v != 0 ? 0.5 / std::tan(v * k_pi / 65536.0) : 0.95;
}

// Fills the view for the current intro shot: the position is fixed or follows a route, the look
// direction aims at a target sliding from its begin to its end point, and the field of view slides
// with it. Returns 0 when the shot or a route node cannot be read.
int intro_camera(orvane_course_3d_host* h, orvane_render_view* view, size_t width, size_t height) {
    orvane_course_3d_intro_shot_info shot{};
    // A shot of zero ticks is refused here because its length divides the progress below.
    if (!orvane_course_3d_intro_shot(&h->course, h->intro_shot, &shot) || shot.ticks == 0) {
        tova_message(h->error, sizeof h->error, "3D course=%u mode=%u intro shot %u invalid", h->course.course_id,
                     h->mode, h->intro_shot);
        return 0;
    }
    const double a = h->interpolate ? h->presentation_alpha / 65536.0 : 1.0;
    // Progress through the shot, including the part of a tick already shown. Tick 9 of 20 with an
    // alpha of 0x8000 gives 9.5 / 20 = 0.475. Without interpolation the whole tick counts, giving
    // 0.5. The clamp holds the last pose once the shot has run out.
    double t = (h->intro_tick + a) / shot.ticks;
    if (t > 1.0) t = 1.0;
    double pos[3];
    for (int k = 0; k < 3; ++k) pos[k] = shot.position[k] / 65536.0;
    orvane_course_3d_route_info route{};
    // 0xFFFFFFFF marks a shot without a route. Such a shot, or one whose route cannot be looked up
    // or has no nodes, keeps the fixed position already in `pos`.
    if (shot.route != 0xFFFFFFFFu && orvane_course_3d_route(&h->course, shot.route, &route) && route.node_count > 0 &&
        !route_point(&h->course, route, t, pos))
        return 0;
    double d[3];
    for (int k = 0; k < 3; ++k)
        d[k] = (shot.target_begin[k] + (shot.target_end[k] - static_cast<double>(shot.target_begin[k])) * t) / 65536.0 -
               pos[k];
    // When the target lies within 0.001 of the camera there is no usable direction, so the view
    // looks along +Y.
    double f[3] = {0.0, 1.0, 0.0};
    if (std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) >= 0.001) {
        std::memcpy(f, d, sizeof f);
        normalise(f);
    }
    // The sideways axis is the cross product of the vertical z axis and the forward direction, so
    // it stays level. Looking straight up or down makes it vanish, and the x axis stands in for
    // it. The free camera in assemble_world follows the same handedness: forward -Y goes with
    // sideways +X.
    double r[3] = {-f[1], f[0], 0.0};
    if (normalise(r) < 1e-6) {
        r[0] = 1.0;
        r[1] = r[2] = 0.0;
    }
    const double u[3] = {f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]};
    std::memcpy(view->position, pos, sizeof pos);
    std::memcpy(view->basis[0], r, sizeof r);
    std::memcpy(view->basis[1], u, sizeof u);
    std::memcpy(view->basis[2], f, sizeof f);
    // Half the field of view in radians, by the same 65536-per-turn measure as chase_focal_factor.
    // At 16384 the half angle is 45 degrees and the focal length is half the height. The cast
    // makes the subtraction floating point, so a narrowing field gives a proper negative
    // difference.
    const double g = (shot.fov_begin + (shot.fov_end - static_cast<double>(shot.fov_begin)) * t) / 65536.0 * k_pi;
    view->focal_x = view->focal_y = (height / 2.0) / std::tan(g);
    view->centre_x = width / 2.0;
    view->centre_y = height / 2.0;
    view->near = k_near;
    view->far = k_far;
    return 1;
}

// Gives each local player a pane with its own chase camera. The count is held to 1 to 4, so a host
// with no local players still gets one view.
int split_views(orvane_course_3d_host* h, orvane_render_frame* frame, size_t width, size_t height) {
    const uint32_t n = h->local_count < 1 ? 1 : (h->local_count > 4 ? 4 : h->local_count);
    // Read before the loop, because the first pass clears view 0, which holds the sky colour.
    const uint32_t sky = frame->views[0].sky_argb;
    const double k = chase_focal_factor(h);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t r[4];
        split_viewport(n, i, static_cast<uint32_t>(width), static_cast<uint32_t>(height), r);
        const size_t x = r[0], y = r[1], w = r[2], hh = r[3];
        orvane_render_view* v = &frame->views[i];
        *v = {};
        // The centre is relative to the pane, not to the whole target, so it is half the pane's
        // own size.
        frame_view(v, x, y, w, hh, w / 2.0, hh / 2.0, sky);
        // The focal length follows the pane's height unless the pane is very wide. At 1920x1080
        // the height wins, as 0.42 * 1920 is 806.4. At 1920x540 the 806.4 wins, which keeps a flat
        // pane from showing an extreme horizontal angle.
        const double m = std::fmax(static_cast<double>(hh), 0.42 * static_cast<double>(w));
        v->focal_x = v->focal_y = k * m;
        if (!presented_chase(h, i, v)) return 0;
    }
    frame->view_count = n;
    return 1;
}

void aid_views(const orvane_course_3d_host* h, orvane_render_frame* frame, size_t width, size_t height) {
    // A copy, not a reference: the first pass overwrites view 0, and the other three views still
    // need the original camera.
    const orvane_render_view base = frame->views[0];
    const double turns[4] = {0.0, 0.12, -0.12, 0.24};
    const double k = chase_focal_factor(h);
    for (int i = 0; i < 4; ++i) {
        uint32_t r[4];
        split_viewport(4, static_cast<uint32_t>(i), static_cast<uint32_t>(width), static_cast<uint32_t>(height), r);
        const size_t x = r[0], y = r[1], w = r[2], hh = r[3];
        orvane_render_view* v = &frame->views[i];
        *v = base;
        frame_view(v, x, y, w, hh, w / 2.0, hh / 2.0, base.sky_argb);
        // Turns the sideways and forward axes together about the view's own up axis, which stays
        // untouched, so the basis remains orthonormal. The angles are radians: 0.12 is about 6.9
        // degrees. The first view keeps the original direction.
        const double c = std::cos(turns[i]), s = std::sin(turns[i]);
        for (int a = 0; a < 3; ++a) {
            v->basis[0][a] = base.basis[0][a] * c + base.basis[2][a] * s;
            v->basis[2][a] = base.basis[2][a] * c - base.basis[0][a] * s;
        }
        v->focal_x = v->focal_y = k * std::fmax(static_cast<double>(hh), 0.42 * static_cast<double>(w));
    }
    frame->view_count = 4;
}

bool palette_live(const orvane_course_3d_host* h) { return h->palette_scene && h->driving && accelerated(h); }

int sky_colour(const orvane_course_3d_host* h, uint32_t* out) {
    *out = 0xFF000000u | (h->meta.background_colour >> 8);
    // Outside live palettes the sky is the course's own background colour, already stored above
    // with its low byte dropped and full alpha added.
    if (!palette_live(h)) return 1;
    const uint16_t* variant =
        orvane_mesh_palette_variant(&h->actor_config.sky.palette, live_actor_world(h)->sky.palette.variant);
    if (variant == nullptr) return 0;
    // Bytes 128 and 129 hold the 16-bit entry 64 of the variant, low byte first. Reading it
    // bytewise gives the same value on any host byte order.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(variant);
    *out = argb_of_15(static_cast<uint32_t>(bytes[128]) | static_cast<uint32_t>(bytes[129]) << 8);
    return 1;
}

// Every course or model mesh of the frame swapped for its palette variant.
int palette_meshes(orvane_course_3d_host* h, orvane_render_frame* frame, orvane_render_instance* instances) {
    // The variant comes from the same actor world that sky_colour reads, so meshes and sky change
    // together. The swap lives in this frame's instances; the host's own meshes are not altered.
    const uint32_t lane = live_actor_world(h)->sky.palette.variant;
    for (size_t i = 0; i < frame->instance_count; ++i) {
        const orvane_render_mesh* mesh = instances[i].mesh;
        // Meshes that are neither the course nor one of the host's models, such as those of other
        // instances, keep what they have.
        bool ours = mesh == &h->course_resources.mesh;
        for (uint64_t m = 0; !ours && m < h->model_count; ++m) ours = mesh == &h->models[m].mesh;
        if (!ours) continue;
        const orvane_render_mesh* swapped =
            orvane_mesh_palette_scene_mesh(h->palette_scene, mesh, lane, h->error, sizeof h->error);
        if (swapped == nullptr) return 0;
        instances[i].mesh = swapped;
    }
    return 1;
}

// The software world under a canvas whose UI back end records it: drawn into `world_picture`,
// uploaded into the streaming world texture and handed back as the layer's backdrop, the canvas
// left transparent for the overlays as over a GPU back end's texture.
int draw_frame_texture(orvane_course_3d_host* h, ui_canvas* canvas, const orvane_render_frame* frame, uint32_t width,
                       uint32_t height) {
    const uint32_t course = h->course.course_id;
    if (h->layer_renderer == nullptr || h->layer_backdrop == nullptr) {
        tova_message(h->error, sizeof h->error, "3D course=%u software world: no renderer to show it", course);
        return 0;
    }
    if (!grow_picture(h, static_cast<uint64_t>(width) * height)) {
        tova_message(h->error, sizeof h->error, "3D course=%u software world: out of memory", course);
        return 0;
    }
    auto* pixels = reinterpret_cast<uint32_t*>(h->world_picture);
    orvane_software_frame target{};
    if (!orvane_software_frame_init(&target, pixels, width, height)) return 0;
    if (race_mode(h)) std::fill(pixels, pixels + static_cast<size_t>(width) * height, frame->views[0].sky_argb);
    if (!orvane_render_cpu_draw(&h->cpu_renderer, frame, &target, h->error, sizeof h->error)) return 0;
    // The texture is kept from frame to frame and replaced when the size changes. The old one goes
    // through release_world_texture, which also invalidates a frozen backdrop that points to it.
    if (h->world_texture == nullptr || h->world_texture_width != width || h->world_texture_height != height) {
        release_world_texture(h);
        h->world_texture = SDL_CreateTexture(h->layer_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                             static_cast<int>(width), static_cast<int>(height));
        if (h->world_texture == nullptr) {
            tova_message(h->error, sizeof h->error, "3D course=%u software world texture: %s", course, SDL_GetError());
            return 0;
        }
        SDL_SetTextureScaleMode(h->world_texture, SDL_SCALEMODE_LINEAR);
        h->world_texture_width = width;
        h->world_texture_height = height;
    }
    if (!SDL_UpdateTexture(h->world_texture, nullptr, pixels, static_cast<int>(width * sizeof(uint32_t)))) {
        tova_message(h->error, sizeof h->error, "3D course=%u software world upload: %s", course, SDL_GetError());
        return 0;
    }
    *h->layer_backdrop = h->world_texture;
    ui_canvas_reset_mode(canvas, 1);
    ui_canvas_clear(canvas, 0);
    return 1;
}

// Takes one of three routes: software straight into the canvas pixels, software through a texture
// when the canvas records its drawing, or a GPU or OpenGL ES texture. The texture routes clear the
// canvas to transparent, so the overlays lie over the world.
int draw_frame(orvane_course_3d_host* h, ui_canvas* canvas, orvane_render_frame* frame, orvane_render_instance* inst,
               uint32_t width, uint32_t height) {
    if (!accelerated(h)) {
        if (canvas->sink) return draw_frame_texture(h, canvas, frame, width, height);
        orvane_software_frame target{};
        if (!orvane_software_frame_init(&target, canvas->pixels, width, height)) return 0;
        // Rows of the canvas may be longer than the drawn width, so the target must step by the
        // canvas's own stride.
        target.stride = static_cast<size_t>(canvas->stride);
        canvas->transparent = 0;
        if (race_mode(h)) ui_canvas_clear(canvas, frame->views[0].sky_argb);
        return orvane_render_cpu_draw(&h->cpu_renderer, frame, &target, h->error, sizeof h->error);
    }
    // Must come before the draw, since it replaces the mesh pointers the back end is about to
    // read. The `inst` array is the one the frame points to.
    if (palette_live(h) && !palette_meshes(h, frame, inst)) return 0;
    SDL_Texture* texture = nullptr;
    if (h->gpu_renderer) {
        orvane_render_gpu_set_hd2d(h->gpu_renderer, &h->settings);
        texture = orvane_render_gpu_draw(h->gpu_renderer, frame, width, height, h->error, sizeof h->error);
    } else {
        texture = orvane_render_gles_draw(h->gles_renderer, frame, width, height, h->error, sizeof h->error);
    }
    if (texture == nullptr) return 0;
    if (h->layer_backdrop) *h->layer_backdrop = texture;
    ui_canvas_reset_mode(canvas, 1);
    ui_canvas_clear(canvas, 0);
    return 1;
}

// Reports the target size when it changes, and the back end, models and driver art once per
// renderer. ensure_acceleration zeroes the stored size and the flag, so a new renderer is reported
// afresh.
void diagnostics(orvane_course_3d_host* h, const orvane_render_frame* frame, uint32_t width, uint32_t height) {
    const bool resized = width != h->world_width || height != h->world_height;
    if (accelerated(h) && resized)
        std::printf("3D world target: width=%zu height=%zu views=%zu scale=%u\n", static_cast<size_t>(width),
                    static_cast<size_t>(height), frame->view_count, world_scale(h));
    if (h->mode == ORVANE_MESH_MODE_QUICK && h->driving && resized)
        std::printf("3D Quick world: course=%u racers=%u views=%zu\n", h->course.course_id, h->racer_count,
                    frame->view_count);
    h->world_width = width;
    h->world_height = height;
    if (h->world_flags[1]) return;
    const char* label = accelerated(h) ? "GPU" : "CPU";
    const char* driver = "software";
    if (h->gpu_renderer) {
        SDL_GPUDevice* device = h->backend_renderer ? gpu_device(h->backend_renderer) : nullptr;
        driver = device ? SDL_GetGPUDeviceDriver(device) : nullptr;
    } else if (h->gles_renderer) {
        driver = h->backend_renderer ? SDL_GetRendererName(h->backend_renderer) : nullptr;
    }
    std::printf("3D renderer: %s driver=%s course=%u\n", label, driver ? driver : "unknown", h->course.course_id);
    const uint32_t kart = h->player_model ? static_cast<uint32_t>(h->player_model->mesh_id) : 0;
    std::printf("3D models: backend=%s driver=%u kart=%u objects=%u billboards=%u\n", label, h->driver, kart,
                static_cast<uint32_t>(h->object_count), static_cast<uint32_t>(h->billboard_count));
    uint32_t racers = 0, source = 0, models = 0;
    // The race modes count the whole field, any other driving mode counts one racer, and a view
    // without driving counts none.
    if (race_mode(h))
        racers = h->racer_count;
    else if (h->driving)
        racers = 1;
    for (uint32_t r = 0; r < racers && r < ORVANE_COURSE_3D_HOST_RACERS; ++r) {
        if (h->driver_art[r]) ++source;
        if (race_mode(h) ? h->driver_models[r] != nullptr : h->player_model != nullptr) ++models;
    }
    std::printf("3D driver art: source=%u models=%u\n", source, models);
    h->world_flags[1] = 1;
}

}  // namespace

bool race_mode(const orvane_course_3d_host* h) { return orvane_mesh_mode_local_race(h->mode); }

// The one place that decides whose actors are live: the race's own world, the replay's, or the
// host's. Code that shows or recolours actors should ask here, or a replay would mix two states.
const orvane_mesh_course_actors* live_actor_world(const orvane_course_3d_host* h) {
    if (race_mode(h)) return &h->race.worlds.actor_world;
    return h->replay_active ? &h->replay_actors : &h->actors;
}

// How far poses are blended, in 16.16, where 0x10000 means the current state with no blending. A
// pause or a missing snapshot gives the whole value.
uint32_t pose_fraction(const orvane_course_3d_host* h) {
    return h->interpolate && h->snapshot_valid && !h->paused ? h->presentation_alpha : 0x10000u;
}

// Stricter than pose_fraction: the actor snapshot must also belong to the published tick. Blending
// from a snapshot of another tick would move actors from the wrong place.
uint32_t presentation_fraction(const orvane_course_3d_host* h) {
    if (h->interpolate && h->snapshot_valid && !h->paused && h->actor_snapshot_valid &&
        h->actor_snapshot_tick == published_tick(h))
        return h->presentation_alpha;
    return 0x10000u;
}

// Mirrors the branches of draw_frame: true when the world ends up in a texture behind the canvas,
// false when it is drawn into the canvas pixels.
bool world_textured(const orvane_course_3d_host* h, const ui_canvas* canvas) {
    return accelerated(h) || canvas->sink != nullptr;
}

void release_world_texture(orvane_course_3d_host* h) {
    if (h->world_texture) SDL_DestroyTexture(h->world_texture);
    // This comparison needs the old pointer, so it has to come before the field is cleared. A
    // frozen picture held in another texture stays valid.
    if (h->world_texture && h->frozen_backdrop == h->world_texture) h->world_valid = 0;
    h->world_texture = nullptr;
    h->world_texture_width = h->world_texture_height = 0;
}

namespace {

enum class world_backend { software,
                           gles,
                           gpu };

// The back end a renderer's worlds are given: the GPU one on a renderer with a GPU device,
// OpenGL ES on "opengles2", else the software one.
world_backend backend_for(SDL_Renderer* renderer) {
    if (gpu_device(renderer) != nullptr) return world_backend::gpu;
    const char* name = SDL_GetRendererName(renderer);
    return name != nullptr && std::strcmp(name, "opengles2") == 0 ? world_backend::gles : world_backend::software;
}

}  // namespace

const char* software_refusal(orvane_course_3d_host* h, SDL_Renderer* renderer) {
    if (renderer == nullptr) return nullptr;
    // Back ends already tried for this renderer answer for themselves (a failed one fell back).
    const bool tried = h->backend_renderer == renderer && h->world_flags[0];
    // Before the first attempt the answer is a forecast from the renderer's type. Afterwards it is
    // what really happened, so a GPU renderer whose back end failed to open counts as software.
    const bool software = tried ? !accelerated(h) : backend_for(renderer) == world_backend::software;
    if (!software) return nullptr;
    orvane_render_resources course{};
    // A local buffer, so this query leaves the host's error text as it was. The course is opened
    // here just for the check and closed again, apart from the host's own resources.
    char message[256];
    // A course that cannot be opened is left to the drawing, which reports it.
    if (!orvane_render_resources_open_course_present(&course, &h->course,
                                                     orvane_course_3d_presence(h->mode, h->engine_class), message,
                                                     sizeof message))
        return nullptr;
    const char* reason = orvane_render_cpu_mesh_refusal(&course.mesh);
    orvane_render_resources_close(&course);
    return reason;
}

void ensure_acceleration(orvane_course_3d_host* h) {
    // Back ends and the world texture belong to the renderer that made them, so a change of
    // renderer closes them all and clears the sizes and flags derived from them.
    if (h->layer_renderer != h->backend_renderer) {
        orvane_render_gpu_close(h->gpu_renderer);
        orvane_render_gles_close(h->gles_renderer);
        release_world_texture(h);
        h->gpu_renderer = nullptr;
        h->gles_renderer = nullptr;
        h->world_valid = 0;
        h->world_width = h->world_height = 0;
        h->world_flags[0] = h->world_flags[1] = 0;
        h->backend_renderer = h->layer_renderer;
    }
    if (h->layer_renderer == nullptr || h->world_flags[0]) return;
    // Set before the attempt, so a back end that fails to open is not tried again each frame.
    // Without a renderer the flag stays clear, and the attempt waits until one is set.
    h->world_flags[0] = 1;
    const world_backend backend = backend_for(h->layer_renderer);
    if (backend == world_backend::gpu)
        h->gpu_renderer = orvane_render_gpu_create(h->layer_renderer, h->error, sizeof h->error);
    else if (backend == world_backend::gles)
        h->gles_renderer = orvane_render_gles_create(h->layer_renderer, h->error, sizeof h->error);
    else
        tova_message(h->error, sizeof h->error, "renderer has no GPU depth backend");
    if (!accelerated(h)) std::fprintf(stderr, "3D renderer CPU fallback: %s\n", h->error);
}

int world_extent(orvane_course_3d_host* h, ui_canvas* canvas, uint32_t* width, uint32_t* height) {
    if (!accelerated(h)) {
        *width = static_cast<uint32_t>(canvas->width < 0 ? 0 : canvas->width);
        *height = static_cast<uint32_t>(canvas->height < 0 ? 0 : canvas->height);
        // Under a recording canvas (sized for a back end) the software world is drawn no larger
        // than a software canvas would be, and scaled up when shown.
        int32_t w = 0, ht = 0;
        if (canvas->sink && canvas->width > 0 && canvas->height > 0 &&
            modern_menu_host_canvas_size(canvas->width, canvas->height, &w, &ht, MODERN_MENU_HOST_SOFTWARE_PIXELS) &&
            int64_t{w} * ht < int64_t{canvas->width} * canvas->height) {
            *width = static_cast<uint32_t>(w);
            *height = static_cast<uint32_t>(ht);
        }
        return 1;
    }
    int ow = 0, oh = 0;
    if (!SDL_GetCurrentRenderOutputSize(h->backend_renderer, &ow, &oh) || ow < 1 || oh < 1) {
        tova_message(h->error, sizeof h->error, "3D course=%u invalid renderer output size", h->course.course_id);
        return 0;
    }
    // Asks for a factor of 2 when the target is divided, by several local racers or by the four
    // aid views, and 1 for a single view.
    const uint32_t f = (race_mode(h) && h->local_count > 1) || h->views == 4 ? 2 : 1;
    return orvane_render_world_extent(static_cast<uint32_t>(ow), static_cast<uint32_t>(oh), world_scale(h), f, width,
                                      height, h->error, sizeof h->error);
}

// Builds the frame in dependent steps: resources, models and light first, then the cameras, then
// the instances. `out` is written on success alone.
int assemble_world(orvane_course_3d_host* h, uint32_t width, uint32_t height, orvane_render_frame* out) {
    // Opened on first need and then kept. The podium does not draw the course, so it does not
    // require it.
    if (!h->gp_podium && h->course_resources.mesh.vertices == nullptr &&
        !orvane_render_resources_open_course_present(&h->course_resources, &h->course,
                                                     orvane_course_3d_presence(h->mode, h->engine_class), h->error,
                                                     sizeof h->error))
        return 0;
    if (!prepare_models(h)) return 0;
    if (!prepare_course_light(h)) return 0;
    refresh_model_light(h);

    auto* inst = static_cast<orvane_render_instance*>(h->instances);
    const size_t capacity = static_cast<size_t>(h->instance_capacity);
    // Slot 0 is reserved for the course mesh, so even an otherwise empty world needs room for one
    // instance.
    if (inst == nullptr || capacity < 1) {
        tova_message(h->error, sizeof h->error, "3D course=%u has no instance budget", h->course.course_id);
        return 0;
    }
    orvane_render_frame frame{};
    orvane_render_instance_identity(&inst[0], &h->course_resources.mesh);
    inst[0].light_argb = h->course_light_argb;
    frame.instances = inst;
    frame.instance_count = 1;
    frame.view_count = 1;
    frame.tick = h->selector_ticks;
    // The weight of the earlier state is what the fraction leaves over: 0x4000 gives 0xC000. With
    // no blending the fraction is 0x10000 and the weight is 0.
    frame.previous_weight = 0x10000u - presentation_fraction(h);
    frame.environment = h->light_environment;

    // View 0: the free camera.
    orvane_render_view* v0 = &frame.views[0];
    uint32_t sky = 0;
    if (!sky_colour(h, &sky)) return 0;
    frame_view(v0, 0, 0, width, height, 0.5 * width, 0.48 * height, sky);
    // Two angles, a turn about the vertical axis and a tilt. With both at 0 the rows are sideways
    // +X, up +Z and forward -Y. This camera stands unless one of the cases below replaces it.
    const double a = h->camera[3], b = h->camera[4];
    std::memcpy(v0->position, h->camera, 3 * sizeof(double));
    const double basis[3][3] = {{std::cos(a), std::sin(a), 0.0},
                                {-std::sin(a) * std::sin(b), std::cos(a) * std::sin(b), std::cos(b)},
                                {std::sin(a) * std::cos(b), -std::cos(a) * std::cos(b), std::sin(b)}};
    std::memcpy(v0->basis, basis, sizeof basis);
    v0->focal_x = v0->focal_y = 0.85 * height;

    if (h->gp_podium) {
        if (!podium_scene(h, &frame, inst, capacity, width, height)) return 0;
        *out = frame;
        return 1;
    }
    if (h->driving) {
        // The intro is tested before the race modes, so a split-screen race shows it in one full
        // view and divides the screen afterwards.
        if (h->intro_running) {
            if (!intro_camera(h, v0, width, height)) return 0;
        } else if (race_mode(h)) {
            if (!split_views(h, &frame, width, height)) return 0;
        } else {
            v0->centre_x = 0.5 * width;
            v0->centre_y = 0.5 * height;
            v0->focal_x = v0->focal_y =
                chase_focal_factor(h) * std::fmax(static_cast<double>(height), 0.42 * static_cast<double>(width));
            if (!presented_chase(h, 0, v0)) return 0;
        }
    }
    // Runs after the chase or intro camera is set, because the four views are turned copies of
    // view 0.
    if (accelerated(h) && h->views == 4 && !race_mode(h)) aid_views(h, &frame, width, height);

    if (!append_objects(h, &frame, inst, capacity) || !append_haunts(h, &frame, inst, capacity) ||
        !append_items(h, &frame, inst, capacity))
        return 0;
    if (h->driving && !append_karts(h, &frame, inst, capacity)) return 0;
    // Particles come last because they are handed the finished views as well as the space left in
    // the array. The count check keeps the address of the next slot inside the array.
    if (accelerated(h) && h->driving && frame.instance_count < capacity)
        frame.instance_count += orvane_render_vfx_append(&h->vfx, pose_fraction(h), frame.views, frame.view_count,
                                                         &inst[frame.instance_count], capacity - frame.instance_count);
    *out = frame;
    return 1;
}

int draw_world(orvane_course_3d_host* h, ui_canvas* canvas) {
    // Must run first: the extent, the particles and the drawing all depend on which back end is
    // open.
    ensure_acceleration(h);
    uint32_t width = 0, height = 0;
    if (!world_extent(h, canvas, &width, &height)) return 0;
    orvane_render_frame frame{};
    if (!assemble_world(h, width, height, &frame)) return 0;
    auto* inst = static_cast<orvane_render_instance*>(h->instances);
    if (!draw_frame(h, canvas, &frame, inst, width, height)) return 0;
    diagnostics(h, &frame, width, height);
    return 1;
}

}  // namespace host3d
