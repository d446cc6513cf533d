/*
 * Tests which WRZ sequence payloads open and what the view holds afterwards. A base spec that
 * passes the checks is changed for each rule, either before it is written or in the written bytes,
 * and the status is compared. On failure the view must be zero throughout, which is tested by
 * filling it with junk before the call and comparing its bytes after it.
 */
#include "audio/wrz_sequence.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "support/audio_payloads.h"
#include "base/payload_bytes.h"
#include "support/le_bytes.h"

namespace {

// Compares whole bytes, so a field that was left unset is found without being named here. This
// suits a plain struct whose {} form is all zero.
bool view_is_clear(const orvane_wrz_sequence& v) {
    orvane_wrz_sequence zero{};
    return std::memcmp(&v, &zero, sizeof v) == 0;
}

// The square song has one region and one program. This adds a PCM sample, a region of kind 1 that
// plays it as sample 0, and a program covering region 1. The rules table counts on these
// positions, such as regions[1] for the sample index.
wrz_sequence_spec base_spec() {
    wrz_sequence_spec spec = wrz_square_song();
    wrz_sample_spec pcm;
    pcm.data = {1, 2, 3, 4};
    spec.samples.push_back(pcm);
    spec.regions.push_back({60, 70, 1, 60, 0, 0, 0, 0, 64, 0, 0});
    spec.programs.push_back({1, 1});
    return spec;
}

uint32_t open_bytes(const std::vector<uint8_t>& bytes, orvane_wrz_sequence& view) {
    // The filler is not zero, so a view that the opener never touched cannot pass for a cleared
    // one.
    std::memset(&view, 0xAB, sizeof view);
    return orvane_wrz_sequence_open(&view, bytes.data(), bytes.size());
}

}  // namespace

TEST(WrzSequence, OpensAWrittenSequenceAndFillsTheView) {
    const auto bytes = wrz_write_sequence(base_spec());
    orvane_wrz_sequence v{};
    ASSERT_EQ(orvane_wrz_sequence_open(&v, bytes.data(), bytes.size()), 0u);
    EXPECT_EQ(v.payload, bytes.data());
    EXPECT_EQ(v.payload_size, bytes.size());
    EXPECT_EQ(v.sequence_volume, 127);
    EXPECT_EQ(v.event_offset, 52u);
    EXPECT_EQ(v.program_count, 2u);
    EXPECT_EQ(v.region_count, 2u);
    EXPECT_EQ(v.sample_count, 1u);
    EXPECT_EQ(v.start_offset, 0u);

    wrz_sequence_spec v1 = base_spec();
    v1.version = 1;
    v1.start_offset = 9;  // not written in version 1
    const auto old = wrz_write_sequence(v1);
    ASSERT_EQ(orvane_wrz_sequence_open(&v, old.data(), old.size()), 0u);
    // The version 1 header is 4 bytes shorter, 48 against 52, as it lacks the start offset, which
    // then reads as 0 despite the 9 above.
    EXPECT_EQ(v.event_offset, 48u);
    EXPECT_EQ(v.start_offset, 0u);

    EXPECT_EQ(orvane_wrz_sequence_open(nullptr, bytes.data(), bytes.size()), 1u);
    // Ten bytes would be too short and give 2, so 1 shows that the null check comes first.
    EXPECT_EQ(orvane_wrz_sequence_open(&v, nullptr, 10), 1u);
}

