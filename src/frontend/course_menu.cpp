/*
 * Draws the course select and the records list. The course page has three layouts, tested in this
 * order: the mesh cup list when a mesh group is set, the battle courses in mode 3, and otherwise a
 * set of five cups with map, preview and track names. The layouts paint from back to front and
 * hand back the first result they cannot tolerate, so a failed call leaves a partly painted frame.
 * Slides, zooms and scrolling texts are computed from the flow's counters on each call, and
 * nothing is stored. Some missing pictures are replaced by stock ones or by text, while damaged
 * ones are reported.
 */
#include "frontend/course_menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/int_math.h"
#include "base/payload_bytes.h"
#include "frontend/menu_backgrounds.h"
#include "frontend/menu_headings.h"
#include "frontend/menu_text.h"

namespace {

constexpr int32_t W = ORVANE_FRONTEND_SCREEN_WIDTH, H = ORVANE_FRONTEND_SCREEN_HEIGHT;
constexpr uint32_t preview_pictures = 0x23030;
constexpr uint32_t confirm_prompt = 0x23038;
// Stock and second-set icons take offsets 0..9 and the locked ones repeat that order from 0x23120.
// Custom icons start right at their first cup, without a set offset.
constexpr uint32_t cup_icons = 0x23100, locked_cup_icons = 0x23120, custom_cup_icons = 0x2310F;
constexpr uint32_t cup_pictures = 0x23200, custom_cup_pictures = 0x2320F;
// Maps are stored by 4 * cup + course. The battle maps begin at offset 40, the place that a cup
// numbered 10 would have.
constexpr uint32_t course_maps = 0x23300, battle_maps = 0x23328;
constexpr uint32_t course_names = 0x23400, selected_names = 0x23500;
constexpr uint32_t records_even = 0x23600, records_odd = 0x23640;
constexpr uint32_t records_fallback = 0x23800, records_frame = 0x23805;
constexpr uint32_t course_heading = 0x23010, focus_heading = 0x23011;
constexpr uint8_t battle_cup = ORVANE_FRONTEND_BATTLE_GROUP;
// Byte offset of five x, y pairs of signed 16-bit values in the motion payload, 20 bytes in all.
// Without them the icons use the fixed places below.
constexpr uint64_t cup_places_at = 4260;
constexpr int32_t icon_x[5] = {32, 46, 60, 74, 88}, icon_y[5] = {32, 54, 76, 98, 120};
constexpr uint32_t underline = 0xFFFFDD00u;


bool gp(const orvane_frontend_flow* flow) { return flow->mode == 0; }

// The cup's index inside its set of five (stock, second, custom); -1 for the battle group or beyond.
int cup_index(uint32_t cup) {
    // Cups 2, 7 and 13 all give index 2. Callers must rule out -1 before using the result as an
    // offset.
    if (cup <= 4) return static_cast<int>(cup);
    if (cup <= 9) return static_cast<int>(cup - 5);
    if (cup >= 11 && cup <= 15) return static_cast<int>(cup - 11);
    return -1;
}

bool custom_set(uint32_t cup) { return cup >= 11 && cup <= 15; }

const orvane_frontend_course_set* course_set(const orvane_frontend_flow* flow, uint32_t group, uint32_t slot) {
    // The first row with this group and slot wins, present or not; the caller has to look at
    // `present` itself.
    for (uint64_t i = 0; i < flow->config.course_set_count; ++i) {
        const orvane_frontend_course_set& s = flow->config.course_sets[i];
        if (s.group == group && s.slot == slot) return &s;
    }
    return nullptr;
}

// "COURSE %u" for a course-set row, "---" for an empty one.
void course_label(const orvane_frontend_flow* flow, uint32_t group, uint32_t slot, char* out, size_t size) {
    const orvane_frontend_course_set* s = course_set(flow, group, slot);
    if (s && s->present)
        std::snprintf(out, size, "COURSE %u", s->course_id);
    else
        std::snprintf(out, size, "---");
}

int cursor_at(const orvane_asset_pack* pack, orvane_software_frame* frame, int32_t x, int32_t y) {
    return orvane_frontend_image_draw(pack, ORVANE_MENU_LIST_CURSOR, frame, x, y, 0, 0, W, H);
}

// A text in a window of `window` characters, scrolling when longer.
void windowed_text(const orvane_asset_pack* pack, orvane_software_frame* frame, int32_t x, int32_t y, const char* text,
                   size_t length, uint32_t window, uint32_t frame_counter) {
    const uint32_t start = orvane_menu_scroll_start(static_cast<uint32_t>(length), window, frame_counter);
    // The length passed on stops at the end of the text: 13 characters in a window of 9 start at 4
    // at the latest, which leaves exactly 9.
    text_span(pack, frame, x, y, text + start, std::min<size_t>(length - start, window));
}

// A logical 1-high line of opaque colour, clipped to the native area and the frame.
void hline(orvane_software_frame* frame, int32_t x, int32_t y, int32_t width, uint32_t colour) {
    const int64_t k = static_cast<int64_t>(orvane_software_frame_scale(frame));
    const int64_t right = std::min<int64_t>({int64_t{x} + width, W, static_cast<int64_t>(frame->width)});
    if (y < 0 || y >= std::min<int64_t>(H, static_cast<int64_t>(frame->height))) return;
    for (int64_t py = y * k; py < (y + 1) * k; ++py)
        for (int64_t px = std::max<int64_t>(x, 0) * k; px < right * k; ++px)
            orvane_frontend_put(frame, static_cast<size_t>(px), static_cast<size_t>(py), colour);
}

int track_list(const orvane_asset_pack* pack, const orvane_frontend_flow* flow, orvane_software_frame* frame,
               uint32_t cup, uint32_t selected, bool text_fallback) {
    for (uint32_t k = 0; k < 4; ++k) {
        const int32_t y = 80 + 16 * static_cast<int32_t>(k);
        // Four names per cup: cup 2, row 1 is 0x23409, or 0x23509 when selected.
        const uint32_t id = (k == selected ? selected_names : course_names) + 4 * cup + k;
        const int r = orvane_frontend_image_draw(pack, id, frame, 120, y, 0, 0, W, H);
        if (r == ORVANE_FRONTEND_MISSING && text_fallback) {
            char label[32];
            course_label(flow, cup, k, label, sizeof label);
            orvane_menu_text(pack, frame, 120, y, label);
            // The text looks the same whether selected or not, so the list cursor marks the row
            // instead.
            if (k == selected) {
                const int c = cursor_at(pack, frame, 112, y + 8);
                if (c != ORVANE_FRONTEND_DRAWN) return c;
            }
        } else if (r != ORVANE_FRONTEND_DRAWN) {
            return r;
        }
    }
    // Drawn after the names so that it lies on top of them.
    if (flow->course_view == 2) hline(frame, 120, 80 + 16 * static_cast<int32_t>(selected), 96, underline);
    return ORVANE_FRONTEND_DRAWN;
}

uint32_t expand_blend(uint32_t picture, uint32_t below) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        // Ten parts picture to six parts background, per channel. Two full channels give 4080 / 16
        // = 255, so nothing spills into the next one; 255 over 0 gives 159.
        const uint32_t v = (10 * ((picture >> shift) & 0xFFu) + 6 * ((below >> shift) & 0xFFu)) / 16;
        out |= v << shift;
    }
    return out;
}

