// Ghost files are swapped between players: any bytes must inspect, load or be refused, and an
// accepted record must agree with its header. Short inputs are laid over a valid file
// (ghost_file_shape.h), so that every check is reached.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ghost_file_shape.h"
#include "hosts/ghost_store.h"
#include "record_file_path.h"

namespace {

std::vector<uint8_t> shaped(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> base = [] {
        orvane_time_trial_record_key key{};
        key.words[0] = 7;
        key.words[6] = 2;
        auto record = std::make_unique<orvane_time_trial_ghost_record>();
        std::memset(record.get(), 0, sizeof *record);
        orvane_time_trial_ghost_record_init(record.get(), 2, 7);
        orvane_time_trial_ghost_record_set_time(record.get(), 30);
        return ghost_file_base(key, *record);
    }();
    return ghost_file_shaped(data, size, base);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file = shaped(data, size);
    const char* path = record_file_path(file.data(), file.size());
    auto record = std::make_unique<orvane_time_trial_ghost_record>();
    orvane_time_trial_ghost_info info{};
    const auto status = orvane_time_trial_ghost_store_inspect(path, &info, record.get());
    if (status > 4) std::abort();
    if (status == ORVANE_TIME_TRIAL_STORE_OK &&
        (orvane_time_trial_ghost_record_time(record.get()) == 0 ||
         orvane_time_trial_ghost_record_course(record.get()) != (info.key.words[0] & 0xFF)))
        std::abort();
    if (status != ORVANE_TIME_TRIAL_STORE_OK) return 0;
    orvane_time_trial_record_key key{};
    key.words[0] = 7;
    (void)orvane_time_trial_ghost_store_load(path, &key, record.get());
    char text[256];
    (void)orvane_time_trial_ghost_store_describe_refusal(path, text, sizeof text);
    return 0;
}
