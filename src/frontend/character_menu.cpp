/*
 * Draws the character select in layers, and finds the pictures that stand for a driver. The render
 * goes from back to front: background, heading, portraits, markers of earlier players, cursor,
 * page number, name, slot picture and big figure. One shared lookup maps a grid entry to its
 * pictures, and the art queries by place or by driver go through it too. Movement is worked out
 * afresh from the flow's tick counters, so nothing is kept between calls. A picture that fails
 * ends the render with its code, except a missing slot picture, and the layers painted so far stay
 * in the frame.
 */
#include "frontend/character_menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/int_math.h"
#include "base/payload_bytes.h"
#include "frontend/menu_backgrounds.h"
#include "frontend/menu_headings.h"
#include "frontend/menu_text.h"
#include "pack/asset_pack_kind.h"

namespace {

// One cursor picture per grid cell. Their anchors also serve as reference points when art made for
// one cell is shown in another.
constexpr uint32_t cursor_frames = 0x22010;
constexpr uint32_t slot_pictures = 0x22020;
constexpr uint32_t stock_portraits = 0x22100;
constexpr uint32_t stock_names = 0x22200;
constexpr uint32_t stock_figures = 0x22300;
// Eight ids per roster driver: + 0 to + 2 the portrait states, + 3 the name, + 4 the figure, + 5
// the icon, + 6 the label. Driver 3 starts at 0x22418.
constexpr uint32_t roster_base = 0x22400;
// Player sets are sixteen ids apart and the cell is added: player index 2 on cell 8 has the cursor
// 0x26128.
constexpr uint32_t player_cursors = 0x26100;
constexpr uint32_t player_markers = 0x26200;
constexpr uint32_t heading_fallback = 0x22000;
constexpr uint32_t course_page = ORVANE_PAGE_COURSE;
constexpr int32_t W = ORVANE_FRONTEND_SCREEN_WIDTH, H = ORVANE_FRONTEND_SCREEN_HEIGHT;


// Tells that the section is there, not that its image opens, so a roster picture that does not
// decode is still chosen over the stock one.
bool image_present(const orvane_asset_pack* pack, uint32_t id) {
    orvane_asset_pack_section section{};
    return orvane_asset_pack_find_section(pack, ORVANE_KIND_NATIVE_IMAGE, id, &section) == ORVANE_ASSET_PACK_OK;
}

struct place {
    int32_t x, y;
};

place motion_place(const orvane_frontend_motion& motion, uint32_t index) {
    // Places are pairs of signed 16-bit values from byte 16 on, start before end: slot 3 starts at
    // byte 40 and ends at byte 44. The payload size is not checked here; callers must first have
    // found the sine table.
    const uint8_t* p = motion.payload + 16 + 4 * index;
    return {orvane_le16s(p), orvane_le16s(p + 2)};
}

// Where a slot stands at grow step c (0..15) of its entrance, from its start toward its end.
place entrance_at(const orvane_frontend_motion& motion, const uint8_t* sine, uint32_t slot, uint32_t c) {
    const place from = motion_place(motion, 2 * slot), to = motion_place(motion, 2 * slot + 1);
    // A sine of 32768 is the whole way. Floor division rounds both directions of travel downwards:
    // half of a distance of 3 gives 1, half of -3 gives -2.
    const int64_t s = orvane_frontend_sine_at(sine, 16 * int64_t{c});
    return {static_cast<int32_t>(from.x + tova_floor_div(int64_t{to.x - from.x} * s, 32768)),
            static_cast<int32_t>(from.y + tova_floor_div(int64_t{to.y - from.y} * s, 32768))};
}

int driver_slot_art(const orvane_asset_pack* pack, const orvane_frontend_driver_slot* entry, uint32_t page,
                    uint32_t slot, orvane_character_slot_art* out) {
    if (!pack || !out || slot >= ORVANE_FRONTEND_CELLS_PER_PAGE) return 0;
    // Page 0 and the centre cell take stock art without looking at the entry, which may be null
    // here. Slot 3 gives portrait 0x22109, name 0x22203 and figure 0x22303.
    if (page == 0 || slot == ORVANE_FRONTEND_CENTRE_CELL) {
        *out = {stock_portraits + 3 * slot, stock_names + slot, stock_figures + slot, slot};
        return 1;
    }
    if (!entry || entry->character_id == 0) return 0;
    // A roster driver without art of its own borrows its menu slot's, piece by piece.
    const uint32_t roster = orvane_character_roster_art(entry->character_id);
    const uint32_t menu_slot = entry->base_cell;
    const bool own_portrait = image_present(pack, roster);
    out->animation_base = own_portrait ? roster : stock_portraits + 3 * menu_slot;
    out->name_id = image_present(pack, roster + 3) ? roster + 3 : stock_names + menu_slot;
    out->figure_id = image_present(pack, roster + 4) ? roster + 4 : stock_figures + menu_slot;
    // The portrait alone decides the reference slot, even when name and figure come from
    // elsewhere. The render uses it to move the art to the cell it is shown in.
    out->art_slot = own_portrait ? entry->roster_cell : menu_slot;
    return 1;
}

// Keeps an absent animation apart from a broken one. A frame id of 0 counts as broken, so a drawn
// result comes with a non-zero id.
int open_animation(const orvane_asset_pack* pack, uint32_t id, uint32_t tick, uint32_t* frame_id) {
    orvane_asset_pack_section section{};
    const int found = orvane_asset_pack_find_section(pack, ORVANE_KIND_NATIVE_IMAGE, id, &section);
    if (found == ORVANE_ASSET_PACK_NOT_FOUND) return ORVANE_FRONTEND_MISSING;
    orvane_native_animation animation{};
    if (found != ORVANE_ASSET_PACK_OK || !orvane_native_animation_open(section.data, section.size, &animation))
        return ORVANE_FRONTEND_BAD_IMAGE;
    *frame_id = orvane_native_animation_frame(&animation, tick);
    return *frame_id != 0 ? ORVANE_FRONTEND_DRAWN : ORVANE_FRONTEND_BAD_IMAGE;
}

int cursor_anchor(const orvane_asset_pack* pack, uint32_t slot, place* out) {
    orvane_native_image image{};
    if (orvane_frontend_image_open(pack, cursor_frames + slot, &image) != ORVANE_FRONTEND_DRAWN) return 0;
    *out = {image.anchor_x, image.anchor_y};
    return 1;
}

// The grid cell on `page` holding the driver, or -1.
int cell_of(const orvane_frontend_flow* flow, uint32_t page, uint32_t driver_id) {
    // Without this test, a player whose choice is 0 would match the first entry with id 0 and get
    // a marker there.
    if (driver_id == 0) return -1;
    for (uint32_t g = 0; g < ORVANE_FRONTEND_CELLS_PER_PAGE; ++g) {
        const orvane_frontend_driver_slot* s = orvane_frontend_flow_driver_at(flow, page, g);
        if (s && s->character_id == driver_id) return static_cast<int>(g);
    }
    return -1;
}

bool rendered(const orvane_frontend_driver_slot* entry) { return entry && entry->character_id != 0 && entry->is_3d; }

}  // namespace

