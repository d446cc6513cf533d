// The classic pause menu of the Time Trial picture on menus.pack: its highlighted entry pulses
// through the palette of the results art the launch brings, and without complete palette tables
// (16 and 16 colours, 64 weights) it keeps its own colours. A composition that fails on a pack
// without the countdown or pause pictures (fixture.pack has none) names what is missing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <memory>
#include <vector>

#include "hosts/time_trial_compose.h"
#include "support/fixture_pack.h"
#include "support/menus_pack.h"

namespace {

// Owns the three tables that its view points into, sized to form a complete pulse cycle. Copying
// the struct would leave the copy's view pointing at the original's arrays, so it is used in
// place.
struct pause_palette_art {
    uint16_t base[16] = {};
    uint16_t highlight[16] = {};
    uint16_t weights[64] = {};
    orvane_gp_results_asset view{};
    pause_palette_art() {
        view.pulse_base_palette = base;
        view.pulse_base_colour_count = 16;
        view.highlight_palette = highlight;
        view.highlight_colour_count = 16;
        view.pulse_weights = weights;
        view.pulse_weight_count = 64;
    }
};

class TimeTrialCompose : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so the tests can use pack_ without
    // checking it again. It applies to the failure-text test too, which needs the complete pack
    // for its last cases.
    void SetUp() override {
        ASSERT_NE(menus_pack_path(), nullptr) << "TOVA_MENUS_PACK is not set: run this test through ctest";
        pack_ = fixture_pack_load(menus_pack_path());
        ASSERT_EQ(pack_->status, 0);
        launch_.pack = &pack_->view;
    }

    // The pause menu fully open with the cursor on its first entry, at `tick`; the pixel inside
    // the highlighted label at (96, 40).
    uint32_t highlighted_pixel(const orvane_gp_results_asset* art, uint16_t tick) {
        // Set on each call because launch_ keeps the pointer between calls; null selects the
        // label's own colours.
        launch_.results_art = art;
        std::vector<uint32_t> pixels(240 * 160, 0xFF808080u);
        orvane_software_frame frame{};
        frame.pixels = pixels.data();
        frame.width = 240;
        frame.height = 160;
        frame.scale = 1;
        EXPECT_EQ(trial_draw_classic_pause(&launch_, 0, 12, tick, nullptr, &frame), 1);
        // Row 42, column 100: 2 down and 4 right of the label's corner, so the sample falls inside
        // a glyph and not on its edge.
        return pixels[42 * 240 + 100];
    }

    std::unique_ptr<fixture_pack_file> pack_;
    orvane_time_trial_host_launch launch_{};
};

TEST_F(TimeTrialCompose, PauseHighlightPulsesThroughTheResultsArtPalette) {
    pause_palette_art art;
    // Colours are 15-bit with red in the low five bits and blue in bits 10 to 14, so 31 becomes a
    // full 0xFF channel. Entry 1 is the one that the sampled pixel uses.
    art.base[1] = 31;             // red
    art.highlight[1] = 31 << 10;  // blue
    art.weights[5] = 32768;       // tick 5 reaches the second palette
    EXPECT_EQ(highlighted_pixel(&art.view, 0), 0xFFFF0000u) << "weight 0: the first palette";
    EXPECT_EQ(highlighted_pixel(&art.view, 5), 0xFF0000FFu) << "weight 1.0: the second palette";
    EXPECT_EQ(highlighted_pixel(&art.view, 64 + 5), 0xFF0000FFu) << "the weights repeat every 64 ticks";

    // The reference colour without any art. It must differ from red, because the broken cases
    // below put red in entry 1 and a cycle that ran by mistake at weight 0 would show it.
    const uint32_t own = highlighted_pixel(nullptr, 0);
    EXPECT_NE(own, 0xFFFF0000u);
    struct broken_case {
        const char* what;
        uint64_t base, highlight, weights;
        bool null_weights;
    };
    // Each case spoils one condition and keeps the others valid. The last one leaves the count at
    // 64 with a null table, so the pointer has to be checked apart from the count.
    const broken_case cases[] = {
        {"15 first colours", 15, 16, 64, false},
        {"17 second colours", 16, 17, 64, false},
        {"63 weights", 16, 16, 63, false},
        {"no weight table", 16, 16, 64, true},
    };
    for (const broken_case& c : cases) {
        SCOPED_TRACE(c.what);
        pause_palette_art partial;
        partial.base[1] = 31;
        partial.view.pulse_base_colour_count = c.base;
        partial.view.highlight_colour_count = c.highlight;
        partial.view.pulse_weight_count = c.weights;
        if (c.null_weights) partial.view.pulse_weights = nullptr;
        orvane_menu_palette_source source{};
        EXPECT_EQ(trial_pause_palette(&partial.view, &source), nullptr);
        EXPECT_EQ(highlighted_pixel(&partial.view, 0), own) << "no cycle: the label's own colour";
    }
}

TEST_F(TimeTrialCompose, PauseCycleRunsFromPulseBaseToHighlight) {
    pause_palette_art art;
    orvane_menu_palette_source source{};
    // On success the result is the caller's own struct, filled with pointers to the art's tables
    // and not with copies, so the art must outlive the source.
    ASSERT_EQ(trial_pause_palette(&art.view, &source), &source);
    EXPECT_EQ(source.first, art.base);
    EXPECT_EQ(source.second, art.highlight);
    EXPECT_EQ(source.weights, art.weights);
}

TEST_F(TimeTrialCompose, FailureTextNamesTheMissingPictures) {
    const std::unique_ptr<fixture_pack_file> bare = fixture_pack_build();  // no menu art at all
    ASSERT_EQ(bare->status, 0);
    struct text_case {
        const char* what;
        bool bare_pack;
        uint8_t phase, paused, modern;
        uint32_t total_ticks;
        const char* text;
    };
    // The text depends on what the snapshot would have drawn. In phase 2 the countdown pictures
    // are still needed at tick 79 but no longer at 80, and a pause asks for its pictures only with
    // the classic menu. When nothing needed is missing, the general text is returned.
    const text_case cases[] = {
        {"countdown", true, 1, 0, 0, 0, "the game pack lacks the start countdown pictures (image 0x27000 is missing)"},
        {"start signal", true, 2, 0, 0, 79,
         "the game pack lacks the start countdown pictures (image 0x27000 is missing)"},
        {"classic pause", true, 2, 1, 0, 500, "the game pack lacks the pause menu pictures (image 0x24000 is missing)"},
        {"racing on: no pictures needed", true, 2, 0, 0, 80, "frame composition failed"},
        {"modern pause draws none here", true, 2, 1, 1, 500, "frame composition failed"},
        {"countdown with its pictures", false, 1, 0, 0, 0, "frame composition failed"},
        {"pause with its pictures", false, 2, 1, 0, 500, "frame composition failed"},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.what);
        orvane_time_trial_host_launch launch{};
        // Takes the pack by address; bare and pack_ both outlive the loop.
        launch.pack = c.bare_pack ? &bare->view : &pack_->view;
        launch.modern_menus = c.modern;
        orvane_time_trial_snapshot snapshot{};
        snapshot.phase = c.phase;
        snapshot.paused = c.paused;
        snapshot.total_ticks = c.total_ticks;
        char text[160];
        trial_composition_failure_text(&launch, &snapshot, text, sizeof(text));
        EXPECT_EQ(std::string(text), c.text);
    }
}

}  // namespace
