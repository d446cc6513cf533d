// The synthetic game pack (every converter group over one planted cartridge, through the base
// table): it opens as a whole, every catalogued course opens plain and mirrored, the frontend
// motion, UI texts, records rules and every image load, and a second import gives the same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "frontend/frontend_config.h"
#include "import/pack_build.h"
#include "pack/asset_pack.h"
#include "pack/content_registry.h"
#include "pack/course_open.h"
#include "pack/native_image.h"
#include "pack/presentation.h"
#include "pack/race_opener.h"
#include "pack/race_sound_rules.h"
#include "pack/records_rules.h"
#include "pack/ui_text_overrides.h"
#include "support/fixture_pack.h"
#include "support/synthetic_pack.h"

namespace {

// Loads the pack once for the whole suite and shares it read-only between the tests. The suite
// setup only tries to load; SetUp repeats the checks for each test, and a fatal failure there
// keeps the test body from running, so view() never follows a null pack_.
class SyntheticPack : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // release() hands ownership to the raw static pointer, which TearDownTestSuite deletes.
        // Without a path the pointer stays null, and deleting null does nothing.
        if (synthetic_pack_path() != nullptr) pack_ = fixture_pack_load(synthetic_pack_path()).release();
    }
    static void TearDownTestSuite() {
        delete pack_;
        pack_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(synthetic_pack_path(), nullptr) << SYNTHETIC_PACK_ENV << " is not set";
        ASSERT_NE(pack_, nullptr);
        ASSERT_EQ(pack_->status, 0) << "the synthetic pack does not open";
    }
    static const orvane_asset_pack* view() { return &pack_->view; }
    static fixture_pack_file* pack_;
};
fixture_pack_file* SyntheticPack::pack_ = nullptr;

// Everything one opening fills in. The test makes a new one for each course and each mirror
// setting, so nothing from the plain opening can make the mirrored one pass.
struct opened_course {
    std::unique_ptr<orvane_recovered_race> race = std::make_unique<orvane_recovered_race>();
    std::unique_ptr<orvane_race_rules> rules = std::make_unique<orvane_race_rules>();
    std::unique_ptr<orvane_presentation_store> store = std::make_unique<orvane_presentation_store>();
    std::unique_ptr<orvane_presentation> presentation = std::make_unique<orvane_presentation>();
};

TEST_F(SyntheticPack, EveryCatalogedCourseOpensPlainAndMirrored) {
    std::vector<uint32_t> ids;
    for (uint32_t catalogue = 1; catalogue <= 3; ++catalogue) {
        orvane_asset_pack_section s{};
        ASSERT_EQ(orvane_asset_pack_find_section(view(), 37, catalogue, &s), 0) << catalogue;
        // A catalogue holds its entry count at offset 4 and 12-byte entries from offset 8, each
        // starting with the course id.
        for (uint32_t k = 0; k < orvane_le32(s.data + 4); ++k) ids.push_back(orvane_le32(s.data + 8 + 12 * k));
    }
    ASSERT_EQ(ids.size(), 44u);
    // Course 100 is in none of the three catalogues but must open too, which makes 45 courses and
    // 90 openings.
    ids.push_back(100);
    for (uint32_t id : ids) {
        orvane_content_selection selection{};
        ASSERT_EQ(orvane_content_registry_select(view(), id, 0, &selection), ORVANE_CONTENT_OK) << id;
        for (int mirror = 0; mirror <= 1; ++mirror) {
            SCOPED_TRACE("course " + std::to_string(id) + (mirror ? " mirrored" : " plain"));
            opened_course c;
            const int race = orvane_course_open_race(view(), &selection, c.race.get(), c.rules.get(), mirror);
            ASSERT_EQ(race, 0) << orvane_recovered_pack_status_name(race);
            // Reads the race and rules filled by the call above, so the order is fixed and a
            // failed race open has to end the test first.
            const int presentation = orvane_course_open_presentation(view(), &selection, c.race.get(), c.rules.get(),
                                                                     c.store.get(), c.presentation.get(), mirror);
            ASSERT_EQ(presentation, 0) << orvane_recovered_pack_status_name(presentation);
        }
    }
}

