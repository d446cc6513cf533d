// The audio director over menus.pack: the commands it builds (seen through a wrapper of the
// session's apply), its refusals and their lines, pause and ceremony sequences, the result
// replay, begin race and rebind failures that change nothing, frame submission to the SDL queue
// on the dummy driver, and the WAV capture named by TOVA_AUDIO_CAPTURE.
#include "audio/route_audio.h"
#include "audio/t7q_sequence.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/payload_bytes.h"
#include "pack/asset_pack_kind.h"
#include "support/audio_payloads.h"
#include "support/fixture_pack.h"
#include "support/menus_pack.h"

namespace {

// One command as the session received it, with the session's answer. The command is copied, so
// checks made later do not depend on the director's storage.
struct recorded {
    orvane_audio_command command;
    uint32_t status;
};
// Shared by the tests of this process and filled by the wrapper below. SetUp empties it, and a
// test clears it again when it wants to check just the commands of its next step.
std::vector<recorded> seen;

}  // namespace

extern "C" {
// The linker's --wrap option sends calls of the mangled symbol to __wrap_ and makes the original
// reachable as __real_. The parameter types are part of the mangled name, so changing the
// signature of orvane_audio_session_apply means changing these names and the link option too.
// extern "C" keeps the compiler from mangling them a second time.
uint32_t __real__Z26orvane_audio_session_applyP20orvane_audio_sessionPK20orvane_audio_command(
    orvane_audio_session* session, const orvane_audio_command* command);
uint32_t __wrap__Z26orvane_audio_session_applyP20orvane_audio_sessionPK20orvane_audio_command(
    orvane_audio_session* session, const orvane_audio_command* command) {
    const uint32_t status =
        __real__Z26orvane_audio_session_applyP20orvane_audio_sessionPK20orvane_audio_command(session, command);
    // Recorded after the real call so that the status is known. Refused commands are kept as well;
    // a null command has nothing to copy.
    if (command != nullptr) seen.push_back({*command, status});
    return status;
}
}

namespace {

// Ends a director in the order its parts need: the capture and the output queue are closed while
// the record still exists, then the memory goes back through free because it came from calloc.
struct free_deleter {
    void operator()(route_audio* a) const {
        route_audio_capture_close(a);
        orvane_sdl_audio_queue_close(&a->output);
        std::free(a);
    }
};
using director = std::unique_ptr<route_audio, free_deleter>;

// {operation, player, argument, tick offset from the first command}
struct expected_command {
    // Operation numbers as the tests below show them: 1 play, 2 stop, 3 pause, 4 resume, 5 fade, 6
    // volume, 7 pitch. Player 255 on a play leaves the choice of player to the session, as when
    // song 2 lands on player 2.
    uint8_t operation;
    uint8_t player;
    uint16_t argument;
    uint32_t tick_offset;
};

void expect_commands(const std::vector<expected_command>& expected, uint32_t tick) {
    // Fatal because the loop indexes `seen` by the expected count. It leaves just this helper, so
    // the calling test goes on.
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].command.operation, expected[i].operation);
        EXPECT_EQ(seen[i].command.player, expected[i].player);
        EXPECT_EQ(seen[i].command.argument, expected[i].argument);
        EXPECT_EQ(seen[i].command.tick, tick + expected[i].tick_offset);
        // Serials are compared with the first recorded one, so the check also works after `seen`
        // was cleared mid-test. A serial spent on something that did not reach the session shows
        // up as a gap.
        EXPECT_EQ(seen[i].command.serial, seen[0].command.serial + i) << "one serial per command built";
        EXPECT_EQ(seen[i].status, 0u);
    }
}

// The record's bytes, padding included.
template <typename T>
std::vector<uint8_t> bytes_of(const T& record) {
    // Pointer fields are compared as addresses: a change in what they point to is not noticed,
    // while a swapped pointer is.
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    return std::vector<uint8_t>(p, p + sizeof record);
}

