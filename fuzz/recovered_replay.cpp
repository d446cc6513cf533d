// Replay logs are outside input: inspect any bytes as a log's header, then verify them against
// a Time Trial on fixture.pack's course. The first byte chooses whether the input stands alone
// or follows the race's own header line (so that the tick and action lines are reached), or
// follows the header and the race's own first tick lines and overwrites part of the next one
// (so that a line is read against a line the reader took before it); each input ticks a copy
// of one initialised race, so no state leaks between inputs. The reader is
// an exact-size copy of the input, so any read past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "pack/course_open.h"
#include "race2d/replay_log.h"
#include "support/fixture_pack.h"

namespace {

struct fixture_race {
    std::unique_ptr<fixture_pack_file> pack = fixture_pack_build();
    std::unique_ptr<orvane_recovered_race> race = std::make_unique<orvane_recovered_race>();
    std::unique_ptr<orvane_race_rules> rules = std::make_unique<orvane_race_rules>();
    std::unique_ptr<orvane_recovered_time_trial> pristine = std::make_unique<orvane_recovered_time_trial>();
    std::unique_ptr<orvane_recovered_time_trial> working = std::make_unique<orvane_recovered_time_trial>();
    std::vector<uint8_t> header;
    std::vector<uint8_t> ticks;  // the first tick lines, as recorded
    std::vector<uint8_t> next;   // the tick line after them

    fixture_race() {
        orvane_content_selection selection{};
        if (pack->status != 0 ||
            orvane_content_registry_select(&pack->view, FIXTURE_PACK_COURSE_ID, 1, &selection) != ORVANE_CONTENT_OK ||
            orvane_course_open_race(&pack->view, &selection, race.get(), rules.get(), 0) != 0 ||
            orvane_recovered_time_trial_init(pristine.get(), rules.get()) != 0)
            std::abort();
        header.resize(512);
        orvane_replay_memory memory{header.data(), header.size(), 0};
        orvane_replay_writer writer;
        orvane_replay_memory_writer(&writer, &memory);
        if (orvane_recovered_replay_write_header(&writer, pristine.get()) != 1) std::abort();
        header.resize(memory.position);

        // A few ticks recorded on a copy, so that the pristine race stays as initialised.
        if (orvane_recovered_time_trial_init(working.get(), rules.get()) != 0) std::abort();
        std::vector<uint8_t> lines(1 << 16);
        orvane_replay_memory out{lines.data(), lines.size(), 0};
        orvane_replay_memory_writer(&writer, &out);
        uint64_t ends[4] = {};
        for (uint32_t k = 0; k < 4; ++k) {
            uint32_t phase = 0;
            if (orvane_recovered_time_trial_tick(working.get(), 0, &phase) != 0 ||
                orvane_recovered_replay_write_tick(&writer, k, 0, phase, working.get()) != 1)
                std::abort();
            ends[k] = out.position;
        }
        ticks.assign(lines.begin(), lines.begin() + static_cast<ptrdiff_t>(ends[2]));
        next.assign(lines.begin() + static_cast<ptrdiff_t>(ends[2]), lines.begin() + static_cast<ptrdiff_t>(ends[3]));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fixture_race* f = new fixture_race;
    if (size < 1) return 0;
    std::vector<uint8_t> log;
    if (data[0] & 2) {
        // The next line with the input written over it from a place the second byte chooses.
        log = f->header;
        log.insert(log.end(), f->ticks.begin(), f->ticks.end());
        std::vector<uint8_t> line = f->next;
        const size_t at = size > 1 ? data[1] * line.size() / 256 : 0;
        const size_t n = size > 2 ? size - 2 : 0;
        if (line.size() < at + n) line.resize(at + n);
        if (n > 0) std::memcpy(line.data() + at, data + 2, n);
        log.insert(log.end(), line.begin(), line.end());
    } else {
        if (data[0] & 1) log = f->header;
        log.insert(log.end(), data + 1, data + size);
    }

    orvane_replay_memory memory{log.empty() ? nullptr : log.data(), log.size(), 0};
    orvane_replay_reader reader;
    orvane_replay_memory_reader(&reader, &memory);
    orvane_recovered_replay_header header{};
    if (orvane_recovered_replay_inspect_header(&reader, &header) == 1 &&
        orvane_recovered_replay_value_count(header.format) == 0)
        std::abort();

    if (orvane_recovered_time_trial_init(f->working.get(), f->rules.get()) != 0) std::abort();
    memory.position = 0;
    orvane_replay_memory_reader(&reader, &memory);
    uint8_t report_bytes[512];
    orvane_replay_memory report_memory{report_bytes, sizeof report_bytes, 0};
    orvane_replay_writer report;
    orvane_replay_memory_writer(&report, &report_memory);
    size_t ticks = 0;
    orvane_recovered_replay_run(&reader, f->working.get(), &report, &ticks);
    if (memory.position > memory.size) std::abort();
    return 0;
}
