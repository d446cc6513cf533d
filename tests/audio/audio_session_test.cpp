/*
 * Drives an audio session frame by frame over packs built in memory, checking its statuses, its
 * player slots and the samples it renders. session_entries lists the pack's content, and packed
 * writes it, opens it and binds a session to it; the tests then send commands through apply and
 * advance time through render. A play changes its slot at once, but a base-game song's start may
 * wait until a render or settle call needs it, so tests that read a song's runtime do one of those
 * first. An error status stays with the session until init runs again or the field is cleared.
 */
#include "audio/audio_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "pack/asset_pack.h"
#include "support/audio_payloads.h"
#include "support/raw_pack.h"

namespace {

// Bits of a play argument that choose where the number is looked up. 0x8002 is sequence 2 among
// the kind 112 entries and 0x4001 is sequence 1 of kind 115, while a plain number names a
// base-game song of kind 16.
constexpr uint16_t kSecond = 0x8000;
constexpr uint16_t kThird = 0x4000;

raw_pack_entry entry(uint32_t kind, uint32_t id, uint32_t version, std::vector<uint8_t> payload) {
    raw_pack_entry e;
    e.kind = kind;
    e.content_id = id;
    e.version = version;
    e.payload = std::move(payload);
    return e;
}

// A base-game song of the given id, priority and track count: track 0 holds a square note, the
// others a PCM note, until tick 4000.
std::vector<uint8_t> square_song(uint16_t id, uint8_t priority, uint8_t tracks = 1) {
    audio_event_writer w;
    for (uint8_t t = 0; t < tracks; ++t) {
        w.voice(t, 0, t == 0 ? 0 : 1);
        w.held(t, 0, t == 0 ? 36 : 60, 127);
    }
    // The ends come in a second loop so that the starts of all tracks are written before the first
    // end at tick 4000.
    for (uint8_t t = 0; t < tracks; ++t) w.end(t, 4000);
    audio_sequence_spec s;
    s.song_id = id;
    s.bank_id = AUDIO_FIXTURE_BANK;
    s.priority = priority;
    s.track_count = tracks;
    s.events = w.events;
    return audio_write_sequence(s);
}

// A pack with the session bound to it. The pack is opened over bytes and the session refers to the
// pack by address, so the object has to stay in place and outlive any session that is pointed at
// its pack.
struct packed {
    std::vector<uint8_t> bytes;
    orvane_asset_pack pack{};
    std::unique_ptr<orvane_audio_session> session = std::make_unique<orvane_audio_session>();
    // One frame of output: 176 sample pairs, left and right interleaved.
    std::vector<int16_t> frame = std::vector<int16_t>(2 * 176, 0);

    // expected_init is the status init must return, so a case can ask for a failing init as its
    // result.
    explicit packed(const std::vector<raw_pack_entry>& entries, uint32_t expected_init = 0)
        : bytes(raw_pack_write(entries)) {
        EXPECT_EQ(orvane_asset_pack_open(bytes.data(), bytes.size(), &pack), 0);
        EXPECT_EQ(orvane_audio_session_init(session.get(), &pack), expected_init);
    }
    orvane_audio_session& s() { return *session; }
    // Tick and serial stay 0, since the session is given the command directly and not through a
    // stream. The record takes the argument before the operation and player, unlike this helper's
    // parameters.
    uint32_t apply(uint8_t operation, uint8_t player, uint16_t argument) {
        const orvane_audio_command c{0, 0, argument, operation, player};
        return orvane_audio_session_apply(session.get(), &c);
    }
    uint32_t render() { return orvane_audio_session_render_frame(session.get(), frame.data()); }
};

// The fixture songs, three more base-game songs for the priority rule (10: priority 10, 11:
// priority 5, 12: priority 10, 13: three tracks), a version-1 song 20, second-game sequences 1
// (silent, follow-on 2) and 2 (the square), and the third-game fixture as sequence 1.
std::vector<raw_pack_entry> session_entries(const uint8_t (*flags)[11] = nullptr) {
    std::vector<raw_pack_entry> entries = audio_fixture_entries();
    // This relies on the fixture list ending with its tuning; were the order to change, another
    // entry would be dropped and the pack would hold two tunings.
    entries.pop_back();  // the tuning, written below with the flags
    entries.push_back(entry(16, 10, 2, square_song(10, 10)));
    entries.push_back(entry(16, 11, 2, square_song(11, 5)));
    entries.push_back(entry(16, 12, 2, square_song(12, 10)));
    entries.push_back(entry(16, 13, 2, square_song(13, 0, 3)));
    // Version 1 instead of 2: the tests expect this song to have no default player and its play on
    // player 255 to fail with status 3.
    entries.push_back(entry(16, 20, 1, square_song(20, 0)));
    entries.push_back(entry(69, 1, 2, audio_write_tuning(audio_standard_tuning(), 2, flags)));
    wrz_sequence_spec silent = wrz_square_song();
    // The single event ends the sequence without a note, so the follow-on is reached within a few
    // frames.
    silent.events = {0xFF};
    silent.follow_on = 2;
    entries.push_back(entry(112, 1, 2, wrz_write_sequence(silent)));
    entries.push_back(entry(112, 2, 2, wrz_write_sequence(wrz_square_song())));
    entries.push_back(entry(115, 1, 1, t7q_write_sequence(t7q_two_channel_song())));
    return entries;
}

bool frame_silent(const std::vector<int16_t>& f) {
    for (int16_t v : f)
        if (v != 0) return false;
    return true;
}

}  // namespace

