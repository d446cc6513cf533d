/*
 * Checks the item rules (section kind 103), the kart profile (kind 102) and the table of item
 * codes used by 3D races. Payloads are built from the editor's template words, wrapped in a
 * section and opened; the validity cases then change the opened rules, while the refusal cases
 * change the raw bytes or the section version before opening. The item code tests need no payload.
 * One compares the lookup with the item row table it mirrors, and another with values written out
 * by hand, so a mistaken edit to the row table still shows up.
 */
#include "course3d_format/item_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "base/payload_bytes.h"
#include "course3d_format/editor_templates.h"
#include "course3d_format/kart_assets.h"
#include "support/le_bytes.h"

namespace {

// The four magic bytes and two words put the id at offset 12 and the template's tail at offset 16.
// The refusal cases patch fields by these byte offsets, so a change to the header here moves their
// targets.
std::vector<uint8_t> mir1_payload(uint32_t id) {
    std::vector<uint8_t> out = {'M', 'I', 'R', '1'};
    le_append32(out, 1);
    le_append32(out, 1396);
    le_append32(out, id);
    for (int32_t w : editor_items_tail) le_append32(out, static_cast<uint32_t>(w));
    return out;
}

// Same header layout as mir1_payload, with the id at offset 12 and the tail from 16, but the word
// after the magic is 2 and the section that carries it must have version 2.
std::vector<uint8_t> kph1_payload(uint32_t id) {
    std::vector<uint8_t> out = {'K', 'P', 'H', '1'};
    le_append32(out, 2);
    le_append32(out, 884);
    le_append32(out, id);
    for (int32_t w : editor_physics_tail) le_append32(out, static_cast<uint32_t>(w));
    return out;
}

// The section only points at p, so the vector must outlive it and must not be resized afterwards.
// Build the section after the last edit to the payload.
orvane_asset_pack_section section_of(uint32_t kind, uint32_t id, uint32_t version, const std::vector<uint8_t>& p) {
    return {kind, id, version, 3, 1, p.data(), p.size()};
}

// Uses EXPECT because ASSERT cannot return from a function with a result; if the open fails, the
// caller carries on with zeroed rules. The payload dies on return, so callers rely on the opened
// rules standing on their own.
orvane_mesh_item_rules template_rules() {
    const std::vector<uint8_t> p = mir1_payload(300);
    const orvane_asset_pack_section s = section_of(103, 300, 1, p);
    orvane_mesh_item_rules r{};
    EXPECT_EQ(orvane_mesh_item_rules_asset_open(&s, &r), 1);
    return r;
}

}  // namespace

TEST(ItemRules, WorkshopTemplatesLoadAndAreValid) {
    const orvane_mesh_item_rules r = template_rules();
    EXPECT_EQ(r.profile, 300u);
    EXPECT_EQ(r.revision, 2u);
    EXPECT_EQ(r.rules[ORVANE_MESH_ITEM_ACTOR_LIMIT], 64u);
    EXPECT_EQ(r.rules[ORVANE_MESH_ITEM_ITEM_RADIUS], 16384u);
    EXPECT_EQ(r.rules[ORVANE_MESH_ITEM_GRAVITY], 642253u);
    // 78643 is about 1.2 times 65536 and the star scale 68813 about 1.05 times. 65536 is the
    // lowest boost scale that the validity cases accept.
    EXPECT_EQ(r.rules[ORVANE_MESH_ITEM_BOOST_SPEED_SCALE], 78643u);
    EXPECT_EQ(r.rules[ORVANE_MESH_ITEM_STAR_SPEED_SCALE], 68813u);
    EXPECT_EQ(r.rules[ORVANE_MESH_ITEM_REAR_RANGE], 524288u);
    EXPECT_EQ(r.roulette_faces[0], 4096);
    // Face 9 is 4106, not 4096 + 9 = 4105: the faces are a list of codes and cannot be worked out
    // from their index.
    EXPECT_EQ(r.roulette_faces[9], 4106);
    EXPECT_EQ(r.roulette_steps[26], 2);
    // 2953216 = weight 45 << 16 | code 4096.
    EXPECT_EQ(r.player_odds[0][0].item, 4096);
    EXPECT_EQ(r.player_odds[0][0].weight, 45);
    EXPECT_EQ(r.cpu_odds[7][8].item, 4108);
    EXPECT_EQ(orvane_mesh_item_rules_valid(&r), 1);

    // The kart profile shares id 300 with the item rules but has its own section kind, so the two
    // do not clash.
    const std::vector<uint8_t> k = kph1_payload(300);
    const orvane_asset_pack_section ks = section_of(102, 300, 2, k);
    orvane_mesh_kart_profile profile{};
    ASSERT_EQ(orvane_mesh_kart_profile_asset_open(&ks, &profile), 1);
    EXPECT_EQ(profile.profile_id, 300u);
    EXPECT_EQ(profile.profile_tag, 10u);
    EXPECT_EQ(profile.ranges[0].minimum, 327680);
    EXPECT_EQ(profile.fixed[19], 65536);
}

