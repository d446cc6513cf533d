/*
 * Takes the mod store from checking a URL, through parsing, loading and caching a catalog, to
 * verified downloads and background jobs. A load reads the catalog from a built-in, file or HTTPS
 * source, parses it as a whole and saves it under a name made from the URL text; when the source
 * fails, that saved copy is served and marked offline. A download then picks an entry by index,
 * and the destination is replaced only if size and hash match. Records are filled with a marker
 * beforehand, so a refused load can be shown to leave the caller's data alone. The HTTPS settings
 * are shared state: the HTTPS tests install their own authority first and reset it afterwards.
 */
#include "mod_manager/mod_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/sha.h"
#include "mods/mod_archive.h"
#include "mods/mod_manifest.h"
#include "support/https_server.h"
#include "support/mod_tree.h"

namespace {

// The messages are compared as whole texts, so a change of wording in the store has to be made
// here too.
constexpr const char* INVALID_INDEX = "Invalid store index: check version, required fields, limits and duplicate IDs";
// One text covers several transport failures: a missing file, a body longer than stated, a refused
// redirect and a server that is not trusted.
constexpr const char* UNAVAILABLE = "Download unavailable or exceeds size limit. Try again when online.";
constexpr const char* MISMATCH = "Archive size or SHA-256 mismatch; nothing installed";

// Needs 64 hex digits and a NUL for the 32 digest bytes. The digits come out in lower case, which
// matters because catalogs with upper-case hashes are refused.
std::string sha_hex(const std::string& bytes) {
    uint8_t digest[32];
    tova_sha256(bytes.data(), bytes.size(), digest);
    char hex[65];
    tova_hex(digest, sizeof digest, hex);
    return hex;
}

// The defaults satisfy every catalog rule, so a test can change one argument and break one rule.
// The compatible argument is raw JSON and must be a complete array; the other texts are inserted
// without escaping.
std::string mod_text(const std::string& id, const std::string& url = "https://store.test/a.zip", uint32_t size = 10,
                     const std::string& sha = std::string(64, 'a'), const std::string& compatible = "[\"1\"]") {
    return "{\"id\":\"" + id + "\",\"name\":\"Name " + id +
           "\",\"author\":\"Someone\",\"version\":\"1.2.3\",\"description\":\"Does things.\",\"download_url\":\"" +
           url + "\",\"sha256\":\"" + sha + "\",\"size\":" + std::to_string(size) +
           ",\"license\":\"MIT\",\"compatible_game_versions\":" + compatible + ",\"screenshots\":[]}";
}

// A comma is put before an entry once something has been joined, so an empty list gives "mods":[]
// and remains valid JSON.
std::string catalog_text(const std::vector<std::string>& mods) {
    std::string joined;
    for (const std::string& m : mods) joined += (joined.empty() ? "" : ",") + m;
    return "{\"format_version\":1,\"id\":\"cat\",\"name\":\"Cat\",\"mods\":[" + joined + "]}";
}

// A file that cannot be opened reads as an empty string. Comparing with non-empty content
// therefore also catches a missing file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream closes on return, so the bytes are on disk before the store opens the file.
// Truncation stops a shorter text from keeping the tail of a longer one.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A catalog record filled with a marker, to show that failures never write it.
std::unique_ptr<orvane_store_catalog> marked_catalog() {
    auto c = std::make_unique<orvane_store_catalog>();
    // Fills padding and unused entries as well, so a field left unset on success shows as garbage
    // instead of a plausible zero.
    std::memset(c.get(), 0x5A, sizeof *c);
    return c;
}

// Looks at each byte rather than at fields, so a partly written entry or a stray counter is caught
// as well.
bool untouched(const orvane_store_catalog* c) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(c);
    for (size_t i = 0; i < sizeof *c; ++i)
        if (bytes[i] != 0x5A) return false;
    return true;
}

std::string file_url(const std::string& path) { return "file://" + path; }

// The check is made on the exact text: schemes are case-sensitive, HTTPS needs something in the
// host place, and file URLs need an absolute path with a name in it.
TEST(ModStore, StoreUrlsAreHttpsHostsAbsoluteFilesOrTheOfficialCatalog) {
    struct row {
        std::string url;
        int valid;
    };
    const row rows[] = {
        {"https://", 0},
        {"https:///", 0},
        {"https:///host/catalog.json", 0},
        {"https://h", 1},
        {"https://store.test/catalog.json", 1},
        {"https://store.test/a b.json", 1},
        {"https://store.test/a\\b.json", 0},
        {"https://store.test/\x7f", 0},
        {"https://store.test/\x1f", 0},
        {"https://store.test/\xc3\xa9", 0},
        {"file:///", 0},
        {"file:///tmp/c.json", 1},
        {"file://tmp/c.json", 0},
        {"builtin://official", 1},
        {"builtin://lap-bonus", 0},
        {"builtin://official/", 0},
        {"http://store.test/c.json", 0},
        {"HTTPS://store.test/c.json", 0},
        {"", 0},
        {"https://" + std::string(1015, 'a'), 1},  // 1023 characters
        {"https://" + std::string(1016, 'a'), 0},
    };
    for (const row& r : rows) {
        // Cuts the trace to 40 characters, so the rows of over a thousand characters do not flood
        // the output.
        SCOPED_TRACE(r.url.substr(0, 40));
        EXPECT_EQ(orvane_store_url_valid(r.url.c_str()), r.valid);
    }
    EXPECT_EQ(orvane_store_url_valid(nullptr), 0);
}

