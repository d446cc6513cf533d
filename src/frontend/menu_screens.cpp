/*
 * Draws one frame of the mode or Time Trial menu from the flow's state, changing only the frame.
 * orvane_menu_render first has choose_set turn page, mode, class menu flag and player count into
 * an item_set, so the rest of the code handles the menus alike. It then draws background and
 * heading, and after them either the players picture or the items. Phase 0 is rest, 1 entrance and
 * 2 exit; positions and the sine table come from the pack's motion section, with fixed places used
 * when it has no payload.
 */
#include "frontend/menu_screens.h"

#include "base/int_math.h"
#include "base/payload_bytes.h"
#include "frontend/menu_backgrounds.h"
#include "frontend/menu_headings.h"

namespace {

struct item_set {
    uint32_t count;
    uint32_t cursor;
    uint32_t first_visible;
    uint32_t visible;
    uint32_t group;      // the flow's item-zoom owner
    uint32_t exit_slot;  // the selected item's exit target
    uint32_t picture[4];
    uint32_t place[4];  // motion place index per item
};

struct point {
    int32_t x, y;
};

constexpr point fixed_three[3] = {{68, 64}, {128, 92}, {188, 120}};

// C++ remainders keep the sign of the dividend, so the second step lifts negatives: wrap(-9, 32)
// is 23.
int64_t wrap(int64_t v, int64_t m) { return ((v % m) + m) % m; }

point motion_place(const orvane_frontend_motion& motion, uint32_t index) {
    // Places follow a 16-byte head as pairs of signed 16-bit values, so place 33 starts at byte
    // 148.
    const uint8_t* p = motion.payload + 16 + 4 * index;
    return {orvane_le16s(p), orvane_le16s(p + 2)};
}

// The eased step of the item motion: a quarter sine over 20 ticks.
int32_t ease20(const uint8_t* sine, int64_t w) {
    // The factor is close to 1/5, so w = 20 gives 1024, then index 256, the end of the quarter
    // wave; w = 10 gives index 128.
    return orvane_frontend_sine_at(sine, ((w * 256 * 26215 / 131072) & ~int64_t{3}) / 4);
}

bool choose_set(const orvane_frontend_flow* flow, uint32_t page, item_set& s) {
    s = {};
    if (page == ORVANE_PAGE_TIME_TRIAL) {
        s = {2, flow->time_trial_cursor, 0, 2, 2, 34, {0x21300, 0x21301}, {6, 7}};
    } else if (page != ORVANE_PAGE_MODE) {
        return false;
    } else if (flow->class_menu) {
        s = {3, flow->engine_class, 0, 3, 1, 34, {0x21200, 0x21201, 0x21202}, {3, 4, 5}};
    } else if (flow->players >= 2) {
        // The cursor is a position in the set, not the mode: mode 3 is item 1 here.
        s = {2, flow->mode == 3 ? 1u : 0u, 0, 2, 3, 33, {0x21104, 0x21103}, {8, 9}};
    } else {
        const uint32_t first = flow->mode == 3 ? 1 : 0;
        s = {4, flow->mode, first, 3, 0, 33, {0x21100, 0x21101, 0x21102, 0x21103}, {}};
        // Three of the four modes fit, so mode 3 scrolls the list by one: items 1 to 3 take places
        // 0 to 2, and hidden item 0 gets 10, which means no place.
        for (uint32_t g = 0; g < 4; ++g) s.place[g] = g >= first ? g - first : 10;
    }
    return true;
}

int draw_players_picture(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                         const orvane_frontend_motion& motion, const uint8_t* sine, orvane_software_frame* frame) {
    const int64_t d = flow->phase_ticks;
    const uint32_t players = flow->players >= 1 && flow->players <= 4 ? flow->players : 1;
    const uint32_t picture = 0x21400 + players - 1;
    const point start = motion_place(motion, 28 + players - 1);
    if (d < 49) {
        const int64_t s = orvane_frontend_sine_at(sine, 256 - 32 * d);
        // z swings between 192 and about 232 every 32 ticks; the scaled draw takes the reciprocal,
        // so 192 is passed as 341.
        const int64_t z = 192 + (20 * (32768 - s)) / 32768;
        return orvane_frontend_image_draw_scaled(pack, picture, frame, start.x, start.y, 0, 0, 240, 160,
                                                 static_cast<int32_t>(65536 / z));
    }
    if (d > 69) return ORVANE_FRONTEND_DRAWN;
    // Place 32 is also where the chrome puts its first tab, so the picture flies there in 20
    // ticks.
    point target = motion_place(motion, 32);
    target.x += 4;
    const int64_t s = ease20(sine, d - 49);
    const auto x = static_cast<int32_t>(start.x + tova_floor_div((target.x - start.x) * s, 32768));
    const auto y = static_cast<int32_t>(start.y + tova_floor_div((target.y - start.y) * s, 32768));
    // a falls from 100 to 30, which takes the passed scale from 256 down to 76.
    const int64_t a = 100 - (70 * (d - 49)) / 20;
    return orvane_frontend_image_draw_scaled(pack, picture, frame, x, y, 0, 0, 240, 160,
                                             static_cast<int32_t>(65536 / (25600 / a)));
}

}  // namespace

