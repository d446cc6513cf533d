// Ghost files are swapped between players: any bytes must inspect, load or be refused, and an
// accepted record must agree with its header. Inputs below a whole file are laid over a valid
// file (byte 0 chooses which sizes and hashes are made consistent again, bytes 1..96 replace
// the header, the rest is the identity text), so that every check is reached.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/fnv.h"
#include "hosts/ghost_store.h"
#include "record_file_path.h"

namespace {

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> shaped(const uint8_t* data, size_t size) {
    if (size >= ORVANE_GHOST_FILE_BASE_SIZE || size == 0) return std::vector<uint8_t>(data, data + size);
    static std::vector<uint8_t> base;
    if (base.empty()) {
        orvane_time_trial_record_key key{};
        key.words[0] = 7;
        key.words[6] = 2;
        auto record = std::make_unique<orvane_time_trial_ghost_record>();
        std::memset(record.get(), 0, sizeof *record);
        orvane_time_trial_ghost_record_init(record.get(), 2, 7);
        orvane_time_trial_ghost_record_set_time(record.get(), 30);
        base.resize(ORVANE_GHOST_FILE_READ_LIMIT);
        base.resize(orvane_time_trial_ghost_file_build(&key, record.get(), nullptr, base.data()));
    }
    std::vector<uint8_t> file = base;
    const uint8_t mode = data[0];
    const size_t header = size - 1 < ORVANE_GHOST_FILE_HEADER_SIZE ? size - 1 : ORVANE_GHOST_FILE_HEADER_SIZE;
    std::memcpy(file.data(), data + 1, header);
    file.insert(file.end(), data + 1 + header, data + size);
    const uint32_t identity = static_cast<uint32_t>(file.size() - ORVANE_GHOST_FILE_BASE_SIZE);
    if (mode & 1) {
        std::memcpy(file.data(), "TOVAGH01", 8);
        put32(&file[8], identity != 0 ? 2 : 1);
        put32(&file[12], static_cast<uint32_t>(file.size()));
        put32(&file[80], 4096);
        put32(&file[88], identity);
        put32(&file[92], identity != 0 ? tova_fnv1a32(&file[ORVANE_GHOST_FILE_BASE_SIZE], identity) : 0);
    }
    if (mode & 2) put32(&file[84], tova_fnv1a32(&file[ORVANE_GHOST_FILE_HEADER_SIZE], 4096));
    return file;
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
