/*
 * Builds the race camera, projects ground points through it, makes the affine rows that draw the
 * ground, and turns the yaw of a follow camera. Set-up writes the position and row offsets into
 * the camera; the projection builder then derives a matrix and eye position from it, which both
 * projectors need together with that same camera. Body helpers afterwards raise a projected point
 * by a height. Projection, body and affine functions return 0 for success and a positive code for
 * failure, while heading lookup, set-up and the follow camera's init and tick return 1 for
 * success.
 */
#include "race_view/race_camera.h"

#include <cstdlib>

namespace {

constexpr int64_t k_int16_min = -32768;
constexpr int64_t k_int16_max = 32767;
constexpr int64_t k_int32_min = -2147483647LL - 1;
constexpr int64_t k_int32_max = 2147483647LL;

// Ground points farther than 1024.0 on any axis are out of range before any division.
constexpr int64_t k_window = 0x4000000;

// Keeps the low 32 bits, so 2^32 + 5 becomes 5.
int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// 32-bit two's-complement product, as the affine rows are formed.
int32_t mul32(int32_t a, int32_t b) {
    // The product is formed unsigned because signed overflow is undefined in C++; 0x10000 times
    // 0x10000 gives 0.
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

int32_t sign_extend16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

// D * m / 65536 with a shift split by the size of D, so that the product never leaves 64 bits
// and the result matches the original's truncation.
int64_t scaled_product(int64_t d, int64_t m) {
    const int64_t magnitude = d < 0 ? -d : d;
    // The two shifts of every branch add up to 16. Larger distances lose low bits before the
    // multiplication, so merging the branches would change results. A distance of 0xC00000 takes
    // the 9 and 7 split.
    if (magnitude < 0x10000) return (d * m) >> 16;
    if (magnitude < 0x100000) return ((d >> 5) * m) >> 11;
    if (magnitude < 0x1000000) return ((d >> 9) * m) >> 7;
    return ((d >> 13) * m) >> 3;
}

bool fits16(int64_t v) { return v >= k_int16_min && v <= k_int16_max; }
bool fits32(int64_t v) { return v >= k_int32_min && v <= k_int32_max; }

// The eye-relative offsets of a ground point; false when any lies outside the window. The
// differences are formed in 64 bits so that a far point can never wrap into the window.
bool ground_offsets(const orvane_camera_projection* p, int32_t x, int32_t y, int64_t* dx, int64_t* dy, int64_t* dz) {
    *dx = static_cast<int64_t>(x) - p->ox;
    *dy = static_cast<int64_t>(y) - p->oy;
    *dz = -static_cast<int64_t>(p->oz);
    const auto inside = [](int64_t v) { return v > -k_window && v < k_window; };
    return inside(*dx) && inside(*dy) && inside(*dz);
}

// The sky view's road line fields lie within their ranges for a frame of this scale.
bool road_line_in_range(const orvane_presentation_camera_view* v, uint32_t scale) {
    if (v->sky_road_line > 160 || scale > 8 || v->sky_smooth_line > 1 || v->sky_moving_line > 1) return false;
    // The moving fields are tested only when the moving line is in use; 0xA00000 is row 160 in
    // 16.16.
    return v->sky_moving_line == 0 || (v->sky_moving_row <= 160 && v->sky_moving_row_q16 <= 0xA00000);
}

// The first physical road row for a frame of this scale (fields in range); the moving line's
// 16.16 row is rounded up on a scaled frame with the smooth line.
int64_t first_road_row(const orvane_presentation_camera_view* v, uint32_t scale) {
    if (v->sky_moving_line == 0) return static_cast<int64_t>(scale) * v->sky_road_line;
    // At scale 2 a row of 74.25 gives 148.5 and is rounded up to 149.
    if (v->sky_smooth_line == 1 && scale != 1) return (static_cast<int64_t>(scale) * v->sky_moving_row_q16 + 0xFFFF) >> 16;
    return static_cast<int64_t>(scale) * v->sky_moving_row;
}

}  // namespace

int orvane_camera_heading_trig(const int32_t* sine, size_t sine_length, uint16_t heading, int32_t* out_sine,
                               int32_t* out_cosine) {
    if (!sine || sine_length < ORVANE_CAMERA_SINE_LENGTH || !out_sine || !out_cosine) return 0;
    // C++ division truncates toward zero, as the original's lookup does.
    const int32_t i = static_cast<int16_t>(heading) / 64;
    *out_sine = sine[i & 1023];
    *out_cosine = sine[(256 - i) & 1023];
    return 1;
}

void orvane_camera_state_update(orvane_race_camera* camera, int32_t x, int32_t y, uint16_t heading) {
    if (!camera) return;
    // Every call restores the fixed view, with a focal distance of 256.0 and a height of 64.0 in
    // 16.16. The row offsets are cleared too, so that none is carried over from an earlier frame;
    // set-up fills them in afterwards.
    camera->screen_x = 120;
    camera->screen_y = 140;
    camera->row_offset = 0;
    camera->focal = 0x1000000;
    camera->height = 0x400000;
    camera->x = x;
    camera->y = y;
    camera->heading = heading;
    camera->precise_row_offset = 0;
    camera->precise_row_offset_valid = 0;
}

int orvane_camera_projection_build(const orvane_race_camera* camera, int32_t heading_sine, int32_t heading_cosine,
                                   int32_t pitch_cosine, int32_t pitch_sine, orvane_camera_projection* out) {
    if (!camera || !out) return 1;
    const int64_t s = heading_sine;
    const int64_t k = heading_cosine;
    const int64_t c = pitch_cosine;
    const int64_t d = pitch_sine;
    orvane_camera_projection p{};
    // Trig values in which 32768 stands for one become 16.16 here: doubling gives 65536, and so
    // does a product of two divided by 16384. The first column depends on the heading alone, the
    // other two also on the pitch.
    p.m00 = wrap32(2 * k);
    p.m01 = wrap32(-(s * d) / 16384);
    p.m02 = wrap32(-(s * c) / 16384);
    p.m10 = wrap32(2 * s);
    p.m11 = wrap32(k * d / 16384);
    p.m12 = wrap32(k * c / 16384);
    p.m20 = 0;
    p.m21 = wrap32(-2 * c);
    p.m22 = wrap32(2 * d);
    // The eye lies back from the camera point along the third column, by the focal distance less
    // the height.
    const int64_t dist = static_cast<int64_t>(camera->focal) - camera->height;
    p.ox = wrap32(camera->x - scaled_product(dist, p.m02));
    p.oy = wrap32(camera->y - scaled_product(dist, p.m12));
    p.oz = wrap32(-scaled_product(dist, p.m22));
    *out = p;
    return 0;
}

int orvane_camera_projection_project(const orvane_race_camera* camera, const orvane_camera_projection* projection,
                                     int32_t x, int32_t y, orvane_projected_point* out) {
    if (!camera || !projection || !out) return 1;
    // A focal distance of zero or below has no depth scale (and would divide by zero).
    if (camera->focal <= 0) return 1;
    int64_t dx = 0, dy = 0, dz = 0;
    // The codes are 1 for unusable arguments, 2 for a point at or behind the eye and 3 for one out
    // of range; out is written only on success.
    if (!ground_offsets(projection, x, y, &dx, &dy, &dz)) return 3;
    // Pre-scaled products keep every intermediate small; each quotient truncates on its own.
    const int64_t qx = dx / 128, qy = dy / 128, qz = dz / 128;
    const int64_t m00 = projection->m00 / 16, m10 = projection->m10 / 16;
    const int64_t m01 = projection->m01 / 16, m11 = projection->m11 / 16, m21 = projection->m21 / 16;
    const int64_t m02 = projection->m02 / 16, m12 = projection->m12 / 16, m22 = projection->m22 / 16;
    const int64_t p0 = (m00 * qx) / 32 + (m10 * qy) / 32;
    const int64_t p1 = (m01 * qx) / 32 + (m11 * qy) / 32 + (m21 * qz) / 32;
    const int64_t p2 = (m02 * qx) / 32 + (m12 * qy) / 32 + (m22 * qz) / 32;
    const int64_t n = camera->focal - p2;
    if (n <= 0) return 2;
    int64_t w = 0;
    // w is the depth relative to the focal distance, with 256 for equal. For a focal distance of
    // 0x1000000 and n = 0x2000000, the unit is 0x10000 and w is 512. The two forms truncate
    // differently, so the threshold affects the result.
    if (n <= 0x1FFFFF) {
        w = (n * 256) / camera->focal;
    } else {
        const int64_t per_unit = camera->focal / 256;
        // A focal distance below 256 would make the unit 0 and the next division impossible.
        if (per_unit == 0) return 1;
        w = n / per_unit;
    }
    // Accepted depths run from an eighth of the focal distance to four times it.
    if (w < 32 || w > 1024) return 3;
    // A sideways offset of 32.0 is 0x200000; at w = 512 it becomes 4096 and then 16 pixels, half
    // its size at twice the distance.
    const int64_t sx = camera->screen_x + (p0 / w) / 256;
    if (!fits16(sx)) return 3;
    const int64_t sy = camera->screen_y + (p1 / w) / 256 + camera->row_offset;
    if (!fits16(sy)) return 3;
    out->x = static_cast<int16_t>(sx);
    out->y = static_cast<int16_t>(sy);
    // The limits on w keep this between 128 and 4096. The body lift relies on the factor of 4.
    out->depth = static_cast<uint16_t>(4 * w);
    return 0;
}

int orvane_camera_projection_project_precise(const orvane_race_camera* camera,
                                             const orvane_camera_projection* projection, int32_t x, int32_t y,
                                             orvane_projected_point_precise* out) {
    if (!camera || !projection || !out) return 1;
    if (camera->focal <= 0 || camera->precise_row_offset_valid > 1) return 1;
    orvane_projected_point coarse{};
    // The coarse projection runs first, so a point it rejects is rejected here with the same
    // status.
    const int status = orvane_camera_projection_project(camera, projection, x, y, &coarse);
    if (status != 0) return status;
    int64_t dx = 0, dy = 0, dz = 0;
    // The result can be ignored because the coarse call has already accepted the same offsets.
    ground_offsets(projection, x, y, &dx, &dy, &dz);
    const int64_t p0 = (projection->m00 * dx + projection->m10 * dy + projection->m20 * dz) / 65536;
    const int64_t p1 = (projection->m01 * dx + projection->m11 * dy + projection->m21 * dz) / 65536;
    const int64_t p2 = (projection->m02 * dx + projection->m12 * dy + projection->m22 * dz) / 65536;
    const int64_t focal = camera->focal;
    const int64_t n = focal - p2;
    if (n <= 0) return 2;
    // These limits keep the products with the focal distance, and n shifted left by 26, inside 64
    // bits.
    const int64_t limit = INT64_MAX / focal;
    if (std::llabs(p0) > limit || n >= (int64_t{1} << 37) || std::llabs(p1) > limit) return 3;
    const int64_t sx = static_cast<int64_t>(camera->screen_x) * 65536 + p0 * focal / n;
    // The fractional row offset replaces the whole-row one when it is valid; they are never added
    // together.
    const int64_t row = camera->precise_row_offset_valid == 1 ? int64_t{camera->precise_row_offset}
                                                              : int64_t{camera->row_offset} * 65536;
    const int64_t sy = static_cast<int64_t>(camera->screen_y) * 65536 + p1 * focal / n + row;
    // A point at the focal distance gets depth 2^26, the scale that the precise body lift undoes.
    const int64_t depth = (n << 26) / focal;
    if (!fits32(sx) || !fits32(sy) || depth < 1 || depth > k_int32_max) return 3;
    out->x = static_cast<int32_t>(sx);
    out->y = static_cast<int32_t>(sy);
    out->depth = static_cast<int32_t>(depth);
    return 0;
}

int orvane_camera_projection_body(const orvane_projected_point* point, int32_t height, orvane_projected_point* out) {
    if (!point || !out) return 1;
    // Without a height the point is copied as it is, even when its depth is 0.
    if (height == 0) {
        *out = *point;
        return 0;
    }
    if (point->depth == 0) return 1;
    // Working on the magnitude truncates heights up and down alike. A height of 2.0 gives 8, and
    // at depth 1024 this becomes 2 rows; a positive height moves the point up the screen.
    int64_t lift = (height < 0 ? -static_cast<int64_t>(height) : static_cast<int64_t>(height)) / 16384;
    if (point->depth != 256) lift = lift * 256 / point->depth;
    const int64_t y = height > 0 ? point->y - lift : point->y + lift;
    orvane_projected_point lifted = *point;
    // The row wraps to 16 bits here, whereas the precise version returns 3 when its row does not
    // fit.
    lifted.y = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(y)));
    *out = lifted;
    return 0;
}

