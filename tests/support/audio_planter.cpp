/*
 * Builds test audio data as little-endian byte vectors and writes them into a synthetic cartridge.
 * Rule tables, songs, tracks, voice groups and samples have planting functions that report
 * success, and the `ok = ok && ...` chains stop planting at the first failure. Tracks grow by
 * chained calls on an audio_track, voices are 12-byte entries, and both name other data through
 * cart_pointer. The standard and game sources share one routine for rules, voices and tracks, then
 * plant their song table. Several tables touch end to end, so an added entry would run into its
 * neighbour.
 */
#include "support/audio_planter.h"

#include "support/le_bytes.h"

namespace {

bool plant_u16s(synthetic_cartridge& cart, uint64_t offset, std::initializer_list<uint16_t> values) {
    std::vector<uint8_t> bytes;
    for (uint16_t v : values) le_append16(bytes, v);
    return cart_plant_bytes(cart, offset, bytes);
}

bool plant_words(synthetic_cartridge& cart, uint64_t offset, std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> bytes;
    for (uint32_t v : values) le_append32(bytes, v);
    return cart_plant_bytes(cart, offset, bytes);
}

// Writes a rising sequence, first + step * i, not one repeated value. Sums are cut to 16 bits, so
// a negative start can be passed in two's complement.
bool plant_repeat16(synthetic_cartridge& cart, uint64_t offset, size_t count, uint16_t first, uint16_t step) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i) le_append16(bytes, static_cast<uint16_t>(first + step * i));
    return cart_plant_bytes(cart, offset, bytes);
}

}  // namespace

// Values go by position, so hazard_a_first is 240 and hazard_b_first is 160. The header's extern
// declaration gives this const external linkage; without it the name would be local to this file.
const audio_rule_songs AUDIO_GAME_RULE_SONGS = {201, 240, 160, 100, 120, {0, 280, 281, 0, 285, 286, 287, 288, 0}, {290, 291, 292, 293, 294, 295, 296, 297}};

