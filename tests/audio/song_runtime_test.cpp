/*
 * Tests the song runtime at two levels: sections opened by hand and advanced frame by frame, and
 * whole songs started from an in-memory pack and rendered into stereo frames. Payload bytes are
 * built first, views are opened on them, a runtime is started on the views, and then ticks, notes
 * and mixer channels are read back or the output is hashed. Views and runtimes refer to buffers
 * and tables held elsewhere, so those have to outlive the song. Two tests move state as raw bytes,
 * after which the pointers must be set again before the next frame.
 */
#include "audio/song_runtime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/fnv.h"
#include "support/allocation_counter.h"
#include "support/audio_payloads.h"
#include "support/raw_pack.h"

namespace {

// A song's sections opened by hand, for runtime tests that need no pack.
struct runtime_song {
    // The payloads are members because the sample views point into these bytes, and the runtime in
    // turn is given pointers to the views beside it. The object has to stay where it was built:
    // the runtime in a copy would still use the original's tuning.
    std::vector<uint8_t> sequence_bytes, bank_bytes;
    std::vector<std::vector<uint8_t>> sample_bytes;
    orvane_audio_sequence sequence{};
    orvane_audio_voice_bank bank{};
    // Four slots are declared but the fixtures fill only 0 and 1. Init is passed a count of 2, so
    // the zeroed slots are not offered to the runtime.
    orvane_audio_sample samples[4]{};
    orvane_audio_tuning tuning{};
    orvane_audio_song_runtime runtime{};

