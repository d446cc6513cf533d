#include "course3d_format/item_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "base/payload_bytes.h"
#include "course3d_format/editor_templates.h"
#include "course3d_format/kart_assets.h"
#include "support/le_bytes.h"

namespace {

std::vector<uint8_t> mir1_payload(uint32_t id) {
    std::vector<uint8_t> out = {'M', 'I', 'R', '1'};
    le_append32(out, 1);
    le_append32(out, 1396);
    le_append32(out, id);
    for (int32_t w : editor_items_tail) le_append32(out, static_cast<uint32_t>(w));
    return out;
}

std::vector<uint8_t> kph1_payload(uint32_t id) {
    std::vector<uint8_t> out = {'K', 'P', 'H', '1'};
    le_append32(out, 2);
    le_append32(out, 884);
    le_append32(out, id);
    for (int32_t w : editor_physics_tail) le_append32(out, static_cast<uint32_t>(w));
    return out;
}

orvane_asset_pack_section section_of(uint32_t kind, uint32_t id, uint32_t version, const std::vector<uint8_t>& p) {
    return {kind, id, version, 3, 1, p.data(), p.size()};
}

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
    EXPECT_EQ(r.rules[ORVANE_MESH_ITEM_BOOST_SPEED_SCALE], 78643u);
    EXPECT_EQ(r.rules[ORVANE_MESH_ITEM_STAR_SPEED_SCALE], 68813u);
    EXPECT_EQ(r.rules[ORVANE_MESH_ITEM_REAR_RANGE], 524288u);
    EXPECT_EQ(r.roulette_faces[0], 4096);
    EXPECT_EQ(r.roulette_faces[9], 4106);
    EXPECT_EQ(r.roulette_steps[26], 2);
    // 2953216 = weight 45 << 16 | code 4096.
    EXPECT_EQ(r.player_odds[0][0].item, 4096);
    EXPECT_EQ(r.player_odds[0][0].weight, 45);
    EXPECT_EQ(r.cpu_odds[7][8].item, 4108);
    EXPECT_EQ(orvane_mesh_item_rules_valid(&r), 1);

    const std::vector<uint8_t> k = kph1_payload(300);
    const orvane_asset_pack_section ks = section_of(102, 300, 2, k);
    orvane_mesh_kart_profile profile{};
    ASSERT_EQ(orvane_mesh_kart_profile_asset_open(&ks, &profile), 1);
    EXPECT_EQ(profile.profile_id, 300u);
    EXPECT_EQ(profile.profile_tag, 10u);
    EXPECT_EQ(profile.ranges[0].minimum, 327680);
    EXPECT_EQ(profile.fixed[19], 65536);
}

TEST(ItemRules, ValidityEdgeCases) {
    using edit = std::function<void(orvane_mesh_item_rules&)>;
    const struct {
        const char* name;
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
             for (auto& e : r.player_odds[0]) e = {0, 0};
             r.player_odds[0][0] = {4096, 10};
             r.player_odds[0][2] = {4098, 5};
         },
         0},
        {"repeated code",
         [](auto& r) {
             for (auto& e : r.player_odds[0]) e = {0, 0};
             r.player_odds[0][0] = {4096, 10};
             r.player_odds[0][1] = {4096, 5};
         },
         0},
        {"weights sum 65535",
         [](auto& r) {
             for (auto& e : r.player_odds[0]) e = {0, 0};
             r.player_odds[0][0] = {4096, 65000};
             r.player_odds[0][1] = {4097, 535};
         },
         1},
        {"weights sum 65536",
         [](auto& r) {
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
        orvane_mesh_item_rules r = template_rules();
        c.change(r);
        EXPECT_EQ(orvane_mesh_item_rules_valid(&r), c.want) << c.name;
    }
    EXPECT_EQ(orvane_mesh_item_rules_valid(nullptr), 0);
}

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
        const orvane_asset_pack_section s = section_of(103, 300, version, p);
        orvane_mesh_item_rules r{};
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
        EXPECT_EQ(profile.profile_id, 0u) << c.name;
    }
    // Id 0 is refused before any search, even without a pack.
    orvane_mesh_kart_profile profile;
    orvane_mesh_kart_rules rules;
    orvane_mesh_item_rules items;
    orvane_asset_pack pack{};
    EXPECT_EQ(orvane_mesh_kart_profile_asset_load(&pack, 0, &profile), 0);
    EXPECT_EQ(orvane_mesh_kart_rules_asset_load(nullptr, 0, &rules), 0);
    EXPECT_EQ(orvane_mesh_item_rules_asset_load(&pack, 0, &items), 0);
}

