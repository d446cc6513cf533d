/*
 * Checks how a chosen source for drivers, items or courses replaces that category in the 2D and 3D
 * packs composed from mods. The fixture opens one base pack per domain and writes small mods into
 * a folder tree; a test loads some of them, hands its choices to the select call and reads the
 * packs back through section tags and binding rows. Loading comes first, because selection refuses
 * a mod that is not in the loaded set. Base and mods use different tags and mesh numbers, so what
 * is read back tells whose data won. The last test calls the compose step directly on hand-built
 * packs.
 */
#include "mod_loader/asset_sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "support/course3d_fixture.h"
#include "support/effect_payloads.h"
#include "support/mod_tree.h"
#include "support/model_payloads.h"
#include "support/raw_pack.h"
#include "support/rules_payloads.h"

namespace {

struct mods_free {
    void operator()(orvane_mods* m) const { orvane_mods_free(m); }
};
using mods_ptr = std::unique_ptr<orvane_mods, mods_free>;

// Orders entries by kind and then content ID before writing, so callers may list them in any
// order. The sort is stable: two entries with the same kind and ID keep the order they were given
// in.
std::vector<uint8_t> pack_of(std::vector<raw_pack_entry> entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const raw_pack_entry& a, const raw_pack_entry& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.content_id < b.content_id;
    });
    return raw_pack_write(entries);
}

// A section the pack opener need not know (not required, deterministic).
raw_pack_entry loose(uint32_t kind, uint32_t id, std::vector<uint8_t> payload) {
    return rules_entry(kind, id, 1, payload, 2);
}

// A table row whose word at `at` names another section.
std::vector<uint8_t> naming(const char* tag, uint32_t size, uint32_t at, uint32_t id) {
    // The payload starts as zeros, so an ID of 0 leaves the reference word blank. The caller must
    // keep at + 4 within size: naming("MDRV", 32, 28, 70) puts 70 into bytes 28 to 31, the last
    // word of the row.
    std::vector<uint8_t> p(size, 0);
    std::memcpy(p.data(), tag, 4);
    orvane_put_le32(p.data() + at, id);
    return p;
}

// Decodes the binding rows of the kind 98 entries so that a test can add rows and encode them
// again. The row count is the word at byte 4 and rows of 44 bytes follow from byte 8, so row 2
// starts at 96. The first five words are kept and the other 24 bytes of a row are dropped.
std::vector<model_binding_row> rows_of(const std::vector<raw_pack_entry>& entries) {
    std::vector<model_binding_row> rows;
    for (const raw_pack_entry& e : entries) {
        if (e.kind != 98) continue;
        for (uint32_t i = 0; i < orvane_le32(e.payload.data() + 4); ++i) {
            const uint8_t* r = e.payload.data() + 8 + 44 * i;
            rows.push_back({orvane_le32(r), orvane_le32(r + 4), orvane_le32(r + 8), orvane_le32(r + 12), orvane_le32(r + 16)});
        }
    }
    return rows;
}

// Keeps the buffer beside the view opened over it, so that both live as long as the fixture.
struct opened {
    std::vector<uint8_t> bytes;
    orvane_asset_pack view{};
};

// Registry rows of a view as (kind, target, mesh).
std::vector<std::array<uint32_t, 3>> registry(const orvane_asset_pack* view) {
    std::vector<std::array<uint32_t, 3>> out;
    orvane_asset_pack_section s{};
    // A view without a registry gives an empty list, so a later row check reports the row as
    // absent instead of reading an empty section.
    if (orvane_asset_pack_find_section(view, 98, 1, &s) != 0) return out;
    for (uint32_t i = 0; i < orvane_le32(s.data + 4); ++i) {
        const uint8_t* r = s.data + 8 + 44 * i;
        out.push_back({orvane_le32(r), orvane_le32(r + 4), orvane_le32(r + 16)});
    }
    // Sorted so that a comparison does not depend on the order in which composition wrote the
    // rows.
    std::sort(out.begin(), out.end());
    return out;
}

bool holds_row(const orvane_asset_pack* view, uint32_t kind, uint32_t target, uint32_t mesh) {
    const auto rows = registry(view);
    return std::find(rows.begin(), rows.end(), std::array<uint32_t, 3>{kind, target, mesh}) != rows.end();
}

// Returns the first four payload bytes, or an empty string when the section is absent, which lets
// one comparison check both presence and origin. The section must hold at least four bytes.
std::string tag_of(const orvane_asset_pack* view, uint32_t kind, uint32_t id) {
    orvane_asset_pack_section s{};
    if (orvane_asset_pack_find_section(view, kind, id, &s) != 0) return "";
    return std::string(reinterpret_cast<const char*>(s.data), 4);
}

