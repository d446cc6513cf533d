/*
 * Checks that a JSON document of overrides, applied to an opened base pack, gives rewritten copies
 * of the records it addresses, or a null result with one error line. The base pack is built in
 * memory from payloads whose bytes are predictable, such as speeds derived from their index and
 * images coloured after their own ID. A test applies a document, finds a rewritten section by kind
 * and ID, and compares words at fixed offsets. A section missing from the result means that the
 * record was not touched, and several tests rely on that. The fixture's pack must be open before a
 * document is applied; tests for older record versions open a pack of their own.
 */
#include "mod_loader/game_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "support/driver_payloads.h"
#include "support/effect_payloads.h"
#include "support/rules_payloads.h"

namespace {

// Lets the smart pointer release a result through the library's own free function, so a result
// goes away with the applied value that holds it.
struct result_free {
    void operator()(orvane_game_data* d) const { orvane_game_data_free(d); }
};
using result_ptr = std::unique_ptr<orvane_game_data, result_free>;

// A motion record whose class blocks hold known values: target speed byte i = 50 + i % 50, base
// speed 0x30000, terrain limits -1 for even i and 100 i for odd i.
std::vector<uint8_t> motion_payload() {
    std::vector<uint8_t> p = driver_motion_payload(8);
    for (int cls = 0; cls < 3; ++cls) {
        uint8_t* block = p.data() + 38108 + 452 * cls;
        // The speeds run from 50 to 99, so doubling them gives at most 198 and still fits a byte.
        // They fill bytes 128 to 287 of a class block.
        for (int i = 0; i < 160; ++i) block[128 + i] = static_cast<uint8_t>(50 + i % 50);
        orvane_put_le32(block + 416, 0x30000);
        // The even entries hold -1 so that a test can see this value pass through scaling
        // unchanged, while the odd ones hold 100 to 1500 and do scale.
        for (int i = 0; i < 16; ++i)
            orvane_put_le16(block + 420 + 2 * i, static_cast<uint16_t>(i % 2 == 0 ? -1 : 100 * i));
    }
    return p;
}

// Catalog 1: cup 0 holds courses 1..4, cup 1 courses 5..8, source header = 4 cup + slot.
std::vector<uint8_t> catalog_payload() {
    // An 8-byte head with the tag and the row count is followed by rows of 12 bytes. Row 5, for
    // example, holds course 6, cup 1, slot 1 and source header 5.
    std::vector<uint8_t> p(8 + 12 * 8, 0);
    std::memcpy(p.data(), "CAT1", 4);
    orvane_put_le32(p.data() + 4, 8);
    for (uint32_t i = 0; i < 8; ++i) {
        uint8_t* e = p.data() + 8 + 12 * i;
        orvane_put_le32(e, i + 1);
        e[4] = static_cast<uint8_t>(i / 4);
        e[5] = static_cast<uint8_t>(i % 4);
        orvane_put_le32(e + 8, i);
    }
    return p;
}

// Lets a test ask for an older material or scoring record while the rest of the pack stays the
// same.
struct base_options {
    uint32_t material_version = 16;
    uint32_t scoring_version = 3;
};

std::vector<raw_pack_entry> base_entries(const base_options& o = {}) {
    std::vector<raw_pack_entry> entries;
    // The shared scoring record is left out so that the one added below, in the requested version,
    // is the only 59/1 in the pack.
    for (raw_pack_entry& e : rules_shared_entries())
        if (e.kind != 59) entries.push_back(e);
    entries.push_back(rules_entry(59, 1, o.scoring_version, rules_gp_points_payload(o.scoring_version)));
    entries.push_back(rules_entry(6, 1, o.material_version, rules_material_payload(o.material_version)));
    entries.push_back(rules_entry(13, 1, 8, motion_payload()));
    entries.push_back(rules_entry(13, 2, 8, motion_payload()));
    entries.push_back(rules_entry(37, 1, 2, catalog_payload()));
    // Makes three images for each of the eight catalog places, filled with a colour that repeats
    // the image's own ID. Image 0x23405 is filled with 0xFF023405, so after a move the pixels
    // still tell where the image came from.
    for (uint32_t slot = 0; slot < 8; ++slot)
        for (uint32_t art : {0x23300u, 0x23400u, 0x23500u})
            entries.push_back(rules_entry(15, art + slot, 1, effect_direct_image_filled(4, 4, 0xFF000000u | art | slot)));
    // These two serve the text overrides: the first is a canvas that can be drawn on, and the
    // second is an indexed image, which the renderer refuses.
    entries.push_back(rules_entry(15, 0x30000, 1, effect_direct_image_filled(64, 16, 0xFF123456u)));
    entries.push_back(rules_entry(15, 0x30001, 1, effect_indexed_image(8, 8)));
    // The additions above are not in kind order, so the whole list is sorted by kind and then ID
    // before it is returned.
    std::sort(entries.begin(), entries.end(), [](const raw_pack_entry& a, const raw_pack_entry& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.content_id < b.content_id;
    });
    return entries;
}

struct applied {
    result_ptr data;
    std::string error;
};

// Wraps the JSON text as section 57/1 in version 1 and applies it to the pack. The error buffer
// starts as "x", so the check after a success proves that the call cleared it and did not merely
// leave it alone.
applied apply_doc(const std::string& json, const rules_pack& pack) {
    orvane_asset_pack_section s{};
    s.kind = 57;
    s.content_id = 1;
    s.version = 1;
    s.flags = 3;
    s.data = reinterpret_cast<const uint8_t*>(json.data());
    s.size = json.size();
    char error[ORVANE_GAME_DATA_ERROR_SIZE] = "x";
    applied out;
    out.data.reset(orvane_game_data_apply(&pack.view, &s, error));
    out.error = error;
    if (out.data != nullptr) {
        EXPECT_EQ(out.error, "");
    }
    return out;
}

// Searches the sections of a result, not those of the base pack, so null means that the document
// caused no copy of that record. The pointer refers to the result's own table and must not be used
// after the result is freed.
const orvane_asset_pack_section* find(const orvane_game_data* d, uint32_t kind, uint32_t id) {
    for (uint32_t i = 0; i < d->pack.section_count; ++i)
        if (d->sections[i].kind == kind && d->sections[i].content_id == id) return &d->sections[i];
    return nullptr;
}

class GameData : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(rules_pack_open(base_entries(), pack), 0); }
    rules_pack pack;
};

