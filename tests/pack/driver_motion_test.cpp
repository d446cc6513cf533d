/*
 * Checks how a driver motion payload of versions 1 to 8 is read into the race record, which
 * response rules are accepted, and how a pack's rival drivers are looked up. Most cases build a
 * valid payload with a support helper, overwrite a few bytes at fixed little-endian offsets, then
 * look at the return code and the stored fields. The offsets follow a layout that grows with the
 * version, so a change in one block's size moves every block after it. The rival tests go through
 * a whole pack instead and reuse the same payload offsets. Accepted input returns 1 and refused
 * input 0, except that opening a pack returns 0 on success.
 */
#include "pack/driver_motion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "pack/asset_pack.h"
#include "pack/recovered_race.h"
#include "support/driver_payloads.h"
#include "support/le_bytes.h"
#include "support/raw_pack.h"

namespace {

using payload = std::vector<uint8_t>;

struct MotionTest : ::testing::Test {
    // make_unique value-initialises the record. It is shared by all parse calls within one test,
    // so a later parse sees what an earlier one stored.
    std::unique_ptr<orvane_recovered_race> race = std::make_unique<orvane_recovered_race>();

    // The version comes from the argument and not from the payload, which lets a test read the
    // same bytes as a different version. Kind 13 is the motion section; another kind must be
    // refused.
    int parse(uint32_t version, const payload& p, uint32_t kind = 13) {
        const orvane_asset_pack_section s = driver_section(kind, 1, version, p);
        return parse_motion(&s, race.get());
    }
    // Returns a reference into the live record, so the values seen through it change with the next
    // accepted parse.
    const orvane_driver_motion_group& m() const { return race->driver_motion; }
};

// The cast wraps a negative value modulo 2^32, and its low 16 bits are the two's complement form:
// -11 becomes 0xFFFFFFF5 and is stored as 0xFFF5.
void put_i16(payload& p, size_t at, int32_t v) { le_put16(p, at, static_cast<uint32_t>(v)); }
void put_i32(payload& p, size_t at, int32_t v) { le_put32(p, at, static_cast<uint32_t>(v)); }

// Writes marks near the start or end of the blocks and expects each in its own field. A reader
// whose offset or element size is wrong by even one entry picks up a neighbour's value instead.
TEST_F(MotionTest, VersionEightBlocksLandInTheirFields) {
    payload p = driver_motion_payload(8);
    ASSERT_EQ(p.size(), 39892u);
    // The sine table starts right after the 36-byte header and holds 1024 four-byte values, so it
    // ends at 36 + 4096 = 4132. The value -77777 does not fit in 16 bits, so it also proves the
    // full width is read.
    put_i32(p, 36 + 4 * 1, -77777);                                       // sine[1]
    put_i16(p, 4132 + 2 * 63, 1234);                                      // speed[63]
    put_i16(p, 4260, -11);                                                // first short table
    put_i16(p, 4276 + 2 * 7, -12);                                        // second short table, last
    put_i16(p, 4292, -13);                                                // third short table
    // Each motion table is 8 rows of 16 two-byte entries, 32 bytes a row and 256 in all. Table B
    // therefore starts at 4308 + 256 = 4564 and ends at 4820, where the ten values begin.
    le_put16(p, 4308 + 32 * 1 + 2 * 2, 0xA1A2);                           // motion table A, row 1 entry 2
    le_put16(p, 4308 + 256 + 32 * 7 + 2 * 15, 0xB7B7);                    // motion table B, row 7 entry 15
    put_i16(p, 4820 + 2 * 9, -14);                                        // ten-value table, last
    put_i16(p, 4840 + 2 * 15, -15);                                       // per-character table, last
    // The block holds 16384 two-byte values, so the last sits at 4872 + 32766 = 37638, directly
    // before the profile at 37640.
    put_i16(p, 4872 + 2 * 16383, -16);                                    // response block, last
    p[37640] = 0xC1;                                                      // motion profile, first byte
    p[37640 + 415] = 0xC2;                                                // motion profile, last byte
    // This is the largest top speed the reader accepts. The speed row is 4 bytes of top speed plus
    // 16 two-byte values, 36 bytes, which puts the extra values at 38092.
    put_i32(p, 38056, 0x7E00000);                                         // version-5 top speed
    put_i16(p, 38056 + 4 + 2 * 15, 99);                                   // last motion value of the speed row
    put_i16(p, 38092 + 2 * 7, -17);                                       // version-5 extra values, last
    // An engine class record is a 416-byte profile followed by a 36-byte speed row, 452 bytes.
    // Class 1 starts at 38108 + 452 = 38560, and its top speed lies 416 bytes further on.
    p[38108 + 452] = 0xD1;                                                // engine class 1 profile, first byte
    put_i32(p, 38108 + 452 + 416, 0x123456);                              // engine class 1 top speed
    put_i16(p, 39464 + 2 * 7, -18);                                       // deceleration, last
    put_i16(p, 39480 + 2 * 9, 55);                                        // response coefficient row 1, entry 1
    // The selectors have to be narrowed before the offsets below can be used, because each
    // selector plus each class offset must stay within 0 to 7. With 3 and 4, offset -3 gives 0 and
    // 1, and offset 2 gives 5 and 6.
    for (size_t i = 0; i < 15; ++i) le_put32(p, 39480 + 128 + 4 * i, 3);  // selectors
    le_put32(p, 39480 + 128 + 4 * 15, 4);                                 // selector 15
    put_i32(p, 39480 + 192 + 4 * 6, -3);                                  // class offset 6
    put_i32(p, 39480 + 192 + 4 * 7, 2);                                   // class offset 7
    le_put16(p, 39768 + 2 * 7, 0xE7E7);                                   // 8 x u16, last
    // -32768 is the lowest value accepted here, although the field is 32 bits wide.
    put_i32(p, 39784 + 4 * 7, -32768);                                    // 8 x i32, last
    p[39816 + 59] = 0xF9;                                                 // 60-byte block, last
    p[39876 + 14] = 0x42;                                                 // pair 8 first byte

    ASSERT_EQ(parse(8, p), 1);
    EXPECT_EQ(m().sine[1], -77777);
    EXPECT_EQ(m().speed[63], 1234);
    EXPECT_EQ(m().short_first[0], -11);
    EXPECT_EQ(m().short_second[7], -12);
    EXPECT_EQ(m().short_third[0], -13);
    EXPECT_EQ(m().motion_a[1][2], 0xA1A2);
    EXPECT_EQ(m().motion_b[7][15], 0xB7B7);
    EXPECT_EQ(m().ten_values[9], -14);
    EXPECT_EQ(m().per_character[15], -15);
    EXPECT_EQ(m().per_character_length, 16u);
    EXPECT_EQ(m().response_block[16383], -16);
    EXPECT_EQ(m().response_block_length, 16384u);
    EXPECT_EQ(m().profile[0], 0xC1);
    EXPECT_EQ(m().profile[415], 0xC2);
    EXPECT_EQ(m().profile_head[0], 0xC1);  // the first 328 bytes repeated in front
    EXPECT_EQ(m().profile_length, 416u);
    EXPECT_EQ(m().top_speed, 0x7E00000u);
    // The first ten speed values are markers, left as the helper built them; the remaining six are
    // the motion values.
    EXPECT_EQ(m().speed_values[0], -1);
    EXPECT_EQ(m().speed_values[15], 99);
    EXPECT_EQ(m().extra_values[7], -17);
    EXPECT_EQ(m().class_profiles[1].profile[0], 0xD1);
    EXPECT_EQ(m().class_profiles[1].profile_head[0], 0xD1);
    EXPECT_EQ(m().class_profiles[1].top_speed, 0x123456u);
    EXPECT_EQ(m().class_profile_count, 3u);
    EXPECT_EQ(m().deceleration[7], -18);
    EXPECT_EQ(m().deceleration_count, 8u);
    EXPECT_EQ(m().response_rules.coefficients[1][1], 55);
    EXPECT_EQ(m().response_rules.selectors[14], 3u);
    EXPECT_EQ(m().response_rules.selectors[15], 4u);
    EXPECT_EQ(m().response_rules.class_offsets[6], -3);
    EXPECT_EQ(m().response_rules.class_offsets[7], 2);
    EXPECT_EQ(m().v8_words[7], 0xE7E7);
    EXPECT_EQ(m().v8_values[7], -32768);
    EXPECT_EQ(m().v8_block[59], 0xF9);
    EXPECT_EQ(m().pair_block[14], 0x42);
    EXPECT_EQ(m().has_v8, 1);
}

// Where each version ends, and which blocks it brings.
struct version_case {
    uint32_t version;
    size_t size;
    // The units differ: response_length counts 16-bit values, so 16384 stands for 32768 bytes,
    // while profile_length counts bytes and the other two count entries.
    uint64_t response_length, profile_length, class_profiles, deceleration;
    uint8_t v8;
};

TEST_F(MotionTest, EachVersionEndsExactlyAfterItsLastBlock) {
    // The size steps follow the blocks. Version 2 replaces one 32-byte row with two 256-byte
    // tables, so 4392 + 480 = 4872. Version 5 adds 36 + 16 = 52 bytes, version 6 adds 3 * 452 =
    // 1356, and version 7 adds 8 two-byte values.
    const version_case cases[] = {
        {1, 4392, 0, 0, 0, 0, 0},
        {2, 4872, 0, 0, 0, 0, 0},
        {3, 37640, 16384, 0, 0, 0, 0},
        {4, 38056, 16384, 416, 0, 0, 0},
        {5, 38108, 16384, 416, 0, 0, 0},
        {6, 39464, 16384, 416, 3, 0, 0},
        {7, 39480, 16384, 416, 3, 8, 0},
        {8, 39892, 16384, 416, 3, 8, 1},
    };
    for (const version_case& c : cases) {
        SCOPED_TRACE(c.version);
        payload p = driver_motion_payload(c.version);
        ASSERT_EQ(p.size(), c.size);
        // Fills the record with junk so that the zero counts expected for absent blocks must be
        // written by the parse itself and cannot be left over from initialisation or the previous
        // version.
        std::memset(race.get(), 0xAB, sizeof *race);
        ASSERT_EQ(parse(c.version, p), 1);
        EXPECT_EQ(m().response_block_length, c.response_length);
        EXPECT_EQ(m().profile_length, c.profile_length);
        EXPECT_EQ(m().class_profile_count, c.class_profiles);
        EXPECT_EQ(m().deceleration_count, c.deceleration);
        EXPECT_EQ(m().has_v8, c.v8);
        // Versions 4 and 5 have the same counts in the table, so the top speed is what tells them
        // apart: 0 before version 5, the helper's 0x30000 from then on.
        EXPECT_EQ(m().top_speed, c.version >= 5 ? 0x30000u : 0u);

        // The length must match exactly: one byte too many is refused just like one byte too few.
        payload longer = p;
        longer.push_back(0);
        EXPECT_EQ(parse(c.version, longer), 0);
        payload shorter(p.begin(), p.end() - 1);
        EXPECT_EQ(parse(c.version, shorter), 0);
        // Read as the next version the payload lacks that version's blocks.
        if (c.version >= 2 && c.version < 8) { EXPECT_EQ(parse(c.version + 1, p), 0); }
    }
}

// Version 1 stores a single row of 16 entries where later versions have two tables of 8 rows. The
// reader copies that row into all 16 rows, so code using the tables need not know the version.
TEST_F(MotionTest, VersionOneSingleRowServesEveryClassRow) {
    payload p = driver_motion_payload(1, 4);
    ASSERT_EQ(p.size(), 4368u);  // 4392 less the 12 per-character values
    le_put16(p, 4308, 0x1111);
    // Entry 15 is the last of the row, at 2 * 15 = 30 bytes from its start.
    le_put16(p, 4308 + 30, 0x2222);
    ASSERT_EQ(parse(1, p), 1);
    EXPECT_EQ(m().per_character_length, 4u);
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(m().motion_a[r][0], 0x1111);
        EXPECT_EQ(m().motion_a[r][15], 0x2222);
        EXPECT_EQ(m().motion_b[r][0], 0x1111);
        EXPECT_EQ(m().motion_b[r][15], 0x2222);
    }
}

