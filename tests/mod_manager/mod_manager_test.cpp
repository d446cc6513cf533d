// The mod manager's staged selection over temporary mod roots: enabling with dependencies and
// load order, disabling with dependents, toggling, removing, sources, creation and the games
// library. Every failing change must leave the selection byte-identical.
#include "mod_manager/mod_manager.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mod_manager/manager_rows.h"
#include "support/mod_tree.h"

namespace {

using manager_rows::manager_ptr;
using manager_rows::pointer;

// Builds a JSON member that starts with a comma, so it can be spliced in after another member of
// the manifest: links("depends", {"b"}) gives ,"depends":["b"]. Nothing is escaped, so keys and
// ids must be plain text.
std::string links(const std::string& key, const std::vector<std::string>& ids) {
    std::string out = ",\"" + key + "\":[";
    for (size_t i = 0; i < ids.size(); ++i) out += (i ? ",\"" : "\"") + ids[i] + "\"";
    return out + "]";
}

// Reads the selection through the public count and id readers and copies the ids, so a result
// stays usable after the manager changes. An id inside the count must not be null, because a
// std::string is built from it.
std::vector<std::string> selection(const orvane_mod_manager* m) {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < orvane_mod_manager_count(m); ++i) out.emplace_back(orvane_mod_manager_id(m, i));
    return out;
}

std::string status_at(const orvane_mod_manager* m, uint64_t position) {
    char text[ORVANE_MOD_MANAGER_STATUS_SIZE];
    return orvane_mod_manager_preview(m, position, text, sizeof text) ? std::string(text) : std::string("<none>");
}

// Starts from a zeroed record, so the bytes behind a short id are zero too and whole records can
// be compared with memcmp.
orvane_asset_source_ids sources_of(const char* a, const char* b, const char* c) {
    orvane_asset_source_ids s{};
    std::snprintf(s.ids[0], 64, "%s", a);
    std::snprintf(s.ids[1], 64, "%s", b);
    std::snprintf(s.ids[2], 64, "%s", c);
    return s;
}

// Each test gets a fresh tree whose mods form small graphs: c needs a, which needs b; d is only
// ordered after b; p needs m, m is ordered after q, and o after m; x and y need each other.
// "ghost" is named as a dependency but has no folder, and "broken" holds the manifest of another
// id. Expected lists in the tests depend on these links, so changing one here changes their
// results.
class ModManager : public ::testing::Test {
protected:
    void SetUp() override {
        mod("a", links("depends", {"b"}));
        mod("b");
        mod("c", links("depends", {"a"}));
        mod("d", links("load_after", {"b"}));
        mod("e");
        mod("m", links("load_after", {"q"}));
        mod("p", links("depends", {"m"}));
        mod("o", links("load_after", {"m"}));
        mod("q");
        mod("x", links("depends", {"y"}));
        mod("y", links("depends", {"x"}));
        mod("lonely", links("depends", {"ghost"}));
        tree.folder_mod("broken", mod_manifest_text("other"));
        // One mod more than a selection can hold: n100 to n131 fill the 32 places and n132 is left
        // over to be refused.
        for (int i = 0; i < 33; ++i) mod(name(i));
    }

    static std::string name(int i) { return "n" + std::to_string(100 + i); }

    void mod(const std::string& id, const std::string& extra = "") { tree.folder_mod(id, mod_manifest_text(id, extra)); }

    // The catalog is read when the manager is created, so mods must be on disk before this is
    // called; SetUp has seen to that.
    manager_ptr make(const std::vector<std::string>& ids = {}) { return manager_rows::make(tree.root, ids); }

    mod_tree tree;
};

