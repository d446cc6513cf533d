// Replay log verification speed: a few thousand aided ticks of fixture.pack's course are
// recorded into memory as a text replay log, then the log is verified again and again; the
// figure is the race ticks per second the verifier re-simulates and compares (each tick parses
// its line, runs the race tick and checks every state value and the state checksum), beside the
// same course ticked without a log as bench/time_trial_ticks.cpp ticks it, both in processor
// time of this thread.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <time.h>

#include "pack/course_open.h"
#include "race2d/driving_aids.h"
#include "race2d/replay_log.h"
#include "support/bench_short.h"
#include "support/fixture_pack.h"

namespace {

// Seconds of processor time this thread used: on a machine shared with other work, time spent
// waiting for a core does not count against either figure.
double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
constexpr uint32_t kRecordedTicks = 4000;
const double kMeasureSeconds = bench_count(2.0, 0.05);
const int kRounds = bench_count(3, 1);

// The steering aid's control word as driving buttons.
uint8_t aid_buttons(const orvane_recovered_time_trial& race) {
    if (race.runtime.session.phase != ORVANE_RACE_PHASE_RACING) return 0;
    static constexpr struct {
        uint16_t control;
        uint8_t button;
    } kMap[] = {{0x8000, 0x10}, {0x4000, 0x20}, {0x0200, 0x01}, {0x0100, 0x02}, {0x0010, 0x40}};
    const uint16_t word = orvane_recovered_race_smoke_control(&race.runtime);
    uint8_t buttons = 0;
    for (const auto& m : kMap) buttons = static_cast<uint8_t>(buttons | ((word & m.control) ? m.button : 0));
    return buttons;
}

}  // namespace

int main() {
    const std::unique_ptr<fixture_pack_file> pack = fixture_pack_build();
    orvane_content_selection selection{};
    auto course = std::make_unique<orvane_recovered_race>();
    auto rules = std::make_unique<orvane_race_rules>();
    auto race = std::make_unique<orvane_recovered_time_trial>();
    if (pack->status != 0 ||
        orvane_content_registry_select(&pack->view, FIXTURE_PACK_COURSE_ID, 1, &selection) != ORVANE_CONTENT_OK ||
        orvane_course_open_race(&pack->view, &selection, course.get(), rules.get(), 0) != 0 ||
        orvane_recovered_time_trial_init(race.get(), rules.get()) != 0) {
        std::fprintf(stderr, "replay_verify: fixture.pack's course did not open\n");
        return 1;
    }

    std::vector<uint8_t> log(64u << 20);
    orvane_replay_memory out{log.data(), log.size(), 0};
    orvane_replay_writer writer;
    orvane_replay_memory_writer(&writer, &out);
    int written = orvane_recovered_replay_write_header(&writer, race.get());
    for (uint32_t k = 0; k < kRecordedTicks && written; ++k) {
        const uint8_t buttons = aid_buttons(*race);
        uint32_t phase = 0;
        written = orvane_recovered_time_trial_tick(race.get(), buttons, &phase) == 0 &&
                  orvane_recovered_replay_write_tick(&writer, k, buttons, phase, race.get());
    }
    if (!written) {
        std::fprintf(stderr, "replay_verify: recording failed\n");
        return 1;
    }
    log.resize(out.position);

    // Verifying and plainly ticking the same course take turns, best of a few rounds each, so
    // that a change in the machine's load spoils both alike.
    uint64_t runs = 0;
    double verify_best = 0, tick_best = 0;
    for (int round = 0; round < kRounds; ++round) {
        uint64_t ticks = 0;
        double start = thread_seconds();
        double elapsed = 0;
        while (elapsed < kMeasureSeconds) {
            if (orvane_recovered_time_trial_init(race.get(), rules.get()) != 0) return 1;
            orvane_replay_memory in{log.data(), log.size(), 0};
            orvane_replay_reader reader;
            orvane_replay_memory_reader(&reader, &in);
            size_t verified = 0;
            if (orvane_recovered_replay_run(&reader, race.get(), nullptr, &verified) != 1) {
                std::fprintf(stderr, "replay_verify: the recorded log did not verify\n");
                return 1;
            }
            ticks += verified;
            runs += 1;
            elapsed = thread_seconds() - start;
        }
        verify_best = std::max(verify_best, static_cast<double>(ticks) / elapsed);

        // The same course ticked as bench/time_trial_ticks.cpp does: steering aid, a restart at
        // every finish.
        if (orvane_recovered_time_trial_init(race.get(), rules.get()) != 0) return 1;
        ticks = 0;
        start = thread_seconds();
        elapsed = 0;
        while (elapsed < kMeasureSeconds) {
            for (int k = 0; k < 1000; ++k) {
                const uint16_t word = race->runtime.session.phase == ORVANE_RACE_PHASE_RACING
                                          ? orvane_recovered_race_smoke_control(&race->runtime)
                                          : 0;
                uint32_t phase = 0;
                if (orvane_recovered_time_trial_tick_source(race.get(), word, &phase) != 0) return 1;
                ticks += 1;
                if (race->runtime.session.phase == ORVANE_RACE_PHASE_FINISHED &&
                    orvane_recovered_time_trial_restart(race.get()) != 0)
                    return 1;
            }
            elapsed = thread_seconds() - start;
        }
        tick_best = std::max(tick_best, static_cast<double>(ticks) / elapsed);
    }
    const double ratio = verify_best / tick_best;
    std::printf("replay log verification on fixture.pack's course: %.0f ticks/s (%u-tick log of %zu bytes, %llu runs)\n",
                verify_best, kRecordedTicks, log.size(), static_cast<unsigned long long>(runs));
    std::printf("the same course ticked without the log: %.0f ticks/s; verification runs at %.2f x that (aim 0.5 x: %s)\n",
                tick_best, ratio, ratio >= 0.5 ? "met" : "not met");
    return 0;
}