int orvane_camera_projection_body_precise(const orvane_projected_point_precise* point, int32_t height,
                                          orvane_projected_point_precise* out) {
    if (!point || !out) return 1;
    if (point->depth <= 0) return 1;
    // At depth 2^26 the lift equals the height, both in 16.16.
    const int64_t lift = (static_cast<int64_t>(height) << 26) / point->depth;
    const int64_t y = static_cast<int64_t>(point->y) - lift;
    if (!fits32(y)) return 3;
    orvane_projected_point_precise lifted = *point;
    lifted.y = static_cast<int32_t>(y);
    *out = lifted;
    return 0;
}

int orvane_camera_projection_height_shift(int32_t height, int32_t depth, int32_t* out_lift) {
    if (height < 0 || depth < 1 || !out_lift) return 1;
    // The same scale as the body lift, for non-negative heights only: 0x20000 gives 8 rows, and 4
    // at depth 512. The shifted height is at most 131071, so multiplying by 256 stays inside 32
    // bits.
    const uint32_t rows = static_cast<uint32_t>(height) >> 14;
    *out_lift = static_cast<int32_t>(depth == 256 ? rows : rows * 256u / static_cast<uint32_t>(depth));
    return 0;
}

int orvane_camera_affine_build_scaled_rows(const orvane_race_camera* camera, int32_t height_delta,
                                           int32_t pitch_cosine, int32_t pitch_sine, int32_t heading_sine,
                                           int32_t heading_cosine, orvane_affine_row* rows, size_t capacity,
                                           uint8_t* toggle, int32_t scale, int32_t row_count) {
    if (!camera || !rows || !toggle || scale < 1 || scale > 8 || row_count < 96 || row_count > 170) return 1;
    const int64_t total = static_cast<int64_t>(row_count) * scale;
    if (static_cast<uint64_t>(total) > capacity) return 2;
    const int64_t fp = camera->focal / 65536;
    const int64_t h0 = static_cast<int64_t>(camera->height) + height_delta;
    // The first row built is screen row 64, counted from the camera's screen row: with 140 this is
    // -76.
    const int64_t above = 64 - static_cast<int64_t>(camera->screen_y);
    // The denominator is linear in the row, so each further row only adds the pitch cosine. The
    // base carries the scale because one screen row is split into that many physical rows.
    const int64_t base = scale * (above * pitch_cosine + pitch_sine * fp);
    const int64_t x_units = camera->x / 256;
    const int64_t y_units = camera->y / 256;
    for (int64_t k = 0; k < total; ++k) {
        const int64_t c_row = scale * above + k;
        const int64_t n = base + k * pitch_cosine;
        const int64_t g = n / (128 * scale);
        // A row at the horizon has no finite ground distance, so the build stops with 3. Rows
        // before it have already been written, but the toggle flips only after a complete build.
        if (g == 0) return 3;
        // The step per pixel shrinks as the denominator grows: a height of 0x400000 with g = 32768
        // gives 128, half a unit in 8.8.
        const int32_t h = wrap32(h0 / g);
        // The parameters are formed in 32-bit two's-complement arithmetic, wrapping as the
        // original does for the rows near the horizon.
        const int32_t t = mul32(h, pitch_sine) / 32768;
        const int32_t pa = mul32(t, heading_cosine) / 32768;
        const int32_t pb = wrap32(-static_cast<int64_t>(mul32(h, heading_sine))) / 32768;
        const int32_t pc = mul32(t, heading_sine) / 32768;
        const int32_t pd = mul32(h, heading_cosine) / 32768;
        orvane_affine_row& row = rows[k];
        // The start point steps back from the camera by its screen column to reach the left edge,
        // then moves by the row distance. It uses the full parameters, before they are cut to 16
        // bits below.
        row.x0 = wrap32(x_units - static_cast<int64_t>(mul32(camera->screen_x, pa)) + (c_row * pb) / scale);
        row.y0 = wrap32(y_units - static_cast<int64_t>(mul32(camera->screen_x, pc)) + (c_row * pd) / scale);
        row.pa = sign_extend16(pa);
        row.pb = sign_extend16(pb);
        row.pc = sign_extend16(pc);
        row.pd = sign_extend16(pd);
    }
    *toggle = static_cast<uint8_t>(1 - *toggle);
    return 0;
}

