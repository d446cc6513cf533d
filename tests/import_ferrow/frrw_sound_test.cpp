/*
 * Builds small sound archives in memory, converts one sequence from each and checks either the
 * kind-112 payload that results or the exact error text. spec_of describes an archive, and convert
 * serialises it, runs the converter in the import harness, copies the section out of the pack and
 * opens it with the player's reader. The tests then read records through program, instrument and
 * sample, which add the opened view's offsets to the copied payload. The tests cover the record
 * layout, sample counts per encoding, the refusals and the size limits.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/wrz_sequence.h"
#include "base/payload_bytes.h"
#include "import_ferrow/frrw_converters.h"
#include "import_ferrow/frrw_sound.h"
#include "pack/asset_pack.h"
#include "support/course3d_tables.h"
#include "support/ferrow_content.h"
#include "support/import_harness.h"

namespace {

struct song {
    std::string message;
    std::vector<uint8_t> payload;  // the kind-112 section
    uint32_t version = 0;
    orvane_wrz_sequence view{};
};

// The archive reaches the converter directly, so the harness gets an empty source. On failure only
// message is filled, and payload, version and view keep their defaults, so a test must check
// message before it reads any record.
song convert(const sdat_spec& spec, uint32_t sequence = 0, uint32_t follow_up = 0) {
    const std::vector<uint8_t> sdat = ferrow_sdat(spec);
    song out;
    tova_rom_import_result result{};
    const std::vector<uint8_t> none;
    const int status = run_import(
        none, [&](ri_context* ctx) {
            frrw_sound_sequence(ctx, sdat.data(), sdat.size(), sequence, follow_up);
            ri_group_stamp(ctx);
        },
        &out.message, &result);
    if (status == 1) {
        orvane_asset_pack view{};
        EXPECT_EQ(orvane_asset_pack_open(result.bytes, result.size, &view), 0);
        // A sequence is stored under its index plus one, so sequence 0 is looked up as content id
        // 1.
        for (const raw_pack_entry& e : c3d_pack_entries(view))
            if (e.kind == 112 && e.content_id == sequence + 1) {
                out.payload = e.payload;
                out.version = e.version;
            }
        tova_rom_import_free(&result);
        // The view is opened over the copy in out.payload, because the pack's bytes were released
        // on the line before.
        EXPECT_EQ(orvane_wrz_sequence_open(&out.view, out.payload.data(), out.payload.size()), ORVANE_WRZ_OK)
            << "every song opens in the player's reader";
    }
    return out;
}

// A sequence of the given events over a bank of programs and one wave archive.
sdat_spec spec_of(const std::vector<sdat_program>& programs, const std::vector<sdat_wave>& waves,
                  const std::vector<uint8_t>& events = {0xFF}) {
    // The pieces refer to each other by index: files 0, 1 and 2 are the sequence, bank and wave
    // archive. The one sequence names file 0, bank 0 and volume 100, the bank names file 1, and
    // its four wave archive slots hold archive 0 and three empty markers (0xFFFF).
    sdat_spec s;
    s.files = {sdat_sseq(events), sdat_sbnk(programs), sdat_swar(waves)};
    s.sequences = {{0, 0, 100}};
    s.banks = {{1, {0, 0xFFFF, 0xFFFF, 0xFFFF}}};
    s.wave_archives = {2};
    return s;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> u16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

// Program records are 4 bytes, region records 12 and sample records 24. Nothing here checks the
// index, so the tests assert the matching count first.
const uint8_t* program(const song& s, uint32_t p) { return s.payload.data() + s.view.program_offset + 4 * p; }
const uint8_t* instrument(const song& s, uint32_t i) { return s.payload.data() + s.view.region_offset + 12 * i; }
const uint8_t* sample(const song& s, uint32_t i) { return s.payload.data() + s.view.sample_offset + 24 * i; }

TEST(FrrwSound, BankRecordsBecomeProgramsAndKeyRegions) {
    // Programs 0..4 empty, 5 a drum set over keys 35..37 with 36 empty, 6 a key split 40/80/127,
    // 7 and 8 the same wave.
    std::vector<sdat_program> programs(5);
    // Each drum key has a 16-bit type followed by its parameters. Type 0 marks key 36 as silent,
    // so the three keys give only two regions.
    programs.push_back({16, concat({{35, 37}, u16(1), sdat_params(0), u16(0), sdat_params(0), u16(2), sdat_params(3)})});
    // The eight leading bytes are the last key of each region, with zeros after the final one. A
    // region starts one past the previous end, so 40, 80, 127 become 0..40, 41..80 and 81..127.
    programs.push_back({17, concat({{40, 80, 127, 0, 0, 0, 0, 0}, u16(1), sdat_params(0), u16(3), sdat_params(0), u16(2), sdat_params(6)})});
    programs.push_back({1, sdat_params(1)});
    programs.push_back({1, sdat_params(1)});
    // 101 is not a multiple of four, which forces padding: the 48-byte header plus 101 ends at
    // 149, and the programs start at 152.
    const std::vector<uint8_t> events(101, 0xFE);
    const song s = convert(spec_of(programs, {{}, {1, 1, 22050, 10, 2, std::vector<uint8_t>(48, 0)}}, events), 0, 9);
    ASSERT_EQ(s.message, "");
    EXPECT_EQ(s.version, 1u);
    EXPECT_EQ(s.view.sequence_volume, 100);
    EXPECT_EQ(s.view.follow_on, 9);
    EXPECT_EQ(s.view.event_size, 101u);
    EXPECT_EQ(s.view.program_offset, 48u + 104);  // 3 zero bytes after the events
    EXPECT_EQ(s.payload[48 + 101], 0);
    ASSERT_EQ(s.view.program_count, 9u);
    EXPECT_EQ(orvane_le16(program(s, 4) + 2), 0);
    EXPECT_EQ(orvane_le16(program(s, 5)), 0);
    EXPECT_EQ(orvane_le16(program(s, 5) + 2), 2);  // keys 35 and 37
    EXPECT_EQ(orvane_le16(program(s, 6) + 2), 3);
    // Two drum regions, three split regions and one each for programs 7 and 8. Those last two keep
    // separate regions although they share a sample.
    ASSERT_EQ(s.view.region_count, 7u);
    const uint8_t ranges[5][3] = {{35, 35, 1}, {37, 37, 2}, {0, 40, 1}, {41, 80, 3}, {81, 127, 2}};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(instrument(s, i)[0], ranges[i][0]) << i;
        EXPECT_EQ(instrument(s, i)[1], ranges[i][1]) << i;
        EXPECT_EQ(instrument(s, i)[2], ranges[i][2]) << i;
    }
    EXPECT_EQ(orvane_le16(instrument(s, 4) + 10), 6);  // the square wave's duty
    // Wave 0 (drum key 35 and the first split region) and wave 1 (programs 7 and 8), once each.
    ASSERT_EQ(s.view.sample_count, 2u);
    EXPECT_EQ(orvane_le16(instrument(s, 5) + 10), 1);
    EXPECT_EQ(orvane_le16(instrument(s, 6) + 10), 1);
    // The looped PCM16 wave: start 10 words = 20 samples, 12 words = 24 samples.
    EXPECT_EQ(orvane_le32(sample(s, 1)), 1u << 8 | 1);
    EXPECT_EQ(orvane_le32(sample(s, 1) + 4), 22050u);
    EXPECT_EQ(orvane_le32(sample(s, 1) + 8), 20u);
    EXPECT_EQ(orvane_le32(sample(s, 1) + 12), 24u);
    EXPECT_EQ(orvane_le32(sample(s, 1) + 20), 48u);
    const uint32_t data = orvane_le32(sample(s, 1) + 16);
    EXPECT_EQ(data % 4, 0u);
    EXPECT_EQ(data + 48, s.payload.size());
}

TEST(FrrwSound, WaveLengthsByEncoding) {
    struct wave_case {
        sdat_wave wave;
        uint32_t length;  // samples
    };
    // Every stored length is in 4-byte words. Three words are 12 samples at 8 bits or 6 at 16
    // bits. Nine ADPCM words are 36 bytes, and less the 4-byte header the other 32 hold two
    // samples each, 64 in all.
    const wave_case cases[] = {
        {{0, 0, 8000, 0, 3, std::vector<uint8_t>(12, 0)}, 12},
        {{1, 0, 8000, 0, 3, std::vector<uint8_t>(12, 0)}, 6},
        {{2, 0, 8000, 0, 9, std::vector<uint8_t>(36, 0)}, 64},
    };
    for (const wave_case& c : cases) {
        const song s = convert(spec_of({{1, sdat_params(0)}}, {c.wave}));
        ASSERT_EQ(s.message, "");
        ASSERT_EQ(s.view.sample_count, 1u);
        EXPECT_EQ(orvane_le32(sample(s, 0) + 12), c.length) << int{c.wave.encoding};
    }
}

TEST(FrrwSound, FaultsNameTheSequence) {
    struct fault_case {
        sdat_spec spec;
        std::string message;
    };
    const std::string p = "SDAT sequence 0: ";
    // An empty message stands for the data range error, which is matched by a fragment. The other
    // cases must match in full.
    std::vector<fault_case> cases;
    // The wave's loop start plus length reach past its SWAR file.
    cases.push_back({spec_of({{1, sdat_params(0)}}, {{0, 0, 8000, 0, 4, {1, 2, 3, 4}}}), ""});
    // Region 1 would have to start at key 41, so an end at 30 leaves it no keys.
    cases.push_back({spec_of({{17, concat({{40, 30, 0, 0, 0, 0, 0, 0}, u16(3), sdat_params(0), u16(3), sdat_params(0)})}}, {{}}),
                     p + "key split 0 region 1 ends at key 30"});
    cases.push_back({spec_of({{16, concat({{40, 39}})}}, {{}}), p + "drum set 0 spans keys 40..39"});
    cases.push_back({spec_of({{2, sdat_params(7)}}, {{}}), p + "program 0 PSG duty 7"});
    cases.push_back({spec_of({{1, sdat_params(0, 1)}}, {{}}), p + "instrument names missing wave archive slot 1"});
    cases.push_back({spec_of({{1, sdat_params(2)}}, {{}}), p + "wave archive 0 has no wave 2"});
    cases.push_back({spec_of({{5, sdat_params(0)}}, {{}}), p + "program 0 has unsupported bank record type 5"});
    // Encoding 2 with loop 1 is accepted as far as the header check two cases below, so the size
    // is what fails here: one word is all header.
    cases.push_back({spec_of({{1, sdat_params(0)}}, {{2, 1, 8000, 0, 1, {0, 0, 0, 0}}}),
                     p + "wave 0/0 has unsupported encoding 2, loop 1 or size"});
    // A loop start of one word with length 0 puts the loop exactly at the end of the 4 bytes.
    cases.push_back({spec_of({{1, sdat_params(0)}}, {{1, 1, 8000, 1, 0, {0, 0, 0, 0}}}),
                     p + "wave 0/0 loop starts past its end"});
    cases.push_back({spec_of({{1, sdat_params(0)}}, {{2, 1, 8000, 0, 2, std::vector<uint8_t>(8, 0)}}),
                     p + "wave 0/0 loops inside its ADPCM header"});
    sdat_spec not_a_bank = spec_of({{1, sdat_params(0)}}, {{}});
    not_a_bank.files[1][0] = 'X';
    cases.push_back({not_a_bank, p + "its bank is not SBNK"});
    sdat_spec empty = spec_of({}, {{}});
    empty.sequences = {{0xFFFF, 0, 0}};
    cases.push_back({empty, p + "INFO record 0 entry 0 is empty"});
    sdat_spec past = spec_of({{1, sdat_params(0)}}, {{}});
    past.banks[0].file = 7;
    cases.push_back({past, p + "file 7 is past the FAT"});
    for (const fault_case& c : cases) {
        const std::string message = convert(c.spec).message;
        if (c.message.empty())
            EXPECT_NE(message.find("data range outside source"), std::string::npos) << message;
        else
            EXPECT_EQ(message, c.message);
    }
}

TEST(FrrwSound, WaveAndPayloadLimits) {
    // 1,025 programs naming 1,025 different waves.
    std::vector<sdat_program> programs;
    std::vector<sdat_wave> waves(1025);
    for (uint16_t i = 0; i < 1025; ++i) programs.push_back({1, sdat_params(i)});
    EXPECT_EQ(convert(spec_of(programs, waves)).message, "SDAT sequence 0 uses more than 1024 waves");
    // Dropping one program and its wave leaves exactly 1,024, the largest count accepted.
    programs.pop_back();
    waves.pop_back();
    const song full = convert(spec_of(programs, waves));
    ASSERT_EQ(full.message, "");
    EXPECT_EQ(full.view.sample_count, 1024u);

    // One wave of 16 MiB leaves no room for the rest of the song.
    sdat_wave huge{0, 0, 8000, 0, 0x400000, std::vector<uint8_t>(16u << 20, 0)};
    EXPECT_EQ(convert(spec_of({{1, sdat_params(0)}}, {huge})).message, "SDAT sequence 0: sound payload exceeds 16 MiB");
}

}  // namespace