TEST(WrzSequence, RulesTable) {
    // A rule sets edit to change the spec or patch to change the written bytes; a null one is
    // skipped.
    struct rule_case {
        const char* name;
        std::function<void(wrz_sequence_spec&)> edit;
        std::function<void(std::vector<uint8_t>&)> patch;
        uint32_t expected;
    };
    // Patches reach header fields by offset: 16 and 20 for the offset and size of the events, 28
    // and 36 for the program and region counts, 40 for the sample table. Large values look for
    // sums that wrap, as 0xFFFFFFF0 + 16 is 0 in 32 bits. The 16-bit row asks for 3 x 2 = 6 bytes
    // out of 4. Program {1, 2} starts at region 1 and wants two, but the base spec ends with
    // region 1.
    const std::vector<rule_case> cases = {
        {"valid", nullptr, nullptr, 0},
        {"47 bytes", nullptr, [](auto& b) { b.resize(47); }, 2},
        {"version 3", nullptr, [](auto& b) { le_put16(b, 10, 3); }, 2},
        {"version 2 header of 48", [](auto& s) { s.header_size = 48; }, nullptr, 2},
        {"magic", nullptr, [](auto& b) { b[7] = '2'; }, 2},
        {"volume 128", [](auto& s) { s.volume = 128; }, nullptr, 2},
        {"follow-on top bit", [](auto& s) { s.follow_on = 0x8000; }, nullptr, 2},
        {"start offset = event size", [](auto& s) { s.start_offset = static_cast<uint32_t>(s.events.size()); }, nullptr, 2},
        {"start offset last event byte", [](auto& s) { s.start_offset = static_cast<uint32_t>(s.events.size() - 1); }, nullptr, 0},
        {"no events", [](auto& s) { s.events.clear(); }, nullptr, 2},
        {"0 programs", [](auto& s) { s.programs.clear(); }, nullptr, 2},
        {"program of 0 regions", [](auto& s) { s.programs.push_back({2, 0}); }, nullptr, 0},
        {"program beyond regions", [](auto& s) { s.programs.push_back({1, 2}); }, nullptr, 2},
        {"region kind 0", [](auto& s) { s.regions[0].kind = 0; }, nullptr, 2},
        {"region kind 4", [](auto& s) { s.regions[0].kind = 4; }, nullptr, 2},
        {"reserved byte", [](auto& s) { s.regions[0].reserved = 1; }, nullptr, 2},
        {"duty 6", [](auto& s) { s.regions[0].value = 6; }, nullptr, 0},
        {"duty 7", [](auto& s) { s.regions[0].value = 7; }, nullptr, 2},
        {"keys reversed", [](auto& s) { s.regions[0].low_key = 5, s.regions[0].high_key = 4; }, nullptr, 2},
        {"high key 128", [](auto& s) { s.regions[0].high_key = 128; }, nullptr, 2},
        {"root key 128", [](auto& s) { s.regions[0].root_key = 128; }, nullptr, 2},
        {"sample index out", [](auto& s) { s.regions[1].value = 1; }, nullptr, 2},
        {"loop start = length", [](auto& s) { s.samples[0].loops = 1, s.samples[0].loop_start = 4; }, nullptr, 2},
        {"loop start = length unlooped", [](auto& s) { s.samples[0].loop_start = 4; }, nullptr, 0},
        {"loop flag 2", [](auto& s) { s.samples[0].loops = 2; }, nullptr, 2},
        {"format 3", [](auto& s) { s.samples[0].format = 3; }, nullptr, 2},
        {"timer 0", [](auto& s) { s.samples[0].timer = 0; }, nullptr, 2},
        {"16-bit short", [](auto& s) { s.samples[0].format = 1, s.samples[0].length = 3; }, nullptr, 2},
        {"adpcm 5 in 7", [](auto& s) { s.samples[0] = {2, 0, 100, 0, 5, {0, 0, 0, 0, 0, 0, 0}, {}}; }, nullptr, 0},
        {"adpcm 5 in 6", [](auto& s) { s.samples[0] = {2, 0, 100, 0, 5, {0, 0, 0, 0, 0, 0}, {}}; }, nullptr, 2},
        {"data past the end", [](auto& s) { s.samples[0].data_size = 5; }, nullptr, 2},
        {"sample reserved", nullptr, [](auto& b) { b[orvane_le32(b.data() + 40) + 2] = 1; }, 2},
        {"sample reserved 2", nullptr, [](auto& b) { b[orvane_le32(b.data() + 40) + 7] = 1; }, 2},
        {"event offset past the end", nullptr, [](auto& b) { le_put32(b, 16, 0xFFFFFFF0u); }, 2},
        {"event size wraps", nullptr, [](auto& b) { le_put32(b, 20, 0xFFFFFFF0u); }, 2},
        {"program count huge", nullptr, [](auto& b) { le_put32(b, 28, 0x40000001u); }, 2},
        {"region count 65536", nullptr, [](auto& b) { le_put32(b, 36, 65536); }, 2},
        {"sample offset wraps", nullptr, [](auto& b) { le_put32(b, 40, 0xFFFFFFFFu); }, 2},
    };
    for (const rule_case& c : cases) {
        wrz_sequence_spec spec = base_spec();
        if (c.edit) c.edit(spec);
        auto bytes = wrz_write_sequence(spec);
        if (c.patch) c.patch(bytes);
        orvane_wrz_sequence view;
        EXPECT_EQ(open_bytes(bytes, view), c.expected) << c.name;
        // The view is compared with zero just for refused payloads, as an accepted one holds real
        // offsets and counts.
        if (c.expected != 0) {
            EXPECT_TRUE(view_is_clear(view)) << c.name;
        }
    }
}

TEST(WrzSequence, StatusNames) {
    EXPECT_STREQ(orvane_wrz_status_name(0), "ok");
    EXPECT_STREQ(orvane_wrz_status_name(1), "invalid argument");
    EXPECT_STREQ(orvane_wrz_status_name(2), "bad WRZ sequence section");
    EXPECT_STREQ(orvane_wrz_status_name(3), "unsupported VSEQ command");
    EXPECT_STREQ(orvane_wrz_status_name(4), "VSEQ read or jump out of range");
    EXPECT_STREQ(orvane_wrz_status_name(5), "VSEQ track runs without waiting");
    EXPECT_STREQ(orvane_wrz_status_name(6), "unknown status");
}
