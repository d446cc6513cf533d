#include "workshop/course_editor_host.h"

#include <gtest/gtest.h>

#include <SDL3/SDL_filesystem.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/fnv.h"
#include "canvas/ui_canvas.h"
#include "course3d_format/course_editor.h"
#include "host3d/course_host.h"
#include "mod_loader/mods_load.h"
#include "mods/mod_discovery.h"
#include "support/course3d_fixture.h"
#include "support/fixture_pack.h"
#include "support/golden_pictures.h"
#include "support/host3d_pack.h"
#include "support/raw_pack.h"
#include "support/mod_tree.h"
#include "support/workshop_steps.h"
#include "workshop/course_editor_host_internal.h"

// The one meeting point with the 3D course host, watched: by default it runs as built; a test
// may make it hand back a stand-in host to follow a test drive that starts.
namespace {
int g_start_calls = 0;
orvane_course_3d_host* g_start_result = nullptr;
bool g_start_replaced = false;
// What the composed view held when the 3D host was asked for: the workshop course and its
// catalog row, the base's course without its catalog row.
struct composed_facts {
    bool workshop_course = false, workshop_row = false, base_course = false, base_row = false;
    uint32_t sections = 0;
} g_start_view;
std::vector<orvane_course_3d_host*> g_closed;

bool has_section(const orvane_asset_pack* view, uint32_t kind, uint32_t id) {
    orvane_asset_pack_section s{};
    return orvane_asset_pack_find_section(view, kind, id, &s) == ORVANE_ASSET_PACK_OK;
}
}  // namespace

extern "C" orvane_course_3d_host* __real__ZN8workshop16test_drive_startEP18course_editor_hostPK17orvane_asset_packPv(
    course_editor_host*, const orvane_asset_pack*, void*);
extern "C" orvane_course_3d_host* __wrap__ZN8workshop16test_drive_startEP18course_editor_hostPK17orvane_asset_packPv(
    course_editor_host* host, const orvane_asset_pack* composed, void* shell_data) {
    ++g_start_calls;
    g_start_view = {};
    if (composed) {
        g_start_view.workshop_course = has_section(composed, 99, host->slot + COURSE_EDITOR_HOST_COURSE_BASE);
        g_start_view.workshop_row = has_section(composed, 100, host->slot + COURSE_EDITOR_HOST_COURSE_BASE);
        g_start_view.base_course = has_section(composed, 99, COURSE3D_FIXTURE_ID);
        g_start_view.base_row = has_section(composed, 100, COURSE3D_FIXTURE_ID);
        g_start_view.sections = composed->section_count;
    }
    if (g_start_replaced) return g_start_result;
    return __real__ZN8workshop16test_drive_startEP18course_editor_hostPK17orvane_asset_packPv(host, composed,
                                                                                              shell_data);
}
extern "C" void __real__ZN8workshop16test_drive_closeEP21orvane_course_3d_host(orvane_course_3d_host*);
extern "C" void __wrap__ZN8workshop16test_drive_closeEP21orvane_course_3d_host(orvane_course_3d_host* drive) {
    if (drive) g_closed.push_back(drive);
    if (!g_start_replaced) __real__ZN8workshop16test_drive_closeEP21orvane_course_3d_host(drive);
}

namespace {

constexpr char kSaveFailed[] = "Save failed. Your in-memory edits are still here.";
constexpr char kNewCourse[] = "New course. Gate numbers define lap order; gate 0 is the finish.";
constexpr char kManifest[] =
    "{\"id\":\"workshop-1\",\"name\":\"Workshop 1\",\"version\":\"1.0.0\",\"api_version\":1,\"targets\":[\"3d\"],"
    "\"pack\":\"course.pack\"}\n";

struct host_close {
    void operator()(course_editor_host* h) const { course_editor_host_close(h); }
};
using host_ptr = std::unique_ptr<course_editor_host, host_close>;

// Test drives keep their records in the data directory: the program's own temporary one, never
// the player's.
class data_directory_environment : public testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/workshop-data-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        path_ = pattern;
        ASSERT_EQ(setenv("TOVA_DATA_DIR", path_.c_str(), 1), 0);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};
data_directory_environment* const g_data_directory = static_cast<data_directory_environment*>(
    testing::AddGlobalTestEnvironment(new data_directory_environment));

struct outcome {
    std::string out, err;
    std::vector<int> consumed;  // per step: 1, 0, or -1 without an event
};

// The base view the shell hands to test drives: the 3D fixture ring, whose catalog row must not
// reach the 3D host.
const orvane_asset_pack* base_view() {
    static const std::vector<uint8_t> bytes = course3d_fixture_build();
    static orvane_asset_pack view{};
    static const int status = orvane_asset_pack_open(bytes.data(), bytes.size(), &view);
    EXPECT_EQ(status, 0);
    return &view;
}

// Runs the steps as the shell does: events, a tick, the test-drive question (a started drive ends
// at once), and a 1280 x 720 frame, drawn once before the first step so pointers map as on screen.
outcome run(course_editor_host* host, const std::string& steps, std::vector<uint32_t>* frame = nullptr) {
    std::vector<uint32_t> local(1280u * 720u);
    std::vector<uint32_t>& pixels = frame ? *frame : local;
    pixels.assign(1280u * 720u, 0);
    ui_canvas canvas;
    ui_canvas_init(&canvas, pixels.data(), 1280, 720, 1280);
    outcome o;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::stringstream tokens(steps);
    std::string token;
    course_editor_host_render(&canvas, host);
    while (tokens >> token) {
        workshop_step step;
        if (!workshop_step_parse(token, &step)) {
            ADD_FAILURE() << "bad step " << token;
            break;
        }
        o.consumed.push_back(workshop_step_run(host, step));
        if (course_editor_host_test(host, base_view(), nullptr)) course_editor_host_test_return(host);
        course_editor_host_render(&canvas, host);
    }
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    return o;
}

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> writer_bytes(const course_editor& document, uint32_t id, const char* name) {
    uint8_t* bytes = nullptr;
    size_t size = 0;
    char message[256] = "";
    EXPECT_EQ(course_editor_pack(&document, id, name, &bytes, &size, message, sizeof message), 1) << message;
    std::vector<uint8_t> out(bytes, bytes + size);
    std::free(bytes);
    return out;
}

