// The course group over the whole planted course set: every course's sections, start grids,
// standings screens and catalogues, the rules tables after the course loop, and the refusals of
// the course tables, songs and standings sources.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "import/import_groups.h"
#include "import/pack_build.h"
#include "pack/asset_pack.h"
#include "pack/gp_screen_assets.h"
#include "support/course_planter.h"
#include "support/import_harness.h"
#include "support/import_outcome.h"
#include "support/le_bytes.h"
#include "support/overlay_planter.h"
#include "support/rules_planter.h"
#include "support/shared_sources.h"
#include "support/synthetic_cartridge.h"
#include "support/synthetic_drivers.h"

namespace {

using bytes = std::vector<uint8_t>;

using built = import_outcome;

void run(const bytes& source, const std::function<void(ri_context*)>& body, built* b) { run_opened(source, body, b); }

bytes planted(const course_set_plan& set = course_set_default()) {
    synthetic_cartridge cart = synthetic_cartridge_make();
    EXPECT_TRUE(cart_plant_drivers(cart));
    EXPECT_TRUE(cart_plant_shared_sources(cart));
    EXPECT_TRUE(cart_plant_course_set(cart, set));
    EXPECT_TRUE(cart_plant_rules(cart));
    return cart.bytes;
}

built& whole_group() {
    static built b;
    static const bool once = [] {
        run(
            planted(), [](ri_context* ctx) { ri_group_courses(ctx); }, &b);
        return true;
    }();
    (void)once;
    return b;
}

std::string refusal(const bytes& source, const std::function<void(ri_context*)>& body) {
    built b;
    run(source, body, &b);
    EXPECT_EQ(b.result.bytes, nullptr);
    return b.status == 0 ? b.message : std::string("(accepted)");
}

TEST(CourseGroup, EveryCourseWithGridStandingsAndCatalogues) {
    built& b = whole_group();
    ASSERT_EQ(b.status, 1) << b.message;
    std::vector<uint32_t> ids;
    for (uint32_t i = 1; i <= 20; ++i) ids.push_back(i);
    for (uint32_t i = 65; i <= 84; ++i) ids.push_back(i);
    for (uint32_t i = 96; i <= 99; ++i) ids.push_back(i);
    for (uint32_t id : ids) {
        EXPECT_TRUE(b.has(1, id)) << id;
        const orvane_asset_pack_section grid = b.section(34, id);
        EXPECT_EQ(grid.size, id >= 96 ? 56u : 104u) << id;
        EXPECT_EQ(std::memcmp(grid.data, "GPG1", 4), 0);
        EXPECT_EQ(orvane_le32(grid.data + 4), id >= 96 ? 4u : 8u);
        const orvane_asset_pack_section s = b.section(23, id);
        ASSERT_EQ(s.size, 15186u) << id;
        auto store = std::make_unique<orvane_gp_standings_store>();
        orvane_gp_standings_asset view{};
        EXPECT_EQ(gp_standings(&s, store.get(), &view), 1) << id;
        EXPECT_EQ(view.course_id, id);
    }
    // Course 100: its sections and an 8-slot grid, no standings, no catalogue row.
    EXPECT_TRUE(b.has(1, 100));
    EXPECT_EQ(b.section(34, 100).size, 104u);
    EXPECT_FALSE(b.has(23, 100));

    const uint32_t sizes[3] = {248, 248, 56};
    for (uint32_t c = 1; c <= 3; ++c) {
        const orvane_asset_pack_section cat = b.section(37, c);
        EXPECT_EQ(cat.version, 2u);
        ASSERT_EQ(cat.size, sizes[c - 1]);
        EXPECT_EQ(std::memcmp(cat.data, "CAT1", 4), 0);
        for (uint32_t k = 0; k < orvane_le32(cat.data + 4); ++k) EXPECT_NE(orvane_le32(cat.data + 8 + 12 * k), 100u);
    }
    // GP position 7: course 8 (header 11, song 8) is cup 1, slot 3.
    const orvane_asset_pack_section gp = b.section(37, 1);
    EXPECT_EQ(orvane_le32(gp.data + 8 + 12 * 7), 8u);
    EXPECT_EQ(orvane_le32(gp.data + 12 + 12 * 7), 0x0301u | 8u << 16);
    EXPECT_EQ(orvane_le32(gp.data + 16 + 12 * 7), 11u);
    // Extra position 0: id 65; Battle position 2: id 98, slot 2, header 26, song 43.
    const orvane_asset_pack_section extra = b.section(37, 2);
    EXPECT_EQ(orvane_le32(extra.data + 8), 65u);
    EXPECT_EQ(orvane_le32(extra.data + 16), 32u);
    const orvane_asset_pack_section battle = b.section(37, 3);
    EXPECT_EQ(orvane_le32(battle.data + 8 + 24), 98u);
    EXPECT_EQ(orvane_le32(battle.data + 12 + 24), 0x0200u | 43u << 16);
    EXPECT_EQ(orvane_le32(battle.data + 16 + 24), 26u);

    // Header index 4 runs with course flag 0 (course kind value 1), the others with 1; arenas 4.
    EXPECT_EQ(orvane_le32(b.section(1, 1).data + 8), 1u);
    EXPECT_EQ(orvane_le32(b.section(1, 2).data + 8), 3u);
    EXPECT_EQ(orvane_le32(b.section(1, 65).data + 8), 3u);
    EXPECT_EQ(orvane_le32(b.section(1, 97).data + 8), 4u);
    // The rules tables follow the course loop.
    for (uint32_t kind : {59u, 60u, 61u, 62u, 63u, 64u, 65u, 67u, 38u}) EXPECT_TRUE(b.has(kind, 1)) << kind;
    for (uint32_t id = 1; id <= 12; ++id) EXPECT_TRUE(b.has(58, id)) << id;
}

TEST(CourseGroup, StandingsScreenLayout) {
    built& b = whole_group();
    ASSERT_EQ(b.status, 1) << b.message;
    // GP position 7: course 8, cup 1.
    const orvane_asset_pack_section s = b.section(23, 8);
    const uint32_t header[8] = {0x31534750, 0x3000, 256, 1024, 8, 18, 8, 7};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(orvane_le32(s.data + 4 * i), header[i]) << i;
    const uint8_t* tiles = s.data + 32;
    // Tile bytes 0x1400-0x147F are the last 128 bytes of the 1,152-byte block at 0x9AE2C.
    for (uint64_t i = 0; i < 128; ++i) ASSERT_EQ(tiles[0x1400 + i], overlay_byte(0x9AE2C + 1024 + i)) << i;
    EXPECT_EQ(tiles[0x1480], overlay_byte(0xACAFC + 0x80));
    EXPECT_EQ(tiles[0x2000], overlay_byte(0xABEFC));
    EXPECT_EQ(tiles[0], overlay_byte(0x9AA2C));
    EXPECT_EQ(tiles[0x400], 1);  // course graphics: 768 bytes of 1
    EXPECT_EQ(tiles[0x6FF], 1);
    EXPECT_EQ(tiles[0x700], 0);
    EXPECT_EQ(tiles[0x800], 0x51);  // cup 1's graphics
    EXPECT_EQ(tiles[0xFFF], 0x51);
    const uint8_t* palette = tiles + 0x3000;
    EXPECT_EQ(palette[0], 0);
    EXPECT_EQ(palette[384], overlay_byte(0x9A9AC));
    EXPECT_EQ(palette[447], overlay_byte(0x9A9AC + 63));
    EXPECT_EQ(palette[448], overlay_byte(0xAACF0));
    const uint8_t* map = palette + 512;
    const uint16_t plates[6] = {0x103, 0x104, 0x105, 0x203, 0x204, 0x205};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(orvane_le16(map + 2 * (47 + k)), plates[k]);
        EXPECT_EQ(orvane_le16(map + 2 * (79 + k)), plates[3 + k]);
    }
    EXPECT_EQ(orvane_le16(map + 2 * 896), 0x100);
    // Display row 0 shows driver 7 (row blocks 14 and 15); the footer is block 16.
    const uint8_t* rows = map + 2048;
    EXPECT_EQ(rows[0], 252);
    EXPECT_EQ(rows[18], static_cast<uint8_t>(270));
    EXPECT_EQ(rows[36], 216);  // row 1: driver 6, block 12
    EXPECT_EQ(s.data[15186 - 18], static_cast<uint8_t>(288));
}

