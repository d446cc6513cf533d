/*
 * Turns plain description structs into the byte payloads the audio tests feed to readers, and
 * builds the shared fixtures from those same writers. A fixture function fills a spec, a writer
 * lays out header, tables and data in order, and the base-game payloads are finally wrapped as
 * pack entries. Headers whose sizes follow from counts are appended front to back; the two later
 * sequence formats reserve a zeroed header first and fill in offsets as each table is placed.
 * Forced spec values change what a field says, not how many bytes follow, except for the
 * second-game header size. Event streams and scripts refer to earlier or later positions, so
 * builders return indexes or offsets that callers must keep.
 */
#include "support/audio_payloads.h"

#include <cstring>

#include "support/le_bytes.h"

namespace {

// Copies exactly eight characters, so the literal's terminating zero stays out of the payload and
// the next field starts at byte 8.
void append_magic(std::vector<uint8_t>& p, const char* magic) { p.insert(p.end(), magic, magic + 8); }

}  // namespace

// The returned index is the position in the event list, which is also the position in the written
// table. It stays valid only while events are appended and not inserted or reordered.
uint32_t audio_event_writer::add(const audio_event& e) {
    events.push_back(e);
    return static_cast<uint32_t>(events.size() - 1);
}

// The brace list follows the field order of audio_event: tick, target, argument, track, type, key,
// velocity, reserved. The other helpers rely on the same order.
uint32_t audio_event_writer::end(uint8_t track, uint32_t tick) { return add({tick, 0, 0, track, 1, 0, 0, 0}); }

uint32_t audio_event_writer::tempo(uint8_t track, uint32_t tick, uint16_t half_tempo) {
    return add({tick, 0, half_tempo, track, 2, 0, 0, 0});
}

// The type is passed through unchecked, so a caller can also use this to write event types that a
// reader should refuse.
uint32_t audio_event_writer::control(uint8_t track, uint32_t tick, uint8_t type, uint16_t value) {
    return add({tick, 0, value, track, type, 0, 0, 0});
}

uint32_t audio_event_writer::voice(uint8_t track, uint32_t tick, uint16_t index) { return control(track, tick, 5, index); }

// The length goes into the 16-bit argument field, unlike held(), which leaves that field 0 and
// depends on a later note_off() for the same key.
uint32_t audio_event_writer::note(uint8_t track, uint32_t tick, uint8_t key, uint8_t velocity, uint16_t length) {
    return add({tick, 0, length, track, 15, key, velocity, 0});
}

uint32_t audio_event_writer::held(uint8_t track, uint32_t tick, uint8_t key, uint8_t velocity) {
    return add({tick, 0, 0, track, 16, key, velocity, 0});
}

uint32_t audio_event_writer::note_off(uint8_t track, uint32_t tick, uint8_t key) {
    return add({tick, 0, 0, track, 17, key, 0, 0});
}

// Reuses the key field for the variable's index and the velocity field for its value.
uint32_t audio_event_writer::variable(uint8_t track, uint32_t tick, uint8_t index, uint8_t value) {
    return add({tick, 0, 0, track, 18, index, value, 0});
}

// The target is an event index as returned by add(), not a tick or a byte offset. A forward jump
// needs its target filled in later through the events vector.
uint32_t audio_event_writer::jump(uint8_t track, uint32_t tick, uint32_t target) {
    return add({tick, target, 0, track, 19, 0, 0, 0});
}

uint32_t audio_event_writer::marker(uint8_t track, uint32_t tick) { return add({tick, 0, 0, track, 20, 0, 0, 0}); }

// Writes a 32-byte header and then 16 bytes per event, so three events give 32 + 48 = 80 bytes.
// The header_size and event_offset values are only stored: the events begin at byte 32 whatever
// they say, which is how a mismatched header is produced.
std::vector<uint8_t> audio_write_sequence(const audio_sequence_spec& spec) {
    std::vector<uint8_t> p;
    append_magic(p, "TOVAAUD1");
    le_append16(p, spec.header_size);
    le_append16(p, spec.version);
    le_append16(p, spec.song_id);
    p.push_back(spec.track_count);
    p.push_back(spec.priority);
    p.push_back(spec.header_byte);
    p.push_back(spec.default_player);
    le_append16(p, spec.bank_id);
    const uint32_t count = static_cast<uint32_t>(spec.events.size());
    // The forced value replaces the stated count alone; the loop below still writes the whole
    // event list.
    le_append32(p, spec.event_count.value_or(count));
    le_append32(p, spec.event_offset.value_or(32));
    le_append32(p, spec.total_size.value_or(32 + 16 * count));
    for (const audio_event& e : spec.events) {
        le_append32(p, e.tick);
        le_append32(p, e.target);
        le_append16(p, e.argument);
        p.push_back(e.track);
        p.push_back(e.type);
        p.push_back(e.key);
        p.push_back(e.velocity);
        le_append16(p, e.reserved);
    }
    return p;
}

