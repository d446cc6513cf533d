/*
 * Checks how a course's material payload, which gains a block or value with each version from 1 to
 * 16, is read into the race record, and how one shared set of mushroom voices is taken from a
 * whole pack. The tests build a valid payload, patch it at fixed byte offsets and pass it to
 * `parse_material` through `parse`. A table of single-value edits tries the limits of each block
 * and also verifies that a refused payload writes nothing. `material_layout` is tested for the
 * pointers it gives into the payload, and the voices tests for agreement between courses.
 */
#include "pack/course_material.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <memory>
#include <ostream>
#include <vector>

#include "pack/recovered_race.h"
#include "support/driver_payloads.h"
#include "support/le_bytes.h"
#include "support/rules_payloads.h"

namespace {

struct MaterialTest : ::testing::Test {
    std::unique_ptr<orvane_recovered_race> race = std::make_unique<orvane_recovered_race>();

    MaterialTest() { std::memset(race.get(), 0, sizeof *race); }

    int parse(uint32_t version, const rules_bytes& p) {
        const orvane_asset_pack_section s = driver_section(6, 1, version, p);
        return parse_material(&s, race.get());
    }
    int parse(uint32_t version) { return parse(version, rules_material_payload(version)); }
    const orvane_course_material& first() const { return race->course_material; }
    const orvane_course_item_tables& second() const { return race->course_item_tables; }
};

TEST_F(MaterialTest, VersionSixteenBlocksLandInTheirFields) {
    // The offsets below follow from the block sizes: an 8-byte header, 256 table bytes, three
    // words from 264 and six 2-byte speed values from 276, which puts the item codes at 288. A
    // block's place is the same in every version that has it, as later versions only append.
    rules_bytes p = rules_material_payload(16);
    ASSERT_EQ(p.size(), 3844u);
    p[8 + 255] = 0xEE;                                      // material table, last byte
    le_put16(p, 276 + 2 * 5, 2016);                         // sixth speed value
    // A class takes 384 bytes, three variants of 8 x 8 codes at 2 bytes each, so this is byte 288
    // + 768 + 128 + 126 = 1310. It comes back as `codes[1][7][7]` of table 2.
    le_put16(p, 288 + 384 * 2 + 128 * 1 + 2 * 63, 0x100C);  // class 2, variant 1, last code
    p[1448 + 7] = 3;                                        // second byte row, last byte
    p[1464] = 0xF1;                                         // first green delay
    p[1469] = 0xF6;                                         // last red delay
    le_put16(p, 1470 + 2 * 15, 0xBEEF);                     // last voice
    // The wide table has 1089 signed entries, so 0x8001 reads back as -32767.
    le_put16(p, 1502 + 2 * 1088, 0x8001);                   // last wide-table entry
    le_put16(p, 3680 + 40 * 2, 0x100B);                     // third battle row, first item
    le_put32(p, 3800, 3600);                                // respawn ticks
    le_put32(p, 3804, 127);                                 // rule byte
    le_put32(p, 3808 + 4 * 5, 256);                         // sixth rule value
    le_put32(p, 3832 + 4 * 2, 600);                         // third rule value
    ASSERT_EQ(parse(16, p), 1);

    EXPECT_EQ(first().table[0], 0x5A);
    EXPECT_EQ(first().table[255], 0xEE);
    EXPECT_EQ(first().speed_values[0], 100);
    EXPECT_EQ(first().speed_values[5], 2016);
    EXPECT_EQ(first().mushroom_voices[0], 0x100);
    EXPECT_EQ(first().mushroom_voices[15], 0xBEEF);
    EXPECT_EQ(first().wide_table[0], -544);
    EXPECT_EQ(first().wide_table[1088], -32767);

    const orvane_gp_battle_odds& odds = second().battle_odds;
    EXPECT_EQ(second().battle_odds_present, 1);
    EXPECT_EQ(odds.rows[0].item, 0x1000);
    EXPECT_EQ(odds.rows[0].weight, 10);
    EXPECT_EQ(odds.rows[2].item, 0);
    EXPECT_EQ(odds.rows[2].weight, 255);
    // The three battle rows of ten entries are stored flat, so row b, entry i is `rows[10 * b +
    // i]` and the third row starts at 20.
    EXPECT_EQ(odds.rows[20].item, 0x100B);
    EXPECT_EQ(odds.respawn_ticks, 3600);
    EXPECT_EQ(odds.bomb_delay, 127);
    // These values are 4-byte words in the payload but 16-bit in the record. The sixth is the 256
    // patched in above, the others the builder's defaults.
    const uint16_t navigation[6] = {1000, 500, 64, 4096, 3, 256};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(odds.navigation[i], navigation[i]);
    const uint16_t params[3] = {64, 512, 600};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(odds.battle_params[i], params[i]);

    ASSERT_EQ(second().cpu_item_table_count, 3u);
    EXPECT_EQ(second().cpu_item_tables[0].codes[0][0][0], 0);
    EXPECT_EQ(second().cpu_item_tables[0].codes[0][0][1], 0x1001);
    EXPECT_EQ(second().cpu_item_tables[2].codes[1][7][7], 0x100C);
    for (const orvane_gp_cpu_item_table& t : second().cpu_item_tables) {
        // The byte rows and delays are the course's: every engine class holds the same copy.
        EXPECT_EQ(t.byte_rows[0].bytes[1], 1);
        EXPECT_EQ(t.byte_rows[1].bytes[7], 3);
        EXPECT_EQ(t.byte_rows[2].bytes[0], 2);
        for (const orvane_cpu_item_byte_row& row : t.byte_rows) EXPECT_EQ(row.present, 1);
        EXPECT_EQ(t.green_delays[0], 0xF1);
        EXPECT_EQ(t.green_delays[2], 3);
        EXPECT_EQ(t.red_delays[0], 4);
        EXPECT_EQ(t.red_delays[2], 0xF6);
        EXPECT_EQ(t.delays_present, 1);
    }

    const orvane_track_material& view = race->track_material;
    // The view points into the record's own `course_material`, not into the payload. The payload
    // may go after parsing, but a plain copy of the record would still have its view on the
    // original.
    EXPECT_EQ(view.table, first().table);
    EXPECT_EQ(view.table_size, 256u);
    EXPECT_EQ(view.table_offset, 0u);
    EXPECT_EQ(view.speed_values, first().speed_values);
    EXPECT_EQ(view.speed_value_count, 6u);
}

TEST_F(MaterialTest, EachVersionHasOneExactSize) {
    struct version_size {
        uint32_t version;
        size_t size;
    };
    // The steps are the block sizes: 1152 bytes of item codes take version 5 from 288 to 1440, and
    // 120 bytes of battle rows plus the respawn word take version 12 from 3680 to 3804.
    const version_size cases[] = {{1, 264}, {2, 268}, {3, 272}, {4, 276}, {5, 288}, {6, 1440}, {7, 1448}, {8, 1456}, {9, 1464}, {10, 1470}, {11, 1502}, {12, 3680}, {13, 3804}, {14, 3808}, {15, 3832}, {16, 3844}};
    for (const version_size& c : cases) {
        rules_bytes p = rules_material_payload(c.version);
        ASSERT_EQ(p.size(), c.size) << "version " << c.version;
        EXPECT_EQ(parse(c.version, p), 1) << "version " << c.version;
        rules_bytes longer = p;
        longer.push_back(0);
        EXPECT_EQ(parse(c.version, longer), 0) << "version " << c.version << " one byte longer";
        rules_bytes shorter = p;
        shorter.pop_back();
        EXPECT_EQ(parse(c.version, shorter), 0) << "version " << c.version << " one byte shorter";
    }
    EXPECT_EQ(parse(0, rules_material_payload(1)), 0);
    // This payload opens as version 16, so it is the number 17 that is refused.
    EXPECT_EQ(parse(17, rules_material_payload(16)), 0);
    // Four bytes do not even hold the 8-byte header.
    EXPECT_EQ(parse(1, rules_bytes(4, 0)), 0);
}

TEST_F(MaterialTest, BlocksAboveTheVersionStayEmpty) {
    ASSERT_EQ(parse(4), 1);
    EXPECT_EQ(race->track_material.table, first().table);
    // A null pointer goes together with a count of 0, so a reader of the view can tell a missing
    // block from one full of zeros.
    EXPECT_EQ(race->track_material.speed_values, nullptr);
    EXPECT_EQ(race->track_material.speed_value_count, 0u);
    EXPECT_EQ(second().cpu_item_table_count, 0u);
    EXPECT_EQ(second().battle_odds_present, 0);

    ASSERT_EQ(parse(8), 1);
    EXPECT_EQ(second().cpu_item_table_count, 3u);
    EXPECT_EQ(second().cpu_item_tables[1].byte_rows[0].present, 1);
    EXPECT_EQ(second().cpu_item_tables[1].byte_rows[1].present, 1);
    // Versions 7, 8 and 9 add one byte row each, so version 8 has two of the three. The `present`
    // flag marks the gap, which zeroed bytes alone would not.
    EXPECT_EQ(second().cpu_item_tables[1].byte_rows[2].present, 0);
    EXPECT_EQ(second().cpu_item_tables[1].delays_present, 0);
    EXPECT_EQ(first().mushroom_voices[0], 0);

    // A version-13 course has battle odds without the later rule values.
    ASSERT_EQ(parse(13), 1);
    EXPECT_EQ(second().battle_odds_present, 1);
    EXPECT_EQ(second().battle_odds.respawn_ticks, 600);
    EXPECT_EQ(second().battle_odds.bomb_delay, 0);
    EXPECT_EQ(second().battle_odds.navigation[0], 0);

    // Parsing again starts from zero: a lower version leaves nothing of the earlier one.
    ASSERT_EQ(parse(16), 1);
    ASSERT_EQ(parse(1), 1);
    EXPECT_EQ(second().battle_odds_present, 0);
    EXPECT_EQ(second().battle_odds.respawn_ticks, 0);
    EXPECT_EQ(first().mushroom_voices[3], 0);
    EXPECT_EQ(second().cpu_item_table_count, 0u);
}

TEST_F(MaterialTest, LayoutPointsAtTheBlocksOfTheVersion) {
    const rules_bytes p = rules_material_payload(10);
    const orvane_asset_pack_section s = driver_section(6, 1, 10, p);
    orvane_material_blocks b;
    // Unlike `parse_material`, this copies nothing: the pointers lead into `p` and last only as
    // long as it does. Blocks that came after version 10 are null.
    ASSERT_EQ(material_layout(&s, 256, &b), 1);
    EXPECT_EQ(b.header, p.data());
    EXPECT_EQ(b.table, p.data() + 8);
    EXPECT_EQ(b.word, p.data() + 264);
    EXPECT_EQ(b.speed_values, p.data() + 276);
    EXPECT_EQ(b.cpu_item_tables, p.data() + 288);
    EXPECT_EQ(b.byte_rows[2], p.data() + 1456);
    EXPECT_EQ(b.shell_delays, p.data() + 1464);
    EXPECT_EQ(b.mushroom_voices, nullptr);
    EXPECT_EQ(b.rule_values_3, nullptr);
    // The second argument is the table length the caller expects; it must match the 256 in the
    // payload.
    EXPECT_EQ(material_layout(&s, 255, &b), 0);
    EXPECT_EQ(material_layout(nullptr, 256, &b), 0);
}

struct material_edit {
    const char* what;
    uint32_t version;
    size_t at;
    int width;  // 1, 2 or 4 bytes
    uint32_t value;
    int accepted;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's description on failure,
// where it would otherwise dump the struct's bytes.
void PrintTo(const material_edit& e, std::ostream* os) { *os << e.what; }

class MaterialEdit : public MaterialTest, public ::testing::WithParamInterface<material_edit> {};

TEST_P(MaterialEdit, ChecksEachBlock) {
    const material_edit& e = GetParam();
    rules_bytes p = rules_material_payload(e.version);
    if (e.width == 1) p[e.at] = uint8_t(e.value);
    if (e.width == 2) le_put16(p, e.at, e.value);
    if (e.width == 4) le_put32(p, e.at, e.value);
    // Replaces the zeros from the constructor, since a stray zero written by a refused parse would
    // not show against them.
    std::memset(race.get(), 0xC3, sizeof *race);
    EXPECT_EQ(parse(e.version, p), e.accepted);
    if (!e.accepted) {
        // A refused payload leaves the race record untouched.
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(race.get());
        size_t changed = 0;
        for (size_t i = 0; i < sizeof *race; ++i) changed += bytes[i] != 0xC3;
        EXPECT_EQ(changed, 0u);
    }
}

// A battle row offset: row b, entry i, field 0 (item) or 2 (weight).
constexpr size_t row(size_t b, size_t i, size_t field) { return 3680 + 40 * b + 4 * i + field; }

// Limits are mostly tried as a pair, the last accepted value and the first refused one. Item codes
// may be 0 or start at 0x1000, so 0x0FFF and 0x100D both fail. The weight sum leaves out the
// terminator's 255: row 0 with 32,747 and 20 comes to 32,767 and passes. Some limits depend on a
// neighbour: with a = 1000, b may be 1000 but not 1001, and with d = 4096, c may be 4095 but not
// 4096. Words too wide for their field, such as 65,536, are refused and not cut down to 0.
INSTANTIATE_TEST_SUITE_P(
    Blocks, MaterialEdit,
    ::testing::Values(
        material_edit{"tag", 16, 0, 1, 'X', 0},
        material_edit{"table length 255", 16, 4, 4, 255, 0},
        material_edit{"material word 0x7FFF0000", 2, 264, 4, 0x7FFF0000, 1},
        material_edit{"material word 0x7FFF0001", 16, 264, 4, 0x7FFF0001, 0},
        material_edit{"material byte 255", 3, 268, 4, 255, 1},
        material_edit{"material byte 256", 3, 268, 4, 256, 0},
        material_edit{"material halfword 65,535", 4, 272, 4, 65535, 1},
        material_edit{"material halfword 65,536", 16, 272, 4, 65536, 0},
        material_edit{"speed value 2,016", 5, 276 + 2 * 3, 2, 2016, 1},
        material_edit{"speed value 2,017", 5, 276 + 2 * 3, 2, 2017, 0},
        material_edit{"CPU item code 0", 6, 288 + 2 * 1, 2, 0, 1},
        material_edit{"CPU item code 0x100D", 6, 288 + 2 * 575, 2, 0x100D, 0},
        material_edit{"CPU item code 0x0FFF", 16, 288 + 2 * 200, 2, 0x0FFF, 0},
        material_edit{"first byte row 4", 7, 1440, 1, 4, 0},
        material_edit{"second byte row 4", 8, 1448 + 7, 1, 4, 0},
        material_edit{"third byte row 4", 9, 1456 + 3, 1, 4, 0},
        material_edit{"shell delay 255", 10, 1469, 1, 255, 1},
        material_edit{"voice 0", 11, 1470 + 2 * 15, 2, 0, 0},
        material_edit{"wide table any value", 12, 1502, 2, 0xFFFF, 1},
        // Battle row b = {0x1000 + b, 10}, {0x1005, 20}, {0, 255}, seven {0, 0}.
        material_edit{"battle terminator weight 254", 13, row(0, 2, 2), 2, 254, 0},
        material_edit{"battle entry after the terminator", 13, row(2, 5, 2), 2, 1, 0},
        material_edit{"battle item 0x100D", 13, row(0, 0, 0), 2, 0x100D, 0},
        material_edit{"battle weight sum 32,767", 13, row(0, 0, 2), 2, 32767 - 20, 1},
        material_edit{"battle weight sum 32,768", 13, row(0, 0, 2), 2, 32768 - 20, 0},
        // One item may weigh 0 as long as the row's sum is positive.
        material_edit{"battle weight 0", 13, row(2, 1, 2), 2, 0, 1},
        material_edit{"respawn 0", 13, 3800, 4, 0, 0},
        material_edit{"respawn 3,600", 13, 3800, 4, 3600, 1},
        material_edit{"respawn 3,601", 16, 3800, 4, 3601, 0},
        material_edit{"rule byte 0", 14, 3804, 4, 0, 0},
        material_edit{"rule byte 127", 14, 3804, 4, 127, 1},
        material_edit{"rule byte 128", 16, 3804, 4, 128, 0},
        // Six rule values a, b, c, d, e, f = 1000, 500, 64, 4096, 3, 32.
        material_edit{"a 2,016", 15, 3808, 4, 2016, 1},
        material_edit{"a 2,017", 15, 3808, 4, 2017, 0},
        material_edit{"a 0", 15, 3808, 4, 0, 0},
        material_edit{"b = a", 15, 3812, 4, 1000, 1},
        material_edit{"b = a + 1", 15, 3812, 4, 1001, 0},
        material_edit{"b 0", 15, 3812, 4, 0, 0},
        material_edit{"c 0", 15, 3816, 4, 0, 0},
        material_edit{"c = d", 15, 3816, 4, 4096, 0},
        material_edit{"c = d - 1", 15, 3816, 4, 4095, 1},
        material_edit{"d 32,768", 15, 3820, 4, 32768, 1},
        material_edit{"d 32,769", 15, 3820, 4, 32769, 0},
        material_edit{"d 65,536 does not fit 16 bits", 15, 3820, 4, 65536, 0},
        material_edit{"e 0", 15, 3824, 4, 0, 0},
        material_edit{"e 8", 15, 3824, 4, 8, 0},
        material_edit{"f 15", 15, 3828, 4, 15, 0},
        material_edit{"f 256", 16, 3828, 4, 256, 1},
        material_edit{"f 257", 16, 3828, 4, 257, 0},
        material_edit{"first of three 15", 16, 3832, 4, 15, 0},
        material_edit{"first of three 257", 16, 3832, 4, 257, 0},
        material_edit{"second of three 16,384", 16, 3836, 4, 16384, 1},
        material_edit{"second of three 16,385", 16, 3836, 4, 16385, 0},
        material_edit{"second of three 0", 16, 3836, 4, 0, 0},
        material_edit{"third of three 601", 16, 3840, 4, 601, 0},
        material_edit{"third of three 0", 16, 3840, 4, 0, 0}),
    [](const ::testing::TestParamInfo<material_edit>& info) {
        // GoogleTest takes only letters, digits and underscores here and wants unique names.
        // Descriptions that differ only in punctuation would turn into the same name, so a new
        // case needs a difference in its words or numbers.
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(MaterialTest, BattleRowShapes) {
    rules_bytes p = rules_material_payload(13);
    // {0x1000, 10}, {0, 255}, eight {0, 0}.
    le_put16(p, row(0, 1, 0), 0);
    le_put16(p, row(0, 1, 2), 255);
    // Clears the weight of the builder's old terminator in the third entry; left at 255, it would
    // be an entry after the new terminator and be refused.
    le_put16(p, row(0, 2, 2), 0);
    EXPECT_EQ(parse(13, p), 1);
    EXPECT_EQ(second().battle_odds.rows[1].item, 0);
    EXPECT_EQ(second().battle_odds.rows[1].weight, 255);
    // {0x1000, 0}, {0, 255}: a row whose weights sum to 0.
    le_put16(p, row(0, 0, 2), 0);
    EXPECT_EQ(parse(13, p), 0);
    // {0x1000, 0}, {0x1001, 5}, {0, 255}: a zero weight inside a row of sum 5.
    le_put16(p, row(0, 1, 0), 0x1001);
    le_put16(p, row(0, 1, 2), 5);
    le_put16(p, row(0, 2, 0), 0);
    le_put16(p, row(0, 2, 2), 255);
    EXPECT_EQ(parse(13, p), 1);
    EXPECT_EQ(second().battle_odds.rows[0].weight, 0);
    p = rules_material_payload(13);
    le_put16(p, row(0, 1, 0), 0);
    le_put16(p, row(0, 1, 2), 255);
    le_put16(p, row(0, 2, 2), 0);
    // {0, 255} as the first entry.
    le_put16(p, row(0, 0, 0), 0);
    le_put16(p, row(0, 0, 2), 255);
    // The second entry's old terminator weight goes too, so that the only thing wrong is a row
    // without items.
    le_put16(p, row(0, 1, 2), 0);
    EXPECT_EQ(parse(13, p), 0);

    // Ten items.
    p = rules_material_payload(13);
    // Ten items fill all 40 bytes of row 1 and leave no place for the {0, 255} that has to end it.
    for (size_t i = 0; i < 10; ++i) {
        le_put16(p, row(1, i, 0), 0x1000);
        le_put16(p, row(1, i, 2), 1);
    }
    EXPECT_EQ(parse(13, p), 0);
    // Nine items and the terminator in the tenth entry are accepted.
    le_put16(p, row(1, 9, 0), 0);
    le_put16(p, row(1, 9, 2), 255);
    EXPECT_EQ(parse(13, p), 1);
}

TEST_F(MaterialTest, NullArguments) {
    const rules_bytes p = rules_material_payload(16);
    const orvane_asset_pack_section s = driver_section(6, 1, 16, p);
    EXPECT_EQ(parse_material(nullptr, race.get()), 0);
    EXPECT_EQ(parse_material(&s, nullptr), 0);
}

// Mushroom voices shared by every course of a pack.
struct VoicesTest : ::testing::Test {
    rules_pack pack;
    // Filled with 0xA5A5 by the constructor only, not before each `collect`, so a write during one
    // refused pack would also show up in the checks that follow.
    uint16_t out[16];

    VoicesTest() { std::fill(std::begin(out), std::end(out), 0xA5A5); }

    static rules_bytes with_voices(uint32_t version, uint16_t first_voice) {
        rules_bytes p = rules_material_payload(version);
        // A version 10 payload is 1470 bytes long and ends exactly where the voices would start,
        // so writing there would run past its end.
        if (version >= 11) le_put16(p, 1470, first_voice);
        return p;
    }
    int collect(const std::vector<raw_pack_entry>& entries) {
        EXPECT_EQ(rules_pack_open(entries, pack), 0);
        return orvane_recovered_mushroom_voices(&pack.view, out);
    }
    bool untouched() const {
        for (uint16_t v : out)
            if (v != 0xA5A5) return false;
        return true;
    }
};

TEST_F(VoicesTest, EqualBlocksAreCollected) {
    // The version 10 course has no voices and is passed over. The other two differ in version and
    // size, yet count as equal because their 16 voices match.
    ASSERT_EQ(collect({rules_entry(6, 1, 10, with_voices(10, 0)), rules_entry(6, 2, 16, with_voices(16, 0x321)),
                       rules_entry(6, 3, 11, with_voices(11, 0x321))}),
              1);
    EXPECT_EQ(out[0], 0x321);
    // Apart from the patched first voice, the builder numbers them 0x100 + index.
    EXPECT_EQ(out[1], 0x101);
    EXPECT_EQ(out[15], 0x10F);
}

TEST_F(VoicesTest, RefusedPacks) {
    struct voices_case {
        const char* what;
        std::vector<raw_pack_entry> entries;
    };
    rules_bytes bad_tag = with_voices(16, 0x321);
    bad_tag[0] = 'X';
    rules_bytes zero_voice = with_voices(16, 0x321);
    le_put16(zero_voice, 1470 + 2 * 7, 0);
    // One bad material spoils the pack even beside a good one, and so does a single zero voice.
    // Courses without voices are no fault in themselves, but at least one course has to supply
    // them.
    const voices_case cases[] = {
        {"two different voice blocks",
         {rules_entry(6, 1, 16, with_voices(16, 0x321)), rules_entry(6, 2, 16, with_voices(16, 0x322))}},
        {"only courses below version 11",
         {rules_entry(6, 1, 10, with_voices(10, 0)), rules_entry(6, 2, 4, with_voices(4, 0))}},
        {"no course material", {rules_entry(59, 1, 1, rules_gp_points_payload(1))}},
        {"a malformed material beside a good one",
         {rules_entry(6, 1, 16, with_voices(16, 0x321)), rules_entry(6, 2, 16, bad_tag)}},
        {"a zero voice", {rules_entry(6, 1, 16, zero_voice)}},
        {"a material of an unknown version", {rules_entry(6, 1, 16, with_voices(16, 1)), rules_entry(6, 2, 17, with_voices(16, 1), 2)}},
    };
    for (const voices_case& c : cases) {
        EXPECT_EQ(collect(c.entries), 0) << c.what;
        EXPECT_TRUE(untouched()) << c.what;
    }
    EXPECT_EQ(orvane_recovered_mushroom_voices(nullptr, out), 0);
    // A pack that was never opened, with every field zero, counts as one without voices.
    const orvane_asset_pack empty{};
    EXPECT_EQ(orvane_recovered_mushroom_voices(&empty, out), 0);
}

}  // namespace
