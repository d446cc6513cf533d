#include "present2d/road_plane.h"

#include <algorithm>

#include "present2d/sky_layers.h"

namespace {

bool arguments_valid(const orvane_road_view* road, const orvane_affine_row* rows, const orvane_software_frame* frame) {
    return road != nullptr && rows != nullptr && frame != nullptr && frame->pixels != nullptr && frame->scale <= 8;
}

bool road_usable(const orvane_road_view& r) {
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
    if ((size & (size - 1)) == 0) return v & (size - 1);
    const int64_t m = v % size;
    return m < 0 ? m + size : m;
}

// The common core: physical rows first.. from parameter row param_first on.
int render_core(const orvane_road_view* road, const orvane_affine_row* rows, size_t row_count,
                orvane_software_frame* frame, int64_t first, size_t param_first, bool blend, orvane_row_band band) {
    const int64_t s = static_cast<int64_t>(orvane_software_frame_scale(frame));
    const int64_t end = std::min<int64_t>(160 * s, static_cast<int64_t>(frame->height) * s);
    if (first >= end) return ORVANE_ROAD_DRAWN;
    const int64_t needed = static_cast<int64_t>(param_first) + 160 * s - first;
    if (static_cast<int64_t>(row_count) < needed) return ORVANE_ROAD_UNUSABLE;
    // The band's physical rows; parameter rows still count from the plane's first row.
    const int64_t band_first = static_cast<int64_t>(std::min(band.first, frame->height)) * s;
    const int64_t band_last = static_cast<int64_t>(std::min(band.last, frame->height)) * s;
    const int64_t top = std::max(first, band_first), bottom = std::min(end, band_last);

    const orvane_road_view& r = *road;
    uint32_t colours[256];
    bool drawable[256];
    for (size_t i = 0; i < 256; ++i) {
        drawable[i] = i != 0 && i < r.palette_size;
        colours[i] = drawable[i] ? color_to_rgb(r.palette[i]) : 0;
    }
    const int64_t map_w = static_cast<int64_t>(r.width) * 8, map_h = static_cast<int64_t>(r.height) * 8;
    const size_t tile_count = r.tiles_size / 64;
    const size_t stride = orvane_software_frame_stride(frame);
    const int64_t columns = static_cast<int64_t>(frame->width) * s;
    for (int64_t py = top; py < bottom; ++py) {
        const orvane_affine_row& p = rows[param_first + static_cast<size_t>(py - first)];
        uint32_t* out = frame->pixels + static_cast<size_t>(py) * stride;
        for (int64_t i = 0; i < columns; ++i) {
            const int64_t x = p.x0 + (i * p.pa) / s, y = p.y0 + (i * p.pc) / s;
            const int64_t mx = wrap(x >> 8, map_w), my = wrap(y >> 8, map_h);
            const size_t cell = static_cast<size_t>((my >> 3) * static_cast<int64_t>(r.width) + (mx >> 3));
            if (cell >= r.map_size) continue;
            const size_t tile = r.map[cell];
            if (tile >= tile_count) continue;
            const size_t at = tile * 64 + static_cast<size_t>((my & 7) * 8 + (mx & 7));
            if (at >= r.tiles_size) continue;
            const uint8_t index = r.tiles[at];
            if (!drawable[index]) continue;
            out[i] = blend ? orvane_road_blend_colour(colours[index], out[i]) : colours[index];
        }
    }
    return ORVANE_ROAD_DRAWN;
}

int render_checked(const orvane_road_view* road, const orvane_affine_row* rows, size_t row_count,
                   orvane_software_frame* frame, int64_t first_logical, uint32_t param_logical,
                   orvane_row_band band) {
    if (!arguments_valid(road, rows, frame)) return ORVANE_ROAD_INVALID_ARGUMENT;
    if (!road_usable(*road)) return ORVANE_ROAD_UNUSABLE;
    const int64_t s = static_cast<int64_t>(orvane_software_frame_scale(frame));
    return render_core(road, rows, row_count, frame, first_logical * s, static_cast<size_t>(param_logical * s),
                       false, band);
}

}  // namespace

uint32_t orvane_road_blend_colour(uint32_t colour, uint32_t old) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t c = (colour >> shift) & 0xFF, o = (old >> shift) & 0xFF;
        out |= std::min<uint32_t>(255, (c * 13 + o * 6) / 16) << shift;
    }
    return out;
}

int orvane_road_render(const orvane_road_view* road, const orvane_affine_row* rows, size_t row_count,
                       orvane_software_frame* frame, orvane_row_band band) {
    return render_checked(road, rows, row_count, frame, 64, 0, band);
}

int orvane_road_render_result(const orvane_road_view* road, const orvane_affine_row* rows, size_t row_count,
                              orvane_software_frame* frame) {
    return render_checked(road, rows, row_count, frame, 74, 8, {});
}

int orvane_road_render_result_offset(const orvane_road_view* road, const orvane_affine_row* rows, size_t row_count,
                                     orvane_software_frame* frame, uint32_t offset, orvane_row_band band) {
    if (offset >= 25) return ORVANE_ROAD_INVALID_ARGUMENT;
    return render_checked(road, rows, row_count, frame, 74 + int64_t{offset}, 8, band);
}

int orvane_road_render_motion(const orvane_road_view* road, const orvane_affine_row* rows, size_t row_count,
                              orvane_software_frame* frame, const orvane_sky_motion* motion, orvane_row_band band) {
    if (!arguments_valid(road, rows, frame) || motion == nullptr || motion->sky_view_initialized == 0 ||
        motion->sky_road_line > 160 || motion->sky_road_mode > 3)
        return ORVANE_ROAD_INVALID_ARGUMENT;
    const uint32_t s = static_cast<uint32_t>(orvane_software_frame_scale(frame));
    const int32_t first = orvane_sky_motion_road_first_row(motion, s);
    if (first < 0) return ORVANE_ROAD_INVALID_ARGUMENT;
    if (!road_usable(*road)) return ORVANE_ROAD_UNUSABLE;
    return render_core(road, rows, row_count, frame, first, size_t{8} * s, motion->sky_road_mode == 3, band);
}
