/*
 * Tests the readers for race rule tables: scoring, start and finish rules, affine step tables and
 * driver art. A test builds a payload, often damages one field, puts it in a small in-memory pack
 * and calls the reader, which returns 1 for accepted and 0 for refused. Outputs are filled with a
 * byte pattern or a marker pointer beforehand, so a refusal that still wrote something is noticed.
 * Most readers treat a missing section as success with defaults or a null pointer, whereas the cup
 * reader refuses.
 */
#include "pack/gp_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/payload_bytes.h"
#include "pack/recovered_race.h"
#include "support/le_bytes.h"
#include "support/rules_payloads.h"

namespace {

// Compares every byte, padding included, so a write anywhere in the record is caught. A length of
// 0 gives true.
bool all_bytes(const void* p, size_t n, uint8_t v) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != v) return false;
    return true;
}

struct ScoringTest : ::testing::Test {
    rules_pack pack;
    orvane_gp_scoring out;

    // Filled with a pattern and not with zeros, because zero is a legitimate result for several
    // fields and would hide a field the reader forgot to set.
    ScoringTest() { std::memset(&out, 0xA5, sizeof out); }

    // Packs the payload as the scoring section with id 1 and reads it back. The pack is a member
    // because the reader works on its view, and calling this again replaces its contents.
    int gp(uint32_t version, const rules_bytes& payload, uint32_t flags = 3) {
        EXPECT_EQ(rules_pack_open({rules_entry(59, 1, version, payload, flags)}, pack), 0);
        return orvane_recovered_gp_scoring(&pack.view, &out);
    }
};

TEST_F(ScoringTest, VersionOneGivesThreeRetryCredits) {
    ASSERT_EQ(gp(1, rules_gp_points_payload(1)), 1);
    const uint8_t points[8] = {10, 8, 6, 4, 3, 2, 1, 0};
    EXPECT_EQ(std::memcmp(out.points, points, 8), 0);
    EXPECT_EQ(out.retry_credits, 3);
    // Version 1 carries neither credits nor words. The reader must still write these fields, since
    // they held 0xA5 before the call.
    EXPECT_EQ(out.has_words, 0);
    EXPECT_EQ(out.reserved, 0);
    for (int32_t w : out.words) EXPECT_EQ(w, 0);
}

TEST_F(ScoringTest, VersionTwoAndThree) {
    // From version 2 the credits come from the payload, so an explicit 0 has to survive and not
    // turn into version 1's fixed 3.
    ASSERT_EQ(gp(2, rules_gp_points_payload(2, 0)), 1);
    EXPECT_EQ(out.retry_credits, 0);
    EXPECT_EQ(out.has_words, 0);

    // The same record is read into again, so has_words must change from 0 to 1 along with the
    // words.
    ASSERT_EQ(gp(3, rules_gp_points_payload(3, 3)), 1);
    EXPECT_EQ(out.retry_credits, 3);
    EXPECT_EQ(out.has_words, 1);
    EXPECT_EQ(out.words[0], -1000);
    EXPECT_EQ(out.words[12], 120);
    EXPECT_EQ(out.words[14], 140);
    EXPECT_EQ(out.words[22], 1200);
}

