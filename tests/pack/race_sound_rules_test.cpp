// Engine ("ENG1") and hazard ("HAZ1") sound rules read from hand-built packs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pack/race_sound_rules.h"
#include "support/audio_payloads.h"
#include "support/course_actor_payloads.h"
#include "support/le_bytes.h"

namespace {

using bytes = std::vector<uint8_t>;

// Header as written, rev groups {100 + g, 5, -3, -4, -5, 0}, curve value i = 3i capped at
// 256, songs 10 + i, and the last four songs -1, 50, 51, 52 (signed, only 0 is refused).
bytes eng1() {
    // The 380 bytes are a 16-byte header, three 12-byte groups up to 52, 128 curve values up to
    // 308, 32 songs up to 372 and four more songs. The malformed cases below patch these offsets
    // by number, so a layout change here has to be carried over to them.
    bytes p(380, 0);
    std::memcpy(p.data(), "ENG1", 4);
    // The six words land at offsets 4 to 14. The refusal cases change the first, the second and
    // the last of them, at 4, 6 and 14.
    const uint16_t header[6] = {3, 8, 16, 4, 6, 4};
    for (int i = 0; i < 6; ++i) le_put16(p, 4 + 2 * i, header[i]);
    for (int g = 0; g < 3; ++g) {
        // Groups start at 16, 28 and 40. The sixth word of each, at + 10, is not written and stays
        // 0 from the vector's fill; the reserved word case sets the one at 16 + 24 + 10 = 50.
        const size_t at = 16 + 12 * g;
        le_put16(p, at, 100 + g);
        le_put16(p, at + 2, 5);
        le_put16(p, at + 4, static_cast<uint16_t>(-3));
        le_put16(p, at + 6, static_cast<uint16_t>(-4));
        le_put16(p, at + 8, static_cast<uint16_t>(-5));
    }
    // The cap first applies at i = 86, where 3i would be 258; i = 85 still gives 255. The last
    // value, i = 127, is therefore 256, the highest the test expects to load, while 257 is
    // refused.
    for (int i = 0; i < 128; ++i) le_put16(p, 52 + 2 * i, i * 3 > 256 ? 256 : i * 3);
    for (int i = 0; i < 32; ++i) le_put16(p, 308 + 2 * i, 10 + i);
    // 0xFFFF is the 16-bit pattern of -1, which the valid-section test expects back as a signed
    // value.
    for (int i = 0; i < 4; ++i) le_put16(p, 372 + 2 * i, i == 0 ? 0xFFFF : 49 + i);
    return p;
}

// Format 4 (334 bytes); format 3 and 2 are the same cut short. Hazard table t entry i =
// 1 + 32t + i; character table: voice songs 200 + d, cues {300 + c, 256}, optional songs 0 and
// 401, horn songs 210 + d, character songs 220 + d.
bytes haz1(uint16_t format = 4) {
    // Each format extends the one before: 12 header bytes plus two 64-byte tables is 140, a third
    // table makes 204, and the character table ends at 334. Pass only 2, 3 or 4, because any other
    // value gets the 140-byte buffer but still writes three tables.
    const size_t size = format == 4 ? 334 : format == 3 ? 204
                                                        : 140;
    bytes p(size, 0);
    std::memcpy(p.data(), "HAZ1", 4);
    le_put16(p, 4, format);
    le_put16(p, 6, 8);
    le_put16(p, 8, 2);
    le_put16(p, 10, 2);
    const int tables = format == 2 ? 2 : 3;
    for (int t = 0; t < tables; ++t) {
        // Numbering runs on across tables, so a mixed-up table or entry shows in the value: table
        // 1 starts at 33 and table 2 ends at 1 + 64 + 31 = 96.
        for (int i = 0; i < 32; ++i) le_put16(p, 12 + 64 * t + 2 * i, 1 + 32 * t + i);
    }
    if (format == 4) {
        for (int d = 0; d < 8; ++d) le_put16(p, 204 + 2 * d, 200 + d);
        // A cue takes four bytes, the song first and the volume two bytes later, so cue 15 has its
        // song at 220 + 60 = 280.
        for (int c = 0; c < 16; ++c) {
            le_put16(p, 220 + 4 * c, 300 + c);
            le_put16(p, 222 + 4 * c, 256);
        }
        // Zeros alternate with 401 to show that an optional song may be 0, whereas a 0 among the
        // voice or horn songs is refused further down.
        for (int i = 0; i < 9; ++i) le_put16(p, 284 + 2 * i, i % 2 == 0 ? 0 : 401);
        for (int d = 0; d < 8; ++d) le_put16(p, 302 + 2 * d, 210 + d);
        for (int d = 0; d < 8; ++d) le_put16(p, 318 + 2 * d, 220 + d);
    }
    return p;
}

// Builds a pack holding one section of the given kind, for the two loaders that take no course
// number. The version here belongs to the section entry and is separate from the format word
// inside the payload, so the tests can break either one alone.
struct pack_with {
    course_test_pack pack;
    explicit pack_with(uint32_t kind, bytes payload, uint32_t version) {
        course_test_pack_open({course_test_entry(kind, 1, version, std::move(payload), 2)}, &pack);
        // A constructor cannot use the ASSERT macros, which return from the function, so a pack
        // that fails to open is recorded as a failure and the test carries on.
        EXPECT_EQ(pack.status, 0);
    }
};

}  // namespace

