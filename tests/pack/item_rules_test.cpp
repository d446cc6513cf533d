/*
 * Tests the parsers that look up item rules in an asset pack and turn them into records. They
 * share one contract: an absent section succeeds with a cleared record, a valid one fills the
 * record, and a malformed one returns 0 without writing. Single-record sections run through a
 * parameterised suite driven by a table of fields and ranges, followed by tests for exact values
 * and for limits that link several fields. The odds tables and the roulette section share kind 58
 * and are told apart by content id, so they have fixtures of their own. Packs are built by
 * rules_pack_open, which returns 0 on success, unlike the parsers.
 */
#include "pack/item_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/le_bytes.h"
#include "support/rules_payloads.h"

namespace {

// Both ends are accepted values. A pair with lo above hi holds no value and marks a field that the
// range test skips.
struct range {
    uint32_t lo;
    uint32_t hi;
};
constexpr range kArc = {1, 0};  // a field whose limits depend on other fields

// One single-record rules section: its kind, tag, the valid fields of the builder and the
// accepted range of every field, as the layout tables list them.
struct rules_case {
    const char* name;
    uint32_t kind;
    const char* tag;
    std::vector<uint32_t> fields;
    std::vector<range> ranges;
    // Parses the pack into a record pre-filled with `fill`; returns the parser's result and the
    // record's bytes.
    std::function<int(const orvane_asset_pack*, uint8_t fill, std::vector<uint8_t>& bytes)> parse;
};

// Hides the record type behind one signature, so parsers for different structs fit in the same
// table. Record is deduced from the function pointer.
template <typename Record>
std::function<int(const orvane_asset_pack*, uint8_t, std::vector<uint8_t>&)> parser(
    int (*fn)(const orvane_asset_pack*, Record*)) {
    return [fn](const orvane_asset_pack* pack, uint8_t fill, std::vector<uint8_t>& bytes) {
        Record r;
        // Sets padding too. The bytes copied out below therefore show a stray write or an
        // uncleared byte anywhere in the struct, not just in named fields.
        std::memset(&r, fill, sizeof r);
        const int result = fn(pack, &r);
        bytes.assign(reinterpret_cast<const uint8_t*>(&r), reinterpret_cast<const uint8_t*>(&r) + sizeof r);
        return result;
    };
}

// Each case needs as many ranges as fields, in the same order, because the tests index both with
// one counter. The fields must also form a valid record together, as each test changes one thing
// from there.
std::vector<rules_case> single_record_cases() {
    return {
        {"mushroom", 60, "MUS1", rules_mushroom_fields(), {{1, 65535}, {0, 65535}, {1, 65535}, {1, 32767}, {1, 0x7E00000}}, parser(parse_mushroom_rules)},
        {"item_status", 61, "SAT1", rules_item_status_fields(), {{1, 32767}, {1, 32767}, {48, 32767}}, parser(parse_item_status_rules)},
        {"fantel", 62, "FAN1", rules_fantel_fields(), {{1, 32767}, {1, 32767}, {1, 255}, {1, 32767}, {1, 32767}, {1, 0xFFFFFF}, {1, 0xFFFFFF}}, parser(parse_fantel_rules)},
        {"green_shell", 63, "GSH1", rules_green_shell_fields(), {{0, 32767}, {1, 255}, {0, 65535}, {1, 7}, {1, 32767}, {1, 32767}, {1, 0xFFFFFF}, {1, 0xFFFFFF}}, parser(parse_green_shell_rules)},
        // The release lock (20) may not pass the trap arm (30), which bounds both.
        {"red_shell", 64, "RSH1", rules_red_shell_fields(), {{0, 32767}, {1, 255}, {0, 65535}, {1, 255}, {1, 30}, {1, 32767}, {1, 255}, {1, 255}, {1, 255}, {1, 255}, {1, 255}, {20, 32767}, {1, 32767}, {1, 32767}, {1, 0xFFFFFF}, {1, 0xFFFFFF}}, parser(parse_red_shell_rules)},
        {"banana", 65, "BAN1", rules_banana_fields(),
         // The throw arc ties V, G and R together: they are covered by the arc tests below.
         {{1, 0xFFFFFF}, {1, 32767}, kArc, kArc, {0, 65535}, kArc, {1, 32767}, {1, 0xFFFFFF}, {1, 0xFFFFFF}},
         parser(parse_banana_rules)},
        {"shell_orbit", 67, "ORB1", rules_shell_orbit_fields(), {{1, 255}, {1, 65535}, {1, 65535}}, parser(parse_shell_orbit_rules)},
    };
}

// Runs each test once per table row; the parameter is an index into single_record_cases.
class SingleRecordRules : public ::testing::TestWithParam<size_t> {
protected:
    rules_case c = single_record_cases()[GetParam()];

