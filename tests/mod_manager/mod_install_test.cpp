/*
 * Drives archive installation through its whole life: a zip is prepared against two base packs and
 * two mod roots, then validated or published into root 0. A fixture builds the packs, the roots
 * and a separate folder for source archives, and small helpers write manifests, zips and id rows.
 * Prepare returns a handle or a message, and publish works on that handle, so each test prepares
 * first and may alter the disk between the two steps. Folder snapshots taken before and after a
 * refused call show that it wrote nothing. The last test feeds the same path with archives
 * downloaded from the built-in store.
 */
#include "mod_manager/mod_install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mod_manager/mod_store.h"
#include "support/course3d_fixture.h"
#include "support/driver_payloads.h"
#include "support/mod_tree.h"
#include "support/raw_pack.h"
#include "support/rules_payloads.h"
#include "support/zip_writer.h"

namespace {

// Publish gives this one text whether root 0 gained, lost or altered an entry for the id; a
// conflict in root 1 has its own message.
constexpr const char* CHANGED = "Installed files changed during review; choose the archive again";

struct install_free {
    void operator()(orvane_mod_install* i) const { orvane_mod_install_free(i); }
};
using install_ptr = std::unique_ptr<orvane_mod_install, install_free>;

// Keeps the pack bytes beside the view opened over them, so the storage lives as long as the view
// does. It is held by unique_ptr, which keeps the address of the view fixed while the fixture
// passes it around.
struct opened {
    std::vector<uint8_t> bytes;
    orvane_asset_pack view{};
};

std::unique_ptr<opened> open_pack(std::vector<uint8_t> bytes) {
    auto p = std::make_unique<opened>();
    p->bytes = std::move(bytes);
    // The view must be opened over the member, not the parameter, which has been moved from by
    // now. EXPECT is used because ASSERT cannot return from a function with a result.
    EXPECT_EQ(orvane_asset_pack_open(p->bytes.data(), p->bytes.size(), &p->view), 0);
    return p;
}

std::vector<uint8_t> base_2d_bytes() {
    std::vector<raw_pack_entry> e = rules_shared_entries();
    e.push_back(rules_entry(13, 1, 8, driver_motion_payload(8)));
    // Restores pack order after the append: by kind first, then by content id, so kind 2 with id 9
    // comes before kind 3 with id 1. Entries with equal keys keep the order they were added in.
    std::stable_sort(e.begin(), e.end(), [](const raw_pack_entry& a, const raw_pack_entry& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.content_id < b.content_id;
    });
    return raw_pack_write(e);
}

// Every test mod carries a script, which a mod without a pack needs.
std::string manifest(const std::string& id, const std::string& extra = "") {
    // The extra text is pasted just before the closing brace, so it must start with a comma, as in
    // ,"load_after":["zeta"]. Nothing is escaped, so an id holding a quote would break the JSON.
    return "{\"id\":\"" + id + "\",\"name\":\"Mod " + id +
           "\",\"version\":\"1.0.0\",\"api_version\":1,\"script\":\"main.lua\"" + extra + "}";
}

const std::string QUIET_SCRIPT = "function on_tick(r) end\n";

// The entries of an archive mod: its manifest and script, under `folder` when not empty.
std::vector<zip_writer_entry> mod_entries(const std::string& id, const std::string& extra = "",
                                          const std::string& script = QUIET_SCRIPT, const std::string& folder = "") {
    // With the folder "other" the names become other/mod.json and other/main.lua; with an empty
    // folder both files sit at the top of the zip.
    const std::string prefix = folder.empty() ? "" : folder + "/";
    return {zip_file(prefix + "mod.json", text_bytes(manifest(id, extra))), zip_file(prefix + "main.lua", text_bytes(script))};
}

// Binary mode keeps the bytes exact on every platform, which the archive comparisons need. A file
// that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole file if it exists. The parent folder must already be there, since opening a
// stream does not create one.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Every file and folder below a folder with its bytes: the roots must come out of a failure
// exactly as they went in.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    // The map sorts by relative path, so two snapshots compare equal whatever order the directory
    // iterator visits entries in.
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string rel = std::filesystem::relative(e.path(), folder).string();
        // Folders get a marker in place of bytes, so even an empty folder that appears or vanishes
        // changes the snapshot.
        out[rel] = e.is_regular_file() ? read_file(e.path().string()) : std::string("<folder>");
    }
    return out;
}

