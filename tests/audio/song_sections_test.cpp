/*
 * Checks the readers that open sequence, voice bank, sample and tuning payloads. Each rule test
 * starts from a valid description, breaks one thing, writes it to bytes and expects an exact
 * status, with the view left untouched on failure. Other tests read the opened views back, resolve
 * voices through drum maps and key splits, and run the shared fixture past both the readers and a
 * separate checker. Since one broken rule can imply another, the expected numbers also fix which
 * check answers first.
 */
#include "audio/song_sections.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/audio_checker.h"
#include "support/audio_payloads.h"
#include "support/le_bytes.h"

namespace {

// A view filled with a pattern, to show that a failed open leaves it byte for byte as it was.
template <typename View>
View pattern_view() {
    // View has to be a plain struct, because it is filled and compared as raw bytes.
    View v;
    std::memset(&v, 0xC3, sizeof v);
    return v;
}

template <typename View>
bool still_pattern(const View& v) {
    // The whole object is compared, padding included, so even a single field written before a late
    // check failed would show.
    const View p = pattern_view<View>();
    return std::memcmp(&p, &v, sizeof v) == 0;
}

// Two tracks: track 0 plays a note and loops, track 1 plays a held note and ends.
audio_sequence_spec two_track_song() {
    audio_event_writer w;
    // A marker returns its event index, which the jump later names as its target. Events are added
    // in tick order across both tracks, and the numbers beside them are the indexes that the rule
    // cases change.
    const uint32_t loop = w.marker(0, 0);  // 0
    w.note(0, 0, 60, 100, 4);              // 1
    w.held(1, 0, 62, 90);                  // 2
    w.note_off(1, 8, 62);                  // 3
    w.end(1, 8);                           // 4
    w.jump(0, 16, loop);                   // 5
    audio_sequence_spec s;
    s.track_count = 2;
    s.song_id = 7;
    s.priority = 3;
    s.header_byte = 9;
    s.default_player = 4;
    s.bank_id = 5;
    s.events = w.events;
    return s;
}

struct sequence_case {
    const char* name;
    // Called on the sequence description with no bytes, then on the written bytes.
    std::function<void(audio_sequence_spec&, std::vector<uint8_t>&)> change;
    uint32_t expected;
};

TEST(SongSections, SequenceRules) {
    // A literal event reads tick, target, argument, track, type, key, velocity, reserved. Types
    // seen here are 2 tempo, 6 volume, 15 note, 16 held note and 20 end. In "jump forward" the
    // target 5 is the jump's own index, the nearest one that is not earlier. "event after the end"
    // also leaves track 0 open, yet gives 7, since events are checked in order before the tracks
    // are checked for an ending.
    const sequence_case cases[] = {
        {"valid", [](auto&, auto&) {}, 0},
        {"short", [](auto&, auto& p) { if (!p.empty()) p.resize(31); }, 4},
        {"magic", [](auto&, auto& p) { if (!p.empty()) p[0] = 'X'; }, 2},
        {"header size", [](auto& s, auto&) { s.header_size = 33; }, 3},
        {"version 3", [](auto& s, auto&) { s.version = 3; }, 3},
        {"version 1 with a player", [](auto& s, auto&) { s.version = 1; }, 4},
        {"player 11", [](auto& s, auto&) { s.default_player = 11; }, 4},
        {"bank 0", [](auto& s, auto&) { s.bank_id = 0; }, 4},
        {"total size", [](auto& s, auto&) { s.total_size = 999; }, 4},
        {"event offset", [](auto& s, auto&) { s.event_offset = 16; }, 4},
        {"event count", [](auto& s, auto&) { s.event_count = 7; }, 4},
        {"song 403", [](auto& s, auto&) { s.song_id = 403; }, 5},
        {"no tracks", [](auto& s, auto&) { s.track_count = 0; }, 6},
        {"17 tracks", [](auto& s, auto&) { s.track_count = 17; }, 6},
        {"reserved", [](auto& s, auto&) { s.events[2].reserved = 1; }, 9},
        {"tick order", [](auto& s, auto&) { s.events[4].tick = 7; }, 7},
        {"track beyond count", [](auto& s, auto&) { s.events[2].track = 2; }, 6},
        {"type 0", [](auto& s, auto&) { s.events[2].type = 0; }, 8},
        {"type 21", [](auto& s, auto&) { s.events[2].type = 21; }, 8},
        {"note length 0", [](auto& s, auto&) { s.events[1].argument = 0; }, 9},
        {"note key 128", [](auto& s, auto&) { s.events[1].key = 128; }, 9},
        {"held note with a length", [](auto& s, auto&) { s.events[2].argument = 4; }, 9},
        {"tempo 0", [](auto& s, auto&) { s.events[0] = {0, 0, 0, 0, 2, 0, 0, 0}; }, 9},
        {"volume 256", [](auto& s, auto&) { s.events[0] = {0, 0, 256, 0, 6, 0, 0, 0}; }, 9},
        {"end with an argument", [](auto& s, auto&) { s.events[4].argument = 1; }, 9},
        {"jump with a key", [](auto& s, auto&) { s.events[5].key = 1; }, 9},
        {"jump to another track", [](auto& s, auto&) { s.events[5].target = 2; }, 10},
        {"jump to an equal tick", [](auto& s, auto&) {
             // With all six events at tick 16 the target still comes earlier in the list but at
             // the same time. Such a loop would never let a tick pass, so an earlier index alone
             // is not enough.
             s.events[0].tick = s.events[1].tick = s.events[2].tick = 16;
             s.events[3].tick = s.events[4].tick = 16;
         },
         10},
        {"jump forward", [](auto& s, auto&) { s.events[5].target = 5; }, 10},
        {"event after the end", [](auto& s, auto&) { s.events[5] = {16, 0, 0, 1, 20, 0, 0, 0}; }, 7},
        {"unterminated track", [](auto& s, auto&) { s.events[5] = {16, 0, 4, 0, 15, 60, 1, 0}; }, 11},
        {"no events", [](auto& s, auto&) { s.events.clear(); }, 11},
    };
    for (const sequence_case& c : cases) {
        SCOPED_TRACE(c.name);
        audio_sequence_spec spec = two_track_song();
        std::vector<uint8_t> unused;
        // First pass: the description is changed before writing, so the writer produces bytes that
        // carry the fault.
        c.change(spec, unused);
        std::vector<uint8_t> p = audio_write_sequence(spec);
        audio_sequence_spec ignored = spec;
        // Second pass: the same function now changes the finished bytes, for faults such as a cut
        // payload that a description cannot express.
        c.change(ignored, p);
        orvane_audio_sequence view = pattern_view<orvane_audio_sequence>();
        EXPECT_EQ(orvane_audio_sequence_open(&view, p.data(), p.size()), c.expected);
        if (c.expected != 0) {
            EXPECT_TRUE(still_pattern(view));
        }
    }
}

TEST(SongSections, SequenceView) {
    const std::vector<uint8_t> p = audio_write_sequence(two_track_song());
    orvane_audio_sequence view{};
    ASSERT_EQ(orvane_audio_sequence_open(&view, p.data(), p.size()), 0u);
    EXPECT_EQ(view.song_id, 7);
    EXPECT_EQ(view.bank_id, 5);
    EXPECT_EQ(view.track_count, 2);
    EXPECT_EQ(view.priority, 3);
    EXPECT_EQ(view.header_byte, 9);
    EXPECT_EQ(view.default_player, 4);
    EXPECT_EQ(view.event_count, 6u);
    EXPECT_EQ(view.event_offset, 32u);
    orvane_audio_event e{};
    // Event 2 is the held note on track 1, whose fields must come back as they were written.
    ASSERT_EQ(orvane_audio_sequence_event(&view, 2, &e), 0u);
    EXPECT_EQ(e.type, 16);
    EXPECT_EQ(e.key, 62);
    EXPECT_EQ(e.velocity, 90);
    EXPECT_EQ(e.track, 1);
    // Six events have indexes 0 to 5, so 6 is the first one refused.
    EXPECT_EQ(orvane_audio_sequence_event(&view, 6, &e), 4u);
    EXPECT_EQ(orvane_audio_sequence_event(nullptr, 0, &e), 1u);
    EXPECT_EQ(orvane_audio_sequence_open(nullptr, p.data(), p.size()), 1u);

    // Version 1 reports no default player.
    audio_sequence_spec old = two_track_song();
    old.version = 1;
    // The player must be 0 here, since a version 1 payload with a player is refused. The view then
    // gives 255 rather than 0, which keeps "none" apart from player 0.
    old.default_player = 0;
    const std::vector<uint8_t> q = audio_write_sequence(old);
    ASSERT_EQ(orvane_audio_sequence_open(&view, q.data(), q.size()), 0u);
    EXPECT_EQ(view.default_player, 255);
    EXPECT_STREQ(orvane_audio_sequence_status_name(11), "unterminated track");
    EXPECT_STREQ(orvane_audio_sequence_status_name(12), "unknown status");
}

// Voice 0 PCM, 1 square, 2 wave, 3 noise, 4 drum map (keys 36 and 38), 5 key split.
struct bank_parts {
    std::vector<audio_voice_spec> voices;
    std::vector<audio_mapping_spec> mappings;
};

bank_parts bank_with_maps() {
    bank_parts b;
    b.voices = {audio_pcm_voice(1), audio_square_voice(1, 2), audio_wave_voice(0x8000), audio_noise_voice(1)};
    audio_voice_spec drums{};
    drums.kind = 6;
    drums.value = 0;
    drums.first_mapping = 0;
    drums.mapping_count = 2;
    // The split starts as a copy of the drum map and so keeps its value 0 and its count of 2. Its
    // rows begin at 2, directly after the drum rows.
    audio_voice_spec split = drums;
    split.kind = 5;
    split.first_mapping = 2;
    b.voices.push_back(drums);
    b.voices.push_back(split);
    // Each row reads low key, high key, voice, key, pan, reserved. Drum rows name a single key, so
    // low equals high; the split rows cover 0 to 127 without overlapping.
    b.mappings = {{36, 36, 0, 50, 200, 0}, {38, 38, 3, 52, 0, 0}, {0, 59, 1, 40, 0, 0}, {60, 127, 2, 70, 130, 0}};
    return b;
}

TEST(SongSections, VoiceBankRules) {
    struct bank_case {
        const char* name;
        // The parts are changed before writing, for faults in voices and mappings. The poke
        // function edits the written bytes, for header fields that the parts do not hold.
        std::function<void(bank_parts&)> change;
        std::function<void(std::vector<uint8_t>&)> poke;
        uint32_t expected;
    };
    auto none = [](bank_parts&) {};
    auto no_poke = [](std::vector<uint8_t>&) {};
    // Status 5 is a fault within a voice and 6 one in a mapping or its use. Several cases sit just
    // past a limit: voice 6 where voices run 0 to 5, a split that starts at 59 where the row
    // before ends at 59, and a map of three rows from row 2 in a bank of four. A mapping may not
    // lead to another map, so a lookup takes one step at most.
    const bank_case cases[] = {
        {"valid", none, no_poke, 0},
        {"short", none, [](auto& p) { p.resize(39); }, 4},
        {"magic", none, [](auto& p) { p[7] = '2'; }, 2},
        {"version", none, [](auto& p) { le_put16(p, 10, 2); }, 3},
        {"no voices", [](auto& b) { b.voices.clear(); b.mappings.clear(); }, no_poke, 4},
        {"reserved word", none, [](auto& p) { le_put32(p, 36, 1); }, 4},
        {"total size", none, [](auto& p) { le_put32(p, 28, 41); }, 4},
        {"voice reserved", [](auto& b) { b.voices[0].reserved[1] = 1; }, no_poke, 5},
        {"voice key 128", [](auto& b) { b.voices[1].key = 128; }, no_poke, 5},
        {"kind 7", [](auto& b) { b.voices[1].kind = 7; }, no_poke, 5},
        {"square duty 4", [](auto& b) { b.voices[1].value = 4; }, no_poke, 5},
        {"wave id 0x7FFF", [](auto& b) { b.voices[2].value = 0x7FFF; }, no_poke, 5},
        {"noise width 2", [](auto& b) { b.voices[3].value = 2; }, no_poke, 5},
        {"playable voice with mappings", [](auto& b) { b.voices[0].mapping_count = 1; }, no_poke, 6},
        {"drum keys 36, 36", [](auto& b) { b.mappings[1].low_key = b.mappings[1].high_key = 36; }, no_poke, 6},
        {"drum range", [](auto& b) { b.mappings[1].high_key = 39; }, no_poke, 6},
        {"split overlap", [](auto& b) { b.mappings[3].low_key = 59; }, no_poke, 6},
        {"mapping to a map", [](auto& b) { b.mappings[0].voice = 5; }, no_poke, 6},
        {"mapping beyond voices", [](auto& b) { b.mappings[0].voice = 6; }, no_poke, 6},
        {"mappings beyond the bank", [](auto& b) { b.voices[5].mapping_count = 3; }, no_poke, 6},
        {"map with a value", [](auto& b) { b.voices[4].value = 1; }, no_poke, 6},
        {"mapping reserved", [](auto& b) { b.mappings[2].reserved = 1; }, no_poke, 6},
    };
    for (const bank_case& c : cases) {
        SCOPED_TRACE(c.name);
        bank_parts b = bank_with_maps();
        c.change(b);
        std::vector<uint8_t> p = audio_write_bank(9, b.voices, b.mappings);
        c.poke(p);
        orvane_audio_voice_bank view = pattern_view<orvane_audio_voice_bank>();
        EXPECT_EQ(orvane_audio_voice_bank_open(&view, p.data(), p.size()), c.expected);
        if (c.expected != 0) {
            EXPECT_TRUE(still_pattern(view));
        }
    }
}

TEST(SongSections, VoiceBankResolve) {
    const bank_parts b = bank_with_maps();
    const std::vector<uint8_t> p = audio_write_bank(9, b.voices, b.mappings);
    orvane_audio_voice_bank bank{};
    ASSERT_EQ(orvane_audio_voice_bank_open(&bank, p.data(), p.size()), 0u);
    EXPECT_EQ(bank.bank_id, 9);
    EXPECT_EQ(bank.voice_count, 6);
    EXPECT_EQ(bank.mapping_count, 4u);

    orvane_audio_voice v{};
    // Starts at a value that no voice in this bank has, so an index that was not written would be
    // noticed.
    uint32_t index = 99;
    // Voice 1 is playable itself, so the key plays no part in the choice and the index comes back
    // unchanged.
    ASSERT_EQ(orvane_audio_voice_bank_resolve(&bank, 1, 70, &v, &index), 0u);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(v.kind, 2);
    // Drum key 38 plays the noise voice with the mapping's key and pan.
    ASSERT_EQ(orvane_audio_voice_bank_resolve(&bank, 4, 38, &v, &index), 0u);
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(v.kind, 4);
    EXPECT_EQ(v.key, 52);
    EXPECT_EQ(v.pan, 0);
    ASSERT_EQ(orvane_audio_voice_bank_resolve(&bank, 4, 36, &v, &index), 0u);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(v.key, 50);
    EXPECT_EQ(v.pan, 200);
    // The scan runs on to the bank's last mapping, so the drum map also reaches the split's rows.
    ASSERT_EQ(orvane_audio_voice_bank_resolve(&bank, 4, 80, &v, &index), 0u);
    EXPECT_EQ(index, 2u);
    // 59 is the last key of the split's first row, which plays voice 1 at key 40. Key 60 would
    // already fall in the next row.
    ASSERT_EQ(orvane_audio_voice_bank_resolve(&bank, 5, 59, &v, &index), 0u);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(v.key, 40);
    EXPECT_EQ(orvane_audio_voice_bank_resolve(&bank, 5, 128, &v, &index), 1u);
    EXPECT_EQ(orvane_audio_voice_bank_resolve(&bank, 6, 60, &v, &index), 4u);

    // Without the split's rows after it, a drum key that no row names finds nothing.
    bank_parts drums_only = bank_with_maps();
    // The split voice goes together with its rows, because a voice that names rows beyond the bank
    // would make the open fail.
    drums_only.voices.pop_back();
    drums_only.mappings.resize(2);
    const std::vector<uint8_t> q = audio_write_bank(9, drums_only.voices, drums_only.mappings);
    ASSERT_EQ(orvane_audio_voice_bank_open(&bank, q.data(), q.size()), 0u);
    // Key 37 lies between the drum rows for 36 and 38, and no later row is left to catch it.
    EXPECT_EQ(orvane_audio_voice_bank_resolve(&bank, 4, 37, &v, &index), 6u);
    // The full bank is opened again because the checks that follow need its six voices and four
    // mappings.
    ASSERT_EQ(orvane_audio_voice_bank_open(&bank, p.data(), p.size()), 0u);

    orvane_audio_voice_mapping m{};
    EXPECT_EQ(orvane_audio_voice_bank_mapping(&bank, 3, &m), 0u);
    EXPECT_EQ(m.pan, 130);
    EXPECT_EQ(orvane_audio_voice_bank_mapping(&bank, 4, &m), 4u);
    EXPECT_EQ(orvane_audio_voice_bank_voice(&bank, 6, &v), 4u);
    EXPECT_EQ(orvane_audio_voice_bank_voice(&bank, 0, nullptr), 1u);
    EXPECT_STREQ(orvane_audio_voice_status_name(6), "bad mapping");
    EXPECT_STREQ(orvane_audio_voice_status_name(7), "unknown status");
}

TEST(SongSections, SampleRules) {
    struct sample_case {
        const char* name;
        std::function<void(audio_sample_spec&)> change;
        uint32_t expected;
    };
    // Builds a new looped sample for every case, so that no change carries over: 100 data bytes,
    // flag 1 for the loop, loop start 40.
    auto pcm = [] {
        audio_sample_spec s;
        s.data.assign(100, 7);
        s.flags = 1;
        s.loop_start = 40;
        return s;
    };
    // The 40-byte header and 100 data bytes make 140, so a total of 139 is one short. A loop has
    // to start below the length, and without the loop flag the start must be 0. A wave passes with
    // 16 bytes at rate 0, a rate that would be too low for PCM, while a real rate such as 8000 is
    // refused for it.
    const sample_case cases[] = {
        {"valid PCM", [](auto&) {}, 0},
        {"wave of 16 bytes at rate 0", [](auto& s) { s.encoding = 2; s.rate = 0; s.flags = 0; s.loop_start = 0; s.data.resize(16); }, 0},
        {"wave at rate 8000", [](auto& s) { s.encoding = 2; s.rate = 8000; s.flags = 0; s.loop_start = 0; s.data.resize(16); }, 7},
        {"wave of 15 bytes", [](auto& s) { s.encoding = 2; s.rate = 0; s.flags = 0; s.loop_start = 0; s.data.resize(15); }, 4},
        {"wave length 31", [](auto& s) { s.encoding = 2; s.rate = 0; s.flags = 0; s.loop_start = 0; s.data.resize(16); s.length = 31; }, 4},
        {"reserved", [](auto& s) { s.reserved = 1; }, 4},
        {"data offset", [](auto& s) { s.data_offset = 44; }, 4},
        {"total size", [](auto& s) { s.total_size = 139; }, 4},
        {"flags 2", [](auto& s) { s.flags = 2; }, 6},
        {"length 0", [](auto& s) { s.length = 0; }, 4},
        {"rate 1023", [](auto& s) { s.rate = 1023; }, 7},
        {"encoding 3", [](auto& s) { s.encoding = 3; }, 5},
        {"length beyond data", [](auto& s) { s.length = 101; }, 4},
        {"loop start at the length", [](auto& s) { s.loop_start = 100; }, 8},
        {"loop start without a loop", [](auto& s) { s.flags = 0; s.loop_start = 1; }, 8},
    };
    for (const sample_case& c : cases) {
        SCOPED_TRACE(c.name);
        audio_sample_spec s = pcm();
        c.change(s);
        const std::vector<uint8_t> p = audio_write_sample(s);
        orvane_audio_sample view = pattern_view<orvane_audio_sample>();
        EXPECT_EQ(orvane_audio_sample_open(&view, p.data(), p.size()), c.expected);
        if (c.expected != 0) {
            EXPECT_TRUE(still_pattern(view));
        }
    }
    std::vector<uint8_t> p = audio_write_sample(pcm());
    orvane_audio_sample view{};
    ASSERT_EQ(orvane_audio_sample_open(&view, p.data(), p.size()), 0u);
    // The view points straight into the payload behind the 40-byte header and copies nothing, so
    // the payload must outlive the view and must not be resized while it is in use.
    EXPECT_EQ(view.data, p.data() + 40);
    EXPECT_EQ(view.data_size, 100u);
    EXPECT_EQ(view.loop, 1);
    EXPECT_EQ(view.loop_start, 40u);
    EXPECT_EQ(view.rate, 10512u * 1024u);
    // One byte less than the header, so the size is refused before a field is read.
    p.resize(39);
    EXPECT_EQ(orvane_audio_sample_open(&view, p.data(), p.size()), 4u);
    p[0] = 'Q';
    // Long enough for a header again, but the total size in it still says 140. The answer is 2, so
    // the magic is checked before the sizes.
    p.resize(48, 0);
    EXPECT_EQ(orvane_audio_sample_open(&view, p.data(), p.size()), 2u);
    EXPECT_STREQ(orvane_audio_sample_status_name(8), "bad loop");
    EXPECT_STREQ(orvane_audio_sample_status_name(9), "unknown status");
}

TEST(SongSections, TuningTables) {
    struct tuning_case {
        const char* name;
        std::function<void(audio_tuning_tables&)> change;
        bool valid;
    };
    // Frequencies must be nonzero and may not repeat. Tones run from -2047 to -1, both ends
    // accepted. A noise byte needs bit 3 clear and a high half of at most 13: 0xD7 passes, while
    // 224 is 0xE0, with a high half of 14.
    const tuning_case cases[] = {
        {"standard", [](auto&) {}, true},
        {"equal frequency words", [](auto& t) { t.frequency[5] = t.frequency[4]; }, false},
        {"zero frequency", [](auto& t) { t.frequency[0] = 0; }, false},
        {"tone 0", [](auto& t) { t.tone[3] = 0; }, false},
        {"tone -2048", [](auto& t) { t.tone[3] = -2048; }, false},
        {"tone -2047 and -1", [](auto& t) { t.tone[0] = -2047; t.tone[11] = -1; }, true},
        {"noise 224", [](auto& t) { t.noise[59] = 224; }, false},
        {"noise bit 3", [](auto& t) { t.noise[0] = 0x08; }, false},
        {"noise 0xD7", [](auto& t) { t.noise[0] = 0xD7; }, true},
    };
    for (const tuning_case& c : cases) {
        SCOPED_TRACE(c.name);
        audio_tuning_tables t = audio_standard_tuning();
        c.change(t);
        const std::vector<uint8_t> bytes = audio_tuning_table_bytes(t);
        // 12 frequencies of 4 bytes, 12 tones of 2 and 60 noise bytes: 48 + 24 + 60 = 132.
        ASSERT_EQ(bytes.size(), 132u);
        orvane_audio_tuning tuning = pattern_view<orvane_audio_tuning>();
        EXPECT_EQ(orvane_audio_tuning_open(&tuning, bytes.data(), bytes.size()), c.valid);
        if (!c.valid) {
            EXPECT_TRUE(still_pattern(tuning));
        } else {
            // All three tables are compared with the source in full, so a wrong offset between
            // them in the reader would be found as well.
            EXPECT_EQ(std::memcmp(tuning.frequency, t.frequency, sizeof t.frequency), 0);
            EXPECT_EQ(std::memcmp(tuning.tone, t.tone, sizeof t.tone), 0);
            EXPECT_EQ(std::memcmp(tuning.noise, t.noise, sizeof t.noise), 0);
        }
    }
    const std::vector<uint8_t> bytes = audio_tuning_table_bytes(audio_standard_tuning());
    orvane_audio_tuning tuning{};
    // One byte short of the tables is refused, as is a null view.
    EXPECT_FALSE(orvane_audio_tuning_open(&tuning, bytes.data(), 131));
    EXPECT_FALSE(orvane_audio_tuning_open(nullptr, bytes.data(), 132));
    // The section has 23 bytes in front of the 132 table bytes. Version 1 holds just those 23 and
    // no tables.
    EXPECT_EQ(audio_write_tuning(audio_standard_tuning()).size(), 155u);
    EXPECT_EQ(audio_write_tuning(audio_standard_tuning(), 1).size(), 23u);
}

}  // namespace

