// The race HUD and the intro overlay of the 3D course host, on a host record set up by hand: the
// texts each mode shows (read back from the glyphs a recording canvas receives), the item box and
// its icons at two scales, the ink overlay, the countdown and "GO!", the refusal of the item world,
// and every element of a split-screen viewport staying inside it. The minimap over a real course
// is in course_host_hud_host3d_test.cpp.
#include "host3d/course_host_hud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "canvas/ui_draw_list.h"
#include "canvas/ui_text.h"
#include "render3d/item_scene.h"
#include "support/hud_capture.h"

namespace {

using host3d::course_hud_view;

// Memory from calloc must go back through free, so the unique_ptrs of zeroed() carry this deleter
// in place of the default delete. It runs no destructor.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// Returns a heap record whose bytes are all zero, without running a constructor, so T must be a
// plain record for which zero is a valid start. A failed allocation gives a null pointer, which
// SetUp checks before using it.
template <class T>
std::unique_ptr<T, FreeDeleter> zeroed() {
    return std::unique_ptr<T, FreeDeleter>(static_cast<T*>(std::calloc(1, sizeof(T))));
}

using hud_capture::find_text;
using hud_capture::joined;
using hud_capture::Recorded;
using hud_capture::Recorder;
using hud_capture::Text;
using hud_capture::texts;

// Holds a zeroed host, an item world for four racers, an item scene and a view that points at the
// item world. Tests change these fields and then draw. The scene is not attached here: a test that
// needs it sets host->item_scene itself.
class Hud : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running. The font has to be ready first,
    // because the texts are read back from the glyphs that were drawn.
    void SetUp() override {
        ASSERT_EQ(ui_font_ready(), 1);
        host = zeroed<orvane_course_3d_host>();
        items = zeroed<orvane_mesh_items>();
        scene = zeroed<orvane_mesh_item_scene>();
        ASSERT_TRUE(host && items && scene);
        ASSERT_EQ(orvane_mesh_item_inventory_init(&items->inventory, 4, 0xF, 1), 0u);
        ASSERT_EQ(orvane_mesh_item_status_init(&items->status, 4, 0xF), 0u);
        // With items enabled the HUD needs an item world for the viewed racer and returns 0
        // without one, so view.items is set below.
        host->items_enabled = 1;
        host->mode = ORVANE_MESH_MODE_GP;
        view.items = items.get();
        view.racer_count = 4;
        view.lap = 2;
        view.lap_count = 3;
        // 1000 ticks lies well past the 60 ticks during which "GO!" shows, so by default neither
        // "GO!" nor a countdown is among the texts. The timer then reads 0:16.74.
        view.race_ticks = 1000;
    }
    // Puts an item code straight into a racer's slot, without a draw of the item. Both fields get
    // the same code, so the slot looks settled on it; code 0 leaves the slot empty.
    void hold(uint32_t player, uint16_t code) {
        items->inventory.slots[player].held = static_cast<int16_t>(code);
        items->inventory.slots[player].last_drawn = static_cast<int16_t>(code);
    }
    // Draws the HUD over a whole canvas with a new recorder each time, so no text of an earlier
    // call is left in the result. The default 1500 x 1080 has scale 1, which lets the tests state
    // sizes unscaled. The check is an EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    std::vector<Text> drawn(int32_t width = 1500, int32_t height = 1080) {
        Recorder r(width, height);
        EXPECT_EQ(host3d::draw_course_hud(host.get(), &r.canvas, &view, 0, 0, width, height), 1);
        return texts(r);
    }
    // The view and the host refer to these records by plain pointer, so the fixture owns them for
    // the whole test.
    std::unique_ptr<orvane_course_3d_host, FreeDeleter> host;
    std::unique_ptr<orvane_mesh_items, FreeDeleter> items;
    std::unique_ptr<orvane_mesh_item_scene, FreeDeleter> scene;
    // Value-initialised, so flags a test does not set are off: no battle, no split screen, no
    // countdown, no label, and player 0.
    course_hud_view view{};
};

