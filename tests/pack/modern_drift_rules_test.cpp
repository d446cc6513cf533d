// The modern driving rules section ("MDR1"): the two built-in payloads open, malformed ones do not.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pack/modern_drift_rules.h"
#include "support/le_bytes.h"
#include "support/synthetic_course.h"

namespace {

// Builds a header that opens with a well-formed payload of the matching version, so a test can
// spoil one thing at a time. It borrows p's buffer: the vector must outlive the section and must
// not be resized.
orvane_asset_pack_section section_of(const std::vector<uint8_t>& p, uint32_t version) {
    orvane_asset_pack_section s{};
    s.kind = 95;
    s.content_id = 1;
    s.version = version;
    s.flags = 2;
    s.entry_word = version;
    s.data = p.data();
    s.size = p.size();
    return s;
}

}  // namespace

TEST(ModernDriftRules, OpensTheBuiltInPayloads) {
    const std::vector<uint8_t> modern = synthetic_modern_drift_payload(false);
    orvane_modern_drift_rules r{};
    const orvane_asset_pack_section s1 = section_of(modern, 1);
    ASSERT_EQ(orvane_modern_drift_asset_open(&s1, &r), 1);
    EXPECT_EQ(r.identity_1, 0x4D440001u);
    EXPECT_EQ(r.identity_2, 1u);
    EXPECT_EQ(r.charge_ticks[0], 30);
    EXPECT_EQ(r.charge_ticks[2], 180);
    EXPECT_EQ(r.boost_ticks[1], 40);
    EXPECT_EQ(r.boost_speed_scale[1], 304);
    EXPECT_EQ(r.min_speed_scale, 128);
    EXPECT_EQ(r.boost_acceleration[1], 0x40000);
    // A version 1 payload has no air part. The record shows this as all zeros, which the enabled
    // check reads as off.
    EXPECT_EQ(r.air.launch_mask, 0);
    EXPECT_EQ(orvane_modern_air_rules_enabled(&r.air), 0);

    const std::vector<uint8_t> with_air = synthetic_modern_drift_payload(true);
    const orvane_asset_pack_section s2 = section_of(with_air, 2);
    ASSERT_EQ(orvane_modern_drift_asset_open(&s2, &r), 1);
    EXPECT_EQ(r.identity_2, 2u);
    EXPECT_EQ(r.air.min_air_ticks, 2);
    EXPECT_EQ(r.air.max_air_ticks, 45);
    EXPECT_EQ(r.air.boost_ticks, 30);
    EXPECT_EQ(r.air.boost_speed_scale, 304);
    EXPECT_EQ(r.air.boost_acceleration, 0x40000);
    EXPECT_EQ(r.air.min_speed_scale, 128);
    EXPECT_EQ(r.air.launch_mask, 3);
    EXPECT_EQ(orvane_modern_air_rules_enabled(&r.air), 1);
    EXPECT_EQ(orvane_modern_air_rules_enabled(nullptr), 0);
}