int preview_panel(const orvane_asset_pack* pack, const orvane_frontend_flow* flow, uint32_t cup_index_in_set,
                  uint32_t picture_id, orvane_software_frame* frame, int32_t x) {
    orvane_native_image picture{};
    const int opened = orvane_frontend_image_open(pack, picture_id, &picture);
    if (opened != ORVANE_FRONTEND_DRAWN) return opened;
    orvane_frontend_motion motion{};
    if (!orvane_frontend_motion_load(pack, &motion)) return ORVANE_FRONTEND_BAD_IMAGE;
    orvane_menu_background_layers layers{};
    bool layered = false;
    orvane_native_image pattern{}, rotating{};
    // The layers need the sine table. Without it the pattern counts as missing, and the picture is
    // blended over what the frame already holds.
    const int found = orvane_frontend_motion_sine(&motion)
                          ? orvane_frontend_image_open(pack, ORVANE_COURSE_PATTERN + cup_index_in_set, &pattern)
                          : ORVANE_FRONTEND_MISSING;
    if (found != ORVANE_FRONTEND_MISSING) {
        // A pattern that is there must have the right size; a wrong one is an error and does not
        // lead to the plain blend.
        if (found != ORVANE_FRONTEND_DRAWN || pattern.width != 256 || (pattern.height != 256 && pattern.height != 1792))
            return ORVANE_FRONTEND_BAD_IMAGE;
        int r = orvane_frontend_image_open(pack, ORVANE_COURSE_ROTATING_TEXTURE + cup_index_in_set, &rotating);
        // The cup's own rotating texture comes first, then the menu's shared one. If both are
        // missing, the layers work with the pattern alone.
        if (r == ORVANE_FRONTEND_MISSING) r = orvane_frontend_image_open(pack, ORVANE_MENU_ROTATING_TEXTURE, &rotating);
        if (r == ORVANE_FRONTEND_BAD_IMAGE || (r == ORVANE_FRONTEND_DRAWN && (rotating.width != 256 || rotating.height != 256)))
            return ORVANE_FRONTEND_BAD_IMAGE;
        orvane_menu_background_layers_init(&layers, &pattern, r == ORVANE_FRONTEND_DRAWN ? &rotating : nullptr, flow,
                                           &motion);
        layered = true;
    }
    const int64_t k = static_cast<int64_t>(orvane_software_frame_scale(frame));
    const size_t stride = orvane_software_frame_stride(frame);
    const int64_t right = std::min<int64_t>(W, static_cast<int64_t>(frame->width));
    const int64_t bottom = std::min<int64_t>(H, static_cast<int64_t>(frame->height));
    const int64_t left = int64_t{x} + picture.anchor_x, top = int64_t{80} + picture.anchor_y;
    // The loops run over logical picture pixels and start where the picture enters the screen. A
    // panel pushed out to the right is cut off at the screen edge, down to nothing.
    for (int64_t j = std::max<int64_t>(0, -top); j < picture.height && top + j < bottom; ++j)
        for (int64_t i = std::max<int64_t>(0, -left); i < picture.width && left + i < right; ++i) {
            const uint32_t c = orvane_native_image_pixel(&picture, static_cast<uint32_t>(i), static_cast<uint32_t>(j));
            // Pixels that are not fully opaque are skipped, which leaves the frame unchanged
            // there.
            if ((c >> 24) != 0xFF) continue;
            for (int64_t py = (top + j) * k; py < (top + j + 1) * k; ++py)
                for (int64_t px = (left + i) * k; px < (left + i + 1) * k; ++px) {
                    // With layers, the background is sampled at the same screen pixel and not read
                    // back from the frame, so the blend does not pick up what was painted there
                    // before.
                    const uint32_t below =
                        layered ? orvane_menu_background_layers_sample_at(&layers, px, py, static_cast<uint32_t>(k))
                                : frame->pixels[static_cast<size_t>(py) * stride + static_cast<size_t>(px)];
                    orvane_frontend_put(frame, static_cast<size_t>(px), static_cast<size_t>(py), expand_blend(c, below));
                }
        }
    return ORVANE_FRONTEND_DRAWN;
}

