// The script host over hand-filled Time Trials and race sessions: the sandbox and its budgets
// (every way a script can fail, each with its exact stderr line while the race goes on), the hook
// order, the item chain, the race API's checks, the seeded random numbers and fresh states at
// every begin. A watchdog fails the whole program when anything hangs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mod_scripts/script_host.h"
#include "mod_scripts/script_strings.h"
#include "gp2d/gp_session.h"
#include "race2d/time_trial.h"

namespace {

// Ends the program when a test runs longer than ten seconds: a script that escapes its budget
// would otherwise hang the test run.
class watchdog_environment : public ::testing::Environment {
public:
    // Starts a thread that sleeps until the tests end or another test starts. If ten seconds pass
    // with neither, it ends the program. The thread holds the mutex except while it waits.
    void SetUp() override {
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            while (!stop_) {
                // The count is read anew on each round, so a test start that wakes the thread also
                // opens a new ten-second window.
                const uint64_t seen = progress_.load();
                // wait_for with a predicate returns the predicate's last value, so false means
                // that the time ran out, the stop flag is unset and the count has not moved.
                if (!wake_.wait_for(lock, std::chrono::seconds(10), [&] { return stop_ || progress_.load() != seen; })) {
                    std::fprintf(stderr, "watchdog: a script host test ran longer than 10 s\n");
                    // The main thread may be stuck inside a script, so there is nothing to join or
                    // unwind. _Exit ends the process without running destructors or exit handlers,
                    // which could block as well.
                    std::_Exit(1);
                }
            }
        });
    }
    void TearDown() override {
        {
            // Setting the flag under the mutex closes the gap between the thread's test of the
            // predicate and its sleep; otherwise the wake below could fall into that gap. The lock
            // is dropped before the wake so that the thread can take it.
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        // A std::thread that is still joinable when destroyed ends the program, so the join has to
        // happen here.
        thread_.join();
    }
    // Marks progress without taking the mutex. A wake that falls just before the thread sleeps is
    // lost, but the predicate is tested again at the timeout and sees the new count, so no false
    // alarm follows.
    static void tick() {
        progress_.fetch_add(1);
        wake_.notify_all();
    }

private:
    std::thread thread_;
    // Mutex, condition and counter are static so that tick can be called by the listener, which
    // has no pointer to the environment.
    static inline std::mutex mutex_;
    static inline std::condition_variable wake_;
    static inline std::atomic<uint64_t> progress_{0};
    // Read and written under mutex_, unlike the counter, which is atomic.
    bool stop_ = false;
};

// Ticks at the start of a test, which makes the ten seconds a limit for one test and not for the
// whole run.
class progress_listener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { watchdog_environment::tick(); }
};

// The initialiser of this constant runs before the tests do, which registers both objects without
// a main of this program's own. GoogleTest takes ownership of the two pointers and deletes them.
const bool watchdog_installed = [] {
    ::testing::AddGlobalTestEnvironment(new watchdog_environment);
    ::testing::UnitTest::GetInstance()->listeners().Append(new progress_listener);
    return true;
}();

// The text is a std::string because one case holds a zero byte. The id may be null; the host then
// prints "?" in its place.
struct script {
    const char* id;
    std::string text;
};

struct host_deleter {
    void operator()(orvane_script_host* host) const { orvane_script_host_free(host); }
};
using host_ptr = std::unique_ptr<orvane_script_host, host_deleter>;

// Builds the host from entries that only point into the given scripts. The result can be null, as
// with more than 32 scripts, so tests that expect a host check it or its active count.
host_ptr make_host(const std::vector<script>& scripts) {
    std::vector<orvane_script_entry> entries;
    for (const script& s : scripts)
        entries.push_back({s.id, reinterpret_cast<const uint8_t*>(s.text.data()), s.text.size()});
    return host_ptr(orvane_script_host_create(entries.data(), entries.size()));
}

// A Time Trial record with only the fields the scripts read filled in.
std::unique_ptr<orvane_recovered_time_trial> make_trial(uint16_t laps = 3) {
    // make_unique value-initialises the record, so plain fields that are not set below start at
    // zero.
    auto trial = std::make_unique<orvane_recovered_time_trial>();
    trial->runtime.session.phase = 1;
    trial->runtime.session.lap_count = laps;
    trial->mushrooms_remaining = 3;
    trial->driver.position.position_x_q16 = 0x00128000;   // 18.5
    trial->driver.position.position_y_q16 = -0x00048000;  // -4.5
    trial->driver.kart.speed_q16 = 0x00028000;            // 2.5
    return trial;
}

// A race session with eight karts, one local player, racing on lap 1 of 3.
std::unique_ptr<orvane_gp_race_session> make_session() {
    auto session = std::make_unique<orvane_gp_race_session>();
    session->runtime.session.phase = 2;
    session->runtime.session.lap_count = 3;
    session->roster.racer_count = 8;
    for (uint8_t k = 0; k < 8; ++k) {
        orvane_gp_racer& r = session->roster.racers[k];
        r.lap = 128;
        // Slots go up in twos with the place: kart index 2 has slot 4 and is read out as place 3.
        r.rank_slot = static_cast<uint16_t>(2 * k);
        r.character = k;
    }
    return session;
}

// Stands in for one tick of the race: it calls the hook with the host's own context, as code
// holding just the hooks would.
void tick(orvane_script_host* host) { host->hooks.after_tick(host->hooks.context); }

struct captured {
    std::string out;
    std::string err;
};

// Runs a callable and returns what it wrote to both streams. GoogleTest allows one capture per
// stream at a time, so a call must not be placed inside another. A fatal assertion in the callable
// would leave just the callable, not the test.
template <typename F>
captured capture(F&& run) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run();
    captured c;
    c.out = testing::internal::GetCapturedStdout();
    c.err = testing::internal::GetCapturedStderr();
    return c;
}

// The size is tested first because the subtraction would wrap around for a text shorter than the
// ending.
bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// ---- The sandbox ----

