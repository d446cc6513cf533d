// The game-import command and job over stand-in converters: reading the dump, choosing the
// game, installing the mod folder, refusing another mod's folder, progress and cancel.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <SDL3/SDL_timer.h>

#include "import_game/game_import.h"
#include "pack/asset_pack.h"
#include "support/tundrel_cartridge.h"

namespace fs = std::filesystem;

namespace {

// Atomic because a job runs the converter on its own thread while the test reads the counters.
std::atomic<int> ferrow_calls{0};
std::atomic<int> tundrel_calls{0};
std::atomic<int> stand_in_finished{0};
// Goes into the pack's payload, so changing it between two imports makes their packs differ byte
// for byte.
uint32_t pack_marker = 1;
// Read when the converter is called, so it has to be set before the job starts.
bool wait_for_cancel = false;

void marker_group(ri_context* ctx) {
    // These three steps out of 3 are the final progress the job test expects to read back.
    for (uint64_t step = 1; step <= 3; ++step) ri_step(ctx, step, 3);
    ri_buffer* payload = ri_buf(ctx);
    ri_u32(ctx, payload, pack_marker);
    ri_section(ctx, 80, 9, 1, payload);
}

// Waits (bounded) for the job to be cancelled through its progress callback.
void waiting_group(ri_context* ctx) {
    // The loop never looks for a cancel itself: ri_step has to leave the group when the progress
    // callback asks for it. Without a cancel it gives up after 99,999 steps of at least a
    // millisecond, roughly 100 seconds, so a broken cancel cannot hang the tests for good.
    for (uint64_t step = 1; step < 100000; ++step) {
        ri_step(ctx, step, 100000);
        SDL_Delay(1);
    }
}

// Runs one small group through the real ri_build_steps, so packs, progress and cancelling behave
// as in a full import while the dump's contents do not matter.
int stand_in_ferrow(const uint8_t* rom, uint64_t size, ri_progress_fn progress, void* user,
                    tova_rom_import_result* result, tova_frrw_import_summary* summary, char* message,
                    size_t message_size) {
    ++ferrow_calls;
    static constexpr ri_group_fn marker[] = {marker_group};
    static constexpr ri_group_fn waiting[] = {waiting_group};
    const int status = ri_build_steps(rom, size, wait_for_cancel ? waiting : marker, 1, nullptr, progress, user, result,
                                      message, message_size);
    // Filled on success only. The numbers come back in the command's summary line: 8 cups, 32
    // courses, 6 battle stages, 13 drivers, 37 karts, 36 viewable, 2 left out.
    if (status == 1) *summary = tova_frrw_import_summary{8, 32, 6, 13, 37, 36, 2, "old_venzo_qef: no map"};
    // Set on failure and cancel too, as the last act before returning, so a 1 tells that the
    // converter has run to its end.
    stand_in_finished = 1;
    return status;
}

// Hands back bytes that are no pack.
int stand_in_tundrel(const uint8_t*, uint64_t, ri_progress_fn, void*, tova_rom_import_result* result,
                     tova_tndl_import_summary* summary, char*, size_t) {
    ++tundrel_calls;
    *result = tova_rom_import_result{};
    // Sixteen zero bytes go out with a success status, so it is the importer's own check of the
    // pack that has to refuse them.
    result->bytes = static_cast<uint8_t*>(std::calloc(1, 16));
    result->size = 16;
    *summary = tova_tndl_import_summary{16, 4, 20};
    return 1;
}

// The Ferrow converter comes first and the Tundrel one second; the program's own pair further down
// uses the same order.
const orvane_game_converters kStandIns{stand_in_ferrow, stand_in_tundrel};

// A file that cannot be opened reads as "", the same as an empty one, so tests that care about
// presence ask fs::exists as well.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Finds temporary and backup names at any depth, hidden ones included. Folders kept aside as
// ".bad" are not counted, since those are meant to stay.
std::vector<std::string> leftovers(const fs::path& root) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string path = entry.path().string();
        if (path.find(".importing") != std::string::npos || path.find(".previous") != std::string::npos)
            found.push_back(path);
    }
    return found;
}

