// Menu recordings are text files: any bytes replayed against a prepared flow must finish with
// a status, never read past the data or loop.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "frontend/input_replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static orvane_frontend_driver_slot slots[9];
    static orvane_frontend_course_set sets[2] = {{11, 0, 0, 1}, {12, 0, 1, 1}};
    static const uint32_t ids[9] = {1, 2, 3, 4, 0, 5, 6, 7, 8};
    for (int c = 0; c < 9; ++c) slots[c] = {ids[c], 1, 0, 0, 0, 0, 0};
    const orvane_frontend_config config{slots, 9, sets, 2};
    auto flow = std::make_unique<orvane_frontend_flow>();
    if (orvane_frontend_flow_init(flow.get(), &config) != 1 || orvane_frontend_flow_settle_title(flow.get()) != 1)
        std::abort();
    flow->instant_transitions = 1;

    std::vector<uint8_t> bytes(data, data + size);
    orvane_replay_memory memory{bytes.empty() ? nullptr : bytes.data(), bytes.size(), 0};
    orvane_replay_reader reader{};
    orvane_replay_memory_reader(&reader, &memory);
    uint32_t ticks = 0;
    uint8_t cancelled = 0;
    const int status = orvane_frontend_input_replay_read(&reader, flow.get(), &ticks, &cancelled);
    if (status < 0 || status > 8) std::abort();
    return 0;
}
