// Archive reading and raw DEFLATE decoding over arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/inflate.h"
#include "import/rom_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes as an archive: a small limit keeps each run quick.
    uint8_t* out = nullptr;
    size_t out_size = 0;
    char message[128];
    if (tova_rom_zip_extract(data, size, ".vhx;.t7b", 1u << 20, &out, &out_size, message, sizeof message) == 1) {
        if (out == nullptr || out_size == 0) std::abort();
        std::free(out);
    } else if (out != nullptr || out_size != 0) {
        std::abort();
    }

    // The same bytes as a raw DEFLATE stream into a bounded buffer.
    static std::vector<uint8_t> buffer(1u << 16);
    tova_inflate_state s{};
    s.in = data;
    s.in_len = size;
    s.out = buffer.data();
    s.out_cap = size % 2 || size > buffer.size() ? buffer.size() : size;
    const int complete = inflate_all(&s);
    if (s.out_len > s.out_cap || s.in_pos > s.in_len) std::abort();

    // The exact-size entry point agrees: a stream that ended with n bytes decodes into exactly n
    // bytes, the same ones, and into n + 1 not at all.
    if (complete == 1) {
        static std::vector<uint8_t> exact(buffer.size() + 1);
        if (orvane_inflate(data, size, exact.data(), s.out_len) != 1) std::abort();
        if (s.out_len != 0 && std::memcmp(exact.data(), buffer.data(), s.out_len) != 0) std::abort();
        if (orvane_inflate(data, size, exact.data(), s.out_len + 1) != 0) std::abort();
    }
    return 0;
}