// Checks values near both ends of each table, which catches a wrong stride or row length as well
// as a wrong start. For example engine_songs[3][7] is song 3 * 8 + 7 = 31, written as 10 + 31 =
// 41.
TEST(EngineSoundRules, LoadsAValidSection) {
    pack_with p(68, eng1(), 3);
    orvane_engine_sound_rules r{};
    ASSERT_EQ(orvane_engine_sound_rules_load(&p.pack.view, &r), 1);
    EXPECT_EQ(r.rev_groups[0].rev_limit, 100);
    EXPECT_EQ(r.rev_groups[2].rev_limit, 102);
    EXPECT_EQ(r.rev_groups[1].rev_step_up, 5);
    EXPECT_EQ(r.rev_groups[1].rev_step_down[0], -3);
    EXPECT_EQ(r.rev_groups[1].rev_step_down[2], -5);
    EXPECT_EQ(r.volume_curve[0][1], 3);
    EXPECT_EQ(r.volume_curve[7][15], 256);
    EXPECT_EQ(r.engine_songs[0][0], 10);
    EXPECT_EQ(r.engine_songs[3][7], 41);
    EXPECT_EQ(r.tire_songs[0], -1);
    EXPECT_EQ(r.tire_songs[3], 52);
}

// Each case spoils one thing in an otherwise valid section, so a refusal can be traced to that one
// rule. The output record must also come back byte for byte as it went in.
TEST(EngineSoundRules, RefusesMalformedSectionsWithoutWriting) {
    struct case_t {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; all they need is
        // the payload they are handed.
        void (*edit)(bytes&);
        uint32_t version;
    };
    // The offsets follow the layout in eng1(). 28 and 30 are the limit and step up of group 1, 48
    // is the last step down of group 2, 206 is curve value 77, and 370 is the last of the 32
    // songs. The section version case leaves the payload valid and differs only in the entry's
    // version.
    const case_t cases[] = {
        {"379 bytes", [](bytes& p) { p.resize(379); }, 3},
        {"381 bytes", [](bytes& p) { p.resize(381); }, 3},
        {"section version 2", [](bytes&) {}, 2},
        {"tag", [](bytes& p) { p[0] = 'X'; }, 3},
        {"format version", [](bytes& p) { le_put16(p, 4, 2); }, 3},
        {"driver count", [](bytes& p) { le_put16(p, 6, 7); }, 3},
        {"last header word", [](bytes& p) { le_put16(p, 14, 5); }, 3},
        {"rev limit 0", [](bytes& p) { le_put16(p, 28, 0); }, 3},
        {"negative step up", [](bytes& p) { le_put16(p, 30, 0xFFFF); }, 3},
        {"positive step down", [](bytes& p) { le_put16(p, 48, 1); }, 3},
        {"reserved word", [](bytes& p) { le_put16(p, 50, 1); }, 3},
        {"curve value 257", [](bytes& p) { le_put16(p, 52 + 2 * 77, 257); }, 3},
        {"song 0", [](bytes& p) { le_put16(p, 370, 0); }, 3},
        {"first of the last four songs 0", [](bytes& p) { le_put16(p, 372, 0); }, 3},
        {"last song 0", [](bytes& p) { le_put16(p, 378, 0); }, 3},
    };
    for (const case_t& c : cases) {
        // A fresh payload for each case keeps one edit from leaking into the next.
        bytes payload = eng1();
        c.edit(payload);
        pack_with p(68, payload, c.version);
        orvane_engine_sound_rules r;
        // The 0x5A fill makes any write visible, including a loader that clears the record before
        // it finds the fault. Comparing against a byte copy covers the whole struct, not just its
        // named fields.
        std::memset(&r, 0x5A, sizeof r);
        orvane_engine_sound_rules before;
        std::memcpy(&before, &r, sizeof r);
        EXPECT_EQ(orvane_engine_sound_rules_load(&p.pack.view, &r), 0) << c.name;
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << c.name;
    }
    // The pack is sound but holds only a hazard section, so this refusal comes from the missing
    // kind and not from bad bytes.
    pack_with other(71, haz1(), 1);
    orvane_engine_sound_rules r{};
    EXPECT_EQ(orvane_engine_sound_rules_load(&other.pack.view, &r), 0);  // no kind 68
    EXPECT_EQ(orvane_engine_sound_rules_load(nullptr, &r), 0);
    pack_with good(68, eng1(), 3);
    EXPECT_EQ(orvane_engine_sound_rules_load(&good.pack.view, nullptr), 0);
}

