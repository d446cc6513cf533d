#include "app/first_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <SDL3/SDL.h>

#include "shell/loading_window.h"
#include "platform/file_dialogs.h"
#include "platform/pack_cache.h"
#include "platform/settings.h"
#include "shell/pushed_events.h"
#include "import/pack_build.h"
#include "support/le_bytes.h"
#include "support/raw_pack.h"

namespace {

namespace fs = std::filesystem;

// A pack with an importer-version stamp (kind 80, content id 1, "IMP1" + version).
std::vector<uint8_t> stamped_pack(uint32_t version) {
    raw_pack_entry marker;
    marker.kind = 1;
    marker.content_id = 1;
    marker.payload = {'C', 'R', 'S', '1'};
    raw_pack_entry stamp;
    stamp.kind = 80;
    stamp.content_id = 1;
    stamp.payload = {'I', 'M', 'P', '1'};
    le_append32(stamp.payload, version);
    return raw_pack_write({marker, stamp});
}

// The conversion seam: a synthetic "dump" becomes a current pack, no identity involved.
int convert_synthetic(const uint8_t*, uint64_t, tova_rom_import_result* result, char*, size_t) {
    std::vector<uint8_t> pack = stamped_pack(28);
    result->bytes = static_cast<uint8_t*>(std::malloc(pack.size()));
    std::memcpy(result->bytes, pack.data(), pack.size());
    result->size = pack.size();
    result->section_count = 2;
    return 1;
}

int convert_failing(const uint8_t*, uint64_t, tova_rom_import_result*, char* message, size_t size) {
    std::snprintf(message, size, "synthetic conversion failed");
    return 0;
}

std::vector<uint8_t> read_all(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_all(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class FirstRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("SDL_VIDEO_DRIVER", "dummy", 0); }
    void SetUp() override {
        char pattern[] = "/tmp/tova-first-run-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        setenv("TOVA_DATA_DIR", (dir_ / "data").c_str(), 1);
        fs::create_directories(dir_ / "data");
        rom_ = dir_ / "dump.vhx";
        write_all(rom_, std::vector<uint8_t>(64, 0x5A));
        orvane_startup_pack_use_screen(&orvane_loading_pack_screen);
        unsetenv("TOVA_AID_FIRST_RUN_PREFERENCES");
    }
    void TearDown() override {
        orvane_first_run_use_convert(nullptr);
        orvane_file_dialog_use_show(nullptr);
        orvane_startup_pack_discard();
        orvane_loading_close();
        unsetenv("TOVA_AID_FIRST_RUN_PREFERENCES");
        unsetenv("TOVA_STARTUP_TIMING");
        fs::remove_all(dir_);
    }

    fs::path pack() const { return dir_ / "data" / "game.pack"; }
    fs::path settings() const { return dir_ / "data" / "settings.json"; }

    // Runs the flow and keeps what it printed.
    int run(const char* rom, int hidden) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int result = orvane_first_run(rom, hidden, path_, sizeof path_);
        out_ = testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
        return result;
    }

    fs::path dir_, rom_;
    char path_[4096] = {};
    std::string out_, err_;
};

TEST_F(FirstRun, RefusalsBeforeAnyWindow) {
    EXPECT_EQ(run("keep", 1), -1);
    EXPECT_EQ(err_, "first run: no pack to keep\n");
    EXPECT_EQ(run("-", 1), -1);
    EXPECT_EQ(err_, "first run: no remembered ROM path\n");
    // A dump path that no buffer of the flow holds whole is refused, not dropped to wait for ever.
    const std::string overlong = dir_.string() + "/" + std::string(4096, 'a');
    EXPECT_EQ(run(overlong.c_str(), 1), -1);
    EXPECT_EQ(err_, "first run: the ROM path is longer than 4095 bytes\n");
    // A remembered path longer than that is none, not a cut one.
    write_all(dir_ / "data" / "rom-path.txt", std::vector<uint8_t>(overlong.begin(), overlong.end()));
    EXPECT_EQ(run("-", 1), -1);
    EXPECT_EQ(err_, "first run: no remembered ROM path\n");
    EXPECT_FALSE(fs::exists(pack()));
}

