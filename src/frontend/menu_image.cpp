#include "frontend/menu_image.h"

#include <algorithm>
#include <bit>

#include "base/int_math.h"
#include "base/payload_bytes.h"
#include "pack/asset_pack_kind.h"

namespace {

constexpr uint64_t motion_sine_at = 164;
constexpr uint64_t motion_sine_end = motion_sine_at + 4 * 1024;
constexpr int32_t max_scale = 4096;

bool frame_usable(const orvane_software_frame* frame) { return frame != nullptr && frame->pixels != nullptr; }

int64_t frame_scale(const orvane_software_frame* frame) {
    return static_cast<int64_t>(orvane_software_frame_scale(frame));
}

bool opaque(uint32_t colour) { return (colour >> 24) == 0xFF; }

// Floor division by a positive divisor (the shifts and steps below round toward minus infinity).

// A per-column step of the rotating draw's accumulators, split by the divisor d into a floor
// quotient and a remainder in [0, d).
struct affine_step {
    int64_t whole, part;
    affine_step(int64_t step, int64_t d) : whole(tova_floor_div(step, d)), part(step - tova_floor_div(step, d) * d) {}
};

// An accumulator A kept as A = quotient x d + rest with 0 <= rest < d.
struct affine_walk {
    int64_t quotient, rest;
    affine_walk(int64_t a, int64_t d) : quotient(tova_floor_div(a, d)), rest(a - tova_floor_div(a, d) * d) {}
    void advance(const affine_step& s, int64_t d) {
        quotient += s.whole;
        rest += s.part;
        if (rest >= d) {
            rest -= d;
            ++quotient;
        }
    }
    // A / d truncated toward zero.
    int64_t truncated() const { return quotient < 0 && rest != 0 ? quotient + 1 : quotient; }
};

// The first x in [first, last) where `holds` becomes true, `holds` being false and then true
// along the range; `last` when it never holds.
template <class Predicate>
int64_t first_holding(int64_t first, int64_t last, Predicate holds) {
    while (first < last) {
        const int64_t middle = first + (last - first) / 2;
        if (holds(middle)) last = middle;
        else first = middle + 1;
    }
    return first;
}

// The run [first, last) of [px0, px1) where the monotonic f (rising when `rising`) lies in
// [low, high).
template <class Function>
void monotonic_run(Function f, bool rising, int64_t low, int64_t high, int64_t& px0, int64_t& px1) {
    const int64_t a = px0, b = px1;
    if (rising) {
        px0 = std::max(px0, first_holding(a, b, [&](int64_t px) { return f(px) >= low; }));
        px1 = std::min(px1, first_holding(a, b, [&](int64_t px) { return f(px) >= high; }));
    } else {
        px0 = std::max(px0, first_holding(a, b, [&](int64_t px) { return f(px) < high; }));
        px1 = std::min(px1, first_holding(a, b, [&](int64_t px) { return f(px) < low; }));
    }
}

int draw_scaled_palette(const orvane_asset_pack* pack, uint32_t image_id, orvane_software_frame* frame, int32_t x,
                        int32_t y, int32_t clip_x0, int32_t clip_y0, int32_t clip_x1, int32_t clip_y1,
                        int32_t scale, const uint16_t* palette, size_t palette_count, const uint8_t* mask) {
    if (!pack || !frame_usable(frame) || scale < 1 || scale > max_scale) return ORVANE_FRONTEND_INVALID;
    orvane_native_image image{};
    const int opened = orvane_frontend_image_open(pack, image_id, &image);
    if (opened != ORVANE_FRONTEND_DRAWN) return opened;
    return orvane_frontend_opened_image_draw(&image, frame, x, y, clip_x0, clip_y0, clip_x1, clip_y1, scale, palette,
                                             palette_count, mask);
}

}  // namespace

