/*
 * Tests the extraction of a ROM image from a zip archive held in memory. Archives are produced by
 * the zip writer, in some cases with one field set to a false value, and go through the extract
 * helper, which returns status, bytes and message together. The tests cover detection by the first
 * bytes, the compression forms, the choice of entry by extension, and the message given for each
 * kind of damage. Extracted bytes belong to the caller, and a failure must leave the caller's
 * pointer null and the size 0.
 */
#include "import/rom_archive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/zip_writer.h"

namespace {

constexpr uint64_t kLimit = 0x2000000;  // 32 MiB

// Multiplying by 31 alone would repeat every 256 bytes, so the shifted index is mixed in to change
// the pattern every 512 bytes. With seed 9, byte 0 is 9 and byte 512 is 9 ^ 1 = 8. Data copied
// from the wrong distance is then more likely to be noticed.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; i++) out[i] = uint8_t((i * 31 + seed) ^ (i >> 9));
    return out;
}

struct extraction {
    int ok;
    std::vector<uint8_t> bytes;
    bool out_cleared;  // failure left out bytes none and size 0
    std::string message;
};

// The pointer, size and message start with false values, so the checks show that the extractor
// itself wrote them. The pointer 1 must never be read or freed, which is why the bytes are taken
// and released only after a status of 1.
extraction extract(const std::vector<uint8_t>& archive, const char* extensions = ".vhx", uint64_t limit = kLimit) {
    uint8_t* out = reinterpret_cast<uint8_t*>(uintptr_t(1));
    size_t out_size = 12345;
    char message[512] = "stale";
    extraction e;
    e.ok = tova_rom_zip_extract(archive.data(), archive.size(), extensions, limit, &out, &out_size, message,
                                sizeof message);
    e.message = message;
    e.out_cleared = out == nullptr && out_size == 0;
    if (e.ok == 1 && out != nullptr) {
        e.bytes.assign(out, out + out_size);
        std::free(out);
    }
    return e;
}

TEST(RomZipDetect, OnlyALocalHeaderAtTheStart) {
    std::vector<uint8_t> zip = zip_write({zip_file("a.vhx", pattern(10, 1))});
    EXPECT_TRUE(tova_rom_zip_detect(zip.data(), zip.size()));
    // The four signature bytes are enough for detection, and three are too few.
    EXPECT_TRUE(tova_rom_zip_detect(zip.data(), 4));
    EXPECT_FALSE(tova_rom_zip_detect(zip.data(), 3));
    EXPECT_FALSE(tova_rom_zip_detect(nullptr, 0));
    zip_writer_options prefixed;
    // The prefix moves the local header from offset 0 to 4. The rest is still an archive, but
    // detection looks only at the start.
    prefixed.prefix = {'M', 'Z', 0, 0};
    std::vector<uint8_t> sfx = zip_write({zip_file("a.vhx", pattern(10, 1))}, prefixed);
    EXPECT_FALSE(tova_rom_zip_detect(sfx.data(), sfx.size()));
}

TEST(RomZipExtract, EveryEncodingYieldsTheEntry) {
    // 300000 bytes is more than one stored deflate block can hold, 65535, so that form needs at
    // least five blocks. It also exceeds the 32 KiB deflate window.
    const std::vector<uint8_t> rom = pattern(300000, 9);
    const zip_encoding encodings[] = {zip_encoding::stored, zip_encoding::deflate_stored, zip_encoding::deflate_fixed,
                                      zip_encoding::deflate_dynamic, zip_encoding::deflate_mixed};
    for (zip_encoding encoding : encodings) {
        SCOPED_TRACE(int(encoding));
        zip_writer_entry entry = zip_file("game.vhx", rom);
        entry.encoding = encoding;
        extraction e = extract(zip_write({entry}));
        ASSERT_EQ(e.ok, 1) << e.message;
        EXPECT_TRUE(e.bytes == rom);
        EXPECT_EQ(e.message, "");
    }
}

