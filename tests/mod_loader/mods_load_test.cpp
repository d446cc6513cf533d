/*
 * Builds small asset packs, writes them into a test tree as mod folders or ZIPs, loads them over a
 * 2D and a 3D base, and checks the composed views, identities, reports and console text. Fixture
 * cases share one path: SetUp opens fresh bases, pack_mod or the tree writes the mods, load runs
 * the loader with both streams captured, and the returned outcome is examined. Mod files must
 * therefore be on disk before load is called. The ModLayers cases skip the disk and call the
 * projection and overlay functions directly on section tables built by hand. Opened views depend
 * on byte buffers held beside them, so those buffers must outlive each use of the view.
 */
#include "mod_loader/mods_load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "base/sha.h"
#include "support/course3d_fixture.h"
#include "support/driver_payloads.h"
#include "support/effect_payloads.h"
#include "support/mod_tree.h"
#include "support/model_payloads.h"
#include "support/raw_pack.h"
#include "support/rules_payloads.h"
#include "support/zip_writer.h"

namespace {

// Lets unique_ptr release a loaded set through the loader's own free function, also when an ASSERT
// leaves a test early.
struct mods_free {
    void operator()(orvane_mods* m) const { orvane_mods_free(m); }
};
using mods_ptr = std::unique_ptr<orvane_mods, mods_free>;

// Orders by kind, then by content id. The sort is stable, so two entries with the same kind and id
// keep the order in which they were given.
void sort_entries(std::vector<raw_pack_entry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const raw_pack_entry& a, const raw_pack_entry& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.content_id < b.content_id;
    });
}

// Takes the entries by value because it sorts them; a caller's list, such as the course list
// reused for several mods, keeps its order. Tests may thus list entries in any order.
std::vector<uint8_t> pack_of(std::vector<raw_pack_entry> entries) {
    sort_entries(entries);
    return raw_pack_write(entries);
}

// A 4 by 4 image of a single colour, stored as kind 15, so that a test can tell by the colour
// which mod a section came from.
raw_pack_entry image_entry(uint32_t id, uint32_t argb) { return rules_entry(15, id, 1, effect_direct_image_filled(4, 4, argb)); }

// Reads the little-endian word at byte 32 of the image section, where the tests find the colour
// given to image_entry. A missing section gives 0, so a test colour should not be 0 if absence has
// to show.
uint32_t image_colour(const orvane_asset_pack* view, uint32_t id) {
    orvane_asset_pack_section s{};
    if (orvane_asset_pack_find_section(view, 15, id, &s) != ORVANE_ASSET_PACK_OK) return 0;
    return orvane_le32(s.data + 32);
}

bool has_section(const orvane_asset_pack* view, uint32_t kind, uint32_t id) {
    orvane_asset_pack_section s{};
    return orvane_asset_pack_find_section(view, kind, id, &s) == ORVANE_ASSET_PACK_OK;
}

// Keeps a pack's bytes and the view opened over them together. The bytes must stay unchanged and
// alive while the view is in use, and a copied object would still have a view made from the first
// object's buffer; hence the helpers return it through unique_ptr.
struct opened {
    std::vector<uint8_t> bytes;
    orvane_asset_pack view{};
};

// The 2D base: shared rules, two motion records and the image 0x30000 in grey.
std::unique_ptr<opened> base_2d() {
    auto p = std::make_unique<opened>();
    std::vector<raw_pack_entry> e = rules_shared_entries();
    e.push_back(rules_entry(13, 1, 8, driver_motion_payload(8)));
    e.push_back(image_entry(0x30000, 0xFF808080u));
    p->bytes = pack_of(e);
    // EXPECT is used because ASSERT needs a function that returns void. After a failed open the
    // test goes on with whatever the view then holds.
    EXPECT_EQ(orvane_asset_pack_open(p->bytes.data(), p->bytes.size(), &p->view), 0);
    return p;
}

std::unique_ptr<opened> base_3d() {
    auto p = std::make_unique<opened>();
    p->bytes = course3d_fixture_build();
    EXPECT_EQ(orvane_asset_pack_open(p->bytes.data(), p->bytes.size(), &p->view), 0);
    return p;
}

// Picks the entries of one kind out of the 3D course fixture, in fixture order, as copies that the
// caller may change.
std::vector<raw_pack_entry> fixture_section(uint32_t kind) {
    std::vector<raw_pack_entry> out;
    for (const raw_pack_entry& e : course3d_fixture_entries())
        if (e.kind == kind) out.push_back(e);
    return out;
}

// Requested rows of 64 bytes.
struct rows {
    // Each row starts zeroed and snprintf always ends it with a zero byte, so an id longer than 63
    // characters is cut rather than run into the next row.
    explicit rows(std::initializer_list<const char*> ids) {
        for (const char* id : ids) {
            std::array<char, 64> r{};
            std::snprintf(r.data(), r.size(), "%s", id);
            data.push_back(r);
        }
    }
    // Views the vector's contiguous 64-byte arrays as the row pointer the loader takes. An empty
    // list gives null to go with count 0. The pointer holds only while this object lives and data
    // does not grow.
    const char (*get() const)[64] { return data.empty() ? nullptr : reinterpret_cast<const char(*)[64]>(data.data()); }
    uint64_t count() const { return data.size(); }
    std::vector<std::array<char, 64>> data;
};

