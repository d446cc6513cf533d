// The rules tables unit over a planted source: every section opens with its reader and holds the
// planted values; one changed instruction or field gives each check's own line and no pack; the
// finish program condenses its script as laid out.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "import/frontend.h"
#include "import/rules_tables.h"
#include "pack/asset_pack.h"
#include "pack/gp_rules.h"
#include "pack/item_rules.h"
#include "pack/recovered_race.h"
#include "support/import_harness.h"
#include "support/le_bytes.h"
#include "support/rules_planter.h"

namespace {

using patch_fn = std::function<void(std::vector<uint8_t>&)>;

// Owns the import result, which the destructor frees, so runs are filled through a reference
// instead of being copied: a copy would free the same result twice. The pack is opened on those
// bytes and is used while its run is in scope.
struct unit_run {
    int status = 0;
    std::string message;
    tova_rom_import_result result{};
    orvane_asset_pack pack{};
    ~unit_run() { tova_rom_import_free(&result); }
};

// Imports the bytes with the rules tables step as the whole body. It returns void because
// ASSERT_EQ needs that, and a failed assertion leaves just this function, so callers check
// out.status themselves before reading the pack.
void run_unit(std::span<const uint8_t> bytes, unit_run& out) {
    out.status = run_import(
        bytes, [](ri_context* ctx) { ri_rules_tables(ctx); }, &out.message, &out.result);
    // A refused import has no bytes to open. The pack's open and find calls return 0 for success,
    // while the import status and the parse functions use 1.
    if (out.status == 1) {
        ASSERT_EQ(orvane_asset_pack_open(out.result.bytes, out.result.size, &out.pack), 0);
    }
}

// Built once, on first use, and shared as a constant; a test that wants a changed source copies it
// first.
const std::vector<uint8_t>& planted() {
    static const std::vector<uint8_t> bytes = [] {
        synthetic_cartridge cart = synthetic_cartridge_make();
        EXPECT_TRUE(cart_plant_rules(cart));
        return cart.bytes;
    }();
    return bytes;
}

// Applies one patch to a private copy and returns the refusal line. Acceptance gives "(accepted)",
// which matches no expected message, so a check that stops firing shows up as a plain string
// mismatch. A refusal must also leave the result without bytes.
std::string refusal_of(const patch_fn& patch) {
    std::vector<uint8_t> bytes = planted();
    patch(bytes);
    unit_run u;
    run_unit(bytes, u);
    EXPECT_EQ(u.result.bytes, nullptr);
    return u.status == 0 ? u.message : std::string("(accepted)");
}

// The patches capture by value because they run after this call has returned and its arguments are
// gone. Offsets count from the start of the image.
patch_fn half(uint64_t at, uint16_t value) {
    return [=](std::vector<uint8_t>& b) { le_put16(b, at, value); };
}
patch_fn word(uint64_t at, uint32_t value) {
    return [=](std::vector<uint8_t>& b) { le_put32(b, at, value); };
}

TEST(RulesTables, SectionsOpenWithTheirReadersAndHoldThePlantedValues) {
    unit_run u;
    run_unit(planted(), u);
    ASSERT_EQ(u.status, 1) << u.message;
    EXPECT_EQ(u.pack.section_count, 11u + 1 + 1 + 7 + 1);

    orvane_mushroom_rules mushroom{};
    ASSERT_EQ(parse_mushroom_rules(&u.pack, &mushroom), 1);
    EXPECT_EQ(mushroom.boost_ticks, 30);
    EXPECT_EQ(mushroom.single_actor_ticks, 40);
    EXPECT_EQ(mushroom.golden_actor_ticks, 600);
    EXPECT_EQ(mushroom.acceleration_units, 32);
    EXPECT_EQ(mushroom.max_speed_q16, 0x400000u);

    orvane_item_status_rules status{};
    ASSERT_EQ(parse_item_status_rules(&u.pack, &status), 1);
    EXPECT_EQ(status.star_player_ticks, 400);
    EXPECT_EQ(status.star_cpu_ticks, 150);
    EXPECT_EQ(status.lightning_ticks, 120);

    orvane_fantel_rules fantel{};
    ASSERT_EQ(parse_fantel_rules(&u.pack, &fantel), 1);
    EXPECT_EQ(fantel.invisibility_ticks, 120);
    EXPECT_EQ(fantel.lock_ticks, 60);
    EXPECT_EQ(fantel.orbit_ticks, 40);
    EXPECT_EQ(fantel.orbit_step, 512);
    EXPECT_EQ(fantel.bob_step, 256);
    EXPECT_EQ(fantel.repel_velocity_q16, 0x20000u);
    EXPECT_EQ(fantel.repel_gravity_q16, 0x1000u);

    orvane_green_shell_rules green{};
    ASSERT_EQ(parse_green_shell_rules(&u.pack, &green), 1);
    EXPECT_EQ(green.launch_speed_bonus, 0x200);
    EXPECT_EQ(green.max_speed, 8);
    EXPECT_EQ(green.collision_grace_ticks, 10);
    EXPECT_EQ(green.wall_contact_budget, 3);
    EXPECT_EQ(green.release_lock_ticks, 20);
    EXPECT_EQ(green.cpu_hold_ticks, 60);
    EXPECT_EQ(green.destruction_velocity_q16, 0x30000u);
    EXPECT_EQ(green.destruction_gravity_q16, 0x2000u);

    orvane_red_shell_rules red{};
    ASSERT_EQ(parse_red_shell_rules(&u.pack, &red), 1);
    const uint32_t red_expected[16] = {0x100, 6, 10, 32, 20, 60, 3, 4, 5, 16, 8, 30, 600, 40, 0x30000, 0x2000};
    const uint32_t red_got[16] = {red.launch_speed_bonus, red.max_launch_speed, red.collision_grace_ticks,
                                  red.route_budget, red.release_lock_ticks, red.cpu_hold_ticks, red.flight_speed_50,
                                  red.flight_speed_100, red.flight_speed_150, red.acceleration, red.deceleration,
                                  red.trap_arm_ticks, red.trap_lifetime_ticks, red.trap_lock_ticks,
                                  red.destruction_velocity_q16, red.destruction_gravity_q16};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(red_got[i], red_expected[i]) << i;

    orvane_banana_rules banana{};
    ASSERT_EQ(parse_banana_rules(&u.pack, &banana), 1);
    EXPECT_EQ(banana.throw_speed_q16, 0x80000u);
    EXPECT_EQ(banana.cpu_flight_ticks, 32u);
    EXPECT_EQ(banana.throw_velocity_q16, 0x10000u);
    EXPECT_EQ(banana.throw_gravity_q16, 0x800u);
    EXPECT_EQ(banana.collision_grace_ticks, 10u);
    EXPECT_EQ(banana.release_lock_ticks, 40u);
    EXPECT_EQ(banana.cpu_hold_ticks, 60u);
    EXPECT_EQ(banana.destruction_velocity_q16, 0x30000u);
    EXPECT_EQ(banana.destruction_gravity_q16, 0x2000u);

    orvane_shell_orbit_rules orbit{};
    ASSERT_EQ(parse_shell_orbit_rules(&u.pack, &orbit), 1);
    EXPECT_EQ(orbit.radius_multiplier, 12u);
    EXPECT_EQ(orbit.angle_step, 0x500u);
    EXPECT_EQ(orbit.animation_period, 8u);

    auto odds = std::make_unique<orvane_player_item_odds>();
    ASSERT_EQ(parse_player_item_odds(&u.pack, odds.get()), 1);
    EXPECT_EQ(odds->present, 1);
    // A table takes 16 slots, so 16 * 4 is the first slot of table 4. Slot 2 holds the terminator
    // with weight 255, and slot 3 behind it is padding with weight 0.
    EXPECT_EQ(odds->rows[16 * 4].item, 0x1004);
    EXPECT_EQ(odds->rows[16 * 4].weight, 50);
    EXPECT_EQ(odds->rows[16 * 4 + 2].weight, 255);
    EXPECT_EQ(odds->rows[16 * 4 + 3].weight, 0);
    orvane_asset_pack_section s{};
    ASSERT_EQ(orvane_asset_pack_find_section(&u.pack, 58, 3, &s), 0);
    EXPECT_EQ(s.size, 72u);

    orvane_gp_roulette_rules roulette{};
    ASSERT_EQ(parse_roulette_rules(&u.pack, &roulette), 1);
    EXPECT_EQ(roulette.item_codes[9], 0x1009);
    // The last of 27 durations: index 26 is the word at 0xEDA04 + 4 * 26 = 0xEDA6C, followed by
    // the terminator at 0xEDA70 that a later test damages.
    EXPECT_EQ(roulette.durations[26], 28);
    const uint16_t thresholds[8] = {2, 6, 12, 18, 24, 36, 50, 60};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(roulette.thresholds[i], thresholds[i]);
    EXPECT_EQ(roulette.values[15], 0x10Fu);
    const int8_t frames[14] = {0, 0, 1, -1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3};
    for (int i = 0; i < 14; ++i) EXPECT_EQ(roulette.lightning_frames[i], frames[i]) << i;

    orvane_gp_scoring scoring{};
    ASSERT_EQ(orvane_recovered_gp_scoring(&u.pack, &scoring), 1);
    EXPECT_EQ(scoring.points[0], 10);
    EXPECT_EQ(scoring.points[7], 0);
    EXPECT_EQ(scoring.retry_credits, 3);
    EXPECT_EQ(scoring.words[13], 130);
    EXPECT_EQ(scoring.words[22], 1200);

    auto race = std::make_unique<orvane_recovered_race>();
    const uint8_t* start = nullptr;
    const orvane_gp_finish_cirrel_rules* finish = nullptr;
    const uint16_t* intro = nullptr;
    ASSERT_EQ(parse_race_official(&u.pack, race.get(), &start, &finish, &intro), 1);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(static_cast<int32_t>(orvane_le32(start + 4 * 31)), 60);
    ASSERT_NE(finish, nullptr);
    EXPECT_EQ(finish->frame_count, 8);
    EXPECT_EQ(finish->enter_ticks, 20);
    EXPECT_EQ(finish->wave_ticks, 15);
    EXPECT_EQ(finish->leave_ticks, 15);
    // The last frame of the default script is bank 28 held for 5 ticks. The eight frames together
    // last as long as the three phases, 20 + 15 + 15 = 50 ticks.
    EXPECT_EQ(finish->frames[7].code, 28);
    EXPECT_EQ(finish->frames[7].ticks, 5);
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro[7], 8192);
}