// Lays out a 40-byte header, 20 bytes per voice and 8 bytes per mapping. The header holds both
// table offsets and the total: four voices without mappings put the mapping table at 40 + 80 =
// 120, which is then also the total size. The voice count has a 16-bit field, the mapping count a
// 32-bit one.
std::vector<uint8_t> audio_write_bank(uint16_t bank_id, const std::vector<audio_voice_spec>& voices,
                                      const std::vector<audio_mapping_spec>& mappings) {
    const uint32_t v = static_cast<uint32_t>(voices.size());
    const uint32_t m = static_cast<uint32_t>(mappings.size());
    std::vector<uint8_t> p;
    append_magic(p, "TOVAVOC1");
    le_append16(p, 40);
    le_append16(p, 1);
    le_append16(p, bank_id);
    le_append16(p, v);
    le_append32(p, m);
    le_append32(p, 40);
    le_append32(p, 40 + 20 * v);
    le_append32(p, 40 + 20 * v + 8 * m);
    le_append32(p, 0);
    le_append32(p, 0);
    for (const audio_voice_spec& s : voices) {
        // The list order is the byte order of the record. These twelve bytes bring the 32-bit
        // value to offset 12 within the voice.
        for (uint8_t b : {s.type_bits, s.key, s.unused, s.pan, s.attack, s.decay, s.sustain, s.release, s.kind,
                          s.reserved[0], s.reserved[1], s.reserved[2]})
            p.push_back(b);
        le_append32(p, s.value);
        le_append16(p, s.first_mapping);
        le_append16(p, s.mapping_count);
    }
    for (const audio_mapping_spec& s : mappings) {
        p.push_back(s.low_key);
        p.push_back(s.high_key);
        le_append16(p, s.voice);
        p.push_back(s.key);
        p.push_back(s.pan);
        le_append16(p, s.reserved);
    }
    return p;
}

// A fixed-rate voice differs only by bit 0x08 in the type bits; the sample is named by id in the
// value field, so the bank is usable only with a sample section of that id.
audio_voice_spec audio_pcm_voice(uint16_t sample_id, bool fixed_rate) {
    audio_voice_spec v;
    v.type_bits = fixed_rate ? 0x08 : 0;
    v.kind = 1;
    v.value = sample_id;
    v.attack = 255;
    v.decay = 0;
    v.sustain = 255;
    v.release = 200;
    return v;
}

// The channel number is stored directly as the type bits, and the envelope uses other numbers than
// the PCM voice: attack 0 and sustain 15 where PCM has 255 for both.
audio_voice_spec audio_square_voice(uint8_t channel, uint8_t duty) {
    audio_voice_spec v;
    v.type_bits = channel;
    v.kind = 2;
    v.value = duty;
    v.attack = 0;
    v.decay = 0;
    v.sustain = 15;
    v.release = 0;
    return v;
}

// Starts from a square voice to share its envelope, with channel 0 so the type bits stay clear;
// the duty passed here is replaced by the wave id. A change to the square envelope therefore
// changes wave and noise voices too.
audio_voice_spec audio_wave_voice(uint16_t wave_id) {
    audio_voice_spec v = audio_square_voice(0, 0);
    v.kind = 3;
    v.value = wave_id;
    return v;
}

audio_voice_spec audio_noise_voice(uint8_t width) {
    audio_voice_spec v = audio_square_voice(0, 0);
    v.kind = 4;
    v.value = width;
    return v;
}

// A 40-byte header followed by the raw data, so 100 data bytes give a total of 140. As with
// sequences, a forced data offset does not move the data.
std::vector<uint8_t> audio_write_sample(const audio_sample_spec& spec) {
    const uint32_t data_size = static_cast<uint32_t>(spec.data.size());
    std::vector<uint8_t> p;
    append_magic(p, "TOVASMP1");
    le_append16(p, 40);
    le_append16(p, 1);
    le_append16(p, spec.sample_id);
    p.push_back(spec.encoding);
    p.push_back(spec.flags);
    le_append32(p, spec.rate);
    // Wave data packs two 4-bit steps in a byte, so its 16 bytes count as 32 steps; for other
    // encodings the byte count is used. A forced length takes precedence over both.
    le_append32(p, spec.length.value_or(spec.encoding == 2 ? 32 : data_size));
    le_append32(p, spec.loop_start);
    le_append32(p, spec.data_offset.value_or(40));
    le_append32(p, spec.total_size.value_or(40 + data_size));
    le_append32(p, spec.reserved);
    p.insert(p.end(), spec.data.begin(), spec.data.end());
    return p;
}