// x offset of the map and preview while the page enters or is left.
int32_t panel_slide(const orvane_frontend_flow* flow, const uint8_t* sine) {
    if (!sine) return 0;
    const int64_t w = flow->phase_ticks;
    if (flow->presentation_phase == 1) {
        if (w >= 16) return 0;
        int64_t b = 160;
        // The distance shrinks by a share of what is left, replayed from 160 for the current tick.
        // A sine of 16384 would take 160 to 80. Rounding up moves the panel by at least a pixel as
        // long as distance and sine are positive.
        for (int64_t i = 1; i <= w; ++i) b -= tova_ceil_div(b * orvane_frontend_sine_at(sine, 16 * i), 32768);
        return static_cast<int32_t>(b);
    }
    // Leaving goes the other way, from the sine's share of 160 pixels to the full 160 from tick 16
    // on.
    if (flow->presentation_phase == 2) return w <= 15 ? static_cast<int32_t>(orvane_frontend_sine_at(sine, 16 * w) * 160 / 32768) : 160;
    return 0;
}

int prompt(const orvane_asset_pack* pack, const orvane_frontend_flow* flow, orvane_software_frame* frame) {
    // Shown for 32 frames and hidden for 32. A hidden prompt still counts as drawn, so callers do
    // not take it for a failure.
    if ((flow->frame & 32u) != 0) return ORVANE_FRONTEND_DRAWN;
    return orvane_frontend_image_draw(pack, confirm_prompt, frame, 220, 144, 0, 0, W, H);
}