// A file that cannot be opened gives an empty vector, so callers assert the size before they index
// into it.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class RouteAudio : public ::testing::Test {
protected:
    // The pack is loaded once for the suite. Directors keep a pointer to its view, so it has to
    // outlive them; they are locals of the test bodies and are gone before TearDownTestSuite
    // deletes it.
    static void SetUpTestSuite() {
        const char* path = menus_pack_path();
        ASSERT_NE(path, nullptr) << "TOVA_MENUS_PACK is not set";
        pack = fixture_pack_load(path).release();
        ASSERT_EQ(pack->status, 0);
    }
    static void TearDownTestSuite() {
        delete pack;
        pack = nullptr;
    }

    void SetUp() override {
        // Override priority wins over a driver chosen in the environment, so no real sound device
        // is used. It must be set before a test opens the output queue.
        SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
        // A variable inherited from the caller's environment would start a capture in tests that
        // expect none.
        unsetenv("TOVA_AUDIO_CAPTURE");
        seen.clear();
        // The process id and the test name keep the directories of parallel runs apart.
        dir = std::filesystem::temp_directory_path() /
              ("route_audio_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        unsetenv("TOVA_AUDIO_CAPTURE");
        std::filesystem::remove_all(dir);
    }

    // A zero-filled director with its session on menus.pack, as the shell creates it.
    static director make() {
        // The tests read fields such as serial, course and capture_tried without setting them
        // first, so the zero fill is part of what they rely on. The deleter closes and frees the
        // director when the test body ends, which is before TearDown removes its directory.
        director a(static_cast<route_audio*>(std::calloc(1, sizeof(route_audio))));
        EXPECT_NE(a, nullptr);
        EXPECT_EQ(orvane_audio_session_init(&a->session, &pack->view), 0u);
        EXPECT_EQ(orvane_hazard_sound_rules_load(&pack->view, &a->hazard_rules), 1);
        return a;
    }

    static fixture_pack_file* pack;
    std::filesystem::path dir;
};
fixture_pack_file* RouteAudio::pack = nullptr;

// Without a director the menu cue and the ceremony calls count as success, so their callers can go
// on without sound; the other calls here answer 0. In neither case does a command reach the
// session.
TEST_F(RouteAudio, NoDirectorAnswers) {
    EXPECT_EQ(route_audio_cue(nullptr, 1), 0);
    EXPECT_EQ(route_audio_menu_cue(nullptr, 1), 1);
    EXPECT_EQ(route_audio_begin_ceremony(nullptr, 17), 1);
    EXPECT_EQ(route_audio_fade_ceremony(nullptr), 1);
    EXPECT_EQ(route_audio_set_paused(nullptr, 1), 0);
    EXPECT_EQ(route_audio_capture_close(nullptr), 0);
    EXPECT_EQ(route_audio_begin_race(nullptr, 1, 1, 0), 0);
    EXPECT_EQ(route_audio_submit_frame(nullptr), 0);
    EXPECT_TRUE(seen.empty());
}

TEST_F(RouteAudio, CueStampsTheFrameCounterAndASerial) {
    director a = make();
    // Three frames bring the frame counter to 3, which both cues below must carry as their tick
    // because no frame is submitted between them.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(route_audio_submit_frame(a.get()), 1);
    ASSERT_EQ(route_audio_cue(a.get(), MENUS_PACK_SONG_TONE), 1);
    ASSERT_EQ(route_audio_menu_cue(a.get(), MENUS_PACK_SONG_PCM_LOOP), 1);
    expect_commands({{1, 255, MENUS_PACK_SONG_TONE, 0}, {1, 255, MENUS_PACK_SONG_PCM_LOOP, 0}}, 3);
    EXPECT_EQ(seen[0].command.serial, 0u);
    // Serials 0 and 1 are spent, so 2 is the next one.
    EXPECT_EQ(a->serial, 2u);
    EXPECT_TRUE(orvane_audio_session_song_loaded(&a->session, MENUS_PACK_SONG_TONE));
}

TEST_F(RouteAudio, RefusalPrintsTheCommandAndStillSpendsASerial) {
    director a = make();
    ::testing::internal::CaptureStderr();
    // A stop with argument 1 is refused, while the stops accepted in the other tests carry 0. The
    // tick in the printed line is the one passed in, not the session's frame counter.
    EXPECT_EQ(route_audio_apply(a.get(), 5, ORVANE_AUDIO_OP_STOP, 3, 1), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "route audio command failed: tick=5 operation=2 player=3 argument=1 status=bad command\n");
    EXPECT_EQ(a->serial, 1u);
    // The session's failure is sticky: a later good command is refused with the same text.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(route_audio_cue(a.get(), MENUS_PACK_SONG_TONE), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "route audio command failed: tick=0 operation=1 player=255 argument=1 status=bad command\n");
    EXPECT_EQ(a->serial, 2u);
}

