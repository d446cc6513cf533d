// Microseconds per after-tick call of the script host with 32 scripts bound to a Time Trial:
// each script with an empty on_tick (the aim: under 100), and each running a 1,000-step loop in
// it. The race record is filled by hand; only the hook calls are timed. Then what a whole budget
// costs: the CPU time of the longest load and hook call of hostile scripts, whose work lies inside
// single instructions and library calls, each switched off by its budget (the aim: a hook's under
// 5 ms, a load's under 50 ms); and ordinary mods' work in the host's load beside the same Lua in
// plain lua5.4 (when it is installed), in nanoseconds a round (the aim: within 2.5 times).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "mod_scripts/script_host.h"
#include "race2d/time_trial.h"
#include "support/bench_short.h"

namespace {

using clock_type = std::chrono::steady_clock;
const double kMeasureSeconds = bench_count(1.0, 0.05);
const int kBestOf = bench_count(3, 1);
constexpr double kAimMicroseconds = 100.0;

// A host over the entries, every script loaded, bound to a hand-filled Time Trial racing on lap
// 1 of 3; null (nothing left over) when a script failed its load.
orvane_script_host* bound_host(const orvane_script_entry* entries, size_t count,
                               std::unique_ptr<orvane_recovered_time_trial>* trial) {
    orvane_script_host* host = orvane_script_host_create(entries, count);
    if (host == nullptr || orvane_script_host_active_count(host) != count) {
        orvane_script_host_free(host);
        return nullptr;
    }
    *trial = std::make_unique<orvane_recovered_time_trial>();
    (*trial)->runtime.session.phase = 2;
    (*trial)->runtime.session.lap_count = 3;
    orvane_script_host_begin_time_trial(host, trial->get(), 1);
    return host;
}

// Best of three: microseconds per after-tick call, or a negative value when a script failed.
double microseconds_per_call(const std::string& text) {
    std::vector<std::string> ids;
    std::vector<orvane_script_entry> entries;
    for (size_t i = 0; i < ORVANE_SCRIPT_HOST_SLOTS; ++i) ids.push_back("bench" + std::to_string(i));
    for (const std::string& id : ids)
        entries.push_back({id.c_str(), reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    std::unique_ptr<orvane_recovered_time_trial> trial;
    orvane_script_host* host = bound_host(entries.data(), entries.size(), &trial);
    if (host == nullptr) return -1;
    double best = -1;
    for (int run = 0; run < kBestOf; ++run) {
        uint64_t calls = 0;
        const auto start = clock_type::now();
        double elapsed = 0;
        while (elapsed < kMeasureSeconds) {
            for (int k = 0; k < 100; ++k) trial->script_hooks->after_tick(trial->script_hooks->context);
            calls += 100;
            elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
        }
        const double us = elapsed * 1e6 / static_cast<double>(calls);
        if (best < 0 || us < best) best = us;
    }
    const bool all_live = orvane_script_host_live_count(host) == entries.size();
    orvane_script_host_end_race(host);
    orvane_script_host_free(host);
    return all_live ? best : -1;
}

// The CPU time this thread has run, in milliseconds: what a call costs, whatever else runs.
double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct longest_calls {
    double load = -1;  // negative: the script was not switched off there
    double hook = -1;
};

// The CPU time of one hostile script's load (the body run a thousand times at the top of the
// chunk) and of the longest of its first ten after-tick calls (a hundred times in on_tick).
longest_calls longest_hostile_calls(const std::string& setup, const std::string& body) {
    longest_calls calls;
    const std::string loaded = setup + "for round = 1, 1000 do " + body + " end";
    orvane_script_entry entry{"hostile", reinterpret_cast<const uint8_t*>(loaded.data()), loaded.size()};
    double start = cpu_ms();
    orvane_script_host* host = orvane_script_host_create(&entry, 1);
    const double load = cpu_ms() - start;
    if (host != nullptr && orvane_script_host_active_count(host) == 0) calls.load = load;
    orvane_script_host_free(host);
    const std::string hooked = setup + "function on_tick() for round = 1, 100 do " + body + " end end";
    entry = {"hostile", reinterpret_cast<const uint8_t*>(hooked.data()), hooked.size()};
    std::unique_ptr<orvane_recovered_time_trial> trial;
    host = bound_host(&entry, 1, &trial);
    if (host == nullptr) return calls;
    double longest = 0;
    for (int k = 0; k < 10 && trial->script_hooks != nullptr; ++k) {
        start = cpu_ms();
        trial->script_hooks->after_tick(trial->script_hooks->context);
        const double ms = cpu_ms() - start;
        if (ms > longest) longest = ms;
    }
    if (orvane_script_host_live_count(host) == 0) calls.hook = longest;
    orvane_script_host_end_race(host);
    orvane_script_host_free(host);
    return calls;
}

// Nanoseconds a round of an ordinary mod's work in the host's load: the load of `rounds` rounds
// less the load of none, best of three; negative when a load failed.
double host_ns_per_round(const std::string& setup, const std::string& body, int rounds) {
    auto load_ms = [&](int n) {
        const std::string text = setup + "for round = 1, " + std::to_string(n) + " do " + body + " end";
        orvane_script_entry entry{"ordinary", reinterpret_cast<const uint8_t*>(text.data()), text.size()};
        const double start = cpu_ms();
        orvane_script_host* host = orvane_script_host_create(&entry, 1);
        const double ms = cpu_ms() - start;
        const bool ok = host != nullptr && orvane_script_host_active_count(host) == 1;
        orvane_script_host_free(host);
        return ok ? ms : -1.0;
    };
    double best = -1;
    for (int run = 0; run < kBestOf; ++run) {
        const double full = load_ms(rounds), empty = load_ms(0);
        if (full < 0 || empty < 0) return -1;
        // Two short loads can differ by less than the clock's noise: a difference below zero is none.
        const double ns = std::max(0.0, (full - empty) * 1e6 / rounds);
        if (best < 0 || ns < best) best = ns;
    }
    return best;
}

// The same in plain lua5.4 (os.clock around the rounds, best of three); negative without it.
double plain_ns_per_round(const std::string& setup, const std::string& body, int rounds) {
    const std::string path = "/tmp/tova_bench_plain_" + std::to_string(getpid()) + ".lua";
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return -1;
    std::fprintf(f, "%s\nlocal best\nfor run = 1, %d do\n local c = os.clock()\n for round = 1, %d do %s end\n"
                    " local t = os.clock() - c\n if not best or t < best then best = t end\nend\n"
                    "io.write(string.format('%%.3f', best * 1e9 / %d))\n",
                 setup.c_str(), kBestOf, rounds, body.c_str(), rounds);
    std::fclose(f);
    const std::string command = "lua5.4 " + path + " 2>/dev/null";
    std::FILE* out = popen(command.c_str(), "r");
    double ns = -1;
    if (out != nullptr) {
        if (std::fscanf(out, "%lf", &ns) != 1) ns = -1;
        if (pclose(out) != 0) ns = -1;
    }
    std::remove(path.c_str());
    return ns;
}

}  // namespace

int main() {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"empty on_tick", "function on_tick(r) end"},
        {"1,000-step loop", "function on_tick(r) local s = 0 for i = 1, 1000 do s = s + i end end"},
    };
    int status = 0;
    for (const auto& c : cases) {
        const double us = microseconds_per_call(c.text);
        if (us < 0) {
            std::fprintf(stderr, "script_hooks: %s: a script failed\n", c.name);
            status = 1;
            continue;
        }
        std::printf("script_hooks: 32 scripts, %s: %.2f us per after-tick call", c.name, us);
        if (c.text == cases[0].text) std::printf(" (aim: under %.0f)", kAimMicroseconds);
        std::printf("\n");
    }
    // The hostile set: numbers read from a 100 kB numeral; equal 100 kB strings; 10 kB and 40
    // bytes of zeros ordered; chains through tables; and library work charged by its cost.
    const std::string digits = "local k = ('1'):rep(1000) z = k:rep(100)\n";
    const std::string same = "local k = ('x'):rep(1000) z = k:rep(100) z2 = k:rep(100) keyed = {[z] = 1}\n";
    const std::string zeros = "local o = ('\\0'):rep(1000) a = o:rep(10) b = a .. 'x'\n";
    const std::string short_zeros = "a = ('\\0'):rep(40) b = ('\\0'):rep(39) .. '\\1'\n";
    const std::string chain =
        "top = {} local cur = top for i = 1, 60 do local n = {} setmetatable(cur, {__index = n, __newindex = n}) cur = n end\n"
        "loop = {} setmetatable(loop, {}) getmetatable(loop).__index = loop\n";
    const std::string none;
    const struct {
        const char* name;
        const std::string& setup;
        const char* body;
    } hostile[] = {
        {"a plain loop", none, "while true do end"},
        {"print past the stack", none,
         "local t = {} for i = 1, 3000 do t[i] = i end print(table.unpack(t, 1, 20000)) while true do end"},
        {"arithmetic on a 100 kB numeral", digits, "local n = 0 for i = 1, 150 do n = n + z end"},
        {"tonumber and math.floor of it", digits, "for i = 1, 150 do local n = tonumber(z) + math.floor(z) end"},
        {"a for loop from it", digits, "for r = 1, 1000 do for i = z, 0 do end end"},
        {"equal long strings", same, "local b = false for i = 1, 100000 do b = z == z2 end"},
        {"rawequal long strings", same, "local b = false for i = 1, 100000 do b = rawequal(z, z2) end"},
        {"a long string key", same, "local v for i = 1, 100000 do v = keyed[z2] end"},
        {"ordered long strings", same, "local b = false for i = 1, 100000 do b = z <= z2 end"},
        {"ordered zero bytes", zeros, "local c = false for i = 1, 100000 do c = a < b end"},
        {"ordered 40 zero bytes", short_zeros, "local c = false for i = 1, 100000 do c = a < b end"},
        {"sorted zero bytes", zeros, "local t = {} for i = 1, 200 do t[i] = i % 2 == 0 and a or b end table.sort(t)"},
        {"%q of zero bytes", zeros, "for i = 1, 100000 do string.format('%q', a) end"},
        {"a 60-deep __index chain", chain, "local v for i = 1, 100000 do v = top.missing end"},
        {"a 60-deep __newindex chain", chain, "for i = 1, 100000 do top.missing = nil end"},
        {"a looping chain in pcall", chain, "for i = 1, 100000 do pcall(function() return loop.missing end) end"},
        {"caught errors", none, "while true do pcall(error, 'x') end"},
        {"a 1,990-deep __index chain", none,
         "local top = {} local cur = top for i = 1, 1990 do local n = {} setmetatable(cur, {__index = n}) cur = n end "
         "local v for i = 1, 400 do v = top.missing end"},
        {"%.99f of large doubles", none, "for i = 1, 100000 do string.format('%.99f', 1e308) end"},
        {"empty copies", none, "local s = (''):rep(1 << 40)"},
        {"one-byte copies", none, "for i = 1, 100 do local s = ('x'):rep(1000000) end"},
        {"concat through a C __index", none,
         "local s = table.concat(setmetatable({}, {__index = table.concat}), '', 1, 1 << 40)"},
        {"joined floats", none, "local t = {} for i = 1, 20000 do t[i] = i + 0.5 end local s = table.concat(t, ',')"},
        {"a print flood", digits, "while true do print(z) end"},
        // Numbers written as text inside one instruction, long value lists, refused requests.
        {"floats joined by ..", none,
         "local x = 1.5 while true do local s = x..x..x..x..x..x..x..x..x..x..x..x..x..x..x..x..x..x..x..x end"},
        {"tostring of a large float", none, "while true do local s = tostring(1.2345678901234567e308) end"},
        {"long value lists", none,
         "local t = {} for i = 1, 20000 do t[i] = i end local function f(...) return ... end "
         "while true do local n = select('#', f(f(table.unpack(t)))) end"},
        {"collections of refused requests", none,
         "local keep = {} for i = 1, 20000 do keep[i] = {} end while true do pcall(string.rep, 'x', 1 << 22) end"},
    };
    // Ordinary mods' work, each round well inside a load's budget a thousand times over.
    const std::string words = "local text = ('the quick brown fox jumps over the lazy dog '):rep(4)\n";
    const std::string classes =
        "local Kart = {} Kart.__index = Kart\n"
        "function Kart.new(i) return setmetatable({i = i, speed = 0}, Kart) end\n"
        "function Kart:boost(n) self.speed = self.speed + n return self.speed end\n"
        "local karts = {} for i = 1, 8 do karts[i] = Kart.new(i) end\n";
    const std::string objects =
        "local objects = {} for i = 1, 2000 do objects[i] = setmetatable({}, {__index = {v = i}}) end\n";
    const struct {
        const char* name;
        const std::string& setup;
        const char* body;
        int rounds;  // about half a load's budget
    } ordinary[] = {
        {"arithmetic", none, "local s = 0 for i = 1, 100 do s = s + i * 3 % 7 end", 1000},
        {"pattern work", words, "local n = 0 for w in text:gmatch('%a+') do n = n + #w end local u = text:gsub('o', '0')", 200},
        {"string building", none, "local t = {} for i = 1, 20 do t[i] = 'kart ' .. i end local s = table.concat(t, ', ')", 300},
        {"tables", none, "local t = {} for i = 1, 50 do t[#t + 1] = {x = i, y = -i} end table.sort(t, function(p, q) return p.x > q.x end)", 50},
        {"methods", classes, "for i = 1, 8 do karts[i]:boost(i) end", 2000},
        {"objects with their own metatables", objects, "local s = 0 for i = 1, 200 do s = s + objects[i].v end", 500},
        {"formatting", none, "local s = string.format('%d laps %5.2f s %s', 3, 61.25, 'done')", 2000},
    };
    // What the scripts print and their lines go nowhere: only the time counts.
    std::fflush(stdout);
    std::FILE* results = fdopen(dup(fileno(stdout)), "w");
    if (results == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr ||
        std::freopen("/dev/null", "w", stderr) == nullptr)
        return 1;
    double worst_hook = 0, worst_load = 0;
    for (const auto& h : hostile) {
        const longest_calls calls = longest_hostile_calls(h.setup, h.body);
        if (calls.load < 0 || calls.hook < 0) {
            std::fprintf(results, "script_hooks: hostile %s: not switched off\n", h.name);
            status = 1;
            continue;
        }
        if (calls.hook > worst_hook) worst_hook = calls.hook;
        if (calls.load > worst_load) worst_load = calls.load;
        std::fprintf(results, "script_hooks: hostile %s: load %.2f ms, hook %.2f ms of CPU\n", h.name, calls.load,
                     calls.hook);
    }
    std::fprintf(results, "script_hooks: hostile set: longest hook %.2f ms (aim: under 5), longest load %.2f ms (aim: under 50)\n",
                 worst_hook, worst_load);
    for (const auto& o : ordinary) {
        const int rounds = bench_count(o.rounds, 2);
        const double host = host_ns_per_round(o.setup, o.body, rounds);
        const double plain = plain_ns_per_round(o.setup, o.body, rounds);
        if (host < 0) {
            std::fprintf(results, "script_hooks: ordinary %s: the load failed\n", o.name);
            status = 1;
            continue;
        }
        if (plain < 0)
            std::fprintf(results, "script_hooks: ordinary %s: host %.0f ns a round (no lua5.4 to compare)\n", o.name, host);
        else
            std::fprintf(results, "script_hooks: ordinary %s: host %.0f ns, lua5.4 %.0f ns a round (%.2fx)\n", o.name,
                         host, plain, host / plain);
    }
    std::fclose(results);
    return status;
}