TEST_F(FirstRun, TheRealImporterRefusesAnUnsupportedDump) {
    write_all(rom_, std::vector<uint8_t>(4 * 1024 * 1024, 0));
    EXPECT_EQ(run(rom_.c_str(), 1), -1);
    EXPECT_NE(err_.find("first run: import requires the unmodified US revision 0 ROM (SHA-1 "
                        "9d327c030c3e2d9007990518594f70c3340ac56f)\n"),
              std::string::npos)
        << err_;
    EXPECT_FALSE(fs::exists(pack()));
}

TEST_F(FirstRun, ACurrentPackIsReadOnceAndStaysCached) {
    write_all(pack(), stamped_pack(28));
    setenv("TOVA_STARTUP_TIMING", "", 1);
    EXPECT_EQ(run(nullptr, 1), 1);
    EXPECT_EQ(std::string(path_), pack().string());
    uint8_t* bytes = nullptr;
    size_t size = 0;
    orvane_asset_pack view{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_startup_pack_take(path_, 1, &bytes, &size, &view), 1);
    std::string take_err = testing::internal::GetCapturedStderr();
    std::free(bytes);
    EXPECT_EQ(take_err.find("pack read/validate"), std::string::npos);  // the probe's read serves
    EXPECT_NE(err_.find("startup timing: pack read/validate"), std::string::npos);
}

TEST_F(FirstRun, AStalePackIsKeptOnRequest) {
    std::vector<uint8_t> old = stamped_pack(27);
    write_all(pack(), old);
    EXPECT_EQ(run("keep", 1), 1);
    EXPECT_EQ(out_, "first run: " + pack().string() +
                        " was converted by importer version 27; this build imports version 28\n"
                        "first run: keeping the old pack\n");
    EXPECT_EQ(read_all(pack()), old);
}

TEST_F(FirstRun, AStalePackIsConvertedAgainThroughANewName) {
    write_all(pack(), stamped_pack(0));
    orvane_first_run_use_convert(convert_synthetic);
    EXPECT_EQ(run(rom_.c_str(), 1), 1);
    EXPECT_NE(out_.find("first run: importing again from " + rom_.string() + "\n"), std::string::npos) << out_;
    EXPECT_EQ(read_all(pack()), stamped_pack(28));
    EXPECT_FALSE(fs::exists(pack().string() + ".new"));
    EXPECT_FALSE(fs::exists(settings()));  // a re-import asks no preferences
}

TEST_F(FirstRun, AFailedReimportKeepsTheOldPack) {
    std::vector<uint8_t> old = stamped_pack(27);
    write_all(pack(), old);
    orvane_first_run_use_convert(convert_failing);
    EXPECT_EQ(run(rom_.c_str(), 1), -1);
    EXPECT_NE(err_.find("first run: synthetic conversion failed\n"), std::string::npos) << err_;
    EXPECT_EQ(read_all(pack()), old);
    EXPECT_FALSE(fs::exists(pack().string() + ".new"));
}

TEST_F(FirstRun, ExistingSettingsSkipThePreferences) {
    orvane_settings defaults;
    orvane_settings_defaults(&defaults);
    ASSERT_EQ(orvane_settings_save(settings().c_str(), &defaults), 1);
    std::vector<uint8_t> saved = read_all(settings());
    orvane_first_run_use_convert(convert_synthetic);
    setenv("TOVA_AID_FIRST_RUN_PREFERENCES", "1", 1);
    EXPECT_EQ(run(rom_.c_str(), 1), 1);
    EXPECT_EQ(out_.find("PASS"), std::string::npos);
    EXPECT_EQ(read_all(settings()), saved);
    EXPECT_EQ(read_all(pack()), stamped_pack(28));
}

