/*
 * Builds zip archives in memory, some whole and some with a field, name or payload changed, and
 * checks what the mod archive code opens, reads and refuses, down to the exact error text. A test
 * passes entries to zip_write, hands the bytes to the archive through open_into, and then reads
 * entries back or compares the message. Structural faults are expected when the archive is opened,
 * decode faults only when an entry is read or the archive is validated. The tests that expect
 * success on an archive's content need a mod.json in it, because opening also looks for the mod's
 * root.
 */
#include "mods/mod_archive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "support/mod_tree.h"
#include "support/zip_writer.h"

namespace {

constexpr uint64_t kMiB = 1u << 20;

// Makes repeatable test bytes: byte i is (i * 7 + seed) ^ (i >> 5), cut to eight bits. With seed
// 3, byte 0 is 3, byte 1 is 10 and byte 32 is 227 ^ 1 = 226. The shifted term keeps the sequence
// from repeating every 256 bytes; it repeats after 8192.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; i++) out[i] = uint8_t((i * 7 + seed) ^ (i >> 5));
    return out;
}

// Owns an opened archive for one scope. Copying is deleted because two holders would free the same
// archive. The destructor also runs after a refused open, with a null archive, so the free
// function has to accept null.
struct opened {
    orvane_mod_archive* archive = nullptr;
    std::string error;
    opened() = default;
    opened(const opened&) = delete;
    ~opened() { orvane_mod_archive_free(archive); }
};

// Hands a heap copy to the archive, as a reader of files does.
void open_into(opened& o, const std::vector<uint8_t>& zip, const char* expected_id = nullptr) {
    // An empty zip still gets one byte, since malloc(0) may return null, and a null buffer is
    // reported as "out of memory" instead of being judged as a zip. The buffer is not freed here
    // on either outcome: it belongs to the archive code once the call is made.
    uint8_t* bytes = static_cast<uint8_t*>(std::malloc(zip.empty() ? 1 : zip.size()));
    if (!zip.empty()) std::memcpy(bytes, zip.data(), zip.size());
    char error[ORVANE_MOD_ARCHIVE_MESSAGE_SIZE];
    // Filled with no terminator, so the open call must write the message itself, on success too,
    // where the tests expect an empty text. Stale or unwritten text would show up in o.error.
    std::memset(error, 'x', sizeof error);
    o.archive = orvane_mod_archive_open_memory(bytes, zip.size(), expected_id, error);
    o.error = error;
}

// Reduces an attempt to open to one text: the error, or "(opened)" on success, so that one
// comparison covers both outcomes. The archive is freed on return, so a test that goes on to read
// entries uses open_into instead.
std::string open_error(const std::vector<uint8_t>& zip, const char* expected_id = nullptr) {
    opened o;
    open_into(o, zip, expected_id);
    if (o.archive != nullptr) return "(opened)";
    return o.error;
}

struct read_result {
    std::vector<uint8_t> bytes;
    bool ok = false;
    std::string error;
};

// Reads one entry and copies it into a vector, then frees the buffer, which the caller of
// orvane_mod_archive_read owns. Null archives and names are passed straight through, so the tests
// can use this for invalid arguments as well.
read_result read(const orvane_mod_archive* archive, const char* name, uint64_t limit = 64 * kMiB) {
    read_result r;
    // A value that no failed read may leave behind: the check below wants the size set to 0
    // whenever null is returned.
    size_t size = 777;
    char error[ORVANE_MOD_ARCHIVE_MESSAGE_SIZE];
    uint8_t* bytes = orvane_mod_archive_read(archive, name, limit, &size, error);
    // Taken before the outcome is known, so the read must leave a terminated text on success as
    // well as on failure.
    r.error = error;
    r.ok = bytes != nullptr;
    if (bytes != nullptr) {
        r.bytes.assign(bytes, bytes + size);
        std::free(bytes);
    } else {
        EXPECT_EQ(size, 0u);
    }
    return r;
}