class AssetSources : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<raw_pack_entry> two = rules_shared_entries();
        b2.bytes = pack_of(two);
        ASSERT_EQ(orvane_asset_pack_open(b2.bytes.data(), b2.bytes.size(), &b2.view), 0);

        // The 3D base: the fixture ring, base driver tables and a registry with one driver row
        // (target 1) and one course row (target 9) beside the fixture's own rows.
        std::vector<raw_pack_entry> three = course3d_fixture_entries();
        // The fixture's rows are taken out before its registry entry is erased, then written back
        // with the two new ones in a single section 98/1. Erasing first would lose them, and
        // keeping the old entry would leave a second registry beside the new one.
        std::vector<model_binding_row> rows = rows_of(three);
        three.erase(std::remove_if(three.begin(), three.end(), [](const raw_pack_entry& e) { return e.kind == 98; }),
                    three.end());
        rows.push_back({1, 1, 0, 0, 50});
        rows.push_back({2, 9, 0, 0, 51});
        three.push_back(rules_entry(98, 1, 1, bnd1_payload(rows)));
        // The base tables carry tags that start with B and the mod's tables tags that start with
        // M. The base has no second row in 110 or 111, so a row 2 seen later can only come from
        // the mod.
        three.push_back(loose(110, 1, naming("BDRV", 32, 28, 0)));
        three.push_back(loose(111, 1, naming("BKRT", 16, 12, 0)));
        three.push_back(loose(113, 1, naming("BEXT", 8, 4, 0)));
        b3.bytes = pack_of(three);
        ASSERT_EQ(orvane_asset_pack_open(b3.bytes.data(), b3.bytes.size(), &b3.view), 0);

        // "drv": 3D driver tables with their kart mesh, materials and a driver binding row.
        mod("drv", {loose(110, 1, naming("MDRV", 32, 28, 70)), loose(110, 2, naming("MDR2", 32, 28, 0)), loose(111, 2, naming("MKRT", 16, 12, 60)), loose(113, 1, naming("MEXT", 8, 4, 0)), rules_entry(97, 70, 1, mtl1_payload(0xFF0000FF, 0, {})), rules_entry(96, 60, 1, msh1_unit_cube(71)), rules_entry(97, 71, 1, mtl1_payload(0x00FF00FF, 0, {})), rules_entry(98, 1, 2, bnd1_payload({{1, 5, 0, 0, 60}}))},
            R"(,"targets":["3d"])");
        // Two course mods, each with its own course art and course binding row.
        for (const char* id : {"a", "b"}) {
            // The two mods bind the same course target 9, to mesh 81 for "a" and 80 for "b", while
            // the base binds it to 51. The materials follow as 90 + mesh, 171 and 170, so the mods
            // share no mesh or material ID.
            const uint32_t mesh = id[0] == 'a' ? 81 : 80;
            mod(id, {loose(28, 1, naming(id[0] == 'a' ? "CRSA" : "CRSB", 8, 4, 0)), rules_entry(96, mesh, 1, msh1_unit_cube(90 + mesh)), rules_entry(97, 90 + mesh, 1, mtl1_payload(0xFFFFFFFF, 0, {})), rules_entry(98, 1, 2, bnd1_payload({{2, 9, 0, 0, mesh}}))},
                R"(,"targets":["2d","3d"])");
        }
        mod("flat", {rules_entry(15, 0x30000, 1, effect_direct_image_filled(2, 2, 1))});
    }

    // Writes a mod folder with its manifest and packed content. The extra text is pasted into the
    // manifest's JSON, so it has to begin with a comma.
    void mod(const std::string& id, const std::vector<raw_pack_entry>& entries, const std::string& extra = "") {
        tree.folder_mod(id, mod_manifest_text(id, extra));
        tree.file(id + "/content.pack", pack_of(entries));
    }

    // Loads the named mods in the given order over both base packs. The loader takes fixed rows of
    // 64 characters, so each ID is copied into a zeroed array, and the arrays lie end to end in
    // the vector. Standard output is captured around the call to keep the test log quiet. A failed
    // load is recorded but still returns null, so a caller should assert on the result before
    // using it.
    mods_ptr load(std::initializer_list<const char*> ids) {
        std::vector<std::array<char, 64>> rows;
        for (const char* id : ids) {
            std::array<char, 64> r{};
            std::snprintf(r.data(), r.size(), "%s", id);
            rows.push_back(r);
        }
        orvane_mods_report report{};
        testing::internal::CaptureStdout();
        mods_ptr m(orvane_mods_load_domains_strict(&b2.view, &b3.view, tree.root.c_str(),
                                                   reinterpret_cast<const char(*)[64]>(rows.data()), rows.size(), &report));
        testing::internal::GetCapturedStdout();
        EXPECT_NE(m, nullptr) << report.first_message;
        return m;
    }

    // Puts the three choices in the slots the selector expects: 0 drivers, 1 items, 2 courses. The
    // result is 1 on success and 0 on refusal. The message starts as "x", so a test that expects
    // an empty line after success also proves that the call cleared it.
    int select(orvane_mods* m, const char* drivers, const char* items, const char* courses, std::string* line) {
        orvane_asset_source_ids ids{};
        std::snprintf(ids.ids[0], 64, "%s", drivers);
        std::snprintf(ids.ids[1], 64, "%s", items);
        std::snprintf(ids.ids[2], 64, "%s", courses);
        char message[256] = "x";
        const int r = orvane_mods_select_assets(m, &b2.view, &b3.view, &ids, message, sizeof message);
        *line = message;
        return r;
    }

    opened b2, b3;
    mod_tree tree;
};

