// The course and records pages and the options overlay, drawn at 1920 x 1080 (one canvas pixel
// per design unit) into a recording canvas; their texts, panels, cup icons, scroll targets and
// list clips are watched at link time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "canvas/menu_names.h"
#include "canvas/ui_draw_list.h"
#include "frontend/gp_progress.h"
#include "hosts/time_trial_records.h"
#include "pack/native_image.h"
#include "ui/modern_menus_fixture.h"

namespace watch {
// The wrappers below record only while this is set. ModernCourse::draw sets it around its second
// render alone, so the warm-up frame leaves no entries.
bool on = false;
// One centred text as it was passed: its position, the size from its style and its alignment,
// before any opacity is applied.
struct text {
    std::string s;
    float x, y, size;
    int align;
};
// Panels store position and size here, but clips store two corners. For a clip, w and h are
// therefore its right and bottom edges.
struct box {
    float x, y, w, h;
};
// What the page asked mm_follow for, not the smoothed value it got back, so scroll targets can be
// checked without waiting for the movement.
struct follow {
    int slot;
    int32_t key;
    float target;
};
std::vector<text> texts;
std::vector<box> panels;
std::vector<box> clips;
std::vector<std::pair<uint32_t, float>> fits;  // image id, centre x
std::vector<follow> follows;
std::vector<std::string> wrapped;
// Clears the lists but leaves `on` alone.
void reset() {
    texts.clear();
    panels.clear();
    clips.clear();
    fits.clear();
    follows.clear();
    wrapped.clear();
}
// Returns the first text equal to the whole string, or null. The pointer goes into `texts` and is
// good until the next draw clears it.
const text* find(const std::string& s) {
    for (const text& t : texts)
        if (t.s == s) return &t;
    return nullptr;
}
bool has(const std::string& s) { return find(s) != nullptr; }
}  // namespace watch

extern "C" {
// The linker's --wrap option sends calls of a symbol to __wrap_ plus its name, and __real_ plus
// the name reaches the real function. The symbols are C++ mangled names, so the wrappers need C
// linkage and must spell out the exact parameter types. Changing a signature changes the mangled
// name, and the wrapper and the link option must then change with it. Calls inside the object file
// that defines the function are not redirected.
void __real__Z21ui_text_draw_centeredP9ui_canvasPK18ui_text_style_infoiPKcfff(ui_canvas*, const ui_text_style_info*,
                                                                              int, const char*, float, float, float);
void __wrap__Z21ui_text_draw_centeredP9ui_canvasPK18ui_text_style_infoiPKcfff(ui_canvas* canvas,
                                                                              const ui_text_style_info* style, int align,
                                                                              const char* text, float x, float y,
                                                                              float opacity) {
    // A null text is passed on but not recorded, because a std::string cannot be built from null.
    if (watch::on && text) watch::texts.push_back({text, x, y, style->size, align});
    __real__Z21ui_text_draw_centeredP9ui_canvasPK18ui_text_style_infoiPKcfff(canvas, style, align, text, x, y, opacity);
}
void __real__Z8mm_panelP10mm_contextffffff(mm_context*, float, float, float, float, float, float);
void __wrap__Z8mm_panelP10mm_contextffffff(mm_context* c, float x, float y, float w, float h, float r, float o) {
    if (watch::on) watch::panels.push_back({x, y, w, h});
    __real__Z8mm_panelP10mm_contextffffff(c, x, y, w, h, r, o);
}
int __real__Z12mm_image_fitP10mm_contextjjfffff(mm_context*, uint32_t, uint32_t, float, float, float, float, float);
int __wrap__Z12mm_image_fitP10mm_contextjjfffff(mm_context* c, uint32_t id, uint32_t flags, float x, float y, float w,
                                                float h, float o) {
    // Drawn first because only images that really appeared are recorded; one the pack lacks leaves
    // no entry.
    const int drawn = __real__Z12mm_image_fitP10mm_contextjjfffff(c, id, flags, x, y, w, h, o);
    if (watch::on && drawn) watch::fits.push_back({id, x});
    return drawn;
}
float __real__Z9mm_followP10mm_contextiiff(mm_context*, int, int32_t, float, float);
float __wrap__Z9mm_followP10mm_contextiiff(mm_context* c, int slot, int32_t key, float target, float rate) {
    // Recorded before the call, so the list holds the target even when the value is still moving
    // towards it.
    if (watch::on) watch::follows.push_back({slot, key, target});
    return __real__Z9mm_followP10mm_contextiiff(c, slot, key, target, rate);
}
void __real__Z14ui_canvas_clipP9ui_canvasiiii(ui_canvas*, int32_t, int32_t, int32_t, int32_t);
void __wrap__Z14ui_canvas_clipP9ui_canvasiiii(ui_canvas* canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // Stores the corners as x0, y0, x1, y1 in a box; the tests read the bottom edge from h.
    if (watch::on) watch::clips.push_back({float(x0), float(y0), float(x1), float(y1)});
    __real__Z14ui_canvas_clipP9ui_canvasiiii(canvas, x0, y0, x1, y1);
}
int __real__Z20ui_text_draw_wrappedP9ui_canvasPK18ui_text_style_infoiiPKcfffff(ui_canvas*, const ui_text_style_info*,
                                                                               int, int, const char*, float, float,
                                                                               float, float, float);
int __wrap__Z20ui_text_draw_wrappedP9ui_canvasPK18ui_text_style_infoiiPKcfffff(ui_canvas* canvas,
                                                                               const ui_text_style_info* style,
                                                                               int lines, int align, const char* text,
                                                                               float x, float y, float w, float lh,
                                                                               float o) {
    if (watch::on && text) watch::wrapped.push_back(text);
    return __real__Z20ui_text_draw_wrappedP9ui_canvasPK18ui_text_style_infoiiPKcfffff(canvas, style, lines, align,
                                                                                      text, x, y, w, lh, o);
}
}

