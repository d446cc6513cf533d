/*
 * Checks a render frame before drawing and works out the values a back end needs for one instance,
 * view, material or tick. Frame validation walks the instances with their meshes, then the views,
 * and stops at the first fault. The later helpers lean on the limits set there, such as ascending
 * pattern keys, non-zero periods and billboard axes long enough to normalise. The helpers that
 * change an instance work on a copy and store it only on success, so a failed call leaves the
 * caller's record as it was. No state is kept between calls.
 */
#include "render3d/render_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/message.h"

namespace {

// Bound for one component of a unit vector, with a little room for rounding; used for vertex
// normals and camera axes.
constexpr double k_basis_limit = 1.001;
// Applied to the squared length of a camera axis and to the dot product of two axes, so a length
// may be off by about half of this.
constexpr double k_unit_tolerance = 1.0 / 1024.0;  // 2^-10
constexpr double k_min_near = 1.0 / 65536.0;       // 2^-16
constexpr double k_max_far = 65535.0;
constexpr double k_max_focal = 2147483647.0;
// Shared bound for vertex positions, texture coordinates and offsets, billboard scales and the 3x3
// part of an instance transform.
constexpr double k_axis_limit = 32768.0;
// Tighter than the axis limit, and used for both instance translations and camera positions.
constexpr double k_translation_limit = 4096.0;
constexpr double k_pi = 3.14159265358979323846;

// Returns 0 so that a caller can report the reason and fail in one return statement.
int fail(char* text, size_t size, const char* reason) {
    tova_message(text, size, "3D render scene: %s", reason);
    return 0;
}

// Empties the text so that a message from an earlier failure does not outlive a success. A null or
// zero-sized buffer is accepted.
int succeed(char* text, size_t size) {
    if (text != nullptr && size != 0) text[0] = '\0';
    return 1;
}

// The limit itself passes; NaN and infinities do not.
bool within(double v, double limit) { return std::isfinite(v) && std::fabs(v) <= limit; }

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The side limits are tested first, which keeps the product within 32 bits. The area limit is the
// tighter one for large images: 4096 x 976 is 3,997,696 pixels and passes, 4096 x 977 is 4,001,792
// and fails.
bool image_dimensions_valid(const orvane_native_image& image) {
    return image.width >= 1 && image.width <= 4096 && image.height >= 1 && image.height <= 4096 &&
           uint32_t{image.width} * image.height <= 4000000u;
}

// A material without animation is valid. The matrix and pattern parts are independent, and a count
// of zero switches a part off without its pointers being looked at.
bool animation_valid(const orvane_render_texture_animation* a) {
    if (a == nullptr) return true;
    if (a->matrix_count != 0) {
        if (a->matrices == nullptr || a->matrix_period < 1) return false;
        // Either one constant matrix or one for each tick of the period. matrix_at indexes with
        // tick modulo the period, so any other count could send it past the array.
        if (a->matrix_count != 1 && a->matrix_count != a->matrix_period) return false;
        for (uint32_t i = 0; i < a->matrix_count; ++i)
            for (double e : a->matrices[i].m)
                if (!within(e, 256.0)) return false;
    }
    if (a->pattern_count != 0) {
        if (a->pattern_keys == nullptr || a->pattern_images == nullptr || a->pattern_period == 0) return false;
        // With a key at 0, each tick of the period has an image to show.
        if (a->pattern_keys[0] != 0) return false;
        for (uint32_t i = 0; i < a->pattern_count; ++i) {
            if (a->pattern_keys[i] >= a->pattern_period) return false;
            // Strictly ascending keys are what lets orvane_render_material_at stop its scan at the
            // first key still ahead of the tick.
            if (i > 0 && a->pattern_keys[i] <= a->pattern_keys[i - 1]) return false;
            const orvane_native_image& image = a->pattern_images[i];
            if (image.pixels == nullptr || !image_dimensions_valid(image)) return false;
        }
    }
    return true;
}

// Refuses flag combinations that contradict each other, as well as flag bits above the low twelve,
// so a new flag bit needs the limit here raised too.
bool material_flags_valid(const orvane_render_material& m) {
    const uint32_t f = m.flags;
    if (f > 4095) return false;
    if ((f & ORVANE_RENDER_SKY_WORLD) && !(f & ORVANE_RENDER_SKY)) return false;
    if ((f & ORVANE_RENDER_ALPHA_TEST) && (f & ORVANE_RENDER_BLEND)) return false;
    // Each comparison adds 0 or 1, so the sum counts the chosen blend modes; at most one may be
    // set.
    const int modes = ((f & ORVANE_RENDER_BLEND) != 0) + ((f & ORVANE_RENDER_MULTIPLY) != 0) +
                      ((f & ORVANE_RENDER_ADDITIVE) != 0);
    if (modes > 1) return false;
    // A sky may still use plain blending; only the multiply and additive modes are refused for it.
    if ((f & ORVANE_RENDER_SKY) && (f & (ORVANE_RENDER_MULTIPLY | ORVANE_RENDER_ADDITIVE))) return false;
    return m.filter <= 2 && m.cutoff_q16 <= 0x10000;
}

// 0 when valid, else the reason.
const char* material_fault(const orvane_render_material& m) {
    if (!material_flags_valid(m)) return "invalid material flags/cutoff";
    if (!animation_valid(m.animation)) return "invalid material texture animation";
    // A material with no pixels is valid and its dimensions are then ignored.
    if (m.texture.pixels != nullptr && !image_dimensions_valid(m.texture)) return "invalid material texture dimensions";
    return nullptr;
}

// Returns null for a valid mesh, else the reason. Skipping the vertices also skips the index range
// check, since both belong to the geometry the caller already knows; counts, materials and runs
// are checked in either case. The count test comes first because the loops below rely on its
// pointers and sizes.
const char* mesh_fault(const orvane_render_mesh* mesh, bool skip_vertices) {
    if (mesh == nullptr || mesh->vertices == nullptr || mesh->indices == nullptr || mesh->materials == nullptr ||
        mesh->runs == nullptr || mesh->vertex_count < 1 || mesh->vertex_count > 131072 || mesh->index_count < 3 ||
        mesh->index_count > 786432 || mesh->index_count % 3 != 0 || mesh->material_count < 1 ||
        mesh->material_count > 256 || mesh->run_count < 1 || mesh->run_count > 262144)
        return "invalid mesh arrays/counts";
    if (!skip_vertices) {
        for (uint32_t i = 0; i < mesh->vertex_count; ++i) {
            const orvane_render_vertex& v = mesh->vertices[i];
            for (int k = 0; k < 3; ++k)
                if (!within(v.position[k], k_axis_limit) || !within(v.normal[k], k_basis_limit))
                    return "invalid vertex position/normal";
            if (!within(v.u, k_axis_limit) || !within(v.v, k_axis_limit)) return "invalid vertex UV";
        }
        // After this loop each index names an existing vertex, so triangles can be fetched without
        // a range test.
        for (uint32_t i = 0; i < mesh->index_count; ++i)
            if (mesh->indices[i] >= mesh->vertex_count) return "index outside mesh";
    }
    for (uint32_t i = 0; i < mesh->material_count; ++i)
        if (const char* reason = material_fault(mesh->materials[i])) return reason;
    // Runs must follow one another without gap or overlap, each starting where the last ended:
    // runs of 6 and 3 indices start at 0 and 6 and cover 9. The sum is 64-bit so that adding a
    // huge run count cannot wrap round and pass.
    uint64_t covered = 0;
    for (uint32_t k = 0; k < mesh->run_count; ++k) {
        const orvane_render_run& run = mesh->runs[k];
        if (run.first_index != covered || run.index_count < 3 || run.index_count % 3 != 0 ||
            covered + run.index_count > mesh->index_count || run.material >= mesh->material_count)
            return "invalid ordered material run";
        covered += run.index_count;
    }
    // An overrun was refused inside the loop, so a difference here means that indices at the end
    // belong to no run.
    if (covered != mesh->index_count) return "material runs do not cover indices";
    return nullptr;
}

// Checks one view on its own: rectangle inside the target, axes of unit length, positive focal
// lengths and an ordered depth range. Right angles between axes and overlap with other views are
// left to the frame check.
bool view_projection_valid(const orvane_render_view& v, size_t target_width, size_t target_height) {
    // Comparing the size with the room left after the origin avoids adding the two, which could
    // overflow. The origin is tested first so that the subtraction cannot wrap below zero.
    if (v.width == 0 || v.height == 0 || v.x > target_width || v.width > target_width - v.x ||
        v.y > target_height || v.height > target_height - v.y)
        return false;
    for (const auto& row : v.basis) {
        for (double e : row)
            if (!within(e, k_basis_limit)) return false;
        // Compares the squared length with 1, which saves a square root.
        if (std::fabs(dot3(row, row) - 1.0) > k_unit_tolerance) return false;
    }
    for (double f : {v.focal_x, v.focal_y})
        if (!std::isfinite(f) || f <= 0.0 || f > k_max_focal) return false;
    if (!within(v.centre_x, k_max_focal) || !within(v.centre_y, k_max_focal)) return false;
    return std::isfinite(v.near) && std::isfinite(v.far) && v.near >= k_min_near && v.near < v.far &&
           v.far <= k_max_far;
}

// Edges are half open, so views that only touch do not meet: one at x 0 with width 320 and one at
// x 320 pass side by side. Both rectangles have already been found inside the target, which keeps
// the sums below 2^31.
bool rectangles_meet(const orvane_render_view& a, const orvane_render_view& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Columns 0 to 2 of the transform are the images of the mesh axes and column 3 is the translation.
void column(const orvane_render_instance& in, int c, double out[3]) {
    for (int r = 0; r < 3; ++r) out[r] = in.transform[r][c];
}

void set_column(orvane_render_instance* in, int c, const double v[3]) {
    for (int r = 0; r < 3; ++r) in->transform[r][c] = v[r];
}

bool translations_valid(const orvane_render_instance& in) {
    for (int r = 0; r < 3; ++r)
        if (!within(in.transform[r][3], k_translation_limit)) return false;
    return true;
}

// The vector must not be zero, or the division gives NaN. Callers ensure this through the instance
// check on the billboard axis or by choosing a substitute first.
void normalise(double v[3]) {
    const double length = std::sqrt(dot3(v, v));
    for (int k = 0; k < 3; ++k) v[k] /= length;
}

// The output must not be one of the inputs, because it is written while they are still being read.
void cross(const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Elements 0 to 3 are the 2x2 part and elements 4 and 5 the offset. It stands in for a missing
// animation.
const orvane_render_texture_matrix k_identity_matrix{{1.0, 0.0, 0.0, 1.0, 0.0, 0.0}};

// Gives a reference into the animation's own array, or to the identity, so it is valid only as
// long as that array. With several matrices the period must be non-zero and equal to the count, as
// animation_valid requires.
const orvane_render_texture_matrix& matrix_at(const orvane_render_texture_animation* a, uint32_t tick) {
    if (a == nullptr || a->matrix_count == 0 || a->matrices == nullptr) return k_identity_matrix;
    if (a->matrix_count == 1) return a->matrices[0];
    return a->matrices[tick % a->matrix_period];
}

// Maps one byte of a packed colour to 0 to 1; shift 24 picks alpha, 16 red, 8 green and 0 blue.
float channel(uint32_t argb, int shift) { return static_cast<float>((argb >> shift) & 0xFFu) / 255.0f; }

}  // namespace

// Picks the size of the 3D picture: at least the output height, raised to 160 rows per unit of
// scale and view factor, with the width following the output's aspect. A 320 x 240 output at scale
// 4 and factor 1 gives 640 rows and 853 columns.
int orvane_render_world_extent(uint32_t output_width, uint32_t output_height, uint32_t render_scale,
                               uint32_t view_factor, uint32_t* out_width, uint32_t* out_height, char* text,
                               size_t text_size) {
    // The two results need separate storage, since one would otherwise overwrite the other.
    if (out_width == nullptr || out_height == nullptr || out_width == out_height || output_width < 1 ||
        output_width > 0x7FFFFFFFu || output_height < 1 || output_height > 0x7FFFFFFFu || render_scale < 1 ||
        render_scale > 8 || view_factor < 1 || view_factor > 4)
        return fail(text, text_size, "invalid world resolution request");
    uint64_t h = std::max<uint64_t>(output_height, 160ull * render_scale * view_factor);
    // Adding half the divisor rounds to the nearest column, and a very narrow output still gets
    // one. Both factors are below 2^31, so the product fits in 64 bits.
    const auto width_for = [&](uint64_t height) {
        return std::max<uint64_t>(1, (uint64_t{output_width} * height + output_height / 2) / output_height);
    };
    uint64_t w = width_for(h);
    // Shrinks by a quarter until both sides and the area fit. A 7680 x 4320 output at scale 1 goes
    // through 5760 x 3240 to 4320 x 2430. The area is multiplied only once both sides are at most
    // 16384, so it cannot overflow.
    while (h > 16384 || w > 16384 || w * h > 16777216ull) {
        // A single row cannot shrink further, as three quarters of it would be zero and the loop
        // would go on with no height. Only an extremely wide output gets here.
        if (h == 1) return fail(text, text_size, "output aspect exceeds GPU target budget");
        h = 3 * h / 4;
        w = width_for(h);
    }
    *out_width = static_cast<uint32_t>(w);
    *out_height = static_cast<uint32_t>(h);
    return succeed(text, text_size);
}

int orvane_render_material_valid(const orvane_render_material* material) {
    return material != nullptr && material_fault(*material) == nullptr;
}

int orvane_render_mesh_valid(const orvane_render_mesh* mesh, int skip_vertices, char* text, size_t text_size) {
    if (const char* reason = mesh_fault(mesh, skip_vertices != 0)) return fail(text, text_size, reason);
    return succeed(text, text_size);
}

// Checks the parts of an instance other than its mesh and translation. The other instance helpers
// call this before they divide by the clip denominator or normalise the billboard axis.
int orvane_render_instance_flags_valid(const orvane_render_instance* in) {
    if (in == nullptr) return 0;
    // Three zeros mean no clipping. Otherwise start < end <= denominator must hold, which also
    // rules out a zero denominator.
    if (in->clip_start != 0 || in->clip_end != 0 || in->clip_denominator != 0) {
        if (in->clip_denominator > 0x10000 || !(in->clip_start < in->clip_end) || in->clip_end > in->clip_denominator)
            return 0;
    }
    if (!within(in->uv_offset[0], k_axis_limit) || !within(in->uv_offset[1], k_axis_limit)) return 0;
    if (in->billboard > 2 || in->hidden_views > 15) return 0;
    // A zero scale would flatten the mesh, but negative scales are allowed:
    // orvane_render_instance_flip_vertical produces them.
    if (in->billboard != 0)
        for (double s : in->billboard_scale)
            if (!within(s, k_axis_limit) || s == 0.0) return 0;
    // This mode turns the mesh about its own third column, so that column must be long enough to
    // have a direction; 1e-24 is the square of a length of 1e-12.
    if (in->billboard == 2) {
        double z[3];
        column(*in, 2, z);
        for (double e : z)
            if (!within(e, k_axis_limit)) return 0;
        if (!(dot3(z, z) >= 1e-24)) return 0;
    }
    return 1;
}

int orvane_render_instance_transform_valid(const orvane_render_instance* in) {
    if (in == nullptr) return 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (!within(in->transform[r][c], k_axis_limit)) return 0;
    return translations_valid(*in) ? 1 : 0;
}

int orvane_render_frame_valid(const orvane_render_frame* frame, size_t target_width, size_t target_height,
                              char* text, size_t text_size) {
    return orvane_render_frame_valid_geometry(frame, target_width, target_height, nullptr, nullptr, text, text_size);
}

// The callback lets a caller that keeps mesh geometry spare the vertex walk: a positive answer
// skips vertices and indices, zero asks for the full check, and a negative one fails the frame.
// Without a callback each mesh is checked in full.
int orvane_render_frame_valid_geometry(const orvane_render_frame* frame, size_t target_width, size_t target_height,
                                       orvane_render_geometry_known geometry_known, void* context, char* text,
                                       size_t text_size) {
    constexpr size_t k_target_limit = size_t{1} << 31;
    if (target_width == 0 || target_height == 0 || target_width >= k_target_limit || target_height >= k_target_limit ||
        frame == nullptr || frame->view_count < 1 || frame->view_count > ORVANE_RENDER_MAX_VIEWS ||
        frame->instance_count > ORVANE_RENDER_MAX_INSTANCES || (frame->instances == nullptr && frame->instance_count != 0))
        return fail(text, text_size, "invalid frame/target/counts");
    // Meshes already found valid in this call (many instances share one): the same mesh is not
    // walked again, unless only its arrays were checked and now its vertices must be too.
    struct checked_mesh {
        // Null in an unused slot, which is why a null mesh has to be tested separately below.
        const orvane_render_mesh* mesh;
        // True when the vertices and indices were walked too, not just the counts, materials and
        // runs.
        bool vertices;
    };
    // A small table with one slot per address hash. Two meshes that share a slot push each other
    // out, which costs a repeated walk but never skips a needed one.
    constexpr size_t k_checked = 64;
    checked_mesh checked[k_checked] = {};
    for (size_t i = 0; i < frame->instance_count; ++i) {
        const orvane_render_instance& in = frame->instances[i];
        if (!orvane_render_instance_flags_valid(&in))
            return fail(text, text_size, "invalid instance flags/hidden views/billboard scales");
        // The callback is asked for each instance, even when its mesh is already in the table,
        // because the answer decides how deep a check is needed.
        bool skip = false;
        if (geometry_known != nullptr && in.mesh != nullptr) {
            const int known = geometry_known(context, in.mesh);
            if (known < 0) return fail(text, text_size, "cached mesh geometry changed; forget meshes first");
            skip = known > 0;
        }
        checked_mesh& seen = checked[(reinterpret_cast<uintptr_t>(in.mesh) / alignof(orvane_render_mesh)) % k_checked];
        // A mesh first checked with its vertices skipped is walked again if a later instance needs
        // the full check; the reverse case reuses the fuller result.
        if (in.mesh == nullptr || seen.mesh != in.mesh || (!skip && !seen.vertices)) {
            if (const char* reason = mesh_fault(in.mesh, skip)) return fail(text, text_size, reason);
            seen = {in.mesh, !skip};
        }
        if (!orvane_render_instance_transform_valid(&in)) return fail(text, text_size, "invalid instance transform");
    }
    for (size_t i = 0; i < frame->view_count; ++i) {
        const orvane_render_view& v = frame->views[i];
        if (!view_projection_valid(v, target_width, target_height))
            return fail(text, text_size, "invalid viewport/camera/projection");
        for (double p : v.position)
            if (!within(p, k_translation_limit)) return fail(text, text_size, "invalid camera position");
        // The axes are already known to be of nearly unit length, so each dot product is close to
        // the cosine of the angle between them and must be almost zero.
        if (std::fabs(dot3(v.basis[0], v.basis[1])) > k_unit_tolerance ||
            std::fabs(dot3(v.basis[0], v.basis[2])) > k_unit_tolerance ||
            std::fabs(dot3(v.basis[1], v.basis[2])) > k_unit_tolerance)
            return fail(text, text_size, "camera basis is not orthogonal");
        // Comparing only with earlier views covers each pair once, and those views have already
        // passed their own rectangle check.
        for (size_t j = 0; j < i; ++j)
            if (rectangles_meet(v, frame->views[j])) return fail(text, text_size, "viewports overlap");
    }
    return succeed(text, text_size);
}

// Zeroing leaves clipping, hiding and billboarding off. The billboard scales are zero as well, so
// they must be filled in before a billboard mode is set or the instance is refused.
void orvane_render_instance_identity(orvane_render_instance* instance, const orvane_render_mesh* mesh) {
    if (instance == nullptr) return;
    std::memset(instance, 0, sizeof(*instance));
    instance->mesh = mesh;
    instance->transform[0][0] = 1.0;
    instance->transform[1][1] = 1.0;
    instance->transform[2][2] = 1.0;
    instance->tint_argb = 0xFFFFFFFFu;
}

// Bit n of the mask hides view n: a mask of 5 hides views 0 and 2 and leaves 1 and 3 visible.
// Invalid input counts as not visible.
int orvane_render_instance_visible(const orvane_render_instance* instance, size_t view_index) {
    if (instance == nullptr || view_index > 3 || instance->hidden_views > 15) return 0;
    return (instance->hidden_views >> view_index & 1u) == 0 ? 1 : 0;
}

// Turns the clip fraction into rows of this view, counted from the view's own first row. The count
// may be zero in a low view, so callers must accept an empty range.
int orvane_render_instance_clip_rows(const orvane_render_instance* instance, const orvane_render_view* view,
                                     size_t* out_first, size_t* out_count) {
    if (instance == nullptr || view == nullptr || out_first == nullptr || out_count == nullptr) return 0;
    const uint64_t h = view->height;
    if (h < 1 || h > 0x7FFFFFFFu || !orvane_render_instance_flags_valid(instance)) return 0;
    const uint64_t d = instance->clip_denominator;
    if (d == 0) {
        *out_first = 0;
        *out_count = static_cast<size_t>(h);
        return 1;
    }
    // Both ends round up, so neighbouring clips meet without a gap or a shared row. In 100 rows, 0
    // to 1 of 3 gives rows 0 to 33, and 1 to 2 of 3 starts at row 34 and ends before 67.
    const uint64_t first = (h * instance->clip_start + d - 1) / d;
    const uint64_t end = (h * instance->clip_end + d - 1) / d;
    *out_first = static_cast<size_t>(first);
    *out_count = static_cast<size_t>(end - first);
    return 1;
}

// Replaces the axes of a billboard with ones that face the view, scaled by the billboard scales,
// and keeps its translation. Mode 1 stays upright on the world's third axis, mode 2 turns about
// the instance's own third column, and mode 0 is copied unchanged.
int orvane_render_instance_for_view(const orvane_render_instance* instance, const orvane_render_view* view,
                                    orvane_render_instance* out) {
    if (instance == nullptr || view == nullptr || out == nullptr || !orvane_render_instance_flags_valid(instance))
        return 0;
    orvane_render_instance copy = *instance;
    const double* right = view->basis[0];
    if (instance->billboard == 1) {
        if (!std::isfinite(right[0]) || !std::isfinite(right[1]) || !translations_valid(*instance)) return 0;
        // Only the horizontal part of the camera's right axis is used. If the camera is rolled so
        // that nothing horizontal is left, the world's first axis serves instead of a division by
        // almost zero.
        double rx = 1.0, ry = 0.0;
        const double length = std::sqrt(right[0] * right[0] + right[1] * right[1]);
        if (length > 1e-12) {
            rx = right[0] / length;
            ry = right[1] / length;
        }
        const double* s = instance->billboard_scale;
        const double x[3] = {rx * s[0], ry * s[0], 0.0};
        // The right direction turned by a quarter about the vertical, so the two horizontal axes
        // stay perpendicular.
        const double y[3] = {-ry * s[1], rx * s[1], 0.0};
        const double z[3] = {0.0, 0.0, s[2]};
        set_column(&copy, 0, x);
        set_column(&copy, 1, y);
        set_column(&copy, 2, z);
    } else if (instance->billboard == 2) {
        for (int k = 0; k < 3; ++k)
            if (!within(right[k], k_axis_limit)) return 0;
        if (!translations_valid(*instance)) return 0;
        double a[3];
        column(*instance, 2, a);
        normalise(a);
        // Removing the part of the camera's right axis that lies along the billboard axis leaves
        // the nearest direction perpendicular to it.
        const double along = dot3(right, a);
        double r[3] = {right[0] - along * a[0], right[1] - along * a[1], right[2] - along * a[2]};
        // The camera's right axis is parallel to the billboard axis, so nothing is left to
        // normalise. A world axis along which the billboard axis has a small component is made
        // perpendicular instead; for an axis of (1, 0, 0) that is the second world axis.
        if (dot3(r, r) < 1e-24) {
            const double ax = std::fabs(a[0]), ay = std::fabs(a[1]), az = std::fabs(a[2]);
            double e[3] = {0.0, 0.0, 0.0};
            if (az < std::min(ax, ay))
                e[2] = 1.0;
            else if (ax > ay)
                e[1] = 1.0;
            else
                e[0] = 1.0;
            const double p = dot3(e, a);
            for (int k = 0; k < 3; ++k) r[k] = e[k] - p * a[k];
        }
        normalise(r);
        double y[3];
        // Both inputs are perpendicular unit vectors, so the result is already of unit length, and
        // the order keeps the three axes right-handed before scaling.
        cross(a, r, y);
        const double* s = instance->billboard_scale;
        const double xs[3] = {r[0] * s[0], r[1] * s[0], r[2] * s[0]};
        const double ys[3] = {y[0] * s[1], y[1] * s[1], y[2] * s[1]};
        const double zs[3] = {a[0] * s[2], a[1] * s[2], a[2] * s[2]};
        set_column(&copy, 0, xs);
        set_column(&copy, 1, ys);
        set_column(&copy, 2, zs);
        copy.billboard = 0;
    }
    *out = copy;
    return 1;
}

// Mirrors the instance along its first axis when the direction (dx, dy) does not show the wanted
// side to this view. Side 1 means the direction runs along the camera's right axis, or exactly
// across it.
int orvane_render_instance_face_for_view(const orvane_render_instance* instance, const orvane_render_view* view,
                                         int32_t dx, int32_t dy, uint32_t wanted_side, uint32_t use_cross,
                                         double offset, orvane_render_instance* out) {
    if (instance == nullptr || view == nullptr || out == nullptr || (dx == 0 && dy == 0) || wanted_side > 1 ||
        use_cross > 1 || !std::isfinite(offset))
        return 0;
    orvane_render_instance copy;
    if (!orvane_render_instance_for_view(instance, view, &copy) || !orvane_render_instance_transform_valid(&copy))
        return 0;
    const double rx = view->basis[0][0], ry = view->basis[0][1];
    double s = rx * dx + ry * dy;
    // A direction exactly across the screen has no left or right; with use_cross set, the
    // perpendicular product decides instead of the fixed answer 1.
    if (s == 0.0 && use_cross) s = ry * dx - rx * dy;
    if ((s >= 0.0 ? 1u : 0u) != wanted_side) {
        for (int r = 0; r < 3; ++r) {
            // Together these two lines map x to offset - x, so a mesh spanning 0 to offset stays
            // in place while mirrored. The translation must be moved first, while the column still
            // has its old sign.
            copy.transform[r][3] += copy.transform[r][0] * offset;
            copy.transform[r][0] = -copy.transform[r][0];
        }
    }
    // The shift may have pushed the translation past its limit, so the result is checked again
    // before it is stored.
    if (!orvane_render_instance_transform_valid(&copy)) return 0;
    *out = copy;
    return 1;
}

// Mirrors the mesh along its third axis, mapping z to height - z, so a mesh standing between 0 and
// height keeps its place. Billboards take their size from the scales, so there the scale is
// negated rather than the column.
int orvane_render_instance_flip_vertical(orvane_render_instance* instance, double height) {
    if (instance == nullptr || !std::isfinite(height) || !orvane_render_instance_flags_valid(instance) ||
        !orvane_render_instance_transform_valid(instance))
        return 0;
    orvane_render_instance copy = *instance;
    if (copy.billboard == 0) {
        for (int r = 0; r < 3; ++r) {
            copy.transform[r][3] += copy.transform[r][2] * height;
            copy.transform[r][2] = -copy.transform[r][2];
        }
    } else if (copy.billboard == 1) {
        copy.transform[2][3] += copy.billboard_scale[2] * height;
        copy.billboard_scale[2] = -copy.billboard_scale[2];
    } else {
        // The third column only gives the direction here and its length is ignored, so the shift
        // follows the unit axis times the scale. The column itself stays as it is, as it still
        // defines the axis.
        double a[3];
        column(copy, 2, a);
        normalise(a);
        for (int r = 0; r < 3; ++r) copy.transform[r][3] += a[r] * copy.billboard_scale[2] * height;
        copy.billboard_scale[2] = -copy.billboard_scale[2];
    }
    if (!orvane_render_instance_transform_valid(&copy)) return 0;
    *instance = copy;
    return 1;
}

// Tells which side of something facing yaw the view sees, with 65536 units to a full turn. The
// answer is the sign of a product with the camera's right axis, and an exact tie is settled by the
// second product.
int orvane_render_view_art_side(const orvane_render_view* view, uint32_t yaw, uint32_t* out_side) {
    if (view == nullptr || out_side == nullptr) return 0;
    const uint32_t turn = yaw % 65536u;
    double sine, cosine;
    // Quarter turns use exact values because the tie test below needs a true zero. With a right
    // axis of (1, 0) and a yaw of 0x8000, c is exactly 0 and d is -1, giving side 1; the library
    // sine of pi is slightly above zero and would give side 0.
    if (turn % 0x4000u == 0) {
        static constexpr double k_sin[4] = {0.0, 1.0, 0.0, -1.0};
        static constexpr double k_cos[4] = {1.0, 0.0, -1.0, 0.0};
        sine = k_sin[turn / 0x4000u];
        cosine = k_cos[turn / 0x4000u];
    } else {
        const double theta = static_cast<double>(turn) * 2.0 * k_pi / 65536.0;
        sine = std::sin(theta);
        cosine = std::cos(theta);
    }
    const double rx = view->basis[0][0], ry = view->basis[0][1];
    const double c = rx * sine - ry * cosine;
    const double d = ry * sine + rx * cosine;
    if (!std::isfinite(c) || !std::isfinite(d)) return 0;
    *out_side = (c < 0.0 || (c == 0.0 && d < 0.0)) ? 1u : 0u;
    return 1;
}

// Finds the texture matrix and image for one tick. Either output may be null, and a null material
// leaves both untouched. The image is a record pointing to the material's pixels, which are not
// copied.
void orvane_render_material_at(const orvane_render_material* material, uint32_t tick,
                               orvane_render_texture_matrix* out_matrix, orvane_native_image* out_texture) {
    if (material == nullptr) return;
    const orvane_render_texture_animation* a = material->animation;
    if (out_matrix != nullptr) *out_matrix = matrix_at(a, tick);
    if (out_texture == nullptr) return;
    *out_texture = material->texture;
    if (a == nullptr || a->pattern_count == 0 || a->pattern_keys == nullptr || a->pattern_images == nullptr ||
        a->pattern_period == 0)
        return;
    // Finds the last key not after the tick within the period. With keys 0, 4 and 10 and a period
    // of 16, tick 21 becomes 5 and picks the second image.
    const uint32_t t = tick % a->pattern_period;
    uint32_t i = 0;
    while (i + 1 < a->pattern_count && !(t < a->pattern_keys[i + 1])) ++i;
    *out_texture = a->pattern_images[i];
}

// Like orvane_render_material_at, but blends the matrix towards the previous tick's for drawing
// between ticks. A weight of 0 gives the current matrix and 0x10000 or more the previous one;
// images are switched, not blended.
void orvane_render_material_sample(const orvane_render_material* material, uint32_t tick, uint32_t previous_weight,
                                   orvane_render_texture_matrix* out_matrix, orvane_native_image* out_texture) {
    if (material == nullptr) return;
    // The unblended result is stored first, so each early return below leaves complete outputs.
    orvane_render_material_at(material, tick, out_matrix, out_texture);
    const orvane_render_texture_animation* a = material->animation;
    if (out_matrix == nullptr || a == nullptr || tick == 0 || previous_weight == 0 || a->matrix_count <= 1 ||
        a->matrices == nullptr)
        return;
    const orvane_render_texture_matrix& cur = matrix_at(a, tick);
    // At the start of a period this picks the last matrix of the period before, so the blend runs
    // across the loop point.
    const orvane_render_texture_matrix& prev = matrix_at(a, tick - 1);
    const double w = static_cast<double>(std::min<uint32_t>(previous_weight, 0x10000u)) / 65536.0;
    orvane_render_texture_matrix blended = cur;
    for (int k = 0; k < 4; ++k) blended.m[k] = cur.m[k] + (prev.m[k] - cur.m[k]) * w;
    // A wrapping offset takes the short way round, so 0.9 to 0.1 passes through 1.0.
    double de = prev.m[4] - cur.m[4], df = prev.m[5] - cur.m[5];
    // From a current 0.1 and a previous 0.9 the difference 0.8 becomes -0.2, and half weight gives
    // 0.0, the same place as 1.0 on a repeating axis. Axes that do not repeat keep the plain
    // difference.
    if (material->flags & ORVANE_RENDER_REPEAT_U) de = std::remainder(de, 1.0);
    if (material->flags & ORVANE_RENDER_REPEAT_V) df = std::remainder(df, 1.0);
    blended.m[4] = cur.m[4] + de * w;
    blended.m[5] = cur.m[5] + df * w;
    *out_matrix = blended;
}

// Fills the light and fog values for one material of one instance. The block is zeroed first, so a
// light or fog that does not apply reads as off.
void orvane_render_paint_environment(const orvane_render_frame* frame, const orvane_render_view* view,
                                     const orvane_render_instance* instance, const orvane_render_material* material,
                                     uint32_t skip, orvane_render_environment_block* out) {
    if (out == nullptr) return;
    std::memset(out, 0, sizeof(*out));
    // The filter travels in the spare fog slot and is set before the early return, because
    // sampling needs it even when the environment is skipped.
    if (material != nullptr) out->fog[3] = static_cast<float>(material->filter);
    if (frame == nullptr || view == nullptr || instance == nullptr || material == nullptr || skip != 0) return;
    const orvane_render_environment& env = frame->environment;
    // An instance's own light replaces the frame's unless its colour is black; the alpha byte is
    // ignored, so 0xFF000000 still falls back to the frame's light.
    const uint32_t light = (instance->light_argb & 0xFFFFFFu) != 0 ? instance->light_argb : env.light_argb;
    if ((light & 0xFFFFFFu) != 0 && (material->flags & ORVANE_RENDER_LIT)) {
        double dir[3] = {env.light_direction[0], env.light_direction[1], env.light_direction[2]};
        if (env.light_follows_camera) {
            // The phase counts full turns about the vertical axis. At 0 the light direction is the
            // camera's third axis reversed; at 0.25 its horizontal part (x, y) becomes (y, -x).
            const double theta = env.light_phase * 2.0 * k_pi;
            const double* f = view->basis[2];
            dir[0] = -(f[0] * std::cos(theta) - f[1] * std::sin(theta));
            dir[1] = -(f[0] * std::sin(theta) + f[1] * std::cos(theta));
            dir[2] = -f[2];
        }
        const auto& m = instance->transform;
        // The first-row cofactors serve both the determinant and the first column of the inverse.
        const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
        const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
        const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
        const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
        // Moving the light into mesh space lets stored normals be used directly, and gives the
        // same dot product as moving them by the inverse transpose, which is right under uneven
        // scaling. A transform too flat to invert keeps the untransformed direction.
        if (std::fabs(det) > 1e-12) {
            // The inverse by cofactors: inverse[i][j] = cofactor[j][i] / det.
            const double inv[3][3] = {
                {c00 / det, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det, (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det},
                {c01 / det, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det, (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det},
                {c02 / det, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det, (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det}};
            const double local[3] = {dot3(inv[0], dir), dot3(inv[1], dir), dot3(inv[2], dir)};
            std::memcpy(dir, local, sizeof(dir));
        }
        // The inverse also undoes the instance's scale, so the direction must be brought back to
        // unit length. A zero direction is left as zero.
        const double length = std::sqrt(dot3(dir, dir));
        if (length > 1e-12)
            for (double& e : dir) e /= length;
        for (int k = 0; k < 3; ++k) out->light[k] = static_cast<float>(dir[k]);
        out->light[3] = 1.0f;
        for (int k = 0; k < 3; ++k) {
            // Shifts of 16, 8 and 0 put red, green and blue in slots 0, 1 and 2. Emissive colour
            // is added after the light is applied, so it shows under a dim light too, and the base
            // may reach 2.
            const int shift = 16 - 8 * k;
            const float l = channel(light, shift);
            out->lit_base[k] = channel(material->ambient_argb, shift) * l + channel(material->emissive_argb, shift);
            out->lit_diffuse[k] = channel(material->base_argb, shift) * l;
        }
    }
    // Fog needs a non-zero alpha and a start strictly before its end, so its span is never zero;
    // curve 3 also needs a start above zero. Otherwise the fog slots stay zero apart from the
    // filter.
    if ((material->flags & ORVANE_RENDER_FOG) && (env.fog_argb >> 24) != 0 && env.fog_start < env.fog_end &&
        !(env.fog_curve == 3 && env.fog_start <= 0.0)) {
        out->fog_color[0] = channel(env.fog_argb, 16);
        out->fog_color[1] = channel(env.fog_argb, 8);
        out->fog_color[2] = channel(env.fog_argb, 0);
        out->fog_color[3] = channel(env.fog_argb, 24);
        out->fog[0] = static_cast<float>(env.fog_start);
        out->fog[1] = static_cast<float>(env.fog_end);
        out->fog[2] = static_cast<float>(env.fog_curve);
    }
}