std::vector<uint8_t> audio_write_pcm_sample(uint16_t id, uint32_t rate, const std::vector<int8_t>& data, bool loop,
                                            uint32_t loop_start) {
    audio_sample_spec s;
    s.sample_id = id;
    s.encoding = 1;
    s.flags = loop ? 1 : 0;
    s.rate = rate;
    s.loop_start = loop_start;
    // The cast keeps the two's complement bit pattern, so -64 is stored as 0xC0 rather than being
    // offset to an unsigned range.
    for (int8_t d : data) s.data.push_back(static_cast<uint8_t>(d));
    return audio_write_sample(s);
}

// Taking a reference to an array of 16 makes the compiler reject any other size, which keeps the
// derived length of 32 true. The rate is set to 0 because the spec would otherwise carry its PCM
// default.
std::vector<uint8_t> audio_write_wave_sample(uint16_t id, const uint8_t (&steps)[16]) {
    audio_sample_spec s;
    s.sample_id = id;
    s.encoding = 2;
    s.rate = 0;
    s.data.assign(steps, steps + 16);
    return audio_write_sample(s);
}

audio_tuning_tables audio_standard_tuning() {
    // 2^31 x 2^(i/12): the octave of key 60 at shift 9 gives 2^22 per unit of rate / 1024.
    static constexpr uint32_t frequency[12] = {0x80000000u, 0x879c7c97u, 0x8facd61eu, 0x9837f052u,
                                               0xa14517ccu, 0xaadc0848u, 0xb504f334u, 0xbfc886bbu,
                                               0xcb2ff52au, 0xd744fccbu, 0xe411f03au, 0xf1a1bf39u};
    // -1024 / 2^(i/12): 2048 - x halves per octave from 1024 at key 36.
    static constexpr int16_t tone[12] = {-1024, -967, -912, -861, -813, -767, -724, -683, -645, -609, -575, -542};
    audio_tuning_tables t{};
    // Both local tables have the element type and count of their destination, so copying by the
    // source's size fills each one exactly.
    std::memcpy(t.frequency, frequency, sizeof frequency);
    std::memcpy(t.tone, tone, sizeof tone);
    // Puts i / 8 in the high four bits and i % 8 in the low three, leaving bit 3 clear. Entry 10
    // is 0x12 and the last, 59, is 0x73.
    for (int i = 0; i < 60; ++i) t.noise[i] = static_cast<uint8_t>(((i / 8) << 4) | (i % 8));
    return t;
}

// Twelve 4-byte frequencies, twelve 2-byte tones and 60 noise bytes make 48 + 24 + 60 = 132 bytes.
// The negative tones keep their two's complement bits through the cast.
std::vector<uint8_t> audio_tuning_table_bytes(const audio_tuning_tables& tables) {
    std::vector<uint8_t> p;
    for (uint32_t f : tables.frequency) le_append32(p, f);
    for (int16_t t : tables.tone) le_append16(p, static_cast<uint16_t>(t));
    p.insert(p.end(), tables.noise, tables.noise + 60);
    return p;
}

// Version 2 alone carries the tables; any other version number yields the 23-byte short form. A
// null flags pointer writes eleven zeros, and the pointer-to-array type fixes the length at
// eleven.
std::vector<uint8_t> audio_write_tuning(const audio_tuning_tables& tables, uint16_t version,
                                        const uint8_t (*flags)[11]) {
    std::vector<uint8_t> p;
    append_magic(p, "TOVAPRI1");
    le_append16(p, version);
    le_append16(p, 11);
    for (int i = 0; i < 11; ++i) p.push_back(flags != nullptr ? (*flags)[i] : 0);
    if (version == 2) {
        const std::vector<uint8_t> t = audio_tuning_table_bytes(tables);
        p.insert(p.end(), t.begin(), t.end());
    }
    return p;
}

// The list position is the voice index that the songs select: the square song uses 0 and the PCM
// loop song uses 1. Reordering the voices would change what those songs play.
std::vector<uint8_t> audio_fixture_bank() {
    return audio_write_bank(AUDIO_FIXTURE_BANK, {audio_square_voice(1, 2), audio_pcm_voice(AUDIO_FIXTURE_PCM_SAMPLE),
                                                 audio_wave_voice(AUDIO_FIXTURE_WAVE_SAMPLE), audio_noise_voice(0)});
}

std::vector<uint8_t> audio_fixture_pcm_sample() {
    std::vector<int8_t> data(100);
    // The arithmetic is done in int and lands in -64 to 63, so the cast loses nothing. Sample 0 is
    // -64, sample 5 is 1, and sample 10 wraps to 130 % 128 - 64 = -62.
    for (int i = 0; i < 100; ++i) data[i] = static_cast<int8_t>((i * 13) % 128 - 64);
    // The loop starts at 40 of 100 samples, so a looping reader repeats the last 60.
    return audio_write_pcm_sample(AUDIO_FIXTURE_PCM_SAMPLE, 10512 * 1024, data, true, 40);
}

