// The placement search: a coarse pass over orientations on the grown mask, a fine pass over
// scales and shifts on the exact mask, then the middle of the best run of scales and the mean of
// the best shifts. Every placement stops once its remaining points cannot change the outcome.
#include "import_ferrow/frrw_minimap.h"

#include <cstring>

#include "import_ferrow/frrw_builder.h"

namespace {

// Side of the square masks in pixels. Placements are tested against this full screen, not just the
// image rectangle.
constexpr int32_t SCREEN = 256;
// Number of scales tried, both ends included.
constexpr uint32_t STEPS = 320;
// Largest shift in pixels, either way on both axes: 49 values per axis in the fine pass and 25 in
// the coarse one.
constexpr int32_t REACH = 24;

// The scale is pixels per world unit with 32 fraction bits. The 128-bit product cannot overflow,
// and flooring keeps negative values consistent: at scale 0x80000000 (one half), 3 gives 1 and -1
// gives -1.
int64_t floor_scaled(int64_t value, uint64_t scale) {
    const __int128 p = static_cast<__int128>(value) * static_cast<__int128>(scale);
    return static_cast<int64_t>(p >> 32);  // arithmetic shift: floor
}

// State shared by the helpers: cx, cz is the middle of the CPU points' bounds and px, py the
// middle of the image on the screen. count reads what offsets last wrote to ox and oy, so offsets
// must run first for each orientation and scale.
struct search {
    const frrw_qom_map* map;
    uint32_t n;
    int64_t cx, cz;
    int32_t px, py;
    int32_t* ox;  // offsets of the current orientation and scale
    int32_t* oy;
};

// Orientation 0 keeps x and z as screen x and y; 1 and 2 are the two opposite quarter turns about
// the centre.
void offsets(search& s, uint32_t orientation, uint64_t scale) {
    for (uint32_t i = 0; i < s.n; ++i) {
        const int64_t x = s.map->cpu_points[i].x, z = s.map->cpu_points[i].z;
        int64_t a, b;
        if (orientation == 0) {
            a = x - s.cx;
            b = z - s.cz;
        } else if (orientation == 1) {
            a = s.cz - z;
            b = x - s.cx;
        } else {
            a = z - s.cz;
            b = s.cx - x;
        }
        const int64_t fa = floor_scaled(a, scale), fb = floor_scaled(b, scale);
        // Anything past the screen is as good as far off; keep it in 32 bits.
        s.ox[i] = static_cast<int32_t>(fa > 4 * SCREEN ? 4 * SCREEN : (fa < -4 * SCREEN ? -4 * SCREEN : fa));
        // The limit of 1024 stays off screen after the image centre (at most 256) and the shift
        // (at most 24) are added.
        s.oy[i] = static_cast<int32_t>(fb > 4 * SCREEN ? 4 * SCREEN : (fb < -4 * SCREEN ? -4 * SCREEN : fb));
    }
}

// Points on the mask at shift (dx, dy); stops early (returning a smaller count) once the points
// left cannot bring the count to `need`.
uint32_t count(const search& s, const uint8_t* mask, int32_t dx, int32_t dy, uint32_t need) {
    uint32_t hits = 0;
    for (uint32_t i = 0; i < s.n; ++i) {
        const int32_t x = s.px + dx + s.ox[i], y = s.py + dy + s.oy[i];
        if (x >= 0 && x < SCREEN && y >= 0 && y < SCREEN && mask[y * SCREEN + x]) ++hits;
        // With 100 points and a need of 81, the twentieth miss ends the loop. A result below need
        // may therefore be too small, while one that reaches it is exact.
        if (hits + (s.n - 1 - i) < need) return hits;
    }
    return hits;
}

}  // namespace

