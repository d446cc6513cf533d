// The director's play mapping through a 3D course's sound set: a stock song the set maps is
// replaced (or silenced), an unmapped one is kept with a line, the lap cue has its own key, and a
// tempo change on the music player takes the set's fast tempo. Outside 3D mode nothing changes.
#include "audio/route_audio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pack/asset_pack.h"
#include "pack/sound_sets.h"
#include "support/audio3d_pack.h"

namespace {

// Holds a copy of each non-null command that reached the session, in call order. The wrapper below
// appends to it and the fixture constructor empties it, so a test reads only what it caused
// itself.
std::vector<orvane_audio_command> seen;

}  // namespace

extern "C" {
// These names follow the linker's wrap option: calls to the mangled function land in the __wrap_
// version, and __real_ resolves to the original. The mangled name encodes the parameter types, so
// changing the session function's signature means changing both names here. C linkage keeps the
// compiler from mangling them a second time.
uint32_t __real__Z26orvane_audio_session_applyP20orvane_audio_sessionPK20orvane_audio_command(
    orvane_audio_session* session, const orvane_audio_command* command);
uint32_t __wrap__Z26orvane_audio_session_applyP20orvane_audio_sessionPK20orvane_audio_command(
    orvane_audio_session* session, const orvane_audio_command* command) {
    // A null command cannot be copied, so it goes unrecorded but is still forwarded, and the
    // caller sees the real result.
    if (command != nullptr) seen.push_back(*command);
    return __real__Z26orvane_audio_session_applyP20orvane_audio_sessionPK20orvane_audio_command(session, command);
}
}

namespace {

// Builds a director in 3D mode over an in-memory pack. The bytes are declared before the pack view
// and the audio state, so they are destroyed last. The state comes from calloc, hence all fields
// not set below are zero and the deleter is std::free.
struct fixture {
    std::vector<uint8_t> bytes = raw_pack_write(audio3d_entries());
    orvane_asset_pack pack{};
    std::unique_ptr<route_audio, decltype(&std::free)> audio{static_cast<route_audio*>(std::calloc(1, sizeof(route_audio))),
                                                             &std::free};

    fixture() {
        EXPECT_EQ(orvane_asset_pack_open(bytes.data(), bytes.size(), &pack), 0);
        EXPECT_EQ(orvane_audio_session_init(&audio->session, &pack), 0u);
        route_audio_course3d& c = audio->course3d;
        c.mode_3d = 1;
        c.sound_set = 1;
        c.fast_tempo = 300;
        EXPECT_EQ(orvane_sound_set_find(&pack, AUDIO3D_SET, &c.set), 1);
        // The course number appears in the printed lines, and the lap song is what makes stock
        // song 112 count as the lap cue.
        audio->course = 101;
        audio->finish_rules.lap_song = 112;
        // Clearing comes last, so commands sent while setting up are not counted.
        seen.clear();
    }
};

TEST(RouteAudioSoundSet, PlaysAreMappedThroughTheSetInThreeDModeOnly) {
    struct play_case {
        const char* name;
        uint8_t mode_3d;
        uint16_t song;
        std::vector<uint16_t> played;  // arguments of the play commands that reach the session
        const char* line;              // printed on stdout, or null
    };
    // Song 101 maps to 0, which prints a line but sends no play command. Song 112 goes through the
    // lap key and comes out as 301, while 19 comes out as 302.
    const play_case cases[] = {
        {"silenced stock song", 1, 101, {}, "3D sound-set cue: course=101 stock=101 song=0 player=3\n"},
        {"unmapped stock song", 1, 3, {3}, "3D stock song kept: course=101 song=3 player=255\n"},
        {"lap cue through key 0xFF07", 1, 112, {AUDIO3D_LAP_CUE}, "stock=112 song=301"},
        {"final lap song mapped", 1, 19, {AUDIO3D_FINAL_LAP}, "stock=19 song=302"},
        {"3D flag 0 maps nothing", 0, 101, {101}, nullptr},
        {"other games' songs pass", 1, AUDIO3D_SET_ENGINE, {AUDIO3D_SET_ENGINE}, nullptr},
    };
    for (const play_case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture f;
        f.audio->course3d.mode_3d = c.mode_3d;
        testing::internal::CaptureStdout();
        // A silenced song still returns 1: silence is a handled cue, not a failure.
        EXPECT_EQ(route_audio_cue(f.audio.get(), c.song), 1);
        const std::string out = testing::internal::GetCapturedStdout();
        std::vector<uint16_t> played;
        for (const orvane_audio_command& cmd : seen) played.push_back(cmd.argument);
        EXPECT_EQ(played, c.played);
        if (c.line != nullptr) {
            // Only a fragment of the output has to match here, whereas a case without a line
            // demands completely empty output.
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, "");
        }
    }
}