    // Builds a new pack for every call. Since the pack must open, a result of 0 can be put down to
    // the parser and not to the container.
    int parse_with(const std::vector<raw_pack_entry>& entries, std::vector<uint8_t>& bytes, uint8_t fill = 0xA5) {
        rules_pack pack;
        EXPECT_EQ(rules_pack_open(entries, pack), 0);
        return c.parse(&pack.view, fill, bytes);
    }
    // Wraps the fields in a well-formed section with content id 1 and version 1, so that only the
    // field values can be at fault.
    int parse_fields(const std::vector<uint32_t>& fields, std::vector<uint8_t>& bytes) {
        return parse_with({rules_entry(c.kind, 1, 1, rules_words_payload(c.tag, fields))}, bytes);
    }
    // True for an empty vector as well, so it means something only after a parse has filled the
    // bytes.
    static bool all(const std::vector<uint8_t>& bytes, uint8_t v) {
        for (uint8_t b : bytes)
            if (b != v) return false;
        return true;
    }
};

TEST_P(SingleRecordRules, AbsentSectionZeroesTheRecord) {
    std::vector<uint8_t> bytes;
    // The pack holds one section of another kind. Absence counts as success, and because the
    // record was filled with 0xA5, the zeros must come from the parser.
    EXPECT_EQ(parse_with({rules_entry(1, 1, 1, {1, 2, 3, 4})}, bytes), 1);
    EXPECT_TRUE(all(bytes, 0));
    // A section of the same kind with another content id does not count.
    EXPECT_EQ(parse_with({rules_entry(c.kind, 2, 1, rules_words_payload(c.tag, c.fields))}, bytes), 1);
    EXPECT_TRUE(all(bytes, 0));
}

TEST_P(SingleRecordRules, EveryFieldRangeIsInclusive) {
    std::vector<uint8_t> bytes;
    // The unchanged fields have to parse first, otherwise the refusals below would prove nothing.
    ASSERT_EQ(parse_fields(c.fields, bytes), 1);
    for (size_t i = 0; i < c.fields.size(); ++i) {
        // Skips the banana arc fields, whose limits cannot be given as fixed numbers.
        if (c.ranges[i].lo > c.ranges[i].hi) continue;
        // A new copy per field keeps all the others at their valid values.
        std::vector<uint32_t> f = c.fields;
        f[i] = c.ranges[i].lo;
        EXPECT_EQ(parse_fields(f, bytes), 1) << "field " << i << " at its lowest";
        f[i] = c.ranges[i].hi;
        EXPECT_EQ(parse_fields(f, bytes), 1) << "field " << i << " at its highest";
        f[i] = c.ranges[i].hi + 1;
        EXPECT_EQ(parse_fields(f, bytes), 0) << "field " << i << " above";
        EXPECT_TRUE(all(bytes, 0xA5)) << "a refused section wrote field " << i;
        // A lowest value of 0 has nothing below it: subtracting 1 would wrap to 0xFFFFFFFF and
        // test the upper end again.
        if (c.ranges[i].lo > 0) {
            f[i] = c.ranges[i].lo - 1;
            EXPECT_EQ(parse_fields(f, bytes), 0) << "field " << i << " below";
        }
    }
}

TEST_P(SingleRecordRules, FrameChecksRefuse) {
    const rules_bytes good = rules_words_payload(c.tag, c.fields);
    // One defect in the wrapping around the fields; the fields themselves stay valid, except where
    // the length is changed.
    struct frame_case {
        std::string what;
        uint32_t version;
        rules_bytes payload;
        uint32_t flags;
    };
    std::vector<frame_case> cases;
    cases.push_back({"version 2", 2, good, 2});
    rules_bytes longer = good;
    // The added bytes are zeros and the stored field count is unchanged, so length and count no
    // longer agree.
    longer.resize(good.size() + 4);
    cases.push_back({"four bytes longer", 1, longer, 3});
    rules_bytes shorter = good;
    shorter.resize(good.size() - 4);
    cases.push_back({"four bytes shorter", 1, shorter, 3});
    rules_bytes tag = good;
    // Changes the last character only, for example "MUS1" to "MUS2", so all four have to be
    // compared.
    tag[3] = '2';
    cases.push_back({"wrong tag", 1, tag, 3});
    rules_bytes count = good;
    // The count sits right after the four tag bytes. It is raised by one while the payload keeps
    // its length.
    le_put32(count, 4, uint32_t(c.fields.size() + 1));
    cases.push_back({"wrong field count", 1, count, 3});
    for (const frame_case& fc : cases) {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(parse_with({rules_entry(c.kind, 1, fc.version, fc.payload, fc.flags)}, bytes), 0) << fc.what;
        EXPECT_TRUE(all(bytes, 0xA5)) << fc.what;
    }
    // A lookup that fails for any other reason than absence refuses.
    std::vector<uint8_t> bytes;
    EXPECT_EQ(c.parse(nullptr, 0xA5, bytes), 0);
    // A zeroed pack has never been opened. The parser must return 0 here and not take it for a
    // pack that lacks the section, which would return 1.
    const orvane_asset_pack unusable{};
    EXPECT_EQ(c.parse(&unusable, 0xA5, bytes), 0);
}

// The range is 0 to 6, since its end is excluded, and has to grow when a row is added to the
// table. The names become part of the test names, so they must be unique and free of spaces and
// punctuation other than underscores.
INSTANTIATE_TEST_SUITE_P(Rules, SingleRecordRules, ::testing::Range<size_t>(0, 7),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(single_record_cases()[info.param].name);
                         });