// Loads formats 4, 3 and 2 in turn into the same record. Whatever a shorter format lacks must read
// as 0 afterwards, not as what the record held before.
TEST(HazardSoundRules, EachFormatLoadsWhatItHas) {
    orvane_hazard_sound_rules r;

    pack_with full(71, haz1(4), 1);
    // Refilling before each load matters: without it, a field the loader skipped could pass on a
    // value left from zeroed memory or the previous load.
    std::memset(&r, 0x5A, sizeof r);
    ASSERT_EQ(orvane_hazard_sound_rules_load(&full.pack.view, &r), 1);
    EXPECT_EQ(r.hazard_songs[0][0], 1);
    EXPECT_EQ(r.hazard_songs[1][0], 33);
    EXPECT_EQ(r.hazard_songs[2][31], 96);
    EXPECT_EQ(r.character.voice_songs[7], 207);
    EXPECT_EQ(r.character.cues[15].song, 315);
    EXPECT_EQ(r.character.cues[15].volume, 256);
    EXPECT_EQ(r.character.optional_songs[0], 0);
    EXPECT_EQ(r.character.optional_songs[1], 401);
    EXPECT_EQ(r.character.horn_songs[0], 210);
    EXPECT_EQ(r.character.character_songs[7], 227);
    EXPECT_EQ(orvane_character_audio_rules_valid(&r.character), 1);
    // The race voices read the record as one run of 16-bit entries.
    int16_t entries[96];
    // The copy takes all 192 bytes of the three tables at once, so entry 32t + i must equal
    // hazard_songs[t][i]. Entry 95 is table 2, entry 31.
    std::memcpy(entries, r.hazard_songs, sizeof entries);
    EXPECT_EQ(entries[32], 33);
    EXPECT_EQ(entries[95], 96);

    pack_with three(71, haz1(3), 1);
    std::memset(&r, 0x5A, sizeof r);
    ASSERT_EQ(orvane_hazard_sound_rules_load(&three.pack.view, &r), 1);
    EXPECT_EQ(r.hazard_songs[2][0], 65);
    EXPECT_EQ(r.character.voice_songs[0], 0);
    EXPECT_EQ(r.character.character_songs[7], 0);
    // The zeroed character table of a format 3 section counts as not valid, which is how a caller
    // can tell that the pack brought none even though the load returned 1.
    EXPECT_EQ(orvane_character_audio_rules_valid(&r.character), 0);

    pack_with two(71, haz1(2), 1);
    std::memset(&r, 0x5A, sizeof r);
    ASSERT_EQ(orvane_hazard_sound_rules_load(&two.pack.view, &r), 1);
    EXPECT_EQ(r.hazard_songs[1][31], 64);
    EXPECT_EQ(r.hazard_songs[2][0], 0);
    EXPECT_EQ(r.hazard_songs[2][31], 0);
    EXPECT_EQ(r.character.cues[0].song, 0);
}

