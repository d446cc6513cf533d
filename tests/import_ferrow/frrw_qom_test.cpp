/*
 * Feeds synthetic QOMD course maps to the reader and checks the record it fills or the message it
 * fails with. One full map, in which every cross-reference is valid, serves both as the reading
 * test and as the base for the fault cases, each of which breaks a single field of it. Smaller
 * maps cover defaults, the choice between two CPU point tables, repeated sections and the entry
 * limit. `read_map` connects all of them: it runs the reader in an import and lets a callback
 * inspect the map while it is still in scope.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_ferrow/frrw_qom.h"
#include "support/ferrow_course.h"
#include "support/import_harness.h"
#include "support/le_bytes.h"

namespace {

std::vector<uint8_t> no_source{0};
// Appears at the start of the reader's own messages, so the expected texts are built from it.
const char* const kName = "data/Course/x.carc/course_map.qom";

// Reads the map and hands the record to check; the failure line or "".
std::string read_map(const std::vector<uint8_t>& bytes, const std::function<void(const frrw_qom_map&)>& check = {}) {
    std::string message;
    run_import(
        no_source, [&](ri_context* ctx) {
            frrw_qom_map map;
            frrw_qom(&map, ctx, bytes.data(), bytes.size(), kName);
            // Must run in here, as the map is local to this callback. Fault cases pass no check,
            // and an empty function tests false.
            if (check) check(map);
        },
        &message);
    return message;
}

std::string failure(const std::string& text) { return std::string(kName) + text; }

// A map using every table once.
std::vector<qom_section> full_sections() {
    // The settings differ from what a map without STAG gives (3 laps, white lights), so a field
    // that was skipped cannot pass by accident.
    qom_stage stage;
    stage.course = 5;
    stage.laps = 2;
    stage.fog = 1;
    stage.fog_mode = 2;
    stage.fog_shift = 10;
    stage.fog_offset = -7;
    stage.fog_colour = 0x8123;
    stage.lights = {0xFFFF, 0x001F, 0x03E0, 0x7C00};
    qom_cam camera;
    camera.position = {1, 2, 3};
    camera.target_begin = {4, 5, 6};
    camera.target_end = {7, 8, 9};
    camera.fov_begin = 30;
    camera.fov_end = 45;
    camera.duration = 120;
    camera.intro = 1;
    // Both links are in range: there are two PATH entries, and the only camera names itself as the
    // next one. The fault cases push each link one past its end.
    camera.path = 1;
    camera.next = 0;
    // The tables depend on each other: the PATH counts 2 and 3 use up the five POIT entries, and
    // both checkpoints name respawn 0, the single KTPJ pose. STAG has to stay first because two
    // fault cases edit it by position. Thirteen sections at 4 bytes each after 8 fixed bytes give
    // the header size 60 seen in the version message.
    return {
        qom_stag(stage),
        qom_table("OBJI", {qom_object(101, {1, 2, 3}, 1)}),
        qom_table("PATH", {qom_object_path(2, 1), qom_object_path(3, 0)}),
        qom_table("POIT", {qom_path_point({1, 1, 1}, 5), qom_path_point({2, 2, 2}, -1), qom_path_point({3, 3, 3}, 0),
                           qom_path_point({4, 4, 4}, 0), qom_path_point({5, 5, 5}, 9)}),
        qom_table("KTPS", {qom_pose({10, 20, 30}, 0x5A000, 3)}),
        qom_table("KTPJ", {qom_pose({7, 8, 9}, 0, 2, true)}),
        qom_table("CPOI", {qom_checkpoint(0, 0, 100, 0, 0), qom_checkpoint(0, 50, 100, 50, 0)}),
        qom_table("CPAT", {qom_point_path(0, 2, {0, 0xFF})}),
        qom_table("IPOI", {qom_point({1, 0, 1}, 0, 20)}),
        qom_table("IPAT", {qom_point_path(0, 1, {0})}),
        qom_table("EPOI", {qom_point({4, 5, 6}, 4096, 24), qom_point({7, 8, 9}, 0, 24)}),
        qom_table("EPAT", {qom_point_path(0, 2, {0})}),
        qom_table("CAME", {qom_camera(camera)}),
    };
}

TEST(FrrwQom, ReadsEveryTableWithItsLinksAndSettings) {
    const std::string message = read_map(ferrow_qom(full_sections()), [](const frrw_qom_map& m) {
        EXPECT_EQ(m.version, 34u);
        EXPECT_EQ(m.laps, 2u);
        EXPECT_EQ(m.course_number, 5u);
        EXPECT_EQ(m.fog_enabled, 1u);
        EXPECT_EQ(m.fog_mode, 2u);
        EXPECT_EQ(m.fog_shift, 10u);
        EXPECT_EQ(m.fog_offset, -7);
        EXPECT_EQ(m.fog_colour, 0x0123u);  // bit 15 cleared
        EXPECT_EQ(m.light_colours[0], 0x7FFFu);
        EXPECT_EQ(m.light_colours[3], 0x7C00u);
        ASSERT_EQ(m.object_count, 1u);
        EXPECT_EQ(m.objects[0].object_id, 101u);
        EXPECT_EQ(m.objects[0].path_id, 1);
        EXPECT_EQ(m.objects[0].position[2], 3);
        EXPECT_EQ(m.objects[0].scale[0], 4096);
        ASSERT_EQ(m.object_path_count, 2u);
        EXPECT_EQ(m.object_paths[1].first, 2u);  // running sum of the counts before it
        EXPECT_EQ(m.object_paths[0].loops, 1u);
        // The second argument of each path point lands in an array of its own, parallel to the
        // positions, and is signed.
        EXPECT_EQ(m.path_durations[1], -1);
        EXPECT_EQ(m.path_points[4][2], 5);
        EXPECT_EQ(m.start_poses[0].index, 3);
        EXPECT_EQ(m.start_poses[0].extra[0], -1);
        EXPECT_EQ(m.start_poses[0].rotation[1], 0x5A000);
        EXPECT_EQ(m.respawn_poses[0].index, 2);
        EXPECT_EQ(m.checkpoints[1].right[1], 50);
        EXPECT_EQ(m.checkpoint_paths[0].next[0], 0);
        EXPECT_EQ(m.checkpoint_paths[0].next[1], -1);  // 0xFF: no link
        EXPECT_EQ(m.checkpoint_paths[0].next[7], -1);
        // The map has EPOI points, so the battle tables are not in use.
        EXPECT_EQ(m.battle_cpu, 0u);
        EXPECT_EQ(m.cpu_point_count, 2u);
        EXPECT_EQ(m.cpu_points[0].radius, 4096);
        EXPECT_EQ(m.cameras[0].fov_end, 45u);
        EXPECT_EQ(m.cameras[0].duration, 120u);
        EXPECT_EQ(m.cameras[0].intro, 1u);
        EXPECT_EQ(m.cameras[0].path, 1);
        EXPECT_EQ(m.cameras[0].next, 0);
        EXPECT_EQ(m.cameras[0].target_end[2], 9);
    });
    EXPECT_EQ(message, "");
}

// With no sections the header is only its 8 fixed bytes. The reader must then supply defaults for
// the settings and report no entries in the tables.
TEST(FrrwQom, HeaderOfEightBytesIsAnEmptyMap) {
    const std::string message = read_map(ferrow_qom({}), [](const frrw_qom_map& m) {
        EXPECT_EQ(m.laps, 3u);
        for (uint32_t c : m.light_colours) EXPECT_EQ(c, 0x7FFFu);
        EXPECT_EQ(m.object_count + m.start_pose_count + m.checkpoint_count + m.cpu_point_count + m.camera_count +
                      m.path_point_count,
                  0u);
        // Empty tables still hold one zeroed element.
        ASSERT_NE(m.cpu_points, nullptr);
        EXPECT_EQ(m.cpu_points[0].x, 0);
        ASSERT_NE(m.path_durations, nullptr);
    });
    EXPECT_EQ(message, "");
}

TEST(FrrwQom, BattlePointsOnlyWithoutCpuPoints) {
    // MEPO and MEPA stand in for EPOI and EPAT when a map has no EPOI.
    const auto mepo = qom_table("MEPO", {qom_point({1, 0, 0}, 0, 24), qom_point({2, 0, 0}, 0, 24),
                                         qom_point({3, 0, 0}, 0, 24)});
    // One path over three points whose links are 2 and 1. With a single path these would be
    // missing if they were taken as path numbers, so the map is readable only when they count as
    // points.
    const auto mepa = qom_table("MEPA", {qom_point_path(0, 3, {2, 1}, {0}, true)});
    EXPECT_EQ(read_map(ferrow_qom({mepo, mepa}), [](const frrw_qom_map& m) {
                  EXPECT_EQ(m.battle_cpu, 1u);
                  EXPECT_EQ(m.cpu_point_count, 3u);
                  EXPECT_EQ(m.cpu_paths[0].next[1], 1);  // battle links name points
                  EXPECT_EQ(m.cpu_paths[0].previous[0], 0);
                  EXPECT_EQ(m.cpu_paths[0].next[2], -1);
              }),
              "");
    const auto epoi = qom_table("EPOI", {qom_point({9, 0, 0}, 0, 24)});
    const auto epat = qom_table("EPAT", {qom_point_path(0, 1, {})});
    // With both kinds present the EPOI set wins outright: one point with x 9, and none of the
    // three battle points added to it.
    EXPECT_EQ(read_map(ferrow_qom({mepo, mepa, epoi, epat}), [](const frrw_qom_map& m) {
                  EXPECT_EQ(m.battle_cpu, 0u);
                  EXPECT_EQ(m.cpu_point_count, 1u);
                  EXPECT_EQ(m.cpu_points[0].x, 9);
              }),
              "");
}

// These tags are known but their content is not used, so four zero bytes with a count of 0 will
// do. A second section with the same tag is still refused.
TEST(FrrwQom, UnreadSectionsAreAcceptedOnce) {
    for (const char* tag : {"KTP2", "KTPM", "AREA"}) {
        const qom_section s{tag, {0, 0, 0, 0}, 0, false};
        EXPECT_EQ(read_map(ferrow_qom({s})), "") << tag;
        EXPECT_EQ(read_map(ferrow_qom({s, s})), failure(": QOMD section " + std::string(tag) + " repeats"));
    }
}

TEST(FrrwQom, EntryCountLimit) {
    // 4096 entries is the largest table accepted; one more object must fail with the count in the
    // message.
    std::vector<std::vector<uint8_t>> objects(4096, qom_object(1, {0, 0, 0}));
    EXPECT_EQ(read_map(ferrow_qom({qom_table("OBJI", objects)}),
                       [](const frrw_qom_map& m) { EXPECT_EQ(m.object_count, 4096u); }),
              "");
    objects.push_back(qom_object(1, {0, 0, 0}));
    EXPECT_EQ(read_map(ferrow_qom({qom_table("OBJI", objects)})), failure(": OBJI has 4097 entries"));
}

// Each case changes one field of the full map and names the message it must give.
TEST(FrrwQom, EachFaultGivesItsMessage) {
    struct fault_case {
        const char* what;
        // Edits the sections before they are put together, so the offsets in the file still fit.
        std::function<void(std::vector<qom_section>&)> change;
        // Edits the finished bytes, which is the way to reach the header, since `ferrow_qom`
        // writes that itself.
        std::function<void(std::vector<uint8_t>&)> patch;
        std::string message;
    };
    // The explicit return type makes this a reference; without it the lambda would return a copy
    // and the edits would be lost. A tag that is not in the map throws, so a mistyped case cannot
    // pass unnoticed.
    auto section = [](std::vector<qom_section>& s, const char* tag) -> qom_section& {
        for (auto& x : s)
            if (x.tag == tag) return x;
        throw std::runtime_error(tag);
    };
    // Offsets count within a section's entries, without its 4-byte tag, hence 0x0A - 4 for the fog
    // mode. 36 is the size of one checkpoint, so 36 + 0x22 is the respawn byte of checkpoint 1.
    // PATH entries are 4 bytes, so offset 6 is the point count of entry 1: raised to 4 it spans 2
    // + 4 = 6 of 5 points.
    const std::vector<fault_case> cases = {
        {"magic", {}, [](auto& b) { b[0] = 'X'; }, std::string(kName) + " is not QOMD map data"},
        {"version", {}, [](auto& b) { le_put16(b, 4, 33); }, failure(": QOMD version 33 header 60 is unsupported")},
        {"header size", {}, [](auto& b) { le_put16(b, 6, 62); }, failure(": QOMD version 34 header 62 is unsupported")},
        {"unknown tag", [](auto& s) { s[0].tag = "STAX"; }, {}, failure(": unknown QOMD section STAX")},
        {"fog mode", [&](auto& s) { s[0].entries[0x0A - 4] = 3; }, {}, failure(": STAG fog mode 3 shift 10 is unsupported")},
        {"respawn", [&](auto& s) { section(s, "CPOI").entries[36 + 0x22] = 1; }, {}, failure(": checkpoint 1 respawn 1 is missing")},
        {"path link", [&](auto& s) { section(s, "CPAT").entries[5] = 1; }, {}, failure(": CPAT path 0 links to a missing path")},
        {"path span", [&](auto& s) { le_put16(section(s, "EPAT").entries, 2, 3); }, {}, failure(": EPAT path 0 spans points 0+3 of 2")},
        {"empty path", [&](auto& s) { le_put16(section(s, "IPAT").entries, 2, 0); }, {}, failure(": IPAT path 0 spans points 0+0 of 1")},
        {"object path", [&](auto& s) { le_put16(section(s, "PATH").entries, 6, 4); }, {}, failure(": PATH 1 spans points 2+4 of 5 POIT")},
        {"camera path", [&](auto& s) { le_put16(section(s, "CAME").entries, 0x40, 2); }, {}, failure(": CAME 0 names a missing PATH 2 or camera 0")},
        {"next camera", [&](auto& s) { le_put16(section(s, "CAME").entries, 0x48, 1); }, {}, failure(": CAME 0 names a missing PATH 1 or camera 1")},
        {"count past file", [&](auto& s) { section(s, "CAME").count = 2; }, {}, "data range outside source: "},
    };
    for (const fault_case& c : cases) {
        // Built anew for each case, so that one case's damage does not carry over into the next.
        auto sections = full_sections();
        if (c.change) c.change(sections);
        auto bytes = ferrow_qom(sections);
        if (c.patch) c.patch(bytes);
        const std::string message = read_map(bytes);
        // Compares only the beginning, because the message for a range past the end of the file
        // goes on with details that the case does not spell out.
        EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.what << ": " << message;
    }
}

}  // namespace
