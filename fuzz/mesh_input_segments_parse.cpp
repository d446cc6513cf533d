// 3D input segments come from an environment variable: any text must parse to a valid list
// whose every tick samples without failure, or be refused.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/aid_scripts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    orvane_mesh_input_segments list{};
    int status = orvane_mesh_input_segments_parse(text.c_str(), &list);
    if (status != 0) return 0;
    for (uint64_t i = 0; i < list.count; ++i) {
        uint32_t word = 0;
        if (orvane_mesh_input_segments_sample(&list, list.segments[i].start, &word) != 1) __builtin_trap();
        if ((word >> 16) != list.segments[i].buttons) __builtin_trap();
    }
    return 0;
}