std::vector<std::string> folder_names(const std::string& folder) {
    std::vector<std::string> names;
    SDL_EnumerateDirectory(
        folder.c_str(),
        [](void* user, const char*, const char* name) {
            static_cast<std::vector<std::string>*>(user)->push_back(name);
            return SDL_ENUM_CONTINUE;
        },
        &names);
    std::sort(names.begin(), names.end());
    return names;
}

// A host in the editing view of slot 1, a new course.
host_ptr editing(const mod_tree& tree) {
    host_ptr h(course_editor_host_create(tree.root.c_str()));
    EXPECT_NE(h, nullptr);
    run(h.get(), "none a");
    EXPECT_EQ(h->chooser, 0u);
    return h;
}

bool same_document(const course_editor& a, const course_editor& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(CourseEditorHost, CreateRefusesBadRootsAndCloseAcceptsNull) {
    EXPECT_EQ(course_editor_host_create(nullptr), nullptr);
    EXPECT_EQ(course_editor_host_create(std::string(4096, 'a').c_str()), nullptr);
    host_ptr longest(course_editor_host_create(std::string(4095, 'a').c_str()));
    ASSERT_NE(longest, nullptr);
    EXPECT_STREQ(longest->status, "Choose a slot to create or reopen a course.");
    EXPECT_EQ(longest->slot, 1u);
    EXPECT_EQ(longest->chooser, 1u);
    EXPECT_EQ(course_editor_host_active(longest.get()), 1);
    EXPECT_FLOAT_EQ(longest->zoom, 10.0f);
    EXPECT_EQ(course_editor_host_active(nullptr), 0);
    course_editor_host_close(nullptr);
    course_editor_host_tick(nullptr, ORVANE_BUTTON_A);
    EXPECT_EQ(course_editor_host_render(nullptr, longest.get()), 0);
    EXPECT_EQ(course_editor_host_test(nullptr, nullptr, nullptr), nullptr);
}

TEST(CourseEditorHost, SavingAnEmptySlotWritesTheWritersPackAndAManifest) {
    mod_tree tree;
    host_ptr h(course_editor_host_create(tree.root.c_str()));
    ASSERT_NE(h, nullptr);
    // Buttons held at creation do not count as pressed.
    run(h.get(), "a");
    EXPECT_EQ(h->chooser, 1u);
    run(h.get(), "none a");
    EXPECT_STREQ(h->status, kNewCourse);
    EXPECT_EQ(h->document.current.count, 31u);
    EXPECT_EQ(course_editor_host_changed(h.get()), 1);

    outcome first = run(h.get(), "ctrl+s");
    EXPECT_EQ(first.out, "editor saved: workshop-1 pieces=31\n");
    EXPECT_STREQ(h->status, "Saved. Enable Workshop in Mods to race it outside the editor.");
    EXPECT_EQ(course_editor_host_changed(h.get()), 0);
    course_editor fresh;
    course_editor_new(&fresh);
    const std::vector<uint8_t> expected = writer_bytes(fresh, 0x7E000001u, "Workshop 1");
    const std::vector<uint8_t> saved = file_bytes(tree.path("workshop-1/course.pack"));
    EXPECT_EQ(saved, expected);
    const std::vector<uint8_t> manifest = file_bytes(tree.path("workshop-1/mod.json"));
    EXPECT_EQ(std::string(manifest.begin(), manifest.end()), kManifest);

    outcome second = run(h.get(), "ctrl+s");
    EXPECT_EQ(second.out, "editor saved: workshop-1 pieces=31\n");
    EXPECT_EQ(file_bytes(tree.path("workshop-1/course.pack")), saved);
    EXPECT_EQ(folder_names(tree.path("workshop-1")), (std::vector<std::string>{"course.pack", "mod.json"}));
    EXPECT_EQ(folder_names(tree.root), (std::vector<std::string>{"workshop-1"}));
}

TEST(CourseEditorHost, ReopeningASavedSlotRestoresItsPieces) {
    mod_tree tree;
    {
        host_ptr h = editing(tree);
        run(h.get(), "up none a ctrl+s");  // a road at (0, 4)
        EXPECT_EQ(h->document.current.count, 32u);
    }
    host_ptr h(course_editor_host_create(tree.root.c_str()));
    outcome o = run(h.get(), "none a");
    EXPECT_EQ(o.out, "editor opened: workshop-1 pieces=32\n");
    EXPECT_STREQ(h->status, "Opened saved course.");
    EXPECT_EQ(h->chooser, 0u);
    EXPECT_EQ(course_editor_host_changed(h.get()), 0);
    EXPECT_EQ(h->document.history_length, 1u);
    EXPECT_EQ(h->document.selected, -1);
    const course_editor_piece& added = h->document.current.pieces[31];
    EXPECT_EQ(added.x, 0);
    EXPECT_EQ(added.y, 4);
    EXPECT_EQ(added.kind, COURSE_EDITOR_ROAD);
}

// A first save that fails at any step (the temporary folder, the course, the manifest, the move
// into place) leaves no slot folder, so the slot stays empty and the next save makes it whole.
int g_fail_step = -1;
int fail_at(uint32_t step) { return int(step) == g_fail_step ? 1 : 0; }

TEST(CourseEditorHost, AFirstSaveIsWholeOrAbsent) {
    course_editor fresh;
    course_editor_new(&fresh);
    const std::vector<uint8_t> expected = writer_bytes(fresh, 0x7E000001u, "Workshop 1");
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        mod_tree tree;
        host_ptr h = editing(tree);
        auto before = std::make_unique<course_editor>(h->document);
        workshop::save_fault = fail_at;
        g_fail_step = step;
        outcome failed = run(h.get(), "ctrl+s");
        workshop::save_fault = nullptr;
        EXPECT_STREQ(h->status, kSaveFailed);
        EXPECT_EQ(failed.out, "");
        // Said once, like every refused save, and nothing of it stays: no hidden folder either.
        EXPECT_EQ(failed.err, "failed to save workshop-1: " + tree.path("workshop-1") + "\n");
        EXPECT_EQ(folder_names(tree.root), std::vector<std::string>{});
        EXPECT_TRUE(same_document(h->document, *before));
        EXPECT_FALSE(std::filesystem::exists(tree.path("workshop-1")));
        // The slot reopens as a new course in another host, and mod discovery lists nothing.
        host_ptr other(course_editor_host_create(tree.root.c_str()));
        run(other.get(), "none a");
        EXPECT_STREQ(other->status, kNewCourse);
        auto catalog = std::make_unique<orvane_mod_catalog>();
        ASSERT_EQ(orvane_mods_discover(tree.root.c_str(), catalog.get()), 1);
        EXPECT_EQ(catalog->count, 0u);
        // The next save reuses what the failed one left and leaves only the whole slot.
        outcome saved = run(h.get(), "ctrl+s");
        EXPECT_EQ(saved.out, "editor saved: workshop-1 pieces=31\n");
        EXPECT_EQ(file_bytes(tree.path("workshop-1/course.pack")), expected);
        const std::vector<uint8_t> manifest = file_bytes(tree.path("workshop-1/mod.json"));
        EXPECT_EQ(std::string(manifest.begin(), manifest.end()), kManifest);
        EXPECT_EQ(folder_names(tree.path("workshop-1")), (std::vector<std::string>{"course.pack", "mod.json"}));
        EXPECT_EQ(folder_names(tree.root), (std::vector<std::string>{"workshop-1"}));
    }
    // A full disk (files may not grow) during the first save: no slot folder either.
    mod_tree tree;
    host_ptr h = editing(tree);
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64, 64};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(100);
        run(h.get(), "ctrl+s");
        ::_exit(std::strcmp(h->status, kSaveFailed) == 0 ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(std::filesystem::exists(tree.path("workshop-1")));
    EXPECT_FALSE(std::filesystem::exists(tree.path(".workshop-1.tmp")));
}

