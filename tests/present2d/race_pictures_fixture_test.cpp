// Golden pictures of the race HUD, the GP layers and a racer's sprites, drawn from fixture.pack
// through a race scene filled from the course presentation. Each picture is matched against the
// checksum of the first run that was looked at (a regression guard; with TOVA_TEST_PICTURES set it
// is also written there for a look); the placement properties checked beside them are what show
// the pictures are right.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/golden_pictures.h"
#include "pack/content_registry.h"
#include "pack/presentation.h"
#include "pack/race_opener.h"
#include "present2d/character_sprite.h"
#include "present2d/race_hud.h"
#include "present2d/race_scene.h"
#include "race_view/hud_rank.h"
#include "support/allocation_counter.h"
#include "support/fixture_pack.h"

namespace {

// Every picture starts filled with this colour, and a pixel counts as drawn when it differs from
// it, so art painted in exactly this colour would go unseen.
constexpr uint32_t k_sky = 0xFF203040u;

// What one test opens from the pack. race and rules are filled first, the presentation is built
// from them, and the scene comes last, from the presentation and the rules' sine table.
struct opened_course {
    std::unique_ptr<orvane_recovered_race> race = std::make_unique<orvane_recovered_race>();
    std::unique_ptr<orvane_race_rules> rules = std::make_unique<orvane_race_rules>();
    std::unique_ptr<orvane_presentation_store> store = std::make_unique<orvane_presentation_store>();
    std::unique_ptr<orvane_presentation> presentation = std::make_unique<orvane_presentation>();
    orvane_race_scene scene{};
};

// A frame with its own pixels. Width and height are in frame units and the buffer holds scale
// times as many pixels each way, so 400x160 at scale 2 takes 256,000. The frame draws into the
// vector's storage, so the frame of a copied picture would still draw into the original's pixels.
struct picture {
    std::vector<uint32_t> pixels;
    orvane_software_frame frame{};
    picture(size_t w, size_t h, uint8_t scale = 1, uint8_t lod = 0) : pixels(w * h * scale * scale, k_sky) {
        orvane_software_frame_init(&frame, pixels.data(), w, h);
        frame.scale = scale;
        frame.artwork_lod = lod;
    }
    // x and y count buffer pixels, not frame units: at width 240 and scale 2 a row is 480 long.
    // The two agree at scale 1, the only scale the column checks use.
    uint32_t at(size_t x, size_t y) const { return pixels[y * frame.width * frame.scale + x]; }
    bool column_drawn(size_t x, size_t y0, size_t y1) const {
        for (size_t y = y0; y < y1; ++y)
            if (at(x, y) != k_sky) return true;
        return false;
    }
};

// Checksums of the pictures as first drawn and looked at.
const std::map<std::string, uint32_t>& goldens() {
    // Keys must match the names the tests build. Levels 1 and 2 share a checksum at scale 1 and
    // differ at scale 2, so only the scale 2 pictures tell these two levels apart.
    static const std::map<std::string, uint32_t> table = {
        {"hud-time-trial-240", 0x41192815u},
        {"hud-time-trial-400", 0x36efa215u},
        {"hud-gp-240", 0x8c94e5adu},
        {"hud-gp-400", 0xa1ea04adu},
        {"character-1-scale1-level0", 0xb6099c85u},
        {"character-1-scale1-level1", 0x59043705u},
        {"character-1-scale1-level2", 0x59043705u},
        {"character-1-scale2-level0", 0x38197085u},
        {"character-1-scale2-level1", 0xe7e09085u},
        {"character-1-scale2-level2", 0xbd97085u},
    };
    return table;
}

void check_picture(const picture& p, const std::string& name) { check_golden_picture(p.frame, name, goldens()); }

// The pack is loaded once for the suite, while googletest makes a new fixture object for each
// test, so each test opens its own course in SetUp.
class RacePictures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // release() hands ownership to the static pointer, which TearDownTestSuite deletes.
        // Without a path the pointer stays null, and deleting null does nothing.
        if (fixture_pack_path() != nullptr) pack_ = fixture_pack_load(fixture_pack_path()).release();
    }
    static void TearDownTestSuite() {
        delete pack_;
        pack_ = nullptr;
    }
    void SetUp() override {
        // Must come before the status check, which would otherwise dereference a null pack_. A
        // fatal failure here keeps the test body from running.
        ASSERT_NE(fixture_pack_path(), nullptr) << "TOVA_FIXTURE_PACK is not set: run this test through ctest";
        ASSERT_EQ(pack_->status, 0);
        orvane_content_selection selection{};
        ASSERT_EQ(orvane_content_registry_select(&pack_->view, 1, 1, &selection), ORVANE_CONTENT_OK);
        ASSERT_EQ(orvane_recovered_pack_open_race(&pack_->view, &selection, c_.race.get(), c_.rules.get()), 0);
        ASSERT_EQ(orvane_presentation_pack_open(&pack_->view, &selection, c_.race.get(), c_.rules.get(),
                                                c_.store.get(), c_.presentation.get()),
                  0);
        const orvane_driver_tables& tables = c_.rules->driver_tables;
        // Success is 1 here, whereas the two openers above return 0.
        ASSERT_EQ(orvane_race_scene_from_presentation(&c_.scene, c_.presentation.get(), tables.sine,
                                                      tables.sine_count, nullptr),
                  1);
    }
    const orvane_race_scene& scene() const { return c_.scene; }

    static fixture_pack_file* pack_;
    opened_course c_;
};