TEST_F(ScoringTest, Checks) {
    struct edit {
        const char* what;
        uint32_t version;
        size_t at;
        uint32_t value;
        int width;
        int accepted;
    };
    // The layout behind the offsets is an 8-byte header, eight one-byte points at 8, the retry
    // credits at 16 and the words from 20, so word 12 is at 68. Points go up to 63 and credits up
    // to 3. Words 0 and 15 may go down to -10,000, but word 12 must not be negative; 10,000 is the
    // upper limit tried.
    const edit cases[] = {
        {"retry credits 4", 2, 16, 4, 4, 0},
        {"retry credits 3", 2, 16, 3, 4, 1},
        {"points 63", 1, 8 + 7, 63, 1, 1},
        {"points 64", 1, 8, 64, 1, 0},
        {"rank count 7", 1, 4, 7, 4, 0},
        {"tag", 3, 0, 'X', 1, 0},
        {"word 12 equal to -1", 3, 20 + 4 * 12, uint32_t(-1), 4, 0},
        {"word 14 equal to 10,000", 3, 20 + 4 * 14, 10000, 4, 1},
        {"word 13 equal to 10,001", 3, 20 + 4 * 13, 10001, 4, 0},
        {"word 0 equal to -10,000", 3, 20, uint32_t(-10000), 4, 1},
        {"word 0 equal to -10,001", 3, 20, uint32_t(-10001), 4, 0},
        {"word 11 equal to 10,001", 3, 20 + 4 * 11, 10001, 4, 0},
        {"word 15 equal to -10,000", 3, 20 + 4 * 15, uint32_t(-10000), 4, 1},
        {"word 22 equal to 10,001", 3, 20 + 4 * 22, 10001, 4, 0},
    };
    for (const edit& e : cases) {
        rules_bytes p = rules_gp_points_payload(e.version);
        if (e.width == 1) p[e.at] = uint8_t(e.value);
        if (e.width == 4) le_put32(p, e.at, e.value);
        // An accepted case leaves real values in the record, so the pattern is renewed before each
        // call.
        std::memset(&out, 0xA5, sizeof out);
        EXPECT_EQ(gp(e.version, p), e.accepted) << e.what;
        if (!e.accepted) {
            EXPECT_TRUE(all_bytes(&out, sizeof out, 0xA5)) << e.what;
        }
    }
}

TEST_F(ScoringTest, VersionAndSizeMustAgree) {
    // The payload is sound in itself, but its length belongs to another version, so the section's
    // version number and the size have to match.
    EXPECT_EQ(gp(1, rules_gp_points_payload(2)), 0);
    EXPECT_EQ(gp(2, rules_gp_points_payload(3)), 0);
    EXPECT_EQ(gp(3, rules_gp_points_payload(1)), 0);
    rules_bytes longer = rules_gp_points_payload(3);
    // Word 22 ends at byte 112, so this adds room for exactly one more word.
    longer.resize(116);
    EXPECT_EQ(gp(3, longer), 0);
    EXPECT_EQ(gp(4, rules_gp_points_payload(3), 2), 0);
    // One check covers all the calls above, as none of them may write.
    EXPECT_TRUE(all_bytes(&out, sizeof out, 0xA5));
}

TEST_F(ScoringTest, AbsentTables) {
    // The table is stored under id 2, so the Grand Prix reader, which looks for id 1, finds
    // nothing.
    ASSERT_EQ(rules_pack_open({rules_entry(59, 2, 1, rules_gp_points_payload(1))}, pack), 0);
    // Absence is not an error for this reader: it returns 1 with zero points, 3 credits and no
    // words.
    ASSERT_EQ(orvane_recovered_gp_scoring(&pack.view, &out), 1);
    for (uint8_t p : out.points) EXPECT_EQ(p, 0);
    EXPECT_EQ(out.retry_credits, 3);
    EXPECT_EQ(out.has_words, 0);

    // The cup reader: cup 2 reads its own table; cup 3 has none.
    std::memset(&out, 0xA5, sizeof out);
    ASSERT_EQ(orvane_recovered_cup_scoring(&pack.view, 2, &out), 1);
    EXPECT_EQ(out.points[0], 10);
    std::memset(&out, 0xA5, sizeof out);
    // Unlike the Grand Prix reader, the cup reader refuses when its table is missing and leaves
    // the record alone.
    EXPECT_EQ(orvane_recovered_cup_scoring(&pack.view, 3, &out), 0);
    EXPECT_TRUE(all_bytes(&out, sizeof out, 0xA5));
    // The third argument decides what a missing table means: 0 refuses, 1 fills in the defaults
    // and succeeds. This is the difference between the two readers above.
    EXPECT_EQ(gp_scoring_section(&pack.view, 3, 0, &out), 0);
    EXPECT_EQ(gp_scoring_section(&pack.view, 3, 1, &out), 1);
    EXPECT_EQ(out.retry_credits, 3);
}