// A slot folder an older build left without its course (an interrupted first save) is an empty
// slot: it is kept aside under a hidden name, never deleted, and the slot saves as new.
TEST(CourseEditorHost, UnfinishedSlotFoldersAreKeptAsideAndTheSlotSavesAgain) {
    const struct row {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // left in workshop-1
    } rows[] = {
        {"empty folder", {}},
        {"half-written course", {{"course.pack.tmp", "TOVAPA"}}},
        {"manifest without course", {{"mod.json", kManifest}, {"mod.json.tmp", ""}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        mod_tree tree;
        tree.folder("workshop-1");
        for (const auto& [name, text] : r.files) tree.file("workshop-1/" + name, text);
        tree.folder(".workshop-1.bad");  // an earlier one kept aside stays as it is
        host_ptr h(course_editor_host_create(tree.root.c_str()));
        outcome opened = run(h.get(), "none a");
        EXPECT_STREQ(h->status, kNewCourse);
        EXPECT_EQ(opened.err, "workshop-1 was an unfinished save; kept as " + tree.path(".workshop-1.bad-2") + "\n");
        std::vector<std::string> kept;
        for (const auto& file : r.files) kept.push_back(file.first);
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(folder_names(tree.path(".workshop-1.bad-2")), kept);
        outcome saved = run(h.get(), "ctrl+s");
        EXPECT_EQ(saved.out, "editor saved: workshop-1 pieces=31\n");
        EXPECT_EQ(folder_names(tree.path("workshop-1")), (std::vector<std::string>{"course.pack", "mod.json"}));
    }
}

// Before the Mods page lists the mods, an unfinished slot is kept aside and a saved course that
// lost only its manifest gets it back; whole slots and other folders stay as they are.
TEST(CourseEditorHost, SettlingSlotsBeforeModsAreListed) {
    mod_tree tree;
    {
        host_ptr h = editing(tree);
        run(h.get(), "ctrl+s");
    }
    const std::vector<uint8_t> pack = file_bytes(tree.path("workshop-1/course.pack"));
    tree.folder("workshop-2");
    tree.file("workshop-3/course.pack", pack);
    tree.folder("workshop-9");
    testing::internal::CaptureStderr();
    course_editor_slots_settle(tree.root.c_str());
    course_editor_slots_settle(nullptr);
    course_editor_slots_settle("");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "workshop-2 was an unfinished save; kept as " + tree.path(".workshop-2.bad") + "\n");
    EXPECT_EQ(folder_names(tree.root),
              (std::vector<std::string>{".workshop-2.bad", "workshop-1", "workshop-3", "workshop-9"}));
    const std::vector<uint8_t> manifest = file_bytes(tree.path("workshop-3/mod.json"));
    EXPECT_EQ(std::string(manifest.begin(), manifest.end()),
              "{\"id\":\"workshop-3\",\"name\":\"Workshop 3\",\"version\":\"1.0.0\",\"api_version\":1,"
              "\"targets\":[\"3d\"],\"pack\":\"course.pack\"}\n");
    EXPECT_EQ(file_bytes(tree.path("workshop-1/course.pack")), pack);
}

// Failed opens and saves leave the document and its history exactly as they were.
TEST(CourseEditorHost, FailedOpensAndSavesKeepTheDocument) {
    const std::vector<uint8_t> foreign = course3d_fixture_build();
    struct row {
        const char* name;
        std::function<void(const mod_tree&)> setup;
        bool file_root;  // the root is a regular file, so nothing can be saved under it
        const char* steps;
        const char* status;
    } rows[] = {
        {"slot name taken by a file", [](const mod_tree& t) { t.file("workshop-2", std::string("x")); }, false,
         "none down none a", "Existing slot cannot be read; edits were not replaced."},
        {"foreign pack", [&](const mod_tree& t) { t.file("workshop-2/course.pack", foreign); }, false,
         "none down none a", "Not an editable Workshop course. Slot preserved."},
        {"damaged pack", [](const mod_tree& t) { t.file("workshop-2/course.pack", std::string("TOVAPACK")); }, false,
         "none down none a", "Not an editable Workshop course. Slot preserved."},
        {"pack is a folder", [](const mod_tree& t) { t.folder("workshop-2/course.pack"); }, false,
         "none down none a", "Cannot read this slot."},
        {"unwritable root", [](const mod_tree&) {}, true, "ctrl+s", kSaveFailed},
        {"prompt save to an unwritable root", [](const mod_tree&) {}, true, "b none a", kSaveFailed},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        mod_tree tree;
        r.setup(tree);
        const std::string root = r.file_root ? tree.file("root-file", std::string("x")) : tree.root;
        host_ptr h(course_editor_host_create(root.c_str()));
        // An edited course left in the host: a road placed, then back to the chooser without saving
        // (or, over the file root, still editing it).
        run(h.get(), "none a none up none a");
        if (!r.file_root) run(h.get(), "b none down none a");
        auto before = std::make_unique<course_editor>(h->document);
        const uint32_t chooser = h->chooser;
        outcome o = run(h.get(), r.steps);
        EXPECT_STREQ(h->status, r.status);
        EXPECT_TRUE(same_document(h->document, *before));
        EXPECT_EQ(h->chooser, chooser);
        EXPECT_EQ(h->prompt, 0u);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(course_editor_host_changed(h.get()), 1);
    }
}

// Each status line from the action that shows it.
TEST(CourseEditorHost, StatusLinesComeFromTheirActions) {
    struct row {
        const char* steps;  // from a fresh host over an empty root
        const char* status;
    } rows[] = {
        {"none", "Choose a slot to create or reopen a course."},
        {"none a", kNewCourse},
        {"none a none r", "Move the cursor, then A / Enter to place the selected piece."},
        {"none a rclick:640,360", "Move the cursor, then A / Enter to place the selected piece."},
        {"none a pageup none r", "No piece at this height. Use height controls to reach another level."},
        {"none a none start none down none down none a", "Move the cursor, then A / Enter to place the selected piece."},
        {"none a none up none a", "Piece placed. Undo is available in Actions."},
        {"none a click:640,320", "Piece placed. Undo is available in Actions."},
        {"none a none r none a", "No change, or the 128-piece limit was reached."},
        {"none a none a", "No change, or the 128-piece limit was reached."},
        {"none a ctrl+s", "Saved. Enable Workshop in Mods to race it outside the editor."},
        {"none a click:640,50", "Saved. Enable Workshop in Mods to race it outside the editor."},
        {"none a F6", "Test drive could not load this course."},
        {"none a click:1100,50", "Test drive could not load this course."},
        {"none a none start none down none a", "Test drive could not load this course."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.steps);
        mod_tree tree;
        host_ptr h(course_editor_host_create(tree.root.c_str()));
        run(h.get(), r.steps);
        EXPECT_STREQ(h->status, r.status);
    }
}

}  // namespace

