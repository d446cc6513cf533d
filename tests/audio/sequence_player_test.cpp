/*
 * Checks the order and timing in which the sequence player delivers song events, using small songs
 * written in memory. Each song is opened as a view, a player is initialised on it, and advancing
 * to a target tick hands the due events to a sink that records them. The tests also pin down which
 * errors stay with the player and which let it carry on. Checksum, shared variables, allocation
 * and restart are checked on the player's state directly.
 */
#include "audio/sequence_player.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/allocation_counter.h"
#include "support/audio_payloads.h"

namespace {

// The due tick includes the offset added by loops, while index_hint keeps the tick written in the
// song; the two differ once a jump has been taken.
struct delivered_event {
    uint32_t due;
    uint8_t type;
    uint8_t track;
    uint32_t index_hint;  // the event's tick
};

// Once fail_at events are stored, the sink refuses the next one; the default of -1 never equals a
// size, so it accepts everything.
struct recorder {
    std::vector<delivered_event> events;
    int fail_at = -1;
};

// Returning 0 tells the player that the sink failed, and the refused event is not stored.
int record(void* context, uint32_t due, const orvane_audio_event* e, const orvane_audio_track_cursor*) {
    auto* r = static_cast<recorder*>(context);
    if (static_cast<int>(r->events.size()) == r->fail_at) return 0;
    r->events.push_back({due, e->type, e->track, e->tick});
    return 1;
}

// Keeps the encoded bytes next to the view opened over them, so both live equally long.
struct opened_song {
    std::vector<uint8_t> bytes;
    orvane_audio_sequence view{};
    explicit opened_song(const audio_sequence_spec& spec) : bytes(audio_write_sequence(spec)) {
        EXPECT_EQ(orvane_audio_sequence_open(&view, bytes.data(), bytes.size()), 0u);
    }
};

audio_sequence_spec spec_of(const audio_event_writer& w, uint8_t tracks) {
    audio_sequence_spec s;
    s.track_count = tracks;
    s.events = w.events;
    return s;
}

// Track 1 is written before track 0 at equal ticks, so an ordering by track number would fail
// here.
TEST(SequencePlayer, EqualDueTicksGoInEventIndexOrder) {
    audio_event_writer w;
    w.note(1, 0, 60, 10, 4);  // 0
    w.note(0, 0, 62, 10, 4);  // 1
    w.voice(1, 5, 3);         // 2
    w.voice(0, 5, 2);         // 3
    w.end(0, 5);              // 4
    w.end(1, 6);              // 5
    opened_song song(spec_of(w, 2));
    orvane_audio_sequence_player p;
    ASSERT_EQ(orvane_audio_sequence_player_init(&p, &song.view), 0u);
    recorder r;
    ASSERT_EQ(orvane_audio_sequence_player_advance_to_sink(&p, 5, 100000, record, &r), 0u);
    ASSERT_EQ(r.events.size(), 5u);
    const uint8_t tracks[5] = {1, 0, 1, 0, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r.events[i].track, tracks[i]) << i;
    EXPECT_EQ(p.tracks[1].voice, 3);
    EXPECT_EQ(p.tracks[0].active, 0);
    // A next event of -1 marks a track that has ended.
    EXPECT_EQ(p.tracks[0].next_event, -1);
    EXPECT_EQ(p.tracks[1].notes, 1u);
    EXPECT_EQ(p.tick, 5u);
    // Only the end of track 1 at tick 6 is left; after it the player still moves on to the
    // requested tick.
    ASSERT_EQ(orvane_audio_sequence_player_advance_to_sink(&p, 100, 100000, record, &r), 0u);
    EXPECT_EQ(r.events.size(), 6u);
    EXPECT_EQ(p.tick, 100u);  // exhausted: the tick only moves
}

// The marker is at tick 2 and the jump at 10, so each pass adds 10 - 2 = 8 to the offset. The
// marker and note come due again at 2 + 8 = 10 and the jump at 10 + 8 = 18, where the third pass
// begins. Two jumps leave an offset of 16.
TEST(SequencePlayer, LoopDeliversJumpThenTargetAtTheSameDueTick) {
    audio_event_writer w;
    const uint32_t mark = w.marker(0, 2);  // 0
    w.note(0, 2, 60, 10, 1);               // 1
    w.jump(0, 10, mark);                   // 2
    opened_song song(spec_of(w, 1));
    orvane_audio_sequence_player p;
    ASSERT_EQ(orvane_audio_sequence_player_init(&p, &song.view), 0u);
    recorder r;
    ASSERT_EQ(orvane_audio_sequence_player_advance_to_sink(&p, 18, 100000, record, &r), 0u);
    const uint32_t dues[] = {2, 2, 10, 10, 10, 18, 18, 18};
    // Type 20 is the marker, 15 the note and 19 the jump.
    const uint8_t types[] = {20, 15, 19, 20, 15, 19, 20, 15};
    ASSERT_EQ(r.events.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(r.events[i].due, dues[i]) << i;
        EXPECT_EQ(r.events[i].type, types[i]) << i;
    }
    EXPECT_EQ(p.tracks[0].offset, 16u);
    EXPECT_EQ(p.tracks[0].notes, 3u);
}

TEST(SequencePlayer, BudgetRegressionAndStickySink) {
    audio_event_writer w;
    w.note(0, 3, 60, 10, 1);
    w.note(0, 4, 61, 10, 1);
    w.note(0, 5, 62, 10, 1);
    w.end(0, 9);
    opened_song song(spec_of(w, 1));
    orvane_audio_sequence_player p;
    ASSERT_EQ(orvane_audio_sequence_player_init(&p, &song.view), 0u);
    recorder r;
    // The budget of one event is spent on tick 3, so the call stops with status 4 and the tick
    // rests on the next undelivered event instead of the target. Calling again simply continues
    // from there.
    EXPECT_EQ(orvane_audio_sequence_player_advance_to_sink(&p, 6, 1, record, &r), 4u);
    EXPECT_EQ(r.events.size(), 1u);
    EXPECT_EQ(p.tick, 4u);  // the due tick of the second event
    EXPECT_EQ(orvane_audio_sequence_player_advance_to_sink(&p, 6, 1, record, &r), 4u);
    EXPECT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.events[1].index_hint, 4u);
    EXPECT_EQ(p.status, 0u);  // not sticky