TEST(ItemRules, CodeTable) {
    // code, held, face, drawn, use (0 refused, 1 consumed, 2 becomes, 3 kept), reserved flag,
    // follow-up, actors, owner (0 none, 1 world, 2 status, 3 status and world, 4 others), status type.
    const struct {
        uint16_t code;
        uint8_t held, face, drawn, use, reserved;
        uint16_t follow_up;
        uint8_t actors, owner;
        int8_t status_type;
    } rows[] = {
        {4096, 1, 1, 1, 1, 0, 0, 1, 1, -1},
        {4097, 1, 1, 1, 1, 0, 0, 3, 1, -1},
        {4098, 1, 1, 1, 1, 0, 0, 1, 1, -1},
        {4099, 1, 1, 1, 1, 0, 0, 3, 1, -1},
        {4100, 1, 1, 1, 1, 0, 0, 1, 1, -1},
        {4101, 1, 1, 1, 1, 0, 0, 1, 1, -1},
        {4102, 1, 1, 1, 1, 1, 0, 0, 0, -1},
        {4103, 1, 1, 1, 1, 0, 0, 0, 2, 0},
        {4104, 1, 1, 1, 2, 0, 4111, 0, 2, 0},
        {4105, 1, 1, 1, 2, 0, 4110, 1, 2, 1},
        {4106, 1, 1, 1, 1, 0, 0, 0, 2, 3},
        {4107, 1, 1, 1, 1, 0, 0, 0, 3, 4},
        {4108, 1, 1, 1, 1, 0, 0, 0, 4, -1},
        {4109, 0, 0, 0, 0, 0, 0, 0, 0, -1},
        {4110, 1, 1, 0, 3, 0, 0, 0, 2, 2},
        {4111, 1, 1, 1, 2, 0, 4103, 0, 2, 0},
        {4112, 1, 1, 1, 1, 0, 0, 1, 1, -1},
        {4113, 1, 1, 1, 1, 0, 0, 1, 1, -1},
        {4114, 1, 1, 1, 1, 0, 0, 3, 1, -1},
        {4115, 1, 1, 1, 1, 0, 0, 0, 2, 8},
        {4116, 1, 1, 1, 1, 0, 0, 0, 4, 9},
        {4117, 1, 1, 1, 1, 0, 0, 5, 1, -1},
    };
    for (const auto& r : rows) {
        orvane_mesh_item_code_info info{};
        ASSERT_EQ(orvane_mesh_item_code_info_of(r.code, &info), 1) << r.code;
        EXPECT_EQ(info.code, r.code);
        EXPECT_EQ(info.exists, r.code == 4109 ? 0 : 1) << r.code;
        EXPECT_EQ(info.held, r.held) << r.code;
        EXPECT_EQ(info.face, r.face) << r.code;
        EXPECT_EQ(info.drawn, r.drawn) << r.code;
        EXPECT_EQ(info.use, r.use) << r.code;
        EXPECT_EQ(info.reserved, r.reserved) << r.code;
        EXPECT_EQ(info.follow_up, r.follow_up) << r.code;
        EXPECT_EQ(info.actors, r.actors) << r.code;
        EXPECT_EQ(info.owner, r.owner) << r.code;
        EXPECT_EQ(info.status_type, r.status_type) << r.code;
        EXPECT_EQ(orvane_mesh_item_code_held(r.code), r.held) << r.code;
        EXPECT_EQ(orvane_mesh_item_code_face(r.code), r.face) << r.code;
        EXPECT_EQ(orvane_mesh_item_code_drawn(r.code), r.drawn) << r.code;
    }
    // Outside the range nothing is a 3D item code and the output stays as it was.
    for (uint16_t code : {uint16_t{0}, uint16_t{1}, uint16_t{4095}, uint16_t{4118}, uint16_t{0x2000}}) {
        orvane_mesh_item_code_info info{};
        info.code = 77;
        EXPECT_EQ(orvane_mesh_item_code_info_of(code, &info), 0) << code;
        EXPECT_EQ(info.code, 77) << code;
        EXPECT_EQ(orvane_mesh_item_code_held(code) | orvane_mesh_item_code_face(code) | orvane_mesh_item_code_drawn(code),
                  0)
            << code;
    }
    EXPECT_EQ(orvane_mesh_item_code_info_of(4096, nullptr), 0);
}
