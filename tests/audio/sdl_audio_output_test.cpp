/*
 * Exercises the SDL audio queue through opening, submitting, pausing and closing, on SDL's dummy
 * driver so that no sound hardware is needed. The fixture requires the audio subsystem to be down
 * before and after each of its tests, which makes a missing or surplus shutdown visible. Status
 * codes carry the outcome of each call, and the queue's counters and SDL's own backlog figure are
 * checked against them. A closed queue, or one that failed to open, must be zero in every byte.
 */
#include "audio/sdl_audio_output.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Compares raw bytes rather than fields, so a field added to the queue later is covered without
// touching this helper.
bool all_zero(const orvane_sdl_audio_queue& q) {
    const auto* p = reinterpret_cast<const uint8_t*>(&q);
    for (size_t i = 0; i < sizeof q; ++i)
        if (p[i] != 0) return false;
    return true;
}

class SdlAudioOutput : public ::testing::Test {
protected:
    void SetUp() override {
        // Every SDL test runs on the dummy driver, whatever the environment says.
        SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
        ASSERT_EQ(SDL_WasInit(SDL_INIT_AUDIO) & SDL_INIT_AUDIO, 0u);
    }
    void TearDown() override { EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO) & SDL_INIT_AUDIO, 0u); }
};

TEST_F(SdlAudioOutput, OpenSubmitDropPauseClose) {
    orvane_sdl_audio_queue q;
    // Filling the struct with junk shows that opening does not depend on the caller having zeroed
    // it.
    std::memset(&q, 0x5A, sizeof q);
    ASSERT_EQ(orvane_sdl_audio_queue_open(&q), 0u);
    // A frame is 352 samples of 16 bits, 704 bytes, the size of the array submitted below.
    EXPECT_EQ(q.capacity, 5256u);
    EXPECT_EQ(q.frame_size, 704u);
    EXPECT_EQ(q.owns_audio, 1);
    EXPECT_NE(q.stream, nullptr);
    EXPECT_NE(q.device, 0u);

    int16_t frame[352] = {};
    for (int i = 0; i < 352; ++i) frame[i] = static_cast<int16_t>(i * 37);
    // The device is held still through SDL so that the queue keeps what it is given.
    ASSERT_TRUE(SDL_PauseAudioDevice(q.device));
    const std::vector<uint8_t> filler(4556, 0);
    struct fill_case {
        int queued;
        uint32_t expected;
    };
    // The stream's input is reformatted to single bytes so that odd backlogs can be made.
    const SDL_AudioSpec bytes_spec{SDL_AUDIO_U8, 1, 10512};
    const SDL_AudioSpec frame_spec{SDL_AUDIO_S16LE, 2, 10512};
    // The limit is inclusive: 4552 + 704 = 5256 just fits the capacity, while 4553 + 704 = 5257 is
    // one byte over and the frame is dropped with status 6. The empty case runs last so that
    // exactly one frame is left queued for the check after the loop.
    for (const fill_case c : {fill_case{4552, 0u}, fill_case{4553, 6u}, fill_case{0, 0u}}) {
        SCOPED_TRACE(c.queued);
        ASSERT_TRUE(SDL_ClearAudioStream(q.stream));
        ASSERT_TRUE(SDL_SetAudioStreamFormat(q.stream, &bytes_spec, nullptr));
        if (c.queued > 0) {
            ASSERT_TRUE(SDL_PutAudioStreamData(q.stream, filler.data(), c.queued));
        }
        ASSERT_EQ(SDL_GetAudioStreamQueued(q.stream), c.queued);
        // The real frame format is put back only in the last case, and the rest of the test then
        // runs with it.
        if (c.queued == 0) {
            ASSERT_TRUE(SDL_SetAudioStreamFormat(q.stream, &frame_spec, nullptr));
        }
        const uint32_t submitted = q.submitted, dropped = q.dropped;
        EXPECT_EQ(orvane_sdl_audio_queue_submit(&q, frame), c.expected);
        // A frame counts as either submitted or dropped, never both.
        EXPECT_EQ(q.submitted, submitted + (c.expected == 0 ? 1 : 0));
        EXPECT_EQ(q.dropped, dropped + (c.expected == 6 ? 1 : 0));
    }
    EXPECT_EQ(SDL_GetAudioStreamQueued(q.stream), 704);

    // The queue's own pause clears the backlog and refuses frames until resumed.
    orvane_sdl_audio_queue_pause(&q, 1);
    EXPECT_EQ(q.paused, 1);
    EXPECT_EQ(SDL_GetAudioStreamQueued(q.stream), 0);
    EXPECT_EQ(orvane_sdl_audio_queue_submit(&q, frame), 5u);
    EXPECT_EQ(SDL_GetAudioStreamQueued(q.stream), 0);
    orvane_sdl_audio_queue_pause(&q, 0);
    EXPECT_EQ(q.paused, 0);
    EXPECT_EQ(orvane_sdl_audio_queue_submit(&q, frame), 0u);

    // A null frame and a null queue both give status 1, invalid argument.
    EXPECT_EQ(orvane_sdl_audio_queue_submit(&q, nullptr), 1u);
    EXPECT_EQ(orvane_sdl_audio_queue_submit(nullptr, frame), 1u);
    orvane_sdl_audio_queue_close(&q);
    EXPECT_TRUE(all_zero(q));
}