TEST_F(AssetSources, ChoicesAreCheckedFirst) {
    std::string line;
    mods_ptr none = load({});
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(select(none.get(), "", "", "", &line), 1);
    EXPECT_EQ(line, "");
    EXPECT_EQ(select(none.get(), "drv", "", "", &line), 0);
    EXPECT_EQ(line, "Asset source drv must be enabled");
    EXPECT_EQ(select(none.get(), "", "Not An Id", "", &line), 0);
    EXPECT_EQ(line, "Invalid asset source ID");
    // Mod "b" exists in the folder tree but is not among the loaded IDs, and that alone is enough
    // for a refusal.
    mods_ptr some = load({"a"});
    ASSERT_NE(some, nullptr);
    EXPECT_EQ(select(some.get(), "", "", "b", &line), 0);
    EXPECT_EQ(line, "Asset source b must be enabled");
}

TEST_F(AssetSources, DriversFromBaseRestoresTheBaseTables) {
    mods_ptr m = load({"drv"});
    ASSERT_NE(m, nullptr);
    const orvane_asset_pack* v3 = orvane_mods_pack_3d(m.get());
    ASSERT_EQ(tag_of(v3, 110, 1), "MDRV");
    ASSERT_TRUE(holds_row(v3, 1, 5, 60));
    std::string line;
    ASSERT_EQ(select(m.get(), "@base", "", "", &line), 1) << line;
    // The view is fetched again after the selection, so the checks read the pack as it now stands
    // and not a pointer taken before the change.
    v3 = orvane_mods_pack_3d(m.get());
    EXPECT_EQ(tag_of(v3, 110, 1), "BDRV");
    EXPECT_EQ(tag_of(v3, 110, 2), "");
    EXPECT_EQ(tag_of(v3, 111, 1), "BKRT");
    EXPECT_EQ(tag_of(v3, 111, 2), "");
    EXPECT_EQ(tag_of(v3, 113, 1), "BEXT");
    // The mod's row for target 5 leaves with its tables, while the base driver row and the course
    // row stay. Replacing one category must not disturb the rows of another.
    EXPECT_FALSE(holds_row(v3, 1, 5, 60));
    EXPECT_TRUE(holds_row(v3, 1, 1, 50));
    EXPECT_TRUE(holds_row(v3, 2, 9, 51));
    orvane_asset_pack_section s{};
    ASSERT_EQ(orvane_asset_pack_find_section(v3, 98, 1, &s), 0);
    EXPECT_EQ(s.flags, 2u);

    // A mod chosen for drivers brings its kart mesh and the materials named along the way.
    mods_ptr chosen = load({"drv"});
    ASSERT_EQ(select(chosen.get(), "drv", "", "", &line), 1) << line;
    // Mesh 60 is reached from the kart table, material 70 from the driver table and material 71
    // from the mesh, so this covers references one and two steps away.
    for (auto [kind, id] : {std::pair{96u, 60u}, {97u, 70u}, {97u, 71u}})
        EXPECT_NE(tag_of(orvane_mods_pack_3d(chosen.get()), kind, id), "") << kind << "/" << id;
}

