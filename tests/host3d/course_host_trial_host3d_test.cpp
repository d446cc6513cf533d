// The driving tick of the 3D course host over host3d.pack: the selector and the free camera of
// the preview, the intro, and whole Time Trials driven by the route aid with their recording
// buffers, the cut recording, the personal best and the saved ghost (usable, equalled, beaten
// by an older best, damaged).
#include "host3d/course_host.h"
#include "host3d/course_host_internal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/menu_input.h"
#include "race3d/record_files.h"
#include "race3d/time_trial.h"
#include "support/course_3d_host_drive.h"
#include "support/fixture_pack.h"
#include "support/host3d_pack.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct HostDeleter {
    void operator()(orvane_course_3d_host* h) const { orvane_course_3d_host_close(h); }
};
using Host = std::unique_ptr<orvane_course_3d_host, HostDeleter>;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class CourseHostTrial : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = host3d_pack_path();
        ASSERT_NE(path, nullptr) << HOST3D_PACK_ENV << " is not set";
        pack = fixture_pack_load(path);
        ASSERT_EQ(pack->status, 0);
        char dir_template[] = "/tmp/tova-h3d-trial-XXXXXX";
        ASSERT_NE(mkdtemp(dir_template), nullptr);
        dir = dir_template;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // A host configured for driver 3's Time Trial with records in `data` (null: none).
    Host create(const char* data) {
        char message[256] = "";
        Host h(orvane_course_3d_host_create(&pack->view, message, sizeof message));
        EXPECT_NE(h, nullptr) << message;
        if (h) { EXPECT_EQ(orvane_course_3d_host_configure(h.get(), pack->view.deterministic_sha256, 3, data, nullptr), 1); }
        return h;
    }
    // Launches `course` and starts it on the first driving tick.
    void start(orvane_course_3d_host* h, uint32_t course) {
        ::testing::internal::CaptureStdout();
        ASSERT_EQ(orvane_course_3d_host_launch(h, course, 0), 1);
        orvane_course_3d_host_tick_driving(h, 0, 0);
        out += ::testing::internal::GetCapturedStdout();
        ASSERT_EQ(h->driving, 1) << h->error;
    }
    // One whole run on `course`: start, drive to the results, stdout and stderr kept.
    void race(orvane_course_3d_host* h, uint32_t course) {
        ::testing::internal::CaptureStderr();
        start(h, course);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(course_3d_host_drive_to_results(h), 1);
        out += ::testing::internal::GetCapturedStdout();
        err += ::testing::internal::GetCapturedStderr();
    }
    std::string ghost_path(orvane_course_3d_host* h) const { return h->ghost_path; }

    std::unique_ptr<fixture_pack_file> pack;
    std::string dir, out, err;
};

TEST_F(CourseHostTrial, SelectorWrapsAndThePreviewCameraStaysInItsBox) {
    Host h = create(nullptr);
    ASSERT_TRUE(h);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(orvane_course_3d_host_show(h.get()), 1);
    // Time Trial courses in selector order: 102, 104, 103, 101, 106.
    ASSERT_EQ(h->course.course_id, 102u);
    const auto tap = [&](uint16_t b) {
        orvane_course_3d_host_tick_driving(h.get(), 0, b);
        orvane_course_3d_host_tick_driving(h.get(), 0, 0);
    };
    tap(ORVANE_BUTTON_DOWN);  // the first tick after showing sees every button as held
    tap(ORVANE_BUTTON_UP);
    EXPECT_EQ(h->course.course_id, 106u) << "UP wraps to the end";
    tap(ORVANE_BUTTON_DOWN);
    EXPECT_EQ(h->course.course_id, 102u) << "DOWN wraps to the start";
    tap(ORVANE_BUTTON_UP);
    // 106 cannot be raced: A opens its preview.
    tap(ORVANE_BUTTON_A);
    EXPECT_EQ(h->preview, 1);
    EXPECT_EQ(h->driving, 0);
    const std::string lines = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(lines, HasSubstr("3D course preview: course=106 name=Host Course 106\n"));

    // UP at yaw 0 moves 0.35 m along (0, -1).
    h->camera[3] = 0.0;
    const double x = h->camera[0], y = h->camera[1];
    orvane_course_3d_host_tick_driving(h.get(), 0, ORVANE_BUTTON_UP);
    EXPECT_NEAR(h->camera[0], x, 1e-12);
    EXPECT_NEAR(h->camera[1], y - 0.35, 1e-12);
    // Pitch stops at 1.3 and -1.3; the camera at the 4096 m box.
    for (int k = 0; k < 200; ++k) orvane_course_3d_host_tick_driving(h.get(), 0, ORVANE_BUTTON_A);
    EXPECT_DOUBLE_EQ(h->camera[4], 1.3);
    for (int k = 0; k < 400; ++k) orvane_course_3d_host_tick_driving(h.get(), 0, ORVANE_BUTTON_SELECT);
    EXPECT_DOUBLE_EQ(h->camera[4], -1.3);
    h->camera[0] = 4095.9;
    h->camera[3] = M_PI / 2;
    for (int k = 0; k < 3; ++k) orvane_course_3d_host_tick_driving(h.get(), 0, ORVANE_BUTTON_UP);
    EXPECT_DOUBLE_EQ(h->camera[0], 4096.0);
    for (int k = 0; k < 30000; ++k) orvane_course_3d_host_tick_driving(h.get(), 0, ORVANE_BUTTON_L);
    EXPECT_DOUBLE_EQ(h->camera[2], 4096.0);
    EXPECT_GT(h->camera[3], -2 * M_PI);
    EXPECT_LT(h->camera[3], 2 * M_PI);

    // B leaves the preview, a second B hides the selector.
    orvane_course_3d_host_tick_driving(h.get(), 0, 0);
    tap(ORVANE_BUTTON_B);
    EXPECT_EQ(h->preview, 0);
    EXPECT_EQ(h->active, 1);
    tap(ORVANE_BUTTON_B);
    EXPECT_EQ(h->active, 0);
}