TEST(HazardSoundRules, RefusesMalformedSectionsWithoutWriting) {
    struct case_t {
        const char* name;
        // Chooses which layout haz1() builds before the edit, so a case can pair the size of one
        // format with the format word of another.
        uint16_t format;
        void (*edit)(bytes&);
        uint32_t version;
    };
    // Size and format word must agree, hence the first two cases. Several later offsets hit the
    // last entry of a table, to show that checking runs to its end: 138 is table 1 entry 31, 202
    // is table 2 entry 31, 300 is optional song 8, 316 is horn song 7 and 332 is character song 7.
    const case_t cases[] = {
        {"204 bytes saying format 4", 3, [](bytes& p) { le_put16(p, 4, 4); }, 1},
        {"334 bytes saying format 3", 4, [](bytes& p) { le_put16(p, 4, 3); }, 1},
        {"150 bytes", 2, [](bytes& p) { p.resize(150); }, 1},
        {"section version 2", 4, [](bytes&) {}, 2},
        {"tag", 4, [](bytes& p) { p[3] = '2'; }, 1},
        {"driver count", 4, [](bytes& p) { le_put16(p, 6, 4); }, 1},
        {"variant count", 4, [](bytes& p) { le_put16(p, 10, 3); }, 1},
        {"hazard song 0", 2, [](bytes& p) { le_put16(p, 12, 0); }, 1},
        {"hazard song 403", 2, [](bytes& p) { le_put16(p, 138, 403); }, 1},
        {"table 2 song 403", 3, [](bytes& p) { le_put16(p, 202, 403); }, 1},
        {"voice song 0", 4, [](bytes& p) { le_put16(p, 204, 0); }, 1},
        {"cue volume 1024", 4, [](bytes& p) { le_put16(p, 222, 1024); }, 1},
        {"cue song 403", 4, [](bytes& p) { le_put16(p, 280, 403); }, 1},
        {"optional song 403", 4, [](bytes& p) { le_put16(p, 300, 403); }, 1},
        {"horn song 0", 4, [](bytes& p) { le_put16(p, 316, 0); }, 1},
        {"character song 403", 4, [](bytes& p) { le_put16(p, 332, 403); }, 1},
    };
    for (const case_t& c : cases) {
        bytes payload = haz1(c.format);
        c.edit(payload);
        pack_with p(71, payload, c.version);
        orvane_hazard_sound_rules r;
        std::memset(&r, 0x5A, sizeof r);
        orvane_hazard_sound_rules before;
        std::memcpy(&before, &r, sizeof r);
        EXPECT_EQ(orvane_hazard_sound_rules_load(&p.pack.view, &r), 0) << c.name;
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << c.name;
    }
    orvane_hazard_sound_rules r{};
    EXPECT_EQ(orvane_hazard_sound_rules_load(nullptr, &r), 0);
    // The validity check has to accept a null pointer and answer 0.
    EXPECT_EQ(orvane_character_audio_rules_valid(nullptr), 0);
}