zip_writer_entry manifest_entry(const std::string& name = "mod.json", const std::string& id = "cool") {
    return zip_file(name, text_bytes(mod_manifest_text(id)), zip_encoding::deflate_fixed);
}

TEST(ModArchive, OpensReadsAndValidatesEveryEncoding) {
    // 70000 bytes are more than the 65535 that one stored deflate block can hold, and more than
    // twice deflate's 32 KiB window, so the entry cannot be decoded as a single stored block.
    const std::vector<uint8_t> data = pattern(70000, 3);
    const zip_encoding encodings[] = {zip_encoding::stored, zip_encoding::deflate_stored, zip_encoding::deflate_fixed,
                                      zip_encoding::deflate_dynamic, zip_encoding::deflate_mixed};
    for (zip_encoding encoding : encodings) {
        SCOPED_TRACE(int(encoding));
        // The folder entry counts as an entry although it has no data, hence the entry count of 3
        // below.
        std::vector<uint8_t> zip = zip_write({manifest_entry(), zip_file("assets/", {}),
                                              zip_file("assets/content.pack", data, encoding)});
        opened o;
        open_into(o, zip);
        ASSERT_NE(o.archive, nullptr) << o.error;
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(o.archive->entry_count, 3u);
        EXPECT_STREQ(orvane_mod_archive_root(o.archive), "");
        read_result r = read(o.archive, "assets/content.pack");
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.bytes == data);
        char error[ORVANE_MOD_ARCHIVE_MESSAGE_SIZE];
        EXPECT_EQ(orvane_mod_archive_validate(o.archive, error), 1);
        EXPECT_STREQ(error, "");
        uint64_t size = 0;
        // The archive gives back the whole zip as it was handed in, byte for byte, not a decoded
        // or rebuilt form.
        const uint8_t* bytes = orvane_mod_archive_bytes(o.archive, &size);
        ASSERT_EQ(size, zip.size());
        EXPECT_EQ(std::memcmp(bytes, zip.data(), zip.size()), 0);
    }
    // Starts at a nonzero value to show that a null archive sets the size to 0 and does not just
    // leave it alone.
    uint64_t size = 5;
    EXPECT_EQ(orvane_mod_archive_bytes(nullptr, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(orvane_mod_archive_root(nullptr), nullptr);
    orvane_mod_archive_free(nullptr);
}

TEST(ModArchive, SizeCommentAndEntryCountLimits) {
    // 96 MiB exactly, grown by a prefix before the first local header.
    const std::vector<uint8_t> small = zip_write({manifest_entry()});
    zip_writer_options big;
    big.prefix.assign(96 * kMiB - small.size(), 0);
    std::vector<uint8_t> exact = zip_write({manifest_entry()}, big);
    ASSERT_EQ(exact.size(), 96 * kMiB);
    EXPECT_EQ(open_error(exact), "(opened)");
    exact.push_back(0);  // the size is checked before anything is read
    EXPECT_EQ(open_error(exact), "zip exceeds 96 MiB");
    // Gives back the 96 MiB before the remaining cases; clear() alone would keep the capacity.
    exact.clear();
    exact.shrink_to_fit();

    // An end-of-directory record takes at least 22 bytes, so 21 bytes are refused by size alone.
    // The 5000 bytes of 'P' are long enough to be searched: each one matches the first byte of the
    // record's signature, but the full signature is nowhere.
    EXPECT_EQ(open_error(std::vector<uint8_t>(21, 0)), "not a zip archive");
    EXPECT_EQ(open_error(std::vector<uint8_t>(5000, 'P')), "no zip end-of-directory record");

    zip_writer_options comment;
    // The comment length in the end record has to reach exactly to the end of the file. It says
    // 100 in all three cases: 100 bytes follow in the first, 99 after the cut, and 101 with the
    // trailing byte, and only the first opens.
    comment.comment_length = 100;
    std::vector<uint8_t> with_comment = zip_write({manifest_entry()}, comment);
    EXPECT_EQ(open_error(with_comment), "(opened)");
    std::vector<uint8_t> beyond(with_comment.begin(), with_comment.end() - 1);  // length points past the end
    EXPECT_EQ(open_error(beyond), "no zip end-of-directory record");
    comment.trailing = {'c'};  // length stops short of the end
    EXPECT_EQ(open_error(zip_write({manifest_entry()}, comment)), "no zip end-of-directory record");

    std::vector<zip_writer_entry> entries = {manifest_entry()};
    // The manifest and f1 to f255 make exactly 256 entries, the most allowed; f256 is the 257th.
    for (int i = 1; i < 256; i++) entries.push_back(zip_file("f" + std::to_string(i), {uint8_t(i)}));
    EXPECT_EQ(open_error(zip_write(entries)), "(opened)");
    entries.push_back(zip_file("f256", {1}));
    EXPECT_EQ(open_error(zip_write(entries)), "zip holds no entries or more than 256");
    zip_writer_options none;
    // Overrides only the count stored in the end record. The manifest entry is still passed to the
    // writer, so it is the stored count that gets the archive refused.
    none.entry_count = 0;
    EXPECT_EQ(open_error(zip_write({manifest_entry()}, none)), "zip holds no entries or more than 256");
}

TEST(ModArchive, OpenFromFile) {
    mod_tree tree;
    std::string path = tree.zip_mod("cool", {zip_file("cool/mod.json", text_bytes(mod_manifest_text("cool")))});
    char error[ORVANE_MOD_ARCHIVE_MESSAGE_SIZE];
    orvane_mod_archive* archive = orvane_mod_archive_open(path.c_str(), "cool", error);
    ASSERT_NE(archive, nullptr) << error;
    EXPECT_STREQ(orvane_mod_archive_root(archive), "cool");
    orvane_mod_archive_free(archive);

    // An empty file, an absent one and one a byte over the limit each have their own text, so a
    // failed open tells which of them it was.
    std::string empty = tree.file("empty.zip", std::vector<uint8_t>{});
    EXPECT_EQ(orvane_mod_archive_open(empty.c_str(), nullptr, error), nullptr);
    EXPECT_STREQ(error, "zip unreadable or empty");
    EXPECT_EQ(orvane_mod_archive_open(tree.path("absent.zip").c_str(), nullptr, error), nullptr);
    EXPECT_STREQ(error, "zip unreadable");
    std::string huge = tree.file("huge.zip", std::vector<uint8_t>{});
    std::filesystem::resize_file(huge, 96 * kMiB + 1);  // sparse: nothing is written
    EXPECT_EQ(orvane_mod_archive_open(huge.c_str(), nullptr, error), nullptr);
    EXPECT_STREQ(error, "zip exceeds 96 MiB");
}

// One broken field each; every case gives its exact line.
TEST(ModArchive, RefusesBrokenArchivesWithExactLines) {
    const std::vector<uint8_t> data = pattern(3000, 5);
    // Builds an archive of a good manifest and one data.bin whose fields `change` may alter before
    // it is written. The entry is stored unless `change` picks another encoding, which matters
    // wherever the two sizes must agree.
    auto with = [&](auto change) {
        zip_writer_entry e = zip_file("data.bin", data);
        change(e);
        return zip_write({manifest_entry(), e});
    };
    std::vector<uint8_t> plain = zip_write({manifest_entry(), zip_file("data.bin", data)});
    // With no archive comment the end record is the last 22 bytes, and its offset 16 holds the
    // start of the central directory. The first central record is 46 fixed bytes plus the 8 of
    // "mod.json"; the second follows it, and its offset 42 holds where the local header of
    // data.bin starts. The patches below rely on these positions, so another first entry name
    // would shift them.
    const size_t end = plain.size() - 22;
    const size_t directory = orvane_le32(plain.data() + end + 16);
    const size_t second_local = orvane_le32(plain.data() + directory + 46 + 8 + 42);

    std::vector<uint8_t> disk = plain;
    // Offset 4 of the end record is the number of this disk, which is 0 in an archive of one part.
    disk[end + 4] = 1;
    std::vector<uint8_t> directory_beyond = plain;
    // Puts the directory's start one byte past the start of the end record, where no directory can
    // lie.
    orvane_put_le32(directory_beyond.data() + end + 16, uint32_t(end + 1));
    std::vector<uint8_t> bad_central = plain;
    bad_central[directory] ^= 0xFF;
    zip_writer_options more;
    more.entry_count = 3;
    std::vector<uint8_t> local_method = plain;
    // Method 8 is deflate, while the central record still says stored. The two headers must agree,
    // so a change in the local one alone is enough to be refused; the name patched below works the
    // same way.
    local_method[second_local + 8] = 8;
    std::vector<uint8_t> local_name = plain;
    local_name[second_local + 30] = 'D';
    std::vector<uint8_t> local_extra = plain;
    // An extra field of 65535 bytes would put the start of the data far beyond this archive of a
    // few thousand bytes.
    orvane_put_le16(local_extra.data() + second_local + 28, 0xFFFF);
    std::vector<zip_writer_entry> six;
    for (int i = 0; i < 6; i++) {
        zip_writer_entry e = zip_file("big" + std::to_string(i), data, zip_encoding::deflate_fixed);
        // Each entry stays under the 64 MiB cap, but six claim 360 MiB against a total of 320;
        // five would claim 300 and pass. They are deflated because a stored entry must have equal
        // sizes. There is no manifest among them, so the total has to be refused before the search
        // for one.
        e.uncompressed_size = 60 * kMiB;
        six.push_back(e);
    }

    struct bad {
        const char* name;
        std::vector<uint8_t> zip;
        const char* error;
    };
    // The expected lines also fix what a message can say: faults in the flags, the method, the
    // name itself or a zip64 size do not name the entry, while faults in one entry's sizes, a
    // duplicate or a bad local header do.
    const std::vector<bad> cases = {
        {"second disk", disk, "multi-disk zip archives are not supported"},
        {"directory past the end record", directory_beyond, "zip central directory out of range"},
        {"no central signature", bad_central, "corrupt zip central directory"},
        {"more entries counted than written", zip_write({manifest_entry(), zip_file("a", data)}, more),
         "corrupt zip central directory"},
        {"encrypted", with([](zip_writer_entry& e) { e.flags = 1; }), "encrypted zip entries are not supported"},
        {"method 12", with([](zip_writer_entry& e) { e.method = 12; }), "zip entries must be stored or deflated"},
        {"empty name", zip_write({manifest_entry(), zip_file("", data)}), "zip entry name empty or too long"},
        {"256-byte name", zip_write({manifest_entry(), zip_file(std::string(256, 'n'), data)}),
         "zip entry name empty or too long"},
        {"NUL in the name", zip_write({manifest_entry(), zip_file(std::string("a\0b", 3), data)}),
         "zip entry name contains NUL"},
        {"zip64 compressed size", with([](zip_writer_entry& e) { e.compressed_size = 0xFFFFFFFFu; }),
         "zip64 archives are not supported"},
        {"zip64 size", with([](zip_writer_entry& e) { e.uncompressed_size = 0xFFFFFFFFu; }),
         "zip64 archives are not supported"},
        {"stored sizes differ", with([](zip_writer_entry& e) { e.uncompressed_size = 2999; }),
         "zip entry data.bin: size exceeds 64 MiB or is inconsistent"},
        {"entry over 64 MiB", with([](zip_writer_entry& e) {
             // Deflated, so that differing sizes are legal and the cap of 64 MiB is the only rule
             // broken, by one byte.
             e.encoding = zip_encoding::deflate_fixed;
             e.uncompressed_size = 64 * kMiB + 1;
         }),
         "zip entry data.bin: size exceeds 64 MiB or is inconsistent"},
        {"total over 320 MiB", zip_write(six), "zip expands past the 320 MiB total cap"},
        {"duplicate", zip_write({manifest_entry(), zip_file("a.txt", data), zip_file("a.txt", data)}),
         "zip entry a.txt: duplicate name"},
        {"local signature", with([](zip_writer_entry& e) { e.local_signature = 0x08074B50u; }),
         "zip entry data.bin: local header mismatch"},
        {"local header past the directory", with([](zip_writer_entry& e) { e.local_offset = 0xFFFFFF00u; }),
         "zip entry data.bin: local header mismatch"},
        {"local method differs", local_method, "zip entry data.bin: local header mismatch"},
        {"local name differs", local_name, "zip entry data.bin: local header mismatch"},
        {"local extra field past the directory", local_extra, "zip entry data.bin: local header out of range"},
        {"data past the directory", with([](zip_writer_entry& e) {
             // A stored entry with this compressed size would already be refused for its unequal
             // sizes. Deflated, it gets as far as the check that its data ends before the
             // directory.
             e.encoding = zip_encoding::deflate_fixed;
             e.compressed_size = 100000;
         }),
         "zip entry data.bin: data out of range"},
    };
    for (const bad& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(open_error(c.zip), c.error);
    }
}

TEST(ModArchive, UnsafeNamesAreRefused) {
    // The refusal names the entry on one line: its control bytes escaped.
    struct unsafe_name {
        const char* name;
        // The name as the message must print it. Tab and newline become \t and \n, other control
        // bytes become \x and two hex digits, and backslashes and bytes above 0x7F are printed
        // unchanged.
        const char* shown;
    };
    const unsafe_name unsafe[] = {
        {"../evil.lua", "../evil.lua"}, {"a/../b", "a/../b"}, {"a/./b", "a/./b"}, {"a//b", "a//b"}, {"/abs", "/abs"}, {"c:evil", "c:evil"}, {"a\\b", "a\\b"}, {"caf\xC3\xA9", "caf\xC3\xA9"}, {"a\x01", "a\\x01"}, {"tab\there", "tab\\there"}, {"del\x7F", "del\\x7F"}, {"end\nPK: forged line", "end\\nPK: forged line"}, {"a/..", "a/.."}, {".", "."}, {"./", "./"}, {"//", "//"}};
    for (const unsafe_name& u : unsafe) {
        SCOPED_TRACE(u.name);
        std::vector<uint8_t> zip = zip_write({manifest_entry(), zip_file(u.name, {1})});
        EXPECT_EQ(open_error(zip), std::string("zip entry ") + u.shown + ": unsafe path");
    }
    // Folder entries and dotted names that stay inside pass.
    for (const char* name : {"assets/", "assets/sub/", ".hidden/a.pack", "a..b", "..a"}) {
        SCOPED_TRACE(name);
        // Two dots are refused only as a whole path component, so "a..b" and "..a" are ordinary
        // names, and the single trailing slash of a folder does not count as an empty component.
        EXPECT_EQ(open_error(zip_write({manifest_entry(), zip_file(name, {})})), "(opened)");
    }
}

TEST(ModArchive, FindsTheModRoot) {
    // The two manifests differ in their ID, so the bytes read back later tell which file was
    // really found.
    const std::vector<uint8_t> top = text_bytes(mod_manifest_text("top"));
    const std::vector<uint8_t> nested = text_bytes(mod_manifest_text("cool"));
    struct root_case {
        const char* name;
        std::vector<zip_writer_entry> entries;
        const char* expected_id;
        const char* root;  // null when opening fails with `error`
        const char* error;
    };
    // A manifest at the top wins over a nested one. Without it, exactly one folder may hold a
    // manifest, and the folder's name must be a valid mod ID: "cool" is, "Cool" is not. An
    // expected ID settles the choice between two folders; if its folder is absent, the archive
    // still opens, with an empty root.
    const std::vector<root_case> cases = {
        {"root and nested", {zip_file("cool/mod.json", nested), zip_file("mod.json", top)}, nullptr, "", ""},
        {"nested only", {zip_file("cool/", {}), zip_file("cool/mod.json", nested)}, nullptr, "cool", ""},
        {"two nested", {zip_file("cool/mod.json", nested), zip_file("neat/mod.json", nested)}, nullptr, nullptr, "multiple nested mod manifests"},
        {"not a mod id", {zip_file("Cool/mod.json", nested)}, nullptr, nullptr, "nested manifest folder is not a valid mod ID"},
        {"too deep", {zip_file("a/b/mod.json", nested)}, nullptr, nullptr, "no root or one-level mod manifest"},
        {"none at all", {zip_file("readme.txt", nested)}, nullptr, nullptr, "no root or one-level mod manifest"},
        {"expected folder", {zip_file("cool/mod.json", nested), zip_file("neat/mod.json", nested)}, "cool", "cool", ""},
        {"expected folder missing", {zip_file("other/mod.json", nested)}, "cool", "", ""},
    };
    for (const root_case& c : cases) {
        SCOPED_TRACE(c.name);
        opened o;
        open_into(o, zip_write(c.entries), c.expected_id);
        if (c.root == nullptr) {
            EXPECT_EQ(o.archive, nullptr);
            EXPECT_EQ(o.error, c.error);
            continue;
        }
        ASSERT_NE(o.archive, nullptr) << o.error;
        EXPECT_STREQ(orvane_mod_archive_root(o.archive), c.root);
    }

    // Reading goes through the root's folder.
    opened o;
    open_into(o, zip_write({zip_file("cool/mod.json", nested), zip_file("mod.txt", top)}), nullptr);
    ASSERT_NE(o.archive, nullptr) << o.error;
    EXPECT_STREQ(o.archive->root_prefix, "cool/");
    read_result r = read(o.archive, "mod.json");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.bytes == nested);
    // Names are looked up as they stand behind the prefix, here as "cool/../mod.txt". The dots are
    // not resolved, so mod.txt at the top cannot be reached from the mod's folder.
    EXPECT_EQ(read(o.archive, "../mod.txt").error, "missing from zip");

    opened missing;
    // The expected folder is absent and the manifest of "other" is not taken in its place, so the
    // failure appears only when the manifest is read.
    open_into(missing, zip_write({zip_file("other/mod.json", nested)}), "cool");
    ASSERT_NE(missing.archive, nullptr);
    EXPECT_EQ(read(missing.archive, "mod.json").error, "missing from zip");
}