int orvane_character_menu_slot_art(const orvane_asset_pack* pack, const orvane_frontend_flow* flow, uint32_t page,
                                   uint32_t slot, orvane_character_slot_art* out) {
    if (!flow) return 0;
    return driver_slot_art(pack, orvane_frontend_flow_driver_at(flow, page, slot), page, slot, out);
}

int orvane_character_menu_driver_art(const orvane_asset_pack* pack, uint32_t driver_id, orvane_character_slot_art* out) {
    if (!pack || !out) return 0;
    orvane_frontend_driver_slot slots[ORVANE_FRONTEND_SLOT_CAPACITY]{};
    orvane_frontend_course_set sets[ORVANE_FRONTEND_COURSE_SET_CAPACITY]{};
    orvane_frontend_config config{};
    if (!build_frontend_config(pack, slots, sets, &config)) return 0;
    // The list index splits into page and cell: entry 12 is page 1, cell 3. The first present
    // match decides; if its art lookup fails, later entries are not tried.
    for (uint64_t i = 0; i < config.slot_count; ++i)
        if (slots[i].character_id == driver_id && slots[i].present)
            return driver_slot_art(pack, &slots[i], static_cast<uint32_t>(i / ORVANE_FRONTEND_CELLS_PER_PAGE),
                                   static_cast<uint32_t>(i % ORVANE_FRONTEND_CELLS_PER_PAGE), out);
    return 0;
}