TEST_F(RouteAudio, ASongThePackCannotPlayIsLeftOutWithOneLine) {
    director a = make();
    // 0x8000 + 77 is 32845, the number in the printed line.
    constexpr uint16_t absent = 0x8000 | 77;  // no such second-game sequence in menus.pack
    // Confirms the premise: the pack names no player for this song, which is how the director can
    // tell before sending it that it cannot be played.
    ASSERT_EQ(orvane_audio_session_song_player(a->session.pack, absent), ORVANE_AUDIO_DEFAULT_PLAYER);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(route_audio_cue(a.get(), absent), 1);
    EXPECT_EQ(route_audio_cue(a.get(), absent), 1);
    // Asking whether the song is silent must not print either, so one line covers all three calls.
    EXPECT_EQ(route_audio_silent(a.get(), absent), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "sound 32845 cannot be played; it stays silent\n")
        << "named once, however often asked for";
    // The session is not left failed: the next sound plays and frames render.
    EXPECT_EQ(a->session.status, 0u);
    ASSERT_EQ(route_audio_cue(a.get(), MENUS_PACK_SONG_TONE), 1);
    EXPECT_TRUE(orvane_audio_session_song_loaded(&a->session, MENUS_PACK_SONG_TONE));
    EXPECT_EQ(route_audio_submit_frame(a.get()), 1);
    // A command the session refuses for any other reason still fails, as before.
    ::testing::internal::CaptureStderr();
    // Leaving a song out is a narrow exception and must not hide other refusals.
    EXPECT_EQ(route_audio_apply(a.get(), 5, ORVANE_AUDIO_OP_STOP, 3, 1), 0);
    ::testing::internal::GetCapturedStderr();
}

TEST_F(RouteAudio, PauseAndResumeSequences) {
    director a = make();
    ASSERT_EQ(route_audio_begin_race(a.get(), 1, 1, 0), 1);
    // Seven frames make the tick differ from zero, so a command stamped with 0 by mistake would be
    // seen.
    for (int i = 0; i < 7; ++i) ASSERT_EQ(route_audio_submit_frame(a.get()), 1);
    ASSERT_EQ(route_audio_set_paused(a.get(), 1), 1);
    EXPECT_EQ(a->paused, 1u);
    std::vector<expected_command> pause;
    // `seen` was not cleared after begin race, so this list also shows that begin race sends no
    // command of its own through the session's apply.
    for (uint8_t p = 0; p < 11; ++p) pause.push_back({3, p, 0, 0});
    // Song 142 is stamped one tick later than the pauses, at 8 instead of 7, and starts on player
    // 9, which has just been paused with the rest.
    pause.push_back({1, 9, 142, 1});
    expect_commands(pause, 7);
    EXPECT_EQ(a->session.players[9].song, 142);

    seen.clear();
    ASSERT_EQ(route_audio_set_paused(a.get(), 0), 1);
    EXPECT_EQ(a->paused, 0u);
    // Player 9 is stopped first and gets no resume, since the pause song has taken it over. The
    // other ten players continue. The tick is still 7 because no frame was submitted during the
    // pause.
    std::vector<expected_command> resume{{2, 9, 0, 0}};
    for (uint8_t p = 0; p < 11; ++p)
        if (p != 9) resume.push_back({4, p, 0, 0});
    expect_commands(resume, 7);
    EXPECT_FALSE(a->session.players[9].active);
}

TEST_F(RouteAudio, CeremonyFadeSparesPlayerSeven) {
    director a = make();
    ASSERT_EQ(route_audio_begin_ceremony(a.get(), 114), 1);  // the countdown beep's player 7
    EXPECT_EQ(a->session.players[7].song, 114);
    // Puts a second player to work, so that the test can tell a fading player from the spared one.
    ASSERT_EQ(route_audio_cue(a.get(), MENUS_PACK_SONG_PCM_LOOP), 1);  // player 2
    seen.clear();
    ASSERT_EQ(route_audio_fade_ceremony(a.get()), 1);
    std::vector<expected_command> fade;
    // Ten fades with argument 1 are expected, and that argument must appear as the fade step of
    // player 2 while player 7 keeps 0.
    for (uint8_t p = 0; p < 11; ++p)
        if (p != 7) fade.push_back({5, p, 1, 0});
    expect_commands(fade, 0);
    EXPECT_EQ(a->session.players[7].fade_step, 0);
    EXPECT_EQ(a->session.players[2].fade_step, 1);
}