// The planted values are 600 = 75 << 3 and 256 = 1 << 8. Smaller shifts, down to 0, must change
// the result and not be refused, so the importer has to decode the amount instead of matching a
// fixed instruction.
TEST(RulesTables, AnLslsOfAnyAmountIsUsed) {
    std::vector<uint8_t> bytes = planted();
    le_put16(bytes, 0x482CC, thumb_lsls(1, 2));  // golden actor ticks 75 << 2
    le_put16(bytes, 0x48A58, thumb_lsls(3, 0));  // bob step 1 << 0
    unit_run u;
    run_unit(bytes, u);
    ASSERT_EQ(u.status, 1) << u.message;
    orvane_mushroom_rules mushroom{};
    ASSERT_EQ(parse_mushroom_rules(&u.pack, &mushroom), 1);
    EXPECT_EQ(mushroom.golden_actor_ticks, 300);
    orvane_fantel_rules fantel{};
    ASSERT_EQ(parse_fantel_rules(&u.pack, &fantel), 1);
    EXPECT_EQ(fantel.bob_step, 1);
}

struct refusal {
    const char* name;
    patch_fn patch;
    const char* message;
};

TEST(RulesTables, ThumbFormsAndConsistencyChecksRefuseWithTheirLines) {
    // A changed register or opcode draws a form error, while a well-formed instruction with
    // another constant can draw a range or consistency error. The consistency cases change one of
    // several places that must agree. For example, LSLS with register 2 and shift 3 at 0x482CC
    // keeps the planted amount and is refused for its register alone.
    const refusal cases[] = {
        {"MOVS r1 for r0", half(0x3AABE, thumb_movs(1, 30)), "mushroom rules: unexpected Thumb immediate"},
        {"shift of another register", half(0x482CC, thumb_lsls(2, 3)), "mushroom rules: expected LSLS immediate"},
        {"LSLS with other source", half(0x38512, 0x0508), "mushroom rules: expected LSLS immediate"},
        {"counter not CMP", half(0x4814E, thumb_movs(0, 39)), "mushroom rules: expected actor counter comparison"},
        {"top speed", word(0x3851C, 0x7E00000), "mushroom rules: source values out of range"},
        {"acceleration low bits", half(0x38512, thumb_lsls(0, 14)), "mushroom rules: source values out of range"},
        {"status shift", half(0x483E6, 0x0080), "item status rules: expected LSLS r0,r0,1"},
        {"status durations", half(0x4847C, thumb_movs(0, 61)), "item status rules: invalid or unequal source duration"},
        {"status star", half(0x4860C, thumb_movs(1, 0)), "item status rules: invalid or unequal source duration"},
        {"status form", half(0x4860C, thumb_movs(0, 150)), "item status rules: unexpected Thumb immediate"},
        {"Fantel departure", half(0x48B4E, thumb_cmp(0, 40)), "Fantel rules: unequal approach and departure"},
        {"Fantel steps", half(0x48AD8, thumb_lsls(5, 9)), "Fantel rules: unequal orbit steps"},
        {"Fantel gravity", word(0x48C00, 0), "Fantel rules: source values out of range"},
        {"Fantel lock", half(0x48976, thumb_lsls(0, 12)), "Fantel rules: source values out of range"},
        {"Fantel form", half(0x486B8, thumb_cmp(0, 15)), "Fantel rules: unexpected Thumb immediate"},
        {"green cap", half(0x4688C, thumb_cmp(0, 8)), "green shell rules: speed cap mismatch"},
        {"green walls", half(0x468E4, thumb_movs(0, 8)), "green shell rules: source values out of range"},
        {"green form", half(0x44CDA, thumb_movs(0, 20)), "green shell rules: unexpected Thumb immediate"},
        {"green shift", half(0x46878, thumb_lsls(3, 9)), "green shell rules: expected LSLS immediate"},
        {"red cap", half(0x46ABC, thumb_cmp(0, 6)), "red shell rules: speed cap mismatch"},
        {"red release", half(0x45DC2, thumb_cmp(0, 21)), "red shell rules: release clocks differ"},
        {"red deadline", word(0x4649C, 600), "red shell rules: trap deadlines differ"},
        {"red form", half(0x44F02, thumb_subs(0, 16)), "red/Nettik shell rules: unexpected Thumb immediate"},
        {"red route", half(0x46802, thumb_movs(0, 0)), "red shell rules: source values out of range"},
        {"banana throw", half(0x47CAA, 0x0140), "banana rules: unequal player throw shifts"},
        {"banana flight", half(0x47D2E, 0x1180), "banana rules: unequal CPU flight divisors"},
        {"banana arcs", half(0x47D34, thumb_lsls(0, 15)), "banana rules: unequal throw arcs"},
        {"banana shift", half(0x47960, thumb_lsls(0, 16)), "banana rules: expected LSLS immediate"},
        {"orbit form", half(0x46F66, thumb_movs(1, 12)), "shell orbit: expected MOVS immediates"},
        {"orbit radius", half(0x46F66, thumb_movs(3, 13)), "shell orbit: inconsistent radius"},
        {"orbit angle", half(0x46E04, 0x1401), "shell orbit: unexpected angle expression"},
        {"orbit zero radius",
         [](auto& b) {
             // Both copies of the radius become 0. Changing one would draw the inconsistent radius
             // line, so the range check is reached here because they agree.
             le_put16(b, 0x46DFE, thumb_movs(1, 0));
             le_put16(b, 0x46F66, thumb_movs(3, 0));
         },
         "shell orbit: out of range"},
    };
    for (const refusal& c : cases) EXPECT_EQ(refusal_of(c.patch), c.message) << c.name;
}

