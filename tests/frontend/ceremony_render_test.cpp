/*
 * Renders the ceremony screen into memory and probes single pixels to learn which picture landed
 * where. The fixture opens a made-up asset, a session and a presentation, and its tests then set
 * state and timer by hand, so each screen is reached without playing the ones before it. Most
 * pictures in the payload are recognised by a colour looked up by picture number, which lets one
 * pixel identify a picture. The last two tests call the scaling, palette and darkening helpers
 * directly, without the fixture.
 */
#include "frontend/ceremony_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "support/ceremony_cup.h"
#include "support/ceremony_payloads.h"
#include "support/menus_pack.h"
#include "support/raw_pack.h"

namespace {

// The payload is a member because the section handed to the asset points into its bytes, and it is
// declared first so that it is destroyed last. The pixel buffer is sized for a 320-wide frame
// although the normal one is 240 wide, so the test with a too wide frame still has real memory
// behind it.
struct fixture {
    ceremony_bytes payload = ceremony_payload({});
    std::unique_ptr<orvane_gp_ceremony_asset> asset = std::make_unique<orvane_gp_ceremony_asset>();
    orvane_gp_ceremony_session session{};
    orvane_gp_ceremony_presentation presentation{};
    std::vector<uint32_t> pixels = std::vector<uint32_t>(320 * 160);
    orvane_software_frame frame{};
    explicit fixture(uint8_t place = 3) {
        const orvane_asset_pack_section s{24, 1, 3, 0, 1, payload.data(), payload.size()};
        // A constructor cannot use ASSERT_EQ, which returns from the function, so a failed setup
        // is reported here but the test goes on.
        EXPECT_EQ(orvane_gp_ceremony_asset_open(&s, asset.get()), 0);
        // Places count from 0: the default 3 is fourth place.
        const orvane_gp_cup_session cup = ceremony_cup(place);
        EXPECT_EQ(orvane_gp_ceremony_session_init(&session, &cup), 0);
        EXPECT_EQ(orvane_gp_ceremony_presentation_init(&presentation, 30, 40, 20), 1);
        orvane_software_frame_init(&frame, pixels.data(), 240, 160);
    }
    int render(const orvane_asset_pack* pack = nullptr) {
        return orvane_gp_ceremony_render(pack, asset.get(), &session, &presentation, nullptr, nullptr, &frame);
    }
    // The row length is fixed at 240, so this is valid only for the normal frame, not after the
    // frame is set to 320.
    uint32_t at(size_t x, size_t y) const { return pixels[y * 240 + x]; }
    void state(uint32_t s, uint32_t timer) {
        presentation.state = s;
        presentation.timer = timer;
    }
};

TEST(CeremonyRender, ClassicLayout) {
    fixture f;
    f.state(ORVANE_CEREMONY_SETTLE, 0);
    ASSERT_EQ(f.render(), 1);
    const struct {
        size_t x, y;
        uint32_t colour;
        const char* what;
    } expected[] = {
        {1, 1, 0xFF102040u, "background"},
        {1, 150, 0xFF306020u, "floor"},
        {100, 130, 0xFFC0A060u, "first-place block"},
        {119, 6, ceremony_payload_colour(19), "cup name centred at 120"},
        {8, 5, ceremony_payload_colour(24), "cup icon"},
        {214, 9, ceremony_payload_colour(16), "class image centred at 216"},
        {62, 101, ceremony_payload_colour(1), "second-place label"},
        {174, 111, ceremony_payload_colour(2), "third-place label"},
        {0, 96, ceremony_payload_colour(29), "side decoration"},
        {190, 96, ceremony_payload_colour(29), "side decoration right"},
        {28, 34, ceremony_payload_colour(3), "place label of fourth place"},
        {210, 35, ceremony_payload_colour(8 + 5), "grade 5"},
        {100, 132, ceremony_payload_colour(32), "coin icon"},
        {112, 132, ceremony_payload_colour(33 + 1), "coins: 1"},
        {120, 132, ceremony_payload_colour(33 + 0), "coins: 0"},
        {135, 139, ceremony_payload_colour(33 + 0), "coins: 0"},
    };
    // Picture numbers are a base plus a value: grade 5 is 8 + 5 = 13, and a coin digit is 33 plus
    // the digit. Digits are 8 pixels apart from x = 112, so the probe at x = 135 is the last
    // column of the third digit.
    for (const auto& e : expected) EXPECT_EQ(f.at(e.x, e.y), e.colour) << e.what;
    // The side decoration alternates every 15 ticks; 396 coins show 3, 9, 6.
    f.state(ORVANE_CEREMONY_SETTLE, 15);
    f.session.coin_total = 396;
    ASSERT_EQ(f.render(), 1);
    EXPECT_EQ(f.at(0, 96), ceremony_payload_colour(30));
    EXPECT_EQ(f.at(112, 132), ceremony_payload_colour(33 + 3));
    EXPECT_EQ(f.at(120, 132), ceremony_payload_colour(33 + 9));
    EXPECT_EQ(f.at(128, 132), ceremony_payload_colour(33 + 6));
    // During the entrance the place, grade and coins are not shown.
    f.state(ORVANE_CEREMONY_ENTRANCE, 3);
    ASSERT_EQ(f.render(), 1);
    // The same buffer held coins and a place label after the previous render, so these probes also
    // show that each render repaints the background and floor.
    EXPECT_EQ(f.at(135, 138), 0xFF306020u);
    EXPECT_EQ(f.at(28, 34), 0xFF102040u);
}

TEST(CeremonyRender, PromptBlinksAndFadeDarkens) {
    fixture f;
    const uint32_t prompt = ceremony_payload_colour(31);
    const struct {
        uint32_t timer;
        bool shown;
    } ticks[] = {{0, true}, {44, true}, {45, false}, {52, false}, {59, false}};
    for (const auto& t : ticks) {
        f.state(ORVANE_CEREMONY_WAITING, t.timer);
        ASSERT_EQ(f.render(), 1);
        // The timers sit on both sides of the change: 44 is the last shown tick, and 45 to 59 are
        // hidden.
        EXPECT_EQ(f.at(118, 142) == prompt, t.shown) << t.timer;
    }
    // Fade: k = 20 - timer of 20; state 4 is black.
    f.state(ORVANE_CEREMONY_FADE, 10);
    ASSERT_EQ(f.render(), 1);
    // At timer 10, k is 10 of 20, so each channel of the background 0x102040 is halved.
    EXPECT_EQ(f.at(1, 1), 0xFF081020u);
    f.state(ORVANE_CEREMONY_DONE, 0);
    ASSERT_EQ(f.render(), 1);
    EXPECT_EQ(f.at(1, 1), 0xFF000000u);
}

TEST(CeremonyRender, RefusesWhatDoesNotFitTheClassicScreen) {
    fixture f;
    orvane_software_frame_init(&f.frame, f.pixels.data(), 320, 160);
    EXPECT_EQ(f.render(), 0);
    orvane_software_frame_init(&f.frame, f.pixels.data(), 240, 160);
    // This success is the baseline: the same fixture setup renders, so each refusal below comes
    // from its single change.
    ASSERT_EQ(f.render(), 1);
    const struct {
        const char* what;
        void (*change)(fixture&);
    } cases[] = {
        {"cup set 2", [](fixture& x) { x.session.cup_set = 2; }},
        {"cup 5", [](fixture& x) { x.session.cup = 5; }},
        {"class 3", [](fixture& x) { x.session.engine_class = 3; }},
        {"grade 8", [](fixture& x) { x.session.rank_grade = 8; }},
        {"397 coins", [](fixture& x) { x.session.coin_total = 397; }},
        {"state 5", [](fixture& x) { x.presentation.state = 5; }},
        {"no fade length", [](fixture& x) { x.presentation.fade_ticks = 0; }},
    };
    // Each case gets a new fixture so that changes do not add up. The values are just past the
    // accepted range; for example, grade 8 would select picture 8 + 8 = 16, which is the class
    // image, and 396 coins still render in the layout test.
    for (const auto& c : cases) {
        fixture g;
        c.change(g);
        EXPECT_EQ(g.render(), 0) << c.what;
    }
}

TEST(CeremonyRender, UnlockNoticeNeedsItsFlag) {
    const std::vector<uint8_t> image = menus_pack_image();
    orvane_asset_pack pack{};
    ASSERT_EQ(orvane_asset_pack_open(image.data(), image.size(), &pack), 0);
    // The pack is opened over the bytes of image, so image has to outlive the renders below.
    fixture plain, extra, ultren;
    extra.session.extra_cup_unlocked = 1;
    extra.session.engine_class = 1;
    ultren.session.ultren_cup_unlocked = 1;
    for (fixture* f : {&plain, &extra, &ultren}) {
        // All three share one state and timer, so the probed differences come from the session. At
        // tick 50 the blinking prompt is hidden.
        f->state(ORVANE_CEREMONY_WAITING, 50);
        ASSERT_EQ(f->render(&pack), 1);
    }
    // The notice rows differ from the plain screen; the extra notice is 16 rows taller.
    EXPECT_NE(extra.at(12, 52), plain.at(12, 52));
    EXPECT_NE(ultren.at(12, 52), plain.at(12, 52));
    // Row 84 still belongs to the taller extra notice, while by row 100 the ultren screen matches
    // the plain one again. The probes stay at x = 12, far from the class image, which may also
    // differ because extra uses another class.
    EXPECT_NE(extra.at(12, 84), ultren.at(12, 84));
    EXPECT_EQ(ultren.at(12, 100), plain.at(12, 100));
}

std::vector<int32_t> sine_table(size_t length = 1024) {
    std::vector<int32_t> s(length);
    // A full sine of 1.0 is 32768, reached at entry 256. That is one more than a signed 16-bit
    // value can hold, so the table needs 32-bit entries.
    for (size_t i = 0; i < length; ++i) s[i] = int32_t(std::lround(32768.0 * std::sin(2.0 * M_PI * double(i) / 1024.0)));
    return s;
}

TEST(CeremonyRender, SourceCellPlacesScalesTurnsAndDarkens) {
    // A 4x2 picture anchored at (-2, -1): left half red, right half green (0xFF on every channel
    // used, so one darkening step is visible on each).
    std::vector<uint32_t> texels(8);
    for (uint32_t i = 0; i < 8; ++i) texels[i] = (i % 4) < 2 ? 0xFFF80000u : 0xFF00F800u;
    const orvane_native_image picture{reinterpret_cast<const uint8_t*>(texels.data()), 4, 2, -2, -1, nullptr, 0, 0};
    const std::vector<int32_t> sine = sine_table();
    const uint32_t blank = 0xFF000000u;
    // Each call refills the buffer with the blank colour, so the pixel counts below never include
    // an earlier drawing. Positions are 16.16 fixed point, which puts the anchor point at (10,
    // 10).
    const auto draw = [&](int32_t sx, int32_t sy, uint16_t angle, uint32_t dark, std::vector<uint32_t>& px) {
        px.assign(32 * 32, blank);
        orvane_software_frame frame{};
        orvane_software_frame_init(&frame, px.data(), 32, 32);
        return draw_source_cell(&frame, &picture, 10 * 65536, 10 * 65536, sx, sy, angle, dark, sine.data(), 1024);
    };
    std::vector<uint32_t> px;
    // Natural size: texel (0, 0) lands at the position plus the anchor.
    ASSERT_EQ(draw(0x100, 0x100, 0, 0, px), 1);
    // The top left is (10 - 2, 10 - 1) = (8, 9), and the picture covers x 8 to 11 and y 9 to 10.
    // The untouched 0xF8 shows that without darkening the texel is copied as it is.
    EXPECT_EQ(px[9 * 32 + 8], 0xFFF80000u);
    EXPECT_EQ(px[10 * 32 + 11], 0xFF00F800u);
    EXPECT_EQ(px[9 * 32 + 12], blank);
    EXPECT_EQ(px[8 * 32 + 8], blank);
    EXPECT_EQ(std::count(px.begin(), px.end(), blank), 32 * 32 - 8);
    // Steps of 0x80 draw it twice as large around the same point.
    ASSERT_EQ(draw(0x80, 0x80, 0, 0, px), 1);
    EXPECT_EQ(std::count(px.begin(), px.end(), blank), 32 * 32 - 32);
    // The scale is the source step per screen pixel in 1/256 texel, so half the step doubles the
    // size. The anchor doubles too: the corner moves to (10 - 4, 10 - 2) = (6, 8), and 8 by 4
    // pixels are covered.
    EXPECT_EQ(px[8 * 32 + 6], 0xFFF80000u);
    EXPECT_EQ(px[11 * 32 + 13], 0xFF00F800u);
    // A half turn puts the green half on the left.
    ASSERT_EQ(draw(0x100, 0x100, 0x8000, 0, px), 1);
    // Angles divide a full turn into 65536 parts, so 0x8000 is half of one.
    EXPECT_EQ(px[10 * 32 + 9], 0xFF00F800u);
    EXPECT_EQ(px[10 * 32 + 11], 0xFFF80000u);
    // Darkening 4 lowers the 5-bit channel 31 to 27.
    ASSERT_EQ(draw(0x100, 0x100, 0, 4, px), 1);
    // 27 is widened to eight bits by repeating its top bits: 27 * 8 + 27 / 4 = 216 + 6 = 0xDE. The
    // channels already at 0 stay there.
    EXPECT_EQ(px[9 * 32 + 8], 0xFFDE0000u);
    // Nothing for a zero scale; refusals for a negative one or a short sine table.
    ASSERT_EQ(draw(0, 0x100, 0, 0, px), 1);
    // A zero scale is a normal state that counts as success, so callers can tell it from a
    // refusal.
    EXPECT_EQ(std::count(px.begin(), px.end(), blank), 32 * 32);
    EXPECT_EQ(draw(-0x100, 0x100, 0, 0, px), 0);
    orvane_software_frame frame{};
    orvane_software_frame_init(&frame, px.data(), 32, 32);
    EXPECT_EQ(draw_source_cell(&frame, &picture, 0, 0, 0x100, 0x100, 0, 0, sine.data(), 1023), 0);
}

TEST(CeremonyRender, PulsePaletteAndWorldDarkening) {
    const ceremony_bytes payload = ceremony_payload({.version = 4});
    const orvane_asset_pack_section section{24, 1, 4, 0, 1, payload.data(), payload.size()};
    auto asset = std::make_unique<orvane_gp_ceremony_asset>();
    ASSERT_EQ(orvane_gp_ceremony_asset_open(&section, asset.get()), 0);
    const std::vector<int32_t> sine = sine_table();
    // Palette A red, B blue: phase 0 is A; phase 16 half way (a + floor(w (b - a) / 32768)); phase 32 is B.
    const struct {
        uint8_t phase;
        uint16_t colour;
    } phases[] = {{0, 0x001F}, {16, 0x3C0F}, {32, 0x7C00}};
    for (const auto& c : phases) {
        uint16_t pulse[16] = {};
        ceremony_pulse_palette(asset.get(), sine.data(), c.phase, pulse);
        // Red is in the low five bits and blue in the top five. Half way the weight is 16384: red
        // is 31 + floor(-15.5) = 15 and blue is floor(15.5) = 15, which packs to 0x3C0F. Rounding
        // toward zero would give red 16, so the floor matters for negative differences.
        for (uint16_t colour : pulse) EXPECT_EQ(colour, c.colour) << int(c.phase);
    }
    std::vector<uint32_t> px = {0xFFFFFFFFu, 0x80102030u};
    orvane_software_frame frame{};
    orvane_software_frame_init(&frame, px.data(), 2, 1);
    ceremony_darken_world(&frame, 16);
    // 15 widens to 15 * 8 + 15 / 4 = 123 = 0x7B. In the second pixel the channels 0x10, 0x20 and
    // 0x30 are only 2, 4 and 6 in five bits, so subtracting 16 has to stop at 0 instead of
    // wrapping.
    EXPECT_EQ(px[0], 0xFF7B7B7Bu);  // 31 - 16 = 15 on each channel
    EXPECT_EQ(px[1], 0x80000000u);  // channels below 16 reach 0; alpha kept
}

}  // namespace
