/*
 * Draws the four setup screens on a memory canvas and checks their texts, tabs, hints and status
 * pill, and that impossible input is refused. Linker wrappers record the drawing calls under
 * `watch` and forward them to the real functions. The fixture's `draw` empties those records
 * before each render, so what a test reads belongs to the latest draw. The pill test also relies
 * on the order of calls: each wrapped text notes how many rounded rectangles came before it, which
 * leads back to the box it lies on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "canvas/ui_canvas.h"
#include "canvas/ui_text.h"
#include "ui/modern_menu.h"
#include "ui/modern_menu_chrome.h"
#include "ui/modern_menu_core.h"

// The setup screens' texts, tabs, footer hints and rounded rectangles are watched at link time.
namespace watch {
// One record serves both kinds of text call. Single-line calls leave `y` and `line_height` at 0,
// so a line height above 0 marks a wrapped text.
struct text {
    std::string value;
    float max_width;
    int max_lines;
    float y = 0, line_height = 0;
    int lines = 1;            // drawn
    // The box drawn last before this text is at index `boxes_before - 1`, provided the value is
    // not 0.
    size_t boxes_before = 0;  // rounded rectangles drawn before it
};
struct tab {
    std::string label;
    int selected;
};
// Kept in canvas pixels as passed, so sizes given in design units are multiplied by the canvas
// scale before comparing.
struct box {
    float x, y, w, h;
};
std::vector<text> texts;
std::vector<tab> tabs;
std::vector<std::string> hints;
std::vector<box> boxes;
// Indexes stored in `boxes_before` refer to the current `boxes`, so the lists are emptied
// together.
void reset() {
    texts.clear();
    tabs.clear();
    hints.clear();
    boxes.clear();
}
// Matches a whole text, never a part of one.
bool has_text(const std::string& value) {
    return std::any_of(texts.begin(), texts.end(), [&](const text& t) { return t.value == value; });
}
}  // namespace watch

extern "C" {
void __real__Z21ui_text_draw_centeredP9ui_canvasPK18ui_text_style_infoiPKcfff(ui_canvas*, const ui_text_style_info*,
                                                                              int, const char*, float, float, float);
void __wrap__Z21ui_text_draw_centeredP9ui_canvasPK18ui_text_style_infoiPKcfff(ui_canvas* canvas,
                                                                              const ui_text_style_info* style, int align,
                                                                              const char* text, float x, float y,
                                                                              float opacity) {
    // The remaining fields take their defaults, so the position of a single-line text is not kept
    // here.
    if (text) watch::texts.push_back({text, 0.0f, 1});
    __real__Z21ui_text_draw_centeredP9ui_canvasPK18ui_text_style_infoiPKcfff(canvas, style, align, text, x, y, opacity);
}
void __real__Z12ui_text_drawP9ui_canvasPK18ui_text_style_infoiPKcfff(ui_canvas*, const ui_text_style_info*, int,
                                                                     const char*, float, float, float);
void __wrap__Z12ui_text_drawP9ui_canvasPK18ui_text_style_infoiPKcfff(ui_canvas* canvas,
                                                                     const ui_text_style_info* style, int align,
                                                                     const char* text, float x, float y, float opacity) {
    if (text) watch::texts.push_back({text, 0.0f, 1});
    __real__Z12ui_text_drawP9ui_canvasPK18ui_text_style_infoiPKcfff(canvas, style, align, text, x, y, opacity);
}
int __real__Z20ui_text_draw_wrappedP9ui_canvasPK18ui_text_style_infoiiPKcfffff(ui_canvas*, const ui_text_style_info*,
                                                                               int, int, const char*, float, float,
                                                                               float, float, float);
int __wrap__Z20ui_text_draw_wrappedP9ui_canvasPK18ui_text_style_infoiiPKcfffff(
    ui_canvas* canvas, const ui_text_style_info* style, int max_lines, int align, const char* text, float x, float y,
    float max_width, float line_height, float opacity) {
    // The real call comes first because its return value is the number of lines drawn, which the
    // record needs. The same number is returned, so the caller's layout is unaffected.
    const int lines = __real__Z20ui_text_draw_wrappedP9ui_canvasPK18ui_text_style_infoiiPKcfffff(
        canvas, style, max_lines, align, text, x, y, max_width, line_height, opacity);
    if (text) watch::texts.push_back({text, max_width, max_lines, y, line_height, lines, watch::boxes.size()});
    return lines;
}
int __real__Z6mm_tabP10mm_contextPKcS2_ijjfffffi(mm_context*, const char*, const char*, int, uint32_t, uint32_t,
                                                 float, float, float, float, float, int);
int __wrap__Z6mm_tabP10mm_contextPKcS2_ijjfffffi(mm_context* c, const char* label, const char* badge, int selected,
                                                 uint32_t icon, uint32_t image, float x, float y, float w, float h,
                                                 float opacity, int disabled) {
    watch::tabs.push_back({label ? label : "", selected});
    return __real__Z6mm_tabP10mm_contextPKcS2_ijjfffffi(c, label, badge, selected, icon, image, x, y, w, h, opacity,
                                                        disabled);
}
void __real__Z9mm_footerP10mm_contextPKcPK7mm_hintj(mm_context*, const char*, const mm_hint*, uint32_t);
void __wrap__Z9mm_footerP10mm_contextPKcPK7mm_hintj(mm_context* c, const char* message, const mm_hint* hints,
                                                    uint32_t count) {
    // Labels are added in footer order, so tests can compare the whole list. With a count of 0 the
    // hints pointer is not read.
    for (uint32_t i = 0; i < count; ++i) watch::hints.push_back(hints[i].label);
    __real__Z9mm_footerP10mm_contextPKcPK7mm_hintj(c, message, hints, count);
}
void __real__Z18ui_fill_round_rectP9ui_canvasPK8ui_paintffffffff(ui_canvas*, const ui_paint*, float, float, float,
                                                                 float, float, float, float, float);
void __wrap__Z18ui_fill_round_rectP9ui_canvasPK8ui_paintffffffff(ui_canvas* canvas, const ui_paint* paint, float x,
                                                                 float y, float w, float h, float radius, float skew,
                                                                 float feather, float opacity) {
    // Recorded before the real call, so a box is already counted when the text over it is drawn.
    watch::boxes.push_back({x, y, w, h});
    __real__Z18ui_fill_round_rectP9ui_canvasPK8ui_paintffffffff(canvas, paint, x, y, w, h, radius, skew, feather,
                                                                opacity);
}
}

namespace {

// At 1920 x 1080 a canvas pixel is a design unit.
class ModernSetup : public ::testing::Test {
protected:
    // Allocates the largest canvas any test uses; smaller ones are later laid over the same
    // pixels. The view starts on screen 0 with three complete rows, and each test changes what it
    // studies.
    void SetUp() override {
        menu_ = modern_menu_create();
        ASSERT_NE(menu_, nullptr);
        pixels_.assign(size_t(1920) * 1080, 0xFF000000u);
        ui_canvas_init(&canvas_, pixels_.data(), 1920, 1080, 1920);
        view_.tick = 300;
        view_.row_count = 3;
        const char* labels[3] = {"Menus", "Driving", "Sound"};
        for (uint32_t i = 0; i < 3; ++i) {
            view_.rows[i].label = labels[i];
            // The value is printed into the row's own buffer, giving "Value 0" to "Value 2", while
            // the label and help are pointers to literals.
            std::snprintf(view_.rows[i].value, sizeof view_.rows[i].value, "Value %u", i);
            view_.rows[i].help = "Help for this row.";
        }
    }
    void TearDown() override { modern_menu_destroy(menu_); }
    // Returns the renderer's result, 1 for drawn and 0 for refused. The pixels are not cleared, so
    // a test that compares them must do that itself.
    int draw() {
        watch::reset();
        return modern_menu_render_setup(menu_, &view_, &canvas_);
    }
    modern_menu* menu_ = nullptr;
    std::vector<uint32_t> pixels_;
    ui_canvas canvas_{};
    modern_menu_setup_view view_{};
};

TEST_F(ModernSetup, RefusesWhatItCannotDraw) {
    // 4 is the first number past the valid screens, and the largest value would turn into -1 if it
    // were ever handled as signed. A refusal must leave every pixel untouched.
    for (uint32_t screen : {4u, 9u, 0xFFFFFFFFu}) {
        view_.screen = screen;
        EXPECT_EQ(draw(), 0) << screen;
        EXPECT_TRUE(std::all_of(pixels_.begin(), pixels_.end(), [](uint32_t p) { return p == 0xFF000000u; }));
    }
    // Goes back to a valid screen, so that each null argument below is the one reason for the
    // refusal.
    view_.screen = 0;
    EXPECT_EQ(modern_menu_render_setup(nullptr, &view_, &canvas_), 0);
    EXPECT_EQ(modern_menu_render_setup(menu_, nullptr, &canvas_), 0);
    EXPECT_EQ(modern_menu_render_setup(menu_, &view_, nullptr), 0);
    // Each size has one zero side, which shows that width and height are both checked.
    for (auto size : {std::pair<int32_t, int32_t>{0, 1080}, {1920, 0}}) {
        ui_canvas empty;
        ui_canvas_init(&empty, pixels_.data(), size.first, size.second, 1920);
        EXPECT_EQ(modern_menu_render_setup(menu_, &view_, &empty), 0);
    }
    // The counterpart of the refusals: the same view is accepted on each screen from 0 to 3.
    for (uint32_t screen = 0; screen < 4; ++screen) {
        view_.screen = screen;
        EXPECT_EQ(draw(), 1) << screen;
    }
}

TEST_F(ModernSetup, ScreensShowTheirTextsAndHints) {
    struct row {
        uint32_t screen;
        uint8_t gamepad;
        const char* text;
        std::vector<std::string> hints;
    };
    // The prompt names the Enter key or the (A) button depending on `gamepad`, while the hint
    // labels stay the same. Screen 1 offers no hints. The escaped bytes are a UTF-8 dash, and the
    // space after them ends the last escape.
    const std::vector<row> table = {
        {0, 0, "Your own Quorrel (USA) .vhx file \xE2\x80\x94 or press Enter to browse.", {"Quit", "Choose File"}},
        {0, 1, "Your own Quorrel (USA) .vhx file \xE2\x80\x94 or press (A) to browse.", {"Quit", "Choose File"}},
        {1, 0, "Building your game data", {}},
        {2, 0, "This version converts more of the game", {"Keep Old Data", "Convert Again"}},
    };
    for (const row& r : table) {
        view_.screen = r.screen;
        view_.gamepad = r.gamepad;
        ASSERT_EQ(draw(), 1);
        EXPECT_TRUE(watch::has_text(r.text)) << r.text;
        EXPECT_EQ(watch::hints, r.hints) << r.screen;
    }
    // Checks the other direction: with a gamepad the keyboard prompt must be gone, not drawn next
    // to the new one.
    view_.screen = 0;
    view_.gamepad = 1;
    draw();
    EXPECT_FALSE(watch::has_text("Your own Quorrel (USA) .vhx file \xE2\x80\x94 or press Enter to browse."));
}

TEST_F(ModernSetup, PreferencesFollowTheCursor) {
    struct row {
        uint32_t cursor;
        const char* title;
        const char* selected_tab;
        const char* confirm;
    };
    // The cursor may point one past the rows. With three rows, 3 is the start entry, which has its
    // own title and "Start" as the confirm hint; 0 and 1 show that row's label and "Next".
    const row table[] = {
        {3, "Let's go!", "Start Racing!", "Start"},
        {0, "Menus", "Menus", "Next"},
        {1, "Driving", "Driving", "Next"},
    };
    view_.screen = 3;
    for (const row& r : table) {
        view_.cursor = r.cursor;
        ASSERT_EQ(draw(), 1);
        // The three rows are followed by the start entry, so four tabs are expected whatever the
        // cursor is.
        const std::vector<std::string> labels = {"Menus", "Driving", "Sound", "Start Racing!"};
        ASSERT_EQ(watch::tabs.size(), labels.size());
        for (size_t i = 0; i < labels.size(); ++i) {
            EXPECT_EQ(watch::tabs[i].label, labels[i]);
            // Compares every tab, so a second tab left selected fails as well as a missing
            // selection.
            EXPECT_EQ(watch::tabs[i].selected != 0, labels[i] == r.selected_tab) << r.cursor << " " << i;
        }
        EXPECT_TRUE(watch::has_text(r.title)) << r.cursor;
        EXPECT_EQ(watch::hints, (std::vector<std::string>{"Change", r.confirm}));
    }
    // The last case left the cursor on a row, so the start entry's title must have gone with the
    // selection.
    EXPECT_FALSE(watch::has_text("Let's go!"));
}

// The status pill holds every line of its text, at any window size: one line on a 60-high pill,
// two on a 100-high one 1500 wide, and each further line 38 higher, growing away from the
// footer. The importer's refusal of a wrong dump, which names the SHA-1 it expects, is one line.
TEST_F(ModernSetup, StatusPillHoldsEveryLineOfItsText) {
    // The sentence has 48 characters, so the loop stops after nine of them, at 432. That is long
    // enough to need more than two lines.
    std::string long_status;
    while (long_status.size() < 400) long_status += "The conversion could not read this file at all. ";
    struct row {
        std::string status;
        int lines;  // 0: more than two
    };
    const row table[] = {
        {"Reading the file", 1},
        {"import requires the unmodified US revision 0 ROM (SHA-1 9d327c030c3e2d9007990518594f70c3340ac56f)", 1},
        {"cannot replace /home/a-player-with-a-long-name/.local/share/TOVA Tivel/Orvane/game.pack: the folder is "
         "on a drive that was removed while converting",
         2},
        {long_status, 0},
    };
    // Three different fits: 1920 x 1080 has scale 1, 1280 x 800 is limited by its width (2/3), and
    // 1366 x 768 by its height (about 0.711).
    const std::pair<int32_t, int32_t> sizes[] = {{1920, 1080}, {1280, 800}, {1366, 768}};
    view_.screen = 0;
    view_.tick = 900;  // entrance animations done
    for (const auto& size : sizes) {
        const float scale = std::min(size.first / 1920.0f, size.second / 1080.0f);
        // Reuses the full-size buffer with rows as wide as the new canvas; both smaller sizes fit
        // in it.
        ui_canvas_init(&canvas_, pixels_.data(), size.first, size.second, size.first);
        for (const row& r : table) {
            SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second) + " " + r.status);
            // The pill must have the same shape for an error as for an ordinary status.
            for (uint8_t error : {0, 1}) {
                view_.status = r.status.c_str();
                view_.status_error = error;
                ASSERT_EQ(draw(), 1);
                // The wrapped drawing of the whole status (its lines are drawn one by one after it).
                const auto text = std::find_if(watch::texts.begin(), watch::texts.end(), [&](const watch::text& t) {
                    // The same string may also be recorded by a single-line call, whose line
                    // height is 0, so the value alone would not be enough.
                    return t.value == r.status && t.line_height > 0.0f;
                });
                ASSERT_NE(text, watch::texts.end());
                // Must come before the lookup below, as subtracting 1 from an unsigned 0 would
                // give a huge index.
                ASSERT_GT(text->boxes_before, 0u);
                const watch::box& pill = watch::boxes[text->boxes_before - 1];
                // The line limit passed in must equal the lines drawn, so the caller has worked
                // out the count beforehand.
                EXPECT_EQ(text->lines, text->max_lines) << "every line of the text is drawn";
                if (r.lines) {
                    EXPECT_EQ(text->lines, r.lines);
                } else EXPECT_GT(text->lines, 2);
                // Three lines give 100 + 38 = 138 units, which is 92 pixels at a scale of 2/3.
                const float height = text->lines == 1 ? 60.0f : 100.0f + 38.0f * float(text->lines - 2);
                EXPECT_NEAR(pill.h, height * scale, 0.01f);
                // From two lines on, the width is fixed at 1500 units; a single line gets a
                // narrower pill.
                if (text->lines > 1) {
                    EXPECT_NEAR(pill.w, 1500.0f * scale, 0.01f);
                } else EXPECT_LT(pill.w, 1500.0f * scale);
                // The lines' baselines lie inside the pill, and the pill above the footer's band.
                const float last = text->y + text->line_height * float(text->lines - 1);
                // The first and last baselines stay at least 20 units from the pill's top and
                // bottom. Its lower edge stays 96 units above the canvas bottom, which is at most
                // y 736 on 1280 x 800.
                EXPECT_GE(text->y, pill.y + 20.0f * scale);
                EXPECT_LE(last, pill.y + pill.h - 20.0f * scale);
                EXPECT_LE(pill.y + pill.h, float(size.second) - 96.0f * scale);
                // On a 1500 wide pill this leaves at most 1438 units for the text.
                EXPECT_LE(text->max_width, pill.w - 62.0f * scale) << "the text keeps its margins";
            }
        }
    }
    // An empty status must not lead to a drawing call with an empty string.
    view_.status = "";
    draw();
    EXPECT_TRUE(std::none_of(watch::texts.begin(), watch::texts.end(), [](const watch::text& t) {
        return t.value.empty();
    }));
}

TEST_F(ModernSetup, BuildingBarSweepsWithTimeAlone) {
    view_.screen = 1;
    std::vector<std::vector<uint32_t>> frames;
    // Going back to 120 shows that the picture depends on the tick and not on how many frames were
    // drawn before.
    for (uint32_t tick : {120u, 140u, 120u}) {
        view_.tick = tick;
        // Each frame starts from the same background, so blending over an earlier frame cannot
        // cause a difference. The size is unchanged, so the canvas still points at these pixels.
        pixels_.assign(pixels_.size(), 0xFF000000u);
        ASSERT_EQ(draw(), 1);
        frames.push_back(pixels_);
    }
    EXPECT_NE(frames[0], frames[1]);
    EXPECT_EQ(frames[0], frames[2]);
}

}  // namespace