TEST(HudRules, TimeTextPlaceSuffixesColoursCountdownAndScale) {
    // The clock runs slightly below 60 ticks a second, at about 59.73: 1000 ticks are 16.74 s, and
    // 216000 ticks, which would be exactly an hour at 60, read 60:16.42. That last case also shows
    // that minutes run on past 59 without an hours field.
    const struct {
        uint32_t ticks;
        const char* text;
    } times[] = {{0, "0:00.00"}, {1000, "0:16.74"}, {3584, "1:00.00"}, {216000, "60:16.42"}};
    for (const auto& t : times) {
        char text[32];
        host3d::format_race_time(t.ticks, text, sizeof text);
        EXPECT_STREQ(text, t.text) << t.ticks;
    }
    // Suffix and colour follow separate rules. 11, 12 and 13 take "th" although they end in 1, 2
    // and 3, while 21, 22 and 23 go back to "st", "nd" and "rd". Only places 1 to 3 have a colour
    // of their own, so 21 has the suffix of first place but the common colour.
    const struct {
        uint32_t place;
        const char* suffix;
        uint32_t colour;
    } places[] = {{1, "st", 0xFFFFD23A}, {2, "nd", 0xFFE6EEF8}, {3, "rd", 0xFFF0A060}, {4, "th", 0xFF9FE0FF}, {10, "th", 0xFF9FE0FF}, {11, "th", 0xFF9FE0FF}, {12, "th", 0xFF9FE0FF}, {13, "th", 0xFF9FE0FF}, {20, "th", 0xFF9FE0FF}, {21, "st", 0xFF9FE0FF}, {22, "nd", 0xFF9FE0FF}, {23, "rd", 0xFF9FE0FF}};
    for (const auto& p : places) {
        EXPECT_STREQ(host3d::place_suffix(p.place), p.suffix) << p.place;
        EXPECT_EQ(host3d::place_colour(p.place), p.colour) << p.place;
    }
    // The digit is the remaining ticks divided by 60, rounded up: 121 / 60 gives 3, while 120 / 60
    // is exactly 2. The pairs 121/120 and 61/60 pin both sides of each change.
    const struct {
        uint32_t ticks, digit;
    } countdown[] = {{180, 3}, {121, 3}, {120, 2}, {61, 2}, {60, 1}, {1, 1}};
    for (const auto& c : countdown) EXPECT_EQ(host3d::countdown_digit(c.ticks), c.digit) << c.ticks;
    // Full opacity up to tick 30, then a straight fade to nothing at tick 60, that is (60 - tick)
    // / 30: tick 45 gives 15 / 30 = 0.5 and tick 59 gives 1 / 30.
    const struct {
        uint32_t tick;
        float opacity;
    } go[] = {{0, 1.0f}, {30, 1.0f}, {45, 0.5f}, {59, 2.0f / 60.0f}, {60, 0.0f}};
    for (const auto& g : go) EXPECT_NEAR(host3d::go_opacity(g.tick), g.opacity, 1e-6) << g.tick;
    // The scale is the smaller of width / 1500 and height / 1080, so the layout fits in both
    // directions. For 1280 x 360 the width would allow 0.853, but the height allows only 1/3.
    const struct {
        float width, height, scale;
    } scales[] = {{1500, 1080, 1.0f}, {750, 540, 0.5f}, {1920, 1080, 1.0f}, {1280, 360, 1.0f / 3.0f}};
    for (const auto& s : scales) EXPECT_NEAR(host3d::hud_scale(s.width, s.height), s.scale, 1e-6) << s.width;
    // A height that is not a number must not spread into the scale: the width alone decides, 750 /
    // 1500 = 0.5.
    EXPECT_NEAR(host3d::hud_scale(750, NAN), 0.5f, 1e-6);
}