// Keeps the pack as a member so that its view stays usable after open returns. A failed ASSERT
// leaves only open itself, not the test that called it.
struct ItemRulesPack : ::testing::Test {
    rules_pack pack;
    void open(const std::vector<raw_pack_entry>& entries) { ASSERT_EQ(rules_pack_open(entries, pack), 0); }
};

// Compares each record member with the value the builder put into the section, so a field read
// from the wrong position or cut too short shows up.
TEST_F(ItemRulesPack, RecordsHoldTheFieldsNarrowed) {
    open(rules_shared_entries());
    orvane_mushroom_rules m;
    ASSERT_EQ(parse_mushroom_rules(&pack.view, &m), 1);
    EXPECT_EQ(m.boost_ticks, 300);
    EXPECT_EQ(m.single_actor_ticks, 40);
    EXPECT_EQ(m.golden_actor_ticks, 600);
    EXPECT_EQ(m.acceleration_units, 128);
    EXPECT_EQ(m.max_speed_q16, 0x400000u);

    orvane_item_status_rules s;
    ASSERT_EQ(parse_item_status_rules(&pack.view, &s), 1);
    EXPECT_EQ(s.star_player_ticks, 400);
    EXPECT_EQ(s.star_cpu_ticks, 300);
    EXPECT_EQ(s.lightning_ticks, 120);

    orvane_fantel_rules f;
    ASSERT_EQ(parse_fantel_rules(&pack.view, &f), 1);
    EXPECT_EQ(f.invisibility_ticks, 120);
    EXPECT_EQ(f.lock_ticks, 60);
    EXPECT_EQ(f.orbit_ticks, 40);
    EXPECT_EQ(f.orbit_step, 512);
    EXPECT_EQ(f.bob_step, 256);
    EXPECT_EQ(f.repel_velocity_q16, 0x20000u);
    EXPECT_EQ(f.repel_gravity_q16, 0x1000u);

    orvane_green_shell_rules g;
    ASSERT_EQ(parse_green_shell_rules(&pack.view, &g), 1);
    EXPECT_EQ(g.launch_speed_bonus, 0x200);
    EXPECT_EQ(g.max_speed, 8);
    EXPECT_EQ(g.collision_grace_ticks, 10);
    EXPECT_EQ(g.wall_contact_budget, 3);
    EXPECT_EQ(g.release_lock_ticks, 20);
    EXPECT_EQ(g.cpu_hold_ticks, 60);
    EXPECT_EQ(g.destruction_velocity_q16, 0x30000u);
    EXPECT_EQ(g.destruction_gravity_q16, 0x2000u);

    orvane_red_shell_rules r;
    ASSERT_EQ(parse_red_shell_rules(&pack.view, &r), 1);
    // Expected values in payload order. All sixteen differ, so two swapped fields cannot go
    // unnoticed; the second array lists the record members in the same order.
    const uint32_t red[16] = {0x100, 6, 12, 32, 20, 60, 3, 4, 5, 16, 8, 30, 600, 40, 0x30000, 0x2000};
    const uint32_t got[16] = {r.launch_speed_bonus, r.max_launch_speed, r.collision_grace_ticks, r.route_budget,
                              r.release_lock_ticks, r.cpu_hold_ticks, r.flight_speed_50, r.flight_speed_100,
                              r.flight_speed_150, r.acceleration, r.deceleration, r.trap_arm_ticks,
                              r.trap_lifetime_ticks, r.trap_lock_ticks, r.destruction_velocity_q16,
                              r.destruction_gravity_q16};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(got[i], red[i]) << "red shell field " << i;

    orvane_banana_rules b;
    ASSERT_EQ(parse_banana_rules(&pack.view, &b), 1);
    EXPECT_EQ(b.throw_speed_q16, 0x30000u);
    EXPECT_EQ(b.cpu_flight_ticks, 30u);
    EXPECT_EQ(b.throw_velocity_q16, 0x10000u);
    EXPECT_EQ(b.throw_gravity_q16, 0x800u);
    EXPECT_EQ(b.collision_grace_ticks, 10u);
    EXPECT_EQ(b.release_lock_ticks, 40u);
    EXPECT_EQ(b.cpu_hold_ticks, 60u);
    EXPECT_EQ(b.destruction_velocity_q16, 0x30000u);
    EXPECT_EQ(b.destruction_gravity_q16, 0x2000u);

    orvane_shell_orbit_rules o;
    ASSERT_EQ(parse_shell_orbit_rules(&pack.view, &o), 1);
    EXPECT_EQ(o.radius_multiplier, 12u);
    EXPECT_EQ(o.angle_step, 0x400u);
    EXPECT_EQ(o.animation_period, 8u);
}