fixture_pack_file* RacePictures::pack_ = nullptr;

TEST_F(RacePictures, TimeTrialHudWithTheRoulette) {
    for (size_t width : {240u, 400u}) {
        picture p(width, 160);
        orvane_hud_state state{};
        state.lap = 1;
        state.lap_count = 3;
        state.race_ticks = 3723;
        state.roulette = 1;
        state.roulette_frame = 2;
        ASSERT_EQ(orvane_hud_render_with_asset(scene().minimap, scene().hud, &state, &p.frame), 0);
        // right moves the pieces held to the right edge, centre those held to the middle. Both are
        // 0 at width 240; at 400 they are 160 and 80, so the 32-pixel box checked below spans x
        // 184 to 215.
        const size_t right = width - 240, centre = (width - 240) / 2;
        EXPECT_TRUE(p.column_drawn(32, 0, 16));
        EXPECT_FALSE(p.column_drawn(31, 0, 32));
        EXPECT_TRUE(p.column_drawn(centre + 104, 0, 32));
        EXPECT_FALSE(p.column_drawn(centre + 103, 0, 32));
        EXPECT_FALSE(p.column_drawn(centre + 136, 0, 32)) << "the box ends at x " << centre + 135;
        EXPECT_TRUE(p.column_drawn(right + 239, 0, 16));
        check_picture(p, "hud-time-trial-" + std::to_string(width));
    }
}

TEST_F(RacePictures, GpHudWithLiveRankAndCoinRecords) {
    const orvane_gp_hud_art* art = scene().gp_hud_art;
    ASSERT_NE(art->rank_strips, nullptr);
    ASSERT_NE(art->blocks_6, nullptr);
    ASSERT_NE(art->block_8, nullptr);
    const uint8_t characters[4] = {0, 1, 2, 3};
    // The rank and coin records are set up once, outside the width loop, so both widths draw from
    // the same tiles and colours.
    orvane_gp_rank_hud rank{};
    ASSERT_EQ(orvane_gp_rank_hud_init(&rank, art->rank_strips, art->portrait_pages, art->block_64, 2, characters), 1);
    orvane_gp_rank_hud_separator_step(&rank, 4, art->block_8);
    orvane_gp_coin_hud coins{};
    ASSERT_EQ(orvane_gp_coin_hud_init(&coins, 100, 7, art->blocks_6), 1);
    for (size_t width : {240u, 400u}) {
        picture p(width, 160);
        orvane_hud_state state{};
        state.lap_count = 3;
        state.race_ticks = 60 * 75 + 20;
        state.item_visible = 1;
        state.item = 0x1002;
        ASSERT_EQ(orvane_hud_render_with_asset(scene().minimap, scene().hud, &state, &p.frame), 0);
        // Draws into the frame that already holds the HUD, and reports success as 1 where the call
        // above reports 0.
        ASSERT_EQ(orvane_hud_render_gp_race_owned(art, scene().hud, rank.rank, characters, rank.tiles, rank.colours,
                                                  coins.tiles, coins.colours, rank.separator, &p.frame),
                  1);
        const size_t right = width - 240;
        EXPECT_TRUE(p.column_drawn(right + 176, 96, 160));  // course map at the right edge
        EXPECT_FALSE(p.column_drawn(right + 175, 96, 160));
        EXPECT_TRUE(p.column_drawn(0, 8, 16));  // coin counter in the top-left corner
        check_picture(p, "hud-gp-" + std::to_string(width));
    }
}