// Every folder and file under root, files with their bytes.
std::map<std::string, std::string> contents(const fs::path& root) {
    std::map<std::string, std::string> found;
    // The directory iterator throws on a missing path; an empty map lets a caller compare "nothing
    // there" like any other state.
    if (!fs::exists(root)) return found;
    // Keys are relative to root, so snapshots compare directly. An installed mod seen from the
    // mods folder has three entries: ferrow-content, its content.pack and its mod.json.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        found[fs::relative(entry.path(), root).string()] = entry.is_directory() ? "(folder)" : read_text(entry.path());
    return found;
}

// A rename onto a path ending in this text fails (none when empty): a full disk or a broken
// file system in the middle of an install.
std::string failing_rename;

}  // namespace

// These are the names of the linker's --wrap=rename option: calls to rename land in __wrap_rename,
// and __real_rename is the library's function. Both need C linkage and must stand outside the
// unnamed namespace, which would make them local to this source file.
extern "C" int __real_rename(const char* from, const char* to);
extern "C" int __wrap_rename(const char* from, const char* to) {
    const std::string target = to;
    // The length test has to come first, as the subtraction would wrap for a target shorter than
    // the text. The leading slash in texts such as "/ferrow-content" makes the whole last name
    // match, so ".ferrow-content.importing" does not.
    if (!failing_rename.empty() && target.size() >= failing_rename.size() &&
        target.compare(target.size() - failing_rename.size(), failing_rename.size(), failing_rename) == 0) {
        // Fails the way the real call does, with -1 and errno set, and nothing on disk is touched.
        errno = EIO;
        return -1;
    }
    return __real_rename(from, to);
}

namespace {

// Gives each test a fresh temporary tree with a data directory and a dump in it. The globals above
// outlive a test, so SetUp resets the counters, the marker and the wait flag; failing_rename, the
// install fault and stand_in_finished are left to the tests that use them.
class GameImport : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/tova_game_import_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "data");
        // Points the program's data directory into the tree, so the remembered dump path never
        // lands among the files of whoever runs the tests.
        setenv("TOVA_DATA_DIR", (root / "data").c_str(), 1);
        dump = root / "ferrow.wrz";
        // Filler is enough, as neither group above reads the dump.
        write_bytes(dump, std::vector<uint8_t>(600, 0x11));
        ferrow_calls = tundrel_calls = 0;
        pack_marker = 1;
        wait_for_cancel = false;
    }
    void TearDown() override {
        unsetenv("TOVA_DATA_DIR");
        fs::remove_all(root);
    }

    // Runs the command as main would and returns its exit code. The arguments are taken by value
    // because argv needs writable strings that live through the call.
    int command(std::vector<std::string> args, std::string* out, std::string* err) {
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        FILE* out_file = std::tmpfile();
        FILE* err_file = std::tmpfile();
        const int code = orvane_game_import_command_with(static_cast<int>(argv.size()), argv.data(), &kStandIns,
                                                         out_file, err_file);
        // Rewinding is needed between writing a stream and reading it back. The texts are cleared
        // first, so strings shared by several calls hold only the latest output.
        for (auto [file, text] : {std::pair{out_file, out}, std::pair{err_file, err}}) {
            std::rewind(file);
            text->clear();
            // c is an int so that a byte of 0xFF is not taken for EOF.
            for (int c; (c = std::fgetc(file)) != EOF;) text->push_back(static_cast<char>(c));
            std::fclose(file);
        }
        return code;
    }

    fs::path root;
    fs::path dump;
};

}  // namespace

TEST_F(GameImport, CommandUsageAndMissingDataDirectory) {
    std::string out;
    std::string err;
    // -1 means the arguments are not for this command, so the caller may go on with them; a wrong
    // use of --import-game itself gives 2.
    EXPECT_EQ(command({"tova", "--import"}, &out, &err), -1);
    EXPECT_EQ(command({"tova"}, &out, &err), -1);
    for (const auto& args : {std::vector<std::string>{"tova", "--import-game"},
                             std::vector<std::string>{"tova", "--import-game", "a", "b", "c"}}) {
        EXPECT_EQ(command(args, &out, &err), 2);
        EXPECT_EQ(err, "usage: tova --import-game ROM [MODS_DIR]\n");
        EXPECT_EQ(out, "");
    }
    // A data directory that cannot be made: under a regular file.
    write_bytes(root / "plain", {1});
    // A directory cannot be made beneath a regular file whoever runs the test, whereas a
    // permission bit would not stop root.
    setenv("TOVA_DATA_DIR", (root / "plain" / "data").c_str(), 1);
    EXPECT_EQ(command({"tova", "--import-game", dump.string()}, &out, &err), 2);
    EXPECT_EQ(err, "no data directory; pass MODS_DIR explicitly\n");
    // The destination is settled before any conversion, so a bad one costs no import.
    EXPECT_EQ(ferrow_calls, 0);
    // The data directory is still unusable here, but a MODS_DIR argument takes its place, so the
    // complaint is about the length of that path.
    EXPECT_EQ(command({"tova", "--import-game", dump.string(), std::string(4096, 'm')}, &out, &err), 2);
    EXPECT_EQ(err, "mods directory path too long\n");
}