TEST(ScriptSandbox, FailingScriptsAreDisabledWithTheirLineWhileTheRaceGoesOn) {
    // Each case is one faulty script and the single line it must leave. A pcall or an xpcall
    // handler does not get a script past its budget: the rows with them end like the bare loop.
    // Work inside one library call, such as a copy of 1 << 62 empty strings, is charged as well,
    // although it makes no result worth mentioning.
    const struct {
        const char* name;
        std::string text;
        // False means that the chunk itself fails, while the host is created; true means that the
        // fault lies in on_tick and shows at the first tick.
        bool loads;        // passes its test-load
        const char* line;  // stderr line, with %s for the suffix
    } cases[] = {
        {"loop in the chunk", "while true do end", false, "mod probe: load: instruction budget exceeded; script disabled%s\n"},
        {"loop in on_tick", "function on_tick() while true do end end", true,
         "mod probe: on_tick: instruction budget exceeded; script disabled%s\n"},
        {"loop inside pcall", "function on_tick() for i = 1, 3 do pcall(function() while true do end end) end end", true,
         "mod probe: on_tick: instruction budget exceeded; script disabled%s\n"},
        {"loop in a finaliser",
         "function on_tick() setmetatable({}, {__gc = function() while true do end end}) end", true,
         "mod probe: on_tick: probe:1: metatables with __gc are not allowed; script disabled%s\n"},
        {"loop in an xpcall handler",
         "function on_tick() xpcall(function() while true do end end, function(e) while true do end end) end", true,
         "mod probe: on_tick: instruction budget exceeded; script disabled%s\n"},
        // Work inside library functions counts against the same budget.
        {"pattern search in the chunk", "local s = string.find(string.rep('a', 200000), '.-.-.-.-b')", false,
         "mod probe: load: instruction budget exceeded; script disabled%s\n"},
        {"pattern search in on_tick", "function on_tick() string.find(string.rep('a', 2000), '.-.-.-.-b') end", true,
         "mod probe: on_tick: instruction budget exceeded; script disabled%s\n"},
        {"pattern searches inside pcall",
         "function on_tick() for i = 1, 3 do pcall(string.gsub, string.rep('a', 2000), '.-.-.-b', '') end end", true,
         "mod probe: on_tick: instruction budget exceeded; script disabled%s\n"},
        {"empty copies in on_tick", "function on_tick() string.rep('', 1 << 62) end", true,
         "mod probe: on_tick: instruction budget exceeded; script disabled%s\n"},
        {"a long move in on_tick", "function on_tick() table.move({}, 1, 1 << 50, 1) end", true,
         "mod probe: on_tick: instruction budget exceeded; script disabled%s\n"},
        {"a shift over a length set by a metamethod",
         "function on_tick() table.remove(setmetatable({}, {__len = function() return 1 << 50 end}), 1) end", true,
         "mod probe: on_tick: instruction budget exceeded; script disabled%s\n"},

        {"joined copies in on_tick",
         "function on_tick() local s = string.rep('a', 1 << 20) while true do local t = s .. 'x' end end", true,
         "mod probe: on_tick: instruction budget exceeded; script disabled%s\n"},
        // Making 4 MiB costs more than one hook's budget: the load's reaches the cap.
        {"5 MiB of strings", "local k = string.rep('x', 65536) local t = {} for i = 1, 80 do t[i] = k .. i end", false,
         "mod probe: load: not enough memory; script disabled%s\n"},
        {"bytecode chunk", std::string("\x1bLua\x54\x00", 6), false,
         "mod probe: load: attempt to load a binary chunk (mode is 't'); script disabled%s\n"},
        {"race API in the chunk", "race.kart(1)", false,
         "mod probe: load: probe:1: race API is only available inside hooks; script disabled%s\n"},
        {"runtime error", "function on_tick() local t = nil; return t.x end", true,
         "mod probe: on_tick: probe:1: attempt to index a nil value (local 't'); script disabled%s\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host_ptr host;
        // The second script does nothing wrong. It is there to show that a failure next to it
        // leaves it running.
        captured created = capture([&] { host = make_host({{"probe", c.text}, {"witness", "function on_tick() end"}}); });
        ASSERT_NE(host, nullptr);
        char expected[256];
        // A failed test-load still gives a host: one script remains active, the failed one can be
        // asked for by id, and the line ends without a suffix. There is no hook to run, so the
        // case is done.
        if (!c.loads) {
            std::snprintf(expected, sizeof expected, c.line, "");
            EXPECT_EQ(created.err, expected);
            EXPECT_EQ(orvane_script_host_active_count(host.get()), 1u);
            EXPECT_STREQ(orvane_script_host_failed_id(host.get()), "probe");
            continue;
        }
        EXPECT_EQ(created.err, "");
        EXPECT_EQ(orvane_script_host_active_count(host.get()), 2u);
        // Null here: loading runs the chunk but not on_tick, so the fault has not shown yet.
        EXPECT_EQ(orvane_script_host_failed_id(host.get()), nullptr);
        auto trial = make_trial();
        ASSERT_EQ(orvane_script_host_begin_time_trial(host.get(), trial.get(), 1), 1);
        // The begin call stores the host's hooks in the record, which is how a race finds them.
        ASSERT_EQ(trial->script_hooks, &host->hooks);
        EXPECT_EQ(orvane_script_host_live_count(host.get()), 2u);
        captured raced = capture([&] { tick(host.get()); });
        // A failure in a hook lasts for the race, hence the other suffix.
        std::snprintf(expected, sizeof expected, c.line, " for this race");
        EXPECT_EQ(raced.err, expected);
        // The race goes on with the other script.
        EXPECT_EQ(orvane_script_host_live_count(host.get()), 1u);
        // Two more ticks must be silent: the failed script is not called again, so its line is not
        // repeated.
        captured later = capture([&] { tick(host.get()); tick(host.get()); });
        EXPECT_EQ(later.err, "");
        // One tick with the failure and two after it: the host's count goes on whatever happens to
        // a script.
        EXPECT_EQ(host->tick_count, 3u);
        // The trial was declared after the host and is destroyed before it, so the host lets go of
        // the record first.
        orvane_script_host_end_race(host.get());
    }
}

// print holds one converted value at a time whatever the number of its arguments; what a script
// prints is bounded per call and per race, each bound said once on stderr while the script goes
// on; and the bytes it converts still cost their work, so a print loop ends with the budget.
TEST(ScriptSandbox, PrintStaysWithinTheStackAndItsBounds) {
    {
        host_ptr host;
        // The table holds 3000 numbers, so unpacking to 70000 gives nil for the rest. The select
        // call before it puts 40000 values on the stack without printing them. The print then has
        // far more arguments than it can show.
        captured c = capture([&] {
            host = make_host({{"probe",
                               "local t = {} for i = 1, 3000 do t[i] = i end\n"
                               "local n = select('#', table.unpack(t, 1, 40000))\n"
                               "print(table.unpack(t, 1, 70000))"}});
        });
        ASSERT_EQ(orvane_script_host_active_count(host.get()), 1u);
        // The limit covers the whole line: the "[probe] " prefix and the closing newline are part
        // of the 4096 bytes.
        EXPECT_EQ(c.out.size(), ORVANE_SCRIPT_PRINT_CALL_BYTES);
        EXPECT_EQ(c.out.rfind("[probe] 1 2 3 4 5 6 7 8 9 10 11", 0), 0u);
        EXPECT_EQ(c.out.back(), '\n');
        EXPECT_EQ(c.err, "mod probe: print: more than 4096 bytes in one call; the rest is not shown\n");
    }
    {
        // 1,008 bytes a tick: 65 whole lines, the 66th cut, then nothing for the rest of the race.
        host_ptr host = make_host({{"probe", "function on_tick() print(string.rep('y', 999)) end"}});
        auto trial = make_trial();
        // The second race runs over the same host and gives the same output and the same single
        // line, so the bound and its notice start anew at a begin. The first race need not be
        // ended before the next one begins.
        for (int race = 0; race < 2; ++race) {
            ASSERT_EQ(orvane_script_host_begin_time_trial(host.get(), trial.get(), 1), 1);
            captured c = capture([&] {
                for (int t = 0; t < 100; ++t) tick(host.get());
            });
            // 65 whole lines are 65 x 1,008 = 65,520 bytes, which leaves 16 for the cut line, its
            // newline included.
            EXPECT_EQ(c.out.size(), ORVANE_SCRIPT_PRINT_RACE_BYTES);
            EXPECT_EQ(c.out.back(), '\n');
            EXPECT_EQ(c.err, "mod probe: print: more than 65536 bytes this race; the rest is not shown\n");
            EXPECT_EQ(orvane_script_host_live_count(host.get()), 1u);
        }
        orvane_script_host_end_race(host.get());
    }
    {
        // 4096 letters plus the prefix and the newline are 4105 bytes, just over the bound of one
        // call, so the notice comes at the first print. The loop has no end of its own; the budget
        // has to stop it.
        const char* text = "function on_tick() local s = string.rep('a', 4096) while true do print(s) end end";
        host_ptr host = make_host({{"probe", text}});
        auto trial = make_trial();
        ASSERT_EQ(orvane_script_host_begin_time_trial(host.get(), trial.get(), 1), 1);
        captured raced = capture([&] { tick(host.get()); });
        EXPECT_EQ(raced.err,
                  "mod probe: print: more than 4096 bytes in one call; the rest is not shown\n"
                  "mod probe: on_tick: instruction budget exceeded; script disabled for this race\n");
        // One call's worth of output: the budget runs out before a second line gets out.
        EXPECT_EQ(raced.out.size(), ORVANE_SCRIPT_PRINT_CALL_BYTES);
        orvane_script_host_end_race(host.get());
    }
}

// A hook that fills the state to its cap (a little each tick: making 4 MiB costs more than one
// call's budget) leaves the host's own next call without memory: the kart table for on_lap
// cannot be built, and the script goes with its line.
TEST(ScriptSandbox, HostCallsOutOfMemoryDisableTheScript) {
    // The script fills its memory with a chain of strings, where next keeps the older ones
    // reachable. pcall turns a refused request into false, and the size is halved: 65536, 32768,
    // down to 1 and then 0, when it prints "full". At most four attempts are made per tick to stay
    // within the budget. make joins pieces of 4096, 64 and 1, so 100 is one piece of 64 and 36
    // single letters. keep holds the hook names, and Lua shares equal short strings, so naming a
    // hook needs no new memory.
    const std::string text =
        "keep = {'on_race_start', 'on_lap', 'on_item_use', 'on_finish', 'on_race_end', 'on_tick'}\n"
        "hog = nil\n"
        "size = 65536\n"
        "x64, x4096 = ('x'):rep(64), ('x'):rep(4096)\n"
        "function make(size)\n"
        "  return {next = hog, s = x4096:rep(size // 4096) .. x64:rep(size % 4096 // 64) .. ('x'):rep(size % 64)}\n"
        "end\n"
        "function on_tick()\n"
        "  for n = 1, 4 do\n"
        "    if size == 0 then return end\n"
        "    local ok, node = pcall(make, size)\n"
        "    if ok then hog = node else size = size // 2 end\n"
        "    if size == 0 then print('full') end\n"
        "  end\n"
        "end\n"
        "function on_lap() print('lap') end\n";
    host_ptr host = make_host({{"probe", text}});
    ASSERT_EQ(orvane_script_host_active_count(host.get()), 1u);
    auto trial = make_trial();
    orvane_script_host_begin_time_trial(host.get(), trial.get(), 1);
    // Racing with no lap completed: on_lap is not called while the memory fills.
    trial->runtime.session.phase = 2;
    captured filled;
    // Ends at the first output. The bound of 400 ticks keeps a script that does not get there from
    // looping on, and the check after it then fails.
    for (int n = 0; n < 400 && filled.out.empty(); ++n) filled = capture([&] { tick(host.get()); });
    ASSERT_EQ(filled.out, "[probe] full\n");
    ASSERT_EQ(filled.err, "");
    // One more lap makes the host call on_lap, which needs a new kart table. The empty output
    // below shows that the script's own function was not reached.
    trial->runtime.session.laps_completed = 1;
    captured c = capture([&] { tick(host.get()); });
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err, "mod probe: on_lap: not enough memory; script disabled for this race\n");
    // An out-of-memory error in the host's part of the call is not caught by a pcall of the
    // script, so it ends the script for this race.
    EXPECT_EQ(orvane_script_host_live_count(host.get()), 0u);
}