    // EXPECT is used throughout because a gtest ASSERT returns from the function, which a
    // constructor does not allow. A failed open is therefore reported and construction carries on.
    runtime_song(const audio_sequence_spec& spec, const std::vector<uint8_t>& bank_payload) {
        sequence_bytes = audio_write_sequence(spec);
        bank_bytes = bank_payload;
        // The order fixes the slot numbers: PCM is sample 0 and wave is sample 1. The whole list
        // is assigned before a view is opened, since changing a vector later could move bytes that
        // a view points to.
        sample_bytes = {audio_fixture_pcm_sample(), audio_fixture_wave_sample()};
        EXPECT_EQ(orvane_audio_sequence_open(&sequence, sequence_bytes.data(), sequence_bytes.size()), 0u);
        EXPECT_EQ(orvane_audio_voice_bank_open(&bank, bank_bytes.data(), bank_bytes.size()), 0u);
        for (size_t i = 0; i < sample_bytes.size(); ++i)
            EXPECT_EQ(orvane_audio_sample_open(&samples[i], sample_bytes[i].data(), sample_bytes[i].size()), 0u);
        // These bytes go away when the constructor returns, so the tests rely on tuning keeping
        // its own copy of the tables.
        const std::vector<uint8_t> tables = audio_tuning_table_bytes(audio_standard_tuning());
        EXPECT_TRUE(orvane_audio_tuning_open(&tuning, tables.data(), tables.size()));
        EXPECT_EQ(orvane_audio_song_runtime_init(&runtime, &sequence, &bank, samples, 2), 0u);
        // Init takes no tuning argument, so both mixers are pointed at the tables after it. The
        // PCM mixer needs only the frequency table, while the PSG mixer takes the whole tuning.
        runtime.own_pcm.tuning = tuning.frequency;
        runtime.own_psg.tuning = &tuning;
    }
};

// Sets just the track count and the events; the other header fields keep the defaults of the spec.
// The count must be above the highest track number used in w, because the reader refuses an event
// on a track at or beyond it.
audio_sequence_spec spec_of(const audio_event_writer& w, uint8_t tracks) {
    audio_sequence_spec s;
    s.track_count = tracks;
    s.events = w.events;
    return s;
}

// At the starting scale a frame adds exactly the 150 that one tick costs, so four frames give
// ticks 1 to 4 with nothing left over. The scaled steps further down count on that empty
// accumulator.
TEST(SongRuntime, TempoScaleSetsSongTicksPerFrame) {
    audio_event_writer w;
    w.end(0, 1000);
    runtime_song song(spec_of(w, 1), audio_fixture_bank());
    for (int frame = 1; frame <= 4; ++frame) {
        ASSERT_EQ(orvane_audio_song_runtime_advance_frame(&song.runtime), 0u);
        EXPECT_EQ(song.runtime.song_tick, static_cast<uint32_t>(frame));
    }
    // Scale 320 adds 320 x 150 / 256 = 187 (rounded down) a frame: a fifth tick every fourth or
    // fifth frame, 1 + 1 + 1 + 1 + 2 over the first five frames.
    song.runtime.tempo_scale = 320;
    // The accumulator is left at 37, 74, 111 and 148 after one tick each. In the fifth frame 148 +
    // 187 = 335 pays for two ticks, which takes the song from 8 to 10.
    const uint32_t ticks[5] = {5, 6, 7, 8, 10};
    for (uint32_t expected : ticks) {
        ASSERT_EQ(orvane_audio_song_runtime_advance_frame(&song.runtime), 0u);
        EXPECT_EQ(song.runtime.song_tick, expected);
    }
    // 935 was added and six ticks took 900, leaving 35. A runtime that dropped the remainder each
    // frame would show the wrong value here and would also miss the extra tick.
    EXPECT_EQ(song.runtime.accumulator, 5 * 187 - 6 * 150);
    // A large scale processes many song ticks in one frame.
    song.runtime.tempo_scale = 0xFFFF;
    // By the same sum 65535 x 150 / 256 = 38399, and with the 35 carried over that is 38434: 256
    // ticks and 34 left. The check needs only a remainder below one tick's cost, meaning that no
    // due tick was put off.
    ASSERT_EQ(orvane_audio_song_runtime_advance_frame(&song.runtime), 0u);
    EXPECT_LT(song.runtime.accumulator, 150);
}

TEST(SongRuntime, NoteOfLengthFourIsReleasedFourTicksLater) {
    audio_event_writer w;
    w.voice(0, 0, 1);
    w.note(0, 10, 60, 100, 4);
    w.end(0, 40);
    runtime_song song(spec_of(w, 1), audio_fixture_bank());
    orvane_audio_song_runtime& r = song.runtime;
    // A frame processes the current tick and then moves past it, so 11 frames cover ticks 0 to 10
    // and the note at tick 10 has just started.
    for (int i = 0; i < 11; ++i) ASSERT_EQ(orvane_audio_song_runtime_advance_frame(&r), 0u);
    ASSERT_EQ(r.notes_started, 1u);
    // The end is the start tick plus the length, 10 + 4.
    EXPECT_EQ(r.notes[0].end_tick, 14u);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(orvane_audio_song_runtime_advance_frame(&r), 0u);
    EXPECT_EQ(r.song_tick, 15u);  // tick 14 processed: the release went before its events
    EXPECT_EQ(r.notes_released, 1u);
    // The channel is found through the note's handle, which can still be read after the release.
    // Release is only a phase of the envelope here, not the moment the channel stops.
    EXPECT_EQ(r.own_pcm.channels[r.notes[0].handle.channel].envelope_phase, ORVANE_AUDIO_ENVELOPE_RELEASE);
}

TEST(SongRuntime, DrumMapPlaysTheMappingKey) {
    audio_voice_spec drums{};
    drums.kind = 6;
    drums.value = 0;
    drums.mapping_count = 1;
    // The mapping row reads low key, high key, voice, key, pan, reserved: key 36 selects voice 0,
    // the square, and plays it at key 48. The map itself is voice 1, which is what the track
    // selects.
    const std::vector<uint8_t> bank = audio_write_bank(AUDIO_FIXTURE_BANK, {audio_square_voice(1, 2), drums},
                                                       {{36, 36, 0, 48, 0, 0}});
    audio_event_writer w;
    w.voice(0, 0, 1);
    w.note(0, 0, 36, 100, 4);
    w.end(0, 10);
    runtime_song song(spec_of(w, 1), bank);
    ASSERT_EQ(orvane_audio_song_runtime_advance_frame(&song.runtime), 0u);
    ASSERT_EQ(song.runtime.notes_started, 1u);
    // The written key 36 serves only to find the row. Both stored keys are the mapping's 48, so
    // later pitch changes start from the sounding key.
    EXPECT_EQ(song.runtime.notes[0].base_key, 48);
    EXPECT_EQ(song.runtime.notes[0].key, 48);
    // Key 48 is an octave above 36: tone -1024 >> 1 = -512, x = 1536.
    EXPECT_EQ(song.runtime.own_psg.channels[0].step, (uint64_t{1} << 49) / (512u * 10512u));
}

TEST(SongRuntime, ControlReachesOnlyMaskedTracks) {
    audio_event_writer w;
    w.voice(0, 0, 0);
    w.voice(1, 0, 1);
    // Both notes start at tick 0 and last 50 ticks, so a square on track 0 and a PCM voice on
    // track 1 are sounding when the control call arrives.
    w.note(0, 0, 36, 100, 50);
    w.note(1, 0, 60, 100, 50);
    w.end(0, 60);
    w.end(1, 60);
    runtime_song song(spec_of(w, 2), audio_fixture_bank());
    orvane_audio_song_runtime& r = song.runtime;
    ASSERT_EQ(orvane_audio_song_runtime_advance_frame(&r), 0u);
    // Mask 1 has only bit 0 set and so names track 0. Volume 1023 is stored divided by 4, as 255,
    // and a pitch offset of 256 is one semitone.
    EXPECT_EQ(orvane_audio_song_runtime_control(&r, 1, 1023, 256), 0u);
    EXPECT_EQ(r.controls[0].volume_factor, 255);
    EXPECT_EQ(r.controls[0].pitch_offset, 256);
    // Track 1 keeps its starting values; 64 is what a volume of 256 would give under the same
    // division.
    EXPECT_EQ(r.controls[1].volume_factor, 64);
    EXPECT_EQ(r.controls[1].pitch_offset, 0);
    // Track 0's square went up a semitone: x = 2048 - 967.
    EXPECT_EQ(r.own_psg.channels[0].step, (uint64_t{1} << 49) / (967u * 10512u));
    // 1023 is the highest volume accepted. A refused control call reports 1 to its caller but
    // leaves the runtime's own status at 0, so the song can go on.
    EXPECT_EQ(orvane_audio_song_runtime_control(&r, 1, 1024, 0), 1u);
    EXPECT_EQ(r.status, 0u);
}

TEST(SongRuntime, EndOfTrackHandsTheReleaseTailOver) {
    audio_event_writer w;
    w.voice(0, 0, 1);
    // The note would last until tick 100, but the track ends at tick 2. Three frames process ticks
    // 0, 1 and 2, so the end event cuts the note short.
    w.note(0, 0, 60, 100, 100);
    w.end(0, 2);
    runtime_song song(spec_of(w, 1), audio_fixture_bank());
    orvane_audio_song_runtime& r = song.runtime;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(orvane_audio_song_runtime_advance_frame(&r), 0u);
    const orvane_audio_pcm_channel& ch = r.own_pcm.channels[0];
    EXPECT_EQ(ch.active, 1);
    // Clearing the owner while the channel is still active is the handover: the mixer finishes the
    // tail alone, and the song's later calls no longer apply to it.
    EXPECT_EQ(ch.owner, 0);
    EXPECT_EQ(ch.envelope_phase, ORVANE_AUDIO_ENVELOPE_RELEASE);
    orvane_audio_song_runtime_stop(&r);
    EXPECT_EQ(ch.active, 1);  // no longer the song's
}

TEST(SongRuntime, PcmPanDoesNotChangeTheMix) {
    // Hard left and hard right with equal gain sums give the same value on both sides.
    orvane_audio_pcm_mixer pcm;
    orvane_audio_pcm_mixer_init(&pcm);
    // The mix call takes both mixers, so an initialised PSG mixer with no voice started is
    // supplied and the frame holds only the PCM channels.
    orvane_audio_psg_mixer psg;
    orvane_audio_psg_mixer_init(&psg);
    const std::vector<uint8_t> bytes = audio_fixture_pcm_sample();
    orvane_audio_sample sample{};
    ASSERT_EQ(orvane_audio_sample_open(&sample, bytes.data(), bytes.size()), 0u);
    orvane_audio_voice voice{};
    voice.kind = 1;
    // No tuning is attached to this mixer in the test, and the fixed-rate voice starts without
    // one.
    voice.type_bits = ORVANE_AUDIO_VOICE_FIXED_RATE;
    voice.value = 1;
    voice.attack = 255;
    voice.sustain = 255;
    orvane_audio_mixer_handle h{};
    // The two starts differ only in pan, 0 and then 127, and take channels 0 and 1. The handle is
    // overwritten by the second start because the test reads the channels directly.
    ASSERT_EQ(orvane_audio_pcm_mixer_start(&pcm, &voice, &sample, 60, 127, 127, 0, 1, &h), 0u);
    ASSERT_EQ(orvane_audio_pcm_mixer_start(&pcm, &voice, &sample, 60, 127, 127, 127, 1, &h), 0u);
    EXPECT_EQ(pcm.channels[0].right_gain, 0);
    EXPECT_EQ(pcm.channels[1].left_gain, 0);
    int16_t frame[352];
    orvane_audio_song_runtime_mix(&pcm, &psg, frame);
    // Two silent sides would be equal as well, so at least one nonzero value is required for the
    // comparison to mean something.
    bool sounding = false;
    for (int i = 0; i < 176; ++i) {
        EXPECT_EQ(frame[2 * i], frame[2 * i + 1]);
        sounding |= frame[2 * i] != 0;
    }
    EXPECT_TRUE(sounding);
}

// Keeps a pack together with the bytes it was opened on. It has to outlive the songs and sample
// tables made from it, and it should not be copied, since a copy would not open the pack again on
// its own bytes.
struct opened_pack {
    std::vector<uint8_t> bytes;
    orvane_asset_pack pack{};
    explicit opened_pack(std::vector<uint8_t> image) : bytes(std::move(image)) {
        EXPECT_EQ(orvane_asset_pack_open(bytes.data(), bytes.size(), &pack), 0);
    }
};

// Renders frames and hashes the 704 bytes of each, in order, into one value. The song is moved
// forward by this, so two songs can be compared only from the same position. The hash covers the
// values as they lie in memory, so a recorded constant also depends on the byte order.
uint32_t frames_hash(orvane_audio_pack_song* song, int frames) {
    uint32_t h = TOVA_FNV1A32_OFFSET;
    int16_t frame[352];
    for (int i = 0; i < frames; ++i) {
        EXPECT_EQ(orvane_audio_pack_song_render_frame(song, frame), 0u);
        h = tova_fnv1a32_update(h, frame, sizeof frame);
    }
    return h;
}

TEST(PackSong, FixtureSongsRenderTheirRecordedFrames) {
    const opened_pack p(audio_fixture_pack());
    struct song_case {
        uint16_t id;
        uint32_t hash;
    };
    // FNV-1a 32 over the 120 frames' bytes, recorded once the rule checks below passed.
    const song_case cases[] = {
        {AUDIO_SONG_SQUARE, 0x98E5A39Du}, {AUDIO_SONG_PCM_LOOP, 0x5C3F5BEDu}, {AUDIO_SONG_SILENT, 0xAFE1A5C5u}};
    // One song object serves all three cases without being cleared, so each init must replace
    // whatever the case before it left.
    auto song = std::make_unique<orvane_audio_pack_song>();
    for (const song_case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_EQ(orvane_audio_pack_song_init(song.get(), &p.pack, c.id), 0u);
        const uint32_t hash = frames_hash(song.get(), 120);
        EXPECT_EQ(hash, c.hash);
    }
}

TEST(PackSong, SquareSongSoundsAtItsRule) {
    const opened_pack p(audio_fixture_pack());
    auto song = std::make_unique<orvane_audio_pack_song>();
    ASSERT_EQ(orvane_audio_pack_song_init(song.get(), &p.pack, AUDIO_SONG_SQUARE), 0u);
    int16_t frame[352];
    ASSERT_EQ(orvane_audio_pack_song_render_frame(song.get(), frame), 0u);
    // Velocity 127, volume 127, centre: peak 15, duty 2 of square 1 from phase 0.
    EXPECT_EQ(frame[0], 5760);
    EXPECT_EQ(frame[1], 5760);
    // After the note's 96 ticks the release (0) stops it; the song is then silent.
    for (int i = 0; i < 97; ++i) ASSERT_EQ(orvane_audio_pack_song_render_frame(song.get(), frame), 0u);
    // The buffer is that of the 98th frame. Tick 96, where the note ends, was processed in the
    // 97th, so this whole frame lies after the stop.
    for (int16_t v : frame) EXPECT_EQ(v, 0);
}

TEST(PackSong, PcmLoopSongPlaysItsSampleOnBothSides) {
    const opened_pack p(audio_fixture_pack());
    auto song = std::make_unique<orvane_audio_pack_song>();
    ASSERT_EQ(orvane_audio_pack_song_init(song.get(), &p.pack, AUDIO_SONG_PCM_LOOP), 0u);
    int16_t frame[352];
    ASSERT_EQ(orvane_audio_pack_song_render_frame(song.get(), frame), 0u);
    // Key 60 of the standard tuning at rate 10512 x 1024: (2^31 >> 9) x 10512 x 1024 >> 32 = 10512.
    EXPECT_EQ(song->runtime.own_pcm.channels[0].step, 10512u * 798u);
    bool sounding = false;
    for (int i = 0; i < 176; ++i) {
        EXPECT_EQ(frame[2 * i], frame[2 * i + 1]);
        sounding |= frame[2 * i] != 0;
    }
    EXPECT_TRUE(sounding);
    // The track jumps back every 64 ticks for ever: a new note at 64 and 128.
    for (int i = 0; i < 129; ++i) ASSERT_EQ(orvane_audio_pack_song_render_frame(song.get(), frame), 0u);
    // 130 frames have processed ticks 0 to 129, so notes started at 0, 64 and 128. The track is
    // still active because a jump, unlike an end event, does not finish it.
    EXPECT_EQ(song->runtime.notes_started, 3u);
    EXPECT_EQ(song->runtime.player.tracks[0].active, 1);
}

TEST(PackSong, CopiedAndReboundRendersIdenticalFrames) {
    const opened_pack p(audio_fixture_pack());
    auto first = std::make_unique<orvane_audio_pack_song>();
    ASSERT_EQ(orvane_audio_pack_song_init(first.get(), &p.pack, AUDIO_SONG_PCM_LOOP), 0u);
    int16_t frame[352];
    // The copy is taken in mid-song, with a note and its channel in progress, so it has to carry
    // the playing state and not just the start of the song.
    for (int i = 0; i < 30; ++i) ASSERT_EQ(orvane_audio_pack_song_render_frame(first.get(), frame), 0u);
    auto second = std::make_unique<orvane_audio_pack_song>();
    std::memcpy(second.get(), first.get(), sizeof *first);
    // A byte copy still holds pointers into the object it came from. Rebind turns them to the copy
    // and must run before the first render.
    orvane_audio_pack_song_rebind(second.get());
    std::memset(first.get(), 0xEE, sizeof *first);  // the copy must not reach back into it
    auto reference = std::make_unique<orvane_audio_pack_song>();
    ASSERT_EQ(orvane_audio_pack_song_init(reference.get(), &p.pack, AUDIO_SONG_PCM_LOOP), 0u);
    // The reference is brought to the same frame 30 first; both hashes then cover frames 31 to
    // 120.
    for (int i = 0; i < 30; ++i) ASSERT_EQ(orvane_audio_pack_song_render_frame(reference.get(), frame), 0u);
    EXPECT_EQ(frames_hash(second.get(), 90), frames_hash(reference.get(), 90));
}

TEST(PackSong, InitFailures) {
    auto song = std::make_unique<orvane_audio_pack_song>();
    const opened_pack good(audio_fixture_pack());
    // Song id 0 and a null pack are bad arguments, status 1, while id 9 is a proper id that the
    // pack does not hold, status 2.
    EXPECT_EQ(orvane_audio_pack_song_init(song.get(), &good.pack, 0), 1u);
    EXPECT_EQ(song->status, 1u);
    EXPECT_EQ(orvane_audio_pack_song_init(song.get(), nullptr, 1), 1u);
    EXPECT_EQ(orvane_audio_pack_song_init(song.get(), &good.pack, 9), 2u);
    int16_t frame[352];
    EXPECT_EQ(orvane_audio_pack_song_render_frame(song.get(), frame), 2u);  // sticky
    EXPECT_EQ(orvane_audio_pack_song_control(song.get(), 1, 256, 0), 2u);

    struct pack_case {
        const char* name;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*change)(std::vector<raw_pack_entry>&);
        uint32_t expected;
    };
    // The cases index the fixture's entries by position: sequences at 0 to 2, the bank at 3,
    // samples at 4 and 5, the tuning at 6. Payload bytes 12 and 13 hold the section's own id, and
    // the tuning's tables begin at byte 23. Reordering the fixture would make these changes hit
    // the wrong sections.
    const pack_case cases[] = {
        {"sequence names another song", [](auto& e) { e[0].payload[12] = 5; }, 3},
        {"no bank", [](auto& e) { e.erase(e.begin() + 3); }, 4},
        {"bank names another id", [](auto& e) { e[3].payload[12] = 2; }, 5},
        {"sample id differs from its section", [](auto& e) { e[4].content_id = 7; }, 7},
        {"broken sample", [](auto& e) { e[4].payload[15] = 3; }, 7},
        {"tuning version 1", [](auto& e) { e[6].version = 1; }, 9},
        {"tuning header version", [](auto& e) { e[6].payload[8] = 1; }, 9},
        {"tuning tables", [](auto& e) { e[6].payload[23] = 0; e[6].payload[24] = 0; e[6].payload[25] = 0; e[6].payload[26] = 0; }, 9},
        {"no tuning", [](auto& e) { e.pop_back(); }, 9},
        {"257 samples", [](auto& e) {
             // 255 copies join the two fixture samples to make 257. Each gets a new id in both the
             // entry and its payload, low byte first (354 is 98 and 1), since a mismatch would
             // give status 7 and hide the count check.
             for (uint32_t i = 0; i < 255; ++i) {
                 raw_pack_entry s = e[4];
                 s.content_id = 100 + i;
                 s.payload[12] = static_cast<uint8_t>((100 + i) & 0xFF);
                 s.payload[13] = static_cast<uint8_t>((100 + i) >> 8);
                 e.push_back(s);
             }
         },
         6},
    };
    for (const pack_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<raw_pack_entry> entries = audio_fixture_entries();
        c.change(entries);
        const opened_pack p(raw_pack_write(entries));
        EXPECT_EQ(orvane_audio_pack_song_init(song.get(), &p.pack, AUDIO_SONG_SQUARE), c.expected);
        EXPECT_EQ(song->status, c.expected);
        EXPECT_EQ(song->sample_count, 0u);  // empty after a failed init
        // A table filled once from the pack gives the same status.
        auto table = std::make_unique<orvane_audio_pack_samples>();
        orvane_audio_pack_samples_fill(table.get(), &p.pack);
        // The shared start must report the same status as the plain one, although its samples and
        // tuning were read earlier, when the table was filled.
        EXPECT_EQ(orvane_audio_pack_song_init_shared(song.get(), &p.pack, AUDIO_SONG_SQUARE, table.get()), c.expected);
        EXPECT_EQ(song->status, c.expected);
        // Again, from the views the table remembered.
        EXPECT_EQ(orvane_audio_pack_song_init_shared(song.get(), &p.pack, AUDIO_SONG_SQUARE, table.get()), c.expected);
        EXPECT_EQ(song->status, c.expected);
    }
    EXPECT_STREQ(orvane_audio_pack_song_status_name(9), "missing or invalid audio tuning; reimport owner ROM");
    EXPECT_STREQ(orvane_audio_runtime_status_name(5), "player error");
    EXPECT_STREQ(orvane_audio_runtime_status_name(6), "unknown status");
}