namespace {

TEST(CourseEditorHost, ChooserWrapsOpensAndLeaves) {
    mod_tree tree;
    host_ptr h(course_editor_host_create(tree.root.c_str()));
    run(h.get(), "none up");
    EXPECT_EQ(h->slot, 8u);
    run(h.get(), "none down");
    EXPECT_EQ(h->slot, 1u);
    run(h.get(), "none down none down");
    EXPECT_EQ(h->slot, 3u);
    // The wheel is taken but does nothing here; keys are left to the shell, except F5.
    outcome o = run(h.get(), "wheel:5 ctrl+s F5 F6");
    EXPECT_EQ(o.consumed, (std::vector<int>{1, 0, 1, 0}));
    EXPECT_FLOAT_EQ(h->zoom, 10.0f);
    EXPECT_EQ(h->chooser, 1u);
    // A click on the fifth line opens slot 5.
    run(h.get(), "click:100,320");
    EXPECT_EQ(h->slot, 5u);
    EXPECT_EQ(h->chooser, 0u);
    EXPECT_STREQ(h->status, kNewCourse);
    // Unchanged since opening? No: a new course counts as changed, so B asks first.
    run(h.get(), "none b");
    EXPECT_EQ(h->prompt, 1u);
    run(h.get(), "none down none a");  // discard
    EXPECT_EQ(h->chooser, 1u);
    EXPECT_EQ(course_editor_host_active(h.get()), 1);
    run(h.get(), "none b");
    EXPECT_EQ(course_editor_host_active(h.get()), 0);
    EXPECT_EQ(folder_names(tree.root), std::vector<std::string>{});
}

TEST(CourseEditorHost, CursorCameraAndHeightLimits) {
    mod_tree tree;
    host_ptr h = editing(tree);
    // Six steps right: the camera stays until the cursor is more than 24 m away.
    run(h.get(), "right none right none right none right none right none right");
    EXPECT_EQ(h->cursor_x, 24);
    EXPECT_EQ(h->camera_x, 0);
    run(h.get(), "none right");
    EXPECT_EQ(h->cursor_x, 28);
    EXPECT_EQ(h->camera_x, 28);
    run(h.get(), "none up none up none up none up");
    EXPECT_EQ(h->cursor_y, 16);
    EXPECT_EQ(h->camera_y, 0);
    run(h.get(), "none up");
    EXPECT_EQ(h->camera_y, 20);
    // The edges of the grid hold the cursor.
    h->cursor_x = 396;
    h->cursor_y = -396;
    run(h.get(), "none right none right none down none down");
    EXPECT_EQ(h->cursor_x, 400);
    EXPECT_EQ(h->cursor_y, -400);
    EXPECT_EQ(h->camera_x, 396);  // followed the jump, then stayed within 24 m
    EXPECT_EQ(h->camera_y, -396);
    h->cursor_x = -400;
    run(h.get(), "none left");
    EXPECT_EQ(h->cursor_x, -400);
    struct row {
        int32_t start;
        const char* steps;
        int32_t height;
    } heights[] = {{63, "pageup", 64}, {64, "pageup", 64}, {-31, "pagedown", -32}, {-32, "pagedown", -32}, {0, "none start none left none left none left none a", 1}, {0, "none start none left none left none a", -1}};
    for (const row& r : heights) {
        SCOPED_TRACE(r.steps);
        h->cursor_height = r.start;
        run(h.get(), r.steps);
        EXPECT_EQ(h->cursor_height, r.height);
    }
}

TEST(CourseEditorHost, PromptChoices) {
    struct row {
        const char* steps;  // after B from an edited new course
        uint32_t chooser, prompt;
        bool saved;
    } rows[] = {
        {"none a", 1, 0, true},  // save and return
        {"click:100,330", 1, 0, true},
        {"none down none a", 1, 0, false},  // discard
        {"click:100,375", 1, 0, false},
        {"none up none a", 0, 0, false},  // continue editing (wrapping up from 0)
        {"click:100,420", 0, 0, false},
        {"none b", 0, 0, false},                        // B closes the prompt
        {"click:100,460 wheel:1 ctrl+s", 0, 1, false},  // outside the choices; keys left alone
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.steps);
        mod_tree tree;
        host_ptr h = editing(tree);
        run(h.get(), "none up none a none b");
        ASSERT_EQ(h->prompt, 1u);
        EXPECT_EQ(h->prompt_choice, 0u);
        auto before = std::make_unique<course_editor>(h->document);
        run(h.get(), r.steps);
        EXPECT_EQ(h->chooser, r.chooser);
        EXPECT_EQ(h->prompt, r.prompt);
        EXPECT_TRUE(same_document(h->document, *before));
        EXPECT_EQ(folder_names(tree.root).size(), r.saved ? 1u : 0u);
        EXPECT_EQ(course_editor_host_changed(h.get()), r.saved ? 0 : 1);
    }
    // Unchanged content leaves at once.
    mod_tree tree;
    host_ptr h = editing(tree);
    run(h.get(), "ctrl+s none b");
    EXPECT_EQ(h->prompt, 0u);
    EXPECT_EQ(h->chooser, 1u);
}