namespace {

using menu_ptr = modern_menu_ptr;

// Takes every command and keeps nothing. The canvas has no pixels, and the tests read the watch
// lists instead.
int32_t accept(void*, const ui_draw_command*) { return 1; }

const char* const group_names[2] = {"Sky Worlds", "Deep Trails"};

// Supplies flows on a chosen page and draws them with the watch lists on. The flow, the pack and
// the course sets come from the base fixture.
class ModernCourse : public ModernMenusTest {
protected:
    void SetUp() override {
        ModernMenusTest::SetUp();
        // The watch lists are global and outlive a test, so each test starts with them off and
        // empty.
        watch::on = false;
        watch::reset();
    }
    void TearDown() override { watch::on = false; }

    // A flow on a page with the entry animations done (a first frame 60 ticks earlier).
    orvane_frontend_flow page(uint32_t page, uint8_t mode, uint8_t view) const {
        // A copy, so a test can change its flow without touching the fixture's.
        orvane_frontend_flow f = *flow_;
        f.page = page;
        f.mode = mode;
        f.course_view = view;
        // High enough for draw() to take 60 off for its earlier frame.
        f.frame = 5000;
        f.transition_timer = 0;
        return f;
    }
    // Appends a course set to the flow's configuration.
    void add_set(orvane_frontend_flow& f, uint32_t id, uint8_t cup, uint8_t slot) {
        // The entry goes into the fixture's array, while the count grows only in this flow. A new
        // flow from page() therefore starts at the old count and overwrites the same places. The
        // array's size is not checked here.
        configured_.sets[f.config.course_set_count] = {id, cup, slot, 1};
        f.config.course_set_count += 1;
    }
    // Draws the frame, watching only its last drawing; 1 when drawn.
    int draw(const orvane_frontend_flow& f, const orvane_time_trial_records* records = nullptr,
             const modern_menu_options_view* options = nullptr, const orvane_gp_progress* progress = nullptr,
             modern_menu_course_preview_fn preview = nullptr) {
        // A new menu for each draw, so no page clock or followed value is left over from the case
        // before.
        menu_ptr menu(modern_menu_create());
        ui_canvas_sink sink{nullptr, accept, 0};
        ui_canvas canvas;
        ui_canvas_init(&canvas, nullptr, 1920, 1080, 1920);
        // The canvas has no pixels, so the sink must be bound before the first render.
        ui_canvas_bind_sink(&canvas, &sink);
        modern_menu_frame frame{};
        frame.pack = &file_->view;
        frame.course_records = records;
        frame.options_view = options;
        frame.gp_progress = progress;
        frame.course_preview = preview;
        orvane_frontend_flow early = f;
        early.frame = f.frame - 60;
        frame.flow = &early;
        // Starts the page clock 60 ticks before the frame that counts. Without it the second
        // render would be the page's first and would catch its entry animation at the start.
        modern_menu_render(menu.get(), &frame, &canvas);
        frame.flow = &f;
        // Cleared here rather than after the render, so the lists stay readable once draw() has
        // returned.
        watch::reset();
        watch::on = true;
        const int drawn = modern_menu_render(menu.get(), &frame, &canvas);
        watch::on = false;
        return drawn;
    }
};

// n cups of group 0 open for Time Trial, each with `courses` courses.
std::vector<orvane_mesh_cup_row> mesh_rows(uint32_t n, uint32_t courses, const char* first_name) {
    // The rows start zeroed: no name, group 0 and nothing unlisted. n must be at least 1, because
    // the name goes to row 0.
    std::vector<orvane_mesh_cup_row> rows(n);
    for (uint32_t i = 0; i < n; ++i) {
        rows[i].course_count = uint8_t(courses);
        for (uint32_t k = 0; k < courses; ++k) {
            // Each cup has a range of 8 ids, so up to 8 courses do not collide: cup 0 starts at
            // 0x700 and cup 1 at 0x708.
            rows[i].course_ids[k] = 0x700 + 8 * i + k;
            rows[i].course_modes[k] = ORVANE_MESH_TIME_TRIAL;
        }
    }
    rows[0].name = first_name;
    return rows;
}

TEST_F(ModernCourse, MeshCupTabsShowTheFirstWordAndNumberUnnamedCups) {
    struct name_case {
        const char* name;  // of the first cup
        uint8_t groups[4];
        uint8_t current;
        std::vector<std::string> tabs;
        const char* title;
    };
    // A tab shows the name up to its first space. " Lone Peak" starts with one, which would leave
    // nothing, so the whole name is shown. An unnamed cup has "Cup" on its tab and its number in
    // the title.
    const name_case cases[] = {
        {"Zephyr Storm Cup", {0, 0, 0, 0}, 0, {"Zephyr", "Cup"}, "Zephyr Storm Cup"},
        {" Lone Peak", {0, 0, 0, 0}, 0, {" Lone Peak", "Cup"}, " Lone Peak"},
        // Unnamed cups are numbered within their group: the first row belongs to another one.
        {nullptr, {1, 0, 0, 0}, 1, {"Cup"}, "Cup 1"},
        {nullptr, {1, 0, 0, 0}, 2, {"Cup"}, "Cup 2"},
        {nullptr, {1, 0, 0, 0}, 3, {"Cup"}, "Cup 3"},
    };
    for (const name_case& nc : cases) {
        std::vector<orvane_mesh_cup_row> rows = mesh_rows(4, 2, nc.name);
        for (uint32_t i = 0; i < 4; ++i) rows[i].group = nc.groups[i];
        orvane_frontend_flow f = page(ORVANE_PAGE_COURSE, 1, 0);
        ASSERT_EQ(orvane_frontend_flow_set_mesh_cups(&f, rows.data(), rows.size(), group_names, nullptr, 2), 1);
        // Counted from 1 here, while the rows count groups from 0. So mesh_group 1 selects the
        // rows with group 0.
        f.mesh_group = 1;
        // Indexes all rows, not those of the group. With row 0 in another group, row 1 is that
        // group's first cup and is titled "Cup 1".
        f.mesh_cup = nc.current;
        ASSERT_EQ(draw(f), 1);
        for (const std::string& tab : nc.tabs) EXPECT_TRUE(watch::has(tab)) << tab;
        const watch::text* title = nullptr;
        // Matched by height as well, since " Lone Peak" is drawn on its tab too and only the title
        // stands at y 474.
        for (const watch::text& t : watch::texts)
            if (t.s == nc.title && t.y == 474.0f) title = &t;
        ASSERT_NE(title, nullptr) << nc.title;
        EXPECT_FLOAT_EQ(title->size, 50.0f) << nc.title;
        EXPECT_FLOAT_EQ(title->x, 130.0f);
        // The tabs of the group only: three or four.
        const auto tabs = std::count_if(watch::texts.begin(), watch::texts.end(), [](const watch::text& t) {
            // Tab labels are centred near y 336 and end left of x 1100; this keeps other texts at
            // that height out of the count.
            return std::fabs(t.y - 336.0f) < 12.0f && t.x < 1100.0f;
        });
        EXPECT_EQ(tabs, nc.groups[0] == 0 ? 4 : 3) << nc.title;
    }
}

TEST_F(ModernCourse, MeshTabsShareTheRowAndRowsShareTheHeight) {
    struct size_case {
        uint32_t cups, courses;
        float tab, pitch, number_size;
    };
    // Tabs share 960 units with gaps of 18 and are at most 168 wide: (960 - 11 * 18) / 12 = 63.5
    // for 12 cups, while 3 cups would get 308 and stop at 168. Rows share 384 units and are at
    // most 96 apart: 384 / 5 = 76.8. The number's size is 0.45 of the bar, which is 14 less than
    // the pitch: 62.8 * 0.45 = 28.26.
    const size_case cases[] = {{12, 5, 63.5f, 76.8f, 28.26f}, {3, 4, 168.0f, 96.0f, 36.9f}, {1, 8, 168.0f, 48.0f, 15.3f}};
    for (const size_case& sc : cases) {
        std::vector<orvane_mesh_cup_row> rows = mesh_rows(sc.cups, sc.courses, nullptr);
        orvane_frontend_flow f = page(ORVANE_PAGE_COURSE, 1, 1);
        ASSERT_EQ(orvane_frontend_flow_set_mesh_cups(&f, rows.data(), rows.size(), group_names, nullptr, 1), 1);
        f.mesh_group = 1;
        f.mesh_cup = 0;
        f.course = 0;
        ASSERT_EQ(draw(f), 1);
        // The last tab is centred in its place.
        float last = 0.0f;
        // Every tab is labelled "Cup", so the one furthest right is the last.
        for (const watch::text& t : watch::texts)
            if (t.s == "Cup" && std::fabs(t.y - 336.0f) < 12.0f) last = std::max(last, t.x);
        // For 12 cups this is 120 + 11 * 81.5 + 31.75 = 1048.25.
        EXPECT_NEAR(last, 120.0f + float(sc.cups - 1) * (sc.tab + 18.0f) + sc.tab / 2.0f, 0.01f) << sc.cups;
        const float bar = sc.pitch - 14.0f;
        for (uint32_t r = 0; r < sc.courses; ++r) {
            const std::string number = std::to_string(r + 1);
            const watch::text* t = nullptr;
            // The x of 174 tells the row's number from the same digits drawn elsewhere on the
            // page.
            for (const watch::text& candidate : watch::texts)
                if (candidate.s == number && std::fabs(candidate.x - 174.0f) < 0.01f) t = &candidate;
            ASSERT_NE(t, nullptr) << sc.courses << " row " << r;
            // The number sits in the middle of its bar. With 5 courses the first bar is 62.8 high,
            // which puts the first number at 551.4.
            EXPECT_NEAR(t->y, 520.0f + float(r) * sc.pitch + bar / 2.0f, 0.01f);
            EXPECT_NEAR(t->size, sc.number_size, 0.01f);
        }
    }
}

TEST_F(ModernCourse, ImportedLabelsAndCustomCupPlaces) {
    orvane_frontend_flow f = page(ORVANE_PAGE_COURSE, 1, 1);
    // Custom cups count from 11, so cups 11 and 13 take the first and third places and 12 leaves a
    // gap between them.
    add_set(f, 990, 11, 0);
    add_set(f, 991, 13, 0);
    f.cup = 11;
    f.course = 0;
    ASSERT_EQ(draw(f), 1);
    // Only the open custom cups 11 and 13 have tabs, in the first and third places.
    std::vector<float> places;
    for (const auto& fit : watch::fits) places.push_back(fit.second);
    // An icon may be drawn more than once at one centre. std::unique drops only neighbours, so the
    // places are sorted first.
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    ASSERT_EQ(places.size(), 2u);
    EXPECT_NEAR(places[0], 204.0f, 0.01f);
    // Places are 190 apart, so the third is at 204 + 2 * 190 = 584.
    EXPECT_NEAR(places[1], 584.0f, 0.01f);
    EXPECT_TRUE(watch::has("Custom Cup 1"));
    // A course without name or name plate shows its id; rows without a course show "---".
    EXPECT_GE(std::count_if(watch::texts.begin(), watch::texts.end(), [](const watch::text& t) { return t.s == "Course 990"; }), 2);
    // The cup has one course, in slot 0, and its other three rows are empty.
    EXPECT_EQ(std::count_if(watch::texts.begin(), watch::texts.end(), [](const watch::text& t) { return t.s == "---"; }), 3);
    // Named courses show their names; a row of a base cup with a plate shows no text.
    orvane_frontend_flow named = page(ORVANE_PAGE_COURSE, 1, 1);
    // Written after page() made its copy, yet it still counts: the flow refers to the fixture's
    // course sets and does not hold its own.
    configured_.sets[0].course_id = 24;
    ASSERT_EQ(draw(named), 1);
    EXPECT_TRUE(watch::has("Orla Circuit"));
    EXPECT_FALSE(watch::has("Course 2"));
    EXPECT_FALSE(watch::has("---"));
}

// A course set whose cups are all locked says so on its tab; the shoulder keys beside the tabs
// are dimmed when they have no other set to go to.
TEST_F(ModernCourse, ALockedCourseSetSaysItIsLocked) {
    for (const bool open : {false, true}) {
        orvane_frontend_flow f = page(ORVANE_PAGE_COURSE, 1, 0);
        add_set(f, 980, 5, 0);
        // This one entry decides whether the extra set is open. The course is added either way, so
        // the label depends on access and not on an empty cup.
        f.extra_cup_access[2] = open ? 1 : 0;
        ASSERT_EQ(draw(f), 1);
        EXPECT_TRUE(watch::has("Quorrel")) << open;
        EXPECT_EQ(watch::has("Extra (locked)"), !open);
        // has() compares whole strings, so "Extra (locked)" does not count as "Extra".
        EXPECT_EQ(watch::has("Extra"), open);
    }
}

TEST_F(ModernCourse, GhostPromptFitsItsChoices) {
    orvane_time_trial_records records{};
    records.course = 1;
    // Counted in ticks: 7380 / 59.7275 = 123.56 seconds.
    records.ghost_time = 7380;  // 2'03"56
    records.received[1].time = 0;
    struct prompt_case {
        uint8_t choices, cursor;
        float top, height;
        std::vector<std::string> present, absent;
    };
    // ghost_choices is a set of bits: bit 0 is the own ghost, bits 1 and 2 the received ones. 5
    // therefore offers the own ghost and received ghost 2, without received ghost 1. The cursor
    // names the choice, 2, and not its row on the panel. With no choices the panel is lower and
    // offers a plain start.
    const prompt_case cases[] = {
        {0, 0, 280, 320, {"Ready to race?", "No ghost saved for this course yet.", "Start"}, {"Your ghost", "OK"}},
        {5, 2, 230, 520, {"Race a ghost", "Your ghost", "2'03\"56", "Received ghost 2"}, {"Received ghost 1", "Ready to race?"}},
    };
    for (const prompt_case& pc : cases) {
        orvane_frontend_flow f = page(ORVANE_PAGE_COURSE, 1, 2);
        f.ghost_choices = pc.choices;
        f.ghost_cursor = pc.cursor;
        ASSERT_EQ(draw(f, &records), 1);
        ASSERT_FALSE(watch::panels.empty());
        // The prompt lies over the page, so its panel is the last one drawn.
        const watch::box& panel = watch::panels.back();
        // 900 wide and centred: (1920 - 900) / 2 = 510.
        EXPECT_FLOAT_EQ(panel.x, 510.0f);
        EXPECT_FLOAT_EQ(panel.y, pc.top);
        EXPECT_FLOAT_EQ(panel.w, 900.0f);
        EXPECT_FLOAT_EQ(panel.h, pc.height);
        for (const std::string& s : pc.present) EXPECT_TRUE(watch::has(s)) << s;
        for (const std::string& s : pc.absent) EXPECT_FALSE(watch::has(s)) << s;
    }
    // The second listed choice is the second row, 104 lower.
    const watch::text* second = watch::find("Received ghost 2");
    ASSERT_NE(second, nullptr);
    // Panel top 230, first row 150 below it, one row of 104, and 45 to the middle of the row,
    // which makes 529.
    EXPECT_FLOAT_EQ(second->y, 230.0f + 150.0f + 104.0f + 45.0f);
}

TEST_F(ModernCourse, GrandPrixShowsTrophyAndRankOfTheClass) {
    struct progress_case {
        uint8_t cup, engine_class, trophy, rank;
        std::vector<uint32_t> images;  // besides the cup icons
    };
    // Trophy pictures are 16 ids apart from 0x23A00, so trophy 2 is 0x23A20. Rank pictures follow
    // 0x23900 directly, so rank 7 is 0x23907. Trophy 3 and rank 8 are past the last picture and
    // show nothing.
    const progress_case cases[] = {
        {0, 0, 0, 1, {0x23A00, 0x23901}},  // gold, second
        {1, 2, 2, 7, {0x23A20, 0x23907}},  // bronze, eighth
        {0, 1, 3, 8, {}},                  // neither
    };
    for (const progress_case& pc : cases) {
        orvane_gp_progress progress;
        // Fills every entry with 255, which shows no picture. A trophy or rank read from the wrong
        // cup or class would then be missing from the result.
        std::memset(&progress, 0xFF, sizeof progress);
        progress.trophies[0][pc.cup][pc.engine_class] = pc.trophy;
        progress.ranks[0][pc.cup][pc.engine_class] = pc.rank;
        orvane_frontend_flow f = page(ORVANE_PAGE_COURSE, 0, 0);
        f.cup = pc.cup;
        f.engine_class = pc.engine_class;
        // 11200 is a multiple of 16 * 7.
        f.frame = 16 * 7 * 100;  // trophy animation frame 0
        ASSERT_EQ(draw(f, nullptr, nullptr, &progress), 1);
        // Cup icons have lower ids and are left out. The order is compared too: the trophy is
        // drawn before the rank.
        std::vector<uint32_t> images;
        for (const auto& fit : watch::fits)
            if (fit.first >= 0x23900) images.push_back(fit.first);
        EXPECT_EQ(images, pc.images) << int(pc.cup);
    }
    // Without progress nothing is shown.
    orvane_frontend_flow f = page(ORVANE_PAGE_COURSE, 0, 0);
    ASSERT_EQ(draw(f), 1);
    EXPECT_TRUE(std::none_of(watch::fits.begin(), watch::fits.end(), [](const auto& fit) { return fit.first >= 0x23900; }));
}

// Stands in for the host's course preview. It has a picture for course 0x701 alone, the second
// course of the first cup, and returns 0 for the others.
int preview_found(void*, uint32_t course, orvane_native_image* out) {
    // Static because `out` keeps pointing at the pixels after the function has returned.
    static const uint32_t pixels[8] = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u,
                                       0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};
    if (course != 0x701) return 0;
    *out = orvane_native_image{};
    out->pixels = reinterpret_cast<const uint8_t*>(pixels);
    out->width = 4;
    out->height = 2;
    return 1;
}