// Fills `out` with the world rectangle the image covers, the orientation found and the pixels
// turned to match the world axes. Fails when fewer than three points exist, they have no extent,
// or too few fit the drawn map.
void frrw_minimap(frrw_minimap_placement* out, ri_context* ctx, const char* label, const frrw_qom_map* map,
                  const frrw_screen_image* image) {
    const uint32_t n = map->cpu_point_count;
    if (n < 3) ri_fail(ctx, "%s: course_map.qom has too few CPU points to place the minimap", label);
    const uint32_t w = image->width, h = image->height, x0 = image->x, y0 = image->y;
    if (uint64_t{x0} + w > SCREEN || uint64_t{y0} + h > SCREEN)
        ri_fail(ctx, "%s: Map2D minimap is larger than a 256x256 screen", label);
    int64_t min_x = map->cpu_points[0].x, max_x = min_x, min_z = map->cpu_points[0].z, max_z = min_z;
    for (uint32_t i = 1; i < n; ++i) {
        const int64_t x = map->cpu_points[i].x, z = map->cpu_points[i].z;
        if (x < min_x) min_x = x;
        if (x > max_x) max_x = x;
        if (z < min_z) min_z = z;
        if (z > max_z) max_z = z;
    }
    const int64_t extent = (max_x - min_x) > (max_z - min_z) ? max_x - min_x : max_z - min_z;
    if (extent < 1) ri_fail(ctx, "%s: CPU points have no extent for the minimap", label);
    // The two constants are 48 and 256 in the same 32-bit fraction form, so the longer side of the
    // course spans 48 pixels at the first scale and 256 at the last.
    const uint64_t lo = uint64_t{0x3000000000} / static_cast<uint64_t>(extent);
    const uint64_t hi = uint64_t{0x10000000000} / static_cast<uint64_t>(extent);
    auto scale = [&](uint32_t j) { return lo + j * (hi - lo) / (STEPS - 1); };

    uint8_t* exact = ri_buf_zero(ctx, SCREEN * SCREEN)->data;
    uint8_t* grown = ri_buf_zero(ctx, SCREEN * SCREEN)->data;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if (ri_le32(image->pixels->data + (uint64_t{y} * w + x) * 4) > 0xFFFFFF)
                exact[(y0 + y) * SCREEN + x0 + x] = 1;
    // Growing by one pixel in all directions makes up for the coarse pass skipping odd shifts, as
    // any skipped shift lies within one pixel of a tested one.
    for (int32_t y = 0; y < SCREEN; ++y)
        for (int32_t x = 0; x < SCREEN; ++x)
            for (int32_t v = y - 1; v <= y + 1 && !grown[y * SCREEN + x]; ++v)
                for (int32_t u = x - 1; u <= x + 1; ++u)
                    if (v >= 0 && v < SCREEN && u >= 0 && u < SCREEN && exact[v * SCREEN + u]) {
                        grown[y * SCREEN + x] = 1;
                        break;
                    }

    search s{map, n, (min_x + max_x) / 2, (min_z + max_z) / 2, static_cast<int32_t>(w / 2 + x0),
             static_cast<int32_t>(h / 2 + y0), reinterpret_cast<int32_t*>(ri_buf_zero(ctx, uint64_t{n} * 4)->data),
             reinterpret_cast<int32_t*>(ri_buf_zero(ctx, uint64_t{n} * 4)->data)};

    // Coarse: the orientation, on the grown mask, every second shift.
    uint32_t best = 0, orientation = 0;
    for (uint32_t o = 0; o < 3; ++o)
        for (uint32_t j = 0; j < STEPS; ++j) {
            offsets(s, o, scale(j));
            for (int32_t dy = -REACH; dy <= REACH; dy += 2)
                for (int32_t dx = -REACH; dx <= REACH; dx += 2) {
                    // Asking for best + 1 lets hopeless placements end early. Ties keep the
                    // orientation found first.
                    const uint32_t c = count(s, grown, dx, dy, best + 1);
                    if (c > best) {
                        best = c;
                        orientation = o;
                    }
                }
        }

    // Fine: the best count of every scale, on the exact mask, every shift.
    uint32_t* step_best = reinterpret_cast<uint32_t*>(ri_buf_zero(ctx, STEPS * 4)->data);
    uint32_t top = 0;
    for (uint32_t j = 0; j < STEPS; ++j) {
        offsets(s, orientation, scale(j));
        // Once every point fits, no shift can do better at this scale.
        for (int32_t dy = -REACH; dy <= REACH && step_best[j] < n; ++dy)
            for (int32_t dx = -REACH; dx <= REACH && step_best[j] < n; ++dx) {
                // Matching the top is enough here, since scales that tie it form the run used
                // below. Weaker scales may hold understated counts, which are not used.
                const uint32_t need = step_best[j] > top ? step_best[j] : top;
                const uint32_t c = count(s, exact, dx, dy, need);
                if (c > step_best[j]) step_best[j] = c;
            }
        if (step_best[j] > top) top = step_best[j];
    }
    // At least four fifths of the points must fit: 80 of 100 pass, 79 fail.
    if (uint64_t{top} * 5 < uint64_t{n} * 4)
        ri_fail(ctx, "%s: Map2D minimap fits only %d of %u CPU points", label, static_cast<int>(top), n);
    uint32_t e = STEPS - 1;
    while (step_best[e] != top) --e;
    // This finds the run of top scores that holds the largest such scale; separate runs at smaller
    // scales are ignored.
    uint32_t a = e;
    while (a > 0 && step_best[a - 1] == top) --a;
    // A run from 100 to 140 gives 120. A run reaching scale 0 is cut off by the search range, so
    // its upper end is taken instead.
    const uint32_t chosen = a == 0 ? e : (a + e) / 2;
    const uint64_t S = scale(chosen);

    offsets(s, orientation, S);
    uint32_t at_best = 0;
    int64_t sum_x = 0, sum_y = 0, hits = 0;
    for (int32_t dy = -REACH; dy <= REACH; ++dy)
        for (int32_t dx = -REACH; dx <= REACH; ++dx) {
            // Passing at_best itself keeps tied counts exact, so all equally good shifts enter the
            // mean. A better count restarts the sums, and hits is at least 1 afterwards.
            const uint32_t c = count(s, exact, dx, dy, at_best);
            if (c > at_best) {
                at_best = c;
                sum_x = sum_y = hits = 0;
            }
            if (c == at_best) {
                sum_x += dx;
                sum_y += dy;
                ++hits;
            }
        }
    const int64_t ck = s.px + frrw_round_div(sum_x, hits);
    const int64_t cr = s.py + frrw_round_div(sum_y, hits);
    const int64_t sl = static_cast<int64_t>(S);
    // Pixel distances from the course centre to the image edges are turned back into world units:
    // 128 pixels at half a pixel per unit give 256.
    const int64_t l = ((int64_t{x0} - ck) << 32) / sl, r = ((int64_t{x0} + w - ck) << 32) / sl;
    const int64_t t = ((int64_t{y0} - cr) << 32) / sl, bt = ((int64_t{y0} + h - cr) << 32) / sl;
    const int64_t cx = s.cx, cz = s.cz;
    out->orientation = orientation;
    // Each case inverts the matching one in offsets. Where an axis was negated, the far edge gives
    // the low bound, as in cz - r.
    if (orientation == 0) {
        out->low[0] = cx + l, out->low[1] = cz + t, out->high[0] = cx + r, out->high[1] = cz + bt;
    } else if (orientation == 1) {
        out->low[0] = cx + t, out->low[1] = cz - r, out->high[0] = cx + bt, out->high[1] = cz - l;
    } else {
        out->low[0] = cx - bt, out->low[1] = cz + l, out->high[0] = cx - t, out->high[1] = cz + r;
    }

    const uint32_t* src = reinterpret_cast<const uint32_t*>(image->pixels->data);
    if (orientation == 0) {
        out->pixels = ri_buf_copy(ctx, image->pixels->data, image->pixels->length);
        out->width = w;
        out->height = h;
        return;
    }
    out->width = h;
    out->height = w;
    out->pixels = ri_buf_zero(ctx, uint64_t{w} * h * 4);
    uint32_t* dst = reinterpret_cast<uint32_t*>(out->pixels->data);
    // Quarter turns swap width and height. With w = 4 and h = 2, the first output pixel comes from
    // row 0, column 3 for orientation 1 and from row 1, column 0 for orientation 2.
    for (uint32_t i = 0; i < w; ++i)
        for (uint32_t k = 0; k < h; ++k)
            dst[uint64_t{i} * h + k] = orientation == 1 ? src[uint64_t{k} * w + (w - 1 - i)] : src[uint64_t{h - 1 - k} * w + i];
}