TEST(RomZipExtract, ChoosesTheEntry) {
    // The lengths differ as well as the contents, so picking the wrong entry cannot go unnoticed.
    const std::vector<uint8_t> a = pattern(100, 1), b = pattern(120, 2), c = pattern(140, 3);
    struct choice {
        const char* name;
        std::vector<zip_writer_entry> entries;
        const char* extensions;
        std::vector<uint8_t> expected;
    };
    // An entry with a listed extension wins, in directory order and without regard to case.
    // Failing that, an archive with a single file yields that file, and folders, whose names end
    // in a slash, are not counted. The name vhx is one character shorter than .vhx, so the length
    // must be checked before the end of the name is compared.
    const std::vector<choice> cases = {
        {"capital letters match", {zip_file("readme.txt", a), zip_file("GAME.VHX", b)}, ".vhx", b},
        {"mixed case matches", {zip_file("notes.nfo", a), zip_file("dir/Game.vHx", b), zip_file("other.vhx", c)}, ".vhx", b},
        {"first match in directory order wins", {zip_file("first.vhx", a), zip_file("second.vhx", b)}, ".vhx", a},
        {"only file without the extension", {zip_file("dump.bin", c)}, ".vhx", c},
        {"folder beside its only file is ignored", {zip_file("roms/", {}), zip_file("roms/dump.bin", b)}, ".vhx", b},
        {"folder entries do not count as files", {zip_file("a/", {}), zip_file("a/b/", {}), zip_file("a/b/x.vhx", a)}, ".vhx", a},
        {"any extension of the list", {zip_file("x.txt", a), zip_file("y.T7S", c), zip_file("z.wrz", b)}, ".wrz;.t7b;.t7s;.t7q", c},
        {"empty list elements are skipped", {zip_file("x.txt", a), zip_file("y.t7q", b)}, ";;.t7q;", b},
        {"extension longer than a name", {zip_file("vhx", a), zip_file("g.vhx", b)}, ".vhx", b},
    };
    // Inside this loop c is the case and hides the byte pattern of the same name.
    for (const choice& c : cases) {
        SCOPED_TRACE(c.name);
        extraction e = extract(zip_write(c.entries), c.extensions);
        ASSERT_EQ(e.ok, 1) << e.message;
        EXPECT_TRUE(e.bytes == c.expected);
    }
}

TEST(RomZipExtract, LongestCommentIsFoundAndNothingBeyondIt) {
    const std::vector<uint8_t> rom = pattern(1000, 4);
    zip_writer_options longest;
    // The comment length is a 16-bit field, so 65535 is its maximum. The end record itself has 22
    // bytes and therefore starts at most 65557 bytes before the end of the archive.
    longest.comment_length = 65535;
    extraction found = extract(zip_write({zip_file("g.vhx", rom)}, longest));
    ASSERT_EQ(found.ok, 1) << found.message;
    EXPECT_TRUE(found.bytes == rom);

    zip_writer_options too_far = longest;
    // One more byte puts the end record 65558 bytes from the end, just outside the range to be
    // searched.
    too_far.trailing = {0};
    extraction lost = extract(zip_write({zip_file("g.vhx", rom)}, too_far));
    EXPECT_EQ(lost.ok, 0);
    EXPECT_EQ(lost.message, "the zip archive is damaged (no directory)");
}