TEST_F(Hud, EachModeShowsItsTexts) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything; they work
        // only on the view and host passed to them.
        void (*set)(course_hud_view&, orvane_course_3d_host&);
        std::vector<Text> expected;  // each must be drawn (size 0: any)
        std::vector<std::string> absent;
    };
    // Sizes are those at scale 1, since drawn() uses its default canvas. Absent texts rely on
    // whole-text matches: "0" must be missing in Time Trial while the timer still shows 0:16.74.
    const Case cases[] = {
        {"Grand Prix, second place",
         [](course_hud_view& v, orvane_course_3d_host&) { v.place = 2; },
         {{"0:16.74", 0xFFFFFFFF, 1, 62}, {"LAP", 0xFFFFD21E, 1, 38}, {"2/3", 0xFFFFFFFF, 1, 76}, {"2", 0xFFE6EEF8, 1, 190}, {"nd", 0xFFE6EEF8, 1, 76}},
         {"P1", "balloons"}},
        {"eleventh and twenty-first",
         [](course_hud_view& v, orvane_course_3d_host&) { v.place = 11; },
         {{"11", 0xFF9FE0FF, 1, 190}, {"th", 0xFF9FE0FF, 1, 76}},
         {}},
        {"twenty-first",
         [](course_hud_view& v, orvane_course_3d_host&) { v.place = 21; },
         {{"21", 0xFF9FE0FF, 1, 190}, {"st", 0xFF9FE0FF, 1, 76}},
         {}},
        {"no place in Time Trial",
         [](course_hud_view& v, orvane_course_3d_host&) { v.place = 0; },
         {{"LAP", 0xFFFFD21E, 1, 38}},
         {"0", "th"}},
        {"split screen tags player 2 in blue",
         [](course_hud_view& v, orvane_course_3d_host&) {
             // Players count from 0 in the view and from 1 on screen, so player 1 is tagged "P2".
             v.split_screen = 1;
             v.player = 1;
         },
         {{"P2", 0xFF1F7AE0, 1, 44}},
         {}},
        {"Battle with three balloons",
         [](course_hud_view& v, orvane_course_3d_host&) {
             // In battle the balloon count takes the place of the lap counter, so "LAP" and "2/3"
             // have to disappear although the view still holds its lap values.
             v.battle = 1;
             v.balloons = 3;
         },
         {{"3", 0xFFFF5A6E, 1, 150}, {"balloons", 0xFFFFFFFF, 1, 46}},
         {"LAP", "2/3"}},
        {"Battle with one balloon",
         [](course_hud_view& v, orvane_course_3d_host&) {
             v.battle = 1;
             v.balloons = 1;
         },
         {{"1", 0xFFFF5A6E, 1, 150}, {"balloon", 0xFFFFFFFF, 1, 46}},
         {"balloons"}},
        {"Battle as the revenge bomb",
         [](course_hud_view& v, orvane_course_3d_host&) {
             // The balloon count stays at 0 from the fixture, and the caption changes from
             // balloons to the bomb's name.
             v.battle = 1;
             v.revenge = 1;
         },
         {{"0", 0xFFFF5A6E, 1, 150}, {"RevengeBomb", 0xFFFFFFFF, 1, 46}},
         {"balloons"}},
        {"replay label pulses from 0.55",
         [](course_hud_view& v, orvane_course_3d_host& h) {
             // Tick 0 is the start of the pulse, where the label has its lowest opacity, 0.55.
             v.label = "Replay";
             h.selector_ticks = 0;
         },
         {{"Replay", 0xFFFFD21E, 0.55f, 48}},
         {}},
        {"countdown of 121 ticks shows 3",
         [](course_hud_view& v, orvane_course_3d_host&) {
             // One tick above 120 still belongs to the digit 3. The digit is already slightly
             // swollen here, so the expected size is 0 and only text, colour and opacity are
             // compared.
             v.countdown = 1;
             v.countdown_ticks = 121;
         },
         {{"3", 0xFFFFFFFF, 1, 0}},
         {"GO!"}},
        {"countdown of 120 ticks shows 2 at its plain size",
         [](course_hud_view& v, orvane_course_3d_host&) {
             v.countdown = 1;
             v.countdown_ticks = 120;
         },
         {{"2", 0xFFFFFFFF, 1, 220}},
         {}},
        {"countdown swells between seconds",
         [](course_hud_view& v, orvane_course_3d_host&) {
             // 150 is halfway between 180 and 120, so the digit is 3 and its size is 220 x 1.0625
             // = 233.75. On a full second, as with 120 above, it is back at 220.
             v.countdown = 1;
             v.countdown_ticks = 150;
         },
         {{"3", 0xFFFFFFFF, 1, 220 * (1 + 0.25f * 0.25f)}},
         {}},
        {"GO! at tick 30",
         [](course_hud_view& v, orvane_course_3d_host&) { v.race_ticks = 30; },
         {{"GO!", 0xFFFFD21E, 1.0f, 220}},
         {}},
        {"GO! fading at tick 45",
         [](course_hud_view& v, orvane_course_3d_host&) { v.race_ticks = 45; },
         {{"GO!", 0xFFFFD21E, 0.5f, 220}},
         {}},
        {"GO! gone at tick 60",
         [](course_hud_view& v, orvane_course_3d_host&) { v.race_ticks = 60; },
         {},
         {"GO!"}},
    };
    for (const Case& c : cases) {
        // Only the view is put back after a case. A change to the host stays for the cases that
        // follow, so a case that sets a host field must leave a value the later ones can live
        // with.
        course_hud_view saved = view;
        c.set(view, *host);
        const std::vector<Text> all = drawn();
        for (const Text& e : c.expected) {
            const Text* t = find_text(all, e.text);
            // ASSERT, because the pointer is read on the next lines. A missing text therefore ends
            // the whole test, and the message lists what was drawn instead.
            ASSERT_NE(t, nullptr) << c.name << ": no " << e.text << " in " << joined(all);
            EXPECT_EQ(t->colour, e.colour) << c.name << ": " << e.text;
            EXPECT_NEAR(t->opacity, e.opacity, 1e-4) << c.name << ": " << e.text;
            if (e.size > 0) { EXPECT_NEAR(t->size, e.size, 1e-3) << c.name << ": " << e.text; }
        }
        for (const std::string& a : c.absent) EXPECT_EQ(find_text(all, a), nullptr) << c.name << ": " << a;
        view = saved;
    }
}

