// The 3D replay verify command over replay files of CPU-driven runs on the fixture ring: its PASS
// line, and the one line (or lines) and exit status of every way a replay can fail.
#include "race3d/replay_verify.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/mesh_time_trial_actors.h"
#include "support/mesh_time_trial_run.h"

namespace {

// Second line of stderr for a replay whose header was accepted but whose content or run was not.
// Missing, empty and garbage files and bad mod options stop earlier and print only their own line.
constexpr const char* failed_line = "3D replay verification failed; enable its exact content and physics profile\n";

// Owns one file on disk for as long as the object lives. The destructor deletes it, so the object
// must outlive each use of `path`.
struct temp_file {
    std::string path;
    explicit temp_file(const std::vector<uint8_t>& bytes) {
        // mkstemp writes the chosen suffix over the XXXXXX, so this must be a writable array, and
        // `path` is copied only after the call.
        char name[] = "/tmp/tova-mesh-replay-XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        if (fd >= 0) {
            // With no bytes the write is skipped but the file still exists at length zero, which
            // is what the empty file case needs.
            if (!bytes.empty()) { EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
            close(fd);
        }
    }
    ~temp_file() { std::remove(path.c_str()); }
};

// What one run of the command left behind: exit status and the full text of both streams.
struct outcome {
    int code;
    std::string out, err;
};

// Runs the command as a user would: `words` are parsed into settings first, then the verify call
// runs with both streams captured. No words means default options.
outcome verify(const orvane_asset_pack& pack, const std::string& path, bool finished,
               std::vector<const char*> words = {}) {
    orvane_settings_overrides options{};
    char message[96] = "";
    // The settings parser returns 1 for success, whereas the verify command returns 0.
    EXPECT_EQ(orvane_settings_cli(static_cast<int>(words.size()), words.data(), &options, message), 1) << message;
    // Capture starts after the parsing so that only the command's own output is compared. Each
    // GetCaptured call ends its capture, so both must run before the next call to verify.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = orvane_mesh_time_trial_verify_cli(&pack, path.c_str(), &options, finished ? 1 : 0);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    return {code, out, err};
}

// Builds the expected line from the recording's own final state, so a match means that the replay
// reached the same tick count, race time and checksum. The course, phase and lap count are fixed
// because these runs finish one lap of course 300.
std::string pass_line(const mesh_tt_recording& r, uint32_t driver) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "3D Time Trial replay: PASS course=300 driver=%u ticks=%u phase=2 laps=1/1 race_ticks=%u "
                  "checksum=%016llx\n",
                  driver, r.ticks, r.racer.run.run_ticks,
                  static_cast<unsigned long long>(orvane_mesh_time_trial_checksum(&r.racer.run)));
    return line;
}

TEST(MeshReplayVerify, RecordedRunsPass) {
    auto course = mesh_tt_course_open();
    ASSERT_TRUE(course->opened);
    for (bool items : {false, true}) {
        const mesh_tt_recording r = mesh_tt_record(*course, items);
        ASSERT_EQ(r.status, 0u);
        temp_file file(r.stream);
        // A complete recording must pass both with and without the demand for a finished race.
        for (bool finished : {false, true}) {
            const outcome o = verify(course->pack.view, file.path, finished);
            EXPECT_EQ(o.code, 0) << o.err;
            EXPECT_EQ(o.out, pass_line(r, 1));
            EXPECT_EQ(o.err, "");
        }
    }
}

// Version 3 runs: under a sky alone, and with items and every actor family.
TEST(MeshReplayVerify, ActorAwareRunsPass) {
    for (const bool actors : {false, true}) {
        // The first pass opens the course with (4, false, false), the second with (0, true, true).
        auto c = mesh_tt_v3_open(actors ? 0 : 4, actors, actors);
        ASSERT_TRUE(c->opened) << c->message;
        const mesh_tt_v3_recording r = mesh_tt_v3_record(*c);
        ASSERT_EQ(r.status, 0u) << r.message;
        temp_file file(r.stream);
        char line[256];
        // Same format as pass_line, written out here because the version 3 recording is a
        // different type.
        std::snprintf(line, sizeof line,
                      "3D Time Trial replay: PASS course=300 driver=1 ticks=%u phase=2 laps=1/1 race_ticks=%u "
                      "checksum=%016llx\n",
                      r.ticks, r.racer.run.run_ticks,
                      static_cast<unsigned long long>(orvane_mesh_time_trial_checksum(&r.racer.run)));
        const outcome o = verify(c->ring->pack.view, file.path, true);
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(o.out, line);
        EXPECT_EQ(o.err, "");
    }
}

TEST(MeshReplayVerify, ADriverWithItsOwnStatsPasses) {
    // The 5 is the driver, which the PASS line must name at the end of this test.
    auto course = mesh_tt_course_open(1, 5, true);
    ASSERT_TRUE(course->opened);
    // Loads the rules without any driver's stats. If they equalled the course's rules, a verifier
    // that ignored the driver would pass too and the test would prove nothing.
    orvane_mesh_kart_rules neutral{};
    ASSERT_EQ(orvane_mesh_kart_rules_asset_load(&course->pack.view, COURSE3D_FIXTURE_ID, &neutral), 1);
    ASSERT_NE(std::memcmp(&neutral, &course->rules, sizeof neutral), 0) << "the driver's stats change the rules";
    const mesh_tt_recording r = mesh_tt_record(*course, false);
    ASSERT_EQ(r.status, 0u);
    temp_file file(r.stream);
    const outcome o = verify(course->pack.view, file.path, true);
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, pass_line(r, 5));
}