TEST(RulesTables, OddsRoulettePointsAndWaitsRefuseWithTheirLines) {
    // Rewrites 16 item and weight slots from 0xED02C, 4 bytes per slot. The leading slots get a
    // valid item and weight 100, the next may be the terminator, and the rest are zero. With 3
    // pairs and a terminator, slots 0 to 2 are listed, slot 3 carries the terminator weight and
    // slots 4 to 15 are blank. With 16 pairs there is no room for a terminator.
    const auto odds_row = [](uint32_t pairs, bool terminated, uint32_t terminator_weight) {
        return [=](std::vector<uint8_t>& b) {
            for (uint32_t p = 0; p < 16; ++p) {
                const bool listed = p < pairs;
                const bool end = terminated && p == pairs;
                // The remainder keeps the codes within 0x1000 to 0x100C; 0x100D is refused, as a
                // case below shows, and would draw a different line from the one being tested.
                le_put16(b, 0xED02C + 4 * p, listed ? 0x1000 + p % 13 : 0);
                le_put16(b, 0xED02C + 4 * p + 2, listed ? 100 : end ? terminator_weight
                                                                    : 0);
            }
        };
    };
    // Several refusals sit just past an accepted value: a wait of 8193 against the planted 8192, a
    // terminator of 254 against 255, an award of 64 against 63, and item 0x100D against 0x100C.
    // Lightning and wait commands are 8 bytes, the command word first and its argument at +4,
    // which is why some patches add 4.
    const refusal cases[] = {
        {"sixteen pairs", odds_row(16, false, 0), "unterminated GP player roulette table"},
        {"terminator 254", odds_row(3, true, 254), "invalid GP player roulette terminator/total"},
        {"no entries", odds_row(0, true, 255), "invalid GP player roulette terminator/total"},
        {"item 0x100D", half(0xECE1C, 0x100D), "invalid GP player roulette item/weight"},
        {"weight 0", half(0xECE1E, 0), "invalid GP player roulette item/weight"},
        {"duration 0", word(0xEDA04 + 8, 0), "invalid roulette duration"},
        {"duration 32768", word(0xEDA6C, 32768), "invalid roulette duration"},
        {"roulette terminator", word(0xEDA70, 1), "invalid roulette terminator"},
        {"13 lightning frames", word(0xEDB14 + 8 * 20, 0x43), "invalid lightning frame count"},
        {"lightning duration", word(0xEDB14 + 8 * 1 + 4, 5), "invalid lightning frame duration"},
        {"lightning command", word(0xEDB14 + 8 * 8, 0x12), "unknown lightning command"},
        {"award 64", [](auto& b) { b[0xDB0A9 + 7] = 64; }, "GP finish award exceeds four-race byte score budget"},
        {"wait command", word(0xEF2C8, 0xF2), "invalid item art intro wait"},
        {"wait 8193", word(0xEFD7C + 4, 8193), "invalid item art intro wait"},
        {"wait 0", word(0xEF248 + 4, 0), "invalid item art intro wait"},
    };
    for (const refusal& c : cases) EXPECT_EQ(refusal_of(c.patch), c.message) << c.name;
    // Fifteen frames: a sixteenth F1 in place of the callback.
    const patch_fn fifteen = [](std::vector<uint8_t>& b) {
        le_put32(b, 0xEDB14 + 8 * 8, 0xF1);
        // The new frame gets 4 ticks so that the count, not its duration, is what gets refused.
        le_put32(b, 0xEDB14 + 8 * 8 + 4, 4);
    };
    EXPECT_EQ(refusal_of(fifteen), "invalid lightning frame count");
}