TEST_F(ItemRulesPack, RedShellReleaseLockMustNotPassTrapArm) {
    std::vector<uint32_t> f = rules_red_shell_fields();
    // The pair is refused because 30 is greater than 29. Equal values are fine: the range table
    // accepts a lock of 30 with the usual arm time of 30, and an arm time of 20 with the usual
    // lock of 20.
    f[4] = 30;   // release lock
    f[11] = 29;  // trap arm
    open({rules_entry(64, 1, 1, rules_words_payload("RSH1", f))});
    orvane_red_shell_rules r{};
    EXPECT_EQ(parse_red_shell_rules(&pack.view, &r), 0);
}

// Velocity V, gravity G and release lock R are checked as a group: each has limits of its own, and
// the throw must also last longer than the lock.
TEST_F(ItemRulesPack, BananaThrowArc) {
    struct arc_case {
        uint32_t v, g, r;
        int accepted;
    };
    // With V = 0x10000 and G = 0x800 the rise takes about 0x10000 / 0x800 = 32 ticks and the whole
    // flight about 64. A lock of 40 ends in the air; 200 is a legal lock by itself but ends long
    // after the landing.
    const arc_case cases[] = {
        {0x10000, 0x800, 40, 1},    // n = 33: peak in range, still airborne after 40 ticks
        {0x10000, 0x800, 200, 0},   // lands before the release lock ends
        {0x1000000, 0x800, 40, 0},  // V out of range
        {0x10000, 0, 40, 0},        // G out of range
        {0x10000, 0x1000000, 40, 0},
        {0x10000, 0x800, 0, 0},  // R out of range
        {0x10000, 0x800, 32768, 0},
    };
    for (const arc_case& c : cases) {
        std::vector<uint32_t> f = rules_banana_fields();
        // Fields 2, 3 and 5 are the ones marked kArc in the range table.
        f[2] = c.v;
        f[3] = c.g;
        f[5] = c.r;
        // Opens into the same pack member every round, so the parser below sees the current case
        // only.
        open({rules_entry(65, 1, 1, rules_words_payload("BAN1", f))});
        orvane_banana_rules b{};
        EXPECT_EQ(parse_banana_rules(&pack.view, &b), c.accepted) << "R = " << c.r;
    }
}