std::vector<uint8_t> audio_fixture_wave_sample() {
    // Read high half first, the steps climb from 0 to 15 and then fall from 15 to 0.
    static constexpr uint8_t steps[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                          0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    return audio_write_wave_sample(AUDIO_FIXTURE_WAVE_SAMPLE, steps);
}

// The voice event precedes the note at the same tick, so the order in the list decides that the
// note has its voice. The note lasts 96 ticks, leaving 24 silent ticks before the end event at
// 120.
audio_sequence_spec audio_square_song() {
    audio_event_writer w;
    w.voice(0, 0, 0);
    w.note(0, 0, 36, 127, 96);
    w.end(0, 120);
    audio_sequence_spec s;
    s.song_id = AUDIO_SONG_SQUARE;
    s.bank_id = AUDIO_FIXTURE_BANK;
    s.events = w.events;
    return s;
}

audio_sequence_spec audio_pcm_loop_song() {
    audio_event_writer w;
    w.voice(0, 0, 1);
    // Event index 1, after the voice change, so each repeat starts at the marker and does not
    // select the voice again.
    const uint32_t loop = w.marker(0, 0);
    w.note(0, 0, 60, 127, 48);
    // Jumping at tick 64 leaves 16 ticks after the 48-tick note before the next one starts. This
    // track has no end event; the jump is its last event.
    w.jump(0, 64, loop);
    audio_sequence_spec s;
    s.song_id = AUDIO_SONG_PCM_LOOP;
    s.bank_id = AUDIO_FIXTURE_BANK;
    s.default_player = 1;
    s.events = w.events;
    return s;
}

// The single end event keeps the track well defined while sounding nothing, so the event table is
// not empty.
audio_sequence_spec audio_silent_song() {
    audio_event_writer w;
    w.end(0, 0);
    audio_sequence_spec s;
    s.song_id = AUDIO_SONG_SILENT;
    s.bank_id = AUDIO_FIXTURE_BANK;
    s.events = w.events;
    return s;
}

std::vector<raw_pack_entry> audio_fixture_entries() {
    std::vector<raw_pack_entry> entries;
    // Takes the payload by value so that the temporaries below are moved into the entry instead of
    // copied.
    auto add = [&](uint32_t kind, uint32_t id, uint32_t version, std::vector<uint8_t> payload) {
        raw_pack_entry e;
        e.kind = kind;
        e.content_id = id;
        e.version = version;
        e.payload = std::move(payload);
        entries.push_back(std::move(e));
    };
    // The version given here belongs to the pack entry and is separate from the one inside the
    // payload. The two agree for these fixtures: 2 for sequences and tuning, 1 for the bank and
    // samples. Changing a writer's default version means changing it here as well.
    add(16, AUDIO_SONG_SQUARE, 2, audio_write_sequence(audio_square_song()));
    add(16, AUDIO_SONG_PCM_LOOP, 2, audio_write_sequence(audio_pcm_loop_song()));
    add(16, AUDIO_SONG_SILENT, 2, audio_write_sequence(audio_silent_song()));
    add(17, AUDIO_FIXTURE_BANK, 1, audio_fixture_bank());
    add(18, AUDIO_FIXTURE_PCM_SAMPLE, 1, audio_fixture_pcm_sample());
    add(18, AUDIO_FIXTURE_WAVE_SAMPLE, 1, audio_fixture_wave_sample());
    add(69, 1, 2, audio_write_tuning(audio_standard_tuning()));
    return entries;
}

std::vector<uint8_t> audio_fixture_pack() { return raw_pack_write(audio_fixture_entries()); }

// ---- Second-game sequence ----

namespace {

// Aligns relative to the start of the payload and adds nothing when the size is already a multiple
// of four.
void pad4(std::vector<uint8_t>& p) {
    while (p.size() % 4 != 0) p.push_back(0);
}

}  // namespace

// Splits the value into 7-bit groups from the low end, then emits them from the high end with the
// top bit set on all but the last byte. 200 becomes 0x81 0x48, and 0 still gives one byte, 0x00.
// Four groups hold at most 0x0FFFFFFF; higher bits are dropped.
void wrz_put_varlen(std::vector<uint8_t>& events, uint32_t value) {
    uint8_t groups[4];
    int n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0 && n < 4);
    for (int i = n - 1; i >= 0; --i) events.push_back(static_cast<uint8_t>(groups[i] | (i > 0 ? 0x80 : 0)));
}

void wrz_put_note(std::vector<uint8_t>& events, uint8_t key, uint8_t velocity, uint32_t length) {
    events.push_back(key);
    events.push_back(velocity);
    wrz_put_varlen(events, length);
}

