// Whole Tundrel courses converted from synthetic cartridges: the ring (row 8) and the arena
// (row 15) pass the 3D pack validation and build a collision index; single changed fields of a
// course give their failure lines and register nothing. The actor step is stood in for at link
// time (the actor families have their own tests) except where a test turns it on.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "course3d_format/course_3d.h"
#include "course3d_format/kart_assets.h"
#include "course3d_physics/collision_index.h"
#include "import_ferrow/frrw_sections.h"
#include "import_tundrel/tndl_bytes.h"
#include "import_tundrel/tndl_converters.h"
#include "import_tundrel/tndl_course_convert.h"
#include "import_tundrel/tndl_course_materials.h"
#include "import_tundrel/tndl_shared.h"
#include "pack/asset_pack.h"
#include "pack/asset_pack_kind.h"
#include "race3d/racer.h"
#include "race3d/route_aid.h"
#include "support/course3d_tables.h"
#include "support/import_harness.h"
#include "support/tundrel_courses.h"

namespace {

bool real_actors = false;
uint32_t actor_calls = 0;
uint32_t actor_route_points = 0;

}  // namespace

extern "C" void __real__Z18tndl_course_actorsP17tndl_course_state(tndl_course_state* c);
extern "C" void __wrap__Z18tndl_course_actorsP17tndl_course_state(tndl_course_state* c) {
    ++actor_calls;
    actor_route_points = c->battle ? 0 : c->path_count[0];
    if (real_actors) __real__Z18tndl_course_actorsP17tndl_course_state(c);
}

