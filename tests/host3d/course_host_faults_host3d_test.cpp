// Faults the 3D course host must survive: one broken course among good ones, a collision index
// that cannot be built while a configuration moves the selection, and the cup best-result line
// over a stand-in of the cup record reader.
#include "host3d/course_host.h"
#include "host3d/course_host_internal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/actor_fixture.h"
#include "support/fixture_pack.h"
#include "support/host3d_pack.h"
#include "support/le_bytes.h"

namespace {

// The collision index build fails while this counts down (each build takes one).
int g_collision_failures = 0;
int g_collision_builds = 0;

// The cup record reader stand-in: what it was asked and what it answers.
struct CupReader {
    int calls = 0;
    host3d::cup_best_key key{};
    std::string data_dir;
    // Non-zero means there is no result to show, and the reader then leaves rank and points
    // unwritten. It starts at 1, so the tests that configure a Grand Prix for other reasons get no
    // best line.
    int status = 1;
    uint32_t rank = 0, points = 0;
} g_cup;

}  // namespace

// These pairs rely on the linker's --wrap option: calls to the named symbol arrive at __wrap_, and
// __real_ reaches the original. The names carry the C++ mangled signature, so a change of
// parameters needs new names here and in the link options; extern "C" keeps them from being
// mangled again.
extern "C" orvane_mesh_collision_index* __real__Z42orvane_mesh_collision_index_create_presentPK16orvane_course_3djPcm(
    const orvane_course_3d*, uint32_t, char*, size_t);
extern "C" orvane_mesh_collision_index* __wrap__Z42orvane_mesh_collision_index_create_presentPK16orvane_course_3djPcm(
    const orvane_course_3d* course, uint32_t presence, char* message, size_t message_size) {
    ++g_collision_builds;
    // Each build uses up one failure, so a count of 1 fails the next build and lets the following
    // ones through to the real function. The message carries the course id because the tests
    // compare it word for word.
    if (g_collision_failures > 0) {
        --g_collision_failures;
        std::snprintf(message, message_size, "3D course=%u collision: no room for the index", course->course_id);
        return nullptr;
    }
    return __real__Z42orvane_mesh_collision_index_create_presentPK16orvane_course_3djPcm(course, presence, message,
                                                                                         message_size);
}

// Answers entirely from g_cup and never calls the real reader, so no record file is involved in
// these tests.
extern "C" int __wrap__ZN6host3d13cup_best_loadEPKcPKNS_12cup_best_keyEPjS5_Pcm(
    const char* data_dir, const host3d::cup_best_key* key, uint32_t* rank, uint32_t* points, char* message,
    size_t message_size) {
    ++g_cup.calls;
    g_cup.key = *key;
    // The key and the directory are copied so that a test can check them after the call. Building
    // the string needs a non-null directory; the case without one expects this reader not to be
    // called at all.
    g_cup.data_dir = data_dir;
    if (g_cup.status != 0) return g_cup.status;
    *rank = g_cup.rank;
    *points = g_cup.points;
    return 0;
}

