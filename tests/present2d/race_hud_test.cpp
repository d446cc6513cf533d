// The race HUD on a hand-made HUD asset whose tiles are solid colours: placement on wide frames,
// the clock's digits, the clock modes, the item box colours, the fallback HUD, the course map,
// the speedometer's needle and the slide-in of the bands.
#include "present2d/race_hud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "present2d/character_sprite.h"

namespace {

// Colour of a fresh canvas; a pixel that still has it was not drawn.
constexpr uint32_t k_background = 0x00123456u;

// A complete HUD asset in which a tile has one colour, so a single pixel tells which tile and
// palette were drawn. A map entry holds the palette in its top four bits and the tile number in
// the low ones: 0xA030 is tile 48 in palette 10. The 96 colours are palettes 10 to 15. The hud,
// art and minimap members point into the object itself, so a copy would still refer to the arrays
// of the first.
struct hud_art {
    uint8_t tiles[4096] = {};
    uint16_t palette[96];
    uint16_t digits[20];
    // The other 57 entries are zero. ClockReadsMinutesSecondsAndHundredths works with these first
    // three.
    uint8_t hundredths[60] = {2, 1, 1};
    uint16_t lap_label[6];
    uint16_t separator[2] = {0xA030, 0xA031};
    uint16_t clock_label[6];
    uint8_t item_art[1792] = {};
    uint16_t item_frame[16];
    uint16_t item_graphics[17] = {};
    uint8_t course_map[2048];
    uint16_t minimap_map[30] = {};
    orvane_hud_asset hud{};
    orvane_gp_hud_art art{};
    orvane_minimap_asset minimap{};

    // Sets the 64 four-bit pixels of a tile to v, two to a byte: v = 5 gives 0x55. v must stay
    // within 15.
    static void fill(uint8_t* tile, uint8_t v) { std::memset(tile, v | (v << 4), 32); }