TEST_F(GameData, RefusesDocumentsWithOneLine) {
    // Ten entries of four bytes would fill the whole 40-byte battle table and leave no room for
    // the entry that closes it.
    const std::string ten = [] {
        std::string s;
        for (int i = 0; i < 10; ++i) s += std::string(i ? "," : "") + R"({"item":4096,"weight":1})";
        return s;
    }();
    // Empty lists and objects count as no override at all. Some rows go one step past a limit,
    // such as 201 percent, weights of 32767 + 1, or 64 points. The rows after the inner comment
    // are well formed and fail against the base pack: 99 names no record there, catalog 2 is
    // absent, text ID 196609 is 0x30001, the indexed image, and 196608 is 0x30000, whose 64 pixels
    // cannot hold 67 columns.
    const struct {
        std::string json, line;
    } cases[] = {
        {R"({"speed":1})", "data: unknown field"},
        {R"({"gp_rules":{"id":1,"retry_credits":1},"gp_rules":{"id":1,"retry_credits":1}})", "data: duplicate field"},
        {"{}", "data: no overrides requested"},
        {R"({"cpu_items":[],"engine_speed_percent":{},"cups":[]})", "data: no overrides requested"},
        {R"({"gp_rules":{"id":1,"retry_credits":1}} 1)", "data: trailing data"},
        {"[]", "data: expected object"},
        {R"({"gp_rules" 1})", "data: expected field and colon"},
        {R"({"gp_rules":{"id":1,"retry_credits":1} "x"})", "data: expected comma or brace"},
        {R"({"engine_speed_percent":{"75":100}})", "engine_speed_percent: unknown class"},
        {R"({"engine_speed_percent":{"50":100,"50":100}})", "engine_speed_percent: duplicate class"},
        {R"({"engine_speed_percent":{"50":201}})", "engine_speed_percent: expected integer25..200"},
        {R"({"banana_rules":{"id":1}})", "banana_rules: ID and at least one override required"},
        {R"({"banana_rules":{"id":2,"cpu_hold_ticks":5}})", "banana_rules.id: expected1"},
        {R"({"banana_rules":{"id":1,"throw_speed_q16":0}})", "banana_rules.throw_speed_q16: integer out of range"},
        {R"({"banana_rules":{"id":1,"spin":3}})", "banana_rules: unknown or duplicate field"},
        {R"({"shell_orbit_rules":{"id":1,"angle_step":0}})", "shell_orbit_rules.angle_step: positive integer out of range"},
        {R"({"shell_orbit_rules":{"id":1,"green_delays":[1,2]}})", "shell_orbit_rules.green_delays: expected three byte delays"},
        {R"({"shell_orbit_rules":{"id":1,"red_delays":[1,256,2]}})", "shell_orbit_rules.red_delays: expected byte delay0..255"},
        {R"({"item_status_rules":{"id":1,"lightning_ticks":47}})", "item_status_rules.lightning_ticks: integer out of range"},
        {R"({"battle_items":[[)" + ten + "],[],[]]}", "battle_items: too many entries or expected entry object"},
        {R"({"battle_items":[[{"item":4096,"weight":1}],[{"item":4096,"weight":1}]]})", "data: expected three balloon tables"},
        {R"({"battle_items":[[{"item":4109,"weight":1}],[],[]]})", "battle_items: expected ID4096..4108"},
        {R"({"battle_items":[[{"item":4096,"weight":32767},{"item":4097,"weight":1}],[],[]]})",
         "battle_items: missing field or total weight exceeds32767"},
        {R"({"gp_items":[{"id":12,"weights":[]}]})", "gp_items.id: expected1..11"},
        {R"({"gp_items":[{"id":1}]})", "gp_items: id and weights required"},
        {R"({"gp_items":[{"id":1,"weights":[{"item":4096,"weight":1}]},{"id":1,"weights":[{"item":4096,"weight":1}]}]})",
         "gp_items.id: duplicate table ID"},
        {R"({"cpu_items":[{"course":1,"engine":3,"variant":0,"driver_class":0,"items":[0,0,0,0,0,0,0,0]}]})",
         "cpu_items.engine: expected0..2"},
        {R"({"cpu_items":[{"course":1,"engine":0,"variant":0,"driver_class":0,"items":[0,0,0,0,0,0,0,4102]}]})",
         "cpu_items.items: expected0 or supported CPU item ID"},
        {R"({"cpu_items":[{"course":1,"engine":0,"variant":0,"driver_class":0,"items":[0,0,0,0,0,0,0,0,0]}]})",
         "cpu_items.items: expected eight rank items"},
        {R"({"cpu_items":[{"course":1,"engine":0}]})", "cpu_items: course, engine, variant, driver_class and items required"},
        {R"({"gp_points":{"id":1,"awards":[1,2,3,4,5,6,7,64]}})", "gp_points.awards: expected eight integers0..63"},
        {R"({"gp_rules":{"id":1,"retry_credits":4}})", "gp_rules.retry_credits: expected0..3"},
        {R"({"gp_rules":{"id":1}})", "gp_rules: id and retry_credits required"},
        {R"({"cups":[{"catalog":1,"cup":0,"courses":[1,2,3,3]}]})", "cups.courses: duplicate ID"},
        {R"({"cups":[{"catalog":3,"cup":0,"courses":[1,2,3,4]}]})", "cups.catalog: expected1 or2"},
        {R"({"cups":[{"catalog":1,"cup":0,"courses":[1,2,3,4]},{"catalog":1,"cup":0,"courses":[1,2,3,4]}]})",
         "cups: duplicate cup"},
        {R"({"strings":[{"id":1,"value":"lower"}]})", "strings.value: unsupported glyph, empty or longer than original label"},
        // Refusals found while rewriting the base records.
        {R"({"red_shell_rules":{"id":1,"release_lock_ticks":31}})",
         "red_shell_rules.release_lock_ticks: must not exceed trap_arm_ticks"},
        {R"({"banana_rules":{"id":1,"release_lock_ticks":32767}})", "banana_rules.release_lock_ticks: must clear before landing"},
        {R"({"cpu_items":[{"course":99,"engine":0,"variant":0,"driver_class":0,"items":[0,0,0,0,0,0,0,0]}]})",
         "cpu_items.course: base pack lacks a requested material record"},
        {R"({"kart_physics":[{"id":99,"brake":[0,0,0,0,0,0,0,0]}]})", "kart_physics.id: base pack lacks a requested motion record"},
        {R"({"cups":[{"catalog":2,"cup":0,"courses":[1,2,3,4]}]})", "data: base pack lacks a requested table"},
        {R"({"cups":[{"catalog":1,"cup":0,"courses":[1,2,3,9]}]})", "cups.courses: course ID is absent from the selected catalog"},
        {R"({"text":[{"id":196609,"value":"HI"}]})", "text.id: expected native frontend image v1"},
        {R"({"text":[{"id":5,"value":"HI"}]})", "text.id: frontend graphic ID absent"},
        {R"({"text":[{"id":196608,"value":"ABCDEFGHIJKLMNOPQ"}]})", "text.value: text does not fit image canvas"},
    };
    // One pack serves all the rows, so a refused document must not leave anything behind that
    // changes the answer to the next one.
    for (const auto& c : cases) {
        const applied a = apply_doc(c.json, pack);
        EXPECT_EQ(a.data, nullptr) << c.json;
        EXPECT_EQ(a.error, c.line) << c.json;
    }

    char error[ORVANE_GAME_DATA_ERROR_SIZE] = "x";
    // The same section is made wrong in two ways in turn, first by its ID and then by its version,
    // and each has its own message.
    orvane_asset_pack_section wrong{};
    wrong.kind = 57;
    wrong.content_id = 2;
    wrong.version = 1;
    wrong.data = reinterpret_cast<const uint8_t*>("{}");
    wrong.size = 2;
    EXPECT_EQ(orvane_game_data_apply(&pack.view, &wrong, error), nullptr);
    EXPECT_STREQ(error, "data: expected game-data JSON section ID1");
    wrong.content_id = 1;
    wrong.version = 2;
    EXPECT_EQ(orvane_game_data_apply(&pack.view, &wrong, error), nullptr);
    EXPECT_STREQ(error, "data: expected JSON v1 up to16384 bytes");
    // The section still has the wrong version here, yet the message is about the argument, so the
    // null check comes before the look at the section.
    EXPECT_EQ(orvane_game_data_apply(nullptr, &wrong, error), nullptr);
    EXPECT_STREQ(error, "data: invalid argument");
    // Without an error buffer the call must return null and not try to write a message.
    EXPECT_EQ(orvane_game_data_apply(&pack.view, &wrong, nullptr), nullptr);
    EXPECT_EQ(orvane_game_data_bytes(nullptr), 0u);
    orvane_game_data_free(nullptr);
}

