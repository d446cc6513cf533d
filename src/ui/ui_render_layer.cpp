/*
 * Draws triangles through SDL_RenderGeometry so that texture coordinates outside 0..1 show the
 * texture's edge. A call without a texture, or with all coordinates inside, passes straight
 * through. Otherwise the triangles are copied one by one into a list kept between calls, and each
 * one that leaves the range goes through split. There cut divides it into bands below, inside and
 * above the range, first along u and then along v, and each part is clamped and turned back into
 * triangles.
 */
#include "ui/ui_render_layer.h"

#include <vector>

namespace {

struct piece {
    // Each cut of a convex polygon adds at most one corner, and cut does not check the array's
    // size, so any further cutting line must be counted against it.
    SDL_Vertex v[10];  // a triangle cut by up to four lines has at most seven corners
    int count;
};

SDL_Vertex mix(const SDL_Vertex& a, const SDL_Vertex& b, float t) {
    const auto m = [t](float x, float y) { return x + (y - x) * t; };
    return SDL_Vertex{{m(a.position.x, b.position.x), m(a.position.y, b.position.y)},
                      {m(a.color.r, b.color.r), m(a.color.g, b.color.g), m(a.color.b, b.color.b), m(a.color.a, b.color.a)},
                      {m(a.tex_coord.x, b.tex_coord.x), m(a.tex_coord.y, b.tex_coord.y)}};
}

float coordinate(const SDL_Vertex& v, int axis) { return axis ? v.tex_coord.y : v.tex_coord.x; }

// The part of the polygon on one side of coordinate = bound (below it when `below`).
piece cut(const piece& in, int axis, float bound, bool below) {
    piece out{};
    for (int i = 0; i < in.count; ++i) {
        const SDL_Vertex& a = in.v[i];
        const SDL_Vertex& b = in.v[(i + 1) % in.count];
        const float da = coordinate(a, axis) - bound, db = coordinate(b, axis) - bound;
        // Both sides include the bound itself, so neighbouring parts share their border and leave
        // no gap.
        const bool a_in = below ? da <= 0.0f : da >= 0.0f;
        const bool b_in = below ? db <= 0.0f : db >= 0.0f;
        if (a_in) out.v[out.count++] = a;
        // The signs differ here, so da - db is never zero. With bound 1, a at 0.5 and b at 1.5, da
        // is -0.5 and db is 0.5, which gives t = 0.5.
        if (a_in != b_in) out.v[out.count++] = mix(a, b, da / (da - db));
    }
    return out;
}

// NaN fails the first comparison and becomes 0.
float clamp01(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

// Splits a triangle where its texture coordinates cross 0 or 1 and clamps each part: inside one
// part the clamp is affine, so the interpolated coordinates equal per-pixel clamping.
void split(const SDL_Vertex* triangle, std::vector<SDL_Vertex>* out) {
    piece whole{};
    whole.count = 3;
    for (int i = 0; i < 3; ++i) whole.v[i] = triangle[i];
    const auto bands = [](const piece& p, int axis, piece parts[3]) {
        parts[0] = cut(p, axis, 0.0f, true);
        parts[1] = cut(cut(p, axis, 0.0f, false), axis, 1.0f, true);
        parts[2] = cut(p, axis, 1.0f, false);
    };
    piece by_u[3];
    bands(whole, 0, by_u);
    for (const piece& u : by_u) {
        if (u.count < 3) continue;
        piece by_v[3];
        bands(u, 1, by_v);
        for (piece& p : by_v) {
            if (p.count < 3) continue;
            for (int i = 0; i < p.count; ++i) {
                p.v[i].tex_coord.x = clamp01(p.v[i].tex_coord.x);
                p.v[i].tex_coord.y = clamp01(p.v[i].tex_coord.y);
            }
            // A fan from corner 0 is enough because cutting a triangle leaves convex parts: five
            // corners give three triangles.
            for (int i = 1; i + 1 < p.count; ++i) {
                out->push_back(p.v[0]);
                out->push_back(p.v[i]);
                out->push_back(p.v[i + 1]);
            }
        }
    }
}

bool within(const SDL_Vertex& v) {
    return v.tex_coord.x >= 0.0f && v.tex_coord.x <= 1.0f && v.tex_coord.y >= 0.0f && v.tex_coord.y <= 1.0f;
}

}  // namespace

bool ui_render_layer_geometry(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Vertex* vertices,
                              uint64_t count) {
    // Stays true without a texture, as the loop then never runs.
    bool inside = true;
    for (uint64_t i = 0; texture && i < count && inside; ++i) inside = within(vertices[i]);
    if (inside) return SDL_RenderGeometry(renderer, texture, vertices, int(count), nullptr, 0);
    // Kept between frames; the renderer runs on one thread.
    static std::vector<SDL_Vertex> clamped;
    clamped.clear();
    // Whole triples only: of seven vertices the last one is left out.
    for (uint64_t i = 0; i + 2 < count; i += 3) {
        if (within(vertices[i]) && within(vertices[i + 1]) && within(vertices[i + 2]))
            clamped.insert(clamped.end(), vertices + i, vertices + i + 3);
        else
            split(vertices + i, &clamped);
    }
    return SDL_RenderGeometry(renderer, texture, clamped.data(), int(clamped.size()), nullptr, 0);
}