// The counter depends on the course enabling coins and on its mode mask containing the current
// mode. Each gate is closed alone while the other stays open.
TEST_F(Hud, CoinsShowOnlyWhenTheCourseCountsThemInThisMode) {
    orvane_mesh_course_actors actors{};
    // Coins are kept per racer, so the value sits at the index that view.player selects below.
    actors.coins.coins[2] = 7;
    view.actors = &actors;
    view.player = 2;
    host->actor_config.coins.enabled = 1;
    host->actor_config.coins.mode_mask = ORVANE_MESH_MODE_GP | ORVANE_MESH_MODE_VS;
    const Text* coins = nullptr;
    std::vector<Text> all = drawn();
    // The bytes C3 97 are the multiplication sign in UTF-8. The literal is split because a hex
    // escape takes every hex digit that follows it, so "07" in the same piece would become part of
    // the escape. The count is padded to two digits.
    coins = find_text(all, "\xC3\x97"
                           "07");
    ASSERT_NE(coins, nullptr) << joined(all);
    EXPECT_EQ(coins->colour, 0xFFFFFFFFu);
    EXPECT_NEAR(coins->size, 50, 1e-3);

    // Coins are still enabled, but this mode is not in the mask set above.
    host->mode = ORVANE_MESH_MODE_QUICK;
    // The result is only compared with null, so the temporary list may end with the expression.
    // Above, the text itself is read, and the list has to be kept in a variable.
    EXPECT_EQ(find_text(drawn(), "\xC3\x97"
                                 "07"),
              nullptr);
    // The mode is allowed again, so only the enabled flag can hide the counter now.
    host->mode = ORVANE_MESH_MODE_GP;
    host->actor_config.coins.enabled = 0;
    EXPECT_EQ(find_text(drawn(), "\xC3\x97"
                                 "07"),
              nullptr);
}

// The intro takes no view or viewport and uses the whole canvas. 1920 x 1080 has scale 1, so the
// sizes are unscaled. Spaces leave no glyph, which is why "Host Course 101" is read back as
// "HostCourse101".
TEST_F(Hud, IntroShowsTheCourseNameAndTheSkipHint) {
    host->meta.name = "Host Course 101";
    Recorder r(1920, 1080);
    host3d::draw_intro_hud(host.get(), &r.canvas);
    const std::vector<Text> all = texts(r);
    const Text* name = find_text(all, "HostCourse101");
    const Text* skip = find_text(all, "ASkip");
    ASSERT_NE(name, nullptr) << joined(all);
    ASSERT_NE(skip, nullptr) << joined(all);
    EXPECT_EQ(name->colour, 0xFFFFFFFFu);
    EXPECT_NEAR(name->size, 76, 1e-3);
    EXPECT_EQ(skip->colour, 0xFFFFD21Eu);
    EXPECT_NEAR(skip->size, 38, 1e-3);
}