TEST(AudioSession, CommandsAndStatuses) {
    // Default players, statuses and their stickiness, one case a session.
    struct step {
        uint8_t operation;
        uint8_t player;
        uint16_t argument;
        uint32_t status;
    };
    // A list of commands for one new session, with the status expected from each. sticky is what
    // the next render and the status field must then report.
    struct run {
        const char* name;
        std::vector<step> steps;
        uint32_t sticky;
    };
    // The first run shows the stickiness between commands: the stop on player 0 is well formed,
    // yet it answers 3 because the play before it failed. The last run shows that good commands
    // leave the status at 0.
    const std::vector<run> runs = {
        {"version-1 song on player 255", {{1, 255, 20, 3}, {2, 0, 0, 3}}, 3},
        {"song 0", {{1, 0, 0, 3}}, 3},
        {"player 11", {{1, 11, 1, 2}}, 2},
        {"stop with an argument", {{2, 0, 1, 2}}, 2},
        {"fade 0", {{5, 0, 0, 2}}, 2},
        {"volume 1024", {{6, 0, 1024, 2}}, 2},
        {"operation 9", {{9, 0, 0, 2}}, 2},
        {"missing second-game sequence", {{1, 0, kSecond | 9, 3}}, 3},
        {"third-game effect of an empty entry", {{1, 0, 0x6100, 3}}, 3},
        {"good commands", {{1, 255, 2, 0}, {6, 1, 512, 0}, {7, 1, 100, 0}, {8, 1, 300, 0}, {3, 1, 0, 0}, {4, 1, 0, 0}}, 0},
    };
    for (const run& r : runs) {
        packed p(session_entries());
        for (const step& st : r.steps) EXPECT_EQ(p.apply(st.operation, st.player, st.argument), st.status) << r.name;
        EXPECT_EQ(p.render(), r.sticky) << r.name;
        EXPECT_EQ(p.s().status, r.sticky) << r.name;
    }

    // The lookup needs only the pack, and 255 means that no default player was found. In an effect
    // number the slot starts at bit 8 and the parameter is the low byte: 0x6005 is slot 0 with
    // parameter 5, and 0x6805 is slot 8.
    packed p(session_entries());
    EXPECT_EQ(orvane_audio_session_song_player(&p.pack, AUDIO_SONG_PCM_LOOP), 1);
    EXPECT_EQ(orvane_audio_session_song_player(&p.pack, 20), 255);  // version-1 section
    EXPECT_EQ(orvane_audio_session_song_player(&p.pack, kSecond | 2), 0);
    EXPECT_EQ(orvane_audio_session_song_player(&p.pack, kThird | 1), 0);
    EXPECT_EQ(orvane_audio_session_song_player(&p.pack, 0x6005), 10);   // effect 0, player 10
    EXPECT_EQ(orvane_audio_session_song_player(&p.pack, 0x6085), 255);  // parameter bit 7
    EXPECT_EQ(orvane_audio_session_song_player(&p.pack, 0x6805), 255);  // effect slot 8
    EXPECT_EQ(orvane_audio_session_song_player(nullptr, 1), 255);
    EXPECT_EQ(orvane_audio_session_init(nullptr, &p.pack), 1u);
    EXPECT_EQ(orvane_audio_session_render_frame(p.session.get(), nullptr), 1u);
    EXPECT_EQ(orvane_audio_session_apply(p.session.get(), nullptr), 1u);
    const char* names[] = {"ok", "invalid argument", "bad command", "bad song", "render error",
                           "missing or invalid audio rules; reimport owner ROM", "unknown status"};
    // Index 6 is one past the last status, so it must give the fallback name.
    for (uint32_t i = 0; i < 7; ++i) EXPECT_STREQ(orvane_audio_session_status_name(i), names[i]);

    // Without a tuning section init succeeds and the first play fails with 5; a bad one fails init.
    std::vector<raw_pack_entry> untuned = session_entries();
    std::erase_if(untuned, [](const raw_pack_entry& e) { return e.kind == 69; });
    packed none(untuned);
    // The stop on the next line gets 5 as well, because the failed play has already set the
    // session's status.
    EXPECT_EQ(none.apply(1, 0, 1), 5u);
    EXPECT_EQ(none.apply(2, 0, 0), 5u);
    // The flags hold one byte per player. The value 2 in player 2's place is refused, so init
    // itself returns 5.
    const uint8_t bad_flags[11] = {0, 0, 2};
    packed bad(session_entries(&bad_flags), 5);
}

