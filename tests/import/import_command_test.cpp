/*
 * Drives the --import command inside the test process and pins down its exit code, its exact
 * output and the files it leaves behind. The fixture gives each test a new folder and points
 * TOVA_DATA_DIR into it; run() builds an argv, passes the command a converter and two temporary
 * streams, and returns what was printed. With the program's own converter the synthetic image is
 * refused by its SHA-1, while the converters defined here compare against g_image_sha1, so that
 * global must match the image before run() is called. The environment, the globals and the current
 * directory belong to the whole process, so these tests cannot run side by side in one process.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "import/import_engine.h"
#include "import/import_groups.h"
#include "import/pack_build.h"
#include "import/rom_file.h"
#include "pack/asset_pack.h"
#include "base/sha.h"
#include "support/synthetic_cartridge.h"
#include "support/synthetic_pack.h"
#include "support/zip_writer.h"

namespace fs = std::filesystem;

namespace {

// Compared with the whole of the error stream, so the final newline is part of the expectation.
const std::string kUnsupported =
    "import failed: import requires the unmodified US revision 0 ROM (SHA-1 9d327c030c3e2d9007990518594f70c3340ac56f)\n";

// The success path needs a converter that accepts the synthetic image: the real build with the
// identity check made against the image's own SHA-1, running only the import-stamp group.
char g_image_sha1[41];
// A global because a converter is a plain function with no user argument; a test sets it before
// calling run().
std::string g_intruder_path;

// One group yields one section, which is why expect_summary can expect sections=1.
constexpr ri_group_fn kStampOnly[] = {ri_group_stamp};

// Reads g_image_sha1 at call time, so a test that replaces the image has to recompute the digest
// first.
int convert_synthetic(const uint8_t* cartridge, uint64_t size, tova_rom_import_result* result, char* message,
                      size_t message_size) {
    return ri_build_expecting(cartridge, size, g_image_sha1, kStampOnly, 1, result, message, message_size);
}

// The whole base-game group table, with the identity check made against the image's SHA-1.
int convert_full(const uint8_t* cartridge, uint64_t size, tova_rom_import_result* result, char* message,
                 size_t message_size) {
    return ri_build_expecting(cartridge, size, g_image_sha1, ri_base_groups, ri_base_group_count, result, message,
                              message_size);
}

// As above, but another writer creates the pack while the conversion runs.
int convert_while_pack_appears(const uint8_t* cartridge, uint64_t size, tova_rom_import_result* result, char* message,
                               size_t message_size) {
    // The unnamed stream is destroyed at the end of this statement, so the file is complete on
    // disk before the conversion starts.
    std::ofstream(g_intruder_path, std::ios::binary) << "someone else's pack";
    return convert_synthetic(cartridge, size, result, message, message_size);
}

// A file that cannot be opened reads as an empty vector, so callers compare against content that
// is not empty or check the size first.
std::vector<uint8_t> read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Rewinds first because the command has just written to this stream and its position is at the
// end.
std::string read_text(FILE* f) {
    std::string text;
    std::rewind(f);
    // Kept as int so that a 0xFF byte stays distinct from EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF) text.push_back(char(c));
    return text;
}

class ImportCommand : public ::testing::Test {
protected:
    fs::path root, data;
    std::vector<uint8_t> image;

    // Sets up the folder, the environment variable and the digest of the default image. The data
    // directory is only named here, not created, so tests that need files in it beforehand create
    // it themselves.
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a string literal.
        char pattern[] = "/tmp/tova-import-command-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        data = root / "data";
        setenv("TOVA_DATA_DIR", data.c_str(), 1);
        image = synthetic_cartridge_make().bytes;
        uint8_t digest[20];
        tova_sha1(image.data(), image.size(), digest);
        // Twenty digest bytes become 40 hex digits, which with the terminator fill the 41
        // characters of g_image_sha1.
        tova_hex(digest, sizeof digest, g_image_sha1);
    }

    void TearDown() override {
        unsetenv("TOVA_DATA_DIR");
        fs::remove_all(root);
    }

    struct outcome {
        int code;
        std::string out, err;
    };

    // Takes the words by value because argv needs writable strings that live until the command
    // returns. The default converter is the program's own, which refuses the synthetic image, so
    // success cases have to name another one.
    outcome run(std::vector<std::string> words, orvane_rom_convert_fn convert = tova_rom_import) {
        // Inserted before any pointer is taken, since the insertion moves the strings and would
        // leave earlier data() pointers dangling.
        words.insert(words.begin(), "tova");
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        // Ends the array as in a real main(); argc below comes from words.size() and does not
        // count it.
        argv.push_back(nullptr);
        FILE* out = std::tmpfile();
        FILE* err = std::tmpfile();
        outcome o;
        o.code = orvane_rom_import_command_with(int(words.size()), argv.data(), convert, out, err);
        o.out = read_text(out);
        o.err = read_text(err);
        std::fclose(out);
        std::fclose(err);
        return o;
    }

    // Creates or overwrites a file directly under root. The stream closes within the statement, so
    // the returned path can be read at once.
    fs::path put(const std::string& name, const std::vector<uint8_t>& bytes) {
        fs::path p = root / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }

    // Every file under the test folder whose name marks an unfinished write.
    std::vector<std::string> temporaries() {
        std::vector<std::string> found;
        // Starts at root and so covers the data directory too, wherever the pack was going to be
        // written.
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.path().filename().string().find(".importing") != std::string::npos) found.push_back(e.path());
        return found;
    }
};

// A result of -1 means the command line is not for this command. "--import-game" begins with
// "--import", so a prefix match would wrongly claim it, and "--import" as the second word after
// the program name must not count either.
TEST_F(ImportCommand, LeavesOtherCommandLinesAlone) {
    char tova[] = "tova", other[] = "--import-game", import[] = "--import";
    char* only_program[] = {tova, nullptr};
    char* other_command[] = {tova, other, import, nullptr};
    EXPECT_EQ(orvane_rom_import_command(1, only_program), -1);
    EXPECT_EQ(orvane_rom_import_command(3, other_command), -1);
}

TEST_F(ImportCommand, WrongWordCountPrintsUsage) {
    // The two lists sit just outside the accepted range: no ROM at all, and one word more than ROM
    // and PACK.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"--import"},
                                                  std::vector<std::string>{"--import", "a", "b", "c"}}) {
        outcome o = run(words);
        EXPECT_EQ(o.code, 2);
        EXPECT_EQ(o.err, "usage: tova --import ROM [PACK]\n");
        EXPECT_EQ(o.out, "");
    }
}

TEST_F(ImportCommand, NoDataDirectoryNeedsAnExplicitPack) {
    put("plain-file", {1});
    // Replaces the fixture's setting with a path below a regular file, where no directory can be
    // created.
    setenv("TOVA_DATA_DIR", (root / "plain-file" / "data").c_str(), 1);
    outcome o = run({"--import", put("rom.vhx", image)});
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.err, "no data directory; pass PACK explicitly\n");
}

TEST_F(ImportCommand, OverlongPackPathIsRefusedNotCut) {
    // Cut at 4095 characters this would name root/aaaa..., a file the user never asked for.
    std::string pack = root.string() + "/" + std::string(4200 - root.string().size(), 'a');
    // The pack path is 4201 characters long: root, a slash, and 4200 minus the length of root in
    // filler.
    outcome o = run({"--import", put("rom.vhx", image), pack});
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.err, "pack path too long\n");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(std::distance(fs::directory_iterator(root), {}), 1);  // only the ROM
}

TEST_F(ImportCommand, OverlongRomPathIsRefusedNotCut) {
    // Remembered cut, it would name a dump the player never had.
    std::string rom = root.string() + "/" + std::string(4200 - root.string().size(), 'a');
    // No PACK is given, so an accepted ROM would go to the default pack and be remembered; the
    // last two checks rule out both.
    outcome o = run({"--import", rom});
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.err, "ROM path too long\n");
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(fs::exists(data / "rom-path.txt"));
    EXPECT_FALSE(fs::exists(data / "game.pack"));
}

// Tells three outcomes apart by message: a file that cannot be opened, one that is over the size
// limit, and one of exactly the limit that is read and then refused for its identity.
TEST_F(ImportCommand, ReadFailuresNameTheRom) {
    std::string missing = (root / "missing.vhx").string();
    outcome absent = run({"--import", missing});
    EXPECT_EQ(absent.code, 1);
    EXPECT_EQ(absent.err, "import failed: cannot open ROM " + missing + "\n");

    fs::path large = root / "large.vhx";
    // Creates an empty file first, because resize_file only works on one that exists.
    std::ofstream(large).close();
    fs::resize_file(large, 0x2000001);  // one byte over 32 MiB
    outcome too_large = run({"--import", large.string(), (root / "out.pack").string()});
    EXPECT_EQ(too_large.code, 1);
    EXPECT_EQ(too_large.err, "import failed: ROM " + large.string() + " is too large\n");

    fs::resize_file(large, 0x2000000);  // exactly 32 MiB reaches the identity check
    // Getting the identity message instead of the size message shows that the limit itself is
    // allowed.
    outcome at_limit = run({"--import", large.string(), (root / "out.pack").string()});
    EXPECT_EQ(at_limit.err, kUnsupported);

    EXPECT_FALSE(fs::exists(root / "out.pack"));
    EXPECT_FALSE(fs::exists(data / "game.pack"));
    EXPECT_TRUE(temporaries().empty());
}

// Each source must end in the same identity refusal, which shows that the image was found and
// unpacked before its digest was compared.
TEST_F(ImportCommand, SyntheticImageIsRefusedRawOrZipped) {
    struct source {
        const char* file;
        std::vector<uint8_t> bytes;
    };
    // The archives vary the compression and how the ROM is found: an upper-case name, a second
    // file beside it, a subfolder with a mixed-case extension, and a lone file that is accepted
    // without a .vhx extension.
    const std::vector<source> sources = {
        {"raw.bin", image},
        {"stored.zip", zip_write({zip_file("GAME.VHX", image)})},
        {"deflated.zip", zip_write({zip_file("readme.txt", {'h', 'i'}), zip_file("game.vhx", image, zip_encoding::deflate_dynamic)})},
        {"mixed.zip", zip_write({zip_file("roms/", {}), zip_file("roms/Dump.VhX", image, zip_encoding::deflate_mixed)})},
        {"only-file.zip", zip_write({zip_file("cartridge.bin", image, zip_encoding::deflate_fixed)})},
    };
    for (const source& s : sources) {
        SCOPED_TRACE(s.file);
        outcome o = run({"--import", put(s.file, s.bytes)});
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.err, kUnsupported);
        EXPECT_EQ(o.out, "");
    }
    EXPECT_FALSE(fs::exists(data / "game.pack"));
    // A refused ROM must not be remembered either, or a later run could pick up a path that never
    // imported.
    EXPECT_FALSE(fs::exists(data / "rom-path.txt"));
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(ImportCommand, ArchiveFaultsReachTheUser) {
    std::vector<uint8_t> damaged = zip_write({zip_file("game.vhx", image)});
    // A local zip header has 30 fixed bytes, then the 8 characters of "game.vhx", then the stored
    // data, so this hits image byte 0x1000 at archive offset 0x1026. It relies on the entry being
    // first and uncompressed.
    damaged[30 + 8 + 0x1000] ^= 0xFF;  // a data byte: the CRC-32 no longer matches
    struct bad {
        const char* file;
        std::vector<uint8_t> bytes;
        const char* err;
    };
    // none.zip needs two files, because a single file is taken as the ROM whatever its extension.
    const std::vector<bad> cases = {
        {"none.zip", zip_write({zip_file("a.rom", image), zip_file("b.rom", image)}),
         "import failed: the zip archive has no .vhx file\n"},
        {"damaged.zip", damaged, "import failed: the zip archive is damaged\n"},
    };
    for (const bad& c : cases) {
        SCOPED_TRACE(c.file);
        outcome o = run({"--import", put(c.file, c.bytes)});
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.err, c.err);
    }
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(ImportCommand, ExistingPackIsNeverTouched) {
    std::vector<uint8_t> old = {'o', 'l', 'd', ' ', 'p', 'a', 'c', 'k'};
    fs::path pack = put("game.pack", old);
    // This converter accepts the image, so the existing file is the only reason left to refuse.
    outcome o = run({"--import", put("rom.vhx", image), pack.string()}, convert_synthetic);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, "import failed: output already exists: " + pack.string() + " (remove it to import again)\n");
    EXPECT_EQ(read_all(pack), old);
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(ImportCommand, PackAppearingDuringTheImportIsKept) {
    fs::path pack = root / "race.pack";
    // Has to be set before run(), since the converter writes to this path from inside the command.
    g_intruder_path = pack.string();
    outcome o = run({"--import", put("rom.vhx", image), pack.string()}, convert_while_pack_appears);
    EXPECT_EQ(o.code, 1);
    // The message differs from the one for a pack that was there from the start: here the early
    // check passed and the final write had to refuse.
    EXPECT_EQ(o.err, "import failed: cannot write pack " + pack.string() + "\n");
    std::vector<uint8_t> kept = read_all(pack);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "someone else's pack");
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(ImportCommand, OverlongTemporaryNameFailsCleanly) {
    // 4095 characters are accepted for PACK, but PACK.importing would be longer.
    std::string pack = root.string();
    while (pack.size() + 2 <= 4090) pack += "/d";
    // The loop above stops at 4089 or 4090 characters, and the 10 of ".importing" bring the
    // temporary name to 4099 or 4100. The failure comes from the import with code 1, not from the
    // argument check with code 2.
    outcome o = run({"--import", put("rom.vhx", image), pack}, convert_synthetic);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, "import failed: pack path too long\n");
}

// Checks a written pack against the summary line: the digest printed is the one in its header.
void expect_summary(const std::string& line, const fs::path& pack, const std::vector<uint8_t>& bytes) {
    // Guards the fixed offsets read below. A failed ASSERT leaves only this helper, so the calling
    // test carries on.
    ASSERT_GE(bytes.size(), 112u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "TOVAPACK");
    std::string digest;
    static const char* hex = "0123456789abcdef";
    // Header bytes 40 to 71 hold the 32-byte digest, which becomes 64 hex digits, high half of
    // each byte first.
    for (size_t i = 40; i < 72; i++) {
        digest += hex[bytes[i] >> 4];
        digest += hex[bytes[i] & 15];
    }
    EXPECT_EQ(line, "pack=" + pack.string() + " sections=1 pack_sha256=" + digest + "\n");
}

TEST_F(ImportCommand, DefaultPackIsWrittenAndTheRomRemembered) {
    fs::path rom = put("rom.vhx", image);
    // Needed so that the stale temporary can be planted before the command runs.
    fs::create_directories(data);
    // A temporary left by an interrupted import is replaced by this import's own.
    std::ofstream(data / "game.pack.importing") << "stale";
    outcome o = run({"--import", rom.string()}, convert_synthetic);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err, "");
    std::vector<uint8_t> pack = read_all(data / "game.pack");
    expect_summary(o.out, data / "game.pack", pack);
    // The file must hold exactly the path, with no newline after it.
    std::vector<uint8_t> remembered = read_all(data / "rom-path.txt");
    EXPECT_EQ(std::string(remembered.begin(), remembered.end()), rom.string());
    EXPECT_TRUE(temporaries().empty());

    // The same command again refuses and keeps the first pack.
    outcome again = run({"--import", rom.string()}, convert_synthetic);
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.err,
              "import failed: output already exists: " + (data / "game.pack").string() + " (remove it to import again)\n");
    EXPECT_EQ(read_all(data / "game.pack"), pack);
}

TEST_F(ImportCommand, ExplicitPackLeavesTheRememberedRomAlone) {
    fs::create_directories(data);
    // Plants an earlier record, so the test can tell an untouched file from one that was
    // rewritten.
    std::ofstream(data / "rom-path.txt") << "/earlier/rom.vhx";
    fs::path raw_pack = root / "raw.pack", zip_pack = root / "zip.pack";
    outcome raw = run({"--import", put("rom.vhx", image).string(), raw_pack.string()}, convert_synthetic);
    ASSERT_EQ(raw.code, 0) << raw.err;
    std::vector<uint8_t> raw_bytes = read_all(raw_pack);
    expect_summary(raw.out, raw_pack, raw_bytes);

    // The zipped dump gives the very same pack.
    std::vector<uint8_t> zip = zip_write({zip_file("Game.Vhx", image, zip_encoding::deflate_dynamic)});
    outcome zipped = run({"--import", put("rom.zip", zip).string(), zip_pack.string()}, convert_synthetic);
    ASSERT_EQ(zipped.code, 0) << zipped.err;
    EXPECT_EQ(read_all(zip_pack), raw_bytes);
    // Drops everything up to the first space, which is the pack path that differs between the two
    // runs, and compares the section count and digest. This works because the temporary path
    // contains no space.
    EXPECT_EQ(zipped.out.substr(zipped.out.find(' ')), raw.out.substr(raw.out.find(' ')));

    std::vector<uint8_t> remembered = read_all(data / "rom-path.txt");
    EXPECT_EQ(std::string(remembered.begin(), remembered.end()), "/earlier/rom.vhx");
    EXPECT_FALSE(fs::exists(data / "game.pack"));
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(ImportCommand, RelativeRomIsRememberedWithTheCurrentDirectory) {
    put("rom.vhx", image);
    fs::path before = fs::current_path();
    fs::current_path(root);
    outcome o = run({"--import", "rom.vhx"}, convert_synthetic);
    // Asks the system for the directory instead of using root, so the expected path has the same
    // spelling even if /tmp is a symbolic link.
    fs::path here = fs::current_path();
    // Restored before the first ASSERT, which could otherwise leave later tests inside a folder
    // that TearDown deletes.
    fs::current_path(before);
    ASSERT_EQ(o.code, 0) << o.err;
    std::vector<uint8_t> remembered = read_all(data / "rom-path.txt");
    EXPECT_EQ(std::string(remembered.begin(), remembered.end()), (here / "rom.vhx").string());
}

}  // namespace

namespace {

// The full synthetic cartridge through the command: with a converter that expects its digest
// the whole base import writes game.pack; the program's own converter refuses it.
TEST_F(ImportCommand, FullSyntheticImportWritesThePackOnlyForItsOwnDigest) {
    // Replaces the fixture's image, so the digest computed in SetUp no longer fits and is worked
    // out again below.
    image = synthetic_pack_cartridge();
    ASSERT_FALSE(image.empty());
    uint8_t digest[20];
    tova_sha1(image.data(), image.size(), digest);
    tova_hex(digest, sizeof digest, g_image_sha1);
    const fs::path rom = put("full.vhx", image);

    // Run before the accepted import, so that a missing game.pack can be blamed on the refusal
    // alone.
    outcome refused = run({"--import", rom.string()});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err, kUnsupported);
    EXPECT_FALSE(fs::exists(data / "game.pack"));
    EXPECT_TRUE(temporaries().empty());

    outcome o = run({"--import", rom.string()}, convert_full);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err, "");
    const std::vector<uint8_t> pack = read_all(data / "game.pack");
    orvane_asset_pack view{};
    // Zero means the pack opened; the checks below need a valid view, hence ASSERT.
    ASSERT_EQ(orvane_asset_pack_open(pack.data(), pack.size(), &view), 0);
    char pack_digest[65];
    tova_hex(pack.data() + 40, 32, pack_digest);
    EXPECT_EQ(o.out, "pack=" + (data / "game.pack").string() + " sections=" + std::to_string(view.section_count) +
                         " pack_sha256=" + pack_digest + "\n");
    // The stamp group alone gives one section, so a count above 1000 shows that the full group
    // table ran.
    EXPECT_GT(view.section_count, 1000u);
    EXPECT_TRUE(temporaries().empty());
}

}  // namespace
