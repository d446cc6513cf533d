// The four sound rule tables of the audio group on a synthetic cartridge: their bytes as laid
// out, the two tables the race loaders open, and one refusal per check from one changed field.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "import/audio_import.h"
#include "pack/asset_pack.h"
#include "pack/race_sound_rules.h"
#include "support/audio_checker.h"
#include "support/audio_planter.h"
#include "support/import_harness.h"

namespace {

// Builds the four sound rule tables from a planted cartridge and checks both their bytes and their
// refusals. The fixture plants the source data, build runs the given import steps and opens the
// finished pack, and payload copies one section out of it. The layout test also passes the pack to
// the two race loaders, which ties the written format to its readers. The refusal test changes one
// field at a time and compares the message that failure returns.
struct built {
    int status = 0;
    std::string message;
    tova_rom_import_result result{};
    orvane_asset_pack pack{};
    // The result is freed here on success and on refusal alike. An object of this type must not be
    // copied, since both copies would free the same result; build therefore fills one owned by the
    // caller.
    ~built() { tova_rom_import_free(&result); }
    std::vector<uint8_t> payload(uint32_t kind) const {
        orvane_asset_pack_section s{};
        // A missing section comes back as an empty vector, which the size assertions in the layout
        // test then catch.
        if (orvane_asset_pack_find_section(&pack, kind, 1, &s) != 0) return {};
        return std::vector<uint8_t>(s.data, s.data + s.size);
    }
};

// GoogleTest's fatal assertions need a function returning void, hence the out parameter. A failure
// in here ends build but not its caller.
void build(const synthetic_cartridge& cart, const std::function<void(ri_context*)>& body, built& out) {
    out.status = run_import(cart.bytes, body, &out.message, &out.result);
    // A refused import has no pack to open, so pack then stays zeroed.
    if (out.status == 1) {
        ASSERT_EQ(orvane_asset_pack_open(out.result.bytes, out.result.size, &out.pack), 0);
    }
}

// The steps run in this order on one context. With a single changed field the steps before the
// faulty one pass, so the message names that field's check.
void all_tables(ri_context* ctx) {
    ri_audio_engine_rules(ctx);
    ri_audio_priorities(ctx);
    ri_audio_hazard_rules(ctx);
    ri_audio_finish_rules(ctx);
}

struct AudioRules : ::testing::Test {
    synthetic_cartridge cart = synthetic_cartridge_make();
    void SetUp() override { ASSERT_TRUE(audio_plant_rules(cart)); }
    // Each call builds from the current bytes of cart, so it can be called again after every edit.
    // An empty string means the import was accepted.
    std::string failure() {
        built b;
        build(cart, all_tables, b);
        return b.status == 1 ? std::string() : b.message;
    }
};

TEST_F(AudioRules, TablesAreWrittenAsLaidOutAndOpenWithTheirLoaders) {
    built b;
    build(cart, all_tables, b);
    ASSERT_EQ(b.status, 1) << b.message;

    const auto eng = b.payload(68);
    // The parts add up to 380: 16 bytes of header, 36 of records up to 52, 128 curve words up to
    // 308, 32 songs up to 372 and 4 more songs.
    ASSERT_EQ(eng.size(), 380u);
    EXPECT_EQ(std::memcmp(eng.data(), "ENG1", 4), 0);
    const uint16_t header[6] = {3, 8, 16, 4, 6, 4};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(orvane_le16(eng.data() + 4 + 2 * i), header[i]);
    EXPECT_EQ(orvane_le16(eng.data() + 16), 1);           // first record, first value
    EXPECT_EQ(orvane_le16(eng.data() + 52 + 2 * 5), 10);  // curve word 5: low half only
    // Curve word i is planted as twice its index, so the last one, 127, reads 254.
    EXPECT_EQ(orvane_le16(eng.data() + 52 + 2 * 127), 254);
    EXPECT_EQ(orvane_le16(eng.data() + 308), 1);
    EXPECT_EQ(orvane_le16(eng.data() + 370), 32);
    EXPECT_EQ(orvane_le16(eng.data() + 372), 7);  // carried bytes
    EXPECT_EQ(orvane_le16(eng.data() + 378), 10);

    const auto pri = b.payload(69);
    ASSERT_EQ(pri.size(), 155u);
    EXPECT_EQ(audio_check_tuning(pri), "");
    EXPECT_EQ(pri[12], 0);
    EXPECT_EQ(pri[13], 1);
    EXPECT_EQ(orvane_le32(pri.data() + 23), 1000u);
    // The cast is needed to read the value as signed. -2047 is also the lowest tone that the
    // refusal cases accept.
    EXPECT_EQ(static_cast<int16_t>(orvane_le16(pri.data() + 71)), -2047);

    const auto haz = b.payload(71);
    // Each hazard table holds 32 songs of two bytes, from 12 and from 76, and each reaction table
    // 16, from 140 and from 172. The character data starts at 204.
    ASSERT_EQ(haz.size(), 334u);
    EXPECT_EQ(std::memcmp(haz.data(), "HAZ1", 4), 0);
    EXPECT_EQ(orvane_le16(haz.data() + 4), 4);
    EXPECT_EQ(orvane_le16(haz.data() + 12), 10);    // hazard A first
    EXPECT_EQ(orvane_le16(haz.data() + 76), 50);    // hazard B first
    EXPECT_EQ(orvane_le16(haz.data() + 140), 100);  // reaction A first
    EXPECT_EQ(orvane_le16(haz.data() + 172), 120);  // reaction B first
    // What is stored is the song of the slot a character selects, not the slot number. The planted
    // songs are 200 plus the slot, so slot 8 gives 208.
    EXPECT_EQ(orvane_le16(haz.data() + 204), 208);  // slot 8 of character 0
    EXPECT_EQ(orvane_le16(haz.data() + 206), 200);  // slot 0 of character 1
    EXPECT_EQ(orvane_le16(haz.data() + 284), 0);    // an optional song left empty
    EXPECT_EQ(orvane_le16(haz.data() + 302), 390);
    EXPECT_EQ(orvane_le16(haz.data() + 332), 402);

    const auto fin = b.payload(72);
    // Four bytes of tag and 18 values of two bytes make 40.
    ASSERT_EQ(fin.size(), 40u);
    const uint16_t expected_fin[18] = {2, 4, 0, 30, 40, 41, 31, 42, 0, 65535, 402, 402, 1, 1, 0x33, 0xFF, 1, 77};
    EXPECT_EQ(std::memcmp(fin.data(), "FIN1", 4), 0);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(orvane_le16(fin.data() + 4 + 2 * i), expected_fin[i]) << i;

    orvane_engine_sound_rules engine{};
    orvane_hazard_sound_rules hazard{};
    // Both loaders read the pack just built, so a layout change on the import side alone would
    // show up here.
    EXPECT_EQ(orvane_engine_sound_rules_load(&b.pack, &engine), 1);
    EXPECT_EQ(orvane_hazard_sound_rules_load(&b.pack, &hazard), 1);
}

struct change {
    const char* what;
    uint64_t offset;
    unsigned width;
    uint32_t value;
    const char* message;  // "" = accepted
};

TEST_F(AudioRules, EachCheckRefusesOneChangedField) {
    // Limits are tested from both sides where possible: tone 0xF800 is -2048 and refused, while
    // 0xF801 is -2047 and accepted. Song 403 is one above 402, the highest song in the expected
    // bytes. Frequencies must rise strictly, so a second one of 1000 fails after a first of 1000.
    // A zero song is refused in slot 8, which character 0 selects, but accepted in slot 7, which
    // is not selected. The halfword 0x2133 is the Thumb instruction that moves 0x33 into r1.
    const change cases[] = {
        {"priority flag 2", 0x10241E + 12 * 4, 2, 2, "invalid music player priority flag"},
        {"frequency zero", 0xF3314, 4, 0, "invalid audio tuning tables"},
        {"frequency equal to previous", 0xF3314 + 4, 4, 1000, "invalid audio tuning tables"},
        {"tone -2048", 0xF33E0 + 2 * 3, 2, 0xF800, "invalid audio tuning tables"},
        {"tone -2047", 0xF33E0 + 2 * 3, 2, 0xF801, ""},
        {"tone 0", 0xF33E0, 2, 0, "invalid audio tuning tables"},
        {"noise 0xE0", 0xF33F8 + 7, 1, 0xE0, "invalid audio tuning tables"},
        {"noise bit 3", 0xF33F8 + 7, 1, 0x08, "invalid audio tuning tables"},
        {"engine song 0", 0xECB88 + 2 * 31, 2, 0, "invalid engine sound rules"},
        {"first of the last four engine songs 0", 0xECB70, 2, 0, "invalid engine sound rules"},
        {"last engine song 0", 0xECB70 + 6, 2, 0, "invalid engine sound rules"},
        {"last engine song -1", 0xECB70 + 6, 2, 0xFFFF, ""},
        {"engine curve value 257", 0xEC970 + 4 * 9, 4, 257, "invalid engine sound rules"},
        {"hazard B song 0", 0xECBC8 + 62, 2, 0, "invalid hazard voice song"},
        {"hazard A song 403", 0xECC08, 2, 403, "invalid hazard voice song"},
        {"reaction B song 0", 0xECC68 + 30, 2, 0, "invalid reaction voice song"},
        {"repeated slot", 0xD92BC + 3, 1, 8, "invalid character audio slot map"},
        {"slot 9", 0xD92BC + 7, 1, 9, "invalid character audio slot map"},
        {"unused slot's song is not checked", 0xD92C4 + 2 * 7, 2, 0, ""},
        {"selected voice song 0", 0xD92C4 + 2 * 8, 2, 0, "invalid character audio cue"},
        {"cue volume 1024", 0xD92FA + 2, 2, 1024, "invalid character audio cue"},
        {"second cue song 403", 0xD95FC + 4, 2, 403, "invalid character audio cue"},
        {"optional song 403", 0xD92E8 + 2, 2, 403, "invalid character audio cue"},
        {"character song 0", 0xECB78, 2, 0, "invalid character audio cue"},
        {"character cue 403", 0xDBC48 + 4, 4, 403, "invalid character audio cue"},
        {"character cue 0", 0xDBC48 + 4, 4, 0, "invalid character audio cue"},
        {"script without F1", 0xEE5E4, 4, 0xF2, "invalid finish sound script"},
        {"script interval 0", 0xEE5E4 + 4, 4, 0, "invalid finish sound script"},
        {"script song 403", 0xEE604 + 20, 4, 403, "invalid finish sound script"},
        {"script lead song 403", 0xEE604 + 4, 4, 403, "invalid finish sound script"},
        {"script tail word", 0xEE644 + 28, 4, 1, "invalid finish sound script"},
        {"battle song register r1", 0x4C558, 2, 0x2133, "invalid Battle finish song instruction"},
        {"battle song immediate 0", 0x4C560, 2, 0x2000, "invalid Battle finish song instruction"},
        {"lap song form", 0x3B950, 2, 0x4801, "invalid lap sound instruction"},
        {"final lap interval 0", 0xEC790 + 12, 4, 0, "invalid final lap sound script"},
        {"final lap address", 0xEC790 + 20, 4, 0x0803DDDB, "invalid final lap sound script"},
    };
    const std::vector<uint8_t> pristine = cart.bytes;
    for (const change& c : cases) {
        // Without this reset the changes would pile up, and later cases would report an earlier
        // fault.
        cart.bytes = pristine;
        // The low byte goes first, so 403 with width 2 is written as 93 01.
        for (unsigned i = 0; i < c.width; ++i) cart.bytes[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
        // The case name is printed on a mismatch, because many cases share the same message.
        EXPECT_EQ(failure(), c.message) << c.what;
    }
}

}  // namespace