TEST_F(ModernCourse, MeshPreviewFallsBackToExploreOrNoPreview) {
    struct preview_case {
        uint8_t course;
        bool callback;
        const char* shown;  // null: the picture
    };
    // Course 1 has a picture, but only with the callback. Course 0 is refused by the callback.
    // Course 2 is explore-only, which is shown whether or not there is a callback.
    const preview_case cases[] = {{1, true, nullptr}, {1, false, "No preview"}, {0, true, "No preview"}, {2, true, "Explore only"}, {2, false, "Explore only"}};
    for (const preview_case& pc : cases) {
        std::vector<orvane_mesh_cup_row> rows = mesh_rows(1, 3, "Drift");
        // One bit per course: bit 2 marks the third as explore-only.
        rows[0].unlisted = 1u << 2;
        orvane_frontend_flow f = page(ORVANE_PAGE_COURSE, 1, 1);
        ASSERT_EQ(orvane_frontend_flow_set_mesh_cups(&f, rows.data(), rows.size(), group_names, nullptr, 1), 1);
        f.mesh_group = 1;
        f.course = pc.course;
        ASSERT_EQ(draw(f, nullptr, nullptr, nullptr, pc.callback ? preview_found : nullptr), 1);
        // A null `shown` stands for the picture, and then neither text may appear.
        EXPECT_EQ(watch::has("No preview"), pc.shown && std::string(pc.shown) == "No preview") << int(pc.course);
        EXPECT_EQ(watch::has("Explore only"), pc.shown && std::string(pc.shown) == "Explore only") << int(pc.course);
        // An explore-only course offers exploring on the confirm button.
        EXPECT_EQ(std::count_if(watch::texts.begin(), watch::texts.end(),
                                [](const watch::text& t) { return t.s == "Explore"; }),
                  pc.course == 2 ? 2 : 1);
        EXPECT_TRUE(watch::has("Sky Worlds"));
    }
}

