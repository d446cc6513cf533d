/*
 * Converts small synthetic courses and checks the pack sections that come out. convert builds a
 * cartridge with one course's files, runs the conversion in a recovery scope, adds the kart
 * profile and item rules, and returns the failure text, the section count and the entries. view_of
 * and rows_of then turn the course model's tables into words that the tests compare. Tests that
 * need a complete pack add the shared sound and song sections before building it. The first half
 * covers course settings and failures, the second the objects placed on the map.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "course3d_format/course_3d.h"
#include "course3d_physics/collision_index.h"
#include "import_ferrow/frrw_converters.h"
#include "import_ferrow/frrw_objects.h"
#include "import_ferrow/frrw_sections.h"
#include "import_ferrow/wrz_fs.h"
#include "pack/asset_pack.h"
#include "pack/asset_pack_kind.h"
#include "race3d/racer.h"
#include "race3d/route_aid.h"
#include "course3d_format/kart_assets.h"
#include "support/course3d_tables.h"
#include "support/ferrow_content.h"
#include "support/ferrow_course.h"
#include "support/import_harness.h"

namespace {

// The array bound accepts four characters and the closing zero, so a tag of another length does
// not compile.
constexpr uint32_t fourcc(const char (&c)[5]) { return frrw_tag(c); }

// An empty message means the course converted. The entries also hold the profile and item rules
// that convert writes afterwards, so they are not empty even when the course failed.
struct converted {
    std::string message;
    uint64_t sections = 0;  // registered by the conversion
    std::vector<raw_pack_entry> entries;
};

// Converts one course of a cartridge holding only its files, inside a recovery scope the way
// the import group runs it.
converted convert(const ferrow_course_options& options, uint32_t index = 0, uint32_t battle = 0, uint32_t cup = 0,
                  uint32_t slot = 0, const std::string& folder = "loop_course") {
    const auto image = ferrow_cartridge(ferrow_course_files(folder, options));
    // The closing 75 is the song, which comes back in META word 8.
    const frrw_course_job job{folder.c_str(), "Loop", battle ? "Battle Stages" : "Cup 0", index, battle, cup, slot, 75};
    converted out;
    // Stays in place if the run ends before the conversion starts, so that such a run cannot pass
    // for a success.
    out.message = "not run";
    const std::string outer = ferrow_run_on_rom(
        image, [&](ri_context* ctx, const wrz_file_table* rom) {
            char reason[256] = "";
            const uint64_t before = ctx->section_count;
            // The callback has no captures and receives one untyped pointer, so both inputs travel
            // in a pair. The pair lives in this scope, which outlasts the call.
            std::pair<const wrz_file_table*, const frrw_course_job*> argument{rom, &job};
            const int ok = ri_try(
                ctx, [](ri_context* c, void* arg) {
                    auto* a = static_cast<std::pair<const wrz_file_table*, const frrw_course_job*>*>(arg);
                    frrw_course_convert(c, a->first, a->second);
                },
                &argument, reason, sizeof reason);
            out.message = ok ? "" : reason;
            // Taken before the writers below add their own sections. After a failed conversion the
            // difference must be 0, which shows that the recovery scope took back what was
            // registered.
            out.sections = ctx->section_count - before;
            // The kart profile and item rules the course names, from their own writers.
            frrw_physics_section(ctx, fourcc("QJDP"));
            uint32_t odds[FRRW_ODDS_RANKS * FRRW_ODDS_PER_RANK] = {};
            for (uint32_t r = 0; r < FRRW_ODDS_RANKS; ++r) odds[r * FRRW_ODDS_PER_RANK] = 1u << 16 | 0x1000u;  // odds 1 of the first item
            for (const uint32_t rules : {fourcc("QJDI"), fourcc("QJDB"), fourcc("QJDV")})
                frrw_item_odds_section(ctx, rules, odds, odds);
        },
        &out.entries);
    // The course's own failure was caught inside, so text here means that the surroundings failed,
    // such as the profile or odds writers.
    EXPECT_EQ(outer, "");
    return out;
}

// Returns the first entry of the kind, or null. The pointer goes into c.entries, so it must not be
// used after sections have been appended there.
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
    std::vector<uint8_t> strings;                             // STRS
    // The offset counts bytes from the start of STRS, and the text ends at its zero byte.
    std::string text(uint32_t offset) const { return reinterpret_cast<const char*>(strings.data() + offset); }
};

// If META, PROP or STRS is missing the view comes back with empty meta, which is why tests assert
// 32 words before reading on. A key that occurs in several rows keeps the values of the last one.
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
    v.strings = strs->bytes;
    // META is a single row of 128 bytes, hence 32 words.
    for (size_t i = 0; i < 32; ++i) v.meta.push_back(word(meta->bytes, 4 * i));
    // Of the eight words in a row the first is the key's offset and the next four are kept: index
    // 0 is the type and index 1 the first value.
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
    // The numbers are those the course names in META words 7 and 8. Without these sections the
    // pack would refer to content it does not hold.
    c3d_add_named_sections(entries, fourcc("QJSS"), fourcc("QJFX"), 112, 75);
}

TEST(FrrwCourse, LoopConvertsIntoAValidCourse) {
    converted c = convert({});
    ASSERT_EQ(c.message, "");
    EXPECT_EQ(c.sections, 3u);
    // The id of course index 0. Other courses add their index: 34 for the battle stage below, and
    // 37 gives 0x514A4426.
    const uint32_t id = 0x514A4401;
    const raw_pack_entry* row = entry(c, ORVANE_KIND_COURSE_CATALOGUE_ROW_3D);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->content_id, id);
    // Word 4 repeats the course id and word 5 names the cup, the same id as META word 5. Word 7 is
    // 15 for a race and 16 for a battle stage.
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
    // The same colour as word 12 with alpha 0; colours are packed red first and alpha last.
    EXPECT_EQ(v.meta[13], 0x5080B000u);
    EXPECT_EQ(v.meta[14], 0u);
    EXPECT_EQ(v.meta[15], 0x2000000u);
    EXPECT_EQ(v.meta[16], 0x808080FFu);
    EXPECT_EQ(v.meta[19], 0xC0000000u);
    EXPECT_EQ(v.meta[21], 1845723u);
    EXPECT_EQ(v.meta[22], fourcc("QJDP"));
    // Counts the course's own properties. Fog raises the sum by two and the note on unconverted
    // objects by one, so a new course property has to be added here and in those tests.
    EXPECT_EQ(v.meta[25], 4u + 1u + 13u);
    // 0.8 in 16.16: 0.8 x 65536 = 52428.8, rounded up.
    EXPECT_EQ(v.properties["tova:kart-scale"][1], 52429u);
    // Type 7 is a vector with three 16.16 values, the last one pointing up. The eye is about 2.50
    // m back and 1.87 m high, the target 1.4 m high.
    EXPECT_EQ(v.properties["tova:camera-eye"], (std::vector<uint32_t>{7, 0, static_cast<uint32_t>(-163960), 122329}));
    EXPECT_EQ(v.properties["tova:camera-target"], (std::vector<uint32_t>{7, 0, 0, 91750}));
    EXPECT_EQ(v.properties["tova:camera-fov"][1], 11000u);
    EXPECT_EQ(v.properties["tova:item-rules"][2], fourcc("QJDI"));
    EXPECT_EQ(v.properties["tova:item-rules-vs"][2], fourcc("QJDV"));
    // Absence is tested with count, since indexing the map would add the key.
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
    // Opening returns 1 on success, while the pack status and the racer calls below use 0.
    ASSERT_EQ(orvane_course_3d_open(&pack.view, id, &course, message, sizeof message), 1) << message;
    orvane_mesh_collision_index* index = orvane_mesh_collision_index_create(&course, message, sizeof message);
    EXPECT_NE(index, nullptr) << message;
    orvane_mesh_collision_index_close(index);
}

// The route aid drives the plain pilot over the converted loop for three laps within its tick
// budget: its four gates, crossed in driving order, count the laps.
TEST(FrrwCourse, TheRouteAidDrivesTheLoopThreeLaps) {
    converted c = convert({});
    ASSERT_EQ(c.message, "");
    add_shared_sections(c.entries);
    c3d_pack pack;
    c3d_pack_build(c.entries, pack);
    ASSERT_EQ(pack.status, 0);
    orvane_course_3d course{};
    char message[256] = "";
    ASSERT_EQ(orvane_course_3d_open(&pack.view, 0x514A4401, &course, message, sizeof message), 1) << message;
    orvane_mesh_kart_rules rules{};
    // The profile comes from convert, which writes it beside the course under the id in META word
    // 22.
    ASSERT_EQ(orvane_mesh_kart_rules_asset_load(&pack.view, fourcc("QJDP"), &rules), 1);
    orvane_mesh_racer racer{};
    ASSERT_EQ(orvane_mesh_racer_init(&racer, &course, &rules, 0, 2, message, sizeof message), 0) << message;
    const uint32_t budget = orvane_mesh_time_trial_pilot_tick_budget(&course);
    // The tick budget bounds the loop, so a pilot that gets stuck leaves phase below 2 and fails
    // the check after it instead of running for ever.
    while (racer.run.phase != 2 && racer.run.tick < budget) {
        orvane_mesh_drive_input d{1, 1};
        ASSERT_EQ(orvane_mesh_time_trial_pilot(&racer, &d, message, sizeof message), 0) << message;
        // Steering goes in the low half and buttons in the high half. The cast to 16 bits keeps a
        // negative steering value from filling the button bits: steering -1 with buttons 1 gives
        // 0x1FFFF.
        const uint32_t input = static_cast<uint32_t>(static_cast<uint16_t>(d.steering)) | (uint32_t{d.buttons} << 16);
        orvane_mesh_tick_report report{};
        ASSERT_EQ(orvane_mesh_racer_move(&racer, input, &report, message, sizeof message), 0) << message;
        // Each tick is a move followed by its publish, and the report filled by the first is
        // handed to the second.
        ASSERT_EQ(orvane_mesh_racer_publish(&racer, &report, message, sizeof message), 0) << message;
    }
    EXPECT_EQ(racer.run.phase, 2u);
    EXPECT_EQ(racer.run.laps, 3u);
}

TEST(FrrwCourse, BattleTwin) {
    ferrow_course_options o;
    o.battle = true;
    // Index 34 with the battle flag, cup 0 and slot 2.
    converted c = convert(o, 34, 1, 0, 2);
    ASSERT_EQ(c.message, "");
    const uint32_t id = 0x514A4401 + 34;
    course_view v = view_of(c, id);
    ASSERT_EQ(v.meta.size(), 32u);
    EXPECT_EQ(v.meta[3], 16u);
    EXPECT_EQ(v.meta[4], 0u);
    // Battle stages share one fixed cup id instead of a numbered one like 0x514A4301, and the
    // course has no cup picture, shown by 0xFFFFFFFF in word 9.
    EXPECT_EQ(v.meta[5], fourcc("QJCB"));
    EXPECT_EQ(v.meta[9], 0xFFFFFFFFu);
    EXPECT_EQ(v.properties["tova:item-rules"][2], fourcc("QJDB"));
    // The battle rules take the place of the normal ones under the same key, and no separate
    // versus rules are written.
    EXPECT_EQ(v.properties.count("tova:item-rules-vs"), 0u);
    const raw_pack_entry* row = entry(c, ORVANE_KIND_COURSE_CATALOGUE_ROW_3D);
    ASSERT_NE(row, nullptr);
    // Bytes 28 and 20 are words 7 and 5 of the catalogue row, the two that differ from a race.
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
    // 0x514A4401 + 37. The 0x26 at its end, one more than the index, also appears in the model id
    // 0x51026000 that numbers the textures.
    EXPECT_EQ(bundle->content_id, 0x514A4426u);
    EXPECT_EQ(word(bundle->payload, 16), 0x51026000u);  // texture 0 of model 0x51026000
    course_view v = view_of(c, 0x514A4426);
    ASSERT_EQ(v.meta.size(), 32u);
    // Fog offset 81920 (one metre) and shift 4: from 2^20 to (81920 + (4096 << 8)) x 2^20 / 81920.
    EXPECT_EQ(v.meta[14], 1048576u);
    // (81920 + 1048576) x 12.8 = 14470348.8, rounded to the nearest step. One metre is 2^20 here,
    // so without fog the word holds 0x2000000, 32 m.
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
    // With no stage block the converter supplies the settings itself: the colour and distance
    // words match those of the plain loop, the four lights are white and the kart material comes
    // from row 0.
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
    // Cases 3 and 4 leave the message empty, so they must convert. They stand beside the failures
    // to show that an object or a missing texture archive alone does not end a course.
    std::vector<fault_case> cases(5);
    cases[0].options.course_number = 4;
    cases[0].message = "Ferrow loop_course: STAG course 4 has no kartcrsmat.bin row";
    cases[1].options.drawable = false;
    cases[1].message = "Ferrow loop_course: course model has no drawable triangles";
    cases[2].options.walls_only = true;
    cases[2].message = "Ferrow loop_course: course_collision.kcl has no drivable collision";
    cases[3].options.object = true;            // an item box converts
    cases[4].options.texture_archive = false;  // still converts: everything from the course archive
    for (const fault_case& f : cases) {
        const converted c = convert(f.options);
        EXPECT_EQ(c.message, f.message);
        // The count is checked for failures only, since a converted course does register sections.
        if (!f.message.empty()) { EXPECT_EQ(c.sections, 0u) << f.message; }
    }
}


// ---- Course objects ----

std::vector<std::vector<uint32_t>> rows_of(const course_view& v, const char* tag, size_t words) {
    // Cuts the table with this tag into rows of the given width, which the caller must know. A
    // missing table and an empty one both give an empty list, and a remainder shorter than a row
    // is dropped.
    std::vector<std::vector<uint32_t>> out;
    for (const c3d_table& t : v.course.tables) {
        if (t.tag != orvane_le32(reinterpret_cast<const uint8_t*>(tag))) continue;
        for (size_t at = 0; at + 4 * words <= t.bytes.size(); at += 4 * words) {
            std::vector<uint32_t> row;
            for (size_t w = 0; w < words; ++w) row.push_back(word(t.bytes, at + 4 * w));
            out.push_back(row);
        }
    }
    return out;
}

// In the pack the same metre is 65536, so a source length is multiplied by 0.8.
constexpr int32_t M = 20 * 4096;  // one metre in source units

// A small upright diamond round the origin (every corner equally far out) and a flat triangle,
// in model units.
const std::vector<std::array<std::array<int32_t, 3>, 3>> upright = {
    {{{-2048, 0, 0}, {2048, 0, 0}, {0, 2048, 0}}}, {{{-2048, 0, 0}, {0, -2048, 0}, {2048, 0, 0}}}};
// Its corners all have y 0. It therefore has no height to build a wall from, yet it can serve as a
// platform to stand on.
const std::vector<std::array<std::array<int32_t, 3>, 3>> flat = {{{{-2048, 0, -2048}, {2048, 0, -2048}, {0, 0, 2048}}}};

// The converter looks a model up by this path, so the name must match the one the object asks for,
// letter case included.
ferrow_file object_model(const std::string& name, const std::vector<std::array<std::array<int32_t, 3>, 3>>& t = upright) {
    return {"MapObj/" + name + ".vqmdl", ferrow_object_model(name, t)};
}

// Settings are 32-bit words that often hold two 16-bit values, the first in the low half. Rotation
// and path keep their defaults unless the test sets them.
qom_placed placed(uint16_t id, std::array<int32_t, 3> position = {0, 0, 0}, std::array<uint32_t, 4> settings = {}) {
    qom_placed p;
    p.id = id;
    p.position = position;
    p.settings = settings;
    return p;
}

TEST(FrrwCourseObjects, ItemBoxesSoundZonesAndTheIncompleteNote) {
    ferrow_course_options o;
    qom_placed box = placed(101, {M, 0, 2 * M});
    box.rotation = {0, 0x5A000, 0};  // a quarter turn: yaw (-0x4000 - 0x8000) mod 65536
    // Six objects, three outcomes: 101 and 201 become item rows, 8 becomes a sound zone, and 104
    // and 106 are not converted and end up in the note.
    o.objects = {box, placed(201), placed(8, {0, 0, 3 * M}), placed(104), placed(106), placed(104)};
    converted c = convert(o, 0, 0, 0, 0, "plazzo_course");
    ASSERT_EQ(c.message, "");
    course_view v = view_of(c, 0x514A4401);
    const auto items = rows_of(v, "ITEM", 8);
    ASSERT_EQ(items.size(), 2u);
    // Source (x, y, z) is stored as (x, z, y), because the source has y up and the pack its third
    // axis. The box at (1, 0, 2) metres therefore starts with 65536, 131072, 0.
    EXPECT_EQ(items[0], (std::vector<uint32_t>{65536, 131072, 0, 0x18000, 0x4000, 120, 0, 0}));
    // The second box has no rotation, so its yaw is 0 - 0x8000, which wraps to 0x8000.
    EXPECT_EQ(items[1][4], 0x8000u);
    EXPECT_TRUE(rows_of(v, "OBJS", 16).empty());

    const auto zones = rows_of(v, "ZONE", 20);
    ASSERT_EQ(zones.size(), 1u);
    // The centre is the object's place, 3 m along the source's z. The three sizes are the 150 m
    // radius of the sound row, and the following four words are a quaternion without rotation,
    // where 0x40000000 is 1.0.
    const std::vector<uint32_t> zone = {0, 196608, 0, 150u << 16, 150u << 16, 150u << 16, 0, 0, 0, 0x40000000,
                                        0, 0, 0, 3, 0, 0, 0};
    for (size_t w = 0; w < zone.size(); ++w) EXPECT_EQ(zones[0][w], zone[w]) << w;
    // The sound and its period are the zone's two properties.
    EXPECT_EQ(zones[0][18], 2u);
    // 407 is the number in the sound row for this folder and object: 407 + 0x1000 is 0x1197, and
    // the top bit makes it 0x9197.
    EXPECT_EQ(v.properties["tova:sound"][1], (407u + 0x1000u) | 0x8000u);
    EXPECT_EQ(v.properties["tova:sound-period"][1], 0u);

    ASSERT_EQ(v.properties.count("tova:incomplete"), 1u);
    EXPECT_EQ(v.properties["tova:incomplete"][0], static_cast<uint32_t>(FRRW_PROP_STRING));
    // Each unconverted kind is named once, although object 104 is placed twice.
    EXPECT_EQ(v.text(v.properties["tova:incomplete"][1]), "Coin, Shine");
    EXPECT_EQ(v.meta[25], 4u + 1 + 1 + 13);  // the note counts in the course span

    // The same emitter elsewhere has no sound row.
    converted other = convert(o);
    ASSERT_EQ(other.message, "");
    EXPECT_TRUE(rows_of(view_of(other, 0x514A4401), "ZONE", 20).empty());
}

TEST(FrrwCourseObjects, SoundRowsByCourseAndId) {
    struct row_case {
        const char* folder;
        uint32_t id;
        int sound;  // -1: none
        uint32_t radius, period;
    };
    const row_case cases[] = {
        {"plazzo_course", 8, 407, 150, 0},
        {"tidrel_course", 10, 273, 60, 0},
        {"loop_course", 406, 300, 50, 150},
        {"loop_course", 8, -1, 0, 0},
        {"gloamet_course", 8, -1, 0, 0},
        {"loop_course", 426, 355, 30, 120},
    };
    for (const row_case& c : cases) {
        // The lookup needs folder and id together: object 8 has a row in plazzo_course and none in
        // loop_course or gloamet_course. Null is the normal answer for an object without sound.
        const frrw_object_sound_row* row = frrw_object_sound(c.folder, c.id);
        if (c.sound < 0) {
            EXPECT_EQ(row, nullptr) << c.folder << " " << c.id;
            continue;
        }
        ASSERT_NE(row, nullptr) << c.folder << " " << c.id;
        EXPECT_EQ(row->sound, c.sound);
        EXPECT_EQ(row->radius, c.radius);
        EXPECT_EQ(row->period, c.period);
    }
}

TEST(FrrwCourseObjects, ObjectFaultsEndTheCourse) {
    struct fault_case {
        std::vector<qom_placed> objects;
        std::vector<ferrow_file> files;
        std::string message;
    };
    const std::string p = "Ferrow loop_course: ";
    // The numbers in the texts come from the settings' halves: 0x30015 is 0x15 = 21 arms in the
    // low half and radius 3 in the high half. The ball count is 1 when settings word 1 is 0. Every
    // text starts with the course folder.
    const std::vector<fault_case> cases = {
        {{placed(101), placed(999)}, {}, p + "course_map.qom object 1 has unknown MapObj ID 999"},
        {{placed(210)}, {}, p + "MapObj Dram needs MapObj/dram.vqmdl"},
        {{placed(302)}, {object_model("BeachTree1", flat)}, p + "BeachTree1 has no extent for its wall"},
        {{placed(207, {}, {0x30, 0, 0, 0})}, {object_model("pendulum")}, p + "pendulum settings 48/0 out of range"},
        {{placed(431, {}, {4, 0, 0, 0})}, {object_model("fireball2")}, p + "Fireball2 invalid arms/radius/balls 4/0/1"},
        {{placed(431, {}, {0x30015, 0, 0, 0})}, {object_model("fireball2")}, p + "Fireball2 invalid arms/radius/balls 21/3/1"},
        {{placed(406, {0, 0, -30 * M}, {10, 0, 0, 0})}, {object_model("rufflo"), object_model("rufflo_kui")}, p + "Gnashet sits on its CPU point"},
        {{placed(406, {0, 0, 0}, {1281, 0, 0, 0})}, {object_model("rufflo"), object_model("rufflo_kui")}, p + "Gnashet chain 1281 out of range"},
        {{placed(204)}, {object_model("bridge")}, p + "Bridge does not move (settings 00000000)"},
        {{placed(426, {}, {0xFFFF0003u, 0xFFFFFFFFu, 0, 0})},
         {object_model("SnappoBody"), object_model("SnappoZHead"), object_model("FireBall")},
         p + "SnappoFire has no throwing PATH 3"},
    };
    for (const fault_case& f : cases) {
        ferrow_course_options o;
        o.objects = f.objects;
        o.course_extra = f.files;
        const converted c = convert(o);
        EXPECT_EQ(c.message, f.message);
        // One bad object ends the whole course, so no catalogue row may be left, even though the
        // entries still hold the profile and item rules.
        EXPECT_EQ(entry(c, ORVANE_KIND_COURSE_CATALOGUE_ROW_3D), nullptr) << f.message;
    }
}

TEST(FrrwCourseObjects, AFireRingPlacesEveryBallAndAStillCentre) {
    ferrow_course_options o;
    o.objects = {placed(431, {0, 5 * M, 0}, {0x30004, 0x10000, 0, 0})};  // arms 4, radius 3, balls 2
    o.course_extra = {object_model("fireball2")};
    converted c = convert(o);
    ASSERT_EQ(c.message, "");
    course_view v = view_of(c, 0x514A4401);
    const auto objs = rows_of(v, "OBJS", 16);
    // Four arms with two balls each, and the centre: 4 x 2 + 1.
    ASSERT_EQ(objs.size(), 9u);
    // Arm angles 0x4000, 0x8000, 0xC000, 0 of a vertical ring: 3 units (9830) then 1.5 (4915).
    const int32_t z = 5 * 65536;
    // The outer balls come first, then the inner ones, then the centre. Three units are 3 x 4096
    // source steps, and times 0.8 that is 9830.4, so the outer radius is 9830 and the inner one
    // half of it.
    const std::vector<std::array<int32_t, 3>> at = {{0, 0, z + 9830}, {-9830, 0, z}, {0, 0, z - 9830}, {9830, 0, z}, {0, 0, z + 4915}, {-4915, 0, z}, {0, 0, z - 4915}, {4915, 0, z}, {0, 0, z}};
    for (size_t i = 0; i < at.size(); ++i) {
        EXPECT_EQ(objs[i][0], 431u);
        // Words 1 and 2 name the mesh section by kind and id; 96 is the kind looked for among the
        // entries in the next test.
        EXPECT_EQ(objs[i][1], 96u);
        // One step of tolerance allows for rounding in the rotated positions.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(static_cast<int32_t>(objs[i][3 + k]), at[i][k], 1) << i << " " << k;
        EXPECT_EQ(objs[i][9], 0x40000000u);  // no rotation
        EXPECT_EQ(objs[i][10], 65536u);
    }
    // Balls carry the pivot and a hazard (radius, centre, reaction); the centre only the hazard.
    EXPECT_EQ(objs[0][15], 4u);
    EXPECT_EQ(objs[8][15], 3u);
    // The map keeps the last row of a key, here that of the last ball. The balls turn about the
    // same pivot, the ring's centre 5 m up, so any of them would give this value.
    EXPECT_EQ(v.properties["tova:motion-pivot"][1], 0u);
    EXPECT_EQ(v.properties["tova:motion-pivot"][3], static_cast<uint32_t>(z));
    EXPECT_EQ(v.properties["tova:hazard-reaction"][0], static_cast<uint32_t>(FRRW_PROP_STRING));
    EXPECT_EQ(v.text(v.properties["tova:hazard-reaction"][1]), "spin");
}

TEST(FrrwCourseObjects, MovingObjectsKeepTheirMeshAndMotion) {
    ferrow_course_options o;
    // A second hand turning at 1 step (rate 1 x 834430268 / 10000), a bridge-like platform.
    o.objects = {placed(205, {0, 0, 0}, {1, 0, 0, 0})};
    o.course_extra = {object_model("second_hand", flat)};
    converted c = convert(o, 2);
    ASSERT_EQ(c.message, "");
    course_view v = view_of(c, 0x514A4403);
    const auto objs = rows_of(v, "OBJS", 16);
    ASSERT_EQ(objs.size(), 1u);
    EXPECT_EQ(objs[0][2], 0x51500000u | (3u << 8) | 0);  // mesh of course 2, model 0
    // No route: the hand turns in place.
    EXPECT_EQ(objs[0][13], 0xFFFFFFFFu);
    EXPECT_EQ(v.text(v.properties["tova:motion"][1]), "spin");
    EXPECT_EQ(v.properties["tova:spin-rate"][1], 83443u);
    EXPECT_EQ(v.properties["tova:motion-axis"][1], 0u);
    EXPECT_EQ(v.properties["tova:motion-axis"][3], 65536u);  // source y is up
    bool mesh = false;
    // The entries may hold several sections of this kind, so all are searched for the id that the
    // OBJS row names.
    for (const raw_pack_entry& e : c.entries) mesh = mesh || (e.kind == 96 && e.content_id == objs[0][2]);
    EXPECT_TRUE(mesh);
    // The platform's triangle joins the collision as a carry triangle of OBJS row 0.
    const auto colt = rows_of(v, "COLT", 8);
    size_t carried = 0;
    // Word 7 of a collision triangle is the OBJS row that carries it. Exactly one triangle may
    // name row 0, since the model has a single triangle.
    for (const auto& t : colt) carried += t[7] == 0 ? 1 : 0;
    EXPECT_EQ(carried, 1u);
}

TEST(FrrwCourseObjects, PlacementQuaternionsAndWallPrisms) {
    struct turn_case {
        std::array<int32_t, 3> rotation;
        std::array<int32_t, 4> q;
    };
    // Angles are degrees times 4096, so 180 is 0xB4000. The quaternion is ordered x, y, z, w; half
    // a turn has w 0 and its whole length on z, the pack's up axis.
    const turn_case turns[] = {
        {{0, 0, 0}, {0, 0, 0, 0x40000000}},
        {{0, 0xB4000, 0}, {0, 0, 0x40000000, 0}},  // half a turn about the source's up axis
    };
    for (const turn_case& t : turns) {
        int64_t m[9];
        frrw_object_matrix(t.rotation.data(), m);
        int32_t q[4];
        frrw_object_quaternion(m, q);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(q[k], t.q[k]) << t.rotation[1] << " " << k;
    }

    // A 10 m x 1 m footprint: the longer side is the base (4 x 1 < 10), 20 % of its half is 1 m.
    const std::string message = ferrow_with_builder([](frrw_model_builder& b) {
        // An empty map and null inputs are enough here, because the prism is built from the corner
        // points alone.
        frrw_qom_map map{};
        frrw_object_state s;
        frrw_object_state_init(&s, &b, "Ferrow t", "t", 0, &map, nullptr, nullptr);
        // Two opposite corners give the extent: 10 m by 1 m on the ground and 3 m high.
        const int32_t tree[2][3] = {{0, 0, 0}, {10 * 65536, 65536, 3 * 65536}};
        frrw_solid_prism(&s, "Tree", 20, tree, 2);
        ASSERT_EQ(s.wall_count, 16u);
        const auto* walls = reinterpret_cast<const frrw_wall_triangle*>(s.walls->data);
        EXPECT_EQ(walls[0].vertex[0][0], 5 * 65536 + 65536);  // centre x 5 m plus radius 1 m
        EXPECT_EQ(walls[0].vertex[0][1], 32768);
        // The wall runs from the lowest point to the highest, here from 0 to 3 m.
        EXPECT_EQ(walls[0].vertex[0][2], 0);
        EXPECT_EQ(walls[0].vertex[2][2], 3 * 65536);
        const int32_t small[2][3] = {{0, 0, 0}, {65536, 65536, 65536}};
        // Half of 65536 is 32768 and a tenth of that about 3277, below the limit of 4096. The
        // failure ends the run, so this call must come last.
        frrw_solid_prism(&s, "Bush", 10, small, 2);  // 10 % of half a metre is under 1/16 m
    });
    EXPECT_EQ(message, "Ferrow t: Bush wall radius is under 1/16 m");
}


TEST(FrrwCourseObjects, ThrownFireAndFireSnakesFollowFreePaths) {
    using path = ferrow_course_options::object_path;
    // Makes n points one metre apart along x, at a height of 1 m. Its place in the paths list is
    // the path number that objects refer to.
    const auto line = [](size_t n) {
        path p;
        for (size_t i = 0; i < n; ++i) p.points.push_back({static_cast<int32_t>(i) * M, M, 0});
        return p;
    };
    const std::vector<ferrow_file> plant = {object_model("SnappoBody"), object_model("SnappoZHead"),
                                            object_model("FireBall")};
    // One throw only: settings 1 both halves 0xFFFF, settings 2 low half 3, high half 0xFFFF.
    const qom_placed thrower = placed(426, {0, 0, 0}, {0xFFFFFFFFu, 0xFFFF0003u, 0, 0});
    struct throw_case {
        size_t points;
        std::string message;
    };
    // A path of 30 points is accepted, while 1 and 31 points are refused with the same text as a
    // path that does not exist.
    for (const throw_case& t : {throw_case{1, "Ferrow loop_course: SnappoFire has no throwing PATH 3"},
                                throw_case{31, "Ferrow loop_course: SnappoFire has no throwing PATH 3"},
                                throw_case{30, ""}}) {
        ferrow_course_options o;
        o.objects = {thrower};
        o.course_extra = plant;
        // Three fillers put the path under test at number 3, the one the thrower names.
        o.paths = {line(2), line(2), line(2), line(t.points)};
        converted c = convert(o);
        EXPECT_EQ(c.message, t.message) << t.points;
        if (!t.message.empty()) continue;
        course_view v = view_of(c, 0x514A4401);
        const auto objs = rows_of(v, "OBJS", 16);
        ASSERT_EQ(objs.size(), 3u);  // the plant's two models and one throw
        EXPECT_EQ(objs[1][0], 427u);
        EXPECT_EQ(objs[1][5], 0x30000u);  // 3 m above the plant
        EXPECT_EQ(v.properties["tova:motion-phase"][1], 180u);
        // The throw follows a route, so word 13 holds a reference instead of the 0xFFFFFFFF of the
        // spinning hand.
        EXPECT_NE(objs[1][13], 0xFFFFFFFFu);
    }

    // Paths 0 and 1 are taken by objects and path 2 loops: the sun's first snake takes path 3.
    ferrow_course_options o;
    qom_placed first = placed(101), second = placed(101);
    first.path = 0;
    second.path = 1;
    o.objects = {first, second, placed(429, {0, 40 * M, 0})};
    o.course_extra = {object_model("sun"), object_model("sun_LOD")};
    o.paths = {line(2), line(2), line(2), line(3)};
    // A looping path is not free for a snake even though no object uses it, so the search has to
    // go on to path 3.
    o.paths[2].loops = true;
    converted c = convert(o);
    ASSERT_EQ(c.message, "");
    course_view v = view_of(c, 0x514A4401);
    const auto objs = rows_of(v, "OBJS", 16);
    ASSERT_EQ(objs.size(), 1u);
    // The only row is the snake, stored as 430 although 429 was placed; the two item boxes go to
    // the ITEM table.
    EXPECT_EQ(objs[0][0], 430u);
    // The snake starts at the sun's height of 40 m, not at the 1 m of its path.
    EXPECT_EQ(objs[0][5], 40u * 65536);
    // A quarter of the 65536 that the fire ring's balls have in this word.
    EXPECT_EQ(objs[0][10], 0x4000u);
    EXPECT_EQ(v.properties["tova:motion-phase"][1], 0u);
    const auto nodes = rows_of(v, "RTND", 8);
    EXPECT_GE(nodes.size(), 5u);  // the origin twice, then the path's three points
}

}  // namespace