TEST_F(GameImport, CommandInstallsTheModAndReplacesItsOwnImport) {
    std::string out;
    std::string err;
    // None of the three levels exists yet; the command has to make the parents too.
    const fs::path mods = root / "deep" / "er" / "mods";
    ASSERT_EQ(command({"tova", "--import-game", dump.string(), mods.string()}, &out, &err), 0) << err;
    EXPECT_EQ(err, "");
    const fs::path folder = mods / "ferrow-content";
    const std::string pack = read_text(folder / "content.pack");
    // Opening the installed bytes proves the pack valid and yields the digest that the command
    // must print.
    orvane_asset_pack view{};
    ASSERT_EQ(orvane_asset_pack_open(reinterpret_cast<const uint8_t*>(pack.data()), pack.size(), &view), 0);
    char digest[65] = "";
    // Each round writes two digits and a terminator, and the next one overwrites that terminator.
    // The last round starts at 62 and ends in digest[64], which is why the array has 65 bytes.
    for (int i = 0; i < 32; ++i) std::snprintf(digest + 2 * i, 3, "%02x", view.pack_sha256[i]);
    EXPECT_EQ(out,
              "Imported Ferrow: 8 cups, 32 courses, 6 battle stages, 13 drivers, 37 karts; 36 viewable in 3D. 2 left "
              "out, first: old_venzo_qef: no map\nmod=" +
                  folder.string() + " pack_sha256=" + digest + "\n");
    EXPECT_EQ(read_text(folder / "mod.json"),
              "{\n  \"id\": \"ferrow-content\",\n  \"name\": \"Ferrow\",\n  \"version\": \"1.0.23\",\n"
              "  \"api_version\": 1,\n  \"pack\": \"content.pack\",\n  \"targets\": [\"3d\"]\n}\n");
    // The path is remembered in absolute form, so it still holds when the program next starts in
    // another directory.
    EXPECT_EQ(read_text(root / "data" / "frrw-rom-path.txt"), fs::absolute(dump).string());
    char remembered[4096];
    ASSERT_EQ(orvane_game_import_stored_rom("ferrow-content", remembered, sizeof remembered), 1);
    EXPECT_EQ(std::string(remembered), fs::absolute(dump).string());
    // Each game has its own remembered path: nothing was imported for Tundrel, so the answer is 0.
    EXPECT_EQ(orvane_game_import_stored_rom("tundrel-content", remembered, sizeof remembered), 0);

    // Again, into the same folder given with a trailing separator: replaced in place.
    pack_marker = 2;
    ASSERT_EQ(command({"tova", "--import-game", dump.string(), mods.string() + "/"}, &out, &err), 0) << err;
    // The space after the folder shows that the trailing separator left no doubled slash or other
    // trace in the printed path.
    EXPECT_NE(out.find("mod=" + folder.string() + " "), std::string::npos);
    EXPECT_NE(read_text(folder / "content.pack"), pack);
    // Two entries, the pack and the manifest: the replaced version leaves no backup beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
    EXPECT_TRUE(leftovers(root).empty());
}