TEST_F(SyntheticPack, FrontendMotionTextsRecordsAndImagesLoad) {
    orvane_frontend_motion motion{};
    EXPECT_EQ(orvane_frontend_motion_load(view(), &motion), 1);
    EXPECT_NE(motion.payload, nullptr);
    auto rules = std::make_unique<orvane_frontend_motion_rules>();
    ASSERT_EQ(orvane_frontend_motion_rules_read(view(), rules.get()), 1);
    EXPECT_EQ(rules->has_headings, 1);
    EXPECT_EQ(rules->heading_art_flags, 0);  // every strip hashes as imported

    auto texts = std::make_unique<orvane_ui_text_overrides>();
    EXPECT_EQ(orvane_ui_text_load(view(), texts.get()), 1);
    orvane_asset_pack_section rgh{};
    ASSERT_EQ(orvane_asset_pack_find_section(view(), 94, 1, &rgh), 0);
    orvane_records_ghost_rules records{};
    EXPECT_EQ(orvane_records_ghost_rules_open(&rgh, &records), 1);

    uint32_t images = 0, animations = 0;
    for (uint32_t i = 0; i < view()->section_count; ++i) {
        orvane_asset_pack_section s{};
        ASSERT_EQ(orvane_asset_pack_section_at(view(), i, &s), 0);
        if (s.kind != 15) continue;
        // Kind 15 holds both animations and still images, told apart by the eight-byte tag at the
        // start. The size is tested first so that a shorter section is never read past its end.
        if (s.size >= 8 && std::memcmp(s.data, "TOVAANI1", 8) == 0) {
            orvane_native_animation a{};
            EXPECT_EQ(orvane_native_animation_open(s.data, s.size, &a), 1) << std::hex << s.content_id;
            ++animations;
        } else {
            orvane_native_image image{};
            EXPECT_EQ(orvane_native_image_open(s.data, s.size, &image), 1) << std::hex << s.content_id;
            ++images;
        }
    }
    EXPECT_GT(images, 0u);
    // Pinned to 27 + 9 = 36, so an animation that lost its tag would be noticed here, and not only
    // when it fails to open as a still image. The number of still images is left open.
    EXPECT_EQ(animations, 9u * 3 + 9);
    orvane_asset_pack_section ceremony{};
    EXPECT_EQ(orvane_asset_pack_find_section(view(), 24, 1, &ceremony), 0);
    EXPECT_EQ(ceremony.version, 4u);
}

// The race's sound rule tables load as the importer wrote them: the engine rules with their last
// four songs (7 to 10 on the synthetic cartridge), the hazard rules with the character table.
TEST_F(SyntheticPack, RaceSoundRulesLoad) {
    orvane_engine_sound_rules engine{};
    ASSERT_EQ(orvane_engine_sound_rules_load(view(), &engine), 1);
    // Songs 7, 8, 9 and 10 in this order, so swapped entries fail as well as wrong ones.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(engine.tire_songs[i], 7 + i) << i;
    orvane_hazard_sound_rules hazard{};
    EXPECT_EQ(orvane_hazard_sound_rules_load(view(), &hazard), 1);
}

// Imports the same cartridge again inside the test process and compares every byte with the pack
// loaded from disk, so output that depends on addresses, uninitialised memory or container order
// would show up as a difference.
TEST_F(SyntheticPack, SecondImportGivesTheSameBytes) {
    tova_rom_import_result result{};
    std::string message;
    ASSERT_EQ(synthetic_pack_build(synthetic_pack_cartridge(), &result, &message), 1) << message;
    // Must be fatal: memcmp below reads result.size bytes from both buffers.
    ASSERT_EQ(result.size, pack_->bytes.size());
    EXPECT_EQ(std::memcmp(result.bytes, pack_->bytes.data(), result.size), 0);
    tova_rom_import_free(&result);
}

// The whole pack's bytes, pinned by its two digests: a faster converter must give the same pack.
// A deliberate change of a converter or of the synthetic cartridge updates these literals.
TEST_F(SyntheticPack, PackDigestsArePinned) {
    // Turns a 32-byte digest into 64 lower-case hex digits. `pair` has room for two digits and the
    // terminating zero.
    auto hex = [](const uint8_t* digest) {
        std::string out;
        char pair[3];
        for (int i = 0; i < 32; ++i) {
            std::snprintf(pair, sizeof pair, "%02x", digest[i]);
            out += pair;
        }
        return out;
    };
    // The digests lie at 40 to 71 and 72 to 103, so a pack needs at least 104 bytes before they
    // can be read.
    ASSERT_GE(pack_->bytes.size(), 104u);
    // The size and the section count are checked without stopping, so one run reports all four
    // values that a deliberate change has to update.
    EXPECT_EQ(pack_->bytes.size(), 23855372u);
    EXPECT_EQ(view()->section_count, 2260u);
    EXPECT_EQ(hex(pack_->bytes.data() + 40), "fedac6f9ab08f22f966cf80fab26b23c5f4279e60097179d4cbae653403c6fa1");  // the whole image
    // Compared apart from the first digest to narrow a change down: if only the whole-image digest
    // moves, the difference lies outside the sections.
    EXPECT_EQ(hex(pack_->bytes.data() + 72), "fb72a5bf386e6aeeba3be134ab11c2d1e6cd7e8a928493a4b6f5eb1bd735682e");  // the sections alone
}

}  // namespace
