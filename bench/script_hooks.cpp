// Microseconds per after-tick call of the script host with 32 scripts bound to a Time Trial:
// each script with an empty on_tick (the aim: under 100), and each running a 1,000-step loop in
// it. The race record is filled by hand; only the hook calls are timed.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mod_scripts/script_host.h"
#include "race2d/time_trial.h"
#include "support/bench_short.h"

namespace {

using clock_type = std::chrono::steady_clock;
const double kMeasureSeconds = bench_count(1.0, 0.05);
const int kBestOf = bench_count(3, 1);
constexpr double kAimMicroseconds = 100.0;

// Best of three: microseconds per after-tick call, or a negative value when a script failed.
double microseconds_per_call(const std::string& text) {
    std::vector<std::string> ids;
    std::vector<orvane_script_entry> entries;
    for (size_t i = 0; i < ORVANE_SCRIPT_HOST_SLOTS; ++i) ids.push_back("bench" + std::to_string(i));
    for (const std::string& id : ids)
        entries.push_back({id.c_str(), reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    orvane_script_host* host = orvane_script_host_create(entries.data(), entries.size());
    if (host == nullptr || orvane_script_host_active_count(host) != entries.size()) {
        orvane_script_host_free(host);
        return -1;
    }
    auto trial = std::make_unique<orvane_recovered_time_trial>();
    trial->runtime.session.phase = 2;
    trial->runtime.session.lap_count = 3;
    orvane_script_host_begin_time_trial(host, trial.get(), 1);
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
    return status;
}