TEST_F(RouteAudio, SecondResultReplayStartIsRefusedAndChangesNothing) {
    director a = make();
    ASSERT_EQ(route_audio_begin_race(a.get(), 1, 2, 1), 1);
    // A finish that has fired with a delayed song waiting, and a request_bits value to recognise
    // later. The replay start must set both aside and the end must bring them back.
    a->finish = {0, MENUS_PACK_SONG_FINISH_LOOP, 1};
    a->music.request_bits = 32;
    ASSERT_EQ(route_audio_result_replay(a.get(), 1), 1);
    EXPECT_EQ(a->replay_saved, 1);
    // The start clears the fired flag and arms the timeline, so the replay can run through its own
    // finish.
    EXPECT_EQ(a->finish.fired, 0);
    EXPECT_EQ(a->timeline.active, 1);

    // Taken after the first start, so a second save, which would replace the real finish with the
    // replay's cleared one, shows up as a difference.
    const std::vector<uint8_t> before = bytes_of(*a);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(route_audio_result_replay(a.get(), 1), 0);
    EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty());
    EXPECT_TRUE(before == bytes_of(*a));

    // The end restores the finish and the music and plays the fired finish's delayed song.
    seen.clear();
    ASSERT_EQ(route_audio_result_replay(a.get(), 0), 1);
    EXPECT_EQ(a->replay_saved, 0);
    EXPECT_EQ(a->finish.fired, 1);
    EXPECT_EQ(a->music.request_bits, 32);
    // The finish had already fired before the replay, so its song is sent at once with the current
    // tick.
    expect_commands({{1, 255, MENUS_PACK_SONG_FINISH_LOOP, 0}}, a->session.frame_counter);
    // Ending twice is accepted: with replay_saved at 0 there is nothing to restore.
    EXPECT_EQ(route_audio_result_replay(a.get(), 0), 1) << "an end without a save";
}

TEST_F(RouteAudio, ResultReplayEndOfAFinishWithoutJingleSendsNoSongZero) {
    director a = make();
    ASSERT_EQ(route_audio_begin_race(a.get(), 1, 1, 0), 1);
    // The second value is the delayed song. With 0 the end must send nothing, although the third
    // value says that the finish fired.
    a->finish = {0, 0, 1};  // fired in a mode without a finish entry
    ASSERT_EQ(route_audio_result_replay(a.get(), 1), 1);
    seen.clear();
    EXPECT_EQ(route_audio_result_replay(a.get(), 0), 1);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(a->session.status, 0u);
}

TEST_F(RouteAudio, BeginRaceArmsTheTimelineAndRefusesBadArguments) {
    director a = make();
    // This race stays in place while the bad calls below are tried, so each refusal is checked
    // against a director with real state.
    ASSERT_EQ(route_audio_begin_race(a.get(), 2, 3, 2), 1);
    EXPECT_EQ(a->course, 2u);
    EXPECT_EQ(a->character, 3u);
    EXPECT_EQ(a->engine_class, 2);
    EXPECT_EQ(a->timeline.active, 1);
    EXPECT_EQ(a->timeline.course_song, 4) << "course 2's catalogue song";
    EXPECT_EQ(a->timeline.character_song, 20) << "character 3's engine song B";
    EXPECT_EQ(a->finish_rules.entries[0].delayed_song, MENUS_PACK_SONG_FINISH_LOOP);

    struct bad {
        uint32_t course, character, engine_class;
    };
    // One argument is bad in each case: characters 0 and 9 lie just outside the range, class 3 is
    // one past the highest class used here, and courses 6 and 99 are refused for the course.
    for (const bad b : {bad{1, 0, 0}, bad{1, 9, 0}, bad{1, 1, 3}, bad{6, 1, 0}, bad{99, 1, 0}}) {
        // Packs the case into one number for the failure text: course 1, character 9, class 0
        // reads 190.
        SCOPED_TRACE(b.course * 100 + b.character * 10 + b.engine_class);
        const std::vector<uint8_t> before = bytes_of(*a);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(route_audio_begin_race(a.get(), b.course, b.character, b.engine_class), 0);
        EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty());
        EXPECT_TRUE(before == bytes_of(*a));
    }
}