uint32_t orvane_character_menu_name_id(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                                       uint32_t driver_id) {
    if (!pack || !flow || driver_id == 0) return 0;
    const uint64_t pages = orvane_frontend_flow_driver_pages(flow);
    for (uint64_t page = 0; page < pages; ++page)
        for (uint32_t g = 0; g < ORVANE_FRONTEND_CELLS_PER_PAGE; ++g) {
            const orvane_frontend_driver_slot* s = orvane_frontend_flow_driver_at(flow, static_cast<uint32_t>(page), g);
            orvane_character_slot_art art{};
            // A match without art does not end this search; a later place holding the same driver
            // can still give the name.
            if (s && s->character_id == driver_id && driver_slot_art(pack, s, static_cast<uint32_t>(page), g, &art))
                return art.name_id;
        }
    return 0;
}

uint32_t orvane_character_roster_art(uint32_t roster_slot) { return roster_base + 8 * roster_slot; }

int orvane_character_roster_image(const orvane_asset_pack* pack, uint32_t roster_id, uint32_t kind,
                                  orvane_native_image* out) {
    if (!pack || !out || roster_id < 1 || roster_id > 255) return 0;
    if (kind != ORVANE_CHARACTER_ROSTER_ICON && kind != ORVANE_CHARACTER_ROSTER_LABEL) return 0;
    orvane_native_image image{};
    if (orvane_frontend_image_open(pack, orvane_character_roster_art(roster_id) + kind, &image) != ORVANE_FRONTEND_DRAWN)
        return 0;
    const bool fits = kind == ORVANE_CHARACTER_ROSTER_ICON
                          ? image.width == 16 && image.height == 16
                          : image.width >= 1 && image.width <= 40 && image.height >= 1 && image.height <= 16;
    // The size is tested before `out` is written, so a failed call leaves the caller's image as it
    // was.
    if (!fits) return 0;
    *out = image;
    return 1;
}

void orvane_menu_character_anchor(const orvane_frontend_motion* motion, uint32_t slot, uint32_t step, int32_t* dx,
                                  int32_t* dy) {
    int32_t x = 0, y = 0;
    const uint8_t* sine = orvane_frontend_motion_sine(motion);
    // The offset is measured from the end place, so it can be added to a picture whose own anchor
    // already puts it at its final position.
    if (sine && slot < ORVANE_FRONTEND_CELLS_PER_PAGE && step <= 15) {
        const place at = entrance_at(*motion, sine, slot, step), end = motion_place(*motion, 2 * slot + 1);
        x = at.x - end.x;
        y = at.y - end.y;
    }
    if (dx) *dx = x;
    if (dy) *dy = y;
}

int animation_affine(const orvane_asset_pack* pack, uint32_t animation_id, uint32_t tick,
                     const orvane_frontend_motion* motion, int32_t pivot_x, int32_t pivot_y, int32_t x, int32_t y,
                     int32_t inverse_zoom, int32_t angle, orvane_software_frame* frame) {
    if (!pack || !frame) return ORVANE_FRONTEND_INVALID;
    uint32_t frame_id = 0;
    // The animation id is first turned into the id of the frame image for this tick. A failure
    // code is passed on unchanged.
    const int opened = open_animation(pack, animation_id, tick, &frame_id);
    if (opened != ORVANE_FRONTEND_DRAWN) return opened;
    return orvane_frontend_image_draw_affine(pack, frame_id, frame, motion, pivot_x, pivot_y, x, y, inverse_zoom,
                                             angle, W);
}