// Each case breaks one thing; the message is the one the user sees.
TEST(RomZipExtract, RefusesBrokenArchivesWithOneMessage) {
    const std::vector<uint8_t> rom = pattern(4096, 7);
    // Builds an archive with a single entry after the given change, so each case states just the
    // field it falsifies.
    auto one = [&](auto change) {
        zip_writer_entry e = zip_file("game.vhx", rom);
        change(e);
        return zip_write({e});
    };
    std::vector<uint8_t> flipped = zip_write({zip_file("game.vhx", rom)});
    // The local header takes 30 bytes and the name game.vhx 8, so this is byte 100 of the data.
    // The recorded CRC stays as it was and no longer fits.
    flipped[30 + 8 + 100] ^= 0x01;  // a byte of the stored data

    zip_writer_options no_entries;
    no_entries.entry_count = 0;
    zip_writer_options directory_beyond;
    directory_beyond.directory_offset = 0x7FFFFFFF;

    std::vector<uint8_t> deflated = deflate_encode(rom.data(), rom.size(), deflate_mode::dynamic);
    // One byte longer than what the deflated stream yields, for the case where the entry promises
    // more than it delivers.
    std::vector<uint8_t> one_more(rom);
    one_more.push_back(0);

    struct bad {
        const char* name;
        std::vector<uint8_t> archive;
        const char* extensions;
        uint64_t limit;
        const char* message;
    };
    // An end record needs 22 bytes, so 21 can hold none. A bad directory offset or a zero count
    // instead reads as an archive without files, and the size limit of 4095 is one below the 4096
    // bytes of the entry.
    const std::vector<bad> cases = {
        {"shorter than an end record", std::vector<uint8_t>(21, 0), ".vhx", kLimit,
         "the zip archive is damaged (no directory)"},
        {"no end record", std::vector<uint8_t>(5000, 0x50), ".vhx", kLimit, "the zip archive is damaged (no directory)"},
        {"zero entries", zip_write({zip_file("game.vhx", rom)}, no_entries), ".vhx", kLimit, "the zip archive has no .vhx file"},
        {"directory beyond the archive", zip_write({zip_file("game.vhx", rom)}, directory_beyond), ".vhx", kLimit,
         "the zip archive has no .vhx file"},
        {"two files, none matching", zip_write({zip_file("a.bin", rom), zip_file("b.bin", rom)}), ".wrz;.t7b;.t7s;.t7q", kLimit,
         "the zip archive has no .wrz;.t7b;.t7s;.t7q file"},
        {"only folders", zip_write({zip_file("a/", {}), zip_file("b/", {})}), ".vhx", kLimit, "the zip archive has no .vhx file"},
        {"empty entry", zip_write({zip_file("game.vhx", {})}), ".vhx", kLimit,
         "the ROM in the zip archive has an unexpected size"},
        {"entry above the limit", zip_write({zip_file("game.vhx", rom)}), ".vhx", 4095,
         "the ROM in the zip archive has an unexpected size"},
        {"local header offset beyond the archive", one([](zip_writer_entry& e) { e.local_offset = 0xFFFFFFF0u; }),
         ".vhx", kLimit, "the zip archive is damaged"},
        {"wrong local signature", one([](zip_writer_entry& e) { e.local_signature = 0x08074B50u; }), ".vhx", kLimit,
         "the zip archive is damaged"},
        {"compressed size past the end", one([](zip_writer_entry& e) { e.compressed_size = 0xFFFFFFFFu; }), ".vhx",
         kLimit, "the zip archive is damaged or encrypted"},
        {"encrypted", one([](zip_writer_entry& e) { e.flags = 1; }), ".vhx", kLimit,
         "the zip archive is damaged or encrypted"},
        {"unsupported method", one([](zip_writer_entry& e) { e.method = 12; }), ".vhx", kLimit,
         "the zip archive uses an unsupported compression"},
        {"stored sizes differ", one([](zip_writer_entry& e) { e.uncompressed_size = 4000; }), ".vhx", kLimit,
         "the zip archive is damaged"},
        {"CRC mismatch", flipped, ".vhx", kLimit, "the zip archive is damaged"},
        {"CRC field wrong", one([](zip_writer_entry& e) { e.crc = 0x12345678u; }), ".vhx", kLimit,
         "the zip archive is damaged"},
        {"deflated entry longer than stated", one([&](zip_writer_entry& e) {
             e.encoding = zip_encoding::deflate_dynamic;
             // The stream yields 4096 bytes for a stated 4095, so output must stop at the stated
             // size and the entry be refused.
             e.uncompressed_size = 4095;
         }),
         ".vhx", kLimit, "the zip archive is damaged"},
        {"deflated entry shorter than stated", one([&](zip_writer_entry& e) {
             e.data = one_more;
             e.payload = deflated;
             e.method = 8;
         }),
         ".vhx", kLimit, "the zip archive is damaged"},
        {"deflated data cut short", one([&](zip_writer_entry& e) {
             e.payload = std::vector<uint8_t>(deflated.begin(), deflated.end() - 10);
             e.method = 8;
         }),
         ".vhx", kLimit, "the zip archive is damaged"},
    };
    for (const bad& c : cases) {
        SCOPED_TRACE(c.name);
        extraction e = extract(c.archive, c.extensions, c.limit);
        EXPECT_EQ(e.ok, 0);
        // Checked for each case, since a caller must not be left with a pointer to partial output.
        EXPECT_TRUE(e.out_cleared);
        EXPECT_EQ(e.message, c.message);
    }
}

// Fields near their 16- and 32-bit maximum must not wrap when offsets are added together.
TEST(RomZipExtract, LargeFieldsDoNotWrap) {
    const std::vector<uint8_t> rom = pattern(64, 2);
    std::vector<uint8_t> zip = zip_write({zip_file("game.vhx", rom)});
    std::vector<uint8_t> far_extra = zip;
    // The data would start at 30 + 8 + 65535 = 65573, far beyond this small archive.
    far_extra[28] = 0xFF;  // local extra length 65535, with no such bytes present
    far_extra[29] = 0xFF;
    extraction far = extract(far_extra);
    EXPECT_EQ(far.ok, 0);
    EXPECT_EQ(far.message, "the zip archive is damaged or encrypted");

    zip_writer_entry at_end = zip_file("game.vhx", rom);
    // In 32 bits, adding the 30-byte header to this offset would wrap to 29, which lies inside the
    // archive. The message shows that the offset is refused before the compressed size is looked
    // at.
    at_end.local_offset = 0xFFFFFFFFu;
    at_end.compressed_size = 0xFFFFFFFFu;
    extraction offset = extract(zip_write({at_end}));
    EXPECT_EQ(offset.ok, 0);
    EXPECT_EQ(offset.message, "the zip archive is damaged");

    // A directory entry whose name runs past the end stops the walk: no file is left.
    std::vector<uint8_t> long_name = zip;
    // The directory follows the single stored entry, at 30 + 8 + 64 = 102. Its name length is the
    // 16-bit field at offset 28 of the directory entry, set to 65535 below.
    size_t central = 30 + 8 + rom.size();
    long_name[central + 28] = 0xFF;
    long_name[central + 29] = 0xFF;
    extraction walk = extract(long_name);
    EXPECT_EQ(walk.ok, 0);
    EXPECT_EQ(walk.message, "the zip archive has no .vhx file");
}

}  // namespace