TEST(AudioSession, PriorityFadeVolumeAndOwners) {
    // Only player 3 has the priority rule, which is why the cases below play on that player.
    const uint8_t flags[11] = {0, 0, 0, 1};
    struct priority_case {
        const char* name;
        uint16_t second;
        bool pause_first;
        uint16_t expected;
    };
    // Song 10 has priority 10. Song 11 with priority 5 loses to it, song 12 with priority 10 is
    // not lower and takes over, and song 11 wins after all when the first song is paused.
    for (const priority_case& c : {priority_case{"lower priority ignored", 11, false, 10},
                                   priority_case{"equal priority replaces", 12, false, 12},
                                   priority_case{"a paused song is replaced", 11, true, 11}}) {
        packed p(session_entries(&flags));
        ASSERT_EQ(p.apply(1, 3, 10), 0u);
        p.render();
        if (c.pause_first) p.apply(3, 3, 0);
        // A play ignored for its priority is no error: it returns 0 and still counts as one
        // applied command.
        const uint32_t applied = p.s().command_counter;
        EXPECT_EQ(p.apply(1, 3, c.second), 0u) << c.name;
        EXPECT_EQ(p.s().command_counter, applied + 1) << c.name;
        EXPECT_EQ(p.s().players[3].song, c.expected) << c.name;
    }
    // Without the flag every play replaces.
    packed plain(session_entries());
    plain.apply(1, 3, 10);
    plain.render();
    plain.apply(1, 3, 11);
    EXPECT_EQ(plain.s().players[3].song, 11);

    // Fade 2: the slot stops 32 frames later; the last level it sounded at is 16.
    packed fade(session_entries());
    fade.apply(1, 0, kSecond | 2);
    fade.apply(5, 0, 2);
    // After 31 renders the slot must still be active at level 16, with the sequence's gain
    // following it; the render after the loop is the 32nd and ends it.
    for (int f = 1; f <= 31; ++f) ASSERT_EQ(fade.render(), 0u);
    EXPECT_EQ(fade.s().players[0].active, 1);
    EXPECT_EQ(fade.s().players[0].fade_level, 16);
    EXPECT_EQ(fade.s().wrz[0].gain, 16);
    fade.render();
    EXPECT_EQ(fade.s().players[0].active, 0);
    EXPECT_FALSE(orvane_audio_session_song_loaded(&fade.s(), kSecond | 2));

    // Volume 512 reaches only track 0 of a three-track base-game song.
    packed tracks(session_entries());
    tracks.apply(1, 2, 13);
    // This render carries out the pending start, so the three tracks exist before the volume
    // command. A factor of 64 below means that a track was not touched.
    tracks.render();
    tracks.apply(6, 2, 512);
    const orvane_audio_song_runtime& rt = tracks.s().players[2].pack_song.runtime;
    EXPECT_NE(rt.controls[0].volume_factor, 64);
    EXPECT_EQ(rt.controls[1].volume_factor, 64);
    EXPECT_EQ(rt.controls[2].volume_factor, 64);

    // Two base-game songs on players 0 and 1 own mixer voices 1-16 and 17-32.
    packed owners(session_entries());
    owners.apply(1, 0, AUDIO_SONG_PCM_LOOP);
    owners.apply(1, 1, AUDIO_SONG_PCM_LOOP);
    for (int f = 0; f < 3; ++f) owners.render();
    bool first = false;
    bool second = false;
    // Owner numbers come in blocks of 16 for each player, so songs on two players can be told
    // apart by range even though both play the same song.
    for (const orvane_audio_pcm_channel& ch : owners.s().pcm.channels) {
        if (!ch.active) continue;
        first = first || (ch.owner >= 1 && ch.owner <= 16);
        second = second || (ch.owner >= 17 && ch.owner <= 32);
    }
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    // The PCM part reaches both sides alike: (39 x (L + R)) / 128 on top of the tones (none here).
    for (int i = 0; i < 176; ++i) ASSERT_EQ(owners.frame[2 * i], owners.frame[2 * i + 1]) << i;
    EXPECT_FALSE(frame_silent(owners.frame));

    // Stop all keeps the shared variables; init clears them.
    owners.s().variables[2] = 9;
    // Stopping empties the slots but does not unbind the session: the next render still returns 0
    // and gives a silent frame.
    orvane_audio_session_stop_all(&owners.s());
    EXPECT_EQ(owners.s().variables[2], 9);
    EXPECT_EQ(owners.s().players[0].active, 0);
    EXPECT_EQ(owners.render(), 0u);
    EXPECT_TRUE(frame_silent(owners.frame));
    orvane_audio_session_init(&owners.s(), &owners.pack);
    EXPECT_EQ(owners.s().variables[2], 0);
}