// Reserves the header, then appends events, programs, regions, sample records and sample data,
// writing each offset into the header just before its table is added. The fields up to byte 47 are
// written in place, so a forced header size has to leave room for them.
std::vector<uint8_t> wrz_write_sequence(const wrz_sequence_spec& spec) {
    // Unlike the base-game writers, a forced size here really changes the number of header bytes
    // and moves everything after it.
    const uint32_t header = spec.header_size.value_or(spec.version == 1 ? 48 : 52);
    std::vector<uint8_t> p(header, 0);
    std::memcpy(p.data(), "TOVANSQ1", 8);
    le_put16(p, 8, header);
    le_put16(p, 10, spec.version);
    p[12] = spec.volume;
    p[13] = spec.default_player;
    le_put16(p, 14, spec.follow_on);
    le_put32(p, 16, static_cast<uint32_t>(p.size()));
    // Stores the event length before padding, so the filler zeros are not counted as events.
    le_put32(p, 20, static_cast<uint32_t>(spec.events.size()));
    p.insert(p.end(), spec.events.begin(), spec.events.end());
    pad4(p);
    le_put32(p, 24, static_cast<uint32_t>(p.size()));
    le_put32(p, 28, static_cast<uint32_t>(spec.programs.size()));
    for (const auto& [first, count] : spec.programs) {
        le_append16(p, first);
        le_append16(p, count);
    }
    le_put32(p, 32, static_cast<uint32_t>(p.size()));
    le_put32(p, 36, static_cast<uint32_t>(spec.regions.size()));
    // Ten single bytes and a 16-bit value make a 12-byte region, which together with the 4-byte
    // program records keeps the following tables aligned.
    for (const wrz_region_spec& r : spec.regions) {
        const uint8_t bytes[10] = {r.low_key, r.high_key, r.kind, r.root_key, r.attack, r.decay,
                                   r.sustain, r.release, r.pan, r.reserved};
        p.insert(p.end(), bytes, bytes + 10);
        le_append16(p, r.value);
    }
    pad4(p);
    const size_t sample_table = p.size();
    le_put32(p, 40, static_cast<uint32_t>(sample_table));
    le_put32(p, 44, static_cast<uint32_t>(spec.samples.size()));
    // Makes room for the whole record table first, so the 24-byte records stay contiguous and the
    // sample data gathers behind them. Bytes not set below remain zero.
    p.resize(p.size() + spec.samples.size() * 24, 0);
    for (size_t i = 0; i < spec.samples.size(); ++i) {
        const wrz_sample_spec& s = spec.samples[i];
        const size_t at = sample_table + i * 24;
        uint32_t length = s.length;
        if (length == 0) {
            const auto n = static_cast<uint32_t>(s.data.size());
            // 8-bit data has one sample per byte and 16-bit data half as many. ADPCM has a 4-byte
            // start state and then two codes per byte, so 20 bytes give (20 - 4) * 2 = 32. Data
            // with no codes after that state gets length 1, not 0.
            length = s.format == 0 ? n : s.format == 1 ? n / 2
                                                       : (n > 4 ? (n - 4) * 2 : 1);
        }
        p[at] = s.format;
        p[at + 1] = s.loops;
        le_put16(p, at + 4, s.timer);
        le_put32(p, at + 8, s.loop_start);
        le_put32(p, at + 12, length);
        // Must be stored before the data is appended, while the payload's size is still the
        // position where this sample begins. Samples are packed without padding between them.
        le_put32(p, at + 16, static_cast<uint32_t>(p.size()));
        le_put32(p, at + 20, s.data_size.value_or(static_cast<uint32_t>(s.data.size())));
        p.insert(p.end(), s.data.begin(), s.data.end());
    }
    // The start offset exists only in the longer header. With a 48-byte header the same position
    // already holds the first event bytes, so writing it there would overwrite them.
    if (spec.version != 1 && header >= 52) le_put32(p, 48, spec.start_offset);
    return p;
}

wrz_sequence_spec wrz_square_song() {
    wrz_sequence_spec spec;
    spec.regions[0].value = 3;  // duty 3
    spec.regions[0].root_key = 69;
    wrz_put_note(spec.events, 69, 127, 0);  // held until released
    spec.events.push_back(0x80);            // wait for ever (long)
    // The largest value four groups can carry, written as 0xFF 0xFF 0xFF 0x7F, so the bytes after
    // 0x80 are an operand and not further events.
    wrz_put_varlen(spec.events, 0x0FFFFFFF);
    spec.events.push_back(0xFF);
    return spec;
}