TEST_F(GameData, EngineSpeedPercentScalesEveryMotionRecord) {
    const applied a = apply_doc(R"({"engine_speed_percent":{"100":200}})", pack);
    ASSERT_NE(a.data, nullptr) << a.error;
    // The document names a class and no record, so both motion records must be rewritten.
    for (uint32_t id : {1u, 2u}) {
        const orvane_asset_pack_section* m = find(a.data.get(), 13, id);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->flags & 2u, 2u);
        const uint8_t* c0 = m->data + 38108;
        const uint8_t* c1 = m->data + 38108 + 452;
        for (int i = 0; i < 160; ++i) {
            // The key "100" selects class block 1 and leaves block 0 as it was. At 200 percent a
            // speed of 57 becomes 114, the base speed 0x30000 becomes 0x60000, and terrain limit 3
            // goes from 300 to 600, while the -1 entries stay -1.
            EXPECT_EQ(c1[128 + i], 2 * (50 + i % 50));
            EXPECT_EQ(c0[128 + i], 50 + i % 50);
        }
        EXPECT_EQ(orvane_le32(c1 + 416), 0x60000u);
        EXPECT_EQ(orvane_le32(c0 + 416), 0x30000u);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(orvane_le16s(c1 + 420 + 2 * i), i % 2 == 0 ? -1 : 200 * i);
    }
    EXPECT_EQ(find(a.data.get(), 6, 1), nullptr);  // only addressed records are copied
    EXPECT_GT(orvane_game_data_bytes(a.data.get()), 2u * 39892);

    // A target speed byte of 128 doubled no longer fits a byte.
    std::vector<raw_pack_entry> entries = base_entries();
    // Changes target speed 7 of class 1 in the second record alone, from 57 to 128. Doubled it
    // would be 256, and this single byte makes the whole document fail although record 1 would
    // still scale.
    for (raw_pack_entry& e : entries)
        if (e.kind == 13 && e.content_id == 2) e.payload[38108 + 452 + 128 + 7] = 128;
    rules_pack high;
    ASSERT_EQ(rules_pack_open(entries, high), 0);
    EXPECT_EQ(apply_doc(R"({"engine_speed_percent":{"100":200}})", high).error,
              "engine_speed_percent: CPU target speed exceeds byte range");
}