TEST(RulesTables, OddsOfFifteenPairsAndAwardOf63Pass) {
    std::vector<uint8_t> bytes = planted();
    // Fills slots 0 to 14 with pairs and puts the terminator in slot 15, the fullest table that
    // still has one. These bytes become table 10 of the pack, hence 16 * 10 below.
    for (uint32_t p = 0; p < 16; ++p) {
        le_put16(bytes, 0xED02C + 4 * p, p < 15 ? 0x1000 + p % 13 : 0);
        le_put16(bytes, 0xED02C + 4 * p + 2, p < 15 ? 100 : 255);
    }
    // Four races at 63 points make 252, which fits a byte; 64 would make 256.
    bytes[0xDB0A9] = 63;
    unit_run u;
    run_unit(bytes, u);
    ASSERT_EQ(u.status, 1) << u.message;
    auto odds = std::make_unique<orvane_player_item_odds>();
    ASSERT_EQ(parse_player_item_odds(&u.pack, odds.get()), 1);
    EXPECT_EQ(odds->rows[16 * 10 + 14].item, 0x1001);
    EXPECT_EQ(odds->rows[16 * 10 + 15].item, 0);
    EXPECT_EQ(odds->rows[16 * 10 + 15].weight, 255);
    orvane_gp_scoring scoring{};
    ASSERT_EQ(orvane_recovered_gp_scoring(&u.pack, &scoring), 1);
    EXPECT_EQ(scoring.points[0], 63);
}