TEST(AudioSession, FollowOnAndOtherGames) {
    packed p(session_entries());
    // Player 255 leaves the choice to the sequence, whose default is player 0, so the loop watches
    // that slot. The limit of 20 frames keeps a missing switch from looping without end.
    ASSERT_EQ(p.apply(1, 255, kSecond | 1), 0u);  // silent, follow-on 2
    int switched = -1;
    for (int f = 0; f < 20 && switched < 0; ++f) {
        ASSERT_EQ(p.render(), 0u);
        if (p.s().players[0].song == (kSecond | 2)) switched = f;
    }
    ASSERT_GE(switched, 0);
    EXPECT_TRUE(frame_silent(p.frame));  // the follow-on sounds from the next frame
    p.render();
    EXPECT_FALSE(frame_silent(p.frame));
    EXPECT_TRUE(orvane_audio_session_song_playing(&p.s(), kSecond | 2));

    // A paused slot whose sequence has stopped starts no follow-on until resumed.
    packed paused(session_entries());
    paused.apply(1, 0, kSecond | 1);
    paused.apply(3, 0, 0);
    // Clearing playing by hand puts the sequence in its finished state while the slot is paused.
    // The render must then keep the old song, and only the resume followed by another render may
    // move on to the follow-on.
    paused.s().wrz[0].playing = 0;
    paused.render();
    EXPECT_EQ(paused.s().players[0].song, kSecond | 1);
    paused.apply(4, 0, 0);
    paused.render();
    EXPECT_EQ(paused.s().players[0].song, kSecond | 2);

    // The third game: the sequence on its default player, the effect on its effect player.
    packed third(session_entries());
    ASSERT_EQ(third.apply(1, 255, kThird | 1), 0u);
    ASSERT_EQ(third.apply(1, 255, 0x6005), 0u);
    EXPECT_EQ(third.s().players[0].third_game, 1);
    EXPECT_EQ(third.s().players[10].third_game, 1);
    // The effect's state sits under its player's index, 10, and the parameter 5 is the low byte of
    // 0x6005.
    EXPECT_EQ(third.s().t7q[10].effect_parameter, 5);
    for (int f = 0; f < 5; ++f) ASSERT_EQ(third.render(), 0u);
    EXPECT_FALSE(frame_silent(third.frame));
    EXPECT_TRUE(orvane_audio_session_player_playing(&third.s(), 10));
}