TEST(ModStore, DroppedFilesBecomeFileUrls) {
    struct row {
        const char* path;
        // The size told to the function, which may be smaller than the real buffer.
        size_t size;
        const char* url;  // null: refused
    };
    // A drive path gets an extra slash and its backslashes are turned, while C:a.json has a drive
    // but is still relative. For /tmp/a.json the URL takes 7 + 11 = 18 characters and a NUL, so a
    // size of 18 is refused and 19 just fits.
    const row rows[] = {
        {"/tmp/a.json", 64, "file:///tmp/a.json"},
        {"C:\\a\\b.json", 64, "file:///C:/a/b.json"},
        {"d:/x/y.json", 64, "file:///d:/x/y.json"},
        {"/tmp/a\\b.json", 64, "file:///tmp/a/b.json"},
        {"relative/a.json", 64, nullptr},
        {"C:a.json", 64, nullptr},
        {"/", 64, nullptr},  // "file:///" alone names no file
        {"/tmp/a.json", 18, nullptr},
        {"/tmp/a.json", 19, "file:///tmp/a.json"},
        {"/tmp/\x01.json", 64, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        char out[64];
        // With no zero byte left in the buffer, the text can end properly only if the function
        // writes its own NUL.
        std::memset(out, 'x', sizeof out);
        const int ok = orvane_store_file_url(r.path, out, r.size);
        EXPECT_EQ(ok, r.url != nullptr ? 1 : 0);
        // Reads the buffer only after a success, since a refusal promises nothing about its
        // content.
        if (r.url != nullptr && ok) {
            EXPECT_STREQ(out, r.url);
        }
    }
}

// Parsing is all or nothing: one broken rule anywhere gives the same message and leaves the record
// unwritten.
TEST(ModStore, CatalogsAreRefusedWholeOnAnyBrokenRule) {
    const std::string good = catalog_text({mod_text("alpha")});
    // Changes the first match in a copy of the valid catalog. If the text to replace is missing,
    // it reports a failure, because the unchanged catalog would otherwise be tested under the
    // wrong label.
    auto edit = [&good](const std::string& from, const std::string& to) {
        std::string t = good;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? t : t.replace(at, from.size(), to);
    };
    // The ids m0 to m64 all differ, so the number of mods is the only rule this list breaks.
    std::vector<std::string> sixty_five;
    for (int i = 0; i < 65; ++i) sixty_five.push_back(mod_text("m" + std::to_string(i)));
    struct row {
        const char* what;
        std::string text;
    };
    // Each row departs from a valid catalog. The version must be the integer 1, so 1.0 is refused
    // though it is equal in value. The size limit is 0x6000000 bytes, which is 96 × 1,048,576, and
    // the row goes one above it. Escaped control characters are refused like raw ones, so the text
    // has to be checked after its escapes are resolved.
    const row refused[] = {
        {"format_version 2", edit("\"format_version\":1", "\"format_version\":2")},
        {"format_version 1.0", edit("\"format_version\":1", "\"format_version\":1.0")},
        {"repeated top key", edit("\"name\":\"Cat\"", "\"name\":\"Cat\",\"name\":\"Cat\"")},
        {"repeated mod key", edit("\"license\":\"MIT\"", "\"license\":\"MIT\",\"license\":\"MIT\"")},
        {"missing top key", edit("\"name\":\"Cat\",", "")},
        {"missing mod key", edit("\"license\":\"MIT\",", "")},
        {"unknown mod key", edit("\"license\":\"MIT\",", "\"license\":\"MIT\",\"homepage\":\"x\",")},
        {"65 mods", catalog_text(sixty_five)},
        {"duplicate mod id", catalog_text({mod_text("alpha"), mod_text("alpha")})},
        {"upper-case sha256", catalog_text({mod_text("alpha", "https://store.test/a.zip", 10, std::string(64, 'A'))})},
        {"short sha256", catalog_text({mod_text("alpha", "https://store.test/a.zip", 10, std::string(63, 'a'))})},
        {"size 0", catalog_text({mod_text("alpha", "https://store.test/a.zip", 0)})},
        {"size above 96 MiB", catalog_text({mod_text("alpha", "https://store.test/a.zip", 0x6000001)})},
        {"empty compatible list", catalog_text({mod_text("alpha", "https://store.test/a.zip", 10, std::string(64, 'a'), "[]")})},
        {"nine compatible versions",
         catalog_text({mod_text("alpha", "https://store.test/a.zip", 10, std::string(64, 'a'),
                                "[\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\"]")})},
        {"byte 0xC3", edit("Does things.", "Does \xc3\xa9 things.")},
        {"raw DEL", edit("Does things.", "Does \x7f things.")},
        {"escaped DEL", edit("Does things.", "Does \\u007f things.")},
        {"escaped line feed", edit("Does things.", "Does\\nthings.")},
        {"empty name", edit("\"name\":\"Name alpha\"", "\"name\":\"\"")},
        {"invalid mod id", edit("\"id\":\"alpha\"", "\"id\":\"Alpha\"")},
        {"version with a letter", edit("\"version\":\"1.2.3\"", "\"version\":\"1.2.3a\"")},
        {"http download", edit("https://store.test/a.zip", "http://store.test/a.zip")},
        {"http screenshot", edit("\"screenshots\":[]", "\"screenshots\":[\"http://store.test/s.png\"]")},
        {"five screenshots",
         edit("\"screenshots\":[]", "\"screenshots\":[\"https://s/1\",\"https://s/2\",\"https://s/3\",\"https://s/4\","
                                    "\"https://s/5\"]")},
        {"top key of 32 characters", edit("\"name\":\"Cat\"", "\"name\":\"Cat\",\"" + std::string(32, 'k') + "\":1")},
        {"text after the object", good + " x"},
        {"two objects", good + good},
        {"not an object", "[]"},
        {"empty text", ""},
    };
    for (const row& r : refused) {
        SCOPED_TRACE(r.what);
        // A new marked record per row, so a write made by an earlier row cannot hide or fake one
        // in this row.
        auto c = marked_catalog();
        char message[ORVANE_STORE_MESSAGE_SIZE];
        EXPECT_EQ(orvane_store_parse(r.text.data(), r.text.size(), c.get(), message), 0);
        EXPECT_STREQ(message, INVALID_INDEX);
        EXPECT_TRUE(untouched(c.get()));
    }

    // Drops the last id, leaving m0 to m63, which is the largest list that is accepted.
    std::vector<std::string> sixty_four(sixty_five.begin(), sixty_five.end() - 1);
    // Key order and whitespace do not matter, and an escaped slash is resolved before the HTTPS
    // check. A built-in download with an unknown name passes here, because parsing judges form
    // only; whether the source may name it is decided on load, and whether it exists on download.
    const row accepted[] = {
        {"one mod", good},
        {"empty mods", catalog_text({})},
        {"64 mods", catalog_text(sixty_four)},
        {"keys in another order, whitespace around",
         " {\n\"mods\" : [ ],\t\"name\":\"Cat\", \"id\":\"cat\", \"format_version\" : 1 }\r\n"},
        {"escaped slash and four screenshots",
         edit("\"screenshots\":[]", "\"screenshots\":[\"https:\\/\\/s/1\",\"https://s/2\",\"https://s/3\",\"https://s/4\"]")},
        {"builtin download", edit("https://store.test/a.zip", "builtin://anything")},
    };
    for (const row& r : accepted) {
        SCOPED_TRACE(r.what);
        auto c = marked_catalog();
        char message[ORVANE_STORE_MESSAGE_SIZE];
        EXPECT_EQ(orvane_store_parse(r.text.data(), r.text.size(), c.get(), message), 1) << message;
        EXPECT_STREQ(message, "");
        EXPECT_STREQ(c->id, "cat");
        EXPECT_STREQ(c->name, "Cat");
    }

    auto c = marked_catalog();
    // The second entry sits on the limits, with a size of exactly 96 MiB and a file download, and
    // lists "2" before "1" to show that order is kept.
    const std::string two = catalog_text(
        {mod_text("alpha"), mod_text("beta", "file:///srv/b.zip", 0x6000000, std::string(64, '0'), "[\"2\",\"1\"]")});
    // The message buffer is optional; a null is accepted here.
    ASSERT_EQ(orvane_store_parse(two.data(), two.size(), c.get(), nullptr), 1);
    ASSERT_EQ(c->count, 2u);
    // Checks the second entry, so values that were written to the wrong slot would show.
    const orvane_store_entry& beta = c->entries[1];
    EXPECT_STREQ(beta.id, "beta");
    EXPECT_STREQ(beta.name, "Name beta");
    EXPECT_STREQ(beta.author, "Someone");
    EXPECT_STREQ(beta.version, "1.2.3");
    EXPECT_STREQ(beta.description, "Does things.");
    EXPECT_STREQ(beta.download_url, "file:///srv/b.zip");
    EXPECT_EQ(beta.size, 0x6000000u);
    EXPECT_STREQ(beta.license, "MIT");
    EXPECT_EQ(beta.compatible_count, 2u);
    EXPECT_STREQ(beta.compatible[0], "2");
    EXPECT_EQ(beta.screenshot_count, 0u);
    // The supported version is listed second, so the whole list has to be searched.
    EXPECT_EQ(orvane_store_compatible(&beta), 1);

    char message[ORVANE_STORE_MESSAGE_SIZE];
    // One byte over the limit and nothing but blanks. The message is about size, not about an
    // invalid index, so the length is judged before the content.
    const std::string huge(ORVANE_STORE_CATALOG_MAX_BYTES + 1, ' ');
    EXPECT_EQ(orvane_store_parse(huge.data(), huge.size(), c.get(), message), 0);
    EXPECT_STREQ(message, "Store index is too large or absent");
    // A null text counts as absent, while the non-null empty text among the refused rows above is
    // reported as an invalid index.
    EXPECT_EQ(orvane_store_parse(nullptr, 0, c.get(), message), 0);
    EXPECT_STREQ(message, "Store index is too large or absent");
}

// Neither check is lenient: versions are compared as whole strings, and the hash must match in
// lower case.
TEST(ModStore, CompatibilityAndVerificationAreExact) {
    orvane_store_entry e{};
    // "10" begins with the supported "1" and "1.0" equals it as a number, yet neither may count.
    // Only the third text, exactly "1", makes the entry compatible.
    std::snprintf(e.compatible[0], sizeof e.compatible[0], "10");
    std::snprintf(e.compatible[1], sizeof e.compatible[1], "1.0");
    e.compatible_count = 2;
    EXPECT_EQ(orvane_store_compatible(&e), 0);
    std::snprintf(e.compatible[2], sizeof e.compatible[2], "1");
    e.compatible_count = 3;
    EXPECT_EQ(orvane_store_compatible(&e), 1);
    EXPECT_EQ(orvane_store_compatible(nullptr), 0);

    const std::string bytes = "archive bytes";
    e.size = static_cast<uint32_t>(bytes.size());
    std::snprintf(e.sha256, sizeof e.sha256, "%s", sha_hex(bytes).c_str());
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_EQ(orvane_store_verify(&e, b, bytes.size()), 1);
    EXPECT_EQ(orvane_store_verify(&e, b, bytes.size() - 1), 0);
    std::string changed = bytes;
    // Flips one bit, turning the h of "archive" into i. The length stays 13, so the hash alone has
    // to catch it.
    changed[3] ^= 1;
    EXPECT_EQ(orvane_store_verify(&e, reinterpret_cast<const uint8_t*>(changed.data()), changed.size()), 0);
    // Upper-cases the hash in place; the final NUL is unaffected. The cast is needed because
    // toupper is undefined for negative char values.
    for (char& c : e.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(orvane_store_verify(&e, b, bytes.size()), 0);
}

// Follows the built-in catalog all the way: load, cached copy, download, then opening the result
// as a real mod archive whose manifest agrees with the store entry.
TEST(ModStore, BuiltInCatalogLoadsCachesAndItsArchivesDownloadVerified) {
    mod_tree tree;
    auto c = std::make_unique<orvane_store_catalog>();
    char message[ORVANE_STORE_MESSAGE_SIZE];
    ASSERT_EQ(orvane_store_load("builtin://official", tree.root.c_str(), c.get(), message), 1) << message;
    EXPECT_STREQ(message, "Catalog ready");
    EXPECT_STREQ(c->id, "official");
    EXPECT_STREQ(c->name, "TOVA Tivel examples");
    EXPECT_STREQ(c->source_url, "builtin://official");
    EXPECT_EQ(c->offline, 0);
    // Named by the SHA-256 of the URL text.
    const std::string cache = tree.path("store-49bb3e4fbae258b48c3ad54bc99380b3d6ce417197b554707171999625a2a010.json");
    ASSERT_TRUE(std::filesystem::exists(cache));
    auto again = std::make_unique<orvane_store_catalog>();
    const std::string cached = read_file(cache);
    // The cached file is a complete catalog text that passes the ordinary parser, which lets it
    // stand in for the source later.
    ASSERT_EQ(orvane_store_parse(cached.data(), cached.size(), again.get(), nullptr), 1);
    EXPECT_EQ(again->count, 3u);

    struct row {
        const char* id;
        const char* name;
        const char* description;
    };
    // Compared by index, so the order of the built-in catalog is part of what is checked.
    const row rows[] = {
        {"lap-bonus", "Final Lap Mushroom", "Receive a mushroom on the final lap."},
        {"lucky-start", "Lucky Start", "Draw a reproducible starting item in races; Time Trial only announces the draw."},
        {"item-swap", "Banana Swap", "Throw single green shells as bananas; refuse nettik shell use."},
    };
    ASSERT_EQ(c->count, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(rows[i].id);
        const orvane_store_entry& e = c->entries[i];
        EXPECT_STREQ(e.id, rows[i].id);
        EXPECT_STREQ(e.name, rows[i].name);
        EXPECT_STREQ(e.description, rows[i].description);
        EXPECT_STREQ(e.version, "1.0.0");
        EXPECT_STREQ(e.license, "LicenseRef-Repository-Notice");
        EXPECT_EQ(e.download_url, std::string("builtin://") + rows[i].id);
        EXPECT_EQ(e.screenshot_count, 0u);
        EXPECT_EQ(orvane_store_compatible(&e), 1);

        const std::string destination = tree.path(std::string(rows[i].id) + ".download");
        ASSERT_EQ(orvane_store_download(c.get(), i, destination.c_str(), message), 1) << message;
        const std::string bytes = read_file(destination);
        EXPECT_EQ(bytes.size(), e.size);
        EXPECT_EQ(sha_hex(bytes), e.sha256);
        // The .tmp name beside the destination must be gone after a success as well as after a
        // failure.
        EXPECT_FALSE(std::filesystem::exists(destination + ".tmp"));
        // A mod archive with the id, its manifest and a script.
        char error[ORVANE_MOD_ARCHIVE_MESSAGE_SIZE];
        orvane_mod_archive* archive = orvane_mod_archive_open(destination.c_str(), rows[i].id, error);
        ASSERT_NE(archive, nullptr) << error;
        EXPECT_EQ(orvane_mod_archive_validate(archive, error), 1) << error;
        size_t size = 0;
        // Reads at most 16384 bytes into a buffer that the caller owns and releases with
        // std::free, separately from the archive handle.
        uint8_t* manifest_text = orvane_mod_archive_read(archive, "mod.json", 16384, &size, error);
        ASSERT_NE(manifest_text, nullptr);
        orvane_mod_manifest manifest{};
        EXPECT_EQ(orvane_mod_manifest_parse(reinterpret_cast<char*>(manifest_text), size, &manifest, nullptr), 1);
        EXPECT_STREQ(manifest.id, rows[i].id);
        EXPECT_STREQ(manifest.name, rows[i].name);
        EXPECT_STREQ(manifest.script, "main.lua");
        std::free(manifest_text);
        orvane_mod_archive_free(archive);
    }

    // A built-in archive larger than the entry states is refused before any copy.
    orvane_store_catalog small = *c;
    // States one byte less than the archive has, so the built-in data is now over the entry's
    // limit.
    small.entries[0].size -= 1;
    const std::string destination = tree.path("small.download");
    EXPECT_EQ(orvane_store_download(&small, 0, destination.c_str(), message), 0);
    EXPECT_STREQ(message, "Store payload exceeds size limit");
    EXPECT_FALSE(std::filesystem::exists(destination));
    std::snprintf(small.entries[0].download_url, sizeof small.entries[0].download_url, "builtin://absent");
    // Puts the size back, so the unknown archive name is the only reason left for the next
    // refusal.
    small.entries[0].size += 1;
    EXPECT_EQ(orvane_store_download(&small, 0, destination.c_str(), message), 0);
    EXPECT_STREQ(message, "Store requires HTTPS or an absolute local file URL");
}

// Uses file URLs for the whole path from catalog to archive, with no network, and ends by removing
// the source so that the cache has to answer.
TEST(ModStore, LocalCatalogsDownloadVerifiedArchivesAndBrowseTheCacheOffline) {
    mod_tree tree;
    // Not a real ZIP. The download checks size and hash and does not look at the format, so any
    // bytes will do.
    const std::string archive = "PK synthetic archive bytes";
    tree.file("store/a.zip", archive);
    tree.file("store/long.zip", archive + "!");
    const std::string a_url = file_url(tree.path("store/a.zip"));
    const std::string long_url = file_url(tree.path("store/long.zip"));
    const uint32_t size = static_cast<uint32_t>(archive.size());
    const std::string sha = sha_hex(archive);
    // Two entries miss the size by one in opposite ways. one-more points to a file one byte longer
    // than stated, so reading stops at the limit and the file is reported as too large. one-less
    // states one byte more than the file has, so it is read in full and then fails the size check.
    // https-one is left out of the loop below, because it would go to the network.
    const std::string text = catalog_text({
        mod_text("good", a_url, size, sha),
        mod_text("https-one", "https://store.test/h.zip", size, sha),
        mod_text("one-more", long_url, size, sha),
        mod_text("wrong-sha", a_url, size, std::string(64, 'e')),
        mod_text("other-game", a_url, size, sha, "[\"2\"]"),
        mod_text("one-less", a_url, size + 1, sha),
    });
    const std::string catalog_path = tree.file("store/catalog.json", text);
    const std::string url = file_url(catalog_path);
    const std::string cache = tree.folder("cache");

    auto c = marked_catalog();
    char message[ORVANE_STORE_MESSAGE_SIZE];
    ASSERT_EQ(orvane_store_load(url.c_str(), cache.c_str(), c.get(), message), 1) << message;
    EXPECT_STREQ(message, "Catalog ready");
    // The URL is kept exactly as it was passed in, since that text also names the cache.
    EXPECT_EQ(c->source_url, url);
    ASSERT_EQ(c->count, 6u);

    const std::string destination = tree.path("store-download.part");
    struct row {
        uint32_t index;
        const char* message;  // null: success
    };
    // Index 6 equals the number of entries and so selects nothing.
    const row rows[] = {
        {0, nullptr},
        {2, "Local store file unavailable or too large"},
        {3, MISMATCH},
        {4, "Mod does not support this game compatibility version"},
        {5, MISMATCH},
        {6, "No store mod selected"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.index);
        // Puts an older file in place before each download: a failure has to leave "OLD" there,
        // and a success has to replace it completely.
        write_file(destination, "OLD");
        const int ok = orvane_store_download(c.get(), r.index, destination.c_str(), message);
        EXPECT_EQ(ok, r.message == nullptr ? 1 : 0);
        EXPECT_STREQ(message, r.message == nullptr ? "" : r.message);
        EXPECT_EQ(read_file(destination), r.message == nullptr ? archive : "OLD");
        EXPECT_FALSE(std::filesystem::exists(destination + ".tmp"));
    }
    EXPECT_EQ(orvane_store_download(nullptr, 0, destination.c_str(), message), 0);
    EXPECT_STREQ(message, "No store mod selected");
    // A missing destination gets the same answer as a missing entry.
    EXPECT_EQ(orvane_store_download(c.get(), 0, nullptr, message), 0);
    EXPECT_STREQ(message, "No store mod selected");
    // A catalog that claims to come from an HTTPS store may not send its downloads to files.
    auto remote = std::make_unique<orvane_store_catalog>(*c);
    std::snprintf(remote->source_url, sizeof remote->source_url, "https://store.test/catalog.json");
    EXPECT_EQ(orvane_store_download(remote.get(), 1, destination.c_str(), message), 0);
    EXPECT_STREQ(message, "Store download origin is not allowed");
    // The folder the download would be saved in is gone.
    const std::string nowhere = tree.path("absent/store-download.part");
    // Entry 0 downloaded correctly above, so the absent folder is the only cause here. The store
    // does not create it.
    EXPECT_EQ(orvane_store_download(c.get(), 0, nowhere.c_str(), message), 0);
    EXPECT_STREQ(message, "Cannot save downloaded archive");

    // The source is gone: the cache of this exact URL text serves, marked offline.
    std::filesystem::remove(catalog_path);
    auto offline = marked_catalog();
    // Serving the saved copy counts as success; the message and the offline flag are what tell the
    // caller that it may be out of date.
    ASSERT_EQ(orvane_store_load(url.c_str(), cache.c_str(), offline.get(), message), 1) << message;
    EXPECT_STREQ(message, "Offline: browsing the last saved catalog");
    EXPECT_EQ(offline->offline, 1);
    EXPECT_EQ(offline->count, 6u);
    EXPECT_EQ(offline->source_url, url);
    // Another text for the same file has a cache of its own, and none exists.
    const std::string other = file_url(tree.path("store/./catalog.json"));
    // The path with /./ leads to the same place on disk, but its text has another SHA-256, so a
    // different cache file is looked for. The message is then that of the failed source, not one
    // about the cache.
    auto none = marked_catalog();
    EXPECT_EQ(orvane_store_load(other.c_str(), cache.c_str(), none.get(), message), 0);
    EXPECT_STREQ(message, "Local store file unavailable or too large");
    EXPECT_TRUE(untouched(none.get()));
    // Without a cache folder nothing is remembered.
    EXPECT_EQ(orvane_store_load(url.c_str(), nullptr, none.get(), message), 0);
    EXPECT_STREQ(message, "Local store file unavailable or too large");
    EXPECT_TRUE(untouched(none.get()));
}

// Goes through the stages at which a load can fail: the URL, the source, the catalog text, the
// origins it names and the cache path. The record stays unwritten in each case.
TEST(ModStore, LoadsRefuseBadUrlsForeignOriginsAndBrokenCatalogs) {
    mod_tree tree;
    struct row {
        const char* what;
        std::string url;
        // Rows that share c.json write it just before loading, so their order does not matter.
        std::string text;  // written at the URL's file when not empty
        const char* message;
    };
    const std::string local = tree.path("c.json");
    // The built-in archive URL is well formed and would pass the parser; it is refused because the
    // catalog that names it comes from a file.
    const row rows[] = {
        {"download URL as store", "builtin://lap-bonus", "", "Invalid store URL"},
        {"backslash", "file:///tmp\\c.json", "", "Invalid store URL"},
        {"builtin archive from a file", file_url(local), catalog_text({mod_text("a", "builtin://lap-bonus")}),
         "Remote stores may only download HTTPS archives"},
        {"broken catalog", file_url(local), "{\"format_version\":1}", INVALID_INDEX},
        {"missing file", file_url(tree.path("none.json")), "", "Local store file unavailable or too large"},
        {"too long for the cache", "builtin://official", "", "Store cache path too long"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (!r.text.empty()) write_file(local, r.text);
        auto c = marked_catalog();
        char message[ORVANE_STORE_MESSAGE_SIZE];
        // The cache name takes 6 + 64 + 5 = 75 characters, so with the slash and a folder of 4020
        // the path comes to 4096. The built-in source is fine in itself, yet the load fails
        // instead of going on without a cache.
        const std::string folder = std::string(r.what) == "too long for the cache" ? std::string(4020, 'f') : tree.root;
        EXPECT_EQ(orvane_store_load(r.url.c_str(), folder.c_str(), c.get(), message), 0);
        EXPECT_STREQ(message, r.message);
        EXPECT_TRUE(untouched(c.get()));
    }
    // A local catalog may name local and HTTPS archives; an empty one names nothing.
    write_file(local, catalog_text({mod_text("a", file_url(local)), mod_text("b", "https://store.test/b.zip")}));
    auto c = marked_catalog();
    char message[ORVANE_STORE_MESSAGE_SIZE];
    EXPECT_EQ(orvane_store_load(file_url(local).c_str(), nullptr, c.get(), message), 1) << message;
    // Loads an empty catalog into the record that held two mods, so a count left over from before
    // would show.
    write_file(local, catalog_text({}));
    EXPECT_EQ(orvane_store_load(file_url(local).c_str(), nullptr, c.get(), message), 1) << message;
    EXPECT_EQ(c->count, 0u);
}

// ---- HTTPS on 127.0.0.1 ----

class ModStoreHttps : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The loopback server is reached directly, whatever proxy the environment names.
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "http_proxy", "HTTP_PROXY"})
            unsetenv(name);
        // One server serves the whole suite, so it lives in a static pointer that is created here
        // and deleted after the last test.
        server = new https_test_server();
        // A failed start is only recorded here; SetUp then fails each test with the message
        // instead of letting it run without a server.
        if (!server->start(&start_error)) return;
        good = "PK synthetic remote archive";
        server->put("good.zip", good);
        // One byte longer than good.zip, and less.zip is one byte shorter: 28 and 26 against 27.
        server->put("more.zip", good + "+");
        server->put("less.zip", good.substr(0, good.size() - 1));
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
        // Null brings back the default settings, so suites that run later do not use this server's
        // authority.
        orvane_store_set_https_settings(nullptr);
    }
    void SetUp() override {
        ASSERT_TRUE(start_error.empty()) << start_error;
        const orvane_store_https_settings s{server->ca_file.c_str(), 5, 10};
        // Set again before each test, because a test may clear the settings, as the first one does
        // near its end.
        orvane_store_set_https_settings(&s);
    }

    // States the size and hash of good.zip whatever path is given, so entries for other files are
    // wrong by design.
    std::string entry(const std::string& id, const std::string& path) const {
        return mod_text(id, server->url(path), static_cast<uint32_t>(good.size()), sha_hex(good));
    }

    static https_test_server* server;
    static std::string start_error;
    static std::string good;
};