TEST_F(ModernCourse, FootersFollowModeAndSubState) {
    struct footer_case {
        uint8_t mode, view;
        std::vector<std::string> present, absent;
    };
    // In the cup view, 0, the confirm button says "OK". In the course view, 1, modes 0 and 3 start
    // from there and show "Start", while mode 1 still shows "OK" because its ghost prompt comes
    // next.
    const footer_case cases[] = {
        {0, 0, {"Back", "OK", "Choose"}, {"Start", "Start this cup?"}},
        {0, 1, {"Start", "Start this cup?"}, {"OK"}},
        {1, 1, {"OK", "Choose"}, {"Start"}},
        {3, 1, {"Start"}, {"OK"}},
    };
    for (const footer_case& fc : cases) {
        orvane_frontend_flow f = page(ORVANE_PAGE_COURSE, fc.mode, fc.view);
        // Mode 3 is Battle, whose courses are looked up in cup 10 here.
        f.cup = fc.mode == 3 ? 10 : 0;
        ASSERT_EQ(draw(f), 1);
        for (const std::string& s : fc.present) EXPECT_TRUE(watch::has(s)) << int(fc.mode) << "/" << int(fc.view) << " " << s;
        for (const std::string& s : fc.absent) EXPECT_FALSE(watch::has(s)) << int(fc.mode) << "/" << int(fc.view) << " " << s;
        // Without 3D groups there is neither a course-set row nor its hint.
        EXPECT_FALSE(watch::has("Course set"));
        EXPECT_FALSE(watch::has("Quorrel"));
    }
}