// Adds a way to swap a single odds table while the other ten stay valid, since the parser takes
// the tables as a set.
struct OddsTest : ItemRulesPack {
    // All eleven tables, with table `id` replaced by `rows`.
    int parse_with(uint32_t id, const std::vector<orvane_gp_item_odds_entry>& rows, orvane_player_item_odds& out) {
        std::vector<raw_pack_entry> entries = rules_player_odds_entries();
        // Content ids start at 1 and the builder lists the tables in that order, so table `id` is
        // entry id - 1. The id must be between 1 and 11.
        entries[id - 1] = rules_entry(58, id, 1, rules_odds_payload(rows));
        rules_pack p;
        EXPECT_EQ(rules_pack_open(entries, p), 0);
        return parse_player_item_odds(&p.view, &out);
    }
};

TEST_F(OddsTest, ElevenTablesFillTheirSlots) {
    open(rules_player_odds_entries());
    orvane_player_item_odds odds;
    // Filled beforehand so that the zero rows checked below are known to have been written.
    std::memset(&odds, 0xA5, sizeof odds);
    ASSERT_EQ(parse_player_item_odds(&pack.view, &odds), 1);
    EXPECT_EQ(odds.present, 1);
    // Table of content id 3 starts at row 32: {0x1002, 30}, {0x1007, 5}, {0, 255}, then zeros.
    EXPECT_EQ(odds.rows[32].item, 0x1002);
    EXPECT_EQ(odds.rows[32].weight, 30);
    EXPECT_EQ(odds.rows[33].item, 0x1007);
    EXPECT_EQ(odds.rows[33].weight, 5);
    EXPECT_EQ(odds.rows[34].item, 0);
    EXPECT_EQ(odds.rows[34].weight, 255);
    // Row 47 is the last of table 3: each table has 16 rows and starts at (id - 1) * 16, so table
    // 3 covers 32 to 47 and table 11 starts at 160.
    EXPECT_EQ(odds.rows[47].item, 0);
    EXPECT_EQ(odds.rows[47].weight, 0);
    EXPECT_EQ(odds.rows[160].item, 0x100A);  // content id 11
    EXPECT_EQ(odds.rows[160].weight, 110);
}

// No table at all is a success with `present` at 0, but a partial set is an error.
TEST_F(OddsTest, AllOrNone) {
    orvane_player_item_odds odds;
    std::memset(&odds, 0xA5, sizeof odds);
    open({rules_entry(1, 1, 1, {1})});
    ASSERT_EQ(parse_player_item_odds(&pack.view, &odds), 1);
    EXPECT_EQ(odds.present, 0);
    EXPECT_EQ(odds.rows[0].item, 0);

    std::vector<raw_pack_entry> ten = rules_player_odds_entries();
    // Removes the seventh entry, content id 7. The gap is in the middle, so finding the first and
    // last tables is not enough.
    ten.erase(ten.begin() + 6);
    open(ten);
    std::memset(&odds, 0xA5, sizeof odds);
    EXPECT_EQ(parse_player_item_odds(&pack.view, &odds), 0);
    // `present` is a single unsigned byte, so the fill pattern reads back as 0xA5.
    EXPECT_EQ(odds.present, 0xA5);  // untouched
}