// Each case changes one thing in valid rules, often on both sides of a limit: radius 3276 fails
// and 3277 passes. Limits between two fields are tested relative to the template, such as short
// reach set to reach + 1. A roulette face may be 4110, but an odds entry may not, so the two lists
// follow different rules for codes.
TEST(ItemRules, ValidityEdgeCases) {
    using edit = std::function<void(orvane_mesh_item_rules&)>;
    const struct {
        const char* name;
        // Takes the rules by reference and edits them in place; want is the verdict expected after
        // that edit.
        edit change;
        int want;
    } cases[] = {
        {"profile 0", [](auto& r) { r.profile = 0; }, 0},
        {"profile all ones", [](auto& r) { r.profile = 0xFFFFFFFF; }, 0},
        {"revision 0", [](auto& r) { r.revision = 0; }, 0},
        {"radius 3276", [](auto& r) { r.rules[ORVANE_MESH_ITEM_ITEM_RADIUS] = 3276; }, 0},
        {"radius 3277", [](auto& r) { r.rules[ORVANE_MESH_ITEM_ITEM_RADIUS] = 3277; }, 1},
        {"shrink 47", [](auto& r) { r.rules[ORVANE_MESH_ITEM_SHRINK_TICKS] = 47; }, 0},
        {"shrink 48", [](auto& r) { r.rules[ORVANE_MESH_ITEM_SHRINK_TICKS] = 48; }, 1},
        {"boost scale 0xFFFF", [](auto& r) { r.rules[ORVANE_MESH_ITEM_BOOST_SPEED_SCALE] = 0xFFFF; }, 0},
        {"boost scale 0x10000", [](auto& r) { r.rules[ORVANE_MESH_ITEM_BOOST_SPEED_SCALE] = 0x10000; }, 1},
        {"boost scale 0x40001", [](auto& r) { r.rules[ORVANE_MESH_ITEM_BOOST_SPEED_SCALE] = 0x40001; }, 0},
        {"short reach above reach", [](auto& r) { r.rules[ORVANE_MESH_ITEM_SUPPORT_REACH_SHORT] = r.rules[ORVANE_MESH_ITEM_SUPPORT_REACH] + 1; }, 0},
        {"cooldown above straight", [](auto& r) { r.rules[ORVANE_MESH_ITEM_USE_COOLDOWN] = r.rules[ORVANE_MESH_ITEM_STRAIGHT_TICKS] + 1; }, 0},
        {"short phase above long", [](auto& r) { r.rules[ORVANE_MESH_ITEM_SHORT_PHASE_TICKS] = 601; }, 0},
        {"face 4110", [](auto& r) { r.roulette_faces[3] = 4110; }, 1},
        {"face 4109", [](auto& r) { r.roulette_faces[3] = 4109; }, 0},
        {"step 0", [](auto& r) { r.roulette_steps[5] = 0; }, 0},
        {"step negative", [](auto& r) { r.roulette_steps[5] = -2; }, 0},
        {"odds code 4110", [](auto& r) { r.player_odds[2][0].item = 4110; }, 0},
        {"odds code 4109", [](auto& r) { r.cpu_odds[4][0].item = 4109; }, 0},
        {"empty table", [](auto& r) { for (auto& e : r.player_odds[1]) e = {0, 0}; }, 0},
        {"code after a gap",
         [](auto& r) {
             // Clearing the table first leaves entry 1 empty between two filled ones. Filled
             // entries must come first without a gap, so the code at entry 2 makes the table
             // invalid.
             for (auto& e : r.player_odds[0]) e = {0, 0};
             r.player_odds[0][0] = {4096, 10};
             r.player_odds[0][2] = {4098, 5};
         },
         0},
        {"repeated code",
         [](auto& r) {
             // The weights sum to only 15 and the entries have no gap, so the repeated 4096 is
             // what refuses the table.
             for (auto& e : r.player_odds[0]) e = {0, 0};
             r.player_odds[0][0] = {4096, 10};
             r.player_odds[0][1] = {4096, 5};
         },
         0},
        {"weights sum 65535",
         [](auto& r) {
             // 65000 + 535 = 65535, the largest total accepted for one table and the largest value
             // that fits in 16 bits.
             for (auto& e : r.player_odds[0]) e = {0, 0};
             r.player_odds[0][0] = {4096, 65000};
             r.player_odds[0][1] = {4097, 535};
         },
         1},
        {"weights sum 65536",
         [](auto& r) {
             // The same two codes with one more unit of weight: 65000 + 536 = 65536 is refused.
             for (auto& e : r.player_odds[0]) e = {0, 0};
             r.player_odds[0][0] = {4096, 65000};
             r.player_odds[0][1] = {4097, 536};
         },
         0},
        {"code 0 with a weight", [](auto& r) { r.player_odds[0][15] = {0, 1}; }, 0},
        {"zero weight", [](auto& r) { r.player_odds[0][0].weight = 0; }, 0},
        {"broken cpu table", [](auto& r) { r.cpu_odds[7][0] = {0, 0}; }, 0},
    };
    for (const auto& c : cases) {
        // Opened afresh for each case, so an edit cannot leak into the next one.
        orvane_mesh_item_rules r = template_rules();
        c.change(r);
        EXPECT_EQ(orvane_mesh_item_rules_valid(&r), c.want) << c.name;
    }
    EXPECT_EQ(orvane_mesh_item_rules_valid(nullptr), 0);
}