TEST_F(ModernCourse, RecordsListScrollsToKeepTheHighlightInView) {
    // Named courses in cups 1 to 4 after the fixture's four of cup 0.
    static const uint32_t named[16] = {24, 25, 29, 27, 32, 37, 38, 31, 28, 40, 33, 26, 36, 34, 30, 35};
    struct scroll_case {
        uint8_t cup, course;
        uint32_t named_count;
        size_t listed;
        float target;
    };
    // The target is max(0, i - 5) for the highlighted row i, which keeps up to five rows above it.
    // Cup 1, course 2 is row 4 + 2 = 6 and gives 1; the last of twenty is row 19 and gives 14. A
    // highlight that is not listed counts as i = n, so sixteen rows give 11.
    const scroll_case cases[] = {
        {1, 2, 16, 20, 1.0f},   // the seventh of twenty
        {0, 2, 16, 20, 0.0f},   // the third
        {4, 3, 16, 20, 14.0f},  // the last
        {4, 0, 12, 16, 11.0f},  // not listed: max(0, n - 5)
        {0, 0, 0, 4, 0.0f},
    };
    for (const scroll_case& sc : cases) {
        orvane_frontend_flow f = page(ORVANE_PAGE_RECORDS, 1, 2);
        // Four courses a cup: i = 5 becomes cup 2, slot 1. With 12 names cup 4 stays empty, which
        // is why its course is not listed in the fourth case.
        for (uint32_t i = 0; i < sc.named_count; ++i) add_set(f, named[i], uint8_t(1 + i / 4), uint8_t(i % 4));
        f.cup = sc.cup;
        f.course = sc.course;
        uint8_t list[20];
        // Room for five cups of four courses, the most these cases list.
        ASSERT_EQ(orvane_frontend_flow_records_list(&f, list), sc.listed);
        ASSERT_EQ(draw(f), 1);
        const auto at = std::find_if(watch::follows.begin(), watch::follows.end(),
                                     [](const watch::follow& w) { return w.slot == 4; });
        ASSERT_NE(at, watch::follows.end());
        EXPECT_FLOAT_EQ(at->target, sc.target) << int(sc.cup) << "/" << int(sc.course);
        EXPECT_EQ(at->key, 9);
        // Rows above design y 100 or below 1000 are skipped; the rest are clipped to 196..924.
        for (uint32_t j = 4; j < 4 + sc.named_count; ++j) {
            // The first four rows are the fixture's own courses, so row j shows named[j - 4].
            const char* name = orvane_menu_course_name(named[j - 4]);
            // With target 1, row 8 stands at 928 and is drawn, while row 9 would stand at 1032 and
            // is skipped.
            const float y = 200.0f + 104.0f * (float(j) - sc.target);
            EXPECT_EQ(watch::has(name), y >= 100.0f && y <= 1000.0f) << j << " at " << y;
        }
        const bool clipped = std::any_of(watch::clips.begin(), watch::clips.end(), [](const watch::box& b) {
            // h holds the clip's bottom edge here, not its height.
            return b.y == 196.0f && b.h == 924.0f;
        });
        EXPECT_TRUE(clipped);
        EXPECT_TRUE(watch::has("Loading records..."));
    }
    // A cup set without open courses lists nothing.
    orvane_frontend_flow f = page(ORVANE_PAGE_RECORDS, 1, 2);
    f.cup = 5;
    // Cup 5 belongs to the extra set, and without this access the set has no course to list.
    f.extra_cup_access[2] = 0;
    uint8_t list[20];
    ASSERT_EQ(orvane_frontend_flow_records_list(&f, list), 0u);
    ASSERT_EQ(draw(f), 1);
    EXPECT_TRUE(watch::has("No courses to show."));
}

