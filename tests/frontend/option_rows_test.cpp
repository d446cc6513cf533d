/*
 * Pins down how option rows behave, from stepping and wording a setting's value to filling,
 * updating and drawing the pages that show it. The table tests call the value functions directly.
 * In the pause update test a pending step on the page travels to a fake host, whose changed
 * settings come back and are turned into the page's value texts. The last test samples single
 * pixels to check where markers, label, cursor and value land.
 */
#include "frontend/option_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/menu_test_pack.h"
#include "frontend/menu_text.h"

namespace {

// Three kinds of stepping appear: listed values wrap round at the ends, ranged numbers stop at
// their limits, and switches flip whichever way they are stepped. A render rate of 144 goes up to
// 0, yet volume 100 stays at 100 and VSYNC 0 stepped down becomes 1.
TEST(OptionRows, StepTable) {
    struct step_case {
        orvane_setting_id id;
        uint32_t value;
        int direction;
        uint32_t expected;
    };
    // A value outside its list still steps to a listed one: width 300 gives 284 upwards and 0
    // downwards, the neighbours of 240, although 300 lies between 284 and 373. Short last steps
    // are clamped, so volume 98 goes to 100 and 3 goes to 0.
    const step_case cases[] = {
        {ORVANE_SETTING_RENDER_FPS, 144, 1, 0},
        {ORVANE_SETTING_RENDER_FPS, 0, -1, 144},
        {ORVANE_SETTING_RENDER_FPS, 30, 1, 60},
        {ORVANE_SETTING_RENDER_FPS, 30, -1, 144},
        {ORVANE_SETTING_RENDER_FPS, 60, 1, 120},
        {ORVANE_SETTING_ASPECT_WIDTH, 0, 1, 240},
        {ORVANE_SETTING_ASPECT_WIDTH, 373, 1, 0},
        {ORVANE_SETTING_ASPECT_WIDTH, 300, 1, 284},
        {ORVANE_SETTING_ASPECT_WIDTH, 300, -1, 0},
        {ORVANE_SETTING_ASPECT_WIDTH, 240, -1, 0},
        {ORVANE_SETTING_ASPECT_WIDTH, 284, -1, 240},
        {ORVANE_SETTING_MASTER_VOLUME, 100, 1, 100},
        {ORVANE_SETTING_MASTER_VOLUME, 3, -1, 0},
        {ORVANE_SETTING_MASTER_VOLUME, 98, 1, 100},
        {ORVANE_SETTING_STEERING_DEADZONE, 1000, -1, 1},
        {ORVANE_SETTING_STEERING_DEADZONE, 29500, 1, 30000},
        {ORVANE_SETTING_WINDOW_SCALE, 1, -1, 0},
        {ORVANE_SETTING_WINDOW_SCALE, 8, 1, 9},
        {ORVANE_SETTING_INTERNAL_SCALE, 4, 1, 5},
        {ORVANE_SETTING_VSYNC, 0, -1, 1},
        {ORVANE_SETTING_VSYNC, 1, 1, 0},
        {ORVANE_SETTING_MIRROR_MODE, 7, -1, 0},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.value) + " " + std::to_string(c.direction));
        EXPECT_EQ(orvane_option_step(c.id, c.value, c.direction), c.expected);
    }
}