int mesh_list(const orvane_asset_pack* pack, const orvane_frontend_flow* flow, orvane_software_frame* frame) {
    // mesh_group counts from 1, and the caller has ruled out 0. The `mesh_group - 1` indexes below
    // rely on both checks.
    if (!flow->mesh_cups || flow->mesh_cup >= flow->mesh_cup_count || flow->mesh_group > flow->group_count)
        return ORVANE_FRONTEND_INVALID;
    int r = orvane_menu_background_render(pack, flow, ORVANE_COURSE_PATTERN, ORVANE_COURSE_PATTERN, frame);
    if (r == ORVANE_FRONTEND_DRAWN) r = orvane_menu_panel(pack, frame, 32, 24, 88, 104);
    if (r == ORVANE_FRONTEND_DRAWN) r = orvane_menu_panel(pack, frame, 120, 24, 120, 136);
    if (r != ORVANE_FRONTEND_DRAWN) return r;
    const uint32_t f = flow->frame;
    if (flow->group_names && flow->group_names[flow->mesh_group - 1]) {
        const char* name = flow->group_names[flow->mesh_group - 1];
        // Centred on x 136 at 8 pixels per character. The cap of 26 gives x 32 and a right end at
        // 240.
        const size_t n = std::min<size_t>(std::strlen(name), 26);
        text_span(pack, frame, 136 - 4 * static_cast<int32_t>(n), 8, name, n);
    }
    uint64_t open[ORVANE_MESH_CUP_CAPACITY];
    size_t count = 0, at = 0;
    // Closed cups and other groups are left out, so list positions differ from row numbers. `at`
    // is the selected cup's position in the shortened list and stays 0 when the cup is not in it.
    for (uint64_t row = 0; row < flow->mesh_cup_count && count < ORVANE_MESH_CUP_CAPACITY; ++row)
        if (flow->mesh_cups[row].group == flow->mesh_group - 1 && orvane_frontend_flow_mesh_cup_open(flow, row)) {
            if (row == flow->mesh_cup) at = count;
            open[count++] = row;
        }
    // Six rows fit, and beyond the sixth cup the selected one is kept on the last row: position 8
    // shows positions 3 to 8.
    const size_t first = at > 5 ? at - 5 : 0;
    for (size_t j = 0; j < 6 && first + j < count; ++j) {
        const char* name = flow->mesh_cups[open[first + j]].name;
        char label[32];
        size_t length = 0;
        if (name && *name) {
            // The list shows the first word of the name. A name that begins with a space has
            // length 0 and becomes "---" below.
            length = std::strcspn(name, " ");
        } else {
            // The number is the position among the open cups, not the cup's row.
            std::snprintf(label, sizeof label, "CUP %u", static_cast<unsigned>(first + j + 1));
            name = label;
            length = std::strlen(label);
        }
        if (length == 0) name = "---", length = 3;
        const int32_t y = 30 + 16 * static_cast<int32_t>(j);
        windowed_text(pack, frame, 46, y, name, length, 9, f);
        if (first + j == at && flow->course_view == 0) {
            r = cursor_at(pack, frame, 38, y + 8);
            if (r != ORVANE_FRONTEND_DRAWN) return r;
        }
    }
    const orvane_mesh_cup_row& cup = flow->mesh_cups[flow->mesh_cup];
    const char* title = cup.name && *cup.name ? cup.name : "---";
    windowed_text(pack, frame, 128, 30, title, std::strlen(title), 13, f);
    const uint32_t mode = orvane_frontend_flow_mesh_mode(flow);
    // Bounds the count by the size of the course arrays, as the loop below indexes them with it.
    const uint32_t courses = std::min<uint32_t>(cup.course_count, ORVANE_MESH_CUP_COURSES);
    // In mode 0 the preview runs through the courses by itself. The test of `courses` avoids a
    // modulo by zero for an empty cup.
    const uint32_t selected = gp(flow) && courses ? flow->preview_course % courses : flow->course;
    // Seven rows fit: with course 9 selected, the list shows courses 3 to 9.
    const uint32_t from = selected > 6 ? selected - 6 : 0;
    for (uint32_t k = 0; k < 7 && from + k < courses; ++k) {
        const uint32_t c = from + k;
        const char* name = cup.course_names[c] && *cup.course_names[c] ? cup.course_names[c] : "---";
        // A course that does not support the current mode keeps its row but loses its name, so the
        // row still matches the course index.
        if (!(mode & cup.course_modes[c])) name = "--";
        const int32_t y = 50 + 16 * static_cast<int32_t>(k);
        windowed_text(pack, frame, 136, y, name, std::strlen(name), 12, f);
        if (c == selected && flow->course_view != 0 && !gp(flow)) {
            r = cursor_at(pack, frame, 128, y + 8);
            if (r != ORVANE_FRONTEND_DRAWN) return r;
        }
    }
    if (gp(flow) && flow->course_view == 1) return prompt(pack, flow, frame);
    return ORVANE_FRONTEND_DRAWN;
}