TEST(PackSong, SharedTableSongPlaysLikeAPlainOneAndOnlyForItsPack) {
    const opened_pack p(audio_fixture_pack());
    // Built from the same fixture but a separate pack object, so the refusal further down shows
    // that a table is tied to its pack and not to equal contents.
    const opened_pack other(audio_fixture_pack());
    auto table = std::make_unique<orvane_audio_pack_samples>();
    orvane_audio_pack_samples_fill(table.get(), &p.pack);
    auto plain = std::make_unique<orvane_audio_pack_song>();
    auto shared = std::make_unique<orvane_audio_pack_song>();
    for (uint16_t id : {AUDIO_SONG_SQUARE, AUDIO_SONG_PCM_LOOP}) {
        ASSERT_EQ(orvane_audio_pack_song_init(plain.get(), &p.pack, id), 0u);
        ASSERT_EQ(orvane_audio_pack_song_init_shared(shared.get(), &p.pack, id, table.get()), 0u);
        EXPECT_EQ(frames_hash(shared.get(), 120), frames_hash(plain.get(), 120)) << id;
    }
    // A moved table is reached through the song once it is re-pointed.
    auto moved = std::make_unique<orvane_audio_pack_samples>();
    ASSERT_EQ(orvane_audio_pack_song_init(plain.get(), &p.pack, AUDIO_SONG_PCM_LOOP), 0u);
    ASSERT_EQ(orvane_audio_pack_song_init_shared(shared.get(), &p.pack, AUDIO_SONG_PCM_LOOP, table.get()), 0u);
    std::memcpy(static_cast<void*>(moved.get()), table.get(), sizeof *table);
    std::memset(static_cast<void*>(table.get()), 0xEE, sizeof *table);
    // The old table has been overwritten, so the song would read garbage if rendered before this
    // call. Sharing only changes the pointer; the song keeps its position and needs no new init.
    orvane_audio_pack_song_share(shared.get(), moved.get());
    EXPECT_EQ(frames_hash(shared.get(), 120), frames_hash(plain.get(), 120));
    // A table of another pack, or none, is refused.
    EXPECT_EQ(orvane_audio_pack_song_init_shared(shared.get(), &other.pack, AUDIO_SONG_SQUARE, moved.get()), 1u);
    EXPECT_EQ(orvane_audio_pack_song_init_shared(shared.get(), &p.pack, AUDIO_SONG_SQUARE, nullptr), 1u);
    EXPECT_EQ(shared->status, 1u);
}