TEST_F(ModManager, SelectionChangesKeepDependencyAndLoadOrder) {
    std::vector<std::string> full;
    for (int i = 0; i < 32; ++i) full.push_back(name(i));
    // One change applied to one starting selection. The calls return either an int or a count, so
    // each lambda widens its result to uint64_t to fit a single signature.
    struct row {
        const char* what;
        std::vector<std::string> start;
        std::function<uint64_t(orvane_mod_manager*)> change;
        // 1 or 0 for most calls, but for disable the number of mods taken out, dependents
        // included.
        uint64_t result;
        std::vector<std::string> after;  // empty with `same`: unchanged
        bool same;
        // Compared for successes as well, where an empty notice is required.
        std::string notice;
    };
    // This is n132, installed but not part of the full list. The two lambdas that use it capture a
    // copy.
    const std::string extra = name(32);
    // Some results traced: enabling a with {e, c} selected must put b before a and a before c,
    // giving {e, b, a, c}. With {p, q}, m belongs before p at 0 yet after q at 1; no place
    // satisfies both, so it goes to the end. Disabling b in {b, a, d, c} takes a, which needs b,
    // and c, which needs a, so 3 are removed; d is only ordered after b and stays. Toggling,
    // unlike enabling and disabling, changes just the named mod.
    const std::vector<row> rows = {
        {"a dependency first", {}, [](orvane_mod_manager* m) { return uint64_t(orvane_mod_manager_enable(m, "a")); }, 1, {"b", "a"}, false, ""},
        {"before a selected mod that needs it", {"e", "c"}, [](orvane_mod_manager* m) { return uint64_t(orvane_mod_manager_enable(m, "a")); }, 1, {"e", "b", "a", "c"}, false, ""},
        {"after what it loads after", {"b", "e"}, [](orvane_mod_manager* m) { return uint64_t(orvane_mod_manager_enable(m, "d")); }, 1, {"b", "e", "d"}, false, ""},
        {"crossed bounds append", {"p", "q"}, [](orvane_mod_manager* m) { return uint64_t(orvane_mod_manager_enable(m, "m")); }, 1, {"p", "q", "m"}, false, ""},
        {"a cycle", {"e"}, [](orvane_mod_manager* m) { return uint64_t(orvane_mod_manager_enable(m, "x")); }, 0, {}, true, "x requires y, which is not installed"},
        {"not installed", {"e"}, [](orvane_mod_manager* m) { return uint64_t(orvane_mod_manager_enable(m, "ghost")); }, 0, {}, true, "ghost is not installed"},
        {"a dependency not installed", {"e"}, [](orvane_mod_manager* m) { return uint64_t(orvane_mod_manager_enable(m, "lonely")); }, 0, {}, true, "lonely requires ghost, which is not installed"},
        {"not usable", {}, [](orvane_mod_manager* m) { return uint64_t(orvane_mod_manager_enable(m, "broken")); }, 0, {}, true, "broken: manifest ID must match folder or ZIP name"},
        {"a 33rd mod", full, [extra](orvane_mod_manager* m) { return uint64_t(orvane_mod_manager_enable(m, extra.c_str())); }, 0, {}, true, "At most 32 mods may be enabled"},
        {"a 33rd mod toggled", full, [extra](orvane_mod_manager* m) { return uint64_t(orvane_mod_manager_toggle(m, extra.c_str())); }, 0, {}, true, "At most 32 mods may be enabled"},
        {"a dependency beyond 32", full, [](orvane_mod_manager* m) { return uint64_t(orvane_mod_manager_enable(m, "a")); }, 0, {}, true, "At most 32 mods may be enabled"},
        {"disable with dependents", {"b", "a", "d", "c"}, [](orvane_mod_manager* m) { return orvane_mod_manager_disable(m, "b"); }, 3, {"d"}, false, ""},
        {"disable what is off", {"e"}, [](orvane_mod_manager* m) { return orvane_mod_manager_disable(m, "b"); }, 0, {}, true, ""},
        {"toggle off keeps dependents", {"b", "a"}, [](orvane_mod_manager* m) { return uint64_t(orvane_mod_manager_toggle(m, "b")); }, 1, {"a"}, false, ""},
        {"toggle on without dependencies", {"e"}, [](orvane_mod_manager* m) { return uint64_t(orvane_mod_manager_toggle(m, "a")); }, 1, {"e", "a"}, false, ""},
        {"toggle a vanished mod", {}, [](orvane_mod_manager* m) { return uint64_t(orvane_mod_manager_toggle(m, "ghost")); }, 0, {}, true, "Mod is no longer installed"},
        {"toggle a broken mod", {}, [](orvane_mod_manager* m) { return uint64_t(orvane_mod_manager_toggle(m, "broken")); }, 0, {}, true, "manifest ID must match folder or ZIP name"},
        {"move down", {"e", "b", "q"}, [](orvane_mod_manager* m) { return uint64_t(orvane_mod_manager_move(m, 0, 2)); }, 1, {"b", "q", "e"}, false, ""},
        {"move up", {"e", "b", "q"}, [](orvane_mod_manager* m) { return uint64_t(orvane_mod_manager_move(m, 2, 0)); }, 1, {"q", "e", "b"}, false, ""},
        {"move past the end", {"e", "b"}, [](orvane_mod_manager* m) { return uint64_t(orvane_mod_manager_move(m, 0, 2)); }, 0, {}, true, ""},
        {"remove past the end", {"e"}, [](orvane_mod_manager* m) { return uint64_t(orvane_mod_manager_remove(m, 1)); }, 0, {}, true, ""},
        {"select over 32", {"e"}, [](orvane_mod_manager* m) {
             // The vector must outlive the call, since select is handed a pointer into it.
             const auto many = manager_rows::of(std::vector<std::string>(33, "e"));
             return uint64_t(orvane_mod_manager_select(m, pointer(many), 33));
         },
         0,
         {},
         true,
         ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        manager_ptr m = make(r.start);
        ASSERT_NE(m, nullptr);
        // Creation keeps a start list as given, even one that breaks a dependency such as {p, q}
        // without m. Without this check a wrong start could pass for a wrong change.
        ASSERT_EQ(selection(m.get()), r.start);
        // Copies the whole table of 32 slots, unused ones included, so a failing change that
        // leaves stray bytes behind the count is noticed as well.
        char before[ORVANE_MODS_MAX][64];
        std::memcpy(before, m->selected, sizeof before);
        EXPECT_EQ(r.change(m.get()), r.result);
        if (r.same) {
            EXPECT_EQ(std::memcmp(before, m->selected, sizeof before), 0);
            EXPECT_EQ(m->selected_count, r.start.size());
        } else {
            EXPECT_EQ(selection(m.get()), r.after);
            // Slots behind the count must be empty after a change. When {b, a, d, c} shrinks to
            // {d}, slots 1 to 31 may not keep old ids.
            for (uint64_t i = m->selected_count; i < ORVANE_MODS_MAX; ++i) EXPECT_EQ(m->selected[i][0], '\0');
        }
        EXPECT_STREQ(orvane_mod_manager_notice(m.get()), r.notice.c_str());
    }
}

TEST_F(ModManager, EnablingASelectedModChangesNothingNotEvenTheNotice) {
    manager_ptr m = make({"b", "a"});
    // Fails on purpose, so that the manager holds a notice which the next call could wrongly
    // clear.
    ASSERT_EQ(orvane_mod_manager_enable(m.get(), "ghost"), 0);
    // A mod that is already selected counts as success, yet takes the path that leaves both list
    // and notice alone.
    EXPECT_EQ(orvane_mod_manager_enable(m.get(), "a"), 1);
    EXPECT_EQ(selection(m.get()), (std::vector<std::string>{"b", "a"}));
    EXPECT_STREQ(orvane_mod_manager_notice(m.get()), "ghost is not installed");
    // A real change empties it.
    EXPECT_EQ(orvane_mod_manager_enable(m.get(), "e"), 1);
    EXPECT_STREQ(orvane_mod_manager_notice(m.get()), "");
}

// Status is worked out from the present order, so a selection may hold conflicts and each position
// reports its own.
TEST_F(ModManager, PositionStatusLinesNameTheConflict) {
    manager_ptr m = make({"p", "q"});
    ASSERT_EQ(orvane_mod_manager_enable(m.get(), "m"), 1);
    // Enabling m could not satisfy both p and q and appended it, so the list is {p, q, m} and p
    // stands before the mod it needs.
    EXPECT_EQ(status_at(m.get(), 0), "Requires m earlier in the list");
    EXPECT_EQ(status_at(m.get(), 1), "Later mods override earlier matching content");
    // m is ordered after q, which stands at 1, so position 2 has no conflict to report.
    EXPECT_EQ(status_at(m.get(), 2), "Later mods override earlier matching content");
    // Position 3 equals the count and is therefore already out of range.
    EXPECT_EQ(status_at(m.get(), 3), "<none>");

    manager_ptr n = make({"o", "q"});
    ASSERT_EQ(orvane_mod_manager_enable(n.get(), "m"), 1);
    EXPECT_EQ(selection(n.get()), (std::vector<std::string>{"o", "q", "m"}));
    // o is only ordered after m and does not need it, so the advice is to move it rather than that
    // something is required.
    EXPECT_EQ(status_at(n.get(), 0), "Move after m");

    // A dependency that is not selected, a missing mod and a broken one.
    manager_ptr k = make({"a", "gone", "broken"});
    EXPECT_EQ(status_at(k.get(), 0), "Requires b earlier in the list");
    EXPECT_EQ(status_at(k.get(), 1), "Missing installed mod; remove it before applying");
    EXPECT_EQ(status_at(k.get(), 2), "manifest ID must match folder or ZIP name");
    // Room for seven characters and the NUL. The long "Missing installed mod" line is cut to
    // "Missing", and the call still returns 1.
    char tiny[8];
    EXPECT_EQ(orvane_mod_manager_preview(k.get(), 1, tiny, sizeof tiny), 1);
    EXPECT_STREQ(tiny, "Missing");
    // A size of 0 leaves no room even for the NUL, so it is refused instead of being treated as a
    // cut text.
    EXPECT_EQ(orvane_mod_manager_preview(k.get(), 0, tiny, 0), 0);
    EXPECT_EQ(orvane_mod_manager_preview(nullptr, 0, tiny, sizeof tiny), 0);
}

TEST_F(ModManager, AssetSourcesFollowTheSelection) {
    manager_ptr m = make({"e", "b"});
    // One bad id: nothing changes.
    const orvane_asset_source_ids first = sources_of("e", "@base", "b");
    ASSERT_EQ(orvane_mod_manager_set_sources(m.get(), &first), 1);
    // The bad id sits in slot 1, then 0, then 2, while the other slots are valid or empty. The
    // record must be checked as a whole before anything is stored, or a good slot would change
    // along with a refusal.
    for (const orvane_asset_source_ids& bad :
         {sources_of("e", "Bad Id", ""), sources_of("@BASE", "", ""), sources_of("", "", "-x")}) {
        EXPECT_EQ(orvane_mod_manager_set_sources(m.get(), &bad), 0);
        EXPECT_EQ(std::memcmp(&m->sources, &first, sizeof first), 0);
    }
    orvane_asset_source_ids unterminated = first;
    // Fills the slot's 64 bytes without a NUL. The check has to stop at the slot's end and refuse
    // it.
    std::memset(unterminated.ids[2], 'a', 64);
    EXPECT_EQ(orvane_mod_manager_set_sources(m.get(), &unterminated), 0);
    EXPECT_EQ(std::memcmp(&m->sources, &first, sizeof first), 0);

    // Cycling: "", "@base", then the selected mods in order, both ways.
    struct step {
        int direction;
        const char* value;
    };
    // The ring is "", "@base", e, b. Slot 1 starts at "@base", so four steps forward give e, b, ""
    // and "@base" again, and three back give "", b, e. The checks after the removal rely on the
    // slot ending at e.
    const std::vector<step> steps = {{1, "e"}, {1, "b"}, {1, ""}, {1, "@base"}, {-1, ""}, {-1, "b"}, {-1, "e"}};
    for (const step& s : steps) {
        EXPECT_EQ(orvane_mod_manager_cycle_source(m.get(), 1, s.direction), 1);
        EXPECT_STREQ(orvane_mod_manager_source(m.get(), 1), s.value);
    }
    // There are three slots, 0 to 2, so 3 is refused here and reads as an empty text below.
    EXPECT_EQ(orvane_mod_manager_cycle_source(m.get(), 3, 1), 0);
    EXPECT_EQ(orvane_mod_manager_cycle_source(nullptr, 0, 1), 0);
    EXPECT_STREQ(orvane_mod_manager_source(m.get(), 3), "");
    EXPECT_STREQ(orvane_mod_manager_source(nullptr, 0), "");

    // Removing a source's mod empties it; disabling removes the same way.
    ASSERT_EQ(orvane_mod_manager_remove(m.get(), 0), 1);
    // The mod at position 0 was e, named by slots 0 and 1. Both are emptied, while slot 2 keeps b
    // because b is still selected.
    EXPECT_STREQ(orvane_mod_manager_source(m.get(), 0), "");
    EXPECT_STREQ(orvane_mod_manager_source(m.get(), 1), "");  // cycled to "e" above
    EXPECT_STREQ(orvane_mod_manager_source(m.get(), 2), "b");
    EXPECT_EQ(orvane_mod_manager_disable(m.get(), "b"), 1u);
    EXPECT_STREQ(orvane_mod_manager_source(m.get(), 2), "");

    // With nothing selected the cycle alternates between empty and "@base"; a source naming a
    // mod no longer selected counts as empty.
    for (const char* expected : {"@base", "", "@base"}) {
        EXPECT_EQ(orvane_mod_manager_cycle_source(m.get(), 1, 1), 1);
        EXPECT_STREQ(orvane_mod_manager_source(m.get(), 1), expected);
    }
    // Going back from empty wraps round to "@base", since the ring now has just those two values.
    // Slot 0 was emptied when e was removed.
    for (const char* expected : {"@base", ""}) {
        EXPECT_EQ(orvane_mod_manager_cycle_source(m.get(), 0, -1), 1);
        EXPECT_STREQ(orvane_mod_manager_source(m.get(), 0), expected);
    }
    const orvane_asset_source_ids stale = sources_of("", "", "e");
    // Setting sources checks the form of the ids but not the selection, so e is accepted although
    // nothing is selected. A step forward then leads to "@base", as it would from an empty slot.
    ASSERT_EQ(orvane_mod_manager_set_sources(m.get(), &stale), 1);
    EXPECT_EQ(orvane_mod_manager_cycle_source(m.get(), 2, 1), 1);
    EXPECT_STREQ(orvane_mod_manager_source(m.get(), 2), "@base");
}

// Malformed requests give no manager at all, whereas a root that cannot be read still gives one
// that can be refreshed later.
TEST_F(ModManager, CreationRefusesBadRequestsAndReportsDiscovery) {
    const std::string good = tree.root;
    std::array<char, 64> unterminated;
    unterminated.fill('a');
    struct row {
        const char* what;
        std::vector<std::array<char, 64>> ids;
        uint64_t count;
        // Passes a null pointer together with a count of 1; a null pointer with count 0 is a valid
        // empty selection.
        bool null_ids;
    };
    const std::vector<row> rows = {
        {"33 ids", manager_rows::of(std::vector<std::string>(33, "e")), 33, false},
        {"null ids", {}, 1, true},
        {"no NUL", {unterminated}, 1, false},
        {"invalid id", manager_rows::of({"Bad Id"}), 1, false},
        {"repeated id", manager_rows::of({"e", "b", "e"}), 3, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(orvane_mod_manager_create(good.c_str(), r.null_ids ? nullptr : pointer(r.ids), r.count), nullptr);
    }
    // The same folder given twice is refused although no ids are asked for.
    orvane_mod_roots twice{};
    twice.paths[0] = good.c_str();
    twice.paths[1] = good.c_str();
    twice.count = 2;
    EXPECT_EQ(orvane_mod_manager_create_roots(&twice, nullptr, 0), nullptr);
    EXPECT_EQ(orvane_mod_manager_create(nullptr, nullptr, 0), nullptr);

    // Discovery failing still gives a manager, with the catalog's message; ids not installed
    // are kept as given.
    const std::string missing = tree.path("absent");
    // The root has not been created yet, so e cannot be found in it and is kept all the same.
    manager_ptr m = manager_rows::make(missing, {"e"});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->catalog_ok, 0);
    EXPECT_STRNE(orvane_mod_manager_notice(m.get()), "");
    EXPECT_STREQ(orvane_mod_manager_notice(m.get()), m->catalog.error);
    EXPECT_EQ(orvane_mod_manager_count(m.get()), 1u);
    // Refresh finds it once it exists; the selection stays.
    tree.folder("absent");
    // The folder now exists but is empty. Refresh succeeds and clears the notice, and e stays
    // selected though it is still not installed.
    EXPECT_EQ(orvane_mod_manager_refresh(m.get()), 1);
    EXPECT_STREQ(orvane_mod_manager_notice(m.get()), "");
    EXPECT_EQ(selection(m.get()), (std::vector<std::string>{"e"}));

    // Root copies belong to the manager.
    std::string changing = tree.root;
    manager_ptr own(orvane_mod_manager_create(changing.c_str(), nullptr, 0));
    ASSERT_NE(own, nullptr);
    // Overwrites the caller's text at the same length after creation. A manager that had kept the
    // pointer would now see only z characters.
    changing.assign(changing.size(), 'z');
    EXPECT_STREQ(own->roots.paths[0], tree.root.c_str());
    EXPECT_EQ(orvane_mod_manager_refresh(own.get()), 1);
    // SetUp writes 46 mod folders, so more than 40 entries shows that refresh read the real root.
    EXPECT_GT(own->catalog.count, 40u);
}

TEST_F(ModManager, ReadersAnswerForNullAndOutOfRange) {
    EXPECT_STREQ(orvane_mod_manager_notice(nullptr), "Mod manager unavailable");
    EXPECT_EQ(orvane_mod_manager_catalog(nullptr), nullptr);
    EXPECT_EQ(orvane_mod_manager_count(nullptr), 0u);
    EXPECT_EQ(orvane_mod_manager_id(nullptr, 0), nullptr);
    EXPECT_EQ(orvane_mod_manager_index(nullptr, "e"), -1);
    EXPECT_EQ(orvane_mod_manager_enable(nullptr, "e"), 0);
    EXPECT_EQ(orvane_mod_manager_disable(nullptr, "e"), 0u);
    EXPECT_EQ(orvane_mod_manager_refresh(nullptr), 0);
    orvane_mod_manager_free(nullptr);
    manager_ptr m = make({"e", "b"});
    EXPECT_EQ(orvane_mod_manager_catalog(m.get()), &m->catalog);
    EXPECT_EQ(orvane_mod_manager_id(m.get(), 2), nullptr);
    EXPECT_EQ(orvane_mod_manager_index(m.get(), "b"), 1);
    // a is installed but not selected, and the index covers the selection only.
    EXPECT_EQ(orvane_mod_manager_index(m.get(), "a"), -1);
    EXPECT_EQ(orvane_mod_manager_index(m.get(), nullptr), -1);
    // Select truncates to 63 characters and checks nothing against the catalog.
    std::array<char, 64> longer{};
    // All 64 bytes are filled, so there is no NUL to find. One byte of the stored slot is needed
    // for it, which leaves 63 characters.
    std::memset(longer.data(), 'k', 64);
    std::vector<std::array<char, 64>> ids = {longer};
    ASSERT_EQ(orvane_mod_manager_select(m.get(), pointer(ids), 1), 1);
    EXPECT_EQ(std::string(orvane_mod_manager_id(m.get(), 0)), std::string(63, 'k'));
    // Null ids are fine with count 0 and clear the selection; the same null with count 1 is
    // refused below.
    EXPECT_EQ(orvane_mod_manager_select(m.get(), nullptr, 0), 1);
    EXPECT_EQ(orvane_mod_manager_count(m.get()), 0u);
    EXPECT_EQ(orvane_mod_manager_select(m.get(), nullptr, 1), 0);
}

// Checks the fixed table of games first, then how a row is matched to an installed mod by its id.
// The row with content 0 has no installed entry to return.
TEST(GameLibrary, RowsAndInstalledEntries) {
    struct row {
        const char* id;
        const char* title;
        const char* platform;
        uint32_t content;
        uint32_t accent;
    };
    const row expected[] = {
        {"base", "Quorrel", "PELMO VISTA", 0, 0xFF653DB7u},
        {"ferrow-content", "Ferrow", "HALVERN WZ", 1, 0xFFBD253Du},
        {"tundrel-content", "Tundrel", "HALVERN TARN", 1, 0xFF287A58u},
    };
    // Stops here on a wrong count, since the loop and the check of index 3 both assume three rows.
    ASSERT_EQ(orvane_game_library_count(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const orvane_game_library_row* r = orvane_game_library_at(i);
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->mod_id, expected[i].id);
        EXPECT_STREQ(r->title, expected[i].title);
        EXPECT_STREQ(r->platform, expected[i].platform);
        EXPECT_EQ(r->content, expected[i].content);
        EXPECT_EQ(r->accent, expected[i].accent);
    }
    EXPECT_EQ(orvane_game_library_at(3), nullptr);

    mod_tree tree;
    manager_ptr empty(orvane_mod_manager_create(tree.root.c_str(), nullptr, 0));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(orvane_game_library_entry(empty.get(), 0), nullptr);
    // Written after the first manager read the folder, so a second manager is created below to
    // find these mods.
    tree.folder_mod("ferrow-content", mod_manifest_text("ferrow-content"));
    tree.folder_mod("tundrel-content", mod_manifest_text("someone-else"));
    manager_ptr m(orvane_mod_manager_create(tree.root.c_str(), nullptr, 0));
    const orvane_mod_catalog_entry* ferrow = orvane_game_library_entry(m.get(), 1);
    ASSERT_NE(ferrow, nullptr);
    EXPECT_STREQ(ferrow->name, "ferrow-content");
    EXPECT_EQ(ferrow->usable, 1);
    // An entry whose manifest does not match is not usable: the game is not installed.
    ASSERT_EQ(m->catalog.count, 2u);
    // The tundrel-content folder is in the catalog, as the count of 2 shows, but its manifest
    // names another id, so the row reports no entry.
    EXPECT_EQ(orvane_game_library_entry(m.get(), 2), nullptr);
    EXPECT_EQ(orvane_game_library_entry(m.get(), 0), nullptr);
    EXPECT_EQ(orvane_game_library_entry(m.get(), 3), nullptr);
    EXPECT_EQ(orvane_game_library_entry(nullptr, 1), nullptr);
}

}  // namespace
