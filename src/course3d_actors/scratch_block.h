#pragma once
// A large record an open builds before copying it out whole, so that a failed open leaves its
// output untouched. The block is kept per thread and per record type and cleared for each use: a
// fresh block of hundreds of KB comes straight from the system, and touching its pages costs more
// than clearing warm ones. nullptr only when the first allocation fails.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

template <typename T>
T* orvane_cleared_scratch() {
    static_assert(std::is_trivially_copyable_v<T>);
    static thread_local std::unique_ptr<T, void (*)(void*)> block(nullptr, std::free);
    if (!block) block.reset(static_cast<T*>(std::malloc(sizeof(T))));
    if (block) std::memset(static_cast<void*>(block.get()), 0, sizeof(T));
    return block.get();
}