namespace {

using ::testing::HasSubstr;

struct HostDeleter {
    void operator()(orvane_course_3d_host* h) const { orvane_course_3d_host_close(h); }
};
using Host = std::unique_ptr<orvane_course_3d_host, HostDeleter>;

// The test compares all 32 bytes of this digest with the ones in the cup key; elements not listed
// here are zero.
const uint8_t kDigest[32] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
const uint32_t kOneDriver[4] = {3, 0, 0, 0};

// pack comes before host so that the host is closed first, as it was created from a pointer to
// pack.view. `err` holds what creation wrote to stderr.
struct Built {
    c3d_pack pack;
    Host host;
    std::string err;
};

// host3d.pack's sections with edits, built in memory; the host's stderr kept.
std::unique_ptr<Built> build(const std::function<void(uint32_t, c3d_course&)>& edit,
                             const std::function<void(std::vector<raw_pack_entry>&)>& entries_edit = {}) {
    auto b = std::make_unique<Built>();
    std::vector<raw_pack_entry> entries = host3d_pack_entries(edit);
    // Runs after the course edits, on the finished sections, so a test can damage a catalogue row
    // while the course's own section stays intact.
    if (entries_edit) entries_edit(entries);
    c3d_pack_build(entries, b->pack);
    EXPECT_EQ(b->pack.status, 0);
    char message[256] = "";
    ::testing::internal::CaptureStderr();
    // Only creation runs between the two capture calls, so `err` holds its output and nothing
    // else. GoogleTest allows one stderr capture at a time, so each must be ended before a test
    // starts its own.
    b->host.reset(orvane_course_3d_host_create(&b->pack.view, message, sizeof message));
    b->err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(b->host, nullptr) << message;
    return b;
}

std::vector<uint32_t> listed(const orvane_course_3d_host* h) {
    std::vector<uint32_t> ids;
    for (uint64_t i = 0; i < h->listing_count; ++i) ids.push_back(h->listing[i].course_id);
    return ids;
}

size_t lines(const std::string& text) {
    size_t n = 0;
    // The comparison adds 0 or 1, so this counts newlines; text after the last newline does not
    // count as a line.
    for (char c : text) n += c == '\n';
    return n;
}

// The globals are shared by every test in the process. A failure count left over from one test
// would break a collision build in the next, so each starts from zero and a fresh reader.
class CourseHostFaults : public ::testing::Test {
protected:
    void SetUp() override {
        g_collision_failures = 0;
        g_collision_builds = 0;
        g_cup = CupReader{};
    }
};

TEST_F(CourseHostFaults, ABrokenCourseIsLeftOutWithOneLine) {
    // Each case damages one course in a different table and expects the other five to stay listed
    // in order. The catalogue case opens its line with course=1, and the id 102 appears only in
    // the reason after it.
    const struct {
        const char* name;
        std::function<void(uint32_t, c3d_course&)> edit;
        std::function<void(std::vector<raw_pack_entry>&)> entries_edit;
        std::vector<uint32_t> listed;
        const char* line;
    } cases[] = {
        {"COLT row naming a missing vertex",
         [](uint32_t id, c3d_course& c) {
             if (id == 103) c.set_word("COLT", 0, 0, 0x00FFFFFF);
         },
         {},
         {101, 102, 104, 105, 106},
         "3D course=103 left out: 3D course=103 table=COLT row=0"},
        {"undecodable catalogue row", {}, [](std::vector<raw_pack_entry>& entries) { le_put32(c3d_entry(entries, 100, 102)->payload, 28, 0); }, {101, 103, 104, 105, 106}, "3D course=1 left out: 3D course=102 table=C3C1 row=0"},
        {"an actor of an unknown controller version",
         [](uint32_t id, c3d_course& c) {
             // The edit runs for every course, so the early return keeps the actor out of the
             // others. The controller name is left as a known one and only version 2 is refused.
             if (id != 101) return;
             actor_spec crab;
             crab.controller = "crabs";
             crab.version_value = 2;
             add_actor(c, crab);
         },
         {},
         {102, 103, 104, 105, 106},
         "3D course=101 left out: 3D course=101 object=0 controller=crabs version=2 unsupported"},
        {"an arena object naming a missing model",
         [](uint32_t id, c3d_course& c) {
             if (id == 105) c.set_word("OBJS", 0, 2, 0xFFFF);
         },
         {},
         {101, 102, 103, 104, 106},
         "3D course=105 left out: "},
    };
    for (const auto& c : cases) {
        auto b = build(c.edit, c.entries_edit);
        ASSERT_TRUE(b->host) << c.name;
        EXPECT_EQ(listed(b->host.get()), c.listed) << c.name;
        // One broken course must cost exactly one line; a second would mean that the same fault
        // was reported twice or had spread to another course.
        EXPECT_EQ(lines(b->err), 1u) << c.name << ": " << b->err;
        EXPECT_THAT(b->err, HasSubstr(c.line)) << c.name;
        // The host still opens a course, even in the case where 101, the first in the list, is the
        // one left out.
        EXPECT_EQ(b->host->course_open, 1) << c.name;
    }
}

TEST_F(CourseHostFaults, ACollisionBuildFailingAtCreationLeavesTheArenaOut) {
    // The single failure goes to the first index build that creation asks for, and that is course
    // 103. The count is then used up, so later builds succeed and 104 to 106 stay listed.
    g_collision_failures = 1;
    auto b = build({});
    ASSERT_TRUE(b->host);
    // 103 is the first course whose actors follow the ground.
    EXPECT_EQ(listed(b->host.get()), (std::vector<uint32_t>{101, 102, 104, 105, 106}));
    EXPECT_EQ(b->err, "3D course=103 left out: 3D course=103 collision: no room for the index\n");
}

TEST_F(CourseHostFaults, ASelectionFailingInAConfigurationRestoresTheOldOne) {
    auto b = build({});
    ASSERT_TRUE(b->host);
    orvane_course_3d_host* h = b->host.get();
    // The first configuration differs from the Battle one in mode, player count, engine class and
    // data directory, so a rollback that restored only some of them would show below.
    ASSERT_EQ(orvane_course_3d_host_configure_race(h, kDigest, ORVANE_MESH_MODE_GP, 1, 1, kOneDriver, "/tmp/gp", nullptr),
              1);
    ASSERT_EQ(h->course.course_id, 102u);

    // Armed only after the Grand Prix configuration has succeeded, so that the failure falls on
    // course 105, which the Battle configuration moves to.
    g_collision_failures = 1;
    const uint32_t two[4] = {3, 4, 0, 0};
    EXPECT_EQ(orvane_course_3d_host_configure_race(h, kDigest, ORVANE_MESH_MODE_BATTLE, 2, 0, two, nullptr, nullptr), 0);
    const std::string reason = "3D course=105 collision: no room for the index";
    EXPECT_EQ(std::string(orvane_course_3d_host_error(h)), reason);
    // The old configuration, no course open and no handle into the closed one.
    EXPECT_EQ(h->mode, ORVANE_MESH_MODE_GP);
    EXPECT_EQ(h->local_count, 1u);
    EXPECT_EQ(h->engine_class, 1u);
    EXPECT_STREQ(h->data_dir, "/tmp/gp");
    EXPECT_EQ(h->configured, 1);
    EXPECT_EQ(h->listing[h->selected].course_id, 102u);
    EXPECT_EQ(h->filtered_count, 4u);
    // The rollback restores the settings and the selected row but does not open course 102 again.
    // Handles into the closed course must therefore be null and not left pointing at released
    // data.
    EXPECT_EQ(h->course_open, 0);
    EXPECT_EQ(h->collision, nullptr);
    EXPECT_EQ(h->course.payload, nullptr);
    EXPECT_EQ(h->trial_racer.course, nullptr);

    // The selector and launches refuse with the reason until a course opens again.
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_course_3d_host_show(h), 0);
    EXPECT_EQ(orvane_course_3d_host_launch(h, 101, 0), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // The show and the launch each print the stored reason once, on stderr, and neither writes to
    // stdout.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), reason + "\n" + reason + "\n");
    EXPECT_EQ(h->active, 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(host3d::begin_selected_race(h), 0);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("course does not admit selected mode"));

    // The same call as the one that failed. The failure count is spent, so course 105 opens now,
    // and the failed attempt must have left nothing behind that prevents it.
    ASSERT_EQ(orvane_course_3d_host_configure_race(h, kDigest, ORVANE_MESH_MODE_BATTLE, 2, 0, two, nullptr, nullptr), 1);
    EXPECT_EQ(h->course_open, 1);
    EXPECT_EQ(h->course.course_id, 105u);
    EXPECT_NE(h->collision, nullptr);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(orvane_course_3d_host_show(h), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "3D course selector: count=1\n");
}

TEST_F(CourseHostFaults, AConfigurationReopensACourseLeftClosed) {
    auto b = build({});
    ASSERT_TRUE(b->host);
    orvane_course_3d_host* h = b->host.get();
    const uint32_t two[4] = {3, 4, 0, 0};
    ASSERT_EQ(orvane_course_3d_host_configure_race(h, kDigest, ORVANE_MESH_MODE_BATTLE, 2, 0, two, nullptr, nullptr), 1);
    ASSERT_EQ(h->course.course_id, 105u);
    g_collision_failures = 1;
    // Selecting directly, outside a configuration, leaves the host with no open course while
    // `selected` still points at 105.
    EXPECT_EQ(host3d::select_course(h), 0);
    EXPECT_EQ(h->course_open, 0);
    EXPECT_EQ(h->collision, nullptr);
    // The selection does not move, yet the configuration opens the course again.
    ASSERT_EQ(orvane_course_3d_host_configure_race(h, kDigest, ORVANE_MESH_MODE_BATTLE, 1, 0, two, nullptr, nullptr), 1);
    EXPECT_EQ(h->course_open, 1);
    EXPECT_EQ(h->course.course_id, 105u);
    EXPECT_NE(h->collision, nullptr);
    EXPECT_STREQ(orvane_course_3d_host_error(h), "");
}

TEST_F(CourseHostFaults, GrandPrixBestLineNeedsTheWholeCup) {
    // The reader has a record in every case of the table, so a missing line can only come from the
    // host's own check of the cup.
    g_cup.status = 0;
    g_cup.rank = 2;
    g_cup.points = 40;
    const struct {
        const char* name;
        std::function<void(uint32_t, c3d_course&)> edit;
        const char* data_dir;
        bool line;
    } cases[] = {
        {"whole cup", {}, "/tmp/h3d-records", true},
        {"no data directory", {}, nullptr, false},
        {"a course without the GP bit",
         [](uint32_t id, c3d_course& c) {
             // 14 is binary 1110, the mode word with its lowest bit, the Grand Prix one, cleared.
             if (id == 103) c.set_word("META", 0, 3, 14);
         },
         "/tmp/h3d-records", false},
        {"two courses on slot 2",
         [](uint32_t id, c3d_course& c) {
             // Word 6 is the cup slot. Course 104 moves onto slot 2, which 103 already holds, so
             // slot 3 is left empty.
             if (id == 104) c.set_word("META", 0, 6, 2);
         },
         "/tmp/h3d-records", false},
    };
    for (const auto& c : cases) {
        auto b = build(c.edit);
        ASSERT_TRUE(b->host) << c.name;
        orvane_course_3d_host* h = b->host.get();
        // Creating the host may already have asked the reader, so the count starts again just
        // before the configuration under test.
        g_cup.calls = 0;
        ::testing::internal::CaptureStdout();
        ASSERT_EQ(orvane_course_3d_host_configure_race(h, kDigest, ORVANE_MESH_MODE_GP, 1, 2, kOneDriver, c.data_dir,
                                                       nullptr),
                  1)
            << c.name;
        const std::string out = ::testing::internal::GetCapturedStdout();
        if (!c.line) {
            EXPECT_EQ(out, "") << c.name;
            // An incomplete cup or a missing directory must stop the host before it looks for a
            // record, not merely hide the answer.
            EXPECT_EQ(g_cup.calls, 0) << c.name;
            EXPECT_STREQ(h->gp_best_text, "") << c.name;
            continue;
        }
        // The stored rank counts from 0 and the printed one from 1, so 2 is shown as rank 3.
        // Points are printed unchanged.
        EXPECT_THAT(out, HasSubstr("3D GP preview best: cup=7 rank=3 points=40\n"));
        EXPECT_STREQ(h->gp_best_text, "Best: rank 3 / 40 points");
        EXPECT_GE(g_cup.calls, 1);
        EXPECT_EQ(g_cup.data_dir, "/tmp/h3d-records");
        EXPECT_EQ(g_cup.key.cup_id, HOST3D_CUP_ID);
        EXPECT_EQ(g_cup.key.engine_class, 2u);
        EXPECT_EQ(g_cup.key.driver, 3u);
        const uint32_t ids[4] = {101, 102, 103, 104};
        // The key lists the four courses in slot order, 101 to 104, and has to name them all.
        EXPECT_EQ(std::memcmp(g_cup.key.course_ids, ids, sizeof ids), 0);
        EXPECT_EQ(std::memcmp(g_cup.key.content_digest, kDigest, 32), 0);

        // No record, or another mode: no line and an empty text.
        g_cup.status = 1;
        ::testing::internal::CaptureStdout();
        ASSERT_EQ(orvane_course_3d_host_configure_race(h, kDigest, ORVANE_MESH_MODE_GP, 1, 2, kOneDriver, c.data_dir,
                                                       nullptr),
                  1);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        // The text was set by the configuration above on this same host, so it has to be cleared
        // and not just left unwritten.
        EXPECT_STREQ(h->gp_best_text, "");
        // A record is available again, so the empty text in the Quick race comes from the mode and
        // not from a missing record.
        g_cup.status = 0;
        ::testing::internal::CaptureStdout();
        ASSERT_EQ(orvane_course_3d_host_configure_race(h, kDigest, ORVANE_MESH_MODE_QUICK, 1, 2, kOneDriver, c.data_dir,
                                                       nullptr),
                  1);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_STREQ(h->gp_best_text, "");
    }
}

}  // namespace