wrz_sequence_spec wrz_adpcm_loop_song() {
    wrz_sequence_spec spec;
    wrz_sample_spec s;
    s.format = 2;
    s.loops = 1;
    s.loop_start = 8;
    s.length = 32;
    s.data = {0x00, 0x00, 20, 0};  // predictor 0, step index 20
    // Sixteen codes of 3 and 4 are followed by the same sizes with the sign bit set (0xB and 0xC),
    // so the decoded wave rises for 16 samples and then falls. With the 4-byte state this makes 20
    // bytes, matching the length of 32 set above.
    for (int i = 0; i < 16; ++i) s.data.push_back(static_cast<uint8_t>(i < 8 ? 0x34 : 0xBC));
    spec.samples.push_back(s);
    // Turns the default square region into a sample region; its value then means index 0 in the
    // sample table rather than a duty.
    spec.regions[0].kind = 1;
    spec.regions[0].value = 0;
    spec.regions[0].root_key = 60;
    wrz_put_note(spec.events, 60, 127, 0);
    spec.events.push_back(0x80);
    wrz_put_varlen(spec.events, 0x0FFFFFFF);
    spec.events.push_back(0xFF);
    return spec;
}

// ---- Third-game sequence ----

namespace {

// Copies the bits instead of converting the number, so 1.0f becomes 0x3F800000 and can be written
// like any other 32-bit field.
uint32_t float_bits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

}  // namespace

// The header is 72 bytes here whatever header_size says; that value is only stored. From byte 24
// it holds pairs of offset and size or count for script, instruments, drums, samples and data. The
// tables are little-endian, while the script's positions and the multi-byte data-area pieces are
// big-endian and are copied through unchanged.
std::vector<uint8_t> t7q_write_sequence(const t7q_sequence_spec& spec) {
    std::vector<uint8_t> p(72, 0);
    std::memcpy(p.data(), "TOVAT7QS", 8);
    le_put16(p, 8, spec.header_size);
    le_put16(p, 10, spec.version);
    p[12] = spec.default_player;
    p[13] = spec.initial_variation;
    le_put16(p, 14, spec.follow_on);
    std::memcpy(p.data() + 16, spec.effect_entries.data(), 8);
    std::memcpy(p.data() + 64, spec.effect_players.data(), 8);

    le_put32(p, 24, static_cast<uint32_t>(p.size()));
    le_put32(p, 28, spec.script_size.value_or(static_cast<uint32_t>(spec.script.size())));
    p.insert(p.end(), spec.script.begin(), spec.script.end());
    // The script is the only part of odd length before the data area. Instrument, drum and sample
    // records are 32, 16 and 28 bytes, so the tables after it stay aligned by themselves.
    pad4(p);

    le_put32(p, 32, static_cast<uint32_t>(p.size()));
    le_put32(p, 36, spec.instrument_count.value_or(static_cast<uint32_t>(spec.instruments.size())));
    for (const t7q_instrument_spec& e : spec.instruments) {
        p.insert(p.end(), {e.present, e.range_low, e.range_high, e.release_rate});
        le_append32(p, e.envelope);
        for (const t7q_sound_spec* s : {&e.low, &e.normal, &e.high}) {
            le_append16(p, s->sample);
            // Two filler bytes after the sample index bring the tuning to a 4-byte boundary.
            le_append16(p, 0);
            le_append32(p, float_bits(s->tuning));
        }
    }

    le_put32(p, 40, static_cast<uint32_t>(p.size()));
    le_put32(p, 44, spec.drum_count.value_or(static_cast<uint32_t>(spec.drums.size())));
    for (const t7q_drum_spec& d : spec.drums) {
        p.insert(p.end(), {d.present, d.release_rate, d.pan, 0});
        le_append32(p, d.envelope);
        le_append16(p, d.sample);
        le_append16(p, 0);
        le_append32(p, float_bits(d.tuning));
    }

    le_put32(p, 48, static_cast<uint32_t>(p.size()));
    le_put32(p, 52, static_cast<uint32_t>(spec.samples.size()));
    for (const t7q_sample_spec& s : spec.samples) {
        for (uint32_t v : {s.frames, s.frames_size, s.codebook, s.loop_start, s.loop_end, s.loop_count, s.loop_state})
            le_append32(p, v);
    }

    le_put32(p, 56, static_cast<uint32_t>(p.size()));
    le_put32(p, 60, static_cast<uint32_t>(spec.data.size()));
    p.insert(p.end(), spec.data.begin(), spec.data.end());
    return p;
}

// Writes the pairs as given and adds no terminator, so the caller supplies the closing entry, as
// the fixture does with {-1, 0}.
uint32_t t7q_put_envelope(std::vector<uint8_t>& data, const std::vector<std::pair<int16_t, int16_t>>& entries) {
    const auto at = static_cast<uint32_t>(data.size());
    for (const auto& [delay, level] : entries) {
        be_append16(data, static_cast<uint16_t>(delay));
        be_append16(data, static_cast<uint16_t>(level));
    }
    return at;
}