bool audio_plant_rules(synthetic_cartridge& cart, const audio_rule_songs& songs) {
    bool ok = true;
    // Engine rules: three voice records, 128 curve words (high halves set to show they are cut),
    // 32 nonzero songs and the last four nonzero songs.
    std::vector<uint8_t> voices;
    // Each record is six halfwords, so the three fill 36 bytes and end at 0xEC970, where the curve
    // words start.
    for (int r = 0; r < 3; ++r) {
        for (int16_t v : {int16_t(1 + r), int16_t(2), int16_t(-1), int16_t(0), int16_t(-3), int16_t(0)}) {
            le_append16(voices, static_cast<uint16_t>(v));
        }
    }
    ok = ok && cart_plant_bytes(cart, 0xEC94C, voices);
    std::vector<uint8_t> curves;
    for (uint32_t i = 0; i < 128; ++i) le_append32(curves, 0xABCD0000u | (i * 2));
    ok = ok && cart_plant_bytes(cart, 0xEC970, curves);
    ok = ok && plant_u16s(cart, 0xECB70, {7, 8, 9, 10});
    // The 32 halfwords take 0x40 bytes and end at 0xECBC8, where the hazard_b_first run starts;
    // that run ends at 0xECC08, the start of the hazard_a_first run.
    ok = ok && plant_repeat16(cart, 0xECB88, 32, songs.engine_first, 1);
    // Priorities and tuning.
    for (uint64_t k = 0; k < 11; ++k) {
        // Ten bytes only: the last halfword of the 12-byte entry is the flag, planted by the next
        // call as 0 for even k and 1 for odd k.
        const uint8_t square[10] = {0x01, 60, 0, 0, 0, 0, 0, 0, 0, 0};
        ok = ok && cart_plant_bytes(cart, AUDIO_PLAYER_TABLE + 12 * k, square);
        ok = ok && cart_plant_u16(cart, 0x10241E + 12 * k, k % 2);
    }
    std::vector<uint8_t> freq;
    for (uint32_t i = 0; i < 12; ++i) le_append32(freq, 1000 + 100 * i);
    ok = ok && cart_plant_bytes(cart, 0xF3314, freq);
    // The values climb from -2047 to -947, and their 24 bytes end at 0xF33F8, where the noise
    // bytes start.
    ok = ok && plant_repeat16(cart, 0xF33E0, 12, static_cast<uint16_t>(-2047), 100);
    std::vector<uint8_t> noise(60);
    // The mask clears bits 3 and 5: i = 3 gives 0x30 & 0xD7 = 0x10. The pattern repeats every 16
    // entries.
    for (size_t i = 0; i < 60; ++i) noise[i] = static_cast<uint8_t>((i * 16) & 0xD7);
    ok = ok && cart_plant_bytes(cart, 0xF33F8, noise);
    // Indexes 0 to 48 match the command bytes 0x80 to 0xB0 that wait() makes; 49 would give 0xB1,
    // the byte of fine().
    std::vector<uint8_t> lengths(49);
    for (size_t k = 0; k < 49; ++k) lengths[k] = static_cast<uint8_t>(k);
    ok = ok && cart_plant_bytes(cart, AUDIO_LENGTH_TABLE, lengths);
    // Hazard, reaction and character voices.
    ok = ok && plant_repeat16(cart, 0xECC08, 32, songs.hazard_a_first, 1);
    ok = ok && plant_repeat16(cart, 0xECBC8, 32, songs.hazard_b_first, 1);
    ok = ok && plant_repeat16(cart, 0xECC88, 16, songs.reaction_a_first, 1);
    ok = ok && plant_repeat16(cart, 0xECC68, 16, songs.reaction_b_first, 1);
    const uint8_t slots[8] = {8, 0, 1, 2, 3, 4, 5, 6};  // slot 7 unused
    ok = ok && cart_plant_bytes(cart, 0xD92BC, slots);
    ok = ok && plant_repeat16(cart, 0xD92C4, 9, 200, 1);
    std::vector<uint8_t> pairs_a, pairs_b;
    for (uint16_t k = 0; k < 8; ++k) {
        le_append16(pairs_a, 300 + k);
        le_append16(pairs_a, 1023);
        le_append16(pairs_b, 310 + k);
        le_append16(pairs_b, k);
    }
    ok = ok && cart_plant_bytes(cart, 0xD92FA, pairs_a);
    ok = ok && cart_plant_bytes(cart, 0xD95FC, pairs_b);
    std::vector<uint8_t> optional, cues;
    for (uint16_t song : songs.optional) le_append16(optional, song);
    // Cues are 32-bit words while the optional songs are halfwords, so the append width must
    // follow the table.
    for (uint32_t cue : songs.cues) le_append32(cues, cue);
    ok = ok && cart_plant_bytes(cart, 0xD92E8, optional);
    ok = ok && plant_repeat16(cart, 0xECB78, 8, 390, 1);
    ok = ok && cart_plant_bytes(cart, 0xDBC48, cues);
    // Finish scripts: script 0 without a lead song, the others with one.
    ok = ok && plant_words(cart, 0xEE5E4, {0xF1, 30, 0x85, 40, 0, 0});
    // Scripts are pairs of words closed by a 0, 0 pair. Eight words take 0x20 bytes, so this one
    // ends where the next starts, at 0xEE624.
    ok = ok && plant_words(cart, 0xEE604, {0x81, 41, 0xF1, 31, 0x85, 42, 0, 0});
    ok = ok && plant_words(cart, 0xEE624, {0x81, 0, 0xF1, 65535, 0x85, 402, 0, 0});
    ok = ok && plant_words(cart, 0xEE644, {0x81, 402, 0xF1, 1, 0x85, 1, 0, 0});
    ok = ok && cart_plant_u16(cart, 0x4C558, 0x2033);
    ok = ok && cart_plant_u16(cart, 0x4C560, 0x20FF);
    ok = ok && cart_plant_u16(cart, 0x3B950, 0x2001);
    ok = ok && plant_words(cart, 0xEC790, {0xF4, 0x0803DDCD, 0xF1, 77, 0xF4, 0x0803DDD9, 0, 0});
    return ok;
}