TEST_F(RouteAudio, BeginRaceWithABadFinishSectionLeavesTheRaceByteIdentical) {
    std::vector<raw_pack_entry> entries = menus_pack_entries();
    // Bytes 10 and 11 of the finish script hold entry 0's delay. Just this value is damaged, so
    // the pack still opens and the error appears only when begin race loads the finish rules.
    for (raw_pack_entry& e : entries)
        if (e.kind == ORVANE_KIND_FINISH_SOUND_SCRIPT) orvane_put_le16(e.payload.data() + 10, 0);  // entry 0 delay 0
    const std::vector<uint8_t> bytes = raw_pack_write(entries);
    orvane_asset_pack bad{};
    ASSERT_EQ(orvane_asset_pack_open(bytes.data(), bytes.size(), &bad), 0);

    director a = make();
    // A race that has run for five frames and has a lap recorded gives the failed call state it
    // could disturb.
    ASSERT_EQ(route_audio_begin_race(a.get(), 1, 4, 1), 1);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(route_audio_submit_frame(a.get()), 1);
    a->lap.last_lap = 2;
    // The session's pack is swapped before the snapshot, so the swap itself is not counted as a
    // change. `a` is declared after `bad` and is therefore destroyed first.
    a->session.pack = &bad;
    const std::vector<uint8_t> before = bytes_of(*a);
    ::testing::internal::CaptureStderr();
    // The message must name the race asked for, course 2 with character 5, while the director
    // keeps the race on course 1.
    EXPECT_EQ(route_audio_begin_race(a.get(), 2, 5, 0), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "route audio begin race failed: course=2 character=5 class=0: finish sound rules\n");
    EXPECT_TRUE(before == bytes_of(*a));
}

TEST_F(RouteAudio, RestartAndReturnToMenu) {
    director a = make();
    ASSERT_EQ(route_audio_begin_race(a.get(), 3, 2, 1), 1);
    ASSERT_EQ(route_audio_cue(a.get(), MENUS_PACK_SONG_PCM_LOOP), 1);
    // Marks left by a race under way: restart must clear them but keep the course.
    a->lap_cues = 3;
    a->paused = 1;
    ASSERT_EQ(route_audio_restart(a.get()), 1);
    EXPECT_EQ(a->course, 3u);
    EXPECT_EQ(a->lap_cues, 0u);
    EXPECT_EQ(a->paused, 0u);
    EXPECT_FALSE(a->session.players[2].active) << "restart stops every player";

    seen.clear();
    ASSERT_EQ(route_audio_return_menu(a.get()), 1);
    EXPECT_EQ(a->course, 0u);
    EXPECT_EQ(a->timeline.active, 0);
    // The menu song goes out as an ordinary play of song 2 at the current tick, and the session
    // puts it on player 2.
    expect_commands({{1, 255, 2, 0}}, a->session.frame_counter);
    EXPECT_EQ(a->session.players[2].song, 2);
    // Without a race a restart has no course to begin.
    ::testing::internal::CaptureStderr();
    // Returning to the menu set the course to 0, so restart answers 0.
    EXPECT_EQ(route_audio_restart(a.get()), 0);
    ::testing::internal::GetCapturedStderr();
}

TEST_F(RouteAudio, HornPlaysOnlyInARunningUnpausedRace) {
    director a = make();
    a->driver_flags = 1;
    // The flag alone is not enough. With no race the call still answers 1, because having nothing
    // to play is not an error.
    EXPECT_EQ(route_audio_horn(a.get()), 1);
    EXPECT_TRUE(seen.empty()) << "no race";
    ASSERT_EQ(route_audio_begin_race(a.get(), 1, 4, 0), 1);
    // Set again after begin race, so the check does not depend on what begin race does with the
    // flags.
    a->driver_flags = 1;
    EXPECT_EQ(route_audio_horn(a.get()), 1);
    expect_commands({{1, 255, 213, 0}}, 0);  // character 4's horn song
    seen.clear();
    // With 0x20 set and bit 0 clear no horn is sent; the next step sets bit 0 again and shows that
    // the pause alone also holds it back.
    a->driver_flags = 0x20;
    EXPECT_EQ(route_audio_horn(a.get()), 1);
    a->driver_flags = 1;
    a->paused = 1;
    EXPECT_EQ(route_audio_horn(a.get()), 1);
    EXPECT_TRUE(seen.empty());
}

