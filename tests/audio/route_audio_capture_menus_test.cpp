// What the director's WAV capture holds for songs of menus.pack: the second game's square at its
// pitch, a silent song as zeros, and a fade that only ever falls and ends in silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "audio/route_audio.h"
#include "base/payload_bytes.h"
#include "support/fixture_pack.h"
#include "support/menus_pack.h"

namespace {

// Left and right samples count separately here, so frame f of an interleaved capture begins at
// index f * kFrameSamples.
constexpr uint32_t kFrameSamples = 2 * ORVANE_AUDIO_FRAME_PAIRS;

class RouteAudioCapture : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = menus_pack_path();
        ASSERT_NE(path, nullptr) << "TOVA_MENUS_PACK is not set";
        pack = fixture_pack_load(path);
        ASSERT_EQ(pack->status, 0);
        file = (std::filesystem::temp_directory_path() /
                ("route_audio_capture_" + std::to_string(::getpid()) + ".wav"))
                   .string();
        // Set before a director exists, because the path has to be in place when the race's first
        // frame is submitted. TearDown unsets it so that later tests in this process do not
        // capture.
        setenv("TOVA_AUDIO_CAPTURE", file.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TOVA_AUDIO_CAPTURE");
        std::filesystem::remove(file);
    }

    // Begins a race on course 1, runs `before` and then renders `frames` captured frames, calling
    // `at` before each; returns the captured samples (left, right interleaved).
    std::vector<int16_t> capture(uint32_t frames, const std::function<void(route_audio&)>& before,
                                 const std::function<void(route_audio&, uint32_t)>& at = {}) {
        // Zero-filled memory is the director's starting state. The checks below are EXPECT because
        // ASSERT returns without a value, which a function returning a vector cannot do.
        route_audio* a = static_cast<route_audio*>(std::calloc(1, sizeof(route_audio)));
        EXPECT_EQ(orvane_audio_session_init(&a->session, &pack->view), 0u);
        EXPECT_EQ(route_audio_begin_race(a, 1, 1, 0), 1);
        before(*a);
        ::testing::internal::CaptureStdout();
        for (uint32_t f = 0; f < frames; ++f) {
            // Runs ahead of the submit, so a command stamped with the current frame counter is in
            // place before frame f renders. An empty `at` is skipped.
            if (at) at(*a, f);
            EXPECT_EQ(route_audio_submit_frame(a), 1);
        }
        // Closing has to come before the read below, so that the WAV is complete on disk.
        EXPECT_EQ(route_audio_capture_close(a), 1);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(a->session.status, 0u);
        std::free(a);

        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.size(), 44 + frames * ORVANE_SDL_AUDIO_FRAME_SIZE);
        std::vector<int16_t> samples;
        for (size_t i = 44; i + 1 < bytes.size(); i += 2) samples.push_back(int16_t(orvane_le16(bytes.data() + i)));
        return samples;
    }

    std::unique_ptr<fixture_pack_file> pack;
    std::string file;
};

TEST_F(RouteAudioCapture, SecondGameSquareChangesSignAtItsPitch) {
    const std::vector<int16_t> s =
        capture(30, [](route_audio& a) { ASSERT_EQ(route_audio_cue(&a, MENUS_PACK_SONG_SQUARE_2ND), 1); });
    // Sign changes of the left channel; 440 Hz at 10512 Hz gives one every 10512 / 880 samples.
    std::vector<size_t> changes;
    // Steps over left samples; i / 2 turns the array index into a pair index. Zero counts as
    // non-negative, so leading silence adds no change.
    for (size_t i = 2; i < s.size(); i += 2)
        if ((s[i - 2] < 0) != (s[i] < 0)) changes.push_back(i / 2);
    // Keeps the gap loop from passing on a silent capture, where it would have nothing to check.
    // 30 frames of 176 pairs are 5280 samples, or about 440 changes.
    ASSERT_GT(changes.size(), 400u);
    for (size_t k = 1; k < changes.size(); ++k) {
        SCOPED_TRACE(changes[k]);
        const size_t gap = changes[k] - changes[k - 1];
        // 10512 / 880 = 11.95: gaps of 11 to 13 are within one sample.
        EXPECT_GE(gap * 880, 10512u - 880u);
        // In whole samples the two bounds, 9632 and 11392, admit gaps of 11 (9680) and 12 (10560).
        EXPECT_LE(gap * 880, 10512u + 880u);
    }
}

TEST_F(RouteAudioCapture, SilentSongIsAllZero) {
    const std::vector<int16_t> s = capture(20, [](route_audio& a) { ASSERT_EQ(route_audio_cue(&a, 10), 1); });
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](int16_t v) { return v == 0; }));
}

TEST_F(RouteAudioCapture, FadedPcmNoteNeverRisesAndEndsAtFrame32) {
    const uint8_t player = menus_pack_song_player(MENUS_PACK_SONG_PCM_LOOP);
    const std::vector<int16_t> s = capture(
        48, [](route_audio& a) { ASSERT_EQ(route_audio_cue(&a, MENUS_PACK_SONG_PCM_LOOP), 1); },
        [player](route_audio& a, uint32_t f) {
            // The fade is sent once, before frame 0 renders, so frame 0 already belongs to the
            // fade.
            if (f == 0) { ASSERT_EQ(route_audio_apply(&a, a.session.frame_counter, ORVANE_AUDIO_OP_FADE, player, 2), 1); }
        });
    // Starts at the largest value so that frame 0 passes the falling check; the f == 0 test
    // separately requires some sound to fade.
    uint32_t last = UINT32_MAX;
    for (uint32_t f = 0; f < 48; ++f) {
        SCOPED_TRACE(f);
        uint32_t peak = 0;
        for (uint32_t i = 0; i < kFrameSamples; ++i) {
            const int32_t v = s[f * kFrameSamples + i];
            peak = std::max<uint32_t>(peak, uint32_t(v < 0 ? -v : v));
        }
        if (f == 0) { EXPECT_GT(peak, 0u); }
        EXPECT_LE(peak, last);
        // Index 31 is the 32nd frame; from there silence must hold through index 47.
        if (f >= 31) { EXPECT_EQ(peak, 0u); }
        last = peak;
    }
}

}  // namespace
