/*
 * Turns a driver and kart pair into a small picture with alpha and draws it into software frames.
 * A render first checks its key against the cached build. On a new key it drops the old build,
 * loads catalog, meshes, materials and rig, and measures the bounds once. After that, each render
 * poses the vertices, resolves the materials, places a camera from the stored bounds, draws at
 * double size and reduces the result. The build, the pixel buffers and the renderer all live in
 * one struct, so the picture handed out is borrowed from it. The flat portrait path uses no such
 * struct and shares just the final pixel blend.
 */
#include "ui/menu_driver_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "course3d_format/course_3d.h"
#include "course3d_format/driver_kart_3d.h"
#include "frame/software_frame.h"
#include "render3d/render_pose.h"

namespace {

// Turns 16.16 fixed point into a double: a stored 98304 becomes 1.5.
constexpr double k_q16 = 1.0 / 65536.0;
// Downward tilt of the camera in radians, about 17 degrees. The fit, the camera position and its
// basis all use it and must agree.
constexpr double k_pitch = 0.3;

// Drops everything one build made; the key and status are the caller's.
void drop_build(orvane_menu_driver_model* m) {
    // Runs on a zero-filled struct and after a build that stopped halfway, so the close calls must
    // cope with members that were never opened. The pointers are nulled after being freed because
    // this can run twice in a row, as when a failed build is followed by a forget.
    orvane_render_resources_close(&m->driver_resources);
    orvane_render_resources_close(&m->kart_resources);
    std::free(m->driver_materials);
    std::free(m->kart_materials);
    m->driver_materials = nullptr;
    m->kart_materials = nullptr;
    orvane_model_catalog_close(&m->catalog);
    m->catalog = {};
    std::free(m->skin);
    m->skin = nullptr;
    m->rigged = 0;
    m->rig = {};
    m->driver_entry = {};
    m->kart_entry = {};
    m->driver_mesh = {};
    m->kart_mesh = {};
    m->kart_used = 0;
    m->lowest = m->highest = m->radius = 0.0;
    for (double& s : m->seat) s = 0.0;
}

// The resources' materials copied into an owned array the mesh view draws with.
orvane_render_material* private_materials(const orvane_render_resources& r, orvane_render_mesh* view) {
    const uint32_t count = r.mesh.material_count;
    // A count of 0 still allocates one record, since calloc may return null for zero elements and
    // the caller reads null as out of memory.
    auto* copy = static_cast<orvane_render_material*>(std::calloc(count ? count : 1, sizeof(orvane_render_material)));
    if (!copy) return nullptr;
    if (count) std::memcpy(copy, r.mesh.materials, count * sizeof(orvane_render_material));
    *view = r.mesh;
    // The view owns nothing itself: vertices and indices still belong to the resources, so it is
    // valid just as long as they stay open. The caller keeps the returned array and frees it.
    view->materials = copy;
    return copy;
}

// Both parts turned by `angle` about the vertical axis: the driver by its binding, the kart
// under it moved back by the seat.
bool part_transforms(const orvane_menu_driver_model* m, double angle, double driver[3][4], double kart[3][4]) {
    orvane_render_pose pose{};
    // Angle 0 faces +y, the side the camera stands on, so the model starts out looking at the
    // viewer. A quarter turn gives forward (-1, 0, 0).
    pose.forward[0] = -std::sin(angle);
    pose.forward[1] = std::cos(angle);
    pose.up[2] = 1.0;
    const double scales[3] = {0.72, 0.72, 0.72};
    if (!orvane_render_model_transform_scaled(driver, &m->driver_entry, &pose, scales, 0.0, 0.05)) return false;
    std::memcpy(kart, driver, sizeof(double) * 12);
    // The seat goes through the driver's own 3x3 part, so the shift turns and scales with the
    // model. A kart vertex lying exactly at the seat then lands where the driver's mesh point (0,
    // 0, 0) lands, at every angle.
    for (int i = 0; i < 3; ++i)
        kart[i][3] -= driver[i][0] * m->seat[0] + driver[i][1] * m->seat[1] + driver[i][2] * m->seat[2];
    return true;
}

// Widens the stored bounds by one mesh under its transform. The caller passes the same flag for
// both meshes, so the second extends what the first one measured.
void extend_bounds(orvane_menu_driver_model* m, const orvane_render_mesh& mesh, const double t[3][4], bool* first) {
    for (uint32_t i = 0; i < mesh.vertex_count; ++i) {
        const double* p = mesh.vertices[i].position;
        double w[3];
        for (int r = 0; r < 3; ++r) w[r] = t[r][0] * p[0] + t[r][1] * p[1] + t[r][2] * p[2] + t[r][3];
        // Distance from the vertical axis, which turning about that axis leaves unchanged; a point
        // at (3, 4) counts as 5. This lets one measurement at angle 0 serve every later angle.
        const double horizontal = std::hypot(w[0], w[1]);
        // The first vertex sets the bounds instead of extending them; otherwise the zeros left by
        // drop_build would count as a point.
        if (*first) {
            m->lowest = m->highest = w[2];
            m->radius = horizontal;
            *first = false;
            continue;
        }
        m->lowest = std::min(m->lowest, w[2]);
        m->highest = std::max(m->highest, w[2]);
        m->radius = std::max(m->radius, horizontal);
    }
}

// Loads and measures everything for the request's key; 0 with the reason in `message`.
bool build(orvane_menu_driver_model* m, const orvane_asset_pack* pack, const orvane_menu_driver_model_request* rq,
           char* message, size_t size) {
    // Each failure returns at once and leaves what was already made in the struct; the render
    // function then calls drop_build to release it.
    if (!orvane_model_catalog_open(&m->catalog, pack)) {
        std::snprintf(message, size, "model catalog unavailable");
        return false;
    }
    const orvane_model_catalog_entry* entry =
        orvane_model_catalog_find(&m->catalog, ORVANE_MODEL_BINDING_DRIVER, rq->driver, 0, 0);
    if (!entry) {
        std::snprintf(message, size, "no driver model");
        return false;
    }
    // A requested kart of 0 asks for the driver's default. That lookup can give 0 as well, which
    // the test below treats as a failure.
    const uint32_t kart = rq->kart ? rq->kart : orvane_kart_3d_default(pack, rq->driver);
    orvane_kart_3d_row row{};
    int32_t seat[3] = {};
    orvane_model_mesh kart_mesh{};
    // The order matters: the row must be found before its seat and its mesh id can be read.
    if (kart == 0 || !orvane_kart_3d_find(pack, kart, &row) || !orvane_kart_3d_seat(&row, rq->driver, seat) ||
        !orvane_model_mesh_open(pack, row.mesh_id, &kart_mesh)) {
        std::snprintf(message, size, "kart %u has no seat or mesh", kart);
        return false;
    }
    m->kart_used = kart;
    m->driver_entry = *entry;
    // The driver's pivot is the row's offsets less the seat, still in fixed point. With an offset
    // of 0 and a seat height of 32768 the origin becomes -32768, while the seat kept for
    // part_transforms becomes 0.5.
    m->driver_entry.origin_x = row.offsets[0] - seat[0];
    m->driver_entry.origin_y = row.offsets[1] - seat[1];
    m->driver_entry.origin_z = row.offsets[2] - seat[2];
    for (int i = 0; i < 3; ++i) m->seat[i] = seat[i] * k_q16;
    // The kart shares the driver's binding scale; its own pivot is the row's offsets.
    m->kart_entry = *entry;
    m->kart_entry.mesh_id = row.mesh_id;
    m->kart_entry.mesh = kart_mesh;
    m->kart_entry.origin_x = row.offsets[0];
    m->kart_entry.origin_y = row.offsets[1];
    m->kart_entry.origin_z = row.offsets[2];

    char text[256] = {};
    if (!orvane_render_resources_open_model(&m->driver_resources, &m->driver_entry, pack, text, sizeof text)) {
        std::snprintf(message, size, "%s", text);
        return false;
    }
    // The pointer is stored in the struct before it is tested, so drop_build can find and free it
    // if a later step fails.
    if (!(m->driver_materials = private_materials(m->driver_resources, &m->driver_mesh))) {
        std::snprintf(message, size, "out of memory");
        return false;
    }
    if (!orvane_render_resources_open_model(&m->kart_resources, &m->kart_entry, pack, text, sizeof text)) {
        std::snprintf(message, size, "%s", text);
        return false;
    }
    if (!(m->kart_materials = private_materials(m->kart_resources, &m->kart_mesh))) {
        std::snprintf(message, size, "out of memory");
        return false;
    }
    // A missing rig is no error: rigged stays 0 and the driver is drawn in its bind pose.
    if (orvane_model_rig_open(pack, m->driver_entry.mesh_id, &m->driver_entry.mesh, &m->rig)) {
        m->rigged = 1;
        const uint32_t count = m->driver_resources.mesh.vertex_count;
        m->skin = static_cast<orvane_render_vertex*>(std::calloc(count ? count : 1, sizeof(orvane_render_vertex)));
        if (!m->skin) {
            std::snprintf(message, size, "out of memory");
            return false;
        }
    } else {
        m->rig = {};
    }
    double driver[3][4], kart_t[3][4];
    // Bounds are taken from the bind vertices at angle 0, not from an animated skin, so the camera
    // distance stays the same while a clip plays.
    if (!part_transforms(m, 0.0, driver, kart_t)) {
        std::snprintf(message, size, "invalid model transform");
        return false;
    }
    bool first = true;
    extend_bounds(m, m->driver_resources.mesh, driver, &first);
    extend_bounds(m, m->kart_resources.mesh, kart_t, &first);
    // If the flag is still set, neither mesh had a vertex. The comparisons are written negated so
    // that a NaN also ends here. A positive radius is needed because the camera distance is
    // derived from it.
    if (first || !(m->highest > m->lowest) || !std::isfinite(m->radius) || !(m->radius > 0.0)) {
        std::snprintf(message, size, "empty model bounds");
        return false;
    }
    return true;
}

// Makes room for a number of pixels, not bytes, and never shrinks: after a render of size 256 the
// colour buffer holds 512 * 512 = 262144 pixels, and a smaller request reuses it. New space is not
// cleared.
bool grow(uint32_t** buffer, uint64_t* capacity, uint64_t wanted) {
    if (*capacity >= wanted) return true;
    // The result goes into a separate pointer because a failed realloc leaves the old block
    // allocated, and the struct must still own it.
    auto* bigger = static_cast<uint32_t*>(std::realloc(*buffer, wanted * sizeof(uint32_t)));
    if (!bigger) return false;
    *buffer = bigger;
    *capacity = wanted;
    return true;
}

// The driver's vertices for this render: the skin when the rig's clip samples, else the bind pose.
const orvane_render_vertex* posed_vertices(orvane_menu_driver_model* m, const orvane_menu_driver_model_request* rq) {
    const orvane_render_vertex* bind = m->driver_resources.mesh.vertices;
    if (!m->rigged || !m->skin) return bind;
    // A confirmed driver gets the "WIN " clip, whose tag is padded to four characters. Without
    // that clip, or when not confirmed, the "DRIV" clip is used.
    const int win = rq->confirmed ? orvane_model_rig_clip(&m->rig, orvane_course_3d_tag("WIN ")) : -1;
    const int clip = win >= 0 ? win : orvane_model_rig_clip(&m->rig, orvane_course_3d_tag("DRIV"));
    if (clip < 0 || uint32_t(clip) >= m->rig.clip_count || uint32_t(clip) >= ORVANE_MODEL_RIG_MAX_CLIPS) return bind;
    const orvane_model_rig_clip_record& c = m->rig.clips[clip];
    double time = double(rq->tick);
    // A driving clip without bit 0 in its loop field is held at its middle frame: 31 frames give
    // time 15. The win clip follows the tick whatever that bit says.
    if (win < 0 && !(c.loop & 1u)) time = c.frame_count ? (c.frame_count - 1) / 2 : 0;
    // The sampler writes into the skin buffer. If it reports failure the bind pose is returned, so
    // a partly written skin is not drawn.
    if (!orvane_render_model_skin_sample(&m->driver_resources, &m->rig, uint32_t(clip), m->skin, time)) return bind;
    return m->skin;
}

// Each private material restarts from the resources' record and takes its texture at the tick;
// the software renderer draws no animation of its own.
void resolve_materials(const orvane_render_resources& r, orvane_render_material* copy, uint32_t tick) {
    for (uint32_t i = 0; i < r.mesh.material_count; ++i) {
        // Copying the whole record brings back the animation pointer that the previous render
        // cleared; without it a material would animate once and then stay on that texture.
        copy[i] = r.mesh.materials[i];
        if (!copy[i].animation) continue;
        orvane_render_texture_matrix matrix{};
        orvane_render_material_at(&r.mesh.materials[i], tick, &matrix, &copy[i].texture);
        copy[i].animation = nullptr;
    }
}

// The shared blit: `fetch(row, column)` gives the source's ARGB pixel.
template <typename Fetch>
void blit_pixels(Fetch fetch, int64_t source_w, int64_t source_h, orvane_software_frame* frame, int32_t x,
                 int32_t y, int32_t width, int32_t height) {
    // Returning on empty sizes also protects the divisions by w and h below.
    if (source_w <= 0 || source_h <= 0 || !frame || !frame->pixels || width <= 0 || height <= 0) return;
    // Position and size arrive in logical pixels and are multiplied by the frame's scale, where 0
    // counts as 1. A stride of 0 means rows as long as the physical width. The 64-bit sums keep a
    // far-off position from overflowing.
    const int64_t k = frame->scale ? frame->scale : 1;
    const int64_t physical_w = int64_t(frame->width) * k, physical_h = int64_t(frame->height) * k;
    const int64_t stride = frame->stride ? int64_t(frame->stride) : physical_w;
    const int64_t w = int64_t(width) * k, h = int64_t(height) * k;
    for (int64_t i = 0; i < h; ++i) {
        const int64_t row = int64_t(y) * k + i;
        // Rows outside the frame are skipped while i keeps counting, so a picture hanging over an
        // edge is cut off there and not shifted or squeezed.
        if (row < 0 || row >= physical_h) continue;
        // Rounds down to the nearest source row: 4 rows over 8 give 0, 0, 1, 1, 2, 2, 3, 3. As i
        // stays below h, the result stays below source_h.
        const int64_t source_row = i * source_h / h;
        uint32_t* destination = frame->pixels + size_t(row * stride);
        for (int64_t j = 0; j < w; ++j) {
            const int64_t column = int64_t(x) * k + j;
            if (column < 0 || column >= physical_w) continue;
            const uint32_t s = fetch(source_row, j * source_w / w);
            const uint32_t a = s >> 24;
            if (a == 0) continue;
            const uint32_t d = destination[column];
            uint32_t mixed = 0xFF000000u;
            for (int shift = 0; shift <= 16; shift += 8) {
                // Adding 127 rounds the division to nearest. Source 200 at alpha 128 over 100
                // gives (25600 + 12700 + 127) / 255 = 150. At alpha 255 the source value comes
                // through unchanged. The result is stored with full alpha.
                const uint32_t c = (((s >> shift) & 0xFFu) * a + ((d >> shift) & 0xFFu) * (255u - a) + 127u) / 255u;
                mixed |= c << shift;
            }
            destination[column] = mixed;
        }
    }
}

}  // namespace

