// Whole-block checks for validity rules that run over fixed arrays many times a tick: one call
// answers for the block. They are out of line on purpose: the fuzz build leaves them untraced
// (fuzz/coverage_ignorelist.txt), and only the answer, a branch in the caller, is traced there.
#pragma once

#include <cstddef>
#include <cstdint>

// True when all `size` bytes are zero (true for none).
bool tova_bytes_zero(const void* bytes, size_t size);

// True when every one of the `count` words lies in [low, high] (true for none); low <= high.
bool tova_words_within(const int32_t* words, size_t count, int32_t low, int32_t high);