int orvane_frontend_opened_image_draw(const orvane_native_image* opened, orvane_software_frame* frame, int32_t x,
                                      int32_t y, int32_t clip_x0, int32_t clip_y0, int32_t clip_x1, int32_t clip_y1,
                                      int32_t scale, const uint16_t* palette, size_t palette_count,
                                      const uint8_t* mask) {
    if (!opened || !frame_usable(frame) || scale < 1 || scale > max_scale) return ORVANE_FRONTEND_INVALID;
    const orvane_native_image& image = *opened;
    const int64_t k = frame_scale(frame);
    const int64_t s = static_cast<int64_t>(scale) * k;
    // Division truncates toward zero: a negative anchor moves the picture up and left.
    const int64_t left = x * k + image.anchor_x * s / 256;
    const int64_t top = y * k + image.anchor_y * s / 256;
    const int64_t w = (image.width * s + 255) / 256;
    const int64_t h = (image.height * s + 255) / 256;
    const int64_t c0 = std::max({clip_x0 * k, left, int64_t{0}});
    const int64_t c1 = std::min({clip_x1 * k, static_cast<int64_t>(frame->width) * k, left + w});
    const int64_t r0 = std::max({clip_y0 * k, top, int64_t{0}});
    const int64_t r1 = std::min({clip_y1 * k, static_cast<int64_t>(frame->height) * k, top + h});
    if (c0 >= c1 || r0 >= r1) return ORVANE_FRONTEND_DRAWN;
    // Source coordinates are floor((p - edge) x 256 / s); both are stepped exactly by the whole
    // and fractional parts of 256 / s instead of dividing per pixel.
    const uint64_t us = static_cast<uint64_t>(s);
    const uint64_t whole = 256 / us, part = 256 % us;
    const uint64_t row_start = static_cast<uint64_t>(r0 - top) * 256, column_start = static_cast<uint64_t>(c0 - left) * 256;
    uint64_t sy = row_start / us, row_rest = row_start % us;
    const orvane_frontend_writer writer(frame);
    const uint64_t sx0 = column_start / us, column_rest0 = column_start % us;
    // A magnified picture walks the same source columns on every row, each column a run of
    // pixels (so no more runs than the picture has columns): the runs are found once, and their
    // colours read once per source row, which fills about k rows.
    struct column_run {
        uint32_t sx;
        uint32_t length;
        uint32_t colour;
    };
    constexpr size_t max_runs = 512;
    column_run runs[max_runs];
    size_t count = 0;
    int64_t walked = c0;
    if (whole == 0 && image.width <= max_runs) {
        uint64_t sx = sx0, column_rest = column_rest0;
        for (int64_t& px = walked; px < c1 && count < max_runs; ++count) {
            const uint64_t steps = (us - column_rest + part - 1) / part;
            const int64_t run = std::min<int64_t>(static_cast<int64_t>(steps), c1 - px);
            runs[count] = {static_cast<uint32_t>(sx), static_cast<uint32_t>(run), 0};
            px += run;
            const uint64_t rest = column_rest + part * static_cast<uint64_t>(run);
            sx += rest / us;
            column_rest = rest % us;
        }
    }
    if (whole == 0 && image.width <= max_runs && walked == c1) {
        uint64_t read_row = ~uint64_t{0};
        for (int64_t py = r0; py < r1; ++py) {
            if (sy != read_row) {
                read_row = sy;
                for (size_t i = 0; i < count; ++i)
                    runs[i].colour = orvane_native_image_pixel_palette_masked(
                        &image, runs[i].sx, static_cast<uint32_t>(sy), palette, palette_count, mask);
            }
            uint32_t* const line = frame->pixels + static_cast<size_t>(py) * writer.stride;
            int64_t px = c0;
            for (size_t i = 0; i < count; px += runs[i++].length) {
                const uint32_t c = runs[i].colour;
                if (!opaque(c)) continue;
                if (writer.direct)
                    std::fill_n(line + px, runs[i].length, c);
                else
                    for (int64_t at = px; at < px + runs[i].length; ++at)
                        writer.put(static_cast<size_t>(at), static_cast<size_t>(py), c);
            }
            row_rest += part;
            if (row_rest >= us) {
                row_rest -= us;
                ++sy;
            }
        }
        return ORVANE_FRONTEND_DRAWN;
    }
    for (int64_t py = r0; py < r1; ++py) {
        uint64_t sx = sx0, column_rest = column_rest0;
        uint32_t* const line = frame->pixels + static_cast<size_t>(py) * writer.stride;
        // One sample a source column: a magnified picture (no whole step) repeats it over the
        // columns until the remainder carries, a run found with one division.
        for (int64_t px = c0; px < c1;) {
            const uint32_t c = orvane_native_image_pixel_palette_masked(
                &image, static_cast<uint32_t>(sx), static_cast<uint32_t>(sy), palette, palette_count, mask);
            const uint64_t steps = whole != 0 ? 1 : (us - column_rest + part - 1) / part;
            const int64_t run = std::min<int64_t>(static_cast<int64_t>(steps), c1 - px);
            if (opaque(c)) {
                if (writer.direct)
                    std::fill_n(line + px, run, c);
                else
                    for (int64_t i = px; i < px + run; ++i) writer.put(static_cast<size_t>(i), static_cast<size_t>(py), c);
            }
            px += run;
            const uint64_t rest = column_rest + part * static_cast<uint64_t>(run);
            sx += whole * static_cast<uint64_t>(run) + rest / us;
            column_rest = rest % us;
        }
        sy += whole;
        row_rest += part;
        if (row_rest >= us) {
            row_rest -= us;
            ++sy;
        }
    }
    return ORVANE_FRONTEND_DRAWN;
}