TEST(MeshReplayVerify, FailuresSayWhyAndExitWithTheirStatus) {
    auto course = mesh_tt_course_open();
    ASSERT_TRUE(course->opened);
    const mesh_tt_recording r = mesh_tt_record(*course, false);
    ASSERT_EQ(r.status, 0u);
    std::vector<uint8_t> flipped = r.stream;
    // Skips 88 + 176 = 264 bytes, then 249 records of 16 bytes, and flips one bit at byte 8 of the
    // next one. Index 249 is the 250th record, hence tick=250 in the expected error.
    flipped[88 + 176 + 16 * 249 + 8] ^= 0x10;
    std::vector<uint8_t> truncated = r.stream;
    // Cuts the last 192 bytes, which removes the end record. The ticks that remain still match, so
    // the result is truncated and not diverged.
    truncated.resize(truncated.size() - 176 - 16);
    // Long enough to get past the size check that stops the empty file, so the header check is
    // what refuses it.
    std::vector<uint8_t> garbage(300, 0x61);
    // Another pack: the same ring with two laps has another content digest.
    auto other = mesh_tt_course_open(2);
    // A course that declares coins, with a version 1 header recorded on it.
    auto coins = mesh_tt_course_open(1, 1, false, [](c3d_course& c) { c.add_meta_property("tova:coin-rules", 0, 1); });
    ASSERT_TRUE(coins->opened);
    // Room for the header only. The writer fills this buffer through a raw pointer, so the vector
    // must not grow before the resize below trims it to the bytes written.
    std::vector<uint8_t> coin_stream(1024);
    orvane_replay_memory memory{coin_stream.data(), coin_stream.size(), 0};
    orvane_replay_writer writer{};
    orvane_replay_memory_writer(&writer, &memory);
    const orvane_mesh_racer coin_racer = mesh_tt_racer(*coins);
    ASSERT_EQ(orvane_mesh_replay_write_header(&writer, &coins->compatibility, &coin_racer), ORVANE_MESH_REPLAY_OK);
    coin_stream.resize(memory.position);

    // Named objects keep the files on disk until the test ends, since the table below holds only
    // their paths.
    const temp_file good_file(r.stream), flipped_file(flipped), truncated_file(truncated), garbage_file(garbage),
        empty_file({}), coin_file(coin_stream);
    // Built on a name mkstemp has just made unique, so nothing else should exist there.
    const std::string missing = good_file.path + "-missing";
    // Each row is one call and its exact stderr. Status 1 means the replay failed, 2 that the
    // command was misused; the row with --no-mods succeeds, because the mod it names is then
    // ignored and needs no folder.
    const struct {
        const char* what;
        const orvane_asset_pack* pack;
        std::string path;
        bool finished;
        std::vector<const char*> words;
        int code;
        std::string err;
    } cases[] = {
        {"a missing file", &course->pack.view, missing, false, {}, 1, "Could not read 3D Time Trial replay: " + missing + "\n"},
        {"an empty file", &course->pack.view, empty_file.path, false, {}, 1, "3D Time Trial replay exceeds the bounded stream size\n"},
        {"garbage", &course->pack.view, garbage_file.path, false, {}, 1, "Invalid 3D Time Trial replay header\n"},
        {"mods without a folder", &course->pack.view, good_file.path, false, {"--mod", "extra"}, 2, "3D replay mods require --mods-dir\n"},
        {"mods switched off", &course->pack.view, good_file.path, false, {"--mod", "extra", "--no-mods"}, 0, ""},
        {"another pack", &other->pack.view, good_file.path, false, {}, 1, std::string("3D replay content digest does not match the selected courses\n") + failed_line},
        {"a version 1 replay of a coin course", &coins->pack.view, coin_file.path, false, {}, 1, std::string("3D Time Trial replay content: course=300 requires an actor-aware v3 replay\n") + failed_line},
        {"a flipped checksum bit", &course->pack.view, flipped_file.path, false, {}, 1, std::string("3D replay tick=250: state checksum differs\n3D Time Trial replay: diverged\n") + failed_line},
        {"no end record", &course->pack.view, truncated_file.path, false, {}, 1, std::string("3D Time Trial replay: truncated\n") + failed_line},
        {"no end record, finished form", &course->pack.view, truncated_file.path, true, {}, 1, std::string("3D Time Trial replay: truncated (a finished race is required)\n") + failed_line},
    };
    for (const auto& k : cases) {
        const outcome o = verify(*k.pack, k.path, k.finished, k.words);
        EXPECT_EQ(o.code, k.code) << k.what;
        EXPECT_EQ(o.err, k.err) << k.what;
        // Failures must leave stdout empty. The one passing row prints a PASS line, whose text the
        // earlier tests check.
        if (k.code != 0) { EXPECT_EQ(o.out, "") << k.what; }
    }
    // A null pack or path counts as misuse, status 2, and not as a failed replay.
    orvane_settings_overrides options{};
    EXPECT_EQ(orvane_mesh_time_trial_verify_cli(nullptr, good_file.path.c_str(), &options, 0), 2);
    EXPECT_EQ(orvane_mesh_time_trial_verify_cli(&course->pack.view, nullptr, &options, 0), 2);
}

}  // namespace