orvane_menu_driver_model* orvane_menu_driver_model_create() {
    // The zero fill matters: status 0 makes the first render build, and null buffers with capacity
    // 0 make grow allocate. Returns null when memory runs out, which the render function refuses.
    return static_cast<orvane_menu_driver_model*>(std::calloc(1, sizeof(orvane_menu_driver_model)));
}

// The cache key holds the pack's address and not its contents, so call this before a pack is
// closed or replaced; another pack at the same address would otherwise match the old build.
void orvane_menu_driver_model_forget(orvane_menu_driver_model* model) {
    if (!model) return;
    drop_build(model);
    model->pack = nullptr;
    model->driver = 0;
    model->kart = 0;
    model->status = 0;
}

void orvane_menu_driver_model_destroy(orvane_menu_driver_model* model) {
    if (!model) return;
    // Releases the build first; what follows is the part that forget deliberately keeps.
    orvane_menu_driver_model_forget(model);
    orvane_render_cpu_close(&model->renderer);
    std::free(model->colour);
    std::free(model->image);
    std::free(model);
}

int orvane_menu_driver_model_render(orvane_menu_driver_model* model, const orvane_asset_pack* pack,
                                    const orvane_menu_driver_model_request* request, ui_image* out) {
    if (!model || !pack || !request || !out || request->driver == 0) return 0;
    // Checked before the cache is touched, so a refused request leaves the current build in place.
    // The upper limit bounds the render target to 2048 * 2048 pixels.
    if (request->size < 8 || request->size > 1024 || !std::isfinite(request->angle)) return 0;
    orvane_menu_driver_model* m = model;
    // Compares the kart as requested, so asking for 0 and asking for the default kart by its
    // number are two different keys and cause a rebuild.
    const bool cached = m->status != 0 && m->pack == pack && m->driver == request->driver && m->kart == request->kart;
    if (cached && m->status < 0) return 0;
    if (!cached) {
        drop_build(m);
        char message[320] = {};
        const bool built = build(m, pack, request, message, sizeof message);
        // The key is stored for a failed build too. Together with status -1 it makes later renders
        // of the same key return early, without loading or printing again.
        m->pack = pack;
        m->driver = request->driver;
        m->kart = request->kart;
        if (!built) {
            drop_build(m);
            m->status = -1;
            std::fprintf(stderr, "Menu driver model: driver=%u kart=%u: %s; showing its fallback art\n",
                         request->driver, request->kart, message);
            return 0;
        }
        m->status = 1;
        std::printf("Menu driver model: driver=%u kart=%u triangles=%u rigged=%d\n", request->driver, m->kart_used,
                    (m->driver_resources.mesh.index_count + m->kart_resources.mesh.index_count) / 3, int(m->rigged));
        std::fflush(stdout);
    }

    const uint32_t n = request->size, r = 2 * n;
    // Growing can move the buffers, which is why an image from an earlier render must not be used
    // after this. A failure here leaves the build ready, so the next call tries again.
    if (!grow(&m->colour, &m->colour_capacity, uint64_t(r) * r) || !grow(&m->image, &m->image_capacity, uint64_t(n) * n))
        return 0;
    // Set anew on every render because the choice between skin and bind pose can change with the
    // clip. The kart always keeps its bind vertices.
    m->driver_mesh.vertices = posed_vertices(m, request);
    resolve_materials(m->driver_resources, m->driver_materials, request->tick);
    resolve_materials(m->kart_resources, m->kart_materials, request->tick);
    double driver[3][4], kart[3][4];
    if (!part_transforms(m, request->angle, driver, kart)) return 0;

    // The camera looks at the middle of the models from in front and a little above, backed off
    // until the turning models fit the square.
    const double edge = double(r);
    const double centre = (m->lowest + m->highest) / 2.0, half = (m->highest - m->lowest) / 2.0;
    // World units per target pixel, taking the larger need of width and tilted height. For size
    // 256, radius 1 and half height 0.5 the edge is 512: width needs 1 / 235.52 = 0.00425, height
    // 0.773 / 225.28 = 0.00343, so width decides.
    const double s = std::fmax(m->radius / (0.46 * edge),
                               (half * std::cos(k_pitch) + m->radius * std::sin(k_pitch)) / (0.44 * edge));
    // The 1.6 must match the focal length below. Adding the radius applies the scale at the front
    // of the turning circle instead of at its axis; the example above gives 3.48 + 1 = 4.48.
    const double distance = s * 1.6 * edge + m->radius;
    orvane_render_instance instances[2];
    // The array starts uninitialised, so the identity calls come first and the real matrices
    // replace the transforms afterwards.
    orvane_render_instance_identity(&instances[0], &m->driver_mesh);
    orvane_render_instance_identity(&instances[1], &m->kart_mesh);
    std::memcpy(instances[0].transform, driver, sizeof driver);
    std::memcpy(instances[1].transform, kart, sizeof kart);
    orvane_render_frame frame{};
    frame.instances = instances;
    frame.instance_count = 2;
    frame.view_count = 1;
    frame.tick = request->tick;
    orvane_render_view& view = frame.views[0];
    view.width = r;
    view.height = r;
    view.position[1] = distance * std::cos(k_pitch);
    view.position[2] = centre + distance * std::sin(k_pitch);
    // The third row is the viewing direction: going `distance` along it from the camera position
    // ends at (0, 0, centre). Changing the position without this row would move the models off the
    // middle.
    const double basis[3][3] = {{1.0, 0.0, 0.0},
                                {0.0, -std::sin(k_pitch), std::cos(k_pitch)},
                                {0.0, -std::cos(k_pitch), -std::sin(k_pitch)}};
    std::memcpy(view.basis, basis, sizeof basis);
    view.focal_x = view.focal_y = 1.6 * edge;
    view.centre_x = view.centre_y = edge / 2.0;
    view.near = 0.05;
    view.far = 4096.0;
    orvane_software_frame target{};
    target.pixels = m->colour;
    target.width = r;
    target.height = r;
    char error[160] = {};
    if (!orvane_render_cpu_draw(&m->renderer, &frame, &target, error, sizeof error)) {
        std::fprintf(stderr, "Menu driver model: driver=%u kart=%u: %s\n", request->driver, m->kart_used, error);
        return 0;
    }
    // The depth belongs to the renderer's scene for view 0, the single view drawn, and must come
    // from the same draw as the colours, since it tells which samples were covered.
    orvane_menu_driver_model_reduce(m->colour, m->renderer.scenes[0].depth, n, m->image);
    out->pixels = m->image;
    out->width = int32_t(n);
    out->height = int32_t(n);
    return 1;
}