// A session must be copyable as raw bytes, so it may hold no pointer into itself. Four players
// cover the PCM, square, second-game and third-game songs, and ten frames are rendered first so
// that the copy is taken while they play.
TEST(AudioSession, PlainMemoryCopyRendersTheSame) {
    packed p(session_entries());
    p.apply(1, 0, AUDIO_SONG_PCM_LOOP);
    p.apply(1, 1, AUDIO_SONG_SQUARE);
    p.apply(1, 2, kSecond | 2);
    p.apply(1, 3, kThird | 1);
    for (int f = 0; f < 10; ++f) ASSERT_EQ(p.render(), 0u);
    auto copy = std::make_unique<orvane_audio_session>();
    std::memcpy(static_cast<void*>(copy.get()), p.session.get(), sizeof(orvane_audio_session));
    std::vector<int16_t> other(2 * 176);
    // Both sessions advance in step; state shared between them would be advanced twice and the
    // frames would part.
    for (int f = 0; f < 60; ++f) {
        ASSERT_EQ(p.render(), 0u);
        ASSERT_EQ(orvane_audio_session_render_frame(copy.get(), other.data()), 0u);
        ASSERT_EQ(other, p.frame) << f;
    }
    // The original is released before the copy goes on alone.
    p.session.reset();
    ASSERT_EQ(orvane_audio_session_render_frame(copy.get(), other.data()), 0u);
}

TEST(AudioSession, RebindingToAnotherPackUsesThatPacksSongsAndSamples) {
    // The same songs over a different PCM sample 1, over a broken sample section, and without song 2.
    std::vector<raw_pack_entry> other_entries = session_entries();
    std::vector<raw_pack_entry> broken_entries = session_entries();
    std::vector<raw_pack_entry> songless_entries = session_entries();
    // A ramp from -50 to 49, which gives the loop a different sound from the fixture's own sample.
    std::vector<int8_t> ramp(100);
    for (int i = 0; i < 100; ++i) ramp[i] = static_cast<int8_t>(i - 50);
    for (raw_pack_entry& e : other_entries)
        if (e.kind == 18 && e.content_id == AUDIO_FIXTURE_PCM_SAMPLE)
            e.payload = audio_write_pcm_sample(AUDIO_FIXTURE_PCM_SAMPLE, 10512 * 1024, ramp, true, 40);
    // Cutting the payload to 8 bytes leaves the song in place but makes its sample unreadable, so
    // the failure shows when the song is played and not at init.
    for (raw_pack_entry& e : broken_entries)
        if (e.kind == 18 && e.content_id == AUDIO_FIXTURE_PCM_SAMPLE) e.payload.resize(8);
    std::erase_if(songless_entries,
                  [](const raw_pack_entry& e) { return e.kind == 16 && e.content_id == AUDIO_SONG_PCM_LOOP; });
    packed first(session_entries()), other(other_entries), broken(broken_entries), songless(songless_entries);

    // Frames of the PCM loop on player 0, played from the session as it is bound now.
    auto loop_frames = [](packed& p) {
        std::vector<int16_t> all;
        EXPECT_EQ(p.apply(1, 0, AUDIO_SONG_PCM_LOOP), 0u);
        for (int f = 0; f < 40; ++f) {
            EXPECT_EQ(p.render(), 0u);
            all.insert(all.end(), p.frame.begin(), p.frame.end());
        }
        return all;
    };
    const std::vector<int16_t> own = loop_frames(first);
    const std::vector<int16_t> others = loop_frames(other);
    ASSERT_NE(own, others);  // the fixture shows which pack's sample played

    struct rebind_case {
        const char* name;
        packed* to;
        uint32_t play_status;
        const std::vector<int16_t>* frames;  // when it plays
    };
    // The cases run in this order on one session, so each also tests leaving the pack before it.
    // The last one follows two failures and must still give exactly the first pack's sound.
    const rebind_case cases[] = {
        {"other samples", &other, 0, &others},
        {"broken sample section", &broken, 3, nullptr},
        {"song missing", &songless, 3, nullptr},
        {"back to the first pack", &first, 0, &own},
    };
    // Through init (the director's pack rebind), and by pointing a bound session at another pack.
    for (bool through_init : {true, false}) {
        packed p(session_entries());
        EXPECT_EQ(loop_frames(p), own);
        for (const rebind_case& c : cases) {
            if (through_init) {
                ASSERT_EQ(orvane_audio_session_init(p.session.get(), &c.to->pack), 0u) << c.name;
            } else {
                // The steps init would otherwise do are made by hand: the old song is stopped
                // before its pack is swapped out, and the status is cleared, since the 3 left by a
                // failing case would make the next play fail too.
                orvane_audio_session_stop_all(p.session.get());
                p.s().pack = &c.to->pack;
                p.s().status = 0;
            }
            if (c.frames == nullptr) {
                EXPECT_EQ(p.apply(1, 0, AUDIO_SONG_PCM_LOOP), c.play_status) << c.name;
                // The lookup in the pack and the one through the session must agree even where the
                // song cannot be played.
                EXPECT_EQ(orvane_audio_session_song_player(&c.to->pack, AUDIO_SONG_PCM_LOOP),
                          orvane_audio_session_default_player(p.session.get(), AUDIO_SONG_PCM_LOOP))
                    << c.name;
                continue;
            }
            EXPECT_EQ(orvane_audio_session_default_player(p.session.get(), AUDIO_SONG_PCM_LOOP), 1) << c.name;
            EXPECT_EQ(loop_frames(p), *c.frames) << c.name << (through_init ? " through init" : " by pointer");
        }
    }
}

