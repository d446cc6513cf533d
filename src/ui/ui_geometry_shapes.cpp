// Shape tessellation for the geometry back end: an outline sampled in angle around the shape's
// centre (more angles where it bends) with rings at fixed distances from it; the coverage at each
// ring, interpolated across the triangles, gives the anti-aliased edge or stroke.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/fnv.h"
#include "ui/ui_geometry_internal.h"

namespace ui_geometry_detail {

namespace {

// Seed angles are kept from 0 up to but not including this value; the last interval in shape_mesh
// ends here, and the mesh then wraps round to angle 0.
constexpr float TWO_PI = 6.2831855f;
// Capacity of both the seed list and the refined list; going past it fails the command with an
// error instead of writing beyond the array.
constexpr uint32_t MAX_ANGLES = 512;

// Geometry in the form shape_distance and contour_point share. For a stroked circle half_x is the
// radius; for a convex polygon the outline comes from the edges, and the half extents serve the
// empty-size test and the error text.
struct shape {
    uint32_t kind;
    float center_x, center_y, half_x, half_y, radius, skew, feather, stroke;
    const float* points;
    uint32_t point_count;
    float edges[UI_DRAW_MAX_POINTS][3];  // outward unit normal x, y and offset d
    uint32_t edge_count;
};

// With a texture, r, g, b and a stay 1 and the colour comes from the ramp or image; without one
// they hold the solid colour, already multiplied by its alpha. A ramp_range of 0 means there is no
// gradient to evaluate.
struct paint {
    SDL_Texture* texture;
    float direction_x, direction_y, start_projection;
    float ramp_start, ramp_range;
    float opacity;
    float r, g, b, a;
};

// The image region a vertex samples: destination origin and size, source origin and size, image size.
struct image_region {
    float ox, oy, sw, sh, sox, soy, ssw, ssh, iw, ih, radius;
};

// Maximum and minimum that take the other operand when one is NaN.
float max_n(float a, float b) { return std::isnan(a) ? b : (std::isnan(b) ? a : (a > b ? a : b)); }
float min_n(float a, float b) { return std::isnan(a) ? b : (std::isnan(b) ? a : (a < b ? a : b)); }

// Signed distance to the outline, negative inside. contour_point solves the same formulas for the
// position along a ray, so a change to one kind here must be matched there, or the rings stop
// lying where the coverage expects them.
float shape_distance(const shape& s, float px, float py) {
    const float dx = px - s.center_x, dy = py - s.center_y;
    switch (s.kind) {
        case UI_DRAW_STROKE_CIRCLE:
            return std::hypot(dx, dy) - s.half_x;
        case UI_DRAW_ELLIPSE: {
            // First-order estimate: the scaled radius g minus 1, divided by the slope f / g. With
            // half axes 10 and 5 and a point 12 to the right of the centre, g is 1.2, f is 0.12
            // and the result is 0.2 * 1.2 / 0.12 = 2.
            const float a = s.half_x, b = s.half_y;
            const float f = std::hypot(dx / (a * a), dy / (b * b));
            if (f > 0.000001f) {
                const float g = std::hypot(dx / a, dy / b);
                return (g - 1.0f) * g / f;
            }
            // At the centre f is 0 and the quotient has no value, so the depth is taken as the
            // shorter half axis.
            return -std::min(a, b);
        }
        case UI_DRAW_CONVEX: {
            if (s.edge_count == 0) return -1e30f;
            // The distance to a convex polygon is the largest of its edge distances: a point is
            // inside when it is behind every edge line. Outside a corner this gives mitred
            // contours, not round ones.
            float d = -INFINITY;
            for (uint32_t i = 0; i < s.edge_count; ++i) d = max_n(d, s.edges[i][0] * px + s.edges[i][1] * py - s.edges[i][2]);
            return d;
        }
        default: {
            // Skew shears x by the height above or below the centre before the usual rounded box
            // distance. With half sizes 10, radius 4, no skew and a point 13 right and 13 down,
            // both q values are 7 and the distance is hypot(7, 7) - 4, about 5.9.
            const float r = s.radius;
            const float qx = std::fabs(s.skew * dy + dx) - s.half_x + r, qy = std::fabs(dy) - s.half_y + r;
            return min_n(max_n(qx, qy), 0.0f) + std::hypot(max_n(qx, 0.0f), max_n(qy, 0.0f)) - r;
        }
    }
}

// Finds the point on the ray from the centre at this angle where shape_distance equals offset. An
// offset at or below the distance at the centre has no contour left, so that ring collapses onto
// the centre and its triangles lose their area.
void contour_point(const shape& s, float center_distance, float angle, float offset, float* x, float* y) {
    if (offset <= center_distance) {
        *x = s.center_x;
        *y = s.center_y;
        return;
    }
    const float c = std::cos(angle), sn = std::sin(angle);
    float t;
    switch (s.kind) {
        case UI_DRAW_STROKE_CIRCLE:
            t = offset + s.half_x;
            break;
        case UI_DRAW_ELLIPSE: {
            // Along the ray, g is t * o and f is t * r, so the ellipse distance becomes linear in
            // t and can be solved directly. For half axes 10 and 5, angle 0 and offset 2, o is 0.1
            // and r is 0.01, giving t = (0.02 + 0.1) / 0.01 = 12.
            const float o = std::hypot(c / s.half_x, sn / s.half_y);
            const float r = std::hypot(c / (s.half_x * s.half_x), sn / (s.half_y * s.half_y));
            t = (offset * r + o) / (o * o);
            break;
        }
        case UI_DRAW_CONVEX: {
            t = 1e30f;
            for (uint32_t i = 0; i < s.edge_count; ++i) {
                // Only edges whose outward normal leans along the ray can be crossed going
                // outwards; the nearest such crossing, with the edge line moved out by offset, is
                // the contour.
                const float nd = s.edges[i][0] * c + s.edges[i][1] * sn;
                if (nd > 1e-8f) {
                    const float nc = s.edges[i][0] * s.center_x + s.edges[i][1] * s.center_y;
                    t = std::min(t, (s.edges[i][2] + offset - nc) / nd);
                }
            }
            break;
        }
        default: {
            // o and u are how fast the sheared x and the y grow along the ray. The straight sides
            // are tried first, with a near-zero rate treated as never reaching that side.
            const float g = s.skew * sn + c, o = std::fabs(g), u = std::fabs(sn);
            const float tx = o > 1e-8f ? (offset + s.half_x) / o : 1e30f;
            const float ty = u > 1e-8f ? (offset + s.half_y) / u : 1e30f;
            t = std::min(tx, ty);
            const float mx = s.half_x - s.radius, my = s.half_y - s.radius;
            // The straight-side hit lies in the corner square, so the ray is intersected with the
            // corner arc instead, taking the larger root as the outer crossing. With half sizes
            // 10, radius 4, offset 0 and 45 degrees, k is 8.485 and n is 1, so t = sqrt(72 - 56) +
            // 8.485 = 12.485. Once the offset uses up the radius the corner stays sharp, as in
            // shape_distance.
            if (s.radius + offset > 0.0f && o * t > mx && u * t > my) {
                const float k = o * mx + u * my, n = g * g + sn * sn;
                const float rb = s.radius + offset;
                t = (std::sqrt(std::max(k * k - (mx * mx + my * my - rb * rb) * n, 0.0f)) + k) / n;
            }
            break;
        }
    }
    t = std::max(t, 0.0f);
    *x = s.center_x + t * c;
    *y = s.center_y + t * sn;
}

struct angles {
    float values[MAX_ANGLES];
    uint32_t count;
};

// Inserts in ascending order unless within 0.000001 of a neighbour; 0 when full.
int insert_seed(angles* a, float angle) {
    uint32_t at = 0;
    while (at < a->count && a->values[at] < angle) ++at;
    // A near duplicate counts as success: the angle is already covered, and a second copy would
    // only make an interval with almost no width.
    if (at < a->count && std::fabs(a->values[at] - angle) <= 0.000001f) return 1;
    if (at > 0 && std::fabs(angle - a->values[at - 1]) <= 0.000001f) return 1;
    if (a->count >= MAX_ANGLES) {
        SDL_SetError("convex contour seed budget exceeded");
        return 0;
    }
    std::memmove(&a->values[at + 1], &a->values[at], (a->count - at) * sizeof(float));
    a->values[at] = angle;
    ++a->count;
    return 1;
}

// Refines the interval from x to e until the straight chord on each ring is close enough to the
// contour. It writes only the start angle of each final piece; the end is written as the start of
// the next piece, or is the wrap to angle 0.
int add_angles(const shape& s, float center_distance, const float* offsets, uint32_t offset_count, uint32_t depth,
               angles* out, float x, float e) {
    for (;;) {
        const float m = (x + e) * 0.5f;
        float error = 0.0f;
        for (uint32_t k = 0; k < offset_count; ++k) {
            float px, py, qx, qy, mx, my;
            contour_point(s, center_distance, x, offsets[k], &px, &py);
            contour_point(s, center_distance, e, offsets[k], &qx, &qy);
            contour_point(s, center_distance, m, offsets[k], &mx, &my);
            const float dx = qx - px, dy = qy - py, len2 = dx * dx + dy * dy;
            float t = 0.0f;
            // The nearest point on the chord is clamped to its ends. When both ends coincide, as
            // on a ring collapsed onto the centre, t stays 0 and the error is the distance to that
            // point.
            if (len2 > 1e-12f) {
                const float projection = ((mx - px) * dx + (my - py) * dy) / len2;
                if (projection > 0.0f) t = std::min(projection, 1.0f);
            }
            const float chord = std::hypot(mx - (px + t * dx), my - (py + t * dy));
            if (!std::isnan(chord)) error = std::max(error, chord);
        }
        // The tolerance is 0.2 pixel on the worst ring. A circle of radius 100 misses by about 1.9
        // over the first 22.5 degrees, 0.48 after one halving and 0.12 after two, so each of the
        // 16 seed intervals becomes 4 and the circle gets 64 angles.
        if (!(error > 0.2f)) {
            if (out->count >= MAX_ANGLES) {
                SDL_SetError("adaptive contour output exceeds %u angles", MAX_ANGLES);
                return 0;
            }
            out->values[out->count++] = x;
            return 1;
        }
        // Bounds the recursion and the output. A contour that still misses the tolerance here
        // fails the whole command rather than being drawn coarsely.
        if (depth >= 10 || out->count > 509) {
            SDL_SetError("adaptive contour kind=%d center=(%.6g,%.6g) half=(%.6g,%.6g) radius=%.6g skew=%.6g "
                         "feather=%.6g stroke=%.6g depth=%u points=%u error=%.6g",
                         int(s.kind), double(s.center_x), double(s.center_y), double(s.half_x), double(s.half_y),
                         double(s.radius), double(s.skew), double(s.feather), double(s.stroke), depth, out->count,
                         double(error));
            return 0;
        }
        ++depth;
        // The first half is finished by recursion before the loop goes on with the second half, so
        // angles are written in ascending order, which the mesh relies on to join neighbours.
        if (!add_angles(s, center_distance, offsets, offset_count, depth, out, x, m)) return 0;
        x = m;
    }
}

// Builds one vertex from its position alone: distance gives coverage, coverage scales the
// premultiplied colour, and position gives the texture coordinate.
SDL_Vertex shape_vertex(const shape& s, const paint& p, const image_region* image, float px, float py) {
    const float d = shape_distance(s, px, py);
    float coverage;
    // Both strokes lie inside the outline, from d = 0 back to d = -stroke, with a one pixel ramp
    // on each side. With stroke 2, d = -1 gives full coverage, while d = 0 and d = -2 each give
    // 0.5.
    if (s.kind == UI_DRAW_STROKE_ROUND_RECT)
        coverage = clamp01(0.5f - d) * clamp01(d + 0.5f + s.stroke);
    else if (s.kind == UI_DRAW_STROKE_CIRCLE)
        coverage = 0.5f - std::fabs(d + s.stroke / 2.0f) + s.stroke / 2.0f;
    else
        coverage = 0.5f - d / s.feather;
    coverage = clamp01(coverage);
    SDL_Vertex v{};
    v.position = SDL_FPoint{px, py};
    if (!image) {
        const float k = coverage * p.opacity;
        v.color = SDL_FColor{p.r * k, p.g * k, p.b * k, p.a * k};
        const float g = p.ramp_range > 0.0f
                            ? (p.direction_x * px + p.direction_y * py - p.start_projection - p.ramp_start) / p.ramp_range
                            : 0.0f;
        // Maps 0 to the centre of the first of 256 texels and 1 to the centre of the last,
        // matching how prepare_paint fills the ramp.
        v.tex_coord = SDL_FPoint{(g * 255.0f + 0.5f) / 256.0f, 0.5f};
        return v;
    }
    const float ax = px - image->ox, ay = py - image->oy;
    const float bx = image->sw - ax, by = image->sh - ay;
    // Each side of the destination rectangle fades over one pixel centred on it. The rounded
    // coverage is multiplied in only when there is a corner radius, since this product already
    // softens a square image's edges.
    const float edge = clamp01(ax + 0.5f) * clamp01(bx + 0.5f) * clamp01(ay + 0.5f) * clamp01(by + 0.5f);
    const float alpha = p.opacity * (image->radius > 0.0f ? edge * coverage : edge);
    v.color = SDL_FColor{alpha, alpha, alpha, alpha};
    v.tex_coord = SDL_FPoint{(image->sox + image->ssw * ax / image->sw) / image->iw,
                             (image->soy + image->ssh * ay / image->sh) / image->ih};
    return v;
}

// Emits a centre fan out to the innermost ring, then a strip of quads between each pair of rings.
// Vertices go into the batch the caller has opened, and a failed triangle stops the work.
int shape_mesh(ui_geometry* g, const shape& s, const paint& p, const image_region* image) {
    float offsets[9];
    uint32_t offset_count;
    if (image) {
        // Image coverage is a product of several ramps and so is not linear across the edge; steps
        // of an eighth of a pixel keep the interpolated result close to it.
        const float fixed[9] = {-0.5f, -0.375f, -0.25f, -0.125f, 0.0f, 0.125f, 0.25f, 0.375f, 0.5f};
        std::memcpy(offsets, fixed, sizeof fixed);
        offset_count = 9;
    } else if (s.kind == UI_DRAW_STROKE_CIRCLE || s.kind == UI_DRAW_STROKE_ROUND_RECT) {
        const float w = s.stroke;
        // Rings sit where the stroke's coverage changes slope, plus one at mid-stroke so that a
        // thin stroke keeps its peak.
        const float stroked[5] = {-w - 0.5f, -w + 0.5f, -0.5f, 0.5f, -w / 2.0f};
        std::memcpy(offsets, stroked, sizeof stroked);
        offset_count = 5;
    } else {
        const float filled[3] = {-s.feather / 2.0f, 0.0f, s.feather / 2.0f};
        std::memcpy(offsets, filled, sizeof filled);
        offset_count = 3;
    }
    // Rings must run from the inside out. For a stroke of 0.6 the list is -1.1, -0.1, -0.5, 0.5,
    // -0.3, and sorting puts the two edge ramps, which overlap, in order.
    std::sort(offsets, offsets + offset_count);
    const float center_distance = shape_distance(s, s.center_x, s.center_y);

    angles seed_angles, output_angles;
    angles* seeds = &seed_angles;
    angles* out = &output_angles;
    seeds->count = out->count = 0;
    int ok = 1;
    // Sixteen even seeds, 22.5 degrees apart, start the refinement; angle 0 is among them, so the
    // intervals cover the full turn.
    for (int i = 0; i < 16 && ok; ++i) {
        float a = float(i) * 3.1415927f * 0.125f;
        if (a >= TWO_PI) a = 0.0f;
        ok = insert_seed(seeds, a);
    }
    // A polygon's contour bends sharply at its corners, so their angles are added as seeds. This
    // is done per ring because a corner moved by the offset need not stay on the same ray from the
    // centre.
    if (s.kind == UI_DRAW_CONVEX) {
        for (uint32_t k = 0; k < offset_count && ok; ++k) {
            const float b = offsets[k];
            if (!(b > center_distance)) continue;
            for (uint32_t e = 0; e < s.edge_count && ok; ++e) {
                const float* n0 = s.edges[e];
                const float* n1 = s.edges[(e + 1) % s.edge_count];
                const float cross = n0[0] * n1[1] - n1[0] * n0[1];
                if (!std::isfinite(cross)) {
                    SDL_SetError("nonfinite convex contour cross product");
                    ok = 0;
                    break;
                }
                // Neighbouring edges that are parallel have no single crossing and so add no
                // corner.
                if (std::fabs(cross) < 1e-8f) continue;
                // n . (centre + q) = d + b for both edges.
                const float r0 = n0[2] + b - (n0[0] * s.center_x + n0[1] * s.center_y);
                const float r1 = n1[2] + b - (n1[0] * s.center_x + n1[1] * s.center_y);
                const float qx = (r0 * n1[1] - r1 * n0[1]) / cross;
                const float qy = (n0[0] * r1 - n1[0] * r0) / cross;
                if (!std::isfinite(qx) || !std::isfinite(qy)) {
                    SDL_SetError("nonfinite convex contour intersection");
                    ok = 0;
                    break;
                }
                // On an inner ring a short edge can vanish, leaving the crossing of its
                // neighbours' lines outside the contour; such points are dropped. The 0.005 slack
                // absorbs rounding, as the point lies exactly on two of the lines tested.
                bool inside = true;
                for (uint32_t j = 0; j < s.edge_count && inside; ++j)
                    inside = s.edges[j][0] * (s.center_x + qx) + s.edges[j][1] * (s.center_y + qy) <=
                             s.edges[j][2] + b + 0.005f;
                if (!inside) continue;
                float a = std::atan2(qy, qx);
                if (!std::isfinite(a)) {
                    SDL_SetError("nonfinite convex contour angle");
                    ok = 0;
                    break;
                }
                // Brings atan2's range into that of the seeds. A tiny negative angle can round up
                // to the full turn when it is added, so that case is folded back to 0.
                if (a < 0.0f) a += TWO_PI;
                if (a >= TWO_PI) a = 0.0f;
                ok = insert_seed(seeds, a);
            }
        }
    }
    for (uint32_t i = 0; i < seeds->count && ok; ++i) {
        const float end = i + 1 < seeds->count ? seeds->values[i + 1] : TWO_PI;
        ok = add_angles(s, center_distance, offsets, offset_count, 0, out, seeds->values[i], end);
    }
    if (ok) {
        const SDL_Vertex center = shape_vertex(s, p, image, s.center_x, s.center_y);
        const auto at = [&](float angle, float offset) {
            float x, y;
            contour_point(s, center_distance, angle, offset, &x, &y);
            return shape_vertex(s, p, image, x, y);
        };
        for (uint32_t i = 0; i < out->count && ok; ++i) {
            // The last angle pairs with the first, which closes the outline.
            const float a0 = out->values[i], a1 = out->values[i + 1 < out->count ? i + 1 : 0];
            SDL_Vertex p0 = at(a0, offsets[0]), p1 = at(a1, offsets[0]);
            ok = triangle(g, center, p0, p1);
            for (uint32_t k = 1; k < offset_count && ok; ++k) {
                const SDL_Vertex q0 = at(a0, offsets[k]), q1 = at(a1, offsets[k]);
                ok = triangle(g, p0, q0, q1) && triangle(g, p0, q1, p1);
                p0 = q0;
                p1 = q1;
            }
        }
    }
    return ok;
}

// Turns a paint into either a solid premultiplied colour or a gradient ramp texture. Stops must
// number 1 to 4 and not decrease, and coordinates and positions must be finite and within a
// million; otherwise it fails with an error.
int prepare_paint(ui_geometry* g, const ui_paint& source, paint* out, float opacity) {
    *out = paint{};
    out->opacity = clamp01(opacity);
    out->r = out->g = out->b = out->a = 1.0f;
    const auto bad = [](float v) { return !std::isfinite(v) || std::fabs(v) > 1000000.0f; };
    bool valid = source.count >= 1 && source.count <= 4 && !bad(source.start_x) && !bad(source.start_y) &&
                 !bad(source.end_x) && !bad(source.end_y);
    for (uint32_t i = 0; valid && i < source.count; ++i)
        valid = !bad(source.positions[i]) && (i == 0 || source.positions[i] >= source.positions[i - 1]);
    if (!valid) {
        SDL_SetError("invalid UI paint");
        return 0;
    }
    const float ex = source.end_x - source.start_x, ey = source.end_y - source.start_y;
    const float length2 = ex * ex + ey * ey;
    // One stop, or a start and end that practically coincide, gives no direction to run along, so
    // the first colour fills the shape without a texture.
    if (source.count == 1 || length2 <= 0.000001f) {
        const uint32_t c = source.colors[0];
        const float a = float(c >> 24) / 255.0f;
        out->r = float((c >> 16) & 255u) / 255.0f * a;
        out->g = float((c >> 8) & 255u) / 255.0f * a;
        out->b = float(c & 255u) / 255.0f * a;
        out->a = a;
        return 1;
    }
    // Dividing by the squared length makes the projection run from 0 at the start to 1 at the end:
    // from x = 0 to x = 100 the direction is 0.01, and x = 50 projects to 0.5.
    out->direction_x = ex / length2;
    out->direction_y = ey / length2;
    out->start_projection = out->direction_x * source.start_x + out->direction_y * source.start_y;
    const float first = source.positions[0], last = source.positions[source.count - 1];
    // The ramp spans at least 0 to 1 and widens for stops outside it: stops from -0.5 to 1 give a
    // start of -0.5 and a range of 1.5. Both values are set before the cache lookup because a
    // cached texture needs them too.
    out->ramp_start = std::min(first, 0.0f);
    out->ramp_range = std::max(last, 1.0f) - out->ramp_start;

    // The key holds the stops but not the gradient's position or length, so shapes of different
    // sizes with the same stops share one texture. All four colour and position slots are
    // included, whatever the count.
    uint8_t key[40];
    const uint32_t head[2] = {1u, source.count};
    std::memcpy(key, head, 8);
    std::memcpy(key + 8, source.colors, 16);
    std::memcpy(key + 24, source.positions, 16);
    const uint64_t hash = tova_fnv1a64(key, sizeof key);
    if ((out->texture = cached(g, key, sizeof key, hash))) return 1;
    uint32_t ramp[256];
    for (int i = 0; i < 256; ++i) {
        const float t = float(i) * out->ramp_range / 255.0f + out->ramp_start;
        // The last colour is the default, and it remains when t lies past the last stop.
        uint32_t color = source.colors[source.count - 1];
        if (source.count == 1 || t <= first) {
            color = source.colors[0];
        } else {
            for (uint32_t j = 0; j + 1 < source.count; ++j) {
                if (t <= source.positions[j + 1]) {
                    const float span = source.positions[j + 1] - source.positions[j];
                    color = ui_mix(source.colors[j], source.colors[j + 1],
                                   span <= 0.000001f ? 1.0f : (t - source.positions[j]) / span);
                    break;
                }
            }
        }
        const uint32_t a = color >> 24;
        // Premultiplies with rounding to match the premultiplied blend mode: channel 255 at alpha
        // 128 gives (32640 + 127) / 255 = 128.
        const auto pm = [a](uint32_t channel) { return (channel * a + 127u) / 255u; };
        ramp[i] = (a << 24) | (pm((color >> 16) & 255u) << 16) | (pm((color >> 8) & 255u) << 8) | pm(color & 255u);
    }
    // The cache entry keeps the key after this call returns, so it needs a heap copy; it is freed
    // here only if upload fails and has not taken it.
    auto* owned = static_cast<uint8_t*>(std::malloc(sizeof key));
    if (!owned) {
        SDL_OutOfMemory();
        return 0;
    }
    std::memcpy(owned, key, sizeof key);
    out->texture = upload(g, owned, sizeof key, hash, ramp, 256, 1);
    if (!out->texture) {
        std::free(owned);
        return 0;
    }
    return 1;
}

}  // namespace

// Returns 1 when the shape is drawn or there is nothing to draw, and 0 with an SDL error on
// failure. Empty shapes leave before a batch is opened.
int shape_command(ui_geometry* g, const ui_draw_command& c, SDL_Texture* image_texture) {
    shape s{};
    s.feather = 1.0f;
    s.kind = c.kind;
    const ui_paint* source = nullptr;
    float opacity = 0.0f;
    image_region region{};
    switch (c.kind) {
        case UI_DRAW_ROUND_RECT:
        case UI_DRAW_STROKE_ROUND_RECT: {
            const ui_draw_round_rect_params& r = c.round_rect;
            s.center_x = r.x + r.width / 2.0f;
            s.center_y = r.y + r.height / 2.0f;
            s.half_x = r.width / 2.0f;
            s.half_y = r.height / 2.0f;
            // The radius is limited to half the shorter side; the inner maximum keeps the upper
            // bound from falling below the lower one when a size is negative.
            s.radius = std::clamp(r.radius, 0.0f, std::max(0.0f, std::min(s.half_x, s.half_y)));
            s.skew = r.skew;
            // Coverage divides by the feather, and an edge narrower than a pixel would not be
            // smooth, so smaller values are raised to 1.
            s.feather = std::max(r.feather, 1.0f);
            if (c.kind == UI_DRAW_STROKE_ROUND_RECT) s.stroke = r.stroke_width;
            source = &r.paint;
            opacity = r.opacity;
            break;
        }
        case UI_DRAW_ELLIPSE:
        case UI_DRAW_STROKE_CIRCLE: {
            const ui_draw_ellipse_params& e = c.ellipse;
            s.center_x = e.center_x;
            s.center_y = e.center_y;
            s.half_x = e.radius_x;
            s.half_y = e.radius_y;
            s.feather = std::max(e.feather, 1.0f);
            if (c.kind == UI_DRAW_STROKE_CIRCLE) {
                s.stroke = e.stroke_width;
                s.half_y = s.half_x;  // a circle's radius is its half x
            }
            source = &e.paint;
            opacity = e.opacity;
            break;
        }
        case UI_DRAW_IMAGE: {
            const ui_draw_image_params& im = c.image;
            s.kind = UI_DRAW_ROUND_RECT;
            s.center_x = im.x + im.width / 2.0f;
            s.center_y = im.y + im.height / 2.0f;
            s.half_x = im.width / 2.0f;
            s.half_y = im.height / 2.0f;
            s.radius = std::clamp(im.corner_radius, 0.0f, std::max(0.0f, std::min(s.half_x, s.half_y)));
            opacity = clamp01(im.opacity);
            region = image_region{im.x, im.y, im.width, im.height, im.source_x, im.source_y, im.source_width,
                                  im.source_height, float(im.image->width), float(im.image->height), s.radius};
            break;
        }
        case UI_DRAW_CONVEX: {
            const ui_draw_convex_params& p = c.convex;
            s.feather = std::max(p.feather, 1.0f);
            source = &p.paint;
            opacity = p.opacity;
            if (!p.points || p.count < 3 || p.count > UI_DRAW_MAX_POINTS) {
                SDL_SetError("invalid convex polygon");
                return 0;
            }
            // Twice the signed area; its sign tells the winding, so the normals below point
            // outwards for either point order. The square (0,0), (10,0), (10,10), (0,10) gives
            // 200, and its first edge gets the normal (0,-1).
            float area = 0.0f;
            for (uint32_t i = 0; i < p.count; ++i) {
                const uint32_t j = (i + 1) % p.count;
                s.center_x += p.points[2 * i];
                s.center_y += p.points[2 * i + 1];
                area += p.points[2 * i] * p.points[2 * j + 1] - p.points[2 * i + 1] * p.points[2 * j];
            }
            s.center_x /= float(p.count);
            s.center_y /= float(p.count);
            for (uint32_t i = 0; i < p.count; ++i) {
                s.half_x = std::max(s.half_x, std::fabs(p.points[2 * i] - s.center_x));
                s.half_y = std::max(s.half_y, std::fabs(p.points[2 * i + 1] - s.center_y));
            }
            if (std::fabs(area) < 0.0001f) return 1;
            const float sign = area > 0.0f ? 1.0f : -1.0f;
            for (uint32_t i = 0; i < p.count; ++i) {
                const uint32_t j = (i + 1) % p.count;
                const float ex = p.points[2 * j] - p.points[2 * i], ey = p.points[2 * j + 1] - p.points[2 * i + 1];
                const float length = std::hypot(ex, ey);
                // Repeated points give an edge with no direction, so it is left out; edge_count
                // can therefore be lower than the point count.
                if (!(length > 0.00001f)) continue;
                float* edge = s.edges[s.edge_count++];
                edge[0] = sign * ey / length;
                edge[1] = sign * -ex / length;
                edge[2] = edge[0] * p.points[2 * i] + edge[1] * p.points[2 * i + 1];
            }
            if (s.edge_count < 3) return 1;
            // The contour rays start at the mean of the points, so that point must lie strictly
            // behind every edge.
            if (!(shape_distance(s, s.center_x, s.center_y) < 0.0f)) {
                SDL_SetError("unsupported nonconvex contour");
                return 0;
            }
            break;
        }
        default:
            SDL_SetError("unknown geometry command");
            return 0;
    }
    const bool is_image = c.kind == UI_DRAW_IMAGE;
    // Written as negated comparisons so that NaN sizes are also treated as nothing to draw.
    if (!(s.half_x > 0.0f) || !(s.half_y > 0.0f)) return 1;
    if (!is_image && !(opacity > 0.0f)) return 1;
    if ((s.kind == UI_DRAW_STROKE_CIRCLE || s.kind == UI_DRAW_STROKE_ROUND_RECT) && !(s.stroke > 0.0f)) return 1;
    paint p{};
    if (is_image) {
        p.texture = image_texture;
        p.opacity = opacity;
        p.r = p.g = p.b = p.a = 1.0f;
    } else if (!prepare_paint(g, *source, &p, opacity)) {
        return 0;
    }
    // Bit 0 of the image flags selects nearest sampling; gradient ramps use linear so that
    // neighbouring texels blend.
    const uint32_t scale_mode = is_image && (c.image.flags & 1u) ? 0u : 1u;
    ui_geometry_batch* batch = begin_draw(g, c, p.texture, SDL_BLENDMODE_BLEND_PREMULTIPLIED, scale_mode);
    if (!batch) return 0;
    const int ok = shape_mesh(g, s, p, is_image ? &region : nullptr);
    // The batch is closed even when meshing failed, so its vertex count matches what was added.
    end_draw(g, batch);
    return ok;
}

}  // namespace ui_geometry_detail
