// The slow-start lines of "renderer-failures.txt", which every start reads and rewrites in place:
// any bytes give a count per attempt, and replacing one attempt's lines under a key must leave that
// attempt with exactly the new count, every other attempt's count and the failure mask as they were.
// The first byte picks the key, the attempt and the spare room; the second the new count (100 and
// above must be refused); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shell/loading_window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static constexpr const char* keys[4] = {"3.2.10 x11 ", "3.2.10 wayland ", "3.2.10 x11", ""};
    const char* key = keys[data[0] & 3];
    const int attempt = (data[0] >> 2) % 3;
    const unsigned slow = data[1] % 104;
    const char* text = reinterpret_cast<const char*>(data + 2);
    const size_t length = size - 2;
    // Exact-size copies, so that a read past the file is caught.
    std::vector<char> file(text, text + length);
    unsigned counts[3];
    for (int a = 0; a < 3; ++a) counts[a] = orvane_renderer_failures_slow_starts(file.data(), file.size(), key, a);
    const unsigned mask = orvane_renderer_failures_parse(file.data(), file.size(), key);

    const size_t capacity = length + 1 + (data[0] >> 4) * 4;
    std::vector<char> rewritten(capacity);
    if (length) std::memcpy(rewritten.data(), text, length);
    size_t new_length = length;
    const int set = orvane_renderer_failures_set_slow(rewritten.data(), &new_length, capacity, key, attempt, slow);
    if (slow > 99) {
        if (set != 0) std::abort();
        return 0;
    }
    if (set == 0) return 0;  // no room: the caller writes nothing
    if (new_length > capacity) std::abort();
    std::vector<char> after(rewritten.begin(), rewritten.begin() + static_cast<ptrdiff_t>(new_length));
    for (int a = 0; a < 3; ++a) {
        const unsigned count = orvane_renderer_failures_slow_starts(after.data(), after.size(), key, a);
        if (count != (a == attempt ? slow : counts[a])) std::abort();
    }
    if (orvane_renderer_failures_parse(after.data(), after.size(), key) != mask) std::abort();
    return 0;
}