TEST_F(RouteAudio, EngineApplySendsItsCommandsInOrder) {
    director a = make();
    ASSERT_EQ(route_audio_begin_race(a.get(), 1, 2, 0), 1);
    // Each field filled here asks for one command, and the list below fixes their order: stops
    // first, then volume and pitch, then the two songs.
    orvane_engine_audio_out out{};
    out.stop_engine = 1;
    out.stop_player5 = 1;
    out.set_volume_and_pitch = 1;
    out.volume = 99;
    out.second_value = 0xF000;
    out.second_song = 138;
    out.song = 161;
    // The tick comes from the caller: 40 is stamped although the frame counter is still 0.
    ASSERT_EQ(route_audio_engine_apply(a.get(), 40, &out), 1);
    // Character 2's song C is 27 on player 3; 161 plays on its default player 161 % 11 = 7.
    expect_commands({{2, 3, 0, 0}, {2, 5, 0, 0}, {6, 3, 99, 0}, {7, 3, 0xF000, 0}, {1, 255, 138, 0}, {1, 7, 161, 0}},
                    40);
    seen.clear();
    // A zeroed record asks for nothing. Song 0 means no song, just as unset flags mean no stop and
    // no volume change.
    const orvane_engine_audio_out nothing{};
    EXPECT_EQ(route_audio_engine_apply(a.get(), 41, &nothing), 1);
    EXPECT_TRUE(seen.empty());

    // A song without a usable default player is left out with its line; nothing is sent.
    out = orvane_engine_audio_out{};
    out.song = 0x8000 | 77;  // no such second-game sequence
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(route_audio_engine_apply(a.get(), 42, &out), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "sound 32845 cannot be played; it stays silent\n");
    // The missing song is caught before the session sees it, so the session does not fall into its
    // lasting error state.
    EXPECT_TRUE(seen.empty());
}

TEST_F(RouteAudio, RebindFailureKeepsTheOldSession) {
    director a = make();
    ASSERT_EQ(route_audio_begin_race(a.get(), 1, 1, 0), 1);
    ASSERT_EQ(route_audio_cue(a.get(), MENUS_PACK_SONG_TONE), 1);
    const std::unique_ptr<fixture_pack_file> silent = fixture_pack_build();  // no audio tuning
    ASSERT_EQ(silent->status, 0);
    // The session holds a race and a playing song at this point, so a rebind that reset it before
    // finding the new pack unusable would change these bytes.
    const std::vector<uint8_t> before = bytes_of(a->session);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(route_audio_rebind_pack(a.get(), &silent->view), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "3D audio course=1 mode=mesh tick=0: invalid audio player/tuning profile\n");
    EXPECT_TRUE(before == bytes_of(a->session));
    EXPECT_EQ(a->course, 1u);

    // A good pack replaces the session; the copy works on its own tuning.
    a->course3d.mode_3d = 1;
    ASSERT_EQ(route_audio_rebind_pack(a.get(), &pack->view), 1);
    EXPECT_EQ(a->course, 0u);
    EXPECT_EQ(a->course3d.mode_3d, 0);
    // The players' tuning pointers refer to the tuning inside the same session record. After a
    // session is copied they must point into the copy, or they would keep reading the tuning of
    // the one it came from.
    EXPECT_EQ(a->session.pcm.tuning, a->session.tuning.frequency);
    EXPECT_EQ(a->session.psg.tuning, &a->session.tuning);
    EXPECT_FALSE(a->session.players[0].active);
    ASSERT_EQ(route_audio_cue(a.get(), MENUS_PACK_SONG_TONE), 1);
    EXPECT_EQ(route_audio_submit_frame(a.get()), 1);
}

TEST_F(RouteAudio, RenderFailurePrintsAndQueuesNothing) {
    director a = make();
    ASSERT_EQ(orvane_sdl_audio_queue_open(&a->output), 0u);
    ASSERT_EQ(route_audio_submit_frame(a.get()), 1);
    EXPECT_EQ(a->output.submitted, 1u);
    // The error is forced by writing the status, after one good frame has brought the counter to
    // 1; hence frame=1 in the message.
    a->session.status = ORVANE_AUDIO_SESSION_RENDER_ERROR;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(route_audio_submit_frame(a.get()), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "route audio render failed: frame=1 status=render error\n");
    // A frame that failed to render is neither submitted nor counted as dropped.
    EXPECT_EQ(a->output.submitted, 1u);
    EXPECT_EQ(a->output.dropped, 0u);
}