// The pack and the manifest are moved in together or not at all: a first install that fails
// leaves no folder, a re-import that fails leaves the installed mod byte for byte.
TEST_F(GameImport, AFailedWriteLeavesNoFolderAndTheInstalledModAsItWas) {
    const fs::path mods = root / "mods";
    const fs::path folder = mods / "ferrow-content";
    const std::vector<std::string> args = {"tova", "--import-game", dump.string(), mods.string()};
    // The pack and the manifest are each renamed into place, so either rename can be the one that
    // breaks. Each pass tries it first with no mod installed and then over an installed one.
    for (const char* failing : {"/content.pack", "/mod.json"}) {
        SCOPED_TRACE(failing);
        fs::remove_all(mods);
        std::string out;
        std::string err;
        failing_rename = failing;
        EXPECT_EQ(command(args, &out, &err), 1);
        EXPECT_EQ(err, "import failed: cannot write the mod in " + folder.string() + "\n");
        EXPECT_FALSE(fs::exists(folder));

        // From here on the same failure meets a folder that already holds a good mod.
        failing_rename.clear();
        pack_marker = 1;
        ASSERT_EQ(command(args, &out, &err), 0) << err;
        const auto installed = contents(mods);
        ASSERT_EQ(installed.size(), 3u);  // the folder, its pack and its manifest
        pack_marker = 2;                  // the new import's pack differs
        failing_rename = failing;
        EXPECT_EQ(command(args, &out, &err), 1);
        EXPECT_EQ(err, "import failed: cannot write the mod in " + folder.string() + "\n");
        // Compares names and bytes, so a new pack beside the old manifest, or a forgotten
        // temporary file, would show.
        EXPECT_EQ(contents(mods), installed);
    }
    failing_rename.clear();
    EXPECT_TRUE(leftovers(root).empty());
}

// A first import makes its folder whole beside the mods and moves it in at once: one that fails
// at any step (the hidden folder, the pack, the manifest, the move into place, a write past a
// file-size limit) leaves no mod folder and nothing discovery would list, and the next import
// installs the whole mod.
int g_fail_step = -1;
// The install hook is a plain function pointer and cannot carry state, so the step to fail comes
// from a global. A nonzero answer fails that step.
int fail_at(uint32_t step) { return int(step) == g_fail_step ? 1 : 0; }

TEST_F(GameImport, AFirstImportThatFailsAtAnyStepLeavesNoModFolder) {
    const fs::path mods = root / "mods";
    const fs::path folder = mods / "ferrow-content";
    const std::vector<std::string> args = {"tova", "--import-game", dump.string(), mods.string()};
    // What every failed first import must leave: exit code 1, one line, no mod folder, no
    // temporary names, and no remembered dump path, since the path is stored only for an import
    // that worked.
    const auto check_failed = [&](int code, const std::string& err) {
        EXPECT_EQ(code, 1);
        EXPECT_EQ(err, "import failed: cannot write the mod in " + folder.string() + "\n");
        EXPECT_FALSE(fs::exists(folder));
        EXPECT_TRUE(leftovers(root).empty());
        EXPECT_FALSE(fs::exists(root / "data" / "frrw-rom-path.txt"));
    };
    std::string out, err;
    // Steps 0 to 3 are the hidden folder, the pack, the manifest and the move into place.
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        fs::remove_all(mods);
        game_import::install_fault = fail_at;
        g_fail_step = step;
        const int code = command(args, &out, &err);
        // Cleared before the checks, so a failed expectation cannot leave the fault switched on
        // for later imports.
        game_import::install_fault = nullptr;
        check_failed(code, err);
    }
    // The rename of each file and of the folder itself, failing in the file system.
    for (const char* failing : {"/content.pack", "/mod.json", "/ferrow-content"}) {
        SCOPED_TRACE(failing);
        fs::remove_all(mods);
        failing_rename = failing;
        const int code = command(args, &out, &err);
        failing_rename.clear();
        check_failed(code, err);
    }
    // A write past a file-size limit fails as a write (the signal ignored, as at start-up).
    fs::remove_all(mods);
    // A child process takes the limit, because an ordinary process cannot raise a hard limit again
    // and the rest of the tests would inherit it.
    const pid_t child = ::fork();
    if (child == 0) {
        // By default SIGXFSZ kills the process; ignored, it lets the oversized write return an
        // error that the import can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        // 64 bytes for both the soft and the hard limit, less than the manifest alone needs.
        rlimit limit{64, 64};
        // 100 is no exit code of the command, so a failed setup is not mistaken for the expected
        // 1.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(100);
        // These strings vanish with the child, and the parent sees only the exit code. _exit skips
        // the exit handlers and buffer flushes that belong to the parent.
        std::string child_out, child_err;
        ::_exit(command(args, &child_out, &child_err));
    }
    // -1 does not decode as a normal exit, so the check below also fails when fork or waitpid did
    // not work.
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(leftovers(root).empty());

    // A temporary folder a killed import left is reused; the next import is whole.
    fs::create_directories(mods / ".ferrow-content.importing");
    // A stale, shorter pack under the temporary name: the import must write over it and not add to
    // it or stop.
    std::ofstream(mods / ".ferrow-content.importing" / "content.pack.importing") << "half";
    ASSERT_EQ(command(args, &out, &err), 0) << err;
    EXPECT_EQ(contents(mods).size(), 3u);  // the folder, its pack and its manifest
    EXPECT_TRUE(fs::exists(folder / "mod.json"));
    EXPECT_TRUE(leftovers(root).empty());
}