int orvane_camera_affine_build_scaled(const orvane_race_camera* camera, int32_t height_delta, int32_t pitch_cosine,
                                      int32_t pitch_sine, int32_t heading_sine, int32_t heading_cosine,
                                      orvane_affine_row* rows, size_t capacity, uint8_t* toggle, int32_t scale) {
    // The 96 rows cover screen rows 64 to 159, and the buffer must hold 96 times the scale.
    return orvane_camera_affine_build_scaled_rows(camera, height_delta, pitch_cosine, pitch_sine, heading_sine,
                                                  heading_cosine, rows, capacity, toggle, scale, 96);
}

int orvane_camera_affine_build(const orvane_race_camera* camera, int32_t height_delta, int32_t pitch_cosine,
                               int32_t pitch_sine, int32_t heading_sine, int32_t heading_cosine,
                               orvane_affine_row* rows, size_t capacity, uint8_t* toggle) {
    return orvane_camera_affine_build_scaled_rows(camera, height_delta, pitch_cosine, pitch_sine, heading_sine,
                                                  heading_cosine, rows, capacity, toggle, 1, 96);
}

int setup_presentation_camera(orvane_race_camera* camera, const orvane_presentation_camera_view* view,
                              uint32_t scale) {
    if (!camera || !view) return 0;
    if (scale == 0) scale = 1;
    if (view->finish_camera_active)
        orvane_camera_state_update(camera, view->finish_camera_x, view->finish_camera_y, view->camera_heading);
    else
        orvane_camera_state_update(camera, view->player_x, view->player_y, view->camera_heading);
    // Without a sky view the row offsets stay at the zeros written by the update above.
    if (view->sky_view_valid == 0) return 1;
    // A refusal comes after the position has been updated, so the camera has changed even when 0
    // is returned.
    if (!road_line_in_range(view, scale)) return 0;
    const int64_t first_row = first_road_row(view, scale);
    const uint8_t line = static_cast<uint8_t>((view->sky_moving_line == 1 ? view->sky_moving_row : view->sky_road_line) & 0xFF);
    camera->row_offset = static_cast<int8_t>(static_cast<uint8_t>(line - 74));
    if (scale >= 2 && view->sky_smooth_line == 1 && view->sky_moving_line == 1) {
        const int64_t v = first_row - 74 * static_cast<int64_t>(scale);
        const int64_t s = scale;
        // The physical row is turned back into unscaled 16.16 rows, rounded up for either sign. At
        // scale 4 a moving row of 74.5 starts at physical row 298, two past the neutral 296, which
        // gives 32768, or half a row.
        const int64_t offset = v >= 0 ? (v * 65536 + s - 1) / s : -((-v * 65536) / s);
        camera->precise_row_offset = static_cast<int32_t>(offset);
        camera->precise_row_offset_valid = 1;
    }
    return 1;
}