// An edit may change the payload bytes, the section version or both. The two kinds expect
// different versions: 1 for the item rules and 2 for the kart profile, so each is also tried with
// the other's version.
TEST(ItemRules, AssetOpenRefusals) {
    using edit = std::function<void(std::vector<uint8_t>&, uint32_t&)>;
    const struct {
        const char* name;
        edit change;
    } mir_cases[] = {
        {"version 2 section", [](auto&, uint32_t& v) { v = 2; }},
        {"parameter -1", [](auto& p, uint32_t&) { le_put32(p, 32 + 4 * 5, 0xFFFFFFFF); }},
        {"item word 0x10000", [](auto& p, uint32_t&) { le_put32(p, 224 + 4 * 20, 0x10000); }},
        {"id disagrees", [](auto& p, uint32_t&) { le_put32(p, 12, 7); }},
        {"parameter count", [](auto& p, uint32_t&) { le_put32(p, 20, 47); }},
        {"one byte short", [](auto& p, uint32_t&) { p.pop_back(); }},
    };
    for (const auto& c : mir_cases) {
        std::vector<uint8_t> p = mir1_payload(300);
        uint32_t version = 1;
        c.change(p, version);
        // Made after the edit, because the section copies the pointer and size: the case that
        // drops a byte would otherwise still carry the old size.
        const orvane_asset_pack_section s = section_of(103, 300, version, p);
        orvane_mesh_item_rules r{};
        // The payload carries id 300, so a 77 that survives shows that the refused open did not
        // write the profile.
        r.profile = 77;
        EXPECT_EQ(orvane_mesh_item_rules_asset_open(&s, &r), 0) << c.name;
        EXPECT_EQ(r.profile, 77u) << c.name;
    }
    const struct {
        const char* name;
        edit change;
    } kph_cases[] = {
        {"section version 1", [](auto&, uint32_t& v) { v = 1; }},
        {"content word 0", [](auto& p, uint32_t&) { le_put32(p, 16, 0); }},
        {"reserved word", [](auto& p, uint32_t&) { le_put32(p, 24, 1); }},
        {"pair out of bounds", [](auto& p, uint32_t&) { le_put32(p, 32, 0); }},
    };
    for (const auto& c : kph_cases) {
        std::vector<uint8_t> p = kph1_payload(300);
        uint32_t version = 2;
        c.change(p, version);
        const orvane_asset_pack_section s = section_of(102, 300, version, p);
        orvane_mesh_kart_profile profile{};
        EXPECT_EQ(orvane_mesh_kart_profile_asset_open(&s, &profile), 0) << c.name;
        // The profile started at zero and the payload says 300, so a zero here means the refused
        // open did not store the id.
        EXPECT_EQ(profile.profile_id, 0u) << c.name;
    }
    // Id 0 is refused before any search, even without a pack.
    orvane_mesh_kart_profile profile;
    // These outputs can stay uninitialised because the calls below must refuse, and nothing reads
    // them afterwards.
    orvane_mesh_kart_rules rules;
    orvane_mesh_item_rules items;
    orvane_asset_pack pack{};
    EXPECT_EQ(orvane_mesh_kart_profile_asset_load(&pack, 0, &profile), 0);
    EXPECT_EQ(orvane_mesh_kart_rules_asset_load(nullptr, 0, &rules), 0);
    EXPECT_EQ(orvane_mesh_item_rules_asset_load(&pack, 0, &items), 0);
}

