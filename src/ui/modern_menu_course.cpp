// The course page in every mode: the imported cups' tabs and their four course rows, or a content
// group's 3D cups with their courses; the preview panel, the Pallo GP trophy and rank, "Start this
// cup?" and the Time Trial ghost prompt. Also the course-set tab row and the course labels the
// records page shares. Only draws: every cursor and sub-state comes from the context's flow copy.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "canvas/menu_names.h"
#include "canvas/ui_shapes.h"
#include "canvas/ui_text.h"
#include "frontend/frontend_flow.h"
#include "frontend/gp_progress.h"
#include "hosts/time_trial_records.h"
#include "pack/native_image.h"
#include "ui/modern_menu_chrome.h"
#include "ui/modern_menu_pages.h"

namespace {

// The battle page uses this fixed cup in place of the flow's cup cursor, both for course labels
// and for picture ids.
constexpr uint8_t battle_cup = 10;
// The menu object's smoothing slot that keeps the preview fade: the image id and its first tick.
constexpr int fade_slot = 5;

// Size, shadow offset and softness come in design units and are scaled here, so the result is
// ready for drawing in canvas pixels.
ui_text_style_info shadowed(mm_context* c, uint32_t face, uint32_t colour, float size, float dy, float softness,
                            uint32_t shadow) {
    ui_text_style_info style = mm_style(face, colour, mm_u(c, size));
    style.shadow_y = mm_u(c, dy);
    style.shadow_blur = mm_u(c, softness);
    style.shadow_color = shadow;
    return style;
}

// Position and max_width are canvas pixels. The fit goes into a copy, so the caller's style can be
// used again for other text.
void fitted_text(mm_context* c, const ui_text_style_info& style, int align, const char* text, float x, float y,
                 float max_width, float opacity) {
    ui_text_style_info fitted;
    ui_text_fit(&fitted, &style, text, max_width);
    ui_text_draw_centered(c->canvas, &fitted, align, text, x, y, opacity);
}

// Returns the first entry that matches both cup and row, or null when there are no course sets or
// none matches. course_label relies on that null to choose its fallbacks.
const orvane_frontend_course_set* find_entry(const orvane_frontend_flow* flow, uint32_t cup, uint32_t row) {
    if (!flow || !flow->config.course_sets) return nullptr;
    for (uint64_t i = 0; i < flow->config.course_set_count; ++i) {
        const orvane_frontend_course_set& s = flow->config.course_sets[i];
        if (s.group == cup && s.slot == row) return &s;
    }
    return nullptr;
}

// The set of the imported cups a cup belongs to.
uint32_t cup_set(uint32_t cup) { return cup < 5 ? 0 : cup < 10 ? 1
                                                  : cup == 10  ? 2
                                                  : cup <= 15  ? 3
                                                               : 4; }

// A group must be both allowed and open. The tab row and the footer's course-set hint both ask
// here, so the two agree on which groups count.
bool group_shown(const orvane_frontend_flow* flow, uint8_t group) {
    return orvane_frontend_flow_group_allowed(flow, group) && orvane_frontend_flow_mesh_group_open(flow, group);
}

// A cup's tab face, shared by the imported and the 3D tabs (design units).
void cup_tab_face(mm_context* c, float x, float y, float M, float t, bool current) {
    ui_canvas* canvas = c->canvas;
    const float X = mm_x(c, x), Y = mm_y(c, y), Z = mm_u(c, M);
    const ui_paint shadow = mm_solid(0x40002050);
    ui_fill_round_rect(canvas, &shadow, X, Y + 0.05f * Z, Z, Z, 0.16f * Z, 0.0f, 0.1f * Z, t);
    const ui_paint face =
        current ? mm_vertical(0xfffff6a0, 0xffffc21a, Y, Y + Z) : mm_vertical(0xe8ffffff, 0xd0cfe8f6, Y, Y + Z);
    // The face is fully opaque once t reaches about 0.71, before the tab has its full size. The
    // clamp is needed because the callers' t comes from mm_ease_back and can exceed 1.
    ui_fill_round_rect(canvas, &face, X, Y, Z, Z, 0.16f * Z, 0.0f, 1.2f, mm_clamp01(1.4f * t));
}

void cup_title(mm_context* c, const char* title) {
    const ui_text_style_info style = shadowed(c, UI_FONT_BLACK_ITALIC, 0xFFFFFFFFu, 50, 4, 6, 0x70002a5a);
    fitted_text(c, style, 0, title, mm_x(c, 130), mm_y(c, 474), mm_u(c, 940), mm_stagger(c, 4, 10));
}

void start_this_cup(mm_context* c, float y) {
    ui_text_style_info style = shadowed(c, UI_FONT_BLACK_ITALIC, 0xffffd21e, 64, 6, 8, 0x70001a40);
    style.outline_width = mm_u(c, 6);
    style.outline_color = 0xff7a3d00;
    // The sine swings the opacity between 0.5 and 1, about once a second.
    ui_text_draw_centered(c->canvas, &style, 1, "Start this cup?", mm_x(c, 570), mm_y(c, y),
                          0.75f + 0.25f * std::sin(6.0f * c->seconds));
}

// The preview panel's left edge (design units) as it slides in, and its opacity.
float preview_left(mm_context* c, float* opacity) {
    // The panel waits 4 ticks, then slides from 1360 to 1100 over 16 ticks. course_notice calls
    // this too, so its box moves together with the panel.
    const float e = mm_ease_out(mm_stagger(c, 4, 16));
    *opacity = e;
    return 1100.0f + 260.0f * (1.0f - e);
}

// The panel behind the preview; returns its left edge (design units) and its opacity.
float preview_panel(mm_context* c, float* opacity) {
    float e = 0.0f;
    const float px = preview_left(c, &e);
    mm_panel(c, px, 230, 720, 700, 30, e);
    const ui_paint inside = mm_vertical(0xff1d6fd0, 0xff0a3a8a, mm_y(c, 260), mm_y(c, 750));
    // The inner picture area spans 660 x 490 from (px + 30, 260), so its centre is (px + 360, 505)
    // and its foot is at 750. The pictures, the notes and the notice box are placed by these
    // numbers and must change with them.
    ui_fill_round_rect(c->canvas, &inside, mm_x(c, px + 30), mm_y(c, 260), mm_u(c, 660), mm_u(c, 490), mm_u(c, 20),
                       0.0f, 1.2f, e);
    *opacity = e;
    return px;
}

void preview_note(mm_context* c, const char* text, float px, float e) {
    const ui_text_style_info style = mm_style(UI_FONT_BLACK, 0xb0ffffff, mm_u(c, 40));
    ui_text_draw_centered(c->canvas, &style, 1, text, mm_x(c, px + 360), mm_y(c, 505), e);
}

// The colours of one course row. With tab set the row is drawn as a selected mm_tab and the
// gradient colours are ignored; number and label are used either way.
struct row_look {
    bool tab;
    uint32_t top, bottom;  // the bar's gradient
    uint32_t number, label;
};

// One course row's bar and number (design units); the caller draws the label.
void course_row(mm_context* c, const row_look& look, uint32_t r, float x, float y, float height, float number_size,
                float a, float bar_opacity) {
    if (look.tab) {
        // The tab gets an empty label because the caller draws the course name itself, which may
        // be a picture and not text.
        mm_tab(c, "", nullptr, 1, 0, 0, x, y, 900, height, a, 0);
    } else {
        const ui_paint bar = mm_vertical(look.top, look.bottom, mm_y(c, y), mm_y(c, y + height));
        ui_fill_chevron_bar(c->canvas, &bar, mm_x(c, x), mm_y(c, y), mm_u(c, 900), mm_u(c, height), mm_u(c, 20), 1.2f,
                            bar_opacity);
    }
    char number[12];
    std::snprintf(number, sizeof number, "%u", r + 1);
    const ui_text_style_info style = mm_style(UI_FONT_BLACK_ITALIC, look.number, mm_u(c, number_size));
    ui_text_draw_centered(c->canvas, &style, 1, number, mm_x(c, x + 54), mm_y(c, y + height / 2.0f), a);
}

// The name of 3D cup `row`, or "Cup %u" numbered within its own group.
void mesh_cup_name(const orvane_frontend_flow& f, uint64_t row, char out[40]) {
    const orvane_mesh_cup_row& cup = f.mesh_cups[row];
    if (cup.name && cup.name[0]) {
        std::snprintf(out, 40, "%s", cup.name);
        return;
    }
    // Counts the rows of the same group before this one. With groups 0, 0, 1, 1 an unnamed row 3
    // has one earlier neighbour and becomes "Cup 2".
    uint32_t earlier = 0;
    for (uint64_t r = 0; r < row; ++r) earlier += f.mesh_cups[r].group == cup.group;
    std::snprintf(out, 40, "Cup %u", earlier + 1);
}

// Needs a flow with a non-zero mesh_group, a cup table and a mesh_cup inside it. mm_page_course
// checks all three before calling, and the indexing here depends on that.
void mesh_view(mm_context* c) {
    const orvane_frontend_flow& f = *c->flow;
    ui_canvas* canvas = c->canvas;
    const uint64_t C = f.mesh_cup;
    const orvane_mesh_cup_row& cup = f.mesh_cups[C];
    const uint32_t m = orvane_frontend_flow_mesh_mode(c->flow);
    const bool gp = f.mode == 0;
    set_tabs(c);

    uint64_t visible[ORVANE_MESH_CUP_CAPACITY];
    uint32_t n = 0;
    // The flow's mesh_group is 1-based while the rows' group is 0-based, hence the + 1. Cups that
    // are not open are left out, so a tab's position k differs from its table row visible[k].
    for (uint64_t r = 0; r < f.mesh_cup_count && n < ORVANE_MESH_CUP_CAPACITY; ++r)
        if (uint32_t(f.mesh_cups[r].group) + 1u == f.mesh_group && orvane_frontend_flow_mesh_cup_open(c->flow, r))
            visible[n++] = r;
    // Up to five tabs keep the full 168 units; more of them shrink to stay within 960. Six give
    // (960 - 90) / 6 = 145 units each, with gaps of 18.
    const float L = n == 0 ? 168.0f : std::min(168.0f, (960.0f - 18.0f * float(n - 1)) / float(n));
    for (uint32_t k = 0; k < n; ++k) {
        const bool current = visible[k] == C;
        const float t = mm_ease_back(mm_stagger(c, 2.0f * float(k), 12));
        // The selected tab is 8 percent larger. Half of L - M and of 168 - M is added to the
        // position, so each tab grows around a fixed centre and does not push its neighbours.
        const float M = t * L * (current ? 1.08f : 1.0f);
        const float x = 120.0f + float(k) * (L + 18.0f) + (L - M) / 2.0f, y = 252.0f + (168.0f - M) / 2.0f;
        cup_tab_face(c, x, y, M, t, current);
        char label[40];
        mesh_cup_name(f, visible[k], label);
        // Only the first word fits a tab.
        char* space = std::strchr(label, ' ');
        // A space at the very start is not cut, since that would leave an empty label.
        if (space && space != label) *space = '\0';
        const ui_text_style_info style = mm_style(UI_FONT_BLACK, current ? 0xff3a2a00 : 0xff0b4f9c, mm_u(c, 0.24f * M));
        fitted_text(c, style, 1, label, mm_x(c, x + M / 2.0f), mm_y(c, y + M / 2.0f), mm_u(c, 0.86f * M),
                    mm_clamp01(1.4f * t));
        if (current)
            mm_corner_brackets(c, 0xffffd21e, mm_x(c, x), mm_y(c, y), mm_u(c, M), mm_u(c, M), mm_stagger(c, 6, 6));
    }
    char title[40];
    mesh_cup_name(f, C, title);
    cup_title(c, title);

    // At least one row is assumed even for a cup with no courses, which keeps the modulo and the
    // division by N below valid. The upper bound keeps the row index within the per-cup limit.
    const uint32_t N = std::clamp<uint32_t>(cup.course_count, 1, ORVANE_MESH_CUP_COURSES);
    // Grand Prix wraps its preview course into the cup. The other modes take the course as it is,
    // so J may lie outside the list, and row_exists guards the lookups made with it.
    const uint32_t J = gp ? f.preview_course % N : f.course;
    // The rows share 384 units: four get 96 each with bars of 82, eight get 48 with bars of 34.
    // The number and name sizes follow the bar height.
    const float K = std::min(96.0f, 384.0f / float(N)), H = K - 14.0f, A = std::min(40.0f, 0.45f * H);
    for (uint32_t r = 0; r < N; ++r) {
        const float a = mm_ease_out(mm_stagger(c, 2.0f * float(r) + 3.0f, 12));
        const float x = 120.0f - 500.0f * (1.0f - a), y = 520.0f + float(r) * K;
        // A course whose mode bits lack the current mode is still listed, with a grey name and a
        // fainter bar.
        const bool locked = (cup.course_modes[r] & m) == 0;
        row_look look{};
        // Once the page is past plain browsing, the chosen row turns into a selected tab. Grand
        // Prix never does this, because there the whole cup is chosen and not one course.
        if (f.course_view != 0 && r == J && !gp) {
            look = {true, 0, 0, 0xff8a5a00, 0xff3a2a00};
        } else {
            look.top = r == J ? 0xf0ffffff : 0x90ffffff;
            look.bottom = r == J ? 0xf0d8f0ff : 0x70d0e8f8;
            look.number = 0xff3fa0e8;
            look.label = locked ? 0xff7d8a96 : 0xff2e3440;
        }
        course_row(c, look, r, x, y, H, A, a, a * (locked ? 0.5f : 1.0f));
        const char* name = cup.course_names[r] && cup.course_names[r][0] ? cup.course_names[r] : "Course";
        const ui_text_style_info style = mm_style(UI_FONT_BLACK, look.label, mm_u(c, 0.95f * A));
        fitted_text(c, style, 0, name, mm_x(c, x + 100), mm_y(c, y + H / 2.0f), mm_u(c, 740),
                    a * (locked ? 0.6f : 1.0f));
    }

    float e = 0.0f;
    const float px = preview_panel(c, &e);
    const bool row_exists = J < N;
    orvane_native_image native{};
    ui_image image{};
    const modern_menu_frame* frame = c->frame;
    // The order of these tests matters: the row must exist before its id is read, and the image
    // must be converted before its size is used. mm_native_view refuses zero sizes, so the
    // divisions below are valid.
    if (row_exists && frame && frame->course_preview &&
        frame->course_preview(frame->course_preview_context, cup.course_ids[J], &native) &&
        mm_native_view(&native, &image)) {
        // Fits the picture into 620 x 450 design units. A 128 x 96 image gets min(4.84, 4.69) and
        // becomes 600 x 450.
        const float s = std::min(620.0f / float(image.width), 450.0f / float(image.height));
        const float w = float(image.width) * s, h = float(image.height) * s;
        ui_draw_image(canvas, &image, UI_IMAGE_NEAREST, 0xFFFFFFFFu, mm_x(c, px + 360 - w / 2.0f),
                      mm_y(c, 505 - h / 2.0f), mm_u(c, w), mm_u(c, h), e, mm_u(c, 12));
    } else {
        // A course whose bit is set in unlisted says so when it has no picture. The same bit
        // changes the confirm hint to "Explore" further down.
        preview_note(c, row_exists && (cup.unlisted & (1u << J)) ? "Explore only" : "No preview", px, e);
    }
    const char* name = row_exists && cup.course_names[J] && cup.course_names[J][0] ? cup.course_names[J] : "Course";
    const ui_text_style_info big = shadowed(c, UI_FONT_BLACK_ITALIC, 0xFFFFFFFFu, 54, 4, 6, 0x80002a5a);
    fitted_text(c, big, 1, name, mm_x(c, px + 360), mm_y(c, 790), mm_u(c, 660), e);
    // The index mesh_group - 1 is valid because this view is entered only with a non-zero group. A
    // missing name simply leaves the caption out.
    const char* group = f.group_names && f.mesh_group <= f.group_count ? f.group_names[f.mesh_group - 1] : nullptr;
    if (group) {
        const ui_text_style_info small = mm_style(UI_FONT_BLACK, 0xff0b4f9c, mm_u(c, 30));
        fitted_text(c, small, 1, group, mm_x(c, px + 360), mm_y(c, 854), mm_u(c, 660), e);
    }
    if (gp && f.course_view == 1) start_this_cup(c, 940);

    const bool explore = row_exists && (cup.unlisted & (1u << J)) != 0;
    if (f.course_view == 0) {
        const mm_hint hints[4] = {{1, "Back"}, {0, "OK"}, {7, "Choose"}, {6, "Course set"}};
        // The course-set hint stands last so that passing a count of 3 drops it; it is shown only
        // when the platform value is 0.
        mm_footer(c, nullptr, hints, f.platform == 0 ? 4 : 3);
    } else if (!gp) {
        const mm_hint hints[4] = {{1, "Back"}, {0, explore ? "Explore" : "Start"}, {7, "Choose"}, {3, "Explore"}};
        mm_footer(c, nullptr, hints, 4);
    } else {
        const mm_hint hints[3] = {{1, "Back"}, {0, "Start"}, {3, "Explore"}};
        mm_footer(c, nullptr, hints, 3);
    }
}

// The big preview of an imported course, fading in over 8 ticks whenever the image changes.
void imported_preview(mm_context* c, uint32_t image_id, float px, float e) {
    modern_menu* menu = c->menu;
    // The fade keeps its start tick in the slot's key and the image id in its value, so slot 5
    // must not also be given to mm_follow. The reduced tick fits the signed key, and picture ids
    // of this size are exact as floats.
    const uint32_t now = c->tick % 100000u;
    float q = 1.0f;
    if (menu) {
        const uint32_t stored_tick = uint32_t(menu->follow_keys[fade_slot]);
        q = mm_ease_out(mm_clamp01(float(now - stored_tick) / 8.0f));
        // Besides a new image, a tick below the stored one, as after the wrap from 99999 to 0,
        // stamps the slot afresh.
        if (menu->follow_values[fade_slot] != float(image_id) || now < stored_tick) {
            menu->follow_values[fade_slot] = float(image_id);
            menu->follow_keys[fade_slot] = int32_t(now);
        }
    }
    const ui_image* image = mm_art(c, image_id);
    if (!image || image->width <= 0 || image->height <= 0) {
        preview_note(c, "No preview", px, e);
        return;
    }
    float s = 620.0f / float(image->width);
    if (float(image->height) * s > 450.0f) s = 450.0f / float(image->height);
    const float w = float(image->width) * s, h = float(image->height) * s;
    const float X = mm_x(c, px + 360 - w / 2.0f), Y = mm_y(c, 505 - h / 2.0f);
    // Square pictures get a silhouette shadow, offset by 6 and 8 units, and keep their corners;
    // other shapes are drawn once with rounded corners. Both multiply the fade by the panel's
    // opacity, so neither shows before the panel does.
    if (image->width == image->height) {
        ui_draw_image(c->canvas, image, UI_IMAGE_SILHOUETTE, 0xff04224f, X + mm_u(c, 6), Y + mm_u(c, 8), mm_u(c, w),
                      mm_u(c, h), 0.5f * q * e, 0.0f);
        ui_draw_image(c->canvas, image, 0, 0xFFFFFFFFu, X, Y, mm_u(c, w), mm_u(c, h), q * e, 0.0f);
    } else {
        ui_draw_image(c->canvas, image, 0, 0xFFFFFFFFu, X, Y, mm_u(c, w), mm_u(c, h), q * e, mm_u(c, 16));
    }
}

// A known name comes first; above 10 the cups are numbered from 1, so cup 11 is "Custom Cup 1".
// Anything else yields an empty string, so out is filled on every path.
void imported_cup_name(uint32_t cup, char out[40]) {
    const char* name = orvane_menu_cup_name(cup);
    if (name) std::snprintf(out, 40, "%s", name);
    else if (cup > 10) std::snprintf(out, 40, "Custom Cup %u", cup - 10);
    else out[0] = '\0';
}

void cup_tabs(mm_context* c) {
    const orvane_frontend_flow& f = *c->flow;
    ui_canvas* canvas = c->canvas;
    const uint32_t cursor = f.cup;
    const uint32_t group = cup_set(cursor);
    // The first cup of the cursor's set, so the five tabs show that set alone: cursor 7 gives base
    // 5 and tabs for cups 5 to 9.
    const uint32_t base = cursor < 5 ? 0 : cursor < 10 ? 5
                                       : cursor == 10  ? 10
                                                       : 11;
    const uint8_t access = orvane_frontend_flow_cup_access(c->flow);
    for (uint32_t i = 0; i < 5; ++i) {
        const uint32_t I = base + i;
        // Bit i stands for the tab's place within the set, not for the cup number: with base 5,
        // bit 2 is cup 7.
        const bool open = (access & (1u << i)) != 0;
        // A closed cup of this set is left out and its place stays empty, since positions go by i.
        // In the other sets a closed cup is drawn in grey with a padlock.
        if (group == 3 && !open) continue;
        const bool current = I == cursor;
        const float t = mm_ease_back(mm_stagger(c, 2.0f * float(i), 12));
        const float M = (current ? 181.44f : 168.0f) * t;
        const float x = 120.0f + 190.0f * float(i) + (168.0f - M) / 2.0f, y = 252.0f + (168.0f - M) / 2.0f;
        cup_tab_face(c, x, y, M, t, current);
        const float cx = mm_x(c, x + M / 2.0f), cy = mm_y(c, y + M / 2.0f);
        const float box = mm_u(c, 0.8f * M) * (current ? 1.0f + 0.04f * std::sin(6.0f * c->seconds) : 1.0f);
        // Picture ids run straight on up to cup 10 and skip four after it: cup 10 is 0x2310A and
        // cup 11 is 0x2310F.
        const uint32_t icon = I <= 10 ? 0x23100u + I : 0x23104u + I;
        const uint32_t flags = open ? 0u : UI_IMAGE_GREYSCALE;
        const float o = mm_clamp01(1.4f * t);
        // When a cup has no icon of its own, the one at the same place in the first set stands in:
        // cup 12 falls back to 0x23101.
        if (!mm_image_fit(c, icon, flags, cx, cy, box, box, o)) mm_image_fit(c, 0x23100u + i, flags, cx, cy, box, box, o);
        if (!open) {
            const float u = mm_u(c, 0.16f * M), ly = mm_y(c, y + 0.56f * M);
            // The padlock is a ring with a rounded body drawn over its lower half, so the ring
            // must come first. Its sizes derive from the tab's, so it grows with it.
            ui_stroke_circle(canvas, 0xff39424d, cx, ly - 0.7f * u, 0.75f * u, 0.28f * u, 1.0f);
            const ui_paint body = mm_solid(0xff39424d);
            ui_fill_round_rect(canvas, &body, cx - u, ly - 0.5f * u, 2.0f * u, 1.6f * u, 0.3f * u, 0.0f, 1.2f, 1.0f);
        }
        if (current)
            mm_corner_brackets(c, 0xffffd21e, mm_x(c, x), mm_y(c, y), mm_u(c, M), mm_u(c, M), mm_stagger(c, 6, 6));
    }
    char title[40];
    imported_cup_name(cursor, title);
    cup_title(c, title);
}

void trophy_and_rank(mm_context* c, uint32_t cup, float px, float e) {
    const orvane_gp_progress* progress = c->frame ? c->frame->gp_progress : nullptr;
    const uint32_t k = c->flow->engine_class;
    // The tables are indexed by two sets of five cups and three classes, so other cups and classes
    // have nothing to show. Cup 7 reads [1][2].
    if (!progress || cup >= 10 || k >= 3) return;
    const uint8_t trophy = progress->trophies[cup / 5][cup % 5][k];
    const uint8_t rank = progress->ranks[cup / 5][cup % 5][k];
    // The trophy turns through 16 pictures, one every 7 ticks. At tick 50 trophy 1 shows 0x23A10 +
    // 7. A value of 3 or more draws nothing, and so does a rank of 8 or more below.
    if (trophy < 3)
        mm_image_fit(c, 0x23A00u + 16u * trophy + (c->tick / 7u) % 16u, 0, mm_x(c, px + 630), mm_y(c, 330),
                     mm_u(c, 130), mm_u(c, 130), e);
    if (rank < 8) mm_image_fit(c, 0x23900u + rank, 0, mm_x(c, px + 140), mm_y(c, 306), mm_u(c, 210), mm_u(c, 80), e);
}

void ghost_prompt(mm_context* c) {
    const orvane_frontend_flow& f = *c->flow;
    ui_canvas* canvas = c->canvas;
    // The prompt lies over the finished page, so the whole canvas is darkened first and everything
    // after this is drawn on top.
    ui_tint_rect(canvas, 0, 0, canvas->width, canvas->height, 0xff001830, 0.45f);
    const uint8_t choices = f.ghost_choices & 7u;
    // The panel is shorter when there is no ghost to list: 320 units from y = 280, against 520
    // from y = 230.
    const float h = choices ? 520.0f : 320.0f, y = 360.0f - h / 4.0f;
    mm_panel(c, 510, y, 900, h, 30, 1.0f);
    const ui_paint inside = mm_vertical(0xf4ffffff, 0xf4e2f1fa, mm_y(c, y), mm_y(c, y + h));
    ui_fill_round_rect(canvas, &inside, mm_x(c, 510), mm_y(c, y), mm_u(c, 900), mm_u(c, h), mm_u(c, 30), 0.0f, 1.2f,
                       1.0f);
    const ui_text_style_info title = mm_style(UI_FONT_BLACK_ITALIC, 0xff0b5fb8, mm_u(c, 56));
    ui_text_draw_centered(canvas, &title, 1, choices ? "Race a ghost" : "Ready to race?", mm_x(c, 960), mm_y(c, y + 80),
                          1.0f);
    static const char* const labels[3] = {"Your ghost", "Received ghost 1", "Received ghost 2"};
    const orvane_time_trial_records* records = c->frame ? c->frame->course_records : nullptr;
    float ry = y + 150.0f;
    for (uint32_t bit = 0; bit < 3; ++bit) {
        // A ghost that is not offered takes no space, because ry only moves on after a drawn row.
        // Choices 5 puts bits 0 and 2 at 380 and 484.
        if (!(choices & (1u << bit))) continue;
        const bool current = f.ghost_cursor == bit;
        if (current) {
            const ui_paint glow = mm_vertical(0xfffff38c, 0xffffc61a, mm_y(c, ry), mm_y(c, ry + 90));
            ui_fill_round_rect(canvas, &glow, mm_x(c, 550), mm_y(c, ry), mm_u(c, 820), mm_u(c, 90), mm_u(c, 16), 0.0f,
                               1.2f, 1.0f);
        }
        const ui_text_style_info style = mm_style(UI_FONT_BLACK, current ? 0xff3a2a00 : 0xff2e3440, mm_u(c, 40));
        ui_text_draw_centered(canvas, &style, 0, labels[bit], mm_x(c, 590), mm_y(c, ry + 45), 1.0f);
        // Bit 0 is the player's own ghost; bits 1 and 2 map to received entries 0 and 1. Without
        // records, or with a time of 0, the row shows only its label.
        const uint32_t ticks = !records ? 0 : bit == 0 ? records->ghost_time
                                                       : records->received[bit - 1].time;
        if (ticks != 0) {
            char text[16];
            mm_format_ticks(ticks, text);
            ui_text_draw_centered(canvas, &style, 2, text, mm_x(c, 1330), mm_y(c, ry + 45), 1.0f);
        }
        ry += 104.0f;
    }
    if (!choices) {
        const ui_text_style_info style = mm_style(UI_FONT_EXTRA_BOLD, 0xff5b6573, mm_u(c, 32));
        ui_text_draw_centered(canvas, &style, 1, "No ghost saved for this course yet.", mm_x(c, 960), mm_y(c, y + 180),
                              1.0f);
    }
    const mm_hint hints[2] = {{1, "Back"}, {0, "Start"}};
    mm_footer(c, nullptr, hints, 2);
}

void imported_view(mm_context* c) {
    const orvane_frontend_flow& f = *c->flow;
    const bool gp = f.mode == 0, battle = f.mode == 3;
    uint32_t cup = battle_cup, R = f.course;
    float y0 = 250.0f;
    set_tabs(c);
    // Battle has no cup tabs, so its rows start at 250. In the other modes the tabs and the cup
    // title fill that space and the rows start at 520.
    if (!battle) {
        cup = f.cup;
        if (gp) R = f.preview_course;
        cup_tabs(c);
        y0 = 520.0f;
    }
    // Keeps the row within the four courses, so the picture id built from it cannot run into the
    // next cup's.
    R %= 4u;
    for (uint32_t r = 0; r < 4; ++r) {
        const float a = mm_ease_out(mm_stagger(c, 2.0f * float(r) + 3.0f, 12));
        const float x = 120.0f - 500.0f * (1.0f - a), y = y0 + 106.0f * float(r);
        row_look look{};
        if (f.course_view != 0 && r == R && !gp) {
            look = {true, 0, 0, 0xff8a5a00, 0xff3a2a00};
        } else {
            // When Grand Prix asks for confirmation all four rows light up alike, since the cup is
            // started as a whole.
            if (gp && f.course_view == 1) look.top = 0xf8ffffff, look.bottom = 0xf0e2f4ff;
            else if (r == R) look.top = 0xf0ffffff, look.bottom = 0xf0d8f0ff;
            else look.top = 0x90ffffff, look.bottom = 0x70d0e8f8;
            look.number = 0xff3fa0e8;
            look.label = 0xff2e3440;
        }
        course_row(c, look, r, x, y, 90, 40, a, a);
        const ui_text_style_info style = mm_style(UI_FONT_BLACK, look.label, mm_u(c, 38));
        course_label(c, cup, r, &style, 0, mm_x(c, x + 100), mm_y(c, y + 45), mm_u(c, 740), a);
    }
    float e = 0.0f;
    const float px = preview_panel(c, &e);
    // Four consecutive pictures for each cup: cup 2, row 3 is 0x23300 + 8 + 3 = 0x2330B. The name
    // plates in course_label use the same layout from another base.
    imported_preview(c, 0x23300u + 4u * cup + R, px, e);
    const ui_text_style_info big = shadowed(c, UI_FONT_BLACK_ITALIC, 0xFFFFFFFFu, 54, 4, 6, 0x80002a5a);
    course_label(c, cup, R, &big, 1, mm_x(c, px + 360), mm_y(c, 790), mm_u(c, 660), e);
    char name[40];
    imported_cup_name(cup, name);
    const ui_text_style_info small = mm_style(UI_FONT_BLACK, 0xff0b4f9c, mm_u(c, 30));
    ui_text_draw_centered(c->canvas, &small, 1, name, mm_x(c, px + 360), mm_y(c, 854), e);
    if (gp) trophy_and_rank(c, cup, px, e);
    // In Grand Prix this is 520 + 454 = 974, below the last row, which ends at 928.
    if (gp && f.course_view == 1) start_this_cup(c, y0 + 454.0f);

    bool groups = false;
    for (uint8_t g = 1; g <= f.group_count && !groups; ++g) groups = group_shown(c->flow, g);
    const bool fourth = groups && (f.course_view == 0 || (battle && f.course_view == 1));
    // Time Trial has one more step, the ghost prompt, so its confirm button still reads "OK" where
    // the other modes already say "Start".
    const char* label = f.course_view == 0 || (f.mode == 1 && f.course_view == 1) ? "OK" : "Start";
    if (f.mode == 1 && f.course_view == 2) {
        // The prompt brings its own footer.
        ghost_prompt(c);
        return;
    }
    const mm_hint hints[4] = {{1, "Back"}, {0, label}, {7, "Choose"}, {6, "Course set"}};
    mm_footer(c, nullptr, hints, fourth ? 4 : 3);
}

}  // namespace

