/*
 * Draws the road plane by sampling a tiled, wrapping map along one affine parameter row per
 * physical screen row. The public entry points differ in their first screen row, first parameter
 * row and blending; they validate their input and meet in render_core, which clips to the row
 * band, resolves the palette into a colour table and picks a draw_rows variant for the scale, wrap
 * and blend. Pixels are written straight into the frame, so the band is what limits the rows
 * touched. Rows written whole and opaque can be reported through covered.
 */
#include "present2d/road_plane.h"

#include <algorithm>
#include <climits>

#include "present2d/sky_layers.h"

namespace {

bool arguments_valid(const orvane_road_view* road, const orvane_affine_row* rows, const orvane_software_frame* frame) {
    // The scale limit matters to rows_for_scale, whose default case would draw any larger scale as
    // 8.
    return road != nullptr && rows != nullptr && frame != nullptr && frame->pixels != nullptr && frame->scale <= 8;
}

bool road_usable(const orvane_road_view& r) {
    // The tile data must hold at least one tile of 64 bytes, one per pixel. Tile numbers in the
    // map are not checked here; draw_rows skips those past the end.
    if (r.map == nullptr || r.tiles == nullptr || r.palette == nullptr || r.width == 0 || r.height == 0 ||
        r.palette_size == 0 || r.tiles_size < 64)
        return false;
    size_t cells = 0;
    if (__builtin_mul_overflow(r.width, r.height, &cells)) return false;
    // Map pixel coordinates are kept in 64 bits; a map this large is no course map.
    if (r.width > (size_t{1} << 24) || r.height > (size_t{1} << 24)) return false;
    return r.map_size >= cells;
}

int64_t wrap(int64_t v, int64_t size) {
    // For a power of two the mask also wraps negatives: -1 & 1023 is 1023. Otherwise % keeps the
    // sign, so -1 in a size of 24 needs the added size to become 23.
    if ((size & (size - 1)) == 0) return v & (size - 1);
    const int64_t m = v % size;
    return m < 0 ? m + size : m;
}

// What the row drawing of one frame reads. colours[i] is the colour of index i, or k_skip for a
// transparent or missing one (no real colour has alpha bits).
constexpr uint32_t k_skip = 0xFFFFFFFFu;

struct road_rows {
    const orvane_road_view* road;
    const orvane_affine_row* params;  // the parameter row of physical row py: params[py - first]
    int64_t first;
    uint32_t* pixels;
    size_t stride;
    int64_t columns;
    int64_t map_w;
    int64_t map_h;
    size_t tile_count;
    uint8_t* covered;  // covered[py - top]: the row was written whole and opaque; may be null
    uint32_t colours[256];
};

// Physical rows [top, bottom). The scale is a constant here so the per-pixel divisions become
// shifts; the map's wrap and the blend are chosen once per frame, not per pixel.
template <int64_t S, bool Pow2, bool Blend>
void draw_rows(const road_rows& a, int64_t top, int64_t bottom) {
    const orvane_road_view& r = *a.road;
    const int64_t width = static_cast<int64_t>(r.width);
    for (int64_t py = top; py < bottom; ++py) {
        const orvane_affine_row& p = a.params[py - a.first];
        const int64_t x0 = p.x0, y0 = p.y0, pa = p.pa, pc = p.pc;
        uint32_t* out = a.pixels + static_cast<size_t>(py) * a.stride;
        // A blended row shows what lies beneath it, so it never counts as covered.
        bool whole = !Blend;
        // Scaled up, neighbouring columns often sample the same map pixel: its colour is kept.
        int64_t last_x = INT64_MIN, last_y = 0;
        uint32_t colour = k_skip;
        for (int64_t i = 0; i < a.columns; ++i) {
            // Coordinates have 8 fraction bits and a physical column is 1/S of a logical one. With
            // x0 0, pa 256 and S 2, columns 0 to 3 read map pixels 0, 0, 1, 1. Multiplying before
            // dividing keeps the fraction between columns.
            const int64_t x = (x0 + (i * pa) / S) >> 8, y = (y0 + (i * pc) / S) >> 8;
            if (x != last_x || y != last_y) {
                last_x = x;
                last_y = y;
                const int64_t mx = Pow2 ? x & (a.map_w - 1) : wrap(x, a.map_w);
                const int64_t my = Pow2 ? y & (a.map_h - 1) : wrap(y, a.map_h);
                // The wrapped cell lies inside the map (road_usable checked its size).
                const size_t tile = r.map[static_cast<size_t>((my >> 3) * width + (mx >> 3))];
                colour = tile >= a.tile_count
                             ? k_skip
                             : a.colours[r.tiles[tile * 64 + static_cast<size_t>((my & 7) * 8 + (mx & 7))]];
            }
            if (colour == k_skip) {
                // The pixel underneath stays visible here, so the row may not be reported as
                // covered.
                whole = false;
                continue;
            }
            out[i] = Blend ? orvane_road_blend_colour(colour, out[i]) : colour;
        }
        if (a.covered != nullptr) a.covered[py - top] = whole ? 1 : 0;
    }
}

using draw_rows_fn = void (*)(const road_rows&, int64_t, int64_t);

template <int64_t S>
draw_rows_fn rows_for(bool pow2, bool blend) {
    // One flag serves both axes, so it may be set only when width and height are both powers of
    // two.
    if (pow2) return blend ? draw_rows<S, true, true> : draw_rows<S, true, false>;
    return blend ? draw_rows<S, false, true> : draw_rows<S, false, false>;
}

draw_rows_fn rows_for_scale(int64_t s, bool pow2, bool blend) {
    switch (s) {
        case 1: return rows_for<1>(pow2, blend);
        case 2: return rows_for<2>(pow2, blend);
        case 3: return rows_for<3>(pow2, blend);
        case 4: return rows_for<4>(pow2, blend);
        case 5: return rows_for<5>(pow2, blend);
        case 6: return rows_for<6>(pow2, blend);
        case 7: return rows_for<7>(pow2, blend);
        default: return rows_for<8>(pow2, blend);
    }
}

// Also true for 0, which cannot arrive here because road_usable refuses empty maps.
bool power_of_two(int64_t v) { return (v & (v - 1)) == 0; }

// The common core: physical rows first.. from parameter row param_first on.
int render_core(const orvane_road_view* road, const orvane_affine_row* rows, size_t row_count,
                orvane_software_frame* frame, int64_t first, size_t param_first, bool blend, orvane_row_band band,
                uint8_t* covered) {
    const int64_t s = static_cast<int64_t>(orvane_software_frame_scale(frame));
    const int64_t end = std::min<int64_t>(160 * s, static_cast<int64_t>(frame->height) * s);
    // The band's physical rows; parameter rows still count from the plane's first row.
    const int64_t band_first = static_cast<int64_t>(std::min(band.first, frame->height)) * s;
    const int64_t band_last = static_cast<int64_t>(std::min(band.last, frame->height)) * s;
    // Cleared ahead of the returns below, so band rows above the road read 0. The buffer needs one
    // byte per physical row of the band. Checks that fail before render_core leave it untouched.
    if (covered != nullptr && band_last > band_first) std::fill_n(covered, band_last - band_first, uint8_t{0});
    if (first >= end) return ORVANE_ROAD_DRAWN;
    // Parameter rows must reach screen row 160 even if the frame or band ends sooner, so every
    // band of a frame that reaches this test gets the same answer. At scale 1, first row 74 and
    // parameter row 8 need 8 + 160 - 74 = 94 rows.
    const int64_t needed = static_cast<int64_t>(param_first) + 160 * s - first;
    if (static_cast<int64_t>(row_count) < needed) return ORVANE_ROAD_UNUSABLE;
    const int64_t top = std::max(first, band_first), bottom = std::min(end, band_last);
    if (top >= bottom) return ORVANE_ROAD_DRAWN;

    const orvane_road_view& r = *road;
    road_rows a;
    a.road = road;
    // Rows are looked up by distance from the plane's first row, not the band's, so a band
    // starting lower still reads its own parameters.
    a.params = rows + param_first;
    a.first = first;
    a.pixels = frame->pixels;
    a.stride = orvane_software_frame_stride(frame);
    a.columns = static_cast<int64_t>(frame->width) * s;
    a.map_w = static_cast<int64_t>(r.width) * 8;
    a.map_h = static_cast<int64_t>(r.height) * 8;
    a.tile_count = r.tiles_size / 64;
    // draw_rows counts covered from top, the caller from the band's first row: a band from row 60
    // with road from row 64 starts at byte 4.
    a.covered = covered != nullptr ? covered + (top - band_first) : nullptr;
    // Index 0 is transparent and indices beyond the palette have no colour; both become k_skip,
    // which spares draw_rows a palette bounds check per pixel.
    for (size_t i = 0; i < 256; ++i)
        a.colours[i] = i != 0 && i < r.palette_size ? color_to_rgb(r.palette[i]) : k_skip;
    rows_for_scale(s, power_of_two(a.map_w) && power_of_two(a.map_h), blend)(a, top, bottom);
    return ORVANE_ROAD_DRAWN;
}

int render_checked(const orvane_road_view* road, const orvane_affine_row* rows, size_t row_count,
                   orvane_software_frame* frame, int64_t first_logical, uint32_t param_logical,
                   orvane_row_band band, uint8_t* covered) {
    if (!arguments_valid(road, rows, frame)) return ORVANE_ROAD_INVALID_ARGUMENT;
    if (!road_usable(*road)) return ORVANE_ROAD_UNUSABLE;
    const int64_t s = static_cast<int64_t>(orvane_software_frame_scale(frame));
    return render_core(road, rows, row_count, frame, first_logical * s, static_cast<size_t>(param_logical * s),
                       false, band, covered);
}

}  // namespace

