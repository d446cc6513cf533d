/*
 * Builds small mod folders and ZIP files in a mod_tree, runs discovery or source lookup on them,
 * and checks the catalog, messages and bytes that come back. The ModDiscovery tests go through
 * discover(), which hands a list of roots to orvane_mods_discover_roots and returns the filled
 * catalog with its result code. They separate faults that spoil one entry from faults that fail
 * the whole run. The ModSource test follows one mod from source_probe through source_resolve to
 * source_read. Each test makes its own tree, so none depends on files left by another.
 */
#include "mods/mod_discovery.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/file_read.h"
#include "support/mod_tree.h"
#include "support/zip_writer.h"

namespace {

// Owns the catalog on the heap together with the result code, so the pointers given out by find()
// stay good only while this object lives.
struct discovery {
    std::unique_ptr<orvane_mod_catalog> catalog = std::make_unique<orvane_mod_catalog>();
    int result = -1;
    // Scans the entries in order by exact, case-sensitive name and gives null when there is no
    // match, so callers assert on the pointer before reading through it.
    const orvane_mod_catalog_entry* find(const std::string& name) const {
        for (uint64_t i = 0; i < catalog->count; i++)
            if (name == catalog->entries[i].name) return &catalog->entries[i];
        return nullptr;
    }
};

// Runs discovery over the given roots. The path pointers are borrowed from the strings in the
// argument, which outlive the call.
discovery discover(const std::vector<std::string>& roots) {
    discovery d;
    orvane_mod_roots list{};
    // The count is the true number of roots even when the loop below stops at the array's
    // capacity, so an oversized list would still be reported as oversized.
    list.count = roots.size();
    for (size_t i = 0; i < roots.size() && i < ORVANE_MOD_ROOTS_MAX; i++) list.paths[i] = roots[i].c_str();
    std::memset(d.catalog.get(), 0x5A, sizeof *d.catalog);  // discovery zeroes it first
    d.result = orvane_mods_discover_roots(&list, d.catalog.get());
    return d;
}

TEST(ModDiscovery, FolderAndArchiveMods) {
    mod_tree tree;
    tree.folder_mod("cool", mod_manifest_text("cool"));
    tree.folder_mod("neat", mod_manifest_text("other"));
    // Stored with a different encoding from the other archives, so reading this manifest also goes
    // through decompression.
    tree.zip_mod("zipped", {zip_file("mod.json", text_bytes(mod_manifest_text("zipped")), zip_encoding::deflate_fixed)});
    // The manifest may also sit in a folder inside the archive that bears the mod's name, here
    // nested/mod.json in nested.zip.
    tree.zip_mod("nested", {zip_file("nested/mod.json", text_bytes(mod_manifest_text("nested")))});
    // The trailing option is the only thing that sets this archive apart from a good one, and the
    // table below expects it to be refused for lacking an end-of-directory record.
    tree.zip_mod("broken", {zip_file("mod.json", text_bytes(mod_manifest_text("broken")))}, [] {
        zip_writer_options o;
        o.trailing = {0};
        return o;
    }());
    tree.folder_mod("trailing", mod_manifest_text("trailing") + "x");
    tree.folder("empty");
    // Needs a case-sensitive file system: elsewhere this would be the same folder as "cool" and
    // the list of names below would not match.
    tree.folder_mod("Cool", mod_manifest_text("cool"));
    // Spaces after the closing brace are legal in a manifest, so it is size alone that gets this
    // one refused.
    tree.file("big/mod.json", mod_manifest_text("big") + std::string(16385, ' '));

    discovery d = discover({tree.root});
    // Six of the nine mods are bad, yet the run succeeds: a faulty mod is reported in its own
    // entry and does not stop the others from being listed.
    ASSERT_EQ(d.result, 1) << d.catalog->error;
    EXPECT_STREQ(d.catalog->error, "");
    EXPECT_EQ(d.catalog->full, 0);
    // Sorted byte-wise: capital letters first.
    std::vector<std::string> names;
    for (uint64_t i = 0; i < d.catalog->count; i++) names.push_back(d.catalog->entries[i].name);
    EXPECT_EQ(names, (std::vector<std::string>{"Cool", "big", "broken", "cool", "empty", "neat", "nested",
                                               "trailing", "zipped"}));

    struct expect {
        const char* name;
        int usable;
        int archive;
        std::string error;
    };
    // An unusable entry still says whether it came from an archive, as "broken" shows with archive
    // set to 1.
    const std::vector<expect> expected = {
        {"cool", 1, 0, ""},
        {"zipped", 1, 1, ""},
        {"nested", 1, 1, ""},
        {"neat", 0, 0, "manifest ID must match folder or ZIP name"},
        {"Cool", 0, 0, "invalid mod ID"},
        {"empty", 0, 0, "empty: no mod folder with mod.json or ZIP in configured roots"},
        {"big", 0, 0, "manifest: unreadable, empty or over its size limit"},
        {"trailing", 0, 0, "manifest: trailing data"},
        {"broken", 0, 1, tree.path("broken.zip") + ": no zip end-of-directory record"},
    };
    for (const expect& e : expected) {
        SCOPED_TRACE(e.name);
        const orvane_mod_catalog_entry* entry = d.find(e.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->usable, e.usable);
        EXPECT_EQ(entry->archive, e.archive);
        EXPECT_EQ(entry->error, e.error);
        EXPECT_EQ(entry->root_index, 0);
    }
    // The parsed manifest is kept in the entry, for a folder and for an archive alike.
    EXPECT_STREQ(d.find("cool")->manifest.id, "cool");
    EXPECT_STREQ(d.find("nested")->manifest.pack, "content.pack");
}

TEST(ModDiscovery, AFolderWinsOverItsArchiveAndOtherFilesAreIgnored) {
    mod_tree tree;
    tree.folder_mod("cool", mod_manifest_text("cool"));
    // This manifest cannot be parsed, so the entry could not be usable if the archive were read in
    // place of the folder.
    tree.zip_mod("cool", {zip_file("mod.json", text_bytes("not json"))});
    tree.file("readme.txt", "hello");
    // Four near misses: no .zip ending, nothing before the ending, an upper-case ending, and .zip
    // that is not at the end of the name.
    tree.file(".zip", "x");
    tree.file("COOL.ZIP", "x");
    tree.file("neat.zip.txt", "x");
    // Hidden folders and archives are no mods: a workshop save's temporary, leftovers kept aside.
    tree.folder_mod(".workshop-1.tmp", mod_manifest_text("workshop-1"));
    tree.folder(".workshop-2.bad");
    tree.file(".hidden.zip", "x");
    discovery d = discover({tree.root});
    ASSERT_EQ(d.result, 1) << d.catalog->error;
    // Folder and archive of the same name in one root share a single entry instead of counting as
    // duplicates.
    ASSERT_EQ(d.catalog->count, 1u);
    EXPECT_STREQ(d.catalog->entries[0].name, "cool");
    EXPECT_EQ(d.catalog->entries[0].archive, 0);
    EXPECT_EQ(d.catalog->entries[0].usable, 1) << d.catalog->entries[0].error;

    char path[ORVANE_SOURCE_PATH_CAPACITY];
    // The probe prefers the folder too: 1 means a folder was found, and the path it writes is that
    // of the manifest, not of the folder.
    EXPECT_EQ(source_probe(tree.root.c_str(), "cool", path), 1);
    EXPECT_EQ(std::string(path), tree.path("cool/mod.json"));
}

// The same ID in two different roots is a conflict, even when one is a folder and the other an
// archive; the rule that a folder wins holds only within one root.
TEST(ModDiscovery, SeveralRoots) {
    mod_tree tree;
    const std::string a = tree.folder("a"), b = tree.folder("b");
    tree.folder_mod("a/cool", mod_manifest_text("cool"));
    tree.zip_mod("b/cool", {zip_file("mod.json", text_bytes(mod_manifest_text("cool")))});
    tree.zip_mod("b/neat", {zip_file("mod.json", text_bytes(mod_manifest_text("neat")))});
    discovery d = discover({a, b});
    ASSERT_EQ(d.result, 1) << d.catalog->error;
    // The two copies of "cool" collapse into one unusable entry, which leaves "cool" and "neat".
    ASSERT_EQ(d.catalog->count, 2u);
    const orvane_mod_catalog_entry* cool = d.find("cool");
    ASSERT_NE(cool, nullptr);
    EXPECT_EQ(cool->usable, 0);
    EXPECT_EQ(std::string(cool->error), "cool: duplicate ID in roots 0 (" + a + ") and 1 (" + b + ")");
    const orvane_mod_catalog_entry* neat = d.find("neat");
    ASSERT_NE(neat, nullptr);
    // The conflict over "cool" does not touch its neighbour: "neat" stays usable and records that
    // it came from the second root.
    EXPECT_EQ(neat->usable, 1) << neat->error;
    EXPECT_EQ(neat->root_index, 1);
    EXPECT_EQ(neat->archive, 1);
}

// Faults that concern the roots or the catalog as a whole give result 0 and a message in the
// catalog itself, not in an entry.
TEST(ModDiscovery, WholeDiscoveryFailures) {
    mod_tree tree;
    discovery invalid = discover({});
    EXPECT_EQ(invalid.result, 0);
    EXPECT_STREQ(invalid.catalog->error, "mod directory unavailable");
    EXPECT_EQ(invalid.catalog->count, 0u);

    discovery missing = discover({tree.path("absent")});
    EXPECT_EQ(missing.result, 0);
    // Searching with rfind from position 0 is a starts-with test; the rest of the message is left
    // open.
    EXPECT_EQ(std::string(missing.catalog->error).rfind("cannot enumerate mod root 0: ", 0), 0u)
        << missing.catalog->error;

    const std::string root = tree.folder("long");
    // A name of 63 characters is the longest that fits. The folder has no manifest, but that would
    // only spoil its own entry, so discovery still succeeds.
    tree.folder("long/" + std::string(63, 'a'));
    discovery fits = discover({root});
    EXPECT_EQ(fits.result, 1) << fits.catalog->error;
    // One character more fails the whole run, although the folder with the 63-character name is
    // still there.
    tree.folder("long/" + std::string(64, 'b'));
    discovery too_long = discover({root});
    EXPECT_EQ(too_long.result, 0);
    EXPECT_STREQ(too_long.catalog->error, "installed mod ID exceeds 63 characters");

    const std::string zips = tree.folder("zips");
    // The limit applies to the name without its ending: 64 characters before .zip are too many.
    tree.file("zips/" + std::string(64, 'z') + ".zip", "x");
    discovery zip_too_long = discover({zips});
    EXPECT_EQ(zip_too_long.result, 0);
    EXPECT_STREQ(zip_too_long.catalog->error, "installed mod ID exceeds 63 characters");
}

TEST(ModDiscovery, CatalogHoldsAtMost128Mods) {
    mod_tree tree;
    const std::string first = tree.folder("first"), second = tree.folder("second");
    // Numbering from 1000 to 1128 gives every ID the same length, so byte order and number order
    // agree.
    for (int i = 0; i < 129; i++) tree.folder_mod("first/m" + std::to_string(1000 + i), mod_manifest_text("m" + std::to_string(1000 + i)));
    // Lies in the second root, after the first has already overflowed the catalog, and must not
    // show up in it.
    tree.folder_mod("second/zz", mod_manifest_text("zz"));
    discovery d = discover({first, second});
    EXPECT_EQ(d.result, 0);
    EXPECT_STREQ(d.catalog->error, "installed mod catalog exceeds 128 entries");
    EXPECT_EQ(d.catalog->full, 1);
    ASSERT_EQ(d.catalog->count, 128u);
    for (uint64_t i = 0; i < 128; i++) {
        // After an overflow no entry may be used, although each of these mods is good by itself.
        EXPECT_EQ(d.catalog->entries[i].usable, 0);
        if (i > 0) {
            // Strictly less, so this proves both the sorting and that no name occurs twice.
            EXPECT_LT(std::strcmp(d.catalog->entries[i - 1].name, d.catalog->entries[i].name), 0);
        }
    }
    EXPECT_EQ(d.find("zz"), nullptr);

    // 128 fit.
    mod_tree exact;
    for (int i = 0; i < 128; i++) exact.folder_mod("m" + std::to_string(i), mod_manifest_text("m" + std::to_string(i)));
    discovery fits = discover({exact.root});
    EXPECT_EQ(fits.result, 1) << fits.catalog->error;
    EXPECT_EQ(fits.catalog->count, 128u);
    // Index 127 is the last slot, so the full capacity can be used without setting off the
    // overflow.
    EXPECT_EQ(fits.catalog->entries[127].usable, 1);

    // The single-root form.
    auto single = std::make_unique<orvane_mod_catalog>();
    EXPECT_EQ(orvane_mods_discover(exact.root.c_str(), single.get()), 1);
    EXPECT_EQ(single->count, 128u);
}

TEST(ModSource, ProbeResolveAndRead) {
    mod_tree tree;
    const std::string a = tree.folder("a"), b = tree.folder("b");
    tree.folder_mod("a/cool", mod_manifest_text("cool"), {{"content.pack", "PACK"}, {"empty.bin", ""}});
    tree.zip_mod("b/neat", {zip_file("neat/mod.json", text_bytes(mod_manifest_text("neat"))),
                            zip_file("neat/content.pack", text_bytes("ZIPPACK"))});
    char path[ORVANE_SOURCE_PATH_CAPACITY];
    EXPECT_EQ(source_probe(a.c_str(), "cool", path), 1);
    // The probe answers 1 for a folder, 2 for an archive, 0 for nothing found and -1 when the root
    // or path cannot be used at all.
    EXPECT_EQ(source_probe(b.c_str(), "neat", path), 2);
    EXPECT_EQ(std::string(path), b + "/neat.zip");
    EXPECT_EQ(source_probe(a.c_str(), "neat", path), 0);
    // 70 characters plus the 9 of "/mod.json" make 79, which still fits, so the mod is merely not
    // found.
    EXPECT_EQ(source_probe(a.c_str(), std::string(70, 'x').c_str(), path), 0);
    EXPECT_EQ(source_probe(a.c_str(), std::string(71, 'x').c_str(), path), -1);  // "<id>/mod.json" reaches 80 bytes
    EXPECT_EQ(source_probe("content://tree/mods", "cool", path), -1);
    EXPECT_EQ(source_probe("", "cool", path), -1);

    // The list only points at the strings a and b, so they must outlive it and the sources
    // resolved from it.
    orvane_mod_roots roots{};
    roots.paths[0] = a.c_str();
    roots.paths[1] = b.c_str();
    roots.count = 2;
    char message[ORVANE_MOD_SOURCE_MESSAGE_SIZE];
    char context[ORVANE_MOD_SOURCE_MESSAGE_SIZE];
    char reason[ORVANE_MOD_SOURCE_REASON_SIZE];
    size_t size = 0;

    orvane_mod_source folder{};
    // The last argument selects the mode: 0 finds an installed mod, 1 picks a place to install
    // one. On success the message buffer holds the path that was found.
    ASSERT_EQ(source_resolve(&roots, "cool", &folder, message, 0), 1) << message;
    EXPECT_EQ(std::string(message), a + "/cool/mod.json");
    EXPECT_EQ(folder.archive, nullptr);
    EXPECT_EQ(folder.root_index, 0u);
    // The caller owns the returned buffer and releases it with free. The context is filled on
    // success as well as on failure.
    uint8_t* bytes = source_read(&folder, "content.pack", 100, &size, context, reason);
    ASSERT_NE(bytes, nullptr) << reason;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), "PACK");
    std::free(bytes);
    EXPECT_EQ(std::string(context), "cool:content.pack (root " + a + ")");
    struct folder_fault {
        const char* name;
        uint64_t limit;
        const char* reason;
    };
    // The limit of 3 is one below the 4 bytes of "PACK". The path with ".." would lead to
    // b/neat.zip, which exists and has a generous limit, so only the path check can refuse it.
    const folder_fault faults[] = {
        {"content.pack", 3, "unreadable, empty or over its size limit"},
        {"empty.bin", 100, "unreadable, empty or over its size limit"},
        {"absent.pack", 100, "unreadable, empty or over its size limit"},
        {"../../b/neat.zip", 1u << 20, "source path resolution failed"},
        {"a//b", 100, "source path resolution failed"},
    };
    for (const folder_fault& f : faults) {
        SCOPED_TRACE(f.name);
        // A nonzero start value shows that a failed read sets the size back to 0.
        size = 9;
        EXPECT_EQ(source_read(&folder, f.name, f.limit, &size, context, reason), nullptr);
        EXPECT_STREQ(reason, f.reason);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(std::string(context), std::string("cool:") + f.name + " (root " + a + ")");
    }

    orvane_mod_source archive{};
    ASSERT_EQ(source_resolve(&roots, "neat", &archive, message, 0), 1) << message;
    ASSERT_NE(archive.archive, nullptr);
    EXPECT_EQ(archive.root_index, 1u);
    // The archive holds neat/content.pack, but the caller asks for the name relative to the mod,
    // just as with a folder.
    bytes = source_read(&archive, "content.pack", 100, &size, context, reason);
    ASSERT_NE(bytes, nullptr) << reason;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), "ZIPPACK");
    std::free(bytes);
    EXPECT_EQ(std::string(context), "neat.zip:content.pack (root " + b + ")");
    EXPECT_EQ(source_read(&archive, "script.lua", 100, &size, context, reason), nullptr);
    EXPECT_STREQ(reason, "missing from zip");
    // Resolving an archive opens it, and the caller has to release it; a folder source has a null
    // archive and needs no such call.
    orvane_mod_archive_free(archive.archive);

    orvane_mod_source none{};
    EXPECT_EQ(source_resolve(&roots, "gone", &none, message, 0), 0);
    EXPECT_STREQ(message, "gone: no mod folder with mod.json or ZIP in configured roots");
    EXPECT_EQ(source_resolve(&roots, std::string(71, 'x').c_str(), &none, message, 0), 0);
    // The probe cannot handle this ID, so the failure names the root instead of saying the mod is
    // absent. The ID is cut to 63 characters in the message.
    EXPECT_EQ(std::string(message), std::string(63, 'x') + ": cannot access mod root 0 (" + a + ")");

    // Install mode: a new id goes to root 0, an installed one conflicts.
    orvane_mod_source install{};
    ASSERT_EQ(source_resolve(&roots, "fresh", &install, message, 1), 1) << message;
    // Compares addresses, not text: the source keeps the caller's own root pointer.
    EXPECT_EQ(install.root, roots.paths[0]);
    EXPECT_EQ(install.archive, nullptr);
    EXPECT_STREQ(install.id, "fresh");
    EXPECT_EQ(source_resolve(&roots, "neat", &install, message, 1), 0);
    EXPECT_EQ(std::string(message), "neat: installation conflicts with root 1 (" + b + ")");
    // An archive in root 0 is what an update replaces; a folder there never is.
    EXPECT_EQ(source_resolve(&roots, "cool", &install, message, 1), 0);
    EXPECT_EQ(std::string(message), "cool: installation conflicts with root 0 (" + a + ")");
    tree.zip_mod("a/again", {zip_file("mod.json", text_bytes(mod_manifest_text("again")))});
    ASSERT_EQ(source_resolve(&roots, "again", &install, message, 1), 1) << message;
    EXPECT_EQ(install.root, roots.paths[0]);
    // In install mode the existing archive is not opened, so there is nothing to free here.
    EXPECT_EQ(install.archive, nullptr);
}

}  // namespace
