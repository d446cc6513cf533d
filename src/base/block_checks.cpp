#include "base/block_checks.h"

#include <cstring>

// No early exit: a branch-free pass over whole words is what a vectorising compiler turns into a
// few wide compares, and checked builds test eight bytes per load.
bool tova_bytes_zero(const void* bytes, size_t size) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint64_t any = 0;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, sizeof word);
        any |= word;
    }
    for (; i < size; ++i) any |= p[i];
    return any == 0;
}

bool tova_words_within(const int32_t* words, size_t count, int32_t low, int32_t high) {
    // Offsetting by `low` in unsigned arithmetic turns the two-sided test into one compare, and a
    // plain loop that gathers the misses in one word is what a vectorising compiler turns into
    // wide compares, several loads at a time, with no reduction per load.
    const uint32_t span = uint32_t(high) - uint32_t(low);
    uint32_t outside = 0;
    for (size_t i = 0; i < count; ++i) outside |= uint32_t(uint32_t(words[i]) - uint32_t(low) > span);
    return outside == 0;
}