TEST_F(RouteAudio, RenderFailureNamesTheFailingThirdGameSequence) {
    director a = make();
    // Sent to player 4 by number, so the test knows which sequence record to mark as failed.
    ASSERT_EQ(route_audio_apply(a.get(), 0, ORVANE_AUDIO_OP_PLAY, 4, MENUS_PACK_SONG_T7Q), 1);
    // A second song of another kind is loaded beside it; the message must still hold one detail
    // line, for the failed sequence.
    ASSERT_EQ(route_audio_cue(a.get(), MENUS_PACK_SONG_SQUARE_2ND), 1);
    a->session.t7q[4].status = ORVANE_T7Q_BAD_COMMAND;
    // Printed in lower-case hex, so 0x2A reads 0x2a in the expected text.
    a->session.t7q[4].error_position = 0x2A;
    a->session.status = ORVANE_AUDIO_SESSION_RENDER_ERROR;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(route_audio_submit_frame(a.get()), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "route audio render failed: frame=0 status=render error\n"
              "  T7Q song 0x4001 on player 4: bad command at sequence offset 0x2a\n");
}

TEST_F(RouteAudio, FullOrPausedQueueStillSucceeds) {
    director a = make();
    ASSERT_EQ(orvane_sdl_audio_queue_open(&a->output), 0u);
    // With the device paused nothing drains the queue, so the counts depend on the number of
    // frames and not on timing.
    ASSERT_TRUE(SDL_PauseAudioDevice(a->output.device));  // hold the queue still
    uint32_t drops = 0;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(route_audio_submit_frame(a.get()), 1);
        drops = a->output.dropped;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // At 10512 Hz an eighth of a second is 1314 pairs. Seven frames of 176 hold 1232; an eighth
    // frame would make 1408, so the other five of the twelve are dropped.
    EXPECT_EQ(a->output.submitted, 7u) << "7 frames fill the eighth of a second";
    EXPECT_EQ(drops, 5u);
    // A queue the shell paused discards frames; the tick still succeeds.
    orvane_sdl_audio_queue_pause(&a->output, 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(route_audio_submit_frame(a.get()), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(RouteAudio, UnopenedOutputRendersAndCapturesSilently) {
    const std::string path = (dir / "race.wav").string();
    setenv("TOVA_AUDIO_CAPTURE", path.c_str(), 1);
    director a = make();
    ASSERT_EQ(route_audio_begin_race(a.get(), 1, 1, 0), 1);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // The output was never opened, yet frames must still render and reach the capture. The summary
    // line is printed when a capture ends, so stdout stays empty here.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(route_audio_submit_frame(a.get()), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(a->session.frame_counter, 10u);
    EXPECT_EQ(a->capture_frames, 10u);
    EXPECT_EQ(a->output.submitted, 0u);
}

TEST_F(RouteAudio, CaptureOfARaceIsSixHundredFrames) {
    const std::string path = (dir / "race.wav").string();
    setenv("TOVA_AUDIO_CAPTURE", path.c_str(), 1);
    director a = make();
    ASSERT_EQ(orvane_sdl_audio_queue_open(&a->output), 0u);
    // Before a race no capture is tried.
    ASSERT_EQ(route_audio_submit_frame(a.get()), 1);
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_EQ(route_audio_begin_race(a.get(), 1, 1, 0), 1);
    ASSERT_EQ(route_audio_cue(a.get(), MENUS_PACK_SONG_TONE), 1);
    ::testing::internal::CaptureStdout();
    // The capture ends by itself at the 600th frame and prints its line inside this loop. The
    // following 20 frames must neither print nor lengthen the file.
    for (int i = 0; i < 600; ++i) ASSERT_EQ(route_audio_submit_frame(a.get()), 1) << i;
    const std::string line = ::testing::internal::GetCapturedStdout();
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 20; ++i) ASSERT_EQ(route_audio_submit_frame(a.get()), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "the capture is over";

    const std::vector<uint8_t> file = read_file(path);
    // Each frame is 176 pairs of 4 bytes, or 704 bytes; 600 of them make 422400, and the header
    // adds 44.
    ASSERT_EQ(file.size(), 422444u);
    // Little-endian fields: the rate 0x2910 is 10512, the byte rate 0xA440 is 42048 (10512 * 4),
    // and the RIFF size is the data size plus 36.
    const uint8_t header[44] = {'R', 'I', 'F', 'F', 0x24, 0x72, 0x06, 0x00, 'W', 'A', 'V', 'E', 'f', 'm', 't',
                                ' ', 16, 0, 0, 0, 1, 0, 2, 0, 0x10, 0x29, 0, 0, 0x40, 0xA4,
                                0, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 0x00, 0x72, 0x06, 0x00};
    EXPECT_EQ(std::memcmp(file.data(), header, 44), 0);
    EXPECT_EQ(orvane_le32(file.data() + 4), 422436u);
    EXPECT_EQ(orvane_le32(file.data() + 40), 422400u);
    // Worked out from the file over both channels, so the printed peak is checked against what was
    // really written.
    uint32_t peak = 0;
    for (size_t i = 44; i < file.size(); i += 2) {
        const int32_t v = static_cast<int16_t>(orvane_le16(file.data() + i));
        peak = std::max<uint32_t>(peak, static_cast<uint32_t>(v < 0 ? -v : v));
    }
    EXPECT_GT(peak, 0u) << "the tone sounds";
    EXPECT_EQ(line, "Race audio capture: frames=600 rate=10512 stereo16 peak=" + std::to_string(peak) + "\n");
    EXPECT_EQ(route_audio_capture_close(a.get()), 1);
}

TEST_F(RouteAudio, ReturnToMenuFinalisesAndASecondRaceWritesNothing) {
    const std::string path = (dir / "race.wav").string();
    setenv("TOVA_AUDIO_CAPTURE", path.c_str(), 1);
    director a = make();
    ASSERT_EQ(route_audio_begin_race(a.get(), 1, 1, 0), 1);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(route_audio_submit_frame(a.get()), 1);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(route_audio_return_menu(a.get()), 1);
    // No song was cued in this race, so the peak is 0. The frame count is 100 because leaving the
    // race closes the capture early.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Race audio capture: frames=100 rate=10512 stereo16 peak=0\n");
    std::vector<uint8_t> file = read_file(path);
    ASSERT_EQ(file.size(), 70444u);
    // 100 frames of 704 bytes: the data size in the header must match the shorter length.
    EXPECT_EQ(orvane_le32(file.data() + 40), 70400u);
    EXPECT_EQ(route_audio_capture_close(a.get()), 1) << "nothing open";

    // Removing the first file makes a second capture visible, as it would create the path again.
    std::filesystem::remove(path);
    ASSERT_EQ(route_audio_begin_race(a.get(), 2, 1, 0), 1);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(route_audio_submit_frame(a.get()), 1);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(RouteAudio, PausedRaceFramesAreNotCaptured) {
    const std::string path = (dir / "race.wav").string();
    setenv("TOVA_AUDIO_CAPTURE", path.c_str(), 1);
    director a = make();
    ASSERT_EQ(route_audio_begin_race(a.get(), 1, 1, 0), 1);
    ASSERT_EQ(route_audio_set_paused(a.get(), 1), 1);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(route_audio_submit_frame(a.get()), 1);
    // Frames of a paused race do not even try to open the capture, so the one attempt is still
    // available after the resume.
    EXPECT_EQ(a->capture_tried, 0);
    ASSERT_EQ(route_audio_set_paused(a.get(), 0), 1);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(route_audio_submit_frame(a.get()), 1);
    // Ten frames were submitted, but just the five after the resume are counted.
    EXPECT_EQ(a->capture_frames, 5u);
}

TEST_F(RouteAudio, UnwritableCapturePathFailsTheFrameOnce) {
    // The parent directory does not exist, so opening the file fails.
    const std::string path = (dir / "missing" / "race.wav").string();
    setenv("TOVA_AUDIO_CAPTURE", path.c_str(), 1);
    director a = make();
    ASSERT_EQ(orvane_sdl_audio_queue_open(&a->output), 0u);
    ASSERT_EQ(route_audio_begin_race(a.get(), 1, 1, 0), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(route_audio_submit_frame(a.get()), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Race audio capture open failed: " + path + "\n");
    EXPECT_EQ(a->output.submitted, 0u) << "the frame is not queued";
    // After the failed attempt the director runs on without a capture, so a bad path costs one
    // frame and not the whole race.
    EXPECT_EQ(route_audio_submit_frame(a.get()), 1) << "the capture is tried once";
    EXPECT_EQ(a->capture_file, nullptr);
}

}  // namespace
