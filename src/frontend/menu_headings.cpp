/*
 * Draws page headings and the race start lights into a software frame. A heading is either one
 * static fallback picture or a set of separately placed and scaled pieces, each pairing an image
 * id from the flow's rules with the animated state at the same index. The start lights turn tick
 * counts into an image and a height, then use the shared image draw.
 */
#include "frontend/menu_headings.h"
#include "base/int_math.h"

#include <algorithm>

namespace {

constexpr uint32_t max_pieces = 16;


// Scales are inverse, in 1/256 units: 128 doubles the size and 512 halves it. With k = 1, scale_x
// 128, anchor_x -8 and width 16, the piece covers ox - 16 up to but not including ox + 16, and the
// pixel at ox - 16 samples column 0.
int draw_piece(const orvane_asset_pack* pack, orvane_software_frame* frame, uint32_t image_id,
               const orvane_frontend_heading_letter_state& piece) {
    orvane_native_image image{};
    const int opened = orvane_frontend_image_open(pack, image_id, &image);
    if (opened != ORVANE_FRONTEND_DRAWN) return opened;
    // Both scales are divisors below, so zero must not get past here.
    if (piece.scale_x < 1 || piece.scale_y < 1) return ORVANE_FRONTEND_BAD_IMAGE;
    const int64_t k = static_cast<int64_t>(orvane_software_frame_scale(frame));
    const int64_t sx = piece.scale_x, sy = piece.scale_y;
    const int64_t ox = piece.x * k, oy = piece.y * k;
    const int64_t c0 = std::max<int64_t>(ox + tova_floor_div(image.anchor_x * 256 * k, sx), 0);
    const int64_t c1 = std::min<int64_t>(ox + tova_ceil_div((image.anchor_x + image.width) * 256 * k, sx),
                                         std::min<int64_t>(ORVANE_FRONTEND_SCREEN_WIDTH, static_cast<int64_t>(frame->width)) * k);
    const int64_t r0 = std::max<int64_t>(oy + tova_floor_div(image.anchor_y * 256 * k, sy), 0);
    const int64_t r1 = std::min<int64_t>(oy + tova_ceil_div((image.anchor_y + image.height) * 256 * k, sy),
                                         std::min<int64_t>(ORVANE_FRONTEND_SCREEN_HEIGHT, static_cast<int64_t>(frame->height)) * k);
    for (int64_t py = r0; py < r1; ++py) {
        const int64_t row = tova_floor_div((py - oy) * sy, 256 * k) - image.anchor_y;
        // The start bound is rounded down, so its first pixel can fall just before the image and
        // give -1, which must not reach the unsigned cast.
        if (row < 0 || row >= image.height) continue;
        for (int64_t px = c0; px < c1; ++px) {
            const int64_t column = tova_floor_div((px - ox) * sx, 256 * k) - image.anchor_x;
            if (column < 0 || column >= image.width) continue;
            const uint32_t c =
                orvane_native_image_pixel(&image, static_cast<uint32_t>(column), static_cast<uint32_t>(row));
            // Heading pieces keep their soft edges: any sample that is not fully clear is written.
            if ((c >> 24) != 0)
                orvane_frontend_put(frame, static_cast<size_t>(px), static_cast<size_t>(py), c);
        }
    }
    return ORVANE_FRONTEND_DRAWN;
}

}  // namespace

int orvane_frontend_heading_draw(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                                 orvane_software_frame* frame, uint32_t heading, uint32_t fallback_image_id, int32_t x,
                                 int32_t y) {
    // The heading limit must hold before the value is used as a shift count and as an index into
    // the groups.
    if (!pack || !flow || !frame || !frame->pixels || heading > 3) return ORVANE_FRONTEND_INVALID;
    if (!flow->motion_installed || (flow->heading_art_changed >> heading) & 1u)
        return orvane_frontend_image_draw(pack, fallback_image_id, frame, x, y, 0, 0, ORVANE_FRONTEND_SCREEN_WIDTH,
                                          ORVANE_FRONTEND_SCREEN_HEIGHT);
    // Only one heading animates at a time; asking for another draws nothing and still counts as
    // success.
    if (!flow->heading_active || flow->heading_group != heading) return ORVANE_FRONTEND_DRAWN;
    const uint32_t count = flow->heading_letter_count;
    const orvane_frontend_heading_group& group = flow->heading_rules.groups[heading];
    if (count > max_pieces) return ORVANE_FRONTEND_BAD_IMAGE;
    if (count == 0) return ORVANE_FRONTEND_DRAWN;
    // Image ids and piece states are matched by index, so the two counts must agree.
    if (count != group.letter_count) return ORVANE_FRONTEND_BAD_IMAGE;
    // Runs from last to first, so lower indexes overwrite higher ones where no depth test is
    // active. A failure leaves the pieces already drawn in the frame.
    for (uint32_t i = count; i-- > 0;) {
        const int r = draw_piece(pack, frame, group.letters[i].image_id, flow->heading_letters[i]);
        if (r != ORVANE_FRONTEND_DRAWN) return r;
    }
    return ORVANE_FRONTEND_DRAWN;
}

int orvane_gp_countdown_render(const orvane_asset_pack* pack, uint32_t race_phase, uint32_t countdown_length,
                               uint32_t countdown_remaining, uint32_t ticks_since_start, orvane_software_frame* frame) {
    if (!pack || !frame || !frame->pixels) return 0;
    uint32_t image = 0;
    int32_t y = 0;
    if (race_phase == 1) {
        const uint32_t n = countdown_length, r = countdown_remaining;
        // A remainder above the length would wrap the unsigned subtraction below.
        if (n == 0 || r > n) return 0;
        // For example, 115 ticks remaining selects light 1, and 50 or fewer selects light 4.
        const uint32_t light = r > 120 ? 0 : r > 110 ? 1
                                         : r > 60    ? 2
                                         : r > 50    ? 3
                                                     : 4;
        image = ORVANE_COUNTDOWN_IMAGE + light;
        // The lights drop in two pixels a tick for the first 30 ticks.
        const uint32_t elapsed = n - r;
        // Goes from -14 at tick 0 to 44 at tick 29, then rests at 46.
        y = elapsed < 30 ? static_cast<int32_t>(2 * elapsed) - 14 : 46;
    } else if (race_phase == 2) {
        const uint32_t t = ticks_since_start;
        if (t >= 80) return 1;
        image = ORVANE_COUNTDOWN_IMAGE + (t < 10 ? 5 : 6);
        // Holds at 46 through tick 60, then rises four pixels a tick: 42 at tick 61, -30 at tick
        // 79.
        y = t <= 60 ? 46 : 286 - 4 * static_cast<int32_t>(t);
    } else {
        return 1;
    }
    // Clamped before narrowing, because the clip rectangle takes signed 32-bit edges.
    const auto w = static_cast<int32_t>(std::min<size_t>(frame->width, INT32_MAX));
    const auto h = static_cast<int32_t>(std::min<size_t>(frame->height, INT32_MAX));
    return orvane_frontend_image_draw(pack, image, frame, 164, y, 0, 0, w, h) == ORVANE_FRONTEND_DRAWN ? 1 : 0;
}