int orvane_frontend_image_open(const orvane_asset_pack* pack, uint32_t id, orvane_native_image* out) {
    orvane_asset_pack_section section{};
    const int found = orvane_asset_pack_find_section(pack, ORVANE_KIND_NATIVE_IMAGE, id, &section);
    if (found == ORVANE_ASSET_PACK_NOT_FOUND) return ORVANE_FRONTEND_MISSING;
    if (found != ORVANE_ASSET_PACK_OK || !orvane_native_image_open(section.data, section.size, out))
        return ORVANE_FRONTEND_BAD_IMAGE;
    return ORVANE_FRONTEND_DRAWN;
}

const uint8_t* orvane_frontend_motion_sine(const orvane_frontend_motion* motion) {
    if (!motion || !motion->payload || motion->size < motion_sine_end) return nullptr;
    return motion->payload + motion_sine_at;
}

int32_t orvane_frontend_sine_at(const uint8_t* table, int64_t index) {
    const int64_t i = ((index % 1024) + 1024) % 1024;
    return orvane_le32s(table + 4 * i);
}

int orvane_frontend_image_draw(const orvane_asset_pack* pack, uint32_t image_id, orvane_software_frame* frame,
                               int32_t x, int32_t y, int32_t clip_x0, int32_t clip_y0, int32_t clip_x1,
                               int32_t clip_y1) {
    return draw_scaled_palette(pack, image_id, frame, x, y, clip_x0, clip_y0, clip_x1, clip_y1, 256, nullptr, 0,
                               nullptr);
}

int orvane_frontend_image_draw_scaled(const orvane_asset_pack* pack, uint32_t image_id,
                                      orvane_software_frame* frame, int32_t x, int32_t y, int32_t clip_x0,
                                      int32_t clip_y0, int32_t clip_x1, int32_t clip_y1, int32_t scale) {
    return draw_scaled_palette(pack, image_id, frame, x, y, clip_x0, clip_y0, clip_x1, clip_y1, scale, nullptr, 0,
                               nullptr);
}

int orvane_frontend_image_draw_palette(const orvane_asset_pack* pack, uint32_t image_id,
                                       orvane_software_frame* frame, int32_t x, int32_t y, int32_t clip_x0,
                                       int32_t clip_y0, int32_t clip_x1, int32_t clip_y1, const uint16_t* palette,
                                       size_t palette_count, const uint8_t* mask) {
    return draw_scaled_palette(pack, image_id, frame, x, y, clip_x0, clip_y0, clip_x1, clip_y1, 256, palette,
                               palette_count, mask);
}

int orvane_frontend_image_draw_scaled_palette(const orvane_asset_pack* pack, uint32_t image_id,
                                              orvane_software_frame* frame, int32_t x, int32_t y, int32_t clip_x0,
                                              int32_t clip_y0, int32_t clip_x1, int32_t clip_y1, int32_t scale,
                                              const uint16_t* palette, size_t palette_count,
                                              const uint8_t* mask) {
    return draw_scaled_palette(pack, image_id, frame, x, y, clip_x0, clip_y0, clip_x1, clip_y1, scale, palette,
                               palette_count, mask);
}