// Bank 116 falls in the table entry of song 1, so opening the song's bank evicts the song's own
// entry: every start must still give the song its bank, first and later ones alike.
TEST(PackSong, SongWhoseBankTakesItsTableEntryPlaysLikeAPlainOne) {
    constexpr uint16_t kBank = 116;
    std::vector<raw_pack_entry> entries = audio_fixture_entries();
    // The id is changed on both sides, in the bank and in the sequences that name it, because a
    // start fails when the two disagree. 116 fits in the low byte, so the high byte is zero.
    for (raw_pack_entry& e : entries) {
        if (e.kind == 17) {
            e.content_id = kBank;
            e.payload[12] = kBank;
            e.payload[13] = 0;
        } else if (e.kind == 16) {
            e.payload[18] = kBank;
            e.payload[19] = 0;
        }
    }
    const opened_pack p(raw_pack_write(entries));
    auto table = std::make_unique<orvane_audio_pack_samples>();
    orvane_audio_pack_samples_fill(table.get(), &p.pack);
    auto plain = std::make_unique<orvane_audio_pack_song>();
    auto shared = std::make_unique<orvane_audio_pack_song>();
    // The order covers a first start, a start of another song, a return to the first and an
    // immediate repeat, so the lookup meets the shared entry in different states.
    for (uint16_t id : {AUDIO_SONG_SQUARE, AUDIO_SONG_PCM_LOOP, AUDIO_SONG_SQUARE, AUDIO_SONG_SQUARE}) {
        SCOPED_TRACE(id);
        ASSERT_EQ(orvane_audio_pack_song_init(plain.get(), &p.pack, id), 0u);
        ASSERT_EQ(orvane_audio_pack_song_init_shared(shared.get(), &p.pack, id, table.get()), 0u);
        EXPECT_EQ(shared->bank.bank_id, kBank);
        EXPECT_EQ(frames_hash(shared.get(), 120), frames_hash(plain.get(), 120));
    }
}