// Each test gets its own fixture object, so the bases and the mod tree are not shared between
// tests.
class ModsLoad : public ::testing::Test {
protected:
    void SetUp() override {
        b2 = base_2d();
        b3 = base_3d();
    }

    // A folder mod whose pack holds the entries.
    void pack_mod(const std::string& id, const std::vector<raw_pack_entry>& entries, const std::string& extra = "",
                  const std::string& name = "") {
        // The extra text is JSON that starts with a comma, such as ,"depends":["a"], and goes into
        // the manifest after other fields.
        std::string manifest = mod_manifest_text(id, extra);
        // Swaps the default name in place: for id "deep" the 8 characters "Mod deep" become "Deep
        // Ring". The manifest must contain that default text, because replace throws when find has
        // come back with npos.
        if (!name.empty()) manifest.replace(manifest.find("Mod " + id), 4 + id.size(), name);
        tree.folder_mod(id, manifest);
        tree.file(id + "/content.pack", pack_of(entries));
    }

    // What one load produced: the owned set, null on failure, with the filled report and the text
    // printed to each stream.
    struct outcome {
        mods_ptr mods;
        orvane_mods_report report{};
        std::string out, err;
    };

    // Runs the list against both bases. The report variant disables a bad mod and goes on, while
    // the strict one returns no set if a mod fails; both fill the report.
    outcome load(const rows& r, bool strict = false) {
        outcome o;
        // Capture has to start before the load because the messages are printed during it. Both
        // captures are ended before returning, since GoogleTest permits one capture per stream at
        // a time.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        if (strict)
            o.mods.reset(orvane_mods_load_domains_strict(&b2->view, &b3->view, tree.root.c_str(), r.get(), r.count(), &o.report));
        else
            o.mods.reset(orvane_mods_load_domains_report(&b2->view, &b3->view, tree.root.c_str(), r.get(), r.count(), &o.report));
        o.out = testing::internal::GetCapturedStdout();
        o.err = testing::internal::GetCapturedStderr();
        return o;
    }

    // Locals of a test body are destroyed before fixture members, so an outcome's set is freed
    // while both bases still exist.
    std::unique_ptr<opened> b2, b3;
    mod_tree tree;
};