bool audio_plant_songs(synthetic_cartridge& cart, std::span<const audio_song_spec> songs) {
    // One entry more than there are songs, because ids index the table directly and start at 1;
    // entry 0 stays zero. A spec's id must not exceed AUDIO_SONG_COUNT, and a repeated id replaces
    // the earlier entry.
    std::vector<uint8_t> table(8 * (AUDIO_SONG_COUNT + 1), 0);
    for (uint32_t id = 1; id <= AUDIO_SONG_COUNT; ++id) le_put32(table, 8 * id, cart_pointer(AUDIO_EMPTY_HEADER));
    bool ok = true;
    for (const audio_song_spec& song : songs) {
        le_put32(table, 8 * song.id, cart_pointer(song.header));
        le_put16(table, 8 * song.id + 4, song.player);
        // The track count is a single byte, so a song can have at most 255 tracks. The header
        // takes 8 bytes plus 4 for each track, which sets how closely headers may be placed.
        std::vector<uint8_t> header = {static_cast<uint8_t>(song.tracks.size()), 0, song.priority, song.byte3};
        le_append32(header, cart_pointer(song.group));
        for (uint64_t t : song.tracks) le_append32(header, cart_pointer(t));
        ok = ok && cart_plant_bytes(cart, song.header, header);
    }
    const uint8_t empty[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // The table goes in only after every listed header was planted, so a failed header leaves it
    // unwritten.
    return ok && cart_plant_bytes(cart, AUDIO_SONG_TABLE, table) && cart_plant_bytes(cart, AUDIO_EMPTY_HEADER, empty);
}

audio_track& audio_track::raw(std::initializer_list<uint8_t> b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
}

// The target is a cartridge offset, turned into a pointer here. The command takes five bytes, and
// the pointer follows its command byte without alignment.
audio_track& audio_track::go_to(uint64_t target) {
    bytes.push_back(0xB2);
    le_append32(bytes, cart_pointer(target));
    return *this;
}

audio_track& audio_track::call(uint64_t target) {
    bytes.push_back(0xB3);
    le_append32(bytes, cart_pointer(target));
    return *this;
}

audio_track& audio_track::note(uint8_t command, std::initializer_list<uint8_t> args) {
    bytes.push_back(command);
    bytes.insert(bytes.end(), args.begin(), args.end());
    return *this;
}

// The bytes must land at the base the track was started with, since offsets taken from here() were
// computed from it.
bool audio_plant_track(synthetic_cartridge& cart, const audio_track& track) {
    return cart_plant_bytes(cart, track.base, track.bytes);
}

audio_entry audio_direct(uint8_t type, uint8_t key, uint64_t sample_or_word, uint8_t pan, std::array<uint8_t, 4> adsr) {
    const uint8_t sound = type & 7;
    // Only the low three type bits choose the meaning: 0 and 3 turn the argument into a pointer,
    // while the others store it as it is, so duty 2 becomes the bytes 2, 0, 0, 0.
    const uint32_t word = (sound == 0 || sound == 3) ? cart_pointer(sample_or_word) : static_cast<uint32_t>(sample_or_word);
    return {type, key, 0x11, pan, static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
            static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24), adsr[0], adsr[1], adsr[2], adsr[3]};
}

namespace {
// Shared layout of key splits and drum maps: the nested group's pointer is in bytes 4 to 7, and
// the second word takes the place of a direct entry's adsr bytes.
audio_entry composite(uint8_t type, uint64_t nested, uint32_t second) {
    const uint32_t p = cart_pointer(nested);
    return {type, 60, 0x22, 0x33, static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p >> 16),
            static_cast<uint8_t>(p >> 24), static_cast<uint8_t>(second), static_cast<uint8_t>(second >> 8),
            static_cast<uint8_t>(second >> 16), static_cast<uint8_t>(second >> 24)};
}
}  // namespace

