// Microseconds per after-tick call of the script host with 32 scripts bound to a Time Trial:
// each script with an empty on_tick (the aim: under 100), and each running a 1,000-step loop in
// it. The race record is filled by hand; only the hook calls are timed. Then hostile scripts,
// whose work lies inside single instructions and library calls: the longest of their load and
// of their first ten hook calls, in milliseconds (the aim: under 100), each script switched off.
#include <chrono>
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

double milliseconds_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// The longest call of one hostile script: its load (the body run a thousand times at the top
// of the chunk) or one of its first ten after-tick calls (the body in on_tick); negative when
// the script was not switched off in both.
double longest_hostile_call(const std::string& setup, const std::string& body) {
    double longest = 0;
    const std::string loaded = setup + "for round = 1, 1000 do " + body + " end";
    orvane_script_entry entry{"hostile", reinterpret_cast<const uint8_t*>(loaded.data()), loaded.size()};
    auto start = clock_type::now();
    orvane_script_host* host = orvane_script_host_create(&entry, 1);
    longest = milliseconds_since(start);
    const bool load_failed = host != nullptr && orvane_script_host_active_count(host) == 0;
    orvane_script_host_free(host);
    const std::string hooked = setup + "function on_tick() " + body + " end";
    entry = {"hostile", reinterpret_cast<const uint8_t*>(hooked.data()), hooked.size()};
    std::unique_ptr<orvane_recovered_time_trial> trial;
    host = bound_host(&entry, 1, &trial);
    if (host == nullptr) return -1;
    for (int k = 0; k < 10 && trial->script_hooks != nullptr; ++k) {
        start = clock_type::now();
        trial->script_hooks->after_tick(trial->script_hooks->context);
        const double ms = milliseconds_since(start);
        if (ms > longest) longest = ms;
    }
    const bool hook_failed = orvane_script_host_live_count(host) == 0;
    orvane_script_host_end_race(host);
    orvane_script_host_free(host);
    return load_failed && hook_failed ? longest : -1;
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
    const std::string digits = "local k = ('1'):rep(1000) z = k:rep(1900)\n";
    const std::string pair = "local k = ('1'):rep(1000) z = k:rep(1200) z2 = k:rep(1199) .. ('2'):rep(1000)\n";
    const std::string zeros = "local o = ('\\0'):rep(1000) a = o:rep(1000) b = a .. 'x'\n";
    const std::string none;
    const struct {
        const char* name;
        const std::string& setup;
        const char* body;
    } hostile[] = {
        {"print past the stack", none,
         "local t = {} for i = 1, 3000 do t[i] = i end print(table.unpack(t, 1, 70000)) while true do end"},
        {"arithmetic on a 1.9 MB number", digits, "local n = 0 for i = 1, 150 do n = n + z end"},
        {"tonumber and math.floor of it", digits, "for i = 1, 150 do local n = tonumber(z) + math.floor(z) end"},
        {"a for loop from it", digits, "for r = 1, 1000 do for i = z, 0 do end end"},
        {"equal long strings", pair, "local b = false for i = 1, 100000 do b = z == z2 end"},
        {"ordered long strings", pair, "local b = false for i = 1, 100000 do b = z < z2 end"},
        {"ordered zero bytes", zeros, "local c = false for i = 1, 100000 do c = a < b end"},
        {"sorted zero bytes", zeros, "local t = {} for i = 1, 200 do t[i] = i % 2 == 0 and a or b end table.sort(t)"},
        {"%.99f of large doubles", none, "for i = 1, 100000 do string.format('%.99f', 1e308) end"},
        {"empty copies", none, "local s = (''):rep(1 << 40)"},
        {"one-byte copies", none, "for i = 1, 100 do local s = ('x'):rep(1000000) end"},
        {"concat through a C __index", none,
         "local s = table.concat(setmetatable({}, {__index = table.concat}), '', 1, 1 << 40)"},
        {"joined floats", none, "local t = {} for i = 1, 20000 do t[i] = i + 0.5 end local s = table.concat(t, ',')"},
        {"a print flood", digits, "while true do print(z) end"},
    };
    // What the scripts print and their lines go nowhere: only the time counts.
    std::fflush(stdout);
    std::FILE* results = fdopen(dup(fileno(stdout)), "w");
    if (results == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr ||
        std::freopen("/dev/null", "w", stderr) == nullptr)
        return 1;
    for (const auto& h : hostile) {
        const double ms = longest_hostile_call(h.setup, h.body);
        if (ms < 0) {
            std::fprintf(results, "script_hooks: hostile %s: not switched off\n", h.name);
            status = 1;
            continue;
        }
        std::fprintf(results, "script_hooks: hostile %s: longest call %.1f ms (aim: under 100)\n", h.name, ms);
    }
    std::fclose(results);
    return status;
}