// With no mods the composed views must match the bases in section count and digest. An empty list
// reaches the loader as a null pointer with count 0, which is a valid request and not an argument
// error.
TEST_F(ModsLoad, EmptyListKeepsBothBasesAndTheirDigests) {
    outcome o = load(rows{});
    ASSERT_NE(o.mods, nullptr) << o.report.first_message;
    const orvane_asset_pack* p2 = orvane_mods_pack(o.mods.get());
    const orvane_asset_pack* p3 = orvane_mods_pack_3d(o.mods.get());
    EXPECT_EQ(p2->section_count, b2->view.section_count);
    EXPECT_EQ(p3->section_count, b3->view.section_count);
    EXPECT_EQ(std::memcmp(p2->deterministic_sha256, b2->view.deterministic_sha256, 32), 0);
    EXPECT_EQ(std::memcmp(p3->deterministic_sha256, b3->view.deterministic_sha256, 32), 0);
    EXPECT_EQ(orvane_mods_identity(o.mods.get())->count, 0u);
    EXPECT_EQ(orvane_mods_identity(o.mods.get())->format, 1u);
    EXPECT_EQ(orvane_mods_loaded_count(o.mods.get()), 0u);

    // Null views answer null, 0 or false.
    EXPECT_EQ(orvane_mods_pack(nullptr), nullptr);
    EXPECT_EQ(orvane_mods_identity_3d(nullptr), nullptr);
    EXPECT_EQ(orvane_mods_loaded_count(nullptr), 0u);
    EXPECT_EQ(orvane_mods_script(nullptr, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(orvane_mods_course_3d_provider(nullptr, 300, nullptr), nullptr);
    orvane_mods_free(nullptr);

    // A base pack may not carry a binding overlay.
    std::vector<raw_pack_entry> e = rules_shared_entries();
    e.push_back(rules_entry(98, 1, 2, bnd1_payload({{1, 1, 0, 0, 5}})));
    opened overlay;
    overlay.bytes = pack_of(e);
    ASSERT_EQ(orvane_asset_pack_open(overlay.bytes.data(), overlay.bytes.size(), &overlay.view), 0);
    orvane_mods_report report{};
    // A kind 98 section, which a mod may carry, makes the whole load fail when it sits in the
    // base, even though no mod is requested.
    EXPECT_EQ(orvane_mods_load_domains_report(&overlay.view, &b3->view, tree.root.c_str(), nullptr, 0, &report), nullptr);
    EXPECT_STREQ(report.first_message, "model-bindings overlay requires a mod layer, not a base pack");
    // The same report object is passed to each call here, so these checks also rely on every
    // failing call replacing the earlier first_message.
    EXPECT_EQ(orvane_mods_load_domains_report(nullptr, &b3->view, tree.root.c_str(), nullptr, 0, &report), nullptr);
    EXPECT_STREQ(report.first_message, "invalid mod load arguments");
    // A malformed id fails the load as a whole, also outside strict mode, unlike a well-formed id
    // that has no mod behind it, which is merely disabled.
    const rows bad{"Bad ID"};
    EXPECT_EQ(orvane_mods_load_report(&b2->view, tree.root.c_str(), bad.get(), 1, &report), nullptr);
    EXPECT_STREQ(report.first_message, "invalid mod ID");
    EXPECT_STREQ(report.entries[0].message, "invalid mod ID");
    // The second occurrence is the one blamed, so the message is looked for in entry 1 and not in
    // entry 0.
    const rows twice{"a", "a"};
    EXPECT_EQ(orvane_mods_load_report(&b2->view, tree.root.c_str(), twice.get(), 2, &report), nullptr);
    EXPECT_STREQ(report.entries[1].message, "duplicate mod ID");
}

// Both mods bring image 0x30000 and only a brings 0x30001. In the order a, b the first image takes
// b's colour while 0x30001 still comes through from a; in the order b, a the first image is a's.
TEST_F(ModsLoad, LaterModWinsAndIdentityMixesIntoTheDigest) {
    pack_mod("a", {image_entry(0x30000, 0xFFAA0000u), image_entry(0x30001, 0xFFAA0001u)});
    pack_mod("b", {image_entry(0x30000, 0xFF00BB00u)});
    outcome ab = load(rows{"a", "b"});
    ASSERT_NE(ab.mods, nullptr) << ab.report.first_message;
    EXPECT_EQ(image_colour(orvane_mods_pack(ab.mods.get()), 0x30000), 0xFF00BB00u);
    EXPECT_EQ(image_colour(orvane_mods_pack(ab.mods.get()), 0x30001), 0xFFAA0001u);
    EXPECT_EQ(ab.out, "mod loaded: a 1.0.0 (Mod a)\nmod loaded: b 1.0.0 (Mod b)\n");
    EXPECT_EQ(ab.err, "");
    outcome ba = load(rows{"b", "a"});
    ASSERT_NE(ba.mods, nullptr);
    EXPECT_EQ(image_colour(orvane_mods_pack(ba.mods.get()), 0x30000), 0xFFAA0000u);
    // 2D-only mods leave the 3D view alone; the 2D digest moves with the set and its order.
    EXPECT_EQ(orvane_mods_identity(ab.mods.get())->count, 2u);
    EXPECT_EQ(orvane_mods_identity_3d(ab.mods.get())->count, 0u);
    EXPECT_EQ(std::memcmp(orvane_mods_pack_3d(ab.mods.get())->deterministic_sha256, b3->view.deterministic_sha256, 32), 0);
    EXPECT_NE(std::memcmp(orvane_mods_pack(ab.mods.get())->deterministic_sha256, b2->view.deterministic_sha256, 32), 0);
    // The same two mods in the other order must give another digest, so load order is part of what
    // the digest identifies.
    EXPECT_NE(std::memcmp(orvane_mods_pack(ab.mods.get())->deterministic_sha256,
                          orvane_mods_pack(ba.mods.get())->deterministic_sha256, 32),
              0);
}

TEST_F(ModsLoad, DependsLoadAfterAndIdLines) {
    pack_mod("a", {image_entry(0x30001, 1)});
    pack_mod("b", {image_entry(0x30002, 2)}, R"(,"depends":["a"])");
    pack_mod("c", {image_entry(0x30003, 3)}, R"(,"load_after":["a"])");
    pack_mod("broken", {image_entry(0x30004, 4)});
    // Overwrites the valid pack just written, leaving a good manifest with unreadable content. The
    // mod then fails at its pack and not at mod.json.
    tree.file("broken/content.pack", text_bytes("not a pack"));
    pack_mod("d", {image_entry(0x30005, 5)}, R"(,"depends":["broken"])");
    // Folder x holds a manifest whose id is y, which the loader must refuse.
    tree.folder_mod("x", mod_manifest_text("y"));
    // One row per request list: loaded has the expected flag for each entry in list order, and err
    // the exact error text. An empty err skips the exact comparison. In the list b, a the
    // dependency fails because a comes later, yet a itself still loads, giving 0, 1. The list with
    // c alone loads, since load_after sets an order only when the other mod is requested too.
    const struct {
        rows list;
        std::vector<uint8_t> loaded;
        std::string err;
    } cases[] = {
        {rows{"a", "b"}, {1, 1}, ""},
        {rows{"b", "a"}, {0, 1}, "b:mod.json (root " + tree.root + "): depends: a must be enabled and loaded earlier; disabled\n"},
        {rows{"broken", "d"}, {0, 0}, ""},
        {rows{"c", "a"}, {0, 1}, "c:mod.json (root " + tree.root + "): load_after: a must appear earlier; disabled\n"},
        {rows{"c"}, {1}, ""},
        {rows{"x"}, {0}, "x:mod.json (root " + tree.root + "): id: must match folder x; disabled\n"},
        {rows{"nothing"}, {0}, "nothing: no mod folder with mod.json or ZIP in configured roots; disabled\n"},
    };
    for (const auto& c : cases) {
        outcome o = load(c.list);
        // Outside strict mode a set is returned even when every requested mod was disabled, as for
        // x or nothing.
        ASSERT_NE(o.mods, nullptr) << o.report.first_message;
        for (size_t i = 0; i < c.loaded.size(); ++i) EXPECT_EQ(o.report.entries[i].loaded, c.loaded[i]) << i;
        if (!c.err.empty()) {
            EXPECT_EQ(o.err, c.err);
        }
        // This row gets partial matches, because the pack reader's reason is not fixed by the
        // test. What matters is that both the broken pack and the mod that depends on it are
        // reported.
        if (c.list.data.size() == 2 && std::string(c.list.data[0].data()) == "broken") {
            EXPECT_NE(o.err.find("content.pack (root"), std::string::npos);
            EXPECT_NE(o.err.find("d:mod.json (root " + tree.root + "): depends: broken must be enabled"), std::string::npos);
        }
    }

    // The same failing list in strict mode returns nothing; the report keeps the first reason.
    outcome strict = load(rows{"b", "a"}, true);
    EXPECT_EQ(strict.mods, nullptr);
    EXPECT_EQ(std::string(strict.report.entries[0].message),
              "b:mod.json (root " + tree.root + "): depends: a must be enabled and loaded earlier; disabled");
    EXPECT_STREQ(strict.report.first_message, strict.report.entries[0].message);
    // The strict load still went on to a after b had failed, so the report covers the full list
    // although no set is returned.
    EXPECT_EQ(strict.report.entries[1].loaded, 1);
    outcome fine = load(rows{"a", "b"}, true);
    EXPECT_NE(fine.mods, nullptr);
}

TEST_F(ModsLoad, ScriptsAndScriptOnlyDigest) {
    const std::string manifest = R"({"id":"s","name":"Script","version":"2.0.1","api_version":1,"script":"main.lua"})";
    const std::string script = "-- hello\n";
    tree.folder_mod("s", manifest, {{"main.lua", script}});
    // The script is 262145 bytes, one more than the 256 KiB limit of 262144, and so hits the
    // smallest size that must be refused.
    tree.folder_mod("big", R"({"id":"big","name":"Big","version":"1.0.0","api_version":1,"script":"main.lua"})",
                    {{"main.lua", std::string(262145, ' ')}});
    outcome o = load(rows{"s", "big"});
    ASSERT_NE(o.mods, nullptr) << o.report.first_message;
    EXPECT_EQ(o.out, "mod loaded: s 2.0.1 (Script)\n");
    EXPECT_EQ(o.err, "big:main.lua (root " + tree.root + "): script: unreadable, empty or over its size limit (limit 256 KiB); disabled\n");
    EXPECT_EQ(orvane_mods_loaded_count(o.mods.get()), 1u);

    const char* id = nullptr;
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(orvane_mods_script(o.mods.get(), 0, &id, &bytes, &size), 1);
    EXPECT_STREQ(id, "s");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size), script);
    // The manifest names no targets, which puts the mod in the 2D domain alone; asking for its
    // script on the 3D side gives 0.
    EXPECT_EQ(orvane_mods_script_3d(o.mods.get(), 0, &id, &bytes, &size), 0);

    // SHA-256 over SHA-256(mod.json), u64 0, u64 script size, the script.
    uint8_t manifest_sha[32];
    tova_sha256(manifest.data(), manifest.size(), manifest_sha);
    std::vector<uint8_t> message(manifest_sha, manifest_sha + 32);
    for (int i = 0; i < 8; ++i) message.push_back(0);
    // The size is written as eight little-endian bytes. The script has 9 bytes, so this adds 09
    // followed by seven zeros, and the hashed message is 32 + 8 + 8 + 9 = 57 bytes long.
    for (int i = 0; i < 8; ++i) message.push_back(static_cast<uint8_t>(uint64_t{script.size()} >> (8 * i)));
    message.insert(message.end(), script.begin(), script.end());
    uint8_t expected[32];
    tova_sha256(message.data(), message.size(), expected);
    const orvane_mod_identity* identity = orvane_mods_identity(o.mods.get());
    ASSERT_EQ(identity->count, 1u);
    EXPECT_STREQ(identity->entries[0].id, "s");
    EXPECT_STREQ(identity->entries[0].version, "2.0.1");
    // An identity entry is compared by 8 bytes, the start of the full 32-byte SHA-256.
    EXPECT_EQ(std::memcmp(identity->entries[0].digest, expected, 8), 0);

    // One script byte changes the 2D digest.
    tree.file("s/main.lua", std::string("-- hellO\n"));
    outcome changed = load(rows{"s"});
    ASSERT_NE(changed.mods, nullptr);
    EXPECT_NE(std::memcmp(orvane_mods_identity(changed.mods.get())->entries[0].digest, expected, 8), 0);
    EXPECT_NE(std::memcmp(orvane_mods_pack(changed.mods.get())->deterministic_sha256,
                          orvane_mods_pack(o.mods.get())->deterministic_sha256, 32),
              0);
}