TEST_F(GameData, RuleObjectsRewriteOnlyTheirFields) {
    const applied a = apply_doc(
        R"({"banana_rules":{"id":1,"collision_grace_ticks":0},"item_status_rules":{"lightning_ticks":48,"id":1},
            "shell_orbit_rules":{"id":1,"green_delays":[7,8,9]}})",
        pack);
    ASSERT_NE(a.data, nullptr) << a.error;
    const orvane_asset_pack_section* banana = find(a.data.get(), 65, 1);
    ASSERT_NE(banana, nullptr);
    const std::vector<uint32_t> base = rules_banana_fields();
    // The fields are words from byte 8 on. Field 4 is the one overridden, with 0 as a valid value,
    // and the other eight must equal the base.
    for (uint32_t f = 0; f < 9; ++f) EXPECT_EQ(orvane_le32(banana->data + 8 + 4 * f), f == 4 ? 0u : base[f]) << f;
    const orvane_asset_pack_section* status = find(a.data.get(), 61, 1);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(orvane_le32(status->data + 16), 48u);
    // Delays alone still rewrite the orbit record, unchanged, and every material's delays.
    const orvane_asset_pack_section* orbit = find(a.data.get(), 67, 1);
    ASSERT_NE(orbit, nullptr);
    EXPECT_EQ(orvane_le32(orbit->data + 8), 12u);
    const orvane_asset_pack_section* material = find(a.data.get(), 6, 1);
    ASSERT_NE(material, nullptr);
    // The three green delays are single bytes at 1464 to 1466 and the red ones start right behind
    // them, so 1467 shows whether the write ran too far.
    EXPECT_EQ(material->data[1464], 7);
    EXPECT_EQ(material->data[1466], 9);
    EXPECT_EQ(material->data[1467], 4);  // red delays unchanged
}

