// Whole Tundrel courses converted from synthetic cartridges: the ring (row 8) and the arena
// (row 15) pass the 3D pack validation and build a collision index; single changed fields of a
// course give their failure lines and register nothing.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "course3d_format/course_3d.h"
#include "course3d_format/kart_assets.h"
#include "course3d_physics/collision_index.h"
#include "import_ferrow/frrw_sections.h"
#include "import_tundrel/tndl_converters.h"
#include "import_tundrel/tndl_course_convert.h"
#include "pack/asset_pack.h"
#include "pack/asset_pack_kind.h"
#include "race3d/racer.h"
#include "race3d/route_aid.h"
#include "support/course3d_tables.h"
#include "support/hud_payloads.h"
#include "support/import_harness.h"
#include "support/tundrel_courses.h"

namespace {

struct converted {
    std::string message;
    uint64_t sections = 0;
    std::vector<raw_pack_entry> entries;
};

// Converts course `row` of the image inside a recovery scope, the way the import step runs it,
// then writes the kart profile and item rules the course names so that the pack validates.
converted convert(const tundrel_image& image, uint32_t row) {
    converted out;
    tova_rom_import_result result{};
    std::string outer;
    const int status = run_import(image.bytes, [&](ri_context* ctx) {
        char reason[384] = "";
        const uint64_t before = ctx->section_count;
        uint32_t argument = row;
        const int ok = ri_try(ctx, [](ri_context* c, void* a) {
            const uint32_t r = *static_cast<uint32_t*>(a);
            tndl_course_convert(c, r, &tndl_courses[r]);
        }, &argument, reason, sizeof reason);
        out.message = ok ? "" : reason;
        out.sections = ctx->section_count - before;
        frrw_physics_section(ctx, frrw_tag("T7QP"));
        uint32_t odds[FRRW_ODDS_RANKS * FRRW_ODDS_PER_RANK] = {};
        for (uint32_t r = 0; r < FRRW_ODDS_RANKS; ++r) odds[r * FRRW_ODDS_PER_RANK] = 1u << 16 | 0x1000u;
        for (const uint32_t rules : {frrw_tag("T7QI"), frrw_tag("T7QB"), frrw_tag("T7QV")})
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

// Stand-ins of the sections other converters write: sound set, effect set and the song.
void add_shared_sections(std::vector<raw_pack_entry>& entries, uint32_t song) {
    raw_pack_entry sound;
    sound.kind = ORVANE_KIND_SOUND_SET;
    sound.content_id = frrw_tag("T7QS");
    sound.version = 3;
    sound.payload = hud_sound_set_payload();
    entries.push_back(sound);
    raw_pack_entry fx;
    fx.kind = ORVANE_KIND_EFFECT_SET;
    fx.content_id = frrw_tag("T7FX");
    fx.payload = hud_fx_set_payload();
    entries.push_back(fx);
    raw_pack_entry music;
    music.kind = 115;
    music.content_id = song;
    music.payload = std::vector<uint8_t>(16, 0);
    entries.push_back(music);
}

struct course_view {
    c3d_course course;
    std::vector<uint32_t> meta;
    std::map<std::string, std::vector<uint32_t>> properties;  // last row of each key: type and values
    std::vector<std::string> span;                              // META span keys in order
};

course_view view_of(converted& c, uint32_t course_id) {
    course_view v;
    v.course = c3d_course_of(c.entries, course_id);
    const c3d_table* prop = v.course.find("PROP");
    const c3d_table* strs = v.course.find("STRS");
    if (v.course.find("META") == nullptr || prop == nullptr || strs == nullptr) return v;
    for (uint32_t i = 0; i < 32; ++i) v.meta.push_back(v.course.word("META", 0, i));
    for (size_t at = 0; at < prop->bytes.size(); at += 32) {
        const std::string key(reinterpret_cast<const char*>(strs->bytes.data() + orvane_le32(prop->bytes.data() + at)));
        v.properties[key] = {orvane_le32(prop->bytes.data() + at + 4), orvane_le32(prop->bytes.data() + at + 8),
                             orvane_le32(prop->bytes.data() + at + 12), orvane_le32(prop->bytes.data() + at + 16)};
        if (at / 32 >= v.meta[24] && at / 32 < v.meta[24] + v.meta[25]) v.span.push_back(key);
    }
    return v;
}

// The route aid drives the plain pilot over the course for three laps within its tick budget.
void expect_route_aid_finishes(const c3d_pack& pack, const orvane_course_3d& course) {
    orvane_mesh_kart_rules rules{};
    ASSERT_EQ(orvane_mesh_kart_rules_asset_load(&pack.view, frrw_tag("T7QP"), &rules), 1);
    orvane_mesh_racer racer{};
    char message[256] = "";
    ASSERT_EQ(orvane_mesh_racer_init(&racer, &course, &rules, 0, 2, message, sizeof message), 0) << message;
    const uint32_t budget = orvane_mesh_time_trial_pilot_tick_budget(&course);
    while (racer.run.phase != 2 && racer.run.tick < budget) {
        orvane_mesh_drive_input d{1, 1};
        ASSERT_EQ(orvane_mesh_time_trial_pilot(&racer, &d, message, sizeof message), 0) << message;
        const uint32_t input = static_cast<uint32_t>(static_cast<uint16_t>(d.steering)) | (uint32_t{d.buttons} << 16);
        orvane_mesh_tick_report report{};
        ASSERT_EQ(orvane_mesh_racer_move(&racer, input, &report, message, sizeof message), 0) << message;
        ASSERT_EQ(orvane_mesh_racer_publish(&racer, &report, message, sizeof message), 0) << message;
    }
    EXPECT_EQ(racer.run.phase, 2u);
    EXPECT_EQ(racer.run.laps, 3u);
}

void expect_valid_pack(converted& c, uint32_t course_id, uint32_t song, bool drive = false) {
    add_shared_sections(c.entries, song);
    c3d_pack pack;
    c3d_pack_build(c.entries, pack);
    ASSERT_EQ(pack.status, 0);
    EXPECT_EQ(c3d_pack_check(pack.view), "");
    orvane_course_3d course{};
    char message[256] = "";
    ASSERT_EQ(orvane_course_3d_open(&pack.view, course_id, &course, message, sizeof message), 1) << message;
    orvane_mesh_collision_index* index = orvane_mesh_collision_index_create(&course, message, sizeof message);
    EXPECT_NE(index, nullptr) << message;
    orvane_mesh_collision_index_close(index);
    if (drive) expect_route_aid_finishes(pack, course);
}

constexpr uint32_t kRingId = 0x54375101 + 8, kArenaId = 0x54375101 + 15;

}  // namespace

TEST(TundrelCourseConvert, RingConvertsIntoAValidRaceCourse) {
    converted c = convert(tundrel_course_image({tundrel_ring_plan()}), 8);
    ASSERT_EQ(c.message, "");
    EXPECT_EQ(c.sections, 3u);
    course_view v = view_of(c, kRingId);
    ASSERT_EQ(v.meta.size(), 32u);
    EXPECT_EQ(v.meta[3], 15u);
    EXPECT_EQ(v.meta[4], 3u);
    EXPECT_EQ(v.meta[5], 0x54374301u);  // cup 0
    EXPECT_EQ(v.meta[6], 0u);
    EXPECT_EQ(v.meta[7], 115u);
    EXPECT_EQ(v.meta[8], 4u);  // sequence 3 + 1
    EXPECT_EQ(v.meta[12], 0x08204000u | 0xFF);  // sky record A of course 8
    EXPECT_EQ(v.meta[13], 0x08204000u);
    EXPECT_EQ(v.meta[15], 0x2000000u);
    EXPECT_EQ(v.meta[22], frrw_tag("T7QP"));
    // Race span without fog: 14 rows, the fall height from the lowest collision corner.
    const std::vector<std::string> span = {"tova:texture-bundle", "tova:incomplete", "tova:minimap-low",
                                           "tova:minimap-high", "tova:item-rules", "tova:sound-set",
                                           "tova:item-rules-vs", "tova:fx-set", "tova:fall-height",
                                           "tova:kart-scale", "tova:squash-height", "tova:squash-width",
                                           "tova:camera-eye", "tova:camera-target", "tova:camera-fov"};
    EXPECT_EQ(v.span, span);
    EXPECT_EQ(v.properties["tova:fall-height"][1], static_cast<uint32_t>(-37236));  // -10 units
    EXPECT_EQ(v.properties["tova:kart-scale"][1], 40960u);
    // 32 quads, the sky dome and two clouds.
    EXPECT_EQ(v.course.rows("TRIS"), 64u + 96u + 4u);
    EXPECT_EQ(v.course.rows("COLT"), 64u);
    EXPECT_EQ(v.course.rows("COLV"), 66u);
    EXPECT_EQ(v.course.rows("GRID"), 8u);
    EXPECT_EQ(v.course.rows("ITEM"), 1u);
    EXPECT_EQ(v.course.rows("RTHD"), 1u);
    EXPECT_EQ(v.course.rows("RTND"), 75u);
    EXPECT_GE(v.course.rows("CPNT"), 3u);
    EXPECT_EQ(v.course.rows("RESP"), v.course.rows("CPNT"));
    // Ring material, sky and three clouds.
    EXPECT_EQ(v.course.rows("MATS"), 1u + 1u + 3u);
    EXPECT_EQ(v.course.word("CPNT", 0, 15), 5u);
    EXPECT_EQ(v.course.word("CPNT", 1, 15), 4u);
    expect_valid_pack(c, kRingId, 4, true);
}

TEST(TundrelCourseConvert, ArenaConvertsIntoAValidBattleStage) {
    converted c = convert(tundrel_course_image({tundrel_arena_plan()}), 15);
    ASSERT_EQ(c.message, "");
    course_view v = view_of(c, kArenaId);
    ASSERT_EQ(v.meta.size(), 32u);
    EXPECT_EQ(v.meta[3], 16u);
    EXPECT_EQ(v.meta[4], 0u);
    EXPECT_EQ(v.meta[5], 0x54374305u);
    EXPECT_EQ(v.course.rows("CPNT"), 0u);
    EXPECT_EQ(v.course.rows("CPED"), 0u);
    EXPECT_EQ(v.course.rows("RESP"), 0u);
    EXPECT_EQ(v.course.rows("GRID"), 4u);
    EXPECT_EQ(v.course.rows("RTHD"), 1u);
    EXPECT_EQ(v.course.rows("RTND"), 16u);
    EXPECT_EQ(v.properties.count("tova:item-rules-vs"), 0u);
    EXPECT_EQ(v.properties["tova:item-rules"][2], frrw_tag("T7QB"));
    EXPECT_EQ(v.span.size(), 14u);  // with the fall height of row 15
    const raw_pack_entry* row = c3d_entry(c.entries, ORVANE_KIND_COURSE_CATALOGUE_ROW_3D, kArenaId);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(orvane_le32(row->payload.data() + 32), 0u + 4u * 4u);
    expect_valid_pack(c, kArenaId, 6);
}