TEST_F(ModsLoad, DomainsTakeWhatTheModTargets) {
    // One entry list serves three mods that differ in their declared targets: the 3D course
    // sections plus an image that the 2D view can take.
    std::vector<raw_pack_entry> course = course3d_fixture_entries();
    course.push_back(image_entry(0x30000, 0xFF0000FFu));
    pack_mod("flat", course);
    pack_mod("both", course, R"(,"targets":["2d","3d"])");
    pack_mod("deep", course, R"(,"targets":["3d"])", "Deep Ring");
    // Without a targets field the mod is 2D only, so its course section, kind 99 with id 300, gets
    // it disabled instead of being silently dropped.
    outcome flat = load(rows{"flat"});
    ASSERT_NE(flat.mods, nullptr);
    EXPECT_NE(flat.err.find("): section 99/300 requires target 3d; disabled\n"), std::string::npos) << flat.err;

    outcome o = load(rows{"both", "deep"});
    ASSERT_NE(o.mods, nullptr) << o.report.first_message;
    EXPECT_EQ(orvane_mods_loaded_count(o.mods.get()), 2u);
    // The mods' course replaces the base's in the 3D view only.
    orvane_asset_pack_section s3{};
    ASSERT_EQ(orvane_asset_pack_find_section(orvane_mods_pack_3d(o.mods.get()), 99, 300, &s3), 0);
    // Goes by address: data lying outside the base's buffer cannot be the base's own section,
    // whatever its bytes are.
    EXPECT_TRUE(s3.data < b3->bytes.data() || s3.data >= b3->bytes.data() + b3->bytes.size());
    EXPECT_FALSE(has_section(orvane_mods_pack(o.mods.get()), 99, 300));
    EXPECT_EQ(image_colour(orvane_mods_pack(o.mods.get()), 0x30000), 0xFF0000FFu);
    // Two mods are loaded, but each domain lists only the mods that target it: both counts in 2D
    // and 3D, deep in 3D alone.
    EXPECT_EQ(orvane_mods_identity(o.mods.get())->count, 1u);
    EXPECT_EQ(orvane_mods_identity_3d(o.mods.get())->count, 2u);
    // The provider of a course is the last loaded 3D mod that holds it.
    uint32_t index = 99;
    // Both mods carry course 300, and deep comes later in the list, so its display name is
    // returned.
    EXPECT_STREQ(orvane_mods_course_3d_provider(o.mods.get(), 300, &index), "Deep Ring");
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(orvane_mods_course_3d_provider(o.mods.get(), 301, &index), nullptr);
    EXPECT_EQ(orvane_mods_provides_3d_kind(o.mods.get(), 0, 99), 1);
    EXPECT_EQ(orvane_mods_provides_3d_kind(o.mods.get(), 0, 57), 0);

    // Renaming a 2d+3d mod changes both of its digests.
    pack_mod("both", course, R"(,"targets":["2d","3d"])", "Renamed");
    // The sections are the same as before and only the manifest's name differs. The earlier
    // outcome o is still alive, so the old digests can be compared with the new ones.
    outcome renamed = load(rows{"both"});
    ASSERT_NE(renamed.mods, nullptr);
    EXPECT_NE(std::memcmp(orvane_mods_identity(renamed.mods.get())->entries[0].digest,
                          orvane_mods_identity(o.mods.get())->entries[0].digest, 8),
              0);
    EXPECT_NE(std::memcmp(orvane_mods_identity_3d(renamed.mods.get())->entries[0].digest,
                          orvane_mods_identity_3d(o.mods.get())->entries[0].digest, 8),
              0);

    // A composed 3D view that fails validation fails the whole load, also in report mode.
    std::vector<raw_pack_entry> orphan = fixture_section(100);
    // The mod brings kind 100 sections alone, all moved to id 302, with no course section of its
    // own to go with them.
    for (raw_pack_entry& e : orphan) e.content_id = 302;
    pack_mod("orphan", orphan, R"(,"targets":["3d"])");
    outcome bad = load(rows{"orphan"});
    EXPECT_EQ(bad.mods, nullptr);
    EXPECT_NE(std::string(bad.report.first_message), "");
    // The failure shows up after composing, yet it is still recorded against the mod's entry as
    // well as in first_message.
    EXPECT_STREQ(bad.report.entries[0].message, bad.report.first_message);
    EXPECT_EQ(bad.err, std::string(bad.report.first_message) + "\n");
}