TEST(ModArchive, ReadsAndValidationReportDecodeFaults) {
    const std::vector<uint8_t> data = pattern(5000, 9);
    std::vector<uint8_t> longer = data;
    longer.push_back(1);
    std::vector<uint8_t> shorter(data.begin(), data.end() - 1);
    // Builds an archive that opens normally but whose data.bin has a wrong payload or checksum.
    // Opening does not decode entries, so these faults stay hidden until a read or a validation.
    auto one = [&](auto change) {
        zip_writer_entry e = zip_file("data.bin", data, zip_encoding::deflate_dynamic);
        change(e);
        return zip_write({manifest_entry(), e});
    };
    struct fault {
        const char* name;
        std::vector<uint8_t> zip;
        const char* reason;
    };
    // The replaced payloads are valid deflate streams of 5001 and 4999 bytes against a declared
    // size of 5000, so a decoder must notice both output left over and output that ends early.
    const std::vector<fault> faults = {
        {"a byte long", one([&](zip_writer_entry& e) { e.payload = deflate_encode(longer.data(), longer.size(), deflate_mode::dynamic); }),
         "corrupt deflate data or size mismatch"},
        {"a byte short", one([&](zip_writer_entry& e) { e.payload = deflate_encode(shorter.data(), shorter.size(), deflate_mode::fixed); }),
         "corrupt deflate data or size mismatch"},
        {"CRC changed", one([](zip_writer_entry& e) { e.crc = 0x12345678u; }), "CRC mismatch"},
        {"stored CRC changed", zip_write({manifest_entry(), [&] {
                                              zip_writer_entry e = zip_file("data.bin", data);
                                              e.crc = 1;
                                              return e;
                                          }()}),
         "CRC mismatch"},
    };
    for (const fault& f : faults) {
        SCOPED_TRACE(f.name);
        opened o;
        open_into(o, f.zip);
        ASSERT_NE(o.archive, nullptr) << o.error;
        read_result r = read(o.archive, "data.bin");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, f.reason);
        char error[ORVANE_MOD_ARCHIVE_MESSAGE_SIZE];
        EXPECT_EQ(orvane_mod_archive_validate(o.archive, error), 0);
        // Validation goes through the whole archive, so it puts the entry's name before the reason
        // that a read of that entry gives alone.
        EXPECT_EQ(std::string(error), std::string("zip entry data.bin: ") + f.reason);
        // The archive is unchanged: its manifest still reads.
        EXPECT_TRUE(read(o.archive, "mod.json").ok);
    }

    // Sizes: empty entries and one byte over the limit are refused, the limit itself is read.
    opened o;
    open_into(o, zip_write({manifest_entry(), zip_file("empty.txt", {}), zip_file("data.bin", data)}));
    ASSERT_NE(o.archive, nullptr) << o.error;
    EXPECT_EQ(read(o.archive, "empty.txt").error, "empty or over its size limit");
    EXPECT_EQ(read(o.archive, "data.bin", data.size() - 1).error, "empty or over its size limit");
    EXPECT_TRUE(read(o.archive, "data.bin", data.size()).ok);
    EXPECT_EQ(read(o.archive, "absent").error, "missing from zip");
    // An archive with a name of 256 bytes is refused on opening, so asking for one can only end as
    // a missing entry, not as an argument error.
    EXPECT_EQ(read(o.archive, std::string(256, 'n').c_str()).error, "missing from zip");
    EXPECT_EQ(read(nullptr, "mod.json").error, "invalid argument");
    EXPECT_EQ(read(o.archive, nullptr).error, "invalid argument");
    char error[ORVANE_MOD_ARCHIVE_MESSAGE_SIZE];
    // Called directly because the read helper passes a size pointer of its own and cannot show
    // what a null one does.
    EXPECT_EQ(orvane_mod_archive_read(o.archive, "mod.json", 100000, nullptr, error), nullptr);
    EXPECT_STREQ(error, "invalid argument");
    EXPECT_EQ(orvane_mod_archive_validate(nullptr, error), 0);
    EXPECT_STREQ(error, "invalid argument");
    // A null buffer with a nonzero size is taken as a failed allocation, so a caller may pass on
    // the result of malloc and get the right message.
    EXPECT_EQ(orvane_mod_archive_open_memory(nullptr, 10, nullptr, error), nullptr);
    EXPECT_STREQ(error, "out of memory");
}

// No prefix of a valid archive opens, and none reads outside its bytes (the sanitizer watches).
TEST(ModArchive, EveryPrefixIsRefused) {
    zip_writer_options comment;
    // Gives the archive a comment, so that the shortest cuts fall inside it, where the end record
    // is whole but its comment length points past the end.
    comment.comment_length = 3;
    std::vector<uint8_t> zip = zip_write({manifest_entry(), zip_file("assets/", {}),
                                          zip_file("assets/a.pack", pattern(300, 1), zip_encoding::deflate_dynamic)},
                                         comment);
    // Without this check the loop would prove nothing: an archive that is refused whole would have
    // its prefixes refused too.
    ASSERT_EQ(open_error(zip), "(opened)");
    for (size_t size = 0; size < zip.size(); size++) {
        // open_into copies each prefix into an allocation of exactly its size, so a read one byte
        // past the cut leaves the block and the sanitizer can see it. The full archive in memory
        // would hide such a read.
        std::vector<uint8_t> head(zip.begin(), zip.begin() + size);
        EXPECT_NE(open_error(head), "(opened)") << size;
    }
}

}  // namespace
