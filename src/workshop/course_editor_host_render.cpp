// The workshop's screens drawn on a vector canvas: the slot chooser, the top-down editing view
// with its texts, the radial menus and the unsaved-changes prompt. Sizes are in 720-line design
// units scaled to the canvas height.
#include <cmath>
#include <cstdio>
#include <utility>

#include "canvas/ui_shapes.h"
#include "canvas/ui_text.h"
#include "workshop/course_editor_host.h"
#include "workshop/course_editor_host_internal.h"

namespace {

// Draws one whole frame per call and stores the canvas size in the host, where the pointer
// handling reads it back. The chooser fills the screen by itself; otherwise the editing view is
// drawn first and the prompt or a radial menu is laid over its middle, the prompt going before the
// menu. A small view object carries the canvas, the host and the scale to the drawing functions
// and turns metres into pixels. The grid and pieces are drawn under a clip that has to be lifted
// before the texts of the top and bottom bars.
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kBackground = 0xFF152932u;
constexpr uint32_t kGold = 0xFFF7D779u;
constexpr uint32_t kLight = 0xFFD9E7E9u;
constexpr uint32_t kGrid = 0xFF29424Cu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kDot = 0xFF13252Cu;
constexpr uint32_t kCover = 0xFF101F29u;
constexpr uint32_t kEntry = 0xFF294652u;
constexpr uint32_t kEntryText = 0xFFE6EFF1u;
constexpr uint32_t kEntryChosen = 0xFFE8C96Bu;

// The pieces' colours: the materials the pack writer gives each kind, as opaque ARGB.
constexpr uint32_t kKindColours[9] = {0xFF627B8Au, 0xFFE8AD63u, 0xFF7BA8BDu, 0xFFF5CC43u, 0xFF68DCF3u,
                                      0xFFF4F4F4u, 0xFFF080A0u, 0xFF6ED7A5u, 0xFFB8A3E0u};

// The order is the action numbering: entry i of the menu shows name i, and a click on it runs
// action i. A missing name would leave a null label.
constexpr const char* kActionNames[COURSE_EDITOR_ACTION_COUNT] = {
    "Save", "Test drive", "Move", "Rotate", "Delete", "Undo", "Redo", "Raise", "Lower", "Projects"};

// Two scales meet here: s is pixels per design unit, for texts and boxes, while the host's zoom is
// pixels per metre, for the course. On a 1080-high canvas s is 1.5 and texts grow, but pieces keep
// the size the zoom gives them.
struct view {
    ui_canvas* canvas;
    const course_editor_host* host;
    float w, h, s;
    float sx(double metres_x) const { return static_cast<float>(w / 2.0 + (metres_x - host->camera_x) * host->zoom); }
    // Metres grow upwards and canvas rows downwards, hence the minus: at zoom 10 on a 720-high
    // canvas, 8 m above the camera is row 280.
    float sy(double metres_y) const { return static_cast<float>(h / 2.0 - (metres_y - host->camera_y) * host->zoom); }
};

// The size is in design units and scaled here, but x and y are canvas pixels, so callers scale
// those themselves. Align 1 is passed where x is the middle of the text.
void text(const view& v, const char* t, float x, float y, float size, uint32_t colour, int align = 0) {
    ui_text_style_info style;
    ui_text_style(&style, UI_FONT_EXTRA_BOLD, colour, size * v.s);
    ui_text_draw_centered(v.canvas, &style, align, t, x, y, 1.0f);
}

void draw_chooser(const view& v) {
    const course_editor_host* h = v.host;
    text(v, "COURSE WORKSHOP", 40 * v.s, 55 * v.s, 32, kGold);
    text(v, "Create or open a course  /  8 local slots", 40 * v.s, 100 * v.s, 22, kLight);
    for (uint32_t slot = 1; slot <= COURSE_EDITOR_HOST_SLOTS; ++slot) {
        char line[32];
        std::snprintf(line, sizeof line, "%s Workshop %u", slot == h->slot ? ">" : " ", slot);
        // A row is 0.05 of the height, 36 design units, and the added 18 puts the text in its
        // middle. Slot 3 on a 720-high canvas lies at 248.4, which pointer_on_chooser maps back as
        // floor(90 / 36) + 1 = 3.
        const float y = 0.22f * v.h + static_cast<float>(slot - 1) * 0.05f * v.h + 18 * v.s;
        text(v, line, 60 * v.s, y, 26, slot == h->slot ? kGold : kLight);
    }
    text(v, h->status, 40 * v.s, v.h - 75 * v.s, 19, kLight);
    text(v, "D-pad / arrows: choose    A / Enter: open    B / Esc: Mods", 40 * v.s, v.h - 35 * v.s, 20, kGold);
}

// Metres across (x) and along (y) of a piece before its rotation.
void piece_size(uint32_t kind, float* across, float* along) {
    switch (kind) {
        case COURSE_EDITOR_ROAD:
        case COURSE_EDITOR_RAMP:
        case COURSE_EDITOR_BOOST_PAD:
            *across = 8;
            *along = 8;
            break;
        case COURSE_EDITOR_WALL:
            *across = 8;
            *along = 1;
            break;
        // Gates and unknown kinds end up here too, so both sizes are set whatever the number.
        default:
            *across = 2;
            *along = 2;
            break;
    }
}

void draw_pieces(const view& v) {
    const course_editor_host* h = v.host;
    const course_editor_snapshot& doc = h->document.current;
    const float z = h->zoom;
    // The cursor's cross lies beneath the pieces and its square above them: a piece under the
    // cursor (one just placed) shows whole inside the square that marks the cursor.
    const float cursor_x = v.sx(h->cursor_x), cursor_y = v.sy(h->cursor_y);
    ui_fill_rect(v.canvas, kWhite, cursor_x - 9, cursor_y - 1, 18, 2, 1);
    ui_fill_rect(v.canvas, kWhite, cursor_x - 1, cursor_y - 9, 2, 18, 1);
    ui_paint dot;
    ui_paint_solid(&dot, kDot);
    uint32_t gate = 0;
    // The second bound stops the walk at the piece limit even if the count were larger.
    for (uint32_t i = 0; i < doc.count && i < COURSE_EDITOR_MAX_PIECES; ++i) {
        const course_editor_piece& p = doc.pieces[i];
        float across = 0, along = 0;
        piece_size(p.kind, &across, &along);
        // An odd number of quarter turns swaps the sides: a wall of 8 by 1 becomes 1 by 8. Half
        // turns look alike, and the facing dot tells them apart.
        if (p.rotation & 1) std::swap(across, along);
        const float cx = v.sx(p.x), cy = v.sy(p.y);
        // Pieces at another height than the cursor's are faded, so the level being edited stands
        // out.
        const float opacity = p.height == h->cursor_height ? 1.0f : 0.35f;
        // One pixel is left free on each side to part neighbours. At the wheel's lowest zoom, 3,
        // the 1 m side of a wall is still 3 - 2 = 1 pixel; at zoom 2 it would vanish. A kind past
        // the table takes the first colour.
        ui_fill_rect(v.canvas, kKindColours[p.kind < 9 ? p.kind : 0], cx - across * z / 2 + 1, cy - along * z / 2 + 1,
                     across * z - 2, along * z - 2, opacity);
        // The facing: (0, -1) turned by the piece's quarter turns.
        int32_t fx = 0, fy = -1;
        // The steps run (0, -1), (1, 0), (0, 1), (-1, 0) in metres; as y points up on the screen,
        // that is down, right, up, left. The mask makes a rotation of 5 count as 1.
        for (uint32_t r = 0; r < (p.rotation & 3); ++r) {
            const int32_t t = fx;
            fx = -fy;
            fy = t;
        }
        ui_fill_circle(v.canvas, &dot, v.sx(p.x + fx), v.sy(p.y + fy), 2.0f, 1.0f, opacity);
        if (p.kind == COURSE_EDITOR_GATE) {
            char number[12];
            // The number is not stored with the piece: it counts the gates earlier in the array,
            // from 0, so removing or reordering gates renumbers the later ones.
            std::snprintf(number, sizeof number, "%u", gate++);
            ui_text_style_info style;
            ui_text_style(&style, UI_FONT_EXTRA_BOLD, kWhite, 16 * v.s);
            ui_text_draw_centered(v.canvas, &style, 1, number, cx, cy, opacity);
        }
    }
    const int32_t selected = h->document.selected;
    // A negative index means no selection and has to be ruled out before the cast, which would
    // turn it into a huge number.
    if (selected >= 0 && static_cast<uint32_t>(selected) < doc.count) {
        const course_editor_piece& p = doc.pieces[selected];
        ui_stroke_round_rect(v.canvas, kGold, v.sx(p.x) - 4 * z, v.sy(p.y) - 4 * z, 8 * z, 8 * z, 0, 0, 3, 1);
    }
    ui_stroke_round_rect(v.canvas, kWhite, cursor_x - 4 * z, cursor_y - 4 * z, 8 * z, 8 * z, 0, 0, 2, 1);
}

void draw_editing(const view& v) {
    const course_editor_host* h = v.host;
    const float top = 100 * v.s, bottom = v.h - 100 * v.s;
    // Without the clip, pieces near the edge would run into the bars, which pointer_on_editing
    // treats as buttons.
    ui_canvas_clip(v.canvas, 0, static_cast<int32_t>(std::lround(top)), static_cast<int32_t>(v.w),
                   static_cast<int32_t>(std::lround(bottom)));
    // The 4 m spacing is the step the pointer snaps to; one pass draws both directions, leaving
    // out lines that fall outside the view.
    for (int32_t m = -COURSE_EDITOR_HOST_REACH; m <= COURSE_EDITOR_HOST_REACH; m += 4) {
        const float x = v.sx(m);
        if (x > -2 && x < v.w + 2) ui_fill_rect(v.canvas, kGrid, x, top, 1, bottom - top, 1);
        const float y = v.sy(m);
        if (y > top - 2 && y < bottom + 2) ui_fill_rect(v.canvas, kGrid, 0, y, v.w, 1, 1);
    }
    draw_pieces(v);
    ui_canvas_unclip(v.canvas);

    char line[160];
    std::snprintf(line, sizeof line, "Workshop %u%s   |   %s   |   %u / 128 pieces", h->slot,
                  course_editor_host_changed(h) ? " *" : "", course_editor_kind_name(h->brush_kind),
                  h->document.current.count);
    text(v, line, 24 * v.s, 28 * v.s, 26, kGold);
    text(v, "Pieces [Tab / Back]", 24 * v.s, 72 * v.s, 20, kLight);
    // This label and the next start just inside the second and third thirds of the width, where
    // pointer_on_editing splits the top bar.
    text(v, "Save [Ctrl+S]", v.w / 3 + 20 * v.s, 72 * v.s, 20, kLight);
    text(v, "Test drive [F6]", 2 * v.w / 3 + 20 * v.s, 72 * v.s, 20, kLight);
    // The brush keeps quarter turns, shown as degrees: 3 reads 270.
    std::snprintf(line, sizeof line, "X %d   Y %d   Height %d m   |   Rotation %u   |   4 m snap", h->cursor_x,
                  h->cursor_y, h->cursor_height, h->brush_rotation * 90);
    text(v, line, 24 * v.s, v.h - 80 * v.s, 19, kGold);
    text(v, h->status, 24 * v.s, v.h - 50 * v.s, 17, kLight);
    text(v, "A / click place   L / right-click move   R rotate   Start / Space: Actions   B cancel / leave", 24 * v.s,
         v.h - 22 * v.s, 17, kLight);
}

void draw_menu(const view& v) {
    const course_editor_host* h = v.host;
    const bool pieces = h->menu_mode == COURSE_EDITOR_MENU_PIECES;
    const uint32_t n = pieces ? workshop::kPieceMenuEntries : COURSE_EDITOR_ACTION_COUNT;
    // The cover leaves the 100-unit bars free and lets the course show faintly through.
    ui_fill_rect(v.canvas, kCover, 0, 100 * v.s, v.w, v.h - 200 * v.s, 0.94f);
    for (uint32_t i = 0; i < n; ++i) {
        // Entry 0 is at the top and the rest follow clockwise. Entry 3 of 9 gets 120 - 90 = 30
        // degrees, about 165 units right of the middle and 75 below it.
        const double angle = 2.0 * kPi * i / n - kPi / 2.0;
        const float bx = static_cast<float>(v.w / 2.0 + 190.0 * v.s * std::cos(angle));
        const float by = static_cast<float>(v.h / 2.0 + 150.0 * v.s * std::sin(angle));
        const bool chosen = i == h->menu_cursor;
        ui_paint box;
        ui_paint_solid(&box, chosen ? kEntryChosen : kEntry);
        ui_fill_round_rect(v.canvas, &box, bx - 72 * v.s, by - 21 * v.s, 144 * v.s, 42 * v.s, 12 * v.s, 0, 1, 1);
        const char* label = pieces ? course_editor_kind_name(i) : kActionNames[i];
        ui_text_style_info style, fitted;
        ui_text_style(&style, UI_FONT_EXTRA_BOLD, chosen ? kBackground : kEntryText, 18 * v.s);
        // Long labels are fitted to 132 units, which leaves 6 on either side of the 144-unit box.
        ui_text_draw_centered(v.canvas, ui_text_fit(&fitted, &style, label, 132 * v.s), 1, label, bx, by, 1);
    }
    text(v, pieces ? "Choose a piece" : "Course actions", v.w / 2, v.h / 2 - 14 * v.s, 22, kGold, 1);
    text(v, "D-pad: cycle   A: choose", v.w / 2, v.h / 2 + 16 * v.s, 16, kLight, 1);
}

void draw_prompt(const view& v) {
    // The position in this list is the value of prompt_choice, which pointer_on_prompt sets from
    // the clicked row; reordering the texts alone would make a click do something else than it
    // says.
    static constexpr const char* kChoices[3] = {"Save and return to projects", "Discard and return to projects",
                                                "Continue editing"};
    ui_fill_rect(v.canvas, kCover, 0, 100 * v.s, v.w, v.h - 200 * v.s, 0.98f);
    text(v, "Keep your changes?", 60 * v.s, v.h / 2 - 90 * v.s, 28, kGold);
    // The texts lie at -30, 15 and 60 units from the middle, the centres of the 45-unit rows that
    // the pointer handler counts from -52.5.
    for (uint32_t i = 0; i < 3; ++i)
        text(v, kChoices[i], 60 * v.s, v.h / 2 + (-30.0f + 45.0f * i) * v.s, 24,
             i == v.host->prompt_choice ? kGold : kLight);
}

}  // namespace

int course_editor_host_render(ui_canvas* canvas, course_editor_host* host) {
    if (!canvas || !host || canvas->width <= 0 || canvas->height <= 0) return 0;
    // A clip left on the canvas by earlier drawing would otherwise keep the clear from reaching
    // the whole of it.
    ui_canvas_unclip(canvas);
    ui_canvas_clear(canvas, kBackground);
    // Stored before the chooser's early return, so that clicks can be placed on that screen as
    // well.
    host->canvas_width = static_cast<float>(canvas->width);
    host->canvas_height = static_cast<float>(canvas->height);
    const view v{canvas, host, host->canvas_width, host->canvas_height, host->canvas_height / 720.0f};
    if (host->chooser) {
        draw_chooser(v);
        return 1;
    }
    draw_editing(v);
    if (host->prompt)
        draw_prompt(v);
    else if (host->menu_mode != COURSE_EDITOR_MENU_NONE)
        draw_menu(v);
    return 1;
}