TEST(AudioSession, SongStartedOverALargerSongMatchesAFreshStart) {
    // A start clears only what the song before it used: three tracks with held notes, then one.
    packed used(session_entries()), fresh(session_entries());
    ASSERT_EQ(used.apply(1, 2, 13), 0u);
    for (int f = 0; f < 8; ++f) ASSERT_EQ(used.render(), 0u);
    // This is a reference into the live session and not a snapshot, so its counts have to be
    // checked before the next play changes them.
    const orvane_audio_song_runtime& before = used.s().players[2].pack_song.runtime;
    ASSERT_EQ(before.used_tracks, 3);
    ASSERT_GE(before.used_notes, 3);
    ASSERT_EQ(used.apply(1, 2, 10), 0u);
    ASSERT_EQ(fresh.apply(1, 2, 10), 0u);
    // A start is carried out when it is first needed; the runtimes are read as it leaves them.
    ASSERT_EQ(orvane_audio_session_settle(used.session.get()), 0u);
    ASSERT_EQ(orvane_audio_session_settle(fresh.session.get()), 0u);
    const orvane_audio_song_runtime& a = used.s().players[2].pack_song.runtime;
    const orvane_audio_song_runtime& b = fresh.s().players[2].pack_song.runtime;
    // The whole arrays are compared, so anything left over from tracks 1 and 2 of song 13 shows,
    // although song 10 uses only track 0.
    EXPECT_EQ(std::memcmp(a.controls, b.controls, sizeof a.controls), 0);
    EXPECT_EQ(std::memcmp(a.notes, b.notes, sizeof a.notes), 0);
    EXPECT_EQ(std::memcmp(a.player.tracks, b.player.tracks, sizeof a.player.tracks), 0);
    EXPECT_EQ(std::memcmp(a.player.own_variables, b.player.own_variables, sizeof a.player.own_variables), 0);
    EXPECT_EQ(a.used_tracks, 1);
    // Settling starts the song without running its ticks, so no note has been taken yet.
    EXPECT_EQ(a.used_notes, 0);
    for (int f = 0; f < 30; ++f) {
        ASSERT_EQ(used.render(), 0u);
        ASSERT_EQ(fresh.render(), 0u);
        ASSERT_EQ(used.frame, fresh.frame) << f;
    }
}