    // Target 3 lies behind the current tick 5, so it is refused with status 2 and the position is
    // kept; the next valid call goes on normally.
    EXPECT_EQ(orvane_audio_sequence_player_advance_to_sink(&p, 3, 100, record, &r), 2u);
    EXPECT_EQ(p.tick, 5u);
    EXPECT_EQ(orvane_audio_sequence_player_advance_to_sink(&p, 6, 100, record, &r), 0u);
    EXPECT_EQ(r.events.size(), 3u);

    // Three events are already recorded, so the sink refuses the fourth, the end at tick 9. Status
    // 6 then stays: later calls return it again, even the variant that takes no sink.
    r.fail_at = 3;
    EXPECT_EQ(orvane_audio_sequence_player_advance_to_sink(&p, 9, 100, record, &r), 6u);
    EXPECT_EQ(orvane_audio_sequence_player_advance_to_sink(&p, 10, 100, record, &r), 6u);
    EXPECT_EQ(orvane_audio_sequence_player_advance_to(&p, 10, 100), 6u);
    EXPECT_STREQ(orvane_audio_player_status_name(p.status), "event sink");
    EXPECT_EQ(orvane_audio_sequence_player_advance_to(nullptr, 10, 100), 1u);
}

TEST(SequencePlayer, SharedVariablesAndTempo) {
    audio_event_writer a;
    a.variable(0, 1, 5, 9);
    a.tempo(0, 1, 80);
    a.end(0, 2);
    audio_event_writer b;
    b.end(0, 2);
    opened_song first(spec_of(a, 1)), second(spec_of(b, 1));
    uint8_t shared[256] = {};
    orvane_audio_sequence_player p, q;
    ASSERT_EQ(orvane_audio_sequence_player_init(&p, &first.view), 0u);
    ASSERT_EQ(orvane_audio_sequence_player_init(&q, &second.view), 0u);
    // Both players are pointed at one table after initialisation. The write by the first song
    // lands there and leaves its own table untouched.
    p.variables = shared;
    q.variables = shared;
    ASSERT_EQ(orvane_audio_sequence_player_advance_to(&p, 1, 100000), 0u);
    EXPECT_EQ(shared[5], 9);
    EXPECT_EQ(p.own_variables[5], 0);
    // The player holds twice the value in the tempo event: 80 becomes 160.
    EXPECT_EQ(p.tempo, 160);
    const uint32_t before = orvane_audio_sequence_player_checksum(&q);
    // Without an outside table the player falls back to its own, which is all zero, whereas the
    // shared one has 9 at index 5. The checksums therefore differ although nothing else in the
    // player changed.
    q.variables = nullptr;
    EXPECT_NE(orvane_audio_sequence_player_checksum(&q), before);  // the table in use is hashed
}