TEST_F(OddsTest, TableChecks) {
    using rows = std::vector<orvane_gp_item_odds_entry>;
    std::vector<orvane_gp_item_odds_entry> fourteen_items;
    // Adds fifteen rows. The remainder keeps the codes within 0x1000 to 0x100C, so i = 13 starts
    // again at 0x1000, and the weights total 1,500, far below the limit.
    for (int i = 0; i < 15; ++i) fourteen_items.push_back({uint16_t(0x1000 + i % 13), 100});
    rows fifteen_then_end = fourteen_items;
    fifteen_then_end.push_back({0, 255});
    rows sixteen_items = fourteen_items;
    // Sixteen items use up all the rows, which leaves no place for the terminator.
    sixteen_items.push_back({0x1000, 100});
    struct odds_case {
        const char* what;
        rows r;
        int accepted;
    };
    // A valid table has at least one item, then the row {0, 255}, then only zeros. The
    // terminator's 255 is not part of the weight sum: 32,000 + 767 = 32,767 passes with it in
    // place, and one more is refused.
    const odds_case cases[] = {
        {"one item then the terminator", {{0x1005, 100}, {0, 255}}, 1},
        {"terminator weight 254", {{0x1005, 100}, {0, 254}}, 0},
        {"terminator first", {{0, 255}}, 0},
        {"fifteen items, terminator last", fifteen_then_end, 1},
        {"sixteen items, no terminator", sixteen_items, 0},
        {"item 0x100C", {{0x100C, 1}, {0, 255}}, 1},
        {"item 0x100D", {{0x100D, 1}, {0, 255}}, 0},
        {"item 0x0FFF", {{0x0FFF, 1}, {0, 255}}, 0},
        {"weight 0", {{0x1000, 0}, {0x1001, 5}, {0, 255}}, 0},
        {"weights summing to 32,767", {{0x1000, 32000}, {0x1001, 767}, {0, 255}}, 1},
        {"weights summing to 32,768", {{0x1000, 32000}, {0x1001, 768}, {0, 255}}, 0},
        {"a nonzero weight after the terminator", {{0x1000, 5}, {0, 255}, {0, 1}}, 0},
        {"an item after the terminator", {{0x1000, 5}, {0, 255}, {0x1001, 0}}, 0},
    };
    for (const odds_case& c : cases) {
        orvane_player_item_odds odds{};
        // Table 4 carries the rows under test, so the checks must reach beyond the first table.
        EXPECT_EQ(parse_with(4, c.r, odds), c.accepted) << c.what;
    }
}

// The defects are placed in tables 1, 11 and 6 in turn, so each table needs the full set of
// checks.
TEST_F(OddsTest, FrameChecks) {
    std::vector<raw_pack_entry> entries = rules_player_odds_entries();
    entries[0].version = 2;
    entries[0].flags = 2;
    open(entries);
    orvane_player_item_odds odds{};
    EXPECT_EQ(parse_player_item_odds(&pack.view, &odds), 0);

    entries = rules_player_odds_entries();
    // One extra byte makes the payload longer than its 16 rows need.
    entries[10].payload.push_back(0);
    open(entries);
    EXPECT_EQ(parse_player_item_odds(&pack.view, &odds), 0);

    entries = rules_player_odds_entries();
    // Rewrites the word after the tag to 15 while the payload still has 16 rows.
    le_put32(entries[5].payload, 4, 15);
    open(entries);
    EXPECT_EQ(parse_player_item_odds(&pack.view, &odds), 0);
}

// Opens a pack whose only section is the roulette one, content id 12. Version 1 goes with flags 3
// and other versions with flags 2, the same pairing the other version tests use.
struct RouletteTest : ItemRulesPack {
    int parse_payload(const rules_bytes& p, orvane_gp_roulette_rules& out, uint32_t version = 1) {
        rules_pack pk;
        EXPECT_EQ(rules_pack_open({rules_entry(58, 12, version, p, version == 1 ? 3 : 2)}, pk), 0);
        return parse_roulette_rules(&pk.view, &out);
    }
};

// Reads the first and last elements of the arrays, so a region that starts or ends at the wrong
// offset is noticed.
TEST_F(RouletteTest, FieldsLandInOrder) {
    orvane_gp_roulette_rules r;
    std::memset(&r, 0xA5, sizeof r);
    ASSERT_EQ(parse_payload(rules_roulette_payload(), r), 1);
    EXPECT_EQ(r.present, 1);
    EXPECT_EQ(r.item_codes[0], 0x1000);
    EXPECT_EQ(r.item_codes[9], 0x1009);
    EXPECT_EQ(r.durations[0], 2);
    EXPECT_EQ(r.durations[26], 28);
    const uint16_t thresholds[8] = {2, 6, 12, 20, 30, 42, 56, 72};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r.thresholds[i], thresholds[i]);
    EXPECT_EQ(r.values[0], 0x100u);
    EXPECT_EQ(r.values[15], 0x10Fu);
    // Frames are signed: the stored byte 0xFF reads as -1.
    EXPECT_EQ(r.lightning_frames[0], -1);
    EXPECT_EQ(r.lightning_frames[4], 3);
    EXPECT_EQ(r.lightning_frames[13], 2);
}

