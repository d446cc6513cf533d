/*
 * Renders hand-made flows through the presentation layer and compares single pixels, whole frames
 * and status codes. Its pictures come from one small pack of solid colours that is built once and
 * shared, so a pixel value shows which picture was drawn there. Flows are filled in directly
 * instead of being started by init, with the page and, where needed, the transition counters set
 * by hand. The context decides whether frames wider than 240 are accepted.
 */
#include "frontend/frontend_presentation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "frontend/menu_test_pack.h"
#include "support/allocation_counter.h"

namespace {

using menu_test::frame_holder;
using menu_test::pack_builder;

// Colours are written as alpha, red, green, blue, with full alpha.
constexpr uint32_t white = 0xFFFFFFFFu, black = 0xFF000000u, title_colour = 0xFF305070u;

// The static local is built on the first call and then reused, so the tests share one pack.
pack_builder& presentation_pack() {
    static pack_builder b = [] {
        pack_builder p;
        // The title picture and the four pictures from 0x20301 share one colour, so a sample can
        // expect title_colour without depending on which of them is shown.
        p.image(1, menu_test::solid_image(240, 160, title_colour));
        for (uint32_t a = 1; a <= 4; ++a) p.image(0x20300 + a, menu_test::solid_image(240, 160, title_colour));
        for (uint32_t i = 0; i < 3; ++i) {
            p.image(0x20000 + i, menu_test::solid_image(8, 8, 0xFF0000A0u, -4, 0));
            p.image(0x20100 + i, menu_test::solid_image(8, 8, 0xFF0000B0u, -4, 0));
        }
        for (uint32_t n = 0; n < 4; ++n) p.image(0x20200 + n, menu_test::solid_image(8, 4, 0xFF00C000u, -4, 0));
        p.image(0x20900, menu_test::solid_image(256, 256, 0xFF203040u));
        p.image(0x20901, menu_test::solid_image(256, 512, 0u));
        p.image(0x21000, menu_test::solid_image(240, 160, 0xFF101010u));
        p.image(0x21001, menu_test::solid_image(8, 8, 0xFF0A0B0Cu));
        // These pictures take their colour from the low 16 bits of their id, so 0x21100 is drawn
        // as 0xFF001100.
        for (uint32_t id : {0x21100u, 0x21101u, 0x21102u, 0x21103u, 0x21300u, 0x21301u})
            p.image(id, menu_test::solid_image(16, 16, 0xFF000000u | (id & 0xFFFFu)));
        // Same rule as above: 0x26050 becomes 0xFF006050, the value expected for the banner in the
        // mode page test.
        for (uint32_t id : {0x26000u, 0x26010u, 0x26011u, 0x26050u, 0x26060u})
            p.image(id, menu_test::solid_image(4, 4, 0xFF000000u | (id & 0xFFFFu)));
        p.open();
        return p;
    }();
    return b;
}

// make_unique value-initialises the flow, so with the transition counters at zero the page is
// drawn with no fade.
std::unique_ptr<orvane_frontend_flow> flow_on(uint32_t page) {
    auto flow = std::make_unique<orvane_frontend_flow>();
    flow->page = page;
    flow->players = 1;
    return flow;
}

// Copied into the flow's transition fields. remaining counts down from total, so the elapsed ticks
// are total - remaining; leaving is the part of total spent on the old page. Neither remaining nor
// leaving may exceed total.
struct transition {
    uint32_t page, target;
    uint16_t remaining, total, leaving;
};

// The numeric results index the names checked at the end: 1 is invalid_argument, 2 missing_section
// and 4 bad_frame. A 320-wide frame is refused without wide backgrounds; with them, the same frame
// gets as far as the scale check.
TEST(FrontendPresentation, ArgumentsAndStatusNames) {
    const orvane_asset_pack* pack = &presentation_pack().pack;
    auto flow = flow_on(2);
    orvane_frontend_presentation_context narrow{}, wide{};
    wide.wide_backgrounds = 1;
    frame_holder w320(320, 160);
    EXPECT_EQ(orvane_frontend_presentation_render(pack, flow.get(), &w320.frame, &narrow), 1);
    w320.frame.scale = 9;
    EXPECT_EQ(orvane_frontend_presentation_render(pack, flow.get(), &w320.frame, &wide), 4);
    frame_holder tall(240, 161);
    EXPECT_EQ(orvane_frontend_presentation_render(pack, flow.get(), &tall.frame, &wide), 1);
    frame_holder h(240, 160);
    // Copied before the refused calls to show that they draw nothing, not even part of a page.
    const std::vector<uint32_t> before = h.pixels;
    flow->transition_timer = 9;
    flow->transition_length = 8;
    EXPECT_EQ(orvane_frontend_presentation_render(pack, flow.get(), &h.frame, &wide), 1) << "remaining above total";
    flow->transition_timer = 5;
    flow->transition_out = 9;
    EXPECT_EQ(orvane_frontend_presentation_render(pack, flow.get(), &h.frame, &wide), 1) << "leaving above total";
    EXPECT_EQ(h.pixels, before);
    for (uint32_t page : {7u, 8u, 9u}) {
        auto other = flow_on(page);
        EXPECT_EQ(orvane_frontend_presentation_render(pack, other.get(), &h.frame, &wide), 2) << page;
    }
    const char* names[] = {"ok", "invalid_argument", "missing_section", "bad_section", "bad_frame", "invalid_status"};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(orvane_frontend_presentation_status_name(i), names[i]);
    EXPECT_STREQ(orvane_frontend_presentation_status_name(-1), "invalid_status");
}

TEST(FrontendPresentation, FadesAndTheFlowStaysUnchanged) {
    const orvane_asset_pack* pack = &presentation_pack().pack;
    orvane_frontend_presentation_context context{};
    context.wide_backgrounds = 1;
    struct fade_case {
        const char* name;
        transition tr;
        uint8_t instant;
        size_t width;
        uint32_t expected_everywhere;  // 0: not a uniform picture
        uint32_t sample;               // expected at the centre (120, 60) of the native area
    };
    // With {1, 2, 10, 20, 12} 10 ticks have passed, fewer than 12, so page 1 is still leaving.
    // With 8 remaining, 12 have passed and page 2 is just entering, still at full white. The race
    // start rows have passed 73 and 34 ticks.
    const fade_case cases[] = {
        {"leaving the title intro: full white after 10 ticks", {1, 2, 10, 20, 12}, 0, 240, white, white},
        {"leaving the title intro on a 400-wide frame", {1, 2, 10, 20, 12}, 0, 400, white, white},
        {"race start after 73 ticks: full black", {2, 7, 1, 74, 0}, 0, 400, black, black},
        {"race start before 42 ticks: no fade", {2, 7, 40, 74, 0}, 0, 240, 0, title_colour},
        {"entering the title menu: 16 - 0 steps of white", {1, 2, 8, 20, 12}, 0, 240, white, white},
        {"transitions disabled: the target page, no fade", {1, 2, 8, 20, 12}, 1, 240, 0, title_colour},
        {"no transition", {2, 2, 0, 0, 0}, 0, 240, 0, title_colour},
    };
    for (const fade_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto flow = flow_on(c.tr.page);
        flow->target_page = c.tr.target;
        flow->transition_timer = c.tr.remaining;
        flow->transition_length = c.tr.total;
        flow->transition_out = c.tr.leaving;
        flow->instant_transitions = c.instant;
        flow->frame = 45;
        auto before = std::make_unique<orvane_frontend_flow>(*flow);
        frame_holder h(c.width, 160, 2);
        EXPECT_EQ(orvane_frontend_presentation_render(pack, flow.get(), &h.frame, &context), 0);
        EXPECT_EQ(std::memcmp(before.get(), flow.get(), sizeof *flow), 0) << "rendering never changes the flow";
        if (c.expected_everywhere) {
            EXPECT_EQ(h.count(c.expected_everywhere), h.pixels.size());
        }
        // The 240-wide page is centred: on a 400-wide frame it starts at x = 80, so the sample is
        // at x = 200.
        EXPECT_EQ(h.at((c.width - 240) / 2 + 120, 60), c.sample);
    }
}

TEST(FrontendPresentation, FadeToHalfway) {
    frame_holder h(2, 1, 1, 0xFF000000u);
    fade_to(&h.frame, 8, white);
    // 31 x 8 / 16 is 15.5, cut to 15. Widening 15 back to 8 bits repeats its top bits: 15 x 8 + 3
    // = 123, or 0x7B.
    EXPECT_EQ(h.at(0, 0), 0xFF7B7B7Bu) << "5-bit (31 x 8 + 0 x 8) / 16 = 15";
    fade_to(&h.frame, 99, black);
    EXPECT_EQ(h.at(1, 0), black) << "amounts above 16 act as 16";
}

TEST(FrontendPresentation, ModePageWithChromeAndNoAllocation) {
    const orvane_asset_pack* pack = &presentation_pack().pack;
    orvane_frontend_presentation_context context{};
    context.wide_backgrounds = 1;
    auto flow = flow_on(3);
    flow->mode = 1;
    frame_holder h(400, 160, 3);
    // The flow, frame and pack exist before counting starts, so the count covers the render call
    // alone.
    allocation_count_begin();
    EXPECT_EQ(orvane_frontend_presentation_render(pack, flow.get(), &h.frame, &context), 0);
    EXPECT_EQ(allocation_count_end(), 0u);
    // 80 is the left margin, (400 - 240) / 2, and is added to positions given within the page.
    EXPECT_EQ(h.at(80 + 32, 144), 0xFF006050u) << "banner at (32, 144) of the centred page";
    EXPECT_EQ(h.at(80 + 12, 48), 0xFF006000u) << "players tab";
    EXPECT_EQ(h.at(80 + 28, 124), 0xFF006060u) << "Time Trial hint";
    EXPECT_EQ(h.at(80 + 68, 64), 0xFF001100u) << "mode 0 at its fixed place";
    EXPECT_EQ(h.at(0, 100), 0xFF000000u) << "no pattern: the wide sides stay black";
}

}  // namespace