TEST(OptionRows, ValueTextTable) {
    struct text_case {
        orvane_setting_id id;
        uint32_t value;
        const char* expected;
    };
    // Widths are read against a height of 160: 240 / 160 is 3:2 and 284 / 160 = 1.775 is worded as
    // 16:9. 320 has no named ratio, so the quotient is printed with two decimals.
    const text_case cases[] = {
        {ORVANE_SETTING_ASPECT_WIDTH, 0, "AUTO"},
        {ORVANE_SETTING_ASPECT_WIDTH, 240, "3:2"},
        {ORVANE_SETTING_ASPECT_WIDTH, 284, "16:9"},
        {ORVANE_SETTING_ASPECT_WIDTH, 373, "21:9"},
        {ORVANE_SETTING_ASPECT_WIDTH, 320, "2.00:1"},
        {ORVANE_SETTING_RENDER_FPS, 0, "UNCAPPED"},
        {ORVANE_SETTING_RENDER_FPS, 144, "144"},
        {ORVANE_SETTING_FILTER, 0, "NEAREST"},
        {ORVANE_SETTING_FILTER, 1, "LINEAR"},
        {ORVANE_SETTING_FIT_SCALING, 0, "INTEGER"},
        {ORVANE_SETTING_FIT_SCALING, 1, "FIT"},
        {ORVANE_SETTING_MASTER_VOLUME, 35, "35"},
        {ORVANE_SETTING_STEERING_DEADZONE, 8000, "8000"},
        {ORVANE_SETTING_WINDOW_SCALE, 3, "3"},
        {ORVANE_SETTING_INTERNAL_SCALE, 5, "5"},
        {ORVANE_SETTING_ARTWORK_LOD, 2, "2"},  // a number without words of its own, not "ON"
        {ORVANE_SETTING_RACE_RENDERER, 1, "ON"},
        {ORVANE_SETTING_VSYNC, 0, "OFF"},
        {ORVANE_SETTING_VSYNC, 1, "ON"},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.expected);
        orvane_settings s;
        orvane_settings_defaults(&s);
        // The value has to be accepted before its text means anything. ASSERT ends the whole test
        // on a refusal, so later cases would not run.
        ASSERT_EQ(orvane_setting_set(&s, c.id, c.value), 1);
        char out[ORVANE_OPTION_VALUE_TEXT_SIZE];
        orvane_option_value_text(&s, c.id, out);
        EXPECT_STREQ(out, c.expected);
    }
}

// The check the pages' rows are held to when the program is built: a number or named value with
// more than two values needs its stepping, a switch or a two-valued number does not.
TEST(OptionRows, ManyValuedRowsNeedTheirStepping) {
    // The check takes a function that reads the setting id from a row; these rows are bare ids. It
    // is constexpr because the static_asserts call it while compiling.
    constexpr auto id = [](orvane_setting_id setting) { return setting; };
    constexpr orvane_setting_id stepped[] = {ORVANE_SETTING_MASTER_VOLUME, ORVANE_SETTING_ASPECT_WIDTH,
                                             ORVANE_SETTING_VSYNC, ORVANE_SETTING_FILTER, ORVANE_SETTING_RACE_RENDERER};
    constexpr orvane_setting_id driving_profile[] = {ORVANE_SETTING_VSYNC, ORVANE_SETTING_DRIVING_PROFILE};
    constexpr orvane_setting_id artwork_lod[] = {ORVANE_SETTING_ARTWORK_LOD};
    static_assert(orvane_option_rows_step(stepped, id));
    // One row without its stepping fails the entire list, even beside VSYNC, which needs none.
    static_assert(!orvane_option_rows_step(driving_profile, id));
    static_assert(!orvane_option_rows_step(artwork_lod, id));
    EXPECT_TRUE(orvane_option_many_values(ORVANE_SETTING_RENDER_FPS));
    EXPECT_FALSE(orvane_option_many_values(ORVANE_SETTING_RACE_RENDERER));
    EXPECT_FALSE(orvane_option_many_values(ORVANE_SETTING_COUNT));
}

// A letter is lowered when it follows another letter; after a space, hyphen, slash or digit it
// stays a capital. In HD-2D the first D follows H and becomes d, while the last follows 2 and
// stays.
TEST(OptionRows, TitleCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"UNCAPPED", "Uncapped"},
        {"EXTRA JUICY", "Extra Juicy"},
        {"16:9", "16:9"},
        {"3D", "3D"},
        {"HD-2D", "Hd-2D"},
        {"ORIGINAL", "Original"},
        {"ON/OFF", "On/Off"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        std::string text = in;
        orvane_option_title_case(text.data());
        EXPECT_EQ(text, out);
    }
}