TEST_F(ScoringTest, CupOneIsServedByTheGrandPrixTable) {
    ASSERT_EQ(rules_pack_open({rules_entry(59, 1, 3, rules_gp_points_payload(3))}, pack), 0);
    // Table 1 is present and valid, yet the cup reader turns down cup 1. A caller has to use the
    // Grand Prix reader for it.
    EXPECT_EQ(orvane_recovered_cup_scoring(&pack.view, 1, &out), 0);
    EXPECT_TRUE(all_bytes(&out, sizeof out, 0xA5));
    EXPECT_EQ(orvane_recovered_gp_scoring(nullptr, &out), 0);
    EXPECT_EQ(orvane_recovered_gp_scoring(&pack.view, nullptr), 0);
}

// Base for the parsers that store decoded tables in the race record. The record is filled with
// 0xC3, so a parser that writes before it has finished checking is caught.
struct RaceRecordTest : ::testing::Test {
    std::unique_ptr<orvane_recovered_race> race = std::make_unique<orvane_recovered_race>();
    rules_pack pack;

    RaceRecordTest() { std::memset(race.get(), 0xC3, sizeof *race); }

    void open(const std::vector<raw_pack_entry>& entries) { ASSERT_EQ(rules_pack_open(entries, pack), 0); }
    bool race_untouched() const { return all_bytes(race.get(), sizeof *race, 0xC3); }
};

// The three outputs start at the marker address 1, which must not be dereferenced. It differs from
// null, so a test can tell an output left alone from one set to null because its part is absent.
struct OfficialTest : RaceRecordTest {
    const uint8_t* start = reinterpret_cast<const uint8_t*>(1);
    const orvane_gp_finish_cirrel_rules* finish = reinterpret_cast<const orvane_gp_finish_cirrel_rules*>(1);
    const uint16_t* intro = reinterpret_cast<const uint16_t*>(1);

    int parse(uint32_t version, const rules_bytes& payload, uint32_t flags = 3) {
        // The pack is rebuilt for each call. The start pointer leads into the pack's payload, so
        // one from an earlier call must not be read after this.
        open({rules_entry(38, 1, version, payload, flags)});
        return parse_race_official(&pack.view, race.get(), &start, &finish, &intro);
    }
    // Labels the section with the version the payload was built for; the other overload lets the
    // two differ.
    int parse(const rules_cirrel_spec& spec) { return parse(spec.version, rules_cirrel_payload(spec)); }
    bool outputs_untouched() const {
        return start == reinterpret_cast<const uint8_t*>(1) &&
               finish == reinterpret_cast<const orvane_gp_finish_cirrel_rules*>(1) &&
               intro == reinterpret_cast<const uint16_t*>(1);
    }
};

TEST_F(OfficialTest, VersionThreeFillsAllThree) {
    ASSERT_EQ(parse(rules_cirrel_spec{}), 1);
    orvane_asset_pack_section s;
    ASSERT_EQ(orvane_asset_pack_find_section(&pack.view, 38, 1, &s), 0);
    // The start values are not copied: the pointer leads straight into the section, past its
    // 8-byte header. It is therefore only good while the pack is.
    ASSERT_EQ(start, s.data + 8);
    EXPECT_EQ(orvane_le32s(start), -64);
    // The values are 32 little-endian signed words, so the last one begins 124 bytes in. They are
    // read byte by byte through a helper and not through an int pointer.
    EXPECT_EQ(orvane_le32s(start + 4 * 31), 60);

    // Unlike the start values, the finish rules are decoded into the race record, so this pointer
    // lives as long as the record and not the pack.
    ASSERT_EQ(finish, &race->finish_cirrel_rules);
    EXPECT_EQ(finish->frame_count, 3);
    EXPECT_EQ(finish->enter_ticks, 20);
    EXPECT_EQ(finish->wave_ticks, 5);
    EXPECT_EQ(finish->leave_ticks, 5);
    EXPECT_EQ(finish->frames[0].code, 21);
    EXPECT_EQ(finish->frames[2].code, 28);
    EXPECT_EQ(finish->frames[2].ticks, 10);
    EXPECT_EQ(finish->frames[2].reserved, 0);

    // The intro durations are held in the race record too.
    ASSERT_EQ(intro, race->item_art_intro);
    EXPECT_EQ(intro[0], 1);
    EXPECT_EQ(intro[7], 8192);
}