// Both course views draw this row first. It collects the tabs and then lays them out from left to
// right between the two shoulder glyphs; a null context, canvas or flow draws nothing.
void set_tabs(mm_context* c) {
    if (!c || !c->canvas || !c->flow) return;
    const orvane_frontend_flow& f = *c->flow;
    const bool battle = f.mode == 3;
    struct tab {
        const char* label;
        int32_t set;    // imported set number, or -1 for a group
        uint8_t group;  // 1-based group
        bool locked;    // a set with no open cup: L and R pass it by
    };
    // Large enough for every case: the imported sets add at most three tabs, and the group loop
    // stops at the group capacity.
    tab tabs[4 + ORVANE_MESH_GROUP_CAPACITY];
    uint32_t count = 0;
    if (orvane_frontend_flow_group_allowed(c->flow, 0)) {
        if (battle) {
            tabs[count++] = {"Battle Courses", 2, 0, false};
        } else {
            // A set gets a tab only if the configuration holds at least one of its courses. Cup 10
            // counts for none of them, as it belongs to battle.
            bool has[4] = {};
            for (uint64_t i = 0; f.config.course_sets && i < f.config.course_set_count; ++i) {
                const uint8_t g = f.config.course_sets[i].group;
                if (g < 5) has[0] = true;
                else if (g < 10) has[1] = true;
                else if (g >= 11 && g <= 15) has[3] = true;
            }
            const auto locked = [&](uint8_t first_cup) {
                // Asked with the first cup of each set, 0, 5 or 11. No access bit at all means the
                // set is locked, yet its tab stays visible with a note.
                return orvane_frontend_flow_family_access(c->flow, first_cup) == 0;
            };
            if (has[0]) tabs[count++] = {"Quorrel", 0, 0, locked(0)};
            if (has[1]) tabs[count++] = {"Extra", 1, 0, locked(5)};
            if (has[3]) tabs[count++] = {"Custom", 3, 0, locked(11)};
        }
    }
    for (uint32_t g = 1; g <= f.group_count && g <= ORVANE_MESH_GROUP_CAPACITY; ++g) {
        if (!group_shown(c->flow, uint8_t(g))) continue;
        const char* name = f.group_names ? f.group_names[g - 1] : nullptr;
        tabs[count++] = {name ? name : "", -1, uint8_t(g), false};
    }
    // With a single set there is nothing to switch between, so neither the tab nor the glyphs
    // appear.
    if (count < 2) return;
    // With every other set locked the shoulder keys change nothing: their glyphs are dimmed.
    uint32_t open = 0;
    for (uint32_t i = 0; i < count; ++i) open += tabs[i].locked ? 0 : 1;
    const float keys = open >= 2 ? 1.0f : 0.35f;
    const int32_t current = int32_t(cup_set(f.cup));
    const float top = 170.0f, height = 58.0f, mid = mm_y(c, top + height / 2.0f);
    // The glyph width comes back in canvas pixels and is divided by the scale, because x is kept
    // in design units. The text width below is converted the same way.
    float x = 120.0f + mm_button_glyph(c, 4, mm_x(c, 120), mid, mm_u(c, 44), keys) / c->scale + 16.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const tab& t = tabs[i];
        // An imported tab lights up only while no content group is selected, so the two kinds are
        // never lit together. The battle tab ignores the cup cursor, which does not apply there.
        const bool lit = t.set >= 0 ? f.mesh_group == 0 && (battle || t.set == current) : t.group == f.mesh_group;
        char label[64];
        std::snprintf(label, sizeof label, t.locked ? "%s (locked)" : "%s", t.label);
        const uint32_t ink = lit ? 0xff3a2a00 : t.locked ? 0xffa8b4c0
                                                         : 0xFFFFFFFFu;
        const ui_text_style_info style = mm_style(UI_FONT_BLACK, ink, mm_u(c, 30));
        ui_text_style_info fitted;
        ui_text_fit(&fitted, &style, label, mm_u(c, 360));
        const float w = ui_text_width(&fitted, label) / c->scale + 56.0f;
        // Tabs that would pass 1820 are dropped together with all after them. The right glyph
        // still follows the last one drawn.
        if (x + w > 1820.0f) break;
        const ui_paint fill = lit        ? mm_vertical(0xfffff38c, 0xffffc21a, mm_y(c, top), mm_y(c, top + height))
                              : t.locked ? mm_solid(0x30002a5a)
                                         : mm_solid(0x50002a5a);
        ui_fill_round_rect(c->canvas, &fill, mm_x(c, x), mm_y(c, top), mm_u(c, w), mm_u(c, height), mm_u(c, 29), 0.25f,
                           1.2f, 1.0f);
        ui_text_draw_centered(c->canvas, &fitted, 1, label, mm_x(c, x + w / 2.0f), mid, 1.0f);
        x += w + 12.0f;
    }
    mm_button_glyph(c, 5, mm_x(c, x + 4.0f), mid, mm_u(c, 44), keys);
}