int art_rect(const orvane_asset_pack* pack, uint32_t id, int is_animation, uint32_t tick, int32_t x, int32_t y,
             int32_t* out_x, int32_t* out_y, int32_t* out_width, int32_t* out_height) {
    if (!pack) return 0;
    uint32_t picture = id;
    if (is_animation && open_animation(pack, id, tick, &picture) != ORVANE_FRONTEND_DRAWN) return 0;
    orvane_native_image image{};
    if (orvane_frontend_image_open(pack, picture, &image) != ORVANE_FRONTEND_DRAWN) return 0;
    // The rectangle takes no account of zoom or angle, so it fits a picture drawn at inverse zoom
    // 256 and angle 0.
    if (out_x) *out_x = x + image.anchor_x;
    if (out_y) *out_y = y + image.anchor_y;
    if (out_width) *out_width = image.width;
    if (out_height) *out_height = image.height;
    return 1;
}

int orvane_character_menu_render(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                                 const orvane_character_menu_hooks* hooks, orvane_software_frame* frame) {
    if (!pack || !flow || !frame || !frame->pixels) return ORVANE_FRONTEND_INVALID;
    const uint32_t f = flow->frame;
    // Bit 0 of the marks runs the selected portrait and the big figure from the last move,
    // otherwise they follow the page's ticks. The unsigned subtraction stays right when the frame
    // counter wraps.
    const uint32_t selected_tick = (flow->character_marks & 1u) ? f - static_cast<uint32_t>(flow->last_move_frame)
                                                                : flow->page_ticks;
    const uint32_t confirmed_tick = (flow->character_marks & 2u) ? f - static_cast<uint32_t>(flow->confirm_frame) : 0;
    orvane_frontend_motion motion{};
    if (!orvane_frontend_motion_load(pack, &motion)) return ORVANE_FRONTEND_BAD_IMAGE;
    const uint8_t* sine = orvane_frontend_motion_sine(&motion);
    const uint32_t phase = flow->presentation_phase;
    const uint32_t ticks = flow->phase_ticks;
    const bool leaving = phase == 2;
    const bool to_courses = leaving && flow->target_page == course_page;
    // d: how far the portraits have turned away while the page is left; c: the entrance step.
    uint32_t d = 0, c = 16;
    if (phase == 1) {
        // A c of 16 means the entrance is over. The ticks can run past 16 during phase 1, hence
        // the `c <= 15` and `min(c, 16)` tests further down.
        c = ticks;
    } else if (leaving && sine) {
        // On the way to the courses the portraits stay until the big figure has gone up, which
        // takes 34 ticks: tick 35 still gives d 0 and tick 40 gives d 5. Towards other pages they
        // turn from the first tick.
        d = to_courses ? (ticks > 35 ? ticks - 35 : 0) : ticks;
    }
    const uint32_t cursor = flow->character_cell, page = flow->character_page;
    const uint64_t pages = orvane_frontend_flow_driver_pages(flow);
    // Page 0 is accepted even when there are no driver pages, because its cells need no entries.
    if (cursor > 8 || page >= std::max<uint64_t>(pages, 1)) return ORVANE_FRONTEND_INVALID;

    int r = orvane_menu_background_render(pack, flow, ORVANE_MENU_PATTERN, ORVANE_MENU_BACKGROUND_IMAGE, frame);
    if (r == ORVANE_FRONTEND_DRAWN) r = orvane_frontend_heading_draw(pack, flow, frame, 1, heading_fallback, 0, 0);
    if (r != ORVANE_FRONTEND_DRAWN) return r;

    // The last turning step, d 16, draws at inverse zoom 1536 and angle 1024. From d 17 on the
    // portraits are left out.
    for (uint32_t g = 0; g < ORVANE_FRONTEND_CELLS_PER_PAGE && d <= 16; ++g) {
        const orvane_frontend_driver_slot* entry = orvane_frontend_flow_driver_at(flow, page, g);
        orvane_character_slot_art art{};
        if (!driver_slot_art(pack, entry, page, g, &art)) continue;
        const uint32_t state = g == cursor ? (flow->character_confirmed ? 2 : 1) : 0;
        place shift{0, 0};
        // Borrowed art moves by the distance between the two cells' cursor anchors. Made for a
        // cell at (10, 20) and shown on one at (90, 20), it shifts by (80, 0).
        if (art.art_slot != g) {
            place made_for{}, here{};
            if (!cursor_anchor(pack, art.art_slot, &made_for) || !cursor_anchor(pack, g, &here))
                return ORVANE_FRONTEND_MISSING;
            shift = {here.x - made_for.x, here.y - made_for.y};
        }
        place end{0, 0}, at{0, 0};
        if (sine) {
            end = motion_place(motion, 2 * g + 1);
            at = c <= 15 ? entrance_at(motion, sine, g, c) : end;
        }
        const int32_t x_offset = at.x - end.x;
        const uint32_t tick = state == 1 ? selected_tick : state == 2 ? confirmed_tick
                                                                      : flow->page_ticks;
        const int32_t x = shift.x + x_offset, y = shift.y + (at.y - end.y);
        // Pivot and offset add up to the current place: (end - shift) + (shift + at - end) = at.
        // Changing the shift in one of them alone would break this.
        r = animation_affine(pack, art.animation_base + state, tick, &motion, end.x - shift.x, end.y - shift.y, x, y,
                             static_cast<int32_t>(256 + 80 * d), static_cast<int32_t>(64 * d), frame);
        if (r != ORVANE_FRONTEND_DRAWN) return r;
        // The host paints over the finished portrait and leaves a rim of 2 pixels. This ends once
        // d is above 0, as the rectangle would not follow the turn. The smallest accepted side, 9,
        // leaves 5.
        if (hooks && hooks->driver_portrait && d == 0 && rendered(entry)) {
            int32_t rx = 0, ry = 0, rw = 0, rh = 0;
            if (art_rect(pack, art.animation_base + state, 1, tick, x, y, &rx, &ry, &rw, &rh) && rw > 8 && rh > 8)
                hooks->driver_portrait(hooks->context, entry->character_id, rx + 2, ry + 2, rw - 4, rh - 4, frame);
        }
    }

    uint32_t cursor_set = cursor_frames;
    if (flow->players > 1 && flow->choosing_player >= 1 && flow->choosing_player <= 3) {
        const uint32_t p = flow->choosing_player;
        for (uint32_t i = 0; i < p; ++i) {
            const int cell = cell_of(flow, page, flow->player_choices[i]);
            // A choice made on another driver page has no cell here and gets no marker.
            if (cell < 0) continue;
            r = orvane_frontend_image_draw(pack, player_markers + 16 * i + static_cast<uint32_t>(cell), frame, 0, 0, 0,
                                           0, W, H);
            if (r != ORVANE_FRONTEND_DRAWN) return r;
        }
        cursor_set = player_cursors + 16 * p;
    }
    if (!leaving) {
        int32_t dx = 0, dy = 0;
        // After the entrance c is 16, for which the offset is (0, 0), so the cursor rests at its
        // picture's own place.
        orvane_menu_character_anchor(&motion, cursor, c, &dx, &dy);
        r = orvane_frontend_image_draw(pack, cursor_set + cursor, frame, dx, dy, 0, 0, W, H);
        if (r != ORVANE_FRONTEND_DRAWN) return r;
    }
    if (pages > 1) {
        char text[48];
        std::snprintf(text, sizeof text, "%u/%u", page + 1, static_cast<unsigned>(pages));
        // Right-aligned to x 236 at 8 pixels per character: "1/2" starts at 212.
        orvane_menu_text(pack, frame, 236 - 8 * static_cast<int32_t>(std::strlen(text)), 2, text);
    }

    const orvane_frontend_driver_slot* chosen = orvane_frontend_flow_driver_at(flow, page, cursor);
    orvane_character_slot_art art{};
    // An empty cell has neither name nor figure, and the page counts as drawn.
    if (!driver_slot_art(pack, chosen, page, cursor, &art)) return ORVANE_FRONTEND_DRAWN;
    const bool drawn_by_shell = rendered(chosen);
    const char* name = drawn_by_shell ? orvane_menu_driver_name(chosen->character_id) : nullptr;
    int32_t nx = 0, ny = 0, nw = 0, nh = 0;
    if (name && art_rect(pack, art.name_id, 0, 0, 0, 0, &nx, &ny, &nw, &nh)) {
        const auto half = static_cast<int32_t>(4 * std::min<size_t>(std::strlen(name), 64));
        // Keeps the name between x 2 and 140. Ten characters have a half width of 40, so the
        // centre stays within 42..100. For long names the max stops the upper bound from falling
        // below the lower one, which std::clamp does not allow.
        const int32_t centre = std::clamp(nx + nw / 2, 2 + half, std::max(2 + half, 140 - half));
        orvane_menu_text_centered(pack, frame, centre, ny + (nh - 16) / 2, name);
    } else {
        r = orvane_frontend_image_draw(pack, art.name_id, frame, 0, 0, 0, 0, W, H);
        if (r != ORVANE_FRONTEND_DRAWN) return r;
    }
    // Other pages use the slot picture of the entry's base cell. The centre cell has no such
    // picture, and a missing one is tolerated.
    const uint32_t stock_slot = page == 0 ? cursor : (chosen ? chosen->base_cell : cursor);
    if (stock_slot != ORVANE_FRONTEND_CENTRE_CELL) {
        r = orvane_frontend_image_draw(pack, slot_pictures + stock_slot, frame, 0, 0, 0, 0, W, H);
        if (r != ORVANE_FRONTEND_DRAWN && r != ORVANE_FRONTEND_MISSING) return r;
    }

    int64_t zoom = 256, rise = 0;
    if (sine) {
        // This is an inverse zoom: it falls from 2048 at sine 0 to 256, full size, at sine 32768.
        zoom = 2048 - int64_t{orvane_frontend_sine_at(sine, 16 * int64_t{std::min<uint32_t>(c, 16)})} * 1792 / 32768;
        if (to_courses) {
            const int64_t e = ticks > 2 ? ticks - 2 : 0;
            // The figure starts to rise after tick 2 and reaches -241 at tick 34. Adding 32767
            // rounds the distance up to a whole pixel.
            rise = e < 32 ? -((int64_t{orvane_frontend_sine_at(sine, 8 * e)} * 241 + 32767) / 32768) : -241;
        }
    }
    // The size is 72 at zoom 256 and 9 at zoom 2048. The range test rules out a division by zero
    // and sizes below 8. When the hook reports nothing drawn, the pack's own figure follows below.
    if (drawn_by_shell && hooks && hooks->driver_preview && zoom >= 1 && zoom <= 2304 &&
        hooks->driver_preview(hooks->context, flow, chosen->character_id, 72, static_cast<int32_t>(80 + rise),
                              static_cast<int32_t>(18432 / zoom), frame))
        return ORVANE_FRONTEND_DRAWN;
    return animation_affine(pack, art.figure_id, selected_tick, &motion, 72, 83, 0, static_cast<int32_t>(rise),
                            static_cast<int32_t>(zoom), 0, frame);
}