TEST_F(OfficialTest, LowerVersionsFillLess) {
    rules_cirrel_spec spec;
    spec.version = 1;
    ASSERT_EQ(parse(spec), 1);
    EXPECT_NE(start, nullptr);
    // Version 1 ends after the start values. The parser must set the other two pointers to null
    // and not leave the marker, since callers tell by null that a part is absent.
    EXPECT_EQ(finish, nullptr);
    EXPECT_EQ(intro, nullptr);

    spec.version = 2;
    ASSERT_EQ(parse(spec), 1);
    EXPECT_NE(start, nullptr);
    EXPECT_EQ(finish, &race->finish_cirrel_rules);
    EXPECT_EQ(intro, nullptr);
}

TEST_F(OfficialTest, MissingSectionOpensWithout) {
    open({rules_entry(59, 1, 1, rules_gp_points_payload(1))});
    ASSERT_EQ(parse_race_official(&pack.view, race.get(), &start, &finish, &intro), 1);
    EXPECT_EQ(start, nullptr);
    EXPECT_EQ(finish, nullptr);
    EXPECT_EQ(intro, nullptr);
    EXPECT_TRUE(race_untouched());
    // Any lookup failure counts as absence.
    start = reinterpret_cast<const uint8_t*>(1);
    // The start pointer is set back to the marker first, so the null afterwards must come from
    // this call. A null pack makes the lookup fail, which counts as a missing section.
    ASSERT_EQ(parse_race_official(nullptr, race.get(), &start, &finish, &intro), 1);
    EXPECT_EQ(start, nullptr);
}

TEST_F(OfficialTest, FinishProgramChecks) {
    struct spec_case {
        const char* what;
        rules_cirrel_spec spec;
        int accepted;
    };
    // Builds a version 2 spec, whose payload ends with the finish program. Only the phases and
    // frames are replaced, so the rest of the payload stays valid.
    auto v2 = [](std::initializer_list<uint16_t> phases, std::vector<rules_cirrel_frame> frames) {
        rules_cirrel_spec s;
        s.version = 2;
        std::copy(phases.begin(), phases.end(), s.phases);
        s.frames = frames;
        return s;
    };
    std::vector<rules_cirrel_frame> thirty_two(32, {24, 1});
    std::vector<rules_cirrel_frame> thirty_three(33, {24, 1});
    // The frame ticks must add up to the three phases: 20 + 5 + 5 = 30 matches 10 + 10 + 10, while
    // 10 + 10 + 9 = 29 does not. The other refused cases keep the sums equal where they can, such
    // as 19 + 5 + 6, so that the phase, code or count itself is what fails. Accepted codes lie in
    // 21 to 28, the first phase needs at least 20 ticks, there are 1 to 32 frames, and the total
    // may reach 65,534.
    const spec_case cases[] = {
        {"F = 3, phases 20, 5, 5, frames 10, 10, 10", v2({20, 5, 5}, {{21, 10}, {22, 10}, {23, 10}}), 1},
        {"frame ticks 10, 10, 9", v2({20, 5, 5}, {{21, 10}, {22, 10}, {23, 9}}), 0},
        {"frame code 20", v2({20, 5, 5}, {{20, 10}, {22, 10}, {23, 10}}), 0},
        {"frame code 29", v2({20, 5, 5}, {{21, 10}, {22, 10}, {29, 10}}), 0},
        {"first phase 19", v2({19, 5, 6}, {{21, 10}, {22, 10}, {23, 10}}), 0},
        {"second phase 0", v2({25, 0, 5}, {{21, 10}, {22, 10}, {23, 10}}), 0},
        {"third phase 0", v2({25, 5, 0}, {{21, 10}, {22, 10}, {23, 10}}), 0},
        {"a frame of 0 ticks", v2({20, 5, 5}, {{21, 15}, {22, 15}, {23, 0}}), 0},
        {"no frames", v2({20, 5, 5}, {}), 0},
        {"32 frames", v2({20, 6, 6}, thirty_two), 1},
        {"33 frames", v2({20, 6, 7}, thirty_three), 0},
        {"phases adding up to 65,534", v2({65532, 1, 1}, {{21, 32767}, {22, 32767}}), 1},
        {"phases adding up to 65,535", v2({65533, 1, 1}, {{21, 32767}, {22, 32768}}), 0},
    };
    for (const spec_case& c : cases) {
        start = reinterpret_cast<const uint8_t*>(1);
        finish = reinterpret_cast<const orvane_gp_finish_cirrel_rules*>(1);
        intro = reinterpret_cast<const uint16_t*>(1);
        // An accepted case decodes into the race record, so it is refilled for the next one.
        std::memset(race.get(), 0xC3, sizeof *race);
        EXPECT_EQ(parse(c.spec), c.accepted) << c.what;
        if (!c.accepted) {
            EXPECT_TRUE(outputs_untouched()) << c.what;
            EXPECT_TRUE(race_untouched()) << c.what;
        }
    }
}

