#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "course3d_format/course_3d.h"
#include "course3d_physics/collision_index.h"
#include "import_ferrow/frrw_converters.h"
#include "import_ferrow/frrw_sections.h"
#include "import_ferrow/wrz_fs.h"
#include "pack/asset_pack.h"
#include "pack/asset_pack_kind.h"
#include "support/course3d_tables.h"
#include "support/ferrow_course.h"
#include "support/import_harness.h"

namespace {

constexpr uint32_t fourcc(const char (&c)[5]) { return frrw_tag(c); }

struct converted {
    std::string message;
    uint64_t sections = 0;  // registered by the conversion
    std::vector<raw_pack_entry> entries;
};

// Converts one course of a cartridge holding only its files, inside a recovery scope the way
// the import group runs it.
converted convert(const ferrow_course_options& options, uint32_t index = 0, uint32_t battle = 0, uint32_t cup = 0,
                  uint32_t slot = 0) {
    const std::string folder = "loop_course";
    const auto image = ferrow_cartridge(ferrow_course_files(folder, options));
    const frrw_course_job job{folder.c_str(), "Loop", battle ? "Battle Stages" : "Cup 0", index, battle, cup, slot, 75};
    converted out;
    tova_rom_import_result result{};
    std::string outer;
    const int status = run_import(image, [&](ri_context* ctx) {
        wrz_cartridge_header header;
        wrz_header(ctx, ctx->source, ctx->source_size, &header);
        wrz_file_table rom;
        wrz_rom_fs(&rom, ctx, ctx->source, ctx->source_size, &header);
        char reason[256] = "";
        const uint64_t before = ctx->section_count;
        std::pair<const wrz_file_table*, const frrw_course_job*> argument{&rom, &job};
        const int ok = ri_try(ctx, [](ri_context* c, void* arg) {
            auto* a = static_cast<std::pair<const wrz_file_table*, const frrw_course_job*>*>(arg);
            frrw_course_convert(c, a->first, a->second);
        }, &argument, reason, sizeof reason);
        out.message = ok ? "" : reason;
        out.sections = ctx->section_count - before;
        // The kart profile and item rules the course names, from their own writers; the stamp
        // keeps a pack buildable whatever the conversion did.
        frrw_physics_section(ctx, fourcc("QJDP"));
        uint32_t odds[FRRW_ODDS_RANKS * FRRW_ODDS_PER_RANK] = {};
        for (uint32_t r = 0; r < FRRW_ODDS_RANKS; ++r) odds[r * FRRW_ODDS_PER_RANK] = 1u << 16 | 0x1000u;  // odds 1 of the first item
        for (const uint32_t rules : {fourcc("QJDI"), fourcc("QJDB"), fourcc("QJDV")})
            frrw_item_odds_section(ctx, rules, odds, odds);
        ri_group_stamp(ctx);
    }, &outer, &result);
    EXPECT_EQ(status, 1) << outer;
    if (status == 1) {
        orvane_asset_pack view{};
        EXPECT_EQ(orvane_asset_pack_open(result.bytes, result.size, &view), 0);
        out.entries = c3d_pack_entries(view);
        tova_rom_import_free(&result);
    }
    return out;
}

const raw_pack_entry* entry(const converted& c, uint32_t kind) {
    for (const raw_pack_entry& e : c.entries)
        if (e.kind == kind) return &e;
    return nullptr;
}

uint32_t word(const std::vector<uint8_t>& bytes, size_t at) { return orvane_le32(bytes.data() + at); }

// The converted course's properties by key, and its META words.
struct course_view {
    c3d_course course;
    std::vector<uint32_t> meta;
    std::map<std::string, std::vector<uint32_t>> properties;  // type and value words
};

course_view view_of(converted& c, uint32_t course_id) {
    course_view v;
    v.course = c3d_course_of(c.entries, course_id);
    const c3d_table* meta = nullptr;
    const c3d_table* prop = nullptr;
    const c3d_table* strs = nullptr;
    for (const c3d_table& t : v.course.tables) {
        if (t.tag == orvane_le32(reinterpret_cast<const uint8_t*>("META"))) meta = &t;
        if (t.tag == orvane_le32(reinterpret_cast<const uint8_t*>("PROP"))) prop = &t;
        if (t.tag == orvane_le32(reinterpret_cast<const uint8_t*>("STRS"))) strs = &t;
    }
    if (meta == nullptr || prop == nullptr || strs == nullptr) return v;
    for (size_t i = 0; i < 32; ++i) v.meta.push_back(word(meta->bytes, 4 * i));
    for (size_t at = 0; at < prop->bytes.size(); at += 32) {
        const std::string key(reinterpret_cast<const char*>(strs->bytes.data() + word(prop->bytes, at)));
        v.properties[key] = {word(prop->bytes, at + 4), word(prop->bytes, at + 8), word(prop->bytes, at + 12),
                             word(prop->bytes, at + 16)};
    }
    return v;
}

// The sections of other import groups the course names: stand-ins of the sound and effect sets
// and of the song.
void add_shared_sections(std::vector<raw_pack_entry>& entries) {
    c3d_add_named_sections(entries, fourcc("QJSS"), fourcc("QJFX"), 112, 75);
}

TEST(FrrwCourse, LoopConvertsIntoAValidCourse) {
    converted c = convert({});
    ASSERT_EQ(c.message, "");
    EXPECT_EQ(c.sections, 3u);
    const uint32_t id = 0x514A4401;
    const raw_pack_entry* row = entry(c, ORVANE_KIND_COURSE_CATALOGUE_ROW_3D);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->content_id, id);
    const std::vector<uint32_t> c3c1 = {fourcc("1C3C") /* bytes "C3C1" */, 1, 1, 24, id, 0x514A4301, 0, 15, 0, 0};
    for (size_t i = 1; i < c3c1.size(); ++i) EXPECT_EQ(word(row->payload, 4 * i), c3c1[i]) << i;

