// The developer aids' environment as one table (each variable's accepted and refused values with
// the failed step's exact text), the small parsers behind it, and the menu tour's script
// interpreter with its frame and motion captures.
#include "devruns/developer_aids.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/game_application.h"
#include "devruns/menu_tour.h"

namespace {

using environment = std::map<std::string, std::string>;

// Takes the place of the process environment, so the cases need not touch real variables. An unset
// name gives null and a variable set to nothing gives an empty string, a difference the cases
// below depend on. The pointer returned belongs to the map, which must outlive its use.
const char* lookup(const char* name, void* context) {
    const environment& e = *static_cast<const environment*>(context);
    auto it = e.find(name);
    return it == e.end() ? nullptr : it->second.c_str();
}

// The three flags say whether this is an aid run, whether it has a menu tour, and whether that
// tour saves frames. `walk_run` is an aid run without a tour, for the variables that are refused
// outside one.
constexpr game_shell_aid_run tour_run{1, 1, 0};
constexpr game_shell_aid_run walk_run{1, 0, 0};
constexpr game_shell_aid_run ordinary_run{0, 0, 0};

// These texts are compared character by character with what the setup returns, so a change of
// wording there must be made here too.
const char routes_failure[] = "TOVA_AID_MESH_GP_ROUTES requires a GP menu tour and four auto or 0..16383 values";
const char inputs_failure[] =
    "TOVA_AID_MESH_INPUTS requires a menu tour and ordered START:COUNT:STEER:BUTTONS segments (32 segments/4096 "
    "turns; steering -32767..32767; buttons 0..7)";
const char race_failure[] = "TOVA_AID_MESH_INPUT_RACE requires a menu tour, TOVA_AID_MESH_INPUTS and GP ordinal0..3";
const char hazards_failure[] = "TOVA_AID_MESH_HAZARDS requires a menu tour and seek[:0..3|*[:FAMILY,...]]";
const char benchmark_failure[] = "TOVA_AID_MESH_BENCHMARK requires aid, value1 and captures disabled";
const char subframes_failure[] = "TOVA_AID_MESH_SUBFRAMES must be 2 or 3";

// One environment, the kind of run it is tried in, and the text expected back. Variables that
// depend on each other go in the same map.
struct setup_case {
    const char* name;
    environment variables;
    game_shell_aid_run run;
    const char* failure;  // null: accepted
};

// Setup returns null when it accepts the environment and otherwise the text for the variable that
// it refused. A value that is accepted in one kind of run may be refused in another, so the run is
// part of the case.
TEST(DeveloperAids, AidVariablesOneTable) {
    // Several rows sit on either side of a limit. Input segments may touch but not overlap: 0:60
    // covers turns 0 to 59, so a second segment may start at 60 but not at 59. Routes go up to
    // 16383, and exactly four are needed. Outside an aid run a bad subframe count is ignored,
    // while the benchmark variable is still refused. A folder below /dev/null cannot be made,
    // since /dev/null is not a directory, so that row fails whatever rights the user has.
    const std::vector<setup_case> cases = {
        {"nothing set", {}, tour_run, nullptr},
        {"seek with target and families", {{"TOVA_AID_MESH_HAZARDS", "seek:2:crabs,mice"}}, tour_run, nullptr},
        {"seek any target", {{"TOVA_AID_MESH_HAZARDS", "seek:*"}}, tour_run, nullptr},
        {"seek alone", {{"TOVA_AID_MESH_HAZARDS", "seek"}}, tour_run, nullptr},
        {"seek target 5", {{"TOVA_AID_MESH_HAZARDS", "seek:5"}}, tour_run, hazards_failure},
        {"seek colon", {{"TOVA_AID_MESH_HAZARDS", "seek:"}}, tour_run, hazards_failure},
        {"seek empty families", {{"TOVA_AID_MESH_HAZARDS", "seek:2:"}}, tour_run, hazards_failure},
        {"seek unknown family", {{"TOVA_AID_MESH_HAZARDS", "seek:2:crabs,dragons"}}, tour_run, hazards_failure},
        {"seek without a tour", {{"TOVA_AID_MESH_HAZARDS", "seek"}}, walk_run, hazards_failure},
        {"routes", {{"TOVA_AID_MESH_GP_ROUTES", "auto,0,16383,auto"}}, tour_run, nullptr},
        {"route 16384", {{"TOVA_AID_MESH_GP_ROUTES", "auto,0,16384,auto"}}, tour_run, routes_failure},
        {"three routes", {{"TOVA_AID_MESH_GP_ROUTES", "auto,0,1"}}, tour_run, routes_failure},
        {"five routes", {{"TOVA_AID_MESH_GP_ROUTES", "1,2,3,4,5"}}, tour_run, routes_failure},
        {"empty route", {{"TOVA_AID_MESH_GP_ROUTES", "1,,3,4"}}, tour_run, routes_failure},
        {"routes without a tour", {{"TOVA_AID_MESH_GP_ROUTES", "1,2,3,4"}}, walk_run, routes_failure},
        {"inputs", {{"TOVA_AID_MESH_INPUTS", "0:60:-32767:1;60:1:0:0"}}, tour_run, nullptr},
        {"overlapping inputs", {{"TOVA_AID_MESH_INPUTS", "0:60:0:1;59:1:0:0"}}, tour_run, inputs_failure},
        {"inputs without a tour", {{"TOVA_AID_MESH_INPUTS", "0:60:0:1"}}, walk_run, inputs_failure},
        {"input race", {{"TOVA_AID_MESH_INPUTS", "0:60:0:1"}, {"TOVA_AID_MESH_INPUT_RACE", "3"}}, tour_run, nullptr},
        {"input race 4", {{"TOVA_AID_MESH_INPUTS", "0:60:0:1"}, {"TOVA_AID_MESH_INPUT_RACE", "4"}}, tour_run, race_failure},
        {"input race without inputs", {{"TOVA_AID_MESH_INPUT_RACE", "1"}}, tour_run, race_failure},
        {"benchmark", {{"TOVA_AID_MESH_BENCHMARK", "1"}}, walk_run, nullptr},
        {"benchmark value 2", {{"TOVA_AID_MESH_BENCHMARK", "2"}}, walk_run, benchmark_failure},
        {"benchmark with screen captures", {{"TOVA_AID_MESH_BENCHMARK", "1"}, {"TOVA_SCREEN_DIR", "/tmp"}}, walk_run, benchmark_failure},
        {"benchmark with tour frames", {{"TOVA_AID_MESH_BENCHMARK", "1"}}, {1, 1, 1}, benchmark_failure},
        {"benchmark outside an aid run", {{"TOVA_AID_MESH_BENCHMARK", "1"}}, ordinary_run, benchmark_failure},
        {"subframes 2", {{"TOVA_AID_MESH_SUBFRAMES", "2"}}, walk_run, nullptr},
        {"subframes 3", {{"TOVA_AID_MESH_SUBFRAMES", "3"}}, walk_run, nullptr},
        {"subframes 4", {{"TOVA_AID_MESH_SUBFRAMES", "4"}}, walk_run, subframes_failure},
        {"subframes empty", {{"TOVA_AID_MESH_SUBFRAMES", ""}}, walk_run, subframes_failure},
        {"subframes outside aid runs", {{"TOVA_AID_MESH_SUBFRAMES", "4"}}, ordinary_run, nullptr},
        {"motion folder a file", {{"TOVA_FRONTEND_MOTION_DIR", "/dev/null/motion"}}, tour_run, "frontend motion directory unavailable"},
        {"motion folder empty", {{"TOVA_FRONTEND_MOTION_DIR", ""}}, tour_run, "frontend motion directory unavailable"},
    };
    for (const setup_case& c : cases) {
        // A copy that is not const, because the lookup's context is a plain `void*` and the table
        // is const.
        environment variables = c.variables;
        game_shell_aid_environment out{};
        const char* failure = game_shell_aid_setup(lookup, &variables, c.run, &out);
        if (c.failure) {
            EXPECT_STREQ(failure, c.failure) << c.name;
        } else {
            // gtest builds the message only when the check fails, and `failure` is then not null,
            // so it can be printed.
            EXPECT_EQ(failure, nullptr) << c.name << ": " << failure;
        }
    }
}

// What the accepted values give.
TEST(DeveloperAids, AcceptedValuesReachTheAid) {
    // Everything here is accepted together, so the checks below show what each text turns into.
    // The input race needs the inputs beside it, and the hazards, routes and inputs need the tour
    // run.
    environment variables = {
        {"TOVA_AID_MESH_HAZARDS", "seek:2:crabs,mice"},
        {"TOVA_AID_MESH_GP_ROUTES", "auto,0,16383,auto"},
        {"TOVA_AID_MESH_INPUTS", "5:10:-7:3"},
        {"TOVA_AID_MESH_INPUT_RACE", "3"},
        {"TOVA_AID_MESH_SUBFRAMES", "3"},
        {"TOVA_AID_GPU", "1"},
        {"TOVA_AID_GLES", "yes"},
        {"TOVA_AID_SHOWN_WINDOW", "1"},
        {"TOVA_AID_PERSIST_SETTINGS", "1"},
    };
    game_shell_aid_environment out{};
    ASSERT_EQ(game_shell_aid_setup(lookup, &variables, tour_run, &out), nullptr);
    EXPECT_EQ(out.hazard_seek, 1);
    EXPECT_EQ(out.hazard_target, 2);
    // Families are bits in one mask: crabs is bit 0 and mice is bit 3, which makes 9.
    EXPECT_EQ(out.hazard_families, (1u << 0) | (1u << 3));
    EXPECT_EQ(out.mesh_routes_set, 1);
    // "auto" is stored as -1, because 0 is a route that can be asked for by number.
    EXPECT_EQ(out.mesh_routes[0], -1);
    EXPECT_EQ(out.mesh_routes[1], 0);
    EXPECT_EQ(out.mesh_routes[2], 16383);
    EXPECT_EQ(out.mesh_routes[3], -1);
    // Asserted first, because the next lines read segment 0. The text 5:10:-7:3 gives the start,
    // count, steering and buttons in that order.
    ASSERT_EQ(out.mesh_inputs.count, 1u);
    EXPECT_EQ(out.mesh_inputs.segments[0].start, 5u);
    EXPECT_EQ(out.mesh_inputs.segments[0].steering, -7);
    EXPECT_EQ(out.mesh_input_race, 3);
    EXPECT_EQ(out.subframes, 3);
    EXPECT_EQ(out.gpu, 1);
    EXPECT_EQ(out.gles, 0);  // exactly "1" only
    EXPECT_EQ(out.shown_window, 1);
    EXPECT_EQ(out.persist_settings, 1);
    // No variable above gives a menu size, so 1280 by 720 is what a tour run gets by default.
    EXPECT_EQ(out.modern_menu_width, 1280);
    EXPECT_EQ(out.modern_menu_height, 720);

    // The same `out` is used again on purpose. It still holds the values from the tour run, so the
    // zeros and the -1 below show that setup resets these fields itself even when no variable is
    // set.
    environment none;
    ASSERT_EQ(game_shell_aid_setup(lookup, &none, ordinary_run, &out), nullptr);
    EXPECT_EQ(out.hazard_seek, 0);
    // No race is -1, since 0 is the first valid ordinal.
    EXPECT_EQ(out.mesh_input_race, -1);
    EXPECT_EQ(out.modern_menu_width, 0);
    EXPECT_EQ(out.shown_window, 0);

    int width = 0;
    int height = 0;
    aid_modern_menu_size("640x480", 0, &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    // Text that is not a size gives 0 by 0, and it must overwrite the 640 by 480 left by the call
    // before.
    aid_modern_menu_size("wide", 1, &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);

    int32_t target = 0;
    uint32_t families = 0;
    // Leaving the target out means the same as "*", a target of -1. Leaving the families out
    // selects every one of them: 0x3FFFF has its lowest 18 bits set.
    ASSERT_EQ(aid_mesh_hazards_parse("seek", &target, &families), 1);
    EXPECT_EQ(target, -1);
    EXPECT_EQ(families, 0x3FFFFu);  // all 18 families
    ASSERT_EQ(aid_mesh_hazards_parse("seek:*:pier_fantels,zebbin", &target, &families), 1);
    EXPECT_EQ(target, -1);
    // The order of the names in the text does not matter, as each name sets its own bit: 17 for
    // the first and 16 for the second.
    EXPECT_EQ(families, (1u << 17) | (1u << 16));
}

// These parsers return 1 when they accept a text and 0 when they refuse it, and most of them write
// the value through a pointer.
TEST(DeveloperAids, SmallParsers) {
    struct decimal_case {
        const char* text;
        unsigned maximum;
        int accepted;
        unsigned value;
    };
    // The text must consist of digits from end to end and must not exceed the maximum, which is
    // itself allowed. A sign, a leading space or an empty text is refused, while leading zeros are
    // fine. The long row has too many digits for an unsigned, so it must be refused and not wrap
    // round to a small number that would pass.
    const decimal_case decimals[] = {
        {"0", 3, 1, 0},
        {"3", 3, 1, 3},
        {"4", 3, 0, 0},
        {"", 3, 0, 0},
        {"255", 255, 1, 255},
        {"256", 255, 0, 0},
        {"+1", 255, 0, 0},
        {" 1", 255, 0, 0},
        {"007", 255, 1, 7},
        {"99999999999999999999999", 255, 0, 0},
    };
    for (const decimal_case& c : decimals) {
        // No case expects 12345, so a parser that reported success without writing a value would
        // be caught.
        unsigned value = 12345;
        EXPECT_EQ(aid_decimal(c.text, c.maximum, &value), c.accepted) << '"' << c.text << '"';
        if (c.accepted) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }

    unsigned delay = 77;
    // Null stands for an unset variable and gives no delay, and 77 shows that the 0 is really
    // written. An empty text is refused instead, as the last check of this group shows.
    EXPECT_EQ(menu_tour_delay_parse(nullptr, &delay), 1);
    EXPECT_EQ(delay, 0u);
    EXPECT_EQ(menu_tour_delay_parse("1000", &delay), 1);
    EXPECT_EQ(delay, 1000u);
    EXPECT_EQ(menu_tour_delay_parse("1001", &delay), 0);
    EXPECT_EQ(menu_tour_delay_parse("", &delay), 0);

    uint32_t start = 0;
    uint32_t end = 0;
    // The end may lie at most 4095 past the start: 4105 - 10 is 4095 and passes, while 4106 is one
    // too far. An end before the start, a missing end and a missing start are refused as well.
    EXPECT_EQ(aid_mesh_trace_parse("10:4105", &start, &end), 1);
    EXPECT_EQ(start, 10u);
    EXPECT_EQ(end, 4105u);
    EXPECT_EQ(aid_mesh_trace_parse("10:4106", &start, &end), 0);
    EXPECT_EQ(aid_mesh_trace_parse("20:10", &start, &end), 0);
    EXPECT_EQ(aid_mesh_trace_parse("10", &start, &end), 0);
    EXPECT_EQ(aid_mesh_trace_parse(":5", &start, &end), 0);

    EXPECT_EQ(aid_exactly_one("1"), 1);
    // The whole text must be "1", so a text that merely begins with it does not count.
    EXPECT_EQ(aid_exactly_one("11"), 0);
    EXPECT_EQ(aid_exactly_one(nullptr), 0);
}

// Presses carry a button bit, and the other kinds leave the button at 0. An unknown token is
// reported as a kind of its own, which lets the tour stop with an error.
TEST(MenuTour, TokenTable) {
    struct token_case {
        char token;
        menu_tour_kind kind;
        uint16_t button;
    };
    // Case matters: L and R give 0x20 and 0x10, while l and r give 0x100 and 0x200. A lower-case a
    // is not a token.
    const token_case cases[] = {
        {'A', menu_tour_kind::press, 0x1},
        {'B', menu_tour_kind::press, 0x2},
        {'S', menu_tour_kind::press, 0x8},
        {'E', menu_tour_kind::press, 0x4},
        {'U', menu_tour_kind::press, 0x40},
        {'D', menu_tour_kind::press, 0x80},
        {'L', menu_tour_kind::press, 0x20},
        {'R', menu_tour_kind::press, 0x10},
        {'l', menu_tour_kind::press, 0x100},
        {'r', menu_tour_kind::press, 0x200},
        {'.', menu_tour_kind::pause, 0},
        {'F', menu_tour_kind::drop_file, 0},
        {'H', menu_tour_kind::reload_key, 0},
        {'V', menu_tour_kind::release_hold, 0},
        {'G', menu_tour_kind::mesh_aid, 0},
        {'I', menu_tour_kind::mesh_aid, 0},
        {'J', menu_tour_kind::mesh_aid, 0},
        {'K', menu_tour_kind::mesh_aid, 0},
        {'T', menu_tour_kind::mesh_aid, 0},
        {'Y', menu_tour_kind::mesh_aid, 0},
        {'x', menu_tour_kind::unknown, 0},
        {'a', menu_tour_kind::unknown, 0},
        {' ', menu_tour_kind::unknown, 0},
    };
    for (const token_case& c : cases) {
        menu_tour_action action = menu_tour_token(c.token);
        EXPECT_EQ(action.kind, c.kind) << c.token;
        EXPECT_EQ(action.button, c.button) << c.token;
    }
}

// Runs the tour for `frames` frames and returns the word of each.
struct tour_run_result {
    // Includes the word of the frame that ended or failed the tour, since it is stored before
    // either result is looked at.
    std::vector<uint16_t> words;
    // Stays at -1 when the frames run out before the tour ends, or when the tour fails.
    int ended_at = -1;
    const char* failed = nullptr;
};

// Plays the part of the frame loop, calling the tour once per frame until it ends, fails or the
// frames run out. The tour state starts from zero on every call, but the flow belongs to the
// caller and keeps its values from one run to the next. Nothing here moves the flow on, so a
// transition timer set by the caller does not count down by itself.
tour_run_result run_tour(const char* tokens, int frames, orvane_frontend_flow* flow, const char* folder = nullptr,
                         const orvane_software_frame* frame = nullptr) {
    tour_run_result r;
    menu_tour_state tour{};
    game_shell_aid aid{};
    aid.script = tokens;
    aid.frame_directory = folder;
    for (int i = 0; i < frames; ++i) {
        int end = 0;
        const char* failed = nullptr;
        r.words.push_back(menu_tour_button(flow, &aid, &tour, frame, nullptr, &end, &failed));
        if (failed) {
            r.failed = failed;
            break;
        }
        if (end) {
            r.ended_at = i;
            break;
        }
    }
    return r;
}

// The frame indices with a press.
std::vector<int> pressed(const tour_run_result& r, uint16_t word) {
    // Also checks that the frames without this word hold 0, so a stray or mixed button fails the
    // test instead of being skipped.
    std::vector<int> out;
    for (size_t i = 0; i < r.words.size(); ++i)
        if (r.words[i] == word) out.push_back(int(i));
        else EXPECT_EQ(r.words[i], 0) << "frame " << i;
    return out;
}

TEST(MenuTour, PressesAfterTheWaitAndHoldsTwoFrames) {
    // The tour reads this variable from the real environment, and a value left there by the shell
    // could make the runs below fail.
    unsetenv("TOVA_MENU_TOUR_DELAY_MS");
    auto flow = std::make_unique<orvane_frontend_flow>();
    // Frame 30 (the 30th) takes the token; the press lasts two frames; 30 frames later the end.
    tour_run_result a = run_tour("A", 200, flow.get());
    // Indices count from 0, so the 30th frame is 29. The press covers 29 and 30, and the tour ends
    // 30 frames after the last of them, at 60.
    EXPECT_EQ(pressed(a, 0x1), (std::vector<int>{29, 30}));
    EXPECT_EQ(a.ended_at, 60);
    // "." waits 90 frames before the next token.
    tour_run_result dot = run_tour(".A", 300, flow.get());
    // The pause is taken at index 29 like any first token, and 90 frames later, at 119, the A
    // follows.
    EXPECT_EQ(pressed(dot, 0x1), (std::vector<int>{119, 120}));
    tour_run_result shoulder = run_tour("r", 40, flow.get());
    EXPECT_EQ(pressed(shoulder, 0x200), (std::vector<int>{29, 30}));

    tour_run_result bad = run_tour("Ax", 200, flow.get());
    EXPECT_STREQ(bad.failed, "menu tour script token");

    // A running transition holds the tour and restarts its wait.
    flow->transition_timer = 5;
    tour_run_result held = run_tour("A", 100, flow.get());
    EXPECT_EQ(pressed(held, 0x1), std::vector<int>{});
    EXPECT_EQ(held.ended_at, -1);
}

TEST(MenuTour, DelayVariable) {
    auto flow = std::make_unique<orvane_frontend_flow>();
    // One past the maximum, a variable set to nothing, and a number with text after it.
    for (const char* refused : {"1001", "", "5ms"}) {
        setenv("TOVA_MENU_TOUR_DELAY_MS", refused, 1);
        EXPECT_STREQ(run_tour("A", 40, flow.get()).failed, "menu tour delay must be 0..1000ms") << refused;
    }
    setenv("TOVA_MENU_TOUR_DELAY_MS", "1000", 1);
    tour_run_result accepted = run_tour("A", 40, flow.get());
    // The longest delay is accepted, and the press still falls on frames 29 and 30: the delay does
    // not change the count of frames.
    EXPECT_EQ(accepted.failed, nullptr);
    EXPECT_EQ(pressed(accepted, 0x1), (std::vector<int>{29, 30}));
    // Variables set here belong to the whole process, so they are cleared again before other tests
    // run.
    unsetenv("TOVA_MENU_TOUR_DELAY_MS");
    unsetenv("TOVA_MENU_TOUR_DROP_FILE");
    // An F token needs the drop file variable, and without it the tour fails instead of skipping
    // the token.
    EXPECT_STREQ(run_tour("F", 40, flow.get()).failed, "menu tour drop file missing");
}

// A new folder for one test, removed with everything in it when the test leaves its scope, also
// after a failed ASSERT.
struct scratch_folder {
    std::filesystem::path path;
    scratch_folder() {
        // A writable array and not a pointer to a literal, because `mkdtemp` puts the chosen name
        // over the X characters.
        char pattern[] = "/tmp/tova-tour-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~scratch_folder() { std::filesystem::remove_all(path); }
};

TEST(MenuTour, FrameAndMotionCaptures) {
    unsetenv("TOVA_MENU_TOUR_DELAY_MS");
    scratch_folder folder;
    std::vector<uint32_t> pixels(16 * 8, 0xFF336699u);
    orvane_software_frame frame{};
    ASSERT_EQ(orvane_software_frame_init(&frame, pixels.data(), 16, 8), 1);
    auto flow = std::make_unique<orvane_frontend_flow>();

    // One capture per step: before each token and at the end.
    tour_run_result r = run_tour("AB", 200, flow.get(), folder.path.c_str(), &frame);
    EXPECT_EQ(r.failed, nullptr);
    EXPECT_TRUE(std::filesystem::exists(folder.path / "000.ppm"));
    EXPECT_TRUE(std::filesystem::exists(folder.path / "001.ppm"));
    EXPECT_TRUE(std::filesystem::exists(folder.path / "002.ppm"));
    EXPECT_FALSE(std::filesystem::exists(folder.path / "003.ppm"));
    // The folder cannot be made below /dev/null, so the first picture fails and the tour stops
    // with this text.
    EXPECT_STREQ(run_tour("A", 40, flow.get(), "/dev/null/frames", &frame).failed, "menu tour frame capture");

    // Motion captures at the listed ages of the taken token: 8 and 9, not 10.
    menu_tour_state tour{};
    // Set straight on the tour state, without going through the setup. Motion pictures share the
    // folder with the stills above, but their names have two numbers, so the two sets do not
    // collide.
    tour.motion_dir = folder.path.c_str();
    game_shell_aid aid{};
    aid.script = "A";
    // Held at 500 while the token is taken, which makes 500 the frame that ages are counted from.
    flow->frame = 500;
    // Exactly 30 calls, as the 30th is the one that takes the token.
    for (int i = 0; i < 30; ++i) {
        int end = 0;
        const char* failed = nullptr;
        menu_tour_button(flow.get(), &aid, &tour, &frame, nullptr, &end, &failed);
    }
    ASSERT_EQ(tour.token_taken, 1);
    for (uint32_t age = 1; age <= 10; ++age) {
        // The capture works out the age from the flow's frame, so moving the frame on by hand is
        // enough and the tour need not be called again.
        flow->frame = 500 + age;
        EXPECT_EQ(menu_tour_motion_capture(&tour, flow.get(), &frame), 1);
        EXPECT_EQ(menu_tour_motion_capture(&tour, flow.get(), &frame), 1);  // same frame: nothing more
    }
    // The first number is the token's place in the script and the second is its age in frames. Age
    // 3 is passed over between 2 and 4.
    for (const char* name : {"000-001.ppm", "000-002.ppm", "000-004.ppm", "000-008.ppm", "000-009.ppm"})
        EXPECT_TRUE(std::filesystem::exists(folder.path / name)) << name;
    for (const char* name : {"000-003.ppm", "000-010.ppm"})
        EXPECT_FALSE(std::filesystem::exists(folder.path / name)) << name;
}

TEST(MenuTour, SingleShotCapturesAreWrittenOnce) {
    scratch_folder folder;
    std::vector<uint32_t> pixels(8 * 4, 0xFF102030u);
    orvane_software_frame frame{};
    ASSERT_EQ(orvane_software_frame_init(&frame, pixels.data(), 8, 4), 1);
    // The capture record holds bare pointers into these strings, so they need names and must live
    // as long as the record.
    const std::string menu = (folder.path / "menu.ppm").string();
    const std::string character = (folder.path / "character.ppm").string();
    // The two zeros start both pictures as not yet taken.
    menu_single_captures captures{menu.c_str(), character.c_str(), 0, 0};
    auto flow = std::make_unique<orvane_frontend_flow>();

    flow->page = 3;
    // Page 3 is where the menu picture is due, so the running transition is the only thing that
    // holds it back.
    flow->transition_timer = 4;  // not while a transition runs
    // Null means that nothing went wrong, not that a picture was written, so the file itself is
    // checked as well.
    EXPECT_EQ(menu_single_capture(&captures, flow.get(), &frame), nullptr);
    EXPECT_FALSE(std::filesystem::exists(menu));
    flow->transition_timer = 0;
    EXPECT_EQ(menu_single_capture(&captures, flow.get(), &frame), nullptr);
    ASSERT_TRUE(std::filesystem::exists(menu));
    // Deleting the file shows whether the next call writes it again, which its mere presence could
    // not.
    std::filesystem::remove(menu);
    EXPECT_EQ(menu_single_capture(&captures, flow.get(), &frame), nullptr);
    EXPECT_FALSE(std::filesystem::exists(menu));  // once per run

    // The character picture waits for page 5 and also for a confirmed character. A call that comes
    // too early does not use up its one chance, as the later call still writes the file.
    flow->page = 5;
    EXPECT_EQ(menu_single_capture(&captures, flow.get(), &frame), nullptr);
    EXPECT_FALSE(std::filesystem::exists(character));  // no character chosen yet
    flow->character_confirmed = 1;
    EXPECT_EQ(menu_single_capture(&captures, flow.get(), &frame), nullptr);
    EXPECT_TRUE(std::filesystem::exists(character));

    // A new record has its own marks, so both pictures are tried again although the first record
    // has finished with them. The paths lie below /dev/null and cannot be created, and the text
    // returned tells which of the two failed.
    menu_single_captures failing{"/dev/null/menu.ppm", "/dev/null/character.ppm", 0, 0};
    flow->page = 3;
    EXPECT_STREQ(menu_single_capture(&failing, flow.get(), &frame), "menu frame capture");
    flow->page = 5;
    EXPECT_STREQ(menu_single_capture(&failing, flow.get(), &frame), "character frame capture");
}

}  // namespace