// The item box: P = 156s at (x0 + 48s, y0 + 48s), a shadow, a gradient fill and a white outline.
TEST_F(Hud, TheItemBoxScalesWithTheViewport) {
    // Second case: the scale is 0.5, so left is 750 + 24 = 774, top is 540 + 24 = 564 and the side
    // is 78. Third case: the scale is 0.2, which would make the outline 6 x 0.2 = 1.2, so the
    // minimum of 2 applies.
    const struct {
        int32_t x, y, width, height;
        float left, top, side, outline;
    } cases[] = {
        {0, 0, 1500, 1080, 48, 48, 156, 6},
        {750, 540, 750, 540, 774, 564, 78, 3},
        {0, 0, 300, 216, 9.6f, 9.6f, 31.2f, 2},  // the outline never thinner than 2
    };
    for (const auto& c : cases) {
        Recorder r(1500, 1080);
        ASSERT_EQ(host3d::draw_course_hud(host.get(), &r.canvas, &view, c.x, c.y, c.width, c.height), 1);
        const std::vector<Recorded> fills = r.of_kind(UI_DRAW_ROUND_RECT);
        const std::vector<Recorded> strokes = r.of_kind(UI_DRAW_STROKE_ROUND_RECT);
        ASSERT_EQ(fills.size(), 2u) << c.width;
        ASSERT_EQ(strokes.size(), 1u) << c.width;
        // Commands are kept in drawing order: the shadow has to come first so that the fill covers
        // it.
        const ui_draw_round_rect_params& shadow = fills[0].command.round_rect;
        const ui_draw_round_rect_params& fill = fills[1].command.round_rect;
        const ui_draw_round_rect_params& outline = strokes[0].command.round_rect;
        // Recovers the scale from the expected side, 78 / 156 = 0.5, to check the shadow's offset
        // and feather against the same table row.
        const float s = c.side / 156;
        EXPECT_NEAR(fill.x, c.left, 1e-3);
        EXPECT_NEAR(fill.y, c.top, 1e-3);
        EXPECT_NEAR(fill.width, c.side, 1e-3);
        EXPECT_NEAR(fill.height, c.side, 1e-3);
        EXPECT_NEAR(fill.radius, 0.24f * c.side, 1e-3);
        EXPECT_EQ(fill.paint.colors[0], 0xC02A4A8Cu);
        EXPECT_EQ(fill.paint.colors[1], 0xC0102446u);
        EXPECT_NEAR(fill.paint.start_y, c.top, 1e-3);
        EXPECT_NEAR(fill.paint.end_y, c.top + c.side, 1e-3);
        EXPECT_EQ(shadow.paint.colors[0], 0x50000000u);
        EXPECT_NEAR(shadow.y, c.top + 6 * s, 1e-3);
        EXPECT_NEAR(shadow.feather, 8 * s, 1e-3);
        EXPECT_NEAR(outline.x, c.left, 1e-3);
        EXPECT_NEAR(outline.width, c.side, 1e-3);
        EXPECT_NEAR(outline.stroke_width, c.outline, 1e-3);
        EXPECT_EQ(outline.paint.colors[0], 0xFFFFFFFFu);
    }
}