TEST(CourseEditorHost, EditingButtonsAndMenus) {
    mod_tree tree;
    host_ptr h = editing(tree);
    // L turns the brush, SELECT opens the piece menu on the brush kind, A picks the entry.
    run(h.get(), "none l");
    EXPECT_EQ(h->brush_rotation, 1u);
    run(h.get(), "none select");
    EXPECT_EQ(h->menu_mode, COURSE_EDITOR_MENU_PIECES);
    EXPECT_EQ(h->menu_cursor, 0u);
    run(h.get(), "none left none a");
    EXPECT_EQ(h->menu_mode, COURSE_EDITOR_MENU_NONE);
    EXPECT_EQ(h->brush_kind, COURSE_EDITOR_DECORATION);
    run(h.get(), "none select");
    EXPECT_EQ(h->menu_cursor, 8u);
    run(h.get(), "none right none b");  // wraps to Road, then B closes without choosing
    EXPECT_EQ(h->menu_mode, COURSE_EDITOR_MENU_NONE);
    EXPECT_EQ(h->brush_kind, COURSE_EDITOR_DECORATION);
    // A and B together in a menu: it closes and nothing runs.
    run(h.get(), "none start none down none a+b");
    EXPECT_EQ(h->menu_mode, COURSE_EDITOR_MENU_NONE);
    EXPECT_EQ(h->test_requested, 0u);
    EXPECT_EQ(h->chooser, 0u);
    // Keys are the shell's while a menu is shown.
    outcome shown = run(h.get(), "none start delete ctrl+z F5 wheel:2");
    EXPECT_EQ(shown.consumed, (std::vector<int>{-1, -1, 0, 0, 1, 1}));
    EXPECT_FLOAT_EQ(h->zoom, 12.0f);
    run(h.get(), "none b");

    // R selects the road under the cursor and takes its kind and rotation as the brush.
    run(h.get(), "none right none right none up none up none r");  // (8, 8): a gate, rotation 0
    EXPECT_EQ(h->document.selected, 26);
    EXPECT_EQ(h->brush_kind, COURSE_EDITOR_GATE);
    EXPECT_EQ(h->brush_rotation, 0u);
    // Moving it: A replaces the selected piece at the cursor and clears the selection.
    run(h.get(), "none up none a");
    EXPECT_EQ(h->document.selected, -1);
    EXPECT_EQ(h->document.current.count, 31u);
    EXPECT_EQ(h->document.current.pieces[26].y, 12);
    // B clears a selection before it leaves.
    run(h.get(), "none r none b");
    EXPECT_EQ(h->document.selected, -1);
    EXPECT_EQ(h->prompt, 0u);
    // Delete takes the piece under the cursor; undo and redo walk the history.
    outcome keys = run(h.get(), "delete");
    EXPECT_EQ(keys.consumed, std::vector<int>{1});
    EXPECT_EQ(h->document.current.count, 30u);
    run(h.get(), "ctrl+z");
    EXPECT_EQ(h->document.current.count, 31u);
    run(h.get(), "ctrl+y");
    EXPECT_EQ(h->document.current.count, 30u);
    run(h.get(), "none start none left none left none left none left none left none a");  // Undo from the menu
    EXPECT_EQ(h->document.current.count, 31u);
}