TEST(CourseGroup, RefusedTablesSongsAndSources) {
    const auto group = [](ri_context* ctx) { ri_group_courses(ctx); };
    struct row {
        const char* name;
        std::function<void(course_set_plan&)> change;
        const char* message;
    };
    const row rows[] = {
        {"GP header 24", [](course_set_plan& s) { s.gp[3] = 24; }, "invalid VHX cup course table"},
        {"GP repeat", [](course_set_plan& s) { s.gp[3] = 4; }, "invalid VHX cup course table"},
        {"Extra 31", [](course_set_plan& s) { s.extra[0] = 31; }, "invalid Extra cup course table"},
        {"Extra 52", [](course_set_plan& s) { s.extra[19] = 52; }, "invalid Extra cup course table"},
        {"Battle 28", [](course_set_plan& s) { s.battle[1] = 28; }, "invalid Battle course table"},
        {"Battle 23", [](course_set_plan& s) { s.battle[1] = 23; }, "invalid Battle course table"},
        {"song 0", [](course_set_plan& s) { s.courses[0].song = 0; }, "course music ID outside native song range"},
        {"song 65536", [](course_set_plan& s) { s.courses[0].song = 65536; },
         "course music ID outside native song range"},
        {"Extra song 0", [](course_set_plan& s) { s.courses[20].song = 0; },
         "Extra course music ID outside native song range"},
        {"Battle directory 43", [](course_set_plan& s) { s.courses[40].directory = 43; },
         "Battle course directory or music ID outside range"},
        {"Battle song 0", [](course_set_plan& s) { s.courses[41].song = 0; },
         "Battle course directory or music ID outside range"},
    };
    for (const row& r : rows) {
        course_set_plan set = course_set_default();
        r.change(set);
        EXPECT_EQ(refusal(planted(set), group), r.message) << r.name;
    }
    // A display table that is not a permutation fails the first standings screen.
    bytes source = planted();
    le_put32(source, 0xD97B0 + 4, 7);
    EXPECT_EQ(refusal(source, group), "driver display table is not a permutation");
}