TEST(ScriptSandbox, TheRemovedLibrariesAreAbsentAndPrintWorksWhileLoading) {
    // Dotted names are read through their tables, so these rows also need math and string
    // themselves to be there: otherwise the chunk would fail instead of printing false.
    const char* absent[] = {"load", "loadfile", "dofile", "require", "collectgarbage", "warn",
                            "io", "os", "package", "debug", "coroutine", "utf8",
                            "math.random", "math.randomseed", "string.dump"};
    for (const char* name : absent) {
        SCOPED_TRACE(name);
        // The comparison is an argument of print, so the answer is printed while the script loads
        // and no race is needed.
        const std::string text = std::string("print('present', ") + name + " ~= nil)";
        host_ptr host;
        captured c = capture([&] { host = make_host({{"probe", text}}); });
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(c.out, "[probe] present false\n");
        EXPECT_EQ(c.err, "");
    }
    // print converts with the library's rules, __tostring included.
    host_ptr host;
    captured c = capture([&] {
        host = make_host({{nullptr, "print(1, 2.5, nil, true, setmetatable({}, {__tostring = function() return 'T' end}))"}});
    });
    // A null id is shown as "?", and the arguments are joined by spaces where plain Lua writes
    // tabs.
    EXPECT_EQ(c.out, "[?] 1 2.5 nil true T\n");
}

// What a script prints and its error text reach the terminal with their control bytes escaped:
// a script cannot clear the screen, colour the log or break a line.
TEST(ScriptSandbox, PrintedAndErrorTextIsEscaped) {
    host_ptr host;
    captured c = capture([&] {
        // The doubled backslashes leave the escapes to Lua, which makes the real control bytes:
        // \27 is escape, \0 a zero byte.
        host = make_host({{"probe", "print('\\27[2J', 'two\\nlines', 'a\\0b', 'tab\\tend') error('\\27[31mred\\r')"}});
    });
    // Bytes with a usual short form are shown as \n, \t or \r, others as \x and two hex digits.
    // The zero byte does not end the text: the b after it is still shown.
    EXPECT_EQ(c.out, "[probe] \\x1B[2J two\\nlines a\\x00b tab\\tend\n");
    EXPECT_EQ(c.err, "mod probe: load: probe:1: \\x1B[31mred\\r; script disabled\n");
    // A long error text is cut to a line of its own size.
    c = capture([&] { host = make_host({{"probe", "error(('x'):rep(100000))"}}); });
    // The 64 bytes leave room for the words around the error text: the script's id and hook in
    // front, the ending after it.
    EXPECT_LT(c.err.size(), ORVANE_SCRIPT_REPORT_BYTES + 64);
    // The cut falls on the error text, not on the line: the ending is still whole.
    EXPECT_TRUE(ends_with(c.err, "xxx; script disabled\n")) << c.err.substr(0, 80);
}

TEST(ScriptSandbox, AnErrorValueWithoutTextIsLetGoAndNoMetamethodRunsForIt) {
    // Both values are tables, which have no text of their own. The second would loop for ever in
    // __tostring, so if the host asked it for a text, the budget would run out and leave a line.
    const char* scripts[] = {
        "function on_tick() error({}) end",
        "function on_tick() error(setmetatable({}, {__tostring = function() while true do end end})) end",
    };
    for (const char* text : scripts) {
        SCOPED_TRACE(text);
        host_ptr host = make_host({{"probe", text}});
        auto trial = make_trial();
        orvane_script_host_begin_time_trial(host.get(), trial.get(), 1);
        captured c = capture([&] { tick(host.get()); tick(host.get()); });
        EXPECT_EQ(c.err, "");
        // An error without a text is let pass: no line, and the script is still live after two
        // ticks.
        EXPECT_EQ(orvane_script_host_live_count(host.get()), 1u);
    }
}

