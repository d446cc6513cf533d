// A ghost received from another player or dropped on the window is judged against the current
// pack before it is kept: any file is refused with a status or accepted with a record whose
// stream is well formed and covers its time. Byte 0 picks the target: even, the rest is a ghost
// file (laid over a valid ghost of fixture.pack's course when short, ghost_file_shape.h) judged
// by the exchange check on fixture.pack; odd, the rest is a record (zero-filled to its size)
// whose input stream is checked alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ghost_file_shape.h"
#include "hosts/ghost_library.h"
#include "pack/course_open.h"
#include "race2d/ghost_record.h"
#include "record_file_path.h"
#include "support/fixture_pack.h"

namespace {

struct fixture_ghost {
    std::unique_ptr<fixture_pack_file> pack = fixture_pack_build();
    std::vector<uint8_t> base;

    fixture_ghost() {
        // The key the fixture course's own Time Trial records under, and a finished run of it.
        auto race = std::make_unique<orvane_recovered_race>();
        auto rules = std::make_unique<orvane_race_rules>();
        orvane_content_selection selection{};
        if (pack->status != 0 ||
            orvane_content_registry_select(&pack->view, FIXTURE_PACK_COURSE_ID, 1, &selection) != ORVANE_CONTENT_OK ||
            orvane_course_open_race(&pack->view, &selection, race.get(), rules.get(), 0) != 0)
            std::abort();
        const orvane_time_trial_record_key key = rules->setup.record_key;
        auto record = std::make_unique<orvane_time_trial_ghost_record>();
        std::memset(record.get(), 0, sizeof *record);
        orvane_time_trial_ghost_record_init(record.get(), key.words[6], key.words[0]);
        orvane_time_trial_ghost_record_set_time(record.get(), 30);
        const uint8_t stream[] = {0, 0, 20, 1, 0, 20, 0, 0, 255};
        std::memcpy(record->stream, stream, sizeof stream);
        base = ghost_file_base(key, *record);
        // The course's own ghost is accepted, so that the inputs laid over it reach every check.
        const orvane_time_trial_ghost_exchange own =
            orvane_time_trial_ghost_exchange_inspect(&pack->view, record_file_path(base.data(), base.size()), record.get());
        if (own.status != ORVANE_TIME_TRIAL_STORE_OK || own.time != 30) std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static fixture_ghost* f = new fixture_ghost;
    auto record = std::make_unique<orvane_time_trial_ghost_record>();
    if (data[0] & 1) {
        std::memset(record.get(), 0, sizeof *record);
        std::memcpy(record.get(), data + 1, size - 1 < sizeof *record ? size - 1 : sizeof *record);
        const int valid = orvane_time_trial_ghost_stream_valid(record.get());
        if (valid != 0 && valid != 1) std::abort();
        return 0;
    }
    const std::vector<uint8_t> file = ghost_file_shaped(data + 1, size - 1, f->base);
    const char* path = record_file_path(file.data(), file.size());
    const orvane_time_trial_ghost_exchange verdict =
        orvane_time_trial_ghost_exchange_inspect(&f->pack->view, path, record.get());
    if (verdict.status > ORVANE_TIME_TRIAL_STORE_INCOMPATIBLE || verdict.needs_other_mods > 1) std::abort();
    if (verdict.status == ORVANE_TIME_TRIAL_STORE_OK &&
        (verdict.time == 0 || verdict.time != orvane_time_trial_ghost_record_time(record.get()) ||
         orvane_time_trial_ghost_stream_valid(record.get()) != 1 || verdict.needs_other_mods != 0))
        std::abort();
    return 0;
}