int orvane_character_camera_init(orvane_character_camera* camera, uint16_t yaw) {
    if (!camera) return 0;
    camera->camera_current_yaw = yaw;
    camera->camera_adjustment = 0;
    camera->camera_step = 0;
    return 1;
}

uint16_t orvane_character_camera_target_adjustment(const orvane_character_camera_target* target) {
    if (!target) return 0;
    // The turn is widened before its absolute value is taken, so -32768 is handled as well.
    if (target->drift_mode != 1 || std::abs(static_cast<int32_t>(target->turn)) <= 4096) return 0;
    // Read as signed 16-bit values, these are -1536 and 1536, about 8.4 degrees to either side.
    // Bit 0x0200 wins when both are set.
    if (target->steering_control_word & 0x0200) return 0xFA00;
    if (target->steering_control_word & 0x0100) return 0x0600;
    return 0;
}

int orvane_character_camera_tick(orvane_character_camera* camera, const orvane_character_camera_target* target) {
    if (!camera || !target) return 0;
    // Every comparison is on a signed 16-bit difference, so the yaw turns the short way.
    const auto diff = [](int32_t a, int32_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)); };
    constexpr int32_t k_turn = 1152;
    const int32_t current = camera->camera_current_yaw;
    const int32_t goal = target->yaw;
    int32_t yaw = 0;
    // The yaw moves by at most 1152 and lands exactly on the goal when that is nearer. From 0xFF00
    // to 0x0100 the difference is 512, so the yaw crosses zero and arrives in one tick.
    if (diff(goal, current) >= 0)
        yaw = diff(goal, current + k_turn) >= 0 ? current + k_turn : goal;
    else
        yaw = diff(goal, current - k_turn) > 0 ? goal : current - k_turn;
    camera->camera_current_yaw = static_cast<uint16_t>(yaw);

    const int32_t a = static_cast<int16_t>(orvane_character_camera_target_adjustment(target));
    const int32_t adjustment = camera->camera_adjustment;
    // The step grows by 8 per tick up to 48 and restarts only when both the adjustment and its
    // target are 0. A full swing from 0 to 1536 takes 35 ticks, five of them covering the first
    // 120 units. A return to 0 keeps the speed already reached.
    int32_t step = camera->camera_step < 40 ? camera->camera_step + 8 : 48;
    if (adjustment == 0 && a == 0) step = 0;
    camera->camera_step = static_cast<uint16_t>(step);
    int32_t next = 0;
    // Both directions stop at the target, so the adjustment cannot overshoot and swing back.
    if (diff(a, adjustment) >= 0)
        next = diff(a, adjustment + step) >= 0 ? adjustment + step : a;
    else
        next = diff(a, adjustment - step) <= 0 ? adjustment - step : a;
    camera->camera_adjustment = static_cast<int16_t>(static_cast<uint16_t>(next));
    return 1;
}

uint16_t orvane_character_camera_yaw(const orvane_character_camera* camera) {
    if (!camera) return 0;
    // The two parts are joined only here, so the adjustment never affects how the yaw follows its
    // goal; the sum wraps at a full turn.
    return static_cast<uint16_t>(camera->camera_current_yaw + camera->camera_adjustment);
}