// Tries three sources in turn: the course's text name, the name plate picture from the pack, then
// a plain number or "---". Coordinates and max_width are canvas pixels.
void course_label(mm_context* c, uint32_t cup, uint32_t row, const ui_text_style_info* style, int align, float x,
                  float y, float max_width, float opacity) {
    if (!c || !c->canvas || !style) return;
    const orvane_frontend_course_set* entry = find_entry(c->flow, cup, row);
    const char* name = entry ? orvane_menu_course_name(entry->course_id) : nullptr;
    if (name) {
        ui_text_style_info fitted;
        ui_text_fit(&fitted, style, name, max_width);
        ui_text_draw_centered(c->canvas, &fitted, align, name, x, y, opacity);
        return;
    }
    // The plate depends on cup and row alone, so it can appear even when no course entry was
    // found.
    const ui_image* plate = c->menu && c->frame && c->frame->pack
                                ? ui_art_image(c->menu->art, c->frame->pack, 0x23400u + 4u * cup + row, 0)
                                : nullptr;
    if (plate && plate->width > 0 && plate->height > 0) {
        // The plate is scaled to 0.9 of the text size and keeps its proportions: at 40 pixels a
        // 100 x 20 plate is drawn 180 x 36.
        const float h = 0.9f * style->size, w = h * float(plate->width) / float(plate->height);
        ui_draw_image(c->canvas, plate, UI_IMAGE_NEAREST, 0xFFFFFFFFu, align == 1 ? x - w / 2.0f : x, y - h / 2.0f, w,
                      h, opacity, 0.0f);
        return;
    }
    char text[24];
    if (entry) std::snprintf(text, sizeof text, "Course %u", entry->course_id);
    else std::snprintf(text, sizeof text, "---");
    ui_text_draw_centered(c->canvas, style, align, text, x, y, opacity);
}