TEST_F(SdlAudioOutput, CloseQuitsAudioOnlyWhenTheQueueStartedIt) {
    orvane_sdl_audio_queue never{};
    orvane_sdl_audio_queue_close(&never);  // never opened: harmless
    orvane_sdl_audio_queue_close(nullptr);

    // The test takes its own reference on the subsystem first, so the queue finds audio already
    // running and must not claim ownership. Closing the queue has to leave that reference alone,
    // and the test releases it at the end to satisfy TearDown.
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO));
    orvane_sdl_audio_queue q{};
    ASSERT_EQ(orvane_sdl_audio_queue_open(&q), 0u);
    EXPECT_EQ(q.owns_audio, 0);
    orvane_sdl_audio_queue_close(&q);
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO) & SDL_INIT_AUDIO, 0u);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

TEST_F(SdlAudioOutput, UnknownDriverFailsCleanly) {
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "no-such-driver", SDL_HINT_OVERRIDE);
    orvane_sdl_audio_queue q;
    // The junk pattern proves that a failed open clears the struct itself, which is what lets the
    // later calls run on it without a stream.
    std::memset(&q, 0x77, sizeof q);
    EXPECT_EQ(orvane_sdl_audio_queue_open(&q), 2u);
    EXPECT_STREQ(orvane_sdl_audio_status_name(2), "init failed");
    EXPECT_TRUE(all_zero(q));
    int16_t frame[352] = {};
    EXPECT_EQ(orvane_sdl_audio_queue_submit(&q, frame), 1u);
    // A pause without a stream opens nothing; it is only kept for a device that comes later.
    orvane_sdl_audio_queue_pause(&q, 1);
    EXPECT_EQ(q.stream, nullptr);
    EXPECT_EQ(q.paused, 1);
    // Resuming clears the only field the pause had set, so the struct is all zero again.
    orvane_sdl_audio_queue_pause(&q, 0);
    EXPECT_TRUE(all_zero(q));
    orvane_sdl_audio_queue_close(&q);
    EXPECT_TRUE(all_zero(q));
    // The hint is global to the process, so the dummy driver is restored for whatever runs next.
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
}

// The array index is the status code; 7 is the first value past the known ones and gets the
// fallback name.
TEST(SdlAudioStatus, Names) {
    const char* names[] = {"ok", "invalid argument", "init failed", "open failed", "queue failed", "paused", "dropped"};
    for (uint32_t i = 0; i < 7; ++i) EXPECT_STREQ(orvane_sdl_audio_status_name(i), names[i]);
    EXPECT_STREQ(orvane_sdl_audio_status_name(7), "unknown status");
    EXPECT_EQ(orvane_sdl_audio_queue_open(nullptr), 1u);
}

}  // namespace