TEST_F(GameData, ItemTablesLandAtTheirOffsets) {
    const applied a = apply_doc(
        R"({"battle_items":[[{"item":4100,"weight":7}],[{"weight":3,"item":4101},{"item":4102,"weight":4}],
                            [{"item":4108,"weight":32767}]],
            "gp_items":[{"id":3,"weights":[{"item":4097,"weight":9}]}],
            "cpu_items":[{"course":1,"engine":2,"variant":1,"driver_class":5,"items":[0,4096,4097,4098,4099,4100,4103,4108]}]})",
        pack);
    ASSERT_NE(a.data, nullptr) << a.error;
    const orvane_asset_pack_section* m = find(a.data.get(), 6, 1);
    ASSERT_NE(m, nullptr);
    // Battle tables are 40 bytes apart from 3680 on, so this is the one for two balloons. Its two
    // entries take bytes 0 to 7, each an item followed by its weight whatever the order in the
    // JSON. Then comes a closing entry of item 0 and weight 255, and the next entry is zeroed.
    const uint8_t* t1 = m->data + 3680 + 40;
    EXPECT_EQ(orvane_le16(t1), 4101);
    EXPECT_EQ(orvane_le16(t1 + 2), 3);
    EXPECT_EQ(orvane_le16(t1 + 4), 4102);
    EXPECT_EQ(orvane_le16(t1 + 8), 0);
    EXPECT_EQ(orvane_le16(t1 + 10), 255);
    EXPECT_EQ(orvane_le16(t1 + 14), 0);
    // CPU items are indexed by engine, variant and driver class: 288 + 384 * 2 + 128 * 1 + 16 * 5
    // = 1264. Eight 16-bit items follow, one per rank, so byte 2 is the second and byte 14 the
    // last.
    const uint8_t* items = m->data + 288 + 384 * 2 + 128 * 1 + 16 * 5;
    EXPECT_EQ(orvane_le16(items + 2), 4096);
    EXPECT_EQ(orvane_le16(items + 14), 4108);
    const orvane_asset_pack_section* odds = find(a.data.get(), 58, 3);
    ASSERT_NE(odds, nullptr);
    // The odds table keeps its entries from byte 8 and is closed in the same way, with item 0 and
    // weight 255 after the last one given.
    EXPECT_EQ(orvane_le16(odds->data + 8), 4097);
    EXPECT_EQ(orvane_le16(odds->data + 10), 9);
    EXPECT_EQ(orvane_le16(odds->data + 12), 0);
    EXPECT_EQ(orvane_le16(odds->data + 14), 255);
    EXPECT_EQ(orvane_le16(odds->data + 18), 0);
    // Table 4 was not named in the document, so it is not copied.
    EXPECT_EQ(find(a.data.get(), 58, 4), nullptr);

    rules_pack old;
    // A version 12 material record cannot take battle items, and the refusal tells the user which
    // versions can.
    ASSERT_EQ(rules_pack_open(base_entries({.material_version = 12}), old), 0);
    EXPECT_EQ(apply_doc(R"({"battle_items":[[{"item":4100,"weight":7}],[{"item":4100,"weight":7}],[{"item":4100,"weight":7}]]})", old)
                  .error,
              "battle_items: reimport material v13..16");
}