https_test_server* ModStoreHttps::server = nullptr;
std::string ModStoreHttps::start_error;
std::string ModStoreHttps::good;

TEST_F(ModStoreHttps, RemoteCatalogsAndArchivesArriveOnlyExactAndOverHttps) {
    // The order of the entries matters: the array of expected messages below is read with the same
    // index.
    server->put("catalog.json", catalog_text({
                                    entry("exact", "/files/good.zip"),
                                    entry("one-more", "/files/more.zip"),
                                    entry("one-less", "/files/less.zip"),
                                    entry("absent", "/files/absent.zip"),
                                    entry("to-http", "/plain/good.zip"),
                                    entry("three-hops", "/hop/3/good.zip"),
                                    entry("four-hops", "/hop/4/good.zip"),
                                }));
    mod_tree tree;
    auto c = marked_catalog();
    char message[ORVANE_STORE_MESSAGE_SIZE];
    const std::string url = server->url("/files/catalog.json");
    ASSERT_EQ(orvane_store_load(url.c_str(), tree.root.c_str(), c.get(), message), 1) << message;
    EXPECT_STREQ(message, "Catalog ready");
    EXPECT_EQ(c->offline, 0);
    ASSERT_EQ(c->count, 7u);

    const std::string destination = tree.path("store-download.part");
    // A body longer than stated breaks the transfer itself and is reported as unavailable, whereas
    // a shorter one arrives whole and fails the check afterwards. Three redirects are followed, a
    // fourth is not, and a redirect to plain HTTP is refused even if the bytes would match.
    const char* const expected[] = {nullptr, UNAVAILABLE, MISMATCH, UNAVAILABLE, UNAVAILABLE, nullptr, UNAVAILABLE};
    for (uint32_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(c->entries[i].id);
        write_file(destination, "OLD");
        EXPECT_EQ(orvane_store_download(c.get(), i, destination.c_str(), message), expected[i] == nullptr ? 1 : 0);
        EXPECT_STREQ(message, expected[i] == nullptr ? "" : expected[i]);
        // A transfer that fails half-way must leave the previous file as it was, just as a refused
        // entry does.
        EXPECT_EQ(read_file(destination), expected[i] == nullptr ? good : "OLD");
        EXPECT_FALSE(std::filesystem::exists(destination + ".tmp"));
    }

    // A remote catalog may only name HTTPS archives.
    server->put("files.json", catalog_text({entry("exact", "/files/good.zip"), mod_text("local", "file:///tmp/a.zip")}));
    auto refused = marked_catalog();
    // A single file entry refuses the whole catalog, although the other one is fine. No cache
    // folder is passed, so a saved copy cannot hide the failure.
    EXPECT_EQ(orvane_store_load(server->url("/files/files.json").c_str(), nullptr, refused.get(), message), 0);
    EXPECT_STREQ(message, "Remote stores may only download HTTPS archives");
    EXPECT_TRUE(untouched(refused.get()));
    EXPECT_EQ(orvane_store_load(server->url("/files/missing.json").c_str(), nullptr, refused.get(), message), 0);
    EXPECT_STREQ(message, UNAVAILABLE);

    // Without the test's authority the server is not trusted.
    orvane_store_set_https_settings(nullptr);
    // The same URL loaded at the start of the test. Only the settings differ now, and without a
    // cache folder there is nothing to fall back on.
    EXPECT_EQ(orvane_store_load(url.c_str(), nullptr, refused.get(), message), 0);
    EXPECT_STREQ(message, UNAVAILABLE);
    EXPECT_TRUE(untouched(refused.get()));
}

