// Counts the C++ allocations a test program makes while counting is on. Linking this piece
// replaces the program's global operator new and delete (plain, array, nothrow and aligned);
// tests use it to show that a race tick, an opener or a renderer allocates nothing.
#pragma once

#include <cstdint>

// Zeroes the count and starts counting.
void allocation_count_begin();
// Stops counting and returns the allocations made since the begin.
uint64_t allocation_count_end();