    hud_art() {
        // The values run from 5 to 95 * 37 + 5 = 3520 without a repeat, so no two palette entries
        // share a colour value.
        for (uint16_t i = 0; i < 96; ++i) palette[i] = static_cast<uint16_t>(i * 37 + 5);
        // Values run from 1 to 15 and avoid 0. Tiles 15 apart look the same, so a check can only
        // tell apart tiles whose numbers differ modulo 15.
        for (uint32_t t = 0; t < 128; ++t) fill(tiles + t * 32, static_cast<uint8_t>(t % 15 + 1));
        // Digit d: upper tile 10 + d, lower tile 20 + d, both solid value d + 1.
        for (uint32_t d = 0; d < 10; ++d) {
            // These replace the values set by the loop above for tiles 10 to 29, so t % 15 + 1
            // does not hold there.
            fill(tiles + (10 + d) * 32, static_cast<uint8_t>(d + 1));
            fill(tiles + (20 + d) * 32, static_cast<uint8_t>(d + 1));
            digits[d] = static_cast<uint16_t>(10 + d);
            digits[d + 10] = static_cast<uint16_t>(20 + d);
        }
        for (uint16_t i = 0; i < 6; ++i) {
            lap_label[i] = static_cast<uint16_t>(0xA001);    // tile 1: value 2, colour 2
            clock_label[i] = static_cast<uint16_t>(0xA002);  // tile 2: value 3, colour 3
        }
        // The box is four by four tiles. Its middle entries 5, 6, 9 and 10 are then pointed at
        // tiles 112 to 115, where the item picture goes.
        for (uint16_t i = 0; i < 16; ++i) item_frame[i] = static_cast<uint16_t>(0xA040 + i);
        item_frame[5] = 0xA070;  // 112: the item picture's first tile
        item_frame[6] = 0xA071;
        item_frame[9] = 0xA072;
        item_frame[10] = 0xA073;
        // Fourteen pictures of four tiles, 14 * 128 = 1792 bytes. Block b is solid b + 1, so block
        // 11 reads as value 12.
        for (uint32_t b = 0; b < 14; ++b)
            for (uint32_t t = 0; t < 4; ++t) fill(item_art + b * 128 + t * 32, static_cast<uint8_t>(b + 1));
        // The index is the art block or graphic, and the top four bits carry the palette. Entries
        // left at zero mean palette 0, which the roulette case in
        // ItemBoxTakesTheArtBlockAndThePaletteBitsOfTheGraphic uses.
        item_graphics[6] = 0xB000;
        item_graphics[11] = 0xA000;  // green shell
        item_graphics[15] = 0xD000;  // red shell
        // Value 4 in both halves of the byte. 2048 bytes are 64 tiles, a map of 64 by 64 pixels.
        for (uint32_t i = 0; i < 2048; ++i) course_map[i] = static_cast<uint8_t>(0x44);
        // Pointers and their entry counts in turn. The tests lower single counts or clear a
        // pointer to make a table count as missing, without touching the arrays.
        hud = {tiles, 4096, palette, 96, digits, 20, hundredths, 60, lap_label, 6, separator, 2, clock_label, 6,
               item_art, 1792, item_frame, 16, item_graphics, 17};
        art.minimap_image = course_map;
        minimap.map = minimap_map;
        // Must cover width * height = 6 * 5 = 30; one entry less is refused in
        // MissingTablesLeaveTheirPartsUndrawnAndBadCallsFail.
        minimap.entry_count = 30;
        minimap.width = 6;
        minimap.height = 5;
    }
    // The index is (palette - 10) * 16 + value, so palette 12 starts at 32 and palette 13 at 48.
    uint32_t colour(uint32_t index) const { return color_to_rgb(palette[index]); }
    uint32_t digit(uint32_t d) const { return colour(32 + d + 1); }  // palette 12, value d + 1
};

// Owns its pixels while the frame points into them, so it must not be copied for drawing. Width
// and height are logical, but at takes physical coordinates.
struct canvas {
    std::vector<uint32_t> pixels;
    orvane_software_frame frame{};
    canvas(size_t w = 240, size_t h = 160, uint8_t s = 1) : pixels(w * h * s * s, k_background) {
        orvane_software_frame_init(&frame, pixels.data(), w, h);
        frame.scale = s;
    }
    uint32_t at(size_t x, size_t y) const { return pixels[y * frame.width * frame.scale + x]; }
};

// 3723 ticks at 60 a second are 62 seconds and 3 ticks, so 1:02, and the 3 ticks add the first
// three table entries, 2 + 1 + 1 = 4, giving 1:02.04. 60000 hundredths would be 10:00.00 and stop
// at 9:59.99. In mode 2, 12345 is read as hundredths: 2 * 6000 leaves 345, so 2:03.45.
TEST(RaceHud, ClockReadsMinutesSecondsAndHundredths) {
    hud_art a;
    struct row {
        const char* name;
        orvane_hud_state state;
        uint32_t digits[5];
    };
    row rows[] = {
        {"3723 ticks with hundredths 2, 1, 1", {}, {1, 0, 2, 0, 4}},
        {"60000 and more is capped", {}, {9, 5, 9, 9, 9}},
        {"mode 2 shows the number", {}, {2, 0, 3, 4, 5}},
    };
    rows[0].state.race_ticks = 3723;
    rows[1].state.use_clock_centiseconds = 1;
    rows[1].state.clock_centiseconds = 60000;
    rows[2].state.clock_mode = 2;
    rows[2].state.clock_number = 12345;
    for (const row& r : rows) {
        for (size_t width : {240u, 400u}) {
            canvas out(width);
            ASSERT_EQ(orvane_hud_render_with_asset(&a.minimap, &a.hud, &r.state, &out.frame), 0) << r.name;
            // The clock keeps its distance from the right edge: nothing is added at width 240, and
            // 160 at width 400.
            const size_t right = width - 240;
            // Left edges of the five digits, with gaps at 192 and 216 for the marks between them.
            // A digit is 8 by 16 pixels, so the checks read its first pixel and its last, which
            // lies in the lower tile.
            const size_t xs[5] = {184, 200, 208, 224, 232};
            for (int i = 0; i < 5; ++i) {
                EXPECT_EQ(out.at(right + xs[i], 0), a.digit(r.digits[i])) << r.name << " " << xs[i];
                EXPECT_EQ(out.at(right + xs[i] + 7, 15), a.digit(r.digits[i])) << r.name << " lower half";
            }
            EXPECT_EQ(out.at(right + 192, 0), a.colour(32 + 0x5A % 15 + 1)) << "minute mark";
        }
    }
}

// Bit 1 of the mode chooses the label (0 and 1 the clock's, 2 and 3 the lap's), and bit 0 hides
// the digits.
TEST(RaceHud, ClockModesChooseLabelAndDigits) {
    hud_art a;
    const uint32_t lap_colour = a.colour(2), clock_colour = a.colour(3);
    struct row {
        uint8_t mode;
        uint32_t label;
        bool digits;
    };
    for (const row& r : {row{0, clock_colour, true}, row{1, clock_colour, false}, row{2, lap_colour, true},
                         row{3, lap_colour, false}}) {
        canvas out;
        orvane_hud_state s{};
        s.clock_mode = r.mode;
        ASSERT_EQ(orvane_hud_render_with_asset(&a.minimap, &a.hud, &s, &out.frame), 0);
        EXPECT_EQ(out.at(144, 0), r.label) << int(r.mode);
        EXPECT_EQ(out.at(184, 0) != k_background, r.digits) << int(r.mode);
    }
}

TEST(RaceHud, WideFramesKeepTheLapsLeftTheBoxCentredAndTheClockRight) {
    hud_art a;
    // On 400 columns the laps stay at 32, the box moves by 80 from 104 to 184, and the clock and
    // the course map move by 160. The background checks beside them catch a part that is too wide
    // or drawn twice.
    canvas out(400);
    orvane_hud_state s{};
    s.lap = 1;
    s.lap_count = 3;
    s.item_visible = 1;
    s.item = 0x1000;
    ASSERT_EQ(orvane_hud_render_with_asset(&a.minimap, &a.hud, &s, &out.frame), 0);
    // The course map has a call of its own and takes its picture from the GP art but its colours
    // from the HUD asset. It reports success as 1, whereas the HUD call reports it as 0.
    ASSERT_EQ(orvane_hud_render_course_map(&a.art, &a.hud, &out.frame), 1);
    EXPECT_EQ(out.at(32, 0), a.colour(2));  // lap label
    EXPECT_EQ(out.at(31, 0), k_background);
    EXPECT_EQ(out.at(64, 0), a.digit(2));  // lap + 1
    EXPECT_EQ(out.at(80, 15), a.digit(3));
    EXPECT_EQ(out.at(87, 15), a.digit(3));
    EXPECT_EQ(out.at(88, 0), k_background);
    EXPECT_EQ(out.at(184, 0), a.colour(0x40 % 15 + 1));  // item frame tile 0
    EXPECT_EQ(out.at(215, 31), a.colour(0x4F % 15 + 1));
    EXPECT_EQ(out.at(183, 0), k_background);
    EXPECT_EQ(out.at(216, 0), k_background);
    EXPECT_EQ(out.at(160 + 144, 0), a.colour(3));  // clock label at the right edge
    EXPECT_EQ(out.at(399, 15), a.digit(0));
    EXPECT_EQ(out.at(336, 96), a.colour(16 + 4));  // course map, palette 11, value 4
    EXPECT_EQ(out.at(399, 159), a.colour(16 + 4));
    EXPECT_EQ(out.at(335, 96), k_background);
}

TEST(RaceHud, ItemBoxTakesTheArtBlockAndThePaletteBitsOfTheGraphic) {
    hud_art a;
    // Draws one box on a fresh canvas and returns the pixel at (112, 8), one tile in from the
    // box's corner at (104, 0), which is the first pixel of the item picture.
    const auto centre = [&](uint16_t item, uint8_t roulette, uint8_t frame) {
        canvas out;
        orvane_hud_state s{};
        s.item_visible = 1;
        s.item = item;
        s.roulette = roulette;
        s.roulette_frame = frame;
        EXPECT_EQ(orvane_hud_render_with_asset(&a.minimap, &a.hud, &s, &out.frame), 0);
        return out.at(112, 8);
    };
    EXPECT_EQ(centre(0x1000, 0, 0), a.colour(0 * 16 + 12));  // green shell: block 11, palette 10
    // Both shells share block 11, so only the palette bits of graphics 11 and 15 tell them apart.
    EXPECT_EQ(centre(0x1002, 0, 0), a.colour(3 * 16 + 12));  // red shell: block 11, palette 13
    EXPECT_EQ(centre(0, 1, 1), a.colour(1 * 16 + 7));        // roulette frame 1: block 6, palette 11
    EXPECT_EQ(centre(0, 1, 9), a.colour(0));                 // frame 3 on: block 4, graphic 4 has palette 0: entry 0

    hud_art bare;
    // Without the graphics table a held item makes the call fail, while an empty box still
    // succeeds.
    bare.hud.item_graphics = nullptr;
    bare.hud.item_graphic_count = 0;
    canvas out;
    orvane_hud_state s{};
    s.item_visible = 1;
    s.item = 0x1000;
    EXPECT_EQ(orvane_hud_render_with_asset(&bare.minimap, &bare.hud, &s, &out.frame), 1);
    s.item = 0;
    EXPECT_EQ(orvane_hud_render_with_asset(&bare.minimap, &bare.hud, &s, &out.frame), 0);
}

TEST(RaceHud, MissingTablesLeaveTheirPartsUndrawnAndBadCallsFail) {
    hud_art a;
    // One digit entry short of the 20 needed for upper and lower halves, so neither laps nor clock
    // draw digits. The call still succeeds.
    a.hud.digit_count = 19;
    a.hud.lap_separator_count = 1;
    // With too few entries for a lookup the ticks themselves serve as hundredths, so 61 ticks read
    // .61 and not one second and a bit.
    a.hud.hundredth_count = 10;  // the raw tick count then
    canvas out;
    orvane_hud_state s{};
    s.race_ticks = 61;  // 0:00.61
    ASSERT_EQ(orvane_hud_render_with_asset(&a.minimap, &a.hud, &s, &out.frame), 0);
    EXPECT_EQ(out.at(64, 0), k_background);
    EXPECT_EQ(out.at(72, 0), k_background);
    EXPECT_EQ(out.at(232, 0), k_background);
    // With the digits back and the hundredth table still short, the tick count shows up as 6 and
    // 1.
    a.hud.digit_count = 20;
    ASSERT_EQ(orvane_hud_render_with_asset(&a.minimap, &a.hud, &s, &out.frame), 0);
    EXPECT_EQ(out.at(224, 0), a.digit(6));
    EXPECT_EQ(out.at(232, 0), a.digit(1));

    orvane_minimap_asset small = a.minimap;
    small.entry_count = 29;
    // These calls return 1 for a failure: a minimap map with too few entries, no minimap, or no
    // state.
    EXPECT_EQ(orvane_hud_render_with_asset(&small, &a.hud, &s, &out.frame), 1);
    EXPECT_EQ(orvane_hud_render_with_asset(nullptr, &a.hud, &s, &out.frame), 1);
    EXPECT_EQ(orvane_hud_render_with_asset(&a.minimap, &a.hud, nullptr, &out.frame), 1);
    // The HUD without an asset checks the minimap in the same way.
    EXPECT_EQ(orvane_hud_render(&small, &s, &out.frame), 1);
    orvane_gp_hud_art no_map{};
    EXPECT_EQ(orvane_hud_render_course_map(&no_map, &a.hud, &out.frame), 0);
    // One colour short of the six palettes makes the course map fail. The failure value is 0 here,
    // opposite to the HUD calls above.
    a.hud.colour_count = 95;
    EXPECT_EQ(orvane_hud_render_course_map(&a.art, &a.hud, &out.frame), 0);
}

// Without an asset the HUD falls back to small built-in digits with a shadow. Lap 11 is shown as
// (11 + 1) % 10 = 2, and 60 * 123 ticks are 123 seconds, cut to 23.
TEST(RaceHud, FallbackHudWithoutAsset) {
    hud_art a;
    canvas out(400);
    orvane_hud_state s{};
    s.lap = 11;  // shown as 2
    s.lap_count = 3;
    s.race_ticks = 60 * 123;  // 23 seconds modulo 100
    ASSERT_EQ(orvane_hud_render_with_asset(&a.minimap, nullptr, &s, &out.frame), 0);
    const uint32_t text = 0xF1FA8C, shadow = 0x162235;
    EXPECT_EQ(out.at(33, 3), text);    // L: right column of its box
    EXPECT_EQ(out.at(34, 6), shadow);  // its shadow's lowest pixel
    EXPECT_EQ(out.at(53, 5), text);    // slash
    // Lap digit 2 (0x16D) at x 48: bit 0 set, bit 1 clear.
    EXPECT_EQ(out.at(48, 3), text);
    EXPECT_EQ(out.at(49, 3), k_background);
    // Seconds "23" at 164 of the right view: the 2 at 324, the 3 (0x16F) at 328.
    EXPECT_EQ(out.at(324, 3), text);
    EXPECT_EQ(out.at(330, 4), text);
    EXPECT_EQ(out.at(172 + 160, 4), text);
    EXPECT_EQ(out.at(143 + 160, 3), text);  // T: its left column
    canvas same(400);
    // The call that takes no asset must give the same picture, pixel for pixel, as the one that is
    // handed a null asset.
    ASSERT_EQ(orvane_hud_render(&a.minimap, &s, &same.frame), 0);
    EXPECT_EQ(same.pixels, out.pixels);
}

// The index is 128 + |speed| / 0x20000, capped at 896. 0x5FFFFFF / 0x20000 is 767, so 895, the
// last value below the stop. A negative speed turns the needle just like a positive one.
TEST(Speedometer, NeedleIndexFollowsTheSpeedAndStopsAt896) {
    EXPECT_EQ(orvane_hud_speedometer_index(0), 128u);
    EXPECT_EQ(orvane_hud_speedometer_index(0x5FFFFFF), 895u);
    EXPECT_EQ(orvane_hud_speedometer_index(0x6000800), 896u);
    EXPECT_EQ(orvane_hud_speedometer_index(0x7000000), 896u);
    EXPECT_EQ(orvane_hud_speedometer_index(-0x6000800), 896u);
    EXPECT_EQ(orvane_hud_speedometer_index(0x20000), 129u);  // 64 steps of 2048 per index
}

// The dial covers columns 0 to 47 and rows 112 to 151. The needle's offsets of -8 put its pixel
// (8, 8) on the pivot, and the bar runs through that pixel, so the pivot keeps the bar's colour at
// whatever angle it is turned.
TEST(Speedometer, DrawsTheDialAndTheTurnedNeedle) {
    // The images refer to these vectors' bytes without owning them, so the vectors must outlive
    // the draw calls. The zero pixels around the bar let the dial show through.
    std::vector<uint32_t> dial_pixels(48 * 40, 0xFF00FF00u), needle_pixels(16 * 16, 0u);
    for (uint32_t i = 0; i < 16; ++i) needle_pixels[8 * 16 + i] = 0xFFFF0000u;  // a horizontal bar
    orvane_native_image dial{reinterpret_cast<const uint8_t*>(dial_pixels.data()), 48, 40, 0, 0, nullptr, 0, 0};
    orvane_native_image needle{reinterpret_cast<const uint8_t*>(needle_pixels.data()), 16, 16, -8, -8, nullptr, 0, 0};
    // A full turn in 1024 steps of 15-bit sine. Index 128 is 45 degrees, and 0.7071 * 256 gives
    // the 181 named below.
    std::vector<int32_t> sine(1024);
    for (int i = 0; i < 1024; ++i) sine[i] = static_cast<int32_t>(std::lround(std::sin(i * 6.283185307179586 / 1024) * 32767));
    canvas out;
    ASSERT_EQ(orvane_hud_render_speedometer(&dial, &needle, 0, sine.data(), 1024, &out.frame), 1);
    EXPECT_EQ(out.at(0, 112), 0xFF00FF00u);
    EXPECT_EQ(out.at(47, 151), 0xFF00FF00u);
    EXPECT_EQ(out.at(48, 112), k_background);
    // At rest the needle turns by index 128 (an eighth of a turn): S = C = 181, the bar runs
    // along the diagonal through the pivot (24, 136).
    EXPECT_EQ(out.at(24, 136), 0xFFFF0000u);
    // Four pixels right and four down from the pivot, on the turned bar. The pixel four up instead
    // lies on the other diagonal and tells the direction of the turn.
    EXPECT_EQ(out.at(28, 140), 0xFFFF0000u);
    EXPECT_EQ(out.at(28, 132), 0xFF00FF00u);  // off the bar: the dial shows
    // One sine entry short of the full turn is refused, as is a missing dial.
    EXPECT_EQ(orvane_hud_render_speedometer(&dial, &needle, 0, sine.data(), 1023, &out.frame), 0);
    EXPECT_EQ(orvane_hud_render_speedometer(nullptr, &needle, 0, sine.data(), 1024, &out.frame), 0);
}

TEST(EntryBands, SlideInFromTheirEdges) {
    canvas layer;
    // A pixel's colour is its own index, so a copied pixel shows where it came from. The 38400
    // indices fit below the alpha byte.
    for (size_t i = 0; i < layer.pixels.size(); ++i) layer.pixels[i] = 0xFF000000u | static_cast<uint32_t>(i);
    // The transparent colour of the calls below. As the colours do not repeat, it matches the
    // single pixel (5, 5).
    const uint32_t key = layer.at(5, 5);
    canvas in_place;
    ASSERT_EQ(orvane_hud_render_entry_bands(&layer.frame, 10, key, &in_place.frame), 1);
    EXPECT_EQ(in_place.at(40, 10), layer.at(40, 10));      // top band
    EXPECT_EQ(in_place.at(10, 100), layer.at(10, 100));    // left band
    EXPECT_EQ(in_place.at(200, 150), layer.at(200, 150));  // right band
    EXPECT_EQ(in_place.at(100, 100), k_background);        // no band
    EXPECT_EQ(in_place.at(5, 5), k_background);            // not in a band
    EXPECT_EQ(in_place.at(40, 5), layer.at(40, 5));
    canvas step9;
    // The bands are 8 pixels off their place for each step still to go. At step 9 the top band is
    // 8 higher, the left one 8 further left and the right one 8 further right.
    ASSERT_EQ(orvane_hud_render_entry_bands(&layer.frame, 9, key, &step9.frame), 1);
    EXPECT_EQ(step9.at(40, 2), layer.at(40, 10));
    EXPECT_EQ(step9.at(2, 100), layer.at(10, 100));
    EXPECT_EQ(step9.at(208, 150), layer.at(200, 150));
    canvas step0;
    // At step 0 they are 10 * 8 = 80 pixels away, outside the frame.
    ASSERT_EQ(orvane_hud_render_entry_bands(&layer.frame, 0, key, &step0.frame), 1);
    for (uint32_t p : step0.pixels) ASSERT_EQ(p, k_background);
    canvas wide(320);
    canvas wide_layer(320);
    std::fill(wide_layer.pixels.begin(), wide_layer.pixels.end(), 0xFF777777u);
    ASSERT_EQ(orvane_hud_render_entry_bands(&wide_layer.frame, 0, key, &wide.frame), 1);
    for (uint32_t p : wide.pixels) ASSERT_EQ(p, k_background);  // every band 80 px off its place
    // Step 10 is the last. The calls that follow fail on a frame whose scale or width differs from
    // the layer's, and on a pair that agrees but is narrower than 240.
    EXPECT_EQ(orvane_hud_render_entry_bands(&layer.frame, 11, key, &in_place.frame), 0);
    canvas scaled(240, 160, 2);
    EXPECT_EQ(orvane_hud_render_entry_bands(&layer.frame, 10, key, &scaled.frame), 0);
    canvas wider(241);
    EXPECT_EQ(orvane_hud_render_entry_bands(&layer.frame, 10, key, &wider.frame), 0);
    canvas small(200, 160), small_layer(200, 160);
    EXPECT_EQ(orvane_hud_render_entry_bands(&small_layer.frame, 10, key, &small.frame), 0);
}

// GP layers: a GP HUD art beside the HUD asset.
struct gp_art : hud_art {
    // Indexed by character and giving its portrait slot: character 0 uses slot 3 and character 3
    // slot 0. A slot is four tiles, so a mix-up between character and slot changes the colour.
    uint8_t portrait_pages[8] = {3, 1, 2, 0, 4, 5, 6, 7};
    uint8_t portrait_tiles[1024];
    // Five layouts of 104 bytes, 52 map entries each, four to a row of tiles. The first entry
    // lands at (0, 16) on the screen, the fifth at (0, 24).
    uint8_t strips[520] = {};
    // Eight sets of four 16-bit colours.
    uint8_t rank_colours[64];
    uint8_t dynamic_tile[32];