// Baked icons are drawn C x C, C = max(16, 16 floor(0.72P / 16)); code 0x1006 and codes outside
// 0x1000..0x100F have none (0x100D is never held); a scene icon of at most 64 x 64 wins, scaled to 0.78P.
TEST_F(Hud, TheItemIconComesFromTheSceneOrTheBakedTable) {
    // Each of the 16 icons is one solid colour holding its index plus 1, so a single recorded
    // pixel tells which icon was drawn: code 0x1002 must give 0xFF000003.
    for (uint32_t i = 0; i < 16; ++i)
        for (uint32_t p = 0; p < 256; ++p) host->item_icons[256 * i + p] = 0xFF000000u | (i + 1);
    // The images only point at these pixels, so both vectors must live until the last draw. The
    // first is twice as wide as high, to show that the proportions are kept; the second is one
    // pixel over the limit of 64.
    std::vector<uint32_t> wide(8 * 4, 0xFF00FF00u), huge(65 * 1, 0xFF0000FFu);
    scene->icons[5] = orvane_native_image{reinterpret_cast<const uint8_t*>(wide.data()), 8, 4, 0, 0, nullptr, 0, 0};
    scene->icons[9] = orvane_native_image{reinterpret_cast<const uint8_t*>(huge.data()), 65, 1, 0, 0, nullptr, 0, 0};
    // Baked: 0.72 x 156 = 112.32, down to 7 x 16 = 112, at 48 + (156 - 112) / 2 = 70. Scene: the
    // longer side is 0.78 x 156 = 121.68 and the shorter half of it, 60.84. Centring gives 65.16
    // and 95.58, and the position drops to the whole pixels 65 and 95.
    const struct {
        const char* name;
        uint16_t code;
        bool with_scene;
        uint32_t pixel;  // 0: no image
        int32_t width, height;
        float x, y, side_x, side_y;
    } cases[] = {
        {"baked icon 2", 0x1002, false, 0xFF000003, 16, 16, 70, 70, 112, 112},
        {"no baked icon for 0x1006", 0x1006, false, 0, 0, 0, 0, 0, 0, 0},
        {"nothing held", 0, false, 0, 0, 0, 0, 0, 0, 0},
        {"beyond the baked table", 0x1010, false, 0, 0, 0, 0, 0, 0, 0},
        {"scene icon", 0x1005, true, 0xFF00FF00, 8, 4, 65, 95, 121.68f, 60.84f},
        {"scene icon for 0x1006", 0x1006, true, 0, 0, 0, 0, 0, 0, 0},
        {"a scene icon above 64 falls back to the baked one", 0x1009, true, 0xFF00000A, 16, 16, 70, 70, 112, 112},
    };
    for (const auto& c : cases) {
        host->item_scene = c.with_scene ? scene.get() : nullptr;
        // The icon index is the code's offset from 0x1000. Slot 6 of the scene was left zeroed, so
        // 0x1006 has no picture with the scene attached either.
        hold(0, c.code);
        Recorder r(1500, 1080);
        ASSERT_EQ(host3d::draw_course_hud(host.get(), &r.canvas, &view, 0, 0, 1500, 1080), 1) << c.name;
        const std::vector<Recorded> images = r.of_kind(UI_DRAW_IMAGE);
        if (c.pixel == 0) {
            EXPECT_TRUE(images.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(images.size(), 1u) << c.name;
        const ui_draw_image_params& im = images[0].command.image;
        EXPECT_EQ(images[0].image_pixel, c.pixel) << c.name;
        EXPECT_EQ(images[0].image_width, c.width) << c.name;
        EXPECT_EQ(images[0].image_height, c.height) << c.name;
        EXPECT_NEAR(im.x, c.x, 1e-3) << c.name;
        EXPECT_NEAR(im.y, c.y, 1e-3) << c.name;
        EXPECT_NEAR(im.width, c.side_x, 1e-3) << c.name;
        EXPECT_NEAR(im.height, c.side_y, 1e-3) << c.name;
    }
}

// What a person sees on a software canvas: the 78-pixel box of a 750 x 540 quadrant with its
// white outline and the baked icon inside it, nothing drawn by the box outside it.
TEST_F(Hud, TheQuadrantItemBoxOnPixels) {
    // No scene is attached in this test, so code 0x1005 takes its picture from baked icon 5, here
    // solid magenta.
    for (uint32_t p = 0; p < 256; ++p) host->item_icons[256 * 5 + p] = 0xFFFF00FFu;
    hold(0, 0x1005);
    std::vector<uint32_t> pixels(1500 * 1080, 0xFF808080u);
    ui_canvas canvas;
    ui_canvas_init(&canvas, pixels.data(), 1500, 1080, 0);
    ui_canvas_clip(&canvas, 750, 540, 1500, 1080);
    ASSERT_EQ(host3d::draw_course_hud(host.get(), &canvas, &view, 750, 540, 750, 540), 1);
    const auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * 1500 + x]; };
    // 24 is the scaled margin 48 x 0.5 and 39 is half of the 78-pixel side. A row through the
    // middle stays clear of the rounded corners, so the outline is met at its full extent.
    const int row = 540 + 24 + 39;
    // The outline lies inside the box: its first and last white columns are the box's own, offsets
    // 24 and 24 + 77, and the columns next to them outside are not white.
    EXPECT_EQ(at(750 + 24, row), 0xFFFFFFFFu);
    EXPECT_EQ(at(750 + 24 + 77, row), 0xFFFFFFFFu);
    EXPECT_NE(at(750 + 23, row), 0xFFFFFFFFu);
    EXPECT_NE(at(750 + 24 + 78, row), 0xFFFFFFFFu);
    // C = max(16, 16 floor(0.72 x 78 / 16)) = 48, from x0 + 24 + 15.
    EXPECT_EQ(at(750 + 39, row), 0xFFFF00FFu);
    // The 48-pixel icon starts at offset 39 and so ends at 39 + 47; the columns just before and
    // after must show something other than the icon.
    EXPECT_EQ(at(750 + 39 + 47, row), 0xFFFF00FFu);
    EXPECT_NE(at(750 + 38, row), 0xFFFF00FFu);
    EXPECT_NE(at(750 + 39 + 48, row), 0xFFFF00FFu);
    // Rows above 540 belong to the other quadrants and must keep the background. ASSERT stops at
    // the first wrong pixel, where EXPECT could report hundreds of thousands.
    for (int y = 0; y < 540; ++y)
        for (int x = 0; x < 1500; ++x) ASSERT_EQ(at(x, y), 0xFF808080u) << x << "," << y;
}