// Unlike the engine and hazard loaders, this one takes a course number, and the section is stored
// under course 7 to match.
TEST(SurfaceSoundRules, LoadsByCourseAndRefusesWithoutWriting) {
    srf1_spec good;
    for (int i = 0; i < 16; ++i) {
        good.songs[i] = static_cast<uint16_t>(i == 3 ? 0 : 380 + i);  // 395 at most; one surface silent
        // Intervals repeat as 0, 4, 6, so entry 1 is 4 and entry 2 is 6. All three values load,
        // while an interval of 16 is refused.
        good.intervals[i] = static_cast<uint8_t>(i % 3 == 0 ? 0 : i % 3 == 1 ? 4
                                                                             : 6);
    }
    // Four different bytes show which part survives: the loaded record is expected to hold only
    // the lowest, 0x78.
    good.extra = 0x12345678;
    {
        course_test_pack p;
        course_test_pack_open({course_test_entry(70, 7, 2, srf1_write(good), 2)}, &p);
        ASSERT_EQ(p.status, 0);
        orvane_surface_sound_rules r;
        std::memset(&r, 0x5A, sizeof r);
        ASSERT_EQ(orvane_surface_sound_rules_load(&p.view, 7, &r), 1);
        EXPECT_EQ(r.songs[0], 380);
        EXPECT_EQ(r.songs[3], 0);
        EXPECT_EQ(r.songs[15], 395);
        EXPECT_EQ(r.intervals[1], 4);
        EXPECT_EQ(r.intervals[2], 6);
        EXPECT_EQ(r.extra, 0x78);
        EXPECT_EQ(r.zero, 0);
        EXPECT_EQ(orvane_surface_sound_rules_load(&p.view, 8, &r), 0);  // another course has none
        EXPECT_EQ(orvane_surface_sound_rules_load(&p.view, 7, nullptr), 0);
    }
    struct case_t {
        const char* name;
        // There are two hooks because some faults can be expressed in the spec and others, such as
        // a wrong tag or length, only in the written bytes. A null hook means that step is
        // skipped.
        void (*edit)(srf1_spec&);
        void (*raw)(bytes&);
        uint32_t version;
    };
    const case_t cases[] = {
        {"song 403", [](srf1_spec& s) { s.songs[9] = 403; }, nullptr, 2},
        {"interval 16", [](srf1_spec& s) { s.intervals[15] = 16; }, nullptr, 2},
        {"section version 1", nullptr, nullptr, 1},
        {"format version 1", [](srf1_spec& s) { s.version = 1; }, nullptr, 2},
        {"15 surfaces", [](srf1_spec& s) { s.surface_count = 15; }, nullptr, 2},
        {"tag", nullptr, [](bytes& p) { p[3] = '2'; }, 2},
        {"59 bytes", nullptr, [](bytes& p) { p.pop_back(); }, 2},
        {"61 bytes", nullptr, [](bytes& p) { p.push_back(0); }, 2},
    };
    for (const case_t& c : cases) {
        // Works on a copy so that the shared valid spec stays intact for the following cases.
        srf1_spec spec = good;
        if (c.edit) c.edit(spec);
        bytes payload = srf1_write(spec);
        // Must come after srf1_write(), since it alters the finished bytes; the spec edit must
        // come before it for the same reason.
        if (c.raw) c.raw(payload);
        course_test_pack p;
        course_test_pack_open({course_test_entry(70, 7, c.version, payload, 2)}, &p);
        // The pack itself has to open, otherwise the refusal below would say nothing about the
        // section's own rules.
        ASSERT_EQ(p.status, 0) << c.name;
        orvane_surface_sound_rules r;
        std::memset(&r, 0x5A, sizeof r);
        orvane_surface_sound_rules before;
        std::memcpy(&before, &r, sizeof r);
        EXPECT_EQ(orvane_surface_sound_rules_load(&p.view, 7, &r), 0) << c.name;
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << c.name;
    }
}