// Calls within their budget print what Debian's lua5.4 prints for the same chunk (its tabs as
// the host's spaces): back-references, xpcall's handler errors, table.move, numbers read from
// strings by arithmetic, the libraries and a for loop, and sort's own order.
TEST(ScriptSandbox, ScriptsWithinTheirBudgetSeeWhatLuaGives) {
    // Some results name the chunk's own lines, such as "probe:5:" and "probe:14:", so a statement
    // added in the middle shifts them; add new ones at the end. In the first one %1 refers back to
    // a position capture, which holds no text, so nothing matches and find gives nil. In the two
    // table.move lines that succeed, source and target overlap.
    const char* text =
        "print(string.find((\"a\"):rep(2047), \"()a%1\"))\n"
        "print(string.find(\"aXa\", \"(a)X%1\"))\n"
        "print(xpcall(error, function(m) error(\"h\") end, \"x\"))\n"
        "local n = 0\n"
        "print(xpcall(error, function(m) n = n + 1 if n == 1 then error(\"again\") end return \"got \" .. m end, \"x\"))\n"
        "print(xpcall(error, function(m) return m, 2 end, \"x\"))\n"
        "print(xpcall(function(a, b) return a + b, \"ok\" end, print, 2, 3))\n"
        "print(select(\"#\", xpcall(error, function() end)))\n"
        "print(pcall(table.move, setmetatable({}, {__index = function(t, i) error(\"stop at \" .. i) end}), 1, 1e15, 1))\n"
        "print(table.concat(table.move({1, 2, 3, 4, 5}, 2, 4, 1), \",\"))\n"
        "print(table.concat(table.move({1, 2, 3, 4, 5}, 1, 3, 3), \",\"))\n"
        "print(pcall(table.move, {}, 1, 2))\n"
        "print(\"10\" + 1, \"0x10\" * 2, -\"2\", \"3\" // 2, 2 ^ \"2\", \"7\" % \"4\")\n"
        "print(pcall(function() return \"abc\" + 1 end))\n"
        "print(tonumber(\"  12  \"), tonumber(\"1e2\"), tonumber(\"z\", 36), tonumber(\"10\", \"16\"))\n"
        "print(math.floor(\"3.7\"), math.abs(\"-3\"), math.max(\"2\"), math.tointeger(\"8\"))\n"
        "print(string.format(\"%5.2f|%d|%.3e|%g\", \"3.14159\", \"42\", 12345.678, \"0.1\"))\n"
        "print(string.rep(\"ab\", \"3\", \"-\"), (\"x\"):sub(\"2\"), select(\"2\", \"a\", \"b\"))\n"
        "local r = {} for i = \"1\", 2 do r[#r + 1] = i end print(table.unpack(r))\n"
        "local t = {\"b\", \"a\", \"c\"} table.sort(t) print(table.concat(t))\n"
        "print(pcall(table.sort, {1, \"x\"}))\n"
        "print(1, nil, 2.5, true, \"s\")\n";
    // One line per print call of the chunk, in order. Three look odd but are Lua's own: a loop
    // that starts from the string "1" runs over floats (1.0 2.0), sub(2) of a one-letter string is
    // empty and leaves two spaces before the b, and a handler that returns nothing still counts as
    // two results, false and nil.
    const char* expected =
        "[probe] nil\n"
        "[probe] 1 3 a\n"
        "[probe] false error in error handling\n"
        "[probe] false got probe:5: again\n"
        "[probe] false x\n"
        "[probe] true 5 ok\n"
        "[probe] 2\n"
        "[probe] false probe:9: stop at 1\n"
        "[probe] 2,3,4,4,5\n"
        "[probe] 1,2,1,2,3\n"
        "[probe] false bad argument #4 to 'table.move' (number expected, got no value)\n"
        "[probe] 11 32 -2 1 4.0 3\n"
        "[probe] false probe:14: attempt to add a 'string' with a 'number'\n"
        "[probe] 12 100.0 35 16\n"
        "[probe] 3 3.0 2 8\n"
        "[probe]  3.14|42|1.235e+04|0.1\n"
        "[probe] ab-ab-ab  b\n"
        "[probe] 1.0 2.0\n"
        "[probe] abc\n"
        "[probe] false attempt to compare string with number\n"
        "[probe] 1 nil 2.5 true s\n";
    host_ptr host;
    captured c = capture([&] { host = make_host({{"probe", text}}); });
    EXPECT_EQ(c.out, expected);
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(orvane_script_host_active_count(host.get()), 1u);
}

// A handler written in Lua stands where Lua puts it, at the load and in a hook: its own errors
// nest as deep as in plain Lua before "error in error handling" (a frame of the host's between
// the error and the handler halved that depth), and its error levels count the same frames.
// The lines are Debian's lua5.4 for the same chunk.
TEST(ScriptSandbox, XpcallHandlersStandWhereLuaPutsThem) {
    // The first handler raises again 149 times and returns on call 150, so the errors must nest
    // that deep. The others raise with levels, counted from the handler: level 2 is the function
    // that failed, level 3 its caller. An extra frame between them would move the reported
    // position or remove it.
    const char* run =
        "function run()\n"
        "  local k = 0\n"
        "  print(xpcall(function() local t = nil return t.x end,\n"
        "               function(m) k = k + 1 if k < 150 then error(m, 0) end return 'gave up after ' .. k end))\n"
        "  local function h(m) k = k + 1 if k == 1 then error('L2', 2) end return 'got ' .. m end\n"
        "  k = 0\n"
        "  print(xpcall(function() local t = nil return t.x end, h))\n"
        "  k = 0\n"
        "  print(xpcall(error, h, 'e'))\n"
        "  local function inner() error('deep') end\n"
        "  local function outer() inner() end\n"
        "  k = 0\n"
        "  print(xpcall(outer, function(m) k = k + 1 if k == 1 then error('L3', 3) end return 'got ' .. m end))\n"
        "  print(xpcall(error, function(m) error(m, 0) end, 'always'))\n"
        "  print(xpcall(error, string.rep, 'x'))\n"
        "end\n";
    const char* expected =
        "[probe] false gave up after 150\n"
        "[probe] false got probe:7: L2\n"
        "[probe] false got L2\n"
        "[probe] false got probe:10: L3\n"
        "[probe] false error in error handling\n"
        "[probe] false error in error handling\n";
    {
        host_ptr host;
        captured c = capture([&] { host = make_host({{"probe", std::string(run) + "run()\n"}}); });
        EXPECT_EQ(c.out, expected);
        EXPECT_EQ(c.err, "");
    }
    // The same function runs again from on_tick, where the host calls it in another way than the
    // chunk. The expected output is the same text.
    host_ptr host = make_host({{"probe", std::string(run) + "function on_tick() run() end\n"}});
    auto trial = make_trial();
    ASSERT_EQ(orvane_script_host_begin_time_trial(host.get(), trial.get(), 1), 1);
    captured c = capture([&] { tick(host.get()); });
    EXPECT_EQ(c.out, expected);
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(orvane_script_host_live_count(host.get()), 1u);
    orvane_script_host_end_race(host.get());
}