TEST(SequencePlayer, InitAndChecksumLayout) {
    audio_event_writer w;
    w.end(0, 0);
    opened_song song(spec_of(w, 1));
    orvane_audio_sequence_player p;
    ASSERT_EQ(orvane_audio_sequence_player_init(&p, &song.view), 0u);
    // tick 0, delivered 0, tempo 150 | next 0, offset 0, notes 0, voice 0 | 127 64 0 0 1 | 256 zeros
    std::vector<uint8_t> bytes = {0, 0, 0, 0, 0, 0, 0, 0, 150, 0, 0, 0};
    // The sixteen zeros are the four 32-bit track fields, followed by five single-byte ones. With
    // the 12 leading bytes and the variable table, 289 bytes are hashed in all, so a change of
    // field order or width shows up here.
    bytes.insert(bytes.end(), 16, 0);
    for (uint8_t b : {127, 64, 0, 0, 1}) bytes.push_back(b);
    bytes.insert(bytes.end(), 256, 0);
    // This is 32-bit FNV-1a: xor the byte in, then multiply, with unsigned arithmetic wrapping on
    // purpose.
    uint32_t h = 0x811C9DC5u;
    for (uint8_t b : bytes) h = (h ^ b) * 0x01000193u;
    EXPECT_EQ(orvane_audio_sequence_player_checksum(&p), h);
    EXPECT_EQ(orvane_audio_sequence_player_checksum(nullptr), 0u);

    // A track without events fails init with 5.
    orvane_audio_sequence two = song.view;
    // The copied view claims a second track for which the song has no event.
    two.track_count = 2;
    EXPECT_EQ(orvane_audio_sequence_player_init(&p, &two), 5u);
    EXPECT_EQ(p.tracks[1].next_event, -1);
    // The failed initialisation is remembered, so advancing reports the same status.
    EXPECT_EQ(orvane_audio_sequence_player_advance_to(&p, 1, 1), 5u);
    two.track_count = 0;
    EXPECT_EQ(orvane_audio_sequence_player_init(&p, &two), 1u);
}

TEST(SequencePlayer, DueTickOverflowIsSticky) {
    audio_event_writer w;
    const uint32_t mark = w.marker(0, 0);
    // After the first jump the marker is due at 0xF0000000, and the next jump would be due at
    // 0xF0000000 + 0xF0000000 = 0x1E0000000, which needs 33 bits.
    w.jump(0, 0xF0000000u, mark);
    opened_song song(spec_of(w, 1));
    orvane_audio_sequence_player p;
    ASSERT_EQ(orvane_audio_sequence_player_init(&p, &song.view), 0u);
    // Each loop adds 0xF0000000 to the offset; the second would carry out of 32 bits.
    EXPECT_EQ(orvane_audio_sequence_player_advance_to(&p, 0xFFFFFFFFu, 100000), 3u);
    EXPECT_EQ(orvane_audio_sequence_player_advance_to(&p, 0xFFFFFFFFu, 100000), 3u);
}

TEST(SequencePlayer, AdvanceDoesNotAllocate) {
    const opened_song song(audio_pcm_loop_song());
    orvane_audio_sequence_player p;
    ASSERT_EQ(orvane_audio_sequence_player_init(&p, &song.view), 0u);
    // The song and the player are built before counting starts, so only the advance calls are
    // measured.
    allocation_count_begin();
    for (uint32_t t = 0; t < 1000; ++t) orvane_audio_sequence_player_advance_to(&p, t, 100000);
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(p.tracks[0].notes, 16u);  // ticks 0, 64, ..., 960
}

}  // namespace

// The first song uses three tracks and the second only one, so a restart has to clear the
// leftovers in tracks 1 and 2 as well as the variable that was written.
TEST(SequencePlayer, RestartAfterALargerSongEqualsAFreshInit) {
    audio_event_writer big;
    big.note(1, 0, 60, 10, 4);
    big.variable(0, 1, 5, 9);
    big.voice(2, 1, 3);
    for (uint8_t t = 0; t < 3; ++t) big.end(t, 3);
    audio_event_writer small;
    small.note(0, 0, 62, 10, 2);
    small.end(0, 2);
    opened_song first(spec_of(big, 3)), second(spec_of(small, 1));
    // Runs once with the player's own variable table and once with an outside one, which the
    // restart must detach again to match a fresh player.
    for (const bool outside_table : {false, true}) {
        uint8_t shared[256] = {};
        orvane_audio_sequence_player used{}, fresh{};
        ASSERT_EQ(orvane_audio_sequence_player_init(&used, &first.view), 0u);
        if (outside_table) used.variables = shared;
        ASSERT_EQ(orvane_audio_sequence_player_advance_to(&used, 3, 100000), 0u);
        // Confirms that the variable really was written to the table in use; otherwise the
        // comparison below could pass without anything to clear.
        ASSERT_EQ((outside_table ? shared : used.own_variables)[5], 9);
        ASSERT_EQ(orvane_audio_sequence_player_restart(&used, &second.view, 3), 0u);
        ASSERT_EQ(orvane_audio_sequence_player_init(&fresh, &second.view), 0u);
        // The comparison covers the whole struct, which is why both players start out
        // value-initialised and refer to the same view.
        EXPECT_EQ(std::memcmp(&used, &fresh, sizeof used), 0) << outside_table;
    }
}