TEST(CourseEditorHost, KeysTakenWhileEditing) {
    struct row {
        const char* step;
        int consumed;
        std::function<bool(const course_editor_host&)> effect;
    } rows[] = {
        {"F5", 1, [](const course_editor_host& h) { return h.document.current.count == 31; }},
        {"F6", 1, [](const course_editor_host& h) { return std::strcmp(h.status, "Test drive could not load this course.") == 0; }},
        {"pageup", 1, [](const course_editor_host& h) { return h.cursor_height == 1; }},
        {"pagedown", 1, [](const course_editor_host& h) { return h.cursor_height == -1; }},
        {"backspace", 1, [](const course_editor_host& h) { return h.document.current.count == 30; }},
        {"ctrl+s", 1, [](const course_editor_host& h) { return course_editor_host_changed(&h) == 0; }},
        {"wheel:20", 1, [](const course_editor_host& h) { return h.zoom == 24.0f; }},
        {"wheel:-9", 1, [](const course_editor_host& h) { return h.zoom == 3.0f; }},
        {"move:723,319", 1, [](const course_editor_host& h) { return h.cursor_x == 8 && h.cursor_y == 4; }},
        {"move:640,50", 1, [](const course_editor_host& h) { return h.cursor_x == 0 && h.cursor_y == 0; }},
        {"click:640,700", 1, [](const course_editor_host& h) { return h.menu_mode == COURSE_EDITOR_MENU_ACTIONS; }},
        {"click:100,50", 1, [](const course_editor_host& h) { return h.menu_mode == COURSE_EDITOR_MENU_PIECES; }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.step);
        mod_tree tree;
        host_ptr h = editing(tree);
        outcome o = run(h.get(), r.step);
        EXPECT_EQ(o.consumed, std::vector<int>{r.consumed});
        EXPECT_TRUE(r.effect(*h));
    }
    // Repeats, plain letters and keys of no use are left to the shell.
    mod_tree tree;
    host_ptr h = editing(tree);
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    for (SDL_Keycode key : {SDLK_S, SDLK_Z, SDLK_Y, SDLK_RETURN, SDLK_ESCAPE, SDLK_TAB, SDLK_SPACE, SDLK_UP}) {
        e.key.key = key;
        EXPECT_EQ(course_editor_host_event(h.get(), &e, nullptr), 0) << key;
    }
    e.key.key = SDLK_DELETE;
    e.key.repeat = true;
    EXPECT_EQ(course_editor_host_event(h.get(), &e, nullptr), 0);
    e.key.key = SDLK_F5;
    EXPECT_EQ(course_editor_host_event(h.get(), &e, nullptr), 1);
    EXPECT_EQ(h->document.current.count, 31u);
    e.key.repeat = false;
    e.key.key = SDLK_R;
    EXPECT_EQ(course_editor_host_event(h.get(), &e, nullptr), 1);
    EXPECT_EQ(h->brush_rotation, 1u);
    // An inactive host takes nothing.
    h->active = 0;
    e.key.key = SDLK_F5;
    EXPECT_EQ(course_editor_host_event(h.get(), &e, nullptr), 0);
}

TEST(CourseEditorHost, RadialMenusPickByAngle) {
    struct row {
        const char* steps;  // after opening the menu
        uint32_t menu;
        std::function<bool(const course_editor_host&)> effect;
    } rows[] = {
        {"click:640,560", COURSE_EDITOR_MENU_ACTIONS,  // straight down: entry 5, Undo (nothing to undo)
         [](const course_editor_host& h) { return h.menu_mode == 0 && h.document.current.count == 31; }},
        {"click:640,100", COURSE_EDITOR_MENU_ACTIONS,  // straight up: entry 0, Save
         [](const course_editor_host& h) { return course_editor_host_changed(&h) == 0; }},
        {"click:450,298", COURSE_EDITOR_MENU_ACTIONS,  // up and left, at entry 8: Lower
         [](const course_editor_host& h) { return h.cursor_height == -1; }},
        {"rclick:640,100", COURSE_EDITOR_MENU_ACTIONS,
         [](const course_editor_host& h) { return h.menu_mode == 0 && course_editor_host_changed(&h) == 1; }},
        {"click:840,360", COURSE_EDITOR_MENU_PIECES,  // right: 9 / 4 = 2.25, Ramp
         [](const course_editor_host& h) { return h.menu_mode == 0 && h.brush_kind == COURSE_EDITOR_RAMP; }},
        {"click:640,300", COURSE_EDITOR_MENU_PIECES,  // up: Road
         [](const course_editor_host& h) { return h.menu_mode == 0 && h.brush_kind == COURSE_EDITOR_ROAD; }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.steps);
        mod_tree tree;
        host_ptr h = editing(tree);
        run(h.get(), r.menu == COURSE_EDITOR_MENU_PIECES ? "none select" : "none start");
        h->brush_kind = COURSE_EDITOR_WALL;
        ASSERT_EQ(h->menu_mode, r.menu);
        run(h.get(), r.steps);
        EXPECT_TRUE(r.effect(*h));
    }
}

}  // namespace