TEST(OptionRows, GraphicsRowsAndFill) {
    orvane_setting_id id = 99;
    EXPECT_EQ(orvane_graphics_row_field(5, &id), 1);
    EXPECT_EQ(id, ORVANE_SETTING_ASPECT_WIDTH);
    EXPECT_EQ(orvane_graphics_row_field(9, &id), 1);
    EXPECT_EQ(id, ORVANE_SETTING_RACE_RENDERER);
    // Row 10 is on the page but stands for no single setting, so the lookup yields 0 just as it
    // does for row 11 past the end.
    EXPECT_EQ(orvane_graphics_row_field(10, &id), 0);
    EXPECT_EQ(orvane_graphics_row_field(11, &id), 0);
    EXPECT_STREQ(orvane_graphics_help(0), "Fill the whole display.");
    EXPECT_STREQ(orvane_graphics_help(11), "");

    orvane_settings s;
    orvane_settings_defaults(&s);
    orvane_settings_hd2d(&s, 1);
    orvane_setting_set(&s, ORVANE_SETTING_RENDER_FPS, 0);
    orvane_setting_set(&s, ORVANE_SETTING_RACE_RENDERER, 0);
    orvane_graphics_page page{};
    orvane_graphics_fill(&page, &s);
    EXPECT_STREQ(page.values[8], "UNCAPPED");
    EXPECT_STREQ(page.values[9], "ORIGINAL");
    EXPECT_STREQ(page.values[10], "EXTRA JUICY");
    orvane_setting_set(&s, ORVANE_SETTING_RACE_RENDERER, 1);
    // Row 10 is worded from several settings together: switching one off after the preset was
    // applied turns EXTRA JUICY into CUSTOM, and clearing the preset gives OFF.
    orvane_setting_set(&s, ORVANE_SETTING_HD2D_DOF, 0);
    orvane_graphics_fill(&page, &s);
    EXPECT_STREQ(page.values[9], "3D");
    EXPECT_STREQ(page.values[10], "CUSTOM");
    orvane_settings_hd2d(&s, 0);
    orvane_graphics_fill(&page, &s);
    EXPECT_STREQ(page.values[10], "OFF");
}

// A host that steps the row's setting the way the game shell does and counts its calls.
struct fake_host {
    orvane_settings settings;
    int steps = 0;
    uint32_t last_row = 99;
    int last_direction = 0;
};

const orvane_settings* host_settings(void* context) { return &static_cast<fake_host*>(context)->settings; }

const orvane_settings* host_step(void* context, uint32_t row, int direction, const char** notice) {
    auto* h = static_cast<fake_host*>(context);
    ++h->steps;
    h->last_row = row;
    h->last_direction = direction;
    orvane_setting_id id = 0;
    if (!orvane_graphics_row_field(row, &id)) return nullptr;
    // The notice is written only after the setter accepts the value; both refusals return null and
    // leave it alone.
    if (!orvane_setting_set(&h->settings, id, orvane_option_step(id, orvane_setting_get(&h->settings, id), direction)))
        return nullptr;
    *notice = "SAVED";
    return &h->settings;
}