int orvane_menu_driver_model_draw_frame(orvane_menu_driver_model* model, const orvane_asset_pack* pack,
                                        const orvane_menu_driver_model_request* request,
                                        orvane_software_frame* frame, int32_t centre_x, int32_t centre_y) {
    if (!frame || !frame->pixels || !request) return 0;
    const uint32_t k = frame->scale ? frame->scale : 1;
    orvane_menu_driver_model_request scaled = *request;
    // The limits of 8 to 1024 apply to this product: a size of 300 at scale 3 renders at 900,
    // while 400 at scale 3 is refused.
    scaled.size = request->size * k;
    ui_image image{};
    if (!orvane_menu_driver_model_render(model, pack, &scaled, &image)) return 0;
    const int32_t size = int32_t(request->size);
    // The blit takes logical units and multiplies by the scale again, so the rendered image lands
    // pixel for pixel without resampling.
    orvane_menu_driver_model_blit(&image, frame, centre_x - size / 2, centre_y - size / 2, size, size);
    return 1;
}

int orvane_menu_driver_portrait(const orvane_asset_pack* pack, uint32_t driver, orvane_native_image* out) {
    if (!pack || !out) return 0;
    orvane_driver_3d_row row{};
    orvane_model_material material{};
    if (!orvane_driver_3d_find(pack, driver, &row) ||
        !orvane_model_material_open(pack, row.portrait_material, &material))
        return 0;
    const orvane_native_image& image = material.image;
    // Images with a palette are refused, and `out` is left untouched on every failure.
    if (image.palette || !image.pixels || image.width == 0 || image.height == 0) return 0;
    *out = image;
    return 1;
}

