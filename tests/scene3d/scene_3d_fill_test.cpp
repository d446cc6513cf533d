// The span fill against the exact fill: the same pixels covered (top-left rule, shared edges),
// the same writes however the screen is cut into bands and tiles, depth and texture coordinates
// close to the exact ones, and the per-block rejection (edges and depth) leaving out only pixels
// whose own test fails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "scene3d/scene_3d_fill.h"

namespace {

constexpr size_t W = 83;
constexpr size_t H = 61;

struct pixel_write {
    uint32_t depth;
    double u;
    double v;
};

using writes = std::map<std::pair<size_t, size_t>, pixel_write>;

// Records every write; the depth test passes where the plane holds a depth at or above.
struct recorder {
    std::vector<uint32_t> held = std::vector<uint32_t>(W * H, 0xFFFFFFFEu);
    writes out;
    uint32_t bound(size_t col, size_t row) const { return held[row * W + col]; }
    uint32_t bound_most(size_t row, size_t first, size_t last) const {
        uint32_t most = 0;
        for (size_t col = first; col < last; ++col) most = std::max(most, held[row * W + col]);
        return most;
    }
    bool test(size_t col, size_t row, uint32_t depth) const { return held[row * W + col] >= depth; }
    void write(size_t col, size_t row, uint32_t depth, double u, double v) {
        EXPECT_TRUE(out.emplace(std::make_pair(col, row), pixel_write{depth, u, v}).second) << col << "," << row;
    }
};

// A fixed stream of numbers in [0, 1).
struct numbers {
    uint64_t state = 0x9E3779B97F4A7C15u;
    double next() {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }
};

// A projected point: screen x, y, then 1/z, u/z, v/z.
orvane_scene_3d_point point(double x, double y, double w, double u, double v) { return {{x, y, w, u * w, v * w}}; }

struct triangle {
    orvane_scene_3d_point p[3];
};

// Triangles of every size and slant, some reaching off the screen, some sharing edges (the
// halves of quads), with 1/z from 0.05 to 1.
std::vector<triangle> triangles() {
    numbers n;
    std::vector<triangle> out;
    for (int i = 0; i < 150; ++i) {
        const double scale = i < 50 ? 3.0 : i < 100 ? 25.0
                                                    : 90.0;
        const double cx = n.next() * (W + 20.0) - 10.0, cy = n.next() * (H + 20.0) - 10.0;
        orvane_scene_3d_point q[4];
        for (auto& p : q)
            p = point(cx + (n.next() - 0.5) * scale, cy + (n.next() - 0.5) * scale, 0.05 + 0.95 * n.next(), n.next(),
                      n.next());
        out.push_back({{q[0], q[1], q[2]}});
        out.push_back({{q[0], q[2], q[3]}});
    }
    // Pixel-aligned edges and a level one, where the top-left rule decides.
    out.push_back({{point(8, 8, 0.5, 0, 0), point(24, 8, 0.5, 1, 0), point(8, 24, 0.5, 0, 1)}});
    out.push_back({{point(24, 8, 0.5, 1, 0), point(24, 24, 0.5, 1, 1), point(8, 24, 0.5, 0, 1)}});
    return out;
}

// The largest 1/z of the triangle over its smallest.
double steep(const triangle& t) {
    return std::max({t.p[0].a[2], t.p[1].a[2], t.p[2].a[2]}) / std::min({t.p[0].a[2], t.p[1].a[2], t.p[2].a[2]});
}

// Every write of the exact fill, with its depth and coordinates.
writes exact(const triangle& t) {
    recorder r;
    orvane_scene_3d_fill_setup s;
    if (orvane_scene_3d_fill_prepare(t.p[0], t.p[1], t.p[2], W, H, &s)) orvane_scene_3d_fill_rows(s, 0, H, 0, W, r);
    return r.out;
}

// The span fill's writes over tiles of `rows` x `cols` pixels, over `held` depths.
writes spans(const triangle& t, size_t rows, size_t cols, const std::vector<uint32_t>* held = nullptr) {
    recorder r;
    if (held != nullptr) r.held = *held;
    orvane_scene_3d_span_setup s;
    if (orvane_scene_3d_span_prepare(t.p[0], t.p[1], t.p[2], W, H, &s))
        for (size_t row = 0; row < H; row += rows)
            for (size_t col = 0; col < W; col += cols)
                orvane_scene_3d_fill_spans(s, row, std::min(H, row + rows), col, std::min(W, col + cols), r);
    return r.out;
}

TEST(Scene3dSpanFill, CoversWhatTheExactFillCoversInAnyTiles) {
    size_t covered = 0, gentle = 0;
    double worst_u = 0.0;
    for (const triangle& t : triangles()) {
        const writes reference = exact(t);
        const writes whole = spans(t, H, W);
        ASSERT_EQ(whole.size(), reference.size());
        for (const auto& [at, w] : reference) {
            const auto it = whole.find(at);
            ASSERT_NE(it, whole.end()) << at.first << "," << at.second;
            // Depth from the plane of 1/z: within a unit or two of the exact division.
            EXPECT_NEAR(static_cast<double>(it->second.depth), static_cast<double>(w.depth), 2.0 + w.depth * 1e-9);
            if (steep(t) >= 1.5) continue;
            worst_u = std::max({worst_u, std::fabs(it->second.u - w.u), std::fabs(it->second.v - w.v)});
            ++gentle;
        }
        covered += reference.size();
        // Bands and tiles of odd sizes change no write.
        for (const auto& [rows, cols] : {std::pair<size_t, size_t>{1, 1}, {3, 7}, {5, 16}, {2, 83}, {61, 9}}) {
            const writes cut = spans(t, rows, cols);
            ASSERT_EQ(cut.size(), whole.size()) << rows << " x " << cols;
            for (const auto& [at, w] : whole) {
                const pixel_write& c = cut.at(at);
                EXPECT_EQ(c.depth, w.depth);
                EXPECT_EQ(c.u, w.u);
                EXPECT_EQ(c.v, w.v);
            }
        }
    }
    EXPECT_GT(covered, 20000u);
    // Exact at the ends of each eight columns, straight between: where 1/z changes by less than
    // half across the triangle, below a texel of 64.
    EXPECT_GT(gentle, 2000u) << gentle;
    EXPECT_LT(worst_u, 1.0 / 64.0);
}

TEST(Scene3dSpanFill, HeldDepthsLeaveOutOnlyPixelsBehindThem) {
    numbers n;
    // Depths near those of the triangles (1/z 0.05 to 1: depth 65536 to 1,310,720), rows of
    // nearer and farther blocks so that whole blocks are passed over.
    std::vector<uint32_t> held(W * H);
    for (size_t row = 0; row < H; ++row)
        for (size_t col = 0; col < W; ++col)
            held[row * W + col] = (col / 8 + row / 3) % 3 == 0 ? 40000u
                                                               : static_cast<uint32_t>(60000.0 + n.next() * 1300000.0);
    size_t passed = 0, refused = 0;
    for (const triangle& t : triangles()) {
        const writes all = spans(t, H, W);
        const writes tested = spans(t, 4, 13, &held);
        for (const auto& [at, w] : all) {
            const bool in_front = held[at.second * W + at.first] >= w.depth;
            ASSERT_EQ(tested.count(at), in_front ? 1u : 0u) << at.first << "," << at.second;
            (in_front ? passed : refused) += 1;
        }
        EXPECT_LE(tested.size(), all.size());
    }
    EXPECT_GT(passed, 1000u);
    EXPECT_GT(refused, 1000u);
}

}  // namespace