int orvane_menu_render(const orvane_asset_pack* pack, const orvane_frontend_flow* flow, uint32_t page,
                       orvane_software_frame* frame) {
    if (!pack || !flow || !frame || !frame->pixels) return ORVANE_FRONTEND_INVALID;
    orvane_frontend_motion motion{};
    if (!orvane_frontend_motion_load(pack, &motion)) return ORVANE_FRONTEND_BAD_IMAGE;
    const uint8_t* sine = orvane_frontend_motion_sine(&motion);
    item_set set{};
    // The cursor check keeps order[] within its four entries, and coming before any drawing it
    // leaves the frame untouched when a page is refused.
    if (!choose_set(flow, page, set) || set.cursor >= set.count) return ORVANE_FRONTEND_INVALID;
    int r = orvane_menu_background_render(pack, flow, ORVANE_MENU_PATTERN, 0x21000, frame);
    if (r != ORVANE_FRONTEND_DRAWN) return r;
    r = orvane_frontend_heading_draw(pack, flow, frame, 0, 0x21001, 121, 16);
    if (r != ORVANE_FRONTEND_DRAWN) return r;
    const uint32_t phase = flow->instant_transitions ? 0 : flow->presentation_phase;
    // The picture is gone after tick 69, but the items stay away until tick 82 has passed.
    if (phase == 1 && flow->from_title && sine && flow->phase_ticks <= 82)
        return draw_players_picture(pack, flow, motion, sine, frame);

    // Items below the cursor, then those above it, then the selected one on top.
    uint32_t order[4];
    uint32_t n = 0;
    for (uint32_t g = 0; g < set.cursor; ++g) order[n++] = g;
    for (uint32_t g = set.cursor + 1; g < set.count; ++g) order[n++] = g;
    order[n++] = set.cursor;
    const bool zoom_from_flow = flow->motion_installed && phase == 0 && flow->scale_active &&
                                flow->scale_owner == set.group;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t g = order[i];
        if (g < set.first_visible || g >= set.first_visible + set.visible) continue;
        const bool selected = g == set.cursor;
        const uint32_t visible_at = g - set.first_visible;
        point place = set.count == 2 ? point{88 + 80 * static_cast<int32_t>(g), 88}
                                     : fixed_three[set.group == 1 ? g : visible_at];
        if (motion.payload && set.place[g] < 10) place = motion_place(motion, set.place[g]);
        int64_t m = selected ? 192 : 256;
        if (selected && sine)
            m = 192 + (20 * (32768 - int64_t{orvane_frontend_sine_at(sine, 256 - 32 * int64_t{flow->page_ticks})})) / 32768;
        // At rest the flow's own zoom replaces the pulse, but only while this menu's group owns
        // it.
        if (zoom_from_flow) m = flow->menu_scales[g];
        const int64_t w = flow->phase_ticks;
        if (phase == 2) {
            if (selected) {
                if (w > 20) continue;
                // Exit slots 33 and 34 are the places of the second and third chrome tabs, so the
                // chosen item lands where its tab appears.
                point target = motion.payload ? motion_place(motion, set.exit_slot) : place;
                target.x += 4;
                const int64_t s = sine ? ease20(sine, w) : 32768;
                place.x = static_cast<int32_t>(place.x + tova_floor_div((target.x - place.x) * s, 32768));
                place.y = static_cast<int32_t>(place.y + tova_floor_div((target.y - place.y) * s, 32768));
                m = 25600 / (100 - (70 * w) / 20);
            } else {
                // Items leave from the last to the first, four ticks apart: in a set of three,
                // item 2 starts at once and item 0 has a = w - 8. The cast keeps the difference
                // signed.
                const int64_t a = 4 * (static_cast<int64_t>(g) - set.count + 1) + w;
                if (a > 15)
                    place.x += 240;
                else if (a > 0 && sine)
                    place.x += static_cast<int32_t>(int64_t{orvane_frontend_sine_at(sine, 16 * a)} * 240 / 32768);
            }
        } else if (phase == 1) {
            // Entrance runs the other way: the first visible item leads and each later one trails
            // by four ticks, held 240 pixels to the right until a reaches 0.
            const int64_t a = (w - flow->entrance_offset) + 4 * (static_cast<int64_t>(set.first_visible) - g);
            if (a < 0) {
                place.x += 240;
            } else if (a <= 19 && sine) {
                // At a = 19 the product 33797 wraps to -31739. That is harmless to the angle,
                // because 65536 / 64 is one full turn of 1024 steps.
                const auto u = static_cast<int16_t>(static_cast<uint16_t>((a * a * 1570730897LL) >> 24));
                const int64_t s = orvane_frontend_sine_at(sine, wrap(256 - u / 64, 1024) & ~int64_t{3});
                const int64_t prod = (20 - a) * (20 - a) * s;
                // The absolute value makes the item bounce back to the right of its place instead
                // of passing it, while (20 - a) squared shrinks the swing: at a = 10 a quarter is
                // left.
                const int64_t c = (prod < 0 ? -prod : prod) / 400;
                if (c > 0) place.x += static_cast<int32_t>((c * 240 + 32752) / 32768);
            }
            // The xor with 992 runs the 32 steps backwards: w = 0 wraps to 23 and gives index 256,
            // so the pulse starts at 192.
            if (selected && sine)
                m = 192 + (20 * (32768 - int64_t{orvane_frontend_sine_at(sine, (wrap(w - 9, 32) * 32) ^ 992)})) / 32768;
        }
        // A flow scale of 0 would otherwise divide by zero in the scaled draw below.
        if (m < 1) m = 1;
        r = motion.payload ? orvane_frontend_image_draw_affine(pack, set.picture[g], frame, &motion, 0, 0, place.x,
                                                               place.y, static_cast<int32_t>(m), 0, 240)
                           : orvane_frontend_image_draw_scaled_palette(pack, set.picture[g], frame, place.x, place.y,
                                                                       0, 0, 240, 160, static_cast<int32_t>(65536 / m),
                                                                       nullptr, 0, nullptr);
        if (r != ORVANE_FRONTEND_DRAWN) return r;
    }
    return ORVANE_FRONTEND_DRAWN;
}