// ---- The finish program ----

uint32_t cell(uint32_t j) { return cart_pointer(RULES_FINISH_CELLS + 0x40 * j); }

// Binds the eight banks (current bank 28 on cell list 7).
std::vector<script_command> banks() {
    // Yields 16 commands, two per bank: 0x11 selects a list and 0x41 names the bank that uses it,
    // so list 0 goes with bank 21 and list 7 with bank 28. Later tests insert at index 16, right
    // behind this block, and depend on that length.
    std::vector<script_command> s;
    for (uint32_t j = 0; j < 8; ++j) {
        s.push_back({0x11, cell(j)});
        s.push_back({0x41, 21 + j});
    }
    return s;
}

// The arguments are tick positions from the start, turned into holds by subtraction; they must not
// decrease, or the unsigned differences wrap. schedule(40, 100, 160) holds for 40, 60 and 60
// ticks. The result has 23 commands: 16 for the banks, then a callback and a hold for each of the
// three phases, then the 0x42 that ends the script.
std::vector<script_command> schedule(uint32_t p1, uint32_t p2, uint32_t total) {
    std::vector<script_command> s = banks();
    for (const script_command& c : std::vector<script_command>{{0x43, RULES_PHASE_0}, {0xF1, p1}, {0x43, RULES_PHASE_1}, {0xF1, p2 - p1}, {0x43, RULES_PHASE_2}, {0xF1, total - p2}, {0x42, 0}})
        s.push_back(c);
    return s;
}