TEST(PackSong, SongOnOutsideMixersSoundsLikeOneOnItsOwn) {
    const opened_pack p(audio_fixture_pack());
    auto table = std::make_unique<orvane_audio_pack_samples>();
    orvane_audio_pack_samples_fill(table.get(), &p.pack);
    auto plain = std::make_unique<orvane_audio_pack_song>();
    auto mixed = std::make_unique<orvane_audio_pack_song>();
    auto pcm = std::make_unique<orvane_audio_pcm_mixer>();
    auto psg = std::make_unique<orvane_audio_psg_mixer>();
    for (uint16_t id : {AUDIO_SONG_SQUARE, AUDIO_SONG_PCM_LOOP, AUDIO_SONG_SQUARE}) {
        SCOPED_TRACE(id);
        // Outside mixers belong to the caller, so the test resets them for each song; otherwise
        // channels left by the last one would sound in this comparison. The tuning pointers are
        // set after the reset and before the start.
        orvane_audio_pcm_mixer_init(pcm.get());
        orvane_audio_psg_mixer_init(psg.get());
        pcm->tuning = table->tuning.frequency;
        psg->tuning = &table->tuning;
        // A song started over a used one: nothing of the earlier start stays.
        ASSERT_EQ(orvane_audio_pack_song_init(plain.get(), &p.pack, id), 0u);
        ASSERT_EQ(orvane_audio_pack_song_init_shared(mixed.get(), &p.pack, id, table.get(), pcm.get(), psg.get()), 0u);
        EXPECT_EQ(mixed->runtime.pcm, pcm.get());
        EXPECT_EQ(mixed->runtime.psg, psg.get());
        int16_t own[352];
        int16_t outside[352];
        for (int f = 0; f < 120; ++f) {
            ASSERT_EQ(orvane_audio_pack_song_render_frame(plain.get(), own), 0u);
            // With outside mixers the caller does the two halves of a render itself: advance
            // first, so that this frame's notes reach the channels, then mix.
            ASSERT_EQ(orvane_audio_song_runtime_advance_frame(&mixed->runtime), 0u);
            orvane_audio_song_runtime_mix(pcm.get(), psg.get(), outside);
            ASSERT_EQ(0, std::memcmp(own, outside, sizeof own)) << f;
        }
    }
}