TEST_F(CourseHostTrial, StartSkipsTheIntroWithoutPausing) {
    Host h = create(nullptr);
    ASSERT_TRUE(h);
    start(h.get(), HOST3D_PLAIN_ID);
    h->intro_running = 1;
    const uint32_t tick = h->trial_racer.run.tick;
    orvane_course_3d_host_tick_driving(h.get(), 0, ORVANE_BUTTON_START);
    EXPECT_EQ(h->intro_running, 0);
    EXPECT_EQ(h->paused, 0);
    EXPECT_EQ(h->trial_racer.run.tick, tick) << "the intro tick runs nothing else";
    orvane_course_3d_host_tick_driving(h.get(), 0, 0);
    EXPECT_EQ(h->trial_racer.run.tick, tick + 1);
}

TEST_F(CourseHostTrial, RecordingBufferFollowsTheCourseContent) {
    const struct {
        uint32_t course;
        uint64_t capacity;
        uint8_t items;
        const char* line;
    } cases[] = {
        {HOST3D_PLAIN_ID, 0x400000, 0, ""},
        {HOST3D_ITEMS_ID, 0x800000, 1, "3D items start: course=102 mode=2 profile=300 revision=2 racers=1\n"},
        {HOST3D_ACTORS_ID, 0xC00000, 1, "3D source actors start: course=103 crabs=1 profile=40 revision=1\n"},
    };
    for (const auto& c : cases) {
        out.clear();
        Host h = create(nullptr);
        ASSERT_TRUE(h);
        start(h.get(), c.course);
        EXPECT_EQ(h->recording_capacity, c.capacity) << c.course;
        EXPECT_EQ(h->recording, 1) << c.course;
        EXPECT_EQ(h->items_enabled, c.items) << c.course;
        EXPECT_THAT(out, HasSubstr(c.line)) << c.course;
        if (!c.items) { EXPECT_THAT(out, Not(HasSubstr("3D items start"))) << c.course; }
        if (c.items) {
            EXPECT_EQ(h->item_seed, c.course ^ 0x4D495231u) << c.course;
            // Item codes 0x1006 and 0x100D have no HUD picture.
            for (uint32_t j = 0; j < 256; ++j) {
                EXPECT_EQ(h->item_icons[256 * 6 + j], 0u) << c.course;
                EXPECT_EQ(h->item_icons[256 * 13 + j], 0u) << c.course;
            }
        }
    }
}

TEST_F(CourseHostTrial, ACutRecordingRacesOnButSavesNoGhostAndOffersNoReplay) {
    Host h = create(dir.c_str());
    ASSERT_TRUE(h);
    ::testing::internal::CaptureStderr();
    start(h.get(), HOST3D_PLAIN_ID);
    h->recording_memory.size = h->recording_memory.position + 4096;  // room for a few ticks only
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(course_3d_host_drive_to_results(h.get()), 1);
    course_3d_host_pick(h.get(), 1);
    out += ::testing::internal::GetCapturedStdout();
    err += ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("3D course=101 mode=TT state=1: recording limit or write failure\n"));
    EXPECT_THAT(err, HasSubstr("3D course=101 mode=TT state=2: no complete recording\n"));
    EXPECT_THAT(out, HasSubstr("recording=0\n"));
    EXPECT_EQ(h->replay_active, 0);
    EXPECT_FALSE(std::filesystem::exists(ghost_path(h.get())));
    EXPECT_TRUE(std::filesystem::exists(h->best_path));
}