int battle(const orvane_asset_pack* pack, const orvane_frontend_flow* flow, orvane_software_frame* frame,
           int32_t slide) {
    if (flow->course > 3) return ORVANE_FRONTEND_INVALID;
    int r = orvane_menu_background_render(pack, flow, ORVANE_COURSE_PATTERN, ORVANE_COURSE_PATTERN, frame);
    if (r == ORVANE_FRONTEND_DRAWN) r = orvane_frontend_heading_draw(pack, flow, frame, 3, focus_heading, 1, 7);
    if (r == ORVANE_FRONTEND_DRAWN)
        r = orvane_frontend_image_draw(pack, battle_maps + flow->course, frame, 144 + slide, 16, 0, 0, W, H);
    // No text fallback here, so a missing battle name picture ends the drawing with that code.
    if (r == ORVANE_FRONTEND_DRAWN) r = track_list(pack, flow, frame, battle_cup, flow->course, false);
    if (r != ORVANE_FRONTEND_DRAWN) return r;
    // One open group is enough for the hint, hence the break.
    for (uint8_t g = 1; g <= flow->group_count; ++g)
        if (orvane_frontend_flow_mesh_group_open(flow, g)) {
            orvane_menu_text(pack, frame, 8, 142, "L/R: 3D");
            break;
        }
    return ORVANE_FRONTEND_DRAWN;
}