int orvane_menu_driver_portrait_draw_frame(const orvane_asset_pack* pack, uint32_t driver,
                                           orvane_software_frame* frame, int32_t x, int32_t y, int32_t width,
                                           int32_t height, uint32_t background) {
    if (!frame || !frame->pixels || !pack || width <= 0 || height <= 0) return 0;
    orvane_native_image image{};
    // The portrait is looked up before anything is painted, so a missing one leaves the frame as
    // it was and the caller can draw something else.
    if (!orvane_menu_driver_portrait(pack, driver, &image)) return 0;
    // A background with alpha 0 is left out; any other is stretched from a single pixel over the
    // whole box and blended by its alpha.
    if (background >> 24)
        blit_pixels([background](int64_t, int64_t) { return background; }, 1, 1, frame, x, y, width, height);
    // Fits by width first, then by height if that is too tall, keeping the proportions. A square
    // image in a 100 x 60 box first gets h = 100, then becomes 60 x 60 and starts 20 pixels in
    // from the left.
    int64_t w = width, h = int64_t(width) * image.height / image.width;
    if (h > height) {
        h = height;
        w = int64_t(height) * image.width / image.height;
    }
    blit_pixels(
        [&image](int64_t row_at, int64_t column) {
            // The blit passes row then column, but this call takes the column first.
            return orvane_native_image_pixel(&image, uint32_t(column), uint32_t(row_at));
        },
        image.width, image.height, frame, x + int32_t((width - w) / 2), y + int32_t((height - h) / 2), int32_t(w),
        int32_t(h));
    return 1;
}