// Two views hold the same sections in swapped order and must hash alike, so the digest does not
// depend on a pack's table order. Changing only the first argument of identify_projection must
// change the digest, which keeps a mod's projections apart.
TEST(ModLayers, SectionOrderDoesNotChangeAProjectionDigest) {
    const std::vector<uint8_t> one = effect_direct_image_filled(2, 2, 1), two = effect_direct_image_filled(2, 2, 2);
    orvane_asset_pack_section a{15, 1, 1, 3, 1, one.data(), one.size()};
    orvane_asset_pack_section b{15, 2, 1, 3, 1, two.data(), two.size()};
    orvane_asset_pack_section forward[2] = {a, b}, backward[2] = {b, a};
    orvane_asset_pack v1{}, v2{};
    v1.sections = forward;
    v2.sections = backward;
    v1.section_count = v2.section_count = 2;
    orvane_mod_manifest m{};
    std::strcpy(m.id, "m");
    std::strcpy(m.name, "M");
    std::strcpy(m.version, "1.0.0");
    orvane_mod_identity::entry e1{}, e2{}, e3{};
    ASSERT_EQ(identify_projection(1, &m, &v1, nullptr, 0, &e1), 1);
    ASSERT_EQ(identify_projection(1, &m, &v2, nullptr, 0, &e2), 1);
    ASSERT_EQ(identify_projection(2, &m, &v2, nullptr, 0, &e3), 1);
    EXPECT_EQ(std::memcmp(e1.digest, e2.digest, 8), 0);
    EXPECT_NE(std::memcmp(e1.digest, e3.digest, 8), 0);
    // The 3D-only kinds are not one unbroken range: 99 and 116 belong to them, while 109 between
    // them does not.
    EXPECT_TRUE(orvane_mod_kind_3d_only(99));
    EXPECT_TRUE(orvane_mod_kind_3d_only(116));
    EXPECT_FALSE(orvane_mod_kind_3d_only(109));
    EXPECT_FALSE(orvane_mod_kind_3d_only(96));
}

