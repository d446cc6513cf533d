// The GP entry sequence tick by tick (drive-in, the timed hold, the band slide-in, the end) and
// the opening picture with its veil on a hand-made opening whose tiles are solid colours.
#include "present2d/gp_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/course_actor_payloads.h"
#include "support/le_bytes.h"

namespace {

std::vector<orvane_gp_entry_point> grid_slots() {
    std::vector<orvane_gp_entry_point> grid(8);
    for (int32_t i = 0; i < 8; ++i) grid[i] = {(100 + 16 * i) << 16, (300 + 8 * i) << 16};
    return grid;
}

struct entry_run {
    orvane_gp_entry entry{};
    std::vector<int32_t> sine = q15_sine_table();
    int tick() { return orvane_gp_entry_tick(&entry, sine.data(), sine.size()); }
};

TEST(GpEntry, RecordKeepsItsSize) { EXPECT_EQ(sizeof(orvane_gp_entry), 164u); }

TEST(GpEntry, InitRejectsBadArguments) {
    orvane_gp_entry entry{};
    const auto grid = grid_slots();
    EXPECT_EQ(orvane_gp_entry_init(nullptr, grid.data(), 0, 0, 0), 0);
    EXPECT_EQ(orvane_gp_entry_init(&entry, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(orvane_gp_entry_init(&entry, grid.data(), 8, 0, 0), 0);
    EXPECT_EQ(orvane_gp_entry_init(&entry, grid.data(), 0, 8, 0), 0);
    EXPECT_EQ(orvane_gp_entry_init(&entry, grid.data(), 0, 0, 4), 0);
    EXPECT_EQ(entry.ready, 0);
    ASSERT_EQ(orvane_gp_entry_init(&entry, grid.data(), 0, 3, 3), 1);
    EXPECT_EQ(entry.band_left, 0x18);
    EXPECT_EQ(static_cast<uint8_t>(entry.band_top), 0x90);
    EXPECT_EQ(entry.holding, 1);
    EXPECT_EQ(entry.drive_done, 1);
    EXPECT_EQ(entry.wait_for_drive, 0);
}

TEST(GpEntry, TickRejectsBadArguments) {
    entry_run run;
    EXPECT_EQ(orvane_gp_entry_tick(nullptr, run.sine.data(), 1024), -1);
    EXPECT_EQ(run.tick(), -1);  // not initialised
    const auto grid = grid_slots();
    ASSERT_EQ(orvane_gp_entry_init(&run.entry, grid.data(), 0, 0, 1), 1);
    EXPECT_EQ(orvane_gp_entry_tick(&run.entry, nullptr, 1024), -1);
    EXPECT_EQ(orvane_gp_entry_tick(&run.entry, run.sine.data(), 1023), -1);
    run.entry.phase = 11;
    EXPECT_EQ(run.tick(), -1);
}

// Mode 0, grid position 7: the kart starts 8 * 7 + 30 = 86 pixels behind its slot and rolls half
// a pixel a tick, so it arrives after 172 ticks; phase 3 waits for the sweep (tick 269).
TEST(GpEntry, DrivenEntryWaitsForTheKartAndTheSweep) {
    entry_run run;
    const auto grid = grid_slots();
    ASSERT_EQ(orvane_gp_entry_init(&run.entry, grid.data(), 2, 7, 0), 1);
    EXPECT_EQ(run.entry.drive[2].y - grid[2].y, 86 << 16);
    EXPECT_EQ(run.entry.drive[1].y, grid[1].y);
    uint32_t moved_ticks = 0, phase4_tick = 0;
    for (uint32_t t = 1; t <= 400 && phase4_tick == 0; ++t) {
        const int32_t before = run.entry.drive[2].y;
        ASSERT_EQ(run.tick(), 0);
        if (run.entry.drive[2].y != before) {
            EXPECT_EQ(before - run.entry.drive[2].y, 0x8000);
            ++moved_ticks;
        }
        if (t == 172) {
            EXPECT_EQ(run.entry.drive[2].y, grid[2].y);
        }
        if (t == 173) {
            EXPECT_EQ(run.entry.drive_done, 1);
        }
        if (t == 268) {
            EXPECT_EQ(run.entry.phase, 3);
        }
        if (run.entry.phase == 4) phase4_tick = t;
    }
    EXPECT_EQ(moved_ticks, 172u);
    EXPECT_EQ(phase4_tick, 269u);
    EXPECT_EQ(run.entry.sweep, 269);
    EXPECT_EQ(run.entry.sweep_done, 1);
}

// The camera circles in: radius 16 * row + 96 pixels at angle index 732 first, the slot itself
// once the sweep is through; the angle points from the camera towards the slot.
TEST(GpEntry, CameraCirclesInOnTheSlot) {
    entry_run run;
    const auto grid = grid_slots();
    ASSERT_EQ(orvane_gp_entry_init(&run.entry, grid.data(), 0, 0, 1), 1);
    run.tick();
    // Angle 732: sin[(256 - 732) & 1023] = sin[548] < 0 and sin[732] < 0, radius 96.
    const int64_t dx = int64_t{run.sine[548]} * 96 * 2, dy = int64_t{run.sine[732]} * 96 * 2;
    EXPECT_EQ(run.entry.camera_x, grid[0].x + dx);
    EXPECT_EQ(run.entry.camera_y, grid[0].y + dy);
    EXPECT_GT(run.entry.camera_angle, 0x4000);  // to the slot: right and down the screen
    EXPECT_LT(run.entry.camera_angle, 0x8000);
    for (int t = 0; t < 300; ++t) run.tick();
    EXPECT_EQ(run.entry.camera_x, grid[0].x);
    EXPECT_EQ(run.entry.camera_y, grid[0].y);
    EXPECT_EQ(run.entry.camera_angle, 0);  // a zero vector
}

// Mode 2: phase 3 is a 181-tick hold; the zoom ramps 0 to 256 and 256 to 512; band_step runs 1 to
// 10 in phase 9, then phase 10 sets done; later ticks change nothing.
TEST(GpEntry, TimedEntryRunsThroughEveryPhase) {
    entry_run run;
    const auto grid = grid_slots();
    ASSERT_EQ(orvane_gp_entry_init(&run.entry, grid.data(), 0, 4, 2), 1);
    uint32_t phase_ticks[11] = {};
    std::vector<uint8_t> band_steps;
    uint32_t done_tick = 0;
    for (uint32_t t = 1; t <= 600; ++t) {
        const uint8_t phase_before = run.entry.phase;
        const int result = run.tick();
        ASSERT_GE(result, 0);
        if (phase_before == 9) band_steps.push_back(run.entry.band_step);
        if (result == 1) {
            done_tick = t;
            break;
        }
        ++phase_ticks[run.entry.phase];
        if (run.entry.phase == 3) {
            EXPECT_EQ(run.entry.zoom, 256);
        }
        if (run.entry.phase == 5) {
            EXPECT_EQ(run.entry.zoom, 512);
        }
        if (run.entry.phase < 8) {
            EXPECT_EQ(run.entry.holding, 1);
        }
    }
    EXPECT_EQ(phase_ticks[1], 31u);  // entered on tick 1, left on its 31st count
    EXPECT_EQ(phase_ticks[3], 181u);
    EXPECT_EQ(band_steps, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10}));
    EXPECT_EQ(run.entry.done, 1);
    EXPECT_EQ(run.entry.holding, 0);
    EXPECT_EQ(run.entry.bands_enabled, 1);
    EXPECT_EQ(run.entry.band_left, 0);   // 24 - 3 * 8
    EXPECT_EQ(run.entry.band_top, -96);  // 2 * 8 - 112
    EXPECT_EQ(run.entry.intro_frame, 11);
    const uint32_t ticks = run.entry.ticks;
    EXPECT_EQ(ticks, done_tick);
    EXPECT_EQ(run.tick(), 1);
    EXPECT_EQ(run.entry.ticks, ticks);
}

TEST(GpEntry, IntroFramesStepEveryThreeTicks) {
    entry_run run;
    const auto grid = grid_slots();
    ASSERT_EQ(orvane_gp_entry_init(&run.entry, grid.data(), 0, 0, 1), 1);
    const struct {
        uint32_t tick;
        uint8_t frame;
    } cases[] = {{2, 0}, {4, 0}, {5, 1}, {34, 10}, {35, 11}, {100, 11}};
    uint32_t t = 0;
    for (const auto& c : cases) {
        while (t < c.tick) {
            run.tick();
            ++t;
        }
        EXPECT_EQ(run.entry.intro_frame, c.frame) << "tick " << c.tick;
    }
}

// ---- the opening picture ----

// Tile n (7 to 79) is solid value n % 15 + 1; the variant tiles are solid 15; palette colour c is
// the 15-bit value 0x0421 * c (grey c); map entry (row, column) names tile 7 + column, except row
// 0 column 1 (tile 1, a variant tile) and row 1 column 0 (tile 0, skipped).
struct opening_art {
    uint8_t tiles[2560] = {};
    std::vector<uint8_t> map = std::vector<uint8_t>(2048);
    std::vector<uint8_t> palette = std::vector<uint8_t>(32);
    uint8_t variants[576];
    orvane_gp_opening_asset view{tiles, map.data(), palette.data(), variants, 3};
    opening_art() {
        for (uint32_t n = 7; n < 80; ++n) std::memset(tiles + n * 32, (n % 15 + 1) * 0x11, 32);
        std::memset(variants, 0xFF, sizeof(variants));
        for (uint32_t c = 0; c < 16; ++c) le_put16(palette, 2 * c, static_cast<uint16_t>(0x0421 * c));
        for (uint32_t i = 0; i < 1024; ++i) le_put16(map, 2 * i, static_cast<uint16_t>(7 + i % 32));
        le_put16(map, 2 * 1, 1);
        le_put16(map, 2 * 32, 0);
    }
    static uint32_t grey(uint32_t c) {
        const uint32_t v = (c << 3) | (c >> 2);
        return 0xFF000000u | v << 16 | v << 8 | v;
    }
    // What screen column x shows in place (scroll 256) on row y.
    static uint32_t in_place(uint32_t x, uint32_t y) {
        const uint32_t column = x / 8;
        if (y < 8 && column == 1) return grey(15);
        if (y >= 8 && y < 16 && column == 0) return 0;
        return grey((7 + column) % 15 + 1);
    }
};

constexpr uint32_t k_background = 0x00123456u;

struct canvas {
    std::vector<uint32_t> pixels;
    orvane_software_frame frame{};
    canvas(size_t w = 240, size_t h = 160, uint8_t s = 1) : pixels(w * h * s * s, k_background) {
        orvane_software_frame_init(&frame, pixels.data(), w, h);
        frame.scale = s;
    }
    uint32_t at(size_t x, size_t y) const {
        const size_t s = frame.scale ? frame.scale : 1;
        return pixels[y * s * frame.width * s + x * s];
    }
};

TEST(GpOpening, VeilOpensFromTheMiddle) {
    std::vector<uint32_t> step0, step10;
    for (uint32_t row = 0; row < 160; ++row) {
        if (!orvane_gp_opening_veil_row_hidden(0, row)) step0.push_back(row);
        if (!orvane_gp_opening_veil_row_hidden(10, row)) step10.push_back(row);
    }
    EXPECT_EQ(step0, (std::vector<uint32_t>{80, 87}));
    ASSERT_EQ(step10.size(), 120u);
    EXPECT_EQ(step10.front(), 24u);
    EXPECT_EQ(step10.back(), 143u);
    // The partial blinds of step 2 (groups 8 to 12: a b c b a).
    const struct {
        uint32_t row;
        int hidden;
    } step2[] = {{64, 0}, {65, 1}, {70, 1}, {71, 0}, {73, 0}, {74, 1}, {77, 1}, {78, 0}, {82, 0}, {83, 1}, {84, 1}, {85, 0}, {90, 1}, {89, 0}, {63, 1}, {104, 1}};
    for (const auto& c : step2) EXPECT_EQ(orvane_gp_opening_veil_row_hidden(2, c.row), c.hidden) << c.row;
    EXPECT_EQ(orvane_gp_opening_veil_row_hidden(11, 0), 0);
    EXPECT_EQ(orvane_gp_opening_veil_row_hidden(0, 160), 0);
}

TEST(GpOpening, VeilApplyBlackensHiddenRows) {
    std::vector<uint32_t> pixels(240 * 160, k_background);
    EXPECT_EQ(orvane_gp_opening_veil_apply(31, pixels.data()), 0);
    EXPECT_EQ(orvane_gp_opening_veil_apply(0, nullptr), 0);
    ASSERT_EQ(orvane_gp_opening_veil_apply(30, pixels.data()), 1);
    for (uint32_t row = 0; row < 160; ++row) {
        const uint32_t want = row < 24 || row > 143 ? 0xFF000000u : k_background;
        EXPECT_EQ(pixels[row * 240], want) << row;
        EXPECT_EQ(pixels[row * 240 + 239], want) << row;
    }
    std::fill(pixels.begin(), pixels.end(), k_background);
    ASSERT_EQ(orvane_gp_opening_veil_apply(2, pixels.data()), 1);  // step 0
    EXPECT_EQ(pixels[80 * 240 + 5], k_background);
    EXPECT_EQ(pixels[81 * 240 + 5], 0xFF000000u);
}

TEST(GpOpening, RenderRejectsBadState) {
    opening_art art;
    canvas c;
    orvane_gp_opening_state ok{256, 11, 0, 160, 1};
    EXPECT_EQ(orvane_gp_opening_render(&art.view, &ok, 2, &c.frame), 1);
    EXPECT_EQ(orvane_gp_opening_render(&art.view, &ok, 3, &c.frame), 0);
    EXPECT_EQ(orvane_gp_opening_render(nullptr, &ok, 0, &c.frame), 0);
    EXPECT_EQ(orvane_gp_opening_render(&art.view, nullptr, 0, &c.frame), 0);
    EXPECT_EQ(orvane_gp_opening_render(&art.view, &ok, 0, nullptr), 0);
    orvane_gp_opening_asset missing = art.view;
    missing.palette = nullptr;
    EXPECT_EQ(orvane_gp_opening_render(&missing, &ok, 0, &c.frame), 0);
    const orvane_gp_opening_state bad[] = {
        {513, 11, 0, 160, 1}, {256, 12, 0, 160, 1}, {256, 11, 100, 99, 1}, {256, 11, 0, 161, 1}};
    for (const auto& s : bad) EXPECT_EQ(orvane_gp_opening_render(&art.view, &s, 0, &c.frame), 0);
}

TEST(GpOpening, PictureStandsInPlaceAtHalfScroll) {
    opening_art art;
    canvas c;
    const orvane_gp_opening_state state{256, 11, 0, 160, 1};
    ASSERT_EQ(orvane_gp_opening_render(&art.view, &state, 0, &c.frame), 1);
    for (uint32_t y : {0u, 9u, 39u, 40u, 159u})
        for (uint32_t x : {0u, 8u, 13u, 120u, 239u}) {
            const uint32_t want = opening_art::in_place(x, y);
            EXPECT_EQ(c.at(x, y), want ? want : k_background) << x << "," << y;
        }
}

TEST(GpOpening, ScrollEndsShowNothingAndMiddleScrollsSplit) {
    opening_art art;
    for (uint16_t scroll : {uint16_t{0}, uint16_t{512}}) {
        canvas c;
        const orvane_gp_opening_state state{scroll, 11, 0, 160, 1};
        ASSERT_EQ(orvane_gp_opening_render(&art.view, &state, 0, &c.frame), 1);
        for (uint32_t p : c.pixels) ASSERT_EQ(p, k_background);
    }
    // Scroll 128: the upper 40 rows enter from the right (screen column x shows map column
    // (x - 128) / 8 from x 128 on), the rows below from the left (map column (x + 128) / 8 up to
    // x 127).
    canvas c;
    const orvane_gp_opening_state state{128, 11, 0, 160, 1};
    ASSERT_EQ(orvane_gp_opening_render(&art.view, &state, 0, &c.frame), 1);
    EXPECT_EQ(c.at(127, 20), k_background);
    EXPECT_EQ(c.at(128 + 16, 20), opening_art::in_place(16, 20));
    EXPECT_EQ(c.at(0, 100), opening_art::in_place(128, 100));
    EXPECT_EQ(c.at(128, 100), k_background);
}

TEST(GpOpening, MarginsAndVeilAreOpaqueBlackOnWideScaledFrames) {
    opening_art art;
    canvas c(400, 160, 2);
    const orvane_gp_opening_state state{256, 0, 10, 150, 1};
    ASSERT_EQ(orvane_gp_opening_render(&art.view, &state, 0, &c.frame), 1);
    EXPECT_EQ(c.at(0, 5), 0xFF000000u);
    EXPECT_EQ(c.at(399, 155), 0xFF000000u);
    EXPECT_EQ(c.at(399, 81), 0xFF000000u);  // veil step 0
    // Rows 80 and 87 stay open: the picture in the centred view, the background at the sides.
    EXPECT_EQ(c.at(80 + 16, 80), opening_art::in_place(16, 80));
    EXPECT_EQ(c.at(80 + 16, 87), opening_art::in_place(16, 87));
    EXPECT_EQ(c.at(10, 80), k_background);
    EXPECT_EQ(c.at(330, 87), k_background);
}

TEST(GpOpening, HiddenPictureKeepsOnlyMarginsAndVeil) {
    opening_art art;
    canvas c;
    const orvane_gp_opening_state state{256, 10, 0, 160, 0};
    ASSERT_EQ(orvane_gp_opening_render(&art.view, &state, 1, &c.frame), 1);
    EXPECT_EQ(c.at(50, 23), 0xFF000000u);
    EXPECT_EQ(c.at(50, 24), k_background);
    EXPECT_EQ(c.at(50, 143), k_background);
    EXPECT_EQ(c.at(50, 144), 0xFF000000u);
}

TEST(GpOpening, DepthTestKeepsNearerPixels) {
    opening_art art;
    canvas c;
    std::vector<uint32_t> depth(240 * 160, 0xFFFFFFFFu);
    depth[30 * 240 + 20] = 10;  // something nearer already stands here
    orvane_software_depth_target target{depth.data(), 240, 100, nullptr};
    c.frame.depth = &target;
    const orvane_gp_opening_state state{256, 11, 0, 160, 1};
    ASSERT_EQ(orvane_gp_opening_render(&art.view, &state, 0, &c.frame), 1);
    EXPECT_EQ(c.at(20, 30), k_background);
    EXPECT_EQ(c.at(21, 30), opening_art::in_place(21, 30));
    EXPECT_EQ(depth[30 * 240 + 21], 100u);
}

}  // namespace