struct program_run {
    int status = 0;
    std::string message;
    std::vector<uint8_t> record;
    uint64_t cells[8] = {};
};

// Plants the script in a private copy and condenses it. The record is copied out inside the
// callback, while the import that made the buffer is still running.
program_run run_program(const std::vector<script_command>& script) {
    std::vector<uint8_t> bytes = planted();
    rules_write_finish_script(bytes, script);
    program_run out;
    out.status = run_import(
        bytes,
        [&](ri_context* ctx) {
            const ri_buffer* r = ri_fe_finish_cirrel_program(ctx, out.cells);
            out.record.assign(r->data, r->data + r->length);
        },
        &out.message);
    return out;
}

// Builds the expected record: the tag FCR1, little-endian halfwords, four zero bytes, then 4 bytes
// per frame holding bank, zero and ticks. The head lists the frame count and the lengths of the
// three phases, so {1, 40, 60, 60} with one frame makes 4 + 8 + 4 + 4 = 20 bytes.
std::vector<uint8_t> record(std::initializer_list<uint16_t> head, std::initializer_list<std::pair<uint8_t, uint16_t>> frames) {
    std::vector<uint8_t> r = {'F', 'C', 'R', '1'};
    for (uint16_t h : head) le_append16(r, h);
    le_append32(r, 0);
    for (const auto& [bank, ticks] : frames) {
        r.push_back(bank);
        r.push_back(0);
        le_append16(r, ticks);
    }
    return r;
}