int cup_icons_draw(const orvane_asset_pack* pack, const orvane_frontend_flow* flow, orvane_software_frame* frame,
                   const orvane_frontend_motion& motion, const uint8_t* sine, int64_t zoom_progress) {
    const uint32_t cup = flow->cup;
    // The cast relies on stock_cups having refused cups without an index.
    const auto m = static_cast<uint32_t>(cup_index(cup));
    const bool custom = custom_set(cup);
    const uint32_t set_offset = cup >= 5 && cup <= 9 ? 5 : 0;
    const uint8_t access = orvane_frontend_flow_cup_access(flow);
    const bool places = sine && motion.size >= cup_places_at + 20;
    // The other cups stay visible while the zoom is running and disappear once it has settled.
    const bool only_selected = zoom_progress > 0 && flow->course_view == 1 && flow->course_hold == 0;
    const int64_t zs = sine ? orvane_frontend_sine_at(sine, 16 * zoom_progress) : 32768;
    // The selected cup is drawn last, over its neighbours.
    uint32_t order[5];
    uint32_t n = 0;
    // With cup 1 selected, the order is 0, 2, 3, 4, 1.
    for (uint32_t j = 0; j < 5; ++j)
        if (j != m) order[n++] = j;
    order[n] = m;
    for (const uint32_t jj : order) {
        const bool selected = jj == m;
        // A custom cup without access is not drawn at all, while a stock one gets its locked
        // picture further down.
        if (custom && !(access & (1u << jj))) continue;
        if (only_selected && !selected) continue;
        // The two draws take opposite measures: `zoom` is inverse, so 65536 / 320 = 204 enlarges,
        // while `scale` is direct and 320 means 1.25 times.
        int64_t x = icon_x[jj], y = icon_y[jj], zoom = selected ? 65536 / 320 : 256;
        int32_t scale = selected ? 320 : 256;
        if (selected && !places) x -= 4, y -= 4;
        if (places) {
            const uint8_t* p = motion.payload + cup_places_at + 4 * jj;
            x = orvane_le16s(p);
            y = orvane_le16s(p + 2);
            zoom = 272;
            // Makes the selected icon pulse with the page's ticks: sine 32768 gives 370, 0 gives
            // 298 and -32768 gives 226, where a smaller value is a bigger icon.
            if (selected)
                zoom = 370 - ((0x480000 - int64_t{orvane_frontend_sine_at(sine, 256 - 32 * int64_t{flow->page_ticks})} * 144) /
                              65536);
        }
        if (zoom_progress > 0) {
            if (selected) {
                // Moves the selected icon towards (46, 80). From x 32 with half the sine, it goes
                // 7 of the 14 pixels, to 39.
                x += tova_floor_div((46 - x) * zs, 32768);
                y += tova_floor_div((80 - y) * zs, 32768);
            } else {
                // The others shrink from 272 to 370 while the selected one travels.
                zoom = 272 + zs * 98 / 32768;
            }
        }
        uint32_t id = custom ? custom_cup_icons + jj : cup_icons + jj + set_offset;
        const bool locked = !custom && !(access & (1u << jj));
        const uint32_t plain = id;
        if (locked) id = locked_cup_icons + jj + set_offset;
        // Tried in order while pictures are missing: locked, plain, then the first set's icon. For
        // locked cup 7 these are 0x23127, 0x23107 and 0x23102. A repeated id is skipped.
        const uint32_t ids[3] = {id, plain, cup_icons + jj};
        int r = ORVANE_FRONTEND_MISSING;
        for (uint32_t attempt = 0; attempt < 3 && r == ORVANE_FRONTEND_MISSING; ++attempt) {
            if (attempt > 0 && ids[attempt] == ids[attempt - 1]) continue;
            r = sine ? orvane_frontend_image_draw_affine(pack, ids[attempt], frame, &motion, 0, 0,
                                                         static_cast<int32_t>(x), static_cast<int32_t>(y),
                                                         static_cast<int32_t>(std::clamp<int64_t>(zoom, 1, 4096)), 0, W)
                     : orvane_frontend_image_draw_scaled(pack, ids[attempt], frame, static_cast<int32_t>(x),
                                                         static_cast<int32_t>(y), 0, 0, W, H, scale);
        }
        if (r != ORVANE_FRONTEND_DRAWN) return r;
    }
    return ORVANE_FRONTEND_DRAWN;
}