TEST(RouteAudioSoundSet, MappedDefaultPlayerIsTheStockSongs) {
    fixture f;
    testing::internal::CaptureStdout();
    EXPECT_EQ(route_audio_cue(f.audio.get(), 19), 1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].player, audio3d_song_player(19)) << "the stock song's player, not the mapped song's";
}

TEST(RouteAudioSoundSet, FastTempoReplacesNonNormalTempoOnTheMusicPlayer) {
    struct tempo_case {
        uint8_t mode_3d;
        uint32_t fast;
        uint8_t player;
        uint16_t tempo;
        uint16_t sent;
    };
    // Tempo 256 is the normal one and passes unchanged, as does any tempo on player 1 or with a
    // fast tempo of 0. In the last row 0x10000 | 290 is wider than the 16-bit argument, so only
    // the low half, 290, is sent.
    const tempo_case cases[] = {
        {1, 300, 0, 320, 300},
        {1, 300, 0, 256, 256},
        {1, 300, 1, 320, 320},
        {1, 0, 0, 320, 320},
        {0, 300, 0, 320, 320},
        {1, 0x10000 | 290, 0, 320, 290},
    };
    for (const tempo_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode_3d) << " fast " << c.fast << " player "
                                        << int(c.player) << " tempo " << c.tempo);
        fixture f;
        f.audio->course3d.mode_3d = c.mode_3d;
        f.audio->course3d.fast_tempo = c.fast;
        route_audio_apply(f.audio.get(), 0, ORVANE_AUDIO_OP_TEMPO, c.player, c.tempo);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].argument, c.sent);
    }
}

// Rebinding even the same pack drops the 3D state, so song 101, which the fixture's set silences,
// is played as itself again.
TEST(RouteAudioSoundSet, RebindZeroesTheThreeDState) {
    fixture f;
    ASSERT_EQ(route_audio_rebind_pack(f.audio.get(), &f.pack), 1);
    EXPECT_EQ(f.audio->course3d.mode_3d, 0);
    EXPECT_EQ(f.audio->course3d.sound_set, 0);
    EXPECT_EQ(f.audio->course3d.fast_tempo, 0u);
    EXPECT_EQ(route_audio_cue(f.audio.get(), 101), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].argument, 101);
}

}  // namespace

TEST(RouteAudioSoundSet, HeldLinesComeOutInOrderPastAFullBuffer) {
    // More held text than the buffer takes, then a line written at once after the flush.
    std::unique_ptr<route_audio, decltype(&std::free)> audio{static_cast<route_audio*>(std::calloc(1, sizeof(route_audio))),
                                                             &std::free};
    std::string want;
    testing::internal::CaptureStdout();
    route_audio_lines_hold(audio.get());
    // Each line is 42 characters plus the digits of the tick, so 3000 lines make 136890 bytes.
    for (uint32_t i = 0; i < 3000; ++i) {
        tova_line line;
        line << "3D item cue: course=101 tick=" << i << " song=" << 100000u + i << "\n";
        want.append(line.text, line.size);
        route_audio_line(audio.get(), line);
    }
    // The text exceeds the buffer, yet the fill level stays below its size, so part of it has to
    // be written out while lines are still being held.
    EXPECT_LT(audio->lines.size, ROUTE_AUDIO_LINES_SIZE);
    route_audio_lines_flush(audio.get());
    tova_line last;
    last << "after=" << 1u << "\n";
    want += "after=1\n";
    route_audio_line(audio.get(), last);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    // Guards the test itself: if the buffer grew past this text, the overflow path would no longer
    // be exercised.
    ASSERT_GT(want.size(), size_t{ROUTE_AUDIO_LINES_SIZE});
    EXPECT_EQ(out, want);
    EXPECT_EQ(audio->lines.size, 0u);
    EXPECT_EQ(audio->lines.held, 0);
}