// Eight bytes of order and predictor count, then 32 bytes per predictor. The rows hold sixteen
// coefficients even if another order is passed, so a different order changes only the stated
// number.
uint32_t t7q_put_codebook(std::vector<uint8_t>& data, const std::vector<std::array<int16_t, 16>>& predictors,
                          uint32_t order) {
    const auto at = static_cast<uint32_t>(data.size());
    be_append32(data, order);
    be_append32(data, static_cast<uint32_t>(predictors.size()));
    for (const auto& row : predictors)
        for (int16_t c : row) be_append16(data, static_cast<uint16_t>(c));
    return at;
}

uint32_t t7q_put_words(std::vector<uint8_t>& data, const std::vector<int16_t>& words) {
    const auto at = static_cast<uint32_t>(data.size());
    for (int16_t w : words) be_append16(data, static_cast<uint16_t>(w));
    return at;
}

uint32_t t7q_put_bytes(std::vector<uint8_t>& data, const std::vector<uint8_t>& bytes) {
    const auto at = static_cast<uint32_t>(data.size());
    data.insert(data.end(), bytes.begin(), bytes.end());
    return at;
}

// The first byte has the scale in its high half and the predictor in its low half; the eight
// others hold two codes each, the earlier one high. Masking keeps the low four bits of a negative
// code, so -7 becomes 9 and the pair 7, -7 becomes 0x79.
std::vector<uint8_t> t7q_frame(uint8_t scale, uint8_t predictor, const std::array<int8_t, 16>& codes) {
    std::vector<uint8_t> f{static_cast<uint8_t>((scale << 4) | (predictor & 15))};
    for (int i = 0; i < 16; i += 2)
        f.push_back(static_cast<uint8_t>(((codes[i] & 15) << 4) | (codes[i + 1] & 15)));
    return f;
}