namespace {

// The shared fixture's sections open with the readers and pass the kit's independent checker.
TEST(SongSections, FixtureSongsOpen) {
    for (const raw_pack_entry& e : audio_fixture_entries()) {
        // Kind and id are joined into one number so that a failure names its section: kind 16 with
        // id 1 shows as 1600001.
        SCOPED_TRACE(e.kind * 100000 + e.content_id);
        const uint8_t* p = e.payload.data();
        const uint64_t n = e.payload.size();
        switch (e.kind) {
            case 16: {
                orvane_audio_sequence v{};
                EXPECT_EQ(orvane_audio_sequence_open(&v, p, n), 0u);
                EXPECT_EQ(v.song_id, e.content_id);
                // The checker reports a fault as text, so an empty string is a pass. It is given
                // the id from the pack entry, which has to match the one in the payload.
                EXPECT_EQ(audio_check_sequence(e.payload, e.content_id), "");
                break;
            }
            case 17: {
                orvane_audio_voice_bank v{};
                EXPECT_EQ(orvane_audio_voice_bank_open(&v, p, n), 0u);
                EXPECT_EQ(audio_check_bank(e.payload, e.content_id), "");
                break;
            }
            case 18: {
                orvane_audio_sample v{};
                EXPECT_EQ(orvane_audio_sample_open(&v, p, n), 0u);
                EXPECT_EQ(audio_check_sample(e.payload, e.content_id), "");
                break;
            }
            // Every kind other than 16, 17 and 18 is taken as a tuning, so a new kind of entry in
            // the fixture would need a case of its own.
            default: {
                orvane_audio_tuning t{};
                // The tuning reader expects the bare tables, unlike the other three, which take a
                // whole payload, so the 23 bytes in front are skipped here. The checker still gets
                // the full section.
                EXPECT_TRUE(orvane_audio_tuning_open(&t, p + 23, n - 23));
                EXPECT_EQ(audio_check_tuning(e.payload), "");
            }
        }
    }
}

}  // namespace