    course_view v = view_of(c, id);
    ASSERT_EQ(v.meta.size(), 32u);
    EXPECT_EQ(v.meta[3], 15u);
    EXPECT_EQ(v.meta[4], 3u);
    EXPECT_EQ(v.meta[5], 0x514A4301u);
    EXPECT_EQ(v.meta[7], 112u);
    EXPECT_EQ(v.meta[8], 75u);
    EXPECT_NE(v.meta[9], 0xFFFFFFFFu);  // the cup picture
    EXPECT_EQ(v.meta[11], 0xFFFFFFFFu);
    EXPECT_EQ(v.meta[12], 0x5080B0FFu);
    EXPECT_EQ(v.meta[13], 0x5080B000u);
    EXPECT_EQ(v.meta[14], 0u);
    EXPECT_EQ(v.meta[15], 0x2000000u);
    EXPECT_EQ(v.meta[16], 0x808080FFu);
    EXPECT_EQ(v.meta[19], 0xC0000000u);
    EXPECT_EQ(v.meta[21], 1845723u);
    EXPECT_EQ(v.meta[22], fourcc("QJDP"));
    EXPECT_EQ(v.meta[25], 4u + 1u + 13u);
    EXPECT_EQ(v.properties["tova:kart-scale"][1], 52429u);
    EXPECT_EQ(v.properties["tova:camera-eye"], (std::vector<uint32_t>{7, 0, static_cast<uint32_t>(-163960), 122329}));
    EXPECT_EQ(v.properties["tova:camera-target"], (std::vector<uint32_t>{7, 0, 0, 91750}));
    EXPECT_EQ(v.properties["tova:camera-fov"][1], 11000u);
    EXPECT_EQ(v.properties["tova:item-rules"][2], fourcc("QJDI"));
    EXPECT_EQ(v.properties["tova:item-rules-vs"][2], fourcc("QJDV"));
    EXPECT_EQ(v.properties.count("tova:sky"), 0u);

    // The pack with the sections the course names passes the 3D validation, and its collision
    // index builds.
    add_shared_sections(c.entries);
    c3d_pack pack;
    c3d_pack_build(c.entries, pack);
    ASSERT_EQ(pack.status, 0);
    EXPECT_EQ(c3d_pack_check(pack.view), "");
    orvane_course_3d course{};
    char message[256] = "";
    ASSERT_EQ(orvane_course_3d_open(&pack.view, id, &course, message, sizeof message), 1) << message;
    orvane_mesh_collision_index* index = orvane_mesh_collision_index_create(&course, message, sizeof message);
    EXPECT_NE(index, nullptr) << message;
    orvane_mesh_collision_index_close(index);
}