int stock_cups(const orvane_asset_pack* pack, const orvane_frontend_flow* flow, orvane_software_frame* frame,
               const orvane_frontend_motion& motion, const uint8_t* sine, int32_t slide) {
    const uint32_t cup = flow->cup;
    if (cup_index(cup) < 0 || flow->course > 3 || flow->course_view > 2) return ORVANE_FRONTEND_INVALID;
    const auto m = static_cast<uint32_t>(cup_index(cup));
    const bool custom = custom_set(cup);
    int64_t p = 0;
    if (gp(flow)) {
        // p runs from 0 for the plain cup list to 16 for the chosen cup. Hold state 1 counts up
        // and state 2 counts back, so 5 ticks into state 2 give 11. Outside mode 0 it stays 0.
        const int64_t timer = std::min<int64_t>(flow->course_hold_ticks, 16);
        if (flow->course_hold == 2) p = 16 - timer;
        else if (flow->course_hold == 1) p = timer;
        else if (flow->course_view == 1) p = 16;
    }
    int r = orvane_menu_background_render(pack, flow, ORVANE_COURSE_PATTERN + m, ORVANE_COURSE_PATTERN + m, frame);
    if (r != ORVANE_FRONTEND_DRAWN) return r;
    r = preview_panel(pack, flow, m, preview_pictures + m, frame, 192 + slide);
    // A missing preview picture is tolerated; the page goes on without the panel.
    if (r == ORVANE_FRONTEND_INVALID || r == ORVANE_FRONTEND_BAD_IMAGE) return r;
    r = cup_icons_draw(pack, flow, frame, motion, sine, p);
    if (r != ORVANE_FRONTEND_DRAWN) return r;
    const uint32_t picture = custom ? custom_cup_pictures + m : cup_pictures + m;
    if (p == 0) {
        r = draw_or(pack, picture, cup_pictures + m, frame, 64, 40, 256);
    } else {
        const int64_t s = sine ? orvane_frontend_sine_at(sine, 16 * p) : 32768;
        // Moves the cup picture from (64, 40) to (62, 72) at full sine. Adding 32766 rounds the x
        // step up, so it moves a pixel as soon as the sine is above 0.
        r = draw_or(pack, picture, cup_pictures + m, frame, static_cast<int32_t>(64 - (2 * s + 32766) / 32768),
                    static_cast<int32_t>(40 + s / 1024), 256);
    }
    if (r != ORVANE_FRONTEND_DRAWN) return r;
    r = orvane_frontend_image_draw(pack, course_maps + flow->course + 4 * cup, frame, 144 + slide, 16, 0, 0, W, H);
    // A custom course without a map gets a panel with text. It stands at its final place and does
    // not follow the slide.
    if (r == ORVANE_FRONTEND_MISSING && custom) {
        r = orvane_menu_panel(pack, frame, 144, 16, 80, 64);
        orvane_menu_text_centered(pack, frame, 184, 48, "NO MAP");
    }
    if (r != ORVANE_FRONTEND_DRAWN) return r;
    const bool focus_heading_shown = !gp(flow) && flow->course_view != 0;
    r = orvane_frontend_heading_draw(pack, flow, frame, focus_heading_shown ? 3 : 2,
                                     focus_heading_shown ? focus_heading : course_heading, 1, 7);
    if (r == ORVANE_FRONTEND_DRAWN) r = track_list(pack, flow, frame, cup, flow->course, custom);
    if (r != ORVANE_FRONTEND_DRAWN) return r;
    if (gp(flow) && flow->course_view == 1 && flow->course_hold == 0) {
        r = prompt(pack, flow, frame);
        if (r != ORVANE_FRONTEND_DRAWN) return r;
    }
    if (custom) {
        orvane_menu_text(pack, frame, 72, 54, "CUSTOM");
    } else if (flow->mode <= 2 && flow->course_view == 0) {
        // The hint appears when there is something to switch to: a mesh group or a custom cup in
        // the configuration.
        bool other_sets = flow->group_count > 0;
        for (uint64_t i = 0; i < flow->config.course_set_count && !other_sets; ++i)
            other_sets = custom_set(flow->config.course_sets[i].group);
        if (other_sets) orvane_menu_text(pack, frame, 72, 54, "L/R");
    }
    return ORVANE_FRONTEND_DRAWN;
}

}  // namespace

uint32_t orvane_menu_scroll_start(uint32_t length, uint32_t window, uint32_t frame_counter) {
    if (length <= window) return 0;
    // Length 13 and window 9 give a span of 20 steps of 8 frames. n climbs from 0 to 9 and falls
    // back to 0; taking 3 off and capping at 4 makes the text rest at both ends before it turns.
    const uint32_t span = 2 * (length - window) + 12;
    uint32_t t = frame_counter / 8;
    if (t >= span) t %= span;
    const uint32_t n = t < span / 2 ? t : span - 1 - t;
    return std::min(n > 3 ? n - 3 : 0, length - window);
}

