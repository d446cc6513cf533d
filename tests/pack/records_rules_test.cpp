/*
 * Checks the decoder that turns a kind 94 pack section into a ghost rules record of fifteen image
 * ids and six frame sequences. Payloads come from the support helpers; the tests alter a word, the
 * length or the section's version and open the result, mostly through one helper that also watches
 * for writes on refusal. The decoder answers 1 for success and 0 for refusal. The last test
 * reaches it through a whole written pack instead of a hand-made section.
 */
#include "pack/records_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/hud_payloads.h"
#include "support/le_bytes.h"

namespace {

// Opens a payload; a refusal must leave the record alone.
int open_rules(const hud_bytes& payload, orvane_records_ghost_rules* out, uint32_t version = 1) {
    const orvane_asset_pack_section s = hud_section(94, 1, version, payload);
    // The 0xA5 fill makes a stray write visible: a refusal that set one field, or merely cleared
    // the record, would differ from the sentinel. After a success it also proves that zeros in the
    // record were written by the open.
    std::memset(out, 0xA5, sizeof *out);
    const int result = orvane_records_ghost_rules_open(&s, out);
    if (result == 0) {
        orvane_records_ghost_rules sentinel;
        std::memset(&sentinel, 0xA5, sizeof sentinel);
        EXPECT_EQ(std::memcmp(out, &sentinel, sizeof sentinel), 0);
    }
    return result;
}

// Offset of frame f of sequence s in a payload with the given frame counts.
size_t frame_offset(const std::vector<uint32_t>& counts, size_t s, size_t f) {
    // Sequences start after a 16-byte header and fifteen 4-byte image ids: 16 + 60 = 76. Each one
    // is a 4-byte frame count and then 8 bytes per frame, so with counts {2, 8, ...} sequence 1
    // starts at 76 + 20 = 96 and its first frame at 100.
    size_t at = 76;
    for (size_t i = 0; i < s; ++i) at += 4 + 8 * counts[i];
    return at + 4 + 8 * f;
}

TEST(RecordsGhostRules, ImporterShapedPayloadFillsTheRecord) {
    const hud_bytes payload = hud_records_rules_payload();
    // 76 bytes before the sequences, six count words and 30 frames: 76 + 24 + 240 = 340.
    ASSERT_EQ(payload.size(), 340u);
    orvane_records_ghost_rules rules;
    ASSERT_EQ(open_rules(payload, &rules), 1);
    EXPECT_EQ(rules.images[0], 0x23860u);
    EXPECT_EQ(rules.images[14], 0x2386Eu);
    const uint8_t counts[6] = {2, 8, 2, 8, 2, 8};
    for (int s = 0; s < 6; ++s) {
        SCOPED_TRACE("sequence " + std::to_string(s));
        const orvane_records_ghost_sequence& q = rules.sequences[s];
        EXPECT_EQ(q.frame_count, counts[s]);
        for (int f = 0; f < 8; ++f) {
            // Slots past the frame count must come back as zero, not as the filler the record held
            // before the open.
            if (f < counts[s]) {
                EXPECT_EQ(q.frames[f].image, 0x23880u + 8 * s + f);
                EXPECT_EQ(q.frames[f].ticks, 10 + 8 * s + f);
            } else {
                EXPECT_EQ(q.frames[f].image, 0u);
                EXPECT_EQ(q.frames[f].ticks, 0);
            }
        }
    }
}

TEST(RecordsGhostRules, FrameCountsAndDurationsAreBounded) {
    orvane_records_ghost_rules rules;
    // A sequence has eight frame slots, so a count of 9 has nowhere to go; a count of 0 is refused
    // as well.
    EXPECT_EQ(open_rules(hud_records_rules_payload({2, 8, 9, 8, 2, 8}), &rules), 0);
    EXPECT_EQ(open_rules(hud_records_rules_payload({2, 8, 0, 8, 2, 8}), &rules), 0);
    ASSERT_EQ(open_rules(hud_records_rules_payload({1, 1, 8, 1, 1, 1}), &rules), 1);
    EXPECT_EQ(rules.sequences[2].frame_count, 8);
    EXPECT_EQ(rules.sequences[5].frames[0].image, 0x23880u + 40);

    const std::vector<uint32_t> counts = {2, 8, 2, 8, 2, 8};
    // Ticks follow the 4-byte image within a frame. The last frame starts at byte 332, so this is
    // 336, the final word of the payload.
    const size_t last_ticks = frame_offset(counts, 5, 7) + 4;
    // The payload holds ticks as 32 bits, but only 1 to 65535 is accepted. Cutting the word to 16
    // bits before the check would let 0xFFFFFFFF pass as 65535.
    const struct {
        uint32_t ticks;
        int expected;
    } cases[] = {{0, 0}, {65536, 0}, {0xFFFFFFFF, 0}, {65535, 1}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE("ticks " + std::to_string(c.ticks));
        hud_bytes payload = hud_records_rules_payload(counts);
        le_put32(payload, last_ticks, c.ticks);
        ASSERT_EQ(open_rules(payload, &rules), c.expected);
        if (c.expected) {
            EXPECT_EQ(rules.sequences[5].frames[7].ticks, c.ticks);
        }
    }
}

TEST(RecordsGhostRules, RefusesMalformedPayloads) {
    const std::vector<uint32_t> counts = {2, 8, 2, 8, 2, 8};
    struct change_case {
        const char* name;
        std::function<void(hud_bytes&, uint32_t&)> change;
    };
    // The version belongs to the section and not to the payload bytes, so a change receives it
    // separately. The 99-byte case ends inside the count word of sequence 1, which occupies bytes
    // 96 to 99.
    std::vector<change_case> cases = {
        {"one extra byte", [](hud_bytes& p, uint32_t&) { p.push_back(0); }},
        {"one byte short", [](hud_bytes& p, uint32_t&) { p.pop_back(); }},
        {"tag", [](hud_bytes& p, uint32_t&) { p[0] = 'r'; }},
        {"version 2", [](hud_bytes&, uint32_t& v) { v = 2; }},
        {"version 0", [](hud_bytes&, uint32_t& v) { v = 0; }},
        {"format 2", [](hud_bytes& p, uint32_t&) { le_put32(p, 4, 2); }},
        {"sequence count 5", [](hud_bytes& p, uint32_t&) { le_put32(p, 8, 5); }},
        {"reserved 1", [](hud_bytes& p, uint32_t&) { le_put32(p, 12, 1); }},
        {"frame image 0", [counts](hud_bytes& p, uint32_t&) { le_put32(p, frame_offset(counts, 3, 4), 0); }},
        {"99 bytes", [](hud_bytes& p, uint32_t&) { p.resize(99); }},
        // Sequence 5 claims more frames than remain.
        {"last frame missing", [](hud_bytes& p, uint32_t&) { p.resize(p.size() - 8); }},
        // Cut inside the count word of sequence 4.
        {"cut in a frame count", [counts](hud_bytes& p, uint32_t&) { p.resize(frame_offset(counts, 4, 0) - 2); }},
    };
    // The ids fill bytes 16 to 75. The index is captured by value because the lambdas run after
    // this loop has ended.
    for (int i = 0; i < 15; ++i)
        cases.push_back({"image id 0", [i](hud_bytes& p, uint32_t&) { le_put32(p, 16 + 4 * i, 0); }});
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilt for each case, so exactly one change is in effect at a time.
        hud_bytes payload = hud_records_rules_payload(counts);
        uint32_t version = 1;
        c.change(payload, version);
        orvane_records_ghost_rules rules;
        EXPECT_EQ(open_rules(payload, &rules, version), 0);
    }
}

