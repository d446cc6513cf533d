// Every song that the importer wrote into the synthetic game pack starts on its default player
// and renders 60 frames without a failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "audio/audio_session.h"
#include "pack/asset_pack_kind.h"
#include "support/fixture_pack.h"
#include "support/synthetic_pack.h"

namespace {

TEST(PackSongs, EverySongOfTheSyntheticPackPlaysSixtyFrames) {
    ASSERT_NE(synthetic_pack_path(), nullptr) << SYNTHETIC_PACK_ENV << " is not set";
    const std::unique_ptr<fixture_pack_file> pack = fixture_pack_load(synthetic_pack_path());
    ASSERT_EQ(pack->status, 0);

    std::vector<uint16_t> songs;
    // Three kinds of section end up in one list of 16-bit ids. Bit 15 marks the second kind and
    // bit 14 the third, so content id 5 becomes 5, 0x8005 or 0x4005, and the three stay apart as
    // long as content ids are below 0x4000.
    for (uint32_t i = 0; i < pack->view.section_count; ++i) {
        orvane_asset_pack_section s{};
        ASSERT_EQ(orvane_asset_pack_section_at(&pack->view, i, &s), 0);
        if (s.kind == ORVANE_KIND_SONG) songs.push_back(uint16_t(s.content_id));
        if (s.kind == ORVANE_KIND_SECOND_GAME_SEQUENCE) songs.push_back(uint16_t(0x8000 | s.content_id));
        if (s.kind == ORVANE_KIND_THIRD_GAME_SEQUENCE) songs.push_back(uint16_t(0x4000 | s.content_id));
    }
    ASSERT_FALSE(songs.empty());

    const std::unique_ptr<orvane_audio_session, decltype(&std::free)> session(
        static_cast<orvane_audio_session*>(std::calloc(1, sizeof(orvane_audio_session))), &std::free);
    int16_t frame[2 * 176];
    for (const uint16_t song : songs) {
        SCOPED_TRACE(song);
        // The same block is initialised again for each song, so init also has to cope with a
        // session that has just played another one.
        ASSERT_EQ(orvane_audio_session_init(session.get(), &pack->view), 0u);
        const uint8_t player = orvane_audio_session_song_player(&pack->view, song);
        // Has to be an ASSERT: player indexes session->players below.
        ASSERT_LT(player, 11);
        // Player 255 leaves the choice to the song, which must then turn up on the player looked
        // up above.
        const orvane_audio_command play{0, 0, song, ORVANE_AUDIO_OP_PLAY, 255};
        ASSERT_EQ(orvane_audio_session_apply(session.get(), &play), 0u);
        EXPECT_EQ(session->players[player].song, song);
        for (int f = 0; f < 60; ++f) ASSERT_EQ(orvane_audio_session_render_frame(session.get(), frame), 0u) << f;
    }
}

}  // namespace