TEST(FinishProgram, CondensesHoldsIntoFramesAndPhases) {
    program_run p = run_program(schedule(40, 100, 160));
    ASSERT_EQ(p.status, 1) << p.message;
    // Bank 28 stays current from the bank block on, so the three holds merge into one frame of 160
    // ticks across the phase callbacks.
    EXPECT_EQ(p.record, record({1, 40, 60, 60}, {{28, 160}}));
    // The lists are reported as offsets into the image, not as the pointers the script uses.
    for (uint32_t j = 0; j < 8; ++j) EXPECT_EQ(p.cells[j], RULES_FINISH_CELLS + 0x40 * j);

    // 10 + 15 in one bank make one frame; a bank change starts another.
    std::vector<script_command> s = banks();
    for (const script_command& c : std::vector<script_command>{
             {0x43, RULES_PHASE_0}, {0xF1, 10}, {0xF1, 15}, {0x43, RULES_PHASE_1}, {0x11, cell(6)}, {0x41, 27}, {0xF1, 5}, {0x43, RULES_PHASE_2}, {0xF1, 5}, {0x42, 0}})
        s.push_back(c);
    p = run_program(s);
    ASSERT_EQ(p.status, 1) << p.message;
    // Phase 0 lasts 10 + 15 = 25. Bank 27 takes over in phase 1 and holds 5, then 5 more in phase
    // 2; a callback does not split a frame, so these join into 10.
    EXPECT_EQ(p.record, record({2, 25, 5, 5}, {{28, 25}, {27, 10}}));

    // Bank 23 named again for the same cell list.
    s = schedule(20, 30, 40);
    // Index 16 is after the bank block and before the first callback, so bank 23 replaces 28 as
    // the current one for the whole 40 ticks. Naming a bank twice is accepted here because the
    // list matches.
    s.insert(s.begin() + 16, {{0x11, cell(2)}, {0x41, 23}});
    p = run_program(s);
    EXPECT_EQ(p.status, 1) << p.message;
    EXPECT_EQ(p.record, record({1, 20, 10, 10}, {{23, 40}}));

    // The default planted script.
    p = run_program(rules_finish_script());
    ASSERT_EQ(p.status, 1) << p.message;
    EXPECT_EQ(p.record, record({8, 20, 15, 15}, {{21, 10}, {22, 10}, {23, 5}, {24, 5}, {25, 5}, {26, 5}, {27, 5}, {28, 5}}));
}

TEST(FinishProgram, ScheduleLimits) {
    // The first phase needs at least 20 ticks: 19 is refused and 20 passes.
    EXPECT_EQ(run_program(schedule(19, 30, 40)).message, "invalid finish Cirrel phase schedule");
    EXPECT_EQ(run_program(schedule(20, 30, 40)).status, 1);
    const auto tail = [](std::initializer_list<script_command> commands) {
        std::vector<script_command> s = banks();
        s.insert(s.end(), commands);
        return s;
    };
    // Phase 2 together with phase 1, and the script ending when phase 2 starts.
    EXPECT_EQ(run_program(tail({{0x43, RULES_PHASE_0}, {0xF1, 20}, {0x43, RULES_PHASE_1}, {0x43, RULES_PHASE_2}, {0xF1, 10}, {0x42, 0}}))
                  .message,
              "invalid finish Cirrel phase schedule");
    EXPECT_EQ(run_program(tail({{0x43, RULES_PHASE_0}, {0xF1, 20}, {0x43, RULES_PHASE_1}, {0xF1, 10}, {0x43, RULES_PHASE_2}, {0x42, 0}}))
                  .message,
              "invalid finish Cirrel phase schedule");
    // A missing phase.
    EXPECT_EQ(run_program(tail({{0x43, RULES_PHASE_0}, {0xF1, 20}, {0x43, RULES_PHASE_1}, {0xF1, 10}, {0x42, 0}}))
                  .message,
              "invalid finish Cirrel phase schedule");

    // 0x42 as the 128th command passes; 128 commands without it do not.
    std::vector<script_command> s = schedule(20, 30, 40);
    // Dropping the end command leaves 22, and 105 art callbacks pad the script to 127. One more
    // command then decides: 0x42 ends it at 128, while another callback reaches 128 with no end.
    s.pop_back();
    while (s.size() < 127) s.push_back({0xF4, 0x08050C45});
    std::vector<script_command> ended = s;
    ended.push_back({0x42, 0});
    EXPECT_EQ(run_program(ended).status, 1);
    s.push_back({0xF4, 0x0804FEA1});
    EXPECT_EQ(run_program(s).message, "invalid finish Cirrel phase schedule");
}