int orvane_frontend_image_draw_affine(const orvane_asset_pack* pack, uint32_t image_id,
                                      orvane_software_frame* frame, const orvane_frontend_motion* motion,
                                      int32_t pivot_x, int32_t pivot_y, int32_t x, int32_t y, int32_t inverse_zoom,
                                      int32_t angle, int32_t width_limit) {
    if (!pack || !frame_usable(frame) || inverse_zoom < 1 || inverse_zoom > max_scale) return ORVANE_FRONTEND_INVALID;
    // A turned picture needs the table; without it the draw is refused rather than read past a
    // missing section.
    const uint8_t* sine = angle != 0 ? orvane_frontend_motion_sine(motion) : nullptr;
    if (angle != 0 && !sine) return ORVANE_FRONTEND_INVALID;
    orvane_native_image image{};
    const int opened = orvane_frontend_image_open(pack, image_id, &image);
    if (opened != ORVANE_FRONTEND_DRAWN) return opened;
    const int64_t sn = angle != 0 ? orvane_frontend_sine_at(sine, angle) : 0;
    const int64_t cs = angle != 0 ? orvane_frontend_sine_at(sine, static_cast<int64_t>(angle) + 256) : 32768;
    const int64_t width = std::min<int64_t>({static_cast<int64_t>(frame->width), width_limit,
                                             ORVANE_FRONTEND_SCREEN_WIDTH});
    const int64_t height = std::min<int64_t>(static_cast<int64_t>(frame->height), ORVANE_FRONTEND_SCREEN_HEIGHT);
    if (width <= 0 || height <= 0) return ORVANE_FRONTEND_DRAWN;
    const int64_t k = frame_scale(frame);
    const int64_t bx = (static_cast<int64_t>(x) + pivot_x) * k;
    const int64_t by = (static_cast<int64_t>(y) + pivot_y) * k;
    const int64_t zoom = inverse_zoom;
    const int64_t divisor = 256 * k;
    const int64_t origin_x = static_cast<int64_t>(pivot_x) - image.anchor_x;
    const int64_t origin_y = static_cast<int64_t>(pivot_y) - image.anchor_y;
    // Only pixels within reach of the picture can sample it: a square around the pivot whose
    // half-side bounds the picture's farthest point from the pivot, turned and zoomed, with a
    // margin for the table's rounding. The pixels outside it would all be skipped anyway.
    const int64_t reach_u = std::max<int64_t>(origin_x, image.width - origin_x);
    const int64_t reach_v = std::max<int64_t>(origin_y, image.height - origin_y);
    const int64_t reach = (reach_u + reach_v + 2) * 256 * k / zoom + 2 * k + 2;
    const int64_t px0 = std::max<int64_t>(0, bx - reach), px1 = std::min<int64_t>(width * k, bx + reach + 1);
    const int64_t py0 = std::max<int64_t>(0, by - reach), py1 = std::min<int64_t>(height * k, by + reach + 1);
    // U and V are walked incrementally (per column U grows by zoom x cos and V falls by zoom x
    // sin), each as an exact floor quotient and remainder by 256 k, so that no pixel divides.
    const affine_step u_step(zoom * cs, divisor), v_step(-zoom * sn, divisor);
    const int divisor_shift = (divisor & (divisor - 1)) == 0 ? std::countr_zero(static_cast<uint64_t>(divisor)) : -1;
    // A / d truncated and then floored by 2^15. For a power-of-two divisor that is floor((A + r)
    // / 2^(15 + log2 d)) with r = d - 1 for negative A, else 0, so shifts take the place of the
    // division (the run searches below evaluate it a few dozen times a row).
    const int64_t low = divisor - 1;
    const auto place = [&](int64_t a) {
        return divisor_shift >= 0 ? (a + ((a >> 63) & low)) >> (15 + divisor_shift) : a / divisor >> 15;
    };
    const orvane_frontend_writer writer(frame);
    for (int64_t py = py0; py < py1; ++py) {
        // Along a row the source column and row each move one way only, so the pixels that land
        // inside the picture form one run; it is found by search rather than by visiting the square.
        const auto sx_at = [&](int64_t px) { return origin_x + place(zoom * (cs * (px - bx) + sn * (py - by))); };
        const auto sy_at = [&](int64_t px) { return origin_y + place(zoom * (cs * (py - by) - sn * (px - bx))); };
        int64_t run0 = px0, run1 = px1;
        monotonic_run(sx_at, u_step.whole >= 0, 0, image.width, run0, run1);
        monotonic_run(sy_at, v_step.whole >= 0, 0, image.height, run0, run1);
        if (run0 >= run1) continue;
        int64_t sampled_x = -1, sampled_y = -1;
        uint32_t c = 0;
        const auto plot = [&](int64_t px, int64_t sx, int64_t sy) {
            if (sx < 0 || sy < 0 || sx >= image.width || sy >= image.height) return;
            if (sx != sampled_x || sy != sampled_y) {
                sampled_x = sx;
                sampled_y = sy;
                c = orvane_native_image_pixel(&image, static_cast<uint32_t>(sx), static_cast<uint32_t>(sy));
            }
            if (opaque(c)) writer.put(static_cast<size_t>(px), static_cast<size_t>(py), c);
        };
        if (divisor_shift >= 0) {
            // A power-of-two divisor: shifts take the place of the exact walks below.
            int64_t a = zoom * (cs * (run0 - bx) + sn * (py - by)), b = zoom * (cs * (py - by) - sn * (run0 - bx));
            if (writer.direct) {
                // Every value the loop needs held locally, so that it stays in registers.
                const orvane_native_image picture = image;
                const int shift = 15 + divisor_shift;
                const int64_t da = zoom * cs, db = zoom * sn, ox = origin_x, oy = origin_y;
                const int64_t picture_w = picture.width, picture_h = picture.height;
                uint32_t* const line = frame->pixels + static_cast<size_t>(py) * writer.stride;
                int64_t last_x = -1, last_y = -1;
                uint32_t colour = 0;
                for (int64_t px = run0; px < run1; ++px, a += da, b -= db) {
                    const int64_t sx = ox + ((a + ((a >> 63) & low)) >> shift);
                    const int64_t sy = oy + ((b + ((b >> 63) & low)) >> shift);
                    if (sx != last_x || sy != last_y) {
                        last_x = sx;
                        last_y = sy;
                        colour = sx < 0 || sy < 0 || sx >= picture_w || sy >= picture_h
                                     ? 0
                                     : orvane_native_image_pixel(&picture, static_cast<uint32_t>(sx),
                                                                 static_cast<uint32_t>(sy));
                    }
                    if (opaque(colour)) line[px] = colour;
                }
                continue;
            }
            for (int64_t px = run0; px < run1; ++px, a += zoom * cs, b -= zoom * sn)
                plot(px, origin_x + place(a), origin_y + place(b));
            continue;
        }
        affine_walk u(zoom * (cs * (run0 - bx) + sn * (py - by)), divisor);
        affine_walk v(zoom * (cs * (py - by) - sn * (run0 - bx)), divisor);
        for (int64_t px = run0; px < run1; ++px, u.advance(u_step, divisor), v.advance(v_step, divisor))
            plot(px, origin_x + (u.truncated() >> 15), origin_y + (v.truncated() >> 15));
    }
    return ORVANE_FRONTEND_DRAWN;
}