// The folder an older build's first import left when it was killed between its two renames: the
// pack in place, the manifest still under its temporary name. Whole, it is mended; otherwise it
// is moved aside under a hidden name. Either way with one line, and a folder that holds a
// manifest, or nothing of an import, is left alone.
TEST_F(GameImport, AHalfMadeFolderOfAnOlderBuildIsMendedOrKeptAside) {
    const fs::path mods = root / "mods";
    const fs::path folder = mods / "ferrow-content";
    const std::string manifest =
        "{\n  \"id\": \"ferrow-content\",\n  \"name\": \"Ferrow\",\n  \"version\": \"1.0.23\",\n"
        "  \"api_version\": 1,\n  \"pack\": \"content.pack\",\n  \"targets\": [\"3d\"]\n}\n";
    // Only a complete manifest for this very mod is put in place. One cut at 20 characters, one
    // with another ID or none at all sends the folder aside, and a case without a line expects it
    // untouched.
    const struct {
        const char* what;
        std::map<std::string, std::string> files;
        const char* line;                          // with %s for the folder and %k for the kept name; none: left alone
        std::map<std::string, std::string> after;  // the folder's contents afterwards
    } cases[] = {
        {"killed between the renames", {{"content.pack", "PACK"}, {"mod.json.importing", manifest}}, "%s was an interrupted import; its manifest was put in place", {{"content.pack", "PACK"}, {"mod.json", manifest}}},
        {"a cut manifest", {{"content.pack", "PACK"}, {"mod.json.importing", manifest.substr(0, 20)}}, "%s was an unfinished import; kept as %k", {}},
        {"another mod's manifest", {{"content.pack", "PACK"}, {"mod.json.importing", "{\"id\": \"other\"}"}}, "%s was an unfinished import; kept as %k", {}},
        {"only a pack being written", {{"content.pack.importing", "PA"}}, "%s was an unfinished import; kept as %k", {}},
        {"a whole mod", {{"content.pack", "PACK"}, {"mod.json", manifest}}, nullptr, {{"content.pack", "PACK"}, {"mod.json", manifest}}},
        {"the player's own files", {{"notes.txt", "mine"}}, nullptr, {{"notes.txt", "mine"}}},
    };
    // Counts across the cases, because only the mod folder is removed between them and the kept
    // copies pile up in mods.
    int kept = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const auto& [name, text] : c.files) std::ofstream(folder / name, std::ios::binary) << text;
        // Starts as "x" so that the empty text expected for an untouched folder proves the call
        // cleared the buffer.
        char message[1024] = "x";
        const int mended = orvane_game_import_mend(mods.c_str(), "ferrow-content", message, sizeof message);
        if (c.line == nullptr) {
            EXPECT_EQ(mended, 0);
            EXPECT_STREQ(message, "");
            EXPECT_EQ(contents(folder), c.after);
            continue;
        }
        EXPECT_EQ(mended, 1);
        std::string line = c.line;
        line.replace(line.find("%s"), 2, folder.string());
        if (line.find("%k") != std::string::npos) {
            ++kept;
            // The first copy has no number: .ferrow-content.bad, then .ferrow-content.bad-2 and
            // .ferrow-content.bad-3.
            const std::string tail = kept == 1 ? std::string() : "-" + std::to_string(kept);
            const fs::path aside = mods / (".ferrow-content.bad" + tail);
            line.replace(line.find("%k"), 2, aside.string());
            // The kept copy holds the files as they were; no earlier copy is overwritten.
            EXPECT_EQ(contents(aside).size(), c.files.size());
            // With the equal count above, matching each file means the copy holds these files and
            // nothing more.
            for (const auto& [name, text] : c.files) EXPECT_EQ(read_text(aside / name), text) << name;
            EXPECT_FALSE(fs::exists(folder));
        } else {
            EXPECT_EQ(contents(folder), c.after);
        }
        EXPECT_EQ(std::string(message), line);
    }
    // A missing mods folder is nothing to mend, and a caller that wants no text may pass a null
    // buffer of size 0.
    EXPECT_EQ(orvane_game_import_mend((root / "absent").c_str(), "ferrow-content", nullptr, 0), 0);
}