audio_entry audio_key_split(uint64_t nested_group, uint64_t split_table, uint8_t type) {
    return composite(type, nested_group, cart_pointer(split_table));
}

audio_entry audio_drum_map(uint64_t nested_group, uint8_t type) { return composite(type, nested_group, 0); }

// No entry count is stored; the group simply ends where the next data begins.
bool audio_plant_group(synthetic_cartridge& cart, uint64_t offset, std::span<const audio_entry> entries) {
    std::vector<uint8_t> bytes;
    for (const audio_entry& e : entries) bytes.insert(bytes.end(), e.begin(), e.end());
    return cart_plant_bytes(cart, offset, bytes);
}

bool audio_plant_pcm(synthetic_cartridge& cart, uint64_t offset, uint16_t status, uint32_t rate, uint32_t loop_start,
                     std::span<const uint8_t> data) {
    std::vector<uint8_t> bytes;
    le_append16(bytes, 0);
    le_append16(bytes, status);
    le_append32(bytes, rate);
    le_append32(bytes, loop_start);
    // The field holds the last sample's index, so five bytes store 4. The data must not be empty,
    // as size() - 1 would wrap.
    le_append32(bytes, static_cast<uint32_t>(data.size() - 1));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return cart_plant_bytes(cart, offset, bytes);
}