int orvane_frontend_image_draw_atlas(const orvane_asset_pack* pack, uint32_t image_id,
                                     orvane_software_frame* frame, int32_t cell_count, int32_t cell_index,
                                     int32_t x, int32_t y, int32_t clip_x0, int32_t clip_y0, int32_t clip_x1,
                                     int32_t clip_y1) {
    if (!pack || !frame_usable(frame) || cell_count < 1 || cell_count > 32 || cell_index < 0 ||
        cell_index >= cell_count)
        return ORVANE_FRONTEND_INVALID;
    orvane_native_image image{};
    const int opened = orvane_frontend_image_open(pack, image_id, &image);
    if (opened != ORVANE_FRONTEND_DRAWN) return opened;
    if (image.height < cell_count || image.height % cell_count != 0) return ORVANE_FRONTEND_BAD_IMAGE;
    const int64_t cell_h = image.height / cell_count;
    const int64_t k = frame_scale(frame);
    const int64_t fw = static_cast<int64_t>(frame->width), fh = static_cast<int64_t>(frame->height);
    for (int64_t i = 0; i < cell_h; ++i) {
        const int64_t ty = static_cast<int64_t>(y) + image.anchor_y + i;
        if (ty < clip_y0 || ty >= clip_y1 || ty < 0 || ty >= fh) continue;
        for (int64_t j = 0; j < image.width; ++j) {
            const int64_t tx = static_cast<int64_t>(x) + image.anchor_x + j;
            if (tx < clip_x0 || tx >= clip_x1 || tx < 0 || tx >= fw) continue;
            const uint32_t c = orvane_native_image_pixel(&image, static_cast<uint32_t>(j),
                                                         static_cast<uint32_t>(cell_index * cell_h + i));
            if (!opaque(c)) continue;
            for (int64_t by = 0; by < k; ++by)
                for (int64_t bx = 0; bx < k; ++bx)
                    orvane_frontend_put(frame, static_cast<size_t>(tx * k + bx),
                                        static_cast<size_t>(ty * k + by), c);
        }
    }
    return ORVANE_FRONTEND_DRAWN;
}