TEST_F(GameImport, AnotherModsFolderIsRefusedAndLeftAlone) {
    const fs::path folder = root / "mods" / "ferrow-content";
    const std::string manifest =
        "{\n  \"id\": \"other-mod\",\n  \"name\": \"Other\",\n  \"version\": \"1.0.0\",\n  \"api_version\": 1,\n"
        "  \"pack\": \"content.pack\",\n  \"targets\": [\"3d\"]\n}\n";
    fs::create_directories(folder);
    // This manifest reads well and merely names another ID. That is what gets the import refused,
    // while an unreadable one is moved aside in the next test.
    std::ofstream(folder / "mod.json", std::ios::binary) << manifest;
    std::string out;
    std::string err;
    EXPECT_EQ(command({"tova", "--import-game", dump.string(), (root / "mods").string()}, &out, &err), 1);
    EXPECT_EQ(err, "import failed: " + folder.string() + " holds another mod; move it away before importing\n");
    EXPECT_EQ(read_text(folder / "mod.json"), manifest);
    // The refusal comes before the first write into the folder, and the dump path is not
    // remembered either.
    EXPECT_FALSE(fs::exists(folder / "content.pack"));
    EXPECT_FALSE(fs::exists(root / "data" / "frrw-rom-path.txt"));
    EXPECT_TRUE(leftovers(root).empty());
}

// A manifest that does not read would block every import into the game's folder: the folder is
// kept aside whole under the first free hidden name, never over an earlier copy, with one line,
// and the import installs the mod anew. The start-up mend does the same before any import.
TEST_F(GameImport, AFolderWithADamagedManifestIsKeptAsideAndTheImportGoesOn) {
    const fs::path mods = root / "mods";
    const fs::path folder = mods / "ferrow-content";
    // Three ways for a manifest not to read: no JSON at all, JSON cut inside a string, and 16,385
    // spaces, one byte more than 16 KiB.
    const struct {
        const char* what;
        std::string manifest;
    } cases[] = {
        {"not a manifest", "not json"},
        {"cut short", "{\"id\": \"ferrow-con"},
        {"too large", std::string(16 * 1024 + 1, ' ')},
    };
    int kept = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(folder);
        std::ofstream(folder / "mod.json", std::ios::binary) << c.manifest;
        std::ofstream(folder / "content.pack", std::ios::binary) << "OLD";
        // Copies from earlier cases stay in place, so the expected names run .bad, .bad-2, .bad-3,
        // and the mend at the end gets .bad-4.
        ++kept;
        const std::string tail = kept == 1 ? std::string() : "-" + std::to_string(kept);
        const fs::path aside = mods / (".ferrow-content.bad" + tail);
        std::string out;
        std::string err;
        // The exit code is 0 although err has a line: setting the old folder aside is reported,
        // not treated as a failure.
        ASSERT_EQ(command({"tova", "--import-game", dump.string(), mods.string()}, &out, &err), 0) << err;
        EXPECT_EQ(err, folder.string() + " had an unreadable manifest; kept as " + aside.string() + "\n");
        EXPECT_EQ(read_text(aside / "mod.json"), c.manifest);
        EXPECT_EQ(read_text(aside / "content.pack"), "OLD");
        // The folder now holds a freshly written mod; the old pack survives only in the kept copy.
        EXPECT_NE(read_text(folder / "mod.json").find("\"id\": \"ferrow-content\""), std::string::npos);
        EXPECT_NE(read_text(folder / "content.pack"), "OLD");
        // Removes the mod just installed, so the next case starts from a folder with nothing but
        // damaged files.
        fs::remove_all(folder);
    }
    // The mend at start-up: the damaged folder goes aside with the same line; a whole one stays.
    fs::create_directories(folder);
    std::ofstream(folder / "mod.json", std::ios::binary) << "{";
    char message[1024] = "";
    EXPECT_EQ(orvane_game_import_mend(mods.c_str(), "ferrow-content", message, sizeof message), 1);
    const fs::path aside = mods / ".ferrow-content.bad-4";
    EXPECT_EQ(std::string(message), folder.string() + " had an unreadable manifest; kept as " + aside.string());
    EXPECT_EQ(read_text(aside / "mod.json"), "{");
    EXPECT_FALSE(fs::exists(folder));
    std::string out;
    std::string err;
    // The mend has already moved the folder away, so this import finds nothing to report and err
    // stays empty.
    ASSERT_EQ(command({"tova", "--import-game", dump.string(), mods.string()}, &out, &err), 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(orvane_game_import_mend(mods.c_str(), "ferrow-content", message, sizeof message), 0);
}