TEST_F(Hud, TheItemWorldDecidesTheBox) {
    // A result of 0 means the HUD refused the item world, which happens only when a box is wanted.
    // With items off, or for the revenge bomb, a missing world is no problem and the result is 1.
    // Player 4 is refused because the world has four racers, 0 to 3.
    const struct {
        const char* name;
        bool world;
        uint32_t player;
        uint8_t items_enabled, battle, revenge;
        int result;
        bool box;
    } cases[] = {
        {"a held slot", true, 3, 1, 0, 0, 1, true},
        {"no item world", false, 0, 1, 0, 0, 0, false},
        {"a slot beyond the world's racers", true, 4, 1, 0, 0, 0, false},
        {"items off: no box, no question", false, 0, 0, 0, 0, 1, false},
        {"the revenge bomb has no box", false, 0, 1, 1, 1, 1, false},
        {"a battle racer with balloons has one", true, 0, 1, 1, 0, 1, true},
    };
    for (const auto& c : cases) {
        view.items = c.world ? items.get() : nullptr;
        view.player = c.player;
        view.battle = c.battle;
        view.revenge = c.revenge;
        host->items_enabled = c.items_enabled;
        Recorder r(1500, 1080);
        EXPECT_EQ(host3d::draw_course_hud(host.get(), &r.canvas, &view, 0, 0, 1500, 1080), c.result) << c.name;
        // The box is the only element here that strokes a rounded rectangle, so its outline stands
        // for the whole box.
        EXPECT_EQ(r.of_kind(UI_DRAW_STROKE_ROUND_RECT).size(), c.box ? 1u : 0u) << c.name;
    }
}

TEST_F(Hud, InkCoversTheViewThreeTimesFadingOverItsLastSecond) {
    std::vector<uint32_t> ink(4 * 4, 0xFF101010u);
    scene->models[host3d::HUD_INK_OVERLAY_SLOT].present = 1;
    scene->models[host3d::HUD_INK_OVERLAY_SLOT].overlay =
        orvane_native_image{reinterpret_cast<const uint8_t*>(ink.data()), 4, 4, 0, 0, nullptr, 0, 0};
    host->item_scene = scene.get();
    // Switching items off removes the box and its icon, so every image recorded below is ink. The
    // ink is still drawn, since it follows the racer's status and not this switch.
    host->items_enabled = 0;
    // Opacity is the ticks left divided by 60, at most 1: 30 gives 0.5, while 60 and 300 both give
    // 1. At 0 nothing is drawn at all.
    const struct {
        uint16_t timer;
        size_t count;
        float opacity;
    } cases[] = {{0, 0, 0}, {30, 3, 0.5f}, {60, 3, 1.0f}, {300, 3, 1.0f}};
    for (const auto& c : cases) {
        items->status.racers[1].ink_left = c.timer;
        view.player = 1;
        Recorder r(1500, 1080);
        ASSERT_EQ(host3d::draw_course_hud(host.get(), &r.canvas, &view, 100, 0, 1000, 500), 1);
        const std::vector<Recorded> images = r.of_kind(UI_DRAW_IMAGE);
        ASSERT_EQ(images.size(), c.count) << c.timer;
        // B = 0.42 x max(w, h) = 420, centred on (x0 + 0.30w, y0 + 0.45h), (0.68w, 0.35h), (0.55w, 0.70h).
        const float centres[3][2] = {{400, 225}, {780, 175}, {650, 350}};
        for (size_t i = 0; i < images.size(); ++i) {
            const ui_draw_image_params& im = images[i].command.image;
            EXPECT_EQ(images[i].image_pixel, 0xFF101010u);
            EXPECT_NEAR(im.width, 420, 1e-3);
            EXPECT_NEAR(im.height, 420, 1e-3);
            // The viewport starts at x = 100, which shows that its origin is added: the first
            // centre is 100 + 0.30 x 1000 = 400 across and 0.45 x 500 = 225 down. 210 is half the
            // side of 420.
            EXPECT_NEAR(im.x + 210, centres[i][0], 1e-3) << i;
            EXPECT_NEAR(im.y + 210, centres[i][1], 1e-3) << i;
            EXPECT_NEAR(im.opacity, c.opacity, 1e-6);
        }
    }
    // An overlay larger than the scratch image is not drawn.
    std::vector<uint32_t> big(65 * 2, 0xFF101010u);
    scene->models[host3d::HUD_INK_OVERLAY_SLOT].overlay =
        orvane_native_image{reinterpret_cast<const uint8_t*>(big.data()), 65, 2, 0, 0, nullptr, 0, 0};
    // Racer 1 still has the 300 ticks of the last case, so only the overlay's size can be the
    // reason that no image appears. One side being too long is enough.
    Recorder r(1500, 1080);
    ASSERT_EQ(host3d::draw_course_hud(host.get(), &r.canvas, &view, 100, 0, 1000, 500), 1);
    EXPECT_TRUE(r.of_kind(UI_DRAW_IMAGE).empty());
}