TEST(PackSong, PauseFreezesSongTimeAndChannels) {
    const opened_pack p(audio_fixture_pack());
    auto song = std::make_unique<orvane_audio_pack_song>();
    ASSERT_EQ(orvane_audio_pack_song_init(song.get(), &p.pack, AUDIO_SONG_PCM_LOOP), 0u);
    int16_t frame[352];
    for (int i = 0; i < 5; ++i) ASSERT_EQ(orvane_audio_pack_song_render_frame(song.get(), frame), 0u);
    orvane_audio_pack_song_pause(song.get(), 1);
    const uint32_t tick = song->runtime.song_tick;
    // Rendering a paused song still succeeds and fills the buffer with zeros, so a caller need not
    // treat a pause as an error.
    ASSERT_EQ(orvane_audio_pack_song_render_frame(song.get(), frame), 0u);
    for (int16_t v : frame) EXPECT_EQ(v, 0);
    EXPECT_EQ(song->runtime.song_tick, tick);
    EXPECT_EQ(song->runtime.own_pcm.channels[0].paused, 1);
    orvane_audio_pack_song_pause(song.get(), 0);
    ASSERT_EQ(orvane_audio_pack_song_render_frame(song.get(), frame), 0u);
    // The song goes on from the frozen tick; the paused frame is not caught up.
    EXPECT_EQ(song->runtime.song_tick, tick + 1);
}

TEST(PackSong, RenderingDoesNotAllocate) {
    const opened_pack p(audio_fixture_pack());
    auto song = std::make_unique<orvane_audio_pack_song>();
    ASSERT_EQ(orvane_audio_pack_song_init(song.get(), &p.pack, AUDIO_SONG_PCM_LOOP), 0u);
    int16_t frame[352];
    // Counting begins after the pack and song are built, and no gtest macro runs before it ends,
    // so only the song calls are counted. 200 frames take in the jumps at ticks 64, 128 and 192,
    // each with a new note.
    allocation_count_begin();
    for (int i = 0; i < 200; ++i) orvane_audio_pack_song_render_frame(song.get(), frame);
    orvane_audio_pack_song_control(song.get(), 0xFFFF, 512, -100);
    orvane_audio_pack_song_pause(song.get(), 1);
    EXPECT_EQ(allocation_count_end(), 0u);
}

}  // namespace