TEST_F(ModernCourse, RecordsShowTimesSlotsAndConfirmations) {
    orvane_time_trial_records records{};
    records.course = 1;
    records.board_valid = 1;
    // Board times are in hundredths of a second, unlike ghost times: 12345 is 2'03"45. Entries 0
    // to 4 are the places and entry 5 is the lap.
    for (uint32_t v = 0; v < 6; ++v) records.board[v] = {0x10u + v, uint16_t(v == 0 ? 12345 : 100 * v), 0, 0};
    // Replaces the loop's second entry. 6000 hundredths are 1'00"00, and character 3 is shown as
    // "Orla".
    records.board[1] = {0, 6000, 0, 3};  // a personal best by character 3
    records.ghost_status = 0;
    records.ghost_time = 0;
    // Status 2 makes the slot "Empty" although a time is present, so the status has to be looked
    // at before the time.
    records.received[0] = {2, {}, 500, 0};  // a time, but not a valid ghost
    // Ghost times are in ticks: 8100 / 59.7275 = 135.61 seconds, shown as 2'15"61.
    records.received[1] = {0, {}, 8100, 0};
    struct records_case {
        uint8_t view, option;
        std::vector<std::string> present, absent;
    };
    // The view is the step on the page: 2 the times, 3 erasing them, 4 the ghost slots, 5 erasing
    // a ghost, 6 receiving one. The option is the highlighted slot, so in view 4 the own ghost
    // offers "Export" and a received slot "Receive", and in view 5 it picks the question.
    const records_case cases[] = {
        {2, 0, {"Best times", "2'03\"45", "1'00\"00", "Orla", "Lap", "Back", "Erase", "Course set", "Ghosts"}, {"Cancel"}},
        {3, 0, {"Erase this course's records?", "Times and the ghost are removed.", "No", "Yes", "Cancel", "Confirm"}, {}},
        {4, 0, {"Ghost slots", "Your ghost", "Received 1", "Received 2", "Empty", "2'15\"61", "Export"}, {"Receive"}},
        {4, 1, {"Receive"}, {"Export"}},
        {5, 0, {"Erase your ghost?", "Your times are kept."}, {"Erase this received ghost?"}},
        {5, 2, {"Erase this received ghost?"}, {"Erase your ghost?"}},
        {6, 1, {"Receive a ghost file?", "Loads the ghost file from the save folder."}, {}},
    };
    for (const records_case& rc : cases) {
        orvane_frontend_flow f = page(ORVANE_PAGE_RECORDS, 1, rc.view);
        f.cup = 0;
        f.course = 0;
        // Must equal records.course, or the page treats the records as not loaded yet; the end of
        // this test sets it to 2 to show that.
        f.race_course_id = 1;
        f.records_option = rc.option;
        ASSERT_EQ(draw(f, &records), 1);
        for (const std::string& s : rc.present) EXPECT_TRUE(watch::has(s)) << int(rc.view) << " " << s;
        for (const std::string& s : rc.absent) EXPECT_FALSE(watch::has(s)) << int(rc.view) << " " << s;
    }
    // The lap row stands 30 below the regular spacing; the received slot 1 is "Empty" (status 2).
    orvane_frontend_flow f = page(ORVANE_PAGE_RECORDS, 1, 2);
    f.race_course_id = 1;
    ASSERT_EQ(draw(f, &records), 1);
    const watch::text* lap = watch::find("Lap");
    ASSERT_NE(lap, nullptr);
    // 340 + 5 * 92 + 30 = 830, while the fifth place stands at 708.
    EXPECT_FLOAT_EQ(lap->y, 340.0f + 92.0f * 5.0f + 30.0f);
    EXPECT_FLOAT_EQ(watch::find("5.")->y, 340.0f + 92.0f * 4.0f);
    f.course_view = 4;
    ASSERT_EQ(draw(f, &records), 1);
    // "Empty" can appear for more than one slot, so its height of 512 picks out the first received
    // one.
    EXPECT_TRUE(std::any_of(watch::texts.begin(), watch::texts.end(),
                            [](const watch::text& t) { return t.s == "Empty" && t.y == 512.0f; }));
    // Records of another course are still loading.
    f.course_view = 2;
    f.race_course_id = 2;
    ASSERT_EQ(draw(f, &records), 1);
    EXPECT_TRUE(watch::has("Loading records..."));
    EXPECT_FALSE(watch::has("2'03\"45"));
}