TEST_F(ModsLoad, BindingOverlaysOfTwoModsMerge) {
    // Rows keyed by kind, target, bank and pose; mesh ids tell the mods apart.
    const std::vector<model_binding_row> first = {{1, 1, 0, 0, 11}, {1, 2, 0, 0, 12}};
    const std::vector<model_binding_row> second = {{1, 2, 0, 0, 22}, {2, 7, 0, 0, 23}};
    pack_mod("p", {rules_entry(98, 1, 2, bnd1_payload(first))});
    pack_mod("q", {rules_entry(98, 1, 2, bnd1_payload(second))});
    // Both mods have a row for kind 1, target 2, and the later mod's row wins. In the order p, q
    // the meshes are 11, 22, 23; in the order q, p they are 11, 12, 23. Rows that only one mod has
    // survive either way.
    for (bool pq : {true, false}) {
        outcome o = load(pq ? rows{"p", "q"} : rows{"q", "p"});
        ASSERT_NE(o.mods, nullptr) << o.report.first_message;
        EXPECT_EQ(o.err, "");
        orvane_asset_pack_section s{};
        ASSERT_EQ(orvane_asset_pack_find_section(orvane_mods_pack(o.mods.get()), 98, 1, &s), 0);
        EXPECT_EQ(s.version, 1u);
        // The row count sits at byte 4 and the rows start at byte 8, 44 bytes each, with the mesh
        // id 16 bytes into a row. The second row's mesh id is therefore at 8 + 44 + 16 = 68.
        ASSERT_EQ(orvane_le32(s.data + 4), 3u);
        std::vector<uint32_t> meshes;
        for (uint32_t r = 0; r < 3; ++r) meshes.push_back(orvane_le32(s.data + 8 + 44 * r + 16));
        // Sorting leaves the order of the merged rows out of the check, so only the set of winning
        // meshes counts.
        std::sort(meshes.begin(), meshes.end());
        EXPECT_EQ(meshes, (std::vector<uint32_t>{11, pq ? 22u : 12u, 23})) << pq;
    }
    // The overlay is well formed but has content id 2, and a mod's registry is accepted under id 1
    // only.
    pack_mod("two", {rules_entry(98, 2, 2, bnd1_payload(first))});
    outcome o = load(rows{"two"});
    EXPECT_NE(o.err.find("model-bindings overlay requires one registry with ID1; disabled"), std::string::npos) << o.err;
}