// 64-byte staged rows.
struct staged {
    explicit staged(const std::vector<std::string>& ids) {
        for (const std::string& id : ids) {
            std::array<char, 64> r{};
            // Ids longer than 63 characters are cut to leave room for the terminator, and the
            // zeroed row leaves no stray bytes after a short id.
            std::snprintf(r.data(), r.size(), "%s", id.c_str());
            rows.push_back(r);
        }
    }
    // An empty list gives a null pointer with a count of 0. The pointer refers to this object's
    // rows, so a temporary may be used inside a call but its pointer must not be kept past that
    // statement.
    const char (*get() const)[64] { return rows.empty() ? nullptr : reinterpret_cast<const char(*)[64]>(rows.data()); }
    uint32_t count() const { return static_cast<uint32_t>(rows.size()); }
    std::vector<std::array<char, 64>> rows;
};

class ModInstall : public ::testing::Test {
protected:
    void SetUp() override {
        b2 = open_pack(base_2d_bytes());
        b3 = open_pack(course3d_fixture_build());
        root0 = tree.folder("root0");
        root1 = tree.folder("root1");
        tree.folder("incoming");
        // The roots struct holds raw pointers into root0 and root1, so those strings must not be
        // reassigned after SetUp. Tests empty or recreate the folder on disk and leave the string
        // alone.
        roots.paths[0] = root0.c_str();
        roots.paths[1] = root1.c_str();
        roots.count = 2;
    }

    // An archive in "incoming" (outside the roots), returning its path.
    std::string incoming(const std::string& name, const std::vector<zip_writer_entry>& entries) {
        return tree.zip_mod("incoming/" + name, entries);
    }
    // A separate file name lets two archives of one id exist side by side, such as an "old" one to
    // install first and "alpha" to update it with.
    std::string plain_archive(const std::string& id, const std::string& name = "") {
        return incoming(name.empty() ? id : name, mod_entries(id));
    }

    // Output of the scripts and loader is captured and dropped to keep the test log readable.
    // GoogleTest allows one capture per stream at a time, so a caller must not have its own
    // capture open here. The message is copied out on success as well as on failure.
    install_ptr prepare(const std::string& zip, const staged& s, std::string* message) {
        char m[ORVANE_MOD_INSTALL_MESSAGE_SIZE];
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        install_ptr p(orvane_mod_install_prepare_roots_domains(&b2->view, &b3->view, &roots, zip.c_str(), s.get(),
                                                               s.count(), m));
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        *message = m;
        return p;
    }

    std::string publish(orvane_mod_install* install) {
        char m[ORVANE_MOD_INSTALL_MESSAGE_SIZE];
        const int ok = orvane_mod_install_publish(install, m);
        // Success and an empty message must go together: a 1 with text, or a failure without any,
        // fails the test here. Callers can then read an empty returned string as success.
        EXPECT_EQ(ok == 1, m[0] == '\0') << m;
        return ok == 1 ? std::string() : std::string(m);
    }

    std::unique_ptr<opened> b2, b3;
    mod_tree tree;
    std::string root0, root1;
    orvane_mod_roots roots{};
};