TEST_F(OfficialTest, PayloadChecks) {
    struct edit {
        const char* what;
        uint32_t version;
        size_t at;  // from the payload start; frames end at 164 for the builder's three frames
        uint32_t value;
        int width;
        int accepted;
    };
    // Offsets follow the payload: 32 start values fill 8 to 135, the finish part begins at 136
    // with its frames at 152, and three frames of 4 bytes end at 164. There the intro part begins,
    // with eight 2-byte durations from 172. Start values run from -64 to 64 and durations from 1
    // to 8,192, with both sides of the limits tried.
    const edit cases[] = {
        {"start value 65", 1, 8 + 4 * 3, 65, 4, 0},
        {"start value -64", 1, 8 + 4 * 3, uint32_t(-64), 4, 1},
        {"start value -65", 3, 8 + 4 * 31, uint32_t(-65), 4, 0},
        {"start value 64", 3, 8 + 4 * 31, 64, 4, 1},
        {"count 32", 1, 4, 32, 4, 0},
        {"tag CRL1", 1, 0, 'X', 1, 0},
        {"tag FCR1", 2, 136, 'X', 1, 0},
        {"finish reserved word", 2, 148, 1, 4, 0},
        {"frame reserved byte", 2, 152 + 4 * 2 + 1, 1, 1, 0},
        {"tag IAC1", 3, 164, 'X', 1, 0},
        {"intro count 7", 3, 164 + 4, 7, 2, 0},
        {"intro reserved", 3, 164 + 6, 1, 2, 0},
        {"intro duration 0", 3, 164 + 8, 0, 2, 0},
        {"intro duration 8,193", 3, 164 + 8 + 2 * 7, 8193, 2, 0},
        {"intro duration 8,192", 3, 164 + 8 + 2 * 3, 8192, 2, 1},
    };
    for (const edit& e : cases) {
        rules_cirrel_spec spec;
        spec.version = e.version;
        rules_bytes p = rules_cirrel_payload(spec);
        if (e.width == 1) p[e.at] = uint8_t(e.value);
        if (e.width == 2) le_put16(p, e.at, e.value);
        if (e.width == 4) le_put32(p, e.at, e.value);
        start = reinterpret_cast<const uint8_t*>(1);
        finish = reinterpret_cast<const orvane_gp_finish_cirrel_rules*>(1);
        intro = reinterpret_cast<const uint16_t*>(1);
        EXPECT_EQ(parse(e.version, p), e.accepted) << e.what;
        // Only the pointers are compared here. The record is not refilled between cases, and the
        // accepted ones have already written to it.
        if (!e.accepted) {
            EXPECT_TRUE(outputs_untouched()) << e.what;
        }
    }
}