TEST(ModLayers, BudgetsAndOverlayChecks) {
    const std::vector<uint8_t> image = effect_direct_image_filled(2, 2, 1);
    const std::vector<uint8_t> overlay = bnd1_payload({{1, 1, 0, 0, 5}});
    orvane_asset_pack_section sections[3] = {{15, 1, 1, 3, 1, image.data(), image.size()},
                                             {99, 1, 1, 3, 1, image.data(), image.size()},
                                             {98, 1, 2, 3, 1, overlay.data(), overlay.size()}};
    orvane_asset_pack pack{};
    pack.sections = sections;
    pack.section_count = 3;
    orvane_asset_pack view{};
    orvane_asset_pack_section* table = nullptr;
    uint64_t bytes = 0;
    char message[ORVANE_MOD_LAYER_MESSAGE_SIZE] = "";
    const uint8_t both = ORVANE_MOD_TARGET_2D | ORVANE_MOD_TARGET_3D;
    // The budget is one byte short of a table for all three sections. The refusal shows that the
    // limit is checked against the pack's full section count, not against the two sections that
    // would remain.
    EXPECT_EQ(project_2d(&pack, both, &view, &table, 3 * sizeof(orvane_asset_pack_section) - 1, &bytes, message), 0);
    EXPECT_STREQ(message, "projection exceeds the 256 MiB mod memory budget");
    ASSERT_EQ(project_2d(&pack, both, &view, &table, ORVANE_MODS_MEMORY_BUDGET, &bytes, message), 1);
    EXPECT_EQ(view.section_count, 2u);  // the 3D-only course left out, in pack order
    EXPECT_EQ(view.sections[1].kind, 98u);
    // The charge covers three table slots although the 2D view keeps two sections.
    EXPECT_EQ(bytes, 3 * sizeof(orvane_asset_pack_section));
    // The projection's table belongs to the caller and is released with free; the view's sections
    // must not be used after this.
    std::free(table);

    // The overlay merges onto nothing when no layer beneath has a registry.
    orvane_mod_layer layer{};
    layer.view = pack;
    const orvane_asset_pack* beneath[1] = {&pack};
    // A count of 0 means that the beneath array is not consulted, although it holds a pointer. The
    // failed call leaves no overlay blob behind, so the same layer can be used again for the next
    // attempt.
    EXPECT_EQ(project_model_bindings(&layer, beneath, 0, 3 * sizeof(orvane_asset_pack_section), message), 0);
    EXPECT_STREQ(message, "model-bindings: normalized memory budget exceeded");
    EXPECT_EQ(layer.overlay.blob, nullptr);
    ASSERT_EQ(project_model_bindings(&layer, beneath, 0, ORVANE_MODS_MEMORY_BUDGET, message), 1) << message;
    orvane_asset_pack_section merged{};
    // On success the layer's own view changes: it now yields the merged registry where the mod's
    // overlay was.
    ASSERT_EQ(orvane_asset_pack_find_section(&layer.view, 98, 1, &merged), 0);
    EXPECT_EQ(merged.version, 1u);
    EXPECT_GT(layer.bytes, 0u);
    orvane_mod_layer_free(&layer);
    EXPECT_EQ(layer.bindings, nullptr);

    // Two game-data sections, or one with another id, are refused.
    orvane_asset_pack_section data[2] = {{57, 1, 1, 3, 1, image.data(), image.size()},
                                         {57, 2, 1, 3, 1, image.data(), image.size()}};
    orvane_asset_pack two{};
    two.sections = data;
    two.section_count = 2;
    orvane_asset_pack_section found{};
    int has = 0;
    EXPECT_EQ(find_game_data(&two, &found, &has), 0);
    // Shrinking the count hides the second section and leaves the one with id 1, which is then
    // found.
    two.section_count = 1;
    EXPECT_EQ(find_game_data(&two, &found, &has), 1);
    EXPECT_EQ(has, 1);
}

TEST_F(ModsLoad, GameDataAppliesOverTheLayersBeneath) {
    // The second mod's kart physics finds the motion record only the first mod brings.
    pack_mod("adds", {rules_entry(13, 7, 8, driver_motion_payload(8))});
    // The brake list has eight values and only the last one, -9, is distinct, so the check below
    // can tell that this position was written.
    pack_mod("kp", {rules_entry(57, 1, 1, text_bytes(R"({"kart_physics":[{"id":7,"brake":[-1,-1,-1,-1,-1,-1,-1,-9]}]})"))});
    outcome seen = load(rows{"adds", "kp"});
    ASSERT_NE(seen.mods, nullptr);
    EXPECT_EQ(seen.err, "");
    orvane_asset_pack_section motion{};
    ASSERT_EQ(orvane_asset_pack_find_section(orvane_mods_pack(seen.mods.get()), 13, 7, &motion), 0);
    // The brake values are signed 16-bit numbers starting at byte 4260, so the eighth is 7 * 2 =
    // 14 bytes further on.
    EXPECT_EQ(orvane_le16s(motion.data + 4260 + 14), -9);
    // Without the first mod no layer beneath has motion record 7, so the physics mod is disabled.
    outcome alone = load(rows{"kp"});
    EXPECT_NE(alone.err.find("game-data/1: kart_physics.id: base pack lacks a requested motion record; disabled"),
              std::string::npos)
        << alone.err;

    pack_mod("fast", {rules_entry(57, 1, 1, text_bytes(R"({"engine_speed_percent":{"50":50}})"))});
    // Its game data has an unknown field, so the mod is refused, while the speed change from fast
    // must remain in the result.
    pack_mod("wrong", {rules_entry(57, 1, 1, text_bytes(R"({"speed":1})"))});
    outcome o = load(rows{"fast", "wrong"});
    ASSERT_NE(o.mods, nullptr);
    EXPECT_EQ(o.err, "wrong:content.pack (root " + tree.root + "): game-data/1: data: unknown field; disabled\n");
    orvane_asset_pack_section m{}, base{};
    ASSERT_EQ(orvane_asset_pack_find_section(orvane_mods_pack(o.mods.get()), 13, 1, &m), 0);
    ASSERT_EQ(orvane_asset_pack_find_section(&b2->view, 13, 1, &base), 0);
    // 50 percent must halve the base's value. The base view is read again here, which also relies
    // on the loader having left the base's bytes unchanged.
    EXPECT_EQ(orvane_le32(m.data + 38108 + 416), orvane_le32(base.data + 38108 + 416) / 2);
}

