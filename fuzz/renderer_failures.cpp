// "renderer-failures.txt" is read at every start from the data folder: any bytes give a mask of
// the three attempts, and a line appended under a key is then read back under that key with every
// mask bit it had before. The first byte picks the key and the attempt; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shell/loading_window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static constexpr const char* keys[4] = {"3.2.10 x11 ", "3.2.10 wayland ", "3.2.10 x11", ""};
    const char* key = keys[data[0] & 3];
    const int attempt = (data[0] >> 2) % 4;  // 3 is not an attempt: the append must refuse it
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    // An exact-size copy, so that a read past the file is caught.
    std::vector<char> file(text, text + length);
    const unsigned before = orvane_renderer_failures_parse(file.data(), file.size(), key);
    if (before > 7) std::abort();

    const size_t capacity = length + 64 + (data[0] >> 4);
    std::vector<char> grown(capacity);
    if (length) std::memcpy(grown.data(), text, length);
    const size_t appended = orvane_renderer_failures_append(grown.data(), length, capacity, key, attempt);
    if (attempt == 3) {
        if (appended != 0) std::abort();
        return 0;
    }
    if (appended == 0) return 0;
    if (appended > capacity || appended <= length || grown[appended - 1] != '\n') std::abort();
    grown.resize(appended);
    const unsigned after = orvane_renderer_failures_parse(grown.data(), grown.size(), key);
    const unsigned added = 1u << attempt;
    if ((after & (before | added)) != (before | added) || after > 7) std::abort();
    return 0;
}