// The player closes the window (or SIGTERM comes) while the dump converts: nothing happens
// until the conversion ends, then the flow ends, whatever the conversion's outcome. A window
// start, as the player's; without the quit both cases would stay on a screen for ever.
void push_quit() {
    SDL_Event quit;
    std::memset(&quit, 0, sizeof quit);  // braces would set only the union's first member
    quit.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&quit);
}
int convert_synthetic_after_quit(const uint8_t* rom, uint64_t size, tova_rom_import_result* result, char* message,
                                 size_t message_size) {
    push_quit();
    return convert_synthetic(rom, size, result, message, message_size);
}
int convert_failing_after_quit(const uint8_t* rom, uint64_t size, tova_rom_import_result* result, char* message,
                               size_t message_size) {
    push_quit();
    return convert_failing(rom, size, result, message, message_size);
}

TEST_F(FirstRun, AQuitDuringTheConversionEndsTheFlowOnceItFinishes) {
    struct {
        orvane_rom_convert_fn convert;
        bool pack_written;
    } const cases[] = {{convert_synthetic_after_quit, true}, {convert_failing_after_quit, false}};
    for (const auto& c : cases) {
        fs::remove(pack());
        orvane_first_run_use_convert(c.convert);
        EXPECT_EQ(run(rom_.c_str(), 0), 0) << err_;
        EXPECT_EQ(fs::exists(pack()), c.pack_written) << err_;
        EXPECT_EQ(err_.find("synthetic conversion failed") != std::string::npos, !c.pack_written) << err_;
        EXPECT_FALSE(fs::exists(settings()));  // the preferences were never answered
    }
}

struct preference_case {
    const char* script;
    int result;
    const char* pass_line;
    int saved;  // settings.json written
    uint8_t driving_profile, classic_menus;
};

TEST_F(FirstRun, ScriptedPreferencesOfAFirstStart) {
    const preference_case cases[] = {
        {"1", 1, "first run preferences: PASS saved ordinary input choices\n", 1, 1, 1},
        {"air", 1, "first run preferences: PASS saved ordinary input choices\n", 1, 2, 1},
        {"save-failure", 0, "first run preferences: PASS save failure retained page and choices\n", 0, 0, 0},
    };
    orvane_first_run_use_convert(convert_synthetic);
    for (const preference_case& c : cases) {
        fs::remove_all(dir_ / "data");
        fs::create_directories(dir_ / "data");
        // A directory where the save's temporary file would go makes the save fail.
        if (!c.saved) fs::create_directories(settings().string() + ".tmp");
        setenv("TOVA_AID_FIRST_RUN_PREFERENCES", c.script, 1);
        EXPECT_EQ(run(rom_.c_str(), 1), c.result) << c.script << err_;
        EXPECT_NE(out_.find(c.pass_line), std::string::npos) << c.script << out_;
        ASSERT_EQ(fs::exists(settings()), c.saved != 0) << c.script;
        if (c.saved) {
            orvane_settings loaded;
            char message[96];
            ASSERT_EQ(orvane_settings_load(settings().c_str(), &loaded, message), 1);
            EXPECT_EQ(loaded.driving_profile, c.driving_profile) << c.script;
            EXPECT_EQ(loaded.classic_menus, c.classic_menus) << c.script;
            EXPECT_EQ(loaded.fullscreen, 0) << c.script;
        } else {
            EXPECT_NE(err_.find("first run: could not save " + settings().string() + "\n"), std::string::npos);
        }
        EXPECT_TRUE(fs::exists(pack())) << c.script;
    }
}

// ---- The dialog hand-over ----

std::vector<std::string> drops;  // dropped in turn, 200 ms apart, once the dialog failed
std::thread dropper;

// No dialog back end: the dialog fails at once; the player then drops the dumps on the window.
void show_unavailable(SDL_DialogFileCallback callback, void* request, SDL_Window*, const SDL_DialogFileFilter* filters,
                      int filter_count, bool) {
    EXPECT_EQ(filter_count, 2);
    EXPECT_STREQ(filters[0].name, "Pelmo Vista ROM or ZIP");
    EXPECT_STREQ(filters[0].pattern, "vhx;zip");
    SDL_SetError("no dialog here");
    callback(request, nullptr, -1);
    dropper = std::thread([] {
        for (const std::string& path : drops) {
            SDL_Delay(200);
            SDL_Event drop{};
            drop.type = SDL_EVENT_DROP_FILE;
            drop.drop.data = path.c_str();
            SDL_PushEvent(&drop);
        }
    });
}

