#include "workshop/course_editor_host.h"

#include <gtest/gtest.h>

#include <SDL3/SDL_filesystem.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/fnv.h"
#include "canvas/ui_canvas.h"
#include "course3d_format/course_editor.h"
#include "mod_loader/mods_load.h"
#include "support/course3d_fixture.h"
#include "support/mod_tree.h"
#include "support/workshop_steps.h"

// The one meeting point with the 3D course host, watched: by default it runs as built; a test
// may make it hand back a stand-in host to follow a test drive that starts.
namespace {
int g_start_calls = 0;
orvane_course_3d_host* g_start_result = nullptr;
bool g_start_replaced = false;
orvane_asset_pack g_start_view{};
std::vector<orvane_course_3d_host*> g_closed;
}  // namespace

extern "C" orvane_course_3d_host* __real__ZN8workshop16test_drive_startEP18course_editor_hostPK17orvane_asset_packPv(
    course_editor_host*, const orvane_asset_pack*, void*);
extern "C" orvane_course_3d_host* __wrap__ZN8workshop16test_drive_startEP18course_editor_hostPK17orvane_asset_packPv(
    course_editor_host* host, const orvane_asset_pack* composed, void* shell_data) {
    ++g_start_calls;
    if (composed) g_start_view = *composed;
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
        {"slot folder without a pack", [](const mod_tree& t) { t.folder("workshop-2"); }, false,
         "none down none a", "Existing slot cannot be read; edits were not replaced."},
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
    } heights[] = {{63, "pageup", 64}, {64, "pageup", 64}, {-31, "pagedown", -32}, {-32, "pagedown", -32},
                   {0, "none start none left none left none left none a", 1},
                   {0, "none start none left none left none a", -1}};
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
        {"none a", 1, 0, true},                  // save and return
        {"click:100,330", 1, 0, true},
        {"none down none a", 1, 0, false},       // discard
        {"click:100,375", 1, 0, false},
        {"none up none a", 0, 0, false},         // continue editing (wrapping up from 0)
        {"click:100,420", 0, 0, false},
        {"none b", 0, 0, false},                 // B closes the prompt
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
