// Voice groups into voice banks and samples: flattening of key splits and drum maps, voice
// reuse, sample ids, and one refusal per check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "import/audio_import.h"
#include "pack/asset_pack.h"
#include "support/audio_checker.h"
#include "support/audio_planter.h"
#include "support/import_harness.h"

namespace {

// Imports planted voice groups and checks the resulting bank and sample payloads byte by byte.
// Each test edits a synthetic cartridge and passes it to run_banks, which runs the walk, bank and
// sample steps on one shared state and returns the status, the message and copies of the payloads.
// The voice and mapping helpers then decode single records out of a bank. Refusal tests go back to
// the planted bytes before each change, so one fault is present at a time.
struct bank_run {
    int status = 0;
    std::string message;
    std::vector<std::vector<uint8_t>> banks;    // by bank id - 1
    std::vector<std::vector<uint8_t>> samples;  // in order of assignment
    std::vector<uint32_t> sample_ids;
};

// Copying the bytes out keeps them usable after run_import has returned, whatever becomes of the
// import's own buffers.
std::vector<uint8_t> copy_of(const ri_buffer* b) { return std::vector<uint8_t>(b->data, b->data + b->length); }

// The group entry's bank steps over the given top-level groups (ascending).
bank_run run_banks(const synthetic_cartridge& cart, std::vector<uint64_t> groups) {
    bank_run out;
    out.status = run_import(
        cart.bytes,
        [&](ri_context* ctx) {
            // All three steps work on this one state. The sample loop comes last, so the
            // references recorded by then are complete.
            ri_audio_state state{ctx, groups, {}, {}, 0, 0};
            ri_audio_walk_groups(&state);
            for (size_t i = 0; i < groups.size(); ++i) {
                // A bank's id is its group's position plus one, so banks[0] holds bank 1.
                out.banks.push_back(copy_of(ri_audio_bank(&state, groups[i], static_cast<uint32_t>(i + 1))));
            }
            for (const ri_audio_sample_ref& s : state.samples) {
                out.samples.push_back(copy_of(ri_audio_sample(&state, s)));
                // The id is added after its payload, so samples[i] and sample_ids[i] belong
                // together.
                out.sample_ids.push_back(s.id);
            }
        },
        &out.message);
    return out;
}

// The meaning of parameter depends on the kind: in the standard bank it is a sample id for voices
// 0 and 1, but the plain value 2 for voice 2. For the composite kinds 5 and 6, first and count
// select a run of mapping records.
struct voice_view {
    uint8_t key, pan, kind;
    uint32_t parameter;
    uint16_t first, count;
};
voice_view voice(const std::vector<uint8_t>& p, unsigned i) {
    // Voice records are 20 bytes each and follow a 40-byte header, so voice 5 starts at byte 140.
    // Nothing is bounds-checked here; the caller has to know that voice i exists.
    const uint8_t* v = p.data() + 40 + 20 * i;
    return {v[1], v[3], v[8], orvane_le32(v + 12), orvane_le16(v + 16), orvane_le16(v + 18)};
}
struct mapping_view {
    uint8_t low, high;
    uint16_t voice;
    uint8_t key, pan;
};
mapping_view mapping(const std::vector<uint8_t>& p, unsigned i) {
    // The mappings start where the voices end, so their position depends on the voice count at
    // byte 14. With 6 voices, mapping 0 is at 160 and mapping 3 at 184.
    const uint8_t* m = p.data() + 40 + 20 * orvane_le16(p.data() + 14) + 8 * i;
    return {m[0], m[1], orvane_le16(m + 2), m[4], m[5]};
}

// GoogleTest builds a new fixture for each test, so a test may overwrite cart freely. A failed
// assertion in SetUp keeps the test body from running.
struct AudioBanks : ::testing::Test {
    synthetic_cartridge cart = synthetic_cartridge_make();
    void SetUp() override { ASSERT_TRUE(audio_plant_standard(cart)); }
};

TEST_F(AudioBanks, CompositesFlattenIntoKeyRangesOfPlayableVoices) {
    const bank_run r = run_banks(cart, {AUDIO_STD_GROUP_A, AUDIO_STD_GROUP_B});
    // This has to be a fatal assertion, because a refused run may leave the vectors short and the
    // lines below index them.
    ASSERT_EQ(r.status, 1) << r.message;
    ASSERT_EQ(r.banks.size(), 2u);
    const auto& a = r.banks[0];
    EXPECT_EQ(audio_check_bank(a, 1), "");
    EXPECT_EQ(audio_check_bank(r.banks[1], 2), "");
    // Five entries plus the nested noise voice; the nested PCM voice equals voice 0 and reuses it.
    ASSERT_EQ(orvane_le16(a.data() + 14), 6);
    ASSERT_EQ(orvane_le32(a.data() + 16), 4u);
    // The header, 6 voices of 20 bytes and 4 mappings of 8 bytes make 192, the end of the mapping
    // table.
    EXPECT_EQ(orvane_le32(a.data() + 28), 40u + 120 + 32);
    EXPECT_EQ(voice(a, 0).kind, 1);
    EXPECT_EQ(voice(a, 0).parameter, 1u);       // the first PCM sample
    EXPECT_EQ(voice(a, 1).parameter, 0x8000u);  // the first wave
    EXPECT_EQ(voice(a, 2).kind, 2);
    EXPECT_EQ(voice(a, 2).parameter, 2u);
    EXPECT_EQ(voice(a, 3).kind, 5);
    EXPECT_EQ(voice(a, 3).first, 0);
    // The split owns mappings 0 and 1 and the drum map owns 2 and 3, so the two runs neither
    // overlap nor leave a gap.
    EXPECT_EQ(voice(a, 3).count, 2);
    EXPECT_EQ(voice(a, 4).kind, 6);
    EXPECT_EQ(voice(a, 4).first, 2);
    EXPECT_EQ(voice(a, 4).count, 2);
    EXPECT_EQ(voice(a, 5).kind, 4);
    const mapping_view m0 = mapping(a, 0), m1 = mapping(a, 1), m2 = mapping(a, 2), m3 = mapping(a, 3);
    EXPECT_EQ(m0.low, 0);
    EXPECT_EQ(m0.high, 59);
    EXPECT_EQ(m0.voice, 0);
    EXPECT_EQ(m0.key, 60);
    EXPECT_EQ(m0.pan, 0xC0);
    EXPECT_EQ(m1.low, 60);
    EXPECT_EQ(m1.high, 127);
    EXPECT_EQ(m1.voice, 5);
    // The key to play is stored apart from the range: keys 60 to 127 all map to voice 5 with key
    // 40.
    EXPECT_EQ(m1.key, 40);
    EXPECT_EQ(m2.low, 0);
    // A drum map gives each key its own range, here key 0 for the first nested entry and key 1 for
    // the second.
    EXPECT_EQ(m2.high, 0);
    EXPECT_EQ(m2.voice, 0);
    EXPECT_EQ(m3.low, 1);
    EXPECT_EQ(m3.voice, 5);
    // Bank 2 uses the same PCM sample: it keeps id 1; two samples in all.
    EXPECT_EQ(voice(r.banks[1], 0).parameter, 1u);
    ASSERT_EQ(r.sample_ids, (std::vector<uint32_t>{1, 0x8000}));
    EXPECT_EQ(audio_check_sample(r.samples[0], 1), "");
    EXPECT_EQ(audio_check_sample(r.samples[1], 0x8000), "");
    EXPECT_EQ(r.samples[0][14], 1);
    EXPECT_EQ(r.samples[0][15], 1);
    // L is 4 here and the payload counts 5 samples, so loop start 4 still names a sample. The
    // refusal cases below show that 5 does not.
    EXPECT_EQ(orvane_le32(r.samples[0].data() + 20), 5u);
    EXPECT_EQ(orvane_le32(r.samples[0].data() + 24), 4u);  // loop start L is accepted
    EXPECT_EQ(r.samples[0][44], 5);
    EXPECT_EQ(r.samples[1][14], 2);
    EXPECT_EQ(orvane_le32(r.samples[1].data() + 20), 32u);
    EXPECT_EQ(r.samples[1][40], 0x10);
}

// Ranges must break at a gap even when the same voice resumes after it. Joining by voice alone
// would give 0 to 127 and make the unmapped key 60 playable.
TEST_F(AudioBanks, SameVoiceOnBothSidesOfAnUnmappedKeyGivesTwoRanges) {
    cart.bytes[AUDIO_STD_NESTED + 24 + 60] = 7;  // key 60 names an entry the nested group lacks
    for (unsigned k = 61; k < 128; ++k) cart.bytes[AUDIO_STD_NESTED + 24 + k] = 0;
    const bank_run r = run_banks(cart, {AUDIO_STD_GROUP_A, AUDIO_STD_GROUP_B});
    ASSERT_EQ(r.status, 1) << r.message;
    const auto& a = r.banks[0];
    EXPECT_EQ(audio_check_bank(a, 1), "");
    EXPECT_EQ(voice(a, 3).count, 2);
    EXPECT_EQ(mapping(a, 0).high, 59);
    EXPECT_EQ(mapping(a, 1).low, 61);
    EXPECT_EQ(mapping(a, 1).high, 127);
    EXPECT_EQ(mapping(a, 1).voice, 0);
}

TEST(AudioBanksDrum, A128KeyDrumMapGives128SingleKeyMappings) {
    synthetic_cartridge cart = synthetic_cartridge_make();
    ASSERT_TRUE(audio_plant_rules(cart));
    // This leaves room for a single 12-byte entry below the player table, which is the drum map.
    constexpr uint64_t group = AUDIO_PLAYER_TABLE - 12;
    constexpr uint64_t kit = 0x300000;
    const audio_entry top[] = {audio_drum_map(kit)};
    ASSERT_TRUE(audio_plant_group(cart, group, top));
    std::vector<audio_entry> drums;
    // Neighbouring entries differ in both key and last argument, so no two adjacent keys ask for
    // the same thing.
    for (unsigned k = 0; k < 128; ++k) drums.push_back(audio_direct(0x04, static_cast<uint8_t>(k), k % 2));
    ASSERT_TRUE(audio_plant_group(cart, kit, drums));
    const bank_run r = run_banks(cart, {group});
    ASSERT_EQ(r.status, 1) << r.message;
    EXPECT_EQ(audio_check_bank(r.banks[0], 1), "");
    EXPECT_EQ(orvane_le32(r.banks[0].data() + 16), 128u);
    EXPECT_EQ(voice(r.banks[0], 0).count, 128);
    EXPECT_EQ(mapping(r.banks[0], 127).low, 127);
    EXPECT_EQ(mapping(r.banks[0], 127).key, 127);
}

struct refusal {
    const char* what;
    uint64_t offset;
    unsigned width;
    uint32_t value;
    const char* message;
};

TEST_F(AudioBanks, EachCheckRefusesOneChangedField) {
    const uint64_t a = AUDIO_STD_GROUP_A;
    // Entries are 12 bytes, so a + 24 is the type of entry 2. Rate 1023 counts as zero and 1024 is
    // accepted, as when the low ten bits are dropped. The 0x09090909 case unmaps keys 0 to 3 and
    // passes because later keys still play. The last message depends on the layout: 0x1023c4 is
    // group A plus 4, the field being changed.
    const refusal cases[] = {
        {"voice type 5", a + 24, 1, 0x05, "unsupported voice type 0x05"},
        {"key 128", a + 12 + 1, 1, 128, "invalid direct voice parameter"},
        {"duty 4", a + 24 + 4, 4, 4, "invalid direct voice parameter"},
        {"noise mode 2", AUDIO_STD_NESTED + 12 + 4, 4, 2, "invalid direct voice parameter"},
        {"split table names no entry", AUDIO_STD_NESTED + 24, 4, 0x09090909u, ""},
        {"PCM type 1", AUDIO_STD_PCM, 2, 1, "unsupported PCM wave type or status"},
        {"PCM status 0x8000", AUDIO_STD_PCM + 2, 2, 0x8000, "unsupported PCM wave type or status"},
        {"PCM rate 1023", AUDIO_STD_PCM + 4, 4, 1023, "PCM source rate is zero"},
        {"PCM rate 1024", AUDIO_STD_PCM + 4, 4, 1024, ""},
        {"loop start L + 1", AUDIO_STD_PCM + 8, 4, 5, "PCM loop start exceeds payload"},
        {"not looping with a loop start", AUDIO_STD_PCM + 2, 2, 0, "non-looping PCM wave has a loop start"},
        {"length 0xFFFFFFFF", AUDIO_STD_PCM + 12, 4, 0xFFFFFFFFu, "audio data outside ROM at 0x220000"},
        {"sample pointer outside", a + 4, 4, 0x09000000u, "invalid ROM pointer 0x09000000 at 0x1023c4"},
    };
    const std::vector<uint8_t> pristine = cart.bytes;
    for (const refusal& c : cases) {
        cart.bytes = pristine;
        // Values are written low byte first, so 1023 with width 4 becomes FF 03 00 00.
        for (unsigned i = 0; i < c.width; ++i) cart.bytes[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
        const bank_run r = run_banks(cart, {AUDIO_STD_GROUP_A, AUDIO_STD_GROUP_B});
        // A successful run compares as an empty string, so an empty message in the table means the
        // change is accepted.
        EXPECT_EQ(r.status == 1 ? std::string() : r.message, c.message) << c.what;
    }
}

TEST_F(AudioBanks, SplitOrKitWithNoPlayableKeyAndEmptyGroupsAreRefused) {
    const std::vector<uint8_t> pristine = cart.bytes;
    // The nested group has two entries, so 9 names none of them and every key of the split is left
    // unmapped.
    for (unsigned k = 0; k < 128; ++k) cart.bytes[AUDIO_STD_NESTED + 24 + k] = 9;
    bank_run r = run_banks(cart, {AUDIO_STD_GROUP_A, AUDIO_STD_GROUP_B});
    EXPECT_EQ(r.message, "composite voice has no mapped keys");
    // A drum map of the nested group that names the nested group itself.
    cart.bytes = pristine;
    cart.bytes[AUDIO_STD_NESTED] = 0x80;
    audio_poke32(cart, AUDIO_STD_NESTED + 4, cart_pointer(AUDIO_STD_NESTED));
    r = run_banks(cart, {AUDIO_STD_GROUP_A, AUDIO_STD_GROUP_B});
    EXPECT_EQ(r.message, "recursive voice table");
    // A top-level group above the song table has no room for entries.
    std::vector<audio_entry> high(128, audio_direct(0x04, 1, 0));
    // All 128 entries really are planted, so the refusal comes from where the group lies and not
    // from missing data.
    ASSERT_TRUE(audio_plant_group(cart, 0x300000, high));
    r = run_banks(cart, {0x300000});
    EXPECT_EQ(r.message, "bank at 0x300000: top-level voice bank must contain 1..128 voices");
}

}  // namespace