TEST_F(RouletteTest, AbsentClearsThePresentFlag) {
    // An odds table of the same kind, with content id 11, must not be taken for the roulette
    // section.
    open({rules_entry(58, 11, 1, rules_odds_payload({{0x1000, 1}, {0, 255}}))});
    orvane_gp_roulette_rules r;
    std::memset(&r, 0xA5, sizeof r);
    ASSERT_EQ(parse_roulette_rules(&pack.view, &r), 1);
    EXPECT_EQ(r.present, 0);
    EXPECT_EQ(r.item_codes[0], 0);
}

TEST_F(RouletteTest, FieldChecks) {
    // Overwrites one value at byte offset `at`. Unless the row is accepted, this single change
    // must be enough for a refusal.
    struct edit {
        const char* what;
        size_t at;
        int width;  // 1, 2 or 4 bytes
        uint32_t value;
        int accepted;
    };
    // Offsets follow the layout: 10 item codes from 8, 27 durations from 28, 8 thresholds from 82,
    // 16 values from 98 and the frame bytes from 162. For example, the last duration is at 28 + 2
    // * 26 = 80. Thresholds must rise strictly: a fourth value of 12 equals the third, and 55 at
    // the end is below the 56 before it.
    const edit cases[] = {
        {"item code 0x100F", 8 + 2 * 9, 2, 0x100F, 1},
        {"item code 0x1010", 8 + 2 * 9, 2, 0x1010, 0},
        {"item code 0x0FFF", 8, 2, 0x0FFF, 0},
        {"duration 32,767", 28 + 2 * 26, 2, 32767, 1},
        {"duration 0", 28, 2, 0, 0},
        {"duration 0x8000 (negative)", 28 + 2 * 5, 2, 0x8000, 0},
        {"thresholds 2, 6, 12, 12", 82 + 2 * 3, 2, 12, 0},
        {"thresholds falling", 82 + 2 * 7, 2, 55, 0},
        {"value 65,535", 98 + 4 * 15, 4, 65535, 1},
        {"value 0", 98, 4, 0, 0},
        {"value 65,536", 98 + 4 * 3, 4, 65536, 0},
        {"lightning frame -1", 162 + 13, 1, 0xFF, 1},
        {"lightning frame 4", 162 + 13, 1, 4, 0},
        {"lightning frame -2", 162, 1, 0xFE, 0},
        {"count 11", 4, 4, 11, 0},
        {"tag", 0, 1, 'X', 0},
    };
    for (const edit& e : cases) {
        rules_bytes p = rules_roulette_payload();
        // The width selects how many bytes are written, so neighbouring fields keep their values.
        if (e.width == 1) p[e.at] = uint8_t(e.value);
        if (e.width == 2) le_put16(p, e.at, e.value);
        if (e.width == 4) le_put32(p, e.at, e.value);
        orvane_gp_roulette_rules r;
        std::memset(&r, 0xA5, sizeof r);
        EXPECT_EQ(parse_payload(p, r), e.accepted) << e.what;
        if (!e.accepted) {
            // A parser that set the flag before it had checked all the fields would fail here.
            EXPECT_EQ(r.present, 0xA5) << e.what;
        }
    }
    orvane_gp_roulette_rules r{};
    rules_bytes longer = rules_roulette_payload();
    // The length must match exactly, so one byte too many is refused just like one too few.
    longer.push_back(0);
    EXPECT_EQ(parse_payload(longer, r), 0);
    rules_bytes shorter = rules_roulette_payload();
    shorter.pop_back();
    EXPECT_EQ(parse_payload(shorter, r), 0);
    EXPECT_EQ(parse_payload(rules_roulette_payload(), r, 2), 0);
}

}  // namespace