TEST_F(GameData, ScoringRewritesAndUpgradesVersionOne) {
    rules_pack v1;
    ASSERT_EQ(rules_pack_open(base_entries({.scoring_version = 1}), v1), 0);
    const applied a = apply_doc(R"({"gp_rules":{"id":1,"retry_credits":3},"gp_points":{"id":1,"awards":[9,8,7,6,5,4,3,2]}})", v1);
    ASSERT_NE(a.data, nullptr) << a.error;
    const orvane_asset_pack_section* s = find(a.data.get(), 59, 1);
    ASSERT_NE(s, nullptr);
    // The result is a version 2 record of 20 bytes: the eight awards lie in bytes 8 to 15 and the
    // retry credits in the word at 16.
    EXPECT_EQ(s->version, 2u);
    EXPECT_EQ(s->size, 20u);
    EXPECT_EQ(orvane_le32(s->data + 16), 3u);
    EXPECT_EQ(s->data[8], 9);
    EXPECT_EQ(s->data[15], 2);

    // A version 3 record keeps its version and its 112 bytes when awards are replaced; the upgrade
    // concerns version 1.
    const applied b = apply_doc(R"({"gp_points":{"awards":[1,1,1,1,1,1,1,1],"id":1}})", pack);
    ASSERT_NE(b.data, nullptr) << b.error;
    EXPECT_EQ(find(b.data.get(), 59, 1)->version, 3u);
    EXPECT_EQ(find(b.data.get(), 59, 1)->size, 112u);
}