namespace {

TEST(CourseEditorHost, TestDriveWithoutARoadPacksNothing) {
    mod_tree tree;
    host_ptr h = editing(tree);
    for (int i = 0; i < 25; ++i) {
        h->document.selected = 0;
        ASSERT_EQ(course_editor_delete(&h->document), 1);
    }
    const int calls = g_start_calls;
    outcome o = run(h.get(), "F6");
    EXPECT_STREQ(h->status, "Need one start, at least two gates and a road");
    EXPECT_EQ(g_start_calls, calls);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(h->test_requested, 0u);
    EXPECT_EQ(h->test_pack, nullptr);
}

TEST(CourseEditorHost, ATestDriveThatCannotStartFailsCleanly) {
    mod_tree tree;
    host_ptr h = editing(tree);
    auto before = std::make_unique<course_editor>(h->document);
    const int calls = g_start_calls;
    outcome o = run(h.get(), "F6 none");
    EXPECT_EQ(g_start_calls, calls + 1);  // asked once; the request was cleared
    // The ring's 3D host offers the workshop course alone, but the ring has no item art to race
    // its items with: the start fails with the host's line and nothing is left behind.
    EXPECT_NE(o.err.find("3D item artwork: missing global HUD/box/effect graphics ID1\n"), std::string::npos) << o.err;
    EXPECT_STREQ(h->status, "Test drive could not load this course.");
    EXPECT_EQ(o.out, "3D course selector: count=1\n");
    EXPECT_EQ(h->drive, nullptr);
    EXPECT_EQ(h->test_pack, nullptr);
    EXPECT_EQ(h->filtered, nullptr);
    EXPECT_EQ(h->composition, nullptr);
    EXPECT_TRUE(same_document(h->document, *before));
    // The 3D host would have been offered the workshop course alone.
    EXPECT_TRUE(g_start_view.workshop_course);
    EXPECT_TRUE(g_start_view.workshop_row);
    EXPECT_TRUE(g_start_view.base_course);
    EXPECT_FALSE(g_start_view.base_row);
    EXPECT_EQ(g_start_view.sections, base_view()->section_count - 1 + 4);
    // Without a request nothing is packed; without a base pack nothing is asked of the 3D host.
    EXPECT_EQ(course_editor_host_test(h.get(), base_view(), nullptr), nullptr);
    EXPECT_EQ(g_start_calls, calls + 1);
    h->test_requested = 1;
    h->status[0] = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(course_editor_host_test(h.get(), nullptr, nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_start_calls, calls + 1);
    EXPECT_STREQ(h->status, "Test drive could not load this course.");
    EXPECT_EQ(h->test_pack, nullptr);
}

TEST(CourseEditorHost, AStartedTestDriveRunsUntilItsReturn) {
    static int stand_in = 0;
    auto* fake = reinterpret_cast<orvane_course_3d_host*>(&stand_in);
    g_start_replaced = true;
    g_start_result = fake;
    g_closed.clear();
    mod_tree tree;
    host_ptr h = editing(tree);
    auto before = std::make_unique<course_editor>(h->document);
    SDL_Event f6{};
    f6.type = SDL_EVENT_KEY_DOWN;
    f6.key.key = SDLK_F6;
    ASSERT_EQ(course_editor_host_event(h.get(), &f6, nullptr), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(course_editor_host_test(h.get(), base_view(), nullptr), fake);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "editor test drive: workshop-1\n");
    EXPECT_STREQ(h->status, "Test drive: Pause > Change course, then B returns here.");
    EXPECT_NE(h->test_pack, nullptr);
    // While it runs the workshop takes no events and starts nothing more.
    SDL_Event f5 = f6;
    f5.key.key = SDLK_F5;
    EXPECT_EQ(course_editor_host_event(h.get(), &f5, nullptr), 0);
    EXPECT_EQ(course_editor_host_event(h.get(), &f6, nullptr), 0);
    EXPECT_EQ(course_editor_host_test(h.get(), base_view(), nullptr), nullptr);
    // The return closes it; A held across the return does nothing.
    course_editor_host_tick(h.get(), ORVANE_BUTTON_A);
    course_editor_host_test_return(h.get());
    EXPECT_EQ(g_closed, std::vector<orvane_course_3d_host*>{fake});
    EXPECT_EQ(h->drive, nullptr);
    EXPECT_EQ(h->test_pack, nullptr);
    EXPECT_EQ(h->filtered, nullptr);
    EXPECT_EQ(h->composition, nullptr);
    course_editor_host_tick(h.get(), ORVANE_BUTTON_A);
    course_editor_host_tick(h.get(), ORVANE_BUTTON_A);
    EXPECT_TRUE(same_document(h->document, *before));
    EXPECT_EQ(course_editor_host_event(h.get(), &f5, nullptr), 1);
    // Closing with a drive running closes it too.
    ASSERT_EQ(course_editor_host_event(h.get(), &f6, nullptr), 1);
    ASSERT_EQ(course_editor_host_test(h.get(), base_view(), nullptr), fake);
    h.reset();
    EXPECT_EQ(g_closed.size(), 2u);
    g_start_replaced = false;
    g_start_result = nullptr;
}

TEST(CourseEditorHost, ATestDriveRacesTheWorkshopCourseAlone) {
    const std::vector<uint8_t> bytes = raw_pack_write(host3d_pack_entries());
    orvane_asset_pack base{};
    ASSERT_EQ(orvane_asset_pack_open(bytes.data(), bytes.size(), &base), 0);
    mod_tree tree;
    host_ptr h = editing(tree);
    auto before = std::make_unique<course_editor>(h->document);
    SDL_Event f6{};
    f6.type = SDL_EVENT_KEY_DOWN;
    f6.key.key = SDLK_F6;
    ASSERT_EQ(course_editor_host_event(h.get(), &f6, nullptr), 1);
    testing::internal::CaptureStdout();
    orvane_course_3d_host* drive = course_editor_host_test(h.get(), &base, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(drive, nullptr) << out;
    const uint32_t course = h->slot + COURSE_EDITOR_HOST_COURSE_BASE;
    EXPECT_EQ(orvane_course_3d_host_listing_count(drive), 1u);
    EXPECT_TRUE(orvane_course_3d_host_driving(drive));
    EXPECT_NE(out.find("3D Time Trial start: course=" + std::to_string(course) + " driver=1 "), std::string::npos) << out;
    EXPECT_NE(out.find("editor test drive: workshop-1\n"), std::string::npos) << out;
    EXPECT_STREQ(h->status, "Test drive: Pause > Change course, then B returns here.");
    // Driving on does not touch the document; the return closes the host (ASan sees the rest).
    const orvane_course_3d_local_input none{};
    for (int t = 0; t < 30; ++t) orvane_course_3d_host_tick_driving(drive, none, 0);
    course_editor_host_test_return(h.get());
    EXPECT_EQ(h->drive, nullptr);
    EXPECT_EQ(h->test_pack, nullptr);
    EXPECT_TRUE(same_document(h->document, *before));
}

TEST(CourseEditorHost, SavedSlotLoadsAsA3DOnlyMod) {
    mod_tree tree;
    {
        host_ptr h = editing(tree);
        run(h.get(), "ctrl+s");
    }
    const std::unique_ptr<fixture_pack_file> base_2d = fixture_pack_build();
    ASSERT_EQ(base_2d->status, 0);
    char rows[1][64] = {"workshop-1"};
    auto report = std::make_unique<orvane_mods_report>();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    orvane_mods* mods =
        orvane_mods_load_domains_report(&base_2d->view, base_view(), tree.root.c_str(), rows, 1, report.get());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(mods, nullptr) << report->first_message;
    EXPECT_EQ(err, "");
    EXPECT_EQ(orvane_mods_loaded_count(mods), 1u);
    EXPECT_TRUE(has_section(orvane_mods_pack_3d(mods), 99, 0x7E000001u));
    EXPECT_TRUE(has_section(orvane_mods_pack_3d(mods), 100, 0x7E000001u));
    EXPECT_TRUE(has_section(orvane_mods_pack_3d(mods), 99, COURSE3D_FIXTURE_ID));
    EXPECT_FALSE(has_section(orvane_mods_pack(mods), 99, 0x7E000001u));
    orvane_mods_free(mods);
}

}  // namespace

namespace {

constexpr uint32_t kBackground = 0xFF152932u;

uint32_t at(const std::vector<uint32_t>& frame, int x, int y) { return frame[static_cast<size_t>(y) * 1280 + x]; }

// The FNV-1a of a 1280 x 720 frame, kept for a look as `name`.
uint32_t frame_hash(const std::vector<uint32_t>& frame, const std::string& name) {
    EXPECT_EQ(golden_picture_keep("workshop " + name, frame.data(), 1280, 720, 1280), 1);
    return tova_fnv1a32(frame.data(), frame.size() * sizeof(uint32_t));
}

// Each channel of `pixel` is `colour` laid over `under` at the opacity, give or take rounding.
void expect_blend(uint32_t pixel, uint32_t colour, uint32_t under, float opacity) {
    for (int shift = 0; shift <= 16; shift += 8) {
        const float c = static_cast<float>((colour >> shift) & 255u), u = static_cast<float>((under >> shift) & 255u);
        EXPECT_NEAR(static_cast<float>((pixel >> shift) & 255u), c * opacity + u * (1 - opacity), 1.5f) << shift;
    }
}

TEST(CourseEditorHost, FramesOfTheChooserEditorMenusAndPrompt) {
    mod_tree tree;
    host_ptr h(course_editor_host_create(tree.root.c_str()));
    std::vector<uint32_t> frame;
    run(h.get(), "", &frame);
    EXPECT_EQ(at(frame, 0, 0), kBackground);
    EXPECT_EQ(at(frame, 1270, 400), kBackground);
    const uint32_t chooser = frame_hash(frame, "chooser");

    run(h.get(), "none a", &frame);
    // The grid: x = 8 m is column 720, y = 24 m is row 120; between lines the background.
    EXPECT_EQ(at(frame, 720, 110), 0xFF29424Cu);
    EXPECT_EQ(at(frame, 100, 120), 0xFF29424Cu);
    EXPECT_EQ(at(frame, 725, 110), kBackground);
    EXPECT_EQ(at(frame, 1270, 50), kBackground);
    // Pieces in their kinds' colours: the road at (-16, -16), the gate at (8, -8).
    EXPECT_EQ(at(frame, 450, 540), 0xFF627B8Au);
    EXPECT_EQ(at(frame, 713, 433), 0xFFF080A0u);
    // The road's edge is inset by one pixel: the grid line at x = -20 m (column 440) shows.
    EXPECT_EQ(at(frame, 440, 540), 0xFF29424Cu);
    // The cursor at (0, 0): its square's left edge (column 600) over the road there; the road
    // under the cursor shows whole, over the cursor's cross.
    EXPECT_EQ(at(frame, 600, 330), 0xFFFFFFFFu);
    EXPECT_EQ(at(frame, 647, 360), 0xFF627B8Au);
    EXPECT_EQ(at(frame, 640, 352), 0xFF627B8Au);
    const uint32_t editing = frame_hash(frame, "editing");
    // On a gate, the piece shows inside the square: the gate's colour where the cross runs.
    run(h.get(), "none right none right none up none up", &frame);
    EXPECT_EQ(at(frame, 726, 280), 0xFFF080A0u);
    EXPECT_EQ(at(frame, 720, 274), 0xFFF080A0u);
    EXPECT_EQ(at(frame, 680, 300), 0xFFFFFFFFu) << "the square's left edge";
    // Where no piece lies, the cross shows.
    h->cursor_x = h->camera_x = 200;
    h->cursor_y = 0;
    run(h.get(), "", &frame);
    EXPECT_EQ(at(frame, 647, 360), 0xFFFFFFFFu);
    EXPECT_EQ(at(frame, 640, 352), 0xFFFFFFFFu);
    h->cursor_x = h->camera_x = h->cursor_y = 0;
    run(h.get(), "", &frame);

    // Pieces off the cursor's height are faded.
    run(h.get(), "pageup", &frame);
    expect_blend(at(frame, 450, 540), 0xFF627B8Au, kBackground, 0.35f);
    run(h.get(), "pagedown", &frame);

    run(h.get(), "none start", &frame);
    EXPECT_EQ(at(frame, 590, 210), 0xFFE8C96Bu);  // entry 0 at the top, under the menu cursor
    EXPECT_EQ(at(frame, 590, 510), 0xFF294652u);  // entry 5 at the bottom
    expect_blend(at(frame, 60, 300), 0xFF101F29u, kBackground, 0.94f);
    const uint32_t menu = frame_hash(frame, "menu");

    run(h.get(), "none b none up none a none b", &frame);  // a road placed, then leaving
    ASSERT_EQ(h->prompt, 1u);
    expect_blend(at(frame, 1200, 300), 0xFF101F29u, kBackground, 0.98f);
    const uint32_t prompt = frame_hash(frame, "prompt");

    // The whole frames, recorded once the checks above held.
    EXPECT_TRUE(same_picture("the slot chooser", chooser, 0xEE8321A5u));
    EXPECT_TRUE(same_picture("the editing grid", editing, 0x045FC526u));
    EXPECT_TRUE(same_picture("the editor menu", menu, 0x9AD8C95Du));
    EXPECT_TRUE(same_picture("the leaving prompt", prompt, 0x45C0581Bu));
}

}  // namespace

namespace {

TEST(CourseEditorHost, TestDriveRecordsFolderIsMadeInTheDataDirectory) {
    mod_tree tree;
    const std::string data = tree.path("data");
    ASSERT_EQ(setenv("TOVA_DATA_DIR", data.c_str(), 1), 0);
    char folder[4096];
    EXPECT_EQ(workshop::test_drive_folder(folder, sizeof folder), 1);
    EXPECT_EQ(std::string(folder), data + "/editor-test");
    SDL_PathInfo info{};
    EXPECT_TRUE(SDL_GetPathInfo(folder, &info));
    EXPECT_EQ(info.type, SDL_PATHTYPE_DIRECTORY);
    EXPECT_EQ(workshop::test_drive_folder(folder, sizeof folder), 1);  // again, when it exists
    EXPECT_EQ(workshop::test_drive_folder(folder, 8), 0);
    EXPECT_STREQ(folder, "");
    // A file where the folder belongs.
    tree.file("data2/editor-test", std::string("x"));
    ASSERT_EQ(setenv("TOVA_DATA_DIR", tree.path("data2").c_str(), 1), 0);
    EXPECT_EQ(workshop::test_drive_folder(folder, sizeof folder), 0);
    ASSERT_EQ(setenv("TOVA_DATA_DIR", g_data_directory->path().c_str(), 1), 0);
}

}  // namespace