TEST_F(ModsLoad, ArchivesInstalledAndNotYetInstalled) {
    const std::vector<uint8_t> pack = pack_of({image_entry(0x30001, 0xFF010203u)});
    tree.zip_mod("zipped", {zip_file("mod.json", text_bytes(mod_manifest_text("zipped"))), zip_file("content.pack", pack)});
    pack_mod("a", {image_entry(0x30002, 1)});
    outcome o = load(rows{"zipped"});
    ASSERT_NE(o.mods, nullptr);
    EXPECT_EQ(o.out, "mod loaded: zipped 1.0.0 (Mod zipped) from zip\n");
    EXPECT_EQ(image_colour(orvane_mods_pack(o.mods.get()), 0x30001), 0xFF010203u);

    // An archive that is not installed yet stands in for its id; no root may hold that id.
    const std::vector<uint8_t> zip =
        zip_write({zip_file("mod.json", text_bytes(mod_manifest_text("fresh"))), zip_file("content.pack", pack)});
    // Opens the archive from a malloc copy, so the zip vector keeps its own bytes whatever happens
    // to the buffer passed on.
    auto open_zip = [&zip] {
        uint8_t* bytes = static_cast<uint8_t*>(std::malloc(zip.size()));
        std::memcpy(bytes, zip.data(), zip.size());
        char error[ORVANE_MOD_ARCHIVE_MESSAGE_SIZE];
        return orvane_mod_archive_open_memory(bytes, zip.size(), "fresh", error);
    };
    orvane_mod_archive* archive = open_zip();
    ASSERT_NE(archive, nullptr);
    const rows both{"a", "fresh"};
    orvane_mods_report report{};
    // The fixture's load has no archive argument, so the capture is done by hand around this call.
    testing::internal::CaptureStdout();
    mods_ptr fresh(orvane_mods_load_domains_archive_strict(&b2->view, &b3->view, tree.root.c_str(), both.get(), 2,
                                                           "fresh", archive, &report));
    // The capture ends before the ASSERT below; otherwise a failure would leave the test with
    // stdout still redirected.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "mod loaded: a 1.0.0 (Mod a)\nmod loaded: fresh 1.0.0 (Mod fresh) from zip\n");
    ASSERT_NE(fresh, nullptr) << report.first_message;
    EXPECT_EQ(image_colour(orvane_mods_pack(fresh.get()), 0x30001), 0xFF010203u);
    // Frees the loaded set first, so the read that follows shows that the archive does not depend
    // on it.
    fresh.reset();
    // The loader never frees the archive: it still reads.
    size_t size = 0;
    // The result is a buffer of its own that the caller must release with free.
    uint8_t* again = orvane_mod_archive_read(archive, "mod.json", 16384, &size, nullptr);
    EXPECT_NE(again, nullptr);
    std::free(again);

    // The override stands in for a requested mod, so a list without fresh is refused even though
    // the archive itself is good.
    const rows only_a{"a"};
    EXPECT_EQ(orvane_mods_load_archive_strict(&b2->view, tree.root.c_str(), only_a.get(), 1, "fresh", archive, &report),
              nullptr);
    EXPECT_STREQ(report.first_message, "archive override ID must be requested");
    EXPECT_EQ(orvane_mods_load_archive_strict(&b2->view, tree.root.c_str(), both.get(), 2, "fresh", nullptr, &report),
              nullptr);
    EXPECT_STREQ(report.first_message, "invalid archive override arguments");
    // Bad override arguments belong to no single mod, so the entries carry no message and
    // first_message alone has the reason.
    EXPECT_STREQ(report.entries[0].message, "");

    // Installed already: the candidate is refused.
    pack_mod("fresh", {image_entry(0x30002, 1)});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_mods_load_archive_strict(&b2->view, tree.root.c_str(), both.get(), 2, "fresh", archive, &report),
              nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "mod loaded: a 1.0.0 (Mod a)\n");
    EXPECT_NE(std::string(report.entries[1].message).find("; disabled"), std::string::npos) << err;
    // The mod a, listed first, was loaded before fresh failed, and the report keeps that although
    // the strict call returns null.
    EXPECT_EQ(report.entries[0].loaded, 1);
    // The test opened the archive and still owns it after every load, so it is freed here, once
    // the last call that uses it is done.
    orvane_mod_archive_free(archive);
}

}  // namespace