TEST_F(ModInstall, PreparationRefusesArchivesThatCannotBeInstalledAndTouchesNothing) {
    // Three installed mods set up the refusals: one holds its id in root 0, one holds its id in
    // root 1, and one has a Lua syntax error that matters only to the row that stages it.
    tree.folder_mod("root0/taken", manifest("taken"), {{"main.lua", QUIET_SCRIPT}});
    tree.folder_mod("root1/elsewhere", manifest("elsewhere"), {{"main.lua", QUIET_SCRIPT}});
    tree.folder_mod("root0/badstaged", manifest("badstaged"), {{"main.lua", "x = = 1"}});
    struct row {
        const char* what;
        std::string zip;
        std::vector<std::string> staged_ids;
        std::string message;
    };
    // The archives are written while this table is being built, so they all exist before the first
    // snapshot and cannot show up as a difference in the loop.
    const std::vector<row> rows = {
        {"folder unlike the id", incoming("wrapped", mod_entries("alpha", "", QUIET_SCRIPT, "other")), {}, "Containing folder must match the manifest ID"},
        {"same-id folder in root 0", plain_archive("taken"), {}, "A mod folder already uses this ID; archive installation cannot replace it"},
        {"same id in root 1", plain_archive("elsewhere"), {}, "elsewhere: installation conflicts with root 1"},
        {"2D script that fails to load",
         incoming("broken", mod_entries("broken", "", "function on_tick(r\n")),
         {},
         "broken: 2D Lua validation failed; archive was not installed"},
        {"2D script whose pattern search never ends",
         incoming("searching", mod_entries("searching", "", "local s = string.find(string.rep('a', 200000), '.-.-.-.-b')\n")),
         {},
         "searching: 2D Lua validation failed; archive was not installed"},
        // Work inside single instructions and library calls, and a print past the stack.
        {"2D script reading a long string as a number",
         incoming("counting", mod_entries("counting", "", "local z = ('1'):rep(1000):rep(1900) for i = 1, 9 do local n = z + 1 end\n")),
         {},
         "counting: 2D Lua validation failed; archive was not installed"},
        {"2D script ordering long strings of zero bytes",
         incoming("ordering", mod_entries("ordering", "", "local a = ('\\0'):rep(1000):rep(1000) local b = a .. 'x' while true do local c = a < b end\n")),
         {},
         "ordering: 2D Lua validation failed; archive was not installed"},
        {"2D script printing 70,000 values, then looping",
         incoming("printing", mod_entries("printing", "", "local t = {} for i = 1, 3000 do t[i] = i end print(table.unpack(t, 1, 70000)) while true do end\n")),
         {},
         "printing: 2D Lua validation failed; archive was not installed"},
        {"3D script that loops at load",
         incoming("looping", mod_entries("looping", ",\"targets\":[\"3d\"]", "while true do end\n")),
         {},
         "looping: 3D Lua validation failed; archive was not installed"},
        {"a staged mod's script fails", plain_archive("alpha"), {"badstaged"}, "badstaged: 2D Lua validation failed; archive was not installed"},
        {"staged id invalid", plain_archive("alpha"), {"Bad Id"}, "Invalid staged mod ID"},
        {"no archive path", "", {}, "Invalid archive installation request"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto before = snapshot(tree.root);
        std::string message;
        install_ptr install = prepare(r.zip, staged(r.staged_ids), &message);
        // The row without a path swaps in a call with a null archive path and a null staged list;
        // the checks below judge that call.
        if (r.zip.empty()) {
            char m[ORVANE_MOD_INSTALL_MESSAGE_SIZE];
            install.reset(orvane_mod_install_prepare_roots_domains(&b2->view, &b3->view, &roots, nullptr, nullptr, 0, m));
            message = m;
        }
        EXPECT_EQ(install, nullptr);
        EXPECT_EQ(message, r.message);
        EXPECT_EQ(snapshot(tree.root), before);
    }
    // A damaged archive passes on the archive's own message.
    tree.file("incoming/damaged.zip", "not a zip at all");
    std::string message;
    EXPECT_EQ(prepare(tree.path("incoming/damaged.zip"), staged({}), &message), nullptr);
    EXPECT_FALSE(message.empty());
}

TEST_F(ModInstall, ArchivesInstallNewOrAsUpdatesWithTheirBytesUnchanged) {
    struct row {
        const char* what;
        std::vector<zip_writer_entry> entries;
        bool installed_before;
    };
    const std::vector<row> rows = {
        {"manifest at the top", mod_entries("alpha"), false},
        {"inside a folder named by the id", mod_entries("alpha", "", QUIET_SCRIPT, "alpha"), false},
        {"update of the installed archive", mod_entries("alpha", ",\"load_after\":[\"zeta\"]"), true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // An earlier row's publish leaves alpha.zip behind, which would turn the next new
        // installation into an update. Removing a file that is absent is not an error.
        std::filesystem::remove(root0 + "/alpha.zip");
        std::string old;
        if (r.installed_before) {
            // The old archive is built under another name and copied into the root, so it differs
            // from the incoming one, whose manifest has an extra load_after.
            old = read_file(plain_archive("alpha", "old"));
            write_file(root0 + "/alpha.zip", old);
        }
        const std::string zip = incoming("alpha", r.entries);
        std::string message;
        install_ptr install = prepare(zip, staged({}), &message);
        ASSERT_NE(install, nullptr) << message;
        EXPECT_EQ(orvane_mod_install_is_update(install.get()), r.installed_before ? 1 : 0);
        EXPECT_STREQ(orvane_mod_install_manifest(install.get())->id, "alpha");
        EXPECT_EQ(publish(install.get()), "");
        // The archive is installed byte for byte, so one wrapped in a folder is not repacked.
        EXPECT_EQ(read_file(root0 + "/alpha.zip"), read_file(zip));
        EXPECT_EQ(snapshot(root0).size(), 1u);  // no temporary left behind
        // A successful publish uses up the handle's pending installation, so a second call is
        // refused instead of writing again.
        EXPECT_EQ(publish(install.get()), "No pending archive installation");
    }
    // Every call here accepts a null handle, and publish also accepts a null message buffer.
    EXPECT_EQ(orvane_mod_install_publish(nullptr, nullptr), 0);
    EXPECT_EQ(orvane_mod_install_manifest(nullptr), nullptr);
    EXPECT_EQ(orvane_mod_install_is_update(nullptr), 0);
    orvane_mod_install_free(nullptr);
}

TEST_F(ModInstall, ChangesDuringTheReviewStopThePublish) {
    const std::string installed = read_file(plain_archive("alpha", "installed"));
    struct row {
        const char* what;
        bool update;
        // Plain function pointers hold these lambdas because they capture nothing; the root and
        // the installed bytes come in as arguments instead.
        void (*change)(const std::string& root0, const std::string& installed);
    };
    const row rows[] = {
        {"a byte of the installed archive changed", true,
         [](const std::string& r, const std::string& bytes) {
             std::string changed = bytes;
             // Flips the lowest bit of the middle byte, for example 0x41 to 0x40. The file keeps
             // its size, so comparing lengths alone would not notice the change.
             changed[changed.size() / 2] ^= 0x01;
             write_file(r + "/alpha.zip", changed);
         }},
        {"a byte appended to the installed archive", true,
         [](const std::string& r, const std::string& bytes) { write_file(r + "/alpha.zip", bytes + "x"); }},
        {"the installed archive removed", true,
         [](const std::string& r, const std::string&) { std::filesystem::remove(r + "/alpha.zip"); }},
        {"a destination appeared", false,
         [](const std::string& r, const std::string& bytes) { write_file(r + "/alpha.zip", bytes); }},
        {"a mod folder appeared", false,
         [](const std::string& r, const std::string&) { std::filesystem::create_directory(r + "/alpha"); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row starts from an empty root 0, since the previous change may have left an archive
        // or a folder there.
        std::filesystem::remove_all(root0);
        std::filesystem::create_directory(root0);
        if (r.update) write_file(root0 + "/alpha.zip", installed);
        const std::string zip = incoming("alpha", mod_entries("alpha", ",\"load_after\":[\"x\"]"));
        std::string message;
        install_ptr install = prepare(zip, staged({}), &message);
        ASSERT_NE(install, nullptr) << message;
        r.change(root0, installed);
        // Taken after the change, not before it, so the comparison measures publish alone.
        const auto before = snapshot(tree.root);
        EXPECT_EQ(publish(install.get()), CHANGED);
        EXPECT_EQ(snapshot(tree.root), before);
    }

    // An installation of the same id in another root during the review.
    std::filesystem::remove_all(root0);
    std::filesystem::create_directory(root0);
    std::string message;
    install_ptr install = prepare(plain_archive("alpha"), staged({}), &message);
    ASSERT_NE(install, nullptr) << message;
    // Preparation saw no conflict, so publish has to look at the other roots again. The refusal
    // names root 1 by its index.
    tree.folder_mod("root1/alpha", manifest("alpha"), {{"main.lua", QUIET_SCRIPT}});
    const auto before = snapshot(tree.root);
    EXPECT_EQ(publish(install.get()), "alpha: installation conflicts with root 1");
    EXPECT_EQ(snapshot(tree.root), before);
}

TEST_F(ModInstall, TemporaryNamesOfOthersAreNeverTouched) {
    const std::string zip = plain_archive("alpha");
    std::string message;
    install_ptr install = prepare(zip, staged({}), &message);
    ASSERT_NE(install, nullptr) << message;
    // Fills all 32 temporary names, 0 to 31, so publish runs out of candidates and must give up
    // without overwriting one.
    for (int n = 0; n < 32; ++n)
        write_file(root0 + "/alpha.zip.install-" + std::to_string(n) + ".tmp", "someone else's " + std::to_string(n));
    const auto before = snapshot(tree.root);
    EXPECT_EQ(publish(install.get()), "Installation temporary names are occupied; previous archive remains intact");
    EXPECT_EQ(snapshot(tree.root), before);

    // Only the first name taken: the second serves and the first stays as it was.
    for (int n = 1; n < 32; ++n) std::filesystem::remove(root0 + "/alpha.zip.install-" + std::to_string(n) + ".tmp");
    // The handle survived the refused publish, so the same installation can be tried again once a
    // name is free.
    EXPECT_EQ(publish(install.get()), "");
    EXPECT_EQ(read_file(root0 + "/alpha.zip"), read_file(zip));
    EXPECT_EQ(read_file(root0 + "/alpha.zip.install-0.tmp"), "someone else's 0");
    EXPECT_FALSE(std::filesystem::exists(root0 + "/alpha.zip.install-1.tmp"));
}

// The context is the address of a pack pointer, which receives the pack being checked so the test
// can see that one was passed. Returning 0 refuses the archive, and the text written here becomes
// the caller's message.
int refuse_check(const orvane_asset_pack* pack, void* context, char* message) {
    *static_cast<const orvane_asset_pack**>(context) = pack;
    std::snprintf(message, ORVANE_MOD_INSTALL_MESSAGE_SIZE, "shell check refused");
    return 0;
}

TEST_F(ModInstall, ValidationPlacesTheArchiveInTheStagedOrderWithin32Mods) {
    std::vector<std::string> ids;
    for (int i = 0; i < 32; ++i) {
        ids.push_back("m" + std::to_string(i));
        tree.folder_mod("root0/" + ids.back(), manifest(ids.back()), {{"main.lua", QUIET_SCRIPT}});
    }
    std::string message;
    // Prepared with nothing staged; the same handle is then validated several times below against
    // different staged lists.
    install_ptr install = prepare(plain_archive("alpha"), staged({}), &message);
    ASSERT_NE(install, nullptr) << message;

    char m[ORVANE_MOD_INSTALL_MESSAGE_SIZE];
    testing::internal::CaptureStdout();
    // Alpha is not among the 32 staged ids, so adding it would make 33 mods and the request is
    // refused.
    EXPECT_EQ(orvane_mod_install_validate_roots_domains(install.get(), &b2->view, &b3->view, &roots, staged(ids).get(),
                                                        32, m),
              0);
    EXPECT_STREQ(m, "Remove a staged mod before validating this archive (32 mod limit)");
    // Staged already: the archive takes that mod's place in the order.
    std::vector<std::string> with_alpha = ids;
    // Takes the slot of m5, so the count stays at 32 and the expected load order runs m4, alpha,
    // m6. Only alpha is reported as coming from a zip.
    with_alpha[5] = "alpha";
    EXPECT_EQ(orvane_mod_install_validate_roots_domains(install.get(), &b2->view, &b3->view, &roots,
                                                        staged(with_alpha).get(), 32, m),
              1)
        << m;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("mod loaded: m4 1.0.0 (Mod m4)\nmod loaded: alpha 1.0.0 (Mod alpha) from zip\nmod loaded: m6 "),
              std::string::npos);

    // The shell's own check decides last and sees the composed 2D pack.
    const orvane_asset_pack* seen = nullptr;
    testing::internal::CaptureStdout();
    // This form takes a single root path instead of the roots struct, and the null list with a
    // count of 0 stages no other mods.
    EXPECT_EQ(orvane_mod_install_validate_domains_with(install.get(), &b2->view, &b3->view, root0.c_str(), nullptr, 0,
                                                       refuse_check, &seen, m),
              0);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(m, "shell check refused");
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(orvane_mod_install_validate(nullptr, &b2->view, root0.c_str(), nullptr, 0, m), 0);
    EXPECT_STREQ(m, "Invalid archive validation request");
    // A count of 33 with no list is a malformed request, unlike the 32 real rows above, which get
    // the advice to remove a mod.
    EXPECT_EQ(orvane_mod_install_validate(install.get(), &b2->view, root0.c_str(), nullptr, 33, m), 0);
    EXPECT_STREQ(m, "Invalid archive validation request");
}

TEST_F(ModInstall, TheBuiltInStoreArchivesDownloadAndInstall) {
    auto catalog = std::make_unique<orvane_store_catalog>();
    char m[ORVANE_STORE_MESSAGE_SIZE];
    ASSERT_EQ(orvane_store_load("builtin://official", nullptr, catalog.get(), m), 1) << m;
    ASSERT_EQ(catalog->count, 3u);
    char part_path[4096];
    // The format appends the file name directly to the prefix, so the trailing slash is needed to
    // land inside the tree.
    std::snprintf(part_path, sizeof part_path, ORVANE_STORE_DOWNLOAD_FORMAT, (tree.root + "/").c_str());
    const std::string part = part_path;
    EXPECT_EQ(part, tree.path("store-download.part"));
    for (uint32_t i = 0; i < catalog->count; ++i) {
        const std::string id = catalog->entries[i].id;
        SCOPED_TRACE(id);
        // Every download reuses the same part file, so each archive must be installed and compared
        // before the next one replaces it.
        ASSERT_EQ(orvane_store_download(catalog.get(), i, part.c_str(), m), 1) << m;
        std::string message;
        install_ptr install = prepare(part, staged({}), &message);
        ASSERT_NE(install, nullptr) << message;
        EXPECT_EQ(publish(install.get()), "");
        // The installed file is named after the manifest id, not after the downloaded file, whose
        // name is the same for every entry.
        EXPECT_EQ(read_file(root0 + "/" + id + ".zip"), read_file(part));
    }
    // All three enabled together still load.
    std::string message;
    // The part file still holds the last downloaded archive, which the loop has already installed,
    // so this preparation counts as an update. The other two staged mods load from root 0.
    install_ptr again = prepare(part, staged({"lap-bonus", "lucky-start", "item-swap"}), &message);
    ASSERT_NE(again, nullptr) << message;
    EXPECT_EQ(orvane_mod_install_is_update(again.get()), 1);
}

}  // namespace