TEST(AudioSession, StartsReplacedBeforeTheyRenderSoundAsTheLastStartAlone) {
    // Player 2 keeps the priority rule; player 3 does not.
    const uint8_t flags[11] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    // Commands sent to one player, and the song that must own it afterwards.
    struct replace_case {
        const char* name;
        std::vector<std::pair<uint8_t, uint16_t>> commands;  // operation, argument
        uint8_t player;
        uint16_t song;  // the one left playing
    };
    constexpr uint8_t play = ORVANE_AUDIO_OP_PLAY, stop = ORVANE_AUDIO_OP_STOP, pause = ORVANE_AUDIO_OP_PAUSE,
                      fade = ORVANE_AUDIO_OP_FADE, volume = ORVANE_AUDIO_OP_VOLUME, pitch = ORVANE_AUDIO_OP_PITCH,
                      tempo = ORVANE_AUDIO_OP_TEMPO;
    // Songs 10 and 11 show the rule's effect: on player 2 the later song 11 is ignored, as its
    // priority 5 is below 10, while on player 3 song 11 takes over from the stopped song 13.
    // Volume, pitch, pause and tempo commands stand between plays to show what a replaced start
    // leaves for the next one.
    const replace_case cases[] = {
        {"three plays", {{play, 13}, {play, 10}, {play, AUDIO_SONG_PCM_LOOP}}, 3, AUDIO_SONG_PCM_LOOP},
        {"volumes between plays", {{play, 13}, {volume, 900}, {play, 10}, {pitch, 40}, {volume, 300}}, 3, 10},
        {"a higher priority keeps the player", {{play, 10}, {play, 11}, {volume, 512}}, 2, 10},
        {"an equal one replaces it", {{play, 10}, {play, 12}}, 2, 12},
        {"a stop between", {{play, 13}, {stop, 0}, {play, 11}}, 3, 11},
        {"a pause between", {{play, 13}, {pause, 0}, {play, 10}, {pitch, 9}}, 3, 10},
        {"a tempo between", {{play, 13}, {tempo, 300}, {play, 10}, {tempo, 200}}, 3, 10},
        {"a fade after", {{play, 12}, {play, 13}, {fade, 4}}, 3, 13},
    };
    for (const replace_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each command rendered at once (every start carried out), and all of them before one frame.
        packed eager(session_entries(&flags)), lazy(session_entries(&flags));
        for (const auto& [operation, argument] : c.commands) {
            ASSERT_EQ(eager.apply(operation, c.player, argument), 0u);
            // Settling after each command leaves eager no pending start, while lazy gathers them
            // until its first render.
            ASSERT_EQ(orvane_audio_session_settle(eager.session.get()), 0u);
            ASSERT_EQ(lazy.apply(operation, c.player, argument), 0u);
        }
        const orvane_audio_player_slot& slot = lazy.s().players[c.player];
        // These checks come before lazy has rendered, so the slot must give the right song,
        // volume, pitch and priority while its start is still waiting.
        EXPECT_EQ(slot.song, c.song);
        EXPECT_TRUE(orvane_audio_session_player_playing(&lazy.s(), c.player));
        EXPECT_TRUE(orvane_audio_session_song_playing(&lazy.s(), c.song));
        EXPECT_EQ(slot.volume, eager.s().players[c.player].volume);
        EXPECT_EQ(slot.pitch, eager.s().players[c.player].pitch);
        EXPECT_EQ(slot.pack_song.sequence.priority, eager.s().players[c.player].pack_song.sequence.priority);
        for (int f = 0; f < 40; ++f) {
            ASSERT_EQ(eager.render(), 0u);
            ASSERT_EQ(lazy.render(), 0u);
            ASSERT_EQ(lazy.frame, eager.frame) << f;
        }
        // Two silent outputs would also be equal; this shows that the song is still sounding after
        // 40 frames, in the fade case too.
        EXPECT_FALSE(frame_silent(lazy.frame));
        const orvane_audio_song_runtime& a = lazy.s().players[c.player].pack_song.runtime;
        const orvane_audio_song_runtime& b = eager.s().players[c.player].pack_song.runtime;
        // Equal sound could hide differing state, so the controls, tracks, tempo, tick and note
        // count are compared as well.
        EXPECT_EQ(std::memcmp(a.controls, b.controls, sizeof a.controls), 0);
        EXPECT_EQ(std::memcmp(a.player.tracks, b.player.tracks, sizeof a.player.tracks), 0);
        EXPECT_EQ(a.tempo_scale, b.tempo_scale);
        EXPECT_EQ(a.song_tick, b.song_tick);
        EXPECT_EQ(a.notes_started, b.notes_started);
    }

    // A start the pack cannot carry out is refused at once, as before, and empties the player.
    std::vector<raw_pack_entry> entries = session_entries(&flags);
    // Song 30 is a valid square song except that it names bank 9, which no entry added in these
    // tests supplies.
    audio_sequence_spec orphan = audio_square_song();
    orphan.song_id = 30;
    orphan.bank_id = 9;
    entries.push_back(entry(16, 30, 2, audio_write_sequence(orphan)));
    packed refused(entries);
    ASSERT_EQ(refused.apply(1, 3, 10), 0u);
    // The refusal has to come from the play itself and not from a later render. Song 10, accepted
    // just before, is not kept as a fallback: the slot ends up inactive.
    EXPECT_EQ(refused.apply(1, 3, 30), static_cast<uint32_t>(ORVANE_AUDIO_SESSION_BAD_SONG));
    EXPECT_EQ(refused.s().players[3].active, 0);
    EXPECT_FALSE(orvane_audio_session_player_playing(&refused.s(), 3));
}