TEST_F(OfficialTest, SizeChecks) {
    rules_cirrel_spec spec;
    spec.version = 1;
    rules_bytes p = rules_cirrel_payload(spec);
    // Version 1 is exactly 8 + 32 * 4 = 136 bytes, so a single spare byte is refused.
    p.push_back(0);
    EXPECT_EQ(parse(1, p), 0) << "version 1 of 137 bytes";

    spec.version = 2;
    p = rules_cirrel_payload(spec);
    // One byte short of the fixed part, so the parser must check the size before it reads the
    // frame count or the frames.
    p.resize(151);
    EXPECT_EQ(parse(2, p), 0) << "version 2 shorter than 152 bytes";
    p = rules_cirrel_payload(spec);
    p.push_back(0);
    EXPECT_EQ(parse(2, p), 0) << "version 2 one byte longer";
    // A frame count naming more frames than the payload holds.
    p = rules_cirrel_payload(spec);
    // Four frames would need 152 + 16 = 168 bytes and the payload has 164. The count must be
    // checked against the size before the frames are read.
    le_put16(p, 140, 4);
    EXPECT_EQ(parse(2, p), 0) << "frame count 4 with three frames";

    spec.version = 3;
    p = rules_cirrel_payload(spec);
    p.pop_back();
    EXPECT_EQ(parse(3, p), 0) << "version 3 one byte shorter";
    // A version-3 payload labelled version 2 is too long for it.
    EXPECT_EQ(parse(2, rules_cirrel_payload(spec)), 0);
    EXPECT_EQ(parse(4, rules_cirrel_payload(spec), 2), 0);
    // One byte below the 136 of version 1.
    EXPECT_EQ(parse(1, rules_bytes(135, 0)), 0);
}

TEST(CirrelValidators, DirectCalls) {
    EXPECT_EQ(orvane_gp_finish_cirrel_rules_valid(nullptr), 0);
    orvane_gp_finish_cirrel_rules r{};
    r.frame_count = 1;
    r.enter_ticks = 20;
    r.wave_ticks = 1;
    r.leave_ticks = 1;
    // One frame of 22 ticks matches the phases 20 + 1 + 1.
    r.frames[0] = {25, 0, 22};
    EXPECT_EQ(orvane_gp_finish_cirrel_rules_valid(&r), 1);
    r.frames[1] = {0, 0, 0};  // frames past the count are not looked at
    r.frame_count = 0;
    EXPECT_EQ(orvane_gp_finish_cirrel_rules_valid(&r), 0);

    EXPECT_EQ(orvane_item_art_intro_rules_valid(nullptr), 0);
    // Both limits are in one accepted table, so the single step to 8193 is what makes it fail.
    uint16_t intro[8] = {1, 1, 1, 1, 1, 1, 1, 8192};
    EXPECT_EQ(orvane_item_art_intro_rules_valid(intro), 1);
    intro[7] = 8193;
    EXPECT_EQ(orvane_item_art_intro_rules_valid(intro), 0);
}

// The views pointer starts at the marker address 1, as in the fixture above, to tell untouched
// from null.
struct AffineTest : RaceRecordTest {
    const orvane_driver_affine_table_view* views = reinterpret_cast<const orvane_driver_affine_table_view*>(1);

    int parse(const rules_bytes& payload, uint32_t version = 1) {
        open({rules_entry(81, 1, version, payload, version == 1 ? 3 : 2)});
        return parse_driver_affine(&pack.view, race.get(), &views);
    }
    int parse(const std::vector<rules_affine_table>& tables) { return parse(rules_affine_payload(tables)); }
};