void orvane_menu_driver_model_reduce(const uint32_t* colour, const uint32_t* depth, uint32_t n, uint32_t* out) {
    if (!colour || !depth || !out) return;
    const size_t stride = size_t(n) * 2;
    for (uint32_t y = 0; y < n; ++y) {
        for (uint32_t x = 0; x < n; ++x) {
            uint32_t count = 0, r = 0, g = 0, b = 0;
            for (uint32_t s = 0; s < 4; ++s) {
                // Index s walks the 2 x 2 block: s / 2 picks the row and s % 2 the column. With n
                // = 4, the pixel x = 3, y = 1 and s = 2 reads 3 * 8 + 6 = 30.
                const size_t at = (size_t(y) * 2 + s / 2) * stride + size_t(x) * 2 + s % 2;
                // Uncovered samples are left out of the mean, so the background colour does not
                // tint the model's edges.
                if (depth[at] == 0xFFFFFFFFu) continue;
                ++count;
                r += (colour[at] >> 16) & 0xFFu;
                g += (colour[at] >> 8) & 0xFFu;
                b += colour[at] & 0xFFu;
            }
            // Coverage goes into alpha alone, as the blit multiplies by it later. Two covered
            // samples with red 200 and 100 give red 150 and alpha 127.
            out[size_t(y) * n + x] =
                count == 0 ? 0u : ((count * 255u / 4u) << 24) | ((r / count) << 16) | ((g / count) << 8) | (b / count);
        }
    }
}

void orvane_menu_driver_model_blit(const ui_image* image, orvane_software_frame* frame, int32_t x, int32_t y,
                                   int32_t width, int32_t height) {
    if (!image || !image->pixels) return;
    const uint32_t* pixels = image->pixels;
    // The image's rows are packed without gaps, so its width serves as the stride.
    const int64_t stride = image->width;
    blit_pixels([pixels, stride](int64_t row, int64_t column) { return pixels[size_t(row * stride + column)]; },
                image->width, image->height, frame, x, y, width, height);
}
