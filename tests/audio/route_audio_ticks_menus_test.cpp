// A race tick of the audio director allocates nothing: songs of all three kinds playing, the
// engine steps and their commands, the race cues, a capture being written and frames queued.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "audio/route_audio.h"
#include "support/allocation_counter.h"
#include "support/fixture_pack.h"
#include "support/menus_pack.h"

namespace {

TEST(RouteAudioTicks, RaceTicksAllocateNothing) {
    // Override priority beats the environment, and the hint has to be set before the queue opens
    // the audio device.
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
    ASSERT_NE(menus_pack_path(), nullptr) << "TOVA_MENUS_PACK is not set";
    const std::unique_ptr<fixture_pack_file> pack = fixture_pack_load(menus_pack_path());
    ASSERT_EQ(pack->status, 0);
    // The process id in the name keeps test processes running at the same time from writing to one
    // file.
    const std::string capture =
        (std::filesystem::temp_directory_path() / ("route_audio_ticks_" + std::to_string(::getpid()) + ".wav"))
            .string();
    // The variable has to be set before the first submitted frame, since that frame opens the
    // capture; doing both ahead of the counter keeps the opening cost out of the measurement.
    setenv("TOVA_AUDIO_CAPTURE", capture.c_str(), 1);

    route_audio* a = static_cast<route_audio*>(std::calloc(1, sizeof(route_audio)));
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(orvane_audio_session_init(&a->session, &pack->view), 0u);
    ASSERT_EQ(orvane_sdl_audio_queue_open(&a->output), 0u);
    ASSERT_EQ(route_audio_begin_race(a, 1, 2, 1), 1);
    ASSERT_EQ(route_audio_submit_frame(a), 1);  // opens the capture

    orvane_driver_audio_block block{};
    block.control_word = 0x8000;
    block.speed = 0x200000;
    const orvane_engine_rev_group* group = &a->engine_rules.rev_groups[a->engine_class];
    ::testing::internal::CaptureStdout();
    // Counting starts after the stdout capture is set up, and inside the window results are only
    // gathered in ok, so the test framework's own allocations do not disturb the count.
    allocation_count_begin();
    bool ok = route_audio_cue(a, MENUS_PACK_SONG_PCM_LOOP) && route_audio_cue(a, MENUS_PACK_SONG_SQUARE_2ND) &&
              route_audio_apply(a, a->session.frame_counter, ORVANE_AUDIO_OP_PLAY, 4, MENUS_PACK_SONG_T7Q) &&
              route_audio_cue(a, MENUS_PACK_SONG_T7Q_EFFECT | 5);
    for (uint32_t tick = 0; tick < 240 && ok; ++tick) {
        // One timeline step fills at most these two cues and returns how many are valid.
        orvane_audio_cue cues[2];
        const int n = orvane_race_audio_timeline_step(&a->timeline, 0x200, cues);
        for (int i = 0; i < n && ok; ++i)
            ok = route_audio_apply(a, a->session.frame_counter, ORVANE_AUDIO_OP_PLAY, cues[i].player, cues[i].song);
        // The control tick updates the engine state first; the audio control then derives commands
        // from that state into out, which is applied to the session before the frame is submitted.
        orvane_engine_control_race_tick(&a->engine, group, &block);
        orvane_engine_audio_out out{};
        // The character number is one-based in the director and zero-based here.
        orvane_engine_audio_control(&a->engine, &a->engine_rules, a->character - 1, &block, 0, 1, &out);
        ok = ok && route_audio_engine_apply(a, a->session.frame_counter, &out) && route_audio_horn(a) &&
             route_audio_submit_frame(a);
        // Pausing and resuming within one tick puts both paths inside the counted window without
        // losing later frames.
        if (tick == 120) ok = ok && route_audio_set_paused(a, 1) && route_audio_set_paused(a, 0);
    }
    // The count is read before the captured text is fetched, because that builds a string.
    const uint64_t allocations = allocation_count_end();
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(a->session.status, 0u);
    // With 240 ticks submitted, more than 200 captured frames show that the capture really was
    // running while nothing was allocated.
    EXPECT_GT(a->capture_frames, 200u);

    // The capture and the queue are closed while the state that holds them still exists; the file
    // is removed last.
    route_audio_capture_close(a);
    orvane_sdl_audio_queue_close(&a->output);
    std::free(a);
    unsetenv("TOVA_AUDIO_CAPTURE");
    std::filesystem::remove(capture);
}

}  // namespace