TEST_F(AffineTest, TablesAndViews) {
    ASSERT_EQ(parse(rules_affine_tables()), 1);
    // The views and the steps they point at both live in the race record. A byte copy of the
    // record would still point into the original.
    ASSERT_EQ(views, race->driver_affine.views);
    const uint8_t ids[5] = {1, 4, 5, 6, 7};
    for (int t = 0; t < 5; ++t) {
        EXPECT_EQ(views[t].id, ids[t]);
        // The builder gives table t exactly t + 1 steps, so a mix-up between tables shows in the
        // count.
        EXPECT_EQ(views[t].step_count, t + 1);
        EXPECT_EQ(views[t].steps, race->driver_affine.steps[t]);
    }
    // Table 4 (id 7), step 4: {0x100 + 64 + 4, -(0x100 + 4), 5, 0}.
    EXPECT_EQ(views[4].steps[4].horizontal, 0x144);
    // Vertical values are signed, so the payload's two bytes have to be sign-extended.
    EXPECT_EQ(views[4].steps[4].vertical, -0x104);
    EXPECT_EQ(views[4].steps[4].ticks, 5);
    EXPECT_EQ(views[4].steps[4].reserved, 0);
}

TEST_F(AffineTest, Refusals) {
    struct table_case {
        const char* what;
        void (*edit)(std::vector<rules_affine_table>&);
    };
    // The ids must be 1, 4, 5, 6, 7 in that order, with five tables of 1 to 32 steps. Horizontal
    // and vertical must not be 0, ticks must be positive and the reserved byte 0.
    const table_case cases[] = {
        {"second table id 5", [](std::vector<rules_affine_table>& t) { t[1].id = 5; }},
        {"a table of 33 steps",
         [](std::vector<rules_affine_table>& t) { t[2].steps.assign(33, orvane_driver_affine_step{1, 1, 1, 0}); }},
        {"a table of no steps", [](std::vector<rules_affine_table>& t) { t[0].steps.clear(); }},
        {"horizontal value 0", [](std::vector<rules_affine_table>& t) { t[3].steps[1].horizontal = 0; }},
        {"vertical value 0", [](std::vector<rules_affine_table>& t) { t[3].steps[2].vertical = 0; }},
        {"ticks 0", [](std::vector<rules_affine_table>& t) { t[4].steps[0].ticks = 0; }},
        {"ticks -1", [](std::vector<rules_affine_table>& t) { t[4].steps[0].ticks = -1; }},
        {"reserved byte 1", [](std::vector<rules_affine_table>& t) { t[4].steps[4].reserved = 1; }},
        {"four tables", [](std::vector<rules_affine_table>& t) { t.pop_back(); }},
        {"six tables", [](std::vector<rules_affine_table>& t) { t.push_back(t.back()); }},
    };
    for (const table_case& c : cases) {
        // Built anew for each case, so an edit such as a removed table does not carry over.
        std::vector<rules_affine_table> tables = rules_affine_tables();
        c.edit(tables);
        views = reinterpret_cast<const orvane_driver_affine_table_view*>(1);
        std::memset(race.get(), 0xC3, sizeof *race);
        EXPECT_EQ(parse(tables), 0) << c.what;
        EXPECT_EQ(views, reinterpret_cast<const orvane_driver_affine_table_view*>(1)) << c.what;
        EXPECT_TRUE(race_untouched()) << c.what;
    }
    // 32 steps is the most a table holds.
    std::vector<rules_affine_table> tables = rules_affine_tables();
    // The -1 also shows that a negative horizontal value is fine and only 0 is refused. 127 is the
    // largest value a signed byte can hold.
    tables[2].steps.assign(32, orvane_driver_affine_step{-1, 1, 127, 0});
    EXPECT_EQ(parse(tables), 1);
    EXPECT_EQ(views[2].step_count, 32);

    rules_bytes p = rules_affine_payload(rules_affine_tables());
    p.push_back(0);
    EXPECT_EQ(parse(p), 0) << "a byte after the fifth table";
    // One byte was added above, so taking two away leaves the payload one byte short of complete.
    p.resize(p.size() - 2);
    EXPECT_EQ(parse(p), 0) << "the last step cut short";
    EXPECT_EQ(parse(rules_bytes(p.begin(), p.begin() + 12)), 0) << "a table header cut short";
    EXPECT_EQ(parse(rules_affine_payload(rules_affine_tables()), 2), 0) << "version 2";
    p = rules_affine_payload(rules_affine_tables());
    p[0] = 'X';
    EXPECT_EQ(parse(p), 0) << "tag";
}