// A job runs a load or download on its own thread. The caller polls until the result is no longer
// 0, and must free the job in the end, whether or not it has finished.
TEST_F(ModStoreHttps, JobsReportWhenDoneAndFreeingWaitsForTheThread) {
    server->put("slow.json", catalog_text({entry("exact", "/files/good.zip")}));
    auto c = marked_catalog();
    // The thread writes into c, so the record must outlive the job and should not be read until a
    // poll reports the end.
    orvane_store_job* job = orvane_store_job_load(server->url("/slow/slow.json").c_str(), nullptr, c.get());
    ASSERT_NE(job, nullptr);
    char message[ORVANE_STORE_MESSAGE_SIZE] = "unchanged";
    // Polled straight after the start while the slow path holds back its answer: 0 means still
    // running, and the message buffer is left alone.
    EXPECT_EQ(orvane_store_job_poll(job, message), 0);
    EXPECT_STREQ(message, "unchanged");
    int result = 0;
    // Waits at most 400 × 25 ms, about ten seconds, so a job that hangs fails the test instead of
    // blocking it.
    for (int i = 0; i < 400 && result == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        result = orvane_store_job_poll(job, message);
    }
    EXPECT_EQ(result, 1);
    EXPECT_STREQ(message, "Catalog ready");
    orvane_store_job_free(job);
    ASSERT_EQ(c->count, 1u);

    mod_tree tree;
    const std::string destination = tree.path("store-download.part");
    // Index 1 is outside the one-entry catalog. The job is still created, and the error arrives
    // through poll as -1 with the message a direct download would give.
    orvane_store_job* download = orvane_store_job_download(c.get(), 1, destination.c_str());
    ASSERT_NE(download, nullptr);
    // Polls before it sleeps and overwrites result each time, so the 1 left from the first job has
    // no effect.
    for (int i = 0; i < 400 && (result = orvane_store_job_poll(download, message)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(result, -1);
    EXPECT_STREQ(message, "No store mod selected");
    orvane_store_job_free(download);

    download = orvane_store_job_download(c.get(), 0, destination.c_str());
    ASSERT_NE(download, nullptr);
    for (int i = 0; i < 400 && (result = orvane_store_job_poll(download, message)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(read_file(destination), good);
    orvane_store_job_free(download);

    // Freed while it runs: the free waits for the thread, which still finishes its work.
    auto late = marked_catalog();
    const auto started = std::chrono::steady_clock::now();
    job = orvane_store_job_load(server->url("/slow/slow.json").c_str(), nullptr, late.get());
    ASSERT_NE(job, nullptr);
    orvane_store_job_free(job);
    // The slow answer takes at least this long, so a shorter time would mean that free returned
    // while the thread was still running. The count of 1 below shows that the load was completed
    // and not dropped.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
    EXPECT_EQ(late->count, 1u);

    // A null job answers 0, the same as one still running, so a loop that waits on poll has to
    // rule out null first.
    EXPECT_EQ(orvane_store_job_poll(nullptr, message), 0);
    orvane_store_job_free(nullptr);
}

// Starts its own server because it has to stop it, which would break the other HTTPS tests if they
// shared it.
TEST(ModStoreHttpsGone, TheCacheServesWhenTheServerIsGone) {
    // Repeated here since the other suite's set-up does not run for this test.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    https_test_server server;
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    const orvane_store_https_settings s{server.ca_file.c_str(), 5, 10};
    orvane_store_set_https_settings(&s);
    // The download address in this entry is never contacted; only the catalog itself is fetched.
    server.put("catalog.json", catalog_text({mod_text("alpha")}));
    mod_tree tree;
    auto c = marked_catalog();
    char message[ORVANE_STORE_MESSAGE_SIZE];
    const std::string url = server.url("/files/catalog.json");
    // The first load has to succeed while the server is up, because this is what writes the cache.
    ASSERT_EQ(orvane_store_load(url.c_str(), tree.root.c_str(), c.get(), message), 1) << message;
    server.stop();

    auto offline = marked_catalog();
    // Same URL text and same cache folder as before; both are needed to find the saved copy.
    ASSERT_EQ(orvane_store_load(url.c_str(), tree.root.c_str(), offline.get(), message), 1) << message;
    EXPECT_STREQ(message, "Offline: browsing the last saved catalog");
    EXPECT_EQ(offline->offline, 1);
    EXPECT_STREQ(offline->entries[0].id, "alpha");
    // The same catalog under another URL text was never cached.
    const std::string other = server.url("/files/./catalog.json");
    auto none = marked_catalog();
    EXPECT_EQ(orvane_store_load(other.c_str(), tree.root.c_str(), none.get(), message), 0);
    // With no copy under this text, the caller gets the network error of the failed source.
    EXPECT_STREQ(message, UNAVAILABLE);
    EXPECT_TRUE(untouched(none.get()));
    // The settings name the authority file of a server that is local to this test, so they are
    // reset before it goes.
    orvane_store_set_https_settings(nullptr);
}

}  // namespace