// The weights 13/16 and 6/16 add up to more than one, so blending brightens: 100 over 100 gives
// 118, and 255 over 255 would give 302 without the clamp. The top byte of the result is 0.
uint32_t orvane_road_blend_colour(uint32_t colour, uint32_t old) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t c = (colour >> shift) & 0xFF, o = (old >> shift) & 0xFF;
        out |= std::min<uint32_t>(255, (c * 13 + o * 6) / 16) << shift;
    }
    return out;
}

// The road starts at logical row 64 with parameter row 0, so scale 1 needs 96 parameter rows.
int orvane_road_render(const orvane_road_view* road, const orvane_affine_row* rows, size_t row_count,
                       orvane_software_frame* frame, orvane_row_band band, uint8_t* covered) {
    return render_checked(road, rows, row_count, frame, 64, 0, band, covered);
}

// Starts ten rows lower and skips eight logical parameter rows. It always draws the full default
// band and reports no coverage.
int orvane_road_render_result(const orvane_road_view* road, const orvane_affine_row* rows, size_t row_count,
                              orvane_software_frame* frame) {
    return render_checked(road, rows, row_count, frame, 74, 8, {}, nullptr);
}

// The offset, 0 to 24, moves the first screen row down while the first parameter row stays 8, so
// the picture slides down instead of being cut off at the top.
int orvane_road_render_result_offset(const orvane_road_view* road, const orvane_affine_row* rows, size_t row_count,
                                     orvane_software_frame* frame, uint32_t offset, orvane_row_band band,
                                     uint8_t* covered) {
    if (offset >= 25) return ORVANE_ROAD_INVALID_ARGUMENT;
    return render_checked(road, rows, row_count, frame, 74 + int64_t{offset}, 8, band, covered);
}

int orvane_road_render_motion(const orvane_road_view* road, const orvane_affine_row* rows, size_t row_count,
                              orvane_software_frame* frame, const orvane_sky_motion* motion, orvane_row_band band,
                              uint8_t* covered) {
    // The frame and motion are checked before the first row is computed from them, and bad
    // arguments are reported ahead of an unusable road.
    if (!arguments_valid(road, rows, frame) || motion == nullptr || motion->sky_view_initialized == 0 ||
        motion->sky_road_line > 160 || motion->sky_road_mode > 3)
        return ORVANE_ROAD_INVALID_ARGUMENT;
    const uint32_t s = static_cast<uint32_t>(orvane_software_frame_scale(frame));
    const int32_t first = orvane_sky_motion_road_first_row(motion, s);
    if (first < 0) return ORVANE_ROAD_INVALID_ARGUMENT;
    if (!road_usable(*road)) return ORVANE_ROAD_UNUSABLE;
    // The first row is already physical and may fall between logical rows, so it is not multiplied
    // by the scale as render_checked would do. Mode 3 is the only one that blends.
    return render_core(road, rows, row_count, frame, first, size_t{8} * s, motion->sky_road_mode == 3, band, covered);
}