// The bounding box of a recorded command, for the viewport check.
bool bounds(const ui_draw_command& c, float* x0, float* y0, float* x1, float* y1) {
    switch (c.kind) {
        case UI_DRAW_ROUND_RECT:
        case UI_DRAW_STROKE_ROUND_RECT:
            *x0 = c.round_rect.x, *y0 = c.round_rect.y;
            *x1 = *x0 + c.round_rect.width, *y1 = *y0 + c.round_rect.height;
            return true;
        // Circles are read through the ellipse fields too. The box comes from centre and radii;
        // the width of a stroke is not added.
        case UI_DRAW_ELLIPSE:
        case UI_DRAW_STROKE_CIRCLE:
            *x0 = c.ellipse.center_x - c.ellipse.radius_x, *x1 = c.ellipse.center_x + c.ellipse.radius_x;
            *y0 = c.ellipse.center_y - c.ellipse.radius_y, *y1 = c.ellipse.center_y + c.ellipse.radius_y;
            return true;
        case UI_DRAW_IMAGE:
            *x0 = c.image.x, *y0 = c.image.y, *x1 = *x0 + c.image.width, *y1 = *y0 + c.image.height;
            return true;
        // A glyph's width and height are stored unscaled, so they have to be multiplied by its
        // scale to get the size on the canvas.
        case UI_DRAW_GLYPH:
            *x0 = c.glyph.x, *y0 = c.glyph.y;
            *x1 = *x0 + c.glyph.width * c.glyph.scale, *y1 = *y0 + c.glyph.height * c.glyph.scale;
            return true;
        default:
            return false;
    }
}

// Turns on as many elements at once as the view allows: item icon, coins, place, player tag, label
// and countdown. Each one must then fit in its quadrant.
TEST_F(Hud, SplitScreenElementsStayInTheirViewport) {
    for (uint32_t p = 0; p < 256; ++p) host->item_icons[256 * 3 + p] = 0xFFFF00FFu;
    orvane_mesh_course_actors actors{};
    view.actors = &actors;
    host->actor_config.coins.enabled = 1;
    host->actor_config.coins.mode_mask = ORVANE_MESH_MODE_VS;
    host->mode = ORVANE_MESH_MODE_VS;
    view.split_screen = 1;
    view.place = 8;
    view.label = "Replay";
    view.countdown = 1;
    // 150 ticks falls between two seconds, so the digit is drawn larger than its plain size, a
    // harder fit than a full second.
    view.countdown_ticks = 150;
    // Three players on 1281 x 721: quadrants, the odd ones one pixel wider, the lower ones taller.
    const int32_t quadrants[3][4] = {{0, 0, 640, 360}, {640, 0, 641, 360}, {0, 360, 640, 361}};
    for (uint32_t player = 0; player < 3; ++player) {
        const int32_t* q = quadrants[player];
        view.player = player;
        hold(player, 0x1003);
        // The recorder covers the whole screen and not just the quadrant, so coordinates are
        // absolute and are compared with the quadrant's origin and size.
        Recorder r(1281, 721);
        ASSERT_EQ(host3d::draw_course_hud(host.get(), &r.canvas, &view, q[0], q[1], q[2], q[3]), 1);
        size_t checked = 0;
        for (const Recorded& rec : r.commands) {
            float x0, y0, x1, y1;
            if (!bounds(rec.command, &x0, &y0, &x1, &y1)) continue;
            ++checked;
            EXPECT_GE(x0, q[0]) << player << " kind " << rec.command.kind;
            EXPECT_GE(y0, q[1]) << player << " kind " << rec.command.kind;
            // The far edge is exclusive, so touching it is allowed: the second quadrant ends at
            // 640 + 641 = 1281, the width of the canvas.
            EXPECT_LE(x1, q[0] + q[2]) << player << " kind " << rec.command.kind;
            EXPECT_LE(y1, q[1] + q[3]) << player << " kind " << rec.command.kind;
        }
        // Keeps the loop from passing with little or nothing to check, for example if most
        // commands were of a kind that bounds() skips.
        EXPECT_GT(checked, 40u);
        const std::vector<Text> all = texts(r);
        const Text* tag = find_text(all, "P" + std::to_string(player + 1));
        ASSERT_NE(tag, nullptr) << joined(all);
        EXPECT_EQ(tag->colour, host3d::HUD_PLAYER_COLOURS[player]);
    }
}

}  // namespace
