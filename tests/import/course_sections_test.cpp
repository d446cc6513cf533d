// One planted course converted beside the drivers and the shared race sections: every section
// with its version, each payload opened by its reader, the course selected and its race opened,
// and the payload cases of the course's sections.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "import/course_convert.h"
#include "import/import_groups.h"
#include "import/pack_build.h"
#include "pack/ambient_asset.h"
#include "pack/ambient_rules.h"
#include "pack/asset_pack.h"
#include "pack/content_registry.h"
#include "pack/course_art.h"
#include "pack/gp_opening_asset.h"
#include "pack/race_opener.h"
#include "pack/recovered_race.h"
#include "pack/sky_asset.h"
#include "base/payload_bytes.h"
#include "support/course_planter.h"
#include "support/import_harness.h"
#include "support/shared_sources.h"
#include "support/synthetic_cartridge.h"
#include "support/synthetic_drivers.h"

namespace {

using bytes = std::vector<uint8_t>;

struct built {
    tova_rom_import_result result{};
    orvane_asset_pack pack{};
    std::string message;
    int status = -2;
    ~built() { tova_rom_import_free(&result); }

    orvane_asset_pack_section section(uint32_t kind, uint32_t id) {
        orvane_asset_pack_section s{};
        EXPECT_EQ(orvane_asset_pack_find_section(&pack, kind, id, &s), 0) << kind << "/" << id;
        return s;
    }
    bool has(uint32_t kind, uint32_t id) {
        orvane_asset_pack_section s{};
        return orvane_asset_pack_find_section(&pack, kind, id, &s) == 0;
    }
};

struct course_call {
    uint32_t header_index = 5;
    int course_flag = 1;
    int64_t content_id = -1;
    int arena = 0;
};

// Drivers, shared sections and one course in one group.
void build_course(const bytes& source, built* b, course_call call = {}) {
    b->status = run_import(
        source,
        [&](ri_context* ctx) {
            ri_group_drivers(ctx);
            ri_buffer* minimap = shared_sections(ctx);
            ri_section(ctx, 11, 1, 1, minimap);
            rc_course_sections(ctx, call.header_index, call.course_flag, call.content_id, call.arena, minimap);
        },
        &b->message, &b->result);
    if (b->status == 1) ASSERT_EQ(orvane_asset_pack_open(b->result.bytes, b->result.size, &b->pack), 0);
}

bytes planted(const course_plan& plan = course_plan{}) {
    synthetic_cartridge cart = synthetic_cartridge_make();
    EXPECT_TRUE(cart_plant_drivers(cart));
    EXPECT_TRUE(cart_plant_shared_sources(cart));
    EXPECT_TRUE(cart_plant_course(cart, plan));
    return cart.bytes;
}

TEST(CourseSections, EverySectionWithItsVersionOpensAndTheRaceOpens) {
    built b;
    build_course(planted(), &b);
    ASSERT_EQ(b.status, 1) << b.message;
    struct row {
        uint32_t kind, version;
        uint64_t size;  // 0: not fixed
    };
    const row rows[] = {{1, 1, 68},  {3, 2, 72},  {4, 4, 84 + 36 * 3}, {5, 1, 28 + 64 * 64 + 128 * 128},
                        {6, 16, 0},  {8, 1, 16536}, {9, 2, 0},       {11, 1, 660},
                        {25, 1, 20}, {27, 1, 16}, {28, 4, 0},        {33, 5, 0},
                        {36, 27, 5224}, {70, 2, 60}, {84, 1, 0},     {87, 1, 48},
                        {93, 1, 32}};
    for (const row& r : rows) {
        const orvane_asset_pack_section s = b.section(r.kind, 5);
        EXPECT_EQ(s.version, r.version) << r.kind;
        if (r.size) EXPECT_EQ(s.size, r.size) << r.kind;
    }
    // Course record: id, kind value 3, seven section ids, HUD layout and collision 1.
    const orvane_asset_pack_section crs = b.section(1, 5);
    EXPECT_EQ(std::memcmp(crs.data, "CRS1", 4), 0);
    EXPECT_EQ(orvane_le32(crs.data + 4), 5u);
    EXPECT_EQ(orvane_le32(crs.data + 8), 3u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(orvane_le32(crs.data + 12 + 4 * i), 5u);
    EXPECT_EQ(orvane_le32(crs.data + 40), 1u);
    EXPECT_EQ(orvane_le32(crs.data + 44), 1u);

    // Each payload with its own reader.
    {
        auto motion = std::make_unique<orvane_sky_motion_rules>();
        auto tiles = std::make_unique<uint8_t[]>(10240);
        auto palette = std::make_unique<uint16_t[]>(64);
        std::vector<std::vector<uint8_t>> maps(3, std::vector<uint8_t>(4096));
        uint8_t* const map_slots[3] = {maps[0].data(), maps[1].data(), maps[2].data()};
        orvane_sky_asset sky{};
        const orvane_asset_pack_section s = b.section(9, 5);
        EXPECT_EQ(orvane_sky_asset_read(&s, motion.get(), tiles.get(), palette.get(), map_slots, &sky), 1);
    }
    {
        auto entries = std::make_unique<orvane_scenery_entry[]>(64);
        auto sets = std::make_unique<orvane_actor_art[]>(64);
        auto art = std::make_unique<uint8_t[]>(2720);
        uint16_t palette[16];
        orvane_scenery_asset view{};
        const orvane_asset_pack_section s = b.section(28, 5);
        ASSERT_EQ(scenery(&s, entries.get(), sets.get(), art.get(), palette, &view), 1);
        EXPECT_EQ(view.entry_count, 2u);
        EXPECT_EQ(view.set_count, 2u);
    }
    {
        auto view = std::make_unique<orvane_ambient_asset>();
        const orvane_asset_pack_section s = b.section(84, 5);
        ASSERT_EQ(orvane_ambient_asset_open(&s, view.get()), 1);
        EXPECT_EQ(orvane_ambient_rules_valid(view.get()), 1);
    }
    {
        orvane_gp_opening_asset opening{};
        const orvane_asset_pack_section s = b.section(36, 5);
        EXPECT_EQ(orvane_gp_opening_asset_open(&s, &opening), 1);
    }
    orvane_content_selection selection{};
    ASSERT_EQ(orvane_content_registry_select(&b.pack, 5, 0, &selection), 0);
    auto race = std::make_unique<orvane_recovered_race>();
    auto rules = std::make_unique<orvane_race_rules>();
    EXPECT_EQ(orvane_recovered_pack_open_race(&b.pack, &selection, race.get(), rules.get()), 0);
}

}  // namespace