TEST(ItemRules, CodeInfoReadsEveryRow) {
    // Every code from the first to the last row reads its row's 3D facts; outside them nothing is a
    // 3D item code and the output stays as it was.
    for (uint32_t code = ORVANE_ITEM_CODE_FIRST; code <= ORVANE_ITEM_CODE_LAST; ++code) {
        // The row pointer is used without a check, so the test needs a row for each code from
        // first to last, with no holes in the range.
        const orvane_item_row& row = *orvane_item_row_of(code);
        // Reduces a flag to 0 or 1 before narrowing it. Casting the masked bits straight to a byte
        // would lose a flag above bit 7, and a lower one would not equal the 0 or 1 stored in the
        // info.
        const auto has = [&](uint32_t flag) { return uint8_t((row.flags & flag) != 0); };
        orvane_mesh_item_code_info info{};
        ASSERT_EQ(orvane_mesh_item_code_info_of(uint16_t(code), &info), 1) << row.name;
        EXPECT_EQ(info.code, code);
        EXPECT_EQ(info.exists, has(ORVANE_ITEM_3D_EXISTS)) << row.name;
        EXPECT_EQ(info.held, has(ORVANE_ITEM_3D_HELD)) << row.name;
        EXPECT_EQ(info.face, has(ORVANE_ITEM_3D_FACE)) << row.name;
        EXPECT_EQ(info.drawn, has(ORVANE_ITEM_3D_DRAWN)) << row.name;
        EXPECT_EQ(info.reserved, has(ORVANE_ITEM_3D_RESERVED)) << row.name;
        EXPECT_EQ(info.use, row.rules_3d.use) << row.name;
        EXPECT_EQ(info.follow_up, row.rules_3d.follow_up) << row.name;
        EXPECT_EQ(info.actors, row.rules_3d.actors) << row.name;
        EXPECT_EQ(info.owner, row.rules_3d.owner) << row.name;
        EXPECT_EQ(info.status_type, row.rules_3d.status_type) << row.name;
        // The three short queries must agree with the full info, so callers may use either.
        EXPECT_EQ(orvane_mesh_item_code_held(uint16_t(code)), info.held) << row.name;
        EXPECT_EQ(orvane_mesh_item_code_face(uint16_t(code)), info.face) << row.name;
        EXPECT_EQ(orvane_mesh_item_code_drawn(uint16_t(code)), info.drawn) << row.name;
    }
    // Includes the codes directly before the first row and after the last, where an off-by-one in
    // the range check would show.
    const uint16_t outside[] = {0, 1, ORVANE_GP_ITEM_STOLEN, uint16_t(ORVANE_ITEM_CODE_FIRST - 1),
                                uint16_t(ORVANE_ITEM_CODE_LAST + 1), ORVANE_GP_ITEM_BATTLE_BASE};
    for (uint16_t code : outside) {
        orvane_mesh_item_code_info info{};
        // 77 must survive the failed lookup, and the short queries answer 0 for the same code
        // instead of reporting an error.
        info.code = 77;
        EXPECT_EQ(orvane_mesh_item_code_info_of(code, &info), 0) << code;
        EXPECT_EQ(info.code, 77) << code;
        EXPECT_EQ(orvane_mesh_item_code_held(code), 0) << code;
        EXPECT_EQ(orvane_mesh_item_code_face(code), 0) << code;
        EXPECT_EQ(orvane_mesh_item_code_drawn(code), 0) << code;
    }
    // A known code with no place to write the info is refused, not treated as a plain existence
    // test.
    EXPECT_EQ(orvane_mesh_item_code_info_of(ORVANE_GP_ITEM_GREEN_SHELL, nullptr), 0);
}

