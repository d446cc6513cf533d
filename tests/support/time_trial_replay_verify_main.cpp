// time_trial_replay_verify PACK COURSE CHARACTER LOG: verifies a Time Trial text replay log (as
// the Time Trial host writes it with TOVA_TIME_TRIAL_RECORD) against a fresh race of the course,
// printing the verifier's report line. Exits 0 on PASS, 1 on FAIL, 2 when nothing could run.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "pack/course_open.h"
#include "race2d/replay_log.h"
#include "support/fixture_pack.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: time_trial_replay_verify PACK COURSE CHARACTER LOG\n");
        return 2;
    }
    const std::unique_ptr<fixture_pack_file> pack = fixture_pack_load(argv[1]);
    orvane_content_selection selection{};
    auto record = std::make_unique<orvane_recovered_race>();
    auto rules = std::make_unique<orvane_race_rules>();
    auto race = std::make_unique<orvane_recovered_time_trial>();
    if (pack == nullptr || pack->status != 0 ||
        orvane_content_registry_select(&pack->view, static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                                       static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                                       &selection) != ORVANE_CONTENT_OK ||
        orvane_course_open_race(&pack->view, &selection, record.get(), rules.get(), 0) != 0 ||
        orvane_recovered_time_trial_init(race.get(), rules.get()) != 0) {
        std::fprintf(stderr, "time trial replay: cannot open the course\n");
        return 2;
    }
    FILE* log = std::fopen(argv[4], "r");
    if (log == nullptr) {
        std::fprintf(stderr, "time trial replay: cannot open %s\n", argv[4]);
        return 2;
    }
    size_t ticks = 0;
    const int pass = orvane_recovered_replay_run_file(log, race.get(), stdout, &ticks);
    std::fclose(log);
    std::printf("time trial replay: %s ticks=%zu total=%u\n", pass ? "PASS" : "FAIL", ticks,
                orvane_race_session_total_ticks(&race->runtime.session));
    return pass ? 0 : 1;
}