// Work that Lua does inside one instruction or one library call in proportion to a string's
// length or a chain's depth, and charged work that was cheap for its cost: each script goes with
// the budget's line (never the time bound's), at its load and in a race hook, while the other
// script and the race go on. (The watchdog fails the run if any of them holds a call for seconds.)
TEST(ScriptSandbox, WorkInsideOneInstructionOrCallEndsWithTheBudget) {
    // 100 kB of digits and another of the same length; 10 kB of zero bytes and a copy one byte
    // longer.
    const std::string digits = "local k = ('1'):rep(1000) z = k:rep(100) z2 = k:rep(99) .. ('2'):rep(1000)\n";
    // Lua compares strings in pieces that end at zero bytes, so these two take about 10,000 steps
    // before the last byte decides.
    const std::string zeros = "local o = ('\\0'):rep(1000) zeros = o:rep(10) zeros2 = zeros .. 'x'\n";
    // Two 100 kB strings of the same bytes (and the same hash), one a table's key.
    const std::string same = "local k = ('x'):rep(1000) z = k:rep(100) z2 = k:rep(100) keyed = {[z] = 1}\n";
    // 40 zero bytes and another string as long that differs in its last byte.
    const std::string short_zeros = "shorts = ('\\0'):rep(40) shorts2 = ('\\0'):rep(39) .. '\\1'\n";
    // 60 tables each reading (and writing) through the next one's metatable; and a metatable
    // whose __index is its own table, a loop Lua follows to its limit before it raises.
    const std::string chain =
        "top = {} local cur = top for i = 1, 60 do local n = {} setmetatable(cur, {__index = n, __newindex = n}) cur = n end\n"
        "loop = {} setmetatable(loop, {}) getmetatable(loop).__index = loop\n";
    // The table below holds references to its setups, so the empty one needs a named string too.
    const std::string none;
    // The setup runs once when the chunk loads; the body is the costly work and is repeated around
    // it. The 100,000 rounds in many bodies make work that looks cheap for one instruction add up,
    // so a cost that is charged too low shows as a wrong line or a hang.
    const struct {
        const std::string& setup;
        const char* body;
    } bodies[] = {
        {same, "local b = false for i = 1, 100000 do b = z == z2 end"},
        {same, "local b = false for i = 1, 100000 do b = rawequal(z, z2) end"},
        {same, "local v for i = 1, 100000 do v = keyed[z2] end"},
        {same, "for i = 1, 100000 do keyed[z2] = i end"},
        {same, "local b = false for i = 1, 100000 do b = z <= z2 end"},
        {short_zeros, "local b = false for i = 1, 100000 do b = shorts < shorts2 end"},
        {chain, "local v for i = 1, 100000 do v = top.missing end"},
        {chain, "for i = 1, 100000 do top.missing = nil end"},
        {chain, "for i = 1, 100000 do pcall(function() return loop.missing end) end"},
        {none, "local top = {} local cur = top for i = 1, 1990 do local n = {} setmetatable(cur, {__index = n}) cur = n end "
               "local v for i = 1, 400 do v = top.missing end"},
        {none, "local m = {} local t = setmetatable({}, m) local top = t for i = 1, 1990 do local n = setmetatable({}, {}) "
               "getmetatable(t).__index = n t = n end local v for i = 1, 400 do v = top.missing end"},
        {none, "local s = ('1'):rep(1000):rep(1900) local n = s + 1"},
        {digits, "local n = z + 1"},
        {digits, "local n = 0 for i = 1, 1000 do n = n + (z * 0) end"},
        {digits, "local n = tonumber(z)"},
        {digits, "local n = math.floor(z)"},
        {digits, "local ok = pcall(math.floor, z .. 'x')"},
        {digits, "for r = 1, 1000 do for i = z, 0 do end end"},
        {digits, "local ok = pcall(string.format, '%d', z)"},
        {digits, "local ok = pcall(string.sub, 'x', z)"},
        {digits, "local ok = pcall(select, z, 1)"},
        {digits, "local b = false for i = 1, 100000 do b = z == z2 end"},
        {digits, "local b = false for i = 1, 100000 do b = z < z2 end"},
        {zeros, "local b = false for i = 1, 100000 do b = zeros < zeros2 end"},
        {zeros, "local b = false for i = 1, 100000 do b = zeros <= zeros2 end"},
        {zeros, "local t = {} for i = 1, 200 do t[i] = i % 2 == 0 and zeros or zeros2 end table.sort(t)"},
        {zeros, "for i = 1, 100000 do string.format('%.99f', 1e308) end"},
        {zeros, "for i = 1, 100000 do string.format('%99.99f', -1.7976931348623157e308) end"},
        {zeros, "for i = 1, 100000 do string.format('%q', zeros) end"},
        {zeros, "local s = ('').rep('', 1 << 40)"},
        {zeros, "for i = 1, 100000 do local s = ('x'):rep(1000000) end"},
        {zeros, "local s = table.concat(setmetatable({}, {__index = table.concat}), '', 1, 1 << 40)"},
        {zeros, "local s = table.concat(setmetatable({}, {__index = rawlen}), '', 1, 1 << 40)"},
        {none, "local t = {} for i = 1, 20000 do t[i] = i + 0.5 end local s = table.concat(t, ',')"},
        {zeros, "table.move(setmetatable({}, {__index = rawlen}), 1, 1 << 40, 1, {})"},
        {zeros, "for i = 1, 100000 do local s = zeros:upper() end"},
        {digits, "while true do print(z) end"},
        // Numbers written as text inside one instruction, long value lists moved by one, and the
        // collections Lua runs when a request is refused.
        {none, "for i = 1, 100000 do local s = tostring(1.2345678901234567e308) end"},
        {none, "local x = 1.5 for i = 1, 100000 do local s = x .. x .. x .. x .. x .. x .. x .. x end"},
        {none, "local t = {} for i = 1, 20000 do t[i] = i end local function f(...) return ... end "
               "for i = 1, 100000 do local n = select('#', f(f(table.unpack(t)))) end"},
        {none, "local keep = {} for i = 1, 20000 do keep[i] = {} end for i = 1, 100000 do pcall(string.rep, 'x', 1 << 22) end"},
    };
    for (const auto& c : bodies) {
        const std::string& setup = c.setup;
        const char* body = c.body;
        SCOPED_TRACE(body);
        {
            host_ptr host;
            // The load's budget is ten hooks' worth: a thousand rounds of the same work.
            captured loaded =
                capture([&] { host = make_host({{"probe", setup + "for round = 1, 1000 do " + body + " end"}}); });
            // The ending is compared, not the whole output, because a body that prints too much
            // leaves its print notice in front of this line.
            EXPECT_TRUE(ends_with(loaded.err, "mod probe: load: instruction budget exceeded; script disabled\n"))
                << loaded.err;
            EXPECT_EQ(orvane_script_host_active_count(host.get()), 0u);
            // A stop by time would depend on how fast the machine is; the budget gives the same
            // result everywhere.
            EXPECT_EQ(loaded.err.find("time bound"), std::string::npos) << loaded.err;
        }
        // A hook's budget is a tenth of the load's: a hundred rounds.
        host_ptr host = make_host({{"probe", setup + "function on_tick() for round = 1, 100 do " + body + " end end"},
                                   {"witness", "function on_tick(r) if r.tick == 2 then print('still', r.tick) end end"}});
        // The setup alone fits the load's budget, since the body is inside on_tick now. Two active
        // scripts prove this before the race begins.
        ASSERT_EQ(orvane_script_host_active_count(host.get()), 2u);
        auto trial = make_trial();
        ASSERT_EQ(orvane_script_host_begin_time_trial(host.get(), trial.get(), 1), 1);
        // The first tick spends the budget and ends the probe. The second is there for the other
        // script, which prints at tick 2 and so proves that it was still called.
        captured raced = capture([&] { tick(host.get()); tick(host.get()); });
        EXPECT_TRUE(ends_with(raced.err, "mod probe: on_tick: instruction budget exceeded; script disabled for this race\n"))
            << raced.err;
        EXPECT_EQ(raced.err.find("time bound"), std::string::npos) << raced.err;
        EXPECT_NE(raced.out.find("[witness] still 2\n"), std::string::npos);
        EXPECT_EQ(orvane_script_host_live_count(host.get()), 1u);
        // Slot 0 is the probe's. Its memory count must stay within the cap however the script was
        // stopped.
        EXPECT_LE(host->slots[0].allocated, ORVANE_SCRIPT_MEMORY_CAP);
        orvane_script_host_end_race(host.get());
    }
}

// Nothing of the process reaches a script: tostring shows a number counted per state, '%p' is
// refused, and the order pairs walks over string, table and function keys is the same in every
// state, whichever slot (and so arena) the state has and however much the process did before.
TEST(ScriptSandbox, NothingOfTheProcessReachesAScript) {
    // Objects are numbered in the order in which they are first shown: the table is 1, the
    // function 2, the table again 1 and the named one 3. The last line joins the order in which
    // pairs visits 64 string keys and then 32 tables and 32 functions, which would change if
    // addresses took part in the hashing.
    const std::string probe =
        "local t, f = {}, function() end\n"
        "print(tostring(t), tostring(f), tostring(t), tostring(setmetatable({}, {__name = 'Kart'})))\n"
        "print(pcall(string.format, '%p', t))\n"
        "local keys = {} for i = 1, 64 do keys['key' .. i] = i end\n"
        "local set = {} for i = 1, 32 do set[{}] = i set[function() return i end] = -i end\n"
        "local order = {} for _, v in pairs(keys) do order[#order + 1] = v end\n"
        "for _, v in pairs(set) do order[#order + 1] = v end\n"
        "print(table.concat(order, ','))\n";
    // The host is freed inside the callable; the script prints while it loads, so nothing else is
    // needed from it.
    captured first = capture([&] { make_host({{"probe", probe}}); });
    ASSERT_EQ(first.err, "");
    // Compares up to and including the first newline, since the lines after it are checked in
    // other ways.
    EXPECT_EQ(first.out.substr(0, first.out.find('\n') + 1),
              "[probe] table: 0x00000001 function: 0x00000002 table: 0x00000001 Kart: 0x00000003\n");
    EXPECT_NE(first.out.find("[probe] false invalid conversion '%p' to 'format' (addresses are not shown)\n"),
              std::string::npos);
    // Another host, with the probe in another slot after a script that made garbage of its own.
    captured second = capture([&] {
        make_host({{"busy", "local t = {} for i = 1, 5000 do t[i] = {i} end"}, {"probe", probe}});
    });
    // The whole output is compared, with the walking order in it, although the probe now has the
    // second slot.
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(second.err, "");
}