TEST_F(MotionTest, HeaderFaultsAreRefused) {
    // Each change is applied to a fresh version 8 payload. The sine case cut to 36 + 4095 bytes is
    // one byte short of the full table, and the 35-byte case cannot even hold the header.
    const struct {
        const char* what;
        uint32_t version;
        std::function<void(payload&)> change;
    } cases[] = {
        {"version 0", 0, [](payload&) {}},
        {"version 9", 9, [](payload&) {}},
        {"tag", 8, [](payload& p) { p[3] = '2'; }},
        {"sine length", 8, [](payload& p) { le_put32(p, 4, 1023); }},
        {"speed length", 8, [](payload& p) { le_put32(p, 8, 65); }},
        {"third short length", 8, [](payload& p) { le_put32(p, 20, 7); }},
        {"class length 16 after version 1", 8, [](payload& p) { le_put32(p, 24, 16); }},
        {"ten-value length", 8, [](payload& p) { le_put32(p, 28, 11); }},
        {"per-character length 8", 8, [](payload& p) { le_put32(p, 32, 8); }},
        {"only the header", 8, [](payload& p) { p.resize(36); }},
        {"sine table cut short", 8, [](payload& p) { p.resize(36 + 4095); }},
        {"shorter than the header", 8, [](payload& p) { p.resize(35); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        payload p = driver_motion_payload(8);
        c.change(p);
        EXPECT_EQ(parse(c.version, p), 0);
    }
    payload v1 = driver_motion_payload(1);
    // The reverse of the class length case above: 16 is refused in version 8, and 256, the entry
    // count of two 8 by 16 tables, is refused in version 1.
    le_put32(v1, 24, 256);
    EXPECT_EQ(parse(1, v1), 0);
    EXPECT_EQ(parse(8, driver_motion_payload(8), 12), 0);  // not a motion section
}

TEST_F(MotionTest, SpeedRowsAndValueBlocksAreChecked) {
    // Cases sit on both sides of a limit where there is one: top speed runs from 1 to 0x7E00000,
    // and the 8 x i32 values stop at -32768 below and are refused at 1. A rival row must name
    // eight different classes from 0 to 7, so a repeated 6 and a class 8 both fail. In the pairs
    // only the second byte is restricted, and pair 7 refuses even 1.
    const struct {
        const char* what;
        std::function<void(payload&)> change;
        int expected;
    } cases[] = {
        {"top speed 0x7E00000", [](payload& p) { put_i32(p, 38056, 0x7E00000); }, 1},
        {"top speed 0x7E00001", [](payload& p) { put_i32(p, 38056, 0x7E00001); }, 0},
        {"top speed 0", [](payload& p) { put_i32(p, 38056, 0); }, 0},
        {"top speed 1", [](payload& p) { put_i32(p, 38056, 1); }, 1},
        {"one of the ten markers 0", [](payload& p) { put_i16(p, 38056 + 4 + 2 * 9, 0); }, 0},
        {"a motion value -1", [](payload& p) { put_i16(p, 38056 + 24, -1); }, 0},
        {"extra value 1", [](payload& p) { put_i16(p, 38092 + 2 * 3, 1); }, 0},
        {"engine class 2 top speed 0", [](payload& p) { put_i32(p, 38108 + 2 * 452 + 416, 0); }, 0},
        {"engine class 0 marker 0", [](payload& p) { put_i16(p, 38108 + 416 + 4, 0); }, 0},
        {"deceleration 1", [](payload& p) { put_i16(p, 39464, 1); }, 0},
        {"8 x i32 value 1", [](payload& p) { put_i32(p, 39784, 1); }, 0},
        {"8 x i32 value -32769", [](payload& p) { put_i32(p, 39784 + 4 * 7, -32769); }, 0},
        {"8 x i32 value -32768", [](payload& p) { put_i32(p, 39784, -32768); }, 1},
        {"rival row 0 to 6, 6", [](payload& p) { for (uint8_t i = 0; i < 8; ++i) p[39704 + i] = i < 7 ? i : 6; }, 0},
        {"rival row with class 8", [](payload& p) { p[39704 + 8 * 5 + 2] = 8; }, 0},
        {"pair 1 second byte 0", [](payload& p) { p[39876 + 1] = 0; }, 0},
        {"pair 4 second byte 0x80", [](payload& p) { p[39876 + 7] = 0x80; }, 0},
        {"pair 7 second byte 1", [](payload& p) { p[39876 + 13] = 1; }, 0},
        {"pair 8 second byte 0", [](payload& p) { p[39876 + 15] = 0; }, 0},
        {"pair 8 second byte 0x80", [](payload& p) { p[39876 + 15] = 0x80; }, 0},
        {"pair 8 second byte 127", [](payload& p) { p[39876 + 15] = 127; }, 1},
        {"first bytes of the pairs are free", [](payload& p) { p[39876] = 0xFF; }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        payload p = driver_motion_payload(8);
        c.change(p);
        EXPECT_EQ(parse(8, p), c.expected);
    }
    // The marker rule also holds where the speed row belongs to the payload's last blocks, without
    // the class profiles of version 6 and up.
    payload v5 = driver_motion_payload(5);
    put_i16(v5, 38056 + 4 + 2 * 4, 0);  // nine markers and one 0
    EXPECT_EQ(parse(5, v5), 0);
}

// A refused parse must not leave a half-filled record, so nothing may reach the race before the
// last check has passed. Breaking the final byte of the payload makes every earlier block valid
// and tests exactly that.
TEST_F(MotionTest, RefusedPayloadLeavesTheRaceRecordUntouched) {
    std::vector<uint8_t> before(sizeof *race, 0x5A);
    std::memcpy(race.get(), before.data(), before.size());
    payload p = driver_motion_payload(8);
    p[39876 + 15] = 0;  // the very last check fails
    ASSERT_EQ(parse(8, p), 0);
    // Compares the whole record, not just the motion group, so a stray write to any other part
    // shows as well.
    EXPECT_EQ(std::memcmp(race.get(), before.data(), before.size()), 0);
    EXPECT_EQ(parse_motion(nullptr, race.get()), 0);
    const orvane_asset_pack_section s = driver_section(13, 1, 8, p);
    EXPECT_EQ(parse_motion(&s, nullptr), 0);
}

// Builds rules that pass with no slack: the selectors cover 0 to 7 and all offsets are 0, so the
// sums already touch both ends. Raising any offset by 1 gives 7 + 1 = 8, and lowering it gives 0 -
// 1 = -1.
orvane_driver_response_rules valid_rules() {
    orvane_driver_response_rules r{};
    for (int row = 0; row < 8; ++row) {
        r.coefficients[row][0] = -1;
        for (int c = 1; c < 8; ++c) r.coefficients[row][c] = static_cast<int16_t>(c);
    }
    for (uint32_t i = 0; i < 16; ++i) r.selectors[i] = i % 8;
    return r;
}

// Every selector is combined with every class offset, so one bad pair is enough to refuse the
// rules. The first coefficient of a row must be 0 or less and the other seven 0 or more.
TEST(DriverResponseRules, SelectorPlusOffsetMustNameAClassRow) {
    const struct {
        const char* what;
        std::function<void(orvane_driver_response_rules&)> change;
        int expected;
    } cases[] = {
        {"as built", [](orvane_driver_response_rules&) {}, 1},
        {"selector 7, offset 1", [](orvane_driver_response_rules& r) { r.class_offsets[3] = 1; }, 0},
        {"selector 7, offset -7",
         [](orvane_driver_response_rules& r) {
             // All selectors are set, since a remaining 0 would give 0 - 7 = -7 and fail. Here the
             // sums are 7 - 7 = 0 and, for the untouched offsets, 7.
             for (auto& s : r.selectors) s = 7;
             r.class_offsets[0] = -7;
         },
         1},
        // A sum below 0 would index before the first class row.
        {"selector 0, offset -1", [](orvane_driver_response_rules& r) { r.class_offsets[5] = -1; }, 0},
        {"selector 3, offset -4",
         [](orvane_driver_response_rules& r) {
             // 3 - 4 = -1, one below the first row.
             for (auto& s : r.selectors) s = 3;
             r.class_offsets[2] = -4;
         },
         0},
        {"selector 3, offsets -3 and 4",
         [](orvane_driver_response_rules& r) {
             // The sums reach both ends of the range exactly: 3 - 3 = 0 and 3 + 4 = 7.
             for (auto& s : r.selectors) s = 3;
             r.class_offsets[2] = -3;
             r.class_offsets[6] = 4;
         },
         1},
        {"offset 8 with selector 0",
         [](orvane_driver_response_rules& r) {
             // 0 + 8 = 8 is one past the last row, even with the smallest selector.
             for (auto& s : r.selectors) s = 0;
             r.class_offsets[1] = 8;
         },
         0},
        {"offset -8 with selector 7",
         [](orvane_driver_response_rules& r) {
             // 7 - 8 = -1 falls below the first row, even with the largest selector.
             for (auto& s : r.selectors) s = 7;
             r.class_offsets[1] = -8;
         },
         0},
        {"selector 8", [](orvane_driver_response_rules& r) { r.selectors[9] = 8; }, 0},
        {"first selector 0xFFFFFFFF", [](orvane_driver_response_rules& r) { r.selectors[0] = 0xFFFFFFFFu; }, 0},
        {"first coefficient 1", [](orvane_driver_response_rules& r) { r.coefficients[6][0] = 1; }, 0},
        {"first coefficient -32768", [](orvane_driver_response_rules& r) { r.coefficients[6][0] = -32768; }, 1},
        {"other coefficient -1", [](orvane_driver_response_rules& r) { r.coefficients[2][7] = -1; }, 0},
        {"other coefficient 0", [](orvane_driver_response_rules& r) { r.coefficients[2][7] = 0; }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        orvane_driver_response_rules r = valid_rules();
        c.change(r);
        EXPECT_EQ(orvane_driver_response_rules_valid(&r), c.expected);
    }
    EXPECT_EQ(orvane_driver_response_rules_valid(nullptr), 0);
}

TEST_F(MotionTest, ResponseRulesAreCheckedByTheReader) {
    payload p = driver_motion_payload(8);  // its selectors include 0 and 7
    // Selector 0 plus -1 gives -1. The offset 1 tried next fails at the other end, where selector
    // 7 gives 8.
    put_i32(p, 39480 + 192 + 4 * 4, -1);
    EXPECT_EQ(parse(8, p), 0);
    put_i32(p, 39480 + 192 + 4 * 4, 1);
    EXPECT_EQ(parse(8, p), 0);
    // Puts the offset back to a valid value so that the coefficient alone decides the next result.
    put_i32(p, 39480 + 192 + 4 * 4, 0);
    put_i16(p, 39480 + 2 * 8, 1);  // first coefficient of row 1
    EXPECT_EQ(parse(8, p), 0);
    // 0 is the upper limit for a first coefficient, so the payload is accepted again.
    put_i16(p, 39480 + 2 * 8, 0);
    EXPECT_EQ(parse(8, p), 1);
}

// Rival lookup over a whole pack: characters 1 to 8 of classes 0 to 7, each class's rival row
// listing its own class last.
struct RivalTest : ::testing::Test {
    // Kept as a member so that the bytes handed to orvane_asset_pack_open stay alive while the
    // tests use the pack.
    std::vector<uint8_t> image;
    orvane_asset_pack pack{};

    void open(const std::vector<raw_pack_entry>& entries) {
        image = raw_pack_write(entries);
        // Success is 0 here, the opposite of the parse and lookup functions. ASSERT_EQ returns
        // from the enclosing function, which is why this helper returns void.
        ASSERT_EQ(orvane_asset_pack_open(image.data(), image.size(), &pack), 0);
    }
};

TEST_F(RivalTest, RivalsFollowTheClassRowBackwards) {
    open(driver_group_entries());
    uint32_t out[8] = {};
    // The first output is the requested character itself, followed by one character for each of
    // the seven other classes.
    ASSERT_EQ(orvane_recovered_pack_rival_driver_ids(&pack, 1, out), 1);
    // Class 0's row is 1, 2, ..., 7, 0: its own class is last, so the seventh entry comes first.
    const uint32_t first[8] = {1, 8, 7, 6, 5, 4, 3, 2};
    EXPECT_EQ(std::memcmp(out, first, sizeof out), 0);
    // Read from the end without class 2, the row gives classes 1, 0, 7, 6, 5, 4, 3, which are
    // characters 2, 1, 8, 7, 6, 5, 4.
    ASSERT_EQ(orvane_recovered_pack_rival_driver_ids(&pack, 3, out), 1);
    // Class 2's row is 3, 4, 5, 6, 7, 0, 1, 2.
    const uint32_t third[8] = {3, 2, 1, 8, 7, 6, 5, 4};
    EXPECT_EQ(std::memcmp(out, third, sizeof out), 0);
}

TEST_F(RivalTest, OwnClassInTheMiddleIsSkipped) {
    std::vector<raw_pack_entry> entries = driver_group_entries();
    for (raw_pack_entry& e : entries)
        if (e.kind == 13 && e.content_id == 4) {
            // Backwards this reads 5, 4, 7, 6, 2, 1, 0 and then the own class 3, which is left
            // out. The own class must be found by value: simply dropping the last entry would lose
            // class 5.
            const uint8_t row[8] = {3, 0, 1, 2, 6, 7, 4, 5};  // class 3 listed first
            // Rows are 8 bytes each and indexed by class, so row 3 is the one for character 4.
            // Only this character's payload is changed, which shows that the lookup reads the row
            // from the requested character's own motion section.
            std::memcpy(e.payload.data() + 39704 + 8 * 3, row, 8);
        }
    open(entries);
    uint32_t out[8] = {};
    ASSERT_EQ(orvane_recovered_pack_rival_driver_ids(&pack, 4, out), 1);
    const uint32_t expected[8] = {4, 6, 5, 8, 7, 3, 2, 1};
    EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0);
}

TEST_F(RivalTest, FailuresLeaveOutUntouched) {
    const struct {
        const char* what;
        std::function<void(std::vector<raw_pack_entry>&)> change;
        uint32_t character;
    } cases[] = {
        {"unknown character", [](std::vector<raw_pack_entry>&) {}, 9},
        {"character id 0", [](std::vector<raw_pack_entry>&) {}, 0},
        {"motion version 7",
         [](std::vector<raw_pack_entry>& es) {
             for (auto& e : es)
                 if (e.kind == 13 && e.content_id == 1) {
                     // Version and payload change together, so the section is still a valid
                     // version 7 one. It fails because the rival rows only come with version 8.
                     e.version = 7;
                     e.payload = driver_motion_payload(7);
                 }
         },
         1},
        {"invalid motion payload",
         [](std::vector<raw_pack_entry>& es) {
             // Clears the second byte of pair 1, which the reader refuses. The rival rows are
             // intact, yet the lookup must fail with the section as a whole.
             for (auto& e : es)
                 if (e.kind == 13 && e.content_id == 1) e.payload[39876 + 1] = 0;
         },
         1},
        {"no character of a rival class",
         [](std::vector<raw_pack_entry>& es) {
             // Character 5 normally has class 4, which class 0's row lists, so moving it leaves
             // one rival that cannot be filled.
             for (auto& e : es)
                 if (e.kind == 2 && e.content_id == 5) le_put32(e.payload, 20, 5);  // two of class 5, none of 4
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<raw_pack_entry> entries = driver_group_entries();
        c.change(entries);
        open(entries);
        // No character in the pack has id 9, so an id written before the failure would be noticed,
        // including a partial result.
        uint32_t out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        EXPECT_EQ(orvane_recovered_pack_rival_driver_ids(&pack, c.character, out), 0);
        for (uint32_t v : out) EXPECT_EQ(v, 9u);
    }
    uint32_t out[8];
    EXPECT_EQ(orvane_recovered_pack_rival_driver_ids(nullptr, 1, out), 0);
}

}  // namespace