TEST(FrrwCourse, BattleTwin) {
    ferrow_course_options o;
    o.battle = true;
    converted c = convert(o, 34, 1, 0, 2);
    ASSERT_EQ(c.message, "");
    const uint32_t id = 0x514A4401 + 34;
    course_view v = view_of(c, id);
    ASSERT_EQ(v.meta.size(), 32u);
    EXPECT_EQ(v.meta[3], 16u);
    EXPECT_EQ(v.meta[4], 0u);
    EXPECT_EQ(v.meta[5], fourcc("QJCB"));
    EXPECT_EQ(v.meta[9], 0xFFFFFFFFu);
    EXPECT_EQ(v.properties["tova:item-rules"][2], fourcc("QJDB"));
    EXPECT_EQ(v.properties.count("tova:item-rules-vs"), 0u);
    const raw_pack_entry* row = entry(c, ORVANE_KIND_COURSE_CATALOGUE_ROW_3D);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(word(row->payload, 28), 16u);
    EXPECT_EQ(word(row->payload, 20), fourcc("QJCB"));
    add_shared_sections(c.entries);
    c3d_pack pack;
    c3d_pack_build(c.entries, pack);
    ASSERT_EQ(pack.status, 0);
    EXPECT_EQ(c3d_pack_check(pack.view), "");
}

TEST(FrrwCourse, LastCourseIdsAndStageSettings) {
    ferrow_course_options o;
    o.fog = true;
    o.course_number = 2;
    converted c = convert(o, 37, 0, 7, 3);
    ASSERT_EQ(c.message, "");
    const raw_pack_entry* bundle = entry(c, ORVANE_KIND_TEXTURE_BUNDLE);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->content_id, 0x514A4426u);
    EXPECT_EQ(word(bundle->payload, 16), 0x51026000u);  // texture 0 of model 0x51026000
    course_view v = view_of(c, 0x514A4426);
    ASSERT_EQ(v.meta.size(), 32u);
    // Fog offset 81920 (one metre) and shift 4: from 2^20 to (81920 + (4096 << 8)) x 2^20 / 81920.
    EXPECT_EQ(v.meta[14], 1048576u);
    EXPECT_EQ(v.meta[15], 14470349u);
    EXPECT_EQ(v.properties["tova:fog"][1], 1u);
    EXPECT_EQ(v.properties["tova:fog-curve"][1], 1u);
    EXPECT_EQ(v.meta[25], 4u + 1u + 13u + 2u);
    EXPECT_EQ(v.properties["tova:light-color-1"][1], 0xFF0000FFu);  // 15-bit red
    // Kart material row 2: ambient blue.
    EXPECT_EQ(v.properties["tova:model-ambient"][1], 0x0000FFFFu);
}

TEST(FrrwCourse, MapWithoutStage) {
    ferrow_course_options o;
    o.stage = false;
    converted c = convert(o);
    ASSERT_EQ(c.message, "");
    course_view v = view_of(c, 0x514A4401);
    ASSERT_EQ(v.meta.size(), 32u);
    EXPECT_EQ(v.meta[4], 3u);
    EXPECT_EQ(v.meta[13], 0x5080B000u);
    EXPECT_EQ(v.meta[15], 0x2000000u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(v.properties["tova:light-color-" + std::to_string(i)][1], 0xFFFFFFFFu) << i;
    EXPECT_EQ(v.properties["tova:model-ambient"][1], 0xFF0000FFu);  // row 0
}

TEST(FrrwCourse, FailedCoursesRegisterNothing) {
    struct fault_case {
        ferrow_course_options options;
        std::string message;
    };
    std::vector<fault_case> cases(5);
    cases[0].options.course_number = 4;
    cases[0].message = "Ferrow loop_course: STAG course 4 has no kartcrsmat.bin row";
    cases[1].options.drawable = false;
    cases[1].message = "Ferrow loop_course: course model has no drawable triangles";
    cases[2].options.walls_only = true;
    cases[2].message = "Ferrow loop_course: course_collision.kcl has no drivable collision";
    cases[3].options.object = true;
    cases[3].message = "Ferrow loop_course: course objects are not available in this build";
    cases[4].options.texture_archive = false;  // still converts: everything from the course archive
    for (const fault_case& f : cases) {
        const converted c = convert(f.options);
        EXPECT_EQ(c.message, f.message);
        if (!f.message.empty()) EXPECT_EQ(c.sections, 0u) << f.message;
    }
}

}  // namespace