t7q_sequence_spec t7q_two_channel_song() {
    t7q_sequence_spec spec;
    spec.effect_entries[0] = 0x11;  // channel 1, one channel
    spec.effect_players[0] = 10;

    // Data area: the instrument's envelope, a zero codebook (outputs are the codes << scale), four
    // frames of a 32-sample wave looping over its second period, and the loop state.
    const std::array<int8_t, 16> rise = {0, 1, 3, 4, 5, 6, 7, 7, 7, 7, 6, 5, 4, 3, 1, 0};
    std::array<int8_t, 16> fall{};
    for (int i = 0; i < 16; ++i) fall[i] = static_cast<int8_t>(-rise[i]);
    // The const copy gives the pointers in the list below one common type; mixing pointers to
    // const and non-const arrays would stop the loop's list from being deduced.
    const std::array<int8_t, 16> falling = fall;
    t7q_instrument_spec instrument;
    // The pieces are appended in turn and their offsets kept: envelope at 0 (12 bytes), codebook
    // at 12 (40), frames at 52 (36) and loop state at 88 (32), 120 bytes in all.
    instrument.envelope = t7q_put_envelope(spec.data, {{8, 32000}, {200, 20000}, {-1, 0}});
    // Only the normal range gets a sample; low and high keep the default index 0xFFFF.
    instrument.normal = {0, 0.5f};
    spec.instruments.push_back(instrument);
    t7q_sample_spec sample;
    sample.codebook = t7q_put_codebook(spec.data, {std::array<int16_t, 16>{}});
    std::vector<uint8_t> frames;
    for (const std::array<int8_t, 16>* codes : {&rise, &falling, &rise, &falling}) {
        const auto f = t7q_frame(11, 0, *codes);
        frames.insert(frames.end(), f.begin(), f.end());
    }
    sample.frames = t7q_put_bytes(spec.data, frames);
    sample.frames_size = static_cast<uint32_t>(frames.size());
    sample.loop_start = 32;
    sample.loop_end = 64;
    sample.loop_count = 1;
    std::vector<int16_t> state;
    // Scale 11 multiplies codes by 2048, so these words equal what the third frame, samples 32 to
    // 47, decodes to. The peak is 7 * 2048 = 14336, within 16 bits. Changing the frames or their
    // scale means changing this too.
    for (int8_t c : rise) state.push_back(static_cast<int16_t>(c * 2048));
    sample.loop_state = t7q_put_words(spec.data, state);
    spec.samples.push_back(sample);

    // Script, with the positions of its labels patched in once known.
    std::vector<uint8_t>& s = spec.script;
    auto here = [&s] { return static_cast<uint16_t>(s.size()); };
    // Script positions are byte offsets from the script's start, high byte first. Both bytes must
    // already exist, which is why operands are first written as zeros.
    auto put16 = [&s](size_t at, uint16_t v) {
        s[at] = static_cast<uint8_t>(v >> 8);
        s[at + 1] = static_cast<uint8_t>(v);
    };
    // Thirteen bytes, with the two channel start operands at 8 and 11. The literal positions used
    // in the patches below depend on this exact length and order.
    s = {0xD7, 0x00, 0x03,  // enable channels 0 and 1
         0xDB, 0x7F,        // full volume
         0xDD, 0x78,        // tempo 120 x 48
         0x90, 0, 0,        // start channel 0
         0x91, 0, 0};       // start channel 1
    const uint16_t wait = here();
    // The last two bytes are the block's own start, 13, so the main script keeps returning here
    // while the channels run.
    s.insert(s.end(), {0xFD, 0xFF, 0xFF, 0xFB, static_cast<uint8_t>(wait >> 8), static_cast<uint8_t>(wait)});

    const uint16_t channel0 = here();
    put16(8, channel0);
    s.insert(s.end(), {0xC1, 0x00, 0xDF, 0x64, 0xDD, 0x40, 0xD9, 0x10, 0x90, 0, 0});
    // Taken before anything else is appended, because it counts back from the current end to the
    // operand of the layer start.
    const size_t layer0_at = s.size() - 2;
    const uint16_t channel0_wait = here();
    s.insert(s.end(), {0xFD, 0xFF, 0xFF, 0xFB, static_cast<uint8_t>(channel0_wait >> 8),
                       static_cast<uint8_t>(channel0_wait)});

    const uint16_t channel1 = here();
    put16(11, channel1);
    s.insert(s.end(), {0xC1, 0x83, 0xDF, 0x7F, 0xDD, 0x30, 0xD4, 0x40});
    const uint16_t poll = here();
    // The zero operand after 0xF5 is the way out of this loop: it is patched to the effect code at
    // 52. When that branch is not taken, the closing jump returns to 44.
    s.insert(s.end(), {0x80, 0xF5, 0, 0, 0xFE, 0xFB, static_cast<uint8_t>(poll >> 8), static_cast<uint8_t>(poll)});
    const size_t effect_jump = s.size() - 6;
    put16(effect_jump, here());
    s.insert(s.end(), {0x41, 0x04,        // value = port 4 (the effect parameter)
                       0xC7, 0x20, 0, 0,  // patch the effect note: 0x20 + value
                       0x20,              // stop channel 0
                       0x90, 0, 0,        // start layer 0 on the effect notes
                       0xFD, 0x18,        // 24 ticks, while the note still sounds
                       0xCC, 0x80, 0x77,  // port 7 = -128: the effect has finished
                       0xFF});
    // Both distances count back from the end of the block just added: 12 reaches the operand of
    // the 0xC7 patch at 56, 8 the layer start operand at 60. Adding or removing bytes after either
    // operand means adjusting these numbers.
    const size_t patch_at = s.size() - 12;
    const size_t layer1_at = s.size() - 8;

    const uint16_t layer0 = here();
    put16(layer0_at, layer0);
    s.insert(s.end(), {0xC1, 0x7F, 0xC9, 0x80});
    const uint16_t melody = here();
    // The closing position is that of the first note and not of the layer's start, so the two
    // setup commands run once and only the three notes repeat.
    s.insert(s.end(), {0x27, 0x30, 0x2B, 0x30, 0x2E, 0x60, 0xFB, static_cast<uint8_t>(melody >> 8),
                       static_cast<uint8_t>(melody)});

    const uint16_t layer1 = here();
    put16(layer1_at, layer1);
    s.insert(s.end(), {0xC1, 0x7F, 0xC9, 0x00});  // gate 0: held for its whole delay
    // Must come just before the note is appended, so that the patch points at the note's first
    // byte, 85. The 0x2D there is overwritten when the effect runs: a parameter of 5 makes it
    // 0x25.
    put16(patch_at, here());
    s.insert(s.end(), {0x2D, 0x30, 0xFF});
    return spec;
}

// ---- Race sound rules ----

std::vector<uint8_t> srf1_write(const srf1_spec& spec) {
    // The magic, two 16-bit fields, sixteen songs, sixteen intervals and the extra word add up to
    // 4 + 4 + 32 + 16 + 4 = 60 bytes. The surface count is only stated; sixteen of each are
    // written regardless.
    std::vector<uint8_t> p{'S', 'R', 'F', '1'};
    le_append16(p, spec.version);
    le_append16(p, spec.surface_count);
    for (uint16_t song : spec.songs) le_append16(p, song);
    p.insert(p.end(), spec.intervals.begin(), spec.intervals.end());
    le_append32(p, spec.extra);
    return p;
}

std::vector<uint8_t> fin1_write(const fin1_spec& spec) {
    // An 8-byte start, four entries of three 16-bit values and four closing values give 8 + 24 + 8
    // = 40 bytes. As above, changing entry_count leaves the length unchanged.
    std::vector<uint8_t> p{'F', 'I', 'N', '1'};
    le_append16(p, spec.version);
    le_append16(p, spec.entry_count);
    for (const auto& entry : spec.entries)
        for (uint16_t v : entry) le_append16(p, v);
    for (uint16_t v : {spec.battle_win_song, spec.battle_lose_song, spec.lap_song, spec.final_lap_duration})
        le_append16(p, v);
    return p;
}