std::vector<std::pair<std::string, int>> shown_statuses;
void keep_status(const char* status, int error) { shown_statuses.emplace_back(status, error); }

// The flow without a dialog: the first screen accepted (browse), the dialog failing, the paths
// dropped; the statuses the screen shows are kept in shown_statuses.
int run_without_dialog(const std::vector<std::string>& paths, const std::function<int()>& flow) {
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) return -2;
    drops = paths;
    orvane_file_dialog_use_show(show_unavailable);
    orvane_first_run_use_convert(convert_synthetic);
    shown_statuses.clear();
    orvane_first_run_watch_status(keep_status);
    push_key_press(SDL_SCANCODE_RETURN);  // accept on the first screen: browse
    int result = flow();
    orvane_first_run_watch_status(nullptr);
    if (dropper.joinable()) dropper.join();
    SDL_Quit();
    return result;
}

// Without a dialog the screen says how to go on: drop the dump on the window, or start the game
// with it named on the command line.
TEST_F(FirstRun, WithoutADialogADroppedDumpIsConverted) {
    EXPECT_EQ(run_without_dialog({rom_.string()}, [&] { return run(nullptr, 1); }), 1) << err_;
    EXPECT_NE(err_.find("first run: file dialog unavailable: no dialog here\n"), std::string::npos) << err_;
    ASSERT_EQ(shown_statuses.size(), 1u);
    EXPECT_EQ(shown_statuses[0].first,
              "No file dialog is available here. Drop the ROM onto this window instead, or start the game with: "
              "tova --rom PATH");
    EXPECT_EQ(shown_statuses[0].second, 1);
    EXPECT_EQ(read_all(pack()), stamped_pack(28));
}

// A dropped path too long to hold whole is said on the screen and on stderr, and the flow waits
// for the next one; the dump dropped then is converted.
TEST_F(FirstRun, AnOverlongDroppedPathIsSaidAndTheNextDropConverted) {
    const std::string overlong = dir_.string() + "/" + std::string(4096, 'a');
    EXPECT_EQ(run_without_dialog({overlong, rom_.string()}, [&] { return run(nullptr, 1); }), 1) << err_;
    EXPECT_NE(err_.find("first run: the ROM path is longer than 4095 bytes\n"), std::string::npos) << err_;
    ASSERT_EQ(shown_statuses.size(), 2u);
    EXPECT_EQ(shown_statuses[1].first, "the ROM path is longer than 4095 bytes");
    EXPECT_EQ(shown_statuses[1].second, 1);
    EXPECT_EQ(read_all(pack()), stamped_pack(28));
}

SDL_DialogFileCallback kept_callback = nullptr;
void* kept_request = nullptr;

// A dialog the player leaves open.
void show_and_keep(SDL_DialogFileCallback callback, void* request, SDL_Window*, const SDL_DialogFileFilter*, int,
                   bool) {
    kept_callback = callback;
    kept_request = request;
}

TEST_F(FirstRun, BackWithADialogOpenReturnsAtOnce) {
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) << SDL_GetError();
    orvane_file_dialog_use_show(show_and_keep);
    push_key_press(SDL_SCANCODE_RETURN);  // opens the dialog
    push_key_press(SDL_SCANCODE_ESCAPE);  // back: the player leaves
    int result = run(nullptr, 1);
    EXPECT_EQ(result, 0);
    ASSERT_NE(kept_callback, nullptr);
    // The dialog answers later, from its own thread; the record is freed then.
    static const char* const nothing[] = {nullptr};
    std::thread late([] { kept_callback(kept_request, nothing, -1); });
    late.join();
    SDL_Quit();
    EXPECT_FALSE(fs::exists(pack()));
}

}  // namespace