TEST_F(CourseHostTrial, TheSavedGhostRacesAlongAndAnEqualledBestSavesItAgain) {
    Host h = create(dir.c_str());
    ASSERT_TRUE(h);
    race(h.get(), HOST3D_PLAIN_ID);
    const std::string ghost = ghost_path(h.get());
    ASSERT_TRUE(std::filesystem::exists(ghost)) << err;
    const std::string saved = read_file(ghost);
    ::testing::internal::CaptureStdout();
    course_3d_host_pick(h.get(), 1);
    EXPECT_EQ(course_3d_host_watch_replay(h.get()), 1);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                HasSubstr("3D Time Trial replay: PASS course=101 ticks=" + std::to_string(h->trial_racer.run.tick)));

    // Start again from the result screen: the ghost runs beside the player to its end.
    out.clear();
    ::testing::internal::CaptureStdout();
    course_3d_host_pick(h.get(), 0);
    out += ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("ghost=1\n"));
    ASSERT_EQ(h->ghost_active, 1);
    std::filesystem::remove(ghost);  // an equalled best writes it anew
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(course_3d_host_drive_to_results(h.get()), 1);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The same route aid drove both runs: the ghost kept step with the player to the line.
    EXPECT_EQ(h->ghost_playback.ticks_played, h->trial_racer.run.tick);
    EXPECT_EQ(orvane_mesh_time_trial_checksum(&h->ghost_racer.run), orvane_mesh_time_trial_checksum(&h->trial_racer.run));
    EXPECT_EQ(read_file(ghost), saved);
}

TEST_F(CourseHostTrial, AFasterStoredBestLeavesBothFilesAlone) {
    Host h = create(dir.c_str());
    ASSERT_TRUE(h);
    start(h.get(), HOST3D_PLAIN_ID);
    const orvane_mesh_personal_best fast{100, 100};
    orvane_mesh_personal_best best{};
    uint32_t improved = 0;
    ASSERT_EQ(orvane_mesh_personal_best_update(h->best_path, &h->compatibility, &fast, &best, &improved), 0u);
    const std::string pb = read_file(h->best_path);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(course_3d_host_drive_to_results(h.get()), 1);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(read_file(h->best_path), pb);
    EXPECT_FALSE(std::filesystem::exists(ghost_path(h.get())));
}

TEST_F(CourseHostTrial, DamagedRecordsAreKeptAsideAndTheRunIsRecorded) {
    // 100 bytes that are no ghost stream and an empty personal best, at the paths the run will use.
    Host probe = create(dir.c_str());
    ASSERT_TRUE(probe);
    start(probe.get(), HOST3D_PLAIN_ID);
    const std::string ghost = ghost_path(probe.get());
    const std::string best = probe->best_path;
    probe.reset();
    std::string junk(100, '\0');
    uint32_t x = 0x12345678u;
    for (char& c : junk) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    std::ofstream(ghost, std::ios::binary) << junk;
    std::ofstream(best, std::ios::binary).close();

    out.clear();
    Host h = create(dir.c_str());
    ASSERT_TRUE(h);
    race(h.get(), HOST3D_PLAIN_ID);
    EXPECT_THAT(out, HasSubstr("3D Time Trial start: course=101 driver=3 profile=300 revision=10 ghost=0\n"));
    EXPECT_THAT(err, HasSubstr("3D course=101 mode=TT state=0: saved ghost unusable (invalid); racing without it\n"));
    EXPECT_THAT(err, HasSubstr("record file " + best + " was damaged; kept as " + best + ".bad\n"));
    EXPECT_THAT(err, HasSubstr("record file " + ghost + " was damaged; kept as " + ghost + ".bad\n"));
    EXPECT_EQ(read_file(ghost + ".bad"), junk);
    EXPECT_EQ(read_file(best + ".bad"), "");
    orvane_mesh_personal_best stored{};
    EXPECT_EQ(orvane_mesh_personal_best_load(best.c_str(), &h->compatibility, &stored), ORVANE_MESH_STORE_OK);
    EXPECT_EQ(stored.total_ticks, h->trial_racer.run.finish_ticks);
    uint8_t* bytes = nullptr;
    size_t size = 0;
    EXPECT_EQ(orvane_mesh_ghost_load(ghost.c_str(), &h->compatibility, &bytes, &size), ORVANE_MESH_STORE_OK);
    std::free(bytes);
    h.reset();

    // A ghost that cannot be read at all (a folder under its name) is never written over, and the
    // line names it.
    std::filesystem::remove(ghost);
    std::filesystem::remove(best);
    std::filesystem::create_directory(ghost);
    out.clear();
    err.clear();
    Host again = create(dir.c_str());
    ASSERT_TRUE(again);
    race(again.get(), HOST3D_PLAIN_ID);
    EXPECT_THAT(err, HasSubstr("3D course=101 mode=TT state=2: saved ghost unusable (io_error); not replaced: " +
                               ghost + "\n"));
    EXPECT_TRUE(std::filesystem::is_directory(ghost));
    EXPECT_TRUE(std::filesystem::exists(best)) << "the personal best is still kept";
}

}  // namespace