TEST(FinishSoundRules, LoadsAndRefusesWithoutWriting) {
    {
        course_test_pack p;
        // The expected values below are the defaults of fin1_spec, so changing those defaults
        // means changing this test too.
        course_test_pack_open({course_test_entry(72, 1, 1, fin1_write(fin1_spec{}), 2)}, &p);
        ASSERT_EQ(p.status, 0);
        orvane_finish_sound_rules r{};
        ASSERT_EQ(orvane_finish_sound_rules_load(&p.view, &r), 1);
        EXPECT_EQ(r.entries[0].first_song, 0);  // no first song
        EXPECT_EQ(r.entries[0].delay, 30);
        EXPECT_EQ(r.entries[0].delayed_song, 101);
        EXPECT_EQ(r.entries[3].first_song, 106);
        EXPECT_EQ(r.entries[3].delayed_song, 107);
        EXPECT_EQ(r.battle_win_song, 110);
        EXPECT_EQ(r.battle_lose_song, 111);
        EXPECT_EQ(r.lap_song, 112);
        EXPECT_EQ(r.final_lap_duration, 180);
        EXPECT_EQ(orvane_finish_sound_rules_load(nullptr, &r), 0);
        EXPECT_EQ(orvane_finish_sound_rules_load(&p.view, nullptr), 0);
    }
    struct case_t {
        const char* name;
        void (*edit)(fin1_spec&);
        uint32_t version;
        // Bytes to add to the written payload. The type is unsigned, so the table is used only to
        // lengthen a section, not to shorten it.
        size_t size_change;
    };
    // Entry columns are first song, delay and delayed song. A first song of 0 loads, as entry 0
    // shows above, but a delay or delayed song of 0 is refused. The format word and the section
    // version are checked apart: format 1 fails even under the accepted section version 1.
    const case_t cases[] = {
        {"delay 0", [](fin1_spec& s) { s.entries[2][1] = 0; }, 1, 0},
        {"first song 403", [](fin1_spec& s) { s.entries[1][0] = 403; }, 1, 0},
        {"delayed song 0", [](fin1_spec& s) { s.entries[0][2] = 0; }, 1, 0},
        {"delayed song 403", [](fin1_spec& s) { s.entries[3][2] = 403; }, 1, 0},
        {"battle win 0", [](fin1_spec& s) { s.battle_win_song = 0; }, 1, 0},
        {"battle lose 403", [](fin1_spec& s) { s.battle_lose_song = 403; }, 1, 0},
        {"lap song 0", [](fin1_spec& s) { s.lap_song = 0; }, 1, 0},
        {"final lap 0", [](fin1_spec& s) { s.final_lap_duration = 0; }, 1, 0},
        {"format version 1", [](fin1_spec& s) { s.version = 1; }, 1, 0},
        {"3 entries", [](fin1_spec& s) { s.entry_count = 3; }, 1, 0},
        {"section version 2", [](fin1_spec&) {}, 2, 0},
        {"41 bytes", [](fin1_spec&) {}, 1, 1},
    };
    for (const case_t& c : cases) {
        fin1_spec spec;
        c.edit(spec);
        bytes payload = fin1_write(spec);
        // A change of 0 leaves the payload as it is; the last case appends one zero byte, taking
        // it from 40 to 41.
        payload.resize(payload.size() + c.size_change, 0);
        course_test_pack p;
        course_test_pack_open({course_test_entry(72, 1, c.version, payload, 2)}, &p);
        ASSERT_EQ(p.status, 0) << c.name;
        orvane_finish_sound_rules r;
        std::memset(&r, 0x5A, sizeof r);
        orvane_finish_sound_rules before;
        std::memcpy(&before, &r, sizeof r);
        EXPECT_EQ(orvane_finish_sound_rules_load(&p.view, &r), 0) << c.name;
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << c.name;
    }
}