namespace {

// Why the chosen course did not start, on a dark box over the foot of the preview picture: the
// picture of the course it speaks of, never a course row or the preview's caption below it.
void course_notice(mm_context* c, const char* text) {
    float e = 0.0f;
    const float px = preview_left(c, &e);
    const ui_text_style_info style = mm_style(UI_FONT_EXTRA_BOLD, 0xFFFFD21Eu, mm_u(c, 28));
    constexpr float line = 34.0f, pad = 16.0f, bottom = 750.0f;
    // The measuring and drawing calls must use the same style, width and limit of 5 lines, or the
    // box would not match its text. The minimum of 1 keeps a box even if no line is counted.
    const int lines = std::max(1, ui_text_wrapped_lines(&style, 5, text, mm_u(c, 612)));
    // The box grows upwards from the picture's foot: two lines put its top at 750 - 32 - 68 = 650.
    const float top = bottom - 2.0f * pad - line * float(lines);
    const ui_paint band = mm_solid(0xF0202429u);
    ui_fill_round_rect(c->canvas, &band, mm_x(c, px + 30), mm_y(c, top), mm_u(c, 660), mm_u(c, bottom - top),
                       mm_u(c, 20), 0.0f, 1.2f, 1.0f);
    ui_text_draw_wrapped(c->canvas, &style, 5, 0, text, mm_x(c, px + 54), mm_y(c, top + pad + 0.78f * line),
                         mm_u(c, 612), mm_u(c, line), 1.0f);
}

}  // namespace

int mm_page_course(mm_context* c) {
    // The background covers the canvas, so it must come before everything else. Without a flow it
    // is all that is drawn, and the page still returns 1.
    mm_background(c, 0);
    if (!c->flow) return 1;
    const orvane_frontend_flow& f = *c->flow;
    const char *mode_name = nullptr, *class_name = nullptr;
    mm_mode_names(c->flow, &mode_name, &class_name);
    mm_header(c, mode_name, class_name);
    // These tests are what mesh_view relies on. If the group is set but its cup row is not valid,
    // the imported view is drawn instead.
    if (f.mesh_group != 0 && f.mesh_cups && f.mesh_cup < f.mesh_cup_count) mesh_view(c);
    else imported_view(c);
    // Drawn last so that neither the panel nor the picture can cover it; an empty text counts as
    // no notice.
    if (c->frame && c->frame->course_notice && c->frame->course_notice[0]) course_notice(c, c->frame->course_notice);
    return 1;
}
