/*
 * Exercises the data directory lookup, the remembered ROM path and the dump readers against real
 * files in a throwaway folder. The fixture makes that folder before a test and points
 * TOVA_DATA_DIR into it, so what the library stores lands there and can be checked or damaged
 * directly on disk. Two helpers turn the C interface's null and zero results into the text
 * "(none)", which lets a test compare plain strings. The last tests feed raw dumps, archives and
 * an unsupported image to the readers and compare the exact message given for a refusal.
 */
#include "import/rom_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <SDL3/SDL_stdinc.h>
#include <sys/stat.h>

#include "import/data_directory.h"
#include "support/synthetic_cartridge.h"
#include "support/zip_writer.h"

namespace fs = std::filesystem;

namespace {

class RomFiles : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override {
        // mkdtemp rewrites the six X characters in place, so the pattern must be a writable array,
        // and root is taken from it after the call.
        char pattern[] = "/tmp/tova-rom-file-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // The data folder itself is not created here; tests that plant files in it before the
        // library has made it must call create_directories first.
        setenv("TOVA_DATA_DIR", (root / "data").c_str(), 1);
    }

    void TearDown() override {
        unsetenv("TOVA_DATA_DIR");
        fs::remove_all(root);
    }

    fs::path put(const std::string& name, const std::string& bytes) {
        fs::path p = root / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    // Copies the text before SDL_free releases it; a null result becomes "(none)", which no
    // directory ending in a separator can equal.
    static std::string data_directory() {
        char* d = orvane_data_directory();
        std::string s = d ? d : "(none)";
        SDL_free(d);
        return s;
    }

    // The buffer holds one byte more than the capacity passed on, so it is valid even for capacity
    // 0, and it starts filled with 'x' so that success has to come with a terminator written by
    // the callee.
    static std::string stored(const char* file, size_t capacity = 4096) {
        std::vector<char> buffer(capacity + 1, 'x');
        if (!orvane_stored_rom_path_as(file, buffer.data(), capacity)) return "(none)";
        return buffer.data();
    }
};

TEST_F(RomFiles, DataDirectoryFromTheEnvironment) {
    // Missing parents are created; a separator is appended unless one is there.
    setenv("TOVA_DATA_DIR", (root / "a" / "b").c_str(), 1);
    EXPECT_EQ(data_directory(), (root / "a" / "b").string() + "/");
    EXPECT_TRUE(fs::is_directory(root / "a" / "b"));
    setenv("TOVA_DATA_DIR", ((root / "c").string() + "/").c_str(), 1);
    EXPECT_EQ(data_directory(), (root / "c").string() + "/");

    put("file", "x");
    // A regular file stands where a parent folder is needed, so creating the directory must fail
    // and yield null.
    setenv("TOVA_DATA_DIR", (root / "file" / "sub").c_str(), 1);
    EXPECT_EQ(data_directory(), "(none)");
}

TEST_F(RomFiles, EmptyDataDirectoryMeansThePreferenceFolder) {
    // Keep SDL's preference folder inside the test folder.
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    setenv("TOVA_DATA_DIR", "", 1);
    std::string path = data_directory();
    const std::string tail = "TOVA Tivel/Orvane/";
    // Stops here for a shorter path, whose unsigned size difference below would wrap and make
    // substr throw.
    ASSERT_GE(path.size(), tail.size());
    EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
    EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(RomFiles, RememberedPaths) {
    struct stored_case {
        const char* given;
        std::string expected;
    };
    // The first four forms count as complete and are kept as given: a rooted path, a URI, a drive
    // letter and a UNC path. The last is relative and gains the current folder, so it still names
    // the same file after a change of folder.
    const std::vector<stored_case> cases = {
        {"/roms/q.vhx", "/roms/q.vhx"},
        {"content://documents/q.zip", "content://documents/q.zip"},
        {"C:\\roms\\q.vhx", "C:\\roms\\q.vhx"},
        {"\\\\server\\q.vhx", "\\\\server\\q.vhx"},
        {"roms/q.vhx", fs::current_path().string() + "/roms/q.vhx"},
    };
    for (const stored_case& c : cases) {
        SCOPED_TRACE(c.given);
        ASSERT_EQ(orvane_store_rom_path(c.given), 1);
        EXPECT_EQ(stored("rom-path.txt"), c.expected);
        char buffer[4096];
        ASSERT_EQ(orvane_stored_rom_path(buffer, sizeof buffer), 1);
        EXPECT_EQ(std::string(buffer), c.expected);
    }
    // Written without a line end, read back as stored; a buffer the path does not fit whole gets
    // none, since a cut path names some other file.
    ASSERT_EQ(orvane_store_rom_path_as("frrw-rom-path.txt", "/r/ferrow.wrz"), 1);
    std::ifstream in(root / "data" / "frrw-rom-path.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "/r/ferrow.wrz");
    // The path has 13 characters, so 14 bytes hold it with its terminator and 13 do not.
    EXPECT_EQ(stored("frrw-rom-path.txt", 14), "/r/ferrow.wrz");
    EXPECT_EQ(stored("frrw-rom-path.txt", 13), "(none)");
    EXPECT_EQ(stored("frrw-rom-path.txt", 5), "(none)");

    // A write that cannot finish (its temporary name taken by a folder) keeps the old path whole.
    ASSERT_EQ(orvane_store_rom_path("/roms/old.vhx"), 1);
    fs::create_directories(root / "data" / "rom-path.txt.tmp");
    EXPECT_EQ(orvane_store_rom_path("/roms/new.vhx"), 0);
    EXPECT_EQ(stored("rom-path.txt"), "/roms/old.vhx");
    fs::remove(root / "data" / "rom-path.txt.tmp");

    EXPECT_EQ(orvane_store_rom_path(""), 0);
    EXPECT_EQ(orvane_store_rom_path(nullptr), 0);
    // A slash plus 4096 letters makes 4097 characters, which is refused rather than cut.
    EXPECT_EQ(orvane_store_rom_path(std::string(4096, 'a').insert(0, "/").c_str()), 0);
}

TEST_F(RomFiles, UnusableRememberedFilesCountAsNone) {
    fs::create_directories(root / "data");
    std::ofstream(root / "data" / "empty.txt").close();
    // The explicit length 12 keeps the zero byte and what follows; without it the string would end
    // at "/roms" and look like a usable path.
    std::ofstream(root / "data" / "nul.txt", std::ios::binary) << std::string("/roms\0/q.vhx", 12);
    EXPECT_EQ(stored("empty.txt"), "(none)");
    EXPECT_EQ(stored("nul.txt"), "(none)");
    EXPECT_EQ(stored("absent.txt"), "(none)");
    std::ofstream(root / "data" / "ok.txt") << "/roms/q.vhx\n";
    EXPECT_EQ(stored("ok.txt"), "/roms/q.vhx\n");  // returned untrimmed
    EXPECT_EQ(stored("ok.txt", 0), "(none)");
}

TEST_F(RomFiles, ARememberedPathThatIsNoFileIsNoneWithOneLine) {
    // A FIFO would block a plain open for ever; a folder or a device reads as nothing. Each is
    // no remembered dump, said once with the file's name, for every game's remembered path.
    fs::create_directories(root / "data");
    ASSERT_EQ(::mkfifo((root / "data" / "rom-path.txt").c_str(), 0600), 0);
    fs::create_directories(root / "data" / "frrw-rom-path.txt");
    // Reached through a link, so the check has to look at the target's type; /dev/zero would
    // otherwise supply bytes without end.
    fs::create_symlink("/dev/zero", root / "data" / "tndl-rom-path.txt");
    for (const char* name : {"rom-path.txt", "frrw-rom-path.txt", "tndl-rom-path.txt"}) {
        SCOPED_TRACE(name);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(stored(name), "(none)");
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "no remembered ROM: " + (root / "data" / name).string() + " is not a regular file\n");
    }
    // Nothing there is said nothing.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(stored("absent.txt"), "(none)");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(RomFiles, ReadingDumps) {
    // Returns the bytes as a string, or "(failed)". An empty path is passed as null, and the text
    // starts as "stale" so that a message left untouched shows up in the comparison.
    auto read = [](const std::string& path, size_t limit, std::string* message) {
        uint8_t* bytes = nullptr;
        size_t size = 0;
        char text[512] = "stale";
        int ok = orvane_rom_read(path.empty() ? nullptr : path.c_str(), ".vhx", limit, &bytes, &size, text, sizeof text);
        *message = text;
        std::string out = ok ? std::string(reinterpret_cast<char*>(bytes), size) : "(failed)";
        std::free(bytes);
        return out;
    };
    std::string message;
    // A raw dump is taken whatever its name; an archive yields its entry.
    EXPECT_EQ(read(put("dump.any", "raw bytes").string(), 100, &message), "raw bytes");
    std::vector<uint8_t> entry = {'e', 'n', 't', 'r', 'y'};
    // The wanted entry comes second, in upper case and compressed, so this covers the search by
    // extension, its disregard of case and the inflating.
    std::vector<uint8_t> zip = zip_write({zip_file("x.txt", {'n'}), zip_file("D.VHX", entry, zip_encoding::deflate_fixed)});
    EXPECT_EQ(read(put("d.zip", std::string(zip.begin(), zip.end())).string(), 1000, &message), "entry");
    // A prefix before the first local header makes the file a raw dump.
    std::string prefixed = "X" + std::string(zip.begin(), zip.end());
    EXPECT_EQ(read(put("p.zip", prefixed).string(), 1000, &message), prefixed);

    std::string missing = (root / "missing.vhx").string();
    EXPECT_EQ(read(missing, 100, &message), "(failed)");
    EXPECT_EQ(message, "cannot open ROM " + missing);
    std::string big = put("big.vhx", std::string(101, 'b')).string();
    EXPECT_EQ(read(big, 100, &message), "(failed)");
    EXPECT_EQ(message, "ROM " + big + " is too large");
    // A folder is there but is no file the reader can open.
    EXPECT_EQ(read(root.string(), 100, &message), "(failed)");
    EXPECT_EQ(message, "cannot open ROM " + root.string());
    EXPECT_EQ(read("", 100, &message), "(failed)");
    EXPECT_EQ(message, "cannot read ROM (null)");

    // The limit applies again to the chosen entry of an archive.
    std::vector<uint8_t> wide = zip_write({zip_file("w.vhx", std::vector<uint8_t>(5000, 0), zip_encoding::deflate_dynamic)});
    EXPECT_LT(wide.size(), 1000u);
    EXPECT_EQ(read(put("w.zip", std::string(wide.begin(), wide.end())).string(), 1000, &message), "(failed)");
    EXPECT_EQ(message, "the ROM in the zip archive has an unexpected size");
}

TEST_F(RomFiles, TitleReadRefusesAnUnsupportedDump) {
    std::vector<uint8_t> image = synthetic_cartridge_make().bytes;
    fs::path rom = put("rom.vhx", std::string(image.begin(), image.end()));
    tova_rom_import_result result;
    // Filling the result with 0xAB proves that the null pointer and zero size below were written
    // by the refusing call.
    std::memset(&result, 0xAB, sizeof result);
    char message[512];
    EXPECT_EQ(orvane_rom_import_title_presentation_read(rom.c_str(), &result, message, sizeof message), 0);
    EXPECT_STREQ(message,
                 "import requires the unmodified US revision 0 ROM (SHA-1 9d327c030c3e2d9007990518594f70c3340ac56f)");
    EXPECT_EQ(result.bytes, nullptr);
    EXPECT_EQ(result.size, 0u);
}

}  // namespace