int draw_or(const orvane_asset_pack* pack, uint32_t id, uint32_t fallback_id, orvane_software_frame* frame, int32_t x,
            int32_t y, int32_t scale) {
    const int r = orvane_frontend_image_draw_scaled(pack, id, frame, x, y, 0, 0, W, H, scale);
    // Only a missing picture leads to the fallback. A damaged one is returned as it is, and an
    // equal id is not tried twice.
    if (r != ORVANE_FRONTEND_MISSING || fallback_id == id) return r;
    return orvane_frontend_image_draw_scaled(pack, fallback_id, frame, x, y, 0, 0, W, H, scale);
}

int orvane_course_menu_render(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                              orvane_software_frame* frame) {
    if (!pack || !flow || !frame || !frame->pixels) return ORVANE_FRONTEND_INVALID;
    orvane_frontend_motion motion{};
    if (!orvane_frontend_motion_load(pack, &motion)) return ORVANE_FRONTEND_BAD_IMAGE;
    const uint8_t* sine = orvane_frontend_motion_sine(&motion);
    // Comes before the mode test, so an open mesh group also replaces the battle page. The motion
    // data must load even though this list does not use it.
    if (flow->mesh_group != 0) return mesh_list(pack, flow, frame);
    const int32_t slide = panel_slide(flow, sine);
    if (flow->mode == 3) return battle(pack, flow, frame, slide);
    return stock_cups(pack, flow, frame, motion, sine, slide);
}

int orvane_records_menu_render(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                               orvane_software_frame* frame) {
    if (!pack || !flow || !frame || !frame->pixels) return ORVANE_FRONTEND_INVALID;
    const uint32_t f = flow->frame;
    uint8_t list[20];
    const size_t count = orvane_frontend_flow_records_list(flow, list);
    // The pattern moves a pixel every 4 frames. The x offset rounds down and the y distance rounds
    // up: frame 5 gives 1 and -2.
    int r = orvane_frontend_pattern_draw(pack, ORVANE_RECORDS_PATTERN, frame, static_cast<int32_t>((f / 4) % 256),
                                         -static_cast<int32_t>(((f % 1024) + 3) / 4));
    if (r != ORVANE_FRONTEND_DRAWN && r != ORVANE_FRONTEND_MISSING) return r;
    // Without the pattern a different full picture is used, so r still has to hold the pattern's
    // result here.
    r = orvane_frontend_image_draw(pack, r == ORVANE_FRONTEND_MISSING ? records_fallback : records_frame, frame, 0, 0, 0,
                                   0, W, H);
    if (r != ORVANE_FRONTEND_DRAWN) return r;
    const uint32_t selected = flow->cup * 4u + flow->course;
    for (size_t i = 0; i < 8 && flow->records_scroll + i < count; ++i) {
        const uint32_t code = list[flow->records_scroll + i];
        const int32_t y = 16 + 16 * static_cast<int32_t>(i);
        // Even and odd go by the row on screen, not by the list position, so the stripes stand
        // still while the list scrolls.
        const uint32_t id = (code == selected ? selected_names : i % 2 == 0 ? records_even
                                                                            : records_odd) +
                            code;
        r = orvane_frontend_image_draw(pack, id, frame, 104, y, 0, 0, W, H);
        // Codes are 4 * cup + course, so 44..63 are the custom cups 11 to 15; code 46 is cup 11,
        // course 2. They may lack pictures and get text, while a missing picture for another code
        // ends the drawing.
        if (r == ORVANE_FRONTEND_MISSING && code >= 44 && code <= 63) {
            char label[32];
            course_label(flow, code / 4, code % 4, label, sizeof label);
            orvane_menu_text(pack, frame, 108, y, label);
            if (code == selected) r = cursor_at(pack, frame, 100, y + 8);
            else r = ORVANE_FRONTEND_DRAWN;
        }
        if (r != ORVANE_FRONTEND_DRAWN) return r;
    }
    return ORVANE_FRONTEND_DRAWN;
}