TEST_F(AssetSources, CoursesFromAnEarlierModAndNoOps) {
    // With "b" loaded before "a", the later mod wins and course section 28/1 starts as CRSA.
    // Choosing "b" must then bring back content that had been overridden.
    mods_ptr m = load({"b", "a"});
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(tag_of(orvane_mods_pack_3d(m.get()), 28, 1), "CRSA");
    uint8_t before2[32], before3[32];
    std::memcpy(before2, orvane_mods_pack(m.get())->deterministic_sha256, 32);
    std::memcpy(before3, orvane_mods_pack_3d(m.get())->deterministic_sha256, 32);
    std::string line;
    ASSERT_EQ(select(m.get(), "", "", "b", &line), 1) << line;
    for (const orvane_asset_pack* v : {orvane_mods_pack(m.get()), orvane_mods_pack_3d(m.get())}) {
        EXPECT_EQ(tag_of(v, 28, 1), "CRSB");
        EXPECT_TRUE(holds_row(v, 2, 9, 80));
        EXPECT_FALSE(holds_row(v, 2, 9, 81));
        EXPECT_EQ(tag_of(v, 96, 80), "MSH1");
    }
    EXPECT_NE(std::memcmp(before3, orvane_mods_pack_3d(m.get())->deterministic_sha256, 32), 0);
    EXPECT_NE(std::memcmp(before2, orvane_mods_pack(m.get())->deterministic_sha256, 32), 0);

    // Choosing what is already there changes nothing, digests included; a 2D-only mod chosen
    // for courses has nothing for the 3D pass.
    mods_ptr flat = load({"flat"});
    std::memcpy(before2, orvane_mods_pack(flat.get())->deterministic_sha256, 32);
    std::memcpy(before3, orvane_mods_pack_3d(flat.get())->deterministic_sha256, 32);
    // Two selections run before the digests are compared, so neither of them may alter either
    // pack.
    ASSERT_EQ(select(flat.get(), "", "@base", "flat", &line), 1) << line;
    ASSERT_EQ(select(flat.get(), "", "", "@base", &line), 1) << line;
    EXPECT_EQ(std::memcmp(before2, orvane_mods_pack(flat.get())->deterministic_sha256, 32), 0);
    EXPECT_EQ(std::memcmp(before3, orvane_mods_pack_3d(flat.get())->deterministic_sha256, 32), 0);
}

// Finds the registry limit from both sides. The 250 course rows and 7 driver rows share no kind
// and target pair, so none merge: 257 rows are refused, and with one driver row fewer the 256 fit.
TEST(AssetSourcesCompose, RegistryOverCapacityFails) {
    std::vector<model_binding_row> many, extra;
    for (uint32_t t = 0; t < 250; ++t) many.push_back({2, t, 0, 0, 0});
    for (uint32_t t = 0; t < 7; ++t) extra.push_back({1, 1000 + t, 0, 0, 0});
    const std::vector<uint8_t> r1 = bnd1_payload(many), r2 = bnd1_payload(extra);
    orvane_asset_pack_section s1{98, 1, 1, 2, 1, r1.data(), r1.size()}, s2{98, 1, 1, 2, 1, r2.data(), r2.size()};
    orvane_asset_pack composed{}, drivers{};
    composed.sections = &s1;
    composed.section_count = 1;
    drivers.sections = &s2;
    drivers.section_count = 1;
    std::vector<orvane_asset_pack_section> table(16);
    orvane_model_bindings_overlay slot{};
    orvane_asset_pack out{};
    char message[256] = "";
    const orvane_asset_pack* sources[3] = {&drivers, nullptr, nullptr};
    EXPECT_EQ(orvane_asset_sources_compose(&composed, sources, 0, table.data(), 16, &slot, &out, message, sizeof message), 0);
    EXPECT_STREQ(message, "asset sources: invalid registry or section capacity");
    extra.pop_back();
    const std::vector<uint8_t> r3 = bnd1_payload(extra);
    // The driver pack points at s2, so changing s2 is enough for the next call to see the shorter
    // registry.
    s2.data = r3.data();
    s2.size = r3.size();
    EXPECT_EQ(orvane_asset_sources_compose(&composed, sources, 0, table.data(), 16, &slot, &out, message, sizeof message), 1)
        << message;
    EXPECT_EQ(registry(&out).size(), 256u);
    // The overlay is closed only after the composed registry has been read.
    orvane_model_bindings_overlay_close(&slot);

    // Availability: sections of the category, or binding rows of its kind; items by sections only.
    EXPECT_EQ(orvane_asset_source_available(&composed, ORVANE_ASSET_SOURCE_COURSES), 1);
    EXPECT_EQ(orvane_asset_source_available(&composed, ORVANE_ASSET_SOURCE_DRIVERS), 0);
    EXPECT_EQ(orvane_asset_source_available(&drivers, ORVANE_ASSET_SOURCE_DRIVERS), 1);
    EXPECT_EQ(orvane_asset_source_available(&drivers, ORVANE_ASSET_SOURCE_ITEMS), 0);
}

}  // namespace