// Builds a view with rows labelled r0, r1 and so on and values v0, v1 and so on. `rows` may be 24
// at most, the number of labels. The cursor is not checked, so a test can put it past the last
// row.
modern_menu_options_view options(uint32_t tab, uint32_t rows, uint32_t cursor) {
    modern_menu_options_view view{};
    view.tab = tab;
    view.row_count = rows;
    view.cursor = cursor;
    // Static because the rows keep pointers to the labels after this function returns.
    static const char* const labels[24] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7",
                                           "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15",
                                           "r16", "r17", "r18", "r19", "r20", "r21", "r22", "r23"};
    for (uint32_t i = 0; i < rows; ++i) {
        view.rows[i].label = labels[i];
        std::snprintf(view.rows[i].value, sizeof view.rows[i].value, "v%u", i);
        view.rows[i].help = "help text";
        view.rows[i].adjustable = 1;
    }
    return view;
}

TEST_F(ModernCourse, OptionsScrollAndClipToTheirVisibleRows) {
    struct options_case {
        uint32_t tab, rows, cursor;
        float target, list_top, list_bottom;
        bool help;
    };
    // Rows are 84 high: 276 to 780 holds six, and 214 to 802 holds seven. One row stays in view
    // below the cursor until the end of the list, so with six visible the target is cursor - 4,
    // held between 0 and rows - 6. For 12 rows and cursor 7 it is 3; for 10 rows and cursor 9 it
    // is 5, held at 4. With seven visible it is cursor - 5, at most rows - 7.
    const options_case cases[] = {
        {1, 6, 5, 0, 276, 780, true},   // fits: no scrolling
        {1, 10, 9, 4, 276, 780, true},  // rows 4 to 9 visible
        {3, 10, 3, 0, 276, 780, true},
        {3, 12, 7, 3, 276, 780, true},   // the cursor one row above the bottom edge
        {6, 11, 10, 4, 214, 802, true},  // seven rows on the single page
        {6, 11, 3, 0, 214, 802, true},
        {6, 11, 6, 1, 214, 802, true},
        {1, 10, 10, 4, 276, 780, false},  // a cursor past the rows: no help
    };
    for (const options_case& oc : cases) {
        const modern_menu_options_view view = options(oc.tab, oc.rows, oc.cursor);
        orvane_frontend_flow f = page(ORVANE_PAGE_TITLE_MENU, 0, 0);
        ASSERT_EQ(draw(f, nullptr, &view), 1);
        const auto at = std::find_if(watch::follows.begin(), watch::follows.end(),
                                     [](const watch::follow& w) { return w.slot == 6; });
        ASSERT_NE(at, watch::follows.end());
        EXPECT_FLOAT_EQ(at->target, oc.target) << oc.tab << " " << oc.rows << " " << oc.cursor;
        // The key changes with the tab, so the list jumps to its place on a tab change instead of
        // sliding from the last tab's position.
        EXPECT_EQ(at->key, int32_t(oc.tab) + 100);
        const bool clipped = std::any_of(watch::clips.begin(), watch::clips.end(), [&](const watch::box& b) {
            return b.y == oc.list_top && b.h == oc.list_bottom;
        });
        EXPECT_TRUE(clipped) << oc.tab;
        // The help of the highlighted row is the wrapped text here, so an empty list means no help
        // was drawn.
        EXPECT_EQ(!watch::wrapped.empty(), oc.help);
        // Tab 6 is a single page without the row of categories, which also gives it the taller
        // list.
        EXPECT_EQ(watch::has("Game"), oc.tab != 6);
        EXPECT_FALSE(watch::has("Single Player"));  // instead of the page
    }
}