TEST(ModernDriftRules, RefusesMalformedSectionsWithoutWriting) {
    struct case_t {
        const char* name;
        bool air;
        uint32_t version;
        // Receives both payload and header. The header already points into the payload, so edits
        // must write bytes in place; growing the vector could leave s.data dangling.
        void (*edit)(std::vector<uint8_t>&, orvane_asset_pack_section&);
    };
    using bytes = std::vector<uint8_t>;
    using section = orvane_asset_pack_section;
    // Version and size go together: 48 bytes for 1 and 64 for 2, with the air part in the last 16.
    // The charge thresholds at offsets 12, 14 and 16 must rise, so writing 30 at 14 fails because
    // it equals the first one. Accelerations are signed, and 0xFFFF0000 is refused as -65536. An
    // air maximum of 1 falls below the payload's minimum of 2.
    const case_t cases[] = {
        {"kind 94", false, 1, [](bytes&, section& s) { s.kind = 94; }},
        {"content id 2", false, 1, [](bytes&, section& s) { s.content_id = 2; }},
        {"version 3", false, 3, [](bytes&, section&) {}},
        {"version 1 with 64 bytes", true, 1, [](bytes&, section&) {}},
        {"version 2 with 48 bytes", false, 2, [](bytes&, section&) {}},
        {"47 bytes", false, 1, [](bytes& p, section& s) { s.size = p.size() - 1; }},
        {"magic", false, 1, [](bytes& p, section&) { p[3] = '2'; }},
        {"reserved word", false, 1, [](bytes& p, section&) { p[44] = 1; }},
        {"identity 1 zero", false, 1, [](bytes& p, section&) { le_put32(p, 4, 0); }},
        {"identity 2 zero", false, 1, [](bytes& p, section&) { le_put32(p, 8, 0); }},
        {"charge thresholds not increasing", false, 1, [](bytes& p, section&) { le_put16(p, 14, 30); }},
        {"first charge threshold 0", false, 1, [](bytes& p, section&) { le_put16(p, 12, 0); }},
        {"last charge threshold 8193", false, 1, [](bytes& p, section&) { le_put16(p, 16, 8193); }},
        {"boost ticks 0", false, 1, [](bytes& p, section&) { le_put16(p, 20, 0); }},
        {"boost speed scale 255", false, 1, [](bytes& p, section&) { le_put16(p, 24, 255); }},
        {"boost speed scale 1025", false, 1, [](bytes& p, section&) { le_put16(p, 28, 1025); }},
        {"minimum speed scale 257", false, 1, [](bytes& p, section&) { le_put16(p, 30, 257); }},
        {"negative boost acceleration", false, 1, [](bytes& p, section&) { le_put32(p, 36, 0xFFFF0000); }},
        {"boost acceleration 0x800001", false, 1, [](bytes& p, section&) { le_put32(p, 40, 0x800001); }},
        {"air launch mask 0", true, 2, [](bytes& p, section&) { p[62] = 0; }},
        {"air launch mask 4", true, 2, [](bytes& p, section&) { p[62] = 4; }},
        {"air reserved byte", true, 2, [](bytes& p, section&) { p[63] = 1; }},
        {"air maximum below minimum", true, 2, [](bytes& p, section&) { le_put16(p, 50, 1); }},
        {"air negative acceleration", true, 2, [](bytes& p, section&) { le_put32(p, 56, 0x80000000); }},
        {"air boost ticks 0", true, 2, [](bytes& p, section&) { le_put16(p, 52, 0); }},
        {"no data", false, 1, [](bytes&, section& s) { s.data = nullptr; }},
    };
    for (const case_t& c : cases) {
        bytes p = synthetic_modern_drift_payload(c.air);
        section s = section_of(p, c.version);
        c.edit(p, s);
        orvane_modern_drift_rules r;
        // Fill the whole record, padding included, with a known pattern and keep a copy. A loader
        // that stored some fields before it found the fault would then fail the memcmp, even
        // though it returned 0.
        std::memset(&r, 0x5A, sizeof r);
        orvane_modern_drift_rules before;
        std::memcpy(&before, &r, sizeof r);
        EXPECT_EQ(orvane_modern_drift_asset_open(&s, &r), 0) << c.name;
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << c.name;
    }
    const bytes p = synthetic_modern_drift_payload(false);
    // Payload and header are both good here, so the null output is the only ground for refusal.
    const section s = section_of(p, 1);
    EXPECT_EQ(orvane_modern_drift_asset_open(&s, nullptr), 0);
    orvane_modern_drift_rules r{};
    EXPECT_EQ(orvane_modern_drift_asset_open(nullptr, &r), 0);
}

TEST(ModernDriftRules, AirRulesAreAllZeroOrAllInRange) {
    orvane_modern_air_rules air{};
    // All zeros stands for no air rules and counts as valid. Setting one field in an otherwise
    // empty record makes it a partial one, which is refused.
    EXPECT_EQ(orvane_modern_air_rules_valid(&air), 1);
    air.launch_mask = 1;
    EXPECT_EQ(orvane_modern_air_rules_valid(&air), 0);
    // In order: minimum and maximum air ticks, boost ticks, boost speed scale, minimum speed
    // scale, acceleration, launch mask. They match the air values of the built-in version 2
    // payload.
    air = {2, 45, 30, 304, 128, 0x40000, 3};
    EXPECT_EQ(orvane_modern_air_rules_valid(&air), 1);
    air.max_air_ticks = 2;  // equal to the minimum is allowed
    EXPECT_EQ(orvane_modern_air_rules_valid(&air), 1);
    // Zero passes only as part of an all-zero record; with the other fields set, a minimum speed
    // scale of 0 is refused.
    air.min_speed_scale = 0;
    EXPECT_EQ(orvane_modern_air_rules_valid(&air), 0);
    EXPECT_EQ(orvane_modern_air_rules_valid(nullptr), 0);
    EXPECT_EQ(orvane_modern_drift_rules_valid(nullptr), 0);
}