namespace {

struct converted {
    std::string message;
    uint64_t sections = 0;
    std::vector<raw_pack_entry> entries;
};

// Converts course `row` of the image inside a recovery scope, the way the import step runs it,
// then writes the kart profile and item rules the course names so that the pack validates.
// How a test hands a course what its caller decoded: none, or the decodings `give` makes in the
// import's context just before the course converts.
using giver = void (*)(ri_context* ctx, uint32_t row, tndl_course_given* given);

converted convert(const tundrel_image& image, uint32_t row, giver give = nullptr) {
    converted out;
    tova_rom_import_result result{};
    std::string outer;
    const int status = run_import(
        image.bytes, [&](ri_context* ctx) {
            char reason[384] = "";
            const uint64_t before = ctx->section_count;
            struct job {
                uint32_t row;
                giver give;
            } argument{row, give};
            const int ok = ri_try(
                ctx, [](ri_context* c, void* a) {
                    const job& j = *static_cast<job*>(a);
                    if (j.give == nullptr) {
                        tndl_course_convert(c, j.row, &tndl_courses[j.row]);
                        return;
                    }
                    tndl_course_given given{};
                    j.give(c, j.row, &given);
                    tndl_course_convert_sharing(c, j.row, &tndl_courses[j.row], &given);
                },
                &argument, reason, sizeof reason);
            out.message = ok ? "" : reason;
            out.sections = ctx->section_count - before;
            frrw_physics_section(ctx, frrw_tag("T7QP"));
            uint32_t odds[FRRW_ODDS_RANKS * FRRW_ODDS_PER_RANK] = {};
            for (uint32_t r = 0; r < FRRW_ODDS_RANKS; ++r) odds[r * FRRW_ODDS_PER_RANK] = 1u << 16 | 0x1000u;
            for (const uint32_t rules : {frrw_tag("T7QI"), frrw_tag("T7QB"), frrw_tag("T7QV")})
                frrw_item_odds_section(ctx, rules, odds, odds);
            ri_group_stamp(ctx);
        },
        &outer, &result);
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
    c3d_add_named_sections(entries, frrw_tag("T7QS"), frrw_tag("T7FX"), 115, song);
}

struct course_view {
    c3d_course course;
    std::vector<uint32_t> meta;
    std::map<std::string, std::vector<uint32_t>> properties;  // last row of each key: type and values
    std::vector<std::string> span;                            // META span keys in order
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

void expect_rows(c3d_course& course, std::initializer_list<std::pair<const char*, uint32_t>> rows) {
    for (const auto& [tag, count] : rows) EXPECT_EQ(course.rows(tag), count) << tag;
}

}  // namespace

TEST(TundrelCourseConvert, RingConvertsIntoAValidRaceCourse) {
    real_actors = true;
    converted c = convert(tundrel_course_image({tundrel_ring_plan()}), 8);
    real_actors = false;
    ASSERT_EQ(c.message, "");
    // The course's three sections, then the prop's and the balloon's mesh and material and the
    // balloon's rig.
    EXPECT_EQ(c.sections, 3u + 5);
    course_view v = view_of(c, kRingId);
    ASSERT_EQ(v.meta.size(), 32u);
    EXPECT_EQ(v.meta[3], 15u);
    EXPECT_EQ(v.meta[4], 3u);
    EXPECT_EQ(v.meta[5], 0x54374301u);  // cup 0
    EXPECT_EQ(v.meta[6], 0u);
    EXPECT_EQ(v.meta[7], 115u);
    EXPECT_EQ(v.meta[8], 4u);                   // sequence 3 + 1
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
    // 32 quads, the sky dome and two clouds; ring material, sky and three clouds; 75 route
    // points 5 m apart with a gate every 4 points.
    expect_rows(v.course, {{"TRIS", 64 + 96 + 4}, {"COLT", 64}, {"COLV", 66}, {"GRID", 8}, {"ITEM", 1}, {"RTHD", 1}, {"RTND", 75}, {"CPNT", 19}, {"RESP", 19}, {"MATS", 1 + 1 + 3}});
    EXPECT_EQ(v.course.word("CPNT", 0, 15), 5u);
    EXPECT_EQ(v.course.word("CPNT", 1, 15), 4u);
    // Course 8's actors: its prop row spawns nothing, the balloon turns above the course.
    ASSERT_EQ(v.course.rows("OBJS"), 1u);
    EXPECT_EQ(v.course.word("OBJS", 0, 0), 0x543700EBu);
    expect_valid_pack(c, kRingId, 4, true);
}

// Each of the course's MIO0 ranges named by its header, decoded here.
tndl_decoded_range header_range(ri_context* ctx, uint32_t row, int pair) {
    const uint8_t* header = ctx->source + TNDL_COURSE_HEADERS + 48 * uint64_t{row};
    const uint64_t at = tndl_be32(header + 8 * pair);
    const uint64_t size = pair == 0 ? tndl_be32(header + 4) - at : tndl_be32(header + 32) & 0xFFFFFF;
    return {at, size, ri_view(tndl_mio0(ctx, ctx->source + at, size))};
}

void give_everything(ri_context* ctx, uint32_t row, tndl_course_given* given) {
    given->segment13 = ri_view(tndl_segment13(ctx));
    given->outline_at = tndl_course_outline_block(ctx, row);
    given->preview_at = tndl_course_preview_block(ctx, row);
    given->data = header_range(ctx, row, 0);
    given->vertices = header_range(ctx, row, 1);
}

// Decodings of ranges the header does not name (one byte off, or one byte longer) hold other
// bytes: the course must decode its own.
void give_stale_ranges(ri_context* ctx, uint32_t row, tndl_course_given* given) {
    static const uint8_t junk[4096] = {0xA5};
    given->data = header_range(ctx, row, 0);
    given->data.at += 1;
    given->data.bytes = {junk, sizeof junk};
    given->vertices = header_range(ctx, row, 1);
    given->vertices.size += 1;
    given->vertices.bytes = {junk, sizeof junk};
}

TEST(TundrelCourseConvert, GivenDecodingsConvertAsDecodedHere) {
    real_actors = true;
    for (const uint32_t row : {8u, 15u}) {
        SCOPED_TRACE(row);
        const tundrel_image image = tundrel_course_image({tundrel_ring_plan(), tundrel_arena_plan()});
        const converted plain = convert(image, row);
        ASSERT_EQ(plain.message, "");
        for (const giver give : {give_everything, give_stale_ranges}) {
            const converted given = convert(image, row, give);
            EXPECT_EQ(given.message, "");
            EXPECT_EQ(given.sections, plain.sections);
            ASSERT_EQ(given.entries.size(), plain.entries.size());
            for (size_t i = 0; i < plain.entries.size(); ++i) {
                EXPECT_EQ(given.entries[i].kind, plain.entries[i].kind);
                EXPECT_EQ(given.entries[i].content_id, plain.entries[i].content_id);
                EXPECT_TRUE(given.entries[i].payload == plain.entries[i].payload) << "entry " << i;
            }
        }
    }
    real_actors = false;
}

TEST(TundrelCourseConvert, ArenaConvertsIntoAValidBattleStage) {
    converted c = convert(tundrel_course_image({tundrel_arena_plan()}), 15);
    ASSERT_EQ(c.message, "");
    course_view v = view_of(c, kArenaId);
    ASSERT_EQ(v.meta.size(), 32u);
    EXPECT_EQ(v.meta[3], 16u);
    EXPECT_EQ(v.meta[4], 0u);
    EXPECT_EQ(v.meta[5], 0x54374305u);
    expect_rows(v.course, {{"CPNT", 0}, {"CPED", 0}, {"RESP", 0}, {"GRID", 4}, {"RTHD", 1}, {"RTND", 16}, {"ITEM", 1}});
    EXPECT_EQ(v.properties.count("tova:item-rules-vs"), 0u);
    EXPECT_EQ(v.properties["tova:item-rules"][2], frrw_tag("T7QB"));
    EXPECT_EQ(v.span.size(), 14u);  // with the fall height of row 15
    const raw_pack_entry* row = c3d_entry(c.entries, ORVANE_KIND_COURSE_CATALOGUE_ROW_3D, kArenaId);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(orvane_le32(row->payload.data() + 32), 0u + 4u * 4u);
    expect_valid_pack(c, kArenaId, 6);
}

namespace {

struct extra_vertex {
    int16_t x, y, z;
    uint8_t terrain;  // 0 ground, 4 no collision
};

// The ring with a render-only list after its own: `vertices` appended to the ring's, loaded into
// slots 0.. by the list's first command; `commands` are packed opcodes that follow the load.
tundrel_course_plan ring_with(const std::vector<extra_vertex>& vertices, const std::vector<uint8_t>& commands) {
    tundrel_course_plan p = tundrel_ring_plan();
    p.vertices.resize(14 * size_t{p.vertex_count});
    const uint32_t first = p.vertex_count;
    for (const extra_vertex& v : vertices)
        tundrel_course_vertex(p.vertices, v.x, v.y, v.z, 0, 0, 0x80, v.terrain == 4 ? 0x81 : 0x80, 0x80);
    p.vertex_count += static_cast<uint32_t>(vertices.size());
    while (p.vertices.size() % 16 != 0) p.vertices.push_back(0);
    p.packed.pop_back();  // 0xFF
    uint32_t added = 1;
    p.packed.push_back(static_cast<uint8_t>(0x32 + vertices.size()));
    p.packed.push_back(static_cast<uint8_t>(first));
    p.packed.push_back(static_cast<uint8_t>(first >> 8));
    for (size_t i = 0; i < commands.size();) {
        const uint8_t op = commands[i];
        const size_t operands = op == 0x29 ? 2 : op == 0x20 ? 3
                                             : op == 0x1A   ? 2
                                                            : 0;
        for (size_t k = 0; k <= operands; ++k) p.packed.push_back(commands[i + k]);
        added += op == 0x20 ? 5 : op == 0x1A ? 3
                                             : 1;
        i += operands + 1;
    }
    p.packed.push_back(0x2A);
    p.packed.push_back(0xFF);
    p.declared += 8 * (added + 1);
    return p;
}

// Packed triangle of slots (a, b, c) as the importer winds it.
std::vector<uint8_t> tri(uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t v = a | c << 5 | b << 10;
    return {0x29, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// TRIS rows, the corners' positions and the MATS count of row 8.
struct ring_result {
    std::string message;
    uint32_t tris = 0, mats = 0;
    std::vector<std::array<int32_t, 3>> corners;  // of the TRIS rows after the ring's 64
};

ring_result convert_ring(const tundrel_course_plan& plan) {
    converted c = convert(tundrel_course_image({plan}), 8);
    ring_result r;
    r.message = c.message;
    if (!c.message.empty()) return r;
    c3d_course course = c3d_course_of(c.entries, kRingId);
    r.mats = course.rows("MATS");
    r.tris = course.rows("TRIS") - 96 - 4;  // without the dome and the two clouds
    for (uint32_t t = 64; t < r.tris; ++t)
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t v = course.word("TRIS", t, k);
            r.corners.push_back({static_cast<int32_t>(course.word("VERT", v, 0)), static_cast<int32_t>(course.word("VERT", v, 1)),
                                 static_cast<int32_t>(course.word("VERT", v, 2))});
        }
    return r;
}

}  // namespace

TEST(TundrelCourseConvert, DuplicatesBlendingAndMaterials) {
    // An elevated triangle off the collision, drawn in several ways after the ring.
    const std::vector<extra_vertex> v = {{0, 100, 0, 4}, {300, 100, 0, 4}, {0, 100, 300, 4}};
    const std::vector<uint8_t> cut_out = {0x19}, translucent = {0x2F};
    const struct {
        const char* what;
        std::vector<uint8_t> commands;
        uint32_t tris, mats;
    } cases[] = {
        {"once", tri(0, 1, 2), 65, 5},
        {"twice with the same state: the first copy stays", join({tri(0, 1, 2), tri(0, 1, 2)}), 65, 5},
        {"again as a cut-out: its own class and material", join({tri(0, 1, 2), cut_out, tri(0, 1, 2)}), 66, 6},
        {"cut-out and translucent: one material each", join({cut_out, tri(0, 1, 2), translucent, tri(0, 1, 2)}), 66, 7},
        {"reversed winding is a new face", join({tri(0, 1, 2), tri(0, 2, 1)}), 66, 5},
    };
    for (const auto& k : cases) {
        const ring_result r = convert_ring(ring_with(v, k.commands));
        ASSERT_EQ(r.message, "") << k.what;
        EXPECT_EQ(r.tris, k.tris) << k.what;
        EXPECT_EQ(r.mats, k.mats) << k.what;
    }
}

TEST(TundrelCourseConvert, DecalsLiftOffTheFloorBelow) {
    // A small triangle inside the ring's first quad, on the floor (height 0).
    const std::vector<extra_vertex> on_floor = {{1000, 0, 60, 0}, {1080, 0, 60, 0}, {1000, 0, 120, 0}};
    const ring_result cut = convert_ring(ring_with(on_floor, join({{0x19}, tri(0, 1, 2)})));
    ASSERT_EQ(cut.message, "");
    ASSERT_EQ(cut.corners.size(), 3u);
    for (const auto& p : cut.corners) EXPECT_EQ(p[2], 983);  // 0.015 m up its normal's axis
    // Drawn opaque over empty ground it keeps its place.
    const std::vector<extra_vertex> outside = {{0, 0, 0, 0}, {80, 0, 0, 0}, {0, 0, 60, 0}};
    const ring_result opaque = convert_ring(ring_with(outside, tri(0, 1, 2)));
    ASSERT_EQ(opaque.message, "");
    ASSERT_EQ(opaque.corners.size(), 3u);
    for (const auto& p : opaque.corners) EXPECT_EQ(p[2], 0);
}

TEST(TundrelCourseConvert, EdgesSplitAtCornersWithinThreeCentimetres) {
    // Edge (0, 0)-(1000, 1) of the first triangle passes a corner of the second at (x, 0): x / 1000
    // source units from it, 0.02 m for x = 352 and 0.04 m for x = 704.
    const struct {
        int16_t x;
        uint32_t tris;
    } cases[] = {{352, 64 + 4 + 1}, {704, 64 + 1 + 1}};
    for (const auto& k : cases) {
        const std::vector<extra_vertex> v = {{0, 200, 0, 4}, {1000, 200, 1, 4}, {500, 200, -400, 4}, {k.x, 200, 0, 4}, {static_cast<int16_t>(k.x + 50), 200, 300, 4}, {static_cast<int16_t>(k.x - 50), 200, 300, 4}};
        const ring_result r = convert_ring(ring_with(v, join({tri(0, 1, 2), tri(3, 4, 5)})));
        ASSERT_EQ(r.message, "") << k.x;
        EXPECT_EQ(r.tris, k.tris) << k.x;
    }
}

namespace {

void set_be(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
}

// Surface map entries of the ring: each walks the ring's own list.
void surface_map(tundrel_course_plan& p, std::initializer_list<std::pair<uint32_t, uint32_t>> entries) {
    size_t at = 0xFF28;
    for (const auto& [type, flags] : entries) {
        set_be(p.data, at, 0x07000000, 4);
        p.data.at(at + 4) = static_cast<uint8_t>(type);
        set_be(p.data, at + 6, flags, 2);
        at += 8;
    }
    set_be(p.data, at, 0, 4);
}

}  // namespace

TEST(TundrelCourseConvert, OneChangedFieldFailsTheCourse) {
    const std::string name = "TNDL T7Q Venzo Raceway";
    const struct {
        const char* what;
        std::function<void(tundrel_course_plan&)> edit;
        std::string message;  // "" converts; "*" any failure line
    } cases[] = {
        {"15 bytes of zero padding", [](tundrel_course_plan& p) { p.vertices.resize(66 * 14 + 15, 0); }, ""},
        {"16 bytes of padding", [](tundrel_course_plan& p) { p.vertices.resize(66 * 14 + 16, 0); },
         name + ": vertex count/size mismatch"},
        {"a vertex short", [](tundrel_course_plan& p) { p.vertices.resize(65 * 14, 0); }, name + ": vertex count/size mismatch"},
        {"padding not zero", [](tundrel_course_plan& p) { p.vertices.resize(66 * 14 + 4, 0); p.vertices.back() = 1; },
         name + ": nonzero vertex alignment padding"},
        {"texture table starting at 0: the ring's texture lies outside texture memory",
         [](tundrel_course_plan& p) { p.texture.clear(); }, "*"},
        {"no primary path", [](tundrel_course_plan& p) { p.path_pointers[0] = 0x800DC778; }, name + ": missing primary source route"},
        {"path outside the course data", [](tundrel_course_plan& p) { p.path_pointers[1] = 0x07001000; },
         name + ": invalid source path pointer"},
        {"path of one point", [](tundrel_course_plan& p) { set_be(p.data, tundrel_course_layout::kPathOffset + 8, 0x8000, 2); },
         name + ": source route missing terminator or points"},
        {"item list starting with its end", [](tundrel_course_plan& p) { set_be(p.data, 0xFDE8, 0x8000, 2); },
         name + ": empty item box spawn list"},
        {"empty surface map", [](tundrel_course_plan& p) { surface_map(p, {}); }, name + ": empty collision mesh"},
        {"flag bit below 13", [](tundrel_course_plan& p) { surface_map(p, {{0, 0x1000}}); }, name + ": unsupported surface flags"},
        {"surface type 18", [](tundrel_course_plan& p) { surface_map(p, {{18, 0}}); }, name + ": unknown surface 18"},
        {"flat faces under flags 0x8000", [](tundrel_course_plan& p) { surface_map(p, {{0, 0x8000}}); },
         name + ": empty collision mesh"},
        {"header's last half-word set",
         [](tundrel_course_plan& p) {
             p.header_word = 11;
             p.header_value = 1;
         },
         name + ": invalid course header"},
        {"declared list size one command short",
         [](tundrel_course_plan& p) { p.declared -= 8; }, "*"},
    };
    for (const auto& k : cases) {
        tundrel_course_plan p = tundrel_ring_plan();
        k.edit(p);
        const converted c = convert(tundrel_course_image({p}), 8);
        if (k.message == "*") {
            EXPECT_NE(c.message, "") << k.what;
        } else EXPECT_EQ(c.message, k.message) << k.what;
        if (!k.message.empty()) { EXPECT_EQ(c.sections, 0u) << k.what; }
    }
}

TEST(TundrelCourseConvert, SurfacesFromTheMap) {
    const struct {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> map;
        uint32_t surf, colt;
        bool linked;
    } cases[] = {
        {"one-sided, then one-sided and steep-only: two surfaces", {{0, 0x4000}, {0, 0x6000}}, 2, 128, true},
        {"the same type and flags twice share a surface", {{0, 0x4000}, {0, 0x4000}}, 1, 128, true},
        {"flags 0x2000 keep the flat ring", {{0, 0x2000}}, 1, 64, true},
        {"type 12 is no floor and links no route node", {{12, 0}}, 1, 64, false},
    };
    for (const auto& k : cases) {
        tundrel_course_plan p = tundrel_ring_plan();
        size_t at = 0xFF28;
        for (const auto& [type, flags] : k.map) {
            set_be(p.data, at, 0x07000000, 4);
            p.data.at(at + 4) = static_cast<uint8_t>(type);
            set_be(p.data, at + 6, flags, 2);
            at += 8;
        }
        converted c = convert(tundrel_course_image({p}), 8);
        ASSERT_EQ(c.message, "") << k.what;
        c3d_course course = c3d_course_of(c.entries, kRingId);
        EXPECT_EQ(course.rows("SURF"), k.surf) << k.what;
        EXPECT_EQ(course.rows("COLT"), k.colt) << k.what;
        EXPECT_EQ(course.word("COLT", 0, 5) != 0xFFFFFFFFu, k.linked) << k.what;
    }
}

TEST(TundrelCourseConvert, SkySetsOfFoggyAndStarryCourses) {
    // Course 1: fog, no sky set, and its first list carries the race mask.
    const tndl_course_source& one = tndl_course_sources[1];
    converted foggy = convert(tundrel_course_image({tundrel_ring_plan_at(1, one.map_offset, one.item_list, {})}), 1);
    ASSERT_EQ(foggy.message, "");
    course_view f = view_of(foggy, 0x54375101 + 1);
    ASSERT_EQ(f.meta.size(), 32u);
    EXPECT_EQ(f.course.rows("TRIS"), 64u + 96u);  // the dome and no sprites
    EXPECT_EQ(f.course.rows("MATS"), 2u);
    EXPECT_EQ(f.meta[13], 0xFFFFFFFFu);  // the environment colour
    EXPECT_EQ(f.meta[14], 1176669u);
    EXPECT_EQ(f.meta[15], 5585454u);
    EXPECT_EQ(f.properties["tova:present-in"][1], 0x11F1u);
    EXPECT_EQ(f.span.back(), "tova:fog-curve");
    EXPECT_EQ(f.span.size(), 17u);

    // Course 13: five star materials animated over two frames; sprite k uses star k mod 5.
    std::vector<uint32_t> tinted;
    for (uint32_t n = 1; n <= 21; ++n)
        if (tndl_vertex_tints[n].course == 13) tinted.push_back(tndl_vertex_tints[n].list);
    const tndl_course_source& thirteen = tndl_course_sources[13];
    converted starry = convert(tundrel_course_image({tundrel_ring_plan_at(13, thirteen.map_offset, thirteen.item_list, tinted)}), 13);
    ASSERT_EQ(starry.message, "");
    c3d_course s = c3d_course_of(starry.entries, 0x54375101 + 13);
    EXPECT_EQ(s.rows("MATS"), 1u + 1u + 5u);
    EXPECT_EQ(s.rows("TXPT"), 10u);
    EXPECT_EQ(s.rows("TXAN"), 5u);
    EXPECT_EQ(s.rows("TRIS"), 64u + 96u + 2u * 5u);
    EXPECT_EQ(s.word("TRIS", 64 + 96 + 2 * 3, 3), 2u + 3u);  // the fourth star: star material 3
    EXPECT_EQ(s.word("TXAN", 3, 0), 2u + 3u);
}

TEST(TundrelCourseConvert, LastRowIdsAndCircularArena) {
    // Row 19: five battle lists (the quad at 0x1018, the others empty), a circular arena of
    // half-size 575.
    const tndl_course_source& last = tndl_course_sources[19];
    const std::vector<uint32_t> empty_lists(last.battle_lists + 1, last.battle_lists + 5);
    converted c = convert(tundrel_course_image({tundrel_arena_plan_at(19, 0x1018, empty_lists, 800, last.item_list)}), 19);
    ASSERT_EQ(c.message, "");
    const uint32_t id = 0x54375114;
    course_view v = view_of(c, id);
    ASSERT_EQ(v.meta.size(), 32u);
    EXPECT_EQ(v.meta[5], 0x54374305u);
    EXPECT_EQ(v.meta[6], 3u);
    const raw_pack_entry* row = c3d_entry(c.entries, ORVANE_KIND_COURSE_CATALOGUE_ROW_3D, id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(orvane_le32(row->payload.data() + 16), id);
    EXPECT_EQ(orvane_le32(row->payload.data() + 20), 0x54374305u);
    EXPECT_EQ(orvane_le32(row->payload.data() + 32), 19u);
    // The circular arena's patrol: node k at angle 4096 k on the 575-unit circle.
    EXPECT_EQ(v.course.rows("RTND"), 16u);
    EXPECT_EQ(static_cast<int32_t>(v.course.word("RTND", 0, 0)), 2141090);  // 575 units
    EXPECT_EQ(static_cast<int32_t>(v.course.word("RTND", 4, 1)), 2141090);
    // The first start (0, 575) faces yaw 0xC000.
    EXPECT_EQ(static_cast<int32_t>(v.course.word("GRID", 0, 1)), 2141090);
    EXPECT_EQ(v.course.rows("GRID"), 4u);
    expect_valid_pack(c, id, 26);
}

TEST(TundrelCourseConvert, WaterPlaneAndKartZonesOfCourseThree) {
    const tndl_course_source& three = tndl_course_sources[3];
    tundrel_course_plan p = tundrel_ring_plan_at(3, three.map_offset, three.item_list, {tndl_vertex_tints[2].list});
    converted c = convert(tundrel_course_image({p}), 3);
    ASSERT_EQ(c.message, "");
    c3d_course course = c3d_course_of(c.entries, 0x54375101 + 3);
    // The ring spans 2,394 units (2 cells of 64 m): a 5 x 5 grid of cells, then four borders,
    // two triangles each, written before the ring.
    expect_rows(course, {{"TRIS", 58 + 64 + 96}, {"TXSR", 256}, {"TXAN", 1}, {"MATS", 1 + 1 + 1}});
    // The water material follows the ring's own (made while walking its list).
    EXPECT_EQ(course.word("MATS", 1, 9), 15u);
    EXPECT_EQ(course.word("TXAN", 0, 0), 1u);
    EXPECT_EQ(course.word("TRIS", 0, 3), 1u);
    EXPECT_EQ(static_cast<int32_t>(course.word("VERT", course.word("TRIS", 0, 0), 2)), -305338);
    EXPECT_EQ(static_cast<int32_t>(course.word("TXSR", 255, 5)), -130560);
    // Route points 13 to 20 (and the other ranges) put their floor in kart zone 1.
    EXPECT_EQ(course.rows("SURF"), 2u);
    course_view v = view_of(c, 0x54375101 + 3);
    EXPECT_EQ(v.properties["tova:kart-shade"][1], 0xFFFF1FFFu);
    EXPECT_EQ(v.properties["tova:kart-add"][1], 0x1C0000FFu);
}

TEST(TundrelCourseConvert, ActorsStandOnTheConvertedCourse) {
    // The ring as course 14: three spinning props at fixed positions (list 0x0600CA60) from three
    // rows, and bomb karts that all wait (state 0) and draw nothing.
    const tndl_course_source& fourteen = tndl_course_sources[14];
    std::vector<uint32_t> tinted;
    for (uint32_t n = 1; n <= 21; ++n)
        if (tndl_vertex_tints[n].course == 14) tinted.push_back(tndl_vertex_tints[n].list);
    tundrel_course_plan plan = tundrel_ring_plan_at(14, fourteen.map_offset, fourteen.item_list, tinted);
    if (plan.data.size() < 0xCB00) plan.data.resize(0xCB00, 0);
    std::vector<uint8_t> list;
    std::vector<uint8_t> vertices;
    tundrel_vertex(vertices, 0, 0, 0, 0, 0, 0xFFFFFFFFu);
    tundrel_vertex(vertices, 32, 0, 0, 0, 0, 0xFFFFFFFFu);
    tundrel_vertex(vertices, 0, 32, 0, 0, 0, 0xFFFFFFFFu);
    std::copy(vertices.begin(), vertices.end(), plan.data.begin() + 0xCA00);
    tundrel_commands_at(plan.data, 0xCA60,
                        {{0xBB000000u, 0}, {0x04000000u | (1040 * 3 - 1), 0x0600CA00u}, {0xBF000000u, 0x00000204u}, {0xB8000000u, 0}});
    actor_calls = 0;
    real_actors = true;
    tundrel_image image = tundrel_course_image({plan});
    image.plant(0xE79E0, std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 0, 0, 0, 0});  // no stars over course 14
    converted c = convert(image, 14);
    real_actors = false;
    ASSERT_EQ(c.message, "");
    EXPECT_EQ(actor_calls, 1u);
    EXPECT_EQ(actor_route_points, tundrel_course_layout::kRingPathPoints);
    c3d_course course = c3d_course_of(c.entries, 0x54375101 + 14);
    ASSERT_EQ(course.rows("OBJS"), 3u);
    for (uint32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(course.word("OBJS", r, 0), 0x54370022u);
        EXPECT_EQ(course.word("OBJS", r, 2), 0x54500F00u + r);  // three rows with one actor: three meshes
        EXPECT_EQ(course.word("OBJS", r, 15), 3u);              // spin, axis and rate
        EXPECT_EQ(course.word("PROP", course.word("OBJS", r, 14) + 2, 2), 5965232u);
    }
    EXPECT_EQ(static_cast<int32_t>(course.word("OBJS", 0, 3)), static_cast<int32_t>(-131 * 327680 / 88));
    EXPECT_EQ(static_cast<int32_t>(course.word("OBJS", 2, 4)), static_cast<int32_t>(int64_t{739} * 327680 / 88));
    expect_valid_pack(c, 0x54375101 + 14, tndl_course_song(14));
}