TEST_F(AffineTest, AbsentGivesNull) {
    // The pack holds a valid section of another kind, so the lookup runs on a real pack and still
    // finds no affine tables.
    open({rules_entry(83, 1, 1, rules_driver_art_payload())});
    ASSERT_EQ(parse_driver_affine(&pack.view, race.get(), &views), 1);
    EXPECT_EQ(views, nullptr);
    EXPECT_TRUE(race_untouched());
}

// The art pointer uses the same marker address; on success it must lead into the race record.
struct DriverArtTest : RaceRecordTest {
    const orvane_driver_art* art = reinterpret_cast<const orvane_driver_art*>(1);

    int parse(const rules_bytes& payload, uint32_t version = 1) {
        open({rules_entry(83, 1, version, payload, version == 1 ? 3 : 2)});
        return parse_driver_art(&pack.view, race.get(), &art);
    }
};

TEST_F(DriverArtTest, CopiedInOrder) {
    rules_bytes p = rules_driver_art_payload();
    // Raises the last span to 2,047, the highest accepted value, as 2,048 is refused below. The 16
    // two-byte spans begin at 8 and the 16 one-byte masks at 40.
    le_put16(p, 8 + 2 * 15, 2047);
    ASSERT_EQ(parse(p), 1);
    ASSERT_EQ(art, &race->driver_art);
    EXPECT_EQ(art->speed_spans[0], 0);
    EXPECT_EQ(art->speed_spans[1], 100);
    EXPECT_EQ(art->speed_spans[15], 2047);
    EXPECT_EQ(art->refresh_masks[0], 3);
    EXPECT_EQ(art->refresh_masks[15], 7);
}

TEST_F(DriverArtTest, Refusals) {
    struct edit {
        const char* what;
        size_t at;
        uint32_t value;
        int width;
    };
    // The masks 3 and 7 are accepted above, while 5 and 0 are not.
    const edit cases[] = {
        {"refresh mask 5", 40 + 3, 5, 1},
        {"refresh mask 0", 40 + 15, 0, 1},
        {"speed span 2,048", 8 + 2 * 4, 2048, 2},
        {"count 15", 4, 15, 4},
        {"tag", 0, 'X', 1},
    };
    for (const edit& e : cases) {
        rules_bytes p = rules_driver_art_payload();
        if (e.width == 1) p[e.at] = uint8_t(e.value);
        if (e.width == 2) le_put16(p, e.at, e.value);
        if (e.width == 4) le_put32(p, e.at, e.value);
        art = reinterpret_cast<const orvane_driver_art*>(1);
        EXPECT_EQ(parse(p), 0) << e.what;
        EXPECT_EQ(art, reinterpret_cast<const orvane_driver_art*>(1)) << e.what;
        EXPECT_TRUE(race_untouched()) << e.what;
    }
    rules_bytes longer = rules_driver_art_payload();
    // The added byte, 3, would be an accepted mask, so the refusal comes from the length alone.
    longer.push_back(3);
    EXPECT_EQ(parse(longer), 0);
    EXPECT_EQ(parse(rules_driver_art_payload(), 2), 0);

    // A pack with no sections still opens, and the missing art gives success with a null pointer.
    open({});
    ASSERT_EQ(parse_driver_art(&pack.view, race.get(), &art), 1);
    EXPECT_EQ(art, nullptr);
}

}  // namespace