TEST_F(GameData, CupSwapsMoveTheirArt) {
    // Courses 1 and 5 trade places, which takes both cups in one document because each course may
    // stand in one place only.
    const applied a = apply_doc(
        R"({"cups":[{"catalog":1,"cup":0,"courses":[5,2,3,4]},{"catalog":1,"cup":1,"courses":[1,6,7,8]}]})", pack);
    ASSERT_NE(a.data, nullptr) << a.error;
    const orvane_asset_pack_section* cat = find(a.data.get(), 37, 1);
    ASSERT_NE(cat, nullptr);
    // Rows keep their cup and slot while the course in them changes: row 0 is still cup 0 but now
    // holds course 5. The source header moves with the course, so row 0 carries the 4 that course
    // 5 had.
    EXPECT_EQ(orvane_le32(cat->data + 8), 5u);  // cup 0 slot 0
    EXPECT_EQ(cat->data[12], 0);
    EXPECT_EQ(orvane_le32(cat->data + 8 + 12 * 4), 1u);  // cup 1 slot 0
    EXPECT_EQ(cat->data[12 + 12 * 4], 1);
    EXPECT_EQ(orvane_le32(cat->data + 8 + 8), 4u);  // course 1 keeps its source header
    for (uint32_t art : {0x23300u, 0x23400u, 0x23500u}) {
        // Image IDs follow the place, 4 * cup + slot, so course 1 in cup 1, slot 0 needs its art
        // at art + 4. Pixels start at byte 32, and the first one gives the ID that the image had
        // before the swap.
        const orvane_asset_pack_section* moved = find(a.data.get(), 15, art + 4);
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(orvane_le32(moved->data + 32), 0xFF000000u | art);  // course 1's art, slot 0 before
        const orvane_asset_pack_section* back = find(a.data.get(), 15, art);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(orvane_le32(back->data + 32), 0xFF000000u | art | 4);
    }
    // The course in slot 1 did not move, so its art is not copied.
    EXPECT_EQ(find(a.data.get(), 15, 0x23301), nullptr);

    // Updating cup 0 alone would leave course 5 in cup 1 as well, so the document is refused.
    EXPECT_EQ(apply_doc(R"({"cups":[{"catalog":1,"cup":0,"courses":[5,2,3,4]}]})", pack).error,
              "cups.courses: course repeated across cup slots; update both cups");
}

TEST_F(GameData, TextStringsAndKartPhysics) {
    // Combines four kinds of override in one document to show that they do not get in each other's
    // way and in which order they are applied.
    const applied a = apply_doc(
        R"({"text":[{"id":196608,"value":"HI","color_rgb":16711680}],"strings":[{"id":1,"value":"50X"}],
            "kart_physics":[{"id":2,"brake":[-1,-2,-3,-4,-5,-6,-7,-8],"engines":[{"id":1,"base_speed_q16":65536}]}],
            "engine_speed_percent":{"100":50}})",
        pack);
    ASSERT_NE(a.data, nullptr) << a.error;
    const orvane_asset_pack_section* image = find(a.data.get(), 15, 0x30000);
    ASSERT_NE(image, nullptr);
    uint32_t red = 0, clear = 0;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const uint32_t px = orvane_le32(image->data + 32 + 4 * (y * 64 + x));
            if (px == 0xFFFF0000u) {
                ++red;
                EXPECT_GE(x, 21u);
                EXPECT_LT(x, 21u + 21u);
                EXPECT_LT(y, 15u);
            } else {
                EXPECT_EQ(px, 0u);
                ++clear;
            }
        }
    EXPECT_EQ(red, 180u);
    EXPECT_EQ(orvane_le32(image->data + 32 + 4 * 21), 0xFFFF0000u);  // the top-left of "H" at x 21, y 0
    const orvane_asset_pack_section* label = find(a.data.get(), 66, 1);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->size, 12u);
    // The expected bytes are the tag, a word holding 3, the three characters and one zero that
    // pads the record to 12. The length 11 is passed because the text contains zero bytes, at
    // which a plain string constructor would stop. The literal is split before "50X" because its 5
    // and 0 would otherwise be read as part of the octal escape.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(label->data), 12), std::string("UIT1\3\0\0\0"
                                                                                       "50X",
                                                                                       11) +
                                                                               '\0');
    // Kart physics writes after the percentage, unscaled.
    const orvane_asset_pack_section* m2 = find(a.data.get(), 13, 2);
    ASSERT_NE(m2, nullptr);
    EXPECT_EQ(orvane_le16s(m2->data + 4260 + 14), -8);
    EXPECT_EQ(orvane_le32(m2->data + 38108 + 452 + 416), 65536u);
    // Record 1 has no physics override and shows the percentage alone: 0x30000 at 50 percent is
    // 0x18000.
    EXPECT_EQ(orvane_le32(find(a.data.get(), 13, 1)->data + 38108 + 452 + 416), 0x18000u);
}

}  // namespace