TEST(RecordsGhostRules, MissingArgumentsAreRefused) {
    const hud_bytes payload = hud_records_rules_payload();
    const orvane_asset_pack_section s = hud_section(94, 1, 1, payload);
    orvane_records_ghost_rules rules;
    EXPECT_EQ(orvane_records_ghost_rules_open(nullptr, &rules), 0);
    EXPECT_EQ(orvane_records_ghost_rules_open(&s, nullptr), 0);
    orvane_asset_pack_section empty = s;
    empty.data = nullptr;
    EXPECT_EQ(orvane_records_ghost_rules_open(&empty, &rules), 0);
    // A valid payload under another kind is not a records section.
    const orvane_asset_pack_section other_kind = hud_section(93, 1, 1, payload);
    EXPECT_EQ(orvane_records_ghost_rules_open(&other_kind, &rules), 0);
}

// Opening the pack and finding the section report success as 0, whereas opening the rules reports
// it as 1.
TEST(RecordsGhostRules, OpensFromAWrittenPack) {
    const std::vector<uint8_t> image = raw_pack_write({hud_entry(94, 1, 1, hud_records_rules_payload())});
    orvane_asset_pack pack{};
    ASSERT_EQ(orvane_asset_pack_open(image.data(), image.size(), &pack), 0);
    orvane_asset_pack_section s{};
    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 94, 1, &s), 0);
    orvane_records_ghost_rules rules{};
    ASSERT_EQ(orvane_records_ghost_rules_open(&s, &rules), 1);
    EXPECT_EQ(rules.sequences[1].frame_count, 8);
}

}  // namespace