TEST_F(GameImport, TundrelDumpsGoToTheirOwnImporter) {
    // Only 64 bytes long: the converter used here does not mind, and the last call of the test
    // relies on the real one refusing that size.
    std::vector<uint8_t> t7q(64, 0);
    const uint8_t word[4] = {0x40, 0x12, 0x37, 0x80};
    std::copy(word, word + 4, t7q.begin());
    write_bytes(root / "tundrel.t7q", t7q);
    orvane_game_import_outcome outcome{};
    char message[512];
    EXPECT_EQ(orvane_game_import_file_with((root / "tundrel.t7q").c_str(), (root / "mods").c_str(), &kStandIns, nullptr,
                                           nullptr, &outcome, message, sizeof message),
              0);
    EXPECT_STREQ(message, "TNDL: generated pack is invalid");
    // The outcome tells which game the dump was for even though the import failed.
    EXPECT_EQ(outcome.tundrel_dump, 1u);
    EXPECT_EQ(tundrel_calls, 1);
    EXPECT_EQ(ferrow_calls, 0);
    // The pack is checked before anything is created, so not even the mods folder appears.
    EXPECT_FALSE(fs::exists(root / "mods"));

    char version[16];
    // Returns the length of the text, 6 for "1.0.24".
    EXPECT_EQ(orvane_game_import_version("tundrel-content", version, sizeof version), 6);
    EXPECT_STREQ(version, "1.0.24");
    // A null ID falls back to 1.0.23, the version the Ferrow manifest carries.
    orvane_game_import_version(nullptr, version, sizeof version);
    EXPECT_STREQ(version, "1.0.23");
    // The failed import left no counts, so they are filled in by hand; tundrel_dump is still 1 and
    // selects the Tundrel wording.
    outcome.tundrel = tova_tndl_import_summary{16, 4, 20};
    char text[512];
    orvane_game_import_summary(&outcome, text);
    EXPECT_STREQ(text,
                 "Imported Tundrel: 16 courses in 4 cups race and 4 battle stages fight, with scenery, vehicles, water "
                 "and sky, and the eight racers as selectable sprite drivers.");
    // The program's own Tundrel entry wants a whole cartridge.
    EXPECT_EQ(orvane_game_import_file((root / "tundrel.t7q").c_str(), (root / "mods").c_str(), nullptr, nullptr,
                                      &outcome, message, sizeof message),
              0);
    EXPECT_STREQ(message, "Tundrel: expected a 12 MiB US cartridge (.t7b/.t7s/.t7q)");
}