TEST(OptionRows, PauseUpdate) {
    fake_host h;
    orvane_settings_defaults(&h.settings);
    orvane_setting_set(&h.settings, ORVANE_SETTING_RENDER_FPS, 144);
    const orvane_graphics_host host{&h, host_settings, host_step};

    orvane_graphics_page page{};
    // A step left on a closed page is cleared without calling the host, so it cannot fire once the
    // page opens.
    page.pending_step = 1;
    EXPECT_EQ(orvane_graphics_pause_update(&page, &host), nullptr) << "closed page";
    EXPECT_EQ(page.pending_step, 0);
    EXPECT_EQ(h.steps, 0);

    page.open = 1;
    page.cursor = 8;
    // Row 8 is the render rate, so one step up from 144 wraps to 0, shown as UNCAPPED. A non-null
    // result hands back the host's own settings.
    page.pending_step = 1;
    EXPECT_EQ(orvane_graphics_pause_update(&page, &host), &h.settings);
    EXPECT_EQ(h.last_row, 8u);
    EXPECT_EQ(h.last_direction, 1);
    EXPECT_STREQ(page.notice, "SAVED");
    EXPECT_STREQ(page.values[8], "UNCAPPED");
    EXPECT_EQ(page.pending_step, 0);

    // No step: nothing changes but the values are refreshed from the host's settings.
    orvane_setting_set(&h.settings, ORVANE_SETTING_RENDER_FPS, 60);
    EXPECT_EQ(orvane_graphics_pause_update(&page, &host), nullptr);
    EXPECT_EQ(h.steps, 1);
    EXPECT_STREQ(page.values[8], "60");

    // A refused step hands back no notice.
    page.cursor = 1;
    // Stepping this scale down from 1 yields 0, which the setter must refuse for host_step to
    // return null. The SAVED from the earlier step has to disappear too.
    orvane_setting_set(&h.settings, ORVANE_SETTING_WINDOW_SCALE, 1);
    page.pending_step = -1;
    EXPECT_EQ(orvane_graphics_pause_update(&page, &host), nullptr);
    EXPECT_EQ(page.notice, nullptr);

    const orvane_graphics_host no_step{&h, host_settings, nullptr};
    page.pending_step = 1;
    EXPECT_EQ(orvane_graphics_pause_update(&page, &no_step), nullptr);
    EXPECT_EQ(page.open, 0) << "a host without a step callback closes the page";
    // The host counts before it can refuse, so the accepted and the refused step make 2.
    EXPECT_EQ(h.steps, 2);
}

TEST(OptionRows, ClassicPageAndRow) {
    static menu_test::pack_builder b = [] {
        menu_test::pack_builder p;
        menu_test::plant_classic_graphics_page(p);
        p.open();
        return p;
    }();
    struct page_case {
        uint32_t first, visible, count;
        bool above, below;
    };
    // The upper marker needs first > 0 and the lower one first + visible < count: 1 + 6 = 7 of 7
    // shows just the upper, 3 + 6 = 9 of 17 shows both.
    for (const page_case& c : {page_case{0, 6, 6, false, false}, {0, 6, 7, false, true}, {1, 6, 7, true, false}, {3, 6, 17, true, true}}) {
        menu_test::frame_holder h(240, 160, 1, 0xFF000000u);
        orvane_option_page(&b.pack, &h.frame, "OPTIONS", c.first, c.visible, c.count);
        EXPECT_EQ(h.at(204, 22) == 0xFFFF00FFu, c.above) << c.first << " " << c.count;
        EXPECT_EQ(h.at(220, 22) == 0xFF00FFFFu, c.below) << c.first << " " << c.count;
        EXPECT_EQ(h.at(17, 11), 0xFFFFFFFFu) << "title at (16, 8)";
    }
    menu_test::frame_holder h(240, 160, 1, 0xFF000000u);
    orvane_option_row(&b.pack, &h.frame, 2, 1, "VOLUME", "100");
    EXPECT_EQ(h.at(14, 34 + 28), 0xFFFFFF00u) << "cursor of slot 2";
    EXPECT_EQ(h.at(21, 26 + 28 + 3), 0xFFFFFFFFu) << "label at (20, 54)";
    EXPECT_EQ(h.at(226 - 24 + 1, 26 + 28 + 3), 0xFFFFFFFFu) << "value starts at 226 - 8 x 3";
    // The value starts at x 202, so 195 lies in the 8-pixel cell before it and would catch text
    // drawn one character too far left.
    EXPECT_EQ(h.at(226 - 24 - 7, 26 + 28 + 3), 0xFF000000u);
    EXPECT_EQ(h.at(226, 26 + 28 + 3), 0xFF000000u) << "value ends before 226";
}

}  // namespace
