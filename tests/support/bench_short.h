// The benchmarks' short mode: CI runs every benchmark once with TOVA_BENCH_SHORT=1 set, in the
// sanitized tree, so that a crash, an overflow or a hang fails it; the figures of such a run mean
// nothing. A program asks for its counts through bench_count.
#pragma once

// True when TOVA_BENCH_SHORT is set to anything but "" or "0".
bool bench_short();

// `full` in an ordinary run, `short_count` in the short mode.
template <typename T>
T bench_count(T full, T short_count) {
    return bench_short() ? short_count : full;
}