TEST(FinishProgram, EveryCheckRefusesWithItsLine) {
    // Inserts commands into an otherwise valid schedule. Index 0 is before a list or bank is
    // chosen, 16 is behind the bank block with list 7 and bank 28 current, and 17 is just after
    // the phase 0 callback.
    const auto with = [](size_t at, std::initializer_list<script_command> commands) {
        std::vector<script_command> s = schedule(20, 30, 40);
        s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), commands);
        return s;
    };
    struct script_case {
        const char* name;
        std::vector<script_command> script;
        const char* message;
    };
    std::vector<script_command> missing = schedule(20, 30, 40);
    // Commands 14 and 15 select list 7 and name bank 28. Without them bank 27 stays current, so
    // the holds remain valid and the missing bank is what gets reported.
    missing.erase(missing.begin() + 14, missing.begin() + 16);  // bank 28 never named
    std::vector<script_command> many = banks();
    many.push_back({0x43, RULES_PHASE_0});
    // Banks 21 and 22 alternate because equal neighbours would merge; thus 33 holds of one tick
    // make 33 frames.
    for (uint32_t f = 0; f < 33; ++f) {
        many.push_back({0x11, cell(f % 2)});
        many.push_back({0x41, 21 + f % 2});
        many.push_back({0xF1, 1});
    }
    // The cell addresses sit just outside a 4 MiB image mapped at 0x08000000, one below its start
    // and one at its end. The long hold is 65535 - 40 because the schedule adds 40 itself,
    // bringing the total to 65535. Bank 23 is refused at index 16 since list 7 is current there
    // and bank 23 belongs to list 2.
    const script_case cases[] = {
        {"cell outside", with(0, {{0x11, 0x08400000}}), "finish Cirrel cell outside ROM"},
        {"cell below", with(0, {{0x11, 0x07FFFFFF}}), "finish Cirrel cell outside ROM"},
        {"bank 29", with(16, {{0x41, 29}}), "invalid finish Cirrel art bank"},
        {"bank 23 on another list", with(16, {{0x41, 23}}), "invalid finish Cirrel art bank"},
        {"bank without list", with(0, {{0x41, 21}}), "invalid finish Cirrel art bank"},
        {"callback", with(16, {{0x43, 0x08050001}}), "invalid finish Cirrel callback"},
        {"duplicate callback", with(17, {{0x43, RULES_PHASE_0}}), "duplicate finish Cirrel callback"},
        {"hold 0", with(16, {{0xF1, 0}}), "invalid finish Cirrel hold"},
        {"hold without bank", {{0x43, RULES_PHASE_0}, {0xF1, 5}}, "invalid finish Cirrel hold"},
        {"hold to 65535", with(16, {{0xF1, 65535 - 40}}), "invalid finish Cirrel hold"},
        {"art callback", with(16, {{0xF4, 0x0804FEA3}}), "invalid finish Cirrel art callback"},
        {"command", with(16, {{0x12, 0}}), "unsupported finish Cirrel command"},
        {"missing bank", missing, "missing finish Cirrel art bank"},
        {"33 frames", many, "too many finish Cirrel frames"},
    };
    for (const script_case& c : cases) {
        const program_run p = run_program(c.script);
        EXPECT_EQ(p.status, 0) << c.name;
        EXPECT_EQ(p.message, c.message) << c.name;
    }
}

}  // namespace