// Feeds one synthetic cartridge in three byte orders to the program's real converters. Each must
// get as far as the digest check and stop there with the same line, having written nothing.
TEST_F(GameImport, TundrelCartridgesInEveryOrderWaitForTheReleaseDigest) {
    const orvane_game_converters program{tova_frrw_import, tova_tndl_import};
    const tundrel_image image = tundrel_image_make();
    const char* names[3] = {"tundrel.t7b", "tundrel.t7s", "tundrel.t7q"};
    for (int order = 1; order <= 3; ++order) {
        // Orders count from 1 and the names from 0.
        const fs::path path = root / names[order - 1];
        write_bytes(path, tundrel_in_order(image.bytes, order));
        std::vector<std::string> args = {"tova", "--import-game", path.string(), (root / "mods").string()};
        // Repeats the steps of command(), which always passes kStandIns and so cannot reach the
        // real converters.
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        FILE* out_file = std::tmpfile();
        FILE* err_file = std::tmpfile();
        EXPECT_EQ(orvane_game_import_command_with(4, argv.data(), &program, out_file, err_file), 1) << order;
        std::rewind(err_file);
        std::string err;
        for (int c; (c = std::fgetc(err_file)) != EOF;) err.push_back(static_cast<char>(c));
        std::fclose(out_file);
        std::fclose(err_file);
        // This text and not the one about a 12 MiB cartridge shows that the file's order and size
        // were accepted.
        EXPECT_EQ(err,
                  "import failed: Tundrel (US) import is not available in this build: the supported release's SHA-1 "
                  "is not known\n")
            << order;
        EXPECT_FALSE(fs::exists(root / "mods")) << order;
        EXPECT_FALSE(fs::exists(root / "data" / "tndl-rom-path.txt")) << order;
    }
}

TEST_F(GameImport, JobReportsProgressAndInstalls) {
    orvane_game_import* job = orvane_game_import_start_with(dump.c_str(), (root / "mods").c_str(), &kStandIns);
    ASSERT_NE(job, nullptr);
    // There is no mod ID until a poll has reported a finished import.
    EXPECT_EQ(orvane_game_import_mod_id(job), nullptr);
    uint32_t done = 0;
    uint32_t total = 0;
    char message[512] = "";
    // A poll gives 2 while the job runs, then 1 for an installed mod or -1 for a cancelled one.
    int status;
    while ((status = orvane_game_import_poll(job, &done, &total, message, sizeof message)) == 2) SDL_Delay(1);
    EXPECT_EQ(status, 1);
    // The job may end before the first poll, so the closing poll has to deliver the final 3 of 3
    // as well.
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(total, 3u);
    // rfind with position 0 tests for a prefix only.
    EXPECT_EQ(std::string(message).rfind("Imported Ferrow: 8 cups", 0), 0u);
    EXPECT_STREQ(orvane_game_import_mod_id(job), "ferrow-content");
    orvane_game_import_free(job);
    EXPECT_TRUE(fs::exists(root / "mods" / "ferrow-content" / "content.pack"));
    // A path of 4096 characters is refused at the start: no job exists, so there is nothing to
    // poll or free.
    EXPECT_EQ(orvane_game_import_start_with(std::string(4096, 'r').c_str(), "mods", &kStandIns), nullptr);
}

TEST_F(GameImport, CancelAndFreeEndTheJob) {
    // Stays set for both jobs of this test; SetUp clears it for the next one.
    wait_for_cancel = true;
    orvane_game_import* job = orvane_game_import_start_with(dump.c_str(), (root / "mods").c_str(), &kStandIns);
    ASSERT_NE(job, nullptr);
    uint32_t done = 0;
    uint32_t total = 0;
    char message[512] = "";
    while (orvane_game_import_poll(job, &done, &total, message, sizeof message) == 2 && done == 0) SDL_Delay(1);
    // Sent only once progress has been seen, so the cancel reaches a converter at work. It is just
    // a request, and the job still has to be polled until it leaves status 2.
    orvane_game_import_cancel(job);
    int status;
    while ((status = orvane_game_import_poll(job, &done, &total, message, sizeof message)) == 2) SDL_Delay(1);
    EXPECT_EQ(status, -1);
    EXPECT_STREQ(message, "Import cancelled.");
    EXPECT_EQ(orvane_game_import_mod_id(job), nullptr);
    orvane_game_import_free(job);
    // A cancelled import has not even made the mods folder.
    EXPECT_FALSE(fs::exists(root / "mods"));

    // Freed while the converter still runs: free returns only after the thread ended.
    stand_in_finished = 0;
    job = orvane_game_import_start_with(dump.c_str(), (root / "mods").c_str(), &kStandIns);
    ASSERT_NE(job, nullptr);
    while (orvane_game_import_poll(job, &done, &total, message, sizeof message) == 2 && done == 0) SDL_Delay(1);
    // No cancel is sent first: free has to stop the converter itself, or it would wait out the
    // whole loop of waiting_group.
    orvane_game_import_free(job);
    // Were free to return before the thread's end, this could still read 0.
    EXPECT_EQ(stand_in_finished, 1);
    EXPECT_TRUE(leftovers(root).empty());
}
