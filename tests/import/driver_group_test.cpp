// The driver group on a synthetic cartridge: its sections, the views that open them, the
// derived motion values, and one failure per check from a single changed field.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "import/import_groups.h"
#include "import/pack_build.h"
#include "pack/asset_pack.h"
#include "pack/character_graphics.h"
#include "pack/content_registry.h"
#include "pack/driver_motion.h"
#include "base/payload_bytes.h"
#include "pack/recovered_race.h"
#include "support/synthetic_cartridge.h"
#include "support/synthetic_drivers.h"

namespace {

using bytes = std::vector<uint8_t>;

// Cartridge character index (and class) of character ids 1 to 8.
constexpr uint32_t kSourceIndex[8] = {0, 1, 3, 6, 7, 4, 5, 2};

// Writes the low `width` bytes of `value`, least significant first, so a negative number cast to
// uint32_t keeps its two's complement form: -24 with width 2 stores E8 FF. There is no bounds
// check, so `at + width` must stay within the image.
void poke(bytes& b, uint64_t at, unsigned width, uint32_t value) {
    for (unsigned i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The bytes of a cartridge range, for comparisons with payload blocks.
bytes cart_range(const synthetic_cartridge& cart, uint64_t offset, uint64_t length) {
    // The range is half open, and `offset + length` must not pass the end of the image because the
    // iterators are not checked.
    return bytes(cart.bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                 cart.bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
}
bytes view_range(const uint8_t* p, uint64_t length) { return bytes(p, p + length); }

// gtest builds a new fixture for each test, so pokes into `cart` do not leak from one test to the
// next. A test changes `cart.bytes` first and builds afterwards, because the pack reflects the
// image as it was when build() ran.
struct DriverGroup : ::testing::Test {
    synthetic_cartridge cart = synthetic_cartridge_make();
    tova_rom_import_result result{};
    orvane_asset_pack pack{};
    std::string message;

    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a cartridge
    // whose driver data was not planted.
    void SetUp() override { ASSERT_TRUE(cart_plant_drivers(cart)); }
    void TearDown() override { tova_rom_import_free(&result); }

    // Runs the driver group alone and returns the status of ri_build, which is 1 on success. The
    // previous result is freed first, so one test may build many times. `text` is copied to
    // `message` whatever the status, so ri_build has to leave a terminated string there on success
    // too.
    int build() {
        static constexpr ri_group_fn groups[] = {ri_group_drivers};
        tova_rom_import_free(&result);
        char text[256];
        const int status = ri_build(cart.bytes.data(), cart.bytes.size(), 0, groups, 1, &result, text, sizeof text);
        message = text;
        return status;
    }

    // Builds and opens the pack; false (with a test failure) when either step fails.
    bool build_and_open() {
        // The two steps report success differently: build() gives 1, while orvane_asset_pack_open
        // gives 0.
        if (build() != 1) {
            ADD_FAILURE() << message;
            return false;
        }
        const int status = orvane_asset_pack_open(result.bytes, result.size, &pack);
        EXPECT_EQ(status, 0);
        return status == 0;
    }

    // Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a failed
    // lookup the test therefore goes on with the section as it stands, which starts out zeroed.
    orvane_asset_pack_section section(uint32_t kind, uint32_t id) {
        orvane_asset_pack_section s{};
        EXPECT_EQ(orvane_asset_pack_find_section(&pack, kind, id, &s), 0) << kind << "/" << id;
        return s;
    }
};

TEST_F(DriverGroup, WritesTheSectionsOfEightCharactersAndTheBomb) {
    ASSERT_TRUE(build_and_open());
    struct expected {
        uint32_t kind, id, version;
        uint64_t size;
    };
    // The list is compared by position, so it fixes the order of the sections as well as their
    // content: kind 2, then 10, then 13, with ids rising inside each kind. That makes 8 + 8 + 1 +
    // 8 = 25 sections.
    std::vector<expected> want;
    for (uint32_t id = 1; id <= 8; ++id) want.push_back({2, id, 1, 24});
    // 86240 is a 32-byte header, a 64-byte frame table, the 0x11000-byte sheet, planes of 12800
    // and 3200 bytes and a 512-byte palette.
    for (uint32_t id = 1; id <= 8; ++id) want.push_back({10, id, 3, 86240});
    // 0xA800 is the 0x8000-byte sheet plus 16 frames of 512 bytes and 16 of 128 bytes.
    want.push_back({10, 9, 4, 32 + 64 + 0xA800 + 512});
    for (uint32_t id = 1; id <= 8; ++id) want.push_back({13, id, 8, 39892});
    // Fatal, because the loop below indexes `want` by the section count of the pack.
    ASSERT_EQ(pack.section_count, want.size());
    for (uint32_t i = 0; i < pack.section_count; ++i) {
        orvane_asset_pack_section s{};
        ASSERT_EQ(orvane_asset_pack_section_at(&pack, i, &s), 0);
        EXPECT_EQ(s.kind, want[i].kind) << i;
        EXPECT_EQ(s.content_id, want[i].id) << i;
        EXPECT_EQ(s.version, want[i].version) << i;
        EXPECT_EQ(s.size, want[i].size) << i;
    }
}

TEST_F(DriverGroup, CharacterRowsResolveWithTheirClass) {
    ASSERT_TRUE(build_and_open());
    for (uint32_t id = 1; id <= 8; ++id) {
        SCOPED_TRACE(id);
        orvane_content_character ch{};
        ASSERT_EQ(orvane_content_registry_character(&pack, id, &ch), ORVANE_CONTENT_OK);
        EXPECT_EQ(ch.character_id, id);
        EXPECT_EQ(ch.character_word, 1u);
        EXPECT_EQ(ch.graphics_id, id);
        EXPECT_EQ(ch.motion_id, id);
        // The class is the cartridge index and not the id: id 4 has class 6, id 8 has class 2.
        EXPECT_EQ(ch.character_class, kSourceIndex[id - 1]);
        const orvane_asset_pack_section row = section(2, id);
        ASSERT_EQ(row.size, 24u);
        EXPECT_EQ(std::memcmp(row.data, "CHR1", 4), 0);
    }
    // Each class has its one base driver.
    orvane_content_character ch{};
    // The lookup runs the other way here, from class to character: 6 stands at position 3 of
    // kSourceIndex, which is id 4.
    ASSERT_EQ(orvane_content_registry_find_character_class(&pack, 6, &ch), ORVANE_CONTENT_OK);
    EXPECT_EQ(ch.character_id, 4u);
}

TEST_F(DriverGroup, CharacterGraphicsComeFromTheirCartridgeIndex) {
    ASSERT_TRUE(build_and_open());
    auto store = std::make_unique<orvane_character_asset_store>();
    for (uint32_t id = 1; id <= 8; ++id) {
        SCOPED_TRACE(id);
        const uint64_t c = kSourceIndex[id - 1];
        const orvane_asset_pack_section s = section(10, id);
        // The magic is read as a little-endian word so that it compares like the other seven. Only
        // word 5, the cartridge index, differs between characters.
        const uint32_t header[8] = {orvane_le32(reinterpret_cast<const uint8_t*>("CAR3")), 0x11000, 256, 64, 64,
                                    static_cast<uint32_t>(c), 34, 64};
        for (int w = 0; w < 8; ++w) EXPECT_EQ(orvane_le32(s.data + 4 * w), header[w]) << w;
        orvane_character_asset view{};
        ASSERT_EQ(orvane_character_asset_open_packed(&s, store.get(), &view), 0);
        EXPECT_EQ(view.character, c);
        EXPECT_EQ(view.frame_count, 34u);
        EXPECT_EQ(view.palette_count, 16u);
        EXPECT_EQ(view.frame_index, 28u);
        EXPECT_EQ(view_range(view.frame_table, 64), cart_range(cart, 0xECD5C, 64));
        // Graphics lie 0x16000 bytes apart per cartridge index. Plane A directly follows the
        // 0x11000-byte sheet (0x345800 + 0x11000 = 0x356800). Plane B starts 0x3800 bytes after
        // plane A, of which the section carries only the first 12800.
        EXPECT_EQ(view_range(view.sheet, 0x11000), cart_range(cart, 0x345800 + c * 0x16000, 0x11000));
        EXPECT_EQ(view_range(view.plane_a, 12800), cart_range(cart, 0x356800 + c * 0x16000, 12800));
        EXPECT_EQ(view_range(view.plane_b, 3200), cart_range(cart, 0x35A000 + c * 0x16000, 3200));
        EXPECT_EQ(view_range(reinterpret_cast<const uint8_t*>(view.palettes), 512),
                  cart_range(cart, 0x344600 + c * 512, 512));
    }
    // Character 4 is cartridge index 6.
    const orvane_asset_pack_section s = section(10, 4);
    // Byte 20 is header word 5. The sheet starts at byte 96, after the 32-byte header and the
    // 64-byte frame table, and its source is 0x345800 + 6 * 0x16000 = 0x3C9800.
    EXPECT_EQ(orvane_le32(s.data + 20), 6u);
    EXPECT_EQ(view_range(s.data + 96, 0x11000), cart_range(cart, 0x3C9800, 0x11000));
}

TEST_F(DriverGroup, BombIsTheOnlyVersionFourGraphics) {
    ASSERT_TRUE(build_and_open());
    const orvane_asset_pack_section s = section(10, 9);
    EXPECT_EQ(s.version, 4u);
    uint16_t palette[256];
    orvane_character_asset view{};
    // The caller lends the palette storage here: the open call fills `palette`, which is then
    // compared with the cartridge below.
    ASSERT_EQ(orvane_character_asset_open_borrowed(&s, palette, 256, &view), 0);
    EXPECT_EQ(view.character, 8u);
    EXPECT_EQ(view.frame_count, 16u);
    EXPECT_EQ(view.sheet_bytes, 0x8000u);
    EXPECT_EQ(view.palette_count, 16u);
    EXPECT_EQ(view_range(view.frame_table, 64), cart_range(cart, 0xECD9C, 64));
    // The bomb continues the layout of the characters as index 8: 0x345800 + 8 * 0x16000 =
    // 0x3F5800. Its sheet is shorter and both planes follow without a gap, so the last one ends
    // exactly at 0x400000, the end of the image.
    EXPECT_EQ(view_range(view.sheet, 0x8000), cart_range(cart, 0x3F5800, 0x8000));
    EXPECT_EQ(view_range(view.plane_a, 16 * 512), cart_range(cart, 0x3F5800 + 0x8000, 16 * 512));
    EXPECT_EQ(view_range(view.plane_b, 16 * 128), cart_range(cart, 0x3F5800 + 0x8000 + 16 * 512, 16 * 128));
    EXPECT_EQ(view_range(reinterpret_cast<const uint8_t*>(palette), 512), cart_range(cart, 0x345600, 512));
    for (uint32_t id = 1; id <= 8; ++id) EXPECT_EQ(section(10, id).version, 3u) << id;
}

TEST_F(DriverGroup, MotionTablesCopyTheirBlocksAndOpen) {
    ASSERT_TRUE(build_and_open());
    struct copied {
        uint64_t payload, cartridge, length;
    };
    auto race = std::make_unique<orvane_recovered_race>();
    for (uint32_t id = 1; id <= 8; ++id) {
        SCOPED_TRACE(id);
        const uint64_t c = kSourceIndex[id - 1];
        const orvane_asset_pack_section s = section(13, id);
        // parse_motion returns 1 on success, unlike the pack calls, which return 0.
        ASSERT_EQ(parse_motion(&s, race.get()), 1);
        // Nine words make a 36-byte header, which is why the first block starts at payload offset
        // 36.
        const uint32_t header[9] = {orvane_le32(reinterpret_cast<const uint8_t*>("MOT1")), 1024, 64, 8, 8, 8, 256, 10,
                                    16};
        for (int w = 0; w < 9; ++w) EXPECT_EQ(orvane_le32(s.data + 4 * w), header[w]) << w;
        // The holes between these blocks hold values that are computed or checked elsewhere: 4308
        // to 4820 the two class tables, and 36 bytes after each 416-byte block a speed row. The
        // sources 0xEC300, 0xEC448 and 0xEC590 are only 328 bytes apart, so the 416-byte copies
        // overlap by 88 bytes. Only the block at 4840 depends on the character. The last block
        // ends at 39892, the section size.
        const copied blocks[] = {
            {36, 0xE645C, 4096},
            {4132, 0xEBEC8, 128},
            {4260, 0xEBEA8, 16},
            {4276, 0xEBEB8, 16},
            {4292, 0xEC1D8, 16},
            {4820, 0xEC71C, 20},
            {4840, 0xEC0D8 + 32 * c, 32},
            {4872, 0xDE3FC, 32768},
            {37640, 0xEC300, 416},
            {38092, 0xEBF48, 16},
            {38108, 0xEC300, 416},
            {38560, 0xEC448, 416},
            {39012, 0xEC590, 416},
            {39464, 0xEC7B0, 16},
            {39480, 0xEBE28, 128},
            {39608, 0xEC1E8, 64},
            {39672, 0xEC228, 32},
            {39784, 0xEC248, 32},
            {39816, 0xECCA8, 60},
            {39876, 0xF2C14, 16},
        };
        for (const copied& b : blocks)
            EXPECT_EQ(view_range(s.data + b.payload, b.length), cart_range(cart, b.cartridge, b.length)) << b.payload;
        const orvane_driver_motion_group& m = race->driver_motion;
        // Each planted row is a rotation of 0 to 7, so it holds every class once; row 7 reads 7,
        // 0, 1 and so on to 6.
        for (uint32_t r = 0; r < 8; ++r)
            for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(m.rival_rows[r][k], (r + k) % 8);
        for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(m.v8_words[k], 0x100 + k);  // low halves of 0x5A5A0100 + k
        EXPECT_EQ(m.has_v8, 1);
    }
}

TEST_F(DriverGroup, SpeedRowsScaleTheCharactersValues) {
    // Character 4 (index 6): base speed 1000, speed offsets -24, 0, 24, motion values 10 to 15.
    poke(cart.bytes, 0xEBF58 + 4 * 6, 4, 1000);
    // The three offsets are signed 16-bit values; -24 is stored as 0xFFE8 and must be read back
    // with its sign.
    poke(cart.bytes, 0xEC7C0, 2, static_cast<uint32_t>(-24));
    poke(cart.bytes, 0xEC7C2, 2, 0);
    poke(cart.bytes, 0xEC7C4, 2, 24);
    // Each character has six 16-bit values, hence the stride of 12 bytes per cartridge index.
    for (uint32_t k = 0; k < 6; ++k) poke(cart.bytes, 0xEC078 + 12 * 6 + 2 * k, 2, 10 + k);
    ASSERT_TRUE(build_and_open());
    const orvane_asset_pack_section s = section(13, 4);
    // The top speed is (base + offset) * 65536, so 1000 - 24 gives 976 * 65536. A motion value is
    // the source times 16 plus an amount that goes with the speed offset: 10 * 16 = 160, then
    // -128, 0 or +160 gives 32, 160 or 320.
    struct row {
        uint64_t at;
        int32_t top;
        int32_t first_value;  // then +16 per value
    };
    const row rows[] = {
        {38056, 1024 * 65536, 320},        // offset at 0xEC7C4, +160
        {38108 + 416, 976 * 65536, 32},    // engine class 0: 0xEC7C0, -128
        {38560 + 416, 1000 * 65536, 160},  // engine class 1: 0xEC7C2, 0
        {39012 + 416, 1024 * 65536, 320},  // engine class 2: 0xEC7C4, +160
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.at);
        EXPECT_EQ(orvane_le32s(s.data + r.at), r.top);
        // A row is 36 bytes: the 4-byte top speed, ten 16-bit words of -1, and the six motion
        // values from byte 24.
        for (int i = 0; i < 10; ++i) EXPECT_EQ(orvane_le16s(s.data + r.at + 4 + 2 * i), -1);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(orvane_le16s(s.data + r.at + 24 + 2 * k), r.first_value + 16 * k);
    }
    auto race = std::make_unique<orvane_recovered_race>();
    ASSERT_EQ(parse_motion(&s, race.get()), 1);
    // 0x4000000 is 1024 * 65536, from the row at 38056; 0x3D00000 is 976 * 65536, from engine
    // class 0.
    EXPECT_EQ(race->driver_motion.top_speed, 0x4000000u);
    EXPECT_EQ(race->driver_motion.class_profiles[0].top_speed, 0x3D00000u);
}

TEST_F(DriverGroup, ClassTablesAreDerivedFromOneSourceTable) {
    const int32_t source[] = {2, 3, -1, -5, 100, 0};
    // Table A is the source times 16, kept to 16 bits: -5 gives -80, stored as 0xFFB0.
    const uint32_t table_a[] = {32, 48, 0xFFF0, 0xFFB0, 1600, 0};
    // Table B is the source times 24 for 3 and 100 (72 and 2400), while 2, 0 and the negative
    // inputs give the constant 224.
    const uint32_t table_b[] = {224, 72, 224, 224, 2400, 224};
    for (size_t i = 0; i < 6; ++i) poke(cart.bytes, 0xEBF78 + 2 * i, 2, static_cast<uint32_t>(source[i]));
    ASSERT_TRUE(build_and_open());
    // The tables do not depend on the character, so all eight sections must hold the same values.
    for (uint32_t id = 1; id <= 8; ++id) {
        const orvane_asset_pack_section s = section(13, id);
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(orvane_le16(s.data + 4308 + 2 * i), table_a[i]) << id << " " << i;
            EXPECT_EQ(orvane_le16(s.data + 4564 + 2 * i), table_b[i]) << id << " " << i;
        }
    }
}

TEST_F(DriverGroup, SelectorSevenAcceptsClassOffsetMinusSeven) {
    // A selector plus a class offset has to stay within 0 to 7. All sixteen selectors are raised
    // to 7 because a smaller one plus -7 would fall below 0; 7 - 7 = 0 is just allowed.
    for (uint64_t s = 0; s < 16; ++s) poke(cart.bytes, 0xEC1E8 + 4 * s, 4, 7);
    poke(cart.bytes, 0xEC228, 4, static_cast<uint32_t>(-7));
    ASSERT_TRUE(build_and_open());
    auto race = std::make_unique<orvane_recovered_race>();
    const orvane_asset_pack_section s = section(13, 1);
    ASSERT_EQ(parse_motion(&s, race.get()), 1);
    EXPECT_EQ(race->driver_motion.response_rules.class_offsets[0], -7);
    EXPECT_EQ(race->driver_motion.response_rules.selectors[15], 7u);
}

struct field_case {
    const char* name;
    // Absolute cartridge offset of the changed field. For example, 0xEDC34 + 32 * 7 + 12 is word 3
    // of rival row 7, as a row is eight 4-byte words.
    uint64_t offset;
    unsigned width;
    // Many values sit at a limit. A base speed of 0x8000 times 65536 is 2^31, one above the int32
    // maximum, and 2731 * 24 = 65544 no longer fits 16 bits, while 2730 * 24 = 65520 would.
    uint32_t value;
    const char* message;
};

// Each case changes one field of the valid source; the import then fails with the message and
// leaves nothing behind.
const field_case kFieldCases[] = {
    {"odd bomb view", 0xECD9C, 1, 1, "invalid Battle bomb view table"},
    {"bomb view past its frames", 0xECD9C + 63, 1, 16, "invalid Battle bomb view table"},
    {"positive deceleration", 0xEC7B0 + 14, 2, 1, "finished-driver deceleration must be nonpositive"},
    {"positive first coefficient", 0xEBE28 + 16, 2, 1, "invalid driver response coefficient"},
    {"negative later coefficient", 0xEBE28 + 2, 2, 0xFFFF, "invalid driver response coefficient"},
    {"selector 8", 0xEC1E8 + 4 * 15, 4, 8, "invalid driver response selector"},
    {"selector read unsigned", 0xEC1E8, 4, 0xFFFFFFFF, "invalid driver response selector"},
    {"class offset 8", 0xEC228, 4, 8, "invalid driver response class offset"},
    {"class offset -8", 0xEC228 + 28, 4, static_cast<uint32_t>(-8), "invalid driver response class offset"},
    {"selector 7 plus offset 1", 0xEC228 + 4, 4, 1, "invalid driver response class offset"},
    {"selector 0 plus offset -1", 0xEC228 + 8, 4, static_cast<uint32_t>(-1), "invalid driver response class offset"},
    {"rival row repeats 6", 0xEDC34 + 28, 4, 6, "invalid rival class row"},
    {"rival row holds 8", 0xEDC34 + 32 * 7 + 12, 4, 8, "invalid rival class row"},
    {"base speed too high", 0xEBF58, 4, 0x8000, "driver top speed outside int32"},
    {"base speed too low", 0xEBF58 + 28, 4, static_cast<uint32_t>(-65536), "driver top speed outside int32"},
    {"speed offset too high", 0xEC7C0, 2, 0x7FFF, "driver top speed outside int32"},
    {"motion value too high", 0xEC078, 2, 0x7FFF, "driver motion value outside int16"},
    {"motion value too low", 0xEC078 + 12 * 7 + 10, 2, 0x8000, "driver motion value outside int16"},
    {"class table B too wide", 0xEBF78 + 2 * 127, 2, 2731, "struct.pack 'H' value out of range: 65544"},
    // A (sine, cosine) pair must keep about unit length (32768), or the race camera loses the driver.
    {"sine word 0 of one", 0xE645C, 4, 32768, "invalid driver motion sine table"},
    {"cosine of heading 0 short", 0xE645C + 4 * 256, 4, 31000, "invalid driver motion sine table"},
    {"sine word 700 too short", 0xE645C + 4 * 700, 4, 24279, "invalid driver motion sine table"},
};

// Word k is the sine and word k + 256 the cosine of one heading. On this line heading 0 gives
// 32768 and 28672, a length of about 43541 instead of 32768.
TEST_F(DriverGroup, AStraightLineIsNoSineTable) {
    // The earlier synthetic table, word k = 32768 - 16 k: every driver imported from it failed
    // its first race tick, so the import refuses it.
    for (uint64_t k = 0; k < 1024; ++k) poke(cart.bytes, 0xE645C + 4 * k, 4, static_cast<uint32_t>(32768 - 16 * k));
    EXPECT_EQ(build(), 0);
    EXPECT_EQ(message, "invalid driver motion sine table");
}

TEST_F(DriverGroup, EachCheckFailsTheImportOnOneChangedField) {
    const bytes valid = cart.bytes;
    for (const field_case& f : kFieldCases) {
        SCOPED_TRACE(f.name);
        // Starts again from the valid image, so exactly one field is wrong per case and the
        // message can be tied to it.
        cart.bytes = valid;
        poke(cart.bytes, f.offset, f.width, f.value);
        EXPECT_EQ(build(), 0);
        EXPECT_EQ(message, f.message);
        EXPECT_EQ(result.bytes, nullptr);
        EXPECT_EQ(result.size, 0u);
        EXPECT_EQ(result.section_count, 0u);
    }
    cart.bytes = valid;
    // The untouched image must still import after all those failures, which shows that the source
    // was valid and that a failed build does not affect the next one.
    ASSERT_EQ(build(), 1) << message;
}

TEST_F(DriverGroup, ShortImagesFail) {
    // One byte short of 0x400000 cuts only the end of the bomb's last plane, so its own message
    // appears.
    cart.bytes.resize(0x3FFFFF);
    EXPECT_EQ(build(), 0);
    EXPECT_EQ(message, "truncated Battle bomb graphics");
    // Now the sheet of cartridge index 0 is cut too, since it ends at 0x356800. Its message wins
    // over the bomb's, so the character graphics are read first.
    cart.bytes.resize(0x350000);
    EXPECT_EQ(build(), 0);
    EXPECT_EQ(message, "data range outside source: 0x345800+0x11000");
}

}  // namespace
