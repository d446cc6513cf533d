/*
 * Imports effects and whole sound sets from synthetic sound archives and checks the songs and cue
 * tables in the pack. run performs one import, copies the pack and its entries, and opens each
 * song of kind 112, so a malformed song fails whichever test made it. The effect tests look at how
 * a command stream is traced, cut and relocated. The set tests follow cue and voice words to the
 * songs they name, and compare two imports running at the same time.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "audio/wrz_sequence.h"
#include "base/payload_bytes.h"
#include "import_ferrow/frrw_converters.h"
#include "import_ferrow/frrw_sections.h"
#include "import_ferrow/frrw_sound.h"
#include "pack/asset_pack.h"
#include "support/course3d_tables.h"
#include "support/ferrow_content.h"
#include "support/import_harness.h"

namespace {

struct built {
    std::string message;
    std::vector<uint8_t> pack;
    std::vector<raw_pack_entry> entries;
};

built run(const std::vector<uint8_t>& sdat, const std::function<void(ri_context*, const uint8_t*, uint64_t)>& body) {
    built out;
    tova_rom_import_result result{};
    const std::vector<uint8_t> none;
    const int status = run_import(
        none, [&](ri_context* ctx) {
            body(ctx, sdat.data(), sdat.size());
            // The stamp is made after the body has added its sections and while the import is
            // still open.
            ri_group_stamp(ctx);
        },
        &out.message, &result);
    if (status == 1) {
        // The bytes and entries are copied out before the result is freed, so a built stays usable
        // on its own. After a failed import both stay empty and only the message is set.
        out.pack.assign(result.bytes, result.bytes + result.size);
        orvane_asset_pack view{};
        EXPECT_EQ(orvane_asset_pack_open(result.bytes, result.size, &view), 0);
        out.entries = c3d_pack_entries(view);
        tova_rom_import_free(&result);
        for (const raw_pack_entry& e : out.entries) {
            if (e.kind != 112) continue;
            orvane_wrz_sequence song{};
            EXPECT_EQ(orvane_wrz_sequence_open(&song, e.payload.data(), e.payload.size()), ORVANE_WRZ_OK) << e.content_id;
        }
    }
    return out;
}

// The pointer leads into b.entries, so b must outlive it. It is null when nothing matches, and the
// first match hides any later duplicate.
const raw_pack_entry* find(const built& b, uint32_t kind, uint32_t id) {
    for (const raw_pack_entry& e : b.entries)
        if (e.kind == kind && e.content_id == id) return &e;
    return nullptr;
}

// A sound archive whose sequence archive 0 holds `entries` over `data`, with one bank of three
// single-wave programs.
std::vector<uint8_t> archive_of(const std::vector<sdat_ssar_entry>& entries, const std::vector<uint8_t>& data,
                                uint32_t sequences = 1) {
    // The records further down refer to these files by position: 0 is the sequence, 1 the sequence
    // archive, 2 the bank and 3 the wave archive. The bank names wave archive 0 and leaves its
    // other three slots at 0xFFFF, unused.
    sdat_spec s;
    s.files = {sdat_sseq({0xFF}), sdat_ssar(entries, data),
               sdat_sbnk({{1, sdat_params(0)}, {1, sdat_params(0)}, {1, sdat_params(0)}}), sdat_swar({{}})};
    for (uint32_t i = 0; i < sequences; ++i) s.sequences.push_back({0, 0, 90});
    s.sequence_archives = {1, 1, 1};
    s.banks = {{2, {0, 0xFFFF, 0xFFFF, 0xFFFF}}};
    s.wave_archives = {3};
    return ferrow_sdat(s);
}

TEST(FrrwSoundEffect, TracingCutsTheStreamToWhatTheEntryReaches) {
    struct trace_case {
        const char* what;
        std::vector<uint8_t> data;
        uint32_t start;
        std::string message;
        std::vector<uint8_t> events;  // expected copy
        uint32_t start_offset;
        std::vector<uint16_t> instruments;  // per program
    };
    const std::string p = "SDAT effect archive 0 entry 0: ";
    // In the first case the stream starts at 5 and calls address 2, so bytes 2 to 9 are reached.
    // The copy begins at byte 2: the call's address becomes 0 and the start becomes 3. In the
    // second case the byte after the jump can't be reached and is dropped. In the third, 0x40 is a
    // note, and the 0x81 0x60 after its velocity is a length of 224, not another program change.
    const std::vector<trace_case> cases = {
        {"a subroutine before the start", {0xEE, 0xEE, 0xC1, 0x10, 0xFD, 0x95, 0x02, 0x00, 0x00, 0xFF}, 5, "", {0xC1, 0x10, 0xFD, 0x95, 0x00, 0x00, 0x00, 0xFF}, 3, {0, 0, 0}},
        {"a jump into itself", {0x94, 0x00, 0x00, 0x00, 0xEE}, 0, "", {0x94, 0x00, 0x00, 0x00}, 0, {0, 0, 0}},
        {"plain program changes", {0x81, 0x01, 0x40, 0x7F, 0x81, 0x60, 0xFF}, 0, "", {0x81, 0x01, 0x40, 0x7F, 0x81, 0x60, 0xFF}, 0, {0, 1, 0}},
        {"a random program change", {0xA0, 0x81, 1, 2, 3, 4, 0xFF}, 0, "", {0xA0, 0x81, 1, 2, 3, 4, 0xFF}, 0, {1, 1, 1}},
        {"an unknown command", {0xC1, 0x00, 0xF0}, 0, p + "unknown command 0xF0 at 2", {}, 0, {}},
        {"a five-byte length", {0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, 0, p + "variable-length argument too long", {}, 0, {}},
        {"a jump past the data", {0x94, 0xFF, 0xFF, 0x00}, 0, p + "jump to 65535 past the archive", {}, 0, {}},
        {"a command cut short", {0xC1}, 0, p + "commands run past the archive", {}, 0, {}},
        {"a start past the data", {0xFF}, 4, p + "jump to 4 past the archive", {}, 0, {}},
    };
    for (const trace_case& c : cases) {
        // The entry holds its start, bank 0 and volume 77. The call asks for archive 0, entry 0,
        // and passes 4 as the player and 0x1000 as the song's id, which the checks below look for.
        const built b = run(archive_of({{c.start, 0, 77}}, c.data),
                            [](ri_context* ctx, const uint8_t* a, uint64_t n) { frrw_sound_effect(ctx, a, n, 0, 0, 4, 0x1000); });
        EXPECT_EQ(b.message, c.message) << c.what;
        // A refused effect leaves no song to open. The message was the whole check.
        if (!c.message.empty()) continue;
        const raw_pack_entry* e = find(b, 112, 0x1000);
        ASSERT_NE(e, nullptr) << c.what;
        orvane_wrz_sequence song{};
        ASSERT_EQ(orvane_wrz_sequence_open(&song, e->payload.data(), e->payload.size()), ORVANE_WRZ_OK);
        // Version 2 is written only when the song doesn't start at its first event; the plain
        // layout stays at version 1.
        EXPECT_EQ(e->version, c.start_offset != 0 ? 2u : 1u) << c.what;
        EXPECT_EQ(song.start_offset, c.start_offset) << c.what;
        EXPECT_EQ(song.default_player, 4);
        EXPECT_EQ(song.sequence_volume, 77);
        const std::vector<uint8_t> events(e->payload.begin() + song.event_offset,
                                          e->payload.begin() + song.event_offset + song.event_size);
        EXPECT_EQ(events, c.events) << c.what;
        ASSERT_EQ(song.program_count, c.instruments.size());
        // A program has a 1 here if the stream may select it. A plain change marks the one program
        // it names, while a random change can't be settled in advance and marks the bank's three
        // programs.
        for (uint32_t i = 0; i < song.program_count; ++i)
            EXPECT_EQ(orvane_le16(e->payload.data() + song.program_offset + 4 * i + 2), c.instruments[i]) << c.what << i;
    }
    const built past = run(archive_of({{0, 0, 77}}, {0xFF}),
                           [](ri_context* ctx, const uint8_t* a, uint64_t n) { frrw_sound_effect(ctx, a, n, 0, 1, 4, 0x1000); });
    EXPECT_EQ(past.message, "SDAT effect archive 0 entry 1: the archive holds 1 entries");
}

// Every effect and voice entry a set names, each a one-command stream.
std::vector<uint8_t> whole_archive() { return ferrow_whole_sound_archive(74); }

// Drivers and characters are matched by position, so driver 205 speaks with the first character of
// a test and 206 with the second.
const uint32_t drivers[2] = {205, 206};

TEST(FrrwSoundSet, CuesVoicesAndSongsOfTheSet) {
    const uint32_t characters[2] = {0, 7};
    const built b = run(whole_archive(), [&](ri_context* ctx, const uint8_t* a, uint64_t n) {
        frrw_sound_set(ctx, a, n, drivers, characters, 2);
    });
    ASSERT_EQ(b.message, "");
    const raw_pack_entry* set = find(b, 114, frrw_tag("QJSS"));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->version, 3u);
    const uint8_t* p = set->payload.data();
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(p), 8), "TOVASND1");
    const uint32_t cues = orvane_le16(p + 12);
    EXPECT_EQ(cues, 70u + 19 + 8);
    EXPECT_EQ(orvane_le16(p + 14), 2u);
    EXPECT_EQ(orvane_le16(p + 16), 5632u);
    EXPECT_EQ(orvane_le16(p + 20), 300u);
    // A 24-byte header is followed by four bytes for each cue and 32 for each driver: 24 + 4 * 97
    // + 64 = 476.
    ASSERT_EQ(set->payload.size(), 24u + 4 * cues + 32 * 2);
    // A cue is a pair of 16-bit words, its own id and the song it plays. A song word of 0 means
    // silence; otherwise the top bit is set over the song's id. Effects have ids from 0x1000 plus
    // their entry, so effect 160 is 0x10A0 and its word 0x90A0. Voices start from 0x3000, and
    // plain sequences keep their own number.
    const auto cue = [&](uint32_t i) { return std::pair<uint16_t, uint16_t>{orvane_le16(p + 24 + 4 * i), orvane_le16(p + 26 + 4 * i)}; };
    // Effect 160 is named by two cues: one song for both.
    EXPECT_EQ(cue(11), (std::pair<uint16_t, uint16_t>{140, 0x8000 | (0x1000 + 160)}));
    EXPECT_EQ(cue(12), (std::pair<uint16_t, uint16_t>{125, 0x8000 | (0x1000 + 160)}));
    EXPECT_EQ(cue(41), (std::pair<uint16_t, uint16_t>{19, 0x8000 | 63}));
    EXPECT_EQ(cue(29), (std::pair<uint16_t, uint16_t>{101, 0}));
    // Cues 51 to 69 belong to the nineteen surfaces, counted from 0, so surface 18 is cue 69 with
    // id 0xFC13.
    for (uint32_t s = 0; s < 19; ++s) EXPECT_EQ(cue(51 + s).first, 0xFC01 + s);
    EXPECT_EQ(cue(51).second, 0x8000 | (0x1000 + 84));
    EXPECT_EQ(cue(69).second, 0u);  // surface 18 has no floor effect
    EXPECT_EQ(cue(70).first, 0xFC41);
    EXPECT_EQ(cue(89).first, 0xFC84);
    // Voices: character 0 is group 4 (entries 56..69), character 7 group 3 (42..55).
    const uint8_t* voice = p + 24 + 4 * cues;
    EXPECT_EQ(orvane_le32(voice), 205u);
    EXPECT_EQ(orvane_le16(voice + 4), 0x8000 | (0x3000 + 56 + 3));
    EXPECT_EQ(orvane_le16(voice + 6), 0x8000 | (0x3000 + 56));
    EXPECT_EQ(orvane_le16(voice + 12), 0x8000 | (0x3000 + 56 + 5));
    EXPECT_EQ(orvane_le16(voice + 30), 0u);
    EXPECT_EQ(orvane_le16(voice + 32 + 6), 0x8000 | (0x3000 + 42));
    // The set's songs exist once each: sequences, effects (object sounds too) and voices.
    for (const uint32_t id : {63u, 74u, 47u, 48u, 49u, 57u, 58u, 0x1000u + 160, 0x1000u + 407, 0x3000u + 59})
        EXPECT_NE(find(b, 112, id), nullptr) << id;
    // find would stop at the first match, so a repeated song can only be seen by counting.
    size_t effect160 = 0;
    for (const raw_pack_entry& e : b.entries) effect160 += e.kind == 112 && e.content_id == 0x1000 + 160;
    EXPECT_EQ(effect160, 1u);
    const raw_pack_entry* follow = find(b, 112, 47);
    ASSERT_NE(follow, nullptr);
    // The 16-bit word at byte 14 of song 47 names song 57, which the loop above has already found
    // in the pack.
    EXPECT_EQ(orvane_le16(follow->payload.data() + 14), 57u);
}

TEST(FrrwSoundSet, ACharacterWithoutVoicesFails) {
    // Character 0 has voices, but one character without a group is enough to refuse the whole set.
    const uint32_t characters[2] = {0, 13};
    const built b = run(whole_archive(), [&](ri_context* ctx, const uint8_t* a, uint64_t n) {
        frrw_sound_set(ctx, a, n, drivers, characters, 2);
    });
    EXPECT_EQ(b.message, "WZ character 13 has no voice group");
}

TEST(FrrwSoundSet, TwoImportsAtOnceWriteTheSameBytes) {
    const std::vector<uint8_t> archive = whole_archive();
    const uint32_t characters[2] = {0, 7};
    built first, second;
    // Both threads call this one lambda on the same archive. It only reads what it captures, and
    // each thread writes to its own result.
    const auto body = [&](ri_context* ctx, const uint8_t* a, uint64_t n) { frrw_sound_set(ctx, a, n, drivers, characters, 2); };
    std::thread one([&] { first = run(archive, body); });
    std::thread two([&] { second = run(archive, body); });
    one.join();
    two.join();
    ASSERT_EQ(first.message, "");
    // Two failed imports would also have equal, empty packs, so the first one has to be shown to
    // have content before the comparison means anything.
    EXPECT_FALSE(first.pack.empty());
    EXPECT_EQ(first.pack, second.pack);
}

}  // namespace