    // Writes the low byte first: 0xC003 becomes 03 C0. The art blocks are byte arrays, so their
    // 16-bit entries are laid out by hand.
    static void put16(uint8_t* p, uint16_t v) {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    }
    gp_art() {
        for (uint32_t t = 0; t < 32; ++t) fill(portrait_tiles + t * 32, static_cast<uint8_t>(t % 15 + 1));
        for (uint32_t layout = 0; layout < 5; ++layout) {
            uint8_t* l = strips + layout * 104;
            put16(l + 0, 0xC003);
            // Tiles 45 to 49 have the values 1 to 5, so the pixel at (8, 16) tells the layout.
            put16(l + 2, static_cast<uint16_t>(0xC000 | (45 + layout)));
            put16(l + 4, 0xB008);   // value 9 in palette 11
            put16(l + 6, 0xB009);   // value 10
            put16(l + 8, 0xC008);   // value 9 in palette 12: rank colour 0
            put16(l + 10, 0xC1FF);  // refers to no art
        }
        // Colour i of a set is 0x100 * set + i + 1, for example 0x501 for the first colour of set
        // 5, so a colour names its set.
        for (uint32_t set = 0; set < 8; ++set)
            for (uint32_t i = 0; i < 4; ++i) put16(rank_colours + set * 8 + i * 2, static_cast<uint16_t>(0x100 * set + i + 1));
        fill(dynamic_tile, 7);
        // The base constructor has already set the course map in art; these add the blocks the GP
        // layers need.
        art.portrait_pages = portrait_pages;
        art.hud_tiles = portrait_tiles;
        art.rank_strips = strips;
        art.block_64 = rank_colours;
        art.block_32 = dynamic_tile;
    }
    // The low half of a tile's first byte stands for the whole tile because tiles are solid.
    // Needed where tile numbers fall in the digit range and t % 15 + 1 does not hold.
    uint8_t value(uint32_t tile) const { return tiles[tile * 32] & 0x0F; }
};

// The layout is the rank, held at 4 from there on. The colour set is the rank too, except that
// rank 6 takes set 5. Rank 8 has neither and is refused.
TEST(GpHudLayers, SeventhPlaceShowsSixthPlaceColoursAndTheLayoutFollowsTheRank) {
    gp_art a;
    // 0xFF marks an empty place, so no portrait covers the strip pixels that are read.
    const uint8_t none[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    struct row {
        uint32_t rank, set, layout;
    };
    for (const row& r : {row{0, 0, 0}, row{3, 3, 3}, row{5, 5, 4}, row{6, 5, 4}, row{7, 7, 4}}) {
        canvas out(400);
        ASSERT_EQ(orvane_hud_render_gp_race(&a.art, &a.hud, r.rank, none, 0, 0, &out.frame), 1);
        // Strip entry 4 is tile 8, value 9, in palette 12. That is colour 41, which the rank's
        // first colour replaces.
        EXPECT_EQ(out.at(0, 24), color_to_rgb(static_cast<uint16_t>(0x100 * r.set + 1))) << r.rank;
        EXPECT_EQ(out.at(8, 16), a.colour(32 + a.value(45 + r.layout))) << r.rank;
        EXPECT_EQ(out.at(16 + 7, 16 + 7), a.colour(16 + 9));  // no flash without option bit 0x04
        EXPECT_EQ(out.at(8, 24), k_background);               // 0xC1FF refers to no art
        EXPECT_EQ(out.at(160 + 176, 96), a.colour(16 + 4));   // course map at the right edge
    }
    canvas out;
    EXPECT_EQ(orvane_hud_render_gp_race(&a.art, &a.hud, 8, none, 0, 0, &out.frame), 0);
}

// Portraits are 16 by 16 pixels at column 8, 24 rows apart from row 24 on. A portrait's tile is
// 0x80 + 4 * slot and its art starts at 4 * slot, so slot 3 shows art tile 12, value 13.
TEST(GpHudLayers, PortraitsSkipEmptyPlacesAndRefuseUnknownCharacters) {
    gp_art a;
    const uint8_t characters[4] = {1, 0xFF, 0, 7};
    canvas out;
    ASSERT_EQ(orvane_hud_render_gp_race_bg0(&a.art, &a.hud, 0, characters, 0, &out.frame), 1);
    // Character 1 has portrait slot 1: tiles 0x84 to 0x87 in palette 13.
    EXPECT_EQ(out.at(8, 24), a.colour(48 + 4 % 15 + 1));
    EXPECT_EQ(out.at(16, 24), a.colour(48 + 5 % 15 + 1));
    EXPECT_EQ(out.at(8, 32), a.colour(48 + 6 % 15 + 1));
    EXPECT_EQ(out.at(23, 39), a.colour(48 + 7 % 15 + 1));
    EXPECT_EQ(out.at(8, 48), k_background);                // place 1 holds 0xFF
    EXPECT_EQ(out.at(8, 72), a.colour(48 + 12 % 15 + 1));  // character 0: slot 3
    EXPECT_EQ(out.at(8, 96), a.colour(48 + 28 % 15 + 1));  // character 7: slot 7
    // Character 8 is past the eight portrait pages. The characters are checked before anything is
    // drawn, which is why the canvas must stay untouched.
    const uint8_t bad[4] = {8, 0xFF, 0xFF, 0xFF};
    canvas untouched;
    EXPECT_EQ(orvane_hud_render_gp_race_bg0(&a.art, &a.hud, 0, bad, 0, &untouched.frame), 0);
    EXPECT_EQ(orvane_hud_render_gp_race(&a.art, &a.hud, 0, bad, 0, 0, &untouched.frame), 0);
    for (uint32_t p : untouched.pixels) ASSERT_EQ(p, k_background);
    a.art.rank_strips = nullptr;
    EXPECT_EQ(orvane_hud_render_gp_race_bg0(&a.art, &a.hud, 0, characters, 0, &out.frame), 0);
}

TEST(GpHudLayers, TheTickFlashesPaletteElevenColoursNineAndTen) {
    gp_art a;
    const uint8_t none[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    for (uint32_t tick = 0; tick < 20; ++tick) {
        canvas out;
        ASSERT_EQ(orvane_hud_render_gp_race(&a.art, &a.hud, 0, none, 0, tick, &out.frame), 1);
        // The same as tick & 4 for these 20 ticks: four ticks plain, four ticks lit.
        const bool flash = (tick >= 4 && tick <= 7) || (tick >= 12 && tick <= 15);
        EXPECT_EQ(out.at(16, 16), flash ? 0xFFFFFFu : a.colour(16 + 9)) << tick;
        EXPECT_EQ(out.at(24, 16), flash ? 0xCECECEu : a.colour(16 + 10)) << tick;
        EXPECT_EQ(out.at(0, 24), color_to_rgb(1)) << tick;  // palette 12's colour 9 never flashes
    }
}

// The live variant takes its map, colours and coin tiles from the caller instead of the art's
// strips. An entry gets a replaced colour when its palette and value match, so the map picks tiles
// by the value they are filled with.
TEST(GpHudLayers, LiveRecordsPatchThePaletteAndTile255IsTheDynamicTile) {
    gp_art a;
    const uint8_t characters[4] = {0, 1, 2, 3};
    uint16_t map[52] = {};
    map[0] = 0xC0FF;
    map[1] = 0xC008;         // rank colour 0
    map[2] = 0xB000 | 0x0C;  // tile 12 (a digit tile, value 3): palette 11 colour 3, a coin colour
    map[3] = 0xB000 | 0x12;  // tile 18: value 9, a separator colour
    const uint16_t rank_colours[4] = {0x1111, 0x2222, 0x3333, 0x4444};
    const uint16_t coin_tiles[3] = {0xC020, 0xB010, 0xB017};
    const uint16_t coin_colours[3] = {0x0AAA, 0x0BBB, 0x0CCC};
    const uint16_t separator[2] = {0x0DDD, 0x0EEE};
    canvas out;
    ASSERT_EQ(orvane_hud_render_gp_race_owned(&a.art, &a.hud, 2, characters, map, rank_colours, coin_tiles,
                                              coin_colours, separator, &out.frame),
              1);
    EXPECT_EQ(out.at(0, 16), a.colour(32 + 7));  // the dynamic tile, value 7
    EXPECT_EQ(out.at(8, 16), color_to_rgb(0x1111));
    // Value 3 of palette 11 is replaced by the third coin colour.
    EXPECT_EQ(out.at(16, 16), color_to_rgb(0x0CCC));
    EXPECT_EQ(out.at(24, 16), color_to_rgb(0x0DDD));
    EXPECT_EQ(out.at(8, 24), k_background);  // no portraits over a live map
    // The coin tiles go to the row above the strip, at columns 0, 8 and 16.
    EXPECT_EQ(out.at(0, 8), a.colour(32 + a.value(0x20)));
    EXPECT_EQ(out.at(16, 8), a.colour(16 + a.value(0x17)));
    a.art.block_32 = nullptr;  // without a dynamic tile 255 resolves like any tile number: to nothing
    canvas plain;
    ASSERT_EQ(orvane_hud_render_gp_race_owned(&a.art, &a.hud, 2, characters, map, rank_colours, coin_tiles,
                                              coin_colours, separator, &plain.frame),
              1);
    EXPECT_EQ(plain.at(0, 16), k_background);
    // The map has no fallback: without it the call fails.
    EXPECT_EQ(orvane_hud_render_gp_race_owned(&a.art, &a.hud, 2, characters, nullptr, rank_colours, coin_tiles,
                                              coin_colours, separator, &plain.frame),
              0);
}

// The coin count becomes two digit tiles, 0xB010 plus the digit: 7 gives 0xB010 and 0xB017, 99
// gives 0xB019 twice. 100 does not fit two digits and fails before a pixel is written, in the race
// call as well.
TEST(GpHudLayers, CoinCounter) {
    gp_art a;
    canvas out;
    ASSERT_EQ(orvane_hud_render_gp_coins(&a.hud, 7, &out.frame), 1);
    EXPECT_EQ(out.at(0, 8), a.colour(32 + a.value(0x20)));   // 0xC020
    EXPECT_EQ(out.at(8, 8), a.colour(16 + a.value(0x10)));   // 0xB010
    EXPECT_EQ(out.at(16, 8), a.colour(16 + a.value(0x17)));  // 0xB017
    EXPECT_EQ(orvane_hud_render_gp_coins(&a.hud, 99, &out.frame), 1);
    EXPECT_EQ(out.at(8, 8), a.colour(16 + a.value(0x19)));  // 0xB010 | 9
    const uint8_t none[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    canvas untouched;
    EXPECT_EQ(orvane_hud_render_gp_coins(&a.hud, 100, &untouched.frame), 0);
    EXPECT_EQ(orvane_hud_render_gp_race(&a.art, &a.hud, 0, none, 100, 0, &untouched.frame), 0);
    for (uint32_t p : untouched.pixels) ASSERT_EQ(p, k_background);
}

TEST(GpHudLayers, TurnCue) {
    gp_art a;
    uint8_t cue[12 * 32];
    // The twelve tiles take the values 9 to 12 in turn, and the four colours passed in replace
    // just these values in palette 12. So tile 100 shows the first colour and tile 103 the fourth.
    for (uint32_t t = 0; t < 12; ++t) hud_art::fill(cue + t * 32, static_cast<uint8_t>(9 + t % 4));
    uint16_t entries[12] = {};
    // The cue is four tiles wide from (104, 40), so entry 5 is the second tile of the second row,
    // at (112, 48). Entries left at zero draw nothing.
    entries[0] = 0xC064;  // tile 100
    entries[5] = 0xC067;  // tile 103
    const uint16_t colours[4] = {0x0101, 0x0202, 0x0303, 0x0404};
    canvas out;
    ASSERT_EQ(orvane_hud_render_gp_turn_cue(&a.hud, entries, cue, colours, &out.frame), 1);
    EXPECT_EQ(out.at(104, 40), color_to_rgb(0x0101));
    EXPECT_EQ(out.at(112, 48), color_to_rgb(0x0404));
    EXPECT_EQ(out.at(120, 40), k_background);
    entries[1] = 0xB064;  // palette 11 stops the cue
    EXPECT_EQ(orvane_hud_render_gp_turn_cue(&a.hud, entries, cue, colours, &out.frame), 0);
    // The cue's twelve tiles are numbered 100 to 111, so 112 is the first number without art.
    entries[1] = 0xC070;  // tile 112
    EXPECT_EQ(orvane_hud_render_gp_turn_cue(&a.hud, entries, cue, colours, &out.frame), 0);
}

// The left edge is 240 - 8 * (tick - 1338) and stops at 176: 232 at tick 1339, 208 at 1342, 176
// from 1346 on. The column just left of the edge must still be background.
TEST(GpHudEntrance, TheCourseMapSlidesInFromTheRightEdge) {
    gp_art a;
    struct row {
        uint32_t tick;
        size_t first_column;  // the leftmost drawn x
    };
    for (const row& r : {row{1339, 232}, row{1342, 208}, row{1345, 184}, row{1346, 176}, row{2000, 176}}) {
        canvas out;
        ASSERT_EQ(orvane_hud_render_gp_course_map_entrance(&a.art, &a.hud, r.tick, ORVANE_GP_ENTRANCE_LIMIT, &out.frame), 1);
        EXPECT_EQ(out.at(r.first_column, 96), a.colour(16 + 4)) << r.tick;
        EXPECT_EQ(out.at(r.first_column - 1, 96), k_background) << r.tick;
        EXPECT_EQ(out.at(239, 159), a.colour(16 + 4)) << r.tick;
    }
    canvas out;
    // Tick 1338 would put the map wholly outside the frame, and 2630 is past the limit. In both
    // cases the call returns 0 and draws nothing.
    EXPECT_EQ(orvane_hud_render_gp_course_map_entrance(&a.art, &a.hud, 1338, ORVANE_GP_ENTRANCE_LIMIT, &out.frame), 0);
    EXPECT_EQ(orvane_hud_render_gp_course_map_entrance(&a.art, &a.hud, 2630, ORVANE_GP_ENTRANCE_LIMIT, &out.frame), 0);
    for (uint32_t p : out.pixels) ASSERT_EQ(p, k_background);
}

// The box comes down one tile row a tick after 1342, bottom row first. With null in place of the
// third argument the labels read lap 1 of 3.
TEST(GpHudEntrance, TheItemBoxDescendsAndTheLabelsDropIn) {
    gp_art a;
    const auto at_tick = [&](uint32_t tick, canvas& out) {
        // All four ticks go through one call on canvases of their own, so an earlier step cannot
        // leave pixels behind for a later one.
        return orvane_hud_render_gp_top_entrance(&a.art, &a.hud, nullptr, tick, ORVANE_GP_ENTRANCE_LIMIT, &out.frame);
    };
    canvas t1343, t1345, t1346, early;
    EXPECT_EQ(at_tick(1342, early), 0);
    ASSERT_EQ(at_tick(1343, t1343), 1);
    ASSERT_EQ(at_tick(1345, t1345), 1);
    ASSERT_EQ(at_tick(1346, t1346), 1);
    // One tick in: the box's last row (item frame entries 12 to 15) at y 0.
    EXPECT_EQ(t1343.at(104, 0), a.colour(a.value(0x4C)));
    EXPECT_EQ(t1343.at(104, 8), k_background);
    EXPECT_EQ(t1343.at(32, 0), k_background);
    // Three ticks in: rows 1 to 3; the labels' lower rows at y 0.
    EXPECT_EQ(t1345.at(104, 0), a.colour(a.value(0x44)));
    EXPECT_EQ(t1345.at(32, 0), a.colour(2));
    EXPECT_EQ(t1345.at(64, 0), a.digit(1));
    EXPECT_EQ(t1345.at(32, 8), k_background);
    // Four ticks in: the whole box, the labels' rows in place.
    EXPECT_EQ(t1346.at(104, 0), a.colour(a.value(0x40)));
    EXPECT_EQ(t1346.at(32, 8), a.colour(2));
    EXPECT_EQ(t1346.at(80, 8), a.digit(3));
    EXPECT_EQ(t1346.at(144, 0), a.colour(3));
}

// The plain call draws with the defaults of the art, the latched one also needs the rank map and
// its colours, and the coin variant needs the coin tiles and colours on top. A missing record
// gives 0.
TEST(GpHudEntrance, LiveEntranceDrawsTheLayersAndTheLatchedVariantsNeedTheirRecords) {
    gp_art a;
    uint8_t blink[16];
    // Two sets of four colours; 0x7004 is the first colour of the second set.
    for (uint32_t i = 0; i < 8; ++i) gp_art::put16(blink + 2 * i, static_cast<uint16_t>(0x7000 + i));
    a.art.block_16 = blink;
    orvane_gp_live_entrance live{};
    live.rank = 1;
    for (uint8_t& c : live.characters) c = 0xFF;
    // As hundredths this is 1:02.04, so the last two digits are 0 and 4.
    live.clock_value = 6204;
    canvas early;
    EXPECT_EQ(orvane_hud_render_gp_live_entrance(&a.art, &a.hud, &live, 1348, ORVANE_GP_ENTRANCE_LIMIT, &early.frame), 0);
    // One tick for each colour below: 1349 has bit 0x04 set, 1352 has not, and 1380 is the first
    // white one. Tick 1348 above is still too early.
    for (uint32_t tick : {1349u, 1352u, 1380u}) {
        canvas out;
        ASSERT_EQ(orvane_hud_render_gp_live_entrance(&a.art, &a.hud, &live, tick, ORVANE_GP_ENTRANCE_LIMIT, &out.frame), 1);
        // Rank colour 0 (entry 41): blink set 1 on ticks with bit 0x04, rank set 1 otherwise, white from 1380.
        const uint32_t want = tick >= 1380 ? color_to_rgb(0xFFFF) : (tick & 4) ? color_to_rgb(0x7004)
                                                                               : color_to_rgb(0x0101);
        EXPECT_EQ(out.at(0, 24), want) << tick;
        EXPECT_EQ(out.at(16, 8), a.colour(16 + a.value(0x12))) << tick;  // default coin tile 0xB012
        EXPECT_EQ(out.at(224, 0), a.digit(0)) << tick;
        EXPECT_EQ(out.at(232, 0), a.digit(4)) << tick;
    }
    canvas out;
    EXPECT_EQ(orvane_hud_render_gp_live_latched(&a.art, &a.hud, &live, 1349, ORVANE_GP_ENTRANCE_LIMIT, &out.frame), 0);
    uint16_t map[52] = {};
    map[0] = 0xC0FF;
    const uint16_t colours[4] = {0x1111, 0x2222, 0x3333, 0x4444};
    // The state keeps pointers to these arrays, so they have to stay alive through the calls
    // below.
    live.rank_map = map;
    live.rank_colours = colours;
    EXPECT_EQ(orvane_hud_render_gp_live_latched(&a.art, &a.hud, &live, 1349, ORVANE_GP_ENTRANCE_LIMIT, &out.frame), 1);
    EXPECT_EQ(out.at(0, 16), a.colour(32 + 7));  // the dynamic tile
    EXPECT_EQ(orvane_hud_render_gp_live_coin_latched(&a.art, &a.hud, &live, 1349, ORVANE_GP_ENTRANCE_LIMIT, &out.frame), 0);
    const uint16_t coins[3] = {0xC020, 0xB010, 0xB015}, coin_colours[3] = {1, 2, 3};
    live.coin_tiles = coins;
    live.coin_colours = coin_colours;
    // Tick 2629 is the last one accepted under this limit. The continuation after a coin hit has a
    // limit of its own and still draws at 2749.
    EXPECT_EQ(orvane_hud_render_gp_live_coin_latched(&a.art, &a.hud, &live, 2629, ORVANE_GP_ENTRANCE_LIMIT, &out.frame), 1);
    EXPECT_EQ(orvane_hud_render_gp_live_coin_latched(&a.art, &a.hud, &live, 2630, ORVANE_GP_ENTRANCE_LIMIT, &out.frame), 0);
    EXPECT_EQ(orvane_hud_render_gp_live_coin_hit_continuation(&a.art, &a.hud, &live, 2749, ORVANE_GP_ENTRANCE_HIT_LIMIT,
                                                              &out.frame),
              1);
}

}  // namespace
