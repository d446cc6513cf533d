// The driver tables read straight from a dump: check order, minimum sizes and the two converting
// builders.
#include <gtest/gtest.h>

#include <vector>

#include "pack/source_tables.h"
#include "support/allocation_counter.h"

namespace {

std::vector<uint8_t> dump_of(uint64_t size) { return std::vector<uint8_t>(size, 0); }

// The dump is little-endian, so the low byte goes first. The caller must keep at + 1 inside d,
// since the index is not checked.
void put16(std::vector<uint8_t>& d, uint64_t at, uint16_t v) {
    d[at] = static_cast<uint8_t>(v);
    d[at + 1] = static_cast<uint8_t>(v >> 8);
}

TEST(SourceTables, EachBuilderRefusesADumpOneByteShortAndABufferOneEntryShort) {
    int32_t i32a[1024], i32b[8];
    int16_t i16[64], s1[8], s2[8], s3[8], ten[10], row[16], a4[4], b4[4];
    uint16_t thresholds[16];
    struct builder {
        const char* name;
        // Smallest dump size the builder accepts, one past the last byte it needs. The local
        // table's 966776 is 0xEC078, where the forward thresholds begin, and their 966872 is
        // 0xEC0D8, where the steering responses begin.
        uint64_t minimum;
        // A plain function pointer cannot hold captures, so the lambdas reach the test's buffers
        // through the static pointers below, which they may name without capturing.
        int (*run)(const uint8_t*, uint64_t, bool small);
    };
    static int32_t* g_i32a;
    static int32_t* g_i32b;
    static int16_t *g_i16, *g_s1, *g_s2, *g_s3, *g_ten, *g_row, *g_a4, *g_b4;
    static uint16_t* g_thr;
    g_i32a = i32a;
    g_i32b = i32b;
    g_i16 = i16;
    g_s1 = s1;
    g_s2 = s2;
    g_s3 = s3;
    g_ten = ten;
    g_row = row;
    g_a4 = a4;
    g_b4 = b4;
    g_thr = thresholds;
    const builder builders[] = {
        {"motion", 968496, [](const uint8_t* d, uint64_t n, bool small) {
             orvane_source_motion_tables in{{g_i32a, 1024}, {g_i16, 64}, {g_s1, 8}, {g_s2, 8}, {g_s3, 8}, {g_ten, small ? 9u : 10u}};
             orvane_source_motion_tables out{};
             return orvane_source_motion_tables_build(d, n, &in, &out);
         }},
        {"local", 966776, [](const uint8_t* d, uint64_t n, bool small) {
             return orvane_source_local_table_build(d, n, 0, 0, g_row, small ? 15 : 16);
         }},
        {"forward", 966872, [](const uint8_t* d, uint64_t n, bool small) {
             return orvane_source_forward_thresholds_build(d, n, 0, 0, g_thr, small ? 15 : 16);
         }},
        {"steering", 967128, [](const uint8_t* d, uint64_t n, bool small) {
             return orvane_source_steering_response_build(d, n, 3, 0, g_a4, small ? 3 : 4);
         }},
        {"normal", 967272, [](const uint8_t* d, uint64_t n, bool small) {
             orvane_source_i32_table in{g_i32b, small ? 7u : 8u}, out{};
             return orvane_source_normal_response_table_build(d, n, &in, &out);
         }},
        {"vector", 968576, [](const uint8_t* d, uint64_t n, bool small) {
             orvane_source_i16_table a{g_a4, 4}, b{g_b4, small ? 3u : 4u}, oa{}, ob{};
             return orvane_source_vector_tables_build(d, n, &a, &b, &oa, &ob);
         }},
        {"b550", 968592, [](const uint8_t* d, uint64_t n, bool small) {
             orvane_source_i16_table a{g_a4, small ? 3u : 4u}, b{g_b4, 4}, oa{}, ob{};
             return orvane_source_b550_tables_build(d, n, &a, &b, &oa, &ob);
         }},
        {"effect", 973492, [](const uint8_t* d, uint64_t n, bool small) {
             orvane_source_i32_table a{g_i32a, 8}, b{g_i32b, small ? 7u : 8u}, oa{}, ob{};
             return orvane_terrain_effect_tables_build(d, n, &a, &b, &oa, &ob);
         }},
    };
    // One buffer of the largest minimum serves every builder. Passing minimum - 1 shortens only
    // the stated size, so a refusal rests on the size check and not on where the memory ends.
    const std::vector<uint8_t> dump = dump_of(973492);
    for (const builder& b : builders) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(b.run(dump.data(), b.minimum, false), 0);
        EXPECT_EQ(b.run(dump.data(), b.minimum - 1, false), 2);
        // Capacities are checked before the dump's size.
        EXPECT_EQ(b.run(dump.data(), b.minimum - 1, true), 3);
        // A null dump gives 1 even with a full size and full capacities, which sets it apart from
        // 2 for a short dump and 3 for a short buffer.
        EXPECT_EQ(b.run(nullptr, b.minimum, false), 1);
    }
}