// Data a script holds costs nothing: hooks that hold a metatable, a 50 kB text or 2,000 objects
// with metatables of their own run their loops as plain Lua does, and so does a hook of about
// 2.5 ms of lua5.4's pattern work (the printed results are lua5.4's).
TEST(ScriptSandbox, HeldDataCostsNothingAndOrdinaryHooksRunWhole) {
    // Each setup leaves something large or unusual in a local that on_tick holds, and the body is
    // an ordinary loop. The sums can be checked: 2000 x 50000 = 100000000, and 1 to 2000 add up to
    // 2001000. In the last one the sentence has 35 letters and 4 times an o, so four copies give
    // 140 + 16 = 156 a round, and 280 rounds 43680.
    const struct {
        const char* setup;
        const char* body;
        const char* printed;
    } cases[] = {
        {"local obj = setmetatable({}, {__index = {}})", "local o = obj for i = 1, 70000 do end print('done')",
         "[probe] done\n"},
        {"local text = ('x'):rep(50000)", "local n = 0 for i = 1, 2000 do n = n + #text end print(n)",
         "[probe] 100000000\n"},
        {"local objs = {} for i = 1, 2000 do objs[i] = setmetatable({}, {__index = {v = i}}) end",
         "local s = 0 for i = 1, 2000 do s = s + objs[i].v end print(s)", "[probe] 2001000\n"},
        {"local words = ('the quick brown fox jumps over the lazy dog '):rep(4)",
         "local total = 0 for round = 1, 280 do for w in words:gmatch('%a+') do total = total + #w end "
         "local u, k = words:gsub('o', '0') total = total + k end print(total)",
         "[probe] 43680\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        host_ptr host = make_host({{"probe", std::string(c.setup) + "\nfunction on_tick() " + c.body + " end\n"}});
        ASSERT_EQ(orvane_script_host_active_count(host.get()), 1u);
        auto trial = make_trial();
        ASSERT_EQ(orvane_script_host_begin_time_trial(host.get(), trial.get(), 1), 1);
        captured raced = capture([&] { tick(host.get()); tick(host.get()); });
        // The output appears twice because the second tick has a whole budget of its own; work
        // left over from the first is not charged to it.
        EXPECT_EQ(raced.out, std::string(c.printed) + c.printed);
        EXPECT_EQ(raced.err, "");
        EXPECT_EQ(orvane_script_host_live_count(host.get()), 1u);
        orvane_script_host_end_race(host.get());
    }
}

// ---- Hosts and bindings ----

TEST(ScriptHost, CreationLimitsAndBindingRefusals) {
    // 33 scripts are one more than a host takes, and the answer is null, not a host with 32. They
    // share one id, which creation accepts.
    std::vector<script> many(33, script{"m", "x = 1"});
    EXPECT_EQ(make_host(many), nullptr);
    many.pop_back();
    host_ptr full = make_host(many);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(orvane_script_host_active_count(full.get()), 32u);
    // A null list with a count of 1 is refused, while the empty list below, with a count of 0,
    // gives a host.
    EXPECT_EQ(orvane_script_host_create(nullptr, 1), nullptr);

    host_ptr empty = make_host({});
    ASSERT_NE(empty, nullptr);
    auto trial = make_trial();
    // The pointer is set by hand so that the next lines can show it being cleared. A host without
    // scripts begins with success but binds nothing, and the race then makes no hook calls.
    trial->script_hooks = &empty->hooks;
    EXPECT_EQ(orvane_script_host_begin_time_trial(empty.get(), trial.get(), 1), 1);
    EXPECT_EQ(trial->script_hooks, nullptr);
    EXPECT_EQ(orvane_script_host_begin_time_trial(empty.get(), nullptr, 1), 0);

    auto session = make_session();
    // Modes 3 and 5 are refused for a race session; other tests here begin sessions with 0 and 4.
    for (uint32_t mode : {3u, 5u}) EXPECT_EQ(orvane_script_host_begin_race(full.get(), session.get(), mode, 1, 0), 0);
    EXPECT_EQ(orvane_script_host_begin_race(full.get(), nullptr, 0, 1, 0), 0);
    // No host at all counts as success: the race runs without scripts and its hook pointer is
    // null.
    EXPECT_EQ(orvane_script_host_begin_race(nullptr, session.get(), 4, 1, 0), 1);
    EXPECT_EQ(session->script_hooks, nullptr);
    EXPECT_EQ(orvane_script_host_active_count(nullptr), 0u);
    EXPECT_EQ(orvane_script_host_message(nullptr), nullptr);
    orvane_script_host_free(nullptr);
}

// A stop asked from outside (the player closing the game while the scripts load) ends the load
// that runs and every one after it, without a line.
TEST(ScriptHost, AStopEndsTheLoadsWithoutALine) {
    struct asked {
        int calls = 0;
        // Says no three times and yes from the fourth call on, so the load is under way when the
        // stop comes. It is static because the host takes a plain function and hands the user
        // pointer back to it.
        static int requested(void* user) { return ++static_cast<asked*>(user)->calls > 3 ? 1 : 0; }
    } stop_state;
    const orvane_script_stop stop{asked::requested, &stop_state};
    // Two strings of 2,000,000 zero bytes, one of them a byte longer, stay just under 4 MiB
    // together. Comparing them is long work inside one instruction, repeated without end.
    const std::string endless = "local k = ('\\0'):rep(1000) local a = k:rep(2000) local b = a .. 'x' while true do local c = a < b end";
    std::vector<script> scripts = {{"first", endless}, {"second", "x = 1"}, {"third", endless}};
    std::vector<orvane_script_entry> entries;
    for (const script& s : scripts)
        entries.push_back({s.id, reinterpret_cast<const uint8_t*>(s.text.data()), s.text.size()});
    orvane_script_host* raw = nullptr;
    captured c = capture([&] { raw = orvane_script_host_create_stoppable(entries.data(), entries.size(), &stop); });
    host_ptr host(raw);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(c.err, "");
    // The second script is tiny and would load at once; it is not active either, since a stop
    // covers the loads that follow.
    EXPECT_EQ(orvane_script_host_active_count(host.get()), 0u);
    // The script that was interrupted is still remembered as the failed one, just without a line
    // on stderr.
    EXPECT_STREQ(orvane_script_host_failed_id(host.get()), "first");
    // The stop belongs to the creation call. Its user pointer leads to a local of this test, so
    // the host must not keep it for later races.
    EXPECT_EQ(host->stop.requested, nullptr);
    // Without a stop the same scripts load as ever.
    host_ptr again = make_host({{"second", "x = 1"}});
    EXPECT_EQ(orvane_script_host_active_count(again.get()), 1u);
}

TEST(ScriptHost, HooksRunInOrderOneLapAtATime) {
    // The functions are defined in the order in which the host calls them within a tick: start,
    // laps, finish, end of race and then the tick itself.
    const std::string logger =
        "function on_race_start(r) print('start', r.phase, r.tick) end\n"
        "function on_lap(k, lap) print('lap', k.index, lap) end\n"
        "function on_finish(k, place) print('finish', k.index, place) end\n"
        "function on_race_end(r) print('end', r.phase) end\n"
        "function on_tick(r) print('tick', r.tick) end\n";
    const struct {
        const char* name;
        uint16_t laps;
        // The values are set just before a tick. A step from 0 to 2 laps in the first case makes
        // the host catch up with two on_lap calls in a single tick.
        std::vector<std::pair<uint32_t, uint16_t>> steps;  // phase, laps completed
        // The tick count has already gone up when the first hook of a tick runs, so the start is
        // logged with 2. In the fourth tick lap 3, finish and end come together, and the repeated
        // step after it logs nothing but its tick. With a lap count of 0 there are no lap lines,
        // although laps were completed.
        const char* out;
    } cases[] = {
        {"three laps",
         3,
         {{1, 0}, {2, 0}, {2, 2}, {3, 3}, {3, 3}},
         "[log] tick 1\n"
         "[log] start racing 2\n[log] tick 2\n"
         "[log] lap 1 1\n[log] lap 1 2\n[log] tick 3\n"
         "[log] lap 1 3\n[log] finish 1 1\n[log] end finished\n[log] tick 4\n"
         "[log] tick 5\n"},
        {"no laps", 0, {{2, 0}, {2, 2}, {3, 2}}, "[log] start racing 1\n[log] tick 1\n[log] tick 2\n"
                                                 "[log] finish 1 1\n[log] end finished\n[log] tick 3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host_ptr host = make_host({{"log", logger}});
        auto trial = make_trial(c.laps);
        orvane_script_host_begin_time_trial(host.get(), trial.get(), 1);
        captured out = capture([&] {
            for (const auto& [phase, laps] : c.steps) {
                trial->runtime.session.phase = phase;
                trial->runtime.session.laps_completed = laps;
                tick(host.get());
            }
        });
        EXPECT_EQ(out.out, c.out);
        EXPECT_EQ(out.err, "");
    }
}

TEST(ScriptHost, TimeTrialReadOuts) {
    host_ptr host = make_host({{"probe",
                                "function on_tick(r)\n"
                                "  local k = race.kart(1)\n"
                                "  print(race.kart(2), race.kart(0), r.karts, r.mode, r.class, r.course, r.laps)\n"
                                "  print(k.index, k.player, k.x, k.y, k.speed, k.item, k.lap, k.place, k.finished, k.driver)\n"
                                "end\n"}});
    auto trial = make_trial();
    // 0x305 is 3 x 256 + 5; the script reads the 5 at its low end as the driver.
    trial->runtime.session.record_key.words[6] = 0x305;
    // Nine laps are more than the race has, so the script sees lap 3.
    trial->runtime.session.laps_completed = 9;
    // In a Time Trial the item follows from the mushrooms left: two of them read as
    // double_mushroom.
    trial->mushrooms_remaining = 2;
    orvane_script_host_begin_time_trial(host.get(), trial.get(), 7);
    captured c = capture([&] { tick(host.get()); });
    // Kart numbers start at 1 and a trial has one kart, so 0 and 2 give nil. The position 18.5,
    // -4.5 is read out without its fraction, while the speed keeps its 2.5.
    EXPECT_EQ(c.out, "[probe] nil nil 1 time_trial 150 7 3\n[probe] 1 true 18 -4 2.5 double_mushroom 3 1 false 5\n");
    EXPECT_EQ(c.err, "");
}

TEST(ScriptHost, RaceSessionReadOuts) {
    host_ptr host = make_host({{"probe",
                                "function on_tick(r)\n"
                                "  print(r.karts, r.mode, r.class, r.phase)\n"
                                "  for i = 1, 3 do local k = race.kart(i)\n"
                                "    print(k.index, k.player, k.item, k.lap, k.place, k.finished, k.driver) end\n"
                                "end\n"}});
    auto session = make_session();
    // Two local players make karts 1 and 2 players; kart 3 is read out as not a player.
    session->local_count = 2;
    session->roster.racer_count = 3;
    session->roster.racers[0].lap = 129;  // on lap 2: one completed
    session->roster.racers[0].item_slot.item = 0x1005;
    // 127 is one below the count at the start, and lap reads 0, not -1.
    session->roster.racers[1].lap = 127;  // behind the line
    session->roster.racers[1].item_slot.item = 1;
    // While the slot still spins there is no item yet, so the script sees nil.
    session->roster.racers[1].item_slot.spinning = 1;
    // 140 - 128 = 12, held to the race's 3 laps.
    session->roster.racers[2].lap = 140;  // beyond the lap count
    // This flag is what makes kart 3 read as finished; its lap count alone does not show that it
    // does.
    session->roster.racers[2].flags = 0x20;
    // A code without a script name reads as nil, like an empty slot.
    session->roster.racers[2].item_slot.item = 0x100D;
    ASSERT_EQ(orvane_script_host_begin_race(host.get(), session.get(), 4, 2, 1), 1);
    ASSERT_EQ(session->script_hooks, &host->hooks);
    captured c = capture([&] { tick(host.get()); });
    EXPECT_EQ(c.out,
              "[probe] 3 vs 100 racing\n"
              "[probe] 1 true banana 1 1 false 0\n"
              "[probe] 2 true nil 0 2 false 1\n"
              "[probe] 3 false nil 3 3 true 2\n");
    EXPECT_EQ(c.err, "");
}

TEST(ScriptHost, ItemUseChains) {
    // Scripts are asked in the order of the entries, and each sees what the one before it left. A
    // false ends the chain with 0. The name double_mushroom is not accepted as a result, so that
    // script goes and the code stays as it was. A result that is no name and not false, such as
    // 42, is ignored without a line.
    const struct {
        const char* name;
        const char* first;
        const char* second;
        uint16_t result;
        const char* out;
        const char* err;
    } cases[] = {
        {"false cancels before later scripts", "function on_item_use(k, item) return false end",
         "function on_item_use(k, item) print(item) return 'star' end", 0, "", ""},
        {"banana chains", "function on_item_use(k, item) return 'banana' end",
         "function on_item_use(k, item) print(k.index, item) end", 0x1005, "[b] 1 banana\n", ""},
        {"unknown names keep the code", "function on_item_use(k, item) return 'double_mushroom' end",
         "function on_item_use(k, item) print(item) return 42 end", 0x1008, "[b] triple_mushroom\n",
         "mod a: on_item_use: returned an unknown item name; script disabled for this race\n"},
        {"give_item is refused inside the hook", "function on_item_use() print(race.give_item(1, 'star')) end",
         "function on_item_use() end", 0x1008, "[a] false\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host_ptr host = make_host({{"a", c.first}, {"b", c.second}});
        auto trial = make_trial();
        orvane_script_host_begin_time_trial(host.get(), trial.get(), 1);
        // 0xFFFF is in none of the cases, so a hook that did not set the result could not pass.
        uint16_t result = 0xFFFF;
        captured out = capture([&] { result = host->hooks.item_use(host->hooks.context, 0, 0x1008); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(out.out, c.out);
        EXPECT_EQ(out.err, c.err);
    }
    // Out of range karts and codes without a name pass unchanged, without a call.
    host_ptr host = make_host({{"a", "function on_item_use() print('called') return false end"}});
    auto trial = make_trial();
    orvane_script_host_begin_time_trial(host.get(), trial.get(), 1);
    captured out = capture([&] {
        // A trial has one kart, so index 1 is out of range. The script would cancel with false if
        // it were called, so an unchanged code and the empty output both show that it was not.
        EXPECT_EQ(host->hooks.item_use(host->hooks.context, 1, 0x1007), 0x1007);
        EXPECT_EQ(host->hooks.item_use(host->hooks.context, 0, 0x100D), 0x100D);
        EXPECT_EQ(host->hooks.item_use(host->hooks.context, 0, 0x2005), 0x2005);
    });
    EXPECT_EQ(out.out, "");
}

TEST(ScriptHost, GiveItemGrantsOnlyWhatTheSessionAllows) {
    // A request that cannot be met now, like a full slot or a player outside the race, gives false
    // and the script goes on. A wrong item name or a broken selection raises an error, which ends
    // the script for the race and leaves print without output.
    const struct {
        const char* name;
        // A plain function pointer is enough since the lambdas capture nothing. It changes the
        // session before the race begins.
        void (*prepare)(orvane_gp_race_session&);
        const char* call;
        const char* out;
        const char* err;
    } cases[] = {
        {"granted", [](orvane_gp_race_session&) {}, "race.give_item(1, 'star')", "[g] true\n", ""},
        {"player 0", [](orvane_gp_race_session&) {}, "race.give_item(0, 'star')", "[g] false\n", ""},
        {"player beyond the locals", [](orvane_gp_race_session&) {}, "race.give_item(2, 'star')", "[g] false\n", ""},
        {"holds an item", [](orvane_gp_race_session& s) { s.roster.racers[0].item_slot.item = 0x1005; },
         "race.give_item(1, 'star')", "[g] false\n", ""},
        {"out of the race", [](orvane_gp_race_session& s) { s.local_count = 2; s.finish_marks[1] = 1; },
         "race.give_item(2, 'star')", "[g] false\n", ""},
        {"unknown item", [](orvane_gp_race_session&) {}, "race.give_item(1, 'double_mushroom')", "",
         "mod g: on_tick: g:1: bad argument #2 to 'give_item' (unknown item name); script disabled for this race\n"},
        {"selection not restored", [](orvane_gp_race_session& s) { s.local_count = 2; s.active_local = 2; },
         "race.give_item(1, 'star')", "",
         "mod g: on_tick: g:1: could not restore local kart selection; script disabled for this race\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host_ptr host = make_host({{"g", std::string("function on_tick() print(") + c.call + ") end"}});
        auto session = make_session();
        c.prepare(*session);
        orvane_script_host_begin_race(host.get(), session.get(), 0, 1, 0);
        captured out = capture([&] { tick(host.get()); });
        EXPECT_EQ(out.out, c.out);
        EXPECT_EQ(out.err, c.err);
    }
    host_ptr host = make_host({{"g", "function on_tick() print(race.give_item(1, 'star')) end"}});
    auto trial = make_trial();
    orvane_script_host_begin_time_trial(host.get(), trial.get(), 1);
    // In a Time Trial the call gives false for a valid item and player; it is not an error.
    EXPECT_EQ(capture([&] { tick(host.get()); }).out, "[g] false\n");
}

TEST(ScriptHost, MessagesInTheRaceFont) {
    // Text is raised to capitals, and a byte the font cannot draw becomes a question mark: the
    // accented letter is two bytes and gives two of them. Over-long text is cut. A time of 0 is
    // within the allowed range but leaves nothing to show, while 601 and -1 raise an error.
    const struct {
        const char* call;
        const char* shown;  // null: refused
        const char* err;
    } cases[] = {
        {"race.message('go, go go!')", "GO, GO GO!", ""},
        {"race.message('caf\\xc3\\xa9')", "CAF??", ""},
        {"race.message(string.rep('ab', 30))", "ABABABABABABABABABABABABABABABABABABABABABABABAB", ""},
        {"race.message('quiet', 0)", nullptr, ""},
        {"race.message('x', 601)", nullptr,
         "mod m: on_tick: m:1: bad argument #2 to 'message' (ticks must be 0..600); script disabled for this race\n"},
        {"race.message('x', -1)", nullptr,
         "mod m: on_tick: m:1: bad argument #2 to 'message' (ticks must be 0..600); script disabled for this race\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // The message is set in tick 1 alone, so later ticks do not renew it and its time can run
        // out.
        host_ptr host = make_host({{"m", std::string("function on_tick(r) if r.tick == 1 then ") + c.call + " end end"}});
        auto trial = make_trial();
        orvane_script_host_begin_time_trial(host.get(), trial.get(), 1);
        captured out = capture([&] { tick(host.get()); });
        EXPECT_EQ(out.err, c.err);
        if (c.shown == nullptr) {
            EXPECT_EQ(orvane_script_host_message(host.get()), nullptr);
            continue;
        }
        ASSERT_NE(orvane_script_host_message(host.get()), nullptr);
        EXPECT_STREQ(orvane_script_host_message(host.get()), c.shown);
        // 120 ticks: still shown after 119 more, gone after the 120th.
        for (int i = 0; i < 119; ++i) tick(host.get());
        // The tick that sets the message does not use up any of its time.
        EXPECT_STREQ(orvane_script_host_message(host.get()), c.shown);
        tick(host.get());
        EXPECT_EQ(orvane_script_host_message(host.get()), nullptr);
    }
}

TEST(ScriptHost, RandomBoundsAndRange) {
    // With equal bounds the result is fixed, so these rows do not depend on the sequence. The
    // accepted range is the same on both sides of zero: -2147483647 passes, but -2147483648, which
    // still fits 32 bits, is refused, and so are bounds in the wrong order.
    const struct {
        const char* call;
        const char* out;
        const char* err;
    } cases[] = {
        {"local ok = true for i = 1, 200 do local v = race.random(5) ok = ok and v >= 1 and v <= 5 and "
         "math.type(v) == 'integer' end print(ok)",
         "[r] true\n", ""},
        {"print(race.random(3, 3))", "[r] 3\n", ""},
        {"print(race.random(-2147483647, -2147483647), race.random(2147483647, 2147483647))",
         "[r] -2147483647 2147483647\n", ""},
        {"race.random(2, 1)", "",
         "mod r: on_tick: r:1: bad argument #1 to 'random' (bounds must be ordered 32-bit integers); script disabled for "
         "this race\n"},
        {"race.random(-2147483648, 0)", "",
         "mod r: on_tick: r:1: bad argument #1 to 'random' (bounds must be ordered 32-bit integers); script disabled for "
         "this race\n"},
        {"race.random(1, 2147483648)", "",
         "mod r: on_tick: r:1: bad argument #1 to 'random' (bounds must be ordered 32-bit integers); script disabled for "
         "this race\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        host_ptr host = make_host({{"r", std::string("function on_tick() ") + c.call + " end"}});
        auto trial = make_trial();
        orvane_script_host_begin_time_trial(host.get(), trial.get(), 1);
        captured out = capture([&] { tick(host.get()); });
        EXPECT_EQ(out.out, c.out);
        EXPECT_EQ(out.err, c.err);
    }
}

// The sequence depends only on how the race starts: course 1, class 2, mode 3, driver 0 and the
// mod id "probe" give 202579 first, and the same start gives the same sequence again.
TEST(ScriptHost, RandomIsReproducibleFromTheRaceStart) {
    host_ptr host = make_host({{"probe", "function on_tick() print(race.random(1, 1000000)) end"}});
    auto trial = make_trial();
    std::string runs[2];
    for (std::string& run : runs) {
        // The second begin on the same host must restart the sequence, not continue it; no end
        // call is made in between.
        orvane_script_host_begin_time_trial(host.get(), trial.get(), 1);
        run = capture([&] {
                  for (int i = 0; i < 5; ++i) tick(host.get());
              }).out;
    }
    // Fixes the first number, so a change to the generator or to what goes into its seed shows
    // here, even if both runs still agree.
    EXPECT_EQ(runs[0].substr(0, runs[0].find('\n')), "[probe] 202579");
    EXPECT_EQ(runs[0], runs[1]);
    // Another mod id or another course draws another sequence.
    host_ptr other = make_host({{"probe2", "function on_tick() print(race.random(1, 1000000)) end"}});
    orvane_script_host_begin_time_trial(other.get(), trial.get(), 1);
    // The expected text has the other script's prefix, since with "[probe]" the two would differ
    // by the prefix alone and the number would not be tested.
    EXPECT_NE(capture([&] { tick(other.get()); }).out, "[probe2] 202579\n");
}

TEST(ScriptHost, EveryBeginOpensFreshStates) {
    // The count is a Lua global, so it lives as long as the script's state does: it goes from 1 to
    // 2 within a race.
    host_ptr host = make_host({{"c", "function on_tick() count = (count or 0) + 1 print(count) end"}});
    auto trial = make_trial();
    orvane_script_host_begin_time_trial(host.get(), trial.get(), 1);
    EXPECT_EQ(capture([&] { tick(host.get()); tick(host.get()); }).out, "[c] 1\n[c] 2\n");
    orvane_script_host_begin_time_trial(host.get(), trial.get(), 1);
    // A new begin drops the old states and sets the tick count back, so the script counts from 1
    // again.
    EXPECT_EQ(host->tick_count, 0u);
    EXPECT_EQ(capture([&] { tick(host.get()); }).out, "[c] 1\n");
    // A script disabled for one race runs again in the next.
    host_ptr failing = make_host({{"f", "function on_tick() print('run') error('stop') end"}});
    orvane_script_host_begin_time_trial(failing.get(), trial.get(), 1);
    captured first = capture([&] { tick(failing.get()); tick(failing.get()); });
    // The script prints before it fails, so a single "run" over two ticks shows that it was not
    // called a second time.
    EXPECT_EQ(first.out, "[f] run\n");
    EXPECT_EQ(first.err, "mod f: on_tick: f:1: stop; script disabled for this race\n");
    orvane_script_host_begin_time_trial(failing.get(), trial.get(), 1);
    // Being disabled belongs to the race: the next begin opens the script again, and after the
    // race has ended no script is live.
    EXPECT_EQ(orvane_script_host_live_count(failing.get()), 1u);
    orvane_script_host_end_race(failing.get());
    EXPECT_EQ(orvane_script_host_live_count(failing.get()), 0u);
    // An unbound host ignores the race's calls.
    captured idle = capture([&] { tick(failing.get()); });
    EXPECT_EQ(idle.out, "");
    // The hook can still be called after the end, for example by a caller that kept it, but it
    // does not even count the tick.
    EXPECT_EQ(failing->tick_count, 0u);
}

}  // namespace