TEST(CourseGroup, StandingsRefusals) {
    const bytes source = planted();
    struct row {
        const char* name;
        std::function<void(bytes&)> patch;
        uint32_t id, position, table;
        const char* message;  // null: passes
    };
    const row rows[] = {
        {"battle position 3", {}, 99, 3, 2, nullptr},
        {"course id 0", {}, 0, 0, 0, "unsupported course identity"},
        {"GP position 20", {}, 1, 20, 0, "unsupported course identity"},
        {"battle position 4", {}, 96, 4, 2, "unsupported course identity"},
        {"table 3", {}, 1, 0, 3, "unsupported course identity"},
        {"cup graphics of 2,049 bytes",
         [](bytes& b) {
             const bytes big = lz77_encode(bytes(2049, 1));
             std::copy(big.begin(), big.end(), b.begin() + COURSE_SET_CUP_GRAPHICS);
         },
         1, 0, 0, "standings course/cup graphics exceed source slots"},
        {"course graphics of 1,025 bytes",
         [](bytes& b) {
             const bytes big = lz77_encode(bytes(1025, 1));
             le_put32(b, COURSE_PLANTER_HEADERS + 0x40 * 4 + 48, cart_pointer(0x3F0000));
             std::copy(big.begin(), big.end(), b.begin() + 0x3F0000);
         },
         1, 0, 0, "standings course/cup graphics exceed source slots"},
        {"map of 2,046 bytes",
         [](bytes& b) {
             const bytes small = lz77_encode(bytes(2046, 0));
             std::copy(small.begin(), small.end(), b.begin() + 0x9B2AC);
         },
         1, 0, 0, "wrong standings background map size"},
        {"display value 8", [](bytes& b) { le_put32(b, 0xD97B0 + 28, 8); }, 1, 0, 0,
         "driver display table is not a permutation"},
    };
    for (const row& r : rows) {
        bytes patched = source;
        if (r.patch) r.patch(patched);
        built b;
        run(
            patched, [&](ri_context* ctx) { ri_section(ctx, 23, 1, 1, standings(ctx, r.id, r.position, r.table)); }, &b);
        if (r.message) {
            EXPECT_EQ(b.status, 0) << r.name;
            EXPECT_EQ(b.message, r.message) << r.name;
        } else {
            EXPECT_EQ(b.status, 1) << r.name << ": " << b.message;
        }
    }
    // An image of 0xE804B bytes is too small.
    built b;
    const bytes small(source.begin(), source.begin() + 0xE804B);
    run(
        small, [](ri_context* ctx) { standings(ctx, 1, 0, 0); }, &b);
    EXPECT_EQ(b.message, "ROM is too small");
}

}  // namespace