TEST(SourceTables, LocalRowsConvertByMode) {
    std::vector<uint8_t> d = dump_of(966776);
    // A row is 16 values of 2 bytes, so row 1 starts 32 bytes in. Eight rows fill 0xEBF78 to
    // 0xEC078, which is why row 9 wraps to row 1.
    const uint64_t row1 = 0xEBF78 + 32;
    const uint16_t source[5] = {2, 0, static_cast<uint16_t>(-5), 3, 100};
    for (int i = 0; i < 5; ++i) put16(d, row1 + 2 * i, source[i]);
    put16(d, row1 + 10, 0x1234);
    int16_t out[16];
    ASSERT_EQ(orvane_source_local_table_build(d.data(), d.size(), 9, 2, out, 16), 0);  // row 9 reads row 1
    // Mode 2 multiplies by 24: 3 becomes 72 and 100 becomes 2400. The first three results are 224
    // instead, although their sources are 2, 0 and -5.
    EXPECT_EQ(out[0], 224);
    EXPECT_EQ(out[1], 224);
    EXPECT_EQ(out[2], 224);
    EXPECT_EQ(out[3], 72);
    EXPECT_EQ(out[4], 2400);
    ASSERT_EQ(orvane_source_local_table_build(d.data(), d.size(), 1, 0, out, 16), 0);
    // Mode 0 multiplies by 16, so 3 gives 48, and 0x1234 gives 0x12340 before it is cut to 16
    // bits.
    EXPECT_EQ(static_cast<uint16_t>(out[5]), 0x2340);  // the top four bits are lost
    EXPECT_EQ(out[3], 48);
}

TEST(SourceTables, ForwardThresholdsAndSteeringResponses) {
    std::vector<uint8_t> d = dump_of(967128);
    for (int i = 0; i < 6; ++i) put16(d, 0xEC078 + 2 * i, static_cast<uint16_t>(10 + i));
    uint16_t out[16];
    struct mode_case {
        uint32_t mode;
        uint16_t first;
    } cases[] = {{0, 160 - 128}, {1, 160}, {2, 160 + 160}, {3, 160 + 160}, {4, 160}};
    // Class 8 wraps to class 0, whose six words are 10 to 15. They are scaled by 16, so 10 gives
    // 160, and the mode then adds an offset: -128 in mode 0, 160 in modes 2 and 3, none in modes 1
    // and 4.
    for (const mode_case& c : cases) {
        ASSERT_EQ(orvane_source_forward_thresholds_build(d.data(), d.size(), 8, c.mode, out, 16), 0);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], 0xFFFF);
        EXPECT_EQ(out[10], c.first) << "mode " << c.mode;
        // The sixth word is 15, or 240 after scaling. It stays 80 above the first in each mode
        // because the offset is added; doubling would give 480 in mode 2, not the expected 400.
        EXPECT_EQ(out[15], c.first + 80) << "mode " << c.mode;
    }
    // Class 3 response 2 sits at 0xEC0D8 + 96 + 16; class 11 wraps to the same block.
    put16(d, 0xEC0D8 + 96 + 16, 0x7777);
    int16_t response[4];
    ASSERT_EQ(orvane_source_steering_response_build(d.data(), d.size(), 11, 2, response, 4), 0);
    EXPECT_EQ(response[0], 0x7777);
    EXPECT_EQ(orvane_source_steering_response_build(d.data(), d.size(), 3, 4, response, 4), 3);
}

TEST(SourceTables, BuildingAllocatesNothing) {
    std::vector<uint8_t> d = dump_of(973492);
    int32_t sine[1024], ea[8], eb[8];
    int16_t speed[64], s1[8], s2[8], s3[8], ten[10];
    orvane_source_motion_tables in{{sine, 1024}, {speed, 64}, {s1, 8}, {s2, 8}, {s3, 8}, {ten, 10}}, out{};
    orvane_source_i32_table a{ea, 8}, b{eb, 8}, oa{}, ob{};
    // The dump and the output buffers exist before counting starts, so their own allocations stay
    // outside the count.
    allocation_count_begin();
    EXPECT_EQ(orvane_source_motion_tables_build(d.data(), d.size(), &in, &out), 0);
    EXPECT_EQ(orvane_terrain_effect_tables_build(d.data(), d.size(), &a, &b, &oa, &ob), 0);
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(out.sine.count, 1024u);
    EXPECT_EQ(out.ten_values.count, 10u);
}

}  // namespace