TEST_F(RacePictures, CharacterThroughTheDepthBands) {
    const orvane_character_depth_bands* bands = scene().depth_bands;
    ASSERT_NE(bands, nullptr);
    // One depth inside each band: the look point's own depth, then farther.
    const uint16_t depths[3] = {256, 768, 2048};
    for (int b = 0; b < 3; ++b) ASSERT_LE(depths[b], bands->records[b].depth_limit);
    for (uint8_t scale : {1, 2})
        for (uint8_t level : {0, 1, 2}) {
            picture p(240, 240, scale, level);
            // Each row takes one pose and each column one depth, so nine sprites sit on a grid
            // with a pitch of 80.
            const uint8_t poses[3] = {0, 32, 70};
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 3; ++column) {
                    // The points land at x 40, 120 and 200 and y 70, 150 and 230. They are in
                    // frame units, so the same points serve both scales.
                    const orvane_projected_point point{static_cast<int16_t>(40 + 80 * column),
                                                       static_cast<int16_t>(70 + 80 * row), depths[column]};
                    ASSERT_EQ(orvane_character_render_driver_projected(scene().player, &p.frame, bands, &point,
                                                                       poses[row], 256, 256, 256, 0),
                              1);
                }
            // A checksum alone would also accept a blank picture once it was recorded, so this
            // demands at least one drawn pixel.
            bool drawn = false;
            for (uint32_t px : p.pixels) drawn = drawn || px != k_sky;
            EXPECT_TRUE(drawn);
            check_picture(p, "character-1-scale" + std::to_string(scale) + "-level" + std::to_string(level));
        }
}

TEST_F(RacePictures, DrawingAllocatesNothing) {
    const orvane_gp_hud_art* art = scene().gp_hud_art;
    const uint8_t characters[4] = {0, 1, 2, 3};
    orvane_gp_rank_hud rank{};
    ASSERT_EQ(orvane_gp_rank_hud_init(&rank, art->rank_strips, art->portrait_pages, art->block_64, 5, characters), 1);
    orvane_gp_coin_hud coins{};
    ASSERT_EQ(orvane_gp_coin_hud_init(&coins, 0, 12, art->blocks_6), 1);
    picture p(400, 160, 2, 1);
    orvane_hud_state state{};
    // All other fields stay zero, so the HUD is also drawn with a lap count of 0.
    state.roulette = 1;
    const orvane_projected_point point{200, 120, 256};
    // The picture and the records are built before this point, so that only drawing is counted. A
    // failing EXPECT builds a message, which can allocate and so fail the count as well.
    allocation_count_begin();
    EXPECT_EQ(orvane_hud_render_with_asset(scene().minimap, scene().hud, &state, &p.frame), 0);
    EXPECT_EQ(orvane_hud_render_gp_race_owned(art, scene().hud, rank.rank, characters, rank.tiles, rank.colours,
                                              coins.tiles, coins.colours, rank.separator, &p.frame),
              1);
    // The GP layers drawn from plain numbers rather than from the records prepared above; this
    // route must not allocate either.
    EXPECT_EQ(orvane_hud_render_gp_race(art, scene().hud, 6, characters, 12, 4, &p.frame), 1);
    EXPECT_EQ(orvane_character_render_driver_projected(scene().player, &p.frame, scene().depth_bands, &point, 70, 256,
                                                       384, 384, 0),
              1);
    EXPECT_EQ(allocation_count_end(), 0u);
}

}  // namespace