bool audio_plant_wave(synthetic_cartridge& cart, uint64_t offset, uint8_t fill) {
    std::vector<uint8_t> bytes(16);
    for (size_t i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(fill + i);
    return cart_plant_bytes(cart, offset, bytes);
}

// Pokes write straight into the image and report nothing, so the caller must give an offset inside
// it.
void audio_poke16(synthetic_cartridge& cart, uint64_t offset, uint16_t value) { le_put16(cart.bytes, offset, value); }
void audio_poke32(synthetic_cartridge& cart, uint64_t offset, uint32_t value) { le_put32(cart.bytes, offset, value); }

namespace {

// The rules, both voice groups, the nested group, the samples and the three tracks of the
// standard source; the songs that use them are planted by the caller.
bool plant_standard_sources(synthetic_cartridge& cart, const audio_rule_songs& songs) {
    bool ok = audio_plant_rules(cart, songs);
    // Group A: PCM voice, wave voice, square voice, a key split over a nested group, a drum map.
    constexpr uint64_t nested = AUDIO_STD_NESTED;
    // The split table follows the nested group's two 12-byte entries; a third entry there would
    // collide with it.
    constexpr uint64_t split = AUDIO_STD_NESTED + 24;
    const audio_entry group_a[] = {
        audio_direct(0x00, 60, AUDIO_STD_PCM, 0xC0),
        audio_direct(0x03, 61, AUDIO_STD_WAVE),
        audio_direct(0x01, 62, 2),
        audio_key_split(nested, split),
        audio_drum_map(nested),
    };
    // Five entries fill the 60 bytes up to group B, whose two entries in turn end at the player
    // table planted with the rules.
    ok = ok && audio_plant_group(cart, AUDIO_STD_GROUP_A, group_a);
    const audio_entry nested_entries[] = {audio_direct(0x00, 60, AUDIO_STD_PCM, 0xC0), audio_direct(0x04, 40, 1)};
    ok = ok && audio_plant_group(cart, nested, nested_entries);
    std::vector<uint8_t> table(128);
    // Keys 0 to 59 choose nested entry 0, the PCM voice, and keys 60 to 127 choose entry 1, the
    // noise voice.
    for (size_t k = 0; k < 128; ++k) table[k] = k < 60 ? 0 : 1;
    ok = ok && cart_plant_bytes(cart, split, table);
    const audio_entry group_b[] = {audio_direct(0x00, 50, AUDIO_STD_PCM), audio_direct(0x02, 51, 3)};
    ok = ok && audio_plant_group(cart, AUDIO_STD_GROUP_B, group_b);
    const uint8_t pcm[5] = {1, 2, 3, 4, 5};
    // Loop start 4 is also the last index of the five bytes, so the loop covers just the final
    // sample.
    ok = ok && audio_plant_pcm(cart, AUDIO_STD_PCM, 0x4000, 16000 * 1024, 4, pcm);
    ok = ok && audio_plant_wave(cart, AUDIO_STD_WAVE, 0x10);

    audio_track t0{AUDIO_STD_TRACKS, {}};
    t0.param(0xBB, 75).param(0xBD, 0).note(0xD0, {60, 100}).wait(4);
    // Must be read before the loop body is appended. The commands so far take 2 + 2 + 3 + 1 = 8
    // bytes, so the jump goes back to AUDIO_STD_TRACKS + 8.
    const uint64_t loop = t0.here();
    t0.wait(2).note(0xD3, {62, 90, 5}).note(0xD1).wait(3).go_to(loop);
    audio_track t1{AUDIO_STD_TRACKS + 0x100, {}};
    // The tie on key 48 has no length of its own; the 0xCE command with the same key ends it after
    // the wait.
    t1.param(0xBE, 100).note(0xCF, {48, 64}).wait(8).raw({0xCE, 48}).memacc(0, 3, 4).wait(1).fine();
    audio_track t2{AUDIO_STD_TRACKS + 0x200, {}};
    t2.note(0xD2, {36, 127}).wait(2).fine();
    return ok && audio_plant_track(cart, t0) && audio_plant_track(cart, t1) && audio_plant_track(cart, t2);
}

std::vector<audio_song_spec> standard_songs() {
    return {
        {1, 0x200000, AUDIO_STD_GROUP_B, {AUDIO_STD_TRACKS, AUDIO_STD_TRACKS + 0x100}, 3, 5, 9},
        {3, 0x200040, AUDIO_STD_GROUP_A, {AUDIO_STD_TRACKS + 0x200}, 10, 0, 0},
    };
}

}  // namespace

bool audio_plant_standard(synthetic_cartridge& cart) {
    const std::vector<audio_song_spec> songs = standard_songs();
    return plant_standard_sources(cart, audio_rule_songs{}) && audio_plant_songs(cart, songs);
}

bool audio_plant_game(synthetic_cartridge& cart) {
    if (!plant_standard_sources(cart, AUDIO_GAME_RULE_SONGS)) return false;
    audio_track chime{AUDIO_GAME_TRACK, {}};
    chime.param(0xBD, 1).note(0xD2, {72, 80}).wait(4).fine();
    audio_track tune{AUDIO_GAME_LOOP_TRACK, {}};
    // Jumping to the track's own start repeats the voice selection along with the note.
    tune.param(0xBD, 1).note(0xD2, {60, 80}).wait(8).go_to(AUDIO_GAME_LOOP_TRACK);
    if (!audio_plant_track(cart, chime) || !audio_plant_track(cart, tune)) return false;
    std::vector<audio_song_spec> songs = standard_songs();
    // Adds the 400 ids that standard_songs() leaves out, so no slot keeps the empty header.
    for (uint32_t id = 2; id <= AUDIO_SONG_COUNT; ++id) {
        if (id == 3) continue;
        const bool music = id <= AUDIO_GAME_LAST_MUSIC || id == AUDIO_SONG_COUNT;
        // A one-track header is exactly 12 bytes, hence the spacing; id 3's place stays unused.
        // Sounds get players 4 to 10: id 61 gives 4 + 5 = 9.
        songs.push_back({id, AUDIO_GAME_HEADERS + 12 * (id - 2), AUDIO_STD_GROUP_B, {music ? AUDIO_GAME_LOOP_TRACK : AUDIO_GAME_TRACK}, static_cast<uint16_t>(music ? 0 : 4 + id % 7), 0, 0});
    }
    return audio_plant_songs(cart, songs);
}