TEST_F(ModernCourse, OptionsFooterValuesAndOtherTabs) {
    struct face_case {
        uint32_t tab;
        uint8_t capture;
        std::vector<std::string> present, absent;
    };
    // Tab 2 binds keys: it offers "Rebind", and during a capture the highlighted value v1 gives
    // way to "Press a key...". Tab 4 shows its notice instead of rows, and tab 5 draws its
    // category but neither rows nor a footer hint.
    const face_case cases[] = {
        {1, 0, {"Back", "Category", "Change", "Select", "v1", "Game", "Enhancements"}, {"Rebind", "Press a key..."}},
        {2, 0, {"Back", "Category", "Rebind"}, {"Change", "Select"}},
        {2, 1, {"Press the new key or button", "Cancel", "Press a key..."}, {"Rebind", "v1"}},
        {6, 0, {"Back", "Change"}, {"Category", "Game", "Select"}},
        {4, 0, {"Mod manager unavailable", "Back", "Category", "Mods"}, {"r0", "Select"}},
        {5, 0, {"Games"}, {"r0", "Back", "Mod manager unavailable"}},
    };
    for (const face_case& fc : cases) {
        modern_menu_options_view view = options(fc.tab, 3, 1);
        view.key_capture = fc.capture;
        orvane_frontend_flow f = page(ORVANE_PAGE_TITLE_MENU, 0, 0);
        ASSERT_EQ(draw(f, nullptr, &view), 1);
        for (const std::string& s : fc.present) EXPECT_TRUE(watch::has(s)) << fc.tab << " " << s;
        for (const std::string& s : fc.absent) EXPECT_FALSE(watch::has(s)) << fc.tab << " " << s;
    }
    // An empty value has no pill, except while capturing; a value of all 32 bytes is kept whole.
    modern_menu_options_view view = options(1, 3, 1);
    view.rows[1].value[0] = '\0';
    // Fills the value to its last byte and leaves no terminator, so the page has to stop reading
    // at 32 characters.
    std::memset(view.rows[2].value, 'x', sizeof view.rows[2].value);
    orvane_frontend_flow f = page(ORVANE_PAGE_TITLE_MENU, 0, 0);
    ASSERT_EQ(draw(f, nullptr, &view), 1);
    EXPECT_FALSE(watch::has("Press a key..."));
    EXPECT_TRUE(watch::has(std::string(32, 'x')));
    // The highlighted row still has its empty value, so the pill that appears now comes from the
    // capture alone.
    view.key_capture = 1;
    ASSERT_EQ(draw(f, nullptr, &view), 1);
    EXPECT_TRUE(watch::has("Press a key..."));
}

TEST_F(ModernCourse, OptionsTabZeroOrNoViewDrawNothing) {
    // Real pixels in one known colour, so that anything drawn at all would show as a change.
    std::vector<uint32_t> pixels(192 * 108, 0xFF123456u);
    ui_canvas canvas;
    ui_canvas_init(&canvas, pixels.data(), 192, 108, 192);
    modern_menu_frame frame{};
    frame.pack = &file_->view;
    menu_ptr menu(modern_menu_create());
    mm_context c;
    mm_context_init(&c, menu.get(), &frame, flow_.get(), &canvas, 100, 1);
    const modern_menu_options_view hidden = options(0, 5, 0);
    // Called directly and not through modern_menu_render, which would draw the page below and hide
    // whether the overlay drew anything.
    mm_options_overlay(&c, &hidden);
    mm_options_overlay(&c, nullptr);
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p == 0xFF123456u; }));
    // A hidden view leaves the page to draw.
    orvane_frontend_flow f = page(ORVANE_PAGE_TITLE_MENU, 0, 0);
    // The same hidden view through the whole render: the overlay takes the page's place only when
    // its tab is not 0.
    ASSERT_EQ(draw(f, nullptr, &hidden), 1);
    EXPECT_TRUE(watch::has("Single Player"));
    EXPECT_FALSE(watch::has("r0"));
}

}  // namespace