TEST(ItemRules, CodeTableOfTheThreeDRaces) {
    // The 3D item codes as the 3D races know them: held, roulette face, odds entry, what a use does
    // with the held code, the reserved flag of the use event, the follow-up, the actor places a use
    // needs (a Fantel's is one unless its user leads), who carries the use out and the status it
    // starts.
    constexpr uint8_t C = ORVANE_MESH_ITEM_USE_CONSUMED, B = ORVANE_MESH_ITEM_USE_BECOMES,
                      K = ORVANE_MESH_ITEM_USE_KEPT, X = ORVANE_MESH_ITEM_USE_REFUSED;
    // The letters only keep the rows below short. SW marks a use carried out by both the status
    // and the world side, as the Fantel's is.
    constexpr uint8_t W = ORVANE_MESH_ITEM_OWNER_WORLD, S = ORVANE_MESH_ITEM_OWNER_STATUS,
                      SW = ORVANE_MESH_ITEM_OWNER_STATUS_WORLD, OT = ORVANE_MESH_ITEM_OWNER_OTHERS,
                      NO = ORVANE_MESH_ITEM_OWNER_NONE;
    // This is the absent status, not the item code ORVANE_GP_ITEM_NONE, which has a row of its own
    // below.
    constexpr int8_t NONE = ORVANE_MESH_ITEM_ACTIVATE_NONE;
    const struct {
        uint16_t code;
        uint8_t held, face, drawn, use, reserved;
        // Nonzero only in rows whose use is B. A triple mushroom becomes a double, the double a
        // single, and the single is consumed, which gives three boosts from one item.
        uint16_t follow_up;
        // Counts the places a use takes: three for a triple shell or triple banana, five for a
        // bunch. Each world-owned row needs at least one, and the golden mushroom needs one
        // although the status side owns it.
        uint8_t actors, owner;
        int8_t status_type;
    } rows[] = {
        {ORVANE_GP_ITEM_GREEN_SHELL, 1, 1, 1, C, 0, 0, 1, W, NONE},
        {ORVANE_GP_ITEM_TRIPLE_GREEN, 1, 1, 1, C, 0, 0, 3, W, NONE},
        {ORVANE_GP_ITEM_RED_SHELL, 1, 1, 1, C, 0, 0, 1, W, NONE},
        {ORVANE_GP_ITEM_TRIPLE_RED, 1, 1, 1, C, 0, 0, 3, W, NONE},
        {ORVANE_GP_ITEM_NETTIK_SHELL, 1, 1, 1, C, 0, 0, 1, W, NONE},
        {ORVANE_GP_ITEM_BANANA, 1, 1, 1, C, 0, 0, 1, W, NONE},
        {ORVANE_GP_ITEM_RESERVED, 1, 1, 1, C, 1, 0, 0, NO, NONE},
        {ORVANE_GP_ITEM_MUSHROOM, 1, 1, 1, C, 0, 0, 0, S, ORVANE_MESH_ITEM_ACTIVATE_BOOST},
        {ORVANE_GP_ITEM_TRIPLE_MUSHROOM, 1, 1, 1, B, 0, ORVANE_GP_ITEM_DOUBLE_MUSHROOM, 0, S,
         ORVANE_MESH_ITEM_ACTIVATE_BOOST},
        {ORVANE_GP_ITEM_GOLDEN_MUSHROOM, 1, 1, 1, B, 0, ORVANE_GP_ITEM_GOLDEN_IN_USE, 1, S,
         ORVANE_MESH_ITEM_ACTIVATE_GOLDEN},
        {ORVANE_GP_ITEM_STAR, 1, 1, 1, C, 0, 0, 0, S, ORVANE_MESH_ITEM_ACTIVATE_STAR},
        {ORVANE_GP_ITEM_FANTEL, 1, 1, 1, C, 0, 0, 1, SW, ORVANE_MESH_ITEM_ACTIVATE_FANTEL},
        {ORVANE_GP_ITEM_LIGHTNING, 1, 1, 1, C, 0, 0, 0, OT, NONE},
        {ORVANE_GP_ITEM_NONE, 0, 0, 0, X, 0, 0, 0, NO, NONE},
        {ORVANE_GP_ITEM_GOLDEN_IN_USE, 1, 1, 0, K, 0, 0, 0, S, ORVANE_MESH_ITEM_ACTIVATE_GOLDEN_BOOST},
        {ORVANE_GP_ITEM_DOUBLE_MUSHROOM, 1, 1, 1, B, 0, ORVANE_GP_ITEM_MUSHROOM, 0, S, ORVANE_MESH_ITEM_ACTIVATE_BOOST},
        {ORVANE_GP_ITEM_FAKE_BOX, 1, 1, 1, C, 0, 0, 1, W, NONE},
        {ORVANE_GP_ITEM_WALKING_BOMB, 1, 1, 1, C, 0, 0, 1, W, NONE},
        {ORVANE_GP_ITEM_TRIPLE_BANANA, 1, 1, 1, C, 0, 0, 3, W, NONE},
        {ORVANE_GP_ITEM_RAMSHOT, 1, 1, 1, C, 0, 0, 0, S, ORVANE_MESH_ITEM_ACTIVATE_BULLET},
        {ORVANE_GP_ITEM_SQUID, 1, 1, 1, C, 0, 0, 0, OT, ORVANE_MESH_ITEM_ACTIVATE_INK},
        {ORVANE_GP_ITEM_BANANA_BUNCH, 1, 1, 1, C, 0, 0, 5, W, NONE},
    };
    for (const auto& r : rows) {
        orvane_mesh_item_code_info info{};
        // ORVANE_GP_ITEM_NONE is found as well and returns 1. It differs from a code outside the
        // table, which returns 0, and is told apart from real items by exists being 0.
        ASSERT_EQ(orvane_mesh_item_code_info_of(r.code, &info), 1) << r.code;
        EXPECT_EQ(info.exists, r.code == ORVANE_GP_ITEM_NONE ? 0 : 1) << r.code;
        EXPECT_EQ(info.held, r.held) << r.code;
        EXPECT_EQ(info.face, r.face) << r.code;
        // The golden mushroom in use is held and has a face but is never drawn: in this table it
        // is reached only as the follow-up of using a golden mushroom.
        EXPECT_EQ(info.drawn, r.drawn) << r.code;
        EXPECT_EQ(info.use, r.use) << r.code;
        EXPECT_EQ(info.reserved, r.reserved) << r.code;
        EXPECT_EQ(info.follow_up, r.follow_up) << r.code;
        EXPECT_EQ(info.actors, r.actors) << r.code;
        EXPECT_EQ(info.owner, r.owner) << r.code;
        EXPECT_EQ(info.status_type, r.status_type) << r.code;
    }
}
