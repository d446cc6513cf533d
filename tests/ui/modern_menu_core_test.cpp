/*
 * Tests the base that the menu pages draw on: placing the 1920 x 1080 design space on a canvas,
 * the page clock, smoothed values, easing, time and mode texts, and fitting images. Most of it
 * runs through mm_context_init, which compares the tick and page key with those kept in the menu
 * and fills the context with steps, age and entry. mm_follow then uses those steps and stores its
 * values back in the menu, so the order of calls on one menu matters. The image test records
 * commands through a sink instead of drawing pixels.
 */
#include "ui/modern_menu_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "canvas/ui_draw_list.h"
#include "frontend/frontend_flow.h"
#include "pack/asset_pack.h"
#include "pack/asset_pack_kind.h"
#include "pack/native_image.h"
#include "support/effect_payloads.h"
#include "support/raw_pack.h"

namespace {

struct menu_deleter {
    void operator()(modern_menu* menu) const { modern_menu_destroy(menu); }
};
using menu_ptr = std::unique_ptr<modern_menu, menu_deleter>;

// A canvas without pixels, enough for placement and for drawing into a sink. The clip's low corner
// stays 0, so the clip covers the whole canvas.
ui_canvas sized(int32_t width, int32_t height) {
    ui_canvas c{};
    c.width = width;
    c.height = height;
    c.stride = width;
    c.clip_x1 = width;
    c.clip_y1 = height;
    return c;
}

TEST(ModernMenuCore, CreateDestroyAndNullsAccepted) {
    menu_ptr menu(modern_menu_create());
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(menu->art, nullptr);
    // The clock starts with the first context, which is why that frame snaps.
    EXPECT_EQ(menu->clock_started, 0);
    modern_menu_content_changed(menu.get());
    modern_menu_content_changed(nullptr);
    modern_menu_destroy(nullptr);
    EXPECT_EQ(modern_menu_driver_model(nullptr), nullptr);
    orvane_menu_driver_model* preview = modern_menu_driver_model(menu.get());
    ASSERT_NE(preview, nullptr) << "the menu owns its driver preview";
    // A second call returns the same preview, so callers must not free it.
    EXPECT_EQ(modern_menu_driver_model(menu.get()), preview);
    mm_context context{};
    modern_menu_frame frame{};
    ui_canvas canvas = sized(1920, 1080);
    mm_context_init(&context, menu.get(), &frame, nullptr, &canvas, 10, 1);
    orvane_native_image portrait{};
    EXPECT_EQ(mm_portrait_3d(&context, 20, &portrait), 0);
}

TEST(ModernMenuCore, ContextPlacesTheDesignSpace) {
    struct row {
        int32_t w, h;
        float scale, ox, oy, left, right, top, bottom;
    };
    // The scale is the smaller of width / 1920 and height / 1080, and the rest is split evenly. At
    // 2560 x 1080 the scale is 1 and (2560 - 1920) / 2 = 320 pixels remain on each side. At 1280 x
    // 1024 the scale is 2/3, the design is 720 pixels high, and (1024 - 720) / 2 = 152 pixels
    // remain, which are 228 design units above and below.
    const row rows[] = {
        {1920, 1080, 1.0f, 0, 0, 0, 1920, 0, 1080},
        {2560, 1080, 1.0f, 320, 0, -320, 2240, 0, 1080},
        {1280, 1024, 2.0f / 3.0f, 0, 152, 0, 1920, -228, 1308},
    };
    for (const row& r : rows) {
        menu_ptr menu(modern_menu_create());
        modern_menu_frame frame{};
        ui_canvas canvas = sized(r.w, r.h);
        mm_context c{};
        mm_context_init(&c, menu.get(), &frame, nullptr, &canvas, 0, 0);
        EXPECT_FLOAT_EQ(c.scale, r.scale) << r.w;
        EXPECT_NEAR(c.offset_x, r.ox, 1e-3) << r.w;
        EXPECT_NEAR(c.offset_y, r.oy, 1e-3) << r.w;
        EXPECT_NEAR(c.visible_left, r.left, 1e-3) << r.w;
        EXPECT_NEAR(c.visible_right, r.right, 1e-3) << r.w;
        EXPECT_NEAR(c.visible_top, r.top, 1e-2) << r.w;
        EXPECT_NEAR(c.visible_bottom, r.bottom, 1e-2) << r.w;
    }
}

TEST(ModernMenuCore, ClockStepsAndFollowSlots) {
    menu_ptr menu(modern_menu_create());
    modern_menu_frame frame{};
    ui_canvas canvas = sized(1920, 1080);
    mm_context c{};
    mm_context_init(&c, menu.get(), &frame, nullptr, &canvas, 100, 5);
    EXPECT_EQ(c.steps, 9u);  // the first frame snaps
    EXPECT_EQ(c.age, 0u);
    EXPECT_FLOAT_EQ(c.entry, 0.0f);
    EXPECT_FLOAT_EQ(mm_follow(&c, 0, 1, 10.0f, 0.5f), 10.0f);

    mm_context_init(&c, menu.get(), &frame, nullptr, &canvas, 102, 5);
    EXPECT_EQ(c.steps, 2u);
    EXPECT_EQ(c.age, 2u);
    // Two steps at rate 0.5, each halving the gap to 20: 10, then 15, then 17.5.
    EXPECT_FLOAT_EQ(mm_follow(&c, 0, 1, 20.0f, 0.5f), 17.5f);

    mm_context_init(&c, menu.get(), &frame, nullptr, &canvas, 102, 5);  // the same tick moves nothing
    EXPECT_EQ(c.steps, 0u);
    EXPECT_EQ(c.age, 2u);
    // With 0 steps the stored value is returned unchanged, so drawing a tick twice does not speed
    // up a movement.
    EXPECT_FLOAT_EQ(mm_follow(&c, 0, 1, 20.0f, 0.5f), 17.5f);
    // A new key jumps to the target.
    EXPECT_FLOAT_EQ(mm_follow(&c, 0, 2, 40.0f, 0.5f), 40.0f);
    // Slot 10 stores nothing.
    std::vector<float> values(menu->follow_values, menu->follow_values + MM_FOLLOW_SLOTS);
    // Copies of the whole store, compared after the call to show that an out-of-range slot changes
    // nothing and hands back its target.
    std::vector<int32_t> keys(menu->follow_keys, menu->follow_keys + MM_FOLLOW_SLOTS);
    EXPECT_FLOAT_EQ(mm_follow(&c, 10, 3, 77.0f, 0.5f), 77.0f);
    EXPECT_EQ(values, std::vector<float>(menu->follow_values, menu->follow_values + MM_FOLLOW_SLOTS));
    EXPECT_EQ(keys, std::vector<int32_t>(menu->follow_keys, menu->follow_keys + MM_FOLLOW_SLOTS));

    mm_context_init(&c, menu.get(), &frame, nullptr, &canvas, 101, 5);  // a lower tick snaps
    EXPECT_EQ(c.steps, 9u);
    // The slot held 40 under this same key. Nine halvings of the gap of 10 would still leave about
    // 0.02, so reaching 50 needs a snap.
    EXPECT_FLOAT_EQ(mm_follow(&c, 0, 2, 50.0f, 0.5f), 50.0f);
    mm_context_init(&c, menu.get(), &frame, nullptr, &canvas, 104, 5);
    EXPECT_EQ(c.steps, 3u);
    // Three halvings would leave 0.00125 of the gap of 0.01; the value is set to the target
    // instead of creeping towards it.
    EXPECT_FLOAT_EQ(mm_follow(&c, 0, 2, 50.01f, 0.5f), 50.01f);  // close enough snaps onto the target
    mm_context_init(&c, menu.get(), &frame, nullptr, &canvas, 140, 5);
    // 36 ticks have passed, but a frame takes 9 steps at most.
    EXPECT_EQ(c.steps, 9u);
    // Counted from tick 100: stepping back to 101 did not restart the page.
    EXPECT_EQ(c.age, 40u);
    EXPECT_FLOAT_EQ(c.entry, 1.0f);
    mm_context_init(&c, menu.get(), &frame, nullptr, &canvas, 141, 6);  // a new key restarts the clock
    EXPECT_EQ(c.age, 0u);
    EXPECT_FLOAT_EQ(c.entry, 0.0f);
    // Steps follow the tick, 140 to 141, and are not affected by the new page key.
    EXPECT_EQ(c.steps, 1u);
    EXPECT_FLOAT_EQ(mm_stagger(&c, 0.0f, 10.0f), 0.0f);
}

TEST(ModernMenuCore, EasingAndTicks) {
    EXPECT_FLOAT_EQ(mm_clamp01(-1.0f), 0.0f);
    EXPECT_FLOAT_EQ(mm_clamp01(2.0f), 1.0f);
    // 1 - (1 - 0.5)^3 = 0.875.
    EXPECT_FLOAT_EQ(mm_ease_out(0.5f), 0.875f);
    EXPECT_NEAR(mm_ease_back(0.0f), 0.0f, 1e-5);
    EXPECT_FLOAT_EQ(mm_ease_back(1.0f), 1.0f);
    // This easing passes beyond 1 before it settles there.
    EXPECT_GT(mm_ease_back(0.6f), 1.05f);
    struct row {
        uint32_t ticks;
        const char* text;
    };
    // 3583 ticks are 3583 / 59.7275 = 59.989 seconds, cut to 59.98 and not rounded up. 40000 ticks
    // would be more than 11 minutes, so they stop at the largest text, as does the largest tick
    // value.
    for (const row& r : {row{0, "0'00\"00"}, row{3583, "0'59\"98"}, row{40000, "9'59\"99"}, row{0xFFFFFFFFu, "9'59\"99"}}) {
        char text[16];
        EXPECT_EQ(mm_format_ticks(r.ticks, text), int(std::strlen(r.text)));
        EXPECT_STREQ(text, r.text) << r.ticks;
    }
}

TEST(ModernMenuCore, ModeNames) {
    struct row {
        uint8_t mode, players, engine_class;
        const char* mode_name;
        const char* class_name;
    };
    // Mode 2 is named by the number of players. Mode 6 and class 4 are unknown and fall back to
    // "Quick Run" and "100cc". Time Trial and Battle have no class name.
    const row rows[] = {
        {0, 1, 2, "Grand Prix", "150cc"},
        {1, 1, 0, "Time Trial", nullptr},
        {2, 1, 1, "Quick Run", "100cc"},
        {2, 2, 0, "VS Race", "50cc"},
        {3, 2, 1, "Battle", nullptr},
        {6, 1, 4, "Quick Run", "100cc"},
    };
    for (const row& r : rows) {
        auto flow = std::make_unique<orvane_frontend_flow>();
        flow->mode = r.mode;
        flow->players = r.players;
        flow->engine_class = r.engine_class;
        const char* mode = nullptr;
        // Starts as a real string, so the null expected for some modes must have been written by
        // the call.
        const char* cls = "unset";
        mm_mode_names(flow.get(), &mode, &cls);
        EXPECT_STREQ(mode, r.mode_name);
        if (r.class_name)
            EXPECT_STREQ(cls, r.class_name);
        else
            EXPECT_EQ(cls, nullptr);
    }
}

struct recorder {
    std::vector<ui_draw_command> commands;
    // A plain function as the sink needs; `self` is the recorder given as the sink's first member.
    // Commands are copied so they can be read after drawing.
    static int32_t record(void* self, const ui_draw_command* command) {
        static_cast<recorder*>(self)->commands.push_back(*command);
        return 1;
    }
};

TEST(ModernMenuCore, ImageFitKeepsTheAspect) {
    // 50 x 25 pixels, enlarged four times by the art cache: 200 x 100.
    raw_pack_entry e;
    e.kind = ORVANE_KIND_NATIVE_IMAGE;
    e.content_id = 3;
    e.payload = effect_direct_image_filled(50, 25, 0xFF204060u);
    const std::vector<uint8_t> bytes = raw_pack_write({e});
    orvane_asset_pack pack{};
    ASSERT_EQ(orvane_asset_pack_open(bytes.data(), bytes.size(), &pack), 0);
    menu_ptr menu(modern_menu_create());
    modern_menu_frame frame{};
    frame.pack = &pack;
    recorder rec;
    ui_canvas_sink sink{&rec, &recorder::record, 0};
    ui_canvas canvas = sized(1920, 1080);
    canvas.sink = &sink;
    mm_context c{};
    mm_context_init(&c, menu.get(), &frame, nullptr, &canvas, 0, 0);
    // The 200 x 100 image is scaled by the smaller of 100 / 200 and 100 / 100, so it becomes 100 x
    // 50. Centred on (50, 50), its corner is (0, 25).
    ASSERT_EQ(mm_image_fit(&c, 3, 0, 50, 50, 100, 100, 1.0f), 1);
    // Here the height is the limit: the smaller of 400 / 200 and 100 / 100 is 1, so it stays 200 x
    // 100.
    ASSERT_EQ(mm_image_fit(&c, 3, 0, 500, 500, 400, 100, 1.0f), 1);
    // Image 4 is not in the pack. Both calls report 0 and record nothing, which leaves the two
    // commands counted below.
    EXPECT_EQ(mm_image_fit(&c, 4, 0, 50, 50, 100, 100, 1.0f), 0);
    EXPECT_EQ(mm_image(&c, 4, 0, 0, 0, 10, 10, 1.0f, 0.0f), 0);
    ASSERT_EQ(rec.commands.size(), 2u);
    const ui_draw_image_params& a = rec.commands[0].image;
    EXPECT_FLOAT_EQ(a.width, 100.0f);
    EXPECT_FLOAT_EQ(a.height, 50.0f);
    EXPECT_FLOAT_EQ(a.x, 0.0f);
    EXPECT_FLOAT_EQ(a.y, 25.0f);
    EXPECT_EQ(a.tint, 0xFFFFFFFFu);
    const ui_draw_image_params& b = rec.commands[1].image;
    EXPECT_FLOAT_EQ(b.width, 200.0f);
    EXPECT_FLOAT_EQ(b.height, 100.0f);
}

}  // namespace
