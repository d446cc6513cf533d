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
    if (b->status == 1) {
        ASSERT_EQ(orvane_asset_pack_open(b->result.bytes, b->result.size, &b->pack), 0);
    }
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
    const row rows[] = {{1, 1, 68}, {3, 2, 72}, {4, 4, 84 + 36 * 3}, {5, 1, 28 + 64 * 64 + 128 * 128}, {6, 16, 0}, {8, 1, 16536}, {9, 2, 0}, {11, 1, 660}, {25, 1, 20}, {27, 1, 16}, {28, 4, 0}, {33, 5, 0}, {36, 27, 5224}, {70, 2, 60}, {84, 1, 0}, {87, 1, 48}, {93, 1, 32}};
    for (const row& r : rows) {
        const orvane_asset_pack_section s = b.section(r.kind, 5);
        EXPECT_EQ(s.version, r.version) << r.kind;
        if (r.size) {
            EXPECT_EQ(s.size, r.size) << r.kind;
        }
    }
    // Course record: id, kind value 3, seven section ids, HUD layout and collision 1.
    const orvane_asset_pack_section crs = b.section(1, 5);
    EXPECT_EQ(std::memcmp(crs.data, "CRS1", 4), 0);
    EXPECT_EQ(orvane_le32(crs.data + 4), 5u);
    EXPECT_EQ(orvane_le32(crs.data + 8), 3u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(orvane_le32(crs.data + 12 + 4 * i), 5u);
    EXPECT_EQ(orvane_le32(crs.data + 40), 1u);
    EXPECT_EQ(orvane_le32(crs.data + 44), 1u);

    // Field values from the planted course: finish line at tile (11, 30), three checkpoints,
    // three laps, ground 0, theme 1, one item box at (8, 9) with parameter 3.
    const orvane_asset_pack_section rul = b.section(3, 5);
    EXPECT_EQ(orvane_le32(rul.data + 36), 0x800000u);
    EXPECT_EQ(orvane_le32(rul.data + 40), 0x10C0000u);
    EXPECT_EQ(orvane_le16(rul.data + 46), 2u);
    EXPECT_EQ(orvane_le32(rul.data + 48), 2u);
    EXPECT_EQ(orvane_le32(rul.data + 52), 2u);
    EXPECT_EQ(orvane_le32(rul.data + 56), 0xF80000u);
    EXPECT_EQ(orvane_le16(rul.data + 60), 3u);
    EXPECT_EQ(orvane_le16(rul.data + 62), 180u);
    EXPECT_EQ(rul.data[66], 0x82);
    EXPECT_EQ(rul.data[68], 8);
    const orvane_asset_pack_section rut = b.section(4, 5);
    EXPECT_EQ(orvane_le32(rut.data + 4), 3u);
    EXPECT_EQ(orvane_le32(rut.data + 8), 3u);
    EXPECT_EQ(orvane_le32(rut.data + 12), 40u);
    EXPECT_EQ(rut.data[16 + 36 * 3], 1);                      // CPU target rows as planted
    EXPECT_EQ(orvane_le32(rut.data + 16 + 36 * 3 + 40), 7u);  // all three row points in the directory
    const orvane_asset_pack_section obj = b.section(25, 5);
    EXPECT_EQ(orvane_le32(obj.data + 4), 1u);
    EXPECT_EQ(orvane_le32(obj.data + 8), 0x400000u);
    EXPECT_EQ(orvane_le32(obj.data + 12), 0x480000u);
    EXPECT_EQ(orvane_le16(obj.data + 16), 0x8800u);
    EXPECT_EQ(obj.data[18], 3);
    EXPECT_EQ(obj.data[19], 30);
    const orvane_asset_pack_section srf = b.section(70, 5);
    EXPECT_EQ(orvane_le16(srf.data + 8), 76u);
    EXPECT_EQ(orvane_le16(srf.data + 8 + 14), 76u);
    const orvane_asset_pack_section mat = b.section(6, 5);
    EXPECT_EQ(orvane_le32(mat.data + 264), 0u);
    EXPECT_EQ(orvane_le32(mat.data + 268), 0u);
    EXPECT_EQ(orvane_le32(mat.data + 272), 0xAAu);
    const orvane_asset_pack_section ggh = b.section(33, 5);
    EXPECT_EQ(orvane_le32(ggh.data + ggh.size - 4), 21u);
    const orvane_asset_pack_section sky = b.section(9, 5);
    const uint8_t* smr = sky.data + sky.size - 40;
    EXPECT_EQ(std::memcmp(smr, "SMR1", 4), 0);
    const uint8_t smr_bytes[] = {0, 7, 0, 0, 0, 6, 7, 8};
    EXPECT_EQ(std::memcmp(smr + 8, smr_bytes, 8), 0);
    EXPECT_EQ(static_cast<int16_t>(orvane_le16(smr + 16)), -40);
    EXPECT_EQ(orvane_le16(smr + 22), 38u);
    EXPECT_EQ(orvane_le16(smr + 28), 0xFFFFu);
    EXPECT_EQ(smr[34], 2);
    EXPECT_EQ(smr[37], 1);
    EXPECT_EQ(smr[39], 0);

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


void poke(bytes& b, uint64_t at, unsigned width, uint32_t value) {
    for (unsigned i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr uint64_t kBlock = COURSE_PLANTER_BLOCK;
constexpr uint64_t header_at(uint32_t index) { return COURSE_PLANTER_HEADERS + 0x40ull * index; }

// Where MAT1 keeps its first Battle roulette: tag, count, table, three words, six halves, nine
// CPU item tables, release decisions, item bytes, voice songs and the item block before it.
constexpr uint64_t kMaterialRoulette = 8 + 256 + 12 + 12 + 9 * 128 + 24 + 6 + 32 + 2178;

TEST(CourseSections, CourseKindValuesAndContentIds) {
    struct row {
        const char* name;
        uint32_t header_index, directory;
        int course_flag, arena;
        int64_t content_id;
        uint32_t id, kind;
        uint8_t start_byte;  // RUL1 +66
        bool cup_sections;
    };
    const row rows[] = {
        {"header 4", 4, 4, 0, 0, -1, 4, 1, 0, true},
        {"race course", 5, 5, 1, 0, -1, 5, 3, 0x82, true},
        {"directory number for id -1", 6, 7, 1, 0, -1, 7, 3, 0x82, true},
        {"given id", 6, 7, 1, 0, 100, 100, 3, 0x82, true},
        {"arena", 5, 5, 1, 1, 97, 97, 4, 0x80, false},
    };
    for (const row& r : rows) {
        course_plan plan;
        plan.header_index = r.header_index;
        plan.directory = r.directory;
        plan.gp_cups = {r.header_index};
        if (r.arena) {
            plan.starts.pop_back();  // no start/finish line
            plan.checkpoints = {{0, 0, 0, 64, 64}};
        }
        built b;
        build_course(planted(plan), &b, {r.header_index, r.course_flag, r.content_id, r.arena});
        ASSERT_EQ(b.status, 1) << r.name << ": " << b.message;
        const orvane_asset_pack_section crs = b.section(1, r.id);
        ASSERT_EQ(crs.size, 68u) << r.name;
        EXPECT_EQ(orvane_le32(crs.data + 4), r.id) << r.name;
        EXPECT_EQ(orvane_le32(crs.data + 8), r.kind) << r.name;
        const orvane_asset_pack_section rul = b.section(3, r.id);
        ASSERT_EQ(rul.size, 72u) << r.name;
        EXPECT_EQ(orvane_le32(rul.data + 8), r.kind) << r.name;
        EXPECT_EQ(rul.data[66], r.start_byte) << r.name;
        EXPECT_EQ(b.has(36, r.id), r.cup_sections) << r.name;
        EXPECT_EQ(b.has(93, r.id), r.cup_sections) << r.name;
        for (uint32_t kind : {4u, 5u, 6u, 8u, 9u, 11u, 25u, 27u, 28u, 33u, 70u, 84u, 87u})
            EXPECT_TRUE(b.has(kind, r.id)) << r.name << " kind " << kind;
        orvane_content_selection selection{};
        ASSERT_EQ(orvane_content_registry_select(&b.pack, r.id, 0, &selection), 0) << r.name;
        auto race = std::make_unique<orvane_recovered_race>();
        auto rules = std::make_unique<orvane_race_rules>();
        EXPECT_EQ(orvane_recovered_pack_open_race(&b.pack, &selection, race.get(), rules.get()), 0) << r.name;
    }
}

// A plan with objects of the given class words (class bytes 1, 2, ...) on distinct tiles.
course_plan with_objects(const std::vector<uint32_t>& words) {
    course_plan plan;
    plan.objects.clear();
    plan.classes = {{0x90, 0xFFFF0000}};
    for (size_t i = 0; i < words.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(i + 1);
        plan.objects.push_back({c, static_cast<uint8_t>(3 + 2 * i), 4, static_cast<uint8_t>(i)});
        plan.classes.push_back({c, words[i]});
    }
    return plan;
}

TEST(CourseSections, SceneryDescriptorsAndActors) {
    // Kind-3 companions: three level descriptors and seven single pictures, once for two props.
    {
        course_plan plan = with_objects({0x30000, 0x30000});
        plan.descriptors = {0xF0128, 0xF0CE8, 0xF0D08, 0xF0D28};
        synthetic_cartridge cart = synthetic_cartridge_make();
        ASSERT_TRUE(cart_plant_drivers(cart));
        ASSERT_TRUE(cart_plant_shared_sources(cart));
        ASSERT_TRUE(cart_plant_course(cart, plan));
        for (uint64_t at = 0x7C540; at <= 0x7C570; at += 8) ASSERT_TRUE(cart_plant_u16(cart, at, 1));
        built b;
        build_course(cart.bytes, &b);
        ASSERT_EQ(b.status, 1) << b.message;
        const orvane_asset_pack_section s = b.section(28, 5);
        EXPECT_EQ(orvane_le32(s.data + 4), 2u);
        EXPECT_EQ(orvane_le32(s.data + 8), 11u);
        EXPECT_EQ(s.data[16 + 9], 0);  // both props use set 0
        EXPECT_EQ(s.data[36 + 9], 0);
        EXPECT_FALSE(b.has(43, 5));
        EXPECT_FALSE(b.has(44, 5));
    }
    struct row {
        const char* name;
        uint32_t word;
        const char* message;  // null: passes
        uint32_t rules_kind;
    };
    const row rows[] = {
        {"crab", 0x800000, nullptr, 43},
        {"crab 0x8002", 0x808002, nullptr, 43},
        {"crab 2", 0x800002, "unknown crab variant", 0},
        {"thundercloud", 0x8F0003, nullptr, 75},
        {"thundercloud 4", 0x8F0004, "unknown thundercloud variant", 0},
        {"cannonball", 0x840001, nullptr, 47},
        {"scenery kind 1 variant 2", 0x10002, "unknown static scenery variant", 0},
        {"scenery kind 12 variant 12", 0xC000C, "unknown static scenery variant", 0},
    };
    for (const row& r : rows) {
        course_plan plan = with_objects({r.word});
        plan.descriptors = {0xEFFC8, 0xEFFE8, 0xF0008, 0xF0028};
        for (uint32_t d = 0xF08E8; d <= 0xF09C8; d += 0x20) plan.descriptors.push_back(d);
        for (uint32_t d = 0xF0048; d <= 0xF0108; d += 0x20) plan.descriptors.push_back(d);
        built b;
        build_course(planted(plan), &b);
        if (r.message) {
            EXPECT_EQ(b.status, 0) << r.name;
            EXPECT_EQ(b.message, r.message) << r.name;
            continue;
        }
        ASSERT_EQ(b.status, 1) << r.name << ": " << b.message;
        const orvane_asset_pack_section rules = b.section(r.rules_kind, 5);
        EXPECT_EQ(orvane_le32(rules.data + 4), 1u) << r.name;
        EXPECT_EQ(orvane_le16(rules.data + 16), r.word & 0xFFFF) << r.name;
        const orvane_asset_pack_section art = b.section(r.rules_kind + 1, 5);
        const uint32_t sets = r.rules_kind == 43 ? 4 : r.rules_kind == 75 ? 72
                                                                          : 7;
        EXPECT_EQ(orvane_le32(art.data + 4), sets) << r.name;
        std::vector<orvane_actor_art> frames(sets);
        char tag[5] = {};
        std::memcpy(tag, art.data, 4);
        EXPECT_EQ(actor_art(&art, frames.data(), tag, sets, sets == 4 ? 64 : 128), 1) << r.name;
        orvane_content_selection selection{};
        ASSERT_EQ(orvane_content_registry_select(&b.pack, 5, 0, &selection), 0);
        auto race = std::make_unique<orvane_recovered_race>();
        auto race_rules = std::make_unique<orvane_race_rules>();
        EXPECT_EQ(orvane_recovered_pack_open_race(&b.pack, &selection, race.get(), race_rules.get()), 0) << r.name;
    }
}

TEST(CourseSections, SkyShapesAndThemes) {
    struct row {
        uint8_t shape;
        uint32_t theme;
        uint32_t layer_sizes[3];
        const char* message;
    };
    const row rows[] = {
        {2, 1, {2048, 2048, 2048}, nullptr},
        {4, 1, {4096, 2048, 2048}, nullptr},
        {128, 1, {2048, 2048, 4096}, nullptr},
        {1, 5, {}, "unsupported sky motion behavior 5"},
        {1, 9, {}, "unsupported sky motion behavior 9"},
        {3, 1, {}, "unsupported sky shape 3"},
    };
    for (const row& r : rows) {
        course_plan plan;
        plan.sky_shape = r.shape;
        plan.theme = r.theme;
        built b;
        build_course(planted(plan), &b);
        if (r.message) {
            EXPECT_EQ(b.status, 0);
            EXPECT_EQ(b.message, r.message);
            continue;
        }
        ASSERT_EQ(b.status, 1) << b.message;
        const orvane_asset_pack_section s = b.section(9, 5);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(orvane_le32(s.data + 12 + 4 * i), r.layer_sizes[i]) << int{r.shape};
        EXPECT_EQ(s.size, 64u + 10240 + 126 + r.layer_sizes[0] + r.layer_sizes[1] + r.layer_sizes[2] + 40);
    }
}

TEST(CourseSections, CupOfACourseInBothTablesComesFromTheGrandPrixTable) {
    course_plan plan;
    plan.gp_cups = {0xFF, 0xFF, 0xFF, 0xFF, 5};  // position 4: cup 1
    plan.extra_cups = {5};                       // position 0: cup 0
    bytes cart = planted(plan);
    // Cup 1's colours differ from the others'.
    poke(cart, 0xEFD44 + 4, 4, cart_pointer(0xDBA00));
    for (int i = 0; i < 32; ++i) cart[0xDBA00 + i] = static_cast<uint8_t>(0xC0 + i);
    built b;
    build_course(cart, &b);
    ASSERT_EQ(b.status, 1) << b.message;
    const orvane_asset_pack_section s = b.section(36, 5);
    EXPECT_EQ(std::memcmp(s.data + 4616, cart.data() + 0xDBA00, 32), 0);
}

TEST(CourseSections, RoulettesTimeTrialsAndWeather) {
    // Nine entries fill the 40 bytes; the sixth Time Trial record (+0) may be the fastest.
    {
        bytes cart = planted();
        for (int i = 0; i < 9; ++i) poke(cart, 0xED080 + 4 * i, 4, 0x00011000u + i);
        poke(cart, 0xED080 + 36, 4, 0x00FF0000);
        built b;
        build_course(cart, &b);
        ASSERT_EQ(b.status, 1) << b.message;
        const orvane_asset_pack_section mat = b.section(6, 5);
        EXPECT_EQ(std::memcmp(mat.data + kMaterialRoulette, cart.data() + 0xED080, 40), 0);
        const orvane_asset_pack_section ttr = b.section(93, 5);
        EXPECT_EQ(orvane_le32(ttr.data + 4), 6u);
        EXPECT_EQ(orvane_le32(ttr.data + 8), 0x02000000u);   // +4 first
        EXPECT_EQ(orvane_le32(ttr.data + 28), 0x01000003u);  // +0 last
        EXPECT_EQ(b.section(87, 5).size, 48u);
    }
    // Theme 16: weather choices and three pictures.
    {
        course_plan plan;
        plan.theme = 16;
        synthetic_cartridge cart = synthetic_cartridge_make();
        ASSERT_TRUE(cart_plant_drivers(cart));
        ASSERT_TRUE(cart_plant_shared_sources(cart));
        ASSERT_TRUE(cart_plant_course(cart, plan));
        for (uint64_t at : {0x7C2B8, 0x7C2C0, 0x7C2C8}) ASSERT_TRUE(cart_plant_u16(cart, at, 1));
        for (uint64_t i = 0; i < 16; ++i) ASSERT_TRUE(cart_plant_u16(cart, 0xEB37C + 2 * i, i % 4));
        built b;
        build_course(cart.bytes, &b);
        ASSERT_EQ(b.status, 1) << b.message;
        const orvane_asset_pack_section s = b.section(87, 5);
        EXPECT_EQ(s.data[8], 1);
        EXPECT_EQ(s.data[9], 12);
        EXPECT_EQ(s.data[12 + 5], 1);
        const uint64_t pictures = uint64_t{orvane_le32(s.data + 28)} + orvane_le32(s.data + 32) + orvane_le32(s.data + 36);
        EXPECT_EQ(s.size, 48 + pictures);
        bytes bad = cart.bytes;
        poke(bad, 0xEB37C + 6, 2, 4);
        built f;
        build_course(bad, &f);
        EXPECT_EQ(f.message, "weather spawn choice outside stages0..3");
    }
}

TEST(CourseSections, EachCheckFailsFromOneChangedField) {
    const uint64_t header = header_at(5);
    struct row {
        const char* message;
        std::function<void(bytes&)> patch;
        course_call call;
    };
    const course_call arena{5, 1, -1, 1};
    const row rows[] = {
        {"arena must not contain a start/finish line", [](bytes&) {}, arena},
        {"course must have exactly one start/finish line",
         [](bytes& b) { b[kBlock + COURSE_PLANTER_STARTS + 4 * 7] = 0x8B; },
         {}},
        {"course must have exactly one start/finish line", [](bytes& b) { poke(b, kBlock + 152, 4, 0); }, {}},
        {"invalid coin placement marker", [](bytes& b) { b[kBlock + COURSE_PLANTER_COINS + 4] = 129; }, {}},
        {"course AI target row outside original three rows", [](bytes& b) { b[COURSE_PLANTER_FREE + 0x40 + 39] = 3; }, {}},
        {"GP portrait page outside bank", [](bytes& b) { b[0xEE6FA + 7] = 8; }, {}},
        {"GP rank strip dimensions changed", [](bytes& b) { poke(b, 0xEEB68 - 2, 2, 12); }, {}},
        {"GP rank transition dimensions changed", [](bytes& b) { poke(b, 0xEED18 - 4, 2, 5); }, {}},
        {"finish portrait frame dimensions changed", [](bytes& b) { poke(b, 0xDB0B2 + 36 * 7 + 2, 2, 5); }, {}},
        {"finish portrait pattern dimensions changed", [](bytes& b) { poke(b, COURSE_PLANTER_FREE + 0x440, 2, 3); }, {}},
        {"course decompression size at 0x267cc4", [](bytes& b) { poke(b, kBlock + COURSE_PLANTER_HUD + 1, 3, 2047); }, {}},
        {"unknown source CPU item branch", [](bytes& b) { poke(b, 0x43EC0 + 4, 4, 0x08043F14); }, {}},
        {"invalid source CPU item ID", [](bytes& b) { poke(b, 0xED1A8 + 8, 4, 0x100D); }, {}},
        {"invalid CPU green shell release decision", [](bytes& b) { b[0xECCE7 + 7] = 4; }, {}},
        {"invalid mushroom voice song", [](bytes& b) { poke(b, 0xECC66, 2, 0); }, {}},
        {"invalid Battle roulette item", [](bytes& b) { poke(b, 0xED06C, 2, 0x100D); }, {}},
        {"unterminated Battle roulette table",
         [](bytes& b) {
             for (int i = 0; i < 10; ++i) poke(b, 0xED080 + 4 * i, 4, 0x00011000);
         },
         {}},
        {"invalid Battle roulette terminator or total", [](bytes& b) { poke(b, 0xED058 + 10, 2, 254); }, {}},
        {"invalid Battle roulette terminator or total",
         [](bytes& b) {
             poke(b, 0xED058 + 2, 2, 0);
             poke(b, 0xED058 + 6, 2, 0);
         },
         {}},
        {"unexpected Battle item box hidden timer instruction", [](bytes& b) { poke(b, 0x43A6A, 2, 0x2077); }, {}},
        {"invalid Battle elimination animation", [](bytes& b) { b[0xF2C51] = 0x80; }, {}},
        {"invalid Battle elimination animation", [](bytes& b) { b[0xF2C53] = 1; }, {}},
        {"invalid Time Trial default record", [](bytes& b) { poke(b, COURSE_PLANTER_FREE + 4 * 3 + 2, 2, 0x1FF); }, {}},
        {"invalid Time Trial default record", [](bytes& b) { poke(b, COURSE_PLANTER_FREE + 2, 2, 60000); }, {}},
        {"invalid Time Trial default record", [](bytes& b) { b[COURSE_PLANTER_FREE + 4] = 8; }, {}},
        {"struct.pack 'H' value out of range: 65536", [&](bytes& b) { poke(b, header + 52, 4, 0x10000); }, {}},
        {"struct.pack 'H' value out of range: 65536", [](bytes& b) { poke(b, 0xEC268 + 20, 4, 0x10000); }, {}},
        {"invalid static scenery distance shift", [](bytes& b) { poke(b, 0xF06A8 + 8 * 3 + 4, 4, 4); }, {}},
        {"unsupported sky compression 2", [](bytes& b) { b[COURSE_PLANTER_SKY + 1] = 2; }, {}},
        {"ambient script terminates without a wait", [](bytes& b) { poke(b, 0xF1B38, 4, 0x41); poke(b, 0xF1B40, 4, 0xF4); poke(b, 0xF1B44, 4, cart_pointer(0x5A021)); }, {}},
    };
    for (const row& r : rows) {
        bytes cart = planted();
        r.patch(cart);
        built b;
        build_course(cart, &b, r.call);
        EXPECT_EQ(b.status, 0) << r.message;
        EXPECT_EQ(b.message, r.message);
        EXPECT_EQ(b.result.bytes, nullptr) << r.message;
    }
}

}  // namespace
